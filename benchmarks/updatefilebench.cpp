// The update file's hot paths: importing a maximal file from disk into the record table, and
// framing the full table for the transfer, each beside the least such work could cost.
#include "benchmarks/maximalupdate.h"
#include "benchmarks/maximalupdateondisk.h"
#include "benchmarks/minimalreader.h"
#include "benchmarks/windowrig.h"
#include "update/format/fileimport.h"
#include "update/format/frames.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

// The operator's "Import File" click on the real window, the dialog answered with the file:
// from disk into the record table. The header line it prints is painted later, by the event
// loop, and is not part of this figure.
void import(benchmark::State &state)
{
    MaximalUpdateOnDisk file;
    WindowRig rig(WindowRig::Window::NotShown);
    if (!file.isWritten()) {
        state.SkipWithError("cannot write the update file");
        return;
    }
    for (auto _ : state) {
        if (!rig.importFile(file.path())) {
            state.SkipWithError("the maximal file was not imported");
            break;
        }
    }
}

void importReference(benchmark::State &state)
{
    MaximalUpdateOnDisk file;
    if (!file.isWritten()) {
        state.SkipWithError("cannot write the update file");
        return;
    }
    const std::string path = file.path().toStdString();
    for (auto _ : state)
        benchmark::DoNotOptimize(minimalreader::countGoodRecordLines(path));
    if (minimalreader::countGoodRecordLines(path) != maximalupdate::RecordLines)
        state.SkipWithError("the reference reader did not read every record line");
}

// What the transfer does with the table before the bytes go to the socket: frame it into the
// buffer the socket takes, checking every record on the way.
void framing(benchmark::State &state)
{
    auto table = std::make_unique<updatefile::RecordTable>();
    const std::string bytes = maximalupdate::fileBytes();
    if (updatefile::importFile(bytes, *table).end != updatefile::ImportEnd::Imported) {
        state.SkipWithError("the maximal file was not imported");
        return;
    }
    for (auto _ : state) {
        QByteArray frames(static_cast<qsizetype>(updatefile::transferSize(*table)), Qt::Uninitialized);
        const bool sendable = !updatefile::writeTransferBytes(*table, frames.data());
        benchmark::DoNotOptimize(frames.data());
        if (!sendable || frames.size() != qsizetype(maximalupdate::TransferBytes))
            state.SkipWithError("the table was not framed");
    }
}

// Into a buffer of the same kind.
void framingReference(benchmark::State &state)
{
    const std::string source(maximalupdate::TransferBytes, 'F');
    for (auto _ : state) {
        QByteArray copy(static_cast<qsizetype>(source.size()), Qt::Uninitialized);
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::DoNotOptimize(copy.data());
    }
}

} // namespace

BENCHMARK(import)->Unit(benchmark::kMicrosecond);
BENCHMARK(importReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(framing)->Unit(benchmark::kMicrosecond);
BENCHMARK(framingReference)->Unit(benchmark::kMicrosecond);
