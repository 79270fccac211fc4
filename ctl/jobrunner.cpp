/*
 * Runs one job per unit through the Qt event loop, keeping at most atOnce jobs running and
 * starting the next one as each ends. Results are counted as they arrive. JSON objects are printed
 * at once, but text lines come out in the units' order, and a summary closes the run with exit
 * status 1 if any unit failed. interrupt stops new starts and asks the running jobs to end, and
 * units never started count as failed. runAll wires the quit signals and the application's event
 * loop around one run.
 */
#include "ctl/jobrunner.h"

#include "console/quitsignals.h"
#include "ctl/output.h"

#include <QCoreApplication>

#include <QJsonObject>

namespace {

constexpr int ProgressEveryMs = 200;

} // namespace

// m_reports starts with one empty slot per unit, so each report lands at its unit's index whatever
// order the jobs end in.
JobRunner::JobRunner(const CtlOptions &options, JobMaker makeJob, int atOnce, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_makeJob(std::move(makeJob))
    , m_atOnce(atOnce)
    , m_reports(options.units.size())
{
    m_progress.setInterval(ProgressEveryMs);
    connect(&m_progress, &QTimer::timeout, this, &JobRunner::showProgress);
}

void JobRunner::start()
{
    m_clock.start();
    // The progress line runs only when a progress text is set, output shows progress, and neither
    // --quiet nor --json applies.
    if (m_progressText && output::progressShown() && !m_options.quiet && !m_options.json)
        m_progress.start();
    startMore();
}

void JobRunner::interrupt()
{
    // Once the run has finished, a later interrupt does nothing.
    if (m_done)
        return;
    m_interrupted = true;
    // Each job reports itself as it ends.
    const QList<UnitJob *> running = m_running;
    for (UnitJob *job : running)
        job->interrupt();
    // With no job running, no jobFinished will come, so the run ends here.
    if (m_running.isEmpty())
        finish();
}

void JobRunner::startMore()
{
    // m_next only grows, so each unit is started at most once.
    while (!m_interrupted && m_running.size() < m_atOnce && m_next < m_options.units.size()) {
        const qsizetype index = m_next++;
        UnitJob *job = m_makeJob(m_options.units[index], this);
        m_running.append(job);
        // Queued, so a job that finishes inside start() does not re-enter startMore from within
        // this loop; jobFinished runs later from the event loop.
        connect(job, &UnitJob::finished, this, [this, job, index] { jobFinished(job, index); }, Qt::QueuedConnection);
        job->start();
    }
    // Also reached at once with zero units, giving "0 ok, 0 failed" and status 0.
    if (m_running.isEmpty())
        finish();
}

void JobRunner::jobFinished(UnitJob *job, qsizetype index)
{
    m_running.removeOne(job);
    report(*job, index);
    job->deleteLater();
    // After an interrupt no new job starts, and the last job to end finishes the run.
    if (m_interrupted && m_running.isEmpty())
        finish();
    else
        startMore();
}

void JobRunner::report(const UnitJob &job, qsizetype index)
{
    const UnitJob::Result &result = job.result();
    (result.ok ? m_ok : m_failed) += 1;
    if (m_options.json) {
        QJsonObject object = result.json;
        object.insert(QStringLiteral("type"), QStringLiteral("unit"));
        object.insert(QStringLiteral("host"), job.unit().name());
        output::json(object);
    }
    // The text line uses displayName, while the JSON host uses unit().name().
    m_reports[index] = Report{result.ok, QStringLiteral("%1: %2").arg(job.displayName(), result.text)};
    printReady();
}

void JobRunner::printReady()
{
    // Prints from m_printed while the slots are filled in sequence. If unit 2 ends before unit 1,
    // its line waits until unit 1 reports, and then both print. Failures are printed even with
    // --json or --quiet.
    for (; m_printed < m_reports.size() && m_reports[m_printed]; ++m_printed) {
        const Report &report = *m_reports[m_printed];
        if (!report.ok)
            output::problem(report.line);
        else if (!m_options.json && !m_options.quiet)
            output::result(report.line);
    }
}

void JobRunner::finish()
{
    // interrupt, startMore and jobFinished can all reach here; m_done keeps the summary to one.
    if (m_done)
        return;
    m_done = true;
    if (m_progress.isActive()) {
        m_progress.stop();
        output::progress({});
    }
    // Units never started because of an interrupt count as failed: with 10 units and 4 started, 6
    // are not started.
    const int notStarted = static_cast<int>(m_options.units.size() - m_next);
    if (m_options.json) {
        output::json({{QStringLiteral("type"), QStringLiteral("summary")},
                      {QStringLiteral("ok"), m_ok},
                      {QStringLiteral("failed"), m_failed + notStarted}});
    } else if (!m_options.quiet) {
        QString summary = QStringLiteral("%1 ok, %2 failed").arg(m_ok).arg(m_failed + notStarted);
        if (notStarted > 0)
            summary += QStringLiteral(" (%1 not started)").arg(notStarted);
        output::result(summary);
    }
    m_exitStatus = m_failed + notStarted == 0 ? 0 : 1;
    emit finished();
}

void JobRunner::showProgress()
{
    // An empty text from the callback leaves the progress line unchanged.
    const QString text = m_progressText(m_running, m_clock.elapsed());
    if (!text.isEmpty())
        output::progress(text);
}

int JobRunner::runAll(const CtlOptions &options, JobMaker makeJob, int atOnce, ProgressText progressText)
{
    JobRunner runner(options, std::move(makeJob), atOnce);
    if (progressText)
        runner.setProgressText(std::move(progressText));
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &runner, &JobRunner::interrupt);
    // Queued, so a run that finishes inside start(), before exec() begins, still makes the loop
    // quit once it runs.
    QObject::connect(&runner, &JobRunner::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    runner.start();
    QCoreApplication::exec();
    return runner.exitStatus();
}
