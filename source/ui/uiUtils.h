// Small services of the UI layer for the menus: the menu font, window placement, the stylesheet
// loader with the built-in sheet as fall-back, a BMP loader into toolkit surfaces, the two
// drawing properties the driver reads, and hot-key labels of menu items. All run on the thread
// that runs the UI.
#pragma once

#include "framework/kstring.h"
#include "ui/toolkit/agGui.h"

// The font "Infinium" of the size (negative: the configuration's "font.size") from
// "fonts/Infinium Guardian.ttf", shared through the toolkit's font cache; null when the text
// engine is down or the file is missing or refused.
AG_Font* UI_GetMenuFont(int size);
// int(W * 0.00048828125 * (x * 100) / aspect * 1.3333334) in single precision.
int UI_ScaledFontSize(float x);
// Sizes the window to its content: width W * fraction (at least minWidth), height 8 pixels
// below the lowest widget that is not a box, centred.
int UI_FitWindowToContent(AG_Window* win, float fraction, float minWidth);
AG_Rect UI_CenteredRect(int w, int h);
AG_Rect UI_CenteredRectFraction(float fw, float fh);
void UI_SizeWindowToPercent(AG_Window* win, int percent, float heightRatio, const char* text, int padding);
// Loads a stylesheet file of the package file system into sheet (null: the default sheet);
// without a path reloads the built-in "_agStyleDefault" when needed.
void UI_LoadStylesheet(AG_StyleSheet* sheet, const char* path);
// Whether the default sheet holds the built-in sheet.
bool UI_DefaultStylesheetIsBuiltIn();
// An uncompressed BMP of the package file system as a surface, or null.
AG_Surface* UI_LoadBMPSurface(const char* path);
// The same from bytes in memory (null for anything the reader refuses).
AG_Surface* UI_LoadBMPSurfaceFromMemory(const void* data, size_t size);
void UI_SetSurfaceShadowed(AG_Widget* widget, bool shadowed);
void UI_SetSurfaceShade(AG_Widget* widget, uint32 rgba);
zadStr UI_HotKeyLabel(const AG_MenuItem* item);
void UI_SetMenuItemHotKeyDraw(AG_MenuView* view, AG_MenuItem* item, int index);
void UI_SetMenuHotKeyDraws(AG_MenuView* view);
// Frees a buffer read through the package file system and nulls the pointer.
void UI_FreeFileBuffer(void** buffer);
