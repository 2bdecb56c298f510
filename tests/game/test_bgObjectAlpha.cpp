// Alpha's key door with the content the build made (every file of the base package's stage, the
// level as the build imported it), in single player on the real game instance and play loop with
// no window: the key pickup in the bend is spawned and taken by a ship flying through it, which
// sets the trigger variable and shows the level's text; the locked glasshouse door holds a ship
// without the key and opens for the ship that holds it, which then flies through into the
// glasshouse. The process has no sound service: the pickup's feedback must not need one. The
// annex's crate, made the object to defend and shot down, blows apart.
#include "support/alphaLevel.h"
#include "support/fileHelpers.h"
#include "support/memoryPak.h"
#include "support/parallelJobsHelpers.h"
#include "support/recordingRHI.h"

#include "game/bgObject/bgObject.h"
#include "game/bgObject/bgObjectKinds.h"
#include "game/corvathGame.h"
#include "game/defs/definitions.h"
#include "game/defs/pickupDef.h"
#include "game/game.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathPickup.h"
#include "game/level/corvathTrigger.h"
#include "game/particles/particle.h"
#include "game/particles/particleDefs.h"
#include "game/particles/particleManager.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "script/scriptManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

// The game's start reads the language files through mcpp, whose macro look-up compares names with
// memcmp over the longer one's length (inside its own block; see test_localization.cpp).
extern "C" const char* __asan_default_options()
{
    return "strict_memcmp=0";
}

namespace {

constexpr int32 kAlphaKeyType = 23;
constexpr int32 kAlphaBend = 3;
constexpr int32 kAlphaGlasshouse = 4;

// The living pickups of a type.
int32 BGOAlphaPickupsOfType(int32 type, zadCorvathPickup** found)
{
    int32 count = 0;
    zadLinkList<zadGameObject>* head = zadGameObjectHelperLocal::Get().GetObjectList();
    for (zadLinkList<zadGameObject>* n = head->Next(); n != head; n = n->Next()) {
        auto* p = zadObject::Cast<zadCorvathPickup>(n->Owner());
        if (p != nullptr && !p->IsRemoved() && !p->m_bDespawned && p->m_pPickupInfo != nullptr &&
            p->m_pPickupInfo->type == type) {
            *found = p;
            ++count;
        }
    }
    return count;
}

// The level's door of that index in the map's list of background objects (the glasshouse door
// first, then the pumps door).
zadCorvathBGObjectDoor* BGOAlphaDoor(uint32 index)
{
    zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    return index < level.m_pBGObjectActors.Length()
               ? zadObject::Cast<zadCorvathBGObjectDoor>(level.m_pBGObjectActors[index])
               : nullptr;
}

// Whether the level's text was shown (its first-shown order is set once it is).
bool BGOAlphaTextShown(const char* text)
{
    zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    for (uint32 i = 0; i < level.m_msgInfos.Length(); ++i) {
        if (std::string(level.GetLevelMessageText(i)).rfind(text, 0) == 0) { // the line may keep its end
            return level.m_msgInfos[i].m_iFirstShownOrder != -1;
        }
    }
    ADD_FAILURE() << "no level text " << text;
    return false;
}

// The ship put down at a place of a group, flying at a velocity (as "bugitgo" leaves it).
void BGOAlphaPlace(zadPuppet& ship, const zadVec3& at, int32 group, const zadVec3& velocity)
{
    ship.m_origin = at;
    ship.m_group = group;
    ship.m_velocity = velocity;
    ship.m_thrust = zadVec3(0, 0, 0);
    ship.LinkToGroups();
}

class BGOAlphaTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        jobtest::UseWorkers(2);
        sAddedStage = sPak->Get().AddFolder(ZAD_DATA_STAGE_DIR);
    }
    void SetUp() override { ASSERT_TRUE(sAddedStage) << ZAD_DATA_STAGE_DIR; }
    // Each test's game starts the scripts (the core and level scripts) again: the last one's go.
    void TearDown() override { zad::cScriptManager->Shutdown(); }

    // As zadTest::BeginAlpha, with the numbered "Pickup" blocks read (from their text, as the
    // game's start reads them) after the game's start.
    static bool Begin(zadGameInstance& game)
    {
        game.Init();
        game.Start();
        static bool read = false;
        if (!read) {
            read = true;
            std::ifstream in(std::filesystem::path(ZAD_DATA_STAGE_DIR) / "defs/pickups.txt", std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            Defs_ReadBlocksFromText(zadPickupInfoDefinition::Instance().GetBlocks(), "Pickup", "defs/pickups.txt",
                                    text.str().c_str());
            zadPickupInfoDefinition::Instance().ApplyBlocks();
        }
        zadChangeCorvathLevel::SetMapName("alpha", "test");
        game.m_pendingGameState = GS_CHANGELEVEL;
        game.Tick();
        game.Tick();
        return game.m_gameState == GS_LEVEL && game.m_players[0].GetPuppet() != nullptr;
    }

    static void TearDownTestSuite()
    {
        zad::cScriptManager->Shutdown(); // the game's start began it (the core and level scripts)
        sPak.reset();
    }

    static inline std::unique_ptr<zadTest::ScopedMemoryPak> sPak = std::make_unique<zadTest::ScopedMemoryPak>();
    static inline bool sAddedStage = false;
    zadTest::RecordingRHI m_rhi;
    zadTest::ScopedRecordingRHI m_rhiScope{m_rhi};
};

TEST_F(BGOAlphaTest, TheKeyIsTakenInTheBendAndOpensTheGlasshouseDoorWhichHoldsAShipWithoutIt)
{
    zadTest::GameScope game;
    ASSERT_TRUE(Begin(*game));
    for (int32 i = 0; i < 50; ++i) {
        game->Tick(); // past the pickups' fade-in
    }
    zadPlayer& pilot = game->m_players[0];
    zadPuppet* ship = pilot.GetPuppet();
    ASSERT_NE(ship, nullptr);
    zadCorvathPickup* key = nullptr;
    ASSERT_EQ(BGOAlphaPickupsOfType(kAlphaKeyType, &key), 1);
    EXPECT_EQ(key->m_group, kAlphaBend);
    EXPECT_TRUE(key->IsTakable());
    zadCorvathBGObjectDoor* door = BGOAlphaDoor(0);
    ASSERT_NE(door, nullptr);
    ASSERT_TRUE(door->m_pBGOInfo->m_bLocked);
    zadCorvathTriggerVar* doorKey = zadCorvathGame::GetLevel()->m_triggerSystem.FindModVariable("doorKey");
    ASSERT_NE(doorKey, nullptr);

    // Without the key the ship flies into the door, which stays shut and locked; the ship stays in
    // the bend.
    BGOAlphaPlace(*ship, zadVec3(1280, 900, 96), kAlphaBend, zadVec3(0, 6, 0));
    for (int32 i = 0; i < 60; ++i) {
        game->Tick();
    }
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_CLOSED);
    EXPECT_TRUE(door->m_pBGOInfo->m_bLocked);
    EXPECT_EQ(ship->m_group, kAlphaBend);
    EXPECT_LT(ship->m_origin.y, 1024.0f);

    // Through the key: taken, counted, the variable set and the text shown.
    BGOAlphaPlace(*ship, zadVec3(1280, 560, 64), kAlphaBend, zadVec3(0, 4, 0));
    for (int32 i = 0; i < 30 && key->IsTakable(); ++i) {
        game->Tick();
    }
    EXPECT_FALSE(key->IsTakable()) << "the key was not taken";
    EXPECT_EQ(pilot.m_pickupCounts[uint32(kAlphaKeyType)], 1);
    EXPECT_EQ(doorKey->m_iValue, 1);
    for (int32 i = 0; i < 5; ++i) {
        game->Tick();
    }
    EXPECT_TRUE(BGOAlphaTextShown("The glasshouse door is open."));

    // Into the door with the key: it unlocks (using the key up), opens and lets the ship through.
    BGOAlphaPlace(*ship, zadVec3(1280, 900, 96), kAlphaBend, zadVec3(0, 6, 0));
    bool opened = false;
    for (int32 i = 0; i < 400 && ship->m_group != kAlphaGlasshouse; ++i) {
        ship->m_velocity = zadVec3(0, 6, 0);
        game->Tick();
        opened = opened || door->m_nDoorState != zadCorvathBGObjectDoor::DOOR_CLOSED;
    }
    EXPECT_TRUE(opened);
    EXPECT_FALSE(door->m_pBGOInfo->m_bLocked);
    EXPECT_EQ(pilot.m_pickupCounts[uint32(kAlphaKeyType)], 0);
    EXPECT_EQ(ship->m_group, kAlphaGlasshouse) << "the ship is at " << ship->m_origin.ToString().c_str();
}

// The annex's crate made the single-player mode's defended object through the real trigger event
// (29): while it holds out nothing happens; shot down (its shield gone through its own OnHit), the
// mode's next tic ends the game, blows its model apart (debris effects from data/particles where
// it stood: it used to be only hidden) and hides it, and the level lets it go.
TEST_F(BGOAlphaTest, TheDefendedCrateBlowsApartWhenItIsLost)
{
    zadTest::GameScope game;
    ASSERT_TRUE(Begin(*game));
    for (int32 i = 0; i < 10; ++i) {
        game->Tick(); // the mode ticks from the level's sixth tic on
    }
    zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    uint16 index = 0;
    zadCorvathBGObject* crate = nullptr;
    for (uint64 i = 0; i < level.m_pBGObjectActors.Length(); ++i) {
        zadCorvathBGObject* object = level.m_pBGObjectActors[i];
        if (object != nullptr && object->m_pBGOInfo != nullptr &&
            std::string(object->m_pBGOInfo->m_modelPath.c_str()).find("crate.cob") != std::string::npos) {
            crate = object;
            index = uint16(i);
        }
    }
    ASSERT_NE(crate, nullptr);
    crate->m_shield = 50.0f;
    const uint8 params[2] = {uint8(index & 0xFF), uint8(index >> 8)};
    BGObject_EventSetDefendObjective(params);
    ASSERT_EQ(level.m_defendObjective.Get(), crate);
    auto debris = [&] {
        int32 count = 0;
        const zadLinkList<zadParticle>* active = zadGame::cParticles->GetActiveParticles();
        for (const zadLinkList<zadParticle>* n = active->Next(); n != active; n = n->Next()) {
            const zadParticle* p = n->Owner();
            if (!p->IsRemoved() && p->m_pFile != nullptr && (p->m_pFile->typeID == 30 || p->m_pFile->typeID == 31) &&
                p->m_origin.Distance(crate->m_origin) < 256.0f) {
                ++count;
            }
        }
        return count;
    };
    game->Tick();
    EXPECT_EQ(debris(), 0);
    EXPECT_FALSE(crate->IsHidden());
    zadPuppet* ship = game->m_players[0].GetPuppet();
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(ship->m_dwPuppetFlags & PSF_KILLED, 0u);

    for (int32 i = 0; i < 100 && crate->m_shield > 0.0f; ++i) {
        crate->OnHit(ship, 0, 1000.0f);
    }
    ASSERT_LE(crate->m_shield, 0.0f);
    game->Tick();
    EXPECT_GT(debris(), 0) << "the crate's model did not blow apart";
    EXPECT_TRUE(crate->IsHidden());
    EXPECT_EQ(level.m_defendObjective.Get(), nullptr);
    EXPECT_NE(ship->m_dwPuppetFlags & PSF_KILLED, 0u) << "the game did not end";
}

} // namespace
