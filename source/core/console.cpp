/*
 * Keeps printed text in a ring of fixed-size lines and draws it, together with an editable input
 * line, in a panel over the upper part of the window. The print family reaches Print through a
 * hook installed during static initialisation, so lines are collected before Init loads the font
 * and the history. Input events enter through ProcessInput, which edits m_inputLine directly or
 * through ParseKey and runs it on Enter through Cmd_Execute. Tick repeats a held key and blinks
 * the caret, while Draw reads the line, caret, scroll offset and ring that the other methods leave
 * behind.
 */
#include "core/console.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/engine.h"
#include "core/stats.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"
#include "platform/platformConsole.h"
#include "platform/platformFile.h"
#include "platform/timer.h"
#include "renderer/renderer.h"
#include "rhi/rhi.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace {

// The panel's vertex layout: position (attribute 0), texture coordinate (1), colour (2).
const zadRHIVertexAttribute kPanelAttributes[3] = {
    {0, RVF_FLOAT3, 0, 0},
    {1, RVF_FLOAT2, 12, 0},
    {2, RVF_UBYTE4N, 20, 0},
};

const uint8* const kColorWhite = zadPlatformApp::kColorWhite;
constexpr uint8 kColorRed[4] = {255, 0, 0, 255};
const uint8* const kColorYellow = zadPlatformApp::kColorYellow;
constexpr uint8 kColorEcho[4] = {192, 192, 192, 255};
constexpr uint8 kColorPanel[4] = {4, 16, 16, 192};
constexpr uint8 kColorPanelLine[4] = {64, 255, 255, 255};

constexpr int32 kKeyTab = 9;
constexpr int32 kKeyEnter = 13;
constexpr int32 kKeyToggle = 96; // back-quote
constexpr int32 kKeyPaste = 118; // 'v' with Ctrl
constexpr int32 kMouseWheelUp = 4;
constexpr int32 kMouseWheelDown = 5;

// The caret's blink period in tics x 20 units.
constexpr int32 kBlinkInterval = 350;

// The panel's bottom (b) as a fraction of the window height.
constexpr float kPanelFraction = 0.6875f;

// The console lives in static storage that is never destroyed: lines printed while the process
// ends still find it. It is constructed by the first static initialiser of the program.
union zadConsoleStorage {
    // Makes the char the active member, so the storage can be constant-initialised without running
    // the console's constructor; zadConsoleStartup builds the real object in place later.
    constexpr zadConsoleStorage() : placeholder(0) {}
    // A union with a member that is not trivially destructible needs its own destructor; the empty
    // body means the console's destructor is not run.
    ~zadConsoleStorage() {}
    char placeholder;
    zadConsole console;
};
constinit zadConsoleStorage sConsoleStorage;

void ConsolePrintHook(const uint8 rgba[4], const char* text)
{
    zad::cConsole->Print(rgba, text);
}

// Constructs the console and routes the print family to it before any other static
// initialiser can print.
struct zadConsoleStartup {
    zadConsoleStartup()
    {
        // Construction comes before the hook is installed, because a print arriving through the
        // hook uses the ring and its counters at once.
        new (&sConsoleStorage.console) zadConsole();
        PlatformApp_SetConsolePrint(ConsolePrintHook);
    }
};
// Lower priorities run first across the whole program, and 101 is the lowest one not reserved for
// the implementation.
__attribute__((init_priority(101))) zadConsoleStartup sConsoleStartup;

zadGlobalRenderResource<zadConsolePanelVertexBuffer> sPanelVertexBuffer;
zadGlobalRenderResource<zadConsolePanelIndexBuffer> sPanelIndexBuffer;

// Typed at the console, this runs inside ExecuteInput's call of Cmd_Execute, so it empties the
// input line while that command is still being executed.
void Cmd_Clear_f()
{
    zad::cConsole->Clear();
}

// Copies at most the console's line length of text into a line buffer and terminates it.
void CopyLine(char* dest, const char* text, size_t length)
{
    // The terminator is written at dest[length] after the cut, so dest must hold kMaxLineChars + 1
    // bytes. The part of a longer text past the limit is dropped.
    if (length > static_cast<size_t>(zadConsole::kMaxLineChars)) {
        length = zadConsole::kMaxLineChars;
    }
    std::memcpy(dest, text, length);
    dest[length] = '\0';
}

// m_font stays null until Init has run, so text drawn before that is skipped instead of
// dereferencing null.
void DrawText(zadFont* font, const char* text, float x, float y, const uint8 rgba[4])
{
    if (font) {
        font->DrawString(text, x, y, 1.0f, false, rgba, rgba);
    }
}

float TextWidth(zadFont* font, const char* text, int count)
{
    return font ? font->StringWidth(text, 1.0f, count) : 0.0f;
}

} // namespace

namespace zad {
// Constant-initialised, so the pointer itself is valid in every static initialiser, whatever the
// order; the object behind it exists once sConsoleStartup has run.
constinit zadConsole* cConsole = &sConsoleStorage.console;
} // namespace zad

ZAD_CMD_DEFINE(cmdClear, "clear", Cmd_Clear_f);

// -------------------------------------------------------------------------------------------------
// Panel render resources

zadConsolePanelVertexBuffer& Console_GetPanelVertexBuffer()
{
    return sPanelVertexBuffer;
}

zadConsolePanelIndexBuffer& Console_GetPanelIndexBuffer()
{
    return sPanelIndexBuffer;
}

void zadConsolePanelVertexBuffer::BuildVertices(int32 width, int32 height, zadConsolePanelVertex out[kNumVertices])
{
    const float w = static_cast<float>(width);
    const float b = kPanelFraction * static_cast<float>(height);
    struct Quad {
        float top;
        float bottom;
        const uint8* rgba;
    };
    const Quad quads[3] = {
        {0.0f, b + 4.0f, kColorPanel},
        {b - 17.0f, b - 16.0f, kColorPanelLine},
        {b + 4.0f, b + 5.0f, kColorPanelLine},
    };
    for (int32 q = 0; q < 3; ++q) {
        // The corner order is top right, top left, bottom right, bottom left; BuildIndices depends
        // on it.
        const float xs[4] = {w, 0.0f, w, 0.0f};
        const float ys[4] = {quads[q].top, quads[q].top, quads[q].bottom, quads[q].bottom};
        for (int32 i = 0; i < 4; ++i) {
            zadConsolePanelVertex& v = out[q * 4 + i];
            v.x = xs[i];
            v.y = ys[i];
            v.z = 0.0f;
            v.u = (i % 2 == 0) ? 1.0f : 0.0f;
            v.v = 0.0f;
            std::memcpy(v.rgba, quads[q].rgba, 4);
        }
    }
}

void zadConsolePanelVertexBuffer::OnRHIInit()
{
    // Without an RHI state no buffer is created, and Draw then leaves the panel out because it
    // tests both buffers for null.
    if (!zadRHI::cState) {
        return;
    }
    // A buffer still held from before a restart is given up for the new one.
    OnRHIRelease();
    zadConsolePanelVertex vertices[kNumVertices];
    // The window size is baked into the vertices here, so the quads keep these positions until
    // OnRHIInit runs again.
    BuildVertices(zadPlatform::cApp->m_width, zadPlatform::cApp->m_height, vertices);
    m_pBuffer = zadRHI::cState->CreateVertexBuffer(vertices, kNumVertices, sizeof(zadConsolePanelVertex), RBOU_STATIC);
}

// Splits each quad into two triangles that share the edge between its second and third vertex and
// wind the same way. Quad 1 has base 4 and gives 4, 5, 6 and 6, 5, 7.
void zadConsolePanelIndexBuffer::BuildIndices(uint16 out[kNumIndices])
{
    for (int32 q = 0; q < 3; ++q) {
        const uint16 base = static_cast<uint16>(4 * q);
        const uint16 quad[6] = {base,
                                static_cast<uint16>(base + 1),
                                static_cast<uint16>(base + 2),
                                static_cast<uint16>(base + 2),
                                static_cast<uint16>(base + 1),
                                static_cast<uint16>(base + 3)};
        std::memcpy(out + 6 * q, quad, sizeof(quad));
    }
}

void zadConsolePanelIndexBuffer::OnRHIInit()
{
    if (!zadRHI::cState) {
        return;
    }
    OnRHIRelease();
    uint16 indices[kNumIndices];
    BuildIndices(indices);
    m_pBuffer = zadRHI::cState->CreateIndexBuffer(indices, kNumIndices, sizeof(uint16), RBOU_STATIC);
}

// -------------------------------------------------------------------------------------------------
// Construction and start-up

zadConsole::zadConsole()
    : m_scrollOffset(0), m_numLines(0), m_writePos(0), m_historyCount(0), m_historyPos(-1), m_cursorPos(0),
      m_completions(64), m_completionIndex(0), m_bShiftDown(false), m_bCapsLock(false), m_bSuppressChar(true),
      m_state(1), m_nextBlinkTime(0), m_bKeyHeld(false), m_bKeyRepeating(false), m_repeatKey(0), m_keyDownTime(0),
      m_bCaretVisible(true), m_font(nullptr)
{
    std::memset(m_lines, 0, sizeof(m_lines));
    // Bytes of 255 make every slot opaque white, the same state that ClearOutput restores.
    std::memset(m_lineColors, 255, sizeof(m_lineColors));
    std::memset(m_history, 0, sizeof(m_history));
    std::memset(m_shiftTable, 0, sizeof(m_shiftTable));
}

// Maps the character of an unshifted key to the one it gives with Shift on a US keyboard. ParseKey
// reads it only when the platform sends no text events.
void zadConsole::InitShiftTable()
{
    // Characters without an entry below give a space when shifted.
    std::memset(m_shiftTable, ' ', sizeof(m_shiftTable));
    const char* digits = "1234567890";
    const char* shiftedDigits = "!@#$%^&*()";
    for (int32 i = 0; digits[i]; ++i) {
        m_shiftTable[static_cast<uint8>(digits[i])] = static_cast<uint8>(shiftedDigits[i]);
    }
    // The two strings are parallel: the character at index i of the first becomes the one at index
    // i of the second, so both must keep the same length and order.
    const char* plain = "-=[]\\;',./`";
    const char* shifted = "_+{}|:\"<>?~";
    for (int32 i = 0; plain[i]; ++i) {
        m_shiftTable[static_cast<uint8>(plain[i])] = static_cast<uint8>(shifted[i]);
    }
    for (int32 c = 'a'; c <= 'z'; ++c) {
        m_shiftTable[c] = static_cast<uint8>(c - 'a' + 'A');
    }
}

// Needs the platform's application and file objects, which the history load uses. The one font
// loaded here is also handed to the statistics and the debug text.
void zadConsole::Init()
{
    m_font = zadFont::GetTrueTypeFont("fonts/FreeUniversal-Regular.ttf", 16.0f, true, 2);
    Stat_SetFont(m_font);
    Render_SetDebugTextFont(m_font);
    InitShiftTable();
    LoadConsoleHistoryFile();
}

// -------------------------------------------------------------------------------------------------
// Output

void zadConsole::AddLine(const uint8 rgba[4], const char* text)
{
    if (!text) {
        text = "";
    }
    // Once the ring is full the count is lowered by one before the increment below, so it stays at
    // kMaxLines while the oldest line is overwritten.
    if (m_numLines >= static_cast<uint32>(kMaxLines)) {
        m_numLines = kMaxLines - 1;
    }
    // The write position wraps only when the next line arrives, so between calls it may equal
    // kMaxLines. Draw subtracts at least 1 from it before using it as an index.
    if (m_writePos >= static_cast<uint32>(kMaxLines)) {
        m_writePos = 0;
    }
    CopyLine(m_lines[m_writePos], text, std::strlen(text));
    std::memcpy(m_lineColors[m_writePos], rgba, 4);
    ++m_numLines;
    ++m_writePos;

    // The platform console gets the text as it was passed in, not the copy cut to the ring's line
    // length.
    if (zadPlatform::cConsole->EnsureOpen()) {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char stamp[64];
        // tm_mon counts from 0 and tm_year from 1900, hence the two additions; the stamp reads
        // month/day/year in local time.
        const int n = zadStr::SNPrintf(stamp, sizeof(stamp), "[%02i/%02i/%i %02i:%02i:%02i] ", tm.tm_mon + 1,
                                       tm.tm_mday, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
        if (n > 0) {
            zadPlatform::cConsole->Write(stamp, std::strlen(stamp));
        }
        zadPlatform::cConsole->Write(text, std::strlen(text));
        zadPlatform::cConsole->Write("\n", 1);
    }
}

// Splits the text at line breaks and stores each piece as its own line, cut to kMaxLineChars.
// "a\n\nb" gives three lines, the middle one empty; a trailing line break adds no further line,
// and an empty text adds none at all.
void zadConsole::Print(const uint8 rgba[4], const char* text)
{
    if (!text) {
        return;
    }
    char line[kLineSize];
    const char* p = text;
    while (*p) {
        const char* end = std::strchr(p, '\n');
        const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        CopyLine(line, p, length);
        AddLine(rgba, line);
        if (!end) {
            break;
        }
        p = end + 1;
    }
}

void zadConsole::ClearOutput()
{
    std::memset(m_lines, 0, sizeof(m_lines));
    std::memset(m_lineColors, 255, sizeof(m_lineColors));
    m_numLines = 0;
    m_writePos = 0;
    m_scrollOffset = 0;
}

void zadConsole::Clear()
{
    ClearOutput();
    ClearInput();
}

// Also scrolls back to the newest output, so running a command or recalling history brings the end
// of the log into view.
void zadConsole::ClearInput()
{
    m_inputLine.Clear();
    m_cursorPos = 0;
    m_scrollOffset = 0;
}

// -------------------------------------------------------------------------------------------------
// Input

void zadConsole::TrackKeyRepeat(const zadInputEvent& event)
{
    const int32 key = event.data1;
    // Tab and Enter are left out so that holding them does not complete or execute again on every
    // tic.
    if (zadPlatform::cInput->IsShiftDown(key) || zadPlatform::cInput->IsCtrlDown(key) || key == kKeyTab ||
        key == kKeyEnter) {
        return;
    }
    m_repeatKey = key;
    if (event.type == IE_KEYDOWN) {
        // Only the first press sets the start time; further KEYDOWN events of a key that stays
        // down must not restart the delay.
        if (!m_bKeyHeld) {
            m_bKeyHeld = true;
            m_keyDownTime = static_cast<uint32>(Timer_Milliseconds());
        }
    } else if (event.type == IE_KEYUP) {
        m_bKeyHeld = false;
        m_bKeyRepeating = false;
        m_keyDownTime = 0;
    }
}

// Returns true when the console takes the event, so the caller can pass on the others. Mouse
// events are settled first because their data1 is a button number, which must not reach the key
// tracking below.
bool zadConsole::ProcessInput(const zadInputEvent& event)
{
    if (event.type == IE_MOUSEMOTION) {
        return false;
    }
    if (event.type == IE_MOUSEDOWN) {
        if (!IsOpen()) {
            return false;
        }
        if (event.data1 == kMouseWheelUp) {
            Scroll(true);
            return true;
        }
        if (event.data1 == kMouseWheelDown) {
            Scroll(false);
            return true;
        }
        return false;
    }

    // Both modifier states are stored because ParseKey needs them later, also when UpdateKeyRepeat
    // calls it without an event.
    m_bCapsLock = zadPlatform::cInput->IsCapsLockOn();
    m_bShiftDown = zadPlatform::cInput->IsShiftDown(event.data1);
    TrackKeyRepeat(event);

    const bool keyInRange = event.data1 >= 0 && size_t(event.data1) < m_keysTaken.size();
    // A release belongs to whoever got the press. The back-quote that closes the console is
    // released when it is already closed, and this bit still keeps that release from being passed
    // on.
    if (event.type == IE_KEYUP && keyInRange && m_keysTaken.test(size_t(event.data1))) {
        m_keysTaken.reset(size_t(event.data1));
        // A release ends the dropping of the opening key's character, as one that passes does.
        m_bSuppressChar = !IsOpen();
        return true;
    }
    // The bit is set before the open state changes below, so the press that opens the console is
    // recorded as well.
    if (event.type == IE_KEYDOWN && keyInRange && (IsOpen() || event.data1 == kKeyToggle)) {
        m_keysTaken.set(size_t(event.data1));
    }

    if (!IsOpen()) {
        // Keeps the opening key from typing itself: KEYDOWN 96 opens the console, the character
        // event that follows is dropped, and the release of the key ends the dropping.
        m_bSuppressChar = true;
        if (event.type == IE_KEYDOWN && event.data1 == kKeyToggle) {
            m_state = 0;
            m_historyPos = 0;
            return true;
        }
        return false;
    }

    if (event.type == IE_KEYDOWN) {
        switch (event.data1) {
        case kKeyTab:
            CompleteInput();
            break;
        case kKeyEnter:
            ExecuteInput();
            break;
        case kKeyToggle:
            m_state = 1;
            break;
        case K_DOWNARROW:
            RecallHistory(true);
            break;
        case K_UPARROW:
            RecallHistory(false);
            break;
        default:
            ParseKey(event.data1);
            break;
        }
        // While the console is open every key press is taken, including those ParseKey does
        // nothing with.
        return true;
    }

    if (event.type == IE_CHAR) {
        const char c = static_cast<char>(event.data1);
        // The Ctrl test keeps Ctrl+V from typing a 'v' next to the pasted text. A zero character
        // would insert nothing yet still move the caret, so it is refused too.
        if (m_cursorPos < kMaxLineChars && !zadPlatform::cInput->IsCtrlDown(event.data1) && !m_bSuppressChar &&
            c != '\0') {
            const char text[2] = {c, '\0'};
            m_inputLine.Insert(text, m_cursorPos);
            ++m_cursorPos;
            return true;
        }
        return false;
    }

    // The release of a key that was pressed before the console opened ends up here: it ends the
    // character dropping and is passed on.
    m_bSuppressChar = false;
    return false;
}

// Applies one key press to the input line or the scroll position. ProcessInput calls it for a new
// press and UpdateKeyRepeat for a held key, so both edit in the same way.
void zadConsole::ParseKey(int32 key)
{
    switch (key) {
    case K_BACKSPACE:
        DeleteBack();
        return;
    case K_HOME:
        m_cursorPos = 0;
        return;
    case K_PAGEUP:
        Scroll(true);
        return;
    case K_DELETE:
        DeleteForward();
        return;
    case K_END:
        m_cursorPos = m_inputLine.Length();
        return;
    case K_PAGEDOWN:
        Scroll(false);
        return;
    case K_RIGHTARROW:
        MoveCursor(true);
        return;
    case K_LEFTARROW:
        MoveCursor(false);
        return;
    default:
        break;
    }
    if (key == kKeyPaste && zadPlatform::cInput->IsCtrlDown(key)) {
        Paste();
        return;
    }
    // The platform then delivers typed characters as IE_CHAR, which ProcessInput inserts; going on
    // here would enter each of them twice.
    if (zadPlatform::cInput->HasTextEvents()) {
        return;
    }
    if (m_cursorPos >= kMaxLineChars || key < 32 || key > 122) {
        return;
    }
    uint8 c = static_cast<uint8>(key);
    const bool letter = key >= 'a' && key <= 'z';
    // Caps Lock counts for letters only and cancels Shift. With Caps Lock on, 'a' gives 'A',
    // Shift+'a' gives 'a', '1' stays '1' and Shift+'1' gives '!'.
    if (m_bShiftDown != (m_bCapsLock && letter)) {
        c = m_shiftTable[c];
    }
    const char text[2] = {static_cast<char>(c), '\0'};
    m_inputLine.Insert(text, m_cursorPos);
    ++m_cursorPos;
}

// The offset counts lines back from the newest one, with 0 showing the end of the log, and stays
// between 0 and m_numLines.
void zadConsole::Scroll(bool up)
{
    if (up) {
        if (m_scrollOffset < m_numLines) {
            ++m_scrollOffset;
        }
    } else if (m_scrollOffset > 0) {
        --m_scrollOffset;
    }
}

void zadConsole::MoveCursor(bool right)
{
    if (right) {
        if (m_cursorPos < m_inputLine.Length()) {
            ++m_cursorPos;
        }
    } else if (m_cursorPos > 0) {
        --m_cursorPos;
    }
}

void zadConsole::DeleteBack()
{
    // The caret stands before the character at its index, so Backspace erases index m_cursorPos -
    // 1, while DeleteForward erases index m_cursorPos.
    if (m_cursorPos > 0 && m_cursorPos <= m_inputLine.Length()) {
        m_inputLine.Erase(static_cast<uint>(m_cursorPos - 1), 1);
        --m_cursorPos;
    }
}

void zadConsole::DeleteForward()
{
    if (m_cursorPos >= 0 && m_cursorPos < m_inputLine.Length()) {
        m_inputLine.Erase(static_cast<uint>(m_cursorPos), 1);
    }
}

void zadConsole::Paste()
{
    char* clipboard = zadPlatform::cApp->GetClipboardText();
    if (!clipboard) {
        return;
    }
    const zadStr text = zadStr::FromUTF8(clipboard);
    // The clipboard text comes from SDL's allocator and is released with SDL_free once it has been
    // converted.
    SDL_free(clipboard);
    if (m_cursorPos > m_inputLine.Length()) {
        m_cursorPos = m_inputLine.Length();
    }
    m_inputLine.Insert(text.c_str(), m_cursorPos);
    // The caret goes to the end of the whole line, not to the end of the inserted text.
    m_cursorPos = m_inputLine.Length();
}

void zadConsole::CompleteInput()
{
    // An unchanged line since the last Tab means the user is cycling. With three matches the first
    // Tab shows number 0, and further ones show 1, 2 and 0 again. Any edit makes the line differ
    // and starts a new search.
    if (!m_lastCompletion.Differs(m_inputLine)) {
        const uint32 count = m_completions.Length();
        if (count == 0) {
            return;
        }
        m_completionIndex = static_cast<int32>((static_cast<uint32>(m_completionIndex) + 1) % count);
        m_inputLine = m_completions[static_cast<uint32>(m_completionIndex)];
        m_cursorPos = m_inputLine.Length();
        m_lastCompletion = m_inputLine;
        return;
    }
    m_completions.Clear();
    m_completionIndex = 0;
    // The completion functions print into the console; they work on a copy of the line.
    const zadStr line(m_inputLine);
    Cvar_Complete(line.c_str(), m_completions);
    // Matches are appended after the console variables, so variables come first when cycling.
    if (!line.IsEmpty()) {
        Cmd_Complete(line.c_str(), m_completions, line.Length());
    }
    if (m_completions.Length() > 0) {
        m_inputLine = m_completions[0];
        m_cursorPos = m_inputLine.Length();
    }
    // Stored even when nothing matched, so another Tab on the same line finds an empty list and
    // returns without searching again.
    m_lastCompletion = m_inputLine;
}

void zadConsole::ExecuteInput()
{
    if (m_cursorPos == 0 || m_inputLine.IsEmpty()) {
        return;
    }
    AddLine(kColorEcho, m_inputLine.c_str());
    // The command may change the input line ("clear" empties it) while the executor reads it.
    const zadStr line(m_inputLine);
    Cmd_Execute(line.c_str(), 0);
    // AddHistory reads m_inputLine, so it must run before ClearInput.
    AddHistory();
    ClearInput();
    m_historyPos = 0;
}

// -------------------------------------------------------------------------------------------------
// History

void zadConsole::AddHistory()
{
    // Marks the history as fit to be saved; SaveHistoryBufferToFile writes nothing without it.
    m_bHistoryValid = true;
    // A full history drops its oldest entry by moving the others down one slot. The ranges
    // overlap, hence memmove. Entries therefore stay ordered from oldest to newest.
    if (m_historyCount >= kMaxHistory) {
        std::memmove(m_history[0], m_history[1], sizeof(m_history[0]) * (kMaxHistory - 1));
        m_historyCount = kMaxHistory - 1;
    }
    CopyLine(m_history[m_historyCount], m_inputLine.c_str(), std::strlen(m_inputLine.c_str()));
    ++m_historyCount;
}

// Steps through the history and wraps at both ends. With three entries and position 0, going back
// gives 2, 1, 0 and then 2 again, so the first step back recalls the newest. An empty history
// yields slot 0, which is an empty line.
void zadConsole::RecallHistory(bool forward)
{
    if (forward) {
        ++m_historyPos;
        if (m_historyPos >= m_historyCount) {
            m_historyPos = 0;
        }
    } else {
        --m_historyPos;
        if (m_historyPos < 0) {
            m_historyPos = m_historyCount > 0 ? m_historyCount - 1 : 0;
        }
    }
    if (m_historyPos < 0 || m_historyPos >= kMaxHistory) {
        m_historyPos = 0;
    }
    ClearInput();
    m_inputLine = m_history[m_historyPos];
    m_cursorPos = m_inputLine.Length();
}

zadStr zadConsole::GetHistoryFilePath() const
{
    zadStr path;
    zadPlatform::cApp->GetPrefPath(path, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
    path += kHistoryFileName;
    return path;
}

void zadConsole::LoadConsoleHistoryFile()
{
    // Set before reading, so a missing or unreadable file does not prevent this session's history
    // from being saved.
    m_bHistoryValid = true;
    const zadStr path = GetHistoryFilePath();
    char* data = nullptr;
    const int64 length = zadPlatform::cFile->ReadFileAlloc(path.c_str(), &data, kMaxHistoryFileSize);
    if (length == zadPlatformFile::kFileTooLarge) {
        zadPlatform::cApp->Warning("zadConsole::LoadConsoleHistoryFile: %s is not read: a history file may hold at "
                                   "most %lld bytes\n",
                                   path.c_str(), static_cast<long long>(kMaxHistoryFileSize));
        return;
    }
    if (length < 0) {
        zadPlatform::cApp->Warning("zadConsole::LoadConsoleHistoryFile: Unable to load %s\n", path.c_str());
        return;
    }
    int64 start = 0;
    // The loop runs one step past the data and treats that position as a line break, so a last
    // line without one is stored too; data[length] is not read.
    for (int64 i = 0; i <= length; ++i) {
        const bool end = i == length;
        const char c = end ? '\n' : data[i];
        if (c != '\n' && c != '\r' && c != 0x7F) {
            continue;
        }
        // Skips empty pieces, such as the one between '\r' and '\n': "ab\r\ncd" gives just "ab"
        // and "cd".
        if (i > start) {
            const int64 pieceLength = i - start;
            // AddHistory takes its text from m_inputLine, so each piece passes through the input
            // line, which is emptied again afterwards. In a file with more than kMaxHistory
            // entries the last ones win.
            m_inputLine.Assign(data + start,
                               static_cast<int>(pieceLength < kMaxLineChars ? pieceLength : kMaxLineChars));
            AddHistory();
            m_inputLine.Clear();
        }
        start = i + 1;
    }
    m_cursorPos = 0;
    std::free(data);
}

void zadConsole::SaveHistoryBufferToFile()
{
    // Without a load or an added entry the history is not known, and saving it would replace the
    // file with an empty one.
    if (!m_bHistoryValid) {
        return;
    }
    const zadStr path = GetHistoryFilePath();
    zadFileHandle* file = zadPlatform::cFile->OpenFileWrite(path.c_str(), false);
    if (!file) {
        zadPlatform::cApp->Warning("zadConsole::SaveHistoryBufferToFile: Unable to save %s\n", path.c_str());
        return;
    }
    // Goes from oldest to newest, so loading the file rebuilds the same order; unused slots are
    // empty and are skipped.
    for (int32 i = 0; i < kMaxHistory; ++i) {
        if (m_history[i][0] != '\0') {
            file->Printf("%s\r\n", m_history[i]);
        }
    }
    // The finished file is renamed over the old one; when that fails the old one stays.
    const bool written = file->Commit();
    delete file;
    if (!written) {
        zadPlatform::cApp->Warning("zadConsole::SaveHistoryBufferToFile: Unable to save %s\n", path.c_str());
    }
}

// -------------------------------------------------------------------------------------------------
// Per-tic update

void zadConsole::Tick()
{
    UpdateKeyRepeat();
    UpdateCursorBlink();
}

void zadConsole::UpdateKeyRepeat()
{
    // After the delay has passed the key is applied once per Tick until a release clears the flag,
    // so the repeat rate follows the tic rate.
    if (m_bKeyRepeating) {
        ParseKey(m_repeatKey);
        return;
    }
    if (!m_bKeyHeld) {
        return;
    }
    int32 delay = con_stickySpeed.GetInt();
    // A negative value would turn into a huge delay in the unsigned comparison below.
    if (delay < 0) {
        delay = 0;
    }
    // Unsigned subtraction stays right when the millisecond counter wraps: a press at 0xFFFFFFF0
    // checked at 0x10 gives 32.
    const uint32 held = static_cast<uint32>(Timer_Milliseconds()) - m_keyDownTime;
    if (held >= static_cast<uint32>(delay)) {
        m_bKeyRepeating = true;
    }
}

void zadConsole::UpdateCursorBlink()
{
    const int32 t = EngineLocal().m_ticCount * 20;
    // The caret flips every 18 tics: a flip at tic 100 (t = 2000) sets the limit to 2350, which
    // tic 117 (2340) does not pass and tic 118 (2360) does.
    if (m_nextBlinkTime < t) {
        m_bCaretVisible = !m_bCaretVisible;
        m_nextBlinkTime = t + kBlinkInterval;
    }
}

// -------------------------------------------------------------------------------------------------
// Drawing

void zadConsole::Draw()
{
    zadRHIState* state = zadRHI::cState;
    if (!state) {
        return;
    }
    const float width = static_cast<float>(zadPlatform::cApp->m_width);
    const float height = static_cast<float>(zadPlatform::cApp->m_height);

    const zadRHIViewport* viewport = state->GetViewport();
    if (viewport) {
        Render_SetOrtho(static_cast<float>(viewport->x), static_cast<float>(viewport->y),
                        static_cast<float>(viewport->x + viewport->width),
                        static_cast<float>(viewport->y + viewport->height));
    }
    state->EnableDepthTest(false);
    state->EnableBlend(true);
    state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);

    if (con_showfps.GetBool()) {
        DrawText(m_font, zadStr::Format("fps: %i", EngineLocal().m_fps), width - 72.0f, 32.0f, kColorWhite);
    }

    // Must match the b of BuildVertices, or the text no longer lines up with the panel's quads.
    const float b = kPanelFraction * height;
    if (IsOpen()) {
        // A white texture lets the quads show their plain vertex colours.
        zadTextureRenderResource* white = Render_GetWhiteTexture();
        if (white) {
            white->Bind();
        }
        zadRHIBuffer* vertices = sPanelVertexBuffer.m_pBuffer.RefType();
        zadRHIBuffer* indices = sPanelIndexBuffer.m_pBuffer.RefType();
        if (vertices && indices) {
            state->DrawIndexedVertexBuffer(RPT_TRIANGLES, vertices, indices, kPanelAttributes, 3, 0, 0);
        }

        const char* engineBanner = zadStr::Format("%s %i.%i (%s)", "Zad Engine", 3, 6, "Pelmor");
        DrawText(m_font, engineBanner, width - TextWidth(m_font, engineBanner, 0) - 8.0f, b - 53.0f, kColorRed);
        const char* gameBanner = zadStr::Format("%s %i.%i.%i", "Corvath TQ", 1, 4, 1);
        DrawText(m_font, gameBanner, width - TextWidth(m_font, gameBanner, 0) - 8.0f, b - 36.0f, kColorYellow);

        DrawText(m_font, "> ", 0.0f, b - 15.0f, kColorWhite);
        if (m_bCaretVisible) {
            // The input text starts at x = 16, right of the prompt; the caret is placed after the
            // width of the characters before it.
            float x = 16.0f;
            if (m_cursorPos > 0) {
                x += TextWidth(m_font, m_inputLine.c_str(), m_cursorPos);
            }
            DrawText(m_font, "_", x, b - 15.0f, kColorWhite);
        }
        if (!m_inputLine.IsEmpty()) {
            DrawText(m_font, m_inputLine.c_str(), 16.0f, b - 15.0f, kColorWhite);
        }
    } else if (!con_alwaysShowConsole.GetBool()) {
        // A closed console draws its lines only when con_alwaysShowConsole is set, and then
        // without panel, banners or input line.
        return;
    }

    // Also keeps numLines from being 0 in the modulo below.
    if (m_numLines == 0 || m_scrollOffset >= m_numLines) {
        return;
    }
    const int32 numLines = static_cast<int32>(m_numLines);
    // The newest line lies just before the write position. With 10 lines stored and an offset of 3
    // this gives 10 - 3 - 1 = 6. In a full ring with write position 2 it gives -2, which the next
    // step turns into numLines - 2.
    int32 index = static_cast<int32>(m_writePos) - static_cast<int32>(m_scrollOffset) - 1;
    if (index < 0) {
        index += numLines;
    }
    if (index < 0 || index >= numLines) {
        index = ((index % numLines) + numLines) % numLines;
    }
    // Lines from the chosen one back to the oldest; without this limit the loop would wrap round
    // to the newest lines again.
    const int32 count = numLines - static_cast<int32>(m_scrollOffset);
    // Draws upwards from the bottom in steps of 16 until the top edge is passed; with b = 495 the
    // lines sit at 458, 442, 426 and so on.
    float y = b - 37.0f;
    for (int32 drawn = 0; drawn < count && y >= 0.0f; ++drawn) {
        DrawText(m_font, m_lines[index], 0.0f, y, m_lineColors[index]);
        y -= 16.0f;
        if (--index < 0) {
            index = numLines - 1;
        }
    }
}
