// Recording a demo, one tic of 1 and 8 ships per iteration: the recorder's buffered writer (the
// encoded records through zadBufferStreamFileWrite) beside one write call per byte, the way a
// byte-at-a-time recorder writes. Counters: write calls per tic and bytes per tic; a tic is
// 16 667 us, so 1 % of a tic is about 167 us.
#include "framework/bufferStream.h"
#include "game/corvathDemo.h"
#include "game/player/playerCmd.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

std::string DemoBenchPath(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/" + name + "_" +
           std::to_string(getpid()) + ".demo";
}

zadPlayerCmd DemoBenchCommand(int32 ship, uint32 tic)
{
    zadPlayerCmd cmd;
    cmd.m_wActions = uint16(0x4 | (tic & 0x3));
    cmd.m_wHoldTics[2] = uint16(tic);
    cmd.m_fLookX = 0.01f * float(ship);
    cmd.m_dwTic = tic;
    return cmd;
}

void DemoRecord_Buffered(benchmark::State& state)
{
    const int32 ships = int32(state.range(0));
    const std::string path = DemoBenchPath("buffered");
    zadBufferStreamFileWrite out;
    if (!out.Open(path.c_str())) {
        state.SkipWithError("cannot create the file");
        return;
    }
    uint8 record[kDemoRecordBytes];
    uint32 tic = 0;
    for (auto _ : state) {
        for (int32 s = 0; s < ships; ++s) {
            zadCorvathDemoLocal::EncodeCommand(DemoBenchCommand(s, tic), record);
            for (uint8 byte : record) {
                out.WriteByte(byte);
            }
        }
        ++tic;
    }
    const double bytes = double(tic) * ships * kDemoRecordBytes;
    // The buffer reaches the file once each time it fills, and once more at the close.
    const double writes = double(uint64(bytes) / zadBufferStreamFileWrite::kBufferSize + 1);
    out.Close();
    std::remove(path.c_str());
    state.counters["writes_per_tic"] = tic != 0 ? writes / tic : 0.0;
    state.counters["bytes_per_tic"] = double(ships) * kDemoRecordBytes;
}

void DemoRecord_WritePerByte(benchmark::State& state)
{
    const int32 ships = int32(state.range(0));
    const std::string path = DemoBenchPath("perbyte");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        state.SkipWithError("cannot create the file");
        return;
    }
    uint8 record[kDemoRecordBytes];
    uint32 tic = 0;
    for (auto _ : state) {
        for (int32 s = 0; s < ships; ++s) {
            zadCorvathDemoLocal::EncodeCommand(DemoBenchCommand(s, tic), record);
            for (uint8 byte : record) {
                if (::write(fd, &byte, 1) != 1) {
                    state.SkipWithError("write failed");
                }
            }
        }
        ++tic;
    }
    ::close(fd);
    std::remove(path.c_str());
    state.counters["writes_per_tic"] = double(ships) * kDemoRecordBytes;
    state.counters["bytes_per_tic"] = double(ships) * kDemoRecordBytes;
}

} // namespace

BENCHMARK(DemoRecord_Buffered)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(DemoRecord_WritePerByte)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
