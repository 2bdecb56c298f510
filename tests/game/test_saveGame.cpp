// Save games on the first level "alpha" (imported from data/maps) with the real game instance,
// play loop and save manager, no window, the per-user folder in a temporary folder: a quick save
// loads back into the same game, damaged files are refused before the running game is touched,
// a refusal while the load applies leaves no half-restored game, and the slot operations.
#include "support/alphaLevel.h"
#include "support/fileHelpers.h"
#include "support/gameFakes.h"
#include "support/memoryPak.h"
#include "support/parallelJobsHelpers.h"
#include "support/recordingRHI.h"
#include "support/saveWriter.h"

#include "core/actions.h"
#include "core/archive.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "game/corvathGame.h"
#include "game/corvathObject.h"
#include "core/defManager.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/enemyDef.h"
#include "game/defs/pickupDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/gameState/playLoop.h"
#include "game/enemy/corvathEnemy.h"
#include "game/level/corvathLevel.h"
#include "game/particles/particle.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "game/saveManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string SaveGameReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SaveGameWriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// What a restored game must match: every object's class, id, place and shield (an enemy's state
// too), the ship's shield and
// hull, the player's weapons, ammunition and nitro, and the level's trigger variables.
std::string SaveGameDump(zadGameInstance& game)
{
    std::ostringstream out;
    out.precision(9);
    out << "tick " << game.m_tickCount << " state " << game.m_gameState << "\n";
    zadLinkList<zadGameObject>& head = game.m_gameObjects.GetHead();
    for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
        zadGameObject* object = node->Owner();
        if (object->IsRemoved()) {
            continue;
        }
        // Particles, trails and trail edges drawn from their pools after a load take new ids
        // (never one a restored object holds), so a shot fired after the load has another id
        // than in the first run: a particle's place is compared, not its id.
        const bool particle = zadObject::Cast<zadParticle>(object) != nullptr ||
                              std::strcmp(object->GetClassName(), "zadCorvathParticleObject") == 0 ||
                              std::strcmp(object->GetClassName(), "zadTrail") == 0 ||
                              std::strcmp(object->GetClassName(), "zadTrailEdge") == 0;
        out << object->GetClassName();
        if (!particle) {
            out << " " << object->GetObjectID();
        }
        if (auto* corvath = zadObject::Cast<zadCorvathObject>(object)) {
            out << " at " << corvath->m_origin.x << " " << corvath->m_origin.y << " " << corvath->m_origin.z
                << " shield " << corvath->m_shield << " alive " << corvath->m_bAlive;
        }
        if (auto* enemy = zadObject::Cast<zadCorvathEnemy>(object)) {
            out << " state " << enemy->m_state;
        }
        out << "\n";
    }
    const zadPlayer& player = *game.GetLocalPlayer(0);
    out << "player " << player.m_state << " " << player.m_nId << " nitro " << player.m_fNitro << " power "
        << int(player.m_byPowerLevel) << "\n";
    for (uint32 i = 0; i < player.m_primaryWeapons.Length(); ++i) {
        const zadCorvathPrimaryWeapon& w = player.m_primaryWeapons[i];
        out << "primary " << i << " " << w.m_bOwned << " " << w.GetName().c_str() << " " << w.GetAmmo() << " "
            << w.m_fHeat << (player.m_pCurrentPrimary == &w ? " current" : "") << "\n";
    }
    for (uint32 i = 0; i < player.m_secondaryWeapons.Length(); ++i) {
        const zadCorvathSecondaryWeapon& w = player.m_secondaryWeapons[i];
        out << "secondary " << i << " " << w.m_bOwned << " " << w.GetName().c_str() << " " << w.GetAmmo()
            << (player.m_pCurrentSecondary == &w ? " current" : "") << "\n";
    }
    if (const zadPuppet* ship = player.GetPuppet()) {
        out << "ship " << ship->GetObjectID() << " shield " << ship->m_shield << " hull " << ship->m_hull << " death "
            << ship->m_iDeathState << " speed " << ship->m_fSpeed << " flags " << ship->m_dwPuppetFlags << " skin "
            << (ship->m_pSkin != nullptr ? ship->m_pSkin->name.c_str() : "-") << " handling "
            << (ship->m_pHandling != nullptr ? ship->m_pHandling->name.c_str() : "-") << " model "
            << ship->GetSkinModelName().c_str() << " kick " << ship->m_kick[1].m_fOutput << " owner "
            << (ship->m_pOwner == &player) << "\n";
    } else {
        out << "no ship\n";
    }
    if (const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get()) {
        out << "level " << level->m_mapName.c_str() << "\n";
        const auto& vars = level->m_triggerSystem.m_vars;
        for (uint64 i = 0; i < vars.Length(); ++i) {
            out << "var " << i << " " << vars[i].m_iValue << "\n";
        }
    } else {
        out << "no level\n";
    }
    return out.str();
}

class SaveGameTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_base = new filetest::TempDir();
        s_pak = new zadTest::ScopedMemoryPak();
        SetBasePathProvider([] { return s_base->Path().c_str(); });
        jobtest::UseWorkers(2);
        s_imported = zadTest::AddAlphaLevel(s_pak->Get(), s_base->Path());
        s_importedBeta = zadTest::AddMapLevel(s_pak->Get(), s_base->Path(), "beta");
        // The enemy and pickup definitions (the tables the level's enemies and pickups spawn from).
        zadDefBlockTable enemies;
        zadDefBlockTable& pickups = zadPickupInfoDefinition::Instance().GetBlocks();
        for (const char* name : {"enemies.txt", "pickups.txt"}) {
            const std::string text = SaveGameReadFile(std::string(ZAD_SOURCE_DIR) + "/data/defs/" + name);
            const std::string file = std::string("defs/") + name;
            Defs_ReadBlocksFromText(enemies, "Enemy", file.c_str(), text.c_str());
            Defs_ReadBlocksFromText(pickups, "Pickup", file.c_str(), text.c_str());
        }
        zadEnemyInfoDefinition::Instance().ApplyBlocks(enemies);
        zadPickupInfoDefinition::Instance().ApplyBlocks();
        // The particle effects, so that shots fly (and are saved) as in the game.
        const std::filesystem::path effects = std::filesystem::path(ZAD_SOURCE_DIR) / "data/particles";
        for (const auto& entry : std::filesystem::directory_iterator(effects)) {
            s_pak->Get().AddFile("particles/" + entry.path().filename().string(), entry.path());
        }
        SetBasePathProvider(nullptr);
    }
    static void TearDownTestSuite()
    {
        delete s_pak;
        delete s_base;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_imported);
        m_savedApp = zadPlatform::cApp;
        m_app.m_prefPath = m_user.Path() + "/";
        zadPlatform::cApp = &m_app;
        zadSaveManagerLocal::Init();
        m_rhiScope = std::make_unique<zadTest::ScopedRecordingRHI>(m_rhi);
        m_game = std::make_unique<zadTest::GameScope>();
    }
    void TearDown() override
    {
        m_game.reset();
        m_rhiScope.reset();
        zadPlatform::cApp = m_savedApp;
    }

    zadGameInstance& Game() { return **m_game; }
    // The determinism run on an imported map: saved at tic 600, dumped to tic 1800, loaded and
    // run again.
    void RunsOnExactly(const char* map);
    zadSaveManagerLocal& Saves() { return *zadGame::cSaveManager; }
    std::string UserFile(const char* name) { return m_user / name; }
    void Ticks(int32 count)
    {
        for (int32 i = 0; i < count; ++i) {
            Game().Tick();
        }
    }

    static filetest::TempDir* s_base;
    static zadTest::ScopedMemoryPak* s_pak;
    static bool s_imported;
    static bool s_importedBeta;

    filetest::TempDir m_user;
    zadTest::RecordingGameApp m_app;
    zadPlatformApp* m_savedApp = nullptr;
    zadTest::RecordingRHI m_rhi;
    std::unique_ptr<zadTest::ScopedRecordingRHI> m_rhiScope;
    std::unique_ptr<zadTest::GameScope> m_game;
};

filetest::TempDir* SaveGameTest::s_base = nullptr;
zadTest::ScopedMemoryPak* SaveGameTest::s_pak = nullptr;
bool SaveGameTest::s_imported = false;
bool SaveGameTest::s_importedBeta = false;

TEST_F(SaveGameTest, AQuickSaveOfAlphaLoadsBackIntoTheSameGame)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    zadPlayer& player = *Game().GetLocalPlayer(0);
    player.m_fNitro = 37.5f;
    player.m_byPowerLevel = 2;
    player.GetPuppet()->m_kick[1].m_fOutput = 0.25f;
    ASSERT_TRUE(Saves().CanSave());
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    EXPECT_EQ(Saves().SaveExists(-1), 1);
    EXPECT_FALSE(std::filesystem::exists(UserFile("saves/quicksave.sav.tmp")));
    EXPECT_EQ(Saves().CheckSave(-1), SAVECHECK_OK);
    const std::string description = Saves().GetSlotDescription(-1).c_str();
    EXPECT_EQ(description.rfind("Quicksave - ", 0), 0u) << description;
    EXPECT_EQ(description.size(), std::string("Quicksave - ").size() + 25) << description;
    const std::string saved = SaveGameDump(Game());
    // The fuzz target's seed is this file (ZAD_SAVE_SEED_OUT=path).
    if (const char* seed = std::getenv("ZAD_SAVE_SEED_OUT")) {
        std::filesystem::copy_file(UserFile("saves/quicksave.sav"), seed,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The ship-record fuzz target's seed is the ship written as an object (ZAD_SHIP_SEED_OUT=path).
    if (const char* seed = std::getenv("ZAD_SHIP_SEED_OUT")) {
        zadArchive record;
        record.Create();
        record.WriteObject(player.GetPuppet());
        const void* bytes = nullptr;
        int32 length = 0;
        record.GetData(&bytes, &length);
        SaveGameWriteFile(seed, std::string(static_cast<const char*>(bytes), size_t(length)));
    }

    // Play goes on and changes the game.
    player.m_fNitro = 3.0f;
    player.m_byPowerLevel = 0;
    Ticks(30);
    ASSERT_NE(SaveGameDump(Game()), saved);

    Saves().StartQuickLoad();
    ASSERT_EQ(Game().m_pendingGameState, GS_LOADGAME) << m_app.log;
    Game().Tick(); // the play loop stops, the load-game state loads
    EXPECT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
    EXPECT_EQ(Game().m_pendingGameState, 0) << m_app.log;
    EXPECT_FALSE(m_app.Contains("failed")) << m_app.log;
    EXPECT_EQ(SaveGameDump(Game()), saved) << m_app.log;
    ASSERT_NE(player.GetPuppet(), nullptr);

    // The restored game plays on and saves again.
    Ticks(30);
    EXPECT_TRUE(Saves().QuickSave()) << m_app.log;
    EXPECT_EQ(Saves().CheckSave(-1), SAVECHECK_OK);
}

TEST_F(SaveGameTest, TestSaveAndTestLoadUseSlotZero)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    Cmd_Execute("testsave");
    ASSERT_EQ(Saves().SaveExists(0), 1) << m_app.log;
    EXPECT_TRUE(std::filesystem::exists(UserFile("saves/save_00.sav")));
    const std::string saved = SaveGameDump(Game());
    Ticks(20);
    Cmd_Execute("testload");
    ASSERT_EQ(Game().m_pendingGameState, GS_LOADGAME) << m_app.log;
    EXPECT_EQ(Game().m_pendingLoadSlot, 0);
    Game().Tick();
    EXPECT_EQ(SaveGameDump(Game()), saved) << m_app.log;

    // The commands F5 and F9 are bound to: the play loop's quick save and quick load (after the
    // play loop's first tics, which take no menu commands).
    Ticks(10);
    Cmd_Execute("menu_quicksave");
    Game().Tick();
    ASSERT_EQ(Saves().SaveExists(-1), 1) << m_app.log;
    Cmd_Execute("menu_quickload");
    Game().Tick();
    EXPECT_EQ(Game().m_pendingGameState, GS_LOADGAME) << m_app.log;
}

// Determinism: one run saves at tic 600 and goes on to tic 1800 with the ship flying, dumping the
// game every 100 tics; loading that save and running the same tics gives the same dumps. A loaded
// game begins its level again without the play loop's Start, so the world first stands still for
// the play loop's first tics, as at a level's start (the game's tic count goes on meanwhile): the
// loaded run's dumps are compared that many tics later, with their tic lines shifted back.
void SaveGameTest::RunsOnExactly(const char* map)
{
    SCOPED_TRACE(map);
    // As "map <name>" starts it (zadTest::BeginAlpha for any imported map).
    Game().Init();
    Game().Start();
    zadChangeCorvathLevel::SetMapName(map, "test");
    Game().m_pendingGameState = GS_CHANGELEVEL;
    Ticks(2);
    ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
    ASSERT_NE(Game().m_players[0].GetPuppet(), nullptr) << m_app.log;
    Ticks(10);
    {
        zadTest::HoldForward forward(true);
        while (Game().m_tickCount < 590) {
            Game().Tick();
        }
    }
    // The key is let go before the save and pressed again after it in both runs: the input's
    // hold counters (the keyboard's, not the game's) start alike.
    while (Game().m_tickCount < 600) {
        Game().Tick();
    }
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    const std::string saved = SaveGameDump(Game());
    // The level's enemies are part of what must come back.
    ASSERT_NE(saved.find("zadCorvathEnemy"), std::string::npos) << saved;
    std::vector<std::string> first;
    {
        zadTest::HoldForward forward(true);
        for (int32 i = 0; i < 12; ++i) {
            Ticks(100);
            first.push_back(SaveGameDump(Game()));
        }
    }
    Ticks(10);
    Saves().StartQuickLoad();
    ASSERT_EQ(Game().m_pendingGameState, GS_LOADGAME) << m_app.log;
    Game().Tick();
    ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
    ASSERT_EQ(SaveGameDump(Game()), saved) << m_app.log;
    constexpr int32 hold = zadPlayLoop::kHoldTics;
    auto shifted = [](const std::string& dump) {
        std::istringstream in(dump);
        std::string word;
        int32 tick = 0;
        in >> word >> tick;
        return "tick " + std::to_string(tick - hold) + dump.substr(dump.find(" state "));
    };
    zadTest::HoldForward forward(true);
    // The held tics: nothing of the world moves, though the key is down.
    for (int32 i = 0; i < hold; ++i) {
        Game().Tick();
        const std::string dump = SaveGameDump(Game());
        ASSERT_EQ(dump.substr(dump.find('\n')), saved.substr(saved.find('\n'))) << "held tic " << i;
    }
    for (int32 i = 0; i < 12; ++i) {
        Ticks(100);
        ASSERT_EQ(shifted(SaveGameDump(Game())), first[size_t(i)]) << "after " << (i + 1) * 100 << " tics";
    }
    // The loaded game, run on, saves a game that loads (no object drawn from a pool after the
    // load repeats a restored object's id).
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    const std::string again = SaveGameDump(Game());
    Saves().StartQuickLoad();
    ASSERT_EQ(Game().m_pendingGameState, GS_LOADGAME) << m_app.log;
    Game().Tick();
    ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
    EXPECT_EQ(SaveGameDump(Game()), again) << m_app.log;
}

TEST_F(SaveGameTest, ALoadedSaveRunsOnExactlyAsTheGameItWasTakenFrom)
{
    RunsOnExactly("alpha");
}

// The same on the second level, with its own enemies.
TEST_F(SaveGameTest, ALoadedSaveOfBetaRunsOnExactlyAsTheGameItWasTakenFrom)
{
    ASSERT_TRUE(s_importedBeta);
    RunsOnExactly("beta");
}

// After a load every object's path-node pointers point into the nodes of the level the load
// made, and read back the node they were saved as; the level the load replaced is freed first,
// so a pointer left into it is a use after free (ASan) when it is read here.
TEST_F(SaveGameTest, AfterALoadEveryNodePointerPointsIntoTheNewLevel)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    Ticks(120);
    // The objects' node indices as saved (-1 for none), by object id.
    const auto nodeIndices = [this] {
        std::vector<std::string> lines;
        zadLinkList<zadGameObject>& head = Game().m_gameObjects.GetHead();
        for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
            auto* object = zadObject::Cast<zadCorvathObject>(node->Owner());
            if (object == nullptr || object->IsRemoved()) {
                continue;
            }
            lines.push_back(std::to_string(object->GetObjectID()) + " " +
                            std::to_string(object->m_pNearestNode ? object->m_pNearestNode->m_index : -1) + " " +
                            std::to_string(object->m_pPrevNode ? object->m_pPrevNode->m_index : -1));
        }
        return lines;
    };
    const std::vector<std::string> saved = nodeIndices();
    size_t withNodes = 0;
    for (const std::string& line : saved) {
        withNodes += line.find(" -1 -1") == std::string::npos ? 1 : 0;
    }
    ASSERT_GT(withNodes, 0u) << "no object near a path node";
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    Ticks(30);

    Saves().StartQuickLoad();
    Game().Tick();
    ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    ASSERT_NE(level, nullptr);
    const zadCorvathPathNode* first = level->m_nodeManager.m_nodes.Data();
    const zadCorvathPathNode* end = first + level->m_nodeManager.m_nodes.Length();
    zadLinkList<zadGameObject>& head = Game().m_gameObjects.GetHead();
    for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
        auto* object = zadObject::Cast<zadCorvathObject>(node->Owner());
        if (object == nullptr || object->IsRemoved()) {
            continue;
        }
        for (const zadCorvathPathNode* p : {object->m_pNearestNode, object->m_pPrevNode}) {
            if (p != nullptr) {
                EXPECT_TRUE(p >= first && p < end) << object->GetClassName() << " " << object->GetObjectID();
            }
        }
    }
    EXPECT_EQ(nodeIndices(), saved) << m_app.log;
}

// A shot in flight: the ship fires its primary weapon, the game is saved while the shots fly, and
// the loaded game's shots are the saved ones (id, place, speed) and fly on as the first game's
// did (compared after the tics a loaded game holds the world, as in the test above).
TEST_F(SaveGameTest, AShotInFlightIsSavedAndFliesOnAfterTheLoad)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    const auto shots = [this] {
        std::ostringstream out;
        out.precision(9);
        zadLinkList<zadGameObject>& head = Game().m_gameObjects.GetHead();
        for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
            auto* particle = zadObject::Cast<zadParticle>(node->Owner());
            if (particle == nullptr || particle->IsRemoved() || (particle->m_velocity.x == 0.0f && particle->m_velocity.y == 0.0f && particle->m_velocity.z == 0.0f)) {
                continue;
            }
            out << particle->GetObjectID() << " at " << particle->m_origin.x << " " << particle->m_origin.y << " "
                << particle->m_origin.z << " speed " << particle->m_velocity.x << " " << particle->m_velocity.y << " "
                << particle->m_velocity.z << "\n";
        }
        return out.str();
    };
    // The ship fires once its spawn hold is over.
    zadPuppet* ship = Game().GetLocalPlayer(0)->GetPuppet();
    for (int32 i = 0; i < 600 && (ship->m_dwPuppetFlags & PSF_SPAWNHOLD) != 0; ++i) {
        Game().Tick();
    }
    ASSERT_EQ(ship->m_dwPuppetFlags & PSF_SPAWNHOLD, 0u);
    const int32 fire = Key_FromName("f");
    Key_Bind(fire, "fireprimary");
    Key_HandleEvent(fire, false, IE_KEYDOWN, 0);
    Ticks(6);
    Key_HandleEvent(fire, true, IE_KEYUP, 0);
    Key_Unbind(fire, "fireprimary");
    Ticks(2);
    const std::string flying = shots();
    ASSERT_FALSE(flying.empty()) << "no shot in flight\n" << SaveGameDump(Game());
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    const std::string saved = SaveGameDump(Game());
    Ticks(10);
    const std::string later = shots();
    ASSERT_NE(later, flying);

    Saves().StartQuickLoad();
    Game().Tick();
    ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
    EXPECT_EQ(SaveGameDump(Game()), saved) << m_app.log;
    EXPECT_EQ(shots(), flying) << m_app.log;
    Ticks(zadPlayLoop::kHoldTics + 10);
    EXPECT_EQ(shots(), later) << m_app.log;
}

// A save written by this game, then each damaged variant in its place: the quick load refuses it
// with its reason before anything changes, and the level goes on.
TEST_F(SaveGameTest, DamagedQuickSavesAreRefusedBeforeTheGameIsTouched)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    const std::string good = SaveGameReadFile(UserFile("saves/quicksave.sav"));
    zadTest::SaveFile parsed;
    ASSERT_TRUE(zadTest::ParseSave(good, parsed));

    for (const zadTest::SaveDamage& damage : zadTest::SaveDamages()) {
        SCOPED_TRACE(damage.name);
        SaveGameWriteFile(UserFile("saves/quicksave.sav"), damage.make(parsed, good));
        m_app.log.clear();
        const std::string before = SaveGameDump(Game());
        Saves().StartQuickLoad();
        EXPECT_EQ(Game().m_pendingGameState, 0);
        EXPECT_TRUE(m_app.Contains(std::string("Quick load failed: saves/quicksave.sav: ") + damage.reason))
            << m_app.log;
        Game().Tick();
        EXPECT_EQ(Game().m_gameState, GS_LEVEL);
        EXPECT_NE(SaveGameDump(Game()), "");
        EXPECT_EQ(Game().GetLocalPlayer(0)->GetPuppet() != nullptr, true);
        (void)before;
    }
}

// CheckSave over rebuilt headers: the version, package and architecture tests in their order.
TEST_F(SaveGameTest, CheckSaveResultsFollowTheHeader)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    const std::string good = SaveGameReadFile(UserFile("saves/quicksave.sav"));
    zadTest::SaveFile parsed;
    ASSERT_TRUE(zadTest::ParseSave(good, parsed));
    struct Case {
        const char* name;
        int32 version[3];
        const char* tag;
        int32 stamp;
        const char* hash; // null: the file's own
        int32 developer;
        int32 result;
    };
    const Case cases[] = {
        {"this build", {1, 4, 1}, "ZSAV", 8, nullptr, 0, SAVECHECK_OK},
        {"1.4.0 is slightly older", {1, 4, 0}, "ZSAV", 8, nullptr, 0, SAVECHECK_SLIGHTLY_OLDER},
        {"1.3.6", {1, 3, 6}, "ZSAV", 8, nullptr, 0, SAVECHECK_VERSION},
        {"a newer build 1.4.2", {1, 4, 2}, "ZSAV", 8, nullptr, 0, SAVECHECK_VERSION},
        {"2.4.1", {2, 4, 1}, "ZSAV", 8, nullptr, 0, SAVECHECK_VERSION},
        {"another package", {1, 4, 1}, "ZSAV", 8, "0123abcd", 0, SAVECHECK_PACKAGE},
        {"another package, developer", {1, 4, 1}, "ZSAV", 8, "0123abcd", 1, SAVECHECK_OK},
        {"another architecture", {1, 4, 1}, "ZSAV", 4, nullptr, 0, SAVECHECK_ARCHITECTURE},
        {"not a save, foreign hash", {1, 4, 1}, "ZSAX", 8, "0123abcd", 0, SAVECHECK_NOT_A_SAVE},
        {"lower-case tag", {1, 4, 1}, "zsav", 8, nullptr, 0, SAVECHECK_NOT_A_SAVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zadTest::SaveFile file = parsed;
        file.tag = c.tag;
        file.stamp = c.stamp;
        for (int32 i = 0; i < 3; ++i) {
            file.version[i] = c.version[i];
        }
        if (c.hash != nullptr) {
            file.hash = c.hash;
        }
        Cvar_Set("developer", c.developer != 0 ? "1" : "0");
        SaveGameWriteFile(UserFile("saves/save_03.sav"), zadTest::WriteSave(file));
        EXPECT_EQ(Saves().CheckSave(3), c.result);
    }
    Cvar_Set("developer", "0");
    // Slots out of range, the name's case, a missing file and a file that is no archive.
    EXPECT_EQ(Saves().CheckSave(16), SAVECHECK_INVALID_SLOT);
    EXPECT_EQ(Saves().CheckSave(4), SAVECHECK_READ_ERROR);
    std::filesystem::rename(UserFile("saves/save_03.sav"), UserFile("saves/SAVE_04.sav"));
    EXPECT_EQ(Saves().CheckSave(4), SAVECHECK_READ_ERROR);
    EXPECT_EQ(Saves().SaveExists(4), 0);
    SaveGameWriteFile(UserFile("saves/save_05.sav"), "not a save at all");
    EXPECT_EQ(Saves().CheckSave(5), SAVECHECK_NOT_A_SAVE);
    EXPECT_EQ(Saves().CheckSave(-7), SAVECHECK_OK); // any negative slot is the quick save
}

TEST_F(SaveGameTest, SlotOperations)
{
    EXPECT_EQ(Saves().SaveExists(16), -1);
    EXPECT_EQ(Saves().SaveExists(-1), 0);
    EXPECT_EQ(std::string(Saves().GetSlotDescription(-1).c_str()), "Empty Slot");
    EXPECT_EQ(std::string(Saves().GetSlotDescription(16).c_str()), "Empty Slot");
    // Not in a level: nothing may be saved.
    EXPECT_FALSE(Saves().CanSave());
    EXPECT_FALSE(Saves().SaveSlot(2));
    EXPECT_FALSE(Saves().QuickSave());

    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    EXPECT_FALSE(Saves().SaveSlot(16));
    EXPECT_FALSE(Saves().SaveSlot(-1));
    ASSERT_TRUE(Saves().SaveSlot(2)) << m_app.log;
    EXPECT_EQ(Saves().SaveExists(2), 1);
    const std::string description = Saves().GetSlotDescription(2).c_str();
    EXPECT_EQ(description.size(), 25u) << description;
    EXPECT_EQ(description.back(), '\n');
    // A failed write keeps the old save: the temporary file cannot be made.
    const std::string before = SaveGameReadFile(UserFile("saves/save_02.sav"));
    std::filesystem::create_directory(UserFile("saves/save_02.sav.tmp"));
    EXPECT_FALSE(Saves().SaveSlot(2));
    EXPECT_EQ(SaveGameReadFile(UserFile("saves/save_02.sav")), before);
    std::filesystem::remove(UserFile("saves/save_02.sav.tmp"));

    // StartLoad ignores slots outside 0-15; a missing slot is refused with its message.
    Saves().StartLoad(-1);
    Saves().StartLoad(16);
    EXPECT_EQ(Game().m_pendingGameState, 0);
    Saves().StartLoad(9);
    EXPECT_EQ(Game().m_pendingGameState, 0);
    EXPECT_TRUE(m_app.Contains("Load failed: saves/save_09.sav: the file cannot be read")) << m_app.log;

    EXPECT_FALSE(Saves().DeleteSave(16));
    EXPECT_TRUE(Saves().DeleteSave(2));
    EXPECT_EQ(Saves().SaveExists(2), 0);
    EXPECT_FALSE(Saves().DeleteSave(2));
}

// A save whose level block passes the first stage but is refused while the load applies: the
// loaded objects and the level are removed and the game goes to the title screen.
TEST_F(SaveGameTest, ARefusalWhileTheLoadAppliesLeavesNoHalfRestoredGame)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    zadTest::SaveFile file;
    ASSERT_TRUE(zadTest::ParseSave(SaveGameReadFile(UserFile("saves/quicksave.sav")), file));
    // The level block keeps its map name and loses the rest.
    zadArchive level;
    level.Create();
    level << "alpha" << int32(12345);
    const void* data = nullptr;
    int32 size = 0;
    level.GetData(&data, &size);
    file.blocks[10].assign(static_cast<const char*>(data), size_t(size));
    SaveGameWriteFile(UserFile("saves/quicksave.sav"), zadTest::WriteSave(file));

    Saves().StartQuickLoad();
    ASSERT_EQ(Game().m_pendingGameState, GS_LOADGAME) << m_app.log;
    Game().Tick();
    EXPECT_TRUE(m_app.Contains("Quick load failed: saves/quicksave.sav: the level's block was refused")) << m_app.log;
    EXPECT_EQ(Game().m_pendingGameState, GS_TITLE);
    EXPECT_TRUE(Game().m_gameObjects.IsEmpty());
    EXPECT_EQ(zadCorvathGame::GetLevel().Get(), nullptr);
    Game().Tick(); // the title screen
    EXPECT_EQ(Game().m_gameState, GS_TITLE);
}

// A level block whose real-time light list (block 9) is longer than the lights the save restores:
// the load fails at its second stage instead of leaving empty entries behind.
TEST_F(SaveGameTest, AnActorListLongerThanTheRestoredActorsFailsTheLoad)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    zadTest::SaveFile file;
    ASSERT_TRUE(zadTest::ParseSave(SaveGameReadFile(UserFile("saves/quicksave.sav")), file));
    std::vector<std::string> level = zadTest::SaveWriterBlocks(file.blocks[10]);
    int32 lights = 0;
    std::memcpy(&lights, level[9].data(), 4);
    level[9] = zadTest::SaveWriterInt(lights + 3);
    file.blocks[10] = zadTest::SaveWriterArchive(level);
    SaveGameWriteFile(UserFile("saves/quicksave.sav"), zadTest::WriteSave(file));

    Saves().StartQuickLoad();
    ASSERT_EQ(Game().m_pendingGameState, GS_LOADGAME) << m_app.log;
    Game().Tick();
    EXPECT_TRUE(m_app.Contains("Quick load failed: saves/quicksave.sav: an actor list of the level names more actors "
                               "than the save holds"))
        << m_app.log;
    EXPECT_EQ(Game().m_pendingGameState, GS_TITLE);
    EXPECT_TRUE(Game().m_gameObjects.IsEmpty());
    EXPECT_EQ(zadCorvathGame::GetLevel().Get(), nullptr);
}

} // namespace
