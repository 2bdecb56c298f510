// Translation of the "$" keys that the game shows to players into the current language.
//
// Text shown to players is written as a key that begins with "$" and is translated when it is
// displayed: "$word_yes" looks the identifier word_yes up in the current language, "$str_12"
// takes that language's 13th text, and text without a leading "$" passes unchanged. A key that
// finds nothing shows itself. The service is reached through zadGame::cTranslation; the
// defaults of the interface find nothing, so every key shows itself until the tables exist.
//
// The static helpers are the short forms the game's callers use, all over the one service.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

class zadDict;

class zadTranslation {
public:
    constexpr zadTranslation() = default;
    virtual ~zadTranslation() = default;
    zadTranslation(const zadTranslation&) = delete;
    zadTranslation& operator=(const zadTranslation&) = delete;

    // The current language's text of the identifier (without "$"), or null.
    virtual const char* Lookup(const char* id) { return nullptr; }
    // The current language's text number index, or null when index is outside its list.
    virtual const char* GetString(int32 index) { return nullptr; }
    // The display text of a text that may be a key: "$str_<n>", "$<identifier>" or the text
    // itself (also when the key finds nothing). Never null; a null text counts as "".
    virtual const char* TranslateKey(const char* text);
    // out = TranslateKey(text) converted from UTF-8 to the fonts' single-byte code page.
    virtual zadStr& TranslateStr(zadStr& out, const char* text);
    // out = the translation of text with every key of vars replaced by its value. The
    // replacement is one pass over the translated text: an inserted value is never searched
    // again, so a value that holds another key (a player's name "$rel$") stays as it is.
    virtual zadStr& TranslateFormat(zadStr& out, const char* text, const zadDict& vars);

    // ---- the short forms ----
    // TranslateKey of the service.
    static const char* GetString(const char* text);
    // GetString(index) of the service.
    static const char* GetStringByIndex(int32 index);
    // TranslateStr of the service as a value; null gives "".
    static zadStr Translate(const char* text);
    static zadStr& Translate(zadStr& out, const char* key)
    {
        out = Translate(key);
        return out;
    }
    static void GetLocalString(zadStr& out, const char* text) { out = Translate(text); }
    // TranslateFormat.
    zadStr& TranslateWithDict(zadStr& out, const char* key, const zadDict& args)
    {
        return TranslateFormat(out, key, args);
    }
};

// text with every key of args replaced by its value in one pass from left to right; where two
// keys begin at one place the longer wins. Values are not searched again.
zadStr Translation_ReplaceOnce(const char* text, const zadDict& args);

namespace zadGame {
// The translation service (the string tables of the localisation unit; tests put a recording
// one in).
extern zadTranslation* cTranslation;
} // namespace zadGame
