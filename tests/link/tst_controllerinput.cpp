// The unit's side of the link: what a controller's bytes are, read as the unit reads them, and
// the replies written as the unit writes them.
#include "link/protocol/controllerinput.h"
#include "link/protocol/replies.h"

#include <QTest>

using namespace protocol;

namespace {

// Turns a parsed command into one word, chosen by the variant alternative it holds: StateRequest
// gives "dump", and LevelSetting gives "level" with its zero-based fader index shown one-based, so
// index 0 reads "level 1". Mode gives its name, and anything else reads "malformed". commands()
// uses these words to compare parse results with plain text.
QByteArray describe(const UnitCommand &command)
{
    if (std::holds_alternative<StateRequest>(command))
        return "dump";
    if (const auto *level = std::get_if<LevelSetting>(&command))
        return "level " + QByteArray::number(level->faderIndex + 1) + " " + QByteArray::number(level->position);
    if (const auto *mode = std::get_if<Mode>(&command))
        return *mode == Mode::Remote ? "Remote" : "Local";
    return "malformed";
}

// One word a piece: "line:TEXT", "frameSIZE:N" (its first byte), "end:WHY", "skip:COUNT".
QByteArray describe(const std::vector<ControllerInput::Piece> &pieces)
{
    QByteArrayList words;
    for (const ControllerInput::Piece &piece : pieces) {
        const QByteArray bytes = QByteArray::fromStdString(piece.bytes);
        switch (piece.kind) {
        case ControllerInput::Piece::Kind::CommandLine: words << "line:" + bytes; break;
        case ControllerInput::Piece::Kind::UpdateFrame:
            // A frame word carries the frame's size and its first byte as an unsigned number, so a
            // stream starting with Header reads first as frame26 followed by that byte's value.
            // The quint8 cast keeps bytes above 127 from printing as negative numbers.
            words << "frame" + QByteArray::number(bytes.size()) + ":" + QByteArray::number(quint8(bytes[0]));
            break;
        case ControllerInput::Piece::Kind::UpdateEnded: words << "end:" + QByteArray::fromStdString(piece.note); break;
        case ControllerInput::Piece::Kind::Skipped:
            // Bytes skipped in a row count as one, however the chunks cut them.
            if (!words.isEmpty() && words.back().startsWith("skip:"))
                words.back() = "skip:" + QByteArray::number(words.back().mid(5).toInt() + bytes.size());
            else
                words << "skip:" + QByteArray::number(bytes.size());
            break;
        }
    }
    // Words are joined by single spaces. No pieces gives an empty array, which endsOfStream uses
    // to show that a second pause yields nothing.
    return words.join(' ');
}

// Builds one 26-byte frame padded with spaces, with the count in byte 0 and the type in byte 3. In
// framing_data, type 1 with count 0 is the record that ends an update, while type 0 frames pass
// through as plain frames.
QByteArray recordFrame(char count, char type)
{
    QByteArray frame(26, ' ');
    frame[0] = count;
    frame[1] = 0;
    frame[2] = 0x10;
    frame[3] = type;
    return frame;
}

// The header padded to exactly one 26-byte frame. framing shows that bytes starting like this at a
// line start are read as update frames, not as a command line.
const QByteArray Header = QByteArray("VEK Systems Vexlo2 1.0.0 ").leftJustified(26, ' ');

} // namespace

class TestControllerInput : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void framing_data();
    void framing();
    void endsOfStream();
    void dumpReplies();
};

// Each row is a line without its CR LF, paired with the word describe gives for its parse.
// Positions above 52, channels outside 1 to 6, leading zeros, signs, upper case, empty lines and
// an embedded NUL all read as malformed.
void TestControllerInput::commands_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("read");
    QTest::newRow("dump") << QByteArray("dump") << QByteArray("dump");
    QTest::newRow("Remote") << QByteArray("s=1") << QByteArray("Remote");
    QTest::newRow("Local") << QByteArray("s=0") << QByteArray("Local");
    QTest::newRow("level top") << QByteArray("m1=0") << QByteArray("level 1 0");
    QTest::newRow("level Off") << QByteArray("m6=52") << QByteArray("level 6 52");
    QTest::newRow("past Off") << QByteArray("m6=53") << QByteArray("malformed");
    QTest::newRow("huge position") << QByteArray("m1=99999999999999999999") << QByteArray("malformed");
    QTest::newRow("leading zero") << QByteArray("m1=05") << QByteArray("malformed");
    QTest::newRow("sign") << QByteArray("m1=-5") << QByteArray("malformed");
    QTest::newRow("channel 0") << QByteArray("m0=5") << QByteArray("malformed");
    QTest::newRow("channel 7") << QByteArray("m7=5") << QByteArray("malformed");
    QTest::newRow("no position") << QByteArray("m1=") << QByteArray("malformed");
    QTest::newRow("upper case") << QByteArray("S=1") << QByteArray("malformed");
    QTest::newRow("mode 2") << QByteArray("s=2") << QByteArray("malformed");
    QTest::newRow("DUMP") << QByteArray("DUMP") << QByteArray("malformed");
    QTest::newRow("empty") << QByteArray("") << QByteArray("malformed");
    QTest::newRow("NUL inside") << QByteArray("dump\0", 5) << QByteArray("malformed");
}

void TestControllerInput::commands()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, read);
    // The line goes in as a string_view with its explicit size, so the NUL row keeps all five
    // bytes instead of ending at the NUL.
    QCOMPARE(describe(parseUnitCommand(std::string_view(line.constData(), std::size_t(line.size())))), read);
}

void TestControllerInput::framing_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("pieces");
    QTest::newRow("commands") << QByteArray("dump\r\nm1=5\r\n") << QByteArray("line:dump line:m1=5");
    QTest::newRow("CR LF alone") << QByteArray("\r\n") << QByteArray("line:");
    QTest::newRow("update with end record")
        << Header + recordFrame(2, 0) + recordFrame(0, 1) + "dump\r\n"
        << QByteArray("frame26:86 frame26:2 frame26:0 end:end-of-file record line:dump");
    QTest::newRow("zero header") << QByteArray(26, '\0') + recordFrame(0, 1)
                                 << QByteArray("frame26:0 frame26:0 end:end-of-file record");
    // Type 1 in the header frame's fourth byte ends nothing: only a record does.
    QTest::newRow("header alone stays an update") << QByteArray("VEK\x01").leftJustified(26, ' ')
                                                  << QByteArray("frame26:86");
    QTest::newRow("update after a command") << QByteArray("s=1\r\n") + Header
                                            << QByteArray("line:s=1 frame26:86");
    QTest::newRow("VEK not at a line start") << QByteArray("xVEK\r\n") << QByteArray("line:xVEK");
    // Seventy bytes plus CR LF are longer than a kept line, so all 72 are skipped as one run and
    // the dump after them still reads as a line.
    QTest::newRow("long line") << QByteArray(70, 'a') + "\r\ndump\r\n" << QByteArray("skip:72 line:dump");
    QTest::newRow("header mark inside a long line") << QByteArray(65, 'a') + "VEK" + QByteArray(30, 'b') + "\r\ndump\r\n"
                                                    << QByteArray("skip:100 line:dump");
    // 65 bytes and a lone CR give skip:65: the CR is not counted while its LF may still come.
    QTest::newRow("line longer than kept, then its end")
        << QByteArray(65, 'a') + "\r" << QByteArray("skip:65");
}

void TestControllerInput::framing()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, pieces);
    // Whatever the chunks, the same pieces.
    for (const qsizetype chunk : {qsizetype(1), qsizetype(5), qsizetype(26), stream.size()}) {
        ControllerInput input;
        std::vector<ControllerInput::Piece> read;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            const QByteArray part = stream.mid(at, chunk);
            for (ControllerInput::Piece &piece : input.feed(std::string_view(part.constData(), std::size_t(part.size()))))
                read.push_back(std::move(piece));
        }
        QCOMPARE(describe(read), pieces);
        // However long the skipped lines were, the bytes held for an unfinished line stay within
        // MaxLineLength.
        QVERIFY(input.kept() <= ControllerInput::MaxLineLength);
    }
}

void TestControllerInput::endsOfStream()
{
    ControllerInput input;
    // The header frame followed by the first 10 bytes of a record frame. The header comes out
    // whole, and the 10 bytes stay pending.
    const QByteArray started = Header + recordFrame(2, 0).left(10);
    QCOMPARE(describe(input.feed(started.toStdString())), QByteArray("frame26:86"));
    QVERIFY(input.receivingUpdate());
    // A pause ends the update; the frame it began never reaches anyone.
    QCOMPARE(describe(input.streamPaused()), QByteArray("skip:10 end:stream paused"));
    QVERIFY(!input.receivingUpdate());
    // The trailing "m3" has no line end yet, so it stays pending. Closing the connection then
    // gives it up as a skip of 2, and after that a pause has nothing left to report.
    QCOMPARE(describe(input.feed("m2=4\r\nm3")), QByteArray("line:m2=4"));
    QCOMPARE(describe(input.connectionClosed()), QByteArray("skip:2"));
    QCOMPARE(describe(input.streamPaused()), QByteArray());
}

void TestControllerInput::dumpReplies()
{
    StateDump state;
    // The fourth fader is left unset to check that the round trip through the reply and
    // decodeStateDump gives it back unset.
    state.positions = {0, 12, 52, std::nullopt, 30, 7};
    state.mode = Mode::Remote;
    const std::string dump = stateDumpReply(state);
    QCOMPARE(QByteArray::fromStdString(dump), QByteArray("d0000<d-N71"));
    QCOMPARE(dump.size(), DumpLength);
    const StateDump read = decodeStateDump(dump);
    QVERIFY(read.positions == state.positions);
    QCOMPARE(read.mode, Mode::Remote);
    state.mode = Mode::Local;
    QCOMPARE(decodeStateDump(stateDumpReply(state)).mode, Mode::Local);
    QCOMPARE(QByteArray::fromStdString(modeReportReply(Mode::Local)), QByteArray("s=0"));
    QCOMPARE(QByteArray::fromStdString(acknowledgementReply()), QByteArray("X"));
}

// Runs without an application object, since every check here feeds or parses bytes directly and
// waits on no event loop.
QTEST_APPLESS_MAIN(TestControllerInput)
#include "tst_controllerinput.moc"
