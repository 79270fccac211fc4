// The Host names a request may ask klv640d's HTTP port for, wherever it listens, and the site
// rule of changes: what browsers send for the service's own page and for pages of other sites.
#include "http/servicenames.h"
#include "http/siterule.h"

#include <QNetworkInterface>
#include <QTest>

class TestServiceNames : public QObject
{
    Q_OBJECT

private slots:
    void hostNames_data();
    void hostNames();
    void everyAddressOfTheMachine();
    void theAddressTheConnectionArrivedAt_data();
    void theAddressTheConnectionArrivedAt();
    void anotherSite_data();
    void anotherSite();
};

void TestServiceNames::hostNames_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("accepted");
    const QString loopback = QStringLiteral("127.0.0.1");
    const QString other = QStringLiteral("127.0.8.1");
    const QString network = QStringLiteral("192.0.2.10");
    const QStringList none;
    QTest::newRow("the address and port") << other << none << QByteArray("127.0.8.1:8640") << true;
    QTest::newRow("the address alone") << other << none << QByteArray("127.0.8.1") << true;
    QTest::newRow("another port") << other << none << QByteArray("127.0.8.1:8641") << false;
    QTest::newRow("a port that is no number") << other << none << QByteArray("127.0.8.1:86x") << false;
    QTest::newRow("an empty port") << other << none << QByteArray("127.0.8.1:") << false;
    QTest::newRow("localhost on loopback") << other << none << QByteArray("LocalHost:8640") << true;
    QTest::newRow("::1 on loopback") << loopback << none << QByteArray("[::1]:8640") << true;
    QTest::newRow("::1 written out") << loopback << none << QByteArray("[0:0:0:0:0:0:0:1]") << true;
    QTest::newRow("::1 without brackets") << loopback << none << QByteArray("::1") << false;
    QTest::newRow("127.0.0.1 on another loopback address") << other << none << QByteArray("127.0.0.1:8640") << true;
    QTest::newRow("another site's name") << loopback << none << QByteArray("evil.example:8640") << false;
    // A trailing dot makes it a different name, so it is refused.
    QTest::newRow("localhost with a dot") << loopback << none << QByteArray("localhost.:8640") << false;
    // An empty field stands for a request that sent no Host at all.
    QTest::newRow("nothing") << loopback << none << QByteArray() << false;
    QTest::newRow("a port alone") << loopback << none << QByteArray(":8640") << false;
    QTest::newRow("a network address") << network << none << QByteArray("192.0.2.10:8640") << true;
    QTest::newRow("localhost beyond loopback") << network << none << QByteArray("localhost:8640") << false;
    QTest::newRow("loopback beyond loopback") << network << none << QByteArray("127.0.0.1:8640") << false;
    QTest::newRow("a name given") << network << QStringList{"Show-PC.local"} << QByteArray("show-pc.local:8640") << true;
    QTest::newRow("a name given, alone") << network << QStringList{"show-pc.local"} << QByteArray("show-pc.local") << true;
    QTest::newRow("an address given") << network << QStringList{"2001:db8::5"} << QByteArray("[2001:db8::5]:8640") << true;
    QTest::newRow("a name not given") << network << QStringList{"show-pc.local"} << QByteArray("show-pc:8640") << false;
}

void TestServiceNames::hostNames()
{
    QFETCH(QString, listen);
    QFETCH(QStringList, names);
    QFETCH(QByteArray, host);
    QFETCH(bool, accepted);
    // accepts takes the raw Host bytes exactly as the request carried them.
    QCOMPARE(ServiceNames(QHostAddress(listen), 8640, names).accepts(host), accepted);
}

// The service listens on the IPv4 wildcard. Each IPv4 address the machine lists at test time must
// be accepted with the port, and so must localhost; IPv6 addresses are not tried.
void TestServiceNames::everyAddressOfTheMachine()
{
    const ServiceNames names(QHostAddress(QStringLiteral("0.0.0.0")), 8640, {});
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            QVERIFY2(names.accepts(address.toString().toLatin1() + ":8640"), qPrintable(address.toString()));
    }
    QVERIFY(names.accepts("localhost:8640"));
    // A documentation address that no interface holds is refused, and so is a foreign name.
    QVERIFY(!names.accepts("192.0.2.200:8640"));
    QVERIFY(!names.accepts("evil.example:8640"));
}

// Where the machine's addresses cannot be listed (a unit file that allows no netlink socket) or
// an address came after the start, a request still reaches the service by the address its
// connection was made to, and by no other.
void TestServiceNames::theAddressTheConnectionArrivedAt_data()
{
    // The second argument to accepts is the local address the connection arrived at. An
    // IPv4-mapped address on a socket of both families matches the plain IPv4 Host. The port must
    // still match. A name is never resolved in order to compare it with that address.
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("arrivedAt");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the address it arrived at") << "0.0.0.0" << "192.0.2.200" << QByteArray("192.0.2.200:8640") << true;
    QTest::newRow("the same, alone") << "0.0.0.0" << "192.0.2.200" << QByteArray("192.0.2.200") << true;
    QTest::newRow("as IPv4 on a socket of both families") << "::" << "::ffff:192.0.2.200"
                                                           << QByteArray("192.0.2.200:8640") << true;
    QTest::newRow("IPv6") << "::" << "2001:db8::7" << QByteArray("[2001:db8::7]:8640") << true;
    QTest::newRow("another address") << "0.0.0.0" << "192.0.2.200" << QByteArray("192.0.2.201:8640") << false;
    QTest::newRow("another port") << "0.0.0.0" << "192.0.2.200" << QByteArray("192.0.2.200:8641") << false;
    QTest::newRow("a name that resolves to it") << "0.0.0.0" << "192.0.2.200" << QByteArray("evil.example:8640") << false;
    QTest::newRow("none known") << "0.0.0.0" << "" << QByteArray("192.0.2.200:8640") << false;
}

void TestServiceNames::theAddressTheConnectionArrivedAt()
{
    QFETCH(QString, listen);
    QFETCH(QString, arrivedAt);
    QFETCH(QByteArray, host);
    QFETCH(bool, accepted);
    // An empty column becomes a null address, which gives no fallback at all, as the last row
    // shows.
    const QHostAddress local = arrivedAt.isEmpty() ? QHostAddress() : QHostAddress(arrivedAt);
    // 192.0.2.0/24 and 2001:db8::/32 are documentation ranges: no machine's own addresses.
    QCOMPARE(ServiceNames(QHostAddress(listen), 8640, {}).accepts(host, local), accepted);
}

void TestServiceNames::anotherSite_data()
{
    QTest::addColumn<QByteArray>("origin");         // empty: none sent
    QTest::addColumn<QByteArray>("secFetchSite");   // empty: none sent
    QTest::addColumn<bool>("fromAnotherSite");
    QTest::newRow("no browser") << QByteArray() << QByteArray() << false;
    QTest::newRow("its own page") << QByteArray("http://127.0.8.1:8640") << QByteArray("same-origin") << false;
    QTest::newRow("its own page, in other case") << QByteArray("HTTP://127.0.8.1:8640") << QByteArray() << false;
    QTest::newRow("typed into the address bar") << QByteArray() << QByteArray("none") << false;
    QTest::newRow("another site") << QByteArray("http://evil.example") << QByteArray("cross-site") << true;
    QTest::newRow("an opaque origin") << QByteArray("null") << QByteArray() << true;
    QTest::newRow("another port") << QByteArray("http://127.0.8.1:8080") << QByteArray() << true;
    QTest::newRow("https of the same host") << QByteArray("https://127.0.8.1:8640") << QByteArray() << true;
    QTest::newRow("the same site, another origin") << QByteArray() << QByteArray("same-site") << true;
    QTest::newRow("the own origin, yet cross-site") << QByteArray("http://127.0.8.1:8640") << QByteArray("cross-site") << true;
}

void TestServiceNames::anotherSite()
{
    QFETCH(QByteArray, origin);
    QFETCH(QByteArray, secFetchSite);
    QFETCH(bool, fromAnotherSite);
    HttpRequest request;
    request.method = "POST";
    // Host is always sent, so each row's outcome depends on Origin and Sec-Fetch-Site alone.
    request.fields.emplaceBack("Host", "127.0.8.1:8640");
    if (!origin.isEmpty())
        request.fields.emplaceBack("Origin", origin);
    if (!secFetchSite.isEmpty())
        request.fields.emplaceBack("Sec-Fetch-Site", secFetchSite);
    QCOMPARE(siterule::fromAnotherSite(request), fromAnotherSite);
}

QTEST_GUILESS_MAIN(TestServiceNames)
#include "tst_servicenames.moc"
