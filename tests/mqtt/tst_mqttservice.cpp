// klv640d's MQTT front end as a process, seen from outside as home automation sees it: a
// mosquitto broker of the test's own, mosquitto_sub and mosquitto_pub as the automation's
// clients, klv640-sim processes as the units and oscsend as another front end. The discovery
// configs and retained states, commands and their refusals, the broker going and coming back,
// the service's last will, a unit taken out of the show, and a broker that wants a password.
#include "tests/daemon/daemonprocess.h"
#include "tests/daemon/httpexchange.h"
#include "tests/http/exposition.h"
#include "tests/mqtt/mosquittoprocess.h"
#include "tests/mqtt/mqttpeers.h"
#include "tests/sim/simprocess.h"
#include "tests/support/finishedprocess.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cctype>
#include <memory>
#include <utility>
#include <optional>
#include <vector>

#include <signal.h>

namespace {

// Every address of this test is in 127.0.29.0/24, which no other test uses.
const QHostAddress BrokerAddress(QStringLiteral("127.0.29.1"));
const QByteArray Base = "klv640/room29";
const QByteArray Prefix = "homeassistant";
const QByteArray Device = "klv640_room29"; // the service's part of each discovery topic

struct ShowUnit
{
    QString name;
    QByteArray addressName;
    int place; // its address in a room: 127.0.29.(10 x room + place)
    QString levels;
};
// The show: three named units (each channel at another position, Off among them) and two
// scenes of the first.
const QList<ShowUnit> Units{
    {QStringLiteral("Stage left"), "Stage_left", 1, QStringLiteral("0,10,20,30,40,52")},
    {QStringLiteral("Stage right"), "Stage_right", 2, QStringLiteral("12,13,14,15,16,17")},
    {QStringLiteral("Desk"), "Desk", 3, QStringLiteral("52,52,52,1,2,3")},
};
const QStringList Scenes{QStringLiteral("Low"), QStringLiteral("High")};
const QStringList AllUnits{QStringLiteral("Stage left"), QStringLiteral("Stage right"), QStringLiteral("Desk")};

QByteArray unitTopic(const QByteArray &unit, const QByteArray &rest) { return Base + "/units/" + unit + '/' + rest; }
QByteArray levelTopic(const QByteArray &unit, int channel) { return unitTopic(unit, "level/" + QByteArray::number(channel)); }
QByteArray statusTopic() { return Base + "/status"; }
QByteArray errorTopic() { return Base + "/error"; }
QByteArray resultTopic() { return Base + "/show/result"; }
QByteArray configTopic(const QByteArray &component, const QByteArray &object)
{
    return Prefix + '/' + component + '/' + Device + '/' + object + "/config";
}

QList<QByteArray> unitStateTopics(const QByteArray &unit)
{
    QList<QByteArray> topics{unitTopic(unit, "link"), unitTopic(unit, "mode")};
    for (int channel = 1; channel <= 6; ++channel)
        topics << levelTopic(unit, channel);
    return topics;
}

QList<QByteArray> unitConfigTopics(const QByteArray &unit)
{
    QList<QByteArray> topics{configTopic("select", unit + "_mode"), configTopic("binary_sensor", unit + "_link")};
    for (int channel = 1; channel <= 6; ++channel)
        topics << configTopic("number", unit + "_level_" + QByteArray::number(channel));
    return topics;
}

QList<QByteArray> serviceConfigTopics()
{
    return {configTopic("button", "go"), configTopic("button", "back"), configTopic("button", "undo"),
            configTopic("select", "scene")};
}

// Everything the service keeps retained for these units: its status, each unit's states and
// discovery configs, and the service's own configs.
QList<QByteArray> retainedTopics(const QStringList &units)
{
    QList<QByteArray> topics{statusTopic()};
    for (const ShowUnit &unit : Units) {
        if (units.contains(unit.name))
            topics << unitStateTopics(unit.addressName) << unitConfigTopics(unit.addressName);
    }
    return topics + serviceConfigTopics();
}

const QStringList BothFilters{QString::fromLatin1(Base + "/#"), QString::fromLatin1(Prefix + "/#")};

// What is missing from what the broker holds for these units, or wrong in the way of being
// whole ("online", links "up"); empty when everything is there.
QString missingFrom(const QMap<QByteArray, QByteArray> &held, const QStringList &units)
{
    for (const QByteArray &topic : retainedTopics(units)) {
        if (held.value(topic).isEmpty())
            return QStringLiteral("nothing retained on %1").arg(QString::fromLatin1(topic));
    }
    if (held.value(statusTopic()) != "online")
        return QStringLiteral("status %1").arg(QString::fromUtf8(held.value(statusTopic())));
    for (const ShowUnit &unit : Units) {
        if (units.contains(unit.name) && held.value(unitTopic(unit.addressName, "link")) != "up")
            return QStringLiteral("%1 not up").arg(unit.name);
    }
    return {};
}

// Waits until the broker holds every retained message of the service for these units.
bool waitForWholeRetained(const MosquittoProcess &broker, const QStringList &units, QString *missing, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&] { return (*missing = missingFrom(retainedSnapshot(broker, BothFilters), units)).isEmpty(); },
                           timeoutMs);
}

QJsonObject jsonObject(const QByteArray &payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    QVERIFY(file.setPermissions(permissions));
}

// The broker, the three units and the service between them. Rooms alive at once are apart:
// room N's service listens on 127.0.29.N, its units on 127.0.29.(10 x N + 1) and on.
class Room
{
public:
    explicit Room(int number)
        : serviceAddress(QStringLiteral("127.0.29.%1").arg(number))
        , m_number(number)
    {
    }

    const QString serviceAddress;
    MosquittoProcess broker{BrokerAddress};
    std::vector<std::unique_ptr<SimProcess>> units;
    QTemporaryDir dir;
    DaemonProcess service;

    bool startBrokerAndUnits()
    {
        if (!broker.start())
            return false;
        for (const ShowUnit &showUnit : Units) {
            units.push_back(std::make_unique<SimProcess>(QHostAddress(QStringLiteral("127.0.29.%1").arg(10 * m_number + showUnit.place))));
            if (!units.back()->start({QStringLiteral("--pause"), QStringLiteral("0"), QStringLiteral("--levels"), showUnit.levels}))
                return false;
        }
        return true;
    }

    SimProcess &unit(const QString &name)
    {
        for (std::size_t index = 0; index < units.size(); ++index) {
            if (Units[int(index)].name == name)
                return *units[index];
        }
        qFatal("no unit %s", qPrintable(name));
    }

    // The show of these units and the scenes "Low" and "High" of "Stage left".
    QString writeShow(const QStringList &names)
    {
        QJsonArray shown;
        for (const ShowUnit &showUnit : Units) {
            if (names.contains(showUnit.name))
                shown.append(QJsonObject{{"name", showUnit.name}, {"host", unit(showUnit.name).address().toString()}});
        }
        const QJsonObject show{
            {"format", "klv640-show"},
            {"version", 1},
            {"units", shown},
            {"scenes", QJsonArray{QJsonObject{{"name", "Low"}, {"fade", 0},
                                              {"units", QJsonObject{{"Stage left", QJsonObject{{"levels", QJsonArray{40, 40, QJsonValue(), QJsonValue(), QJsonValue(), 40}}}}}}},
                                  QJsonObject{{"name", "High"}, {"fade", 0},
                                              {"units", QJsonObject{{"Stage left", QJsonObject{{"levels", QJsonArray{2, 2, QJsonValue(), QJsonValue(), QJsonValue(), 2}}}}}}}}},
            {"cues", QJsonArray{"Low", "High"}}};
        const QString path = dir.filePath(QStringLiteral("room.show"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(QJsonDocument(show).toJson());
        return path;
    }

    QStringList serviceArguments(const QStringList &more, const QStringList &names = AllUnits)
    {
        return QStringList{QStringLiteral("--show"), writeShow(names), QStringLiteral("--listen"), serviceAddress,
                           QStringLiteral("--poll"), QStringLiteral("0.5"), QStringLiteral("--timeout"), QStringLiteral("300"),
                           QStringLiteral("--mqtt"), broker.url(), QStringLiteral("--mqtt-base"), QString::fromLatin1(Base)}
               + more;
    }

    bool startService(const QStringList &more, const QStringList &names = AllUnits)
    {
        return service.start(serviceArguments(more, names));
    }

    Exposition metrics() const
    {
        const HttpExchange got = httpRequest("GET", service.url(QStringLiteral("/metrics")));
        Exposition read = Exposition::parse(got.body);
        if (got.status != 200)
            read.error = QStringLiteral("GET /metrics: status %1").arg(got.status);
        return read;
    }

    double commandsCounted(const char *result) const
    {
        return metrics().value(QStringLiteral("klv640_mqtt_commands_total"), {{"result", result}}).value_or(-1);
    }

    bool oscsend(const QStringList &arguments) const
    {
        QProcess process;
        process.start(QStringLiteral("oscsend"), QStringList{QStringLiteral("osc.udp://%1:9640").arg(serviceAddress)} + arguments);
        return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // The commands every unit received so far, by unit.
    QList<QStringList> commandsOfUnits() const
    {
        QList<QStringList> all;
        for (const auto &unit : units)
            all << commandsReceived(unit->log());
        return all;
    }

private:
    int m_number;
};

} // namespace

class TestMqttService : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void brokerAndPeers();
    void optionsRefused_data();
    void optionsRefused();
    void discoveryAndRetainedState();
    void levelCommands_data();
    void levelCommands();
    void changesFromOtherFrontEnds();
    void modeCommands();
    void sceneCommands();
    void commandsRefused_data();
    void commandsRefused();
    void retainedCommandNotApplied();
    void noCommandsWithoutTheSwitch();
    void brokerGoneAndBack();
    void lastWillWhenKilled_data();
    void lastWillWhenKilled();
    void unitRemovedFromTheShow();
    void topicsNamedAfterTheHost();
    void credentials_data();
    void credentials();
    void overTls_data();
    void overTls();

private:
    // One room with commands on, for the tests that leave it as they found it.
    Room &sharedRoom();
    std::unique_ptr<Room> m_shared;
};

Room &TestMqttService::sharedRoom()
{
    if (!m_shared) {
        m_shared = std::make_unique<Room>(2);
        [&] {
            QVERIFY(m_shared->startBrokerAndUnits());
            QVERIFY2(m_shared->startService({QStringLiteral("--mqtt-commands")}), m_shared->service.log().constData());
            QString missing;
            QVERIFY2(waitForWholeRetained(m_shared->broker, AllUnits, &missing), qPrintable(missing));
        }();
    }
    return *m_shared;
}

// The shared service ends cleanly too (in the sanitizer tree: without a leak).
void TestMqttService::cleanupTestCase()
{
    if (m_shared && m_shared->service.process().state() == QProcess::Running)
        QCOMPARE(m_shared->service.stop(), 0);
}

// The broker and its clients as the other tests use them: live messages with the retain flag
// clear, what the broker holds with it set, nothing held after a restart on the same port.
void TestMqttService::brokerAndPeers()
{
    MosquittoProcess broker(BrokerAddress);
    QVERIFY2(broker.start(), broker.log().constData());
    QVERIFY(broker.port() != 0 && broker.port() != 1883);
    MqttSubscriber subscriber(broker, {QStringLiteral("peers/#")});
    QVERIFY2(subscriber.start(), subscriber.errors().constData());
    QVERIFY(mqttPublish(broker, "peers/held", R"({"position": 18, "text": "-6 dB"})", true));
    QVERIFY(mqttPublish(broker, "peers/passing", "word", false, 1));
    QVERIFY(subscriber.waitForMessage("peers/passing", QByteArray("word")));
    QCOMPARE(subscriber.messages().size(), 2);
    QCOMPARE(subscriber.messages()[0].payload, QByteArray(R"({"position": 18, "text": "-6 dB"})"));
    QVERIFY(!subscriber.messages()[0].retained);

    QMap<QByteArray, QByteArray> held = retainedSnapshot(broker, {QStringLiteral("peers/#")});
    QCOMPARE(held, (QMap<QByteArray, QByteArray>{{"peers/held", R"({"position": 18, "text": "-6 dB"})"}}));
    QVERIFY(mqttPublish(broker, "peers/held", "", true));
    QVERIFY(subscriber.waitForMessage("peers/held", QByteArray()));
    QVERIFY(retainedSnapshot(broker, {QStringLiteral("peers/#")}).isEmpty());

    QVERIFY(mqttPublish(broker, "peers/held", "again", true));
    const quint16 port = broker.port();
    QVERIFY2(broker.restart(), broker.log().constData());
    QCOMPARE(broker.port(), port);
    QVERIFY(retainedSnapshot(broker, {QStringLiteral("peers/#")}).isEmpty());
    QCOMPARE(broker.stop(), 0);
}

void TestMqttService::optionsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("said");
    const QString broker = QStringLiteral("mqtt://127.0.29.1");
    QTest::newRow("a keepalive below 5 s") << QStringList{"--mqtt", broker, "--mqtt-keepalive", "4"} << QByteArray("--mqtt-keepalive");
    QTest::newRow("a keepalive not a number") << QStringList{"--mqtt", broker, "--mqtt-keepalive", "often"} << QByteArray("--mqtt-keepalive");
    QTest::newRow("a broker not MQTT") << QStringList{"--mqtt", "http://127.0.29.1:1883"} << QByteArray("--mqtt");
    QTest::newRow("a password without a user") << QStringList{"--mqtt", broker, "--mqtt-password-file", "/dev/null"}
                                               << QByteArray("--mqtt-user");
}

// MQTT settings the service cannot take: refused at the start, exit 2, naming the option.
void TestMqttService::optionsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, said);
    const FinishedProcess run = runToEnd(DaemonProcess::program(), QStringList{"--host=127.0.29.99", "--listen", "127.0.29.9"} + arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.standardError.contains(said), run.standardError.constData());
}

// Every discovery config with what the automation needs of it, and every state, held by the
// broker for a subscriber that comes later; the service counted as connected.
void TestMqttService::discoveryAndRetainedState()
{
    Room &room = sharedRoom();
    const QMap<QByteArray, QByteArray> held = retainedSnapshot(room.broker, BothFilters);
    QCOMPARE(held.value(statusTopic()), QByteArray("online"));

    const HttpExchange api = httpRequest("GET", room.service.url(QStringLiteral("/api/units")));
    QCOMPARE(api.status, 200);
    const QJsonArray apiUnits = QJsonDocument::fromJson(api.body).array();
    QSet<QString> uniqueIds;
    for (const ShowUnit &showUnit : Units) {
        const QByteArray unit = showUnit.addressName;
        QCOMPARE(held.value(unitTopic(unit, "link")), QByteArray("up"));
        QCOMPARE(held.value(unitTopic(unit, "mode")), QByteArray("remote"));
        const QStringList positions = showUnit.levels.split(',');
        QJsonArray apiLevels;
        for (const QJsonValue &apiUnit : apiUnits) {
            if (apiUnit["name"].toString() == showUnit.name)
                apiLevels = apiUnit["levels"].toArray();
        }
        QCOMPARE(apiLevels.size(), 6);
        for (int channel = 1; channel <= 6; ++channel) {
            const int position = positions[channel - 1].toInt();
            const QJsonObject level = jsonObject(held.value(levelTopic(unit, channel)));
            QCOMPARE(level["position"].toInt(-1), position);
            QCOMPARE(level["db"].toInt(99), position == 52 ? -40 : 12 - position);
            // The level's text as the other front ends write it.
            QCOMPARE(level["text"].toString(), apiLevels[channel - 1].toObject()["db"].toString());

            const QJsonObject number = jsonObject(held.value(configTopic("number", unit + "_level_" + QByteArray::number(channel))));
            QCOMPARE(number["state_topic"].toString().toLatin1(), levelTopic(unit, channel));
            QCOMPARE(number["command_topic"].toString().toLatin1(), levelTopic(unit, channel) + "/set");
            QCOMPARE(number["min"].toInt(), -40);
            QCOMPARE(number["max"].toInt(), 12);
            QVERIFY(!number["unique_id"].toString().isEmpty());
            uniqueIds.insert(number["unique_id"].toString());
            QVERIFY(!number["device"].toObject()["identifiers"].toArray().isEmpty());
        }
        QCOMPARE(jsonObject(held.value(levelTopic("Stage_left", 6))),
                 (QJsonObject{{"position", 52}, {"db", -40}, {"text", "Off"}}));

        const QJsonObject mode = jsonObject(held.value(configTopic("select", unit + "_mode")));
        QCOMPARE(mode["command_topic"].toString().toLatin1(), unitTopic(unit, "mode/set"));
        QCOMPARE(mode["options"].toArray(), (QJsonArray{"remote", "local"}));
        uniqueIds.insert(mode["unique_id"].toString());
        const QJsonObject link = jsonObject(held.value(configTopic("binary_sensor", unit + "_link")));
        QCOMPARE(link["state_topic"].toString().toLatin1(), unitTopic(unit, "link"));
        uniqueIds.insert(link["unique_id"].toString());
    }
    for (const char *action : {"go", "back", "undo"}) {
        const QJsonObject button = jsonObject(held.value(configTopic("button", action)));
        QCOMPARE(button["command_topic"].toString().toLatin1(), Base + "/show/" + action + "/set");
        uniqueIds.insert(button["unique_id"].toString());
    }
    const QJsonObject scene = jsonObject(held.value(configTopic("select", "scene")));
    QCOMPARE(scene["command_topic"].toString().toLatin1(), Base + "/show/recall/set");
    QCOMPARE(scene["options"].toArray(), QJsonArray::fromStringList(Scenes));
    uniqueIds.insert(scene["unique_id"].toString());
    // One entity each: no id twice, none missing.
    uniqueIds.remove(QString());
    QCOMPARE(uniqueIds.size(), int(Units.size()) * 8 + 4);

    const Exposition metrics = room.metrics();
    QVERIFY2(metrics.error.isEmpty(), qPrintable(metrics.error));
    QCOMPARE(metrics.value(QStringLiteral("klv640_mqtt_connected")), std::optional(1.0));
    QVERIFY(metrics.value(QStringLiteral("klv640_mqtt_published_total")).value_or(0) >= double(retainedTopics(AllUnits).size()));
}

void TestMqttService::levelCommands_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("position");
    QTest::newRow("whole dB, a number") << QByteArray("-6") << 18;
    QTest::newRow("whole dB with a zero fraction") << QByteArray("-7.0") << 19;
    QTest::newRow("a level's text") << QByteArray("-8 dB") << 20;
    QTest::newRow("the top") << QByteArray("+12") << 0;
    QTest::newRow("Off") << QByteArray("Off") << 52;
    QTest::newRow("Off as -40") << QByteArray("-40") << 52;
    QTest::newRow("a position") << QByteArray(R"({"position": 33})") << 33;
}

// A level set on a command topic reaches the unit byte-exact, and its new state comes back on
// the state topic as the unit confirmed it.
void TestMqttService::levelCommands()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, position);
    Room &room = sharedRoom();
    SimProcess &stage = room.unit(QStringLiteral("Stage right"));
    // From another position first, so that the unit gets a command whatever the row.
    QVERIFY(room.oscsend({QStringLiteral("/klv640/Stage_right/level/3"), QStringLiteral("i"), QStringLiteral("45")}));
    QVERIFY(stage.waitForLog("received \"m3=45\\r\\n\""));
    MqttSubscriber subscriber(room.broker, {QString::fromLatin1(levelTopic("Stage_right", 3))});
    QVERIFY(subscriber.start());
    const double okBefore = room.commandsCounted("ok");
    const qsizetype logged = stage.log().size();

    QVERIFY(mqttPublish(room.broker, levelTopic("Stage_right", 3) + "/set", payload));
    const QByteArray expected = "received \"m3=" + QByteArray::number(position) + "\\r\\n\"";
    QVERIFY2(QTest::qWaitFor([&] { return stage.log().mid(logged).contains(expected); }, 5000), stage.log().mid(logged).constData());
    QVERIFY2(subscriber.waitFor([&](const MqttSubscriber &peer) {
                 const auto last = peer.last(levelTopic("Stage_right", 3));
                 return last && jsonObject(last->payload)["position"].toInt(-1) == position;
             }),
             subscriber.messages().isEmpty() ? "nothing" : subscriber.messages().last().payload.constData());
    QTRY_COMPARE_WITH_TIMEOUT(room.commandsCounted("ok"), okBefore + 1, 5000);
}

// A change the service did not make — the unit's front panel, an OSC controller — reaches the
// state topics too.
void TestMqttService::changesFromOtherFrontEnds()
{
    Room &room = sharedRoom();
    MqttSubscriber subscriber(room.broker, {QString::fromLatin1(Base + "/units/#")});
    QVERIFY(subscriber.start());
    subscriber.clear();

    SimProcess &desk = room.unit(QStringLiteral("Desk"));
    desk.pressFrontPanel();
    QVERIFY2(subscriber.waitForMessage(unitTopic("Desk", "mode"), QByteArray("local")), desk.log().constData());
    desk.pressFrontPanel();
    QVERIFY(subscriber.waitForMessage(unitTopic("Desk", "mode"), QByteArray("remote")));

    QVERIFY(room.oscsend({QStringLiteral("/klv640/Stage_left/level/2"), QStringLiteral("s"), QStringLiteral("-6")}));
    QVERIFY(room.unit(QStringLiteral("Stage left")).waitForLog("received \"m2=18\\r\\n\""));
    QVERIFY(subscriber.waitFor([](const MqttSubscriber &peer) {
        const auto last = peer.last(levelTopic("Stage_left", 2));
        return last && jsonObject(last->payload) == QJsonObject{{"position", 18}, {"db", -6}, {"text", "-6 dB"}};
    }));
    // Published retained: what a client that comes now gets.
    QCOMPARE(retainedSnapshot(room.broker, {QString::fromLatin1(levelTopic("Stage_left", 2))}).value(levelTopic("Stage_left", 2)),
             subscriber.last(levelTopic("Stage_left", 2))->payload);
}

// The mode set on its command topic: the unit switched, and its state published.
void TestMqttService::modeCommands()
{
    Room &room = sharedRoom();
    SimProcess &desk = room.unit(QStringLiteral("Desk"));
    MqttSubscriber subscriber(room.broker, {QString::fromLatin1(unitTopic("Desk", "mode"))});
    QVERIFY(subscriber.start());
    subscriber.clear();
    for (const auto &[mode, command] : {std::pair<QByteArray, QByteArray>{"local", "s=0"}, {"remote", "s=1"}}) {
        const qsizetype logged = desk.log().size();
        QVERIFY(mqttPublish(room.broker, unitTopic("Desk", "mode/set"), mode));
        QVERIFY2(QTest::qWaitFor([&] { return desk.log().mid(logged).contains("received \"" + command + "\\r\\n\""); }, 5000),
                 desk.log().mid(logged).constData());
        QVERIFY(subscriber.waitForMessage(unitTopic("Desk", "mode"), mode));
    }
}

// A scene recalled by name and by JSON, a cue gone, and undone: each unit's commands, and the
// result on the result topic, not retained.
void TestMqttService::sceneCommands()
{
    Room &room = sharedRoom();
    SimProcess &stage = room.unit(QStringLiteral("Stage left"));
    MqttSubscriber subscriber(room.broker, {QString::fromLatin1(resultTopic())});
    QVERIFY(subscriber.start());

    qsizetype logged = stage.log().size();
    QVERIFY(mqttPublish(room.broker, Base + "/show/recall/set", "Low"));
    QVERIFY(subscriber.waitForMessage(resultTopic()));
    QJsonObject result = jsonObject(subscriber.last(resultTopic())->payload);
    const QString recallAction = result["action"].toString();
    QVERIFY(!recallAction.isEmpty());
    QVERIFY2(result["ok"].toBool(), subscriber.last(resultTopic())->payload.constData());
    QVERIFY(!result["text"].toString().isEmpty());
    QVERIFY(result["units"].isArray());
    QVERIFY(commandsReceived(stage.log().mid(logged)).contains(QStringLiteral("m6=40")));

    subscriber.clear();
    logged = stage.log().size();
    QVERIFY(mqttPublish(room.broker, Base + "/show/recall/set", R"({"scene": "High", "fade": 0})"));
    QVERIFY(subscriber.waitForMessage(resultTopic()));
    QVERIFY2(jsonObject(subscriber.last(resultTopic())->payload)["ok"].toBool(), subscriber.last(resultTopic())->payload.constData());
    QVERIFY(commandsReceived(stage.log().mid(logged)).contains(QStringLiteral("m6=2")));

    subscriber.clear();
    logged = stage.log().size();
    QVERIFY(mqttPublish(room.broker, Base + "/show/undo/set", "PRESS"));
    QVERIFY(subscriber.waitForMessage(resultTopic()));
    result = jsonObject(subscriber.last(resultTopic())->payload);
    QVERIFY(!result["action"].toString().isEmpty());
    QVERIFY(result["action"].toString() != recallAction);
    QVERIFY2(result["ok"].toBool(), subscriber.last(resultTopic())->payload.constData());
    QVERIFY(commandsReceived(stage.log().mid(logged)).contains(QStringLiteral("m6=40")));
    QVERIFY(!subscriber.last(resultTopic())->retained);
    QVERIFY(!retainedSnapshot(room.broker, {QString::fromLatin1(resultTopic())}).contains(resultTopic()));
}

void TestMqttService::commandsRefused_data()
{
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<QByteArray>("payload");
    const QByteArray level = levelTopic("Stage_left", 1) + "/set";
    QTest::newRow("not a level") << level << QByteArray("loud");
    QTest::newRow("above the top") << level << QByteArray("13");
    QTest::newRow("below Off") << level << QByteArray("-41");
    QTest::newRow("a position beyond Off") << level << QByteArray(R"({"position": 53})");
    QTest::newRow("a fraction of a dB") << level << QByteArray("-6.5");
    QTest::newRow("empty") << level << QByteArray(" ");
    QTest::newRow("too long") << level << QByteArray(300, '1');
    QTest::newRow("channel 7") << unitTopic("Stage_left", "level/7/set") << QByteArray("-6");
    QTest::newRow("channel 0") << unitTopic("Stage_left", "level/0/set") << QByteArray("-6");
    QTest::newRow("unknown unit") << unitTopic("Nobody", "level/1/set") << QByteArray("-6");
    QTest::newRow("a unit by its show name") << unitTopic("Stage left", "level/1/set") << QByteArray("-6");
    QTest::newRow("not a mode") << unitTopic("Stage_left", "mode/set") << QByteArray("auto");
    QTest::newRow("a fade too long") << Base + "/show/recall/set" << QByteArray(R"({"scene": "Low", "fade": 61})");
}

// A command the service cannot take changes nothing and is answered on the error topic with
// its topic and why, not retained, and counted.
void TestMqttService::commandsRefused()
{
    QFETCH(QByteArray, topic);
    QFETCH(QByteArray, payload);
    Room &room = sharedRoom();
    MqttSubscriber subscriber(room.broker, {QString::fromLatin1(errorTopic()), QString::fromLatin1(Base + "/units/#")});
    QVERIFY(subscriber.start());
    subscriber.clear();
    const QList<QStringList> before = room.commandsOfUnits();
    const Exposition counted = room.metrics();
    const auto refusals = [](const Exposition &metrics) {
        return metrics.value(QStringLiteral("klv640_mqtt_commands_total"), {{"result", "invalid"}}).value_or(0)
               + metrics.value(QStringLiteral("klv640_mqtt_commands_total"), {{"result", "refused"}}).value_or(0);
    };

    QVERIFY(mqttPublish(room.broker, topic, payload));
    QVERIFY2(subscriber.waitForMessage(errorTopic()), room.service.log().right(2000).constData());
    const MqttMessage error = *subscriber.last(errorTopic());
    QVERIFY(!error.retained);
    const QJsonObject answer = jsonObject(error.payload);
    QCOMPARE(answer["topic"].toString().toUtf8(), topic);
    QVERIFY2(!answer["error"].toString().isEmpty(), error.payload.constData());
    QTRY_COMPARE_WITH_TIMEOUT(refusals(room.metrics()), refusals(counted) + 1, 5000);
    // The answer came after the command was handled: nothing was sent, no state changed.
    QCOMPARE(room.commandsOfUnits(), before);
    QCOMPARE(subscriber.messagesOn(levelTopic("Stage_left", 1)).size(), 0);
    QVERIFY(!retainedSnapshot(room.broker, {QString::fromLatin1(errorTopic())}).contains(errorTopic()));
}

// A command left retained on the broker (by a client that should not have) is stale: the
// service does not apply it when it connects, says so, and takes the next command.
void TestMqttService::retainedCommandNotApplied()
{
    Room room(3);
    QVERIFY(room.startBrokerAndUnits());
    const QByteArray stale = levelTopic("Stage_left", 3) + "/set";
    QVERIFY(mqttPublish(room.broker, stale, "-6", true));
    MqttSubscriber subscriber(room.broker, {QString::fromLatin1(errorTopic())});
    QVERIFY(subscriber.start());

    QVERIFY2(room.startService({QStringLiteral("--mqtt-commands")}), room.service.log().constData());
    QVERIFY2(subscriber.waitForMessage(errorTopic(), std::nullopt, 10000), room.service.log().constData());
    QCOMPARE(jsonObject(subscriber.last(errorTopic())->payload)["topic"].toString().toUtf8(), stale);
    QTRY_COMPARE_WITH_TIMEOUT(room.commandsCounted("retained"), 1.0, 5000);
    QVERIFY2(room.service.log().contains(stale) && room.service.log().contains("retained"), room.service.log().constData());

    // A command that comes now is taken: the stale one before it never went out.
    SimProcess &stage = room.unit(QStringLiteral("Stage left"));
    QVERIFY(mqttPublish(room.broker, levelTopic("Stage_left", 1) + "/set", "0"));
    QVERIFY2(stage.waitForLog("received \"m1=12\\r\\n\""), stage.log().constData());
    QCOMPARE(commandsReceived(stage.log()), QStringList{QStringLiteral("m1=12")});
    QCOMPARE(room.service.stop(), 0);
}

// Without --mqtt-commands the service only publishes: a command changes nothing.
void TestMqttService::noCommandsWithoutTheSwitch()
{
    Room room(3);
    QVERIFY(room.startBrokerAndUnits());
    QVERIFY2(room.startService({}), room.service.log().constData());
    QString missing;
    QVERIFY2(waitForWholeRetained(room.broker, AllUnits, &missing), qPrintable(missing));
    MqttSubscriber subscriber(room.broker, {QString::fromLatin1(Base + "/units/#"), QString::fromLatin1(errorTopic())});
    QVERIFY(subscriber.start());
    subscriber.clear();

    // Held by the broker (QoS 1) before the OSC change that comes after it and shows that the
    // service has gone on.
    QVERIFY(mqttPublish(room.broker, levelTopic("Stage_left", 3) + "/set", "-6", false, 1));
    QVERIFY(mqttPublish(room.broker, unitTopic("Stage_left", "mode/set"), "local", false, 1));
    QVERIFY(room.oscsend({QStringLiteral("/klv640/Stage_left/level/1"), QStringLiteral("i"), QStringLiteral("5")}));
    QVERIFY(subscriber.waitFor([](const MqttSubscriber &peer) {
        const auto last = peer.last(levelTopic("Stage_left", 1));
        return last && jsonObject(last->payload)["position"].toInt() == 5;
    }));
    QCOMPARE(commandsReceived(room.unit(QStringLiteral("Stage left")).log()), QStringList{QStringLiteral("m1=5")});
    QCOMPARE(subscriber.messagesOn(errorTopic()).size(), 0);
    QCOMPARE(room.service.stop(), 0);
}

// The broker stopped and started again, holding nothing: the service goes on meanwhile and is
// back within 2 s of the broker's return with everything retained; the automation's "online"
// brings every config and state again.
void TestMqttService::brokerGoneAndBack()
{
    Room room(3);
    QVERIFY(room.startBrokerAndUnits());
    QVERIFY2(room.startService({QStringLiteral("--mqtt-commands")}), room.service.log().constData());
    QString missing;
    QVERIFY2(waitForWholeRetained(room.broker, AllUnits, &missing), qPrintable(missing));

    const qsizetype logged = room.service.log().size();
    QCOMPARE(room.broker.stop(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(room.metrics().value(QStringLiteral("klv640_mqtt_connected")), std::optional(0.0), 5000);
    // Long enough that a reconnection delay that doubled without a cap would come back late;
    // the service goes on all the while, its OSC and HTTP as before.
    QElapsedTimer away;
    away.start();
    SimProcess &desk = room.unit(QStringLiteral("Desk"));
    int level = 0;
    while (away.elapsed() < 8000) {
        level = level == 10 ? 11 : 10;
        const qsizetype unitLogged = desk.log().size();
        QVERIFY(room.oscsend({QStringLiteral("/klv640/Desk/level/4"), QStringLiteral("i"), QString::number(level)}));
        const QByteArray sent = "received \"m4=" + QByteArray::number(level) + "\\r\\n\"";
        QVERIFY(QTest::qWaitFor([&] { return desk.log().mid(unitLogged).contains(sent); }, 5000));
        QCOMPARE(room.metrics().value(QStringLiteral("klv640_mqtt_connected")), std::optional(0.0));
    }
    // The loss is logged.
    const QByteArray logSince = room.service.log().mid(logged);
    QVERIFY2(logSince.contains("MQTT") || logSince.contains("mqtt") || logSince.contains("broker"), logSince.constData());

    QVERIFY2(room.broker.restart(), room.broker.log().constData());
    QElapsedTimer back;
    back.start();
    MqttSubscriber status(room.broker, {QString::fromLatin1(statusTopic())});
    QVERIFY(status.start());
    QVERIFY2(status.waitForMessage(statusTopic(), QByteArray("online"), 10000), room.service.log().right(3000).constData());
    qInfo("online %lld ms after the broker's return", static_cast<long long>(back.elapsed()));
    QVERIFY2(waitForWholeRetained(room.broker, AllUnits, &missing), qPrintable(missing));
    qInfo("everything retained %lld ms after the broker's return", static_cast<long long>(back.elapsed()));
    // Within 2 s of its return, with room for a busy machine's snapshots.
    QVERIFY2(back.elapsed() < 4000, qPrintable(QStringLiteral("back after %1 ms").arg(back.elapsed())));
    const QMap<QByteArray, QByteArray> held = retainedSnapshot(room.broker, BothFilters);
    QCOMPARE(jsonObject(held.value(levelTopic("Desk", 4)))["position"].toInt(), level);

    // The automation restarted: every config and state sent anew, to a subscriber already there.
    MqttSubscriber automation(room.broker, BothFilters);
    QVERIFY(automation.start());
    automation.clear();
    QVERIFY(mqttPublish(room.broker, Prefix + "/status", "online"));
    QVERIFY2(automation.waitFor([&](const MqttSubscriber &peer) {
                 for (const QByteArray &topic : retainedTopics(AllUnits)) {
                     if (topic != statusTopic() && peer.messagesOn(topic).isEmpty()) {
                         missing = QString::fromLatin1(topic);
                         return false;
                     }
                 }
                 return true;
             }, 10000),
             qPrintable(missing));
    QCOMPARE(room.service.stop(), 0);
}

void TestMqttService::lastWillWhenKilled_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("withinMs");
    // Its connection closed by the system at once: within one and a half keepalive periods,
    // with a margin for a busy machine.
    QTest::newRow("killed") << int(SIGKILL) << 7500 + 1500;
    // Its connection open and silent: the broker ends it for the keepalive the service asked,
    // which mosquitto 2.0 checks only now and then: 11 to 12 s here, so within four periods
    // (the default keepalive, 30 s, would take more than a minute).
    QTest::newRow("stopped where it stands") << int(SIGSTOP) << 20000;
}

// The service killed or stopped where it stands: the broker gives out its last will, "offline"
// retained, as soon as the keepalive the service asked for allows.
void TestMqttService::lastWillWhenKilled()
{
    QFETCH(int, signalNumber);
    QFETCH(int, withinMs);
    Room room(3);
    QVERIFY(room.startBrokerAndUnits());
    QVERIFY2(room.startService({QStringLiteral("--mqtt-keepalive"), QStringLiteral("5")}), room.service.log().constData());
    MqttSubscriber status(room.broker, {QString::fromLatin1(statusTopic())});
    QVERIFY(status.start());
    QVERIFY(status.waitForMessage(statusTopic(), QByteArray("online"), 10000));
    status.clear();
    // The broker's log names each client's keepalive: "(p2, c1, k5, ...)".
    QVERIFY2(room.broker.log().contains(", k5"), room.broker.log().constData());

    QElapsedTimer killed;
    killed.start();
    ::kill(static_cast<pid_t>(room.service.process().processId()), signalNumber);
    QVERIFY2(status.waitForMessage(statusTopic(), QByteArray("offline"), withinMs + 10000), room.broker.log().right(2000).constData());
    qInfo("offline %lld ms after the signal", static_cast<long long>(killed.elapsed()));
    QVERIFY2(killed.elapsed() < withinMs, qPrintable(QStringLiteral("offline after %1 ms").arg(killed.elapsed())));
    QCOMPARE(retainedSnapshot(room.broker, {QString::fromLatin1(statusTopic())}).value(statusTopic()), QByteArray("offline"));
    room.service.process().kill();
    room.service.process().waitForFinished(5000);
}

// A unit taken out of the show: once the service runs the new show, the automation holds no
// config of it, and every other config is there.
void TestMqttService::unitRemovedFromTheShow()
{
    Room room(3);
    QVERIFY(room.startBrokerAndUnits());
    QVERIFY2(room.startService({}), room.service.log().constData());
    QString missing;
    QVERIFY2(waitForWholeRetained(room.broker, AllUnits, &missing), qPrintable(missing));
    QCOMPARE(room.service.stop(), 0);

    const QStringList kept{QStringLiteral("Stage left"), QStringLiteral("Desk")};
    QVERIFY2(room.startService({}, kept), room.service.log().constData());
    const QList<QByteArray> gone = unitConfigTopics("Stage_right");
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QMap<QByteArray, QByteArray> held = retainedSnapshot(room.broker, BothFilters);
                     missing = missingFrom(held, kept);
                     for (const QByteArray &topic : gone) {
                         if (held.contains(topic))
                             missing = QStringLiteral("still held: %1").arg(QString::fromLatin1(topic));
                     }
                     return missing.isEmpty();
                 },
                 10000),
             qPrintable(missing));
    QCOMPARE(room.service.stop(), 0);
}

// Without --mqtt-base the service's topics are below klv640/ and the machine's name, which names
// it in the discovery configs too; the discovery prefix is the one given.
void TestMqttService::topicsNamedAfterTheHost()
{
    Room room(3);
    QVERIFY(room.startBrokerAndUnits());
    QStringList arguments = room.serviceArguments({QStringLiteral("--mqtt-discovery-prefix"), QStringLiteral("automation29")});
    arguments.remove(arguments.indexOf(QStringLiteral("--mqtt-base")), 2);
    QByteArray host = QSysInfo::machineHostName().toUtf8();
    for (char &character : host) {
        if (!std::isalnum(static_cast<unsigned char>(character)) && character != '-' && character != '_' && character != '.')
            character = '_';
    }
    MqttSubscriber subscriber(room.broker, {QStringLiteral("#")});
    QVERIFY(subscriber.start());
    QVERIFY2(room.service.start(arguments), room.service.log().constData());
    QVERIFY2(subscriber.waitForMessage("klv640/" + host + "/status", QByteArray("online"), 10000),
             subscriber.messages().isEmpty() ? "nothing" : subscriber.messages().first().topic.constData());
    QVERIFY(subscriber.waitForMessage("klv640/" + host + "/units/Desk/link", QByteArray("up")));
    QVERIFY(subscriber.waitForMessage("automation29/button/klv640_" + host + "/go/config"));
    const QJsonObject go = jsonObject(subscriber.last("automation29/button/klv640_" + host + "/go/config")->payload);
    QCOMPARE(go["command_topic"].toString().toUtf8(), "klv640/" + host + "/show/go/set");
    QVERIFY(subscriber.messagesOn(configTopic("button", "go")).isEmpty());
    QCOMPARE(room.service.stop(), 0);
}

void TestMqttService::credentials_data()
{
    QTest::addColumn<QFile::Permissions>("permissions");
    QTest::addColumn<bool>("taken");
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    QTest::newRow("the owner's alone") << owner << true;
    QTest::newRow("read only, the owner's") << QFile::Permissions(QFile::ReadOwner) << true;
    QTest::newRow("others may read it") << (owner | QFile::ReadOther) << false;
    QTest::newRow("its group may read it") << (owner | QFile::ReadGroup) << false;
    QTest::newRow("its group may write it") << (owner | QFile::WriteGroup) << false;
}

// A broker that wants a name and password: the service connects with them, from a file only
// its owner may read, and never writes the password; a file others may read is refused.
void TestMqttService::credentials()
{
    QFETCH(QFile::Permissions, permissions);
    QFETCH(bool, taken);
    const QByteArray password = "pass-w0rd-of-room29";
    Room room(3);
    QVERIFY(room.broker.addUser(QStringLiteral("klv640d"), QString::fromLatin1(password)));
    QVERIFY(room.startBrokerAndUnits());
    const QString file = room.dir.filePath(QStringLiteral("mqtt-password"));
    writeFile(file, password + "\n", permissions);
    const QStringList credentials{QStringLiteral("--mqtt-user"), QStringLiteral("klv640d"),
                                  QStringLiteral("--mqtt-password-file"), file};

    if (!taken) {
        const FinishedProcess run = runToEnd(DaemonProcess::program(), room.serviceArguments(credentials));
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.standardError.contains(file.toUtf8()), run.standardError.constData());
        QVERIFY(!run.standardError.contains(password));
        QVERIFY(!run.standardOutput.contains(password));
        return;
    }
    MqttSubscriber status(room.broker, {QString::fromLatin1(statusTopic())});
    QVERIFY2(status.start(), status.errors().constData());
    QVERIFY2(room.startService(credentials), room.service.log().constData());
    QVERIFY2(status.waitForMessage(statusTopic(), QByteArray("online"), 10000), room.broker.log().right(2000).constData());
    QVERIFY2(room.broker.log().contains("u'klv640d'"), room.broker.log().constData());
    QCOMPARE(room.service.stop(), 0);
    QVERIFY(!room.service.log().contains(password));
}

void TestMqttService::overTls_data()
{
    QTest::addColumn<bool>("withItsCertificate");
    QTest::newRow("the broker's certificate trusted") << true;
    QTest::newRow("the system's certificates only") << false;
}

// mqtts: a broker on TLS, its certificate the test's own. The service trusts it with --mqtt-ca;
// without, it trusts the system's certificates only, and connects to nothing.
void TestMqttService::overTls()
{
    QFETCH(bool, withItsCertificate);
    Room room(3);
    QVERIFY(room.broker.useTls());
    QVERIFY(room.startBrokerAndUnits());
    QVERIFY(room.broker.url().startsWith(QStringLiteral("mqtts://")));
    MqttSubscriber status(room.broker, {QString::fromLatin1(statusTopic())});
    QVERIFY2(status.start(), status.errors().constData());
    QStringList more;
    if (withItsCertificate)
        more << QStringLiteral("--mqtt-ca") << room.broker.caFile();
    QVERIFY2(room.startService(more), room.service.log().constData());
    if (withItsCertificate) {
        QVERIFY2(status.waitForMessage(statusTopic(), QByteArray("online"), 10000), room.service.log().constData());
        QCOMPARE(room.metrics().value(QStringLiteral("klv640_mqtt_connected")), std::optional(1.0));
    } else {
        // The broker saw the handshake fail; the service goes on without it.
        QVERIFY2(room.broker.waitForLog("OpenSSL Error", 10000), room.broker.log().constData());
        QCOMPARE(room.metrics().value(QStringLiteral("klv640_mqtt_connected")), std::optional(0.0));
        QVERIFY(status.messagesOn(statusTopic()).isEmpty());
    }
    QCOMPARE(room.service.stop(), 0);
}

QTEST_GUILESS_MAIN(TestMqttService)
#include "tst_mqttservice.moc"
