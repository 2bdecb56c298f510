// The game modes' interface and the single-player mode on the "flight" level (two rooms, three
// restart points) with the level's trigger variables: the modes' flags and names, lives, gold and
// extra lives, the death sequence's end (lost life, respawn at the restart point or the player
// start, game over), the temperature, the time limit, the defended object, the enemy count, the
// paused HUD tick, the HUD set-up, the level statistics at begin and end, and the save block.
#include "support/gameFakes.h"
#include "support/platformProcess.h"
#include "support/puppetHelpers.h"

#include "core/archive.h"
#include "core/cvar.h"
#include "framework/dict.h"
#include "game/corvathProfile.h"
#include "game/defs/definitions.h"
#include "game/defs/enemyDef.h"
#include "game/defs/mapInfoDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/gameCommands.h"
#include "game/gameMode/gameModeSP.h"
#include "game/gameMode/levelStats.h"
#include "game/gameState/gameState.h"
#include "game/hudWidgets/corvathCommonHudWidgets.h"
#include "game/hudWidgets/corvathHudWidgetTopMsg.h"
#include "game/hudWidgets/corvathHudWidgetTrigMsg.h"
#include "game/hudWidgets/hud.h"
#include "game/level/corvathLevel.h"
#include "game/menu/menuManager.h"
#include "social/platform/platformClient.h"
#include "social/socialManager.h"
#include "social/socialPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zadTest;

namespace {

// Top messages as "key" or "key name=value".
class ModeTopMsg : public zadCorvathHudTopMsg {
public:
    explicit ModeTopMsg(zadPlayer* player) : zadCorvathHudTopMsg(player) {}
    // Keeps the text instead of drawing it. One message with another colour or a time other than
    // 300 tics turns green to false for the rest of the widget's life; the alpha value is not
    // looked at.
    void AddMessage(const char* text, const uint8 rgba[4], int32 tics) override
    {
        lines.push_back(text);
        green = green && rgba[0] == 0 && rgba[1] == 255 && rgba[2] == 0 && tics == 300;
    }
    std::vector<std::string> lines;
    bool green = true;
};

// Makes the arguments of a translated text visible to the tests: the key comes out unchanged,
// followed by those of $lives$ and $bars$ that the caller passed, as in "$YOU_HAVE_GOLD_BARS
// $bars$=11". Other arguments are dropped without a trace.
class ModeTranslation : public zadTranslation {
public:
    zadStr& TranslateFormat(zadStr& out, const char* key, const zadDict& args) override
    {
        std::string text = key;
        for (const char* name : {"$lives$", "$bars$"}) {
            if (const zadDictEntry* entry = args.Find(name)) {
                text += std::string(" ") + name + "=" + entry->value.c_str();
            }
        }
        out = text.c_str();
        return out;
    }
};

// A profile held in memory. Loads, saves and level updates go into log in call order, while
// SetStatInt changes the map silently, so tests that count log entries need not reckon with stat
// writes.
class ModeProfile : public zadCorvathProfile {
public:
    int32 GetStatInt(const char* key) override
    {
        auto it = stats.find(key);
        // A key that was never set reads as 0, and reading it does not add it to the map.
        return it != stats.end() ? it->second : 0;
    }
    void SetStatInt(const char* key, int32 value) override { stats[key] = value; }
    bool Load() override
    {
        log.push_back("load");
        return true;
    }
    bool Save() override
    {
        log.push_back("save");
        return true;
    }
    // Writes the numbers as one log line and hands the level number back through levelIndex;
    // unlockedLevels stays as the caller passed it. The level and gold stand first so that a test
    // can compare the start of the line and ignore the time.
    void UpdateSPLevelStatus(int32 level, bool completed, int32 goldFound, int32 goldTotal, int32 crystalsFound,
                             int32 crystalsTotal, int32 secretsFound, int32 secretsTotal, float hours, float minutes,
                             float seconds, int32& levelIndex, zadArray<zadStr>& unlockedLevels) override
    {
        char text[160];
        std::snprintf(text, sizeof(text), "level %d gold %d/%d crystals %d/%d secrets %d/%d time %.2f %.2f %.2f", level,
                      goldFound, goldTotal, crystalsFound, crystalsTotal, secretsFound, secretsTotal, hours, minutes,
                      seconds);
        log.push_back(text);
        levelIndex = level;
    }
    bool IsCrystalCollectedFromPickup(int32 level, int32 index) override { return index == 1; }
    std::map<std::string, int32> stats{{kStatLives, 5}, {kStatGold, 0}};
    std::vector<std::string> log;
};

// Records unlocks and stat changes. The one flag unlocked answers for every name and Unlock does
// not set it, so a test decides by hand whether an achievement counts as already held.
class ModeAchievements : public zadSocialAchievements {
public:
    bool Unlock(const char* name) override
    {
        log.push_back(std::string("unlock ") + name);
        return true;
    }
    bool IsUnlocked(const char* name) override { return unlocked; }
    bool SetStat(int32 user, const char* name, int32 value, bool add) override
    {
        // The sign tells an increment from an overwrite: adding 1 to gold gives "stat gold +1",
        // setting it to 1 gives "stat gold =1".
        log.push_back(std::string("stat ") + name + (add ? " +" : " =") + std::to_string(value));
        return true;
    }
    std::vector<std::string> log;
    bool unlocked = false;
};

// The time in seconds that the mode reads through s_pfnNow. It moves when a test changes it, so
// durations come out exact.
double sModeNow = 1000.0;
double ModeNow()
{
    return sModeNow;
}

// Runs a fresh single-player mode on the flight level with the translation, profile, achievements
// and clock replaced by the recording classes above. These are process-wide pointers to members of
// the fixture, so TearDown must put the old ones back before the fixture is destroyed.
class GameModeSPTest : public PuppetTest {
protected:
    void SetUp() override
    {
        PuppetTest::SetUp();
        LoadFlight();
        zadGameInstance& game = GameInstance();
        // Release takes the mode out of the game without destroying it; from here to TearDown the
        // fixture's raw pointer is what keeps track of it.
        m_savedMode = game.m_pGameMode.Release();
        game.m_pGameMode.Reset(new zadGameModeSP());
        // Init goes through Mode(), which reads the game's pointer, so the new mode has to be
        // installed first.
        Mode().Init();
        m_savedTranslation = zadGame::cTranslation;
        zadGame::cTranslation = &m_translation;
        m_savedProfile = zadGame::cProfile;
        zadGame::cProfile = &m_profile;
        m_savedAchievements = zad::cAchievements;
        zad::cAchievements = &m_achievements;
        m_savedNow = zadGameModeSP::s_pfnNow;
        zadGameModeSP::s_pfnNow = &ModeNow;
        sModeNow = 1000.0;
        LevelStats() = zadLevelStats();
    }
    void TearDown() override
    {
        zadGameInstance& game = GameInstance();
        // The widgets go before the mode does: an enemy counter on the HUD holds a pointer to the
        // mode's m_nEnemies.
        Hud_GetLocal().ClearWidgets();
        for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
            Hud_GetLocal().SetPlayerDead(i, false);
        }
        Player(0).m_hudTopMsg.Reset();
        Player(0).m_hudTriggerMsg.Reset();
        m_topMsg = zadSharedPtr<zadHudWidget>();
        game.m_pGameMode.Reset(m_savedMode);
        game.m_pendingGameState = 0;
        game.m_bPaused = false;
        zadGame::cTranslation = m_savedTranslation;
        zadGame::cProfile = m_savedProfile;
        zad::cAchievements = m_savedAchievements;
        zadGameModeSP::s_pfnNow = m_savedNow;
        LevelStats() = zadLevelStats();
        PuppetTest::TearDown();
    }

    // The cast is unchecked, so this may be called only while the game holds a single-player mode.
    // A test that swaps in another kind has to put this one back first.
    zadGameModeSP& Mode() { return *static_cast<zadGameModeSP*>(GameInstance().GetGameModeObject()); }

    // The level's trigger variables, all 0 but those given.
    void SetVariables(const std::vector<TRGVar>& vars)
    {
        // The variables are written as the bytes of a trigger file and read by the level's own
        // loader, so they arrive the way a real level's do.
        TRGFile file;
        file.vars = vars;
        const std::string bytes = WriteTRG(file);
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(Level().m_triggerSystem.LoadTriggersFromMemory(reinterpret_cast<const uint8*>(bytes.data()),
                                                                   bytes.size(), "flight.trg"));
    }
    zadCorvathTriggerVar& Var(const char* name)
    {
        // The reference returned points into the system's own array, so fetch it again after
        // SetVariables. Names are compared with case, and an unknown one fails the test.
        zadCorvathTriggerSystem& system = Level().m_triggerSystem;
        for (uint64 i = 0; i < system.m_vars.Length(); ++i) {
            if (std::strcmp(system.m_vars[i].m_sName.c_str(), name) == 0) {
                return system.m_vars[i];
            }
        }
        ADD_FAILURE() << "no variable " << name;
        return system.m_vars[0];
    }

    // The level begin of the play loop for the pilot: ship, activation, HUD top messages.
    zadPuppet* Begin(int32 lives = 3, int32 gold = 0)
    {
        // Lives and gold are written after the spawn so that the test's numbers stand whatever the
        // spawn did to them. The recording widget is likewise put in place once the player is
        // active.
        zadPuppet* ship = Mode().SpawnPuppet(0);
        Mode().SpawnPlayer(0, 0);
        m_topMsg = zadSharedPtr<zadHudWidget>(new ModeTopMsg(&Player(0)));
        Player(0).m_hudTopMsg = m_topMsg;
        Mode().m_nLives = lives;
        Mode().m_nGold = gold;
        return ship;
    }
    // Valid after Begin, which creates the widget; before that m_topMsg is empty.
    std::vector<std::string>& Messages() { return static_cast<ModeTopMsg*>(m_topMsg.Get())->lines; }

    // The end of the ship's death sequence: killed, then state 4.
    void Die()
    {
        // Setting the state by hand skips the frames of the death sequence. The next Mode().Tick()
        // then finds the ship ready to respawn and decides between a lost life and the game over.
        zadPuppet* ship = Player(0).GetPuppet();
        ship->Kill(nullptr);
        ship->m_iDeathState = DEATHSTATE_RESPAWN;
    }

    ModeTranslation m_translation;
    ModeProfile m_profile;
    ModeAchievements m_achievements;
    zadSharedPtr<zadHudWidget> m_topMsg;

private:
    zadGameMode* m_savedMode = nullptr;
    zadTranslation* m_savedTranslation = nullptr;
    zadCorvathProfile* m_savedProfile = nullptr;
    zadSocialAchievements* m_savedAchievements = nullptr;
    double (*m_savedNow)() = nullptr;
};

// Compares the floats exactly: a respawned ship has to stand on the point itself, not near it.
void ExpectAt(const zadPuppet& ship, const zadVec3& at)
{
    EXPECT_EQ(ship.m_origin.x, at.x);
    EXPECT_EQ(ship.m_origin.y, at.y);
    EXPECT_EQ(ship.m_origin.z, at.z);
}

// ---- the modes ----------------------------------------------------------------------------------------------

TEST(GameModes, EachInitSetsItsNameFlagsAndTeamRule)
{
    const struct {
        int32 id;
        const char* cls;
        const char* name;
        uint8 flags;
        bool team;
    } cases[] = {
        {0, "zadGameModeSP", "Singleplayer", GMF_PAUSE_IN_MENU | GMF_CHEATS, false},
        {1, "zadGameModeDM", "Free For All", 0, false},
        {2, "zadGameModeFlagChase", "Flag Chase", 0, true},
        {3, "zadGameModeBounty", "Bounty", 0, false},
        {4, "zadGameModeTeamBounty", "Team Bounty", 0, true},
        {5, "zadGameModeTeamDM", "Team Deathmatch", 0, true},
        {6, "zadGameModeCTF", "Capture The Flag", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zadRuntimeClass* cls = GameMode_GetClass(c.id);
        ASSERT_NE(cls, nullptr);
        EXPECT_STREQ(cls->GetName(), c.cls);
        zadGameMode* mode = static_cast<zadGameMode*>(cls->Create());
        // Because the constructors switch both flags on, a multiplayer mode whose Init forgot to
        // clear them would still allow cheats and pause in the menu. The table's 0 entries catch
        // that.
        EXPECT_EQ(mode->m_flags, GMF_PAUSE_IN_MENU | GMF_CHEATS); // the constructors set both
        mode->Init();
        EXPECT_STREQ(mode->m_name, c.name);
        EXPECT_EQ(mode->m_flags, c.flags);
        EXPECT_EQ(mode->IsTeamGame(), c.team);
        EXPECT_FALSE(mode->UseNetworkEffectDefs());
        delete mode;
    }
    // The records follow the registration order in their type ids.
    const char* order[] = {"zadGameMode",          "zadGameModeBounty", "zadGameModeCTF",        "zadGameModeDM",
                           "zadGameModeFlagChase", "zadGameModeSP",     "zadGameModeTeamBounty", "zadGameModeTeamDM"};
    // The base class comes first and the seven modes follow in the alphabetical order of their
    // names, so zadGameModeSP, at index 5, must have the base's id plus 5. Each mode derives
    // directly from the base.
    for (int32 i = 1; i < 8; ++i) {
        EXPECT_EQ(zadRuntimeClass::Find(order[i])->GetTypeId(), zadRuntimeClass::Find(order[0])->GetTypeId() + i)
            << order[i];
        EXPECT_EQ(zadRuntimeClass::Find(order[i])->GetParent(), zadRuntimeClass::Find(order[0]));
    }
    // Ids run from 0 to 6; the first one past the end gives null rather than some default mode.
    EXPECT_EQ(GameMode_GetClass(7), nullptr);
}

TEST_F(GameModeSPTest, CheatsAreAllowedInSinglePlayerOnly)
{
    EXPECT_TRUE(Cheat_CheckAllowed(0));
    zadGameInstance& game = GameInstance();
    // The single-player mode is released, not destroyed, because it goes back into the game at the
    // end and TearDown relies on finding it there.
    zadGameMode* sp = game.m_pGameMode.Release();
    game.m_pGameMode.Reset(static_cast<zadGameMode*>(GameMode_GetClass(GAMEMODE_FREEFORALL)->Create()));
    // The constructor leaves GMF_CHEATS set, so without Init the new mode would still carry the
    // flag when the check runs.
    game.GetGameModeObject()->Init();
    m_app.log.clear();
    EXPECT_FALSE(Cheat_CheckAllowed(0));
    EXPECT_NE(m_app.log.find("Cheating has been disabled!"), std::string::npos) << m_app.log;
    game.m_pGameMode.Reset(sp);
}

TEST_F(GameModeSPTest, TheHudTicksBehindTheMenuOnlyWhilePaused)
{
    zadHudLocal& hud = Hud_GetLocal();
    // The HUD is shared by the whole process, so the test compares with the count at its start
    // instead of with a fixed number.
    const int32 before = hud.GetTickCount();
    Mode().TickHud();
    EXPECT_EQ(hud.GetTickCount(), before);
    GameInstance().m_bPaused = true;
    Mode().TickHud();
    EXPECT_EQ(hud.GetTickCount(), before + 1);
}

// ---- gold bars, lives and messages --------------------------------------------------------------------------

TEST_F(GameModeSPTest, GoldBarsAndExtraLives)
{
    // Gold keeps counting past the extra life: from 9 the tenth bar gives a life and leaves 10,
    // and the next makes 11, which the message reports. The extra-life message replaces the count
    // at ten. A pickup raises lives from 3 to 4, leaves the gold at 4 and shows no message here.
    const struct {
        const char* name;
        int32 gold;
        bool extraLifePickup;
        int32 livesAfter;
        std::vector<std::string> messages;
        bool sound;
    } cases[] = {
        {"first bar", 0, false, 3, {"$YOU_HAVE_ONE_GOLD_BAR"}, false},
        {"tenth bar", 9, false, 4, {"$YOUVE_EARNED_EXTRA_LIFE"}, true},
        {"eleventh bar", 10, false, 3, {"$YOU_HAVE_GOLD_BARS $bars$=11"}, false},
        {"extra-life pickup", 4, true, 4, {}, true},
    };
    Begin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from emptied logs and its own lives and gold, so the rows do not depend
        // on their order.
        Messages().clear();
        m_sfx.calls.clear();
        m_achievements.log.clear();
        Mode().m_nLives = 3;
        Mode().m_nGold = c.gold;
        LevelStats().m_nGoldFound = 0;
        if (c.extraLifePickup) {
            Mode().AddExtraLife(true);
            EXPECT_EQ(Mode().m_nGold, c.gold);
        } else {
            Mode().AddGoldBar();
            EXPECT_EQ(Mode().m_nGold, c.gold + 1);
            EXPECT_EQ(LevelStats().m_nGoldFound, 1);
            // The stat is sent as an increment of one, not as the mode's gold total, which differs
            // from row to row.
            EXPECT_EQ(m_achievements.log, std::vector<std::string>{"stat gold +1"});
        }
        EXPECT_EQ(Mode().m_nLives, c.livesAfter);
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(m_sfx.calls,
                  c.sound ? std::vector<std::string>{"play 97 flags 0 unowned"} : std::vector<std::string>{});
    }
    // Clearing the messages does not reset the flag, so this one check covers every message of the
    // rows above.
    EXPECT_TRUE(static_cast<ModeTopMsg*>(m_topMsg.Get())->green);

    // Only a pilot in play is told anything.
    Messages().clear();
    Player(0).m_state = PLAYERSTATE_PRESENT;
    Mode().AddGoldBar();
    EXPECT_TRUE(Messages().empty());
}

TEST_F(GameModeSPTest, DeathsCountDownToGameOverAndTheTitleScreen)
{
    // The message follows the lives that remain: 3 becomes 2 and names the number, 2 becomes 1 and
    // has its own text, 1 becomes 0 and announces the last life. With 0 left the ship still flies
    // once more; the death after that ends the game.
    const struct {
        int32 lives;
        const char* message;
    } cases[] = {{3, "$LIVES_LEFT $lives$=2"}, {2, "$ONE_LIFE_LEFT"}, {1, "$LAST_LIFE"}};
    zadPuppet* ship = Begin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lives);
        Messages().clear();
        Mode().m_nLives = c.lives;
        Die();
        // The kill itself marks the pilot dead on the HUD; the tick that respawns the ship has to
        // take the mark away again.
        EXPECT_TRUE(Hud_GetLocal().IsPlayerDead(0));
        Mode().Tick();
        EXPECT_EQ(Mode().m_nLives, c.lives - 1);
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(ship->m_iDeathState, DEATHSTATE_FLYING);
        EXPECT_FALSE(Hud_GetLocal().IsPlayerDead(0));
        EXPECT_TRUE(Mode().m_bDiedInLevel);
    }
    // No life left: game over, the ship stays dead; five seconds later the title screen, with the
    // profile read again and its lives topped up to 5.
    m_profile.stats[zadCorvathProfile::kStatLives] = 2;
    // The last row left m_nLives at 0, so this death finds no life to take.
    Die();
    Mode().Tick();
    EXPECT_TRUE(Mode().m_bGameOver);
    EXPECT_EQ(ship->m_iDeathState, DEATHSTATE_GAMEOVER);
    EXPECT_TRUE(Hud_GetLocal().IsPlayerDead(0));
    int32 tics = 0;
    // The limit of 1000 keeps the test from hanging if the title screen is never asked for. The
    // tick that declared the game over is not counted, so the wait is exactly 300 tics, five
    // seconds at 60 a second.
    while (GameInstance().m_pendingGameState == 0 && tics < 1000) {
        Mode().Tick();
        ++tics;
    }
    EXPECT_EQ(tics, 300);
    EXPECT_EQ(GameInstance().m_pendingGameState, GS_TITLE);
    // The log holds the load and no save, so raising the lives from 2 to 5 changes the profile in
    // memory without saving it here.
    EXPECT_EQ(m_profile.log, std::vector<std::string>{"load"});
    EXPECT_EQ(m_profile.stats[zadCorvathProfile::kStatLives], 5);
    EXPECT_EQ(ship->m_iDeathState, DEATHSTATE_GAMEOVER);
}

TEST_F(GameModeSPTest, InfiniteLivesOnlyMarkTheDeath)
{
    Begin(1);
    // One life is the telling case: without this cheat bit the same death would leave 0 lives and
    // show "$LAST_LIFE". The death is still recorded, which matters for the no-death achievement
    // at the level's end.
    GameInstance().m_cheatFlags = 0x4;
    Die();
    Mode().Tick();
    EXPECT_EQ(Mode().m_nLives, 1);
    EXPECT_TRUE(Mode().m_bDiedInLevel);
    EXPECT_FALSE(Mode().m_bGameOver);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Player(0).GetPuppet()->m_iDeathState, DEATHSTATE_FLYING);
}

TEST_F(GameModeSPTest, TheShipRespawnsAtTheRestartPointElseAtStartZero)
{
    zadPuppet* ship = Begin();
    zadPlayer& pilot = Player(0);
    // The level's first restart point is current from the spawn on.
    ASSERT_NE(pilot.m_restartPoints.GetCurrent(), nullptr);
    EXPECT_EQ(pilot.m_restartPoints.m_current, 0);
    // Flying into the second room activates its point.
    ship->m_origin = Level().m_restartPoints[1].m_position + zadVec3(50.0f, 0.0f, 0.0f);
    // The ship's group is changed together with its position and then linked, so that it really
    // counts as being in the second room when the restart point is looked up.
    ship->m_group = 1;
    ship->LinkToGroups();
    Mode().UpdateRestartPoint(0);
    EXPECT_EQ(pilot.m_restartPoints.m_current, 1);
    // Far away from both the point and the earlier position, so the ship can get back to the point
    // only through the respawn.
    ship->m_origin = zadVec3(5000.0f, 0.0f, 0.0f);
    Die();
    Mode().Tick();
    ExpectAt(*ship, Level().m_restartPoints[1].m_position);
    EXPECT_EQ(ship->m_group, 1);

    // Without a current point: player start 0.
    pilot.m_restartPoints.Clear();
    // Clear leaves no current point, which m_current shows as -1; the respawn then has to take
    // both position and room from the player start.
    Die();
    Mode().Tick();
    ExpectAt(*ship, Level().m_playerStarts[0].m_position);
    EXPECT_EQ(ship->m_group, Level().m_playerStarts[0].m_group);

    // A dead ship activates nothing.
    ship->Kill(nullptr);
    ship->m_origin = Level().m_restartPoints[1].m_position;
    ship->m_group = 1;
    Mode().UpdateRestartPoint(0);
    // The ship stands exactly on the second point and in its room, so its being dead is the one
    // thing that keeps the index at -1.
    EXPECT_EQ(pilot.m_restartPoints.m_current, -1);
}

// ---- the level's features -----------------------------------------------------------------------------------

TEST_F(GameModeSPTest, TheTemperatureBoilsOverOnlyInLevelsThatUseIt)
{
    Begin(3);
    // Far more tics than the roughly 12780 after which the heat kills in a level that uses it, so
    // a heat that rose here would be noticed.
    for (int32 i = 0; i < 20000; ++i) {
        Mode().Tick();
    }
    EXPECT_EQ(Mode().m_fHeat, 0.0f); // no "Decreasetemperature"
    EXPECT_TRUE(Messages().empty());

    // The variable's presence, even at 0, switches the heat on. Its value is a separate signal:
    // the level sets it to 1 to cool the pilot.
    SetVariables({{"Decreasetemperature", 0, {}}});
    int32 tics = 0;
    while ((Player(0).GetPuppet()->m_dwPuppetFlags & PSF_KILLED) == 0 && tics < 20000) {
        Mode().Tick();
        ++tics;
    }
    // About 213 seconds at 60 tics a second; the tolerance of 60 tics is one second to either
    // side.
    EXPECT_NEAR(tics, 12780, 60);
    // Boiling over takes all three lives at once instead of one, and the heat starts again from 0.
    EXPECT_EQ(Mode().m_nLives, 0);
    EXPECT_EQ(Mode().m_fHeat, 0.0f);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"$IF_YOU_CANT_TAKE_THE_HEAT", "$GET_OUT_OF_THE_KITCHEN"}));

    // The level setting the variable cools the pilot down and is consumed.
    Player(0).Reset();
    Mode().m_fHeat = 50.0f;
    Var("Decreasetemperature").m_iValue = 1;
    Mode().Tick();
    // The result is exactly one fall below 50, so a tic that cools does not also add its normal
    // rise.
    EXPECT_FLOAT_EQ(Mode().m_fHeat, 50.0f - zadGameModeSP::kHeatFall);
    EXPECT_EQ(Var("Decreasetemperature").m_iValue, 0);
}

TEST_F(GameModeSPTest, ATimeLimitOfOneSecondEndsTheGameOnTheSixtiethTic)
{
    SetVariables({{"Timelimit", 0, {}}});
    Begin(3);
    Var("Timelimit").m_iValue = 1;
    // Turns the variable's whole seconds into tics on the mode's clock: 1 second becomes 60.
    Level().m_triggerSystem.ApplyTimeLimit();
    EXPECT_EQ(Mode().m_fClock, 60.0f);
    EXPECT_TRUE(Mode().m_bClockRunning);
    // Ticks 1 to 59 must leave the ship alive; the kill belongs to the sixtieth.
    for (int32 i = 1; i < 60; ++i) {
        Mode().Tick();
    }
    EXPECT_EQ(Player(0).GetPuppet()->m_dwPuppetFlags & PSF_KILLED, 0u);
    Mode().Tick();
    EXPECT_NE(Player(0).GetPuppet()->m_dwPuppetFlags & PSF_KILLED, 0u);
    EXPECT_EQ(Mode().m_nLives, 0);
    // The clock stops as it runs out, so the message is not repeated on later tics. The lives are
    // already 0 here, which is why the end of this death leads to the game over and not to a
    // respawn.
    EXPECT_FALSE(Mode().m_bClockRunning);
    EXPECT_EQ(Messages(), std::vector<std::string>{"$OUT_OF_TIME"});
    // The death sequence's end is the game over.
    Player(0).GetPuppet()->m_iDeathState = DEATHSTATE_RESPAWN;
    Mode().Tick();
    EXPECT_TRUE(Mode().m_bGameOver);
}

TEST_F(GameModeSPTest, LosingTheDefendedObjectEndsTheGameWithItsOwnMessage)
{
    Begin(3);
    zadCorvathObject* object = Make<zadCorvathObject>(zadVec3(0.0f, 0.0f, 0.0f), 0);
    object->m_bAlive = true;
    object->m_shield = 50.0f;
    Level().m_defendObjective.Assign(object);
    // A living object costs nothing; this tick shows that merely having one assigned does not end
    // the game.
    Mode().Tick();
    EXPECT_EQ(Mode().m_nLives, 3);
    object->m_bAlive = false;
    Mode().Tick();
    EXPECT_EQ(Mode().m_nLives, 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"$DEFEND_OBJECT_LOST"});
    EXPECT_NE(Player(0).GetPuppet()->m_dwPuppetFlags & PSF_KILLED, 0u);
    EXPECT_TRUE(object->IsHidden());
    // The reference is emptied as the loss is handled, so later tics have no dead object to report
    // again.
    EXPECT_EQ(Level().m_defendObjective.Get(), nullptr);
}

TEST_F(GameModeSPTest, TheEnemyCountEndsTheLevelWhenItReachesZero)
{
    // Zero enemies ends the level only after the count has been above zero. The second pass has
    // none from the start and must go on, otherwise a level that places its enemies later would
    // end at once.
    for (bool enemyFirst : {true, false}) {
        SCOPED_TRACE(enemyFirst ? "one enemy, then none" : "none from the start");
        SetVariables({{"NME_COUNT", 0, {}}, {"LEVEL_END", 0, {}}});
        // Both passes share one mode, so the switch set by the first has to be taken back before
        // the second.
        Mode().m_bEnemyCount = false;
        Begin(3);
        zadCorvathEnemy* enemy = enemyFirst ? Make<zadCorvathEnemy>(zadVec3(0.0f, 0.0f, 0.0f), 0) : nullptr;
        Mode().Tick();
        EXPECT_FALSE(Mode().m_bEnemyCount); // NME_COUNT is 0
        Var("NME_COUNT").m_iValue = 1;
        Mode().Tick();
        EXPECT_TRUE(Mode().m_bEnemyCount);
        Mode().Tick(); // counting starts with the next tic
        EXPECT_EQ(Mode().m_nEnemies, enemyFirst ? 1 : 0);
        if (enemy != nullptr) {
            // The mode's tick does not run the object list, so the test runs it by hand between
            // the removal and the next count.
            enemy->Remove();
            m_list.TickObjects();
        }
        Mode().Tick();
        EXPECT_EQ(Mode().m_nEnemies, 0);
        EXPECT_EQ(Var("LEVEL_END").m_iValue, enemyFirst ? 1 : 0);
        // The mode reports itself over through LEVEL_END as well, although the pilot has not run
        // out of lives.
        EXPECT_EQ(Mode().IsGameOver(), enemyFirst);
        Hud_GetLocal().ClearWidgets();
        Mode().ResetPlayer(0, 0);
    }
}

// ---- the online platform in play --------------------------------------------------------------------------

// An enemy kill and a gold bar reach a real corvath-platform through the online layer. The
// service stops (SIGSTOP) just before them and stays silent for the next second: no tic of it
// waits for the service, and once the service answers again what the tics asked for reaches it,
// each once. The budget of a tic is five of the game's tics (19.7 ms each): generous for a
// sanitizer build on a busy machine, and far below what a request waiting for the silent service
// costs (a first resend after 250 ms, a give-up after 2 s).
TEST_F(GameModeSPTest, KillsAndGoldBarsNeverWaitForAStoppedPlatformAndReachItOnceItAnswers)
{
    using namespace std::chrono_literals;
    // 19.722 ms for a tic, so the budget below comes to about 98.6 ms.
    constexpr auto kTic = std::chrono::microseconds(19722);
    constexpr auto kBudget = 5 * kTic;
    char folder[] = "/tmp/zadPlatformPlayXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string state = folder;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // service starts and reads it. Two kills and two bars must turn the 10 and 4 into 12 and 6.
    std::ofstream(state + "/platform.txt") << "user Kite\nstat EnemyKills 10\nstat gold 4\n";
    PlatformProcess service(ZAD_PLATFORM_EXE, state);
    ASSERT_NE(service.Port(), 0);
    PlatformLog_SetFolder(state.c_str());

    zadPlatformSDK::IPlatform* const savedSDK = zad::cPlatformSDK;
    std::unique_ptr<zadPlatformSDK::IPlatform> sdk(PlatformSDK_Create(service.Address().c_str(), "Kite", ""));
    zad::cPlatformSDK = sdk.get();
    sdk->Init(zadPlatformSDK::InitOptions());
    // Signing in needs an answer, so it is done while the service still runs; the stop comes
    // later.
    sdk->User()->SignIn(0, 0);
    ASSERT_TRUE(sdk->User()->SignedIn());
    zadSocialAchievementsPlatform achievements;
    // The game knows the achievement as ACH_EXO and the service as corvath_exo; this text ties the
    // two together. From the next line on the real layer takes the place of the recording one.
    ASSERT_TRUE(achievements.LoadText("ACH_EXO { platformID corvath_exo }\n"));
    zad::cAchievements = &achievements;

    Begin(3, 0);
    zadEnemyInfo info;
    info.statID = -1;
    info.galleryID = -1;
    const auto enemy = [&](float x, int32 type) {
        zadCorvathEnemy* e = Make<zadCorvathEnemy>(zadVec3(x, 0.0f, 0.0f), 0);
        e->m_pEnemyInfo = &info;
        e->m_spawn.type = type;
        return e;
    };
    zadCorvathEnemy* exo = enemy(0.0f, 25); // its kill also unlocks ACH_EXO
    zadCorvathEnemy* other = enemy(60.0f, 14);

    // One tic: the game's work, then the platform's update as the social manager runs it.
    std::chrono::steady_clock::duration longest{};
    // The time covers the work and the platform's update but not the sleep, so longest shows how
    // long a tic was held up and nothing else.
    const auto tic = [&](const std::function<void()>& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        sdk->ProcessData();
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
        std::this_thread::sleep_for(kTic);
    };
    // SIGSTOP freezes the process without ending it: its sockets stay open, yet nothing is
    // answered. That is harder on a client than a refused connection, which would fail at once.
    service.Signal(SIGSTOP);
    tic([&] { exo->Kill(); });
    tic([&] { Mode().AddGoldBar(); });
    // With the two tics above this makes 51, about one second of silence. The second kill and bar
    // come halfway, so new requests arrive while the first are still unanswered.
    for (int32 i = 2; i < 51; ++i) {
        tic([&, i] {
            if (i == 25) {
                other->Kill();
            } else if (i == 26) {
                Mode().AddGoldBar();
            }
        });
    }
    EXPECT_LT(longest, kBudget) << "the longest tic took "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
    EXPECT_TRUE(exo->IsRemoved());
    EXPECT_TRUE(other->IsRemoved());
    EXPECT_EQ(Mode().m_nGold, 2);
    // The service is still stopped, so the unlock has to be known on the game's side without its
    // answer.
    EXPECT_TRUE(achievements.IsUnlocked("ACH_EXO"));

    // The service answers again: the tics go on until it holds what play asked for.
    service.Signal(SIGCONT);
    // Opens the log anew at each call to see what the service has added since; a file that does
    // not exist yet reads as empty text.
    const auto log = [&state] {
        std::ifstream in(state + "/zadPlatform.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const auto count = [](const std::string& text, const std::string& line) {
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
            ++n;
        }
        return n;
    };
    int32 kills = 0;
    int32 gold = 0;
    bool unlocked = false;
    // Ends as soon as all three results have arrived. The limit of 3000 tics, about a minute,
    // turns a lost request into a failure instead of an endless wait.
    for (int32 i = 0; i < 3000 && !(kills == 12 && gold == 6 && unlocked); ++i) {
        tic([] {});
        // Asks on every 25th tic, about twice a second, and lets the tics between them carry the
        // pending requests.
        if (i % 25 == 24) {
            zadPlatformSDK::IStats* stats = sdk->Stats();
            // While the connection is down the calls throw; the values read so far are kept and
            // the next round asks again.
            try {
                kills = stats->GetStatInt("EnemyKills");
                gold = stats->GetStatInt("gold");
                unlocked = stats->GetAchievement("corvath_exo") &&
                           count(log(), "Unlocked achievement: corvath_exo") > 0;
            } catch (const zadPlatformSDK::IError&) {
                // still offline
            }
        }
    }
    // About half a second, longer than the 250 ms after which a request is first resent.
    for (int32 i = 0; i < 25; ++i) {
        tic([] {}); // a late copy of a request would show now
    }
    // Exact totals catch both mistakes: a lost kill would leave 11, one counted twice would give
    // 13.
    EXPECT_EQ(sdk->Stats()->GetStatInt("EnemyKills"), 12);
    EXPECT_EQ(sdk->Stats()->GetStatInt("gold"), 6);
    EXPECT_TRUE(sdk->Stats()->GetAchievement("corvath_exo"));
    const std::string text = log();
    EXPECT_EQ(count(text, "Unlocked achievement: corvath_exo"), 1) << text;
    EXPECT_EQ(count(text, "was refused"), 0) << text;

    achievements.Shutdown();
    // The global pointer is put back before the SDK is destroyed, so it does not point at a
    // deleted object in between.
    zad::cPlatformSDK = savedSDK;
    sdk.reset();
    // The log is directed away from the folder before the folder is deleted.
    PlatformLog_SetFolder("");
    std::system(("rm -rf '" + state + "'").c_str());
}

// ---- the HUD set-up ------------------------------------------------------------------------------------------

TEST_F(GameModeSPTest, NineWidgetsPerActivePlayerAndTheEnemyCounterOnce)
{
    zadGameInstance& game = GameInstance();
    // The second set leaves a gap: players 0 and 2 are active and slot 1 between them must stay
    // empty, so widgets go by slot and not by the number of players.
    for (const std::vector<int32>& active : {std::vector<int32>{0}, std::vector<int32>{0, 2}}) {
        SCOPED_TRACE(active.size());
        Hud_GetLocal().ClearWidgets();
        Mode().m_bEnemyCount = false;
        for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
            game.m_localPlayerActive[i] = false;
        }
        for (int32 i : active) {
            game.m_localPlayerActive[i] = true;
        }
        // An unused slot is neither bound nor asserted on.
        game.m_clientPlayerID[7] = 0xFF;
        Mode().BuildHud();
        for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
            const bool on = std::find(active.begin(), active.end(), i) != active.end();
            EXPECT_EQ(Hud_GetLocal().GetEntry(i).m_aWidgets.Length(), on ? 9u : 0u) << i;
        }
        // Holds in both rounds, so a slot is bound to its player even while it is inactive and has
        // no widgets.
        EXPECT_EQ(Hud_GetLocal().GetEntry(2).m_pPlayer, &game.m_players[2]);
        Mode().ShowEnemyCounter();
        // The second call must add nothing: 9 widgets and the counter's 2 make 11, where a repeat
        // would give 13.
        Mode().ShowEnemyCounter();
        for (int32 i : active) {
            const zadHudPlayerEntry& entry = Hud_GetLocal().GetEntry(i);
            ASSERT_EQ(entry.m_aWidgets.Length(), 11u);
            // The player's trigger messages now go to the second widget.
            EXPECT_EQ(game.m_players[i].m_hudTriggerMsg.Lock().Get(), entry.m_aWidgets[9].Get());
            auto* counter = dynamic_cast<zadCorvathHudSimpleStatus<int32>*>(entry.m_aWidgets[10].Get());
            ASSERT_NE(counter, nullptr);
            EXPECT_STREQ(counter->m_sLabel.c_str(), "$ENEMIES");
            // The widget reads the mode's own member through this pointer and so follows the count
            // without being told, but it must not outlive the mode.
            EXPECT_EQ(counter->m_pValue, &Mode().m_nEnemies);
            EXPECT_EQ(counter->m_fY, 48.0f);
        }
        game.m_clientPlayerID[7] = 7;
    }
    // The game instance is shared with other tests, so player 0 is left as the only active one.
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        game.m_localPlayerActive[i] = i == 0;
    }
}

TEST_F(GameModeSPTest, ALevelMessageReachesTheTriggerMessageWidget)
{
    Begin();
    Mode().SetupHud();
    Level().ShowTextToLocalPlayers("Door two is open");
    // The player holds the widget weakly; the locked pointer keeps it alive while the test looks
    // at it.
    zadSharedPtr<zadHudWidget> held = Player(0).m_hudTriggerMsg.Lock();
    auto* widget = dynamic_cast<zadCorvathHudTriggerMsg*>(held.Get());
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->m_sText.c_str(), "Door two is open");
    // The trigger message widget is the first one of the normal set-up, and the level's text finds
    // it through the player.
    EXPECT_EQ(Hud_GetLocal().GetEntry(0).m_aWidgets[0].Get(), widget);
}

// ---- level statistics -----------------------------------------------------------------------------------------

TEST_F(GameModeSPTest, TheLevelEndRecordsTimeSecretsAndTheProfile)
{
    // Secrets are the variables whose names begin with "secret" in any case: secret1 is found,
    // Secret2 is not, and mysecret does not count. That gives 1 of 2.
    SetVariables({{"LEVEL_END", 0, {}}, {"secret1", 1, {}}, {"Secret2", 0, {}}, {"mysecret", 1, {}}});
    Begin(4, 7);
    Mode().SetupHud();
    LevelStats().m_nGoldFound = 2;
    GameInstance().m_pendingGameState = GS_TITLE;
    // 3723.9 seconds: one hour, two minutes and three seconds, with the fraction cut off and not
    // rounded up to four.
    sModeNow += 3600.0 + 120.0 + 3.9;

    // Early returns: the level not finished; not going to the title screen.
    Mode().LevelEnded();
    EXPECT_FALSE(LevelStats().m_bShowResults);
    // Now the level is finished but another level comes next, so the second condition alone has to
    // stop the record.
    Var("LEVEL_END").m_iValue = 1;
    GameInstance().m_pendingGameState = GS_LEVEL;
    Mode().LevelEnded();
    EXPECT_FALSE(LevelStats().m_bShowResults);

    GameInstance().m_pendingGameState = GS_TITLE;
    m_app.log.clear();
    Mode().LevelEnded();
    const zadLevelStats& stats = LevelStats();
    EXPECT_TRUE(stats.m_bShowResults);
    EXPECT_NE(m_app.log.find("zadGameModeSP::LevelEnded: Level completion time - 01:02:03"), std::string::npos)
        << m_app.log;
    EXPECT_EQ(stats.m_nHours, 1);
    EXPECT_EQ(stats.m_nMinutes, 2);
    EXPECT_EQ(stats.m_nSeconds, 3);
    EXPECT_STREQ(stats.FormatTime().c_str(), "01:02:03");
    EXPECT_EQ(stats.m_nSecretsFound, 1);
    EXPECT_EQ(stats.m_nSecretsTotal, 2);
    EXPECT_STREQ(stats.m_levelName.c_str(), "flight");
    // "flight" is no single-player level: the profile is left alone.
    EXPECT_EQ(stats.m_levelIndex, -1);
    EXPECT_TRUE(m_profile.log.empty());
}

TEST_F(GameModeSPTest, TheNoDeathAchievementNeedsDifficultyThreeLevel24AndNoDeath)
{
    zadMapInfoDefinition& maps = zadMapInfoDefinition::Instance();
    // Makes "flight" the single-player level 24, so that LevelEnded finds an index for it and
    // updates the profile, unlike in the test before.
    Defs_ReadBlocksFromText(maps.GetSPLevelBlocks(), "SP_Level", "defs/levels.txt",
                            "SP_Level 24 { filename flight }\n");
    maps.ApplyBlocks();
    SetVariables({{"LEVEL_END", 1, {}}});
    Begin(4, 7);
    // The first row meets every condition; each of the others breaks exactly one: the difficulty,
    // the death, or the achievement being held already.
    const struct {
        int32 difficulty;
        bool died;
        bool unlocked;
        bool granted;
    } cases[] = {{3, false, false, true}, {2, false, false, false}, {3, true, false, false}, {3, false, true, false}};
    const int32 difficulty = g_difficulty.GetInt();
    for (const auto& c : cases) {
        // Packs the row into one number for the failure message: difficulty 3 with a death shows
        // as 310.
        SCOPED_TRACE(c.difficulty * 100 + c.died * 10 + c.unlocked);
        g_difficulty.SetInt(c.difficulty);
        Mode().m_bDiedInLevel = c.died;
        m_achievements.unlocked = c.unlocked;
        m_achievements.log.clear();
        m_profile.log.clear();
        GameInstance().m_pendingGameState = GS_TITLE;
        Mode().LevelEnded();
        EXPECT_EQ(m_achievements.log,
                  c.granted ? std::vector<std::string>{"unlock ACH_FISHYNODEATH"} : std::vector<std::string>{});
        // The level's result is recorded first and the save follows, so the save includes it. An
        // ASSERT, because the next lines index both entries.
        ASSERT_EQ(m_profile.log.size(), 2u);
        // rfind with position 0 tests whether the line starts with this text; the rest holds
        // values that do not matter here.
        EXPECT_EQ(m_profile.log[0].rfind("level 24 gold 0/0", 0), 0u) << m_profile.log[0];
        EXPECT_EQ(m_profile.log[1], "save");
        // The 4 lives and 7 gold given to Begin are carried into the profile, whichever way the
        // achievement went.
        EXPECT_EQ(m_profile.stats[zadCorvathProfile::kStatLives], 4);
        EXPECT_EQ(m_profile.stats[zadCorvathProfile::kStatGold], 7);
        EXPECT_EQ(LevelStats().m_levelIndex, 24);
    }
    // The difficulty is a global setting, so the value read before the loop is put back.
    g_difficulty.SetInt(difficulty);
    maps.GetSPLevelBlocks().Clear();
}

TEST_F(GameModeSPTest, ANewGameTakesLivesAndGoldFromTheProfileClampedAtZero)
{
    Begin();
    // A profile with negative numbers must not start a game below zero: -4 lives and -1 gold both
    // become 0.
    const struct {
        int32 lives, gold, wantLives, wantGold;
    } cases[] = {{5, 0, 5, 0}, {2, 13, 2, 13}, {-4, -1, 0, 0}};
    for (const auto& c : cases) {
        m_profile.stats[zadCorvathProfile::kStatLives] = c.lives;
        m_profile.stats[zadCorvathProfile::kStatGold] = c.gold;
        // Set by hand so that the check below shows NewGame clearing it, not merely finding it
        // false.
        Mode().m_bGameOver = true;
        Mode().NewGame();
        EXPECT_EQ(Mode().m_nLives, c.wantLives);
        EXPECT_EQ(Mode().m_nGold, c.wantGold);
        EXPECT_FALSE(Mode().m_bGameOver);
    }
}

// ---- the save block ------------------------------------------------------------------------------------------

std::vector<uint8> ArchiveBytes(const zadArchive& archive)
{
    // GetData gives a pointer into the archive's buffer; the returned vector is a copy that no
    // longer depends on the archive.
    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    const uint8* bytes = static_cast<const uint8*>(data);
    return std::vector<uint8>(bytes, bytes + size);
}

TEST_F(GameModeSPTest, TheSaveBlockRoundTripsWithTheEnemyCounter)
{
    Begin(4, 12);
    Mode().SetupHud();
    zadGameModeSP& mode = Mode();
    mode.m_nEnemies = 3;
    mode.m_fClock = 1234.5f;
    mode.m_bClockRunning = true;
    mode.m_fHeat = 40.0f;
    mode.m_bDiedInLevel = true;
    mode.ShowEnemyCounter();
    LevelStats().m_nKills = 9;
    LevelStats().m_bShowResults = true;
    // Places the level's start 75 seconds back; the save has to keep this elapsed time, not the
    // start itself.
    zadGameModeSP::s_levelStartTime = sModeNow - 75.0;

    zadArchive archive;
    archive.Create();
    mode.Save(archive);
    // Eight values, the statistics, and two later blocks with the elapsed time and the death mark.
    ASSERT_EQ(archive.GetBlockCount(), 11);
    // Blocks 1-8 as int32 (the clock as its bits), block 9 the statistics' archive.
    const int32 expected[8] = {4, 12, 3, 0, 0x449A5000, 1, 1, 0};
    for (int32 b = 0; b < 8; ++b) {
        int32 size = 0;
        const uint8* block = static_cast<const uint8*>(archive.SeekBlock(b, &size));
        int32 value = 0;
        std::memcpy(&value, block, 4);
        EXPECT_EQ(value, expected[b]) << "block " << b + 1;
    }

    // The old mode is destroyed on the next line, and the counter on the HUD still points to its
    // enemy number.
    Hud_GetLocal().ClearWidgets();
    GameInstance().m_pGameMode.Reset(new zadGameModeSP());
    LevelStats() = zadLevelStats();
    // Time passes between saving and loading, and these 500 seconds must not count as play: the
    // start has to move to 1425 for the 75 seconds to come out again.
    sModeNow += 500.0;
    std::vector<uint8> bytes = ArchiveBytes(archive);
    zadArchive reader(bytes.data(), int32(bytes.size()));
    zadGameModeSP& loaded = Mode();
    loaded.Load(reader);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(loaded.m_nLives, 4);
    EXPECT_EQ(loaded.m_nGold, 12);
    EXPECT_EQ(loaded.m_nEnemies, 3);
    EXPECT_EQ(loaded.m_fClock, 1234.5f);
    EXPECT_TRUE(loaded.m_bClockRunning);
    EXPECT_TRUE(loaded.m_bEnemyCount);
    // The heat was 40 when the game was saved but is not part of the block, so a loaded game
    // starts cool.
    EXPECT_EQ(loaded.m_fHeat, 0.0f);
    EXPECT_TRUE(loaded.m_bDiedInLevel);
    // Nothing outside the mode changes before the whole save is accepted: a load refused later
    // deletes the mode, and the HUD must not point into it.
    EXPECT_EQ(LevelStats().m_nKills, 0);
    EXPECT_EQ(Hud_GetLocal().GetEntry(0).m_aWidgets.Length(), 0u);
    // The second half of loading: the statistics, the start time and the HUD, which Load only read
    // or left alone, take effect here.
    loaded.OnGameLoaded();
    EXPECT_EQ(sModeNow - zadGameModeSP::s_levelStartTime, 75.0);
    EXPECT_EQ(LevelStats().m_nKills, 9);
    EXPECT_TRUE(LevelStats().m_bShowResults);
    // The counter's two widgets first, as the level that turned it on has them, then the nine.
    ASSERT_EQ(Hud_GetLocal().GetEntry(0).m_aWidgets.Length(), 11u);
    auto* counter = dynamic_cast<zadCorvathHudSimpleStatus<int32>*>(Hud_GetLocal().GetEntry(0).m_aWidgets[1].Get());
    ASSERT_NE(counter, nullptr);
    EXPECT_STREQ(counter->m_sLabel.c_str(), "$ENEMIES");
    // The counter has to follow the loaded mode, not the one that was saved and has since been
    // destroyed.
    EXPECT_EQ(counter->m_pValue, &loaded.m_nEnemies);
}

TEST_F(GameModeSPTest, DamagedSaveBlocksAreRefusedAndOldOnesLoadWithADeath)
{
    Begin(4, 12);
    // Builds a save piece by piece so that a row can leave out its end: the values as one block
    // each, then the statistics, then the two later blocks with 10 seconds elapsed and no death.
    auto write = [](const std::vector<int32>& values, bool stats, bool tail) {
        zadArchive archive;
        archive.Create();
        for (int32 v : values) {
            archive << v;
        }
        if (stats) {
            zadLevelStats record;
            record.m_nKills = 2;
            record.Save(archive);
        }
        if (tail) {
            archive << 10.0 << int32(0);
        }
        return archive;
    };
    // The bits of a float that is not a number. The mode stores its floats as their bits, so a
    // damaged save can hold such a value, and it has to be turned away before it reaches the
    // clock.
    const int32 nanBits = 0x7FC00000;
    const struct {
        const char* name;
        std::vector<int32> values;
        bool stats;
        bool tail;
        bool loads;
    } cases[] = {
        {"whole", {1, 2, 3, 0, 0, 0, 0, 0}, true, true, true},
        {"without the two later blocks", {1, 2, 3, 0, 0, 0, 0, 0}, true, false, true},
        {"short", {1, 2, 3}, false, false, false},
        {"no statistics", {1, 2, 3, 0, 0, 0, 0, 0}, false, false, false},
        {"clock not a number", {1, 2, 3, 0, nanBits, 1, 0, 0}, true, true, false},
        {"game-over time not a number", {1, 2, 3, 1, 0, 0, 0, nanBits}, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zadArchive archive = write(c.values, c.stats, c.tail);
        // These values differ from the 1 life and 2 kills in the saves, so a refused load that
        // changed something on its way shows up below.
        Mode().m_nLives = 4;
        Mode().m_bDiedInLevel = false;
        LevelStats().m_nKills = 0;
        sModeNow = 1000.0;
        // Far from the current 1000, so the check for an old save passes only if loading really
        // sets the start time to now.
        zadGameModeSP::s_levelStartTime = 0.0;
        EXPECT_EQ(Mode().LoadBlock(archive), c.loads);
        if (c.loads) {
            Mode().OnGameLoaded();
            Hud_GetLocal().ClearWidgets();
            EXPECT_EQ(Mode().m_nLives, 1);
            EXPECT_EQ(LevelStats().m_nKills, 2);
            // An old save counts the time from the load, and as a level with a death.
            EXPECT_EQ(sModeNow - zadGameModeSP::s_levelStartTime, c.tail ? 10.0 : 0.0);
            // Whether someone died is unknown in an old save, so the stricter answer is taken; the
            // no-death achievement cannot then be earned from it.
            EXPECT_EQ(Mode().m_bDiedInLevel, !c.tail);
        } else {
            EXPECT_TRUE(archive.HasFailed());
            // A refusal leaves the running mode as it was: the values are checked in full before
            // any of them is taken over.
            EXPECT_EQ(Mode().m_nLives, 4);
            EXPECT_EQ(LevelStats().m_nKills, 0);
        }
    }
}

} // namespace
