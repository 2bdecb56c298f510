// ctest-process: shared
// The input service over SDL2, on a real X server: the tests start their own Xvfb, create a
// window with SDL, push SDL events and attach SDL virtual game controllers.
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/zpf.h"
#include "platform/input.h"
#include "platform/platformApp.h"
#include "platform/sdl/inputSDL.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The X and D-Bus client libraries keep some allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this function by name when it is linked in; in other builds nothing uses
    // it. Each pattern stands on its own line and is matched against the frames of a leak's
    // allocation stack, so leaks made outside these libraries are still reported.
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb.so\n";
}

namespace {

// ----------------------------------------------------------------------------------------------
// The X server and the window

zadTest::Xvfb sXvfbServer;
// Set as the last step of the environment's SetUp, so it is true only when the server, SDL and the
// window are all there. InputTest asserts it before touching the window.
bool sHaveDisplay = false;
// Created and destroyed by XvfbEnvironment and shared by the tests that need a window, so a test
// has to put back what it changes on it, such as the mouse grab.
SDL_Window* sWindow = nullptr;

// Runs once around the whole program: it starts the private X server, points SDL at it, opens the
// one window and takes them down in reverse. The tests therefore depend on no desktop and do not
// disturb one.
class XvfbEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        const std::string display = sXvfbServer.Start("1024x768x24");
        ASSERT_FALSE(display.empty()) << "Xvfb (package xvfb) is needed by these tests";
        // Both variables must be set before SDL_Init, which reads them when it opens the video
        // driver. The last argument replaces a value that is already there, so a developer's own
        // display is not used.
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        sWindow = SDL_CreateWindow("input test", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
        ASSERT_NE(sWindow, nullptr) << SDL_GetError();
        // The window is mapped by the server some time after the call. Twenty rounds of 5 ms give
        // it about 100 ms and let SDL take in the answers.
        for (int i = 0; i < 20; ++i) {
            SDL_PumpEvents();
            SDL_Delay(5);
        }
        sHaveDisplay = true;
    }

    void TearDown() override
    {
        // The window goes first, then SDL, and the server last: Xlib normally ends the process
        // when its connection breaks, so SDL must have closed it by then.
        if (sWindow) {
            SDL_DestroyWindow(sWindow);
            sWindow = nullptr;
        }
        SDL_Quit();
        sXvfbServer.Stop();
    }
};

// Runs during static initialisation, before the tests start. googletest takes ownership of the
// environment, so nothing here deletes it.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// The application the input service asks for the window; it records coloured prints.
class WindowApp : public zadPlatformApp {
public:
    SDL_Window* GetWindow() override { return sWindow; }
    uint32 GetWindowFlags() override { return sWindow ? SDL_GetWindowFlags(sWindow) : 0; }
    void LogOutput(const char* text) override {}

    struct Line {
        uint32 rgba;
        std::string text;
    };
    std::vector<Line> lines;

protected:
    void ConsoleOutput(const uint8 rgba[4], const char* text) override
    {
        // Packs the four bytes with red on top: {255, 255, 0, 255} becomes 0xffff00ff, the yellow
        // that the joystick list test compares with.
        uint32 colour = (uint32(rgba[0]) << 24) | (uint32(rgba[1]) << 16) | (uint32(rgba[2]) << 8) | rgba[3];
        lines.push_back({colour, text});
    }
};

std::vector<zadInputEvent> Drain(zadPlatformInput& input)
{
    // Takes events until the queue reports empty, so each check sees what came since the last one
    // and leaves nothing behind for the next.
    std::vector<zadInputEvent> out;
    zadInputEvent event;
    while (input.TakeEvent(event)) {
        out.push_back(event);
    }
    return out;
}

std::string Describe(const std::vector<zadInputEvent>& events)
{
    std::string text;
    for (const zadInputEvent& e : events) {
        text += "{" + std::to_string(e.type) + "," + std::to_string(e.data1) + "," + std::to_string(e.data2) + "," +
                std::to_string(e.data3) + "," + std::to_string(e.data4) + "," + std::to_string(e.data5) + "} ";
    }
    return text;
}

bool SameEvents(const std::vector<zadInputEvent>& a, const std::vector<zadInputEvent>& b)
{
    // Compares raw bytes, so each field of an event counts, the unused ones included. The empty
    // case is answered first because data() of an empty vector may be null, which memcmp does not
    // allow.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(zadInputEvent)) == 0);
}

// The expected list is taken through __VA_ARGS__ because the preprocessor would split a braced
// list at its commas. The actual expression is evaluated once into a variable, which matters
// because Poll and Drain use up the events they return. The do-while makes the macro a single
// statement.
#define EXPECT_EVENTS(actual, ...)                                                       \
    do {                                                                                 \
        std::vector<zadInputEvent> expected_ = __VA_ARGS__;                              \
        std::vector<zadInputEvent> actual_ = (actual);                                   \
        EXPECT_TRUE(SameEvents(actual_, expected_))                                      \
            << "got      " << Describe(actual_) << "\nexpected " << Describe(expected_); \
    } while (0)

void Settle()
{
    // The X server answers asynchronously. Ten rounds of 5 ms leave about 50 ms for a warp, a
    // focus change or a hidden window to become visible in SDL's state.
    for (int i = 0; i < 10; ++i) {
        SDL_PumpEvents();
        SDL_Delay(5);
    }
}

void SetEngineDefaults()
{
    // Clears the engine callbacks. Tests install lambdas that refer to their own counters, and
    // these must not be called after the test has ended.
    g_inputEngineLink = {nullptr, nullptr, nullptr, nullptr, nullptr};
    // In the order of SDL's axis numbers: left x, left y, right x, right y, then the two triggers.
    // The stick entries are above the largest positive reading, 32767, until the first controller
    // poll replaces them.
    const int32 thresholds[6] = {32768, 32768, 32768, 32768, 30, 30};
    std::memcpy(g_inputAxisThresholds, thresholds, sizeof(thresholds));
    for (zadCvar* var :
         {&in_joystick_xaxis, &in_joystick_xinvert, &in_joystick_yaxis, &in_joystick_yinvert, &in_joystick_strafeaxis,
          &in_joystick_strafeinvert, &in_joystick_lookaxis, &in_joystick_lookinvert, &in_joystick_laxisdeadzone,
          &in_joystick_raxisdeadzone, &in_nojoy, &in_gamepad}) {
        var->Set(var->defaultValue);
    }
}

// A window with focus, the application pointing at it and a fresh input object.
class InputTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sHaveDisplay);
        SetEngineDefaults();
        m_pSavedApp = zadPlatform::cApp;
        m_app.m_width = 640;
        m_app.m_height = 480;
        m_app.m_windowed = true;
        zadPlatform::cApp = &m_app;
        // The order matters: the window is shown, raised and focused, Settle waits for the server,
        // and the flush then removes the events this caused so that a test finds only its own. As
        // the focus events are lost with the rest, UpdateFocus has to read the state directly.
        SDL_ShowWindow(sWindow);
        SDL_RaiseWindow(sWindow);
        SDL_SetWindowInputFocus(sWindow);
        Settle();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        m_input.UpdateFocus();
        ASSERT_TRUE(m_input.HasFocus()) << "window flags " << std::hex << SDL_GetWindowFlags(sWindow);
    }

    void TearDown() override
    {
        // Relative mode and the grab belong to SDL and to the shared window, not to m_input, so a
        // capture that a test leaves on would carry over into the next one.
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_SetWindowGrab(sWindow, SDL_FALSE);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        zadPlatform::cApp = m_pSavedApp;
        SetEngineDefaults();
    }

    void Push(const SDL_Event& event)
    {
        // SDL_PushEvent takes a pointer to non-const and writes the timestamp into the event, so
        // it gets a copy. It returns 1 when the event was queued, 0 when a filter dropped it and a
        // negative value on an error.
        SDL_Event copy = event;
        ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
    }

    void PushKey(uint32 type, SDL_Keycode sym, SDL_Scancode scancode, int repeat)
    {
        // Zero-initialised, so the fields not set here have a known value. The window id is that
        // of the real window, and the state follows from the type, as in an event from SDL itself.
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(sWindow);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = static_cast<Uint8>(repeat);
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scancode;
        Push(e);
    }

    void PushText(const char* utf8)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(sWindow);
        // The event has a fixed text buffer; a longer string would be cut to fit and still be
        // terminated.
        SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
        Push(e);
    }

    void PushButton(uint32 type, int button, int x, int y)
    {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(sWindow);
        e.button.button = static_cast<Uint8>(button);
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        Push(e);
    }

    // In SDL a positive y means the wheel was turned up, away from the user. The event gets no
    // pointer position here, so the input service has to find that elsewhere.
    void PushWheel(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = SDL_GetWindowID(sWindow);
        e.wheel.x = x;
        e.wheel.y = y;
        Push(e);
    }

    void PushWindowEvent(SDL_WindowEventID id)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(sWindow);
        e.window.event = static_cast<Uint8>(id);
        Push(e);
    }

    WindowApp m_app;
    zadPlatformApp* m_pSavedApp = nullptr;
    zadPlatformInputSDL m_input;
};

// ----------------------------------------------------------------------------------------------
// The event queue

TEST(InputQueue, EventsComeOutInOrderAndNodesAreReused)
{
    zadPlatformInput input;
    EXPECT_EQ(input.QueueNodesUsed(), 1); // the stub
    zadInputEvent event;
    EXPECT_FALSE(input.TakeEvent(event));

    // The queue holds one stub node when empty, so five events bring the count to 1 + 5 = 6.
    for (int32 i = 0; i < 5; ++i) {
        input.PushEvent({IE_KEYDOWN, 'a' + i, 0, 0, 0, -1});
    }
    EXPECT_EQ(input.QueueNodesUsed(), 6);
    for (int32 i = 0; i < 5; ++i) {
        ASSERT_TRUE(input.TakeEvent(event));
        EXPECT_EQ(event.data1, 'a' + i);
    }
    EXPECT_FALSE(input.TakeEvent(event));
    // Each taken event gave one node back: the stub stays in use and five nodes wait on the free
    // list. The next push takes one of them, which leaves four.
    EXPECT_EQ(input.QueueNodesUsed(), 1);
    EXPECT_EQ(input.QueueNodesFree(), 5);

    // Pushing again takes the freed nodes instead of new ones.
    input.PushEvent({IE_CHAR, 'x', 0, 0, 0, -1});
    EXPECT_EQ(input.QueueNodesFree(), 4);
    ASSERT_TRUE(input.TakeEvent(event));
    EXPECT_EQ(event.type, IE_CHAR);
    // Events still queued at destruction go back to the pool (its destructor asserts they did).
    input.PushEvent({IE_KEYUP, 'q', 0, 0, 0, -1});
}

TEST(InputQueue, ProducersOnSeveralThreadsLoseNothing)
{
    // Three threads push 5000 numbered events each while this thread takes them out. data1 carries
    // the running number and data5 the producer, which is enough to notice a lost, repeated or
    // reordered event.
    zadPlatformInput input;
    constexpr int32 kThreads = 3;
    constexpr int32 kPerThread = 5000;
    std::atomic<int32> started{0};
    std::vector<std::thread> threads;
    for (int32 t = 0; t < kThreads; ++t) {
        threads.emplace_back([&input, &started, t] {
            started.fetch_add(1);
            for (int32 i = 0; i < kPerThread; ++i) {
                input.PushEvent({IE_JOYAXIS, i, 0, 0, 0, t});
            }
        });
    }
    // The next number expected from each producer. Order is checked for each producer separately,
    // because the way the three streams mix is up to the scheduler.
    std::vector<int32> next(kThreads, 0);
    int32 taken = 0;
    bool inOrder = true;
    while (taken < kThreads * kPerThread) {
        zadInputEvent event;
        // An empty queue only means that the producers are behind, so the loop yields and tries
        // again until 3 * 5000 = 15000 events are taken. A lost event would therefore show as a
        // loop that does not end.
        if (!input.TakeEvent(event)) {
            std::this_thread::yield();
            continue;
        }
        inOrder = inOrder && event.data1 == next[event.data5];
        ++next[event.data5];
        ++taken;
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(inOrder);
    zadInputEvent event;
    EXPECT_FALSE(input.TakeEvent(event));
}

// ----------------------------------------------------------------------------------------------
// Interface defaults, translation and modifiers

TEST(InputBase, DefaultsAnswerFromTheKeyAlone)
{
    // The base class has no keyboard state to ask, so a modifier counts as down exactly when the
    // key asked about is that modifier. The SDL class overrides this with the real state, as the
    // modifier test shows.
    zadPlatformInput input;
    EXPECT_TRUE(input.IsShiftDown(K_LSHIFT));
    EXPECT_TRUE(input.IsShiftDown(K_RSHIFT));
    EXPECT_FALSE(input.IsShiftDown(K_LCTRL));
    EXPECT_TRUE(input.IsCtrlDown(K_LCTRL));
    EXPECT_TRUE(input.IsCtrlDown(K_RCTRL));
    EXPECT_FALSE(input.IsCtrlDown('a'));
    EXPECT_TRUE(input.IsAltDown(K_LALT));
    EXPECT_TRUE(input.IsAltDown(K_RALT));
    EXPECT_FALSE(input.IsAltDown(K_RSHIFT));
    EXPECT_FALSE(input.HasTextEvents());
    EXPECT_EQ(input.TranslateKeyChar(1234, 5), 1234);
    EXPECT_EQ(input.TranslateMouseButton(9), 9);
    // A slot of -1 asks about controllers in general instead of one slot.
    EXPECT_FALSE(input.IsControllerActive(-1));
    EXPECT_FALSE(input.IsControllerAttached(-1));
    EXPECT_EQ(input.GetControllerName(0), nullptr);
    EXPECT_EQ(input.GetNumJoysticks(), 0);
    EXPECT_TRUE(input.m_bGamepadMovesCursor);
}

TEST(InputSDLTranslate, KeySymbolsAndScancodes)
{
    zadPlatformInputSDL input;
    // Each row gives SDL's symbol and scancode and the engine key they must lead to, where 0
    // stands for no key. Both inputs matter: for the key left of 1 the scancode wins over the
    // symbol, while on the extra ISO key the symbol '<' wins and only a symbol of 0 leads to
    // K_ISOKEY1.
    struct Case {
        int32 symbol;
        int32 scancode;
        int32 key;
    } cases[] = {
        {'a', SDL_SCANCODE_A, 'a'},
        {'z', SDL_SCANCODE_Z, 'z'},
        {'0', SDL_SCANCODE_0, '0'},
        {'9', SDL_SCANCODE_9, '9'},
        // The key left of 1 is '`' whatever the layout gives as its symbol.
        {'^', SDL_SCANCODE_GRAVE, K_BACKQUOTE},
        {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, K_BACKSPACE},
        {SDLK_TAB, SDL_SCANCODE_TAB, K_TAB},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, K_ENTER},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, K_ESCAPE},
        {SDLK_SPACE, SDL_SCANCODE_SPACE, K_SPACE},
        {'!', SDL_SCANCODE_1, '!'},
        {'/', SDL_SCANCODE_SLASH, '/'},
        {':', SDL_SCANCODE_SEMICOLON, ':'},
        {'@', SDL_SCANCODE_2, '@'},
        {'[', SDL_SCANCODE_LEFTBRACKET, '['},
        {'`', SDL_SCANCODE_UNKNOWN, '`'},
        {SDLK_DELETE, SDL_SCANCODE_DELETE, K_DELETE},
        {SDLK_LCTRL, SDL_SCANCODE_LCTRL, K_LCTRL},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, K_LSHIFT},
        {SDLK_LALT, SDL_SCANCODE_LALT, K_LALT},
        {SDLK_RCTRL, SDL_SCANCODE_RCTRL, K_RCTRL},
        {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, K_RSHIFT},
        {SDLK_RALT, SDL_SCANCODE_RALT, K_RALT},
        {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, K_CAPSLOCK},
        {SDLK_F1, SDL_SCANCODE_F1, K_F1},
        {SDLK_F12, SDL_SCANCODE_F12, K_F12},
        {SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, K_PRINTSCREEN},
        {SDLK_PAUSE, SDL_SCANCODE_PAUSE, K_PAUSE},
        {SDLK_INSERT, SDL_SCANCODE_INSERT, K_INSERT},
        {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, K_PAGEDOWN},
        {SDLK_RIGHT, SDL_SCANCODE_RIGHT, K_RIGHTARROW},
        {SDLK_UP, SDL_SCANCODE_UP, K_UPARROW},
        {SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, K_NUMLOCK},
        {SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, K_KP_DIVIDE},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, K_KP_ENTER},
        {SDLK_KP_1, SDL_SCANCODE_KP_1, K_KP_1},
        {SDLK_KP_0, SDL_SCANCODE_KP_0, K_KP_0},
        {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, K_KP_PERIOD},
        {'<', SDL_SCANCODE_NONUSBACKSLASH, '<'}, // a punctuation symbol wins over the ISO scancode
        {0, SDL_SCANCODE_NONUSBACKSLASH, K_ISOKEY1},
        {0, SDL_SCANCODE_NONUSHASH, K_ISOKEY2},
        // Upper-case letters, symbols above 127 and unknown keys have no engine code.
        {'A', SDL_SCANCODE_UNKNOWN, 0},
        {0xE9, SDL_SCANCODE_UNKNOWN, 0},
        {SDLK_F13, SDL_SCANCODE_F13, 0},
        {SDLK_LGUI, SDL_SCANCODE_LGUI, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(input.TranslateKeyChar(c.symbol, c.scancode), c.key)
            << "symbol " << c.symbol << " scancode " << c.scancode;
    }
}

TEST(InputSDLTranslate, MouseButtons)
{
    zadPlatformInputSDL input;
    // The index is SDL's button number. Left, middle and right keep 1, 2 and 3, but the side
    // buttons 4 and 5 become 6 and 7, since the engine uses 4 and 5 for the wheel. Numbers beyond
    // that give 0.
    const int32 expected[] = {0, 1, 2, 3, 6, 7, 0, 0, 0};
    for (int32 button = 0; button < 9; ++button) {
        EXPECT_EQ(input.TranslateMouseButton(button), expected[button]) << button;
    }
}

TEST(InputSDLModifiers, QueriesReadTheModifierState)
{
    // numOff is the reverse of the modifier bit, so it is true in each row but the one with
    // KMOD_NUM. The GUI key counts as Ctrl.
    zadPlatformInputSDL input;
    struct Case {
        SDL_Keymod mods;
        bool shift, ctrl, alt, caps, numOff;
    } cases[] = {
        {KMOD_NONE, false, false, false, false, true},  {KMOD_LSHIFT, true, false, false, false, true},
        {KMOD_RSHIFT, true, false, false, false, true}, {KMOD_LCTRL, false, true, false, false, true},
        {KMOD_RGUI, false, true, false, false, true},   {KMOD_RALT, false, false, true, false, true},
        {KMOD_CAPS, false, false, false, true, true},   {KMOD_NUM, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SDL_SetModState(c.mods);
        // The key asked about does not matter: only the modifier state does.
        EXPECT_EQ(input.IsShiftDown('a'), c.shift) << c.mods;
        EXPECT_EQ(input.IsCtrlDown(K_LSHIFT), c.ctrl) << c.mods;
        EXPECT_EQ(input.IsAltDown(0), c.alt) << c.mods;
        EXPECT_EQ(input.IsCapsLockOn(), c.caps) << c.mods;
        EXPECT_EQ(input.IsNumLockOff(), c.numOff) << c.mods;
    }
    // The modifier state is global to SDL, so it is cleared for the tests that follow.
    SDL_SetModState(KMOD_NONE);
    EXPECT_TRUE(input.HasTextEvents());
}

// ----------------------------------------------------------------------------------------------
// SDL events into engine events

TEST_F(InputTest, KeysDropRepeatsAndTranslate)
{
    // Of the four events for 'a' the two marked as repeats must disappear, so one press and one
    // release come out. F1 then shows that a key without a character is translated on the same
    // path.
    PushKey(SDL_KEYDOWN, 'a', SDL_SCANCODE_A, 0);
    PushKey(SDL_KEYDOWN, 'a', SDL_SCANCODE_A, 1);
    PushKey(SDL_KEYDOWN, 'a', SDL_SCANCODE_A, 1);
    PushKey(SDL_KEYUP, 'a', SDL_SCANCODE_A, 0);
    PushKey(SDL_KEYDOWN, SDLK_F1, SDL_SCANCODE_F1, 0);
    PushKey(SDL_KEYUP, SDLK_F1, SDL_SCANCODE_F1, 0);
    m_input.PollEvents();
    EXPECT_EVENTS(Drain(m_input), {{IE_KEYDOWN, 'a', 0, 0, 0, -1},
                                   {IE_KEYUP, 'a', 0, 0, 0, -1},
                                   {IE_KEYDOWN, K_F1, 0, 0, 0, -1},
                                   {IE_KEYUP, K_F1, 0, 0, 0, -1}});
}

TEST_F(InputTest, TextIsConvertedToSingleByteCharacters)
{
    // The bytes are signed: é is 0xE9 = 233, which becomes 233 - 256 = -23, and the euro sign at
    // 0x80 becomes 128 - 256 = -128. Code that reads IE_CHAR has to expect negative values.
    struct Case {
        const char* utf8;
        std::vector<int32> chars;
    } cases[] = {
        {"a", {'a'}},
        // é is one character (0xE9), sign-extended like every IE_CHAR byte.
        {"\xC3\xA9", {-23}},
        // Several characters in one text event each become an event.
        {"h\xC3\xA9!", {'h', -23, '!'}},
        // The euro sign is 0x80 in the single-byte text; a character outside it becomes '?'.
        {"\xE2\x82\xAC", {-128}},
        {"\xE6\x97\xA5", {'?'}},
    };
    for (const Case& c : cases) {
        PushText(c.utf8);
        m_input.PollEvents();
        std::vector<zadInputEvent> expected;
        for (int32 ch : c.chars) {
            expected.push_back({IE_CHAR, ch, 0, 0, 0, -1});
        }
        EXPECT_EVENTS(Drain(m_input), expected);
    }
}

TEST_F(InputTest, MouseButtonsAndWheel)
{
    // A button event keeps the position stored in the SDL event, not the pointer's current one.
    // Button 9 has no engine number and is still delivered, as button 0.
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 11, 21);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 12, 22);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 13, 23);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_X2, 14, 24);
    PushButton(SDL_MOUSEBUTTONDOWN, 9, 15, 25);
    m_input.PollEvents();
    EXPECT_EVENTS(Drain(m_input), {{IE_MOUSEDOWN, 1, 10, 20, 0, -1},
                                   {IE_MOUSEUP, 1, 11, 21, 0, -1},
                                   {IE_MOUSEDOWN, 3, 12, 22, 0, -1},
                                   {IE_MOUSEDOWN, 6, 13, 23, 0, -1},
                                   {IE_MOUSEUP, 7, 14, 24, 0, -1},
                                   {IE_MOUSEDOWN, 0, 15, 25, 0, -1}});

    // The wheel reports the pointer position and never a release; anything but up is down,
    // a horizontal movement included.
    SDL_WarpMouseInWindow(sWindow, 200, 150);
    Settle();
    int x = 0;
    int y = 0;
    // The expected position is asked from SDL instead of being taken as 200, 150, so the check
    // does not depend on the warp having arrived exactly there.
    SDL_GetMouseState(&x, &y);
    // Only the direction counts, not the distance: y = 3 gives one event, just as y = 1 does. The
    // last push has y = 0 and so counts as down.
    PushWheel(0, 1);
    PushWheel(0, 3);
    PushWheel(0, -1);
    PushWheel(2, 0);
    m_input.PollEvents();
    EXPECT_EVENTS(Drain(m_input), {{IE_MOUSEDOWN, 4, x, y, 0, -1},
                                   {IE_MOUSEDOWN, 4, x, y, 0, -1},
                                   {IE_MOUSEDOWN, 5, x, y, 0, -1},
                                   {IE_MOUSEDOWN, 5, x, y, 0, -1}});
}

TEST_F(InputTest, PushedMouseMotionQueuesNothing)
{
    // The motion event alone must not turn into an engine event. Movement is reported from the
    // pointer's state at the end of a poll, and only when asked for, as the motion test below
    // shows.
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(sWindow);
    e.motion.x = 5;
    e.motion.y = 6;
    e.motion.xrel = 3;
    e.motion.yrel = 4;
    Push(e);
    m_input.PollEvents();
    EXPECT_EVENTS(Drain(m_input), {});
}

// Moves the X pointer by (dx, dy) the way a user's mouse does: through the X server, so that
// SDL sees pointer motion (SDL's own warps report no relative motion).
void MovePointerBy(int dx, int dy)
{
    // The Xlib functions are declared here with plain types, a pointer for the display and
    // unsigned long for windows, and are looked up at run time. The test then needs neither the X
    // headers nor a link to the library.
    typedef void* (*OpenDisplayFn)(const char*);
    typedef int (*WarpPointerFn)(void*, unsigned long, unsigned long, int, int, unsigned, unsigned, int, int);
    typedef int (*DisplayFn)(void*);
    // The library, the functions and the connection are static: they are set up by the first call
    // and used again by later ones, so each move does not open another connection.
    static void* sLib = SDL_LoadObject("libX11.so.6");
    ASSERT_NE(sLib, nullptr) << SDL_GetError();
    static auto sOpen = reinterpret_cast<OpenDisplayFn>(SDL_LoadFunction(sLib, "XOpenDisplay"));
    static auto sWarp = reinterpret_cast<WarpPointerFn>(SDL_LoadFunction(sLib, "XWarpPointer"));
    static auto sSync = reinterpret_cast<DisplayFn>(SDL_LoadFunction(sLib, "XFlush"));
    // A null name makes Xlib use DISPLAY, which the environment has pointed at the private server.
    static void* sDisplay = sOpen ? sOpen(nullptr) : nullptr;
    ASSERT_TRUE(sDisplay && sWarp && sSync);
    // No source or destination window: the pointer moves by the offsets.
    sWarp(sDisplay, 0, 0, 0, 0, 0, 0, dx, dy);
    // Xlib keeps requests in a buffer. Without the flush the warp might still be waiting there
    // while Settle looks for its effect.
    sSync(sDisplay);
    Settle();
}

TEST_F(InputTest, MotionReportFollowsThePointerWhenAsked)
{
    SDL_WarpMouseInWindow(sWindow, 100, 100);
    Settle();
    m_input.PollEvents();
    // Reading the relative state resets it in SDL, so movement from the warp to the starting point
    // is not counted in the first report.
    SDL_GetRelativeMouseState(nullptr, nullptr);
    Drain(m_input);

    // Without capture and without the UI asking, motion is not reported (and the relative
    // motion is left for later) but the position is kept.
    MovePointerBy(30, -10);
    m_input.PollEvents();
    EXPECT_EVENTS(Drain(m_input), {});
    EXPECT_EQ(m_input.m_iMouseX, 130);
    EXPECT_EQ(m_input.m_iMouseY, 90);

    m_input.m_bReportMouseMotion = true;
    MovePointerBy(20, -10);
    m_input.PollEvents();
    // The first move was not reported but stayed in the sum, so the deltas are 30 + 20 = 50 and
    // -10 - 10 = -20. The position is 100 + 30 + 20 = 150 and 100 - 10 - 10 = 80.
    EXPECT_EVENTS(Drain(m_input), {{IE_MOUSEMOTION, 50, -20, 150, 80, -1}});
    // No movement and no button held: nothing.
    m_input.PollEvents();
    EXPECT_EVENTS(Drain(m_input), {});
    MovePointerBy(-5, 7);
    m_input.PollEvents();
    // Only the last move is in the deltas now, since the report before took the rest: 150 - 5 =
    // 145 and 80 + 7 = 87.
    EXPECT_EVENTS(Drain(m_input), {{IE_MOUSEMOTION, -5, 7, 145, 87, -1}});

    // A window without focus reports nothing.
    SDL_HideWindow(sWindow);
    Settle();
    MovePointerBy(3, 3);
    m_input.PollEvents();
    EXPECT_EVENTS(Drain(m_input), {});
}

TEST_F(InputTest, WindowEventsFollowFocusAndCapture)
{
    int suspended = 0;
    int resumed = 0;
    // The engine link holds plain function pointers, and a lambda that captures cannot become one.
    // The counters are therefore reached through static pointers, set anew on each run.
    static int* sSuspended;
    static int* sResumed;
    sSuspended = &suspended;
    sResumed = &resumed;
    g_inputEngineLink.suspendRendering = [] { ++*sSuspended; };
    g_inputEngineLink.resumeRendering = [] { ++*sResumed; };

    // The wish for capture is only a flag. The poll that handles the focus event acts on it, and
    // capture then shows in SDL as relative mode together with the window grab.
    m_input.m_bWantMouseCapture = true;
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    m_input.PollEvents();
    EXPECT_EVENTS(Drain(m_input), {});
    EXPECT_TRUE(m_input.IsMouseCaptured());
    EXPECT_TRUE(SDL_GetRelativeMouseMode());
    EXPECT_TRUE(SDL_GetWindowGrab(sWindow));

    // Minimising suspends rendering once and restoring resumes it once. The close event changes
    // neither count.
    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    m_input.PollEvents();
    EXPECT_EQ(suspended, 1);
    EXPECT_EQ(resumed, 1);

    // The game lets go of the mouse: capture ends at the next poll.
    m_input.m_bWantMouseCapture = false;
    m_input.PollEvents();
    EXPECT_FALSE(m_input.IsMouseCaptured());
    EXPECT_FALSE(SDL_GetRelativeMouseMode());
    EXPECT_FALSE(SDL_GetWindowGrab(sWindow));
}

TEST_F(InputTest, HiddenWindowDropsKeysButKeepsText)
{
    // Capture is taken first, so the test can also show that losing the focus gives it back
    // although the wish for it stays on.
    m_input.m_bWantMouseCapture = true;
    m_input.PollEvents();
    ASSERT_TRUE(m_input.IsMouseCaptured());

    SDL_HideWindow(sWindow);
    Settle();
    // Hiding the window made real events of its own. They are removed, so the next poll sees only
    // the ones pushed below.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    PushWindowEvent(SDL_WINDOWEVENT_HIDDEN);
    PushKey(SDL_KEYDOWN, 'w', SDL_SCANCODE_W, 0);
    PushKey(SDL_KEYUP, 'w', SDL_SCANCODE_W, 0);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 2);
    PushWheel(0, 1);
    PushText("w");
    m_input.PollEvents();
    EXPECT_FALSE(m_input.HasFocus());
    EXPECT_FALSE(m_input.IsMouseCaptured());
    // The key, button and wheel events are gone; the text survives because it does not depend on
    // the focus.
    EXPECT_EVENTS(Drain(m_input), {{IE_CHAR, 'w', 0, 0, 0, -1}});
}

TEST_F(InputTest, FullScreenTellsTheRenderingContextAboutFocus)
{
    static std::vector<bool> sCalls;
    sCalls.clear();
    g_inputEngineLink.setWindowInactive = [](bool inactive) { sCalls.push_back(inactive); };
    m_input.UpdateFocus();
    EXPECT_TRUE(sCalls.empty()); // windowed: never asked

    // In full screen each change of focus must be passed on: with the focus the callback gets
    // false, and after hiding the window it gets true.
    m_app.m_windowed = false;
    m_input.UpdateFocus();
    SDL_HideWindow(sWindow);
    Settle();
    m_input.UpdateFocus();
    EXPECT_EQ(sCalls, (std::vector<bool>{false, true}));
}

TEST_F(InputTest, QuitEventAsksTheEngineToQuit)
{
    static int sQuits;
    sQuits = 0;
    g_inputEngineLink.quit = [] { ++sQuits; };
    SDL_Event e{};
    e.type = SDL_QUIT;
    Push(e);
    m_input.PollEvents();
    EXPECT_EQ(sQuits, 1);
    // Without an engine a quit event is harmless.
    g_inputEngineLink.quit = nullptr;
    Push(e);
    m_input.PollEvents();
    EXPECT_EVENTS(Drain(m_input), {});
}

TEST_F(InputTest, ReadMouseDeltaCentresThePointer)
{
    // Starts far from the middle so that the move is visible. The centre of the 640 by 480 window
    // is 320, 240.
    SDL_WarpMouseInWindow(sWindow, 10, 10);
    Settle();
    m_input.ReadMouseDelta();
    Settle();
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    // Starting from 1 shows that SDL really wrote the zeros. Zero means that the jump to the
    // centre will not be taken for movement by the user.
    int dx = 1;
    int dy = 1;
    SDL_GetRelativeMouseState(&dx, &dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}

// ----------------------------------------------------------------------------------------------
// Game controllers

// The package file system reads loose files from the test data folder (developer mode), so the
// mapping database comes from the project's own "gameControllerDB.txt". The folder is the
// absolute one the build names: __FILE__ may be relative to the build directory (ccache
// rewrites source paths under its base_dir), which ctest, starting the test elsewhere, would
// not find.
void MountTestData()
{
    // Static, so the array stays valid however long the file system refers to it.
    static const char* sArgv[] = {"test_input", "-basepath", ZAD_TEST_DATA_DIR};
    PakFile_SetCommandLine(3, sArgv);
    zad::cPakFile->Init();
    developer.Set("1");
}

// Adds virtual game controllers to the window tests. Pads are attached through SDL, moved by
// setting their axes and buttons, and become visible to the input service at the next Poll.
// m_attached and m_joysticks run in parallel: the same index means the same pad in both.
class ControllerTest : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before anything relies on the window.
        if (HasFatalFailure()) {
            return;
        }
        MountTestData();
        // Without the database the virtual pad is no game controller and every test below
        // fails far from the cause.
        ASSERT_TRUE(zad::cPakFile->FileExists("gameControllerDB.txt"))
            << "no mapping database in " << ZAD_TEST_DATA_DIR;
        // Mounting the data may print to the console, and the tests compare the recorded lines.
        m_app.lines.clear();
        // The test's own hold on the controller subsystems keeps its virtual pads alive while
        // the input service starts and stops them.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }

    void TearDown() override
    {
        // The service lets go of its controllers while the devices still exist; then the pads are
        // detached, and only after that does the fixture release its own hold on the subsystems.
        if (m_input.m_bControllersSupported) {
            m_input.ShutdownControllers();
        }
        while (!m_attached.empty()) {
            Detach(m_attached.back());
        }
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        developer.Set("0");
        InputTest::TearDown();
    }

    // Attaches the virtual pad that only the mapping database makes a game controller; the
    // device index it got.
    int32 AttachPad()
    {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        // Vendor and product go into the device's GUID, low byte first: 0x5A44 appears as 445a and
        // 0x0001 as 0100. The line in the mapping database is found by that GUID, so these values
        // must agree with it.
        desc.vendor_id = 0x5A44;
        desc.product_id = 0x0001;
        desc.name = "Zad Test Pad";
        int32 index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        // SDL sets virtual axes and buttons through an open joystick, so the test keeps its own
        // handle. It stores the instance id and not the device index, because indexes shift when
        // another device goes away.
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        EXPECT_NE(joystick, nullptr) << SDL_GetError();
        m_attached.push_back(SDL_JoystickInstanceID(joystick));
        m_joysticks.push_back(joystick);
        return index;
    }

    void Detach(SDL_JoystickID instance)
    {
        for (size_t i = 0; i < m_attached.size(); ++i) {
            if (m_attached[i] == instance) {
                // The test's handle is closed first. The device index is then looked up again from
                // the instance id, since the one AttachPad returned may no longer be right.
                SDL_JoystickClose(m_joysticks[i]);
                for (int32 index = 0; index < SDL_NumJoysticks(); ++index) {
                    if (SDL_JoystickGetDeviceInstanceID(index) == instance) {
                        SDL_JoystickDetachVirtual(index);
                        break;
                    }
                }
                // Both lists lose the same position, which keeps them parallel. The loop in
                // TearDown also depends on the list getting shorter.
                m_attached.erase(m_attached.begin() + i);
                m_joysticks.erase(m_joysticks.begin() + i);
                return;
            }
        }
    }

    SDL_Joystick* Pad(size_t n) { return m_joysticks[n]; }

    void SetAxes(size_t pad, int16 lx, int16 ly, int16 rx, int16 ry)
    {
        // Axes 0 to 3 are left x, left y, right x and right y. The new values count from SDL's
        // next joystick update, so a test has to poll before it can see them.
        SDL_JoystickSetVirtualAxis(Pad(pad), 0, lx);
        SDL_JoystickSetVirtualAxis(Pad(pad), 1, ly);
        SDL_JoystickSetVirtualAxis(Pad(pad), 2, rx);
        SDL_JoystickSetVirtualAxis(Pad(pad), 3, ry);
    }

    std::vector<zadInputEvent> Poll()
    {
        m_input.PollEvents();
        return Drain(m_input);
    }

    std::vector<SDL_JoystickID> m_attached;
    std::vector<SDL_Joystick*> m_joysticks;
};

TEST_F(ControllerTest, VirtualPadWithOurMappingGetsSlotZero)
{
    m_input.InitControllers();
    ASSERT_TRUE(m_input.m_bControllersSupported);
    EXPECT_EQ(m_app.lines.back().text, "Input Initialized\n");
    EXPECT_FALSE(m_input.IsControllerAttached(-1));

    int32 index = AttachPad();
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof(guid));
    ASSERT_STREQ(guid, "ff0050e4445a00000100000000007600") << "the virtual controller's identity changed: update "
                                                              "the mapping line in gameControllerDB.txt";
    // The arrival of a pad queues nothing for the engine, but this poll is what opens it and fills
    // the slot.
    EXPECT_EVENTS(Poll(), {});
    EXPECT_TRUE(m_input.IsGameController(index));
    EXPECT_STREQ(m_input.GetControllerName(index), "Zad Test Pad");
    EXPECT_TRUE(m_input.IsControllerAttached(0));
    EXPECT_TRUE(m_input.IsControllerAttached(-1));
    EXPECT_FALSE(m_input.IsControllerAttached(1));
    EXPECT_FALSE(m_input.IsControllerAttached(8));
    EXPECT_EQ(m_input.GetSlot(0).deviceIndex, index);
    EXPECT_EQ(m_input.GetSlot(0).instanceId, m_attached[0]);
    EXPECT_STREQ(in_gamepad.GetString(), "Zad Test Pad");
    // Attached is not the same as active: the pad becomes the active device only once it gives
    // input, as the button press below does.
    EXPECT_FALSE(m_input.IsControllerActive(-1));

    // Buttons of the pad come out with its slot.
    SDL_JoystickSetVirtualButton(Pad(0), SDL_CONTROLLER_BUTTON_A, 1);
    EXPECT_EVENTS(Poll(), {{IE_JOYBUTTONDOWN, 0, 0, 0, 0, 0}});
    EXPECT_TRUE(m_input.IsControllerActive(0));
    EXPECT_TRUE(m_input.IsControllerActive(-1));
    SDL_JoystickSetVirtualButton(Pad(0), SDL_CONTROLLER_BUTTON_A, 0);
    SDL_JoystickSetVirtualButton(Pad(0), SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    // The first number is SDL's button and the last the slot. D-pad right is 14, and changes found
    // in one poll come out in button order.
    EXPECT_EVENTS(Poll(), {{IE_JOYBUTTONUP, 0, 0, 0, 0, 0}, {IE_JOYBUTTONDOWN, 14, 0, 0, 0, 0}});

    // Any mouse event makes the mouse the latest input device again.
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 1);
    Poll();
    EXPECT_FALSE(m_input.IsControllerActive(-1));
    EXPECT_FALSE(m_input.IsControllerActive(0));

    // Unplugging closes the slot.
    Detach(m_attached[0]);
    EXPECT_EVENTS(Poll(), {});
    EXPECT_FALSE(m_input.IsControllerAttached(0));
    EXPECT_EQ(m_input.GetSlot(0).controller, nullptr);
    EXPECT_EQ(m_input.GetSlot(0).instanceId, -1);
    EXPECT_EQ(m_input.GetSlot(0).deviceIndex, -1);
}

TEST_F(ControllerTest, SticksGiveDeadZonedAxes)
{
    m_input.InitControllers();
    AttachPad();
    Poll();
    ASSERT_TRUE(m_input.IsControllerAttached(0));

    struct Case {
        int16 lx, ly, rx, ry;
        std::vector<zadInputEvent> events; // {look, turn, forward, strafe}
    } cases[] = {
        // Resting sticks, and a left stick at (0.2, 0.1) inside the 0.24 dead zone: nothing.
        {0, 0, 0, 0, {}},
        {6553, 3277, 0, 0, {}},
        // Left stick fully right: strafe; fully up (SDL -32768): forward, inverted by default.
        {32767, 0, 0, 0, {{IE_JOYAXIS, 0, 0, 0, 32767, 0}}},
        {0, -32768, 0, 0, {{IE_JOYAXIS, 0, 0, 32767, 0, 0}}},
        // Right stick: x turns, y looks.
        {0, 0, -32768, 0, {{IE_JOYAXIS, 0, -32767, 0, 0, 0}}},
        {0, 0, 0, 32767, {{IE_JOYAXIS, 32767, 0, 0, 0, 0}}},
        // A right stick at 0.25 is inside its 0.265 dead zone.
        {0, 0, 8192, 0, {}},
    };
    // Each case sets all four axes, so nothing is left over from the one before. The last case
    // follows a full deflection, and its empty list shows that a stick back in its dead zone sends
    // no event with zeros.
    for (const Case& c : cases) {
        SetAxes(0, c.lx, c.ly, c.rx, c.ry);
        EXPECT_EVENTS(Poll(), c.events);
    }

    // The axis variables choose the source; an index outside 0..3 gives 0.
    in_joystick_xaxis.Set("0");
    // Turning now reads the left x axis and inverts it, so 32767 gives -32767. Strafing read the
    // same axis by default; with index 7 it gets 0, and only the turn field is left.
    in_joystick_xinvert.Set("1");
    in_joystick_strafeaxis.Set("7");
    SetAxes(0, 32767, 0, 0, 0);
    EXPECT_EVENTS(Poll(), {{IE_JOYAXIS, 0, -32767, 0, 0, 0}});

    // The dead zone is read at every poll.
    in_joystick_laxisdeadzone.Set("0.1");
    // 6553 / 32768 is 0.2, which was inside the zone of 0.24 and is outside the new one of 0.1.
    // The inversion set above is still on, hence the negative sign.
    SetAxes(0, 6553, 0, 0, 0);
    std::vector<zadInputEvent> events = Poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, IE_JOYAXIS);
    EXPECT_LT(events[0].data2, 0);
}

TEST(InputDeadZone, RadialCurve)
{
    struct Case {
        int32 x, y, threshold;
        float outX, outY;
    } cases[] = {
        {0, 0, 7864, 0.0f, 0.0f},
        {6553, 3276, 7864, 0.0f, 0.0f},       // length 0.224 <= 0.24
        {32767, 0, 7864, 1.0f, 0.0000153f},   // full right
        {-32768, 0, 7864, -1.0f, 0.0000153f}, // full left
        // Half way (0.5): scale (0.5 - 0.24) / 0.76 = 0.342, divided once more by 0.5 gives 0.684.
        {16383, 0, 7864, 0.6842f, 0.0f},
        // Without a dead zone the output of a half push is still 1 / 0.5 too long, clamped.
        {16383, 0, 0, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // Start values no case expects, so the function is seen to write both outputs inside the
        // dead zone too.
        float x = 9.0f;
        float y = 9.0f;
        Input_ApplyRadialDeadZone(c.x, c.y, c.threshold, x, y);
        // The tolerance is much wider than the tiny offset that the y of a full push carries, so
        // that offset hardly matters here.
        EXPECT_NEAR(x, c.outX, 0.001f) << c.x << "," << c.y;
        EXPECT_NEAR(y, c.outY, 0.001f) << c.x << "," << c.y;
    }
}

TEST_F(ControllerTest, TriggersActAsButtons)
{
    m_input.InitControllers();
    AttachPad();
    Poll();
    ASSERT_TRUE(m_input.IsControllerAttached(0));

    // The steps build on each other. Only crossing the threshold gives an event, with 15 for the
    // left trigger and 16 for the right. In the fifth step 25 is still above zero but within the
    // 30, so both triggers are released in one poll, the left one first.
    struct Step {
        int16 left, right;
        std::vector<zadInputEvent> events;
    } steps[] = {
        {20, 0, {}}, // within the threshold of 30
        {16000, 0, {{IE_JOYBUTTONDOWN, 15, 0, 0, 0, 0}}},
        {32767, 0, {}}, // pressed further
        {32767, 32767, {{IE_JOYBUTTONDOWN, 16, 0, 0, 0, 0}}},
        {0, 25, {{IE_JOYBUTTONUP, 15, 0, 0, 0, 0}, {IE_JOYBUTTONUP, 16, 0, 0, 0, 0}}},
        {0, 0, {}},
    };
    for (const Step& step : steps) {
        SDL_JoystickSetVirtualAxis(Pad(0), SDL_CONTROLLER_AXIS_TRIGGERLEFT, step.left);
        SDL_JoystickSetVirtualAxis(Pad(0), SDL_CONTROLLER_AXIS_TRIGGERRIGHT, step.right);
        EXPECT_EVENTS(Poll(), step.events);
    }
    EXPECT_TRUE(m_input.IsControllerActive(0));
}

TEST_F(ControllerTest, ThresholdsFollowTheDeadZones)
{
    m_input.InitControllers();
    AttachPad();
    Poll();
    ASSERT_TRUE(m_input.IsControllerAttached(0));
    // The stick thresholds are replaced by the dead zones at every poll; the trigger thresholds
    // keep their value (a pad read right after SDL opens it reports resting axes, so nothing
    // raised them here).
    EXPECT_EQ(g_inputAxisThresholds[SDL_CONTROLLER_AXIS_LEFTX], static_cast<int32>(0.24f * 32768.0f));
    EXPECT_EQ(g_inputAxisThresholds[SDL_CONTROLLER_AXIS_LEFTY], static_cast<int32>(0.24f * 32768.0f));
    // The cast cuts off the fraction: 0.265 * 32768 is 8683.52 and gives 8683, and the left
    // stick's 0.24 gives 7864 from 7864.32.
    EXPECT_EQ(g_inputAxisThresholds[SDL_CONTROLLER_AXIS_RIGHTX], static_cast<int32>(0.265f * 32768.0f));
    EXPECT_EQ(g_inputAxisThresholds[SDL_CONTROLLER_AXIS_RIGHTY], static_cast<int32>(0.265f * 32768.0f));
    EXPECT_EQ(g_inputAxisThresholds[SDL_CONTROLLER_AXIS_TRIGGERLEFT], 30);
    EXPECT_EQ(g_inputAxisThresholds[SDL_CONTROLLER_AXIS_TRIGGERRIGHT], 30);

    // A raised trigger threshold makes readings up to it count as released.
    g_inputAxisThresholds[SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = 12000;
    // The comparison is strict: a reading equal to the threshold is still released, and one more
    // is a press.
    SDL_JoystickSetVirtualAxis(Pad(0), SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 12000);
    EXPECT_EVENTS(Poll(), {});
    SDL_JoystickSetVirtualAxis(Pad(0), SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 12001);
    EXPECT_EVENTS(Poll(), {{IE_JOYBUTTONDOWN, 16, 0, 0, 0, 0}});

    in_joystick_raxisdeadzone.Set("0.5");
    // The new dead zone takes effect with this poll and not when the variable is set: 0.5 * 32768
    // = 16384.
    Poll();
    EXPECT_EQ(g_inputAxisThresholds[SDL_CONTROLLER_AXIS_RIGHTX], 16384);
}

TEST_F(ControllerTest, VirtualPointerAcceleratesWithHeldStick)
{
    // Static because the callback is a plain function pointer and its lambda can capture nothing.
    static bool sCursorShown;
    sCursorShown = true;
    g_inputEngineLink.isCursorShown = [] { return sCursorShown; };
    m_input.InitControllers();
    AttachPad();
    Poll();
    ASSERT_TRUE(m_input.IsControllerAttached(0));
    SDL_WarpMouseInWindow(sWindow, 100, 200);
    Settle();

    SetAxes(0, 0, 0, 32767, 0); // right stick fully right: turn
    std::vector<int32> steps;
    // The virtual pointer starts where the real one is, at the x of the warp above.
    int32 lastX = 100;
    for (int32 poll = 0; poll < 230; ++poll) {
        Poll();
        ASSERT_TRUE(m_input.IsVirtualCursorActive());
        steps.push_back(m_input.GetVirtualX() - lastX);
        lastX = m_input.GetVirtualX();
    }
    for (int32 poll = 0; poll < 230; ++poll) {
        // The step grows by one after each ten polls: 1 for polls 0 to 9, 2 for 10 to 19, and 21
        // from poll 200 on. Together that is 10 * (1 + ... + 20) + 30 * 21 = 2730, so x ends at
        // 2830, well outside the window: the virtual pointer is not held inside it.
        int32 expected = 1 + (poll / 10 < 20 ? poll / 10 : 20);
        EXPECT_EQ(steps[poll], expected) << "poll " << poll;
    }
    EXPECT_EQ(m_input.GetVirtualY(), 200);

    // The motion report follows the virtual pointer when motion is wanted.
    m_input.m_bReportMouseMotion = true;
    SetAxes(0, 0, 0, 0, 0);
    int32 x = m_input.GetVirtualX();
    // The sticks are centred, so the position stays at x, but the report still carries the last
    // step of 21 made while nobody asked for motion.
    EXPECT_EVENTS(Poll(), {{IE_MOUSEMOTION, 21, 0, x, 200, -1}});
    EXPECT_EQ(m_input.m_iMouseX, x);

    // Moving the pointer up with the left stick.
    SetAxes(0, 0, -32768, 0, 0);
    // One pixel, from 200 to 199: the speed gained with the right stick was lost when the sticks
    // were centred.
    Poll();
    EXPECT_EQ(m_input.GetVirtualY(), 199);

    // A real mouse motion ends the virtual pointer and puts the real one where it was.
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(sWindow);
    SetAxes(0, 0, 0, 0, 0);
    Push(e);
    Poll();
    EXPECT_FALSE(m_input.IsVirtualCursorActive());
    EXPECT_FALSE(m_input.IsControllerActive(-1));
    Settle();
    // Only y is compared. The x of 2830 lies beyond the 1024-pixel screen, where the real pointer
    // cannot go.
    int py = 0;
    SDL_GetMouseState(nullptr, &py);
    EXPECT_EQ(py, 199);

    // Without the engine's cursor the sticks leave the pointer alone.
    sCursorShown = false;
    SetAxes(0, 0, 0, 32767, 0);
    Poll();
    EXPECT_FALSE(m_input.IsVirtualCursorActive());
}

TEST_F(ControllerTest, GamepadVariableChoosesSlotZero)
{
    // "-" keeps slot 0 empty, in any case.
    in_gamepad.Set("-");
    m_input.InitControllers();
    AttachPad();
    Poll();
    EXPECT_FALSE(m_input.IsControllerAttached(0));
    // ... but other slots still fill as controllers arrive.
    EXPECT_TRUE(m_input.IsControllerAttached(1));
    EXPECT_STREQ(in_gamepad.GetString(), "-");
    // Shutting down empties the slots, but the pad stays attached because the fixture holds the
    // joystick subsystem open. The same pad can therefore be found again after the next
    // InitControllers.
    m_input.ShutdownControllers();
    EXPECT_FALSE(m_input.IsControllerAttached(-1));

    // A name that matches nothing falls back to the first free controller and is overwritten.
    in_gamepad.Set("No Such Pad");
    m_input.InitControllers();
    Poll();
    EXPECT_TRUE(m_input.IsControllerAttached(0));
    EXPECT_STREQ(in_gamepad.GetString(), "Zad Test Pad");
}

TEST_F(ControllerTest, SecondPadTakesTheNextSlotAndSlotsCanBeExchanged)
{
    m_input.InitControllers();
    int32 first = AttachPad();
    // Polling between the two attachments fixes the order, so the first pad gets slot 0 and the
    // second slot 1.
    Poll();
    int32 second = AttachPad();
    Poll();
    ASSERT_TRUE(m_input.IsControllerAttached(0));
    ASSERT_TRUE(m_input.IsControllerAttached(1));
    EXPECT_EQ(m_input.GetSlot(0).deviceIndex, first);
    EXPECT_EQ(m_input.GetSlot(1).deviceIndex, second);

    // Pressing A on the second pad reports slot 1.
    SDL_JoystickSetVirtualButton(Pad(1), SDL_CONTROLLER_BUTTON_A, 1);
    EXPECT_EVENTS(Poll(), {{IE_JOYBUTTONDOWN, 0, 0, 0, 0, 1}});
    // The release is polled away here, so that the check after the exchange sees the B press
    // alone.
    SDL_JoystickSetVirtualButton(Pad(1), SDL_CONTROLLER_BUTTON_A, 0);
    Poll();

    // Invalid requests change nothing.
    m_input.AssignControllerSlot(8, second);
    m_input.AssignControllerSlot(-1, second);
    m_input.AssignControllerSlot(2, second); // slot 2 is empty
    m_input.AssignControllerSlot(0, first);  // already there
    m_input.AssignControllerSlot(0, 99);     // no slot holds it
    EXPECT_EQ(m_input.GetSlot(0).deviceIndex, first);
    EXPECT_EQ(m_input.GetSlot(1).deviceIndex, second);

    // Asking for a device that sits in another slot exchanges the two, so neither pad loses its
    // place.
    m_input.AssignControllerSlot(0, second);
    EXPECT_EQ(m_input.GetSlot(0).deviceIndex, second);
    EXPECT_EQ(m_input.GetSlot(1).deviceIndex, first);
    // The same physical pad as before, now reported with slot 0; B is button 1.
    SDL_JoystickSetVirtualButton(Pad(1), SDL_CONTROLLER_BUTTON_B, 1);
    EXPECT_EVENTS(Poll(), {{IE_JOYBUTTONDOWN, 1, 0, 0, 0, 0}});
}

TEST_F(ControllerTest, NoJoyLeavesControllersOff)
{
    in_nojoy.Set("1");
    m_input.InitControllers();
    EXPECT_FALSE(m_input.m_bControllersSupported);
    AttachPad();
    Poll();
    EXPECT_FALSE(m_input.IsControllerAttached(-1));
    // Even a direct request for slot 0 must open nothing while controller support is off.
    m_input.UpdateControllers(0);
    EXPECT_FALSE(m_input.IsControllerAttached(0));
    EXPECT_EQ(m_app.lines.back().text, "Input Initialized\n");
}

TEST_F(ControllerTest, ListJoysticksCommand)
{
    // The console command finds the input service through this global pointer, so it is aimed at
    // the fixture's object and put back at the end.
    zadPlatformInput* saved = zadPlatform::cInput;
    zadPlatform::cInput = &m_input;

    // Runs before the controllers are started, so there is nothing to list yet and a single yellow
    // line comes out.
    Cmd_Execute("listjoysticks");
    ASSERT_EQ(m_app.lines.size(), 1u);
    EXPECT_EQ(m_app.lines[0].rgba, 0xffff00ffu);
    EXPECT_EQ(m_app.lines[0].text, "No Joysticks\n");

    m_input.InitControllers();
    AttachPad();
    // A joystick that is no game controller.
    int32 wheel = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_WHEEL, 1, 1, 0);
    ASSERT_GE(wheel, 0) << SDL_GetError();
    Poll();
    m_app.lines.clear();
    Cmd_Execute("listjoysticks");
    ASSERT_EQ(m_app.lines.size(), 2u);
    // One line per device with its index, validity and name: green for a game controller, and red
    // with no name for the wheel, which has no mapping.
    EXPECT_EQ(m_app.lines[0].rgba, 0x00ff00ffu);
    EXPECT_EQ(m_app.lines[0].text, "0   (valid)    Zad Test Pad\n");
    EXPECT_EQ(m_app.lines[1].rgba, 0xff0000ffu);
    EXPECT_EQ(m_app.lines[1].text, "1 (invalid)    \n");
    // The wheel was not attached through AttachPad, so TearDown does not know about it.
    SDL_JoystickDetachVirtual(wheel);
    zadPlatform::cInput = saved;
}

TEST(InputCvars, RegisteredWithTheirDefaults)
{
    struct Case {
        const char* name;
        const char* value;
        int32 flags;
        const char* help;
    } cases[] = {
        {"in_joystick_xaxis", "2", CVF_INT | CVF_ARCHIVE, "Specifies the joystick 'x' axis"},
        {"in_joystick_xinvert", "0", CVF_INT | CVF_ARCHIVE, "Inverts joystick 'x' axis"},
        {"in_joystick_yaxis", "1", CVF_INT | CVF_ARCHIVE, "Specifies the joystick 'y' axis"},
        {"in_joystick_yinvert", "1", CVF_INT | CVF_ARCHIVE, "Inverts joystick 'y' axis"},
        {"in_joystick_strafeaxis", "0", CVF_INT | CVF_ARCHIVE, "Specifies the joystick axis for left/right"},
        {"in_joystick_strafeinvert", "0", CVF_INT | CVF_ARCHIVE, "Inverts joystick left/right"},
        {"in_joystick_lookaxis", "3", CVF_INT | CVF_ARCHIVE, "Specifies the joystick axis for up/down"},
        {"in_joystick_lookinvert", "0", CVF_INT | CVF_ARCHIVE, "Inverts joystick up/down"},
        {"in_joystick_laxisdeadzone", "0.24", CVF_FLOAT | CVF_ARCHIVE, "Sets dead zone threshold for left axis"},
        {"in_joystick_raxisdeadzone", "0.265", CVF_FLOAT | CVF_ARCHIVE, "Sets dead zone threshold for right axis"},
        {"in_profilejoybuttons", "0", CVF_BOOL, "Display joystick button ID in console when pressed"},
        {"in_nojoy", "0", CVF_BOOL | CVF_ARCHIVE, "Disables joystick activation"},
        {"in_gamepad", "", CVF_STRING | CVF_ARCHIVE,
         "SDL GameController device name (use \"-\" to prevent assignment for local player 1)"},
    };
    for (const Case& c : cases) {
        // The default is compared and not the current value, so it does not matter what other
        // tests have set.
        zadCvar* var = Cvar_Find(c.name);
        ASSERT_NE(var, nullptr) << c.name;
        EXPECT_STREQ(var->defaultValue, c.value) << c.name;
        EXPECT_EQ(var->flags, c.flags) << c.name;
        EXPECT_STREQ(var->description, c.help) << c.name;
    }
    // The dead zones are clamped to 0..1.
    Cvar_Set("in_joystick_laxisdeadzone", "3");
    EXPECT_FLOAT_EQ(in_joystick_laxisdeadzone.GetFloat(), 1.0f);
    Cvar_Set("in_joystick_raxisdeadzone", "-1");
    EXPECT_FLOAT_EQ(in_joystick_raxisdeadzone.GetFloat(), 0.0f);
    // The variables are global and this test has no fixture to reset them, so the defaults are put
    // back by hand.
    in_joystick_laxisdeadzone.Set("0.24");
    in_joystick_raxisdeadzone.Set("0.265");
}

} // namespace
