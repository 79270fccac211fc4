/*
 * Reports one unit as a stream of timestamped events: the first state dump in full, later dumps
 * only as the channels and mode that changed, and every mode report as it comes. With a positive
 * everyMs, a timer asks for state on that interval, but only once the first dump has arrived. Each
 * event goes out as one JSON object with --json, or as one text line unless quiet. interrupt stops
 * the timer and ends the job with the count of mode reports.
 */
#include "ctl/watchjob.h"

#include "ctl/output.h"

#include <QDateTime>
#include <QJsonArray>

WatchJob::WatchJob(const UnitAddress &unit, const CtlOptions &options, QObject *parent)
    : UnitJob(unit, options, parent)
{
    // Without a positive everyMs the timer is never connected or started, so only mode reports and
    // dumps asked for elsewhere are shown.
    if (options.everyMs > 0) {
        m_every.setInterval(options.everyMs);
        connect(&m_every, &QTimer::timeout, this, &WatchJob::askForState);
    }
}

void WatchJob::interrupt()
{
    m_every.stop();
    // The count drives the plural: 1 gives "1 mode report", 3 gives "3 mode reports".
    succeed(QStringLiteral("watched, %1 mode report%2").arg(m_reports).arg(m_reports == 1 ? "" : "s"),
            {{QStringLiteral("modeReports"), m_reports}});
}

void WatchJob::stateKnown(const protocol::StateDump &dump)
{
    // The first dump has nothing to compare with, so it is shown whole, and only then does the
    // polling timer start.
    if (!m_last) {
        event(QStringLiteral("state: %1").arg(stateText(dump)), stateJson(dump));
        if (m_options.everyMs > 0)
            m_every.start();
    } else {
        QStringList changes;
        QJsonArray changed;
        for (std::size_t channel = 0; channel < dump.positions.size(); ++channel) {
            const std::optional<int> before = m_last->positions[channel];
            const std::optional<int> now = dump.positions[channel];
            if (before == now)
                continue;
            const QString name = channelName(static_cast<int>(channel) + 1);
            changes.append(QStringLiteral("%1 %2 -> %3").arg(name, levelShown(before), levelShown(now)));
            // Channels are numbered from 1 in the output, so index 0 is channel 1; an unknown
            // level is written as JSON null.
            changed.append(QJsonObject{{QStringLiteral("channel"), static_cast<int>(channel) + 1},
                                       {QStringLiteral("name"), name},
                                       {QStringLiteral("from"), before ? QJsonValue(*before) : QJsonValue()},
                                       {QStringLiteral("to"), now ? QJsonValue(*now) : QJsonValue()}});
        }
        if (m_last->mode != dump.mode)
            changes.append(QStringLiteral("mode %1 -> %2").arg(::modeName(m_last->mode), ::modeName(dump.mode)));
        // A dump equal to the last one prints nothing at all.
        if (!changes.isEmpty()) {
            QJsonObject json = stateJson(dump);
            json.insert(QStringLiteral("changed"), changed);
            event(QStringLiteral("changed: %1").arg(changes.join(QStringLiteral(", "))), json);
        }
    }
    m_last = dump;
}

void WatchJob::modeReported(protocol::Mode mode)
{
    ++m_reports;
    // Writing the reported mode into m_last keeps the next dump from announcing the same mode
    // change a second time.
    if (m_last)
        m_last->mode = mode;
    event(QStringLiteral("mode report: %1").arg(::modeName(mode)), {{QStringLiteral("mode"), ::modeName(mode).toLower()}});
}

void WatchJob::event(const QString &text, QJsonObject json)
{
    const QString time = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    if (m_options.json) {
        json.insert(QStringLiteral("type"), QStringLiteral("event"));
        json.insert(QStringLiteral("time"), time);
        json.insert(QStringLiteral("host"), unit().name());
        // The event name is the text before its first colon with spaces turned into dashes: "mode
        // report: Live" gives "mode-report", "changed: ..." gives "changed".
        json.insert(QStringLiteral("event"), text.section(u':', 0, 0).replace(u' ', u'-'));
        output::json(json);
    } else if (!m_options.quiet) {
        output::result(QStringLiteral("%1 %2: %3").arg(time, unit().name(), text));
    }
}
