// The menu manager: the active screen, its history of classes, the modal openers and the tick.
#include "audio/audio.h"
#include "core/actions.h"
#include "framework/delegate.h"
#include "game/game.h"
#include "game/menu/uiMenu.h"
#include "game/menu/widgets/asyncImage.h"
#include "platform/input.h"
#include "platform/platformApp.h"
#include "ui/ui.h"

#include <cstring>

namespace {

// Keeps one menu active and remembers earlier ones by class, not by object, so going back creates
// and builds a fresh instance. Every opener creates a menu, builds it and hands it to Replace,
// which records the old menu's class and swaps the references. Going back pops classes until one
// accepts a return; with none left, the menus are closed and the game's menu pause ends. The
// global tick event drives the active menu once Menu_RegisterEvents has run.
zadUIMenuManagerLocal sMenuManagerLocal;
bool sMenuManagerRegistered = false;

// The UI root's answer: a menu on display takes the input from the game.
class MenuManagerUIRoot final : public zadUIRoot {
public:
    bool TakesInput() override { return zadGame::cMenuManager->IsMenuActive(); }
};
MenuManagerUIRoot sMenuManagerUIRoot;

// The UI root is the menus' from the start (a static initialiser: tests that put a fake in and
// take it out again find this one before and after).
struct MenuManagerUIRootInstaller {
    MenuManagerUIRootInstaller() { zad::cUIRoot = &sMenuManagerUIRoot; }
};
MenuManagerUIRootInstaller sMenuManagerUIRootInstaller;

// A new menu of the class name, or null with a warning naming it (an unknown name, a class that
// is not a menu or makes no object).
zadUIMenuInstance* MenuManagerCreate(const char* className)
{
    const zadRuntimeClass* cls = zadRuntimeClass::Find(className);
    // The class check must come before the cast at the end, since the name can belong to any
    // registered runtime class.
    if (cls == nullptr || !cls->IsA(&zadUIMenuInstance::StaticClass())) {
        zadPlatform::cApp->Warning("zadUIMenuManager: no menu class \"%s\"\n", className != nullptr ? className : "");
        return nullptr;
    }
    zadObject* object = cls->Create();
    if (object == nullptr) {
        zadPlatform::cApp->Warning("zadUIMenuManager: could not make \"%s\"\n", className);
        return nullptr;
    }
    return static_cast<zadUIMenuInstance*>(object);
}

void MenuManagerSwitchOffControllerPointer()
{
    zadPlatform::cInput->m_bGamepadMovesCursor = false;
    UI_SetControllerClick(false);
}

// The menu pause ends: the music that opening the in-game menu paused plays on.
void MenuManagerEndPause()
{
    zadGameInstance& game = GameInstance();
    // Music is resumed only if the game was paused by the menu. A second call finds the flag
    // cleared and does nothing.
    if (game.m_bPaused && zad::cMusic != nullptr) {
        zad::cMusic->Resume();
    }
    game.m_bPaused = false;
}

} // namespace

namespace zadGame {
// constinit has the pointer set before any dynamic initialiser runs, so static objects in other
// source files never see it null.
constinit zadUIMenuManager* cMenuManager = &sMenuManagerLocal;
} // namespace zadGame

zadUIMenuManagerLocal& Menu_Manager()
{
    return sMenuManagerLocal;
}

void Menu_RegisterEvents()
{
    // Guards against adding the same handlers again on a second call.
    if (sMenuManagerRegistered) {
        return;
    }
    sMenuManagerRegistered = true;
    zadDelegateTable& global = zadDelegateTable::GetGlobal();
    global.Add("OnTick", &sMenuManagerLocal, &zadUIMenuManagerLocal::OnTick);
    global.Add("OnShutdown", &sMenuManagerLocal, &zadUIMenuManagerLocal::OnShutdown);
    global.Add("OnGameStart", &sMenuManagerLocal, &zadUIMenuManagerLocal::OnGameStart);
}

zadUIMenuManagerLocal::~zadUIMenuManagerLocal()
{
    if (m_pActive != nullptr) {
        zadUIMenuInstance* active = m_pActive;
        // The pointer is cleared before the release, so code run by the menu's destruction finds
        // no active menu here.
        m_pActive = nullptr;
        active->Release();
    }
}

// Swaps the active menu. With historyByTable, a menu that shares its non-null item table with the
// new one is not recorded. If A and B share a table and C does not, going A, B, C records only B,
// so Back from C gives B and Back from B skips A.
void zadUIMenuManagerLocal::Replace(zadUIMenuInstance* menu, bool historyByTable)
{
    zadUIMenuInstance* old = m_pActive;
    if (old != nullptr) {
        old->SaveCursor();
        const bool sameTable =
            historyByTable && old->GetMenuItems() != nullptr && old->GetMenuItems() == menu->GetMenuItems();
        if (!sameTable) {
            m_aHistory.Push(old->GetClass());
        }
    }
    menu->AddRef();
    m_pActive = menu;
    if (old != nullptr) {
        // Released last, after its class and cursor have been saved, because this may delete the
        // old menu.
        old->Release();
    }
}

// Opening the class that is already active does nothing, and a class that cannot be made leaves
// the current menu in place. The new menu is built while the old one is still active.
void zadUIMenuManagerLocal::OpenMenu(const char* className)
{
    if (m_pActive != nullptr && className != nullptr && std::strcmp(m_pActive->GetClassName(), className) == 0) {
        return;
    }
    zadUIMenuInstance* menu = MenuManagerCreate(className);
    if (menu == nullptr) {
        return;
    }
    MenuManagerSwitchOffControllerPointer();
    menu->Build();
    Replace(menu, true);
}

// Closes the active menu and returns to the latest class that allows it. With history A, B where B
// refuses, B is dropped and A is opened.
void zadUIMenuManagerLocal::Back()
{
    if (m_pActive == nullptr) {
        return;
    }
    zadUIMenuInstance* old = m_pActive;
    old->SaveCursor();
    old->OnClose();
    m_pActive = nullptr;
    old->Release();
    while (m_aHistory.Length() > 0) {
        const zadRuntimeClass* cls = m_aHistory[m_aHistory.Length() - 1];
        // Removed before it is tried, so a class that fails or refuses cannot come up again.
        m_aHistory.RemoveIndex(m_aHistory.Length() - 1);
        zadUIMenuInstance* menu = MenuManagerCreate(cls->GetName());
        if (menu == nullptr) {
            continue;
        }
        if (!menu->CanReturnTo()) {
            menu->OnClose();
            // This menu was never given a reference, so it is deleted directly instead of
            // released.
            delete menu;
            continue;
        }
        menu->Build();
        menu->AddRef();
        m_pActive = menu;
        return;
    }
    // Nothing to return to: the menus are closed, and so is the game's menu pause.
    MenuManagerEndPause();
}

// The callers cast the result to the type of the class they passed, so the two must match.
zadUIMenuInstance* zadUIMenuManagerLocal::CreateModal(const zadRuntimeClass& cls)
{
    zadObject* object = cls.Create();
    if (object == nullptr) {
        zadPlatform::cApp->Error("zadObject::ConstructObject: could not construct object (\"%s\")\n", cls.GetName());
    }
    return static_cast<zadUIMenuInstance*>(object);
}

void zadUIMenuManagerLocal::OpenConfirm(const char* textKey, zadUIConfirmFunctorBase* functor, bool defaultYes)
{
    ZAD_ASSERT_MSG(functor != nullptr, "pFunctor");
    if (functor == nullptr) {
        return;
    }
    auto* menu = static_cast<zadUIConfirmMenuInstance*>(CreateModal(zadUIConfirmMenuInstance::StaticClass()));
    // The fields are filled in before Build, as in the other modal openers, so the screen can be
    // built from them.
    menu->m_sMessage = zadTranslation::GetString(textKey);
    menu->m_pFunctor = functor;
    menu->Build();
    Replace(menu, false);
    // Position 0 is taken when yes is the default and position 1 otherwise.
    menu->GetNavigator()->SetCursor(0, defaultYes ? 0 : 1);
}

namespace {
void MenuManagerNothing() {}
} // namespace

void zadUIMenuManagerLocal::OpenConfirmFunctions(const char* textKey, void (*onYes)(), void (*onNo)(), bool defaultYes)
{
    using Fn = void (*)();
    OpenConfirm(textKey,
                new zadUIConfirmFunctor<Fn, Fn>(onYes != nullptr ? onYes : &MenuManagerNothing,
                                                onNo != nullptr ? onNo : &MenuManagerNothing),
                defaultYes);
}

void zadUIMenuManagerLocal::OpenNotify(const char* title, const char* text, int32 buttonStyle, void (*callback)())
{
    auto* menu = static_cast<zadUINotifyMenuInstance*>(CreateModal(zadUINotifyMenuInstance::StaticClass()));
    menu->m_sTitle = zadTranslation::GetString(title);
    menu->m_sText = zadTranslation::GetString(text);
    menu->m_iButtonStyle = buttonStyle;
    menu->m_pfnCallback = callback;
    menu->Build();
    Replace(menu, false);
}

void zadUIMenuManagerLocal::OpenBindPrompt(const char* actionLabel, zadUIMenuBindTarget* target)
{
    if (m_pActive != nullptr) {
        // Stored while the calling menu is still active, because the prompt is about to replace
        // it.
        m_pActive->StoreScrollPosition();
    }
    auto* menu = static_cast<zadUIBindPromptMenuInstance*>(CreateModal(zadUIBindPromptMenuInstance::StaticClass()));
    menu->m_sAction = actionLabel != nullptr ? actionLabel : "";
    menu->m_pTarget = target;
    menu->Build();
    Replace(menu, false);
    // Must be set by the time of the next tick: OnTick closes a bind prompt as soon as no bind is
    // pending.
    UI_SetBindPending(true);
}

// Unlike Back, this drops the history as well, so no earlier menu reopens. It also ends the pause
// when no menu was active.
void zadUIMenuManagerLocal::CloseAll()
{
    if (m_pActive != nullptr) {
        zadUIMenuInstance* old = m_pActive;
        old->SaveCursor();
        old->OnClose();
        m_pActive = nullptr;
        old->Release();
    }
    m_aHistory.Clear();
    MenuManagerEndPause();
}

void zadUIMenuManagerLocal::OnTick()
{
    if (m_pActive == nullptr) {
        return;
    }
    if (!UI_IsBindPending() && m_pActive->InstanceOf<zadUIBindPromptMenuInstance>()) {
        Back();
        return;
    }
    // Kept as the last step, because a menu may close itself in its Tick, as the lobby does when
    // leaving.
    m_pActive->Tick();
}

void zadUIMenuManagerLocal::OnGameStart()
{
    if (!ValidateMenuBinds()) {
        // The old binds are removed first, so the default file does not mix with a set that failed
        // the check.
        Key_UnbindAll();
        zadPlatform::cApp->ExecConfigFile("defaultBinds.cfg");
    }
}

void zadUIMenuManagerLocal::OnShutdown()
{
    // The menus are closed before waiting for the image loads, so no active menu remains during
    // the wait.
    CloseAll();
    AsyncImage_WaitForLoads();
}
