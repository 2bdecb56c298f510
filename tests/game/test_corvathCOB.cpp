// ctest-process: shared
// Componented objects: the COB reader's tables (lengths, mid times, frame numbers, zones and
// planes, component ids, the model path join), a door animated by its owner in a two-room level
// (translations, rotation about a pivot, sound and state keys, reverted poses, the owner's bounds
// and group, frame keys, consumed models), traces, sphere collisions and explosions, and the
// refusal of damaged files.
#include "support/hexLines.h"
#include "support/corvathObjectHelpers.h"
#include "support/modelHelpers.h"
#include "support/weaponHelpers.h"

#include "core/archive.h"
#include "game/defs/spotFxDef.h"
#include "game/model/corvathCOB.h"
#include "game/refCountLookup.h"
#include "game/particles/particleManager.h"
#include "math/scalarMath.h"
#include "tools/modelBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

const float T = kCOBTicksPerSecond;
const uint8 kWhite[4] = {255, 255, 255, 255};

std::string BoxModel(float hx, float h)
{
    return BoxModelBytes(hx, h);
}

// The six faces of the box -h..h as outward planes.
void BoxPlanes(zadModelBytes& b, float h, bool nanFirst = false)
{
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int32 i = 0; i < 6; ++i) {
        b.COBPlane(n[i][0], n[i][1], n[i][2], i == 0 && nanFirst ? std::nanf("") : -h, i == 1, 2.0f * T);
    }
}

// The door: two models; the root has none; child 1 (model 0) slides along x by 300 over a
// second, then jumps 50 (a key of duration 0), with two frame keys, a sound key at 0.25 s and the
// state event 1 at 0.5 s lasting 0.25 s, a box zone and a plane zone; child 2 (model 1) turns 90
// degrees about z around the pivot (30, 0, 0) with one frame key, a zone of type 3 and a plane
// zone whose first plane has a NaN distance.
std::string DoorCOB()
{
    zadModelBytes b;
    b.Header();
    b.S16(2);
    b.Str("part.mx");
    b.Str("part.mx");
    b.S16(-1); // root
    b.S16(0);
    b.S16(0);
    b.S16(2);
    // child 1
    b.S16(0);
    b.S16(6);
    b.COBKeyTranslation(0, 1, 300, 0, 0, true);
    b.COBKeyTranslation(1, 0, 50, 0, 0, false);
    b.COBKeyFrame(0, 1);
    b.COBKeyFrame(1, 1);
    b.COBKeySound(0.25f, 0, "door");
    b.COBKeyState(0.5f, 0.25f, 1);
    b.S16(2);
    const float centre[3] = {0, 0, 0}, half[3] = {10, 10, 10};
    b.COBZone(0, false, T, centre, half);
    b.COBZone(2, true, 0, centre, half);
    b.S16(6);
    BoxPlanes(b, 10);
    b.S16(0);
    // child 2
    b.S16(1);
    b.S16(2);
    const float axis[3] = {0, 1, 0}, pivot[3] = {30, 0, 0};
    b.COBKeyRotation(0, 1, axis, pivot, 90, false);
    b.COBKeyFrame(0, 1);
    b.S16(2);
    const float offCentre[3] = {1, 2, 3};
    b.COBZone(3, false, 0, offCentre, half);
    b.COBZone(1, false, 0, centre, half);
    b.S16(6);
    BoxPlanes(b, 10, true);
    b.S16(0);
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

// Its bounds are those of its componented object.
typedef ComponentedOwner DoorOwner;

class DoorSFX : public RecordingSFX {
public:
    int32 GetShaderRefIndex(const char* fileName) override
    {
        lookups.push_back(fileName);
        return std::string(fileName) == "sounds/shaders/door.zsnd" ? 12 : -1;
    }
    std::vector<std::string> lookups;
};

class RecordingModelEffects : public zadModelEffects {
public:
    void SetPolyAnimFrames(zadCorvathMXRenderResource& model, int32 frameA, int32 frameB, float blend) override
    {
        calls.push_back(Call{&model, frameA, frameB, blend});
    }
    struct Call {
        zadCorvathMXRenderResource* model;
        int32 a, b;
        float blend;
    };
    std::vector<Call> calls;
};

class RecordingParticles : public zadParticleManager {
public:
    RecordingParticles()
    {
        for (int32 i = 0; i < 32; ++i) {
            m_names[i] = zadStr::Format("%d", i);
        }
    }
    int32 GetTypeIDCount() override { return 32; }
    const zadStr* GetEffectName(int32 typeID) override
    {
        return typeID >= 0 && typeID < 32 ? &m_names[typeID] : nullptr;
    }
    zadParticle* Spawn(const zadStr& effectName, zadGameObject* owner, const zadVec3& velocity, const zadVec3& position,
                       const zadQuat& orientation, int32 group, zadParticle* parent, int32 alignment, uint32 flags,
                       const uint8 colour[4], int32 netMode) override
    {
        spawns.push_back(Spawned{std::atoi(effectName.c_str()), position, group, owner});
        return nullptr;
    }
    struct Spawned {
        int32 effect;
        zadVec3 position;
        int32 group;
        zadGameObject* attachTo;
    };
    std::vector<Spawned> spawns;

private:
    zadStr m_names[32];
};

class COBTest : public LevelObjectTest {
protected:
    void SetUp() override
    {
        LevelObjectTest::SetUp();
        zadGame::cSFX = &m_doorSfx;
        m_pOldEffects = zadGame::cModelEffects;
        zadGame::cModelEffects = &m_effects;
        m_pOldParticles = zadGame::cParticles;
        zadGame::cParticles = &m_particles;
        m_bOldContext = m_rhi.ctx.m_bInitialized;
        m_rhi.ctx.m_bInitialized = true;
        m_pak->Add("models/part.mx", BoxModel(10, 10));
        m_pak->Add("models/long.mx", BoxModel(150, 50));
        m_pak->Add("models/cube.mx", BoxModel(50, 50));
        m_pak->Add("models/door.cob", DoorCOB());
    }
    void TearDown() override
    {
        m_cob.reset();
        zadGame::cSFX = &m_sfx;
        zadGame::cModelEffects = m_pOldEffects;
        zadGame::cParticles = m_pOldParticles;
        LevelObjectTest::TearDown();
        m_rhi.ctx.m_bInitialized = m_bOldContext;
    }

    // A door owner at origin in group of the two-room level, with the COB loaded from path.
    DoorOwner* MakeDoor(const char* path, const zadVec3& origin, int32 group = 0)
    {
        Install(TwoRoomsLevel());
        EXPECT_TRUE(LoadMap("levels/tworooms/tworooms"));
        // Fixed object ids for the saved states' golden bytes.
        zadGameObject::SetObjectCounter(100);
        DoorOwner* owner = Make<DoorOwner>(origin, group);
        m_cob = std::make_unique<zadCorvathComponentedObject>();
        owner->cob = m_cob.get();
        EXPECT_TRUE(m_cob->LoadFromFile(zadStr(path), zadStr("models/"), owner));
        return owner;
    }

    zadVec3 WorldOf(const zadCorvathComponent& c, const zadVec3& local)
    {
        const zadMatrix m = c.GetPoseTransform();
        return Level_ToWorldPoint(local, m);
    }

    DoorSFX m_doorSfx;
    RecordingModelEffects m_effects;
    RecordingParticles m_particles;
    std::unique_ptr<zadCorvathComponentedObject> m_cob;
    zadModelEffects* m_pOldEffects = nullptr;
    zadParticleManager* m_pOldParticles = nullptr;
    bool m_bOldContext = false;
};

TEST_F(COBTest, TheFileGivesLengthsTimesKeysZonesPlanesAndIds)
{
    MakeDoor("models/door.cob", zadVec3(-50, 0, 0));
    zadCorvathComponentedObject& cob = *m_cob;
    EXPECT_FLOAT_EQ(cob.m_fLength, 2.0f * T);
    EXPECT_FLOAT_EQ(cob.m_fMidTime, 0.5f * T);
    EXPECT_TRUE(cob.m_bHasZones);
    EXPECT_EQ(cob.m_nComponents, 3);
    ASSERT_EQ(cob.m_models.Length(), 2u);
    EXPECT_STREQ(cob.GetModel(0)->m_sFileName.c_str(), "models/part.mx");
    EXPECT_NE(cob.GetModel(0), cob.GetModel(1));
    EXPECT_TRUE(cob.GetModel(0)->m_bLoaded);
    EXPECT_EQ(m_doorSfx.lookups, std::vector<std::string>{"sounds/shaders/door.zsnd"});
    ASSERT_EQ(cob.m_root.m_children.Length(), 2u);
    EXPECT_EQ(cob.m_root.m_id, 0);
    const zadCorvathComponent& a = cob.m_root.m_children[0];
    const zadCorvathComponent& b = cob.m_root.m_children[1];
    EXPECT_EQ(a.m_id, 1);
    EXPECT_EQ(b.m_id, 2);
    EXPECT_EQ(cob.FindById(2), &b);
    EXPECT_EQ(cob.FindById(3), nullptr);
    // Frame numbers count per component.
    EXPECT_EQ(a.m_keys[2].m_frame, 1);
    EXPECT_EQ(a.m_keys[3].m_frame, 2);
    EXPECT_EQ(b.m_keys[1].m_frame, 1);
    EXPECT_FLOAT_EQ(a.m_keys[0].m_fDuration, T);
    EXPECT_TRUE(a.m_keys[0].m_bTranslationFlag);
    EXPECT_EQ(a.m_keys[4].m_iSoundIndex, 12);
    EXPECT_EQ(a.m_keys[4].m_eventValue, -1);
    // Rotation: the axis (0, 1, 0) of the file is z in the world; the pivot is stored negated.
    const zadCorvathComponentKey& turn = b.m_keys[0];
    EXPECT_EQ(turn.m_axis.z, 1.0f);
    EXPECT_EQ(turn.m_pivot.x, -30.0f);
    EXPECT_FLOAT_EQ(turn.m_fAngle, 90.0f * 0.017453292f);
    // Zones: damage per tick, boxes, type 3 without box or planes, a NaN plane kept invalid.
    EXPECT_FLOAT_EQ(a.m_zones[0].m_fDamage, 1.0f);
    EXPECT_EQ(a.m_zones[0].m_box.max.x, 10.0f);
    EXPECT_TRUE(a.m_zones[1].m_bFlag);
    EXPECT_EQ(a.m_zones[1].m_planes.Length(), 6u);
    EXPECT_TRUE(a.m_zones[1].m_planes[1].m_bFlag);
    EXPECT_FLOAT_EQ(a.m_zones[1].m_planes[0].m_fDamage, 2.0f);
    EXPECT_LT(b.m_zones[0].m_box.max.x, b.m_zones[0].m_box.min.x);
    EXPECT_EQ(b.m_zones[0].m_planes.Length(), 0u);
    EXPECT_FALSE(b.m_zones[1].m_planes[0].m_bValid);
    EXPECT_TRUE(std::isnan(b.m_zones[1].m_planes[0].m_plane.d));
    EXPECT_TRUE(b.m_zones[1].m_planes[1].m_bValid);
    // Each zone took the next debug colour.
    EXPECT_NE(std::memcmp(a.m_zones[0].m_debugColour, a.m_zones[1].m_debugColour, 4), 0);
    EXPECT_FALSE(m_app.Contains("zadCorvath")) << m_app.log;
}

TEST_F(COBTest, LengthAndMidTimeWithoutAStateEvent)
{
    zadModelBytes b;
    b.Header();
    b.S16(0);
    b.S16(-1);
    b.S16(2);
    const float axis[3] = {0, 0, 1}, pivot[3] = {0, 0, 0};
    b.COBKeyRotation(0, 1, axis, pivot, 45, false);
    b.COBKeyTranslation(0.5f, 1.5f, 1, 0, 0, false);
    b.S16(0);
    b.S16(0);
    zadCorvathComponentedObject cob;
    ASSERT_TRUE(cob.LoadFromMemory(b.Data(), b.Size(), zadStr("x.cob"), zadStr("models/"), nullptr));
    EXPECT_FLOAT_EQ(cob.m_fLength, 2.0f * T);
    EXPECT_FLOAT_EQ(cob.m_fMidTime, T);
}

TEST_F(COBTest, TheDoorOpensAlongItsKeysAndTakesItsOwnerThroughTheDoorway)
{
    DoorOwner* owner = MakeDoor("models/door.cob", zadVec3(-50, 0, 0));
    zadCorvathComponentedObject& cob = *m_cob;
    const zadCorvathComponent& a = cob.m_root.m_children[0];
    const zadCorvathComponent& b = cob.m_root.m_children[1];
    EXPECT_EQ(owner->m_group, 0);
    // At rest.
    EXPECT_EQ(a.m_current.m_position.x, -50.0f);
    // The pivot of the turning leaf keeps its world place; the leaf's centre turns about it.
    const zadVec3 pivot(30, 0, 0);
    const zadVec3 pivotWorld = WorldOf(b, pivot);
    for (float t : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f}) {
        cob.Animate(owner->m_origin, t * T, owner->m_group, zadVec3());
        const zadVec3 now = WorldOf(b, pivot);
        EXPECT_NEAR(now.x, pivotWorld.x, 1e-3f) << t;
        EXPECT_NEAR(now.y, pivotWorld.y, 1e-3f) << t;
        EXPECT_NEAR(a.m_current.m_position.x, -50.0f + 300.0f * t + (t >= 1.0f ? 50.0f : 0.0f), 1e-3f) << t;
    }
    // After the quarter turn the leaf's origin lies 30 from the pivot, at a right angle (the axis
    // is normalised with the fast inverse square root, hence the tolerance).
    EXPECT_NEAR(std::fabs(b.m_current.m_position.y), 30.0f, 0.1f);
    EXPECT_NEAR(b.m_current.m_position.x, -20.0f, 0.1f);
    // A key of duration 0 jumps at its start; finished translations add up.
    cob.Animate(owner->m_origin, 1.5f * T, owner->m_group, zadVec3());
    EXPECT_NEAR(a.m_current.m_position.x, 300.0f, 1e-3f);
    // The bounds follow the leaves and the owner went through the doorway.
    EXPECT_NEAR(owner->m_bounds.max.x, 310.0f, 1e-3f);
    EXPECT_EQ(owner->m_group, 1);
    // And back.
    cob.Animate(owner->m_origin, 0.0f, owner->m_group, zadVec3());
    EXPECT_EQ(owner->m_group, 0);
}

TEST_F(COBTest, SoundAndStateKeys)
{
    DoorOwner* owner = MakeDoor("models/door.cob", zadVec3(-50, 0, 0));
    zadCorvathComponentedObject& cob = *m_cob;
    m_doorSfx.calls.clear();
    for (float t : {0.1f, 0.2f, 0.3f, 0.4f}) {
        cob.Animate(owner->m_origin, t * T, owner->m_group, zadVec3());
    }
    EXPECT_EQ(m_doorSfx.calls.size(), 1u);
    // Set back before the key and past it again.
    cob.Animate(owner->m_origin, 0.1f * T, owner->m_group, zadVec3());
    cob.Animate(owner->m_origin, 0.3f * T, owner->m_group, zadVec3());
    ASSERT_EQ(m_doorSfx.calls.size(), 2u);
    EXPECT_EQ(m_doorSfx.calls[1].rfind("play 12", 0), 0u);
    EXPECT_FALSE(cob.HasStateKeyAt(0.49f * T, 1));
    EXPECT_TRUE(cob.HasStateKeyAt(0.5f * T, 1));
    EXPECT_TRUE(cob.HasStateKeyAt(0.7f * T, 1));
    EXPECT_FALSE(cob.HasStateKeyAt(0.5f * T + 0.25f * T, 1));
    EXPECT_FALSE(cob.HasStateKeyAt(0.6f * T));
}

bool SamePose(const zadCorvathComponentPose& a, const zadCorvathComponentPose& b)
{
    return std::memcmp(&a.m_matrix, &b.m_matrix, sizeof(zadMatrix)) == 0 &&
           std::memcmp(&a.Inverse(), &b.Inverse(), sizeof(zadMatrix)) == 0 &&
           std::memcmp(&a.m_position, &b.m_position, sizeof(zadVec3)) == 0;
}

TEST_F(COBTest, RevertTransformsRestoresTheExactPoses)
{
    DoorOwner* owner = MakeDoor("models/door.cob", zadVec3(-50, 0, 0));
    zadCorvathComponentedObject& cob = *m_cob;
    const zadCorvathComponent& b = cob.m_root.m_children[1];
    std::vector<zadCorvathComponentPose> poses;
    for (float t : {0.2f, 0.4f, 0.6f}) {
        cob.Animate(owner->m_origin, t * T, owner->m_group, zadVec3());
        poses.push_back(b.m_current);
    }
    cob.RevertTransforms();
    EXPECT_TRUE(SamePose(b.m_current, poses[1]));
    EXPECT_EQ(b.m_fTime, 0.4f * T);
    cob.RevertTransforms();
    EXPECT_TRUE(SamePose(b.m_current, poses[0]));
}

// A tree of three: the root (no model) holds a part, which holds a cube. Without keys, or with
// keys that all come to rest within 0.2 s: the part slides and turns over 0.1 s, jumps at 0.15 s,
// plays a sound at 0.05 s and blends a frame; the cube is put in place by a key of duration 0
// (as a ship's wings are).
std::string StillCOB(bool restingKeys)
{
    zadModelBytes b;
    b.Header();
    b.S16(2);
    b.Str("part.mx");
    b.Str("cube.mx");
    const int16 models[3] = {-1, 0, 1};
    const int16 keys[3] = {0, 5, 1};
    for (int32 i = 0; i < 3; ++i) {
        b.S16(models[i]); // model
        b.S16(restingKeys ? keys[i] : 0);
        if (restingKeys && i == 1) {
            const float axis[3] = {0, 1, 0}, pivot[3] = {10, 0, 0};
            b.COBKeyTranslation(0, 0.1f, 20, 0, 0, true);
            b.COBKeyRotation(0, 0.1f, axis, pivot, 30, false);
            b.COBKeyTranslation(0.15f, 0, 0, 5, 0, false);
            b.COBKeySound(0.05f, 0, "door");
            b.COBKeyFrame(0.02f, 0.1f);
        } else if (restingKeys && i == 2) {
            b.COBKeyTranslation(0, 0, 0, 0, -40, false);
        }
        b.S16(0); // zones
        b.S16(i < 2 ? 1 : 0);
    }
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

void ForgetSettledPoses(zadCorvathComponent& c)
{
    c.KeysChanged();
    for (uint64 i = 0; i < c.m_children.Length(); ++i) {
        ForgetSettledPoses(c.m_children[i]);
    }
}

// A tree whose keys are at rest (none, or all run to their end) and whose owner stands still
// keeps its poses and key results instead of making them again; it must give, tic for tic, what
// the full pass gives (the reference tree forgets what it kept before each tic): the three poses
// and their inverses, the times, frames and blend, the sounds, the owner's bounds (kept or not,
// and set whole from the kept box) and group, through stands, moves, turns, a step back, a
// reverted tic, the clock set back before the keys' ends (a looping animation's wrap), the middle
// component turned by hand under a standing root and let go again, and the models swapped.
TEST_F(COBTest, AStillTreeKeepsItsPosesAndGivesWhatTheFullPassGives)
{
    for (bool restingKeys : {false, true}) {
        SCOPED_TRACE(restingKeys);
        const char* const path = restingKeys ? "models/resting.cob" : "models/still.cob";
        m_pak->Add(path, StillCOB(restingKeys));
        DoorOwner* owner = MakeDoor(path, zadVec3(-50, 0, 0));
        zadCorvathComponentedObject& cob = *m_cob;
        DoorOwner* reference = Make<DoorOwner>(zadVec3(-50, 0, 0), 0);
        zadCorvathComponentedObject full;
        reference->cob = &full;
        ASSERT_TRUE(full.LoadFromFile(zadStr(path), zadStr("models/"), reference));

        struct Step {
            zadVec3 origin;
            float angle;             // about z
            bool revert;             // RevertTransforms after the tic
            float manual = -1.0f;    // the middle component's angle by hand (none below 0)
            bool swapModels = false; // the two models swap slots (and the kept boxes are dropped)
        };
        const zadVec3 a(-50, 0, 0), b(-60, 5, 2);
        std::vector<Step> steps;
        for (const Step& s :
             {Step{a, 0, false}, Step{a, 0, false}, Step{b, 0, false}, Step{b, 0.4f, false}, Step{a, 0.4f, true},
              Step{a, 0.4f, false}, Step{a, 0, false}, Step{a, 0, false}, Step{a, 0, false, 0.3f},
              Step{a, 0, false, 0.5f}, Step{a, 0, false}, Step{a, 0, false, -1.0f, true}, Step{a, 0, false}}) {
            for (int32 i = 0; i < 5; ++i) {
                steps.push_back(s);
            }
        }
        float time = 0.0f;
        size_t sounds = 0;
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(i);
            // The clock goes back to 2 ticks once, after the keys came to rest (0.15 s is 7.6).
            time = i == 30 ? 2.0f : time + 1.0f;
            zadMatrix turn;
            turn.FromAxisAngle(steps[i].angle, zadVec3(0, 0, 1));
            for (DoorOwner* o : {owner, reference}) {
                o->m_origin = steps[i].origin;
                o->m_rotation = turn;
            }
            for (zadCorvathComponentedObject* tree : {&cob, &full}) {
                zadCorvathComponent& middle = tree->m_root.m_children[0];
                middle.m_bManualRotation = steps[i].manual >= 0.0f;
                middle.m_fManualAngle = steps[i].manual;
                middle.m_manualAxis = zadVec3(0, 0, 1);
                middle.m_manualPivot = zadVec3(5, 0, 0);
                if (steps[i].swapModels && i % 5 == 0) {
                    std::swap(tree->m_models[0], tree->m_models[1]);
                    tree->ForgetKeptBounds();
                }
            }
            ForgetSettledPoses(full.m_root);
            cob.Animate(owner->m_origin, time, owner->m_group, zadVec3());
            const size_t keptSounds = m_doorSfx.calls.size() - sounds;
            full.Animate(reference->m_origin, time, reference->m_group, zadVec3());
            EXPECT_EQ(m_doorSfx.calls.size() - sounds, 2 * keptSounds);
            sounds = m_doorSfx.calls.size();
            if (steps[i].revert && i % 5 == 4) {
                cob.RevertTransforms();
                full.RevertTransforms();
            }
            const zadCorvathComponent* kept[3] = {&cob.m_root, &cob.m_root.m_children[0],
                                                  &cob.m_root.m_children[0].m_children[0]};
            const zadCorvathComponent* made[3] = {&full.m_root, &full.m_root.m_children[0],
                                                  &full.m_root.m_children[0].m_children[0]};
            for (int32 c = 0; c < 3; ++c) {
                EXPECT_TRUE(SamePose(kept[c]->m_current, made[c]->m_current)) << c;
                EXPECT_TRUE(SamePose(kept[c]->m_previous, made[c]->m_previous)) << c;
                EXPECT_TRUE(SamePose(kept[c]->m_before, made[c]->m_before)) << c;
                EXPECT_EQ(std::memcmp(&kept[c]->m_orientation, &made[c]->m_orientation, sizeof(zadQuat)), 0) << c;
                EXPECT_EQ(std::memcmp(&kept[c]->m_localMatrix, &made[c]->m_localMatrix, sizeof(zadMatrix)), 0) << c;
                EXPECT_EQ(kept[c]->m_fTime, made[c]->m_fTime) << c;
                EXPECT_EQ(kept[c]->m_fPreviousTime, made[c]->m_fPreviousTime) << c;
                EXPECT_EQ(kept[c]->m_frameA, made[c]->m_frameA) << c;
                EXPECT_EQ(kept[c]->m_frameB, made[c]->m_frameB) << c;
                EXPECT_EQ(kept[c]->m_fBlend, made[c]->m_fBlend) << c;
            }
            EXPECT_EQ(owner->m_group, reference->m_group);
            // The kept box of the poses against the box made from them anew.
            owner->m_bounds.Clear();
            cob.AddPoseBounds();
            reference->m_bounds.Clear();
            full.AddComponentBounds(full.m_root);
            EXPECT_EQ(std::memcmp(&owner->m_bounds, &reference->m_bounds, sizeof(zadBBox)), 0);
            EXPECT_LT(owner->m_bounds.min.x, owner->m_bounds.max.x);
            // The whole box, set twice (made, then copied while the poses stand); only for the owner.
            const zadBBox whole = reference->m_bounds;
            EXPECT_FALSE(cob.SetPoseBoundsOf(*reference));
            EXPECT_EQ(std::memcmp(&reference->m_bounds, &whole, sizeof(zadBBox)), 0);
            for (int32 twice = 0; twice < 2; ++twice) {
                owner->m_bounds = zadBBox(zadVec3(1, 2, 3), zadVec3(4, 5, 6));
                EXPECT_TRUE(cob.SetPoseBoundsOf(*owner));
                EXPECT_EQ(std::memcmp(&owner->m_bounds, &whole, sizeof(zadBBox)), 0) << twice;
            }
        }
        // The keyed tree played its sound at the start and again after the clock went back.
        EXPECT_EQ(sounds, restingKeys ? 4u : 0u);
        m_doorSfx.calls.clear();
        reference->cob = nullptr;
        owner->cob = nullptr;
    }
}

// Animated again at the time it stands at (an enemy between animations), a component gives the
// pose, frames and blend that the keys give a fresh object at the owner's new place, bit for bit; it
// plays no sound again and its effects-off key keeps the model quiet.
TEST_F(COBTest, AStandingTimeGivesWhatTheKeysGiveFromTheMovedOwner)
{
    DoorOwner* owner = MakeDoor("models/door.cob", zadVec3(-50, 0, 0));
    zadCorvathComponentedObject& cob = *m_cob;
    DoorOwner* fresh = Make<DoorOwner>(zadVec3(-50, 0, 0), 0);
    zadCorvathComponentedObject other;
    fresh->cob = &other;
    ASSERT_TRUE(other.LoadFromFile(zadStr("models/door.cob"), zadStr("models/"), fresh));
    zadMatrix turn;
    turn.FromAxisAngle(0.3f, zadVec3(0, 0, 1));
    const zadQuat turned = turn.ToQuat();
    for (float t : {0.25f, 0.6f, 1.25f}) {
        SCOPED_TRACE(t);
        owner->m_origin = zadVec3(-50, 0, 0);
        owner->m_rotation.SetIdentity();
        cob.Animate(owner->m_origin, t * T, owner->m_group, zadVec3());
        const size_t sounds = m_doorSfx.calls.size();
        for (DoorOwner* o : {owner, fresh}) {
            o->m_origin = zadVec3(-40, 5, 2);
            o->m_rotation.FromQuat(turned);
        }
        cob.Animate(owner->m_origin, t * T, owner->m_group, zadVec3());
        EXPECT_EQ(m_doorSfx.calls.size(), sounds);
        other.Animate(fresh->m_origin, t * T, fresh->m_group, zadVec3());
        for (uint64 c = 0; c < 2; ++c) {
            const zadCorvathComponent& a = cob.m_root.m_children[c];
            const zadCorvathComponent& b = other.m_root.m_children[c];
            EXPECT_TRUE(SamePose(a.m_current, b.m_current)) << c;
            EXPECT_EQ(std::memcmp(&a.m_localMatrix, &b.m_localMatrix, sizeof(zadMatrix)), 0) << c;
            EXPECT_EQ(a.m_frameA, b.m_frameA) << c;
            EXPECT_EQ(a.m_frameB, b.m_frameB) << c;
            EXPECT_EQ(a.m_fBlend, b.m_fBlend) << c;
        }
    }
    // A moved pose's inverse undoes its transform.
    const zadCorvathComponent& leaf = cob.m_root.m_children[1];
    const zadVec3 p(3, 4, 5);
    const zadVec3 back = Level_ToWorldPoint(Level_ToWorldPoint(p, leaf.GetPoseTransform()), leaf.m_current.Inverse());
    EXPECT_NEAR(back.x, p.x, 1e-3f);
    EXPECT_NEAR(back.y, p.y, 1e-3f);
    EXPECT_NEAR(back.z, p.z, 1e-3f);
}

TEST_F(COBTest, FrameKeysReachThePolyAnimationWithFramesAndBlend)
{
    DoorOwner* owner = MakeDoor("models/door.cob", zadVec3(-50, 0, 0));
    zadCorvathComponentedObject& cob = *m_cob;
    zadCorvathMXRenderResource* leaf = cob.GetModel(0);
    m_effects.calls.clear();
    cob.Animate(owner->m_origin, 0.5f * T, owner->m_group, zadVec3());
    cob.Animate(owner->m_origin, 1.25f * T, owner->m_group, zadVec3());
    // The same blend again is not handed over a second time.
    cob.Animate(owner->m_origin, 1.25f * T, owner->m_group, zadVec3());
    std::vector<RecordingModelEffects::Call> leafCalls;
    for (const auto& call : m_effects.calls) {
        if (call.model == leaf) {
            leafCalls.push_back(call);
        }
    }
    ASSERT_EQ(leafCalls.size(), 2u);
    EXPECT_EQ(leafCalls[0].a, 0);
    EXPECT_EQ(leafCalls[0].b, 1);
    EXPECT_FLOAT_EQ(leafCalls[0].blend, 0.5f);
    EXPECT_EQ(leafCalls[1].a, 1);
    EXPECT_EQ(leafCalls[1].b, 2);
    EXPECT_FLOAT_EQ(leafCalls[1].blend, 0.25f);
}

TEST_F(COBTest, StateEventsSixAndSevenConsumeAndQuietTheModel)
{
    zadModelBytes b;
    b.Header();
    b.S16(1);
    b.Str("part.mx");
    b.S16(0);
    b.S16(2);
    b.COBKeyState(0.2f, 0.2f, 7);
    b.COBKeyState(0.5f, 0, 6);
    b.S16(0);
    b.S16(0);
    m_pak->Add("models/burst.cob", std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size())));
    DoorOwner* owner = MakeDoor("models/burst.cob", zadVec3(0, 0, 0));
    zadCorvathComponentedObject& cob = *m_cob;
    zadCorvathMXRenderResource* model = cob.GetModel(0);
    cob.Animate(owner->m_origin, 0.3f * T, owner->m_group, zadVec3());
    EXPECT_NE(model->m_dwFlags & 0x80u, 0u);
    // The time standing still, the running key keeps the model quiet.
    cob.Animate(owner->m_origin, 0.3f * T, owner->m_group, zadVec3());
    EXPECT_NE(model->m_dwFlags & 0x80u, 0u);
    cob.Animate(owner->m_origin, 0.45f * T, owner->m_group, zadVec3());
    EXPECT_EQ(model->m_dwFlags & 0x80u, 0u);
    m_particles.spawns.clear();
    cob.Animate(owner->m_origin, 0.5f * T, owner->m_group, zadVec3());
    ASSERT_EQ(m_particles.spawns.size(), 1u);
    EXPECT_EQ(m_particles.spawns[0].effect, 31);
    EXPECT_EQ(m_particles.spawns[0].attachTo, owner);
    EXPECT_EQ(cob.m_root.m_modelIndex, -1);
    EXPECT_EQ(cob.m_root.m_flags & 1, 0);
    EXPECT_EQ(cob.GetModel(0), nullptr);
    cob.Animate(owner->m_origin, 0.6f * T, owner->m_group, zadVec3());
    EXPECT_EQ(m_particles.spawns.size(), 1u);
}

// One component at the owner's origin with the model of name and one zone.
std::string OneZoneCOB(const char* model, uint16 type, float half, float damage, float moveX)
{
    zadModelBytes b;
    b.Header();
    b.S16(1);
    b.Str(model);
    b.S16(0);
    b.S16(moveX != 0.0f ? 1 : 0);
    if (moveX != 0.0f) {
        b.COBKeyTranslation(0, 1, moveX, 0, 0, false);
    }
    b.S16(1);
    const float centre[3] = {0, 0, 0}, halfSize[3] = {half, half, half};
    b.COBZone(type, false, damage, centre, halfSize);
    if (type == 1 || type == 2) {
        b.S16(6);
        BoxPlanes(b, half);
    }
    b.S16(0);
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

TEST_F(COBTest, TracesAgainstPlaneAndSphereZones)
{
    struct Case {
        const char* what;
        uint16 type;
        zadVec3 start, end;
        float radius;
        bool hit;
        float fraction;
        zadVec3 normal;
    };
    const float sphereRadius = std::sqrt(3.0f * 50.0f * 50.0f);
    const Case cases[] = {
        {"plane zone from outside", 2, {-200, 0, 0}, {200, 0, 0}, 0, true, 0.375f, {-1, 0, 0}},
        {"plane zone with a radius", 2, {-200, 0, 0}, {200, 0, 0}, 10, true, 0.35f, {-1, 0, 0}},
        {"plane zone along y", 2, {0, 300, 0}, {0, -100, 0}, 0, true, 0.625f, {0, 1, 0}},
        {"inside a plane zone", 2, {0, 0, 0}, {10, 5, 0}, 0, true, 0.0f, {0, 0, 0}},
        {"missing the plane zone", 2, {-200, 80, 0}, {200, 80, 0}, 0, false, 1.0f, {0, 0, 0}},
        {"sphere zone", 0, {-200, 0, 0}, {200, 0, 0}, 0, true, (200.0f - sphereRadius) / 400.0f, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_pak->Add("models/zone.cob", OneZoneCOB("cube.mx", c.type, 50, 0, 0));
        m_cob.reset();
        MakeDoor("models/zone.cob", zadVec3(0, 0, 0));
        zadCorvathComponentTrace result;
        ASSERT_EQ(m_cob->Trace(c.start, c.end, c.radius, result), c.hit);
        if (!c.hit) {
            continue;
        }
        EXPECT_NEAR(result.m_fraction, c.fraction, 2e-3f);
        if (c.fraction == 0.0f) {
            EXPECT_EQ(result.m_point.x, c.start.x);
            EXPECT_NE(result.m_pPlane, nullptr);
        } else {
            EXPECT_NEAR(result.m_normal.x, c.normal.x, 2e-3f);
            EXPECT_NEAR(result.m_normal.y, c.normal.y, 2e-3f);
            const zadVec3 expected = c.start + (c.end - c.start) * result.m_fraction;
            EXPECT_NEAR(result.m_point.x, expected.x, 1e-2f);
        }
    }
}

TEST_F(COBTest, TraceGoesPastTheModelsBoxWhenItsLineCrossesTheBox)
{
    // The owner's box (the model's, 10 or 50 units each way) is only the trace's front: a segment
    // whose line crosses it, even behind the start, is traced against the zones (here a plane zone
    // 50 units each way), which may reach beyond the box. So a box crossed only behind the start
    // cannot be passed over: the first row is a hit there.
    struct Case {
        const char* what;
        const char* model;
        zadVec3 start, end;
        bool hit;
    };
    const Case cases[] = {
        {"in the zone beyond the box, moving away from it", "part.mx", {30, 0, 0}, {40, 0, 0}, true},
        {"the same diagonally", "part.mx", {30, 30, 0}, {40, 40, 0}, true},
        {"leaving the zone beyond the box", "part.mx", {30, 0, 0}, {70, 0, 0}, false},
        {"in the zone, the line missing the box", "part.mx", {30, 20, 0}, {40, 20, 0}, false},
        {"beyond a box that holds the zone, moving away", "cube.mx", {60, 0, 0}, {70, 0, 0}, false},
        {"towards a box that holds the zone", "cube.mx", {70, 0, 0}, {30, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_pak->Add("models/zone.cob", OneZoneCOB(c.model, 2, 50, 0, 0));
        m_cob.reset();
        DoorOwner* owner = MakeDoor("models/zone.cob", zadVec3(0, 0, 0));
        owner->UpdateBounds();
        const float half = std::string(c.model) == "part.mx" ? 10.0f : 50.0f;
        ASSERT_EQ(owner->m_bounds.max.x, half);
        ASSERT_EQ(owner->m_bounds.min.y, -half);
        zadCorvathComponentTrace result;
        ASSERT_EQ(m_cob->Trace(c.start, c.end, 0.0f, result), c.hit);
        if (c.hit) {
            EXPECT_EQ(result.m_fraction, c.start.x == 70.0f ? 0.5f : 0.0f);
            EXPECT_NE(result.m_pPlane, nullptr);
        }
    }
}

TEST_F(COBTest, CollideSphereSweepsTheMovementRelativeToTheComponent)
{
    struct Case {
        const char* what;
        float moveX;   // the component's translation key (over one second)
        float sphereX; // the sphere's centre
        float t0, t1;  // the two animation times
        bool hit;
    };
    const Case cases[] = {
        {"no movement reports nothing", 0.0f, 60.0f, 0.0f, 0.0f, false},
        {"a tiny movement is stretched to 0.065", 0.01f * 50.704227f, 60.03f, 0.0f, 1.0f / 50.704227f, true},
        {"a tiny movement away does not hit", -0.01f * 50.704227f, 60.03f, 0.0f, 1.0f / 50.704227f, false},
        {"a plain movement hits", 20.0f, 65.0f, 0.0f, 0.5f * 50.704227f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_pak->Add("models/sweep.cob", OneZoneCOB("cube.mx", 1, 50, 3.0f * T, c.moveX));
        m_cob.reset();
        DoorOwner* owner = MakeDoor("models/sweep.cob", zadVec3(0, 0, 0));
        m_cob->Animate(owner->m_origin, c.t0, owner->m_group, zadVec3());
        m_cob->Animate(owner->m_origin, c.t1, owner->m_group, zadVec3());
        const float sphere[4] = {10.0f, c.sphereX, 0.0f, 0.0f};
        zadVec3 push(9, 9, 9);
        float damage = 9.0f;
        ASSERT_EQ(m_cob->CollideSphere(sphere, push, damage), c.hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(damage, 3.0f);
            EXPECT_GT(push.x, 0.0f);
            if (c.moveX < 1.0f) {
                EXPECT_NEAR(push.x, 0.5f * 0.065f, 1e-4f);
            }
        } else {
            EXPECT_EQ(push.x, 0.0f);
            EXPECT_EQ(damage, 0.0f);
        }
    }
}

TEST_F(COBTest, ExplodeVisitsAGridOfPointsAndDrawsInOrder)
{
    struct Case {
        const char* model;
        std::vector<float> xs; // the points' x, in visiting order
    };
    // The owner stands at x = 50 of the west room (x -100 .. 100).
    for (const Case& c : {Case{"cube.mx", {50.0f}}, Case{"long.mx", {-78.0f, 50.0f}}}) {
        SCOPED_TRACE(c.model);
        m_pak->Add("models/boom.cob", OneZoneCOB(c.model, 0, 10, 0, 0));
        m_cob.reset();
        MakeDoor("models/boom.cob", zadVec3(50, 0, 0));
        for (uint32 seed : {1u, 7u, 12345u}) {
            m_particles.spawns.clear();
            zadMath::SeedRandom(seed);
            std::vector<int32> expected;
            for (size_t i = 0; i < c.xs.size(); ++i) {
                expected.push_back(zadMath::Rand() % 5 != 0 ? 30 : 31);
            }
            zadMath::SeedRandom(seed);
            m_cob->Explode();
            ASSERT_EQ(m_particles.spawns.size(), c.xs.size());
            for (size_t i = 0; i < c.xs.size(); ++i) {
                EXPECT_EQ(m_particles.spawns[i].effect, expected[i]);
                EXPECT_EQ(m_particles.spawns[i].position.x, c.xs[i]);
                EXPECT_EQ(m_particles.spawns[i].group, 0);
            }
        }
    }
}

// A model much larger than a piece blows apart into at most eight pieces per axis, spread over
// its whole box, whatever its size (an unbounded grid overflowed, divided by zero or never ended).
TEST_F(COBTest, ExplodeBoundsThePiecesOfLargeModels)
{
    struct Case {
        float half;    // of the model's box (file axes)
        size_t pieces; // spawned in the room
        float spacing; // between neighbouring pieces along x
    };
    // The room is 20000 on a side around the owner: every piece of the first two lies in it.
    for (const Case& c :
         {Case{4000.0f, 512, 1000.0f}, Case{1e5f, 0, 0.0f}, Case{4e7f, 0, 0.0f}, Case{3e38f, 0, 0.0f}}) {
        SCOPED_TRACE(c.half);
        m_pak->Add("models/huge.mx", BoxModel(c.half, c.half));
        m_pak->Add("models/huge.cob", OneZoneCOB("huge.mx", 0, 10, 0, 0));
        m_cob.reset();
        Install(TwoRoomsLevel(100.0f));
        ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
        DoorOwner* owner = Make<DoorOwner>(zadVec3(0, 0, 0), 0);
        m_cob = std::make_unique<zadCorvathComponentedObject>();
        owner->cob = m_cob.get();
        ASSERT_TRUE(m_cob->LoadFromFile(zadStr("models/huge.cob"), zadStr("models/"), owner));
        m_particles.spawns.clear();
        zadMath::SeedRandom(3);
        m_cob->Explode();
        EXPECT_LE(m_particles.spawns.size(), 512u);
        if (c.pieces != 0) {
            ASSERT_EQ(m_particles.spawns.size(), c.pieces);
            // x innermost: the first two pieces are neighbours along x, and every piece lies in
            // the model's box.
            EXPECT_FLOAT_EQ(m_particles.spawns[1].position.x - m_particles.spawns[0].position.x, c.spacing);
            size_t bursts = 0;
            for (const RecordingParticles::Spawned& spawned : m_particles.spawns) {
                EXPECT_LE(std::fabs(spawned.position.x), c.half);
                EXPECT_LE(std::fabs(spawned.position.y), c.half);
                EXPECT_LE(std::fabs(spawned.position.z), c.half);
                bursts += spawned.effect == 31 ? 1 : 0;
            }
            // The odds of a burst are 1 in 512 / 10 + 5 = 56.
            EXPECT_GT(bursts, 0u);
            EXPECT_LT(bursts, 40u);
        }
    }
}

TEST_F(COBTest, DamagedFilesAndUnsafeNamesAreRefused)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    {
        zadModelBytes b;
        b.Header();
        b.S16(1);
        b.Str("../secret.mx");
        b.S16(0);
        b.S16(0);
        b.S16(0);
        b.S16(0);
        cases.push_back({"a model name with ..", std::string(reinterpret_cast<const char*>(b.Data()), b.Size())});
    }
    {
        zadModelBytes b;
        b.Header();
        b.S16(1);
        b.Str("/etc/x.mx");
        cases.push_back({"an absolute model name", std::string(reinterpret_cast<const char*>(b.Data()), b.Size())});
    }
    {
        zadModelBytes b;
        b.Header();
        b.S16(1);
        b.Str("part.mx");
        b.S16(1); // model 1 of 1
        b.S16(0);
        b.S16(0);
        b.S16(0);
        cases.push_back(
            {"a model index outside the list", std::string(reinterpret_cast<const char*>(b.Data()), b.Size())});
    }
    {
        // A chain of components deeper than the limit.
        zadModelBytes b;
        b.Header();
        b.S16(0);
        for (int32 i = 0; i < 40; ++i) {
            b.S16(-1);
            b.S16(0);
            b.S16(0);
            b.S16(1);
        }
        b.S16(-1);
        b.S16(0);
        b.S16(0);
        b.S16(0);
        cases.push_back({"a tree too deep", std::string(reinterpret_cast<const char*>(b.Data()), b.Size())});
    }
    {
        zadModelBytes b;
        b.Header();
        b.S16(0);
        b.S16(-1);
        b.S16(1);
        b.COBKeySound(0, 0, "../../x");
        b.S16(0);
        b.S16(0);
        cases.push_back({"a sound name with ..", std::string(reinterpret_cast<const char*>(b.Data()), b.Size())});
    }
    {
        zadModelBytes b;
        b.Header();
        b.S16(0);
        b.S16(-1);
        b.S16(3000); // key frames that are not there
        cases.push_back({"a count beyond the bytes", std::string(reinterpret_cast<const char*>(b.Data()), b.Size())});
    }
    cases.push_back({"a wrong magic", std::string("TYMX\2\0\0\0", 8)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_app.log.clear();
        zadCorvathComponentedObject cob;
        EXPECT_FALSE(cob.LoadFromMemory(reinterpret_cast<const uint8*>(c.bytes.data()), c.bytes.size(),
                                        zadStr("bad.cob"), zadStr("models/"), nullptr));
        EXPECT_TRUE(
            m_app.Contains("warning: zadCorvathComponentedObject::LoadFromFile - Incompatible COB file bad.cob\n"))
            << m_app.log;
        EXPECT_EQ(cob.m_models.Length(), 0u);
        EXPECT_EQ(m_pak->Reads("secret.mx"), 0);
    }
    m_app.log.clear();
    zadCorvathComponentedObject cob;
    EXPECT_FALSE(cob.LoadFromFile(zadStr("models/none.cob"), zadStr("models/"), nullptr));
    EXPECT_EQ(m_app.log, "warning: zadCorvathComponentedObject::LoadFromFile - Unable to locate models/none.cob\n");
}

TEST(ModelNames, SafeNames)
{
    for (const char* ok : {"door.mx", "a/b.mx", "a..b.mx", "..x/y.mx"}) {
        EXPECT_TRUE(Model_IsSafeName(ok)) << ok;
    }
    for (const char* bad : {"", "..", "../x.mx", "a/../x.mx", "a\\..\\x", "/x.mx", "\\x.mx", "C:x.mx", "a/.."}) {
        EXPECT_FALSE(Model_IsSafeName(bad)) << bad;
    }
}

} // namespace

// ---- saved state ------------------------------------------------------------------------------------------

namespace {

std::string Bytes(const zadArchive& archive)
{
    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    return std::string(static_cast<const char*>(data), size_t(size));
}

// The bytes against tests/game/data/<name> (written there when ZAD_UPDATE_GOLDEN is set).
void ExpectGolden(const std::string& bytes, const char* name)
{
    const std::string path = std::string(ZAD_TEST_DATA_DIR) + "/" + name;
    if (std::getenv("ZAD_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << HexLines(bytes);
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(HexLines(bytes), golden.str()) << name;
}

// The nested archive held in block index of parent, attached in place.
void NestedAt(const zadArchive& parent, int block, zadArchive& out)
{
    int32 size = 0;
    const int32 offset = parent.GetBlock(block, &size);
    const void* base = nullptr;
    int32 total = 0;
    parent.GetData(&base, &total);
    ASSERT_GE(offset, 0);
    out = zadArchive(const_cast<char*>(static_cast<const char*>(base) + offset), size);
}

// The padded sizes of the blocks of an archive.
std::vector<int32> BlockSizes(const zadArchive& archive)
{
    std::vector<int32> sizes;
    for (int32 i = 0; i < archive.GetBlockCount(); ++i) {
        int32 s = 0;
        archive.GetBlock(i, &s);
        sizes.push_back(s);
    }
    return sizes;
}

// The state of a new model of name (no spot effects or states) loaded into model.
bool LoadBareState(zadCorvathMXRenderResource& model, const char* name)
{
    zadRenderResourceRef<zadCorvathMXRenderResource> bare(new zadCorvathMXRenderResource(zadStr(name)));
    zadArchive empty;
    empty.Create();
    bare->SaveState(empty);
    zadArchive reading(empty);
    return model.LoadState(reading);
}

} // namespace

TEST_F(COBTest, ModelStateGoldenBytesAndRoundTrip)
{
    const float p[3] = {1, 2, 3}, d[3] = {0, 1, 0}, u[3] = {0, 0, 1};
    const uint8 bgra[4] = {1, 2, 3, 4};
    zadModelBytes b;
    b.Header();
    b.S16(0);
    b.S16(1);
    b.S16(1);
    b.MXList(0, 3);
    for (int32 i = 0; i < 3; ++i) {
        b.MXVertex(float(i), 0, 0, kWhite, 0, 0);
    }
    b.S16(1);
    b.MXTexGroup(0, 1);
    b.MXTriangle(0, 1, 2, 0, 0, 1);
    b.S16(0);
    b.S16(0);
    b.U16(1);
    b.S16(0);
    b.U16(1);
    b.MXSpotFx(9, p, d, u, 1.0f, 2.0f, 0.5f, 0x1234, 2, bgra, "hum", 0.5f, 0.0f);
    m_pak->Add("models/fx.mx", std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size())));
    zadRenderResourceRef<zadCorvathMXRenderResource> model(new zadCorvathMXRenderResource(zadStr("models/fx.mx")));
    model->OnRHIInit();
    ASSERT_EQ(model->m_spotFx.Length(), 1u);
    model->m_dwFlags = 0x90;
    model->m_spotFxStates.Push(zadCorvathMXSpotFxState{2, 7.5f});
    zadArchive saved;
    saved.Create();
    model->SaveState(saved);
    ExpectGolden(Bytes(saved), "mxState.golden");
    // The record's blocks: name, flags, one spot effect of 16 blocks, one state of 2.
    {
        zadArchive block, effects, effect;
        NestedAt(saved, 0, block);
        EXPECT_EQ(block.GetBlockCount(), 4);
        NestedAt(block, 2, effects);
        ASSERT_EQ(effects.GetBlockCount(), 1);
        NestedAt(effects, 0, effect);
        const std::vector<int32> expected = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 24, 16, 16, 16};
        EXPECT_EQ(BlockSizes(effect), expected);
    }
    // Into another model: equal bytes again.
    zadRenderResourceRef<zadCorvathMXRenderResource> other(new zadCorvathMXRenderResource(zadStr("models/fx.mx")));
    zadArchive reading(saved);
    ASSERT_TRUE(other->LoadState(reading));
    EXPECT_EQ(other->m_dwFlags, 0x90u);
    EXPECT_EQ(other->m_spotFx[0].m_primaryWeaponId, 0x34);
    EXPECT_STREQ(other->m_spotFx[0].m_sSoundPath.c_str(), "sounds/shaders/hum.zsnd");
    zadArchive again;
    again.Create();
    other->SaveState(again);
    EXPECT_EQ(Bytes(again), Bytes(saved));
    // An empty saved spot-effect array keeps the file's.
    ASSERT_TRUE(LoadBareState(*model.Get(), "models/fx.mx"));
    EXPECT_EQ(model->m_spotFx.Length(), 1u);
    EXPECT_EQ(model->m_spotFxStates.Length(), 1u);
    EXPECT_EQ(model->m_dwFlags, 0u);
    // A short block fails the load with a message and reads nothing outside the archive.
    std::string cut = Bytes(saved);
    cut.resize(cut.size() - 40);
    zadArchive shortArchive(cut.data(), int32(cut.size()));
    m_app.log.clear();
    EXPECT_FALSE(other->LoadState(shortArchive));
    EXPECT_TRUE(shortArchive.HasFailed());
}

// Loading the state finds each spot effect's definitions again by type and weapon ids: the saved
// records' and, when the save has none, the file's; an unknown type finds nothing and says
// nothing.
TEST_F(COBTest, ModelStateLooksTheSpotEffectDefinitionsUpAgain)
{
    ReadWeaponDefinitions();
    zadDefBlockTable blocks;
    Defs_ReadBlocksFromText(blocks, zadCorvathSpotFXInfoDefinition::kBlockName, "defs/test.txt",
                            "SpotFX 5 { particle steam }\nSpotFX 8 { }\n");
    zadCorvathSpotFXInfoDefinition::Instance().ApplyBlocks(blocks);
    const zadCorvathSpotFXInfo* steam = zadCorvathSpotFXInfoDefinition::FindByType(5);
    ASSERT_NE(steam, nullptr);

    struct Effect {
        uint16 type, primary, secondary;
        const zadCorvathSpotFXInfo* definition;
        const zadPrimaryWeaponInfo* primaryWeapon;
        const zadSecondaryWeaponInfo* secondaryWeapon;
    };
    const Effect effects[] = {
        {5, 1, 2, steam, zadPrimaryWeaponDefinition::Find("Pulse"), zadSecondaryWeaponDefinition::Find("Mine")},
        {8, 0x102, 0x101, zadCorvathSpotFXInfoDefinition::FindByType(8), zadPrimaryWeaponDefinition::Find("Laser"),
         zadSecondaryWeaponDefinition::Find("Missile")},
        {77, 0xFF, 0x80, nullptr, nullptr, nullptr}, // unknown type; ids -1 and -128 as signed bytes
        {5, 9, 7, steam, zadPrimaryWeaponDefinition::Find("OrbitPulsar"), nullptr},
    };
    const float p[3] = {1, 2, 3}, d[3] = {0, 1, 0}, u[3] = {0, 0, 1};
    zadModelBytes b;
    b.Header();
    b.S16(0); // no textures
    b.S16(0); // no groups
    b.S16(0); // no poly animation
    b.S16(0);
    b.U16(1);
    b.S16(0); // no fire points
    b.U16(uint16(std::size(effects)));
    for (const Effect& e : effects) {
        b.MXSpotFx(e.type, p, d, u, 0.0f, 1.0f, 0.0f, e.primary, e.secondary, kWhite, "", 1.0f, 1.0f);
    }
    m_pak->Add("models/defs.mx", std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size())));
    auto expectDefinitions = [&](const zadCorvathMXRenderResource& model, const char* what) {
        ASSERT_EQ(model.m_spotFx.Length(), std::size(effects)) << what;
        for (uint32 i = 0; i < std::size(effects); ++i) {
            const zadCorvathMXSpotFx& fx = model.m_spotFx[i];
            EXPECT_EQ(fx.m_pDefinition, effects[i].definition) << what << " " << i;
            EXPECT_EQ(fx.m_pPrimaryWeapon, effects[i].primaryWeapon) << what << " " << i;
            EXPECT_EQ(fx.m_pSecondaryWeapon, effects[i].secondaryWeapon) << what << " " << i;
        }
    };

    zadRenderResourceRef<zadCorvathMXRenderResource> model(new zadCorvathMXRenderResource(zadStr("models/defs.mx")));
    model->OnRHIInit();
    ASSERT_EQ(model->m_spotFx.Length(), std::size(effects));
    EXPECT_EQ(model->m_spotFx[0].m_pDefinition, nullptr); // nothing found before InitSpotFx or LoadState
    zadArchive saved;
    saved.Create();
    model->SaveState(saved);

    // The saved records replace an empty model's and find their definitions.
    zadRenderResourceRef<zadCorvathMXRenderResource> other(new zadCorvathMXRenderResource(zadStr("models/defs.mx")));
    m_app.log.clear();
    zadArchive reading(saved);
    ASSERT_TRUE(other->LoadState(reading));
    expectDefinitions(*other.Get(), "saved");
    EXPECT_EQ(m_app.log, "");

    // A save without spot effects keeps the file's, which find theirs too.
    ASSERT_TRUE(LoadBareState(*model.Get(), "models/defs.mx"));
    expectDefinitions(*model.Get(), "file");
    EXPECT_EQ(m_app.log, "");
}

// The zones' debug colours come from a process-wide sequence: fixed ones for golden bytes.
void FixDebugColours(zadCorvathComponent& c)
{
    for (uint64 z = 0; z < c.m_zones.Length(); ++z) {
        const uint8 colour[4] = {uint8(c.m_id), uint8(z), 7, 255};
        std::memcpy(c.m_zones[z].m_debugColour, colour, 4);
    }
    for (uint64 i = 0; i < c.m_children.Length(); ++i) {
        FixDebugColours(c.m_children[i]);
    }
}

TEST_F(COBTest, ComponentedStateGoldenBytesAndBitForBitRoundTrip)
{
    DoorOwner* owner = MakeDoor("models/door.cob", zadVec3(-50, 0, 0));
    EXPECT_EQ(owner->GetObjectID(), 101u);
    zadCorvathComponentedObject& cob = *m_cob;
    FixDebugColours(cob.m_root);
    for (float t : {0.3f, 0.6f, 0.9f}) {
        cob.Animate(owner->m_origin, t * T, owner->m_group, zadVec3());
    }
    cob.m_root.m_children[1].m_fManualAngle = 0.75f;
    // The first model slot empty: it saves as "-" and a 4-byte 0.
    cob.m_models[0].Reset();
    cob.m_root.m_children[0].m_modelIndex = -1;
    zadArchive saved;
    saved.Create();
    cob.SaveState(saved);
    ExpectGolden(Bytes(saved), "cobState.golden");
    // Without the owner: id 0.
    zadCorvathComponentedObject ownerless;
    zadArchive ownerlessSaved;
    ownerlessSaved.Create();
    ownerless.SaveState(ownerlessSaved);
    ExpectGolden(Bytes(ownerlessSaved), "cobStateEmpty.golden");
    {
        zadArchive block;
        NestedAt(ownerlessSaved, 0, block);
        int32 size = 0;
        const void* id = block.SeekBlock(2, &size);
        ASSERT_NE(id, nullptr);
        int32 value = -1;
        std::memcpy(&value, id, 4);
        EXPECT_EQ(value, 0);
        // 10 blocks and no model.
        EXPECT_EQ(block.GetBlockCount(), 10);
    }

    zadCorvathComponentedObject loaded;
    zadArchive reading(saved);
    ASSERT_TRUE(loaded.LoadState(reading));
    EXPECT_EQ(zadRefCountLookup<zadCorvathObject>::Get().GetPendingCount(), 1u);
    zadRefCountLookupBase::DiscardAllPending();
    EXPECT_EQ(loaded.m_models.Length(), 2u);
    EXPECT_EQ(loaded.GetModel(0), nullptr);
    ASSERT_NE(loaded.GetModel(1), nullptr);
    EXPECT_STREQ(loaded.GetModel(1)->m_sFileName.c_str(), "models/part.mx");
    EXPECT_TRUE(loaded.GetModel(1)->m_bLoaded);
    const zadCorvathComponent& b = cob.m_root.m_children[1];
    const zadCorvathComponent& lb = loaded.m_root.m_children[1];
    EXPECT_TRUE(SamePose(lb.m_current, b.m_current));
    EXPECT_TRUE(SamePose(lb.m_before, b.m_before));
    EXPECT_EQ(lb.m_fTime, b.m_fTime);
    EXPECT_EQ(lb.m_id, 2);
    EXPECT_EQ(lb.m_fManualAngle, 0.75f);
    EXPECT_EQ(lb.m_pCOBOwner, &loaded);
    EXPECT_EQ(loaded.m_root.m_children[0].m_keys[4].m_iSoundIndex, 12);
    EXPECT_FALSE(loaded.m_root.m_children[1].m_zones[1].m_planes[0].m_bValid);
    zadArchive again;
    again.Create();
    loaded.SetOwner(owner);
    loaded.SaveState(again);
    EXPECT_EQ(Bytes(again), Bytes(saved));

    // The angle is written twice; a reader keeps the second.
    {
        zadArchive block, root, children, child;
        NestedAt(saved, 0, block);
        NestedAt(block, 3, root);
        NestedAt(root, 0, children);
        NestedAt(children, 1, child);
        ASSERT_EQ(child.GetBlockCount(), 30);
        float angles[2] = {0, 0};
        for (int32 i = 0; i < 2; ++i) {
            const void* value = child.SeekBlock(25 + i);
            ASSERT_NE(value, nullptr);
            std::memcpy(&angles[i], value, 4);
        }
        EXPECT_EQ(angles[0], 0.75f);
        EXPECT_EQ(angles[1], 0.75f);
        // A reader stores both blocks into one field: the second one wins.
        // (the nested archives are copies: the offset adds up each level's block offset)
        const size_t at = size_t(saved.GetBlock(0) + block.GetBlock(3) + root.GetBlock(0) + children.GetBlock(1) +
                                 child.GetBlock(26));
        std::string bytes = Bytes(saved);
        const float other = 0.25f;
        std::memcpy(&bytes[at], &other, 4);
        zadArchive edited(bytes.data(), int32(bytes.size()));
        zadCorvathComponentedObject reloaded;
        ASSERT_TRUE(reloaded.LoadState(edited));
        zadRefCountLookupBase::DiscardAllPending();
        EXPECT_EQ(reloaded.m_root.m_children[1].m_fManualAngle, 0.25f);
    }

    // A save whose blocks run short fails with a message.
    std::string cut = Bytes(saved);
    cut.resize(cut.size() / 2);
    zadArchive shortArchive(cut.data(), int32(cut.size()));
    zadCorvathComponentedObject broken;
    EXPECT_FALSE(broken.LoadState(shortArchive));
    zadRefCountLookupBase::DiscardAllPending();
}

namespace {

// The bytes of a one-triangle model with one spot effect whose sound is named sound.
std::string SoundModelBytes(const char* sound)
{
    const float p[3] = {1, 2, 3}, d[3] = {0, 1, 0}, u[3] = {0, 0, 1};
    zadModelBytes b;
    b.Header();
    b.S16(0);
    b.S16(1);
    b.S16(1);
    b.MXList(0, 3);
    for (int32 i = 0; i < 3; ++i) {
        b.MXVertex(float(i), 0, 0, kWhite, 0, 0);
    }
    b.S16(1);
    b.MXTexGroup(0, 1);
    b.MXTriangle(0, 1, 2, 0, 0, 1);
    b.S16(0);
    b.S16(0);
    b.U16(1);
    b.S16(0);
    b.U16(1);
    b.MXSpotFx(9, p, d, u, 1.0f, 2.0f, 0.5f, 1, 2, kWhite, sound, 0.5f, 1.0f);
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

} // namespace

// A spot effect's sound becomes a package path: from the file and from a save alike, a name that
// leaves its folder refuses the model (or the save) and loads nothing from it.
TEST_F(COBTest, ASoundPathThatLeavesItsFolderIsRefusedInTheFileAndInTheSave)
{
    m_pak->Add("models/hum.mx", SoundModelBytes("hum"));
    zadRenderResourceRef<zadCorvathMXRenderResource> model(new zadCorvathMXRenderResource(zadStr("models/hum.mx")));
    model->OnRHIInit();
    ASSERT_EQ(model->m_spotFx.Length(), 1u);
    EXPECT_STREQ(model->m_spotFx[0].m_sSoundPath.c_str(), "sounds/shaders/hum.zsnd");

    for (const char* bad : {"../../../config", "a/../../x", "/etc/passwd"}) {
        SCOPED_TRACE(bad);
        // In the file.
        m_pak->Add("models/bad.mx", SoundModelBytes(bad));
        zadRenderResourceRef<zadCorvathMXRenderResource> fromFile(
            new zadCorvathMXRenderResource(zadStr("models/bad.mx")));
        m_app.log.clear();
        fromFile->OnRHIInit();
        EXPECT_FALSE(fromFile->m_bLoaded);
        EXPECT_EQ(fromFile->m_spotFx.Length(), 0u);
        EXPECT_NE(m_app.log.find("Incompatible MX file models/bad.mx"), std::string::npos) << m_app.log;

        // In a save: the path as saved.
        model->m_spotFx[0].m_sSoundPath = zadStr(bad);
        zadArchive saved;
        saved.Create();
        model->SaveState(saved);
        zadRenderResourceRef<zadCorvathMXRenderResource> other(new zadCorvathMXRenderResource(zadStr("models/hum.mx")));
        other->OnRHIInit();
        zadArchive reading(saved);
        EXPECT_FALSE(other->LoadState(reading));
        EXPECT_TRUE(reading.HasFailed());
        EXPECT_STREQ(other->m_spotFx[0].m_sSoundPath.c_str(), "sounds/shaders/hum.zsnd");
    }
}

// A componented object's saved floats go through the archive's finite read: a NaN or an infinity
// in a pose, a zone or a used zone plane refuses the state with the value named. A plane the file
// marks unused (its distance NaN) loads with that mark, as the file's reader leaves it.
TEST_F(COBTest, AStateWithANumberThatIsNoFiniteNumberIsRefusedAndAnUnusedPlaneKeepsItsMark)
{
    MakeDoor("models/door.cob", zadVec3(-50, 0, 0));
    // The first zone with planes in the tree.
    zadCorvathComponentZone* zone = nullptr;
    const std::function<void(zadCorvathComponent&)> find = [&](zadCorvathComponent& c) {
        for (uint64 z = 0; z < c.m_zones.Length() && zone == nullptr; ++z) {
            zone = c.m_zones[z].m_planes.Length() != 0 ? &c.m_zones[z] : nullptr;
        }
        for (uint64 i = 0; i < c.m_children.Length() && zone == nullptr; ++i) {
            find(c.m_children[i]);
        }
    };
    find(m_cob->m_root);
    ASSERT_NE(zone, nullptr) << "no zone with planes in the door";
    zadCorvathComponentPlane& plane = zone->m_planes[0];
    const zadCorvathComponentPlane kept = plane;
    const zadBBox keptBox = zone->m_box;
    const zadMatrix keptLocal = m_cob->m_root.m_localMatrix;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        void (*change)(zadCorvathComponentedObject&, zadCorvathComponentZone&, zadCorvathComponentPlane&, float);
        float value;
        const char* refusal; // nullptr: it loads
    };
    const Case cases[] = {
        {"an unused plane with its NaN mark",
         [](zadCorvathComponentedObject&, zadCorvathComponentZone&, zadCorvathComponentPlane& p, float v) {
             p.m_bValid = false;
             p.m_plane.d = v;
         },
         nan, nullptr},
        {"a used plane's distance",
         [](zadCorvathComponentedObject&, zadCorvathComponentZone&, zadCorvathComponentPlane& p, float v) {
             p.m_bValid = true;
             p.m_plane.d = v;
         },
         nan, "a used zone plane is not a finite number"},
        {"a used plane's normal",
         [](zadCorvathComponentedObject&, zadCorvathComponentZone&, zadCorvathComponentPlane& p, float v) {
             p.m_bValid = true;
             p.m_plane.b = v;
         },
         -inf, "a used zone plane is not a finite number"},
        {"a plane's damage",
         [](zadCorvathComponentedObject&, zadCorvathComponentZone&, zadCorvathComponentPlane& p, float v) {
             p.m_fDamage = v;
         },
         inf, "a zone plane's damage is not a finite number"},
        {"a zone's box",
         [](zadCorvathComponentedObject&, zadCorvathComponentZone& z, zadCorvathComponentPlane&, float v) {
             z.m_box.max.y = v;
         },
         nan, "a zone's box is not a finite number"},
        {"a component's local matrix",
         [](zadCorvathComponentedObject& o, zadCorvathComponentZone&, zadCorvathComponentPlane&, float v) {
             o.m_root.m_localMatrix.m[3][1] = v;
         },
         nan, "a component's local matrix is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(*m_cob, *zone, plane, c.value);
        zadArchive saved;
        saved.Create();
        m_cob->SaveState(saved);
        plane = kept;
        zone->m_box = keptBox;
        m_cob->m_root.m_localMatrix = keptLocal;
        zadCorvathComponentedObject loaded;
        zadArchive reading(saved);
        m_app.log.clear();
        const bool ok = loaded.LoadState(reading);
        zadRefCountLookupBase::DiscardAllPending();
        if (c.refusal != nullptr) {
            EXPECT_FALSE(ok);
            EXPECT_NE(m_app.log.find(c.refusal), std::string::npos) << m_app.log;
            continue;
        }
        ASSERT_TRUE(ok) << m_app.log;
        zadCorvathComponentZone* loadedZone = nullptr;
        const std::function<void(zadCorvathComponent&)> findLoaded = [&](zadCorvathComponent& comp) {
            for (uint64 z = 0; z < comp.m_zones.Length() && loadedZone == nullptr; ++z) {
                loadedZone = comp.m_zones[z].m_planes.Length() != 0 ? &comp.m_zones[z] : nullptr;
            }
            for (uint64 i = 0; i < comp.m_children.Length() && loadedZone == nullptr; ++i) {
                findLoaded(comp.m_children[i]);
            }
        };
        findLoaded(loaded.m_root);
        ASSERT_NE(loadedZone, nullptr);
        EXPECT_FALSE(loadedZone->m_planes[0].m_bValid);
        EXPECT_TRUE(std::isnan(loadedZone->m_planes[0].m_plane.d));
    }
}

// The component count of a save sizes the drawing's walk of the tree: anything but the saved
// tree's own count is refused (a huge one would end the game at the first draw).
TEST_F(COBTest, AComponentCountOtherThanTheSavedTreesIsRefused)
{
    MakeDoor("models/door.cob", zadVec3(-50, 0, 0));
    ASSERT_EQ(m_cob->m_nComponents, 3);
    for (int32 count : {3, 9000000, 2, 4, -1, 0, int32(0x7fffffff)}) {
        SCOPED_TRACE(count);
        m_cob->m_nComponents = count;
        zadArchive saved;
        saved.Create();
        m_cob->SaveState(saved);
        zadCorvathComponentedObject loaded;
        zadArchive reading(saved);
        const bool ok = loaded.LoadState(reading);
        zadRefCountLookupBase::DiscardAllPending();
        EXPECT_EQ(ok, count == 3);
        EXPECT_EQ(reading.HasFailed(), count != 3);
        EXPECT_LE(loaded.m_nComponents, 3);
    }
    m_cob->m_nComponents = 3;
    // An object that never read a file saves 0 for its bare root, and loads.
    zadCorvathComponentedObject empty;
    zadArchive saved;
    saved.Create();
    empty.SaveState(saved);
    zadCorvathComponentedObject loaded;
    zadArchive reading(saved);
    EXPECT_TRUE(loaded.LoadState(reading));
    EXPECT_EQ(loaded.m_nComponents, 0);
}
