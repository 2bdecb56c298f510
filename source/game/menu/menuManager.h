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
    // A notice with a translated title, a button style and the callback of its button.
    virtual void OpenNotifyTitle(const char* title, int32 buttonStyle, void (*callback)()) {}
    // A notice with a title, a text, a button style and the callback of its button. Until the
    // menus exist it prints "title: text".
    virtual void OpenNotify(const char* title, const char* text, int32 buttonStyle, void (*callback)());
};

// The string tables. Until they exist every text is its own translation: the lookups hand the
// text back, so a label shows its key.
class zadTranslation {
public:
    constexpr zadTranslation() = default;
    virtual ~zadTranslation() = default;
    zadTranslation(const zadTranslation&) = delete;
    zadTranslation& operator=(const zadTranslation&) = delete;

    // The current language's text of a "$" key (or "$str_<number>"); the text itself otherwise or
    // when the lookup fails.
    static const char* GetString(const char* text) { return text; }
    // String number index of the current language's table; null when out of range.
    static const char* GetStringByIndex(int32 index) { return nullptr; }
    // GetString converted from UTF-8 to the fonts' code page (zadStr::FromUTF8); null gives "".
    static zadStr Translate(const char* text) { return zadStr::FromUTF8(text != nullptr ? GetString(text) : ""); }
    static zadStr& Translate(zadStr& out, const char* key)
    {
        out = Translate(key);
        return out;
    }
    // out = the translation of key with every key of args replaced by its value. The
    // replacement is one pass over the translated text: an inserted value is never searched
    // again, so a value that holds another key (a player's name "$rel$") stays as it is.
    virtual zadStr& TranslateWithDict(zadStr& out, const char* key, const zadDict& args);
    // The translation of text converted from UTF-8 to the engine's single-byte form.
    static void GetLocalString(zadStr& out, const char* text) { out = Translate(text); }
};

// text with every key of args replaced by its value in one pass from left to right; where two
// keys begin at one place the longer wins. Values are not searched again.
zadStr Translation_ReplaceOnce(const char* text, const zadDict& args);

namespace zadGame {
extern zadUIMenuManager* cMenuManager;
// The translation service (TranslateWithDict; tests put a recording one in).
extern zadTranslation* cTranslation;
} // namespace zadGame
