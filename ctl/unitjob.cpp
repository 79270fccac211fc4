#include "ctl/unitjob.h"

#include "link/protocol/commands.h"
#include "link/protocol/levelscale.h"
#include "console/visiblebytes.h"

#include <QJsonArray>

UnitJob::UnitJob(const UnitAddress &unit, const CtlOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_link(unit, options.timeoutMs, options.verbose)
{
    m_replyWait.setSingleShot(true);
    connect(&m_replyWait, &QTimer::timeout, this, [this] {
        const QString awaited = m_awaited == Awaited::StateDump ? QStringLiteral("state dump")
                                                                : QStringLiteral("acknowledgement");
        QString why = QStringLiteral("no %1 within %2 ms").arg(awaited).arg(m_options.timeoutMs);
        if (!m_link.unexpected().isEmpty())
            why += QStringLiteral(", unexpected reply %1").arg(console::visibleBytes(m_link.unexpected()));
        fail(why);
    });
    m_link.onOpened = [this] { askForState(); };
    m_link.onReply = [this](const protocol::Reply &reply) { replied(reply); };
    m_link.onLost = [this](const QString &why) {
        if (!m_finished)
            lost(why);
    };
}

void UnitJob::start() { m_link.open(); }

void UnitJob::interrupt() { fail(QStringLiteral("interrupted")); }

void UnitJob::expect(Awaited reply)
{
    m_awaited = reply;
    m_replyWait.start(m_options.timeoutMs);
}

void UnitJob::askForState()
{
    m_link.send(QByteArray::fromStdString(protocol::dumpCommand()));
    expect(Awaited::StateDump);
}

void UnitJob::replied(const protocol::Reply &reply)
{
    if (m_finished)
        return;
    if (const auto *dump = std::get_if<protocol::StateDump>(&reply)) {
        if (m_awaited == Awaited::StateDump) {
            m_awaited = Awaited::Nothing;
            m_replyWait.stop();
        }
        stateKnown(*dump);
    } else if (const auto *report = std::get_if<protocol::ModeReport>(&reply)) {
        modeReported(report->mode);
    } else if (std::holds_alternative<protocol::Acknowledgement>(reply)) {
        if (m_awaited == Awaited::Acknowledgement) {
            m_awaited = Awaited::Nothing;
            m_replyWait.stop();
            acknowledged();
        }
    }
}

void UnitJob::succeed(const QString &text, QJsonObject json) { finish(true, text, std::move(json)); }

void UnitJob::fail(const QString &why, QJsonObject json)
{
    json.insert(QStringLiteral("error"), why);
    finish(false, why, std::move(json));
}

void UnitJob::finish(bool ok, const QString &text, QJsonObject json)
{
    if (m_finished)
        return;
    m_finished = true;
    m_replyWait.stop();
    // A unit that succeeded keeps every byte it was sent, read or not.
    if (ok)
        m_link.closeAfterDelivery();
    else
        m_link.close();
    json.insert(QStringLiteral("ok"), ok);
    m_result = {ok, text, json};
    emit finished();
}

QString modeName(protocol::Mode mode)
{
    return mode == protocol::Mode::Remote ? QStringLiteral("Remote") : QStringLiteral("Local");
}

QString levelShown(const std::optional<int> &position)
{
    if (!position)
        return QStringLiteral("? [off the scale]");
    const QString level = QString::fromStdString(protocol::levelText(*position));
    return QStringLiteral("%1%2 [%3]").arg(level, *position == protocol::OffPosition ? QString() : QStringLiteral(" dB"))
        .arg(*position);
}

QString stateText(const protocol::StateDump &dump)
{
    QStringList parts;
    for (std::size_t channel = 0; channel < dump.positions.size(); ++channel)
        parts.append(QStringLiteral("%1 %2").arg(channelName(static_cast<int>(channel) + 1),
                                                 levelShown(dump.positions[channel])));
    return QStringLiteral("%1; mode %2").arg(parts.join(QStringLiteral(", ")), modeName(dump.mode));
}

QJsonObject stateJson(const protocol::StateDump &dump)
{
    QJsonArray levels;
    for (std::size_t channel = 0; channel < dump.positions.size(); ++channel) {
        const std::optional<int> position = dump.positions[channel];
        levels.append(QJsonObject{
            {QStringLiteral("channel"), static_cast<int>(channel) + 1},
            {QStringLiteral("name"), channelName(static_cast<int>(channel) + 1)},
            {QStringLiteral("level"),
             position ? QJsonValue(QString::fromStdString(protocol::levelText(*position))) : QJsonValue()},
            {QStringLiteral("position"), position ? QJsonValue(*position) : QJsonValue()},
        });
    }
    return {{QStringLiteral("levels"), levels}, {QStringLiteral("mode"), modeName(dump.mode).toLower()}};
}
