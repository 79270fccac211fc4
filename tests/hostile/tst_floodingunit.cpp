// A unit that floods the controller with bytes that fit no reply, in small and in large
// chunks, from a thread of its own: the window stays responsive (a Clear click is handled
// while the flood goes on), shows nothing, keeps no more than a partial reply, does not grow
// with the flood, and the link still works afterwards.
#include "tests/hostile/floodingpeer.h"
#include "tests/hostile/memoryinuse.h"
#include "tests/support/mixerrig.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace {

const char *const UnitAddress = "127.0.0.100";
const QByteArray Dump = "dABC0<AZdd1";
const QList<int> DumpPositions = {0, 12, 17, 42, 52, 52};
constexpr qint64 MiB = 1 << 20;
constexpr int FloodTimeoutMs = 180000;

// Every byte value but "X", "d" and "=", in a scrambled order: however the stream is cut
// into chunks, no part of it is an acknowledgement, a state dump or a mode report, while
// every "s" still begins a partial reply that the controller must hold and then let go.
QByteArray garbage(qint64 size)
{
    QByteArray bytes;
    bytes.reserve(size);
    for (quint32 state = 12345; bytes.size() < size;) {
        state = state * 1103515245u + 12345u;
        const char byte = static_cast<char>(state >> 24);
        if (byte != 'X' && byte != 'd' && byte != '=')
            bytes += byte;
    }
    return bytes;
}

} // namespace

class TestFloodingUnit : public QObject
{
    Q_OBJECT

private slots:
    void flood_data();
    void flood();
};

void TestFloodingUnit::flood_data()
{
    QTest::addColumn<qint64>("chunkSize");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("allowedGrowth"); // between a quarter of the flood and its end
    QTest::newRow("small chunks") << qint64(61) << 48 * MiB << 12 * MiB;
    QTest::newRow("large chunks") << MiB << 128 * MiB << 24 * MiB;
}

void TestFloodingUnit::flood()
{
    QFETCH(qint64, chunkSize);
    QFETCH(qint64, total);
    QFETCH(qint64, allowedGrowth);

    FloodingPeer unit(QHostAddress(QString::fromLatin1(UnitAddress)), garbage(chunkSize), total, Dump);
    unit.start();
    QTRY_VERIFY(unit.isListening() || unit.failedToListen());
    QVERIFY2(!unit.failedToListen(), UnitAddress);

    MixerRig rig(UnitAddress);
    qint64 taken = 0;
    std::size_t largestBuffer = 0;
    qint64 takenAtClick = -1;
    qint64 takenAtClear = -1;
    qint64 memoryAtAQuarter = -1;
    QStringList shown;
    QObject watcher;
    // The click and the first measure are made from inside the arrivals, the moment the
    // flood passes a mark: a wait in the test would let a fast controller take the rest of
    // the flood before the test looked again.
    connect(&rig.window.sockMain, &ClientSocket::dataArrival, &watcher, [&](qint64 bytes) {
        taken += bytes;
        largestBuffer = std::max(largestBuffer, rig.window.state().rxBuffer().size());
        if (takenAtClick < 0 && taken >= total / 8) {
            // A click queued like any other, to be handled while bytes keep pouring in.
            takenAtClick = taken;
            QMetaObject::invokeMethod(rig.window.Command4, &QPushButton::click, Qt::QueuedConnection);
        }
        if (memoryAtAQuarter < 0 && taken >= total / 4)
            memoryAtAQuarter = memoryInUse();
    });
    connect(rig.window.Command4, &QPushButton::clicked, &watcher, [&] { takenAtClear = taken; });
    connect(rig.window.Text2, &QLineEdit::textChanged, &watcher, [&](const QString &text) { shown << text; });

    // The flood begins as soon as the unit has accepted, inside the connect wait.
    rig.pressConnect(QString::fromLatin1(UnitAddress));
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Connected"));

    QTRY_VERIFY_WITH_TIMEOUT(takenAtClear >= 0, FloodTimeoutMs);
    QVERIFY2(takenAtClear < total,
             qPrintable(QStringLiteral("the Clear click, queued at %1 bytes, waited for the end of the flood")
                            .arg(takenAtClick)));
    QCOMPARE(rig.window.Text2->text(), QString());

    QTRY_VERIFY_WITH_TIMEOUT(taken == total, FloodTimeoutMs);
    QVERIFY(memoryAtAQuarter > 0);
    const qint64 growth = memoryInUse() - memoryAtAQuarter;
    QVERIFY2(growth < allowedGrowth, qPrintable(QStringLiteral("grew by %1 bytes while taking %2 more")
                                                    .arg(growth)
                                                    .arg(total - total / 4)));

    // Nothing was shown or asked, nothing changed, and no more than a partial reply was kept.
    QCOMPARE(shown, QStringList{QString()});
    QCOMPARE(rig.prompts.messages, QStringList());
    QCOMPARE(rig.positions(), QList<int>(6, 52));
    QCOMPARE(rig.shownMode(), QStringLiteral("unknown"));
    QVERIFY(largestBuffer <= 7);
    QCOMPARE(rig.window.Text1->text(), QStringLiteral("0"));
    QVERIFY(rig.window.state().readyToSend());
    QVERIFY(!rig.window.state().updating());

    // The link is still the unit's: its next state dump is taken as ever.
    unit.sendAfterword();
    QTRY_COMPARE_WITH_TIMEOUT(rig.positions(), DumpPositions, FloodTimeoutMs);
    QCOMPARE(rig.window.Text2->text(), QStringLiteral("0<AZdd1"));
    QCOMPARE(rig.shownMode(), QStringLiteral("Remote"));
    QCOMPARE(rig.window.sockMain.state(), ClientSocket::Connected);
}

QTEST_MAIN(TestFloodingUnit)
#include "tst_floodingunit.moc"
