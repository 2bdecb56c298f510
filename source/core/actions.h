// Input actions and key bindings.
//
// Every key code (platform/inputEvent.h) carries a list of bound texts, made with the console
// command "bind". A text that is exactly the name of a registered input action makes an action
// binding: the key then drives that action's state in the input set (local player) whose device
// sent the event, and the game samples the state each tic. Any other text is a command text
// that runs through the command executor when the key goes down, or on both edges when it
// begins with '*' (run as "<text without '*'> 0" on press and "... 1" on release).
//
// Action states: 0 up, 1 down, -1 pressed once and not yet read. A '+' action (registered under a
// name that begins with '+') is a one-shot: a press reads 1 once, then 0. A press that is
// released before the game samples it still reads 1 once, and the mouse wheel, which sends only
// presses, reads 1 once per notch.
//
// Threads: events are handled and bound commands run on the main thread during input dispatch;
// the states are read by the game thread, which does not run during that dispatch. There is
// no lock; a state is a single int32 written whole.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/linkList.h"
#include "framework/types.h"
#include "platform/inputEvent.h"

class zadFileHandle;

// Number of input sets (input devices, one per local player) with their own action states.
constexpr int32 MAX_SETS = 8;

// One input action; its state lives at position id of each input set's state array.
struct zadInputAction {
    uint8 id;
    zadStr name;
};

// One binding of a key: a copy of the bound text and, for an action binding, the action.
// The record and its text live in the "static" tagged heap.
struct zadKeyBinding {
    char* command;                   // the bound text
    zadInputAction* action;          // element of the action array, or null for a command text
    zadLinkList<zadKeyBinding> link; // node in its key's binding list
};

// The global binding state.
struct zadKeyBindings {
    zadKeyBindings();
    ~zadKeyBindings();
    zadKeyBindings(const zadKeyBindings&) = delete;
    zadKeyBindings& operator=(const zadKeyBindings&) = delete;

    zadLinkList<zadKeyBinding> bindings[K_NUM_KEYS]; // per key code, in the order bound
    zadArray<zadInputAction> actions;                // registration order; id = position
    zadArray<int32> states[MAX_SETS];                // per input set, one state per action
};

// The global binding state, created on first use.
zadKeyBindings& Key_GetBindings();

// Key names.
// Code of the name, matched ignoring case in the keyboard, mouse and joystick tables; -1 when none.
int Key_FromName(const char* name);
// Name / display name (else name) of a code; null when the code has none.
const char* Key_GetName(int code);
const char* Key_GetDisplayName(int code);
// Name of code 307 + button / 316 + button.
const char* Key_GetMouseButtonName(int button);
const char* Key_GetJoyButtonName(int button);
// The code when the keyboard table names it, else -1.
int Key_ValidateKeyboardKey(int code);
// 307 + button / 316 + button when the mouse / joystick table names that code, else -1.
int Key_FromMouseButton(int button);
int Key_FromJoyButton(int button);

// Bindings.
// Appends a binding of text to the key. Codes outside 0 to 347 and codes without a name are
// ignored.
void Key_Bind(int code, const char* text);
// Removes every binding of the code whose text equals text ignoring case.
void Key_Unbind(int code, const char* text);
void Key_UnbindAll();
// Some binding of the code has exactly this text (case-sensitive).
bool Key_IsBoundTo(int code, const char* text);
// Display name (else name) of the first code from 0 (or from 316 when controller) with a binding
// equal to command ignoring case; null when none.
const char* Key_FindBoundKeyName(const char* command, bool controller);
// Appends, for every code with a binding equal to command ignoring case, its name (its display
// name, else name, when displayNames); one entry per code.
void Key_GetBoundKeyNames(zadArray<zadStr>& out, const char* command, bool displayNames);
// Appends the display name (else name) of every code bound to the action at that position.
void Key_GetBoundKeyNamesForAction(zadArray<zadStr>& out, uint32 action);
// Display name (else name) of the first code from 0 (or 316) bound to the action; null when none.
const char* Key_FindKeyNameForAction(uint32 action, bool controller);

// Applies one event to the bindings. key is the key code, or the mouse / controller button for
// IE_MOUSEDOWN, IE_MOUSEUP, IE_JOYBUTTONDOWN and IE_JOYBUTTONUP. released is true for
// IE_KEYUP, IE_MOUSEUP and IE_JOYBUTTONUP. inputSet outside 0 .. MAX_SETS - 1 asserts.
void Key_HandleEvent(int key, bool released, int eventType, int inputSet);

// Actions.
// Appends an action and a 0 state to each input set; no duplicate check. The game registers
// all its actions before the first binding is made.
void Action_Register(uint8 id, const char* name);
// Id of the first action named exactly name; -1 when none.
int Action_FindId(const char* name);
bool Action_Exists(const char* name);
// 1 when down, 0 when up; a one-shot press reads 1 once and is then reset.
int Action_GetState(int id, int inputSet);
// Action_GetState of the actions 0 .. count - 1 (at most 32) of one input set in that order, as
// bits: bit id is set when the action reads 1. An action not registered (yet) reads 0 and is not
// touched; inputSet outside 0 .. MAX_SETS - 1 asserts and reads 0.
uint32 Action_ReadStates(int count, int inputSet);
// Every state of every input set becomes 0.
void Action_ClearStates();

// Output.
// The "listbinds" listing.
void Key_ListBindings();
// "bind <key> "<text>"" lines, "\r\n"-terminated to the file, "\n"-terminated appended to text.
// A binding the command executor could not read back as itself is left out with a warning.
void Key_WriteBindings(zadFileHandle* file);
void Key_WriteBindingsToString(zadStr& text);
