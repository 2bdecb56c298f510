// The game's reports to the online platform: the kill and roster achievements, the rich-presence
// dictionary, the lobby data a host publishes, the typed raising of "SetPresence" and
// "OnFilterChange", and the achievement file against the platform's own table.
#include "support/gameFakes.h"

#include "core/cvar.h"
#include "framework/delegate.h"
#include "framework/dict.h"
#include "game/corvathGame.h"
#include "game/corvathProfile.h"
#include "game/defs/definitions.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "social/platform/platformWorld.h"
#include "social/socialPlatform.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

// Swaps the platform's achievements, profile and lobby objects for recorders, calls the static
// functions of zadCorvathGame, and checks what the recorders were given. The fixture saves the
// global pointers, installs its own objects for one test and puts the old ones back afterwards.
// Presence takes another path: UpdatePresence raises "SetPresence" in the social delegate table,
// and the listener there copies the dictionary for the test to read. The achievement file test
// works without the fixture, resolving each name to an id and looking that id up in the platform's
// table.
class UnlockRecorder final : public zadSocialAchievements {
public:
    bool Unlock(const char* name) override
    {
        // Repeats are kept and order is preserved. The tests compare the whole vector, so
        // unlocking the same name twice fails them.
        unlocked.push_back(name);
        return true;
    }
    bool IsUnlocked(const char* name) override { return false; }
    std::vector<std::string> unlocked;
};

class StatProfile final : public zadCorvathProfile {
public:
    // Counting first keeps operator[] from inserting the key on a read. A stat that was never set
    // reads as 0, which means locked to the skin test.
    int32 GetStatInt(const char* key) override { return stats.count(key) != 0 ? stats[key] : 0; }
    std::map<std::string, int32> stats;
};

class LobbyRecorder final : public zadSocialLobby {
public:
    int32 GetState() override { return state; }
    // Both setters append to the same list as "key=value", so a test can check the order of writes
    // across integers and strings.
    void setGameStatusInt(const char* key, int32 value) override { data.push_back(std::string(key) + "=" + std::to_string(value)); }
    void setGameStatus(const char* key, const char* value) override { data.push_back(std::string(key) + "=" + value); }
    int32 state = STATE_INLOBBY;
    std::vector<std::string> data;
};

struct PresenceListener {
    // Copies the dictionary into a plain map, because the tests look at it after the raise has
    // returned. Clearing first stops keys of an earlier raise from showing through.
    void OnPresence(zadDict& presence)
    {
        seen.clear();
        zadArray<zadStr> keys;
        presence.GetKeys(keys);
        for (uint32 i = 0; i < keys.Length(); ++i) {
            seen[keys[i].c_str()] = presence.Find(keys[i].c_str())->value.c_str();
        }
        ++calls;
    }
    // Takes a bool where OnPresence takes a zadDict; that difference in argument type is what the
    // test of typed raising relies on.
    void OnOther(bool& value) { ++others; }
    std::map<std::string, std::string> seen;
    int calls = 0;
    int others = 0;
};

// Runs the text through the real definition parser into the shared skin table. The skins stay
// there after the test that defined them.
void AchievementSkins(const char* text)
{
    zadDefFile skins;
    Defs_ParseText("defs/playerSkins.txt", text, skins);
    zadCorvathPlayerSkinDefinition::Instance().ReadDefinitions(skins);
}

class CorvathAchievements : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedAchievements = zad::cAchievements;
        m_savedProfile = zadGame::cProfile;
        m_savedLobby = zad::cLobby;
        m_savedLocal = zadGame::cLocal;
        zad::cAchievements = &achievements;
        zadGame::cProfile = &profile;
        zad::cLobby = &lobby;
        // Owned by the fixture and deleted in TearDown; each test gets a fresh instance, so
        // players and client ids set by one test don't reach the next.
        m_game = new zadGameInstance();
        zadGame::cLocal = m_game;
        // With no level loaded, UpdatePresence reports the main menu, which the presence test
        // depends on.
        zadCorvathGame::DestroyLevel();
        zadDelegateTable::GetSocial().Add("SetPresence", &presence, &PresenceListener::OnPresence);
    }
    void TearDown() override
    {
        // The social table outlives the fixture, so the listener has to leave it before the
        // fixture, which holds it, is destroyed.
        zadDelegateTable::GetSocial().Remove("SetPresence", &presence);
        delete m_game;
        zadGame::cLocal = m_savedLocal;
        zad::cAchievements = m_savedAchievements;
        zadGame::cProfile = m_savedProfile;
        zad::cLobby = m_savedLobby;
        // Tests change these two variables; they go back to fixed values, not to saved ones.
        sv_gamemode.Set("1");
        sv_map.Set("levels/alpha/alpha");
    }

    GameFakes fakes;
    UnlockRecorder achievements;
    StatProfile profile;
    LobbyRecorder lobby;
    PresenceListener presence;
    zadGameInstance* m_game = nullptr;

private:
    zadSocialAchievements* m_savedAchievements = nullptr;
    zadCorvathProfile* m_savedProfile = nullptr;
    zadSocialLobby* m_savedLobby = nullptr;
    zadGameLocal* m_savedLocal = nullptr;
};

// A null name means the type must unlock nothing: 42 sits right after the bounty type 41 and still
// gives no achievement.
TEST_F(CorvathAchievements, KillAchievementsByEnemyType)
{
    for (const auto& [type, name] : std::vector<std::pair<uint32, const char*>>{
             {23, "ACH_AVATAR"}, {41, "ACH_BOUNTY_5"}, {55, "ACH_BOUNTY_17"}, {104, "ACH_MALDROID"}, {42, nullptr}, {0, nullptr}}) {
        achievements.unlocked.clear();
        zadCorvathGame::UnlockKillAchievement(type);
        EXPECT_EQ(achievements.unlocked, name != nullptr ? std::vector<std::string>{name} : std::vector<std::string>{})
            << type;
    }
}

TEST_F(CorvathAchievements, AllSkinsSkipsNegativeStatIdsAndNeedsEveryOther)
{
    // The skin table is process-wide: every skin another test defined counts as unlocked.
    AchievementSkins("Skin_AchA { statID 901 }\nSkin_AchB { statID -1 }\nSkin_AchC { statID 903 }\n");
    zadArray<zadStr> names;
    zadCorvathPlayerSkinDefinition::GetSkinNames(names);
    for (uint32 i = 0; i < names.Length(); ++i) {
        const zadCorvathPlayerSkinInfo* skin = zadCorvathPlayerSkinDefinition::Find(names[i].c_str());
        profile.stats["stat.skin_" + std::to_string(skin->statID)] = 1;
    }
    profile.stats["stat.skin_903"] = 0;
    // A single skin at 0 is enough to withhold the achievement.
    zadCorvathGame::CheckAllSkinsAchievement();
    EXPECT_TRUE(achievements.unlocked.empty());
    profile.stats["stat.skin_903"] = 1;
    profile.stats.erase("stat.skin_-1"); // a negative statID is never read
    // With its key erased, "stat.skin_-1" would read as 0, so the unlock shows that Skin_AchB is
    // passed over and not counted as locked.
    zadCorvathGame::CheckAllSkinsAchievement();
    EXPECT_EQ(achievements.unlocked, std::vector<std::string>{"ACH_UNLOCKALLCHARS"});
}

TEST_F(CorvathAchievements, PresenceWithoutALevelFollowsTheMode)
{
    AchievementSkins("Skin_A { prettyName \"Ace Pilot\" statID 1 }\n");
    m_game->m_clientPlayerID[0] = 0;
    m_game->m_players[0].m_skin = "Skin_A";
    m_game->m_players[0].m_bInGame = true;
    m_game->m_players[1].m_bInGame = true;
    struct Row {
        const char* mode;
        const char* party;
        const char* maxParty;
    };
    // Two players are in the game in both rows. Mode 0 still reports a party of 1 out of 1, while
    // mode 3 counts both, 2 out of 16.
    for (const Row& row : {Row{"0", "1", "1"}, Row{"3", "2", "16"}}) {
        sv_gamemode.Set(row.mode);
        zadCorvathGame::UpdatePresence();
        EXPECT_EQ(presence.seen["token"], "mainmenu");
        EXPECT_EQ(presence.seen["details"], "In main menu");
        EXPECT_EQ(presence.seen["state"], "");
        EXPECT_EQ(presence.seen["partySize"], row.party) << row.mode;
        EXPECT_EQ(presence.seen["maxPartySize"], row.maxParty) << row.mode;
        EXPECT_EQ(presence.seen["mapFile"], "");
        EXPECT_EQ(presence.seen["characterName"], "Ace Pilot");
    }
    // A skin without a definition gives its raw name; no valid local id leaves the field empty.
    m_game->m_players[0].m_skin = "Skin_Gone";
    zadCorvathGame::UpdatePresence();
    EXPECT_EQ(presence.seen["characterName"], "Skin_Gone");
    m_game->m_clientPlayerID[0] = 200;
    zadCorvathGame::UpdatePresence();
    EXPECT_EQ(presence.seen["characterName"], "");
    // Two calls in the loop and two after it: each UpdatePresence raises the delegate exactly
    // once.
    EXPECT_EQ(presence.calls, 4);
}

TEST_F(CorvathAchievements, LobbyDataOnlyFromAHostInItsLobby)
{
    m_game->m_players[0].m_bInGame = true;
    sv_gamemode.Set("3");
    sv_map.Set("levels/beta/beta");
    struct Row {
        int32 net;
        int32 lobbyState;
        bool writes;
    };
    // The first three rows each break one condition, either not hosting or not in lobby state 3;
    // only the last meets both. There, one player in game gives zPlayers=1, and "levels/beta/beta"
    // is published as "beta".
    for (const Row& row : {Row{NETSTATE_JOINED, 3, false}, Row{NETSTATE_HOSTING, 1, false}, Row{NETSTATE_NONE, 3, false},
                           Row{NETSTATE_HOSTING, 3, true}}) {
        fakes.netState.m_state = row.net;
        lobby.state = row.lobbyState;
        lobby.data.clear();
        zadCorvathGame::UpdatePresence();
        if (row.writes) {
            EXPECT_EQ(lobby.data, (std::vector<std::string>{"zPlayers=1", "zMaxPlayers=16", "zMap=beta", "zMapIndex=0",
                                                            "zGamemode=3"}));
        } else {
            EXPECT_TRUE(lobby.data.empty()) << row.net << " " << row.lobbyState;
        }
    }
}

TEST_F(CorvathAchievements, OnlyCallbacksOfTheRaisedArgumentTypeRun)
{
    // Local tables keep the fixture's own listener out of the counts.
    zadDelegateTable table;
    PresenceListener other;
    table.Add("SetPresence", &other, &PresenceListener::OnPresence);
    zadDelegateTable filters;
    filters.Add("OnFilterChange", &other, &PresenceListener::OnOther);
    zadDict dict("token", "x");
    RaiseSetPresence(table, dict);
    bool nearest = true;
    RaiseFilterChange(filters, nearest);
    // The listener's bool callback is registered only in the other table, so its count must stay
    // at 1.
    RaiseFilterChange(table, nearest); // no callback of that name there
    EXPECT_EQ(other.calls, 1);
    EXPECT_EQ(other.others, 1);
    EXPECT_EQ(other.seen["token"], "x");
}

TEST(CorvathAchievementFile, EveryNameMapsToAnIdOfThePlatform)
{
    PlatformLog_SetFolder("/nonexistent");
    std::ifstream in(std::string(ZAD_SOURCE_DIR) + "/data/achievements.txt");
    std::stringstream text;
    text << in.rdbuf();
    zadSocialAchievementsPlatform achievements;
    achievements.LoadText(text.str().c_str());
    int32 count = 0;
    const zadPlatformWorld::Achievement* table = zadPlatformWorld::Achievements(count);
    // These six names don't come from an enemy type, so they are listed by hand; the loop below
    // collects the rest.
    std::vector<std::string> names = {"ACH_UNLOCKALLCHARS", "ACH_SECRETS", "ACH_CRYSTALS", "ACH_BONUSLEVELS",
                                      "ACH_FISHYNODEATH", "ACH_ORBITALS"};
    for (uint32 type = 0; type < 200; ++type) {
        if (const char* name = CorvathGame_KillAchievement(type)) {
            names.push_back(name);
        }
    }
    // Six listed names plus 22 from enemy types 0 to 199. A new kill achievement in that range
    // changes this total, and a name shared by two types counts twice.
    EXPECT_EQ(names.size(), 28u);
    for (const std::string& name : names) {
        const zadStr* id = achievements.FindId(name.c_str());
        // Has to stop the test here, since the id is dereferenced below.
        ASSERT_NE(id, nullptr) << name;
        bool known = false;
        for (int32 i = 0; i < count; ++i) {
            // Wrapping the table's id in a std::string compares the characters, not the pointers.
            known = known || std::string(table[i].id) == id->c_str();
        }
        EXPECT_TRUE(known) << name << " " << id->c_str();
    }
    achievements.Shutdown();
    PlatformLog_SetFolder("");
}

} // namespace
