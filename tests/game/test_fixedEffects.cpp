// ctest-process: shared
// The fixed-effect spawners against a recording particle manager: each starts its entry of the
// effect table with its flags and colour, and nothing while the table is too short.
#include "game/particles/particleManager.h"
#include "game/sfx/fixedEffects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Stands in for the particle manager and draws nothing: Spawn copies its arguments into calls and
// returns null, so a spawner under test gets no particle back. The test sets count to choose how
// long the effect table appears, then reads calls to see what was asked for.
class RecordingParticles : public zadParticleManager {
public:
    struct Call {
        int32 entry;
        zadGameObject* object;
        zadVec3 offset, position;
        int32 group, powerLevel;
        uint32 flags;
        uint8 colour[4];
        int32 netMode;
        bool instigator;
    };
    RecordingParticles()
    {
        // Each entry is named by its own index in decimal, so Spawn can turn the name back into a
        // number: entry 19 is named "19" and is recorded as 19.
        for (int32 i = 0; i < 64; ++i) {
            m_names[i] = zadStr::Format("%d", i);
        }
    }
    int32 GetTypeIDCount() override { return count; }
    // The extra test against 64 keeps the index inside m_names even if count is set higher.
    const zadStr* GetEffectName(int32 typeID) override
    {
        return typeID >= 0 && typeID < count && typeID < 64 ? &m_names[typeID] : nullptr;
    }
    zadParticle* Spawn(const zadStr& effectName, zadGameObject* owner, const zadVec3& velocity,
                       const zadVec3& position, const zadQuat&, int32 group, zadParticle* parent, int32 alignment,
                       uint32 flags, const uint8 colour[4], int32 netMode) override
    {
        // The values fill Call in its field order, and some names differ: velocity lands in
        // offset, alignment in powerLevel, and parent is kept only as whether it was non-null. The
        // colour is copied byte by byte, so the record doesn't depend on the caller's array.
        Call call{std::atoi(effectName.c_str()),
                  owner,
                  velocity,
                  position,
                  group,
                  alignment,
                  flags,
                  {colour[0], colour[1], colour[2], colour[3]},
                  netMode,
                  parent != nullptr};
        calls.push_back(call);
        return nullptr;
    }
    int32 count = 64;
    std::vector<Call> calls;

private:
    zadStr m_names[64];
};

// The old manager is put back in the destructor, before particles is destroyed, so the global
// doesn't keep pointing at a dead recorder, even when an ASSERT leaves the test early.
struct ScopedParticles {
    ScopedParticles() : saved(zadGame::cParticles) { zadGame::cParticles = &particles; }
    ~ScopedParticles() { zadGame::cParticles = saved; }
    RecordingParticles particles;
    zadParticleManager* saved;
};

} // namespace

TEST(FixedEffects, EachSpawnerStartsItsEntryWithItsFlagsAndColour)
{
    ScopedParticles scope;
    // A made-up address that is only compared; it must not be dereferenced.
    zadGameObject* object = reinterpret_cast<zadGameObject*>(0x1000);
    const zadVec3 at(1.0f, 2.0f, 3.0f);
    const zadQuat turn;
    // Red and green differ from 255, so a white spawner can't pass for a coloured one.
    const uint8 red[4] = {200, 10, 20, 255};
    struct Row {
        int32 entry;
        uint32 flags;
        bool white;
        std::function<void()> spawn;
    };
    const Row rows[] = {
        {19, 0, false, [&] { SFX_SpawnEffect19(object, at, turn, red, 7); }},
        {20, 0, true, [&] { SpawnCrashBurnParticles(object, at, turn, 7); }},
        {21, 0, false, [&] { SFX_SpawnEffect21(object, at, turn, red, 7); }},
        {30, 0, true, [&] { SFX_SpawnEffect30(object, at, turn, 7); }},
        {31, 0, true, [&] { SFX_SpawnEffect31(object, at, turn, 7); }},
        {32, 0, false, [&] { SFX_SpawnEffect32(object, at, turn, red, 7); }},
        {48, 0, false, [&] { SFX_SpawnEffect48(object, at, turn, red, 7); }},
        {49, 0, false, [&] { SFX_SpawnEffect49(object, at, turn, red, 7); }},
        {50, 0, false, [&] { SFX_SpawnEffect50(object, at, turn, red, 7); }},
        {53, 128, false, [&] { SFX_SpawnEffect53(object, at, turn, red, 7); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        scope.particles.calls.clear();
        // The shortest table that still holds the entry: for entry 19 the count is 20, with valid
        // indices 0 to 19.
        scope.particles.count = row.entry + 1;
        row.spawn();
        // An ASSERT, because calls[0] below needs an element.
        ASSERT_EQ(scope.particles.calls.size(), 1u);
        const RecordingParticles::Call& call = scope.particles.calls[0];
        EXPECT_EQ(call.entry, row.entry);
        EXPECT_EQ(call.object, object);
        EXPECT_EQ(call.offset.x, 0.0f);
        EXPECT_EQ(call.position.z, 3.0f);
        EXPECT_EQ(call.group, 7);
        EXPECT_EQ(call.powerLevel, -1);
        EXPECT_EQ(call.flags, row.flags);
        EXPECT_EQ(call.colour[0], row.white ? 255 : 200);
        EXPECT_EQ(call.colour[1], row.white ? 255 : 10);
        EXPECT_EQ(call.netMode, 0);
        EXPECT_FALSE(call.instigator);
        // A table of N entries holds no entry N.
        scope.particles.calls.clear();
        scope.particles.count = row.entry;
        row.spawn();
        EXPECT_TRUE(scope.particles.calls.empty());
    }
}
