// The movie player over arbitrary ".ogv" bytes: the decode task and the display loop on a
// device-less rendering state, a clock that jumps instead of sleeping and no sound device. Every
// input ends its playback (a watchdog traps one that does not), and nothing outlives it.
#include "core/parallelJobs.h"
#include "framework/kstring.h"
#include "movie/theora/movieTheora.h"
#include "platform/input.h"
#include "platform/timer.h"
#include "rhi/rhi.h"
#include "targetSetup.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

class FuzzMovieTimer : public zadPlatformTimer {
public:
    int64 GetMilliseconds() override { return m_now.load(); }
    void Sleep(int ms) override
    {
        // The requested time is ignored: Sleep(1) and Sleep(500) both move the clock 50 ms. The
        // counter is atomic, so sleeps from several threads all add up.
        m_now += 50;
        std::this_thread::yield();
    }
    std::atomic<int64> m_now{0};
};

class FuzzMovieState : public zadRHIState {
public:
    zadRHI2DTexture* Create2DTexture(const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                                     int32 width, int32 height, int32 samples, int32 mipLevels) override
    {
        return new zadRHI2DTexture(m_textures, data, wrap, filter, format, attributes, width, height, samples,
                                   mipLevels);
    }
};

std::string sFuzzMovieBase;
const char* FuzzMovieBasePath()
{
    return sFuzzMovieBase.c_str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    static fuzzSetup::QuietApp sQuiet;
    static FuzzMovieTimer sTimer;
    static FuzzMovieState sState;
    static zadPlatformInput sInput;
    if (sFuzzMovieBase.empty()) {
        char pattern[] = "/tmp/zadfuzzmovie-XXXXXX";
        // mkdtemp fills in the X's in place, so the pattern must be a writable array.
        if (!mkdtemp(pattern)) {
            std::abort();
        }
        sFuzzMovieBase = pattern;
        std::filesystem::create_directories(sFuzzMovieBase + "/movies");
        // Registered after the string was constructed, so it runs before the string is destroyed.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(sFuzzMovieBase, ignored);
        });
        ParallelJobManagerLocal().Init();
    }
    zadPlatform::cApp = &sQuiet;
    zadPlatform::cTimer = &sTimer;
    zadPlatform::cInput = &sInput;
    zadRHI::cState = &sState;
    zad::cAudio = nullptr;
    SetBasePathProvider(FuzzMovieBasePath);
    FILE* f = std::fopen((sFuzzMovieBase + "/movies/fuzz.ogv").c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    // An empty input still leaves an empty file, since "wb" has already truncated the previous
    // one.
    if (size > 0) {
        std::fwrite(data, 1, size, f);
    }
    std::fclose(f);

    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        // 3000 waits of 10 ms give playback about 30 real seconds, independent of the simulated
        // clock.
        for (int i = 0; i < 3000 && !done.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!done.load()) {
            __builtin_trap();
        }
    });
    sTimer.m_now = 0;
    zad::cMoviePlayer->StartVideoStream("movies/fuzz");
    // Must come before the join, or the watchdog would run out its wait and trap.
    done = true;
    watchdog.join();
    if (Movie_GetTheoraPlayer().m_bPlaying.load()) {
        __builtin_trap();
    }
    return 0;
}
