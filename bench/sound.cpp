// The OpenAL device beside what a user would write instead, in one run, on OpenAL Soft's loopback
// device (the mix is rendered by the benchmark itself):
//  - mixing: 64 looping voices, the low-pass filter on all and the water reverb on half, one
//    second of 44.1 kHz stereo rendered per iteration: its CPU time against the second it lasts;
//  - the per-frame Update of those 64 voices, against a bare loop of the same OpenAL calls
//    (listener orientation and position, every source's state);
//  - the first PlaySound of a 1 MiB and a 10 MiB wave file (read from the package, checked and
//    uploaded), against reading the same bytes from the package plus a bare alBufferData.
#include "audio/openAL/audioOAL.h"
#include "core/cvar.h"
#include "core/taggedMemory.h"
#include "support/memoryPak.h"
#include "support/openALLoopback.h"
#include "support/recordingApp.h"
#include "support/waveWriter.h"

#include <benchmark/benchmark.h>

using namespace zadTest;

namespace {

const zadVec3 kAt(10.0f, 0.0f, -20.0f);

class QuietApp : public RecordingApp {
public:
    void Print(const char*, ...) override {}
};

// The device on the loopback device, with the package in memory.
struct Sound {
    Sound()
    {
        zadPlatform::cApp = &app;
        zad::cPakFile = &pak;
        zadAudioOAL::SetDeviceOpener(&opener);
        device.Init();
    }
    ~Sound() { device.Shutdown(); }
    QuietApp app;
    MemoryPak pak;
    zadOpenALDeviceOpener opener{&OpenLoopbackDevice, LoopbackAttributes(), nullptr};
    zadAudioOAL& device = *static_cast<zadAudioOAL*>(zad::GetOpenALDevice());
};

Sound& Mixer()
{
    static Sound sound;
    static bool started = [] {
        sound.pak.Add("sounds/loop.wav", SineWave(440.0, 0.1, 1.0));
        for (int32 i = 0; i < 64; ++i) {
            if (i == 32) {
                sound.device.SetReverb(&kReverbUnderwater);
            }
            sound.device.PlaySound(zadStr("sounds/loop.wav"), kAt, 0.5f, 1.0f, 1536.0f, 192.0f, AUDIO_LOOPING);
        }
        return true;
    }();
    (void)started;
    return sound;
}

void BM_MixOneSecondOf64Voices(benchmark::State& state)
{
    Sound& sound = Mixer();
    static auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    std::vector<int16_t> samples(size_t(kLoopbackRate) * 2);
    for (auto _ : state) {
        render(sound.device.GetDevice(), samples.data(), kLoopbackRate);
        benchmark::DoNotOptimize(samples.data());
    }
    state.counters["realTimeShare"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixOneSecondOf64Voices)->Unit(benchmark::kMillisecond);

void BM_UpdateOf64Voices(benchmark::State& state)
{
    Sound& sound = Mixer();
    for (auto _ : state) {
        sound.device.Update();
    }
}
BENCHMARK(BM_UpdateOf64Voices);

void BM_BareOpenALLoopOf64Sources(benchmark::State& state)
{
    Sound& sound = Mixer();
    const float orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    for (auto _ : state) {
        alListenerfv(AL_ORIENTATION, orientation);
        alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
        int playing = 0;
        for (int32 i = 0; i < 64; ++i) {
            ALint s = 0;
            alGetSourcei(sound.device.GetSource(i).m_dwSource, AL_SOURCE_STATE, &s);
            playing += s == AL_PLAYING ? 1 : 0;
        }
        benchmark::DoNotOptimize(playing);
    }
}
BENCHMARK(BM_BareOpenALLoopOf64Sources);

std::string BigWave(int64_t mebibytes)
{
    return SineWave(440.0, 0.5, double(mebibytes) * 1024.0 * 1024.0 / 2.0 / 44100.0);
}

void BM_FirstPlaySound(benchmark::State& state)
{
    Sound sound;
    sound.pak.Add("sounds/big.wav", BigWave(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        sound.device.Shutdown();
        sound.device.Init();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            sound.device.PlaySound(zadStr("sounds/big.wav"), kAt, 1.0f, 1.0f, 1536.0f, 192.0f, AUDIO_RELATIVE));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * 1024 * 1024);
}
BENCHMARK(BM_FirstPlaySound)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_ReadAndBareBufferData(benchmark::State& state)
{
    Sound sound;
    sound.pak.Add("sounds/big.wav", BigWave(state.range(0)));
    for (auto _ : state) {
        // The same untimed device restart as the engine's arm: it leaves the caches as cold for
        // the bytes read here as they are for the first PlaySound (the restart's buffers evict
        // the package's copy of a 1 MiB file, which back-to-back reads would find in cache).
        state.PauseTiming();
        sound.device.Shutdown();
        sound.device.Init();
        state.ResumeTiming();
        void* image = nullptr;
        const int64 size = sound.pak.ReadFile("sounds/big.wav", &image, &zadTaggedMemory::SoundHeap, kPakFileMaxSound);
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_MONO16, static_cast<uint8*>(image) + 44, ALsizei(size - 44), 44100);
        state.PauseTiming();
        alDeleteBuffers(1, &buffer);
        ZAD_FREE(image);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * 1024 * 1024);
}
BENCHMARK(BM_ReadAndBareBufferData)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
