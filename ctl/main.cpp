// klv640ctl: the controller without a window, for scripts and many units at once.
#include "ctl/checkedfile.h"
#include "ctl/commandjobs.h"
#include "ctl/ctlcommandline.h"
#include "ctl/jobrunner.h"
#include "ctl/output.h"
#include "ctl/portscommand.h"
#include "ctl/scenecommands.h"
#include "ctl/sendjob.h"
#include "ctl/watchjob.h"
#include "console/visiblebytes.h"
#include "update/format/frames.h"
#include "update/importedupdate.h"
#include "version/programversion.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace {

// 0 when the command did what was asked, 1 when it was refused or the answer is no (check returns
// it for a file that is not accepted), 2 for trouble.
enum ExitStatus { Success = 0, No = 1, Trouble = 2 };

int check(const CtlOptions &options)
{
    const CheckedFile checked = checkUpdateFile(options.file);
    if (options.json) {
        // In JSON mode the whole check is one object, whatever quiet says.
        output::json(checked.json());
    } else if (options.quiet) {
        // What went wrong, as send tells it.
        for (const QString &line : checked.refusalLines())
            output::problem(line);
    } else {
        for (const QString &line : checked.lines())
            output::result(line);
    }
    // The status follows acceptance in every output mode, so a script can test the exit code
    // alone.
    return checked.accepted() ? Success : No;
}

// The whole transfer, framed once for every unit; nothing when the file must not be sent. The
// update the sessions send is the one checked.
std::optional<QByteArray> transferOf(const CtlOptions &options, ImportedUpdate &update, int &recordFrames)
{
    // The file is checked here on its own. In JSON mode the check's object comes first, so send's
    // output opens with the same record that check prints.
    const CheckedFile checked = checkUpdateFile(options.file);
    if (options.json)
        output::json(checked.json());
    const auto recordRefused = [&options](int line) {
        output::problem(
            QStringLiteral("%1:%2: not sent: this record cannot be sent as its line carried it").arg(options.file).arg(line));
    };
    // A refused file yields every check line as a problem, then one line saying why nothing goes
    // out. If the file imported, this relies on unsendableLine being set for it; otherwise the
    // import itself refused the file.
    if (!checked.accepted()) {
        for (const QString &line : checked.lines())
            output::problem(line);
        if (checked.imported())
            recordRefused(*checked.check.unsendableLine);
        else
            output::problem(QStringLiteral("%1: not sent: the import refuses the file").arg(options.file));
        return std::nullopt;
    }
    // The check above framed by the same rule; this guards the bytes that actually go out.
    QByteArray bytes(static_cast<qsizetype>(updatefile::transferSize(*checked.table)), Qt::Uninitialized);
    if (const std::optional<int> record = updatefile::writeTransferBytes(*checked.table, bytes.data())) {
        // The record index maps through origins to the file line, so the message points at the
        // line the user wrote.
        recordRefused(checked.table->origins[*record].fileLine);
        return std::nullopt;
    }
    // Only after the bytes are written are the outputs filled: the record count for the dry run
    // and the jobs, and the update the sessions send.
    recordFrames = checked.check.summary.records;
    update.tableToFill() = *checked.table;
    update.imported();
    return bytes;
}

// The header frame is the first FrameLength bytes, and record frame n starts at FrameLength times
// n. With a FrameLength of L, frame 2 is bytes 2L to 3L-1.
void dryRun(const CtlOptions &options, const QByteArray &transfer, int recordFrames)
{
    const QString what = QStringLiteral("would send %1 bytes: header frame %2 and %3 record frame%4")
                             .arg(transfer.size())
                             .arg(console::visibleBytes(transfer.first(static_cast<qsizetype>(updatefile::FrameLength))))
                             .arg(recordFrames)
                             .arg(recordFrames == 1 ? "" : "s");
    if (options.verbose) {
        for (int frame = 1; frame <= recordFrames; ++frame)
            output::result(QStringLiteral("frame %1: %2").arg(frame).arg(console::visibleBytes(
                transfer.mid(static_cast<qsizetype>(updatefile::FrameLength) * frame,
                             static_cast<qsizetype>(updatefile::FrameLength)))));
    }
    // With no unit given there is one line named after the file; otherwise each unit gets the same
    // line under its own name.
    if (options.units.isEmpty()) {
        if (options.json)
            output::json({{QStringLiteral("type"), QStringLiteral("dry-run")}, {QStringLiteral("bytes"), transfer.size()},
                          {QStringLiteral("recordFrames"), recordFrames}});
        else if (!options.quiet)
            output::result(QStringLiteral("%1: %2").arg(options.file, what));
        return;
    }
    for (const UnitAddress &unit : options.units) {
        if (options.json)
            output::json({{QStringLiteral("type"), QStringLiteral("dry-run")}, {QStringLiteral("host"), unit.name()},
                          {QStringLiteral("bytes"), transfer.size()}, {QStringLiteral("recordFrames"), recordFrames}});
        else if (!options.quiet)
            output::result(QStringLiteral("%1: %2").arg(unit.name(), what));
    }
}

QString sendProgress(const QList<UnitJob *> &running, qint64 elapsedMs)
{
    qint64 taken = 0;
    qint64 total = 0;
    int sending = 0;
    for (const UnitJob *job : running) {
        // The cast holds because this progress text is handed to the runner only for send, whose
        // jobs are all SendJobs.
        const auto *send = static_cast<const SendJob *>(job);
        if (!send->isSending())
            continue;
        ++sending;
        taken += send->taken();
        total += send->total();
    }
    // An empty text shows nothing. It also keeps the rate from dividing by zero time.
    if (sending == 0 || elapsedMs <= 0)
        return {};
    // The rate is counted over the whole run, waits included. For example, 300000 bytes taken in
    // 2000 ms gives 150000 bytes a second, shown as 150.0 kB/s; with 900000 bytes in total, 600000
    // / 150000 gives "4.0 s left". A rate of 0 shows "waiting".
    const double rate = static_cast<double>(taken) / (static_cast<double>(elapsedMs) / 1000.0);
    const QString left = rate > 0 ? QStringLiteral("%1 s left").arg(static_cast<double>(total - taken) / rate, 0, 'f', 1)
                                  : QStringLiteral("waiting");
    return QStringLiteral("sending to %1 unit%2: %3 of %4 bytes taken by %5, %6 kB/s, %7")
        .arg(sending)
        .arg(sending == 1 ? "" : "s")
        .arg(taken)
        .arg(total)
        .arg(sending == 1 ? QStringLiteral("its host") : QStringLiteral("their hosts"))
        .arg(rate / 1000.0, 0, 'f', 1)
        .arg(left);
}

int talkToUnits(const CtlOptions &options)
{
    QByteArray transfer;
    ImportedUpdate update;
    int recordFrames = 0;
    // For send, the transfer is built and checked before any unit is reached. A refused file
    // returns 1 without opening a connection, and a dry run stops here.
    if (options.command == CtlCommand::Send) {
        const std::optional<QByteArray> bytes = transferOf(options, update, recordFrames);
        if (!bytes)
            return No;
        transfer = *bytes;
        if (options.dryRun) {
            dryRun(options, transfer, recordFrames);
            return Success;
        }
    }

    // The maker captures update, transfer and recordFrames by reference. They outlive every job
    // because runAll runs the event loop inside this call.
    JobRunner::JobMaker make = [&](const UnitAddress &unit, QObject *parent) -> UnitJob * {
        switch (options.command) {
        case CtlCommand::Dump: return new DumpJob(unit, options, parent);
        case CtlCommand::Level: return new LevelJob(unit, options, parent);
        case CtlCommand::Mode: return new ModeJob(unit, options, parent);
        case CtlCommand::Send:
            // Every SendJob shares the one update and gets only the transfer's size and its header
            // frame.
            return new SendJob(unit, options, update, transfer.size(),
                               transfer.first(static_cast<qsizetype>(updatefile::FrameLength)), recordFrames, parent);
        case CtlCommand::Watch: return new WatchJob(unit, options, parent);
        // main handles these commands before it gets here, so the runner never asks for them.
        case CtlCommand::Check:
        case CtlCommand::Ports:
        case CtlCommand::Scene: break;
        }
        return nullptr;
    };
    // A watch lasts until it is interrupted: every unit is watched at once.
    const int atOnce = options.command == CtlCommand::Watch ? static_cast<int>(options.units.size()) : options.jobs;
    // A null ProgressText means no progress line at all.
    return JobRunner::runAll(options, make, atOnce,
                             options.command == CtlCommand::Send ? JobRunner::ProgressText(sendProgress) : nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("klv640ctl"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion));
    // A unit that vanishes mid-write must end as a failed unit, not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    const CtlCommandLine commandLine = parseCtlCommandLine(QCoreApplication::arguments());
    // When the command line says to stop before running (its messages go through output::problem),
    // that exit code ends the program.
    if (const std::optional<int> exitCode = cmdline::exitWithoutRunning(commandLine, &output::problem))
        return *exitCode;
    const CtlOptions &options = commandLine.options;
    // check, scene and ports do their own work; every other command is a job per unit under
    // JobRunner.
    if (options.command == CtlCommand::Check)
        return check(options);
    if (options.command == CtlCommand::Scene)
        return runScene(options);
    if (options.command == CtlCommand::Ports)
        return listUnitPorts(options);
    return talkToUnits(options);
}
