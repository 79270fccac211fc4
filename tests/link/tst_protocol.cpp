// The wire format of the control link, both ways of reading replies and the name a unit is
// addressed by, on their own.
#include "link/protocol/addressname.h"
#include "link/protocol/commands.h"
#include "link/protocol/levelscale.h"
#include "link/protocol/leveltext.h"
#include "link/protocol/replyassembly.h"
#include "link/protocol/streamreplies.h"

#include <QTest>

using namespace protocol;

namespace {

// One line per applied reply, so that a table row can state it in full.
QByteArray describe(const Reply &reply)
{
    // Each expected alternative gets its own prefix. Any other alternative of Reply falls through
    // to an empty line, which the tables write as "", so a row expecting "" passes only when none
    // of these three was applied.
    if (std::holds_alternative<Acknowledgement>(reply))
        return "ack";
    if (const auto *report = std::get_if<ModeReport>(&reply))
        return report->mode == Mode::Remote ? "mode Remote" : "mode Local";
    if (const auto *dump = std::get_if<StateDump>(&reply)) {
        QByteArray text = "dump";
        // Positions print in channel order, and an empty one prints as "-". In the out-of-range
        // row below, that gives "- - - 52 0 -".
        for (const std::optional<int> &position : dump->positions)
            text += position ? " " + QByteArray::number(*position) : QByteArray(" -");
        // Any mode other than Remote prints as Local, so a row whose mode byte is "0", "2" or "x"
        // reads "Local" here.
        return text + (dump->mode == Mode::Remote ? " Remote" : " Local");
    }
    return {};
}

} // namespace

// Each X_data slot fills a table, and QtTest runs the matching X slot once per row, fetching the
// columns by name with QFETCH. levelTextRoundTrip has no table and runs once.
class TestProtocol : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void levelText_data();
    void levelText();
    void levelTextReading_data();
    void levelTextReading();
    void levelTextRoundTrip();
    void assembly_data();
    void assembly();
    void stream_data();
    void stream();
    void addressNames_data();
    void addressNames();
};

void TestProtocol::commands_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("bytes");
    // The command builders return std::string. The lambda turns them into QByteArray so both
    // columns are of one type for QCOMPARE.
    auto bytes = [](const std::string &text) { return QByteArray::fromStdString(text); };
    QTest::newRow("dump") << bytes(dumpCommand()) << QByteArray("dump\r\n");
    QTest::newRow("Remote") << bytes(modeCommand(Mode::Remote)) << QByteArray("s=1\r\n");
    QTest::newRow("Local") << bytes(modeCommand(Mode::Local)) << QByteArray("s=0\r\n");
    // The first argument is a zero-based channel index written one higher: index 0 goes out as m1
    // and index 5 as m6. The position is written in decimal with no padding, and the "nine" and
    // "ten" rows pin down the step from one digit to two.
    QTest::newRow("input 1 off") << bytes(levelCommand(0, 52)) << QByteArray("m1=52\r\n");
    QTest::newRow("output top") << bytes(levelCommand(5, 0)) << QByteArray("m6=0\r\n");
    QTest::newRow("one digit") << bytes(levelCommand(2, 5)) << QByteArray("m3=5\r\n");
    QTest::newRow("nine") << bytes(levelCommand(3, 9)) << QByteArray("m4=9\r\n");
    QTest::newRow("ten") << bytes(levelCommand(4, 10)) << QByteArray("m5=10\r\n");
    QTest::newRow("zero dB") << bytes(levelCommand(1, 12)) << QByteArray("m2=12\r\n");
}

void TestProtocol::commands()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, bytes);
    QCOMPARE(command, bytes);
}

void TestProtocol::levelText_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("text");
    // The text is 12 minus the position: position 13 gives -1, 40 gives -28 and 51 gives -39.
    // Position 52 reads "Off" rather than -40.
    QTest::newRow("top") << 0 << QByteArray("12");
    QTest::newRow("1") << 1 << QByteArray("11");
    QTest::newRow("11") << 11 << QByteArray("1");
    QTest::newRow("zero dB") << 12 << QByteArray("0");
    QTest::newRow("13") << 13 << QByteArray("-1");
    QTest::newRow("40") << 40 << QByteArray("-28");
    QTest::newRow("last level") << 51 << QByteArray("-39");
    QTest::newRow("bottom") << 52 << QByteArray("Off");
}

void TestProtocol::levelText()
{
    QFETCH(int, position);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(protocol::levelText(position)), text);
}

void TestProtocol::levelTextReading_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("position"); // -1: none
    QTest::addColumn<int>("fault");
    // The table holds plain ints, so an empty position is written -1 and each fault as its enum's
    // integer. levelTextReading converts the reading the same way before comparing.
    const int none = -1;
    const int ok = int(LevelTextFault::None);
    const int notALevel = int(LevelTextFault::NotALevel);
    const int notWhole = int(LevelTextFault::NotWhole);
    const int offTheScale = int(LevelTextFault::OffTheScale);
    // The text is also the row's name, so a failing row names the exact input.
    auto row = [](const char *text, int position, int fault) {
        QTest::newRow(text) << QByteArray(text) << position << fault;
    };
    // As the window writes them, and the printed scale's "+".
    row("12", 0, ok);
    // "+12" reads as position 0, like "12". A sign is taken only before a nonzero number, as the
    // "+0" and "-0" rows show.
    row("+12", 0, ok);
    row("0", 12, ok);
    row("-6", 18, ok);
    row("-39", 51, ok);
    row("Off", OffPosition, ok);
    // Case is ignored for Off, but the word must be whole: "offf" is not a level.
    row("off", OffPosition, ok);
    row("OFF", OffPosition, ok);
    // As klv640ctl level takes them: with "dB", spaces, zeros.
    row("-6dB", 18, ok);
    row("-6 dB", 18, ok);
    row("-6db", 18, ok);
    row("-6  DB", 18, ok);
    row(" -6 ", 18, ok);
    row(" off\t", OffPosition, ok);
    // A fraction made only of zeros is taken as the whole number. "-6." with no digit after the
    // point and ".5" with none before it are not levels at all.
    row("-6.0", 18, ok);
    row("-6.00 dB", 18, ok);
    // No level.
    row("", none, notALevel);
    row("dB", none, notALevel);
    row("-", none, notALevel);
    row("+-6", none, notALevel);
    // Zero has one spelling here: both signed zeros, "-0.0", "00" and "-06" with a leading zero
    // are all refused.
    row("+0", none, notALevel);
    row("-0", none, notALevel);
    row("-0.0", none, notALevel);
    row("+1", 11, ok);
    row("+-1", none, notALevel);
    row("-06", none, notALevel);
    row("00", none, notALevel);
    row("- 6", none, notALevel);
    row("-6.", none, notALevel);
    row(".5", none, notALevel);
    row("-6 d", none, notALevel);
    row("-6dB dB", none, notALevel);
    row("-6x", none, notALevel);
    row("offf", none, notALevel);
    row("0x10", none, notALevel);
    // A well-formed but fractional number is NotWhole rather than NotALevel, even when the digit
    // that spoils it is the second one after the point.
    row("-6.5", none, notWhole);
    row("-6.05dB", none, notWhole);
    // Whole numbers above 12 or below -39 are OffTheScale, "+52" among them.
    row("13", none, offTheScale);
    row("-40", none, offTheScale);
    row("+52", none, offTheScale);
    // A number too long for any integer is off the scale, not read as a wrapped one.
    row("4294967308", none, offTheScale);
    row("-99999999999999999999999999", none, offTheScale);
}

void TestProtocol::levelTextReading()
{
    QFETCH(QByteArray, text);
    QFETCH(int, position);
    QFETCH(int, fault);
    const LevelTextReading reading = readLevelText(text.toStdString());
    // An empty position reads as -1, matching how the table writes it.
    QCOMPARE(reading.position.value_or(-1), position);
    QCOMPARE(int(reading.fault), fault);
}

void TestProtocol::levelTextRoundTrip()
{
    // Every text the window writes names its own position, bare and with " dB".
    for (int position = TopPosition; position <= OffPosition; ++position) {
        QCOMPARE(positionOfLevelText(protocol::levelText(position)), std::optional<int>(position));
        QCOMPARE(positionOfLevelText(spokenLevel(position)), std::optional<int>(position));
    }
}

void TestProtocol::assembly_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QList<int>>("rows");   // the row applied to each chunk in turn
    QTest::addColumn<QByteArray>("reply");  // what the last chunk applies
    QTest::addColumn<QByteArray>("shown");  // what the reply display shows for it
    QTest::addColumn<QByteArray>("buffer"); // the receive buffer afterwards

    using Rows = QList<int>;
    // rows needs one entry per chunk, which assembly() checks before it runs them. reply, shown
    // and buffer describe only the state after the last chunk.
    auto row = [](const char *name, QByteArrayList chunks, Rows rows, const char *reply, QByteArray shown,
                  QByteArray buffer) {
        QTest::newRow(name) << chunks << rows << QByteArray(reply) << shown << buffer;
    };

    // The acknowledgement: a chunk of its own, whatever waits in the buffer.
    row("X", {"X"}, {1}, "ack", "X", "");
    row("X drops a partial mode report", {"s=", "X"}, {3, 1}, "ack", "X", "");
    row("X drops a partial dump", {"dAB", "X"}, {9, 1}, "ack", "X", "");
    // Ten bytes is one short of a whole dump, the last moment before it could complete, and the X
    // still throws it away.
    row("X drops a 10-character partial dump", {"dABC0<AZdd", "X"}, {9, 1}, "ack", "X", "");
    row("X CR LF", {"X\r\n"}, {11}, "", "", "");
    row("X with a mode report", {"Xs=1"}, {11}, "", "", "");
    row("XX", {"XX"}, {11}, "", "", "");
    row("X twice", {"X", "X"}, {1, 1}, "ack", "X", "");
    row("lower-case x", {"x"}, {11}, "", "", "");

    // Mode reports.
    row("s=0", {"s=0"}, {6}, "mode Local", "s=0", "");
    row("s=1", {"s=1"}, {7}, "mode Remote", "s=1", "");
    row("s = 1 in three chunks", {"s", "=", "1"}, {3, 3, 7}, "mode Remote", "s=1", "");
    row("s= then 0", {"s=", "0"}, {3, 6}, "mode Local", "s=0", "");
    row("s kept", {"s"}, {3}, "", "", "s");
    row("s= kept", {"s="}, {3}, "", "", "s=");
    row("s=1 CR LF", {"s=1\r\n"}, {2}, "", "", "");
    row("s= then 1 CR", {"s=", "1\r"}, {3, 2}, "", "", "");
    row("s=1 then a dump joined", {"s=1dABC0<AZdd1"}, {2}, "", "", "");
    row("second character not =", {"sx1"}, {4}, "", "", "");
    row("s=2", {"s=2"}, {5}, "", "", "");
    row("s=x", {"s=x"}, {5}, "", "", "");
    row("upper-case S", {"S=1"}, {11}, "", "", "");

    // State dumps: six positions, code 48 + position, then the mode.
    row("dump", {"dABC0<AZdd1"}, {8}, "dump 0 12 17 42 52 52 Remote", "0<AZdd1", "");
    row("dump 4 + 7", {"dABC", "0<AZdd1"}, {9, 8}, "dump 0 12 17 42 52 52 Remote", "0<AZdd1", "");
    row("dump 7 + 4", {"dABC0<A", "Zdd1"}, {9, 8}, "dump 0 12 17 42 52 52 Remote", "0<AZdd1", "");
    row("dump 1 + 3 + 3 + 4", {"d", "ABC", "0<A", "Zdd1"}, {9, 9, 9, 8}, "dump 0 12 17 42 52 52 Remote",
        "0<AZdd1", "");
    // However the network cuts a dump, it is applied once whole.
    row("dump 8 + 3", {"dABC0<AZ", "dd1"}, {9, 8}, "dump 0 12 17 42 52 52 Remote", "0<AZdd1", "");
    row("dump 9 + 2", {"dABC0<AZd", "d1"}, {9, 8}, "dump 0 12 17 42 52 52 Remote", "0<AZdd1", "");
    row("dump 10 + 1", {"dABC0<AZdd", "1"}, {9, 8}, "dump 0 12 17 42 52 52 Remote", "0<AZdd1", "");
    row("dump in pieces of 2", {"dA", "BC", "0<", "AZ", "dd", "1"}, {9, 9, 9, 9, 9, 8},
        "dump 0 12 17 42 52 52 Remote", "0<AZdd1", "");
    // Ten bytes of a dump wait for the eleventh. Eleven bytes followed by anything more, in the
    // same chunk or a later one, applies nothing and empties the buffer.
    row("10 characters kept", {"dABC0<AZdd"}, {9}, "", "", "dABC0<AZdd");
    row("dump 10 + 3", {"dABC0<AZdd", "1\r\n"}, {9, 10}, "", "", "");
    row("dump CR LF", {"dABC0<AZdd1\r\n"}, {10}, "", "", "");
    row("dump and X", {"dABC0<AZdd1X"}, {10}, "", "", "");
    row("12 characters", {"dABC0<AZdd11"}, {10}, "", "", "");
    row("d kept", {"d"}, {9}, "", "", "d");
    // An empty chunk leaves a partial dump waiting rather than dropping it.
    row("partial dump and an empty chunk", {"dABC", ""}, {9, 9}, "", "", "dABC");
    // describe prints anything but Remote as Local, so these rows show only that '2' and 'x' are
    // not taken for Remote.
    row("mode 0", {"dABC0000000"}, {8}, "dump 0 0 0 0 0 0 Local", "0000000", "");
    row("mode 2", {"dABC0000002"}, {8}, "dump 0 0 0 0 0 0 Local", "0000002", "");
    row("mode x", {"dABC000000x"}, {8}, "dump 0 0 0 0 0 0 Local", "000000x", "");
    // Bytes 2 to 4 are never looked at, even \xff, NUL and CR. The explicit length of 4 keeps the
    // NUL from ending the literal.
    row("characters 2 to 4 anything", {QByteArray("d\xff\x00\r", 4) + "dddddd1"}, {8},
        "dump 52 52 52 52 52 52 Remote", "dddddd1", "");
    // An out-of-range code leaves its position empty. '/' (47) and NUL fall below 48, 'e' (101)
    // gives 53 and \xff gives more. 'd' gives 52 and '0' gives 0.
    row("positions out of range", {QByteArray("dABC/e\xff", 7) + QByteArray("d0\x00", 3) + "1"}, {8},
        "dump - - - 52 0 - Remote", QByteArray("/e\xff", 3) + QByteArray("d0\x00", 3) + "1", "");

    // Anything else.
    row("empty chunk", {""}, {11}, "", "", "");
    row("CR LF", {"\r\n"}, {11}, "", "", "");
    row("unknown reply", {"hello"}, {11}, "", "", "");
    // Once a chunk starts a dump with 'd', later bytes are added to the buffer until eleven have
    // come.
    row("any characters grow a partial dump", {"dAB", "Z"}, {9, 9}, "", "", "dABZ");
}

void TestProtocol::assembly()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QList<int>, rows);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, buffer);
    QCOMPARE(chunks.size(), rows.size());

    std::string rxBuffer;
    Assembly assembly;
    QList<int> applied;
    for (const QByteArray &chunk : chunks) {
        // The buffer the call returns is what the next chunk is given, so rxBuffer is replaced
        // each time, not appended to.
        assembly = assembleReply(rxBuffer, chunk.toStdString());
        applied << assembly.row;
        rxBuffer = assembly.buffer;
    }
    QCOMPARE(applied, rows);
    // Only the last chunk's reply and shown text are checked. Earlier chunks are covered by their
    // entries in rows.
    QCOMPARE(describe(assembly.reply), reply);
    QCOMPARE(QByteArray::fromStdString(assembly.shown), shown);
    QCOMPARE(QByteArray::fromStdString(rxBuffer), buffer);
}

void TestProtocol::stream_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("found");   // the replies each chunk completes, "; " between
    QTest::addColumn<QByteArray>("kept");        // the start of a reply kept afterwards
    QTest::addColumn<QByteArray>("skipped");     // every byte that began no reply, in order

    auto row = [](const char *name, QByteArrayList chunks, QByteArrayList found, QByteArray kept,
                  QByteArray skipped) { QTest::newRow(name) << chunks << found << kept << skipped; };
    // The same eleven-byte dump as in assembly_data, described once for every row that expects it.
    const QByteArray dump = "dump 0 12 17 42 52 52 Remote";

    // Acknowledgements: wherever a reply may begin, whatever comes with them.
    row("X", {"X"}, {"ack"}, "", "");
    row("X CR LF", {"X\r\n"}, {"ack"}, "", "\r\n");
    row("X with a mode report", {"Xs=1"}, {"ack; mode Remote"}, "", "");
    row("XX", {"XX"}, {"ack; ack"}, "", "");
    // A lower-case x begins no reply, so it is skipped.
    row("lower-case x", {"x"}, {""}, "", "x");
    // Bytes before a reply are skipped in order, and the reply after them still counts.
    row("stray bytes before X", {"ok\r\nX"}, {"ack"}, "", "ok\r\n");

    // Mode reports.
    row("s=0", {"s=0"}, {"mode Local"}, "", "");
    row("s = 1 in three chunks", {"s", "=", "1"}, {"", "", "mode Remote"}, "", "");
    row("s= kept", {"s="}, {""}, "s=", "");
    row("s=1 CR LF", {"s=1\r\n"}, {"mode Remote"}, "", "\r\n");
    row("s=1 then a dump joined", {"s=1dABC0<AZdd1"}, {"mode Remote; " + dump}, "", "");
    // A report broken at its second or third byte is skipped whole. The breaking byte is then read
    // again as a possible start, and here it begins nothing either.
    row("second character not =", {"sx1"}, {""}, "", "sx1");
    row("s=2", {"s=2"}, {""}, "", "s=2");
    row("upper-case S", {"S=1"}, {""}, "", "S=1");
    // The byte that ends a mode report is read again where a reply may begin.
    row("X breaks a kept report off", {"s=", "X"}, {"", "ack"}, "", "s=");
    // In "ss=0" the second 's' breaks the first report and then begins the next one, so only one
    // 's' is skipped.
    row("s then a whole report", {"ss=0"}, {"mode Local"}, "", "s");
    // The 'd' that breaks "s=" begins the dump, so only "s=" is skipped.
    row("s= then a dump", {"s=dABC0<AZdd1"}, {dump}, "", "s=");

    // State dumps, cut anywhere.
    row("dump", {"dABC0<AZdd1"}, {dump}, "", "");
    row("dump 9 + 2", {"dABC0<AZd", "d1"}, {"", dump}, "", "");
    row("dump 10 + 1", {"dABC0<AZdd", "1"}, {"", dump}, "", "");
    row("dump in pieces of 2", {"dA", "BC", "0<", "AZ", "dd", "1"}, {"", "", "", "", "", dump}, "", "");
    row("dump in pieces of 1", {"d", "A", "B", "C", "0", "<", "A", "Z", "d", "d", "1"},
        {"", "", "", "", "", "", "", "", "", "", dump}, "", "");
    row("10 characters kept", {"dABC0<AZdd"}, {""}, "dABC0<AZdd", "");
    row("dump CR LF", {"dABC0<AZdd1\r\n"}, {dump}, "", "\r\n");
    row("CR LF, then a dump", {"\r\n", "dABC0<AZdd1"}, {"", dump}, "", "\r\n");
    row("dump and X joined", {"dABC0<AZdd1X"}, {dump + "; ack"}, "", "");
    // After a whole dump, the next 'd' begins a new one, which is kept for the next chunk.
    row("dump and the start of the next", {"dABC0<AZdd1dAB"}, {dump}, "dAB", "");
    // In "d000<BHNT61X", the three bytes after 'd' are ignored. Then '<' is 12, 'B' (66) is 18,
    // 'H' is 24, 'N' is 30, 'T' is 36 and '6' (54) is 6, followed by '1' for Remote and the X. The
    // next chunks build "s=0" and leave the CR LF skipped.
    row("joined and split", {"d000<BHNT61X", "s", "=0\r\n"}, {"dump 12 18 24 30 36 6 Remote; ack", "", "mode Local"},
        "", "\r\n");
    // Within a dump every byte is the dump's: an "X" there is a position (code 88, position 40).
    row("X inside a dump", {"dABCX<AZdd1"}, {"dump 40 12 17 42 52 52 Remote"}, "", "");
    row("mode x", {"dABC000000x"}, {"dump 0 0 0 0 0 0 Local"}, "", "");
    row("positions out of range", {QByteArray("dABC/e\xff", 7) + QByteArray("d0\x00", 3) + "1"},
        {"dump - - - 52 0 - Remote"}, "", "");

    row("empty chunk", {""}, {""}, "", "");
}

void TestProtocol::stream()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, found);
    QFETCH(QByteArray, kept);
    QFETCH(QByteArray, skipped);
    // The table must give one found entry per chunk.
    QCOMPARE(chunks.size(), found.size());

    std::string carried;
    QByteArrayList foundEach;
    QByteArray skippedAll;
    for (const QByteArray &chunk : chunks) {
        // The view is built with the chunk's byte count, so NUL and \xff bytes inside a chunk
        // reach streamReplies whole.
        const StreamReplies read = streamReplies(carried, std::string_view(chunk.constData(), chunk.size()));
        QByteArrayList replies;
        for (const Reply &reply : read.replies)
            replies << describe(reply);
        foundEach << replies.join("; ");
        skippedAll += QByteArray::fromStdString(read.skipped);
        // Only kept is carried into the next call. Skipped bytes are gathered here and never fed
        // back.
        carried = read.kept;
    }
    QCOMPARE(foundEach, found);
    QCOMPARE(QByteArray::fromStdString(carried), kept);
    QCOMPARE(skippedAll, skipped);

    // The same bytes in one chunk find the same replies.
    const QByteArray whole = chunks.join();
    const StreamReplies once = streamReplies({}, std::string_view(whole.constData(), whole.size()));
    QByteArrayList replies;
    for (const Reply &reply : once.replies)
        replies << describe(reply);
    // Chunks that completed nothing leave empty entries. QByteArray compares empty and null as
    // equal, so removeAll drops them and both joins line up.
    found.removeAll(QByteArray());
    QCOMPARE(replies.join("; "), found.join("; "));
    QCOMPARE(QByteArray::fromStdString(once.kept), kept);
}

void TestProtocol::addressNames_data()
{
    QTest::addColumn<QByteArray>("showName");
    QTest::addColumn<QByteArray>("addressName");
    // A space becomes '_', while letters, digits, '-', '.' and '_' stay as they are.
    QTest::newRow("space") << QByteArray("Stage left") << QByteArray("Stage_left");
    QTest::newRow("kept as they are") << QByteArray("Mix-1.2_x") << QByteArray("Mix-1.2_x");
    // Each of / # * { } [ ] , ? becomes one '_', so the name keeps its length in characters.
    QTest::newRow("OSC's own characters") << QByteArray("a/b#c*d{e}[f],?") << QByteArray("a_b_c_d_e__f___");
    // A valid UTF-8 character of any length becomes one '_'. The two bytes of é give one, and the
    // two three-byte characters give two.
    QTest::newRow("two-byte character") << QByteArray("Caf\xC3\xA9") << QByteArray("Caf_");
    QTest::newRow("three-byte characters") << QByteArray("\xE6\x97\xA5\xE6\x9C\xAC") << QByteArray("__");
    QTest::newRow("four-byte character") << QByteArray("a\xF0\x9F\x8E\x9A" "b") << QByteArray("a_b");
    // A combining mark is a code point of its own, so e followed by U+0301 gives "e_".
    QTest::newRow("combining accent is a character") << QByteArray("e\xCC\x81") << QByteArray("e_");
    // Bytes that form no valid character become one '_' each. A three-byte lead with only one
    // continuation gives two, and the overlong, surrogate and above-range forms give one per byte.
    QTest::newRow("stray byte") << QByteArray("a\xFF" "b") << QByteArray("a_b");
    QTest::newRow("cut sequence byte by byte") << QByteArray("\xE6\x97" "a") << QByteArray("__a");
    QTest::newRow("overlong form byte by byte") << QByteArray("\xC0\x80") << QByteArray("__");
    QTest::newRow("surrogate byte by byte") << QByteArray("\xED\xA0\x80") << QByteArray("___");
    QTest::newRow("above U+10FFFF byte by byte") << QByteArray("\xF4\x90\x80\x80") << QByteArray("____");
    // Tab and DEL are replaced too.
    QTest::newRow("control characters") << QByteArray("a\tb\x7F") << QByteArray("a_b_");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestProtocol::addressNames()
{
    QFETCH(QByteArray, showName);
    QFETCH(QByteArray, addressName);
    // The view is built with the byte count, so the name is taken as raw bytes rather than up to a
    // NUL.
    const std::string_view name(showName.constData(), static_cast<std::size_t>(showName.size()));
    QCOMPARE(QByteArray::fromStdString(protocol::addressName(name)), addressName);
}

// QTEST_APPLESS_MAIN runs the slots with no application object, since these calls need no event
// loop.
QTEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
