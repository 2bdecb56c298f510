// The cockpit's voices on a recording sound device: the bike computer's line rules and its path
// rules against a mounted fixture package (languages fr and de, the variants 01-03 with no 04,
// the "bel"/"fly" pilot pair), the pilot voice's interruption, distance, follow, save block and
// variants, and the incoming-missile beep's cadence.
#include "support/audioFakes.h"
#include "support/mountedPackage.h"
#include "support/recordingApp.h"

#include "audio/audio.h"
#include "core/archive.h"
#include "core/cvar.h"
#include "framework/delegate.h"
#include "game/corvathBikerVoice.h"
#include "game/corvathDemo.h"
#include "game/defs/bikeComputerDef.h"
#include "game/defs/definitions.h"
#include "game/defs/splashDef.h"
#include "game/game.h"
#include "game/hudWidgets/corvathBikeComp.h"
#include "game/hudWidgets/corvathIncomingBeep.h"
#include "game/sfx/corvathSFX.h"
#include "math/scalarMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

extern zadCvar g_bikecompname;
extern zadCvar g_bikeCompVolume;

namespace {

using zadTest::RecordingAudio;

const zadTest::MountedPackage::Members& VoiceMembers()
{
    static const zadTest::MountedPackage::Members members = {
        {"sounds/bikecomp/TST_AA.wav", "en"},
        {"localized/fr/sounds/bikecomp/TST_AA.wav", "fr"},
        {"sounds/bikecomp/TST_BB.wav", "en"},
        {"localized/de/sounds/bikecomp/TST_BB01.wav", "de1"},
        {"localized/de/sounds/bikecomp/TST_BB02.wav", "de2"},
        {"localized/de/sounds/bikecomp/TST_BB03.wav", "de3"},
        {"sounds/bikecomp/TST_CC01.wav", "1"},
        {"sounds/bikecomp/TST_CC02.wav", "2"},
        {"sounds/bikecomp/TST_CC03.wav", "3"},
        {"sounds/bikecomp/TST_CC05.wav", "5"},
        {"sounds/bikecomp/TST_DD.wav", "en"},
        {"sounds/bikecomp/NOL_AA.wav", "en"},
        {"sounds/biker/DAD_DT.wav", "dt"},
        {"sounds/biker/DAD_PN.wav", "pn"},
        {"sounds/biker/DAD_TN.wav", "tn"},
        {"sounds/biker/DAD_GP01.wav", "gp1"},
        {"sounds/biker/DAD_GP02.wav", "gp2"},
        {"sounds/biker/bel_DT.wav", "bel"},
        {"localized/fr/sounds/biker/fly_DT.wav", "fly"},
    };
    return members;
}

void ReadVoiceDefinitions()
{
    static const bool read = [] {
        zadDefFile file;
        Defs_ParseText("defs/bikeComputerVoices.txt",
                       "Voice_Test { prefix TST bEnglish 1 bFrench 1 bGerman 1 }\n"
                       "Voice_EnglishOnly { prefix NOL bEnglish 1 }\n",
                       file);
        zadBikeComputerDefinition::Instance().ReadDefinitions(file);
        return true;
    }();
    (void)read;
}

// A demo service that may be playing a splash demo.
class VoicesDemo : public zadCorvathDemo {
public:
    zadSplashInfo* GetPlayingSplash() override { return splash; }
    zadSplashInfo* splash = nullptr;
};

// The sound-effect service: a source's listener-frame position is its world position; every
// start is recorded.
class VoicesSFX : public zadCorvathSFX {
public:
    zadVec3& GetListenerRelativePosition(zadVec3& out, zadVec3& position, bool distanceOnly) override
    {
        out = position;
        return out;
    }
    uint32 PlaySound(int32 refIndex, float volume, zadActor* source, const zadVec3* position, uint32 flags,
                     float pitch) override
    {
        plays.push_back({refIndex, volume, flags, pitch});
        return 1;
    }
    struct Play {
        int32 refIndex;
        float volume;
        uint32 flags;
        float pitch;
    };
    std::vector<Play> plays;
};

class VoicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ReadVoiceDefinitions();
        m_pSavedApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        m_pSavedDemo = zadGame::cDemo;
        zadGame::cDemo = &m_demo;
        m_pSavedSFX = zadGame::cSFX;
        zadGame::cSFX = &m_sfx;
        g_bikecompname.Set("TST");
        snd_voicelanguage.Set("0");
        zadMath::SeedRandom(7);
    }
    void TearDown() override
    {
        g_bikecompname.Set("BRE");
        g_bikeCompVolume.Set("1");
        snd_voicelanguage.Set("0");
        zadGame::cSFX = m_pSavedSFX;
        zadGame::cDemo = m_pSavedDemo;
        zadPlatform::cApp = m_pSavedApp;
    }

    RecordingAudio& Audio() { return m_audio.Get(); }
    std::string LastStart() { return Audio().starts.empty() ? "" : Audio().starts.back().path; }

    zadTest::MountedPackage m_package{VoiceMembers()};
    zadTest::ScopedRecordingAudio m_audio;
    RecordingApp m_app;
    VoicesDemo m_demo;
    VoicesSFX m_sfx;
    zadPlatformApp* m_pSavedApp = nullptr;
    zadCorvathDemo* m_pSavedDemo = nullptr;
    zadCorvathSFX* m_pSavedSFX = nullptr;
};

// ---- the bike computer ----------------------------------------------------------------------------

TEST_F(VoicesTest, BikeComputerPathRules)
{
    struct Row {
        const char* voice;
        const char* language;
        const char* code;
        std::set<std::string> allowed; // empty: no file
    };
    const Row rows[] = {
        {"TST", "0", "AA", {"sounds/bikecomp/TST_AA.wav"}},
        {"TST", "1", "AA", {"localized/fr/sounds/bikecomp/TST_AA.wav"}},
        // 3 (the cvar's maximum) and anything below 0 speak like 0.
        {"TST", "3", "AA", {"sounds/bikecomp/TST_AA.wav"}},
        {"TST", "-1", "AA", {"sounds/bikecomp/TST_AA.wav"}},
        // The German folder has only variants: never the unlocalised plain file.
        {"TST",
         "2",
         "BB",
         {"localized/de/sounds/bikecomp/TST_BB01.wav", "localized/de/sounds/bikecomp/TST_BB02.wav",
          "localized/de/sounds/bikecomp/TST_BB03.wav"}},
        // With the language flag set the unlocalised file is never used.
        {"TST", "1", "DD", {}},
        // A language the voice does not have: the unlocalised file.
        {"NOL", "1", "AA", {"sounds/bikecomp/NOL_AA.wav"}},
        // 01-03 exist, 04 does not: 05 is never looked at.
        {"TST",
         "0",
         "CC",
         {"sounds/bikecomp/TST_CC01.wav", "sounds/bikecomp/TST_CC02.wav", "sounds/bikecomp/TST_CC03.wav"}},
        {"TST", "0", "ZZ", {}},
    };
    zadCorvathBikeCompLocal bikeComp;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.voice) + " " + row.language + " " + row.code);
        g_bikecompname.Set(row.voice);
        snd_voicelanguage.Set(row.language);
        std::set<std::string> seen;
        for (int32 i = 0; i < 60; ++i) {
            seen.insert(bikeComp.ResolveLinePath(row.code).c_str());
        }
        if (row.allowed.empty()) {
            EXPECT_EQ(seen, std::set<std::string>{""});
        } else {
            EXPECT_EQ(seen, row.allowed); // every variant is chosen, nothing else
        }
    }
}

TEST_F(VoicesTest, BikeComputerVoiceNamesThatLeaveTheFolderAreRefusedWithOneWarning)
{
    zadCorvathBikeCompLocal bikeComp;
    for (const char* name : {"../TST", "a/TST", "a\\TST", "TST.", "", "T ST"}) {
        SCOPED_TRACE(name);
        m_app.log.clear();
        g_bikecompname.Set(name);
        EXPECT_FALSE(bikeComp.Speak(0, "AA"));
        EXPECT_FALSE(bikeComp.Speak(1, "AA"));
        EXPECT_STREQ(bikeComp.ResolveLinePath("AA").c_str(), "");
        size_t warnings = 0;
        for (size_t at = m_app.log.find("g_bikecompname"); at != std::string::npos;
             at = m_app.log.find("g_bikecompname", at + 1)) {
            ++warnings;
        }
        EXPECT_EQ(warnings, 1u);
    }
    EXPECT_TRUE(Audio().starts.empty());
    g_bikecompname.Set("TST_2");
    EXPECT_TRUE(bikeComp.ResolveLinePath("AA").IsEmpty()); // a plain name without files
}

TEST_F(VoicesTest, BikeComputerLastCodeIsSharedUntilALineEnds)
{
    zadCorvathBikeCompLocal bikeComp;
    ASSERT_TRUE(bikeComp.Speak(0, "AA"));
    const RecordingAudio::Start start = Audio().starts.back();
    EXPECT_EQ(start.path, "sounds/bikecomp/TST_AA.wav");
    EXPECT_EQ(start.volume, 1.0f);
    EXPECT_EQ(start.rolloff, 0.0f);
    EXPECT_EQ(start.maxDistance, 100.0f);
    EXPECT_EQ(start.referenceDistance, 0.0f);
    EXPECT_EQ(start.flags, uint32(AUDIO_FULLVOLUME));
    const int32 first = bikeComp.GetRecord(0).iSound;

    EXPECT_FALSE(bikeComp.Speak(1, "AA")); // another player: still the last code
    EXPECT_FALSE(bikeComp.Speak(-1, "DD"));
    EXPECT_FALSE(bikeComp.Speak(8, "DD"));
    ASSERT_TRUE(bikeComp.Speak(0, "DD")); // a new line for the same player stops the old one
    EXPECT_EQ(Audio().stops, std::vector<int32>{first});
    EXPECT_STREQ(bikeComp.GetLastLineCode().c_str(), "DD");

    // A code without a file changes nothing.
    EXPECT_FALSE(bikeComp.Speak(0, "ZZ"));
    EXPECT_STREQ(bikeComp.GetLastLineCode().c_str(), "DD");

    // The line ends; the next tic notices it and the code may be spoken again.
    Audio().End(bikeComp.GetRecord(0).iSound);
    bikeComp.OnSoundUpdate();
    EXPECT_EQ(bikeComp.GetRecord(0).iSound, -1);
    EXPECT_TRUE(bikeComp.GetLastLineCode().IsEmpty());
    EXPECT_TRUE(bikeComp.Speak(1, "DD"));
}

// A device with no free voice.
class VoicesRefusingAudio : public RecordingAudio {
public:
    int32 PlaySound(const zadStr& path, const zadVec3& position, float volume, float rolloff, float maxDistance,
                    float referenceDistance, uint32 flags) override
    {
        return refuse
                   ? -1
                   : RecordingAudio::PlaySound(path, position, volume, rolloff, maxDistance, referenceDistance, flags);
    }
    bool refuse = true;
};

TEST_F(VoicesTest, BikeComputerRefusedLineIsNotTheLastCode)
{
    VoicesRefusingAudio refusing;
    zadAudio* saved = zad::cAudio;
    zad::cAudio = &refusing;
    zadCorvathBikeCompLocal bikeComp;
    EXPECT_FALSE(bikeComp.Speak(0, "AA"));
    EXPECT_EQ(bikeComp.GetRecord(0).iSound, -1);
    EXPECT_TRUE(bikeComp.GetLastLineCode().IsEmpty());
    refusing.refuse = false;
    EXPECT_TRUE(bikeComp.Speak(1, "AA")); // once a voice is free the same line starts
    zad::cAudio = saved;
}

TEST_F(VoicesTest, BikeComputerSilentDuringASplashDemoAndRefusesNonPilotSounds)
{
    zadCorvathBikeCompLocal bikeComp;
    zadSplashInfo splash;
    m_demo.splash = &splash;
    EXPECT_FALSE(bikeComp.Speak(0, "AA"));
    m_demo.splash = nullptr;
    for (int32 sound : {148, 158, -1}) {
        EXPECT_FALSE(bikeComp.SpeakWithPilotReply(0, "AA", sound)) << sound;
    }
    EXPECT_TRUE(Audio().starts.empty());
    ASSERT_TRUE(bikeComp.SpeakWithPilotReply(0, "AA", 157));
    EXPECT_EQ(bikeComp.GetRecord(0).iPendingLine, 8);
}

TEST_F(VoicesTest, BikeComputerVolumeAndLineCodes)
{
    zadCorvathBikeCompLocal bikeComp;
    bikeComp.SetVolume(1.5f);
    EXPECT_STREQ(g_bikeCompVolume.GetString(), "1.000000");
    EXPECT_TRUE(bikeComp.IsEnabled());
    bikeComp.SetVolume(-2.0f);
    EXPECT_STREQ(g_bikeCompVolume.GetString(), "0.000000");
    EXPECT_FALSE(bikeComp.IsEnabled());
    // Volume 0 does not stop Speak itself.
    ASSERT_TRUE(bikeComp.Speak(0, "AA"));
    EXPECT_EQ(Audio().starts.back().volume, 0.0f);

    const std::pair<int32, const char*> codes[] = {{98, "AM"},  {140, "SI"}, {141, "SL"},   {143, "SP"},
                                                   {144, "SO"}, {148, "TX"}, {97, nullptr}, {149, nullptr}};
    for (const auto& [sound, code] : codes) {
        const char* got = bikeComp.GetLineCode(sound);
        EXPECT_EQ(got == nullptr ? std::string("null") : std::string(got),
                  code == nullptr ? std::string("null") : std::string(code))
            << sound;
    }
}

TEST_F(VoicesTest, BikeComputerPilotReplyCountsTwentyTicsAfterTheLineEnds)
{
    zadCorvathBikeCompLocal bikeComp;
    ASSERT_TRUE(bikeComp.SpeakWithPilotReply(0, "AA", 153));
    EXPECT_EQ(bikeComp.GetRecord(0).iPendingLine, 4);
    bikeComp.OnSoundUpdate(); // still playing: nothing counts
    EXPECT_EQ(bikeComp.GetRecord(0).fDelay, 0.0f);
    Audio().End(bikeComp.GetRecord(0).iSound);
    bikeComp.OnSoundUpdate(); // the end is noticed
    EXPECT_EQ(bikeComp.GetRecord(0).fDelay, 20.0f);
    for (int32 tic = 1; tic < 20; ++tic) {
        bikeComp.OnSoundUpdate();
        ASSERT_EQ(bikeComp.GetRecord(0).iPendingLine, 4) << tic;
    }
    bikeComp.OnSoundUpdate(); // the 20th tic says it (nobody is in play here) and drops it
    EXPECT_EQ(bikeComp.GetRecord(0).iPendingLine, -1);
    EXPECT_EQ(bikeComp.GetRecord(0).fDelay, 0.0f);

    // "OnStopSounds" drops a waiting reply and stops the line.
    ASSERT_TRUE(bikeComp.SpeakThenPilotLine(2, "DD", 3));
    const int32 voice = bikeComp.GetRecord(2).iSound;
    bikeComp.OnStopSounds();
    EXPECT_EQ(bikeComp.GetRecord(2).iPendingLine, -1);
    EXPECT_EQ(bikeComp.GetRecord(2).iSound, -1);
    EXPECT_EQ(Audio().stops.back(), voice);
    EXPECT_TRUE(bikeComp.GetLastLineCode().IsEmpty());
}

// ---- the pilot voice ------------------------------------------------------------------------------

TEST_F(VoicesTest, PilotLineSevenInterruptsOtherLinesDoNot)
{
    zadCorvathBikerVoice voice;
    voice.Play("DAD", 6);
    const int32 hit = voice.GetSoundHandle();
    ASSERT_GE(hit, 0);
    EXPECT_EQ(LastStart(), "sounds/biker/DAD_PN.wav");
    EXPECT_EQ(Audio().starts.back().flags, uint32(AUDIO_FULLVOLUME));
    voice.Play("DAD", 0);
    voice.Play("DAD", 5);
    EXPECT_EQ(Audio().starts.size(), 1u);
    voice.Play("DAD", 7);
    EXPECT_EQ(LastStart(), "sounds/biker/DAD_DT.wav");
    EXPECT_EQ(Audio().stops, std::vector<int32>{hit});
    EXPECT_TRUE(voice.IsPlaying());

    // A line without a file keeps the current one.
    voice.Play("VES", 7);
    EXPECT_EQ(Audio().starts.size(), 2u);
    EXPECT_TRUE(voice.IsPlaying());

    // The end of the line returns the voice to idle; "OnStopSounds" stops a tracked one.
    Audio().End(voice.GetSoundHandle());
    voice.OnSoundUpdate();
    EXPECT_EQ(voice.GetSoundHandle(), -1);
    voice.Play("DAD", 6);
    const int32 again = voice.GetSoundHandle();
    zadDelegateTable::GetGlobal().Execute("OnStopSounds");
    EXPECT_EQ(voice.GetSoundHandle(), -1);
    EXPECT_EQ(Audio().stops.back(), again);
}

// Only a voice with a line to follow is on "OnSoundUpdate": idle voices add no callback, a line
// adds its voice's, and its end, seen within a raise of the event, takes it off while the raise
// goes on to the next voice. Stop and the voice's end leave the table as found.
TEST_F(VoicesTest, OnlyVoicesWithALineFollowTheSoundUpdate)
{
    zadDelegateTable& events = zadDelegateTable::GetGlobal();
    const uint64 before = events.CountCallbacks("OnSoundUpdate");
    {
        zadCorvathBikerVoice idle;
        zadCorvathBikerVoice first;
        zadCorvathBikerVoice second;
        EXPECT_EQ(events.CountCallbacks("OnSoundUpdate"), before);
        first.Play("DAD", 6);
        second.Play("DAD", 7);
        ASSERT_GE(first.GetSoundHandle(), 0);
        ASSERT_GE(second.GetSoundHandle(), 0);
        EXPECT_EQ(events.CountCallbacks("OnSoundUpdate"), before + 2);
        first.Play("DAD", 0); // not started over a line: still one callback
        EXPECT_EQ(events.CountCallbacks("OnSoundUpdate"), before + 2);

        events.Execute("OnSoundUpdate"); // both still playing
        EXPECT_EQ(events.CountCallbacks("OnSoundUpdate"), before + 2);
        Audio().End(first.GetSoundHandle());
        Audio().End(second.GetSoundHandle());
        events.Execute("OnSoundUpdate");
        EXPECT_EQ(first.GetSoundHandle(), -1);
        EXPECT_EQ(second.GetSoundHandle(), -1);
        EXPECT_EQ(events.CountCallbacks("OnSoundUpdate"), before);

        // A line stopped by "OnStopSounds" (a load: PilotVoiceSaveBlockComesBackIdle).
        first.Play("DAD", 6);
        events.Execute("OnStopSounds");
        EXPECT_EQ(events.CountCallbacks("OnSoundUpdate"), before);

        // A voice that dies with its line playing leaves no callback behind.
        idle.Play("DAD", 6);
        EXPECT_EQ(events.CountCallbacks("OnSoundUpdate"), before + 1);
    }
    EXPECT_EQ(events.CountCallbacks("OnSoundUpdate"), before);
}

TEST_F(VoicesTest, PilotPathRules)
{
    struct Row {
        const char* prefix;
        const char* language;
        int32 line;
        std::set<std::string> allowed;
    };
    const Row rows[] = {
        {"bel", "0", 7, {"sounds/biker/bel_DT.wav"}},
        {"bel", "1", 7, {"localized/fr/sounds/biker/fly_DT.wav"}},
        {"BEL", "1", 7, {"localized/fr/sounds/biker/fly_DT.wav"}},
        {"DAD", "0", 0, {"sounds/biker/DAD_GP01.wav", "sounds/biker/DAD_GP02.wav"}},
        {"DAD", "1", 7, {""}}, // pilots are always localised: no French file, no line
        {"DAD", "0", 9, {""}},
        {"DAD", "0", -1, {""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.prefix) + " " + row.language + " " + std::to_string(row.line));
        snd_voicelanguage.Set(row.language);
        std::set<std::string> seen;
        for (int32 i = 0; i < 40; ++i) {
            seen.insert(zadCorvathBikerVoice::ResolveLinePath(row.prefix, row.line).c_str());
        }
        EXPECT_EQ(seen, row.allowed);
    }
}

// A speaker in the world.
class VoicesSpeaker : public zadGameObject {
public:
    VoicesSpeaker() { m_origin = zadVec3(0.0f, 0.0f, 0.0f); }
    void Tick() override {}
};

TEST_F(VoicesTest, PositionedPilotLineDistanceFollowAndRemoval)
{
    VoicesSpeaker* near = new VoicesSpeaker();
    VoicesSpeaker* far = new VoicesSpeaker();
    far->m_origin = zadVec3(0.0f, 2240.0f, 0.0f);
    near->m_origin = zadVec3(0.0f, 2239.0f, 0.0f);
    {
        zadCorvathBikerVoice voice;
        voice.PlayPositional(far, "DAD", 5);
        EXPECT_TRUE(Audio().starts.empty()); // exactly 2240 units: not started
        voice.PlayPositional(near, "DAD", 5);
        ASSERT_EQ(Audio().starts.size(), 1u);
        const RecordingAudio::Start start = Audio().starts.back();
        EXPECT_EQ(start.position.y, 2239.0f);
        EXPECT_EQ(start.rolloff, 0.4f);
        EXPECT_EQ(start.maxDistance, 2240.0f);
        EXPECT_EQ(start.referenceDistance, 280.0f);
        EXPECT_EQ(start.flags, 0u);
        EXPECT_EQ(voice.GetFollowedSource(), near);

        // The line follows its speaker every tic.
        near->m_origin = zadVec3(10.0f, 20.0f, 30.0f);
        voice.OnSoundUpdate();
        EXPECT_EQ(Audio().voices[voice.GetSoundHandle()].position.x, 10.0f);
        EXPECT_EQ(Audio().voices[voice.GetSoundHandle()].position.z, 30.0f);

        // A removed speaker stops its line at the next tic.
        const int32 line = voice.GetSoundHandle();
        near->Remove();
        voice.OnSoundUpdate();
        EXPECT_EQ(voice.GetSoundHandle(), -1);
        EXPECT_EQ(voice.GetFollowedSource(), nullptr);
        EXPECT_EQ(Audio().stops, std::vector<int32>{line});

        // A voice that dies while its line plays lets it play out.
        far->m_origin = zadVec3(0.0f, 100.0f, 0.0f);
        voice.PlayPositional(far, "DAD", 5);
        ASSERT_GE(voice.GetSoundHandle(), 0);
    }
    EXPECT_EQ(Audio().stops.size(), 1u);
    EXPECT_EQ(Audio().Playing(), 1);
    EXPECT_EQ(far->GetRefCount(), 0);
    delete near;
    delete far;
}

TEST_F(VoicesTest, PilotVoiceSaveBlockComesBackIdle)
{
    VoicesSpeaker* speaker = new VoicesSpeaker();
    zadArchive out;
    out.Create();
    {
        zadCorvathBikerVoice voice;
        voice.PlayPositional(speaker, "DAD", 6);
        ASSERT_GE(voice.GetSoundHandle(), 0);
        voice.SaveState(out);
        voice.Stop();
    }
    const void* data = nullptr;
    int32 size = 0;
    out.GetData(&data, &size);
    std::string bytes(static_cast<const char*>(data), size_t(size));
    zadArchive in(bytes.data(), size);
    zadArchive block;
    in.ReadAttached(block);
    int32 handle = -2;
    uint32 id = 0;
    block >> handle >> id;
    EXPECT_GE(handle, 0);
    EXPECT_EQ(id, speaker->GetObjectID());

    zadArchive again(bytes.data(), size);
    const uint64 followers = zadDelegateTable::GetGlobal().CountCallbacks("OnSoundUpdate");
    zadCorvathBikerVoice loaded;
    loaded.Play("DAD", 6);
    ASSERT_TRUE(loaded.LoadState(again));
    EXPECT_EQ(loaded.GetSoundHandle(), -1); // another run's voice index is never used
    EXPECT_EQ(zadDelegateTable::GetGlobal().CountCallbacks("OnSoundUpdate"), followers); // nor followed
    EXPECT_EQ(loaded.GetFollowedSource(), nullptr);
    EXPECT_FALSE(loaded.LoadState(again)); // no further block
    delete speaker;
}

// ---- the incoming-missile beep ----------------------------------------------------------------------

TEST_F(VoicesTest, IncomingBeepCadence)
{
    zadCorvathIncomingBeepLocal beep;
    // A missile held at 64 units: a beep every tic, the countdown falling by about 0.646 a tic.
    for (int32 tic = 0; tic < 4; ++tic) {
        beep.ReportIncoming(64.0f);
        beep.OnTick();
    }
    ASSERT_EQ(m_sfx.plays.size(), 4u);
    EXPECT_EQ(m_sfx.plays[0].refIndex, 34);
    EXPECT_EQ(m_sfx.plays[0].volume, 0.5f);
    EXPECT_EQ(m_sfx.plays[0].flags, uint32(SFX_DISTANCE_ONLY));
    EXPECT_EQ(m_sfx.plays[0].pitch, -1.0f);
    const float gap = std::pow(0.5f, 1.5f);
    EXPECT_NEAR(beep.GetCountdown(), 4.0f * (gap - 1.0f), 1e-4f);
    // Falling back to 256 units (a gap of 2.83 tics): the negative countdown is used up first,
    // with a beep on each of two more tics (a fresh threat there beeps on every third tic).
    for (int32 tic = 0; tic < 2; ++tic) {
        beep.ReportIncoming(256.0f);
        beep.OnTick();
    }
    EXPECT_EQ(m_sfx.plays.size(), 6u);
    beep.ReportIncoming(256.0f);
    beep.OnTick();
    EXPECT_EQ(m_sfx.plays.size(), 6u);

    // The reports stop: reset, and the next threat beeps at once.
    beep.OnTick();
    EXPECT_EQ(beep.GetCountdown(), 0.0f);
    // Two missiles in one tic: the gap comes from the nearer one.
    EXPECT_EQ(beep.ReportIncoming(900.0f), 1e30f);
    EXPECT_EQ(beep.ReportIncoming(300.0f), 900.0f);
    beep.OnTick();
    EXPECT_EQ(m_sfx.plays.size(), 7u);
    EXPECT_NEAR(beep.GetCountdown(), -1.0f + std::pow(300.0f / 128.0f, 1.5f), 1e-4f);

    // "OnStopSounds" mid-countdown: the next report beeps at once, at volume 0 too.
    beep.OnStopSounds();
    g_incomingBeepVolume.Set("0");
    beep.ReportIncoming(1000.0f);
    beep.OnTick();
    EXPECT_EQ(m_sfx.plays.size(), 8u);
    EXPECT_EQ(m_sfx.plays.back().volume, 0.0f);
    g_incomingBeepVolume.Set("0.5");
}

TEST_F(VoicesTest, IncomingBeepIgnoresNegativeAndNonFiniteReports)
{
    zadCorvathIncomingBeepLocal beep;
    for (float bad : {-1.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::infinity()}) {
        beep.ReportIncoming(bad);
        EXPECT_FALSE(beep.IsIncoming()) << bad;
    }
    beep.OnTick();
    EXPECT_TRUE(m_sfx.plays.empty());
    beep.ReportIncoming(200.0f);
    beep.ReportIncoming(std::numeric_limits<float>::quiet_NaN());
    beep.OnTick();
    EXPECT_EQ(m_sfx.plays.size(), 1u);
    EXPECT_TRUE(std::isfinite(beep.GetCountdown()));
}

} // namespace
