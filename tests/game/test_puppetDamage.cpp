// ctest-process: shared
// The ship's damage, death and scatter on the "flight" level: shield then hull, the difficulty
// factors, god, demigod and the invulnerability mark, team immunity, the impulse, the warnings,
// the screen flash and the damage message; the death spin, the explosion, the death wait and the
// death camera; the scatter and its thrown pickups; the flag modes' goal test.
#include "support/cvarHelpers.h"
#include "support/gameFakes.h"
#include "support/puppetHelpers.h"

#include "audio/audio.h"
#include "core/networkState.h"
#include "game/corvathCollision.h"
#include "game/defs/pickupDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/gameMode/gameMode.h"
#include "game/hudWidgets/corvathBikeComp.h"
#include "game/hudWidgets/corvathHudWidgetFlash.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathPickup.h"
#include "game/particles/particleManager.h"
#include "network/packetBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

// ---- recording stand-ins ----------------------------------------------------------------------------------------

class RecordingMessages : public zadNetworkMessages {
public:
    void SendTeamScores() override { lines.push_back("scores"); }
    // The amount is the whole hit and the two other numbers are the values after it. All three are
    // cut to whole numbers, so a shield of 9.5 would be logged as 9. Damage, scatter and score
    // messages share one log, which lets a test check that nothing at all was sent.
    void SendPuppetDamage(zadPlayer* owner, zadCorvathObject* instigator, float amount, float newShield, float newHull,
                          const zadVec3& direction, float impulse) override
    {
        lines.push_back("damage " + std::to_string(owner->m_nId) + " " + std::to_string(int(amount)) + " " +
                        std::to_string(int(newShield)) + " " + std::to_string(int(newHull)));
    }
    void SendScatter(zadPuppet* ship) override { lines.push_back("scatter"); }
    std::vector<std::string> lines;
};

// The fixture creates it with new and hands it to the game instance's mode pointer, so the test
// reads it through a plain pointer and must not delete it.
class RecordingMode : public zadGameMode {
public:
    bool IsTeamGame() override { return team; }
    // Victim and killer are stored as bare pointers, to be compared by identity. Nothing here
    // keeps either object alive.
    void OnPlayerKilled(zadPlayer* player, zadCorvathObject* killer) override { kills.push_back({player, killer}); }
    void EndGame(int32 playerId) override { ended.push_back(playerId); }
    bool team = false;
    std::vector<std::pair<zadPlayer*, zadCorvathObject*>> kills;
    std::vector<int32> ended;
};

// Both ways of speaking go into one list in the order they happen. The one with a pilot reply adds
// " cue " and its number, so a test can tell them apart or accept either.
class RecordingBikeComp : public zadCorvathBikeComp {
public:
    bool Speak(int32 localnum, const char* code) override
    {
        said.push_back(code);
        return true;
    }
    bool SpeakWithPilotReply(int32 localnum, const char* code, int32 cue) override
    {
        said.push_back(std::string(code) + " cue " + std::to_string(cue));
        return true;
    }
    float GetVolume() override { return volume; }
    float volume = 1.0f;
    std::vector<std::string> said;
};

class RecordingParticles : public zadParticleManager {
public:
    zadParticle* Spawn(const zadStr& effectName, zadGameObject* owner, const zadVec3& velocity,
                       const zadVec3& position, const zadQuat& orientation, int32 group, zadParticle* parent,
                       int32 alignment, uint32 flags, const uint8 colour[4], int32 netMode) override
    {
        spawned.push_back(std::string(effectName.c_str()) + " power " + std::to_string(alignment) + " flags " +
                          std::to_string(flags) + (owner != nullptr ? " attached" : ""));
        // No particle object is ever made, so the code under test has to cope with a null result
        // from a spawn.
        return nullptr;
    }
    std::vector<std::string> spawned;
};

// Makes real pickup objects and records what each was made with.
class RecordingPickups : public zadCorvathPickupService {
public:
    // Speed and lifetime are the arguments as they were passed in. The pickup is a borrowed
    // pointer, kept because the caller goes on filling the object in after it is created.
    struct Made {
        std::string className;
        float speed;
        float lifeTime;
        zadCorvathPickup* pickup;
    };
    // Every class yields a plain zadCorvathPickup; the wanted class survives only as the recorded
    // name. The duration is not set here, so a duration that a test reads from the object was put
    // there by the thrower.
    zadCorvathPickup* CreatePickup(const zadRuntimeClass* pClass, zadPickupInfo* pInfo, const zadVec3& position,
                                   int32 group, const zadVec3& direction, float speed, bool bEffects, float lifeTime,
                                   zadCorvathRegenPoint* regenPoint) override
    {
        auto* pickup = new zadCorvathPickup(); // the object list deletes it
        pickup->m_pPickupInfo = pInfo;
        pickup->m_fLifeTime = lifeTime;
        made.push_back({pClass->GetName(), speed, lifeTime, pickup});
        return pickup;
    }
    std::vector<std::string> Classes() const
    {
        std::vector<std::string> out;
        for (const Made& m : made) {
            out.push_back(m.className);
        }
        return out;
    }
    std::vector<Made> made;
};

// A goal list whose answers the test sets.
class FakeGoals : public zadCorvathGoalList {
public:
    // The team is recorded as it came in, and masked only for the lookup, so a bad number cannot
    // leave the four answers: -1 reads answer 3 and 4 reads answer 0. An empty list of tested
    // teams therefore proves that the goals were not asked.
    int32 TestSegment(const zadVec3& start, const zadVec3& end, int32 group, int32 team) override
    {
        tested.push_back(team);
        return answer[team & 3];
    }
    // Only the call is noted. No flag pickup appears in the level, so a test that needs a flag
    // lying at home has to make one itself.
    bool SpawnTeamFlag(int32 team) override
    {
        returned.push_back(team);
        return true;
    }
    int32 answer[4] = {0, 0, 0, 0};
    std::vector<int32> tested;
    std::vector<int32> returned;
};

// The pickup classes the scatter throws, registered for these tests when nothing else has.
zadObject* NewTestPickup()
{
    return new zadCorvathPickup();
}

const char* const kThrownClasses[] = {
    "zadCorvathGoldenPowerPodPickup", "zadCorvathBountyPickup",   "zadCorvathFlagPickup",
    "zadCorvathPrimaryWeaponPickup",  "zadCorvathShieldPickup",   "zadCorvathPowerPod",
    "zadCorvathNitroPickup",          "zadCorvathStealthPickup",  "zadCorvathInvulnerabilityPickup",
    "zadCorvathFlagRedPickup",        "zadCorvathFlagBluePickup", "zadCorvathOrbitPulsarPickup"};

// The pickup table holds these definitions only, whatever an earlier test of the process read
// into it.
void ReadScatterDefinitions()
{
    for (const char* name : kThrownClasses) {
        // The registered classes outlast a single test, so each name is looked up first and added
        // only once in the process. A class that is already registered stays in use as it is.
        if (zadRuntimeClass::Find(name) == nullptr) {
            new zadRuntimeClass(name, &zadCorvathPickup::StaticClass(), &NewTestPickup);
        }
    }
    // Built once and kept, since the text is the same for each test. The first entry reads "Pickup
    // 1 { class zadCorvathGoldenPowerPodPickup }". The counter moves on only for classes that are
    // written, so the eleven names other than the primary weapon get the types 1 to 11.
    static const std::string text = [] {
        std::string text;
        int type = 1;
        for (const char* name : kThrownClasses) {
            // The primary weapon class is left out here because it needs one entry per gun, each
            // with its own weaponDef. Those entries follow below with the types 100 to 107.
            if (std::string(name) != "zadCorvathPrimaryWeaponPickup") {
                text += "Pickup " + std::to_string(type++) + " { class " + name + " }\n";
            }
        }
        for (int w = 0; w < 8; ++w) {
            // Gun0 to Gun7 are also the names the scatter tests give to their weapon definitions.
            // Change both together, or the thrown weapons no longer match an entry of this table.
            text += "Pickup " + std::to_string(100 + w) + " { class zadCorvathPrimaryWeaponPickup weaponDef Gun" +
                    std::to_string(w) + " }\n";
        }
        return text;
    }();
    zadPickupInfoDefinition& pickups = zadPickupInfoDefinition::Instance();
    pickups.Clear();
    Defs_ReadBlocksFromText(pickups.GetBlocks(), "Pickup", "defs/pickups.txt", text.c_str());
    pickups.ApplyBlocks();
}

// Replaces the global services with the recorders above for the length of one test. The recorders
// are members of the fixture, so the globals must be put back before it is destroyed, or they
// would point at dead objects for the next test in the same process.
class DamageTest : public PuppetTest {
protected:
    void SetUp() override
    {
        PuppetTest::SetUp();
        ReadScatterDefinitions();
        m_pOldMessages = zadGame::cNetworkMessages;
        zadGame::cNetworkMessages = &m_messages;
        m_pOldNet = zad::cNetworkState;
        zad::cNetworkState = &m_net;
        m_pOldBikeComp = zadGame::cBikeComp;
        zadGame::cBikeComp = &m_bikeComp;
        m_pOldParticles = zadGame::cParticles;
        zadGame::cParticles = &m_particles;
        m_pOldPickups = zadGame::cPickups;
        zadGame::cPickups = &m_pickups;
        m_pOldAudio = zad::cAudio;
        // Set by hand so that the audio object counts as running, without any start-up call being
        // made on it.
        m_audio.m_bInitialized = true;
        zad::cAudio = &m_audio;
        zadGameInstance& game = GameInstance();
        // Release gives up ownership without deleting, so the earlier mode stays alive while the
        // recorder stands in for it. TearDown hands the same pointer back.
        m_pOldMode = game.m_pGameMode.Release();
        m_pMode = new RecordingMode();
        // The scores are global and may hold points from an earlier test, while the goal tests
        // expect exact totals counted from 0.
        for (int32& score : teamScores) {
            score = 0;
        }
        game.m_pGameMode.Reset(m_pMode);
        LoadFlight();
        // This has to follow LoadFlight, because the goal list belongs to the level. The level
        // takes over the fake, and m_pGoals only points at it.
        m_pGoals = new FakeGoals();
        zadCorvathGame::GetLevel()->m_goals.Reset(m_pGoals);
    }
    void TearDown() override
    {
        zadGameInstance& game = GameInstance();
        // Gives the instance its earlier mode back. The recording mode goes with this call, so
        // m_pMode must not be used afterwards.
        game.m_pGameMode.Reset(m_pOldMode);
        zad::cAudio = m_pOldAudio;
        zadGame::cPickups = m_pOldPickups;
        zadGame::cParticles = m_pOldParticles;
        zadGame::cBikeComp = m_pOldBikeComp;
        zad::cNetworkState = m_pOldNet;
        zadGame::cNetworkMessages = m_pOldMessages;
        PuppetTest::TearDown();
    }

    // A live ship of player id, out of its spawn hold and without the respawn's invulnerability.
    zadPuppet* LiveShip(int32 id)
    {
        zadPuppet* ship = SpawnShip(id);
        // The mark, the power-up bit and both timers are cleared together. A ship that kept the
        // mark would ignore hits from others, and the damage tests would measure nothing.
        ship->m_objectFlags &= ~int32(SHIPFLAG_INVULNERABLE);
        ship->m_dwPuppetFlags &= ~uint32(PSF_SPAWNHOLD | PSF_INVULPOWERUP);
        ship->m_fSpawnHold = 0.0f;
        ship->m_fInvulnerableTime = 0.0f;
        return ship;
    }

    zadAudio m_audio;
    RecordingMessages m_messages;
    RecordingNetworkState m_net;
    RecordingBikeComp m_bikeComp;
    RecordingParticles m_particles;
    RecordingPickups m_pickups;
    RecordingMode* m_pMode = nullptr;
    FakeGoals* m_pGoals = nullptr;

private:
    zadNetworkMessages* m_pOldMessages = nullptr;
    zadNetworkState* m_pOldNet = nullptr;
    zadCorvathBikeComp* m_pOldBikeComp = nullptr;
    zadParticleManager* m_pOldParticles = nullptr;
    zadCorvathPickupService* m_pOldPickups = nullptr;
    zadGameMode* m_pOldMode = nullptr;
    zadAudio* m_pOldAudio = nullptr;
};

// Forward is +y here, which is why the push tests read the y part of the velocity.
const zadVec3 kForward(0.0f, 1.0f, 0.0f);

// ---- damage ------------------------------------------------------------------------------------------------------

TEST_F(DamageTest, TheShieldTakesTheWholeHitWhileItLastsThenTheHull)
{
    zadPuppet* ship = LiveShip(0);
    const float hull = ship->m_hull;
    // A shield of 5 against a hit of 100: the shield drops to 0 and the other 95 are lost instead
    // of reaching the hull. Only the second hit, which meets an empty shield, costs hull, and that
    // stops at 0.
    ship->m_shield = 5.0f;
    ship->TakeDamage(nullptr, 100.0f, ship->m_origin, kForward, 0.0f);
    EXPECT_EQ(ship->m_shield, 0.0f);
    EXPECT_EQ(ship->m_hull, hull);
    ship->TakeDamage(nullptr, 100.0f, ship->m_origin, kForward, 0.0f);
    EXPECT_EQ(ship->m_hull, hull > 100.0f ? hull - 100.0f : 0.0f);
    // The message carries the full 100, not the 5 the shield had left to lose, followed by the new
    // shield 0 and the still untouched hull.
    EXPECT_EQ(m_messages.lines.front(), "damage 0 100 0 " + std::to_string(int(hull)));
    EXPECT_EQ(ship->GetMaxShield(), ship->m_pSkin->bikeModInfo->startShield);
    EXPECT_EQ(ship->GetMaxHull(), ship->m_pSkin->bikeModInfo->startHull);
    // Full values come from the land handling also in water, and are 128 without a skin.
    ship->m_pHandling = ship->m_pSkin->bikeModInWaterInfo;
    // The maximum is still the land value although the handling in use is now the one for water,
    // so a ship's full shield does not change when it dives.
    EXPECT_EQ(ship->GetMaxShield(), ship->m_pSkin->bikeModInfo->startShield);
    ship->m_pSkin = nullptr;
    ship->m_pHandling = nullptr;
    EXPECT_EQ(ship->GetMaxShield(), 128.0f);
    EXPECT_EQ(ship->GetMaxHull(), 128.0f);
}

TEST_F(DamageTest, EnemyDamageFollowsTheDifficultyClampedToItsTable)
{
    zadPuppet* ship = LiveShip(0);
    ScriptedEnemy enemy;
    const struct {
        const char* difficulty;
        // For a hit of 10 the factors come out as 0.25, 0.5, 0.95 and 1.9. The value -7 is treated
        // as 0 and 12 as 3, so a setting outside the range cannot read past the table.
        float removed;
    } cases[] = {{"0", 2.5f}, {"1", 5.0f}, {"2", 9.5f}, {"3", 19.0f}, {"-7", 2.5f}, {"12", 19.0f}};
    for (const auto& c : cases) {
        ScopedCvar difficulty(g_difficulty, c.difficulty);
        // Refilled for each case so that the shield can absorb the whole scaled hit. An emptied
        // shield would cap the measured loss.
        ship->m_shield = 100.0f;
        ship->TakeDamage(&enemy, 10.0f, ship->m_origin, kForward, 0.0f);
        EXPECT_FLOAT_EQ(100.0f - ship->m_shield, c.removed) << c.difficulty;
    }
    // Other instigators are not scaled.
    ScopedCvar difficulty(g_difficulty, "0");
    ship->m_shield = 100.0f;
    ship->TakeDamage(nullptr, 10.0f, ship->m_origin, kForward, 0.0f);
    EXPECT_EQ(ship->m_shield, 90.0f);
}

TEST_F(DamageTest, GodDemigodAndTheInvulnerabilityMark)
{
    zadPuppet* ship = LiveShip(0);
    zadPuppet* other = LiveShip(1);
    const float shield = ship->m_shield, hull = ship->m_hull;

    // God mode: only the push of the hit (its kick has the amount 0).
    ship->m_dwPuppetFlags |= PSF_INVULNERABLE;
    ship->m_velocity = zadVec3(0.0f, 0.0f, 0.0f);
    // The hit pushes along x with force 8 and amount 4. That gives 0.5, the same as for a ship
    // that can be hurt, while shield, hull and the message log stay as they were.
    ship->TakeDamage(other, 4.0f, ship->m_origin, zadVec3(1.0f, 0.0f, 0.0f), 8.0f);
    EXPECT_EQ(ship->m_shield, shield);
    EXPECT_EQ(ship->m_hull, hull);
    EXPECT_FLOAT_EQ(ship->m_velocity.x, 0.5f);
    EXPECT_TRUE(m_messages.lines.empty());
    ship->m_dwPuppetFlags &= ~uint32(PSF_INVULNERABLE);

    // The invulnerability mark (power-up, respawn) protects against others...
    ship->m_objectFlags |= SHIPFLAG_INVULNERABLE;
    ship->TakeDamage(other, 500.0f, ship->m_origin, kForward, 0.0f);
    // Damage without an instigator is held off by the mark as well, not just hits from another
    // ship.
    ship->TakeDamage(nullptr, 500.0f, ship->m_origin, kForward, 0.0f);
    EXPECT_EQ(ship->m_shield, shield);
    EXPECT_EQ(ship->m_hull, hull);
    EXPECT_TRUE(m_messages.lines.empty());
    // ...but not against the ship's own damage ("suicide").
    ship->TakeDamage(ship, 100000.0f, ship->m_origin, kForward, 1.0f);
    ship->TakeDamage(ship, 100000.0f, ship->m_origin, kForward, 1.0f);
    EXPECT_NE(ship->m_dwPuppetFlags & PSF_KILLED, 0u);
    ASSERT_EQ(m_pMode->kills.size(), 1u);

    // Demigod: the hull stays at 1 and the ship never dies of damage.
    other->m_dwPuppetFlags |= PSF_HULL_KEPT;
    other->m_shield = 0.0f;
    for (int i = 0; i < 3; ++i) {
        other->TakeDamage(nullptr, 1000.0f, other->m_origin, kForward, 0.0f);
    }
    EXPECT_EQ(other->m_hull, 1.0f);
    EXPECT_EQ(other->m_dwPuppetFlags & PSF_KILLED, 0u);
}

TEST_F(DamageTest, TeamMatesAndTheShipItselfCannotHurtItInATeamGame)
{
    zadPuppet* ship = LiveShip(0);
    zadPuppet* mate = LiveShip(1);
    zadPuppet* enemy = LiveShip(2);
    Player(0).m_nTeam = 0;
    Player(1).m_nTeam = 0;
    Player(2).m_nTeam = 1;
    const float shield = ship->m_shield;

    m_pMode->team = true;
    ship->TakeDamage(mate, 10.0f, ship->m_origin, kForward, 0.0f);
    // In a team game the ship counts as its own team mate, so its own hit is refused too. Outside
    // team games the same hit goes through, as checked further down.
    ship->TakeDamage(ship, 10.0f, ship->m_origin, kForward, 0.0f);
    EXPECT_EQ(ship->m_shield, shield);
    ship->TakeDamage(enemy, 10.0f, ship->m_origin, kForward, 0.0f);
    EXPECT_EQ(ship->m_shield, shield - 10.0f);

    m_pMode->team = false;
    ship->TakeDamage(ship, 10.0f, ship->m_origin, kForward, 0.0f);
    ship->TakeDamage(mate, 10.0f, ship->m_origin, kForward, 0.0f);
    // The enemy's hit took 10 and the two hits outside the team game took 10 each, which makes 30
    // in all. The team numbers still match at this point, so it is the mode and not the number
    // that protects.
    EXPECT_EQ(ship->m_shield, shield - 30.0f);

    // A network client applies nothing itself.
    m_net.m_state = NETSTATE_JOINED;
    ship->TakeDamage(enemy, 10.0f, ship->m_origin, kForward, 0.0f);
    EXPECT_EQ(ship->m_shield, shield - 30.0f);
}

TEST_F(DamageTest, OnlyForcesUpToSixtyFourPush)
{
    zadPuppet* ship = LiveShip(0);
    // The pushes fit min(force, 16) / (4 * max(amount, 1)), with nothing above force 64. Force 32
    // and amount 4 give 16 / 16 = 1, 8 and 0.5 give 8 / 4 = 2, and 64 and 32 give 16 / 128 =
    // 0.125. A bigger amount therefore pushes less at the same force.
    const struct {
        float force;
        float amount;
        float push; // along the direction
    } cases[] = {
        {70.0f, 4.0f, 0.0f}, {32.0f, 4.0f, 1.0f}, {8.0f, 0.5f, 2.0f}, {0.0f, 4.0f, 0.0f}, {64.0f, 32.0f, 0.125f}};
    for (const auto& c : cases) {
        ship->m_velocity = zadVec3(0.0f, 0.0f, 0.0f);
        // Kept far above the amounts so that no case reaches the hull or kills the ship.
        ship->m_shield = 1000.0f;
        ship->TakeDamage(nullptr, c.amount, ship->m_origin, kForward, c.force);
        EXPECT_FLOAT_EQ(ship->m_velocity.y, c.push) << c.force;
    }
    ship->m_velocity = zadVec3(0.0f, 0.0f, 0.0f);
    // A zero direction has no way to push. The exact comparison with 0 would also catch a velocity
    // that had become NaN.
    ship->TakeDamage(nullptr, 4.0f, ship->m_origin, zadVec3(0.0f, 0.0f, 0.0f), 32.0f);
    EXPECT_EQ(ship->m_velocity.y, 0.0f);
}

TEST_F(DamageTest, ShieldAndHullWarningsAreGivenOnceAndTheFlashTellsWhichWasHit)
{
    zadPuppet* ship = LiveShip(0);
    zadPlayer& player = Player(0);
    zadSharedPtr<zadHudWidget> flashWidget(new zadCorvathHudFlash(&player));
    player.m_hudFlash = flashWidget;
    auto* flash = static_cast<zadCorvathHudFlash*>(flashWidget.Get());
    ship->m_shield = 20.0f;
    ship->m_hull = 100.0f;

    // This takes the shield from 20 to 5, across the warning limit. The flash is bluish for a
    // shield hit (64 in red, 255 in blue) and has these two values swapped for a hull hit.
    ship->TakeDamage(nullptr, 15.0f, ship->m_origin, kForward, 0.0f); // shield 5: SC
    EXPECT_EQ(flash->m_colour[0], 64);
    EXPECT_EQ(flash->m_colour[2], 255);
    EXPECT_EQ(flash->m_iPhase, 3);
    ship->TakeDamage(nullptr, 1.0f, ship->m_origin, kForward, 0.0f);  // shield 4: nothing
    // The 4 points of shield take this whole hit of 10, so the hull still has its 100 and the next
    // hit of 30 leaves 70, just above the limit of 64.
    ship->TakeDamage(nullptr, 10.0f, ship->m_origin, kForward, 0.0f); // shield 0
    ship->TakeDamage(nullptr, 30.0f, ship->m_origin, kForward, 0.0f); // hull 70: nothing
    EXPECT_EQ(flash->m_colour[0], 255);
    EXPECT_EQ(flash->m_colour[2], 64);
    ship->TakeDamage(nullptr, 10.0f, ship->m_origin, kForward, 0.0f); // hull 60: HC
    ship->TakeDamage(nullptr, 10.0f, ship->m_origin, kForward, 0.0f); // hull 50: nothing
    ASSERT_EQ(m_bikeComp.said.size(), 2u);
    // The shield warning may be spoken with or without the pilot's reply, so both forms count as
    // right. The total of two above shows that neither warning was repeated on the later hits.
    EXPECT_TRUE(m_bikeComp.said[0] == "SC" || m_bikeComp.said[0] == "SC cue 153") << m_bikeComp.said[0];
    EXPECT_EQ(m_bikeComp.said[1], "HC");

    // The shield warning comes back once the shield recovered above 10.
    ship->m_shield = 11.0f;
    // A tic has to run while the shield stands at 11, above the limit, so that the warning is
    // ready again before the next hit brings it down to 9.
    Tic(player, 0);
    ship->TakeDamage(nullptr, 2.0f, ship->m_origin, kForward, 0.0f);
    EXPECT_EQ(m_bikeComp.said.size(), 3u);
    // A drop from above 10 to at most 64 in one hit raises both: the hull's code is said.
    ship->m_dwPuppetFlags &= ~uint32(PSF_SHIELDMSG | PSF_HULLMSG);
    ship->m_shield = 0.0f;
    ship->m_hull = 30.0f;
    ship->TakeDamage(nullptr, 1.0f, ship->m_origin, kForward, 0.0f);
    EXPECT_TRUE(m_bikeComp.said.back() == "HC" || m_bikeComp.said.back() == "HC cue 153") << m_bikeComp.said.back();
}

// ---- the damage message ---------------------------------------------------------------------------------------------

TEST_F(DamageTest, TheClientAppliesTheServersFiniteValuesOnly)
{
    zadPuppet* ship = LiveShip(3);
    zadPuppet* shooter = LiveShip(1);
    // The message names its instigator by net id, so the shooter gets the id 1 that the message
    // carries.
    shooter->m_netID = 1;
    zadPuppetDamageMessage message;
    message.m_byPlayer = 3;
    message.m_wInstigator = 1;
    message.m_fAmount = 30.0f;
    message.m_fShield = 12.0f;
    message.m_fHull = 90.0f;
    message.m_vDirection = kForward;
    message.m_fImpulse = 0.0f;
    zadPacketBuffer buffer;
    ASSERT_TRUE(message.Write(buffer));
    // The message has a fixed length. The short-message check below relies on this by cutting off
    // a single byte.
    EXPECT_EQ(buffer.Length(), zadPuppetDamageMessage::kSize);

    m_net.m_state = NETSTATE_JOINED;
    zadPacketBuffer in;
    ASSERT_TRUE(in.SetData(buffer.Data(), buffer.Length()));
    EXPECT_TRUE(Puppet_DoDamageMessage(in));
    // The server's shield and hull replace the client's values outright. The amount of 30 is not
    // subtracted from anything here, so a client that had drifted is set right by the next
    // message.
    EXPECT_EQ(ship->m_shield, 12.0f);
    EXPECT_EQ(ship->m_hull, 90.0f);
    EXPECT_TRUE(m_messages.lines.empty()); // a client sends nothing on

    // Each value that is not finite, a player id outside 0-15 and a short message are refused.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // Seven fields and three bad values make 21 messages, each with exactly one bad field, so a
    // check that was left out for one field shows up under that field's number.
    for (int field = 0; field < 7; ++field) {
        for (float value : bad) {
            zadPuppetDamageMessage m = message;
            // The pointers lead into this pass's copy, so the good message stays unchanged for the
            // next pass.
            float* fields[7] = {&m.m_fAmount,      &m.m_fShield,      &m.m_fHull,   &m.m_vDirection.x,
                                &m.m_vDirection.y, &m.m_vDirection.z, &m.m_fImpulse};
            *fields[field] = value;
            zadPacketBuffer out;
            m.Write(out);
            zadPacketBuffer read;
            read.SetData(out.Data(), out.Length());
            EXPECT_FALSE(Puppet_DoDamageMessage(read)) << field;
        }
    }
    zadPuppetDamageMessage wrongPlayer = message;
    // 16 is the first id past the valid range 0 to 15.
    wrongPlayer.m_byPlayer = 16;
    zadPacketBuffer out;
    wrongPlayer.Write(out);
    zadPacketBuffer read;
    read.SetData(out.Data(), out.Length());
    EXPECT_FALSE(Puppet_DoDamageMessage(read));
    zadPacketBuffer shortMessage;
    shortMessage.SetData(buffer.Data(), buffer.Length() - 1);
    EXPECT_FALSE(Puppet_DoDamageMessage(shortMessage));
    // After all the refusals the ship still has the values of the one accepted message, so no NaN
    // or infinity was stored before a message was turned down.
    EXPECT_EQ(ship->m_shield, 12.0f);
    EXPECT_EQ(ship->m_hull, 90.0f);
}

// ---- death
// ------------------------------------------------------------------------------------------------------------

class DeathTest : public DamageTest {
protected:
    void SetUp() override
    {
        DamageTest::SetUp();
        m_pSkin = zadCorvathPlayerSkinDefinition::Find("Skin_Dadidured");
        // The skin definition is found by name in a table that outlives the test, and it is
        // changed in place. TearDown therefore clears the name again, or later tests in the
        // process would get this explosion too.
        m_pSkin->deathExplosionParticle = "shipExplosion";
    }
    void TearDown() override
    {
        m_pSkin->deathExplosionParticle = zadStr();
        DamageTest::TearDown();
    }
    zadCorvathPlayerSkinInfo* m_pSkin = nullptr;
};

TEST_F(DeathTest, AKilledShipSpinsExplodesWaitsAndAsksForItsRespawn)
{
    zadPuppet* ship = LiveShip(0);
    zadPlayer& player = Player(0);
    ship->TakeDamage(ship, 100000.0f, ship->m_origin, kForward, 1.0f);
    ship->TakeDamage(ship, 100000.0f, ship->m_origin, kForward, 1.0f);
    ASSERT_EQ(ship->m_iDeathState, DEATHSTATE_SPINNING);
    ASSERT_EQ(m_pMode->kills.size(), 1u);
    EXPECT_EQ(m_pMode->kills[0].first, &player);
    EXPECT_EQ(m_pMode->kills[0].second, ship);
    EXPECT_EQ(m_bikeComp.said.back(), "DY");

    const zadQuat before = ship->m_orientation;
    // Starts at 1 and stops one short, so the ship must still be spinning after 119 tics. The
    // explosion belongs to the tic after the loop and must come neither earlier nor later.
    for (int tic = 1; tic < zadPuppet::kDeathSpinTics; ++tic) {
        Tic(player, 0);
        ASSERT_EQ(ship->m_iDeathState, DEATHSTATE_SPINNING) << tic;
    }
    EXPECT_NE(ship->m_orientation.w, before.w);
    EXPECT_TRUE(m_particles.spawned.empty());
    Tic(player, 0); // the 120th
    EXPECT_EQ(ship->m_iDeathState, DEATHSTATE_EXPLODED);
    EXPECT_TRUE(ship->IsHidden());
    // Comparing the whole list proves that there was exactly one explosion, attached to the ship
    // although the ship itself is now hidden.
    EXPECT_EQ(m_particles.spawned, std::vector<std::string>{"shipExplosion power -1 flags 0 attached"});
    EXPECT_NE(ship->m_dwPuppetFlags & PSF_DEATHCAM, 0u);

    // 250 tics of waiting: buttons do nothing before them.
    for (int tic = 1; tic < zadPuppet::kDeathWaitTics; ++tic) {
        Tic(player, PCMD_FIREPRIMARY);
        ASSERT_EQ(ship->m_iDeathState, DEATHSTATE_EXPLODED) << tic;
    }
    const zadVec3 wreck = ship->m_origin;
    Tic(player, 0);
    EXPECT_EQ(ship->m_iDeathState, DEATHSTATE_WAITING);
    // Without a button the ship stays in the waiting state for as long as the player likes. The
    // nitro button two lines on shows that it need not be the fire button.
    Tic(player, 0);
    EXPECT_EQ(ship->m_iDeathState, DEATHSTATE_WAITING);
    Tic(player, PCMD_NITRO);
    EXPECT_EQ(ship->m_iDeathState, DEATHSTATE_RESPAWN);
    const float time = ship->m_fDeathTime;
    Tic(player, PCMD_NITRO);
    // The timer stands still in this state, and the wreck has not moved since the end of the wait.
    // A second press changes nothing.
    EXPECT_EQ(ship->m_fDeathTime, time); // state 4 waits for the game mode
    EXPECT_EQ(ship->m_origin.x, wreck.x);
    EXPECT_EQ(ship->m_origin.y, wreck.y);
    EXPECT_EQ(ship->m_origin.z, wreck.z);
}

TEST_F(DeathTest, ASpinningShipThatTouchesAWallExplodesAtOnce)
{
    zadPuppet* ship = LiveShip(0);
    zadPlayer& player = Player(0);
    ship->m_origin = zadVec3(0.0f, 1700.0f, 0.0f);
    // The position was set by hand, so the ship is linked again to be in the right group for the
    // collision test.
    ship->LinkToGroups();
    ship->Kill(nullptr);
    int tics = 0;
    // The spin length is also the upper bound of the loop, so a missed wall ends in a failed check
    // and not in an endless loop. The speed is set again before each tic to keep the ship heading
    // for the wall.
    while (ship->m_iDeathState == DEATHSTATE_SPINNING && tics < zadPuppet::kDeathSpinTics) {
        ship->m_velocity = zadVec3(0.0f, 100.0f, 0.0f);
        Tic(player, 0);
        ++tics;
    }
    EXPECT_EQ(ship->m_iDeathState, DEATHSTATE_EXPLODED);
    EXPECT_LT(tics, 10);
    // The explosion restarts the timer, so the wait that follows is full length even when the spin
    // was cut short. The speed of 100 set just before the tic is gone too.
    EXPECT_EQ(ship->m_fDeathTime, 0.0f);
    EXPECT_EQ(m_particles.spawned.size(), 1u);
    EXPECT_EQ(ship->m_velocity.y, 0.0f);
}

TEST_F(DeathTest, TheDeathCameraOrbitsAt375UnitsAndIsPulledInByWalls)
{
    zadPuppet* ship = LiveShip(0);
    zadPlayer& player = Player(0);
    zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    // 375 out and 375 up give a distance of 375 * sqrt(2), about 530. A camera pulled in by a wall
    // has to be more than 100 closer than that.
    const float full = zadPuppet::kDeathCamDistance * std::sqrt(2.0f);
    const struct {
        zadVec3 origin;
        float angle;
        bool pulledIn;
    } cases[] = {{{0.0f, 0.0f, 0.0f}, 0.0f, false},
                 {{0.0f, 0.0f, 0.0f}, 1.0f, false},
                 {{0.0f, 1800.0f, 0.0f}, zadMath::PI, true},
                 {{0.0f, 0.0f, 1800.0f}, 0.5f, true}};
    for (const auto& c : cases) {
        ship->m_origin = c.origin;
        ship->m_group = 0;
        ship->m_fDeathCamAngle = c.angle;
        // No look input, so the update leaves the angle at the value of the case.
        player.m_cmd.m_fLookX = 0.0f;
        ship->UpdateDeathCamera(player);
        // 375 out, 375 up, behind the angle; the trace from the ship pulls it in.
        const zadVec3 wanted = c.origin + zadVec3(-std::sin(c.angle) * 375.0f, -std::cos(c.angle) * 375.0f, 375.0f);
        zadCorvathTraceResult trace;
        // Repeats the trace that the camera should make, ignoring the ship itself, since the line
        // starts inside it. The hit point is the expected place, or the wanted point when nothing
        // is in the way.
        const bool hit = zadCorvathCollision::TraceLine(trace, c.origin, wanted, 0, ship,
                                                        zadCorvathCollision::kTraceBGObjectsOnly, nullptr);
        const zadVec3 expected = hit ? trace.m_hitPoint : wanted;
        EXPECT_NEAR(ship->m_vCameraOrigin.Distance(expected), 0.0f, 1e-3f);
        const float distance = ship->m_vCameraOrigin.Distance(ship->m_origin);
        if (c.pulledIn) {
            EXPECT_LT(distance, full - 100.0f);
        } else {
            EXPECT_NEAR(distance, full, 1.0f);
        }
        // The camera looks at the ship from inside the level.
        zadVec3 look = ship->m_origin - ship->m_vCameraOrigin;
        look.Normalize();
        zadMatrix towardShip;
        towardShip.FromDirection(look);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(ship->m_mCamera.m[i][j], towardShip.m[i][j], 1e-4f);
            }
        }
        // The group must be the one the camera is in, which need not be the ship's once the camera
        // has been moved away from it.
        EXPECT_TRUE(level.PointInGroup(ship->m_vCameraOrigin, uint32(ship->m_nCameraGroup)));
    }
    // The look input turns it, wrapped into [-pi, pi]; input that is not finite does not.
    ship->m_origin = zadVec3(0.0f, 0.0f, 0.0f);
    ship->m_fDeathCamAngle = 3.0f;
    player.m_cmd.m_fLookX = 0.5f;
    ship->UpdateDeathCamera(player);
    // 3.0 + 0.5 = 3.5 is past pi, so a full turn is taken off and about -2.783 remains.
    EXPECT_NEAR(ship->m_fDeathCamAngle, 3.5f - 2.0f * zadMath::PI, 1e-5f);
    // Infinity must be dropped before it is added, because an angle that is not finite would stay
    // so and spoil every later camera position.
    player.m_cmd.m_fLookX = std::numeric_limits<float>::infinity();
    ship->UpdateDeathCamera(player);
    EXPECT_NEAR(ship->m_fDeathCamAngle, 3.5f - 2.0f * zadMath::PI, 1e-5f);
}

// ---- scatter
// ----------------------------------------------------------------------------------------------------------

TEST_F(DamageTest, AScatterAlwaysKicksFullyAndBlocksPickupsFor60Tics)
{
    zadPuppet* ship = LiveShip(0);
    zadPuppet* twin = LiveShip(1);
    for (uint32 seed = 1; seed < 6; ++seed) {
        zadMath::SeedRandom(seed);
        // The random state is kept so that the twin can draw the same direction as the scatter
        // did. This holds only while the direction is the first thing Scatter draws; a random call
        // put before it would break the comparison.
        const uint64 start = zadMath::randomSeed;
        // The twin gets the same orientation so that one direction in the world gives both ships
        // the same kick in their own axes.
        twin->m_orientation = ship->m_orientation;
        twin->m_invRotation = ship->m_invRotation;
        ship->m_fPickupDelay = 0.0f; // a ship hit again while it runs would throw its shield out
        ship->Scatter();
        zadMath::randomSeed = start;
        zadVec3 direction(0.0f, 0.0f, 0.0f);
        direction.Randomize(1.0f);
        // The full strength is 64 whatever direction was drawn, and the scatter has to match it
        // for each seed.
        twin->Kick(direction, 64.0f);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(ship->m_kick[k].m_fImpulse, twin->m_kick[k].m_fImpulse) << seed;
        }
    }
    EXPECT_EQ(m_messages.lines.back(), "scatter");
    EXPECT_EQ(m_sfx.calls.back(), "play 161 flags 0 owned");
    EXPECT_EQ(ship->m_fPickupDelay, 60.0f);
    for (int tic = 0; tic < 60; ++tic) {
        // The delay falls by one per tic and reaches exactly 0 after 60.
        Tic(Player(0), 0);
    }
    EXPECT_EQ(ship->m_fPickupDelay, 0.0f);
}

TEST_F(DamageTest, CheatBitTwoStopsTheWholeScatter)
{
    zadPuppet* ship = LiveShip(0);
    Player(0).m_fNitro = 100.0f;
    GameInstance().m_cheatFlags = 0x2;
    // Counted beforehand, because spawning the ship may already have made sounds. Only the scatter
    // itself must add none.
    const size_t sounds = m_sfx.calls.size();
    ship->Scatter();
    EXPECT_TRUE(m_messages.lines.empty());
    EXPECT_EQ(m_sfx.calls.size(), sounds);
    EXPECT_TRUE(m_pickups.made.empty());
    EXPECT_EQ(ship->m_fPickupDelay, 0.0f);
    EXPECT_EQ(ship->m_kick[0].m_fImpulse, 0.0f);
    EXPECT_EQ(Player(0).m_fNitro, 100.0f);
}

TEST_F(DamageTest, TheScatterThrowsTheFirstTenInStepOrder)
{
    LiveShip(0);
    zadPlayer& player = Player(0);
    // Eight primary weapons, power level 2 and nitro 70: twelve things, ten thrown.
    std::vector<std::unique_ptr<zadPrimaryWeaponInfo>> guns;
    player.m_primaryWeapons.Clear();
    for (int w = 0; w < 8; ++w) {
        guns.push_back(std::make_unique<zadPrimaryWeaponInfo>());
        guns.back()->name = zadStr(("Gun" + std::to_string(w)).c_str());
        guns.back()->weaponID = 40 + w;
        zadCorvathPrimaryWeapon weapon;
        weapon.m_pDefinition = guns.back().get();
        weapon.m_bOwned = true;
        player.m_primaryWeapons.Push(weapon);
    }
    player.m_byPowerLevel = 2;
    player.m_fNitro = 70.0f;
    player.ScatterPickups();
    // The eight weapons and the two pods fill the ten places, so the two nitro pickups that would
    // come next are not made.
    std::vector<std::string> expected(8, "zadCorvathPrimaryWeaponPickup");
    expected.push_back("zadCorvathPowerPod");
    expected.push_back("zadCorvathPowerPod");
    EXPECT_EQ(m_pickups.Classes(), expected);
    for (uint32 w = 0; w < 8; ++w) {
        // A thrown weapon stays in its slot and only loses its owned mark.
        EXPECT_FALSE(player.m_primaryWeapons[w].m_bOwned);
    }
    EXPECT_EQ(player.m_byPowerLevel, 0);
    // 70 falls by 100 to -30, so the gauge may go below zero. The drop is the same as in the test
    // below, where both nitro pickups really are thrown.
    EXPECT_EQ(player.m_fNitro, -30.0f); // the gauge is emptied even when nothing more is thrown
    player.m_primaryWeapons.Clear();
}

// The orbitals go last: one pickup each while fewer than ten were thrown, the thrown ones taken
// from the end of the array and the rest re-spaced.
TEST_F(DamageTest, TheOrbitalsAreThrownLastAndTakenFromTheEnd)
{
    struct Case {
        const char* name;
        int guns;
        size_t wantOrbitPickups;
        std::vector<int32> wantLeft; // the ammunition of the orbitals left, in order
    };
    // Eight weapons leave two of the ten places. The orbitals with 30 and 20 go from the end of
    // the array and the one with 10 stays.
    const Case cases[] = {
        {"three orbitals alone: all thrown", 0, 3, {}},
        {"after eight weapons: two thrown, the first stays", 8, 2, {10}},
    };
    LiveShip(0);
    zadPlayer& player = Player(0);
    // Kept outside the loop, so that definitions from an earlier case are still there while the
    // player's array refers to them.
    std::vector<std::unique_ptr<zadPrimaryWeaponInfo>> guns;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_pickups.made.clear();
        player.m_primaryWeapons.Clear();
        for (int w = 0; w < c.guns; ++w) {
            guns.push_back(std::make_unique<zadPrimaryWeaponInfo>());
            guns.back()->name = zadStr(("Gun" + std::to_string(w)).c_str());
            guns.back()->weaponID = 40 + w;
            zadCorvathPrimaryWeapon weapon;
            weapon.m_pDefinition = guns.back().get();
            weapon.m_bOwned = true;
            player.m_primaryWeapons.Push(weapon);
        }
        player.m_cOrbitals.Clear();
        for (int32 ammo : {10, 20, 30}) {
            zadCorvathOrbitalWeapon orbital;
            orbital.m_nAmmo = ammo;
            // Any angle other than 0 would do. It makes the re-spacing visible, since a remaining
            // orbital has to end at 0.
            orbital.m_fAngle = 1.0f;
            player.m_cOrbitals.Push(std::move(orbital));
        }
        player.ScatterPickups();
        const std::vector<std::string> classes = m_pickups.Classes();
        EXPECT_EQ(size_t(std::count(classes.begin(), classes.end(), "zadCorvathOrbitPulsarPickup")),
                  c.wantOrbitPickups);
        std::vector<int32> left;
        for (uint32 i = 0; i < player.m_cOrbitals.Length(); ++i) {
            left.push_back(player.m_cOrbitals[i].m_nAmmo);
            EXPECT_EQ(player.m_cOrbitals[i].m_fAngle, 0.0f); // one left: re-spaced at angle 0
        }
        EXPECT_EQ(left, c.wantLeft);
    }
    player.m_primaryWeapons.Clear();
    player.m_cOrbitals.Clear();
}

TEST_F(DamageTest, ThrownPowerUpsKeepTheirTimeAndFlyAtFifteenToThirty)
{
    zadPuppet* ship = LiveShip(0);
    zadPlayer& player = Player(0);
    ship->GiveStealth(500.0f);
    ship->GiveInvulnerability(700.0f);
    ship->m_objectFlags |= SHIPFLAG_GOLDENPOWERPOD | int32(kShipFlagBounty);
    player.m_fGoldenPodTime = 900.0f;
    player.m_fNitro = 70.0f;
    // The pod runs at power level 2 and gives back the level it found (1) when it ends.
    player.m_byPowerLevel = 2;
    // Only one power pod is thrown, not two: the scatter counts the level found before the golden
    // pod and not the raised level of 2.
    player.m_bySavedPowerLevel = 1;
    GameInstance().m_gameMode = GAMEMODE_FREEFORALL;

    ship->Scatter();
    EXPECT_EQ(m_pickups.Classes(),
              (std::vector<std::string>{"zadCorvathGoldenPowerPodPickup", "zadCorvathBountyPickup",
                                        "zadCorvathPowerPod", "zadCorvathNitroPickup", "zadCorvathNitroPickup",
                                        "zadCorvathStealthPickup", "zadCorvathInvulnerabilityPickup"}));
    // The thrower writes the remaining time into the pickup after it was created, so whoever
    // collects it gets what was left and not a full duration.
    EXPECT_EQ(m_pickups.made[0].pickup->m_fDuration, 900.0f);
    EXPECT_EQ(m_pickups.made[1].pickup->m_fLifeTime, 30.0f);
    EXPECT_EQ(m_pickups.made[5].pickup->m_fDuration, 500.0f);
    EXPECT_EQ(m_pickups.made[6].pickup->m_fDuration, 700.0f);
    for (const RecordingPickups::Made& m : m_pickups.made) {
        EXPECT_GE(m.speed, 15.0f);
        EXPECT_LE(m.speed, 30.0f);
        // The bounty is left out of the range because it has a fixed lifetime of its own, checked
        // above as 30.
        if (m.className != "zadCorvathBountyPickup") {
            EXPECT_GE(m.lifeTime, 0.0f);
            EXPECT_LE(m.lifeTime, 1200.0f);
        }
    }
    // The golden pod's mark is missing from this check because the scatter leaves it set. The test
    // clears it by hand before scattering again.
    EXPECT_EQ(ship->m_objectFlags & (SHIPFLAG_STEALTH | SHIPFLAG_INVULNERABLE | int32(kShipFlagBounty)), 0);
    EXPECT_EQ(ship->m_fStealthTime, 0.0f);
    EXPECT_EQ(ship->m_fInvulnerableTime, 0.0f);
    EXPECT_EQ(player.m_fNitro, -30.0f);

    // Scattered again while the pickup delay runs: the shield goes too; single player keeps the
    // pickups for good.
    GameInstance().m_gameMode = GAMEMODE_SINGLEPLAYER;
    ship->m_objectFlags &= ~int32(SHIPFLAG_GOLDENPOWERPOD); // the pod's end is the inventory's
    m_pickups.made.clear();
    // The first scatter left the pickup delay running and took everything else, so the shield is
    // the only thing left to throw. Its lifetime of -1 means that it does not run out.
    ship->Scatter();
    ASSERT_EQ(m_pickups.Classes(), std::vector<std::string>{"zadCorvathShieldPickup"});
    EXPECT_EQ(m_pickups.made[0].lifeTime, -1.0f);
    // A client throws nothing.
    m_pickups.made.clear();
    m_net.m_state = NETSTATE_JOINED;
    // Gives the player something to throw, so that the empty list shows the client's refusal and
    // not a lack of pickups.
    player.m_byPowerLevel = 2;
    ship->Scatter();
    EXPECT_TRUE(m_pickups.made.empty());
}

// ---- goals
// ------------------------------------------------------------------------------------------------------------

TEST_F(DamageTest, AFlagCarriedIntoTheOwnGoalScoresInFlagChase)
{
    zadPuppet* ship = LiveShip(0);
    Player(0).m_nTeam = 2;
    GameInstance().m_gameMode = GAMEMODE_FLAGCHASE;
    ScopedCvar limit(sv_pointlimit, "2");

    // The goal already answers with 1 for the player's team, so the missing flag is the only
    // reason why nothing is scored. Later the flag is there and the answer -1 must not score
    // either.
    m_pGoals->answer[2] = 1;
    ship->CheckGoals(ship->m_origin); // no flag carried: nothing
    EXPECT_EQ(teamScores[2], 0);
    ship->m_objectFlags |= int32(kShipFlagFlagChase);
    m_pGoals->answer[2] = -1;
    ship->CheckGoals(ship->m_origin);
    EXPECT_EQ(teamScores[2], 0);
    m_pGoals->answer[2] = 1;
    ship->CheckGoals(ship->m_origin);
    EXPECT_EQ(teamScores[2], 1);
    EXPECT_EQ(ship->m_objectFlags & int32(kShipFlagFlagChase), 0);
    EXPECT_EQ(m_messages.lines, std::vector<std::string>{"scores"});
    EXPECT_TRUE(m_pMode->ended.empty());
    // The flag was taken by the first score, so it has to be set again. The second point reaches
    // the limit of 2 and ends the game, exactly once.
    ship->m_objectFlags |= int32(kShipFlagFlagChase);
    ship->CheckGoals(ship->m_origin);
    EXPECT_EQ(m_pMode->ended, std::vector<int32>{0});

    // Other modes test nothing.
    GameInstance().m_gameMode = GAMEMODE_TEAMDEATHMATCH;
    // Flag and goal answer would both allow a score here, so only the mode can stop it. The goals
    // are not even asked.
    ship->m_objectFlags |= int32(kShipFlagFlagChase);
    m_pGoals->tested.clear();
    ship->CheckGoals(ship->m_origin);
    EXPECT_TRUE(m_pGoals->tested.empty());
}

TEST_F(DamageTest, CaptureTheFlagScoresOtherTeamsFlagsAndReturnsTheOwn)
{
    zadPuppet* ship = LiveShip(0);
    Player(0).m_nTeam = 0;
    GameInstance().m_gameMode = GAMEMODE_CAPTURETHEFLAG;
    m_pGoals->answer[0] = 1;

    // Only the own flag: returned, no point.
    ScopedCvar needHome(sv_needflagathome, "1");
    ship->m_objectFlags |= int32(Puppet_TeamFlagBit(0));
    // The own flag is sent back and leaves the ship, but earns nothing.
    ship->CheckGoals(ship->m_origin);
    EXPECT_EQ(m_pGoals->returned, std::vector<int32>{0});
    EXPECT_EQ(teamScores[0], 0);
    EXPECT_EQ(ship->m_objectFlags & int32(0xF00000), 0);

    // Blue's flag while red's own flag is not at home: no score.
    m_pGoals->returned.clear();
    ship->m_objectFlags |= int32(Puppet_TeamFlagBit(2));
    // A refused score leaves the flag on the ship. The next check relies on that and does not set
    // it again.
    ship->CheckGoals(ship->m_origin);
    EXPECT_TRUE(m_pGoals->returned.empty());
    // Without that rule, or with red's flag at home in its goal, blue's flag scores a point.
    {
        // Holds only inside this block. At its end the rule is back on for the last part of the
        // test.
        ScopedCvar off(sv_needflagathome, "0");
        ship->CheckGoals(ship->m_origin);
    }
    EXPECT_EQ(m_pGoals->returned, std::vector<int32>{2});
    EXPECT_EQ(teamScores[0], 1);

    zadCorvathPickup* flag = Make<zadCorvathPickup>(zadVec3(0.0f, 0.0f, 0.0f), 0);
    flag->m_pPickupInfo = zadPickupInfoDefinition::FindByClass(zadStr("zadCorvathFlagRedPickup"));
    EXPECT_TRUE(IsTeamFlagAtHome(0));
    // Both flags carried with the own one: two flags back, one point.
    ship->m_objectFlags |= int32(Puppet_TeamFlagBit(2) | Puppet_TeamFlagBit(0));
    // The pickup is still in the level and the goal still answers 1, but a flag that is being
    // carried does not count as at home.
    EXPECT_FALSE(IsTeamFlagAtHome(0)); // carried
    ship->CheckGoals(ship->m_origin);
    EXPECT_EQ(teamScores[0], 2);
    // The first 2 comes from the earlier score, as the list was not cleared. After it the own flag
    // 0 goes back before blue's, which puts it home in time for the rule, so blue's flag counts
    // for one point.
    EXPECT_EQ(m_pGoals->returned, (std::vector<int32>{2, 0, 2}));
}

TEST_F(DamageTest, TeamFlagAtHomeNeedsTheFlagPickupInItsGoal)
{
    LiveShip(0);
    m_pGoals->answer[0] = 1;
    m_pGoals->answer[2] = 1;
    EXPECT_FALSE(IsTeamFlagAtHome(0)); // no flag pickup
    zadCorvathPickup* red = Make<zadCorvathPickup>(zadVec3(0.0f, 0.0f, 0.0f), 0);
    red->m_pPickupInfo = zadPickupInfoDefinition::FindByClass(zadStr("zadCorvathFlagRedPickup"));
    EXPECT_TRUE(IsTeamFlagAtHome(0));
    // Team 2 gets the same goal answer as team 0, so the only difference is that no pickup of
    // blue's flag exists.
    EXPECT_FALSE(IsTeamFlagAtHome(2)); // blue's pickup is not there
    m_pGoals->answer[0] = 0;
    EXPECT_FALSE(IsTeamFlagAtHome(0)); // outside its goal
    m_pGoals->answer[0] = 1;
    m_pGoals->tested.clear();
    // The fake masks the team, so -4 and 4 would read the answer 1 of team 0. A missing range
    // check would therefore not be hidden by a goal that answers 0. Teams 1 and 3 are in range,
    // but the table has flags for red and blue only.
    for (int32 team : {-1, -4, 4, 1, 3}) {
        EXPECT_FALSE(IsTeamFlagAtHome(team)) << team; // outside 0-3, or no definition
    }
    // Each of these teams is turned down before the goal list is asked.
    EXPECT_TRUE(m_pGoals->tested.empty());
}

} // namespace
