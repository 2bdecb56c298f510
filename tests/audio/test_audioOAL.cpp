// ctest-process: shared
// The OpenAL device on OpenAL Soft's loopback device: what it plays is judged from the samples
// rendered by the test, so sound time moves only as the test renders.
#include "audio/openAL/audioOAL.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "support/cvarHelpers.h"
#include "support/memoryPak.h"
#include "support/openALLoopback.h"
#include "support/recordingApp.h"
#include "support/waveWriter.h"

#include <gtest/gtest.h>

using namespace zadTest;

namespace {

// Checks the sound device both by the samples it renders and by the state it reports. A typical
// test puts a wave in the memory pak, starts it through Play, renders into one growing capture and
// measures a window counted from a remembered Now(). Rendering moves a sound along, but an ended
// voice is released only by the next Update, so the order of render, Update and Play matters
// throughout. The last test installs an opener that yields no device and expects the same calls to
// do nothing.
class SoundApp : public RecordingApp {
public:
    // Warnings() searches the log for this exact text, so the two literals must change together.
    SoundApp() { m_warningPrefix = "warning: "; }
    void PrintColor(const uint8 rgba[4], const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        LogText(fmt, args, "");
        va_end(args);
    }
    // Counts matches by restarting the search one character past the last hit; a log without the
    // prefix gives 0.
    int Warnings() const
    {
        int n = 0;
        for (size_t at = log.find("warning: "); at != std::string::npos; at = log.find("warning: ", at + 1)) {
            ++n;
        }
        return n;
    }
};

const zadVec3 kOrigin(0.0f, 0.0f, 0.0f);
// Samples OpenAL Soft takes to move a source to a new gain.
constexpr size_t kSettle = 2048;

// The cvars, opener and pak are members, so they are in place before SetUp calls Init and are
// undone only after TearDown has shut the device down.
class LoopbackDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The app goes in before Init so that whatever Init reports lands in its log.
        m_pSavedApp = zadPlatform::cApp;
        zadPlatform::cApp = &app;
        m_pSavedAudio = zad::cAudio;
        zad::cAudio = &device;
        device.Init();
        // A fatal failure here skips the test body, but TearDown still runs and restores both
        // globals.
        ASSERT_TRUE(device.m_bInitialized);
    }
    void TearDown() override
    {
        device.Shutdown();
        zad::cAudio = m_pSavedAudio;
        zadPlatform::cApp = m_pSavedApp;
    }
    // A relative sound at the listener: its gain is its volume.
    int32 Play(const char* path, float volume = 1.0f, uint32 flags = AUDIO_RELATIVE)
    {
        return device.PlaySound(zadStr(path), kOrigin, volume, 0.0f, 1536.0f, 0.0f, flags);
    }
    // The sample count is truncated to a whole number, and the new samples go on the end of
    // capture.
    void RenderSeconds(double seconds) { Render(device.GetDevice(), int(seconds * kLoopbackRate), capture); }
    size_t Now() const { return capture.left.size(); }

    ScopedCvar volume{snd_volume, "1"};
    ScopedCvar filter{snd_lowpassfilter, "0"};
    ScopedLoopbackOpener opener;
    ScopedMemoryPak pak;
    SoundApp app;
    zadAudioOAL& device = *static_cast<zadAudioOAL*>(zad::GetOpenALDevice());
    Capture capture;

private:
    zadPlatformApp* m_pSavedApp = nullptr;
    zadAudio* m_pSavedAudio = nullptr;
};

} // namespace

TEST_F(LoopbackDevice, FixturesPlayAtTheirFrequencyAndLevel)
{
    struct Row {
        double hz;
        double amplitude;
        float volume;
    };
    const Row rows[] = {{440.0, 0.5, 1.0f}, {1000.0, 0.5, 0.5f}, {2500.0, 0.25, 1.0f}, {440.0, 0.8, 0.25f}};
    // Level per unit of amplitude times volume, taken from the first row. Later rows must match it
    // within 5 percent, so the test needs no exact figure for the panning loss: row two is scaled
    // by 0.5 * 0.5 = 0.25, row four by 0.8 * 0.25 = 0.2.
    double unit = 0.0;
    for (const Row& row : rows) {
        // The amplitude is part of the name because 440 Hz occurs twice. The device reads a path
        // once, so a shared name would replay the first wave at the wrong level.
        const std::string name =
            "sounds/tone" + std::to_string(int(row.hz)) + "_" + std::to_string(row.amplitude) + ".wav";
        pak->Add(name, SineWave(row.hz, row.amplitude, 0.5));
        const size_t from = Now();
        ASSERT_GE(Play(name.c_str(), row.volume), 0);
        RenderSeconds(0.4);
        const double level = capture.Tone(row.hz, from + 2205, 8820);
        // Other frequencies stay quiet.
        EXPECT_LT(capture.Tone(row.hz * 1.5, from + 2205, 8820), level * 0.05);
        const double perUnit = level / (row.amplitude * row.volume);
        if (unit == 0.0) {
            unit = perUnit;
            // A centred mono source is spread over both channels.
            EXPECT_GT(unit, 0.5);
            EXPECT_LE(unit, 1.01);
        }
        EXPECT_NEAR(perUnit / unit, 1.0, 0.05) << row.hz;
        // Together with the 0.4 s above this outlasts the 0.5 s tone, so the Update frees the
        // voice before the next row starts.
        RenderSeconds(0.2);
        device.Update();
    }
}

TEST_F(LoopbackDevice, AllVoicesBusyReturnsMinusOne)
{
    pak->Add("sounds/loop.wav", SineWave(440.0, 0.1, 0.1));
    ASSERT_EQ(device.GetNumSources(), 64);
    // Voices are handed out from the lowest free index, so the returned index equals the loop
    // counter.
    for (int32 i = 0; i < 64; ++i) {
        ASSERT_EQ(Play("sounds/loop.wav", 0.1f, AUDIO_RELATIVE | AUDIO_LOOPING), i);
    }
    EXPECT_EQ(Play("sounds/loop.wav"), -1);
    // A stopped voice can be reused at once, without an Update in between.
    device.StopSound(10);
    EXPECT_EQ(Play("sounds/loop.wav"), 10);
}

TEST_F(LoopbackDevice, AFullVolumeSoundDucksTheOthersUntilTheUpdateAfterItEnds)
{
    // Quiet enough together that OpenAL Soft's output limiter stays out of the way.
    pak->Add("sounds/bed.wav", SineWave(440.0, 0.2, 2.0));
    pak->Add("sounds/voice.wav", SineWave(1500.0, 0.2, 0.3));
    ASSERT_GE(Play("sounds/bed.wav"), 0);
    RenderSeconds(0.1);
    const double normal = capture.Tone(440.0, 441, Now() - 441);
    ASSERT_GE(Play("sounds/voice.wav", 1.0f, AUDIO_RELATIVE | AUDIO_FULLVOLUME), 0);
    size_t from = Now();
    RenderSeconds(0.2);
    // The first kSettle samples are left out because the gain is still moving there; the checks
    // after the next gain change do the same.
    EXPECT_NEAR(capture.Tone(440.0, from + kSettle, Now() - from - kSettle) / normal, 0.333, 0.333 * 0.05);
    // Ducked as well, the voice would reach at most about 0.2 * 0.333 = 0.067, so a level above
    // 0.1 shows that it is exempt from its own ducking.
    EXPECT_GT(capture.Tone(1500.0, from + kSettle, Now() - from - kSettle), 0.1);

    // A sound started meanwhile starts ducked.
    pak->Add("sounds/other.wav", SineWave(700.0, 0.1, 1.0));
    const int32 other = Play("sounds/other.wav");
    ASSERT_GE(other, 0);
    EXPECT_FLOAT_EQ(device.GetSource(other).m_fGainScale, zadAudioOAL::kDuckedGain);

    // The voice ends; the bed stays ducked until the next Update.
    RenderSeconds(0.2);
    // The voice has now had 0.4 s for its 0.3 s of sound. No settling time is skipped, since no
    // gain has changed.
    from = Now();
    RenderSeconds(0.1);
    EXPECT_NEAR(capture.Tone(440.0, from, Now() - from) / normal, 0.333, 0.333 * 0.05);
    device.Update();
    from = Now();
    RenderSeconds(0.1);
    EXPECT_NEAR(capture.Tone(440.0, from + kSettle, Now() - from - kSettle) / normal, 1.0, 0.05);
}

TEST_F(LoopbackDevice, TheLowPassFilterRemovesMostOfAHighTone)
{
    pak->Add("sounds/high.wav", SineWave(10000.0, 0.5, 0.3));
    ASSERT_GE(Play("sounds/high.wav"), 0);
    RenderSeconds(0.25);
    const double open = capture.Tone(10000.0, 2205, 6615);
    device.Update();
    RenderSeconds(0.1);
    device.Update();

    // The settings change before a second voice starts, and both measurements begin 2205 samples
    // into their sound, so they compare the same stretch of the same wave.
    ScopedCvar on(snd_lowpassfilter, "1");
    ScopedCvar gain(snd_lowpassgain, "0.1");
    const size_t from = Now();
    ASSERT_GE(Play("sounds/high.wav"), 0);
    RenderSeconds(0.25);
    const double filtered = capture.Tone(10000.0, from + 2205, 6615);
    EXPECT_GT(open, 0.2);
    EXPECT_LT(filtered, open * 0.2);
}

TEST_F(LoopbackDevice, TheWaterPresetLeavesATailAfterAClick)
{
    pak->Add("sounds/click.wav", ClickWave(0.05));
    ASSERT_GE(Play("sounds/click.wav"), 0);
    RenderSeconds(0.5);
    const double dry = capture.Rms(kLoopbackRate / 10, kLoopbackRate / 5);
    device.Update();

    device.SetReverb(&kReverbUnderwater);
    const size_t from = Now();
    ASSERT_GE(Play("sounds/click.wav"), 0);
    RenderSeconds(0.5);
    const double wet = capture.Rms(from + kLoopbackRate / 10, kLoopbackRate / 5);
    EXPECT_LT(dry, 1e-4);
    EXPECT_GT(wet, 10.0 * dry);
    // If dry were exactly zero, the ratio above would accept the faintest noise, so the tail also
    // needs an absolute floor.
    EXPECT_GT(wet, 3e-4);
    // The same preset again makes no second effect; null turns reverb off.
    device.SetReverb(&kReverbUnderwater);
    int effects = 0;
    for (auto& node : device.m_reverbEffects) {
        effects += node.value != 0 ? 1 : 0;
    }
    EXPECT_EQ(effects, 1);
    device.SetReverb(nullptr);
    EXPECT_EQ(device.m_dwCurrentReverb, 0u);
}

TEST_F(LoopbackDevice, AFileIsReadOnceAndAMissingLocalisedFileFallsBack)
{
    pak->Add("sounds/a.wav", SineWave(440.0, 0.5, 0.05));
    EXPECT_GE(Play("sounds/a.wav"), 0);
    EXPECT_GE(Play("sounds/a.wav"), 0);
    EXPECT_EQ(pak->Reads("sounds/a.wav"), 1);

    // With this language set the localised path is tried first. The failed attempt counts as a
    // read, and the fallback then finds the copy already loaded, so the plain path stays at one
    // read.
    ScopedCvar french(snd_voicelanguage, "1");
    EXPECT_GE(Play("sounds/a.wav"), 0);
    EXPECT_EQ(pak->Reads("localized/fr/sounds/a.wav"), 1);
    EXPECT_EQ(pak->Reads("sounds/a.wav"), 1);
    // A French file there is taken.
    pak->Add("localized/fr/sounds/b.wav", SineWave(600.0, 0.5, 0.05));
    EXPECT_GE(Play("sounds/b.wav"), 0);
    EXPECT_EQ(pak->Reads("sounds/b.wav"), 0);
    // A path that names its language folder is not prefixed again.
    EXPECT_GE(Play("localized/fr/sounds/b.wav"), 0);
    EXPECT_EQ(pak->Reads("localized/fr/localized/fr/sounds/b.wav"), 0);
    // A missing file is -1, without a message.
    EXPECT_EQ(Play("sounds/none.wav"), -1);
    EXPECT_EQ(app.Warnings(), 0);
}

TEST_F(LoopbackDevice, ARefusedFileWarnsOnceAndIsNotReadAgain)
{
    pak->Add("sounds/float.wav", WaveFile(WaveChunk("fmt ", WaveFormat(3, 1, 44100, 32)) + WaveChunk("data", "abcd")));
    EXPECT_EQ(Play("sounds/float.wav"), -1);
    EXPECT_EQ(Play("sounds/float.wav"), -1);
    EXPECT_EQ(app.Warnings(), 1);
    EXPECT_TRUE(app.Contains("sounds/float.wav")) << app.log;
    EXPECT_TRUE(app.Contains("not PCM")) << app.log;
    // The refusal is remembered, so the second Play returns -1 without a read or another warning.
    EXPECT_EQ(pak->Reads("sounds/float.wav"), 1);
}

TEST_F(LoopbackDevice, AnEndedSoundIsPlayingUntilTheNextUpdate)
{
    pak->Add("sounds/short.wav", SineWave(440.0, 0.5, 0.05));
    const int32 voice = Play("sounds/short.wav");
    ASSERT_GE(voice, 0);
    const uint32 id = device.GetSoundID(voice);
    EXPECT_NE(id, 0u);
    RenderSeconds(0.1);
    // IsPlaying reports the device's own record, which rendering past the end of the wave does not
    // change.
    EXPECT_TRUE(device.IsPlaying(voice));
    device.Update();
    EXPECT_FALSE(device.IsPlaying(voice));
    EXPECT_EQ(device.GetSoundID(voice), 0u);
    // The next sound takes the next id.
    EXPECT_EQ(device.GetSoundID(Play("sounds/short.wav")), id + 1);
}

TEST_F(LoopbackDevice, SoundIdsSkipZeroAndTheErrorValue)
{
    pak->Add("sounds/a.wav", SineWave(440.0, 0.5, 0.05));
    // The counter holds the last id given out. The next is 0xFFFFFFFE; after that 0xFFFFFFFF and 0
    // are both passed over, which gives 1.
    Snd_SetSoundIDCounter(0xFFFFFFFDu);
    EXPECT_EQ(device.GetSoundID(Play("sounds/a.wav")), 0xFFFFFFFEu);
    EXPECT_EQ(device.GetSoundID(Play("sounds/a.wav")), 1u);
}

TEST_F(LoopbackDevice, IndexOperationsIgnoreIndicesTheDeviceDoesNotHave)
{
    pak->Add("sounds/a.wav", SineWave(440.0, 0.5, 0.5));
    const int32 voice = Play("sounds/a.wav");
    // One index below the range, the first one past the 64 voices, and one far outside.
    for (int32 index : {-1, 64, 1000}) {
        device.StopSound(index);
        device.SetVolume(index, 0.5f);
        device.SetPitch(index, 2.0f);
        device.SetPosition(index, kOrigin);
        device.UpdateSound(index, 0.5f, kOrigin);
        device.SetSoundReverb(&kReverbUnderwater, index);
        EXPECT_FALSE(device.IsPlaying(index));
        EXPECT_FALSE(device.IsLooping(index));
        EXPECT_EQ(device.GetSoundID(index), 0u);
        EXPECT_EQ(device.GetVolume(index), 0.0f);
    }
    EXPECT_TRUE(device.IsPlaying(voice));
}

TEST_F(LoopbackDevice, SetVolumeScalesAndDoesNotLowerAFadedVoice)
{
    pak->Add("sounds/a.wav", SineWave(440.0, 0.5, 0.5));
    ScopedCvar half(snd_volume, "0.5");
    const int32 voice = Play("sounds/a.wav", 1.0f);
    EXPECT_FLOAT_EQ(device.GetVolume(voice), 0.5f);
    device.SetVolume(voice, 0.001f);
    EXPECT_FLOAT_EQ(device.GetVolume(voice), 0.0005f);
    // This would scale to 0.00005, but the voice is already faded to 0.0005 and keeps that value.
    // The louder request below is accepted again: 0.5 * 0.5 = 0.25.
    device.SetVolume(voice, 0.0001f);
    EXPECT_FLOAT_EQ(device.GetVolume(voice), 0.0005f);
    device.SetVolume(voice, 0.5f);
    EXPECT_FLOAT_EQ(device.GetVolume(voice), 0.25f);
}

TEST_F(LoopbackDevice, PrintSoundInfoNamesTheDeviceAndItsVoices)
{
    app.log.clear();
    Cmd_Execute("printsoundinfo\n");
    // No sound has been started, so the whole report is the heading, the device and the source
    // count.
    EXPECT_EQ(app.log, "------------- Sound Info -------------\nDevice: OpenAL Soft\nAvailable Sources: 64\n");
}

TEST(NoSoundDevice, TheGameRunsSilentAfterOneWarning)
{
    // Static storage keeps the opener alive while the device class holds its address; the previous
    // one is put back at the end.
    static const zadOpenALDeviceOpener kNone = {[](void*) -> ALCdevice* { return nullptr; }, nullptr, nullptr};
    const zadOpenALDeviceOpener* saved = zadAudioOAL::SetDeviceOpener(&kNone);
    SoundApp app;
    zadPlatformApp* savedApp = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    zadAudioOAL& device = *static_cast<zadAudioOAL*>(zad::GetOpenALDevice());
    device.Init();
    EXPECT_FALSE(device.m_bInitialized);
    EXPECT_EQ(app.Warnings(), 1);
    EXPECT_TRUE(app.Contains("Failed to create OpenAL device")) << app.log;
    EXPECT_EQ(device.PlaySound(zadStr("sounds/a.wav"), kOrigin, 1.0f, 0.0f, 1.0f, 0.0f, 0), -1);
    EXPECT_EQ(device.PlayWave(nullptr, kOrigin, 1.0f, 0.0f, 1.0f, 0.0f, 0), -1);
    // A failed PlaySound result can be passed straight on: -1 gives id 0.
    EXPECT_EQ(device.GetSoundID(-1), 0u);
    device.StopSound(-1);
    device.Update();
    app.log.clear();
    Cmd_Execute("printsoundinfo\n");
    EXPECT_TRUE(app.Contains("Device: none\n")) << app.log;
    device.Shutdown();
    zadPlatform::cApp = savedApp;
    zadAudioOAL::SetDeviceOpener(saved);

    // The null device.
    zadAudio none;
    // The base class answers by itself, with -1, 0 or null, so callers need no separate check for
    // a missing device.
    EXPECT_EQ(none.GetNumSources(), -1);
    EXPECT_EQ(none.PlaySound(zadStr("x"), kOrigin, 1.0f, 0.0f, 1.0f, 0.0f, 0), -1);
    EXPECT_EQ(none.GetSoundID(-1), 0u);
    EXPECT_EQ(none.CreateWave(), nullptr);
}
