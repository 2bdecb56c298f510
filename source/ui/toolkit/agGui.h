// The GUI part of the UI toolkit: surfaces and the BMP reader, fonts and text (FreeType from
// memory), stylesheets, widgets and windows, the keyboard and mouse devices, global keys and
// key routing, the driver classes (the UI layer supplies the one driver), and the stock widgets
// the engine uses: box, label, separator, check box, combo with its pop-up list, menus.
//
// Coordinates are window pixels, origin top left, y down. A widget's x, y are relative to its
// parent; its view rectangle rView holds its window coordinates after layout.
#pragma once

#include "ui/toolkit/agCore.h"

// ---- geometry and colours ---------------------------------------------------------------------

struct AG_Rect {
    int x, y, w, h;
};
struct AG_Rect2 {
    int x1, y1, w, h, x2, y2;
};
struct AG_TexCoord {
    float x, y, w, h;
};
struct AG_Color {
    Uint8 r, g, b, a;
};
inline AG_Color AG_ColorRGBA(Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    return AG_Color{r, g, b, a};
}

// ---- surfaces ---------------------------------------------------------------------------------

struct AG_Palette {
    AG_Color* colors;
    Uint nColors;
};

struct AG_PixelFormat {
    AG_Palette* palette;
    int BitsPerPixel;
    int BytesPerPixel;
    Uint32 Rmask, Gmask, Bmask, Amask;
    Uint8 Rshift, Gshift, Bshift, Ashift;
    Uint8 Rloss, Gloss, Bloss, Aloss;
};

#define AG_SRCCOLORKEY 0x01
#define AG_SRCALPHA 0x02
#define AG_SURFACE_GLTEXTURE 0x04 // the standard 32-bit layout with power-of-two sizes

// The largest surface the toolkit makes (bytes), so that damaged sizes fail cleanly.
#define AG_SURFACE_MAX_BYTES (256u * 1024u * 1024u)

struct AG_Surface {
    Uint flags;
    AG_PixelFormat format;
    int w, h;
    int pitch;
    Uint8* pixels;
    AG_Rect clipRect;
};

// The standard 32-bit layout: bytes R, G, B, A in memory.
extern AG_PixelFormat* agSurfaceFmt;
// A surface of the format (copied) or null with an error when the size is refused.
AG_Surface* AG_SurfaceNew(const AG_PixelFormat* fmt, int w, int h, Uint flags);
AG_Surface* AG_SurfaceStdRGBA(int w, int h);
AG_Surface* AG_SurfaceIndexed(int w, int h, int bitsPerPixel);
void AG_SurfaceFree(AG_Surface* su);
// Copies src into the top-left corner of dst, converting pixels (clipped to both).
void AG_SurfaceCopy(AG_Surface* dst, const AG_Surface* src);
AG_Surface* AG_SurfaceDup(const AG_Surface* src);
Uint32 AG_MapPixelRGBA(const AG_PixelFormat* fmt, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
void AG_GetPixelRGBA(Uint32 px, const AG_PixelFormat* fmt, Uint8* r, Uint8* g, Uint8* b, Uint8* a);
Uint32 AG_GetPixel(const AG_Surface* su, int x, int y);
void AG_PutPixel(AG_Surface* su, int x, int y, Uint32 px);
void AG_FillRect(AG_Surface* su, const AG_Rect* r, AG_Color c);
// The smallest power of two not below v (1 for 0 and 1).
int AG_PowOf2i(int v);

// Reads an uncompressed BMP (1, 4, 8, 24 or 32 bits) into a surface; null with an error for
// compression, truncation and sizes beyond AG_SURFACE_MAX_BYTES.
AG_Surface* AG_ReadSurfaceFromBMP(AG_DataSource* ds);

// ---- fonts and text ---------------------------------------------------------------------------

struct AG_Glyph {
    Uint32 ch;
    AG_Surface* su;
    int advance;
    Uint texture;
    AG_TexCoord texcoords;
};

#define AG_FONT_VECTOR 0

struct AG_Font {
    AG_Object _inherit;
    int spec_size;
    Uint flags;
    int height;
    int ascent;
    int descent;
    int lineskip;
    int nRefs;
    void* ttf; // the FreeType face
    const Uint8* pData;
    size_t dataSize;
    void (*freeData)(void* data); // frees pData with the font (null: not owned)
};

int AG_TextInit();
void AG_TextDestroy();
bool AG_TextIsInitialised();
// A cached font of that name, size and flags (its reference count raised), or null.
AG_Font* AG_FontCacheFind(const char* name, int size, Uint flags);
// Makes a font object of the name and loads it from the bytes (not copied; the font frees them
// through freeData when it is destroyed). The font enters the cache with one reference.
// Null with an error for bytes FreeType refuses.
AG_Font* AG_FontFromMemory(const char* name, int size, Uint flags, const void* data, size_t bytes,
                           void (*freeData)(void* data));
// Drops a reference; the last one destroys the font.
void AG_FontRelease(AG_Font* font);
// The default font (set by AG_SetDefaultFont; null until then).
extern AG_Font* agDefaultFont;
void AG_SetDefaultFont(AG_Font* font);
// Text in the font: measured, and rendered into a new standard surface (white on transparent
// unless a colour is given). Measure of an empty text: width 0, the font's height.
void AG_TextSizeFont(AG_Font* font, const char* text, int* w, int* h);
AG_Surface* AG_TextRenderFont(AG_Font* font, const char* text, AG_Color color);
// With the current font (agDefaultFont).
void AG_TextSize(const char* text, int* w, int* h);
AG_Surface* AG_TextRender(const char* text);
extern AG_Color agTextColor;

// ---- stylesheets ------------------------------------------------------------------------------

struct AG_StyleEntry {
    char selector[64];
    char attr[64];
    char value[128];
};

struct AG_StyleSheet {
    char name[64];
    zadArray<AG_StyleEntry>* pEntries;
};

extern AG_StyleSheet agDefaultCSS;
void AG_InitStyleSheet(AG_StyleSheet* css);
void AG_DestroyStyleSheet(AG_StyleSheet* css);
// Parses "selector { attribute: value; ... }" blocks (comments /* */ and // allowed) into the
// sheet, replacing its entries; -1 with an error (line number) leaves the sheet unchanged.
int AG_ParseStyleSheet(AG_StyleSheet* css, const char* text, size_t length);
// Loads a built-in sheet by name ("_agStyleDefault"); -1 for an unknown name.
int AG_LoadStyleSheet(AG_StyleSheet* css, const char* name);
// The value of attr for a class name or a widget name selector ("AG_Label", "#name"), or null.
const char* AG_LookupStyleSheet(const AG_StyleSheet* css, const char* selector, const char* attr);
// Parses a colour value "#RRGGBB", "#RRGGBBAA" or "rgb(r,g,b[,a])".
bool AG_ParseColor(const char* text, AG_Color* out);

// ---- widgets ----------------------------------------------------------------------------------

struct AG_Widget;
struct AG_Window;
struct AG_Driver;

struct AG_SizeReq {
    int w, h;
};
struct AG_SizeAlloc {
    int x, y, w, h;
};

struct AG_WidgetClass {
    AG_ObjectClass _inherit;
    void (*draw)(void* obj);
    void (*size_request)(void* obj, AG_SizeReq* r);
    int (*size_allocate)(void* obj, const AG_SizeAlloc* a);
};

#define AG_WIDGET_FOCUSABLE 0x000001
#define AG_WIDGET_FOCUSED 0x000002
#define AG_WIDGET_UNFOCUSED_MOTION 0x000004
#define AG_WIDGET_UNFOCUSED_BUTTONUP 0x000008
#define AG_WIDGET_UNFOCUSED_BUTTONDOWN 0x000010
#define AG_WIDGET_VISIBLE 0x000020 // attached to a shown window and not hidden
#define AG_WIDGET_HFILL 0x000040
#define AG_WIDGET_VFILL 0x000080
#define AG_WIDGET_EXPAND (AG_WIDGET_HFILL | AG_WIDGET_VFILL)
#define AG_WIDGET_HIDE 0x000100
#define AG_WIDGET_DISABLED 0x000200
#define AG_WIDGET_MOUSEOVER 0x000400
#define AG_WIDGET_CATCH_TAB 0x000800
#define AG_WIDGET_UNFOCUSED_KEYDOWN 0x001000
#define AG_WIDGET_UNFOCUSED_KEYUP 0x002000
#define AG_WIDGET_NOSPACING 0x004000
#define AG_WIDGET_UPDATE_WINDOW 0x008000
#define AG_WIDGET_DRAWS_CHILDREN 0x010000 // its draw operation draws (or leaves out) its children

#define AG_WIDGET_SURFACE_NODUP 0x01

// A measured text, kept while the font and agFontEpoch stay the same; its owner forgets it
// (font = null) when the text changes.
struct AG_TextMeasure {
    const AG_Font* font;
    Uint fontEpoch;
    int w, h;
};
extern Uint agFontEpoch; // counts the fonts destroyed

struct AG_WidgetRedraw; // AG_RedrawOnChange's timer and variable

// The fields a frame's layout and drawing read come first and together, so that a widget is a
// few neighbouring cache lines to walk; what only some widgets use lives behind pointers.
struct AG_Widget {
    AG_Object _inherit;
    Uint flags;
    int x, y, w, h; // relative to the parent, after layout
    AG_Rect2 rView; // window coordinates
    AG_Rect2 rSens; // where the pointer counts as inside
    AG_Window* window;
    AG_Driver* drv;
    AG_Font* font;
    AG_StyleSheet* css;
    // Surfaces mapped into the widget, with the driver's texture ids and coordinates. The four
    // arrays of the first surface are the widget's own surface0 (a label, a check box and a
    // combo map one); more share one allocation.
    AG_Surface** surfaces;
    Uint* surfaceFlags;
    Uint* textures;
    AG_TexCoord* texcoords;
    Uint nSurfaces;
    struct FirstSurface {
        AG_TexCoord texcoords;
        AG_Surface* surface;
        Uint texture;
        Uint flags;
    } surface0;
    // The size request as computed in layout pass reqPass: a window's layout asks each widget
    // once, however many times the boxes above it ask (pass 0 is none).
    AG_SizeReq reqCached;
    Uint reqPass;
    AG_TextMeasure textMeasure; // the stock widgets' own text (label, check box label, combo text)
    // The driver's look-ups of the properties it reads at every blit of the widget.
    AG_VariableSlot driverSlots[2];
    // AG_WidgetColor's answers, kept while agStyleEpoch and the sheet stay the same.
    struct StyleAnswer {
        char attr[24]; // "" unused
        AG_Color color;
        bool found; // else the caller's fallback
    } styleAnswers[4];
    Uint styleEpoch;
    const AG_StyleSheet* styleCss;
    Uint styleNext;
    AG_WidgetRedraw* pRedraw; // null until AG_RedrawOnChange
};

#define AGWIDGET(p) (reinterpret_cast<AG_Widget*>(p))

// Asks the memory system for the lines of a widget that a layout or draw pass reads (its object
// and widget fields and the first fields of its own class), ahead of the walk reaching it. A
// hint: nothing is read, so any pointer will do.
inline void AG_WidgetPrefetch(const void* w)
{
    const char* p = static_cast<const char*>(w);
    for (size_t offset = offsetof(AG_Object, cls); offset < sizeof(AG_Widget) + 64; offset += 64) {
        __builtin_prefetch(p + offset);
    }
}
#define WIDTH(p) (AGWIDGET(p)->w)
#define HEIGHT(p) (AGWIDGET(p)->h)

extern AG_WidgetClass agWidgetClass;
AG_WidgetClass* AG_WidgetClassOf(const void* obj);

// AG_OfClass(obj, "AG_Widget:*") and AG_OfClass(obj, "AG_Widget:AG_Window:*"), with the class's
// hierarchy matched once and the answers kept in its record (the tree walks ask them of every
// object they pass).
#define AG_CLASS_KIND_KNOWN 0x1
#define AG_CLASS_KIND_WIDGET 0x2
#define AG_CLASS_KIND_WINDOW 0x4
Uint AG_ClassKindOf(AG_ObjectClass* cls); // matches the first time, then answers from the record
inline Uint AG_ObjectKind(const void* obj)
{
    AG_ObjectClass* cls = obj != nullptr ? static_cast<const AG_Object*>(obj)->cls : nullptr;
    return cls == nullptr ? 0 : (cls->kind & AG_CLASS_KIND_KNOWN) != 0 ? cls->kind : AG_ClassKindOf(cls);
}
inline bool AG_ObjectIsWidget(const void* obj)
{
    return (AG_ObjectKind(obj) & AG_CLASS_KIND_WIDGET) != 0;
}
inline bool AG_ObjectIsWindow(const void* obj)
{
    return (AG_ObjectKind(obj) & AG_CLASS_KIND_WINDOW) != 0;
}

// The widget's size request (nothing for a hidden widget); inside a window's layout pass the
// first answer is kept for the rest of the pass.
extern Uint agLayoutPass; // the running layout pass, 0 outside one
void AG_WidgetSizeReqCompute(void* w, AG_SizeReq* r);
inline void AG_WidgetSizeReq(void* w, AG_SizeReq* r)
{
    const AG_Widget* widget = static_cast<const AG_Widget*>(w);
    if (agLayoutPass != 0 && widget->reqPass == agLayoutPass) {
        *r = widget->reqCached;
        return;
    }
    AG_WidgetSizeReqCompute(w, r);
}
// Sets the widget's size and position (relative) and calls its size_allocate; -1 refuses.
int AG_WidgetSizeAlloc(void* w, AG_SizeAlloc* a);
// Computes rView of the widget and its children from parent-relative positions.
void AG_WidgetUpdateCoords(void* w, int x, int y);
void AG_WidgetDraw(void* w);
void AG_WidgetFocus(void* w);
void AG_WidgetUnfocus(void* w);
bool AG_WidgetIsFocused(const void* w);
void AG_WidgetEnable(void* w);
void AG_WidgetDisable(void* w);
bool AG_WidgetEnabled(const void* w);
void AG_WidgetShow(void* w);
void AG_WidgetHide(void* w);
bool AG_WidgetVisible(const void* w);
// Whether the window point (x, y) lies in the widget's sensitive area.
bool AG_WidgetArea(const void* w, int x, int y);
// Asks for the widget's window to be drawn again.
void AG_Redraw(void* w);
// Polls the variable every refresh ms (in AG_ProcessTimeouts) and asks for a redraw when its
// value changed; a negative refresh stops polling.
void AG_RedrawOnChange(void* w, int refresh, const char* varName);
// Surfaces: mapped (owned, freed with the widget), replaced, blitted at widget coordinates.
int AG_WidgetMapSurface(void* w, AG_Surface* su);
void AG_WidgetReplaceSurface(void* w, int s, AG_Surface* su);
void AG_WidgetBlitSurface(void* w, int s, int x, int y);
void AG_WidgetBlitFrom(void* w, void* src, int s, AG_Rect* r, int x, int y);
void AG_WidgetBlit(void* w, AG_Surface* su, int x, int y);
// The widget's font (its own, else the nearest widget's above it, else the default).
AG_Font* AG_WidgetFontAbove(void* w); // the walk up from the widget's parent
inline AG_Font* AG_WidgetFont(void* w)
{
    AG_Font* font = static_cast<AG_Widget*>(w)->font;
    return font != nullptr ? font : AG_WidgetFontAbove(w);
}
// Walks the widget's tree in order (the widget first).
void AG_WidgetForEach(void* w, void (*fn)(AG_Widget* w, void* arg), void* arg);
// The widget at the window point, deepest first, or null.
AG_Widget* AG_WidgetFindPoint(void* root, int x, int y);

// Drawing primitives in widget coordinates, through the driver.
void AG_DrawRectFilled(void* w, AG_Rect r, AG_Color c);
void AG_DrawRectBlended(void* w, AG_Rect r, AG_Color c);
void AG_DrawRectOutline(void* w, AG_Rect r, AG_Color c);
void AG_DrawLine(void* w, int x1, int y1, int x2, int y2, AG_Color c);
void AG_DrawBox(void* w, AG_Rect r, int z, AG_Color c);
void AG_DrawArrowUp(void* w, int x, int y, int h, AG_Color c);
void AG_DrawArrowDown(void* w, int x, int y, int h, AG_Color c);
void AG_PushClipRect(void* w, AG_Rect r);
void AG_PopClipRect(void* w);
void AG_PushBlendingMode(void* w, int fnSrc, int fnDst);
void AG_PopBlendingMode(void* w);

#define AG_ALPHA_ZERO 0
#define AG_ALPHA_ONE 1
#define AG_ALPHA_SRC 2
#define AG_ALPHA_DST 3
#define AG_ALPHA_ONE_MINUS_DST 4
#define AG_ALPHA_ONE_MINUS_SRC 5
#define AG_ALPHA_OVERLAY 6

// The colours of the stock look (from the stylesheet where it gives them).
AG_Color AG_WidgetColor(void* w, const char* attr, AG_Color fallback);

// ---- keyboard and mouse -----------------------------------------------------------------------

enum AG_KeySym {
    AG_KEY_NONE = 0,
    AG_KEY_BACKSPACE = 8,
    AG_KEY_TAB = 9,
    AG_KEY_RETURN = 13,
    AG_KEY_PAUSE = 19,
    AG_KEY_ESCAPE = 27,
    AG_KEY_SPACE = 32,
    AG_KEY_DELETE = 127,
    AG_KEY_KP0 = 256,
    AG_KEY_KP_PERIOD = 266,
    AG_KEY_KP_DIVIDE = 267,
    AG_KEY_KP_MULTIPLY = 268,
    AG_KEY_KP_MINUS = 269,
    AG_KEY_KP_PLUS = 270,
    AG_KEY_KP_ENTER = 271,
    AG_KEY_KP_EQUALS = 272,
    AG_KEY_UP = 273,
    AG_KEY_DOWN = 274,
    AG_KEY_RIGHT = 275,
    AG_KEY_LEFT = 276,
    AG_KEY_INSERT = 277,
    AG_KEY_HOME = 278,
    AG_KEY_END = 279,
    AG_KEY_PAGEUP = 280,
    AG_KEY_PAGEDOWN = 281,
    AG_KEY_F1 = 282,
    AG_KEY_F15 = 296,
    AG_KEY_NUMLOCK = 300,
    AG_KEY_CAPSLOCK = 301,
    AG_KEY_SCROLLOCK = 302,
    AG_KEY_RSHIFT = 303,
    AG_KEY_LSHIFT = 304,
    AG_KEY_RCTRL = 305,
    AG_KEY_LCTRL = 306,
    AG_KEY_RALT = 307,
    AG_KEY_LALT = 308,
    AG_KEY_PRINT = 316,
    AG_KEY_PRINT_SCREEN = 355,
    AG_KEY_LAST = 512,
};

#define AG_KEYMOD_NONE 0x0000
#define AG_KEYMOD_LSHIFT 0x0001
#define AG_KEYMOD_RSHIFT 0x0002
#define AG_KEYMOD_LCTRL 0x0040
#define AG_KEYMOD_RCTRL 0x0080
#define AG_KEYMOD_LALT 0x0100
#define AG_KEYMOD_RALT 0x0200
#define AG_KEYMOD_CTRL (AG_KEYMOD_LCTRL | AG_KEYMOD_RCTRL)
#define AG_KEYMOD_SHIFT (AG_KEYMOD_LSHIFT | AG_KEYMOD_RSHIFT)
#define AG_KEYMOD_ALT (AG_KEYMOD_LALT | AG_KEYMOD_RALT)
#define AG_KEYMOD_ANY 0xffff

enum AG_KeyboardAction { AG_KEY_PRESSED, AG_KEY_RELEASED };
enum AG_MouseAction { AG_BUTTON_PRESSED, AG_BUTTON_RELEASED };

struct AG_Keyboard {
    AG_Object _inherit;
    AG_Driver* drv;
    Uint8 keyState[AG_KEY_LAST];
    Uint modState;
};
struct AG_Mouse {
    AG_Object _inherit;
    AG_Driver* drv;
    int x, y;
    int xRel, yRel;
    Uint btnState;
};

AG_Keyboard* AG_KeyboardNew(AG_Driver* drv, const char* desc);
AG_Mouse* AG_MouseNew(AG_Driver* drv, const char* desc);
void AG_KeyboardUpdate(AG_Keyboard* kbd, AG_KeyboardAction action, int sym, Uint32 unicode);
void AG_MouseMotionUpdate(AG_Mouse* mouse, int x, int y);
void AG_MouseButtonUpdate(AG_Mouse* mouse, AG_MouseAction action, int button);
// The name of a key symbol ("F5", "Keypad5", "a") or null.
const char* AG_LookupKeyName(int sym);
// Global keys: a function for a symbol and modifiers; AG_ExecGlobalKeys runs the first match.
void AG_BindGlobalKey(int sym, Uint mod, void (*fn)());
void AG_UnbindGlobalKeys();
int AG_ExecGlobalKeys(int sym, Uint mod);
// Routes a key to the window's widgets: widgets that take keys unfocused, in tree order, then
// the focused widget. 1 when a widget received it.
int AG_ProcessKey(AG_Keyboard* kbd, AG_Window* win, AG_KeyboardAction action, int sym, Uint32 unicode);

// ---- windows ----------------------------------------------------------------------------------

#define AG_WINDOW_MODAL 0x00000001
#define AG_WINDOW_KEEPABOVE 0x00000002
#define AG_WINDOW_KEEPBELOW 0x00000004
#define AG_WINDOW_DENYFOCUS 0x00000020
#define AG_WINDOW_NOHRESIZE 0x00000100
#define AG_WINDOW_NOVRESIZE 0x00000200
#define AG_WINDOW_NOTITLE 0x00000400
#define AG_WINDOW_NOBORDERS 0x00000800
#define AG_WINDOW_NOBACKGROUND 0x00001000
#define AG_WINDOW_POPUP 0x00002000
#define AG_WINDOW_PLAIN (AG_WINDOW_NOTITLE | AG_WINDOW_NOBORDERS)

struct AG_Window {
    AG_Widget _inherit;
    Uint flags;
    bool visible;
    bool dirty;
    char caption[128];
    AG_Window* parent; // sub-windows live with their parent window
    zadArray<AG_Window*>* pSubwins;
    int wBorderBot;
    int wResizeCtrl;
    int spacing;
    int lPad, rPad, tPad, bPad;
    AG_Widget* focused;
    AG_Color bgColor;
};

#define AGWINDOW(p) (reinterpret_cast<AG_Window*>(p))

extern AG_WidgetClass agWindowClass;

// A window attached to the single-window driver.
AG_Window* AG_WindowNew(Uint flags);
AG_Window* AG_WindowNewNamed(Uint flags, const char* name);
void AG_WindowSetCaption(AG_Window* win, const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);
// Queued: done by AG_WindowProcessQueued.
void AG_WindowShow(AG_Window* win);
void AG_WindowHide(AG_Window* win);
void AG_WindowDetach(AG_Window* win);
void AG_WindowFocus(AG_Window* win);
// A pending focus change, then the show, hide and detach queues.
void AG_WindowProcessQueued();
bool AG_WindowPendingFocus();
bool AG_WindowPendingDetach();
// Sets the geometry (bounded: kept inside the display) and lays the widgets out; 0 or -1.
int AG_WindowSetGeometryRect(AG_Window* win, AG_Rect r, int bounded);
int AG_WindowSetGeometry(AG_Window* win, int x, int y, int w, int h);
void AG_WindowUpdate(AG_Window* win);
void AG_WindowSetPadding(AG_Window* win, int l, int r, int t, int b);
void AG_WindowSetSpacing(AG_Window* win, int spacing);
void AG_WindowAttach(AG_Window* parent, AG_Window* sub);
// Sets the font of a window or widget and of everything in it.
void AG_SetFont(void* obj, AG_Font* font);
// The window in focus (the last focused, visible) or null.
AG_Window* AG_WindowFindFocused();
// Pointer processing of a window: motion and hover, button down and up to its widgets.
void AG_ProcessMouseMotion(AG_Window* win, int x, int y, int xRel, int yRel);
void AG_ProcessMouseButtonDown(AG_Window* win, int x, int y, int button);
void AG_ProcessMouseButtonUp(AG_Window* win, int x, int y, int button);

// ---- drivers ----------------------------------------------------------------------------------

enum AG_DriverEventType {
    AG_DRIVER_UNKNOWN = 0,
    AG_DRIVER_MOUSE_MOTION = 1,
    AG_DRIVER_MOUSE_BUTTON_DOWN = 2,
    AG_DRIVER_MOUSE_BUTTON_UP = 3,
    AG_DRIVER_MOUSE_ENTER = 4,
    AG_DRIVER_MOUSE_LEAVE = 5,
    AG_DRIVER_FOCUS_IN = 6,
    AG_DRIVER_FOCUS_OUT = 7,
    AG_DRIVER_KEY_DOWN = 8,
    AG_DRIVER_KEY_UP = 9,
    AG_DRIVER_EXPOSE = 10,
    AG_DRIVER_VIDEORESIZE = 11,
    AG_DRIVER_CLOSE = 12,
};

struct AG_DriverEvent {
    int type;
    AG_Window* win;
    union {
        struct {
            int x, y;
        } motion;
        struct {
            int which;
            int x, y;
        } button;
        struct {
            int ks;
            Uint32 ucs;
        } key;
    } data;
};

struct AG_Cursor {
    Uint w, h;
    Uint8* data;
    Uint8* mask;
    int xHot, yHot;
    void* p; // the driver's handle
};

#define AG_DRIVER_OPENGL 0x01
#define AG_DRIVER_SDL 0x02
#define AG_DRIVER_TEXTURES 0x04

#define AG_FRAMEBUFFER 0
#define AG_VECTOR 1
#define AG_WM_SINGLE 0
#define AG_WM_MULTIPLE 1

// The 59 operations, in this order.
struct AG_DriverClass {
    AG_ObjectClass _inherit;
    const char* name;
    int type;
    int wm;
    Uint flags;
    int (*open)(void* drv, const char* options);
    void (*close)(void* drv);
    int (*getDisplaySize)(Uint* w, Uint* h);
    void (*beginEventProcessing)(void* drv);
    int (*pendingEvents)(void* drv);
    int (*getNextEvent)(void* drv, AG_DriverEvent* dev);
    int (*processEvent)(void* drv, AG_DriverEvent* dev);
    void (*genericEventLoop)(void* drv);
    void (*endEventProcessing)(void* drv);
    void (*terminate)();
    void (*beginRendering)(void* drv);
    void (*renderWindow)(AG_Window* win);
    void (*endRendering)(void* drv);
    void (*fillRect)(void* drv, AG_Rect r, AG_Color c);
    void (*updateRegion)(void* drv, AG_Rect r);
    void (*uploadTexture)(void* drv, Uint* id, AG_Surface* su, AG_TexCoord* tc);
    int (*updateTexture)(void* drv, Uint id, AG_Surface* su, AG_TexCoord* tc);
    void (*deleteTexture)(void* drv, Uint id);
    int (*setRefreshRate)(void* drv, int fps);
    void (*pushClipRect)(void* drv, AG_Rect r);
    void (*popClipRect)(void* drv);
    void (*pushBlendingMode)(void* drv, int fnSrc, int fnDst);
    void (*popBlendingMode)(void* drv);
    AG_Cursor* (*createCursor)(void* drv, Uint w, Uint h, const Uint8* data, const Uint8* mask, int xHot, int yHot);
    void (*freeCursor)(void* drv, AG_Cursor* cursor);
    int (*setCursor)(void* drv, AG_Cursor* cursor);
    void (*unsetCursor)(void* drv);
    int (*getCursorVisibility)(void* drv);
    void (*setCursorVisibility)(void* drv, int flag);
    void (*blitSurface)(void* drv, AG_Widget* wid, AG_Surface* su, int x, int y);
    void (*blitSurfaceFrom)(void* drv, AG_Widget* wid, AG_Widget* widSrc, int s, AG_Rect* r, int x, int y);
    void (*blitSurfaceGL)(void* drv, AG_Widget* wid, AG_Surface* su, float w, float h);
    void (*blitSurfaceFromGL)(void* drv, AG_Widget* wid, int s, float w, float h);
    void (*blitSurfaceFlippedGL)(void* drv, AG_Widget* wid, int s, float w, float h);
    void (*backupSurfaces)(void* drv, AG_Widget* wid);
    void (*restoreSurfaces)(void* drv, AG_Widget* wid);
    int (*renderToSurface)(void* drv, AG_Widget* wid, AG_Surface** su);
    void (*putPixel)(void* drv, int x, int y, AG_Color c);
    void (*putPixel32)(void* drv, int x, int y, Uint32 c);
    void (*putPixelRGB)(void* drv, int x, int y, Uint8 r, Uint8 g, Uint8 b);
    void (*blendPixel)(void* drv, int x, int y, AG_Color c, int fnSrc, int fnDst);
    void (*drawLine)(void* drv, int x1, int y1, int x2, int y2, AG_Color c);
    void (*drawLineH)(void* drv, int x1, int x2, int y, AG_Color c);
    void (*drawLineV)(void* drv, int x, int y1, int y2, AG_Color c);
    void (*drawLineBlended)(void* drv, int x1, int y1, int x2, int y2, AG_Color c, int fnSrc, int fnDst);
    void (*drawArrowUp)(void* drv, int x0, int y0, int h, AG_Color c[2]);
    void (*drawArrowDown)(void* drv, int x0, int y0, int h, AG_Color c[2]);
    void (*drawArrowLeft)(void* drv, int x0, int y0, int h, AG_Color c[2]);
    void (*drawArrowRight)(void* drv, int x0, int y0, int h, AG_Color c[2]);
    void (*drawBoxRounded)(void* drv, AG_Rect r, int z, int radius, AG_Color c[3]);
    void (*drawBoxRoundedTop)(void* drv, AG_Rect r, int z, int radius, AG_Color c[3]);
    void (*drawCircle)(void* drv, int x, int y, int r, AG_Color c);
    void (*drawCircleFilled)(void* drv, int x, int y, int r, AG_Color c);
    void (*drawRectFilled)(void* drv, AG_Rect r, AG_Color c);
    void (*drawRectBlended)(void* drv, AG_Rect r, AG_Color c, int fnSrc, int fnDst);
    void (*drawRectDithered)(void* drv, AG_Rect r, AG_Color c);
    void (*updateGlyph)(void* drv, AG_Glyph* gl);
    void (*drawGlyph)(void* drv, const AG_Glyph* gl, int x, int y);
    void (*deleteList)(void* drv, Uint list);
};

struct AG_DriverSwClass {
    AG_DriverClass _inherit;
    Uint flags;
    int (*openVideo)(void* drv, Uint w, Uint h, int depth, Uint flags);
    int (*openVideoContext)(void* drv, void* ctx, Uint flags);
    int (*setVideoContext)(void* drv, void* ctx);
    void (*closeVideo)(void* drv);
    int (*videoResize)(void* drv, Uint w, Uint h);
    AG_Surface* (*videoCapture)(void* drv);
    void (*videoClear)(void* drv, AG_Color c);
};

#define AG_DRIVER_SW_BGPOPUP 0x02

enum AG_WindowOperation { AG_WINOP_NONE, AG_WINOP_MOVE, AG_WINOP_LRESIZE, AG_WINOP_RRESIZE, AG_WINOP_HRESIZE };

struct AG_Driver {
    AG_Object _inherit;
    Uint id;
    Uint flags;
    AG_PixelFormat* videoFmt;
    AG_Keyboard* kbd;
    AG_Mouse* mouse;
    zadArray<AG_Cursor*>* pCursors;
    AG_Cursor* activeCursor;
};

struct AG_DriverSw {
    AG_Driver _inherit;
    Uint w, h;
    Uint depth;
    Uint flags;
    AG_Window* winSelected;
    int winop;
    AG_Window* winLastKeydown;
    zadArray<AG_Window*>* pModal; // bottom to top
    int rNom;
};

#define AGDRIVER(p) (reinterpret_cast<AG_Driver*>(p))
#define AGDRIVER_SW(p) (reinterpret_cast<AG_DriverSw*>(p))
#define AGDRIVER_CLASS(p) (reinterpret_cast<AG_DriverClass*>(AGOBJECT(p)->cls))
#define AGDRIVER_SW_CLASS(p) (reinterpret_cast<AG_DriverSwClass*>(AGOBJECT(p)->cls))

extern AG_ObjectClass agDriverClass;
extern AG_ObjectClass agDriverSwClass;
extern AG_DriverClass* agDriverOps;
extern AG_DriverSw* agDriverSw;
extern int agRenderingContext;
extern bool agTerminating;

int AG_InitGUIGlobals();
void AG_DestroyGUIGlobals();
int AG_InitGUI(Uint flags);
AG_Driver* AG_DriverOpen(AG_DriverClass* cls);
void AG_DriverClose(AG_Driver* drv);
// The windows of the single-window driver, first attached first.
uint32 AG_DriverWindowCount(const AG_Driver* drv);
AG_Window* AG_DriverWindow(const AG_Driver* drv, uint32 index);
// The standard cursors made by open, after the driver's own default.
int AG_InitStockCursors(AG_Driver* drv);
void AG_FreeCursors(AG_Driver* drv);
// Terminate request (close event).
void AG_Terminate(int exitCode);
// The background menu of the window list (opened by a press outside every window).
AG_Window* AG_WindowListMenu(AG_Driver* drv, int x, int y);

// ---- stock widgets ----------------------------------------------------------------------------

enum AG_BoxType { AG_BOX_HORIZ, AG_BOX_VERT };
#define AG_BOX_HOMOGENOUS 0x01
#define AG_BOX_HFILL 0x02
#define AG_BOX_VFILL 0x04
#define AG_BOX_EXPAND (AG_BOX_HFILL | AG_BOX_VFILL)
#define AG_BOX_FRAME 0x08
enum AG_BoxAlign { AG_BOX_LEFT, AG_BOX_TOP = 0, AG_BOX_CENTER, AG_BOX_RIGHT, AG_BOX_BOTTOM = 2 };

struct AG_Box {
    AG_Widget _inherit;
    AG_BoxType type;
    Uint flags;
    int padding;
    int spacing;
    int depth;
    int hAlign;
    int vAlign;
};
extern AG_WidgetClass agBoxClass;
AG_Box* AG_BoxNew(void* parent, AG_BoxType type, Uint flags);
AG_Box* AG_BoxNewVert(void* parent, Uint flags);
AG_Box* AG_BoxNewHoriz(void* parent, Uint flags);
void AG_BoxSetHomogenous(AG_Box* box, int enable);
void AG_BoxSetPadding(AG_Box* box, int padding);
void AG_BoxSetSpacing(AG_Box* box, int spacing);
void AG_BoxSetDepth(AG_Box* box, int depth);
void AG_BoxSetHorizAlign(AG_Box* box, int align);
void AG_BoxSetVertAlign(AG_Box* box, int align);
void AG_BoxSetType(AG_Box* box, AG_BoxType type);

#define AG_LABEL_HFILL 0x01
#define AG_LABEL_VFILL 0x02
#define AG_LABEL_EXPAND (AG_LABEL_HFILL | AG_LABEL_VFILL)

struct AG_Label {
    AG_Widget _inherit;
    Uint flags;
    char* text;  // set through AG_LabelText: a short text lives in textBuffer
    int surface; // -1 until rendered
    int lPad, rPad, tPad, bPad;
    AG_Color color;
    char textBuffer[32];
};
extern AG_WidgetClass agLabelClass;
AG_Label* AG_LabelNew(void* parent, Uint flags, const char* fmt, ...) ZAD_PRINTF_FMT(3, 4);
AG_Label* AG_LabelNewS(void* parent, Uint flags, const char* text);
void AG_LabelText(AG_Label* label, const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);

enum AG_SeparatorType { AG_SEPARATOR_HORIZ, AG_SEPARATOR_VERT };
struct AG_Separator {
    AG_Widget _inherit;
    AG_SeparatorType type;
    int padding;
    bool visible;
};
extern AG_WidgetClass agSeparatorClass;
AG_Separator* AG_SeparatorNew(void* parent, AG_SeparatorType type);
AG_Separator* AG_SpacerNew(void* parent, AG_SeparatorType type);

#define AG_CHECKBOX_HFILL 0x01
#define AG_CHECKBOX_SET 0x04
struct AG_Checkbox {
    AG_Widget _inherit;
    Uint flags;
    int state; // used when "state" is not bound
    int boxSize;
    int spacing;
    char* label; // a short label lives in labelBuffer
    int labelSurface;
    AG_VariableSlot stateSlot; // the look-up of "state"
    char labelBuffer[32];
};
extern AG_WidgetClass agCheckboxClass;
AG_Checkbox* AG_CheckboxNew(void* parent, Uint flags, const char* label);
AG_Checkbox* AG_CheckboxNewInt(void* parent, Uint flags, const char* label, int* p);
AG_Checkbox* AG_CheckboxNewFlag(void* parent, Uint flags, const char* label, Uint* p, Uint mask);
// The state through the "state" binding; toggled by a click, Return or Space.
int AG_CheckboxGetState(AG_Checkbox* cb);
void AG_CheckboxSetState(AG_Checkbox* cb, int state);
void AG_CheckboxToggle(AG_Checkbox* cb);

struct AG_TlistItem {
    char text[128];
    void* p1;
    int selected;
    int surface; // the rendered text in the list's surfaces, -1 until drawn
    AG_TextMeasure measure;
};
struct AG_Tlist {
    AG_Widget _inherit;
    zadArray<AG_TlistItem*>* pItems;
    int itemHeight;
};
extern AG_WidgetClass agTlistClass;
AG_Tlist* AG_TlistNew(void* parent, Uint flags);
AG_TlistItem* AG_TlistAdd(AG_Tlist* tl, const char* text, void* p1);
void AG_TlistClear(AG_Tlist* tl);
uint32 AG_TlistCount(const AG_Tlist* tl);
AG_TlistItem* AG_TlistItemAt(const AG_Tlist* tl, uint32 index);
AG_TlistItem* AG_TlistSelectedItem(const AG_Tlist* tl);
void AG_TlistSelect(AG_Tlist* tl, AG_TlistItem* it);

#define AG_COMBO_POLL 0x01
#define AG_COMBO_HFILL 0x04
struct AG_Combo {
    AG_Widget _inherit;
    Uint flags;
    AG_Tlist* list;      // the items (kept while the pop-up is closed)
    AG_Window* panel;    // the pop-up window while open
    AG_Tlist* panelList; // its list
    char text[128];      // the selected text
    int textSurface;
    int wSaved, hSaved;
    int wPreList, hPreList; // size hint of the list
};
extern AG_WidgetClass agComboClass;
AG_Combo* AG_ComboNew(void* parent, Uint flags, const char* label);
void AG_ComboSizeHint(AG_Combo* combo, const char* text, int nItems);
// Selects the first item whose text is text ("combo-selected" is posted); null when none.
AG_TlistItem* AG_ComboSelectText(AG_Combo* combo, const char* text);
void AG_ComboSelect(AG_Combo* combo, AG_TlistItem* it);
// Opens or closes the pop-up list below the combo.
void AG_ComboExpand(AG_Combo* combo, int expand);

struct AG_MenuItem;
typedef int (*AG_MenuItemPollFn)(AG_Event* event);
struct AG_MenuItem {
    char text[128];
    int key_equiv;
    Uint key_mod;
    AG_Event* poll;
    int state;
    AG_Event* clickFn;
    struct AG_Menu* pmenu;
    zadArray<AG_MenuItem*>* pSubitems;
    struct AG_MenuView* view;
    int surface; // the rendered text in the view's surfaces, -1 until drawn
};
struct AG_Menu {
    AG_Widget _inherit;
    AG_MenuItem* root;
    int itemh;
};
struct AG_MenuView {
    AG_Widget _inherit;
    AG_Window* panel;
    AG_Menu* pmenu;
    AG_MenuItem* pitem;
    int spIconLbl, spLblArrow;
    int lPad, rPad, tPad, bPad;
};
extern AG_WidgetClass agMenuClass;
extern AG_WidgetClass agMenuViewClass;
AG_Menu* AG_MenuNew(void* parent, Uint flags);
AG_MenuItem* AG_MenuNode(AG_MenuItem* parent, const char* text, void* icon);
AG_MenuItem* AG_MenuAction(AG_MenuItem* parent, const char* text, void* icon, AG_EventFn fn, const char* fmt, ...);
AG_MenuItem* AG_MenuActionKb(AG_MenuItem* parent, const char* text, void* icon, int key, Uint mod, AG_EventFn fn,
                             const char* fmt, ...);
// Sets an item's poll function (called with the item's event each draw; it returns the state).
void AG_MenuSetPollFn(AG_MenuItem* item, AG_EventFn fn, const char* fmt, ...);
// A view of the menu's root items in a new pop-up window at (x, y).
AG_MenuView* AG_MenuExpand(AG_Menu* menu, int x, int y);
uint32 AG_MenuItemCount(const AG_MenuItem* item);
AG_MenuItem* AG_MenuItemAt(const AG_MenuItem* item, uint32 index);
void AG_MenuItemFree(AG_MenuItem* item);
