/*
 * Gathers helpers that menus and windows share: fonts, stylesheets and bitmaps read from the
 * package, window rectangles computed from the application's size, and shortcut labels for menu
 * items. Package data passes through ReadPackageFile, whose caller owns the buffer on success and
 * either frees it after parsing or hands it on with a release function. Shortcut labels are drawn
 * by a poll function attached to each item, which renders the text once and reuses the surface.
 * The state kept between calls is the default-stylesheet flag and a reusable widget list.
 */
#include "ui/uiUtils.h"

#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "platform/platformApp.h"

#include <cstdio>
#include <cstring>

namespace {

// True while agDefaultCSS holds the built-in style. It changes after a successful load into the
// default sheet, so a failed load leaves it as it was.
bool sDefaultIsBuiltIn = true;

float WindowW()
{
    return float(zadPlatform::cApp->m_width);
}

float WindowH()
{
    return float(zadPlatform::cApp->m_height);
}

// Release function passed along with the font data in UI_GetMenuFont.
void FreeStatic(void* data)
{
    zadTaggedMemory::Free(data, __FILE__, __LINE__);
}

// The whole file in a buffer of the given heap (null and 0 when missing, unreadable or empty).
int64 ReadPackageFile(const char* path, void** data, zadTaggedHeap& heap)
{
    *data = nullptr;
    const int64 n = zad::cPakFile->ReadFile(path, data, &heap, kPakFileMaxData);
    if (n <= 0) {
        // A failed or empty read may still have left a buffer, which is freed here so that callers
        // have nothing to release when they get 0.
        if (*data != nullptr) {
            zadTaggedMemory::Free(*data, __FILE__, __LINE__);
            *data = nullptr;
        }
        return 0;
    }
    return n;
}

int MenuItemHeight(AG_MenuView* view)
{
    AG_Font* font = AG_WidgetFont(view);
    return font != nullptr ? font->height + 4 : (view->pmenu != nullptr ? view->pmenu->itemh : 16);
}

void HotKeyDraw(AG_Event* event)
{
    AG_MenuView* view = static_cast<AG_MenuView*>(AG_SELF());
    AG_MenuItem* item = static_cast<AG_MenuItem*>(AG_PTR(1));
    const int index = AG_INT(2);
    if (view == nullptr || AGWIDGET(view)->drv == nullptr) {
        return;
    }
    char name[64];
    // The item's address makes the variable name unique, so each item in the view has its own
    // cached surface.
    std::snprintf(name, sizeof(name), "zadMenuItemHK_%p", static_cast<void*>(item));
    // The surface index is stored plus one: surface 0 is kept as 1, and a stored 0 reads as -1,
    // meaning not rendered yet.
    int surface = AG_GetInt(view, name) - 1;
    if (surface < 0) {
        const zadStr label = UI_HotKeyLabel(item);
        AG_Font* font = AG_WidgetFont(view);
        AG_Surface* su = font != nullptr ? AG_TextRenderFont(font, label.c_str(), agTextColor) : nullptr;
        if (su == nullptr) {
            return;
        }
        surface = AG_WidgetMapSurface(view, su);
        AG_SetInt(view, name, surface + 1);
    }
    const AG_Surface* su = AGWIDGET(view)->surfaces[surface];
    const AG_Font* font = AG_WidgetFont(view);
    const int itemH = MenuItemHeight(view);
    const int fontH = font != nullptr ? font->height : 0;
    const int x = WIDTH(view) - su->w - view->rPad;
    // Centres the text in its row. With a font height of 14 the row is 18 high, so index 2 and a
    // top pad of 4 give 9 + 36 + 4 - 7 + 1 = 43.
    const int y = itemH / 2 + index * itemH + view->tPad - fontH / 2 + 1;
    AG_WidgetBlitSurface(view, surface, x, y);
}

} // namespace

AG_Font* UI_GetMenuFont(int size)
{
    if (!AG_TextIsInitialised()) {
        return nullptr;
    }
    // A negative size selects the configured one, and this must precede the cache lookup, which is
    // keyed by size.
    if (size < 0) {
        size = AG_GetInt(agConfig, "font.size");
    }
    if (AG_Font* cached = AG_FontCacheFind("Infinium", size, 0)) {
        return cached;
    }
    void* data = nullptr;
    const int64 n = ReadPackageFile("fonts/Infinium Guardian.ttf", &data, zadTaggedMemory::StaticHeap);
    if (n <= 0) {
        return nullptr;
    }
    // The buffer is not freed here: it goes to the font together with FreeStatic.
    return AG_FontFromMemory("Infinium", size, 0, data, size_t(n), FreeStatic);
}

int UI_ScaledFontSize(float x)
{
    const float w = WindowW();
    const float h = WindowH();
    const float aspect = h != 0.0f ? w / h : 1.0f;
    // Dividing by the aspect cancels the width, so the size follows the height: at 1920x1080, x =
    // 0.2 gives 18.75 / 1.778 * 1.333 = 14.06, hence 14. Being volatile, v is stored as a float
    // after each step, which fixes the rounding before the final truncation.
    volatile float v = w * 0.00048828125f;
    v = v * (x * 100.0f);
    v = v / aspect;
    v = v * 1.3333334f;
    return int(v);
}

int UI_FitWindowToContent(AG_Window* win, float fraction, float minWidth)
{
    const int W = int(WindowW());
    const int H = int(WindowH());
    float width = float(W) * fraction;
    if (minWidth > 0.0f && minWidth > width) {
        width = minWidth;
    }
    // The window first takes the whole area at origin 0,0, so that the children are laid out with
    // full room and their bottom edges can be read as heights.
    AG_WindowSetGeometryRect(win, AG_Rect{0, 0, W, H}, 1);
    // The list is static to reuse its storage, so the function must not be entered again while a
    // walk is running.
    static zadArray<AG_Widget*> walk(128);
    walk.Clear();
    if (AG_ObjectChildCount(win) > 0) {
        AG_Object* first = AG_ObjectChild(win, 0);
        if (AG_OfClass(first, "AG_Widget:*")) {
            walk.Push(AGWIDGET(first));
        }
    }
    int e = 0;
    // The list grows during the loop, which visits the tree level by level; the length must be
    // read afresh on each pass.
    for (uint32 i = 0; i < walk.Length(); ++i) {
        AG_Widget* w = walk[i];
        // Containers do not count towards the height, but their children are still queued below.
        if (!AG_OfClass(w, "AG_Widget:AG_Box:*") && !AG_OfClass(w, "AG_Widget:AG_ZadMenuBox:*")) {
            e = w->rView.y2 > e ? w->rView.y2 : e;
        }
        for (uint32 c = 0; c < AG_ObjectChildCount(w); ++c) {
            AG_Object* child = AG_ObjectChild(w, c);
            if (AG_OfClass(child, "AG_Widget:*") && !AG_OfClass(child, "AG_Widget:AG_Window:*")) {
                walk.Push(AGWIDGET(child));
            }
        }
    }
    const int iw = int(width);
    const int ih = e + 8;
    // In a 1280x720 area, a fraction of 0.5 and a lowest edge at 292 give a 640x300 window at
    // 320,210.
    return AG_WindowSetGeometryRect(win, AG_Rect{(W - iw) / 2, (H - ih) / 2, iw, ih}, 1);
}

// A size larger than the application window gives a negative origin, so the overhang is shared by
// both sides.
AG_Rect UI_CenteredRect(int w, int h)
{
    const int W = int(WindowW());
    const int H = int(WindowH());
    return AG_Rect{(W - w) / 2, (H - h) / 2, w, h};
}

AG_Rect UI_CenteredRectFraction(float fw, float fh)
{
    return UI_CenteredRect(int(WindowW() * fw), int(WindowH() * fh));
}

void UI_SizeWindowToPercent(AG_Window* win, int percent, float heightRatio, const char* text, int padding)
{
    const int W = int(WindowW());
    const int H = int(WindowH());
    int d = percent * W / 100;
    if (text != nullptr) {
        int tw = 0;
        int th = 0;
        AG_TextSize(text, &tw, &th);
        // The padding is added once, as the total for both sides. Height is derived after this
        // widening: at width 1280, 25 percent gives 320, but text of 400 with padding 40 raises it
        // to 440, and a ratio of 0.5 then gives 220.
        if (d < padding + tw) {
            d = padding + tw;
        }
    }
    const int height = int(float(d) * heightRatio);
    AG_WindowSetGeometryRect(win, AG_Rect{(W - d) / 2, (H - height) / 2, d, height}, 1);
}

// A null sheet means the toolkit's default sheet, and a null path means the built-in style.
void UI_LoadStylesheet(AG_StyleSheet* sheet, const char* path)
{
    AG_StyleSheet* target = sheet != nullptr ? sheet : &agDefaultCSS;
    if (path != nullptr) {
        void* data = nullptr;
        const int64 n = ReadPackageFile(path, &data, zadTaggedMemory::FileHeap);
        if (n <= 0) {
            zadPlatform::cApp->Warning("Could not open stylesheet '%s'\n", path);
            return;
        }
        if (AG_ParseStyleSheet(target, static_cast<const char*>(data), size_t(n)) != 0) {
            zadPlatform::cApp->Warning("Failed to parse stylesheet '%s'\n", path);
        } else if (sheet == nullptr) {
            sDefaultIsBuiltIn = false;
        }
        UI_FreeFileBuffer(&data);
        return;
    }
    // The built-in style is already in place, so reloading it is skipped; a caller's own sheet is
    // always loaded.
    if (sheet == nullptr && sDefaultIsBuiltIn) {
        return;
    }
    if (AG_LoadStyleSheet(target, "_agStyleDefault") != 0) {
        zadPlatform::cApp->Warning("Failed to load stylesheet agStyleDefault\n");
    } else if (sheet == nullptr) {
        sDefaultIsBuiltIn = true;
    }
}

bool UI_DefaultStylesheetIsBuiltIn()
{
    return sDefaultIsBuiltIn;
}

// The data stays the caller's and can be freed once this returns, as UI_LoadBMPSurface does.
AG_Surface* UI_LoadBMPSurfaceFromMemory(const void* data, size_t size)
{
    AG_DataSource* ds = AG_OpenConstCore(data, size);
    AG_Surface* su = AG_ReadSurfaceFromBMP(ds);
    AG_CloseDataSource(ds);
    return su;
}

AG_Surface* UI_LoadBMPSurface(const char* path)
{
    void* data = nullptr;
    const int64 n = ReadPackageFile(path, &data, zadTaggedMemory::FileHeap);
    if (n <= 0) {
        return nullptr;
    }
    AG_Surface* su = UI_LoadBMPSurfaceFromMemory(data, size_t(n));
    UI_FreeFileBuffer(&data);
    return su;
}

void UI_SetSurfaceShadowed(AG_Widget* widget, bool shadowed)
{
    AG_SetInt(widget, "zadRHISurfaceShadowed", shadowed ? 1 : 0);
}

void UI_SetSurfaceShade(AG_Widget* widget, uint32 rgba)
{
    AG_SetUint32(widget, "zadRHISurfaceShade", rgba);
}

zadStr UI_HotKeyLabel(const AG_MenuItem* item)
{
    zadStr label;
    if ((item->key_mod & AG_KEYMOD_CTRL) != 0) {
        label += "Ctrl+";
    }
    if ((item->key_mod & AG_KEYMOD_SHIFT) != 0) {
        label += "Shift+";
    }
    if ((item->key_mod & AG_KEYMOD_ALT) != 0) {
        label += "Alt+";
    }
    // Without a key name the label ends after its modifiers, as in "Ctrl+"; a full one reads
    // "Ctrl+Shift+S".
    const char* name = AG_LookupKeyName(item->key_equiv);
    if (name != nullptr) {
        label += name;
    }
    return label;
}

void UI_SetMenuItemHotKeyDraw(AG_MenuView* view, AG_MenuItem* item, int index)
{
    // An item that already has a poll function keeps it, so repeated calls are harmless. The index
    // must be the item's row, because HotKeyDraw positions the label by it.
    if ((item->key_equiv != 0 || item->key_mod != 0) && item->poll == nullptr) {
        AG_MenuSetPollFn(item, HotKeyDraw, "%p,%i", item, index);
    }
}

void UI_SetMenuHotKeyDraws(AG_MenuView* view)
{
    if (view->pitem == nullptr) {
        return;
    }
    for (uint32 i = 0; i < AG_MenuItemCount(view->pitem); ++i) {
        UI_SetMenuItemHotKeyDraw(view, AG_MenuItemAt(view->pitem, i), int(i));
    }
}

// Clears the caller's pointer as well, so a second call does nothing.
void UI_FreeFileBuffer(void** buffer)
{
    if (*buffer != nullptr) {
        zadTaggedMemory::Free(*buffer, __FILE__, __LINE__);
        *buffer = nullptr;
    }
}
