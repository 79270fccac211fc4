// klv640d's HTTP port against what a browser on the show's PC, a slow client or a flood can send
// it, from outside as real clients (curl, raw sockets, the web remote's socket) and with a
// klv640-sim unit that shows what reached it: requests for another Host or from another site,
// changes not in JSON, bodies far over the limit, connections that dribble or idle, HEAD, and
// operator tokens guessed over the WebSocket.
#include "tests/daemon/daemonprocess.h"
#include "tests/daemon/httpexchange.h"
#include "tests/daemon/websocketclient.h"
#include "tests/http/exposition.h"
#include "tests/sim/simprocess.h"
#include "tests/support/finishedprocess.h"
#include "tests/support/residentmemory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

const QString ServiceAddress = QStringLiteral("127.0.8.1");
const QByteArray Token = "limits-test-0perat0r-t0ken";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

double refusals(const DaemonProcess &daemon, const QString &reason)
{
    const Exposition metrics = Exposition::parse(httpRequest("GET", daemon.url(QStringLiteral("/metrics"))).body);
    return metrics.value(QStringLiteral("klv640_http_refused_total"), {{QStringLiteral("reason"), reason}}).value_or(-1);
}

// curl with these arguments: its standard output (-w) or "exit N" when it failed.
QByteArray curl(const QStringList &arguments)
{
    const FinishedProcess run = runToEnd(QStringLiteral("curl"), QStringList{"-s", "--noproxy", "*", "-o", "/dev/null",
                                                                             "-w", "%{http_code}"}
                                                                     + arguments);
    return run.exitCode == 0 ? run.standardOutput : "exit " + QByteArray::number(run.exitCode);
}

// What a raw request on a connection of its own was answered, until the service closed it.
QByteArray rawExchange(const QByteArray &request, int timeoutMs = 5000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(ServiceAddress), 8640);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    QByteArray received;
    // A service that never closes leaves what it sent so far, which the caller's checks see.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs));
    return received + socket.readAll();
}

} // namespace

class TestHttpLimits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void changesFromElsewhereRefused_data();
    void changesFromElsewhereRefused();
    void bodiesOverTheLimit_data();
    void bodiesOverTheLimit();
    void headAnswersAsGet_data();
    void headAnswersAsGet();
    void idleConnectionsClosed_data();
    void idleConnectionsClosed();
    void slowConnectionsDoNotStallMetrics_data();
    void slowConnectionsDoNotStallMetrics();
    void tokenGuessesSlowedDown();

private:
    // Sets a level through the service and waits until the unit has it: what the unit received
    // before it was all handled.
    bool marker(int position);

    QTemporaryDir m_dir;
    std::unique_ptr<SimProcess> m_unit;
    std::unique_ptr<DaemonProcess> m_service;
};

void TestHttpLimits::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_unit = std::make_unique<SimProcess>(QHostAddress(QStringLiteral("127.0.8.11")));
    QVERIFY(m_unit->start({"--pause", "0", "--levels", "0,0,0,0,0,0"}));
    const QString show = m_dir.filePath(QStringLiteral("show.json"));
    QVERIFY(writeFile(show, QStringLiteral(R"({"format": "klv640-show", "version": 1, "units": [{"name": "Stage right", "host": "%1"}]})")
                                .arg(m_unit->address().toString())
                                .toUtf8()));
    // Loopback without a token file: whoever reaches it from this machine may change things.
    m_service = std::make_unique<DaemonProcess>();
    QVERIFY2(m_service->start({"--show", show, "--listen", ServiceAddress, "--http-host", "show.example", "--poll", "0.5"}),
             m_service->log().constData());
    QTRY_VERIFY_WITH_TIMEOUT(httpRequest("GET", m_service->url(QStringLiteral("/api/units"))).body.contains("\"up\":true"), 5000);
}

void TestHttpLimits::cleanupTestCase()
{
    if (m_service)
        QCOMPARE(m_service->stop(), 0);
}

bool TestHttpLimits::marker(int position)
{
    const HttpExchange set = httpRequest("POST", m_service->url(QStringLiteral("/api/units/Stage_right/level/1")),
                                         QStringLiteral(R"({"position": %1})").arg(position).toUtf8());
    return set.status == 200 && m_unit->waitForLog(QStringLiteral("received \"m1=%1\\r\\n\"").arg(position).toUtf8());
}

void TestHttpLimits::changesFromElsewhereRefused_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QByteArray>("status");
    const QString json = QStringLiteral("Content-Type: application/json");
    // A site whose name was made to resolve to this machine (DNS rebinding) asks for its name.
    QTest::newRow("GET for another Host") << QByteArray("GET") << QStringList{"Host: evil.example:8640"} << QByteArray("421");
    QTest::newRow("POST for another Host") << QByteArray("POST") << QStringList{json, "Host: evil.example:8640"} << QByteArray("421");
    QTest::newRow("another port") << QByteArray("POST") << QStringList{json, "Host: 127.0.8.1:8080"} << QByteArray("421");
    // What a page of another site can send without asking first: no JSON.
    QTest::newRow("text/plain") << QByteArray("POST") << QStringList{"Content-Type: text/plain"} << QByteArray("415");
    QTest::newRow("a form") << QByteArray("POST") << QStringList{"Content-Type: application/x-www-form-urlencoded"}
                            << QByteArray("415");
    QTest::newRow("JSON from another origin") << QByteArray("POST") << QStringList{json, "Origin: http://evil.example"}
                                              << QByteArray("403");
    QTest::newRow("JSON from origin null") << QByteArray("POST") << QStringList{json, "Origin: null"} << QByteArray("403");
    QTest::newRow("another site by Sec-Fetch-Site") << QByteArray("POST") << QStringList{json, "Sec-Fetch-Site: cross-site"}
                                                    << QByteArray("403");
    QTest::newRow("the same site, another origin") << QByteArray("POST") << QStringList{json, "Sec-Fetch-Site: same-site"}
                                                   << QByteArray("403");
    // And what is taken.
    QTest::newRow("its own page") << QByteArray("POST")
                                  << QStringList{json, "Origin: http://127.0.8.1:8640", "Sec-Fetch-Site: same-origin"}
                                  << QByteArray("200");
    QTest::newRow("localhost") << QByteArray("POST") << QStringList{json, "Host: localhost:8640"} << QByteArray("200");
    QTest::newRow("a name of --http-host") << QByteArray("POST") << QStringList{json, "Host: show.example"} << QByteArray("200");
    QTest::newRow("JSON with a charset") << QByteArray("POST") << QStringList{"Content-Type: Application/JSON; charset=utf-8"}
                                         << QByteArray("200");
}

// The refused requests reach nothing: the unit's own log shows only the marker after them.
void TestHttpLimits::changesFromElsewhereRefused()
{
    QFETCH(QByteArray, method);
    QFETCH(QStringList, headers);
    QFETCH(QByteArray, status);
    static int position = 20;
    ++position;
    const qsizetype from = m_unit->log().size();
    QStringList arguments{"-X", QString::fromLatin1(method)};
    for (const QString &header : headers)
        arguments << "-H" << header;
    if (method == "POST")
        arguments << "--data-binary" << QStringLiteral(R"({"position": %1})").arg(position);
    arguments << m_service->url(QStringLiteral("/api/units/Stage_right/level/6")).toString();
    QCOMPARE(curl(arguments), status);
    QVERIFY(marker(position));
    const QStringList expected = status == "200" ? QStringList{QStringLiteral("m6=%1").arg(position), QStringLiteral("m1=%1").arg(position)}
                                                 : QStringList{QStringLiteral("m1=%1").arg(position)};
    QCOMPARE(commandsReceived(m_unit->log().mid(from)), expected);
}

void TestHttpLimits::bodiesOverTheLimit_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("50 MB by curl") << "curl" << QByteArray("413");
    QTest::newRow("1.5 GB told, a little sent") << "told" << QByteArray("413");
    QTest::newRow("chunked, no length told") << "chunked" << QByteArray("411");
}

// Refused on the head, before the body is read: at once, the service's memory as it was.
void TestHttpLimits::bodiesOverTheLimit()
{
    QFETCH(QString, how);
    QFETCH(QByteArray, status);
    const QString path = QStringLiteral("/api/units/Stage_right/level/6");
    const qsizetype from = m_unit->log().size();
    QElapsedTimer took;
    took.start();
    if (how == QStringLiteral("told")) {
        const QByteArray answer = rawExchange("POST " + path.toLatin1()
                                              + " HTTP/1.1\r\nHost: 127.0.8.1:8640\r\nContent-Type: application/json\r\n"
                                                "Content-Length: 1500000000\r\n\r\n{\"position\": ");
        QVERIFY2(answer.startsWith("HTTP/1.1 " + status + ' '), answer.constData());
    } else {
        const QString file = m_dir.filePath(QStringLiteral("body"));
        QVERIFY(writeFile(file, QByteArray(how == QStringLiteral("curl") ? 50'000'000 : 100, ' ')));
        QStringList arguments{"-H", "Content-Type: application/json", "--data-binary", '@' + file};
        if (how == QStringLiteral("chunked"))
            arguments << "-H" << "Transfer-Encoding: chunked";
        QCOMPARE(curl(arguments << m_service->url(path).toString()), status);
    }
    QVERIFY2(took.elapsed() < 5000, qPrintable(QString::number(took.elapsed())));
    const qint64 pid = m_service->process().processId();
    QVERIFY2(residentWithin(pid, 100 * 1024 * 1024), qPrintable(QString::number(residentBytes(pid))));
    QVERIFY(marker(40));
    QCOMPARE(commandsReceived(m_unit->log().mid(from)).filter(QStringLiteral("m6=")), QStringList());
    QVERIFY(marker(41));
}

void TestHttpLimits::headAnswersAsGet_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("metrics") << QByteArray("/metrics") << QByteArray("200");
    QTest::newRow("units") << QByteArray("/api/units") << QByteArray("200");
    QTest::newRow("the page") << QByteArray("/") << QByteArray("200");
    QTest::newRow("its style") << QByteArray("/remote.css") << QByteArray("200");
    QTest::newRow("its script") << QByteArray("/remote.js") << QByteArray("200");
    QTest::newRow("the socket, asked plainly") << QByteArray("/ws") << QByteArray("426");
    QTest::newRow("nothing there") << QByteArray("/nothing") << QByteArray("404");
}

// HEAD: GET's status and header fields, no body.
void TestHttpLimits::headAnswersAsGet()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, status);
    const QByteArray fields = " HTTP/1.1\r\nHost: 127.0.8.1:8640\r\nConnection: close\r\n\r\n";
    const QByteArray get = rawExchange("GET " + path + fields);
    const QByteArray head = rawExchange("HEAD " + path + fields);
    const qsizetype end = get.indexOf("\r\n\r\n");
    QVERIFY2(end > 0 && get.startsWith("HTTP/1.1 " + status + ' '), get.constData());
    QVERIFY(get.size() > end + 4);
    // The metrics may have moved on between the two (a unit's acknowledgement): their length
    // with them.
    static const QRegularExpression length(QStringLiteral("Content-Length: \\d+\r\n"));
    QVERIFY(QString::fromLatin1(head).contains(length));
    QCOMPARE(QString::fromLatin1(head).replace(length, QString()),
             QString::fromLatin1(get.first(end + 4)).replace(length, QString()));
    if (path != "/metrics")
        QCOMPARE(head, get.first(end + 4));
}

void TestHttpLimits::idleConnectionsClosed_data()
{
    QTest::addColumn<bool>("askOnce");
    QTest::addColumn<int>("atLeastMs");
    // A connection that never sends: after 5 s. One kept alive after an answer: after 10 s.
    QTest::newRow("nothing sent") << false << 4000;
    QTest::newRow("idle after an answer") << true << 9000;
}

void TestHttpLimits::idleConnectionsClosed()
{
    QFETCH(bool, askOnce);
    QFETCH(int, atLeastMs);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(ServiceAddress), 8640);
    QVERIFY(socket.waitForConnected(5000));
    QElapsedTimer idle;
    idle.start();
    QByteArray received;
    if (askOnce) {
        socket.write("GET /api/units HTTP/1.1\r\nHost: 127.0.8.1:8640\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll()).contains("\"up\""), 5000);
        // Kept alive: the answer does not close it.
        QVERIFY(!received.contains("Connection: close"));
        idle.restart();
    }
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 20000);
    QVERIFY2(idle.elapsed() >= atLeastMs, qPrintable(QString::number(idle.elapsed())));
}

void TestHttpLimits::slowConnectionsDoNotStallMetrics_data()
{
    QTest::addColumn<QStringList>("from");
    QTest::addColumn<int>("each");
    // Beyond the limit from one address: the longest waiting make room for the newest, the
    // scrape among them.
    QTest::newRow("300 from one address") << QStringList{"127.0.0.1"} << 300;
    // Within the limits: every one closed by the time limit.
    QTest::newRow("250 from five addresses") << QStringList{"127.0.9.1", "127.0.9.2", "127.0.9.3", "127.0.9.4", "127.0.9.5"}
                                             << 50;
}

// Connections that send a header line every second, never ending their request: meanwhile
// /metrics answers within a second and the service stays small; the slow ones are closed and
// counted, and logged in a few lines, not one each.
void TestHttpLimits::slowConnectionsDoNotStallMetrics()
{
    QFETCH(QStringList, from);
    QFETCH(int, each);
    const double slowBefore = refusals(*m_service, QStringLiteral("slow"));
    const double roomBefore = refusals(*m_service, QStringLiteral("connections"));
    const qsizetype logFrom = m_service->log().size();
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (const QString &address : from) {
        for (int index = 0; index < each; ++index) {
            auto socket = std::make_unique<QTcpSocket>();
            QVERIFY(socket->bind(QHostAddress(address)));
            socket->connectToHost(QHostAddress(ServiceAddress), 8640);
            connect(socket.get(), &QTcpSocket::connected, socket.get(),
                    [raw = socket.get()] { raw->write("GET /metrics HTTP/1.1\r\nHost: 127.0.8.1:8640\r\n"); });
            slow.push_back(std::move(socket));
        }
    }
    QTimer dribble;
    dribble.setInterval(1000);
    connect(&dribble, &QTimer::timeout, this, [&slow] {
        for (auto &socket : slow) {
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write("X-Slow: still coming\r\n");
        }
    });
    QSignalSpy dribbled(&dribble, &QTimer::timeout);
    dribble.start();
    const auto open = [&slow] {
        return std::count_if(slow.cbegin(), slow.cend(),
                             [](const auto &socket) { return socket->state() == QAbstractSocket::ConnectedState; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(open() >= std::min<qsizetype>(slow.size(), 64), 10000);

    for (int scrape = 0; scrape < 3; ++scrape) {
        QElapsedTimer took;
        took.start();
        const HttpExchange metrics = httpRequest("GET", m_service->url(QStringLiteral("/metrics")));
        QCOMPARE(metrics.status, 200);
        QVERIFY2(took.elapsed() < 1000, qPrintable(QStringLiteral("/metrics took %1 ms").arg(took.elapsed())));
        const qint64 pid = m_service->process().processId();
        QVERIFY2(residentWithin(pid, 100 * 1024 * 1024), qPrintable(QString::number(residentBytes(pid))));
        // The next scrape once the slow ones have sent another line.
        QVERIFY(dribbled.wait(5000));
    }
    QTRY_COMPARE_WITH_TIMEOUT(open(), qsizetype(0), 20000);
    dribble.stop();

    const double closedSlow = refusals(*m_service, QStringLiteral("slow")) - slowBefore;
    const double madeRoom = refusals(*m_service, QStringLiteral("connections")) - roomBefore;
    if (from.size() > 1)
        QCOMPARE(closedSlow, double(slow.size()));
    else
        QCOMPARE(closedSlow + madeRoom, double(slow.size()));
    // The first line at once, the rest counted in one at the end of its 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(m_service->log().mid(logFrom).contains("slow connections in the last 5 s"), 10000);
    const QByteArray log = m_service->log().mid(logFrom);
    QVERIFY2(log.count('\n') <= 8, log.constData());
    QVERIFY2(log.contains("HTTP: closed a connection from"), log.constData());
}

// Wrong tokens on the web remote's socket are answered ever more slowly and end the connection;
// the right one still works, once the delay has passed.
void TestHttpLimits::tokenGuessesSlowedDown()
{
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("token")), Token + '\n'));
    DaemonProcess service;
    QVERIFY2(service.start({"-H", m_unit->address().toString(), "--listen", "127.0.8.2", "--token-file",
                            m_dir.filePath(QStringLiteral("token"))}),
             service.log().constData());
    QUrl socketUrl = service.url(QStringLiteral("/ws"));
    socketUrl.setScheme(QStringLiteral("ws"));
    const QJsonObject wrong{{"type", "token"}, {"token", "not-the-token"}};

    WebSocketClient guesser;
    QVERIFY(guesser.open(socketUrl));
    // The first answers: 0.1 s, 0.2 s, 0.4 s after their tries.
    for (const int atLeastMs : {80, 180, 380}) {
        const qsizetype from = guesser.received().size();
        QElapsedTimer took;
        took.start();
        guesser.send(wrong);
        const auto answer = guesser.waitForType(QStringLiteral("error"), 5000, from);
        QVERIFY(answer);
        QCOMPARE(answer->value("message").toString(), QStringLiteral("wrong operator token"));
        QVERIFY2(took.elapsed() >= atLeastMs, qPrintable(QString::number(took.elapsed())));
    }
    // A flood: the socket closed after ten wrong ones, the rest never looked at.
    for (int index = 0; index < 3000; ++index)
        guesser.send(wrong);
    QTRY_VERIFY_WITH_TIMEOUT(!guesser.isOpen(), 10000);
    QVERIFY(guesser.received().size() < 20);
    const QByteArray log = service.log();
    QVERIFY2(log.count("wrong operator token") <= 3, log.constData());
    QVERIFY(!log.contains(Token) && !log.contains("not-the-token"));

    // A page with the right token operates, once its turn comes.
    WebSocketClient operatorPage;
    QVERIFY(operatorPage.open(socketUrl));
    const qsizetype from = operatorPage.received().size();
    operatorPage.send({{"type", "token"}, {"token", QString::fromLatin1(Token)}});
    const auto state = operatorPage.waitForType(QStringLiteral("state"), 10000, from);
    QVERIFY(state);
    QCOMPARE(state->value("role").toString(), QStringLiteral("operator"));
    // And over HTTP: the right token is taken, a wrong one refused.
    QTRY_COMPARE_WITH_TIMEOUT(httpRequest("GET", service.url(QStringLiteral("/api/units"))).body.contains("\"up\":true"), true, 5000);
    QCOMPARE(httpRequest("POST", service.url(QStringLiteral("/api/units/127.0.8.11_10001/level/2")), R"({"position": 9})",
                         {{"Authorization", "Bearer " + Token}})
                 .status,
             200);
    QCOMPARE(httpRequest("POST", service.url(QStringLiteral("/api/units/127.0.8.11_10001/level/2")), R"({"position": 8})",
                         {{"Authorization", "Bearer wrong"}})
                 .status,
             401);
    QCOMPARE(service.stop(), 0);
}

QTEST_GUILESS_MAIN(TestHttpLimits)
#include "tst_httplimits.moc"
