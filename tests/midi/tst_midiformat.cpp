// klv640d's fader surface core on its own: the fader law against every travel, what a Mackie
// Control surface sends and is sent as bytes, a unit's bank view, soft takeover over sequences
// of moves, and the show file's midi section with the messages it matches.
#include "link/protocol/levelscale.h"
#include "midi/format/bankview.h"
#include "midi/format/faderlaw.h"
#include "midi/format/mackie.h"
#include "midi/format/midimap.h"
#include "midi/format/midimapjson.h"
#include "midi/format/pickup.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTest>

#include <cmath>
#include <set>

using namespace midi;

namespace {

// Views the array's bytes as unsigned without copying, so the span is only valid while the
// QByteArray it points into is alive and unchanged.
std::span<const std::uint8_t> span(const QByteArray &bytes)
{
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// Copies a Bytes message into a QByteArray so that it can be compared with the expected bytes and
// printed as hex when a check fails.
QByteArray bytesOf(const Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// QByteArray::fromHex skips the spaces between the pairs, so "E0 00 00" gives three bytes.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Builds the expected LCD SysEx message: the fixed header, one offset byte, the text unchanged,
// then F7. For example, lcdMessage(56, "Off") puts 0x38 before "Off". Offsets up to 111 fit in the
// single 7-bit byte.
QByteArray lcdMessage(int offset, const QByteArray &text)
{
    return hex("F0 00 00 66 14 12") + char(offset) + text + hex("F7");
}

// Gives each named input the word used in the expected strings. Other leaves the switch, and so
// does any value that is not listed, and both come out as "other".
QString inputName(mackie::Input input)
{
    using mackie::Input;
    switch (input) {
    case Input::FaderMoved: return QStringLiteral("fader");
    case Input::FaderTouched: return QStringLiteral("touch");
    case Input::ModeButton: return QStringLiteral("mode");
    case Input::BankLeft: return QStringLiteral("bankLeft");
    case Input::BankRight: return QStringLiteral("bankRight");
    case Input::Play: return QStringLiteral("play");
    case Input::Rewind: return QStringLiteral("rewind");
    case Input::Undo: return QStringLiteral("undo");
    case Input::Other: break;
    }
    return QStringLiteral("other");
}

// A Mackie input as one line: "fader 3 12288", "touch 1 pressed", "play released", "other".
QString shown(const mackie::SurfaceInput &input)
{
    // The word comes first, and the strip and then the state are added to it.
    QString text = inputName(input.input);
    // A strip of 0 means that the input belongs to no strip, so transport and bank buttons show no
    // number.
    if (input.strip)
        text += u' ' + QString::number(input.strip);
    // A fader move shows its 14-bit travel, and every other named input shows pressed or released.
    // Other shows neither, so any input the parser does not recognise reads as exactly "other".
    if (input.input == mackie::Input::FaderMoved)
        text += u' ' + QString::number(input.travel);
    else if (input.input != mackie::Input::Other)
        text += input.pressed ? QStringLiteral(" pressed") : QStringLiteral(" released");
    return text;
}

// These are the unit names that readMidiMap is told exist. A level or mode naming anything else,
// such as "Stage", is refused.
const std::vector<std::string> ShowUnits = {"Stage left", "Booth"};

// A control as one line: "1 cc7 level Stage left/3", "16 note60 recall Intro", "2 pitchBend go".
QString shown(const MidiControl &control)
{
    // The text is built as: MIDI channel, message kind with its number, target name, and then the
    // unit, "/channel" and scene, each only when set. A channel of 0 or an empty string counts as
    // not set.
    QString text = QString::number(control.midiChannel) + u' ';
    switch (control.kind) {
    case MessageKind::ControlChange: text += QStringLiteral("cc") + QString::number(control.number); break;
    case MessageKind::Note: text += QStringLiteral("note") + QString::number(control.number); break;
    case MessageKind::PitchBend: text += QStringLiteral("pitchBend"); break;
    }
    text += u' ' + QString::fromStdString(std::string(targetName(control.target)));
    if (!control.unit.empty())
        text += u' ' + QString::fromStdString(control.unit);
    if (control.channel)
        text += u'/' + QString::number(control.channel);
    if (!control.scene.empty())
        text += u' ' + QString::fromStdString(control.scene);
    return text;
}

// The port comes on the first line and the controls follow in the map's order, so comparing lists
// also checks the order that readMidiMap kept.
QStringList shown(const MidiMap &map)
{
    QStringList lines = {QStringLiteral("port ") + QString::fromStdString(map.port)};
    for (const MidiControl &control : map.controls)
        lines.append(shown(control));
    return lines;
}

// The positions of the level channels a bank view is tried with: top, 0 dB, the lowest dB, Off,
// one not reported, and one in the middle.
mackie::UnitView stageLeft(bool up, std::optional<protocol::Mode> mode)
{
    // There are six channel positions. Position 0 shows "12 dB" at full travel, 12 shows "0 dB" at
    // 12288, OffPosition - 1 shows "-39 dB" at 1024, and OffPosition shows "Off" at 0. The
    // unreported channel leaves its cell blank with the motor at 0. Position 30 shows "-18 dB",
    // because each position is one dB below the one before it.
    return {"Stage left", up, mode, {0, 12, protocol::OffPosition - 1, protocol::OffPosition, std::nullopt, 30}};
}

} // namespace

// Each slot that has a _data sibling runs once for every row of that table, fetching its columns
// by name.
class TestMidiFormat : public QObject
{
    Q_OBJECT

private slots:
    void faderLawTable_data()
    {
        // Position 0 is +12 dB and each step down is 1 dB, so position = 12 - dB. Here OffPosition
        // works out as 52 and -39 dB as 51. Travel is the 14-bit fader value and control is the
        // 7-bit cc value. For example, -10 dB is position 22, which gives travel 8192 and control
        // 64.
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("travel");
        QTest::addColumn<int>("control");
        QTest::newRow("+12 dB, the top") << protocol::TopPosition << TravelTop << ControlTop;
        QTest::newRow("+11 dB") << 1 << 16042 << 124;
        QTest::newRow("+6 dB") << 6 << 14336 << 111;
        QTest::newRow("+1 dB") << 11 << 12629 << 98;
        QTest::newRow("0 dB, three quarters") << 12 << 12288 << 95;
        QTest::newRow("-5 dB") << 17 << 10240 << 79;
        QTest::newRow("-10 dB, half") << 22 << 8192 << 64;
        QTest::newRow("-15 dB") << 27 << 6656 << 52;
        QTest::newRow("-20 dB") << 32 << 5120 << 40;
        QTest::newRow("-30 dB") << 42 << 2964 << 23;
        QTest::newRow("-38 dB") << 50 << 1240 << 10;
        QTest::newRow("-39 dB, the lowest") << protocol::OffPosition - 1 << 1024 << 8;
        QTest::newRow("Off, the bottom") << protocol::OffPosition << 0 << 0;
    }
    void faderLawTable()
    {
        // Each row is checked in all four directions. An anchor must map exactly both ways, not
        // merely round to a nearby value.
        QFETCH(int, position);
        QFETCH(int, travel);
        QFETCH(int, control);
        QCOMPARE(travelOfPosition(position), travel);
        QCOMPARE(positionOfTravel(travel), position);
        QCOMPARE(controlOfPosition(position), control);
        QCOMPARE(positionOfControl(control), position);
    }

    void faderLawAnchors()
    {
        // The ends of each scale must read as the ends of the level scale: full travel or full
        // control is +12 dB, and 0 on either scale is Off.
        QCOMPARE(protocol::levelDecibels(positionOfTravel(TravelTop)), 12);
        QCOMPARE(protocol::levelText(positionOfTravel(0)), std::string("Off"));
        QCOMPARE(protocol::levelText(positionOfControl(0)), std::string("Off"));
        QCOMPARE(protocol::levelDecibels(positionOfControl(ControlTop)), 12);
        // lround turns three quarters of the travel into a whole travel close to the table's
        // 12288. Its level must lie within 1 dB of 0 dB, and the failure message shows the level
        // text.
        const int threeQuarters = positionOfTravel(static_cast<int>(std::lround(0.75 * TravelTop)));
        QVERIFY2(std::abs(protocol::levelDecibels(threeQuarters)) <= 1, protocol::levelText(threeQuarters).c_str());
        // Beyond the ends of the travel is the end.
        QCOMPARE(positionOfTravel(-1), protocol::OffPosition);
        // Values outside the range clamp to the nearest end instead of giving a position outside 0
        // to OffPosition. This covers travel above the top, control above the top, and a position
        // below Off.
        QCOMPARE(positionOfTravel(TravelTop + 1), protocol::TopPosition);
        QCOMPARE(positionOfControl(ControlTop + 1), protocol::TopPosition);
        QCOMPARE(travelOfPosition(protocol::OffPosition + 1), 0);
    }

    void faderLawRoundTrips()
    {
        // Every position from the top to Off must survive a round trip through travel and through
        // control. Each step down must give strictly less travel and control, so no two positions
        // share a value.
        for (int position = protocol::TopPosition; position <= protocol::OffPosition; ++position) {
            QCOMPARE(positionOfTravel(travelOfPosition(position)), position);
            QCOMPARE(positionOfControl(controlOfPosition(position)), position);
            if (position > protocol::TopPosition) {
                QVERIFY(travelOfPosition(position) < travelOfPosition(position - 1));
                QVERIFY(controlOfPosition(position) < controlOfPosition(position - 1));
            }
        }
    }

    // Moving a fader up never lowers the level, and every position is reached on the way.
    void faderLawMonotone()
    {
        // This collects the distinct positions that the sweep over all travels reaches.
        std::set<int> reached;
        // The sweep starts at Off because travel 0 is the bottom. A lower position number is
        // louder, so as travel rises the position may only stay the same or fall.
        int last = protocol::OffPosition;
        for (int travel = 0; travel <= TravelTop; ++travel) {
            const int position = positionOfTravel(travel);
            QVERIFY2(position <= last, qPrintable(QStringLiteral("travel %1").arg(travel)));
            reached.insert(position);
            last = position;
        }
        // All 53 positions from Top to Off must appear, so no level is skipped when the fader is
        // moved slowly.
        QCOMPARE(int(reached.size()), protocol::OffPosition - protocol::TopPosition + 1);
        // For the 7-bit control only the order is checked. Whether every position can be reached
        // is not checked here.
        last = protocol::OffPosition;
        for (int control = 0; control <= ControlTop; ++control) {
            QVERIFY2(positionOfControl(control) <= last, qPrintable(QStringLiteral("control %1").arg(control)));
            last = positionOfControl(control);
        }
    }

    void surfaceInput_data()
    {
        // Pitch bend E0 to E7 is faders 1 to 8, with data in the order LSB then MSB. E2 01 60
        // gives 0x60 × 128 + 1 = 12289 on strip 3, and E8, the master fader, is Other. Notes 0x68
        // to 0x6F are touches and 0x18 to 0x1F are SELECT, both on channel 1 only. A note off or a
        // velocity of 0 counts as a release. A wrong length, a status byte in a data slot or SysEx
        // all give Other.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("input");
        QTest::newRow("fader 1 at the bottom") << hex("E0 00 00") << "fader 1 0";
        QTest::newRow("fader 8 at the top") << hex("E7 7F 7F") << "fader 8 16383";
        QTest::newRow("LSB first") << hex("E2 01 60") << "fader 3 12289";
        QTest::newRow("the master fader") << hex("E8 00 40") << "other";
        QTest::newRow("touch") << hex("90 68 7F") << "touch 1 pressed";
        QTest::newRow("release") << hex("90 6F 00") << "touch 8 released";
        QTest::newRow("release as note off") << hex("80 6A 40") << "touch 3 released";
        QTest::newRow("the master fader's touch") << hex("90 70 7F") << "other";
        QTest::newRow("SELECT 1") << hex("90 18 7F") << "mode 1 pressed";
        QTest::newRow("SELECT 8") << hex("90 1F 00") << "mode 8 released";
        QTest::newRow("REC 1") << hex("90 00 7F") << "other";
        QTest::newRow("V-Pot select 1") << hex("90 20 7F") << "other";
        QTest::newRow("Bank Left") << hex("90 2E 7F") << "bankLeft pressed";
        QTest::newRow("Bank Right") << hex("90 2F 7F") << "bankRight pressed";
        QTest::newRow("Channel Left") << hex("90 30 7F") << "other";
        QTest::newRow("Play") << hex("90 5E 7F") << "play pressed";
        QTest::newRow("Play released") << hex("90 5E 00") << "play released";
        QTest::newRow("Rewind") << hex("90 5B 7F") << "rewind pressed";
        QTest::newRow("Undo") << hex("90 51 7F") << "undo pressed";
        QTest::newRow("Stop") << hex("90 5D 7F") << "other";
        QTest::newRow("a note on another channel") << hex("91 5E 7F") << "other";
        QTest::newRow("a V-Pot turned") << hex("B0 10 01") << "other";
        QTest::newRow("too short") << hex("90 5E") << "other";
        QTest::newRow("too long") << hex("90 5E 7F 00") << "other";
        QTest::newRow("nothing") << QByteArray() << "other";
        QTest::newRow("a status byte where data belongs") << hex("90 DE 7F") << "other";
        QTest::newRow("data first") << hex("5E 7F 00") << "other";
        QTest::newRow("SysEx") << hex("F0 00 00 66 14 F7") << "other";
    }
    void surfaceInput()
    {
        // The parsed input is compared through its one-line text, so a mismatch shows which field
        // differs.
        QFETCH(QByteArray, bytes);
        QFETCH(QString, input);
        QCOMPARE(shown(mackie::surfaceInput(span(bytes))), input);
    }

    void surfaceOutput_data()
    {
        // motorBytes takes a 1-based strip, splits the travel into LSB and MSB of 7 bits each, and
        // clamps travel beyond the top to 7F 7F. The LCD holds 112 cells: text starting at 110 is
        // cut to two bytes, and an offset of 112 or a negative offset gives no message at all. A
        // two-byte UTF-8 ü is sent as a single '?'.
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("motor 1 to the bottom") << bytesOf(mackie::motorBytes(1, 0)) << hex("E0 00 00");
        QTest::newRow("motor 8 to the top") << bytesOf(mackie::motorBytes(8, TravelTop)) << hex("E7 7F 7F");
        QTest::newRow("motor LSB first") << bytesOf(mackie::motorBytes(3, 12289)) << hex("E2 01 60");
        QTest::newRow("motor beyond the top") << bytesOf(mackie::motorBytes(2, TravelTop + 1)) << hex("E1 7F 7F");
        QTest::newRow("LED lit") << bytesOf(mackie::ledBytes(mackie::note::FirstSelect, true)) << hex("90 18 7F");
        QTest::newRow("LED dark") << bytesOf(mackie::ledBytes(mackie::note::Play, false)) << hex("90 5E 00");
        QTest::newRow("LCD top left") << bytesOf(mackie::lcdBytes(0, "Hi")) << lcdMessage(0, "Hi");
        QTest::newRow("LCD bottom line") << bytesOf(mackie::lcdBytes(56, "Off")) << lcdMessage(56, "Off");
        QTest::newRow("LCD cut at its end") << bytesOf(mackie::lcdBytes(110, "abc")) << lcdMessage(110, "ab");
        QTest::newRow("LCD non-ASCII") << bytesOf(mackie::lcdBytes(7, "B\xC3\xBChne")) << lcdMessage(7, "B?hne");
        QTest::newRow("LCD beyond its end") << bytesOf(mackie::lcdBytes(112, "a")) << QByteArray();
        QTest::newRow("LCD before its start") << bytesOf(mackie::lcdBytes(-1, "a")) << QByteArray();
    }
    void surfaceOutput()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, bytes);
        // Comparing as spaced hex makes a failure print readable bytes instead of raw characters.
        QCOMPARE(sent.toHex(' '), bytes.toHex(' '));
    }

    void lcdText_data()
    {
        // lcdText pads with spaces or cuts to exactly width cells. Each UTF-8 character, whatever
        // its byte length, and each control byte such as tab or DEL becomes one '?'. The width is
        // counted after the replacement, so "Bühne" takes 5 cells and gets two spaces of padding.
        // The last row shows the cut falls between whole characters, never inside a sequence.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("padded") << QByteArray("Input1") << 7 << QByteArray("Input1 ");
        QTest::newRow("cut") << QByteArray("Stage left") << 7 << QByteArray("Stage l");
        QTest::newRow("empty") << QByteArray() << 3 << QByteArray("   ");
        QTest::newRow("two bytes, one character") << QByteArray("B\xC3\xBChne") << 7 << QByteArray("B?hne  ");
        QTest::newRow("three bytes, one character") << QByteArray("\xE6\x97\xA5\xE6\x9C\xAC") << 4 << QByteArray("??  ");
        QTest::newRow("four bytes, one character") << QByteArray("a\xF0\x9F\x8E\x9A") << 3 << QByteArray("a? ");
        QTest::newRow("controls") << QByteArray("a\tb\x7F") << 4 << QByteArray("a?b?");
        QTest::newRow("cut after a replacement") << QByteArray("\xC3\xBC\xC3\xBC\xC3\xBC") << 2 << QByteArray("??");
    }
    void lcdText()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, width);
        QFETCH(QByteArray, shown);
        // The text is round-tripped through std::string so that the exact bytes, including the '?'
        // replacements, are compared.
        QCOMPARE(QByteArray::fromStdString(mackie::lcdText(text.toStdString(), width)), shown);
    }

    void bankView_data()
    {
        // A QTest column cannot easily hold an optional, so -1 stands for a mode that is not known
        // and any other number is cast to protocol::Mode.
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("mode"); // -1 not known, else protocol::Mode
        QTest::addColumn<QByteArray>("bottomLine");
        QTest::addColumn<QList<int>>("travels");
        QTest::addColumn<bool>("selectLit");
        // The six channels take 7 cells each, 42 in all. The remaining 14 cells of each 56-cell
        // line belong to strips 7 and 8, which have no channel.
        const QByteArray blank(14, ' ');
        // When the unit is down, all eight motors rest at travel 0.
        const QList<int> resting(mackie::Strips, 0);
        // These travels follow stageLeft's positions in order. The unreported channel and strips 7
        // and 8 sit at 0.
        const QList<int> travels = {TravelTop, 12288, 1024, 0, 0, travelOfPosition(30), 0, 0};
        const QByteArray levels = "12 dB  0 dB   -39 dB Off           -18 dB " + blank;
        // SELECT lights only when the unit is up and in Remote mode. Local, an unknown mode and a
        // unit that is down all leave it dark.
        QTest::newRow("up, remote") << true << int(protocol::Mode::Remote) << levels << travels << true;
        QTest::newRow("up, local") << true << int(protocol::Mode::Local) << levels << travels << false;
        QTest::newRow("up, mode not known") << true << -1 << levels << travels << false;
        QTest::newRow("down") << false << int(protocol::Mode::Remote) << "down   down   down   down   down   down   " + blank
                              << resting << false;
    }
    void bankView()
    {
        QFETCH(bool, up);
        QFETCH(int, mode);
        QFETCH(QByteArray, bottomLine);
        QFETCH(QList<int>, travels);
        QFETCH(bool, selectLit);
        // The int column is turned back into an optional mode, with -1 giving nullopt.
        const auto unit = stageLeft(up, mode < 0 ? std::nullopt : std::optional(protocol::Mode(mode)));
        // The channel names are fixed, and the unit's name fills the 14 columns left after the six
        // 7-cell channel names.
        const QByteArray topLine = "Input1 Input2 Input3 Input4 Input5 Output Stage left    ";
        const std::array<std::string, 2> lines = mackie::bankLcdLines(unit);
        QCOMPARE(QByteArray::fromStdString(lines[0]), topLine);
        QCOMPARE(QByteArray::fromStdString(lines[1]), bottomLine);

        // The expected order is: the top line at offset 0, the bottom line at LcdLineWidth, the
        // eight motor messages, then the eight SELECT LEDs. The comparison below is of whole
        // lists, so this order is checked too.
        QList<QByteArray> expected = {lcdMessage(0, topLine), lcdMessage(mackie::LcdLineWidth, bottomLine)};
        for (int strip = 1; strip <= mackie::Strips; ++strip)
            expected.append(bytesOf(pitchBendBytes(strip - 1, travels.at(strip - 1))));
        for (int strip = 1; strip <= mackie::Strips; ++strip) {
            // Strips beyond protocol::Channels never light, even in Remote mode, because they have
            // no channel to select.
            const bool lit = selectLit && strip <= protocol::Channels;
            expected.append(hex("90") + char(mackie::note::FirstSelect + strip - 1) + (lit ? hex("7F") : hex("00")));
        }
        QList<QByteArray> sent;
        // Both lists are turned into hex before comparing, so a failure names the message that
        // differs and shows its bytes.
        for (const Bytes &message : mackie::bankViewMessages(unit))
            sent.append(bytesOf(message).toHex(' '));
        for (QByteArray &message : expected)
            message = message.toHex(' ');
        QCOMPARE(sent, expected);
    }

    // A unit's name longer than the room beside the channels is cut, never spills into the
    // next line.
    void bankViewLongName()
    {
        // The room for the name starts after six 7-cell channel names, at column 42.
        mackie::UnitView unit = stageLeft(true, protocol::Mode::Remote);
        unit.name = "The stage's left side, downstage";
        const std::array<std::string, 2> lines = mackie::bankLcdLines(unit);
        // The line stays exactly LcdLineWidth long, and only the first 14 bytes of the name are
        // kept.
        QCOMPARE(int(lines[0].size()), mackie::LcdLineWidth);
        QCOMPARE(lines[0].substr(42), std::string("The stage's le"));
    }

    // Steps: "uN" the unit reports position N, "cN" the control moves to position N; applied
    // lists the control's positions that were applied.
    void pickup_data()
    {
        // The rows show that a move is applied when it lands within 1 position of the unit's
        // value, or when it crosses that value between two moves. A distance of 2 is not enough.
        // Reports that echo moves already sent keep the takeover. A report of any other value, or
        // of a value older than one the unit has already confirmed, drops it until the fader is
        // picked up again.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("applied");
        QTest::newRow("on the unit's value") << "u20 c20 c21 c25 c3" << "20 21 25 3";
        QTest::newRow("within the distance") << "u20 c30 c25 c21 c19 c18" << "21 19 18";
        QTest::newRow("just outside the distance") << "u20 c30 c22" << "";
        QTest::newRow("crossing from above") << "u20 c30 c25 c10 c12" << "10 12";
        QTest::newRow("crossing from below") << "u20 c5 c40 c41" << "40 41";
        QTest::newRow("approaching from one side") << "u20 c5 c10 c15 c18 c19 c30" << "19 30";
        QTest::newRow("first value far away") << "u20 c5" << "";
        // Until the unit has reported a value, no move is ever applied.
        QTest::newRow("unit not reported yet") << "c20 c21 c22" << "";
        QTest::newRow("unit reported after the control") << "c20 u30 c29" << "29";
        QTest::newRow("the unit moves to the control") << "u20 c30 u31 c30" << "30";
        // The report of 40 matches no move that was sent, so it counts as a change made another
        // way. The fader then has to reach within 1 of 40, which c39 does.
        QTest::newRow("changed by another way in") << "u20 c20 c22 u22 c23 u40 c24 c30 c39" << "20 22 23 39";
        QTest::newRow("then crossed") << "u20 c20 c25 u10 c26 c9" << "20 25 9";
        // Reports that lag behind a fast move still match moves sent earlier, so the takeover
        // holds throughout.
        QTest::newRow("reports trailing a fast move") << "u20 c20 c21 c22 c23 u21 u22 c24 u23 c25" << "20 21 22 23 24 25";
        QTest::newRow("the same report again, a move on its way") << "u20 c20 c30 u30 c34 u30 c36 u34 c37" << "20 30 34 36 37";
        // This builds exactly RememberedMoves moves from 20 upward. The late reports of 20 and 21
        // must still be recognised, which shows the memory holds that many moves.
        QString longMove = QStringLiteral("u20"), longMoveApplied;
        for (int position = 20; position < 20 + int(RememberedMoves); ++position) {
            longMove += QStringLiteral(" c%1").arg(position);
            longMoveApplied += QStringLiteral("%1 ").arg(position);
        }
        QTest::newRow("a long move ahead of the reports") << longMove + " u20 u21 c40" << longMoveApplied + "40";
        // Sending 22 RememberedMoves + 1 times must not push the earlier 21 out of memory.
        // Otherwise the late report of 21 would drop the takeover, and 23 would not be applied.
        const QString sameAgain = QStringLiteral(" c22").repeated(int(RememberedMoves) + 1);
        QTest::newRow("one position over and over") << "u20 c20 c21" + sameAgain + " u21 c23"
                                                    << "20 21" + QString(sameAgain).remove(u'c') + " 23";
        // Once 30 has been confirmed, a report of the earlier move 20 counts as a change made
        // another way. After it, 31 and 29 are too far from 20 to be applied.
        QTest::newRow("another way in to a value sent before") << "u20 c20 c30 u30 u20 c31 c29" << "20 30";
    }
    void pickup()
    {
        QFETCH(QString, steps);
        QFETCH(QString, applied);
        Pickup pickup;
        QStringList done;
        // Each step is a letter followed by a number. "u" feeds a report, and every other letter
        // is treated as a control move whose return value says whether it was applied.
        for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
            const int position = step.mid(1).toInt();
            if (step.startsWith(u'u'))
                pickup.unitReported(position);
            else if (pickup.controlMoved(position))
                done.append(QString::number(position));
        }
        QCOMPARE(done.join(u' '), applied);
    }

    void midiMapRead_data()
    {
        // Keys the reader does not know, such as "comment", are skipped. Whole numbers written as
        // decimals are accepted. A number is a duplicate only when the MIDI channel and the
        // message kind also match, so cc 7 and note 7 on one channel coexist.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("map");
        QTest::newRow("no controls") << QByteArray(R"({"port": "X-Touch"})") << QStringList{"port X-Touch"};
        QTest::newRow("every target")
            << QByteArray(R"({"port": "nanoKONTROL", "controls": [
                   {"midiChannel": 1, "cc": 7, "target": "level", "unit": "Stage left", "channel": 3},
                   {"midiChannel": 16, "pitchBend": true, "target": "level", "unit": "Booth", "channel": 6},
                   {"midiChannel": 1, "note": 60, "target": "mode", "unit": "Booth"},
                   {"midiChannel": 2, "cc": 20, "target": "recall", "scene": "Intro"},
                   {"midiChannel": 1, "note": 0, "target": "go"},
                   {"midiChannel": 1, "note": 127, "target": "back"},
                   {"midiChannel": 1, "cc": 0, "target": "undo", "comment": "kept"}]})")
            << QStringList{"port nanoKONTROL", "1 cc7 level Stage left/3", "16 pitchBend level Booth/6",
                           "1 note60 mode Booth", "2 cc20 recall Intro", "1 note0 go", "1 note127 back", "1 cc0 undo"};
        QTest::newRow("whole numbers written as decimals")
            << QByteArray(R"({"port": "a", "controls": [{"midiChannel": 2.0, "cc": 7.0, "target": "go"}]})")
            << QStringList{"port a", "2 cc7 go"};
        QTest::newRow("one number, a cc and a note")
            << QByteArray(R"({"port": "a", "controls": [{"midiChannel": 1, "cc": 7, "target": "go"},
                                                      {"midiChannel": 1, "note": 7, "target": "back"},
                                                      {"midiChannel": 2, "cc": 7, "target": "undo"}]})")
            << QStringList{"port a", "1 cc7 go", "1 note7 back", "2 cc7 undo"};
    }
    void midiMapRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, map);
        // readMidiMap checks level and mode units against ShowUnits. It yields either a map, or
        // none together with an error text.
        const MidiMapRead read = readMidiMap(json.toStdString(), ShowUnits);
        QVERIFY2(read.map, read.error.c_str());
        QCOMPARE(shown(*read.map), map);
    }

    void midiMapFaults_data()
    {
        // Each error names the JSON path and then what was found, written as JSON.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        // A valid control is put first in the list, so the faulty one is reported as controls[1].
        // The duplicate rows also use it as the earlier match.
        const auto control = [](const char *fields) {
            return QByteArray(R"({"port": "a", "controls": [{"midiChannel": 1, "note": 1, "target": "go"}, )") + fields + "]}";
        };
        QTest::newRow("not JSON") << QByteArray("{") << "midi: not valid JSON";
        QTest::newRow("a list") << QByteArray("[]") << "midi: expected an object with port and controls, found a list";
        // The port must be 1 to 256 bytes. The error repeats the whole value found, even when it
        // is 257 bytes long.
        QTest::newRow("no port") << QByteArray("{}") << "midi.port: expected a part of the port's name, 1 to 256 bytes, found nothing";
        QTest::newRow("empty port") << QByteArray(R"({"port": ""})") << R"(midi.port: expected a part of the port's name, 1 to 256 bytes, found "")";
        QTest::newRow("port too long") << QByteArray(R"({"port": ")" + QByteArray(257, 'x') + R"("})")
                                       << "midi.port: expected a part of the port's name, 1 to 256 bytes, found \"" + QString(257, u'x') + u'"';
        QTest::newRow("controls not a list") << QByteArray(R"({"port": "a", "controls": {}})") << "midi.controls: expected a list, found an object";
        QTest::newRow("control not an object") << control("7") << "midi.controls[1]: expected a control object, found 7";
        QTest::newRow("no MIDI channel") << control(R"({"cc": 1, "target": "go"})")
                                         << "midi.controls[1].midiChannel: expected a MIDI channel from 1 to 16, found nothing";
        QTest::newRow("MIDI channel 0") << control(R"({"midiChannel": 0, "cc": 1, "target": "go"})")
                                        << "midi.controls[1].midiChannel: expected a MIDI channel from 1 to 16, found 0";
        QTest::newRow("MIDI channel 17") << control(R"({"midiChannel": 17, "cc": 1, "target": "go"})")
                                         << "midi.controls[1].midiChannel: expected a MIDI channel from 1 to 16, found 17";
        QTest::newRow("MIDI channel as text") << control(R"({"midiChannel": "1", "cc": 1, "target": "go"})")
                                              << R"(midi.controls[1].midiChannel: expected a MIDI channel from 1 to 16, found "1")";
        QTest::newRow("cc 200") << control(R"({"midiChannel": 1, "cc": 200, "target": "go"})")
                                << "midi.controls[1].cc: expected a control number from 0 to 127, found 200";
        QTest::newRow("cc -1") << control(R"({"midiChannel": 1, "cc": -1, "target": "go"})")
                               << "midi.controls[1].cc: expected a control number from 0 to 127, found -1";
        // 1.5 is refused as a number, while 2.0 in midiMapRead is accepted. Only whole values
        // pass.
        QTest::newRow("cc 1.5") << control(R"({"midiChannel": 1, "cc": 1.5, "target": "go"})")
                                << "midi.controls[1].cc: expected a control number from 0 to 127, found 1.5";
        QTest::newRow("note 128") << control(R"({"midiChannel": 1, "note": 128, "target": "go"})")
                                  << "midi.controls[1].note: expected a note number from 0 to 127, found 128";
        QTest::newRow("pitch bend false") << control(R"({"midiChannel": 1, "pitchBend": false, "target": "level", "unit": "Booth", "channel": 1})")
                                          << "midi.controls[1].pitchBend: expected true, found false";
        QTest::newRow("no message") << control(R"({"midiChannel": 1, "target": "go"})")
                                    << "midi.controls[1]: expected one of cc, note or pitchBend, found none";
        QTest::newRow("two messages") << control(R"({"midiChannel": 1, "cc": 1, "note": 1, "target": "go"})")
                                      << "midi.controls[1]: expected one of cc, note or pitchBend, found cc and note";
        QTest::newRow("no target") << control(R"({"midiChannel": 1, "cc": 1})")
                                   << R"(midi.controls[1].target: expected "level", "mode", "recall", "go", "back" or "undo", found nothing)";
        QTest::newRow("unknown target") << control(R"({"midiChannel": 1, "cc": 1, "target": "Go"})")
                                        << R"(midi.controls[1].target: expected "level", "mode", "recall", "go", "back" or "undo", found "Go")";
        // A level needs a continuous message, and a button target refuses pitch bend.
        QTest::newRow("a level on a note") << control(R"({"midiChannel": 1, "note": 2, "target": "level", "unit": "Booth", "channel": 1})")
                                           << "midi.controls[1].note: a level follows a cc or pitchBend, not a note";
        QTest::newRow("a pitch bend on a button") << control(R"({"midiChannel": 1, "pitchBend": true, "target": "go"})")
                                                  << "midi.controls[1].pitchBend: a pitch bend sets a level, not a go";
        QTest::newRow("level without unit") << control(R"({"midiChannel": 1, "cc": 1, "target": "level", "channel": 1})")
                                            << "midi.controls[1].unit: expected a unit's name, found nothing";
        QTest::newRow("level of an unknown unit") << control(R"({"midiChannel": 1, "cc": 1, "target": "level", "unit": "Stage", "channel": 1})")
                                                  << R"(midi.controls[1].unit: no unit named "Stage" in units)";
        QTest::newRow("level without channel") << control(R"({"midiChannel": 1, "cc": 1, "target": "level", "unit": "Booth"})")
                                               << "midi.controls[1].channel: expected a channel from 1 to 6, found nothing";
        QTest::newRow("level of channel 7") << control(R"({"midiChannel": 1, "cc": 1, "target": "level", "unit": "Booth", "channel": 7})")
                                            << "midi.controls[1].channel: expected a channel from 1 to 6, found 7";
        QTest::newRow("mode without unit") << control(R"({"midiChannel": 1, "cc": 1, "target": "mode", "unit": ""})")
                                           << R"(midi.controls[1].unit: expected a unit's name, found "")";
        QTest::newRow("recall without scene") << control(R"({"midiChannel": 1, "cc": 1, "target": "recall", "scene": null})")
                                              << "midi.controls[1].scene: expected a scene's name, found null";
        // Duplicates are found by message alone, whatever the targets. Pitch bend has no number,
        // so two pitch bends on one MIDI channel clash even when they set different channels.
        QTest::newRow("the same message twice") << control(R"({"midiChannel": 1, "note": 1, "target": "back"})")
                                                << "midi.controls[1]: the same MIDI message as controls[0]";
        QTest::newRow("the pitch bend twice")
            << QByteArray(R"({"port": "a", "controls": [
                   {"midiChannel": 3, "pitchBend": true, "target": "level", "unit": "Booth", "channel": 1},
                   {"midiChannel": 3, "pitchBend": true, "target": "level", "unit": "Booth", "channel": 2}]})")
            << "midi.controls[1]: the same MIDI message as controls[0]";
    }
    void midiMapFaults()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        const MidiMapRead read = readMidiMap(json.toStdString(), ShowUnits);
        // A failed read must give no map and exactly the expected error text.
        QVERIFY(!read.map);
        QCOMPARE(QString::fromStdString(read.error), error);
    }

    // However the file was made, what is read is bounded.
    void midiMapBounds()
    {
        // There are MostControls + 1 controls, 513 judging by the expected error. Each has a
        // distinct message, with MIDI channel i / 128 + 1 and cc i % 128, so the count is the only
        // fault.
        QByteArray controls;
        for (std::size_t i = 0; i <= MostControls; ++i)
            controls += (i ? "," : "") + QByteArray(R"({"midiChannel": )") + QByteArray::number(int(i / 128 + 1))
                        + R"(, "cc": )" + QByteArray::number(int(i % 128)) + R"(, "target": "go"})";
        const std::string tooMany = (R"({"port": "a", "controls": [)" + controls + "]}").toStdString();
        QCOMPARE(readMidiMap(tooMany, ShowUnits).error, std::string("midi.controls: expected at most 512 controls, found 513"));
        // This cuts the text at the last ",{", dropping the final control so that exactly
        // MostControls remain, and that must be accepted.
        const std::string lastOff = (R"({"port": "a", "controls": [)" + controls.left(controls.lastIndexOf(",{")) + "]}").toStdString();
        const MidiMapRead most = readMidiMap(lastOff, ShowUnits);
        QVERIFY2(most.map, most.error.c_str());
        QCOMPARE(most.map->controls.size(), MostControls);
        // Lists inside lists as deep as the bound allows: read, then told apart, without
        // running out of stack.
        const std::size_t depth = MostMidiSectionBytes / 2 - 64;
        const std::string deep = R"({"port": "a", "controls": [)" + std::string(depth, '[') + std::string(depth, ']') + "]}";
        QCOMPARE(readMidiMap(deep, ShowUnits).error, std::string("midi.controls[0]: expected a control object, found a list"));
        // Text one byte over the limit is refused by its size alone, even though it is only
        // spaces.
        const std::string huge(MostMidiSectionBytes + 1, ' ');
        QCOMPARE(readMidiMap(huge, ShowUnits).error, std::string("midi: expected at most 1048576 bytes, found 1048577"));
    }

    void matching_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A level reports its position. A button reports pressed or released. A message that
        // matches no control, is the wrong kind or is malformed reports none.
        QTest::addColumn<QString>("matched"); // "index position" for a level, "index pressed/released", or "none"
        QTest::newRow("cc at the top") << hex("B0 07 7F") << "0 0";
        // Control 0 is cc 7 on MIDI channel 1. 7F gives position 0, 00 gives OffPosition (52), and
        // 5F (95) gives 0 dB at position 12, as in the fader table.
        QTest::newRow("cc at the bottom") << hex("B0 07 00") << "0 52";
        QTest::newRow("cc at 0 dB") << hex("B0 07 5F") << "0 12";
        QTest::newRow("cc on another channel") << hex("B1 07 7F") << "none";
        QTest::newRow("another cc") << hex("B0 08 7F") << "none";
        // EF is pitch bend on MIDI channel 16. 00 60 is 0x60 × 128 = 12288, which is position 12.
        QTest::newRow("pitch bend at 0 dB") << hex("EF 00 60") << "1 12";
        QTest::newRow("pitch bend at the top") << hex("EF 7F 7F") << "1 0";
        QTest::newRow("pitch bend on another channel") << hex("EE 00 60") << "none";
        // Any velocity above 0 is a press. A velocity of 0 or a note off is a release.
        QTest::newRow("note on") << hex("90 3C 01") << "2 pressed";
        QTest::newRow("note on, velocity 0") << hex("90 3C 00") << "2 released";
        QTest::newRow("note off") << hex("80 3C 40") << "2 released";
        // A cc mapped to a button is pressed at 64 and above, and released below that.
        QTest::newRow("button cc at 64") << hex("B1 14 40") << "3 pressed";
        QTest::newRow("button cc at 63") << hex("B1 14 3F") << "3 released";
        QTest::newRow("a note where a cc is mapped") << hex("90 07 7F") << "none";
        QTest::newRow("a cc where a note is mapped") << hex("B0 3C 7F") << "none";
        QTest::newRow("aftertouch") << hex("A0 3C 7F") << "none";
        QTest::newRow("program change") << hex("C0 3C") << "none";
        QTest::newRow("too long") << hex("B0 07 7F 00") << "none";
        QTest::newRow("SysEx") << hex("F0 7E 7F 06 01 F7") << "none";
    }
    void matching()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, matched);
        // The map is static, so it is read once and shared by every row. It has four controls: the
        // cc level at index 0, the pitch-bend level at 1, the note for "go" at 2 and the cc recall
        // at 3.
        static const MidiMapRead read = readMidiMap(R"({"port": "a", "controls": [
            {"midiChannel": 1, "cc": 7, "target": "level", "unit": "Booth", "channel": 1},
            {"midiChannel": 16, "pitchBend": true, "target": "level", "unit": "Booth", "channel": 2},
            {"midiChannel": 1, "note": 60, "target": "go"},
            {"midiChannel": 2, "cc": 20, "target": "recall", "scene": "Intro"}]})", ShowUnits);
        QVERIFY2(read.map, read.error.c_str());
        // When a control matches, the result holds its index in map.controls. The position is set
        // for levels, and otherwise pressed tells the button's state.
        const std::optional<ControlInput> input = matchControl(*read.map, span(bytes));
        QString text = QStringLiteral("none");
        if (input) {
            text = QString::number(input->control) + u' '
                   + (input->position ? QString::number(*input->position)
                                      : input->pressed ? QStringLiteral("pressed") : QStringLiteral("released"));
        }
        QCOMPARE(text, matched);
    }

    void learning_data()
    {
        // The target is written in shown()'s form. The message in it, "1 cc0", is a placeholder
        // that the learned bytes replace.
        QTest::addColumn<QString>("target"); // a control without its message, as shown()
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("learned"); // or "none"
        // The learned MIDI channel is the low nibble of the status plus 1, so B3 gives 4 and EF
        // gives 16. A level learns from any cc value, including 0, or from pitch bend, but never
        // from a note.
        QTest::newRow("cc for a level") << "1 cc0 level Booth/2" << hex("B3 15 40") << "4 cc21 level Booth/2";
        QTest::newRow("cc at 0 for a level") << "1 cc0 level Booth/2" << hex("B0 15 00") << "1 cc21 level Booth/2";
        QTest::newRow("pitch bend for a level") << "1 cc0 level Booth/2" << hex("EF 00 60") << "16 pitchBend level Booth/2";
        QTest::newRow("note for a level") << "1 cc0 level Booth/2" << hex("90 3C 7F") << "none";
        // A button learns only from a press. A note on with velocity 0, a note off, pitch bend,
        // aftertouch and SysEx all learn nothing.
        QTest::newRow("note on for a recall") << "1 cc0 recall Intro" << hex("95 3C 01") << "6 note60 recall Intro";
        QTest::newRow("note released") << "1 cc0 go" << hex("90 3C 00") << "none";
        QTest::newRow("note off") << "1 cc0 go" << hex("80 3C 40") << "none";
        QTest::newRow("cc for a button") << "1 cc0 mode Booth" << hex("B0 40 7F") << "1 cc64 mode Booth";
        QTest::newRow("pitch bend for a button") << "1 cc0 undo" << hex("E0 00 40") << "none";
        QTest::newRow("aftertouch") << "1 cc0 go" << hex("A0 3C 7F") << "none";
        QTest::newRow("SysEx") << "1 cc0 go" << hex("F0 7E 7F 06 01 F7") << "none";
    }
    void learning()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, learned);
        // The target text is split on spaces, so a row's unit or scene must be a single word such
        // as "Booth".
        const QStringList parts = target.split(u' ');
        MidiControl wanted;
        // The target name must be known, because the optional from targetNamed is dereferenced
        // without a check.
        wanted.target = *targetNamed(parts[2].toStdString());
        if (parts.size() > 3 && wanted.target == Target::Recall)
            wanted.scene = parts[3].toStdString();
        else if (parts.size() > 3) {
            wanted.unit = parts[3].section(u'/', 0, 0).toStdString();
            wanted.channel = parts[3].section(u'/', 1, 1).toInt();
        }
        const std::optional<MidiControl> control = learnedControl(span(bytes), wanted);
        QCOMPARE(control ? shown(*control) : QStringLiteral("none"), learned);
    }

    // A learned control goes in place of one on its message, last; everything else stays.
    void sectionTakesALearnedControl_data()
    {
        QTest::addColumn<QString>("learned"); // JSON of the section after
        QTest::addColumn<int>("midiChannel");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("number");
        // Rows are given as JSON text, the MIDI channel and kind of the learned message, and its
        // number, which is 0 for pitch bend.
        QTest::newRow("a new message") << R"({"port": "a", "colour": "red", "controls": [
            {"midiChannel": 1, "cc": 7, "target": "go", "label": "big"},
            {"midiChannel": 16, "pitchBend": true, "target": "level", "unit": "Booth", "channel": 2},
            {"midiChannel": 1, "note": 7, "target": "recall", "scene": "Intro"}]})" << 1 << int(MessageKind::Note) << 7;
        // The old cc 7 "go" is removed, and the learned cc 7 recall is appended after the pitch
        // bend, not in its old place.
        QTest::newRow("a cc already there") << R"({"port": "a", "colour": "red", "controls": [
            {"midiChannel": 16, "pitchBend": true, "target": "level", "unit": "Booth", "channel": 2},
            {"midiChannel": 1, "cc": 7, "target": "recall", "scene": "Intro"}]})" << 1 << int(MessageKind::ControlChange) << 7;
        QTest::newRow("the pitch bend already there") << R"({"port": "a", "colour": "red", "controls": [
            {"midiChannel": 1, "cc": 7, "target": "go", "label": "big"},
            {"midiChannel": 16, "pitchBend": true, "target": "recall", "scene": "Intro"}]})"
                                                      << 16 << int(MessageKind::PitchBend) << 0;
    }
    void sectionTakesALearnedControl()
    {
        QFETCH(QString, learned);
        QFETCH(int, midiChannel);
        QFETCH(int, kind);
        QFETCH(int, number);
        const std::string before = R"({"port": "a", "colour": "red", "controls": [
            {"midiChannel": 1, "cc": 7, "target": "go", "label": "big"},
            {"midiChannel": 16, "pitchBend": true, "target": "level", "unit": "Booth", "channel": 2}]})";
        // The braces set midiChannel, kind, number, target, unit, channel and scene in that order.
        // A recall has an empty unit and channel 0.
        const MidiControl control{midiChannel, MessageKind(kind), number, Target::Recall, {}, 0, "Intro"};
        const std::string after = sectionWithControl(before, control);
        // Comparing as parsed objects ignores key order and whitespace, but still requires extra
        // keys such as "colour" and "label" to be kept.
        const auto parsed = [](const QByteArray &text) { return QJsonDocument::fromJson(text).object(); };
        QCOMPARE(parsed(QByteArray::fromStdString(after)), parsed(learned.toUtf8()));
        // Text that is not a JSON object, or is not valid JSON at all, gives an empty result
        // instead of a section.
        QVERIFY(sectionWithControl("[1]", control).empty());
        QVERIFY(sectionWithControl("{", control).empty());
    }

    void portMatching_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("matches");
        // The pattern matches when it appears anywhere in the port's name, whatever the case. A
        // pattern longer than the name never matches.
        QTest::newRow("whole name") << "X-Touch" << "X-Touch" << true;
        QTest::newRow("part, other case") << "x-touch" << "X-TOUCH:X-Touch MIDI 1 20:0" << true;
        QTest::newRow("at the end") << "20:0" << "X-Touch MIDI 1 20:0" << true;
        QTest::newRow("longer than the name") << "X-Touch MIDI" << "X-Touch" << false;
        QTest::newRow("another port") << "nanoKONTROL" << "X-Touch MIDI 1" << false;
    }
    void portMatching()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, port);
        QFETCH(bool, matches);
        // Both strings are passed as std::string, the same form the map's port is read in.
        QCOMPARE(portMatches(pattern.toStdString(), port.toStdString()), matches);
    }
};

// The tests create no widgets, so no application object is needed. The moc include is required
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_APPLESS_MAIN(TestMidiFormat)
#include "tst_midiformat.moc"
