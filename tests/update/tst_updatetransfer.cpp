// The "Send update to device" button of the real window, sending to a fake unit on loopback:
// when it refuses, the exact bytes it sends, records it will not send, and a link that breaks.
#include "app/controllerwindow.h"
#include "app/fader.h"
#include "tests/support/fakeunit.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/updatefiles.h"
#include "update/updatetransfer.h"
#include "update/updatetransfer.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace updatefiles;

namespace {

const QHostAddress UnitAddress(QStringLiteral("127.0.0.50"));
const QString Imported = QStringLiteral("Update imported ok");
const QString Incomplete = QStringLiteral("Update not sent completely\rPlease Re-connect and send again");

} // namespace

class TestUpdateTransfer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusals_data();
    void refusals();
    void sendsHeaderAndRecordsInFileOrder();
    void headerFrameAlone_data();
    void headerFrameAlone();
    void mostRecords();
    void unsendableRecordStopsEverything_data();
    void unsendableRecordStopsEverything();
    void peerClosingPartWayIsTold();
    void peerClosingAfterDeliveryIsNot();

private:
    bool importBytes(const QByteArray &bytes);
    bool connectToUnit();
    // What the unit received from the button, proven complete by the marker behind it.
    QByteArray receivedUpToMarker();
    const UpdateTransfer &transfer() const { return m_window->session().transfer(); }

    QTemporaryDir m_dir;
    ScriptedPrompts m_prompts;
    std::unique_ptr<FakeUnit> m_unit;
    std::unique_ptr<ControllerWindow> m_window;
    int m_files = 0;
};

void TestUpdateTransfer::init()
{
    QVERIFY(m_dir.isValid());
    m_prompts = ScriptedPrompts();
    m_unit = std::make_unique<FakeUnit>(UnitAddress);
    QVERIFY(m_unit->listen());
    m_window = std::make_unique<ControllerWindow>(&m_prompts);
}

void TestUpdateTransfer::cleanup()
{
    m_window.reset();
    m_unit.reset();
    QCOMPARE(m_prompts.unexpectedDialogs, 0);
}

bool TestUpdateTransfer::importBytes(const QByteArray &bytes)
{
    const QString path = m_dir.filePath(QStringLiteral("update%1.vxu").arg(++m_files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    m_prompts.answerNextOpenWith(path);
    m_window->Command1->click();
    return m_window->Label1->text() == Imported;
}

bool TestUpdateTransfer::connectToUnit()
{
    return m_unit->connectClient(m_window->sockMain);
}

QByteArray TestUpdateTransfer::receivedUpToMarker() { return m_unit->receivedUpToMarker(m_window->sockMain); }

void TestUpdateTransfer::refusals_data()
{
    QTest::addColumn<bool>("import");
    QTest::addColumn<QByteArray>("secondImport"); // imported after the first, if any
    QTest::addColumn<bool>("connect");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("linkStatus");

    const QString notImported = QStringLiteral("Please import file first");
    QTest::newRow("nothing imported") << false << QByteArray() << true << notImported << "Not Connected";
    QTest::newRow("a later import failed") << true << updateFile(SourceHeader, {":0100FF01"}) << true << notImported
                                           << "Not Connected";
    QTest::newRow("a later header refused") << true << SourceHeader.left(25) << true << notImported << "Not Connected";
    QTest::newRow("imported, not connected") << true << QByteArray() << false << QString() << "Not connected to host";
}

void TestUpdateTransfer::refusals()
{
    QFETCH(bool, import);
    QFETCH(QByteArray, secondImport);
    QFETCH(bool, connect);
    QFETCH(QString, message);
    QFETCH(QString, linkStatus);

    if (import)
        QVERIFY(importBytes(updateFileOf(3)));
    if (!secondImport.isEmpty()) {
        QVERIFY(!importBytes(secondImport));
        m_prompts.messages.clear();
    }
    if (connect)
        QVERIFY(connectToUnit());

    m_window->Command2->click();
    QCOMPARE(m_prompts.messages, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(m_window->Label3->text(), linkStatus);
    QVERIFY(!transfer().watchingDelivery());
    if (connect)
        QCOMPARE(receivedUpToMarker(), QByteArray());
    else
        QCOMPARE(m_unit->connectionCount(), 0);
}

void TestUpdateTransfer::sendsHeaderAndRecordsInFileOrder()
{
    const QByteArrayList lines = {dataRecord(0x0300, "\x03\x33"), dataRecord(0x0100, countingBytes(22, 0xf0)),
                                  recordLine(QByteArray::fromHex("0200200011223344")), ":00000001FF"};
    QVERIFY(importBytes(updateFile(SourceHeader, lines)));
    QVERIFY(connectToUnit());

    // The transfer is outside the one-command rule: an outstanding command and a running
    // watchdog neither hold it back nor are changed by it. The unit leaves the level command
    // of an operator's move unanswered.
    m_window->Slider1[0]->setSliderPosition(40);
    QVERIFY(m_unit->waitForReceived("m1=40\r\n"));
    m_unit->clearReceived();
    QVERIFY(!m_window->state().readyToSend());
    m_window->Timer1.start(3600 * 1000);

    QByteArray expected = SourceHeader;
    for (const QByteArray &line : lines)
        expected += frameOf(QByteArray::fromHex(line.mid(1)));
    QCOMPARE(expected.size(), 26 * 5);
    QCOMPARE(expected.mid(26 * 3, 26), QByteArray::fromHex("020020001122") + QByteArray(20, ' '));

    m_window->Command2->click();
    QCOMPARE(m_window->Label3->text(), QStringLiteral("Sending Data"));
    QCOMPARE(m_prompts.messages, QStringList());
    QVERIFY(!m_window->state().readyToSend());
    QVERIFY(m_window->Timer1.isActive());

    // Pressed again while a state dump is being applied, the whole update goes out again.
    bool updatingAtThePress = false;
    bool pressed = false;
    connect(m_window->Slider1[5], &QSlider::valueChanged, this, [&] {
        if (pressed)
            return;
        pressed = true;
        updatingAtThePress = m_window->state().updating();
        m_window->Command2->click();
    });
    m_unit->send("d0000000001");
    QTRY_VERIFY(pressed);
    QVERIFY(updatingAtThePress);
    QCOMPARE(receivedUpToMarker(), expected + expected);
    QCOMPARE(m_prompts.messages, QStringList());
    QVERIFY(!m_window->state().readyToSend());
    m_window->Timer1.stop();
}

void TestUpdateTransfer::headerFrameAlone_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("source header") << SourceHeader << SourceHeader;
    QTest::newRow("no source header ever") << QByteArray("VEK another source 1.00..") + "." << QByteArray(26, '\0');
}

void TestUpdateTransfer::headerFrameAlone()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, frame);
    QVERIFY(importBytes(header + "\r\n"));
    QVERIFY(connectToUnit());
    m_window->Command2->click();
    QCOMPARE(receivedUpToMarker(), frame);
}

void TestUpdateTransfer::mostRecords()
{
    QVERIFY(importBytes(updateFileOf(8192)));
    QVERIFY(connectToUnit());
    m_window->Command2->click();

    QByteArray expected = SourceHeader;
    for (int i = 1; i <= 8192; ++i) {
        const quint16 address = static_cast<quint16>(16 * i);
        expected += QByteArray(1, 16) + char(address >> 8) + char(address & 0xff) + '\0' + countingBytes(16, i)
                    + QByteArray(6, ' ');
    }
    const QByteArray received = receivedUpToMarker();
    QCOMPARE(received.size(), 26 * 8193);
    QVERIFY(received == expected);
    QCOMPARE(m_prompts.messages, QStringList());
}

void TestUpdateTransfer::unsendableRecordStopsEverything_data()
{
    QTest::addColumn<QByteArray>("line"); // imported as the third record line, line 4 of the file

    QTest::newRow("count byte 23") << recordLine(QByteArray(1, 23) + countingBytes(25));
    QTest::newRow("count byte FF") << recordLine(QByteArray::fromHex("FF000000"));
    QTest::newRow("count promises more than the line carried") << recordLine(QByteArray::fromHex("0400300011"));
    QTest::newRow("line without bytes") << QByteArray(":00");
    // Digits in lower case give cells beyond a byte; these checksum pairs make the lines pass.
    QTest::newRow("cell above 255") << QByteArray(":01002000ab!4");
    QTest::newRow("negative cell") << QByteArray(":01002000/0EF");
}

void TestUpdateTransfer::unsendableRecordStopsEverything()
{
    QFETCH(QByteArray, line);
    // An earlier import leaves full records whose bytes must never fill a later record's frame.
    QVERIFY(importBytes(updateFileOf(8, 22)));
    QVERIFY(importBytes(updateFile(SourceHeader, {dataRecord(0x10, "\x01"), dataRecord(0x20, "\x02"), line,
                                                  dataRecord(0x40, "\x04")})));
    QVERIFY(connectToUnit());
    const QString linkStatus = m_window->Label3->text();

    m_window->Command2->click();
    QCOMPARE(m_prompts.messages, QStringList{QStringLiteral("Record on line 4 cannot be sent\rPlease download again")});
    QCOMPARE(m_window->Label3->text(), linkStatus);
    QVERIFY(!transfer().watchingDelivery());
    QCOMPARE(receivedUpToMarker(), QByteArray());
}

void TestUpdateTransfer::peerClosingPartWayIsTold()
{
    // A unit that stops reading, with little room: most of the update stays on our side.
    m_unit->setReceiveBufferSize(4096);
    m_unit->setReading(false);
    QVERIFY(importBytes(updateFileOf(8192)));
    QVERIFY(connectToUnit());
    m_window->Command2->click();
    QCOMPARE(m_window->Label3->text(), QStringLiteral("Sending Data"));
    QVERIFY(transfer().watchingDelivery());
    // The unit's side has taken the first bytes, but cannot take the rest.
    QTRY_VERIFY(m_window->sockMain.undeliveredBytes() < 26 * 8193);
    // Still watched after a few looks at what is left.
    QSignalSpy looks(transfer().findChild<QTimer *>(QStringLiteral("deliveryCheck")), &QTimer::timeout);
    QTRY_VERIFY(looks.count() >= 3);
    QVERIFY(transfer().watchingDelivery());
    QVERIFY(m_window->sockMain.undeliveredBytes() > 0);

    m_unit->dropConnection();
    QTRY_COMPARE(m_prompts.messages, QStringList{Incomplete});
    QVERIFY(!transfer().watchingDelivery());
    QVERIFY(m_window->sockMain.state() != ClientSocket::Connected);
    // The status tells the link is gone, not that data is still being sent.
    QCOMPARE(m_window->Label3->text(), QStringLiteral("Not Connected"));
}

void TestUpdateTransfer::peerClosingAfterDeliveryIsNot()
{
    QVERIFY(importBytes(updateFileOf(100)));
    QVERIFY(connectToUnit());
    m_window->Command2->click();
    QVERIFY(m_unit->waitForReceivedSize(26 * 101));
    QTRY_VERIFY(!transfer().watchingDelivery());

    QSignalSpy failed(&m_window->sockMain, &ClientSocket::connectionFailed);
    m_unit->dropConnection();
    QVERIFY(failed.wait());
    QCoreApplication::processEvents();
    QCOMPARE(m_prompts.messages, QStringList());
    QCOMPARE(m_window->Label3->text(), QStringLiteral("Not Connected"));
}

QTEST_MAIN(TestUpdateTransfer)
#include "tst_updatetransfer.moc"
