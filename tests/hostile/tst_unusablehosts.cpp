// Host texts that cannot be used as typed: each Connect ends in "Not connected" or in a
// working connection, nothing is asked of the operator, and the window connects as usual
// afterwards. This is the one test program with a unit on the IPv6 loopback address.
#include "tests/support/mixerrig.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const char *const UnitAddress = "127.0.0.110";

enum class Reaches { Nothing, Unit, UnitOnIpv6 };

} // namespace

Q_DECLARE_METATYPE(Reaches)

class TestUnusableHosts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connect_data();
    void connect();

private:
    std::unique_ptr<FakeUnit> m_ipv6Unit;
    bool m_ipv6Listening = false;
};

void TestUnusableHosts::initTestCase()
{
    m_ipv6Unit = std::make_unique<FakeUnit>(QHostAddress::LocalHostIPv6);
    // Without IPv6 on this machine the IPv6 texts must simply not connect.
    m_ipv6Listening = m_ipv6Unit->listen();
    if (!m_ipv6Listening)
        qWarning("No unit on [::1]:10001: the IPv6 rows expect \"Not connected\"");
}

void TestUnusableHosts::cleanupTestCase() { m_ipv6Unit.reset(); }

void TestUnusableHosts::connect_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<Reaches>("reaches");
    // An address no other test listens on: tst_hostilefiles' unit on 127.0.0.111 may run meanwhile.
    QTest::newRow("nobody listens") << QStringLiteral("127.0.5.111") << Reaches::Nothing;
    QTest::newRow("empty") << QString() << Reaches::Nothing;
    QTest::newRow("spaces") << QStringLiteral("    ") << Reaches::Nothing;
    QTest::newRow("no such address") << QStringLiteral("999.1.2.3") << Reaches::Nothing;
    QTest::newRow("10,000 characters") << QString(10000, u'a') << Reaches::Nothing;
    QTest::newRow("10,000 characters of an address") << QStringLiteral("127.0.0.110").repeated(910)
                                                     << Reaches::Nothing;
    QTest::newRow("not a host name") << QStringLiteral("no such unit") << Reaches::Nothing;
    QTest::newRow("a name that does not resolve") << QStringLiteral("no-such-unit.invalid") << Reaches::Nothing;
    QTest::newRow("address and a NUL") << QStringLiteral("127.0.0.110") + QChar(0) + QStringLiteral("9")
                                       << Reaches::Nothing;
    QTest::newRow("address with a port") << QStringLiteral("127.0.0.110:10001") << Reaches::Nothing;
    QTest::newRow("open bracket only") << QStringLiteral("[::1") << Reaches::Nothing;
    QTest::newRow("empty brackets") << QStringLiteral("[]") << Reaches::Nothing;
    QTest::newRow("address between spaces") << QStringLiteral(" 127.0.0.110 ") << Reaches::Unit;
    QTest::newRow("::1") << QStringLiteral("::1") << Reaches::UnitOnIpv6;
    QTest::newRow("[::1]") << QStringLiteral("[::1]") << Reaches::UnitOnIpv6;
}

void TestUnusableHosts::connect()
{
    QFETCH(QString, host);
    QFETCH(Reaches, reaches);

    MixerRig rig(UnitAddress);
    QVERIFY(rig.unit.listen());
    const int ipv6Connections = m_ipv6Unit->connectionCount();
    m_ipv6Unit->clearReceived();

    rig.pressConnect(host);

    const bool connects = reaches == Reaches::Unit || (reaches == Reaches::UnitOnIpv6 && m_ipv6Listening);
    QCOMPARE(rig.window.Label3->text(), connects ? QStringLiteral("Connected") : QStringLiteral("Not connected"));
    QCOMPARE(rig.prompts.messages, QStringList());
    if (reaches == Reaches::Unit)
        QVERIFY(rig.unit.waitForReceived("dump\r\n"));
    else
        QCOMPARE(rig.unit.connectionCount(), 0);
    if (!connects) {
        // A failed connect does not touch the watchdog: still the window's own setting.
        QCOMPARE(rig.window.Timer1.interval(), 1000);
        QVERIFY(!rig.window.Timer1.isActive());
        QVERIFY(rig.window.state().readyToSend());
    }
    if (reaches == Reaches::UnitOnIpv6 && m_ipv6Listening)
        QVERIFY(m_ipv6Unit->waitForReceived("dump\r\n"));
    else
        QCOMPARE(m_ipv6Unit->connectionCount(), ipv6Connections);

    // Whatever the text did, the window goes on: the unit's own address connects.
    QVERIFY(rig.connectUnit());
    QVERIFY(rig.connectUnit("dABC0<AZdd1"));
    QCOMPARE(rig.positions(), QList<int>({0, 12, 17, 42, 52, 52}));
}

QTEST_MAIN(TestUnusableHosts)
#include "tst_unusablehosts.moc"
