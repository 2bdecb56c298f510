// ctest-process: shared
// The sound-effect service on a recording device: which shaders and entries start, how channels
// are limited, stolen, delayed and faded, and where their sounds are placed. The engine's random
// generators are seeded, so every scenario repeats exactly.
#include "game/actor.h"
#include "game/game.h"
#include "game/player/player.h"
#include "game/sfx/corvathSFX.h"
#include "math/scalarMath.h"
#include "support/audioFakes.h"
#include "support/memoryPak.h"
#include "support/recordingApp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace zadTest;

namespace {

// A game whose one local player's view is at m_view, flying m_ship.
class ListenerGame : public zadGameLocal {
public:
    ListenerGame() { m_ship.m_link.Remove(); } // the ship is the test's, not the object list's
    zadPuppet* GetNearestLocalPlayer(const zadVec3& point, zadVec3& outPosition) override
    {
        outPosition = m_bHasShip ? m_view : point;
        return m_bHasShip ? &m_ship : nullptr;
    }
    bool IsLocalPuppet(const zadPuppet* ship) override { return ship != nullptr && ship == &m_ship; }
    void Warning(const char* format, ...) override
    {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        warnings += text;
    }
    zadPuppet m_ship;
    zadVec3 m_view = zadVec3(0.0f, 0.0f, 0.0f);
    bool m_bHasShip = true;
    std::string warnings;
};

const zadVec3 kZero(0.0f, 0.0f, 0.0f);

class SoundEffects : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pSavedGame = zadGame::cLocal;
        zadGame::cLocal = &game;
        m_pSavedApp = zadPlatform::cApp;
        zadPlatform::cApp = &app;
        zadMath::SeedRandom(12345);
    }
    void TearDown() override
    {
        sfx.StopAllSounds();
        zadGame::cLocal = m_pSavedGame;
        zadPlatform::cApp = m_pSavedApp;
    }
    // A shader file of the given header and entries.
    void Shader(const std::string& name, const std::string& header, const std::vector<std::string>& entries)
    {
        std::string text = "sounds [" + std::to_string(entries.size()) + "] = {\n" + header + "\n";
        for (const std::string& entry : entries) {
            text += "{ " + entry + " }\n";
        }
        pak->Add("sounds/shaders/" + name + ".zsnd", text + "}\n");
        sfx.LoadShader(zadStr(("sounds/shaders/" + name + ".zsnd").c_str()));
    }
    uint32 Play(int32 type, zadActor* source = nullptr, const zadVec3& at = kZero, uint32 flags = 0)
    {
        return sfx.PlaySound(type, 1.0f, source, &at, flags, -1.0f);
    }
    void Tics(int32 n)
    {
        for (int32 i = 0; i < n; ++i) {
            // 50 ms every 3 tics.
            timer->now += (m_iTic++ % 3 == 2) ? 16 : 17;
            sfx.UpdateChannels();
        }
    }
    int Starts(const char* path)
    {
        int n = 0;
        for (const RecordingAudio::Start& s : audio.Get().starts) {
            n += s.path == path ? 1 : 0;
        }
        return n;
    }

    ScopedMemoryPak pak;
    ScopedRecordingAudio audio;
    ScopedManualTimer timer;
    ListenerGame game;
    RecordingApp app;
    // Sources outlive the service's references to them.
    zadActor actors[2];
    zadCorvathSFXLocal sfx;

private:
    int32 m_iTic = 0;
    zadGameLocal* m_pSavedGame = nullptr;
    zadPlatformApp* m_pSavedApp = nullptr;
};

} // namespace

TEST_F(SoundEffects, ShadersSharingANumberAreDrawnByTheirWeights)
{
    Shader("light", "type = 5 weight = 1", {"wavefile = \"light.wav\""});
    Shader("heavy", "type = 5 weight = 3", {"wavefile = \"heavy.wav\""});
    for (int i = 0; i < 10000; ++i) {
        EXPECT_NE(Play(5), kSFXNoSound);
        sfx.StopAllSounds();
    }
    EXPECT_NEAR(Starts("light.wav"), 2500, 200);
    EXPECT_NEAR(Starts("heavy.wav"), 7500, 200);
    EXPECT_EQ(Starts("light.wav") + Starts("heavy.wav"), 10000);
}

TEST_F(SoundEffects, AnEntryOfChanceOneHalfPlaysAboutHalfTheTime)
{
    Shader("maybe", "type = 2", {"wavefile = \"always.wav\"", "wavefile = \"maybe.wav\" random = 0.5"});
    for (int i = 0; i < 10000; ++i) {
        Play(2);
        sfx.StopAllSounds();
    }
    EXPECT_EQ(Starts("always.wav"), 10000);
    EXPECT_NEAR(Starts("maybe.wav"), 5000, 250);
}

TEST_F(SoundEffects, OverlapAndPerSourceLimits)
{
    Shader("overlap", "type = 1", {"wavefile = \"o.wav\" bLimitOverlapTime = 1 minimumOverlapTime = 0.5"});
    Shader("single", "type = 2", {"wavefile = \"s.wav\" bOneInstancePerSource = 1"});
    EXPECT_NE(Play(1), 0u);
    // The start is the channel's first tic.
    Tics(28);
    EXPECT_EQ(Play(1), 0u);
    Tics(1);
    EXPECT_NE(Play(1), 0u);
    EXPECT_EQ(Starts("o.wav"), 2);

    zadActor& a = actors[0];
    zadActor& b = actors[1];
    EXPECT_NE(Play(2, &a), 0u);
    EXPECT_EQ(Play(2, &a), 0u);
    EXPECT_NE(Play(2, &b), 0u);
    // Sounds without a source count as one source.
    EXPECT_NE(Play(2), 0u);
    EXPECT_EQ(Play(2), 0u);
    EXPECT_EQ(Starts("s.wav"), 3);
    // Once the first has ended, the source may start it again.
    for (int32 i = 0; i < RecordingAudio::kVoices; ++i) {
        if (audio->voices[i].path == "s.wav") {
            audio->End(i);
        }
    }
    Tics(1);
    EXPECT_NE(Play(2, &a), 0u);
}

TEST_F(SoundEffects, StealingTakesTheLastOfTheLowestBelowThePriorityAndNeverOneHundred)
{
    Shader("p40", "type = 1", {"wavefile = \"p40.wav\" priority = 40"});
    Shader("p30", "type = 2", {"wavefile = \"p30.wav\" priority = 30"});
    Shader("p100", "type = 3", {"wavefile = \"p100.wav\" priority = 100"});
    Shader("p60", "type = 4", {"wavefile = \"p60.wav\" priority = 60"});
    // 64 channels: 30, 40, 30, 100, 40, ... so the lowest are the 30s, the last of them at 60.
    int32 lastThirty = -1;
    for (int32 i = 0; i < 64; ++i) {
        const int32 type = i % 3 == 0 ? 2 : (i == 10 ? 3 : 1);
        Play(type);
        if (type == 2) {
            lastThirty = i;
        }
    }
    ASSERT_EQ(sfx.GetChannelCount(), 64u);
    const uint32 victimId = audio->voices[lastThirty].id;
    const uint32 id = Play(4);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(audio->stops, std::vector<int32>({lastThirty}));
    EXPECT_EQ(audio->voices[lastThirty].path, "p60.wav");
    EXPECT_NE(audio->voices[lastThirty].id, victimId);
    // The 60s take the other 30s, then the 40s; then only equal priorities and the 100 are left.
    for (int32 i = 0; i < 70; ++i) {
        Play(4);
    }
    EXPECT_EQ(Starts("p60.wav"), 1 + 21 + 41);
    EXPECT_EQ(audio->voices[10].path, "p100.wav");
}

// A ship's sound may also take an equal-priority channel of another source, never one
// of its own or one of priority 100; other sources never take a ship's channel.
TEST_F(SoundEffects, AShipsSoundAlsoStealsEqualPrioritiesOfOtherSourcesButNeverFromItself)
{
    Shader("p50", "type = 1", {"wavefile = \"p50.wav\" priority = 50"});
    Shader("p70", "type = 2", {"wavefile = \"p70.wav\" priority = 70"});
    Shader("p100", "type = 3", {"wavefile = \"p100.wav\" priority = 100"});
    Shader("ship", "type = 4", {"wavefile = \"ship.wav\" priority = 50"});
    Shader("rock", "type = 5", {"wavefile = \"rock.wav\" priority = 90"});
    zadPuppet ship;
    ship.m_link.Remove(); // the test's, not the object list's
    ASSERT_TRUE(ship.GetClass()->IsA("zadPuppet"));
    zadActor& rock = actors[0];

    // 64 channels: the ship's own 50s at 0..9, another source's 70s at 10..19 (the last at 19),
    // 100s at 20..29, sourceless 50s from 30 on.
    for (int32 i = 0; i < 64; ++i) {
        if (i < 10) {
            Play(4, &ship);
        } else if (i < 20) {
            Play(2, &rock);
        } else if (i < 30) {
            Play(3);
        } else {
            Play(1);
        }
    }
    ASSERT_EQ(sfx.GetChannelCount(), 64u);

    // Nothing lies below 50: the first pass finds no victim; the second takes the last of the
    // lowest of other sources (the last sourceless 50), not the ship's own 50s.
    EXPECT_NE(Play(4, &ship), 0u);
    EXPECT_EQ(audio->stops, std::vector<int32>({63}));
    EXPECT_EQ(audio->voices[63].path, "ship.wav");

    // A non-ship source of priority 90 takes the sourceless 50s (below 90, the last first), never
    // the ship's 50s.
    for (int32 i = 0; i < 33; ++i) {
        EXPECT_NE(Play(5, &rock), 0u) << i;
    }
    int32 rocks = 0;
    for (int32 v = 30; v < 63; ++v) {
        rocks += audio->voices[v].path == "rock.wav" ? 1 : 0;
    }
    EXPECT_EQ(rocks, 33);
    for (int32 v = 0; v < 10; ++v) {
        EXPECT_EQ(audio->voices[v].path, "ship.wav") << v;
    }
    EXPECT_EQ(audio->voices[63].path, "ship.wav");
    // Nothing below 50 is left that is not the ship's: the rock's 50 starts nothing.
    const size_t stopsBefore = audio->stops.size();
    EXPECT_EQ(Play(1, &rock), 0u);
    EXPECT_EQ(audio->stops.size(), stopsBefore);

    // The ship's 50 now finds only its own 50s at its priority (never taken from itself), the
    // 70s and 90s above it and the 100s: it starts nothing.
    EXPECT_EQ(Play(4, &ship), 0u);
    EXPECT_EQ(audio->stops.size(), stopsBefore);
    EXPECT_EQ(Starts("ship.wav"), 11);

    // A second ship takes the first ship's equal-priority channels, the last first.
    zadPuppet other;
    other.m_link.Remove();
    EXPECT_NE(Play(4, &other), 0u);
    EXPECT_EQ(audio->stops.back(), 63);
    EXPECT_NE(Play(4, &other), 0u);
    EXPECT_EQ(audio->stops.back(), 9);
    EXPECT_EQ(audio->voices[20].path, "p100.wav");
    EXPECT_EQ(audio->voices[19].path, "p70.wav");
    sfx.StopAllSounds();
}

TEST_F(SoundEffects, ADelayOfThirtyTicsStartsTheWaveFiveHundredMillisecondsLater)
{
    Shader("later", "type = 1", {"wavefile = \"later.wav\" delay = 30"});
    const int64 start = timer->now;
    EXPECT_EQ(Play(1), 0u);
    EXPECT_EQ(Starts("later.wav"), 0);
    while (Starts("later.wav") == 0 && timer->now < start + 1000) {
        Tics(1);
    }
    // Tic 30 ends 500 ms after the start; the wave goes out with the first tic after it.
    EXPECT_GE(timer->now - start, 500);
    EXPECT_LE(timer->now - start, 517);
}

TEST_F(SoundEffects, AFallingEnvelopeEndsTheSound)
{
    Shader("fade", "type = 1",
           {"wavefile = \"fade.wav\" latentVolume = 1 bEnableVolumeEnvelope = 1 volume_envelope = { start = 1 end = 0 "
            "duration = 60 }"});
    const uint32 id = Play(1);
    ASSERT_NE(id, 0u);
    int32 tics = 0;
    float lastVolume = 1.0f;
    while (sfx.IsSoundPlaying(id) && tics < 200) {
        Tics(1);
        ++tics;
        if (sfx.IsSoundPlaying(id)) {
            EXPECT_LT(audio->voices[0].volume, lastVolume);
            lastVolume = audio->voices[0].volume;
        }
    }
    EXPECT_GE(tics, 59);
    EXPECT_LE(tics, 60);
    EXPECT_EQ(audio->stops.size(), 1u);

    // A duration of 0 is the end at once.
    Shader("cut", "type = 2",
           {"wavefile = \"cut.wav\" bEnableVolumeEnvelope = 1 volume_envelope = { start = 1 end = 0 duration = 0 }"});
    const uint32 cut = Play(2);
    Tics(1);
    EXPECT_FALSE(sfx.IsSoundPlaying(cut));
}

TEST_F(SoundEffects, SoundsFromFarSourcesAreNotStartedAndFarLoopsStop)
{
    Shader("hum", "type = 1", {"wavefile = \"hum.wav\" bLooping = 1"});
    Shader("loud", "type = 2", {"wavefile = \"loud.wav\" bFullVolume = 1"});
    zadActor& near = actors[0];
    zadActor& far = actors[1];
    near.m_origin = zadVec3(1535.0f, 0.0f, 0.0f);
    far.m_origin = zadVec3(0.0f, 1536.0f, 0.0f);
    EXPECT_NE(Play(1, &near, near.m_origin), 0u);
    EXPECT_EQ(Play(1, &far, far.m_origin), 0u);
    EXPECT_NE(Play(2, &far, far.m_origin), 0u);
    EXPECT_EQ(Starts("hum.wav"), 1);
    // The near source moves away: its loop stops.
    Tics(1);
    EXPECT_EQ(audio->stops.size(), 0u);
    near.m_origin = zadVec3(2000.0f, 0.0f, 0.0f);
    Tics(1);
    EXPECT_EQ(audio->stops.size(), 1u);
}

TEST_F(SoundEffects, PositionsAreTakenIntoTheNearestShipsFrame)
{
    struct Row {
        float yaw, pitch, roll;
        zadVec3 point;
        zadVec3 expected;
    };
    const float q = float(M_PI / 2.0);
    game.m_view = zadVec3(10.0f, 20.0f, 30.0f);
    const Row rows[] = {
        {0.0f, 0.0f, 0.0f, zadVec3(110.0f, 20.0f, 30.0f), zadVec3(100.0f, 0.0f, 0.0f)},
        {q, 0.0f, 0.0f, zadVec3(110.0f, 20.0f, 30.0f), zadVec3(0.0f, -100.0f, 0.0f)},
        {0.0f, q, 0.0f, zadVec3(10.0f, 120.0f, 30.0f), zadVec3(0.0f, 0.0f, 100.0f)},
        {0.0f, 0.0f, q, zadVec3(10.0f, 20.0f, 130.0f), zadVec3(100.0f, 0.0f, 0.0f)},
        {q, q, 0.0f, zadVec3(110.0f, 20.0f, 30.0f), zadVec3(0.0f, 0.0f, -100.0f)},
        {0.3f, -0.7f, 1.1f, zadVec3(10.0f, 20.0f, 30.0f), zadVec3(0.0f, 0.0f, 0.0f)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.yaw << " " << row.pitch << " " << row.roll);
        game.m_ship.m_yaw = row.yaw;
        game.m_ship.m_pitch = row.pitch;
        game.m_ship.m_roll = row.roll;
        zadVec3 position = row.point;
        zadVec3 out;
        sfx.GetListenerRelativePosition(out, position, false);
        EXPECT_NEAR(out.x, row.expected.x, 1e-3f);
        EXPECT_NEAR(out.y, row.expected.y, 1e-3f);
        EXPECT_NEAR(out.z, row.expected.z, 1e-3f);
        // Written back into the position.
        EXPECT_EQ(position.x, out.x);
        // Distance only: straight above at the distance.
        position = row.point;
        sfx.GetListenerRelativePosition(out, position, true);
        EXPECT_EQ(out.x, 0.0f);
        const zadVec3& e = row.expected;
        EXPECT_NEAR(out.y, std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z), 0.2f);
        EXPECT_EQ(out.z, 0.0f);
    }
    game.m_bHasShip = false;
    zadVec3 position(5.0f, 5.0f, 5.0f);
    zadVec3 out(1.0f, 1.0f, 1.0f);
    sfx.GetListenerRelativePosition(out, position, false);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(position.x, 5.0f);
}

TEST_F(SoundEffects, RequestsTheServiceCannotServe)
{
    Shader("one", "type = 3", {"wavefile = \"one.wav\""});
    EXPECT_EQ(Play(-1), kSFXNoSound);
    EXPECT_EQ(Play(4), kSFXNoSound);
    EXPECT_EQ(game.warnings, "zadSoundShaderManager::PlaySound: RefIndex -1 out of range (4)\n"
                             "zadSoundShaderManager::PlaySound: RefIndex 4 out of range (4)\n");
    // An empty slot, an empty name, a shader without entries.
    EXPECT_EQ(Play(0), kSFXNoSound);
    EXPECT_EQ(sfx.PlaySoundByName(zadStr(""), 1.0f, nullptr, &kZero, 0, -1.0f), kSFXNoSound);
    EXPECT_EQ(sfx.PlaySoundByName(zadStr("sounds/shaders/none.zsnd"), 1.0f, nullptr, &kZero, 0, -1.0f), 0u);
    // Ids of 0 are no sound.
    EXPECT_FALSE(sfx.IsSoundPlaying(0));
    sfx.StopSoundByID(0);
    // A pitch of 0 or less from the shader plays at 1.0.
    const uint32 id = Play(3);
    EXPECT_TRUE(sfx.IsSoundPlaying(id));
    EXPECT_EQ(audio->voices[0].pitch, 1.0f);
    // StopSound with -1 stops every sound of the source.
    zadActor& a = actors[0];
    Play(3, &a);
    sfx.StopSound(&a, -1);
    EXPECT_EQ(audio->Playing(), 1);
    sfx.StopSoundByID(id);
    EXPECT_EQ(audio->Playing(), 0);
}

TEST_F(SoundEffects, DeviceFlagsAndPlacement)
{
    Shader("plain", "type = 1", {"wavefile = \"plain.wav\""});
    Shader("voice", "type = 2", {"wavefile = \"voice.wav\" bVoice = 1"});
    Shader("placed", "type = 3", {"wavefile = \"placed.wav\" bNeverFullVolume = 1"});
    zadActor& a = actors[0];
    a.m_origin = zadVec3(100.0f, 0.0f, 0.0f);
    Play(1);
    Play(1, &a, a.m_origin, SFX_FAR_ROLLOFF | SFX_LOOPING);
    Play(2);
    Play(3);
    const std::vector<RecordingAudio::Start>& s = audio->starts;
    ASSERT_EQ(s.size(), 4u);
    // Without a source: relative at the listener.
    EXPECT_EQ(s[0].flags, uint32(AUDIO_RELATIVE));
    EXPECT_EQ(s[0].rolloff, 0.0f);
    EXPECT_EQ(s[0].maxDistance, 1536.0f);
    // From a source: placed in the listener's frame, far rolloff, looping.
    EXPECT_EQ(s[1].flags, uint32(AUDIO_LOOPING));
    EXPECT_EQ(s[1].position.x, 100.0f);
    EXPECT_EQ(s[1].rolloff, 3.0f);
    EXPECT_EQ(s[1].referenceDistance, 192.0f);
    // A voice is a full-volume sound at the voice volume.
    EXPECT_EQ(s[2].flags, uint32(AUDIO_RELATIVE | AUDIO_FULLVOLUME));
    // Never full volume: placed even without a source.
    EXPECT_EQ(s[3].flags, 0u);
    EXPECT_EQ(s[3].rolloff, 0.8f);
    EXPECT_TRUE(sfx.IsRefIndexLooping(1) == false);
    sfx.StopLoopingSounds(&a);
    EXPECT_EQ(audio->stops.size(), 1u);
}

TEST_F(SoundEffects, ALocalShipsOwnSoundsPlayRelativeAndOtherShipsArePlaced)
{
    Shader("engine", "type = 1", {"wavefile = \"engine.wav\""});
    zadPuppet other;
    other.m_link.Remove();
    const struct {
        const char* name;
        zadPuppet* ship;
        bool relative;
    } cases[] = {
        {"the local ship, its camera detached", &game.m_ship, true},
        {"another player's ship", &other, false},
    };
    game.m_ship.m_dwPuppetFlags |= PSF_DEATHCAM;
    game.m_view = zadVec3(0.0f, -375.0f, 375.0f); // the death camera, away from the ship
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        audio->starts.clear();
        c.ship->m_origin = zadVec3(200.0f, 0.0f, 0.0f);
        Play(1, c.ship, kZero);
        ASSERT_EQ(audio->starts.size(), 1u);
        EXPECT_EQ(audio->starts[0].flags, c.relative ? uint32(AUDIO_RELATIVE) : 0u);
    }
    sfx.StopAllSounds();
}
