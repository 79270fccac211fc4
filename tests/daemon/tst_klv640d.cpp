// klv640d as a process against klv640-sim processes, seen from outside as a scraper, a client
// and systemd see it: /metrics and /api/units, a unit going and coming back, the operator token
// for changes, the settings and files it refuses to start with (each with its exit status), an
// empty show where the show file is not there yet, and its end on SIGTERM and SIGINT.
#include "tests/daemon/daemonprocess.h"
#include "tests/daemon/httpexchange.h"
#include "tests/http/exposition.h"
#include "tests/sim/simprocess.h"
#include "tests/support/finishedprocess.h"
#include "version/programversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include <utility>

namespace {

const QByteArray Token = "0perat0r-t0ken-f0r-the-test";

void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    QVERIFY(file.setPermissions(permissions));
}

// A show of two units: "Stage left" on the sim, "Desk" where nothing answers.
QString writeShow(const QTemporaryDir &dir, const QHostAddress &stage, const QHostAddress &desk)
{
    const QString path = dir.filePath(QStringLiteral("show.json"));
    writeFile(path,
              QStringLiteral(R"({"format": "klv640-show", "version": 1,
 "units": [{"name": "Stage left", "host": "%1"}, {"name": "Desk", "host": "%2"}]})")
                  .arg(stage.toString(), desk.toString())
                  .toUtf8(),
              QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

Exposition scrape(const DaemonProcess &daemon)
{
    const HttpExchange got = httpRequest("GET", daemon.url(QStringLiteral("/metrics")));
    Exposition metrics = Exposition::parse(got.body);
    if (got.status != 200)
        metrics.error = QStringLiteral("status %1").arg(got.status);
    return metrics;
}

std::optional<double> unitValue(const DaemonProcess &daemon, const QString &name, const QString &unit)
{
    return scrape(daemon).value(name, {{QStringLiteral("unit"), unit}});
}

// Two different ports nobody listens on now, on every address; another program may take one
// before it is used.
std::pair<quint16, quint16> freePorts()
{
    QTcpServer first;
    QTcpServer second;
    if (!first.listen(QHostAddress::Any, 0) || !second.listen(QHostAddress::Any, 0))
        return {0, 0};
    return {first.serverPort(), second.serverPort()};
}

QStringList quickPoll() { return {QStringLiteral("--poll"), QStringLiteral("0.5"), QStringLiteral("--timeout"), QStringLiteral("300")}; }

} // namespace

class TestKlv640d : public QObject
{
    Q_OBJECT

private slots:
    void helpAndVersion();
    void wrongCommandLine_data();
    void wrongCommandLine();
    void tokenFileRefused_data();
    void tokenFileRefused();
    void portTaken();
    void startsWithAnEmptyShow();
    void unitsRefused_data();
    void unitsRefused();
    void metricsOfARoom();
    void unitsAsJson();
    void levelRequestRefused_data();
    void levelRequestRefused();
    void unitDownWithinOnePollAndBack_data();
    void unitDownWithinOnePollAndBack();
    void changesAndTheToken_data();
    void changesAndTheToken();
    void endsOnSignal_data();
    void endsOnSignal();

private:
    // One service of one unit for the tests that only ask it things.
    DaemonProcess &sharedDaemon();
    std::unique_ptr<SimProcess> m_sharedUnit;
    std::unique_ptr<QTemporaryDir> m_sharedDir;
    std::unique_ptr<DaemonProcess> m_sharedDaemon;
};

DaemonProcess &TestKlv640d::sharedDaemon()
{
    if (!m_sharedDaemon) {
        m_sharedUnit = std::make_unique<SimProcess>(QHostAddress(QStringLiteral("127.0.0.10")));
        [&] { QVERIFY(m_sharedUnit->start({"--pause", "0", "--levels", "0,0,0,0,0,0"})); }();
        m_sharedDir = std::make_unique<QTemporaryDir>();
        m_sharedDaemon = std::make_unique<DaemonProcess>();
        [&] {
            QVERIFY2(m_sharedDaemon->start({"--show", writeShow(*m_sharedDir, m_sharedUnit->address(), QHostAddress("127.0.0.8")),
                                            "--listen", "127.0.0.245"}),
                     m_sharedDaemon->log().constData());
            QTRY_COMPARE_WITH_TIMEOUT(unitValue(*m_sharedDaemon, "klv640_unit_up", "Stage_left"), std::optional(1.0), 5000);
        }();
    }
    return *m_sharedDaemon;
}

void TestKlv640d::helpAndVersion()
{
    const FinishedProcess help = runToEnd(DaemonProcess::program(), {QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    for (const char *option : {"--http-port", "--listen", "--osc-allow", "--token-file", "--http-host", "--poll", "--show",
                               "--unit-ports", "--mqtt", "--mqtt-password-file", "--mqtt-commands", "--mcu", "--midi-api"})
        QVERIFY2(help.standardOutput.contains(option), option);
    const FinishedProcess version = runToEnd(DaemonProcess::program(), {QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.standardOutput, QByteArray("klv640d ") + ProgramVersion + '\n');
}

void TestKlv640d::wrongCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("said");
    const QString unit = QStringLiteral("--host=127.0.0.4");
    QTest::newRow("unknown option") << QStringList{unit, "--colour"} << QByteArray("unknown option: --colour");
    QTest::newRow("stray argument") << QStringList{unit, "now"} << QByteArray("unexpected argument: now");
    QTest::newRow("no units") << QStringList{} << QByteArray("no units");
    QTest::newRow("HTTP port 0") << QStringList{unit, "--http-port", "0"} << QByteArray("--http-port wants a port");
    QTest::newRow("HTTP port too high") << QStringList{unit, "--http-port", "65536"} << QByteArray("--http-port wants a port");
    QTest::newRow("listen on no address") << QStringList{unit, "--listen", "here"} << QByteArray("--listen wants an address");
    QTest::newRow("an HTTP host with a port") << QStringList{unit, "--http-host", "show.example:8640"}
                                              << QByteArray("--http-host wants a host name or an address without a port");
    // OSC has no authentication: opened beyond this machine only to the senders named.
    QTest::newRow("beyond loopback without --osc-allow")
        << QStringList{unit, "--listen", "0.0.0.0"} << QByteArray("name the senders it may take with --osc-allow");
    QTest::newRow("--osc-allow, too many bits") << QStringList{unit, "--listen", "0.0.0.0", "--osc-allow", "10.0.0.0/33"}
                                              << QByteArray("--osc-allow wants ADDRESS/BITS");
    QTest::newRow("unit ports at 0") << QStringList{unit, "--unit-ports", "0"} << QByteArray("--unit-ports wants a port");
    // MQTT: a broker's URL, its settings only beside it, and no secret in the URL.
    QTest::newRow("MQTT setting without a broker") << QStringList{unit, "--mqtt-commands"}
                                                   << QByteArray("--mqtt-commands goes with --mqtt URL");
    QTest::newRow("MQTT, not a URL") << QStringList{unit, "--mqtt", "broker"} << QByteArray("--mqtt broker: not mqtt://");
    QTest::newRow("MQTT, HTTP") << QStringList{unit, "--mqtt", "http://127.0.0.1"} << QByteArray("not mqtt://");
    QTest::newRow("MQTT password in the URL") << QStringList{unit, "--mqtt", "mqtt://me:secret@127.0.0.1"}
                                              << QByteArray("credentials do not go in the URL");
    QTest::newRow("MQTT port too high") << QStringList{unit, "--mqtt", "mqtt://127.0.0.1:70000"} << QByteArray("--mqtt");
    QTest::newRow("MQTT CA without TLS") << QStringList{unit, "--mqtt", "mqtt://127.0.0.1", "--mqtt-ca", "ca.pem"}
                                         << QByteArray("--mqtt-ca goes with an mqtts:// broker");
    QTest::newRow("MQTT password without user") << QStringList{unit, "--mqtt", "mqtt://127.0.0.1", "--mqtt-password-file", "p"}
                                                << QByteArray("--mqtt-password-file goes with --mqtt-user");
    QTest::newRow("MQTT base with a wildcard") << QStringList{unit, "--mqtt", "mqtt://127.0.0.1", "--mqtt-base", "klv640/#"}
                                               << QByteArray("--mqtt-base wants a topic");
    QTest::newRow("MQTT base ending in /") << QStringList{unit, "--mqtt", "mqtt://127.0.0.1", "--mqtt-base", "klv640/"}
                                           << QByteArray("--mqtt-base wants a topic");
    QTest::newRow("MQTT keepalive too short") << QStringList{unit, "--mqtt", "mqtt://127.0.0.1", "--mqtt-keepalive", "4"}
                                              << QByteArray("--mqtt-keepalive wants seconds from 5 to 3600");
    // A fader surface: a pattern that names something, on a MIDI system this program speaks.
    QTest::newRow("surface, no pattern") << QStringList{unit, "--mcu", ""} << QByteArray("--mcu wants a part of the surface");
    QTest::newRow("surface, blank pattern") << QStringList{unit, "--mcu", "  "} << QByteArray("--mcu wants a part of the surface");
    QTest::newRow("surface, pattern too long") << QStringList{unit, "--mcu", QString(257, u'x')}
                                               << QByteArray("--mcu wants at most 256 bytes");
    QTest::newRow("MIDI system unknown") << QStringList{unit, "--mcu", "x-touch", "--midi-api", "oss"}
                                         << QByteArray("--midi-api wants alsa or jack, not oss");
}

void TestKlv640d::wrongCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, said);
    const FinishedProcess run = runToEnd(DaemonProcess::program(), arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.standardError.contains(said), run.standardError.constData());
    QVERIFY(run.standardOutput.isEmpty());
}

void TestKlv640d::tokenFileRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QFile::Permissions>("permissions");
    QTest::addColumn<QByteArray>("said");
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const QByteArray theirs = "group or others may read or write it";
    QTest::newRow("group may read") << "token" << (owner | QFile::ReadGroup) << theirs;
    QTest::newRow("others may read") << "token" << (owner | QFile::ReadOther) << theirs;
    QTest::newRow("others may write") << "token" << (owner | QFile::WriteOther) << theirs;
    QTest::newRow("missing") << "elsewhere" << owner << QByteArray("no such file");
    QTest::newRow("a folder") << "." << owner << QByteArray("not a plain file");
}

// Refused before any port is opened or unit reached, exit 2, the reason logged, the token not.
void TestKlv640d::tokenFileRefused()
{
    QFETCH(QString, file);
    QFETCH(QFile::Permissions, permissions);
    QFETCH(QByteArray, said);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("token")), Token + '\n', permissions);
    QTcpServer unit;
    QVERIFY(unit.listen(QHostAddress(QStringLiteral("127.0.0.4")), 10001));
    const FinishedProcess run = runToEnd(DaemonProcess::program(),
                                         {QStringLiteral("--host=127.0.0.4"), QStringLiteral("--listen"),
                                          QStringLiteral("127.0.0.245"), QStringLiteral("--token-file"),
                                          dir.filePath(file)});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.standardError.contains(said), run.standardError.constData());
    QVERIFY(run.standardError.contains("--token-file"));
    QVERIFY(!run.standardError.contains(Token));
    QVERIFY(!run.standardError.contains("HTTP on"));
    QVERIFY(!unit.hasPendingConnections());
}

void TestKlv640d::portTaken()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress(QStringLiteral("127.0.0.246")), 8640));
    const FinishedProcess run = runToEnd(DaemonProcess::program(), {QStringLiteral("--host=127.0.0.4"), QStringLiteral("--listen"),
                                                                    QStringLiteral("127.0.0.246")});
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.standardError.contains("cannot listen for HTTP on 127.0.0.246 port 8640"), run.standardError.constData());
}

// No show file yet, as on a fresh install: the service runs an empty show and writes nothing;
// klv640ctl's first scene creates the file, whose units the service keeps from its next start.
void TestKlv640d::startsWithAnEmptyShow()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("show.json"));
    const QStringList arguments{QStringLiteral("--show"), path, QStringLiteral("--listen"), QStringLiteral("127.0.0.234")};
    SimProcess stage(QHostAddress(QStringLiteral("127.0.0.12")));
    QVERIFY(stage.start({"--pause", "0"}));
    {
        DaemonProcess daemon;
        QVERIFY2(daemon.start(arguments), daemon.log().constData());
        QVERIFY2(daemon.waitForLog(("started with an empty show at " + path).toUtf8()), daemon.log().constData());
        const HttpExchange units = httpRequest("GET", daemon.url(QStringLiteral("/api/units")));
        QCOMPARE(units.status, 200);
        QCOMPARE(QJsonDocument::fromJson(units.body).array(), QJsonArray());
        QVERIFY(!QFile::exists(path));

        const FinishedProcess stored =
            runToEnd(QStringLiteral(KLV_CTL_PROGRAM), {QStringLiteral("scene"), QStringLiteral("store"), QStringLiteral("Evening"),
                                                       QStringLiteral("--show"), path, QStringLiteral("-H"),
                                                       stage.address().toString()});
        QVERIFY2(stored.exitCode == 0, stored.standardError.constData());
        QVERIFY(QFile::exists(path));
        QCOMPARE(daemon.stop(), 0);
    }
    DaemonProcess daemon;
    QVERIFY2(daemon.start(arguments), daemon.log().constData());
    QVERIFY2(daemon.waitForLog("started with 1 unit"), daemon.log().constData());
    QVERIFY(!daemon.log().contains("empty show"));
    QTRY_COMPARE_WITH_TIMEOUT(unitValue(daemon, "klv640_unit_up", "127.0.0.12_10001"), std::optional(1.0), 5000);
}

void TestKlv640d::unitsRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contents"); // written to `file` unless empty
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("said");
    const QStringList show{QStringLiteral("--show"), QStringLiteral("show.json")};
    QTest::newRow("show not JSON") << "show.json" << QByteArray("{\"format\": \"klv640-show\",\n \"version\": 1,,}") << show
                                   << QByteArray(": not valid JSON");
    QTest::newRow("show not valid") << "show.json" << QByteArray(R"({"format": "klv640-show", "version": 2})") << show
                                    << QByteArray("version: expected version 1");
    QTest::newRow("show a folder") << "show.json/inside" << QByteArray("x") << show << QByteArray("not a plain file");
    QTest::newRow("show in no folder") << "show.json" << QByteArray()
                                       << QStringList{QStringLiteral("--show"), QStringLiteral("none/show.json")}
                                       << QByteArray("no folder");
    QTest::newRow("hosts file missing") << "show.json" << QByteArray()
                                        << QStringList{QStringLiteral("--hosts"), QStringLiteral("room.hosts")}
                                        << QByteArray("room.hosts");
}

// A show file (or hosts file) the service cannot take: exit 4, which systemd does not restart,
// before any port is opened; the file is left as it was.
void TestKlv640d::unitsRefused()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, said);
    QTemporaryDir dir;
    if (!contents.isEmpty()) {
        QVERIFY(QDir(dir.path()).mkpath(QFileInfo(dir.filePath(file)).path()));
        writeFile(dir.filePath(file), contents, QFile::ReadOwner | QFile::WriteOwner);
    }
    QProcess run;
    run.setWorkingDirectory(dir.path());
    run.start(DaemonProcess::program(), arguments + QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.235")});
    QVERIFY(run.waitForFinished(10000));
    const QByteArray log = run.readAllStandardError();
    QCOMPARE(run.exitCode(), 4);
    QVERIFY2(log.contains(said), log.constData());
    QVERIFY(!log.contains("HTTP on"));
    if (!contents.isEmpty()) {
        QFile kept(dir.filePath(file));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), contents);
    }
}

void TestKlv640d::metricsOfARoom()
{
    SimProcess stage(QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(stage.start({"--pause", "0", "--levels", "1,2,3,4,5,52", "--ack-delay", "20"}));
    QTemporaryDir dir;
    DaemonProcess daemon;
    QVERIFY2(daemon.start(QStringList{"--show", writeShow(dir, stage.address(), QHostAddress("127.0.0.3")),
                                      "--listen", "127.0.0.241"} + quickPoll()),
             daemon.log().constData());
    QCOMPARE(daemon.url(), QUrl(QStringLiteral("http://127.0.0.241:8640/")));
    QTRY_COMPARE_WITH_TIMEOUT(unitValue(daemon, "klv640_unit_up", "Stage_left"), std::optional(1.0), 5000);

    const HttpExchange got = httpRequest("GET", daemon.url(QStringLiteral("/metrics")));
    QCOMPARE(got.status, 200);
    QCOMPARE(got.contentType, QByteArray("text/plain; version=0.0.4; charset=utf-8"));
    Exposition metrics = Exposition::parse(got.body);
    QVERIFY2(metrics.error.isEmpty(), qPrintable(metrics.error));
    const QMap<QString, QString> stageLabel{{"unit", "Stage_left"}};
    const QMap<QString, QString> deskLabel{{"unit", "Desk"}};
    QCOMPARE(metrics.value("klv640_unit_up", deskLabel), std::optional(0.0));
    QCOMPARE(metrics.value("klv640_mode_remote", stageLabel), std::optional(1.0));
    QCOMPARE(metrics.value("klv640_mode_remote", deskLabel), std::nullopt);
    for (int channel = 1; channel <= 6; ++channel) {
        QCOMPARE(metrics.value("klv640_level_position", {{"unit", "Stage_left"}, {"channel", QString::number(channel)}}),
                 std::optional(channel == 6 ? 52.0 : channel));
    }
    QCOMPARE(metrics.named("klv640_level_position").size(), 6);
    for (const auto &labels : {stageLabel, deskLabel}) {
        QCOMPARE(metrics.value("klv640_commands_total", labels), std::optional(0.0));
        QCOMPARE(metrics.value("klv640_reconnects_total", labels), std::optional(0.0));
        QCOMPARE(metrics.value("klv640_command_seconds_count", labels), std::optional(0.0));
    }
    QCOMPARE(metrics.value("klv640_osc_packets_total", {{"result", "ok"}}), std::optional(0.0));

    // A level set through the service: a command counted, and its acknowledgement 20 ms later
    // in the histogram.
    const HttpExchange set = httpRequest("POST", daemon.url("/api/units/Stage_left/level/2"), R"({"position": 40})");
    QCOMPARE(set.status, 200);
    QVERIFY(stage.waitForLog("received \"m2=40\\r\\n\""));
    QTRY_COMPARE_WITH_TIMEOUT(unitValue(daemon, "klv640_command_seconds_count", "Stage_left"), std::optional(1.0), 5000);
    metrics = scrape(daemon);
    QVERIFY2(metrics.error.isEmpty(), qPrintable(metrics.error));
    QCOMPARE(metrics.value("klv640_commands_total", stageLabel), std::optional(1.0));
    QCOMPARE(metrics.value("klv640_level_position", {{"unit", "Stage_left"}, {"channel", "2"}}), std::optional(40.0));
    QCOMPARE(metrics.value("klv640_command_seconds_bucket", {{"unit", "Stage_left"}, {"le", "0.01"}}), std::optional(0.0));
    QCOMPARE(metrics.value("klv640_command_seconds_bucket", {{"unit", "Stage_left"}, {"le", "5"}}), std::optional(1.0));
    QCOMPARE(metrics.value("klv640_command_seconds_bucket", {{"unit", "Stage_left"}, {"le", "+Inf"}}), std::optional(1.0));
    const double took = *metrics.value("klv640_command_seconds_sum", stageLabel);
    QVERIFY2(took >= 0.02 && took < 5, qPrintable(QString::number(took)));

#ifdef KLV_PROMTOOL
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QStringLiteral(KLV_PROMTOOL), {QStringLiteral("check"), QStringLiteral("metrics")});
    QVERIFY(promtool.waitForStarted());
    promtool.write(httpRequest("GET", daemon.url(QStringLiteral("/metrics"))).body);
    promtool.closeWriteChannel();
    QVERIFY(promtool.waitForFinished(30000));
    const QByteArray said = promtool.readAll();
    QVERIFY2(promtool.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
#endif
    QCOMPARE(daemon.stop(), 0);
}

void TestKlv640d::unitsAsJson()
{
    SimProcess stage(QHostAddress(QStringLiteral("127.0.0.5")));
    QVERIFY(stage.start({"--pause", "0", "--levels", "0,10,20,30,40,52", "--mode", "local"}));
    QTemporaryDir dir;
    DaemonProcess daemon;
    QVERIFY2(daemon.start(QStringList{"--show", writeShow(dir, stage.address(), QHostAddress("127.0.0.6")),
                                      "--listen", "127.0.0.242"} + quickPoll()),
             daemon.log().constData());
    QTRY_COMPARE_WITH_TIMEOUT(unitValue(daemon, "klv640_unit_up", "Stage_left"), std::optional(1.0), 5000);

    const HttpExchange got = httpRequest("GET", daemon.url(QStringLiteral("/api/units")));
    QCOMPARE(got.status, 200);
    QCOMPARE(got.contentType, QByteArray("application/json"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(got.body, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonArray units = document.array();
    QCOMPARE(units.size(), 2);

    const QJsonObject stageUnit = units[0].toObject();
    QCOMPARE(stageUnit["name"].toString(), QStringLiteral("Stage left"));
    QCOMPARE(stageUnit["addressName"].toString(), QStringLiteral("Stage_left"));
    QCOMPARE(stageUnit["host"].toString(), stage.address().toString());
    QCOMPARE(stageUnit["port"].toInt(), 10001);
    QCOMPARE(stageUnit["up"].toBool(), true);
    QCOMPARE(stageUnit["mode"].toString(), QStringLiteral("local"));
    const QJsonArray levels = stageUnit["levels"].toArray();
    QCOMPARE(levels.size(), 6);
    const QList<std::pair<int, QString>> expected{{0, "12 dB"}, {10, "2 dB"}, {20, "-8 dB"}, {30, "-18 dB"}, {40, "-28 dB"}, {52, "Off"}};
    for (int index = 0; index < 6; ++index) {
        const QJsonObject level = levels[index].toObject();
        QCOMPARE(level["channel"].toInt(), index + 1);
        QCOMPARE(level["position"].toInt(-1), expected[index].first);
        QCOMPARE(level["db"].toString(), expected[index].second);
    }
    // Written as klv640ctl writes a unit: the channel's name and the level as the window writes it.
    QCOMPARE(levels[2].toObject(), (QJsonObject{{"channel", 3}, {"name", "Input3"}, {"position", 20}, {"level", "-8"}, {"db", "-8 dB"}}));
    QCOMPARE(stageUnit["commands"].toDouble(-1), 0.0);
    QCOMPARE(stageUnit["reconnects"].toDouble(-1), 0.0);

    // A unit not up: no mode and no levels, as none would be its own.
    const QJsonObject desk = units[1].toObject();
    QCOMPARE(desk["name"].toString(), QStringLiteral("Desk"));
    QCOMPARE(desk["up"].toBool(), false);
    QVERIFY(desk["mode"].isNull());
    QCOMPARE(desk["levels"].toArray().size(), 6);
    for (const QJsonValue &level : desk["levels"].toArray())
        QVERIFY(level["position"].isNull() && level["db"].isNull());

    // The unit shows Local: a level asked for is refused, with why.
    const HttpExchange refused = httpRequest("POST", daemon.url("/api/units/Stage_left/level/1"), R"({"position": 5})");
    QCOMPARE(refused.status, 409);
    QVERIFY2(refused.body.contains("shows Local"), refused.body.constData());
    QCOMPARE(httpRequest("GET", daemon.url(QStringLiteral("/api/nothing"))).status, 404);
    QCOMPARE(daemon.stop(), 0);
}

void TestKlv640d::levelRequestRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("said");
    const QString first = QStringLiteral("/api/units/Stage_left/level/1");
    const QByteArray wantsPosition = "P a fader position from 0 to 52";
    QTest::newRow("no body") << first << QByteArray() << 400 << wantsPosition;
    QTest::newRow("not JSON") << first << QByteArray("26") << 400 << wantsPosition;
    QTest::newRow("no position") << first << QByteArray(R"({"level": 26})") << 400 << wantsPosition;
    QTest::newRow("position as text") << first << QByteArray(R"({"position": "26"})") << 400 << wantsPosition;
    QTest::newRow("a fraction") << first << QByteArray(R"({"position": 26.5})") << 400 << wantsPosition;
    QTest::newRow("below the top") << first << QByteArray(R"({"position": -1})") << 400 << wantsPosition;
    QTest::newRow("below Off") << first << QByteArray(R"({"position": 53})") << 400 << wantsPosition;
    QTest::newRow("beyond any int") << first << QByteArray(R"({"position": 1e300})") << 400 << wantsPosition;
    const QByteArray body = R"({"position": 26})";
    QTest::newRow("a unit by its show name") << "/api/units/Stage%20left/level/1" << body << 404 << QByteArray("no unit named");
    QTest::newRow("unknown unit") << "/api/units/Nowhere/level/1" << body << 404 << QByteArray("no unit named Nowhere");
    QTest::newRow("channel 0") << "/api/units/Stage_left/level/0" << body << 404 << QByteArray("the channel is 1 to 6");
    QTest::newRow("channel 7") << "/api/units/Stage_left/level/7" << body << 404 << QByteArray("the channel is 1 to 6");
    QTest::newRow("channel by name") << "/api/units/Stage_left/level/output" << body << 404 << QByteArray("the channel is 1 to 6");
    QTest::newRow("the metrics") << "/metrics" << body << 405 << QByteArray("POST is not taken here");
}

// Nothing is sent for a request that cannot be taken, and it says why.
void TestKlv640d::levelRequestRefused()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, said);
    DaemonProcess &daemon = sharedDaemon();
    const HttpExchange reply = httpRequest("POST", daemon.url(path), body);
    QCOMPARE(reply.status, status);
    QVERIFY2(reply.body.contains(said), reply.body.constData());
    QCOMPARE(unitValue(daemon, "klv640_commands_total", "Stage_left"), std::optional(0.0));
}

void TestKlv640d::unitDownWithinOnePollAndBack_data()
{
    QTest::addColumn<bool>("frozen");
    // The unit's program ends: its connection closes at once.
    QTest::newRow("ended") << false;
    // The unit stops answering with its connection open: the poll's dump goes unanswered.
    QTest::newRow("frozen") << true;
}

void TestKlv640d::unitDownWithinOnePollAndBack()
{
    QFETCH(bool, frozen);
    SimProcess stage(QHostAddress(QStringLiteral("127.0.0.7")));
    QVERIFY(stage.start({"--pause", "0"}));
    QTemporaryDir dir;
    DaemonProcess daemon;
    QVERIFY2(daemon.start(QStringList{"--show", writeShow(dir, stage.address(), QHostAddress("127.0.0.8")),
                                      "--listen", "127.0.0.243"} + quickPoll()),
             daemon.log().constData());
    QTRY_COMPARE_WITH_TIMEOUT(unitValue(daemon, "klv640_unit_up", "Stage_left"), std::optional(1.0), 5000);

    // Down within one poll (0.5 s, and the 0.3 s timeout of its dump when frozen), with slack
    // for a busy machine.
    if (frozen)
        QCOMPARE(::kill(static_cast<pid_t>(stage.process().processId()), SIGSTOP), 0);
    else
        QCOMPARE(stage.stop(SIGTERM), 0);
    QTRY_COMPARE_WITH_TIMEOUT(unitValue(daemon, "klv640_unit_up", "Stage_left"), std::optional(0.0), 1500);
    QVERIFY(scrape(daemon).named("klv640_level_position").isEmpty());

    // Back: up again, one reconnect counted.
    if (frozen)
        QCOMPARE(::kill(static_cast<pid_t>(stage.process().processId()), SIGCONT), 0);
    else
        QVERIFY(stage.start({"--pause", "0"}));
    QTRY_COMPARE_WITH_TIMEOUT(unitValue(daemon, "klv640_unit_up", "Stage_left"), std::optional(1.0), 10000);
    QCOMPARE(unitValue(daemon, "klv640_reconnects_total", "Stage_left"), std::optional(1.0));
    QCOMPARE(scrape(daemon).named("klv640_level_position").size(), 6);
    QCOMPARE(daemon.stop(), 0);
}

void TestKlv640d::changesAndTheToken_data()
{
    QTest::addColumn<bool>("beyondLoopback");
    QTest::addColumn<bool>("tokenFile");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("status");
    const QString level = QStringLiteral("/api/units/Stage_left/level/1");
    const QByteArray right = "Bearer " + Token;
    const QByteArray wrong = "Bearer " + Token.chopped(1) + 'X';
    // Listening on every address (0.0.0.0), reached here through loopback.
    QTest::newRow("beyond, no token file") << true << false << level << QByteArray() << 403;
    QTest::newRow("beyond, no token file, a token sent") << true << false << level << right << 403;
    QTest::newRow("beyond, token file, none sent") << true << true << level << QByteArray() << 401;
    QTest::newRow("beyond, token file, a wrong one") << true << true << level << wrong << 401;
    QTest::newRow("beyond, token file, the token") << true << true << level << right << 200;
    QTest::newRow("beyond, unknown path, none sent") << true << true << QStringLiteral("/api/nowhere") << QByteArray() << 401;
    QTest::newRow("beyond, unknown path, the token") << true << true << QStringLiteral("/api/nowhere") << right << 404;
    QTest::newRow("loopback, no token file") << false << false << level << QByteArray() << 200;
    QTest::newRow("loopback, token file, none sent") << false << true << level << QByteArray() << 401;
    QTest::newRow("loopback, token file, the token") << false << true << level << right << 200;
}

void TestKlv640d::changesAndTheToken()
{
    QFETCH(bool, beyondLoopback);
    QFETCH(bool, tokenFile);
    QFETCH(QString, path);
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);
    SimProcess stage(QHostAddress(QStringLiteral("127.0.0.9")));
    QVERIFY(stage.start({"--pause", "0", "--levels", "0,0,0,0,0,0"}));
    QTemporaryDir dir;
    QStringList arguments{"--show", writeShow(dir, stage.address(), QHostAddress("127.0.0.8"))};
    if (tokenFile) {
        writeFile(dir.filePath("token"), Token + '\n', QFile::ReadOwner | QFile::WriteOwner);
        arguments << "--token-file" << dir.filePath("token");
    }
    DaemonProcess daemon;
    if (beyondLoopback) {
        // Free ports on every address, the OSC one too, so that nothing else here is in the way;
        // one taken by another program meanwhile (a port found free is not held) means two others.
        bool started = false;
        for (int attempt = 0; attempt < 10 && !started; ++attempt) {
            const auto [http, osc] = freePorts();
            started = daemon.start(arguments + QStringList{"--listen", "0.0.0.0", "--osc-allow", "127.0.0.0/8",
                                                           "--http-port", QString::number(http), "--osc-port",
                                                           QString::number(osc)});
            if (!started && !daemon.log().contains("in use"))
                break;
        }
        QVERIFY2(started, daemon.log().constData());
    } else {
        QVERIFY2(daemon.start(arguments + QStringList{"--listen", "127.0.0.244"}), daemon.log().constData());
    }
    const QUrl base = beyondLoopback ? QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(daemon.url().port()))
                                     : daemon.url();
    const auto unitUp = [&] {
        return Exposition::parse(httpRequest("GET", base.resolved(QUrl("/metrics"))).body)
            .value("klv640_unit_up", {{"unit", "Stage_left"}});
    };
    QTRY_COMPARE_WITH_TIMEOUT(unitUp(), std::optional(1.0), 5000);

    HttpHeaders headers;
    if (!authorization.isEmpty())
        headers.append({"Authorization", authorization});
    const HttpExchange reply = httpRequest("POST", base.resolved(QUrl(path)), R"({"position": 33})", headers);
    QCOMPARE(reply.status, status);
    const double commands = reply.status == 200 && path.contains("level") ? 1 : 0;
    QTRY_COMPARE_WITH_TIMEOUT(Exposition::parse(httpRequest("GET", base.resolved(QUrl("/metrics"))).body)
                                  .value("klv640_commands_total", {{"unit", "Stage_left"}}),
                              std::optional(commands), 3000);
    if (commands > 0)
        QVERIFY(stage.waitForLog("received \"m1=33\\r\\n\""));
    else
        QVERIFY(!stage.log().contains("received \"m1="));
    // Reading needs no token, wherever it listens.
    QCOMPARE(httpRequest("GET", base.resolved(QUrl("/api/units"))).status, 200);
    QCOMPARE(daemon.stop(), 0);
    QVERIFY(!daemon.log().contains(Token));
}

void TestKlv640d::endsOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    // As a supervisor may: as soon as it has said where it listens, before its unit is reached.
    QTest::newRow("SIGTERM at its first line") << int(SIGTERM) << true;
}

// With a unit connected and a client's connection open: exit 0 within 2 s.
void TestKlv640d::endsOnSignal()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, atOnce);
    SimProcess stage(QHostAddress(QStringLiteral("127.0.0.6")));
    QVERIFY(stage.start({"--pause", "0"}));
    DaemonProcess daemon;
    QVERIFY2(daemon.start({"-H", stage.address().toString(), "--listen", "127.0.0.247"}), daemon.log().constData());
    QTcpSocket client;
    if (!atOnce) {
        QVERIFY(stage.waitForLog("received \"dump"));
        client.connectToHost(daemon.url().host(), static_cast<quint16>(daemon.url().port()));
        QVERIFY(client.waitForConnected(5000));
    }
    QCOMPARE(daemon.stop(signalNumber, 2000), 0);
    QVERIFY(daemon.log().endsWith("klv640d: stopped\n"));
}

QTEST_GUILESS_MAIN(TestKlv640d)
#include "tst_klv640d.moc"
