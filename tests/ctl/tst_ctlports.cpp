// klv640ctl ports as a process against a real klv640d, and against HTTP peers on loopback that
// answer as a service would and as one must not: the list and its forms, and every way of not
// getting it.
#include "tests/ctl/ctlrun.h"
#include "tests/daemon/daemonprocess.h"
#include "tests/sim/simprocess.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Runs klv640ctl's ports command as a child process and checks its exit status, standard output,
// standard error and, where a peer is involved, the exact request lines it received. One HttpPeer
// is created in initTestCase and shared by every test. Each test sets that peer's answers table
// (and clears requestLines) before running the program, because the peer keeps its state from one
// test to the next. realService instead starts a simulated unit and a real klv640d, then feeds the
// address it prints back into a dump. The four loopback addresses keep the shared peer, a second
// peer, the unit and the daemon apart.
const QHostAddress ServiceAddress(QStringLiteral("127.0.0.112"));
const QHostAddress ElsewhereAddress(QStringLiteral("127.0.0.113"));
const QHostAddress UnitAddress(QStringLiteral("127.0.0.114"));
const QHostAddress RealServiceAddress(QStringLiteral("127.0.0.115"));

// The Content-Length is the body's byte size, so "[]" gives "Content-Length: 2". Extra fields must
// each end in CRLF, because the blank line that closes the head follows them directly.
// "Connection: close" matches the peer closing the socket after every answer.
QByteArray httpAnswer(const QByteArray &statusLine, const QByteArray &body, const QByteArray &fields = {})
{
    return "HTTP/1.1 " + statusLine + "\r\nContent-Type: application/json\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + fields + "\r\n" + body;
}

// Every well-formed list that the tests serve is sent this way.
QByteArray ok(const QByteArray &body) { return httpAnswer("200 OK", body); }

// An HTTP peer that reads each request's head and answers it with the bytes given for its
// path (or the fallback), then closes; or, told to keep still, answers nothing.
class HttpPeer : public QObject
{
public:
    // Listening on the address alone lets the system pick a free port. A failed listen is not
    // reported here, so callers check isListening. One newConnection signal can stand for several
    // waiting sockets, which is why the loop drains them all.
    explicit HttpPeer(const QHostAddress &address)
    {
        m_server.listen(address);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool isListening() const { return m_server.isListening(); }
    QString url(const QString &path = {}) const
    {
        return QStringLiteral("http://%1%2").arg(hostAndPort(), path);
    }
    // The port is the one actually bound, so the tests hand klv640ctl the port the system chose.
    QString hostAndPort() const
    {
        return QStringLiteral("%1:%2").arg(m_server.serverAddress().toString()).arg(m_server.serverPort());
    }

    // Keys are the request path exactly as it appears in the request line, so "/old/api/units" and
    // "/api/units" are distinct entries. Any path without an entry gets the fallback.
    QHash<QByteArray, QByteArray> answers; // path -> the whole answer
    QByteArray fallback = httpAnswer("404 Not Found", "{\"error\":\"not found\"}");
    // While true, complete request heads are neither recorded nor answered and the socket stays
    // open, so the client waits until its own timeout.
    bool keepStill = false;
    // Holds the request lines of answered requests, in arrival order. The peer is shared, so tests
    // clear this list before running the program.
    QList<QByteArray> requestLines;
    // Counts every accepted connection, including ones that never send a whole head. It is never
    // reset; redirects reads it on a peer created only for that test.
    int connections = 0;

private:
    // Each socket gets its own head buffer, held in a shared_ptr so that every call of the
    // readyRead lambda appends to the same bytes. The socket deletes itself once disconnected. Any
    // request body is ignored.
    void serve(QTcpSocket *socket)
    {
        ++connections;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            *head += socket->readAll();
            // Partial heads wait for more bytes. With keepStill set, even a whole head is left
            // alone and nothing is recorded.
            if (!head->contains("\r\n\r\n") || keepStill)
                return;
            const QByteArray requestLine = head->left(head->indexOf("\r\n"));
            requestLines.append(requestLine);
            head->clear();
            // The second space-separated word is the path: "GET /api/units HTTP/1.1" is looked up
            // as "/api/units". A line without a second word looks up an empty key and so normally
            // gets the fallback.
            socket->write(answers.value(requestLine.split(' ').value(1), fallback));
            // QAbstractSocket::disconnectFromHost waits until pending writes are flushed, so the
            // whole answer goes out before the close that ends the body.
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
};

// A units list of NAME, UNITPORT pairs, the unit port as JSON.
QByteArray unitList(const QByteArray &name, const QByteArray &unitPort, const QByteArray &name2 = {},
                    const QByteArray &unitPort2 = {})
{
    // Names and ports are pasted in raw. The port is JSON text, so "null", "0", "70000" and
    // "\"10101\"" give null, out-of-range numbers and a string. The second unit is added only when
    // name2 is non-empty.
    QByteArray list = "[{\"name\":\"" + name + "\",\"unitPort\":" + unitPort + "}";
    if (!name2.isEmpty())
        list += ",{\"name\":\"" + name2 + "\",\"unitPort\":" + unitPort2 + "}";
    return list + "]";
}

QByteArray twoUnits(const QByteArray &secondPort)
{
    return "[{\"name\":\"Stage left\",\"host\":\"10.1.2.11\",\"port\":10001,\"unitPort\":10101},"
           "{\"name\":\"127.0.0.5:10001\",\"host\":\"127.0.0.5\",\"port\":10001,\"unitPort\":"
           + secondPort + "}]";
}

} // namespace

// Each test drives the program against the shared peer, except realService, which runs a real
// daemon.
class TestCtlPorts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void realService_data();
    void realService();
    void answers_data();
    void answers();
    void addressForms_data();
    void addressForms();
    void redirects_data();
    void redirects();
    void unreachable();
    void silentService();
    void wrongCommandLine_data();
    void wrongCommandLine();

private:
    // Created once in initTestCase. Tests overwrite answers, and silentService restores keepStill
    // with a scope guard, so no test depends on the order the tests run in.
    std::unique_ptr<HttpPeer> m_service;
};

void TestCtlPorts::initTestCase()
{
    m_service = std::make_unique<HttpPeer>(ServiceAddress);
    QVERIFY(m_service->isListening());
}

void TestCtlPorts::realService_data()
{
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("printed");
    QTest::newRow("with unit ports") << QStringList{"--unit-ports", "10101"} << 0
                                     << QByteArray("127.0.0.114:10001  127.0.0.115:10101\n");
    QTest::newRow("without") << QStringList{} << 1 << QByteArray("127.0.0.114:10001  (no unit port)\n");
}

// The unit starts with known level positions. The daemon is pointed at it with -H, and the test
// waits for its "connected" log line so that the list already holds the unit when ports asks for
// it.
void TestCtlPorts::realService()
{
    QFETCH(QStringList, switches);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, printed);
    SimProcess unit(UnitAddress);
    QVERIFY(unit.start({"--levels", "0,10,20,30,40,52"}));
    DaemonProcess service;
    QVERIFY2(service.start(QStringList{"-H", unit.address().toString(), "--listen", RealServiceAddress.toString()}
                           + switches),
             service.log().constData());
    QVERIFY2(service.waitForLog("connected"), service.log().constData());

    const CtlRun listed = runCtl({"ports", service.url().toString()});
    QCOMPARE(listed.exitCode, exitCode);
    QCOMPARE(listed.standardOutput, printed);
    if (exitCode != 0)
        return;
    // The address printed is one -H takes: the unit's state, through the service.
    const QString address = QString::fromUtf8(printed.split(' ').last().trimmed());
    const CtlRun dumped = runCtl({"dump", "-H", address});
    QCOMPARE(dumped.exitCode, 0);
    QCOMPARE(dumped.standardOutput, address.toUtf8()
                                        + ": Input1 12 dB [0], Input2 2 dB [10], Input3 -8 dB [20], Input4 -18 dB [30], "
                                          "Input5 -28 dB [40], Output Off [52]; mode Remote\n1 ok, 0 failed\n");
}

void TestCtlPorts::answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("printed");   // standard output, whole
    QTest::addColumn<QByteArray>("complaint"); // in standard error; empty: nothing there

    const QStringList plain;
    const QByteArray none;
    // Name and address are separated by two spaces. A unit whose port is null prints "(no unit
    // port)". The run still exits 0 because another unit has a port.
    const QByteArray listed = "Stage left  127.0.0.112:10101\n127.0.0.5:10001  (no unit port)\n";
    QTest::newRow("the list") << ok(twoUnits("null")) << plain << 0 << listed << none;
    // There is one object per unit, one per line, with a null address where there is no unit port.
    // No summary line follows.
    QTest::newRow("the list, as JSON")
        << ok(twoUnits("null")) << QStringList{"--json"} << 0
        << QByteArray("{\"address\":\"127.0.0.112:10101\",\"name\":\"Stage left\",\"type\":\"unit\","
                      "\"unitPort\":10101}\n"
                      "{\"address\":null,\"name\":\"127.0.0.5:10001\",\"type\":\"unit\",\"unitPort\":null}\n")
        << none;
    // Nothing is printed, and the exit status alone reports success.
    QTest::newRow("the list, quiet") << ok(twoUnits("null")) << QStringList{"--quiet"} << 0 << none << none;
    QTest::newRow("every unit with a unit port")
        << ok(twoUnits("65535")) << plain << 0
        << QByteArray("Stage left  127.0.0.112:10101\n127.0.0.5:10001  127.0.0.112:65535\n") << none;
    QTest::newRow("a name that would steer a terminal")
        << ok(unitList("a\\u001b[2Jb\\nc", "10101")) << plain << 0
        << QByteArray("a\\x1b[2Jb\\x0ac  127.0.0.112:10101\n") << none;

    // A non-empty list in which no unit has a port exits 1. Its lines are still printed, and the
    // complaint goes to standard error.
    const QByteArray noUnitPort = "no unit of the service has a unit port";
    QTest::newRow("no unit port") << ok(unitList("Stage left", "null", "Stage right", "null")) << plain << 1
                                  << QByteArray("Stage left  (no unit port)\nStage right  (no unit port)\n")
                                  << noUnitPort;
    QTest::newRow("no unit port, quiet") << ok(unitList("Stage left", "null")) << QStringList{"--quiet"} << 1 << none
                                         << noUnitPort;
    // A missing unitPort key counts the same as null.
    QTest::newRow("a service that keeps none")
        << ok("[{\"name\":\"Stage left\",\"host\":\"10.1.2.11\",\"port\":10001}]") << plain << 1
        << QByteArray("Stage left  (no unit port)\n") << noUnitPort;
    // An empty list exits 1 with nothing on standard output.
    QTest::newRow("no units") << ok("[]") << plain << 1 << none << QByteArray("the service has no units");

    // Every row below exits 2 with empty standard output, so the whole answer is checked before
    // any line is printed. Units are counted from 1 in complaints: the second object is "unit 2".
    const QByteArray notAPort = "the unitPort of unit 1";
    QTest::newRow("not JSON") << httpAnswer("200 OK", "<html>klv640d</html>") << plain << 2 << none
                              << QByteArray("/api/units: the answer is not JSON");
    QTest::newRow("JSON, not a list") << ok("{\"units\":[]}") << plain << 2 << none << QByteArray("not an array");
    QTest::newRow("a unit without a name") << ok("[{\"name\":\"Stage left\",\"unitPort\":10101},{\"unitPort\":10102}]")
                                           << plain << 2 << none << QByteArray("unit 2 of the answer has no name");
    QTest::newRow("unit port 0") << ok(unitList("Stage left", "0")) << plain << 2 << none << notAPort;
    QTest::newRow("unit port 70000") << ok(unitList("Stage left", "70000")) << plain << 2 << none << notAPort;
    QTest::newRow("unit port as text") << ok(unitList("Stage left", "\"10101\"")) << plain << 2 << none << notAPort;
    // The body is a valid list, yet the status 500 alone makes the run fail.
    QTest::newRow("HTTP 500") << httpAnswer("500 Internal Server Error", twoUnits("null")) << plain << 2 << none
                              << QByteArray("answered HTTP 500");
    // A list of valid units beyond 1 MiB: its length told first, or only found out by reading.
    QByteArray huge = "[";
    // Each entry is 39 bytes. The loop stops only once the body has passed 2 MiB, twice the
    // 1048576-byte limit.
    while (huge.size() <= 2 * 1024 * 1024)
        huge += "{\"name\":\"Stage left\",\"unitPort\":10101},";
    huge += "{\"name\":\"Stage left\",\"unitPort\":10101}]";
    const QByteArray tooLarge = "larger than 1048576 bytes";
    // In the "told" row, Content-Length announces the size before any body arrives. In the "read"
    // row there is no Content-Length, so the close marks the end of the body and the limit can
    // only be found by reading.
    QTest::newRow("too large, told") << ok(huge) << plain << 2 << none << tooLarge;
    QTest::newRow("too large, read")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + huge) << plain
        << 2 << none << tooLarge;
}

void TestCtlPorts::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, printed);
    QFETCH(QByteArray, complaint);
    // Only /api/units is answered as the row says; any other path gets the 404 fallback.
    m_service->answers = {{"/api/units", answer}};
    m_service->requestLines.clear();

    const CtlRun run = runCtl(QStringList{"ports", m_service->url()} + options);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.standardOutput, printed);
    if (complaint.isEmpty()) {
        QVERIFY2(run.standardError.isEmpty(), run.standardError.constData());
    } else {
        // One line that names where it asked and what went wrong.
        const QByteArray where = m_service->url(QStringLiteral("/api/units")).toUtf8();
        QVERIFY2(run.standardError.startsWith("klv640ctl: " + where + ": "), run.standardError.constData());
        QVERIFY2(run.standardError.contains(complaint), run.standardError.constData());
        // The complaint is a single line, with nothing else on standard error.
        QCOMPARE(run.standardError.count('\n'), 1);
    }
    // Exactly one GET per run, even when the answer is refused, so no failure is retried.
    QCOMPARE(m_service->requestLines, QList<QByteArray>{"GET /api/units HTTP/1.1"});
}

void TestCtlPorts::addressForms_data()
{
    // Each form is completed by form.arg with the peer's HOST:PORT.
    QTest::addColumn<QString>("form"); // %1 the service's HOST:PORT
    QTest::addColumn<QByteArray>("requestLine");
    QTest::newRow("HOST:PORT") << QStringLiteral("%1") << QByteArray("GET /api/units HTTP/1.1");
    QTest::newRow("trailing slash") << QStringLiteral("http://%1/") << QByteArray("GET /api/units HTTP/1.1");
    QTest::newRow("scheme in capitals") << QStringLiteral("HTTP://%1") << QByteArray("GET /api/units HTTP/1.1");
    // A path prefix is kept and /api/units is appended to it. A trailing slash does not become a
    // double slash.
    QTest::newRow("behind a path") << QStringLiteral("http://%1/mixers/klv/")
                                   << QByteArray("GET /mixers/klv/api/units HTTP/1.1");
}

void TestCtlPorts::addressForms()
{
    QFETCH(QString, form);
    QFETCH(QByteArray, requestLine);
    // The answer is keyed by the path the row expects. A request for any other path would get the
    // 404 and fail the run.
    m_service->answers = {{requestLine.split(' ').value(1), ok(twoUnits("null"))}};
    m_service->requestLines.clear();
    const CtlRun run = runCtl({"ports", form.arg(m_service->hostAndPort())});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.standardOutput, QByteArray("Stage left  127.0.0.112:10101\n127.0.0.5:10001  (no unit port)\n"));
    QCOMPARE(m_service->requestLines, QList<QByteArray>{requestLine});
}

void TestCtlPorts::redirects_data()
{
    QTest::addColumn<bool>("sameService");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("to another path of the service") << true << 0;
    // A Location on another host is not followed: the run exits 2.
    QTest::newRow("to another host") << false << 2;
}

void TestCtlPorts::redirects()
{
    QFETCH(bool, sameService);
    QFETCH(int, exitCode);
    // A service behind a path, moved: the list is where the Location says.
    HttpPeer elsewhere(ElsewhereAddress);
    QVERIFY(elsewhere.isListening());
    elsewhere.answers = {{"/api/units", ok(twoUnits("null"))}};
    const QString target = (sameService ? m_service->url() : elsewhere.url()) + QStringLiteral("/api/units");
    // The body is empty, so Content-Length is 0. The Location field ends in CRLF, as httpAnswer
    // requires of extra fields.
    const QByteArray moved = httpAnswer("301 Moved Permanently", {}, "Location: " + target.toUtf8() + "\r\n");
    m_service->answers = {{"/old/api/units", moved}, {"/api/units", ok(twoUnits("null"))}};
    m_service->requestLines.clear();

    // The program asks for /old/api/units, which gets the 301.
    const CtlRun run = runCtl({"ports", m_service->url(QStringLiteral("/old"))});
    QCOMPARE(run.exitCode, exitCode);
    if (sameService) {
        QCOMPARE(run.standardOutput, QByteArray("Stage left  127.0.0.112:10101\n127.0.0.5:10001  (no unit port)\n"));
        // Two requests, the old path and then the Location, show the redirect was followed once.
        QCOMPARE(m_service->requestLines.size(), 2);
    } else {
        QVERIFY(run.standardOutput.isEmpty());
        QVERIFY2(run.standardError.contains("/old/api/units: the service answered HTTP 301"),
                 run.standardError.constData());
        // No connection was made at all, not even one that failed.
        QCOMPARE(elsewhere.connections, 0);
    }
}

void TestCtlPorts::unreachable()
{
    // A port that was just let go: nobody listens there.
    quint16 port = 0;
    {
        // The server closes when the block ends, leaving a port that the system chose but where
        // nothing listens.
        QTcpServer gone;
        QVERIFY(gone.listen(ElsewhereAddress));
        port = gone.serverPort();
    }
    const QString where = QStringLiteral("%1:%2").arg(ElsewhereAddress.toString()).arg(port);
    const CtlRun run = runCtl({"ports", where});
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.standardOutput.isEmpty());
    // The whole of standard error is compared: the URL the program built, then the socket error
    // text.
    QCOMPARE(run.standardError,
             QByteArray("klv640ctl: http://" + where.toUtf8() + "/api/units: Connection refused\n"));
}

void TestCtlPorts::silentService()
{
    // It takes the request and never answers: the exchange ends at --timeout.
    m_service->keepStill = true;
    // The guard runs on every exit from the test, including a failed QCOMPARE returning early, so
    // the shared peer answers again in later tests.
    const auto answerAgain = qScopeGuard([this] { m_service->keepStill = false; });
    QElapsedTimer took;
    took.start();
    const CtlRun run = runCtl({"ports", m_service->hostAndPort(), "--timeout", "300"});
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.standardOutput.isEmpty());
    QVERIFY2(run.standardError.contains("/api/units: no whole answer within 300 ms"), run.standardError.constData());
    // The elapsed time shows the program waited the whole 300 ms before giving up.
    QVERIFY2(took.elapsed() >= 300, qPrintable(QString::number(took.elapsed())));
}

void TestCtlPorts::wrongCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("complaint");
    QTest::newRow("no URL") << QStringList{"ports"} << QByteArray("ports wants URL");
    QTest::newRow("two URLs") << QStringList{"ports", "127.0.0.112:8640", "127.0.0.113:8640"}
                              << QByteArray("unexpected argument: 127.0.0.113:8640");
    QTest::newRow("not http") << QStringList{"ports", "ftp://127.0.0.112:8640"}
                              << QByteArray("not a service's address: ftp://127.0.0.112:8640");
    // 70000 lies beyond the 16-bit port range.
    QTest::newRow("port 70000") << QStringList{"ports", "127.0.0.112:70000"} << QByteArray("not a service's address");
    QTest::newRow("no host") << QStringList{"ports", "http://:8640"} << QByteArray("not a service's address");
    // A query cannot take /api/units after it, so the address is refused.
    QTest::newRow("a query") << QStringList{"ports", "http://127.0.0.112:8640/?x=1"}
                             << QByteArray("not a service's address");
    QTest::newRow("with a unit") << QStringList{"ports", "127.0.0.112:8640", "-H", "127.0.0.5"}
                                 << QByteArray("ports talks to no unit");
    QTest::newRow("quiet and json") << QStringList{"ports", "127.0.0.112:8640", "--quiet", "--json"}
                                    << QByteArray("do not go together");
}

// Every row exits 2 with empty standard output.
void TestCtlPorts::wrongCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, complaint);
    m_service->requestLines.clear();
    const CtlRun run = runCtl(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.standardOutput.isEmpty());
    QVERIFY2(run.standardError.contains(complaint), run.standardError.constData());
    // An empty request list shows the shared peer was never asked.
    QVERIFY(m_service->requestLines.isEmpty());
}

QTEST_MAIN(TestCtlPorts)
#include "tst_ctlports.moc"
