// klv640d with a Mackie Control surface and a plain MIDI controller, all of it real but the
// surface and the controller: a JACK server of the test's own on its dummy backend, klv640d as a
// process on JACK between klv640-sim processes, and both played by this test through JACK MIDI
// ports of its own (RtMidi's virtual ports), reading back what the service sends the surface.
#include "link/protocol/levelscale.h"
#include "midi/format/bankview.h"
#include "midi/format/channelmessage.h"
#include "midi/format/faderlaw.h"
#include "midi/format/mackie.h"
#include "osc/format/messageencoder.h"
#include "osc/format/packetdecoder.h"
#include "tests/daemon/daemonprocess.h"
#include "tests/daemon/httpexchange.h"
#include "tests/sim/simprocess.h"

#include <RtMidi.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>

namespace {

namespace mackie = midi::mackie;

// The JACK server of the project's tests; every process that takes part names it.
const QByteArray JackServer = "klv640-tests";
const QString SurfaceName = QStringLiteral("klv640-surface");
const QString ControllerName = QStringLiteral("klv640-controller");
const QString StageLeft = QStringLiteral("Stage left");
const QString StageRight = QStringLiteral("Stage right");

// Clients of a JACK server that went cannot be closed (libjack would unregister their ports on
// the server that is no more): kept to the end of the test.
void keepForever(std::unique_ptr<class Surface> peer)
{
    static auto *kept = new std::vector<std::unique_ptr<Surface>>;
    kept->push_back(std::move(peer));
}

bool jackAnswers()
{
    QProcess lsp;
    lsp.start(QStringLiteral("jack_lsp"), {});
    return lsp.waitForFinished(5000) && lsp.exitStatus() == QProcess::NormalExit && lsp.exitCode() == 0;
}

bool oscsend(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("oscsend"), arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// An OSC peer of the test on UDP, for the requests whose answer goes back to their sender.
class OscPeer
{
public:
    explicit OscPeer(const QHostAddress &address) { m_socket.bind(address, 0); }

    void send(const QHostAddress &to, quint16 port, const std::string &address, const std::vector<osc::Value> &values)
    {
        const std::string packet = osc::encodeMessage(address, values);
        m_socket.writeDatagram(packet.data(), qint64(packet.size()), to, port);
    }
    // The next message back as "address arguments...", or empty when none came.
    QString reply(int timeoutMs = 5000)
    {
        if (!QTest::qWaitFor([&] { return m_socket.hasPendingDatagrams(); }, timeoutMs))
            return {};
        const QByteArray data = m_socket.receiveDatagram().data();
        const osc::DecodedPacket decoded = osc::decodePacket(std::string_view(data.constData(), std::size_t(data.size())));
        if (!decoded.ok() || decoded.messages.empty())
            return QStringLiteral("undecodable");
        QString text = QString::fromStdString(decoded.messages.front().address);
        for (const osc::Argument &argument : decoded.messages.front().arguments) {
            if (const auto *string = std::get_if<std::string>(&argument))
                text += u' ' + QString::fromStdString(*string);
            else if (const auto *whole = std::get_if<std::int32_t>(&argument))
                text += u' ' + QString::number(*whole);
        }
        return text;
    }

private:
    QUdpSocket m_socket;
};

// A surface or a controller: a MIDI output and input on JACK that the service finds by their
// names, and everything it was sent, in order.
class Surface
{
public:
    explicit Surface(const QString &name = SurfaceName)
        : m_out(RtMidi::UNIX_JACK, name.toStdString())
        , m_in(RtMidi::UNIX_JACK, name.toStdString())
    {
        // The display comes as SysEx.
        m_in.ignoreTypes(false, true, true);
        m_in.setCallback(
            [](double, std::vector<unsigned char> *message, void *self) {
                auto *surface = static_cast<Surface *>(self);
                const QMutexLocker lock(&surface->m_mutex);
                surface->m_received.emplace_back(message->begin(), message->end());
            },
            this);
        m_out.openVirtualPort("to service");
        m_in.openVirtualPort("from service");
    }
    ~Surface() { m_in.cancelCallback(); }

    void send(const midi::Bytes &message) { m_out.sendMessage(message.data(), message.size()); }
    void press(int note)
    {
        send(mackie::ledBytes(note, true));
        send(mackie::ledBytes(note, false));
    }
    void touch(int strip, bool touched) { send(mackie::ledBytes(mackie::note::FirstTouch + strip - 1, touched)); }
    // A hand on the fader: touch, move, release.
    void moveFader(int strip, int travel)
    {
        touch(strip, true);
        send(mackie::motorBytes(strip, travel));
        touch(strip, false);
    }

    std::vector<midi::Bytes> received()
    {
        const QMutexLocker lock(&m_mutex);
        return m_received;
    }
    std::size_t receivedCount()
    {
        const QMutexLocker lock(&m_mutex);
        return m_received.size();
    }

private:
    RtMidiOut m_out;
    RtMidiIn m_in;
    QMutex m_mutex;
    std::vector<midi::Bytes> m_received;
};

// What the surface shows after the messages from `from` on (the display starts blank).
struct Shown
{
    std::array<std::optional<int>, mackie::Strips + 1> motors; // the last travel by strip
    std::map<int, bool> leds;
    std::string lcd = std::string(mackie::LcdLines * mackie::LcdLineWidth, ' ');
    int motorMessages[mackie::Strips + 1] = {};

    std::string line(int index) const { return lcd.substr(static_cast<std::size_t>(index * mackie::LcdLineWidth), mackie::LcdLineWidth); }
};

Shown shownFrom(const std::vector<midi::Bytes> &messages, std::size_t from = 0)
{
    static const midi::Bytes lcdHeader = {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12};
    Shown shown;
    for (std::size_t index = from; index < messages.size(); ++index) {
        const midi::Bytes &message = messages[index];
        if (const std::optional<midi::ChannelMessage> channel = midi::channelMessage(message)) {
            if (channel->kind == midi::MessageKind::PitchBend && channel->channel < mackie::Strips) {
                shown.motors[static_cast<std::size_t>(channel->channel + 1)] = channel->value;
                ++shown.motorMessages[channel->channel + 1];
            } else if (channel->kind == midi::MessageKind::Note) {
                shown.leds[channel->number] = channel->value > 0;
            }
        } else if (message.size() > lcdHeader.size() + 2 && std::equal(lcdHeader.begin(), lcdHeader.end(), message.begin())
                   && message.back() == 0xF7) {
            const std::size_t offset = message[lcdHeader.size()];
            const std::size_t length = message.size() - lcdHeader.size() - 2;
            if (offset + length <= shown.lcd.size())
                shown.lcd.replace(offset, length,
                                  std::string(message.begin() + static_cast<long>(lcdHeader.size()) + 1, message.end() - 1));
        }
    }
    return shown;
}

// Two units, two scenes for the first and a cue list of them, and a controller: a fader for the
// second unit's Output, a button recalling a scene, another switching the second unit's mode.
QString writeShow(const QTemporaryDir &dir, const SimProcess &left, const SimProcess &right)
{
    const QString path = dir.filePath(QStringLiteral("room.show"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral(R"({"format": "klv640-show", "version": 1,
 "units": [{"name": "Stage left", "host": "%1"}, {"name": "Stage right", "host": "%2"}],
 "scenes": [{"name": "Low", "fade": 0, "units": {"Stage left": {"levels": [40, 41, 42, 43, 44, 45]}}},
            {"name": "High", "fade": 0, "units": {"Stage left": {"levels": [2, 3, 4, 5, 6, 7]}}}],
 "cues": ["Low", "High"],
 "midi": {"port": "klv640-controller", "controls": [
   {"midiChannel": 1, "cc": 7, "target": "level", "unit": "Stage right", "channel": 6},
   {"midiChannel": 1, "note": 60, "target": "recall", "scene": "High"},
   {"midiChannel": 1, "note": 61, "target": "mode", "unit": "Stage right"}]}})")
                   .arg(left.address().toString(), right.address().toString())
                   .toUtf8());
    return path;
}

} // namespace

class TestSurface : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void faderReachesTheUnit_data();
    void faderReachesTheUnit();
    void touchedMotorWaitsForTheRelease();
    void bankRightShowsTheNextUnit();
    void selectTogglesTheMode();
    void playAndRewindRecallCues();
    void portsGoAndComeBack();
    void jackServerGoesAndComesBack();
    void controllerPicksTheLevelUp();
    void controllerButtons();
    void surfaceLaterThanTheService();
    void faultyMidiSectionRefused_data();
    void faultyMidiSectionRefused();
    void learnBindsTheNextControl_data();
    void learnBindsTheNextControl();
    void learnRefused_data();
    void learnRefused();
    void laterLearnReplacesTheFirst();
    void learnWithoutMidiSectionRefused();
    void unitDownShowsDown();

private:
    bool startJack();
    // Waits until the surface shows the whole of the first unit's bank, from `from` on: both
    // display lines, every motor and every SELECT LED.
    bool showsWholeBank(std::size_t from = 0);
    // The unit as /api/units tells it: what the unit confirmed.
    QJsonObject unitState(const QString &name);
    std::optional<int> level(const QString &name, int channel);
    // Waits until the service handled everything the surface sent so far and everything it
    // sent is in: a move of strip 8, which has no channel under it, is answered with its motor.
    bool settled();
    // Waits until the surface shows this unit's bank.
    bool showsBank(const QString &unit);

    QProcess m_jack;
    QTemporaryDir m_dir;
    QString m_showPath;
    std::unique_ptr<SimProcess> m_left;
    std::unique_ptr<SimProcess> m_right;
    std::unique_ptr<DaemonProcess> m_service;
    std::unique_ptr<Surface> m_surface;
    std::unique_ptr<Surface> m_controller;
};

void TestSurface::initTestCase()
{
    qputenv("JACK_DEFAULT_SERVER", JackServer);
    // No process of the test starts a JACK server of its own by asking for one.
    qputenv("JACK_NO_START_SERVER", "1");
    QVERIFY2(!jackAnswers(), "a JACK server named klv640-tests is running already");
    m_jack.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_jack.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QVERIFY(startJack());

    m_surface = std::make_unique<Surface>();
    m_controller = std::make_unique<Surface>(ControllerName);
    QVERIFY(m_dir.isValid());
    m_left = std::make_unique<SimProcess>(QHostAddress(QStringLiteral("127.0.30.11")));
    m_right = std::make_unique<SimProcess>(QHostAddress(QStringLiteral("127.0.30.12")));
    QVERIFY(m_left->start({"--levels", "10,11,12,13,14,15"}));
    QVERIFY(m_right->start({"--levels", "20,21,22,23,24,25"}));
    const QString show = writeShow(m_dir, *m_left, *m_right);
    QVERIFY(!show.isEmpty());
    m_showPath = show;
    m_service = std::make_unique<DaemonProcess>();
    QVERIFY2(m_service->start({"--show", show, "--listen", "127.0.30.1", "--http-port", "18730", "--osc-port", "19730",
                               "--poll", "0.5", "--timeout", "1000", "--mcu", SurfaceName, "--midi-api", "jack"}),
             m_service->log().constData());
    QVERIFY2(m_service->waitForLog("MIDI: attached to " + SurfaceName.toUtf8(), 10000), m_service->log().constData());
    QVERIFY2(m_service->waitForLog("MIDI: attached to " + ControllerName.toUtf8(), 10000), m_service->log().constData());
    QVERIFY(QTest::qWaitFor([this] { return unitState(StageLeft)["up"].toBool() && unitState(StageRight)["up"].toBool(); },
                            10000));
}

void TestSurface::cleanupTestCase()
{
    m_surface.reset();
    m_controller.reset();
    if (m_service)
        QCOMPARE(m_service->stop(), 0);
    if (m_jack.state() != QProcess::NotRunning) {
        m_jack.terminate();
        QVERIFY(m_jack.waitForFinished(10000));
    }
}

void TestSurface::init()
{
    // Every case begins on the first unit's bank, in Remote.
    m_surface->press(mackie::note::BankLeft);
    QVERIFY(showsBank(StageLeft));
    if (unitState(StageLeft)["mode"].toString() != QStringLiteral("remote")) {
        QVERIFY(oscsend({"osc.udp://127.0.30.1:19730", "/klv640/1/mode", "s", "remote"}));
        QVERIFY(QTest::qWaitFor([this] { return unitState(StageLeft)["mode"].toString() == QStringLiteral("remote"); }, 5000));
    }
}

bool TestSurface::startJack()
{
    m_jack.start(QStringLiteral("jackd"), {"--no-realtime", "-n", QString::fromLatin1(JackServer), "-d", "dummy"});
    return m_jack.waitForStarted(5000) && QTest::qWaitFor([] { return jackAnswers(); }, 10000);
}

bool TestSurface::showsWholeBank(std::size_t from)
{
    const std::optional<int> first = level(StageLeft, 1);
    if (!first)
        return false;
    return QTest::qWaitFor(
        [&] {
            const Shown shown = shownFrom(m_surface->received(), from);
            bool all = shown.leds.size() == std::size_t(mackie::Strips);
            for (int strip = 1; strip <= mackie::Strips; ++strip)
                all = all && shown.motors[static_cast<std::size_t>(strip)].has_value();
            return all && shown.motors[1] == midi::travelOfPosition(*first)
                   && QString::fromStdString(shown.line(0)).contains(StageLeft)
                   && shown.line(1).substr(0, mackie::LcdStripWidth)
                          == mackie::lcdText(protocol::spokenLevel(*first), mackie::LcdStripWidth);
        },
        5000);
}

QJsonObject TestSurface::unitState(const QString &name)
{
    const HttpExchange got = httpRequest("GET", m_service->url(QStringLiteral("/api/units")));
    for (const QJsonValue &unit : QJsonDocument::fromJson(got.body).array()) {
        if (unit["name"].toString() == name)
            return unit.toObject();
    }
    return {};
}

std::optional<int> TestSurface::level(const QString &name, int channel)
{
    const QJsonValue position = unitState(name)["levels"].toArray().at(channel - 1)["position"];
    return position.isDouble() ? std::optional<int>(position.toInt()) : std::nullopt;
}

bool TestSurface::settled()
{
    const std::size_t from = m_surface->receivedCount();
    m_surface->send(mackie::motorBytes(mackie::Strips, mackie::Strips));
    return QTest::qWaitFor([&] { return shownFrom(m_surface->received(), from).motors[mackie::Strips].has_value(); },
                           5000);
}

bool TestSurface::showsBank(const QString &unit)
{
    return QTest::qWaitFor(
        [&] { return QString::fromStdString(shownFrom(m_surface->received()).line(0)).contains(unit); }, 5000);
}

void TestSurface::faderReachesTheUnit_data()
{
    QTest::addColumn<int>("travel");
    QTest::addColumn<int>("position");
    QTest::newRow("top: +12 dB") << midi::TravelTop << protocol::TopPosition;
    QTest::newRow("three quarters: 0 dB") << midi::TravelTop * 3 / 4 << 12;
    QTest::newRow("bottom: Off") << 0 << protocol::OffPosition;
}

void TestSurface::faderReachesTheUnit()
{
    QFETCH(int, travel);
    QFETCH(int, position);
    // From a level far from every row's.
    QVERIFY(oscsend({"osc.udp://127.0.30.1:19730", "/klv640/1/level/3", "i", "30"}));
    QVERIFY(QTest::qWaitFor([&] { return level(StageLeft, 3) == 30; }, 5000));
    m_surface->moveFader(3, travel);
    QVERIFY(QTest::qWaitFor(
        [&] {
            const std::optional<int> now = level(StageLeft, 3);
            return now && std::abs(*now - position) <= 1;
        },
        5000));
}

void TestSurface::touchedMotorWaitsForTheRelease()
{
    constexpr int First = 30;
    constexpr int Second = 8;
    m_surface->touch(1, true);
    QVERIFY(settled());
    const std::size_t from = m_surface->receivedCount();
    QVERIFY(oscsend({"osc.udp://127.0.30.1:19730", "/klv640/1/level/1", "i", QString::number(First)}));
    // The display follows the unit at once, under the hand too.
    const std::string spoken = mackie::lcdText(protocol::spokenLevel(First), mackie::LcdStripWidth);
    QVERIFY(QTest::qWaitFor([&] { return shownFrom(m_surface->received(), from).line(1).substr(0, spoken.size()) == spoken; },
                            5000));
    QVERIFY(settled());
    QCOMPARE(shownFrom(m_surface->received(), from).motorMessages[1], 0);

    // Released: the motor goes to the unit's level, once.
    m_surface->touch(1, false);
    QVERIFY(settled());
    Shown shown = shownFrom(m_surface->received(), from);
    QCOMPARE(shown.motorMessages[1], 1);
    QCOMPARE(shown.motors[1], midi::travelOfPosition(First));

    // Untouched: the motor follows the unit.
    QVERIFY(oscsend({"osc.udp://127.0.30.1:19730", "/klv640/1/level/1", "i", QString::number(Second)}));
    QVERIFY(QTest::qWaitFor(
        [&] { return shownFrom(m_surface->received(), from).motors[1] == midi::travelOfPosition(Second); }, 5000));
}

void TestSurface::bankRightShowsTheNextUnit()
{
    m_surface->press(mackie::note::BankRight);
    QVERIFY(showsBank(StageRight));
    const std::size_t from = m_surface->receivedCount();
    m_surface->moveFader(2, midi::TravelTop);
    QVERIFY(QTest::qWaitFor([&] { return level(StageRight, 2) == protocol::TopPosition; }, 5000));
    QVERIFY(QTest::qWaitFor(
        [&] { return shownFrom(m_surface->received(), from).motors[2] == midi::TravelTop; }, 5000));
    QCOMPARE(level(StageLeft, 2), std::optional<int>(11));
    // Past the last unit, the bank stays.
    m_surface->press(mackie::note::BankRight);
    QVERIFY(settled());
    QVERIFY(QString::fromStdString(shownFrom(m_surface->received()).line(0)).contains(StageRight));
}

void TestSurface::selectTogglesTheMode()
{
    const int select = mackie::note::FirstSelect;
    std::size_t from = m_surface->receivedCount();
    m_surface->press(select + 4);
    QVERIFY(QTest::qWaitFor([&] { return unitState(StageLeft)["mode"].toString() == QStringLiteral("local"); }, 5000));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const Shown shown = shownFrom(m_surface->received(), from);
            return shown.leds.count(select) && !shown.leds.at(select);
        },
        5000));

    // In Local a move is refused: the motor goes back to the unit's level, under the hand too.
    const std::optional<int> before = level(StageLeft, 4);
    QVERIFY(before);
    m_surface->touch(4, true);
    from = m_surface->receivedCount();
    m_surface->send(mackie::motorBytes(4, midi::TravelTop));
    QVERIFY(settled());
    QCOMPARE(shownFrom(m_surface->received(), from).motors[4], midi::travelOfPosition(*before));
    QCOMPARE(level(StageLeft, 4), before);
    m_surface->touch(4, false);

    from = m_surface->receivedCount();
    m_surface->press(select);
    QVERIFY(QTest::qWaitFor([&] { return unitState(StageLeft)["mode"].toString() == QStringLiteral("remote"); }, 5000));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const Shown shown = shownFrom(m_surface->received(), from);
            return shown.leds.count(select) && shown.leds.at(select) && shown.leds.count(select + 5) && shown.leds.at(select + 5);
        },
        5000));
}

void TestSurface::playAndRewindRecallCues()
{
    const auto levels = [this] {
        QList<int> positions;
        for (const QJsonValue &level : unitState(StageLeft)["levels"].toArray())
            positions << level["position"].toInt();
        return positions;
    };
    // Each cue recalled, and its recall ended (another is refused while one runs).
    const QList<std::pair<int, QList<int>>> steps = {{mackie::note::Play, {40, 41, 42, 43, 44, 45}},
                                                     {mackie::note::Play, {2, 3, 4, 5, 6, 7}},
                                                     {mackie::note::Rewind, {40, 41, 42, 43, 44, 45}}};
    for (const auto &[button, wanted] : steps) {
        const qsizetype recalled = m_service->log().count(": recalled");
        m_surface->press(button);
        QVERIFY2(QTest::qWaitFor([&] { return m_service->log().count(": recalled") > recalled; }, 10000),
                 m_service->log().constData());
        QVERIFY(QTest::qWaitFor([&] { return levels() == wanted; }, 5000));
    }
    // The motors followed the recall.
    QVERIFY(QTest::qWaitFor([&] { return shownFrom(m_surface->received()).motors[6] == midi::travelOfPosition(45); }, 5000));
}

void TestSurface::portsGoAndComeBack()
{
    m_surface.reset();
    QVERIFY2(m_service->waitForLog("gone", 10000), m_service->log().constData());
    const qsizetype attaches = m_service->log().count("MIDI: attached");
    m_surface = std::make_unique<Surface>();
    QVERIFY(QTest::qWaitFor([&] { return m_service->log().count("MIDI: attached") > attaches; }, 10000));

    // The whole bank again.
    QVERIFY(showsWholeBank());
}

// The JACK server itself goes and comes back: the service lives on, and takes the surface and
// the controller again.
void TestSurface::jackServerGoesAndComesBack()
{
    keepForever(std::move(m_surface));
    keepForever(std::move(m_controller));
    const QByteArray surfaceAttached = "MIDI: attached to " + SurfaceName.toUtf8();
    const QByteArray controllerAttached = "MIDI: attached to " + ControllerName.toUtf8();
    const qsizetype surfaces = m_service->log().count(surfaceAttached);
    const qsizetype controllers = m_service->log().count(controllerAttached);
    m_jack.terminate();
    QVERIFY(m_jack.waitForFinished(10000));
    QVERIFY2(m_service->waitForLog("lost with the MIDI system", 10000), m_service->log().constData());
    QVERIFY(startJack());
    m_surface = std::make_unique<Surface>();
    m_controller = std::make_unique<Surface>(ControllerName);
    // The service tries a server that went ever less often: within 1 + 2 + 4 + 8 s of its going.
    QVERIFY2(QTest::qWaitFor([&] { return m_service->log().count(surfaceAttached) > surfaces; }, 30000),
             m_service->log().constData());
    QVERIFY(showsWholeBank());
    QVERIFY(QTest::qWaitFor([&] { return m_service->log().count(controllerAttached) > controllers; }, 30000));
    QCOMPARE(m_service->process().state(), QProcess::Running);
}

void TestSurface::controllerPicksTheLevelUp()
{
    const auto modeIs = [this](const char *mode) {
        return QTest::qWaitFor([&] { return unitState(StageRight)["mode"].toString() == QLatin1String(mode); }, 5000);
    };
    const auto cc = [this](int value) { m_controller->send({0xB0, 7, static_cast<std::uint8_t>(value)}); };
    const auto pressModeButton = [this] {
        m_controller->send({0x90, 61, 127});
        m_controller->send({0x80, 61, 0});
    };
    QVERIFY(oscsend({"osc.udp://127.0.30.1:19730", "/klv640/2/level/6", "i", "26"}));
    QVERIFY(QTest::qWaitFor([&] { return level(StageRight, 6) == 26; }, 5000));

    // At the top, far from the unit's level: held off. The mode button after it, pressed twice,
    // shows that the service took the move.
    cc(midi::ControlTop);
    pressModeButton();
    QVERIFY(modeIs("local"));
    pressModeButton();
    QVERIFY(modeIs("remote"));
    QCOMPARE(level(StageRight, 6), std::optional<int>(26));

    // Down across the unit's level: picked up, and followed from then on.
    for (const int position : {40, 30}) {
        const int control = midi::controlOfPosition(position);
        cc(control);
        QVERIFY(QTest::qWaitFor([&] { return level(StageRight, 6) == midi::positionOfControl(control); }, 5000));
    }
}

void TestSurface::controllerButtons()
{
    const auto levels = [this] {
        QList<int> positions;
        for (const QJsonValue &level : unitState(StageLeft)["levels"].toArray())
            positions << level["position"].toInt();
        return positions;
    };
    const qsizetype recalled = m_service->log().count(": recalled");
    m_controller->send({0x90, 60, 100});
    m_controller->send({0x90, 60, 0});
    QVERIFY2(QTest::qWaitFor([&] { return m_service->log().count(": recalled") > recalled; }, 10000),
             m_service->log().constData());
    QVERIFY(QTest::qWaitFor([&] { return levels() == QList<int>{2, 3, 4, 5, 6, 7}; }, 5000));
}

// A service whose surface is not there yet runs without it, says so once, and takes it when it
// comes.
void TestSurface::surfaceLaterThanTheService()
{
    const QString later = QStringLiteral("klv640-later-surface");
    DaemonProcess service;
    QVERIFY2(service.start({"-H", "127.0.30.99", "--listen", "127.0.30.3", "--http-port", "18732", "--osc-port", "19732",
                            "--mcu", later, "--midi-api", "jack"}),
             service.log().constData());
    const QByteArray missing = "MIDI: no input and output port matching \"" + later.toUtf8() + "\" yet";
    QVERIFY2(service.waitForLog(missing), service.log().constData());
    QVERIFY(service.waitForLog("started with 1 unit"));
    Surface surface(later);
    QVERIFY2(service.waitForLog("MIDI: attached to " + later.toUtf8(), 10000), service.log().constData());
    // The whole bank, on a unit that is not connected.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const Shown shown = shownFrom(surface.received());
            return QString::fromStdString(shown.line(0)).contains(QStringLiteral("127.0.30.99"))
                   && QString::fromStdString(shown.line(1)).startsWith(QString::fromUtf8(mackie::DownText.data(), mackie::DownText.size()));
        },
        5000));
    QCOMPARE(service.log().count(missing), 1);
    QCOMPARE(service.stop(), 0);
}

void TestSurface::faultyMidiSectionRefused_data()
{
    QTest::addColumn<QString>("controls");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("control number too high") << R"([{"midiChannel": 1, "cc": 200, "target": "go"}])"
                                             << QByteArray("midi.controls[0].cc: expected a control number from 0 to 127, found 200");
    QTest::newRow("unit not in the show") << R"([{"midiChannel": 1, "cc": 1, "target": "mode", "unit": "Balcony"}])"
                                          << QByteArray("midi.controls[0].unit: no unit named \"Balcony\"");
}

// Refused at the start (exit 4) as a show's other faults are, before any port is opened.
void TestSurface::faultyMidiSectionRefused()
{
    QFETCH(QString, controls);
    QFETCH(QByteArray, said);
    const QString path = m_dir.filePath(QStringLiteral("faulty.show"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral(R"({"format": "klv640-show", "version": 1,
 "units": [{"name": "Stage left", "host": "127.0.30.99"}],
 "midi": {"port": "anything", "controls": %1}})")
                   .arg(controls)
                   .toUtf8());
    file.close();
    QProcess service;
    service.start(DaemonProcess::program(), {"--show", path, "--listen", "127.0.30.2", "--http-port", "18731",
                                             "--osc-port", "19731", "--midi-api", "jack"});
    QVERIFY(service.waitForFinished(10000));
    QCOMPARE(service.exitCode(), 4);
    const QByteArray log = service.readAllStandardError();
    QVERIFY2(log.contains(path.toUtf8() + ": " + said), log.constData());
    QVERIFY2(!log.contains("HTTP on"), log.constData());
}

namespace {

const QHostAddress ServiceAddress(QStringLiteral("127.0.30.1"));
constexpr quint16 ServiceOscPort = 19730;
const std::string LearnAddress = "/klv640/midi/learn";

enum class Moved { Cc, PitchBend };

// A controller's level control at this fader position.
midi::Bytes levelMessage(Moved kind, int midiChannel, int number, int position)
{
    if (kind == Moved::PitchBend)
        return midi::pitchBendBytes(midiChannel - 1, midi::travelOfPosition(position));
    return {static_cast<std::uint8_t>(0xB0 | (midiChannel - 1)), static_cast<std::uint8_t>(number),
            static_cast<std::uint8_t>(midi::controlOfPosition(position))};
}

} // namespace

void TestSurface::learnBindsTheNextControl_data()
{
    QTest::addColumn<QString>("unit"); // as the learn names it
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("midiChannel");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("learned");
    QTest::newRow("cc, by show name") << StageRight << 5 << int(Moved::Cc) << 2 << 20
                                      << "/klv640/midi/learned cc 20 2 level Stage right 5";
    QTest::newRow("pitch bend, by address name") << "Stage_right" << 4 << int(Moved::PitchBend) << 3 << 0
                                                 << "/klv640/midi/learned pitchBend 0 3 level Stage right 4";
    // The show's own fader for channel 6 is taken over.
    QTest::newRow("cc of another control") << StageRight << 3 << int(Moved::Cc) << 1 << 7
                                           << "/klv640/midi/learned cc 7 1 level Stage right 3";
}

// The next control that moves and can set a level is bound, written into the show file in
// place of any on its message, and followed at once after it picks the level up.
void TestSurface::learnBindsTheNextControl()
{
    QFETCH(QString, unit);
    QFETCH(int, channel);
    QFETCH(int, kind);
    QFETCH(int, midiChannel);
    QFETCH(int, number);
    QFETCH(QString, learned);
    const Moved moved = Moved(kind);
    OscPeer peer(QHostAddress(QStringLiteral("127.0.30.5")));
    peer.send(ServiceAddress, ServiceOscPort, LearnAddress, {std::string("level"), unit.toStdString(), std::int32_t(channel)});
    QCOMPARE(peer.reply(), QStringLiteral("/klv640/midi/learn/armed level Stage right %1").arg(channel));
    // A note cannot set a level: the learn waits on.
    m_controller->send({0x90, 100, 127});
    m_controller->send(levelMessage(moved, midiChannel, number, 60));
    QCOMPARE(peer.reply(), learned);

    const QJsonObject show = [this] {
        QFile file(m_showPath);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }();
    QCOMPARE(show["cues"].toArray().size(), 2);
    QJsonObject written{{"midiChannel", midiChannel}, {"target", "level"}, {"unit", StageRight}, {"channel", channel}};
    written.insert(moved == Moved::Cc ? QStringLiteral("cc") : QStringLiteral("pitchBend"),
                   moved == Moved::Cc ? QJsonValue(number) : QJsonValue(true));
    const QJsonArray controls = show["midi"]["controls"].toArray();
    QVERIFY2(!controls.isEmpty() && controls.last() == written, QJsonDocument(show["midi"].toObject()).toJson().constData());
    QCOMPARE(std::count_if(controls.begin(), controls.end(),
                           [&](const QJsonValue &each) {
                               return each["midiChannel"] == written["midiChannel"]
                                      && each[moved == Moved::Cc ? "cc" : "pitchBend"] == written[moved == Moved::Cc ? "cc" : "pitchBend"];
                           }),
             1);

    // Held off above the unit's level, picked up across it, then followed.
    QVERIFY(oscsend({"osc.udp://127.0.30.1:19730", "/klv640/2/level/" + QString::number(channel), "i", "26"}));
    QVERIFY(QTest::qWaitFor([&] { return level(StageRight, channel) == 26; }, 5000));
    m_controller->send(levelMessage(moved, midiChannel, number, 10));
    for (const int position : {30, 40}) {
        const int expected = moved == Moved::Cc ? midi::positionOfControl(midi::controlOfPosition(position))
                                                : midi::positionOfTravel(midi::travelOfPosition(position));
        m_controller->send(levelMessage(moved, midiChannel, number, position));
        QVERIFY(QTest::qWaitFor([&] { return level(StageRight, channel) == expected; }, 5000));
    }
}

void TestSurface::learnRefused_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("said");
    QTest::newRow("unknown target") << "volume" << QString() << "/klv640/error /klv640/midi/learn: takes a target";
    QTest::newRow("unit not in the show") << "mode" << "Balcony" << "/klv640/error MIDI learn: no unit named \"Balcony\"";
    QTest::newRow("go with an argument") << "go" << "now" << "/klv640/error /klv640/midi/learn: takes \"go\" alone";
}

void TestSurface::learnRefused()
{
    QFETCH(QString, target);
    QFETCH(QString, argument);
    QFETCH(QString, said);
    OscPeer peer(QHostAddress(QStringLiteral("127.0.30.5")));
    std::vector<osc::Value> values{target.toStdString()};
    if (!argument.isNull())
        values.emplace_back(argument.toStdString());
    peer.send(ServiceAddress, ServiceOscPort, LearnAddress, values);
    const QString reply = peer.reply();
    QVERIFY2(reply.startsWith(said), qPrintable(reply));
}

// The first learn is told it was replaced; the second one binds.
void TestSurface::laterLearnReplacesTheFirst()
{
    OscPeer first(QHostAddress(QStringLiteral("127.0.30.5")));
    OscPeer second(QHostAddress(QStringLiteral("127.0.30.6")));
    first.send(ServiceAddress, ServiceOscPort, LearnAddress, {std::string("go")});
    QCOMPARE(first.reply(), QStringLiteral("/klv640/midi/learn/armed go"));
    second.send(ServiceAddress, ServiceOscPort, LearnAddress, {std::string("recall"), std::string("Low")});
    QCOMPARE(first.reply(), QStringLiteral("/klv640/error MIDI learn: replaced by a later learn"));
    QCOMPARE(second.reply(), QStringLiteral("/klv640/midi/learn/armed recall Low"));
    m_controller->send({0x91, 70, 127});
    m_controller->send({0x91, 70, 0});
    QCOMPARE(second.reply(), QStringLiteral("/klv640/midi/learned note 70 2 recall Low"));
    // Nothing more came to the first: its next answer is the one to this.
    first.send(ServiceAddress, ServiceOscPort, LearnAddress, {std::int32_t(1)});
    QVERIFY(first.reply().startsWith(QStringLiteral("/klv640/error /klv640/midi/learn: takes a target")));
}

// Without a midi section there is no port to learn on.
void TestSurface::learnWithoutMidiSectionRefused()
{
    DaemonProcess service;
    QVERIFY2(service.start({"-H", "127.0.30.99", "--listen", "127.0.30.4", "--http-port", "18734", "--osc-port", "19734",
                            "--midi-api", "jack"}),
             service.log().constData());
    QVERIFY(service.waitForLog("started with 1 unit"));
    OscPeer peer(QHostAddress(QStringLiteral("127.0.30.5")));
    peer.send(QHostAddress(QStringLiteral("127.0.30.4")), 19734, LearnAddress, {std::string("undo")});
    QCOMPARE(peer.reply(), QStringLiteral("/klv640/error MIDI learn: the show file has no midi section with a port to learn on"));
    QCOMPARE(service.stop(), 0);
}

// Last, as the unit does not come back.
void TestSurface::unitDownShowsDown()
{
    m_surface->press(mackie::note::BankRight);
    QVERIFY(showsBank(StageRight));
    std::size_t from = m_surface->receivedCount();
    QCOMPARE(m_right->stop(SIGKILL), -1);
    const std::string down = mackie::lcdText(mackie::DownText, mackie::LcdStripWidth);
    QVERIFY(QTest::qWaitFor(
        [&] {
            const Shown shown = shownFrom(m_surface->received(), from);
            bool all = true;
            for (int strip = 1; strip <= protocol::Channels; ++strip)
                all = all && shown.motors[static_cast<std::size_t>(strip)] == 0
                      && shown.line(1).substr(static_cast<std::size_t>((strip - 1) * mackie::LcdStripWidth),
                                              mackie::LcdStripWidth)
                             == down;
            return all;
        },
        10000));
    // A move is refused: the motor goes back to the bottom.
    from = m_surface->receivedCount();
    m_surface->send(mackie::motorBytes(5, midi::TravelTop / 2));
    QVERIFY(settled());
    QCOMPARE(shownFrom(m_surface->received(), from).motors[5], 0);
}

QTEST_GUILESS_MAIN(TestSurface)
#include "tst_surface.moc"
