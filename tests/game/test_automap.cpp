// The automap's game side: when it is available (state, mode, one local ship) and what the
// command does with a live or dead ship, which rooms it draws in which colour, and the camera's
// zoom, turn sign and panning from the held actions and the controller.
#include "core/actions.h"
#include "core/cmd.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/hudWidgets/corvathAutomap.h"
#include "game/player/playerCmd.h"
#include "platform/inputEvent.h"
#include "support/hudHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float kAutomapTestPi = 3.14159265f;

std::string AutomapVec(const zadVec3& v)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%g %g %g", v.x, v.y, v.z);
    return text;
}

// The game's actions, registered once for this program.
void AutomapRegisterActions()
{
    static const bool registered = [] {
        for (int32 i = 0; i < NUMINPUTACTIONS; ++i) {
            if (Action_FindId(kPlayerCmdActionNames[i]) < 0) {
                Action_Register(uint8(i), kPlayerCmdActionNames[i]);
            }
        }
        return true;
    }();
    (void)registered;
}

// The HUD test world in a single-player level, and the automap back at its start values.
class AutomapWorld : public zadTest::HudWorld {
public:
    AutomapWorld() : m_game(GameInstance()), m_savedState(m_game.m_gameState), m_savedMode(m_game.m_gameMode)
    {
        AutomapRegisterActions();
        Action_ClearStates();
        m_game.m_gameState = GS_LEVEL;
        m_game.m_gameMode = GAMEMODE_SINGLEPLAYER;
        zadCorvathAutomapLocal& map = Automap_GetLocal();
        map.m_bOpen = false;
        map.m_fZoom = zadCorvathAutomapLocal::kStartZoom;
        map.m_fExtent = zadCorvathAutomapLocal::kStartExtent;
        map.m_yaw = 0.0f;
        map.m_pitch = 0.0f;
        map.m_centre = zadVec3(0.0f, 0.0f, 0.0f);
        map.m_fTurnSign = 1.0f;
        map.m_fStickYaw = map.m_fStickPitch = map.m_fStickZoom = 0.0f;
        for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
            Ship(i).m_origin = zadVec3(100.0f * float(i + 1), 20.0f, -8.0f);
        }
    }
    ~AutomapWorld()
    {
        Automap_GetLocal().m_bOpen = false;
        Action_ClearStates();
        m_game.m_gameState = m_savedState;
        m_game.m_gameMode = m_savedMode;
    }
    AutomapWorld(const AutomapWorld&) = delete;
    AutomapWorld& operator=(const AutomapWorld&) = delete;

    static void Hold(int32 action, bool held) { Key_GetBindings().states[0][uint32(action)] = held ? 1 : 0; }

    zadGameInstance& m_game;
    int32 m_savedState;
    int32 m_savedMode;
};

} // namespace

TEST(Automap, TheCommandOpensOnlyInASinglePlayerLevelWithOneLocalShip)
{
    struct Case {
        const char* name;
        int32 state, mode, players;
        bool wantOpen;
    };
    const Case cases[] = {
        {"single player, one ship", GS_LEVEL, GAMEMODE_SINGLEPLAYER, 1, true},
        {"two local players", GS_LEVEL, GAMEMODE_SINGLEPLAYER, 2, false},
        {"a multiplayer mode", GS_LEVEL, 1, 1, false},
        {"the title screen", GS_TITLE, GAMEMODE_SINGLEPLAYER, 1, false},
    };
    AutomapWorld world;
    zadCorvathAutomapLocal& map = Automap_GetLocal();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.m_bOpen = false;
        world.m_game.m_gameState = c.state;
        world.m_game.m_gameMode = c.mode;
        world.SetPlayers(c.players);
        Cmd_Execute("automap");
        EXPECT_EQ(map.IsOpen(), c.wantOpen);
        // Unavailable, nothing answers either.
        const zadInputEvent key{IE_JOYAXIS, 0, 30000, 0, 0, 0};
        EXPECT_EQ(map.ProcessInput(key), c.wantOpen);
    }
    world.m_game.m_gameState = GS_LEVEL;
    world.m_game.m_gameMode = GAMEMODE_SINGLEPLAYER;
    world.SetPlayers(1);
    map.m_bOpen = false;
    // Opening moves the centre to the ship; the command again closes.
    Cmd_Execute("automap");
    EXPECT_TRUE(map.IsOpen());
    EXPECT_EQ(AutomapVec(map.m_centre), AutomapVec(zadVec3(100.0f, 20.0f, -8.0f)));
    Cmd_Execute("automap");
    EXPECT_FALSE(map.IsOpen());
    // A dead ship cannot open the map but closes an open one; an open map closes by itself the
    // tic the ship dies.
    world.Ship(0).m_iDeathState = 1;
    Cmd_Execute("automap");
    EXPECT_FALSE(map.IsOpen());
    map.SetOpen(true);
    Cmd_Execute("automap");
    EXPECT_FALSE(map.IsOpen());
    world.Ship(0).m_iDeathState = 0;
    Cmd_Execute("automap");
    world.Ship(0).m_iDeathState = 3;
    map.Tick();
    EXPECT_FALSE(map.IsOpen());
    world.Ship(0).m_iDeathState = 0;
}

// The first local player with a ship is the map's, not player record 0.
TEST(Automap, TheMapFollowsTheFirstLocalPlayersShip)
{
    AutomapWorld world;
    world.SetPlayers(2);
    world.m_game.m_localPlayerActive[0] = false;
    zadCorvathAutomapLocal& map = Automap_GetLocal();
    Cmd_Execute("automap");
    ASSERT_TRUE(map.IsOpen());
    EXPECT_EQ(AutomapVec(map.m_centre), AutomapVec(zadVec3(200.0f, 20.0f, -8.0f)));
    zadPlayer* owner = nullptr;
    EXPECT_EQ(zadCorvathAutomapLocal::FirstLocalShip(&owner), &world.Ship(1));
    EXPECT_EQ(owner, &world.Player(1));
    world.m_game.m_localPlayerActive[0] = true;
}

// Five rooms: 0 visited, 1 seen from 0, 2 the ship's (not yet visited), 3 seen from 2, 4 seen
// from 4 only.
TEST(Automap, RoomsAreTheVisitedOnesTheirNeighboursInSightAndTheCurrentOne)
{
    zadCorvathLevel level;
    level.m_groups.Init(5);
    const std::vector<std::vector<uint16>> sight = {{0, 1}, {1, 0}, {2}, {3, 2}, {4}};
    for (uint32 g = 0; g < 5; ++g) {
        zadCorvathGroup& group = level.m_groups[g];
        group.m_number = int32(g);
        group.m_boundsMin = zadVec3(400.0f * float(g), -40.0f, -40.0f);
        group.m_boundsMax = zadVec3(400.0f * float(g) + 200.0f, 40.0f, 80.0f);
        group.m_directVisibility.Init(sight[g].size());
        for (uint32 i = 0; i < sight[g].size(); ++i) {
            group.m_directVisibility[i] = sight[g][i];
        }
    }
    level.m_groups[0].m_bVisited = 1;
    struct Case {
        const char* name;
        bool reveal;
        std::string want; // group:colour, b blue, o orange, g green
    };
    const Case cases[] = {
        {"visited, in sight and current", false, "0o 1b 2g 3b"},
        {"every room revealed", true, "0o 1b 2g 3b 4b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zadArray<zadCorvathAutomapRoom> rooms;
        const zadBBox box = zadCorvathAutomapLocal::ChooseRooms(level, 2, c.reveal, rooms);
        std::string got;
        for (uint32 i = 0; i < rooms.Length(); ++i) {
            got += (got.empty() ? "" : " ") + std::to_string(rooms[i].group) +
                   (rooms[i].current ? "g" : (rooms[i].visited ? "o" : "b"));
        }
        EXPECT_EQ(got, c.want);
        ASSERT_GT(rooms.Length(), 1u);
        // Boxes in map units (a quarter), the running box over them.
        EXPECT_EQ(AutomapVec(rooms[1].box.min), AutomapVec(zadVec3(100.0f, -10.0f, -10.0f)));
        EXPECT_EQ(AutomapVec(rooms[1].box.max), AutomapVec(zadVec3(150.0f, 10.0f, 20.0f)));
        EXPECT_EQ(AutomapVec(box.min), AutomapVec(zadVec3(0.0f, -10.0f, -10.0f)));
        EXPECT_EQ(box.max.x, c.reveal ? 450.0f : 350.0f);
    }
    // Nothing visited, no current room: nothing drawn, the box stays inverted.
    level.m_groups[0].m_bVisited = 0;
    zadArray<zadCorvathAutomapRoom> none;
    const zadBBox empty = zadCorvathAutomapLocal::ChooseRooms(level, -1, false, none);
    EXPECT_EQ(none.Length(), 0u);
    EXPECT_GT(empty.min.x, empty.max.x);
}

TEST(Automap, ZoomStopsAt100AndHalfTheExtentButTheStickMayPassIt)
{
    struct Case {
        const char* name;
        float zoom;
        int32 action; // held, -1 none
        float stick;
        int32 tics;
        float want;
    };
    const Case cases[] = {
        {"forward from 120", 120.0f, 2, 0.0f, 1, 100.0f},
        {"forward stays at 100", 120.0f, 2, 0.0f, 3, 100.0f},
        {"backward stops at half the extent", 4000.0f, 3, 0.0f, 4, 4096.0f},
        {"the stick zooms out past it", 4000.0f, -1, -5000.0f, 1, 9000.0f},
        {"the stick zooms in down to 100", 400.0f, -1, 1000.0f, 1, 100.0f},
    };
    AutomapWorld world;
    zadCorvathAutomapLocal& map = Automap_GetLocal();
    map.SetOpen(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.m_fZoom = c.zoom;
        if (c.action >= 0) {
            AutomapWorld::Hold(c.action, true);
        }
        for (int32 t = 0; t < c.tics; ++t) {
            map.m_fStickZoom = c.stick;
            map.Tick();
        }
        Action_ClearStates();
        EXPECT_EQ(map.m_fZoom, c.want);
    }
}

TEST(Automap, TurningPitchAndPanning)
{
    AutomapWorld world;
    zadCorvathAutomapLocal& map = Automap_GetLocal();
    map.SetOpen(true);
    // The mouse turns: 0.005 a count, yaw by the turn sign.
    zadPlayerCmd& cmd = PlayerCmd_GetLocal(0);
    cmd.m_nMouseX = 100;
    cmd.m_nMouseY = -40;
    EXPECT_TRUE(map.ProcessInput(zadInputEvent{IE_MOUSEMOTION, 100, -40, 0, 0, -1}));
    cmd.m_nMouseX = cmd.m_nMouseY = 0;
    EXPECT_NEAR(float(map.m_yaw), 0.5f, 1e-6f);
    EXPECT_NEAR(float(map.m_pitch), -0.2f, 1e-6f);
    // A key is not the map's.
    EXPECT_FALSE(map.ProcessInput(zadInputEvent{IE_KEYDOWN, 'a', 0, 0, 0, -1}));

    // Beyond a quarter turn of pitch the view is upside down: the turn sign flips once the yaw
    // stands still (the drawn yaw is the interpolated one, reset when the map opened).
    map.m_yaw = 0.0f;
    map.m_pitch = 2.0f;
    map.SetOpen(true);
    map.m_fStickPitch = 0.0f;
    map.Tick();
    EXPECT_EQ(map.m_fTurnSign, -1.0f);
    map.m_pitch = 0.5f;
    map.m_fStickYaw = 0.1f; // turning sideways: the sign stays
    map.Tick();
    EXPECT_EQ(map.m_fTurnSign, -1.0f);

    struct Case {
        const char* name;
        float pitch;
        std::vector<int32> held;
        zadVec3 want; // the centre's step
    };
    const Case cases[] = {
        {"straferight", 0.0f, {5}, zadVec3(50.0f, 0.0f, 0.0f)},
        {"both strafes: right", 0.0f, {4, 5}, zadVec3(50.0f, 0.0f, 0.0f)},
        {"strafeleft", 0.0f, {4}, zadVec3(-50.0f, 0.0f, 0.0f)},
        {"moveup", 0.0f, {6}, zadVec3(0.0f, 0.0f, 50.0f)},
        {"both vertical: down", 0.0f, {6, 7}, zadVec3(0.0f, 0.0f, -50.0f)},
        {"upside down: reversed", 2.0f, {7}, zadVec3(0.0f, -50.0f * std::sin(2.0f), -50.0f * std::cos(2.0f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.m_yaw = 0.0f;
        map.m_pitch = c.pitch;
        map.m_fStickYaw = map.m_fStickPitch = 0.0f;
        map.m_centre = zadVec3(0.0f, 0.0f, 0.0f);
        for (int32 action : c.held) {
            AutomapWorld::Hold(action, true);
        }
        map.Tick();
        Action_ClearStates();
        EXPECT_NEAR(map.m_centre.x, c.want.x, 1e-3f);
        EXPECT_NEAR(map.m_centre.y, c.want.y, 1e-3f);
        EXPECT_NEAR(map.m_centre.z, c.want.z, 1e-3f);
    }
    // The centre stays within the extent of the origin.
    map.m_pitch = 0.0f;
    map.m_fExtent = 400.0f;
    map.m_centre = zadVec3(390.0f, 0.0f, 0.0f);
    AutomapWorld::Hold(5, true);
    map.Tick();
    Action_ClearStates();
    EXPECT_NEAR(
        std::sqrt(map.m_centre.x * map.m_centre.x + map.m_centre.y * map.m_centre.y + map.m_centre.z * map.m_centre.z),
        400.0f, 1.0f); // the engine's fast length
    (void)kAutomapTestPi;
}

// The camera looks at the centre (in map units) from zoom units away, the right way up.
TEST(Automap, TheViewLooksAtTheCentreFromTheZoomDistance)
{
    AutomapWorld world;
    zadCorvathAutomapLocal& map = Automap_GetLocal();
    struct Case {
        float yaw, pitch;
    };
    for (const Case& c : {Case{0.0f, 0.0f}, Case{1.0f, 0.4f}, Case{-2.5f, -1.0f}, Case{0.3f, 2.0f}}) {
        SCOPED_TRACE(std::to_string(c.yaw) + " " + std::to_string(c.pitch));
        map.m_centre = zadVec3(400.0f, 80.0f, -40.0f);
        map.m_fZoom = 500.0f;
        map.m_yaw = c.yaw;
        map.m_pitch = c.pitch;
        map.SetOpen(true);
        map.m_centre = zadVec3(400.0f, 80.0f, -40.0f); // opening took the ship's place
        map.m_centreInterp.Reset();
        zadRenderView view;
        map.BuildView(view, 4000.0f, 640, 480);
        const zadVec3 target(100.0f, 20.0f, -10.0f);
        EXPECT_NEAR((view.m_origin - target).x * (view.m_origin - target).x +
                        (view.m_origin - target).y * (view.m_origin - target).y +
                        (view.m_origin - target).z * (view.m_origin - target).z,
                    500.0f * 500.0f, 1.0f);
        float at[3];
        view.ProjectPoint(at, target);
        EXPECT_NEAR(at[0], 320.0f, 0.5f);
        EXPECT_NEAR(at[1], 240.0f, 0.5f);
        EXPECT_GT(at[2], 0.0f);
        EXPECT_LT(at[2], 1.0f);
        EXPECT_EQ(view.TestBox(zadBBox(target - zadVec3(1.0f, 1.0f, 1.0f), target + zadVec3(1.0f, 1.0f, 1.0f))), 1);
    }
    map.m_bOpen = false;
}

// The window rectangle the resolve and FXAA cover (x and y from the lower left): the rooms' box
// projected and widened by three pixels, the whole window when the box reaches behind the near
// plane, nothing for an empty box or one beside the view.
TEST(Automap, TheResolvedAreaIsTheRoomsProjectionWidenedAndClipped)
{
    AutomapWorld world;
    zadCorvathAutomapLocal& map = Automap_GetLocal();
    map.m_yaw = 0.0f;
    map.m_pitch = 0.0f;
    map.m_fZoom = 500.0f;
    map.SetOpen(true);
    map.m_centre = zadVec3(0.0f, 0.0f, 0.0f);
    map.m_centreInterp.Reset();
    zadRenderView view;
    map.BuildView(view, 4000.0f, 640, 480);
    map.m_bOpen = false;
    // Looking along +y from (0, -500, 0): one map unit at the centre is 480 / (2 * 500 * tan 37°)
    // pixels (0.6369).
    const auto box = [](float x0, float y0, float z0, float x1, float y1, float z1) {
        return zadBBox(zadVec3(x0, y0, z0), zadVec3(x1, y1, z1));
    };
    zadBBox empty;
    empty.Clear();
    struct Case {
        const char* name;
        zadBBox box;
        bool any;
        int32 left, bottom, right, top; // the rectangle's edges; -1 is not checked
    };
    const Case cases[] = {
        {"a unit box at the centre", box(-1, -1, -1, 1, 1, 1), true, 316, 236, 324, 244},
        {"a box around the eye", box(-10, -600, -10, 10, -400, 10), true, 0, 0, 640, 480},
        {"a box reaching behind the eye", box(-10, -1000, -10, 10, 100, 10), true, 0, 0, 640, 480},
        {"an empty box", empty, false, 0, 0, 0, 0},
        {"a box beside the view", box(4000, -10, -10, 4100, 10, 10), false, 0, 0, 0, 0},
        {"a box over the left edge", box(-1000, -10, -20, -400, 10, 20), true, 0, -1, -1, -1},
        {"a box over the top edge", box(-10, -10, 300, 10, 10, 900), true, -1, -1, -1, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32 area[4] = {9, 9, 9, 9};
        EXPECT_EQ(zadCorvathAutomapLocal::ScreenArea(view, c.box, 640, 480, area), c.any);
        const int32 edges[4] = {area[0], area[1], area[0] + area[2], area[1] + area[3]};
        const int32 expected[4] = {c.left, c.bottom, c.right, c.top};
        for (int i = 0; i < 4; ++i) {
            if (expected[i] >= 0) {
                EXPECT_EQ(edges[i], expected[i]) << "edge " << i;
            }
        }
        // Inside the window, and not empty when there is one.
        EXPECT_GE(edges[0], 0);
        EXPECT_GE(edges[1], 0);
        EXPECT_LE(edges[2], 640);
        EXPECT_LE(edges[3], 480);
        EXPECT_EQ(area[2] > 0 && area[3] > 0, c.any);
    }
    // A zero-sized target has no area.
    int32 area[4] = {9, 9, 9, 9};
    EXPECT_FALSE(zadCorvathAutomapLocal::ScreenArea(view, box(-1, -1, -1, 1, 1, 1), 0, 480, area));
    EXPECT_EQ(area[2], 0);
}

// Whether a point (pixels, y down) lies within the margin of one of the edges.
bool AutomapNearAnEdge(const zadCorvathAutomapLocal::EdgeList& edges, float x, float y)
{
    for (uint32 i = 0; i < edges.m_count; ++i) {
        const zadCorvathAutomapLocal::Edge& e = edges.m_edges[i];
        const float dx = e.x1 - e.x0;
        const float dy = e.y1 - e.y0;
        const float lengthSq = dx * dx + dy * dy;
        const float t = lengthSq > 0.0f ? std::clamp(((x - e.x0) * dx + (y - e.y0) * dy) / lengthSq, 0.0f, 1.0f) : 0.0f;
        const float ex = e.x0 + dx * t - x;
        const float ey = e.y0 + dy * t - y;
        if (ex * ex + ey * ey <= zadCorvathAutomapLocal::kEdgeMargin * zadCorvathAutomapLocal::kEdgeMargin) {
            return true;
        }
    }
    return false;
}

// The edges along which the full resolve and FXAA run: a triangle's edges clipped to the near and
// far planes (what lies beside the view or behind the eye adds none; a corner that projects
// nowhere makes the whole target one); of a room, only what a front face shows: the edge two front
// faces share adds nothing, a back face adds nothing.
TEST(Automap, EdgesFollowTheDrawnFacesEdges)
{
    AutomapWorld world;
    zadCorvathAutomapLocal& map = Automap_GetLocal();
    map.m_yaw = 0.0f;
    map.m_pitch = 0.0f;
    map.m_fZoom = 500.0f;
    map.SetOpen(true);
    map.m_centre = zadVec3(0.0f, 0.0f, 0.0f);
    map.m_centreInterp.Reset();
    zadRenderView view;
    map.BuildView(view, 4000.0f, 640, 480);
    map.m_bOpen = false;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Point {
        float x, y; // pixels, y down
        bool near;
    };
    struct Case {
        const char* name;
        std::vector<zadVec3> corners;
        std::vector<uint16> indices;
        uint32 least, most; // how many edges
        bool whole;
        std::vector<Point> points;
    };
    // One map unit at the centre is 0.6369 pixels: the first triangle spans x 320 +- 127,
    // y 144 to 336 (its base at the bottom); it faces the eye.
    const zadVec3 left(-200, 0, -150), right(200, 0, -150), top(0, 0, 150);
    const zadVec3 quad[4] = {{-200, 0, -150}, {200, 0, -150}, {200, 0, 150}, {-200, 0, 150}};
    const Case cases[] = {
        {"a triangle facing the eye",
         {left, right, top},
         {0, 1, 2},
         3,
         3,
         false,
         {{320, 335, true}, {196, 334, true}, {320, 146, true}, {256, 240, true}, {320, 280, false},
          {320, 100, false}, {10, 10, false}, {630, 470, false}}},
        {"the same triangle turned away", {left, right, top}, {0, 2, 1}, 0, 0, false, {}},
        {"a quad of two front faces: no diagonal",
         {quad[0], quad[1], quad[2], quad[3]},
         {0, 1, 2, 0, 2, 3},
         4,
         4,
         false,
         {{320, 336, true}, {320, 240, false}, {193, 240, true}, {447, 240, true}}},
        {"the quad turned away", {quad[0], quad[1], quad[2], quad[3]}, {0, 2, 1, 0, 3, 2}, 0, 0, false, {}},
        {"two faces folded onto one side keep the shared edge",
         {quad[0], quad[1], quad[2], quad[3]},
         {0, 1, 2, 0, 1, 2},
         3,
         3,
         false,
         {}},
        {"indices past the corners", {left, right, top}, {0, 1, 7}, 0, 0, false, {}},
        {"beside the view",
         {zadVec3(4000, 0, 0), zadVec3(4100, 0, 0), zadVec3(4000, 0, 100)},
         {0, 1, 2},
         0,
         0,
         false,
         {}},
        {"behind the eye",
         {zadVec3(-100, -900, 0), zadVec3(100, -900, 0), zadVec3(0, -900, 100)},
         {0, 1, 2},
         0,
         0,
         false,
         {}},
        {"reaching behind the eye",
         {zadVec3(-100, -1000, -100), zadVec3(100, -1000, -100), zadVec3(0, 1000, 300)},
         {0, 1, 2},
         1,
         5,
         false,
         {}},
        {"a corner projecting nowhere",
         {zadVec3(nan, 0, 0), zadVec3(100, 0, 0), zadVec3(0, 0, 100)},
         {0, 1, 2},
         0,
         0,
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zadCorvathAutomapLocal::EdgeList edges;
        zadCorvathAutomapLocal::AddRoomEdges(view.m_matrices.clip, c.corners.data(), uint32(c.corners.size()),
                                             c.indices.data(), uint32(c.indices.size()), 640, 480, edges);
        EXPECT_GE(edges.m_count, c.least);
        EXPECT_LE(edges.m_count, c.most);
        EXPECT_EQ(edges.m_bWhole, c.whole);
        for (const Point& p : c.points) {
            EXPECT_EQ(AutomapNearAnEdge(edges, p.x, p.y), p.near) << p.x << ", " << p.y;
        }
    }
    // A target of no size gets no edges.
    zadCorvathAutomapLocal::EdgeList edges;
    zadCorvathAutomapLocal::AddTriangleEdges(view.m_matrices.clip, zadVec3(nan, 0, 0), zadVec3(1, 0, 0),
                                             zadVec3(0, 0, 1), 0, 480, edges);
    EXPECT_EQ(edges.m_count, 0u);
    EXPECT_FALSE(edges.m_bWhole);
}
