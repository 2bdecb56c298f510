// The bike computer's Speak of a line shipped only as variants (the plain file is looked up, then
// the variants 01, 02, 03 and the missing 04, then one is chosen and started), through a mounted
// package, against a single FileExists of the plain path in the same package. The sound device
// starts every line at once and reports it ended, so each Speak runs in full.
#include "audio/audio.h"
#include "core/zpf.h"
#include "game/hudWidgets/corvathBikeComp.h"
#include "support/mountedPackage.h"
#include "support/recordingApp.h"

#include <benchmark/benchmark.h>

namespace {

class VoicesQuietApp : public RecordingApp {
public:
    void Print(const char*, ...) override {}
};

class VoicesInstantAudio : public zadAudio {
public:
    VoicesInstantAudio() { m_bInitialized = true; }
    int32 PlaySound(const zadStr&, const zadVec3&, float, float, float, float, uint32) override { return 0; }
    bool IsPlaying(int32) override { return false; }
};

struct VoicesPackage {
    VoicesPackage()
    {
        zadPlatform::cApp = &app;
        zad::cAudio = &audio;
    }
    VoicesQuietApp app;
    VoicesInstantAudio audio;
    zadTest::MountedPackage package{{
        {"sounds/bikecomp/BRE_AM.wav", "RIFF"},
        {"sounds/bikecomp/BRE_NK01.wav", "RIFF"},
        {"sounds/bikecomp/BRE_NK02.wav", "RIFF"},
        {"sounds/bikecomp/BRE_NK03.wav", "RIFF"},
        {"sounds/bikecomp/BRE_SC.wav", "RIFF"},
    }};
};

VoicesPackage& Package()
{
    static VoicesPackage package;
    return package;
}

void BM_BikeCompSpeakVariants(benchmark::State& state)
{
    Package();
    zadCorvathBikeCompLocal bikeComp;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bikeComp.Speak(0, "NK"));
        bikeComp.OnSoundUpdate(); // the line has ended: the same code may start again
    }
}
BENCHMARK(BM_BikeCompSpeakVariants);

void BM_PakFileExistsPlain(benchmark::State& state)
{
    Package();
    for (auto _ : state) {
        benchmark::DoNotOptimize(zad::cPakFile->FileExists("sounds/bikecomp/BRE_NK.wav"));
    }
}
BENCHMARK(BM_PakFileExistsPlain);

} // namespace

BENCHMARK_MAIN();
