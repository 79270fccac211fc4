// klv640ctl check of a maximal update file, a whole process from exec to exit, beside two
// processes that read the same records: objcopy turning them, as Intel HEX, into a binary
// image, and the minimal reader built as a program of its own.
#include "benchmarks/maximalupdate.h"
#include "benchmarks/maximalupdateondisk.h"
#include "benchmarks/timedchildruns.h"

#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace {

void ctlCheck(benchmark::State &state)
{
    const MaximalUpdateOnDisk file{maximalupdate::LastRecord::EndOfFile};
    if (!file.isWritten()) {
        state.SkipWithError("no maximal file");
        return;
    }
    timeChildRuns(state, KLV_CTL_PROGRAM, {"check", file.path().toStdString()});
}

// The record lines are Intel HEX lines already; only the header line that names the source
// is not, so the file objcopy reads is the update file without it.
void ctlCheckObjcopy(benchmark::State &state)
{
    const QTemporaryDir folder;
    const std::string update = maximalupdate::fileBytes(maximalupdate::LastRecord::EndOfFile);
    const std::string records = update.substr(update.find("\r\n") + 2);
    QFile hex(folder.filePath(QStringLiteral("maximal.hex")));
    const auto size = static_cast<qint64>(records.size());
    if (!folder.isValid() || !hex.open(QIODevice::WriteOnly) || hex.write(records.data(), size) != size
        || !hex.flush()) {
        state.SkipWithError("no Intel HEX file");
        return;
    }
    timeChildRuns(state, KLV_OBJCOPY,
            {"-I", "ihex", "-O", "binary", hex.fileName().toStdString(),
             folder.filePath(QStringLiteral("maximal.bin")).toStdString()});
}

void ctlCheckMinimalReader(benchmark::State &state)
{
    const MaximalUpdateOnDisk file{maximalupdate::LastRecord::EndOfFile};
    if (!file.isWritten()) {
        state.SkipWithError("no maximal file");
        return;
    }
    timeChildRuns(state, KLV_MINIMAL_READER_PROGRAM, {file.path().toStdString()});
}

} // namespace

BENCHMARK(ctlCheck)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ctlCheckObjcopy)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ctlCheckMinimalReader)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
