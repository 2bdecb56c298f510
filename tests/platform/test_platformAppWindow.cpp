// ctest-process: shared
// The game window under a private X server (Xvfb, started here). Every scenario runs in a child
// process of its own, so each starts from a fresh SDL and fresh cvars.
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "platform/sdl/platformAppSDL.h"
#include "rhi/rhi.h"
#include "support/savedEnvironment.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Starts a virtual X server for the suite and checks the application object's window, display
// modes, message boxes and exit codes against it. A test body wraps its scenario in a lambda that
// EXPECT_EXIT runs in the child. There Prepare sets up the command line and files, cvars are set,
// and only then does InitVideo run. The child reports through its exit code and standard error, or
// through a stdout.txt that is read back. The variable below is set during static initialisation,
// before main, so the children inherit it.
const int sNonInteractive = setenv("ZAD_NONINTERACTIVE", "1", 1);

// The size of the virtual screen, and so the desktop size the tests expect. The full-screen
// fallback test spells out 1280x960, which is derived from this height and has to change with it.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// A file that cannot be opened gives an empty string, so callers notice it as text that was not
// found.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A check inside a child process: a failure is reported on standard error and ends the child
// with exit code 1, which the parent's EXPECT_EXIT shows.
#define CHILD_CHECK(cond)                                                          \
    do {                                                                           \
        if (!(cond)) {                                                             \
            std::fprintf(stderr, "CHECK FAILED (line %d): %s\n", __LINE__, #cond); \
            std::_Exit(1);                                                         \
        }                                                                          \
    } while (0)

// The server belongs to the suite and is shared by its tests, while the folder tree and
// XDG_DATA_HOME are set up anew for each test. The parent prepares both before the child exists,
// so the child finds them in place.
class PlatformAppWindow : public testing::Test {
public:
    static void SetUpTestSuite()
    {
        // The process id spreads the first number over 90 to 139, so suites running side by side
        // seldom begin with the same display. Process 1234 starts at 90 + 34 = 124. The loop ends
        // once a server is running or 400 is reached.
        for (int n = 90 + getpid() % 50; n < 400 && xvfbPid <= 0; ++n) {
            // Either a lock file or a socket marks the number as taken. This is only a first
            // filter: another process can still claim the number before the server below does.
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
                fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                continue;
            }
            const std::string display = ":" + std::to_string(n);
            const std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
            std::vector<std::string> args = {"Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
            // These pointers lead into the strings of args, so args must stay unchanged until the
            // spawn call has returned. The list needs a null pointer at its end.
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = -1;
            // When the program cannot be spawned, another display number would not help. The early
            // return leaves xvfbPid at -1, and SetUp then fails each test with a message.
            if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) {
                posix_spawn_file_actions_destroy(&actions);
                return;
            }
            posix_spawn_file_actions_destroy(&actions);
            const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
            // The socket appearing is the sign that the server is listening. The wait is at most
            // 200 steps of 50 ms, about 10 seconds.
            for (int i = 0; i < 200 && !fs::exists(socket); ++i) {
                int status = 0;
                // WNOHANG only asks whether the server has already ended. If so it is reaped here,
                // and the -1 makes both branches below skip it, so no signal goes to a process id
                // that may be reused.
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    pid = -1; // that display was taken after all
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (pid > 0 && fs::exists(socket)) {
                xvfbPid = pid;
                // The old values have to be recorded before the two setenv calls below replace
                // them.
                s_pDisplayEnvironment =
                    std::make_unique<zadTest::SavedEnvironment>(std::vector<std::string>{"DISPLAY", "SDL_VIDEODRIVER"});
                setenv("DISPLAY", display.c_str(), 1);
                setenv("SDL_VIDEODRIVER", "x11", 1);
            } else if (pid > 0) {
                // The server runs but showed no socket in time. It is stopped and reaped before
                // the loop moves on to the next number, so no stray server stays behind.
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    static void TearDownTestSuite()
    {
        // waitpid reaps the stopped server. Going back to -1 also lets SetUpTestSuite start a new
        // one when the suite is repeated in the same process, because its loop runs only while
        // xvfbPid is not positive.
        if (xvfbPid > 0) {
            kill(xvfbPid, SIGTERM);
            waitpid(xvfbPid, nullptr, 0);
            xvfbPid = -1;
        }
        s_pDisplayEnvironment.reset(); // later tests of the process do not meet the stopped display
    }

protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no scenario meets a
        // missing display.
        ASSERT_GT(xvfbPid, 0) << "Xvfb could not be started";
        // Process id and test name together keep the folders of parallel processes and of
        // different tests apart. Since an id can come round again, leftovers under the same name
        // are removed first.
        root = fs::temp_directory_path() / ("zad_appwin_" + std::to_string(getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "xdg");
        fs::create_directories(root / "base");
        m_pDataHome = std::make_unique<zadTest::SavedEnvironment>(std::vector<std::string>{"XDG_DATA_HOME"});
        setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    }
    void TearDown() override
    {
        // The variable is put back before the folder goes, so it does not name a deleted folder.
        m_pDataHome.reset();
        fs::remove_all(root);
    }

    // In the child: the command line, the base path and (unless firstStart) an existing
    // configuration file, so the first-start resolution is not applied.
    void Prepare(std::vector<const char*> args, bool firstStart = false)
    {
        // The application object keeps the pointer to this list after Prepare has returned, so
        // both the strings and the pointer array must outlive the call. Hence they are static.
        static std::vector<std::string> storage;
        static std::vector<char*> argv;
        storage.assign({"game"});
        for (const char* a : args) {
            storage.push_back(a);
        }
        argv.clear();
        // Pointers are taken only once storage is complete. A later push_back could move the
        // strings and leave earlier pointers dangling.
        for (std::string& s : storage) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        zadPlatformApp* app = zadPlatform::cApp;
        // The count comes from storage, not argv, so the closing null is left out. It includes the
        // program name "game": the one argument "-window" gives 2.
        app->m_argc = int32(storage.size());
        app->m_argv = argv.data();
        kf_basepath.Set((root / "base").c_str());
        if (!firstStart) {
            zadStr pref;
            app->GetPrefPath(pref, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
            // What matters is that the file exists, as it holds just a comment line. The temporary
            // stream closes at the end of the statement, so the file is complete before InitVideo
            // runs. The name is appended directly, which relies on the path ending in a separator.
            std::ofstream(std::string(pref.c_str()) + "zadengine.cfg") << "// settings\n";
        }
    }

    // Either -1 or the id of a running server that this suite started and has to reap.
    static pid_t xvfbPid;
    // What the display set for the suite replaced, and the data folder for one test.
    static inline std::unique_ptr<zadTest::SavedEnvironment> s_pDisplayEnvironment;
    std::unique_ptr<zadTest::SavedEnvironment> m_pDataHome;
    fs::path root;
};

pid_t PlatformAppWindow::xvfbPid = -1;

// Signatures for the two OpenGL functions looked up at run time, written with plain types so that
// no OpenGL header is needed.
typedef const unsigned char* (*GetStringFn)(unsigned int);
typedef void (*GetIntegervFn)(unsigned int, int*);
} // namespace

TEST_F(PlatformAppWindow, OpenGLWindowWithTitleSwapIntervalAndRestart)
{
    auto child = [&] {
        Prepare({"-window", "-width", "640", "-height", "480"});
        // The family has to be chosen before InitVideo, which decides by it whether the window
        // gets an OpenGL context. The end of this scenario shows the other case with "d3d11".
        r_rhirenderfamily.Set("opengl");
        zadPlatformApp* app = zadPlatform::cApp;
        app->InitVideo();

        SDL_Window* window = app->GetWindow();
        CHILD_CHECK(window != nullptr);
        const uint32 flags = app->GetWindowFlags();
        CHILD_CHECK(flags & SDL_WINDOW_OPENGL);
        CHILD_CHECK(!(flags & SDL_WINDOW_FULLSCREEN));
        CHILD_CHECK(flags & SDL_WINDOW_SHOWN);
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        CHILD_CHECK(w == 640 && h == 480);
        CHILD_CHECK(app->m_width == 640 && app->m_height == 480 && app->m_windowed);
        // Exact float comparison works here because the operands are whole numbers a float holds
        // exactly, 640 * 480 = 307200 included, and each value takes a single division.
        CHILD_CHECK(app->m_aspect == 640.0f / 480.0f);
        CHILD_CHECK(app->m_inversePixelCount == 1.0f / (640.0f * 480.0f));

        // An OpenGL 3.2 (or later) core context.
        CHILD_CHECK(app->m_glContext != nullptr);
        auto getString = reinterpret_cast<GetStringFn>(app->GetGLProcAddress("glGetString"));
        auto getIntegerv = reinterpret_cast<GetIntegervFn>(app->GetGLProcAddress("glGetIntegerv"));
        CHILD_CHECK(getString && getIntegerv);
        int major = 0, minor = 0, profile = 0;
        getIntegerv(0x821B /* GL_MAJOR_VERSION */, &major);
        getIntegerv(0x821C /* GL_MINOR_VERSION */, &minor);
        getIntegerv(0x9126 /* GL_CONTEXT_PROFILE_MASK */, &profile);
        // Version 3.2 becomes 32 and 4.6 becomes 46, so one comparison covers major and minor.
        CHILD_CHECK(major * 10 + minor >= 32);
        CHILD_CHECK(profile & 1 /* core */);
        CHILD_CHECK(getString(0x1F02 /* GL_VERSION */) != nullptr);

        // The library's own build date: this file may be compiled on another day than the platform code.
        const std::string title = std::string("Corvath TQ - Version Date: ") + PlatformApp_BuildDate();
        CHILD_CHECK(title == app->GetWindowTitle());
        app->SetWindowTitle("Another title");
        CHILD_CHECK(std::strcmp(app->GetWindowTitle(), "Another title") == 0);

        // Swap interval: v_vsync drives it; refused or out-of-range values fall back to 0, which
        // is stored. (Xvfb's GLX refuses every interval but 0, so there the 1 asked for becomes 0.)
        const bool syncAccepted = std::strcmp(v_vsync.GetString(), "1") == 0;
        // Whichever way the driver decided, the cvar and the interval SDL reports must agree: both
        // 1 or both 0.
        CHILD_CHECK(syncAccepted ? SDL_GL_GetSwapInterval() == 1
                                 : (std::strcmp(v_vsync.GetString(), "0") == 0 && SDL_GL_GetSwapInterval() == 0));
        std::fprintf(stderr, "synchronisation %s\n", syncAccepted ? "accepted" : "refused, stored 0");
        // Set alone is enough: by the time it returns, the interval has been applied and the
        // unusable value replaced in the cvar.
        v_vsync.Set("2");
        CHILD_CHECK(std::strcmp(v_vsync.GetString(), "0") == 0);
        CHILD_CHECK(SDL_GL_GetSwapInterval() == 0);
        // In SDL, -1 asks for adaptive synchronisation, which a driver may refuse even when it
        // accepts 1. Each value is therefore judged by what the cvar kept.
        for (const char* wanted : {"-1", "1"}) {
            v_vsync.Set(wanted);
            const bool kept = std::strcmp(v_vsync.GetString(), wanted) == 0;
            CHILD_CHECK(kept ? SDL_GL_GetSwapInterval() == std::atoi(wanted)
                             : (std::strcmp(v_vsync.GetString(), "0") == 0 && SDL_GL_GetSwapInterval() == 0));
        }
        app->SetSwapInterval(7);
        CHILD_CHECK(std::strcmp(v_vsync.GetString(), "0") == 0);
        app->SwapBuffers();

        CHILD_CHECK(app->GetNativeWindowHandle() != nullptr);
        CHILD_CHECK(app->GetDisplayName(0) != nullptr);
        CHILD_CHECK(app->GetDisplayName(1) == nullptr && app->GetDisplayName(-1) == nullptr);
        app->SetClipboardText("copied text");
        char* clip = app->GetClipboardText();
        CHILD_CHECK(clip && std::strcmp(clip, "copied text") == 0);
        // SDL allocates clipboard text for the caller, who must release it with SDL_free.
        SDL_free(clip);

        // A video restart is two-phase: the command only asks for it. The rendering side lets go
        // of the device before the window goes and builds it again on the new window.
        static std::string order;
        zadVideoDeviceHooks hooks = {};
        // Each hook notes whether a window exists at the moment it is called, so the text records
        // both the order and the state. The lambdas capture nothing and can reach order only
        // because it is static.
        hooks.releaseDevice = [] { order += zadPlatform::cApp->GetWindow() ? "release(window) " : "release() "; };
        hooks.recreateDevice = [] { order += zadPlatform::cApp->GetWindow() ? "recreate(window)" : "recreate()"; };
        PlatformApp_SetVideoDeviceHooks(hooks);
        // With no restart requested, the check must leave the device alone and call neither hook.
        app->CheckVideoRestart();
        CHILD_CHECK(order.empty());
        Cmd_Execute("restart\n");
        CHILD_CHECK(app->m_restartRequested && app->GetWindow() == window);
        app->CheckVideoRestart();
        CHILD_CHECK(!app->m_restartRequested);
        // Both calls saw a window: the release came while the old one still stood, the recreation
        // after the new one was there. The new window may reuse the old address, so comparing
        // pointers would prove nothing.
        CHILD_CHECK(order == "release(window) recreate(window)");
        CHILD_CHECK(app->GetWindow() != nullptr && app->m_glContext != nullptr);
        CHILD_CHECK(SDL_GL_GetCurrentContext() == app->m_glContext);

        // The rendering back end may take the window down and build it again.
        app->DestroyWindow();
        CHILD_CHECK(app->GetWindow() == nullptr && app->m_glContext == nullptr);
        CHILD_CHECK(app->GetWindowFlags() == 0);
        r_rhirenderfamily.Set("d3d11");
        app->InitVideo();
        CHILD_CHECK(app->GetWindow() != nullptr && app->m_glContext == nullptr);
        CHILD_CHECK(!(app->GetWindowFlags() & SDL_WINDOW_OPENGL));
        std::fprintf(stderr, "window checks done\n");
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "window checks done");
}

TEST_F(PlatformAppWindow, SizeAndModeOptionsOfTheCommandLine)
{
    // One command line and the outcome expected of it. 1024x768 is the size used when the options
    // give no usable pair, so in the second row the valid height of 500 is dropped together with
    // the zero width.
    struct Case {
        std::vector<const char*> args;
        int width;
        int height;
        bool fullscreen;
    };
    const Case cases[] = {
        {{"-window", "-width", "800"}, 1024, 768, false}, // -width alone is ignored
        {{"-window", "-width", "0", "-height", "500"}, 1024, 768, false},
        {{"-window", "-height", "500", "-width"}, 1024, 768, false}, // no value after -width
        {{"-WINDOW", "-Width", "700", "-HEIGHT", "500"}, 700, 500, false},
        {{"-fullscreen", "-window"}, kScreenWidth, kScreenHeight, true}, // -fullscreen wins
    };
    for (const Case& c : cases) {
        auto child = [&] {
            Prepare(c.args);
            zadPlatformApp* app = zadPlatform::cApp;
            // This row passes no size, and Prepare has written a configuration file, so the
            // desktop size is not taken over by itself. The cvars supply it.
            if (c.fullscreen) {
                v_width.Set(std::to_string(kScreenWidth).c_str());
                v_height.Set(std::to_string(kScreenHeight).c_str());
            }
            app->InitVideo();
            int w = 0, h = 0;
            SDL_GetWindowSize(app->GetWindow(), &w, &h);
            // The values are printed rather than checked, so a mismatch shows the real size and
            // mode in the parent's failure message.
            std::fprintf(stderr, "size %dx%d fullscreen %d windowed %d\n", w, h,
                         (app->GetWindowFlags() & SDL_WINDOW_FULLSCREEN) ? 1 : 0, app->m_windowed ? 1 : 0);
            std::_Exit(0);
        };
        // For the fourth row this gives "size 700x500 fullscreen 0 windowed 1". The text is used
        // as a regular expression and holds no special characters.
        const std::string expected = "size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                     " fullscreen " + (c.fullscreen ? "1" : "0") + " windowed " +
                                     (c.fullscreen ? "0" : "1");
        EXPECT_EXIT(child(), testing::ExitedWithCode(0), expected) << c.args.size();
    }
}

TEST_F(PlatformAppWindow, RefusedFullScreenWindowFallsBackToAWindowedOne)
{
    // SDL refuses windows larger than it can handle; full screen then retries windowed at 4:3, 64
    // pixels shorter than the desktop.
    auto child = [&] {
        Prepare({"-fullscreen", "-width", "20000", "-height", "20000"});
        zadPlatformApp* app = zadPlatform::cApp;
        // stdout.txt is created in the current folder, so the move to the test's own folder has to
        // come before the redirection.
        fs::current_path(root);
        app->RedirectStdout();
        app->InitVideo();
        // The text may still sit in the stream's buffer, and the file is read through a separate
        // stream, so it must be flushed first.
        std::fflush(stdout);
        const std::string out = ReadText(root / "stdout.txt");
        CHILD_CHECK(out.find("zadPlatformApp::InitVideo: Unable to set fullscreen (") != std::string::npos);
        CHILD_CHECK(out.find("); trying windowed mode...\n") != std::string::npos);
        CHILD_CHECK(std::strcmp(v_windowed.GetString(), "1") == 0);
        // After the fallback the cvar says windowed while this member still says full screen. The
        // window flags tell the real state.
        CHILD_CHECK(!app->m_windowed); // keeps what was asked for
        // 1024 - 64 = 960, then 960 / 3 = 320 and 320 * 4 = 1280. The division comes first and is
        // in whole numbers, so a height that is not a multiple of 3 would give a slightly smaller
        // width.
        const int height = kScreenHeight - 64;
        const int width = (height / 3) * 4;
        int w = 0, h = 0;
        SDL_GetWindowSize(app->GetWindow(), &w, &h);
        CHILD_CHECK(w == width && h == height);
        CHILD_CHECK(app->m_width == width && app->m_height == height);
        CHILD_CHECK(!(app->GetWindowFlags() & SDL_WINDOW_FULLSCREEN));
        std::fprintf(stderr, "fallback %dx%d\n", w, h);
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "fallback 1280x960");

    // A windowed request has no second try.
    auto windowed = [&] {
        Prepare({"-window", "-width", "20000", "-height", "20000"});
        zadPlatform::cApp->InitVideo();
        // Reached only if InitVideo returns. Code 0 then differs from the expected 3 and the test
        // fails.
        std::_Exit(0);
    };
    // The leading anchor allows nothing on standard error before the message, and ".+" insists on
    // a reason between the parentheses.
    EXPECT_EXIT(windowed(), testing::ExitedWithCode(3),
                "^Error - zadPlatformApp::InitVideo: Failed to create window \\(.+\\)\nError\n");
}

TEST_F(PlatformAppWindow, FirstStartTakesTheDesktopModeAndClampsTheMonitor)
{
    auto child = [&] {
        Prepare({}, true);
        // Only one display exists, so index 5 is out of range. On a first start the corrected 0 is
        // also written back to the cvar.
        v_displaymonitor.Set("5");
        v_refresh.Set("60");
        zadPlatformApp* app = zadPlatform::cApp;
        app->InitVideo();
        CHILD_CHECK(app->m_displayCount == 1);
        CHILD_CHECK(app->m_displayIndex == 0);
        CHILD_CHECK(std::strcmp(v_displaymonitor.GetString(), "0") == 0);
        CHILD_CHECK(v_width.GetInt() == kScreenWidth && v_height.GetInt() == kScreenHeight);
        // The virtual display does not tell its refresh rate (SDL reports 0): the setting keeps
        // its default rather than becoming 0 Hz.
        SDL_DisplayMode desktop;
        CHILD_CHECK(SDL_GetDesktopDisplayMode(0, &desktop) == 0);
        CHILD_CHECK(v_refresh.GetInt() == (desktop.refresh_rate > 0 ? desktop.refresh_rate : 60));
        CHILD_CHECK(std::strcmp(v_windowed.GetString(), "0") == 0);
        CHILD_CHECK(app->GetWindowFlags() & SDL_WINDOW_FULLSCREEN);
        std::fprintf(stderr, "first start done\n");
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "first start done");

    // With a configuration file the monitor index is only clamped.
    auto clamped = [&] {
        Prepare({"-window"});
        v_displaymonitor.Set("5");
        zadPlatform::cApp->InitVideo();
        CHILD_CHECK(zadPlatform::cApp->m_displayIndex == 0);
        // Unlike on a first start, the cvar keeps 5 although display 0 is used. The width of 1024
        // below shows that the desktop mode was not taken over either.
        CHILD_CHECK(v_displaymonitor.GetInt() == 5);
        CHILD_CHECK(v_width.GetInt() == 1024);
        std::fprintf(stderr, "clamped done\n");
        std::_Exit(0);
    };
    EXPECT_EXIT(clamped(), testing::ExitedWithCode(0), "clamped done");
}

TEST_F(PlatformAppWindow, ListResolutionsAndTheChosenModeCvar)
{
    auto child = [&] {
        Prepare({"-window"});
        zadPlatformApp* app = zadPlatform::cApp;
        // An unusual size, set before InitVideo, makes the configured mode easy to find in the
        // listing, where it has to stand before the desktop mode.
        v_width.Set("1000");
        v_height.Set("700");
        app->InitVideo();
        // The listing goes to the log; read it back from a file.
        fs::current_path(root);
        app->RedirectStdout();
        Cmd_Execute("listresolutions\n");
        std::fflush(stdout);
        const std::string out = ReadText(root / "stdout.txt");
        const size_t heading = out.find("\nAvailable Resolutions:\n");
        const size_t configured = out.find(": 1000x700 (60)\n");
        const size_t desktop =
            out.find(": " + std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + " (");
        CHILD_CHECK(heading != std::string::npos && configured != std::string::npos && desktop != std::string::npos);
        CHILD_CHECK(heading < configured && configured < desktop);

        zadArray<zadDisplayMode> modes;
        app->GetDisplayModes(modes);
        CHILD_CHECK(modes.Length() >= 2);
        // The length is unsigned, so the check above also keeps this subtraction from wrapping
        // round on an empty list.
        const uint32 last = modes.Length() - 1;
        v_displayrestart.Set(std::to_string(last).c_str());
        app->ApplyDisplayModeCvar();
        CHILD_CHECK(v_width.GetInt() == modes[last].width && v_height.GetInt() == modes[last].height);
        CHILD_CHECK(v_refresh.GetInt() == modes[last].refreshRate);
        CHILD_CHECK(v_displayrestart.GetInt() == int32(last));
        // The width serves as a marker: an index outside the list must leave it at 1000. Index 99
        // tests this only while fewer than 100 modes are listed.
        v_width.Set("1000");
        for (const char* index : {"-1", "99"}) {
            v_displayrestart.Set(index);
            app->ApplyDisplayModeCvar();
            CHILD_CHECK(v_width.GetInt() == 1000);
        }
        std::fprintf(stderr, "modes done\n");
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "modes done");
}

TEST_F(PlatformAppWindow, ErrorAndMessageBoxesWithAWindow)
{
    // No exit call is needed at the end, as Error itself ends the process with code 3.
    auto error = [&] {
        Prepare({"-window"});
        zadPlatform::cApp->InitVideo();
        zadPlatform::cApp->SetWindowGrab(true);
        zadPlatform::cApp->Error("window error %d", 5);
    };
    // Anchored at both ends, so standard error must hold exactly the log line, the title and the
    // formatted text, each once.
    EXPECT_EXIT(error(), testing::ExitedWithCode(3), "^Error - window error 5\nError\nwindow error 5\n$");

    auto box = [&] {
        Prepare({"-window"});
        zadPlatformApp* app = zadPlatform::cApp;
        app->InitVideo();
        // The second number of a button is the answer returned for it. The button marked 1 wins
        // although the one marked 2 is listed first, so the answer is 4. With only a button marked
        // 2, as in the next box, that one answers.
        const zadPlatformMessageBoxButton buttons[2] = {{2, 7, "Cancel"}, {1, 4, "Go"}};
        const zadPlatformMessageBox message = {PLATFORM_MESSAGEBOX_INFORMATION, "Question", "Go on?", 2, buttons};
        // Standard error not redirected: the box is declined.
        CHILD_CHECK(app->ShowMessageBox(message) == -2);
        // A stream set here counts as redirected standard error. It is still the real one, so the
        // parent sees what the boxes write.
        app->m_stderrFile = stderr;
        CHILD_CHECK(app->ShowMessageBox(message) == 4);
        const zadPlatformMessageBoxButton escapeOnly[1] = {{2, 9, "Close"}};
        const zadPlatformMessageBox second = {PLATFORM_MESSAGEBOX_ERROR, "Oops", "Bad", 1, escapeOnly};
        CHILD_CHECK(app->ShowMessageBox(second) == 9);
        // Without buttons there is no answer to pick, so the result is -1, yet the title and text
        // are still written.
        const zadPlatformMessageBox none = {PLATFORM_MESSAGEBOX_ERROR, "Empty", "Nothing", 0, nullptr};
        CHILD_CHECK(app->ShowMessageBox(none) == -1);
        std::_Exit(0);
    };
    // Three blocks for four calls: the declined box writes nothing. The question marks are escaped
    // because the text is a regular expression.
    EXPECT_EXIT(box(), testing::ExitedWithCode(0),
                "^ShowMessageBox - Go on\\?\nQuestion\nGo on\\?\nShowMessageBox - Bad\nOops\nBad\n"
                "ShowMessageBox - Nothing\nEmpty\nNothing\n$");
}

TEST_F(PlatformAppWindow, ShutdownEndsTheProcessWithCodeZero)
{
    auto child = [&] {
        Prepare({"-window"});
        fs::current_path(root);
        zadPlatformApp* app = zadPlatform::cApp;
        app->RedirectStdout();
        app->InitVideo();
        app->Shutdown();
        // Shutdown must not return. If it did, code 5 would tell that apart from a proper end with
        // 0.
        std::_Exit(5);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
    // The child ran in the same folder and has ended by now, so the parent reads its complete
    // output. The empty pattern above accepts anything on standard error.
    const std::string out = ReadText(root / "stdout.txt");
    EXPECT_NE(out.find("SDL Initialized\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Available video displays: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Video Initialized\n"), std::string::npos) << out;
    EXPECT_NE(out.find(": Shutting down SDL\n"), std::string::npos) << out;
}
