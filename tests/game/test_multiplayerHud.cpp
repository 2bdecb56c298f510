// The multiplayer HUD widgets on the recording RHI: the scoreboard (rows, panel, columns,
// colours, header texts, fade, forced display, Toggle), the score and rank line, the team score
// lines, and what the objective marker frames.
#include "support/hudHelpers.h"
#include "support/puppetHelpers.h"

#include "core/cvar.h"
#include "game/gameMode/gameModeMatch.h"
#include "game/hudWidgets/corvathHudWidgetObjectiveMarker.h"
#include "game/hudWidgets/corvathMultiplayerHudWidgets.h"
#include "game/defs/pickupDef.h"
#include "game/level/corvathGoal.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathPickup.h"
#include "renderer/renderFont.h"
#include "renderer/renderView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zadTest;

namespace {

// A team game or not, over or not.
class HudMatchMode : public zadGameMode {
public:
    // Both overrides answer from the public fields below, so a test can flip the kind of match or
    // end it between two tics without replacing the mode object.
    bool IsTeamGame() override { return team; }
    bool IsGameOver() override { return over; }
    bool team = false;
    bool over = false;
};

// The fixture puts m_mode into the shared game instance and stands a recording font in for the
// board's TrueType font, so that drawn text can be read back from the log. Player slots, team
// scores and the mode number are global, so they are cleared before and put back or cleared after
// each test.
class MultiplayerHudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept for the process, like the HUD's recording fonts.
        static HudRecordingFont* sBoardFont = new HudRecordingFont("board");
        m_pBoardFont =
            new HudFontStandIn(zadFont::TrueTypeKey("fonts/FreeUniversal-Regular.ttf", 24.0f).c_str(), sBoardFont);
        m_pWorld = new HudWorld();
        zadGameInstance& game = GameInstance();
        // The old mode is taken out by Release and kept in m_pOldMode, because it has to outlive
        // the test and go back into the same holder in TearDown.
        m_pOldMode = game.m_pGameMode.Release();
        game.m_pGameMode.Reset(&m_mode);
        m_oldGameMode = game.m_gameMode;
        game.m_gameMode = GAMEMODE_FREEFORALL;
        for (zadPlayer& player : game.m_players) {
            // Leaves every slot empty: out of the game, in no team (-1) and with no score. A test
            // then lists just the players it needs.
            player.m_bInGame = false;
            player.m_nTeam = -1;
            player.m_nScore = 0;
        }
        for (int32& score : teamScores) {
            score = 0;
        }
    }
    void TearDown() override
    {
        zadGameInstance& game = GameInstance();
        // The holder must let go of m_mode before it takes the old mode back: m_mode is a member
        // of the fixture, not a heap object the holder could own.
        game.m_pGameMode.Release();
        game.m_pGameMode.Reset(m_pOldMode);
        game.m_gameMode = m_oldGameMode;
        for (zadPlayer& player : game.m_players) {
            player.m_bInGame = false;
            player.m_nTeam = -1;
            player.m_nScore = 0;
        }
        delete m_pWorld;
        delete m_pBoardFont;
        // Cvars outlive a test. The header test leaves sv_timelimit at 75, and it also reads a
        // point limit of 20 that it never sets itself.
        Cvar_Set("sv_timelimit", "600");
        Cvar_Set("sv_pointlimit", "20");
    }
    zadPlayer& Player(int32 id) { return GameInstance().m_players[id]; }
    // Fills a player slot without touching its m_nId or its ship; tests that depend on those set
    // them on their own. The names "p0", "p1" and so on let a test count the drawn rows by the
    // prefix "p".
    void InGame(int32 id, int32 team, int32 score)
    {
        Player(id).m_bInGame = true;
        Player(id).m_nTeam = team;
        Player(id).m_nScore = score;
        Player(id).m_name = ("p" + std::to_string(id)).c_str();
    }
    static std::vector<std::string> Calls(const std::string& prefix) { return HudLog()->Matching(prefix); }
    static void Clear() { HudRig::Get().rhi.log.Clear(); }
    // Compares whole calls, arguments included, where Calls() selects by the start of the call.
    // Use it when position and colour matter too.
    static bool Logged(const std::string& call)
    {
        for (const std::string& c : HudLog()->Calls()) {
            if (c == call) {
                return true;
            }
        }
        return false;
    }

    HudWorld* m_pWorld = nullptr;
    HudFontStandIn* m_pBoardFont = nullptr;
    // Lives inside the fixture and is lent to the game instance by address between SetUp and
    // TearDown.
    HudMatchMode m_mode;

private:
    zadGameMode* m_pOldMode = nullptr;
    int32 m_oldGameMode = 0;
};

// A free-for-all board needs five lines besides its rows, a team board six. At a line height of
// 40, one player gives (5 + 4) * 40 = 360 and a team board (6 + 4) * 40 = 400. With 16 players the
// rows drop until the total is 480: 5 + 7 or 6 + 6 lines.
TEST_F(MultiplayerHudTest, ScoreboardReservesRowsAndShrinksToTheScreen)
{
    zadCorvathHudScoreboard board(&Player(0));
    // A fixed line height keeps the expected heights whole numbers, so they can be compared
    // exactly.
    board.m_fLineHeight = 40.0f;
    struct Case {
        bool team;
        int32 players; // in team 1
        int32 rows;
        float height;
    };
    const Case cases[] = {
        {false, 1, 4, 360.0f},  // one player still reserves four rows
        {false, 16, 7, 480.0f}, // 5 + 16 rows would be 840: shrunk row by row to fit 480
        {true, 2, 4, 400.0f},
        {true, 16, 6, 480.0f},
    };
    for (const Case& c : cases) {
        for (int32 id = 0; id < MAX_PLAYERS; ++id) {
            // Every slot is written, not just the first ones, so that players of the case before
            // do not stay in the game.
            Player(id).m_bInGame = id < c.players;
            Player(id).m_nTeam = 1;
            Player(id).m_name = ("p" + std::to_string(id)).c_str();
        }
        m_mode.team = c.team;
        // Tick brings the lists up to date with the slots just changed; Layout is asked only after
        // that.
        board.Tick();
        int32 rows = 0;
        float height = 0.0f;
        board.Layout(c.team, rows, height);
        EXPECT_EQ(rows, c.rows) << c.team << " " << c.players;
        EXPECT_EQ(height, c.height) << c.team << " " << c.players;
    }
    // The drawn rows stop at the shrunk count, and the panel is centred.
    m_mode.team = false;
    // The last case left 16 players in the game. As a free for all they get seven rows, so just
    // seven names may be drawn, and the panel of 12 * 40 = 480 starts at y = (480 - 480) / 2 = 0.
    board.Tick();
    Clear();
    board.Draw();
    EXPECT_EQ(Calls("screen.DrawTexture(_white,0,0,640,480"),
              (std::vector<std::string>{"screen.DrawTexture(_white,0,0,640,480,0 0 0 192)"}));
    EXPECT_EQ(Calls("font.board(\"p").size(), 7u);
}

TEST_F(MultiplayerHudTest, ScoreboardRowsSortColourAndSplitIntoTeamColumns)
{
    zadCorvathHudScoreboard board(&Player(2));
    const float lh = board.m_fLineHeight;
    InGame(0, 0, 3);
    InGame(2, 2, 9);
    InGame(5, 0, 12);
    InGame(6, 9, 1); // a team outside 0-3: listed in list 0, in white
    m_mode.team = true;
    // Slot 5 comes after slot 0 but has 12 points against 3, so an unsorted list would show up
    // here.
    board.Tick();
    ASSERT_EQ(board.m_lists[0].Length(), 3u);
    EXPECT_EQ(board.m_lists[0][0].player, &Player(5)); // sorted by score, highest first
    EXPECT_EQ(board.m_lists[0][1].player, &Player(0));
    EXPECT_EQ(board.m_lists[0][2].player, &Player(6));
    ASSERT_EQ(board.m_lists[2].Length(), 1u);
    const uint8* own = board.m_lists[2][0].colour;
    EXPECT_EQ(HudColour(own), "128 255 128 255"); // the owner's row is green even in its column
    EXPECT_EQ(HudColour(board.m_lists[0][0].colour), "255 40 40 255");
    EXPECT_EQ(HudColour(board.m_lists[0][2].colour), "255 255 255 255"); // a team outside 0-3

    // Teams 0 and 2 have players: two columns centred on 160 and 480.
    teamScores[2] = 4;
    Clear();
    board.Draw();
    // The panel is centred on the 480 high screen and the team header sits three lines below its
    // top. With a line height of 40 that would be (480 - 400) / 2 + 120 = 160.
    const float y0 = (480.0f - (6.0f + 4.0f) * lh) / 2.0f + 3.0f * lh;
    char team0[128];
    char team2[128];
    // Each column is 320 wide. The name starts 70 left of its centre (160 - 70 = 90) and the score
    // 30 right of it (480 + 30 = 510), so one call from each column checks both centres and both
    // offsets.
    std::snprintf(team0, sizeof(team0), "font.board(\"$LT_MENU_NEW_Team1\",90,%g,0.4,0,255 64 64 255)", y0);
    std::snprintf(team2, sizeof(team2), "font.board(\"4\",510,%g,0.4,0,64 64 255 255)", y0);
    EXPECT_TRUE(Logged(team0)) << team0;
    EXPECT_TRUE(Logged(team2)) << team2;

    // Free for all: one list, the owner green, the others white.
    m_mode.team = false;
    board.Tick();
    // The same four players now share list 0 in the order 12, 9, 3, 1. The owner with 9 is
    // therefore at index 1, and list 2 must have been emptied rather than left as it was.
    EXPECT_EQ(board.m_lists[0].Length(), 4u);
    EXPECT_EQ(board.m_lists[2].Length(), 0u);
    EXPECT_EQ(HudColour(board.m_lists[0][1].colour), "128 255 128 255");
    EXPECT_EQ(HudColour(board.m_lists[0][0].colour), "255 255 255 255");

    // Sorting compares: the largest and smallest scores do not overflow.
    zadArray<zadCorvathHudScoreboard::Entry> entries;
    // The smallest int32 is written as -2147483647 - 1 because 2147483648 does not fit an int, and
    // the minus sign is applied only after the literal. Ordering by subtraction would overflow on
    // this pair.
    for (const int32 score : {-2147483647 - 1, 2147483647, 0, -1}) {
        zadCorvathHudScoreboard::Entry entry{};
        entry.score = score;
        entries.Push(entry);
    }
    zadCorvathHudScoreboard::SortEntries(entries);
    EXPECT_EQ(entries[0].score, 2147483647);
    EXPECT_EQ(entries[3].score, -2147483647 - 1);
}

// The lists are kept from tic to tic while nobody's score, team or place in the game changes:
// the rows still follow the fade, and any change sorts them again.
TEST_F(MultiplayerHudTest, ScoreboardListsFollowEveryChangeOfScoresTeamsAndTheFade)
{
    zadCorvathHudScoreboard board(&Player(0));
    // A dead ship forces the board up, which would stop the fade this test needs.
    m_pWorld->Ship(0).m_bAlive = true;
    InGame(0, 0, 1);
    InGame(1, 0, 5);
    InGame(2, 1, 3);
    // The rows' player slots, first to last.
    const auto order = [&](int32 list) {
        std::vector<int32> ids;
        for (uint32 i = 0; i < board.m_lists[list].Length(); ++i) {
            // The entries point into the player array, so the distance from slot 0 is the slot
            // number.
            ids.push_back(int32(board.m_lists[list][i].player - &Player(0)));
        }
        return ids;
    };
    board.Tick();
    EXPECT_EQ(order(0), (std::vector<int32>{1, 2, 0}));
    // With the tic before, 21 tics have passed. A full fade takes about 60, so the board is partly
    // transparent here and a row still at 255 would be caught.
    for (int32 tic = 0; tic < 20; ++tic) {
        board.Tick();
    }
    ASSERT_LT(board.m_alpha, 255);
    for (uint32 i = 0; i < board.m_lists[0].Length(); ++i) {
        EXPECT_EQ(board.m_lists[0][i].colour[3], board.m_alpha) << i;
    }
    // From here the changes build on each other: 9 points lift player 0 over 5 and 3, player 3
    // then enters with 4 between 5 and 3, and player 1 leaves.
    Player(0).m_nScore = 9;
    board.Tick();
    EXPECT_EQ(order(0), (std::vector<int32>{0, 1, 2}));
    InGame(3, 1, 4);
    board.Tick();
    EXPECT_EQ(order(0), (std::vector<int32>{0, 1, 3, 2}));
    Player(1).m_bInGame = false;
    board.Tick();
    EXPECT_EQ(order(0), (std::vector<int32>{0, 3, 2}));
    // Only the mode changes here, no player does, and still the one list must split: player 0 is
    // in team 0, players 3 and 2 are in team 1.
    m_mode.team = true;
    board.Tick();
    EXPECT_EQ(order(0), (std::vector<int32>{0}));
    EXPECT_EQ(order(1), (std::vector<int32>{3, 2}));
    // A change of team alone has to move the row to the other list and give it that team's colour.
    Player(2).m_nTeam = 0;
    board.Tick();
    EXPECT_EQ(order(0), (std::vector<int32>{0, 2}));
    EXPECT_EQ(order(1), (std::vector<int32>{3}));
    // The first nine characters are the red, green and blue parts; the alpha is left out because
    // the fade is still running.
    EXPECT_EQ(HudColour(board.m_lists[0][1].colour).substr(0, 9), "255 40 40");
}

TEST_F(MultiplayerHudTest, ScoreboardHeaderNamesModeLimitsAndMap)
{
    // Seconds become minutes and seconds with two digits each: 75 is one minute and 15 seconds, so
    // "01:15". The four spaces in the searched text make sure that nothing follows the time in its
    // field.
    for (const auto& [limit, text] : {std::pair{"600", "10:00"}, std::pair{"75", "01:15"}}) {
        Cvar_Set("sv_timelimit", limit);
        const std::string line = zadCorvathHudScoreboard::LimitsText().c_str();
        EXPECT_NE(line.find(std::string(": ") + text + "    "), std::string::npos) << line;
        EXPECT_NE(line.find(": 20    "), std::string::npos) << line;
        EXPECT_NE(line.find(": (NULL)"), std::string::npos) << line; // no level
    }
    EXPECT_STREQ(zadCorvathHudScoreboard::ModeNameKey(6), "$LT_MENU_NEW_CreateGame11");
    // Index 6 still has a name and 7 does not, which pins the upper end of the range; -1 pins the
    // lower one. Outside it the key is an empty string, not a null pointer.
    for (const int32 bad : {-1, 7, 1000}) {
        EXPECT_STREQ(zadCorvathHudScoreboard::ModeNameKey(bad), "") << bad;
    }
    GameInstance().m_gameMode = 250; // from a peer: an empty name, no crash
    zadCorvathHudScoreboard board(&Player(0));
    board.Tick();
    Clear();
    board.Draw();
    EXPECT_FALSE(Calls("font.board(\"\",320").empty());
}

TEST_F(MultiplayerHudTest, ScoreboardFadesOutUnlessAskedForOrForced)
{
    zadCorvathHudScoreboard board(&Player(0));
    m_pWorld->Ship(0).m_bAlive = true;
    EXPECT_EQ(board.m_fVisibility, 1.0f);
    // The board starts fully visible and loses about a sixtieth per tic, so something must be left
    // at tic 59 and the alpha must be 0 at tic 60.
    for (int32 tic = 1; tic <= 60; ++tic) {
        board.Tick();
        if (tic == 59) {
            EXPECT_GT(board.m_alpha, 0);
        }
    }
    EXPECT_EQ(board.m_alpha, 0);
    // Sixty float steps need not add up to exactly 1, so a tiny rest may remain although the alpha
    // is already 0. One more tic must bring the visibility to exactly 0.
    board.Tick();
    EXPECT_EQ(board.m_fVisibility, 0.0f);
    Clear();
    board.Draw();
    EXPECT_TRUE(HudLog()->Calls().empty());

    // Asked for: fades in; a second Toggle lets it go.
    EXPECT_TRUE(board.Toggle());
    // Fading in runs at the same rate: 30 tics of a sixtieth give 0.5, compared with a tolerance
    // because the steps are rounded.
    for (int32 tic = 0; tic < 30; ++tic) {
        board.Tick();
    }
    EXPECT_NEAR(board.m_fVisibility, 0.5f, 1e-4f);
    // Toggle returns the new state of the request: true when it has just been made, false when it
    // has been withdrawn.
    EXPECT_FALSE(board.Toggle());

    // Forced up while the ship is dead, missing, or the match is over; forcing clears the request.
    struct Case {
        bool alive;
        bool ship;
        bool over;
        bool forced;
    };
    for (const Case& c : {Case{false, true, false, true}, Case{true, false, false, true}, Case{true, true, true, true},
                          Case{true, true, false, false}}) {
        // Starting halfway with the request set makes both results visible: the board can still
        // rise, and a cleared request differs from the starting value.
        board.m_fVisibility = 0.5f;
        board.m_bShow = true;
        zadPuppet& ship = m_pWorld->Ship(0);
        ship.m_bAlive = c.alive;
        Player(0).m_pActor = c.ship ? &ship : nullptr;
        m_mode.over = c.over;
        board.Tick();
        // Only the last case, with a live ship and a running match, keeps the request. In the
        // others forcing has used it up, so the board will fade once the reason is gone.
        EXPECT_EQ(board.m_bShow, !c.forced);
        EXPECT_GT(board.m_fVisibility, 0.5f); // up: forced, or still asked for
        // The ship is attached and alive again before the next case, so each case differs from
        // normal play only by its own fields.
        Player(0).m_pActor = &ship;
        ship.m_bAlive = true;
    }
    m_mode.over = false;
}

// The text is place, count and difference. The leader sees the lead over the second (10 - 7 = +3),
// anyone else the distance to the leader (4 - 9 = -5), and a single entry +0. With teamMode 1 the
// same is done with teamScores, over teams that have players.
TEST_F(MultiplayerHudTest, RankLineGivesPlaceCountAndDifference)
{
    struct Case {
        const char* name;
        int32 teamMode;
        std::vector<std::array<int32, 3>> players; // id, team, score; id 0 is the owner
        std::vector<int32> teams;                  // teamScores
        const char* text;
    };
    // An owner without a team is shown with the figures of the last team: 5 - 8 = -3 at place 2 of
    // 2. The large scores differ by 2147483647 + 2147483648 = 4294967295, which needs more than 32
    // bits.
    const Case cases[] = {
        {"nobody", 0, {}, {}, "-- / -- : ---"},
        {"alone", 0, {{0, -1, 0}}, {}, " 1 /  1 : +0"},
        {"leader", 0, {{0, -1, 10}, {1, -1, 7}, {2, -1, 3}}, {}, " 1 /  3 : +3"},
        {"leader by more", 0, {{0, -1, 11}, {1, -1, 7}, {2, -1, 3}}, {}, " 1 /  3 : +4"},
        {"third", 0, {{0, -1, 4}, {1, -1, 9}, {2, -1, 6}}, {}, " 3 /  3 : -5"},
        {"teams 1 and 3", 1, {{0, 3, 0}, {1, 1, 0}, {2, 3, 0}}, {0, 8, 0, 2}, " 2 /  2 : -6"},
        {"owner without a team", 1, {{0, 9, 0}, {1, 1, 0}, {2, 2, 0}}, {0, 8, 5, 0}, " 2 /  2 : -3"},
        {"large scores", 0, {{0, -1, 2147483647}, {1, -1, -2147483647 - 1}}, {}, " 1 /  2 : +4294967295"},
        {"nobody again", 0, {}, {}, "-- / -- : ---"},
        {"alone again", 0, {{0, -1, 0}}, {}, " 1 /  1 : +0"},
    };
    // One widget per mode serves all cases, so text kept from an earlier case would show. That is
    // why "nobody" and "alone" come again at the end.
    zadCorvathHudScoreRankStatus line0(&Player(0), 0, 32, 32, 32, 240);
    zadCorvathHudScoreRankStatus line1(&Player(0), 1, 32, 32, 32, 240);
    for (const Case& c : cases) {
        for (zadPlayer& player : GameInstance().m_players) {
            player.m_bInGame = false;
        }
        for (const auto& p : c.players) {
            InGame(p[0], p[1], p[2]);
        }
        for (int32 t = 0; t < 4; ++t) {
            // Teams the case does not name get 0, so no score is carried over from the case
            // before.
            teamScores[t] = t < int32(c.teams.size()) ? c.teams[size_t(t)] : 0;
        }
        zadCorvathHudScoreRankStatus& line = c.teamMode == 0 ? line0 : line1;
        line.Tick();
        EXPECT_STREQ(line.m_sText.c_str(), c.text) << c.name;
    }
    // Equal scores keep the order they are listed in (by player id, teams as first met), and an
    // owner out of the game counts as last. Owner: player 2.
    const Case ties[] = {
        {"all equal", 0, {{0, -1, 5}, {1, -1, 5}, {2, -1, 5}}, {}, " 3 /  3 : +0"},
        {"equal at the top", 0, {{0, -1, 9}, {1, -1, 3}, {2, -1, 9}}, {}, " 2 /  3 : +0"},
        {"equal below the top", 0, {{0, -1, 4}, {1, -1, 7}, {2, -1, 4}}, {}, " 3 /  3 : -3"},
        {"leader over two equal", 0, {{0, -1, 6}, {1, -1, 6}, {2, -1, 10}}, {}, " 1 /  3 : +4"},
        {"leader over a tie at the top of the rest", 0, {{0, -1, 6}, {1, -1, 2}, {2, -1, 6}, {3, -1, 6}}, {},
         " 2 /  4 : +0"},
        {"owner out of the game", 0, {{0, -1, 3}, {1, -1, 8}}, {}, " 2 /  2 : -5"},
        {"owner out, others equal", 0, {{0, -1, 3}, {1, -1, 3}}, {}, " 2 /  2 : +0"},
        {"teams equal, owner's team met second", 1, {{0, 1, 0}, {1, 0, 0}, {2, 0, 0}}, {4, 4, 0, 0}, " 2 /  2 : +0"},
        {"teams equal, owner's team met first", 1, {{0, 3, 0}, {2, 3, 0}, {3, 1, 0}}, {0, 6, 0, 6}, " 1 /  2 : +0"},
    };
    // The line finds its owner by m_nId, so the ids must match the slots for player 2 to be the
    // owner. The slots are shared with other tests, hence the saved values.
    int32 savedIds[4];
    for (int32 id = 0; id < 4; ++id) {
        savedIds[id] = Player(id).m_nId;
        Player(id).m_nId = id;
    }
    // Being player 2, the owner has lower ids listed ahead: with 9, 3, 9 player 0 comes first and
    // the owner second at +0. For teams, player 0 in team 1 makes team 1 the first met, so the
    // owner's team 0 is second despite its lower number.
    zadCorvathHudScoreRankStatus tie0(&Player(2), 0, 32, 32, 32, 240);
    zadCorvathHudScoreRankStatus tie1(&Player(2), 1, 32, 32, 32, 240);
    for (const Case& c : ties) {
        for (zadPlayer& player : GameInstance().m_players) {
            player.m_bInGame = false;
        }
        for (const auto& p : c.players) {
            InGame(p[0], p[1], p[2]);
        }
        for (int32 t = 0; t < 4; ++t) {
            teamScores[t] = t < int32(c.teams.size()) ? c.teams[size_t(t)] : 0;
        }
        zadCorvathHudScoreRankStatus& line = c.teamMode == 0 ? tie0 : tie1;
        line.Tick();
        EXPECT_STREQ(line.m_sText.c_str(), c.text) << c.name;
    }
    for (int32 id = 0; id < 4; ++id) {
        Player(id).m_nId = savedIds[id];
    }

    // The Vintra styles move it, the others put it back.
    int32 style = 3;
    // The style reaches the widget through the global delegate table, not through a call on the
    // widget. Style 3 selects the second position given to the constructor (y 240), style 0 the
    // first (y 32).
    zadDelegateTable::GetGlobal().Execute("OnHudStyleChange", style);
    EXPECT_EQ(line0.m_fY, 240.0f);
    style = 0;
    zadDelegateTable::GetGlobal().Execute("OnHudStyleChange", style);
    EXPECT_EQ(line0.m_fY, 32.0f);
    // Drops what was logged so far, so the count shows that one Draw prints the whole line as a
    // single string.
    Clear();
    line0.Draw();
    EXPECT_EQ(Calls("font.hudfont").size(), 1u);
}

TEST_F(MultiplayerHudTest, RankLineFollowsEveryChangeOfItsInputs)
{
    // One input changes a step; both lines are ticked every step and keep no stale text.
    int32 savedIds[3];
    for (int32 id = 0; id < 3; ++id) {
        savedIds[id] = Player(id).m_nId;
        Player(id).m_nId = id;
    }
    InGame(0, 1, 2);
    InGame(1, 2, 4);
    InGame(2, 1, 1);
    teamScores[1] = 5;
    teamScores[2] = 3;
    zadCorvathHudScoreRankStatus players(&Player(0), 0, 32, 32, 32, 240);
    zadCorvathHudScoreRankStatus teams(&Player(0), 1, 32, 32, 32, 240);
    struct Step {
        const char* name;
        // A plain function pointer: the lambdas capture nothing and reach the game through the
        // player array or the global teamScores.
        void (*change)(zadPlayer* players);
        const char* playersText;
        const char* teamsText;
    };
    // Each step starts from the state the one before left, so their order matters. Moving player 2
    // to team 3 makes three teams; when the owner follows, team 1 is empty and drops out, giving 2
    // of 2 and 0 - 9 = -9. In the last step the owner takes id 2 and so gets the place of player
    // 2, who leads 1 to 0.
    const Step steps[] = {
        {"start", [](zadPlayer*) {}, " 2 /  3 : -2", " 1 /  2 : +2"},
        {"a score", [](zadPlayer* p) { p[1].m_nScore = 1; }, " 1 /  3 : +1", " 1 /  2 : +2"},
        {"a team score", [](zadPlayer*) { teamScores[2] = 9; }, " 1 /  3 : +1", " 2 /  2 : -4"},
        {"another's team", [](zadPlayer* p) { p[2].m_nTeam = 3; }, " 1 /  3 : +1", " 2 /  3 : -4"},
        {"the owner's team", [](zadPlayer* p) { p[0].m_nTeam = 3; }, " 1 /  3 : +1", " 2 /  2 : -9"},
        {"a player leaves", [](zadPlayer* p) { p[1].m_bInGame = false; }, " 1 /  2 : +1", " 1 /  1 : +0"},
        {"the owner's score", [](zadPlayer* p) { p[0].m_nScore = 0; }, " 2 /  2 : -1", " 1 /  1 : +0"},
        {"nothing", [](zadPlayer*) {}, " 2 /  2 : -1", " 1 /  1 : +0"},
        {"the owner's id", [](zadPlayer* p) { p[0].m_nId = 2; }, " 1 /  2 : +1", " 1 /  1 : +0"},
    };
    for (const Step& step : steps) {
        step.change(GameInstance().m_players);
        // The two lines depend on different inputs: a team score must leave the players' text
        // alone, and a player's score the teams' text.
        players.Tick();
        teams.Tick();
        EXPECT_STREQ(players.m_sText.c_str(), step.playersText) << step.name;
        EXPECT_STREQ(teams.m_sText.c_str(), step.teamsText) << step.name;
    }
    for (int32 id = 0; id < 3; ++id) {
        Player(id).m_nId = savedIds[id];
    }
}

TEST_F(MultiplayerHudTest, TeamLinesListTeamsWithPlayersAndMarkTheOwnersTeam)
{
    zadCorvathHudTeamScoreStatus lines(&Player(0), 32, 48, 48, 32, 256);
    Clear();
    lines.Draw();
    EXPECT_TRUE(Calls("font.").empty()); // nobody in a team
    InGame(0, 2, 0);
    InGame(3, 0, 0);
    InGame(4, 7, 0); // no team: counted nowhere
    teamScores[0] = 5;
    teamScores[2] = 123;
    Clear();
    lines.Draw();
    // Team 1 is empty and leaves no gap: the third team's line follows 8 below the first, at 56.
    // Scores are padded to two characters (" 5") and a longer one is not cut. Only the owner's
    // team has the "> " mark.
    EXPECT_EQ(Calls("font."), (std::vector<std::string>{
                                  "font.hudfont(\"$LT_MENU_NEW_Team1\",32,48,1,0,255 64 64 255)",
                                  "font.hudfont(\" 5\",84,48,1,0,255 0 0 255)",
                                  "font.hudfont(\"> $LT_MENU_NEW_Team3\",32,56,1,0,64 64 255 255)",
                                  "font.hudfont(\"123\",84,56,1,0,255 0 0 255)",
                              }));
    int32 style = 4;
    zadDelegateTable::GetGlobal().Execute("OnHudStyleChange", style);
    EXPECT_EQ(lines.m_fX, 32.0f);
    // Both positions have x = 32, so y is what tells them apart. Style 4 moves the lines just as
    // style 3 moves the rank line, and style 1 returns them as style 0 does.
    EXPECT_EQ(lines.m_fY, 256.0f);
    style = 1;
    zadDelegateTable::GetGlobal().Execute("OnHudStyleChange", style);
    EXPECT_EQ(lines.m_fY, 48.0f);
}

// ---- objective marker ----------------------------------------------------------------------------

class ObjectiveMarkerTest : public PuppetTest {
protected:
    void SetUp() override
    {
        PuppetTest::SetUp();
        LoadRow(3);
        m_bounty.className = "zadCorvathBountyPickup";
        m_bounty.type = 7;
        m_other.type = 8;
        // A camera at the origin looking along +y.
        m_view.m_origin = zadVec3(0, 0, 0);
        m_view.m_rotation = zadQuat(0, 0, 0, 1);
        // Viewport and field of view are set before the matrices are built, and the frustum is
        // updated last. With this camera a point on the +y axis lands in the middle of the screen,
        // at 320, 240.
        m_view.SetViewport(640, 480);
        m_view.SetFov(74.0f);
        m_view.SetupMatrices();
        m_view.UpdateFrustum();
    }
    // Spawns the ship of player id with the given object flags. Its radius of 30 differs from the
    // 20 of a pickup, so the offset in the frame text tells which of the two was framed.
    zadPuppet* Carrier(int32 id, uint32 flags, const zadVec3& p, int32 team = 0)
    {
        zadPuppet* ship = SpawnShip(id);
        ship->m_origin = p;
        ship->m_objectFlags = int32(flags);
        ship->m_radius = 30.0f;
        Player(id).m_nTeam = team;
        return ship;
    }
    zadCorvathPickup* Pickup(zadPickupInfo* info, const zadVec3& p)
    {
        zadCorvathPickup* pickup = Make<zadCorvathPickup>(p, 0, 20.0f);
        pickup->m_pPickupInfo = info;
        return pickup;
    }
    // The frame of marker as "x y offset r g b", or "none".
    std::string Frame(const zadCorvathHudObjectiveMarker& marker)
    {
        float point[2] = {};
        float offset = 0.0f;
        uint8 colour[4] = {};
        // The outputs count only when FindFrame returns true; otherwise the values set above are
        // ignored.
        if (!marker.FindFrame(m_view, point, offset, colour)) {
            return "none";
        }
        char text[96];
        // The point is rounded to whole pixels to absorb the error of the projection, while %g
        // keeps an offset such as 37.5 exact.
        std::snprintf(text, sizeof(text), "%.0f %.0f %g %d %d %d", point[0], point[1], offset, colour[0], colour[1],
                      colour[2]);
        return text;
    }

    zadPickupInfo m_bounty;
    zadPickupInfo m_other;
    zadRenderView m_view;
};

TEST_F(ObjectiveMarkerTest, FramesThePickupThenItsCarrierButNotTheOwnCarrier)
{
    const uint8 white[4] = {255, 255, 255, 255};
    zadCorvathHudObjectiveMarker marker(&Player(0), nullptr, false, kShipFlagBounty, white);
    // The marker was made without a pickup class name, so the pickup it looks for is set by hand.
    marker.m_pPickupInfo = &m_bounty;
    Carrier(0, 0, {0, -50, 0});
    EXPECT_EQ(Frame(marker), "none"); // nothing lies anywhere
    Pickup(&m_other, {0, 400, 0});
    zadCorvathPickup* lying = Pickup(&m_bounty, {0, 500, 0});
    EXPECT_EQ(Frame(marker), "320 240 20 255 255 255"); // straight ahead, its radius out
    // The other pickup stays 400 ahead, in plain view. With the bounty behind the camera the
    // result must be "none", which shows that the marker does not take just any pickup.
    lying->m_origin = zadVec3(0, -500, 0);
    EXPECT_EQ(Frame(marker), "none"); // behind the camera
    zadPuppet* carrier = Carrier(2, kShipFlagBounty, {0, 300, 0});
    EXPECT_EQ(Frame(marker), "320 240 30 255 255 255");
    // The lower player id decides: a cloaked carrier is not framed, even with another behind it.
    zadPuppet* cloaked = Carrier(1, kShipFlagBounty | SHIPFLAG_STEALTH, {0, 300, 0});
    EXPECT_EQ(Frame(marker), "none");
    // Without the flag player 1 is no carrier at all, so the search goes on to player 2.
    cloaked->m_objectFlags = 0;
    EXPECT_EQ(Frame(marker), "320 240 30 255 255 255");
    // The player's own ship carries it: no frame without track-home.
    Player(0).GetPuppet()->m_objectFlags = int32(kShipFlagBounty);
    EXPECT_EQ(Frame(marker), "none");
    (void)carrier;
}

TEST_F(ObjectiveMarkerTest, CarryingAFlagFramesTheOwnGoalInTheTeamColour)
{
    const uint8* red = zadCorvathGame::GetTeamColor(0);
    zadCorvathHudObjectiveMarker redFlag(&Player(0), "zadCorvathFlagRedPickup", true, 0x100000, red);
    zadCorvathHudObjectiveMarker blueFlag(&Player(0), "zadCorvathFlagBluePickup", true, 0x400000,
                                          zadCorvathGame::GetTeamColor(2));
    // The player's own ship carries the red flag but belongs to team 1, so the flag's colour and
    // the team's colour differ and the test can tell which one is used.
    Carrier(0, 0x100000, {0, 0, 0}, 1);
    Level().m_goals->m_goals.Init(1);
    zadCorvathGoal& goal = Level().m_goals->m_goals[0];
    // The goal is found through the team's entry, here index 1 to match the player's team, and not
    // by searching the goal list.
    Level().m_teamGoals[1].m_pGoal = &goal;
    goal.m_position = zadVec3(0, 600, 0);
    EXPECT_EQ(Frame(redFlag), "320 240 37.5 64 255 64"); // team 1's colour
    // The own ship does not carry this flag, so its marker frames the carrier ahead, with the
    // ship's radius of 30 and the flag's own colour, and not the goal.
    Carrier(3, 0x400000, {0, 200, 0}, 2);
    EXPECT_EQ(Frame(blueFlag), "320 240 30 64 64 255"); // the other flag's marker keeps its flag
    // A goal behind the camera gets no (mirrored) frame; no goal, or no team: none either.
    goal.m_position = zadVec3(0, -600, 0);
    EXPECT_EQ(Frame(redFlag), "none");
    goal.m_position = zadVec3(0, 600, 0);
    // Team 12 lies outside the four teams, so it has no goal to look up.
    Player(0).m_nTeam = 12;
    EXPECT_EQ(Frame(redFlag), "none");
    // The team is valid again, so the missing goal is the only reason left for "none".
    Player(0).m_nTeam = 1;
    Level().m_teamGoals[1].m_pGoal = nullptr;
    EXPECT_EQ(Frame(redFlag), "none");
}

} // namespace
