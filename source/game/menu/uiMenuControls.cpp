// BuildControls: a settings table's rows as widgets bound to cvars, commands and key bindings,
// and the row key handlers (choose, edit mode, left and right).
#include "core/actions.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "game/game.h"
#include "game/menu/uiMenu.h"
#include "game/menu/widgets/hotBox.h"
#include "platform/platformApp.h"
#include "ui/ui.h"
#include "ui/uiButton.h"
#include "ui/uiCheckbox.h"
#include "ui/uiControlMap.h"
#include "ui/uiCycleBox.h"
#include "ui/uiSliderBar.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Serves as both labels and values of the fallback option set below, so the two arrays agree in
// length.
const char* sMenuControlsEmpty[1] = {""};
// BuildControls gives this to a cycle row that has no options, so its loops can read options
// without a null test. All such rows share the one object, so it must not be changed for a single
// row.
zadUIMenuOptions sMenuControlsNoOptions{sMenuControlsEmpty, sMenuControlsEmpty, 1};

// An engine key of zero or less counts as no key and matches no binding.
bool MenuControlsBound(int engineKey, const char* text)
{
    return engineKey > 0 && Key_IsBoundTo(engineKey, text);
}

// The point floor(v) + k * step nearest v (the upper one on a tie); floor(v) without a step.
float MenuControlsRoundToStep(float v, float step)
{
    // The steps are counted from the whole number below v, not from the minimum of a range. For v
    // = 0.37 and step 0.25, base is 0, k is floor(1.48 + 0.5) = 1 and the result is 0.25. For v =
    // -0.3, base is -1, k is floor(2.8 + 0.5) = 3 and the result is -0.25.
    const float base = std::floor(v);
    // Also keeps the division below from seeing a zero step.
    if (step <= 0.0f) {
        return base;
    }
    const float k = std::floor((v - base) / step + 0.5f);
    return base + k * step;
}

// Flips the variable from its own current value and doesn't read the box. The two agree because
// BuildControls sets the box from the same variable; code that changes the variable while the row
// is on screen has to update the box as well.
void MenuControlsCheckboxChanged(AG_Event* event)
{
    const zadUIMenuControl* control = static_cast<const zadUIMenuControl*>(AG_PTR(1));
    if (zadCvar* cvar = Cvar_Find(control->cvar)) {
        cvar->Set(cvar->GetBool() ? "0" : "1");
    }
}

void MenuControlsButtonPushed(AG_Event* event)
{
    zadUIMenuInstance* menu = static_cast<zadUIMenuInstance*>(AG_PTR(1));
    const zadUIMenuControl* control = static_cast<const zadUIMenuControl*>(AG_PTR(2));
    // A plain button raises "button-pushed" 0 when released inside it: that is the click.
    if (AG_INT(3) != 0) {
        return;
    }
    // For button rows the cvar field holds a command line, not a variable name. A button without
    // one does nothing, not even play the sound.
    if (control->cvar != nullptr) {
        menu->PlayConfirmSound(control);
        Cmd_Execute(control->cvar);
    }
}

// The slider bar works directly on the value inside control->range, because BuildControls gave it
// that address. This handler carries the value over to the variable as text, in the format that
// fits its type.
void MenuControlsSliderChanged(AG_Event* event)
{
    const zadUIMenuControl* control = static_cast<const zadUIMenuControl*>(AG_PTR(1));
    zadCvar* cvar = Cvar_Find(control->cvar);
    if (cvar == nullptr || control->range == nullptr) {
        return;
    }
    if (control->range->isFloat) {
        float value = control->range->floatValue;
        // Limits apply only if the variable declares a range; the integer branch below cuts the
        // float limits down to whole numbers before comparing.
        if (cvar->hasRange) {
            value = value < cvar->min ? cvar->min : value > cvar->max ? cvar->max : value;
        }
        cvar->Set(zadStr::Format("%f", double(value)));
    } else {
        int32 value = control->range->intValue;
        if (cvar->hasRange) {
            value = value < int32(cvar->min) ? int32(cvar->min) : value > int32(cvar->max) ? int32(cvar->max) : value;
        }
        cvar->Set(zadStr::Format("%i", value));
    }
}

// Snaps a float variable to the nearest step when the drag ends, so it may take values between
// steps while dragging. Integer sliders return early and keep what MenuControlsSliderChanged
// stored.
void MenuControlsSliderDragEnd(AG_Event* event)
{
    const zadUIMenuControl* control = static_cast<const zadUIMenuControl*>(AG_PTR(1));
    zadCvar* cvar = Cvar_Find(control->cvar);
    if (cvar == nullptr || control->range == nullptr || control->step == nullptr || !control->range->isFloat) {
        return;
    }
    float v = MenuControlsRoundToStep(cvar->GetFloat(), control->step->floatStep);
    // Written back to the range as well, since the bar reads its value from there; setting only
    // the variable would leave the bar at the unrounded position.
    control->range->floatValue = v;
    if (cvar->hasRange) {
        v = v < cvar->min ? cvar->min : v > cvar->max ? cvar->max : v;
    }
    cvar->Set(zadStr::Format("%f", double(v)));
}

void MenuControlsCycle(AG_Event* event)
{
    zadUIMenuInstance* menu = static_cast<zadUIMenuInstance*>(AG_PTR(1));
    const zadUIMenuControl* control = static_cast<const zadUIMenuControl*>(AG_PTR(2));
    const ag_zad_cycleBox* box = static_cast<const ag_zad_cycleBox*>(AG_SELF());
    if (control->options == nullptr) {
        return;
    }
    // The box index can be used on values directly because BuildControls adds one label per option
    // in the same order. The check guards against an index beyond the options, and then neither
    // the variable nor the sound is touched.
    const size_t n = size_t(box->index);
    if (n < control->options->count) {
        if (zadCvar* cvar = Cvar_Find(control->cvar)) {
            cvar->Set(control->options->values[n]);
        }
        menu->PlayMoveSound(control);
    }
}

// Finds the option by the text the combo shows and stores the value at the same position. This
// relies on BuildControls putting the labels into the list untranslated. If two options share a
// label, the first one wins.
void MenuControlsComboSelected(AG_Event* event)
{
    const zadUIMenuControl* control = static_cast<const zadUIMenuControl*>(AG_PTR(1));
    const AG_Combo* combo = static_cast<const AG_Combo*>(AG_SELF());
    zadCvar* cvar = Cvar_Find(control->cvar);
    if (cvar == nullptr || control->options == nullptr) {
        return;
    }
    for (size_t i = 0; i < control->options->count; ++i) {
        if (std::strcmp(control->options->labels[i], combo->text) == 0) {
            cvar->Set(control->options->values[i]);
            return;
        }
    }
}

// Used by the two mouse handlers. The keyboard path in MenuControlsRowKeyDown opens the prompt
// itself, because it has already played the confirm sound by then.
void MenuControlsOpenBindPrompt(zadUIMenuInstance* menu, zadUIMenuControl* control)
{
    if (control->binding == nullptr) {
        return;
    }
    menu->PlayConfirmSound(control);
    zadGame::cMenuManager->OpenBindPrompt(zadTranslation::GetString(control->label), control->binding);
}

void MenuControlsBindPushed(AG_Event* event)
{
    // As with plain buttons, only the release, reported as 0, counts as the click.
    if (AG_INT(3) != 0) {
        return;
    }
    MenuControlsOpenBindPrompt(static_cast<zadUIMenuInstance*>(AG_PTR(1)), static_cast<zadUIMenuControl*>(AG_PTR(2)));
}

// Attached to the box around the binding button, so a press beside the button also works. Button 1
// opens the prompt, while another mouse button only takes the focus off the box.
void MenuControlsBindBoxMouseDown(AG_Event* event)
{
    zadUIMenuInstance* menu = static_cast<zadUIMenuInstance*>(AG_PTR(1));
    zadUIMenuControl* control = static_cast<zadUIMenuControl*>(AG_PTR(2));
    if (control->binding == nullptr) {
        return;
    }
    if (AG_INT(3) == 1) {
        MenuControlsOpenBindPrompt(menu, control);
    } else {
        AG_WidgetUnfocus(AG_SELF());
    }
}

// Moves a combo one option left or right of the one its text shows (no wrap-around).
void MenuControlsComboStep(const zadUIMenuControl* control, int dir)
{
    AG_Combo* combo = reinterpret_cast<AG_Combo*>(control->widget);
    if (combo == nullptr || control->options == nullptr) {
        return;
    }
    // The current option is looked up from the displayed text, since no index is kept. With
    // options A, B, C and B showing, left selects A and right selects C; on A, left does nothing.
    // Text that matches no label leaves the combo alone.
    const size_t count = control->options->count;
    for (size_t i = 0; i < count; ++i) {
        if (std::strcmp(control->options->labels[i], combo->text) != 0) {
            continue;
        }
        if (dir < 0 && i > 0) {
            AG_ComboSelectText(combo, control->options->labels[i - 1]);
        } else if (dir > 0 && i + 1 < count) {
            AG_ComboSelectText(combo, control->options->labels[i + 1]);
        }
        return;
    }
}

// A row has two states. In edit mode, keys go to the row's control until back, select or activate
// ends the mode. Outside it, only select on the highlighted row has an effect, and for combos,
// sliders and cycles that effect is to enter edit mode.
void MenuControlsRowKeyDown(AG_Event* event)
{
    AG_Box* row = static_cast<AG_Box*>(AG_SELF());
    zadUIMenuInstance* menu = static_cast<zadUIMenuInstance*>(AG_PTR(1));
    zadUIMenuControl* control = static_cast<zadUIMenuControl*>(AG_PTR(2));
    // The key is argument 4 because BuildControls registers three of its own with the event: menu,
    // control and window. Adding or removing one there shifts this index and the one in
    // MenuControlsRowKeyUp.
    const int agarKey = AG_INT(4);
    // Bindings are looked up by engine key, while the widget is later sent the original Agar key,
    // so both are kept.
    const int key = UI_AgarKeyToEngineKey(agarKey);
    if ((row->flags & kUIHotBoxEdit) != 0) {
        if (MenuControlsBound(key, "*menu_back") || MenuControlsBound(key, "*menu_select") ||
            MenuControlsBound(key, "menu_activate")) {
            // Returns at once, because the same select key starts edit mode further down; falling
            // through would switch the mode straight back on.
            row->flags &= ~kUIHotBoxEdit;
            return;
        }
        const bool left = MenuControlsBound(key, "menu_left");
        const bool right = MenuControlsBound(key, "menu_right");
        // Combos and cycles are moved from here. A slider has no case of its own and depends on
        // the key event sent on below.
        if (control->type == UIMC_COMBO && (left || right)) {
            MenuControlsComboStep(control, left ? -1 : 1);
        } else if (control->type == UIMC_CYCLE && control->widget != nullptr && (left || right)) {
            AG_ZadCycleBoxCycle(reinterpret_cast<ag_zad_cycleBox*>(control->widget), right);
        }
        if (control->widget != nullptr) {
            // The widget has been made unfocusable by BuildControls, so the row passes the key on
            // to it.
            AG_PostEvent(nullptr, control->widget, "key-down", "%i", agarKey);
        }
        return;
    }
    // Rows receive keys without having the focus, so each of them sees the press. Without the
    // highlight test, one select would trigger the whole table.
    if ((row->flags & kUIHotBoxHot) == 0 || !MenuControlsBound(key, "*menu_select")) {
        return;
    }
    menu->PlayConfirmSound(control);
    switch (control->type) {
    case UIMC_BUTTON:
        if (control->cvar != nullptr) {
            Cmd_Execute(control->cvar);
        }
        break;
    case UIMC_CHECKBOX:
        if (control->widget != nullptr) {
            AG_CheckboxToggle(reinterpret_cast<AG_Checkbox*>(control->widget));
        }
        break;
    case UIMC_COMBO:
    case UIMC_SLIDER:
    case UIMC_CYCLE:
        row->flags |= kUIHotBoxEdit;
        break;
    case UIMC_KEYBIND:
        if (control->binding != nullptr) {
            zadGame::cMenuManager->OpenBindPrompt(zadTranslation::GetString(control->label), control->binding);
        }
        break;
    default:
        break;
    }
}

// Unlike key-down, this depends on neither edit mode nor highlight: the release is passed on
// whenever the row has a widget.
void MenuControlsRowKeyUp(AG_Event* event)
{
    zadUIMenuControl* control = static_cast<zadUIMenuControl*>(AG_PTR(2));
    if (control->widget == nullptr) {
        zadPlatform::cApp->Warning("UIMenuControllerBoxKeyUp - pControl->widget (%s) is null\n",
                                   control->id != nullptr ? control->id : "");
        return;
    }
    AG_PostEvent(nullptr, control->widget, "key-up", "%i", AG_INT(4));
}

// The caption of a key-binding row: the bound keys joined by " + ", or "unbound", upper-cased.
std::string MenuControlsBindCaption(const zadUIMenuBindTarget* binding)
{
    zadArray<zadStr> names(8);
    if (binding != nullptr) {
        // A non-negative action takes precedence, and the command is looked at only when there is
        // none. With neither, or with no binding at all, the list stays empty and the "unbound"
        // text is used.
        if (binding->action >= 0) {
            Key_GetBoundKeyNamesForAction(names, uint32(binding->action));
        } else if (binding->command != nullptr) {
            Key_GetBoundKeyNames(names, binding->command, true);
        }
    }
    std::string caption;
    if (names.Length() == 0) {
        caption = zadTranslation::GetString("unbound");
    } else {
        for (uint32 i = 0; i < names.Length(); ++i) {
            if (i > 0) {
                caption += " + ";
            }
            caption += names[i].c_str();
        }
    }
    // Changes only the letters a to z, so keys named "ctrl" and "f1" give "CTRL + F1". Bytes
    // outside that range, such as accented letters in a translation, are kept.
    for (char& c : caption) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    return caption;
}

} // namespace

// Gives other code the same caption text that BuildControls puts on the binding rows.
std::string Menu_BindCaption(const zadUIMenuBindTarget* binding)
{
    return MenuControlsBindCaption(binding);
}

float Menu_RoundToStep(float v, float step)
{
    return MenuControlsRoundToStep(v, step);
}

// Turns each table entry into a row with its caption on the left and its control on the right. The
// table isn't copied: m_pControls and the event handlers keep pointers into it, so it must be
// writable and must outlive the widgets.
void zadUIMenuInstance::BuildControls(AG_Widget* parent, zadUIMenuControl* controls, size_t count)
{
    // Stored before the empty test, so that building from an empty table also replaces the
    // previous one.
    m_pControls = controls;
    m_nControls = uint32(count);
    if (count == 0 || controls == nullptr) {
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        zadUIMenuControl* control = &controls[i];
        // The row number is overwritten with the position in the table, so a value set there has
        // no effect; the column is taken as given. This has to happen before the navigator is told
        // about the row.
        control->row = int32(i);
        if (control->type == UIMC_END) {
            break;
        }
        // Odd rows get the dim flag, which gives the list alternating stripes.
        AG_Box* row = AG_ZadHotBoxNew(parent, 0, 0x13 | ((i & 1) != 0 ? kHotBoxDim : 0));
        m_pNavigator->AddControl(AGWIDGET(row), control->column, control->row, control);
        AG_BoxSetPadding(row, 0);
        AG_Box* left = AG_BoxNewHoriz(row, AG_BOX_HFILL);
        AG_BoxSetHorizAlign(left, AG_BOX_LEFT);
        AG_Box* right = AG_BoxNewHoriz(row, AG_BOX_HFILL);
        AG_BoxSetHorizAlign(right, AG_BOX_RIGHT);
        ag_zad_label* caption =
            AG_ZadLabelNew(left, 0, zadTranslation::GetString(control->label), LabelFont(0.8333f));
        caption->justify = 0;
        caption->tPad = 0;
        control->labelWidget = caption;
        // A table can be built more than once and may still hold a pointer to an earlier widget.
        // Clearing it also lets the test at the end of the loop recognise rows without a control,
        // such as headers.
        control->widget = nullptr;
        // Buttons keep a command in this field and binding rows work through control->binding, so
        // neither is looked up as a variable.
        zadCvar* cvar = control->type != UIMC_BUTTON && control->type != UIMC_KEYBIND && control->cvar != nullptr
                            ? Cvar_Find(control->cvar)
                            : nullptr;
        // Records the widget's real type for the control map, so that a later lookup can check it
        // before casting. A case that sets control->widget must create the matching tag.
        zadUIControlMap::UIRTTIBase* tag = nullptr;
        switch (control->type) {
        case UIMC_HEADER:
            caption->colour[0] = 255;
            caption->colour[1] = 255;
            caption->colour[2] = 0;
            caption->colour[3] = 255;
            break;
        case UIMC_BUTTON: {
            ag_zad_button* button = AG_ZadButtonNewFn(right, 0, zadTranslation::GetString("$word_go"),
                                                      LabelFont(0.6f)->file, LabelFont(0.6f)->size,
                                                      MenuControlsButtonPushed, "%p,%p", this, control);
            control->widget = AGWIDGET(button);
            tag = new zadUIControlMap::UIRTTI<ag_zad_button>();
            break;
        }
        case UIMC_CHECKBOX: {
            ag_zad_checkbox* box = AG_ZadCheckboxNewS(right, 0, nullptr);
            if (cvar != nullptr) {
                // Written straight into the state before the change handler is attached, so
                // showing the current value can't flip the variable.
                box->_inherit.state = cvar->GetBool() ? 1 : 0;
                control->description = cvar->description;
            }
            AG_SetEvent(box, "checkbox-changed", MenuControlsCheckboxChanged, "%p", control);
            control->widget = AGWIDGET(box);
            tag = new zadUIControlMap::UIRTTI<ag_zad_checkbox>();
            break;
        }
        case UIMC_SLIDER: {
            AG_BoxSetHomogenous(right, 1);
            // Missing step and range objects are created here and stay on the control, so a second
            // build of the same table finds them again.
            if (control->step == nullptr) {
                control->step = new zadUIMenuStep{};
            }
            if (control->range == nullptr) {
                control->range = new zadUIMenuRange{};
            }
            // Without a variable there are no limits or value to show, so no bar is made: the
            // widget stays null and the row keeps only its caption.
            if (cvar == nullptr) {
                break;
            }
            zadUIMenuRange* range = control->range;
            range->isFloat = (cvar->flags & CVF_FLOAT) != 0;
            const Uint flags = control->step->percent ? kZadSliderPercent : 0;
            ag_zad_sliderbar* bar = nullptr;
            if (range->isFloat) {
                // The bar receives the addresses of these fields, not their values, so they must
                // be filled first and must stay valid as long as the bar. Dragging changes
                // floatValue in place, which is where MenuControlsSliderChanged picks it up.
                range->floatMin = cvar->min;
                range->floatMax = cvar->max;
                range->floatValue = cvar->GetFloat();
                bar = AG_ZadSliderBarNewFloat(right, flags, &range->floatValue, &range->floatMin, &range->floatMax,
                                              &control->step->floatStep, LabelFont(0.6f));
            } else {
                range->intMin = int32(cvar->min);
                range->intMax = int32(cvar->max);
                range->intValue = cvar->GetInt();
                bar = AG_ZadSliderBarNewInt(right, flags, &range->intValue, &range->intMin, &range->intMax,
                                            &control->step->intStep, LabelFont(0.6f));
            }
            const Uint8 green[4] = {6, 168, 3, 255};
            AG_ZadSliderBarSetColor(bar, green);
            control->description = cvar->description;
            AG_SetEvent(bar, "slider-changed", MenuControlsSliderChanged, "%p", control);
            AG_SetEvent(bar, "slider-drag-end", MenuControlsSliderDragEnd, "%p", control);
            control->widget = AGWIDGET(bar);
            tag = new zadUIControlMap::UIRTTI<ag_zad_sliderbar>();
            break;
        }
        case UIMC_CYCLE: {
            AG_BoxSetHomogenous(right, 1);
            ag_zad_cycleBox* box = AG_ZadCycleBoxNew(right);
            if (control->options == nullptr) {
                control->options = &sMenuControlsNoOptions;
            }
            const zadUIMenuOptions* options = control->options;
            for (size_t o = 0; o < options->count; ++o) {
                // Labels are translated for display only. Keeping one item per option in table
                // order matters, because MenuControlsCycle uses the box index to pick the value.
                AG_ZadCycleBoxAddItem(box, AG_ZadLabelNew(box, 0, zadTranslation::GetString(options->labels[o]),
                                                          LabelFont(0.8f)));
            }
            if (cvar != nullptr) {
                // The option count serves as the "not found" mark, and the loops stop as soon as
                // found differs from it, so the first matching option wins.
                size_t found = options->count;
                if ((cvar->flags & CVF_FLOAT) != 0) {
                    const float value = cvar->GetFloat();
                    for (size_t o = 0; o < options->count && found == options->count; ++o) {
                        // Compared as numbers, because the texts may differ for the same value:
                        // "0.5" and "0.500000" are equal here but would fail a string comparison.
                        if (std::fabs(float(std::atof(options->values[o])) - value) < 0.00001f) {
                            found = o;
                        }
                    }
                } else {
                    const char* text = cvar->GetString();
                    for (size_t o = 0; o < options->count && found == options->count; ++o) {
                        if (std::strcmp(options->values[o], text != nullptr ? text : "") == 0) {
                            found = o;
                        }
                    }
                }
                // With no match, found equals the number of items added, so the test fails and the
                // box keeps its initial item.
                if (found < AG_ZadCycleBoxCount(box)) {
                    AG_ZadCycleBoxSetIndex(box, Uint(found));
                }
                control->description = cvar->description;
            }
            AG_SetEvent(box, "zad-cycleBox-cycle", MenuControlsCycle, "%p,%p", this, control);
            control->widget = AGWIDGET(box);
            tag = new zadUIControlMap::UIRTTI<ag_zad_cycleBox>();
            break;
        }
        case UIMC_COMBO: {
            AG_BoxSetHomogenous(right, 1);
            AG_Combo* combo = AG_ComboNew(right, 0, nullptr);
            if (control->options != nullptr) {
                const char* widest = "";
                // Starts below zero so that the first label is taken even if its width is 0.
                // Without a menu font every width stays 0, and the first label then serves as the
                // size hint.
                int widestW = -1;
                for (size_t o = 0; o < control->options->count; ++o) {
                    AG_TlistAdd(combo->list, control->options->labels[o], nullptr);
                    int w = 0;
                    int h = 0;
                    if (m_pMenuFont != nullptr) {
                        AG_TextSizeFont(m_pMenuFont, control->options->labels[o], &w, &h);
                    }
                    if (w > widestW) {
                        widestW = w;
                        widest = control->options->labels[o];
                    }
                }
                AG_ComboSizeHint(combo, widest, int(control->options->count));
                if (cvar != nullptr) {
                    const char* text = cvar->GetString();
                    for (size_t o = 0; o < control->options->count; ++o) {
                        // An exact text comparison, float variables included: a value of "0.50"
                        // doesn't select an option whose value is "0.5".
                        if (std::strcmp(control->options->values[o], text != nullptr ? text : "") == 0) {
                            AG_ComboSelectText(combo, control->options->labels[o]);
                            break;
                        }
                    }
                }
            }
            if (cvar != nullptr) {
                control->description = cvar->description;
            }
            AG_SetEvent(combo, "combo-selected", MenuControlsComboSelected, "%p", control);
            control->widget = AGWIDGET(combo);
            tag = new zadUIControlMap::UIRTTI<AG_Combo>();
            break;
        }
        case UIMC_KEYBIND: {
            const std::string captionText = MenuControlsBindCaption(control->binding);
            ag_zad_button* button = AG_ZadButtonNewS(right, kZadButtonNoBackground, captionText.c_str(),
                                                     LabelFont(0.8333f)->file, LabelFont(0.8333f)->size);
            AG_ZadButtonHighlightLabel(button);
            AG_SetEvent(button, "button-pushed", MenuControlsBindPushed, "%p,%p", this, control);
            AG_SetEvent(right, "mouse-button-down", MenuControlsBindBoxMouseDown, "%p,%p", this, control);
            control->widget = AGWIDGET(button);
            tag = new zadUIControlMap::UIRTTI<ag_zad_button>();
            break;
        }
        default:
            break;
        }
        // Lets the row receive keys without the focus. The handlers therefore have to check the
        // row's highlight and edit flags themselves before acting.
        AGWIDGET(row)->flags |= AG_WIDGET_UNFOCUSED_KEYDOWN | AG_WIDGET_UNFOCUSED_KEYUP;
        AG_SetEvent(row, "key-down", MenuControlsRowKeyDown, "%p,%p,%p", this, control, m_pWindow);
        AG_SetEvent(row, "key-up", MenuControlsRowKeyUp, "%p,%p,%p", this, control, m_pWindow);
        if (control->widget != nullptr) {
            // Keeps the focus off the control itself; keys reach it through the row, which
            // forwards them.
            control->widget->flags &= ~AG_WIDGET_FOCUSABLE;
            m_pControlMap->AddControl(control->widget, control->id != nullptr ? control->id : "", tag);
        } else {
            // With no widget there is nothing to register, so a tag is released here instead of
            // going to the control map; deleting null does no harm.
            delete tag;
        }
    }
}
