// The simulated unit's ties to the operating system, each in its POSIX way and in its portable
// way (the one other systems get), both exercised here: quit signals and keys at its input.
#include "console/quitsignals.h"
#include "sim/terminalkeys.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

class TestSimSystem : public QObject
{
    Q_OBJECT

private slots:
    void quitSignalReachesTheEventLoop_data();
    void quitSignalReachesTheEventLoop();
    void portableKeysReachTheEventLoop();
};

void TestSimSystem::quitSignalReachesTheEventLoop_data()
{
    QTest::addColumn<QuitSignals::Delivery>("delivery");
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("socket pair, SIGINT") << QuitSignals::Delivery::SocketPair << SIGINT;
    QTest::newRow("socket pair, SIGTERM") << QuitSignals::Delivery::SocketPair << SIGTERM;
    QTest::newRow("polling, SIGINT") << QuitSignals::Delivery::Polling << SIGINT;
    QTest::newRow("polling, SIGTERM") << QuitSignals::Delivery::Polling << SIGTERM;
}

void TestSimSystem::quitSignalReachesTheEventLoop()
{
    QFETCH(QuitSignals::Delivery, delivery);
    QFETCH(int, signalNumber);
    {
        QuitSignals quitSignals(delivery);
        QVERIFY(quitSignals.isInstalled());
        QSignalSpy quit(&quitSignals, &QuitSignals::quitRequested);
        QVERIFY(std::raise(signalNumber) == 0);
        QVERIFY(quit.wait());
        QCOMPARE(quit.count(), 1);
        QCOMPARE(quit.first().first().toInt(), signalNumber);
        // A second signal is not lost either.
        QVERIFY(std::raise(signalNumber) == 0);
        QTRY_COMPARE(quit.count(), 2);
    }
    // Gone with the object: the system's own handling is back.
    const auto previous = std::signal(signalNumber, SIG_DFL);
    QVERIFY(previous == SIG_DFL);
}

void TestSimSystem::portableKeysReachTheEventLoop()
{
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    // The read end stays open for the program's life: the reading thread may still be on it.
    std::FILE *input = ::fdopen(ends[0], "r");
    QVERIFY(input);
    {
        TerminalKeys keys(TerminalKeys::Reader::Portable, input);
        QVERIFY(!keys.isInteractive());
        QSignalSpy panel(&keys, &TerminalKeys::frontPanelPressed);
        QSignalSpy quit(&keys, &TerminalKeys::quitPressed);
        const char typed[] = "xp\nQ \n";
        QCOMPARE(::write(ends[1], typed, sizeof typed - 1), ssize_t(sizeof typed - 1));
        QTRY_COMPARE(panel.count(), 2);
        QTRY_COMPARE(quit.count(), 1);
        ::close(ends[1]);
    }
}

QTEST_GUILESS_MAIN(TestSimSystem)
#include "tst_simsystem.moc"
