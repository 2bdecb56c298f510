// The six multiplayer modes on the "row" level (four rooms in a row, each seeing its neighbours)
// with player starts set by each test, ships made by the modes' creation sequence, a seeded
// random generator and a recording messages object: kill scoring, the point and time limits, the
// clock messages, the bounty holder, the goal update, the match reset, new games, clients, the
// spawn-point choice and the HUD set-up.
#include "support/particleFakes.h"
#include "support/puppetHelpers.h"
#include "support/worldLevels.h"

#include "core/cvar.h"
#include "core/networkState.h"
#include "game/gameMode/gameModeBounty.h"
#include "game/gameMode/gameModeCTF.h"
#include "game/gameMode/gameModeDM.h"
#include "game/gameMode/gameModeFlagChase.h"
#include "game/gameMode/gameModeTeamBounty.h"
#include "game/gameMode/gameModeTeamDM.h"
#include "game/hudWidgets/corvathCommonHudWidgets.h"
#include "game/hudWidgets/corvathHudWidgetDigitalClock.h"
#include "game/hudWidgets/corvathHudWidgetObjectiveMarker.h"
#include "game/hudWidgets/corvathHudWidgetTrigMsg.h"
#include "game/hudWidgets/corvathMultiplayerHudWidgets.h"
#include "game/hudWidgets/hud.h"
#include "game/level/corvathGoal.h"
#include "game/level/corvathLevel.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/gameState/gameState.h"
#include "game/particles/particle.h"
#include "network/network.h"
#include "social/socialManager.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

using namespace zadTest;

namespace {

// Stands in for the network and keeps the messages the modes send as lines of text, in the order
// sent. Tests compare the whole log, so a message that is missing, doubled or out of order fails
// them as much as a wrong value does.
class MatchMessages : public zadNetworkMessages {
public:
    void SendPlayerScore(zadPlayer* player) override
    {
        log.push_back("score " + std::to_string(player->m_nId) + "=" + std::to_string(player->m_nScore));
    }
    void SendTeamScores() override
    {
        // The four scores are read at the moment of the call, so the line is a snapshot.
        // MatchReset relies on this to see which teams were already zeroed when the message went
        // out.
        log.push_back("teams " + std::to_string(teamScores[0]) + " " + std::to_string(teamScores[1]) + " " +
                      std::to_string(teamScores[2]) + " " + std::to_string(teamScores[3]));
    }
    // The cast drops the fraction of a tic. The clock test looks just at the "clock" prefix and at
    // the tic in which the line appears.
    void SendClock(float tics) override { log.push_back("clock " + std::to_string(int32(tics))); }
    void SendRespawnPlayer(zadPlayer* player, int32 start) override
    {
        log.push_back("respawn " + std::to_string(player->m_nId) + " at " + std::to_string(start));
    }
    std::vector<std::string> log;
};

// The side the modes believe they are on. Tests change state in mid-test, without making a new
// mode, to turn the same match from host into client or back.
class MatchNetState : public zadNetworkState {
public:
    int32 GetState() override { return state; }
    int32 state = NETSTATE_NONE;
};

// The lines the modes print, warn and colour, in order.
class MatchApp : public zadPlatformApp {
public:
    // The colour is dropped and just the formatted text is kept, so the tests check wording and
    // leave the colours free.
    void PrintColor(const uint8 rgba[4], const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        Add(fmt, args);
        va_end(args);
    }
    void Warning(const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        Add(fmt, args);
        va_end(args);
    }
    void VWarning(const char* fmt, va_list args) override { Add(fmt, args); }
    // Plain and developer prints are swallowed, so that lines holds coloured prints and warnings
    // alone and a test can compare the whole list or its length.
    void Print(const char* fmt, ...) override {}
    void DevPrint(const char* fmt, ...) override {}
    // Uses up args, so the caller starts and ends the list around the call. Text of 1024
    // characters or more is cut to 1023 by vsnprintf.
    void Add(const char* fmt, va_list args)
    {
        char text[1024];
        std::vsnprintf(text, sizeof(text), fmt, args);
        lines.push_back(text);
    }
    std::vector<std::string> lines;
};

// Gives the modes a list of active particles that the test fills itself. The list does not own its
// particles: AddMine links them in and TearDown unlinks them.
class MatchParticles : public zadParticleManager {
public:
    const zadLinkList<zadParticle>* GetActiveParticles() override { return &active; }
    zadLinkList<zadParticle> active;
};

using MatchStart = zadTest::SpawnStart;

// Puts a fresh "row" level, no players and the recording fakes behind the game's global pointers,
// and puts the old pointers back afterwards. The base SetUp runs first and the base TearDown last,
// so the swap happens while the base fixture's game is standing.
class GameModeMatchTest : public PuppetTest {
protected:
    void SetUp() override
    {
        PuppetTest::SetUp();
        LoadRow(4);
        ClearPlayers();
        zadGameInstance& game = GameInstance();
        // The game's own mode is taken out and kept as a raw pointer, because Mode() puts others
        // in its place during the test. TearDown hands it back with Reset.
        m_pOldMode = game.m_pGameMode.Release();
        m_pOldMessages = zadGame::cNetworkMessages;
        zadGame::cNetworkMessages = &m_messages;
        m_pOldNet = zad::cNetworkState;
        zad::cNetworkState = &m_net;
        m_pOldApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        m_pOldParticles = zadGame::cParticles;
        zadGame::cParticles = &m_particles;
        mineWeapon.weaponClass = 1;
        for (int32& score : teamScores) {
            score = 0;
        }
        // The limits are console variables and outlive a test, so they are set here and again in
        // TearDown. 600 seconds at 60 tics a second make a clock of 36000 tics, and 20 points are
        // out of reach of the tests that do not deal with the limit.
        Cvar_Set("sv_pointlimit", "20");
        Cvar_Set("sv_timelimit", "600");
        // The hold times are static members and survive the mode object. Without this, seconds
        // carried over from an earlier test would bring the next bounty point too soon.
        zadGameModeBounty::s_fBountyHoldTime = 0.0f;
        zadGameModeTeamBounty::s_fBountyHoldTime = 0.0f;
        // The dead marks belong to the one local HUD and not to the mode, so a death in an earlier
        // test would still show here.
        for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
            Hud_GetLocal().SetPlayerDead(i, false);
        }
    }
    void TearDown() override
    {
        for (zadParticle* mine : m_mines) {
            // The mines are heap objects linked into m_particles.active, which goes away with the
            // fixture. They leave the list while its head still exists.
            mine->m_activeLink.Remove();
        }
        // The widgets go before the mode does: the digital clock holds a pointer to the mode's
        // m_fClock, which would dangle once Reset has replaced the mode.
        Hud_GetLocal().ClearWidgets();
        zadGameInstance& game = GameInstance();
        game.m_pGameMode.Reset(m_pOldMode);
        zadGame::cNetworkMessages = m_pOldMessages;
        zad::cNetworkState = m_pOldNet;
        zadPlatform::cApp = m_pOldApp;
        zadGame::cParticles = m_pOldParticles;
        Cvar_Set("sv_pointlimit", "20");
        Cvar_Set("sv_timelimit", "600");
        PuppetTest::TearDown();
    }

    // No ship, team or score anywhere.
    void ClearPlayers()
    {
        // Tests that run through a table call this before each case, so that points, ships and
        // teams of one case do not count in the next. Ships made earlier should not be used after
        // it.
        ResetPlayers();
        for (zadPlayer& player : GameInstance().m_players) {
            player.m_nScore = 0;
        }
        for (int32& score : teamScores) {
            score = 0;
        }
    }
    // Makes a mode through its class object, initialises it and gives it to the game instance,
    // which owns it from then on. The next call replaces it, so a reference from an earlier call
    // must not be used any more. The final cast is unchecked: id has to name one of the match
    // modes.
    zadGameModeMatch& Mode(int32 id)
    {
        zadGameMode* mode = zadObject::Cast<zadGameMode>(GameMode_GetClass(id)->Create());
        mode->Init();
        GameInstance().m_pGameMode.Reset(mode);
        GameInstance().m_gameMode = id;
        return *static_cast<zadGameModeMatch*>(mode);
    }
    void SetStarts(const std::vector<MatchStart>& starts) { zadTest::SpawnFixture_SetStarts(Level(), starts); }
    // A live ship of player id in the game, at p in group, on team.
    zadPuppet* Ship(int32 id, int32 team, const zadVec3& p = zadVec3(0, 0, 0), int32 group = 0)
    {
        // The ship is placed and given its group by hand, because the spawn-point choice depends
        // on both the distance and the room. With the defaults, several ships stand at the origin
        // of room 0, which does not matter where just scoring is tested.
        zadPuppet* ship = SpawnShip(id);
        ship->m_origin = p;
        ship->SetGroup(group);
        ship->m_bAlive = true;
        Player(id).m_nTeam = team;
        return ship;
    }
    // Makes a mine out of a bare particle: the weapon definition tells what it is, the position is
    // all the spawn choice needs, and the link puts it among the active particles. m_mines
    // remembers it so that it can be unlinked later.
    void AddMine(const zadVec3& p)
    {
        zadParticle* mine = new zadParticle();
        mine->m_pSecondaryWeapon = &mineWeapon;
        mine->m_origin = p;
        mine->m_activeLink.Add(m_particles.active);
        m_mines.push_back(mine);
    }
    // The start the ship stands on, or -1.
    int32 StartOf(const zadPuppet* ship)
    {
        for (uint64 i = 0; i < Level().m_playerStarts.Length(); ++i) {
            const zadVec3 d = Level().m_playerStarts[i].m_position - ship->m_origin;
            // Compares squared lengths, so 1e-6 means within 0.001 units of the start. If two
            // starts shared a place, the lower index would be returned.
            if (d.Dot(d) < 1e-6f) {
                return int32(i);
            }
        }
        return -1;
    }
    // The steps of the random generator that fn takes (-1 when more than 5).
    static int32 DrawsBy(const std::function<void()>& fn)
    {
        // Runs fn from a known seed and then looks at the number that comes next. Seeding again
        // and throwing away k numbers must lead to that same number when fn took k steps. If fn
        // drew once, next is the second number of the sequence: k = 0 yields the first and fails,
        // k = 1 yields the second and is returned.
        zadMath::SeedRandom(77);
        fn();
        const int32 next = zadMath::RandMax(1 << 30);
        for (int32 k = 0; k <= 5; ++k) {
            zadMath::SeedRandom(77);
            for (int32 i = 0; i < k; ++i) {
                // The bound differs from the one used for the comparison, so the count relies on a
                // call of RandMax taking one step whatever its bound is. The wide range of 1 << 30
                // keeps two different steps from matching by chance.
                zadMath::RandMax(2);
            }
            if (zadMath::RandMax(1 << 30) == next) {
                return k;
            }
        }
        return -1;
    }

    // The fakes are members and not locals of a test, so they are still there when TearDown takes
    // them out of the global pointers.
    MatchMessages m_messages;
    MatchNetState m_net;
    MatchApp m_app;
    MatchParticles m_particles;
    zadSecondaryWeaponInfo mineWeapon;
    std::vector<zadParticle*> m_mines;

private:
    zadGameMode* m_pOldMode = nullptr;
    zadNetworkMessages* m_pOldMessages = nullptr;
    zadNetworkState* m_pOldNet = nullptr;
    zadPlatformApp* m_pOldApp = nullptr;
    zadParticleManager* m_pOldParticles = nullptr;
};

// An actor that is not a ship (an enemy's shot).
class MatchEnemy : public zadCorvathObject {};

// Runs six kinds of kill through the six modes. Player 0 on team 0 is the victim, player 1 on team
// 1 the opponent and player 2 on team 0 the team mate, with the bounty flag put on the victim
// where the case asks for it.
TEST_F(GameModeMatchTest, KillsScoreByEachModesRule)
{
    enum Killer { kOtherTeam, kSameTeam, kSuicide, kEnemy };
    struct Case {
        Killer killer;
        bool bounty;
    };
    // The order here gives the columns of the table below: 0 other team, 1 same team, 2 other team
    // with bounty, 3 same team with bounty, 4 suicide with bounty, 5 enemy with bounty.
    const Case cases[] = {{kOtherTeam, false}, {kSameTeam, false}, {kOtherTeam, true},
                          {kSameTeam, true},   {kSuicide, true},   {kEnemy, true}};
    // Per mode and case: the scorer's points and its team's points.
    struct Row {
        int32 mode;
        int32 points[6];
        int32 team[6];
    };
    // Read a row by column: Team Bounty has a 1 in column 2 alone, in both lists, so just the kill
    // of a bounty holder by the other team pays, once to the pilot and once to the team. In Free
    // For All, teams mean nothing and columns 0 to 3 all pay.
    const Row rows[] = {
        {GAMEMODE_FREEFORALL, {1, 1, 1, 1, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {GAMEMODE_FLAGCHASE, {1, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {GAMEMODE_BOUNTY, {0, 0, 1, 1, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {GAMEMODE_TEAMBOUNTY, {0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 0}},
        {GAMEMODE_TEAMDEATHMATCH, {1, 0, 1, 0, 0, 0}, {1, 0, 1, 0, 0, 0}},
        {GAMEMODE_CAPTURETHEFLAG, {1, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
    };
    MatchEnemy enemy;
    // The enemy is a local variable, so it leaves whatever list its link is in and nothing that
    // walks the game's objects can reach it.
    enemy.m_link.Remove();
    for (const Row& row : rows) {
        for (int32 c = 0; c < 6; ++c) {
            SCOPED_TRACE("mode " + std::to_string(row.mode) + " case " + std::to_string(c));
            ClearPlayers();
            zadGameModeMatch& mode = Mode(row.mode);
            zadPuppet* victim = Ship(0, 0);
            zadPuppet* other = Ship(1, 1);
            zadPuppet* mate = Ship(2, 0);
            victim->m_objectFlags = cases[c].bounty ? int32(kShipFlagBounty) : 0;
            zadCorvathObject* killer = cases[c].killer == kOtherTeam  ? static_cast<zadCorvathObject*>(other)
                                       : cases[c].killer == kSameTeam ? static_cast<zadCorvathObject*>(mate)
                                       : cases[c].killer == kSuicide  ? static_cast<zadCorvathObject*>(victim)
                                                                      : &enemy;
            // The player whose points are checked: 2 for the mate, 1 for the opponent. Suicides
            // and enemies have no scoring pilot, so the victim itself is looked at and has to stay
            // at 0.
            const int32 scorer = cases[c].killer == kSameTeam ? 2 : (cases[c].killer == kOtherTeam ? 1 : 0);
            m_messages.log.clear();
            mode.OnPlayerKilled(&Player(0), killer);
            EXPECT_EQ(Player(scorer).m_nScore, row.points[c]);
            EXPECT_EQ(teamScores[Player(scorer).m_nTeam], row.team[c]);
            // Nobody else scores, and no mode takes points away.
            EXPECT_EQ(Player(0).m_nScore + Player(1).m_nScore + Player(2).m_nScore, row.points[c]);
            // A player's point sends one "score" line and a team's point one "teams" line. A Team
            // Deathmatch kill by the other team gives 1 + 1 = 2 lines, the same kill in Free For
            // All gives 1, and a kill without points sends nothing.
            EXPECT_EQ(m_messages.log.size(), size_t(row.points[c] + row.team[c]));
            EXPECT_FALSE(mode.IsGameOver());
        }
    }
}

// teamScores has places for teams 0 to 3. With 7 or -5 a mode must neither index the array nor
// take two equal numbers for a common team.
TEST_F(GameModeMatchTest, TeamsOutsideZeroToThreeAreNoTeam)
{
    zadGameModeMatch& mode = Mode(GAMEMODE_TEAMDEATHMATCH);
    Ship(0, 7);
    zadPuppet* killer = Ship(1, 7);
    mode.OnPlayerKilled(&Player(0), killer);
    // Two pilots of no team are no team mates: the kill counts, no team score moves.
    EXPECT_EQ(Player(1).m_nScore, 1);
    EXPECT_EQ(teamScores[0] + teamScores[1] + teamScores[2] + teamScores[3], 0);
    Player(1).m_nTeam = -5;
    mode.OnPlayerKilled(&Player(0), killer);
    EXPECT_EQ(Player(1).m_nScore, 2);
    EXPECT_FALSE(mode.IsGameOver());
}

// Both the killer's and its team's score start at 18, so the same two kills fit modes that compare
// either one: the first makes 19 and the match goes on, the second makes 20 and it is over when
// OnPlayerKilled returns.
TEST_F(GameModeMatchTest, PointLimitEndsTheMatchInTheSameTic)
{
    struct Case {
        int32 mode;
        const char* limit;
        bool ends;
    };
    // In Capture The Flag and Flag Chase a kill does not end the match even at the limit. Limits
    // of 0 and -3 mean no limit, and 99999999999, which does not fit in 32 bits, must not turn
    // into a limit that 20 points reach.
    const Case cases[] = {
        {GAMEMODE_FREEFORALL, "20", true},           {GAMEMODE_TEAMDEATHMATCH, "20", true},
        {GAMEMODE_CAPTURETHEFLAG, "20", false},      {GAMEMODE_FLAGCHASE, "20", false},
        {GAMEMODE_FREEFORALL, "0", false},           {GAMEMODE_FREEFORALL, "-3", false},
        {GAMEMODE_FREEFORALL, "99999999999", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " limit " + c.limit);
        ClearPlayers();
        Cvar_Set("sv_pointlimit", c.limit);
        zadGameModeMatch& mode = Mode(c.mode);
        Ship(0, 0);
        zadPuppet* killer = Ship(1, 1);
        Player(1).m_nScore = 18;
        teamScores[1] = 18;
        mode.OnPlayerKilled(&Player(0), killer);
        EXPECT_FALSE(mode.IsGameOver());
        mode.OnPlayerKilled(&Player(0), killer);
        EXPECT_EQ(mode.IsGameOver(), c.ends);
        // An ended match scores no more.
        const int32 score = Player(1).m_nScore;
        // A third kill tells the two outcomes apart: the score stays at 20 in an ended match and
        // rises to 21 in one that goes on.
        mode.OnPlayerKilled(&Player(0), killer);
        EXPECT_EQ(Player(1).m_nScore, c.ends ? score : score + 1);
    }
}

// 15 seconds are 900 tics, and a clock message is due after each 300 of them. The loop runs five
// tics longer to show that no further message follows and that the clock stops at 0 instead of
// going negative.
TEST_F(GameModeMatchTest, ClockIsSentEveryFiveSecondsAndEndsTheMatchAtZero)
{
    Cvar_Set("sv_timelimit", "15");
    zadGameModeMatch& mode = Mode(GAMEMODE_FREEFORALL);
    mode.ResetMatch();
    EXPECT_TRUE(mode.m_bClockRunning);
    EXPECT_EQ(mode.m_fClock, 900.0f);
    std::vector<int32> sentAt;
    int32 endedAt = -1;
    for (int32 tic = 1; tic <= 905; ++tic) {
        // The log is emptied before the tic, so a line found afterwards belongs to this tic.
        m_messages.log.clear();
        mode.Tick();
        if (!m_messages.log.empty() && m_messages.log[0].rfind("clock", 0) == 0) {
            sentAt.push_back(tic);
        }
        if (mode.IsGameOver() && endedAt < 0) {
            endedAt = tic;
        }
    }
    EXPECT_EQ(sentAt, (std::vector<int32>{300, 600, 900}));
    EXPECT_EQ(endedAt, 900);
    EXPECT_EQ(mode.m_fClock, 0.0f);

    // A client's clock runs down and is set by the host; it never ends the match itself.
    m_net.state = NETSTATE_JOINED;
    zadGameModeMatch& client = Mode(GAMEMODE_TEAMDEATHMATCH);
    // Two tics bring the clock from 2 to 0 and the third leaves it there. The host would end the
    // match at this point; the client leaves that to the host.
    client.SetClock(2.0f);
    client.Tick();
    client.Tick();
    client.Tick();
    EXPECT_EQ(client.m_fClock, 0.0f);
    EXPECT_FALSE(client.IsGameOver());

    // No limit: no clock. A huge limit runs long in floating point.
    m_net.state = NETSTATE_NONE;
    zadGameModeMatch& fresh = Mode(GAMEMODE_FREEFORALL);
    // 2000000000 seconds are 1.2e11 tics, far beyond a 32-bit integer, so the product has to be
    // made in floating point. With 0 and -60 the clock stands at 0 but does not run, and the tic
    // below must not take that for time run out.
    for (const auto& [limit, running, clock] :
         {std::tuple{"0", false, 0.0f}, std::tuple{"-60", false, 0.0f}, std::tuple{"2000000000", true, 1.2e11f}}) {
        Cvar_Set("sv_timelimit", limit);
        fresh.ResetMatch();
        EXPECT_EQ(fresh.m_bClockRunning, running) << limit;
        EXPECT_EQ(fresh.m_fClock, clock) << limit;
        fresh.Tick();
        EXPECT_FALSE(fresh.IsGameOver()) << limit;
    }
}

TEST_F(GameModeMatchTest, BountyHolderScoresEveryTenSecondsAndLosesTheCarriedTime)
{
    for (const int32 id : {GAMEMODE_BOUNTY, GAMEMODE_TEAMBOUNTY}) {
        SCOPED_TRACE(id);
        ClearPlayers();
        zadGameModeMatch& mode = Mode(id);
        mode.ResetMatch();
        zadPuppet* holder = Ship(3, 2);
        holder->m_objectFlags = int32(kShipFlagBounty);
        // 25 seconds of holding give a point at 10 and at 20 seconds and leave 5 seconds carried.
        // The tolerance below allows for the rounding of 1500 small additions.
        for (int32 tic = 0; tic < 25 * 60; ++tic) {
            mode.Tick();
        }
        EXPECT_EQ(Player(3).m_nScore, 2);
        EXPECT_NEAR(*mode.m_pBountyHoldTime, 5.0f, 0.01f);
        EXPECT_EQ(teamScores[2], id == GAMEMODE_TEAMBOUNTY ? 2 : 0);
        // Once nobody carries the flag, a single tic drops the 5 seconds, so the next holder
        // starts from nothing.
        holder->m_objectFlags = 0;
        mode.Tick();
        EXPECT_EQ(*mode.m_pBountyHoldTime, 0.0f);
    }
    // Each mode keeps its own time.
    EXPECT_NE(&zadGameModeBounty::s_fBountyHoldTime, &zadGameModeTeamBounty::s_fBountyHoldTime);

    // The limit: Bounty on the holder's score, Team Bounty on the team's.
    Cvar_Set("sv_pointlimit", "3");
    for (const int32 id : {GAMEMODE_BOUNTY, GAMEMODE_TEAMBOUNTY}) {
        ClearPlayers();
        zadGameModeMatch& mode = Mode(id);
        Ship(3, 1)->m_objectFlags = int32(kShipFlagBounty);
        // The score that the mode compares starts one short of the limit of 3. One tic adds about
        // 0.017 seconds to 9.99, which passes 10, so the point falls due and ends the match in the
        // same tic.
        Player(3).m_nScore = id == GAMEMODE_BOUNTY ? 2 : 0;
        teamScores[1] = id == GAMEMODE_TEAMBOUNTY ? 2 : 0;
        *mode.m_pBountyHoldTime = 9.99f;
        mode.Tick();
        EXPECT_TRUE(mode.IsGameOver()) << id;
    }
}

TEST_F(GameModeMatchTest, FlagModesUpdateTheGoalsOnEverySideAndKillsNeverEndThem)
{
    // One goal box in room 0.
    Level().m_goals->m_goals.Init(1);
    zadCorvathGoal& goal = Level().m_goals->m_goals[0];
    // The box reaches 50 units from the origin on each axis, and both ships stand at the origin of
    // room 0. They are on teams 1 and 3, so the count for team 1 has to be 1 and not 2.
    goal.m_boundsMin = zadVec3(-50, -50, -50);
    goal.m_boundsMax = zadVec3(50, 50, 50);
    for (const int32 net : {NETSTATE_NONE, NETSTATE_JOINED}) {
        for (const int32 id : {GAMEMODE_FLAGCHASE, GAMEMODE_CAPTURETHEFLAG, GAMEMODE_TEAMDEATHMATCH}) {
            SCOPED_TRACE(std::to_string(net) + " " + std::to_string(id));
            m_net.state = net;
            ClearPlayers();
            zadGameModeMatch& mode = Mode(id);
            Ship(0, 1);
            Ship(1, 3);
            // The counts are shared by all modes. Without zeroing, the count left by Capture The
            // Flag would make Team Deathmatch, which does not touch the goals, look as if it had
            // updated them.
            Goal_TeamPlayerCounts()[1] = 0;
            mode.Tick();
            EXPECT_EQ(Goal_TeamPlayerCounts()[1], id == GAMEMODE_TEAMDEATHMATCH ? 0 : 1);
        }
    }
}

TEST_F(GameModeMatchTest, MatchResetTurnsOffCheatsSendsTeamScoresAndStartsTheClock)
{
    GameInstance().m_cheatFlags = 0x4;
    zad::cSocial->SetCheatsUsed(true);
    // Team 2's score makes the order visible in the log: the 9 is still there after teams 0 and 1
    // have been zeroed, and gone from the third message on.
    teamScores[2] = 9;
    zadGameModeMatch& mode = Mode(GAMEMODE_TEAMDEATHMATCH);
    mode.m_bGameOver = true;
    Cvar_Set("sv_timelimit", "75");
    mode.ResetMatch();
    EXPECT_EQ(m_app.lines, (std::vector<std::string>{"Cheats turned off; achievements have been re-enabled.\n"}));
    EXPECT_EQ(GameInstance().m_cheatFlags, 0u);
    EXPECT_FALSE(zad::cSocial->CheatsUsed());
    // Each team is zeroed and the four scores sent, one team after another.
    EXPECT_EQ(m_messages.log,
              (std::vector<std::string>{"teams 0 0 9 0", "teams 0 0 9 0", "teams 0 0 0 0", "teams 0 0 0 0"}));
    EXPECT_FALSE(mode.IsGameOver());
    // 75 seconds times 60 tics.
    EXPECT_EQ(mode.m_fClock, 4500.0f);
    EXPECT_EQ(mode.m_fClockSendTime, 0.0f);

    // Without cheats nothing is printed; a client sends nothing.
    m_app.lines.clear();
    m_messages.log.clear();
    m_net.state = NETSTATE_JOINED;
    mode.ResetMatch();
    EXPECT_TRUE(m_app.lines.empty());
    EXPECT_TRUE(m_messages.log.empty());
}

// Player 0 is in the game and player 5 is a slot with a ship but without a player. NewGame puts
// the unused ship away and leaves both scores alone; SpawnPlayer then clears the score of player 0
// and passes over player 5.
TEST_F(GameModeMatchTest, NewGameHidesUnusedSlotsAndOnlySpawnPlayerClearsScores)
{
    SetStarts({{{0, 0, 0}, 0}, {{400, 0, 0}, 2}});
    zadGameModeMatch& mode = Mode(GAMEMODE_FREEFORALL);
    zadPuppet* used = Ship(0, 0);
    zadPuppet* unused = Ship(5, 0);
    Player(5).m_bInGame = false;
    Player(0).m_nScore = 7;
    Player(5).m_nScore = 3;
    mode.m_bGameOver = true;
    mode.NewGame();
    EXPECT_FALSE(mode.IsGameOver());
    EXPECT_EQ(Player(0).m_nScore, 7);
    EXPECT_TRUE(unused->IsHidden());
    EXPECT_EQ(unused->m_hull, 0.0f);
    // Passes when either of the two flags is set.
    EXPECT_NE(unused->m_dwPuppetFlags & (PSF_KILLED | PSF_INVULNERABLE), 0u);
    EXPECT_FALSE(used->IsHidden());

    m_messages.log.clear();
    // For the player in the game, the host's messages come in a fixed order: first the start, then
    // the cleared score. The call for player 5 adds no line.
    mode.SpawnPlayer(0, 0);
    mode.SpawnPlayer(5, 0);
    EXPECT_EQ(Player(0).m_nScore, 0);
    EXPECT_EQ(Player(5).m_nScore, 3);
    EXPECT_EQ(Player(0).m_state, PLAYERSTATE_ACTIVE);
    EXPECT_GE(StartOf(used), 0);
    EXPECT_EQ(m_messages.log, (std::vector<std::string>{"respawn 0 at " + std::to_string(StartOf(used)), "score 0=0"}));
}

// A joining client puts its own ship at a start of its own choice, made before it knows where
// the others are; the host names the start of every ship it puts into the level (command 12, as
// after a death) and remembers it for a later join. A client sends nothing and takes the start
// it is told.
TEST_F(GameModeMatchTest, TheHostNamesEverySpawnsStartAndAClientTakesIt)
{
    // The three starts lie in different places, so StartOf can tell from a ship's position which
    // one was taken.
    SetStarts({{{0, 0, 0}, 0}, {{400, 0, 0}, 2}, {{600, 0, 0}, 3}});
    m_net.state = NETSTATE_HOSTING;
    zadGameModeMatch& mode = Mode(GAMEMODE_FREEFORALL);
    zadPuppet* host = Ship(0, 0, {0, 0, 0}, 0);
    zadPuppet* joiner = Ship(1, 0);
    EXPECT_EQ(mode.PlayerStartIndex(1), -1);
    mode.SpawnPlayer(1, 0);
    const int32 start = StartOf(joiner);
    ASSERT_GE(start, 0);
    EXPECT_EQ(mode.PlayerStartIndex(1), start);
    EXPECT_EQ(m_messages.log, (std::vector<std::string>{"respawn 1 at " + std::to_string(start), "score 1=0"}));
    // Ids for which this mode has put no ship into the level, a negative one among them, give -1
    // and must not read a stale or foreign entry.
    for (const int32 id : {-1, 2, 16}) {
        EXPECT_EQ(mode.PlayerStartIndex(id), -1) << id;
    }

    m_messages.log.clear();
    m_net.state = NETSTATE_JOINED;
    mode.SpawnPlayer(0, 0);
    EXPECT_TRUE(m_messages.log.empty());
    // Names a start the ship is not on, so that the move can be seen: 1 if the client chose 2 for
    // itself, otherwise 2.
    const int32 told = StartOf(host) == 2 ? 1 : 2;
    mode.RespawnPlayer(&Player(0), told);
    EXPECT_EQ(StartOf(host), told);
    EXPECT_EQ(mode.PlayerStartIndex(0), told);
    // A level with fewer starts than the one remembered names none.
    SetStarts({{{0, 0, 0}, 0}});
    // The index remembered is 1 or 2, and the level now has just start 0, so the stored number
    // must be checked against the starts there are now.
    EXPECT_EQ(mode.PlayerStartIndex(0), -1);
}

TEST_F(GameModeMatchTest, AClientMarksItsHudDeadAndRespawnsOnlyOnTheHostsWord)
{
    SetStarts({{{0, 0, 0}, 0}, {{400, 0, 0}, 2}, {{600, 0, 0}, 3}});
    m_net.state = NETSTATE_JOINED;
    zadGameModeMatch& mode = Mode(GAMEMODE_FREEFORALL);
    zadPuppet* victim = Ship(0, 0);
    zadPuppet* killer = Ship(1, 0, {400, 0, 0}, 2);
    // A client shows the death at once on its own HUD, but leaves the killer's score to the host's
    // message.
    mode.OnPlayerKilled(&Player(0), killer);
    EXPECT_TRUE(Hud_GetLocal().IsPlayerDead(0));
    EXPECT_EQ(Player(1).m_nScore, 0);
    victim->m_iDeathState = DEATHSTATE_RESPAWN;
    // On a client a tic leaves a ship that is ready to respawn as it is; the same state on the
    // host, further down, brings it back.
    mode.Tick();
    EXPECT_EQ(victim->m_iDeathState, DEATHSTATE_RESPAWN);
    EXPECT_TRUE(m_messages.log.empty());

    // The host's start, taken as it is; one outside the client's starts is chosen here.
    EXPECT_EQ(DrawsBy([&] { mode.RespawnPlayer(&Player(0), 2); }), 0);
    EXPECT_EQ(StartOf(victim), 2);
    EXPECT_FALSE(Hud_GetLocal().IsPlayerDead(0));
    // The valid starts are 0 to 2, so 3 is the first one outside. The single random draw shows
    // that the choice was really made here, where the valid start above took none.
    for (const int32 bad : {3, 99, -7}) {
        EXPECT_EQ(DrawsBy([&] { mode.RespawnPlayer(&Player(0), bad); }), 1) << bad;
        EXPECT_GE(StartOf(victim), 0);
    }
    EXPECT_TRUE(m_messages.log.empty());

    // The host respawns a ready ship itself and names the start.
    m_net.state = NETSTATE_HOSTING;
    victim->m_iDeathState = DEATHSTATE_RESPAWN;
    mode.Tick();
    // One line and no "score" line: unlike SpawnPlayer, a respawn after a death keeps the pilot's
    // points.
    ASSERT_EQ(m_messages.log.size(), 1u);
    EXPECT_EQ(m_messages.log[0], "respawn 0 at " + std::to_string(StartOf(victim)));
    EXPECT_EQ(victim->m_iDeathState, DEATHSTATE_FLYING);
}

// The choice goes by steps. An unseen start without a mine near it wins; failing that, one at
// least 1536 units from the other ships, again without a mine; failing that, the one farthest from
// its nearest ship, mines or not. The draws are counted too, because one more or less would shift
// the random numbers that follow.
TEST_F(GameModeMatchTest, ChooseSpawnPointPicksUnseenThenFarThenFarthest)
{
    struct Ship3 {
        zadVec3 p;
        int32 group;
    };
    struct Case {
        const char* name;
        std::vector<MatchStart> starts;
        std::vector<Ship3> ships;
        std::vector<zadVec3> mines;
        int32 expected; // -1: any start
        int32 draws;
        int16 room = -1; // with expected -1: a start of this room
    };
    // In "far" the ship is at x = 200 and sees all four starts. Start 2 is 1600 units away and
    // passes 1536; start 3 is 2800 away but has a mine about 1000 units off. In "farthest" start 2
    // is mined as well, so distance alone decides and start 3 wins. In the tie the nearest ship is
    // 150, 50 and 150 units away, and the lower index is taken.
    const Case cases[] = {
        {"one start", zadTest::SpawnFixtureStarts(1), {{{0, 0, 0}, 0}}, {}, 0, 1},
        // Twelve starts, three a room: a ship in room 1 sees rooms 0 to 2, so room 3's are unseen
        // (which of them follows the random first start).
        {"twelve starts, one room unseen", zadTest::SpawnFixtureStarts(12), {{{200, 0, 0}, 1}}, {}, -1, 1, 3},
        // Ships in rooms 1 and 3 see every room and every start is near one: the farthest from
        // its nearest ship wins, ties to the lowest (room 0's first, 60 units off the axis).
        {"twelve starts, all seen and near",
         zadTest::SpawnFixtureStarts(12),
         {{{200, 0, 0}, 1}, {{600, 0, 0}, 3}},
         {},
         0,
         1},
        // A ship in room 1 sees rooms 0, 1 and 2: the start in room 3 is the unseen one.
        {"unseen", zadTest::SpawnFixtureStarts(3), {{{200, 0, 0}, 1}}, {}, 2, 1},
        {"unseen but mined",
         {{{0, 0, 0}, 0}, {{400, 0, 0}, 2}, {{600, 0, 0}, 3}, {{5000, 0, 0}, 2}},
         {{{200, 0, 0}, 1}},
         {{600, 100, 0}},
         3,
         1},
        // All seen: the far one (1536 or more from everybody) unless a mine lies near it.
        {"far",
         {{{0, 0, 0}, 0}, {{200, 0, 0}, 1}, {{1800, 0, 0}, 2}, {{3000, 0, 0}, 2}},
         {{{200, 0, 0}, 1}},
         {{4000, 50, 0}},
         2,
         1},
        // Everything near someone or mined: the farthest from the nearest live ship.
        {"farthest",
         {{{0, 0, 0}, 0}, {{200, 0, 0}, 1}, {{1800, 0, 0}, 2}, {{3000, 0, 0}, 2}},
         {{{200, 0, 0}, 1}},
         {{4000, 50, 0}, {1800, 0, 0}},
         3,
         1},
        {"tie to the lowest", {{{0, 0, 0}, 0}, {{100, 0, 0}, 1}, {{300, 0, 0}, 1}}, {{{150, 0, 0}, 1}}, {}, 0, 1},
        {"no other live ship",
         {{{0, 0, 0}, 0}, {{400, 0, 0}, 2}, {{600, 0, 0}, 3}},
         {},
         {{0, 0, 0}, {400, 0, 0}, {600, 0, 0}},
         0,
         1},
        {"every start occupied", {{{0, 0, 0}, 0}, {{400, 0, 0}, 2}}, {{{0, 0, 0}, 0}, {{400, 0, 0}, 2}}, {}, -1, 2},
    };
    zadGameModeMatch& mode = Mode(GAMEMODE_FREEFORALL);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPlayers();
        // The mines of the case before are unlinked and forgotten first, or they would still rule
        // out starts in this one.
        for (zadParticle* mine : m_mines) {
            mine->m_activeLink.Remove();
        }
        m_mines.clear();
        SetStarts(c.starts);
        for (const zadVec3& m : c.mines) {
            AddMine(m);
        }
        Ship(0, 0, {0, 0, 0}, 0); // the one who spawns (its own ship never counts)
        for (size_t s = 0; s < c.ships.size(); ++s) {
            // Ids begin at 1, since 0 is the pilot who spawns.
            Ship(int32(s) + 1, 0, c.ships[s].p, c.ships[s].group);
        }
        int32 chosen = -2;
        // The choice is made inside DrawsBy, from its fixed seed, and comes out through chosen.
        // The -2 it starts with is neither a start nor the usual -1. With a ship on both starts,
        // the last case, a second draw is expected.
        EXPECT_EQ(DrawsBy([&] { chosen = mode.ChooseSpawnPoint(&Player(0)); }), c.draws);
        if (c.expected >= 0) {
            EXPECT_EQ(chosen, c.expected);
        } else {
            ASSERT_GE(chosen, 0);
            ASSERT_LT(chosen, int32(c.starts.size()));
            if (c.room >= 0) {
                EXPECT_EQ(c.starts[size_t(chosen)].group, c.room) << chosen;
            }
        }
    }
}

TEST_F(GameModeMatchTest, ALevelWithoutStartsIsRefusedForMultiplayer)
{
    Level().m_playerStarts.Init(0);
    zadGameModeMatch& mode = Mode(GAMEMODE_CAPTURETHEFLAG);
    // Cleared first, so that GS_TITLE below can just have come from SpawnPuppet.
    GameInstance().m_pendingGameState = 0;
    EXPECT_EQ(mode.SpawnPuppet(0), nullptr);
    EXPECT_EQ(mode.SpawnPuppet(1), nullptr);
    // Two ships were asked for and one line came out: the second refusal is silent, so a full game
    // does not repeat the message for each player.
    ASSERT_EQ(m_app.lines.size(), 1u);
    EXPECT_NE(m_app.lines[0].find("\"row\" has no player starts"), std::string::npos) << m_app.lines[0];
    EXPECT_EQ(GameInstance().m_pendingGameState, GS_TITLE);
    // With the player in the game but neither a ship nor a start to put it on, both calls have to
    // return without doing anything.
    Player(0).m_bInGame = true;
    mode.SpawnPlayer(0, 0);
    mode.RespawnPlayer(&Player(0), -1);
    EXPECT_EQ(Player(0).GetPuppet(), nullptr);
    // The pending change would otherwise stay in the shared game instance and send it to the title
    // later.
    GameInstance().m_pendingGameState = 0;
}

TEST_F(GameModeMatchTest, HudSetUpGivesEachModeItsWidgetsInOrder)
{
    struct Row {
        int32 mode;
        std::vector<std::string> kinds;
        const char* label;
    };
    const std::vector<std::string> tail = {"trig", "board", "clock", "rank", "points"};
    // Takes the head by value and appends the common widgets and, for team modes, the team scores.
    // Capture The Flag gets 4 markers + 5 + 1 = 10.
    auto with = [&](std::vector<std::string> head, bool teams) {
        head.insert(head.end(), tail.begin(), tail.end());
        if (teams) {
            head.push_back("teams");
        }
        return head;
    };
    const Row rows[] = {
        {GAMEMODE_FREEFORALL, with({}, false), "FRAGS"},
        {GAMEMODE_BOUNTY, with({"marker"}, false), "$POINTS"},
        {GAMEMODE_TEAMDEATHMATCH, with({}, true), "FRAGS"},
        {GAMEMODE_TEAMBOUNTY, with({"marker"}, true), "$POINTS"},
        {GAMEMODE_FLAGCHASE, with({"marker"}, true), "FRAGS"},
        {GAMEMODE_CAPTURETHEFLAG, with({"marker", "marker", "marker", "marker"}, true), "FRAGS"},
    };
    zadGameInstance& game = GameInstance();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        // Emptied before Mode replaces the match, so that no clock widget outlives the clock it
        // points to and the indices below count from 0.
        Hud_GetLocal().ClearWidgets();
        zadGameModeMatch& mode = Mode(row.mode);
        mode.SetupHud();
        const zadHudPlayerEntry& entry = Hud_GetLocal().GetEntry(0);
        std::vector<std::string> kinds;
        for (uint32 i = 0; i < entry.m_aWidgets.Length(); ++i) {
            zadHudWidget* w = entry.m_aWidgets[i].Get();
            // A widget of no known kind becomes "other", which makes the comparison fail instead
            // of passing unnoticed.
            kinds.push_back(dynamic_cast<zadCorvathHudObjectiveMarker*>(w)       ? "marker"
                            : dynamic_cast<zadCorvathHudTriggerMsg*>(w)          ? "trig"
                            : dynamic_cast<zadCorvathHudScoreboard*>(w)          ? "board"
                            : dynamic_cast<zadCorvathHudDigitalClock*>(w)        ? "clock"
                            : dynamic_cast<zadCorvathHudScoreRankStatus*>(w)     ? "rank"
                            : dynamic_cast<zadCorvathHudSimpleStatus<int32>*>(w) ? "points"
                            : dynamic_cast<zadCorvathHudTeamScoreStatus*>(w)     ? "teams"
                                                                                 : "other");
        }
        EXPECT_EQ(kinds, row.kinds);
        // The markers come first, so their number shifts the rest. For Capture The Flag it is 10 -
        // 5 - 1 = 4: the trigger message is at 4, the scoreboard at 5, the clock at 6, the rank at
        // 7 and the points at 8.
        const size_t markers = row.kinds.size() - tail.size() - (row.kinds.back() == "teams" ? 1 : 0);
        auto* clock = dynamic_cast<zadCorvathHudDigitalClock*>(entry.m_aWidgets[uint32(markers) + 2].Get());
        auto* rank = dynamic_cast<zadCorvathHudScoreRankStatus*>(entry.m_aWidgets[uint32(markers) + 3].Get());
        auto* points = dynamic_cast<zadCorvathHudSimpleStatus<int32>*>(entry.m_aWidgets[uint32(markers) + 4].Get());
        ASSERT_TRUE(clock != nullptr && rank != nullptr && points != nullptr);
        // The widgets point into the mode and the player instead of holding copies, so the HUD
        // follows the values without being told.
        EXPECT_EQ(clock->m_pClock, &mode.m_fClock);
        EXPECT_EQ(mode.m_fClock, 36000.0f); // the reset right after the widgets starts the clock
        EXPECT_EQ(points->m_pValue, &game.m_players[game.m_clientPlayerID[0]].m_nScore);
        EXPECT_STREQ(points->m_sLabel.c_str(), row.label);
        EXPECT_EQ(rank->m_iTeamMode, mode.IsTeamGame() ? 1 : 0);
        // The player finds its scoreboard and trigger message through weak pointers of its own,
        // which must lead to the very widgets in the list.
        EXPECT_EQ(game.m_players[0].m_hudScoreboard.Lock().Get(), entry.m_aWidgets[uint32(markers) + 1].Get());
        EXPECT_EQ(game.m_players[0].m_hudTriggerMsg.Lock().Get(), entry.m_aWidgets[uint32(markers)].Get());
    }

    // Local players 0 and 2 in capture the flag: entry 1 gets nothing and keeps its binding.
    Hud_GetLocal().ClearWidgets();
    // Leaves a gap at local player 1, to show that HUD entries go by local player number and are
    // not packed together.
    game.m_localPlayerActive[2] = true;
    zadPlayer* kept = &game.m_players[9];
    // GetEntry returns a const reference, hence the cast. Player 9 is a marker that the set-up
    // would not choose for entry 1, so finding it afterwards shows that the entry was left alone.
    const_cast<zadHudPlayerEntry&>(Hud_GetLocal().GetEntry(1)).m_pPlayer = kept;
    Mode(GAMEMODE_CAPTURETHEFLAG).SetupHud();
    EXPECT_EQ(Hud_GetLocal().GetEntry(0).m_aWidgets.Length(), 10u);
    EXPECT_EQ(Hud_GetLocal().GetEntry(1).m_aWidgets.Length(), 0u);
    EXPECT_EQ(Hud_GetLocal().GetEntry(2).m_aWidgets.Length(), 10u);
    EXPECT_EQ(Hud_GetLocal().GetEntry(1).m_pPlayer, kept);
    EXPECT_EQ(Hud_GetLocal().GetEntry(2).m_pPlayer, &game.m_players[2]);
}

} // namespace
