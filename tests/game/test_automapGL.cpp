// The automap on a real device (Mesa's llvmpipe under a private X server, LP_NUM_THREADS fixed)
// with the game's programs, the arrow model and the title font of the base package: the
// five-room world level of the tests' support as the map shows it (the ship's room green, the
// visited room orange, the rooms seen from them blue, the arrow, the level's name), once from
// afar (the rooms in a part of the window) and once zoomed in until they fill it, compared with
// the project's goldens (a pixel differs when a channel is off by more than 24; at most 0.5 % of
// the pixels may differ); the rooms the whole-map cheat and the automap pickup reveal, and the
// title alone when no room is drawn.
#include "support/gameProgramHelpers.h"
#include "support/goldenImage.h"
#include "support/hudHelpers.h"
#include "support/levelHelpers.h"
#include "support/worldLevels.h"
#include "support/worldPassDevice.h"

#include "game/corvathGame.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/hudWidgets/corvathAutomap.h"
#include "game/level/corvathLevel.h"
#include "game/model/corvathMX.h"
#include "renderer/renderCommandList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The X, D-Bus and OpenGL client libraries keep some allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb.so\nleak:libGLX_mesa.so\n"
           "leak:swrast_dri.so\nleak:libfreetype.so\n";
}

namespace {

using namespace zadTest;
namespace fs = std::filesystem;

constexpr int32 kAutomapGLWidth = 320;
constexpr int32 kAutomapGLHeight = 240;

const testing::Environment* const sAutomapGLEnvironment =
    testing::AddGlobalTestEnvironment(new WorldPassDeviceEnvironment(kAutomapGLWidth, kAutomapGLHeight));

// The world level loaded as the game's level, one local ship in the east room (group 1) after a
// visit to the hall (group 0), the game in a single-player level.
class AutomapGL : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WorldPassDeviceEnvironment::Started()) << SharedOpenGLDevice().Error();
        m_savedApp = zadPlatform::cApp;
        m_app.m_width = kAutomapGLWidth;
        m_app.m_height = kAutomapGLHeight;
        zadPlatform::cApp = &m_app;
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreaded = false;
        AddWorldLevelFiles(m_pak.Get(), WorldLevel());
        const fs::path stage(ZAD_DATA_STAGE_DIR);
        m_pak->AddFile("models/automap_arrow.mx", stage / "models/automap_arrow.mx");
        m_pak->AddFile("fonts/Infinium Guardian.ttf", stage / "fonts/Infinium Guardian.ttf");
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        ASSERT_TRUE(level.Load("levels/world/world"));
        ASSERT_GE(level.GroupCount(), 5u);
        level.m_groups[0].m_bVisited = 1;
        level.m_groups[1].m_bVisited = 1;
        zadGameInstance& game = GameInstance();
        m_savedState = game.m_gameState;
        m_savedMode = game.m_gameMode;
        game.m_gameState = GS_LEVEL;
        game.m_gameMode = GAMEMODE_SINGLEPLAYER;
        zadPuppet& ship = m_players.Ship(0);
        ship.m_origin = zadVec3(400.0f, 0.0f, 0.0f);
        ship.m_group = 1;
        ship.m_rotation.SetIdentity();
        zadCorvathAutomapLocal& map = Automap_GetLocal();
        map.LoadArrowModel();
        map.m_fExtent = zadCorvathAutomapLocal::kStartExtent;
        map.m_yaw = 0.6f;
        map.m_pitch = 0.9f; // looking down on the level
    }
    void TearDown() override
    {
        zadCorvathAutomapLocal& map = Automap_GetLocal();
        map.SetOpen(false);
        map.m_fZoom = zadCorvathAutomapLocal::kStartZoom;
        map.m_yaw = 0.0f;
        map.m_pitch = 0.0f;
        map.ReleaseArrowModel();
        map.Rooms(0).Clear();
        map.Rooms(1).Clear();
        zadGameInstance& game = GameInstance();
        game.m_gameState = m_savedState;
        game.m_gameMode = m_savedMode;
        zadCorvathGame::DestroyLevel();
        Render_GetCommandList().Shutdown();
        Render_GetCommandList().m_bThreaded = true;
        zadPlatform::cApp = m_savedApp;
    }

    // Opens the map at that zoom, draws one frame into the cleared window and reads it back, top
    // row first.
    static std::vector<uint8_t> Frame(float zoom)
    {
        zadCorvathAutomapLocal& map = Automap_GetLocal();
        map.m_fZoom = zoom;
        map.SetOpen(true);
        zadRHI::cState->SetViewportToWindow();
        zadRHI::cState->SetClearColor(0.3f, 0.3f, 0.3f, 1.0f); // the map covers it
        zadRHI::cState->Clear(RCLEAR_COLOR | RCLEAR_DEPTH);
        map.Draw();
        return WorldPass_ReadWindow(kAutomapGLWidth, kAutomapGLHeight);
    }

    ScopedMemoryPak m_pak;
    LevelWarningApp m_app;
    zadPlatformApp* m_savedApp = nullptr;
    HudTestPlayers m_players;
    int32 m_savedState = 0;
    int32 m_savedMode = 0;
};

// Pixels of the picture (top row first) inside the rectangle that the test accepts.
template <typename Test>
double AutomapGLShare(const std::vector<uint8_t>& pixels, int x0, int y0, int x1, int y1, Test test)
{
    size_t hits = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = &pixels[(size_t(y) * kAutomapGLWidth + size_t(x)) * 4];
            hits += test(p[0], p[1], p[2]) ? 1 : 0;
        }
    }
    return double(hits) / double((x1 - x0) * (y1 - y0));
}

TEST_F(AutomapGL, TheWorldLevelFromAfarAndZoomedIn)
{
    ASSERT_TRUE(Automap_GetLocal().m_arrow.Get() != nullptr && Automap_GetLocal().m_arrow->m_bLoaded)
        << "the arrow model";
    const auto green = [](int r, int g, int b) { return g > 60 && g > 2 * r && g > 2 * b; };
    const auto orange = [](int r, int g, int b) { return r > 60 && r > 2 * g && r > 3 * b; };
    const auto blue = [](int r, int g, int b) { return b > 50 && b > r + 25 && g > r; };
    const auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    // The window's earlier grey (76 or 77 in each channel), looked for below the title.
    const auto grey = [](int r, int g, int b) { return r == g && g == b && (r == 76 || r == 77); };

    // As far as the keys zoom out: half the extent (the map's far plane is the extent).
    const std::vector<uint8_t> far = Frame(420.0f);
    EXPECT_TRUE(CompareWithGolden("automap_world_far", far, kAutomapGLWidth, kAutomapGLHeight, 24, 0.005));
    EXPECT_GT(AutomapGLShare(far, 0, 0, kAutomapGLWidth, kAutomapGLHeight, green), 0.002) << "the ship's room";
    EXPECT_GT(AutomapGLShare(far, 0, 0, kAutomapGLWidth, kAutomapGLHeight, orange), 0.002) << "the visited hall";
    EXPECT_GT(AutomapGLShare(far, 0, 0, kAutomapGLWidth, kAutomapGLHeight, blue), 0.002) << "the rooms in sight";
    EXPECT_GT(AutomapGLShare(far, 130, 0, 190, 20, white), 0.02) << "the title";
    // The window around the map is the map's black, not what was there before.
    EXPECT_EQ(AutomapGLShare(far, 0, 40, kAutomapGLWidth, kAutomapGLHeight, grey), 0.0);
    EXPECT_EQ(far[(size_t(kAutomapGLHeight - 1) * kAutomapGLWidth) * 4 + 0], 0) << "bottom left corner";

    const std::vector<uint8_t> near = Frame(100.0f);
    EXPECT_TRUE(CompareWithGolden("automap_world_near", near, kAutomapGLWidth, kAutomapGLHeight, 24, 0.005));
    EXPECT_GT(AutomapGLShare(near, 0, 0, kAutomapGLWidth, kAutomapGLHeight, green), 0.2) << "inside the ship's room";
    EXPECT_EQ(AutomapGLShare(near, 0, 40, kAutomapGLWidth, kAutomapGLHeight, grey), 0.0);
}

// Pixels of two pictures of the same size where a colour channel differs by more than tolerance.
size_t AutomapGLDifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance)
{
    size_t differing = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        bool differs = false;
        for (size_t c = 0; c < 3; ++c) {
            differs = differs || std::abs(int(a[i + c]) - int(b[i + c])) > tolerance;
        }
        differing += differs ? 1 : 0;
    }
    return differing;
}

// The resolve and FXAA run in full only along the edges a drawn (front) face makes;
// elsewhere the flat resolve and a copy stand in. From afar and zoomed in (faces crossing the near
// plane, walls seen from inside), the picture is the one the full passes make over every pixel.
TEST_F(AutomapGL, EdgeBandsGiveThePictureOfTheFullPasses)
{
    for (const float zoom : {420.0f, 100.0f, 40.0f}) {
        SCOPED_TRACE(zoom);
        Automap_SetFullPasses(true);
        const std::vector<uint8_t> full = Frame(zoom);
        Automap_SetFullPasses(false);
        const std::vector<uint8_t> tiled = Frame(zoom);
        ASSERT_EQ(full.size(), tiled.size());
        // No pixel may differ by more than the last bits (a face's shading changes a little
        // across it, which the full resolve turns into a faint lightening).
        EXPECT_EQ(AutomapGLDifferingPixels(full, tiled, 2), 0u);
    }
}

// The room records of a frame block live in storage that stays with the map: the end of a frame
// drops the records' geometry references and keeps the storage, which the block's next frame
// fills again, so drawing the map takes nothing from the heap for its rooms from frame to frame.
TEST_F(AutomapGL, TheRoomListsKeepTheirStorageFromFrameToFrame)
{
    zadCorvathAutomapLocal& map = Automap_GetLocal();
    const zadCorvathLevelRenderResource* hall = zadCorvathGame::GetLevel().Get()->m_groups[0].m_renderResource.Get();
    ASSERT_NE(hall, nullptr);
    const int32 before = hall->m_refCount.load();
    const zadCorvathAutomapRoom* storage = nullptr;
    uint32 size = 0;
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        Frame(420.0f);
        zadArray<zadCorvathAutomapRoom>& rooms = map.Rooms(0);
        // Emptied by the frame's end, its records' references gone.
        EXPECT_EQ(rooms.Length(), 0u);
        EXPECT_EQ(hall->m_refCount.load(), before);
        ASSERT_GT(rooms.Size(), 0u) << "the storage stays";
        if (frame == 0) {
            storage = rooms.Data();
            size = rooms.Size();
        }
        EXPECT_EQ(rooms.Data(), storage);
        EXPECT_EQ(rooms.Size(), size);
    }
}

} // namespace

// A ship in no room that has visited none: no room is drawn, only the title (the window under it
// is left as it was).
// The whole-map cheat (0x400) or the automap pickup's ship flag (0x2000) shows every room, the
// unvisited ones blue.
TEST_F(AutomapGL, RevealedRoomsAndTheTitleAlone)
{
    zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    for (uint32 g = 0; g < level.GroupCount(); ++g) {
        level.m_groups[g].m_bVisited = 0;
    }
    zadPuppet& ship = m_players.Ship(0);
    ship.m_group = -1;
    const auto blue = [](int r, int g, int b) { return b > 50 && b > r + 25 && g > r; };
    const auto grey = [](int r, int g, int b) { return r == g && g == b && (r == 76 || r == 77); };
    const auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    struct Case {
        const char* name;
        uint32 cheats, shipFlags;
        bool rooms;
    };
    const Case cases[] = {
        {"nothing visited, nothing in sight", 0, 0, false},
        {"the whole-map cheat", 0x400, 0, true},
        {"the automap pickup", 0, PSF_AUTOMAP, true},
    };
    zadGameInstance& game = GameInstance();
    const uint32 savedCheats = game.m_cheatFlags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game.m_cheatFlags = savedCheats | c.cheats;
        ship.m_dwPuppetFlags = c.shipFlags;
        const std::vector<uint8_t> picture = Frame(420.0f);
        EXPECT_GT(AutomapGLShare(picture, 130, 0, 190, 20, white), 0.02) << "the title";
        if (c.rooms) {
            EXPECT_GT(AutomapGLShare(picture, 0, 40, kAutomapGLWidth, kAutomapGLHeight, blue), 0.02);
        } else {
            EXPECT_EQ(AutomapGLShare(picture, 0, 40, kAutomapGLWidth, kAutomapGLHeight, grey), 1.0);
        }
    }
    game.m_cheatFlags = savedCheats;
    ship.m_dwPuppetFlags = 0;
}
