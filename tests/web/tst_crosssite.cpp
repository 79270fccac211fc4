// A page of another site in a real browser on the show's PC (headless Chromium, the page served
// by this test on another loopback address) trying to reach klv640d, which listens on loopback
// without a token file: what a page can send without asking first, what it can only send after
// a CORS preflight, and the web remote's socket. The unit's own log shows none of it arrived.
#include "tests/daemon/daemonprocess.h"
#include "tests/daemon/httpexchange.h"
#include "tests/http/exposition.h"
#include "tests/sim/simprocess.h"
#include "tests/web/chromedriver.h"
#include "tests/web/websession.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Any page at all, for whatever is asked.
class OtherSite : public QObject
{
public:
    // Serves one fixed HTML page for any request, so the browser has a document whose origin is
    // this address and port rather than the service's.
    bool listen(const QHostAddress &address)
    {
        // Each pending connection is taken in the loop, since one newConnection signal can stand
        // for several.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // Answers only when a single read holds the blank line that ends the request's
                    // headers; a read without it is dropped and nothing is sent for it.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    const QByteArray page = "<!doctype html><title>another site</title><p>another site</p>";
                    // Content-Length and Connection: close let the browser take the page as whole
                    // without waiting for more.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                                  + QByteArray::number(page.size()) + "\r\n\r\n" + page);
                    socket->disconnectFromHost();
                });
                // The socket is freed once the browser's side is closed too.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 takes any free port; url() then reads back the one chosen.
        return m_server.listen(address, 0);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://%1:%2/").arg(m_server.serverAddress().toString()).arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
};

} // namespace

class TestCrossSite : public QObject
{
    Q_OBJECT

private slots:
    void pageOfAnotherSiteReachesNothing();
};

void TestCrossSite::pageOfAnotherSiteReachesNothing()
{
    if (const QString missing = ChromeDriver::missing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    // The simulated unit has an address of its own, so its log holds only what the service sends
    // it.
    SimProcess unit(QHostAddress(QStringLiteral("127.0.4.21")));
    QVERIFY(unit.start({"--pause", "0", "--levels", "0,0,0,0,0,0"}));
    QTemporaryDir dir;
    QFile show(dir.filePath(QStringLiteral("show.json")));
    QVERIFY(show.open(QIODevice::WriteOnly));
    show.write(QStringLiteral(R"({"format": "klv640-show", "version": 1, "units": [{"name": "Stage right", "host": "%1"}]})")
                   .arg(unit.address().toString())
                   .toUtf8());
    show.close();
    DaemonProcess service;
    // The service listens on a different loopback address from the other site's, so the two are
    // separate origins to the browser.
    QVERIFY2(service.start({"--show", show.fileName(), "--listen", "127.0.4.1"}), service.log().constData());
    // Waits until the service reports the unit up, so a command it passes on would reach the unit.
    QTRY_VERIFY_WITH_TIMEOUT(httpRequest("GET", service.url(QStringLiteral("/api/units"))).body.contains("\"up\":true"), 5000);
    OtherSite site;
    QVERIFY(site.listen(QHostAddress(QStringLiteral("127.0.4.2"))));

    ChromeDriver driver;
    QVERIFY2(driver.start(), qPrintable(driver.error()));
    const std::unique_ptr<WebSession> session = driver.openSession(QSize(800, 600));
    QVERIFY2(session, qPrintable(driver.error()));
    // The scripts below then run with the other site's origin.
    QVERIFY2(session->navigate(site.url()), qPrintable(session->error()));
    // Only log lines after this mark are checked, so whatever the service sent while connecting
    // does not count.
    const qsizetype from = unit.log().size();

    // The script's last argument is WebDriver's callback; the service's URL comes first.
    const QJsonObject tried = session
                                  ->asyncScript(QStringLiteral(R"(
const done = arguments[arguments.length - 1];
const service = arguments[0];
const results = {};
const level = service + 'api/units/Stage_right/level/6';
// What a page may send anywhere without asking: the answer is opaque to it, but it is sent.
fetch(level, {method: 'POST', mode: 'no-cors', headers: {'Content-Type': 'text/plain'}, body: '{"position":52}'})
  .then(() => { results.noCors = 'sent'; }, (e) => { results.noCors = 'failed: ' + e; })
  // JSON needs a preflight first, which the service never approves.
  .then(() => fetch(level, {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{"position":51}'}))
  .then((r) => { results.json = 'answered ' + r.status; }, (e) => { results.json = 'failed'; })
  .then(() => new Promise((resolve) => {
    const socket = new WebSocket(service.replace('http:', 'ws:') + 'ws');
    socket.onmessage = (event) => { results.socket = 'message ' + event.data.slice(0, 20); socket.close(); resolve(); };
    socket.onclose = () => { results.socket = results.socket || 'closed'; resolve(); };
  }))
  .then(() => done(results));)"),
                                               {service.url().toString()})
                                  .toObject();
    // A no-cors request resolves even though its answer is hidden, so "sent" shows the browser let
    // it go out.
    QCOMPARE(tried.value("noCors").toString(), QStringLiteral("sent"));
    // A refused preflight makes fetch reject, so it reads "failed" and never "answered".
    QCOMPARE(tried.value("json").toString(), QStringLiteral("failed"));
    // The socket closes before any message arrives, so only "closed" is recorded.
    QCOMPARE(tried.value("socket").toString(), QStringLiteral("closed"));

    // A change of the service's own client after them arrives alone.
    QCOMPARE(httpRequest("POST", service.url(QStringLiteral("/api/units/Stage_right/level/1")), R"({"position": 7})").status, 200);
    QVERIFY(unit.waitForLog("received \"m1=7\\r\\n\""));
    // The only command since the mark is the service's own one for channel 1; a level-6 command
    // from the page would show here too.
    QCOMPARE(commandsReceived(unit.log().mid(from)), QStringList{QStringLiteral("m1=7")});
    // They reached the service (the simple request, the preflight, the socket) and were refused
    // there.
    const auto crossSite = [&] {
        return Exposition::parse(httpRequest("GET", service.url(QStringLiteral("/metrics"))).body)
            .value("klv640_http_refused_total", {{"reason", "cross_site"}});
    };
    // 3 is one refusal for each of the three attempts: the no-cors POST, the JSON POST's preflight
    // and the socket.
    QTRY_COMPARE_WITH_TIMEOUT(crossSite(), std::optional(3.0), 5000);
    QVERIFY(service.log().contains("web: refused a socket from"));
    session->close();
    QCOMPARE(service.stop(), 0);
}

QTEST_GUILESS_MAIN(TestCrossSite)
#include "tst_crosssite.moc"
