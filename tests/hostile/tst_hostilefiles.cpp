// Update files that are broken, huge or not files at all by the time they are read, imported
// into the real window and then sent to a fake unit: each import ends with the message and
// the records its bytes call for, the file is closed afterwards, and the unit receives exactly
// the frames of a complete import or nothing at all, never a wrong byte.
#include "tests/support/fakeunit.h"
#include "tests/support/openfiles.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/updatefiles.h"

#include "app/controllerwindow.h"
#include "platform/operatorprompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include <sys/stat.h>

using namespace updatefiles;

namespace {

const QHostAddress UnitAddress(QStringLiteral("127.0.0.111"));
const QByteArray EarlierHeader = "VEK Systems Vexlo2 EARLIER";
constexpr int EarlierRecords = 5;
const QString Imported = QStringLiteral("Update imported ok");
const QString NotValid = QStringLiteral("Not a valid Vexlo update");
const QString NotGood = QStringLiteral("Oh dear, file not good");
const QString ImportFirst = QStringLiteral("Please import file first");
constexpr qsizetype MiB = 1 << 20;

// What happens to the chosen file after the dialog has closed and before it is read.
enum class Afterwards { Nothing, Deleted, NamedPipe, LinkToEndlessDevice };


// Bytes in a scrambled order, beginning with 0xFF so that they can be neither a header line
// nor a record line.
QByteArray binaryGarbage(qsizetype size)
{
    QByteArray bytes(size, '\0');
    quint32 state = 2024;
    for (char &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    bytes[0] = '\xff';
    return bytes;
}

QString checksumMessage(int expected)
{
    return QStringLiteral("  File checksum error\rPlease download again%1").arg(expected);
}

QStringList listOf(const QString &message) { return message.isEmpty() ? QStringList() : QStringList{message}; }

} // namespace

Q_DECLARE_METATYPE(Afterwards)

class TestHostileFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void importThenSend_data();
    void importThenSend();

private:
    void importFile(const QString &path);
    QByteArray sentByTransfer();
    const updatefile::RecordTable &table() const { return m_window->importedUpdate().table(); }

    QTemporaryDir m_dir;
    ScriptedPrompts m_operator;
    std::unique_ptr<FakeUnit> m_unit;
    std::unique_ptr<ControllerWindow> m_window;
    int m_files = 0;
};

void TestHostileFiles::init()
{
    QVERIFY(m_dir.isValid());
    m_operator = ScriptedPrompts();
    m_unit = std::make_unique<FakeUnit>(UnitAddress);
    QVERIFY(m_unit->listen());
    m_window = std::make_unique<ControllerWindow>(&m_operator);
    QVERIFY(m_unit->connectClient(m_window->sockMain));
}

void TestHostileFiles::cleanup()
{
    m_window.reset();
    m_unit.reset();
    QCOMPARE(m_operator.unexpectedDialogs, 0);
}

void TestHostileFiles::importFile(const QString &path)
{
    m_operator.answerNextOpenWith(path);
    m_window->Command1->click();
    m_operator.onOpenFile = nullptr;
}

QByteArray TestHostileFiles::sentByTransfer()
{
    m_unit->clearReceived();
    m_window->Command2->click();
    return m_unit->receivedUpToMarker(m_window->sockMain);
}

void TestHostileFiles::importThenSend_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Afterwards>("afterwards");
    QTest::addColumn<QString>("importMessage");
    QTest::addColumn<bool>("imported");
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<QString>("transferMessage");
    QTest::addColumn<QByteArray>("sent");

    const auto row = [](const char *name, const QByteArray &bytes, Afterwards afterwards = Afterwards::Nothing) {
        return std::ref(QTest::newRow(name) << bytes << afterwards);
    };
    const QByteArray none;
    const QByteArrayList goodLines = recordLinesOf(3, 8);
    const QByteArray good = updateFile(SourceHeader, goodLines);
    const QByteArray earlierSent = expectedTransfer(EarlierHeader, recordLinesOf(EarlierRecords, 22));

    // A well-formed file, to show what the others are measured against.
    row("well-formed update", good).get() << QString() << true << 4 << QString() << expectedTransfer(SourceHeader, goodLines);
    row("0 bytes", "").get() << QString() << false << 1 << ImportFirst << none;
    row("binary garbage", binaryGarbage(64 * 1024)).get() << NotValid << false << 1 << ImportFirst << none;
    row("binary garbage after the header line", SourceHeader + "\r\n" + binaryGarbage(64 * 1024)).get()
        << NotGood << false << 1 << ImportFirst << none;
    row("NUL bytes only", QByteArray(4096, '\0')).get() << NotValid << false << 1 << ImportFirst << none;
    // "VEK" and NULs is a valid header line; the NUL pair decodes to -816, a byte sum the
    // checksum pair "00" cannot answer.
    row("NUL bytes in the lines", QByteArray("VEK") + QByteArray(23, '\0') + "\r\n:" + QByteArray(2, '\0') + "00\r\n")
            .get()
        << checksumMessage(1072) << false << 1 << ImportFirst << none;
    row("one 10 MB line", QByteArray(10 * MiB, '7')).get() << NotValid << false << 1 << ImportFirst << none;
    row("a 10 MB record line", SourceHeader + "\r\n:" + QByteArray(10 * MiB, '0') + "\r\n").get()
        << QString() << false << 1 << ImportFirst << none;
    row("8193 record lines", updateFileOf(8193, 16)).get() << QString() << false << 8193 << ImportFirst << none;
    row("100,000 record lines", updateFileOf(100000, 1)).get() << QString() << false << 8193 << ImportFirst << none;
    row("lower-case digits", updateFile(SourceHeader, {dataRecord(0x10, "\xab\xcd").toLower()})).get()
        << checksumMessage(-714) << false << 1 << ImportFirst << none;
    // Lower case decodes "ab" to 715; this checksum pair makes the line pass all the same.
    row("lower-case digits that pass the checksum",
        updateFile(SourceHeader, {dataRecord(0x10, "\x01"), ":01002000ab!4"}))
            .get()
        << QString() << true << 3 << QStringLiteral("Record on line 3 cannot be sent\rPlease download again") << none;
    row("LF-only line ends", updateFile(SourceHeader, goodLines, "\n")).get()
        << NotValid << false << 1 << ImportFirst << none;
    row("a header line alone", SourceHeader + "\r\n").get() << QString() << true << 1 << QString() << SourceHeader;
    // Gone before it was read: the earlier import stays whole, and is what goes out.
    row("deleted between the dialog and the read", good, Afterwards::Deleted).get()
        << QStringLiteral("No such Name") << true << EarlierRecords + 1 << QString() << earlierSent;
    row("a named pipe by the time it is read", good, Afterwards::NamedPipe).get()
        << QStringLiteral("No such Name") << true << EarlierRecords + 1 << QString() << earlierSent;
    row("a link to an endless device by then", good, Afterwards::LinkToEndlessDevice).get()
        << QStringLiteral("No such Name") << true << EarlierRecords + 1 << QString() << earlierSent;
}

void TestHostileFiles::importThenSend()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Afterwards, afterwards);
    QFETCH(QString, importMessage);
    QFETCH(bool, imported);
    QFETCH(int, recordCount);
    QFETCH(QString, transferMessage);
    QFETCH(QByteArray, sent);

    // An earlier, complete import of full records: none of its bytes may go out with a later file.
    const QString earlier = m_dir.filePath(QStringLiteral("earlier.vxu"));
    QFile earlierFile(earlier);
    const QByteArray earlierBytes = updateFileOf(EarlierRecords, 22, EarlierHeader);
    QVERIFY(earlierFile.open(QIODevice::WriteOnly) && earlierFile.write(earlierBytes) == earlierBytes.size());
    earlierFile.close();
    importFile(earlier);
    QCOMPARE(m_window->Label1->text(), Imported);

    const QString path = m_dir.filePath(QStringLiteral("hostile%1.vxu").arg(++m_files));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    switch (afterwards) {
    case Afterwards::Nothing:
        break;
    case Afterwards::Deleted:
        m_operator.onOpenFile = [path](const OpenFileRequest &) { QFile::remove(path); };
        break;
    case Afterwards::NamedPipe:
        m_operator.onOpenFile = [path](const OpenFileRequest &) {
            QFile::remove(path);
            ::mkfifo(QFile::encodeName(path).constData(), 0600);
        };
        break;
    case Afterwards::LinkToEndlessDevice:
        m_operator.onOpenFile = [path](const OpenFileRequest &) {
            QFile::remove(path);
            QFile::link(QStringLiteral("/dev/zero"), path);
        };
        break;
    }

    importFile(path);
    QCOMPARE(m_operator.messages, listOf(importMessage));
    QCOMPARE(m_window->Label1->text() == Imported, imported);
    QCOMPARE(int(table().recordCount), recordCount);
    QVERIFY(!isOpenInThisProcess(path));
    QVERIFY(!isOpenInThisProcess(earlier));

    m_operator.messages.clear();
    const QByteArray received = sentByTransfer();
    QCOMPARE(m_operator.messages, listOf(transferMessage));
    QCOMPARE(received.size(), sent.size());
    QVERIFY(received == sent);
}

QTEST_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
