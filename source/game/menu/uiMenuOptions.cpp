// The option screens' common frame (see uiMenuOptions.h).
#include "game/menu/uiMenuOptions.h"

#include "game/menu/widgets/menuBox.h"
#include "platform/platformApp.h"
#include "ui/uiControlMap.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"
#include "ui/uiUtils.h"

#include <cstring>

// Builds an option screen in one pass and leaves the varying parts to virtual hooks: header
// controls, rows, description line, footer and scroll position. Build registers the scroll box and
// the description label by name in the control map, and the later calls find them there again.
// OnFocusControl writes into the label, while OnClose reads the scroll box and hands its offset to
// SetScrollPosition, from where the next Build takes it. Both lookups can come back null, and the
// callers then do nothing.
const char* const zadUIOptionMenuInstance::kBlankDescription = "                                                      ";

namespace {

const Uint8 kMenuOptionsYellow[4] = {255, 255, 32, 255};

// A null colour leaves the label with the colour it was created with; otherwise exactly four bytes
// are copied, so the caller's array needs no lifetime beyond the call.
ag_zad_label* MenuOptionsLabel(AG_Widget* parent, Uint flags, const char* text, float scale, const Uint8 colour[4],
                               bool shadow)
{
    ag_zad_label* label = AG_ZadLabelNew(parent, flags, text, zadUIMenuInstance::LabelFont(scale));
    label->justify = 0;
    if (colour != nullptr) {
        std::memcpy(label->colour, colour, 4);
    }
    label->shadow = shadow;
    return label;
}

} // namespace

void zadUIOptionMenuInstance::Build()
{
    // The page is settled before the window check because both ways out of Build write lastMenu
    // through it.
    if (m_pPage == nullptr) {
        m_pPage = &Menu_OptionsPage();
    }
    if (m_pWindow == nullptr) {
        // No toolkit (a server or a test without a UI): the screen still counts as shown last.
        m_pPage->lastMenu = zadStr(GetClassName());
        return;
    }
    const int screenW = int(zadPlatform::cApp->m_width);
    const int screenH = int(zadPlatform::cApp->m_height);
    // The window takes a fixed share of the screen and is centred. At 1920x1080 it is 1706 by 921
    // pixels at (107, 79), the fractions being cut off.
    const int w = int(float(screenW) * 0.889f);
    const int h = int(float(screenH) * 0.8533f);
    AG_WindowSetGeometryRect(m_pWindow, AG_Rect{(screenW - w) / 2, (screenH - h) / 2, w, h}, 1);

    ag_zad_menuBox* menuBox = AG_ZadMenuBoxNew(m_pWindow);
    AG_Box* outer = AG_BoxNewVert(menuBox, AG_BOX_EXPAND);
    AG_Box* titleBox = AG_BoxNewVert(outer, AG_BOX_HFILL);
    MenuOptionsLabel(AGWIDGET(titleBox), 0x1, zadTranslation::GetString(m_pPage->title.c_str()), 1.0f, nullptr, true);

    AG_Box* columns = AG_BoxNewHoriz(outer, AG_BOX_EXPAND);
    AG_Box* left = AG_BoxNewHoriz(columns, AG_BOX_VFILL);
    AG_Box* sideList = AG_BoxNewVert(left, AG_BOX_VFILL);
    AddMenuItems(AGWIDGET(sideList), m_pPage->items, m_pPage->itemCount, 0, 1.0f);
    AG_SeparatorNew(left, AG_SEPARATOR_VERT);

    AG_Box* right = AG_BoxNewVert(columns, AG_BOX_EXPAND);
    MenuOptionsLabel(AGWIDGET(right), 0x1, m_pTitle != nullptr ? m_pTitle : "", 0.8f, kMenuOptionsYellow, true);
    // The header controls go into the column outside the scroll box, so they stay in place while
    // the rows scroll.
    AddHeaderControls(AGWIDGET(right));
    AG_ZadScrollBox* scroll = AG_ZadScrollBoxNew(right, 1, kZadScrollBoxHFill | kZadScrollBoxVFill);
    // Read once and kept, because the same offset is set here and again after the first layout.
    const float scrollPosition = GetScrollPosition();
    scroll->scroll = scrollPosition;
    m_pControlMap->AddControl(AGWIDGET(scroll), kScrollBoxName, new zadUIControlMap::UIRTTI<AG_ZadScrollBox>());
    // The box is already in the control map at this point, so FindScrollBox works inside
    // CreateControls. FindDescriptor does not yet, since the label is added on the next line.
    CreateControls(AGWIDGET(scroll));
    AddDescriptionLabel(AGWIDGET(right));

    AG_SeparatorNew(outer, AG_SEPARATOR_HORIZ);
    AG_Box* footer = AG_BoxNewHoriz(outer, AG_BOX_HFILL);
    AG_BoxSetSpacing(footer, 50);
    AddFooterPrompts(AGWIDGET(footer));

    AG_WindowShow(m_pWindow);
    AG_WindowFocus(m_pWindow);
    AG_WindowUpdate(m_pWindow);
    // The position is a pixel offset: it is applied again once the rows have their sizes.
    AG_ZadScrollBoxSetScroll(scroll, scrollPosition);
    // The second update lays the window out again with the final offset.
    AG_WindowUpdate(m_pWindow);

    m_pPage->lastMenu = zadStr(GetClassName());
    RestoreCursor();
}

void zadUIOptionMenuInstance::AddDescriptionLabel(AG_Widget* box)
{
    AG_SeparatorNew(box, AG_SEPARATOR_HORIZ);
    AG_BoxNewHoriz(box, AG_BOX_HFILL);
    // The line fills the width only: filling the height as well would split the column's room
    // with the scroll box and leave half of it empty under a one-line text.
    ag_zad_label* label = MenuOptionsLabel(box, 0x1, kBlankDescription, 0.7f, kMenuOptionsYellow, true);
    label->bPad = 8;
    m_pControlMap->AddControl(AGWIDGET(label), kDescriptorName, new zadUIControlMap::UIRTTI<ag_zad_label>());
}

void zadUIOptionMenuInstance::AddFooterPrompts(AG_Widget* box)
{
    AddBackPrompt(box, "$LT_MENU_NEW_Options3", 0.8f);
    AddPrompt(box, "*menu_select", "$word_select", 0.8f);
}

// The map hands out plain widgets, so the tag stored at registration is checked before the cast. A
// control of another type under this name gives null instead of a wrong cast.
AG_ZadScrollBox* zadUIOptionMenuInstance::FindScrollBox() const
{
    zadUIControlMap::UIRTTIBase* tag = nullptr;
    AG_Widget* widget = m_pControlMap != nullptr ? m_pControlMap->FindControl(kScrollBoxName, &tag) : nullptr;
    return widget != nullptr && UI_ControlIs<AG_ZadScrollBox>(tag) ? reinterpret_cast<AG_ZadScrollBox*>(widget)
                                                                    : nullptr;
}

ag_zad_label* zadUIOptionMenuInstance::FindDescriptor() const
{
    zadUIControlMap::UIRTTIBase* tag = nullptr;
    AG_Widget* widget = m_pControlMap != nullptr ? m_pControlMap->FindControl(kDescriptorName, &tag) : nullptr;
    return widget != nullptr && UI_ControlIs<ag_zad_label>(tag) ? reinterpret_cast<ag_zad_label*>(widget) : nullptr;
}

void zadUIOptionMenuInstance::OnClose()
{
    if (AG_ZadScrollBox* scroll = FindScrollBox()) {
        SetScrollPosition(scroll->scroll);
    }
}

void zadUIOptionMenuInstance::OnFocusControl(AG_Widget*, zadUIMenuControl* control)
{
    ag_zad_label* descriptor = FindDescriptor();
    if (descriptor == nullptr) {
        return;
    }
    // The help text is the variable's own, shown as stored.
    const bool has = control != nullptr && control->description != nullptr;
    // A row without help text gets the blanks, so the text of the row focused before does not
    // linger.
    AG_ZadLabelSetText(descriptor, has ? control->description : kBlankDescription);
}

// The default cursor is on the side list, not on the first control row: a sideRow of 4
// (kOptionSideVideo) gives column 0, row 4. Build calls RestoreCursor only after CreateControls,
// so the default is set by then.
void zadUIOptionMenuInstance::BuildCategoryControls(AG_Widget* scrollBox, zadUIMenuControl* controls, size_t count,
                                                    int32 sideRow)
{
    BuildControls(scrollBox, controls, count);
    m_iDefaultCursorColumn = 0;
    m_iDefaultCursorRow = sideRow;
}
