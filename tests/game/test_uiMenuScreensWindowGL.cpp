// The single-player, in-game and multiplayer screens in a real window (Mesa's llvmpipe under a
// private X server), keys through xdotool: the level select with its spinners and then the
// previews ImageMagick drew, the description with the wrapped briefing, the intermission of a test
// record, the in-game menu and the multiplayer menu's notice. The pictures are written beside the
// test for a look (ZAD_MENU_SHOTS names a folder).
#include "core/actions.h"
#include "core/cvar.h"
#include "game/corvathProfile.h"
#include "game/defs/mapInfoDef.h"
#include "game/game.h"
#include "game/gameMode/spLevelStats.h"
#include "game/level/corvathMissionInfo.h"
#include "game/menu/localization.h"
#include "game/menu/uiMenuScreens.h"
#include "game/menu/widgets/asyncImage.h"
#include "game/menu/widgets/asyncImageWidget.h"
#include "game/menu/widgets/menuBox.h"
#include "platform/input.h"
#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "support/goldenImage.h"
#include "support/menuWindowFrames.h"
#include "support/screenPassFakes.h"
#include "support/uiDevice.h"
#include "ui/ui.h"
#include "ui/uiLabel.h"
#include "ui/uiTextureMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// LeakSanitizer looks this function up by its plain C name, hence the extern "C". Each line hides
// leaks whose stack passes through that library, so leaks elsewhere are still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:swrast_dri.so\n";
}
// With strict_memcmp off, AddressSanitizer checks a memcmp only up to the first differing byte,
// not over the whole length passed in.
extern "C" const char* __asan_default_options()
{
    return "strict_memcmp=0";
}

namespace fs = std::filesystem;

namespace {

// These two sizes also set the row stride in Mean, so every frame must be read back at exactly
// this size.
constexpr int32 kScreensWidth = 1280;
constexpr int32 kScreensHeight = 720;

// The device is built on the first call and then shared by the suite's set-up, the tests and the
// tear-down.
zadTest::OpenGLDevice& ScreensDevice()
{
    static zadTest::OpenGLDevice device;
    return device;
}

bool ScreensXdotool(const std::string& args)
{
    // The search waits for a visible window whose name starts with the given words, and %1 is the
    // window it found. This blocks until xdotool ends, so the key takes effect only in frames
    // drawn afterwards; callers follow it with FramesUntil.
    return std::system(("xdotool search --sync --onlyvisible --name '^Corvath TQ' windowfocus --sync %1 key " + args +
                        " >/dev/null 2>&1")
                           .c_str()) == 0;
}

void ScreensCollectLabels(AG_Widget* w, void* arg)
{
    // The class check must come before the cast, since the walk over a window also hands over
    // widgets of other types.
    if (AG_OfClass(w, "AG_Widget:AG_ZadLabel")) {
        static_cast<std::vector<std::string>*>(arg)->push_back(reinterpret_cast<ag_zad_label*>(w)->text.c_str());
    }
}

void ScreensCountImages(AG_Widget* w, void* arg)
{
    if (AG_OfClass(w, "AG_Widget:AG_ZadAsyncImage")) {
        auto* image = reinterpret_cast<ag_zad_asyncImage*>(w);
        auto* counts = static_cast<std::pair<int, int>*>(arg);
        ++counts->first;
        // The pair holds all the pictures first, then those whose size is known, which the tests
        // take as loaded.
        counts->second += image->sizeKnown ? 1 : 0;
    }
}

class UIMenuScreensWindowGL : public testing::Test {
public:
    static void SetUpTestSuite()
    {
        sStarted = zadTest::StartUIDevice(ScreensDevice(), kScreensWidth, kScreensHeight);
        // An early return here cannot fail the tests by itself; sStarted stays false and SetUp
        // then fails each test with the device's error.
        if (!sStarted) {
            return;
        }
        const fs::path base = ScreensDevice().BasePath();
        // Three steps up lead from a folder such as tests/game/data to the top of the source tree,
        // where the real language file lies.
        const fs::path root = fs::path(ZAD_TEST_DATA_DIR).parent_path().parent_path().parent_path();
        fs::create_directories(base / "fonts");
        fs::create_directories(base / "localization");
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", base / "fonts" / "Infinium Guardian.ttf",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(root / "data/localization/loc_english.txt", base / "localization" / "loc_english.txt",
                      fs::copy_options::overwrite_existing);
        const char* const colours[3][2] = {{"navy", "teal"}, {"maroon", "orange"}, {"darkgreen", "khaki"}};
        // Each level gets a folder with a briefing and a picture of the same name, such as
        // levels/l0/l0.mis and levels/l0/l0.png. The names must match the filename entries SetUp
        // gives the level definitions.
        for (int i = 0; i < 3; ++i) {
            const std::string name = "l" + std::to_string(i);
            fs::create_directories(base / "levels" / name);
            std::ofstream(base / "levels" / name / (name + ".mis"))
                << "Level " << i
                << " - Sample Reach\nThe relay station above the cistern went quiet three days "
                   "ago. Fly the service shafts, find the relay's key and bring the lights back on before the "
                   "drones settle in.~Watch the water: the pumps still run.";
            const std::string command = "/usr/bin/convert -size 1280x720 gradient:" + std::string(colours[i][0]) + "-" +
                                        colours[i][1] +
                                        " -font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf -fill white "
                                        "-pointsize 120 -gravity center -annotate 0 '" +
                                        name + "' '" + (base / "levels" / name / (name + ".png")).string() + "'";
            // Once one conversion fails, the && skips the remaining ones and sPictures stays
            // false, which SetUp reports.
            sPictures = sPictures && std::system(command.c_str()) == 0;
        }
    }
    static void TearDownTestSuite() { ScreensDevice().Stop(); }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(sStarted) << ScreensDevice().Error();
        ASSERT_TRUE(sPictures);
        m_view = std::make_unique<zadTest::ScopedRenderViewBlock>();
        Render_GetWhiteTexture()->OnRHIInit();
        // The menus' widget classes, added as the game's start-up adds them before the UI's.
        MenuWidgets_Register();
        ASSERT_TRUE(UI_Init());
        zadPlatform::cInput->DeactivateMouse();
        // The file is loaded as language 0, the same number g_language is set to; the label checks
        // rely on its English texts.
        ASSERT_TRUE(Translation_Local().LoadLanguage(0, "localization/loc_english.txt"));
        g_language.Set("0");
        // Old bindings go first, so the result does not depend on defaults or on an earlier test.
        // The names bound below are the keys the tests send as Return, BackSpace, Down and Up.
        Key_UnbindAll();
        Key_Bind(Key_FromName("enter"), "*menu_select");
        Key_Bind(Key_FromName("backspace"), "*menu_back");
        Key_Bind(Key_FromName("down"), "menu_down");
        Key_Bind(Key_FromName("up"), "menu_up");
        MissionInfo_Cache().Clear();
        zadMapInfoDefinition& defs = zadMapInfoDefinition::Instance();
        defs.Clear();
        // The definitions are read from the literal text, with the path passed along beside it.
        // Three unlocked levels give the three previews the first test counts.
        Defs_ReadBlocksFromText(defs.GetSPLevelBlocks(), "SP_Level", "defs/levels.txt",
                                "SP_Level 0 { filename l0 bUnlocked 1 }\nSP_Level 1 { filename l1 bUnlocked 1 }\n"
                                "SP_Level 2 { filename l2 bUnlocked 1 }\n");
        defs.ApplyBlocks();
        // A fresh profile's answers: a level is unlocked when its definition says so.
        m_savedProfile = zadGame::cProfile;
        zadGame::cProfile = &m_freshProfile;
    }
    void TearDown() override
    {
        // m_freshProfile dies with the fixture, so the global pointer must leave it before that.
        zadGame::cProfile = m_savedProfile;
        Menu_Manager().CloseAll();
        UI_Tick();
        // Background loads must finish before the UI and the textures are taken down below.
        AsyncImage_WaitForLoads();
        Key_UnbindAll();
        Translation_Local().Clear();
        zadMapInfoDefinition::Instance().Clear();
        MissionInfo_Cache().Clear();
        // The UI goes before the textures it draws with, and the render view, made first in SetUp,
        // goes last.
        UI_ShutdownForTests();
        UI_GetTextureMap().OnRHIRelease();
        Render_GetWhiteTexture()->OnRHIRelease();
        Render_GetImmediateBatch().OnRestart();
        zadRHI::cState->UnbindAllTextures();
        m_view.reset();
    }

    std::vector<uint8_t> Frame()
    {
        // The menu manager is ticked inside every frame, so drawing frames is also what moves the
        // menus on.
        return zadTest::MenuWindowFrame(kScreensWidth, kScreensHeight, [] { Menu_Manager().OnTick(); });
    }
    template <typename Condition>
    bool FramesUntil(Condition condition)
    {
        // The limit is 400 frames; at the rate of about 250 frames in 5 s this is roughly 8 s.
        return zadTest::MenuWindowFramesUntil([this] { Frame(); }, condition, 400);
    }
    std::vector<uint8_t> Shot(const char* name)
    {
        // This draws a new frame instead of saving the last one, so each shot also advances the
        // menus by one tick.
        std::vector<uint8_t> pixels = Frame();
        zadTest::KeepMenuWindowShot(name, pixels, kScreensWidth, kScreensHeight);
        return pixels;
    }
    std::string Active()
    {
        zadUIMenuInstance* menu = Menu_Manager().GetActiveMenu();
        // A placeholder name stands for no menu, so a wait on the name can go on polling while
        // none is open.
        return menu != nullptr ? menu->GetClassName() : "(none)";
    }
    std::vector<std::string> Labels()
    {
        std::vector<std::string> labels;
        if (zadUIMenuInstance* menu = Menu_Manager().GetActiveMenu()) {
            AG_WidgetForEach(menu->GetWindow(), ScreensCollectLabels, &labels);
        }
        return labels;
    }
    bool HasLabel(const std::string& text)
    {
        const std::vector<std::string> labels = Labels();
        // The whole text must match; a wrapped text needs a looser test, as for the briefing
        // below.
        return std::find(labels.begin(), labels.end(), text) != labels.end();
    }
    std::pair<int, int> Images()
    {
        // With no active menu both counts stay zero, so a wait for loaded pictures simply
        // continues.
        std::pair<int, int> counts{0, 0};
        if (zadUIMenuInstance* menu = Menu_Manager().GetActiveMenu()) {
            AG_WidgetForEach(menu->GetWindow(), ScreensCountImages, &counts);
        }
        return counts;
    }
    // The mean of one channel over a rectangle of a frame.
    static double Mean(const std::vector<uint8_t>& pixels, int x0, int y0, int x1, int y1, int channel)
    {
        double sum = 0.0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                // Four bytes a pixel, row after row: channel 2 of pixel (140, 110) is at (110 *
                // 1280 + 140) * 4 + 2 = 563762.
                sum += pixels[(size_t(y) * kScreensWidth + x) * 4 + channel];
            }
        }
        // The right and lower edges are not counted, so the rectangle must be at least one pixel
        // each way or this divides by zero.
        return sum / double((x1 - x0) * (y1 - y0));
    }

    static inline bool sStarted = false;
    // It starts true because the set-up folds each conversion's result into it with &&.
    static inline bool sPictures = true;
    std::unique_ptr<zadTest::ScopedRenderViewBlock> m_view;
    zadCorvathProfile m_freshProfile;
    zadCorvathProfile* m_savedProfile = nullptr;
};

TEST_F(UIMenuScreensWindowGL, LevelSelectDescriptionAndIntermissionAsAPlayerSeesThem)
{
    Menu_Manager().OpenMenu("zadUILevelSelectInstance");
    ASSERT_EQ(Active(), "zadUILevelSelectInstance");
    // Taken straight after opening, while the previews are still loading in the background; it is
    // the dark reference for the comparison below.
    const std::vector<uint8_t> spinning = Shot("levelSelectLoading");
    ASSERT_EQ(Images().first, 3);
    ASSERT_TRUE(FramesUntil([&] { return Images().second == 3; }));
    // The shot draws one more frame after the last size is known, which matters because a picture
    // appears in the draw after the one that makes its texture.
    const std::vector<uint8_t> loaded = Shot("levelSelect");
    EXPECT_TRUE(HasLabel("Level 0 - Sample Reach"));
    EXPECT_TRUE(HasLabel("New"));
    EXPECT_TRUE(HasLabel("N/A"));
    // The first preview's place (left of the rows) turns from the spinner's dark to the picture.
    EXPECT_GT(std::abs(Mean(loaded, 140, 110, 400, 250, 2) - Mean(spinning, 140, 110, 400, 250, 2)), 10.0);

    ASSERT_TRUE(ScreensXdotool("Down"));
    // The move must be seen before Return is sent, or the level of row 0 could be opened instead.
    ASSERT_TRUE(FramesUntil([&] {
        int32 column = 0;
        int32 row = 0;
        Menu_Manager().GetActiveMenu()->GetCursor(&column, &row);
        return row == 1;
    }));
    ASSERT_TRUE(ScreensXdotool("Return"));
    ASSERT_TRUE(FramesUntil([&] { return Active() == "zadUILevelDescriptionInstance"; }));
    ASSERT_TRUE(FramesUntil([&] { return Images().second == 1; }));
    Shot("levelDescription");
    // The title belongs to the level in row 1, which shows that the cursor's row chose the level.
    EXPECT_TRUE(HasLabel("Level 1 - Sample Reach"));
    const std::vector<std::string> labels = Labels();
    // The briefing has no line break of its own in the .mis file, so one found in the label was
    // put there by the game.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const std::string& text) {
        return text.rfind("The relay station", 0) == 0 && text.find('\n') != std::string::npos;
    }));
    ASSERT_TRUE(ScreensXdotool("BackSpace"));
    ASSERT_TRUE(FramesUntil([&] { return Active() == "zadUILevelSelectInstance"; }));

    zadSPLevelStats& stats = SPLevelStats();
    // The record is shared, so it is emptied before it is filled by hand, and again at the end of
    // the test.
    stats.Reset();
    stats.levelName = "Level 0 - Sample Reach";
    // 14 minutes and 9 seconds must show as 00:14:09, which checks the padding of the seconds and
    // the leading hours.
    stats.minutes = 14;
    stats.seconds = 9;
    stats.enemiesKilled = 12;
    stats.enemiesTotal = 12;
    stats.secretsFound = 1;
    stats.secretsTotal = 3;
    stats.goldFound = 40;
    stats.goldTotal = 55;
    stats.crystalsFound = 2;
    stats.crystalsTotal = 4;
    stats.unlockedLevels.Push(zadStr("Level 1 - Sample Reach"));
    stats.unlockedLevels.Push(zadStr("Level 2 - Sample Reach"));
    Menu_Manager().CloseAll();
    Menu_Manager().OpenMenu("zadUIIntermissionInstance");
    Frame();
    Shot("intermission");
    EXPECT_TRUE(HasLabel("00:14:09"));
    EXPECT_TRUE(HasLabel("12 / 12"));
    // The finished level is Level 0, so this text can only come from the list of unlocked levels.
    EXPECT_TRUE(HasLabel("Level 1 - Sample Reach"));
    stats.Reset();
}

TEST_F(UIMenuScreensWindowGL, InGameAndMultiplayerMenus)
{
    Menu_Manager().OpenMenu("zadUIInGameMenuInstance");
    Frame();
    Shot("inGameMenu");
    EXPECT_TRUE(HasLabel("Resume"));
    EXPECT_TRUE(HasLabel("Quit to title"));
    Menu_Manager().CloseAll();
    Menu_Manager().OpenMenu("zadUIMultiplayerInstance");
    Frame();
    Shot("multiplayerMenu");
    // Return acts on the row highlighted at opening. No lobby can be made in this set-up, so the
    // notice is the expected answer.
    ASSERT_TRUE(ScreensXdotool("Return"));
    ASSERT_TRUE(FramesUntil([&] { return Active() == "zadUINotifyMenuInstance"; }));
    Shot("multiplayerLobbyFailed");
    EXPECT_TRUE(HasLabel("The lobby could not be created"));
    // Dismissing the notice must lead back to the multiplayer menu, not close everything.
    ASSERT_TRUE(ScreensXdotool("Return"));
    ASSERT_TRUE(FramesUntil([&] { return Active() == "zadUIMultiplayerInstance"; }));
    Menu_Manager().CloseAll();
    Menu_Manager().OpenMenu("zadMPItemMenuInstance");
    Frame();
    Shot("pickupMenu");

    // The lobby: two players in the game, the other fourteen rows empty, the host's rows.
    zadGameInstance& game = GameInstance();
    const char* const names[2] = {"Host Pilot", "Second Pilot"};
    // The player slots are filled before the lobby opens, so its first frame already has both
    // names to show.
    for (int32 i = 0; i < 2; ++i) {
        game.m_players[i].m_nId = i;
        game.m_players[i].m_bInGame = true;
        game.m_players[i].m_name = names[i];
        game.m_players[i].m_skin = "dadidured";
    }
    Menu_Manager().CloseAll();
    Menu_Manager().OpenMenu("zadUILobbyInstance");
    for (int i = 0; i < 3; ++i) {
        Frame();
    }
    Shot("lobby");
    EXPECT_TRUE(HasLabel("Host Pilot"));
    EXPECT_TRUE(HasLabel("Second Pilot"));
    // All 16 rows count, the 2 players and the 14 empty ones.
    EXPECT_EQ(g_lobbyRowCount, 16);
    // The lobby closes before its players are taken out of the shared game instance, so it never
    // draws them half cleared.
    Menu_Manager().CloseAll();
    for (int32 i = 0; i < 2; ++i) {
        game.m_players[i].m_bInGame = false;
        game.m_players[i].m_name = "";
    }
}

} // namespace
