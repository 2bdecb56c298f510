// The game menus as the game framework reaches them: menus opened by class name, the open-menu
// test, closing every menu, and the translation of "$" keys. The defaults open nothing and
// translate nothing until the menu subsystem replaces them.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

class zadDict;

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
    constexpr zadTranslation() = default;
    virtual ~zadTranslation() = default;
    zadTranslation(const zadTranslation&) = delete;
    zadTranslation& operator=(const zadTranslation&) = delete;

    // The current language's text of a key that begins with "$", else the input. Until the
    // string tables exist every text is its own translation.
    static const char* Translate(const char* text) { return text; }
    // Text number index of the current language's table; null outside it (and until the string
    // tables exist).
    static const char* GetByIndex(uint32 index) { return nullptr; }
    // out = the translation of key with every key of args replaced by its value. The
    // replacement is one pass over the translated text: an inserted value is never searched
    // again, so a value that holds another key (a player's name "$rel$") stays as it is.
    virtual zadStr& TranslateWithDict(zadStr& out, const char* key, const zadDict& args);
};

// text with every key of args replaced by its value in one pass from left to right; where two
// keys begin at one place the longer wins. Values are not searched again.
zadStr Translation_ReplaceOnce(const char* text, const zadDict& args);

namespace zadGame {
extern zadUIMenuManager* cMenuManager;
// The translation service (TranslateWithDict; tests put a recording one in).
extern zadTranslation* cTranslation;
} // namespace zadGame
