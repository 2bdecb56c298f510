// ctest-process: shared
// The shared game rules: blast damage, player-start and mine tests, the players' tic, top
// messages, obituaries, teams and difficulty, on rows of rooms loaded by the real loader.
#include "support/corvathObjectHelpers.h"

#include "core/cvar.h"
#include "core/networkState.h"
#include "framework/dict.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/hudWidgets/corvathHudWidgetTopMsg.h"
#include "game/menu/menuManager.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/particles/particle.h"
#include "game/particles/particleManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zadTest;

namespace {

// Turns every message into a string instead of drawing it. The first word tells which method was
// called, so a test that compares the lines also proves which of the two paths the message took.
class RecordingTopMsg : public zadCorvathHudTopMsg {
public:
    RecordingTopMsg() : zadCorvathHudTopMsg(nullptr) {}
    void AddMessage(const char* text, const uint8 rgba[4], int32 tics) override
    {
        lines.push_back(std::string("msg ") + text + " " + std::to_string(tics));
    }
    void AddComposedMessage(const char* text, const uint8 rgba[4], int32 tics) override
    {
        // Of the colour just the red byte is kept, so in an expected line such as "... 255 300"
        // the 255 is red and the 300 is the tics.
        lines.push_back(std::string("composed ") + text + " " + std::to_string(rgba[0]) + " " + std::to_string(tics));
    }
    std::vector<std::string> lines;
};

// Stands in for the network service. The role is a plain field, so a test can go from server to
// client to no network between two tics.
class FixedNetwork : public zadNetworkState {
public:
    int32 GetState() override { return state; }
    int32 state = NETSTATE_NONE;
};

// Hands out a list that the test fills itself through each particle's m_activeLink, so the mine
// search sees exactly those particles.
class ListParticles : public zadParticleManager {
public:
    const zadLinkList<zadParticle>* GetActiveParticles() override { return &active; }
    zadLinkList<zadParticle> active;
};

// The rules work on the global game instance and on global service pointers, so this fixture puts
// both into a known state before a test and clears them again after it.
class RulesTest : public LevelObjectTest {
protected:
    void SetUp() override
    {
        LevelObjectTest::SetUp();
        // The old pointer must be kept before it is overwritten, since TearDown puts it back;
        // m_net dies with the fixture and must not stay installed.
        m_pOldNet = zad::cNetworkState;
        zad::cNetworkState = &m_net;
        ResetPlayers();
    }
    void TearDown() override
    {
        // Clears the players' ship pointers before the base class tears down its part, so no
        // player slot refers to a test object after that.
        ResetPlayers();
        zad::cNetworkState = m_pOldNet;
        // TeamAndDifficultyTables leaves the variable at "3"; tests that share the process would
        // otherwise start with that difficulty.
        Cvar_Set("g_difficulty", "1");
        LevelObjectTest::TearDown();
    }
    static void ResetPlayers()
    {
        zadGameInstance& game = GameInstance();
        // Goes over all slots and not just the players in the game, because tests fill slots
        // directly and often leave m_bInGame unset.
        for (zadPlayer& p : game.m_players) {
            p.m_pActor = nullptr;
            p.m_bInGame = false;
            p.m_state = PLAYERSTATE_NONE;
            p.m_cmdBuffers.Clear();
            p.m_hudTopMsg.Reset();
            p.m_name = "";
            p.m_nTeam = 0;
        }
        game.m_gameMode = 0;
    }
    zadPlayer& Player(int32 id) { return GameInstance().m_players[id]; }

    FixedNetwork m_net;

private:
    zadNetworkState* m_pOldNet = nullptr;
};

// Fires several blasts at recorders placed at chosen distances. Objects stay in the level from one
// blast to the next, so the damage lists keep growing and the order of the blasts matters to the
// expected sizes.
TEST_F(RulesTest, BlastDamageReachFalloffAndSkips)
{
    LoadRow(3);
    const float radius = 25.0f; // reach R = 100
    DamageRecorder* atR = Make<DamageRecorder>({100, 0, 0}, 1);
    DamageRecorder* beyond = Make<DamageRecorder>({0, 100.001f, 0}, 0);
    DamageRecorder* close = Make<DamageRecorder>({0, 0, 0.5f}, 0);
    DamageRecorder* half = Make<DamageRecorder>({-50, 0, 0}, 0);
    DamageRecorderShip* ship = Make<DamageRecorderShip>({0, -50, 0}, 0);
    DamageRecorder* instigator = Make<DamageRecorder>({0, 0, 40}, 0);
    DamageRecorder* otherRoom = Make<DamageRecorder>({150, 0, 0}, 1); // group distance 200
    // Both flags are on here: no falloff of the push, and the instigator is spared although it is
    // only 40 units from the blast.
    zadCorvathGame::ApplyBlastDamage({0, 0, 0}, radius, instigator, 10.0f, 0, 0, true, true);

    // Exactly R away (in room 0's reach across the portal, but group 1: distance 200): skipped.
    EXPECT_TRUE(atR->damages.empty());
    EXPECT_TRUE(otherRoom->damages.empty());
    EXPECT_TRUE(beyond->damages.empty());
    EXPECT_TRUE(instigator->damages.empty()); // skipInstigator
    ASSERT_EQ(close->damages.size(), 1u);
    // Damage falls linearly over the reach: at 0.5 of 100 units it is 10 * (1 - 0.005) = 9.95,
    // which is then divided by 1.1833333, giving about 8.41.
    EXPECT_NEAR(close->damages[0], (10.0f - 0.05f) / 1.1833333f, 1e-4f);
    EXPECT_EQ(close->m_velocity.UnitSq(), 0.0f); // no push within 1 unit
    EXPECT_EQ(close->attackers[0], instigator);
    // noFalloff: half the reach gives amount / 4 (amount / 10 for a ship) away from the blast.
    ASSERT_EQ(half->damages.size(), 1u);
    // At 50 of 100 units the amount is 10 * 0.5 = 5, and the recorded damage about 4.23. The push
    // below starts from the amount 5, not from the divided value.
    EXPECT_NEAR(half->damages[0], 5.0f / 1.1833333f, 1e-4f);
    EXPECT_NEAR(half->m_velocity.x, -5.0f / 4.0f, 1e-5f);
    EXPECT_NEAR(ship->m_velocity.y, -5.0f / 10.0f, 1e-5f);

    // With falloff: eight times (1 - 0.5) as much; the instigator is hit without skipInstigator.
    half->m_velocity = zadVec3(0, 0, 0);
    zadCorvathGame::ApplyBlastDamage({0, 0, 0}, radius, instigator, 10.0f, 0, 0, false, false);
    // -1.25 from the blast without falloff, times 8 * (1 - 0.5) = 4, gives -5.
    EXPECT_NEAR(half->m_velocity.x, -5.0f, 1e-4f);
    EXPECT_EQ(instigator->damages.size(), 1u);

    // A point exactly R away in the same room gets amount 0; one R + 0.001 away nothing.
    DamageRecorder* edge = Make<DamageRecorder>({0, 0, 0}, 0);
    zadCorvathGame::ApplyBlastDamage({0, 0, -100}, radius, nullptr, 10.0f, 0, 0, false, true);
    ASSERT_EQ(edge->damages.size(), 1u);
    EXPECT_NEAR(edge->damages[0], 0.0f, 1e-4f);

    // The group-distance rule and a blocked line of sight: with rooms 0 and 1 at distance 0, an
    // object of room 1 in the open line through the opening is hit, one behind the wall is not.
    Level().m_groups[0].m_soundDistances[1] = 0.0f;
    // Both objects are within the reach of 4 * 50 = 200: this one is 70 units from the blast, the
    // hidden one about 107. Distance therefore cannot explain the different results, only the wall
    // can.
    DamageRecorder* seen = Make<DamageRecorder>({130, 0, 0}, 1);
    DamageRecorder* hidden = Make<DamageRecorder>({110, 95, 0}, 1);
    zadCorvathGame::ApplyBlastDamage({60, 0, 0}, 50.0f, nullptr, 10.0f, 0, 0, false, true);
    EXPECT_EQ(seen->damages.size(), 1u);
    EXPECT_TRUE(hidden->damages.empty());
    // This recorder is half a unit from the origin, so a working blast there would hit it. An
    // unchanged count means that none of the values below got through.
    const size_t before = close->damages.size();
    // Mod-supplied values that cannot work damage nothing.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Negative, NaN and infinite radii come first, then infinite, NaN and zero damage. A damage of
    // 0 passed in adds no entry, unlike an amount that falls to 0 at the edge of the reach.
    for (const auto& [r, d] :
         {std::pair{-75.0f, 10.0f}, std::pair{-80.0f, 10.0f}, std::pair{nan, 10.0f}, std::pair{inf, 10.0f},
          std::pair{25.0f, inf}, std::pair{25.0f, nan}, std::pair{25.0f, 0.0f}}) {
        zadCorvathGame::ApplyBlastDamage({0, 0, 0}, r, nullptr, d, 0, 0, false, false);
    }
    EXPECT_EQ(close->damages.size(), before);
    // An infinite or NaN push would stay in the velocity for good, so it is checked apart from the
    // damage list.
    EXPECT_TRUE(std::isfinite(close->m_velocity.x));
}

// Start 0 is the one in room 0 and start 1 the one in room 2. Player 3 owns the one ship there is,
// so each answer depends on that ship alone.
TEST_F(RulesTest, PlayerStartsAndMines)
{
    LoadRow(3); // starts: (0, 0, 0) in room 0, (400, 0, 0) in room 2
    zadPuppet* ship = Make<zadPuppet>({150, 0, 0}, 1);
    Player(3).m_bInGame = true;
    Player(3).m_pActor = ship;
    // Not spawned yet: never counts.
    EXPECT_FALSE(IsPlayerStartVisibleToOthers(Player(0), 0));
    // Nothing but this flag changes between the two checks, so it alone decides whether the ship
    // counts.
    ship->m_bAlive = true;
    EXPECT_TRUE(IsPlayerStartVisibleToOthers(Player(0), 0)); // room 1 sees room 0
    EXPECT_TRUE(IsPlayerStartVisibleToOthers(Player(0), 1));
    EXPECT_FALSE(IsPlayerStartVisibleToOthers(Player(3), 0)); // the asker's own ship
    // Just the room changes, the origin stays at (150, 0, 0). Visibility follows the ship's group,
    // while the distances to the starts remain 150 and 400 - 150 = 250.
    ship->SetGroup(0);
    EXPECT_FALSE(IsPlayerStartVisibleToOthers(Player(0), 1)); // room 0 does not see room 2
    EXPECT_TRUE(IsPlayerStartNearOthers(Player(0), 0));       // 150 away
    EXPECT_TRUE(IsPlayerStartNearOthers(Player(0), 1));       // 250 away
    // 1600 units from the start is too far and 1500 still counts as near, so the limit lies
    // between the two.
    ship->m_origin = zadVec3(400 + 1600, 0, 0);
    EXPECT_FALSE(IsPlayerStartNearOthers(Player(0), 1));
    ship->m_origin = zadVec3(400 + 1500, 0, 0);
    EXPECT_TRUE(IsPlayerStartNearOthers(Player(0), 1));

    ListParticles particles;
    zadParticleManager* oldParticles = zadGame::cParticles;
    zadGame::cParticles = &particles;
    zadParticle* mine = new zadParticle();
    zadParticle* other = new zadParticle();
    // A mine is a particle whose secondary weapon has weapon class 1.
    zadSecondaryWeaponInfo mineWeapon, missile;
    mineWeapon.weaponClass = 1;
    missile.weaponClass = 0;
    mine->m_pSecondaryWeapon = &mineWeapon;
    other->m_pSecondaryWeapon = &missile;
    mine->m_origin = zadVec3(1000, 0, 0);
    // The missile lies 600 units from the second query point, near enough to count if it were a
    // mine. That check is false only because the weapon class is looked at.
    other->m_origin = zadVec3(0, 0, 0);
    other->m_activeLink.Add(particles.active);
    mine->m_activeLink.Add(particles.active);
    // The mine is 1000 + 450 = 1450 units away here and 1600 from the next point.
    EXPECT_TRUE(IsMineNearPoint({-450, 0, 0}));
    EXPECT_FALSE(IsMineNearPoint({-600, 0, 0}));
    // The list head is a local variable, so both particles leave it before it goes out of scope.
    mine->m_activeLink.Remove();
    other->m_activeLink.Remove();
    zadGame::cParticles = oldParticles;
}

// Shows how the network role and the player's state decide which ships are ticked, and how many
// queued commands one tic uses up.
TEST_F(RulesTest, TickPlayersRunsThreeQueuedCommandsOnTheServer)
{
    LoadRow(1);
    m_net.state = NETSTATE_HOSTING;
    zadGameInstance& game = GameInstance();
    const uint8 savedClient = game.m_clientPlayerID[0];
    // Makes player 0 the local one. Its queue is empty and its ship still gets one tick, while
    // player 2 counts as remote and runs from queued commands.
    game.m_clientPlayerID[0] = 0;
    zadPuppet* remoteShip = Make<zadPuppet>({0, 0, 0}, 0);
    zadPuppet* localShip = Make<zadPuppet>({0, 0, 0}, 0);
    Player(0).m_pActor = localShip;
    Player(2).m_pActor = remoteShip;
    localShip->m_pOwner = &Player(0);
    remoteShip->m_pOwner = &Player(2);
    Player(2).m_state = PLAYERSTATE_ACTIVE;
    for (int i = 1; i <= 5; ++i) {
        zadPlayerCmd cmd;
        // The commands are numbered, so m_cmd tells which one ran last. After one tic it holds 3,
        // commands 4 and 5 are still queued, and the ship was ticked once per command.
        cmd.m_wActions = uint16(i);
        Player(2).m_cmdBuffers.Push(cmd);
    }
    TickPlayers();
    EXPECT_EQ(Player(2).m_cmdBuffers.Length(), 2u);
    EXPECT_EQ(Player(2).m_cmd.m_wActions, 3);
    EXPECT_EQ(remoteShip->m_actorTicks, 3);
    EXPECT_EQ(localShip->m_actorTicks, 1);
    // A remote player in another state is not run.
    Player(2).m_state = PLAYERSTATE_PRESENT;
    TickPlayers();
    EXPECT_EQ(Player(2).m_cmdBuffers.Length(), 2u);
    // A client ticks every ship; a game without network none.
    m_net.state = NETSTATE_JOINED;
    TickPlayers();
    // The count goes from 3 to 4: one tick as a client, and none from the tic before, in which the
    // player was merely present.
    EXPECT_EQ(remoteShip->m_actorTicks, 4);
    m_net.state = NETSTATE_NONE;
    TickPlayers();
    EXPECT_EQ(remoteShip->m_actorTicks, 4);
    game.m_clientPlayerID[0] = savedClient;
}

TEST_F(RulesTest, TopMessagesGoOnlyToPlayersInPlay)
{
    // These pointers own the widgets; a player's m_hudTopMsg does not keep its widget alive, which
    // the last part of the test relies on.
    zadSharedPtr<zadHudWidget> widgets[3] = {zadSharedPtr<zadHudWidget>(new RecordingTopMsg()),
                                             zadSharedPtr<zadHudWidget>(new RecordingTopMsg()),
                                             zadSharedPtr<zadHudWidget>(new zadHudWidget())};
    for (int32 id = 0; id < 3; ++id) {
        Player(id).m_hudTopMsg = widgets[id];
    }
    Player(0).m_state = PLAYERSTATE_ACTIVE;
    Player(1).m_state = PLAYERSTATE_JOINING;
    Player(2).m_state = PLAYERSTATE_ACTIVE; // its widget is no top-message widget
    Player(4).m_state = PLAYERSTATE_ACTIVE; // no widget at all
    const uint8 white[4] = {255, 255, 255, 255};
    ShowTopMessageToAll("$HELLO", white);
    // Player 1 is still joining, so even a message addressed to that player alone is dropped.
    ShowPlayerTopMessage(1, "one", white, 50);
    ShowPlayerTopMessage(0, "zero", white, 50);
    auto& first = static_cast<RecordingTopMsg&>(*widgets[0]);
    auto& second = static_cast<RecordingTopMsg&>(*widgets[1]);
    // The message to all carries 300 tics, the one to a single player the 50 passed in. The key
    // arrives untranslated.
    EXPECT_EQ(first.lines, (std::vector<std::string>{"msg $HELLO 300", "msg zero 50"}));
    EXPECT_TRUE(second.lines.empty());
    // A widget that is gone: the message is dropped.
    widgets[0].Reset();
    EXPECT_FALSE(LockHudTopMsg(Player(0).m_hudTopMsg).Get() != nullptr);
    ShowPlayerTopMessage(0, "late", white, 50);
}

// Notes each key before passing the call on to the base class, so a test sees which texts were
// formatted and in what order, with the normal result kept.
class RecordingTranslation : public zadTranslation {
public:
    zadStr& TranslateFormat(zadStr& out, const char* key, const zadDict& args) override
    {
        calls.push_back(key);
        return zadTranslation::TranslateFormat(out, key, args);
    }
    std::vector<std::string> calls;
};

// Each death is read from three seats: killer, victim and onlooker. The widgets of all three
// record what that player is shown.
TEST_F(RulesTest, ObituariesForKillerVictimAndThirdParties)
{
    RecordingTranslation translation;
    zadTranslation* oldTranslation = zadGame::cTranslation;
    zadGame::cTranslation = &translation;
    zadGameInstance& game = GameInstance();
    bool savedActive[MAX_LOCALPLAYERS];
    uint8 savedIds[MAX_LOCALPLAYERS];
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        savedActive[i] = game.m_localPlayerActive[i];
        savedIds[i] = game.m_clientPlayerID[i];
    }
    // Local players 0, 1 and 2 on player ids 0, 1 and 2.
    zadSharedPtr<zadHudWidget> widgets[3];
    for (int32 i = 0; i < 3; ++i) {
        game.m_localPlayerActive[i] = true;
        game.m_clientPlayerID[i] = uint8(i);
        widgets[i] = zadSharedPtr<zadHudWidget>(new RecordingTopMsg());
        Player(i).m_hudTopMsg = widgets[i];
        Player(i).m_bInGame = true;
        Player(i).m_state = PLAYERSTATE_ACTIVE;
    }
    Player(0).m_name = "Ann";
    // Holds a placeholder and a text key at once. If a substituted name were searched again,
    // "$rel$" would vanish from the expected lines.
    Player(1).m_name = "$rel$ $cheat_used_1"; // a hostile name
    Player(2).m_name = "Cy";
    auto lines = [&](int32 i) { return static_cast<RecordingTopMsg&>(*widgets[i]).lines; };
    auto clear = [&] {
        for (auto& w : widgets) {
            static_cast<RecordingTopMsg&>(*w).lines.clear();
        }
    };

    zadCorvathGame::Obituary(&Player(0), &Player(1));
    // The two spaces before 255 belong to the text: the relation is empty, but the space in front
    // of it is still written.
    EXPECT_EQ(lines(0),
              (std::vector<std::string>{"composed $YOU $LT_DEATHMETHOD_KILLED $rel$ $cheat_used_1  255 300"}));
    // The victim's text substitutes the killer's name once; the relation stays empty.
    EXPECT_EQ(lines(1), (std::vector<std::string>{"composed $SOMEONE_KILLED_YOU 255 300"}));
    EXPECT_EQ(lines(2), (std::vector<std::string>{"composed Ann $LT_DEATHMETHOD_KILLED $rel$ $cheat_used_1  255 300"}));
    EXPECT_EQ(translation.calls, (std::vector<std::string>{"$SOMEONE_KILLED_YOU"}));
    // One-pass substitution: a value is never searched again.
    zadDict args;
    args.Set("$name$", "$rel$ $cheat_used_1");
    args.Set("$rel$", "REL");
    EXPECT_STREQ(Translation_ReplaceOnce("$name$ killed you $rel$", args).c_str(),
                 "$rel$ $cheat_used_1 killed you REL");

    // Suicide, seen by the player and by a third party.
    clear();
    zadCorvathGame::Obituary(nullptr, &Player(2));
    EXPECT_EQ(lines(2), (std::vector<std::string>{"composed $YOU_KILLED_YOURSELF_HOW 255 300"}));
    EXPECT_EQ(lines(0), (std::vector<std::string>{"composed Cy $LT_DEATHMETHOD_KILLED $HIMSELF 255 300"}));

    // Bounty mode, the victim without the bounty: no points for the killer.
    clear();
    // clear() empties the widgets alone. Without this line the key of the first kill would still
    // stand at the front of the list.
    translation.calls.clear();
    game.m_gameMode = GAMEMODE_BOUNTY;
    zadPuppet ship;
    ship.m_link.Remove(); // the test's own
    zadPuppet* victimShip = &ship;
    // A victim without a ship counts as one without the bounty. The killer's text is formatted
    // before the victim's, while the onlooker gets the ordinary line.
    Player(2).m_pActor = nullptr;
    zadCorvathGame::Obituary(&Player(0), &Player(2));
    EXPECT_EQ(translation.calls,
              (std::vector<std::string>{"$NO_POINTS_FOR_KILLING_PLAYER_WITHOUT_THE_BOUNTY", "$SOMEONE_KILLED_YOU"}));
    EXPECT_EQ(lines(1), (std::vector<std::string>{"composed Ann $LT_DEATHMETHOD_KILLED Cy  255 300"}));
    // With the bounty: the ordinary text with the bounty relation.
    clear();
    Player(2).m_pActor = victimShip;
    // With a ship that has this bit set, the relation is no longer empty but "$WITH_THE_BOUNTY".
    victimShip->m_objectFlags |= 0x40000;
    zadCorvathGame::Obituary(&Player(0), &Player(2));
    EXPECT_EQ(lines(0), (std::vector<std::string>{"composed $YOU $LT_DEATHMETHOD_KILLED Cy $WITH_THE_BOUNTY 255 300"}));
    // The ship is a local variable and is gone before TearDown runs, so the player must let go of
    // it here.
    Player(2).m_pActor = nullptr;

    // ResetPlayers does not touch these two arrays, so the test has to restore them itself.
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        game.m_localPlayerActive[i] = savedActive[i];
        game.m_clientPlayerID[i] = savedIds[i];
    }
    zadGame::cTranslation = oldTranslation;
}

// Pins the tables value by value. The scales are compared exactly, not within a tolerance, so even
// a rounding difference in a float fails the test.
TEST_F(RulesTest, TeamAndDifficultyTables)
{
    const char* names[4] = {"$LT_MENU_NEW_Team1", "$LT_MENU_NEW_Team2", "$LT_MENU_NEW_Team3", "$LT_MENU_NEW_Team4"};
    const uint8 colours[4][4] = {{255, 64, 64, 255}, {64, 255, 64, 255}, {64, 64, 255, 255}, {255, 255, 64, 255}};
    for (int32 t = 0; t < 4; ++t) {
        EXPECT_STREQ(zadCorvathGame::GetTeamName(t), names[t]);
        for (int32 k = 0; k < 4; ++k) {
            EXPECT_EQ(zadCorvathGame::GetTeamColor(t)[k], colours[t][k]);
        }
    }
    struct Row {
        const char* value;
        int32 difficulty;
        float shield, avoid, damage;
    };
    // Each row sets the variable as text and reads it back through all four functions, so the
    // scales must follow a change at once. For example "2" gives 1.25, 1.75 and 0.95.
    for (const Row& r : {Row{"0", 0, 0.5f, 0.25f, 0.25f}, Row{"1", 1, 1.0f, 1.0f, 0.5f},
                         Row{"2", 2, 1.25f, 1.75f, 0.95f}, Row{"3", 3, 1.5f, 2.75f, 1.9f}}) {
        SCOPED_TRACE(r.value);
        Cvar_Set("g_difficulty", r.value);
        EXPECT_EQ(zadCorvathGame::GetDifficulty(), r.difficulty);
        EXPECT_EQ(zadCorvathGame::GetEnemyShieldScale(), r.shield);
        EXPECT_EQ(zadCorvathGame::GetEnemyAvoidScale(), r.avoid);
        EXPECT_EQ(zadCorvathGame::GetPlayerDamageScale(), r.damage);
    }
}

} // namespace
