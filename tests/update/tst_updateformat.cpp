// The update-file format on its own: digit pairs, lines, header and record lines, the record
// table a whole file leaves, and the frames the transfer makes of it.
#include "tests/support/updatefiles.h"
#include "update/format/calculate.h"
#include "update/format/fileimport.h"
#include "update/format/frames.h"
#include "update/format/headerline.h"
#include "update/format/linereader.h"
#include "update/format/recordline.h"

#include <QTest>

#include <memory>

using namespace updatefile;
using namespace updatefiles;

// QTest columns can only carry types the meta-type system knows, so each enum used as a column
// type is declared here, along with the other two that follow.
Q_DECLARE_METATYPE(RecordVerdict)
Q_DECLARE_METATYPE(ImportEnd)
Q_DECLARE_METATYPE(FrameFault)

namespace {

// Wraps the array's bytes without copying them, so embedded NULs and bytes above 0x7f reach the
// parser unchanged; the view is valid only while the array lives.
std::string_view view(const QByteArray &bytes) { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }

// Copies the parser's view back into an owning array so QCOMPARE can print it; the length comes
// from the view, so NUL bytes do not end it.
QByteArray bytesOf(std::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// Collects cells 1 to count of one record; cell 0 is left out because the tests check on their own
// that no parse writes it.
QList<int> cellsOf(const RecordTable &table, int record, int count)
{
    QList<int> cells;
    for (int cell = 1; cell <= count; ++cell)
        cells.append(table.updateImage[record][cell]);
    return cells;
}

// Reads each byte as unsigned, so 0xff gives 255 rather than -1, matching the non-negative cell
// values a parsed record holds.
QList<int> listOf(const QByteArray &bytes)
{
    QList<int> values;
    for (char byte : bytes)
        values.append(static_cast<unsigned char>(byte));
    return values;
}

// The table lives on the heap: with its two companions it is far too big for a stack frame
// that QTest may already have filled.
std::unique_ptr<RecordTable> freshTable() { return std::make_unique<RecordTable>(); }

} // namespace

// Each slot pair tests one layer: text to numbers, bytes to lines, header and record lines, whole
// files into a RecordTable, and tables back to frames.
class TestUpdateFormat : public QObject
{
    Q_OBJECT

private slots:
    void calculate_data();
    void calculate();
    void lines_data();
    void lines();
    void headerLines_data();
    void headerLines();
    void recordLines_data();
    void recordLines();
    void recordLineLimits();
    void wholeFile_data();
    void wholeFile();
    void wholeFileLeavesRecordsAndHeader();
    void secondImportOverwritesRecordForRecord();
    void decisiveBytesDecideEveryFile_data();
    void decisiveBytesDecideEveryFile();
    void frames_data();
    void frames();
    void transferBytesInTableOrder();
    void firstUnsendableRecordOnlyAmongThoseSent();
};

// The rows show how Calculate works: it takes the first and last character of its text, maps each
// as its code minus 48, less 7 more when the character lies above '9', and returns high * 16 +
// low. For "0a" that is 0 * 16 + (97 - 48 - 7) = 42; for two NULs it is -48 * 16 - 48 = -816.
void TestUpdateFormat::calculate_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<int>("value");
    QTest::newRow("00") << QByteArray("00") << 0;
    QTest::newRow("09") << QByteArray("09") << 9;
    QTest::newRow("0A") << QByteArray("0A") << 10;
    QTest::newRow("A0") << QByteArray("A0") << 160;
    QTest::newRow("7F") << QByteArray("7F") << 127;
    QTest::newRow("FF") << QByteArray("FF") << 255;
    QTest::newRow("lower-case a is 42") << QByteArray("0a") << 42;
    QTest::newRow("lower-case f is 47") << QByteArray("0f") << 47;
    QTest::newRow("lower-case pair") << QByteArray("ab") << 42 * 16 + 43;
    QTest::newRow("colon is 3") << QByteArray("0:") << 3;
    QTest::newRow("G is 16") << QByteArray("0G") << 16;
    QTest::newRow("slash is -1") << QByteArray("0/") << -1;
    QTest::newRow("slash high") << QByteArray("/0") << -16;
    QTest::newRow("at sign decodes like 9") << QByteArray("@@") << 153;
    QTest::newRow("one character is both digits") << QByteArray("F") << 255;
    QTest::newRow("colon alone") << QByteArray(":") << 51;
    QTest::newRow("lowest, NUL NUL") << QByteArray(2, '\0') << -816;
    QTest::newRow("highest, 255 255") << QByteArray(2, '\xff') << 3400;
    QTest::newRow("longer text: first and last") << QByteArray("1xy2") << 0x12;
}

void TestUpdateFormat::calculate()
{
    QFETCH(QByteArray, number);
    QFETCH(int, value);
    // The int cast lets rows with values outside 0..255 compare exactly, whatever type Calculate
    // returns.
    QCOMPARE(int(Calculate(view(number))), value);
}

// The rows show that only CR ends a line. An LF right after a CR is dropped with it, but only one,
// and a lone LF stays in the line's text. A final CR adds no empty line after it.
void TestUpdateFormat::lines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::newRow("empty file") << QByteArray() << QByteArrayList{};
    QTest::newRow("no line end") << QByteArray("AB") << QByteArrayList{"AB"};
    QTest::newRow("CR LF") << QByteArray("AB\r\nCD\r\n") << QByteArrayList{"AB", "CD"};
    QTest::newRow("lone CR") << QByteArray("AB\rCD\r") << QByteArrayList{"AB", "CD"};
    QTest::newRow("lone LF is a character") << QByteArray("AB\nCD\n") << QByteArrayList{"AB\nCD\n"};
    QTest::newRow("LF CR") << QByteArray("AB\n\rCD") << QByteArrayList{"AB\n", "CD"};
    // The second CR ends an empty line, and the LF after it goes with that CR, so "CD" stands
    // alone.
    QTest::newRow("CR CR LF") << QByteArray("AB\r\r\nCD") << QByteArrayList{"AB", "", "CD"};
    QTest::newRow("empty line at the end") << QByteArray("AB\r\n\r\n") << QByteArrayList{"AB", ""};
    QTest::newRow("CR alone") << QByteArray("\r") << QByteArrayList{""};
    QTest::newRow("CR LF LF") << QByteArray("AB\r\n\nCD") << QByteArrayList{"AB", "\nCD"};
    QTest::newRow("every other byte value")
        << QByteArray("\0\x01\xff\x80\x1a\r\n\t\x7f", 9) << QByteArrayList{QByteArray("\0\x01\xff\x80\x1a", 5), "\t\x7f"};
}

void TestUpdateFormat::lines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, lines);
    LineReader reader(view(bytes));
    QByteArrayList read;
    while (!reader.atEnd())
        read.append(bytesOf(reader.readLine()));
    QCOMPARE(read, lines);
}

// A header is valid only at exactly 26 bytes and starting with upper-case "VEK". It replaces the
// stored header only when it also begins with "VEK Systems Vexlo2 ", space included. Whatever
// follows that prefix is not examined.
void TestUpdateFormat::headerLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("replaces");
    QTest::newRow("source header") << SourceHeader << true << true;
    QTest::newRow("25 characters") << SourceHeader.left(25) << false << false;
    QTest::newRow("27 characters") << SourceHeader + "0" << false << false;
    QTest::newRow("lower-case vek") << QByteArray("vek Systems Vexlo2 v1.0.00") << false << false;
    QTest::newRow("VEK, another source") << QByteArray("VEK update for site 42 ..") + "." << true << false;
    QTest::newRow("20th character no space") << QByteArray("VEK Systems Vexlo2_v1.0.00") << true << false;
    QTest::newRow("source case differs") << QByteArray("VEK Systems VEXLO2 v1.0.00") << true << false;
    QTest::newRow("any bytes after the source")
        << QByteArray("VEK Systems Vexlo2 \0\xff\r\n\x80\x01\x02", 26) << true << true;
    QTest::newRow("empty") << QByteArray() << false << false;
    QTest::newRow("26 characters, no VEK") << QByteArray(26, 'V') << false << false;
}

void TestUpdateFormat::headerLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QFETCH(bool, replaces);
    const HeaderVerdict verdict = testHeaderLine(view(line));
    QCOMPARE(verdict.valid, valid);
    QCOMPARE(verdict.replacesHeaderLine, replaces);
}

// Rows pin down record parsing. The last two characters are the checksum pair, the pairs between
// the colon and it become cells 1 onwards, and a lone odd character left over is skipped. The
// expected checksum is 256 minus a running sum that is reduced by 256 at each step where it passes
// 255. Worked example: 2 + 0 + 16 + 0 + 171 = 189, plus 205 is 394, reduced to 138, and 256 - 138
// = 118, which is 0x76.
void TestUpdateFormat::recordLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<RecordVerdict>("verdict");
    QTest::addColumn<int>("expectedChecksum");
    QTest::addColumn<QList<int>>("cells"); // cells 1 onwards as the line left them

    const QByteArray bytes26 = countingBytes(26, 0x50);
    const QByteArray bytes27 = countingBytes(27, 0x50);
    QTest::newRow("worked example") << QByteArray(":02001000ABCD76") << RecordVerdict::Accepted << 0
                                    << QList<int>{2, 0, 16, 0, 171, 205};
    QTest::newRow("wrong checksum") << QByteArray(":02001000ABCD77") << RecordVerdict::Rejected << 118
                                    << QList<int>{2, 0, 16, 0, 171, 205};
    // The sum reduces to 0, so 256 is expected; the next row shows a checksum pair of 00 still
    // matches it.
    QTest::newRow("bytes sum to 256, checksum not 00")
        << QByteArray(":0100FF01") << RecordVerdict::Rejected << 256 << QList<int>{1, 0, 255};
    QTest::newRow("bytes sum to 256, checksum 00") << QByteArray(":0100FF00") << RecordVerdict::Accepted << 0
                                                   << QList<int>{1, 0, 255};
    // With nothing after the colon there is no cell and the checksum pair reads as 51, which fails
    // against the expected 256.
    QTest::newRow("colon alone") << QByteArray(":") << RecordVerdict::Rejected << 256 << QList<int>{};
    QTest::newRow("3 characters, 00") << QByteArray(":00") << RecordVerdict::Accepted << 0 << QList<int>{};
    QTest::newRow("4 characters, 00") << QByteArray(":X00") << RecordVerdict::Accepted << 0 << QList<int>{};
    QTest::newRow("4 characters, 01") << QByteArray(":001") << RecordVerdict::Rejected << 256 << QList<int>{};
    // The pair 01 becomes cell 1, 00 is the checksum; sum 1 gives 255, so 00 is refused.
    QTest::newRow("5 characters: one byte") << QByteArray(":0100") << RecordVerdict::Rejected << 255
                                            << QList<int>{1};
    QTest::newRow("odd one out before the checksum")
        << QByteArray(":02001000ABCDZ76") << RecordVerdict::Accepted << 0 << QList<int>{2, 0, 16, 0, 171, 205};
    QTest::newRow("end-of-file record") << QByteArray(":00000001FF") << RecordVerdict::Accepted << 0
                                        << QList<int>{0, 0, 0, 1};
    // 42*16+43, 44*16+45; the sum runs 18, 733-256, 1226-256, so 256 - 970.
    QTest::newRow("lower-case digits") << QByteArray(":02001000abcd76") << RecordVerdict::Rejected << -714
                                       << QList<int>{2, 0, 16, 0, 715, 749};
    // 1207 is taken down by 256 once only, to 951: the checksum pair must decode to -695.
    QTest::newRow("one subtraction only") << QByteArray(":~~\x04" "9") << RecordVerdict::Accepted << 0
                                          << QList<int>{1207};
    // No reduction happens below zero: -16 + -544 = -560, and 256 + 560 = 816.
    QTest::newRow("negative cells") << QByteArray(":/0\x10\x10" "00") << RecordVerdict::Rejected << 816
                                    << QList<int>{-16, -544};
    QTest::newRow("26 bytes") << recordLine(bytes26) << RecordVerdict::Accepted << 0 << listOf(bytes26);
    QTest::newRow("26 bytes and an odd one out")
        << recordLine(bytes26).insert(53, 'Z') << RecordVerdict::Accepted << 0 << listOf(bytes26);
    // Over the limit the line still stores its first 26 cells, yet the record count does not
    // advance.
    QTest::newRow("27 bytes: first 26 kept") << recordLine(bytes27) << RecordVerdict::OverLimit << 0
                                             << listOf(bytes26);
    QTest::newRow("empty line") << QByteArray() << RecordVerdict::NotARecord << 0 << QList<int>{};
    QTest::newRow("no colon") << QByteArray("02001000ABCD76") << RecordVerdict::NotARecord << 0 << QList<int>{};
    QTest::newRow("semicolon") << QByteArray(";02001000ABCD76") << RecordVerdict::NotARecord << 0 << QList<int>{};
}

void TestUpdateFormat::recordLines()
{
    QFETCH(QByteArray, line);
    QFETCH(RecordVerdict, verdict);
    QFETCH(int, expectedChecksum);
    QFETCH(QList<int>, cells);

    // A count of 5 puts the parse in record 5, so records 4 and 6 must stay all zero. Only an
    // accepted line moves the count on, to 6.
    auto table = freshTable();
    table->recordCount = 5;
    const RecordLineResult result = testRecordLine(view(line), *table, 77);
    QCOMPARE(result.verdict, verdict);
    // The expected checksum is checked only for rejected lines, since the other verdicts leave it
    // 0 in every row.
    if (verdict == RecordVerdict::Rejected)
        QCOMPARE(result.expectedChecksum, expectedChecksum);
    QCOMPARE(int(table->recordCount), verdict == RecordVerdict::Accepted ? 6 : 5);

    // The bytes are stored in record 5, and no cell beyond them is touched.
    QCOMPARE(cellsOf(*table, 5, int(cells.size())), cells);
    QCOMPARE(cellsOf(*table, 5, 26).mid(cells.size()), QList<int>(26 - cells.size(), 0));
    QCOMPARE(cellsOf(*table, 4, 26), QList<int>(26, 0));
    QCOMPARE(cellsOf(*table, 6, 26), QList<int>(26, 0));
    QCOMPARE(table->updateImage[5][0], 0);
    // Every verdict except NotARecord records in the origins how many cells the line filled and
    // the file line given here (77), even when the line is refused.
    if (verdict != RecordVerdict::NotARecord) {
        QCOMPARE(int(table->origins[5].carriedBytes), int(cells.size()));
        QCOMPARE(table->origins[5].fileLine, 77);
    }
}

void TestUpdateFormat::recordLineLimits()
{
    auto table = freshTable();
    // Counts start at 1, so a count equal to MaxRecordLines means record MaxRecordLines is still
    // free and the line goes into record 8192.
    table->recordCount = MaxRecordLines;
    QCOMPARE(testRecordLine(":0100AA55", *table, 8193).verdict, RecordVerdict::Accepted);
    QCOMPARE(int(table->recordCount), 8193);
    QCOMPARE(table->updateImage[8192][3], 0xAA);

    // Beyond the 8192nd record line even a line without bytes is over the limit...
    QCOMPARE(testRecordLine(":00", *table, 8194).verdict, RecordVerdict::OverLimit);
    QCOMPARE(int(table->recordCount), 8193);
    // ...but a line without the colon is still told as such.
    QCOMPARE(testRecordLine("", *table, 8194).verdict, RecordVerdict::NotARecord);
}

void TestUpdateFormat::wholeFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<ImportEnd>("end");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("recordLine");
    QTest::addColumn<int>("expectedChecksum");
    QTest::addColumn<int>("recordCount");

    const QByteArray one = dataRecord(0x10, "\xab\xcd");
    const QByteArray two = dataRecord(0x20, "\x01\x02\x03");
    const QByteArray other = "VEK another source 1.0.00";
    // A fresh import starts the count at 1, so even a file with no records leaves 1.
    QTest::newRow("empty file") << QByteArray() << ImportEnd::NoHeaderLine << QByteArray() << 0 << 0 << 1;
    QTest::newRow("header alone, CR LF") << SourceHeader + "\r\n" << ImportEnd::Imported << SourceHeader << 0 << 0
                                         << 1;
    QTest::newRow("header alone, no line end") << SourceHeader << ImportEnd::Imported << SourceHeader << 0 << 0 << 1;
    QTest::newRow("header alone, lone CR") << SourceHeader + "\r" << ImportEnd::Imported << SourceHeader << 0 << 0
                                           << 1;
    QTest::newRow("two records") << updateFile(SourceHeader, {one, two}) << ImportEnd::Imported << SourceHeader
                                 << 0 << 0 << 3;
    QTest::newRow("two records, lone CR") << updateFile(SourceHeader, {one, two}, "\r") << ImportEnd::Imported
                                          << SourceHeader << 0 << 0 << 3;
    QTest::newRow("last line without line end") << updateFile(SourceHeader, {one}) + two << ImportEnd::Imported
                                                << SourceHeader << 0 << 0 << 3;
    QTest::newRow("another valid source") << updateFile(other + "x", {one}) << ImportEnd::Imported << other + "x"
                                          << 0 << 0 << 2;
    // A refused header stops the import before any record line, leaving the count at 1.
    QTest::newRow("header of 25") << updateFile(SourceHeader.left(25), {one}) << ImportEnd::HeaderRefused
                                  << SourceHeader.left(25) << 0 << 0 << 1;
    QTest::newRow("header of 27") << updateFile(SourceHeader + " ", {one}) << ImportEnd::HeaderRefused
                                  << SourceHeader + " " << 0 << 0 << 1;
    QTest::newRow("header in lower case") << updateFile(SourceHeader.toLower(), {one}) << ImportEnd::HeaderRefused
                                          << SourceHeader.toLower() << 0 << 0 << 1;
    // With LF-only ends the whole file is one line, far longer than 26, so the header is refused
    // and reported as that entire line.
    QTest::newRow("LF-only line ends: one line") << updateFile(SourceHeader, {one}, "\n")
                                                 << ImportEnd::HeaderRefused
                                                 << updateFile(SourceHeader, {one}, "\n") << 0 << 0 << 1;
    // The LF is part of the line, so 25 characters plus LF make 26 and the header is valid. It
    // still starts with "VEK", though not with the replacing prefix.
    QTest::newRow("LF-only, header alone is still one valid line")
        << SourceHeader.left(25) + "\n" << ImportEnd::Imported << SourceHeader.left(25) + "\n" << 0 << 0 << 1;
    QTest::newRow("empty line after the records") << updateFile(SourceHeader, {one, two, ""})
                                                  << ImportEnd::NotARecordLine << SourceHeader << 3 << 0 << 3;
    QTest::newRow("second line without colon") << updateFile(SourceHeader, {one, two.mid(1)})
                                               << ImportEnd::NotARecordLine << SourceHeader << 2 << 0 << 2;
    QTest::newRow("checksum wrong on line 2") << updateFile(SourceHeader, {one, ":0100FF01", two})
                                              << ImportEnd::ChecksumRejected << SourceHeader << 2 << 256 << 2;
    QTest::newRow("27 bytes on line 1") << updateFile(SourceHeader, {recordLine(countingBytes(27)), one})
                                        << ImportEnd::OverLimit << SourceHeader << 1 << 0 << 1;
}

void TestUpdateFormat::wholeFile()
{
    QFETCH(QByteArray, file);
    QFETCH(ImportEnd, end);
    QFETCH(QByteArray, header);
    QFETCH(int, recordLine);
    QFETCH(int, expectedChecksum);
    QFETCH(int, recordCount);

    auto table = freshTable();
    const ImportOutcome outcome = importFile(view(file), *table);
    QCOMPARE(outcome.end, end);
    QCOMPARE(bytesOf(outcome.headerLine), header);
    QCOMPARE(outcome.recordLine, recordLine);
    QCOMPARE(outcome.expectedChecksum, expectedChecksum);
    QCOMPARE(int(table->recordCount), recordCount);
    // The stored header changes only when the header was accepted and carries the replacing
    // prefix; otherwise the fresh table's zero bytes remain.
    const bool replaced = outcome.end != ImportEnd::HeaderRefused && header.startsWith("VEK Systems Vexlo2 ");
    QCOMPARE(QByteArray(table->headerLine.data(), HeaderLength), replaced ? header : QByteArray(HeaderLength, '\0'));
}

void TestUpdateFormat::wholeFileLeavesRecordsAndHeader()
{
    auto table = freshTable();
    const QByteArray file = updateFile(SourceHeader, {":02001000ABCD76", ":00000001FF"});
    QCOMPARE(importFile(view(file), *table).end, ImportEnd::Imported);
    QCOMPARE(cellsOf(*table, 1, 6), (QList<int>{2, 0, 16, 0, 171, 205}));
    QCOMPARE(cellsOf(*table, 2, 4), (QList<int>{0, 0, 0, 1}));
    QCOMPARE(table->origins[1].fileLine, 2);
    QCOMPARE(table->origins[2].fileLine, 3);
    QCOMPARE(int(table->origins[2].carriedBytes), 4);

    // A valid header from another source is accepted and leaves the header line as it was.
    const QByteArray other = updateFile("VEK update, other source..", {":0100AA55"});
    QCOMPARE(importFile(view(other), *table).end, ImportEnd::Imported);
    QCOMPARE(QByteArray(table->headerLine.data(), HeaderLength), SourceHeader);
    QCOMPARE(cellsOf(*table, 1, 6), (QList<int>{1, 0, 0xAA, 0, 171, 205}));
    QCOMPARE(int(table->recordCount), 2);

    // 8192 record lines are imported; the 8193rd is over the limit after they are stored.
    QCOMPARE(importFile(view(updateFileOf(MaxRecordLines)), *table).end, ImportEnd::Imported);
    QCOMPARE(int(table->recordCount), 8193);
    QCOMPARE(cellsOf(*table, 8192, 7), (QList<int>{16, 0, 0, 0, 0, 1, 2}));
    // The over-limit file's first 8192 records were still written, as cell 1 of record 8192 moving
    // from 16 to 2 shows, while the count stays 8193.
    const ImportOutcome over = importFile(view(updateFileOf(MaxRecordLines + 1, 2)), *table);
    QCOMPARE(over.end, ImportEnd::OverLimit);
    QCOMPARE(over.recordLine, 8193);
    QCOMPARE(int(table->recordCount), 8193);
    QCOMPARE(cellsOf(*table, 8192, 7), (QList<int>{2, 0, 0, 0, 0, 1, 2}));
}

void TestUpdateFormat::secondImportOverwritesRecordForRecord()
{
    auto table = freshTable();
    // The first file leaves three records; the shorter second file then overwrites only as many
    // cells as each new line carries.
    QCOMPARE(importFile(view(updateFileOf(3, 16)), *table).end, ImportEnd::Imported);
    const QByteArray shorter = updateFile(SourceHeader, {dataRecord(0x100, "\x11"), ":00"});
    QCOMPARE(importFile(view(shorter), *table).end, ImportEnd::Imported);
    QCOMPARE(int(table->recordCount), 3);
    // Record 1: the new line's five bytes, then what the first file left in cells 6 onwards.
    QCOMPARE(cellsOf(*table, 1, 7), (QList<int>{1, 1, 0, 0, 0x11, 2, 3}));
    QCOMPARE(int(table->origins[1].carriedBytes), 5);
    // Record 2: a line without bytes writes no cell.
    QCOMPARE(cellsOf(*table, 2, 4), (QList<int>{16, 0, 32, 0}));
    QCOMPARE(int(table->origins[2].carriedBytes), 0);
    // Record 3 lies beyond the new file and keeps the first file's line.
    QCOMPARE(cellsOf(*table, 3, 4), (QList<int>{16, 0, 48, 0}));
}

// Each row is built well past DecisiveBytes, or, for the rows from most onwards, reaches or
// crosses it, to show the import decides everything within that prefix.
void TestUpdateFormat::decisiveBytesDecideEveryFile_data()
{
    QTest::addColumn<QByteArray>("file");
    const qsizetype big = qsizetype(DecisiveBytes) * 3;
    QTest::newRow("huge header line") << QByteArray(big, 'V');
    QTest::newRow("huge valid-looking header") << SourceHeader + QByteArray(big, ' ');
    QTest::newRow("huge record line") << SourceHeader + "\r\n:" + QByteArray(big, '0');
    QTest::newRow("huge line without colon") << SourceHeader + "\r\n" + QByteArray(big, '0');

    // The longest lines that are accepted, as many as are allowed, then more of them.
    QByteArray longest = recordLine(countingBytes(26)).insert(53, 'Z') + "\r\n";
    QByteArray most = SourceHeader + "\r\n";
    for (int i = 0; i < MaxRecordLines; ++i)
        most += longest;
    // The full set of longest accepted lines must fit inside the prefix, or the rows after it
    // would prove nothing.
    QVERIFY(most.size() < qsizetype(DecisiveBytes));
    QTest::newRow("8192 longest lines, more lines") << most + longest.repeated(20000);
    QTest::newRow("8192 longest lines, an empty one") << most + "\r\n" + QByteArray(big, ':');
    QTest::newRow("8192 longest lines, a huge one") << most + QByteArray(big, ':');
    // Padding places the CR on the last byte of the prefix, so its LF and the following line fall
    // outside it.
    QTest::newRow("CR at the edge") << most + QByteArray(qsizetype(DecisiveBytes) - most.size() - 1, 'x') + "\r\n:00";
}

void TestUpdateFormat::decisiveBytesDecideEveryFile()
{
    QFETCH(QByteArray, file);
    auto whole = freshTable();
    auto prefix = freshTable();
    const ImportOutcome wholeOutcome = importFile(view(file), *whole);
    // The same file cut to DecisiveBytes must give the same end, line, checksum, records and
    // stored header. Only the reported header text may be shorter, as a prefix of the whole one.
    const ImportOutcome prefixOutcome = importFile(view(file).substr(0, DecisiveBytes), *prefix);
    QCOMPARE(prefixOutcome.end, wholeOutcome.end);
    QCOMPARE(prefixOutcome.recordLine, wholeOutcome.recordLine);
    QCOMPARE(prefixOutcome.expectedChecksum, wholeOutcome.expectedChecksum);
    QVERIFY(bytesOf(wholeOutcome.headerLine).startsWith(bytesOf(prefixOutcome.headerLine)));
    QCOMPARE(prefix->recordCount, whole->recordCount);
    QVERIFY(prefix->updateImage == whole->updateImage);
    QVERIFY(prefix->headerLine == whole->headerLine);
}

// The rows show framing. Cell 1 is the count byte and must lie in 0..22, and the first count + 4
// cells must all have been carried by the line and lie in 0..255. The count range is checked
// before the cells, and the first bad cell's index is reported. For example, with count 0x01 the
// frame is 5 cells, which is 0x0100200011, and spaces pad it to 26.
void TestUpdateFormat::frames_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<FrameFault>("fault");
    QTest::addColumn<int>("cell");         // for CellNotAByte: the first cell that is not a byte
    QTest::addColumn<QByteArray>("frame"); // when sendable: the frame's bytes without the spaces

    QTest::newRow("worked example") << QByteArray(":02001000ABCD76") << FrameFault::None << 0
                                    << QByteArray::fromHex("02001000ABCD");
    QTest::newRow("end-of-file record") << QByteArray(":00000001FF") << FrameFault::None << 0
                                        << QByteArray::fromHex("00000001");
    QTest::newRow("22 data bytes: no spaces") << recordLine(QByteArray(1, 22) + countingBytes(26, 0xe0).mid(1))
                                              << FrameFault::None << 0
                                              << QByteArray(1, 22) + countingBytes(26, 0xe0).mid(1);
    QTest::newRow("line carries more than the count byte says")
        << recordLine(QByteArray::fromHex("0100200011223344")) << FrameFault::None << 0
        << QByteArray::fromHex("0100200011");
    QTest::newRow("cells not sent may hold anything")
        << QByteArray(":00000000zz00") << FrameFault::None << 0 << QByteArray::fromHex("00000000");
    // 23 + 4 = 27 cells would exceed the 26 a frame and a record hold.
    QTest::newRow("count byte 23") << recordLine(QByteArray(1, 23) + countingBytes(26).mid(1))
                                   << FrameFault::CountOutOfRange << 0 << QByteArray();
    QTest::newRow("count byte FF") << recordLine(QByteArray::fromHex("FF000000")) << FrameFault::CountOutOfRange << 0
                                   << QByteArray();
    QTest::newRow("count promises more than the line carried")
        << recordLine(QByteArray::fromHex("0400000011")) << FrameFault::CountBeyondLine << 0 << QByteArray();
    // A line with no cells carried zero bytes, fewer than the 4 even a count of 0 needs.
    QTest::newRow("line without bytes") << QByteArray(":00") << FrameFault::CountBeyondLine << 0 << QByteArray();
    QTest::newRow("lower-case data cell") << QByteArray(":01002000ab00") << FrameFault::CellNotAByte << 5
                                          << QByteArray();
    QTest::newRow("negative data cell") << QByteArray(":01002000/000") << FrameFault::CellNotAByte << 5
                                        << QByteArray();
    // The pair G0 decodes to 16 * 16 + 0 = 256, one past a byte, in cell 3.
    QTest::newRow("address cell beyond a byte") << QByteArray(":0000G0000000") << FrameFault::CellNotAByte << 3
                                                << QByteArray();
    QTest::newRow("negative count byte") << QByteArray(":/0000000") << FrameFault::CountOutOfRange << 0
                                         << QByteArray();
}

void TestUpdateFormat::frames()
{
    QFETCH(QByteArray, line);
    QFETCH(FrameFault, fault);
    QFETCH(int, cell);
    QFETCH(QByteArray, frame);
    const bool sendable = fault == FrameFault::None;

    // An earlier import leaves full records behind, whose cells must never be sent again.
    auto table = freshTable();
    // Resetting the count to 1 makes the test line overwrite record 1 on top of full 26-cell
    // leftovers. Frames are therefore shown to rely on the carried-byte count, not on what the
    // cells happen to hold.
    QCOMPARE(importFile(view(updateFileOf(1, 22)), *table).end, ImportEnd::Imported);
    table->recordCount = 1;
    // The frame does not depend on the checksum, so rejected lines serve too.
    testRecordLine(view(line), *table, 2);
    // canFrame must agree with checkFrame reporting no fault, for every row.
    QCOMPARE(canFrame(*table, 1), sendable);
    const FrameCheck check = checkFrame(*table, 1);
    QCOMPARE(check.fault, fault);
    QCOMPARE(check.cell, cell);
    if (sendable) {
        const QByteArray sent = bytesOf(recordFrame(*table, 1));
        QCOMPARE(sent.size(), qsizetype(FrameLength));
        QCOMPARE(sent, frame + QByteArray(26 - frame.size(), ' '));
    }
}

void TestUpdateFormat::transferBytesInTableOrder()
{
    auto table = freshTable();
    // With no records only the header area goes out, and a fresh table's header is 26 zero bytes.
    QCOMPARE(bytesOf(transferBytes(*table)), QByteArray(26, '\0'));
    // Records go out in file order whatever their addresses.
    const QByteArray file = updateFile(SourceHeader, {dataRecord(0x300, "\x03"), dataRecord(0x100, "\x01"), ":00000001FF"});
    QCOMPARE(importFile(view(file), *table).end, ImportEnd::Imported);
    QVERIFY(!firstUnsendableRecord(*table));
    // Each frame is count + 4 cells padded with spaces: 5 cells plus 21 spaces, and 4 cells plus
    // 22 spaces.
    const QByteArray expected = SourceHeader + QByteArray::fromHex("0103000003") + QByteArray(21, ' ')
                                + QByteArray::fromHex("0101000001") + QByteArray(21, ' ')
                                + QByteArray::fromHex("00000001") + QByteArray(22, ' ');
    QCOMPARE(bytesOf(transferBytes(*table)), expected);

    QCOMPARE(importFile(view(updateFileOf(MaxRecordLines)), *table).end, ImportEnd::Imported);
    const QByteArray most = bytesOf(transferBytes(*table));
    // One header plus 8192 frames of 26 bytes each; the last frame starts after 26 * 8192 bytes.
    QCOMPARE(most.size(), 26 * 8193);
    QCOMPARE(most.mid(26 * 8192, 6), QByteArray::fromHex("100000000001"));
}

void TestUpdateFormat::firstUnsendableRecordOnlyAmongThoseSent()
{
    auto table = freshTable();
    // The line ":17" has no cells and checksum pair 23, so it is rejected as the third record
    // line. That leaves two accepted records, but the rejected line's cells and origin still sit
    // in record 3.
    const QByteArray file = updateFile(SourceHeader, {dataRecord(0x10, "\x01"), dataRecord(0x20, "\x02"), ":17", ":00"});
    const ImportOutcome outcome = importFile(view(file), *table);
    QCOMPARE(outcome.end, ImportEnd::ChecksumRejected);
    QCOMPARE(int(table->recordCount), 3);
    // Record 3 holds a refused line but is not among those a transfer would send.
    QVERIFY(!firstUnsendableRecord(*table));
    // Raising the count brings record 3 into range, where its zero carried bytes make it
    // unsendable.
    table->recordCount = 4;
    QCOMPARE(firstUnsendableRecord(*table), std::optional<int>(3));
    QCOMPARE(table->origins[3].fileLine, 4);
}

QTEST_APPLESS_MAIN(TestUpdateFormat)
#include "tst_updateformat.moc"
