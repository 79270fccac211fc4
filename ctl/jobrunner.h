#pragma once

#include "ctl/ctlcommandline.h"
#include "ctl/unitjob.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

// Works one command on every unit, up to `jobs` of them at once, all on the one event loop:
// a unit that hangs waits only for its own timeout. Prints each unit's result in the order the
// units were given (a JSON line as soon as the unit is done) and a summary when all have ended.
class JobRunner : public QObject
{
    Q_OBJECT

public:
    using JobMaker = std::function<UnitJob *(const UnitAddress &, QObject *parent)>;
    // How far the work has got, for the progress line; empty: nothing to show.
    using ProgressText = std::function<QString(const QList<UnitJob *> &running, qint64 elapsedMs)>;

    JobRunner(const CtlOptions &options, JobMaker makeJob, int atOnce, QObject *parent = nullptr);

    // Works every unit of the options to the end (or until interrupted by a signal) on the
    // application's event loop; the exit status.
    static int runAll(const CtlOptions &options, JobMaker makeJob, int atOnce, ProgressText progressText = {});

    void setProgressText(ProgressText progressText) { m_progressText = std::move(progressText); }
    void start();
    // Ends every running job and starts no more.
    void interrupt();
    int exitStatus() const { return m_exitStatus; }

signals:
    void finished();

private:
    // What a unit's result line says, kept until the units given before it have theirs.
    struct Report
    {
        bool ok = false;
        QString line;
    };

    void startMore();
    void jobFinished(UnitJob *job, qsizetype index);
    void report(const UnitJob &job, qsizetype index);
    void printReady();
    void finish();
    void showProgress();

    const CtlOptions &m_options;
    JobMaker m_makeJob;
    int m_atOnce;
    qsizetype m_next = 0;
    QList<UnitJob *> m_running;
    QList<std::optional<Report>> m_reports; // one per unit, in the order given
    qsizetype m_printed = 0;
    int m_ok = 0;
    int m_failed = 0;
    int m_exitStatus = 0;
    bool m_interrupted = false;
    bool m_done = false;
    ProgressText m_progressText;
    QTimer m_progress;
    QElapsedTimer m_clock;
};
