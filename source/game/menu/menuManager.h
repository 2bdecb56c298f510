// The game menus as the game reaches them: the menu manager (zadGame::cMenuManager) opens menu
// screens by runtime class name, goes back through their history, opens the confirmation,
// notice and key-binding screens, ticks the active screen and closes everything. The defaults
// of the interface open nothing; the menu unit's zadUIMenuManagerLocal is the one in use.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"
#include "game/menu/translation.h"

class zadDict;
class zadUIMenuInstance;
struct zadUIMenuBindTarget;

// The callbacks of a confirmation screen, owned and deleted by that screen.
class zadUIConfirmFunctorBase {
public:
    virtual ~zadUIConfirmFunctorBase() = default;
    virtual void OnYes() {}
    virtual void OnNo() {}
};

// Two callables: the first runs on yes, the second on no.
template <typename Yes, typename No>
class zadUIConfirmFunctor : public zadUIConfirmFunctorBase {
public:
    zadUIConfirmFunctor(Yes yes, No no) : m_yes(yes), m_no(no) {}
    void OnYes() override { m_yes(); }
    void OnNo() override { m_no(); }

private:
    Yes m_yes;
    No m_no;
};

class zadUIMenuManager {
public:
    constexpr zadUIMenuManager() = default;
    virtual ~zadUIMenuManager() = default;
    zadUIMenuManager(const zadUIMenuManager&) = delete;
    zadUIMenuManager& operator=(const zadUIMenuManager&) = delete;

    // Opens the menu of that class (nothing when it is already the open menu).
    virtual void OpenMenu(const char* className) {}
    // Closes the active menu and reopens the last returnable class of the history.
    virtual void Back() {}
    // A yes/no question (textKey translated) whose answers call the functor (taken over).
    virtual void OpenConfirm(const char* textKey, zadUIConfirmFunctorBase* functor, bool defaultYes) { delete functor; }
    virtual void OpenConfirmFunctions(const char* textKey, void (*onYes)(), void (*onNo)(), bool defaultYes) {}
    // A notice with a title, a text, a button style (0 one button calling onButton, 1 cancel, 2
    // none) and the callback of its button. The default prints "title: text".
    virtual void OpenNotify(const char* title, const char* text, int32 buttonStyle, void (*callback)());
    // OpenNotify with the empty text.
    virtual void OpenNotifyTitle(const char* title, int32 buttonStyle, void (*callback)())
    {
        OpenNotify(title, "", buttonStyle, callback);
    }
    // The key-binding prompt for a target (actionLabel already translated).
    virtual void OpenBindPrompt(const char* actionLabel, zadUIMenuBindTarget* target) {}
    // Whether a menu is on display.
    virtual bool IsMenuActive() { return false; }
    // Closes the open menu, drops the menu history and ends the game's menu pause.
    virtual void CloseAll() {}
    virtual zadUIMenuInstance* GetActiveMenu() { return nullptr; }
    virtual int32 HistoryDepth() { return 0; }
    virtual bool ValidateMenuBinds() { return true; }

    // IsMenuActive under the play loop's name.
    virtual bool IsMenuOpen() { return IsMenuActive(); }
};

namespace zadGame {
extern zadUIMenuManager* cMenuManager;
} // namespace zadGame
