// An update sent by the session (the window's "Send update to device"), without a window, to a
// fake unit on loopback: when it refuses, the exact bytes it sends, records it will not send,
// and a link that breaks.
#include "tests/support/importrig.h"
#include "tests/support/sessionrig.h"
#include "tests/support/updatefiles.h"
#include "update/updatetransfer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace updatefiles;
using protocol::LinkStatus;

namespace {

const char *const UnitAddress = "127.0.0.50";
const QString Incomplete = QStringLiteral("Update not sent completely\rPlease Re-connect and send again");

} // namespace

Q_DECLARE_METATYPE(protocol::LinkStatus)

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
    const UpdateTransfer &transfer() const { return m_rig->session.transfer(); }
    // The operator's "Send update to device".
    void send() { m_rig->session.sendUpdate(m_import->update); }

    QTemporaryDir m_dir;
    std::unique_ptr<SessionRig> m_rig;
    std::unique_ptr<ImportRig> m_import;
    // Shorthands into the rig.
    ScriptedPrompts *m_prompts = nullptr;
    FakeUnit *m_unit = nullptr;
    UnitSession *m_session = nullptr;
};

void TestUpdateTransfer::init()
{
    QVERIFY(m_dir.isValid());
    m_rig = std::make_unique<SessionRig>(UnitAddress, LinkTiming{});
    m_import = std::make_unique<ImportRig>(m_rig->prompts);
    m_prompts = &m_rig->prompts;
    m_unit = &m_rig->unit;
    m_session = &m_rig->session;
    QVERIFY(m_unit->listen());
}

void TestUpdateTransfer::cleanup()
{
    const int unexpectedDialogs = m_rig->prompts.unexpectedDialogs;
    m_import.reset();
    m_rig.reset();
    QCOMPARE(unexpectedDialogs, 0);
}

bool TestUpdateTransfer::importBytes(const QByteArray &bytes) { return m_import->importBytes(m_dir.path(), bytes); }

bool TestUpdateTransfer::connectToUnit() { return m_unit->connectClient(m_session->sockMain()); }

QByteArray TestUpdateTransfer::receivedUpToMarker() { return m_unit->receivedUpToMarker(m_session->sockMain()); }

void TestUpdateTransfer::refusals_data()
{
    QTest::addColumn<bool>("import");
    QTest::addColumn<QByteArray>("secondImport"); // imported after the first, if any
    QTest::addColumn<bool>("connect");
    QTest::addColumn<QString>("message");
    QTest::addColumn<LinkStatus>("linkStatus");

    const QString notImported = QStringLiteral("Please import file first");
    QTest::newRow("nothing imported") << false << QByteArray() << true << notImported << LinkStatus::NotConnected;
    QTest::newRow("a later import failed") << true << updateFile(SourceHeader, {":0100FF01"}) << true << notImported
                                           << LinkStatus::NotConnected;
    QTest::newRow("a later header refused") << true << SourceHeader.left(25) << true << notImported
                                            << LinkStatus::NotConnected;
    QTest::newRow("imported, not connected") << true << QByteArray() << false << QString()
                                             << LinkStatus::NotConnectedToHost;
}

void TestUpdateTransfer::refusals()
{
    QFETCH(bool, import);
    QFETCH(QByteArray, secondImport);
    QFETCH(bool, connect);
    QFETCH(QString, message);
    QFETCH(LinkStatus, linkStatus);

    if (import)
        QVERIFY(importBytes(updateFileOf(3)));
    if (!secondImport.isEmpty()) {
        QVERIFY(!importBytes(secondImport));
        m_prompts->messages.clear();
    }
    if (connect)
        QVERIFY(connectToUnit());

    send();
    QCOMPARE(m_prompts->messages, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(m_rig->status(), linkStatus);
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
    m_session->moveLevel(0, 40);
    QVERIFY(m_unit->waitForReceived("m1=40\r\n"));
    m_unit->clearReceived();
    QVERIFY(!m_session->state().readyToSend());
    m_session->Timer1().start(3600 * 1000);

    QByteArray expected = SourceHeader;
    for (const QByteArray &line : lines)
        expected += frameOf(QByteArray::fromHex(line.mid(1)));
    QCOMPARE(expected.size(), 26 * 5);
    QCOMPARE(expected.mid(26 * 3, 26), QByteArray::fromHex("020020001122") + QByteArray(20, ' '));

    send();
    QCOMPARE(m_rig->status(), LinkStatus::SendingData);
    QCOMPARE(m_prompts->messages, QStringList());
    QVERIFY(!m_session->state().readyToSend());
    QVERIFY(m_session->Timer1().isActive());

    // Pressed again while a state dump is being applied, the whole update goes out again.
    bool updatingAtThePress = false;
    bool pressed = false;
    connect(&m_session->shown(), &ShownState::levelChanged, this, [&](int index) {
        if (index != 5 || pressed)
            return;
        pressed = true;
        updatingAtThePress = m_session->state().updating();
        send();
    });
    m_unit->send("d0000000001");
    QTRY_VERIFY(pressed);
    QVERIFY(updatingAtThePress);
    QCOMPARE(receivedUpToMarker(), expected + expected);
    QCOMPARE(m_prompts->messages, QStringList());
    QVERIFY(!m_session->state().readyToSend());
    m_session->Timer1().stop();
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
    send();
    QCOMPARE(receivedUpToMarker(), frame);
}

void TestUpdateTransfer::mostRecords()
{
    QVERIFY(importBytes(updateFileOf(8192)));
    QVERIFY(connectToUnit());
    send();

    QByteArray expected = SourceHeader;
    for (int i = 1; i <= 8192; ++i) {
        const quint16 address = static_cast<quint16>(16 * i);
        expected += QByteArray(1, 16) + char(address >> 8) + char(address & 0xff) + '\0' + countingBytes(16, i)
                    + QByteArray(6, ' ');
    }
    const QByteArray received = receivedUpToMarker();
    QCOMPARE(received.size(), 26 * 8193);
    QVERIFY(received == expected);
    QCOMPARE(m_prompts->messages, QStringList());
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
    const LinkStatus linkStatus = m_rig->status();

    send();
    QCOMPARE(m_prompts->messages, QStringList{QStringLiteral("Record on line 4 cannot be sent\rPlease download again")});
    QCOMPARE(m_rig->status(), linkStatus);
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
    send();
    QCOMPARE(m_rig->status(), LinkStatus::SendingData);
    QVERIFY(transfer().watchingDelivery());
    // The unit's side has taken the first bytes, but cannot take the rest.
    QTRY_VERIFY(m_session->sockMain().undeliveredBytes() < 26 * 8193);
    // Still watched after a few looks at what is left.
    QSignalSpy looks(transfer().findChild<QTimer *>(QStringLiteral("deliveryCheck")), &QTimer::timeout);
    QTRY_VERIFY(looks.count() >= 3);
    QVERIFY(transfer().watchingDelivery());
    QVERIFY(m_session->sockMain().undeliveredBytes() > 0);

    m_unit->dropConnection();
    QTRY_COMPARE(m_prompts->messages, QStringList{Incomplete});
    QVERIFY(!transfer().watchingDelivery());
    QVERIFY(m_session->sockMain().state() != ClientSocket::Connected);
    // The status tells the link is gone, not that data is still being sent.
    QCOMPARE(m_rig->status(), LinkStatus::NotConnected);
}

void TestUpdateTransfer::peerClosingAfterDeliveryIsNot()
{
    QVERIFY(importBytes(updateFileOf(100)));
    QVERIFY(connectToUnit());
    send();
    QVERIFY(m_unit->waitForReceivedSize(26 * 101));
    QTRY_VERIFY(!transfer().watchingDelivery());

    QSignalSpy failed(&m_session->sockMain(), &ClientSocket::connectionFailed);
    m_unit->dropConnection();
    QVERIFY(failed.wait());
    QCoreApplication::processEvents();
    QCOMPARE(m_prompts->messages, QStringList());
    QCOMPARE(m_rig->status(), LinkStatus::NotConnected);
}

QTEST_MAIN(TestUpdateTransfer)
#include "tst_updatetransfer.moc"
