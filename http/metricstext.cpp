/*
 * Builds the Prometheus text exposition of the room and the service counters in one pass into a
 * single QString, which is turned into UTF-8 at the end. Each Family writes its HELP and TYPE
 * lines when constructed and then appends its samples to that same shared text, so families appear
 * in the order they are made and each one's samples must be written before the next Family is
 * constructed. Per-unit families walk room.links() in the room's order, counter maps give one
 * sample per key, and the MQTT families appear only when MQTT is enabled.
 */
#include "http/metricstext.h"

#include "link/protocol/addressname.h"
#include "link/protocol/texts.h"
#include "room/room.h"
#include "room/servicecounters.h"

#include <QLocale>
#include <QStringList>

namespace {

// A label value as the format writes it: backslash, double quote and line feed escaped.
QString labelValue(const QString &value)
{
    QString escaped = value;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")).replace(u'\n', QStringLiteral("\\n"));
    return u'"' + escaped + u'"';
}

QString number(double value)
{
    // The shortest text that reads back as the same double, so a bound of 0.5 is written "0.5";
    // the le labels and the _sum both use it.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// One metric family: its HELP and TYPE lines, then its samples.
class Family
{
public:
    // m_text is a reference, so a Family must not outlive the text it was given. The HELP and TYPE
    // lines are written even when no sample follows.
    Family(QString &text, const char *name, const char *type, const char *help)
        : m_text(text)
        , m_name(QString::fromLatin1(name))
    {
        // One arg() call with three strings fills %1 to %3 in a single pass, so both %1 places get
        // the name: klv640_unit_up with type gauge gives "# TYPE klv640_unit_up gauge".
        m_text += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n").arg(m_name, QString::fromLatin1(help), QString::fromLatin1(type));
    }

    // suffix: "_bucket", "_sum" or "_count" of a histogram; labels as name=value pairs.
    void sample(const QList<std::pair<const char *, QString>> &labels, const QString &value, const char *suffix = "")
    {
        // With no labels the braces are left out, giving for example "klv640_osc_held_bundles 3".
        QStringList written;
        for (const auto &[label, labelText] : labels)
            written << QString::fromLatin1(label) + u'=' + labelValue(labelText);
        m_text += m_name + QString::fromLatin1(suffix);
        if (!written.isEmpty())
            m_text += u'{' + written.join(u',') + u'}';
        m_text += u' ' + value + u'\n';
    }

private:
    QString &m_text;
    QString m_name;
};

} // namespace

QByteArray metricsText(const Room &room, const ServiceCounters &counters)
{
    QString text;
    const auto &links = room.links();
    // Every per-unit sample is labelled with the unit's address name from protocol::addressName,
    // converted through std::string.
    const auto unitOf = [](const UnitLink &link) { return QString::fromStdString(protocol::addressName(link.unit().name.toStdString())); };

    Family up(text, "klv640_unit_up", "gauge", "Whether the unit is connected with its state known (1) or not (0).");
    for (const auto &link : links)
        up.sample({{"unit", unitOf(*link)}}, link->isUp() ? QStringLiteral("1") : QStringLiteral("0"));

    // The help is built from the protocol constants, so it states their actual values. The
    // std::string only has to live through the Family constructor, which copies the help into the
    // text at once.
    const std::string levelHelp = "Fader position of each channel, " + std::to_string(protocol::TopPosition) + " (+12 dB) to "
                                  + std::to_string(protocol::OffPosition) + " (Off), while the unit is up.";
    Family level(text, "klv640_level_position", "gauge", levelHelp.c_str());
    for (const auto &link : links) {
        if (!link->isUp())
            continue;
        // Only positions the unit has confirmed get a sample. The channel label is 1-based: index
        // 0 is written as channel "1".
        for (int index = 0; index < protocol::Channels; ++index) {
            if (const std::optional<int> position = link->confirmed().level(index))
                level.sample({{"unit", unitOf(*link)}, {"channel", QString::number(index + 1)}},
                             QString::number(*position));
        }
    }

    Family remote(text, "klv640_mode_remote", "gauge",
                  "Whether the unit is in Remote (1) or Local (0) control, while it is up.");
    for (const auto &link : links) {
        // An up unit whose mode is not yet known gets no sample, rather than a 0.
        if (link->isUp() && link->mode())
            remote.sample({{"unit", unitOf(*link)}},
                          *link->mode() == protocol::Mode::Remote ? QStringLiteral("1") : QStringLiteral("0"));
    }

    Family commands(text, "klv640_commands_total", "counter", "Level and mode commands sent to the unit.");
    for (const auto &link : links)
        commands.sample({{"unit", unitOf(*link)}}, QString::number(link->commandsSent()));

    Family reconnects(text, "klv640_reconnects_total", "counter", "Times the unit came back after its link was lost.");
    for (const auto &link : links)
        reconnects.sample({{"unit", unitOf(*link)}}, QString::number(link->reconnects()));

    Family seconds(text, "klv640_command_seconds", "histogram",
                   "Time from a level or mode command to the unit's acknowledgement.");
    for (const auto &link : links) {
        const QString unit = unitOf(*link);
        const CommandTimes &times = link->commandTimes();
        // One bucket per bound in CommandTimes::Bounds, each counting the acknowledgements at most
        // that long. The +Inf bucket and _count are both taken from times.count(), so they agree,
        // as the format requires.
        for (std::size_t bound = 0; bound < CommandTimes::Bounds.size(); ++bound)
            seconds.sample({{"unit", unit}, {"le", number(CommandTimes::Bounds[bound])}},
                           QString::number(times.countAtMost(bound)), "_bucket");
        seconds.sample({{"unit", unit}, {"le", QStringLiteral("+Inf")}}, QString::number(times.count()), "_bucket");
        seconds.sample({{"unit", unit}}, number(times.sumSeconds()), "_sum");
        seconds.sample({{"unit", unit}}, QString::number(times.count()), "_count");
    }

    Family osc(text, "klv640_osc_packets_total", "counter", "OSC packets taken, by how each ended.");
    // One sample per key, in the container's iteration order. An empty container leaves only the
    // HELP and TYPE lines.
    for (auto it = counters.oscPackets().cbegin(); it != counters.oscPackets().cend(); ++it)
        osc.sample({{"result", it.key()}}, QString::number(it.value()));
    Family oscMessages(text, "klv640_osc_messages_total", "counter",
                       "OSC messages, alone or in bundles, by how each ended.");
    for (auto it = counters.oscMessages().cbegin(); it != counters.oscMessages().cend(); ++it)
        oscMessages.sample({{"result", it.key()}}, QString::number(it.value()));
    Family held(text, "klv640_osc_held_bundles", "gauge", "OSC bundles dated ahead, held for their time.");
    // These gauges and counters have no labels, so each always has exactly one sample.
    held.sample({}, QString::number(counters.oscHeldBundles()));
    Family heldBytes(text, "klv640_osc_held_bytes", "gauge", "Bytes of the OSC bundles held for their time.");
    heldBytes.sample({}, QString::number(counters.oscHeldBytes()));
    Family heldTotal(text, "klv640_osc_bundles_held_total", "counter", "OSC bundles dated ahead taken to be held.");
    heldTotal.sample({}, QString::number(counters.oscBundlesHeldTotal()));
    Family dropped(text, "klv640_osc_dropped_datagrams_total", "counter",
                   "OSC datagrams the system dropped, its receive buffer full.");
    dropped.sample({}, QString::number(counters.oscDroppedDatagrams()));

    Family http(text, "klv640_http_refused_total", "counter",
                "HTTP requests refused and connections closed by the port's rules and limits, by why.");
    for (auto it = counters.httpRefused().cbegin(); it != counters.httpRefused().cend(); ++it)
        http.sample({{"reason", it.key()}}, QString::number(it.value()));

    // When MQTT is not enabled, these families are left out entirely rather than reported as zero.
    if (counters.mqttEnabled()) {
        Family connected(text, "klv640_mqtt_connected", "gauge", "1 while the MQTT broker is connected, else 0.");
        connected.sample({}, QString::number(counters.mqttConnected() ? 1 : 0));
        Family published(text, "klv640_mqtt_published_total", "counter", "MQTT messages published to the broker.");
        published.sample({}, QString::number(counters.mqttPublished()));
        Family mqttCommands(text, "klv640_mqtt_commands_total", "counter", "MQTT commands taken, by how each ended.");
        for (auto it = counters.mqttCommands().cbegin(); it != counters.mqttCommands().cend(); ++it)
            mqttCommands.sample({{"result", it.key()}}, QString::number(it.value()));
    }
    // UTF-8, to match the charset named in MetricsContentType.
    return text.toUtf8();
}
