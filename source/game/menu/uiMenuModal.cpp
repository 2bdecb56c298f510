// The confirmation, notice and key-binding screens.
#include "core/actions.h"
#include "framework/delegate.h"
#include "framework/dict.h"
#include "game/game.h"
#include "game/menu/uiMenu.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"
#include "platform/timer.h"
#include "ui/ui.h"
#include "ui/uiUtils.h"

// Puts three kinds of modal screen in front of the player: a yes or no question, a notice with at
// most one button, and a prompt that waits five seconds for a key to bind. Each Build works in two
// modes: without a window it only sets up state, with one it also lays out the widgets and sizes
// the window to them. The button handlers receive no useful argument, so they ask the menu manager
// for the active menu and check its class before reading its functor or callback. The key prompt
// instead gets its input through the "OnBind" delegate and watches the clock in Tick.
ZAD_IMPLEMENT_CLASS(zadUIConfirmMenuInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUINotifyMenuInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIBindPromptMenuInstance, zadUIMenuInstance)

namespace {

// Shared by both buttons. The functor is called before Back, so it starts while the confirmation
// is still the active menu. A confirmation without a functor is simply closed, whichever button
// was chosen.
void MenuModalConfirmAnswer(bool yes)
{
    zadUIMenuInstance* active = zadGame::cMenuManager->GetActiveMenu();
    if (active == nullptr) {
        return;
    }
    ZAD_ASSERT_MSG(active->InstanceOf<zadUIConfirmMenuInstance>(),
                   "zadGame::cMenuManager->GetActiveMenu()->InstanceOf<zadUIConfirmMenuInstance>()");
    // The test is repeated after the assertion because the static_cast below is valid only for a
    // confirmation; where the assertion does not stop the program, a different active menu is left
    // open and untouched.
    if (!active->InstanceOf<zadUIConfirmMenuInstance>()) {
        return;
    }
    zadUIConfirmFunctorBase* functor = static_cast<zadUIConfirmMenuInstance*>(active)->m_pFunctor;
    if (functor != nullptr) {
        if (yes) {
            functor->OnYes();
        } else {
            functor->OnNo();
        }
    }
    zadGame::cMenuManager->Back();
}

void MenuModalYes(zadUIMenuInstance*)
{
    MenuModalConfirmAnswer(true);
}

void MenuModalNo(zadUIMenuInstance*)
{
    MenuModalConfirmAnswer(false);
}

// Runs the notice's callback, if it has one, and then closes the notice. The callback pointer is
// copied out of the screen first, and the class test guards the cast just as in
// MenuModalConfirmAnswer.
void MenuModalNotifyButton(zadUIMenuInstance*)
{
    zadUIMenuInstance* active = zadGame::cMenuManager->GetActiveMenu();
    if (active == nullptr) {
        return;
    }
    ZAD_ASSERT_MSG(active->InstanceOf<zadUINotifyMenuInstance>(),
                   "zadGame::cMenuManager->GetActiveMenu()->InstanceOf<zadUINotifyMenuInstance>()");
    if (!active->InstanceOf<zadUINotifyMenuInstance>()) {
        return;
    }
    void (*callback)() = static_cast<zadUINotifyMenuInstance*>(active)->m_pfnCallback;
    if (callback != nullptr) {
        callback();
    }
    zadGame::cMenuManager->Back();
}

// Closes without running the callback, which is what sets this button apart from
// MenuModalNotifyButton. It needs no class test because it reads nothing from the active menu.
void MenuModalNotifyCancel(zadUIMenuInstance*)
{
    if (zadGame::cMenuManager->GetActiveMenu() != nullptr) {
        zadGame::cMenuManager->Back();
    }
}

const zadUIMenuItem kMenuModalConfirmItems[2] = {
    {"$word_yes", nullptr, 0, 0, &MenuModalYes},
    {"$word_no", nullptr, 0, 1, &MenuModalNo},
};
// Indexed by m_iButtonStyle: style 0 takes the entry that runs the callback, style 1 the one that
// only closes. The order of the entries therefore matters, and other styles must not be used as an
// index.
const zadUIMenuItem kMenuModalNotifyItems[2] = {
    {"$LT_MENU_NEW_SpecialMessage0", nullptr, 0, 0, &MenuModalNotifyButton},
    {"$LT_Cancel", nullptr, 0, 1, &MenuModalNotifyCancel},
};

// The screen's frame: a box filling the window, a vertical box, a centred vertical box.
AG_Widget* MenuModalFrame(AG_Window* window)
{
    AG_Box* outer = AG_BoxNewVert(window, AG_BOX_EXPAND);
    AG_Box* inner = AG_BoxNewVert(outer, AG_BOX_HFILL);
    AG_BoxSetHorizAlign(inner, AG_BOX_CENTER);
    return AGWIDGET(inner);
}

} // namespace

// ---- confirm ---------------------------------------------------------------------------------------

zadUIConfirmMenuInstance::~zadUIConfirmMenuInstance()
{
    // The screen owns its functor, so whoever sets m_pFunctor must hand over an object made with
    // new and must not delete it.
    delete m_pFunctor;
    m_pFunctor = nullptr;
}

void zadUIConfirmMenuInstance::Build()
{
    // Without a window the items are still published, so the screen can offer its two answers
    // although no widget exists.
    if (m_pWindow == nullptr) {
        m_pMenuItems = kMenuModalConfirmItems;
        return;
    }
    AG_Widget* column = MenuModalFrame(m_pWindow);
    ag_zad_label* message = AddLabel(column, m_sMessage.c_str(), 1.3f, 1);
    AG_Box* rows = AG_BoxNewVert(column, AG_BOX_EXPAND);
    AG_BoxSetSpacing(rows, 0);
    AG_BoxSetVertAlign(rows, AG_BOX_CENTER);
    AddMenuItems(AGWIDGET(rows), kMenuModalConfirmItems, 2, 1, 1.0f);
    AG_SeparatorNew(column, AG_SEPARATOR_HORIZ);
    AG_Box* footer = AG_BoxNewHoriz(column, AG_BOX_HFILL);
    AG_BoxSetSpacing(footer, 50);
    AddBackPrompt(AGWIDGET(footer), "$LT_MENU_NEW_Start7", 0.8f);
    AddPrompt(AGWIDGET(footer), "*menu_select", "$word_select", 0.8f);
    AG_WindowShow(m_pWindow);
    AG_WindowFocus(m_pWindow);
    // The message's width in its label's font at scale 1.0.
    UI_FitWindowToContent(m_pWindow, 0.5f, float(AG_ZadLabelTextWidth(message) + 32));
}

// ---- notify ----------------------------------------------------------------------------------------

void zadUINotifyMenuInstance::Build()
{
    if (m_pWindow == nullptr) {
        // Only styles 0 and 1 have an entry in the table. With any other style m_pMenuItems is
        // left as it was, and the windowed path below likewise adds neither a button nor the
        // footer prompts.
        if (m_iButtonStyle == 0 || m_iButtonStyle == 1) {
            m_pMenuItems = &kMenuModalNotifyItems[m_iButtonStyle];
        }
        return;
    }
    AG_Widget* column = MenuModalFrame(m_pWindow);
    AG_Box* titleRow = AG_BoxNewHoriz(column, AG_BOX_HFILL);
    AG_BoxSetHorizAlign(titleRow, AG_BOX_CENTER);
    ag_zad_label* title = AddLabel(AGWIDGET(titleRow), m_sTitle.c_str(), 1.3f, 1);
    ag_zad_label* text = AddLabel(column, m_sText.c_str(), 0.75f, 1);
    AG_Box* rows = AG_BoxNewVert(column, AG_BOX_EXPAND);
    AG_BoxSetSpacing(rows, 0);
    AG_BoxSetVertAlign(rows, AG_BOX_CENTER);
    if (m_iButtonStyle == 0 || m_iButtonStyle == 1) {
        m_pMenuItems = &kMenuModalNotifyItems[m_iButtonStyle];
        AddMenuItem(AGWIDGET(rows), m_pMenuItems, 1, 1.0f);
        AG_SeparatorNew(column, AG_SEPARATOR_HORIZ);
        AG_Box* footer = AG_BoxNewHoriz(column, AG_BOX_HFILL);
        AG_BoxSetSpacing(footer, 50);
        AddBackPrompt(AGWIDGET(footer), "$LT_MENU_NEW_Start7", 0.8f);
        AddPrompt(AGWIDGET(footer), "*menu_select", "$word_select", 0.8f);
    }
    AG_WindowShow(m_pWindow);
    AG_WindowFocus(m_pWindow);
    const int titleWidth = AG_ZadLabelTextWidth(title);
    const int textWidth = AG_ZadLabelTextWidth(text);
    // The wider of the two labels decides, plus 32 for the margin: a title of 200 and a text of
    // 350 give 382.
    UI_FitWindowToContent(m_pWindow, 0.5f, float((titleWidth > textWidth ? titleWidth : textWidth) + 32));
}

// Returns true only for style 2, which has no button, and only for keys bound to going back or
// activating. Styles 0 and 1 return false for every key, as does an engineKey of 0 or less.
bool zadUINotifyMenuInstance::HandleKey(int agarKey, int engineKey)
{
    return m_iButtonStyle == 2 && engineKey > 0 &&
           (Key_IsBoundTo(engineKey, "*menu_back") || Key_IsBoundTo(engineKey, "menu_activate"));
}

// ---- the key-binding prompt ------------------------------------------------------------------------

zadUIBindPromptMenuInstance::zadUIBindPromptMenuInstance()
{
    // The table keeps a pointer to this screen, so the destructor has to remove the entry again;
    // otherwise a later input event would call into a destroyed object.
    zadDelegateTable::GetUI().Add("OnBind", this, &zadUIBindPromptMenuInstance::OnBind);
}

zadUIBindPromptMenuInstance::~zadUIBindPromptMenuInstance()
{
    zadDelegateTable::GetUI().Remove("OnBind", this);
}

void zadUIBindPromptMenuInstance::Build()
{
    // Taken before the window test, because Tick and OnBind measure from this time even when no
    // widgets are built. The timer's milliseconds are turned into seconds.
    m_dOpenTime = double(zadPlatform::cTimer->GetMilliseconds()) / 1000.0;
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* column = MenuModalFrame(m_pWindow);
    AG_Box* titleRow = AG_BoxNewHoriz(column, AG_BOX_HFILL);
    AG_BoxSetHorizAlign(titleRow, AG_BOX_CENTER);
    const zadStr title(zadStr::Format("%s %s", zadTranslation::GetString("$binding_prompt"), m_sAction.c_str()));
    AddLabel(AGWIDGET(titleRow), title.c_str(), 1.3f, 1);
    AG_Box* lines = AG_BoxNewVert(column, AG_BOX_EXPAND);
    AG_BoxSetSpacing(lines, 0);
    AG_BoxSetVertAlign(lines, AG_BOX_CENTER);
    AddLabel(AGWIDGET(lines), zadTranslation::GetString("$binding_wait5"), 1.0f, 1);
    // The labels take UTF-8: the placeholder is filled in before the code-page conversion.
    zadDict vars;
    vars.Set("$key$", zadTranslation::GetString("$word_key"));
    const zadStr unbind = Translation_ReplaceOnce(zadTranslation::GetString("$binding_unbind"), vars);
    AddLabel(AGWIDGET(lines), unbind.c_str(), 1.0f, 1);
    AG_WindowShow(m_pWindow);
    AG_WindowFocus(m_pWindow);
    UI_FitWindowToContent(m_pWindow, 0.5f, 0.0f);
}

void zadUIBindPromptMenuInstance::Tick()
{
    const double now = double(zadPlatform::cTimer->GetMilliseconds()) / 1000.0;
    // A prompt opened at 12.0 seconds gives up at 17.0: the pending flag is cleared first, then
    // the screen closes with the bindings unchanged.
    if (now - m_dOpenTime >= 5.0) {
        UI_SetBindPending(false);
        zadGame::cMenuManager->Back();
    }
}

void zadUIBindPromptMenuInstance::OnClose()
{
    // Clears the flag on closing as well, so that it does not stay set when the prompt goes away
    // by a route other than the timeout or a binding.
    UI_SetBindPending(false);
}

void zadUIBindPromptMenuInstance::OnBind(void* inputEvent)
{
    const zadInputEvent& event = *static_cast<const zadInputEvent*>(inputEvent);
    const double now = double(zadPlatform::cTimer->GetMilliseconds()) / 1000.0;
    // Types 0, 3 and 7 count as presses and 1, 4 and 6 as releases; the three press types are told
    // apart again below to find the key.
    const bool down = event.type == 0 || event.type == 3 || event.type == 7;
    const bool up = event.type == 1 || event.type == 4 || event.type == 6;
    // Nothing is bound in the first 0.1 seconds. A press in that time also disarms the prompt, so
    // a key still held from opening it, repeats included, cannot become the binding.
    if (now - m_dOpenTime < 0.1) {
        if (down) {
            m_bArmed = false;
        }
        return;
    }
    // Once disarmed, the prompt waits for a release after the first 0.1 seconds. That release only
    // arms it; the next press is the first that can bind.
    if (!m_bArmed) {
        if (up) {
            m_bArmed = true;
        }
        return;
    }
    // -1 stands for no usable key. Releases keep it, as does a type 0 press whose code has no
    // name, and the test below then leaves the prompt waiting.
    int key = -1;
    if (event.type == 0) {
        key = Key_GetName(event.data1) != nullptr ? event.data1 : -1;
    } else if (event.type == 3) {
        key = Key_FromMouseButton(event.data1);
    } else if (event.type == 7) {
        key = Key_FromJoyButton(event.data1);
    }
    if (key < 0 || m_pTarget == nullptr || m_pTarget->command == nullptr) {
        return;
    }
    // Works as a toggle: pressing a key that already carries the command removes it, and any other
    // key gains it. Existing keys of the command are not unbound here.
    if (Key_IsBoundTo(key, m_pTarget->command)) {
        Key_Unbind(key, m_pTarget->command);
    } else {
        Key_Bind(key, m_pTarget->command);
    }
    // Zeroes every entry, so menu commands gathered before the binding changed are not acted on
    // afterwards.
    for (uint32& commands : GameInstance().m_menuCommands) {
        commands = 0;
    }
    UI_SetBindPending(false);
}
