// ctest-process: shared 1
// ctest-processors: 2
// The graphics back ends: the fall-backs from Direct3D 11 and from Vulkan without a driver, the
// shader archive command, a video restart, and the game on Vulkan (lavapipe) drawing what OpenGL
// draws, in the title and in alpha with its effects.
// The game runs as a player runs it, under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathPictureHelpers.h"
#include "support/corvathRun.h"
#include "support/decodedImage.h"

#include <gtest/gtest.h>

// The X server the games of these tests show their windows on.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

// ----------------------------------------------------------------------------------------------
// A video restart

// A video restart typed into the console (the mode changed to a 320 x 240 window) makes a new
// window and context, brings the device and the render resources back and the game goes on: the
// console still takes commands, a screenshot read back through the new device has the new size,
// and the new window shows the frame the device drew, as the old one did.
TEST_F(CorvathTest, VideoRestartFromTheConsoleKeepsDrawing)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "pictures";
    fs::create_directories(scratch);
    const pid_t pid = Start({"-basepath", base.string()});
    ASSERT_GT(pid, 0);
    // The sign-in screen fades its picture in during its second second; the pictures are taken
    // once it has (what it shows then stays, but for the prompt at the bottom middle).
    EXPECT_TRUE(WaitForStartUp());
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    // With a configuration file the restart keeps the mode set below (a first start would set the
    // desktop's mode again).
    EXPECT_TRUE(TypeIntoConsole({"writeuserconfig", "screenshot"}));
    EXPECT_TRUE(WaitForLog("Saved Screenshot "));
    const zadTest::DecodedImage windowBefore = CaptureWindow(m_window, scratch, "before");
    EXPECT_TRUE(TypeMore({"v_windowed 1", "v_width 320", "v_height 240", "restart"}));
    EXPECT_TRUE(WaitForLog("Restarting renderer"));
    EXPECT_TRUE(FocusNewWindow());
    EXPECT_TRUE(TypeMore({"screenshot"}));
    EXPECT_TRUE(WaitForLog("shot001.png"));
    const zadTest::DecodedImage windowAfter = CaptureWindow(m_window, scratch, "after");
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(CountLines(run.lines, "-----------RESTARTING VIDEO-----------"), 1u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "OpenGL Initialized"), 2u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "Restarting renderer"), 1u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "Saved Screenshot "), 2u) << run.log;

    const zadTest::DecodedImage shotBefore = zadTest::DecodeImage(base / "shot000.png", scratch);
    const zadTest::DecodedImage shotAfter = zadTest::DecodeImage(base / "shot001.png", scratch);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(base / "shot000.png", std::string(keep) + ".shot000.png", fs::copy_options::overwrite_existing);
        fs::copy_file(base / "shot001.png", std::string(keep) + ".shot001.png", fs::copy_options::overwrite_existing);
    }
    EXPECT_EQ(shotBefore.width, 640);
    EXPECT_EQ(shotBefore.height, 480);
    EXPECT_EQ(windowBefore.width, 640);
    EXPECT_EQ(windowBefore.height, 480);
    ASSERT_EQ(shotAfter.width, 320);
    ASSERT_EQ(shotAfter.height, 240);
    ASSERT_EQ(windowAfter.width, 320);
    ASSERT_EQ(windowAfter.height, 240);
    // Before and after, in the picture read back through the device and in what the window
    // shows: the console's panel (its colour and its text) at the top of the frame. The window is
    // captured a little
    // after the screenshot, so the console's lines may have moved on: the panel is compared by
    // what it holds, not pixel for pixel. Below the console the sign-in screen's picture shows:
    // its lower left quarter (away from the pulsing prompt and the version lines) is the same in
    // the read-back and in the window, and not the clear colour.
    const auto belowLeft = [](const zadTest::DecodedImage& picture) {
        const std::vector<uint8_t> rgb = RGBPixels(picture);
        const size_t width = size_t(picture.width);
        const size_t height = size_t(picture.height);
        std::vector<double> mean(3, 0.0);
        size_t count = 0;
        for (size_t y = height * 11 / 16 + 16; y < height && !rgb.empty(); ++y) {
            for (size_t x = 0; x < width / 4; ++x, ++count) {
                for (size_t c = 0; c < 3; ++c) {
                    mean[c] += rgb[(y * width + x) * 3 + c];
                }
            }
        }
        for (double& m : mean) {
            m = count != 0 ? m / double(count) : 0.0;
        }
        return mean;
    };
    for (const auto& pair : {std::make_pair(&shotBefore, &windowBefore), std::make_pair(&shotAfter, &windowAfter)}) {
        const std::vector<double> device = belowLeft(*pair.first);
        const std::vector<double> window = belowLeft(*pair.second);
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(device[c], window[c], 6.0) << "channel " << c;
        }
        EXPECT_GT(device[0] + device[1] + device[2], 15.0) << "the sign-in picture shows below the console";
    }
    struct Frame {
        const char* name;
        const zadTest::DecodedImage* picture;
    };
    for (const Frame& frame : {Frame{"device before", &shotBefore}, Frame{"window before", &windowBefore},
                               Frame{"device after", &shotAfter}, Frame{"window after", &windowAfter}}) {
        const std::vector<uint8_t> rgb = RGBPixels(*frame.picture);
        const size_t width = size_t(frame.picture->width);
        const size_t height = size_t(frame.picture->height);
        ASSERT_EQ(rgb.size(), width * height * 3) << frame.name;
        const size_t panelRows = height * 11 / 16;
        // The panel is drawn at its full height from the frame the console opens in: in every
        // picture more than its bottom edge and the prompt row are lit.
        size_t drawn = 0;
        for (size_t i = 0; i < panelRows * width; ++i) {
            drawn += rgb[i * 3] != 0 || rgb[i * 3 + 1] != 0 || rgb[i * 3 + 2] != 0 ? 1 : 0;
        }
        EXPECT_GT(drawn, 2 * width) << frame.name << ": the console's panel is drawn at the top of the frame";
    }
}

// ----------------------------------------------------------------------------------------------
// Graphics back end

TEST_F(CorvathTest, Direct3D11WithoutAnAdapterFallsBackToOpenGLAndTheChoiceIsKept)
{
    // The default back end is "d3d11"; this system has no Direct3D 11 adapter, so its device
    // creation fails and the registry falls back to OpenGL with a new window.
    const SharedRun& developer = SharedRunAndType("developer run", kDeveloperRunLines, true, PrepareDeveloperRun);
    const GameRun& run = developer.run;
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_TRUE(InOrder(run.lines, {"Initializing Rendering Hardware Interface",
                                    "Failed to initialize d3d11 - Failed to create D3D11 device",
                                    "zadRHI::Initialize: Falling back to opengl...", "Video Initialized",
                                    "OpenGL Initialized", "Running game session"}));
    EXPECT_EQ(CountLines(run.lines, "DirectX 11 Initialized"), 0u);
    // The configuration written at exit records the back end that worked.
    const std::string config = ReadFile(developer.user / "zadengine.cfg");
    EXPECT_NE(config.find("seta r_rhirenderfamily \"opengl\"\r\n"), std::string::npos) << config;
}

// "buildVKShaderArchive" in the running game, compiling every program of the base package at run
// time, writes the archive the build packed, byte for byte; under OpenGL it only warns.
TEST_F(CorvathTest, TheArchiveCommandWritesWhatTheBuildPacked)
{
    const SharedRun& developer = SharedRunAndType("developer run", kDeveloperRunLines, true, PrepareDeveloperRun);
    const GameRun& gl = developer.run;
    EXPECT_EQ(CountLines(gl.lines, "Must be in Vulkan mode before compiling SPIRV shaders"), 1u) << gl.log;
    EXPECT_FALSE(fs::exists(developer.base / "progs" / "vkShaders.bin"));
    const fs::path base = PrivateBaseDirectory();
    WriteFile(m_user / "autoexec.cfg", "developer 1\n");
    m_extraEnv["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    // The start-up and the command each compile every program (over a minute on a loaded machine).
    m_extraTime = 180s;
    const GameRun run =
        RunAndType({"buildVKShaderArchive", "quit"},
                   {"-basepath", base.string(), "-setvar", "r_rhirenderfamily", "vulkan", "vk_compileShaders", "1"});
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(CountLines(run.lines, "Deserializing progs/vkShaders.bin..."), 0u) << "compiled, not read";
    const fs::path packed = m_root / "packed.bin";
    const std::string unzip = "unzip -p '" + (fs::path(kCorvath).parent_path() / "CorvathTQ.zpf").string() +
                              "' progs/vkShaders.bin > '" + packed.string() + "'";
    ASSERT_EQ(std::system(unzip.c_str()), 0);
    const std::string built = ReadFile(base / "progs" / "vkShaders.bin");
    const std::string expected = ReadFile(packed);
    EXPECT_GT(expected.size(), 1000u);
    EXPECT_TRUE(built == expected) << built.size() << " bytes against " << expected.size();
}

// ----------------------------------------------------------------------------------------------
// The Vulkan back end: without a driver the game falls back to OpenGL in a new window; on lavapipe
// it runs the game with the programs of the base package's archive (the validation layer, on here,
// reports nothing) and draws what OpenGL draws.

TEST_F(CorvathTest, VulkanWithoutADriverFallsBackToOpenGL)
{
    const fs::path base = PrivateBaseDirectory();
    WriteFile(base / "progs" / "default.shader", kDefaultProgram);
    WriteFile(m_user / "autoexec.cfg", "developer 1\n");
    WriteFile(m_root / "no_driver.json", "");
    m_extraEnv["VK_ICD_FILENAMES"] = (m_root / "no_driver.json").string();
    const GameRun run = RunAndType({"quit"}, {"-basepath", base.string(), "-setvar", "r_rhirenderfamily", "vulkan"});
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_TRUE(InOrder(run.lines, {"Initializing Rendering Hardware Interface", "Failed to initialize vulkan - ",
                                    "zadRHI::Initialize: Falling back to opengl...", "Video Initialized",
                                    "OpenGL Initialized", "Running game session"}))
        << run.log;
    EXPECT_EQ(CountLines(run.lines, "Vulkan Initialized"), 0u);
}

// The console with its text through both back ends, screenshots from the console: the pictures
// agree within a small tolerance (the two software rasterisers may round a filtered texel apart).
TEST_F(CorvathTest, VulkanOnLavapipeRunsTheGameAndDrawsWhatOpenGLDraws)
{
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "1";
    std::vector<zadTest::DecodedImage> pictures;
    for (const char* family : {"opengl", "vulkan"}) {
        const fs::path base = PrivateBaseDirectory();
        // The configuration the first run wrote would choose its back end again.
        fs::remove(m_user / "zadengine.cfg");
        WriteFile(m_user / "autoexec.cfg", "developer 1\n");
        m_extraEnv["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
        // The sign-in screen behind the console has faded its picture in before the lines are typed.
        const pid_t pid =
            Start({"-basepath", base.string(), "-setvar", "r_rhirenderfamily", family, "vk_enableDebugging", "1"});
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(WaitForStartUp());
        EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
        EXPECT_TRUE(TypeIntoConsole({"echo Hello fonts", "screenshot", "quit"}));
        const GameRun run = Collect(pid);
        ASSERT_TRUE(run.exit.exited) << run.log;
        EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
        ExpectCleanRun(run);
        EXPECT_EQ(CountLines(run.lines, "Saved Screenshot "), 1u) << run.log;
        if (std::string(family) == "vulkan") {
            EXPECT_TRUE(InOrder(run.lines,
                                {"Initializing Rendering Hardware Interface", "Device Name: llvmpipe",
                                 "Vulkan Initialized", "Deserializing progs/vkShaders.bin...", "Running game session"}))
                << run.log;
            EXPECT_EQ(CountLines(run.lines, "zadRHI::Initialize: Falling back to opengl..."), 0u) << run.log;
            EXPECT_GT(CountLines(run.lines, "Found device layer VK_LAYER_KHRONOS_validation"), 0u);
            EXPECT_EQ(run.log.find("VK Error"), std::string::npos) << run.log;
            EXPECT_EQ(run.log.find("VK Warning"), std::string::npos) << run.log;
            const std::string config = ReadFile(m_user / "zadengine.cfg");
            EXPECT_NE(config.find("seta r_rhirenderfamily \"vulkan\"\r\n"), std::string::npos) << config;
        }
        if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
            fs::copy_file(base / "shot000.png", std::string(keep) + "." + family + ".png",
                          fs::copy_options::overwrite_existing);
        }
        pictures.push_back(zadTest::DecodeImage(base / "shot000.png", scratch));
        fs::remove_all(base);
    }
    const std::vector<uint8_t> gl = RGBPixels(pictures[0]);
    const std::vector<uint8_t> vk = RGBPixels(pictures[1]);
    ASSERT_EQ(pictures[1].width, 640);
    ASSERT_EQ(pictures[1].height, 480);
    ASSERT_EQ(gl.size(), vk.size());
    ASSERT_FALSE(vk.empty());
    // The upper lines of the console are each back end's own start-up messages: the pictures are
    // compared from the typed command's line down to the panel's edge (rows 266 to 345 from the
    // top: the typed lines, the version texts, the prompt and the edge; below it the sign-in
    // screen's prompt pulses with the tic). Tolerance: no channel more than 8 apart, except on at
    // most 0.5 % of those pixels (the prompt's blinking cursor, glyph edges).
    size_t apart = 0;
    size_t lit = 0;
    for (size_t i = size_t(266) * 640 * 3; i < size_t(346) * 640 * 3; i += 3) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(int(gl[i + c]) - int(vk[i + c])));
        }
        apart += worst > 8 ? 1 : 0;
        lit += vk[i] + vk[i + 1] + vk[i + 2] != 0 ? 1 : 0;
    }
    EXPECT_LE(apart, size_t(80) * 640 / 200) << "pixels apart from the OpenGL picture";
    EXPECT_GT(lit, size_t(60) * 640) << "the console's panel is drawn";
}

// ----------------------------------------------------------------------------------------------
// Alpha on both back ends

// The first level through both back ends: "map alpha" with the ship left where it starts (idle
// bobbing off) and every other object frozen from the level's first tic ("freezeobjects" before
// the level, a flag that the level change keeps), so that both runs show the same game whenever
// their pictures are taken: one screenshot once the fade is over (three seconds of the game's
// tics), one a second later. One thing goes on in a frozen world: the gallery's signal, seen
// through the doorway ahead, cycles its four colours a quarter of a second each, so a picture
// shows whichever colour the moment of its key press caught (and one a second later the same
// colour again); its face, and the crosshair over it, are left out of the comparison. The Vulkan
// run has the validation layer on and it reports nothing; the two pictures (the main view, the
// rear-view mirror's inset and the HUD over them) agree within the tolerance of the console's
// comparison above.
TEST_F(CorvathTest, MapAlphaOnVulkanDrawsWhatOpenGLDraws)
{
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "1";
    m_extraEnv["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    std::vector<zadTest::DecodedImage> pictures;
    // A second picture a second later on each back end: what still moves between the two (with
    // the objects frozen, nothing should) is left out of the comparison, since the runs cannot
    // catch it at the same moment; everything that stands still must agree.
    std::vector<zadTest::DecodedImage> later;
    for (const char* family : {"opengl", "vulkan"}) {
        const fs::path base = PrivateBaseDirectory();
        fs::remove(m_user / "zadengine.cfg");
        WriteFile(m_user / "autoexec.cfg", "developer 1\n");
        // Without the vertex lighting: the gallery's pulsing light would brighten and darken most
        // of the picture between the runs (the lighting is the same CPU work on either back end).
        const pid_t pid =
            Start({"-basepath", base.string(), "+g_showintromovie", "0", "+cl_idlebobbing", "0", "+r_vertexLighting",
                   "0", "-setvar", "r_rhirenderfamily", family, "vk_enableDebugging", "1"});
        ASSERT_GT(pid, 0);
        // F7 starts the level and takes a picture of the frame it comes in; the console is closed
        // before, so nothing covers the view. The level's pickups spin and its enemies move from
        // their first tic unless the objects are frozen before the level comes.
        EXPECT_TRUE(TypeIntoConsole({"freezeobjects", "bind f7 \"map alpha; screenshot\""}));
        EXPECT_TRUE(XdoTool({"key", "--delay", "5", "grave", "F7"}));
        EXPECT_TRUE(ScreenshotsSaved(1, 60s));
        // The fade is over well within three seconds (longer on a busy machine).
        EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        EXPECT_TRUE(ScreenshotsSaved(2, 20s));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        EXPECT_TRUE(ScreenshotsSaved(3, 20s));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"quit"}));
        const GameRun run = Collect(pid);
        ASSERT_TRUE(run.exit.exited) << run.log;
        EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
        ExpectCleanRun(run);
        const std::vector<fs::path> shots = SavedScreenshots(run.log);
        ASSERT_EQ(shots.size(), 3u) << run.log;
        if (std::string(family) == "vulkan") {
            EXPECT_TRUE(InOrder(run.lines, {"Device Name: llvmpipe", "Vulkan Initialized",
                                            "Deserializing progs/vkShaders.bin...", "Running game session"}))
                << run.log;
            EXPECT_GT(CountLines(run.lines, "Found device layer VK_LAYER_KHRONOS_validation"), 0u);
            EXPECT_EQ(run.log.find("VK Error"), std::string::npos) << run.log;
            EXPECT_EQ(run.log.find("VK Warning"), std::string::npos) << run.log;
        } else {
            EXPECT_EQ(CountLines(run.lines, "OpenGL Initialized"), 1u) << run.log;
        }
        if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
            fs::copy_file(shots[1], std::string(keep) + ".alpha." + family + ".png",
                          fs::copy_options::overwrite_existing);
        }
        pictures.push_back(zadTest::DecodeImage(shots[1], scratch));
        later.push_back(zadTest::DecodeImage(shots[2], scratch));
        fs::remove_all(base);
    }
    const std::vector<uint8_t> gl = RGBPixels(pictures[0]);
    const std::vector<uint8_t> vk = RGBPixels(pictures[1]);
    ASSERT_EQ(pictures[1].width, 640);
    ASSERT_EQ(pictures[1].height, 480);
    ASSERT_EQ(gl.size(), vk.size());
    const auto worstChannel = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t i) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(int(a[i + c]) - int(b[i + c])));
        }
        return worst;
    };
    // The pixels that moved in either run, widened by two pixels each way.
    const int width = 640, height = 480;
    std::vector<uint8_t> moved(size_t(width) * height, 0);
    for (size_t run = 0; run < later.size(); ++run) {
        const std::vector<uint8_t> first = RGBPixels(pictures[run]);
        const std::vector<uint8_t> second = RGBPixels(later[run]);
        ASSERT_EQ(first.size(), second.size());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (worstChannel(first, second, (size_t(y) * width + x) * 3) <= 8) {
                    continue;
                }
                for (int dy = -2; dy <= 2; ++dy) {
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int mx = x + dx, my = y + dy;
                        if (mx >= 0 && mx < width && my >= 0 && my < height) {
                            moved[size_t(my) * width + mx] = 1;
                        }
                    }
                }
            }
        }
    }
    // The signal's face through the doorway (x 297-342, y 200-252), with a margin.
    for (int y = 194; y <= 258; ++y) {
        for (int x = 291; x <= 348; ++x) {
            moved[size_t(y) * width + x] = 1;
        }
    }
    const size_t movedCount = size_t(std::count(moved.begin(), moved.end(), uint8_t(1)));
    EXPECT_LE(movedCount, size_t(width) * height / 5) << "most of the picture stands still";
    // The room is lit on both: the lower half (the floor and the walls, under the HUD's texts) is
    // far from black, and so is the mirror's inset (its middle, x 500-600, y 80-150).
    for (const zadTest::DecodedImage& picture : pictures) {
        EXPECT_GT(MeanBrightness(picture, 240), 40.0);
        EXPECT_GT(ShareOfPixels(picture, 500, 80, 600, 150, [](int r, int g, int b) { return r + g + b > 60; }), 0.5)
            << "the mirror's inset is drawn";
    }
    // Tolerance: no channel more than 8 apart, except on at most 0.5 % of the pixels that stand
    // still.
    size_t apart = 0;
    for (size_t i = 0; i < vk.size(); i += 3) {
        apart += moved[i / 3] == 0 && worstChannel(gl, vk, i) > 8 ? 1 : 0;
    }
    EXPECT_LE(apart, size_t(480) * 640 / 200) << "pixels apart from the OpenGL picture";
}

// ----------------------------------------------------------------------------------------------
// The effects on both back ends

// Which of the gallery signal's four colours (1 red, 2 green, 3 blue, 4 yellow: #d02020, #20c040,
// #2050e0, #f0d020) a pixel shows, by its hue and whatever the light on the face; 0 for another.
inline int GallerySignalColour(int r, int g, int b)
{
    if (r + g + b < 90) {
        return 0;
    }
    if (r > 3 * g && r > 3 * b) {
        return 1;
    }
    if (g > 3 * r && g > 2 * b) {
        return 2;
    }
    if (b > 3 * r && b > 2 * g) {
        return 3;
    }
    if (r > 4 * b && g > 4 * b && 4 * g > 3 * r) {
        return 4;
    }
    return 0;
}

// The effects of "alpha"'s hall drawn by OpenGL (llvmpipe) and by Vulkan (lavapipe, validation
// layer on, no message) from the same world: in one game, each moment is fired, the world is
// frozen ("freezeobjects": everything but the ship stands still), the ship is put aside with its
// heading kept so that the effects along its line of fire are seen from the side, two screenshots
// are taken a second apart on one back end once the ship has stopped, the video restarts on the
// other ("r_rhirenderfamily", "restart") and two more are taken there. The moments:
//   - from the first start, facing the doorway to the gallery: the full-charge Fusion ball with its
//     lightning and its beam from the ship to the wall, and a seeker with its smoke tube and flare;
//   - 200 units before the east wall beside the doorway: pulse shots on their ribbons hitting the
//     wall with their sparks;
//   - there, a Vulcan burst on its spawn-fed stream.
// Each moment's picture differs from the hall before the firing, and the two back ends' pictures
// agree: no channel more than 24 apart, except on at most 1 % of the pixels that stand still
// (what moves between a back end's two pictures is left out, and so is the signal on the
// gallery's far wall where the back ends caught it in different colours: it cycles them on the
// game's tics whether frozen or not, a second for the four, so pictures a second apart show one
// colour, and the back ends' pictures whichever their moments caught). The blood decals of a
// ship's death on both back ends are the test above.
TEST_F(CorvathTest, AlphaEffectsOnVulkanDrawWhatOpenGLDraws)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "1";
    m_extraEnv["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    fs::remove(m_user / "zadengine.cfg");
    WriteFile(m_user / "autoexec.cfg", "developer 1\n");
    // Without the vertex lighting: the glowing shots would light the walls by the moment they are
    // frozen in, and the level's lights pulse (the lighting is the same CPU work on either back end).
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+cl_idlebobbing", "0",
                             "+r_vertexLighting", "0", "+g_bikeCompVolume", "0", "+g_voicevolume", "0", "-setvar",
                             "r_rhirenderfamily", "opengl", "vk_enableDebugging", "1"});
    ASSERT_GT(pid, 0);
    // The level is in once "bugit" writes its report. The enemies are held from its first tic
    // ("freezeEnemies" before the level, a cheat flag that the level change keeps).
    EXPECT_TRUE(TypeIntoConsole({"freezeEnemies", "map alpha", "bugit start"}));
    EXPECT_TRUE(WaitForLog("start.txt"));
    // The fire buttons move to keys: the click that focuses a restarted window must not fire.
    // "giveweapons" selects the Vulcan and the ProxMine; "nextprimary" then gives the Fusion, the
    // Pulse and the Vulcan in turn, "nextsecondary" the Seeker.
    EXPECT_TRUE(TypeMore({"giveweapons", "unbind mouse_left fireprimary", "unbind mouse_right firesecondary",
                          "bind g fireprimary", "bind h firesecondary", "bind f8 freezeobjects", "nextprimary",
                          "nextsecondary"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const auto pressF12 = [] { return XdoTool({"key", "F12"}); };
    const zadTest::DecodedImage hall = ShotWhen(m_work, scratch, pressF12, [](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.9;
    });
    // Two pictures a second apart on the back end now running, once the ship has stopped.
    const auto twoShots = [&] {
        EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
        std::vector<zadTest::DecodedImage> shots;
        shots.push_back(ShotWhen(m_work, scratch, pressF12, [](const zadTest::DecodedImage&) { return true; }));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
        shots.push_back(ShotWhen(m_work, scratch, pressF12, [](const zadTest::DecodedImage&) { return true; }));
        return shots;
    };
    const char* families[2] = {"opengl", "vulkan"};
    int running = 0;
    const auto switchBackEnd = [&] {
        running = 1 - running;
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({std::string("r_rhirenderfamily ") + families[running], "restart"}));
        EXPECT_TRUE(FocusNewWindow());
        EXPECT_TRUE(XdoTool({"key", "grave"}));
    };
    struct Moment {
        const char* name;
        std::vector<zadTest::DecodedImage> shots[2]; // by back end: OpenGL, Vulkan
    };
    // The ship's heading, as "bugit" reports it.
    std::string yaw, pitch, roll;
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"bugit heading"}));
    EXPECT_TRUE(WaitForLog("heading.txt"));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    {
        const std::string report = ReadFile(base / "heading.txt");
        std::istringstream fields(report.substr(std::min(report.find("bugitgo "), report.size())));
        std::string word, x, y, z, group;
        fields >> word >> x >> y >> z >> group >> yaw >> pitch >> roll;
    }
    ASSERT_FALSE(roll.empty()) << ReadFile(base / "heading.txt");
    // After the freeze the ship is put aside, heading as before, so that the effects along its line
    // of fire are seen from the side.
    const auto stepAside = [&](const std::string& place) {
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"bugitgo " + place + " 0 " + yaw + " " + pitch + " " + roll}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
    };
    Moment moments[3] = {{"fusion_seeker", {}}, {"pulse", {}}, {"vulcan", {}}};
    // Fusion and seeker, through the doorway: the Fusion held for two seconds (full charge after 50
    // tics), the seeker fired near the end, the Fusion let go and the world frozen 0.15 s later
    // (all in the game's tics).
    EXPECT_TRUE(XdoTool({"keydown", "g"}));
    EXPECT_TRUE(WaitTics(108));
    EXPECT_TRUE(XdoTool({"key", "h"}));
    EXPECT_TRUE(WaitTics(12));
    EXPECT_TRUE(XdoTool({"keyup", "g"}));
    EXPECT_TRUE(WaitTics(9));
    EXPECT_TRUE(XdoTool({"key", "F8"}));
    stepAside("100 400 96");
    moments[0].shots[running] = twoShots();
    switchBackEnd();
    moments[0].shots[running] = twoShots();
    // Pulse and Vulcan at the east wall beside the doorway, 200 units ahead: the world frozen while
    // the fire is held, the shots on their ribbons and the Vulcan's stream in the air, their sparks
    // at the wall.
    for (size_t moment = 1; moment < 3; ++moment) {
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(
            TypeMore({"freezeobjects", "nextprimary", "bugitgo 300 100 96 0 " + yaw + " " + pitch + " " + roll}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
        EXPECT_TRUE(XdoTool({"keydown", "g"}));
        EXPECT_TRUE(WaitTics(42));
        EXPECT_TRUE(XdoTool({"key", "F8", "keyup", "g"}));
        stepAside("120 230 96");
        moments[moment].shots[running] = twoShots();
        switchBackEnd();
        moments[moment].shots[running] = twoShots();
    }
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(CountLines(run.lines, "-----------RESTARTING VIDEO-----------"), 3u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "Vulkan Initialized"), 2u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "Found device layer VK_LAYER_KHRONOS_validation"), 2u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "zadRHI::Initialize: Falling back to opengl..."), 0u) << run.log;
    EXPECT_EQ(run.log.find("VK Error"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("VK Warning"), std::string::npos) << run.log;
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        const std::vector<fs::path> shots = SavedScreenshots(run.log);
        for (size_t i = 0; i < shots.size(); ++i) {
            fs::copy_file(shots[i], std::string(keep) + ".effects" + std::to_string(i) + ".png",
                          fs::copy_options::overwrite_existing);
        }
    }
    const auto worstChannel = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t i) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(int(a[i + c]) - int(b[i + c])));
        }
        return worst;
    };
    const std::vector<uint8_t> before = RGBPixels(hall);
    // The view between the HUD's top texts and its bars.
    const auto inView = [](size_t i) { return i / 3 / 640 >= 40 && i / 3 / 640 < 400; };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        ASSERT_EQ(moment.shots[0].size(), 2u);
        ASSERT_EQ(moment.shots[1].size(), 2u);
        const std::vector<uint8_t> gl = RGBPixels(moment.shots[0][0]);
        const std::vector<uint8_t> vk = RGBPixels(moment.shots[1][0]);
        ASSERT_EQ(gl.size(), size_t(640) * 480 * 3);
        ASSERT_EQ(vk.size(), gl.size());
        ASSERT_EQ(before.size(), gl.size());
        // What moved in either back end's two pictures.
        std::vector<uint8_t> moved(gl.size() / 3, 0);
        for (int backEnd = 0; backEnd < 2; ++backEnd) {
            const std::vector<uint8_t> first = RGBPixels(moment.shots[backEnd][0]);
            const std::vector<uint8_t> second = RGBPixels(moment.shots[backEnd][1]);
            ASSERT_EQ(second.size(), first.size());
            for (size_t i = 0; i < first.size(); i += 3) {
                moved[i / 3] |= worstChannel(first, second, i) > 8 ? 1 : 0;
            }
        }
        // The gallery's signal, wherever the moment's place shows it: the box of the pixels where the
        // two back ends caught it in different colours, widened by three pixels each way (the face's
        // edges blend with the wall, and the crosshair or a beam may cross it).
        size_t signalPixels = 0;
        int signalX0 = 640, signalY0 = 480, signalX1 = -1, signalY1 = -1;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const size_t i = (size_t(y) * 640 + size_t(x)) * 3;
                const int inGL = GallerySignalColour(gl[i], gl[i + 1], gl[i + 2]);
                const int inVK = GallerySignalColour(vk[i], vk[i + 1], vk[i + 2]);
                if (inGL != 0 && inVK != 0 && inGL != inVK) {
                    ++signalPixels;
                    signalX0 = std::min(signalX0, x);
                    signalY0 = std::min(signalY0, y);
                    signalX1 = std::max(signalX1, x);
                    signalY1 = std::max(signalY1, y);
                }
            }
        }
        for (int y = std::max(0, signalY0 - 3); y <= std::min(479, signalY1 + 3); ++y) {
            for (int x = std::max(0, signalX0 - 3); x <= std::min(639, signalX1 + 3); ++x) {
                moved[size_t(y) * 640 + size_t(x)] = 1;
            }
        }
        size_t stillPixels = 0, apart = 0, effects = 0;
        for (size_t i = 0; i < gl.size(); i += 3) {
            if (moved[i / 3] != 0) {
                continue;
            }
            ++stillPixels;
            apart += worstChannel(gl, vk, i) > 24 ? 1 : 0;
            effects += inView(i) && worstChannel(gl, before, i) > 24 ? 1 : 0;
        }
        EXPECT_GT(stillPixels, gl.size() / 3 * 4 / 5) << "most of the picture stands still";
        EXPECT_GT(effects, gl.size() / 3 / 200) << "the effects are drawn";
        EXPECT_LE(apart, gl.size() / 3 / 100)
            << "pixels apart from the OpenGL picture (the signal caught in different colours on " << signalPixels
            << " pixels, x " << signalX0 << "-" << signalX1 << ", y " << signalY0 << "-" << signalY1 << ")";
    }
}

} // namespace
