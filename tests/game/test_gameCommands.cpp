// ctest-process: shared
// The game's 45 console commands on a level of three rooms with fake player and ship records: the
// table's order, each cheat's conditions in order (gate, level, ship, marks), bits, messages and
// effects, the level-start commands, "bugitgo", "noclip", the weapon and scoreboard commands and
// the menu bits.
#include "support/corvathObjectHelpers.h"
#include "support/gameFakes.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameCommands.h"
#include "game/gameMode/gameMode.h"
#include "game/defs/playerSkinDef.h"
#include "game/gameState/gameState.h"
#include "game/model/worldPass.h"
#include "game/hudWidgets/corvathMultiplayerHudWidgets.h"
#include "game/hudWidgets/corvathHudWidgetTopMsg.h"
#include "game/objectList.h"
#include "math/matrix.h"
#include "math/quaternion.h"
#include "social/socialManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

// Adds nothing to the base mode. It gives the fixture a mode object whose m_flags the tests
// rewrite: with GMF_CHEATS set the cheat gate is open, without it the cheats that have a gate are
// refused.
class CheatMode : public zadGameMode {
    ZAD_DECLARE_CLASS(CheatMode)
};
ZAD_IMPLEMENT_CLASS(CheatMode, zadGameMode)

// A ship that records its damage; its skin model shows which model it loaded last.
class CommandShip : public zadPuppet {
    ZAD_DECLARE_CLASS(CommandShip)
public:
    // The base version is not called, so the hit is noted and takes no effect here. That is why
    // one ship can receive the 100000 damage of "suicide" and still serve the steps and table rows
    // that follow.
    void TakeDamage(zadCorvathObject* instigator, float damage, const zadVec3& point, const zadVec3& direction,
                    float force) override
    {
        damages.push_back(damage);
        attackers.push_back(instigator);
        directions.push_back(direction);
        forces.push_back(force);
    }
    std::vector<float> damages;
    std::vector<zadCorvathObject*> attackers;
    std::vector<zadVec3> directions;
    std::vector<float> forces;
};
ZAD_IMPLEMENT_CLASS(CommandShip, zadPuppet)

// The top-message widget's lines.
class RecordingTopMsg : public zadCorvathHudTopMsg {
public:
    RecordingTopMsg() : zadCorvathHudTopMsg(nullptr) {}
    // Notes the call as one line, "text r,g,b,a tics", so a test can compare text, colour and
    // duration at once; a cheat's message reads "$cheat_used_1 255,0,0,255 300". The base is not
    // called, so nothing is queued for drawing.
    void AddMessage(const char* text, const uint8 rgba[4], int32 tics) override
    {
        lines.push_back(std::string(text) + " " + std::to_string(rgba[0]) + "," + std::to_string(rgba[1]) + "," +
                        std::to_string(rgba[2]) + "," + std::to_string(rgba[3]) + " " + std::to_string(tics));
    }
    std::vector<std::string> lines;
};

// The position here is also the index given to GameCommands_GetName. The array is sized by
// kNumGameCommands: a name too many does not compile, while a name too few leaves a null at the
// end, which must not reach the std::string built from each entry below.
const char* const kCommandOrder[kNumGameCommands] = {
    "freezeobjects",
    "newGame",
    "map",
    "netmap",
    "bugitgo",
    "noclip",
    "god",
    "demigod",
    "suicide",
    "giveweapons",
    "infiniteammo",
    "infinitelives",
    "gouraudmode",
    "rumtide",
    "teapotsong",
    "thebrassknot",
    "cheatmodels",
    "infinitenitro",
    "allmap",
    "psychedelicmode",
    "goremode",
    "ultradamage",
    "wireframe",
    "freezeEnemies",
    "givestealth",
    "givegoldenpowerpod",
    "giveorbital",
    "givenitro",
    "givepower",
    "nextprimary",
    "prevprimary",
    "nextsecondary",
    "prevsecondary",
    "scoreboard",
    "menu_up",
    "menu_right",
    "menu_down",
    "menu_left",
    "menu_cancel",
    "menu_back",
    "menu_activate",
    "menu_quicksave",
    "menu_quickload",
    "menu_delete",
    "menu_select",
};

// Both texts are searched for inside the log, so they may stand anywhere in it and need no line
// end here.
const char* kCheatingDisabled = "Cheating has been disabled!";
const char* kAchievementsOff = "Cheats have been enabled. All achievements will be disabled.";

} // namespace

class GameCommandsTest : public LevelObjectTest {
protected:
    void SetUp() override
    {
        LevelObjectTest::SetUp();
        GameCommands_Register(); // as the game's start-up does
        LoadRow(3);              // rooms 0, 1 and 2 along x, about 200 units apart
        // These globals are kept and put back in TearDown, because the fixture points them at its
        // own members and at a game it deletes; a later test in the same process would otherwise
        // follow dangling pointers.
        m_savedLocal = zadGame::cLocal;
        m_savedAchievements = zad::cAchievements;
        m_savedNetState = zad::cNetworkState;
        zad::cAchievements = &m_achievements;
        zad::cNetworkState = &m_netState;
        m_game = new zadGameInstance();
        // Cmd_Execute gets a command line and at most an input set, never this object, so the game
        // has to be published globally before a test runs a command.
        zadGame::cLocal = m_game;
        m_game->m_pGameMode.Reset(new CheatMode());
        m_game->m_pGameMode->m_flags = GMF_CHEATS | GMF_PAUSE_IN_MENU;
        m_game->m_gameState = GS_LEVEL;
        // The ship starts in room 0, at the row's origin. The ship is reached both through m_ship
        // and through player 0, so a test can take it away from the player and still inspect it.
        m_ship = Make<CommandShip>({0, 0, 0}, 0);
        m_skin.model = "ship.mx";
        m_skin.altModel = "ship_alt.cob";
        m_ship->m_pSkin = &m_skin;
        zadPlayer& player = m_game->m_players[0];
        player.m_pActor = m_ship;
        player.m_state = PLAYERSTATE_ACTIVE;
        player.m_bInGame = true;
        player.m_hudTopMsg = m_topMsg;
        g_desiredlocalplayers.Set("1");
    }
    void TearDown() override
    {
        // The link is cut before the game is deleted, so the destruction of the player records
        // cannot reach the ship through it.
        m_game->m_players[0].m_pActor = nullptr;
        delete m_game;
        zadGame::cLocal = m_savedLocal;
        zad::cAchievements = m_savedAchievements;
        zad::cNetworkState = m_savedNetState;
        // Frozen objects and the desired number of players are process-wide state that outlives
        // the game instance, so they go back to their usual values even if a test stopped halfway.
        zadGameObjectList::SetObjectsFrozen(false);
        g_desiredlocalplayers.Set("1");
        r_showSceneColor.SetInt(0); // the gouraud cheat's variable, which a test may leave on
        LevelObjectTest::TearDown();
    }

    // The cast holds because m_topMsg is created as a RecordingTopMsg with the fixture and is not
    // assigned again; the player's m_hudTopMsg refers to the same object.
    RecordingTopMsg& TopMsg() { return *static_cast<RecordingTopMsg*>(m_topMsg.Get()); }
    zadPlayer& Player() { return m_game->m_players[0]; }

    // Everything a command may change, to tell "nothing happened".
    struct Snapshot {
        uint32 cheatFlags;
        std::string log;
        size_t messages;
        uint32 shipFlags;
        size_t damages;
        float nitro;
        uint8 power;
        float goldenPod;
        bool cheatsUsed;
        std::string skinModel;
        // The floats are compared exactly, since "nothing happened" means the same stored value
        // and not a near one. A new field has to be added here as well as to the struct and to
        // Take, or a change in it goes unnoticed.
        bool operator==(const Snapshot& o) const
        {
            return cheatFlags == o.cheatFlags && log == o.log && messages == o.messages && shipFlags == o.shipFlags &&
                   damages == o.damages && nitro == o.nitro && power == o.power && goldenPod == o.goldenPod &&
                   cheatsUsed == o.cheatsUsed && skinModel == o.skinModel;
        }
    };
    // The values are listed in the order of the struct's fields, so the two must be changed
    // together. The ship is read through m_ship and not through the player, which lets a snapshot
    // be taken while the player has no ship.
    Snapshot Take()
    {
        return {m_game->m_cheatFlags,         m_app.log,
                TopMsg().lines.size(),        m_ship->m_dwPuppetFlags,
                m_ship->damages.size(),       Player().m_fNitro,
                Player().m_byPowerLevel,      Player().m_fGoldenPodTime,
                zad::cSocial->CheatsUsed(), m_ship->GetSkinModelName().c_str()};
    }

    // Brings the recorded state back to an open gate in a level with a ship, between table rows.
    // It leaves alone the nitro reserve, the saved power level, the ship flags, the recorded
    // damages, the loaded model and m_gameMode; a test that depends on one of these sets it itself
    // or compares with a snapshot.
    void Reset()
    {
        m_game->m_cheatFlags = 0;
        m_app.log.clear();
        TopMsg().lines.clear();
        m_ship->m_dwPuppetFlags = 0;
        // Cleared together with the cheated bit, because the achievements notice comes once;
        // without this, the second marking cheat in a table would print none and its row would
        // fail.
        zad::cSocial->SetCheatsUsed(false);
        m_game->m_pGameMode->m_flags = GMF_CHEATS;
        m_game->m_gameState = GS_LEVEL;
        Player().m_pActor = m_ship;
        Player().m_fNitro = 0.0f;
        Player().m_byPowerLevel = 0;
        Player().m_fGoldenPodTime = 0.0f;
    }

    zadGameInstance* m_game = nullptr;
    CommandShip* m_ship = nullptr;
    zadCorvathPlayerSkinInfo m_skin;
    zadSharedPtr<zadHudWidget> m_topMsg{new RecordingTopMsg()};
    zadSocialAchievements m_achievements;
    RecordingNetworkState m_netState;
    zadGameLocal* m_savedLocal = nullptr;
    zadSocialAchievements* m_savedAchievements = nullptr;
    zadNetworkState* m_savedNetState = nullptr;
};

TEST_F(GameCommandsTest, TheFortyFiveAreRegisteredInTheTableOrder)
{
    std::vector<std::string> registered;
    for (zadCmd* cmd = Cmd_GetList(); cmd != nullptr; cmd = cmd->next) {
        for (const char* name : kCommandOrder) {
            // Each list entry is held against the whole table, so a command registered twice
            // appears twice in the result and makes the comparison fail, as does one that is
            // missing or out of place.
            if (std::string(cmd->name) == name) {
                registered.push_back(name);
            }
        }
    }
    const std::vector<std::string> expected(std::begin(kCommandOrder), std::end(kCommandOrder));
    EXPECT_EQ(registered, expected); // each once, in order
    // One run in the list: nothing of other units between them.
    zadCmd* first = Cmd_GetList();
    while (first != nullptr && std::string(first->name) != "freezeobjects") {
        first = first->next;
    }
    ASSERT_NE(first, nullptr);
    // The list pointer and the index advance together, so a foreign command in between would shift
    // every later name and fail at the first index it displaces. The check for null comes before
    // the name is read, in case the list ends early.
    for (int32 i = 0; i < kNumGameCommands; ++i, first = first->next) {
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->name, kCommandOrder[i]);
        EXPECT_STREQ(GameCommands_GetName(i), kCommandOrder[i]);
    }
    // The first index past the table gives null, which is how a caller can tell where the names
    // end.
    EXPECT_EQ(GameCommands_GetName(kNumGameCommands), nullptr);
}

// Every cheat's conditions, in the table's order: a closed gate warns; a missing level or ship
// ends it silently; the marking ones disable the achievements (once) and set the cheated bit.
TEST_F(GameCommandsTest, EachCheatChecksItsConditionsInOrder)
{
    struct Row {
        // The columns say what the command insists on: an open gate, a running level, a ship, and
        // whether it counts as cheating. For example "givegoldenpowerpod" needs the level but
        // works without a ship, and "suicide" needs everything yet does not mark.
        const char* command;
        bool gate;
        bool level;
        bool ship;
        bool marks;
    };
    // "gouraudmode" is not listed; its test further down checks that it does not mark, along with
    // the variable it switches.
    const Row rows[] = {
        {"noclip", true, true, true, true},          {"god", true, true, true, true},
        {"demigod", true, true, true, true},         {"suicide", true, true, true, false},
        {"giveweapons", true, true, true, true},     {"infiniteammo", true, false, false, true},
        {"infinitelives", true, false, false, true}, {"rumtide", true, false, false, true},
        {"teapotsong", true, false, false, true},    {"thebrassknot", true, false, false, true},
        {"cheatmodels", false, false, false, false}, {"infinitenitro", true, false, false, true},
        {"allmap", true, false, false, true},        {"psychedelicmode", true, false, false, false},
        {"goremode", true, false, false, false},     {"ultradamage", true, false, false, true},
        {"wireframe", true, false, false, false},    {"freezeEnemies", true, false, false, true},
        {"givestealth", true, false, false, true},   {"givegoldenpowerpod", true, true, false, true},
        {"giveorbital", true, true, true, true},     {"givenitro", true, true, true, true},
        {"givepower", true, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        // Gate closed.
        Reset();
        // Another flag stays set on purpose: the gate must look at GMF_CHEATS itself and not
        // merely at whether the mode has any flags.
        m_game->m_pGameMode->m_flags = GMF_PAUSE_IN_MENU;
        Snapshot before = Take();
        Cmd_Execute(row.command);
        if (row.gate) {
            EXPECT_TRUE(m_app.Contains(kCheatingDisabled)) << m_app.log;
            EXPECT_EQ(m_game->m_cheatFlags, 0u);
            EXPECT_EQ(m_ship->m_dwPuppetFlags, 0u);
        } else {
            EXPECT_FALSE(m_app.Contains(kCheatingDisabled));
        }
        // No level: silent and unchanged when the level is needed.
        Reset();
        m_game->m_gameState = GS_TITLE;
        before = Take();
        Cmd_Execute(row.command);
        // This checks both directions. Where the level is needed the snapshot must be equal; where
        // it is not, the command must have left a visible trace, as "infiniteammo" does in the
        // cheat bits even at the title. A command whose effect is in no snapshot field would fail
        // here.
        EXPECT_EQ(Take() == before, row.level) << m_app.log;
        // No ship: silent and unchanged when the ship is needed (checked after the level).
        Reset();
        // The level is running again at this point, so the missing ship is the one condition that
        // fails.
        Player().m_pActor = nullptr;
        before = Take();
        Cmd_Execute(row.command);
        Player().m_pActor = m_ship;
        EXPECT_EQ(Take() == before, row.ship) << m_app.log;
        // Everything there: the marking ones note the cheating.
        Reset();
        Cmd_Execute(row.command);
        // Reset cleared both the cheated bit and the social manager's mark, so whatever is found
        // here comes from this one command. The three checks must agree: bit, mark and notice come
        // together or not at all.
        EXPECT_EQ((m_game->m_cheatFlags & kCheatFlagCheated) != 0, row.marks);
        EXPECT_EQ(zad::cSocial->CheatsUsed(), row.marks);
        EXPECT_EQ(m_app.Contains(kAchievementsOff), row.marks) << m_app.log;
    }
}

TEST_F(GameCommandsTest, ToggleCheatsSetTheirBitsPrintAndShowTheirKeys)
{
    struct Row {
        const char* command;
        uint32 bit;
        // A null for on or off means that the row does not check any printed text; a null key
        // means that the top-message widget must stay empty, as for "demigod".
        const char* on;
        const char* off;
        const char* key;
    };
    const Row rows[] = {
        {"god", 0x2, "God mode enabled\n", "God mode disabled\n", "$cheat_used_1"},
        {"demigod", 0x8, "Demigod mode enabled\n", "Demigod mode disabled\n", nullptr},
        {"infiniteammo", 0x1, "Infinite ammo enabled\n", "Infinite ammo disabled\n", "$cheat_used_3"},
        {"infinitelives", 0x4, "Infinite lives enabled\n", "Infinite lives disabled\n", "$cheat_used_4"},
        {"rumtide", 0x20, nullptr, nullptr, "$cheat_used_6"},
        {"teapotsong", 0x40, nullptr, nullptr, "$cheat_used_7"},
        {"thebrassknot", 0x80, nullptr, nullptr, "$cheat_used_8"},
        {"cheatmodels", 0x100, nullptr, nullptr, "$cheat_used_9"},
        {"infinitenitro", 0x200, nullptr, nullptr, "$cheat_used_10"},
        {"allmap", 0x400, nullptr, nullptr, "$cheat_used_11"},
        {"psychedelicmode", 0x800, nullptr, nullptr, "$cheat_used_12"},
        {"goremode", 0x1000, nullptr, nullptr, "$cheat_used_13"},
        {"ultradamage", 0x2000, nullptr, nullptr, "$cheat_used_14"},
        {"wireframe", 0x4000, nullptr, nullptr, "$cheat_used_15"},
        {"freezeEnemies", 0x8000, nullptr, nullptr, "$cheat_used_16"},
        {"givestealth", 0x10000, nullptr, nullptr, "$cheat_used_17"},
        {"givegoldenpowerpod", 0x20000, nullptr, nullptr, "$cheat_used_18"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        Reset();
        Cmd_Execute(row.command);
        // The cheated bit is masked out because it stays after a cheat is switched off. What
        // remains must equal the row's bit exactly, so a command that touched a second cheat's bit
        // would fail: "god" gives 0x2 after the first run and 0 after the second.
        EXPECT_EQ(m_game->m_cheatFlags & ~kCheatFlagCheated, row.bit);
        if (row.on != nullptr) {
            EXPECT_TRUE(m_app.Contains(row.on)) << m_app.log;
        }
        const std::vector<std::string> shown = row.key != nullptr
                                                   ? std::vector<std::string>{std::string(row.key) + " 255,0,0,255 300"}
                                                   : std::vector<std::string>{};
        EXPECT_EQ(TopMsg().lines, shown);
        // The log is emptied so that the text for switching off can come only from the second run.
        // The widget's lines are kept, so the comparison after that run still expects the one line
        // of the first.
        m_app.log.clear();
        Cmd_Execute(row.command);
        EXPECT_EQ(m_game->m_cheatFlags & ~kCheatFlagCheated, 0u);
        if (row.off != nullptr) {
            EXPECT_TRUE(m_app.Contains(row.off)) << m_app.log;
        }
        EXPECT_EQ(TopMsg().lines, shown); // nothing shown when switching off
    }
}

TEST_F(GameCommandsTest, GodTwiceLeavesTheCheatedBitAndOneNotice)
{
    Reset();
    Cmd_Execute("god");
    // The ship's flag follows the command at once, without a tic in between.
    EXPECT_EQ(m_ship->m_dwPuppetFlags, uint32(PSF_INVULNERABLE));
    Cmd_Execute("god");
    EXPECT_EQ(m_game->m_cheatFlags, kCheatFlagCheated);
    EXPECT_EQ(m_ship->m_dwPuppetFlags, 0u);
    size_t notices = 0;
    // Each search starts one character after the last hit, so every occurrence is counted. The
    // result has to be one although "god" ran twice, since the cheating was already noted at the
    // second run.
    for (size_t at = m_app.log.find(kAchievementsOff); at != std::string::npos;
         at = m_app.log.find(kAchievementsOff, at + 1)) {
        ++notices;
    }
    EXPECT_EQ(notices, 1u);
    // Demigod keeps the hull; both toggle independently.
    Cmd_Execute("demigod");
    EXPECT_EQ(m_ship->m_dwPuppetFlags, uint32(PSF_HULL_KEPT));
}

TEST_F(GameCommandsTest, CheatEffectsOnThePlayerAndTheShip)
{
    // suicide: the ship damages itself.
    Reset();
    Cmd_Execute("suicide");
    ASSERT_EQ(m_ship->damages.size(), 1u);
    EXPECT_EQ(m_ship->damages[0], 100000.0f);
    EXPECT_EQ(m_ship->attackers[0], m_ship);
    EXPECT_EQ(m_ship->directions[0].y, 1.0f);
    EXPECT_EQ(m_ship->forces[0], 1.0f);
    EXPECT_FALSE(m_app.Contains(kAchievementsOff));

    // givenitro: fills the gauge, the rest to the reserve; full: unchanged, printed anyway.
    struct Nitro {
        // The expected values follow from adding 100. From 30 with 10 in reserve, the gauge takes
        // 70 and the other 30 make the reserve 40. From 99 with 95, one unit fits and the other 99
        // would make 194, so the reserve stops at 100. A full gauge passes nothing on, and the
        // reserve stays 20.
        float nitro, reserve, nitroAfter, reserveAfter;
    };
    for (const Nitro& n :
         {Nitro{0, 0, 100, 0}, Nitro{30, 10, 100, 40}, Nitro{99, 95, 100, 100}, Nitro{100, 20, 100, 20}}) {
        SCOPED_TRACE(n.nitro);
        Reset();
        Player().m_fNitro = n.nitro;
        Player().m_fNitroReserve = n.reserve;
        Cmd_Execute("givenitro");
        EXPECT_EQ(Player().m_fNitro, n.nitroAfter);
        EXPECT_EQ(Player().m_fNitroReserve, n.reserveAfter);
        EXPECT_TRUE(m_app.Contains("Nitro added\n"));
    }

    // givepower: up to 2; at 2 with a golden pod the saved level rises instead.
    Reset();
    Player().m_bySavedPowerLevel = 0;
    // The third run is already at the limit of 2 and still prints its line. The saved level must
    // stay 0 throughout, because the ship carries no golden pod yet.
    for (const char* line : {"Now at powerlevel 1\n", "Now at powerlevel 2\n", "Now at powerlevel 2\n"}) {
        m_app.log.clear();
        Cmd_Execute("givepower");
        EXPECT_TRUE(m_app.Contains(line)) << m_app.log;
    }
    EXPECT_EQ(Player().m_bySavedPowerLevel, 0);
    // With the flag set and the power level at 2, three more runs take the saved level from 0 to 1
    // to 2 and then hold it there, while the current level does not move.
    m_ship->m_dwShipFlags |= SHIPFLAG_GOLDENPOWERPOD;
    Cmd_Execute("givepower");
    Cmd_Execute("givepower");
    Cmd_Execute("givepower");
    EXPECT_EQ(Player().m_byPowerLevel, 2);
    EXPECT_EQ(Player().m_bySavedPowerLevel, 2);

    // givegoldenpowerpod: 59940 tics on, 1 tic left when switched off.
    Reset();
    Cmd_Execute("givegoldenpowerpod");
    EXPECT_EQ(Player().m_fGoldenPodTime, 59940.0f);
    Cmd_Execute("givegoldenpowerpod");
    EXPECT_EQ(Player().m_fGoldenPodTime, 1.0f);

    // infinitenitro: 100 nitro when it switches on.
    Reset();
    // Starting at 10 tells setting from adding: the gauge must read 100 afterwards, and the
    // reserve plays no part in the check.
    Player().m_fNitro = 10.0f;
    Cmd_Execute("infinitenitro");
    EXPECT_EQ(Player().m_fNitro, 100.0f);

    // cheatmodels: in every game mode, gate or not; ships reload their models in a level only.
    Reset();
    m_game->m_pGameMode->m_flags = 0;
    Cmd_Execute("cheatmodels");
    EXPECT_STREQ(m_ship->GetSkinModelName().c_str(), "ship_alt.cob");
    EXPECT_FALSE(m_app.Contains(kCheatingDisabled));
    // The second run happens outside a level. It clears the cheat bit, yet the ship keeps the
    // alternative model it loaded before, so bit and model differ until something reloads the
    // model.
    m_game->m_gameState = GS_TITLE;
    Cmd_Execute("cheatmodels");
    EXPECT_STREQ(m_ship->GetSkinModelName().c_str(), "ship_alt.cob");
    EXPECT_EQ(m_game->m_cheatFlags, 0u);
}

TEST_F(GameCommandsTest, GouraudModeTogglesTheSceneColourVariable)
{
    Reset();
    // The world pass's variable.
    zadCvar& sceneColor = *Cvar_Find("r_showSceneColor");
    // Ties the name to the object: the command and the world pass must share this one variable,
    // and a second variable of the same name would make the checks below meaningless.
    ASSERT_EQ(&sceneColor, &r_showSceneColor);
    sceneColor.SetInt(0);
    Cmd_Execute("gouraudmode");
    // The comparison is with the whole word, so it also proves that the cheated bit is absent.
    EXPECT_EQ(m_game->m_cheatFlags, 0x10u); // does not mark
    EXPECT_EQ(sceneColor.GetInt(), 1);
    EXPECT_EQ(TopMsg().lines.size(), 1u);
    Cmd_Execute("gouraudmode");
    EXPECT_EQ(sceneColor.GetInt(), 0);
    EXPECT_FALSE(m_app.Contains(kAchievementsOff));
}

// ---------------------------------------------------------------------------------------------
// Level start, bugitgo, noclip

TEST_F(GameCommandsTest, MapAndNetmapStartALevel)
{
    struct Case {
        const char* line;
        int32 net;
        // A pending state of 0 and a mode of -1 are the values set before each case, so they stand
        // for a refused command that changed nothing.
        int32 pending;
        int32 mode;
        int32 players;
        const char* printed;
    };
    // A value unlike the mode 0 that "map" selects, so that "netmap" can be seen to take its mode
    // from this variable.
    sv_gamemode.SetInt(5);
    // The player count of "netmap" is held to 1 through 8: 12 becomes 8, 0 becomes 1, and a
    // missing count gives 1. Names with a path in them are refused, since the name is built into
    // the level path twice, as in "levels/alpha/alpha".
    const Case cases[] = {
        {"map alpha", NETSTATE_NONE, GS_CHANGELEVEL, 0, 1, ""},
        {"map alpha 3", NETSTATE_NONE, GS_CHANGELEVEL, 0, 1, ""}, // the second argument is not used
        {"map", NETSTATE_NONE, 0, -1, 1, "map <filename> <difficulty (optional)>\n"},
        {"map a b c", NETSTATE_NONE, 0, -1, 1, "map <filename> <difficulty (optional)>\n"},
        {"map alpha", NETSTATE_HOSTING, 0, -1, 1, "Shutdown the network first before changing map\n"},
        {"map alpha", NETSTATE_JOINED, 0, -1, 1, "Shutdown the network first before changing map\n"},
        {"map ../etc", NETSTATE_NONE, 0, -1, 1, "is not a map name"},
        {"netmap alpha 4", NETSTATE_NONE, GS_CHANGELEVEL, 5, 4, ""},
        {"netmap alpha 12", NETSTATE_NONE, GS_CHANGELEVEL, 5, 8, ""},
        {"netmap alpha 0", NETSTATE_NONE, GS_CHANGELEVEL, 5, 1, ""},
        {"netmap alpha", NETSTATE_NONE, GS_CHANGELEVEL, 5, 1, ""},
        {"netmap", NETSTATE_NONE, 0, -1, 1, "netmap <filename> <players (optional)>\n"},
        {"netmap alpha 2", NETSTATE_HOSTING, 0, -1, 1, "Shutdown the network first before changing map\n"},
        {"netmap a/b 2", NETSTATE_NONE, 0, -1, 1, "is not a map name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Reset();
        // The values an accepted case leaves behind are overwritten here, map name included;
        // otherwise a refused case that follows would seem to have started a level.
        m_game->m_pendingGameState = 0;
        m_game->m_gameMode = -1;
        g_desiredlocalplayers.Set("1");
        zadChangeCorvathLevel::s_mapName = "levels/keep/keep";
        m_netState.m_state = c.net;
        Cmd_Execute(c.line);
        EXPECT_EQ(m_game->m_pendingGameState, c.pending);
        EXPECT_EQ(m_game->m_gameMode, c.mode);
        EXPECT_EQ(g_desiredlocalplayers.GetInt(), c.players);
        EXPECT_STREQ(zadChangeCorvathLevel::s_mapName.c_str(),
                     c.pending == GS_CHANGELEVEL ? "levels/alpha/alpha" : "levels/keep/keep");
        if (c.printed[0] != '\0') {
            EXPECT_TRUE(m_app.Contains(c.printed)) << m_app.log;
        }
        // A level start disables the achievements but is no cheat.
        EXPECT_EQ(zad::cSocial->CheatsUsed(), c.pending == GS_CHANGELEVEL);
        EXPECT_EQ(m_game->m_cheatFlags, 0u);
    }
    m_netState.m_state = NETSTATE_NONE;
    // This variable is not restored by TearDown, so the test puts it back itself before other
    // tests read it.
    sv_gamemode.SetInt(1);
}

TEST_F(GameCommandsTest, BugItGoPutsTheShipWhereTheReportSays)
{
    const float pi = 3.14159265f;
    Reset();
    m_game->m_gameMode = GAMEMODE_SINGLEPLAYER;
    // The arguments are position, group and three angles. Each angle lies outside plus or minus pi
    // and is brought back by one full turn: 4 becomes about -2.283, -7 about -0.717 and 3.5 about
    // -2.783.
    Cmd_Execute("bugitgo 210 5 -3 1 4 -7 3.5");
    EXPECT_EQ(m_ship->m_origin.x, 210.0f);
    EXPECT_EQ(m_ship->m_origin.y, 5.0f);
    EXPECT_EQ(m_ship->m_origin.z, -3.0f);
    EXPECT_EQ(m_ship->m_group, 1);
    EXPECT_NEAR(m_ship->m_yaw, 4.0f - 2.0f * pi, 1e-5f);
    EXPECT_NEAR(m_ship->m_pitch, -7.0f + 2.0f * pi, 1e-5f);
    EXPECT_NEAR(m_ship->m_roll, 3.5f - 2.0f * pi, 1e-5f);
    EXPECT_TRUE(m_app.log.empty()) << m_app.log;
    // Huge finite angles wrap at once (a float that large never moves by 2 pi steps).
    Cmd_Execute("bugitgo 210 5 -3 1 1e30 -3e38 7e20");
    // At this size neighbouring floats lie far more than a full turn apart, so no exact angle is
    // expected, just one within the range. The value -3e38 is still a finite float, whereas 1e39
    // in the list below is not and must be refused.
    EXPECT_LE(std::fabs(m_ship->m_yaw), pi);
    EXPECT_LE(std::fabs(m_ship->m_pitch), pi);
    EXPECT_LE(std::fabs(m_ship->m_roll), pi);

    // Refused with the usage line, the ship untouched.
    for (const char* line :
         {"bugitgo 1 2 3 0 0 0", "bugitgo 1 2 3 0 0 0 0 0", "bugitgo 1 2 3 3 0 0 0", "bugitgo 1 2 3 -1 0 0 0",
          "bugitgo 1 2 3 0.5 0 0 0", "bugitgo nan 2 3 0 0 0 0", "bugitgo 1 inf 3 0 0 0 0", "bugitgo 1 2 3 0 1e39 0 0",
          "bugitgo 1 2 3x 0 0 0 0", "bugitgo 1 2 3 0 0 0 huge"}) {
        // The lines cover one argument too few and one too many, a group past the last of rooms 0
        // to 2, a negative and a fractional group, values that are not finite, and text that is no
        // number or has a letter behind it.
        SCOPED_TRACE(line);
        m_app.log.clear();
        Cmd_Execute(line);
        EXPECT_TRUE(m_app.Contains("bugitgo <x y z regionidx yaw pitch roll>\n")) << m_app.log;
        // The position and group still come from the first accepted command. The refused lines
        // name other coordinates, so a command that moved the ship before it had checked all its
        // arguments would show here.
        EXPECT_EQ(m_ship->m_origin.x, 210.0f);
        EXPECT_EQ(m_ship->m_group, 1);
    }
    // Outside a single-player level: nothing, not even the usage.
    for (int32 mode : {GAMEMODE_FREEFORALL, GAMEMODE_SINGLEPLAYER}) {
        m_game->m_gameMode = mode;
        // Each round breaks one condition: first a level in the wrong mode, then the right mode at
        // the title. The command line itself is valid, so the refusal can come only from the
        // game's state.
        m_game->m_gameState = mode == GAMEMODE_SINGLEPLAYER ? GS_TITLE : GS_LEVEL;
        m_app.log.clear();
        Cmd_Execute("bugitgo 0 0 0 0 0 0 0");
        EXPECT_TRUE(m_app.log.empty());
        EXPECT_EQ(m_ship->m_origin.x, 210.0f);
    }
}

// The report's angles turn the ship: its orientation (which the flight turns and from which each
// tic reads the yaw and pitch again) faces where they say, so that after a turn of nothing (as a
// tic without input makes) the ship still reports them, its roll about its forward axis too.
TEST_F(GameCommandsTest, BugItGoTurnsTheShipToTheReportsAngles)
{
    struct Case {
        const char* line;
        float yaw, pitch, roll;
        // All zeros mean that the direction is not checked for that row; no real forward axis has
        // length 0. The other rows fix the sense of the angles: yaw 0 faces +y, a positive quarter
        // turn faces -x, and a positive pitch lifts the nose towards +z.
        zadVec3 forward; // row 1 of the rotation
    };
    const float h = 1.5707963f;
    const Case cases[] = {
        {"bugitgo 0 0 0 1 -1.5707963 0 0", -h, 0.0f, 0.0f, {1, 0, 0}},
        {"bugitgo 0 0 0 1 0 0 0", 0.0f, 0.0f, 0.0f, {0, 1, 0}},
        {"bugitgo 0 0 0 1 1.5707963 0 0", h, 0.0f, 0.0f, {-1, 0, 0}},
        {"bugitgo 0 0 0 1 3.1415926 0 0", 3.1415926f, 0.0f, 0.0f, {0, -1, 0}},
        {"bugitgo 0 0 0 1 0 0.5 0", 0.0f, 0.5f, 0.0f, {0, std::cos(0.5f), std::sin(0.5f)}},
        {"bugitgo 0 0 0 1 -1.2 -0.4 0.3", -1.2f, -0.4f, 0.3f, {0, 0, 0}},
        // An angle past pi wraps first: 2 pi + 0.25 is 0.25.
        {"bugitgo 0 0 0 1 6.5331853 0 0", 0.25f, 0.0f, 0.0f, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Reset();
        m_game->m_gameMode = GAMEMODE_SINGLEPLAYER;
        // Facing somewhere else first.
        zadQuat other = zadQuat::FromComponents(0.3f, 0.1f, -0.5f, 0.8f);
        // Starting from a tilted attitude keeps the row with three zero angles from passing just
        // because the ship already faced that way. The four components have a squared length of
        // 0.99, so they are normalised before use.
        m_ship->SetOrientation(other.Normalize());
        Cmd_Execute(c.line);
        const zadMatrix& r = m_ship->m_rotation;
        if (c.forward.x != 0.0f || c.forward.y != 0.0f || c.forward.z != 0.0f) {
            EXPECT_NEAR(r.m[1][0], c.forward.x, 1e-5f);
            EXPECT_NEAR(r.m[1][1], c.forward.y, 1e-5f);
            EXPECT_NEAR(r.m[1][2], c.forward.z, 1e-5f);
        }
        // The inverse goes with it.
        const zadMatrix product = r * m_ship->m_invRotation;
        for (int32 i = 0; i < 3; ++i) {
            for (int32 j = 0; j < 3; ++j) {
                EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
            }
        }
        // A tic's turn of nothing reads the angles back from the orientation.
        m_ship->m_autoLevelFactor = 0.0f;
        // The zero turn must keep the attitude that the command set, so the levelling factor is
        // zeroed first. If the command had written the angles but not the orientation, this call
        // would bring back those of the earlier attitude.
        m_ship->Rotate(0.0f, 0.0f, 0.0f);
        float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
        m_ship->m_rotation.ToEulerAngles(&yaw, &pitch, &roll);
        // Yaw is compared modulo a full turn, because a heading of 3.1415926 may be read back as
        // about -3.1415926 and is still the same heading. The tolerance then applies to the small
        // remainder.
        EXPECT_NEAR(std::remainder(m_ship->m_yaw - c.yaw, 6.2831853f), 0.0f, 1e-5f);
        EXPECT_NEAR(m_ship->m_pitch, c.pitch, 1e-5f);
        EXPECT_NEAR(roll, c.roll, 1e-5f);
    }
}

TEST_F(GameCommandsTest, NoclipOffFindsTheGroupAroundTheShip)
{
    Reset();
    Cmd_Execute("noclip");
    EXPECT_EQ(m_ship->m_dwPuppetFlags, uint32(PSF_NOCLIP));
    // Flown into room 2 without its group following: back into the first group that holds it.
    m_ship->m_origin = zadVec3(400.0f, 0.0f, 0.0f);
    // With the rooms about 200 units apart, x = 400 lies in room 2. Writing m_origin directly
    // leaves the group at 0, so it is the switching off that has to find the new one.
    Cmd_Execute("noclip");
    EXPECT_EQ(m_ship->m_dwPuppetFlags, 0u);
    EXPECT_EQ(m_ship->m_group, 2);
    const std::vector<zadCorvathObject*> linked = GroupObjects(2);
    // The group number alone is not enough: the ship must also be in that group's object list, or
    // code that walks the list would miss it.
    EXPECT_NE(std::find(linked.begin(), linked.end(), m_ship), linked.end());
    // Outside every room: the group stays.
    Cmd_Execute("noclip");
    m_ship->m_origin = zadVec3(0.0f, 0.0f, 90000.0f);
    Cmd_Execute("noclip");
    EXPECT_EQ(m_ship->m_group, 2);
}

// ---------------------------------------------------------------------------------------------
// Weapons, scoreboard, menus and the rest

TEST_F(GameCommandsTest, ScoreboardAndWeaponCommandsNeedALevelAndAShip)
{
    Reset();
    auto* scoreboard = new zadCorvathHudScoreboard(&Player());
    m_app.log.clear(); // the board's font is not in this test's package
    zadSharedPtr<zadHudWidget> board(scoreboard);
    Player().m_hudScoreboard = board;
    Cmd_Execute("scoreboard");
    EXPECT_TRUE(scoreboard->m_bShow);
    EXPECT_FALSE(board->m_bHidden);
    Cmd_Execute("scoreboard");
    EXPECT_FALSE(scoreboard->m_bShow);
    m_game->m_gameState = GS_TITLE;
    // The board is off before each of these calls, so a command that wrongly ran would toggle it
    // on and be noticed.
    Cmd_Execute("scoreboard");
    EXPECT_FALSE(scoreboard->m_bShow);
    m_game->m_gameState = GS_LEVEL;
    Player().m_pActor = nullptr;
    Cmd_Execute("scoreboard");
    EXPECT_FALSE(scoreboard->m_bShow);
    Player().m_pActor = m_ship;
    // The command's local player is the input set's: set 1 has no local player here.
    Cmd_Execute("scoreboard", 1);
    EXPECT_FALSE(scoreboard->m_bShow);
    // Another kind of widget behind the reference is left alone.
    zadSharedPtr<zadHudWidget> other(new RecordingTopMsg());
    // The command is given a widget of another class, so it has to check the type before it
    // touches scoreboard members; a blind cast would write into a foreign object.
    Player().m_hudScoreboard = other;
    Cmd_Execute("scoreboard");
    EXPECT_FALSE(other->m_bHidden);
    Player().m_hudScoreboard = board;
    // A widget that is gone is left alone.
    board.Reset();
    // The raw scoreboard pointer is no longer valid once the widget is gone, so nothing below may
    // use it.
    Cmd_Execute("scoreboard");
    // The level and the ship are both present here. What is checked is that these four run without
    // printing anything.
    for (const char* line : {"nextprimary", "prevprimary", "nextsecondary", "prevsecondary"}) {
        Cmd_Execute(line);
    }
    EXPECT_TRUE(m_app.log.empty()) << m_app.log;
}

TEST_F(GameCommandsTest, MenuCommandsSetTheirBitsForTheirInputSet)
{
    struct Case {
        const char* line;
        int32 inputSet;
        uint32 bit;
    };
    // "menu_select" is the one with an argument: exactly one argument of 1 gives 0x100, while no
    // argument, another number or a second argument gives 0x10. The rows for sets 3 and 7 show
    // that the input set picks the word.
    const Case cases[] = {
        {"menu_up", 0, 0x1},          {"menu_right", 0, 0x2},       {"menu_down", 0, 0x4},
        {"menu_left", 0, 0x8},        {"menu_select", 0, 0x10},     {"menu_select 1", 0, 0x100},
        {"menu_select 2", 0, 0x10},   {"menu_select 1 1", 0, 0x10}, {"menu_cancel", 0, 0x20},
        {"menu_back", 0, 0x40},       {"menu_activate", 0, 0x80},   {"menu_quicksave", 0, 0x200},
        {"menu_quickload", 0, 0x400}, {"menu_delete", 0, 0x800},    {"menu_up", 3, 0x1},
        {"menu_select 1", 7, 0x100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        for (uint32& word : m_game->m_menuCommands) {
            word = 0;
        }
        Cmd_Execute(c.line, c.inputSet);
        for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
            // The words of the other input sets must stay 0, so that one player's key does not
            // operate another player's menu.
            EXPECT_EQ(m_game->m_menuCommands[i], i == c.inputSet ? c.bit : 0u) << i;
        }
    }
    // Gone after the next normal tic.
    m_game->m_pGameStateObject.Reset(new zadGameState());
    m_game->Tick();
    EXPECT_EQ(m_game->m_menuCommands[7], 0u);
}

TEST_F(GameCommandsTest, FreezeObjectsAndNewGame)
{
    Cmd_Execute("freezeobjects");
    EXPECT_TRUE(zadGameObjectList::AreObjectsFrozen());
    Cmd_Execute("freezeobjects");
    EXPECT_FALSE(zadGameObjectList::AreObjectsFrozen());

    m_game->m_gameMode = GAMEMODE_FREEFORALL;
    m_game->m_bNewGame = false;
    Cmd_Execute("newGame");
    EXPECT_FALSE(m_game->m_bNewGame);
    m_game->m_gameMode = GAMEMODE_SINGLEPLAYER;
    // A count other than 1 makes it visible that "newGame" sets it to one player. It raises
    // m_bNewGame but requests no state change itself, so the pending state stays 0.
    g_desiredlocalplayers.Set("3");
    Cmd_Execute("newGame");
    EXPECT_TRUE(m_game->m_bNewGame);
    EXPECT_EQ(g_desiredlocalplayers.GetInt(), 1);
    EXPECT_EQ(m_game->m_pendingGameState, 0);
}

TEST_F(GameCommandsTest, CheatVariablesRunTheirCommandOnlyWhenTheValueDiffers)
{
    // The variables' names differ from those of the commands, so the bit shows which cheat each
    // one drives: 0x20000, for example, is the one "givegoldenpowerpod" toggles.
    const struct {
        const char* name;
        uint32 bit;
    } rows[] = {
        {"cvar_invincibility", 0x2},  {"cvar_infiniteammo", 0x1},      {"cvar_infinitelives", 0x4},
        {"cvar_gouraud", 0x10},       {"cvar_rumtide", 0x20},          {"cvar_teapotsong", 0x40},
        {"cvar_brassknot", 0x80},     {"cvar_altmodels", 0x100},       {"cvar_infinitenitro", 0x200},
        {"cvar_allmap", 0x400},       {"cvar_psychedelic", 0x800},     {"cvar_gore", 0x1000},
        {"cvar_ultradamage", 0x2000}, {"cvar_wireframe", 0x4000},      {"cvar_freezeenemies", 0x8000},
        {"cvar_stealth", 0x10000},    {"cvar_superrorozuz", 0x20000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        zadCvar* cvar = Cvar_Find(row.name);
        ASSERT_NE(cvar, nullptr);
        EXPECT_EQ(cvar->flags & (CVF_HIDDEN | CVF_VIRTUAL), CVF_HIDDEN | CVF_VIRTUAL);
        EXPECT_STREQ(cvar->GetString(), "0");
        Cvar_Set(row.name, "1");
        // Just the row's bit is tested, because a cheat that marks also sets the cheated bit in
        // the same word.
        EXPECT_NE(m_game->m_cheatFlags & row.bit, 0u);
        EXPECT_STREQ(cvar->GetString(), "1");
        // On already: nothing runs, so nothing toggles back.
        const uint32 on = m_game->m_cheatFlags;
        // The commands are toggles, so running one again for an unchanged value would switch the
        // cheat off. The whole word is compared to show that nothing ran.
        Cvar_Set(row.name, "1");
        EXPECT_EQ(m_game->m_cheatFlags, on);
        Cvar_Set(row.name, "0");
        EXPECT_EQ(m_game->m_cheatFlags & row.bit, 0u);
        EXPECT_STREQ(cvar->GetString(), "0");
        // An empty text counts as on.
        Cvar_Set(row.name, "");
        EXPECT_NE(m_game->m_cheatFlags & row.bit, 0u);
    }
    // The achievement-blocking cheat warned once, through the first variable that turned it on.
    Reset();
    Cvar_Set("cvar_invincibility", "1");
    Cvar_Set("cvar_infiniteammo", "1");
    size_t warnings = 0;
    for (size_t at = m_app.log.find(kAchievementsOff); at != std::string::npos;
         at = m_app.log.find(kAchievementsOff, at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 1u);
}
