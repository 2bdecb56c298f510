// The base of every menu screen and its navigator.
#include "audio/audio.h"
#include "core/actions.h"
#include "core/cvar.h"
#include "game/game.h"
#include "game/menu/uiMenu.h"
#include "game/menu/widgets/hotBox.h"
#include "platform/input.h"
#include "platform/platformApp.h"
#include "ui/ui.h"
#include "ui/uiControlMap.h"
#include "ui/uiImage.h"
#include "ui/uiScrollBox.h"
#include "ui/uiUtils.h"

#include <cctype>
#include <cstdio>

// Provides what the menu screens share: a window, rows that can be chosen, key prompts, sounds and
// a navigator that moves a highlight over a sparse grid of widgets. AddMenuItem builds a row,
// registers it with the navigator and binds its key and mouse handlers; both end in ChooseItem,
// which acts on the highlighted row alone. Window keys go to the screen's HandleKey first, then to
// back, then to Move. The kHotBoxHot flag links the two halves: the navigator sets it and the row
// handlers test it. Cursor positions are kept by class name, so they outlive the screens.
ZAD_IMPLEMENT_CLASS(zadUIMenuInstance, zadObject)

namespace {

struct MenuInstanceCursor {
    int32 column;
    int32 row;
};

// A position is stored per class name, so two instances of one class share it.
zadHashTable<zadStr, MenuInstanceCursor>& MenuInstanceCursors()
{
    static zadHashTable<zadStr, MenuInstanceCursor> cursors;
    return cursors;
}

// One request shared by all labels: LabelFont rewrites its size and returns its address, so the
// result has to be used before the next call.
zadUIFontRequest sMenuInstanceFontRequest{"fonts/Infinium Guardian.ttf", 0.0f};

// Column 0, row 4 gives "0x4".
zadStr MenuInstanceCellKey(int32 column, int32 row)
{
    return zadStr::Format("%ix%i", column, row);
}

void MenuInstanceClearHandlers(AG_Widget* w, void*)
{
    AG_DelEvent(w, "key-down");
    AG_DelEvent(w, "key-up");
    AG_DelEvent(w, "mouse-button-down");
    AG_DelEvent(w, "mouse-motion");
}

bool MenuInstanceIsBound(int engineKey, const char* text)
{
    // A key code of zero or less counts as bound to nothing.
    return engineKey > 0 && Key_IsBoundTo(engineKey, text);
}

} // namespace

// ---- the navigator -----------------------------------------------------------------------------

zadUIMenuNavigatorPimpl::~zadUIMenuNavigatorPimpl()
{
    // The widgets can outlive the navigator, and their motion handlers hold its address.
    DetachMouseHandlers();
}

void zadUIMenuNavigatorPimpl::AddControl(AG_Widget* widget, int32 column, int32 row, zadUIMenuControl* control)
{
    if (control != nullptr) {
        AG_SetPointer(widget, "zadUIMenuControl", control);
    }
    m_grid.Add(MenuInstanceCellKey(column, row), widget);
    // These limits bound the search in Move. They grow here and do not shrink when RemoveControl
    // empties a cell.
    m_iMaxColumn = column > m_iMaxColumn ? column : m_iMaxColumn;
    m_iMaxRow = row > m_iMaxRow ? row : m_iMaxRow;
    m_aWidgets.Push(widget);
    // Stored one higher than the grid position: cell (0, 4) is kept as 1 and 5.
    AG_SetInt(widget, "zadUIMenuColAt", column + 1);
    AG_SetInt(widget, "zadUIMenuRowAt", row + 1);
    // Without this flag the toolkit would send motion just to a focused widget, and hovering would
    // not highlight the row.
    widget->flags |= AG_WIDGET_UNFOCUSED_MOTION;
    AG_SetEvent(widget, "mouse-motion", &zadUIMenuNavigatorPimpl::OnMouseMotion, "%p,%p", this, m_pOwner);
}

AG_Widget* zadUIMenuNavigatorPimpl::At(int32 column, int32 row) const
{
    const auto* node = m_grid.Find(MenuInstanceCellKey(column, row));
    return node != nullptr ? node->value : nullptr;
}

void zadUIMenuNavigatorPimpl::RemoveControl(int32 column, int32 row)
{
    auto* node = m_grid.Find(MenuInstanceCellKey(column, row));
    if (node == nullptr) {
        return;
    }
    // The widget is read before the node is removed, because the node is gone afterwards.
    AG_Widget* widget = node->value;
    m_grid.Remove(node->key);
    for (uint32 i = 0; i < m_aWidgets.Length(); ++i) {
        if (m_aWidgets[i] == widget) {
            // The slot is set to null rather than taken out; the loops over m_aWidgets test for
            // that.
            m_aWidgets[i] = nullptr;
        }
    }
    AG_DelEvent(widget, "mouse-motion");
    AG_ObjectDestroy(widget);
}

void zadUIMenuNavigatorPimpl::ClearHighlights()
{
    for (uint32 i = 0; i < m_aWidgets.Length(); ++i) {
        if (m_aWidgets[i] != nullptr) {
            // The cast requires that every widget given to AddControl is an AG_Box or derived from
            // one.
            reinterpret_cast<AG_Box*>(m_aWidgets[i])->flags &= ~kHotBoxHot;
        }
    }
}

void zadUIMenuNavigatorPimpl::DetachMouseHandlers()
{
    for (uint32 i = 0; i < m_aWidgets.Length(); ++i) {
        if (m_aWidgets[i] != nullptr) {
            AG_DelEvent(m_aWidgets[i], "mouse-motion");
        }
    }
}

void zadUIMenuNavigatorPimpl::Highlight(AG_Widget* widget)
{
    // Clearing first keeps at most one row highlighted. The cursor cell is not changed here;
    // SetCursor stores it before calling.
    ClearHighlights();
    reinterpret_cast<AG_Box*>(widget)->flags |= kHotBoxHot;
    m_pOwner->OnFocusControl(widget, static_cast<zadUIMenuControl*>(AG_GetPointer(widget, "zadUIMenuControl")));
}

void zadUIMenuNavigatorPimpl::SetCursor(int32 column, int32 row)
{
    // The position is stored as given, without clamping. If the cell is empty, the old highlight
    // stays and OnFocusControl is not called.
    m_iColumn = column;
    m_iRow = row;
    if (AG_Widget* widget = At(column, row)) {
        Highlight(widget);
    }
}

void zadUIMenuNavigatorPimpl::GetCursor(int32* column, int32* row)
{
    if (column != nullptr) {
        *column = m_iColumn;
    }
    if (row != nullptr) {
        *row = m_iRow;
    }
}

// Walks from the cursor in steps of (dx, dy) until it meets a filled cell, skipping empty ones.
// With rows 0 and 4 filled in a column, one step down from 0 passes 1, 2 and 3 and lands on 4.
void zadUIMenuNavigatorPimpl::Move(int32 dx, int32 dy)
{
    AG_Widget* current = At(m_iColumn, m_iRow);
    // While the current box is being edited, the cursor must not leave it.
    if (current != nullptr && (reinterpret_cast<AG_Box*>(current)->flags & kUIHotBoxEdit) != 0) {
        return;
    }
    const int32 c0 = m_iColumn;
    const int32 r0 = m_iRow;
    // An axis that does not move counts as finished from the start; otherwise the loop could wait
    // forever for it to reach a border.
    bool doneX = dx == 0;
    bool doneY = dy == 0;
    AG_Widget* found = nullptr;
    if (dx != 0 || dy != 0) {
        for (;;) {
            // The position is clamped to the grid. At the last row a step down finds the current
            // cell again, which ends the loop without a real move.
            m_iColumn = m_iColumn + dx < m_iMaxColumn ? m_iColumn + dx : m_iMaxColumn;
            m_iColumn = m_iColumn < 0 ? 0 : m_iColumn;
            m_iRow = m_iRow + dy < m_iMaxRow ? m_iRow + dy : m_iMaxRow;
            m_iRow = m_iRow < 0 ? 0 : m_iRow;
            found = At(m_iColumn, m_iRow);
            if (found != nullptr) {
                break;
            }
            if (!doneX && (m_iColumn == 0 || m_iColumn == m_iMaxColumn)) {
                doneX = true;
            }
            if (!doneY && (m_iRow == 0 || m_iRow == m_iMaxRow)) {
                doneY = true;
            }
            // Every moving axis has reached a border and the cell there is empty, so further steps
            // would repeat it.
            if (doneX && doneY) {
                break;
            }
        }
    }
    // A sideways move that met nothing tries the top cell of the border column it ended in. With
    // (0, 3) and (1, 0) filled and 1 the last column, going right from (0, 3) finds (1, 3) empty
    // and lands on (1, 0).
    if (found == nullptr && dx != 0) {
        found = At(m_iColumn, 0);
        if (found != nullptr) {
            m_iRow = 0;
        }
    }
    // Nothing was found: the old cell is restored, and its highlight too, which the pointer may
    // have taken to another row.
    if (found == nullptr) {
        m_iColumn = c0;
        m_iRow = r0;
        if (current != nullptr) {
            ClearHighlights();
            reinterpret_cast<AG_Box*>(current)->flags |= kHotBoxHot;
        }
        return;
    }
    ClearHighlights();
    reinterpret_cast<AG_Box*>(found)->flags |= kHotBoxHot;
    const int64 tic = int64(GameInstance().m_tickCount);
    // Plays at most one move sound per game tick, and none when the cell is unchanged.
    if (tic != m_qwSoundStamp && (m_iColumn != c0 || m_iRow != r0)) {
        m_qwSoundStamp = tic;
        m_pOwner->PlayMoveSound(nullptr);
    }
    // Scroll boxes above the row bring it into view.
    for (AG_Object* up = AGOBJECT(found)->parent; up != nullptr && !AG_ObjectIsWindow(up); up = up->parent) {
        // Matches this exact class, not one derived from it. The walk goes on after a match, so
        // nested scroll boxes are all told.
        if (up->cls == AGCLASS(&agZadScrollBoxClass)) {
            AG_PostEvent(nullptr, up, "zad-scrollbox-update", "%p,%i", found, dy);
        }
    }
    m_pOwner->OnFocusControl(found, static_cast<zadUIMenuControl*>(AG_GetPointer(found, "zadUIMenuControl")));
}

void zadUIMenuNavigatorPimpl::OnMouseMotion(AG_Event* event)
{
    AG_Widget* widget = static_cast<AG_Widget*>(AG_SELF());
    zadUIMenuNavigatorPimpl* self = static_cast<zadUIMenuNavigatorPimpl*>(AG_PTR(1));
    // The handler was bound with two pointers, which take arguments 1 and 2; the event's own
    // values start at 3.
    const int x = AG_INT(3);
    const int y = AG_INT(4);
    // The pointer over a row highlights it and no other. Elsewhere it changes nothing: the row the
    // keys or the pointer chose last stays highlighted, so that "*menu_select" still has a row to
    // choose after the pointer has moved off the rows (a pointer resting beside the menu would
    // otherwise leave every row dark and the select key without effect).
    if (x > 0 && y > 0 && x < widget->w && y < widget->h) {
        self->Highlight(widget);
    }
}

bool Menu_PressChoosesRow(const AG_Widget* row, int button, int x, int y)
{
    // Rows also receive presses made outside them, hence the bounds test. In a row 200 wide and 30
    // high, (199, 29) passes, while (0, 10) and (200, 10) do not.
    return button == 1 && x > 0 && y > 0 && x < row->w && y < row->h &&
           (reinterpret_cast<const AG_Box*>(row)->flags & kHotBoxHot) != 0;
}

// ---- the menu instance --------------------------------------------------------------------------

int32 zadUIMenuInstance::WindowFontSize()
{
    return UI_ScaledFontSize(0.34133f);
}

int32 zadUIMenuInstance::LabelFontBase()
{
    const int64 w = App_VideoWidth();
    const int64 h = App_VideoHeight();
    if (h <= 0) {
        return 0;
    }
    // The aspect ratio in 16.16 fixed point. The limit is 1.6 * 65536 cut to an integer, so
    // 1280x800 just reaches it. The 64-bit type is needed: at a height of 2160 the product below
    // is about 2.4 billion, too large for int32.
    const int64 ratio = (w * 65536) / h;
    if (ratio >= 104857) {
        // Wide screens scale by height: 1920x1080 gives 1080 * 17 / 800 = 22.95, cut to 22.
        return int32(((h * 17 * 65536) / 800) / 65536);
    }
    // Narrower screens scale by width: 1024x768 gives 1024 * 17 / 1280 = 13.6, cut to 13.
    return int32(((w * 17 * 65536) / 1280) / 65536);
}

zadUIFontRequest* zadUIMenuInstance::LabelFont(float scale)
{
    sMenuInstanceFontRequest.size = float(LabelFontBase()) * scale;
    return &sMenuInstanceFontRequest;
}

zadUIMenuInstance::zadUIMenuInstance()
{
    m_pNavigator = new zadUIMenuNavigatorPimpl(this);
    m_pControlMap = new zadUIControlMap();
    // Without an active UI no window is created, so Build methods have to test m_pWindow before
    // using it.
    if (UI_IsActive()) {
        m_pWindow = AG_WindowNew(0x9FC0);
    }
    if (m_pWindow != nullptr) {
        AGWIDGET(m_pWindow)->flags |= 0x800004 | AG_WIDGET_UNFOCUSED_KEYDOWN;
        m_pMenuFont = UI_GetMenuFont(WindowFontSize());
        if (m_pMenuFont != nullptr) {
            AG_SetFont(m_pWindow, m_pMenuFont);
        } else {
            zadPlatform::cApp->Warning(
                "zadUIMenuInstance::zadUIMenuInstance: Unable to load font for menus, data may be corrupted\n");
        }
        AG_SetEvent(m_pWindow, "key-down", &zadUIMenuInstance::OnWindowKeyDown, "%p", this);
        AG_SetEvent(
            m_pWindow, "mouse-button-down", [](AG_Event*) {}, "%p", this);
    }
    // Both settings are global and are reset by each new screen; a derived class that wants them
    // on has to set them after this constructor.
    zadPlatform::cInput->m_bGamepadMovesCursor = false;
    UI_SetControllerClick(false);
}

zadUIMenuInstance::~zadUIMenuInstance()
{
    if (m_pWindow != nullptr) {
        // The toolkit may be walking this window's widgets right now (a key that closed the
        // screen): no handler may reach this object again, and the window goes at the next
        // queued-work step.
        AG_WidgetForEach(m_pWindow, MenuInstanceClearHandlers, nullptr);
        // MenuInstanceClearHandlers does not cover this event, so it is removed separately.
        AG_DelEvent(m_pWindow, "window-close");
        AG_WindowHide(m_pWindow);
        AG_WindowDetach(m_pWindow);
        m_pWindow = nullptr;
    }
    // The navigator's destructor still goes through the row widgets, so it relies on the detached
    // window not being freed yet.
    delete m_pNavigator;
    m_pNavigator = nullptr;
    delete m_pControlMap;
    m_pControlMap = nullptr;
    // The window font stays in the toolkit's font cache (it frees it when the text engine stops).
    m_pMenuFont = nullptr;
}

void zadUIMenuInstance::Release()
{
    // The call that drops the last reference destroys the object; the caller must not use it
    // afterwards.
    if (--m_iRefCount <= 0) {
        delete this;
    }
}

void zadUIMenuInstance::Build()
{
    if (m_pWindow != nullptr) {
        AG_WindowSetGeometryRect(m_pWindow, UI_CenteredRectFraction(0.5f, 0.5f), 1);
        AG_WindowShow(m_pWindow);
        AG_WindowFocus(m_pWindow);
    }
}

ag_zad_label* zadUIMenuInstance::AddLabel(AG_Widget* parent, const char* text, float fontScale, int align)
{
    ag_zad_label* label = AG_ZadLabelNew(parent, 0x1, text, LabelFont(fontScale));
    label->justify = align;
    return label;
}

AG_Widget* zadUIMenuInstance::AddMenuItem(AG_Widget* parent, const zadUIMenuItem* item, int align, float fontScale)
{
    AG_Box* row = AG_ZadHotBoxNew(parent, 0, 0x12);
    AG_BoxSetHorizAlign(row, align);
    // The unfocused flags deliver keys and presses to all rows at once; ChooseItem and
    // Menu_PressChoosesRow pick out the highlighted one.
    AGWIDGET(row)->flags |= AG_WIDGET_HFILL | AG_WIDGET_UNFOCUSED_KEYDOWN | AG_WIDGET_UNFOCUSED_BUTTONDOWN;
    // The row at (0, 0) starts highlighted. A screen without such a row has to call SetCursor
    // before the select key has any effect.
    if (item->column == 0 && item->row == 0) {
        m_pNavigator->ClearHighlights();
        row->flags |= kHotBoxHot;
    }
    m_pNavigator->AddControl(AGWIDGET(row), item->column, item->row, nullptr);
    AddLabel(AGWIDGET(row), zadTranslation::GetString(item->label), fontScale, align);
    // The handlers keep the item's address, so the item table must live as long as the window.
    AG_SetEvent(row, "key-down", &zadUIMenuInstance::OnItemKeyDown, "%p,%p", this, const_cast<zadUIMenuItem*>(item));
    AG_SetEvent(row, "mouse-button-down", &zadUIMenuInstance::OnItemMouseDown, "%p,%p", this,
                const_cast<zadUIMenuItem*>(item));
    return AGWIDGET(row);
}

void zadUIMenuInstance::AddMenuItems(AG_Widget* parent, const zadUIMenuItem* items, uint32 count, int align,
                                     float fontScale)
{
    m_pMenuItems = items;
    for (uint32 i = 0; i < count; ++i) {
        AddMenuItem(parent, &items[i], align, fontScale);
    }
}

void zadUIMenuInstance::ChooseItem(AG_Widget* row, const zadUIMenuItem* item)
{
    // The select key reaches every row, so without this test one press would choose them all.
    if ((reinterpret_cast<AG_Box*>(row)->flags & kHotBoxHot) == 0) {
        return;
    }
    PlayConfirmSound(nullptr);
    m_pChosenItem = item;
    void (*onSelect)(zadUIMenuInstance*) = item->onSelect;
    // A menu class takes precedence: an item that also has an onSelect does not run it.
    if (item->menuClass != nullptr) {
        // Opening a class releases this screen; nothing of it is touched afterwards.
        zadGame::cMenuManager->OpenMenu(item->menuClass);
        return;
    }
    if (onSelect != nullptr) {
        onSelect(this);
    }
}

void zadUIMenuInstance::OnItemKeyDown(AG_Event* event)
{
    zadUIMenuInstance* self = static_cast<zadUIMenuInstance*>(AG_PTR(1));
    const zadUIMenuItem* item = static_cast<const zadUIMenuItem*>(AG_PTR(2));
    const int engineKey = UI_AgarKeyToEngineKey(AG_INT(3));
    if (MenuInstanceIsBound(engineKey, "*menu_select")) {
        self->ChooseItem(static_cast<AG_Widget*>(AG_SELF()), item);
    }
}

void zadUIMenuInstance::OnItemMouseDown(AG_Event* event)
{
    zadUIMenuInstance* self = static_cast<zadUIMenuInstance*>(AG_PTR(1));
    const zadUIMenuItem* item = static_cast<const zadUIMenuItem*>(AG_PTR(2));
    AG_Widget* row = static_cast<AG_Widget*>(AG_SELF());
    if (Menu_PressChoosesRow(row, AG_INT(3), AG_INT(4), AG_INT(5))) {
        self->ChooseItem(row, item);
    }
}

void zadUIMenuInstance::OnWindowKeyDown(AG_Event* event)
{
    static_cast<zadUIMenuInstance*>(AG_PTR(1))->HandleWindowKey(AG_INT(2));
}

void zadUIMenuInstance::HandleWindowKey(int agarKey)
{
    const int engineKey = UI_AgarKeyToEngineKey(agarKey);
    // The screen sees the key first, and returning true ends the handling. An override that closes
    // its screen must return true, since the code below uses this object.
    if (HandleKey(agarKey, engineKey)) {
        return;
    }
    // With back not allowed, the key is still tested for the four directions below.
    if ((MenuInstanceIsBound(engineKey, "*menu_back") || MenuInstanceIsBound(engineKey, "menu_activate")) &&
        m_bBackAllowed) {
        zadGame::cMenuManager->Back();
        return;
    }
    if (MenuInstanceIsBound(engineKey, "menu_left")) {
        m_pNavigator->Move(-1, 0);
    } else if (MenuInstanceIsBound(engineKey, "menu_right")) {
        m_pNavigator->Move(1, 0);
    } else if (MenuInstanceIsBound(engineKey, "menu_up")) {
        m_pNavigator->Move(0, -1);
    } else if (MenuInstanceIsBound(engineKey, "menu_down")) {
        m_pNavigator->Move(0, 1);
    }
}

void zadUIMenuInstance::AddPrompt(AG_Widget* parent, const char* action, const char* labelKey, float fontScale)
{
    const bool pad = zadPlatform::cInput->IsControllerActive(-1);
    const char* found = Key_FindBoundKeyName(action, pad);
    // A glyph is tried just for a controller binding. When a pad is active but the action is bound
    // on the keyboard alone, the fallback below finds that key and it is shown as text.
    bool fromController = pad && found != nullptr;
    if (found == nullptr && pad) {
        found = Key_FindBoundKeyName(action, false);
    }
    // An empty action shows its (empty) text: nothing to upper-case.
    const char* name = found != nullptr ? found : (action != nullptr ? action : "");
    char first[2] = {char(std::toupper(static_cast<unsigned char>(name[0]))), '\0'};
    const char* label = zadTranslation::GetString(labelKey);
    if (fromController) {
        const zadStr keyName(zadStr::Format("%s%s", first, name[0] != '\0' ? name + 1 : ""));
        if (zadRHITexture* glyph = GetButtonGlyph(keyName.c_str())) {
            AG_Box* box = AG_BoxNewHoriz(parent, 0);
            ag_zad_image* image = AG_ZadImageNewFromRHITexture(box, glyph, 0.5f);
            image->tPad = -6;
            AddLabel(AGWIDGET(box), zadStr::Format("- %s", label), fontScale, 0);
            return;
        }
    }
    // A key named "enter" with the label "Select" reads "Enter - Select". Controller bindings
    // without a glyph end up here too.
    const zadStr text(zadStr::Format("%s%s - %s", first, name[0] != '\0' ? name + 1 : "", label));
    AddLabel(parent, text.c_str(), fontScale, 0);
}

void zadUIMenuInstance::AddBackPrompt(AG_Widget* parent, const char* labelKey, float fontScale)
{
    const bool pad = zadPlatform::cInput->IsControllerActive(-1);
    // Pass 0 looks for controller bindings, pass 1 for keyboard ones. With a pad active,
    // "menu_activate" on the pad therefore beats "*menu_back" on the keyboard. If neither action
    // is bound, no prompt is added.
    for (int pass = pad ? 0 : 1; pass < 2; ++pass) {
        for (const char* action : {"*menu_back", "menu_activate"}) {
            if (Key_FindBoundKeyName(action, pass == 0) != nullptr) {
                AddPrompt(parent, action, labelKey, fontScale);
                return;
            }
        }
    }
}

void zadUIMenuInstance::SaveCursor()
{
    const zadStr key(GetClassName());
    auto* node = MenuInstanceCursors().Find(key);
    if (node == nullptr) {
        node = MenuInstanceCursors().Add(key, MenuInstanceCursor{0, 0});
    }
    // Writes straight into the stored entry, whether it was just added or replaces an older
    // position.
    m_pNavigator->GetCursor(&node->value.column, &node->value.row);
}

void zadUIMenuInstance::RestoreCursor()
{
    // A saved position wins over the screen's default, and a negative default means there is none.
    // The rows must exist by now, as SetCursor highlights a filled cell only.
    if (const auto* node = MenuInstanceCursors().Find(zadStr(GetClassName()))) {
        m_pNavigator->SetCursor(node->value.column, node->value.row);
    } else if (m_iDefaultCursorColumn >= 0 && m_iDefaultCursorRow >= 0) {
        m_pNavigator->SetCursor(m_iDefaultCursorColumn, m_iDefaultCursorRow);
    }
}

void zadUIMenuInstance::GetCursor(int32* column, int32* row)
{
    m_pNavigator->GetCursor(column, row);
}

namespace {
void MenuInstancePlay(const char* file, const zadUIMenuControl* control);
}

void zadUIMenuInstance::PlayConfirmSound(const zadUIMenuControl* control)
{
    MenuInstancePlay("sounds/generic/compsel.wav", control);
}

void zadUIMenuInstance::PlayMoveSound(const zadUIMenuControl* control)
{
    MenuInstancePlay("sounds/generic/select.wav", control);
}

namespace {
void MenuInstancePlay(const char* file, const zadUIMenuControl* control)
{
    // Flag 0x1 silences a control; a null control plays the sound.
    if (control != nullptr && (control->flags & 0x1) != 0) {
        return;
    }
    if (zad::cAudio != nullptr) {
        // Menu sounds play at half the volume setting: 0.8 gives 0.4.
        zad::cAudio->PlaySound(zadStr(file), zadVec3(0.0f, 0.0f, 0.0f), 0.5f * snd_volume.GetFloat(), 0.0f, 0.0f, 0.0f,
                               1);
    }
}
} // namespace
