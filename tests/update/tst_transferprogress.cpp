// The progress window of a long update: it appears over the real window while a slow unit
// takes the update, tells what its host has acknowledged, and goes away however the transfer
// ends, before any message about it.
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

} // namespace

class TestTransferProgress : public QObject
{
    Q_OBJECT

private slots:
    void slowUnit_data();
    void slowUnit();
};

void TestTransferProgress::slowUnit_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("the unit reads again") << "read" << QStringList();
    QTest::newRow("the operator closes it") << "close" << QStringList();
    QTest::newRow("the unit drops the link") << "drop" << QStringList{Incomplete};
}

void TestTransferProgress::slowUnit()
{
    QFETCH(QString, ending);
    QFETCH(QStringList, messages);

    MixerRig rig("127.0.0.200");
    auto *progress = rig.window.findChild<TransferProgress *>();
    QVERIFY(progress);
    const UpdateTransfer &transfer = rig.window.session().transfer();
    // One that waits far longer before it shows: nothing shows before its time.
    TransferProgress patient(rig.window.session(), &rig.window, std::chrono::hours(1));

    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("update.vxu"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(updatefiles::updateFileOf(Records)) > 0);
    file.close();
    rig.prompts.answerNextOpenWith(path);
    rig.window.Command1->click();

    // A unit that stops reading, with little room: most of the update waits on our side.
    rig.unit.setReceiveBufferSize(4096);
    QVERIFY(rig.connectUnit());
    rig.unit.setReading(false);
    bool shownAtMessage = true;
    rig.prompts.onMessage = [&](const QString &) { shownAtMessage = progress->isVisible(); };

    rig.window.Command2->click();
    QTRY_VERIFY(progress->isVisible());
    QVERIFY(!patient.isVisible());
    QVERIFY(!progress->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Sending Data"));

    const auto *caption = progress->findChild<QLabel *>(QStringLiteral("progressCaption"));
    const auto *bar = progress->findChild<QProgressBar *>(QStringLiteral("progressBar"));
    QVERIFY(caption && bar);
    const QRegularExpression form(QStringLiteral(R"(^Sending update: (\d+) of (\d+) bytes delivered \((\d+\.\d) KB/s\)$)"));
    const QRegularExpressionMatch read = form.match(caption->text());
    QVERIFY2(read.hasMatch(), qPrintable(caption->text()));
    const qint64 delivered = read.captured(1).toLongLong();
    QCOMPARE(read.captured(2).toLongLong(), Total);
    // The unit's host took what fits its buffers, not the whole update.
    QVERIFY(delivered > 0 && delivered < Total);
    QVERIFY(read.captured(3).toDouble() > 0);
    QCOMPARE(qint64(bar->maximum()), Total);
    QCOMPARE(qint64(bar->value()), delivered);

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
    else
        rig.unit.setReading(true);

    QTRY_VERIFY(!transfer.watchingDelivery());
    QTRY_COMPARE(rig.prompts.messages, messages);
    QVERIFY(!progress->isVisible());
    if (!messages.isEmpty())
        QVERIFY(!shownAtMessage);
    else
        QTRY_COMPARE(rig.unit.received().size(), Total);
}

QTEST_MAIN(TestTransferProgress)
#include "tst_transferprogress.moc"
