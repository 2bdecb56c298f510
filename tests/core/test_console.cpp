// ctest-process: shared
// The drop-down console: output ring, print hook, input handling, completion, history and its
// file, key repeat and caret blink, drawing and the panel's render resources.
#include "core/console.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/engine.h"
#include "core/stats.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"
#include "platform/platformConsole.h"
#include "renderer/renderer.h"
#include "rhi/rhi.h"

#include "support/folderInTheWay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Rgba = std::array<uint8, 4>;
constexpr Rgba kWhite = {255, 255, 255, 255};
constexpr Rgba kYellow = {255, 255, 0, 255};
constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kGreen = {0, 255, 0, 255};
// The grey in which the console repeats a line entered by the user.
constexpr Rgba kEcho = {192, 192, 192, 255};

// A print made by a static initialiser of this file: the console must already be listening.
const int sEarlyPrint = (zadPlatform::cApp->Print("console test: printed during static initialisation\n"), 0);

// ---------------------------------------------------------------------------------------------
// Test doubles

class TestApp : public zadPlatformApp {
public:
    void OutputDebugText(const char*) override {}
    void LogOutput(const char* text) override { log += text; }
    // Keeps the two names it is asked with, so that a test can check them, and answers with the
    // temporary folder of the current test.
    zadStr& GetPrefPath(zadStr& out, const char* org, const char* prod) override
    {
        organisation = org;
        product = prod;
        out = prefPath.c_str();
        return out;
    }
    // Returns a fresh SDL allocation, as SDL's own clipboard call does, so the receiver owns it.
    // An unset clipboard gives null.
    char* GetClipboardText() override { return clipboard ? SDL_strdup(clipboard->c_str()) : nullptr; }

    std::string prefPath;
    std::string organisation;
    std::string product;
    std::optional<std::string> clipboard;
    std::string log;
};

// Shift and Ctrl are added to the state the base class reports, while Caps Lock and text events
// are replaced by the flags.
class TestInput : public zadPlatformInput {
public:
    bool IsShiftDown(int32 key) override { return shift || zadPlatformInput::IsShiftDown(key); }
    bool IsCtrlDown(int32 key) override { return ctrl || zadPlatformInput::IsCtrlDown(key); }
    bool IsCapsLockOn() override { return caps; }
    bool HasTextEvents() override { return textEvents; }

    bool shift = false;
    bool ctrl = false;
    bool caps = false;
    bool textEvents = true;
};

// One DrawString call with its arguments. The vector that holds these keeps the order of drawing,
// which the tests compare as well.
struct DrawnString {
    std::string text;
    float x;
    float y;
    float scale;
    bool centre;
    Rgba top;
    Rgba bottom;
};

// Every character is 8 pixels wide.
class RecordingFont : public zadFont {
public:
    void DrawString(const char* text, float x, float y, float scale, bool centre, const uint8 top[4],
                    const uint8 bottom[4]) override
    {
        drawn.push_back({text,
                         x,
                         y,
                         scale,
                         centre,
                         {top[0], top[1], top[2], top[3]},
                         {bottom[0], bottom[1], bottom[2], bottom[3]}});
    }
    // A positive count limits the measure to that many characters; zero, a negative count or one
    // beyond the end takes the whole text. For "abc" with count 2 and scale 1 the width is 16.
    // Caret positions in the tests follow from this.
    float StringWidth(const char* text, float scale, int count) override
    {
        int n = static_cast<int>(std::strlen(text));
        if (count > 0 && count < n) {
            n = count;
        }
        return 8.0f * static_cast<float>(n) * scale;
    }
    std::vector<DrawnString> drawn;
};

struct FontLoad {
    std::string path;
    float size;
    bool flag;
    int filter;
};

// Lives for the whole process: loaded fonts stay cached by zadFont::GetTrueTypeFont.
class RecordingRenderer : public zadRenderer {
public:
    // Hands out the same recording font whatever is asked for, so text drawn by different callers
    // ends up in one list.
    zadFont* LoadTrueTypeFont(const char* path, float size, bool flag, int filter) override
    {
        loads.push_back({path, size, flag, filter});
        return &font;
    }
    void SetOrtho(float left, float top, float right, float bottom) override
    {
        ortho.push_back({left, top, right, bottom});
    }
    RecordingFont font;
    std::vector<FontLoad> loads;
    std::vector<std::array<float, 4>> ortho;
};
RecordingRenderer sRenderer;

// A snapshot of one buffer creation. The bytes are copied at the call, so they stay readable after
// the source data is gone.
struct CreatedBuffer {
    std::vector<uint8> bytes;
    int32 count;
    int32 elementSize;
    int32 usage;
    zadRHIBuffer* buffer;
    std::shared_ptr<zadRefCountPtr<zadRHIBuffer>> held; // the recorder's own reference
};

struct IndexedDraw {
    int32 primitive;
    zadRHIBuffer* vertices;
    zadRHIBuffer* indices;
    const zadRHIVertexAttribute* format;
    int32 attributes;
    int32 indexCount;
    int32 firstIndex;
};

// Stands in for the rendering state: it logs the state changes in order and keeps the created
// buffers and draws for inspection, without any graphics device.
class RecordingState : public zadRHIState {
public:
    // The same size as the window that the fixture gives to TestApp, so panel and text positions
    // can be computed from 1024 x 768.
    RecordingState() { m_viewport = zadRHIViewport{0, 0, 1024, 768}; }
    void EnableDepthTest(bool enable) override { calls.push_back(enable ? "depth on" : "depth off"); }
    void EnableBlend(bool enable) override { calls.push_back(enable ? "blend on" : "blend off"); }
    void SetBlendFunc(int32 a, int32 b, int32 c, int32 d) override
    {
        calls.push_back("blend " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                        std::to_string(d));
    }
    void BindTexture(zadRHITexture* texture) override
    {
        calls.push_back("bind");
        bound.push_back(texture);
    }
    zadRHIBuffer* CreateVertexBuffer(const void* data, int32 count, int32 stride, int32 usage) override
    {
        return Create(data, count, stride, usage);
    }
    zadRHIBuffer* CreateIndexBuffer(const void* data, int32 count, int32 indexSize, int32 usage) override
    {
        return Create(data, count, indexSize, usage);
    }
    void DrawIndexedVertexBuffer(int32 primitive, zadRHIBuffer* vertices, zadRHIBuffer* indices,
                                 const zadRHIVertexAttribute* format, int32 attributes, int32 indexCount,
                                 int32 firstIndex) override
    {
        calls.push_back("draw");
        draws.push_back({primitive, vertices, indices, format, attributes, indexCount, firstIndex});
    }

    std::vector<std::string> calls;
    std::vector<zadRHITexture*> bound;
    std::vector<CreatedBuffer> created;
    std::vector<IndexedDraw> draws;

private:
    // Builds a real counted buffer, so releases by the console show in its reference count. The
    // recorder's reference sits behind a shared_ptr: copying a CreatedBuffer then shares that one
    // reference and does not raise the count.
    zadRHIBuffer* Create(const void* data, int32 count, int32 size, int32 usage)
    {
        auto* buffer = new zadRHIBuffer(m_vertexBuffers, uint32(count), uint32(size), usage);
        // The recorder keeps one reference to watch the console drop its own.
        auto held = std::make_shared<zadRefCountPtr<zadRHIBuffer>>(buffer);
        const auto* p = static_cast<const uint8*>(data);
        // The size in bytes is count times element size, for example 12 x 24 = 288 for the panel's
        // vertices.
        created.push_back({std::vector<uint8>(p, p + count * size), count, size, usage, buffer, held});
        return buffer;
    }
};

// Reports an initialised context without creating one.
class UpContext : public zadRHIContext {
public:
    UpContext() { m_bInitialized = true; }
};

class RecordingPlatformConsole : public zadPlatformConsole {
public:
    bool EnsureOpen() override { return true; }
    void Write(const char* data, size_t length) override { written.append(data, length); }
    std::string written;
};
RecordingPlatformConsole sPlatformConsole;

// Commands and cvars of the tests: a prefix of their own keeps completion lists predictable.
std::vector<std::vector<std::string>> sEchoRuns;
// Copies its arguments, since the command's own buffers are reused after it returns. It prints
// nothing, so the newest console line stays the echo of the input.
void Cmd_ContestEcho_f()
{
    std::vector<std::string> args;
    for (int i = 0; i < Cmd_Argc(); ++i) {
        args.emplace_back(Cmd_Argv(i));
    }
    sEchoRuns.push_back(args);
}

} // namespace

ZAD_CVAR_DEFINE(contest_alphaFPS, "contest_alphaFPS", "60", "Test rate one", CVF_INT);
ZAD_CVAR_DEFINE(contest_alphaHZ, "contest_alphaHZ", "30", "Test rate two", CVF_INT);
// Needs no handler, as it exists just to be offered by completion after the two cvars.
ZAD_CMD_DEFINE(cmdContestAlpha, "contest_alphaCmd", nullptr);
ZAD_CMD_DEFINE(cmdContestEcho, "contest_echo", Cmd_ContestEcho_f);

namespace {

// ---------------------------------------------------------------------------------------------
// Fixture: a fresh console behind zad::cConsole, recording services, a temporary per-user folder.

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zad_console_XXXXXX";
        // mkdtemp writes the final name into the array it is given, so the pattern must be a
        // writable local and not a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // The trailing slash is needed because the history file name is appended directly to this
        // path.
        m_app.prefPath = m_dir + "/";
        m_app.m_width = 1024;
        m_app.m_height = 768;

        // All globals are saved before any is replaced, so that TearDown can put back exactly what
        // the process was using.
        m_savedConsole = zad::cConsole;
        m_savedApp = zadPlatform::cApp;
        m_savedInput = zadPlatform::cInput;
        m_savedRenderer = zadRender::cRenderer;
        m_savedState = zadRHI::cState;
        m_savedCtx = zadRHI::cCtx;

        m_console = std::make_unique<zadConsole>();
        zad::cConsole = m_console.get();
        zadPlatform::cApp = &m_app;
        zadPlatform::cInput = &m_input;
        zadRender::cRenderer = &sRenderer;
        zadRHI::cState = &m_state;
        zadRHI::cCtx = &m_ctx;
        // The renderer lives across tests, so its recordings are cleared here. Its list of font
        // loads is left alone: the font stays cached after the first request, and a later test may
        // need that first record.
        sRenderer.font.drawn.clear();
        sRenderer.ortho.clear();
        sEchoRuns.clear();
        // Cvars and engine counters are process-wide as well and would otherwise carry values from
        // one test to the next.
        con_stickySpeed.Set("500");
        con_showfps.Set("0");
        con_alwaysShowConsole.Set("0");
        EngineLocal().m_ticCount = 0;
        EngineLocal().m_fps = 0;
    }

    void TearDown() override
    {
        // The panel must not keep buffers of this test's recorder.
        Console_GetPanelVertexBuffer().OnRHIRelease();
        Console_GetPanelIndexBuffer().OnRHIRelease();
        // The globals must stop pointing at members of the fixture before those members are
        // destroyed.
        zad::cConsole = m_savedConsole;
        zadPlatform::cApp = m_savedApp;
        zadPlatform::cInput = m_savedInput;
        zadRender::cRenderer = m_savedRenderer;
        zadRHI::cState = m_savedState;
        zadRHI::cCtx = m_savedCtx;
        con_stickySpeed.Set("500");
        con_showfps.Set("0");
        con_alwaysShowConsole.Set("0");
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that is already gone cannot
        // disturb the end of a test.
        std::filesystem::remove_all(m_dir, ec);
    }

    zadConsole& C() { return *m_console; }
    // Start-up with an empty history file, so that no warning line lands in the output.
    void InitQuiet()
    {
        WriteFile(HistoryFile(), "");
        C().Init();
    }

    // Builds an event from its type and first value, which are the parts these tests vary.
    static zadInputEvent Event(int32 type, int32 data1) { return zadInputEvent{type, data1, 0, 0, 0, -1}; }
    bool Key(int32 key) { return C().ProcessInput(Event(IE_KEYDOWN, key)); }
    bool KeyUp(int32 key) { return C().ProcessInput(Event(IE_KEYUP, key)); }
    // The cast gives bytes above 0x7F a negative value on any platform, for example 0xE9 becomes
    // -23.
    bool Char(char c) { return C().ProcessInput(Event(IE_CHAR, static_cast<signed char>(c))); }

    // Opens the console as a player does: back-quote down, its character, its release.
    void Open()
    {
        Key(K_BACKQUOTE);
        // This character is dropped: after opening, text is ignored until a key is released. The
        // release below ends that, so a following Type reaches the input line.
        Char('`');
        KeyUp(K_BACKQUOTE);
    }
    void Type(const std::string& text)
    {
        for (char c : text) {
            Char(c);
        }
    }
    // Relies on an open console and on the caret being at the end of the typed text, since Enter
    // with the caret at 0 does nothing.
    void Enter(const std::string& text)
    {
        Type(text);
        Key(K_ENTER);
    }
    std::string Input() { return C().m_inputLine.c_str(); }
    std::string HistoryFile() const { return m_dir + "/consoleHistory.txt"; }
    void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Entry 0 is the oldest line, so the result reads in the order of entry.
    std::vector<std::string> History()
    {
        std::vector<std::string> out;
        for (int32 i = 0; i < C().m_historyCount; ++i) {
            out.emplace_back(C().m_history[i]);
        }
        return out;
    }
    // Output lines from oldest to newest.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> out;
        const uint32 n = C().m_numLines;
        for (uint32 i = 0; i < n; ++i) {
            // The oldest line lies n places behind the write position. Adding kMaxLines first
            // keeps the unsigned sum from going below zero: with 1024 stored lines and a write
            // position of 6, i = 0 gives index 6.
            const uint32 index = (C().m_writePos + zadConsole::kMaxLines - n + i) % zadConsole::kMaxLines;
            out.emplace_back(C().m_lines[index]);
        }
        return out;
    }
    Rgba LineColor(uint32 fromNewest)
    {
        // The newest line is one place behind the write position, so 0 means the newest. With a
        // write position of 0 the sum wraps to the last slot.
        const uint32 index = (C().m_writePos + zadConsole::kMaxLines - 1 - fromNewest) % zadConsole::kMaxLines;
        const uint8* c = C().m_lineColors[index];
        return {c[0], c[1], c[2], c[3]};
    }
    std::vector<DrawnString> Drawn() { return sRenderer.font.drawn; }

    std::string m_dir;
    TestApp m_app;
    TestInput m_input;
    RecordingState m_state;
    UpContext m_ctx;
    std::unique_ptr<zadConsole> m_console;

    zadConsole* m_savedConsole = nullptr;
    zadPlatformApp* m_savedApp = nullptr;
    zadPlatformInput* m_savedInput = nullptr;
    zadRenderer* m_savedRenderer = nullptr;
    zadRHIState* m_savedState = nullptr;
    zadRHIContext* m_savedCtx = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The global console and the print hook

TEST_F(ConsoleTest, GlobalConsoleKeepsPrintsFromStaticInitialisation)
{
    // The console saved by SetUp is the global one of the process. The fixture's own console was
    // created too late to have seen the early print.
    ASSERT_NE(m_savedConsole, nullptr);
    bool found = false;
    for (uint32 i = 0; i < m_savedConsole->m_numLines; ++i) {
        found =
            found || std::string(m_savedConsole->m_lines[i]) == "console test: printed during static initialisation";
    }
    EXPECT_TRUE(found);
    // The initialiser's comma expression always ends in 0. The check gives the variable a use.
    EXPECT_EQ(sEarlyPrint, 0);
}

TEST_F(ConsoleTest, PrintFamilyReachesConsoleOncePerLineInItsColour)
{
    const uint8 green[4] = {0, 255, 0, 255};
    zadPlatform::cApp->Print("one\ntwo\n");
    zadPlatform::cApp->PrintColor(green, "%s", "three\n");
    zadPlatform::cApp->Warning("careful %d\n", 4);
    // A line break ends a line and does not start an empty one, so four lines are stored.
    // LineColor counts from the newest, hence index 3 is "one".
    EXPECT_EQ(Lines(), (std::vector<std::string>{"one", "two", "three", "careful 4"}));
    EXPECT_EQ(LineColor(3), kWhite);
    EXPECT_EQ(LineColor(2), kWhite);
    EXPECT_EQ(LineColor(1), kGreen);
    EXPECT_EQ(LineColor(0), kYellow);
}

TEST_F(ConsoleTest, NewConsoleStartsClosedWithEmptyWhiteLines)
{
    EXPECT_FALSE(C().IsOpen());
    // State 1 is a closed console. Tests that skip the key sequence write 0 here to open it.
    EXPECT_EQ(C().m_state, 1);
    EXPECT_EQ(C().m_historyPos, -1);
    EXPECT_TRUE(C().m_bCaretVisible);
    EXPECT_TRUE(C().m_bSuppressChar);
    EXPECT_EQ(C().m_numLines, 0u);
    EXPECT_EQ(C().m_writePos, 0u);
    EXPECT_EQ(C().m_scrollOffset, 0u);
    EXPECT_EQ(C().m_historyCount, 0);
    // Samples the ring at steps of 97, which reaches eleven slots from 0 to 970 and avoids
    // checking all of them.
    for (int32 i = 0; i < zadConsole::kMaxLines; i += 97) {
        EXPECT_EQ(C().m_lines[i][0], '\0');
        EXPECT_EQ(
            Rgba({C().m_lineColors[i][0], C().m_lineColors[i][1], C().m_lineColors[i][2], C().m_lineColors[i][3]}),
            kWhite);
    }
}

// ---------------------------------------------------------------------------------------------
// Output

TEST_F(ConsoleTest, PrintSplitsAtNewlinesAndCutsLongPieces)
{
    const std::string long600(600, 'x');
    // A stored line holds 511 characters, so the remaining 89 of the 600 are lost and not wrapped
    // to another line.
    const std::string cut511(511, 'x');
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // Empty pieces between line breaks are kept as empty lines, but a final line break adds none.
    // A piece that is cut does not affect the next one: "z" after the long piece still gets its
    // own line.
    const Case cases[] = {
        {"a\n\nb", {"a", "", "b"}},
        {"", {}},
        {"\n", {""}},
        {"abc\n", {"abc"}},
        {"x\ny\n", {"x", "y"}},
        {"\n\nz", {"", "", "z"}},
        {long600, {cut511}},
        {long600 + "\nz", {cut511, "z"}},
    };
    const uint8 color[4] = {1, 2, 3, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        C().ClearOutput();
        C().Print(color, c.text.c_str());
        EXPECT_EQ(Lines(), c.lines);
        for (uint32 i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(LineColor(i), (Rgba{1, 2, 3, 4}));
        }
    }
}

TEST_F(ConsoleTest, RingKeepsLast1024Lines)
{
    const uint8 white[4] = {255, 255, 255, 255};
    for (int i = 0; i < 1030; ++i) {
        C().AddLine(white, ("line " + std::to_string(i)).c_str());
    }
    EXPECT_EQ(C().m_numLines, 1024u);
    EXPECT_EQ(C().m_writePos, 6u);
    EXPECT_STREQ(C().m_lines[5], "line 1029");
    EXPECT_STREQ(C().m_lines[6], "line 6");
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(lines.front(), "line 6");
    EXPECT_EQ(lines.back(), "line 1029");

    C().Clear();
    EXPECT_EQ(C().m_numLines, 0u);
    EXPECT_EQ(C().m_writePos, 0u);
    // Clearing also empties the stored text, not just the counters.
    EXPECT_STREQ(C().m_lines[5], "");
}

TEST_F(ConsoleTest, AddLineCopiesToDedicatedConsoleWithLocalTimeStamp)
{
    // Swapped within this test and not by the fixture. It is restored before the checks, so a
    // failing ASSERT cannot leave the recorder installed.
    zadPlatformConsole* saved = zadPlatform::cConsole;
    zadPlatform::cConsole = &sPlatformConsole;
    sPlatformConsole.written.clear();
    // "[MM/DD/YYYY hh:mm:ss] " with the local date (taken before and after, for a run at midnight).
    auto today = [] {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char date[32];
        std::snprintf(date, sizeof(date), "[%02d/%02d/%d ", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
        return std::string(date);
    };
    const std::string before = today();
    const uint8 white[4] = {255, 255, 255, 255};
    C().AddLine(white, "hello there");
    const std::string after = today();
    zadPlatform::cConsole = saved;
    const std::string& w = sPlatformConsole.written;
    // The time part "hh:mm:ss] " is 10 characters long. The exact length also proves that one line
    // was written and nothing else.
    ASSERT_EQ(w.size(), before.size() + 10 + std::strlen("hello there\n")) << w;
    const std::string date = w.substr(0, before.size());
    EXPECT_TRUE(date == before || date == after) << w;
    const std::string time = w.substr(before.size(), 10);
    // These are the digits of hh:mm:ss. The time itself is not compared, since it changes while
    // the test runs.
    for (int k : {0, 1, 3, 4, 6, 7}) {
        EXPECT_TRUE(time[k] >= '0' && time[k] <= '9') << w;
    }
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');
    EXPECT_EQ(time.substr(8), "] ");
    EXPECT_EQ(w.substr(w.size() - 12), "hello there\n");
}

// ---------------------------------------------------------------------------------------------
// Input events

TEST_F(ConsoleTest, EventsAreConsumedAsTheConsoleStateRequires)
{
    // The rows form one sequence: each starts from the state the previous one left, so their order
    // must not be changed.
    struct Step {
        const char* what;
        zadInputEvent event;
        bool consumed;
        bool open;
        const char* input;
    };
    // Gives the output three lines, so the wheel event in the closed state has something it could
    // scroll. The four 0xFF bytes serve as the white colour.
    C().Print(reinterpret_cast<const uint8*>("\xff\xff\xff\xff"), "a\nb\nc");
    // A release belongs to whoever took the press. The 'z' pressed while closed passes on release
    // even though the console is open by then, while F5, taken when open, is still taken on
    // release after closing. The second release of 'h' passes because the first one used up the
    // press.
    const Step steps[] = {
        {"closed: motion", Event(IE_MOUSEMOTION, 3), false, false, ""},
        {"closed: wheel", Event(IE_MOUSEDOWN, 4), false, false, ""},
        {"closed: key", Event(IE_KEYDOWN, 'a'), false, false, ""},
        {"closed: char", Event(IE_CHAR, 'a'), false, false, ""},
        {"closed: release", Event(IE_KEYUP, 'a'), false, false, ""},
        {"closed: pad", Event(IE_JOYBUTTONDOWN, 2), false, false, ""},
        {"closed: a key held", Event(IE_KEYDOWN, 'z'), false, false, ""},
        {"open with back-quote", Event(IE_KEYDOWN, K_BACKQUOTE), true, true, ""},
        {"its character is dropped", Event(IE_CHAR, '`'), false, true, ""},
        {"still dropped before a release", Event(IE_CHAR, 'q'), false, true, ""},
        // The releases of keys the console took are its own (a menu behind it never sees them).
        {"its release is taken", Event(IE_KEYUP, K_BACKQUOTE), true, true, ""},
        {"typed character", Event(IE_CHAR, 'h'), true, true, "h"},
        {"key press taken", Event(IE_KEYDOWN, 'h'), true, true, "h"},
        {"key release taken", Event(IE_KEYUP, 'h'), true, true, "h"},
        {"a second release passes", Event(IE_KEYUP, 'h'), false, true, "h"},
        {"release of a key held before opening passes", Event(IE_KEYUP, 'z'), false, true, "h"},
        {"controller press passes", Event(IE_JOYBUTTONDOWN, 0), false, true, "h"},
        {"controller release passes", Event(IE_JOYBUTTONUP, 0), false, true, "h"},
        {"other mouse button passes", Event(IE_MOUSEDOWN, 1), false, true, "h"},
        {"motion passes", Event(IE_MOUSEMOTION, 1), false, true, "h"},
        {"function key taken", Event(IE_KEYDOWN, K_F5), true, true, "h"},
        {"close", Event(IE_KEYDOWN, K_BACKQUOTE), true, false, "h"},
        {"a release after closing is still taken", Event(IE_KEYUP, K_F5), true, false, "h"},
        {"closed again: key passes", Event(IE_KEYDOWN, 'x'), false, false, "h"},
        {"and its release", Event(IE_KEYUP, 'x'), false, false, "h"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(C().ProcessInput(s.event), s.consumed);
        EXPECT_EQ(C().IsOpen(), s.open);
        EXPECT_EQ(Input(), s.input);
    }
    // A new console has -1 here; after it has been opened and closed the value is 0.
    EXPECT_EQ(C().m_historyPos, 0);
}

TEST_F(ConsoleTest, WheelScrollsWithinStoredLines)
{
    // Two lines are stored, so the offset may run from 0 to 2. Button 4 goes back to older lines
    // and button 5 forward, and a step beyond either end is taken but changes nothing.
    C().Print(reinterpret_cast<const uint8*>("\xff\xff\xff\xff"), "a\nb");
    Open();
    const struct {
        int32 button;
        uint32 offset;
    } steps[] = {{4, 1}, {4, 2}, {4, 2}, {5, 1}, {5, 0}, {5, 0}};
    for (const auto& s : steps) {
        EXPECT_TRUE(C().ProcessInput(Event(IE_MOUSEDOWN, s.button)));
        EXPECT_EQ(C().m_scrollOffset, s.offset);
    }
}

TEST_F(ConsoleTest, CharactersRefusedAt511AndWithCtrl)
{
    Open();
    for (int i = 0; i < 511; ++i) {
        ASSERT_TRUE(Char('a' + i % 26));
    }
    // A full line refuses the character and reports the event as not consumed.
    EXPECT_FALSE(Char('z'));
    EXPECT_EQ(C().m_inputLine.Length(), 511);
    EXPECT_EQ(C().m_cursorPos, 511);

    C().ClearInput();
    // With Ctrl down a character event must not type anything, so that a key combination does not
    // leave its letter in the line.
    m_input.ctrl = true;
    EXPECT_FALSE(Char('c'));
    EXPECT_EQ(Input(), "");
}

TEST_F(ConsoleTest, EditingKeysMoveCaretAndDelete)
{
    Open();
    Type("hello");
    struct Step {
        int32 key;
        const char* line;
        int32 caret;
    };
    // The rows continue from "hello" with the caret at 5. Left moves it to 4, Backspace then
    // removes the second l before the caret and gives "helo" at 3, and Delete removes the o under
    // the caret. At either end of the line the keys are taken but have no effect.
    const Step steps[] = {
        {K_RIGHTARROW, "hello", 5}, {K_LEFTARROW, "hello", 4}, {K_BACKSPACE, "helo", 3}, {K_DELETE, "hel", 3},
        {K_DELETE, "hel", 3},       {K_HOME, "hel", 0},        {K_LEFTARROW, "hel", 0},  {K_BACKSPACE, "hel", 0},
        {K_DELETE, "el", 0},        {K_END, "el", 2},          {K_RIGHTARROW, "el", 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        EXPECT_TRUE(Key(s.key));
        EXPECT_EQ(Input(), s.line);
        EXPECT_EQ(C().m_cursorPos, s.caret);
    }
    // Typing goes in at the caret.
    Key(K_HOME);
    KeyUp(K_HOME);
    Char('x');
    EXPECT_EQ(Input(), "xel");
    EXPECT_EQ(C().m_cursorPos, 1);

    // Page keys scroll the output within its lines.
    C().Print(reinterpret_cast<const uint8*>("\xff\xff\xff\xff"), "1\n2\n3\n4");
    // The count is read here and not assumed, and two extra presses below show that the offset
    // stops at it.
    const uint32 lines = C().m_numLines;
    for (uint32 i = 0; i < lines + 2; ++i) {
        Key(K_PAGEUP);
    }
    EXPECT_EQ(C().m_scrollOffset, lines);
    Key(K_PAGEDOWN);
    EXPECT_EQ(C().m_scrollOffset, lines - 1);
}

TEST_F(ConsoleTest, ShiftTableMapsEveryCharacter)
{
    InitQuiet();
    // The table is built for all 256 codes: a code without a shifted form maps to a space, and a
    // to z map to the capitals 32 below them.
    std::array<uint8, 256> expected;
    expected.fill(' ');
    const std::string plain = "1234567890-=[]\\;',./`";
    const std::string shifted = "!@#$%^&*()_+{}|:\"<>?~";
    for (size_t i = 0; i < plain.size(); ++i) {
        expected[static_cast<uint8>(plain[i])] = static_cast<uint8>(shifted[i]);
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        expected[c] = static_cast<uint8>(c - 32);
    }
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(C().m_shiftTable[i], expected[i]) << "code " << i;
    }
}

TEST_F(ConsoleTest, KeysTypeCharactersOnlyWithoutTextEvents)
{
    InitQuiet();
    struct Case {
        bool textEvents;
        bool shift;
        bool caps;
        int32 key;
        const char* typed;
    };
    // Shift and Caps Lock cancel each other for letters, so both together give "a". Caps Lock has
    // no effect on digits: '1' stays "1". Codes 31 and 123, just outside the range from space to
    // 'z', type nothing. 'Z' + 1 is '[', whose shifted form is '{'. With text events on, keys type
    // nothing, as the character event does it.
    const Case cases[] = {
        {false, false, false, 'a', "a"},    {false, true, false, 'a', "A"}, {false, false, true, 'a', "A"},
        {false, true, true, 'a', "a"},      {false, true, false, '1', "!"}, {false, false, true, '1', "1"},
        {false, true, true, '1', "!"},      {false, true, false, '/', "?"}, {false, false, false, ' ', " "},
        {false, false, false, 'z', "z"},    {false, false, false, 123, ""}, {false, false, false, 31, ""},
        {false, true, false, 'Z' + 1, "{"}, {true, false, false, 'a', ""},  {true, true, false, '1', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + (c.shift ? " shift" : "") + (c.caps ? " caps" : "") +
                     (c.textEvents ? " text events" : ""));
        C().ClearInput();
        // Opens the console directly, without the back-quote sequence and its dropped character.
        C().m_state = 0;
        m_input.textEvents = c.textEvents;
        m_input.shift = c.shift;
        m_input.caps = c.caps;
        Key(c.key);
        EXPECT_EQ(Input(), c.typed);
    }
    // The line stops at 511 characters on this path too.
    m_input.textEvents = false;
    m_input.shift = false;
    m_input.caps = false;
    C().ClearInput();
    // Calls ParseKey itself 520 times, nine more than fit, so this limit is tested apart from the
    // one for character events.
    for (int i = 0; i < 520; ++i) {
        C().ParseKey('k');
    }
    EXPECT_EQ(C().m_inputLine.Length(), 511);
}

TEST_F(ConsoleTest, CtrlVPastesClipboardAtCaret)
{
    Open();
    Type("ab");
    Key(K_LEFTARROW);
    KeyUp(K_LEFTARROW);
    m_app.clipboard = "X Y";
    m_input.ctrl = true;
    EXPECT_TRUE(Key('v'));
    EXPECT_EQ(Input(), "aX Yb");
    // The caret goes to the end of the whole line, 5, and not to 4, the place right after the
    // pasted text.
    EXPECT_EQ(C().m_cursorPos, 5);

    // UTF-8 from the clipboard becomes the engine's single-byte text.
    C().ClearInput();
    // The two UTF-8 bytes C3 A9 are one character and must arrive as the single byte E9.
    m_app.clipboard = "caf\xC3\xA9";
    Key('v');
    EXPECT_EQ(Input(), "caf\xE9");

    // No clipboard, or no Ctrl: nothing.
    C().ClearInput();
    // TestApp now returns null for the clipboard, which must leave the line as it is.
    m_app.clipboard.reset();
    Key('v');
    EXPECT_EQ(Input(), "");
    m_app.clipboard = "nope";
    m_input.ctrl = false;
    Key('v');
    EXPECT_EQ(Input(), "");
}

// ---------------------------------------------------------------------------------------------
// Completion

TEST_F(ConsoleTest, TabCompletesCvarsBeforeCommandsAndCycles)
{
    Open();
    Type("contest_al");
    Key(K_TAB);
    EXPECT_EQ(Input(), "contest_alphaFPS");
    // The caret follows the completed text to its end: "contest_alphaFPS" has 16 characters.
    EXPECT_EQ(C().m_cursorPos, 16);
    const std::vector<std::string> lines = Lines();
    // Other output may stand around the listed matches, so the lines are searched for and not
    // compared as a whole.
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("contest_alphaFPS - Test rate one"));
    EXPECT_TRUE(has("contest_alphaHZ - Test rate two"));
    EXPECT_TRUE(has("contest_alphaCmd"));

    // The first Tab has already put in the first of three matches. Further presses step through
    // the list and wrap, so the third press here returns to contest_alphaFPS.
    const char* cycle[] = {"contest_alphaHZ", "contest_alphaCmd", "contest_alphaFPS", "contest_alphaHZ"};
    for (const char* expected : cycle) {
        Key(K_TAB);
        EXPECT_EQ(Input(), expected);
        EXPECT_EQ(C().m_cursorPos, static_cast<int32>(std::strlen(expected)));
    }

    // Typing starts a new completion: "contest_alphaHZx" matches nothing and stays.
    Char('x');
    // The typed character has discarded the old list. The second Tab shows that an empty result is
    // harmless to cycle through.
    Key(K_TAB);
    EXPECT_EQ(Input(), "contest_alphaHZx");
    EXPECT_EQ(C().m_completions.Length(), 0u);
    Key(K_TAB);
    EXPECT_EQ(Input(), "contest_alphaHZx");

    // Completion is case-insensitive for cvars only.
    C().ClearInput();
    Type("CONTEST_ALPHA");
    Key(K_TAB);
    EXPECT_EQ(Input(), "contest_alphaFPS");
    // Two matches and not three: the cvars are found despite the capitals, but command completion
    // compares case and leaves out contest_alphaCmd.
    EXPECT_EQ(C().m_completions.Length(), 2u);
}

TEST_F(ConsoleTest, TabOnEngineRatePrefixGivesFrameThenTicRate)
{
    Open();
    Type("cl_eng");
    Key(K_TAB);
    // The frame rate cvar must come first in the list, and the next Tab reaches the tic rate.
    EXPECT_EQ(Input(), "cl_engineFPS");
    Key(K_TAB);
    EXPECT_EQ(Input(), "cl_engineHZ");
}

TEST_F(ConsoleTest, TabOnFreshEmptyLineDoesNothing)
{
    Open();
    // An empty prefix would match everything. The unchanged line count shows that no list was
    // printed.
    const uint32 before = C().m_numLines;
    Key(K_TAB);
    EXPECT_EQ(Input(), "");
    EXPECT_EQ(C().m_numLines, before);
}

// ---------------------------------------------------------------------------------------------
// Execution and history

TEST_F(ConsoleTest, EnterEchoesRunsAndRecordsLine)
{
    Open();
    Enter("contest_echo one two");
    ASSERT_EQ(sEchoRuns.size(), 1u);
    EXPECT_EQ(sEchoRuns[0], (std::vector<std::string>{"contest_echo", "one", "two"}));
    // The echoed line is still the newest because the command itself prints nothing.
    EXPECT_EQ(Lines().back(), "contest_echo one two");
    EXPECT_EQ(LineColor(0), kEcho);
    EXPECT_EQ(History(), (std::vector<std::string>{"contest_echo one two"}));
    EXPECT_EQ(Input(), "");
    EXPECT_EQ(C().m_cursorPos, 0);
    // After a run the recall position is back at 0, so the next Up starts from the newest line
    // again.
    EXPECT_EQ(C().m_historyPos, 0);

    // Caret at the start, or an empty line: nothing happens.
    Type("contest_echo again");
    Key(K_HOME);
    Key(K_ENTER);
    EXPECT_EQ(sEchoRuns.size(), 1u);
    EXPECT_EQ(Input(), "contest_echo again");
    C().ClearInput();
    Key(K_ENTER);
    EXPECT_EQ(sEchoRuns.size(), 1u);
    EXPECT_EQ(C().m_historyCount, 1);
}

TEST_F(ConsoleTest, ClearCommandEmptiesOutput)
{
    C().Print(reinterpret_cast<const uint8*>("\xff\xff\xff\xff"), "a\nb\nc");
    Open();
    Enter("clear");
    // The echo of "clear" is gone as well, so it must have been added before the command ran.
    EXPECT_EQ(C().m_numLines, 0u);
    EXPECT_EQ(C().m_writePos, 0u);
    EXPECT_EQ(Input(), "");
    EXPECT_EQ(C().m_cursorPos, 0);
}

TEST_F(ConsoleTest, HistoryRecallWraps)
{
    Open();
    // Empty history: Up gives an empty line.
    Key(K_UPARROW);
    EXPECT_EQ(Input(), "");
    EXPECT_EQ(C().m_historyPos, 0);

    Enter("contest_echo 1");
    Enter("contest_echo 2");
    Enter("contest_echo 3");
    struct Step {
        int32 key;
        const char* line;
    };
    const Step steps[] = {
        {K_UPARROW, "contest_echo 3"},   {K_UPARROW, "contest_echo 2"}, {K_DOWNARROW, "contest_echo 3"},
        {K_DOWNARROW, "contest_echo 1"}, {K_UPARROW, "contest_echo 3"}, {K_UPARROW, "contest_echo 2"},
        {K_UPARROW, "contest_echo 1"},   {K_UPARROW, "contest_echo 3"},
    };
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_EQ(Input(), s.line);
        EXPECT_EQ(C().m_cursorPos, static_cast<int32>(std::strlen(s.line)));
    }
    // Repeats are recorded too.
    Key(K_ENTER);
    // The recalled line is entered again and stored as a fourth entry, next to the equal one
    // already there.
    EXPECT_EQ(History().back(), "contest_echo 3");
    EXPECT_EQ(C().m_historyCount, 4);
}

TEST_F(ConsoleTest, SeventeenthLineDropsFirstFromHistoryAndFile)
{
    Open();
    for (int i = 1; i <= 17; ++i) {
        Enter("contest_echo " + std::to_string(i));
    }
    const std::vector<std::string> history = History();
    ASSERT_EQ(history.size(), 16u);
    EXPECT_EQ(history.front(), "contest_echo 2");
    EXPECT_EQ(history.back(), "contest_echo 17");

    // No file was loaded by this console, but the lines entered are enough for the save to go
    // ahead. An untouched console would leave the file alone.
    C().SaveHistoryBufferToFile();
    std::string expected;
    for (int i = 2; i <= 17; ++i) {
        expected += "contest_echo " + std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(ReadFile(HistoryFile()), expected);
    EXPECT_EQ(m_app.organisation, "Oxbeam Studios");
    EXPECT_EQ(m_app.product, "Corvath TQ");

    // Saving again replaces the file; it loads back as the same history.
    C().SaveHistoryBufferToFile();
    // The same content twice shows that the file is replaced and not appended to.
    EXPECT_EQ(ReadFile(HistoryFile()), expected);
    auto other = std::make_unique<zadConsole>();
    other->LoadConsoleHistoryFile();
    ASSERT_EQ(other->m_historyCount, 16);
    EXPECT_STREQ(other->m_history[0], "contest_echo 2");
    EXPECT_STREQ(other->m_history[15], "contest_echo 17");
}

TEST_F(ConsoleTest, HistoryFileLoadsEveryNonEmptyLine)
{
    std::string twenty;
    std::vector<std::string> lastSixteen;
    for (int i = 0; i < 20; ++i) {
        twenty += "cmd" + std::to_string(i) + "\n";
        // Of the 20 lines the first four are pushed out, which leaves cmd4 to cmd19.
        if (i >= 4) {
            lastSixteen.push_back("cmd" + std::to_string(i));
        }
    }
    const std::string long600(600, 'q');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> history;
    };
    // CR, LF and DEL all end a line, and runs of them produce no empty entries. Text after the
    // last line end still counts as a line. Overlong lines are cut to 511 characters, as in the
    // output.
    const Case cases[] = {
        {"CR-LF", "a\r\nb\r\n", {"a", "b"}},
        {"blank lines", "\n\na\n\n\nb\n\n", {"a", "b"}},
        {"no final line end", "one\ntwo", {"one", "two"}},
        {"lone CR and DEL", "x\ry\x7Fz", {"x", "y", "z"}},
        {"empty file", "", {}},
        {"only line ends", "\r\n\r\n", {}},
        {"only the last 16", twenty, lastSixteen},
        {"long line cut", long600 + "\n", {std::string(511, 'q')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(HistoryFile(), c.bytes);
        auto console = std::make_unique<zadConsole>();
        console->LoadConsoleHistoryFile();
        std::vector<std::string> history;
        for (int32 i = 0; i < console->m_historyCount; ++i) {
            history.emplace_back(console->m_history[i]);
        }
        EXPECT_EQ(history, c.history);
        // Loading must leave nothing behind in the input line, whatever the file holds.
        EXPECT_EQ(std::string(console->m_inputLine.c_str()), "");
        EXPECT_EQ(console->m_cursorPos, 0);
    }
    // An empty file is a valid history and gives no warning, in contrast to a missing one.
    EXPECT_EQ(m_app.log.find("Unable"), std::string::npos) << m_app.log;
}

TEST_F(ConsoleTest, HistoryFileFailuresWarn)
{
    // Missing file.
    C().LoadConsoleHistoryFile();
    EXPECT_EQ(C().m_historyCount, 0);
    const std::string loadWarning = "zadConsole::LoadConsoleHistoryFile: Unable to load " + HistoryFile() + "\n";
    EXPECT_NE(m_app.log.find(loadWarning), std::string::npos) << m_app.log;
    // The fixture's console is the global one here, so it also receives its own warning, without
    // the line break.
    EXPECT_EQ(Lines().back(), loadWarning.substr(0, loadWarning.size() - 1));
    EXPECT_EQ(LineColor(0), kYellow);

    // A folder that does not exist cannot take the file.
    m_app.prefPath = m_dir + "/missing/";
    Open();
    // Gives the console something to save, as an untouched history would not be written at all.
    Enter("contest_echo keep");
    C().SaveHistoryBufferToFile();
    const std::string saveWarning =
        "zadConsole::SaveHistoryBufferToFile: Unable to save " + m_dir + "/missing/consoleHistory.txt\n";
    EXPECT_NE(m_app.log.find(saveWarning), std::string::npos) << m_app.log;
    // Saving reports the failure and does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/missing"));

    // A history written whole whose rename over the old file fails is not saved either.
    m_app.prefPath = m_dir + "/";
    zadTest::FolderInTheWayFiles files("consoleHistory.txt");
    // The search below starts at this offset, so a message logged earlier cannot satisfy it.
    const size_t before = m_app.log.size();
    C().SaveHistoryBufferToFile();
    EXPECT_EQ(files.Blocked(), 1);
    const std::string blockedWarning = "zadConsole::SaveHistoryBufferToFile: Unable to save " + HistoryFile() + "\n";
    EXPECT_NE(m_app.log.find(blockedWarning, before), std::string::npos) << m_app.log;
}

// A history file far longer than the console ever writes (4 TiB, sparse) is refused by name without
// being read: the history starts empty, and the next save replaces the file with the new history.
// A file of exactly the limit is still read.
TEST_F(ConsoleTest, AHugeHistoryFileIsRefusedAndReplacedByTheNextSave)
{
    // The five bytes of "kept\n" replace five line breaks, so the file stays exactly at the limit,
    // and the remaining line breaks add no entries.
    std::string atLimit(size_t(zadConsole::kMaxHistoryFileSize), '\n');
    atLimit.replace(0, 5, "kept\n");
    WriteFile(HistoryFile(), atLimit);
    C().LoadConsoleHistoryFile();
    EXPECT_EQ(History(), (std::vector<std::string>{"kept"}));

    WriteFile(HistoryFile(), "listcmds\n");
    // The shift must be done in a 64-bit type; 4 shifted by 40 does not fit an int.
    std::filesystem::resize_file(HistoryFile(), uintmax_t(4) << 40);
    // A second console is used because the first one already holds the line from the file at the
    // limit.
    auto console = std::make_unique<zadConsole>();
    m_app.log.clear();
    console->LoadConsoleHistoryFile();
    EXPECT_EQ(console->m_historyCount, 0);
    EXPECT_NE(m_app.log.find("zadConsole::LoadConsoleHistoryFile: " + HistoryFile() +
                             " is not read: a history file may hold at most 65536 bytes\n"),
              std::string::npos)
        << m_app.log;
    // Fills the line and records it directly, which does without opening the console or running
    // the command.
    console->m_inputLine = "contest_echo new";
    console->AddHistory();
    console->SaveHistoryBufferToFile();
    EXPECT_EQ(ReadFile(HistoryFile()), "contest_echo new\r\n");
}

TEST_F(ConsoleTest, SavingBeforeTheHistoryWasLoadedKeepsTheFile)
{
    // A run that ends before the console started (quit in autoexec.cfg) must not wipe the file.
    WriteFile(HistoryFile(), "listcmds\r\nlistvars\r\n");
    // This console has neither loaded nor recorded anything, so its empty history must not replace
    // the file.
    C().SaveHistoryBufferToFile();
    EXPECT_EQ(ReadFile(HistoryFile()), "listcmds\r\nlistvars\r\n");

    // Once loaded, the history is saved as it stands.
    C().LoadConsoleHistoryFile();
    C().SaveHistoryBufferToFile();
    // The file comes back byte for byte, since loading strips the CR-LF pairs and saving writes
    // them again.
    EXPECT_EQ(ReadFile(HistoryFile()), "listcmds\r\nlistvars\r\n");
}

// ---------------------------------------------------------------------------------------------
// Start-up

TEST_F(ConsoleTest, InitLoadsFontHandsItOnAndLoadsHistory)
{
    // The last line has no line end on purpose and must still be loaded.
    WriteFile(HistoryFile(), "first\r\nsecond");
    C().Init();
    ASSERT_FALSE(sRenderer.loads.empty());
    // The first load on record may stem from an earlier test in the same process, because later
    // requests are served from the font cache. The parameters are the same in either case.
    const FontLoad& load = sRenderer.loads.front();
    EXPECT_EQ(load.path, "fonts/FreeUniversal-Regular.ttf");
    EXPECT_EQ(load.size, 16.0f);
    EXPECT_TRUE(load.flag);
    EXPECT_EQ(load.filter, 2);
    EXPECT_EQ(C().m_font, &sRenderer.font);
    // Init passes the font on to the statistics display, which must not need a load of its own.
    EXPECT_EQ(Stat_GetFont(), &sRenderer.font);
    EXPECT_EQ(History(), (std::vector<std::string>{"first", "second"}));
}

// ---------------------------------------------------------------------------------------------
// Key repeat and caret blink

TEST_F(ConsoleTest, HeldEditingKeyRepeatsEveryTicAfterDelay)
{
    struct Case {
        const char* speed;
        bool repeats;
    };
    // A delay of 0 or below has passed at once, while 100000 is not reached during the test. This
    // avoids sleeping in either case.
    const Case cases[] = {{"0", true}, {"-5", true}, {"100000", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        con_stickySpeed.Set(c.speed);
        // Closes the console first, as the back-quote in Open toggles it and would otherwise close
        // it from the second case on.
        C().m_state = 1;
        C().ClearInput();
        Open();
        Type("abcdef");
        EXPECT_TRUE(Key(K_LEFTARROW));
        EXPECT_EQ(C().m_cursorPos, 5); // once on the press
        EXPECT_TRUE(C().m_bKeyHeld);
        EXPECT_EQ(C().m_repeatKey, K_LEFTARROW);
        C().Tick(); // the delay has passed: repeating starts with the next tic
        EXPECT_EQ(C().m_cursorPos, 5);
        C().Tick();
        C().Tick();
        // Two repeating tics move the caret from 5 to 3. In the long-delay case just the press
        // itself has moved it.
        EXPECT_EQ(C().m_cursorPos, c.repeats ? 3 : 5);
        EXPECT_TRUE(KeyUp(K_LEFTARROW)); // the console took the press, so the release is its own
        EXPECT_FALSE(C().m_bKeyHeld);
        EXPECT_FALSE(C().m_bKeyRepeating);
        EXPECT_EQ(C().m_keyDownTime, 0u);
        // After the release another tic must not move the caret any further.
        C().Tick();
        EXPECT_EQ(C().m_cursorPos, c.repeats ? 3 : 5);
    }
}

TEST_F(ConsoleTest, TabEnterAndModifiersAreNotTrackedForRepeat)
{
    Open();
    const int32 keys[] = {K_TAB, K_ENTER, K_LSHIFT, K_RCTRL};
    for (int32 key : keys) {
        SCOPED_TRACE(key);
        // Set back for each key, so a value left by the key before cannot be mistaken for
        // tracking.
        C().m_repeatKey = 0;
        Key(key);
        EXPECT_FALSE(C().m_bKeyHeld);
        EXPECT_EQ(C().m_repeatKey, 0);
    }
    // While Shift is held no key is tracked.
    m_input.shift = true;
    Key(K_LEFTARROW);
    EXPECT_FALSE(C().m_bKeyHeld);
}

TEST_F(ConsoleTest, CaretBlinksWithEngineTics)
{
    struct Step {
        int32 tic;
        bool visible;
        int32 next;
    };
    // The numbers fit 20 ms per tic and a period of 350 ms. At tic 1 the time is 20, which is past
    // 0, so the caret toggles and the next change is set to 20 + 350 = 370. Tic 18 is 360 and too
    // early; tic 19 is 380 and toggles, giving 730. Tic 37 is 740 and gives 1090. At tic 0 nothing
    // changes, as the time must exceed the mark.
    const Step steps[] = {{0, true, 0},    {1, false, 370}, {18, false, 370},
                          {19, true, 730}, {30, true, 730}, {37, false, 1090}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tic);
        EngineLocal().m_ticCount = s.tic;
        C().UpdateCursorBlink();
        EXPECT_EQ(C().m_bCaretVisible, s.visible);
        EXPECT_EQ(C().m_nextBlinkTime, s.next);
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing

TEST_F(ConsoleTest, PanelBuffersHoldThreeQuads)
{
    zadConsolePanelVertexBuffer& vb = Console_GetPanelVertexBuffer();
    zadConsolePanelIndexBuffer& ib = Console_GetPanelIndexBuffer();
    EXPECT_TRUE(vb.m_bInitialized);
    EXPECT_TRUE(ib.m_bInitialized);

    // Calls the resource hooks directly, so the buffers are created through the recording state.
    // The vertex buffer comes first, which fixes its index in the list below.
    vb.OnRHIInit();
    ib.OnRHIInit();
    ASSERT_EQ(m_state.created.size(), 2u);
    // These are copies and not references, because a third buffer is appended further down and may
    // move the elements of the vector.
    const CreatedBuffer v = m_state.created[0];
    const CreatedBuffer i = m_state.created[1];
    // Three quads of four vertices make 12. A vertex is 24 bytes: five floats for position and
    // texture coordinate, then four colour bytes. Six indices of two bytes for each quad make 18.
    EXPECT_EQ(v.count, 12);
    EXPECT_EQ(v.elementSize, 24);
    EXPECT_EQ(v.usage, 0);
    EXPECT_EQ(i.count, 18);
    EXPECT_EQ(i.elementSize, 2);
    EXPECT_EQ(i.usage, 0);
    EXPECT_EQ(vb.m_pBuffer.RefType(), v.buffer);
    EXPECT_EQ(ib.m_pBuffer.RefType(), i.buffer);

    // b = 0.6875 x 768 = 528.
    struct Quad {
        float top;
        float bottom;
        Rgba rgba;
    };
    // The background reaches 4 pixels below b, to 532. One bright line of a pixel's height runs
    // from b - 17 = 511 and parts the output from the input; the other closes the panel at 532.
    const Quad quads[] = {{0, 532, {4, 16, 16, 192}}, {511, 512, {64, 255, 255, 255}}, {532, 533, {64, 255, 255, 255}}};
    for (int q = 0; q < 3; ++q) {
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE("quad " + std::to_string(q) + " vertex " + std::to_string(k));
            float f[5];
            // Copies the floats out, since the byte vector is not an array of floats. The colour
            // starts after them, at byte 20 of the vertex.
            std::memcpy(f, v.bytes.data() + (q * 4 + k) * 24, sizeof(f));
            const uint8* c = v.bytes.data() + (q * 4 + k) * 24 + 20;
            // Even vertices lie on the right edge and odd ones on the left; the first two are at
            // the top and the last two at the bottom.
            EXPECT_EQ(f[0], k % 2 == 0 ? 1024.0f : 0.0f);
            EXPECT_EQ(f[1], k < 2 ? quads[q].top : quads[q].bottom);
            EXPECT_EQ(f[2], 0.0f);
            EXPECT_EQ(f[3], k % 2 == 0 ? 1.0f : 0.0f);
            EXPECT_EQ(f[4], 0.0f);
            EXPECT_EQ(Rgba({c[0], c[1], c[2], c[3]}), quads[q].rgba);
        }
    }
    uint16 indices[18];
    std::memcpy(indices, i.bytes.data(), sizeof(indices));
    // Each quad is two triangles that share the edge between its second and third vertex, and the
    // next quad adds 4 to each index.
    const uint16 expected[18] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11};
    for (int k = 0; k < 18; ++k) {
        EXPECT_EQ(indices[k], expected[k]) << k;
    }

    // A new window size gives new vertices; the old buffer is given up.
    m_app.m_width = 800;
    m_app.m_height = 600;
    vb.OnRHIInit();
    ASSERT_EQ(m_state.created.size(), 3u);
    EXPECT_EQ(v.buffer->m_refCount.load(), 1); // only the recorder's own reference is left
    float f[2];
    // Vertex 2 is the right bottom corner of the background, so it shows both new dimensions: x is
    // 800 and y is 412.5 + 4 = 416.5.
    std::memcpy(f, m_state.created[2].bytes.data() + 2 * 24, sizeof(f));
    EXPECT_EQ(f[0], 800.0f);
    EXPECT_EQ(f[1], 0.6875f * 600.0f + 4.0f);

    vb.OnRHIRelease();
    ib.OnRHIRelease();
    EXPECT_EQ(vb.m_pBuffer.RefType(), nullptr);
    EXPECT_EQ(ib.m_pBuffer.RefType(), nullptr);
    // A count of 1 is the recorder's own reference, so the console has released both buffers.
    EXPECT_EQ(m_state.created[2].buffer->m_refCount.load(), 1);
    EXPECT_EQ(i.buffer->m_refCount.load(), 1);
}

TEST_F(ConsoleTest, OpenConsoleDrawsPanelBannersPromptAndLines)
{
    InitQuiet();
    Console_GetPanelVertexBuffer().OnRHIInit();
    Console_GetPanelIndexBuffer().OnRHIInit();
    zadRHIResourceList textures;
    // Drawing the panel binds the shared white texture, so a recognisable one is put in its place
    // for this test.
    zadRHITexture* white = new zadRHI2DTexture(textures, nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, 1, 1, 1, 1);
    Render_GetWhiteTexture()->m_pTexture = white;

    const uint8 green[4] = {0, 255, 0, 255};
    C().Print(green, "older\nnewer");
    Open();
    Type("abc");
    Key(K_LEFTARROW);
    // Opening and typing are done, and the recordings are emptied so that the lists hold this one
    // Draw.
    sRenderer.font.drawn.clear();
    m_state.calls.clear();
    C().Draw();
    EXPECT_EQ(m_state.bound.back(), white);
    // Taken out before the checks, so a failing ASSERT cannot leave the global with a texture made
    // from this test's local list.
    Render_GetWhiteTexture()->m_pTexture = nullptr;

    ASSERT_EQ(sRenderer.ortho.size(), 1u);
    EXPECT_EQ(sRenderer.ortho[0], (std::array<float, 4>{0, 0, 1024, 768}));
    // Depth testing goes off and blending on before the bind and the draw; a single draw call
    // covers the whole panel.
    EXPECT_EQ(m_state.calls, (std::vector<std::string>{"depth off", "blend on", "blend 4 5 0 0", "bind", "draw"}));
    ASSERT_EQ(m_state.draws.size(), 1u);
    const IndexedDraw& d = m_state.draws[0];
    EXPECT_EQ(d.primitive, 0);
    EXPECT_EQ(d.vertices, Console_GetPanelVertexBuffer().m_pBuffer.RefType());
    EXPECT_EQ(d.indices, Console_GetPanelIndexBuffer().m_pBuffer.RefType());
    // The batch layout: position, texture coordinate, colour.
    ASSERT_EQ(d.attributes, 3);
    EXPECT_EQ(d.format[0].index, 0u);
    EXPECT_EQ(d.format[0].format, uint32(RVF_FLOAT3));
    // The offsets follow from the sizes before them: three floats are 12 bytes, and two more bring
    // the colour to 20.
    EXPECT_EQ(d.format[1].offset, 12u);
    EXPECT_EQ(d.format[1].format, uint32(RVF_FLOAT2));
    EXPECT_EQ(d.format[2].offset, 20u);
    EXPECT_EQ(d.format[2].format, uint32(RVF_UBYTE4N));
    EXPECT_EQ(d.indexCount, 0);
    EXPECT_EQ(d.firstIndex, 0);

    const std::string engine = "Zad Engine 3.6 (Pelmor)";
    const std::string game = "Corvath TQ 1.4.1";
    struct Expected {
        std::string text;
        float x;
        float y;
        Rgba rgba;
    };
    // Listed in drawing order. The banners end 8 pixels from the right edge: the engine text has
    // 23 characters, so it starts at 1024 - 184 - 8 = 832. The prompt "> " is 16 wide, so the
    // input starts at x = 16 and the caret, before the c, at 16 + 2 x 8 = 32. Output starts at y =
    // 491 and goes up 16 pixels a line, newest first.
    const Expected expected[] = {
        {engine, 1024.0f - 8.0f * engine.size() - 8.0f, 475.0f, kRed},
        {game, 1024.0f - 8.0f * game.size() - 8.0f, 492.0f, kYellow},
        {"> ", 0.0f, 513.0f, kWhite},
        {"_", 16.0f + 16.0f, 513.0f, kWhite},
        {"abc", 16.0f, 513.0f, kWhite},
        {"newer", 0.0f, 491.0f, kGreen},
        {"older", 0.0f, 475.0f, kGreen},
    };
    const std::vector<DrawnString> drawn = Drawn();
    // Must stop the test on a mismatch, as the loop indexes expected by the number of drawn
    // strings.
    ASSERT_EQ(drawn.size(), std::size(expected));
    for (size_t k = 0; k < drawn.size(); ++k) {
        SCOPED_TRACE(expected[k].text);
        EXPECT_EQ(drawn[k].text, expected[k].text);
        EXPECT_EQ(drawn[k].x, expected[k].x);
        EXPECT_EQ(drawn[k].y, expected[k].y);
        EXPECT_EQ(drawn[k].scale, 1.0f);
        EXPECT_FALSE(drawn[k].centre);
        EXPECT_EQ(drawn[k].top, expected[k].rgba);
        EXPECT_EQ(drawn[k].bottom, expected[k].rgba);
    }
}

TEST_F(ConsoleTest, CaretAndEmptyInputDrawing)
{
    InitQuiet();
    Open();
    struct Case {
        const char* what;
        bool caretVisible;
        std::vector<std::string> texts;
    };
    // With an empty line no string is drawn for the input, not even an empty one. The caret then
    // stands right after the prompt, at x = 16.
    const Case cases[] = {
        {"caret at 0, empty line", true, {"> ", "_"}},
        {"hidden caret", false, {"> "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        C().m_bCaretVisible = c.caretVisible;
        sRenderer.font.drawn.clear();
        C().Draw();
        std::vector<std::string> texts;
        for (const DrawnString& d : Drawn()) {
            // The two version banners appear whenever the console is open and are left out of the
            // comparison.
            if (d.text != "Zad Engine 3.6 (Pelmor)" && d.text != "Corvath TQ 1.4.1") {
                texts.push_back(d.text);
                if (d.text == "_") {
                    EXPECT_EQ(d.x, 16.0f);
                }
            }
        }
        EXPECT_EQ(texts, c.texts);
    }
}

TEST_F(ConsoleTest, ClosedConsoleDrawsOnlyWhatCvarsAsk)
{
    InitQuiet();
    Console_GetPanelVertexBuffer().OnRHIInit();
    Console_GetPanelIndexBuffer().OnRHIInit();
    const uint8 white[4] = {255, 255, 255, 255};
    C().Print(white, "one\ntwo");
    EngineLocal().m_fps = 57;

    struct Case {
        const char* showfps;
        const char* always;
        std::vector<std::string> texts;
    };
    // The two cvars work independently of each other. The frame rate comes first, then the output
    // lines from the newest up.
    const Case cases[] = {
        {"0", "0", {}},
        {"1", "0", {"fps: 57"}},
        {"0", "1", {"two", "one"}},
        {"1", "1", {"fps: 57", "two", "one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.showfps) + c.always);
        con_showfps.Set(c.showfps);
        con_alwaysShowConsole.Set(c.always);
        sRenderer.font.drawn.clear();
        m_state.draws.clear();
        C().Draw();
        std::vector<std::string> texts;
        for (const DrawnString& d : Drawn()) {
            texts.push_back(d.text);
            if (d.text == "fps: 57") {
                // The start is a fixed 72 pixels from the right edge and does not depend on the
                // width of the number.
                EXPECT_EQ(d.x, 1024.0f - 72.0f);
                EXPECT_EQ(d.y, 32.0f);
                EXPECT_EQ(d.top, kWhite);
            }
        }
        EXPECT_EQ(texts, c.texts);
        // The panel stays away while the console is closed, even when its lines are shown.
        EXPECT_TRUE(m_state.draws.empty());
    }
}

TEST_F(ConsoleTest, OutputLinesStopAtTopAndFollowScrollAndRing)
{
    InitQuiet();
    // Shows the output lines with the console closed, so the list holds nothing but those lines.
    con_alwaysShowConsole.Set("1");
    const uint8 white[4] = {255, 255, 255, 255};
    auto drawLines = [&]() {
        // Emptied before each Draw, so the result is what that one call has drawn.
        sRenderer.font.drawn.clear();
        C().Draw();
        return Drawn();
    };

    // 1030 lines: the newest after the wrap comes first; 31 lines fit above y = 491.
    for (int i = 0; i < 1030; ++i) {
        C().AddLine(white, ("line " + std::to_string(i)).c_str());
    }
    std::vector<DrawnString> drawn = drawLines();
    ASSERT_EQ(drawn.size(), 31u);
    EXPECT_EQ(drawn.front().text, "line 1029");
    EXPECT_EQ(drawn.front().y, 491.0f);
    EXPECT_EQ(drawn.back().text, "line 999");
    EXPECT_EQ(drawn.back().y, 11.0f);

    // Scrolled back by 5.
    C().m_scrollOffset = 5;
    drawn = drawLines();
    ASSERT_FALSE(drawn.empty());
    // The offset is counted from the newest line: 1029 - 5 = 1024.
    EXPECT_EQ(drawn.front().text, "line 1024");

    // Few lines, scrolled almost to the oldest: only what is left is drawn.
    C().ClearOutput();
    C().Print(white, "a\nb\nc");
    struct Case {
        uint32 offset;
        std::vector<std::string> texts;
    };
    // Of three lines an offset of 2 leaves the oldest one, and an offset of 3 leaves none. Unused
    // slots must not be drawn as empty strings.
    const Case cases[] = {{0, {"c", "b", "a"}}, {2, {"a"}}, {3, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        C().m_scrollOffset = c.offset;
        std::vector<std::string> texts;
        for (const DrawnString& d : drawLines()) {
            texts.push_back(d.text);
        }
        EXPECT_EQ(texts, c.texts);
    }

    // The ring wrapped exactly at its end: writePos 1024 draws index 1023 first.
    C().ClearOutput();
    for (int i = 0; i < 1024; ++i) {
        C().AddLine(white, ("w" + std::to_string(i)).c_str());
    }
    // Going back 1000 from w1023 gives w23. The 24 lines from w23 to w0 are all that is left,
    // fewer than the 31 that would fit, so drawing must end at the oldest line and not run round
    // the ring.
    C().m_scrollOffset = 1000;
    drawn = drawLines();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front().text, "w23");
    EXPECT_EQ(drawn.size(), 24u);
}

TEST_F(ConsoleTest, DrawWithoutRenderingStateDoesNothing)
{
    // The fixture saved the earlier state, so TearDown restores it after this.
    zadRHI::cState = nullptr;
    // Opened on purpose: a closed console would draw nothing anyway, and the test would prove
    // nothing about the null state.
    C().m_state = 0;
    C().Draw();
    EXPECT_TRUE(Drawn().empty());
}

} // namespace
