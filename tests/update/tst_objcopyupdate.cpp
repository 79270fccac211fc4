// Update files made from real binaries: objcopy writes the Intel HEX records, the import reads
// the file and the session sends it to a fake unit, and the frames that arrive must carry every
// record byte for byte, in file order, and place at their addresses exactly the image that
// objcopy itself makes of the same records.
#include "tests/support/importrig.h"
#include "tests/support/memoryimage.h"
#include "tests/support/sessionrig.h"

#include <QByteArrayList>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>

namespace {

const char *const UnitAddress = "127.0.0.51";
const QString Objcopy = QStringLiteral(KLV_OBJCOPY);
const QByteArray Header = "VEK Systems Vexlo2 obj2.40";

bool runObjcopy(const QStringList &arguments)
{
    QProcess objcopy;
    objcopy.start(Objcopy, arguments);
    if (!objcopy.waitForFinished(60000) || objcopy.exitStatus() != QProcess::NormalExit || objcopy.exitCode() != 0) {
        qWarning() << "objcopy" << arguments << objcopy.readAllStandardError();
        return false;
    }
    return true;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestObjcopyUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void imageSentAsObjcopyMakesIt_data();
    void imageSentAsObjcopyMakesIt();

private:
    QTemporaryDir m_dir;
};

void TestObjcopyUpdate::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(Objcopy), qPrintable(Objcopy));
}

void TestObjcopyUpdate::imageSentAsObjcopyMakesIt_data()
{
    QTest::addColumn<QStringList>("toHex"); // objcopy's arguments before the input and output files
    QTest::addColumn<QByteArray>("binary"); // the input file's bytes; empty: the sample program

    QByteArray pattern(131040, '\0');
    for (int i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    QTest::newRow("a linked program") << QStringList{"-O", "ihex"} << QByteArray();
    QTest::newRow("raw bytes across 64 KiB")
        << QStringList{"-I", "binary", "-O", "ihex", "--change-addresses", "0xFFF8"} << pattern.left(1000);
    QTest::newRow("raw bytes, most records") << QStringList{"-I", "binary", "-O", "ihex"} << pattern;
}

void TestObjcopyUpdate::imageSentAsObjcopyMakesIt()
{
    QFETCH(QStringList, toHex);
    QFETCH(QByteArray, binary);

    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
    QString input = QStringLiteral(KLV_SAMPLE_PROGRAM);
    if (!binary.isEmpty()) {
        input = m_dir.filePath(tag + QStringLiteral(".bin"));
        QVERIFY(writeAll(input, binary));
    }
    const QString hexPath = m_dir.filePath(tag + QStringLiteral(".hex"));
    const QString imagePath = m_dir.filePath(tag + QStringLiteral(".image"));
    QVERIFY(runObjcopy(toHex + QStringList{input, hexPath}));
    QVERIFY(runObjcopy({"-I", "ihex", "-O", "binary", hexPath, imagePath}));
    const QByteArray objcopyImage = readAll(imagePath);
    QVERIFY(!objcopyImage.isEmpty());

    // The update file: the header line, then objcopy's records, each line ending in CR LF.
    QByteArrayList lines = readAll(hexPath).split('\n');
    for (QByteArray &line : lines)
        line = line.trimmed();
    lines.removeAll(QByteArray());
    QVERIFY(lines.size() > 2);
    QVERIFY2(lines.size() <= 8192, QByteArray::number(lines.size()));
    const QString updatePath = m_dir.filePath(tag + QStringLiteral(".vxu"));
    QVERIFY(writeAll(updatePath, Header + "\r\n" + lines.join("\r\n") + "\r\n"));

    SessionRig rig(UnitAddress, LinkTiming{});
    ImportRig import(rig.prompts);
    QVERIFY(rig.unit.listen());
    import.importFile(updatePath);
    QCOMPARE(rig.prompts.messages, QStringList());
    QVERIFY(import.update.isImported());

    QVERIFY(rig.unit.connectClient(rig.session.sockMain()));
    rig.session.sendUpdate(import.update);
    QCOMPARE(rig.prompts.messages, QStringList());
    const QByteArray received = rig.unit.receivedUpToMarker(rig.session.sockMain());

    QCOMPARE(received.size(), 26 * (lines.size() + 1));
    QCOMPARE(received.left(26), Header);
    QByteArrayList frames;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray frame = received.mid(26 * (i + 1), 26);
        // Count, address, type and data exactly as in the line; no checksum; spaces after.
        const QByteArray bytes = QByteArray::fromHex(lines.at(i).mid(1));
        const QByteArray expected = bytes.left(bytes.size() - 1).leftJustified(26, ' ');
        if (frame != expected)
            QFAIL(qPrintable(QStringLiteral("record %1: %2 sent as %3")
                                 .arg(i + 1)
                                 .arg(QString::fromLatin1(lines.at(i)), QString::fromLatin1(frame.toHex()))));
        frames.append(frame);
    }
    QVERIFY(flatImage(memoryImage(frames)) == objcopyImage);
    rig.session.close();
}

QTEST_MAIN(TestObjcopyUpdate)
#include "tst_objcopyupdate.moc"
