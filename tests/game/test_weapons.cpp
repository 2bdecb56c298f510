// The player's weapons and inventory on a ship of the "flight" level, with a recording particle
// manager: refire timing, laser heat, charge shots, empty pools and the switch to the next weapon,
// the multiplayer ammunition factor, cheats, the golden power pod's colour, orbitals; the give
// operations, nitro, shield, the golden power pod with its banked orbitals, the orbital
// achievement, and weapon cycling and selection while the fire buttons are held.
#include "support/particleFakes.h"
#include "support/puppetHelpers.h"
#include "support/recordingApp.h"
#include "support/weaponHelpers.h"

#include "core/networkState.h"
#include "game/defs/pickupDef.h"
#include "game/gameMode/gameMode.h"
#include "game/hudWidgets/corvathBikeComp.h"
#include "game/hudWidgets/corvathHudWeaponWheel.h"
#include "game/hudWidgets/corvathHudWidgetReticle.h"
#include "game/hudWidgets/corvathHudWidgetTopMsg.h"
#include "social/socialManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

// Tests here drive player 0 one tic at a time and compare what comes out with exact lists. Small
// recorders stand in for the top message line, the bike computer, the achievements and the
// network, and turn each call into a string. The fixture puts the achievement and network
// recorders into the global pointers, spawns the ship and hands the player the message recorder;
// particle and sound recorders collect shots and sounds. These lists grow until a test clears
// them, so a test clears before the step it wants to see alone. The final test leaves the fixture
// aside and reads the game's own definition files.
class RecordingTopMsg : public zadCorvathHudTopMsg {
public:
    RecordingTopMsg() : zadCorvathHudTopMsg(nullptr) {}
    void AddMessage(const char* text, const uint8 rgba[4], int32 tics) override
    {
        // One string per message: the text, red, green, blue and the duration, for example
        // "$LASER_OVERHEATED 255 255 0 300". The alpha is left out, so a change of it goes
        // unnoticed.
        lines.push_back(std::string(text) + " " + std::to_string(rgba[0]) + " " + std::to_string(rgba[1]) + " " +
                        std::to_string(rgba[2]) + " " + std::to_string(tics));
    }
    std::vector<std::string> lines;
};

// Answers yes to speaking weapon names, which makes a weapon selection go through Speak instead of
// the selection sound. Each spoken line is kept as local player number and code, such as "0 PU".
class NamingBikeComp : public zadCorvathBikeComp {
public:
    float GetVolume() override { return 1.0f; }
    bool SpeaksWeaponNames() override { return true; }
    bool Speak(int32 localnum, const char* code) override
    {
        said.push_back(std::to_string(localnum) + " " + code);
        return true;
    }
    std::vector<std::string> said;
};

// Keeps the unlocked names in a set, so a second unlock of the same name leaves no trace.
// IsUnlocked answers from that set, and code that asks first sees what was unlocked earlier in the
// test.
class RecordingAchievements : public zadSocialAchievements {
public:
    bool Unlock(const char* name) override
    {
        unlocked.insert(name);
        return true;
    }
    bool IsUnlocked(const char* name) override { return unlocked.count(name) != 0; }
    std::set<std::string> unlocked;
};

// Both kinds of removal go into one list, so their order among each other is checked as well. The
// leading 20 or 21 tells them apart: "20 0 3" is player 0 losing the primary weapon with id 3, not
// slot 3.
class RecordingMessages : public zadNetworkMessages {
public:
    void SendRemovePrimaryWeapon(int32 playerId, int32 weaponID) override
    {
        sent.push_back("20 " + std::to_string(playerId) + " " + std::to_string(weaponID));
    }
    void SendRemoveSecondaryWeapon(int32 playerId, int32 weaponID) override
    {
        sent.push_back("21 " + std::to_string(playerId) + " " + std::to_string(weaponID));
    }
    std::vector<std::string> sent;
};

// Owns the recorders and the ship of player 0. Being members, the recorders exist before SetUp and
// outlast TearDown, so the global pointers aimed at them stay valid for the whole test.
class WeaponTest : public PuppetTest {
protected:
    void SetUp() override
    {
        PuppetTest::SetUp();
        // The weapon definitions are read before the level is loaded and the ship spawned, so the
        // player's first weapons can come from them.
        ReadWeaponDefinitions();
        m_pOldAchievements = zad::cAchievements;
        zad::cAchievements = &m_achievements;
        m_pOldMessages = zadGame::cNetworkMessages;
        zadGame::cNetworkMessages = &m_messages;
        LoadFlight();
        m_pShip = SpawnShip(0);
        // A ship in the spawn hold fires nothing and handles no wheel, so the hold is lifted here.
        // A test that calls Reset on the player has to lift it again.
        m_pShip->m_dwPuppetFlags &= ~uint32(PSF_SPAWNHOLD);
        Player(0).m_hudTopMsg = m_topMsg;
    }
    void TearDown() override
    {
        // Goes over every player, not just player 0, because a test may arm others: the
        // achievement test gives orbitals to player 5.
        for (int32 i = 0; i < MAX_PLAYERS; ++i) {
            Player(i).ResetWeapons();
            Player(i).m_byPowerLevel = 0;
            Player(i).m_fGoldenPodTime = 0.0f;
        }
        // The old pointers return before the fixture's members are destroyed; otherwise the
        // globals would point at dead recorders in the next test.
        zad::cAchievements = m_pOldAchievements;
        zadGame::cNetworkMessages = m_pOldMessages;
        PuppetTest::TearDown();
    }

    // One tic of player 0 with actions held (the player's tick only: the ship stays put).
    void Tic(uint16 actions)
    {
        zadPlayer& player = Player(0);
        // The actions stay in the command after the tic. Calls a test makes directly afterwards,
        // such as SelectPrimaryWeapon, still see those buttons as held until another Tic or the
        // test itself overwrites them.
        player.m_cmd.m_wActions = actions;
        player.Tick();
    }
    // The tics (0-based) of tics held ones in which something was spawned.
    std::vector<int> FiringTics(int tics, uint16 actions)
    {
        std::vector<int> out;
        for (int tic = 0; tic < tics; ++tic) {
            // Compares the number of spawns before and after the tic, so a tic that spawns several
            // particles counts once. The list is not cleared, and the returned tics count from the
            // start of this call, not of the test.
            const size_t before = Spawns().size();
            Tic(actions);
            if (Spawns().size() != before) {
                out.push_back(tic);
            }
        }
        return out;
    }
    std::vector<RecordingParticles::Shot>& Spawns() { return m_particles.particles.spawns; }
    std::vector<std::string> SpawnNames()
    {
        std::vector<std::string> names;
        for (const auto& s : Spawns()) {
            names.push_back(s.effect);
        }
        return names;
    }
    // Indexed by select slot, which differs from the weapon id: Laser is slot 1 with id 2, Charger
    // slot 3 with id 4. The same holds for Secondary, where Mine is slot 1 with id 2.
    zadCorvathPrimaryWeapon& Primary(int32 slot) { return Player(0).m_primaryWeapons[uint32(slot)]; }
    zadCorvathSecondaryWeapon& Secondary(int32 slot) { return Player(0).m_secondaryWeapons[uint32(slot)]; }
    // The cast is valid because m_topMsg is created as a RecordingTopMsg and the fixture does not
    // replace it.
    RecordingTopMsg& TopMsg() { return static_cast<RecordingTopMsg&>(*m_topMsg); }

    ScopedRecordingParticles m_particles;
    RecordingAchievements m_achievements;
    RecordingMessages m_messages;
    zadSharedPtr<zadHudWidget> m_topMsg{new RecordingTopMsg()};
    zadPuppet* m_pShip = nullptr;

private:
    zadSocialAchievements* m_pOldAchievements = nullptr;
    zadNetworkMessages* m_pOldMessages = nullptr;
};

// ---- weapons ----------------------------------------------------------------------------------------------

TEST_F(WeaponTest, TheResetGivesTheDefaultWeaponsAndADelayOf12FiresEvery11thTic)
{
    zadPlayer& player = Player(0);
    ASSERT_EQ(player.m_primaryWeapons.Length(), 4u);
    ASSERT_EQ(player.m_secondaryWeapons.Length(), 2u);
    ASSERT_EQ(player.CurrentPrimary(), &Primary(0));
    EXPECT_STREQ(player.CurrentPrimary()->GetName().c_str(), "Pulse");
    EXPECT_EQ(player.CurrentPrimary()->GetAmmo(), 100);
    ASSERT_EQ(player.CurrentSecondary(), &Secondary(0));
    EXPECT_EQ(player.CurrentSecondary()->GetAmmo(), 5);

    // Right after a shot the countdown stands at the full delay, yet the next shot comes 11 tics
    // later, not 12. In 34 tics that makes shots at 0, 11, 22 and 33, and four shots take the pool
    // from 100 to 96.
    EXPECT_EQ(FiringTics(34, PCMD_FIREPRIMARY), (std::vector<int>{0, 11, 22, 33}));
    EXPECT_EQ(player.CurrentPrimary()->GetAmmo(), 96);
    const RecordingParticles::Shot& shot = Spawns()[0];
    EXPECT_EQ(shot.effect, "pulse1");
    EXPECT_EQ(shot.flags, 0xA0u);
    EXPECT_EQ(shot.attachTo, m_pShip);
    EXPECT_EQ(shot.group, m_pShip->m_group);
    EXPECT_EQ(shot.colour[0], 255);
    EXPECT_EQ(shot.colour[2], 255);
    // Tic 33, the last one run, fired, so the flag is still set here. The next tic without the
    // button clears it.
    EXPECT_NE(m_pShip->m_objectFlags & SHIPFLAG_FIREDPRIMARY, 0u);
    Tic(0);
    EXPECT_EQ(m_pShip->m_objectFlags & SHIPFLAG_FIREDPRIMARY, 0u);

    // A dead or held ship fires nothing; an unowned slot's countdown stays.
    Spawns().clear();
    m_pShip->m_dwPuppetFlags |= PSF_SPAWNHOLD;
    // 30 tics are well beyond the 11 between two shots, so it is the hold that stops the fire and
    // not a countdown still running.
    EXPECT_TRUE(FiringTics(30, PCMD_FIREPRIMARY).empty());
    Primary(2).m_fRefire = 7.0f;
    Tic(0);
    EXPECT_EQ(Primary(2).m_fRefire, 7.0f);
}

TEST_F(WeaponTest, TheLaserOverheatsAtTheFourthShotOfPowerLevel2AndCoolsDownToZeroFirst)
{
    zadPlayer& player = Player(0);
    player.m_byPowerLevel = 2;
    ASSERT_TRUE(player.GivePrimaryWeapon("Laser"));
    // Shots every other tic add 30 each: 30, 60, 90, 120.
    const std::vector<int> tics = FiringTics(35, PCMD_FIREPRIMARY);
    // Has to stop the test when there are fewer than five shots, since the lines below read the
    // first four and then tics[4].
    ASSERT_GE(tics.size(), 5u);
    EXPECT_EQ(std::vector<int>(tics.begin(), tics.begin() + 4), (std::vector<int>{0, 2, 4, 6}));
    // 120 cools by 5 a tic while overheated, held button or not: the next shot comes at tic 30.
    EXPECT_EQ(tics[4], 30);
    // One message for the whole overheated stretch, although the button was held through it. After
    // tic 30 the run leaves room for shots at 30, 32 and 34 only, which is 90 heat and no second
    // overheating.
    EXPECT_EQ(TopMsg().lines, (std::vector<std::string>{"$LASER_OVERHEATED 255 255 0 300"}));
    EXPECT_EQ(Spawns()[0].effect, "laser3");
}

TEST_F(WeaponTest, AChargeShotFiresOnReleaseFrom10OnAndPushesTheShipBack)
{
    zadPlayer& player = Player(0);
    ASSERT_TRUE(player.GivePrimaryWeapon("Charger"));
    zadCorvathPrimaryWeapon& charger = Primary(3);

    // Released at 5: nothing.
    Tic(PCMD_FIREPRIMARY);
    // Each held tic adds 5. A release at 5 is below the 10 a shot needs: the charge is dropped,
    // not kept for the next press, and the 0x2 bit goes with it.
    EXPECT_EQ(charger.m_fCharge, 5.0f);
    EXPECT_NE(m_pShip->m_objectFlags & 0x2, 0);
    Tic(0);
    EXPECT_EQ(charger.m_fCharge, 0.0f);
    EXPECT_EQ(m_pShip->m_objectFlags & 0x2, 0);
    EXPECT_TRUE(Spawns().empty());

    // Held to 50: the sound starts once, when the charge passes 10.
    m_sfx.calls.clear();
    for (int i = 0; i < 10; ++i) {
        Tic(PCMD_FIREPRIMARY);
        // The charge is 5 at i = 0, 10 at i = 1 and 15 at i = 2. The sound starts at 15, so it
        // needs more than 10, and the later tics must not start it again.
        EXPECT_EQ(m_sfx.calls.size(), i < 2 ? 0u : 1u) << i;
    }
    EXPECT_EQ(charger.m_fCharge, 50.0f);
    EXPECT_TRUE(Spawns().empty());
    const zadVec3 before = m_pShip->m_velocity;
    // Row 1 of the rotation is the axis of the recoil. It is read before the release, along with
    // the velocity, because the release tic changes the velocity by -2.5 times this axis.
    const zadVec3 back(m_pShip->m_rotation.m[1][0], m_pShip->m_rotation.m[1][1], m_pShip->m_rotation.m[1][2]);
    Tic(0);
    EXPECT_EQ(SpawnNames(), (std::vector<std::string>{"mid", "midSide"}));
    EXPECT_NEAR(m_pShip->m_velocity.x, before.x - 2.5f * back.x, 1e-5f);
    EXPECT_NEAR(m_pShip->m_velocity.y, before.y - 2.5f * back.y, 1e-5f);
    EXPECT_NEAR(m_pShip->m_velocity.z, before.z - 2.5f * back.z, 1e-5f);
    // The whole charge leaves two sound calls: one start while the button was held and one stop on
    // release.
    EXPECT_EQ(m_sfx.calls, (std::vector<std::string>{"play 40 flags 0 owned", "stop shader 40"}));
    EXPECT_EQ(charger.m_fCharge, 0.0f);
}

TEST_F(WeaponTest, EmptyPoolsDefaultWeaponsAndTheSwitchWhenAWeaponRunsDry)
{
    zadPlayer& player = Player(0);
    player.m_byPowerLevel = 2;
    // An empty default weapon fires at level 0 with four times the delay.
    *Primary(0).m_pAmmoPool = 0;
    Tic(PCMD_FIREPRIMARY);
    // At power level 2 the effect is still "pulse1", the one of level 0, which shows that the
    // empty pool lowers the level of the shot.
    EXPECT_EQ(SpawnNames(), (std::vector<std::string>{"pulse1"}));
    // Four times the normal delay of 12.
    EXPECT_EQ(Primary(0).m_fRefire, 48.0f);
    // A non-default one with an empty pool does not fire.
    ASSERT_TRUE(player.GivePrimaryWeapon("Laser"));
    *Primary(1).m_pAmmoPool = 0;
    Spawns().clear();
    Tic(PCMD_FIREPRIMARY);
    EXPECT_TRUE(Spawns().empty());

    // A pool of 2 against a cost of 3: one more shot, the pool at 0, the switch and the fire lock.
    player.m_byPowerLevel = 0;
    *Primary(0).m_pAmmoPool = 10;
    // The gift fills the pool, so the pool is set to 2 after it and not before. Spread shares this
    // pool with Laser, and emptying it therefore takes both out of the choice of the next weapon.
    ASSERT_TRUE(player.GivePrimaryWeapon("Spread"));
    *Primary(2).m_pAmmoPool = 2;
    Tic(PCMD_FIREPRIMARY);
    EXPECT_EQ(SpawnNames(), (std::vector<std::string>{"left"}));
    // The shot costs 3 and the pool holds 2: the shot is still fired, and the pool stops at 0
    // instead of going to -1.
    EXPECT_EQ(*Primary(2).m_pAmmoPool, 0);
    // The search goes upward from slot 2: slot 3 is not owned, then it wraps to slot 0, where
    // Pulse has its 10 rounds.
    EXPECT_EQ(player.CurrentPrimary(), &Primary(0));
    EXPECT_EQ(player.m_dwFireLock & 1u, 1u);
    // Held on, nothing fires (also not the new weapon) until the button was released for a tic.
    Spawns().clear();
    // With the countdown at zero, the fire lock is the one thing left that can keep Pulse from
    // firing in the next tic.
    Primary(0).m_fRefire = 0.0f;
    Tic(PCMD_FIREPRIMARY);
    EXPECT_TRUE(Spawns().empty());
    Tic(0);
    Tic(PCMD_FIREPRIMARY);
    EXPECT_EQ(SpawnNames(), (std::vector<std::string>{"pulse1"}));
}

TEST_F(WeaponTest, MultiplayerFactorCheatsAndTheGoldenPodColour)
{
    zadPlayer& player = Player(0);
    zadGameInstance& game = GameInstance();
    ASSERT_TRUE(player.GivePrimaryWeapon("Laser"));
    // (int)(1 x 0.5) = 0 a shot in a multiplayer mode.
    game.m_gameMode = 1;
    // The laser fires every other tic, so six tics give three shots. Each costs (int)(1 x 0.5) =
    // 0, and the pool stays at its full 50.
    FiringTics(6, PCMD_FIREPRIMARY);
    EXPECT_EQ(Spawns().size(), 3u);
    EXPECT_EQ(*Primary(1).m_pAmmoPool, 50);
    game.m_gameMode = 0;
    // Back in mode 0 the same weapon pays its full cost: one shot in two tics, 50 to 49.
    FiringTics(2, PCMD_FIREPRIMARY);
    EXPECT_EQ(*Primary(1).m_pAmmoPool, 49);

    // Cheat 0x1: no pool or count changes.
    game.m_cheatFlags = 0x1;
    FiringTics(6, PCMD_FIREPRIMARY | PCMD_FIRESECONDARY);
    EXPECT_EQ(*Primary(1).m_pAmmoPool, 49);
    EXPECT_EQ(Secondary(0).m_iAmmo, 5);
    game.m_cheatFlags = 0;

    // The golden power pod: no ammunition used, the weapon's own colour.
    Spawns().clear();
    // The firing run before left both fire buttons in the command, and SelectPrimaryWeapon refuses
    // to switch while the secondary one is held.
    player.m_cmd.m_wActions = 0;
    player.SelectPrimaryWeapon(0);
    // Setting the flag on the ship alone, without GiveGoldenPowerPod, leaves out the raised power
    // level and the extra orbitals, so exactly one shot is spawned.
    m_pShip->m_objectFlags |= SHIPFLAG_GOLDENPOWERPOD;
    Tic(PCMD_FIREPRIMARY);
    ASSERT_EQ(Spawns().size(), 1u);
    EXPECT_EQ(Primary(0).GetAmmo(), 100);
    const uint8* colour = Spawns()[0].colour;
    EXPECT_EQ(std::vector<int>(colour, colour + 4), (std::vector<int>{255, 200, 10, 255}));
}

TEST_F(WeaponTest, SecondariesAlternateRunDryAndSwitch)
{
    zadPlayer& player = Player(0);
    ASSERT_TRUE(player.GiveSecondaryWeapon("Mine", 3));
    // Giving Mine made it the current secondary, so Missile is selected again before firing.
    player.SelectSecondaryWeapon(0);
    Secondary(0).m_iAmmo = 2;
    FiringTics(31, PCMD_FIRESECONDARY);
    // The two missiles leave from alternating sides. Mine becomes current while the button is
    // still held, but the fire lock keeps it from adding a third entry here.
    EXPECT_EQ(SpawnNames(), (std::vector<std::string>{"missileL", "missileR"}));
    EXPECT_EQ(Spawns()[0].flags, 0x120u);
    EXPECT_EQ(player.CurrentSecondary(), &Secondary(1));
    // Bit 2 locks the secondary fire, as bit 1 does the primary, so one button can be locked
    // without the other.
    EXPECT_EQ(player.m_dwFireLock & 2u, 2u);
}

TEST_F(WeaponTest, OrbitalsFireOnlyWhileTheButtonIsHeldAndFollowTheShip)
{
    zadPlayer& player = Player(0);
    ASSERT_TRUE(player.AddOrbital());
    ASSERT_TRUE(player.AddOrbital());
    EXPECT_EQ(m_particles.particles.indexed, (std::vector<int32>{34, 34}));
    // Orbitals are spread evenly over the circle: with two of them, the second sits at half a
    // turn.
    EXPECT_FLOAT_EQ(player.m_cOrbitals[1].m_fAngle, 3.1415927f);
    EXPECT_EQ(player.m_cOrbitals[0].m_nAmmo, 60);
    Tic(PCMD_FIREPRIMARY);
    // The primary's shot comes first, then one from each orbital in array order.
    EXPECT_EQ(SpawnNames(), (std::vector<std::string>{"pulse1", "orb", "orb"}));
    EXPECT_EQ(player.m_cOrbitals[0].m_nAmmo, 59);
    EXPECT_NE(m_pShip->m_objectFlags & SHIPFLAG_FIREDORBITALS, 0u);
    const zadParticle* orbiter = player.m_cOrbitals[0].GetOrbitParticle();
    ASSERT_NE(orbiter, nullptr);
    const zadVec3 offset = orbiter->m_origin - m_pShip->m_origin;
    // The orbiting object keeps a distance of 64 units from the ship's origin and is in the ship's
    // group.
    EXPECT_NEAR(std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z), 64.0f, 1e-3f);
    EXPECT_EQ(orbiter->m_group, m_pShip->m_group);

    // The charge release is the current primary's alone.
    ASSERT_TRUE(player.GivePrimaryWeapon("Charger"));
    for (int i = 0; i < 10; ++i) {
        Tic(PCMD_FIREPRIMARY);
    }
    // While the Charger was being charged the button was held, so the orbitals kept firing. Their
    // shots are cleared to leave just what the release spawns.
    Spawns().clear();
    Tic(0);
    EXPECT_EQ(SpawnNames(), (std::vector<std::string>{"mid", "midSide"}));

    // An orbital out of ammunition goes (its orbiting object with it) and the rest re-space.
    player.m_cOrbitals[0].m_nAmmo = 0;
    // The pointer is taken before the removal. Comparing it afterwards shows that the second
    // orbital itself moved down to entry 0, with its orbiting object, and was not made anew. Its
    // angle then starts at 0 again.
    const zadParticle* second = player.m_cOrbitals[1].GetOrbitParticle();
    Tic(0);
    ASSERT_EQ(player.m_cOrbitals.Length(), 1u);
    EXPECT_EQ(player.m_cOrbitals[0].GetOrbitParticle(), second);
    EXPECT_EQ(player.m_cOrbitals[0].m_fAngle, 0.0f);
    EXPECT_TRUE(orbiter->IsRemoved());
    EXPECT_FALSE(second->IsRemoved());
}

TEST_F(WeaponTest, ASlotWithoutDefinitionSkipsTheShot)
{
    zadPlayer& player = Player(0);
    zadCorvathPrimaryWeapon& slot = Primary(2);
    // Ownership and the current weapon are set by hand, past GivePrimaryWeapon, which makes a slot
    // that is owned and current but has no definition behind it.
    slot.m_bOwned = true;
    slot.m_pOwner = &player;
    player.m_pCurrentPrimary = &slot;
    Tic(PCMD_FIREPRIMARY);
    EXPECT_TRUE(Spawns().empty());
    zadCorvathSecondaryWeapon& secondary = Secondary(1);
    secondary.m_pOwner = &player;
    secondary.m_iAmmo = 3;
    secondary.Fire();
    EXPECT_TRUE(Spawns().empty());
}

// ---- inventory -----------------------------------------------------------------------------------------

TEST_F(WeaponTest, FullAndSharedPoolsAndSecondaryTopUps)
{
    zadPlayer& player = Player(0);
    EXPECT_FALSE(player.GivePrimaryWeapon("Pulse")); // full
    *Primary(0).m_pAmmoPool = 30;
    EXPECT_TRUE(player.GivePrimaryWeapon("Pulse"));
    EXPECT_EQ(Primary(0).GetAmmo(), 100);
    EXPECT_FALSE(player.GivePrimaryWeapon("Nothing"));
    EXPECT_FALSE(player.GivePrimaryWeapon("OrbitPulsar")); // no select slot

    ASSERT_TRUE(player.GivePrimaryWeapon("Laser"));
    *Primary(1).m_pAmmoPool = 10;
    ASSERT_TRUE(player.GivePrimaryWeapon("Spread")); // shares the laser's pool and fills it
    // The same pointer, not just equal amounts: filling the pool through one weapon fills it for
    // the other. Spread's gift took the laser's 10 to 50 this way.
    EXPECT_EQ(Primary(1).m_pAmmoPool, Primary(2).m_pAmmoPool);
    EXPECT_EQ(Primary(1).GetAmmo(), 50);
    EXPECT_EQ(player.CurrentPrimary(), &Primary(2));
    EXPECT_FALSE(player.GiveAmmo("Ammo_Laser", 5));
    *Primary(1).m_pAmmoPool = 48;
    // 48 + 5 is cut to the maximum of 50, and a partial top-up still counts as taken. The call
    // before it returned false because the pool was full.
    EXPECT_TRUE(player.GiveAmmo("Ammo_Laser", 5));
    EXPECT_EQ(Primary(2).GetAmmo(), 50);

    Secondary(0).m_iAmmo = 8;
    EXPECT_TRUE(player.GiveSecondaryWeapon("Missile", 5));
    // 8 + 5 is cut to 10. The first gift of Mine is cut the same way, from 30 to 10.
    EXPECT_EQ(Secondary(0).m_iAmmo, 10);
    EXPECT_FALSE(player.GiveSecondaryWeapon("Missile", 5));
    EXPECT_TRUE(player.GiveSecondaryWeapon("Mine", 30));
    EXPECT_EQ(Secondary(1).m_iAmmo, 10);
    EXPECT_EQ(player.CurrentSecondary(), &Secondary(1));

    // Taking weapons away: the default never goes; the network hears of the others.
    player.RemovePrimaryWeapon(1);
    EXPECT_TRUE(Primary(0).m_bOwned);
    player.RemovePrimaryWeapon(3);
    EXPECT_FALSE(Primary(2).m_bOwned);
    // Laser in slot 1 is still owned and has ammunition, but the search runs upward from slot 2
    // and wraps, so it meets Pulse in slot 0 first.
    EXPECT_EQ(player.CurrentPrimary(), &Primary(0)); // the next slot upward with ammunition
    player.RemoveSecondaryWeapon(2);
    EXPECT_FALSE(Secondary(1).m_bOwned);
    EXPECT_EQ(player.CurrentSecondary(), &Secondary(0));
    // The arguments of both Remove calls are weapon ids, and these are what is sent. The refused
    // removal of id 1, the default weapon, sends nothing.
    EXPECT_EQ(m_messages.sent, (std::vector<std::string>{"20 0 3", "21 0 2"}));
}

TEST_F(WeaponTest, NitroShieldAndPowerLevel)
{
    zadPlayer& player = Player(0);
    player.m_fNitro = 80.0f;
    EXPECT_TRUE(player.AddNitro(50.0f));
    EXPECT_EQ(player.m_fNitro, 100.0f);
    // 80 + 50 = 130: the tank takes 100 and the remaining 30 go to the reserve. With the tank
    // full, the next call is refused and leaves the reserve alone.
    EXPECT_EQ(player.m_fNitroReserve, 30.0f);
    EXPECT_FALSE(player.AddNitro(50.0f));
    player.m_fNitro = -30.0f; // after a scatter
    EXPECT_TRUE(player.AddNitro(50.0f));
    EXPECT_EQ(player.m_fNitro, 20.0f);
    player.UseNitro(25.0f);
    EXPECT_EQ(player.m_fNitro, 0.0f);
    // The tank held 20 and stops at 0, but the reserve grows by the full 25 that were asked for:
    // 30 + 25 = 55.
    EXPECT_EQ(player.m_fNitroReserve, 55.0f);

    const float max = m_pShip->GetMaxShield();
    m_pShip->m_shield = max;
    EXPECT_FALSE(player.AddShield(10.0f));
    m_pShip->m_shield = max - 5.0f;
    EXPECT_TRUE(player.AddShield(10.0f));
    EXPECT_EQ(m_pShip->m_shield, max);
    // A ship without a skin has no maximum: nothing is added.
    const zadCorvathPlayerSkinInfo* skin = m_pShip->m_pSkin;
    m_pShip->m_pSkin = nullptr;
    m_pShip->m_shield = 1.0f;
    EXPECT_FALSE(player.AddShield(10.0f));
    EXPECT_EQ(m_pShip->m_shield, 1.0f);
    // The skin goes back before the test continues, as the ship's maximum shield depends on it.
    m_pShip->m_pSkin = skin;

    EXPECT_TRUE(player.AddPowerLevel());
    EXPECT_TRUE(player.AddPowerLevel());
    // Two steps lead from level 0 to 2, the highest, and the third is refused.
    EXPECT_FALSE(player.AddPowerLevel());
}

TEST_F(WeaponTest, TheGoldenPodReplacesAndRestoresTheOrbitals)
{
    zadPlayer& player = Player(0);
    player.m_byPowerLevel = 1;
    const int32 ammo[3] = {40, 10, 25};
    for (int32 a : ammo) {
        ASSERT_TRUE(player.AddOrbital());
        // A different amount for each orbital, so that the check at the end also shows their order
        // was kept.
        player.m_cOrbitals.Last().m_nAmmo = a;
    }
    const zadParticle* old = player.m_cOrbitals[0].GetOrbitParticle();
    ASSERT_TRUE(player.GiveGoldenPowerPod(5.0f));
    EXPECT_FALSE(player.GiveGoldenPowerPod(5.0f));
    EXPECT_TRUE(old->IsRemoved());
    ASSERT_EQ(player.m_cOrbitals.Length(), 4u);
    // The pod's own four orbitals start with a full 60, whatever the replaced ones had left.
    EXPECT_EQ(player.m_cOrbitals[3].m_nAmmo, 60);
    EXPECT_EQ(player.m_byPowerLevel, 2);
    // The ship already shows level 2, but the banked level is 1. The call raises that to 2, which
    // is why the level is still 2 after the pod has ended, not 1.
    EXPECT_TRUE(player.AddPowerLevel()); // raises the level restored afterwards
    // Orbitals fire without using ammunition.
    Tic(PCMD_FIREPRIMARY);
    EXPECT_EQ(player.m_cOrbitals[0].m_nAmmo, 60);
    for (int i = 0; i < 4; ++i) {
        // The pod lasts 5 tics. The firing tic above was the first and this loop runs the other
        // four, checking before each that the pod's orbitals are still there. The fifth tic ends
        // the pod and brings the old three back.
        EXPECT_EQ(player.m_cOrbitals.Length(), 4u);
        Tic(0);
    }
    ASSERT_EQ(player.m_cOrbitals.Length(), 3u);
    EXPECT_EQ(player.m_cOrbitals[0].m_nAmmo, 40);
    EXPECT_EQ(player.m_cOrbitals[1].m_nAmmo, 10);
    EXPECT_EQ(player.m_cOrbitals[2].m_nAmmo, 25);
    EXPECT_EQ(player.m_byPowerLevel, 2);
    EXPECT_EQ(m_pShip->m_objectFlags & SHIPFLAG_GOLDENPOWERPOD, 0u);
    for (int32 saved : player.m_nSavedOrbitalAmmo) {
        // -1 marks a free entry. Entries left filled would be taken for banked orbitals when the
        // next pod is given.
        EXPECT_EQ(saved, -1);
    }
}

TEST_F(WeaponTest, BankingDuringTheGoldenPodFillsTheFirstFreeEntry)
{
    zadPlayer& player = Player(0);
    ASSERT_TRUE(player.GiveGoldenPowerPod(100.0f));
    int32* saved = player.m_nSavedOrbitalAmmo;
    saved[0] = 40;
    saved[2] = 25; // entry 1 free: counting entries above 0 would overwrite this one
    ASSERT_TRUE(player.AddOrbital());
    EXPECT_EQ(saved[1], 60);
    EXPECT_EQ(saved[2], 25);
    EXPECT_EQ(player.m_cOrbitals.Length(), 4u); // the orbitals on screen stay
    for (int32 i = 0; i < kMaxOrbitals; ++i) {
        // Every entry is above zero now, so the bank is full and another orbital is refused.
        saved[i] = 5;
    }
    EXPECT_FALSE(player.AddOrbital());

    // Without an orbital the bank takes "OrbitPulsar"'s maximum, or 1 without its ammunition.
    saved[7] = -1;
    player.m_cOrbitals.Clear();
    ASSERT_TRUE(player.AddOrbital());
    EXPECT_EQ(saved[7], 60);
    zadPrimaryWeaponInfo* orbitPulsar = zadPrimaryWeaponDefinition::Find("OrbitPulsar");
    zadPrimaryAmmoInfo* ammo = orbitPulsar->ammo;
    orbitPulsar->ammo = nullptr;
    saved[7] = -1;
    // An EXPECT, since an ASSERT would leave the test here with the shared definition still
    // missing its ammunition. It is put back right after the call.
    EXPECT_TRUE(player.AddOrbital());
    orbitPulsar->ammo = ammo;
    EXPECT_EQ(saved[7], 1);
}

TEST_F(WeaponTest, TheEighthOrbitalUnlocksTheAchievementForLocalPlayersOnly)
{
    zadPuppet* other = SpawnShip(5);
    ASSERT_NE(other, nullptr);
    for (int32 i = 0; i < kMaxOrbitals; ++i) {
        ASSERT_TRUE(Player(5).AddOrbital());
    }
    // The ninth orbital is refused. Player 5 reached the full number before that without unlocking
    // anything.
    EXPECT_FALSE(Player(5).AddOrbital());
    EXPECT_TRUE(m_achievements.unlocked.empty());
    for (int32 i = 0; i < kMaxOrbitals; ++i) {
        // Asked before each gift, so the achievement is still locked after seven orbitals and
        // comes with the eighth.
        EXPECT_TRUE(m_achievements.unlocked.empty());
        ASSERT_TRUE(Player(0).AddOrbital());
    }
    EXPECT_EQ(m_achievements.unlocked, (std::set<std::string>{"ACH_ORBITALS"}));
}

TEST_F(WeaponTest, CyclingAndQuickSelectWhileAFireButtonIsHeld)
{
    zadPlayer& player = Player(0);
    ASSERT_TRUE(player.GivePrimaryWeapon("Laser"));
    ASSERT_TRUE(player.GivePrimaryWeapon("Charger"));
    ASSERT_TRUE(player.GiveSecondaryWeapon("Mine", 3));
    player.m_cmd.m_wActions = PCMD_FIREPRIMARY;
    player.NextPrimaryWeapon(false);
    player.PrevPrimaryWeapon();
    EXPECT_EQ(player.CurrentPrimary(), &Primary(3));
    // With true the held button is ignored. From slot 3 the search wraps to slot 0.
    player.NextPrimaryWeapon(true); // a weapon that ran dry switches while firing
    EXPECT_EQ(player.CurrentPrimary(), &Primary(0));
    // The quick-select wheels only stop while the secondary fire is held.
    player.SelectPrimaryWeapon(1);
    EXPECT_EQ(player.CurrentPrimary(), &Primary(1));
    player.m_cmd.m_wActions = PCMD_FIRESECONDARY;
    player.SelectPrimaryWeapon(3);
    player.SelectSecondaryWeapon(0);
    player.NextSecondaryWeapon(false);
    EXPECT_EQ(player.CurrentPrimary(), &Primary(1));
    EXPECT_EQ(player.CurrentSecondary(), &Secondary(1));

    // Released: cycling in slot order, wrapping, skipping empty and unowned slots.
    player.m_cmd.m_wActions = 0;
    m_sfx.calls.clear();
    player.NextPrimaryWeapon(false);
    // From slot 1 the search passes slot 2, which is not owned.
    EXPECT_EQ(player.CurrentPrimary(), &Primary(3));
    player.NextPrimaryWeapon(false);
    EXPECT_EQ(player.CurrentPrimary(), &Primary(0));
    player.PrevPrimaryWeapon();
    EXPECT_EQ(player.CurrentPrimary(), &Primary(3));
    player.NextSecondaryWeapon(false);
    EXPECT_EQ(player.CurrentSecondary(), &Secondary(0));
    Secondary(1).m_iAmmo = 0;
    player.PrevSecondaryWeapon(); // nothing else has shots: stays
    EXPECT_EQ(player.CurrentSecondary(), &Secondary(0));
    // Each change was announced by the selection sound (no bike computer).
    EXPECT_EQ(m_sfx.calls.size(), 4u);
    EXPECT_EQ(m_sfx.calls[0], "play 96 flags 0 owned");

    // A network command's slot: no announcement, an unowned slot refused.
    m_sfx.calls.clear();
    player.SelectPrimaryBySlot(1);
    EXPECT_EQ(player.CurrentPrimary(), &Primary(1));
    player.SelectPrimaryBySlot(2);
    // Slot 200 lies far beyond the four slots and must be refused before it is used as an index.
    player.SelectPrimaryBySlot(200);
    EXPECT_EQ(player.CurrentPrimary(), &Primary(1));
    EXPECT_TRUE(m_sfx.calls.empty());
}

// The quick-select step of the tic: the wheels are handed weapon ids (Pulse 1, Laser 2, Charger 4;
// Mine 2), the player's slots are select slots (Pulse 0, Laser 1, Charger 3; Mine 1).
TEST_F(WeaponTest, TheQuickSelectWheelsOpenOnTheSelectActionAndChooseOnRelease)
{
    // One tic of the quick-select step: the state of both wheels before it, the buttons and ship
    // flags during it, and the wheels, the player's open flag and the chosen slots after it. The
    // selections are weapon ids, with -1 for none, while the wanted results are slots.
    struct Case {
        const char* name;
        bool primaryOpen, secondaryOpen; // before the tic
        int32 primaryId, secondaryId;    // the wheels' selection before the tic
        uint16 actions;
        uint32 puppetFlags;
        bool wantPrimaryOpen, wantSecondaryOpen, wantFlag;
        int32 wantPrimarySlot, wantSecondarySlot;
    };
    const Case cases[] = {
        {"primaryselect opens the primary wheel", false, false, -1, -1, PCMD_PRIMARYSELECT, 0, true, false, true, 0, 0},
        {"held: no choice yet", true, false, 4, -1, PCMD_PRIMARYSELECT, 0, true, false, true, 0, 0},
        {"released: Charger chosen by its select slot", true, false, 4, -1, 0, 0, false, false, false, 3, 0},
        {"released: an id of no weapon chooses nothing", true, false, 7, -1, 0, 0, false, false, false, 0, 0},
        {"released with firesecondary held: nothing", true, false, 4, -1, PCMD_FIRESECONDARY, 0, false, false, false, 0,
         0},
        {"released with nothing chosen: nothing", true, false, -1, -1, 0, 0, false, false, false, 0, 0},
        {"both held: the secondary wheel, the primary's choice not applied", true, false, 4, -1,
         uint16(PCMD_PRIMARYSELECT | PCMD_SECONDARYSELECT), 0, false, true, true, 0, 0},
        {"secondaryselect closes the primary wheel", true, false, -1, -1, PCMD_SECONDARYSELECT, 0, false, true, true, 0,
         0},
        {"primaryselect closes the secondary wheel", false, true, -1, -1, PCMD_PRIMARYSELECT, 0, true, false, true, 0,
         0},
        {"released: Mine chosen", false, true, -1, 2, 0, 0, false, false, false, 0, 1},
        {"a held ship handles no wheel", false, false, -1, -1, PCMD_PRIMARYSELECT, PSF_SPAWNHOLD, false, false, false,
         0, 0},
    };
    zadPlayer& player = Player(0);
    // Taken before the first Reset, while the spawn hold is off. Reset puts the ship into the
    // hold, and writing these flags back lifts it again; a case may add its own hold on top.
    const uint32 flags = m_pShip->m_dwPuppetFlags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.Reset();
        ASSERT_TRUE(player.GivePrimaryWeapon("Laser"));
        ASSERT_TRUE(player.GivePrimaryWeapon("Charger"));
        ASSERT_TRUE(player.GiveSecondaryWeapon("Mine", 3));
        player.m_pCurrentPrimary = &Primary(0); // the gifts switched to themselves
        player.m_pCurrentSecondary = &Secondary(0);
        // The player's references to the wheels are weak, so these two locals keep the wheels
        // alive for the tic and the checks after it.
        const zadSharedPtr<zadHudWidget> primaryRef{new zadHudQuickSelectPrimaryWidget(&player)};
        const zadSharedPtr<zadHudWidget> secondaryRef{new zadHudQuickSelectSecondaryWidget(&player)};
        auto& primary = static_cast<zadHudQuickSelectWidget&>(*primaryRef);
        auto& secondary = static_cast<zadHudQuickSelectWidget&>(*secondaryRef);
        player.m_hudQuickSelectPrimary = primaryRef;
        player.m_hudQuickSelectSecondary = secondaryRef;
        primary.SetOpen(c.primaryOpen);
        // Set after SetOpen, so the case's choice stands whatever opening the wheel does to the
        // selection.
        primary.m_nSelected = c.primaryId;
        secondary.SetOpen(c.secondaryOpen);
        secondary.m_nSelected = c.secondaryId;
        m_pShip->m_dwPuppetFlags = flags | c.puppetFlags;
        Tic(c.actions);
        m_pShip->m_dwPuppetFlags = flags;
        EXPECT_EQ(primary.IsOpen(), c.wantPrimaryOpen);
        EXPECT_EQ(secondary.IsOpen(), c.wantSecondaryOpen);
        EXPECT_EQ(player.m_bQuickSelectOpen, c.wantFlag);
        EXPECT_EQ(player.CurrentPrimary(), &Primary(c.wantPrimarySlot));
        EXPECT_EQ(player.CurrentSecondary(), &Secondary(c.wantSecondarySlot));
        if (primary.IsOpen()) {
            // The wheel's entries are by weapon id: the default Pulse (slot 0) is entry 1.
            EXPECT_EQ(primary.m_items[0], -1);
            EXPECT_EQ(primary.m_items[1], 1);
        }
    }

    // The reticle hides while either wheel is visible, through its fade-out too.
    player.Reset();
    ASSERT_TRUE(player.GiveSecondaryWeapon("Mine", 3));
    player.m_pCurrentPrimary = &Primary(0);
    player.m_pCurrentSecondary = &Secondary(1);
    m_pShip->m_dwPuppetFlags = flags; // out of the hold the reset put it in
    const zadSharedPtr<zadHudWidget> primaryRef{new zadHudQuickSelectPrimaryWidget(&player)};
    const zadSharedPtr<zadHudWidget> secondaryRef{new zadHudQuickSelectSecondaryWidget(&player)};
    const zadSharedPtr<zadHudWidget> reticleRef{new zadCorvathHudReticle(&player)};
    player.m_hudQuickSelectPrimary = primaryRef;
    player.m_hudQuickSelectSecondary = secondaryRef;
    player.m_hudReticle = reticleRef;
    auto& reticle = static_cast<zadCorvathHudReticle&>(*reticleRef);
    // The wheels tick before the player does. A wheel the player opens in a tic therefore gets its
    // first fade step in the next one, and the checks below count on this order.
    const auto tic = [&](uint16 actions) {
        primaryRef->Tick();
        secondaryRef->Tick();
        Tic(actions);
    };
    tic(PCMD_SECONDARYSELECT);
    EXPECT_TRUE(static_cast<zadHudQuickSelectWidget&>(*secondaryRef).IsOpen());
    EXPECT_FALSE(reticle.IsSuppressed()); // opened this tic, not yet faded in
    tic(PCMD_SECONDARYSELECT);
    EXPECT_TRUE(reticle.IsSuppressed());
    tic(0);
    EXPECT_TRUE(reticle.IsSuppressed());
    // Two fade steps of 1/30 were made before the wheel closed, the second in the tic of the
    // release. The fade falls by the same step, so it has reached zero within these three tics.
    for (int32 i = 0; i < 3; ++i) {
        tic(0);
    }
    EXPECT_FALSE(reticle.IsSuppressed());

    // A reference turned to another widget is taken for what that widget is: a reticle in the
    // primary's place is no wheel; a wheel that is gone opens nothing; the wheel made after it
    // (which may have its address) is the one that opens.
    auto& oldPrimary = static_cast<zadHudQuickSelectWidget&>(*primaryRef);
    player.m_hudQuickSelectPrimary = reticleRef;
    tic(PCMD_PRIMARYSELECT);
    EXPECT_FALSE(oldPrimary.IsOpen());
    EXPECT_FALSE(player.m_bQuickSelectOpen);
    {
        // This local is the wheel's one owner. At the end of the block the wheel is destroyed and
        // the player's weak reference is left without a target.
        const zadSharedPtr<zadHudWidget> gone{new zadHudQuickSelectPrimaryWidget(&player)};
        player.m_hudQuickSelectPrimary = gone;
        tic(0);
    }
    tic(PCMD_PRIMARYSELECT);
    EXPECT_FALSE(player.m_bQuickSelectOpen);
    const zadSharedPtr<zadHudWidget> next{new zadHudQuickSelectPrimaryWidget(&player)};
    player.m_hudQuickSelectPrimary = next;
    tic(PCMD_PRIMARYSELECT);
    EXPECT_TRUE(static_cast<zadHudQuickSelectWidget&>(*next).IsOpen());
    EXPECT_TRUE(player.m_bQuickSelectOpen);
    EXPECT_FALSE(oldPrimary.IsOpen());
    // The player outlives the widgets of this test, so its references are emptied.
    player.m_hudQuickSelectPrimary = zadWeakPtr<zadHudWidget>();
    player.m_hudQuickSelectSecondary = zadWeakPtr<zadHudWidget>();
    player.m_hudReticle = zadWeakPtr<zadHudWidget>();
}

TEST_F(WeaponTest, TheBikeComputerNamesTheSelectedWeaponInsteadOfTheSound)
{
    NamingBikeComp bikeComp;
    zadCorvathBikeComp* old = zadGame::cBikeComp;
    zadGame::cBikeComp = &bikeComp;
    zadPlayer& player = Player(0);
    ASSERT_TRUE(player.GivePrimaryWeapon("Laser"));
    m_sfx.calls.clear();
    player.SelectPrimaryWeapon(0);
    // The pointer goes back before the checks, since the bike computer is a local of this test.
    zadGame::cBikeComp = old;
    // Giving the Laser switched weapons too, with this bike computer already in place, but was not
    // spoken. Just the selection by hand is.
    EXPECT_EQ(bikeComp.said, (std::vector<std::string>{"0 PU"}));
    EXPECT_TRUE(m_sfx.calls.empty());
}

TEST_F(WeaponTest, WithoutADefaultPrimaryTheCurrentWeaponStaysAndOneWarningIsGiven)
{
    RecordingApp app;
    zadPlatformApp* oldApp = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    zadPlayer& player = Player(0);
    ASSERT_TRUE(player.GivePrimaryWeapon("Laser"));
    zadPrimaryWeaponInfo* pulse = zadPrimaryWeaponDefinition::Find("Pulse");
    // Changes the definition that all tests share, and is undone before the checks. With both
    // pools empty the search finds no weapon, and without this mark there is no default to fall
    // back on either.
    pulse->bDefault = false;
    *Primary(0).m_pAmmoPool = 0;
    *Primary(1).m_pAmmoPool = 0;
    // The warning is given once per player until this mark is cleared. Clearing it makes the
    // result independent of tests run earlier, and the two calls below must then log a single
    // line.
    player.m_bWarnedNoDefaultPrimary = false;
    player.NextPrimaryWeapon(true);
    player.NextPrimaryWeapon(true);
    pulse->bDefault = true;
    zadPlatform::cApp = oldApp;
    EXPECT_EQ(player.CurrentPrimary(), &Primary(1));
    EXPECT_EQ(app.log, "zadPlayer: no default primary weapon to fall back on; the current weapon stays\n");
}

// ---- the game's own definitions ---------------------------------------------------------------------

std::string SourceFile(const char* path)
{
    // A file that cannot be opened gives an empty string and no error here; the checks on the
    // parsed definitions then fail.
    std::ifstream in(std::string(ZAD_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WeaponContent, TheGameHasOrbitPulsarAChargeWeaponAndAPickupForEveryScatteredKind)
{
    // A local set of definitions, so the game's own weapons do not mix with the test definitions
    // in the shared one.
    zadPrimaryWeaponDefinition weapons;
    zadDefFile ammo;
    Defs_ParseText("defs/primaryAmmoInfo.txt", SourceFile("data/defs/primaryAmmoInfo.txt").c_str(), ammo);
    // The ammunition is parsed before the weapons, whose ammo pointers are checked below.
    weapons.ParseAmmoFile(ammo);
    zadDefFile file;
    Defs_ParseText("defs/primaryWeaponInfo.txt", SourceFile("data/defs/primaryWeaponInfo.txt").c_str(), file);
    weapons.ParseWeaponFile(file);
    const zadPrimaryWeaponInfo* orbitPulsar = weapons.Lookup("OrbitPulsar");
    ASSERT_NE(orbitPulsar, nullptr);
    EXPECT_LT(orbitPulsar->selectSlot, 0); // never owned as a primary
    ASSERT_NE(orbitPulsar->ammo, nullptr);
    // An orbital's ammunition comes from this maximum, so zero would give orbitals without a shot.
    EXPECT_GT(orbitPulsar->ammo->max, 0);
    zadArray<zadStr> names;
    weapons.AppendWeaponNames(names);
    int charge = 0;
    for (uint32 i = 0; i < names.Length(); ++i) {
        const zadPrimaryWeaponInfo* w = weapons.Lookup(names[i].c_str());
        // Counts the weapons a player can really charge at the first power level: they have a
        // select slot and ammunition, and a charge rate above zero, without which the charge would
        // never reach the 10 a shot needs.
        charge += w->fireType[0] == 3 && w->selectSlot >= 0 && w->ammo != nullptr && w->chargeRate[0] > 0.0f;
    }
    EXPECT_GE(charge, 1);

    zadPickupInfoDefinition pickups;
    Defs_ReadBlocksFromText(pickups.GetBlocks(), "Pickup", "defs/pickups.txt",
                            SourceFile("data/defs/pickups.txt").c_str());
    pickups.ApplyBlocks();
    std::set<std::string> classes;
    pickups.ForEachPickup([&](zadPickupInfo& p) { classes.insert(p.className.c_str()); });
    for (const char* kind :
         {"zadCorvathPowerPod", "zadCorvathNitroPickup", "zadCorvathShieldPickup", "zadCorvathStealthPickup",
          "zadCorvathInvulnerabilityPickup", "zadCorvathOrbitPulsarPickup", "zadCorvathGoldenPowerPodPickup",
          "zadCorvathBountyPickup", "zadCorvathFlagPickup", "zadCorvathPrimaryWeaponPickup",
          "zadCorvathSecondaryWeaponPickup"}) {
        // The set holds each class name once, so 1 means at least one pickup of that class, not
        // exactly one. As an EXPECT it goes on and names every kind that has none.
        EXPECT_EQ(classes.count(kind), 1u) << kind;
    }
}

} // namespace
