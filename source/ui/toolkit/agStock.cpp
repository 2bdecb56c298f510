// The stock widgets: box, label, separator, check box, text list, combo with its pop-up list,
// menus and menu views.
#include "ui/toolkit/agGui.h"

#include <cstdio>
#include <cstring>

namespace {

// Text size in the widget's font; without a font, 7 pixels a character and 12 high, so that
// layout works (and is testable) before a font is loaded.
void TextSizeOf(void* w, const char* text, int* tw, int* th)
{
    AG_Font* font = AG_WidgetFont(w);
    if (font != nullptr) {
        AG_TextSizeFont(font, text, tw, th);
        return;
    }
    *tw = int(std::strlen(text != nullptr ? text : "")) * 7;
    *th = 12;
}

// TextSizeOf of a text whose owner keeps its measure m (and forgets it when the text changes).
void MeasuredTextSize(void* w, AG_TextMeasure* m, const char* text, int* tw, int* th)
{
    // The stored measure only answers for the same non-null font at the same agFontEpoch. Setting
    // m->font to null is therefore enough to force a new measure, which is how AG_LabelText and
    // AG_ComboSelect drop theirs.
    AG_Font* font = AG_WidgetFont(w);
    if (font != nullptr && m->font == font && m->fontEpoch == agFontEpoch) {
        *tw = m->w;
        *th = m->h;
        return;
    }
    // Without a font the measure is stored with a null font, which the test above does not accept,
    // so the fallback size is worked out again on the next call.
    TextSizeOf(w, text, tw, th);
    *m = AG_TextMeasure{font, agFontEpoch, *tw, *th};
}

// Renders text in the widget's font into a new surface (null without a font).
AG_Surface* RenderText(void* w, const char* text, AG_Color c)
{
    AG_Font* font = AG_WidgetFont(w);
    return font != nullptr && text != nullptr && text[0] != '\0' ? AG_TextRenderFont(font, text, c) : nullptr;
}

int MaxI(int a, int b)
{
    return a > b ? a : b;
}

// Hidden widgets, windows and children that are not widgets take no part in a box's layout.
// BoxSizeRequest and both passes of BoxSizeAllocate must use this same test, or their counts and
// positions would disagree.
bool IsChildWidget(AG_Object* o)
{
    return AG_ObjectIsWidget(o) && !AG_ObjectIsWindow(o) && (AGWIDGET(o)->flags & AG_WIDGET_HIDE) == 0;
}

// A widget's own text: a copy kept in the widget's buffer when it fits (so drawing reads no
// other memory), else a block of its own. Null text gives null.
template <size_t N>
char* StockTextCopy(char (&buffer)[N], const char* text)
{
    if (text == nullptr) {
        return nullptr;
    }
    const size_t length = std::strlen(text);
    // Strictly less, because the terminating zero needs a place too: with N = 32, 31 characters
    // fit in the buffer and 32 go to a block. A text in the buffer points into the widget itself,
    // so the widget must not be moved in memory.
    if (length < N) {
        std::memcpy(buffer, text, length + 1);
        return buffer;
    }
    return AG_Strdup(text);
}

// Frees a text made by StockTextCopy.
template <size_t N>
void StockTextFree(char (&buffer)[N], char*& text)
{
    // Comparing pointers is what tells the two kinds of storage apart, so text must have come from
    // StockTextCopy with this same buffer.
    if (text != buffer) {
        AG_Free(text);
    }
    text = nullptr;
}

} // namespace

// ---- box --------------------------------------------------------------------------------------

namespace {

// Defaults only: AG_BoxNew overwrites type and flags right after the object is made, while
// padding, spacing and alignment stay until a setter changes them.
void BoxInit(void* p)
{
    AG_Box* box = static_cast<AG_Box*>(p);
    box->type = AG_BOX_VERT;
    box->flags = 0;
    box->padding = 4;
    box->spacing = 2;
    box->depth = -1;
    box->hAlign = AG_BOX_LEFT;
    box->vAlign = AG_BOX_TOP;
}

void BoxDraw(void* p)
{
    AG_Box* box = static_cast<AG_Box*>(p);
    if ((box->flags & AG_BOX_FRAME) != 0) {
        AG_DrawBox(box, AG_Rect{0, 0, WIDTH(box), HEIGHT(box)}, box->depth,
                   AG_WidgetColor(box, "frame-color", AG_Color{48, 56, 68, 255}));
    }
}

// Adds up the children along the box's direction and takes the largest across it. With the default
// padding 4 and spacing 2, a vertical box holding 50x10 and 30x20 asks for 10 + 20 + 2 + 8 = 40
// high and 50 + 8 = 58 wide.
void BoxSizeRequest(void* p, AG_SizeReq* r)
{
    AG_Box* box = static_cast<AG_Box*>(p);
    const bool horiz = box->type == AG_BOX_HORIZ;
    int n = 0;
    int along = 0;
    int across = 0;
    int alongMax = 0;
    for (uint32 i = 0; i < AG_ObjectChildCount(box); ++i) {
        AG_Object* child = AG_ObjectChild(box, i);
        if (!IsChildWidget(child)) {
            continue;
        }
        AG_SizeReq rc;
        AG_WidgetSizeReq(child, &rc);
        const int a = horiz ? rc.w : rc.h;
        const int c = horiz ? rc.h : rc.w;
        along += a;
        alongMax = MaxI(alongMax, a);
        across = MaxI(across, c);
        ++n;
    }
    // Equal shares must be big enough for the largest child, so lengths 10 and 20 count as 20 + 20
    // here.
    if ((box->flags & AG_BOX_HOMOGENOUS) != 0) {
        along = alongMax * n;
    }
    // Spacing lies only between children, so one child adds none, and an empty box still asks for
    // its padding on both sides.
    along += 2 * box->padding + (n > 1 ? box->spacing * (n - 1) : 0);
    across += 2 * box->padding;
    r->w = horiz ? along : across;
    r->h = horiz ? across : along;
}

// Works in two passes: the first counts the visible children and adds up the lengths of those that
// do not fill, the second gives out positions. Child positions are relative to the box, which is
// why they start at the padding and not at a->x or a->y.
int BoxSizeAllocate(void* p, const AG_SizeAlloc* a)
{
    AG_Box* box = static_cast<AG_Box*>(p);
    const bool horiz = box->type == AG_BOX_HORIZ;
    // Choosing the fill flags by direction lets one piece of code serve both box types; "along" is
    // the stacking direction and "across" the other.
    const Uint fillAlong = horiz ? AG_WIDGET_HFILL : AG_WIDGET_VFILL;
    const Uint fillAcross = horiz ? AG_WIDGET_VFILL : AG_WIDGET_HFILL;
    const int sizeAlong = (horiz ? a->w : a->h) - 2 * box->padding;
    const int sizeAcross = (horiz ? a->h : a->w) - 2 * box->padding;
    int n = 0;
    int nFill = 0;
    int used = 0;
    for (uint32 i = 0; i < AG_ObjectChildCount(box); ++i) {
        AG_Object* child = AG_ObjectChild(box, i);
        if (!IsChildWidget(child)) {
            continue;
        }
        AG_SizeReq rc;
        AG_WidgetSizeReq(child, &rc);
        // A fill child's own request is left out of the sum. It gets a share of what remains and
        // nothing more, which can be less than it asked for.
        if ((AGWIDGET(child)->flags & fillAlong) != 0) {
            ++nFill;
        } else {
            used += horiz ? rc.w : rc.h;
        }
        ++n;
    }
    // Returning here also keeps a zero n out of the division for homogenous boxes.
    if (n == 0) {
        return 0;
    }
    const int spacing = box->spacing * (n - 1);
    const bool homogenous = (box->flags & AG_BOX_HOMOGENOUS) != 0;
    // The division rounds down and the remainder stays empty at the end: 101 pixels, three
    // children and spacing 2 give (101 - 4) / 3 = 32 each, with one pixel over.
    const int each = homogenous ? (sizeAlong - spacing) / n : 0;
    // Negative when the fixed children need more than there is. Fill children then get a length of
    // 0, no alignment is applied, and the fixed children keep their requested lengths and run past
    // the far edge.
    const int left = sizeAlong - spacing - used;
    int fillLeft = nFill > 0 && left > 0 ? left : 0;
    int pos = box->padding;
    // Alignment along the box only has a meaning when free space stays unused, so a single fill
    // child, or equal shares, switches it off.
    if (!homogenous && nFill == 0 && left > 0) {
        const int align = horiz ? box->hAlign : box->vAlign;
        // Both directions are tested against the same two constants, so in vAlign the value of
        // AG_BOX_RIGHT means the bottom edge.
        pos += align == AG_BOX_CENTER ? left / 2 : align == AG_BOX_RIGHT ? left : 0;
    }
    int fillSeen = 0;
    for (uint32 i = 0; i < AG_ObjectChildCount(box); ++i) {
        AG_Object* child = AG_ObjectChild(box, i);
        if (!IsChildWidget(child)) {
            continue;
        }
        AG_SizeReq rc;
        AG_WidgetSizeReq(child, &rc);
        const Uint flags = AGWIDGET(child)->flags;
        int along;
        if (homogenous) {
            along = each;
        } else if ((flags & fillAlong) != 0) {
            ++fillSeen;
            // Fill widgets share what is left; the last takes the rest of the division.
            along = fillSeen == nFill ? fillLeft : (left > 0 ? left / nFill : 0);
            // Keeps the rest for the last fill child: 100 pixels shared by three of them come out
            // as 33, 33 and 34, so no gap is left at the end.
            fillLeft -= along;
        } else {
            along = horiz ? rc.w : rc.h;
        }
        const int want = horiz ? rc.h : rc.w;
        // A child that asks for more than the inner size is cut down to it, so it does not spread
        // over the padding.
        const int across = (flags & fillAcross) != 0 || want > sizeAcross ? sizeAcross : want;
        int offset = box->padding;
        const int crossAlign = horiz ? box->vAlign : box->hAlign;
        // Only a child narrower than the inner size can be shifted. With padding 4, an inner size
        // of 100 and a child of 40, centring gives an offset of 4 + 30 = 34.
        if (across < sizeAcross) {
            offset += crossAlign == AG_BOX_CENTER  ? (sizeAcross - across) / 2
                      : crossAlign == AG_BOX_RIGHT ? sizeAcross - across
                                                   : 0;
        }
        AG_SizeAlloc ca;
        // Turns along and across back into x, y, width and height.
        if (horiz) {
            ca = AG_SizeAlloc{pos, offset, along, across};
        } else {
            ca = AG_SizeAlloc{offset, pos, across, along};
        }
        AG_WidgetSizeAlloc(child, &ca);
        pos += along + box->spacing;
    }
    return 0;
}

} // namespace

// After the class record come the draw, size request and size allocate functions. A box has no
// destroy function because its own fields hold no memory to free.
AG_WidgetClass agBoxClass = {AG_ClassRecord("AG_Widget:AG_Box", sizeof(AG_Box), BoxInit, nullptr), BoxDraw,
                             BoxSizeRequest, BoxSizeAllocate};

// Makes the box unattached, sets it up, and attaches it last, so that the parent receives it with
// its final type and flags. A null parent leaves the attaching to the caller.
AG_Box* AG_BoxNew(void* parent, AG_BoxType type, Uint flags)
{
    AG_Box* box = static_cast<AG_Box*>(AG_ObjectNew(nullptr, "box", AGCLASS(&agBoxClass)));
    box->type = type;
    box->flags = flags;
    // The fill bits must be carried over to the widget's flags, since those are what the layout of
    // an enclosing box reads; box->flags alone would not stretch it.
    if ((flags & AG_BOX_HFILL) != 0) {
        AGWIDGET(box)->flags |= AG_WIDGET_HFILL;
    }
    if ((flags & AG_BOX_VFILL) != 0) {
        AGWIDGET(box)->flags |= AG_WIDGET_VFILL;
    }
    if (parent != nullptr) {
        AG_ObjectAttach(parent, box);
    }
    return box;
}

AG_Box* AG_BoxNewVert(void* parent, Uint flags)
{
    return AG_BoxNew(parent, AG_BOX_VERT, flags);
}

AG_Box* AG_BoxNewHoriz(void* parent, Uint flags)
{
    return AG_BoxNew(parent, AG_BOX_HORIZ, flags);
}

// Like the other box setters, this only stores the value. It takes effect the next time the box is
// measured and laid out.
void AG_BoxSetHomogenous(AG_Box* box, int enable)
{
    box->flags = enable ? (box->flags | AG_BOX_HOMOGENOUS) : (box->flags & ~Uint(AG_BOX_HOMOGENOUS));
}

void AG_BoxSetPadding(AG_Box* box, int padding)
{
    box->padding = padding;
}

void AG_BoxSetSpacing(AG_Box* box, int spacing)
{
    box->spacing = spacing;
}

void AG_BoxSetDepth(AG_Box* box, int depth)
{
    box->depth = depth;
}

void AG_BoxSetHorizAlign(AG_Box* box, int align)
{
    box->hAlign = align;
}

void AG_BoxSetVertAlign(AG_Box* box, int align)
{
    box->vAlign = align;
}

// Swaps the stacking direction, and with it which of hAlign and vAlign, and which of the
// children's fill flags, act along the box.
void AG_BoxSetType(AG_Box* box, AG_BoxType type)
{
    box->type = type;
}

// ---- label ------------------------------------------------------------------------------------

namespace {

// A surface of -1 means that no slot has been mapped yet; LabelDraw maps one when there is first
// something to show.
void LabelInit(void* p)
{
    AG_Label* lbl = static_cast<AG_Label*>(p);
    lbl->flags = 0;
    lbl->text = nullptr;
    lbl->surface = -1;
    lbl->lPad = lbl->rPad = 2;
    lbl->tPad = lbl->bPad = 1;
    lbl->color = AG_Color{255, 255, 255, 255};
}

void LabelDestroy(void* p)
{
    AG_Label* lbl = static_cast<AG_Label*>(p);
    StockTextFree(lbl->textBuffer, lbl->text);
}

// Drops the rendered text but keeps the slot, so the next LabelDraw renders it in the new font.
// The text measure needs no reset here, because it is checked against the font and the epoch
// anyway.
void LabelFontChanged(AG_Event* event)
{
    AG_Label* lbl = static_cast<AG_Label*>(AG_SELF());
    if (lbl->surface != -1) {
        AG_WidgetReplaceSurface(lbl, lbl->surface, nullptr);
    }
}

// Renders lazily: the text becomes a surface on the first draw after a change and is only copied
// to the screen on later ones.
void LabelDraw(void* p)
{
    AG_Label* lbl = static_cast<AG_Label*>(p);
    if (lbl->text == nullptr || lbl->text[0] == '\0') {
        return;
    }
    // The slot is mapped once, empty, and then kept. Afterwards a null surface in it is the sign
    // that the text must be rendered again.
    if (lbl->surface == -1) {
        lbl->surface = AG_WidgetMapSurface(lbl, nullptr);
    }
    if (AGWIDGET(lbl)->surfaces[lbl->surface] == nullptr) {
        // Without a font RenderText gives null, so the slot stays empty and the next draw tries
        // again.
        AG_WidgetReplaceSurface(lbl, lbl->surface,
                                RenderText(lbl, lbl->text, AG_WidgetColor(lbl, "color", lbl->color)));
    }
    AG_WidgetBlitSurface(lbl, lbl->surface, lbl->lPad, lbl->tPad);
}

// An empty label is still measured, as "", so that it can hold its line height. Without a font,
// "Save" asks for 4 * 7 + 2 + 2 = 32 wide and 12 + 1 + 1 = 14 high.
void LabelSizeRequest(void* p, AG_SizeReq* r)
{
    AG_Label* lbl = static_cast<AG_Label*>(p);
    int w;
    int h;
    MeasuredTextSize(lbl, &AGWIDGET(lbl)->textMeasure, lbl->text != nullptr ? lbl->text : "", &w, &h);
    r->w = w + lbl->lPad + lbl->rPad;
    r->h = h + lbl->tPad + lbl->bPad;
}

} // namespace

AG_WidgetClass agLabelClass = {AG_ClassRecord("AG_Widget:AG_Label", sizeof(AG_Label), LabelInit, LabelDestroy),
                               LabelDraw, LabelSizeRequest, nullptr};

// The text is copied, so the caller keeps its own, and null is stored as an empty text. Here too
// the fill bits are passed on to the widget's flags for the parent's layout.
AG_Label* AG_LabelNewS(void* parent, Uint flags, const char* text)
{
    AG_Label* lbl = static_cast<AG_Label*>(AG_ObjectNew(nullptr, "label", AGCLASS(&agLabelClass)));
    lbl->flags = flags;
    lbl->text = StockTextCopy(lbl->textBuffer, text != nullptr ? text : "");
    if ((flags & AG_LABEL_HFILL) != 0) {
        AGWIDGET(lbl)->flags |= AG_WIDGET_HFILL;
    }
    if ((flags & AG_LABEL_VFILL) != 0) {
        AGWIDGET(lbl)->flags |= AG_WIDGET_VFILL;
    }
    AG_SetEvent(lbl, "font-changed", LabelFontChanged, nullptr);
    if (parent != nullptr) {
        AG_ObjectAttach(parent, lbl);
    }
    return lbl;
}

// Formats into a fixed buffer, so a result longer than 1023 characters is cut. A text that is not
// a format, and may hold a percent sign, belongs in AG_LabelNewS.
AG_Label* AG_LabelNew(void* parent, Uint flags, const char* fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    return AG_LabelNewS(parent, flags, text);
}

// The new text is formatted completely before the old one is freed, so an argument may point at
// the label's current text. Results over 1023 characters are cut.
void AG_LabelText(AG_Label* lbl, const char* fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    StockTextFree(lbl->textBuffer, lbl->text);
    lbl->text = StockTextCopy(lbl->textBuffer, text);
    // The text no longer matches its measure. Nulling the font makes the next size request measure
    // again, and emptying the slot below makes the next draw render again; both are needed.
    AGWIDGET(lbl)->textMeasure.font = nullptr;
    if (lbl->surface != -1) {
        AG_WidgetReplaceSurface(lbl, lbl->surface, nullptr);
    }
    AG_Redraw(lbl);
}

// ---- separator --------------------------------------------------------------------------------

namespace {

void SeparatorInit(void* p)
{
    AG_Separator* sep = static_cast<AG_Separator*>(p);
    sep->type = AG_SEPARATOR_HORIZ;
    sep->padding = 4;
    sep->visible = true;
}

// The line runs at a distance of padding from the edge, which is the middle of the requested
// thickness: padding 4 gives 9 pixels with the line at pixel 4.
void SeparatorDraw(void* p)
{
    AG_Separator* sep = static_cast<AG_Separator*>(p);
    if (!sep->visible) {
        return;
    }
    const AG_Color c = AG_WidgetColor(sep, "color", AG_Color{96, 112, 128, 255});
    if (sep->type == AG_SEPARATOR_HORIZ) {
        AG_DrawLine(sep, 0, sep->padding, WIDTH(sep) - 1, sep->padding, c);
    } else {
        AG_DrawLine(sep, sep->padding, 0, sep->padding, HEIGHT(sep) - 1, c);
    }
}

// Asks for no length at all, only for thickness. The length comes from the fill flag set in
// NewSeparator.
void SeparatorSizeRequest(void* p, AG_SizeReq* r)
{
    AG_Separator* sep = static_cast<AG_Separator*>(p);
    r->w = sep->type == AG_SEPARATOR_HORIZ ? 0 : 2 * sep->padding + 1;
    r->h = sep->type == AG_SEPARATOR_HORIZ ? 2 * sep->padding + 1 : 0;
}

// Separators and spacers are the same widget: a spacer takes the same room, and SeparatorDraw
// returns early for it.
AG_Separator* NewSeparator(void* parent, AG_SeparatorType type, bool visible)
{
    AG_Separator* sep = static_cast<AG_Separator*>(AG_ObjectNew(nullptr, "separator", AGCLASS(&agSeparatorClass)));
    sep->type = type;
    sep->visible = visible;
    // A horizontal line fills in width and a vertical one in height. In a box stacked the other
    // way this spans the box; in a box of the same direction it takes a share of the free length
    // instead.
    AGWIDGET(sep)->flags |= type == AG_SEPARATOR_HORIZ ? AG_WIDGET_HFILL : AG_WIDGET_VFILL;
    if (parent != nullptr) {
        AG_ObjectAttach(parent, sep);
    }
    return sep;
}

} // namespace

AG_WidgetClass agSeparatorClass = {
    AG_ClassRecord("AG_Widget:AG_Separator", sizeof(AG_Separator), SeparatorInit, nullptr), SeparatorDraw,
    SeparatorSizeRequest, nullptr};

AG_Separator* AG_SeparatorNew(void* parent, AG_SeparatorType type)
{
    return NewSeparator(parent, type, true);
}

AG_Separator* AG_SpacerNew(void* parent, AG_SeparatorType type)
{
    return NewSeparator(parent, type, false);
}

// ---- check box --------------------------------------------------------------------------------

namespace {

// The state is reached through the variable named "state", bound here to the widget's own field.
// AG_CheckboxNewInt and AG_CheckboxNewFlag bind the same name to the caller's storage, so code
// must go through the variable and not read cb->state.
void CheckboxInit(void* p)
{
    AG_Checkbox* cb = static_cast<AG_Checkbox*>(p);
    cb->flags = 0;
    cb->state = 0;
    cb->boxSize = 12;
    cb->spacing = 4;
    cb->label = nullptr;
    cb->labelSurface = -1;
    cb->stateSlot = AG_VariableSlot{0, nullptr};
    AGWIDGET(cb)->flags |= AG_WIDGET_FOCUSABLE | AG_WIDGET_UNFOCUSED_MOTION;
    AG_BindInt(cb, "state", &cb->state);
}

void CheckboxDestroy(void* p)
{
    AG_Checkbox* cb = static_cast<AG_Checkbox*>(p);
    StockTextFree(cb->labelBuffer, cb->label);
}

// The box is as tall as the font so that it lines up with the label. Drawing and measuring both
// call this and must keep agreeing.
int BoxSizeOf(AG_Checkbox* cb)
{
    AG_Font* font = AG_WidgetFont(cb);
    return font != nullptr ? font->height : cb->boxSize;
}

// The state is read anew on each draw, so a bound variable changed elsewhere shows at the next
// one. The label is rendered lazily through its slot, as in LabelDraw.
void CheckboxDraw(void* p)
{
    AG_Checkbox* cb = static_cast<AG_Checkbox*>(p);
    const int size = BoxSizeOf(cb);
    AG_DrawRectFilled(cb, AG_Rect{0, 0, size, size}, AG_WidgetColor(cb, "box-color", AG_Color{64, 74, 88, 255}));
    if (AG_CheckboxGetState(cb)) {
        // The mark is inset by 3 pixels on each side: a box of 12 holds a mark of 6.
        AG_DrawRectFilled(cb, AG_Rect{3, 3, size - 6, size - 6},
                          AG_WidgetColor(cb, "check-color", AG_Color{240, 192, 64, 255}));
    }
    if (cb->label != nullptr && cb->label[0] != '\0') {
        if (cb->labelSurface == -1) {
            cb->labelSurface = AG_WidgetMapSurface(cb, nullptr);
        }
        if (AGWIDGET(cb)->surfaces[cb->labelSurface] == nullptr) {
            AG_WidgetReplaceSurface(
                cb, cb->labelSurface,
                RenderText(cb, cb->label, AG_WidgetColor(cb, "color", AG_Color{255, 255, 255, 255})));
        }
        AG_WidgetBlitSurface(cb, cb->labelSurface, size + cb->spacing, 0);
    }
}

// Without a label the spacing is left out too. Without a font, the label "On" gives 12 + 4 + 14 =
// 30 wide and 12 high.
void CheckboxSizeRequest(void* p, AG_SizeReq* r)
{
    AG_Checkbox* cb = static_cast<AG_Checkbox*>(p);
    const int size = BoxSizeOf(cb);
    int w = 0;
    int h = 0;
    if (cb->label != nullptr && cb->label[0] != '\0') {
        MeasuredTextSize(cb, &AGWIDGET(cb)->textMeasure, cb->label, &w, &h);
        w += cb->spacing;
    }
    r->w = size + w;
    r->h = MaxI(size, h);
}

// The first event argument is the button; only button 1 toggles, and only while the widget is
// enabled.
void CheckboxMouseDown(AG_Event* event)
{
    AG_Checkbox* cb = static_cast<AG_Checkbox*>(AG_SELF());
    if (AG_INT(1) == 1 && AG_WidgetEnabled(cb)) {
        AG_CheckboxToggle(cb);
    }
}

void CheckboxKeyDown(AG_Event* event)
{
    AG_Checkbox* cb = static_cast<AG_Checkbox*>(AG_SELF());
    const int key = AG_INT(1);
    if ((key == AG_KEY_RETURN || key == AG_KEY_SPACE) && AG_WidgetEnabled(cb)) {
        AG_CheckboxToggle(cb);
    }
}

void CheckboxFontChanged(AG_Event* event)
{
    AG_Checkbox* cb = static_cast<AG_Checkbox*>(AG_SELF());
    if (cb->labelSurface != -1) {
        AG_WidgetReplaceSurface(cb, cb->labelSurface, nullptr);
    }
}

} // namespace

AG_WidgetClass agCheckboxClass = {
    AG_ClassRecord("AG_Widget:AG_Checkbox", sizeof(AG_Checkbox), CheckboxInit, CheckboxDestroy), CheckboxDraw,
    CheckboxSizeRequest, nullptr};

// The label may be null: drawing and measuring both test for it. It is copied, so the caller keeps
// its own text.
AG_Checkbox* AG_CheckboxNew(void* parent, Uint flags, const char* label)
{
    AG_Checkbox* cb = static_cast<AG_Checkbox*>(AG_ObjectNew(nullptr, "checkbox", AGCLASS(&agCheckboxClass)));
    cb->flags = flags;
    cb->label = StockTextCopy(cb->labelBuffer, label);
    if ((flags & AG_CHECKBOX_HFILL) != 0) {
        AGWIDGET(cb)->flags |= AG_WIDGET_HFILL;
    }
    // Sets the widget's own field, so it counts only while "state" is bound there. With
    // AG_CheckboxNewInt and AG_CheckboxNewFlag the caller's variable gives the starting state.
    if ((flags & AG_CHECKBOX_SET) != 0) {
        cb->state = 1;
    }
    AG_SetEvent(cb, "mouse-button-down", CheckboxMouseDown, nullptr);
    AG_SetEvent(cb, "key-down", CheckboxKeyDown, nullptr);
    AG_SetEvent(cb, "font-changed", CheckboxFontChanged, nullptr);
    if (parent != nullptr) {
        AG_ObjectAttach(parent, cb);
    }
    return cb;
}

// The check box works directly on *p, so p must stay valid for as long as the check box is bound
// to it.
AG_Checkbox* AG_CheckboxNewInt(void* parent, Uint flags, const char* label, int* p)
{
    AG_Checkbox* cb = AG_CheckboxNew(parent, flags, label);
    AG_BindInt(cb, "state", p);
    return cb;
}

// Binds the state to the bits of mask within *p, so several check boxes can share one flags word.
// The word must outlive them.
AG_Checkbox* AG_CheckboxNewFlag(void* parent, Uint flags, const char* label, Uint* p, Uint mask)
{
    AG_Checkbox* cb = AG_CheckboxNew(parent, flags, label);
    AG_BindFlag(cb, "state", p, mask);
    return cb;
}

// Looks the variable up through a slot kept in the widget, since this runs on each draw.
int AG_CheckboxGetState(AG_Checkbox* cb)
{
    return AG_VariableInt(AG_GetVariableSlot(cb, "state", &cb->stateSlot));
}

// Changes the state without posting "checkbox-changed", so a program can set it without setting
// off its own handler; only AG_CheckboxToggle posts.
void AG_CheckboxSetState(AG_Checkbox* cb, int state)
{
    AG_VariableSetInt(AG_GetVariable(cb, "state"), state);
    AG_Redraw(cb);
}

// The state is stored before the event is posted, so a handler that reads it back sees the new
// value. The negation also brings it down to 0 or 1: a bound integer of 5 toggles to 0.
void AG_CheckboxToggle(AG_Checkbox* cb)
{
    const int state = !AG_CheckboxGetState(cb);
    AG_CheckboxSetState(cb, state);
    AG_PostEvent(nullptr, cb, "checkbox-changed", "%i(state)", state);
}

// ---- text list --------------------------------------------------------------------------------

namespace {

// The other list functions use pItems without a test, so the array must exist from here until
// TlistDestroy.
void TlistInit(void* p)
{
    AG_Tlist* tl = static_cast<AG_Tlist*>(p);
    tl->pItems = new zadArray<AG_TlistItem*>(16);
    tl->itemHeight = 16;
    AGWIDGET(tl)->flags |= AG_WIDGET_FOCUSABLE;
}

// The items are freed first, because AG_TlistClear walks the array that is deleted next.
void TlistDestroy(void* p)
{
    AG_Tlist* tl = static_cast<AG_Tlist*>(p);
    AG_TlistClear(tl);
    delete tl->pItems;
    tl->pItems = nullptr;
}

// One pixel above and one below the text. Drawing, measuring and finding the clicked row all rely
// on this one height.
int ItemHeight(AG_Tlist* tl)
{
    AG_Font* font = AG_WidgetFont(tl);
    return font != nullptr ? font->height + 2 : tl->itemHeight;
}

void TlistDraw(void* p)
{
    AG_Tlist* tl = static_cast<AG_Tlist*>(p);
    AG_DrawRectFilled(tl, AG_Rect{0, 0, WIDTH(tl), HEIGHT(tl)},
                      AG_WidgetColor(tl, "background-color", AG_Color{48, 56, 64, 255}));
    const int ih = ItemHeight(tl);
    for (uint32 i = 0; i < tl->pItems->Length(); ++i) {
        AG_TlistItem* it = (*tl->pItems)[i];
        const int y = int(i) * ih;
        // Stops at the first row that begins below the widget: with a height of 40 and rows of 16,
        // the rows at 0, 16 and 32 are drawn, the last one in part.
        if (y >= HEIGHT(tl)) {
            break;
        }
        if (it->selected) {
            AG_DrawRectFilled(tl, AG_Rect{0, y, WIDTH(tl), ih},
                              AG_WidgetColor(tl, "selection-color", AG_Color{80, 96, 160, 255}));
        }
        // A row gets its surface on its first draw, so rows below the edge cost no rendering.
        if (it->surface == -1) {
            it->surface = AG_WidgetMapSurface(tl, RenderText(tl, it->text, AG_Color{255, 255, 255, 255}));
        }
        AG_WidgetBlitSurface(tl, it->surface, 4, y + 1);
    }
}

// The extra 8 pixels are the left margin of 4 used in TlistDraw and the same on the right. An
// empty list asks for 8 wide and 0 high.
void TlistSizeRequest(void* p, AG_SizeReq* r)
{
    AG_Tlist* tl = static_cast<AG_Tlist*>(p);
    int wMax = 0;
    for (uint32 i = 0; i < tl->pItems->Length(); ++i) {
        int w;
        int h;
        AG_TlistItem* it = (*tl->pItems)[i];
        MeasuredTextSize(tl, &it->measure, it->text, &w, &h);
        wMax = MaxI(wMax, w);
    }
    r->w = wMax + 8;
    r->h = int(tl->pItems->Length()) * ItemHeight(tl);
}

void TlistMouseDown(AG_Event* event)
{
    AG_Tlist* tl = static_cast<AG_Tlist*>(AG_SELF());
    const int y = AG_INT(3);
    // With rows of 16, a click at y = 35 falls on index 2. Clicks below the last row fail the
    // range test and leave the selection as it is.
    const int index = y / ItemHeight(tl);
    if (AG_INT(1) == 1 && index >= 0 && uint32(index) < tl->pItems->Length()) {
        AG_TlistSelect(tl, (*tl->pItems)[uint32(index)]);
    }
}

} // namespace

AG_WidgetClass agTlistClass = {AG_ClassRecord("AG_Widget:AG_Tlist", sizeof(AG_Tlist), TlistInit, TlistDestroy),
                               TlistDraw, TlistSizeRequest, nullptr};

AG_Tlist* AG_TlistNew(void* parent, Uint flags)
{
    AG_Tlist* tl = static_cast<AG_Tlist*>(AG_ObjectNew(nullptr, "tlist", AGCLASS(&agTlistClass)));
    AGWIDGET(tl)->flags |= AG_WIDGET_EXPAND;
    AG_SetEvent(tl, "mouse-button-down", TlistMouseDown, nullptr);
    if (parent != nullptr) {
        AG_ObjectAttach(parent, tl);
    }
    return tl;
}

// The list owns the item and frees it in AG_TlistClear; p1 is only carried along and not freed.
// Text longer than the item's array is cut.
AG_TlistItem* AG_TlistAdd(AG_Tlist* tl, const char* text, void* p1)
{
    AG_TlistItem* it = static_cast<AG_TlistItem*>(AG_Malloc(sizeof(AG_TlistItem)));
    // Zeroing leaves the item unselected and its measure without a font, so the first size request
    // really measures the text.
    std::memset(it, 0, sizeof(*it));
    std::snprintf(it->text, sizeof(it->text), "%s", text != nullptr ? text : "");
    it->p1 = p1;
    it->surface = -1;
    tl->pItems->Push(it);
    AG_Redraw(tl);
    return it;
}

// Pointers to the items are dead after this, including those an open combo panel keeps in the p1
// of its copies.
void AG_TlistClear(AG_Tlist* tl)
{
    for (uint32 i = 0; i < tl->pItems->Length(); ++i) {
        AG_Free((*tl->pItems)[i]);
    }
    tl->pItems->Clear();
}

uint32 AG_TlistCount(const AG_Tlist* tl)
{
    return tl->pItems->Length();
}

// An index past the end gives null, unlike AG_MenuItemAt, which does no test.
AG_TlistItem* AG_TlistItemAt(const AG_Tlist* tl, uint32 index)
{
    return index < tl->pItems->Length() ? (*tl->pItems)[index] : nullptr;
}

// Gives the first marked item. AG_TlistSelect leaves at most one marked, but an item's selected
// field can also be set directly, as AG_ComboExpand does.
AG_TlistItem* AG_TlistSelectedItem(const AG_Tlist* tl)
{
    for (uint32 i = 0; i < tl->pItems->Length(); ++i) {
        if ((*tl->pItems)[i]->selected) {
            return (*tl->pItems)[i];
        }
    }
    return nullptr;
}

// Marks one item and unmarks the rest in a single pass. A null item clears the selection and still
// posts the event, so handlers must expect a null "item".
void AG_TlistSelect(AG_Tlist* tl, AG_TlistItem* it)
{
    for (uint32 i = 0; i < tl->pItems->Length(); ++i) {
        (*tl->pItems)[i]->selected = (*tl->pItems)[i] == it;
    }
    AG_Redraw(tl);
    AG_PostEvent(nullptr, tl, "tlist-selected", "%p(item)", it);
}

// ---- combo ------------------------------------------------------------------------------------

namespace {

// A null panel means that the list is closed; ComboMouseDown and AG_ComboExpand go by that alone.
void ComboInit(void* p)
{
    AG_Combo* combo = static_cast<AG_Combo*>(p);
    combo->flags = 0;
    combo->list = nullptr;
    combo->panel = nullptr;
    combo->panelList = nullptr;
    combo->text[0] = '\0';
    combo->textSurface = -1;
    combo->wSaved = combo->hSaved = 0;
    combo->wPreList = combo->hPreList = 0;
    AGWIDGET(combo)->flags |= AG_WIDGET_FOCUSABLE;
}

void ComboDestroy(void* p)
{
    AG_Combo* combo = static_cast<AG_Combo*>(p);
    if (combo->panel != nullptr) {
        // The pointer is cleared before the panel is destroyed, so nothing that runs during the
        // destruction finds a half-destroyed panel through the combo.
        AG_Window* panel = combo->panel;
        combo->panel = nullptr;
        AG_ObjectDestroy(panel);
    }
    // This list was made without a parent, so the combo has to destroy it itself.
    if (combo->list != nullptr) {
        AG_ObjectDestroy(combo->list);
        combo->list = nullptr;
    }
}

void ComboDraw(void* p)
{
    AG_Combo* combo = static_cast<AG_Combo*>(p);
    const int h = HEIGHT(combo);
    AG_DrawRectFilled(combo, AG_Rect{0, 0, WIDTH(combo), h},
                      AG_WidgetColor(combo, "background-color", AG_Color{64, 74, 88, 255}));
    // The arrow sits in the h-wide strip that ComboSizeRequest adds on the right: a combo of 100
    // by 20 puts it at 90, 10.
    AG_DrawArrowDown(combo, WIDTH(combo) - h / 2, h / 2, h / 2,
                     AG_WidgetColor(combo, "color", AG_Color{255, 255, 255, 255}));
    if (combo->text[0] != '\0') {
        if (combo->textSurface == -1) {
            combo->textSurface = AG_WidgetMapSurface(combo, nullptr);
        }
        if (AGWIDGET(combo)->surfaces[combo->textSurface] == nullptr) {
            AG_WidgetReplaceSurface(combo, combo->textSurface,
                                    RenderText(combo, combo->text, AG_Color{255, 255, 255, 255}));
        }
        AG_WidgetBlitSurface(combo, combo->textSurface, 4, 1);
    }
}

// An empty combo is measured as "Mg" so that it keeps a line's height. Without a font, with no
// selection and "Medium" as the widest entry, the list asks for 42 + 8 = 50, the height is 12 + 2
// = 14, and the width is 50 + 8 + 14 = 72.
void ComboSizeRequest(void* p, AG_SizeReq* r)
{
    AG_Combo* combo = static_cast<AG_Combo*>(p);
    int w;
    int h;
    MeasuredTextSize(combo, &AGWIDGET(combo)->textMeasure, combo->text[0] != '\0' ? combo->text : "Mg", &w, &h);
    AG_SizeReq rl;
    // The combo's own list is not shown, but measuring it makes the combo wide enough for its
    // longest entry, not just for the selected one.
    AG_WidgetSizeReq(combo->list, &rl);
    r->h = h + 2;
    r->w = MaxI(MaxI(w, rl.w), combo->wPreList) + 8 + r->h;
}

// The combo comes from the argument given to AG_SetEvent in AG_ComboExpand, the picked item from
// the event itself. The picked item is only a copy in the pop-up list; its p1 leads to the real
// item in combo->list.
void ComboPanelSelected(AG_Event* event)
{
    AG_Combo* combo = static_cast<AG_Combo*>(AG_PTR(1));
    AG_TlistItem* picked = static_cast<AG_TlistItem*>(AG_PTR_NAMED("item"));
    // Read before the panel is closed, because the picked copy belongs to the panel's list. The
    // source item belongs to the combo and outlives the panel.
    AG_TlistItem* source = picked != nullptr ? static_cast<AG_TlistItem*>(picked->p1) : nullptr;
    AG_ComboExpand(combo, 0);
    if (source != nullptr) {
        AG_ComboSelect(combo, source);
    }
}

void ComboMouseDown(AG_Event* event)
{
    AG_Combo* combo = static_cast<AG_Combo*>(AG_SELF());
    if (AG_INT(1) == 1) {
        // Opens when no panel exists and closes when one does, so the same click does both.
        AG_ComboExpand(combo, combo->panel == nullptr);
    }
}

// Clearing both pointers is what marks the combo as closed, so that the next click builds a new
// panel.
void ComboPanelDetached(AG_Event* event)
{
    AG_Combo* combo = static_cast<AG_Combo*>(AG_PTR(1));
    combo->panel = nullptr;
    combo->panelList = nullptr;
}

} // namespace

AG_WidgetClass agComboClass = {AG_ClassRecord("AG_Widget:AG_Combo", sizeof(AG_Combo), ComboInit, ComboDestroy),
                               ComboDraw, ComboSizeRequest, nullptr};

AG_Combo* AG_ComboNew(void* parent, Uint flags, const char* label)
{
    AG_Combo* combo = static_cast<AG_Combo*>(AG_ObjectNew(nullptr, "combo", AGCLASS(&agComboClass)));
    combo->flags = flags;
    // This list has no parent and serves as the store of entries; what the user sees is a copy of
    // it made in AG_ComboExpand.
    combo->list = AG_TlistNew(nullptr, 0);
    if ((flags & AG_COMBO_HFILL) != 0) {
        AGWIDGET(combo)->flags |= AG_WIDGET_HFILL;
    }
    AG_SetEvent(combo, "mouse-button-down", ComboMouseDown, nullptr);
    if (parent != nullptr) {
        AG_ObjectAttach(parent, combo);
    }
    return combo;
}

// Sets a least width and a fixed pop-up height from a sample text: at a text height of 12, five
// items give 5 * 14 = 70. The font of the moment is used, so a later font change does not alter
// the hint.
void AG_ComboSizeHint(AG_Combo* combo, const char* text, int nItems)
{
    int w;
    int h;
    TextSizeOf(combo, text != nullptr ? text : "", &w, &h);
    combo->wPreList = w + 8;
    combo->hPreList = nItems * (h + 2);
}

// Selects in the stored list and keeps a copy of the text for drawing. Unlike AG_CheckboxSetState,
// this posts its event also when the program calls it. A null item empties the text.
void AG_ComboSelect(AG_Combo* combo, AG_TlistItem* it)
{
    AG_TlistSelect(combo->list, it);
    std::snprintf(combo->text, sizeof(combo->text), "%s", it != nullptr ? it->text : "");
    // The new text needs a new measure and, below, a new rendering.
    AGWIDGET(combo)->textMeasure.font = nullptr;
    if (combo->textSurface != -1) {
        AG_WidgetReplaceSurface(combo, combo->textSurface, nullptr);
    }
    AG_Redraw(combo);
    AG_PostEvent(nullptr, combo, "combo-selected", "%p(item)", it);
}

// Compares exactly, with upper and lower case distinct, and the first of equal texts wins. Without
// a match the selection stays and no event is posted. The text must not be null.
AG_TlistItem* AG_ComboSelectText(AG_Combo* combo, const char* text)
{
    for (uint32 i = 0; i < AG_TlistCount(combo->list); ++i) {
        AG_TlistItem* it = AG_TlistItemAt(combo->list, i);
        if (std::strcmp(it->text, text) == 0) {
            AG_ComboSelect(combo, it);
            return it;
        }
    }
    return nullptr;
}

void AG_ComboExpand(AG_Combo* combo, int expand)
{
    if (!expand) {
        if (combo->panel != nullptr) {
            AG_WindowDetach(combo->panel);
            AG_WindowHide(combo->panel);
        }
        return;
    }
    // Already open: a second panel would overwrite the pointer to the first.
    if (combo->panel != nullptr) {
        return;
    }
    AG_Window* panel = AG_WindowNewNamed(AG_WINDOW_POPUP | AG_WINDOW_MODAL | AG_WINDOW_PLAIN, "comboPanel");
    AG_WindowSetPadding(panel, 0, 0, 0, 0);
    // The pop-up is tied to the combo's window and takes over its font, so that its rows are
    // measured and drawn like the combo's own list.
    if (AGWIDGET(combo)->window != nullptr) {
        AG_WindowAttach(AGWIDGET(combo)->window, panel);
        AGWIDGET(panel)->font = AG_WidgetFont(combo);
    }
    // The panel gets a list of its own, filled with copies; the p1 of a copy holds the source
    // item, which is how ComboPanelSelected finds its way back.
    AG_Tlist* list = AG_TlistNew(panel, 0);
    for (uint32 i = 0; i < AG_TlistCount(combo->list); ++i) {
        AG_TlistItem* src = AG_TlistItemAt(combo->list, i);
        AG_TlistItem* copy = AG_TlistAdd(list, src->text, src);
        // Set directly, since AG_TlistSelect would post a selection event for something the user
        // has not picked.
        copy->selected = src->selected;
    }
    AG_SetEvent(list, "tlist-selected", ComboPanelSelected, "%p", combo);
    AG_SetEvent(panel, "window-detached", ComboPanelDetached, "%p", combo);
    combo->panel = panel;
    combo->panelList = list;
    AG_SizeReq r;
    AG_WidgetSizeReq(list, &r);
    const AG_Widget* w = AGWIDGET(combo);
    // The panel is at least as wide as the combo, and wider if an entry or the size hint needs it.
    // A combo of 100 with a list of 130 and a hint of 80 gives 130.
    const int width = MaxI(w->w, MaxI(r.w, combo->wPreList));
    const int height = combo->hPreList > 0 ? combo->hPreList : r.h;
    // Places the panel's top left corner at the combo's bottom left, so that it hangs right below.
    AG_WindowSetGeometryRect(panel, AG_Rect{w->rView.x1, w->rView.y2, width, height}, 1);
    AG_WindowShow(panel);
}

// ---- menus ------------------------------------------------------------------------------------

namespace {

// Zeroing leaves the item without children, click or poll handler. Only the root is made without a
// parent; the others are owned by the parent's array, which is created with the first child.
AG_MenuItem* NewItem(AG_MenuItem* parent, const char* text)
{
    AG_MenuItem* it = static_cast<AG_MenuItem*>(AG_Malloc(sizeof(AG_MenuItem)));
    std::memset(it, 0, sizeof(*it));
    std::snprintf(it->text, sizeof(it->text), "%s", text != nullptr ? text : "");
    it->surface = -1;
    it->state = 1;
    if (parent != nullptr) {
        if (parent->pSubitems == nullptr) {
            parent->pSubitems = new zadArray<AG_MenuItem*>(8);
        }
        parent->pSubitems->Push(it);
        // The menu is inherited at creation, so the root must have its pmenu before children are
        // added; MenuInit sees to that.
        it->pmenu = parent->pmenu;
    }
    return it;
}

// Packs a function and its arguments for later calls. Argument 0 is kept free for the view, which
// is filled in at each call, so the caller's arguments start at 1 and argc0 counts only those.
AG_Event* NewItemEvent(AG_EventFn fn, const char* fmt, va_list ap)
{
    AG_Event* ev = static_cast<AG_Event*>(AG_Malloc(sizeof(AG_Event)));
    std::memset(ev, 0, sizeof(*ev));
    ev->fn = fn;
    ev->argc = 1;
    ev->argv[0].type = AG_VARIABLE_POINTER;
    AG_EventPushArgs(ev, fmt, ap);
    ev->argc0 = ev->argc - 1;
    return ev;
}

void MenuInit(void* p)
{
    AG_Menu* menu = static_cast<AG_Menu*>(p);
    menu->root = NewItem(nullptr, "root");
    menu->root->pmenu = menu;
    menu->itemh = 16;
}

// Freeing the root takes the whole tree of items with it.
void MenuDestroy(void* p)
{
    AG_Menu* menu = static_cast<AG_Menu*>(p);
    AG_MenuItemFree(menu->root);
    menu->root = nullptr;
}

void MenuViewInit(void* p)
{
    AG_MenuView* mv = static_cast<AG_MenuView*>(p);
    mv->panel = nullptr;
    mv->pmenu = nullptr;
    mv->pitem = nullptr;
    mv->spIconLbl = 4;
    mv->spLblArrow = 16;
    mv->lPad = 4;
    mv->rPad = 8;
    mv->tPad = 2;
    mv->bPad = 2;
}

// Drawing, measuring and finding the clicked item all use this height. The menu's itemh only
// counts when there is no font.
int ViewItemHeight(AG_MenuView* mv)
{
    AG_Font* font = AG_WidgetFont(mv);
    return font != nullptr ? font->height + 4 : (mv->pmenu != nullptr ? mv->pmenu->itemh : 16);
}

void MenuViewDraw(void* p)
{
    AG_MenuView* mv = static_cast<AG_MenuView*>(p);
    AG_DrawRectFilled(mv, AG_Rect{0, 0, WIDTH(mv), HEIGHT(mv)},
                      AG_WidgetColor(mv, "background-color", AG_Color{40, 48, 56, 255}));
    if (mv->pitem == nullptr) {
        return;
    }
    const int ih = ViewItemHeight(mv);
    for (uint32 i = 0; i < AG_MenuItemCount(mv->pitem); ++i) {
        AG_MenuItem* it = AG_MenuItemAt(mv->pitem, i);
        // Set before the poll handler runs, so that the handler can reach the view through the
        // item.
        it->view = mv;
        if (it->surface == -1) {
            it->surface = AG_WidgetMapSurface(mv, RenderText(mv, it->text, AG_Color{255, 255, 255, 255}));
        }
        AG_WidgetBlitSurface(mv, it->surface, mv->lPad, mv->tPad + int(i) * ih + 2);
        // The poll handler runs on each draw, after the item's text is painted, so a change it
        // makes to the item shows no earlier than the next draw.
        if (it->poll != nullptr && it->poll->fn != nullptr) {
            // Works on a copy, so the stored event stays as it was made and only the copy carries
            // this view.
            AG_Event ev = *it->poll;
            ev.argv[0].data.p = mv;
            it->poll->fn(&ev);
        }
    }
}

// Without a font, three items of at most 5 characters give 4 + 35 + 16 + 48 + 8 = 111 wide and 2 +
// 3 * 16 + 2 = 52 high. A view without an item gets just its margins.
void MenuViewSizeRequest(void* p, AG_SizeReq* r)
{
    AG_MenuView* mv = static_cast<AG_MenuView*>(p);
    int wMax = 0;
    const uint32 n = mv->pitem != nullptr ? AG_MenuItemCount(mv->pitem) : 0;
    for (uint32 i = 0; i < n; ++i) {
        int w;
        int h;
        TextSizeOf(mv, AG_MenuItemAt(mv->pitem, i)->text, &w, &h);
        wMax = MaxI(wMax, w);
    }
    r->w = mv->lPad + wMax + mv->spLblArrow + 48 + mv->rPad;
    r->h = mv->tPad + int(n) * ViewItemHeight(mv) + mv->bPad;
}

void MenuViewMouseDown(AG_Event* event)
{
    AG_MenuView* mv = static_cast<AG_MenuView*>(AG_SELF());
    // Takes off the top margin before dividing: with rows of 16 and a margin of 2, y = 37 gives 35
    // / 16 = 2, the third item.
    const int index = (AG_INT(3) - mv->tPad) / ViewItemHeight(mv);
    if (mv->pitem == nullptr || index < 0 || uint32(index) >= AG_MenuItemCount(mv->pitem)) {
        return;
    }
    AG_MenuItem* it = AG_MenuItemAt(mv->pitem, uint32(index));
    // Items from AG_MenuNode have no click handler, so a click on them does nothing. The panel is
    // not closed here; the handler receives the view as argument 0 and can reach the panel through
    // it.
    if (it->clickFn != nullptr && it->clickFn->fn != nullptr) {
        AG_Event ev = *it->clickFn;
        ev.argv[0].data.p = mv;
        it->clickFn->fn(&ev);
    }
}

} // namespace

// The menu itself neither draws nor asks for a size; it only holds the tree of items, which a menu
// view shows.
AG_WidgetClass agMenuClass = {AG_ClassRecord("AG_Widget:AG_Menu", sizeof(AG_Menu), MenuInit, MenuDestroy), nullptr,
                              nullptr, nullptr};
AG_WidgetClass agMenuViewClass = {AG_ClassRecord("AG_Widget:AG_MenuView", sizeof(AG_MenuView), MenuViewInit, nullptr),
                                  MenuViewDraw, MenuViewSizeRequest, nullptr};

AG_Menu* AG_MenuNew(void* parent, Uint flags)
{
    AG_Menu* menu = static_cast<AG_Menu*>(AG_ObjectNew(nullptr, "menu", AGCLASS(&agMenuClass)));
    if (parent != nullptr) {
        AG_ObjectAttach(parent, menu);
    }
    return menu;
}

// An item without a click handler, suited as a parent for further items.
AG_MenuItem* AG_MenuNode(AG_MenuItem* parent, const char* text, void* icon)
{
    return NewItem(parent, text);
}

// The arguments are captured now and not at the click, so whatever they point to must stay valid
// as long as the item.
AG_MenuItem* AG_MenuAction(AG_MenuItem* parent, const char* text, void* icon, AG_EventFn fn, const char* fmt, ...)
{
    AG_MenuItem* it = NewItem(parent, text);
    va_list ap;
    va_start(ap, fmt);
    it->clickFn = NewItemEvent(fn, fmt, ap);
    va_end(ap);
    return it;
}

AG_MenuItem* AG_MenuActionKb(AG_MenuItem* parent, const char* text, void* icon, int key, Uint mod, AG_EventFn fn,
                             const char* fmt, ...)
{
    AG_MenuItem* it = NewItem(parent, text);
    it->key_equiv = key;
    it->key_mod = mod;
    va_list ap;
    va_start(ap, fmt);
    it->clickFn = NewItemEvent(fn, fmt, ap);
    va_end(ap);
    return it;
}

// An item has one poll handler; setting another frees the old event first.
void AG_MenuSetPollFn(AG_MenuItem* item, AG_EventFn fn, const char* fmt, ...)
{
    AG_Free(item->poll);
    va_list ap;
    va_start(ap, fmt);
    item->poll = NewItemEvent(fn, fmt, ap);
    va_end(ap);
}

// Shows the direct children of the root in a new pop-up at x, y. The view is attached before the
// panel is measured, so that the panel's size covers it. The caller reaches the window again
// through the view's panel field.
AG_MenuView* AG_MenuExpand(AG_Menu* menu, int x, int y)
{
    AG_Window* panel = AG_WindowNewNamed(AG_WINDOW_POPUP | AG_WINDOW_PLAIN, "menuPanel");
    AG_WindowSetPadding(panel, 0, 0, 0, 0);
    AG_MenuView* mv = static_cast<AG_MenuView*>(AG_ObjectNew(nullptr, "view", AGCLASS(&agMenuViewClass)));
    mv->panel = panel;
    mv->pmenu = menu;
    mv->pitem = menu->root;
    AG_SetEvent(mv, "mouse-button-down", MenuViewMouseDown, nullptr);
    AG_ObjectAttach(panel, mv);
    AG_SizeReq r;
    AG_WidgetSizeReq(panel, &r);
    AG_WindowSetGeometry(panel, x, y, r.w, r.h);
    AG_WindowShow(panel);
    return mv;
}

// An item that never had a child has no array and counts 0, so loops up to this count do not touch
// the null pointer.
uint32 AG_MenuItemCount(const AG_MenuItem* item)
{
    return item->pSubitems != nullptr ? item->pSubitems->Length() : 0;
}

// Does no range test: the index must be below AG_MenuItemCount, and an item without children must
// not be asked at all.
AG_MenuItem* AG_MenuItemAt(const AG_MenuItem* item, uint32 index)
{
    return (*item->pSubitems)[index];
}

// Frees the children before the array that lists them, then the two events and the item. The item
// is not taken out of its parent's array, so this is for whole trees, as in MenuDestroy.
void AG_MenuItemFree(AG_MenuItem* item)
{
    if (item == nullptr) {
        return;
    }
    for (uint32 i = 0; i < AG_MenuItemCount(item); ++i) {
        AG_MenuItemFree(AG_MenuItemAt(item, i));
    }
    delete item->pSubitems;
    AG_Free(item->poll);
    AG_Free(item->clickFn);
    AG_Free(item);
}
