// ctest-labels: threads
// Pickups on the "flight" level: the class records, creation, the fade-in, the lifetime and the
// vanishing, the drift and its one position report, the ship's collection test, the feedback and
// the refusal, the network messages with a client mirror, the kinds' grants and refusals, the
// saved form; then the PIC reader and the regeneration points. The models' reads run on the render
// side, which two tests have do while the game thread ticks the pickups (one also saves them).
#include "support/cvarHelpers.h"
#include "support/modelHelpers.h"
#include "support/networkMessagesHelpers.h"
#include "support/puppetHelpers.h"
#include "support/recordingRHI.h"
#include "support/renderFakes.h"
#include "support/unservedRenderCommands.h"
#include "tools/modelBytes.h"

#include "audio/audio.h"
#include "core/archive.h"
#include "core/defManager.h"
#include "core/networkState.h"
#include "framework/delegate.h"
#include "game/corvathGame.h"
#include "game/corvathProfile.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/pickupDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/gameNetworkObjectPool.h"
#include "game/gameObjectHelper.h"
#include "game/networkMessagesLocal.h"
#include "game/hudWidgets/corvathBikeComp.h"
#include "game/hudWidgets/corvathHudWidgetTopMsg.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathPickup.h"
#include "game/level/corvathRegenPoint.h"
#include "game/particles/particleManager.h"
#include "math/scalarMath.h"
#include "network/network.h"
#include "network/packetBuffer.h"
#include "platform/thread.h"
#include "renderer/renderCommandList.h"
#include "rhi/rhi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace zadTest;

namespace {

// ---- fakes ---------------------------------------------------------------------------------------------------

class PickupMessages : public zadNetworkMessages {
public:
    // Records the call twice: as a short text line, which tests compare to check the order of
    // messages, and as a full Create entry, whose values the client mirror test feeds back through
    // ReceiveCreate. The text leaves out position and speed, so a test of those has to read
    // `created`.
    void SendCreatePickup(zadCorvathPickup* pickup, const zadVec3& position, int32 group, const zadVec3& direction,
                          float speed, bool bEffects, float lifeTime) override
    {
        lines.push_back("create " + std::to_string(pickup->m_pPickupInfo->type) + " id " +
                        std::to_string(pickup->m_netID));
        created.push_back(
            {pickup->m_pPickupInfo->type, pickup->m_netID, position, group, direction, speed, bEffects, lifeTime});
    }
    void SendPickupCollected(zadCorvathPickup* pickup, zadPlayer* player) override
    {
        lines.push_back("collected id " + std::to_string(pickup->m_netID) + " player " + std::to_string(player->m_nId));
    }
    void SendPickupVanish(zadCorvathPickup* pickup) override
    {
        lines.push_back("vanish id " + std::to_string(pickup->m_netID));
    }
    void SendPickupRemove(zadCorvathPickup* pickup) override
    {
        lines.push_back("remove id " + std::to_string(pickup->m_netID));
    }
    void SendUpdatePosition(int32 netId, const zadVec3& position, int32 group) override
    {
        lines.push_back("position id " + std::to_string(netId));
    }
    // The fields stand in the order of the braces in SendCreatePickup, which fills them by
    // position; type and id are both int32, so swapping them here would still compile and would
    // mix up the replayed messages.
    struct Create {
        int32 type, id;
        zadVec3 position;
        int32 group;
        zadVec3 direction;
        float speed;
        bool bEffects;
        float lifeTime;
    };
    std::vector<std::string> lines;
    std::vector<Create> created;
};

// The id pool: the last freed id, else the next never handed out, from 16.
class PickupNetwork : public zadNetwork {
public:
    // Neither `next` nor `freed` is touched, so a forced id is not reserved: NetObjAssignID can
    // later hand out the same number to another object. Tests that mix both calls have to keep the
    // numbers apart themselves.
    void NetObjAssignIDForce(zadGameObject* object, int32 id) override { object->m_netID = int16(id); }
    // The freed ids work as a stack. After 16 and 17 are handed out and released in that order,
    // the next two calls give 17 and then 16, and the third goes on with 18.
    int32 NetObjAssignID(zadGameObject* object) override
    {
        if (!freed.empty()) {
            object->m_netID = int16(freed.back());
            freed.pop_back();
        } else {
            object->m_netID = int16(next++);
        }
        return object->m_netID;
    }
    void NetObjReleaseID(zadGameObject* object) override
    {
        // An object without an id holds -1, and the release below sets that value again, so
        // releasing the same object twice puts its id in the list once. Without the test, -1
        // itself would be handed out as an id.
        if (object->m_netID >= 0) {
            freed.push_back(object->m_netID);
        }
        object->m_netID = -1;
    }
    int32 next = 16;
    std::vector<int32> freed;
};

// The state is read from the field at the moment of the call, so a test can switch between hosting
// and joined from one statement to the next and let one process act as server and client by turns.
class PickupNetState : public zadNetworkState {
public:
    int32 GetState() override { return state; }
    int32 state = NETSTATE_NONE;
};

// A type-id list of 200 effects named "fx<id>" that records the ids spawned.
class PickupParticles : public zadParticleManager {
public:
    PickupParticles()
    {
        // The names are built once here because GetEffectName returns pointers into this array;
        // they stay good as long as the fake itself, which is a member of the fixture.
        for (int32 i = 0; i < 200; ++i) {
            names[i] = zadStr("fx") + zadStr(std::to_string(i).c_str());
        }
    }
    int32 GetTypeIDCount() override { return 200; }
    const zadStr* GetEffectName(int32 typeID) override
    {
        return typeID >= 0 && typeID < 200 ? &names[typeID] : nullptr;
    }
    zadParticle* Spawn(const zadStr& effectName, zadGameObject* owner, const zadVec3& velocity, const zadVec3& position,
                       const zadQuat& orientation, int32 group, zadParticle* parent, int32 alignment, uint32 flags,
                       const uint8 colour[4], int32 netMode) override
    {
        // Skipping the two letters "fx" leaves the number, so "fx104" is recorded as 104. The null
        // result means that the caller gets no particle to hold on to, and tests judge effects by
        // the recorded ids alone.
        spawned.push_back(std::atoi(effectName.c_str() + 2));
        return nullptr;
    }
    zadStr names[200];
    std::vector<int32> spawned;
};

// Both calls report success and differ in the suffix: a line asked for with a pilot's reply is
// recorded with " cue" behind it. A test that expects plain "PV" therefore also proves that the
// version without a reply was called.
class PickupBikeComp : public zadCorvathBikeComp {
public:
    bool Speak(int32 localnum, const char* code) override
    {
        said.push_back(code);
        return true;
    }
    bool SpeakWithPilotReply(int32 localnum, const char* code, int32 cue) override
    {
        said.push_back(std::string(code) + " cue");
        return true;
    }
    float GetVolume() override { return 1.0f; }
    std::vector<std::string> said;
};

// SetUp gives this object to the game instance and keeps a raw pointer for reading `calls`. That
// pointer is of use until TearDown puts the earlier mode back.
class PickupMode : public zadGameMode {
public:
    // Player 1's ship stands at start 2.
    int32 PlayerStartIndex(int32 playerId) override { return playerId == 1 ? 2 : -1; }
    void AddGoldBar() override { calls.push_back("gold"); }
    void AddExtraLife(bool withSound) override { calls.push_back("life"); }
    void AddCrystal() override { calls.push_back("crystal"); }
    std::vector<std::string> calls;
};

// One point index can be marked as already collected, whatever the level; the starting value -1
// matches no place in a point list. The two collect calls write different words, "point" or
// "enemy", so a test sees by which way a crystal was recorded as well as its level and number.
class PickupProfile : public zadCorvathProfile {
public:
    bool IsCrystalCollectedFromPickup(int32 level, int32 index) override { return index == collectedIndex; }
    bool CollectCrystalFromPickup(int32 level, int32 index) override
    {
        calls.push_back("point " + std::to_string(level) + " " + std::to_string(index));
        return true;
    }
    bool CollectCrystalFromNME(int32 level, int32 enemyId) override
    {
        calls.push_back("enemy " + std::to_string(level) + " " + std::to_string(enemyId));
        return true;
    }
    int32 collectedIndex = -1;
    std::vector<std::string> calls;
};

class PickupTopMsg : public zadCorvathHudTopMsg {
public:
    PickupTopMsg() : zadCorvathHudTopMsg(nullptr) {}
    void AddMessage(const char* text, const uint8 rgba[4], int32 tics) override
    {
        // The suffix is added when red is 0 and green is 255; blue and alpha are not looked at. A
        // refusal drawn in another colour comes out as the bare text, which is how the own-flag
        // case tells the two apart.
        lines.push_back(std::string(text) + (rgba[1] == 255 && rgba[0] == 0 ? " green" : ""));
    }
    std::vector<std::string> lines;
};

// ---- definitions ---------------------------------------------------------------------------------------------

enum PickupTestType {
    // The numbers have to agree with the Pickup blocks in ReadPickupTestDefinitions, where they
    // are written out as digits. An enumerator added in the middle would shift the ones after it:
    // kDrop is 57 because it is the seventeenth after kPlain, and the crystal's spawnIfHave names
    // that 57.
    kPlain = 40,
    kShield,
    kNitro,
    kPod,
    kStealth,
    kInvul,
    kGold,
    kLife,
    kCrystal,
    kAutomap,
    kRedFlag,
    kBounty,
    kChaseFlag,
    kMissingModel,
    kVoiced,
    kLit,
    kGoldenPod,
    kDrop, // spawnIfHave of the crystal
    kBoxModel = 60,
    kBrokenModel,
    kSpotFxModel,
};

// SetUp calls this before each test, but the initializer of the static runs once per process,
// since the definitions live in singletons that outlast a fixture. Tests therefore share these
// records, and one that needs a damaged record has to work on a copy.
void ReadPickupTestDefinitions()
{
    static const bool read = [] {
        // Types 58 and 59 have no enumerator and are used as plain numbers. 58 has a definition
        // whose class cannot be found, which differs from a type with no definition such as 999;
        // 59 depends on the cvar pickupTestSwitch.
        const char* text = "Pickup 40 { class zadCorvathPickup model none message \"$P_PLAIN\" }\n"
                           "Pickup 41 { class zadCorvathShieldPickup model none message \"$P_SHIELD\" "
                           "rejectMessage \"full\" rejectSfx 7 giveAmount 32 }\n"
                           "Pickup 42 { class zadCorvathNitroPickup model none message \"$P_NITRO\" }\n"
                           "Pickup 43 { class zadCorvathPowerPod model none message \"pod $level$\" "
                           "messageFull \"$FULL\" }\n"
                           "Pickup 44 { class zadCorvathStealthPickup model none message \"$P_STEALTH\" }\n"
                           "Pickup 45 { class zadCorvathInvulnerabilityPickup model none message \"$P_INVUL\" }\n"
                           "Pickup 46 { class zadCorvathGoldBarPickup model none message \"$P_GOLD\" }\n"
                           "Pickup 47 { class zadCorvathExtraLifePickup model none message \"$P_LIFE\" }\n"
                           "Pickup 48 { class zadCorvathCrystalPickup model none message \"$P_CRYSTAL\" "
                           "spawnIfHave 57 }\n"
                           "Pickup 49 { class zadCorvathAutomapPickup model none message \"$P_MAP\" }\n"
                           "Pickup 50 { class zadCorvathFlagRedPickup model none message \"$P_RED\" bFilterFlag 1 }\n"
                           "Pickup 51 { class zadCorvathBountyPickup model none message \"$P_BOUNTY\" "
                           "bFilterBounty 1 }\n"
                           "Pickup 52 { class zadCorvathFlagPickup model none message \"$P_FLAG\" bFilterFlag 1 }\n"
                           "Pickup 53 { class zadCorvathPickup model \"models/missing.mx\" message \"$P_MISSING\" }\n"
                           "Pickup 54 { class zadCorvathPickup model none message \"$P_VOICED\" "
                           "messageCompPrefix PV }\n"
                           "Pickup 55 { class zadCorvathPickup model none message \"$P_LIT\" bSpawnLight 1 "
                           "lightRadius 50 lightColor \"1 2 3\" }\n"
                           "Pickup 56 { class zadCorvathGoldenPowerPodPickup model none message \"$P_GPOD\" }\n"
                           "Pickup 57 { class zadCorvathGoldBarPickup model none message \"$P_INSTEAD\" }\n"
                           "Pickup 58 { class zadCorvathNoSuchClass model none }\n"
                           "Pickup 59 { class zadCorvathPickup model none svCvar pickupTestSwitch }\n"
                           "Pickup 60 { class zadCorvathPickup model \"models/box.mx\" message \"$P_BOX\" }\n"
                           "Pickup 61 { class zadCorvathPickup model \"models/broken.mx\" message \"$P_BROKEN\" }\n"
                           "Pickup 62 { class zadCorvathPickup model \"models/spotfx.mx\" message \"$P_SPOTFX\" }\n";
        zadPickupInfoDefinition& pickups = zadPickupInfoDefinition::Instance();
        Defs_ReadBlocksFromText(pickups.GetBlocks(), "Pickup", "defs/pickups.txt", text);
        pickups.ApplyBlocks();
        // The level number 3 is what the profile calls show later: "enemy 3 7" and "point 3 0"
        // both start with the number found for the map name "flight".
        zadMapInfoDefinition& maps = zadMapInfoDefinition::Instance();
        Defs_ReadBlocksFromText(maps.GetSPLevelBlocks(), "SP_Level", "defs/levels.txt",
                                "SP_Level 3 { filename flight }\n");
        maps.ApplyBlocks();
        return true;
    }();
    (void)read;
}

// The flight level, each room also seeing itself (as the visibility compiler's lists do), with
// these points.
LevelFixture FlightLevelWithPIC(const std::vector<PICRecord>& records)
{
    LevelFixture f = FlightLevel();
    f.mxv.groups[0].visible = {0, 1};
    f.mxv.groups[1].visible = {1, 0};
    // An empty list adds no "pic" entry at all, not an entry with zero records. The test of
    // malformed files relies on this, as it puts its own bytes under the same extension.
    if (!records.empty()) {
        f.extraFiles.push_back({"pic", WritePIC(records)});
    }
    return f;
}

// Off by default, so a point of type 59 is filtered out of multiplayer levels until a test turns
// the cvar on with ScopedCvar.
ZAD_CVAR_DEFINE(pickupTestSwitch, "pickupTestSwitch", "0", "A switch of the pickup tests", CVF_BOOL);

// The fixture swaps the game's global services for recording fakes and loads a level without
// points, so the pickups in a test are those it makes itself. The fakes are members, and the
// global pointers to them have to be put back before the fixture dies.
class PickupTest : public PuppetTest {
protected:
    // The base comes first, as it sets up the environment used here, and the map is loaded last,
    // when the fakes are in place, so that whatever a level load sends or plays reaches them and
    // not the earlier services.
    void SetUp() override
    {
        PuppetTest::SetUp();
        ReadPickupTestDefinitions();
        m_pOld.messages = zadGame::cNetworkMessages;
        zadGame::cNetworkMessages = &m_messages;
        m_pOld.network = zad::cNetwork;
        zad::cNetwork = &m_network;
        m_pOld.state = zad::cNetworkState;
        zad::cNetworkState = &m_net;
        m_pOld.particles = zadGame::cParticles;
        zadGame::cParticles = &m_particles;
        m_pOld.bikeComp = zadGame::cBikeComp;
        zadGame::cBikeComp = &m_bikeComp;
        m_pOld.profile = zadGame::cProfile;
        zadGame::cProfile = &m_profile;
        m_pOld.audio = zad::cAudio;
        m_audio.m_bInitialized = true;
        zad::cAudio = &m_audio;
        zadGameInstance& game = GameInstance();
        // Release takes the old mode out of its owner without deleting it, so that TearDown can
        // hand the same object back. Reset alone would destroy it here and leave nothing to
        // restore.
        m_pOld.mode = game.m_pGameMode.Release();
        m_pMode = new PickupMode();
        game.m_pGameMode.Reset(m_pMode);
        // The counts are indexed by pickup type, as in m_pickupCounts[kPlain], which is entry 40.
        // The highest type defined above is 62, so 64 zeros cover them; a definition numbered 64
        // or more would need a longer array.
        for (int32 id = 0; id < MAX_PLAYERS; ++id) {
            Player(id).m_pickupCounts.Clear();
            for (int32 t = 0; t < 64; ++t) {
                Player(id).m_pickupCounts.Push(0);
            }
        }
        Install(FlightLevelWithPIC({}));
        // A failed assertion in SetUp makes gtest skip the test body but still run TearDown, so
        // the globals are restored even if the map does not load.
        ASSERT_TRUE(LoadMap("levels/flight/flight"));
    }
    // The pointers go back in the reverse order of SetUp, and the base is torn down last, when the
    // globals no longer point at members of this fixture.
    void TearDown() override
    {
        GameInstance().m_pGameMode.Reset(m_pOld.mode);
        zad::cAudio = m_pOld.audio;
        zadGame::cProfile = m_pOld.profile;
        zadGame::cBikeComp = m_pOld.bikeComp;
        zadGame::cParticles = m_pOld.particles;
        zad::cNetworkState = m_pOld.state;
        zad::cNetwork = m_pOld.network;
        zadGame::cNetworkMessages = m_pOld.messages;
        PuppetTest::TearDown();
    }

    static zadPickupInfo* Info(int32 type) { return zadPickupInfoDefinition::FindByType(uint32(type)); }

    // The class comes from the definition's own class name, so a type alone decides which kind is
    // made. The group is fixed at 0; a pickup in the east room needs a direct CreatePickup call
    // with group 1. The default lifetime of -1 means no limit.
    zadCorvathPickup* Create(int32 type, const zadVec3& at, bool effects = false, float lifeTime = -1.0f,
                             const zadVec3& direction = zadVec3(0.0f, 0.0f, 0.0f), float speed = 0.0f)
    {
        zadPickupInfo* info = Info(type);
        return zadCorvathPickup::CreatePickup(zadRuntimeClass::Find(info->className.c_str()), info, at, 0, direction,
                                              speed, effects, lifeTime, nullptr);
    }

    // A live, collectable ship of player id with a top-message widget.
    zadPuppet* Ship(int32 id)
    {
        zadPuppet* ship = SpawnShip(id);
        // The spawn hold and the pickup delay belong to a ship that has just spawned. A delay
        // above zero blocks collection, as a later test shows, so it has to be gone before the
        // first sweep.
        ship->m_dwPuppetFlags &= ~uint32(PSF_SPAWNHOLD);
        ship->m_fPickupDelay = 0.0f;
        // A ship's spawn sets up the HUDs again: every test widget goes back on.
        m_topMsg[id] = new PickupTopMsg();
        // The shared pointer keeps the widget alive while the raw pointer beside it gives access
        // to `lines`. Calling Ship again for the same id makes a fresh widget, so Messages starts
        // empty; the item text test depends on that in its second pass.
        m_topMsgHold[id] = zadSharedPtr<zadHudWidget>(m_topMsg[id]);
        for (int32 i = 0; i < MAX_PLAYERS; ++i) {
            if (m_topMsg[i] != nullptr) {
                Player(i).m_hudTopMsg = m_topMsgHold[i];
            }
        }
        return ship;
    }

    // The ship moves from its origin by move and tests the pickups.
    static void Sweep(zadPuppet* ship, const zadVec3& move)
    {
        // The helper writes the move and leaves the origin alone, so repeated sweeps test the same
        // segment until the test places the ship elsewhere. Nothing else of the ship's own tic
        // runs here.
        ship->m_move = move;
        ship->CollectPickups();
    }

    // Stops early when the pickup is removed. Remove only marks the object, and it is deleted
    // later by the object list, so reading IsRemoved after the loop is still allowed as long as
    // the list has not been ticked.
    static void Tics(zadCorvathPickup* pickup, int32 n)
    {
        for (int32 i = 0; i < n && !pickup->IsRemoved(); ++i) {
            pickup->Tick();
        }
    }

    // Needs an earlier Ship(id): until then the widget pointer is null and this would dereference
    // it.
    std::vector<std::string>& Messages(int32 id) { return m_topMsg[id]->lines; }

    zadAudio m_audio;
    PickupMessages m_messages;
    PickupNetwork m_network;
    PickupNetState m_net;
    PickupParticles m_particles;
    PickupBikeComp m_bikeComp;
    PickupProfile m_profile;
    PickupMode* m_pMode = nullptr;
    PickupTopMsg* m_topMsg[MAX_PLAYERS] = {};
    zadSharedPtr<zadHudWidget> m_topMsgHold[MAX_PLAYERS];

private:
    // Holds one earlier pointer for each global that SetUp replaces. Another fake needs a field
    // here, a swap in SetUp and the matching line in TearDown, or the global would point into a
    // dead fixture after the test.
    struct {
        zadNetworkMessages* messages;
        zadNetwork* network;
        zadNetworkState* state;
        zadParticleManager* particles;
        zadCorvathBikeComp* bikeComp;
        zadCorvathProfile* profile;
        zadAudio* audio;
        zadGameMode* mode;
    } m_pOld = {};
};

// A reader over what archive holds, from its first block.
zadArchive ReaderOf(const zadArchive& archive)
{
    // The reader is built from the address and length of the written data, not from the archive
    // object, so the tests keep the writer in scope while they read. The cast is there because the
    // constructor takes a pointer that is not const, though the tests only load from it.
    const void* base = nullptr;
    int32 total = 0;
    archive.GetData(&base, &total);
    return zadArchive(const_cast<void*>(base), total);
}

// Lies halfway along kThrough, so a sweep from the origin goes through its centre: the distance is
// 0 and wall and sphere are out of the question unless the test places something else.
const zadVec3 kPickupAt(400.0f, 0.0f, 0.0f);
const zadVec3 kThrough(800.0f, 0.0f, 0.0f); // from the start at the origin through kPickupAt

// ---- records and creation ------------------------------------------------------------------------------------

TEST_F(PickupTest, TheTwentyThreeRecordsAreRegisteredInOrderAndTheAbstractOnesMakeNothing)
{
    const char* const names[] = {"zadCorvathPickup",
                                 "zadCorvathPrimaryWeaponPickup",
                                 "zadCorvathSecondaryWeaponPickup",
                                 "zadCorvathPowerPod",
                                 "zadCorvathOrbitPulsarPickup",
                                 "zadCorvathAmmoPickup",
                                 "zadCorvathNitroPickup",
                                 "zadCorvathGoldBarPickup",
                                 "zadCorvathShieldPickup",
                                 "zadCorvathExtraLifePickup",
                                 "zadCorvathGoldenPowerPodPickup",
                                 "zadCorvathStealthPickup",
                                 "zadCorvathInvulnerabilityPickup",
                                 "zadCorvathCrystalPickup",
                                 "zadCorvathAutomapPickup",
                                 "zadCorvathFlagPickupBase",
                                 "zadCorvathFlagPickup",
                                 "zadCorvathBountyPickup",
                                 "zadCorvathFlagTeamPickup",
                                 "zadCorvathFlagRedPickup",
                                 "zadCorvathFlagGreenPickup",
                                 "zadCorvathFlagBluePickup",
                                 "zadCorvathFlagYellowPickup"};
    // Starting at -1 lets the first class have id 0. From then on each id has to be greater than
    // the one before, so the order of this list is itself under test, and a newly registered class
    // has to be entered at its right place.
    int32 previous = -1;
    for (const char* name : names) {
        const zadRuntimeClass* cls = zadRuntimeClass::Find(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_GT(cls->GetTypeId(), previous) << name;
        previous = cls->GetTypeId();
        EXPECT_TRUE(cls->IsA(&zadCorvathPickup::StaticClass())) << name;
        // For these two names Create has to return null, and for the rest an object; comparing the
        // null test with the flag checks both directions in one line.
        const bool abstract =
            std::string(name) == "zadCorvathFlagPickupBase" || std::string(name) == "zadCorvathFlagTeamPickup";
        zadObject* object = cls->Create();
        EXPECT_EQ(object == nullptr, abstract) << name;
        if (object != nullptr) {
            static_cast<zadCorvathPickup*>(object)->Remove();
        }
    }
    // The team bits are 0x100000 shifted left by the team number, so team 3 gives 0x800000. The
    // two rows with team -1 are flags without a team.
    const struct {
        const char* name;
        uint32 bit;
        int32 team;
    } flags[] = {{"zadCorvathFlagPickup", 0x80000, -1},     {"zadCorvathBountyPickup", 0x40000, -1},
                 {"zadCorvathFlagRedPickup", 0x100000, 0},  {"zadCorvathFlagGreenPickup", 0x200000, 1},
                 {"zadCorvathFlagBluePickup", 0x400000, 2}, {"zadCorvathFlagYellowPickup", 0x800000, 3}};
    for (const auto& f : flags) {
        auto* flag = static_cast<zadCorvathFlagPickupBase*>(zadRuntimeClass::Find(f.name)->Create());
        EXPECT_EQ(flag->m_dwFlagBit, f.bit) << f.name;
        // The cast to the team class is valid for the four coloured flags alone, which is why the
        // -1 of the other rows is tested first.
        if (f.team >= 0) {
            EXPECT_EQ(static_cast<zadCorvathFlagTeamPickup*>(flag)->m_nFlagTeam, f.team) << f.name;
        }
        flag->Remove();
    }
}

TEST_F(PickupTest, CreationSetsTheFlagsTheIdAndReportsToTheClients)
{
    zadCorvathPickup* pickup = Create(kPlain, kPickupAt, false, 600.0f, zadVec3(0.0f, 1.0f, 0.0f), 4.0f);
    ASSERT_NE(pickup, nullptr);
    EXPECT_EQ(pickup->m_pickupState, zadCorvathPickup::kStatePresent);
    // Both bits of the mask have to be set; comparing with the mask itself, not with zero, keeps
    // the check from passing when just one of them is there.
    EXPECT_EQ(pickup->m_objectFlags & 0x22000, 0x22000);
    EXPECT_EQ(pickup->m_fLifeTime, 600.0f);
    // The velocity is the direction times the speed: (0, 1, 0) times 4 gives 4 along y.
    EXPECT_EQ(pickup->m_velocity.y, 4.0f);
    // The fake pool starts at 16 and the fixture's level has made no pickup, so the first one
    // created in a test gets 16. Later tests use the same fact when they look for "id 16".
    EXPECT_EQ(pickup->m_netID, 16);
    EXPECT_FALSE(pickup->IsHidden());
    EXPECT_TRUE(pickup->IsTakable());
    EXPECT_EQ(m_messages.lines, std::vector<std::string>({"create 40 id 16"}));
    // The orientation is a unit quaternion.
    const zadQuat& q = pickup->m_orientation;
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-4f);
}

// The spin: each tic a degree about each of the pickup's own axes, levelled toward its group's up
// like any object that Rotate turns; the pose (quaternion, matrix, angles) equals an object's that
// starts from the same orientation and is turned by Rotate every tic, bit for bit.
TEST_F(PickupTest, ItSpinsADegreeAboutEachAxisEveryTicAsRotateTurns)
{
    zadCorvathPickup* pickup = Create(kPlain, kPickupAt);
    ASSERT_NE(pickup, nullptr);
    zadObject* made = zadCorvathObject::StaticClass().Create();
    ASSERT_NE(made, nullptr);
    zadCorvathObject* reference = static_cast<zadCorvathObject*>(made);
    // Levelling turns the object toward its group's up, so the reference needs the same group and
    // level factor as well as the same start orientation; with one of them different the poses
    // would drift apart.
    reference->m_group = pickup->m_group;
    reference->m_orientation = pickup->m_orientation;
    reference->m_autoLevelFactor = pickup->m_autoLevelFactor;
    // Comparing the bytes is stricter than ==, which takes 0 and -0 as equal. The claim under test
    // is that both go through the same arithmetic, so a difference in the last bit counts as a
    // failure.
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; };
    for (int32 tic = 0; tic < 120; ++tic) {
        pickup->Tick();
        // 0.017453292 is pi / 180, one degree in radians. After the 120 tics each axis has had 120
        // such steps, enough for a small rounding difference between the two paths to show.
        reference->Rotate(0.017453292f, 0.017453292f, 0.017453292f);
        const zadQuat& p = pickup->m_orientation;
        const zadQuat& r = reference->m_orientation;
        ASSERT_TRUE(same(p.x, r.x) && same(p.y, r.y) && same(p.z, r.z) && same(p.w, r.w)) << "tic " << tic;
        ASSERT_EQ(std::memcmp(&pickup->m_rotation, &reference->m_rotation, sizeof(zadMatrix)), 0) << "tic " << tic;
        ASSERT_TRUE(same(pickup->m_yaw, reference->m_yaw) && same(pickup->m_pitch, reference->m_pitch))
            << "tic " << tic;
    }
    reference->Remove();
}

TEST_F(PickupTest, BadInputMakesNoPickup)
{
    zadPickupInfo* info = Info(kPlain);
    // A group the level does not have (a file's or a message's number).
    EXPECT_EQ(zadCorvathPickup::CreatePickup(&zadCorvathPickup::StaticClass(), info, kPickupAt, 7, zadVec3(), 0.0f,
                                             false, -1.0f, nullptr),
              nullptr);
    // The refusal has to be reported with the number of the group, since the number may come from
    // a file or a message and is the one clue to where the bad record lies.
    EXPECT_NE(m_app.log.find("group 7"), std::string::npos);
    // An abstract class, and a class that is no pickup.
    EXPECT_EQ(zadCorvathPickup::CreatePickup(&zadCorvathFlagPickupBase::StaticClass(), info, kPickupAt, 0, zadVec3(),
                                             0.0f, false, -1.0f, nullptr),
              nullptr);
    EXPECT_EQ(zadCorvathPickup::CreatePickup(&zadCorvathObject::StaticClass(), info, kPickupAt, 0, zadVec3(), 0.0f,
                                             false, -1.0f, nullptr),
              nullptr);
    // A client's create message of a type without definition or without class.
    m_net.state = NETSTATE_JOINED;
    // 999 has no definition, so there is no class name to look up; 58 on the next line gets as far
    // as the class lookup and fails there. Both have to end in null and not in a half-made pickup.
    EXPECT_EQ(zadCorvathPickup::ReceiveCreate(999, 20, kPickupAt, 0, zadVec3(), 0.0f, false, -1.0f), nullptr);
    EXPECT_EQ(zadCorvathPickup::ReceiveCreate(58, 20, kPickupAt, 0, zadVec3(), 0.0f, false, -1.0f), nullptr);
    // Checked once for the whole test: a creation that is refused has to stop before it reports to
    // the clients, or they would build a pickup that the server does not have.
    EXPECT_TRUE(m_messages.lines.empty());
}

TEST_F(PickupTest, AModelThatFailsRemovesThePickupWithAWarningAndNoMxPathIsNoModel)
{
    zadCorvathPickup* missing = Create(kMissingModel, kPickupAt);
    zadCorvathPickup* plain = Create(kPlain, kPickupAt);
    ASSERT_NE(missing, nullptr);
    // The model handle is already set although nothing can be read from that path, while "none" in
    // the definition leaves the handle empty. The tic tells the two apart by this: an empty handle
    // is a pickup without a model and no error.
    EXPECT_TRUE(missing->m_model);
    EXPECT_FALSE(plain->m_model);
    Tics(missing, 2);
    Tics(plain, 2);
    // The removal is judged only if the read is over by now, that is, if the model is gone or
    // initialized. A pickup whose model has not been read yet stays in the level, which the next
    // test covers with a controlled render side.
    if (missing->m_model.Get() == nullptr || missing->m_model->m_bInitialized) {
        EXPECT_TRUE(missing->IsRemoved());
        EXPECT_NE(m_app.log.find("Pickup has no valid model for models/missing.mx"), std::string::npos);
    }
    EXPECT_FALSE(plain->IsRemoved());
}

// Records warnings and printed lines from the game thread and the main thread at once.
class LockedLogApp : public LevelWarningApp {
public:
    // The lock covers the whole formatting and appending, so lines from two threads do not mix.
    // Warning and VWarning take the same mutex and call LogText directly; if one called the other
    // while holding it, the thread would lock itself out, as std::mutex is not recursive.
    void Print(const char* fmt, ...) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        va_list args;
        va_start(args, fmt);
        LogText(fmt, args, "");
        va_end(args);
    }
    void Warning(const char* fmt, ...) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        va_list args;
        va_start(args, fmt);
        LogText(fmt, args, m_warningPrefix);
        va_end(args);
    }
    void VWarning(const char* fmt, va_list args) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        LogText(fmt, args, m_warningPrefix);
    }

private:
    // Guards the writing side. The tests read `log` directly, without this lock, and therefore do
    // so after the game thread has been joined.
    std::mutex m_mutex;
};

// Pickups made on the game thread while the render side serves no flush: the creation's wait for
// the model's read gives up, so at their first tics no read has run yet and none is removed or
// reported. The render side then reads the models while the game thread goes on ticking them, as
// in a frame: the pickup whose model loaded stays, and those whose models were refused go, each
// with its warning.
TEST_F(PickupTest, APickupWhoseModelIsNotReadYetWaitsForTheRead)
{
    m_pak->Add("models/box.mx", BoxModelBytes(10, 10));
    // The bytes begin like a model file and then stop making sense, so this read gets further than
    // that of the absent file. Both have to end the same way, with one warning and the pickup
    // gone.
    m_pak->Add("models/broken.mx", "TYMO but not a model");
    LockedLogApp app;
    zadPlatform::cApp = &app;

    zadTest::UnservedRenderCommands render;
    zadRenderCommandList& commands = render.Commands();
    const auto gameThread = [&](std::function<void()> work) { return render.GameThread(std::move(work)); };
    zadCorvathPickup* pickups[3] = {};
    const int32 types[3] = {kBoxModel, kMissingModel, kBrokenModel};
    // The work runs on a thread marked as the game thread and is joined at once, so what follows
    // sees finished state. Up to here the render side has run nothing, which is the situation
    // under test.
    gameThread([&] {
        for (int32 i = 0; i < 3; ++i) {
            pickups[i] = Create(types[i], kPickupAt + zadVec3(0.0f, float(i) * 100.0f, 0.0f));
        }
        // Three tics with no read done: a tic that took "not read yet" for "failed" would remove
        // all three pickups here.
        for (int32 tic = 0; tic < 3; ++tic) {
            for (zadCorvathPickup* pickup : pickups) {
                if (pickup != nullptr) {
                    pickup->Tick();
                }
            }
        }
    }).join();
    for (int32 i = 0; i < 3; ++i) {
        ASSERT_NE(pickups[i], nullptr) << types[i];
        EXPECT_FALSE(pickups[i]->IsRemoved()) << types[i];
        EXPECT_FALSE(pickups[i]->m_model->HasFinishedRead()) << types[i];
    }
    EXPECT_EQ(app.log.find("no valid model"), std::string::npos) << app.log;

    // The frame boundary, then the render side runs the reads of the block the game thread
    // filled while the game thread ticks on.
    commands.SwapFrameData();
    std::atomic<bool> framed{false};
    std::thread game = gameThread([&] {
        bool last = false;
        while (!last) {
            // The flag is read before the pickups are ticked, so one whole pass still follows
            // after it is seen as true. Testing it at the end of the pass instead could end the
            // loop when the last tics ran before the reads were done, and the refused pickups
            // would still be there.
            last = framed.load();
            for (zadCorvathPickup* pickup : pickups) {
                if (!pickup->IsRemoved()) {
                    pickup->Tick();
                }
            }
        }
    });
    commands.RunOtherThreadWork();
    // There are two blocks, numbered 0 and 1, so 1 minus the current one is the block filled
    // before the swap: with current at 1, block 0 is executed.
    commands.ExecuteCommands(1 - commands.m_current.load());
    framed = true;
    game.join();

    EXPECT_FALSE(pickups[0]->IsRemoved());
    EXPECT_TRUE(pickups[1]->IsRemoved());
    EXPECT_TRUE(pickups[2]->IsRemoved());
    // Each warning is searched for a second time from one place past the first hit, so a pickup
    // that reported again on a later tic would fail the test.
    for (const char* warning : {"warning: zadCorvathPickup::Spawn: Pickup has no valid model for models/missing.mx\n",
                                "warning: zadCorvathPickup::Spawn: Pickup has no valid model for models/broken.mx\n"}) {
        const size_t at = app.log.find(warning);
        EXPECT_NE(at, std::string::npos) << warning << app.log;
        EXPECT_EQ(app.log.find(warning, at + 1), std::string::npos) << warning << app.log; // once
    }
    // The local app dies with this scope, so the fixture's own goes back into the global before
    // the teardown can print through it.
    zadPlatform::cApp = &m_app;
}

// The box with two spot effects of a type without a definition (their states are built, their
// tics pass them over).
std::string PickupSpotFxBoxBytes()
{
    const std::string box = BoxModelBytes(10, 10);
    zadModelBytes b;
    // The condition i + 2 < size leaves out the last two bytes, the count that closes the plain
    // box. The bytes written below take its place, with a 2 directly ahead of the two effect
    // records.
    for (size_t i = 0; i + 2 < box.size(); ++i) { // all but the last count: no fire points, no spot effects
        b.Bytes().Push(uint8(box[i]));
    }
    const float p[3] = {0, 0, 0}, d[3] = {0, 1, 0}, u[3] = {0, 0, 1};
    const uint8 bgra[4] = {1, 2, 3, 255};
    b.U16(1);
    b.S16(0);
    b.U16(2);
    b.MXSpotFx(99, p, d, u, 0.0f, 1.0f, 0.5f, 0, 0, bgra, "", 1.0f, 1.0f);
    b.MXSpotFx(99, p, d, u, 0.5f, 1.0f, 0.0f, 0, 0, bgra, "", 1.0f, 1.0f);
    // Built with an explicit length because the model data contains zero bytes, where a plain C
    // string would end.
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

// The fixture's recording device, slow to make a vertex buffer: a model's read goes on a while
// after it has written the spot effects.
class PickupSlowState : public zadTest::RecordingState {
public:
    // The base gets the log of the fixture's device, so calls that this class does not override
    // are recorded in the same place as before.
    explicit PickupSlowState(zadTest::RecordingRHI& rhi) : zadTest::RecordingState(rhi.log), m_rhi(rhi) {}
    zadRHIBuffer* CreateVertexBuffer(const void* data, int32 count, int32 stride, int32 usage) override
    {
        // The 30 milliseconds hold the read open at a point where the spot effects are already
        // written and the read is not yet finished, so that several game tics and saves fall into
        // that gap. The buffer itself is then made by the fixture's device.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return m_rhi.state.CreateVertexBuffer(data, count, stride, usage);
    }

private:
    zadTest::RecordingRHI& m_rhi;
};

// A pickup whose model, with spot effects, is read slowly on the render side while the game
// thread ticks the pickup and saves it every tic: the tics and the saves see the spot effects and
// their states only between the read and the render command that builds the states, never while
// either writes them. Once the frame has run, the pickup's save has both effects and both states.
TEST_F(PickupTest, APickupTicksAndSavesTheSpotEffectsOfAModelReadMeanwhile)
{
    m_pak->Add("models/spotfx.mx", PickupSpotFxBoxBytes());
    LockedLogApp app;
    zadPlatform::cApp = &app;
    PickupSlowState slowState(Rhi());
    zadRHIState* const savedState = zadRHI::cState;
    zadRHI::cState = &slowState;

    zadCorvathPickup* pickup = nullptr;
    // A plain integer is enough: the game thread alone raises it, and the test looks at it after
    // the join.
    int32 saves = 0;
    bool readFirst = false;
    {
        // The inner scope ends the render helper before the device and the app are put back below,
        // so nothing it still has to do meets a changed global.
        zadTest::UnservedRenderCommands render;
        zadRenderCommandList& commands = render.Commands();
        render.GameThread([&] { pickup = Create(kSpotFxModel, kPickupAt); }).join();
        // Remembered here and checked later, so that a failed expectation cannot leave the scope
        // while the globals still point at local objects. True would mean that the model had been
        // read before the race began, and the test would prove nothing.
        readFirst = pickup != nullptr && pickup->m_model->HasFinishedRead();

        commands.SwapFrameData();
        std::atomic<bool> framed{false};
        std::thread game = render.GameThread([&] {
            bool last = false;
            // The null check lets the loop end at once if the creation failed, so the assertion
            // after the join can report it. As in the test above, the flag is read first, which
            // gives one more tic and save after the frame has run.
            while (!last && pickup != nullptr) {
                last = framed.load();
                pickup->Tick();
                zadArchive archive;
                archive.Create();
                pickup->Save(archive);
                ++saves;
            }
        });
        commands.RunOtherThreadWork();
        commands.ExecuteCommands(1 - commands.m_current.load());
        framed = true;
        game.join();
    }
    zadRHI::cState = savedState;
    zadPlatform::cApp = &m_app;

    ASSERT_NE(pickup, nullptr);
    EXPECT_FALSE(readFirst); // the creation's wait gave up
    EXPECT_GT(saves, 0);
    ASSERT_FALSE(pickup->IsRemoved()) << app.log;
    ASSERT_TRUE(pickup->m_model->IsReady());
    EXPECT_EQ(pickup->m_model->m_spotFxStates.Length(), 2u);
    zadArchive archive;
    archive.Create();
    pickup->Save(archive);
    auto* restored = new zadCorvathPickup();
    zadArchive in = ReaderOf(archive);
    // The flag marks the object as coming from a saved game before Load runs, as in the other
    // tests of a good saved form; Load and the later set-up can then tell a restored actor from a
    // new one.
    restored->m_actorFlags |= zadActor::kFlagRestored;
    restored->Load(in);
    ASSERT_FALSE(in.HasFailed());
    ASSERT_TRUE(restored->m_model);
    EXPECT_EQ(restored->m_model->m_spotFx.Length(), 2u);
    ASSERT_EQ(restored->m_model->m_spotFxStates.Length(), 2u);
    // The saved form carries the state and the timer of each effect, so the restored model goes on
    // where the other stood instead of starting its effects again.
    for (uint32 i = 0; i < 2; ++i) {
        EXPECT_EQ(restored->m_model->m_spotFxStates[i].m_iState, pickup->m_model->m_spotFxStates[i].m_iState) << i;
        EXPECT_EQ(restored->m_model->m_spotFxStates[i].m_fTimer, pickup->m_model->m_spotFxStates[i].m_fTimer) << i;
    }
    restored->Remove();
}

// ---- life --------------------------------------------------------------------------------------------------------

TEST_F(PickupTest, WithEffectsItIsHiddenAndUntakableFor32TicsThenPresent)
{
    zadPuppet* ship = Ship(0);
    zadCorvathPickup* pickup = Create(kPlain, kPickupAt, true);
    // Creation with effects plays sound 60 and spawns effect 104 before the first tic. Looking at
    // the front of the list also shows that no other sound came first.
    EXPECT_EQ(m_sfx.calls.front(), "play 60 flags 0 owned");
    EXPECT_EQ(m_particles.spawned, std::vector<int32>({104}));
    // The sweep comes before the tic, so in pass 32 the pickup is still hidden and refused to the
    // ship; the Tick at the end of that pass is the one that completes the fade-in. Swapping the
    // two would move the limit to 31.
    for (int32 tic = 1; tic <= 32; ++tic) {
        EXPECT_TRUE(pickup->IsHidden()) << tic;
        Sweep(ship, kThrough);
        EXPECT_FALSE(pickup->m_bCollected) << tic;
        pickup->Tick();
    }
    EXPECT_FALSE(pickup->IsHidden());
    EXPECT_EQ(pickup->m_pickupState, zadCorvathPickup::kStatePresent);
    Sweep(ship, kThrough);
    EXPECT_TRUE(pickup->m_bCollected);
}

TEST_F(PickupTest, ALifetimeVanishesThePickupAndDespawnsIt286TicsLater)
{
    zadCorvathPickup* limited = Create(kPlain, kPickupAt, true, 600.0f);
    zadCorvathPickup* minusOne = Create(kPlain, kPickupAt, false, -1.0f);
    zadCorvathPickup* zero = Create(kPlain, kPickupAt, false, 0.0f);
    // Both records are emptied because the creation with effects has already used effect 104, the
    // same one that the vanishing uses; without this the check below could pass on the wrong
    // event.
    m_particles.spawned.clear();
    m_sfx.calls.clear();
    // 32 tics of fade-in do not count.
    Tics(limited, 32 + 599);
    // The count so far is 32 tics of fade-in and 599 of life, one short of the 600 given. The next
    // Tick is the 600th and turns the pickup to vanishing.
    EXPECT_EQ(limited->m_pickupState, zadCorvathPickup::kStatePresent);
    limited->Tick();
    EXPECT_EQ(limited->m_pickupState, zadCorvathPickup::kStateVanishing);
    EXPECT_TRUE(limited->IsHidden());
    EXPECT_EQ(m_particles.spawned, std::vector<int32>({104}));
    EXPECT_NE(std::find(m_sfx.calls.begin(), m_sfx.calls.end(), "play 32 flags 0 owned"), m_sfx.calls.end());
    EXPECT_EQ(m_messages.lines.back(), "vanish id 16");
    // Vanishing lasts 286 tics: after 285 nothing has happened yet, and the next one despawns the
    // pickup and sends the remove message.
    Tics(limited, 285);
    EXPECT_FALSE(limited->m_bDespawned);
    limited->Tick();
    EXPECT_TRUE(limited->m_bDespawned);
    EXPECT_EQ(m_messages.lines.back(), "remove id 16");
    // Despawning and removal are two steps. The pickup stays in the object list for one more tic
    // after the message, and the Tick below marks it as removed.
    EXPECT_FALSE(limited->IsRemoved());
    limited->Tick();
    EXPECT_TRUE(limited->IsRemoved());
    Tics(minusOne, 2000);
    Tics(zero, 2000);
    // A lifetime of -1 and one of 0 both mean no limit: after 2000 tics both are still present.
    // Code that treated 0 as "over at once" would fail here.
    EXPECT_EQ(minusOne->m_pickupState, zadCorvathPickup::kStatePresent);
    EXPECT_EQ(zero->m_pickupState, zadCorvathPickup::kStatePresent);
}

TEST_F(PickupTest, AThrownPickupSlowsStopsAndReportsItsPositionOnce)
{
    zadCorvathPickup* pickup =
        Create(kPlain, zadVec3(0.0f, 0.0f, 0.0f), false, -1.0f, zadVec3(0.0f, 1.0f, 0.0f), 10.0f);
    // Drops the line written by the creation, so that the list later holds nothing but position
    // reports.
    m_messages.lines.clear();
    float previous = 10.0f;
    int32 tics = 0;
    while (pickup->m_velocity.y != 0.0f && tics < 1000) {
        pickup->Tick();
        ++tics;
        // The speed may stay the same or fall, but not rise, from one tic to the next; the size is
        // compared, as the sign could change on a bounce.
        EXPECT_LE(std::fabs(pickup->m_velocity.y), previous);
        previous = std::fabs(pickup->m_velocity.y);
    }
    // 10 * 0.95^n squared reaches 0.0001 after about 135 tics in an open room.
    EXPECT_GT(tics, 100);
    EXPECT_LT(tics, 200);
    // The sum of 10 * 0.95^n over all tics comes close to 200, so 100 is a loose lower bound that
    // allows for changes in the exact step.
    EXPECT_GT(pickup->m_origin.y, 100.0f);
    // Coming to rest does not itself send anything; the report follows within the next five tics.
    // That it is then a single line shows that the dirty flag is cleared by sending.
    EXPECT_TRUE(m_messages.lines.empty());
    Tics(pickup, 5);
    EXPECT_EQ(m_messages.lines, std::vector<std::string>({"position id 16"}));
    EXPECT_FALSE(pickup->m_bPositionDirty);
}

// ---- collection --------------------------------------------------------------------------------------------------

TEST_F(PickupTest, TheShipTakesWhatItsMoveMeetsAndTheSecondShipOfTheTicFindsItTaken)
{
    zadPuppet* first = Ship(0);
    zadPuppet* second = Ship(1);
    // Both ships stand at the same place in the same group, so the second would meet the pickup as
    // surely as the first. What keeps it from getting anything is the collected state alone.
    second->m_origin = first->m_origin;
    second->m_group = first->m_group;
    zadCorvathPickup* pickup = Create(kPlain, kPickupAt);
    // A move that passes 112.5 units or more from the pickup misses it.
    Sweep(first, zadVec3(0.0f, 800.0f, 0.0f));
    EXPECT_FALSE(pickup->m_bCollected);
    Sweep(first, zadVec3(800.0f, 113.0f, 0.0f) * 1.0f);
    Sweep(first, kThrough);
    Sweep(second, kThrough);
    EXPECT_TRUE(pickup->m_bCollected);
    // Exactly 1 for the first ship, although it swept more than once, and 0 for the second:
    // collecting is counted on the transition and not on each contact.
    EXPECT_EQ(Player(0).m_pickupCounts[kPlain], 1);
    EXPECT_EQ(Player(1).m_pickupCounts[kPlain], 0);
    EXPECT_EQ(Messages(0), std::vector<std::string>({"$P_PLAIN green"}));
    EXPECT_TRUE(Messages(1).empty());
    EXPECT_TRUE(pickup->IsHidden());
    // The collection released the id: no removal message follows.
    EXPECT_EQ(m_messages.lines, std::vector<std::string>({"create 40 id 16", "collected id 16 player 0"}));
}

// The sphere test at its edges along a move: beyond either end, beside the start (a start inside
// the sphere counts, even when moving away) and beside the middle.
TEST_F(PickupTest, AMoveTakesAPickupWithinTheRadiusOfAnyOfItsPointsAndNoneFarther)
{
    zadPuppet* ship = Ship(0);
    struct Case {
        zadVec3 at;
        bool taken;
    };
    // The sphere's radius is 112.5 and the move runs from x = 0 to x = 800. 910 lies 110 past the
    // end and is taken, 915 lies 115 past it and is not; beside the middle, 111 is taken and 114
    // is not.
    const Case cases[] = {
        {zadVec3(910.0f, 0.0f, 0.0f), true},    {zadVec3(915.0f, 0.0f, 0.0f), false},
        {zadVec3(-110.0f, 0.0f, 0.0f), true},   {zadVec3(-115.0f, 0.0f, 0.0f), false},
        {zadVec3(0.0f, 110.0f, 0.0f), true},    {zadVec3(400.0f, 0.0f, 111.0f), true},
        {zadVec3(400.0f, 0.0f, 114.0f), false}, {zadVec3(800.0f, -112.0f, 0.0f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << " " << c.at.y << " " << c.at.z);
        zadCorvathPickup* pickup = Create(kPlain, c.at);
        ship->m_origin = zadVec3(0.0f, 0.0f, 0.0f);
        Sweep(ship, kThrough);
        EXPECT_EQ(pickup->m_bCollected, c.taken);
        // A pickup that was missed is still in the level, so it goes before the next case is set
        // up. One that was taken has despawned through the collection.
        if (!c.taken) {
            pickup->Remove();
        }
    }
}

TEST_F(PickupTest, NoCollectionDuringThePickupDelayWhileDeadOrBehindAWall)
{
    zadPuppet* ship = Ship(0);
    zadCorvathPickup* pickup = Create(kPlain, kPickupAt);
    ship->m_fPickupDelay = 60.0f;
    Sweep(ship, kThrough);
    ship->m_fPickupDelay = 0.0f;
    // The delay has just been cleared, so that the killed flag is now the one thing that can stop
    // the collection. Both sweeps are judged by the single check below.
    ship->m_dwPuppetFlags |= PSF_KILLED;
    Sweep(ship, kThrough);
    ship->m_dwPuppetFlags &= ~uint32(PSF_KILLED);
    EXPECT_FALSE(pickup->m_bCollected);
    // The east room's pickup beside the doorway: the move crosses the wall, not the opening.
    zadCorvathPickup* behind =
        zadCorvathPickup::CreatePickup(&zadCorvathPickup::StaticClass(), Info(kPlain), zadVec3(2050.0f, 0.0f, 1500.0f),
                                       1, zadVec3(), 0.0f, false, -1.0f, nullptr);
    ship->m_origin = zadVec3(1900.0f, 0.0f, 1500.0f);
    Sweep(ship, zadVec3(200.0f, 0.0f, 0.0f));
    EXPECT_FALSE(behind->m_bCollected);
    // The same distance in the open room.
    zadCorvathPickup* open =
        zadCorvathPickup::CreatePickup(&zadCorvathPickup::StaticClass(), Info(kPlain), zadVec3(1750.0f, 0.0f, 1500.0f),
                                       0, zadVec3(), 0.0f, false, -1.0f, nullptr);
    // The control case: 1600 to 1750 is again 150 units, with nothing in between. It shows that
    // the refusal above was due to the wall and not to the distance.
    ship->m_origin = zadVec3(1600.0f, 0.0f, 1500.0f);
    Sweep(ship, zadVec3(200.0f, 0.0f, 0.0f));
    EXPECT_TRUE(open->m_bCollected);
    EXPECT_FALSE(pickup->m_bCollected);
}

TEST_F(PickupTest, ARefusalIsGivenOncePerTouchAndAgainAfterLeavingTheBox)
{
    zadPuppet* ship = Ship(0);
    // With the shield at its maximum the shield pickup has nothing to give and refuses. Its
    // definition brings the text "full" and the reject sound 7.
    ship->m_shield = ship->GetMaxShield();
    zadCorvathPickup* pickup = Create(kShield, ship->m_origin);
    m_sfx.calls.clear();
    // Five tics in contact and one message: the refusal is remembered for each player in
    // m_rejectShown, so resting against a pickup does not fill the screen with the same line.
    for (int32 i = 0; i < 5; ++i) {
        Sweep(ship, zadVec3(1.0f, 0.0f, 0.0f));
        pickup->Tick();
    }
    // The reject sound (as a 2-D sound) and the text, once.
    EXPECT_EQ(Messages(0), std::vector<std::string>({"full green"}));
    EXPECT_EQ(std::count(m_sfx.calls.begin(), m_sfx.calls.end(), "play 7 flags 0 unowned"), 1);
    // The memory is cleared in the pickup's Tick when the ship's bounds have left its box. Setting
    // the origin alone would leave the old bounds in place, so UpdateBounds has to follow, here
    // and on the way back.
    ship->m_origin = zadVec3(-1500.0f, 0.0f, 0.0f);
    ship->UpdateBounds();
    pickup->Tick();
    EXPECT_FALSE(pickup->m_rejectShown[0]);
    ship->m_origin = pickup->m_origin;
    ship->UpdateBounds();
    Sweep(ship, zadVec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(Messages(0), std::vector<std::string>({"full green", "full green"}));
    EXPECT_FALSE(pickup->m_bCollected);
}

TEST_F(PickupTest, TheVoiceAndTheTextFollowAlwaysShowItemText)
{
    for (const char* value : {"1", "0"}) {
        // The cvar goes back to its earlier value at the end of each pass, as the object is made
        // inside the loop.
        ScopedCvar show(g_alwaysShowItemText, value);
        zadPuppet* ship = Ship(0);
        m_bikeComp.said.clear();
        m_sfx.calls.clear();
        zadCorvathPickup* voiced = Create(kVoiced, kPickupAt);
        Sweep(ship, kThrough);
        EXPECT_TRUE(voiced->m_bCollected);
        EXPECT_EQ(m_bikeComp.said, std::vector<std::string>({"PV"})) << value;
        // The voice is heard in both passes, while the text depends on the cvar: one message with
        // "1", none with "0". The second pass can expect an empty list because Ship has made a new
        // widget.
        EXPECT_EQ(Messages(0).size(), std::string(value) == "1" ? 1u : 0u) << value;
        // generalSfx -1 plays reference 999 at the ship.
        EXPECT_EQ(m_sfx.calls.front(), "play 999 flags 0 owned");
        // The same player gets a new ship in the next pass, so this one has to give up its place
        // first.
        ship->Remove();
    }
}

// ---- network -----------------------------------------------------------------------------------------------------

TEST_F(PickupTest, AClientMirrorDrivenByTheMessagesEndsInTheServersState)
{
    // Server and client live in one process here. What a pickup does on a tic or a collection
    // depends on the state at that moment, so it has to be set before each call on either side.
    m_net.state = NETSTATE_HOSTING;
    zadPuppet* ship = Ship(0);
    zadCorvathPickup* server = Create(kPlain, kPickupAt, true, 40.0f);
    zadCorvathPickup* taken = Create(kPlain, zadVec3(-800.0f, 0.0f, 0.0f));
    ASSERT_EQ(m_messages.created.size(), 2u);
    // The client's copies, made from the create messages.
    m_net.state = NETSTATE_JOINED;
    std::vector<zadCorvathPickup*> client;
    for (const PickupMessages::Create& c : m_messages.created) {
        // The client's pickups are built from the recorded arguments alone, including the id the
        // server gave. Whatever the message left out would show as a difference in the later
        // checks.
        client.push_back(zadCorvathPickup::ReceiveCreate(c.type, c.id, c.position, c.group, c.direction, c.speed,
                                                         c.bEffects, c.lifeTime));
        ASSERT_NE(client.back(), nullptr);
        EXPECT_EQ(client.back()->m_netID, c.id);
    }
    EXPECT_EQ(m_messages.created.size(), 2u) << "a client sends nothing";
    // Both sides tick; the server's lifetime runs out, the client hears of it.
    for (int32 tic = 0; tic < 32 + 40 + 286; ++tic) {
        m_net.state = NETSTATE_HOSTING;
        server->Tick();
        m_net.state = NETSTATE_JOINED;
        client[0]->Tick();
        // The last line stays "vanish" for the whole time until "remove" follows, so the second
        // condition keeps the client from receiving the same message again on each of those tics.
        if (m_messages.lines.back().rfind("vanish", 0) == 0 && client[0]->m_pickupState != 2) {
            client[0]->ReceiveVanish();
        }
        if (m_messages.lines.back().rfind("remove", 0) == 0 && !client[0]->m_bDespawned) {
            client[0]->ReceiveRemove();
        }
    }
    EXPECT_TRUE(server->m_bDespawned);
    EXPECT_TRUE(client[0]->m_bDespawned);
    EXPECT_EQ(client[0]->m_pickupState, server->m_pickupState);
    // The server's ship takes the other; the client runs the same PickUp for the same player.
    m_net.state = NETSTATE_HOSTING;
    // From x = -1200 the move of 800 ends at -400, with the pickup at -800 in its middle.
    ship->m_origin = zadVec3(-1200.0f, 0.0f, 0.0f);
    Sweep(ship, kThrough);
    EXPECT_TRUE(taken->m_bCollected);
    m_net.state = NETSTATE_JOINED;
    client[1]->ReceiveCollected(&Player(0));
    EXPECT_TRUE(client[1]->m_bCollected);
    EXPECT_TRUE(client[1]->m_bDespawned);
    // A collection on the client gives the id back too, so a later message for that id cannot
    // reach the pickup that was already taken.
    EXPECT_EQ(client[1]->m_netID, -1);
    // Both sides use the same Player(0) in this process, so one pickup taken on the server and its
    // copy taken on the client add up to 2.
    EXPECT_EQ(Player(0).m_pickupCounts[kPlain], 2) << "each node counts on its own copy of the player";
}

// The pool holds plain pointers: a pickup removed on this side (and deleted) gives its id back,
// so the server's later "collected" for that id finds nothing; under AddressSanitizer a stale
// pointer would show as a use after free. The other pickup of the same block is still taken.
TEST_F(PickupTest, ACollectedMessageAfterALocalRemovalFindsNoPickup)
{
    MessageWire network;
    network.state = NETSTATE_JOINED;
    // This network has a real id pool and turns what the message layer writes into a block that
    // can be read back; TearDown puts the earlier network in again.
    zad::cNetwork = &network;
    m_net.state = NETSTATE_JOINED;
    zadNetworkMessagesLocal& layer = zadGame::NetworkMessages_GetLocal();
    zadCorvathPickup* removed =
        zadCorvathPickup::ReceiveCreate(kPlain, 20, kPickupAt, 0, zadVec3(), 0.0f, false, -1.0f);
    zadCorvathPickup* kept =
        zadCorvathPickup::ReceiveCreate(kPlain, 21, zadVec3(-800.0f, 0.0f, 0.0f), 0, zadVec3(), 0.0f, false, -1.0f);
    ASSERT_NE(removed, nullptr);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(network.pool.FromID(20), removed);
    // The server's block, written by the layer's own writer: both pickups taken by player 0.
    layer.SendPickupCollected(removed, &Player(0));
    // Both messages go into one block, the one for the removed pickup first. Reading the second
    // correctly is possible only if the first was read to its end although its pickup was not
    // found.
    layer.SendPickupCollected(kept, &Player(0));
    zadPacketBuffer block = network.Block();
    ASSERT_FALSE(block.Error());

    removed->Remove();
    // Remove has only marked the pickup; ticking the object list deletes it. Without this step the
    // pool could still return a live object, and the stale pointer would not be put to the test.
    zadGameObjectHelperLocal::Get().GetList().TickObjects();
    EXPECT_EQ(network.pool.FromID(20), nullptr);

    layer.DoCommand(0, block);
    EXPECT_TRUE(network.events.empty()) << m_app.log;
    EXPECT_TRUE(kept->m_bCollected);
    // 1 and not 2: the message for id 20 must not count for the player, even though it names the
    // same type.
    EXPECT_EQ(Player(0).m_pickupCounts[kPlain], 1);
}

// A client joining a server in a level gets, in this order: the snapshot, the server cvars, the
// level's pickups and the starts of its players' ships (to it alone), every player's score and
// team, the team scores and the goals.
TEST_F(PickupTest, AClientJoiningALevelGetsItsStateInOrder)
{
    MessageWire network;
    zad::cNetwork = &network;
    m_net.state = NETSTATE_HOSTING;
    zadGameLocal& local = *zadGame::cLocal;
    const int32 oldState = local.m_gameState;
    // The game is put into the level state, since the state sent to a joining client depends on
    // whether a level is running. It goes back before the checks, so a failing one does not leave
    // it changed.
    local.m_gameState = GS_LEVEL;
    zadCorvathPickup* first = Create(kPlain, kPickupAt);
    zadCorvathPickup* second = Create(kPlain, zadVec3(-800.0f, 0.0f, 0.0f));
    ASSERT_GE(first->m_netID, 16);
    ASSERT_GE(second->m_netID, 16);
    zadArray<int32> ids;
    ids.Push(1);
    // Emptied so that the comparison below covers what SendJoinState writes and nothing from
    // before.
    network.sent.clear();
    EXPECT_TRUE(zadGame::NetworkMessages_GetLocal().SendJoinState(1, ids));
    local.m_gameState = oldState;
    // Each pair holds the receiver and the command. 1 is the joining client alone; the scores,
    // teams and goals carry -1 and are not addressed to it alone.
    const std::vector<std::pair<int32, int32>> codes = network.Codes();

    std::vector<std::pair<int32, int32>> expected = {{1, NETCMD_JOINSTATE}};
    size_t cvars = 0;
    // How many cvars the server sends depends on how many are registered, so the run of cvar
    // messages is counted from what was sent and copied into the expectation. The test fixes their
    // place and demands at least one, not their number.
    while (1 + cvars < codes.size() && codes[1 + cvars] == std::make_pair(1, int32(NETCMD_CVAR))) {
        ++cvars;
    }
    EXPECT_GT(cvars, 0u);
    expected.insert(expected.end(), cvars, {1, NETCMD_CVAR});
    expected.insert(expected.end(), 2, {1, NETCMD_CREATEPICKUP});
    // One message only, because the test mode has a start for player 1 and answers -1 for the
    // others.
    expected.push_back({1, NETCMD_RESPAWNPLAYER});
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        expected.push_back({-1, NETCMD_PLAYERSCORE});
        expected.push_back({-1, NETCMD_PLAYERTEAM});
    }
    expected.push_back({-1, NETCMD_TEAMSCORES});
    expected.push_back({-1, NETCMD_TEAMGOALS});
    EXPECT_EQ(codes, expected);
    // Player 1's ship stands at start 2.
    EXPECT_NE(std::find(network.sent.begin(), network.sent.end(), "1 0C 01 02"), network.sent.end());
}

// A level change and a pickup creation in one block: the client stops after the change, and
// the pickup is made from the same block on a later tic, in the new level.
TEST_F(PickupTest, APickupAfterALevelChangeInOneBlockIsMadeInTheNewLevel)
{
    MessageWire network;
    zad::cNetwork = &network;
    m_net.state = NETSTATE_HOSTING;
    zadNetworkMessagesLocal& layer = zadGame::NetworkMessages_GetLocal();
    const zadStr oldMap = zadChangeCorvathLevel::s_mapName;
    zadChangeCorvathLevel::s_mapName = "levels/flight/flight";
    // The server's block, written by the layer's writers.
    layer.SendChangeLevel();
    zadCorvathPickup* made = Create(kPlain, kPickupAt);
    // The id is kept in a local because removing the pickup releases it and leaves -1 in the
    // object.
    const int32 id = made->m_netID;
    ASSERT_GE(id, 16);
    // Create has reported to the fixture's recording fake and not to this network, so the creation
    // message is written into the block by hand, behind the level change.
    layer.SendCreatePickup(made, kPickupAt, 0, zadVec3(), 0.0f, false, -1.0f);
    zadPacketBuffer block = network.Block();
    ASSERT_FALSE(block.Error());
    // Both sides share one pool here. The server's pickup has to be deleted before the block is
    // read, or the lookups by id would find it and take it for the client's copy.
    made->Remove();
    zadGameObjectHelperLocal::Get().GetList().TickObjects();
    ASSERT_EQ(network.pool.FromID(id), nullptr);

    network.state = NETSTATE_JOINED;
    m_net.state = NETSTATE_JOINED;
    zadGameLocal& local = *zadGame::cLocal;
    layer.DoCommand(0, block);
    EXPECT_EQ(local.m_pendingGameState, GS_CHANGELEVEL);
    // The reader has stopped behind the level change with data still unread. Had it gone on, the
    // pickup would have been made in the old level and lost with it.
    EXPECT_LT(block.Position(), block.Length());
    EXPECT_EQ(network.pool.FromID(id), nullptr);
    // While the change is pending the rest waits.
    layer.DoCommand(0, block);
    EXPECT_EQ(network.pool.FromID(id), nullptr);

    // The change: a new level; then the next tic runs the rest of the block.
    ASSERT_TRUE(LoadMap("levels/flight/flight"));
    // No game loop runs here to complete the change, so the pending state is cleared by hand after
    // the new map is loaded; from then on the same block can be read further.
    local.m_pendingGameState = 0;
    layer.DoCommand(0, block);
    EXPECT_EQ(block.Position(), block.Length());
    EXPECT_TRUE(network.events.empty()) << m_app.log;
    zadCorvathPickup* mirror = zadObject::Cast<zadCorvathPickup>(network.pool.FromID(id));
    ASSERT_NE(mirror, nullptr);
    EXPECT_FLOAT_EQ(mirror->m_origin.x, kPickupAt.x);
    EXPECT_FLOAT_EQ(mirror->m_origin.y, kPickupAt.y);
    EXPECT_FLOAT_EQ(mirror->m_origin.z, kPickupAt.z);
    // The map name is static and would carry over into later tests.
    zadChangeCorvathLevel::s_mapName = oldMap;
}

// ---- kinds -------------------------------------------------------------------------------------------------------

TEST_F(PickupTest, EachKindGrantsOrRefuses)
{
    zadPuppet* ship = Ship(0);
    zadPlayer& player = Player(0);
    // `before` sets up the player or ship, `granted` says whether the pickup has to be used up,
    // and `check` looks at the effect. The cases run in order on one ship and build on each other:
    // the second stealth and the second invulnerability are refused because the first is still in
    // force.
    struct Case {
        const char* what;
        int32 type;
        std::function<void()> before;
        bool granted;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"nitro at 80", kNitro,
         [&] {
             player.m_fNitro = 80.0f;
             player.m_fNitroReserve = 90.0f;
         },
         true,
         [&] {
             // Nitro fills both the tank and the reserve and stops at 100. The next case shows
             // that the tank decides: at 100 the pickup is refused although the reserve is empty.
             EXPECT_EQ(player.m_fNitro, 100.0f);
             EXPECT_EQ(player.m_fNitroReserve, 100.0f);
         }},
        {"nitro at 100", kNitro,
         [&] {
             player.m_fNitro = 100.0f;
             player.m_fNitroReserve = 0.0f;
         },
         false, [] {}},
        {"pod at 0", kPod, [&] { player.m_byPowerLevel = 0; }, true,
         [&] {
             // The stored level counts from 0 and the message from 1, so level 0 becomes 1 and
             // $level$ in the text is replaced by 2.
             EXPECT_EQ(player.m_byPowerLevel, 1);
             EXPECT_EQ(Messages(0).back(), "pod 2 green");
         }},
        {"pod at 2", kPod, [&] { player.m_byPowerLevel = 2; }, false, [] {}},
        {"pod at 2 with the golden pod", kPod,
         [&] {
             // While the golden pod is active, a pod raises the saved level, from 1 to 2, and the
             // ship gets the messageFull text. That is why this pod is taken at level 2, where an
             // ordinary one is refused.
             ship->m_objectFlags |= SHIPFLAG_GOLDENPOWERPOD;
             player.m_bySavedPowerLevel = 1;
         },
         true,
         [&] {
             EXPECT_EQ(player.m_bySavedPowerLevel, 2);
             EXPECT_EQ(Messages(0).back(), "$FULL green");
             ship->m_objectFlags &= ~int32(SHIPFLAG_GOLDENPOWERPOD);
         }},
        {"stealth", kStealth, [] {}, true,
         [&] {
             EXPECT_NE(ship->m_objectFlags & SHIPFLAG_STEALTH, 0);
             EXPECT_EQ(ship->m_fStealthTime, 1800.0f);
         }},
        {"stealth while cloaked", kStealth, [] {}, false, [] {}},
        {"invulnerability", kInvul, [&] { ship->m_objectFlags &= ~int32(SHIPFLAG_INVULNERABLE); }, true,
         [&] {
             EXPECT_NE(ship->m_dwPuppetFlags & PSF_INVULPOWERUP, 0u);
             EXPECT_EQ(ship->m_fInvulnerableTime, 1800.0f);
         }},
        {"invulnerability while invulnerable", kInvul, [] {}, false, [] {}},
        {"shield when full", kShield, [&] { ship->m_shield = ship->GetMaxShield(); }, false, [] {}},
        {"shield when low", kShield, [&] { ship->m_shield = 1.0f; }, true, [&] { EXPECT_EQ(ship->m_shield, 33.0f); }},
        {"gold bar", kGold, [] {}, true, [&] { EXPECT_EQ(m_pMode->calls.back(), "gold"); }},
        {"extra life", kLife, [] {}, true, [&] { EXPECT_EQ(m_pMode->calls.back(), "life"); }},
        {"automap", kAutomap, [] {}, true, [&] { EXPECT_NE(ship->m_dwPuppetFlags & PSF_AUTOMAP, 0u); }},
        {"bounty", kBounty, [] {}, true, [&] { EXPECT_NE(ship->m_objectFlags & 0x40000, 0); }},
        {"flag chase", kChaseFlag, [] {}, true, [&] { EXPECT_NE(ship->m_objectFlags & 0x80000, 0); }},
        {"another team's flag", kRedFlag, [&] { player.m_nTeam = 1; }, true,
         [&] { EXPECT_NE(ship->m_objectFlags & 0x100000, 0); }},
        {"the own team's flag", kRedFlag, [&] { player.m_nTeam = 0; }, false,
         [&] { EXPECT_EQ(Messages(0).back(), "$CANNOT_PICKUP_OWN_FLAG"); }},
    };
    for (const Case& c : cases) {
        c.before();
        zadCorvathPickup* pickup = Create(c.type, kPickupAt);
        // PickUp is called directly, so neither the ship's position nor a sweep plays a part and
        // the result depends on the kind's own rule.
        pickup->PickUp(&player);
        EXPECT_EQ(pickup->m_bCollected, c.granted) << c.what;
        // Granting uses the pickup up at once, while a refusal leaves it in the level, so both
        // flags have to equal the expected grant.
        EXPECT_EQ(pickup->m_bDespawned, c.granted) << c.what;
        c.check();
        pickup->Remove();
    }
    // A new flag takes the bit from whoever carried it.
    Create(kRedFlag, kPickupAt);
    EXPECT_EQ(ship->m_objectFlags & 0x100000, 0);
}

TEST_F(PickupTest, CollectiblesGrantNothingInMultiplayerAndCrystalsAreRecorded)
{
    zadPuppet* ship = Ship(0);
    zadPlayer& player = Player(0);
    // In multiplayer these four kinds are used up like others but do nothing for the player: the
    // pickups despawn, the mode hears nothing, and the automap flag stays off.
    GameInstance().m_gameMode = GAMEMODE_FREEFORALL;
    for (int32 type : {kGold, kLife, kCrystal, kAutomap}) {
        zadCorvathPickup* pickup = Create(type, kPickupAt);
        pickup->PickUp(&player);
        EXPECT_TRUE(pickup->m_bDespawned) << type;
    }
    EXPECT_TRUE(m_pMode->calls.empty());
    EXPECT_EQ(ship->m_dwPuppetFlags & PSF_AUTOMAP, 0u);
    GameInstance().m_gameMode = GAMEMODE_SINGLEPLAYER;
    // The profile records crystals by level number, and that number is found through the map name:
    // "flight" is level 3 in the test definitions.
    Level().m_mapName = "flight";
    zadCorvathPickup* dropped = Create(kCrystal, kPickupAt);
    dropped->m_nDropEnemyId = 7;
    dropped->PickUp(&player);
    // This crystal comes neither from an enemy nor from a point, so there is nothing to record it
    // under. The mode still counts it, which is why there are two "crystal" calls but one entry in
    // the profile.
    zadCorvathPickup* anonymous = Create(kCrystal, kPickupAt);
    anonymous->PickUp(&player);
    EXPECT_EQ(m_profile.calls, std::vector<std::string>({"enemy 3 7"}));
    EXPECT_EQ(m_pMode->calls, std::vector<std::string>({"crystal", "crystal"}));
}

TEST_F(PickupTest, TheFlagWavesThroughTenFrames)
{
    // The wave takes 9.375 seconds for ten frames, 0.9375 each. At 8.4375 the ninth step begins
    // and the next frame wraps round to 0; at 0.46875, half a step, frames 0 and 1 are mixed
    // evenly.
    const struct {
        float seconds;
        int32 frame, next;
        float blend;
    } cases[] = {
        {0.0f, 0, 1, 0.0f}, {0.9375f, 1, 2, 0.0f}, {8.4375f, 9, 0, 0.0f}, {9.375f, 0, 1, 0.0f}, {0.46875f, 0, 1, 0.5f}};
    for (const auto& c : cases) {
        int32 frame = -1, next = -1;
        float blend = -1.0f;
        zadCorvathFlagPickupBase::GetAnimationFrames(c.seconds, frame, next, blend);
        EXPECT_EQ(frame, c.frame) << c.seconds;
        EXPECT_EQ(next, c.next) << c.seconds;
        EXPECT_NEAR(blend, c.blend, 1e-4f) << c.seconds;
    }
}

// ---- saved form --------------------------------------------------------------------------------------------------

TEST_F(PickupTest, ThePickupRoundTripsThroughItsSavedFormAndABadTypeIsRefused)
{
    // The level needs one real point, so that the saved index 0 can be turned back into a pointer
    // after loading.
    Install(FlightLevelWithPIC({PICRecord{0, 0, 0, 0, {100, 0, 0}, 0, kPlain, -1}}));
    ASSERT_TRUE(LoadMap("levels/flight/flight"));
    ASSERT_EQ(Level().m_regenPoints.Length(), 1u);
    zadCorvathPickup* pickup = Create(kShield, kPickupAt, true, 500.0f);
    pickup->m_fDuration = 77.0f;
    pickup->m_nDropEnemyId = 9;
    pickup->m_nRegenPointIndex = 0;
    // Ten of the 32 fade-in tics have run, so the state and the fade time saved are values in the
    // middle of a change and not the ones a new pickup starts with.
    Tics(pickup, 10);
    // The flag is set for player 3 alone, and the neighbour is checked as well, so a saved form
    // that shifted the array by one or filled it whole would be noticed.
    pickup->m_rejectShown[3] = true;
    zadArchive archive;
    archive.Create();
    pickup->Save(archive);

    auto* restored = new zadCorvathShieldPickup();
    zadArchive in = ReaderOf(archive);
    restored->m_actorFlags |= zadActor::kFlagRestored;
    restored->Load(in);
    ASSERT_FALSE(in.HasFailed());
    restored->InitTransientData();
    EXPECT_EQ(restored->m_pPickupInfo, pickup->m_pPickupInfo);
    EXPECT_EQ(restored->m_pickupState, pickup->m_pickupState);
    EXPECT_EQ(restored->m_fFadeTime, pickup->m_fFadeTime);
    EXPECT_EQ(restored->m_fLifeTime, pickup->m_fLifeTime);
    EXPECT_EQ(restored->m_fDuration, 77.0f);
    EXPECT_EQ(restored->m_nDropEnemyId, 9);
    EXPECT_TRUE(restored->m_rejectShown[3]);
    EXPECT_FALSE(restored->m_rejectShown[2]);
    // The archive holds an index, not an address; the restored pickup gets its pointer by looking
    // the index up in the level as it is now.
    EXPECT_EQ(restored->m_pRegenPoint, Level().m_regenPoints[0]);
    EXPECT_EQ(restored->m_fGiveAmount, 32.0f);
    EXPECT_EQ(restored->m_origin.x, pickup->m_origin.x);
    restored->Remove();

    // A point the level does not have: restored without its point, with a warning.
    auto* unlinked = new zadCorvathPickup();
    {
        zadCorvathPickup* other = Create(kPlain, kPickupAt);
        // Index 5 has a valid form but this level has one point. The pickup is kept and loses the
        // link, in contrast to -7 below, which fails the whole load because no level could have
        // it.
        other->m_nRegenPointIndex = 5;
        zadArchive saved;
        saved.Create();
        other->Save(saved);
        zadArchive savedIn = ReaderOf(saved);
        unlinked->m_actorFlags |= zadActor::kFlagRestored;
        unlinked->Load(savedIn);
        ASSERT_FALSE(savedIn.HasFailed());
        unlinked->InitTransientData();
        EXPECT_EQ(unlinked->m_pRegenPoint, nullptr);
        EXPECT_EQ(unlinked->m_nRegenPointIndex, -1);
        EXPECT_NE(m_app.log.find("names regeneration point 5"), std::string::npos);
        unlinked->Remove();
    }
    // A definition type that does not exist, and an index no level has: refused.
    for (int32 damage : {0, 1}) {
        zadCorvathPickup* other = Create(kPlain, kPickupAt);
        if (damage == 0) {
            // The definition is shared by all pickups of its type, so the wrong type number goes
            // into a private copy. After the save the copy is deleted and the shared record put
            // back, before the pickup is used again.
            other->m_pPickupInfo = new zadPickupInfo(*other->m_pPickupInfo);
            other->m_pPickupInfo->type = 1000;
        } else {
            other->m_nRegenPointIndex = -7;
        }
        zadArchive bad;
        bad.Create();
        other->Save(bad);
        if (damage == 0) {
            delete other->m_pPickupInfo;
            other->m_pPickupInfo = Info(kPlain);
        }
        auto* target = new zadCorvathPickup();
        zadArchive badIn = ReaderOf(bad);
        target->Load(badIn);
        EXPECT_TRUE(badIn.HasFailed()) << damage;
        // After a refusal the target holds no definition, so a half-read pickup cannot be taken
        // for a working one.
        EXPECT_EQ(target->m_pPickupInfo, nullptr) << damage;
        target->Remove();
    }
}

// ---- PIC file and regeneration points ----------------------------------------------------------------------------

class RegenPointTest : public PickupTest {
protected:
    // Loads the flight level with these points (in single player unless mode says otherwise).
    void LoadPoints(const std::vector<PICRecord>& records, int32 mode = GAMEMODE_SINGLEPLAYER)
    {
        // The mode is set before the load because the points are filtered and converted by it
        // while the level is read. Changing it afterwards would not touch points that are already
        // there.
        GameInstance().m_gameMode = mode;
        Install(FlightLevelWithPIC(records));
        ASSERT_TRUE(LoadMap("levels/flight/flight"));
    }
    std::vector<zadCorvathPickup*> Pickups()
    {
        std::vector<zadCorvathPickup*> out;
        // The list is a ring whose head carries no object, so the walk starts behind the head and
        // ends on reaching it again. An empty list gives an empty result.
        zadLinkList<zadGameObject>* head = &m_list.GetHead();
        for (zadLinkList<zadGameObject>* n = head->Next(); n != head; n = n->Next()) {
            zadCorvathPickup* p = zadObject::Cast<zadCorvathPickup>(n->Owner());
            // Removed and despawned pickups stay in the list until it is cleaned up; leaving them
            // out makes the count mean "still in play".
            if (p != nullptr && !p->IsRemoved() && !p->m_bDespawned) {
                out.push_back(p);
            }
        }
        return out;
    }
    void RemovePickups()
    {
        // The loop runs over a copied vector, so removing pickups does not disturb the walk
        // through the linked list.
        for (zadCorvathPickup* p : Pickups()) {
            p->Remove();
        }
    }
    // One game tic: the "OnTick" event, then the pickups.
    void GameTic()
    {
        // The points act on the event first, so a pickup spawned in this tic is already in the
        // list when the pickups are ticked and gets its first tic at once.
        zadDelegateTable::GetGlobal().Execute("OnTick");
        for (zadCorvathPickup* p : Pickups()) {
            p->Tick();
        }
    }
};

TEST_F(RegenPointTest, MalformedFilesAreRefusedWholeAndAMissingFileIsALevelWithoutPickups)
{
    for (const auto& [name, bytes] : MalformedPICFiles()) {
        // Emptied for each file, or the complaint about an earlier one would satisfy the check for
        // this one.
        m_app.log.clear();
        LevelFixture f = FlightLevelWithPIC({});
        f.extraFiles.push_back({"pic", bytes});
        Install(f);
        // A bad pickup file costs the level its points but must not stop the map from loading;
        // "whole" means that the good records before the damage are dropped too.
        ASSERT_TRUE(LoadMap("levels/flight/flight")) << name;
        EXPECT_EQ(Level().m_regenPoints.Length(), 0u) << name;
        EXPECT_NE(m_app.log.find("PIC file"), std::string::npos) << name;
        EXPECT_TRUE(Pickups().empty()) << name;
    }
    // The entry from the last pass is still in the pack, so it is taken out by name to get a level
    // that has no such file.
    m_pak.Get().Remove("levels/flight/flight.pic");
    ASSERT_TRUE(LoadMap("levels/flight/flight"));
    EXPECT_EQ(Level().m_regenPoints.Length(), 0u);
}

TEST_F(RegenPointTest, RecordsAreReadTurnedIntoWorldAxesAndBadOnesRefusedByIndex)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    LoadPoints({PICRecord{0, 0, 0, 0, {100, 200, 300}, 0, kPlain, -1}, PICRecord{0, 0, 0, 0, {0, 0, 0}, 9, kPlain, -1},
                PICRecord{1, 0, nan, 0, {0, 0, 0}, 0, kPlain, -1}, PICRecord{0, 0, 0, 0, {0, 0, 0}, 0, 999, -1}});
    // The three refused records keep their places in the list, because pickups, triggers and the
    // profile refer to points by index. Dropping them would shift the numbers of those behind.
    ASSERT_EQ(Level().m_regenPoints.Length(), 4u);
    const zadCorvathRegenPoint& p = *Level().m_regenPoints[0];
    EXPECT_EQ(p.m_position.x, 100.0f);
    // The file keeps the height as its third number and the world as y, so (100, 200, 300) in the
    // record becomes (100, 300, 200).
    EXPECT_EQ(p.m_position.y, 300.0f);
    EXPECT_EQ(p.m_position.z, 200.0f);
    EXPECT_EQ(p.m_regenState, zadCorvathRegenPoint::kStateTaken);
    const std::string warnings = m_app.log;
    EXPECT_NE(warnings.find("Pickup 1 lies in group 9"), std::string::npos);
    EXPECT_NE(warnings.find("Pickup 2 has a value that is not a finite number"), std::string::npos);
    EXPECT_NE(warnings.find("Pickup 3 has unknown type (999)"), std::string::npos);
    EXPECT_EQ(Pickups().size(), 1u);
    for (uint64 i = 1; i < 4; ++i) {
        EXPECT_FALSE(Level().m_regenPoints[i]->IsConnected()) << i;
    }
}

TEST_F(RegenPointTest, ADelayOfTwoSpawnsAtTic102FadingInAndATriggeredPointWaitsForActivate)
{
    LoadPoints(
        {PICRecord{1, 0, 2.0f, 0, {0, 0, 0}, 0, kPlain, -1}, PICRecord{2, 0, 0.0f, 0, {100, 0, 0}, 0, kShield, -1}});
    // The timer goes down by one a tic, and a delay of 2 takes a little more than 101 tics, so
    // nothing may appear up to tic 101 and the pickup comes on the 102nd.
    for (int32 tic = 1; tic <= 101; ++tic) {
        GameTic();
        ASSERT_TRUE(Pickups().empty()) << tic;
    }
    GameTic();
    ASSERT_EQ(Pickups().size(), 1u);
    EXPECT_EQ(Pickups()[0]->m_pickupState, zadCorvathPickup::kStateAppearing);
    EXPECT_EQ(Level().m_regenPoints[0]->m_regenState, zadCorvathRegenPoint::kStateTaken);
    EXPECT_EQ(Pickups()[0]->m_pRegenPoint, Level().m_regenPoints[0]);
    EXPECT_EQ(Level().m_regenPoints[1]->m_regenState, zadCorvathRegenPoint::kStateWaitingTrigger);
    Level().m_regenPoints[1]->Activate();
    // With a delay of zero the pickup is there as soon as Activate returns, without a tic in
    // between. The second call below must not make another one.
    ASSERT_EQ(Pickups().size(), 2u);
    EXPECT_EQ(Pickups()[1]->m_pickupState, zadCorvathPickup::kStateAppearing);
    Level().m_regenPoints[1]->Activate(); // activated at most once
    EXPECT_EQ(Pickups().size(), 2u);
}

// A negative delay counts down to 0 at once: a triggered point spawns its pickup (fading in) on
// the first tic after the event, a delayed one when the level starts.
TEST_F(RegenPointTest, ANegativeDelaySpawnsAtOnce)
{
    LoadPoints(
        {PICRecord{2, 0, -1.5f, 0, {0, 0, 0}, 0, kPlain, -1}, PICRecord{1, 0, -1.0f, 0, {100, 0, 0}, 0, kShield, -1}});
    ASSERT_EQ(Pickups().size(), 1u); // the delayed one
    EXPECT_EQ(Pickups()[0]->m_pRegenPoint, Level().m_regenPoints[1]);
    zadCorvathRegenPoint& triggered = *Level().m_regenPoints[0];
    ASSERT_EQ(triggered.m_regenState, zadCorvathRegenPoint::kStateWaitingTrigger);
    triggered.Activate();
    // Unlike a delay of zero, a negative one sends the triggered point to the waiting state first;
    // the spawn follows in the next event, not inside Activate.
    EXPECT_EQ(triggered.m_regenState, zadCorvathRegenPoint::kStateWaiting);
    EXPECT_EQ(Pickups().size(), 1u);
    GameTic();
    ASSERT_EQ(Pickups().size(), 2u);
    EXPECT_EQ(Pickups()[1]->m_pRegenPoint, &triggered);
    EXPECT_EQ(Pickups()[1]->m_pickupState, zadCorvathPickup::kStateAppearing);
    EXPECT_EQ(triggered.m_regenState, zadCorvathRegenPoint::kStateTaken);
}

TEST_F(RegenPointTest, ModeAndCvarFiltersAndTheMultiplayerConversion)
{
    // The places matter for the checks below: 0 is a bounty, 1 the chase flag, 2 a delayed plain
    // pickup with its own regeneration mode, 3 the type tied to the cvar, and 4 a delayed bounty.
    const std::vector<PICRecord> records = {
        PICRecord{0, 0, 0, 0, {0, 0, 0}, 0, kBounty, -1}, PICRecord{0, 0, 0, 0, {0, 0, 0}, 0, kChaseFlag, -1},
        PICRecord{1, 2, 9.0f, 0, {0, 0, 0}, 0, kPlain, 0}, PICRecord{0, 0, 0, 0, {0, 0, 0}, 0, 59, -1},
        PICRecord{1, 0, 3.0f, 0, {0, 0, 0}, 0, kBounty, -1}};
    const struct {
        int32 mode;
        bool bounty, flag, converted, cvarPoint;
    } cases[] = {{GAMEMODE_SINGLEPLAYER, false, false, false, true},
                 {GAMEMODE_FREEFORALL, false, false, true, false},
                 {GAMEMODE_BOUNTY, true, false, true, false},
                 {GAMEMODE_FLAGCHASE, false, true, true, false}};
    for (const auto& c : cases) {
        m_app.log.clear();
        LoadPoints(records, c.mode);
        const zadCorvathLevel& level = Level();
        EXPECT_EQ(level.m_regenPoints[0]->m_pInfo != nullptr, c.bounty) << c.mode;
        EXPECT_EQ(level.m_regenPoints[1]->m_pInfo != nullptr, c.flag) << c.mode;
        EXPECT_EQ(level.m_regenPoints[3]->m_pInfo != nullptr, c.cvarPoint) << c.mode;
        const zadCorvathRegenPoint& p = *level.m_regenPoints[2];
        EXPECT_EQ(p.m_regenState, c.converted ? zadCorvathRegenPoint::kStateTaken : zadCorvathRegenPoint::kStateWaiting)
            << c.mode;
        // In multiplayer the delayed point becomes one that spawns at the start, so its delay of 9
        // and its mode 2 are both set to 0 and its pickup is already there after the load.
        if (c.converted) {
            EXPECT_EQ(p.m_regenMode, 0);
            EXPECT_EQ(p.m_fDelay, 0.0f);
        }
        // A filtered start point warns; the filtered delayed bounty of single player does not.
        const std::string warnings = m_app.log;
        EXPECT_EQ(warnings.find("Regen point 0 has no pickup definition") != std::string::npos, !c.bounty) << c.mode;
        EXPECT_EQ(warnings.find("Regen point 4"), std::string::npos) << c.mode;
        RemovePickups();
    }
    // A cvar that is on keeps the point.
    ScopedCvar on(pickupTestSwitch, "1");
    LoadPoints(records, GAMEMODE_FREEFORALL);
    EXPECT_NE(Level().m_regenPoints[3]->m_pInfo, nullptr);
}

TEST_F(RegenPointTest, ReleaseModesAndARecordedCrystalsReplacement)
{
    // The points differ in regeneration mode: 0, 2 and 7. After their pickups are taken, mode 0
    // frees the point and starts the cool-down, while the other two stay taken for good.
    LoadPoints({PICRecord{0, 0, 0, 0, {0, 0, 0}, 0, kPlain, -1}, PICRecord{0, 2, 0, 0, {0, 0, 0}, 0, kPlain, -1},
                PICRecord{0, 7, 0, 0, {0, 0, 0}, 0, kPlain, -1}});
    zadPuppet* ship = Ship(0);
    for (zadCorvathPickup* p : Pickups()) {
        p->PickUp(ship->m_pOwner);
    }
    const zadCorvathLevel& level = Level();
    EXPECT_EQ(level.m_regenPoints[0]->m_regenState, zadCorvathRegenPoint::kStateFree);
    EXPECT_EQ(level.m_regenPoints[0]->m_fTimer, zadCorvathRegenPoint::kReleaseCoolDown);
    EXPECT_EQ(level.m_regenPoints[1]->m_regenState, zadCorvathRegenPoint::kStateTaken);
    EXPECT_EQ(level.m_regenPoints[2]->m_regenState, zadCorvathRegenPoint::kStateTaken);
    // 400 tics are well past the cool-down, so the timer has had time to run out. It has to stop
    // at 0 and not go below, and in single player nothing is placed.
    for (int32 i = 0; i < 400; ++i) {
        GameTic();
    }
    EXPECT_TRUE(Pickups().empty()) << "single player never refills";
    EXPECT_EQ(level.m_regenPoints[0]->m_fTimer, 0.0f);

    RemovePickups();
    ship->Remove();
    // A crystal the profile has recorded for point 1: the gold bar of spawnIfHave in its place.
    m_profile.collectedIndex = 1;
    LoadPoints({PICRecord{0, 0, 0, 0, {0, 0, 0}, 0, kCrystal, -1}, PICRecord{0, 0, 0, 0, {0, 0, 0}, 0, kCrystal, -1}});
    ASSERT_STREQ(Level().m_mapName.c_str(), "flight");
    std::vector<std::string> kinds;
    for (zadCorvathPickup* p : Pickups()) {
        kinds.push_back(p->GetClass()->GetName());
    }
    EXPECT_EQ(kinds, std::vector<std::string>({"zadCorvathCrystalPickup", "zadCorvathGoldBarPickup"}));
    EXPECT_EQ(Pickups()[1]->m_pRegenPoint, Level().m_regenPoints[1]);
    // Taking a crystal of a point records it by the point.
    Pickups()[0]->PickUp(&Player(0));
    EXPECT_EQ(m_profile.calls, std::vector<std::string>({"point 3 0"}));
}

TEST_F(RegenPointTest, PointsRoundTripThroughTheirSavedFormAndTheTickTableIsLeftAsFound)
{
    // Counted before the points are loaded, as other parts of the game may have callbacks of their
    // own; the checks compare with this number and not with a fixed one.
    const uint64 before = zadDelegateTable::GetGlobal().CountCallbacks("OnTick");
    LoadPoints(
        {PICRecord{1, 1, 4.0f, 30.0f, {10, 20, 30}, 1, kPlain, -1}, PICRecord{2, 0, 0, 0, {0, 0, 0}, 0, kShield, -1}});
    // The level's points tick through one callback of their list.
    EXPECT_EQ(zadDelegateTable::GetGlobal().CountCallbacks("OnTick"), before + 1);
    // 50 tics are not enough to use up a delay of 4, so the point is saved while it still counts
    // down.
    for (int32 i = 0; i < 50; ++i) {
        GameTic();
    }
    zadArchive archive;
    archive.Create();
    RegenPoint_WriteAll(archive, Level());
    const zadCorvathRegenPoint& p0 = *Level().m_regenPoints[0];
    // Copied by value: reading replaces the level's points, and the reference above must not be
    // used after that.
    const float timer = p0.m_fTimer;

    zadArchive in = ReaderOf(archive);
    ASSERT_TRUE(RegenPoint_ReadAll(in, Level()));
    ASSERT_EQ(Level().m_regenPoints.Length(), 2u);
    const zadCorvathRegenPoint& r0 = *Level().m_regenPoints[0];
    EXPECT_EQ(r0.m_fTimer, timer);
    EXPECT_EQ(r0.m_regenState, zadCorvathRegenPoint::kStateWaiting);
    EXPECT_EQ(r0.m_fLifeTimeOfPickup, 30.0f);
    EXPECT_EQ(r0.m_nGroup, 1);
    // The saved position is already in world axes, so 30, the third number of the record, has to
    // come back as y. Turning it a second time would give 20.
    EXPECT_EQ(r0.m_position.y, 30.0f);
    EXPECT_EQ(r0.m_pInfo, Info(kPlain));
    EXPECT_EQ(Level().m_regenPoints[1]->m_regenState, zadCorvathRegenPoint::kStateWaitingTrigger);
    // Still one callback: the list that was replaced has to take its own away, or the points would
    // count down twice as fast, or a dead list would be called.
    EXPECT_EQ(zadDelegateTable::GetGlobal().CountCallbacks("OnTick"), before + 1);
    // The restored points tick: the delayed one counts down.
    GameTic();
    EXPECT_EQ(Level().m_regenPoints[0]->m_fTimer, timer - 1.0f);

    // A damaged block leaves the points as they were.
    zadArchive bad;
    // The inner block has the frame that the reader expects but holds nothing except the number 3,
    // so the failure comes while the points are being read, before the level's own are given up.
    bad.Create();
    bad << int32(3);
    zadArchive outer;
    outer.Create();
    outer << bad;
    zadArchive badIn = ReaderOf(outer);
    EXPECT_FALSE(RegenPoint_ReadAll(badIn, Level()));
    EXPECT_EQ(Level().m_regenPoints.Length(), 2u);

    zadCorvathGame::DestroyLevel();
    EXPECT_EQ(zadDelegateTable::GetGlobal().CountCallbacks("OnTick"), before);
}

// Pickups, trigger events and the profile find a point by its index, its place in the level's
// list: a saved point that names another place is refused, and the level keeps its points.
TEST_F(RegenPointTest, ASavedPointWhoseIndexIsNotItsPlaceIsRefused)
{
    LoadPoints({PICRecord{0, 0, 0, 0, {0, 0, 0}, 0, kPlain, -1}, PICRecord{2, 0, 0, 0, {100, 0, 0}, 0, kShield, -1}});
    zadCorvathRegenPoint* const first = Level().m_regenPoints[0];
    // The point stands at place 1. 0 repeats the number of the other point, 2 lies just past the
    // end of the list and -1 below its start.
    for (const int32 index : {0, 2, -1}) {
        SCOPED_TRACE(index);
        Level().m_regenPoints[1]->m_nIndex = index;
        zadArchive archive;
        archive.Create();
        RegenPoint_WriteAll(archive, Level());
        // The wrong index is needed for the save alone. The live point gets its own back first, so
        // that the check afterwards looks at a level in order.
        Level().m_regenPoints[1]->m_nIndex = 1;
        m_app.log.clear();
        zadArchive in = ReaderOf(archive);
        EXPECT_FALSE(RegenPoint_ReadAll(in, Level()));
        EXPECT_NE(m_app.log.find("regeneration point 1 of the list says it is point " + std::to_string(index)),
                  std::string::npos)
            << m_app.log;
        ASSERT_EQ(Level().m_regenPoints.Length(), 2u);
        // The same address as before the load, so the points were kept and not rebuilt from equal
        // data.
        EXPECT_EQ(Level().m_regenPoints[0], first);
        EXPECT_EQ(Level().m_regenPoints[1]->m_regenState, zadCorvathRegenPoint::kStateWaitingTrigger);
    }
}

// ---- multiplayer placement ----------------------------------------------------------------------------------

// A point that never spawns (an unknown spawn type): free and cooled down from the start.
PICRecord FreePoint(int32 type, float x, uint16_t regenMode = 0)
{
    return PICRecord{9, regenMode, 0, 0, {x, 0, 0}, 0, uint16_t(type), -1};
}

class PlacementTest : public RegenPointTest {
protected:
    // One game tic with the level's step.
    void LevelTic()
    {
        // The event and the pickups come first, so a point whose cool-down ends in this tic is
        // already free when the level looks for a place.
        GameTic();
        Level().Tick();
    }
    // Deletes the removed pickups, as the object loop does at the end of a tic.
    void DeleteRemovedPickups()
    {
        // The objects are collected first and removed in a second loop, as taking a node out
        // during the walk would break the step to the next one.
        std::vector<zadGameObject*> removed;
        zadLinkList<zadGameObject>* head = &m_list.GetHead();
        for (zadLinkList<zadGameObject>* n = head->Next(); n != head; n = n->Next()) {
            if (n->Owner() != nullptr && n->Owner()->IsRemoved() && n->Owner()->IsA(&zadCorvathPickup::StaticClass())) {
                removed.push_back(n->Owner());
            }
        }
        for (zadGameObject* object : removed) {
            m_list.RemoveGameObject(object);
        }
    }
    std::vector<zadCorvathPickup*> OfClass(const char* name)
    {
        std::vector<zadCorvathPickup*> out;
        for (zadCorvathPickup* p : Pickups()) {
            // The exact class name is compared, not the family, so a red flag does not count as a
            // chase flag although both derive from the same base.
            if (std::string(p->GetClass()->GetName()) == name) {
                out.push_back(p);
            }
        }
        return out;
    }
};

TEST_F(PlacementTest, ATakenPickupWaitsForFiveFreePointsAndTwoComeBackACoolDownApart)
{
    std::vector<PICRecord> records;
    for (int32 i = 0; i < 7; ++i) {
        records.push_back(PICRecord{0, 0, 0, 0, {float(i) * 10.0f, 0, 0}, 0, kPlain, -1});
    }
    LoadPoints(records, GAMEMODE_FREEFORALL);
    ASSERT_EQ(Pickups().size(), 7u);
    // Six taken in one tic: their points free up after the release cool-down, and the six wait.
    std::vector<zadCorvathPickup*> taken = Pickups();
    taken.pop_back();
    for (zadCorvathPickup* p : taken) {
        p->PickUp(&Player(0));
    }
    // The seventh pickup stays in the level. Each of the six taken leaves a record in the queue,
    // which keeps what has to come back but not where.
    EXPECT_EQ(Level().m_pickupPlacements.Length(), 6u);
    std::vector<int32> placedAt;
    for (int32 tic = 1; tic <= 400; ++tic) {
        const size_t before = Pickups().size();
        LevelTic();
        if (Pickups().size() > before) {
            placedAt.push_back(tic);
        }
    }
    // Six free points, then five: two placements 26 tics apart (25.352114 counted down by one a
    // tic); with four free points and no preferred one the other four wait.
    ASSERT_EQ(placedAt.size(), 2u);
    EXPECT_GE(placedAt[0], 253);
    EXPECT_EQ(placedAt[1] - placedAt[0], 26);
    EXPECT_EQ(Level().m_pickupPlacements.Length(), 4u);
    const std::vector<zadCorvathPickup*> now = Pickups();
    // One pickup that was not taken and the two that came back.
    EXPECT_EQ(now.size(), 3u);
    for (zadCorvathPickup* p : now) {
        ASSERT_NE(p->m_pRegenPoint, nullptr);
        EXPECT_EQ(p->m_pRegenPoint->m_regenState, zadCorvathRegenPoint::kStateTaken);
    }
}

TEST_F(PlacementTest, APointOfModeOneKeepsItsOwnTypeWhateverElseIsFree)
{
    std::vector<PICRecord> records = {FreePoint(kPlain, 500.0f, 1)};
    for (int32 i = 0; i < 6; ++i) {
        records.push_back(FreePoint(kShield, float(i) * 10.0f));
    }
    LoadPoints(records, GAMEMODE_FREEFORALL);
    zadCorvathLevel& level = Level();
    const zadRuntimeClass* plain = zadRuntimeClass::Find(Info(kPlain)->className.c_str());
    // Seven points are free and one is preferred. A choice by chance would hit it eight times
    // running with a probability of one in 7^8, so eight rounds are enough to tell a preference
    // from luck.
    for (int32 round = 0; round < 8; ++round) {
        ASSERT_TRUE(level.PlacePickup(plain, Info(kPlain)));
        ASSERT_EQ(Pickups().size(), 1u);
        EXPECT_EQ(Pickups()[0]->m_pRegenPoint, level.m_regenPoints[0]) << round;
        // Each placement starts the cool-down, yet the next round succeeds at once: PlacePickup
        // does not itself wait for it, so the caller has to.
        EXPECT_EQ(level.m_fPickupPlacementTime, kPlacementCoolDown);
        RemovePickups();
        // RemovePickups does not make the point ready for the next round, so it is set free by
        // hand.
        level.m_regenPoints[0]->m_regenState = zadCorvathRegenPoint::kStateFree;
    }
    // The preferred point alone is enough; without it and with fewer than five others, nothing.
    for (uint64 i = 1; i < 3; ++i) {
        level.m_regenPoints[i]->m_regenState = zadCorvathRegenPoint::kStateTaken;
    }
    EXPECT_TRUE(level.PlacePickup(plain, Info(kPlain)));
    RemovePickups();
    EXPECT_FALSE(level.PlacePickup(plain, Info(kPlain)));
    EXPECT_TRUE(Pickups().empty());
    // A record without class or definition is accepted and makes nothing; a client places nothing.
    EXPECT_TRUE(level.PlacePickup(nullptr, Info(kPlain)));
    EXPECT_TRUE(level.PlacePickup(plain, nullptr));
    // The preferred point is free again, so the client's refusal below cannot be due to a lack of
    // places.
    level.m_regenPoints[0]->m_regenState = zadCorvathRegenPoint::kStateFree;
    m_net.state = NETSTATE_JOINED;
    EXPECT_FALSE(level.PlacePickup(plain, Info(kPlain)));
    EXPECT_TRUE(Pickups().empty());
}

TEST_F(PlacementTest, OnlyTakenPickupsOfAMultiplayerServerAreQueued)
{
    const struct {
        int32 mode;
        int32 net;
        int32 type;
        bool queued;
    } cases[] = {{GAMEMODE_FREEFORALL, NETSTATE_NONE, kPlain, true},
                 {GAMEMODE_FREEFORALL, NETSTATE_HOSTING, kShield, true},
                 {GAMEMODE_SINGLEPLAYER, NETSTATE_NONE, kPlain, false},
                 {GAMEMODE_FREEFORALL, NETSTATE_JOINED, kPlain, false},
                 {GAMEMODE_BOUNTY, NETSTATE_NONE, kBounty, false}};
    for (const auto& c : cases) {
        // The level is loaded without a network state, so that it spawns its pickup in each case;
        // the state under test is set just before Despawn.
        m_net.state = NETSTATE_NONE;
        LoadPoints({PICRecord{0, 0, 0, 0, {0, 0, 0}, 0, uint16_t(c.type), -1}}, c.mode);
        ASSERT_EQ(Pickups().size(), 1u) << c.type;
        m_net.state = c.net;
        // Despawn without a collection is enough to enter the queue. The bounty is left out,
        // because the bounty modes place it by a rule of their own, with CanPlaceBountyPickup.
        Pickups()[0]->Despawn();
        ASSERT_EQ(Level().m_pickupPlacements.Length(), c.queued ? 1u : 0u) << c.mode << " " << c.net << " " << c.type;
        if (c.queued) {
            EXPECT_EQ(Level().m_pickupPlacements[0].m_pInfo, Info(c.type));
            EXPECT_STREQ(Level().m_pickupPlacements[0].m_pClass->GetName(), Info(c.type)->className.c_str());
        }
        m_net.state = NETSTATE_NONE;
        RemovePickups();
    }
    // A new PIC file empties the queue.
    LoadPoints({PICRecord{0, 0, 0, 0, {0, 0, 0}, 0, kPlain, -1}}, GAMEMODE_FREEFORALL);
    Pickups()[0]->Despawn();
    ASSERT_EQ(Level().m_pickupPlacements.Length(), 1u);
    RemovePickups();
    LoadPoints({}, GAMEMODE_FREEFORALL);
    EXPECT_EQ(Level().m_pickupPlacements.Length(), 0u);
}

TEST_F(PlacementTest, FlagChaseKeepsOneFlagInPlayWhileNobodyCarriesIt)
{
    std::vector<PICRecord> records;
    for (int32 i = 0; i < 5; ++i) {
        // Five free points are exactly what a placement without a preferred point needs.
        records.push_back(FreePoint(kPlain, float(i) * 10.0f));
    }
    LoadPoints(records, GAMEMODE_FLAGCHASE);
    LevelTic();
    ASSERT_EQ(OfClass("zadCorvathFlagPickup").size(), 1u);
    EXPECT_EQ(Level().m_fPickupPlacementTime, kPlacementCoolDown);
    // 60 tics hold more than two cool-downs of 26, so a second flag would have had time to appear.
    for (int32 tic = 0; tic < 60; ++tic) {
        LevelTic();
    }
    EXPECT_EQ(OfClass("zadCorvathFlagPickup").size(), 1u) << "one flag at a time";
    // Carried: none placed, even with the flag object gone.
    zadPuppet* ship = Ship(0);
    Player(0).m_bInGame = true;
    ship->m_objectFlags |= 0x80000;
    RemovePickups();
    // A removed flag still in the object list counts until the end of its tic.
    EXPECT_FALSE(CanPlaceFlagPickup());
    ship->m_objectFlags &= ~0x80000;
    EXPECT_FALSE(CanPlaceFlagPickup());
    ship->m_objectFlags |= 0x80000;
    DeleteRemovedPickups();
    // Enough places are free again, so what stops the next placement is the carried bit alone.
    for (int32 point = 0; point < 5; ++point) {
        Level().m_regenPoints[uint64(point)]->m_regenState = zadCorvathRegenPoint::kStateFree;
    }
    EXPECT_FALSE(CanPlaceFlagPickup());
    LevelTic();
    EXPECT_TRUE(OfClass("zadCorvathFlagPickup").empty());
    // Dropped with none in the level: placed on the next tic (the cool-down is over).
    ship->m_objectFlags &= ~0x80000;
    EXPECT_TRUE(CanPlaceFlagPickup());
    LevelTic();
    EXPECT_EQ(OfClass("zadCorvathFlagPickup").size(), 1u);
    // The bounty of the bounty modes follows the same rule with its own bit.
    EXPECT_TRUE(CanPlaceBountyPickup());
    ship->m_objectFlags |= 0x40000;
    EXPECT_FALSE(CanPlaceBountyPickup());
    ship->m_objectFlags &= ~0x40000;
    // A bounty lying in the level blocks another just as a carried one does.
    Create(kBounty, kPickupAt);
    EXPECT_FALSE(CanPlaceBountyPickup());
}

TEST_F(PlacementTest, TheShuffleMovesOnlyPlacesAndDependsOnlyOnItsDraws)
{
    std::vector<PICRecord> records;
    for (int32 i = 0; i < 12; ++i) {
        // The spawn type 9 makes no pickups, so the test sees the points alone. Delay, mode and
        // type are computed from i, so a value that moved along with its place would be found by
        // its index.
        records.push_back(PICRecord{9,
                                    uint16_t(i % 2),
                                    float(i),
                                    0,
                                    {float(i) * 10.0f, 0, 0},
                                    uint16_t(i % 2),
                                    uint16_t(i % 3 == 0 ? kShield : kPlain),
                                    -1});
    }
    LoadPoints(records, GAMEMODE_FREEFORALL);
    zadCorvathRegenPointList& points = Level().m_regenPoints;
    // The list is fetched from the level on each call, because a load in between may replace it.
    // Group and x are taken as one pair, since a place is both together.
    auto places = [&] {
        const zadCorvathRegenPointList& points = Level().m_regenPoints;
        std::vector<std::pair<int32, float>> out;
        for (uint64 i = 0; i < points.Length(); ++i) {
            out.push_back({points[i]->m_nGroup, points[i]->m_position.x});
        }
        return out;
    };
    const auto file = places();
    zadMersenneTwister first(1234);
    RegenPoint_ShufflePlaces(points, &first);
    const auto shuffled = places();
    EXPECT_NE(shuffled, file);
    EXPECT_TRUE(std::is_permutation(shuffled.begin(), shuffled.end(), file.begin()));
    for (uint64 i = 0; i < points.Length(); ++i) {
        // Everything but the place stays the point's own.
        EXPECT_EQ(points[i]->m_nIndex, int32(i));
        EXPECT_EQ(points[i]->m_fDelay, float(i));
        EXPECT_EQ(points[i]->m_regenMode, int32(i % 2));
        EXPECT_EQ(points[i]->m_nPickupType, i % 3 == 0 ? kShield : kPlain);
    }
    // The same seed on the same places gives the same permutation.
    LoadPoints(records, GAMEMODE_FREEFORALL);
    zadMersenneTwister again(1234);
    RegenPoint_ShufflePlaces(Level().m_regenPoints, &again);
    EXPECT_EQ(places(), shuffled);

    // Loading: sv_randomizePickups in multiplayer only; a single point never moves.
    {
        ScopedCvar on(sv_randomizePickups, "1");
        LoadPoints(records, GAMEMODE_SINGLEPLAYER);
        EXPECT_EQ(places(), file);
        LoadPoints(records, GAMEMODE_FREEFORALL);
        EXPECT_NE(places(), file);
        // The record at index 3 has x = 30, and with one point there is nothing to swap it with.
        LoadPoints({records[3]}, GAMEMODE_FREEFORALL);
        EXPECT_EQ(Level().m_regenPoints[0]->m_position.x, 30.0f);
    }
    LoadPoints(records, GAMEMODE_FREEFORALL);
    // The scoped cvar has ended with its block, so the same multiplayer load now leaves the places
    // as the file has them.
    EXPECT_EQ(places(), file);
}

TEST_F(PlacementTest, RemovePickupsOfTypeTakesOnlyThatTypeAndReturnsItsNodes)
{
    zadCorvathPickup* red = Create(kRedFlag, kPickupAt);
    zadCorvathPickup* chase = Create(kChaseFlag, kPickupAt);
    zadCorvathPickup* plain = Create(kPlain, kPickupAt);
    // A type that nothing in the level has: no pickup may go, and the count of used nodes has to
    // be back at 0 even after a search without a hit.
    RemovePickupsOfType(999);
    EXPECT_FALSE(red->IsRemoved());
    EXPECT_EQ(RemovePickupsOfType_UsedNodes(), 0);
    // A second red flag, so that the removal below has to go on after its first match.
    Create(kRedFlag, zadVec3(0.0f, 0.0f, 0.0f));
    RemovePickupsOfType(uint32(kRedFlag));
    EXPECT_TRUE(OfClass("zadCorvathFlagRedPickup").empty());
    EXPECT_TRUE(red->IsRemoved());
    EXPECT_FALSE(chase->IsRemoved());
    EXPECT_FALSE(plain->IsRemoved());
    // The nodes used to collect the matches are given back after the call, so repeated removals do
    // not use them up.
    EXPECT_EQ(RemovePickupsOfType_UsedNodes(), 0);
}

} // namespace
