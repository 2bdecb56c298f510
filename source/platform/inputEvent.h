// Input events and key codes: the record the platform input service queues for the engine, the
// engine's key codes, and the tables that name them.
//
// Key codes run from 0 to 347:
// - 0 to 306: keyboard keys. Printable keys use their character code (letters in lower case),
//   the other keys the codes K_CAPSLOCK (256) to K_ISOKEY2 (306).
// - 308 to 315: mouse buttons, K_MOUSE_BASE (307) + the button number (1 left, 2 middle, 3 right,
//   4 wheel up, 5 wheel down, 6 to 8 extra buttons).
// - 316 to 347: controller buttons, K_JOY_BASE (316) + the button number 0 to 31.
// A code without a name in the tables below can never be bound.
#pragma once

#include "framework/types.h"

// Event types of zadInputEvent::type.
enum zadInputEventType : int32 {
    IE_KEYDOWN = 0,       // data1 key code, data5 -1
    IE_KEYUP = 1,         // data1 key code, data5 -1
    IE_MOUSEMOTION = 2,   // data1 dx, data2 dy, data3 x, data4 y, data5 -1
    IE_MOUSEDOWN = 3,     // data1 mouse button 1..7, data2 x, data3 y, data5 -1
    IE_MOUSEUP = 4,       // data1 mouse button 1..7, data2 x, data3 y, data5 -1
    IE_JOYAXIS = 5,       // data1 look, data2 turn, data3 forward, data4 strafe, data5 controller slot
    IE_JOYBUTTONUP = 6,   // data1 controller button 0..16, data5 controller slot
    IE_JOYBUTTONDOWN = 7, // data1 controller button 0..16, data5 controller slot
    IE_CHAR = 8,          // data1 one typed character in the engine's single-byte text, sign-extended; data5 -1
};

// One queued input event (24 bytes).
struct zadInputEvent {
    int32 type;
    int32 data1;
    int32 data2;
    int32 data3;
    int32 data4;
    int32 data5;
};

static_assert(sizeof(zadInputEvent) == 24, "an input event is six 32-bit fields");

// Key codes that are not the character code of a printable key.
enum zadKeyCode : int32 {
    K_BACKSPACE = 8,
    K_TAB = 9,
    K_ENTER = 13,
    K_ESCAPE = 27,
    K_SPACE = 32,
    K_BACKQUOTE = 96, // toggles the console; has no name

    K_CAPSLOCK = 256,
    K_F1 = 257,
    K_F2 = 258,
    K_F3 = 259,
    K_F4 = 260,
    K_F5 = 261,
    K_F6 = 262,
    K_F7 = 263,
    K_F8 = 264,
    K_F9 = 265,
    K_F10 = 266,
    K_F11 = 267,
    K_F12 = 268,
    K_PRINTSCREEN = 269,
    K_SCROLLLOCK = 270,
    K_PAUSE = 271,
    K_INSERT = 272,
    K_HOME = 273,
    K_PAGEUP = 274,
    K_DELETE = 275,
    K_END = 276,
    K_PAGEDOWN = 277,
    K_RIGHTARROW = 278,
    K_LEFTARROW = 279,
    K_DOWNARROW = 280,
    K_UPARROW = 281,
    K_NUMLOCK = 282,
    K_KP_DIVIDE = 283,
    K_KP_MULTIPLY = 284,
    K_KP_MINUS = 285,
    K_KP_PLUS = 286,
    K_KP_ENTER = 287,
    K_KP_1 = 288,
    K_KP_2 = 289,
    K_KP_3 = 290,
    K_KP_4 = 291,
    K_KP_5 = 292,
    K_KP_6 = 293,
    K_KP_7 = 294,
    K_KP_8 = 295,
    K_KP_9 = 296,
    K_KP_0 = 297,
    K_KP_PERIOD = 298,
    K_LCTRL = 299,
    K_LSHIFT = 300,
    K_LALT = 301,
    K_RCTRL = 302,
    K_RSHIFT = 303,
    K_RALT = 304,
    K_ISOKEY1 = 305,
    K_ISOKEY2 = 306,

    K_MOUSE_BASE = 307, // + mouse button number; has no name itself
    K_MOUSE_LEFT = 308,
    K_MOUSE_MIDDLE = 309,
    K_MOUSE_RIGHT = 310,
    K_MOUSE_WHEEL_UP = 311,
    K_MOUSE_WHEEL_DOWN = 312,
    K_MOUSE_MISC1 = 313,
    K_MOUSE_MISC2 = 314,
    K_MOUSE_MISC3 = 315,

    K_JOY_BASE = 316, // + controller button number 0 .. 31
    K_JOY_LAST = 347,

    K_NUM_KEYS = 348, // number of key codes
};

// Mouse button numbers of IE_MOUSEDOWN / IE_MOUSEUP.
enum zadMouseButton : int32 {
    MOUSE_BUTTON_LEFT = 1,
    MOUSE_BUTTON_MIDDLE = 2,
    MOUSE_BUTTON_RIGHT = 3,
    MOUSE_BUTTON_WHEEL_UP = 4,
    MOUSE_BUTTON_WHEEL_DOWN = 5,
    MOUSE_BUTTON_X1 = 6,
    MOUSE_BUTTON_X2 = 7,
    MOUSE_BUTTON_X3 = 8,
};

// One row of a key-name table. The name is what "bind" and the configuration file use; the
// display name is what menus show (null: the name stands in).
struct zadKeyName {
    int32 code;
    const char* name;
    const char* displayName;
};

// The three key-name tables, each ended by a row whose name is null.
extern const zadKeyName g_keyboardKeyNames[];
extern const zadKeyName g_mouseKeyNames[];
extern const zadKeyName g_joystickKeyNames[];

// Named rows of each table (the closing row not counted).
constexpr int32 kKeyboardKeyNameCount = 106;
constexpr int32 kMouseKeyNameCount = 8;
constexpr int32 kJoystickKeyNameCount = 32;
