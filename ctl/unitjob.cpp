/*
 * Base job for one unit. The constructor wires the UnitSession's signals to logging, to failure
 * and to the virtual hooks. start opens the connection, and subclasses then react in stateKnown,
 * modeReported, acknowledged and lost until they call succeed or fail. finish is the single exit:
 * it records the Result, ends the session gracefully or abruptly, and emits finished once. The
 * free functions format a state dump as text and JSON for the result lines.
 */
#include "ctl/unitjob.h"

#include "console/visiblebytes.h"
#include "ctl/output.h"
#include "link/protocol/levelscale.h"
#include "link/unitjsonobject.h"

#include <QJsonArray>


UnitJob::UnitJob(const UnitAddress &unit, const CtlOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_unit(unit)
    , m_session(SessionOptions::unattended(std::chrono::milliseconds(options.timeoutMs)))
{
    connect(&m_session, &UnitSession::connected, this, [this] { log(QStringLiteral("connected")); });
    // A failed connect fails the job directly, without going through the lost hook.
    connect(&m_session, &UnitSession::connectFailed, this, [this](const QString &why) {
        log(why);
        fail(why);
    });
    connect(&m_session, &UnitSession::lost, this, [this](const QString &why) {
        log(why);
        // A loss after the job has finished is only logged; before that, the subclass decides
        // through lost, which by default fails the job.
        if (!m_finished)
            lost(withUnrecognised(why));
    });
    connect(&m_session, &UnitSession::stateDumpMissing, this, [this] {
        fail(withUnrecognised(QStringLiteral("no state dump within %1 ms").arg(m_options.timeoutMs)));
    });
    // A reply may end the job, and with it the link: what follows is nobody's.
    connect(&m_session, &UnitSession::stateDumpApplied, this, [this](const protocol::StateDump &dump) {
        if (!m_finished)
            stateKnown(dump);
    });
    connect(&m_session, &UnitSession::modeReported, this, [this](protocol::Mode mode) {
        if (!m_finished)
            modeReported(mode);
    });
    connect(&m_session, &UnitSession::acknowledged, this, [this] {
        if (!m_finished)
            acknowledged();
    });
    if (options.verbose) {
        // An update's frames are logged by the send itself, not byte by byte.
        connect(&m_session, &UnitSession::commandSent, this, [this](const QByteArray &bytes, CommandKind kind) {
            if (kind != CommandKind::UpdateFrames)
                log(QStringLiteral("sent %1").arg(console::visibleBytes(bytes)));
        });
        connect(&m_session, &UnitSession::chunkReceived, this, [this](const QByteArray &chunk) {
            log(QStringLiteral("received %1").arg(console::visibleBytes(chunk)));
        });
    }
}

void UnitJob::start()
{
    log(QStringLiteral("connecting"));
    m_session.connectTo(m_unit.host, m_unit.port);
}

void UnitJob::interrupt() { fail(QStringLiteral("interrupted")); }

QString UnitJob::withUnrecognised(const QString &why) const
{
    const QByteArray unrecognised = m_session.unrecognised();
    if (unrecognised.isEmpty())
        return why;
    return QStringLiteral("%1, unexpected reply %2").arg(why, console::visibleBytes(unrecognised));
}

void UnitJob::log(const QString &line) const
{
    if (m_options.verbose)
        output::exchange(m_unit.name(), line);
}

void UnitJob::succeed(const QString &text, QJsonObject json) { finish(true, text, std::move(json)); }

void UnitJob::fail(const QString &why, QJsonObject json)
{
    // The reason is stored under "error" in the JSON as well as being the result text.
    json.insert(QStringLiteral("error"), why);
    finish(false, why, std::move(json));
}

void UnitJob::finish(bool ok, const QString &text, QJsonObject json)
{
    // Any later succeed or fail is ignored, so the first result stands and finished is emitted
    // once.
    if (m_finished)
        return;
    m_finished = true;
    // A unit that succeeded keeps every byte it was sent, read or not.
    if (ok)
        m_session.endGracefully();
    else
        m_session.close();
    // "ok" is written last, so it overrides any "ok" key that a subclass put in its JSON.
    json.insert(QStringLiteral("ok"), ok);
    m_result = {ok, text, json};
    emit finished();
}

QString modeCaption(protocol::Mode mode)
{
    const QString name = QString::fromUtf8(protocol::modeName(mode));
    // Upper-cases only the first character of the protocol's name, so "remote" becomes "Remote".
    return name.left(1).toUpper() + name.mid(1);
}

QString levelShown(const std::optional<int> &position)
{
    // An empty position means the level is off the scale and shows as a question mark.
    if (!position)
        return QStringLiteral("? [off the scale]");
    return QStringLiteral("%1 [%2]").arg(QString::fromStdString(protocol::spokenLevel(*position))).arg(*position);
}

QString stateText(const protocol::StateDump &dump)
{
    QStringList parts;
    // Channels are numbered from 1, so the position at index 0 is labelled channelName(1).
    for (std::size_t channel = 0; channel < dump.positions.size(); ++channel)
        parts.append(QStringLiteral("%1 %2").arg(channelName(static_cast<int>(channel) + 1),
                                                 levelShown(dump.positions[channel])));
    return QStringLiteral("%1; mode %2").arg(parts.join(QStringLiteral(", ")), modeCaption(dump.mode));
}

QJsonObject stateJson(const protocol::StateDump &dump)
{
    return unitJsonObject({true, dump.mode, dump.positions}, protocol::LevelsForm::Described);
}
