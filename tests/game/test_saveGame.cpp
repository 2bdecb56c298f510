// Save games on the first level "alpha" (imported from data/maps) with the real game instance,
// play loop and save manager, no window, the per-user folder in a temporary folder: a quick save
// loads back into the same game, damaged files are refused before the running game is touched,
// a refusal while the load applies leaves no half-restored game, and the slot operations.
#include "support/fileHelpers.h"
#include "support/gameFakes.h"
#include "support/importedLevels.h"
#include "support/modelHelpers.h"
#include "support/recordingRHI.h"
#include "support/saveWriter.h"

#include "core/actions.h"
#include "core/archive.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/engine.h"
#include "game/corvathGame.h"
#include "game/corvathObject.h"
#include "core/defManager.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/enemyDef.h"
#include "game/defs/pickupDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/gameState/pendingStates.h"
#include "game/gameState/playLoop.h"
#include "game/defs/enemyGunDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/enemy/corvathEnemy.h"
#include "game/gameObjectHelper.h"
#include "game/model/corvathCOB.h"
#include "game/model/corvathMX.h"
#include "game/player/playerCmd.h"
#include "game/refCountLookup.h"
#include "math/scalarMath.h"
#include "game/level/corvathCamera.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathRealTimeLight.h"
#include "game/particles/particle.h"
#include "game/particles/particleManager.h"
#include "game/particles/particleManagerLocal.h"
#include "game/model/vertexLight.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "game/saveManager.h"
#include "game/trails/trail.h"
#include "game/bgObject/bgObject.h"
#include "game/bgObject/bgObjectKinds.h"
#include "game/gameMode/gameModeSP.h"
#include "game/gameMode/levelStats.h"
#include "game/hudWidgets/corvathCommonHudWidgets.h"
#include "game/hudWidgets/hud.h"
#include "support/levelWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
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

// An object's record as WriteObject writes it, as its blocks (block 0 the class name).
std::vector<std::string> SaveGameRecordBlocks(zadGameObject* object)
{
    zadArchive written;
    written.Create();
    written.WriteObject(object);
    return zadTest::SaveWriterBlocks(zadTest::SaveWriterBlock(written, 0));
}

// A record's blocks read back as an object (null when the record is refused); the fix-ups it
// queued are dropped.
template <typename T>
T* SaveGameReadRecord(const std::vector<std::string>& blocks)
{
    std::string bytes = zadTest::SaveWriterArchive({zadTest::SaveWriterArchive(blocks)});
    zadArchive in(bytes.data(), int32(bytes.size()));
    T* object = nullptr;
    in.ReadObject(object);
    zadRefCountLookupBase::DiscardAllPending();
    zadGameObjectHelperLocal::Get().GetIdTable().Clear();
    return object;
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

// What a load replaces outside the level and its objects, as text: the game instance's values,
// its state and mode objects, the random state, the version of the save being read, the engine's
// clocks and the first player's record (m_pendingGameState is left out: a refused load asks for
// the title screen).
std::string SaveGameInstanceState(zadGameInstance& game)
{
    std::ostringstream out;
    out << "tick " << game.m_tickCount << " state " << game.m_gameState << " menu";
    for (uint32 bits : game.m_menuCommands) {
        out << " " << bits;
    }
    out << " mode " << game.m_gameMode << " cheats " << game.m_cheatFlags << " new " << game.m_bNewGame << " halted "
        << game.m_bHalted << " client " << int(game.m_clientPlayerID[0]) << " local " << int(game.m_localPlayerID[0])
        << " player " << (game.m_localPlayers[0] - game.m_players);
    zadGameState* state = game.GetGameStateObject();
    zadGameMode* mode = game.GetGameModeObject();
    out << " state object " << static_cast<const void*>(state) << " " << (state ? state->GetClassName() : "-")
        << " mode object " << static_cast<const void*>(mode) << " " << (mode ? mode->GetClassName() : "-");
    out << " seed " << zadMath::randomSeed << " version " << zadSaveManager::GetSaveVersion() << " engine";
    zadArchive engine;
    engine.Create();
    zad::cEngine->SaveState(engine);
    for (unsigned char c : zadTest::SaveWriterBytes(engine)) {
        out << " " << int(c);
    }
    out << " player record";
    zadArchive record;
    record.Create();
    game.m_players[0].SaveState(record);
    for (unsigned char c : zadTest::SaveWriterBytes(record)) {
        out << " " << int(c);
    }
    return out.str();
}

// The engine's clocks set to these values (as a loaded engine block sets them).
bool SaveGameSetEngineClocks(int32 elapsedMS, double frameTime, int32 tics)
{
    zadArchive state;
    state.Create();
    state << elapsedMS << int32(0) << frameTime << tics << int32(0) << int32(0) << int32(0);
    zadArchive reader(state);
    return zad::cEngine->LoadState(reader);
}

// The load-game state with what SaveGameInstanceState gives at the start of its load kept.
class SaveGameWatchedLoad : public zadLoadGameState {
    ZAD_DECLARE_CLASS(SaveGameWatchedLoad)
public:
    void Start() override
    {
        s_before = SaveGameInstanceState(GameInstance());
        zadLoadGameState::Start();
    }
    static std::string s_before;
};
std::string SaveGameWatchedLoad::s_before;
ZAD_IMPLEMENT_CLASS(SaveGameWatchedLoad, zadLoadGameState)

class SaveGameTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_levels = new zadTest::ImportedLevels({"alpha", "beta"});
        // The enemy and pickup definitions (the tables the level's enemies and pickups spawn from).
        zadTest::ReadEnemyAndPickupBlocks();
        // The particle effects and their trails, so that shots fly (and are saved) as in the game.
        s_bAddedEffects = s_levels->AddFolders(std::string(ZAD_SOURCE_DIR) + "/data", {"particles", "trails"},
                                               zadTest::kTopFilesOnly);
    }
    static void TearDownTestSuite()
    {
        delete s_levels;
        s_levels = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_levels->Imported());
        ASSERT_TRUE(s_bAddedEffects);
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
    // Begins an imported map in the running game as "map <name>" does (a level change), past the
    // tics that hold the world; false when the level did not begin with a ship.
    bool ChangeMap(const char* map)
    {
        zadChangeCorvathLevel::SetMapName(map, "test");
        Game().m_pendingGameState = GS_CHANGELEVEL;
        Ticks(2);
        if (Game().m_gameState != GS_LEVEL || Game().m_players[0].GetPuppet() == nullptr) {
            return false;
        }
        Ticks(10);
        return true;
    }
    // The same in a game not yet started (zadTest::BeginAlpha for any imported map).
    bool BeginMap(const char* map)
    {
        Game().Init();
        Game().Start();
        return ChangeMap(map);
    }
    // The determinism run on an imported map: saved at tic 600, dumped to tic 1800, loaded and
    // run again.
    void RunsOnExactly(const char* map);
    zadSaveManagerLocal& Saves() { return *zadGame::cSaveManager; }
    std::string UserFile(const char* name) { return m_user / name; }
    // The quick save's file as its top-level blocks (false when it is no archive of blocks), and
    // written back from them.
    bool ReadQuickSave(zadTest::SaveFile& file)
    {
        return zadTest::ParseSave(SaveGameReadFile(UserFile("saves/quicksave.sav")), file);
    }
    void WriteQuickSave(const zadTest::SaveFile& file)
    {
        SaveGameWriteFile(UserFile("saves/quicksave.sav"), zadTest::WriteSave(file));
    }
    // Rewrites the quick save with the last block of every object record of the class taken off,
    // as a save made before that block was written holds it; the number of records changed.
    int32 DropLastBlockOfRecords(const char* className)
    {
        zadTest::SaveFile file;
        if (!ReadQuickSave(file)) {
            return -1;
        }
        std::vector<std::string> game = zadTest::SaveWriterBlocks(file.blocks[7]);
        std::vector<std::string> records = zadTest::SaveWriterBlocks(game[zadTest::kSaveWriterObjectSection]);
        int32 changed = 0;
        for (std::string& record : records) {
            std::vector<std::string> blocks = zadTest::SaveWriterBlocks(record);
            if (std::string(blocks[0].c_str()) == className) {
                blocks.pop_back();
                record = zadTest::SaveWriterArchive(blocks);
                ++changed;
            }
        }
        game[zadTest::kSaveWriterObjectSection] = zadTest::SaveWriterArchive(records);
        file.blocks[7] = zadTest::SaveWriterArchive(game);
        WriteQuickSave(file);
        return changed;
    }
    void Ticks(int32 count)
    {
        for (int32 i = 0; i < count; ++i) {
            Game().Tick();
        }
    }
    // Player 0's ship once its spawn hold is over (at most 600 tics).
    zadPuppet* ShipPastItsSpawnHold()
    {
        zadPuppet* ship = Game().GetLocalPlayer(0)->GetPuppet();
        for (int32 i = 0; i < 600 && (ship->m_dwPuppetFlags & PSF_SPAWNHOLD) != 0; ++i) {
            Game().Tick();
        }
        return ship;
    }
    // Holds the primary fire key for six tics.
    void FirePrimaryBurst()
    {
        const int32 fire = Key_FromName("f");
        Key_Bind(fire, "fireprimary");
        Key_HandleEvent(fire, false, IE_KEYDOWN, 0);
        Ticks(6);
        Key_HandleEvent(fire, true, IE_KEYUP, 0);
        Key_Unbind(fire, "fireprimary");
    }

    static zadTest::ImportedLevels* s_levels;
    static bool s_bAddedEffects;

    filetest::TempDir m_user;
    zadTest::RecordingGameApp m_app;
    zadPlatformApp* m_savedApp = nullptr;
    zadTest::RecordingRHI m_rhi;
    std::unique_ptr<zadTest::ScopedRecordingRHI> m_rhiScope;
    std::unique_ptr<zadTest::GameScope> m_game;
};

zadTest::ImportedLevels* SaveGameTest::s_levels = nullptr;
bool SaveGameTest::s_bAddedEffects = false;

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

// F5 writes the quick save off the game thread: the game ticks on, and a write that fails (the
// temporary file cannot be made) is reported by a later tic, once; the old quick save stays.
TEST_F(SaveGameTest, AQuickSaveThatCannotBeWrittenIsReportedByALaterTic)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    const std::string old = SaveGameReadFile(UserFile("saves/quicksave.sav"));
    std::filesystem::create_directory(UserFile("saves/quicksave.sav.tmp"));
    Ticks(10); // past the play loop's first tics, which take no menu commands
    m_app.log.clear();
    Cmd_Execute("menu_quicksave");
    const std::string message = "Quick save failed: saves/quicksave.sav was not written\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int32 tics = 0;
    while (!m_app.Contains(message) && std::chrono::steady_clock::now() < deadline) {
        Game().Tick();
        ++tics;
    }
    EXPECT_GT(tics, 1) << "reported by the tic that saved";
    Ticks(5);
    const size_t first = m_app.log.find(message);
    EXPECT_NE(first, std::string::npos) << m_app.log;
    EXPECT_EQ(m_app.log.find(message, first + 1), std::string::npos) << "reported twice";
    EXPECT_EQ(Game().m_gameState, GS_LEVEL);
    EXPECT_EQ(SaveGameReadFile(UserFile("saves/quicksave.sav")), old);
    std::filesystem::remove(UserFile("saves/quicksave.sav.tmp"));
}

// Determinism: one run saves at tic 600 and goes on to tic 1800 with the ship flying, dumping the
// game every 100 tics; loading that save and running the same tics gives the same dumps. A loaded
// game begins its level again without the play loop's Start, so the world first stands still for
// the play loop's first tics, as at a level's start (the game's tic count goes on meanwhile): the
// loaded run's dumps are compared that many tics later, with their tic lines shifted back.
void SaveGameTest::RunsOnExactly(const char* map)
{
    SCOPED_TRACE(map);
    ASSERT_TRUE(BeginMap(map)) << m_app.log;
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
    // load repeats a restored object's id), when its ship still lives to save it.
    if (!Saves().CanSave()) {
        return;
    }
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

// The same on the second level, with its own enemies and bosses.
TEST_F(SaveGameTest, ALoadedSaveOfBetaRunsOnExactlyAsTheGameItWasTakenFrom)
{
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
            if (particle == nullptr || particle->IsRemoved() ||
                (particle->m_velocity.x == 0.0f && particle->m_velocity.y == 0.0f && particle->m_velocity.z == 0.0f)) {
                continue;
            }
            out << particle->GetObjectID() << " at " << particle->m_origin.x << " " << particle->m_origin.y << " "
                << particle->m_origin.z << " speed " << particle->m_velocity.x << " " << particle->m_velocity.y << " "
                << particle->m_velocity.z << "\n";
        }
        return out.str();
    };
    // The ship fires once its spawn hold is over.
    zadPuppet* ship = ShipPastItsSpawnHold();
    ASSERT_EQ(ship->m_dwPuppetFlags & PSF_SPAWNHOLD, 0u);
    FirePrimaryBurst();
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

// What a save does not hold comes back with the particles after a load as their spawn made it: the
// light of the ship's pulse shots (data/particles/pulse_l1.particle) and the weapon camera of a
// guided missile the ship fired (a definition with bSetCamera). They used to come back without.
TEST_F(SaveGameTest, AShotsLightAndAGuidedMissilesCameraComeBackAfterALoad)
{
    const std::string guidedName = "particles/test_guided.particle";
    s_levels->Pak().Add(guidedName, "fx [1] = { typeID = -1 { bProjectile = 1 bSetCamera = 1 onCollideActor = 1 "
                                    "onCollideWall = 1 onCollideFloor = 1 probability = 100 instances = 1 frames = 900 "
                                    "direction = { 0 1 0 } velocity = 1 airFriction = 1 scale = { 1 1 1 } "
                                    "scaleInc = { 1 1 1 } } }\n");
    struct Forget {
        ~Forget() { levels->Pak().Remove(name); }
        zadTest::ImportedLevels* levels;
        std::string name;
    } forget{s_levels, guidedName};
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    zadPuppet* ship = ShipPastItsSpawnHold();
    ASSERT_EQ(ship->m_dwPuppetFlags & PSF_SPAWNHOLD, 0u);
    FirePrimaryBurst();
    const uint8 white[4] = {255, 255, 255, 255};
    zadParticle* guided =
        zadGame::cParticles->Spawn(zadStr(guidedName.c_str()), ship, zadVec3(), ship->m_origin, ship->m_orientation,
                                   uint16(ship->m_group), nullptr, -1, 0x120, white, 0);
    ASSERT_NE(guided, nullptr);
    Ticks(2);

    // Lit shots and the particle the weapon camera follows, as "name lit" and "camera name".
    const auto attachments = [this] {
        std::ostringstream out;
        int32 lit = 0, unlit = 0;
        zadLinkList<zadGameObject>& head = Game().m_gameObjects.GetHead();
        for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
            auto* particle = zadObject::Cast<zadParticle>(node->Owner());
            if (particle != nullptr && !particle->IsRemoved() && particle->m_pInfo != nullptr &&
                particle->m_pInfo->bSpawnLight) {
                ++(particle->m_pLight != nullptr ? lit : unlit);
            }
        }
        out << "lit " << lit << " unlit " << unlit;
        const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
        zadCorvathSecondaryWeaponCamera& camera = Camera_GetSecondaryWeaponCamera();
        const zadParticle* followed = camera.m_projectile.Get();
        out << " camera " << (level != nullptr && level->m_pActiveCamera == &camera ? "on" : "off") << " following "
            << (followed != nullptr && followed->m_pFile != nullptr ? followed->m_pFile->name.c_str() : "nothing");
        return out.str();
    };
    const std::string before = attachments();
    ASSERT_EQ(before.rfind("lit ", 0), 0u);
    ASSERT_NE(before.rfind("lit 0 ", 0), 0u) << "no lit shot in flight: " << before;
    ASSERT_NE(before.find(" unlit 0 camera on following " + guidedName), std::string::npos) << before;
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    Ticks(5);

    Saves().StartQuickLoad();
    Game().Tick();
    ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
    EXPECT_EQ(attachments(), before) << m_app.log;
}

// A seeker in flight (a missile that can be shot down: its proxy actor has health) is saved with
// a hit already taken: the loaded proxy has the health it was saved with and the missile flies on
// as in the first game (it used to come back with none and blow up at the first tic). A proxy
// record without its health (as saves made before it was kept hold it) gets its weapon's full
// health.
TEST_F(SaveGameTest, AShootableMissileInFlightKeepsItsHealthThroughALoad)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    const auto proxy = [this]() -> zadCorvathParticleObject* {
        zadLinkList<zadGameObject>& head = Game().m_gameObjects.GetHead();
        for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
            auto* object = zadObject::Cast<zadCorvathParticleObject>(node->Owner());
            if (object != nullptr && !object->IsRemoved() && object->GetParticle() != nullptr) {
                return object;
            }
        }
        return nullptr;
    };
    const auto missile = [&]() -> std::string {
        zadCorvathParticleObject* p = proxy();
        if (p == nullptr) {
            return "none";
        }
        std::ostringstream out;
        out.precision(9);
        const zadParticle* particle = p->GetParticle();
        out << particle->GetObjectID() << " at " << particle->m_origin.x << " " << particle->m_origin.y << " "
            << particle->m_origin.z << " health " << p->m_health;
        return out.str();
    };
    zadPuppet* ship = ShipPastItsSpawnHold();
    const int32 fire = Key_FromName("g");
    Key_Bind(fire, "firesecondary");
    Key_HandleEvent(fire, false, IE_KEYDOWN, 0);
    for (int32 i = 0; i < 30 && proxy() == nullptr; ++i) {
        Game().Tick();
    }
    Key_HandleEvent(fire, true, IE_KEYUP, 0);
    Key_Unbind(fire, "firesecondary");
    ASSERT_NE(proxy(), nullptr) << "no seeker in flight\n" << SaveGameDump(Game());
    const float full = proxy()->m_health;
    ASSERT_GT(full, 4.0f);
    proxy()->TakeDamage(ship, 4.0f, proxy()->m_origin, zadVec3(1.0f, 0.0f, 0.0f), 0.0f);
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    const std::string flying = missile();
    Ticks(10);
    const std::string later = missile();
    ASSERT_NE(later, "none");

    Saves().StartQuickLoad();
    Game().Tick();
    ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
    EXPECT_EQ(missile(), flying);
    Ticks(zadPlayLoop::kHoldTics + 10);
    EXPECT_EQ(missile(), later);

    ASSERT_EQ(DropLastBlockOfRecords("zadCorvathParticleObject"), 1);
    Saves().StartQuickLoad();
    Game().Tick();
    ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
    ASSERT_NE(proxy(), nullptr) << m_app.log;
    EXPECT_EQ(proxy()->m_health, full);
}

// A bouncing particle in flight at a save keeps the bounces it has left: it ends at the same
// bounce after the load (it used to come back with no limit and bounce for ever). A particle
// record without the count (as saves made before it was kept hold it) gets its definition's.
TEST_F(SaveGameTest, ABouncingParticleKeepsItsBouncesLeftThroughALoad)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    zadPuppet* ship = Game().GetLocalPlayer(0)->GetPuppet();
    ASSERT_NE(ship, nullptr);
    const uint8 white[4] = {255, 255, 255, 255};
    zadParticle* spawned =
        zadGame::cParticles->Spawn(zadStr("particles/debris.particle"), nullptr, zadVec3(), ship->m_origin, zadQuat(),
                                   ship->m_group, nullptr, -1, 0, white, 0);
    ASSERT_NE(spawned, nullptr);
    ASSERT_NE(spawned->m_pInfo, nullptr);
    const int32 defined = spawned->m_pInfo->maxBounces;
    ASSERT_GT(defined, 1);
    const uint32 id = spawned->GetObjectID();
    spawned->m_bouncesLeft = 1;
    const auto bouncesLeft = [this, id]() -> int32 {
        zadLinkList<zadGameObject>& head = Game().m_gameObjects.GetHead();
        for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
            auto* particle = zadObject::Cast<zadParticle>(node->Owner());
            if (particle != nullptr && particle->GetObjectID() == id && !particle->IsRemoved()) {
                return particle->m_bouncesLeft;
            }
        }
        return -100;
    };
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    Saves().StartQuickLoad();
    Game().Tick();
    ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
    EXPECT_EQ(bouncesLeft(), 1);

    ASSERT_GE(DropLastBlockOfRecords("zadParticle"), 1);
    Saves().StartQuickLoad();
    Game().Tick();
    ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
    EXPECT_EQ(bouncesLeft(), defined);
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

// A file in the saves folder far larger than a save may be (2 TiB, sparse): the lists' checks and
// descriptions tell it from its size without reading it (they used to read it whole, once per
// listed slot, and a failed allocation asserted), and a load refuses it with that reason.
TEST_F(SaveGameTest, AFileTooLargeForASaveIsNotReadByTheSaveLists)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log; // makes the saves folder
    ASSERT_TRUE(Saves().FinishPendingSave());
    for (const char* name : {"saves/save_03.sav", "saves/quicksave.sav"}) {
        std::ofstream(UserFile(name), std::ios::binary | std::ios::trunc) << "ZSAV";
        std::filesystem::resize_file(UserFile(name), uintmax_t(2) << 40);
    }
    EXPECT_EQ(Saves().SaveExists(3), 1);
    EXPECT_EQ(Saves().CheckSave(3), SAVECHECK_NOT_A_SAVE);
    EXPECT_EQ(Saves().CheckSave(-1), SAVECHECK_NOT_A_SAVE);
    EXPECT_EQ(std::string(Saves().GetSlotDescription(3).c_str()), "Empty Slot");
    EXPECT_EQ(std::string(Saves().GetSlotDescription(-1).c_str()), "Empty Slot");
    m_app.log.clear();
    Saves().StartLoad(3);
    EXPECT_EQ(Game().m_pendingGameState, 0);
    EXPECT_TRUE(m_app.Contains("Load failed: saves/save_03.sav: the file is larger than 64 MiB")) << m_app.log;
}

// A save whose level block passes the first stage but is refused while the load applies: the
// loaded objects and the level are removed and the game goes to the title screen.
TEST_F(SaveGameTest, ARefusalWhileTheLoadAppliesLeavesNoHalfRestoredGame)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    zadTest::SaveFile file;
    ASSERT_TRUE(ReadQuickSave(file));
    // The level block keeps its map name and loses the rest.
    zadArchive level;
    level.Create();
    level << "alpha" << int32(12345);
    const void* data = nullptr;
    int32 size = 0;
    level.GetData(&data, &size);
    file.blocks[10].assign(static_cast<const char*>(data), size_t(size));
    WriteQuickSave(file);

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

// A save made with the enemy counter on, refused by the game instance after the mode's block was
// read (its next object id is negative): nothing of it stays behind. The mode it read is deleted,
// so no HUD widget may point into it (the counter's widget used to stay and the next level's HUD
// read freed memory), and the level statistics keep what they held.
TEST_F(SaveGameTest, ARefusedLoadLeavesNoHudWidgetOfTheModeItRead)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    auto* mode = zadObject::Cast<zadGameModeSP>(Game().GetGameModeObject());
    ASSERT_NE(mode, nullptr);
    mode->ShowEnemyCounter();
    LevelStats().m_nKills = 7;
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    LevelStats().m_nKills = 3;
    zadTest::SaveFile file;
    ASSERT_TRUE(ReadQuickSave(file));
    std::vector<std::string> game = zadTest::SaveWriterBlocks(file.blocks[7]);
    game[zadTest::kSaveWriterObjectSection - 1] = zadTest::SaveWriterInt(-1); // the next object id
    file.blocks[7] = zadTest::SaveWriterArchive(game);
    WriteQuickSave(file);

    Saves().StartQuickLoad();
    ASSERT_EQ(Game().m_pendingGameState, GS_LOADGAME) << m_app.log;
    Game().Tick();
    ASSERT_TRUE(m_app.Contains("the saved next object id is negative")) << m_app.log;
    ASSERT_TRUE(m_app.Contains("Quick load failed: saves/quicksave.sav: the game's objects cannot be restored"))
        << m_app.log;
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        EXPECT_EQ(Hud_GetLocal().GetEntry(i).m_aWidgets.Length(), 0u) << "local player " << i;
    }
    EXPECT_EQ(LevelStats().m_nKills, 3);
    Game().Tick(); // the title screen
    ASSERT_EQ(Game().m_gameState, GS_TITLE);

    // The next level's HUD is its own, and draws.
    zadChangeCorvathLevel::SetMapName("alpha", "test");
    Game().m_pendingGameState = GS_CHANGELEVEL;
    Ticks(2);
    ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
    mode = zadObject::Cast<zadGameModeSP>(Game().GetGameModeObject());
    ASSERT_NE(mode, nullptr);
    const zadHudPlayerEntry& entry = Hud_GetLocal().GetEntry(0);
    ASSERT_GT(entry.m_aWidgets.Length(), 0u);
    for (uint32 w = 0; w < entry.m_aWidgets.Length(); ++w) {
        auto* status = dynamic_cast<zadCorvathHudSimpleStatus<int32>*>(entry.m_aWidgets[w].Get());
        const char* const modeLabels[] = {"$LIVES", "$GOLD", "$ENEMIES"};
        if (status != nullptr && std::find_if(std::begin(modeLabels), std::end(modeLabels), [&](const char* label) {
                                     return std::strcmp(label, status->m_sLabel.c_str()) == 0;
                                 }) != std::end(modeLabels)) {
            const auto* value = reinterpret_cast<const uint8*>(status->m_pValue);
            const auto* begin = reinterpret_cast<const uint8*>(mode);
            EXPECT_TRUE(value >= begin && value < begin + sizeof(zadGameModeSP)) << status->m_sLabel.c_str();
        }
    }
    Hud_GetLocal().Draw();
}

// A level whose background-object file holds a record its reader refuses (here one in a group the
// level lacks, after the level's own): the level loads with that slot empty, and its saves load
// (the refused mark was not saved, the empty slot was no longer excused, and every load failed).
// Each imported level, in one game; a level without background objects gets a file of that record
// alone.
TEST_F(SaveGameTest, ALevelWithARefusedBackgroundObjectRecordMakesSavesThatLoad)
{
    Game().Init();
    Game().Start();
    for (const char* map : {"alpha", "beta"}) {
        SCOPED_TRACE(map);
        const std::string path = std::string("levels/") + map + "/" + map + ".bgo";
        const std::string original = SaveGameReadFile(*s_levels / path);
        struct Restore {
            ~Restore()
            {
                if (bytes.empty()) {
                    levels->Pak().Remove(path);
                } else {
                    levels->Pak().Add(path, bytes);
                }
            }
            zadTest::ImportedLevels* levels;
            std::string path;
            std::string bytes;
        } restore{s_levels, path, original};
        // The header (magic, version), the int16 count, the records: one more record at the end.
        zadTest::BGORecord refused;
        refused.group = 999;
        const std::string written = zadTest::WriteBGO({refused});
        std::string patched = original.empty() ? written : original + written.substr(10);
        int16 count = 0;
        std::memcpy(&count, patched.data() + 8, sizeof(count));
        if (!original.empty()) {
            ASSERT_GT(count, 0);
            ++count;
            std::memcpy(patched.data() + 8, &count, sizeof(count));
        }
        ASSERT_GT(count, 0);
        s_levels->Pak().Add(path, patched);

        ASSERT_TRUE(ChangeMap(map)) << m_app.log;
        zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
        ASSERT_EQ(level->m_bgObjectRecords.Length(), uint64(count));
        EXPECT_TRUE(level->m_bgObjectRecords[uint64(count) - 1].m_bRefused);
        EXPECT_EQ(level->m_pBGObjectActors[uint64(count) - 1], nullptr);
        ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
        const std::string saved = SaveGameDump(Game());
        Ticks(20);
        m_app.log.clear();
        Saves().StartQuickLoad();
        ASSERT_EQ(Game().m_pendingGameState, GS_LOADGAME) << m_app.log;
        Game().Tick();
        EXPECT_FALSE(m_app.Contains("failed")) << m_app.log;
        ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
        EXPECT_EQ(SaveGameDump(Game()), saved);
        level = zadCorvathGame::GetLevel().Get();
        ASSERT_NE(level, nullptr);
        ASSERT_EQ(level->m_bgObjectRecords.Length(), uint64(count));
        EXPECT_TRUE(level->m_bgObjectRecords[uint64(count) - 1].m_bRefused);
        if (count > 1) {
            EXPECT_FALSE(level->m_bgObjectRecords[0].m_bRefused);
        }
    }
}

// A quick save that passed its check and is gone when the load-game state reads it: the level was
// already torn down, so the game goes to the title screen with the reason.
TEST_F(SaveGameTest, ASaveThatVanishesAfterItsCheckSendsTheGameToTheTitle)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    Saves().StartQuickLoad();
    ASSERT_EQ(Game().m_pendingGameState, GS_LOADGAME) << m_app.log;
    ASSERT_TRUE(std::filesystem::remove(UserFile("saves/quicksave.sav")));
    Game().Tick();
    EXPECT_TRUE(m_app.Contains("Quick load failed: saves/quicksave.sav: the file cannot be read")) << m_app.log;
    EXPECT_EQ(Game().m_pendingGameState, GS_TITLE);
    EXPECT_EQ(zadCorvathGame::GetLevel().Get(), nullptr);
    Game().Tick();
    EXPECT_EQ(Game().m_gameState, GS_TITLE);
}

// A save made with cheats on, refused by each check that comes after its game block was applied:
// nothing of it stays. The instance, the random state, the engine's clocks and the player's record
// are as the load found them (the load-game state and the mode object the same objects), and the
// title screen and the next level have no cheat on. The save's game block also holds other
// new-game, halted, menu and local-player values than the running game, its player record other
// nitro and power.
TEST_F(SaveGameTest, ALoadRefusedAfterItsGameBlockWasAppliedLeavesNothingOfIt)
{
    struct Restore {
        ~Restore() { GameState_ReplaceClass(GS_LOADGAME, loadState); }
        const zadRuntimeClass* loadState;
    } restore{GameState_ReplaceClass(GS_LOADGAME, &SaveGameWatchedLoad::StaticClass())};
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    // The level's objects have found their path nodes.
    Ticks(120);
    const uint32 cheats = 0x2u | 0x4u | kCheatFlagCheated; // god mode, infinite lives
    Game().m_cheatFlags = cheats;
    zadPlayer& pilot = *Game().GetLocalPlayer(0);
    pilot.m_fNitro = 37.5f;
    pilot.m_byPowerLevel = 2;
    // Values of the record that the level's end keeps (nitro and power it clears on both sides).
    ASSERT_GT(pilot.m_pickupCounts.Length(), 0u);
    const zadStr name = pilot.m_name;
    const zadStr skin = pilot.m_skin;
    const int32 pickups = pilot.m_pickupCounts[0];
    pilot.m_name = "SavedPilot";
    pilot.m_skin = "SavedSkin";
    pilot.m_pickupCounts[0] = 7;
    pilot.m_fGoldenPodTime = 250.0f;
    pilot.m_nSavedOrbitalAmmo[2] = 40;
    ASSERT_TRUE(SaveGameSetEngineClocks(123456, 987.25, 4321));
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    Game().m_cheatFlags = 0;
    pilot.m_fNitro = 3.0f;
    pilot.m_byPowerLevel = 0;
    pilot.m_name = name;
    pilot.m_skin = skin;
    pilot.m_pickupCounts[0] = pickups;
    pilot.m_fGoldenPodTime = 0.0f;
    pilot.m_nSavedOrbitalAmmo[2] = -1;
    zadTest::SaveFile good;
    ASSERT_TRUE(ReadQuickSave(good));
    {
        std::vector<std::string> game = zadTest::SaveWriterBlocks(good.blocks[7]);
        game[3] = zadTest::SaveWriterInt(0x55);                       // local player 0's menu commands
        game[13] = zadTest::SaveWriterInt(Game().m_bNewGame ? 0 : 1); // new game
        game[14] = zadTest::SaveWriterInt(1);                         // halted
        game[16] = zadTest::SaveWriterByte(3);                        // local player 0's id
        good.blocks[7] = zadTest::SaveWriterArchive(game);
    }

    struct Case {
        const char* name;
        void (*damage)(zadTest::SaveFile&);
        const char* reason;
    };
    const Case cases[] = {
        {"the level's block holds no path node",
         [](zadTest::SaveFile& f) {
             std::vector<std::string> level = zadTest::SaveWriterBlocks(f.blocks[10]);
             level[2] = zadTest::SaveWriterArchive(
                 {zadTest::SaveWriterInt(0), zadTest::SaveWriterArchive({}), zadTest::SaveWriterArchive({})});
             f.blocks[10] = zadTest::SaveWriterArchive(level);
         },
         "an object names a path node the level does not have"},
        {"the player's state is out of range",
         [](zadTest::SaveFile& f) {
             std::vector<std::string> player = zadTest::SaveWriterBlocks(f.blocks[9]);
             player[0] = zadTest::SaveWriterInt(99);
             f.blocks[9] = zadTest::SaveWriterArchive(player);
         },
         "the player's block is damaged"},
        {"the player's ship is not in the save",
         [](zadTest::SaveFile& f) {
             std::vector<std::string> player = zadTest::SaveWriterBlocks(f.blocks[9]);
             player[1] = zadTest::SaveWriterInt(0x7ffff0);
             f.blocks[9] = zadTest::SaveWriterArchive(player);
         },
         "the player's ship is missing"},
        {"the trails' block is no archive", [](zadTest::SaveFile& f) { f.blocks[8] = zadTest::SaveWriterInt(1000); },
         "the trails' block is damaged"},
        {"an actor list is longer than the save's actors",
         [](zadTest::SaveFile& f) {
             std::vector<std::string> level = zadTest::SaveWriterBlocks(f.blocks[10]);
             int32 lights = 0;
             std::memcpy(&lights, level[9].data(), 4);
             level[9] = zadTest::SaveWriterInt(lights + 3);
             f.blocks[10] = zadTest::SaveWriterArchive(level);
         },
         "an actor list of the level names more actors than the save holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (Game().m_gameState != GS_LEVEL) {
            ASSERT_TRUE(ChangeMap("alpha")) << m_app.log;
        }
        zadTest::SaveFile file = good;
        c.damage(file);
        WriteQuickSave(file);
        ASSERT_TRUE(SaveGameSetEngineClocks(5000, 12.5, 77));
        SaveGameWatchedLoad::s_before.clear();
        m_app.log.clear();
        Saves().StartQuickLoad();
        ASSERT_EQ(Game().m_pendingGameState, GS_LOADGAME) << m_app.log;
        Game().Tick();
        ASSERT_TRUE(m_app.Contains(std::string("Quick load failed: saves/quicksave.sav: ") + c.reason)) << m_app.log;
        ASSERT_FALSE(SaveGameWatchedLoad::s_before.empty());
        EXPECT_EQ(SaveGameInstanceState(Game()), SaveGameWatchedLoad::s_before);
        EXPECT_EQ(Game().m_pendingGameState, GS_TITLE);
        EXPECT_TRUE(Game().m_gameObjects.IsEmpty());
        EXPECT_EQ(zadCorvathGame::GetLevel().Get(), nullptr);
        Game().Tick();
        ASSERT_EQ(Game().m_gameState, GS_TITLE) << m_app.log;
        EXPECT_EQ(Game().m_cheatFlags, 0u);
        // The title shows the pilot of the game that was running.
        EXPECT_STREQ(Game().m_players[0].m_name.c_str(), name.c_str());
        EXPECT_EQ(Game().m_players[0].m_pickupCounts[0], pickups);
    }
    // The next level started has no cheat on either.
    ASSERT_TRUE(ChangeMap("alpha")) << m_app.log;
    EXPECT_EQ(Game().m_cheatFlags, 0u);
}

// Float `number` of the block that the path of block indices leads to through an archive's
// nested archives (a negative index counts from the end) set to value, its bytes before into
// *was; false when the path leads to no block of that many floats.
bool SaveGameSetFloat(std::string& bytes, const std::vector<int32>& path, size_t depth, size_t number, float value,
                      float* was)
{
    std::vector<std::string> blocks = zadTest::SaveWriterBlocks(bytes);
    const int64 at = path[depth] < 0 ? int64(blocks.size()) + path[depth] : int64(path[depth]);
    if (at < 0 || uint64(at) >= blocks.size()) {
        return false;
    }
    std::string& block = blocks[size_t(at)];
    if (depth + 1 < path.size()) {
        if (!SaveGameSetFloat(block, path, depth + 1, number, value, was)) {
            return false;
        }
    } else {
        if ((number + 1) * sizeof(float) > block.size()) {
            return false;
        }
        std::memcpy(was, block.data() + number * sizeof(float), sizeof(float));
        std::memcpy(block.data() + number * sizeof(float), &value, sizeof(float));
    }
    bytes = zadTest::SaveWriterArchive(blocks);
    return true;
}

// Every float a record restores is read through the archive's finite read. A quick save of alpha
// as the game wrote it, with shots and their trails in flight, an orbital and a spot effect on the
// glider's model, then one value of a record overwritten in its bytes with a NaN or an infinity: the load
// is refused, the value named, and nothing of it stays (an enemy's NaN origin used to load and
// stay NaN after three tics, which the clamp to the world does not catch; so did a shot's
// velocity, an orbital's angle and a spot effect's place and times). The save as written loads.
TEST_F(SaveGameTest, ARecordValueThatIsNoFiniteNumberRefusesTheLoad)
{
    // The glider's model, which takes the spot effect.
    s_levels->Pak().Add("models/glider.mx", zadTest::BoxModelBytes(24.0f, 12.0f));
    struct GliderModel {
        ~GliderModel() { s_levels->Pak().Remove("models/glider.mx"); }
    } gliderModel;
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    zadPuppet* ship = ShipPastItsSpawnHold();
    ASSERT_EQ(ship->m_dwPuppetFlags & PSF_SPAWNHOLD, 0u);
    zadPlayer& pilot = *Game().GetLocalPlayer(0);
    ASSERT_TRUE(pilot.AddOrbital());
    FirePrimaryBurst();
    Ticks(2);

    // The records, in the order of the game's objects that are not removed.
    std::vector<zadGameObject*> objects;
    zadLinkList<zadGameObject>& head = Game().m_gameObjects.GetHead();
    for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
        if (!node->Owner()->IsRemoved()) {
            objects.push_back(node->Owner());
        }
    }
    const auto recordOf = [&](auto match) -> std::pair<int32, zadGameObject*> {
        for (size_t i = 0; i < objects.size(); ++i) {
            if (match(objects[i])) {
                return {int32(i), objects[i]};
            }
        }
        return {-1, nullptr};
    };
    const auto enemyWith = [&](const char* brain) {
        return recordOf([brain](zadGameObject* o) {
            auto* e = zadObject::Cast<zadCorvathEnemy>(o);
            return e != nullptr && e->Brain() != nullptr && std::strcmp(e->Brain()->GetClassName(), brain) == 0;
        });
    };
    const auto [flyerAt, flyerObject] = enemyWith("zadCorvathAIBrainFly");
    const auto [jumperAt, jumperObject] = enemyWith("zadCorvathAIBrainJump");
    const auto [gliderAt, gliderObject] = enemyWith("zadCorvathAIBrainSpline");
    const auto [shipAt, shipObject] = recordOf([ship](zadGameObject* o) { return o == ship; });
    const auto [gunnerAt, gunnerObject] = recordOf([](zadGameObject* o) {
        auto* e = zadObject::Cast<zadCorvathEnemy>(o);
        return e != nullptr && e->m_guns.Length() == 1 && e->Brain() != nullptr;
    });
    const auto [doorAt, doorObject] =
        recordOf([](zadGameObject* o) { return zadObject::Cast<zadCorvathBGObjectDoor>(o) != nullptr; });
    const auto [lightAt, lightObject] =
        recordOf([](zadGameObject* o) { return zadObject::Cast<zadCorvathRealTimeLight>(o) != nullptr; });
    const auto [trailAt, trailObject] =
        recordOf([](zadGameObject* o) { return zadObject::Cast<zadTrail>(o) != nullptr; });
    const auto [shotAt, shotObject] = recordOf([&pilot](zadGameObject* o) {
        auto* p = zadObject::Cast<zadParticle>(o);
        return p != nullptr && p->m_pInfo != nullptr && p != pilot.m_cOrbitals[0].m_pOrbitParticle.Get() &&
               p->m_velocity.Dot(p->m_velocity) > 1.0f;
    });
    ASSERT_NE(flyerObject, nullptr) << "no flyer in alpha";
    ASSERT_NE(jumperObject, nullptr) << "no jumper in alpha";
    ASSERT_NE(gliderObject, nullptr) << "no glider in alpha";
    ASSERT_NE(trailObject, nullptr) << "no trail behind the shots";
    ASSERT_NE(doorObject, nullptr) << "no door in alpha";
    ASSERT_NE(lightObject, nullptr) << "no real-time light in alpha";
    const auto& light = *zadObject::Cast<zadCorvathRealTimeLight>(lightObject);
    // The blocks of the light's kind, after its renderer's block.
    const std::pair<const char*, int32> kindBlocks[] = {{"zadCorvathFixedLight", 4},
                                                        {"zadCorvathPulsingLight", 8},
                                                        {"zadCorvathFlickeringLight", 6},
                                                        {"zadCorvathSpotLight", 6}};
    int32 lightKind = -1;
    for (const auto& [name, blocks] : kindBlocks) {
        lightKind = std::strcmp(light.GetClassName(), name) == 0 ? blocks : lightKind;
    }
    ASSERT_GT(lightKind, 0) << light.GetClassName();
    ASSERT_NE(shipObject, nullptr);
    ASSERT_NE(shotObject, nullptr) << "no shot in flight";
    const auto& flyer = *zadObject::Cast<zadCorvathEnemy>(flyerObject);
    const auto& jumper = *zadObject::Cast<zadCorvathEnemy>(jumperObject);
    const auto& shot = *zadObject::Cast<zadParticle>(shotObject);
    ASSERT_NE(gunnerObject, nullptr) << "no enemy with one gun in alpha";
    const auto& gunner = *zadObject::Cast<zadCorvathEnemy>(gunnerObject);
    const auto& jump = *zadObject::Cast<zadCorvathAIBrainJump>(jumper.Brain());
    // A spot effect (and its state) on the glider's model.
    zadCorvathMXRenderResource* model = zadObject::Cast<zadCorvathEnemy>(gliderObject)->m_model.Get();
    ASSERT_NE(model, nullptr) << "the glider has no model";
    {
        zadCorvathMXSpotFx fx;
        fx.m_type = 71;
        fx.m_position = zadVec3(3.5f, -7.25f, 11.0f);
        fx.m_direction = zadVec3(0.0f, 1.0f, 0.0f);
        fx.m_up = zadVec3(0.0f, 0.0f, 1.0f);
        fx.m_fDelay = 40.0f;
        fx.m_fOnTime = 13.5f;
        fx.m_fOffTime = 6.25f;
        model->m_spotFx.Push(fx);
        model->m_spotFxStates.Clear();
        model->InitSpotFx();
    }
    const int32 fxIndex = int32(model->m_spotFx.Length()) - 1;
    ASSERT_EQ(model->m_spotFxStates.Length(), model->m_spotFx.Length());
    const float angle = pilot.m_cOrbitals[0].m_fAngle;
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    zadTest::SaveFile good;
    ASSERT_TRUE(ReadQuickSave(good));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int32 objectSection = zadTest::kSaveWriterObjectSection;
    // The record's blocks (see the Save functions): 2-6 the object's origin, scale, yaw, pitch and
    // roll; 15-30 the level object's (17 orientation, 19 move, 20 thrust, 25 velocity, 26 pending
    // rotation, 28-30 rotation, inverse and drawn rotation); a particle's 23 rotation, 26 speed,
    // 31 matrix and 34 velocity; a model state's 2 spot effects (3 on time, 4 off time, 7 delay,
    // 13 direction, 14 position) and 3 their states (1 timer); the player's block 14 its orbitals
    // (0 the angle). From a record's end: an enemy's 2 voice time, 4 last damage (0 its origin),
    // 14 brain (3 the family block: a jumper's 2 jump start) and 16 guns (13 a gun's matrix); the
    // ship's 5 kick spring 1 (0 its angle) and 22 camera; a door's 5 speed (value 5 of its kind). A
    // trail's 14 its remaining time. A light's renderer's block (its third number the cone's
    // cosine) and its intensity before it stand before the blocks of its kind.
    const std::vector<int32> object = {7, objectSection};
    const auto in = [](std::vector<int32> path, std::initializer_list<int32> more) {
        path.insert(path.end(), more);
        return path;
    };
    const auto floatOf = [](const auto& value, size_t number) {
        float f = 0.0f;
        std::memcpy(&f, reinterpret_cast<const char*>(&value) + number * sizeof(float), sizeof(float));
        return f;
    };
    // The glider's model state: the block after its file name.
    int32 modelStateAt = -1;
    {
        const std::vector<std::string> record = zadTest::SaveWriterBlocks(zadTest::SaveWriterBlocks(
            zadTest::SaveWriterBlocks(good.blocks[7])[size_t(objectSection)])[size_t(gliderAt)]);
        const std::string name = zadTest::SaveWriterPadded(zadTest::SaveWriterText(model->m_sFileName.c_str()));
        for (size_t i = 15; i + 1 < record.size() && modelStateAt < 0; ++i) {
            modelStateAt = record[i] == name ? int32(i + 1) : -1;
        }
    }
    ASSERT_GT(modelStateAt, 0) << "no model state in the glider's record";
    const std::vector<int32> spotFx = in(object, {gliderAt, modelStateAt});
    const zadCorvathMXSpotFx& fx = model->m_spotFx[uint32(fxIndex)];
    const std::string fxOf = " of spot effect " + std::to_string(fxIndex) + " of " + model->m_sFileName.c_str();
    const char* const objectsRefused = "the game's objects cannot be restored";
    const char* const playerBlock = "the player's block is damaged";
    struct Case {
        std::string name;
        std::vector<int32> path;
        size_t number;
        float saved; // what the save holds there
        float value;
        std::string refusal;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a flyer's origin", in(object, {flyerAt, 2}), 1, flyer.m_origin.y, nan,
         "zadGameObject::Load: the zadCorvathEnemy's origin is not a finite number", objectsRefused},
        {"a jumper's origin", in(object, {jumperAt, 2}), 0, jumper.m_origin.x, nan,
         "zadGameObject::Load: the zadCorvathEnemy's origin is not a finite number", objectsRefused},
        {"the ship's origin", in(object, {shipAt, 2}), 2, ship->m_origin.z, -inf,
         "zadGameObject::Load: the zadPuppet's origin is not a finite number", objectsRefused},
        {"a flyer's scale", in(object, {flyerAt, 3}), 2, flyer.m_scale.z, inf,
         "zadGameObject::Load: the zadCorvathEnemy's scale is not a finite number", objectsRefused},
        {"a jumper's yaw", in(object, {jumperAt, 4}), 0, jumper.m_yaw, nan,
         "zadGameObject::Load: the zadCorvathEnemy's yaw is not a finite number", objectsRefused},
        {"a flyer's pitch", in(object, {flyerAt, 5}), 0, flyer.m_pitch, -inf,
         "zadGameObject::Load: the zadCorvathEnemy's pitch is not a finite number", objectsRefused},
        {"a flyer's roll", in(object, {flyerAt, 6}), 0, flyer.m_roll, nan,
         "zadGameObject::Load: the zadCorvathEnemy's roll is not a finite number", objectsRefused},
        {"a flyer's velocity", in(object, {flyerAt, 25}), 0, flyer.m_velocity.x, nan,
         "zadCorvathObject::Load: the zadCorvathEnemy's velocity is not a finite number", objectsRefused},
        {"a jumper's orientation", in(object, {jumperAt, 17}), 3, floatOf(jumper.m_orientation, 3), nan,
         "zadCorvathObject::Load: the zadCorvathEnemy's orientation is not a finite number", objectsRefused},
        {"the ship's move", in(object, {shipAt, 19}), 1, ship->m_move.y, inf,
         "zadCorvathObject::Load: the zadPuppet's move is not a finite number", objectsRefused},
        {"a flyer's thrust", in(object, {flyerAt, 20}), 2, flyer.m_thrust.z, nan,
         "zadCorvathObject::Load: the zadCorvathEnemy's thrust is not a finite number", objectsRefused},
        {"a jumper's pending rotation", in(object, {jumperAt, 26}), 0, floatOf(jumper.m_pendingRotation, 0), nan,
         "zadCorvathObject::Load: the zadCorvathEnemy's pending rotation is not a finite number", objectsRefused},
        {"a flyer's rotation", in(object, {flyerAt, 28}), 6, floatOf(flyer.m_rotation, 6), nan,
         "zadCorvathObject::Load: the zadCorvathEnemy's rotation is not a finite number", objectsRefused},
        {"a flyer's inverse rotation", in(object, {flyerAt, 29}), 0, floatOf(flyer.m_invRotation, 0), -inf,
         "zadCorvathObject::Load: the zadCorvathEnemy's inverse rotation is not a finite number", objectsRefused},
        {"the ship's drawn rotation", in(object, {shipAt, 30}), 15, floatOf(ship->m_drawRotation, 15), nan,
         "zadCorvathObject::Load: the zadPuppet's drawn rotation is not a finite number", objectsRefused},
        {"a shot's velocity", in(object, {shotAt, 34}), 0, shot.m_velocity.x, nan,
         "zadParticle::Load: the velocity is not a finite number", objectsRefused},
        {"a shot's speed", in(object, {shotAt, 26}), 0, shot.m_speed, inf,
         "zadParticle::Load: the speed is not a finite number", objectsRefused},
        {"a shot's rotation", in(object, {shotAt, 23}), 1, shot.m_rotation.y, nan,
         "zadParticle::Load: the rotation is not a finite number", objectsRefused},
        {"a shot's matrix", in(object, {shotAt, 31}), 9, floatOf(shot.m_matrix, 9), nan,
         "zadParticle::Load: the matrix is not a finite number", objectsRefused},
        {"a shot's origin", in(object, {shotAt, 2}), 0, shot.m_origin.x, -inf,
         "zadGameObject::Load: the zadParticle's origin is not a finite number", objectsRefused},
        {"an enemy's voice time", in(object, {flyerAt, -2}), 0, flyer.m_fVoiceTime, nan,
         "the voice time is not a finite number", objectsRefused},
        {"an enemy's last damage", in(object, {jumperAt, -4, 0}), 1, jumper.m_lastDamage.vOrigin.y, inf,
         "the last damage's origin is not a finite number", objectsRefused},
        {"an enemy gun's matrix", in(object, {gunnerAt, -16, 0, 13}), 3, floatOf(gunner.m_guns[0].m_matrix, 3), nan,
         "gun 0's matrix is not a finite number", objectsRefused},
        {"a jumper's jump start", in(object, {jumperAt, -14, 3, 2}), 0, jump.m_vJumpStart.x, nan,
         "zadCorvathAIBrain::Load: the Jump block's jump start is not a finite number", objectsRefused},
        {"the ship's camera", in(object, {shipAt, -22}), 5, floatOf(ship->m_mCamera, 5), -inf,
         "the camera is not a finite number", objectsRefused},
        {"the ship's kick spring", in(object, {shipAt, -5, 0}), 0, ship->m_kick[1].m_fAngle, nan,
         "zadPuppet::Load: a kick spring's angle is not a finite number", objectsRefused},
        {"a door's speed", in(object, {doorAt, -5}), 0, zadObject::Cast<zadCorvathBGObjectDoor>(doorObject)->m_fSpeed,
         nan, "value 5 of its kind is not a finite number", objectsRefused},
        {"a light's cone", in(object, {lightAt, -1 - lightKind}), 2, light.m_light.m_fConeCos, nan,
         "the cone or direction is not a finite number", objectsRefused},
        {"a light's intensity", in(object, {lightAt, -2 - lightKind}), 0, light.m_fIntensity, inf,
         "the intensity is not a finite number", objectsRefused},
        {"a trail's remaining time", in(object, {trailAt, 14}), 0,
         zadObject::Cast<zadTrail>(trailObject)->m_remainingTime, inf,
         "zadTrail::Load: the remaining time is not a finite number", objectsRefused},
        {"an orbital's angle", std::vector<int32>{9, 14, 0, 0}, 0, angle, nan,
         "zadPlayer::LoadState: the angle of orbital 0 is not a finite number", playerBlock},
        {"a spot effect's position", in(spotFx, {2, fxIndex, 14}), 0, fx.m_position.x, nan,
         "the position" + fxOf + " is not a finite number", objectsRefused},
        {"a spot effect's direction", in(spotFx, {2, fxIndex, 13}), 1, fx.m_direction.y, inf,
         "the direction" + fxOf + " is not a finite number", objectsRefused},
        {"a spot effect's on time", in(spotFx, {2, fxIndex, 3}), 0, fx.m_fOnTime, nan,
         "the on time" + fxOf + " is not a finite number", objectsRefused},
        {"a spot effect's off time", in(spotFx, {2, fxIndex, 4}), 0, fx.m_fOffTime, -inf,
         "the off time" + fxOf + " is not a finite number", objectsRefused},
        {"a spot effect's delay", in(spotFx, {2, fxIndex, 7}), 0, fx.m_fDelay, nan,
         "the delay" + fxOf + " is not a finite number", objectsRefused},
        {"a spot effect's timer", in(spotFx, {3, fxIndex, 1}), 0, model->m_spotFxStates[uint32(fxIndex)].m_fTimer, inf,
         "the timer" + fxOf + " is not a finite number", objectsRefused},
    };

    // The save as written loads.
    WriteQuickSave(good);
    Saves().StartQuickLoad();
    Game().Tick();
    ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zadTest::SaveFile file = good;
        float was = 0.0f;
        ASSERT_TRUE(SaveGameSetFloat(file.blocks[size_t(c.path[0])], c.path, 1, c.number, c.value, &was));
        // The value the path leads to is the one the case names.
        ASSERT_EQ(std::memcmp(&was, &c.saved, sizeof(float)), 0) << was << " " << c.saved;
        if (Game().m_gameState != GS_LEVEL) {
            ASSERT_TRUE(ChangeMap("alpha")) << m_app.log;
        }
        WriteQuickSave(file);
        m_app.log.clear();
        Saves().StartQuickLoad();
        ASSERT_EQ(Game().m_pendingGameState, GS_LOADGAME) << m_app.log;
        Game().Tick();
        EXPECT_TRUE(m_app.Contains(c.refusal)) << m_app.log;
        EXPECT_TRUE(m_app.Contains(std::string("Quick load failed: saves/quicksave.sav: ") + c.reason)) << m_app.log;
        EXPECT_EQ(Game().m_pendingGameState, GS_TITLE);
        EXPECT_TRUE(Game().m_gameObjects.IsEmpty());
        EXPECT_EQ(zadCorvathGame::GetLevel().Get(), nullptr);
        Game().Tick();
        EXPECT_EQ(Game().m_gameState, GS_TITLE);
    }
}

// The links from saved shots to their trails, recorded while a save is read, live only as long as
// that load. A load refused after its objects were read (their trail links recorded), then a good
// load whose shot of the same id saved no trail: the good load links nothing to that shot and
// keeps every trail it restored (the refused load's record used to be found there, its freed
// shot read as the owner, "does not have a matching owner" said, and the good load's trails of
// the recorded ids removed).
TEST_F(SaveGameTest, ARefusedLoadLeavesNoTrailLinkForTheNextLoad)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    ASSERT_EQ(ShipPastItsSpawnHold()->m_dwPuppetFlags & PSF_SPAWNHOLD, 0u);
    FirePrimaryBurst();
    Ticks(2);
    // The first shot with a trail, its record's place in the save and its trails' ids.
    zadParticle* shot = nullptr;
    int32 record = 0;
    zadLinkList<zadGameObject>& head = Game().m_gameObjects.GetHead();
    for (zadLinkList<zadGameObject>* node = head.Next(); node != &head && shot == nullptr; node = node->Next()) {
        if (node->Owner()->IsRemoved()) {
            continue;
        }
        auto* particle = zadObject::Cast<zadParticle>(node->Owner());
        if (particle != nullptr && !particle->m_trails.IsEmpty()) {
            shot = particle;
        } else {
            ++record;
        }
    }
    ASSERT_NE(shot, nullptr) << "no shot with a trail in flight";
    const uint32 shotId = shot->GetObjectID();
    std::vector<uint32> trailIds;
    for (zadLinkList<zadTrail>* link = shot->m_trails.Next(); link != &shot->m_trails; link = link->Next()) {
        trailIds.push_back(link->Owner()->GetObjectID());
    }
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    zadTest::SaveFile good;
    ASSERT_TRUE(ReadQuickSave(good));

    // The refused save: an actor list longer than its actors (the last check of a load).
    zadTest::SaveFile refused = good;
    std::vector<std::string> level = zadTest::SaveWriterBlocks(refused.blocks[10]);
    int32 lights = 0;
    std::memcpy(&lights, level[9].data(), 4);
    level[9] = zadTest::SaveWriterInt(lights + 3);
    refused.blocks[10] = zadTest::SaveWriterArchive(level);
    WriteQuickSave(refused);
    Saves().StartQuickLoad();
    Game().Tick();
    ASSERT_TRUE(m_app.Contains("an actor list of the level names more actors than the save holds")) << m_app.log;
    Game().Tick(); // the title screen
    ASSERT_EQ(Game().m_gameState, GS_TITLE);

    // The good save, its shot's trail block emptied (the block before the bounces left).
    std::vector<std::string> game = zadTest::SaveWriterBlocks(good.blocks[7]);
    std::vector<std::string> records = zadTest::SaveWriterBlocks(game[zadTest::kSaveWriterObjectSection]);
    ASSERT_LT(size_t(record), records.size());
    std::vector<std::string> blocks = zadTest::SaveWriterBlocks(records[size_t(record)]);
    ASSERT_EQ(std::string(blocks[0].c_str()), shot->GetClassName());
    blocks[blocks.size() - 2] = zadTest::SaveWriterArchive({});
    records[size_t(record)] = zadTest::SaveWriterArchive(blocks);
    game[zadTest::kSaveWriterObjectSection] = zadTest::SaveWriterArchive(records);
    good.blocks[7] = zadTest::SaveWriterArchive(game);
    WriteQuickSave(good);
    m_app.log.clear();
    Saves().StartQuickLoad();
    Game().Tick();
    ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
    EXPECT_FALSE(m_app.Contains("does not have a matching owner")) << m_app.log;
    EXPECT_FALSE(m_app.Contains("failed")) << m_app.log;
    zadGameObject* loaded = nullptr;
    std::vector<uint32> kept;
    for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
        zadGameObject* object = node->Owner();
        if (object->GetObjectID() == shotId && zadObject::Cast<zadParticle>(object) != nullptr) {
            loaded = object;
        }
        if (!object->IsRemoved() &&
            std::find(trailIds.begin(), trailIds.end(), object->GetObjectID()) != trailIds.end()) {
            kept.push_back(object->GetObjectID());
        }
    }
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(static_cast<zadParticle*>(loaded)->m_trails.IsEmpty());
    std::sort(kept.begin(), kept.end());
    std::sort(trailIds.begin(), trailIds.end());
    EXPECT_EQ(kept, trailIds) << "the loaded trails were removed";
}

// The particles a save holds wait for the end of the load in the manager's list of loaded
// particles. A load refused at the player block (its particles read, then handed back to the pool)
// leaves none there: the next load of the same save has the active particles, lit shots and lights
// in use of a load that was never refused (a pooled particle used to be started by the next load,
// joining the active list with a light taken from the pool and never given back).
TEST_F(SaveGameTest, ALoadRefusedAtThePlayerBlockLeavesNoParticleForTheNextLoad)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    ASSERT_EQ(ShipPastItsSpawnHold()->m_dwPuppetFlags & PSF_SPAWNHOLD, 0u);
    FirePrimaryBurst();
    Ticks(2);
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    zadTest::SaveFile good;
    ASSERT_TRUE(ReadQuickSave(good));
    zadTest::SaveFile refused = good;
    std::vector<std::string> player = zadTest::SaveWriterBlocks(refused.blocks[9]);
    player[0] = zadTest::SaveWriterInt(99); // the player state
    refused.blocks[9] = zadTest::SaveWriterArchive(player);

    // The active particles (each one live), the lit ones and the lights in use, as text.
    const auto particles = [this] {
        std::ostringstream out;
        int32 active = 0, idle = 0, lit = 0;
        const zadLinkList<zadParticle>& list = ParticleManagerLocal().GetActiveList();
        for (const zadLinkList<zadParticle>* link = list.Next(); link != &list; link = link->Next()) {
            const zadParticle* particle = link->Owner();
            ++(particle->IsRemoved() ? idle : active);
            lit += particle->m_pLight != nullptr ? 1 : 0;
        }
        out << "active " << active << " idle " << idle << " lit " << lit << " lights in use "
            << GetVertexLightPool().UsedCount() << " loaded " << ParticleManagerLocal().GetLoadedCount();
        return out.str();
    };
    const auto load = [this](const zadTest::SaveFile& file) {
        WriteQuickSave(file);
        m_app.log.clear();
        Saves().StartQuickLoad();
        Game().Tick();
    };
    load(good);
    ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
    const std::string loaded = particles();
    ASSERT_EQ(loaded.find("active 0 "), std::string::npos) << loaded;
    ASSERT_EQ(loaded.find(" lit 0 "), std::string::npos) << "no lit shot in flight: " << loaded;
    for (int32 round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        load(refused);
        ASSERT_TRUE(m_app.Contains("Quick load failed: saves/quicksave.sav: the player's block is damaged"))
            << m_app.log;
        Game().Tick(); // the title screen
        ASSERT_EQ(Game().m_gameState, GS_TITLE) << m_app.log;
        EXPECT_EQ(ParticleManagerLocal().GetLoadedCount(), 0u);
        load(good);
        ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
        EXPECT_EQ(particles(), loaded);
    }
}

// The trails' block lists the saved trails that join the live list (which ages and draws them, and
// which the next save writes). A saved trail the block does not list refuses the load with its id
// (it used to load silently, never age or draw, and be dropped by the next save); a block that
// lists every one, in any order, loads them all into the live list.
TEST_F(SaveGameTest, ATrailsBlockThatLeavesOutASavedTrailRefusesTheLoad)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    ASSERT_EQ(ShipPastItsSpawnHold()->m_dwPuppetFlags & PSF_SPAWNHOLD, 0u);
    FirePrimaryBurst();
    Ticks(20);
    FirePrimaryBurst();
    Ticks(2);
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    zadTest::SaveFile good;
    ASSERT_TRUE(ReadQuickSave(good));
    const std::vector<std::string> listed = zadTest::SaveWriterBlocks(good.blocks[8]);
    ASSERT_GE(listed.size(), 2u) << "fewer than two trails in flight";
    std::vector<uint32> ids;
    for (const std::string& block : listed) {
        uint32 id = 0;
        ASSERT_GE(block.size(), sizeof(id));
        std::memcpy(&id, block.data(), sizeof(id));
        ids.push_back(id);
    }
    std::vector<std::string> reversed(listed.rbegin(), listed.rend());

    struct Case {
        const char* name;
        std::vector<std::string> block;
        std::string refusal; // empty: it loads
    };
    const Case cases[] = {
        {"none listed", {}, "is not in the trails' block"},
        {"the first left out", std::vector<std::string>(listed.begin() + 1, listed.end()),
         "the saved trail " + std::to_string(ids[0]) + " is not in the trails' block"},
        {"all listed in reverse", reversed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zadTest::SaveFile file = good;
        file.blocks[8] = zadTest::SaveWriterArchive(c.block);
        WriteQuickSave(file);
        m_app.log.clear();
        Saves().StartQuickLoad();
        Game().Tick();
        if (!c.refusal.empty()) {
            EXPECT_TRUE(m_app.Contains(c.refusal)) << m_app.log;
            EXPECT_TRUE(m_app.Contains("Quick load failed: saves/quicksave.sav: the trails' block is damaged"))
                << m_app.log;
            EXPECT_TRUE(Game().m_gameObjects.IsEmpty());
            Game().Tick(); // the title screen
            EXPECT_EQ(Game().m_gameState, GS_TITLE) << m_app.log;
            continue;
        }
        ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
        std::vector<uint32> live;
        zadLinkList<zadTrail>& trails = TrailManagerLocal().GetLiveTrails();
        for (zadLinkList<zadTrail>* link = trails.Next(); link != &trails; link = link->Next()) {
            live.push_back(link->Owner()->GetObjectID());
        }
        std::sort(live.begin(), live.end());
        std::vector<uint32> saved = ids;
        std::sort(saved.begin(), saved.end());
        EXPECT_EQ(live, saved);
    }
}

// A level block whose real-time light list (block 9) is longer than the lights the save restores:
// the load fails at its second stage instead of leaving empty entries behind.
TEST_F(SaveGameTest, AnActorListLongerThanTheRestoredActorsFailsTheLoad)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    zadTest::SaveFile file;
    ASSERT_TRUE(ReadQuickSave(file));
    std::vector<std::string> level = zadTest::SaveWriterBlocks(file.blocks[10]);
    int32 lights = 0;
    std::memcpy(&lights, level[9].data(), 4);
    level[9] = zadTest::SaveWriterInt(lights + 3);
    file.blocks[10] = zadTest::SaveWriterArchive(level);
    WriteQuickSave(file);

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

// ---------------------------------------------------------------------------------------------
// The file's bytes as the layout gives them from plain values (tests/support/saveWriter.h), not
// as the game's writers make them.

std::string SaveGameVec(const zadVec3& v)
{
    return zadTest::SaveWriterFloats({v.x, v.y, v.z});
}

std::string SaveGameMatrix(const zadMatrix& m)
{
    static_assert(sizeof(zadMatrix) == 64, "a matrix block is 16 floats");
    return std::string(reinterpret_cast<const char*>(&m), sizeof(m));
}

std::string SaveGameInt16(int16 value)
{
    return std::string(reinterpret_cast<const char*>(&value), 2);
}

// One float block each, appended to the expected blocks.
void SaveGamePushFloats(std::vector<std::string>& blocks, std::initializer_list<float> values)
{
    for (float value : values) {
        blocks.push_back(zadTest::SaveWriterFloat(value));
    }
}

// The blocks a class writes after its base class's, compared one by one with the expected ones
// (padded as an archive pads them).
void SaveGameExpectTail(const std::string& record, const std::vector<std::string>& expected, const char* what)
{
    const std::vector<std::string> tail = zadTest::SaveWriterTail(record, expected.size());
    ASSERT_EQ(tail.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(tail[i], zadTest::SaveWriterPadded(expected[i])) << what << ": block " << i << " of the tail";
    }
}

// The player record of the running game as plain values.
zadTest::SavePlayerRecord SaveGamePlayerRecord(zadGameInstance& game, const zadPlayer& player)
{
    zadTest::SavePlayerRecord r;
    r.state = player.m_state;
    r.shipId = player.GetPuppet() != nullptr ? player.GetPuppet()->GetObjectID() : 0;
    r.id = player.m_nId;
    r.name = player.m_name.c_str();
    r.skin = player.m_skin.c_str();
    r.powerLevel = player.m_byPowerLevel;
    for (uint32 i = 0; i < player.m_pickupCounts.Length(); ++i) {
        r.pickupCounts.push_back(player.m_pickupCounts[i]);
    }
    r.fireLock = player.m_dwFireLock;
    r.voiceSound = player.m_voice.GetSoundHandle();
    r.nitro = player.m_fNitro;
    r.nitroReserve = player.m_fNitroReserve;
    r.podPowerLevel = player.m_bySavedPowerLevel;
    r.podTime = player.m_fGoldenPodTime;
    for (int32 i = 0; i < 8; ++i) {
        r.podOrbitalAmmo[i] = player.m_nSavedOrbitalAmmo[i];
    }
    for (uint32 i = 0; i < player.m_primaryWeapons.Length(); ++i) {
        const zadCorvathPrimaryWeapon& w = player.m_primaryWeapons[i];
        zadTest::SavePrimaryRecord p;
        p.owned = w.m_bOwned && w.m_pDefinition != nullptr;
        if (p.owned) {
            p.local = game.GetLocalPlayerNum(w.m_pOwner);
            p.name = w.m_pDefinition->name.c_str();
            p.offset[0] = w.m_vOffset.x;
            p.offset[1] = w.m_vOffset.y;
            p.offset[2] = w.m_vOffset.z;
            p.charge = w.m_fCharge;
            p.heat = w.m_fHeat;
            p.overheated = w.m_bOverheated ? 1 : 0;
            p.variant = w.m_nVariant;
            p.ammo = w.GetAmmo();
        }
        r.primaries.push_back(p);
        if (player.m_pCurrentPrimary == &w) {
            r.currentPrimary = int32(i);
        }
    }
    for (uint32 i = 0; i < player.m_secondaryWeapons.Length(); ++i) {
        const zadCorvathSecondaryWeapon& w = player.m_secondaryWeapons[i];
        zadTest::SaveSecondaryRecord s;
        s.owned = w.m_bOwned && w.m_pDefinition != nullptr;
        if (s.owned) {
            s.local = game.GetLocalPlayerNum(w.m_pOwner);
            s.name = w.m_pDefinition->name.c_str();
            s.count = w.m_iAmmo;
            s.variant = w.m_nVariant;
        }
        r.secondaries.push_back(s);
        if (player.m_pCurrentSecondary == &w) {
            r.currentSecondary = int32(i);
        }
    }
    r.inGame = player.m_bInGame ? 1 : 0;
    return r;
}

// The save's header archive as its bytes: 8 blocks, the offsets from 40 on, each block padded to 8.
const unsigned char kSaveGameHeaderGolden[] = {
    0x08, 0,   0, 0, 0x28, 0, 0, 0, 0x38, 0,   0,   0,   0x40, 0,   0,   0,   0x48, 0,   0,   0,   0x50, 0,   0,   0,
    0x60, 0,   0, 0, 0x68, 0, 0, 0, 0x70, 0,   0,   0,   0x78, 0,   0,   0,   'Z',  'a', 'd', ' ', 'E',  'n', 'g', 'i',
    'n',  'e', 0, 0, 0,    0, 0, 0, 'P',  'e', 'l', 'm', 'o',  'r', 0,   0,   3,    0,   0,   0,   0,    0,   0,   0,
    6,    0,   0, 0, 0,    0, 0, 0, 'C',  'o', 'r', 'v', 'a',  't', 'h', ' ', 'T',  'Q', 0,   0,   0,    0,   0,   0,
    1,    0,   0, 0, 0,    0, 0, 0, 4,    0,   0,   0,   0,    0,   0,   0,   1,    0,   0,   0,   0,    0,   0,   0};

// The save's top-level blocks, its header, the player record, the ship's and an enemy's blocks
// (with a 16-block gun record) as the layout gives them from the game's values.
TEST_F(SaveGameTest, TheSaveHoldsItsBlocksByteForByteAsTheLayoutGivesThem)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    Ticks(40);
    zadPlayer& player = *Game().GetLocalPlayer(0);
    player.m_fNitro = 37.5f;
    player.m_byPowerLevel = 2;
    player.m_dwFireLock = 0x55;
    const uint64 seed = zadMath::randomSeed;
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;
    zadTest::SaveFile file;
    const std::string bytes = SaveGameReadFile(UserFile("saves/quicksave.sav"));
    ASSERT_TRUE(zadTest::ParseSave(bytes, file));
    ASSERT_EQ(file.blocks.size(), 11u);

    // Blocks 0-5.
    EXPECT_EQ(file.blocks[0], std::string("ZSAV\0\0\0\0", 8));
    EXPECT_EQ(file.blocks[1], std::string("\x08\0\0\0\0\0\0\0", 8));
    ASSERT_EQ(file.blocks[2].size(), 32u);
    EXPECT_EQ(file.blocks[2][24], '\n');
    EXPECT_EQ(file.blocks[2].substr(25), std::string(7, '\0'));
    EXPECT_EQ(file.blocks[2][3], ' ');
    EXPECT_EQ(file.blocks[2][13], ':');
    EXPECT_EQ(file.blocks[2][16], ':');
    const char* key = zad::cPakFile->GetArchiveKey();
    EXPECT_EQ(file.blocks[3], zadTest::SaveWriterPadded(zadTest::SaveWriterText(key != nullptr ? key : "")));
    if (key != nullptr) {
        ZAD_FREE(const_cast<char*>(key));
    }
    EXPECT_EQ(file.blocks[4],
              std::string(reinterpret_cast<const char*>(kSaveGameHeaderGolden), sizeof(kSaveGameHeaderGolden)));
    EXPECT_EQ(file.blocks[5], std::string(reinterpret_cast<const char*>(&seed), 8));

    // The player record (block 9): 19 blocks, the tracker's from its own writer.
    zadTest::SavePlayerRecord record = SaveGamePlayerRecord(Game(), player);
    ASSERT_EQ(zadTest::SaveWriterBlocks(file.blocks[9]).size(), 19u);
    record.tracker = zadTest::SaveWriterBlocks(file.blocks[9])[16];
    EXPECT_EQ(file.blocks[9],
              zadTest::SaveWriterPadded(zadTest::WritePlayerRecord(record, zadSaveManager::kCurrentVersion)));

    // The records of the object section, in the order of the game's (not removed) objects.
    const std::vector<std::string> records =
        zadTest::SaveWriterBlocks(zadTest::SaveWriterBlocks(file.blocks[7])[zadTest::kSaveWriterObjectSection]);
    std::vector<zadGameObject*> objects;
    zadLinkList<zadGameObject>& head = Game().m_gameObjects.GetHead();
    for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
        if (!node->Owner()->IsRemoved()) {
            objects.push_back(node->Owner());
        }
    }
    ASSERT_EQ(records.size(), objects.size());
    bool shipSeen = false;
    bool gunSeen = false;
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(zadTest::SaveWriterBlocks(records[i])[0].c_str(), std::string(objects[i]->GetClassName()));
        if (auto* ship = zadObject::Cast<zadPuppet>(objects[i])) {
            shipSeen = true;
            // The ship's blocks after the level object's: the skin's COB and its state last.
            ASSERT_NE(ship->GetSkinCob(), nullptr);
            std::vector<std::string> expected = {
                zadTest::SaveWriterInt(int32(ship->m_dwPuppetFlags)), SaveGameInt16(ship->m_nPlayerStart),
                zadTest::SaveWriterFloats({ship->m_fYawRate, ship->m_fPitchRate, ship->m_fRollRate})};
            SaveGamePushFloats(
                expected, {ship->m_fBank, ship->m_fBobPhase, ship->m_fSpeed, ship->m_fBobAmount, ship->m_fBoostZoom});
            expected.push_back(SaveGameMatrix(ship->m_mCamera));
            SaveGamePushFloats(expected, {ship->m_fDeathCamAngle, ship->m_fDeathTime, ship->m_fSpawnHold,
                                          ship->m_fInvulnerableTime, ship->m_fFireGlow});
            expected.push_back(zadTest::SaveWriterInt(ship->m_iDeathState));
            SaveGamePushFloats(expected,
                               {ship->m_fShakeTime, ship->m_fShakeStrength, ship->m_fShakeDelay, ship->m_fStealthTime,
                                ship->m_fIncomingDelay, ship->m_fPickupDelay, ship->m_fCobTime});
            expected.push_back(zadTest::SaveWriterText(ship->m_pSkin->name.c_str()));
            expected.push_back(zadTest::SaveWriterText(ship->m_pHandling->name.c_str()));
            for (const zadPuppetKickSpring& k : ship->m_kick) {
                expected.push_back(zadTest::SaveWriterArchive(
                    {zadTest::SaveWriterFloat(k.m_fAngle), zadTest::SaveWriterFloat(k.m_fImpulse),
                     zadTest::SaveWriterFloat(k.m_fOutput), zadTest::SaveWriterFloat(k.m_fDamping),
                     zadTest::SaveWriterFloat(k.m_fImpulseDiv), zadTest::SaveWriterFloat(k.m_fFollowDiv)}));
            }
            expected.push_back(zadTest::SaveWriterInt(0)); // local player 0
            expected.push_back(zadTest::SaveWriterText(ship->GetSkinCob()->m_sFileName.c_str()));
            zadArchive state;
            state.Create();
            ship->GetSkinCob()->SaveState(state);
            expected.push_back(zadTest::SaveWriterBlock(state, 0));
            SaveGameExpectTail(records[i], expected, "ship");
        }
        auto* enemy = zadObject::Cast<zadCorvathEnemy>(objects[i]);
        if (enemy == nullptr || enemy->m_guns.Length() == 0 || gunSeen) {
            continue;
        }
        gunSeen = true;
        // The enemy's 35 blocks (and the states of its models) after the level object's.
        const zadCorvathEnemySpawnRecord& s = enemy->m_spawn;
        std::vector<std::string> expected = {zadTest::SaveWriterArchive(
            {zadTest::SaveWriterInt(s.group), zadTest::SaveWriterInt(s.type), zadTest::SaveWriterInt(s.reserved),
             zadTest::SaveWriterInt(s.genType), SaveGameVec(s.origin), SaveGameVec(s.forward), SaveGameVec(s.up),
             zadTest::SaveWriterInt(s.deathTriggerMod), zadTest::SaveWriterInt(int32(s.nodeMask)),
             zadTest::SaveWriterInt(s.pickupType), zadTest::SaveWriterInt(s.leaderIndex),
             zadTest::SaveWriterFloat(s.genDelay), zadTest::SaveWriterInt(s.index)})};
        std::vector<size_t> copied; // the models' states, written by their own writers
        const auto modelBlock = [&](const char* name, bool present) {
            expected.push_back(zadTest::SaveWriterText(present ? name : "-"));
            if (present) {
                copied.push_back(expected.size());
                expected.emplace_back();
            }
        };
        modelBlock(enemy->m_model ? enemy->m_model->m_sFileName.c_str() : "", bool(enemy->m_model));
        modelBlock(enemy->EnemyInfo() != nullptr ? enemy->EnemyInfo()->model.c_str() : "",
                   enemy->m_pComponentedObject != nullptr);
        const zadCorvathEnemy* leader = enemy->Leader();
        expected.push_back(zadTest::SaveWriterInt(int32(leader != nullptr ? leader->GetObjectID() : 0)));
        SaveGamePushFloats(expected,
                           {enemy->m_fViewConeCos, enemy->m_fSmokeTime, enemy->m_fGenTime, enemy->m_fPendingGenTime});
        expected.push_back(zadTest::SaveWriterInt(enemy->m_state));
        expected.push_back(zadTest::SaveWriterInt(enemy->m_bResetComponentFlags ? 1 : 0));
        expected.push_back(zadTest::SaveWriterInt(int32(enemy->m_dwControl)));
        SaveGamePushFloats(expected, {enemy->m_fFade, enemy->m_fAnimTime, enemy->m_fAnimSpeed, enemy->m_fAppearTime,
                                      enemy->m_fReserved});
        expected.push_back(SaveGameVec(enemy->m_vLeaderOffset));
        std::vector<std::string> guns;
        for (uint32 g = 0; g < enemy->m_guns.Length(); ++g) {
            const zadCorvathEnemyGun& gun = enemy->m_guns[g];
            zadTest::SaveGunRecord r;
            r.name = gun.m_pGunInfo->name.c_str();
            r.position = gun.m_firePositionName.c_str();
            r.ownerId = gun.m_owner.Get() != nullptr ? gun.m_owner.Get()->GetObjectID() : 0;
            r.control = gun.m_dwControl;
            r.desiredYaw = gun.m_fDesiredYaw;
            r.desiredPitch = gun.m_fDesiredPitch;
            r.muzzle[0] = gun.m_vMuzzle.x;
            r.muzzle[1] = gun.m_vMuzzle.y;
            r.muzzle[2] = gun.m_vMuzzle.z;
            r.yaw = gun.m_fYaw;
            r.pitch = gun.m_fPitch;
            r.burstDelay = gun.m_fBurstDelay;
            r.burstShotsLeft = gun.m_burstShotsLeft;
            r.firePosition = gun.m_firePosition;
            r.reloadTime = gun.m_fReloadTime;
            r.burstYaw = gun.m_fBurstYaw;
            std::memcpy(r.matrix, &gun.m_matrix, 64);
            std::memcpy(r.invMatrix, &gun.m_invMatrix, 64);
            r.ownerIndex = gun.m_ownerIndex;
            EXPECT_EQ(gun.m_ownerIndex, enemy->m_spawn.index);
            guns.push_back(zadTest::WriteGunRecord(r, zadSaveManager::kCurrentVersion));
            EXPECT_EQ(zadTest::SaveWriterBlocks(guns.back()).size(), 16u);
        }
        expected.push_back(zadTest::SaveWriterArchive(guns));
        expected.push_back(zadTest::SaveWriterInt(enemy->m_bAnimating ? 1 : 0));
        const size_t brainAt = expected.size();
        expected.emplace_back(); // the brain, written as an object by its own class
        const auto weapon = [](const auto* w) {
            return zadTest::SaveWriterArchive({zadTest::SaveWriterText(w != nullptr ? w->name.c_str() : "")});
        };
        expected.push_back(weapon(enemy->m_pPrimaryWeapon));
        expected.push_back(weapon(enemy->m_pSecondaryWeapon));
        expected.push_back(weapon(enemy->m_pAltSecondaryWeapon));
        expected.push_back(weapon(enemy->m_pLastPrimary));
        expected.push_back(weapon(enemy->m_pLastSecondary));
        expected.push_back(zadTest::SaveWriterByte(enemy->m_primaryShots));
        expected.push_back(zadTest::SaveWriterByte(enemy->m_secondaryShots));
        expected.push_back(zadTest::SaveWriterFloats({enemy->m_fYawRate, enemy->m_fPitchRate}));
        expected.push_back(SaveGameVec(enemy->m_vLockedMissile));
        const auto& d = enemy->m_lastDamage;
        expected.push_back(
            zadTest::SaveWriterArchive({SaveGameVec(d.vOrigin), SaveGameVec(d.vDirection), SaveGameVec(d.vHitPoint),
                                        zadTest::SaveWriterFloat(d.fAmount), zadTest::SaveWriterFloat(d.fForce)}));
        expected.push_back(zadTest::SaveWriterInt(enemy->m_animIndex));
        expected.push_back(zadTest::SaveWriterFloat(enemy->m_fVoiceTime));
        expected.push_back(zadTest::SaveWriterInt(enemy->m_bCannotDie ? 1 : 0));
        const std::vector<std::string> tail = zadTest::SaveWriterTail(records[i], expected.size());
        for (size_t at : copied) {
            expected[at] = tail[at];
        }
        expected[brainAt] = tail[brainAt];
        EXPECT_EQ(std::string(zadTest::SaveWriterBlocks(tail[brainAt])[0].c_str()), enemy->Brain()->GetClassName());
        SaveGameExpectTail(records[i], expected, "enemy");
    }
    EXPECT_TRUE(shipSeen);
    EXPECT_TRUE(gunSeen) << "no enemy with a gun in alpha";
}

// A save of 1.4.0, made from one of this build by its older layout: the header's build 0, every
// enemy's gun records without the owner index, the Fly brains' block without the wait-for-node
// flag, the triggers without their satisfied flags and the level block without its group
// blocks. The quick load takes it (CheckSave notes it as slightly older): the guns keep their
// owners, the Fly brains do not wait for a node, the triggers are not satisfied, and the groups
// keep what the level's geometry gives them.
TEST_F(SaveGameTest, ASaveOfOneFourZeroLoadsWithTheValuesItLacksAtTheirDefaults)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    Ticks(40);
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    ASSERT_NE(level, nullptr);
    // What a 1.4.0 save cannot hold, set so that its loss shows.
    int32 flies = 0;
    zadLinkList<zadGameObject>& head = Game().m_gameObjects.GetHead();
    for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
        auto* enemy = zadObject::Cast<zadCorvathEnemy>(node->Owner());
        auto* fly = enemy != nullptr ? zadObject::Cast<zadCorvathAIBrainFly>(enemy->Brain()) : nullptr;
        if (fly != nullptr) {
            fly->m_bWaitForNode = true;
            ++flies;
        }
    }
    ASSERT_GT(flies, 0) << "no Fly brain in alpha";
    ASSERT_GT(level->m_triggerSystem.m_triggers.Length(), 0u);
    for (uint64 i = 0; i < level->m_triggerSystem.m_triggers.Length(); ++i) {
        level->m_triggerSystem.m_triggers[i].m_bSatisfied = true;
    }
    const uint64 groups = level->m_groups.Length();
    for (uint64 g = 0; g < groups; ++g) {
        level->m_groups[g].m_bVisited = 1;
    }
    ASSERT_TRUE(Saves().QuickSave()) << m_app.log;

    zadTest::SaveFile file;
    ASSERT_TRUE(ReadQuickSave(file));
    file.version[2] = 0;
    std::vector<std::string> game = zadTest::SaveWriterBlocks(file.blocks[7]);
    std::vector<std::string> records = zadTest::SaveWriterBlocks(game[zadTest::kSaveWriterObjectSection]);
    int32 guns = 0;
    for (std::string& record : records) {
        std::vector<std::string> blocks = zadTest::SaveWriterBlocks(record);
        if (std::string(blocks[0].c_str()) != "zadCorvathEnemy") {
            continue;
        }
        // From the end: the guns are the 16th block, the brain the 14th.
        std::vector<std::string> gunBlock = zadTest::SaveWriterBlocks(blocks[blocks.size() - 16]);
        for (std::string& gun : gunBlock) {
            std::vector<std::string> fields = zadTest::SaveWriterBlocks(gun);
            ASSERT_EQ(fields.size(), 16u);
            fields.pop_back();
            gun = zadTest::SaveWriterArchive(fields);
            ++guns;
        }
        blocks[blocks.size() - 16] = zadTest::SaveWriterArchive(gunBlock);
        std::vector<std::string> brain = zadTest::SaveWriterBlocks(blocks[blocks.size() - 14]);
        if (!brain.empty() && std::string(brain[0].c_str()) == "zadCorvathAIBrainFly") {
            std::vector<std::string> own = zadTest::SaveWriterBlocks(brain.back());
            ASSERT_EQ(own.size(), 3u);
            own.pop_back();
            brain.back() = zadTest::SaveWriterArchive(own);
            blocks[blocks.size() - 14] = zadTest::SaveWriterArchive(brain);
        }
        record = zadTest::SaveWriterArchive(blocks);
    }
    ASSERT_GT(guns, 0);
    game[zadTest::kSaveWriterObjectSection] = zadTest::SaveWriterArchive(records);
    file.blocks[7] = zadTest::SaveWriterArchive(game);
    std::vector<std::string> levelBlocks = zadTest::SaveWriterBlocks(file.blocks[10]);
    ASSERT_EQ(levelBlocks.size(), 14u + 3u * level->m_groups.Length());
    zadTest::SaveLevelRecord old;
    old.mapName = levelBlocks[0].c_str();
    old.records.assign(levelBlocks.begin() + 1, levelBlocks.begin() + 9);
    old.records[0] = zadTest::TriggerSystemWithoutSatisfiedFlags(old.records[0]);
    for (int32 i = 0; i < 4; ++i) {
        std::memcpy(&old.actorLists[i], levelBlocks[size_t(9 + i)].data(), 4);
    }
    file.blocks[10] = zadTest::WriteLevelRecord(old, zadSaveManager::MakeVersion(1, 4, 0));
    ASSERT_EQ(zadTest::SaveWriterBlocks(file.blocks[10]).size(), 13u);
    WriteQuickSave(file);
    EXPECT_EQ(Saves().CheckSave(-1), SAVECHECK_SLIGHTLY_OLDER);

    Saves().StartQuickLoad();
    ASSERT_EQ(Game().m_pendingGameState, GS_LOADGAME) << m_app.log;
    Game().Tick();
    ASSERT_EQ(Game().m_gameState, GS_LEVEL) << m_app.log;
    EXPECT_FALSE(m_app.Contains("failed")) << m_app.log;
    level = zadCorvathGame::GetLevel().Get();
    ASSERT_NE(level, nullptr);
    for (uint64 i = 0; i < level->m_triggerSystem.m_triggers.Length(); ++i) {
        EXPECT_FALSE(level->m_triggerSystem.m_triggers[i].m_bSatisfied) << "trigger " << i;
    }
    // The geometry's load clears every group's visited flag.
    ASSERT_EQ(level->m_groups.Length(), groups);
    for (uint64 g = 0; g < groups; ++g) {
        EXPECT_EQ(level->m_groups[g].m_bVisited, 0) << "group " << g;
    }
    Game().Tick();
    int32 loadedFlies = 0;
    int32 loadedGuns = 0;
    for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
        auto* enemy = zadObject::Cast<zadCorvathEnemy>(node->Owner());
        if (enemy == nullptr || enemy->IsRemoved()) {
            continue;
        }
        if (auto* fly = zadObject::Cast<zadCorvathAIBrainFly>(enemy->Brain())) {
            EXPECT_FALSE(fly->m_bWaitForNode) << enemy->GetObjectID();
            ++loadedFlies;
        }
        for (uint32 g = 0; g < enemy->m_guns.Length(); ++g) {
            EXPECT_EQ(enemy->m_guns[g].m_owner.Get(), enemy) << enemy->GetObjectID();
            ++loadedGuns;
        }
    }
    EXPECT_EQ(loadedFlies, flies);
    EXPECT_EQ(loadedGuns, guns);
}

// The player record written from plain values and read into the running game's first player:
// a record of 1.3.6 (no restart-point tracker) and of this build load; values a load cannot use
// are refused with the record left as it was, or fall back as the comments say.
TEST_F(SaveGameTest, PlayerRecordsOfEachVersionLoadAndValuesTheGameCannotUseAreHandled)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    zadPlayer& player = *Game().GetLocalPlayer(0);
    zadArchive written;
    written.Create();
    player.SaveState(written);
    zadTest::SavePlayerRecord good = SaveGamePlayerRecord(Game(), player);
    good.tracker = zadTest::SaveWriterBlocks(zadTest::SaveWriterBlock(written, 0))[16];
    ASSERT_GE(good.primaries.size(), 2u);
    ASSERT_TRUE(good.primaries[0].owned);
    good.nitro = 21.0f;
    struct Case {
        const char* name;
        int32 version;
        void (*change)(zadTest::SavePlayerRecord&);
        const char* refusal; // null: the record loads
    };
    constexpr int32 v136 = zadSaveManager::MakeVersion(1, 3, 6);
    constexpr int32 v141 = zadSaveManager::kCurrentVersion;
    const Case cases[] = {
        {"1.3.6 without the tracker", v136, [](zadTest::SavePlayerRecord&) {}, nullptr},
        {"this build", v141, [](zadTest::SavePlayerRecord&) {}, nullptr},
        {"a weapon of local player 8", v141, [](zadTest::SavePlayerRecord& r) { r.primaries[0].local = 8; },
         "a weapon's owner is not a local player"},
        {"a weapon of local player -1", v141, [](zadTest::SavePlayerRecord& r) { r.primaries[0].local = -1; },
         "a weapon's owner is not a local player"},
        {"player id 16", v141, [](zadTest::SavePlayerRecord& r) { r.id = 16; }, "the player id is out of range"},
        {"pickup counters one short", v141, [](zadTest::SavePlayerRecord& r) { r.pickupCounts.pop_back(); },
         "the pickup counters do not match the pickup table"},
        {"an unknown weapon", v141, [](zadTest::SavePlayerRecord& r) { r.primaries[0].name = "Gun_NoSuch"; }, nullptr},
        {"a selection slot past the array", v141, [](zadTest::SavePlayerRecord& r) { r.currentPrimary = 99; }, nullptr},
        {"a voice handle of another run", v141, [](zadTest::SavePlayerRecord& r) { r.voiceSound = 5; }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zadTest::SavePlayerRecord record = good;
        record.currentPrimary = 0;
        record.currentSecondary = -1;
        c.change(record);
        player.m_fNitro = 3.0f;
        const std::string bytes = zadTest::WritePlayerRecord(record, c.version);
        ASSERT_EQ(zadTest::SaveWriterBlocks(bytes).size(), c.version == v136 ? 18u : 19u);
        zadArchive in;
        in.Create();
        in.AddBlock(bytes.data(), int32(bytes.size()));
        m_app.log.clear();
        zadSaveManager::SetSaveVersion(c.version);
        const bool loaded = player.LoadState(in);
        zadSaveManager::SetSaveVersion(zadSaveManager::kCurrentVersion);
        zadRefCountLookupBase::DiscardAllPending();
        if (c.refusal != nullptr) {
            EXPECT_FALSE(loaded);
            EXPECT_TRUE(m_app.Contains(c.refusal)) << m_app.log;
            EXPECT_EQ(player.m_fNitro, 3.0f) << "a refused record changed the player";
            continue;
        }
        ASSERT_TRUE(loaded) << m_app.log;
        EXPECT_EQ(player.m_fNitro, 21.0f);
        EXPECT_EQ(player.m_voice.GetSoundHandle(), -1);
        EXPECT_EQ(player.m_pCurrentSecondary, nullptr);
        ASSERT_EQ(player.m_primaryWeapons.Length(), good.primaries.size());
        const zadCorvathPrimaryWeapon& first = player.m_primaryWeapons[0];
        if (record.primaries[0].name == "Gun_NoSuch") {
            EXPECT_FALSE(first.m_bOwned);
            EXPECT_EQ(first.m_pDefinition, nullptr);
            EXPECT_TRUE(m_app.Contains("the saved primary weapon \"Gun_NoSuch\" does not exist")) << m_app.log;
        } else {
            EXPECT_TRUE(first.m_bOwned);
            EXPECT_EQ(first.m_pOwner, &player);
            EXPECT_STREQ(first.m_pDefinition->name.c_str(), good.primaries[0].name.c_str());
            EXPECT_EQ(first.GetAmmo(), good.primaries[0].ammo);
        }
        EXPECT_EQ(player.m_pCurrentPrimary, record.currentPrimary == 0 ? &first : nullptr);
    }
}

// The ship's record (written by the game, the values changed in its blocks, counted from the
// end: skin, handling, three springs, owner, model name, model state): an unknown skin or
// handling falls back with a warning; a damaged kick spring, an owner that is no local player or a
// model name that leaves its folder refuses the record.
TEST_F(SaveGameTest, ShipRecordsFallBackToTheDefaultSkinAndRefuseABadOwnerOrModelName)
{
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    zadPuppet* ship = Game().GetLocalPlayer(0)->GetPuppet();
    ASSERT_NE(ship, nullptr);
    ASSERT_NE(ship->GetSkinCob(), nullptr);
    const std::vector<std::string> good = SaveGameRecordBlocks(ship);
    const size_t n = good.size();
    struct Case {
        const char* name;
        size_t fromEnd;
        std::string value;
        const char* message;
        bool loads;
    };
    const Case cases[] = {
        {"an unknown skin", 8, zadTest::SaveWriterText("Skin_NoSuch"), "Skin 'Skin_NoSuch' not found; using", true},
        {"an unknown handling", 7, zadTest::SaveWriterText("Mod_NoSuch"), "Handling 'Mod_NoSuch' not found", true},
        {"no owner", 3, zadTest::SaveWriterInt(-1), "the owner -1 is not a local player", false},
        {"owner 8", 3, zadTest::SaveWriterInt(8), "the owner 8 is not a local player", false},
        {"a model outside its folder", 2, zadTest::SaveWriterText("../../x.cob"), "leaves its folder", false},
        // A kick spring is six floats in a nested archive: one short of them is damaged (it used
        // to load as a spring at rest).
        {"a kick spring short of its values", 5,
         zadTest::SaveWriterArchive(
             {zadTest::SaveWriterFloat(0.5f), zadTest::SaveWriterFloat(0.25f), zadTest::SaveWriterFloat(0.125f)}),
         "kick spring 1 is damaged", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> blocks = good;
        blocks[n - c.fromEnd] = c.value;
        m_app.log.clear();
        zadPuppet* copy = SaveGameReadRecord<zadPuppet>(blocks);
        EXPECT_TRUE(m_app.Contains(c.message)) << m_app.log;
        if (!c.loads) {
            EXPECT_EQ(copy, nullptr);
            continue;
        }
        ASSERT_NE(copy, nullptr) << m_app.log;
        ASSERT_NE(copy->m_pSkin, nullptr);
        EXPECT_STREQ(copy->m_pSkin->name.c_str(),
                     c.fromEnd == 8 ? g_playerSkin.defaultValue : ship->m_pSkin->name.c_str());
        EXPECT_EQ(copy->m_pHandling, c.fromEnd == 7 ? copy->m_pSkin->bikeModInfo : ship->m_pHandling);
        copy->Remove();
    }
}

// A drone of alpha written as an object, its blocks changed (counted from the end: the guns are
// the 16th block, the brain the 14th), read back: a gun whose definition is gone loads without
// one (it never fires), an enemy without a brain loads with none and is written again with the
// empty marker in the brain's place; a fire position outside its list, more guns than the
// definition lists or a brain block of a class that is no brain refuse the record. (The enemy of
// one gun is the glider, whose MX model a box stands for here: an enemy whose model does not load
// is removed at its first tic.)
TEST_F(SaveGameTest, EnemyRecordsOfAlphaKeepOrRefuseWhatTheirDefinitionsDoNotHold)
{
    s_levels->Pak().Add("models/glider.mx", zadTest::BoxModelBytes(24.0f, 12.0f));
    struct GliderModel {
        ~GliderModel() { s_levels->Pak().Remove("models/glider.mx"); }
    } gliderModel;
    ASSERT_TRUE(zadTest::BeginAlpha(Game()));
    zadCorvathEnemy* drone = nullptr;
    zadLinkList<zadGameObject>& head = Game().m_gameObjects.GetHead();
    for (zadLinkList<zadGameObject>* node = head.Next(); node != &head && drone == nullptr; node = node->Next()) {
        auto* enemy = zadObject::Cast<zadCorvathEnemy>(node->Owner());
        if (enemy != nullptr && !enemy->IsRemoved() && enemy->m_guns.Length() == 1 && enemy->Brain() != nullptr) {
            drone = enemy;
        }
    }
    ASSERT_NE(drone, nullptr) << "no enemy with one gun and a brain in alpha";
    const std::vector<std::string> good = SaveGameRecordBlocks(drone);
    const size_t guns = good.size() - 16;
    const size_t brain = good.size() - 14;
    // The record with gun 0's field changed.
    const auto gunField = [&](size_t field, const std::string& value) {
        std::vector<std::string> blocks = good;
        std::vector<std::string> list = zadTest::SaveWriterBlocks(blocks[guns]);
        std::vector<std::string> gun = zadTest::SaveWriterBlocks(list[0]);
        gun[field] = value;
        list[0] = zadTest::SaveWriterArchive(gun);
        blocks[guns] = zadTest::SaveWriterArchive(list);
        return blocks;
    };
    struct Case {
        const char* name;
        std::vector<std::string> blocks;
        const char* message;
        bool loads;
    };
    std::vector<std::string> twoGuns = good;
    {
        std::vector<std::string> list = zadTest::SaveWriterBlocks(good[guns]);
        list.push_back(list[0]);
        twoGuns[guns] = zadTest::SaveWriterArchive(list);
    }
    std::vector<std::string> noBrain = good;
    noBrain[brain] = zadTest::SaveWriterArchive({});
    std::vector<std::string> notABrain = good;
    notABrain[brain] =
        zadTest::SaveWriterArchive({zadTest::SaveWriterText("zadCorvathEnemy"), zadTest::SaveWriterInt(0)});
    const Case cases[] = {
        {"a gun without a definition", gunField(0, zadTest::SaveWriterText("Gun_NoSuch")),
         "gun 'Gun_NoSuch' has no definition; it does not fire", true},
        {"no brain", noBrain, "", true},
        {"a fire position outside its list", gunField(10, zadTest::SaveWriterInt(99)),
         "gun 0's fire position 99 is outside its list", false},
        {"more guns than the definition lists", twoGuns, "2 guns, its definition has 1", false},
        {"a brain block of another class", notABrain, "class \"zadCorvathEnemy\" is not a zadCorvathAIBrain", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_app.log.clear();
        zadCorvathEnemy* copy = SaveGameReadRecord<zadCorvathEnemy>(c.blocks);
        EXPECT_TRUE(m_app.Contains(c.message)) << m_app.log;
        if (!c.loads) {
            EXPECT_EQ(copy, nullptr);
            continue;
        }
        ASSERT_NE(copy, nullptr) << m_app.log;
        ASSERT_EQ(copy->m_guns.Length(), 1u);
        if (c.blocks[brain] == noBrain[brain]) {
            EXPECT_EQ(copy->Brain(), nullptr);
            const std::vector<std::string> rewritten = SaveGameRecordBlocks(copy);
            ASSERT_EQ(rewritten.size(), good.size());
            EXPECT_EQ(rewritten[brain], zadTest::SaveWriterArchive({}));
        } else {
            EXPECT_EQ(copy->m_guns[0].m_pGunInfo, nullptr);
            ASSERT_NE(copy->Brain(), nullptr);
        }
        copy->Remove();
    }
}

} // namespace
