// Spot effects: the FX reader (with malformed files), the phases of an emitter, the special types
// on recording services, starting and stopping through the trigger events, and the saved form.
#include "support/cvarHelpers.h"
#include "support/particleFakes.h"
#include "support/puppetHelpers.h"
#include "support/weaponHelpers.h"

#include "core/archive.h"
#include "core/cvar.h"
#include "game/defs/spotFxDef.h"
#include "game/level/corvathSpotFX.h"
#include "game/level/corvathTrigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

// A reader over a copy of what writer holds, its cursor at the start.
class SpotFXArchiveReader {
public:
    // The bytes are copied out before the archive is made, because the archive is given a pointer
    // into m_bytes. A test may therefore go on using or drop the writer without touching what is
    // read here.
    explicit SpotFXArchiveReader(const zadArchive& writer)
    {
        const void* base = nullptr;
        int32 total = 0;
        writer.GetData(&base, &total);
        m_bytes.assign(static_cast<const char*>(base), static_cast<const char*>(base) + total);
        m_archive = std::make_unique<zadArchive>(m_bytes.data(), int32(m_bytes.size()));
    }
    zadArchive& operator*() { return *m_archive; }

private:
    // Declared before m_archive, so it is destroyed after it: the storage the archive was pointed
    // at outlives the archive.
    std::vector<char> m_bytes;
    std::unique_ptr<zadArchive> m_archive;
};

// The trail detail the emitters read: the engine's own when it has one, else one for the tests.
zadCvar& SpotFXTrailDetail()
{
    // The lookup runs on the first call and its result is kept for the rest of the process. Later
    // calls return the same cvar, so a ScopedCvar made in one test and one made in the next act on
    // the same object.
    static zadCvar* detail = [] {
        if (zadCvar* found = Cvar_Find("cl_traildetail")) {
            return found;
        }
        // Static as well, because the registrar hands this cvar to the process-wide list and the
        // pointer returned here has to stay valid after the lambda ends.
        static zadCvar own("cl_traildetail", "10", "trail detail of the tests", CVF_FLOAT);
        static zadCvarRegistrar registrar(own);
        return &own;
    }();
    return *detail;
}

// Reads four definitions that differ in how they tick: 61 ticks without conditions, 62 does so but
// acts once per on phase, 63 ticks if visible and has a looping sound, and 64 names no ticking
// key. The static flag makes repeated calls from SetUp cost nothing.
void ReadSpotFXDefinitions()
{
    static const bool read = [] {
        zadDefBlockTable blocks;
        Defs_ReadBlocksFromText(blocks, zadCorvathSpotFXInfoDefinition::kBlockName, "defs/spotfx.txt",
                                "SpotFX 61 { particle steam bTickAlways 1 }\n"
                                "SpotFX 62 { particle spark bTickAlways 1 bDoneOnce 1 }\n"
                                "SpotFX 63 { particle drip bTickIfVisible 1 loopingSfx 12 bDoneOnce 1 "
                                "bDoneOnceSFXOnly 1 }\n"
                                "SpotFX 64 { particle idle }\n");
        zadCorvathSpotFXInfoDefinition::Instance().ApplyBlocks(blocks);
        return true;
    }();
    (void)read;
}

// Tests load effects from bytes built in memory and then tick single effects by hand through Run,
// so a spawn count belongs to one effect and one tic and not to the level's own loop.
class SpotFXTest : public PuppetTest {
protected:
    // The effect and weapon definitions are in place before a test loads records, because a loaded
    // effect already holds pointers to its definition and weapons. Definitions read afterwards
    // would leave those lookups without a match.
    void SetUp() override
    {
        PuppetTest::SetUp();
        ReadSpotFXDefinitions();
        ReadWeaponDefinitions();
        LoadFlight();
    }

    // Loads records as the level's FX file; whether it was accepted.
    bool LoadFX(const std::vector<FXRecord>& records) { return LoadFXBytes(WriteFX(records)); }
    // The bytes are loaded under a fixed file name, and the test of malformed files searches the
    // log for that same name.
    bool LoadFXBytes(const std::string& bytes)
    {
        return Level().LoadSpotFXFromMemory(reinterpret_cast<const uint8*>(bytes.data()), bytes.size(),
                                            "levels/flight/flight.fx");
    }
    // The index is the record's place in the loaded file. A slot that a test has set to null must
    // not be fetched through here, as the pointer is dereferenced.
    zadCorvathSpotFX& Effect(uint64 i) { return *Level().m_pSpotFXActors[i]; }

    // Ticks the effect n times; the spawns made per tic.
    std::vector<int> Run(zadCorvathSpotFX& fx, int n)
    {
        // Counts by the growth of the spawn list during each tic, so a test may clear the list
        // between two runs but not expect the counts of an earlier run to change.
        std::vector<int> out;
        for (int i = 0; i < n; ++i) {
            const size_t before = m_particles.particles.spawns.size();
            fx.Tick();
            out.push_back(int(m_particles.particles.spawns.size() - before));
        }
        return out;
    }
    // Adds the half-open range from..to and stops at the end of v. Sum(v, 0, 51) covers tics 0 to
    // 50, so neighbouring ranges such as 0..51 and 51..153 share no tic.
    static int Sum(const std::vector<int>& v, size_t from, size_t to)
    {
        int s = 0;
        for (size_t i = from; i < to && i < v.size(); ++i) {
            s += v[i];
        }
        return s;
    }

    ScopedRecordingParticles m_particles;
    // Detail 10 gives an interval of one tic, so a plain emitter spawns on each tic of its on
    // phase and the sums below can be read as phase lengths.
    ScopedCvar m_detail{SpotFXTrailDetail(), "10"};
};

// ---- reading ----------------------------------------------------------------------------------------------

TEST_F(SpotFXTest, TheReaderConvertsTheRecords)
{
    // This record carries the values that need converting: times in seconds, a pitch of zero, a
    // sound name with an extension, and y and z set apart (100 and -50) so that swapping them
    // shows.
    FXRecord a;
    a.type = 61;
    a.group = 1;
    a.position = {3000, 100, -50};
    a.forward = {1, 0, 0};
    a.up = {0, 1, 0};
    a.onTime = 2.0f;
    a.offTime = -1.0f;
    a.genType = 1;
    a.delay = 0.5f;
    a.primary = 2;
    a.secondary = -3;
    a.sound = "hiss.wav";
    a.pitch = 0.0f;
    a.volume = 0.75f;
    a.soundMode = 1;
    FXRecord b;
    b.sound = "hiss";
    b.pitch = 1.5f;
    FXRecord c;
    // An unknown genType does not make the reader refuse the file. It is dealt with when the
    // effect spawns, as the next test shows.
    c.genType = 3;
    ASSERT_TRUE(LoadFX({a, b, c}));
    ASSERT_EQ(Level().m_pSpotFXActors.Length(), 3u);
    const zadCorvathSpotFXRecord& r = Effect(0).m_fxRecord;
    EXPECT_EQ(r.m_nType, 61u);
    EXPECT_EQ(r.m_nGroup, 1u);
    EXPECT_EQ(r.m_dwColour, 0x001E140Au); // bytes 10 20 30: blue, green, red
    EXPECT_EQ(r.m_vPosition.y, -50.0f);   // file z is world y
    EXPECT_EQ(r.m_vPosition.z, 100.0f);
    EXPECT_EQ(r.m_vUp.z, 1.0f);
    // Times are held in tics at 50.704227 per second, so 2 seconds become about 101.41. The
    // fraction is kept, and the phases carry it on.
    EXPECT_FLOAT_EQ(r.m_fOnTime, 2.0f * 50.704227f);
    EXPECT_FLOAT_EQ(r.m_fInitialDelay, 0.5f * 50.704227f);
    EXPECT_EQ(r.m_nPrimaryWeaponID, 2);
    EXPECT_EQ(r.m_nSecondaryWeaponID, -3);
    EXPECT_STREQ(r.m_soundName.c_str(), "sounds/shaders/hiss.zsnd");
    // A pitch of 0 in the file is replaced by 1, while the 1.5 of the second record comes through
    // unchanged.
    EXPECT_EQ(r.m_fPitch, 1.0f);
    EXPECT_EQ(r.m_nFxIndex, 0);
    EXPECT_STREQ(Effect(1).m_fxRecord.m_soundName.c_str(), "sounds/shaders/hiss.zsnd");
    EXPECT_EQ(Effect(1).m_fxRecord.m_fPitch, 1.5f);
    // A record without a sound keeps an empty name; the folder and extension are not put around
    // nothing.
    EXPECT_TRUE(Effect(2).m_fxRecord.m_soundName.IsEmpty());
    EXPECT_EQ(Effect(2).m_fxRecord.m_nFxIndex, 2);
}

TEST_F(SpotFXTest, SpawnSetsColourStateDefinitionsAndClearance)
{
    // The four records differ in genType alone: 0 starts on, 1 starts delayed, 2 waits for a
    // trigger and 3 is unknown. Secondary weapon 99 has no definition, so its pointer ends as null
    // while the effect still runs.
    FXRecord a;
    a.type = 61;
    a.primary = 1;
    a.secondary = 99;
    FXRecord delayed = a;
    delayed.genType = 1;
    delayed.delay = 1.0f;
    FXRecord idle = a;
    idle.genType = 2;
    FXRecord bad = a;
    bad.genType = 3;
    ASSERT_TRUE(LoadFX({a, delayed, idle, bad}));
    const zadCorvathSpotFX& fx = Effect(0);
    // m_colour runs red, green, blue, alpha, the reverse of the record's byte order: 0x001E140A
    // gives 30, 20, 10, and alpha is set to 255.
    EXPECT_EQ(fx.m_colour[0], 30);
    EXPECT_EQ(fx.m_colour[1], 20);
    EXPECT_EQ(fx.m_colour[2], 10);
    EXPECT_EQ(fx.m_colour[3], 255);
    EXPECT_EQ(fx.m_pDefinition, zadCorvathSpotFXInfoDefinition::FindByType(61));
    EXPECT_EQ(fx.m_pPrimaryWeaponDef, zadPrimaryWeaponDefinition::Find("Pulse"));
    EXPECT_EQ(fx.m_pSecondaryWeaponDef, nullptr);
    EXPECT_EQ(fx.m_dwFxFlags, zadCorvathSpotFX::FXF_ACTIVE);
    EXPECT_EQ(fx.m_nFxState, zadCorvathSpotFX::FX_ON);
    // The flight level's rooms reach 2000 units above the middle.
    EXPECT_NEAR(fx.m_fClearance, 2000.0f, 10.0f);
    EXPECT_EQ(Effect(1).m_nFxState, zadCorvathSpotFX::FX_DELAYED);
    EXPECT_FLOAT_EQ(Effect(1).m_fCountdown, 50.704227f);
    EXPECT_EQ(Effect(2).m_nFxState, zadCorvathSpotFX::FX_IDLE);
    // An unknown genType leaves the active flag unset, so the effect stays in the list but 200
    // tics of it spawn nothing.
    EXPECT_EQ(Effect(3).m_dwFxFlags, 0u);
    EXPECT_TRUE(m_app.Contains("Unknown GenType 3 for SpotFX"));
    EXPECT_EQ(Run(Effect(3), 200), std::vector<int>(200, 0));
}

TEST_F(SpotFXTest, ACountOfZeroLoadsAndAMissingFileWarns)
{
    // A file with no records is a valid file and counts as loaded, whereas a file that cannot be
    // found returns false and logs a warning.
    EXPECT_TRUE(LoadFX({}));
    EXPECT_EQ(Level().m_pSpotFXActors.Length(), 0u);
    EXPECT_FALSE(Level().LoadSpotFX("levels/flight/none.fx"));
    EXPECT_TRUE(m_app.Contains("LoadSpotFX: No SpotFX for map 'levels/flight/none.fx'"));
}

TEST_F(SpotFXTest, MalformedFilesAreRefusedWithAWarningAndLeaveNoEffects)
{
    for (const MalformedFile& bad : MalformedFX()) {
        SCOPED_TRACE(bad.name);
        m_app.log.clear();
        // A good file goes in first, so the level holds one effect when the malformed one arrives.
        // A length of 0 afterwards then means that the failed load removed the old effect, not
        // that there was none.
        ASSERT_TRUE(LoadFX({FXRecord{}}));
        EXPECT_FALSE(LoadFXBytes(bad.bytes));
        EXPECT_EQ(Level().m_pSpotFXActors.Length(), 0u);
        EXPECT_TRUE(m_app.Contains("levels/flight/flight.fx")) << m_app.log;
    }
}

// ---- phases -----------------------------------------------------------------------------------------------

TEST_F(SpotFXTest, OnAndOffPhasesCarryTheirRemainders)
{
    // One second is 50.704 tics, so the first on phase takes 51 and overshoots by 0.296. The off
    // phase of 101.408 shrinks to 101.113 and takes 102, overshooting by 0.887. The second on
    // phase has 49.817 left and takes 50. If the remainders were dropped, it would take 51.
    FXRecord r;
    r.type = 61;
    r.onTime = 1.0f;
    r.offTime = 2.0f;
    ASSERT_TRUE(LoadFX({r}));
    const std::vector<int> spawns = Run(Effect(0), 51 + 102 + 50 + 5);
    EXPECT_EQ(Sum(spawns, 0, 51), 51);
    EXPECT_EQ(Sum(spawns, 51, 153), 0);
    EXPECT_EQ(Sum(spawns, 153, 203), 50);
    EXPECT_EQ(spawns[203], 0);
    const RecordingParticles::Shot& shot = m_particles.particles.spawns[0];
    EXPECT_EQ(shot.effect, "steam");
    EXPECT_EQ(shot.flags, 0u);
    EXPECT_EQ(shot.colour[0], 30);
    EXPECT_EQ(shot.attachTo, &Effect(0));
}

TEST_F(SpotFXTest, ADoneOnceDefinitionFiresOncePerOnPhase)
{
    // With both phases at 50.704 tics and remainders carried, on phases begin at tics 0, 102 and
    // 203, and the next would begin at 305. Each start gives one spawn, hence 1 before tic 102 and
    // 3 within 300.
    FXRecord r;
    r.type = 62;
    r.onTime = 1.0f;
    r.offTime = 1.0f;
    ASSERT_TRUE(LoadFX({r}));
    const std::vector<int> spawns = Run(Effect(0), 300);
    EXPECT_EQ(spawns[0], 1);
    EXPECT_EQ(Sum(spawns, 0, 102), 1);
    EXPECT_EQ(Sum(spawns, 0, 300), 3);
}

TEST_F(SpotFXTest, ANegativeOffTimeEndsTheEffectForGood)
{
    FXRecord r;
    r.type = 61;
    // A negative off time is not a length: when the on phase ends after 51 tics, the active flag
    // is cleared. StartSpotFX cannot bring the effect back, unlike one that has merely gone idle.
    r.offTime = -1.0f;
    ASSERT_TRUE(LoadFX({r}));
    const std::vector<int> spawns = Run(Effect(0), 120);
    EXPECT_EQ(Sum(spawns, 0, 120), 51);
    EXPECT_EQ(Effect(0).m_dwFxFlags & zadCorvathSpotFX::FXF_ACTIVE, 0u);
    Level().StartSpotFX(0);
    EXPECT_EQ(Sum(Run(Effect(0), 60), 0, 60), 0);
}

TEST_F(SpotFXTest, TheTrailDetailSetsTheInterval)
{
    // The expected values follow 11 minus the detail held to 0..10: 5 gives 6, -3 counts as 0 and
    // gives 11, 25 counts as 10 and gives 1. NaN has a case of its own because it compares false
    // with any bound; it gives 1.
    struct Case {
        float detail, interval;
    } cases[] = {{10, 1}, {0, 11}, {5, 6}, {-3, 11}, {25, 1}, {std::numeric_limits<float>::quiet_NaN(), 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(zadCorvathSpotFX::IntervalOfTrailDetail(c.detail), c.interval) << c.detail;
    }
    FXRecord r;
    r.type = 61;
    r.onTime = 10.0f;
    ASSERT_TRUE(LoadFX({r}));
    // Overrides the fixture's 10 for the rest of this test. At an interval of 11 the spawns fall
    // on indices 10, 21 and 32, which is three in 33 tics.
    ScopedCvar low(SpotFXTrailDetail(), "0");
    const std::vector<int> spawns = Run(Effect(0), 33);
    EXPECT_EQ(Sum(spawns, 0, 33), 3);
    EXPECT_EQ(spawns[10], 1);
    EXPECT_EQ(spawns[21], 1);
}

TEST_F(SpotFXTest, ATriggeredStartWaitsForItsDelay)
{
    FXRecord r;
    r.type = 61;
    r.genType = 2;
    // Half a second is 25.35 tics, so the delay is used up on the 26th tic after the trigger and
    // the first spawn comes on the next, index 26. The ten idle tics before the trigger do not
    // shorten it.
    r.delay = 0.5f;
    r.onTime = 5.0f;
    ASSERT_TRUE(LoadFX({r}));
    EXPECT_EQ(Sum(Run(Effect(0), 10), 0, 10), 0);
    // The event's parameter block starts with the effect's index. Handler 16 starts that effect
    // and handler 17 puts it back to idle.
    const uint8 params[64] = {0, 0};
    TriggerEvent_GetHandler(16)(params);
    const std::vector<int> spawns = Run(Effect(0), 28);
    EXPECT_EQ(Sum(spawns, 0, 26), 0);
    EXPECT_EQ(Effect(0).m_nFxState, zadCorvathSpotFX::FX_ON);
    EXPECT_EQ(spawns[26], 1);
    TriggerEvent_GetHandler(17)(params);
    EXPECT_EQ(Effect(0).m_nFxState, zadCorvathSpotFX::FX_IDLE);
    EXPECT_EQ(Sum(Run(Effect(0), 20), 0, 20), 0);
    // One past the end: nothing.
    const uint8 past[64] = {1, 0};
    TriggerEvent_GetHandler(16)(past);
    EXPECT_EQ(Effect(0).m_nFxState, zadCorvathSpotFX::FX_IDLE);
}

// ---- the special types ------------------------------------------------------------------------------------

TEST_F(SpotFXTest, WeaponAndSoundTypesActOncePerPhase)
{
    // An off time of one second makes phases repeat within 150 tics, so a test can tell once per
    // phase from once per effect or once per tic.
    FXRecord primary;
    primary.type = 8;
    primary.primary = 1; // Pulse
    primary.offTime = 1.0f;
    FXRecord secondary;
    secondary.type = 9;
    secondary.secondary = 1;
    secondary.offTime = 1.0f;
    FXRecord sound;
    sound.type = 17;
    sound.sound = "hum.wav";
    sound.soundMode = 1;
    sound.offTime = 1.0f;
    ASSERT_TRUE(LoadFX({primary, secondary, sound}));
    // Nobody sees group 0: the weapon types wait.
    EXPECT_EQ(Sum(Run(Effect(0), 5), 0, 5), 0);
    EXPECT_EQ(Sum(Run(Effect(1), 5), 0, 5), 0);
    // The five unseen tics still ran down the on phase, so 46 of its 51 remain. The weapon acts in
    // that rest and again when the next on phase begins, 102 tics after the start.
    SpawnShip(0);
    const std::vector<int> a = Run(Effect(0), 150);
    EXPECT_EQ(Sum(a, 0, 46), 1); // the rest of its first on phase (Pulse has one effect at level 3)
    EXPECT_EQ(Sum(a, 0, 150), 2);
    const RecordingParticles::Shot& shot = m_particles.particles.spawns[0];
    EXPECT_EQ(shot.effect, "pulse3");
    EXPECT_EQ(shot.flags, 0xA0u);
    EXPECT_EQ(shot.colour[1], 255);
    // Emptied so that indices 0 and 1 below are the two missile shots. The 5 earlier tics plus 40
    // stay inside the first on phase of 51, so one firing accounts for both.
    m_particles.particles.spawns.clear();
    Run(Effect(1), 40);
    ASSERT_EQ(m_particles.particles.spawns.size(), 2u);
    EXPECT_EQ(m_particles.particles.spawns[0].effect, "missileL");
    EXPECT_EQ(m_particles.particles.spawns[1].effect, "missileR");
    EXPECT_EQ(m_particles.particles.spawns[1].flags, 0x120u);
    m_sfx.calls.clear();
    Run(Effect(2), 150);
    ASSERT_EQ(std::count(m_sfx.calls.begin(), m_sfx.calls.end(), "play sounds/shaders/hum.zsnd flags 8"), 2)
        << testing::PrintToString(m_sfx.calls);
}

// ---- saved form -------------------------------------------------------------------------------------------

TEST_F(SpotFXTest, TheSavedFormRestoresTheEffectIntoItsPlace)
{
    // The effect under test is the second record, so a restored index of 1 cannot be mistaken for
    // a default of 0.
    FXRecord r;
    r.type = 61;
    r.primary = 2;
    r.sound = "hiss";
    r.offTime = 1.0f;
    ASSERT_TRUE(LoadFX({FXRecord{}, r}));
    zadCorvathSpotFX& fx = Effect(1);
    // Sixty tics go past the on phase of 51 and 9 tics into the off phase, so the saved state and
    // countdown differ from those of a fresh effect.
    Run(fx, 60);
    zadArchive archive;
    archive.Create();
    fx.Save(archive);
    SpotFXArchiveReader reader(archive);
    zadCorvathSpotFX* copy = new zadCorvathSpotFX(); // in the object list, which deletes it
    copy->Load(*reader);
    ASSERT_FALSE((*reader).HasFailed());
    EXPECT_EQ(copy->m_fxRecord.m_nFxIndex, 1);
    EXPECT_STREQ(copy->m_fxRecord.m_soundName.c_str(), "sounds/shaders/hiss.zsnd");
    EXPECT_EQ(copy->m_nFxState, fx.m_nFxState);
    EXPECT_EQ(copy->m_fCountdown, fx.m_fCountdown);
    EXPECT_EQ(copy->m_pDefinition, fx.m_pDefinition);
    EXPECT_EQ(copy->m_pPrimaryWeaponDef, zadPrimaryWeaponDefinition::Find("Laser"));
    EXPECT_EQ(copy->m_colour[0], 30);
    // The flag is set by hand because the copy is loaded directly. The slot is emptied before
    // InitTransientData so that finding the copy there shows that this call filled it from the
    // saved index.
    copy->m_actorFlags |= zadActor::kFlagRestored;
    Level().m_pSpotFXActors[1] = nullptr;
    copy->InitTransientData();
    EXPECT_EQ(Level().m_pSpotFXActors[1], copy);
    // The original goes back into its slot before the copy is removed, so the level's list does
    // not end up pointing at the removed copy.
    Level().m_pSpotFXActors[1] = &fx;
    copy->Remove();
}

TEST_F(SpotFXTest, ADamagedRecordBlockIsRefused)
{
    // A sound name that climbs out of its folder has to fail the read in two ways: the function
    // returns false, and the archive is marked failed for a caller that checks it later.
    zadCorvathSpotFXRecord r;
    r.m_soundName = "../../secret";
    zadArchive archive;
    archive.Create();
    Archive_WriteSpotFXRecord(archive, r);
    SpotFXArchiveReader reader(archive);
    zadCorvathSpotFXRecord out;
    EXPECT_FALSE(Archive_ReadSpotFXRecord(*reader, out));
    EXPECT_TRUE((*reader).HasFailed());
}

} // namespace
