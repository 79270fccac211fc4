// klv640d's web remote socket as clients of it see it, against klv640-sim processes: the whole
// state first, every change to every client whoever made it, scenes and cues, units going and
// coming back, the operator token, and bad input answered without anything sent to a unit.
#include "tests/daemon/daemonprocess.h"
#include "tests/daemon/httpexchange.h"
#include "tests/daemon/websocketclient.h"
#include "tests/sim/simprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Unit names exactly as writeShow puts them in the show; unitIn, isUnitUp and the messages sent
// all match them letter for letter.
const QString StageLeft = QStringLiteral("Stage left");
const QString StageRight = QStringLiteral("Stage right");
// Written to the token file with a newline after it; the wrong-token check sends it with its last
// character replaced by X, so the guess has the same length.
const QByteArray Token = "web-remote-test-token";

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A short write fails the check: the count written must equal the whole byte count.
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    // Every file written this way, show files included, ends up readable and writable by its owner
    // only.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
}

// Two units, two scenes for the first, and a cue list of both.
QString writeShow(const QTemporaryDir &dir, const SimProcess &left, const SimProcess &right)
{
    // The show lives in the fixture's temporary directory and goes away with it.
    const QString path = dir.filePath(QStringLiteral("room.show"));
    // Only Stage left has scene levels, on channels 1, 2 and 6, with null leaving 3 to 5 as they
    // are; Low puts them at position 40 and High at 2, and the cue list runs Low then High, so a
    // recall of either lists Stage left alone.
    writeFile(path, QStringLiteral(R"({"format": "klv640-show", "version": 1,
 "units": [{"name": "Stage left", "host": "%1"}, {"name": "Stage right", "host": "%2"}],
 "scenes": [{"name": "Low", "fade": 0, "units": {"Stage left": {"levels": [40, 40, null, null, null, 40]}}},
            {"name": "High", "fade": 0, "units": {"Stage left": {"levels": [2, 2, null, null, null, 2]}}}],
 "cues": ["Low", "High"]})")
                        .arg(left.address().toString(), right.address().toString())
                        .toUtf8());
    return path;
}

// Channels count from 1 to 6 and a position indexes the 53-step scale, 0 at the top and 52 for
// Off, as wholeStateThenEveryChangeToAll checks; nothing is range-checked here, so refused values
// can be built too.
QJsonObject setLevel(const QString &unit, int channel, int position)
{
    return {{"type", "setLevel"}, {"unit", unit}, {"channel", channel}, {"position", position}};
}

// A name not found, or a state with no units array, gives an empty object, whose up then reads as
// false.
QJsonObject unitIn(const QJsonObject &state, const QString &name)
{
    for (const QJsonValue &unit : state.value(QStringLiteral("units")).toArray()) {
        if (unit.toObject().value(QStringLiteral("name")).toString() == name)
            return unit.toObject();
    }
    return {};
}

// True only for a message of type unit whose nested unit object has this name and this up value;
// level, mode and state messages never match.
bool isUnitUp(const QJsonObject &message, const QString &name, bool up)
{
    const QJsonObject unit = message.value(QStringLiteral("unit")).toObject();
    return message.value(QStringLiteral("type")).toString() == QStringLiteral("unit")
           && unit.value(QStringLiteral("name")).toString() == name && unit.value(QStringLiteral("up")).toBool() == up;
}


// Waits until the unit is up for this client: in its last state or told since.
bool becomesUp(WebSocketClient &client, const QString &name)
{
    // The whole received list is scanned on each poll, together with the latest state, so a unit
    // counts as up whether the client's first state said so or a later unit message did; after
    // five seconds it gives up and returns false.
    return QTest::qWaitFor(
        [&] {
            bool up = unitIn(client.state(), name).value(QStringLiteral("up")).toBool();
            for (const QJsonObject &message : client.received())
                up = up || isUnitUp(message, name, true);
            return up;
        },
        5000);
}

QStringList serviceArguments(const QString &address, const QString &show)
{
    // Every service here gets the same HTTP and OSC ports, so each one is given its own listen
    // address; tests append further arguments after these ones.
    return {"--show", show, "--listen", address, "--http-port", "18760", "--osc-port", "19760",
            "--poll", "0.5", "--timeout", "500"};
}

QUrl socketUrl(const DaemonProcess &service)
{
    // The service's HTTP URL for /ws with only the scheme changed to ws, so host and port stay
    // those of the service.
    QUrl url = service.url(QStringLiteral("/ws"));
    url.setScheme(QStringLiteral("ws"));
    return url;
}

// What the client received from `from` on, up to the answer to a message refused on purpose:
// the service handled everything sent before it and sent whatever it caused first.
std::optional<QList<QJsonObject>> receivedUpToARefusal(WebSocketClient &client, qsizetype from)
{
    // Counting before the marker is sent means the wait below cannot take an error that came
    // earlier.
    const qsizetype marker = client.received().size();
    // Plain text that is not JSON always draws an error, as the not JSON row of
    // badInputChangesNothing checks, so its answer marks the point where everything sent before it
    // has been handled.
    client.sendText(QStringLiteral("marker"));
    if (!client.waitForType(QStringLiteral("error"), 5000, marker))
        return std::nullopt;
    // Messages that came after the marker's answer are trimmed off, and then the answer itself.
    // For example, [level, mode, error, level] from `from` on gives [level, mode].
    QList<QJsonObject> received = client.received().mid(from);
    while (!received.isEmpty() && received.last().value("type").toString() != QStringLiteral("error"))
        received.removeLast();
    if (!received.isEmpty())
        received.removeLast();
    return received;
}

// Stage left's positions as /api/units tells them; empty when it did not answer.
QJsonArray apiPositions(const DaemonProcess &service)
{
    // Reads the first unit in the /api/units array, which is Stage left in the one-unit show of
    // the test that calls this, and collects each level's position in channel order.
    const HttpExchange got = httpRequest("GET", service.url(QStringLiteral("/api/units")));
    // Any status other than 200 gives an empty array, and an empty array never equals the six
    // positions the test expects.
    if (got.status != 200)
        return {};
    QJsonArray positions;
    for (const QJsonValue &level : QJsonDocument::fromJson(got.body).array().at(0)[QStringLiteral("levels")].toArray())
        positions.append(level[QStringLiteral("position")]);
    return positions;
}

} // namespace

// Most cases share one service with two simulated units, started once in initTestCase. Cases that
// need a token file or other poll settings start their own unit and service on loopback addresses
// of their own.
class TestWebSocketRemote : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void wholeStateThenEveryChangeToAll();
    void frontPanelModeReachesEveryClient();
    void badInputChangesNothing_data();
    void badInputChangesNothing();
    void scenesAndCues();
    void unitGoesAndComesBack();
    void frozenUnitIsNotReportedAheadOfIt();
    void changesNeedTheToken();
    void socketsOfOtherPagesRefused_data();
    void socketsOfOtherPagesRefused();
    void onlyLoopbackNamesWithoutAToken_data();
    void onlyLoopbackNamesWithoutAToken();

private:
    // Waits until both units are up for this client.
    bool bothUp(WebSocketClient &client);

    // Holds the show file and the token file for the shared fixture.
    QTemporaryDir m_dir;
    // Started at levels 10 to 15 and in remote mode, so level changes to it go through.
    std::unique_ptr<SimProcess> m_left;
    // Started in local mode, so levels sent to it are refused. unitGoesAndComesBack stops it and
    // restarts it with the same arguments.
    std::unique_ptr<SimProcess> m_right;
    // The shared service; cleanupTestCase expects it to exit with status 0.
    std::unique_ptr<DaemonProcess> m_service;
};

void TestWebSocketRemote::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Each simulated unit gets its own loopback address so the show can tell them apart.
    m_left = std::make_unique<SimProcess>(QHostAddress(QStringLiteral("127.0.6.11")));
    m_right = std::make_unique<SimProcess>(QHostAddress(QStringLiteral("127.0.6.12")));
    QVERIFY(m_left->start({"--levels", "10,11,12,13,14,15"}));
    // These levels and this mode are what the first state must report before any change is made.
    QVERIFY(m_right->start({"--levels", "20,21,22,23,24,25", "--mode", "local"}));
    m_service = std::make_unique<DaemonProcess>();
    // When start fails, the service's log is printed with the failure.
    QVERIFY2(m_service->start(serviceArguments(QStringLiteral("127.0.6.1"), writeShow(m_dir, *m_left, *m_right))),
             m_service->log().constData());
}

void TestWebSocketRemote::cleanupTestCase()
{
    // Skipped when initTestCase failed before the service was created.
    if (m_service)
        QCOMPARE(m_service->stop(), 0);
}

bool TestWebSocketRemote::bothUp(WebSocketClient &client)
{
    // Stage left is waited for first; if it never comes up, Stage right is not waited for at all.
    return becomesUp(client, StageLeft) && becomesUp(client, StageRight);
}

void TestWebSocketRemote::wholeStateThenEveryChangeToAll()
{
    WebSocketClient first;
    QVERIFY(first.open(socketUrl(*m_service)));
    QVERIFY(bothUp(first));
    // The second client is opened only after both units are up for the first, so its very first
    // state already carries both units' levels and modes.
    WebSocketClient second;
    QVERIFY(second.open(socketUrl(*m_service)));

    // The state a client takes when it connects is the units' as they report it.
    const QJsonObject state = second.state();
    // The shared service has no token file, so every connection is an operator's from the start.
    QCOMPARE(state.value("role").toString(), QStringLiteral("operator"));
    const QJsonArray scale = state.value("scale").toArray();
    // From the checks below, positions 0 to 12 span 12 dB to 0 dB and 12 to 18 span 0 to -6 dB,
    // one dB per step, and position 52 is Off.
    QCOMPARE(scale.size(), 53);
    QCOMPARE(scale.at(0).toString(), QStringLiteral("12 dB"));
    QCOMPARE(scale.at(12).toString(), QStringLiteral("0 dB"));
    QCOMPARE(scale.at(18).toString(), QStringLiteral("-6 dB"));
    QCOMPARE(scale.at(52).toString(), QStringLiteral("Off"));
    QCOMPARE(state.value("offPosition").toInt(), 52);
    const QJsonArray channels = state.value("channels").toArray();
    QCOMPARE(channels.size(), 6);
    QCOMPARE(channels.first().toObject(), (QJsonObject{{"channel", 1}, {"name", "Input1"}, {"label", "In 1"}}));
    QCOMPARE(channels.last().toObject(), (QJsonObject{{"channel", 6}, {"name", "Output"}, {"label", "Out"}}));
    const QJsonArray marks = state.value("marks").toArray();
    QCOMPARE(marks.first().toObject(), (QJsonObject{{"position", 0}, {"text", "12"}}));
    QCOMPARE(marks.last().toObject(), (QJsonObject{{"position", 52}, {"text", "Off"}}));
    // Stage right was started in local mode and Stage left was not, so the two units show
    // different modes here.
    const QJsonObject right = unitIn(state, StageRight);
    QCOMPARE(right.value("up").toBool(), true);
    QCOMPARE(right.value("mode").toString(), QStringLiteral("local"));
    QCOMPARE(right.value("levels").toArray(), (QJsonArray{20, 21, 22, 23, 24, 25}));
    QCOMPARE(unitIn(state, StageLeft).value("mode").toString(), QStringLiteral("remote"));
    const QJsonObject show = state.value("show").toObject();
    QCOMPARE(show.value("cues").toArray(), (QJsonArray{"Low", "High"}));
    QCOMPARE(show.value("scenes").toArray().size(), 2);

    // A change from one client reaches the unit, and every client hears of it.
    const qsizetype firstFrom = first.received().size();
    const qsizetype secondFrom = second.received().size();
    first.send(setLevel(StageLeft, 2, 30));
    // The command must be on the unit's wire before the clients are checked; setLevel for channel
    // 2 at position 30 goes out as m2=30.
    QVERIFY(m_left->waitForLog("received \"m2=30\\r\\n\""));
    // The client that made the change must be told as well, not only the other one.
    for (auto [client, from] : {std::pair{&first, firstFrom}, std::pair{&second, secondFrom}}) {
        QVERIFY(client->waitFor([](const QJsonObject &m) { return isLevel(m, StageLeft, 2, 30); }, 5000, from));
    }
    // A unit showing Local takes no level: the client is told why.
    first.send(setLevel(StageRight, 1, 5));
    // The search starts at firstFrom, but the level message received since then has another type,
    // so the first error found is this refusal.
    const auto refused = first.waitForType(QStringLiteral("error"), 5000, firstFrom);
    QVERIFY(refused);
    QVERIFY2(refused->value("message").toString().contains("Local"), qPrintable(refused->value("message").toString()));
    QCOMPARE(refused->value("code").toString(), QStringLiteral("refused"));
}

void TestWebSocketRemote::frontPanelModeReachesEveryClient()
{
    WebSocketClient first;
    WebSocketClient second;
    QVERIFY(first.open(socketUrl(*m_service)));
    QVERIFY(second.open(socketUrl(*m_service)));
    QVERIFY(bothUp(first));
    // Both clients are new, so their lists hold only this case's messages, and waitFor searching
    // from the start sees nothing older.
    const auto isMode = [](const QString &mode) {
        return [mode](const QJsonObject &m) {
            return m.value("type").toString() == "mode" && m.value("unit").toString() == StageLeft
                   && m.value("mode").toString() == mode;
        };
    };
    // The simulated front panel switches Stage left to local, and the service must tell both
    // clients without either one having asked.
    m_left->pressFrontPanel();
    QVERIFY(first.waitFor(isMode(QStringLiteral("local"))));
    QVERIFY(second.waitFor(isMode(QStringLiteral("local"))));
    // And back, from a client this time.
    first.send({{"type", "setMode"}, {"unit", StageLeft}, {"mode", "remote"}});
    QVERIFY(first.waitFor(isMode(QStringLiteral("remote"))));
    QVERIFY(second.waitFor(isMode(QStringLiteral("remote"))));
}

void TestWebSocketRemote::badInputChangesNothing_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("error");
    // Empty for the unknown scene row, whose answer is a result with no code.
    QTest::addColumn<QString>("code"); // none: answered with a result, not an error
    QTest::newRow("not JSON") << "m1=3" << "not JSON" << "bad-message";
    // Truncated JSON is answered exactly as text that is not JSON at all.
    QTest::newRow("cut short") << R"({"type": "setLevel", "unit": "Stage left")" << "not JSON" << "bad-message";
    QTest::newRow("an array") << R"([{"type": "go"}])" << "not a JSON object" << "bad-message";
    QTest::newRow("no type") << R"({"unit": "Stage left"})" << "no \"type\"" << "bad-message";
    QTest::newRow("unknown type") << R"({"type": "explode"})" << "unknown message type \"explode\"" << "bad-message";
    QTest::newRow("channel 0") << R"({"type": "setLevel", "unit": "Stage left", "channel": 0, "position": 3})" << "channel" << "bad-message";
    QTest::newRow("channel 7") << R"({"type": "setLevel", "unit": "Stage left", "channel": 7, "position": 3})" << "channel" << "bad-message";
    QTest::newRow("position 53") << R"({"type": "setLevel", "unit": "Stage left", "channel": 1, "position": 53})" << "position" << "bad-message";
    QTest::newRow("position -1") << R"({"type": "setLevel", "unit": "Stage left", "channel": 1, "position": -1})" << "position" << "bad-message";
    // 2.5 and the string "3" are both refused, so a position must be a JSON whole number.
    QTest::newRow("position 2.5") << R"({"type": "setLevel", "unit": "Stage left", "channel": 1, "position": 2.5})" << "position" << "bad-message";
    QTest::newRow("position as text") << R"({"type": "setLevel", "unit": "Stage left", "channel": 1, "position": "3"})" << "position" << "bad-message";
    QTest::newRow("unknown unit") << R"({"type": "setLevel", "unit": "Balcony", "channel": 1, "position": 3})" << "no unit named \"Balcony\"" << "unknown-unit";
    QTest::newRow("unknown mode") << R"({"type": "setMode", "unit": "Stage left", "mode": "auto"})" << "mode" << "bad-message";
    // An unknown scene gets a failed result rather than an error, so the text is read from the
    // result's text field.
    QTest::newRow("unknown scene") << R"({"type": "recall", "scene": "Nope"})" << "no scene named \"Nope\"" << "";
    // The unit name alone is 70 KiB of x, which pushes the whole message past 64 KiB.
    QTest::newRow("huge") << QStringLiteral(R"({"type": "setLevel", "unit": "%1", "channel": 1, "position": 3})")
                                 .arg(QString(70 * 1024, u'x'))
                          << "longer than 64 KiB" << "bad-message";
}

void TestWebSocketRemote::badInputChangesNothing()
{
    QFETCH(QString, message);
    QFETCH(QString, error);
    QFETCH(QString, code);
    WebSocketClient client;
    QVERIFY(client.open(socketUrl(*m_service)));
    QVERIFY(bothUp(client));
    // The log size and message count are taken before sending, so only what this row causes is
    // looked at.
    const qsizetype logFrom = m_left->log().size();
    const qsizetype from = client.received().size();
    client.sendText(message);
    // The first error or result after `from` is taken as the answer; either type can answer bad
    // input.
    const auto answer = client.waitFor(
        [](const QJsonObject &m) { return m.value("type").toString() == "error" || m.value("type").toString() == "result"; },
        5000, from);
    QVERIFY(answer);
    // Errors carry their text in message, results in text.
    const QString told = answer->value(answer->value("type").toString() == "error" ? "message" : "text").toString();
    QVERIFY2(told.contains(error), qPrintable(told));
    // A result has no code, so the value reads as an empty string and matches the empty code
    // column.
    QCOMPARE(answer->value("code").toString(), code);
    // Then a level this test knows: the unit received that one and nothing before it.
    // (Each row another value than the last, so that the unit is sent it.)
    static int probe = 41;
    // The static lasts across rows, so the first row sends 42, the second 41, the third 42, and so
    // on.
    probe = probe == 41 ? 42 : 41;
    client.send(setLevel(StageLeft, 6, probe));
    // Once the probe shows in the unit's log, everything sent before it has been through the
    // service.
    QVERIFY(m_left->waitForLog("received \"m6=" + QByteArray::number(probe) + "\\r\\n\""));
    const QStringList received = commandsReceived(m_left->log().mid(logFrom));
    // Any command since logFrom other than the probe would mean the bad input reached the unit.
    QVERIFY2(received.isEmpty() || received == QStringList{QStringLiteral("m6=%1").arg(probe)},
             qPrintable(received.join(u' ')));
    // Bad input must leave the connection open.
    QVERIFY(client.isOpen());
}

void TestWebSocketRemote::scenesAndCues()
{
    WebSocketClient client;
    WebSocketClient watcher;
    QVERIFY(client.open(socketUrl(*m_service)));
    QVERIFY(watcher.open(socketUrl(*m_service)));
    QVERIFY(bothUp(client));
    // Builds a predicate for the result of the given action, whether or not it succeeded.
    const auto resultOf = [](const QString &action) {
        return [action](const QJsonObject &m) { return m.value("type").toString() == "result" && m.value("action").toString() == action; };
    };

    // One client sends and the other waits, so results go to every client and not only to the one
    // that asked.
    client.send({{"type", "recall"}, {"scene", "High"}});
    auto result = watcher.waitFor(resultOf(QStringLiteral("recall")), 10000);
    QVERIFY(result);
    QVERIFY2(result->value("ok").toBool(), qPrintable(result->value("text").toString()));
    // High sets levels on Stage left only, so it is the only unit listed.
    QCOMPARE(result->value("units").toArray().size(), 1);
    QCOMPARE(result->value("units").toArray().at(0).toObject().value("name").toString(), StageLeft);
    // High puts channel 1 at position 2.
    QVERIFY(watcher.waitFor([](const QJsonObject &m) { return isLevel(m, StageLeft, 1, 2); }));

    // GO: the first cue, marked on every client.
    qsizetype from = watcher.received().size();
    client.send({{"type", "go"}});
    result = watcher.waitFor(resultOf(QStringLiteral("go")), 10000, from);
    QVERIFY(result);
    QVERIFY2(result->value("ok").toBool(), qPrintable(result->value("text").toString()));
    // The first GO runs cue 0, Low, which moves channel 1 from High's 2 to 40.
    QVERIFY(watcher.waitFor([](const QJsonObject &m) { return isLevel(m, StageLeft, 1, 40); }, 5000, from));
    // The show message carries the cue index; toInt(-1) keeps a missing cue from reading as 0.
    QVERIFY(watcher.waitFor(
        [](const QJsonObject &m) { return m.value("type").toString() == "show" && m.value("show").toObject().value("cue").toInt(-1) == 0; },
        5000, from));
    // Back from the first cue has nowhere to go: refused, to every client.
    from = watcher.received().size();
    client.send({{"type", "back"}});
    result = watcher.waitFor(resultOf(QStringLiteral("back")), 5000, from);
    QVERIFY(result);
    // At cue 0 there is no earlier cue, so back fails and touches no unit.
    QVERIFY(!result->value("ok").toBool());
    QVERIFY(result->value("units").toArray().isEmpty());
    // Undo puts back what the cue changed.
    from = watcher.received().size();
    client.send({{"type", "undo"}});
    result = watcher.waitFor(resultOf(QStringLiteral("undo")), 10000, from);
    QVERIFY(result);
    QVERIFY2(result->value("ok").toBool(), qPrintable(result->value("text").toString()));
    // Undo takes channel 1 back from Low's 40 to the 2 that High had left.
    QVERIFY(watcher.waitFor([](const QJsonObject &m) { return isLevel(m, StageLeft, 1, 2); }, 5000, from));
}

void TestWebSocketRemote::unitGoesAndComesBack()
{
    WebSocketClient client;
    QVERIFY(client.open(socketUrl(*m_service)));
    QVERIFY(bothUp(client));
    const qsizetype from = client.received().size();
    // The simulated unit must exit with status 0; the service sees it gone through its short poll
    // and timeout.
    QCOMPARE(m_right->stop(), 0);
    const auto down = client.waitFor([](const QJsonObject &m) { return isUnitUp(m, StageRight, false); }, 5000, from);
    QVERIFY(down);
    // A unit that is down reports its mode as JSON null.
    QVERIFY(down->value("unit").toObject().value("mode").isNull());
    // Restarted with the same levels and mode as in initTestCase, so the later cases find Stage
    // right as before.
    QVERIFY(m_right->start({"--levels", "20,21,22,23,24,25", "--mode", "local"}));
    // Reconnecting can take longer than noticing the loss, hence the longer wait.
    const auto up = client.waitFor([](const QJsonObject &m) { return isUnitUp(m, StageRight, true); }, 10000, from);
    QVERIFY(up);
    // The levels come from the restarted unit, the same values it was started with.
    QCOMPARE(up->value("unit").toObject().value("levels").toArray(), (QJsonArray{20, 21, 22, 23, 24, 25}));
}

// Levels asked of a unit that does not answer (its process stopped, its connection open) by a
// client and over HTTP: no client, the asking one included, is told them, nor does /api/units
// show them, until the unit acknowledges them; then every client is told each once.
void TestWebSocketRemote::frozenUnitIsNotReportedAheadOfIt()
{
    // A unit and a service of its own on other loopback addresses, so the shared fixture's units
    // are not involved.
    SimProcess unit(QHostAddress(QStringLiteral("127.0.7.11")));
    QVERIFY(unit.start({"--levels", "12,12,12,12,12,12"}));
    QTemporaryDir dir;
    const QString show = dir.filePath(QStringLiteral("one.show"));
    writeFile(show, QStringLiteral(R"({"format": "klv640-show", "version": 1, "units": [{"name": "Stage left", "host": "%1"}]})")
                        .arg(unit.address().toString())
                        .toUtf8());
    // No poll and no timeout while the test looks: the link stays up with the levels outstanding.
    DaemonProcess service;
    QVERIFY2(service.start(serviceArguments(QStringLiteral("127.0.7.10"), show) + QStringList{"--poll", "600", "--timeout", "60000"}),
             service.log().constData());
    WebSocketClient mover;
    WebSocketClient watcher;
    QVERIFY(mover.open(socketUrl(service)));
    QVERIFY(watcher.open(socketUrl(service)));
    QVERIFY(becomesUp(mover, StageLeft));
    QVERIFY(becomesUp(watcher, StageLeft));
    const QJsonArray before{12, 12, 12, 12, 12, 12};
    // Before anything is asked, the HTTP API also reports the levels the unit was started with.
    QCOMPARE(apiPositions(service), before);

    QVERIFY(unit.freeze());
    const qsizetype moverFrom = mover.received().size();
    const qsizetype watcherFrom = watcher.received().size();
    mover.send(setLevel(StageLeft, 2, 30));
    // A second change, made over HTTP: channel 4 to position 31, with an underscore in the path
    // for the space in the unit's name. A 200 only says the request was taken, since the unit
    // cannot have answered yet.
    const HttpExchange set = httpRequest("POST", service.url("/api/units/Stage_left/level/4"), R"({"position": 31})");
    QCOMPARE(set.status, 200);
    // The marker shows the service has handled both changes, and up to its answer neither client
    // may have been told any level.
    for (auto [client, from] : {std::pair{&mover, moverFrom}, std::pair{&watcher, watcherFrom}}) {
        const auto received = receivedUpToARefusal(*client, from);
        QVERIFY(received);
        for (const QJsonObject &message : *received)
            QVERIFY2(message.value("type").toString() != "level", QJsonDocument(message).toJson().constData());
    }
    // HTTP must not report the asked levels ahead of the unit either.
    QCOMPARE(apiPositions(service), before);

    // Thawed, the unit answers the commands it was holding.
    QVERIFY(unit.thaw());
    for (auto [client, from] : {std::pair{&mover, moverFrom}, std::pair{&watcher, watcherFrom}}) {
        // Channel 4 is waited for first because it was the later of the two changes.
        QVERIFY(client->waitFor([](const QJsonObject &m) { return isLevel(m, StageLeft, 4, 31); }, 5000, from));
        const auto received = receivedUpToARefusal(*client, from);
        QVERIFY(received);
        QStringList levels;
        for (const QJsonObject &message : *received) {
            if (message.value("type").toString() == "level")
                levels << QStringLiteral("%1=%2").arg(message.value("channel").toInt()).arg(message.value("position").toInt());
        }
        // Each client is told each change exactly once, in the order sent.
        QCOMPARE(levels, (QStringList{"2=30", "4=31"}));
    }
    // Channels 2 and 4 moved to 30 and 31, and the others stay at their starting 12.
    QCOMPARE(apiPositions(service), (QJsonArray{12, 30, 12, 31, 12, 12}));
    // Each command reached the unit exactly once.
    QCOMPARE(commandsReceived(unit.log()), (QStringList{"m2=30", "m4=31"}));
    QCOMPARE(service.stop(), 0);
}

// With a token file every change needs the token, on loopback too; the token once presented
// makes the connection an operator's.
void TestWebSocketRemote::changesNeedTheToken()
{
    const QString tokenPath = m_dir.filePath(QStringLiteral("token"));
    // The token file ends with a newline, yet the token sent without it is accepted further down.
    writeFile(tokenPath, Token + '\n');
    SimProcess unit(QHostAddress(QStringLiteral("127.0.6.21")));
    QVERIFY(unit.start());
    QTemporaryDir dir;
    const QString show = dir.filePath(QStringLiteral("one.show"));
    writeFile(show, QStringLiteral(R"({"format": "klv640-show", "version": 1, "units": [{"name": "Stage left", "host": "%1"}]})")
                        .arg(unit.address().toString())
                        .toUtf8());
    DaemonProcess service;
    // The token file is the only difference from the other services' arguments.
    QVERIFY2(service.start(serviceArguments(QStringLiteral("127.0.6.2"), show) + QStringList{"--token-file", tokenPath}),
             service.log().constData());
    WebSocketClient client;
    QVERIFY(client.open(socketUrl(service)));
    // Even on loopback, a connection starts as a viewer and the state says a token is needed.
    QCOMPARE(client.state().value("role").toString(), QStringLiteral("viewer"));
    QCOMPARE(client.state().value("tokenNeeded").toBool(), true);
    QVERIFY(becomesUp(client, StageLeft));

    // Log position taken before the refused changes, so the final check covers them all.
    const qsizetype logFrom = unit.log().size();
    // A level, a mode and a GO each get the same viewer error.
    for (const QJsonObject &change : {setLevel(StageLeft, 1, 30), QJsonObject{{"type", "setMode"}, {"unit", StageLeft}, {"mode", "local"}},
                                      QJsonObject{{"type", "go"}}}) {
        const qsizetype from = client.received().size();
        client.send(change);
        const auto refused = client.waitForType(QStringLiteral("error"), 5000, from);
        QVERIFY(refused);
        QCOMPARE(refused->value("message").toString(), QStringLiteral("the operator token is needed to make changes"));
        QCOMPARE(refused->value("code").toString(), QStringLiteral("viewer"));
    }
    qsizetype from = client.received().size();
    client.send({{"type", "token"}, {"token", QString::fromLatin1(Token.chopped(1) + 'X')}});
    const auto wrong = client.waitForType(QStringLiteral("error"), 5000, from);
    QVERIFY(wrong);
    QCOMPARE(wrong->value("message").toString(), QStringLiteral("wrong operator token"));
    QCOMPARE(wrong->value("code").toString(), QStringLiteral("wrong-token"));
    // The service's log must not contain the token, not even the part the wrong guess shares with
    // it.
    QVERIFY(!service.log().contains(Token.chopped(1)));

    from = client.received().size();
    client.send({{"type", "token"}, {"token", QString::fromLatin1(Token)}});
    // The right token is answered with a new whole state that carries the operator role.
    const auto state = client.waitForType(QStringLiteral("state"), 5000, from);
    QVERIFY(state);
    QCOMPARE(state->value("role").toString(), QStringLiteral("operator"));
    client.send(setLevel(StageLeft, 1, 31));
    QVERIFY(unit.waitForLog("received \"m1=31\\r\\n\""));
    // Of everything sent in this case, only the change made after the token reached the unit.
    QCOMPARE(commandsReceived(unit.log().mid(logFrom)), QStringList{QStringLiteral("m1=31")});
    QCOMPARE(service.stop(), 0);
}

void TestWebSocketRemote::socketsOfOtherPagesRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<bool>("taken");
    // A client that sends no Origin header is not a browser page, and it is taken.
    QTest::newRow("no origin: not a browser") << "/ws" << QByteArray() << true;
    QTest::newRow("the service's own page") << "/ws" << QByteArray("http://127.0.6.1:18760") << true;
    QTest::newRow("a page of another site") << "/ws" << QByteArray("http://example.invalid") << false;
    // The same host on another port is another origin, so it is refused.
    QTest::newRow("another port of this host") << "/ws" << QByteArray("http://127.0.6.1:8080") << false;
    // A socket on any path other than /ws is refused, whatever its origin.
    QTest::newRow("another path") << "/metrics" << QByteArray() << false;
}

void TestWebSocketRemote::socketsOfOtherPagesRefused()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, origin);
    QFETCH(bool, taken);
    QUrl url = socketUrl(*m_service);
    url.setPath(path);
    WebSocketClient client;
    // open returns whether a state arrived, so a refused socket gives false after the wait runs
    // out.
    QCOMPARE(client.open(url, origin), taken);
    if (!taken)
        QTRY_VERIFY(!client.isOpen());
}

void TestWebSocketRemote::onlyLoopbackNamesWithoutAToken_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("taken");
    QTest::newRow("the address it listens on") << QByteArray("127.0.6.1:18760") << true;
    QTest::newRow("localhost") << QByteArray("localhost:18760") << true;
    // A page of another site whose name was made to resolve to this machine: its origin agrees
    // with the host it asks for, so only the name gives it away.
    QTest::newRow("another site's name") << QByteArray("example.invalid:18760") << false;
    // An address outside loopback is refused when no token is given.
    QTest::newRow("an address beyond loopback") << QByteArray("192.0.2.7:18760") << false;
}

// The handshake written by hand, as a browser sends it for a page of that host.
void TestWebSocketRemote::onlyLoopbackNamesWithoutAToken()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, taken);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QStringLiteral("127.0.6.1")), 18760);
    QVERIFY(socket.waitForConnected(5000));
    // Host and Origin always name the same host, so only the host name decides whether the socket
    // is taken.
    socket.write("GET /ws HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host
                 + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray received;
    // Reads until a state message shows up or the service drops the connection. Frames from the
    // server are not masked, so the compact JSON shows up as plain bytes.
    const bool ended = QTest::qWaitFor(
        [&] {
            received += socket.readAll();
            return received.contains("\"type\":\"state\"") || socket.state() != QAbstractSocket::ConnectedState;
        },
        5000);
    QVERIFY(ended);
    // Picks up whatever arrived between the last poll and the end of the wait.
    received += socket.readAll();
    // A state means the socket was taken; a refusal either closes the connection or sends no
    // state.
    QCOMPARE(received.contains("\"type\":\"state\""), taken);
}

// Runs with a core event loop only, which the sockets and processes need in order to progress.
QTEST_GUILESS_MAIN(TestWebSocketRemote)
#include "tst_websocketremote.moc"
