// The engine's push button of the menus ("Agar(Widget:ZadButton)"): an engine label (or a mapped
// surface) on a box, its pressed state in the bound variable "state", raising "button-pushed"
// (one int: 1 or 0). The keyboard and the controller press it through the key bindings: a key
// counts when one of its bindings is exactly "*menu_select".
//
// Mouse: a plain button writes 1 on the left press and raises "button-pushed" 0 at a release
// inside it; pointer motion outside a pressed plain button clears the state silently; a sticky
// button (0x2) raises "button-pushed" with its new state at each press. With the repeat flag
// (0x8) a held press raises "button-pushed" 1 at once, after agMouseSpinDelay and then every
// agMouseSpinIval (keys: agKbdDelay, then agKbdRepeat).
#pragma once

#include "ui/toolkit/agGui.h"
#include "ui/uiLabel.h"

constexpr Uint kZadButtonSticky = 0x0002;
constexpr Uint kZadButtonRepeat = 0x0008;
constexpr Uint kZadButtonHFill = 0x0010;
constexpr Uint kZadButtonVFill = 0x0020;
constexpr Uint kZadButtonInvState = 0x0400;
constexpr Uint kZadButtonKeyDown = 0x0800;
constexpr Uint kZadButtonExcl = 0x1000;
constexpr Uint kZadButtonNoExcl = 0x2000;
constexpr Uint kZadButtonNoBackground = 0x4000;

struct ag_zad_button {
    AG_Widget _inherit;
    int state;
    ag_zad_label* lbl;
    int surface;
    int justify;
    int valign;
    Uint32 flags;
    int lPad, rPad, tPad, bPad;
    AG_Timer delayTo;
    AG_Timer repeatTo;
};

extern AG_WidgetClass agZadButtonClass;

ag_zad_button* AG_ZadButtonNewS(void* parent, Uint flags, const char* text, const char* fontFile, float fontSize);
ag_zad_button* AG_ZadButtonNew(void* parent, Uint flags, const char* fontFile, float fontSize, const char* format, ...)
    ZAD_PRINTF_FMT(5, 6);
ag_zad_button* AG_ZadButtonNewFn(void* parent, Uint flags, const char* text, const char* fontFile, float fontSize,
                                 AG_EventFn handler, const char* argFormat, ...);
ag_zad_button* AG_ZadButtonNewInt(void* parent, Uint flags, const char* text, int* p, const char* fontFile,
                                  float fontSize);
ag_zad_button* AG_ZadButtonNewUint8(void* parent, Uint flags, const char* text, Uint8* p, const char* fontFile,
                                    float fontSize);
ag_zad_button* AG_ZadButtonNewUint16(void* parent, Uint flags, const char* text, Uint16* p, const char* fontFile,
                                     float fontSize);
ag_zad_button* AG_ZadButtonNewUint32(void* parent, Uint flags, const char* text, Uint32* p, const char* fontFile,
                                     float fontSize);
ag_zad_button* AG_ZadButtonNewFlag(void* parent, Uint flags, const char* text, Uint* p, Uint mask,
                                   const char* fontFile, float fontSize);
ag_zad_button* AG_ZadButtonNewFlag8(void* parent, Uint flags, const char* text, Uint8* p, Uint8 mask,
                                    const char* fontFile, float fontSize);
ag_zad_button* AG_ZadButtonNewFlag16(void* parent, Uint flags, const char* text, Uint16* p, Uint16 mask,
                                     const char* fontFile, float fontSize);
ag_zad_button* AG_ZadButtonNewFlag32(void* parent, Uint flags, const char* text, Uint32* p, Uint32 mask,
                                     const char* fontFile, float fontSize);

// Sets the label's text (making the label in that font when there is none; a mapped surface
// goes first).
void AG_ZadButtonTextS(ag_zad_button* button, const char* text, const char* fontFile = nullptr,
                       float fontSize = 12.0f);
void AG_ZadButtonText(ag_zad_button* button, const char* format, ...) ZAD_PRINTF_FMT(2, 3);
void AG_ZadButtonJustify(ag_zad_button* button, int justify);
void AG_ZadButtonValign(ag_zad_button* button, int valign);
void AG_ZadButtonSurfaceNone(ag_zad_button* button);
void AG_ZadButtonSetRepeatMode(ag_zad_button* button, bool repeat);
void AG_ZadButtonHighlightLabel(ag_zad_button* button);
// The state as the binding reads it (with the inverted flag applied).
int AG_ZadButtonGetState(ag_zad_button* button);
