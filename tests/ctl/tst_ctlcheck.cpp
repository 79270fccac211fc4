// One verdict on every update file: the same files through the real window's import and Send
// and through klv640ctl check and send, which must agree on whether the file can be sent and
// tell where a refused file goes wrong.
#include "app/controllerwindow.h"
#include "tests/ctl/ctlrun.h"
#include "tests/support/fakeunit.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/updatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace updatefiles;

namespace {

// The caption Label1 shows after a successful import; windowVerdict also uses it as the import's
// word when no message was raised.
const QString Imported = QStringLiteral("Update imported ok");
// Where the window sends the files it imported.
const QHostAddress UnitAddress(QStringLiteral("127.0.0.66"));

// What the window makes of a file: its import's word, and for an imported file its Send's.
struct WindowVerdict
{
    // True only when Label1 reads Imported after the Import click.
    bool imported = false;
    QString importSays; // the message, the caption "Update imported ok", or nothing
    // True only when Label3 reads "Sending Data" after the Send click.
    bool sent = false;
    QString sendSays;   // the message when the Send refuses
};

// ReadFails: a plain file that opens, but reading it from its start fails.
enum class Kind { File, Missing, Hidden, Folder, Unreadable, ReadFails };

QByteArray records(int count)
{
    QByteArrayList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(dataRecord(static_cast<quint16>(0x100 + i), "\x99"));
    return updateFile(SourceHeader, lines);
}

// Records whose count byte says 1 data byte where the line carries 4, each at an address of its own.
QByteArrayList countMismatches(int count)
{
    // Bytes per record: count 01, address i then 00, type 00, data 01 02 03 04, so the records sit
    // 256 addresses apart, from 0x0000 upward.
    QByteArrayList lines;
    for (int i = 0; i < count; ++i)
        lines.append(recordLine(QByteArray::fromHex("01") + char(i) + QByteArray::fromHex("000001020304")));
    return lines;
}

} // namespace

// Needed for Kind to serve as a QTest column and in QFETCH.
Q_DECLARE_METATYPE(Kind)

class TestCtlCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameVerdict_data();
    void sameVerdict();
    void sameVerdictOnCollectedFiles_data();
    void sameVerdictOnCollectedFiles();
    void hintsWarningsAndSummary();
    void checksumRefusals_data();
    void checksumRefusals();
    void quietTellsOnlyARefusal();

private:
    // Makes a test input of the given kind and returns its path, or an empty string when it cannot
    // be made, which the caller's QVERIFY catches.
    QString path(Kind kind, const QByteArray &bytes);
    // Imports the file through the window and, when imported, sends it to a unit.
    static WindowVerdict windowVerdict(const QString &file);
    // Checks the file with klv640ctl and compares with the window; also that send agrees.
    static void sameAsTheWindow(const QString &file, QJsonObject &result);

    // Lives for the whole test case, so files made by one slot stay until the object is destroyed.
    QTemporaryDir m_dir;
    // Numbers every file made, so each call gets a new name in the shared folder.
    int m_files = 0;
};

void TestCtlCheck::initTestCase() { QVERIFY(m_dir.isValid()); }

QString TestCtlCheck::path(Kind kind, const QByteArray &bytes)
{
    // The fifth call for Kind::Hidden gives ".file5.vxu".
    const QString name = QStringLiteral("%1file%2.vxu").arg(kind == Kind::Hidden ? "." : "").arg(++m_files);
    const QString path = m_dir.filePath(name);
    // A missing file is a name that is never created.
    if (kind == Kind::Missing)
        return path;
    if (kind == Kind::ReadFails)
        return QStringLiteral("/proc/self/mem");
    if (kind == Kind::Folder)
        return QDir().mkdir(path) ? path : QString();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    file.close();
    // An empty permission set takes every read bit away.
    if (kind == Kind::Unreadable && !QFile::setPermissions(path, QFileDevice::Permissions()))
        return {};
    return path;
}

// Each row gives the verdict klv640ctl's JSON must report, with the 1-based line and column of the
// refusal, or 0 and 0 when a file has no place to name.
void TestCtlCheck::sameVerdict_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    const QByteArray good = records(3);
    QTest::newRow("imported") << Kind::File << good << "imported" << 0 << 0;
    QTest::newRow("header alone") << Kind::File << SourceHeader + "\r\n" << "imported" << 0 << 0;
    // chopped(2) removes the last CR LF.
    QTest::newRow("no final line end") << Kind::File << good.chopped(2) << "imported" << 0 << 0;
    QTest::newRow("lone CR line ends") << Kind::File << updateFile(SourceHeader, {dataRecord(1, "\x01")}, "\r")
                                       << "imported" << 0 << 0;
    QTest::newRow("other source") << Kind::File << updateFile("VEK other source..........", {dataRecord(1, "\x01")})
                                  << "imported" << 0 << 0;
    QTest::newRow("8192 records") << Kind::File << records(8192) << "imported" << 0 << 0;
    QTest::newRow("missing") << Kind::Missing << good << "no-such-name" << 0 << 0;
    QTest::newRow("hidden") << Kind::Hidden << good << "no-such-name" << 0 << 0;
    QTest::newRow("a folder") << Kind::Folder << good << "no-such-name" << 0 << 0;
    QTest::newRow("empty") << Kind::File << QByteArray() << "empty" << 1 << 1;
    // The column is one past the last character: a 25-character header is refused at 26, where its
    // 26th should be, and a 27-character one at its 27th.
    QTest::newRow("header of 25") << Kind::File << updateFile(SourceHeader.left(25), {}) << "header-refused" << 1 << 26;
    QTest::newRow("header of 27") << Kind::File << updateFile(SourceHeader + "x", {}) << "header-refused" << 1 << 27;
    QTest::newRow("header in lower case") << Kind::File << updateFile(SourceHeader.toLower(), {}) << "header-refused"
                                          << 1 << 1;
    QTest::newRow("header VEx") << Kind::File << updateFile("VEx" + SourceHeader.mid(3), {}) << "header-refused" << 1
                                << 3;
    QTest::newRow("LF-only line ends") << Kind::File << updateFile(SourceHeader, {dataRecord(1, "\x01")}, "\n")
                                       << "header-refused" << 1 << 27;
    // Ten megabytes of 'V' are refused at column 2, where the 'E' of "VEK" belongs.
    QTest::newRow("10 MB header") << Kind::File << QByteArray(10 << 20, 'V') + "\r\n" << "header-refused" << 1 << 2;
    QTest::newRow("line 3 without colon") << Kind::File << updateFile(SourceHeader, {dataRecord(1, "\x01"), "0100"})
                                          << "not-a-record-line" << 3 << 1;
    QTest::newRow("empty line at the end") << Kind::File << good + "\r\n" << "not-a-record-line" << 5 << 1;
    // Column 8 is the checksum pair: 01 + 00 + FF is 256, so 00 is wanted and 01 is found.
    QTest::newRow("checksum wrong") << Kind::File << updateFile(SourceHeader, {dataRecord(1, "\x01"), ":0100FF01"})
                                    << "checksum-rejected" << 3 << 8;
    // Lower-case digits are refused at the checksum pair, column 14, not at the first lower-case
    // digit.
    QTest::newRow("lower-case digits") << Kind::File << updateFile(SourceHeader, {":02001000abcd76"})
                                       << "checksum-rejected" << 2 << 14;
    QTest::newRow("colon alone") << Kind::File << updateFile(SourceHeader, {":"}) << "checksum-rejected" << 2 << 1;
    // The colon is column 1 and each byte pair takes two columns, so the 27th pair begins at
    // column 54.
    QTest::newRow("27 bytes") << Kind::File << updateFile(SourceHeader, {recordLine(countingBytes(27))})
                              << "over-limit" << 2 << 54;
    // mid(28) skips the 26-character header and its CR LF, so only the record lines lose their CR.
    QTest::newRow("records with LF ends") << Kind::File << SourceHeader + "\r\n" + updateFileOf(3).mid(28).replace("\r\n", "\n")
                                          << "over-limit" << 2 << 54;
    QTest::newRow("8193 records") << Kind::File << records(8193) << "over-limit" << 8194 << 1;
    // Imported, but a record cannot be sent as its line carried it.
    QTest::newRow("negative cell") << Kind::File
                                   << updateFile(SourceHeader, {dataRecord(0x10, "\x01"), ":01002000/0EF", ":00000001FF"})
                                   << "unsendable" << 3 << 10;
    // The count byte at column 2 asks for four data bytes where the line carries one.
    QTest::newRow("count beyond the line") << Kind::File
                                           << updateFile(SourceHeader, {recordLine(QByteArray::fromHex("0400300011"))})
                                           << "unsendable" << 2 << 2;
    QTest::newRow("count byte 23") << Kind::File << updateFile(SourceHeader, {recordLine(QByteArray(1, 23) + countingBytes(26).mid(1))})
                                   << "unsendable" << 2 << 2;
    // A line of only a count pair is refused at its colon.
    QTest::newRow("line without bytes") << Kind::File << updateFile(SourceHeader, {":00000001FF", ":00"})
                                        << "unsendable" << 3 << 1;
    QTest::newRow("no permission to read") << Kind::Unreadable << good << "unreadable" << 0 << 0;
    QTest::newRow("read fails") << Kind::ReadFails << QByteArray() << "unreadable" << 0 << 0;
}

void TestCtlCheck::sameVerdict()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, verdict);
    QFETCH(int, line);
    QFETCH(int, column);

    const QString file = path(kind, bytes);
    QVERIFY(!file.isEmpty());
    // A user who can read files whatever their permissions cannot produce this case.
    if (kind == Kind::Unreadable) {
        if (QFile probe(file); probe.open(QIODevice::ReadOnly))
            QSKIP("This user reads files whatever their permissions");
    }
    if (kind == Kind::ReadFails && !QFileInfo(file).isFile())
        QSKIP("No process memory file here");

    QJsonObject result;
    sameAsTheWindow(file, result);
    // A QVERIFY inside sameAsTheWindow only returns from that helper, so the test must stop here
    // itself.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(result[u"verdict"].toString(), verdict);
    QCOMPARE(result[u"line"].toInt(), line);
    QCOMPARE(result[u"column"].toInt(), column);

    // The text for people names the same place.
    const CtlRun text = runCtl({QStringLiteral("check"), file});
    const bool accepted = result[u"accepted"].toBool();
    QCOMPARE(text.exitCode, accepted ? 0 : 1);
    // A refusal with a place is told as "FILE:LINE:COLUMN: refused: "; one without a place only as
    // "FILE: refused: ".
    if (line > 0)
        QVERIFY2(text.standardOutput.contains(QStringLiteral("%1:%2:%3: refused: ").arg(file).arg(line).arg(column).toUtf8()),
                 text.standardOutput.constData());
    else if (accepted)
        QVERIFY(text.standardOutput.startsWith(file.toUtf8() + ": imported"));
    else
        QVERIFY(text.standardOutput.startsWith(file.toUtf8() + ": refused: "));
}

// A new window per file with scripted prompts: the next open dialog returns the file, and at most
// one message may follow the import.
WindowVerdict TestCtlCheck::windowVerdict(const QString &file)
{
    WindowVerdict verdict;
    ScriptedPrompts prompts;
    ControllerWindow window(&prompts);
    prompts.answerNextOpenWith(file);
    window.Command1->click();
    // The lambda lets QCOMPARE and QVERIFY return from it alone, so the function still returns a
    // verdict and the caller checks currentTestFailed.
    [&] {
        QCOMPARE(prompts.unexpectedDialogs, 0);
        QVERIFY(prompts.messages.size() <= 1);
    }();
    verdict.imported = window.Label1->text() == Imported;
    // The first message if any; otherwise Imported for a successful import, or an empty string.
    verdict.importSays = prompts.messages.isEmpty() ? (verdict.imported ? Imported : QString()) : prompts.messages.first();
    if (!verdict.imported)
        return verdict;

    // A connected fake unit lets the Send get past its connection check and judge the file itself.
    FakeUnit unit(UnitAddress);
    [&] {
        QVERIFY(unit.listen());
        QVERIFY(unit.connectClient(window.sockMain));
    }();
    // Only messages raised by the Send count, joined with '|' when there are several.
    const qsizetype before = prompts.messages.size();
    window.Command2->click();
    verdict.sent = window.Label3->text() == QStringLiteral("Sending Data");
    verdict.sendSays = prompts.messages.mid(before).join(u'|');
    return verdict;
}

// check must exit 0 exactly when the window would send, print one JSON line, and repeat the
// window's words and outcomes.
void TestCtlCheck::sameAsTheWindow(const QString &file, QJsonObject &result)
{
    const WindowVerdict window = windowVerdict(file);
    QVERIFY(!QTest::currentTestFailed());

    const CtlRun check = runCtl({QStringLiteral("check"), QStringLiteral("--json"), file});
    QCOMPARE(check.exitCode, window.sent ? 0 : 1);
    const QList<QJsonObject> lines = check.jsonLines();
    QCOMPARE(lines.size(), 1);
    result = lines.first();
    QCOMPARE(result[u"windowMessage"].toString(), window.importSays);
    QCOMPARE(result[u"imported"].toBool(), window.imported);
    QCOMPARE(result[u"windowSendMessage"].toString(), window.sendSays);
    QCOMPARE(result[u"accepted"].toBool(), window.sent);

    // check answers whether send would send: send refuses exactly the files check refuses.
    const CtlRun send = runCtl({QStringLiteral("send"), QStringLiteral("--dry-run"), file});
    QCOMPARE(send.exitCode, check.exitCode);
}

// The update files the fuzz targets start from and the ones that once found a fault.
void TestCtlCheck::sameVerdictOnCollectedFiles_data()
{
    QTest::addColumn<QString>("file");
    for (const char *folder : {"fuzzers/corpus/fuzz_updateimport", "fuzzers/regressions/fuzz_updateimport"}) {
        const QDir dir(QStringLiteral(KLV_SOURCE_DIR "/") + QLatin1String(folder));
        for (const QFileInfo &file : dir.entryInfoList({QStringLiteral("*.vxu")}, QDir::Files))
            QTest::newRow(qPrintable(file.fileName())) << file.filePath();
    }
}

void TestCtlCheck::sameVerdictOnCollectedFiles()
{
    QFETCH(QString, file);
    QJsonObject result;
    sameAsTheWindow(file, result);
    if (QTest::currentTestFailed())
        return;
    // A refusal always has its place in the file.
    if (!result[u"accepted"].toBool()) {
        QVERIFY(result[u"line"].toInt() >= 1);
        QVERIFY(result[u"column"].toInt() >= 1);
    }
}

void TestCtlCheck::hintsWarningsAndSummary()
{
    // Each expected text must follow the file path directly in check's output, so it begins with
    // the line and column or with ": ".
    struct Case
    {
        QByteArray bytes;
        QByteArray expected;
    };
    const Case cases[] = {
        {updateFile(SourceHeader, {dataRecord(1, "\x01")}, "\n"), ":1:27: hint: the line ends in LF alone"},
        {updateFile(SourceHeader, {":02001000abcd76"}), ":2:10: hint: lower-case hex digit \"a\""},
        {updateFile(SourceHeader.left(25), {}), ":1:1: hint: a header line has exactly 26 characters, this one has 25"},
        {updateFile(SourceHeader.toLower(), {}), ":1:1: hint: \"VEK\" must be written in upper case"},
        {updateFile(SourceHeader, {recordLine(QByteArray::fromHex("0100100001020304")), ":00000001FF"}),
         ":2:2: warning: the count byte says 1 data byte, the line carries 4"},
        {updateFile(SourceHeader, {recordLine(QByteArray::fromHex("0300100001")), recordLine(QByteArray::fromHex("04000000")),
                                   ":00000001FF"}),
         ":3:1: warning: the transfer would refuse this record too: its count byte promises more bytes"},
        {updateFile("VEK other source..........", {":00000001FF"}),
         ":1:1: warning: the header line does not begin with \"VEK Systems Vexlo2 \""},
        {updateFile(SourceHeader, {dataRecord(0x10, "\x01")}), ": warning: no end-of-file record"},
        {updateFile(SourceHeader, {dataRecord(0x10, "\x01\x02\x03\x04"), dataRecord(0x12, "\x05"), ":00000001FF"}),
         ":3:4: warning: addresses 0x00000012-0x00000012 overlap those of line 2"},
        {updateFile(SourceHeader, {":00000001FF", dataRecord(0x10, "\x01")}),
         ":3:1: warning: records follow the end-of-file record of line 2"},
        {updateFile(SourceHeader, {":020000040001F9", dataRecord(0x10, "\x01\x02"), dataRecord(0x12, "\x03"),
                                   dataRecord(0x20, "\x04"), ":00000001FF"}),
         ": 5 records, 4 data bytes at 0x00010010-0x00010012, 0x00010020-0x00010020"},
        {updateFile(SourceHeader, {":00000001FF"}), ": 1 record, 0 data bytes\n"},
        {updateFile(SourceHeader, {":00000001FF"}), ": 52 bytes on the wire (header frame and 1 record frame of 26 bytes)"},
        {updateFile(SourceHeader, {dataRecord(0x10, "\x01"), ":00000001FF"}), ": 2 records, 1 data byte at "},
        {updateFile(SourceHeader, countMismatches(11) << ":00000001FF"), ": 1 more warning (--json lists them all)\n"},
    };
    for (const Case &example : cases) {
        const QString file = path(Kind::File, example.bytes);
        const CtlRun run = runCtl({QStringLiteral("check"), file});
        QVERIFY2(run.standardOutput.contains(file.toUtf8() + example.expected), run.standardOutput.constData());
    }
    // JSON carries the same, with stable names.
    const QString file = path(Kind::File, updateFile(SourceHeader, {":020000040001F9", dataRecord(0x10, "\x01\x02")}));
    const QJsonObject json = runCtl({QStringLiteral("check"), QStringLiteral("--json"), file}).jsonLines().value(0);
    const QJsonObject summary = json[u"summary"].toObject();
    QCOMPARE(summary[u"header"].toString(), QString::fromLatin1(SourceHeader));
    QCOMPARE(summary[u"headerSent"].toBool(), true);
    QCOMPARE(summary[u"records"].toInt(), 2);
    QCOMPARE(summary[u"dataBytes"].toInt(), 2);
    QCOMPARE(summary[u"wireBytes"].toInt(), 78);
    QCOMPARE(summary[u"addressRanges"].toArray(), (QJsonArray{QJsonObject{{"first", 0x10010}, {"last", 0x10011}}}));
    // No ":00000001FF" ends this file, so the missing end-of-file record is the first warning.
    QCOMPARE(json[u"warnings"].toArray().first().toObject()[u"text"].toString(),
             QStringLiteral("no end-of-file record (:00000001FF): the unit may wait for more"));
    // A fault repeated on many records is told for 20 of them, then counted.
    const QString repeated = path(Kind::File, updateFile(SourceHeader, countMismatches(21) << ":00000001FF"));
    // 21 mismatched records give 20 warnings told one by one plus one entry counting the rest, 21
    // entries in all.
    const QJsonArray warnings =
        runCtl({QStringLiteral("check"), QStringLiteral("--json"), repeated}).jsonLines().value(0)[u"warnings"].toArray();
    QCOMPARE(warnings.size(), 21);
    QCOMPARE(warnings.last().toObject()[u"text"].toString(),
             QStringLiteral("1 more record whose count byte does not match the line"));
}

void TestCtlCheck::checksumRefusals_data()
{
    QTest::addColumn<QByteArray>("line"); // the second line of the file
    QTest::addColumn<QByteArray>("told"); // after "FILE:2:"

    // Worked pair for the first row: 02 + 00 + 10 + 00 + AB + CD is 0x18A, and 0x18A + 0x76 is
    // 0x200, a multiple of 256, so 76 is expected.
    const QByteArray sumsTo = "(the pair with which the line's bytes and the checksum byte add up to a multiple of 256)";
    QTest::newRow("wrong pair") << QByteArray(":02001000ABCD77")
                                << ":14: refused: the checksum does not hold: found \"77\", expected \"76\" " + sumsTo;
    QTest::newRow("bytes summing to 256 want 00")
        << QByteArray(":0100FF01") << ":8: refused: the checksum does not hold: found \"01\", expected \"00\" " + sumsTo;
    QTest::newRow("pair in lower case")
        << QByteArray(":02001000ABCD8a")
        << ":14: refused: the checksum does not hold: found \"8a\" (not two hex digits (0-9, A-F)), expected \"76\" "
               + sumsTo;
    QTest::newRow("bytes in lower case")
        << QByteArray(":02001000abcd76")
        << QByteArray(":14: refused: the checksum does not hold: found \"76\"; no checksum pair can be worked out while "
                      "the pair \"ab\" at column 10 is not two hex digits (0-9, A-F): correct it first");
    // The literal is split so that the \x01 escape stops after two digits instead of swallowing
    // the hex characters that follow it.
    QTest::newRow("control character in a byte")
        << QByteArray(":0200\x01" "000ABCD76")
        << QByteArray(":14: refused: the checksum does not hold: found \"76\"; no checksum pair can be worked out while "
                      "the pair \"\\x010\" at column 6 is not two hex digits (0-9, A-F): correct it first");
    QTest::newRow("colon alone")
        << QByteArray(":")
        << QByteArray(":1: refused: the checksum does not hold: found \":\" (the line has no checksum pair); a record "
                      "line is \":\", the digit pairs of its bytes (count byte, address, type, data), then a checksum "
                      "pair");
}

// Only the first line of output is compared; mid skips the path and ":2", leaving the text from
// ":COLUMN" on.
void TestCtlCheck::checksumRefusals()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, told);
    const QString file = path(Kind::File, updateFile(SourceHeader, {line}));
    const CtlRun run = runCtl({QStringLiteral("check"), file});
    QCOMPARE(run.exitCode, 1);
    const QByteArray refusal = run.standardOutput.left(run.standardOutput.indexOf('\n'));
    QCOMPARE(refusal.mid(file.toUtf8().size() + 2), told);
    // The window's own message stays as it is, with the value the test reported.
    QVERIFY2(run.standardOutput.contains(": the window says \"  File checksum error\\rPlease download again"),
             run.standardOutput.constData());
}

// With --quiet an accepted file gives no output at all, and a refusal gives one error line on
// standard error, prefixed with the program name, with no warnings.
void TestCtlCheck::quietTellsOnlyARefusal()
{
    const QString good = path(Kind::File, updateFile(SourceHeader, {dataRecord(0x10, "\x01"), ":00000001FF"}));
    const CtlRun accepted = runCtl({QStringLiteral("check"), QStringLiteral("--quiet"), good});
    QCOMPARE(accepted.exitCode, 0);
    QCOMPARE(accepted.standardOutput, QByteArray());
    QCOMPARE(accepted.standardError, QByteArray());

    for (const QByteArray &bytes : {updateFile(SourceHeader, {":0100FF01"}), updateFile(SourceHeader, {":01002000/0EF"})}) {
        const QString file = path(Kind::File, bytes);
        const CtlRun refused = runCtl({QStringLiteral("check"), QStringLiteral("--quiet"), file});
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.standardOutput, QByteArray());
        QVERIFY2(refused.standardError.startsWith("klv640ctl: " + file.toUtf8() + ":2:"), refused.standardError.constData());
        QVERIFY(refused.standardError.contains(": refused: "));
        QVERIFY(!refused.standardError.contains("warning"));
    }
}

QTEST_MAIN(TestCtlCheck)
#include "tst_ctlcheck.moc"
