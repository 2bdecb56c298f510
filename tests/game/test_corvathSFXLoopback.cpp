// ctest-process: shared
// The sound-effect service on the real OpenAL device (loopback): scripted tics start shaders, and
// the rendered mix holds each one from its tic on (a delayed entry from its delay on).
#include "audio/openAL/audioOAL.h"
#include "game/game.h"
#include "game/sfx/corvathSFX.h"
#include "support/audioFakes.h"
#include "support/cvarHelpers.h"
#include "support/memoryPak.h"
#include "support/openALLoopback.h"
#include "support/recordingApp.h"
#include "support/waveWriter.h"

#include <gtest/gtest.h>

using namespace zadTest;

TEST(SoundEffectsOnLoopback, EachStartedShaderSoundsFromItsTic)
{
    ScopedLoopbackOpener opener;
    ScopedMemoryPak pak;
    ScopedManualTimer timer;
    ScopedCvar volume(snd_volume, "1");
    ScopedCvar filter(snd_lowpassfilter, "0");
    RecordingApp app;
    zadPlatformApp* savedApp = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    zadAudioOAL& device = *static_cast<zadAudioOAL*>(zad::GetOpenALDevice());
    zadAudio* savedAudio = zad::cAudio;
    zad::cAudio = &device;
    device.Init();
    ASSERT_TRUE(device.m_bInitialized);

    pak->Add("sounds/a.wav", SineWave(440.0, 0.3, 0.3));
    pak->Add("sounds/b.wav", SineWave(1000.0, 0.3, 0.3));
    pak->Add("sounds/c.wav", SineWave(2000.0, 0.3, 0.3));
    pak->Add("sounds/shaders/a.zsnd", "sounds [1] = { type = 1 { wavefile = \"sounds/a.wav\" latentVolume = 1 } }\n");
    pak->Add("sounds/shaders/b.zsnd",
             "sounds [1] = { type = 2 { wavefile = \"sounds/b.wav\" latentVolume = 1 delay = 30 } }\n");
    pak->Add("sounds/shaders/c.zsnd", "sounds [1] = { type = 3 { wavefile = \"sounds/c.wav\" latentVolume = 1 } }\n");
    zadCorvathSFXLocal sfx;
    sfx.LoadAllShaders();

    // 60 tics a second, 735 frames each.
    constexpr int kTic = 735;
    Capture capture;
    const zadVec3 origin(0.0f, 0.0f, 0.0f);
    int tic = 0;
    auto Run = [&](int count) {
        for (int i = 0; i < count; ++i, ++tic) {
            if (tic == 0) {
                sfx.PlaySound(1, 1.0f, nullptr, &origin, 0, -1.0f);
                sfx.PlaySound(2, 1.0f, nullptr, &origin, 0, -1.0f);
            }
            if (tic == 60) {
                sfx.PlaySound(3, 1.0f, nullptr, &origin, 0, -1.0f);
            }
            sfx.UpdateChannels();
            device.Update();
            timer->now += (tic % 3 == 2) ? 16 : 17;
            Render(device.GetDevice(), kTic, capture);
        }
    };
    Run(90);
    auto Level = [&](double hz, int fromTic, int tics) {
        return capture.Tone(hz, size_t(fromTic) * kTic, tics * kTic);
    };
    // a: from tic 0 for 0.3 s.
    EXPECT_GT(Level(440.0, 1, 10), 0.05);
    EXPECT_LT(Level(440.0, 30, 20), 0.005);
    // b: nothing before tic 30, then 0.3 s.
    EXPECT_LT(Level(1000.0, 0, 29), 0.005);
    EXPECT_GT(Level(1000.0, 32, 10), 0.05);
    // c: nothing before tic 60, then from it on.
    EXPECT_LT(Level(2000.0, 0, 60), 0.005);
    EXPECT_GT(Level(2000.0, 61, 10), 0.05);

    sfx.StopAllSounds();
    device.Shutdown();
    zad::cAudio = savedAudio;
    zadPlatform::cApp = savedApp;
}
