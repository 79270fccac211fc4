/*
 * Job classes for scene commands built on UnitJob, each waiting for the session's first state
 * dump, delivered through stateKnown, before acting. SceneReadJob hands that dump to its callback
 * and succeeds with it as text and JSON. SceneRecallJob instead starts a UnitRecall on the same
 * session and turns its RecallResult into the job's result. Both name the unit on the result line
 * through unitDisplayName.
 */
#include "ctl/scenejobs.h"

#include <QJsonArray>

QString unitDisplayName(const QString &showName, const UnitAddress &unit)
{
    const QString address = unit.name();
    if (showName.isEmpty() || showName == address || showName == unit.host + u':' + QString::number(unit.port))
        return address;
    return QStringLiteral("%1 (%2)").arg(showName, address);
}

SceneReadJob::SceneReadJob(const UnitAddress &unit, const CtlOptions &options, QString showName, StateRead stateRead,
                           QObject *parent)
    : UnitJob(unit, options, parent)
    , m_showName(std::move(showName))
    , m_stateRead(std::move(stateRead))
{
}

QString SceneReadJob::displayName() const { return unitDisplayName(m_showName, unit()); }

void SceneReadJob::stateKnown(const protocol::StateDump &dump)
{
    // The callback gets the dump before succeed emits finished, so whoever collects states on
    // finished already holds this one.
    m_stateRead(dump);
    QJsonObject json = stateJson(dump);
    // The unit key appears in the JSON only when the show gave the unit a name.
    if (!m_showName.isEmpty())
        json.insert(QStringLiteral("unit"), m_showName);
    succeed(QStringLiteral("read: %1").arg(stateText(dump)), json);
}

SceneRecallJob::SceneRecallJob(const UnitAddress &unit, const CtlOptions &options, UnitToRecall work,
                               UnitRecall::Keeper keeper, QObject *parent)
    : UnitJob(unit, options, parent)
    , m_work(std::move(work))
    , m_keeper(std::move(keeper))
{
}

QString SceneRecallJob::displayName() const { return unitDisplayName(m_work.name, unit()); }

void SceneRecallJob::interrupt()
{
    if (m_recall)
        m_recall->abort(QStringLiteral("interrupted"));
    UnitJob::interrupt();
}

// The state asked for after the connect starts the recall; the dumps the recall asks for are
// its own.
void SceneRecallJob::stateKnown(const protocol::StateDump &)
{
    if (m_recall)
        return;
    // The recall is a child of this job and drives the job's own session, bounded by the same
    // timeout option.
    m_recall = new UnitRecall(m_session, m_work.target, this);
    if (m_keeper)
        m_recall->setKeeper(m_keeper);
    m_recall->setTimeout(std::chrono::milliseconds(m_options.timeoutMs));
    connect(m_recall, &UnitRecall::finished, this, &SceneRecallJob::recallEnded);
    m_recall->start();
}

void SceneRecallJob::recallEnded()
{
    const RecallResult &result = m_recall->result();
    QJsonObject json{{QStringLiteral("unit"), m_work.name},
                     {QStringLiteral("levelsSent"), result.levelsSent},
                     {QStringLiteral("modeSent"), result.modeSent},
                     {QStringLiteral("elapsedMs"), result.elapsedMs}};
    switch (result.outcome) {
    case RecallResult::Outcome::Recalled: json.insert(QStringLiteral("outcome"), QStringLiteral("recalled")); break;
    case RecallResult::Outcome::SkippedLocal: json.insert(QStringLiteral("outcome"), QStringLiteral("skipped")); break;
    case RecallResult::Outcome::Failed: json.insert(QStringLiteral("outcome"), QStringLiteral("failed")); break;
    }
    // Before and after are optional in the result, and each is written only when the recall holds
    // it.
    if (result.before)
        json.insert(QStringLiteral("before"), stateJson(*result.before));
    if (result.after)
        json.insert(QStringLiteral("after"), stateJson(*result.after));
    if (!result.movedByOperator.isEmpty()) {
        QJsonArray moved;
        for (int channel : result.movedByOperator)
            moved.append(channel);
        json.insert(QStringLiteral("movedByOperator"), moved);
    }
    // Only Recalled counts as success and sets m_recalled; SkippedLocal fails just as Failed does,
    // with any unrecognised bytes from the unit appended to the text.
    if (result.outcome == RecallResult::Outcome::Recalled) {
        m_recalled = true;
        succeed(result.text, json);
    } else {
        fail(withUnrecognised(result.text), json);
    }
}
