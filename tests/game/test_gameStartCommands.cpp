// The game's 45 console commands, the level's debug commands and the menus' widget classes come from the game's
// start-up (zadGameInstance::Init), not from static initialisers: a program keeps only the units of a static library
// that it calls, so a table registered as a side effect of its unit being linked vanishes, without a link error, when
// the call that happened to link it moves. This file runs in a process of its own (no ctest-process line), so the
// command list starts as the libraries' static initialisers left it.
#include "support/gameFakes.h"

#include "core/cmd.h"
#include "game/game.h"
#include "game/gameCommands.h"
#include "game/level/corvathLevel.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

int GameStartCommandsCount(const char* name)
{
    int n = 0;
    for (zadCmd* cmd = Cmd_GetList(); cmd != nullptr; cmd = cmd->next) {
        n += std::string(cmd->name) == name ? 1 : 0;
    }
    return n;
}

const char* const kGameStartDebugCommands[] = {"printvistree", "exportleveltoobj", "dumpgroupsounddistance",
                                               "dumpdirectvisibility"};

} // namespace

TEST(GameStartCommands, TheGameStartUpRegistersTheGameAndLevelDebugCommandsOnce)
{
    for (int32 i = 0; i < kNumGameCommands; ++i) {
        EXPECT_EQ(GameStartCommandsCount(GameCommands_GetName(i)), 0)
            << GameCommands_GetName(i) << " exists before the game's start-up";
    }
    for (const char* name : kGameStartDebugCommands) {
        EXPECT_EQ(GameStartCommandsCount(name), 0) << name << " exists before the game's start-up";
    }
    EXPECT_EQ(UI_AddedWidgetClassCount(), 0u) << "a widget class was added before the game's start-up";
    char pattern[] = "/tmp/zad_gameStartCommands_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    zadTest::GameFakes fakes;
    fakes.app.m_prefPath = std::string(pattern) + "/";
    zadGameLocal* savedLocal = zadGame::cLocal;
    // A second start-up in one process finds them registered and adds nothing.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        zadGameInstance* game = new zadGameInstance();
        zadGame::cLocal = game;
        game->Init();
        for (int32 i = 0; i < kNumGameCommands; ++i) {
            EXPECT_EQ(GameStartCommandsCount(GameCommands_GetName(i)), 1) << GameCommands_GetName(i);
        }
        zadCmd* cmd = Cmd_GetList();
        while (cmd != nullptr && std::string(cmd->name) != GameCommands_GetName(0)) {
            cmd = cmd->next;
        }
        for (int32 i = 0; i < kNumGameCommands; ++i, cmd = cmd->next) {
            ASSERT_NE(cmd, nullptr);
            EXPECT_STREQ(cmd->name, GameCommands_GetName(i));
            EXPECT_NE(cmd->handler, nullptr);
        }
        for (const char* name : kGameStartDebugCommands) {
            EXPECT_EQ(GameStartCommandsCount(name), 1) << name;
        }
        // The menu box, the hot box and the two async image widgets, added once for the UI's
        // start-up.
        EXPECT_EQ(UI_AddedWidgetClassCount(), 4u);
        zadGame::cLocal = savedLocal;
        delete game;
    }
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
}
