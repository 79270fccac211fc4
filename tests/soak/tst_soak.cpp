// klv640d for a while among 64 klv640-sim processes, a quarter of them misbehaving (closing the
// connection, stalling, never acknowledging, sending garbage), with OSC traffic to every unit:
// single messages, bundles and patterns over UDP, and short-lived TCP connections. Afterwards
// klv640d still runs and answers, its resident memory stayed flat after the warm-up, each
// misbehaving unit that drops its link was connected again, and every well-behaved unit holds
// the last level sent to it.
//
// KLV_SOAK_SECONDS sets how long the traffic runs (25 by default, as CTest runs it); by hand:
//   KLV_SOAK_SECONDS=300 build/tests/soak/tst_soak
#include "osc/format/messageencoder.h"
#include "osc/format/slip.h"
#include "tests/sim/simprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <sys/prctl.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int UnitCount = 64;
constexpr int Channels = 6;
// The service and the soak's own sockets, beside the units on 127.0.1.1 to 127.0.1.64.
const QHostAddress ServiceAddress(QStringLiteral("127.0.1.100"));
constexpr quint16 OscPort = 19650;

// Traffic: this many level messages every tick, each to a unit and channel picked at random.
constexpr int TickMs = 10;
constexpr int MessagesPerTick = 4;

enum class Kind { WellBehaved, Closing, Stalling, NoAck, Garbage };

// Every fourth unit misbehaves, the four ways in turn.
Kind kindOf(int unit)
{
    if (unit % 4 != 0)
        return Kind::WellBehaved;
    static constexpr std::array<Kind, 4> Misbehaving{Kind::Closing, Kind::Stalling, Kind::NoAck, Kind::Garbage};
    return Misbehaving[static_cast<std::size_t>((unit / 4) % 4)];
}

QStringList switchesOf(int unit, const QString &levels)
{
    QStringList switches{"--levels", levels};
    switch (kindOf(unit)) {
    case Kind::WellBehaved:
        // Paces of their own: at once, the unit's usual pause between writes, a late "X".
        if (unit % 4 == 1)
            switches << "--pause" << "0";
        else if (unit % 4 == 3)
            switches << "--pause" << "0" << "--ack-delay" << "15";
        return switches;
    case Kind::Closing:
        return switches << "--close-after" << "7" << "--quiet";
    case Kind::Stalling:
        return switches << "--stall-after" << "200" << "--quiet";
    case Kind::NoAck:
        return switches << "--no-ack" << "--quiet";
    case Kind::Garbage:
        return switches << "--garbage" << "--pause" << "0" << "--quiet";
    }
    return switches;
}

using Levels = std::array<int, Channels>;

// A unit's levels as its log tells them: the start levels, then each level command it took.
class UnitLevels
{
public:
    explicit UnitLevels(const Levels &start)
        : m_levels(start)
    {
    }
    // Reads what the log gained since the last call.
    const Levels &read(const QByteArray &log)
    {
        static const QRegularExpression command(QStringLiteral("received \"m([1-6])=([0-9]+)\\\\r\\\\n\""));
        const qsizetype end = log.lastIndexOf('\n') + 1;
        if (end <= m_read)
            return m_levels;
        const QString fresh = QString::fromLatin1(log.mid(m_read, end - m_read));
        m_read = end;
        for (auto it = command.globalMatch(fresh); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            m_levels[static_cast<std::size_t>(match.captured(1).toInt() - 1)] = match.captured(2).toInt();
        }
        return m_levels;
    }

private:
    Levels m_levels;
    qsizetype m_read = 0;
};

// The resident set of a process in KiB, from /proc; none once it is gone.
std::optional<qint64> residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return std::nullopt;
}

// An OSC bundle of these messages, to be applied at once.
std::string bundleOf(const std::vector<std::string> &messages)
{
    std::string bundle("#bundle\0\0\0\0\0\0\0\0\1", 16);
    for (const std::string &message : messages) {
        const auto size = static_cast<std::uint32_t>(message.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            bundle += static_cast<char>((size >> shift) & 0xff);
        bundle += message;
    }
    return bundle;
}

std::string levelMessage(const QString &unit, int channel, int position)
{
    return osc::encodeMessage(QStringLiteral("/klv640/%1/level/%2").arg(unit).arg(channel).toStdString(),
                              {std::int32_t(position)});
}

// The reason of a /klv640/error answer, none for another answer. Answers are read as bytes,
// not decoded: this test looks only at the first message's address and first string.
std::optional<QString> errorIn(const QByteArray &data)
{
    // "/klv640/error" padded to 16 bytes, ",s" padded to 4, then the reason.
    static const QByteArray error("/klv640/error\0\0\0,s\0\0", 20);
    if (!data.startsWith(error))
        return std::nullopt;
    const QByteArray reason = data.mid(error.size());
    return QString::fromUtf8(reason.left(reason.indexOf('\0')));
}

// The service as a process, its log kept.
class Service
{
public:
    bool start(const QStringList &units)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { m_log += m_process.readAllStandardError(); });
        // Ends with this test, however the test ends.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        QStringList arguments{"--listen", ServiceAddress.toString(), "--osc-port", QString::number(OscPort),
                              "--http-port", "18650", "--poll", "1"};
        for (const QString &unit : units)
            arguments << "-H" << unit;
        m_process.start(QStringLiteral(KLV_DAEMON_PROGRAM), arguments);
        return m_process.waitForStarted(5000);
    }
    ~Service()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    const QByteArray &log() const { return m_log; }
    int logged(const QByteArray &line) const { return static_cast<int>(m_log.count("klv640d: " + line + '\n')); }
    // SIGTERM, and the exit code once it ended; -1 when it did not end normally within 10 s.
    int stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    QProcess m_process;
    QByteArray m_log;
};

// One short OSC TCP connection at a time (SLIP framed): a level set and a state query on it, then
// it closes, alternately from our side gracefully and by an abort.
class TcpVisits
{
public:
    // The level set goes out when the connection is up: the unit and channel are the caller's.
    void visit(const QString &unit, int channel, int position)
    {
        if (m_socket)
            return;
        m_socket = std::make_unique<QTcpSocket>();
        m_answer.clear();
        QTcpSocket *socket = m_socket.get();
        QObject::connect(socket, &QTcpSocket::connected, socket, [=] {
            const std::string bytes = osc::slipEncode(levelMessage(unit, channel, position))
                                      + osc::slipEncode(osc::encodeMessage(
                                          QStringLiteral("/klv640/%1/state").arg(unit).toStdString(), {}));
            socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            m_answer += socket->readAll();
            // The state's last message: the level set before it has been handled.
            if (m_answer.contains("/level/6"))
                finish(true);
        });
        m_deadline.setRemainingTime(3000);
        socket->connectToHost(ServiceAddress, OscPort);
    }
    // Ends a visit that took too long; call now and then.
    void check()
    {
        if (m_socket && m_deadline.hasExpired())
            finish(false);
    }
    bool busy() const { return m_socket != nullptr; }
    int answered() const { return m_answered; }
    int unanswered() const { return m_unanswered; }

private:
    void finish(bool answered)
    {
        (answered ? m_answered : m_unanswered)++;
        QTcpSocket *socket = m_socket.release();
        socket->disconnect();
        if ((m_answered + m_unanswered) % 2 == 0)
            socket->abort();
        else
            socket->disconnectFromHost();
        socket->deleteLater();
    }

    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_answer;
    QDeadlineTimer m_deadline;
    int m_answered = 0;
    int m_unanswered = 0;
};

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void serviceOutlastsTrafficAndMisbehavingUnits();
};

void TestSoak::serviceOutlastsTrafficAndMisbehavingUnits()
{
    const int seconds = qEnvironmentVariableIsSet("KLV_SOAK_SECONDS") ? qEnvironmentVariableIntValue("KLV_SOAK_SECONDS") : 25;
    QVERIFY2(seconds >= 10, "KLV_SOAK_SECONDS: at least 10");
    QRandomGenerator random(640);

    // The units, 1 to 64, each with start levels of its own.
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<UnitLevels> unitLevels;
    QStringList addresses;
    for (int unit = 1; unit <= UnitCount; ++unit) {
        Levels start;
        QStringList text;
        for (int channel = 0; channel < Channels; ++channel) {
            start[static_cast<std::size_t>(channel)] = (unit * 7 + channel * 11) % 53;
            text << QString::number(start[static_cast<std::size_t>(channel)]);
        }
        sims.push_back(std::make_unique<SimProcess>(QHostAddress(QStringLiteral("127.0.1.%1").arg(unit))));
        QVERIFY2(sims.back()->start(switchesOf(unit, text.join(u','))), qPrintable(QString::number(unit)));
        unitLevels.emplace_back(start);
        addresses << sims.back()->address().toString();
    }
    const auto isWellBehaved = [](int unit) { return kindOf(unit) == Kind::WellBehaved; };
    std::vector<int> wellBehaved;
    for (int unit = 1; unit <= UnitCount; ++unit) {
        if (isWellBehaved(unit))
            wellBehaved.push_back(unit);
    }

    Service service;
    QVERIFY(service.start(addresses));
    const auto connectedOnce = [&] {
        return std::all_of(wellBehaved.begin(), wellBehaved.end(), [&](int unit) {
            return service.logged(QStringLiteral("%1:10001: connected").arg(addresses[unit - 1]).toLatin1()) > 0;
        });
    };
    QVERIFY2(QTest::qWaitFor(connectedOnce, 30000), service.log().right(2000).constData());

    // Well-behaved units are sent to from one socket and the others from another, so that a
    // refusal on the first is about a well-behaved unit. A third subscribes to the feedback.
    QUdpSocket toWellBehaved;
    QUdpSocket toMisbehaving;
    QUdpSocket subscriber;
    QVERIFY(toWellBehaved.bind(QHostAddress(QStringLiteral("127.0.1.101")), 0));
    QVERIFY(toMisbehaving.bind(QHostAddress(QStringLiteral("127.0.1.102")), 0));
    QVERIFY(subscriber.bind(QHostAddress(QStringLiteral("127.0.1.103")), 0));
    const auto send = [](QUdpSocket &socket, const std::string &packet) {
        socket.writeDatagram(packet.data(), static_cast<qint64>(packet.size()), ServiceAddress, OscPort);
    };
    QStringList refusals;
    int answers = 0;
    QObject::connect(&toWellBehaved, &QUdpSocket::readyRead, [&] {
        while (toWellBehaved.hasPendingDatagrams()) {
            if (const std::optional<QString> error = errorIn(toWellBehaved.receiveDatagram().data()))
                refusals << *error;
            ++answers;
        }
    });
    QObject::connect(&toMisbehaving, &QUdpSocket::readyRead, [&] {
        while (toMisbehaving.hasPendingDatagrams())
            toMisbehaving.receiveDatagram();
    });
    int feedback = 0;
    QObject::connect(&subscriber, &QUdpSocket::readyRead, [&] {
        while (subscriber.hasPendingDatagrams()) {
            subscriber.receiveDatagram();
            ++feedback;
        }
    });

    // What was last sent to each channel of each well-behaved unit. Channels 1 to 5 go by UDP
    // from one socket, in order; channel 6 by TCP, one connection at a time.
    std::array<std::array<std::optional<int>, Channels>, UnitCount + 1> lastSent{};
    int sent = 0;
    const auto sendLevel = [&](int unit, int channel, int position) {
        if (isWellBehaved(unit)) {
            lastSent[static_cast<std::size_t>(unit)][static_cast<std::size_t>(channel - 1)] = position;
            send(toWellBehaved, levelMessage(QString::number(unit), channel, position));
        } else {
            send(toMisbehaving, levelMessage(QString::number(unit), channel, position));
        }
        ++sent;
    };
    const auto anyWellBehaved = [&] { return wellBehaved[random.bounded(static_cast<int>(wellBehaved.size()))]; };

    QTimer ticks;
    ticks.setInterval(TickMs);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        for (int i = 0; i < MessagesPerTick; ++i)
            sendLevel(1 + random.bounded(UnitCount), 1 + random.bounded(5), random.bounded(53));
    });
    TcpVisits tcp;
    int tickOfSecond = 0;
    QTimer quarters;
    quarters.setInterval(250);
    QObject::connect(&quarters, &QTimer::timeout, [&] {
        // A bundle of three levels to one unit, a pattern over three, a mode, a state query.
        const int unit = anyWellBehaved();
        std::vector<std::string> bundled;
        for (int channel = 1; channel <= 3; ++channel) {
            const int position = random.bounded(53);
            lastSent[static_cast<std::size_t>(unit)][static_cast<std::size_t>(channel - 1)] = position;
            bundled.push_back(levelMessage(QString::number(unit), channel, position));
        }
        send(toWellBehaved, bundleOf(bundled));
        const std::array<int, 3> three{anyWellBehaved(), anyWellBehaved(), anyWellBehaved()};
        const int position = random.bounded(53);
        for (int named : three)
            lastSent[static_cast<std::size_t>(named)][3] = position;
        send(toWellBehaved, osc::encodeMessage(QStringLiteral("/klv640/{%1,%2,%3}/level/4")
                                                   .arg(three[0]).arg(three[1]).arg(three[2]).toStdString(),
                                               {std::int32_t(position)}));
        send(toWellBehaved, osc::encodeMessage(QStringLiteral("/klv640/%1/mode").arg(anyWellBehaved()).toStdString(),
                                               {std::string("remote")}));
        send(toWellBehaved, osc::encodeMessage(QStringLiteral("/klv640/%1/state").arg(anyWellBehaved()).toStdString(), {}));
        send(toMisbehaving, osc::encodeMessage(QStringLiteral("/klv640/%1/state").arg(4 * (1 + random.bounded(16))).toStdString(), {}));
        sent += 5;
        tcp.check();
        if (++tickOfSecond % 4 != 0)
            return;
        // Once a second: a TCP visit, and the subscription renewed for a few seconds more.
        if (!tcp.busy()) {
            const int visited = anyWellBehaved();
            const int level = random.bounded(53);
            lastSent[static_cast<std::size_t>(visited)][5] = level;
            tcp.visit(QString::number(visited), 6, level);
        }
        send(subscriber, osc::encodeMessage("/klv640/subscribe", {3.0f}));
    });

    // klv640d's resident set, once a second from the traffic's start.
    std::vector<qint64> rss;
    QTimer sampling;
    sampling.setInterval(1000);
    QObject::connect(&sampling, &QTimer::timeout, [&] {
        if (const std::optional<qint64> kib = residentKiB(service.pid()))
            rss.push_back(*kib);
    });

    QElapsedTimer clock;
    clock.start();
    ticks.start();
    quarters.start();
    sampling.start();
    // The traffic runs for its time, unless the service ends meanwhile.
    (void)QTest::qWaitFor([&] { return !service.isRunning(); }, seconds * 1000);
    ticks.stop();
    quarters.stop();
    sampling.stop();
    QVERIFY2(service.isRunning(), service.log().right(2000).constData());
    // The last TCP visit ends before the last values go by UDP, so that they are the last.
    QVERIFY(QTest::qWaitFor([&] { return !tcp.busy() || (tcp.check(), false); }, 5000));

    // The last value for every channel of every well-behaved unit, paced, after the flood.
    for (int unit : wellBehaved) {
        for (int channel = 1; channel <= Channels; ++channel)
            sendLevel(unit, channel, random.bounded(53));
        // The next unit once the service has answered a question asked behind these.
        const int answered = answers;
        send(toWellBehaved, osc::encodeMessage(QStringLiteral("/klv640/%1/level/1").arg(unit).toStdString(), {}));
        QVERIFY(QTest::qWaitFor([&] { return answers > answered; }, 5000));
    }
    const auto unitsAtLastValue = [&] {
        QStringList wrong;
        for (int unit : wellBehaved) {
            const Levels &levels = unitLevels[static_cast<std::size_t>(unit - 1)].read(sims[static_cast<std::size_t>(unit - 1)]->log());
            for (int channel = 0; channel < Channels; ++channel) {
                const int expected = *lastSent[static_cast<std::size_t>(unit)][static_cast<std::size_t>(channel)];
                if (levels[static_cast<std::size_t>(channel)] != expected)
                    wrong << QStringLiteral("unit %1 channel %2: %3, last sent %4")
                                 .arg(unit).arg(channel + 1).arg(levels[static_cast<std::size_t>(channel)]).arg(expected);
            }
        }
        return wrong;
    };
    (void)QTest::qWaitFor([&] { return unitsAtLastValue().isEmpty(); }, 15000);
    const QStringList wrong = unitsAtLastValue();

    // Still answering.
    QUdpSocket asker;
    QVERIFY(asker.bind(QHostAddress(QStringLiteral("127.0.1.104")), 0));
    send(asker, osc::encodeMessage("/klv640/1/state", {}));
    QVERIFY2(QTest::qWaitFor([&] { return asker.hasPendingDatagrams(); }, 5000), "no answer to /klv640/1/state");
    const QByteArray answer = asker.receiveDatagram().data();
    QVERIFY2(answer.startsWith(QStringLiteral("/klv640/%1_10001/link").arg(addresses[0]).toLatin1() + '\0'), answer.constData());

    // Memory: the warm-up is the first third; then the largest of the last third may lie at
    // most 2% or 256 KiB, whichever is more, above the first sample after the warm-up.
    QVERIFY2(rss.size() >= 9, qPrintable(QString::number(rss.size())));
    const std::size_t warmedUp = rss.size() / 3;
    const qint64 baseline = rss[warmedUp];
    const qint64 lastThirdMax = *std::max_element(rss.begin() + static_cast<qsizetype>(rss.size() * 2 / 3), rss.end());
    const qint64 allowed = std::max<qint64>(baseline / 50, 256);
    // About thirty of the samples, evenly spread.
    QStringList samples;
    const std::size_t step = std::max<std::size_t>(1, rss.size() / 30);
    for (std::size_t i = 0; i < rss.size(); i += step)
        samples << QStringLiteral("%1s:%2").arg(i + 1).arg(rss[i]);
    qInfo("klv640d resident set (KiB) after so many seconds: %s", qPrintable(samples.join(u' ')));
    qInfo("after warm-up %lld KiB; largest of the last third %lld KiB (%+lld KiB, at most %lld allowed)", baseline,
          lastThirdMax, lastThirdMax - baseline, allowed);
    qInfo("%d s: %d OSC packets sent, %d answers, %d feedback packets, %d TCP visits answered (%d not), "
          "%d refusals about well-behaved units",
          seconds, sent, answers, feedback, tcp.answered(), tcp.unanswered(), static_cast<int>(refusals.size()));

    // The misbehaving units that drop their links were lost and connected again.
    QStringList neverBack;
    for (int unit = 1; unit <= UnitCount; ++unit) {
        const Kind kind = kindOf(unit);
        if (kind == Kind::WellBehaved || kind == Kind::Garbage)
            continue;
        if (service.logged(QStringLiteral("%1:10001: connected").arg(addresses[unit - 1]).toLatin1()) < 2)
            neverBack << addresses[unit - 1];
    }

    if (!wrong.isEmpty() && qEnvironmentVariableIsSet("KLV_SOAK_LOGS")) {
        QFile out(qEnvironmentVariable("KLV_SOAK_LOGS"));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(service.log());
            for (const auto &sim : sims)
                out.write("==== " + sim->address().toString().toLatin1() + "\n" + sim->log());
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    QVERIFY2(refusals.isEmpty(), qPrintable(refusals.mid(0, 10).join(u'\n')));
    QVERIFY2(neverBack.isEmpty(), qPrintable(neverBack.join(u' ')));
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory in quarantine, so there the resident set grows anyway.
    QVERIFY2(lastThirdMax - baseline <= allowed, "klv640d's resident memory grew after the warm-up");
#endif
    QVERIFY(tcp.answered() > 0);
    QVERIFY(feedback > 0);
    QCOMPARE(service.stop(), 0);
    QVERIFY(service.log().endsWith("klv640d: stopped\n"));
}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // A long soak by hand outlasts QtTest's five minutes for one test function.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT")) {
        const int seconds = qEnvironmentVariableIsSet("KLV_SOAK_SECONDS") ? qEnvironmentVariableIntValue("KLV_SOAK_SECONDS") : 25;
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number((seconds + 300) * 1000));
    }
    TestSoak test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soak.moc"
