// ctest-process: shared
// The splash window, shown on an X server of the test's own (Xvfb): the picture
// "splash/splash.bmp" from the package file system, or beside the executable, in a borderless
// window of its size, centred; checked through SDL, the X server's window list and a screenshot.
#include "platform/splash.h"

#include "core/cvar.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "support/fileHelpers.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The X and D-Bus client libraries keep some allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb.so\n";
}

namespace {
namespace fs = std::filesystem;

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kPictureWidth = 64;
constexpr int kPictureHeight = 48;

using Rgb = std::array<int, 3>;
const Rgb kTopLeft = {255, 0, 0};
const Rgb kBottomLeft = {0, 255, 0};
const Rgb kRight = {0, 0, 255};

// A bitmap header of width x height at bits a pixel, the information header infoSize bytes long,
// followed by pixelBytes bytes of pixels (of one grey when fill is set, else left to the caller).
std::string BitmapHeader(int width, int height, int bits, uint64_t pixelBytes, int infoSize = 40, bool fill = true)
{
    std::string bmp = "BM";
    auto u16 = [&bmp](uint32_t v) {
        bmp += static_cast<char>(v & 0xff);
        bmp += static_cast<char>((v >> 8) & 0xff);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xffff);
        u16((v >> 16) & 0xffff);
    };
    u32(uint32_t(14 + infoSize + pixelBytes));
    u32(0);
    u32(uint32_t(14 + infoSize));
    u32(uint32_t(infoSize));
    u32(uint32_t(width));
    u32(uint32_t(height));
    u16(1);
    u16(uint32_t(bits));
    for (int i = 0; i < 6; ++i) {
        u32(0);
    }
    bmp.resize(size_t(14 + infoSize), '\0');
    if (fill) {
        bmp.append(size_t(pixelBytes), '\x7f');
    }
    return bmp;
}

// A 24-bit bitmap: left half red above green, right half blue.
std::string MakeBitmap()
{
    const int rowBytes = kPictureWidth * 3; // a multiple of 4, no padding
    std::string bmp = BitmapHeader(kPictureWidth, kPictureHeight, 24, uint64_t(rowBytes) * kPictureHeight, 40, false);
    for (int row = 0; row < kPictureHeight; ++row) { // bottom row first
        const bool top = row >= kPictureHeight / 2;
        for (int x = 0; x < kPictureWidth; ++x) {
            const Rgb& c = x >= kPictureWidth / 2 ? kRight : top ? kTopLeft : kBottomLeft;
            bmp += static_cast<char>(c[2]);
            bmp += static_cast<char>(c[1]);
            bmp += static_cast<char>(c[0]);
        }
    }
    return bmp;
}

class SplashTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        sDisplay = sXvfb.Start(screen);
        ASSERT_FALSE(sDisplay.empty()) << "Xvfb did not start";
        setenv("DISPLAY", sDisplay.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    static void TearDownTestSuite()
    {
        // SDL stays initialised: shutting it down unloads the X client libraries, whose
        // allocations kept for the process's life could then no longer be told apart.
        zadPlatform::cSplash->Hide();
        sXvfb.Stop();
    }

    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("zad_splash_" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "base");
        kf_basepath.Set("");
    }
    void TearDown() override
    {
        zadPlatform::cSplash->Hide();
        zad::cPakFile->Shutdown();
        PakFile_SetCommandLine(0, nullptr);
        kf_basepath.Set("");
        fs::remove_all(m_dir);
    }

    // The base package holding the given members, mounted as the game mounts it.
    void MountPackage(const std::vector<std::pair<std::string, std::string>>& members)
    {
        const fs::path stage = m_dir / "stage";
        for (const auto& [name, data] : members) {
            fs::create_directories((stage / name).parent_path());
            std::ofstream(stage / name, std::ios::binary) << data;
        }
        const std::string package = (m_dir / "base" / "CorvathTQ.zpf").string();
        ASSERT_EQ(std::system(("cd '" + stage.string() + "' && zip -q -r '" + package + "' .").c_str()), 0);
        m_base = (m_dir / "base").string();
        m_args = {"corvath", "-basepath", m_base.c_str()};
        PakFile_SetCommandLine(3, m_args.data());
        zad::cPakFile->Init();
        zad::cPakFile->LoadZipFile(zadPakFileLocal::kBasePackageName, true);
    }

    // The screen's colour at x, y.
    static Rgb ScreenPixel(int x, int y)
    {
        const std::string text =
            filetest::RunCapture("import -display " + sDisplay + " -window root -crop 1x1+" + std::to_string(x) + "+" +
                                 std::to_string(y) + " -depth 8 txt:- 2>/dev/null");
        Rgb rgb = {-1, -1, -1};
        const size_t open = text.find('(', text.find('\n'));
        if (open != std::string::npos) {
            std::sscanf(text.c_str() + open, "(%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]);
        }
        return rgb;
    }

    // How many windows of the picture's size the X server shows at the top level.
    static int PictureSizedWindows()
    {
        const std::string tree = filetest::RunCapture("xwininfo -display " + sDisplay + " -root -children 2>/dev/null");
        const std::string size = std::to_string(kPictureWidth) + "x" + std::to_string(kPictureHeight) + "+";
        int count = 0;
        for (size_t at = tree.find(size); at != std::string::npos; at = tree.find(size, at + 1)) {
            ++count;
        }
        return count;
    }

    static inline zadTest::Xvfb sXvfb;
    static inline std::string sDisplay;
    fs::path m_dir;
    std::string m_base;
    std::vector<const char*> m_args;
};
} // namespace

TEST_F(SplashTest, ThePictureFromThePackagesIsShownCentredAndBorderless)
{
    MountPackage({{"splash/splash.bmp", MakeBitmap()}});
    EXPECT_EQ(PictureSizedWindows(), 0);
    zadPlatform::cSplash->Show();
    ASSERT_TRUE(zadPlatform::cSplash->IsShown());

    SDL_Window* window = static_cast<zadPlatformSplashSDL*>(zadPlatform::cSplash)->GetWindow();
    ASSERT_NE(window, nullptr);
    int w = 0, h = 0, x = 0, y = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowPosition(window, &x, &y);
    EXPECT_EQ(w, kPictureWidth);
    EXPECT_EQ(h, kPictureHeight);
    EXPECT_EQ(x, (kScreenWidth - kPictureWidth) / 2);
    EXPECT_EQ(y, (kScreenHeight - kPictureHeight) / 2);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN, 0u);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "");

    // The X server has the window, and the picture is on the screen the right way up.
    EXPECT_EQ(PictureSizedWindows(), 1);
    EXPECT_EQ(ScreenPixel(x + 8, y + 8), kTopLeft);
    EXPECT_EQ(ScreenPixel(x + 8, y + kPictureHeight - 8), kBottomLeft);
    EXPECT_EQ(ScreenPixel(x + kPictureWidth - 8, y + kPictureHeight / 2), kRight);

    // Showing twice keeps the one window; hiding removes it.
    zadPlatform::cSplash->Show();
    EXPECT_EQ(static_cast<zadPlatformSplashSDL*>(zadPlatform::cSplash)->GetWindow(), window);
    zadPlatform::cSplash->Hide();
    EXPECT_FALSE(zadPlatform::cSplash->IsShown());
    EXPECT_EQ(static_cast<zadPlatformSplashSDL*>(zadPlatform::cSplash)->GetWindow(), nullptr);
    SDL_PumpEvents();
    EXPECT_EQ(PictureSizedWindows(), 0);
    zadPlatform::cSplash->Hide(); // nothing left to hide
}

// One test, so that no other case runs while the picture beside the executable exists.
// Run by the test below from a copy of this executable in a folder of its own: the folder
// beside the executable is then the test's alone, and a picture placed there cannot reach the
// other splash tests, which run at the same time and fall back to it when their package's
// picture is refused.
TEST_F(SplashTest, DISABLED_BesideTheExecutableChild)
{
    char* exeDir = SDL_GetBasePath();
    ASSERT_NE(exeDir, nullptr);
    const fs::path folder = fs::path(exeDir) / "splash";
    SDL_free(exeDir);
    ASSERT_FALSE(fs::exists(folder));

    // Neither packages nor a picture: nothing, also while the file system is not set up.
    kf_basepath.Set(m_dir.string().c_str());
    zadPlatform::cSplash->Show();
    EXPECT_FALSE(zadPlatform::cSplash->IsShown());

    // A package whose picture is not a bitmap.
    MountPackage({{"splash/splash.bmp", "BM this is not a bitmap"}});
    zadPlatform::cSplash->Show();
    EXPECT_FALSE(zadPlatform::cSplash->IsShown());
    EXPECT_EQ(PictureSizedWindows(), 0);
    zad::cPakFile->Shutdown();

    // Before packages are mounted, the picture beside the executable.
    fs::create_directories(folder);
    std::ofstream(folder / "splash.bmp", std::ios::binary) << MakeBitmap();
    zadPlatform::cSplash->Show();
    const bool shown = zadPlatform::cSplash->IsShown();
    int x = 0, y = 0;
    if (shown) {
        SDL_GetWindowPosition(static_cast<zadPlatformSplashSDL*>(zadPlatform::cSplash)->GetWindow(), &x, &y);
    }
    const Rgb pixel = ScreenPixel(x + 8, y + 8);
    zadPlatform::cSplash->Hide();
    fs::remove_all(folder);
    EXPECT_TRUE(shown);
    EXPECT_EQ(pixel, kTopLeft);
}

TEST_F(SplashTest, WithoutPackagesThePictureBesideTheExecutableIsUsedAndMissingShowsNothing)
{
    const fs::path bin = m_dir / "bin";
    fs::create_directories(bin);
    const fs::path exe = bin / "splash_child";
    fs::copy_file("/proc/self/exe", exe);
    fs::permissions(exe, fs::perms::owner_all);
    const std::string log = (m_dir / "child.log").string();
    const int status = std::system(("'" + exe.string() +
                                    "' --gtest_also_run_disabled_tests"
                                    " --gtest_filter=SplashTest.DISABLED_BesideTheExecutableChild >'" +
                                    log + "' 2>&1")
                                       .c_str());
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// The engine's picture rules before SDL's loader sees a byte: a header that declares a huge
// picture the file does not hold, a side beyond the engine's bound, a cut header.
TEST(SplashPicture, TheHeaderIsCheckedByTheEnginesImageRules)
{
    const struct {
        const char* what;
        std::string bytes;
        const char* reason; // null: accepted
    } cases[] = {
        {"the test picture", MakeBitmap(), nullptr},
        {"16384 x 16384 declared, 64 bytes held", BitmapHeader(16384, 16384, 32, 64), "is shorter than its pixels"},
        {"one row short", BitmapHeader(10, 10, 24, 32 * 9), "is shorter than its pixels"},
        {"exactly its rows", BitmapHeader(10, 10, 24, 32 * 10), nullptr},
        {"rows stored from the top", BitmapHeader(10, -10, 24, 32 * 10), nullptr},
        {"wider than the bound", BitmapHeader(16385, 1, 8, 16388), "has a picture size that cannot be used"},
        {"no width", BitmapHeader(0, 10, 24, 100), "has a picture size that cannot be used"},
        {"the most negative height", BitmapHeader(4, int(0x80000000u), 24, 100), "has a picture size"},
        {"a short information header", BitmapHeader(4, 4, 24, 64, 12), "information header"},
        {"an information header beyond the file", BitmapHeader(4, 4, 24, 0, 40).substr(0, 50), "is not a bitmap"},
        {"a huge information header", BitmapHeader(4, 4, 24, 64, 40).replace(14, 4, "\xff\xff\xff\x7f"),
         "information header"},
        {"64 bits a pixel", BitmapHeader(4, 4, 64, 256), "pixel format"},
        {"not BM", "XX" + BitmapHeader(4, 4, 24, 64).substr(2), "is not a bitmap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const char* reason = nullptr;
        const bool accepted =
            zadPlatformSplash::CheckPicture(reinterpret_cast<const uint8*>(c.bytes.data()), c.bytes.size(), reason);
        if (c.reason == nullptr) {
            EXPECT_TRUE(accepted) << reason;
        } else {
            ASSERT_FALSE(accepted);
            EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << reason;
        }
    }
}

// A picture SDL would show but the engine's rules refuse (wider than any image the engine
// reads) shows nothing; so does a header that declares a picture far larger than its file.
TEST_F(SplashTest, APictureBeyondTheImageRulesShowsNothing)
{
    for (const std::string& bytes :
         {BitmapHeader(16400, 1, 24, (16400 * 3 + 3) / 4 * 4), BitmapHeader(16384, 16384, 32, 64)}) {
        MountPackage({{"splash/splash.bmp", bytes}});
        zadPlatform::cSplash->Show();
        EXPECT_FALSE(zadPlatform::cSplash->IsShown());
        zadPlatform::cSplash->Hide();
        zad::cPakFile->Shutdown();
        fs::remove_all(m_dir / "stage");
        fs::remove(m_dir / "base" / "CorvathTQ.zpf");
    }
}

TEST(SplashDefaults, BaseShowsNothingAndAnswersShown)
{
    struct Base : zadPlatformSplash {
    } base;
    base.Show();
    base.Hide();
    EXPECT_TRUE(base.IsShown());
}
