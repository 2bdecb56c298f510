// The game menus as the game framework reaches them: menus opened by class name, the open-menu
// test, closing every menu, and the translation of "$" keys. The defaults open nothing and
// translate nothing until the menu subsystem replaces them.
#pragma once

#include "framework/kstring.h"

class zadUIMenuManager {
public:
    constexpr zadUIMenuManager() = default;
    virtual ~zadUIMenuManager() = default;
    zadUIMenuManager(const zadUIMenuManager&) = delete;
    zadUIMenuManager& operator=(const zadUIMenuManager&) = delete;

    // Opens the menu of that class (nothing when it is already the open menu).
    virtual void OpenMenu(const char* className) {}
    virtual bool IsMenuOpen() { return false; }
    // Closes the open menu, drops the menu history and ends the game's menu pause.
    virtual void CloseAll() {}
};

class zadTranslation {
public:
    // The current language's text of a key that begins with "$", else the input. Until the
    // string tables exist every text is its own translation.
    static const char* Translate(const char* text) { return text; }
    // The translation of text converted from UTF-8 to the engine's single-byte form.
    static void GetLocalString(zadStr& out, const char* text) { out = zadStr::FromUTF8(Translate(text)); }
};

namespace zadGame {
extern zadUIMenuManager* cMenuManager;
} // namespace zadGame
