// The game's first level "alpha" for benchmarks that run the real level: its map text from
// data/maps imported at run time (as the build imports it into the base package), its files and
// the game's definition tables from data/defs served through a memory package, and the tables
// read as the game reads them when it starts.
//
//     zadTest::ScopedMemoryPak pak;
//     zadTest::AddStagedData(pak.Get(), ZAD_DATA_STAGE_DIR);           // the game's content, if wanted
//     const bool ok = zadTest::AddAlphaLevel(pak.Get(), baseFolder); // then load "levels/alpha/alpha"
//     zadTest::GameScope game;                                        // or play it:
//     ok = zadTest::BeginAlpha(*game);
#pragma once

#include "support/memoryPak.h"
#include "support/definitionTables.h"
#include "support/workingFolder.h"

#include "core/actions.h"
#include "game/corvathGame.h"
#include "game/defs/definitions.h"
#include "game/defs/enemyDef.h"
#include "game/defs/pickupDef.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "game/hudWidgets/hud.h"
#include "platform/inputEvent.h"
#include "tools/levelImport.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace zadTest {

// Adds "maps/<name>.map" (another of the game's levels in data/maps, imported the same way) to pak,
// with its files under "levels/<name>"; the definition tables are read first. False when the import
// fails.
inline bool AddMapLevel(MemoryPak& pak, const std::filesystem::path& baseFolder, const std::string& name);

// Adds the data build's staged folder (its models, background objects, particles, sounds and
// scripts) to pak and has pak list its folders, as the base package does: the definition tables
// read the numbered blocks (enemies, pickups, spot effects) of every file under "defs/" by listing
// it, so without the listing a level plays without them. False when the folder cannot be read.
inline bool AddStagedData(MemoryPak& pak, const std::filesystem::path& stageFolder)
{
    pak.ServeDirectoryListings(true);
    return pak.AddFolder(stageFolder);
}

// Adds "maps/alpha.map" and "defs/*.txt" to pak, reads the definition tables and imports the map;
// the import writes into baseFolder (the folder the program's base path names; its "bspinfo.txt"
// too, the working folder meanwhile), whose "levels/alpha" files are then added to pak. False when the import fails.
inline bool AddAlphaLevel(MemoryPak& pak, const std::filesystem::path& baseFolder)
{
    return AddMapLevel(pak, baseFolder, "alpha");
}

inline bool AddMapLevel(MemoryPak& pak, const std::filesystem::path& baseFolder, const std::string& name)
{
    namespace fs = std::filesystem;
    const fs::path source(ZAD_SOURCE_DIR);
    for (const auto& entry : fs::directory_iterator(source / "data/defs")) {
        if (entry.path().extension() == ".txt") {
            pak.AddFile("defs/" + entry.path().filename().string(), entry.path());
        }
    }
    Defs_LoadAll();
    const std::string map = "maps/" + name + ".map";
    std::ifstream in(source / "data" / map, std::ios::binary);
    pak.Add(map, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    {
        // The import writes "bspinfo.txt" into the working folder: the base folder takes it.
        const ScopedWorkingFolder inBase(baseFolder);
        if (!Import_Level(map.c_str(), zadImportOptions())) {
            return false;
        }
    }
    for (const auto& entry : fs::directory_iterator(baseFolder / "levels" / name)) {
        pak.AddFile("levels/" + name + "/" + entry.path().filename().string(), entry.path());
    }
    return true;
}

// Reads the numbered "Enemy" and "Pickup" blocks of the game's definition files in data/defs
// (enemies.txt, pickups.txt) from their text and applies them, once for the tables' life (again
// after they were emptied): a block read again would merge into its definition (a second gun list
// would join the first). The memory
// package serves only the whole-file tables, so the levels' enemies and pickups need this.
inline void ReadEnemyAndPickupBlocks()
{
    static uint32 filledIn = 0;
    if (!DefinitionsToFill(filledIn)) {
        return;
    }
    zadDefBlockTable enemies;
    zadDefBlockTable& pickups = zadPickupInfoDefinition::Instance().GetBlocks();
    for (const char* name : {"enemies.txt", "pickups.txt"}) {
        std::ifstream in(std::filesystem::path(ZAD_SOURCE_DIR) / "data/defs" / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string file = std::string("defs/") + name;
        Defs_ReadBlocksFromText(enemies, "Enemy", file.c_str(), text.str().c_str());
        Defs_ReadBlocksFromText(pickups, "Pickup", file.c_str(), text.str().c_str());
    }
    zadEnemyInfoDefinition::Instance().ApplyBlocks(enemies);
    zadPickupInfoDefinition::Instance().ApplyBlocks();
}

// A game instance made current (zadGame::cLocal, zad::cGame) for its lifetime; the level and the
// objects go with it.
class GameScope {
public:
    GameScope() : m_game(std::make_unique<zadGameInstance>())
    {
        m_savedLocal = zadGame::cLocal;
        m_savedGame = zad::cGame;
        zadGame::cLocal = m_game.get();
        zad::cGame = m_game.get();
    }
    ~GameScope()
    {
        // The HUD outlives the game: its widgets point at this game's players, and a play loop
        // that is not stopped leaves them there for the next game to draw. They are cleared where
        // the players added them (the local HUD itself, whatever service a test put in front).
        Hud_GetLocal().ClearWidgets();
        zadCorvathGame::DestroyLevel();
        m_game->m_pGameStateObject.Reset();
        m_game->RemoveAllGameObjects();
        m_game.reset();
        zadGame::cLocal = m_savedLocal;
        zad::cGame = m_savedGame;
    }
    GameScope(const GameScope&) = delete;
    GameScope& operator=(const GameScope&) = delete;
    zadGameInstance& operator*() { return *m_game; }
    zadGameInstance* operator->() { return m_game.get(); }

private:
    std::unique_ptr<zadGameInstance> m_game;
    zadGameLocal* m_savedLocal = nullptr;
    zadGameLoop* m_savedGame = nullptr;
};

// Starts the game as "map alpha" does (the level loads, the play loop begins it and spawns the
// pilot's ship) and runs it past the tics that hold the world. False when the level did not
// begin with a ship.
inline bool BeginAlpha(zadGameInstance& game)
{
    game.Init();
    game.Start();
    zadChangeCorvathLevel::SetMapName("alpha", "bench");
    game.m_pendingGameState = GS_CHANGELEVEL;
    game.Tick(); // loads the level
    game.Tick(); // the play loop begins it
    if (game.m_gameState != GS_LEVEL || game.m_players[0].GetPuppet() == nullptr) {
        return false;
    }
    for (int32 i = 0; i < 10; ++i) {
        game.Tick();
    }
    return true;
}

// Holds the key bound to "forward" down for its lifetime (when hold is set): the pilot's ship flies.
class HoldForward {
public:
    explicit HoldForward(bool hold) : m_bHold(hold), m_key(Key_FromName("w"))
    {
        if (m_bHold) {
            Key_Bind(m_key, "forward");
            Key_HandleEvent(m_key, false, IE_KEYDOWN, 0);
        }
    }
    ~HoldForward()
    {
        if (m_bHold) {
            Key_HandleEvent(m_key, true, IE_KEYUP, 0);
            Key_Unbind(m_key, "forward");
        }
    }
    HoldForward(const HoldForward&) = delete;
    HoldForward& operator=(const HoldForward&) = delete;

private:
    bool m_bHold;
    int m_key;
};

} // namespace zadTest
