// What the TransferLog file costs each record, apart from the network and
// the disk's timing: the same upload record written with and without an
// xferlog file. Every record also goes through the server's logger in both
// cases (here to /dev/null), so the difference between the two is the
// file's share of a record.
#include "audit/TransferLog.h"
#include "audit/TransferRecord.h"

#include <ace/Log_Msg.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

TransferRecord UploadRecord()
{
    TransferRecord record;
    record.operation = TransferRecord::Operation::kUpload;
    record.result = TransferRecord::Result::kComplete;
    record.client = "192.0.2.7:50312";
    record.server_path = "c:\\ServerRoot\\2026\\Dec\\Thu-17\\8-00\\h047C0360-A5BB-4A3B-89A7-F90E3C6C8395.txt";
    record.host_path = "/var/lib/quorvel/2026/Dec/Thu-17/8-00/h047C0360-A5BB-4A3B-89A7-F90E3C6C8395.txt";
    record.bytes = 4096;
    record.microseconds = 180;
    return record;
}

void Write(benchmark::State& state, const std::string& xferlog_path)
{
    std::ofstream null_stream("/dev/null");
    ACE_LOG_MSG->msg_ostream(&null_stream, false);
    ACE_LOG_MSG->clr_flags(ACE_Log_Msg::STDERR);
    ACE_LOG_MSG->set_flags(ACE_Log_Msg::OSTREAM);
    TransferLog log(xferlog_path, false);
    const TransferRecord record = UploadRecord();
    for (auto _ : state)
        log.Write(record);
    state.SetItemsProcessed(state.iterations());
    ACE_LOG_MSG->msg_ostream(nullptr, false);
}

void WithoutFile(benchmark::State& state) { Write(state, ""); }

void WithFile(benchmark::State& state)
{
    char path[] = "/tmp/quorvel-xferlog-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no scratch file in /tmp");
        return;
    }
    close(fd);
    Write(state, path);
    std::remove(path);
}

}  // namespace

BENCHMARK(WithoutFile);
BENCHMARK(WithFile);
BENCHMARK_MAIN();
