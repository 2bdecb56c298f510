// Model effects: the spot-effect states of an MX model tick by tick on a recording particle
// manager, afterburners, the frame blend, and the texture-coordinate sequence interpreter with its
// guards against runaway programs.
#include "support/particleFakes.h"
#include "support/puppetHelpers.h"
#include "support/weaponHelpers.h"
#include "support/modelHelpers.h"

#include "game/defs/spotFxDef.h"
#include "game/model/corvathMX.h"
#include "core/archive.h"
#include "tools/modelBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

// Registers the three spot-effect types the tests use: 71 with a particle, 72 with a particle and
// an afterburner, and 8 with an empty block. The tests expect type 8 to spawn the effect of the
// weapon set in AddEffect instead.
void ReadModelEffectDefinitions()
{
    // The static local runs the lambda on the first call only, so the blocks are parsed and
    // applied once per process however many tests call this from SetUp.
    static const bool read = [] {
        zadDefBlockTable blocks;
        Defs_ReadBlocksFromText(blocks, zadCorvathSpotFXInfoDefinition::kBlockName, "defs/modelfx.txt",
                                "SpotFX 71 { particle smoke }\n"
                                "SpotFX 72 { particle jet afterBurnerFx burn bAfterBurner 1 }\n"
                                "SpotFX 8 { }\n");
        zadCorvathSpotFXInfoDefinition::Instance().ApplyBlocks(blocks);
        return true;
    }();
    (void)read;
}

// Each test gets a model of its own, built without a file: AddEffect pushes effects into it,
// InitSpotFx turns them into states, and Run ticks them while m_particles records what they spawn.
// AddEffect alone makes no states, so InitSpotFx has to follow it.
class ModelEffectsTest : public PuppetTest {
protected:
    void SetUp() override
    {
        PuppetTest::SetUp();
        // The effect and weapon definitions must be in place before a test calls InitSpotFx, which
        // looks up both by the effect's type and weapon id.
        ReadModelEffectDefinitions();
        ReadWeaponDefinitions();
        LoadFlight();
        m_owner = Make<zadCorvathObject>(zadVec3(0, 0, 0), 0);
    }
    void TearDown() override
    {
        // The reference is a member and would otherwise live until the fixture is destroyed, which
        // is after the base class has torn down. Dropping it here releases the model first.
        m_model.Reset();
        PuppetTest::TearDown();
    }
    // A spot effect of the model, at a point of it.
    zadCorvathMXSpotFx& AddEffect(uint16 type, float delay, float on, float off, const zadVec3& at = zadVec3(0, 0, 0))
    {
        zadCorvathMXSpotFx fx;
        fx.m_type = type;
        fx.m_position = at;
        fx.m_direction = zadVec3(0, 1, 0);
        fx.m_up = zadVec3(0, 0, 1);
        fx.m_fDelay = delay;
        fx.m_fOnTime = on;
        fx.m_fOffTime = off;
        fx.m_primaryWeaponId = 1; // Pulse
        // A recognisable value: the tests find it again in the recorded shot to see that the
        // effect's own colour is passed on.
        fx.m_colour[0] = 9;
        m_model->m_spotFx.Push(fx);
        // The reference is to the element in the array, not to the local fx.
        return m_model->m_spotFx[m_model->m_spotFx.Length() - 1];
    }
    // Ticks the model's effects n times at position; the spawns per tick.
    std::vector<int> Run(int n, const zadVec3& position = zadVec3(0, 0, 0))
    {
        std::vector<int> out;
        const zadMatrix identity;
        for (int i = 0; i < n; ++i) {
            // The recorder's list only grows during a test, so a tick's spawns are the difference
            // in its length. Entry i of the result belongs to tick i, counted from 0.
            const size_t before = m_particles.particles.spawns.size();
            m_model->UpdateSpotFx(m_owner, identity, position);
            out.push_back(int(m_particles.particles.spawns.size() - before));
        }
        return out;
    }

    zadRenderResourceRef<zadCorvathMXRenderResource> m_model{new zadCorvathMXRenderResource(zadStr("fx.mx"))};
    zadCorvathObject* m_owner = nullptr;
    ScopedRecordingParticles m_particles;
};

// ---- spot effects -----------------------------------------------------------------------------------------

TEST_F(ModelEffectsTest, InitBuildsTheStatesOnceAndWarnsOfUnknownTypes)
{
    AddEffect(71, 0.0f, 10.0f, 0.0f);
    AddEffect(71, 50.704227f, 10.0f, 0.0f);
    AddEffect(99, 0.0f, 10.0f, 0.0f);
    m_model->InitSpotFx();
    ASSERT_EQ(m_model->m_spotFxStates.Length(), 3u);
    // Without a delay an effect starts in state 1 with its on time in the timer. The second effect
    // has a delay and starts in state 2, the wait.
    EXPECT_EQ(m_model->m_spotFxStates[0].m_iState, 1);
    EXPECT_EQ(m_model->m_spotFxStates[0].m_fTimer, 10.0f);
    EXPECT_EQ(m_model->m_spotFxStates[1].m_iState, 2);
    EXPECT_EQ(m_model->m_spotFx[0].m_pPrimaryWeapon, zadPrimaryWeaponDefinition::Find("Pulse"));
    // An unknown type still gets a state, which keeps the states parallel to the effects, but its
    // definition stays null.
    EXPECT_EQ(m_model->m_spotFx[2].m_pDefinition, nullptr);
    EXPECT_TRUE(m_app.Contains("zadCorvathMXRenderResource::InitSpotFx: Unknown spotFX type - (99)"));
    // The 3 is a marker: a second build of the states would put the on time of 10 back.
    m_model->m_spotFxStates[0].m_fTimer = 3.0f;
    m_model->InitSpotFx(); // built already: nothing
    EXPECT_EQ(m_model->m_spotFxStates[0].m_fTimer, 3.0f);
}

TEST_F(ModelEffectsTest, ADelayOfOneSecondLeavesTheWaitOnThe51stTick)
{
    // The delay is one second in ticks. Taking 1 off per tick, 50 ticks leave about 0.7 and the
    // 51st goes below zero. That tick only ends the wait, so the first spawn comes on the 52nd, at
    // index 51.
    AddEffect(71, 50.704227f, 100.0f, 0.0f);
    m_model->InitSpotFx();
    const std::vector<int> spawns = Run(53);
    for (int i = 0; i < 51; ++i) {
        EXPECT_EQ(spawns[size_t(i)], 0) << i;
    }
    EXPECT_EQ(m_model->m_spotFxStates[0].m_iState, 1);
    EXPECT_EQ(spawns[51], 1);
    const RecordingParticles::Shot& shot = m_particles.particles.spawns[0];
    EXPECT_EQ(shot.effect, "smoke");
    EXPECT_EQ(shot.colour[0], 9);
    // A ticked effect is attached to the owner, unlike the afterburner's, which has no object to
    // follow.
    EXPECT_EQ(shot.attachTo, m_owner);
    EXPECT_EQ(shot.group, 0);
}

TEST_F(ModelEffectsTest, WeaponEffectsFireOncePerActivePeriod)
{
    // A phase lasts until its timer is below zero, so an on time of 10 takes 11 ticks and an off
    // time of 5 takes 6. The effect therefore repeats every 17 ticks.
    AddEffect(8, 0.0f, 10.0f, 5.0f);
    AddEffect(8, 0.0f, 10.0f, 0.0f); // no pause: once for ever
    m_model->InitSpotFx();
    const std::vector<int> spawns = Run(40);
    int first = 0;
    for (const RecordingParticles::Shot& s : m_particles.particles.spawns) {
        EXPECT_EQ(s.effect, "pulse3");
        EXPECT_EQ(s.flags, 0xA0u);
    }
    first = spawns[0];
    EXPECT_EQ(first, 2);
    // Periods of 11 active and 6 off tics: the paused one fires again at 17 and 34.
    EXPECT_EQ(spawns[17] + spawns[34], 2);
    int total = 0;
    for (int s : spawns) {
        total += s;
    }
    // Three shots come from the effect with a pause (ticks 0, 17 and 34) and one from the other,
    // so the sum also shows that no other tick of the 40 fired.
    EXPECT_EQ(total, 4);
}

TEST_F(ModelEffectsTest, APointOutsideItsGroupStopsTheClock)
{
    AddEffect(71, 0.0f, 2.0f, 0.0f, zadVec3(0, 0, 0));
    m_model->InitSpotFx();
    Run(1);
    // Taken after one tick inside the level, to be compared once the model has spent five ticks
    // outside. The last Run uses the default position again and shows that the effect picks up at
    // once on its return.
    const float timer = m_model->m_spotFxStates[0].m_fTimer;
    // Far outside every room: no spawn, and the timer stands.
    const std::vector<int> outside = Run(5, zadVec3(0, 0, 90000));
    EXPECT_EQ(outside, std::vector<int>(5, 0));
    EXPECT_EQ(m_model->m_spotFxStates[0].m_fTimer, timer);
    EXPECT_EQ(Run(1)[0], 1);
}

TEST_F(ModelEffectsTest, StatesThatNoLongerFitAreRebuiltInsteadOfATick)
{
    AddEffect(71, 0.0f, 2.0f, 0.0f);
    m_model->InitSpotFx();
    // Added after InitSpotFx, so there are now two effects but one state. The next tick is spent
    // on building the states anew and spawns nothing; both effects spawn on the one after it.
    AddEffect(71, 0.0f, 2.0f, 0.0f);
    EXPECT_EQ(Run(1)[0], 0);
    EXPECT_EQ(m_model->m_spotFxStates.Length(), 2u);
    EXPECT_EQ(Run(1)[0], 2);
}

// The box with one smoke effect (type 71) on for two seconds at its centre.
std::string ModelEffectsSmokeBoxBytes()
{
    const std::string box = BoxModelBytes(10, 10);
    zadModelBytes b;
    // The test is written as i + 2 < size because size is unsigned: size - 2 would wrap round for
    // a box shorter than two bytes.
    for (size_t i = 0; i + 2 < box.size(); ++i) { // all but the last count: no fire points, no spot effects
        b.Bytes().Push(uint8(box[i]));
    }
    const float p[3] = {0, 0, 0}, d[3] = {0, 1, 0}, u[3] = {0, 0, 1};
    const uint8 bgra[4] = {1, 2, 3, 255};
    b.U16(1);
    b.S16(0);
    b.U16(1);
    b.MXSpotFx(71, p, d, u, 0.0f, 2.0f, 0.0f, 0, 0, bgra, "", 1.0f, 1.0f);
    // The length is passed along because the bytes contain zeros, at which a string made from the
    // pointer alone would end.
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

// A read of the file that comes after the states were made (a device restart reads a model again,
// alone or from another model of its file; a saved game's states can be loaded before the read)
// gives the effects of the file again: they look their definitions up, the states go on, and the
// smoke spawns on every tic as before.
TEST_F(ModelEffectsTest, AReadAfterTheStatesWereMadeLeavesTheEffectsRunning)
{
    m_pak->Add("models/smoke.mx", ModelEffectsSmokeBoxBytes());
    // Each call makes a separate, still unread model of the same file, so a row can hold two of
    // them side by side.
    const auto made = [] {
        zadRenderResourceRef<zadCorvathMXRenderResource> model(
            new zadCorvathMXRenderResource(zadStr("models/smoke.mx")));
        return model;
    };
    // Like Run, but for a model passed in, and returning the sum of the spawns over the n ticks.
    const auto ticks = [&](zadCorvathMXRenderResource& model, int n) {
        const zadMatrix identity;
        int spawned = 0;
        for (int i = 0; i < n; ++i) {
            const size_t before = m_particles.particles.spawns.size();
            model.UpdateSpotFx(m_owner, identity, zadVec3(0, 0, 0));
            spawned += int(m_particles.particles.spawns.size() - before);
        }
        return spawned;
    };
    for (const char* row : {"a restart", "a restart beside another model of the file", "a save loaded first"}) {
        zadRenderResourceRef<zadCorvathMXRenderResource> other = made();
        zadRenderResourceRef<zadCorvathMXRenderResource> model = made();
        // In this row model receives its states from the archive before it has read its file, so
        // the OnRHIInit after the branches is its first read. In the other rows that call is the
        // second read, after a release.
        if (std::strcmp(row, "a save loaded first") == 0) {
            other->OnRHIInit();
            other->InitSpotFx();
            zadArchive saved;
            saved.Create();
            other->SaveState(saved);
            const void* data = nullptr;
            int32 size = 0;
            saved.GetData(&data, &size);
            // The data pointer was handed out by saved, which stays in scope until LoadState is
            // done.
            zadArchive in(const_cast<void*>(data), size);
            ASSERT_TRUE(model->LoadState(in)) << row;
            other.Reset();
        } else {
            if (std::strcmp(row, "a restart") == 0) {
                // Letting other go leaves model as the sole one of its file; the other branch
                // initialises it instead, so that a loaded model of the same file exists when
                // model reads.
                other.Reset();
            } else {
                other->OnRHIInit();
            }
            model->OnRHIInit();
            model->InitSpotFx();
            // The baseline before the restart: one smoke spawn on each of three ticks.
            ASSERT_EQ(ticks(*model.Get(), 3), 3) << row;
            model->OnRHIRelease();
        }
        model->OnRHIInit();
        ASSERT_TRUE(model->IsReady()) << row;
        ASSERT_EQ(model->m_spotFxStates.Length(), 1u) << row;
        // InitSpotFx is not called again after the read. Three spawns in three ticks also rule out
        // a rebuild of the states, which would have used up the first tick and left two.
        EXPECT_EQ(ticks(*model.Get(), 3), 3) << row;
        // The read replaces the effects, so the definition pointer found earlier is gone with them
        // and has to be looked up again.
        EXPECT_EQ(model->m_spotFx[0].m_pDefinition, zadCorvathSpotFXInfoDefinition::FindByType(71)) << row;
    }
}

TEST_F(ModelEffectsTest, AfterburnersSpawnOnlyForTheirDefinitionsAndNotWithFlag0x80)
{
    AddEffect(71, 0.0f, 2.0f, 0.0f);
    AddEffect(72, 0.0f, 2.0f, 0.0f, zadVec3(0, -10, 0));
    m_model->InitSpotFx();
    const zadMatrix identity;
    // Type 71 names no afterburner, so only the second effect spawns, with "burn" rather than its
    // ticked particle "jet". Its place is the effect's point (0, -10, 0) moved by the position (5,
    // 0, 0).
    m_model->SpawnAfterBurnerFx(identity, zadVec3(5, 0, 0), 0);
    ASSERT_EQ(m_particles.particles.spawns.size(), 1u);
    EXPECT_EQ(m_particles.particles.spawns[0].effect, "burn");
    EXPECT_EQ(m_particles.particles.spawns[0].attachTo, nullptr);
    EXPECT_EQ(m_particles.particles.spawns[0].position.x, 5.0f);
    EXPECT_EQ(m_particles.particles.spawns[0].position.y, -10.0f);
    m_model->m_dwFlags |= zadCorvathMXRenderResource::kFlagNoEffects;
    m_model->SpawnAfterBurnerFx(identity, zadVec3(5, 0, 0), 0);
    // Still the one shot from before: the recorder was not cleared, so an unchanged count means
    // the flagged call added nothing.
    EXPECT_EQ(m_particles.particles.spawns.size(), 1u);
}

// ---- frame blending -----------------------------------------------------------------------------------------

class MemoryBuffer : public zadRHIBuffer {
public:
    explicit MemoryBuffer(uint32 count)
        : zadRHIBuffer(List(), count, sizeof(zadCorvathMXVertex), 1), bytes(count * sizeof(zadCorvathMXVertex))
    {
    }
    // Returns the start of the bytes whatever the arguments, so what the model writes through the
    // mapping can be read back directly from the member.
    void* Map(int32, bool, uint32, uint32) override { return bytes.data(); }
    // The list is a function-local static: it is made before the first buffer passes it to the
    // base constructor and lasts until the process ends, longer than the buffers of a test.
    static zadRHIResourceList& List()
    {
        static zadRHIResourceList list;
        return list;
    }
    std::vector<uint8> bytes;
};

TEST_F(ModelEffectsTest, FramesBeyondTheLastBlendTheLastWithItself)
{
    zadCorvathMXRenderResource& model = *m_model.Get();
    model.m_bHasFrameAnimation = true;
    model.m_groups.Init(1);
    zadCorvathMXGroup& group = model.m_groups[0];
    group.m_frames.Init(4);
    for (uint32 f = 0; f < 4; ++f) {
        // Frame f holds position 10f, red-channel slot 80f, and f for both u and the normal, so
        // each blended result below can be worked out by hand. With four frames the largest colour
        // is 240, which still fits a byte.
        zadCorvathMXFrameVertex v{};
        v.m_vertex.m_position[0] = float(f * 10);
        v.m_vertex.m_rgba[0] = uint8(f * 80);
        v.m_vertex.m_u = float(f);
        v.m_vertex.m_normal[2] = float(f);
        v.m_dwFlags = 1 | 2 | 4;
        group.m_frames[f].Push(v);
    }
    MemoryBuffer* buffer = new MemoryBuffer(1);
    model.m_groupStates.Init(1);
    // The group state holds the buffer from here on; the raw pointer stays usable only until the
    // states are cleared at the end of the test.
    model.m_groupStates[0].m_pFrameVertexBuffer.Assign(buffer);
    // Frames 5 and 6 both lie past the last index 3 and become 3, so the blend is of 30 with 30
    // and 240 with 240.
    model.SetPolyAnimFrames(5, 6, 0.5f);
    zadCorvathMXVertex out;
    std::memcpy(&out, buffer->bytes.data(), sizeof(out));
    EXPECT_EQ(out.m_position[0], 30.0f);
    EXPECT_EQ(out.m_rgba[0], 240);
    // Half way between frames 1 and 2: position (10 + 20) / 2 = 15, u 1.5 and colour (80 + 160) /
    // 2 = 120. The normal is not blended, which is why it is 2 and not 1.5.
    model.SetPolyAnimFrames(1, 2, 0.5f);
    std::memcpy(&out, buffer->bytes.data(), sizeof(out));
    EXPECT_EQ(out.m_position[0], 15.0f);
    EXPECT_EQ(out.m_u, 1.5f);
    EXPECT_EQ(out.m_rgba[0], 120);
    EXPECT_EQ(out.m_normal[2], 2.0f);     // always frame B's
    model.SetPolyAnimFrames(-1, 0, 0.0f); // -1 is the last frame
    std::memcpy(&out, buffer->bytes.data(), sizeof(out));
    EXPECT_EQ(out.m_position[0], 30.0f);
    // Without frames nothing is written.
    group.m_frames.Clear();
    // Filled with a value no call has written, so that any write would show.
    buffer->bytes.assign(buffer->bytes.size(), 7);
    model.SetPolyAnimFrames(0, 0, 0.0f);
    EXPECT_EQ(buffer->bytes[0], 7);
    model.m_groupStates.Clear();
    model.m_groups.Clear();
}

// ---- the sequence interpreter ---------------------------------------------------------------------------------

class RecordingMods : public zadCorvathTriggerService {
public:
    // Only records the number, so a test can tell whether, how often and with which trigger link
    // an animation ended.
    void RunMods(zadCorvathLevel& level, uint16 mod) override { mods.push_back(mod); }
    std::vector<uint16> mods;
};

// Runs an animation on programs given as words. The global trigger service points at m_mods
// meanwhile, and m_mods goes with the fixture, so TearDown must put the old pointer back.
class PolyAnimTest : public ModelEffectsTest {
protected:
    void SetUp() override
    {
        ModelEffectsTest::SetUp();
        m_pOldTriggers = zadGame::cTriggerService;
        zadGame::cTriggerService = &m_mods;
    }
    void TearDown() override
    {
        zadGame::cTriggerService = m_pOldTriggers;
        ModelEffectsTest::TearDown();
    }
    void Program(std::vector<uint16> words)
    {
        // Installs a single sequence and starts the animation, but leaves its program position,
        // timer, counters and trigger link as they are. A test that runs several programs on
        // m_anim has to reset those itself.
        m_sequences.Init(1);
        m_sequences[0].Init(words.size());
        for (size_t i = 0; i < words.size(); ++i) {
            m_sequences[0][i] = words[i];
        }
        m_anim.m_pAnimSequences = &m_sequences;
        m_anim.m_running = 1;
        m_anim.m_nFrames = 8;
    }
    zadFixedArray<zadFixedArray<uint16>> m_sequences;
    zadCorvathPolyAnim m_anim;
    RecordingMods m_mods;
    zadCorvathTriggerService* m_pOldTriggers = nullptr;
};

TEST_F(PolyAnimTest, TheSequenceExampleSelectsItsFramesAndEnds)
{
    // 0x8001 takes the next word and sets the period from it, here 6 ticks; 3 and 4 are frames,
    // and 0xFFFF ends the program. The first tick already reads the period and selects frame 3.
    Program({0x8001, 100, 3, 4, 0xFFFF});
    m_anim.m_iTriggerLink = 5;
    m_anim.OnTick();
    EXPECT_FLOAT_EQ(m_anim.m_fPeriod, 6.0f);
    EXPECT_FLOAT_EQ(m_anim.m_fTimer, 6.0f);
    EXPECT_EQ(m_anim.m_iCurrentFrame, 3);
    int tick = 1;
    while (m_anim.m_iCurrentFrame == 3 && tick < 100) {
        m_anim.OnTick();
        ++tick;
    }
    EXPECT_EQ(m_anim.m_iCurrentFrame, 4);
    EXPECT_EQ(tick, 8); // the timer ran 6 -> 0, then below 0
    EXPECT_EQ(m_anim.m_running, 1);
    // Seven ticks are enough to use up frame 4 as well and reach 0xFFFF, which stops the
    // animation, sets the position to -1 and runs mod 5 from the trigger link. The tick after that
    // must not run it again.
    for (int i = 0; i < 7; ++i) {
        m_anim.OnTick();
    }
    EXPECT_EQ(m_anim.m_running, 0);
    EXPECT_EQ(m_anim.m_iProgramPosition, -1);
    EXPECT_EQ(m_mods.mods, std::vector<uint16>{5});
    m_anim.OnTick();
    EXPECT_EQ(m_mods.mods.size(), 1u);
}

TEST_F(PolyAnimTest, ALoopOnCounter0xFFFFJumpsForEver)
{
    // 0x8003 sets counter 0 to 0xFFFF, and 0x8004 jumps on that counter to word 3, the 0x8001, so
    // the counter is not set again. There is no end word: leaving the loop would run off the
    // program and log a warning, which the test checks for.
    Program({0x8003, 0, 0xFFFF, 0x8001, 20, 1, 2, 0x8004, 0, 3});
    for (int i = 0; i < 500; ++i) {
        m_anim.OnTick();
    }
    EXPECT_EQ(m_anim.m_running, 1);
    EXPECT_FALSE(m_app.Contains("zadCorvathPolyAnim"));
}

TEST_F(PolyAnimTest, ACountedLoopRunsOutAndGoesOnAfterItsWords)
{
    // Counter 1 is set to 2 and the jump goes back to word 3. Once the counter has run out,
    // reading goes on after the jump's two operands, at frame 6, and then ends.
    Program({0x8003, 1, 2, 0x8001, 20, 1, 0x8004, 1, 3, 6, 0xFFFF});
    std::vector<int32> frames;
    for (int i = 0; i < 40 && m_anim.m_running == 1; ++i) {
        m_anim.OnTick();
        // Only changes are noted, so the passes that select frame 1 again merge into one entry.
        if (frames.empty() || frames.back() != m_anim.m_iCurrentFrame) {
            frames.push_back(m_anim.m_iCurrentFrame);
        }
    }
    EXPECT_EQ(frames, (std::vector<int32>{1, 6}));
    EXPECT_EQ(m_anim.m_running, 0);
    EXPECT_TRUE(m_mods.mods.empty()); // no trigger link
}

TEST_F(PolyAnimTest, FaultyProgramsStopWithAWarning)
{
    // The sequence field goes into m_firstValue, the index of the sequence to run. Only one
    // sequence is installed, so 4 is out of range. The counter case uses 8 because the valid
    // indices are 0 to 7.
    struct Case {
        const char* name;
        std::vector<uint16> words;
        uint16 sequence;
    } cases[] = {
        {"a loop without a frame", {0x8004, 0, 0}, 0},
        {"a jump outside the program", {0x8003, 0, 3, 0x8004, 0, 99}, 0},
        {"a counter beyond the eight", {0x8003, 8, 1, 2}, 0},
        {"a sequence index beyond the sequences", {1, 2, 3}, 4},
        {"a program running past its end", {0x8001}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one animation and one log. The log is emptied so that a warning belongs
        // to its own case, and the position, which the previous fault left at -1, goes back to the
        // start.
        m_app.log.clear();
        m_anim.m_iProgramPosition = 0;
        m_anim.m_fTimer = 0.0f;
        // A link is set on purpose: an ordinary end would run mod 3, so the empty list below shows
        // that a fault ends differently.
        m_anim.m_iTriggerLink = 3;
        std::memset(m_anim.m_counters, 0, sizeof(m_anim.m_counters));
        Program(c.words);
        m_anim.m_firstValue = c.sequence;
        m_anim.OnTick();
        EXPECT_EQ(m_anim.m_running, 0);
        EXPECT_EQ(m_anim.m_iProgramPosition, -1);
        EXPECT_TRUE(m_app.Contains("zadCorvathPolyAnim::RunSequence")) << m_app.log;
        EXPECT_TRUE(m_mods.mods.empty()); // a fault runs no mod chain
        m_anim.m_firstValue = 0;
    }
}

TEST_F(PolyAnimTest, AProgramWithoutAPeriodStepsOnceATick)
{
    // No 0x8001 sets a period, so the timer never holds a frame and each tick moves on to the next
    // word.
    Program({1, 2, 3, 0xFFFF});
    m_anim.OnTick();
    EXPECT_EQ(m_anim.m_iCurrentFrame, 1);
    m_anim.OnTick();
    EXPECT_EQ(m_anim.m_iCurrentFrame, 2);
}

} // namespace
