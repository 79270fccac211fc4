// One verdict on every update file: the same files through the real window's import and through
// klv640ctl check, which must agree on the outcome and tell where a refused file goes wrong.
#include "app/controllerwindow.h"
#include "tests/ctl/ctlrun.h"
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

const QString Imported = QStringLiteral("Update imported ok");

// ReadFails: a plain file that opens, but reading it from its start fails.
enum class Kind { File, Missing, Hidden, Folder, Unreadable, ReadFails };

QByteArray records(int count)
{
    QByteArrayList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(dataRecord(static_cast<quint16>(0x100 + i), "\x99"));
    return updateFile(SourceHeader, lines);
}

} // namespace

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

private:
    QString path(Kind kind, const QByteArray &bytes);
    // Imports the file through the window: whether it was imported, and what the window said.
    static QString windowVerdict(const QString &file, bool &imported);

    QTemporaryDir m_dir;
    int m_files = 0;
};

void TestCtlCheck::initTestCase() { QVERIFY(m_dir.isValid()); }

QString TestCtlCheck::path(Kind kind, const QByteArray &bytes)
{
    const QString name = QStringLiteral("%1file%2.vxu").arg(kind == Kind::Hidden ? "." : "").arg(++m_files);
    const QString path = m_dir.filePath(name);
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
    if (kind == Kind::Unreadable && !QFile::setPermissions(path, QFileDevice::Permissions()))
        return {};
    return path;
}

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
    QTest::newRow("header of 25") << Kind::File << updateFile(SourceHeader.left(25), {}) << "header-refused" << 1 << 26;
    QTest::newRow("header of 27") << Kind::File << updateFile(SourceHeader + "x", {}) << "header-refused" << 1 << 27;
    QTest::newRow("header in lower case") << Kind::File << updateFile(SourceHeader.toLower(), {}) << "header-refused"
                                          << 1 << 1;
    QTest::newRow("header VEx") << Kind::File << updateFile("VEx" + SourceHeader.mid(3), {}) << "header-refused" << 1
                                << 3;
    QTest::newRow("LF-only line ends") << Kind::File << updateFile(SourceHeader, {dataRecord(1, "\x01")}, "\n")
                                       << "header-refused" << 1 << 27;
    QTest::newRow("10 MB header") << Kind::File << QByteArray(10 << 20, 'V') + "\r\n" << "header-refused" << 1 << 2;
    QTest::newRow("line 3 without colon") << Kind::File << updateFile(SourceHeader, {dataRecord(1, "\x01"), "0100"})
                                          << "not-a-record-line" << 3 << 1;
    QTest::newRow("empty line at the end") << Kind::File << good + "\r\n" << "not-a-record-line" << 5 << 1;
    QTest::newRow("checksum wrong") << Kind::File << updateFile(SourceHeader, {dataRecord(1, "\x01"), ":0100FF01"})
                                    << "checksum-rejected" << 3 << 8;
    QTest::newRow("lower-case digits") << Kind::File << updateFile(SourceHeader, {":02001000abcd76"})
                                       << "checksum-rejected" << 2 << 14;
    QTest::newRow("colon alone") << Kind::File << updateFile(SourceHeader, {":"}) << "checksum-rejected" << 2 << 1;
    QTest::newRow("27 bytes") << Kind::File << updateFile(SourceHeader, {recordLine(countingBytes(27))})
                              << "over-limit" << 2 << 54;
    QTest::newRow("records with LF ends") << Kind::File << SourceHeader + "\r\n" + updateFileOf(3).mid(28).replace("\r\n", "\n")
                                          << "over-limit" << 2 << 54;
    QTest::newRow("8193 records") << Kind::File << records(8193) << "over-limit" << 8194 << 1;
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
    if (kind == Kind::Unreadable) {
        if (QFile probe(file); probe.open(QIODevice::ReadOnly))
            QSKIP("This user reads files whatever their permissions");
    }
    if (kind == Kind::ReadFails && !QFileInfo(file).isFile())
        QSKIP("No process memory file here");

    bool windowImported = false;
    const QString windowSays = windowVerdict(file, windowImported);
    QVERIFY(!QTest::currentTestFailed());

    const CtlRun check = runCtl({QStringLiteral("check"), QStringLiteral("--json"), file});
    QCOMPARE(check.exitCode, windowImported ? 0 : 1);
    const QList<QJsonObject> lines = check.jsonLines();
    QCOMPARE(lines.size(), 1);
    const QJsonObject result = lines.first();
    QCOMPARE(result[u"windowMessage"].toString(), windowSays);
    QCOMPARE(result[u"accepted"].toBool(), windowImported);
    QCOMPARE(result[u"verdict"].toString(), verdict);
    QCOMPARE(result[u"line"].toInt(), line);
    QCOMPARE(result[u"column"].toInt(), column);

    // The text for people names the same place.
    const CtlRun text = runCtl({QStringLiteral("check"), file});
    QCOMPARE(text.exitCode, check.exitCode);
    if (line > 0)
        QVERIFY2(text.standardOutput.contains(QStringLiteral("%1:%2:%3: refused: ").arg(file).arg(line).arg(column).toUtf8()),
                 text.standardOutput.constData());
    else if (windowImported)
        QVERIFY(text.standardOutput.startsWith(file.toUtf8() + ": imported"));
    else
        QVERIFY(text.standardOutput.startsWith(file.toUtf8() + ": refused: "));
}

QString TestCtlCheck::windowVerdict(const QString &file, bool &imported)
{
    ScriptedPrompts prompts;
    ControllerWindow window(&prompts);
    prompts.answerNextOpenWith(file);
    window.Command1->click();
    [&] {
        QCOMPARE(prompts.unexpectedDialogs, 0);
        QVERIFY(prompts.messages.size() <= 1);
    }();
    imported = window.Label1->text() == Imported;
    return prompts.messages.isEmpty() ? (imported ? Imported : QString()) : prompts.messages.first();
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
    bool windowImported = false;
    const QString windowSays = windowVerdict(file, windowImported);
    QVERIFY(!QTest::currentTestFailed());

    const CtlRun check = runCtl({QStringLiteral("check"), QStringLiteral("--json"), file});
    QCOMPARE(check.exitCode, windowImported ? 0 : 1);
    const QJsonObject result = check.jsonLines().value(0);
    QCOMPARE(result[u"windowMessage"].toString(), windowSays);
    QCOMPARE(result[u"accepted"].toBool(), windowImported);
    // A refusal always has its place in the file.
    if (!windowImported) {
        QVERIFY(result[u"line"].toInt() >= 1);
        QVERIFY(result[u"column"].toInt() >= 1);
    }
}

void TestCtlCheck::hintsWarningsAndSummary()
{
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
        {updateFile(SourceHeader, {dataRecord(1, "\x01"), ":0100FF01"}),
         ":3:8: refused: the checksum does not hold: found \"01\" (the value 1), expected \"00\" (the value 256"},
        {updateFile(SourceHeader, {recordLine(QByteArray::fromHex("0300100001"))}),
         ":2:2: warning: the count byte says 3 data bytes, the line carries 1"},
        {updateFile(SourceHeader, {recordLine(QByteArray::fromHex("0300100001"))}),
         ":2:1: warning: the transfer would refuse this record"},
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
        {updateFile(SourceHeader, {":00000001FF"}), ": 52 bytes on the wire (header frame and 1 record frames"},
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
    QCOMPARE(json[u"warnings"].toArray().first().toObject()[u"text"].toString(),
             QStringLiteral("no end-of-file record (:00000001FF): the unit may wait for more"));
}

QTEST_MAIN(TestCtlCheck)
#include "tst_ctlcheck.moc"
