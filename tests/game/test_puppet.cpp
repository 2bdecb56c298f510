// ctest-process: shared
// The ship and its player: a scripted flight on the "flight" level against a golden trajectory,
// the steering rules, the breadcrumb rescue, the view and pilot feedback, skins, and the player
// record's teams, viewports, fire lock, command queue and floatcam.
#include "support/cvarHelpers.h"
#include "support/puppetHelpers.h"

#include "core/cmd.h"
#include "core/networkState.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/hudWidgets/corvathBikeComp.h"
#include "game/model/renderView.h"
#include "game/model/vertexLight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace zadTest;

extern zadCvar r_fov;

namespace {

constexpr float kThrustLimit = 13.2969f;

class RecordingBikeComp : public zadCorvathBikeComp {
public:
    bool Speak(int32 localnum, const char* code) override
    {
        said.push_back(std::to_string(localnum) + " " + code);
        return true;
    }
    std::vector<std::string> said;
};

class OneLightPool : public zadVertexLightPool {
public:
    zadVertexLight* Take() override { return taken ? nullptr : (taken = true, &light); }
    void Release(zadVertexLight* l) override { released = l == &light; }
    zadVertexLight light;
    bool taken = false;
    bool released = false;
};

class FlightTest : public PuppetTest {
protected:
    void SetUp() override
    {
        PuppetTest::SetUp();
        m_pOldBikeComp = zadGame::cBikeComp;
        zadGame::cBikeComp = &m_bikeComp;
    }
    void TearDown() override
    {
        zadGame::cBikeComp = m_pOldBikeComp;
        PuppetTest::TearDown();
    }

    RecordingBikeComp m_bikeComp;

private:
    zadCorvathBikeComp* m_pOldBikeComp = nullptr;
};

std::string TrajectoryLine(int tic, const zadPuppet& ship)
{
    char line[200];
    std::snprintf(line, sizeof(line), "%d %d %.3f %.3f %.3f %.5f %.5f %.5f %.5f", tic, ship.m_group, ship.m_origin.x,
                  ship.m_origin.y, ship.m_origin.z, ship.m_orientation.x, ship.m_orientation.y, ship.m_orientation.z,
                  ship.m_orientation.w);
    return line;
}

// Compares two trajectory lines number by number: positions within 0.05, the rest within 1e-3.
bool SameTrajectoryLine(const std::string& a, const std::string& b)
{
    std::istringstream ia(a), ib(b);
    for (int i = 0; i < 9; ++i) {
        double x = 0, y = 0;
        if (!(ia >> x) || !(ib >> y)) {
            return false;
        }
        const double tolerance = i >= 2 && i <= 4 ? 0.05 : 1e-3;
        if (std::fabs(x - y) > tolerance) {
            return false;
        }
    }
    return true;
}

// 600 tics on the flight level: the spawn hold, forward and backward runs, a strafe through the
// portal into the east room, a boost and its coast, a boost through the wall without collision
// and the rescue when collision comes back, and a slow turn.
TEST_F(FlightTest, AScriptedFlightFollowsTheGoldenTrajectory)
{
    LoadFlight();
    zadPlayer& player = Player(0);
    zadPuppet* ship = SpawnShip(0);
    ASSERT_NE(ship->m_pHandling, nullptr);
    const zadVec3 start = ship->m_origin;
    EXPECT_EQ(ship->m_fSpawnHold, 15.0f);
    EXPECT_NE(ship->m_dwPuppetFlags & PSF_SPAWNHOLD, 0u);
    player.m_fNitro = 100.0f;

    std::vector<std::string> lines;
    float maxZoom = 0.0f;
    int groupChangeTic = -1;
    int rescueTic = -1;
    for (int tic = 0; tic < 600; ++tic) {
        uint16 actions = 0;
        float lookX = 0.0f;
        if (tic < 140) {
            actions = PCMD_FORWARD; // ignored during the spawn hold
        } else if (tic < 240) {
            actions = PCMD_BACKWARD;
        } else if (tic < 420) {
            actions = PCMD_STRAFERIGHT;
        } else if (tic < 480) {
            actions = PCMD_NITRO;
        } else if (tic < 525) {
            actions = 0;
        } else if (tic < 570) {
            actions = PCMD_NITRO;
        } else {
            lookX = 0.01f;
        }
        if (tic == 525) {
            ship->m_dwPuppetFlags |= PSF_NOCLIP; // as "noclip" sets it
        }
        if (tic == 570) {
            ship->m_dwPuppetFlags &= ~uint32(PSF_NOCLIP);
        }
        const int32 groupBefore = ship->m_group;
        const size_t soundsBefore = m_sfx.calls.size();
        Tic(player, actions, lookX);
        lines.push_back(TrajectoryLine(tic, *ship));

        // The hold counts down first in each tic: it ends in the fifteenth, which steers.
        if (tic == 13) {
            EXPECT_EQ(ship->m_origin.x, start.x);
            EXPECT_EQ(ship->m_origin.y, start.y);
            EXPECT_EQ(ship->m_thrust.y, 0.0f);
            EXPECT_NE(ship->m_dwPuppetFlags & PSF_SPAWNHOLD, 0u);
        }
        if (tic == 14) {
            EXPECT_EQ(ship->m_dwPuppetFlags & PSF_SPAWNHOLD, 0u);
            EXPECT_GT(ship->m_thrust.y, 0.0f);
        }
        if (groupBefore == 0 && ship->m_group == 1 && groupChangeTic < 0) {
            groupChangeTic = tic;
        }
        if (tic == 139) {
            EXPECT_NEAR(ship->m_thrust.y, kThrustLimit, 0.01f);
            EXPECT_LT(ship->m_thrust.y, 13.312499f);
        }
        if (tic == 239) {
            EXPECT_LT(ship->m_thrust.y, -13.0f);
        }
        maxZoom = std::fmax(maxZoom, ship->m_fBoostZoom);
        if (tic == 479) {
            EXPECT_EQ(ship->m_fBoostZoom, 45.0f);
            EXPECT_NEAR(player.m_fNitro, 100.0f - 60.0f / 12.0f, 1e-3f);
        }
        if (tic == 523) {
            EXPECT_EQ(ship->m_fBoostZoom, 1.0f);
        }
        if (tic == 524) {
            EXPECT_EQ(ship->m_fBoostZoom, 0.0f); // 45 tics after the boost ended
        }
        if (tic >= 570 && rescueTic < 0) {
            for (size_t i = soundsBefore; i < m_sfx.calls.size(); ++i) {
                if (m_sfx.calls[i].rfind("play 81 ", 0) == 0) {
                    rescueTic = tic;
                }
            }
        }
    }
    EXPECT_GT(groupChangeTic, 240);
    EXPECT_LT(groupChangeTic, 420);
    EXPECT_EQ(maxZoom, 45.0f);
    EXPECT_EQ(rescueTic, 570);
    EXPECT_TRUE(Level().PointInGroup(ship->m_origin, uint32(ship->m_group)));

    const std::string goldenPath = std::string(ZAD_TEST_DATA_DIR) + "/puppet_flight.golden";
    if (std::getenv("ZAD_UPDATE_GOLDEN") != nullptr) {
        std::ofstream out(goldenPath, std::ios::trunc);
        for (const std::string& line : lines) {
            out << line << "\n";
        }
        GTEST_SKIP() << "wrote " << goldenPath;
    }
    std::ifstream in(goldenPath);
    ASSERT_TRUE(in.good()) << goldenPath;
    std::string line;
    size_t i = 0;
    while (std::getline(in, line) && i < lines.size()) {
        ASSERT_TRUE(SameTrajectoryLine(line, lines[i])) << "golden: " << line << "\nflown:  " << lines[i];
        ++i;
    }
    EXPECT_EQ(i, lines.size());
}

TEST_F(FlightTest, ThrustDecaysAndTheQuickSelectLocksLookButNotKeys)
{
    LoadFlight();
    zadPlayer& player = Player(0);
    zadPuppet* ship = SpawnShip(0);
    for (int i = 0; i < 15; ++i) {
        Tic(player, 0);
    }
    Tic(player, PCMD_FORWARD);
    const float step = ship->m_pHandling->move.acceleration * ship->m_pHandling->move.maxSpeed;
    EXPECT_NEAR(ship->m_thrust.y, step * (1.0f - 0.0611f), 1e-5f);
    const float before = ship->m_thrust.y;
    Tic(player, 0);
    EXPECT_NEAR(ship->m_thrust.y, before * (1.0f - 0.0611f), 1e-5f);

    const float yaw = ship->m_fYawRate;
    player.m_cmd.m_fMoveForward = 1.0f;
    Tic(player, PCMD_STRAFELEFT, 0.5f, 0.5f, true);
    EXPECT_EQ(ship->m_vTurnPercent.x, 0.0f);
    EXPECT_NEAR(ship->m_fYawRate, yaw * (1.0f - 0.0611f), 1e-6f);
    EXPECT_LT(ship->m_thrust.x, 0.0f); // the key still slides

    // No nitro left: "nitro" is the normal forward thrust and no boost.
    player.m_cmd.m_fMoveForward = 0.0f;
    player.m_fNitro = 0.0f;
    Tic(player, PCMD_NITRO);
    EXPECT_EQ(ship->m_fBoostZoom, 0.0f);
}

TEST_F(FlightTest, BankingAndAutoLevelFollowTheirVariables)
{
    LoadFlight();
    zadPlayer& player = Player(0);
    zadPuppet* ship = SpawnShip(0);
    for (int i = 0; i < 15; ++i) {
        Tic(player, 0);
    }
    const float bankLimit = ship->m_pHandling->bank.acceleration * ship->m_pHandling->bank.maxSpeed;
    for (int i = 0; i < 100; ++i) {
        Tic(player, 0, 1.0f);
        EXPECT_LE(std::fabs(ship->m_fBank), bankLimit + 1e-6f);
    }
    EXPECT_GT(std::fabs(ship->m_fBank), 0.0f);
    {
        ScopedCvar banking(cl_banking, "0");
        ship->m_fBank = 0.0f;
        Tic(player, 0, 1.0f);
        EXPECT_EQ(ship->m_fBank, 0.0f);
    }
    {
        ScopedCvar level(cl_autolevel, "0");
        Tic(player, 0);
        EXPECT_EQ(ship->m_autoLevelFactor, 0.0f);
    }
    Tic(player, PCMD_ROLLLEFT);
    EXPECT_EQ(ship->m_vTurnPercent.z, 1.0f);
}

TEST_F(FlightTest, TheRescueExaminesEachBreadcrumbOnceAndFallsBackToTheFirstStart)
{
    LoadFlight();
    zadPuppet* ship = SpawnShip(0);
    // Far more than 256 breadcrumbs, none inside its group.
    ship->m_origin = zadVec3(0.0f, 5000.0f, 0.0f);
    for (int i = 0; i < 1000; ++i) {
        ship->RecordBreadcrumb();
    }
    m_sfx.calls.clear();
    EXPECT_TRUE(ship->RescueIfOutside());
    EXPECT_EQ(ship->m_origin.x, Level().m_playerStarts[0].m_position.x);
    EXPECT_EQ(ship->m_group, Level().m_playerStarts[0].m_group);
    EXPECT_TRUE(m_sfx.calls.empty());
    // Inside: nothing moves.
    EXPECT_FALSE(ship->RescueIfOutside());

    // A valid crumb behind newer bad ones: the ship goes there, and writing goes on from it.
    ship->ResetBreadcrumbs();
    ship->m_origin = zadVec3(100.0f, 200.0f, 300.0f);
    ship->RecordBreadcrumb();
    ship->m_origin = zadVec3(0.0f, 9000.0f, 0.0f);
    for (int i = 0; i < 5; ++i) {
        ship->RecordBreadcrumb();
    }
    EXPECT_TRUE(ship->RescueIfOutside());
    EXPECT_EQ(ship->m_origin.z, 300.0f);
    EXPECT_EQ(ship->m_dwBreadcrumbWrite, 0u);
    EXPECT_EQ(m_sfx.calls, std::vector<std::string>{"play 81 flags 0 owned"});
}

// A ship at rest keeps what its tic found at its place (its nearest node, that it is inside its
// room, its group and links): whatever moves it or sets its node anew is answered as at a new
// place, the same tic.
TEST_F(FlightTest, AShipAtRestAnswersEachChangeOfPlaceOrNodeAnew)
{
    LoadFlight();
    zadPlayer& player = Player(0);
    zadPuppet* ship = SpawnShip(0);
    const zadVec3 start = ship->m_origin;
    // Two nodes of the west room: near, 200 ahead of the start, and far, 600 ahead.
    zadCorvathNodeManager& nodes = Level().m_nodeManager;
    nodes.m_nodes.Init(2);
    for (int32 i = 0; i < 2; ++i) {
        zadCorvathPathNode& node = nodes.m_nodes[uint64(i)];
        node.m_index = i;
        node.m_position = start + zadVec3(i == 0 ? 200.0f : 600.0f, 0.0f, 0.0f);
        node.m_linkMask = 1;
        node.m_bValid = true;
        node.m_groupLink.AddAfter(Level().m_groups[0].m_pathNodes);
    }
    nodes.m_bLoaded = true;
    zadCorvathPathNode* const near = &nodes.m_nodes[0];
    zadCorvathPathNode* const far = &nodes.m_nodes[1];
    for (int tic = 0; tic < 20; ++tic) {
        Tic(player, 0);
    }
    ASSERT_EQ(ship->m_pNearestNode, near);
    ASSERT_EQ(std::memcmp(&ship->m_origin, &start, sizeof(start)), 0) << "the ship rests at its start";

    const auto inside = [&] { return Level().PointInGroup(ship->m_origin, uint32(ship->m_group)); };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::function<bool()> expected;
    };
    const Step steps[] = {
        {"another object linked into its room after it",
         [&] {
             zadCorvathObject* other = new zadCorvathObject();
             other->m_origin = start + zadVec3(50.0f, 0.0f, 0.0f);
             other->m_group = 0;
             other->Spawn();
         },
         [&] { return ship->m_pNearestNode == near && ship->m_origin.x == start.x; }},
        {"its node set to the far one, as a load does", [&] { ship->m_pNearestNode = far; },
         [&] { return ship->m_pNearestNode == near; }},
        {"the same again", [&] { ship->m_pNearestNode = far; }, [&] { return ship->m_pNearestNode == near; }},
        {"moved beside the far node", [&] { ship->m_origin = far->m_position + zadVec3(10.0f, 0.0f, 0.0f); },
         [&] { return ship->m_pNearestNode == far && inside(); }},
        {"resting there", [] {}, [&] { return ship->m_pNearestNode == far && inside(); }},
        {"moved out of the rooms", [&] { ship->m_origin = zadVec3(0.0f, 9000.0f, 0.0f); },
         [&] { return ship->m_origin.y != 9000.0f && inside(); }},
        {"moved back to the start", [&] { ship->m_origin = start; },
         [&] { return ship->m_pNearestNode == near && inside() && ship->m_group == 0; }},
    };
    for (const Step& step : steps) {
        step.change();
        Tic(player, 0);
        EXPECT_TRUE(step.expected()) << step.what;
        // The links stand as a full relink makes them: the ship is the last object of its room.
        EXPECT_EQ(Level().m_groups[uint64(ship->m_group)].m_objects.Prev()->Owner(), ship) << step.what;
    }
}

TEST_F(FlightTest, ARemoteCommandMovesTheShipOnlyWhenItsSyncMatchesAndOnlyWithSaneValues)
{
    LoadFlight();
    zadPlayer& player = Player(2);
    zadPuppet* ship = SpawnShip(2);
    player.m_byExpectedSync = 3;
    player.m_cmd.m_wHoldTics[0] = 4;
    zadPlayerCmd cmd;
    cmd.m_wActions = PCMD_FIREPRIMARY;
    cmd.m_byChangeFlags = 1;
    cmd.m_bySyncCount = 2; // stale
    cmd.m_vOrigin = zadVec3(500.0f, 0.0f, 0.0f);
    player.m_cmdBuffers.Push(cmd);
    const zadVec3 before = ship->m_origin;
    zadPlayerCmd& head = player.GrabNextInput();
    EXPECT_EQ(ship->m_origin.x, before.x);
    EXPECT_EQ(head.m_wHoldTics[0], 5); // recounted from the current input
    player.m_cmdBuffers.RemoveHead();

    cmd.m_bySyncCount = 3;
    cmd.m_nGroup = 1;
    cmd.m_qOrientation = zadQuat::FromComponents(0.0f, 0.0f, 2.0f, 0.0f);
    player.m_cmdBuffers.Push(cmd);
    player.GrabNextInput();
    player.m_cmdBuffers.RemoveHead();
    EXPECT_EQ(ship->m_origin.x, 500.0f);
    EXPECT_EQ(ship->m_group, 1);
    EXPECT_NEAR(ship->m_orientation.z, 1.0f, 1e-6f); // normalised

    // Not finite values and a group outside the level are refused.
    cmd.m_vOrigin = zadVec3(NAN, 0.0f, 0.0f);
    cmd.m_nGroup = 99;
    cmd.m_qOrientation = zadQuat::FromComponents(INFINITY, 0.0f, 0.0f, 1.0f);
    player.m_cmdBuffers.Push(cmd);
    player.GrabNextInput();
    player.m_cmdBuffers.RemoveHead();
    EXPECT_EQ(ship->m_origin.x, 500.0f);
    EXPECT_EQ(ship->m_group, 1);
    EXPECT_NEAR(ship->m_orientation.z, 1.0f, 1e-6f);

    // An empty queue and a player out of play give the all-zero command.
    EXPECT_EQ(player.GrabNextInput().m_wActions, 0);
    EXPECT_TRUE(m_app.Contains("m_cmdBuffers.Length() == 0"));
    player.m_state = PLAYERSTATE_PRESENT;
    player.m_cmdBuffers.Push(cmd);
    EXPECT_EQ(player.GrabNextInput().m_wActions, 0);
}

// ---- view and feedback ------------------------------------------------------------------------------------

TEST_F(FlightTest, TheViewClampsItsFieldOfViewAndNeverDividesByAZeroHeight)
{
    EXPECT_EQ(zadPuppet::ViewFov(170.0f, 45.0f), 179.0f);
    EXPECT_EQ(zadPuppet::ViewFov(5.0f, 0.0f), 8.0f);
    EXPECT_EQ(zadPuppet::ViewFov(74.0f, 10.0f), 84.0f);

    LoadFlight();
    zadPuppet* ship = SpawnShip(0);
    Player(0).m_nViewWidth = 640;
    Player(0).m_nViewHeight = 0;
    zadRenderView view;
    ship->SetupView(view);
    EXPECT_TRUE(std::isfinite(view.m_aspect));
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_TRUE(std::isfinite(view.m_matrices.projection.m[r][c]));
        }
    }
}

TEST_F(FlightTest, RearViewBankBobAndTheDetachedCamera)
{
    LoadFlight();
    zadPuppet* ship = SpawnShip(0);
    Player(0).m_nViewWidth = 800;
    Player(0).m_nViewHeight = 600;
    ship->StartInterpolation();
    auto forwardOf = [](const zadRenderView& view) {
        zadMatrix m;
        m.FromQuat(view.m_rotation);
        return zadVec3(m.m[1][0], m.m[1][1], m.m[1][2]);
    };
    zadRenderView view;
    ship->SetupView(view);
    const zadVec3 ahead = forwardOf(view);
    EXPECT_NEAR(view.m_aspect, 800.0f / 600.0f, 1e-6f);
    ship->m_dwPuppetFlags |= PSF_REARVIEW;
    ship->SetupView(view);
    const zadVec3 behind = forwardOf(view);
    EXPECT_NEAR(ahead.Dot(behind), -1.0f, 1e-5f);
    ship->m_dwPuppetFlags &= ~uint32(PSF_REARVIEW);

    // Idle bob: the view leaves the ship's origin while bobbing is on, not while it is off.
    ship->m_fBobAmount = 1.0f;
    ship->m_fBobPhase = 10.0f;
    ship->m_bobInterp.Reset();
    ship->SetupView(view);
    EXPECT_GT((view.m_origin - ship->m_origin).Dot(view.m_origin - ship->m_origin), 1.0f);
    {
        ScopedCvar bob(cl_idlebobbing, "0");
        ship->SetupView(view);
        EXPECT_EQ(view.m_origin.x, ship->m_origin.x);
    }
    // Bank rolls the view about its forward axis.
    ship->m_fBank = 0.3f;
    ship->m_bankInterp.Reset();
    ship->SetupView(view);
    zadMatrix banked;
    banked.FromQuat(view.m_rotation);
    EXPECT_NEAR(std::fabs(banked.m[0][2]), std::sin(0.3f), 1e-4f);
    // The detached camera shows its own origin and rotation, and the rear view does nothing.
    ship->m_vCameraOrigin = zadVec3(1.0f, 2.0f, 3.0f);
    ship->m_mCamera = zadMatrix();
    ship->m_dwPuppetFlags |= PSF_DEATHCAM | PSF_REARVIEW;
    ship->SetupView(view);
    EXPECT_EQ(view.m_origin.z, 3.0f);
    EXPECT_NEAR(std::fabs(view.m_rotation.w), 1.0f, 1e-6f);
    EXPECT_EQ(ship->GetViewGroup(), ship->m_nCameraGroup);
}

TEST_F(FlightTest, KickSpringsClampDecayAndShakeJolts)
{
    LoadFlight();
    zadPuppet* ship = SpawnShip(0);
    ship->Kick(zadVec3(0.6f, -0.8f, 0.0f), 64.0f);
    float impulses[3];
    for (int i = 0; i < 3; ++i) {
        impulses[i] = ship->m_kick[i].m_fImpulse;
        EXPECT_LE(std::fabs(impulses[i]), 0.34906584f + 1e-7f);
    }
    ship->Kick(zadVec3(0.6f, -0.8f, 0.0f), 640.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ship->m_kick[i].m_fImpulse, impulses[i]) << i;
    }
    // One step by hand, then the output dies away.
    zadPuppetKickSpring spring;
    spring.m_fImpulse = 0.2f;
    spring.Step();
    EXPECT_FLOAT_EQ(spring.m_fImpulse, 0.1f);
    EXPECT_FLOAT_EQ(spring.m_fAngle, 0.05f);
    EXPECT_FLOAT_EQ(spring.m_fOutput, 0.05f * 0.95f);
    for (int i = 0; i < 400; ++i) {
        spring.Step();
    }
    EXPECT_LT(std::fabs(spring.m_fOutput), 1e-6f);

    // A shake jolts the pending rotation and the push, and weakens.
    ship->m_fShakeTime = 120.0f;
    ship->m_fShakeStrength = 30.0f;
    ship->m_fShakeDelay = 1.0f;
    ship->UpdateShake();
    EXPECT_EQ(ship->m_fShakeTime, 119.0f);
    EXPECT_FLOAT_EQ(ship->m_fShakeStrength, 28.5f);
    EXPECT_GE(ship->m_fShakeDelay, 2.0f);
    EXPECT_NE(ship->m_pendingRotation.w, 1.0f);
}

TEST_F(FlightTest, TheHeadlightsTogglePerPressAndTheLightIsReleasedWhenOff)
{
    LoadFlight();
    OneLightPool pool;
    zadVertexLightPool* oldPool = zadGame::cVertexLightPool;
    zadGame::cVertexLightPool = &pool;
    zadPlayer& player = Player(0);
    zadPuppet* ship = SpawnShip(0);
    for (int i = 0; i < 15; ++i) {
        Tic(player, 0);
    }
    Tic(player, PCMD_HEADLIGHTS);
    EXPECT_NE(ship->m_dwPuppetFlags & PSF_LIGHT, 0u);
    ASSERT_EQ(ship->m_pLighting, &pool.light);
    EXPECT_EQ(pool.light.m_radii.x, 1536.0f);
    EXPECT_EQ(pool.light.m_colour[0], 192);
    EXPECT_EQ(pool.light.m_fFalloff, 0.75f);
    EXPECT_EQ(pool.light.m_type, 1);
    EXPECT_NEAR(pool.light.m_fCone, std::cos(0.61086524f), 1e-6f);
    EXPECT_NEAR(pool.light.m_fRange, 1536.0f * std::sqrt(3.0f), 0.5f);
    Tic(player, PCMD_HEADLIGHTS); // held: no second toggle
    EXPECT_NE(ship->m_dwPuppetFlags & PSF_LIGHT, 0u);
    Tic(player, 0);
    Tic(player, PCMD_HEADLIGHTS);
    EXPECT_EQ(ship->m_dwPuppetFlags & PSF_LIGHT, 0u);
    Tic(player, 0);
    EXPECT_TRUE(pool.released);
    EXPECT_EQ(ship->m_pLighting, nullptr);
    zadGame::cVertexLightPool = oldPool;
}

TEST_F(FlightTest, IncomingAtMostEveryThreeSecondsAndTheMultiplayerCallouts)
{
    LoadFlight();
    zadPlayer& player = Player(0);
    zadPuppet* ship = SpawnShip(0);
    ship->AnnounceIncoming();
    ship->AnnounceIncoming();
    EXPECT_EQ(m_bikeComp.said, std::vector<std::string>{"0 IN"});
    for (int i = 0; i < 181; ++i) {
        Tic(player, 0);
    }
    ship->AnnounceIncoming();
    EXPECT_EQ(m_bikeComp.said.size(), 2u);

    // Multiplayer: five kills within 4260 tics give "MK"; 3550 tics without a kill "NK" once
    // armed; staying within 1024 units for more than 3195 tics "CA".
    m_bikeComp.said.clear();
    zadGameInstance& game = GameInstance();
    game.m_gameMode = 1;
    game.m_tickCount = 10000;
    ship->m_callouts.Clear();
    for (int k = 0; k < 5; ++k) {
        ship->m_callouts.m_nKillScores[ship->m_callouts.m_nRing] = k;
        ship->m_callouts.m_nKillTics[ship->m_callouts.m_nRing] = game.m_tickCount;
        ship->m_callouts.m_nRing = (ship->m_callouts.m_nRing + 1) & 7;
    }
    player.m_nScore = ship->m_callouts.m_nBestScore + 1;
    ship->UpdateCallouts();
    EXPECT_EQ(m_bikeComp.said, std::vector<std::string>{"0 MK"});
    player.m_nScore += 1;
    ship->UpdateCallouts();
    EXPECT_EQ(m_bikeComp.said.size(), 1u); // the next needs five more kills

    m_bikeComp.said.clear();
    game.m_tickCount += 3551;
    ship->UpdateCallouts(); // arms
    game.m_tickCount += 3551;
    ship->UpdateCallouts();
    // Camping was said at the first call (3551 tics in one place), "NK" at the second, whose
    // five added tics leave the camp clock 3546 tics behind: "CA" again.
    EXPECT_EQ(m_bikeComp.said, (std::vector<std::string>{"0 CA", "0 NK", "0 CA"}));
    game.m_gameMode = 0;
    game.m_tickCount = 0;
}

// ---- skins ---------------------------------------------------------------------------------------------------

TEST_F(FlightTest, SkinsChooseTheirModelByACaseInsensitiveTestAndFallBack)
{
    LoadFlight();
    zadPuppet* ship = SpawnShip(0);
    EXPECT_EQ(ship->GetSkinModelKind(), 1);
    EXPECT_STREQ(ship->GetSkinModelName().c_str(), "ship.MX");
    GameInstance().m_cheatFlags = 0x100;
    ship->LoadSkinModel();
    EXPECT_EQ(ship->GetSkinModelKind(), 2);
    EXPECT_STREQ(ship->GetSkinModelName().c_str(), "alt.Cob");
    GameInstance().m_cheatFlags = 0;

    ship->SetSkin("Skin_Cob");
    EXPECT_EQ(ship->GetSkinModelKind(), 2);
    // Neither extension: the ship keeps its model; an empty alternative is not taken.
    GameInstance().m_cheatFlags = 0x100;
    ship->SetSkin("Skin_Plain");
    EXPECT_STREQ(ship->GetSkinModelName().c_str(), "models/ship.COB");
    GameInstance().m_cheatFlags = 0;

    // An unknown skin or one without its bike mod keeps the ship's skin, with a warning.
    const zadCorvathPlayerSkinInfo* skin = ship->m_pSkin;
    ship->SetSkin("Skin_Unknown");
    ship->SetSkin("Skin_NoMod");
    EXPECT_EQ(ship->m_pSkin, skin);
    EXPECT_TRUE(m_app.Contains("Skin 'Skin_Unknown' not found"));

    // A new ship with an unknown skin name (a peer's or g_playerSkin's) takes the default skin.
    Player(1).m_skin = "Skin_FromAPeer";
    zadPuppet* other = SpawnShip(1);
    ASSERT_NE(other->m_pSkin, nullptr);
    EXPECT_STREQ(other->m_pSkin->name.c_str(), "Skin_Dadidured");
    EXPECT_NE(other->m_pHandling, nullptr);
}

// A ship's handling may give its owner nitro to start with: at the spawn (not of a restored
// ship) and at every respawn, raising the gauge to startNitro and never lowering it.
TEST_F(FlightTest, TheSpawnAndTheRespawnGiveTheHandlingsStartNitro)
{
    LoadFlight();
    Player(0).m_skin = "Skin_Nitro";
    zadPuppet* ship = SpawnShip(0); // the spawn, then the player's reset (which empties the gauge)
    EXPECT_EQ(Player(0).m_fNitro, 40.0f);

    struct Case {
        float before;
        float after;
    };
    for (const Case& c : {Case{0.0f, 40.0f}, Case{-30.0f, 40.0f}, Case{39.0f, 40.0f}, Case{90.0f, 90.0f}}) {
        Player(0).m_fNitro = c.before;
        ship->ResetState();
        EXPECT_EQ(Player(0).m_fNitro, c.after) << c.before;
    }
    // The respawn through the player's reset: the infinite-nitro cheat's full gauge stays full.
    GameInstance().m_cheatFlags = 0x200;
    Player(0).Reset();
    EXPECT_EQ(Player(0).m_fNitro, 100.0f);
    GameInstance().m_cheatFlags = 0;

    // A restored ship keeps the gauge it was saved with.
    Player(1).m_skin = "Skin_Nitro";
    Player(1).m_fNitro = 5.0f;
    zadPuppet* restored = new zadPuppet();
    restored->MoveToPlayerStart(1);
    restored->AttachToPlayer(1);
    restored->m_actorFlags |= zadActor::kFlagRestored;
    restored->Spawn();
    EXPECT_EQ(Player(1).m_fNitro, 5.0f);

    // Handling without startNitro gives none.
    Player(2).m_skin = "Skin_Dadidured";
    SpawnShip(2);
    EXPECT_EQ(Player(2).m_fNitro, 0.0f);
}

// ---- the player record --------------------------------------------------------------------------------------

TEST_F(FlightTest, PickAutoTeamFillsTheSmallestTeam)
{
    struct Case {
        std::vector<int32> teams; // of the other seats in game
        std::vector<int32> expected;
    };
    const std::vector<Case> cases = {
        {{}, {0}},  {{2, 2}, {0}},       {{0}, {2}},       {{1, 1}, {2}},
        {{3}, {2}}, {{0, 0, 0, 1}, {1}}, {{1, 3}, {1, 3}}, {{0, 0, 1, 1, 2}, {2}},
    };
    for (const Case& c : cases) {
        ResetPlayers();
        Player(0).m_bInGame = true;
        for (size_t i = 0; i < c.teams.size(); ++i) {
            Player(int32(i) + 1).m_bInGame = true;
            Player(int32(i) + 1).m_nTeam = c.teams[i];
        }
        const int32 team = Player(0).PickAutoTeam();
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), team), c.expected.end()) << c.teams.size();
    }
    Player(5).m_bInGame = false;
    EXPECT_EQ(Player(5).PickAutoTeam(), -1);
}

TEST_F(FlightTest, ViewportsForOneToEightLocalPlayers)
{
    struct Cell {
        int32 n, k, x, y, w, h;
    };
    const std::vector<Cell> cells = {
        {1, 0, 0, 0, 1920, 1080},  {2, 0, 0, 0, 1920, 540},    {2, 1, 0, 540, 1920, 540},   {3, 0, 0, 0, 1920, 540},
        {3, 1, 0, 540, 960, 540},  {3, 2, 960, 540, 960, 540}, {4, 3, 960, 540, 960, 540},  {5, 4, 640, 540, 640, 540},
        {6, 2, 1280, 0, 640, 540}, {7, 3, 0, 360, 640, 360},   {8, 4, 1280, 360, 640, 360}, {8, 7, 1280, 720, 640, 360},
        {9, 0, 0, 0, 1920, 1080},  {4, -1, 0, 0, 1920, 1080},
    };
    zadPlayer& player = Player(0);
    for (const Cell& c : cells) {
        player.ComputeViewport(c.k, c.n, 1920, 1080);
        EXPECT_EQ(std::vector<int32>({player.m_nViewX, player.m_nViewY, player.m_nViewWidth, player.m_nViewHeight}),
                  std::vector<int32>({c.x, c.y, c.w, c.h}))
            << c.n << " players, local " << c.k;
    }
    // Eight players: nobody gets the middle cell.
    for (int32 k = 0; k < 8; ++k) {
        player.ComputeViewport(k, 8, 1920, 1080);
        EXPECT_FALSE(player.m_nViewX == 640 && player.m_nViewY == 360) << k;
    }
}

TEST_F(FlightTest, TheFireLockHoldsUntilReleaseAndFloatcamNeedsCheats)
{
    LoadFlight();
    zadPlayer& player = Player(0);
    SpawnShip(0);
    player.m_dwFireLock = PCMD_FIREPRIMARY;
    player.m_cmd.m_wActions = PCMD_FIREPRIMARY | PCMD_FORWARD;
    player.Tick();
    EXPECT_EQ(player.m_cmd.m_wActions, PCMD_FORWARD);
    EXPECT_EQ(player.m_dwFireLock, uint32(PCMD_FIREPRIMARY));
    player.m_cmd.m_wActions = 0;
    player.Tick();
    EXPECT_EQ(player.m_dwFireLock, 0u);

    // floatcam: nothing without cheats or outside the play state.
    zadGameInstance& game = GameInstance();
    Player_FloatCam_f();
    EXPECT_EQ(player.m_pActor->m_dwPuppetFlags & PSF_DEATHCAM, 0u);
    if (game.GetGameModeObject() != nullptr) {
        const uint8 flags = game.GetGameModeObject()->m_flags;
        game.GetGameModeObject()->m_flags = GMF_CHEATS;
        Player_FloatCam_f();
        EXPECT_EQ(player.m_pActor->m_dwPuppetFlags & PSF_DEATHCAM, 0u); // not in the play state
        game.m_gameState = GS_LEVEL;
        Player_FloatCam_f();
        EXPECT_NE(player.m_pActor->m_dwPuppetFlags & PSF_DEATHCAM, 0u);
        EXPECT_TRUE(m_app.Contains("float cam on"));
        game.m_gameState = 0;
        game.GetGameModeObject()->m_flags = flags;
    }
}

} // namespace
