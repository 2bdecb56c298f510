// Particles in the five-room world level: spawning (blood, probability, instances, alignment,
// one per owner, the live limit, the game-state gate, the network side, tint, spawns from the
// network), the pool, the object's life (start delay, fade, permanence, rewinding, position
// messages), the physics (bounce codes against the hall's south wall and floor, bounce counts,
// the reflect window, quiet walls, the world bounds, homing, mines, gravity waves, events), the
// weapon link of enemies' and spot effects' shots, the proxy actor and the fixed-effect spawners.
#include "core/archive.h"
#include "core/networkState.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/bgObject/bgObject.h"
#include "game/defs/enemyDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/level/corvathSpotFX.h"
#include "game/level/corvathLevel.h"
#include "game/model/deferredDecals.h"
#include "game/model/vertexLight.h"
#include "game/networkMessagesLocal.h"
#include "game/particles/particle.h"
#include "game/particles/particleLinks.h"
#include "game/particles/particleManagerLocal.h"
#include "game/playerPuppet/puppet.h"
#include "game/refCountLookup.h"
#include "game/sfx/fixedEffects.h"
#include "math/scalarMath.h"
#include "network/network.h"
#include "renderer/renderView.h"
#include "support/corvathObjectHelpers.h"
#include "support/cvarHelpers.h"
#include "support/networkMessagesHelpers.h"
#include "support/worldLevels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

const uint8 kWhite[4] = {255, 255, 255, 255};

class StateForParticles : public zadNetworkState {
public:
    int32 GetState() override { return state; }
    int32 state = NETSTATE_NONE;
};

class MessagesForParticles : public zadNetworkMessages {
public:
    void SendSpawnParticle(int32 netID, int32 typeID, int32 definitionIndex, zadGameObject*, const zadVec3&,
                           const zadVec3& position, const zadQuat&, int32, zadParticle*, int32, uint32, float) override
    {
        sent.push_back("spawn " + std::to_string(typeID) + "/" + std::to_string(definitionIndex));
    }
    void SendUpdatePosition(int32 netID, const zadVec3&, int32) override
    {
        sent.push_back("position " + std::to_string(netID));
    }
    void SendKillParticle(int32 netID) override { sent.push_back("kill " + std::to_string(netID)); }
    void SendRemoveParticle(int32 netID) override { sent.push_back("remove " + std::to_string(netID)); }
    std::vector<std::string> sent;
};

class NetworkForParticles : public zadNetwork {
public:
    int32 NetObjAssignID(zadGameObject* object) override { return next++; }
    int32 next = 7;
};

// A target that records the damage it takes.
class ParticleTarget : public zadCorvathObject {
public:
    void TakeDamage(zadCorvathObject* instigator, float damage, const zadVec3&, const zadVec3&, float force) override
    {
        hits.push_back(damage);
        lastForce = force;
    }
    bool IsTargetable() override { return true; }
    std::vector<float> hits;
    float lastForce = 0.0f;
};

class ParticleWorld : public LevelObjectTest {
protected:
    void SetUp() override
    {
        LevelObjectTest::SetUp();
        AddWorldLevelFiles(m_pak.Get(), WorldLevel());
        ASSERT_TRUE(LoadMap("levels/world/world"));
        m_pSavedState = zad::cNetworkState;
        zad::cNetworkState = &m_state;
        m_pSavedMessages = zadGame::cNetworkMessages;
        zadGame::cNetworkMessages = &m_messages;
        m_pSavedNetwork = zad::cNetwork;
        zad::cNetwork = &m_network;
        zadMath::SeedRandom(12345);
        // Every effect of a test has its own name (the effect table lives for the process).
        m_prefix = std::string("particles/") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_";
    }
    void TearDown() override
    {
        GameInstance().m_pendingGameState = 0;
        zad::cNetworkState = m_pSavedState;
        zadGame::cNetworkMessages = m_pSavedMessages;
        zad::cNetwork = m_pSavedNetwork;
        LevelObjectTest::TearDown();
    }

    // An effect file of the test.
    zadStr Effect(const std::string& name, const std::string& text)
    {
        const std::string path = m_prefix + name + ".particle";
        m_pak->Add(path, text + "\n"); // the preprocessor wants the last line ended
        return zadStr(path.c_str());
    }
    zadParticleDefinition& Def(const zadStr& effect, int32 index)
    {
        return *ParticleManagerLocal().Load(effect)->GetDefinition(index, false);
    }
    zadParticle* Spawn(const zadStr& effect, const zadVec3& at = zadVec3(0, 0, 0), uint32 flags = 0,
                       zadGameObject* owner = nullptr, int32 alignment = -1, const uint8* colour = kWhite,
                       int32 netMode = 0, const zadQuat& orientation = zadQuat())
    {
        return zadGame::cParticles->Spawn(effect, owner, zadVec3(), at, orientation, 0, nullptr, alignment, flags,
                                          colour, netMode);
    }
    // The particles of the active list, newest first.
    static std::vector<zadParticle*> Live()
    {
        std::vector<zadParticle*> out;
        const zadLinkList<zadParticle>* head = ParticleManagerLocal().GetActiveParticles();
        for (const zadLinkList<zadParticle>* n = head->Next(); n != head; n = n->Next()) {
            if (!n->Owner()->IsRemoved()) {
                out.push_back(n->Owner());
            }
        }
        return out;
    }
    void Tics(int32 n)
    {
        for (int32 i = 0; i < n; ++i) {
            m_list.TickObjects();
        }
    }

    StateForParticles m_state;
    MessagesForParticles m_messages;
    NetworkForParticles m_network;
    std::string m_prefix;

private:
    zadNetworkState* m_pSavedState = nullptr;
    zadNetworkMessages* m_pSavedMessages = nullptr;
    zadNetwork* m_pSavedNetwork = nullptr;
};

// A still particle of one definition (probability 100, one instance) with extra keys.
std::string OneDef(const std::string& keys, int32 typeID = -1)
{
    return "fx [1] = { typeID = " + std::to_string(typeID) + " { probability = 100 instances = 1 frames = 100 " +
           "scale = { 1 1 1 } scaleInc = { 1 1 1 } airFriction = 1 " + keys + " } }";
}

} // namespace

TEST_F(ParticleWorld, BloodDefinitionsAndTheirAlternatives)
{
    const zadStr fx = Effect("blood", R"(fx [3] = { typeID = -1
        { probability = 100 instances = 1 frames = 5 }
        { bBlood = 1 probability = 100 instances = 1 frames = 5 }
        { probability = 100 instances = 1 frames = 5 } })");
    struct Case {
        uint32 flags;
        int32 live[3];
    };
    const Case cases[] = {{0, {1, 0, 1}}, {PF_IMPACT, {1, 1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const int32 before[3] = {Def(fx, 0).liveCount, Def(fx, 1).liveCount, Def(fx, 2).liveCount};
        EXPECT_NE(Spawn(fx, zadVec3(), c.flags), nullptr);
        for (int32 i = 0; i < 3; ++i) {
            EXPECT_EQ(Def(fx, i).liveCount - before[i], c.live[i]) << i;
        }
    }
}

TEST_F(ParticleWorld, ProbabilityInstancesAndAlignment)
{
    // Probability 0 and negative values never spawn; 100 always does.
    EXPECT_EQ(Spawn(Effect("never", OneDef("probability = 0"))), nullptr);
    EXPECT_EQ(Spawn(Effect("negative", OneDef("probability = -20"))), nullptr);
    EXPECT_NE(Spawn(Effect("always", OneDef(""))), nullptr);
    // instances 3 with instancesRandom -2 makes 1 to 3, with 2 makes 3 to 5.
    struct Range {
        int32 random, low, high;
    };
    for (const Range& r : {Range{-2, 1, 3}, Range{2, 3, 5}}) {
        const zadStr fx = Effect("count" + std::to_string(r.random),
                                 OneDef("instances = 3 frames = 1 instancesRandom = " + std::to_string(r.random)));
        int32 low = 1000, high = -1;
        for (int32 i = 0; i < 60; ++i) {
            const int32 before = Def(fx, 0).liveCount;
            Spawn(fx);
            const int32 made = Def(fx, 0).liveCount - before;
            low = std::min(low, made);
            high = std::max(high, made);
        }
        EXPECT_EQ(low, r.low);
        EXPECT_EQ(high, r.high);
    }
    // The alignment code from the definition's alignment and the caller's.
    struct Align {
        int32 definition, caller, code;
    };
    const Align table[] = {{0, -1, -3}, {1, 7, -4}, {2, -4, -4}, {2, -2, -2}, {2, 5, -2},  {3, 9, 9},
                           {4, -8, -8}, {5, 0, -5}, {6, 0, -7},  {7, 0, -6},  {8, 12, 12}, {-3, -9, -9}};
    for (const Align& a : table) {
        SCOPED_TRACE(a.definition);
        const zadStr fx = Effect("align" + std::to_string(a.definition) + "_" + std::to_string(a.caller),
                                 OneDef("alignment = " + std::to_string(a.definition)));
        zadParticle* p = Spawn(fx, zadVec3(), 0, nullptr, a.caller);
        if (a.code == -9) {
            EXPECT_EQ(p, nullptr);
        } else {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->m_alignment, a.code);
        }
    }
}

TEST_F(ParticleWorld, OnePerOwnerTheLiveLimitAndTheGameStateGate)
{
    zadCorvathObject* owner = Make<zadCorvathObject>({0, 0, 0}, 0);
    for (bool noRestart : {false, true}) {
        const zadStr fx = Effect(noRestart ? "oneNoRestart" : "one", OneDef(std::string("bActorInstance = 1 ") +
                                                                            (noRestart ? "bNoForcedRestart = 1" : "")));
        zadParticle* first = Spawn(fx, zadVec3(), 0, owner);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(Spawn(fx, zadVec3(), 0, owner), nullptr);
        EXPECT_EQ(Def(fx, 0).liveCount, 1);
        EXPECT_EQ(first->m_bRestart, !noRestart);
    }
    // The 385th live particle of a definition is not made; the effect's other definitions are.
    const zadStr many = Effect("many", R"(fx [2] = { typeID = -1
        { probability = 100 instances = 200 frames = 100 }
        { probability = 100 instances = 1 frames = 100 } })");
    Spawn(many);
    Spawn(many);
    EXPECT_EQ(Def(many, 0).liveCount, 384);
    EXPECT_EQ(Def(many, 1).liveCount, 2);
    // Nothing spawns while a level change or a saved-game load is pending.
    for (int32 state : {int32(GS_CHANGELEVEL), int32(GS_LOADGAME)}) {
        GameInstance().m_pendingGameState = state;
        EXPECT_EQ(Spawn(many), nullptr);
    }
    GameInstance().m_pendingGameState = 0;
    // A runaway instance count is capped at 384 per spawn, with one warning.
    const zadStr runaway = Effect("runaway", OneDef("bProjectile = 1 instances = 1000000000"));
    m_app.log.clear();
    Spawn(runaway);
    Spawn(runaway);
    EXPECT_EQ(Def(runaway, 0).liveCount, 768);
    EXPECT_EQ(std::count(m_app.log.begin(), m_app.log.end(), '\n'), 1) << m_app.log;
}

TEST_F(ParticleWorld, NetworkSideTintAndSpawnsFromTheNetwork)
{
    const zadStr fx = Effect("net", OneDef("bNetLatched = 1 translation = { 0 50 0 }", 950));
    // The server sends the spawn with a latched id.
    m_state.state = NETSTATE_HOSTING;
    zadParticle* p = Spawn(fx);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_netID, 7);
    EXPECT_EQ(m_messages.sent, (std::vector<std::string>{"spawn 950/0"}));
    // A client makes networked definitions only from the server's message, or with netMode 2.
    m_state.state = NETSTATE_JOINED;
    EXPECT_EQ(Spawn(fx), nullptr);
    EXPECT_NE(Spawn(fx, zadVec3(), 0, nullptr, -1, kWhite, PARTICLE_NET_NEVER), nullptr);
    const zadVec3 at(10, 20, 0);
    zadParticle* received = ParticleManagerLocal().SpawnFromNetwork(12, 950, 0, nullptr, zadVec3(1, 2, 3), at,
                                                                    zadQuat(), 0, nullptr, -4, 0, kWhite, 0.0f);
    ASSERT_NE(received, nullptr);
    EXPECT_FLOAT_EQ(received->m_origin.y, 20.0f); // no second offset
    EXPECT_FLOAT_EQ(received->m_velocity.z, 3.0f);
    EXPECT_EQ(received->m_alignment, -4);
    EXPECT_EQ(received->m_netID, 12);
    // Out-of-range ids, indices and groups are refused.
    EXPECT_EQ(ParticleManagerLocal().SpawnFromNetwork(1, 950, 1, nullptr, {}, at, {}, 0, nullptr, 0, 0, kWhite, 0),
              nullptr);
    EXPECT_EQ(ParticleManagerLocal().SpawnFromNetwork(1, 65000, 0, nullptr, {}, at, {}, 0, nullptr, 0, 0, kWhite, 0),
              nullptr);
    EXPECT_EQ(ParticleManagerLocal().SpawnFromNetwork(1, 950, 0, nullptr, {}, at, {}, 5, nullptr, 0, 0, kWhite, 0),
              nullptr);
    EXPECT_EQ(ParticleManagerLocal().SpawnFromNetwork(1, -3, 0, nullptr, {}, at, {}, 0, nullptr, 0, 0, kWhite, 0),
              nullptr);
    // A charge draws the scale and rotation step again and multiplies them by at least 20.
    const zadStr charged = Effect("charged", OneDef("rotationInc = { 1 2 3 } scale = { 1 1 2 }", 951));
    Spawn(charged, zadVec3(), 0, nullptr, -1, kWhite, PARTICLE_NET_NEVER);
    zadParticle* c =
        ParticleManagerLocal().SpawnFromNetwork(-1, 951, 0, nullptr, {}, at, {}, 0, nullptr, 0, 0, kWhite, 0.5f);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->m_rotationStep.z, 60.0f);
    EXPECT_FLOAT_EQ(c->m_scale.z, 40.0f);
    m_state.state = NETSTATE_NONE;

    // Tint: all 255 leaves the colours; (255, 0, 0, 255) keeps red and alpha.
    const zadStr tinted = Effect("tint", OneDef("whiteColor1 = { 0.5 0.5 0.5 } blackColor1 = { 1 1 1 }"));
    const uint8 red[4] = {255, 0, 0, 255};
    zadParticle* t = Spawn(tinted, zadVec3(), 0, nullptr, -1, red);
    EXPECT_FLOAT_EQ(t->m_color1.x, 0.5f);
    EXPECT_FLOAT_EQ(t->m_color1.y, 0.0f);
    EXPECT_FLOAT_EQ(t->m_color2.z, 0.0f);
    EXPECT_FLOAT_EQ(t->m_color2.w, 1.0f);
    EXPECT_EQ(t->m_tint[0], 255);
    EXPECT_EQ(t->m_tint[1], 0);
}

TEST_F(ParticleWorld, EndedParticlesGoBackToThePoolAndAreReused)
{
    const zadStr fx = Effect("short", OneDef("frames = 2"));
    zadParticle* p = Spawn(fx);
    ASSERT_NE(p, nullptr);
    const uint32 free = ParticleManagerLocal().GetFreeCount();
    Tics(4);
    EXPECT_TRUE(Live().empty());
    EXPECT_EQ(ParticleManagerLocal().GetFreeCount(), free + 1);
    EXPECT_EQ(Def(fx, 0).liveCount, 0);
    EXPECT_EQ(Spawn(fx), p);
    EXPECT_EQ(ParticleManagerLocal().GetFreeCount(), free);
    EXPECT_EQ(Particles_FreeStat().Get(), int32(free));
    EXPECT_EQ(Particles_PoolSizeStat().Get(), int32(ParticleManagerLocal().GetPoolSize()));
}

TEST_F(ParticleWorld, StartDelayFadePermanenceAndRewinding)
{
    // maxDelay -3: the particle waits two updates, then starts.
    zadParticle* d = Spawn(Effect("delay", OneDef("maxDelay = -3 direction = { 1 0 0 } velocity = 2")));
    ASSERT_NE(d, nullptr);
    Tics(2);
    EXPECT_FLOAT_EQ(d->m_origin.x, 0.0f);
    Tics(1);
    EXPECT_NEAR(d->m_origin.x, 2.0f, 0.01f); // directions are normalised with the fast inverse root
    // maxDelay 5: a random delay of 0 to 5.
    for (int32 i = 0; i < 20; ++i) {
        zadParticle* r = Spawn(Effect("random", OneDef("maxDelay = 5")));
        EXPECT_GE(r->m_startDelay, 0.0f);
        EXPECT_LE(r->m_startDelay, 5.0f);
    }
    // Fade in over 4 tics and out over the last 4 of 10.
    zadParticle* f = Spawn(Effect("fade", OneDef("bFadeout = 1 frames = 10 fadeInTime = 4 fadeOutTime = 4")));
    EXPECT_FLOAT_EQ(f->m_color1.w, 0.0f);
    std::vector<int32> alphas;
    for (int32 i = 0; i < 10; ++i) {
        Tics(1);
        alphas.push_back(int32(f->m_color1.w * 255.0f + 0.5f));
    }
    // The fade-in stops at the last step it reached (191); the fade-out runs over fadeOutTime + 1.
    EXPECT_EQ(alphas, (std::vector<int32>{0, 63, 127, 191, 191, 191, 191, 153, 102, 51}));
    // A permanent particle restarts while its owner lives and dies once it is removed.
    zadCorvathObject* owner = Make<zadCorvathObject>({0, 0, 0}, 0);
    zadParticle* perm = Spawn(Effect("perm", OneDef("bPermanent = 1 frames = 3")), zadVec3(), 0, owner);
    Tics(10);
    EXPECT_FALSE(perm->IsRemoved());
    owner->Remove();
    Tics(5);
    const std::vector<zadParticle*> afterOwner = Live();
    EXPECT_TRUE(std::find(afterOwner.begin(), afterOwner.end(), perm) == afterOwner.end());
    // Code 8 in a collision key turns the end of life into a rewind.
    zadParticle* back = Spawn(Effect("rewind", OneDef("frames = 2 onCollideWall = 8")));
    Tics(3);
    EXPECT_NE(back->m_flags & PF_REWIND, 0);
}

TEST_F(ParticleWorld, PositionMessagesEvery30TicsFromTheAuthoritativeSideOnly)
{
    m_state.state = NETSTATE_HOSTING;
    const zadStr fx = Effect("moving", OneDef("bNetLatched = 1 frames = 200 direction = { 0 0 1 } velocity = 0.1"));
    zadParticle* p = Spawn(fx);
    m_messages.sent.clear();
    Tics(95);
    EXPECT_EQ(m_messages.sent, (std::vector<std::string>{"position 7", "position 7", "position 7"}));
    m_messages.sent.clear();
    m_state.state = NETSTATE_JOINED;
    Tics(60);
    EXPECT_TRUE(m_messages.sent.empty());
    // A client waits for the server's kill of a networked particle.
    p->m_lifetime = 0.0f;
    Tics(2);
    EXPECT_FALSE(p->IsRemoved());
    m_state.state = NETSTATE_NONE;
}

static std::string ParticleVecText(const zadVec3& v)
{
    std::ostringstream out;
    out << v.x << " " << v.y << " " << v.z;
    return out.str();
}

// The server's position message (code 23) puts a particle where the server has it; one whose
// definition moves it with its owner then also takes the owner's move since its last tic, as its
// own move does.
TEST_F(ParticleWorld, APositionMessageCarriesAParticleThatMovesWithItsOwnerAlong)
{
    MessageWire wire;
    zadNetwork* savedNetwork = zad::cNetwork;
    zad::cNetwork = &wire;
    m_state.state = NETSTATE_HOSTING;
    zadCorvathObject* owner = Make<zadCorvathObject>({0, 0, 0}, 0);
    zadParticle* follows = Spawn(Effect("follows", OneDef("bNetLatched = 1 frames = 200 bSyncSourcePosition = 1", 960)),
                                 zadVec3(0, 0, 0), 0, owner);
    zadParticle* stays =
        Spawn(Effect("stays", OneDef("bNetLatched = 1 frames = 200", 961)), zadVec3(0, 0, 0), 0, owner);
    ASSERT_NE(follows, nullptr);
    ASSERT_NE(stays, nullptr);
    ASSERT_GE(follows->m_netID, 0);
    ASSERT_GE(stays->m_netID, 0);
    EXPECT_EQ(ParticleVecText(follows->m_ownerLastOrigin), "0 0 0");
    // The owner has moved 3 along x since the particles' last tic; the server's word arrives.
    owner->m_origin = zadVec3(3, 0, 0);
    zadNetworkMessagesLocal& messages = zadGame::NetworkMessages_GetLocal();
    messages.SendUpdatePosition(follows->m_netID, zadVec3(5, 1, 0), 0);
    messages.SendUpdatePosition(stays->m_netID, zadVec3(5, 1, 0), 0);
    ASSERT_EQ(wire.sent.size(), 2u);
    wire.state = NETSTATE_JOINED;
    m_state.state = NETSTATE_JOINED;
    zadPacketBuffer block = wire.Block();
    messages.DoCommand(0, block);
    EXPECT_FALSE(block.Error());
    EXPECT_EQ(ParticleVecText(follows->m_origin), "8 1 0");
    EXPECT_EQ(ParticleVecText(follows->m_ownerLastOrigin), "3 0 0");
    EXPECT_EQ(follows->m_group, 0);
    EXPECT_EQ(ParticleVecText(stays->m_origin), "5 1 0");
    m_state.state = NETSTATE_NONE;
    zad::cNetwork = savedNetwork;
}

TEST_F(ParticleWorld, BounceCodesAgainstTheSouthWall)
{
    // The hall's south wall is y = -200; a particle 10 units from it moves 20 a tic toward it.
    const zadStr mark = Effect("mark", OneDef("frames = 50"));
    struct Case {
        int32 code;
        bool removed;
        float vy; // after the hit
        bool entry0;
    };
    const Case cases[] = {
        {0, false, 0.0f, true},
        {1, true, 0.0f, true},
        {2, false, 0.48f, true},
        {3, false, 10.0f, true},
        {4, false, 20.0f, true},
        {5, false, 0.48f, true},
        {6, false, 10.0f, true},
        {7, false, -20.0f, true},
        // (speeds read 0.2 % low: the direction was normalised with the fast inverse root)
        {8, false, 0.0f, true},
        {9, false, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const zadStr fx = Effect("code" + std::to_string(c.code),
                                 OneDef("direction = { 0 -1 0 } velocity = 20 bounceEnergy = 0.5 groundFriction = 1 "
                                        "onCollideFloor = 7 onCollideWall = " +
                                        std::to_string(c.code) + " onImpact { [0] { particle = \"" +
                                        std::string(mark.c_str()) + "\" } }"));
        const int32 marks = Def(mark, 0).liveCount;
        zadParticle* p = Spawn(fx, zadVec3(0, -190, 0));
        ASSERT_NE(p, nullptr);
        p->m_startDelay = 0.0f;
        Tics(1);
        EXPECT_EQ(p->IsRemoved(), c.removed);
        if (!c.removed) {
            EXPECT_NEAR(p->m_velocity.y, c.vy, 0.05f);
        }
        if (c.code == 1) {
            EXPECT_NEAR(p->m_origin.y, -200.0f, 3.0f); // the trace stops just short of the wall
        }
        EXPECT_EQ(Def(mark, 0).liveCount - marks, c.entry0 ? 1 : 0);
        if (c.code == 8) {
            EXPECT_NE(p->m_flags & PF_REWIND, 0);
        }
        if (!p->IsRemoved()) {
            p->Remove();
        }
    }
}

TEST_F(ParticleWorld, BounceCountsReflectWindowQuietWallsAndTheWorldBounds)
{
    const zadStr mark = Effect("mark", OneDef("frames = 50"));
    const std::string hit = " onImpact { [0] { particle = \"" + std::string(mark.c_str()) +
                            "\" } [10] { particle = \"" + std::string(mark.c_str()) + "\" } }";
    // maxBounces 2 with code 6: the second bounce ends the particle with its death entry.
    zadParticle* b = Spawn(Effect("bounces", OneDef("direction = { 0 -1 0 } velocity = 20 bounceEnergy = 1 "
                                                    "maxBounces = 2 onCollideWall = 6" +
                                                    hit)),
                           zadVec3(150, 150, -50));
    b->m_startDelay = 0.0f;
    Tics(40);
    const std::vector<zadParticle*> afterBounces = Live();
    EXPECT_TRUE(std::find(afterBounces.begin(), afterBounces.end(), b) == afterBounces.end());
    // Younger than minReflectLifeTime: the full step, reflected, no entry.
    const int32 marks = Def(mark, 0).liveCount;
    zadParticle* r = Spawn(Effect("reflect", OneDef("direction = { 0 -1 0 } velocity = 20 onCollideWall = 1 "
                                                    "minReflectLifeTime = 50" +
                                                    hit)),
                           zadVec3(0, -190, 0));
    r->m_startDelay = 0.0f;
    Tics(1);
    EXPECT_FALSE(r->IsRemoved());
    EXPECT_NEAR(r->m_velocity.y, 20.0f, 0.05f);
    EXPECT_EQ(Def(mark, 0).liveCount, marks);
    // bNoWallSpawn: no entry, no bounce; the particle stops at the wall for the tic.
    zadParticle* q = Spawn(Effect("quiet", OneDef("direction = { 0 -1 0 } velocity = 20 onCollideWall = 1 "
                                                  "bNoWallSpawn = 1" +
                                                  hit)),
                           zadVec3(0, -190, 0));
    q->m_startDelay = 0.0f;
    Tics(1);
    EXPECT_FALSE(q->IsRemoved());
    EXPECT_NEAR(q->m_origin.y, -200.0f, 3.0f);
    EXPECT_EQ(Def(mark, 0).liveCount, marks);
    // Outside every room's bounds a particle ends with its death entry.
    // (The death entry's mark is spawned out there too, which SetupOffset reports.)
    zadParticle* lost = Spawn(Effect("lost", OneDef("bNoDirection = 1" + hit)), zadVec3(0, 0, 0));
    lost->m_origin = zadVec3(5000, 5000, 5000);
    m_app.log.clear();
    Tics(1);
    const std::vector<zadParticle*> live = Live();
    EXPECT_TRUE(std::find(live.begin(), live.end(), lost) == live.end());
    EXPECT_NE(m_app.log.find("went outside the world (pos = 5000"), std::string::npos) << m_app.log;
}

// A particle that needs only the plain steps of a tic (no owner, proxy, light, leader, animation
// step, acceleration, sine motion, gravity wave or active entry) takes a shorter path through the
// tic. Every definition below, spawned at points in the hall and in a water room with directions
// drawn at random, moves as through the full tic (forced by a leader that does not lead): every
// field the tic writes has the same bits after every tic, and the same entries fire.
TEST_F(ParticleWorld, ThePlainTicGivesTheFullTicsResultsBitForBit)
{
    const zadStr mark = Effect("mark", OneDef("frames = 50"));
    const std::string m = std::string(mark.c_str());
    const std::string entries = " onImpact { [0] { particle = \"" + m + "\" } [10] { particle = \"" + m + "\" } }";
    const std::string spread = " direction = { 1 0 0 } directionRandom = { 2 2 1 } maxDelay = 4 ";
    struct Case {
        const char* name;
        std::string keys;
        bool plain; // the plan the first tic decides
    };
    const Case cases[] = {
        {"bouncer", "velocity = 12 onCollideWall = 4 onCollideFloor = 4 bounceEnergy = 1", true},
        {"fading",
         "velocity = 9 bFadeout = 1 fadeInTime = 10 fadeOutTime = 20 frames = 60 onCollideWall = 2 "
         "onCollideFloor = 2 groundFriction = 0.9",
         true},
        {"growing",
         "velocity = 7 scaleInc = { 1.01 1.02 1.03 } rotationInc = { 0.1 0 -0.2 } onCollideWall = 3 "
         "onCollideFloor = 3 bounceEnergy = 0.5 bounceEnergyRandom = 0.4",
         true},
        {"lerp",
         "velocity = 7 bScaleLerp = 1 scaleInc = { 0.5 0 -0.25 } onCollideWall = 6 maxBounces = 3 "
         "onCollideFloor = 5 waterFriction = 0.7",
         true},
        {"falling", "velocity = 5 gravity = -0.5 airFriction = 0.98 onCollideWall = 1 onCollideFloor = 1", true},
        {"ghost", "velocity = 15 frames = 80", true},
        {"accelerating", "velocity = 3 acceleration = 0.2 minmaxVelocity = 12 onCollideWall = 4 onCollideFloor = 4",
         false},
        {"swaying", "velocity = 6 amplitude = { 2 1 } frequency = { 0.3 0.2 } onCollideWall = 4 onCollideFloor = 4",
         false},
        {"active",
         "velocity = 6 activeDelay = 5 onCollideWall = 4 onCollideFloor = 4 onImpact { [11] { particle = \"" + m +
             "\" } }",
         false},
    };
    std::vector<zadStr> effects;
    for (const Case& c : cases) {
        effects.push_back(Effect(c.name, OneDef("scale = { 1 1 1 } " + spread + c.keys + entries)));
    }
    const zadVec3 points[] = {{-150, -150, -60}, {150, 100, 50}, {350, 0, 0}, {-100, 150, 40}};
    const zadStr still = Effect("still", OneDef("frames = 100000"));
    zadCorvathGroup& wet = Level().m_groups[1];
    const auto savedWater = wet.m_waterType;
    wet.m_waterType = 2;

    // One run: every case from every point; the log holds the bits of each live particle after each
    // tic and the number of marks.
    auto run = [&](bool full, std::vector<uint32>& log, std::vector<bool>& plain) {
        zadMath::SeedRandom(777);
        zadParticle* leader = Spawn(still, zadVec3(0, 0, 0));
        EXPECT_NE(leader, nullptr);
        std::vector<zadParticle*> tracked;
        std::vector<const zadParticleDefinition*> defs;
        for (const zadStr& effect : effects) {
            for (const zadVec3& at : points) {
                zadParticle* p = Spawn(effect, at);
                EXPECT_NE(p, nullptr);
                if (p != nullptr && full) {
                    p->m_leader = leader;
                }
                tracked.push_back(p);
                defs.push_back(&Def(effect, 0));
            }
        }
        const auto put = [&log](float v) { log.push_back(std::bit_cast<uint32>(v)); };
        std::vector<bool> gone(tracked.size(), false);
        for (int32 tic = 0; tic < 150; ++tic) {
            Tics(1);
            for (size_t i = 0; i < tracked.size(); ++i) {
                zadParticle* p = tracked[i];
                // (An ended particle goes back to the pool, and a mark may take it again.)
                if (p == nullptr || gone[i] || p->IsRemoved() || p->m_pInfo != defs[i]) {
                    gone[i] = true;
                    log.push_back(0xdeadu);
                    continue;
                }
                if (tic == 0) {
                    plain.push_back((p->m_tickPlan & PTP_PLAIN) != 0);
                }
                for (const zadVec3* v : {&p->m_origin, &p->m_prevOrigin, &p->m_velocity, &p->m_direction, &p->m_scale,
                                         &p->m_rotation, &p->m_rotationStep}) {
                    put(v->x);
                    put(v->y);
                    put(v->z);
                }
                for (float v :
                     {p->m_color1.w, p->m_color2.w, p->m_lifetime, p->m_startDelay, p->m_tickAccum, p->m_activeTimer}) {
                    put(v);
                }
                log.push_back(uint32(p->m_flags) | uint32(p->m_group) << 16);
                log.push_back(uint32(p->m_bouncesLeft));
            }
            log.push_back(uint32(Def(mark, 0).liveCount));
        }
        for (size_t i = 0; i < tracked.size(); ++i) {
            if (!gone[i] && tracked[i] != nullptr && !tracked[i]->IsRemoved() && tracked[i]->m_pInfo == defs[i]) {
                tracked[i]->Remove();
            }
        }
        leader->Remove();
        Tics(60); // the marks end too
    };
    std::vector<uint32> plainLog, fullLog;
    std::vector<bool> plainPlans, fullPlans;
    run(false, plainLog, plainPlans);
    run(true, fullLog, fullPlans);
    wet.m_waterType = savedWater;

    ASSERT_EQ(plainLog.size(), fullLog.size());
    const auto firstDifference = std::mismatch(plainLog.begin(), plainLog.end(), fullLog.begin());
    EXPECT_TRUE(firstDifference.first == plainLog.end())
        << "first difference at word " << (firstDifference.first - plainLog.begin());
    // The cases took the path expected of them (a particle still in its start delay is decided too).
    ASSERT_EQ(plainPlans.size(), std::size(cases) * std::size(points));
    for (size_t i = 0; i < plainPlans.size(); ++i) {
        EXPECT_EQ(plainPlans[i], cases[i / std::size(points)].plain) << cases[i / std::size(points)].name;
    }
    // Most of the moves ran into walls and floors: the log is not of particles at rest.
    EXPECT_GT(std::count(plainLog.begin(), plainLog.end(), 0xdeadu), 0);
}

TEST_F(ParticleWorld, HomingLocksWithinFiveDegrees)
{
    ParticleTarget* target = Make<ParticleTarget>({0, 150, 0}, 0);
    zadCorvathObject* owner = Make<zadCorvathObject>({0, -150, 0}, 0);
    owner->SetHeldObject(target);
    zadParticle* p = Spawn(Effect("homing", OneDef("bProjectile = 1 velocity = 2 maxAngleChangePerFrame = 0.05 "
                                                   "direction = { 0 1 0 } frames = 200")),
                           zadVec3(-100, -100, 0), 0, owner, -1, kWhite, 0, zadQuat());
    ASSERT_NE(p, nullptr);
    p->m_startDelay = 0.0f;
    // Aimed at the target from the start: the projectile's aim is the owner's target.
    Tics(1);
    EXPECT_NE(p->m_flags & PF_LOCKED, 0);
    // Turned away, it steers back at most 0.05 a tic and is not locked while more than 5 degrees off.
    p->m_direction = zadVec3(1, 0, 0);
    Tics(1);
    EXPECT_EQ(p->m_flags & PF_LOCKED, 0);
    Tics(60);
    EXPECT_NE(p->m_flags & PF_LOCKED, 0);
    owner->SetHeldObject(nullptr);
}

TEST_F(ParticleWorld, EventsDamageTheObjectsTheyHit)
{
    ParticleTarget* target = Make<ParticleTarget>({0, 100, 0}, 0, 20.0f);
    // Event 1: direct damage, a tenth from beyond the object's radius + 1.
    zadParticle* p = Spawn(Effect("damage", OneDef("onImpact { [6] { eventID = 1 params = { 50 7 0 0 0 0 0 0 } } }")),
                           zadVec3(0, 95, 0));
    p->FireImpactEntryAt(target, PARTICLE_ENTRY_ACTOR, zadQuat(), -2);
    p->m_origin = zadVec3(0, 0, 0);
    p->FireImpactEntryAt(target, PARTICLE_ENTRY_ACTOR, zadQuat(), -2);
    EXPECT_EQ(target->hits, (std::vector<float>{50.0f, 5.0f}));
    EXPECT_FLOAT_EQ(target->lastForce, 7.0f);
    // Event 0 needs a weapon; ids outside 0-4 run nothing.
    zadParticle* w = Spawn(Effect("weaponless", OneDef("onImpact { [6] { eventID = 0 } [0] { eventID = 9 } }")));
    w->FireImpactEntryAt(target, PARTICLE_ENTRY_ACTOR, zadQuat(), -2);
    w->FireImpactEntryAt(target, PARTICLE_ENTRY_SURFACE, zadQuat(), -2);
    EXPECT_EQ(target->hits.size(), 2u);
    // Event 0 with a secondary weapon: its damage times params 3.
    zadSecondaryWeaponInfo weapon;
    weapon.damage = 40.0f;
    weapon.lookSpeed = 3.0f;
    w->m_pSecondaryWeapon = &weapon;
    w->m_flags |= PF_SECONDARY;
    zadParticleDefinition& d = *w->m_pInfo;
    d.onImpact[PARTICLE_ENTRY_ACTOR].params[3] = 2.0f;
    w->FireImpactEntryAt(target, PARTICLE_ENTRY_ACTOR, zadQuat(), -2);
    EXPECT_FLOAT_EQ(target->hits.back(), 80.0f);
    EXPECT_FLOAT_EQ(target->lastForce, 3.0f);
    w->m_pSecondaryWeapon = nullptr;
}

TEST_F(ParticleWorld, AProxyIsNotHurtByItsOwnParticleAndEndsItWhenUsedUp)
{
    zadParticle* p = Spawn(Effect("proxied", OneDef("onCollideActor = 1 frames = 500")));
    zadCorvathParticleObject* proxy = new zadCorvathParticleObject();
    proxy->m_origin = p->m_origin;
    proxy->m_radius = 32.0f;
    proxy->m_health = 10.0f;
    proxy->m_group = 0;
    proxy->UpdateBounds();
    proxy->LinkToGroups();
    proxy->SetHeldObject(p);
    p->m_proxy = proxy;
    p->m_startDelay = 0.0f;
    // The particle's own move never hits its proxy.
    p->m_velocity = zadVec3(0, 5, 0);
    Tics(1);
    EXPECT_FALSE(p->IsRemoved());
    proxy->TakeDamage(nullptr, 4.0f, {}, {}, 0.0f);
    EXPECT_FLOAT_EQ(proxy->m_health, 6.0f);
    proxy->TakeDamage(nullptr, 10.0f, {}, {}, 0.0f);
    EXPECT_FLOAT_EQ(proxy->m_health, 0.0f);
    EXPECT_EQ(proxy->GetParticle(), nullptr);
    Tics(1);
    const std::vector<zadParticle*> afterProxy = Live();
    EXPECT_TRUE(std::find(afterProxy.begin(), afterProxy.end(), p) == afterProxy.end());
}

TEST_F(ParticleWorld, FixedSpawnersNeedTheirTypeIdInTheList)
{
    const int32 before = ParticleManagerLocal().GetTypeIDCount();
    const uint8 colour[4] = {255, 0, 0, 255};
    if (before <= 53) {
        SFX_SpawnEffect53(nullptr, zadVec3(), zadQuat(), colour, 0);
        EXPECT_TRUE(Live().empty());
    }
    const zadStr fx = Effect("fixed53", OneDef("whiteColor1 = { 1 1 1 }", 53));
    ParticleManagerLocal().Load(fx);
    SFX_SpawnEffect53(nullptr, zadVec3(), zadQuat(), colour, 0);
    ASSERT_EQ(Live().size(), 1u);
    EXPECT_EQ(Live()[0]->m_flags, 128);
    EXPECT_FLOAT_EQ(Live()[0]->m_color1.y, 0.0f);
    EXPECT_EQ(Live()[0]->m_pFile->typeID, 53);
}

TEST_F(ParticleWorld, SavedParticlesComeBackWhereTheyWereAndUnfitOnesAreDropped)
{
    zadCorvathObject* owner = Make<zadCorvathObject>({0, -150, 0}, 0);
    const zadStr shot = Effect("shot", OneDef("direction = { 1 0 0 } velocity = 3 frames = 300 onCollideWall = 1"));
    const zadStr mine = Effect("mine", OneDef("frames = 3000"));
    zadParticle* flying = Spawn(shot, zadVec3(0, 0, 0), 0, owner);
    zadParticle* resting = Spawn(mine, zadVec3(50, 50, -90));
    resting->m_parent = flying;
    Tics(4);
    const zadVec3 at = flying->m_origin;
    const float life = flying->m_lifetime;
    // A particle of an effect the game no longer has is dropped on load.
    zadParticle* orphan = Spawn(Effect("orphan", OneDef("frames = 300")));
    orphan->m_pFile = ParticleManagerLocal().Load(zadStr("particles/nothing_here.particle"));

    zadArchive save;
    save.Create();
    m_list.SaveObjects(save);
    const uint32 counter = zadGameObject::GetObjectCounter();
    m_list.RemoveAllGameObjects();
    m_app.log.clear();
    zadArchive reader(save);
    ASSERT_TRUE(m_list.LoadObjects(reader, counter));
    zadRefCountLookupBase::RestoreAll(m_ids);
    ParticleManagerLocal().FinishLoad();
    EXPECT_NE(m_app.log.find("the particle is dropped"), std::string::npos) << m_app.log;

    std::vector<zadParticle*> live = Live();
    ASSERT_EQ(live.size(), 2u);
    zadParticle* shotBack = live[0]->m_pFile->name.IndexOf("_shot.") >= 0 ? live[0] : live[1];
    zadParticle* mineBack = shotBack == live[0] ? live[1] : live[0];
    EXPECT_NEAR(shotBack->m_origin.x, at.x, 1e-4f);
    EXPECT_FLOAT_EQ(shotBack->m_lifetime, life);
    ASSERT_NE(shotBack->GetOwner(), nullptr);
    EXPECT_FLOAT_EQ(shotBack->GetOwner()->m_origin.y, -150.0f);
    EXPECT_EQ(mineBack->GetParent(), shotBack);
    EXPECT_FLOAT_EQ(mineBack->m_origin.z, -90.0f);
    // They go on from there.
    Tics(1);
    EXPECT_NEAR(shotBack->m_origin.x, at.x + 3.0f, 0.05f);
    EXPECT_FLOAT_EQ(mineBack->m_origin.z, -90.0f);
}

// A particle saved while it flew, then ended into the pool, keeps waiting there after the load
// while its restored copy carries its id: taken again, it draws a new id.
TEST_F(ParticleWorld, AParticleTakenFromThePoolAfterALoadDoesNotRepeatARestoredId)
{
    const zadStr fx = Effect("short", OneDef("frames = 2"));
    zadParticle* p = Spawn(fx);
    ASSERT_NE(p, nullptr);
    const uint32 savedId = p->GetObjectID();
    zadArchive save;
    save.Create();
    m_list.SaveObjects(save);
    const uint32 counter = zadGameObject::GetObjectCounter();
    Tics(4);
    ASSERT_TRUE(Live().empty());
    m_list.RemoveAllGameObjects();
    zadArchive reader(save);
    ASSERT_TRUE(m_list.LoadObjects(reader, counter));
    zadRefCountLookupBase::RestoreAll(m_ids);
    ParticleManagerLocal().FinishLoad();
    std::vector<zadParticle*> live = Live();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]->GetObjectID(), savedId);
    zadParticle* reused = Spawn(fx);
    ASSERT_EQ(reused, p);
    EXPECT_NE(reused->GetObjectID(), savedId);
    EXPECT_NE(reused->GetObjectID(), 0u);
}

TEST_F(ParticleWorld, SetUpLifeRangesOffsetsAndCharge)
{
    // framesRandom -3 with frames 30 gives 27 to 30 tics; 3 gives 30 to 33.
    struct Range {
        int32 random, low, high;
    };
    for (const Range& r : {Range{-3, 27, 30}, Range{3, 30, 33}}) {
        const zadStr fx =
            Effect("life" + std::to_string(r.random), OneDef("frames = 30 framesRandom = " + std::to_string(r.random)));
        float low = 1e9f, high = -1e9f;
        for (int32 i = 0; i < 60; ++i) {
            const float life = Spawn(fx)->m_lifetime;
            low = std::min(low, life);
            high = std::max(high, life);
        }
        EXPECT_FLOAT_EQ(low, float(r.low));
        EXPECT_FLOAT_EQ(high, float(r.high));
    }
    // An offset that leaves the room keeps the spawn point and its room.
    zadParticle* out = Spawn(Effect("offset", OneDef("translation = { 0 -1000 0 }")), zadVec3(10, 20, 0));
    EXPECT_FLOAT_EQ(out->m_origin.y, 20.0f);
    EXPECT_EQ(out->m_group, 0);
    // One inside the room is taken.
    zadParticle* in = Spawn(Effect("offsetIn", OneDef("translation = { 0 100 0 }")), zadVec3(10, 20, 0));
    EXPECT_FLOAT_EQ(in->m_origin.y, 120.0f);
    // Without velocity the particle starts still, whatever its direction; fadeInTime starts it clear.
    zadParticle* still = Spawn(Effect("still", OneDef("direction = { 1 0 0 } fadeInTime = 3")));
    EXPECT_FLOAT_EQ(still->m_velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(still->m_color1.w, 0.0f);
    EXPECT_FLOAT_EQ(Spawn(Effect("opaque", OneDef("")))->m_color1.w, 1.0f);
    // Phase 0.25 is a quarter turn; frequency 1 is 2 pi / 60 a tic.
    zadParticle* sine = Spawn(Effect("sine", OneDef("phase = { 0.25 0 } frequency = { 1 0 }")));
    EXPECT_NEAR(sine->m_sinePhase.x, 1.5707964f, 1e-5f);
    EXPECT_NEAR(sine->m_sineFreq.x, 0.10471976f, 1e-6f);
}

// The set-up's fields after seeded spawns, bit for bit: every spread key (the engine generator's
// draws in their order), the start delay both ways, the offset within the room, the colours with
// and without jitter (a black second colour, -0 included, stays +0 black under any jitter; the
// jittered first colour comes from the system generator and is left out) and the distance to the
// one local view, read from the game instance's tables.
TEST_F(ParticleWorld, SetUpFieldsFollowTheSeededOrderOfDraws)
{
    const zadStr every = Effect(
        "every",
        OneDef("frames = 30 framesRandom = 10 maxDelay = 5 maxBounces = 2 maxBouncesRandom = 3 "
               "scaleRandom = { 0.5 0.5 0.5 } scaleIncRandom = { 0.1 0.1 0.1 } velocity = 4 velocityRandom = 2 "
               "rotationRandom = { 0 0 3.14 } rotationIncRandom = { 0.1 0.2 0.3 } gravity = 1 gravityRandom = 0.5 "
               "phaseRandom = { 0.5 0.5 } amplitude = { 1 2 } amplitudeRandom = { 1 1 } frequency = { 1 1 } "
               "frequencyRandom = { 0.5 0.5 } direction = { 0 1 0 } directionRandom = { 0.5 0.5 0.5 } "
               "translationRandom = { 5 5 5 } whiteColor1 = { 1 0.5 0 } blackColor1 = { 0.2 0.3 0.4 }"));
    const zadStr hue = Effect("hue", OneDef("hueRandom = 0.1 whiteColor1 = { 1 0.5 0 } translationRandom = { 5 5 5 } "
                                            "maxDelay = -3 velocity = 2 direction = { 1 0 0 }"));
    const zadStr dark = Effect("dark", OneDef("saturationRandom = 0.2 brightnessRandom = 0.1 "
                                              "whiteColor1 = { 0.5 0.5 0.5 } blackColor1 = { -0 0 -0 }"));
    zadGameInstance& game = GameInstance();
    zadRenderView view;
    view.m_origin = zadVec3(100, 0, 0);
    zadPlayer& player = game.m_players[game.m_clientPlayerID[0]];
    zadRenderView* const savedView = player.m_pView;
    const bool savedActive = game.m_localPlayerActive[0];
    player.m_pView = &view;
    game.m_localPlayerActive[0] = true;
    zadMath::SeedRandom(4242);
    std::string lines;
    const auto hex = [&lines](float f) {
        uint32 bits;
        std::memcpy(&bits, &f, sizeof(bits));
        char text[12];
        std::snprintf(text, sizeof(text), " %08x", unsigned(bits));
        lines += text;
    };
    const auto hex3 = [&hex](const zadVec3& v) {
        hex(v.x);
        hex(v.y);
        hex(v.z);
    };
    for (int32 round = 0; round < 2; ++round) {
        for (const zadStr* fx : {&every, &hue, &dark}) {
            zadParticle* p = Spawn(*fx, zadVec3(10, 20, 0));
            ASSERT_NE(p, nullptr);
            lines += std::to_string(p->m_bouncesLeft) + " " + std::to_string(p->m_group) + ":";
            for (float f : {p->m_startDelay, p->m_lifetime, p->m_speed, p->m_gravity, p->m_nearestViewDist}) {
                hex(f);
            }
            for (const zadVec3& v : {p->m_scale, p->m_scaleStep, p->m_rotation, p->m_rotationStep, p->m_direction,
                                     p->m_offset, p->m_origin, p->m_velocity}) {
                hex3(v);
            }
            for (const zadVec2& v : {p->m_sinePhase, p->m_sineAmplitude, p->m_sineFreq}) {
                hex(v.x);
                hex(v.y);
            }
            hex3(zadVec3(p->m_color2.x, p->m_color2.y, p->m_color2.z));
            if (fx == &every) {
                hex3(zadVec3(p->m_color1.x, p->m_color1.y, p->m_color1.z));
            }
            lines += "\n";
        }
    }
    player.m_pView = savedView;
    game.m_localPlayerActive[0] = savedActive;
    // Spread: bounces and room, start delay, life, speed, gravity, view distance, scale, scale step,
    // rotation, rotation step, direction, offset, origin, velocity, sine phase, amplitude and
    // frequency, the second colour and (the first effect) the first colour.
    const char* const kGolden =
        "3 0: 3f800000 42040000 40874800 3f89f580 42b2d0fc 3f910300 3fab4800 3f97de00 3f848c4d "
        "3f858100 3f88eb4d 00000000 00000000 3faf6924 3da5e800 3d1c399a 3de3a4cd 3e834db2 3f6df376 "
        "3e84589a 4076ea00 407bc200 4032a980 415dba80 41bf7840 4032a980 3f8ac5cd 407b7c9f 3f8bdfe4 "
        "3fb855dd 3fad6390 3fd61100 403d8c00 3ddedf83 3e057508 3e4ccccd 3e99999a 3ecccccd 3f800000 "
        "3f000000 00000000\n"
        "0 0: 40400000 42c80000 40000000 00000000 42b297dc 3f800000 3f800000 3f800000 3f800000 "
        "3f800000 3f800000 00000000 00000000 00000000 00000000 00000000 00000000 3f7f911f 00000000 "
        "00000000 40464a80 3f372000 3f26c200 415192a0 41a5b900 3f26c200 3fff911f 00000000 00000000 "
        "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000\n"
        "0 0: 00000000 42c80000 00000000 00000000 42b84c6c 3f800000 3f800000 3f800000 3f800000 "
        "3f800000 3f800000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
        "00000000 00000000 00000000 00000000 41200000 41a00000 00000000 00000000 00000000 00000000 "
        "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000\n"
        "3 0: 40000000 41f80000 40b1fd00 3f9e9480 42b41176 3f970480 3f9ced00 3f9e1e00 3f8a5b66 "
        "3f84734d 3f83c1e6 00000000 00000000 4000284b 3d3c399a 3d5af333 3d950b34 3e3d568e 3f752c9d "
        "3e5a02f0 402e7900 400eaf80 3f4bb600 414b9e40 41b1d5f0 3f4bb600 3f83a3f7 40aa7626 3f97937d "
        "403b23b8 402b4411 3fdc7100 40326f00 3e17b8fb 3de983e7 3e4ccccd 3e99999a 3ecccccd 3f800000 "
        "3f000000 00000000\n"
        "0 0: 40400000 42c80000 40000000 00000000 42b3f44d 3f800000 3f800000 3f800000 3f800000 "
        "3f800000 3f800000 00000000 00000000 00000000 00000000 00000000 00000000 3f7f911f 00000000 "
        "00000000 40477b80 4046ea80 408aa340 4151dee0 41b8dd50 408aa340 3fff911f 00000000 00000000 "
        "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000\n"
        "0 0: 00000000 42c80000 00000000 00000000 42b84c6c 3f800000 3f800000 3f800000 3f800000 "
        "3f800000 3f800000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
        "00000000 00000000 00000000 00000000 41200000 41a00000 00000000 00000000 00000000 00000000 "
        "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000\n";
    EXPECT_EQ(lines, kGolden);
}

// Blood splats: a bounce whose step would have gone 4 units or more into the wall leaves a decal
// at the hit point pushed out along the normal, projecting into the wall, sized by the scale;
// a shallower step, a definition without bMakeBloodSplats and r_showDeferredBloodDecals 0 leave
// none.
TEST_F(ParticleWorld, BloodSplatsLeaveDecalsWhereTheStepBitIntoTheWall)
{
    // The trace stops 2.5 units short of the south wall (y = -200): a step of 12 from 10 units
    // before it would end 4.5 units past the hit point, one of 11 only 3.5.
    struct Case {
        const char* name;
        const char* keys;
        float speed; // toward the south wall, from 10 units before it
        bool show;
        int32 decals;
    };
    const Case cases[] = {
        {"deep", "bMakeBloodSplats = 1", 20.0f, true, 1},    {"edge", "bMakeBloodSplats = 1", 12.0f, true, 1},
        {"shallow", "bMakeBloodSplats = 1", 11.0f, true, 0}, {"plain", "", 20.0f, true, 0},
        {"hidden", "bMakeBloodSplats = 1", 20.0f, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearDeferredDecals();
        ScopedCvar show(r_showDeferredBloodDecals, c.show ? "1" : "0");
        const std::string speed = std::to_string(c.speed);
        const zadStr fx = Effect(std::string("blood_") + c.name,
                                 OneDef(std::string(c.keys) + " direction = { 0 -1 0 } velocity = " + speed +
                                        " onCollideWall = 3 bounceEnergy = 0.5 scale = { 2 1 3 }"));
        zadParticle* p = Spawn(fx, zadVec3(0, -190, 0));
        ASSERT_NE(p, nullptr);
        p->m_startDelay = 0.0f;
        Tics(1);
        ASSERT_EQ(DeferredDecal_ActiveCount(), c.decals);
        if (c.decals == 0) {
            continue;
        }
        const zadDeferredDecal& decal = *DeferredDecal_ActiveList().Next()->Owner();
        // w = 2 x scale z x scale x, h = 2 x scale z x scale y, depth 2 sqrt(w^2 + h^2), placed that
        // far out of the wall and aimed into it.
        const float w = 12.0f, h = 6.0f, d = std::sqrt(w * w + h * h);
        EXPECT_FLOAT_EQ(decal.m_fWidth, w);
        EXPECT_FLOAT_EQ(decal.m_fHeight, h);
        EXPECT_FLOAT_EQ(decal.m_fDepth, 2.0f * d);
        EXPECT_NEAR(decal.m_projector.m_origin.y - d, -198.75f, 1.3f);
        EXPECT_NEAR(decal.m_direction.y, -1.0f, 5e-3f); // normalised by the fast inverse root
        EXPECT_TRUE(decal.m_volume.ContainsPoint(zadVec3(0, -200, 0), 0.0f));
        EXPECT_FLOAT_EQ(decal.m_fFade, 1.0f);
        EXPECT_GE(decal.m_fLifetime, 10.0f);
        EXPECT_LT(decal.m_fLifetime, 50.0f);
        if (!p->IsRemoved()) {
            p->Remove();
        }
    }
    ClearDeferredDecals();
}

// Decals age by a fixed step per drawn frame: the lifetime runs out, the fade takes 60 frames and
// the decal goes back to the pool at the next frame; the level's end returns every one; at 512
// the oldest makes room.
TEST_F(ParticleWorld, DecalsFadeExpireAndGoBackToThePool)
{
    ClearDeferredDecals();
    const int32 used = DeferredDecal_PoolUsed();
    AddDeferredDecal(zadVec3(0, -190, 0), zadQuat(), 0.0f, 8.0f, 8.0f, 16.0f);
    ASSERT_EQ(DeferredDecal_ActiveCount(), 1);
    zadDeferredDecal& decal = *DeferredDecal_ActiveList().Next()->Owner();
    decal.m_fLifetime = 10.0f; // the shortest a decal gets: 600 frames
    int32 frames = 0;
    while (DeferredDecal_ActiveCount() == 1 && frames < 1000) {
        if (frames == 599) {
            EXPECT_GT(decal.m_fLifetime, 0.0f);
            EXPECT_FLOAT_EQ(decal.m_fFade, 1.0f);
        }
        TickDeferredDecals();
        ++frames;
    }
    // 600 frames alive, 60 fading, removed at the next.
    EXPECT_NEAR(frames, 661, 1);
    EXPECT_EQ(DeferredDecal_PoolUsed(), used);
    for (int32 i = 0; i < kMaxDeferredDecals + 3; ++i) {
        AddDeferredDecal(zadVec3(float(i), -190, 0), zadQuat(), 0.0f, 8.0f, 8.0f, 16.0f);
    }
    EXPECT_EQ(DeferredDecal_ActiveCount(), kMaxDeferredDecals);
    EXPECT_FLOAT_EQ(DeferredDecal_ActiveList().Next()->Owner()->m_projector.m_origin.x, 3.0f);
    const int32 free = DeferredDecal_PoolFree();
    ClearDeferredDecals();
    EXPECT_EQ(DeferredDecal_ActiveCount(), 0);
    EXPECT_TRUE(DeferredDecal_ActiveList().IsEmpty());
    EXPECT_EQ(DeferredDecal_PoolFree(), free + kMaxDeferredDecals);
}

// A definition with bSpawnLight takes a light from the vertex-light pool, coloured by its colour
// and light_color and sized by light_scale; removing the particle gives it back.
TEST_F(ParticleWorld, ParticleLightsComeFromThePoolAndGoBack)
{
    const int32 used = GetVertexLightPool().UsedCount();
    zadParticle* p = Spawn(Effect("lit", OneDef("bSpawnLight = 1 light_color = { 1 0.5 0.25 } light_scale = 40 "
                                                "light_falloff = 0.75 whiteColor1 = { 1 1 0.5 }")),
                           zadVec3(10, 20, 0));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->m_pLight, nullptr);
    EXPECT_EQ(GetVertexLightPool().UsedCount(), used + 1);
    const zadVertexLight& light = *p->m_pLight;
    EXPECT_EQ(light.m_colour[0], 255);
    EXPECT_EQ(light.m_colour[1], 127);
    EXPECT_EQ(light.m_colour[2], 31);
    EXPECT_FLOAT_EQ(light.m_radii.x, 40.0f);
    EXPECT_FLOAT_EQ(light.m_fFalloff, 0.75f);
    EXPECT_NEAR(light.m_fRange, 40.0f * std::sqrt(3.0f), 1e-3f);
    EXPECT_EQ(light.m_type, zadVertexLight::kTypeOmni);
    EXPECT_FLOAT_EQ(light.m_bounds.min.x, 10.0f - light.m_fRange);
    // The gather places it where the particle is.
    p->m_origin = zadVec3(30, 40, 5);
    p->PlaceLight();
    EXPECT_FLOAT_EQ(p->m_pLight->m_position.y, 40.0f);
    EXPECT_FLOAT_EQ(p->m_pLight->m_bounds.max.z, 5.0f + light.m_fRange);
    // Without the key no light.
    zadParticle* dark = Spawn(Effect("dark", OneDef("")));
    EXPECT_EQ(dark->m_pLight, nullptr);
    p->Remove();
    EXPECT_EQ(p->m_pLight, nullptr);
    EXPECT_EQ(GetVertexLightPool().UsedCount(), used);
}

namespace {

// A background object whose model is the plane y = 50 facing south, its hit part flagged or not.
class ParticleTestBGObject : public zadCorvathBGObject {
public:
    void UpdateBounds() override
    {
        m_bounds.min = m_origin - zadVec3(100, 10, 100);
        m_bounds.max = m_origin + zadVec3(100, 10, 100);
    }
    bool TraceModel(const zadVec3& start, const zadVec3& end, float, zadCorvathComponentTrace& result) override
    {
        if (!(start.y < 50.0f && end.y >= 50.0f)) {
            return false;
        }
        result.m_fraction = (50.0f - start.y) / (end.y - start.y);
        result.m_point = start + (end - start) * result.m_fraction;
        result.m_normal = zadVec3(0, -1, 0);
        result.m_pZone = &zone;
        return true;
    }
    void OnHit(zadCorvathObject* instigator, int32 kind, float amount) override
    {
        hits.push_back(amount);
        kinds.push_back(kind);
    }
    zadCorvathComponentZone zone;
    std::vector<float> hits;
    std::vector<int32> kinds;
};

// The enemies' side of the links, recording; every enemy is the lunging boss.
class ParticleTestEnemyLinks : public zadEnemyParticleLinks {
public:
    void OnMissileLocked(zadCorvathEnemy&, const zadVec3& missile) override { locks.push_back(missile); }
    void ReportIncomingProjectile(zadCorvathEnemy&, zadParticle&, float distanceSq) override
    {
        reports.push_back(distanceSq);
    }
    bool IsLungingBoss(const zadCorvathEnemy&) override { return true; }
    void DropGeneralAmmo(zadCorvathEnemy& enemy) override { drops.push_back(enemy.m_origin); }
    std::vector<zadVec3> locks;
    std::vector<float> reports;
    std::vector<zadVec3> drops;
};

class ParticleTestEnemy : public zadCorvathEnemy {
public:
    bool IsTargetable() override { return true; }
};

} // namespace

// Shots whose definition names no weapon carry their owner's weapon of the kind they were fired
// with: an enemy's bolt (its FirePrimary) hurts with its primary weapon's damage, its mine (its
// FireSecondary) gets the proxy its secondary weapon asks for, and a spot effect's weapon display
// carries the spot's weapons. An owner that is none of these gives none. (Only ships' shots used
// to get one: an enemy's bolt did no damage and its mine could not be shot.)
TEST_F(ParticleWorld, ShotsWithoutAWeaponIdCarryTheirEnemyOrSpotEffectOwnersWeapon)
{
    const zadStr bolt =
        Effect("bolt", OneDef("onCollideActor = 1 onCollideWall = 1 frames = 300 onImpact { [6] { eventID = 0 } }"));
    const zadStr mine = Effect("mine", OneDef("onCollideActor = 1 frames = 300"));
    zadPrimaryWeaponInfo pulse;
    for (int32 level = 0; level < MAX_POWERLEVEL; ++level) {
        pulse.damage[level] = 12.0f;
        pulse.particle_1[level] = bolt;
    }
    zadSecondaryWeaponInfo mines;
    mines.weaponClass = 1;
    mines.flags = SECONDARY_CANBESHOT;
    mines.shield = 20.0f;
    mines.damage = 90.0f;
    mines.particle_1 = mine;
    zadEnemyInfo info;
    zadCorvathEnemy* enemy = Make<zadCorvathEnemy>({0, 150, 0}, 0);
    enemy->m_pEnemyInfo = &info;
    enemy->m_pPrimaryWeapon = &pulse;
    enemy->m_pSecondaryWeapon = &mines;
    ParticleTarget* target = Make<ParticleTarget>({0, 100, 0}, 0, 20.0f);

    enemy->FirePrimary();
    std::vector<zadParticle*> live = Live();
    ASSERT_EQ(live.size(), 1u);
    zadParticle* shot = live[0];
    EXPECT_EQ(shot->m_pPrimaryWeapon, &pulse);
    EXPECT_EQ(shot->m_pSecondaryWeapon, nullptr);
    EXPECT_EQ(shot->GetProxy(), nullptr);
    shot->m_origin = target->m_origin;
    shot->FireImpactEntryAt(target, PARTICLE_ENTRY_ACTOR, zadQuat(), -2);
    EXPECT_EQ(target->hits, std::vector<float>{12.0f});
    shot->Remove();

    enemy->FireSecondary();
    live = Live();
    ASSERT_EQ(live.size(), 1u);
    zadParticle* dropped = live[0];
    EXPECT_EQ(dropped->m_pSecondaryWeapon, &mines);
    EXPECT_EQ(dropped->m_pPrimaryWeapon, nullptr);
    ASSERT_NE(dropped->GetProxy(), nullptr);
    EXPECT_FLOAT_EQ(dropped->GetProxy()->m_radius, 32.0f);
    EXPECT_FLOAT_EQ(dropped->GetProxy()->m_health, 20.0f);
    dropped->Remove();

    // A spot effect spawns its display weapon's shots as its SpawnEffect does (flags 0xA0 for a
    // primary, 0x120 for a secondary weapon).
    zadCorvathSpotFX* spot = Make<zadCorvathSpotFX>({0, -100, 0}, 0);
    spot->m_pPrimaryWeaponDef = &pulse;
    spot->m_pSecondaryWeaponDef = &mines;
    zadParticle* shown = Spawn(bolt, spot->m_origin, 0xA0, spot);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->m_pPrimaryWeapon, &pulse);
    EXPECT_EQ(shown->m_pSecondaryWeapon, nullptr);
    shown->Remove();
    zadParticle* shownMine = Spawn(mine, spot->m_origin, 0x120, spot);
    ASSERT_NE(shownMine, nullptr);
    EXPECT_EQ(shownMine->m_pSecondaryWeapon, &mines);
    EXPECT_NE(shownMine->GetProxy(), nullptr);
    shownMine->Remove();

    // Any other owner gives none.
    zadCorvathObject* other = Make<zadCorvathObject>({0, -150, 0}, 0);
    zadParticle* plain = Spawn(mine, zadVec3(0, -150, 0), 0x120, other);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->m_pSecondaryWeapon, nullptr);
    EXPECT_EQ(plain->GetProxy(), nullptr);
    plain->Remove();

    // The weapons are the test's: nothing keeps them.
    for (zadParticle* p : {shot, dropped, shown, shownMine}) {
        p->m_pPrimaryWeapon = nullptr;
        p->m_pSecondaryWeapon = nullptr;
    }
    enemy->m_pPrimaryWeapon = nullptr;
    enemy->m_pSecondaryWeapon = nullptr;
    enemy->m_pLastPrimary = nullptr;
    enemy->m_pLastSecondary = nullptr;
    enemy->m_pEnemyInfo = nullptr;
    spot->m_pPrimaryWeaponDef = nullptr;
    spot->m_pSecondaryWeaponDef = nullptr;
}

// A shot into a flagged part of a background object hurts it with the weapon's damage and
// bounces as off a wall; an unflagged part is met as an object (the surface entry, no damage).
TEST_F(ParticleWorld, ShotsIntoBackgroundObjectsHurtThemByTheirWeapon)
{
    ParticleTestBGObject* wall = Make<ParticleTestBGObject>({0, 60, 0}, 0);
    zadCorvathObject* shooter = Make<zadCorvathObject>({0, -150, 0}, 0);
    zadSecondaryWeaponInfo weapon;
    weapon.damage = 35.0f;
    const zadStr mark = Effect("mark", OneDef("frames = 50"));
    const zadStr fx = Effect("shot", OneDef("direction = { 0 1 0 } velocity = 20 onCollideWall = 3 "
                                            "onCollideActor = 7 bounceEnergy = 1 onImpact { [0] { particle = \"" +
                                            std::string(mark.c_str()) + "\" } }"));
    for (const bool flagged : {true, false}) {
        SCOPED_TRACE(flagged);
        wall->zone.m_bFlag = flagged;
        wall->hits.clear();
        zadParticle* p = Spawn(fx, zadVec3(0, 40, 0), 0, shooter);
        ASSERT_NE(p, nullptr);
        p->m_startDelay = 0.0f;
        p->m_pSecondaryWeapon = &weapon;
        p->m_flags |= PF_SECONDARY;
        p->m_velocity = zadVec3(0, 20, 0);
        const int32 marks = Def(mark, 0).liveCount;
        Tics(1);
        EXPECT_EQ(Def(mark, 0).liveCount - marks, 1);
        if (flagged) {
            EXPECT_EQ(wall->hits, std::vector<float>{35.0f});
            EXPECT_EQ(wall->kinds, std::vector<int32>{0});
            EXPECT_LT(p->m_velocity.y, 0.0f) << "bounced as off a wall (code 3)";
        } else {
            EXPECT_TRUE(wall->hits.empty());
            EXPECT_FLOAT_EQ(p->m_velocity.y, 20.0f) << "met as an object (code 7 keeps the velocity)";
        }
        p->m_pSecondaryWeapon = nullptr;
        p->Remove();
    }
}

// A mine of the lunging boss shot down: the boss drops its ammunition where the mine was (97
// draws in 256) and is back where it stood; other owners drop nothing.
TEST_F(ParticleWorld, TheLungingBossDropsItsAmmunitionWhereItsMineWasShotDown)
{
    ParticleTestEnemyLinks links;
    zadEnemyParticleLinks* saved = zadGame::cEnemyParticleLinks;
    zadGame::cEnemyParticleLinks = &links;
    zadCorvathEnemy* boss = Make<zadCorvathEnemy>({0, 150, 0}, 0);
    int32 drops = 0;
    for (int32 i = 0; i < 64; ++i) {
        zadParticle* mine = Spawn(Effect("mine", OneDef("frames = 500")), zadVec3(0, -100, 0), 0, boss);
        ASSERT_NE(mine, nullptr);
        zadCorvathParticleObject* proxy = Make<zadCorvathParticleObject>({0, -100, 0}, 0);
        proxy->m_health = 1.0f;
        proxy->SetHeldObject(mine);
        mine->m_proxy = proxy;
        proxy->TakeDamage(nullptr, 5.0f, {}, {}, 0.0f);
        EXPECT_FLOAT_EQ(mine->m_lifetime, 1.0f);
        mine->Remove();
        proxy->Remove();
    }
    drops = int32(links.drops.size());
    for (const zadVec3& at : links.drops) {
        EXPECT_FLOAT_EQ(at.y, -100.0f);
    }
    EXPECT_GT(drops, 8);
    EXPECT_LT(drops, 40);
    EXPECT_FLOAT_EQ(boss->m_origin.y, 150.0f);
    zadGame::cEnemyParticleLinks = saved;
}

// An enemy hears of a homing missile steering at it, with the missile's position.
TEST_F(ParticleWorld, EnemiesHearOfMissilesSteeringAtThem)
{
    ParticleTestEnemyLinks links;
    zadEnemyParticleLinks* saved = zadGame::cEnemyParticleLinks;
    zadGame::cEnemyParticleLinks = &links;
    ParticleTestEnemy* enemy = Make<ParticleTestEnemy>({0, 150, 0}, 0, 20.0f);
    enemy->m_bAlive = true;
    enemy->m_shield = 100.0f; // alive through its own tics
    zadCorvathObject* owner = Make<zadCorvathObject>({0, -150, 0}, 0);
    owner->SetHeldObject(enemy);
    zadParticle* missile = Spawn(Effect("homing", OneDef("bProjectile = 1 velocity = 2 maxAngleChangePerFrame = 0.05 "
                                                         "direction = { 0 1 0 } frames = 200")),
                                 zadVec3(-100, -100, 0), 0, owner);
    ASSERT_NE(missile, nullptr);
    missile->m_startDelay = 0.0f;
    Tics(1);
    ASSERT_FALSE(links.locks.empty());
    EXPECT_NEAR(links.locks.back().x, missile->m_origin.x, 3.0f);
    owner->SetHeldObject(nullptr);
    missile->Remove();

    zadGame::cEnemyParticleLinks = saved;
}

// In a water room a particle is in water: the water friction slows it, and it ends with its
// water death entry (12) instead of the dry one (10).
TEST_F(ParticleWorld, ParticlesInAWaterRoomTakeTheWaterFrictionAndTheWaterDeath)
{
    const zadStr mark = Effect("mark", OneDef("frames = 50"));
    const zadStr wetMark = Effect("wetMark", OneDef("frames = 50"));
    const zadStr fx = Effect("swimmer", OneDef("direction = { 1 0 0 } velocity = 10 waterFriction = 0.5 frames = 3 "
                                               "onImpact { [10] { particle = \"" +
                                               std::string(mark.c_str()) + "\" } [12] { particle = \"" +
                                               std::string(wetMark.c_str()) + "\" } }"));
    zadCorvathGroup& room = Level().m_groups[0];
    const auto savedType = room.m_waterType;
    room.m_waterType = 2;
    zadParticle* p = Spawn(fx, zadVec3(-100, 0, 0));
    ASSERT_NE(p, nullptr);
    p->m_startDelay = 0.0f;
    Tics(2);
    EXPECT_TRUE(p->IsInWater());
    EXPECT_LT(p->m_velocity.x, 6.0f);
    const int32 dry = Def(mark, 0).liveCount;
    const int32 wet = Def(wetMark, 0).liveCount;
    Tics(4);
    EXPECT_TRUE(p->IsRemoved());
    EXPECT_EQ(Def(wetMark, 0).liveCount - wet, 1);
    EXPECT_EQ(Def(mark, 0).liveCount - dry, 0);
    room.m_waterType = savedType;
}

// A mine lies still: its owner may fly past it for the first 150 tics, a target in sight within
// 200 units sets it off, and the nearest enemy within reach hears of it as a near miss with its
// squared distance. An enemy out of reach neither sets it off nor hears of it; on a client the
// mine is left to the host.
TEST_F(ParticleWorld, MinesSpareTheirOwnerForAWhileAndReportNearMisses)
{
    ParticleTestEnemyLinks links;
    zadEnemyParticleLinks* saved = zadGame::cEnemyParticleLinks;
    zadGame::cEnemyParticleLinks = &links;
    zadSecondaryWeaponInfo mineWeapon;
    mineWeapon.weaponClass = 1;
    const zadStr fx = Effect("mine", OneDef("frames = 3000"));
    const auto layMine = [&](zadGameObject* owner) {
        zadParticle* mine = Spawn(fx, zadVec3(0, -100, 0), 0, owner);
        EXPECT_NE(mine, nullptr);
        if (mine != nullptr) {
            mine->m_startDelay = 0.0f;
            mine->m_pSecondaryWeapon = &mineWeapon;
            mine->m_flags |= PF_SECONDARY;
        }
        return mine;
    };
    const auto armed = [](const zadParticle* mine) { return !mine->IsRemoved() && mine->m_lifetime > 0.0f; };
    // A mine looks at the objects of the rooms its room sees directly (the level's direct
    // visibility, which lists the other rooms): here the hall itself.
    zadCorvathGroup& hall = Level().m_groups[0];
    hall.m_directVisibilityGroups.Init(1);
    hall.m_directVisibilityGroups[0] = &hall;

    // The owner right beside it: spared for 150 tics, then it sets the mine off.
    ParticleTarget* owner = Make<ParticleTarget>({0, -60, 0}, 0);
    owner->m_bAlive = true;
    zadParticle* mine = layMine(owner);
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->IsMine());
    Tics(140);
    EXPECT_TRUE(armed(mine)) << "age " << mine->GetAge();
    Tics(15);
    EXPECT_FALSE(armed(mine)) << "age " << mine->GetAge();
    owner->Remove();

    // Enemies at 120 and 170 units: the nearer hears of it, and the mine goes off. One at 250
    // units is beyond the mine's sight and reach.
    struct Case {
        std::vector<float> enemyY;
        bool goesOff;
        std::vector<float> reports;
    };
    const Case cases[] = {
        {{70.0f, 20.0f}, true, {120.0f * 120.0f}},
        {{150.0f}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enemyY.size());
        links.reports.clear();
        std::vector<ParticleTestEnemy*> enemies;
        for (float y : c.enemyY) {
            enemies.push_back(Make<ParticleTestEnemy>({0, y, 0}, 0));
            enemies.back()->m_bAlive = true;
            enemies.back()->m_shield = 100.0f;
        }
        zadParticle* laid = layMine(nullptr);
        ASSERT_NE(laid, nullptr);
        Tics(1);
        EXPECT_EQ(!armed(laid), c.goesOff);
        ASSERT_EQ(links.reports.size(), c.reports.size());
        for (size_t i = 0; i < c.reports.size(); ++i) {
            EXPECT_NEAR(links.reports[i], c.reports[i], 1.0f);
        }
        laid->Remove();
        for (ParticleTestEnemy* enemy : enemies) {
            enemy->Remove();
        }
    }

    // On a client the host decides: a target beside the mine neither sets it off nor is reported.
    m_state.state = NETSTATE_JOINED;
    links.reports.clear();
    ParticleTestEnemy* close = Make<ParticleTestEnemy>({0, -80, 0}, 0);
    close->m_bAlive = true;
    close->m_shield = 100.0f;
    zadParticle* clientMine = layMine(nullptr);
    EXPECT_NE(clientMine, nullptr);
    if (clientMine != nullptr) {
        Tics(1);
        EXPECT_TRUE(armed(clientMine));
        EXPECT_TRUE(links.reports.empty());
        clientMine->Remove();
    }
    m_state.state = NETSTATE_NONE;
    close->Remove();
    zadGame::cEnemyParticleLinks = saved;
}

// The game's own mine (data/particles/proxmine.particle) shot down blows up with a blast of 300
// units: a target 200 units away is hurt, one 424 units away (a shot from beyond the blast) is
// not. The mine's impact sound plays once, where it blew up.
TEST_F(ParticleWorld, TheGamesMineShotDownHurtsOnlyWithinItsBlast)
{
    const std::filesystem::path data =
        std::filesystem::path(ZAD_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "data" / "particles";
    for (const char* name : {"proxmine", "explosion_medium", "sparks"}) {
        std::ifstream in(data / (std::string(name) + ".particle"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_FALSE(text.str().empty()) << name;
        m_pak->Add(std::string("particles/") + name + ".particle", text.str());
    }
    zadCorvathGroup& hall = Level().m_groups[0];
    hall.m_directVisibilityGroups.Init(1);
    hall.m_directVisibilityGroups[0] = &hall;
    zadSecondaryWeaponInfo mineWeapon;
    mineWeapon.weaponClass = 1;
    mineWeapon.damage = 90.0f;
    ParticleTarget* near = Make<ParticleTarget>({-150, 50, 0}, 0);
    ParticleTarget* far = Make<ParticleTarget>({150, 150, 0}, 0);
    zadParticle* mine = Spawn("particles/proxmine.particle", zadVec3(-150, -150, 0));
    ASSERT_NE(mine, nullptr);
    mine->m_startDelay = 0.0f;
    mine->m_velocity = zadVec3();
    mine->m_pSecondaryWeapon = &mineWeapon;
    mine->m_flags |= PF_SECONDARY;
    zadCorvathParticleObject* proxy = Make<zadCorvathParticleObject>({-150, -150, 0}, 0);
    proxy->m_health = 1.0f;
    proxy->SetHeldObject(mine);
    mine->m_proxy = proxy;
    m_sfx.calls.clear();
    proxy->TakeDamage(nullptr, 5.0f, {}, {}, 0.0f);
    Tics(3);
    EXPECT_TRUE(mine->IsRemoved());
    EXPECT_FALSE(near->hits.empty()) << "within the blast";
    EXPECT_TRUE(far->hits.empty()) << "beyond the blast";
    EXPECT_EQ(std::count(m_sfx.calls.begin(), m_sfx.calls.end(), "play 122 flags 0 unowned"), 1) << m_sfx.calls.size();
    // (The mine took its used-up proxy with it.)
}
