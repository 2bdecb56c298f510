// ctest-process: shared 2
// ctest-processors: 2
// The front end as a player walks it: the sign-in, the title screen and its wheels, the options,
// the cheat screens and the save and load lists, the pilot selection, the change log and the
// gallery, the level select, and the whole front end in one run.
// The game runs as a player runs it, under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathPictureHelpers.h"
#include "support/corvathRun.h"
#include "support/corvathStateHelpers.h"
#include "support/decodedImage.h"
#include "support/goldenImage.h"

#include <gtest/gtest.h>

// The X server the games of these tests show their windows on.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

// ----------------------------------------------------------------------------------------------
// The front end

// How much the pixels of a rectangle differ between two pictures of one size (sum of channel
// differences); -1 when the pictures cannot be compared.
long long FrontEndDifference(const zadTest::DecodedImage& a, const zadTest::DecodedImage& b, int x0, int y0, int x1,
                             int y1)
{
    const std::vector<uint8_t> pa = RGBPixels(a);
    const std::vector<uint8_t> pb = RGBPixels(b);
    if (pa.empty() || pa.size() != pb.size() || a.width != b.width) {
        return -1;
    }
    long long sum = 0;
    for (int y = y0; y < y1 && y < a.height; ++y) {
        for (int x = x0; x < x1 && x < a.width; ++x) {
            const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 3;
            for (int c = 0; c < 3; ++c) {
                sum += std::abs(int(pa[i + c]) - int(pb[i + c]));
            }
        }
    }
    return sum;
}

// A first start as a player sees it: the sign-in screen fades in with the title picture, the two
// version lines and a pulsing prompt; Enter takes it to the title screen (the missing profile is
// reported); the credits roll upward and Enter ends them; the exit wheel's "yes" ends the run,
// which writes the profile and cm_password.
TEST_F(CorvathTest, FirstStartPassesTheSignInAndTheTitleScreenEndsTheRun)
{
    const fs::path scratch = m_root / "frontEnd";
    fs::create_directories(scratch);
    const pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    // The console opens and closes again at once: only to find and focus the window.
    ASSERT_TRUE(TypeIntoConsole({}));
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
    const zadTest::DecodedImage signInA = CaptureWindow(m_window, scratch, "signin_a");
    // The prompt's band in later pictures (a few, as a busy machine's frames come late and one
    // picture may catch the pulse where it was).
    long long pulse = 0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(WaitTics(24));
        const zadTest::DecodedImage later = CaptureWindow(m_window, scratch, "signin_b" + std::to_string(i));
        pulse = std::max(pulse, FrontEndDifference(signInA, later, 120, 395, 520, 430));
    }
    ASSERT_EQ(signInA.width, 640);
    // The title picture's yellow name in the upper half, the engine line in red and the game line
    // in yellow at the bottom right.
    EXPECT_GT(FrontEndCount(signInA, 100, 60, 540, 240, 255, 210, 74), 2000);
    EXPECT_GT(FrontEndCount(signInA, 400, 420, 640, 450, 255, 0, 0), 20);
    EXPECT_GT(FrontEndCount(signInA, 400, 430, 640, 470, 255, 255, 0), 20);
    // The prompt pulses: the band it is drawn in changes between the two pictures.
    EXPECT_GT(pulse, 2000);

    ASSERT_TRUE(XdoTool({"key", "Return"}));
    EXPECT_TRUE(WaitForLog("zadCorvathSignIn::Stop: Unable to load game profile file"));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    // The pointer (left in the window's middle by the sign-in) picks "start game", then rests in a
    // corner over the room only, where the selection stays.
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "310", "133"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "5", "5"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage title = CaptureWindow(m_window, scratch, "title");
    // The room with the wheel's six light discs left of the middle, the first ("start game")
    // highlighted in dark blue with its cyan label.
    EXPECT_GT(FrontEndCount(title, 140, 80, 420, 400, 168, 188, 204), 5000);
    EXPECT_GT(FrontEndCount(title, 140, 80, 420, 180, 0, 255, 255), 50);

    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"showcredits"}));
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const zadTest::DecodedImage creditsA = CaptureWindow(m_window, scratch, "credits_a");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage creditsB = CaptureWindow(m_window, scratch, "credits_b");
    // Coloured lines roll upward over the darkened picture: the middle band changes.
    EXPECT_GT(FrontEndDifference(creditsA, creditsB, 160, 60, 480, 420), 5000);
    EXPECT_GT(FrontEndCount(creditsA, 160, 0, 480, 480, 0, 255, 255) + FrontEndCount(creditsA, 160, 0, 480, 480, 0, 255, 0),
              20);
    ASSERT_TRUE(XdoTool({"key", "Return"}));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));

    // Back at the title: a click on "exit game" (the lowest disc) turns the wheel to the exit
    // level, whose "yes" (the second disc) a click takes.
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "310", "338"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    ASSERT_TRUE(XdoTool({"click", "1"}));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    CaptureWindow(m_window, scratch, "exitWheel");
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "310", "177"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    ASSERT_TRUE(XdoTool({"click", "1"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    const std::string profile = ReadFile(m_user / "profile.zdict");
    EXPECT_NE(profile.find("    stat.skin_1 \"1\"\n"), std::string::npos) << profile;
    EXPECT_NE(profile.find("stat.alpha.bUnlocked \"1\""), std::string::npos) << profile;
    const std::string config = ReadFile(m_user / "zadengine.cfg");
    EXPECT_NE(config.find("seta cm_password \""), std::string::npos) << config;
}

// ----------------------------------------------------------------------------------------------
// The option screens

// The option window's rectangle in a picture of the game window (0.889 by 0.8533 of it, centred)
// as RGBA rows, for the goldens; only its left 380 pixels (the side list, the title and the rows'
// labels and bars): the title screen's wheel plates pulse through its right part.
std::vector<uint8_t> OptionsWindowPixels(const zadTest::DecodedImage& picture, int* width, int* height)
{
    const std::vector<uint8_t> rgb = RGBPixels(picture);
    const int w = std::min(int(float(picture.width) * 0.889f), 380);
    const int h = int(float(picture.height) * 0.8533f);
    const int x0 = (picture.width - int(float(picture.width) * 0.889f)) / 2;
    const int y0 = (picture.height - h) / 2;
    std::vector<uint8_t> out;
    if (rgb.empty()) {
        return out;
    }
    out.reserve(size_t(w) * size_t(h) * 4);
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            const size_t i = (size_t(y) * size_t(picture.width) + size_t(x)) * 3;
            out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
        }
    }
    *width = w;
    *height = h;
    return out;
}

// The number of times the text is in the game's log so far.
size_t OptionsLogCount(const std::string& log, const std::string& text)
{
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++n;
    }
    return n;
}

// The options as a player reaches them from the title screen: "options" on the main wheel flies
// to spot A and opens Input (golden). Right, Down reach the X sensitivity; Enter frames it, Right
// three times raises it by three steps, Enter ends the editing. The side list opens Bindings
// (golden): Enter on "forward" and I bind I beside W; again, I takes it away; I once more, then
// Delete, Up (to "yes"), Enter put the defaults back. The language entry's German row switches the
// menus to German at once. After "quit" the configuration file holds the sensitivity, the German
// language and the default bindings.
TEST_F(CorvathTest, OptionsFromTheTitleChangeSettingsBindingsAndLanguage)
{
    const fs::path scratch = m_root / "options";
    fs::create_directories(scratch);
    const pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(TypeIntoConsole({}));
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
    ASSERT_TRUE(XdoTool({"key", "Return"}));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    auto keys = [&](std::initializer_list<const char*> names) {
        for (const char* key : names) {
            EXPECT_TRUE(XdoTool({"key", key}));
            EXPECT_TRUE(WaitTics(24));
        }
    };
    auto console = [&](const std::vector<std::string>& lines) {
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(WaitTics(30));
        EXPECT_TRUE(TypeMore(lines));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(WaitTics(30));
    };
    auto golden = [&](const std::string& name) {
        const zadTest::DecodedImage shot = CaptureWindow(m_window, scratch, name);
        int w = 0;
        int h = 0;
        const std::vector<uint8_t> pixels = OptionsWindowPixels(shot, &w, &h);
        EXPECT_FALSE(pixels.empty());
        EXPECT_TRUE(zadTest::CompareWithGolden(name, pixels, w, h, 32, 0.02));
        return shot;
    };
    keys({"Down", "Return"});
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    golden("optionsInput");

    keys({"Right", "Down", "Return", "Right", "Right", "Right", "Return"});
    keys({"Left", "Return"});
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage bindings = golden("optionsBindings");

    // "forward" is the third row: Right onto the rows, Down to it.
    keys({"Right", "Down", "Return", "i"});
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    console({"listbinds"});
    EXPECT_TRUE(WaitForLog("i : \"forward\""));
    EXPECT_TRUE(WaitForLog("w : \"forward\""));
    keys({"Return", "i"});
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    console({"listbinds"});
    EXPECT_TRUE(WaitForLog("mouse_left : \"fireprimary\""));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    std::string log = ReadFile(m_work / "stdout.txt");
    EXPECT_EQ(OptionsLogCount(log, "i : \"forward\""), 1u) << "the second I did not unbind";
    EXPECT_EQ(OptionsLogCount(log, "w : \"forward\""), 2u);
    keys({"Return", "i"});
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    keys({"Delete", "Up", "Return"});
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    console({"listbinds"});
    EXPECT_TRUE(WaitTics(90));
    log = ReadFile(m_work / "stdout.txt");
    EXPECT_EQ(OptionsLogCount(log, "i : \"forward\""), 1u) << "the reset left I bound";
    EXPECT_EQ(OptionsLogCount(log, "w : \"forward\""), 3u);

    // Language: the side list's last entry, then German (third row).
    keys({"Left", "Down", "Down", "Down", "Down", "Down", "Return"});
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    keys({"Down", "Down", "Return"});
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage german = CaptureWindow(m_window, scratch, "optionsGerman");
    // Back on Bindings, now in German: the side list and the rows' labels changed.
    EXPECT_GT(FrontEndDifference(bindings, german, 0, 0, bindings.width, bindings.height), 20000);
    keys({"BackSpace"});
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    // (The console, not the lambda: nothing runs after "quit" to be waited for.)
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(30));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    const std::string config = ReadFile(m_user / "zadengine.cfg");
    EXPECT_NE(config.find("seta cl_msensitivityx \"5.029297\""), std::string::npos) << config;
    EXPECT_NE(config.find("seta g_language \"2\""), std::string::npos) << config;
    EXPECT_NE(config.find("bind w \"forward\""), std::string::npos) << config;
    EXPECT_EQ(config.find("bind i \"forward\""), std::string::npos) << config;
}

// Video: with the window at 320x240 (kept in the configuration file), the resolution row lists
// that mode and the one SDL reports for the 640x480 Xvfb screen; the next mode and the apply item
// recreate the window at its size.
TEST_F(CorvathTest, VideoOptionsApplyAModeThatSDLReports)
{
    const fs::path base = PrivateBaseDirectory();
    // A configuration file (so no first-start mode) with the window at 320x240 and the default
    // bindings (a configuration file replaces the defaults; the build's staged copy of them).
    const std::string binds =
        ReadFile(fs::path(kCorvath).parent_path().parent_path() / "data" / "stage" / "defaultBinds.cfg");
    ASSERT_NE(binds.find("*menu_select"), std::string::npos);
    std::ofstream(base / "zadengine.cfg") << binds << "\nseta v_width \"320\"\nseta v_height \"240\"\n"
                                             "seta v_windowed \"1\"\nseta v_borderless \"0\"\n";
    const pid_t pid = Start({"-basepath", base.string()});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(TypeIntoConsole({}));
    std::string before;
    EXPECT_TRUE(XdoTool({"getwindowgeometry", m_window}, &before, m_root));
    EXPECT_NE(before.find("Geometry: 320x240"), std::string::npos) << before;
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
    auto keys = [&](std::initializer_list<const char*> names) {
        for (const char* key : names) {
            EXPECT_TRUE(XdoTool({"key", key}));
            EXPECT_TRUE(WaitTics(24));
        }
    };
    keys({"Return"});
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    keys({"Down", "Return"});
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    // Video is the side list's fifth entry; its resolution row is the tenth row.
    keys({"Down", "Down", "Down", "Down", "Return"});
    EXPECT_TRUE(WaitTics(90));
    keys({"Right", "Down", "Down", "Down", "Down", "Down", "Return", "Right", "Return", "Down", "Down", "Return"});
    EXPECT_TRUE(WaitForLog("Restarting renderer"));
    // The new window is found and focused without a click: a click would land on the menu's apply
    // item under the pointer and restart the video again.
    std::string geometry;
    const auto deadline = std::chrono::steady_clock::now() + Scaled(30s);
    while (geometry.find("Geometry: 640x480") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::string ids;
        if (XdoTool({"search", "--onlyvisible", "--name", "^Corvath TQ - "}, &ids, m_root)) {
            std::istringstream list(ids);
            for (std::string id; std::getline(list, id);) {
                if (!id.empty() && id != m_window && XdoTool({"getwindowgeometry", id}, &geometry, m_root)) {
                    if (XdoTool({"windowfocus", id})) {
                        m_window = id;
                    }
                    break;
                }
            }
        }
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_NE(geometry.find("Geometry: 640x480"), std::string::npos) << geometry;
    keys({"BackSpace"});
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(30));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    // The Return that ends "quit" in the console is the console's, press and release: the menu
    // behind it, whose apply item is highlighted, does not restart the video a second time.
    EXPECT_EQ(CountLines(run.lines, "-----------RESTARTING VIDEO-----------"), 1u) << run.log;
}

// ----------------------------------------------------------------------------------------------
// The cheat screens and the save and load lists, from the title screen and in alpha

// From the title screen (Extras, Cheats) "oaktrip" typed on the keyboard moves the highlight to
// "Enter", so that Return submits it: the confirmation appears and the invincibility cheat is
// entered. In alpha the in-game menu's cheats list then holds its box, and checking it turns god
// mode on. The in-game Save list writes slot 0 and the Load list loads it (the menus close).
TEST_F(CorvathTest, CheatCodeFromTheTitleTurnsGodOnInAlphaAndTheMenusSaveAndLoadSlotZero)
{
    const fs::path scratch = m_root / "cheatMenus";
    fs::create_directories(scratch);
    const fs::path base = PrivateBaseDirectory();
    const pid_t pid = Start({"-basepath", base.string(), "+r_vertexLighting", "0"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(TypeIntoConsole({}));
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
    auto key = [this](const char* name, int times = 1) {
        for (int i = 0; i < times; ++i) {
            EXPECT_TRUE(XdoTool({"key", name}));
            EXPECT_TRUE(WaitTics(18));
        }
    };
    key("Return");
    EXPECT_TRUE(WaitForLog("zadCorvathSignIn::Stop: Unable to load game profile file"));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    // Extras (the third plate), then Cheats (the third of its wheel).
    key("Down", 2);
    key("Return");
    EXPECT_TRUE(WaitTics(150));
    key("Down", 2);
    key("Return");
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const zadTest::DecodedImage grid = CaptureWindow(m_window, scratch, "grid");
    EXPECT_TRUE(XdoTool({"type", "--delay", "100", "oaktrip"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage typed = CaptureWindow(m_window, scratch, "typed");
    key("Return");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage confirmed = CaptureWindow(m_window, scratch, "confirmed");
    // The typed letters show, and Return changed the picture again (the entry emptied, the
    // confirmation written).
    EXPECT_GT(FrontEndDifference(grid, typed, 0, 0, 640, 480), 2000);
    EXPECT_GT(FrontEndDifference(typed, confirmed, 0, 0, 640, 480), 2000);

    // Alpha: the in-game menu's cheats row (the sixth), its first box. (Escape leaves the grid,
    // whose screen takes every letter.)
    key("Escape");
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    key("grave");
    EXPECT_TRUE(TypeMore({"map alpha"}));
    // The level is in play once the ship reports its place.
    std::string report;
    for (int attempt = 0; attempt < 20 && ShipPlace(report).empty(); ++attempt) {
        const std::string name = "cheatready" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        report = WaitForLog(name + ".txt", 10s) ? ReadFile(base / (name + ".txt")) : std::string();
    }
    ASSERT_FALSE(ShipPlace(report).empty()) << "no ship reported";
    key("grave");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Escape");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Down");
    key("Up");
    key("Down", 5);
    key("Return");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage cheats = CaptureWindow(m_window, scratch, "cheats");
    key("Down");
    key("Up");
    key("Return");
    EXPECT_TRUE(WaitForLog("God mode enabled"));
    CaptureWindow(m_window, scratch, "checked");

    // Back to the in-game menu; Save (the third row), slot 0.
    key("BackSpace");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Up", 8);
    key("Down", 2);
    key("Return");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    CaptureWindow(m_window, scratch, "save");
    key("Return");
    EXPECT_TRUE(WaitForFile(m_user / "saves" / "save_00.sav"));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    // Load (the second row), slot 0: the load starts and the menus close.
    key("Up", 8);
    key("Down");
    key("Return");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage load = CaptureWindow(m_window, scratch, "load");
    key("Return");
    EXPECT_TRUE(WaitTics(5 * kTicsPerSecond));
    const zadTest::DecodedImage loaded = CaptureWindow(m_window, scratch, "loaded");
    EXPECT_GT(FrontEndDifference(load, loaded, 0, 0, 640, 480), 2000);
    (void)cheats;
    key("grave");
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(run.log.find("Load failed"), std::string::npos) << run.log;
    const std::string config = ReadFile(m_user / "zadengine.cfg");
    EXPECT_EQ(config.find("seta cm_password \"1513920225\""), std::string::npos) << config;
    EXPECT_NE(config.find("seta cm_password \""), std::string::npos) << config;
}

// ----------------------------------------------------------------------------------------------
// The pilot selection, the change log and the gallery, from the title screen

// Options, Pilot (the seventh entry of the side list): the bike turns over its pad (two pictures a
// second apart differ in the viewport while the pilot's panel stays), and Right cycles from
// Dadidured to Vessa (ratings, picture and story change). Back on the title, the change log shows
// its lines; Extras, Gallery shows the first enemy (all of them listed by mn_galleryviewall) turning.
TEST_F(CorvathTest, PilotSelectionTurnsTheBikeAndTheChangeLogAndGalleryOpenFromTheTitle)
{
    const fs::path scratch = m_root / "pilot";
    fs::create_directories(scratch);
    const pid_t pid = Start({"+mn_galleryviewall", "1"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(TypeIntoConsole({}));
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
    auto keys = [this](std::initializer_list<const char*> names) {
        for (const char* key : names) {
            EXPECT_TRUE(XdoTool({"key", key}));
            EXPECT_TRUE(WaitTics(24));
        }
    };
    keys({"Return"});
    EXPECT_TRUE(WaitForLog("zadCorvathSignIn::Stop: Unable to load game profile file"));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const zadTest::DecodedImage title = CaptureWindow(m_window, scratch, "title");
    const int w = title.width;
    const int h = title.height;
    ASSERT_GT(w, 0);
    keys({"Down", "Return"});
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    keys({"Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));

    // The pilot's panel is the left third under the row; the viewport is to its right.
    const zadTest::DecodedImage first = CaptureWindow(m_window, scratch, "pilotDadidured");
    EXPECT_TRUE(WaitTics(90));
    const zadTest::DecodedImage later = CaptureWindow(m_window, scratch, "pilotDadiduredLater");
    EXPECT_GT(ChangedPixels(first, later, 24, w * 2 / 5, h / 5, w * 9 / 10, h * 17 / 20), 100)
        << "the bike did not turn";
    EXPECT_LT(ChangedPixels(first, later, 24, w / 10, h / 6, w / 3, h / 2), 50) << "the pilot's panel changed";
    // Right puts the cursor on the pilot row, Return frames it for editing, Right cycles, Return
    // ends the editing.
    keys({"Right", "Return", "Right", "Return"});
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    const zadTest::DecodedImage vessa = CaptureWindow(m_window, scratch, "pilotVessa");
    EXPECT_GT(ChangedPixels(later, vessa, 24, w / 10, h / 6, w / 3, h * 3 / 5), 1000) << "the panel kept Dadidured";
    keys({"grave"});
    EXPECT_TRUE(TypeMore({"g_playerSkin"}));
    keys({"grave"});
    EXPECT_TRUE(WaitForLog("g_playerSkin: Skin_Vessa"));

    // Back to the title (Options highlighted); the change log is two plates below.
    keys({"BackSpace"});
    EXPECT_TRUE(WaitTics(90));
    keys({"BackSpace"});
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    keys({"Down", "Down", "Return"});
    EXPECT_TRUE(WaitTics(150));
    const zadTest::DecodedImage changes = CaptureWindow(m_window, scratch, "changeLog");
    // The lines are drawn over the left of the title's letters.
    EXPECT_GT(ChangedPixels(title, changes, 24, w / 10, h / 6, w / 2, h / 2), 2000) << "no change-log lines";

    // Extras (one plate up), Gallery (its second plate): the first enemy turning.
    keys({"BackSpace"});
    EXPECT_TRUE(WaitTics(90));
    keys({"Up", "Return"});
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    keys({"Down", "Return"});
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const zadTest::DecodedImage gallery = CaptureWindow(m_window, scratch, "gallery");
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const zadTest::DecodedImage galleryLater = CaptureWindow(m_window, scratch, "galleryLater");
    EXPECT_GT(ChangedPixels(title, gallery, 24, w / 20, h / 6, w / 4, h * 3 / 5), 1000) << "no statistics";
    EXPECT_GT(ChangedPixels(gallery, galleryLater, 24, w * 2 / 5, h / 5, w * 9 / 10, h * 17 / 20), 20)
        << "the enemy did not turn";

    keys({"grave"});
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
}

// ----------------------------------------------------------------------------------------------
// The front end walked through as a player, from the sign-in to a level and back

// The highlighted disc of the main wheel at 640 x 480 (the discs stand left of the middle, disc 0
// at the top): the disc whose label band holds the most cyan label pixels (at least 30), -1 for
// none. The picture is decoded once.
int TitleWalkHighlighted(const zadTest::DecodedImage& picture)
{
    static const int kCentre[6] = {133, 177, 219, 257, 297, 338};
    const std::vector<uint8_t> p = RGBPixels(picture);
    int best = -1;
    int most = 30;
    for (int disc = 0; disc < 6 && !p.empty(); ++disc) {
        int count = 0;
        for (int y = kCentre[disc] - 14; y < kCentre[disc] + 14 && y < picture.height; ++y) {
            for (int x = 230; x < 390 && x < picture.width; ++x) {
                const size_t i = (size_t(y) * size_t(picture.width) + size_t(x)) * 3;
                if (p[i] < 60 && p[i + 1] > 195 && p[i + 2] > 195) {
                    ++count;
                }
            }
        }
        if (count > most) {
            most = count;
            best = disc;
        }
    }
    return best;
}

// The game's tics from the first picture of a wheel until it surely takes keys. The title takes
// keys only once the camera is still and the wheel is ready: a new wheel's labels show halfway
// through its discs' spin, which settles 61 tics after it began, and the discs then close up
// again for 14 more; a key pressed before is dropped, as it is for a player. So a picture that
// shows a wheel is followed by this pause before the next key, however soon it was taken.
constexpr int kTitleWheelSettleTics = 75;

// corvath under Xvfb on llvmpipe, keys and the pointer through xdotool: past the sign-in, the
// title's 3-D room flies in and shows the main wheel with "start game" highlighted; Down and Up
// move the highlight; the pointer over "extras" selects that disc. Enter on "start game": the
// discs leave, spin and come back as the start wheel (its red heading on top); Enter ("single
// player"), Down and Enter ("hard"): the camera flies to the level select, which lists "alpha";
// Enter opens its description; Backspace twice flies back to the skill wheel as it was left
// ("hard" highlighted). Escape, "multiplayer" and the new-lobby row offline: the notice that the
// lobby could not be made, and the multiplayer menu stays. The configuration written at the end
// holds g_difficulty 2.
TEST_F(CorvathTest, TheTitleWheelLeadsThroughTheSkillWheelToTheLevelSelectAndTheMultiplayerMenu)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "titleWalk";
    fs::create_directories(scratch);
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0",
                             "+r_vertexLighting", "0"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(TypeIntoConsole({}));
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    int shots = 0;
    auto capture = [&] { return CaptureWindow(m_window, scratch, "walk" + std::to_string(shots++)); };
    auto key = [this](const char* name, int times = 1) {
        for (int i = 0; i < times; ++i) {
            EXPECT_TRUE(XdoTool({"key", name}));
            EXPECT_TRUE(WaitTics(15));
        }
    };
    // Polls pictures until the condition holds or the game has run the time; the last picture,
    // after the wheel's settling time.
    auto waitFor = [&](const std::function<bool(const zadTest::DecodedImage&)>& condition,
                       std::chrono::milliseconds timeout) {
        return PollPictures(capture, condition, timeout, kTitleWheelSettleTics);
    };
    auto highlightIs = [](int disc) {
        return [disc](const zadTest::DecodedImage& p) { return TitleWalkHighlighted(p) == disc; };
    };

    // Past the sign-in's first 150 tics, Enter.
    EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
    key("Return");
    ASSERT_TRUE(WaitForLog("zadCorvathSignIn::Stop"));

    // The fly-in ends on the main wheel, six light discs. The pointer over the third disc
    // ("extras") selects it, over the first ("start game") that one; in a corner, over the room
    // only, the selection stays.
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "330", "219"}));
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(2), 20s)), 2);
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "310", "133"}));
    const zadTest::DecodedImage wheel = waitFor(highlightIs(0), 10s);
    EXPECT_EQ(TitleWalkHighlighted(wheel), 0);
    EXPECT_GT(FrontEndCount(wheel, 140, 80, 420, 400, 168, 188, 204), 5000);
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "5", "5"}));
    EXPECT_TRUE(WaitTics(30));
    EXPECT_EQ(TitleWalkHighlighted(capture()), 0);
    // Down and Up move the highlight.
    key("Down");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(1), 10s)), 1);
    key("Up");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(0), 10s)), 0);

    // Enter: the discs leave and spin (the wheel's picture changes), then the start wheel comes
    // back with its red heading on the top disc and "single player" highlighted.
    key("Return");
    const zadTest::DecodedImage spinning = capture();
    EXPECT_GT(FrontEndDifference(wheel, spinning, 140, 80, 420, 400), 2000);
    const zadTest::DecodedImage startWheel = waitFor(
        [](const zadTest::DecodedImage& p) {
            return FrontEndCount(p, 230, 119, 390, 147, 255, 0, 0) > 30 && TitleWalkHighlighted(p) == 1;
        },
        30s);
    EXPECT_GT(FrontEndCount(startWheel, 230, 119, 390, 147, 255, 0, 0), 30);
    EXPECT_EQ(TitleWalkHighlighted(startWheel), 1);

    // "single player": the skill wheel rests on "normal" (disc 2); Down and Enter choose "hard".
    key("Return");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(2), 30s)), 2);
    EXPECT_TRUE(WaitTics(30));
    key("Down");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(3), 10s)), 3);
    key("Return");
    // The camera flies to spot A and the level select opens over the darkened room.
    const zadTest::DecodedImage levelSelect = waitFor(
        [&](const zadTest::DecodedImage& p) {
            return TitleWalkHighlighted(p) < 0 && FrontEndDifference(wheel, p, 0, 0, 640, 480) > 100000;
        },
        30s);
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond)); // its preview loads
    const zadTest::DecodedImage listed = capture();
    EXPECT_LT(TitleWalkHighlighted(levelSelect), 0);

    // Enter: the description of "alpha"; Backspace twice: back to the level select, then the
    // camera flies back to the skill wheel as it was left ("hard" highlighted).
    key("Return");
    EXPECT_TRUE(WaitTics(90));
    const zadTest::DecodedImage description = capture();
    EXPECT_GT(FrontEndDifference(listed, description, 0, 0, 640, 480), 2000) << "no description";
    key("BackSpace");
    EXPECT_TRUE(WaitTics(90));
    key("BackSpace");
    const zadTest::DecodedImage back = waitFor(highlightIs(3), 60s);
    EXPECT_EQ(TitleWalkHighlighted(back), 3);
    EXPECT_GT(FrontEndCount(back, 230, 119, 390, 147, 255, 0, 0), 30); // the heading

    // Escape goes back to the start wheel ("single player"); Down and Enter ("multiplayer") fly to
    // the multiplayer menu, whose cursor rests on the new-lobby row. Offline the platform makes no
    // lobbies: Enter there shows the notice that the lobby could not be made, and closing the
    // notice leaves the multiplayer menu as it was.
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Escape");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(1), 30s)), 1);
    EXPECT_TRUE(WaitTics(30));
    key("Down");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(2), 10s)), 2);
    key("Return");
    EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
    const zadTest::DecodedImage multiplayer = capture();
    EXPECT_LT(TitleWalkHighlighted(multiplayer), 0); // the wheel is behind the menu
    key("Return");
    EXPECT_TRUE(WaitForLog("Lobby create failed"));
    EXPECT_TRUE(WaitTics(90));
    const zadTest::DecodedImage notice = capture();
    EXPECT_GT(FrontEndDifference(multiplayer, notice, 0, 0, 640, 480), 200000) << "no notice";
    key("Return");
    EXPECT_TRUE(WaitTics(90));
    const zadTest::DecodedImage stayed = capture();
    EXPECT_LT(FrontEndDifference(multiplayer, stayed, 0, 0, 640, 480),
              FrontEndDifference(multiplayer, notice, 0, 0, 640, 480) / 4)
        << "the multiplayer menu did not stay";

    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    const std::string config = ReadFile(m_user / "zadengine.cfg");
    EXPECT_NE(config.find("seta g_difficulty \"2\""), std::string::npos) << config;
}

// ----------------------------------------------------------------------------------------------
// The single-player road from the title screen into a level

// The description's "Start mission" row glowing (the hot box's green over the window): pixels of
// the window's lower third whose green stands well above red and blue.
double LevelRoadGlow(const zadTest::DecodedImage& picture)
{
    return ShareOfPixels(picture, 64, picture.height * 2 / 3, picture.width - 64, picture.height - 8,
                         [](int r, int g, int b) { return g > 40 && g > r + 30 && g > b + 30; });
}

// corvath under Xvfb, keys through xdotool as a player presses them: past the sign-in, "start
// game", "single player" and "normal" open the level select (its yellow heading), which lists
// alpha; Enter opens alpha's description (its briefing in cyan), whose "Start mission" row glows,
// also after the pointer has moved to the window's corner, away from every row. Enter there
// starts alpha: the menus close, the level loads and fades in (pictures a few tics of the game's
// time apart through the fade: dark, part of the way, then clear, each as bright as the tics the
// log shows for it allow), and the ship reports its place in the level.
TEST_F(CorvathTest, TheLevelSelectFromTheTitleStartsAlphaWithItsFadeIn)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "levelRoad";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    // At most two tics a frame, so that the log tells each picture's tic within a few.
    constexpr int kFrameTics = 2;
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0",
                             "+r_vertexLighting", "0", "+cl_idlebobbing", "0", "+cl_maxlatetics",
                             std::to_string(kFrameTics)});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(PassTheSignIn());
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    int shots = 0;
    auto capture = [&] { return CaptureWindow(m_window, scratch, "road" + std::to_string(shots++)); };
    // Polls pictures until the condition holds or the game has run the time; the last picture.
    auto waitFor = [&](const std::function<bool(const zadTest::DecodedImage&)>& condition,
                       std::chrono::milliseconds timeout) { return PollPictures(capture, condition, timeout); };
    const auto yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 80; };
    const auto cyan = [](int r, int g, int b) { return r < 80 && g > 200 && b > 200; };
    const auto levelSelect = [&](const zadTest::DecodedImage& p) {
        return ShareOfPixels(p, 64, 48, 576, 120, yellow) > 0.003;
    };

    // The title's wheel: "start game", then "single player", then "normal" (where the skill wheel
    // rests): the camera flies to the level select.
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    zadTest::DecodedImage listed;
    for (int attempt = 0; attempt < 3 && !levelSelect(listed); ++attempt) {
        for (const char* key : {"Return", "Return", "Return"}) {
            EXPECT_TRUE(XdoTool({"key", key}));
            EXPECT_TRUE(WaitTics(150));
        }
        listed = waitFor(levelSelect, 20s);
    }
    ASSERT_TRUE(levelSelect(listed)) << "no level select";

    // Enter: alpha's description with its briefing; the start row glows, and still glows once the
    // pointer has gone to the window's corner.
    EXPECT_TRUE(XdoTool({"key", "Return"}));
    const auto described = [&](const zadTest::DecodedImage& p) {
        return !levelSelect(p) && ShareOfPixels(p, 64, 100, 576, 400, cyan) > 0.002;
    };
    const zadTest::DecodedImage description = waitFor(described, 30s);
    ASSERT_TRUE(described(description)) << "no description";
    EXPECT_GT(LevelRoadGlow(description), 0.01) << "the start row is not highlighted";
    EXPECT_TRUE(XdoTool({"mousemove", "--window", m_window, "8", "8"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"mousemove", "--window", m_window, "4", "6"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage pointerAway = capture();
    EXPECT_GT(LevelRoadGlow(pointerAway), 0.01) << "the pointer's move took the highlight away";

    // Enter starts the level, and F12 right behind it asks for a picture of the first frame after
    // it (a screenshot holds the input back until its frame is taken); more F12 pictures follow
    // the load and the fade, each a few tics of the game's time after the one before, for four
    // seconds of it.
    const size_t shotsBefore = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
    EXPECT_TRUE(XdoTool({"key", "--delay", "0", "Return", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(shotsBefore + 1, 90s));
    EXPECT_TRUE(PicturesOverTics([] { return XdoTool({"key", "F12"}); }, 4 * kTicsPerSecond, 0));
    // The ship is in alpha.
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    std::string report;
    for (int attempt = 0; attempt < 10 && ShipPlace(report).empty(); ++attempt) {
        const std::string name = "roadready" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        report = WaitForLog(name + ".txt", 10s) ? ReadFile(base / (name + ".txt")) : std::string();
    }
    EXPECT_FALSE(ShipPlace(report).empty()) << "no ship in the level";
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);

    // The fade, measured over the lower half's sides (the pickup ahead spins in the middle): the
    // pictures from the first dark one (before it the menus show, and while the level loads the
    // title may still) follow the fade's game time, checked against the tics the log shows for
    // each; the last, taken well after the fade, is clear.
    const std::vector<SavedShot> all = SavedScreenshotTics(run.log, kFrameTics);
    ASSERT_GT(all.size(), shotsBefore + 1) << run.log;
    const std::vector<SavedShot> taken(all.begin() + std::ptrdiff_t(shotsBefore), all.end());
    std::vector<fs::path> paths;
    for (const SavedShot& shot : taken) {
        paths.push_back(shot.path);
    }
    const std::vector<zadTest::DecodedImage> pictures = zadTest::DecodeImages(paths, scratch);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        for (size_t i = 0; i < taken.size(); ++i) {
            fs::copy_file(taken[i].path, std::string(keep) + ".levelRoad" + std::to_string(i) + ".png",
                          fs::copy_options::overwrite_existing);
        }
    }
    const auto sides = [](const zadTest::DecodedImage& picture) {
        return MeanBrightness(picture, picture.height / 2, picture.width / 4, picture.width * 3 / 4);
    };
    const double clear = sides(pictures.back());
    EXPECT_GT(clear, 20.0);
    std::vector<FadePicture> fade;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const double b = sides(pictures[i]);
        if (fade.empty() && b >= 0.1 * clear) {
            continue;
        }
        fade.push_back({taken[i].path.filename().string(), b, taken[i].first, taken[i].last});
    }
    EXPECT_TRUE(FollowsTheFade(fade, clear, kFadeHoldTics, kFadeTics, 1.0 + 0.02 * clear, 3));
}

// ----------------------------------------------------------------------------------------------
// The whole front end in one run, as a player walks it

// corvath under Xvfb on llvmpipe from a first start (fresh per-user folder), keys and the pointer
// through xdotool, each step waited for in the pictures:
//  - the sign-in's title picture; Enter passes it (the missing profile is reported);
//  - the title's fly-in ends on the main wheel with "start game" highlighted; Down five times
//    highlights each of the six discs in turn and Up five times comes back; the pointer over
//    "extras" selects it, over "start game" that one, and in a corner the selection stays;
//  - every spot of the wheels opens its screen and comes back to the disc that opened it:
//    options (spot A); extras' unlockables, gallery and cheats (spot B), then extras' "back";
//    the change log with its lines (spot B); the credits, which roll upward and end with Enter;
//    the exit wheel and its "back"; the start wheel's load game (spot B) and multiplayer menu;
//    every screen differs from the wheel and from every other screen;
//  - "single player", Down, Enter ("hard") flies to the level select, which lists alpha; Enter
//    opens its description and Enter there starts the level, whose ship reports its place;
//    g_difficulty is 2;
//  - in the level "showcredits" is refused, and "cvar_invincibility" turns god on (one cheats
//    warning), reads 1, changes nothing at 1 again and turns god off at 0;
//  - Escape, "quit to title", yes: the title comes back on the skill wheel as it was left ("hard"
//    highlighted under the red heading);
//  - Escape twice back to the main wheel; "signout" writes the profile and shows the sign-in
//    again, Enter passes it; "exit game", Up, Enter: the process ends; the files it writes hold
//    cm_password, g_difficulty 2 and the profile's "stat.skin_1" "1".
TEST_F(CorvathTest, TheTitleWalkThroughOpensEverySpotPlaysALevelAndEnds)
{
    const fs::path base = PrivateBaseDirectory();
    // The change log the build leaves beside the executable, read from the base path.
    fs::create_symlink(fs::path(kCorvath).parent_path() / "changelog.txt", base / "changelog.txt");
    const fs::path scratch = m_root / "walkThrough";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0",
                             "+r_vertexLighting", "0", "+cl_idlebobbing", "0"});
    ASSERT_GT(pid, 0);
    // One tic a frame until the title's fly-in is pictured (below), so that a loaded machine's
    // late picture still comes within the fly-in's tics.
    ASSERT_TRUE(TypeIntoConsole({"cl_maxlatetics 1"}));
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    int shots = 0;
    std::vector<std::string> names;
    auto capture = [&](const std::string& what = "step") {
        names.push_back(std::to_string(shots) + "_" + what);
        return CaptureWindow(m_window, scratch, "walk" + std::to_string(shots++) + "_" + what);
    };
    auto key = [this](const char* name, int times = 1) {
        for (int i = 0; i < times; ++i) {
            EXPECT_TRUE(XdoTool({"key", name}));
            EXPECT_TRUE(WaitTics(18));
        }
    };
    // Polls pictures until the condition holds or the game has run the time; the last picture,
    // after the wheel's settling time.
    auto waitFor = [&](const std::function<bool(const zadTest::DecodedImage&)>& condition,
                       std::chrono::milliseconds timeout, const std::string& what) {
        return PollPictures([&] { return capture(what); }, condition, timeout, kTitleWheelSettleTics);
    };
    auto highlightIs = [](int disc) {
        return [disc](const zadTest::DecodedImage& p) { return TitleWalkHighlighted(p) == disc; };
    };
    // The heading disc's red label on top of a sub-wheel.
    auto heading = [](const zadTest::DecodedImage& p) { return FrontEndCount(p, 230, 119, 390, 147, 255, 0, 0) > 30; };

    // The sign-in: the title picture's yellow name; Enter (repeated until the screen takes it,
    // as it waits 150 tics for the first) passes it.
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const zadTest::DecodedImage signIn = capture("signIn");
    EXPECT_GT(FrontEndCount(signIn, 100, 60, 540, 240, 255, 210, 74), 2000);
    // The fly-in that follows lasts 60 tics: the game runs ten tics a second until it is pictured
    // (cl_engineHZ 10), so that the six seconds it then takes hold the key, the log's lines and the
    // capture with room to spare, on an idle machine as on a loaded one (one tic a frame).
    key("grave");
    EXPECT_TRUE(TypeMore({"cl_engineHZ 10"}));
    key("grave");
    bool passed = false;
    for (int attempt = 0; attempt < 20 && !passed; ++attempt) {
        EXPECT_TRUE(XdoTool({"key", "Return"}));
        passed = WaitForLog("zadCorvathSignIn::Stop: ", 3s);
    }
    ASSERT_TRUE(passed) << "the sign-in screen did not end";
    EXPECT_TRUE(WaitForLog("zadCorvathSignIn::Stop: Unable to load game profile file"));

    // The fly-in: the camera's first pictures differ from the wheel it ends on. The picture is of
    // the fly-in's 60 tics from the sign-in's end (by the log's tics when it had been taken),
    // taken once the log shows 25 of them, when the room has come halfway out of black.
    const long signedIn = LoggedTicBefore(ReadFile(m_work / "stdout.txt"), "zadCorvathSignIn::Stop: ");
    EXPECT_TRUE(WaitUntil([&] { return LastLoggedTic(ReadFile(m_work / "stdout.txt")) >= signedIn + 25; },
                          "the fly-in's tic 25"));
    const zadTest::DecodedImage flyIn = capture("flyIn");
    const std::string flownLog = ReadFile(m_work / "stdout.txt");
    const long pictured = LastLoggedTic(flownLog) + kTicLogInterval;
    EXPECT_LT(pictured, signedIn + 60) << "the picture came after the fly-in";
    key("grave");
    EXPECT_TRUE(TypeMore({"cl_engineHZ 60", "cl_maxlatetics 16"}));
    key("grave");
    const zadTest::DecodedImage wheel = waitFor(highlightIs(0), 30s, "mainWheel");
    ASSERT_EQ(TitleWalkHighlighted(wheel), 0) << "no main wheel";
    EXPECT_GT(FrontEndDifference(flyIn, wheel, 0, 0, 640, 480), 100000) << "no fly-in";
    // Down and Up: each of the six discs holds a label that lights up in turn.
    for (int disc = 1; disc < 6; ++disc) {
        key("Down");
        EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(disc), 10s, "down")), disc);
    }
    for (int disc = 4; disc >= 0; --disc) {
        key("Up");
        EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(disc), 10s, "up")), disc);
    }
    // The pointer picks.
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "330", "219"}));
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(2), 20s, "pointerExtras")), 2);
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "310", "133"}));
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(0), 10s, "pointerStart")), 0);
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "5", "5"}));
    EXPECT_TRUE(WaitTics(30));
    EXPECT_EQ(TitleWalkHighlighted(capture("pointerAway")), 0);

    // A screen opened at a spot: Enter on the highlighted disc, the camera flies away from the
    // wheel and the screen opens; the picture once it has settled. closeKey closes it, and the
    // camera flies back to the wheel with the same disc highlighted.
    std::vector<std::pair<std::string, zadTest::DecodedImage>> screens;
    auto openSpot = [&](const std::string& what, const char* closeKey, int disc) {
        key("Return");
        const zadTest::DecodedImage away = waitFor(
            [&](const zadTest::DecodedImage& p) {
                return TitleWalkHighlighted(p) < 0 && FrontEndDifference(wheel, p, 0, 0, 640, 480) > 100000;
            },
            30s, what + "Flight");
        EXPECT_LT(TitleWalkHighlighted(away), 0) << what << ": the camera stayed at the wheel";
        EXPECT_TRUE(WaitTics(150));
        const zadTest::DecodedImage screen = capture(what);
        EXPECT_LT(TitleWalkHighlighted(screen), 0) << what;
        EXPECT_GT(FrontEndDifference(wheel, screen, 0, 0, 640, 480), 100000) << what;
        screens.emplace_back(what, screen);
        key(closeKey);
        const zadTest::DecodedImage back = waitFor(highlightIs(disc), 60s, what + "Back");
        EXPECT_EQ(TitleWalkHighlighted(back), disc) << what << ": not back at the wheel";
        EXPECT_TRUE(WaitTics(30));
        return screen;
    };

    // Options, at spot A.
    key("Down");
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(1), 10s, "toOptions")), 1);
    openSpot("options", "BackSpace", 1);

    // Extras: its wheel (no heading, "unlockables" highlighted); unlockables, gallery, cheats.
    key("Down");
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(2), 10s, "toExtras")), 2);
    key("Return");
    const zadTest::DecodedImage spinning = capture("extrasSpin");
    EXPECT_GT(FrontEndDifference(wheel, spinning, 140, 80, 420, 400), 2000) << "the discs did not leave";
    const zadTest::DecodedImage extras = waitFor(
        [&](const zadTest::DecodedImage& p) {
            return TitleWalkHighlighted(p) == 0 && FrontEndDifference(wheel, p, 230, 119, 390, 147) > 20000;
        },
        30s, "extrasWheel");
    EXPECT_EQ(TitleWalkHighlighted(extras), 0);
    EXPECT_FALSE(heading(extras));
    // The labels changed from the main wheel's.
    EXPECT_GT(FrontEndDifference(wheel, extras, 230, 119, 390, 147), 20000);
    openSpot("unlockables", "BackSpace", 0);
    key("Down");
    openSpot("gallery", "BackSpace", 1);
    key("Down");
    // The cheat grid takes letters and Backspace; Escape leaves it.
    openSpot("cheats", "Escape", 2);
    key("Down");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(3), 10s, "extrasBack")), 3);
    key("Return");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(
                  [&](const zadTest::DecodedImage& p) {
                      return TitleWalkHighlighted(p) == 0 && FrontEndDifference(wheel, p, 230, 119, 390, 147) < 20000;
                  },
                  30s, "mainAgain")),
              0);

    // The change log, at spot B.
    key("Down", 3);
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(3), 10s, "toChangeLog")), 3);
    const zadTest::DecodedImage changeLog = openSpot("changeLog", "BackSpace", 3);
    // Its lines, light grey and light green, left of the wheel (the monitor covers the left edge).
    const int changeLines = FrontEndCount(changeLog, 130, 80, 380, 380, 208, 208, 208) +
                            FrontEndCount(changeLog, 130, 80, 380, 380, 208, 255, 208);
    EXPECT_GT(changeLines, 300) << "no change-log lines";

    // The credits roll upward over the darkened picture; Enter after the fade-in ends them, and
    // the title comes back with "credits" highlighted.
    key("Down");
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(4), 10s, "toCredits")), 4);
    key("Return");
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const zadTest::DecodedImage creditsA = capture("creditsA");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage creditsB = capture("creditsB");
    EXPECT_GT(FrontEndDifference(creditsA, creditsB, 160, 60, 480, 420), 5000) << "the credits did not roll";
    EXPECT_GT(FrontEndCount(creditsA, 160, 0, 480, 480, 0, 255, 255) +
                  FrontEndCount(creditsA, 160, 0, 480, 480, 0, 255, 0),
              20);
    screens.emplace_back("credits", creditsA);
    key("Return");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(4), 60s, "creditsBack")), 4);

    // The exit wheel (its red heading, "back" highlighted) and its "back".
    key("Down");
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(5), 10s, "toExit")), 5);
    key("Return");
    const zadTest::DecodedImage exitWheel = waitFor(
        [&](const zadTest::DecodedImage& p) { return heading(p) && TitleWalkHighlighted(p) == 2; }, 30s, "exitWheel");
    EXPECT_TRUE(heading(exitWheel));
    EXPECT_EQ(TitleWalkHighlighted(exitWheel), 2);
    key("Return");
    EXPECT_EQ(TitleWalkHighlighted(
                  waitFor([&](const zadTest::DecodedImage& p) { return !heading(p) && TitleWalkHighlighted(p) == 0; },
                          30s, "exitBack")),
              0);

    // "start game": the start wheel (red heading, "single player"); load game at spot B and the
    // multiplayer menu.
    key("Return");
    const zadTest::DecodedImage startWheel = waitFor(
        [&](const zadTest::DecodedImage& p) { return heading(p) && TitleWalkHighlighted(p) == 1; }, 30s, "startWheel");
    ASSERT_TRUE(heading(startWheel) && TitleWalkHighlighted(startWheel) == 1) << "no start wheel";
    key("Down", 2);
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(3), 10s, "toLoad")), 3);
    openSpot("loadGame", "BackSpace", 3);
    key("Up");
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(2), 10s, "toMultiplayer")), 2);
    openSpot("multiplayer", "BackSpace", 2);

    // Every screen is its own: no two alike.
    for (size_t i = 0; i < screens.size(); ++i) {
        for (size_t j = i + 1; j < screens.size(); ++j) {
            EXPECT_GT(FrontEndDifference(screens[i].second, screens[j].second, 0, 0, 640, 480), 100000)
                << screens[i].first << " and " << screens[j].first << " look alike";
        }
    }

    // "single player": the skill wheel rests on "normal"; Down and Enter ("hard") fly to the level
    // select with its yellow heading.
    key("Up");
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(1), 10s, "toSinglePlayer")), 1);
    key("Return");
    EXPECT_EQ(TitleWalkHighlighted(
                  waitFor([&](const zadTest::DecodedImage& p) { return heading(p) && TitleWalkHighlighted(p) == 2; },
                          30s, "skillWheel")),
              2);
    key("Down");
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(3), 10s, "toHard")), 3);
    const auto yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 80; };
    const auto cyan = [](int r, int g, int b) { return r < 80 && g > 200 && b > 200; };
    const auto levelSelect = [&](const zadTest::DecodedImage& p) {
        return ShareOfPixels(p, 64, 48, 576, 120, yellow) > 0.003;
    };
    key("Return");
    ASSERT_TRUE(levelSelect(waitFor(levelSelect, 30s, "levelSelect"))) << "no level select";
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond)); // the preview loads
    capture("levelSelectPreview");

    // Enter: alpha's description (its briefing in cyan); Enter on "Start mission" starts alpha.
    key("Return");
    const auto described = [&](const zadTest::DecodedImage& p) {
        return !levelSelect(p) && ShareOfPixels(p, 64, 100, 576, 400, cyan) > 0.002;
    };
    ASSERT_TRUE(described(waitFor(described, 30s, "description"))) << "no description";
    key("Return");
    key("grave");
    std::string report;
    for (int attempt = 0; attempt < 20 && ShipPlace(report).empty(); ++attempt) {
        const std::string name = "walkready" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        report = WaitForLog(name + ".txt", 10s) ? ReadFile(base / (name + ".txt")) : std::string();
    }
    ASSERT_FALSE(ShipPlace(report).empty()) << "no ship in the level";
    EXPECT_TRUE(TypeMore({"g_difficulty"}));
    EXPECT_TRUE(WaitForLog("g_difficulty: 2 ("));
    // In the level the credits are refused; the invincibility variable turns god on with the
    // cheats' warning, reads 1, changes nothing when set to 1 again and turns god off with 0.
    EXPECT_TRUE(TypeMore({"showcredits"}));
    EXPECT_TRUE(WaitForLog("Must be at the titlescreen to access credits"));
    EXPECT_TRUE(TypeMore({"cvar_invincibility 1"}));
    EXPECT_TRUE(WaitForLog("God mode enabled"));
    EXPECT_TRUE(TypeMore({"cvar_invincibility"}));
    EXPECT_TRUE(WaitForLog("cvar_invincibility: 1 ("));
    EXPECT_TRUE(TypeMore({"cvar_invincibility 1", "cvar_invincibility 0"}));
    EXPECT_TRUE(WaitForLog("God mode disabled"));
    const std::string cheatLog = ReadFile(m_work / "stdout.txt");
    EXPECT_EQ(OptionsLogCount(cheatLog, "God mode enabled"), 1u) << "setting 1 again toggled god";
    EXPECT_EQ(OptionsLogCount(cheatLog, "Cheats have been enabled. All achievements will be disabled."), 1u);
    key("grave");
    EXPECT_TRUE(WaitTics(90));
    const zadTest::DecodedImage level = capture("level");
    EXPECT_LT(TitleWalkHighlighted(level), 0);
    EXPECT_GT(MeanBrightness(level), 20.0) << "the level is not shown";

    // Escape, "quit to title" (the seventh row), yes: the title flies in again and rests on the
    // skill wheel as it was left, "hard" highlighted.
    key("Escape");
    EXPECT_TRUE(WaitTics(90));
    key("Down", 6);
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Return");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    capture("quitToTitle");
    key("Up");
    key("Return");
    const zadTest::DecodedImage again = waitFor(
        [&](const zadTest::DecodedImage& p) { return heading(p) && TitleWalkHighlighted(p) == 3; }, 60s, "skillAgain");
    EXPECT_TRUE(heading(again)) << "not the skill wheel";
    EXPECT_EQ(TitleWalkHighlighted(again), 3) << "not as it was left";

    // Escape twice: the start wheel, then the main wheel; "exit game", Up ("yes"), Enter.
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Escape");
    EXPECT_EQ(TitleWalkHighlighted(
                  waitFor([&](const zadTest::DecodedImage& p) { return heading(p) && TitleWalkHighlighted(p) == 1; },
                          30s, "startAgain")),
              1);
    EXPECT_TRUE(WaitTics(30));
    key("Escape");
    EXPECT_EQ(TitleWalkHighlighted(
                  waitFor([&](const zadTest::DecodedImage& p) { return !heading(p) && TitleWalkHighlighted(p) == 0; },
                          30s, "mainLast")),
              0);
    // "signout": the profile is written and the sign-in screen comes back; Enter passes it again
    // to the main wheel.
    key("grave");
    EXPECT_TRUE(TypeMore({"signout"}));
    key("grave");
    EXPECT_TRUE(WaitForFile(m_user / "profile.zdict"));
    const auto signInShown = [](const zadTest::DecodedImage& p) {
        return FrontEndCount(p, 100, 60, 540, 240, 255, 210, 74) > 2000;
    };
    EXPECT_TRUE(signInShown(waitFor(signInShown, 30s, "signInAgain"))) << "no sign-in after signout";
    EXPECT_TRUE(WaitTics(150));
    // Enter while the sign-in shows (it takes a press only after its first 150 tics, and none
    // once it fades out; the title's fly-in takes none either).
    for (int attempt = 0; attempt < 30 && signInShown(capture("signInEnter")); ++attempt) {
        key("Return");
        EXPECT_TRUE(WaitTics(42));
    }
    EXPECT_EQ(TitleWalkHighlighted(
                  waitFor([&](const zadTest::DecodedImage& p) { return !heading(p) && TitleWalkHighlighted(p) == 0; },
                          30s, "mainAfterSignIn")),
              0);
    key("Up");
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(5), 10s, "toExitLast")), 5);
    key("Return");
    EXPECT_EQ(TitleWalkHighlighted(
                  waitFor([&](const zadTest::DecodedImage& p) { return heading(p) && TitleWalkHighlighted(p) == 2; },
                          30s, "exitLast")),
              2);
    EXPECT_TRUE(WaitTics(30));
    key("Up");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(1), 10s, "yes")), 1);
    EXPECT_TRUE(XdoTool({"key", "Return"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    const std::string config = ReadFile(m_user / "zadengine.cfg");
    EXPECT_NE(config.find("seta cm_password \""), std::string::npos) << config;
    EXPECT_NE(config.find("seta g_difficulty \"2\""), std::string::npos) << config;
    const std::string profile = ReadFile(m_user / "profile.zdict");
    EXPECT_NE(profile.find("    stat.skin_1 \"1\"\n"), std::string::npos) << profile;
}

} // namespace
