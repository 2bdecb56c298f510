// The drop-down console: a ring of 1024 coloured output lines fed by every print of the program,
// an input line with caret, Tab completion of command and cvar names, a 16-line command history
// kept in "consoleHistory.txt" in the per-user folder, and the drawing of all this over the upper
// part of the screen. The back-quote key opens and closes it; while it is open it takes key
// presses and typed characters away from the game.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "renderer/renderResource.h"

#include <bitset>

struct zadInputEvent;
class zadFont;

class zadConsole {
public:
    static constexpr int32 kMaxLines = 1024;
    static constexpr int32 kLineSize = 512;
    static constexpr int32 kMaxHistory = 16;
    // Characters a line (output, history, input) holds; the terminator takes the last byte.
    static constexpr int32 kMaxLineChars = kLineSize - 1;
    // Name of the history file in the per-user folder.
    static constexpr const char* kHistoryFileName = "consoleHistory.txt";
    // The longest history file read: several times the kMaxHistory full lines the console
    // writes. A longer file is refused and the history starts empty.
    static constexpr int64 kMaxHistoryFileSize = int64(64) << 10;

    zadConsole();

    // Engine start-up, once the renderer exists: font, shift table, history load.
    void Init();
    // Adds the text as lines, split at each '\n'.
    void Print(const uint8 rgba[4], const char* text);
    // Adds one line.
    void AddLine(const uint8 rgba[4], const char* text);
    void ClearOutput();
    // The "clear" command.
    void Clear();
    void ClearInput();
    // True when the console took the event.
    bool ProcessInput(const zadInputEvent& event);
    void ParseKey(int32 key);
    void ExecuteInput();
    void RecallHistory(bool forward);
    void AddHistory();
    void Scroll(bool up);
    void MoveCursor(bool right);
    void DeleteBack();
    void DeleteForward();
    void Paste();
    // Per game tic while open: key repeat, then the caret blink.
    void Tick();
    void UpdateKeyRepeat();
    void UpdateCursorBlink();
    // Draws the console (overlay pass).
    void Draw();
    bool IsOpen() const { return m_state == 0; }
    void LoadConsoleHistoryFile();
    void SaveHistoryBufferToFile();
    // Full path of the history file.
    zadStr GetHistoryFilePath() const;
    // Fills m_shiftTable.
    void InitShiftTable();
    // Tab: starts a new completion or cycles through the last one.
    void CompleteInput();
    // The key-repeat bookkeeping of one key event.
    void TrackKeyRepeat(const zadInputEvent& event);

    // The state, in the order the engine keeps it.
    char m_lines[kMaxLines][kLineSize];
    uint32 m_scrollOffset;
    uint32 m_numLines;
    uint32 m_writePos;
    uint8 m_lineColors[kMaxLines][4];
    int32 m_historyCount;
    int32 m_historyPos;
    char m_history[kMaxHistory][kLineSize];
    zadStr m_inputLine;
    int32 m_cursorPos;
    zadArray<zadStr> m_completions;
    int32 m_completionIndex;
    zadStr m_lastCompletion;
    bool m_bShiftDown;
    bool m_bCapsLock;
    bool m_bSuppressChar;
    int32 m_state; // 0 open, 1 closed
    int32 m_nextBlinkTime;
    bool m_bKeyHeld;
    bool m_bKeyRepeating;
    int32 m_repeatKey;
    uint32 m_keyDownTime;
    bool m_bCaretVisible;
    zadFont* m_font;
    uint8 m_shiftTable[256];
    // The history holds what the file held (it was loaded) or lines executed this run. Until
    // then saving leaves the file alone, so a run that ends before the console starts does not
    // wipe the player's history.
    bool m_bHistoryValid = false;
    // Keys whose press the console took: their release is the console's too, so that the Return
    // ending a command never reaches a menu (or a binding) behind the console.
    std::bitset<1024> m_keysTaken;
};

namespace zad {
// The console. Constant-initialised; the object it points at is constructed before the
// static initialisers of the program run, so every print reaches a live console.
extern zadConsole* cConsole;
} // namespace zad

// One vertex of the console panel: position, texture coordinate and colour (24 bytes).
struct zadConsolePanelVertex {
    float x;
    float y;
    float z;
    float u;
    float v;
    uint8 rgba[4];
};
static_assert(sizeof(zadConsolePanelVertex) == 24, "the standard vertex layout is 24 bytes");

// The console panel: three quads (background, separator line above the input line, bottom
// edge) computed from the window size when the device side is created.
class zadConsolePanelVertexBuffer : public zadVertexBuffer {
public:
    static constexpr int32 kNumVertices = 12;
    void OnRHIInit() override;
    // The panel's vertices for a window of width x height pixels.
    static void BuildVertices(int32 width, int32 height, zadConsolePanelVertex out[kNumVertices]);
};

class zadConsolePanelIndexBuffer : public zadIndexBuffer {
public:
    static constexpr int32 kNumIndices = 18;
    void OnRHIInit() override;
    // Two triangles per quad: base, base+1, base+2, base+2, base+1, base+3.
    static void BuildIndices(uint16 out[kNumIndices]);
};

// The panel's global render resources.
zadConsolePanelVertexBuffer& Console_GetPanelVertexBuffer();
zadConsolePanelIndexBuffer& Console_GetPanelIndexBuffer();
