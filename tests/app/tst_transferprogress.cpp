// The progress window of a long update: it appears over the real window while a slow unit
// takes the update and tells what its host has acknowledged. When the host has taken every
// byte it says so and stays until the operator closes it; when the link ends first it goes
// away, before any message about it.
#include "tests/support/mixerrig.h"
#include "tests/support/updatefiles.h"
#include "app/transferprogress.h"
#include "update/updatetransfer.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int Records = 8192;
constexpr qint64 Total = 26 * (Records + 1);
const QString Incomplete = QStringLiteral("Update not sent completely\rPlease Re-connect and send again");
const QRegularExpression Sending(QStringLiteral(R"(^Sending update: (\d+) of (\d+) bytes delivered \((\d+\.\d) KB/s\)$)"));
const QRegularExpression Taken(QStringLiteral(R"(^Update taken by the unit's host: (\d+) bytes in (\d+\.\d) s$)"));

// The real window with an update imported, connected to a unit that has stopped reading and
// has little room: most of an update sent now waits on our side until the unit reads again.
class StalledUnit
{
public:
    StalledUnit()
        : rig("127.0.0.200", MixerRig::Expiring)
        , progress(rig.window.findChild<TransferProgress *>())
    {
    }

    bool ready()
    {
        if (!progress || !caption() || !bar())
            return false;
        const QString path = m_directory.filePath(QStringLiteral("update.vxu"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(updatefiles::updateFileOf(Records)) <= 0)
            return false;
        file.close();
        rig.prompts.answerNextOpenWith(path);
        rig.window.Command1->click();
        rig.unit.setReceiveBufferSize(4096);
        if (!rig.connectUnit())
            return false;
        rig.unit.setReading(false);
        return true;
    }

    const UpdateTransfer &transfer() { return rig.window.session().transfer(); }
    QLabel *caption() const { return progress->findChild<QLabel *>(QStringLiteral("progressCaption")); }
    QProgressBar *bar() const { return progress->findChild<QProgressBar *>(QStringLiteral("progressBar")); }
    QPushButton *closeButton() const { return progress->findChild<QPushButton *>(QStringLiteral("progressClose")); }
    bool closeShown() const { return closeButton() && closeButton()->isVisible(); }

    MixerRig rig;
    TransferProgress *progress;

private:
    QTemporaryDir m_directory;
};

} // namespace

class TestTransferProgress : public QObject
{
    Q_OBJECT

private slots:
    void slowUnit_data();
    void slowUnit();
    void newUpdateStartsAfresh();
};

void TestTransferProgress::slowUnit_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("taken");

    QTest::newRow("the unit reads again") << "read" << QStringList() << true;
    QTest::newRow("the operator closes it") << "close" << QStringList() << false;
    QTest::newRow("the unit drops the link") << "drop" << QStringList{Incomplete} << false;
    // The link closed on our side: the bytes still queued are thrown away, not delivered.
    QTest::newRow("the watchdog drops the link") << "watchdog" << QStringList{WindowRig::LostLink} << false;
    QTest::newRow("the operator connects again") << "connect" << QStringList() << false;
}

void TestTransferProgress::slowUnit()
{
    QFETCH(QString, ending);
    QFETCH(QStringList, messages);
    QFETCH(bool, taken);

    StalledUnit stalled;
    QVERIFY(stalled.ready());
    MixerRig &rig = stalled.rig;
    TransferProgress *progress = stalled.progress;
    const UpdateTransfer &transfer = stalled.transfer();
    // One that waits far longer before it shows: nothing shows before its time, nor after.
    TransferProgress patient(rig.window.session(), &rig.window, std::chrono::hours(1));
    bool shownAtMessage = true;
    rig.prompts.onMessage = [&](const QString &) { shownAtMessage = progress->isVisible(); };

    rig.window.Command2->click();
    QTRY_VERIFY(progress->isVisible());
    QVERIFY(!patient.isVisible());
    QVERIFY(!progress->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Sending Data"));

    const QRegularExpressionMatch read = Sending.match(stalled.caption()->text());
    QVERIFY2(read.hasMatch(), qPrintable(stalled.caption()->text()));
    const qint64 delivered = read.captured(1).toLongLong();
    QCOMPARE(read.captured(2).toLongLong(), Total);
    // The unit's host took what fits its buffers, not the whole update.
    QVERIFY(delivered > 0 && delivered < Total);
    QVERIFY(read.captured(3).toDouble() > 0);
    QCOMPARE(qint64(stalled.bar()->maximum()), Total);
    QCOMPARE(qint64(stalled.bar()->value()), delivered);
    // Nothing to close while the update travels: closing is not stopping.
    QVERIFY(!stalled.closeShown());

    // The main window goes on working meanwhile.
    QTest::mouseClick(rig.window.Command5, Qt::LeftButton);
    QCOMPARE(rig.window.Text1->text(), QString());

    if (ending == "close") {
        progress->reject();
        QSignalSpy looks(&transfer, &UpdateTransfer::deliveryProgress);
        QTRY_VERIFY(looks.count() >= 3);
        QVERIFY(!progress->isVisible());
        QVERIFY(transfer.watchingDelivery());
    }
    if (ending == "drop")
        rig.unit.dropConnection();
    else if (ending == "watchdog")
        QVERIFY(rig.moveUp(0));
    else if (ending == "connect")
        rig.pressConnect();
    else
        rig.unit.setReading(true);

    QTRY_VERIFY(!transfer.watchingDelivery());
    QTRY_COMPARE(rig.prompts.messages, messages);
    if (messages.contains(Incomplete))
        QVERIFY(!shownAtMessage);
    QVERIFY(!patient.isVisible());
    if (!taken) {
        QTRY_VERIFY(!progress->isVisible());
        QVERIFY(!Taken.match(stalled.caption()->text()).hasMatch());
        return;
    }

    QTRY_COMPARE(rig.unit.received().size(), Total);
    QCoreApplication::processEvents();
    QVERIFY(progress->isVisible());
    const QRegularExpressionMatch done = Taken.match(stalled.caption()->text());
    QVERIFY2(done.hasMatch(), qPrintable(stalled.caption()->text()));
    QCOMPARE(done.captured(1).toLongLong(), Total);
    // Shown only after half a second, so it took at least that.
    QVERIFY(done.captured(2).toDouble() >= 0.5);
    QCOMPARE(stalled.bar()->value(), stalled.bar()->maximum());
    // The design's own caption stays as it was.
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Sending Data"));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    QVERIFY(stalled.closeShown());
    QPushButton *close = stalled.closeButton();
    QVERIFY(close->isDefault());
    QCOMPARE(close->accessibleName(), QStringLiteral("Close"));
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!progress->isVisible());
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestTransferProgress::newUpdateStartsAfresh()
{
    StalledUnit stalled;
    QVERIFY(stalled.ready());
    MixerRig &rig = stalled.rig;
    TransferProgress *progress = stalled.progress;

    rig.window.Command2->click();
    QTRY_VERIFY(progress->isVisible());
    rig.unit.setReading(true);
    QTRY_VERIFY(Taken.match(stalled.caption()->text()).hasMatch());
    QVERIFY(progress->isVisible());

    // The same update again, to a unit stalled again: the window of the last one goes, and
    // the new one shows its own progress when it is slow.
    rig.unit.setReading(false);
    rig.window.Command2->click();
    QVERIFY(!progress->isVisible());
    QTRY_VERIFY(progress->isVisible());
    const QRegularExpressionMatch again = Sending.match(stalled.caption()->text());
    QVERIFY2(again.hasMatch(), qPrintable(stalled.caption()->text()));
    QCOMPARE(again.captured(2).toLongLong(), Total);
    QVERIFY(stalled.bar()->value() < stalled.bar()->maximum());
    QVERIFY(!stalled.closeShown());

    // Nothing of the last one's end lingers when this one fails.
    rig.unit.dropConnection();
    QTRY_COMPARE(rig.prompts.messages, QStringList{Incomplete});
    QVERIFY(!progress->isVisible());
}

QTEST_MAIN(TestTransferProgress)
#include "tst_transferprogress.moc"
