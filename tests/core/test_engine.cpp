// ctest-process: shared
// The engine object: start-up and shutdown orders (in a child process, with recording services),
// quitting, screenshots and bug reports written to a temporary base path and decoded again,
// the engine's save-game block, the cursor texture, fatal game errors, its cvars and commands,
// and the engine's own default game instance.
#include "audio/audio.h"
#include "core/actions.h"
#include "core/archive.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/engine.h"
#include "core/parallelJobs.h"
#include "core/zpf.h"
#include "framework/delegate.h"
#include "framework/exception.h"
#include "framework/kstring.h"
#include "game/gameLoop.h"
#include "platform/input.h"
#include "platform/platformApp.h"
#include "renderer/renderResource.h"
#include "renderer/renderer.h"
#include "rhi/rhi.h"
#include "rhi/rhiAdapter.h"
#include "social/socialManager.h"
#include "support/folderInTheWay.h"
#include "support/cvarHelpers.h"
#include "support/decodedImage.h"
#include "support/recordingApp.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// Declared here because the death test near the end sets it from its own child process, giving
// that child a base path in a new temporary directory.
extern zadCvar kf_basepath;

namespace {

// ---------------------------------------------------------------------------------------------
// The event record every recording service writes to, in call order.

std::vector<std::string>& Events()
{
    // Constructed on the first call, so code that records while other static objects are still
    // being built finds a live vector. Everything in the process shares it, so a test that reads
    // events must clear them first.
    static std::vector<std::string> events;
    return events;
}

// Appends without a lock, so two threads must not record at the same time.
void Record(const std::string& event)
{
    Events().push_back(event);
}

// Compares the whole string, unlike InOrder, which accepts a prefix. With "State::Clear 3" in the
// record, Recorded("State::Clear") is false.
bool Recorded(const std::string& event)
{
    return std::find(Events().begin(), Events().end(), event) != Events().end();
}

// Whether every expected entry occurs in events in this order (other entries may lie between).
// An entry matches an event that begins with it.
::testing::AssertionResult InOrder(const std::vector<std::string>& events, const std::vector<std::string>& expected)
{
    // Only moves forward, so an event passed over while looking for one entry cannot satisfy a
    // later one. For events A, B, C and expected A, C it goes 0, 1, 2, 3 and succeeds; for
    // expected C, A it reaches the end looking for A and fails.
    size_t at = 0;
    for (const std::string& want : expected) {
        // Searching backwards from position 0 can match at position 0 alone, which makes this a
        // "begins with" test. An empty expected entry would match whatever event comes next.
        while (at < events.size() && events[at].rfind(want, 0) != 0) {
            ++at;
        }
        // The search ran off the end. The failure lists all events, because an entry that came too
        // early and one that is absent look the same from here.
        if (at == events.size()) {
            std::string all;
            for (const std::string& e : events) {
                all += "  [" + e + "]\n";
            }
            return ::testing::AssertionFailure() << "\"" << want << "\" missing or out of order in:\n" << all;
        }
        // Steps past the matched event, so one event cannot stand for two expected entries:
        // expecting the same text twice needs two events.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// A platform application that records its prints, warnings and the calls the engine makes,
// keeps its per-user folder in the test's directory and never ends the process.
class EngineApp : public RecordingApp {
public:
    // Sets warnings apart from ordinary prints in the log. The tests look for "warning: ..." to
    // prove that a message came as a warning and not just as text.
    EngineApp() { m_warningPrefix = "warning: "; }
    void InitVideo() override { Record("App::InitVideo"); }
    void ApplyDisplayModeCvar() override { Record("App::ApplyDisplayModeCvar"); }
    void Shutdown() override { Record("App::Shutdown"); }
    void WriteConfigFile(const char* name) override { Record(std::string("App::WriteConfigFile ") + name); }
    bool ConfigFileExists(const char* name) override
    {
        Record(std::string("App::ConfigFileExists ") + name);
        return m_configExists;
    }
    bool ExecConfigFile(const char* name) override
    {
        Record(std::string("App::ExecConfigFile ") + name);
        return true;
    }
    // Ignores both names and gives the test's own directory, so files meant for the user's folder
    // land there. The result is written to out, and the same reference is returned.
    zadStr& GetPrefPath(zadStr& out, const char* organisation, const char* product) override
    {
        out = zadStr(m_prefPath.c_str());
        return out;
    }

    // Stands for a directory and ends in a slash; the fixture and the start-up scenario keep that
    // form when they replace it.
    std::string m_prefPath = "./";
    bool m_configExists = true;

protected:
    // Printed text goes to the event record too, in call order with the engine's calls.
    void OnText(const std::string& text) override { Record(text); }
};

// The frame the recording rendering state "reads back": a smooth pattern, so that JPEG keeps
// it closely too.
uint8_t PatternByte(int x, int y, int channel)
{
    // For the 37 x 23 window no channel wraps around: the largest values are 36 * 6 = 216, 22 * 11
    // = 242 and (36 + 22) * 3 = 174. A larger window could pass 255 and put hard edges in the
    // picture, which JPEG keeps less closely. The fourth channel is 7 and not 255, so an opaque
    // result shows that the writer replaced the alpha.
    switch (channel) {
    case 0:
        return static_cast<uint8_t>(x * 6);
    case 1:
        return static_cast<uint8_t>(y * 11);
    case 2:
        return static_cast<uint8_t>((x + y) * 3);
    default:
        return 7;
    }
}

// Stands in for the graphics device: frame calls are only recorded, and ReadPixels produces a
// known picture, so a saved file can be checked pixel by pixel.
class RecordingState : public zadRHIState {
public:
    void Present() override { Record("State::Present"); }
    void EndFrame() override { Record("State::EndFrame"); }
    void Clear(uint32 flags) override { Record("State::Clear " + std::to_string(flags)); }
    void ReadPixels(void** out) override
    {
        Record("State::ReadPixels");
        // The caller owns the buffer, which must hold width * height * 4 bytes for the window size
        // the application reports at this moment.
        uint8_t* pixels = static_cast<uint8_t*>(*out);
        const int width = zadPlatform::cApp->m_width;
        const int height = zadPlatform::cApp->m_height;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 4; ++c) {
                    // Four bytes per pixel with no padding between rows. In a window 37 wide,
                    // pixel x = 2, y = 1 starts at byte (37 + 2) * 4 = 156.
                    pixels[(y * width + x) * 4 + c] = PatternByte(x, y, c);
                }
            }
        }
    }
    zadDict* GetStatistics() override
    {
        // The dictionary belongs to this object and the caller only borrows it. The pair comes out
        // as "draws|12" in the statrhi test.
        m_statistics.Set("draws", "12");
        return &m_statistics;
    }
};

class RecordingContext : public zadRHIContext {
public:
    void Shutdown() override { Record("Ctx::Shutdown"); }
    void GetVideoMemory(zadRHIVideoMemory& out) override
    {
        // Sizes are in bytes; a shift by 20 turns megabytes into bytes. The statrhi test expects
        // the 512 and the 300 to be printed again as "512mb" and "300mb", so these numbers and
        // that test must change together.
        out = zadRHIVideoMemory{uint64(512) << 20, uint64(1024) << 20, uint64(300) << 20};
    }
};

class RecordingShaders : public zadRHIShaderManager {
public:
    void Shutdown() override { Record("Shaders::Shutdown"); }
};

// Records the calls the engine makes to the game. It can also quit from inside a tick, which the
// death test uses to reach Quit on the game thread.
class RecordingGame : public zadGameLoop {
public:
    void Init() override { Record("Game::Init"); }
    void Start() override { Record("Game::Start"); }
    void Stop() override { Record("Game::Stop"); }
    void Draw() override { Record("Game::Draw"); }
    void Tick() override
    {
        if (m_quitOnTick) {
            zad::cEngine->Quit();
        }
    }
    void WriteBugReport(FILE* file) override
    {
        Record("Game::WriteBugReport");
        // The bug report tests compare the text file with this line byte for byte, line break
        // included.
        std::fputs("Error: player has no body!\n", file);
    }
    // Off by default, so a tick does nothing unless a test asks for the quit.
    bool m_quitOnTick = false;
};

class RecordingPak : public zadPakFile {
public:
    void Init() override { Record("Pak::Init"); }
    void Shutdown() override { Record("Pak::Shutdown"); }
    void LoadZipFile(const char* name, bool underBasePath) override
    {
        // The flag becomes the last word of the event, so the same package loaded under the base
        // path and outside it gives two different entries.
        Record(std::string("Pak::LoadZipFile ") + name + (underBasePath ? " base" : " plain"));
    }
    void LoadModPackages() override { Record("Pak::LoadModPackages"); }
    void BuildArchiveKey() override { Record("Pak::BuildArchiveKey"); }
    void LoadToRAM() override { Record("Pak::LoadToRAM"); }
};

class RecordingInput : public zadPlatformInput {
public:
    void InitControllers() override { Record("Input::InitControllers"); }
    void ShutdownControllers() override { Record("Input::ShutdownControllers"); }
};

// A job manager with no threads and no lists: AllocJobList gives null and every count is zero. It
// suits runs that start and stop the service, not ones that need jobs carried out.
class RecordingJobs : public zadParallelJobManager {
public:
    void Init() override { Record("Jobs::Init"); }
    void Shutdown() override { Record("Jobs::Shutdown"); }
    zadParallelJobList* AllocJobList(int32, int32, uint32, uint32) override { return nullptr; }
    void FreeJobList(zadParallelJobList*) override {}
    int32 GetNumJobLists() const override { return 0; }
    int32 GetNumFreeJobLists() const override { return 0; }
    zadParallelJobList* GetJobList(int32) override { return nullptr; }
    int32 GetNumThreads() const override { return 0; }
    void WaitForAllJobLists() override {}
};

// Put in place only after Init in the start-up scenario, because that scenario also checks which
// device Init itself selects. The expected order therefore holds "Audio::Shutdown" but no
// "Audio::Init".
class RecordingAudio : public zadAudio {
public:
    void Init() override { Record("Audio::Init"); }
    void Shutdown() override { Record("Audio::Shutdown"); }
};

class RecordingMusic : public zadMusic {
public:
    void Init() override { Record("Music::Init"); }
    void Shutdown() override { Record("Music::Shutdown"); }
};

class RecordingMovie : public zadMoviePlayer {
public:
    void Stop() override { Record("Movie::Stop"); }
};

class RecordingSocial : public zadSocialManager {
public:
    void Shutdown() override { Record("Social::Shutdown"); }
};

// Named events of the global and render tables, connected once for the whole process.
struct EventRecorder {
    void OnInit() { Record("Render::OnInit"); }
    void OnShutdown() { Record("Render::OnShutdown"); }
    void OnGameInit() { Record("Event::OnGameInit"); }
    void OnGameStart() { Record("Event::OnGameStart"); }
    // Connected to the global table's "OnShutdown". The method needs another name because
    // OnShutdown above serves the render table, and the recorded prefixes "Render::" and "Event::"
    // keep the two events apart.
    void OnGameShutdown() { Record("Event::OnShutdown"); }
};

// Hooks the recorder into both delegate tables. It has to run before the engine's Init, or the
// start-up events pass unheard.
void ConnectEventRecorder()
{
    // Static because the tables are given its address and call it long after this function has
    // returned.
    static EventRecorder recorder;
    static bool connected = false;
    // A second connection would put each event in the record twice, so later calls do nothing.
    if (connected) {
        return;
    }
    connected = true;
    zadDelegateTable::GetRender().Add("OnInit", &recorder, &EventRecorder::OnInit);
    zadDelegateTable::GetRender().Add("OnShutdown", &recorder, &EventRecorder::OnShutdown);
    zadDelegateTable::GetGlobal().Add("OnGameInit", &recorder, &EventRecorder::OnGameInit);
    zadDelegateTable::GetGlobal().Add("OnGameStart", &recorder, &EventRecorder::OnGameStart);
    zadDelegateTable::GetGlobal().Add("OnShutdown", &recorder, &EventRecorder::OnGameShutdown);
}

// A cvar with a callback marks where the command line's "+" pairs are applied.
void OnMarkerChanged(zadCvar* cvar)
{
    // Setting the cvar to "on" records "Cvar::+marker on".
    Record(std::string("Cvar::+marker ") + cvar->GetString());
}

} // namespace

// The default is empty, so a value given on the command line is a change. The callback has to be
// declared above this line.
ZAD_CVAR_DEFINE_CALLBACK(test_engine_marker, "test_engine_marker", "", "Test marker", CVF_STRING, OnMarkerChanged);

namespace {

// The MakeBasePath provider of the tests.
std::string& BaseDir()
{
    // Kept in a static because the provider is a plain function without arguments and has no other
    // way to learn the current test's directory. Tests may assign it midway; the next path built
    // then uses the new value.
    static std::string dir = ".";
    return dir;
}

const char* TestBasePath()
{
    // Points into the string that BaseDir holds, so the pointer is good only until that string is
    // next assigned.
    return BaseDir().c_str();
}

// Installed by TearDown in place of TestBasePath, whose directory has been deleted by the time
// later tests run.
const char* DotBasePath()
{
    return ".";
}

// A file that cannot be opened gives an empty vector, just like an empty file. Tests that must
// tell the two apart check that the file exists first.
std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Decoded = zadTest::DecodedImage;

// The fixture: a temporary base path, the recording application (37 x 23 window), the
// recording rendering state and a recording game.
class EngineFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/zad_engine_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // Kept beside the base directory and not inside it, so the decoder's files never show up
        // in BaseFiles.
        m_tools = m_dir / "tools";
        m_base = m_dir / "base";
        fs::create_directories(m_tools);
        fs::create_directories(m_base);
        BaseDir() = m_base.string();
        SetBasePathProvider(TestBasePath);

        // Odd and unequal sides bring out layout mistakes: swapped dimensions change the picture,
        // and an RGB row is 111 bytes, so rows padded to a multiple of four would shift it.
        m_app.m_width = 37;
        m_app.m_height = 23;
        m_app.m_prefPath = m_dir.string() + "/";
        // The engine reaches the application, the rendering state and the game through these
        // globals. Each old pointer is kept so that TearDown can put it back.
        m_savedApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        m_savedState = zadRHI::cState;
        zadRHI::cState = &m_state;
        m_savedGame = zad::cGame;
        zad::cGame = &m_game;
        // Events left by an earlier test in the same process would otherwise satisfy, or break,
        // the checks of this one.
        Events().clear();
        // The cvar outlives the test, so it is reset both here and in TearDown; a JPEG test that
        // stops early cannot change the format for the next one.
        cl_saveScreenshotsAsJPEG.Set("0");
    }
    void TearDown() override
    {
        cl_saveScreenshotsAsJPEG.Set("0");
        // The globals must be restored before the fixture goes away: m_game, m_state and m_app are
        // its members, and the pointers would dangle after it.
        zad::cGame = m_savedGame;
        zadRHI::cState = m_savedState;
        zadPlatform::cApp = m_savedApp;
        SetBasePathProvider(DotBasePath);
        std::error_code ec;
        // The overload with an error code does not throw, so a directory that cannot be removed
        // does not fail the test.
        fs::remove_all(m_dir, ec);
    }

    Decoded Decode(const fs::path& file) { return zadTest::DecodeImage(file, m_tools); }

    // The decoded picture against the pattern, the picture's top row being the last row read.
    void ExpectPattern(const Decoded& image, int channels, int tolerance, bool opaque)
    {
        // A failed ASSERT returns from this helper only, and the calling test goes on. The size
        // checks must come before the loops, which index the pixels without further checks.
        ASSERT_EQ(image.width, 37);
        ASSERT_EQ(image.height, 23);
        ASSERT_EQ(image.pixels.size(), size_t(37 * 23 * channels));
        // The largest difference is collected and checked once at the end. A check per value would
        // print up to 37 * 23 * 4 = 3404 failures for one wrong picture.
        int worst = 0;
        for (int row = 0; row < 23; ++row) {
            // Turns the picture over: row 0 of the file is compared with y = 22 of the pattern,
            // and row 22 with y = 0.
            const int y = 22 - row;
            for (int x = 0; x < 37; ++x) {
                for (int c = 0; c < channels; ++c) {
                    // For an opaque picture the alpha must be 255 although the state delivered 7;
                    // the colour channels are compared with the pattern as it is.
                    const int want = (c == 3 && opaque) ? 255 : PatternByte(x, y, c);
                    const int got = image.pixels[(row * 37 + x) * channels + c];
                    worst = std::max(worst, std::abs(want - got));
                }
            }
        }
        // Callers pass 0 for PNG, which is lossless, and 16 for JPEG, which is not.
        EXPECT_LE(worst, tolerance);
    }

    // A file name under the base path as the engine writes it in messages.
    static std::string EnginePath(const char* name) { return MakeBasePath(name).c_str(); }

    // Directory iteration has no fixed order, so the names are sorted and tests can compare the
    // list with a literal one. Folders are listed as well as files.
    std::vector<std::string> BaseFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_base)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_dir;
    fs::path m_tools;
    fs::path m_base;
    EngineApp m_app;
    RecordingState m_state;
    RecordingGame m_game;
    zadPlatformApp* m_savedApp = nullptr;
    zadRHIState* m_savedState = nullptr;
    zadGameLoop* m_savedGame = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Screenshots

TEST_F(EngineFiles, ScreenshotWritesOpaquePngsUnderTheNextFreeName)
{
    // WriteScreenshot captures at once, whereas Screenshot, used further down, waits for the end
    // of the frame. The first call creates shot000.png, so the second has to move on to
    // shot001.png.
    EngineLocal().WriteScreenshot();
    EngineLocal().WriteScreenshot();

    const fs::path first = m_base / "shot000.png";
    const fs::path second = m_base / "shot001.png";
    ASSERT_TRUE(fs::exists(first));
    ASSERT_TRUE(fs::exists(second));
    EXPECT_TRUE(m_app.Contains("Saved Screenshot " + EnginePath("shot000.png") + "\n")) << m_app.log;
    EXPECT_TRUE(m_app.Contains("Saved Screenshot " + EnginePath("shot001.png") + "\n")) << m_app.log;

    for (const fs::path& file : {first, second}) {
        const Decoded image = Decode(file);
        EXPECT_EQ(image.format, "PNG");
        EXPECT_EQ(image.mode, "RGBA");
        ExpectPattern(image, 4, 0, true);
    }
}

TEST_F(EngineFiles, ScreenshotWritesJpegWhenAsked)
{
    cl_saveScreenshotsAsJPEG.Set("1");
    EngineLocal().WriteScreenshot();

    const fs::path file = m_base / "shot000.jpg";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(m_base / "shot000.png"));
    EXPECT_TRUE(m_app.Contains("Saved Screenshot " + EnginePath("shot000.jpg") + "\n")) << m_app.log;
    const Decoded image = Decode(file);
    EXPECT_EQ(image.format, "JPEG");
    EXPECT_EQ(image.mode, "RGB");
    // Three channels, since the file has no alpha, and a difference of up to 16 per value for the
    // lossy compression.
    ExpectPattern(image, 3, 16, false);
}

TEST_F(EngineFiles, ScreenshotWarnsWhenEveryNameIsTaken)
{
    // Takes all names from shot000 to shot999. Each file holds one byte, so a screenshot that
    // overwrote one would change its size.
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "shot%03d.png", i);
        std::ofstream(m_base / name) << "x";
    }
    EngineLocal().WriteScreenshot();

    EXPECT_TRUE(m_app.Contains("warning: zadEngineLocal::Screenshot: shot000.png to shot999.png all exist\n"))
        << m_app.log;
    EXPECT_FALSE(m_app.Contains("Saved Screenshot"));
    // With no free name left the run must stop before it reads the frame.
    EXPECT_FALSE(Recorded("State::ReadPixels"));
    EXPECT_EQ(fs::file_size(m_base / "shot999.png"), 1u);
}

TEST_F(EngineFiles, ScreenshotWarnsWhenTheFileCannotBeOpened)
{
    // This directory is never created, so the name shot000.png is free but opening it fails.
    BaseDir() = (m_base / "missing").string();
    EngineLocal().WriteScreenshot();

    EXPECT_TRUE(m_app.Contains("warning: Unable to open " + EnginePath("shot000.png") + "\n")) << m_app.log;
    EXPECT_FALSE(m_app.Contains("Saved Screenshot"));
}

TEST_F(EngineFiles, ScreenshotWithoutAWindowWarnsAndLeavesNoFile)
{
    // Before the window exists (a screenshot in autoexec.cfg) there is nothing to capture: the
    // run must not report success nor leave an empty file that takes the name.
    for (const char* jpeg : {"0", "1"}) {
        SCOPED_TRACE(jpeg);
        // Both formats are tried, because each has to notice the missing window before a file is
        // left behind.
        cl_saveScreenshotsAsJPEG.Set(jpeg);
        m_app.m_width = 0;
        m_app.m_height = 0;
        EngineLocal().WriteScreenshot();
        EXPECT_TRUE(m_app.Contains("warning: zadEngineLocal::Screenshot: there is no window to capture\n"))
            << m_app.log;
        EXPECT_FALSE(m_app.Contains("Saved Screenshot"));
        EXPECT_TRUE(BaseFiles().empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Bug reports

// The report's text is written at once; its picture is the next frame drawn, read at the end of
// its drawing before it is presented (a presented frame's back buffer is undefined), as a
// screenshot is. Later input waits for the picture.
TEST_F(EngineFiles, BugItWritesTheGameLinesAndAJpegOfTheNextFrame)
{
    EngineLocal().BugIt(zadStr("crash_near_door"));

    const fs::path text = m_base / "crash_near_door.txt";
    const fs::path picture = m_base / "crash_near_door.jpg";
    ASSERT_TRUE(fs::exists(text));
    const std::vector<uint8_t> report = ReadBytes(text);
    // The text is complete as soon as BugIt returns, without waiting for a frame.
    EXPECT_EQ(std::string(report.begin(), report.end()), "Error: player has no body!\n");
    EXPECT_FALSE(fs::exists(picture));
    EXPECT_FALSE(Recorded("State::ReadPixels"));
    EXPECT_FALSE(Recorded("State::Present"));
    // The request is held by the engine, and this flag is how other code can tell that a picture
    // is still owed.
    EXPECT_TRUE(EngineLocal().IsScreenshotPending());

    // Runs the end of a frame by hand, which is the point where waiting pictures are taken.
    Engine_EndFrameCommand();
    EXPECT_FALSE(EngineLocal().IsScreenshotPending());
    ASSERT_TRUE(fs::exists(picture));
    // The order matters in two places: the text is reported as written before any pixel is read,
    // and the pixels are read before the frame is ended.
    EXPECT_TRUE(InOrder(Events(), {"Game::WriteBugReport", "Wrote " + EnginePath("crash_near_door.txt") + "\n",
                                   "State::ReadPixels", "State::EndFrame"}));
    // Always JPEG, whatever the screenshot setting says.
    const Decoded image = Decode(picture);
    EXPECT_EQ(image.format, "JPEG");
    ExpectPattern(image, 3, 16, false);
}

// A screenshot and two reports asked for before one frame each get their picture from it.
TEST_F(EngineFiles, PicturesAskedForBeforeOneFrameAreAllTakenFromIt)
{
    // Mixes the two kinds of request: the screenshot gets a numbered PNG name, and each report a
    // JPEG named after its title.
    EngineLocal().Screenshot();
    EngineLocal().BugIt(zadStr("first"));
    EngineLocal().BugIt(zadStr("second"));
    EXPECT_FALSE(Recorded("State::ReadPixels"));
    Engine_EndFrameCommand();
    EXPECT_FALSE(EngineLocal().IsScreenshotPending());
    EXPECT_EQ(BaseFiles(),
              (std::vector<std::string>{"first.jpg", "first.txt", "second.jpg", "second.txt", "shot000.png"}));
    // The next frame takes nothing more.
    Engine_EndFrameCommand();
    // Still five files. A request that stayed queued after the first frame would have added
    // shot001.png here.
    EXPECT_EQ(BaseFiles().size(), 5u);
}

TEST_F(EngineFiles, ABugPictureThatCannotBeWrittenWarnsAndLeavesNoFile)
{
    EngineLocal().BugIt(zadStr("nowindow"));
    // The window disappears between the request and the frame, so the text is already on disk when
    // the picture fails.
    m_app.m_width = 0;
    m_app.m_height = 0;
    Engine_EndFrameCommand();
    EXPECT_TRUE(m_app.Contains("warning: zadEngineLocal::BugIt: unable to write " + EnginePath("nowindow.jpg") + "\n"))
        << m_app.log;
    EXPECT_EQ(BaseFiles(), std::vector<std::string>{"nowindow.txt"});
    // A picture that failed is given up and not tried again on later frames; otherwise whatever
    // waits for it would wait for good.
    EXPECT_FALSE(EngineLocal().IsScreenshotPending());
}

// A report whose text or picture cannot take an earlier report's place (a folder put where the file
// was once it was opened) warns, says nothing of having written it, and keeps what was there: an
// earlier picture of the title stays.
TEST_F(EngineFiles, ABugReportThatCannotBePutInPlaceWarnsAndKeepsTheEarlierFiles)
{
    EngineLocal().BugIt(zadStr("door"));
    Engine_EndFrameCommand();
    ASSERT_EQ(BaseFiles(), (std::vector<std::string>{"door.jpg", "door.txt"}));
    // Kept in memory to show at the end that a failed replacement left the old picture as it was,
    // byte for byte.
    const std::vector<uint8_t> picture = ReadBytes(m_base / "door.jpg");

    m_app.log.clear();
    {
        // Lives only for this block, so the interference is limited to this one report. The count
        // of 1 proves that the write really was blocked and that the warning has the intended
        // cause.
        zadTest::FolderInTheWayFiles blocked("door.txt");
        EngineLocal().BugIt(zadStr("door"));
        EXPECT_EQ(blocked.Blocked(), 1);
    }
    EXPECT_TRUE(m_app.Contains("warning: zadEngineLocal::BugIt: could not write " + EnginePath("door.txt") + "\n"))
        << m_app.log;
    EXPECT_FALSE(m_app.Contains("Wrote ")) << m_app.log;
    EXPECT_FALSE(EngineLocal().IsScreenshotPending()) << "no picture for a report that was not written";

    // The name is still occupied after the blocked attempt. It is cleared, with anything inside
    // it, so the next report can write its text and fail at the picture alone.
    fs::remove_all(m_base / "door.txt");
    m_app.log.clear();
    EngineLocal().BugIt(zadStr("door"));
    m_app.m_width = 0; // the next frame cannot be captured
    m_app.m_height = 0;
    Engine_EndFrameCommand();
    EXPECT_TRUE(m_app.Contains("warning: zadEngineLocal::BugIt: unable to write " + EnginePath("door.jpg") + "\n"))
        << m_app.log;
    EXPECT_EQ(ReadBytes(m_base / "door.jpg"), picture) << "the earlier picture stays";
}

TEST_F(EngineFiles, BugItCommandTakesExactlyOneArgument)
{
    struct Case {
        const char* line;
        bool usage;
        const char* file;
    };
    // The first two lines have no argument and two arguments, so both print the usage text. Quotes
    // make "two words" a single argument, and the space is kept in the file name.
    const Case cases[] = {
        {"bugit", true, nullptr},
        {"bugit one two", true, nullptr},
        {"bugit \"two words\"", false, "two words.txt"},
        {"bugit single", false, "single.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        m_app.log.clear();
        Cmd_Execute(c.line);
        EXPECT_EQ(m_app.Contains("bugit <title for the bug to report>\n"), c.usage) << m_app.log;
        if (c.file) {
            EXPECT_TRUE(fs::exists(m_base / c.file));
        }
    }
    // One frame serves both accepted reports. The two refused lines must have left nothing
    // waiting, or more pictures would appear in the list below.
    Engine_EndFrameCommand();
    EXPECT_EQ(BaseFiles(), (std::vector<std::string>{"single.jpg", "single.txt", "two words.jpg", "two words.txt"}));
}

TEST_F(EngineFiles, BugItRefusesTitlesThatLeaveTheBasePath)
{
    // Covers the empty title, an absolute path, both kinds of slash, and the two names that mean a
    // directory. Each must be refused before anything is opened.
    const char* titles[] = {"", "/tmp/zad_bugit_abs", "sub/title", "sub\\title", "..", "."};
    for (const char* title : titles) {
        SCOPED_TRACE(title);
        m_app.log.clear();
        EngineLocal().BugIt(zadStr(title));
        EXPECT_TRUE(m_app.Contains("warning: zadEngineLocal::BugIt: \"" + std::string(title) +
                                   "\" is not a plain file name; nothing written\n"))
            << m_app.log;
    }
    EXPECT_TRUE(BaseFiles().empty());
    // The absolute title points outside the base directory, where BaseFiles cannot see it, so this
    // place is checked directly.
    EXPECT_FALSE(fs::exists("/tmp/zad_bugit_abs.txt"));
    EXPECT_FALSE(Recorded("Game::WriteBugReport"));
}

TEST_F(EngineFiles, BugItWarnsWhenTheReportCannotBeOpened)
{
    BaseDir() = (m_base / "missing").string();
    EngineLocal().BugIt(zadStr("title"));

    EXPECT_TRUE(m_app.Contains("warning: Unable to open " + EnginePath("title.txt") + "\n")) << m_app.log;
    // The game is asked for its lines only once the file is open.
    EXPECT_FALSE(Recorded("Game::WriteBugReport"));
    EXPECT_FALSE(m_app.Contains("Wrote"));
}

// ---------------------------------------------------------------------------------------------
// The engine's block of a save game

struct EngineValues {
    // The order of the fields is the order in which the tests' braces fill them and the order of
    // the seven blocks in the save. Moving a field changes what every such list means.
    int32 elapsedMS, reserved0;
    double frameTime;
    int32 ticCount, drawCount, reserved1, reserved2;
};

EngineValues Capture(const zadEngineLocal& e)
{
    return {e.m_elapsedMS, e.m_reserved0, e.m_frameTime, e.m_ticCount, e.m_drawCount, e.m_reserved1, e.m_reserved2};
}

// Counterpart of Capture: the fixture uses the pair to put the engine's values back, and tests use
// it to set a known start.
void Apply(zadEngineLocal& e, const EngineValues& v)
{
    e.m_elapsedMS = v.elapsedMS;
    e.m_reserved0 = v.reserved0;
    e.m_frameTime = v.frameTime;
    e.m_ticCount = v.ticCount;
    e.m_drawCount = v.drawCount;
    e.m_reserved1 = v.reserved1;
    e.m_reserved2 = v.reserved2;
}

void ExpectValues(const zadEngineLocal& e, const EngineValues& v)
{
    EXPECT_EQ(e.m_elapsedMS, v.elapsedMS);
    EXPECT_EQ(e.m_reserved0, v.reserved0);
    // Exact comparison is right here because a double that is stored and read back keeps all its
    // bits. The tests use 0.5 and 0.015625, which binary can represent exactly.
    EXPECT_EQ(e.m_frameTime, v.frameTime);
    EXPECT_EQ(e.m_ticCount, v.ticCount);
    EXPECT_EQ(e.m_drawCount, v.drawCount);
    EXPECT_EQ(e.m_reserved1, v.reserved1);
    EXPECT_EQ(e.m_reserved2, v.reserved2);
}

// These tests work on the engine object of the whole process, so the fixture saves its seven
// values before each test and restores them afterwards.
class EngineState : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved = Capture(EngineLocal());
        m_savedApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
    }
    void TearDown() override
    {
        zadPlatform::cApp = m_savedApp;
        Apply(EngineLocal(), m_saved);
    }

    EngineValues m_saved{};
    EngineApp m_app;
    zadPlatformApp* m_savedApp = nullptr;
};

TEST_F(EngineState, SaveThenLoadRestoresAllSevenValues)
{
    // All seven values differ and none is zero, so two fields exchanged, or one left out, cannot
    // pass unnoticed.
    const EngineValues written{123456, -7, 0.015625, 9876, 5432, 0x12345678, -2};
    Apply(EngineLocal(), written);

    zadArchive save;
    save.Create();
    save << int32(42); // a block of the save before the engine's
    EngineLocal().SaveState(save);
    // One block for the 42 and one for the whole engine state: the seven values are nested inside
    // a single block and do not appear as seven blocks of the outer save.
    ASSERT_EQ(save.GetBlockCount(), 2);

    // The nested archive's layout: seven blocks of 4, 4, 8, 4, 4, 4, 4 bytes padded to 8.
    const void* data = nullptr;
    int32 size = 0;
    save.GetData(&data, &size);
    int32 blockSize = 0;
    // Index 1 is the engine's block, since the integer above took index 0. The offset counts from
    // the start of the outer data.
    const int32 offset = save.GetBlock(1, &blockSize);
    ASSERT_GT(offset, 0);
    zadArchive nested(const_cast<uint8*>(static_cast<const uint8*>(data)) + offset, blockSize);
    ASSERT_FALSE(nested.HasFailed());
    ASSERT_EQ(nested.GetBlockCount(), 7);
    for (int b = 0; b < 7; ++b) {
        int32 length = 0;
        EXPECT_GE(nested.GetBlock(b, &length), 0);
        // A 4-byte integer also reports 8, because the length includes the padding.
        EXPECT_EQ(length, 8) << "block " << b;
    }
    int32 first = 0;
    // Two offsets add up here: the engine's block within the save, then block 0 within the nested
    // archive, whose own offsets start again from its first byte.
    const uint8* block0 = static_cast<const uint8*>(data) + offset + nested.GetBlock(0);
    // Copies the four bytes of the value and leaves the padding. memcpy also avoids reading an
    // integer through a byte pointer.
    std::memcpy(&first, block0, 4);
    EXPECT_EQ(first, 123456);
    double stored = 0.0;
    std::memcpy(&stored, static_cast<const uint8*>(data) + offset + nested.GetBlock(2), 8);
    EXPECT_EQ(stored, 0.015625);

    // Clears the engine first. Without this the values applied above would still be there, and a
    // load that did nothing would pass.
    Apply(EngineLocal(), EngineValues{0, 0, 0.0, 0, 0, 0, 0});
    EXPECT_TRUE(EngineLocal().LoadState(nested));
    ExpectValues(EngineLocal(), written);
    EXPECT_EQ(m_app.log, "");
}

TEST_F(EngineState, DamagedBlockFailsTheLoadAndLeavesTheFieldsAlone)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas below captures anything.
        void (*build)(zadArchive& nested);
    };
    // A complete state has seven blocks. Six is the closest incomplete one, and it shows that the
    // count is checked before the first field is assigned.
    const Case cases[] = {
        {"empty", [](zadArchive&) {}},
        {"three blocks", [](zadArchive& a) { a << int32(1) << int32(2) << 3.0; }},
        {"six blocks", [](zadArchive& a) { a << int32(1) << int32(2) << 3.0 << int32(4) << int32(5) << int32(6); }},
    };
    // Nonzero and different from the values in the damaged blocks, so a load that assigned even
    // one field before failing would show.
    const EngineValues before{11, 22, 0.5, 33, 44, 55, 66};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Apply(EngineLocal(), before);
        m_app.log.clear();
        zadArchive nested;
        nested.Create();
        c.build(nested);
        EXPECT_FALSE(EngineLocal().LoadState(nested));
        ExpectValues(EngineLocal(), before);
        EXPECT_TRUE(m_app.Contains("zadEngineLocal::LoadState: the engine state block is damaged; nothing loaded\n"))
            << m_app.log;
    }

    // A nested archive whose header does not fit its block, read through the checked reader.
    zadArchive good;
    good.Create();
    // A complete state with the right seven types. The cases below therefore fail because of the
    // damage done to the bytes and not because of their content.
    good << int32(1) << int32(2) << 3.0 << int32(4) << int32(5) << int32(6) << int32(7);
    const void* data = nullptr;
    int32 size = 0;
    good.GetData(&data, &size);
    // A copy of the bytes, so they can be cut and altered without touching the archive they came
    // from.
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    // The first cut removes the last 8 bytes, so the header promises more than the buffer holds.
    // The other two leave only the beginning of the header.
    for (int32 cut : {size - 8, 12, 4}) {
        SCOPED_TRACE(cut);
        Apply(EngineLocal(), before);
        zadArchive truncated(bytes.data(), cut);
        EXPECT_FALSE(EngineLocal().LoadState(truncated));
        ExpectValues(EngineLocal(), before);
    }
    // A block count that points past the buffer.
    std::vector<uint8_t> bent = bytes;
    // 2^30 blocks. At four bytes each that is 2^32, which becomes 0 in 32-bit arithmetic, so a
    // size check done in 32 bits could let this count through.
    const int32 huge = 0x40000000;
    std::memcpy(bent.data(), &huge, 4);
    Apply(EngineLocal(), before);
    // The full size is passed on purpose: only the count is wrong, while the buffer is as long as
    // it was.
    zadArchive damaged(bent.data(), size);
    EXPECT_FALSE(EngineLocal().LoadState(damaged));
    ExpectValues(EngineLocal(), before);
}

// ---------------------------------------------------------------------------------------------
// Errors, cursor, cvars, commands

TEST(EngineError, ThrowsTheFormattedTextCutTo1023Characters)
{
    try {
        zad::cEngine->Error("level %s failed: %d", "e1m1", 42);
        // Reached only if Error returns, which it must not do.
        FAIL() << "no exception";
    } catch (const zadException& e) {
        EXPECT_STREQ(e.GetMessage(), "level e1m1 failed: 42");
    }

    const std::string longText(5000, 'x');
    try {
        // The full text would have 5001 characters. Cut to 1023, it loses the exclamation mark as
        // well, so the message consists of x alone.
        zad::cEngine->Error("%s!", longText.c_str());
        FAIL() << "no exception";
    } catch (const zadException& e) {
        EXPECT_EQ(std::strlen(e.GetMessage()), 1023u);
        EXPECT_EQ(std::string(e.GetMessage()), std::string(1023, 'x'));
    }
}

TEST(EngineCursor, KeepsOneCountedReferenceAndFollowsRenderRestarts)
{
    zadEngineLocal& engine = EngineLocal();
    // Holds a counted reference to the current cursor texture, which could otherwise be released
    // when the engine lets go of it below.
    zadRefCountPtr<zadRHITexture> saved(engine.m_cursorTexture);

    // Declared before the two textures made with it, so it is destroyed after their references are
    // released.
    zadRHIResourceList textures;
    zadRefCountPtr<zadRHITexture> heldA(new zadRHI2DTexture(textures, nullptr, 1, 1, 1, 0, 8, 8, 1, 1));
    zadRefCountPtr<zadRHITexture> heldB(new zadRHI2DTexture(textures, nullptr, 1, 1, 1, 0, 8, 8, 1, 1));
    zadRHITexture* a = heldA.RefType();
    zadRHITexture* b = heldB.RefType();
    auto count = [](zadRHITexture* t) { return t->m_refCount.load(); };
    engine.SetCursorTexture(a, 3, 4);
    EXPECT_EQ(engine.m_cursorTexture.RefType(), a);
    // One reference is heldA and the other is the engine's.
    EXPECT_EQ(count(a), 2);
    EXPECT_EQ(engine.m_cursorHotspotX, 3);
    EXPECT_EQ(engine.m_cursorHotspotY, 4);

    // The same texture again: no new reference, the hotspot still changes.
    engine.SetCursorTexture(a, 5, 6);
    EXPECT_EQ(count(a), 2);
    EXPECT_EQ(engine.m_cursorHotspotX, 5);

    engine.SetCursorTexture(b, 1, 1);
    // The engine gave up the old texture when it took the new one, leaving only heldA.
    EXPECT_EQ(count(a), 1);
    EXPECT_EQ(count(b), 2);

    // "OnRestart" drops the reference; "OnPostRestart" goes back to the default cursor.
    zadDelegateTable::GetRender().Execute("OnRestart");
    EXPECT_EQ(engine.m_cursorTexture.RefType(), nullptr);
    EXPECT_EQ(count(b), 1);

    // Gives the engine a texture again, so that "OnPostRestart" has something to replace. The
    // count of 1 further down proves that it was released.
    engine.SetCursorTexture(b, 9, 9);
    zadDelegateTable::GetRender().Execute("OnPostRestart");
    zadGlobalTexture* cursor = Render_GetCursorTexture();
    ASSERT_NE(cursor, nullptr);
    EXPECT_STREQ(cursor->GetPath(), "gfx/cursor.png");
    // Compared by pointer only, so the check also works if the cursor file has no texture loaded
    // at this point.
    zadRHITexture* expected = cursor->GetTexture();
    EXPECT_EQ(engine.m_cursorTexture.RefType(), expected);
    EXPECT_EQ(engine.m_cursorHotspotX, 0);
    EXPECT_EQ(engine.m_cursorHotspotY, 0);
    EXPECT_EQ(count(b), 1);

    engine.SetCursorTexture(saved.RefType(), 0, 0);
}

TEST(EngineCvars, RecordsAsDeclared)
{
    // The table repeats what the engine declares. A changed default, flag, range or description in
    // the engine needs the same change here.
    const zadTest::CvarDeclaration cases[] = {
        {&cl_engineFPS, "cl_engineFPS", "60", 0x12, true, 10, 1920, "Frames per second the renderer runs at"},
        {&cl_engineHZ, "cl_engineHZ", "60", 0x402, true, 10, 60, "Frames per second to run the game logic at"},
        {&cl_maxlatetics, "cl_maxlatetics", "16", 0x12, true, 1, 60, "Maximum number of late gametics to run"},
        {&cl_logTics, "cl_logTics", "0", 0x02, true, 0, 3600,
         "Prints the game tic count to the log every n tics (0: never), for tools that follow a run"},
        {&cl_engineNoSleep, "cl_engineNoSleep", "0", 0x11, false, 0, 0, "Don't sleep if the game is running too fast"},
        {&cl_saveScreenshotsAsJPEG, "cl_saveScreenshotsAsJPEG", "0", 0x11, false, 0, 0,
         "If enabled, screenshots will be saved out as JPEG instead of PNG"},
    };
    for (const zadTest::CvarDeclaration& c : cases) {
        zadTest::ExpectDeclared(c);
    }
}

TEST(EngineCommands, StatRhiFlipsTheFlagAndTheStatsGoToTheDebugText)
{
    RecordingState state;
    RecordingContext context;
    zadRHIState* savedState = zadRHI::cState;
    zadRHIContext* savedContext = zadRHI::cCtx;
    zadRHI::cState = &state;
    zadRHI::cCtx = &context;
    // The flag, like the two pointers above, belongs to the whole process and is restored at the
    // end of the test.
    const bool before = EngineLocal().m_bShowRHIStats;

    Render_ClearDebugText();
    EngineLocal().m_bShowRHIStats = false;
    EngineLocal().PrintRHIStats();
    // With the flag off PrintRHIStats must add no line at all. The text was cleared just before,
    // so the count starts at 0.
    EXPECT_EQ(Render_GetDebugTextCount(), 0);

    Cmd_Execute("statrhi");
    EXPECT_TRUE(EngineLocal().m_bShowRHIStats);
    EngineLocal().PrintRHIStats();
    std::vector<std::string> lines;
    for (int32 i = 0; i < Render_GetDebugTextCount(); ++i) {
        // Joins text and value with a bar, so a blank separator line appears as "|" in the list
        // below.
        lines.push_back(std::string(Render_GetDebugText(i)) + "|" + Render_GetDebugTextValue(i));
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"draws|12", "|", "Dedicated Memory|512mb", "Available Memory|300mb", "|"}));
    Cmd_Execute("statrhi");
    EXPECT_FALSE(EngineLocal().m_bShowRHIStats);

    Render_ClearDebugText();
    EngineLocal().m_bShowRHIStats = before;
    zadRHI::cState = savedState;
    zadRHI::cCtx = savedContext;
}

// ---------------------------------------------------------------------------------------------
// Threads and quitting

TEST(EngineThread, TheMainThreadIsNotTheGameThread)
{
    EXPECT_FALSE(zad::cEngine->InGameThread());
    // The general pointer and the concrete object are one and the same. Tests can therefore use
    // either, and changes made through one are visible through the other.
    EXPECT_EQ(zad::cEngine, static_cast<zadEngine*>(&EngineLocal()));
    EXPECT_EQ(zad::cEngine->GetGameThread(), &EngineLocal().m_gameThread);
}

TEST(EngineQuit, StopsTheGameThenEndsTheRunThroughTheApplication)
{
    EngineApp app;
    RecordingGame game;
    zadPlatformApp* savedApp = zadPlatform::cApp;
    zadGameLoop* savedGame = zad::cGame;
    zadPlatform::cApp = &app;
    zad::cGame = &game;
    // The comparison below is with the whole record, so anything left from an earlier test would
    // make it fail.
    Events().clear();

    // Returns here because the application's Shutdown only records the call; with the real
    // application the run would end.
    Cmd_Execute("quit");
    EXPECT_EQ(Events(), (std::vector<std::string>{"Game::Stop", "App::Shutdown"}));

    zad::cGame = savedGame;
    zadPlatform::cApp = savedApp;
}

TEST(EngineQuitDeathTest, QuitOnTheGameThreadIsAnAssertion)
{
    // The child starts a thread, so it should not be a bare fork of a process that may already
    // have several. This style runs the test program anew for the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One tic is requested and the thread is kicked, so the game's Tick calls Quit on the game
    // thread and the assertion ends the child. The sleep only gives the thread time. If nothing
    // happens within ten seconds, the child exits with 0 and without the expected text, and the
    // test fails.
    EXPECT_EXIT(
        {
            char pattern[] = "/tmp/zad_engine_assert_XXXXXX";
            if (mkdtemp(pattern) != nullptr) {
                kf_basepath.Set(pattern);
            }
            static RecordingGame game;
            game.m_quitOnTick = true;
            zad::cGame = &game;
            zadGameThread& thread = EngineLocal().m_gameThread;
            thread.Start("game_thread");
            thread.m_ticsToRun = 1;
            thread.Kick();
            std::this_thread::sleep_for(std::chrono::seconds(10));
            std::exit(0);
        },
        testing::ExitedWithCode(zadPlatformApp::kFatalExitCode), "!zad::cEngine->InGameThread\\(\\)");
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown orders, in a child process (shutdown purges process-wide heaps)

bool sRecordingBackendCreated = false;
// At file scope because the global pointers set in CreateRecordingBackend keep referring to these
// objects after it returns.
RecordingContext sRecordingContext;
RecordingState sRecordingState;
RecordingShaders sRecordingShaders;

// The registry calls this as it would a real backend's creation function; its job is to set the
// three global pointers that the renderer uses afterwards.
void CreateRecordingBackend()
{
    Record("RHI::create");
    sRecordingContext.m_bInitialized = true;
    zadRHI::cCtx = &sRecordingContext;
    zadRHI::cState = &sRecordingState;
    zadRHI::cShaders = &sRecordingShaders;
    sRecordingBackendCreated = true;
}

// Runs scenario in a child and returns what it recorded.
std::vector<std::string> RunInChild(void (*scenario)())
{
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    // Text still waiting in a stdio buffer would be copied into the child by fork and could be
    // printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Clears the child's copy only; the parent's record stays as it is.
        Events().clear();
        scenario();
        std::string all;
        for (const std::string& e : Events()) {
            all += e;
            // Ends each event with a control character, because many events contain line breaks of
            // their own. No event may contain this byte.
            all += '\x1e';
        }
        size_t done = 0;
        while (done < all.size()) {
            // write may accept only part of the data, so the loop continues from where it stopped.
            const ssize_t n = write(fds[1], all.data() + done, all.size() - done);
            if (n <= 0) {
                break;
            }
            done += size_t(n);
        }
        close(fds[1]);
        // Leaves without running exit handlers or static destructors. The scenario has shut the
        // engine down by now, and the copied test framework must not finish its run in the child.
        _exit(0);
    }
    // The parent must close its own writing end. While any copy is open, read waits for more data
    // and never reports the end.
    close(fds[1]);
    std::string all;
    char buffer[4096];
    ssize_t n;
    // The pipe is emptied before waitpid. In the opposite order a child with more output than the
    // pipe can hold would block in write while the parent waited for it to end.
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) {
        all.append(buffer, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    // Cuts the bytes at each end mark: "A", mark, "B", mark gives two events. Text after the last
    // mark, as a child that broke off would leave, is dropped.
    std::vector<std::string> events;
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\x1e') {
            events.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    }
    return events;
}

// Must run through RunInChild: it replaces the process's services and shuts the engine down
// without putting anything back.
void InitThenShutdownScenario()
{
    char pattern[] = "/tmp/zad_engine_life_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        // This leaves the record without the "-- shutdown" entry, so the parent test stops at its
        // first assertion.
        Record("mkdtemp failed");
        return;
    }
    // Static, like the services below, because the engine's global pointers still refer to these
    // objects after the function returns.
    static EngineApp app;
    app.m_prefPath = std::string(pattern) + "/";
    zadPlatform::cApp = &app;
    // Uses both ways of setting a cvar: "-setvar" with a name and a value, and "+name" with a
    // value. The first is checked after Init, where cl_maxlatetics must be 5 and not its default
    // 16.
    static const char* argv[] = {"corvath", "-setvar", "cl_maxlatetics", "5", "+test_engine_marker", "on"};
    Cvar_SetCommandLine(6, argv);

    static RecordingPak pak;
    static RecordingGame game;
    static RecordingInput input;
    static RecordingJobs jobs;
    static RecordingMusic music;
    static RecordingMovie movie;
    static RecordingSocial social;
    static RecordingAudio audio;
    zad::cPakFile = &pak;
    zad::cGame = &game;
    zadPlatform::cInput = &input;
    zad::cParallelJobManager = &jobs;
    zad::cMusic = &music;
    zad::cMoviePlayer = &movie;
    zad::cSocial = &social;
    // A registry with a single backend. Its name must equal the value given to r_rhirenderfamily
    // below, as that is how the backend is chosen.
    static const zadRHIBackendEntry kBackends[] = {{"engine_test", &CreateRecordingBackend}};
    static zadRHIRegistry registry(kBackends, 1);
    zadRHI::SetRegistry(&registry);
    r_rhirenderfamily.Set("engine_test");
    ConnectEventRecorder();

    const bool ui = EngineLocal().Init();
    Record(std::string("Init result ") + (ui ? "true" : "false"));
    Record(std::string("cl_maxlatetics ") + cl_maxlatetics.GetString());
    // Init must have chosen the audio device itself, so this is checked before the recorder takes
    // its place.
    Record(std::string("audio is the OpenAL device ") + (zad::cAudio == zad::GetOpenALDevice() ? "yes" : "no"));

    // A record made at run time, next to the static ones.
    zadCvar* made = new zadCvar();
    // The flag marks a record that was allocated, which lets shutdown treat it differently from
    // the static ones.
    Cvar_Register(made, "test_engine_runtime", "1", "made at run time", CVF_STRING | CVF_ALLOCATED);
    // Swapped in after Init, so that stopping the audio reaches the recorder and leaves an event.
    zad::cAudio = &audio;
    // Divides the record: the parent looks for this entry to separate start-up from shutdown.
    Record("-- shutdown");
    EngineLocal().Shutdown();

    bool madeListed = false;
    bool staticListed = false;
    // Compares addresses only. The record made above may no longer exist after shutdown, so its
    // pointer must not be followed.
    for (zadCvar* cvar = Cvar_GetList()->head; cvar != nullptr; cvar = cvar->next) {
        madeListed = madeListed || cvar == made;
        staticListed = staticListed || cvar == &cl_engineFPS;
    }
    Record(std::string("runtime cvar listed ") + (madeListed ? "yes" : "no"));
    Record(std::string("static cvar listed ") + (staticListed ? "yes" : "no"));
    // The history file is expected in the per-user folder, which this application places in the
    // temporary directory. It has to be looked for before that directory is removed.
    Record(std::string("history saved ") + (fs::exists(fs::path(pattern) / "consoleHistory.txt") ? "yes" : "no"));
    std::error_code ec;
    fs::remove_all(pattern, ec);
}

TEST(EngineLifecycle, InitAndShutdownRunTheServicesInOrder)
{
    const std::vector<std::string> events = RunInChild(&InitThenShutdownScenario);
    auto split = std::find(events.begin(), events.end(), "-- shutdown");
    // Has to stop the test here: without the dividing entry the second list below would be empty
    // and its failures misleading.
    ASSERT_NE(split, events.end());
    const std::vector<std::string> init(events.begin(), split);
    const std::vector<std::string> shutdown(split, events.end());

    EXPECT_TRUE(
        InOrder(init, {"Cvar System Initialized\n", "Runtime Object Initialized\n", "Pak::Init", "Game::Init",
                       "Input::InitControllers", "Jobs::Init", "Music::Init", "App::InitVideo",
                       "Initializing RHI and renderer\n", "Initializing Rendering Hardware Interface\n", "RHI::create",
                       "Render::OnInit", "Init result true", "cl_maxlatetics 5", "audio is the OpenAL device yes"}));
    // The renderer entry has no line break because InOrder accepts the beginning of an event. The
    // last three entries are the scenario's own findings, recorded after Shutdown returned.
    EXPECT_TRUE(InOrder(shutdown, {"Movie::Stop", "App::ApplyDisplayModeCvar", "Jobs::Shutdown", "Music::Shutdown",
                                   "Audio::Shutdown", "Shutting down renderer", "Render::OnShutdown", "Pak::Shutdown",
                                   "Shutting down cvar system\n", "Input::ShutdownControllers", "Social::Shutdown",
                                   "Shaders::Shutdown", "Ctx::Shutdown", "runtime cvar listed no",
                                   "static cvar listed yes", "history saved yes"}));
    // Each service starts and stops once.
    for (const char* once : {"Pak::Init", "Game::Init", "Jobs::Init", "RHI::create", "Jobs::Shutdown"}) {
        // InOrder ignores extra events, so a service started twice would pass the checks above.
        // This counts whole entries over both halves of the run.
        EXPECT_EQ(std::count(events.begin(), events.end(), once), 1) << once;
    }
}

} // namespace
