// "Import File" on real files, without a window: the dialog it asks for, every way out of an
// import with its message, the lines it prints, the record table and the verdict it leaves,
// and the limits.
#include "tests/support/importrig.h"
#include "tests/support/openfiles.h"
#include "tests/support/updatefiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace updatefiles;

namespace {

// Both headers are 26 bytes long and share their first 19, so a 26-byte compare of the table's
// header line tells which file left it.
const QByteArray EarlierHeader = "VEK Systems Vexlo2 EARLIER";
const QByteArray NewHeader = "VEK Systems Vexlo2 NEWFILE";
// The verdicts, as the window's import status shows them.
const QString Imported = QStringLiteral("Update imported ok");
// The verdict text used whenever the update reports no import, whatever the reason.
const QString NoImport = QStringLiteral("Status");
// The table's recordCount runs one above the records read: these 5 records give 6, and a header
// alone gives 1.
constexpr int EarlierRecords = 5;

// Record i of the earlier file: 16 bytes at address 16 * i. Of the new file: one byte at 0x7000 + i.
QList<int> earlierRecord(int i) { return {16, 0, 16 * i, 0, i}; }
// The cells of a new record: count 1, address bytes 0x70 and i, a zero, then the data byte 0x99.
QList<int> newRecord(int i) { return {1, 0x70, i, 0, 0x99}; }
QByteArray newRecordLine(int i) { return dataRecord(static_cast<quint16>(0x7000 + i), "\x99"); }
// Records are numbered from 1, so newRecordLines(2) gives the lines for 0x7001 and 0x7002.
QByteArrayList newRecordLines(int count)
{
    QByteArrayList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(newRecordLine(i));
    return lines;
}

// Cells 1 to 5 of records 1 to 5: the first fromNewFile from the new file, then `next` over
// the earlier record's cells, then the earlier file's records.
QList<QList<int>> expectRecords(int fromNewFile, const QList<int> &next = {})
{
    // For example, expectRecords(1, {1, 0, 255}) gives newRecord(1), then {1, 0, 255, 0, 2}, which
    // is earlierRecord(2) with its first three cells overwritten, then earlierRecord(3) to
    // earlierRecord(5).
    QList<QList<int>> records;
    for (int i = 1; i <= EarlierRecords; ++i) {
        QList<int> cells = i <= fromNewFile ? newRecord(i) : earlierRecord(i);
        if (i == fromNewFile + 1)
            std::copy(next.begin(), next.end(), cells.begin());
        records.append(cells);
    }
    return records;
}

// How wayOut builds the path it hands to the import: a written file, one removed after writing, a
// dot-named file, or a folder.
enum class Choice { File, Vanished, Hidden, Folder };

} // namespace

// Needed so that Choice can be a QTest data column and be read by QFETCH.
Q_DECLARE_METATYPE(Choice)

class TestUpdateImport : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so every case starts with fresh prompts
    // and a fresh rig.
    void init();
    // The rig is destroyed before the count is checked, so dialogs raised while it is torn down
    // are counted too.
    void cleanup();

    void dialogAskedEveryTime();
    void cancelChangesNothing();
    void wayOut_data();
    void wayOut();
    void unreadableFileEndsSilently_data();
    void unreadableFileEndsSilently();
    void importWorksAfterSilentFailure();
    void recordLineLimits();

private:
    // The record table held by the rig's update, which each import refills.
    const updatefile::RecordTable &table() const { return m_rig->update.table(); }
    // Returns an empty path if the file cannot be opened or is written short.
    QString write(const QString &name, const QByteArray &bytes) const;
    // The tests pass an empty path where the operator cancels the dialog.
    void importFile(const QString &path) { m_rig->importFile(path); }
    // Cells 1 to 5 of records 1 to 5, in the same shape that expectRecords builds.
    QList<QList<int>> records() const;
    // The verdict, by the import status's text.
    QString status() const { return m_rig->update.isImported() ? Imported : NoImport; }
    // How many lines the imports have printed.
    qsizetype printedLines() const { return m_rig->printed.size(); }

    // Created once for the test object and not recreated in init, so files from earlier cases stay
    // there. write truncates any file it reuses.
    QTemporaryDir m_dir;
    ScriptedPrompts m_prompts;
    // Rebuilt in init on top of m_prompts.
    std::unique_ptr<ImportRig> m_rig;
};

void TestUpdateImport::init()
{
    QVERIFY(m_dir.isValid());
    m_prompts = ScriptedPrompts();
    m_rig = std::make_unique<ImportRig>(m_prompts);
}

void TestUpdateImport::cleanup()
{
    m_rig.reset();
    QCOMPARE(m_prompts.unexpectedDialogs, 0);
}

QString TestUpdateImport::write(const QString &name, const QByteArray &bytes) const
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

QList<QList<int>> TestUpdateImport::records() const
{
    QList<QList<int>> cells;
    for (int record = 1; record <= EarlierRecords; ++record)
        cells.append(QList<int>(table().updateImage[record].begin() + 1, table().updateImage[record].begin() + 6));
    return cells;
}

// Two cancelled imports must each open the dialog, and both requests must carry the same filter,
// suffix, existing-files-only flag and starting folder.
void TestUpdateImport::dialogAskedEveryTime()
{
    for (int time = 0; time < 2; ++time)
        importFile(QString());
    QCOMPARE(m_prompts.openRequests.size(), 2);
    for (const OpenFileRequest &request : std::as_const(m_prompts.openRequests)) {
        QCOMPARE(request.filter, QStringLiteral("Vexlo update files (*.vxu)| *.vxu"));
        QCOMPARE(request.defaultSuffix, QStringLiteral(".vxu"));
        QVERIFY(request.existingFilesOnly);
        // Both sides are normalised so that native separators or a trailing slash do not decide
        // the compare.
        QCOMPARE(QDir::cleanPath(QDir::fromNativeSeparators(request.initialDirectory)),
                 QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/Data")));
    }
}

// A cancel after a good import must change nothing: no message, same verdict, table, records, file
// name and printed lines.
void TestUpdateImport::cancelChangesNothing()
{
    const QString earlier = write(QStringLiteral("earlier.vxu"), updateFileOf(EarlierRecords, 16, EarlierHeader));
    importFile(earlier);
    QCOMPARE(status(), Imported);
    const qsizetype printedBefore = printedLines();

    importFile(QString());
    QCOMPARE(m_prompts.messages, QStringList());
    QCOMPARE(status(), Imported);
    QCOMPARE(int(table().recordCount), EarlierRecords + 1);
    QCOMPARE(records(), expectRecords(0));
    QCOMPARE(m_rig->import.updateFileName(), earlier);
    QCOMPARE(printedLines(), printedBefore);
}

void TestUpdateImport::wayOut_data()
{
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("printed");
    QTest::addColumn<bool>("chosen"); // UpdateFileName set and RecordCount restarted
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<QList<QList<int>>>("leftRecords");
    QTest::addColumn<QByteArray>("headerLine");
    QTest::addColumn<QString>("label");

    // Two records, fewer than the earlier five, so any earlier records that remain still show in
    // the image.
    const QByteArray good = updateFile(NewHeader, newRecordLines(2));
    // An empty message means no message may be shown.
    const QString none;
    // When the path is not a readable plain file, the import says "No such Name", prints nothing
    // and keeps the earlier name, table and verdict.
    QTest::newRow("file vanished after the choice") << Choice::Vanished << good << "No such Name" << false << false
                                                    << EarlierRecords + 1 << expectRecords(0) << EarlierHeader << Imported;
    QTest::newRow("hidden file") << Choice::Hidden << good << "No such Name" << false << false << EarlierRecords + 1
                                 << expectRecords(0) << EarlierHeader << Imported;
    QTest::newRow("a folder") << Choice::Folder << good << "No such Name" << false << false << EarlierRecords + 1
                              << expectRecords(0) << EarlierHeader << Imported;
    // An empty file is taken as chosen: the count restarts at 1 and the verdict goes, but there is
    // no message and no printed line.
    QTest::newRow("empty file") << Choice::File << QByteArray() << none << false << true << 1 << expectRecords(0)
                                << EarlierHeader << NoImport;
    QTest::newRow("header of 25") << Choice::File << updateFile(NewHeader.left(25), newRecordLines(2))
                                  << "Not a valid Vexlo update" << true << true << 1 << expectRecords(0)
                                  << EarlierHeader << NoImport;
    QTest::newRow("header in lower case") << Choice::File << updateFile(NewHeader.toLower(), newRecordLines(2))
                                          << "Not a valid Vexlo update" << true << true << 1 << expectRecords(0)
                                          << EarlierHeader << NoImport;
    QTest::newRow("LF-only line ends") << Choice::File << updateFile(NewHeader, newRecordLines(2), "\n")
                                       << "Not a valid Vexlo update" << true << true << 1 << expectRecords(0)
                                       << EarlierHeader << NoImport;
    // 10 << 20 is 10485760 bytes of 'V' before the first line end.
    QTest::newRow("10 MB header line") << Choice::File << QByteArray(10 << 20, 'V') + "\r\n" + newRecordLine(1)
                                       << "Not a valid Vexlo update" << true << true << 1 << expectRecords(0)
                                       << EarlierHeader << NoImport;
    QTest::newRow("line 3 without colon")
        << Choice::File << updateFile(NewHeader, newRecordLines(2) << newRecordLine(3).mid(1) << newRecordLine(4))
        << "Oh dear, file not good" << true << true << 3 << expectRecords(2) << NewHeader << NoImport;
    QTest::newRow("empty line after the records") << Choice::File << updateFile(NewHeader, newRecordLines(2) << "")
                                                  << "Oh dear, file not good" << true << true << 3
                                                  << expectRecords(2) << NewHeader << NoImport;
    // The bad line's cells are written over record 2 but not counted, so recordCount stays 2. The
    // message ends with a number taken from the line.
    QTest::newRow("checksum wrong on line 2")
        << Choice::File << updateFile(NewHeader, newRecordLines(1) << ":0100FF01" << newRecordLine(3))
        << "  File checksum error\rPlease download again256" << true << true << 2
        << expectRecords(1, {1, 0, 255}) << NewHeader << NoImport;
    QTest::newRow("checksum of a line in lower case")
        << Choice::File << updateFile(NewHeader, newRecordLines(1) << ":02001000abcd76")
        << "  File checksum error\rPlease download again-714" << true << true << 2
        << expectRecords(1, {2, 0, 16, 0, 715}) << NewHeader << NoImport;
    // A header from another source is printed, but the table keeps the earlier header line.
    QTest::newRow("checksum, other source keeps the header line")
        << Choice::File << updateFile("VEK Systems Vexlo2_OTHER..", newRecordLines(1) << ":00000001FE")
        << "  File checksum error\rPlease download again255" << true << true << 2
        << expectRecords(1, {0, 0, 0, 1}) << EarlierHeader << NoImport;
    // A 27-byte line stops the import without a message. Its first cells are still written over
    // record 2, and the verdict goes.
    QTest::newRow("27 bytes on line 2")
        << Choice::File << updateFile(NewHeader, newRecordLines(1) << recordLine(countingBytes(27, 0xa0)))
        << none << true << true << 2 << expectRecords(1, {0xa0, 0xa1, 0xa2, 0xa3, 0xa4}) << NewHeader << NoImport;
    // A good end with fewer records leaves earlier records 3 to 5 in the image, outside
    // recordCount.
    QTest::newRow("end of file: fewer records than before")
        << Choice::File << good << none << true << true << 3 << expectRecords(2) << NewHeader << Imported;
    QTest::newRow("end of file: other source") << Choice::File << updateFile(QByteArray("VEK other").leftJustified(26, '.'), newRecordLines(1))
                                               << none << true << true << 2 << expectRecords(1) << EarlierHeader
                                               << Imported;
    QTest::newRow("end of file: header alone") << Choice::File << NewHeader + "\r\n" << none << true << true << 1
                                               << expectRecords(0) << NewHeader << Imported;
    // A last record without a line end still counts, giving 3.
    QTest::newRow("end of file: no final line end")
        << Choice::File << updateFile(NewHeader, newRecordLines(1)) + newRecordLine(2) << none << true << true << 3
        << expectRecords(2) << NewHeader << Imported;
}

void TestUpdateImport::wayOut()
{
    QFETCH(Choice, choice);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(bool, printed);
    QFETCH(bool, chosen);
    QFETCH(int, recordCount);
    QFETCH(QList<QList<int>>, leftRecords);
    QFETCH(QByteArray, headerLine);
    QFETCH(QString, label);

    // Every way out is taken after a successful import, so that what it leaves shows.
    const QString earlier = write(QStringLiteral("earlier.vxu"), updateFileOf(EarlierRecords, 16, EarlierHeader));
    // Every case first imports the earlier file, so anything the way out keeps or replaces can be
    // seen against it.
    importFile(earlier);
    QCOMPARE(status(), Imported);
    QCOMPARE(records(), expectRecords(0));

    QString path;
    switch (choice) {
    case Choice::File:
        path = write(QStringLiteral("new.vxu"), bytes);
        break;
    case Choice::Vanished:
        path = write(QStringLiteral("new.vxu"), bytes);
        // Written and then removed: the path was valid when chosen but no longer exists.
        QVERIFY(QFile::remove(path));
        break;
    case Choice::Hidden:
        // A dot-leading name is the hidden case here.
        path = write(QStringLiteral(".new.vxu"), bytes);
        break;
    case Choice::Folder:
        path = m_dir.filePath(QStringLiteral("folder.vxu"));
        // A folder with the update suffix, made where a file could be.
        QVERIFY(QDir().mkdir(path));
        break;
    }
    // Catches a failed write, which would otherwise look like a cancel.
    QVERIFY(!path.isEmpty());

    const qsizetype before = printedLines();
    // The header line is printed before any message about it is shown.
    qsizetype duringMessage = -1;
    m_prompts.onMessage = [&](const QString &) { duringMessage = printedLines(); };
    importFile(path);

    QCOMPARE(m_prompts.messages, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(printedLines(), printed ? before + 1 : before);
    if (printed)
        QCOMPARE(m_rig->printed.last().left(25), bytes.left(25));
    if (!message.isEmpty())
        QCOMPARE(duringMessage, printedLines());
    QCOMPARE(m_rig->import.updateFileName(), chosen ? path : earlier);
    QCOMPARE(int(table().recordCount), recordCount);
    QCOMPARE(records(), leftRecords);
    QCOMPARE(QByteArray(table().headerLine.data(), 26), headerLine);
    QCOMPARE(status(), label);
    // No way out may leave the chosen file open in this process.
    QVERIFY(!isOpenInThisProcess(path));
}

void TestUpdateImport::unreadableFileEndsSilently_data()
{
    QTest::addColumn<bool>("locked"); // a file without read permission; otherwise one whose read fails
    QTest::newRow("no permission to read") << true;
    QTest::newRow("read fails") << false;
}

void TestUpdateImport::unreadableFileEndsSilently()
{
    QFETCH(bool, locked);
    const QString earlier = write(QStringLiteral("earlier.vxu"), updateFileOf(EarlierRecords, 16, EarlierHeader));
    importFile(earlier);
    QCOMPARE(status(), Imported);

    QString path;
    if (locked) {
        path = write(QStringLiteral("locked.vxu"), updateFile(NewHeader, newRecordLines(2)));
        // Empty permissions deny reading to an ordinary user.
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        // A user who can still open the file, such as an administrator, would not test this case.
        if (QFile probe(path); probe.open(QIODevice::ReadOnly))
            QSKIP("This user reads files whatever their permissions");
    } else {
        // A plain file that opens, but reading it from its start fails: nothing is mapped there.
        path = QStringLiteral("/proc/self/mem");
        // Systems without a process memory file skip this row.
        if (!QFileInfo(path).isFile())
            QSKIP("No process memory file here");
    }

    const qsizetype before = printedLines();
    // A silent failure: the name is set and the count restarts at 1, but there is no message, no
    // printed line and no header change, and the verdict goes.
    importFile(path);
    QCOMPARE(m_prompts.messages, QStringList());
    QCOMPARE(printedLines(), before);
    QCOMPARE(m_rig->import.updateFileName(), path);
    QCOMPARE(int(table().recordCount), 1);
    QCOMPARE(records(), expectRecords(0));
    QCOMPARE(QByteArray(table().headerLine.data(), 26), EarlierHeader);
    QCOMPARE(status(), NoImport);
    QVERIFY(!isOpenInThisProcess(path));
}

// A silent failure on an empty file must not block the next import: three records then give
// recordCount 4 and the verdict returns.
void TestUpdateImport::importWorksAfterSilentFailure()
{
    importFile(write(QStringLiteral("empty.vxu"), QByteArray()));
    QCOMPARE(m_prompts.messages, QStringList());
    QCOMPARE(int(table().recordCount), 1);
    QCOMPARE(status(), NoImport);

    const QString next = write(QStringLiteral("next.vxu"), updateFile(NewHeader, newRecordLines(3)));
    importFile(next);
    QCOMPARE(m_prompts.messages, QStringList());
    QCOMPARE(int(table().recordCount), 4);
    QCOMPARE(status(), Imported);
    QCOMPARE(m_rig->import.updateFileName(), next);
}

void TestUpdateImport::recordLineLimits()
{
    // 8192 record lines are the most accepted whole, counted as 8193 with the header.
    importFile(write(QStringLiteral("most.vxu"), updateFileOf(8192)));
    QCOMPARE(m_prompts.messages, QStringList());
    QCOMPARE(status(), Imported);
    QCOMPARE(int(table().recordCount), 8193);

    // One line more: silent, with the first 8192 stored, and no longer importable as a whole.
    importFile(write(QStringLiteral("toomany.vxu"), updateFileOf(8193, 1)));
    QCOMPARE(m_prompts.messages, QStringList());
    QCOMPARE(status(), NoImport);
    QCOMPARE(int(table().recordCount), 8193);
    // Cell 1 of 1 shows that record 8192 came from the second file, not the 16 from the first.
    QCOMPARE(table().updateImage[8192][1], 1);
    QCOMPARE(table().origins[8192].fileLine, 8193);
}

// Creates the application object that QCoreApplication::applicationDirPath needs in
// dialogAskedEveryTime.
QTEST_MAIN(TestUpdateImport)
#include "tst_updateimport.moc"
