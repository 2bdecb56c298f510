// The localisation service: one string table per language, read from the five language files
// "localization/loc_<language>.txt" when the game starts, the language chosen by the cvar
// g_language or, while that is outside 0-4, by the system's locale (the choice is written back
// to the cvar so that it is archived).
//
// A language file is a run of entries read through the definition preprocessor (comments,
// includes and macros allowed): `identifier = "text"` names a text, a bare "text" is reachable
// only by number. The n-th text of a file, counted from 0 over both kinds, is "$str_<n>". A
// later entry with the same identifier hides an earlier one from "$" look-ups. A malformed entry
// ends the reading of its file with a warning that names the file, line and position; the
// entries before it stay.
//
// Loading runs on the main thread before the game thread starts; look-ups run afterwards. The
// tables are read-only after loading; every look-up refreshes the current language.
#pragma once

#include "core/cvar.h"
#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "game/menu/translation.h"

#include <functional>
#include <string_view>

class zadLexer;

// The identifier table's keys: views of the identifiers' texts a language keeps, hashed as the standard
// library hashes a string (quicker than zadStr's byte-by-byte hash on the long identifiers), so
// that a look-up neither copies nor allocates.
struct zadLocalizationIdKey {
    static uint64 Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
    static bool Equal(std::string_view a, std::string_view b) { return a == b; }
};

class zadTranslationLocal : public zadTranslation {
public:
    static constexpr int32 kLanguageCount = 5;

    zadTranslationLocal() = default;

    const char* Lookup(const char* id) override;
    const char* GetString(int32 index) override;
    using zadTranslation::GetString;

    // The current language (0 English, 1 French, 2 German, 3 Italian, 4 Spanish): g_language,
    // or the system locale's language while g_language is outside 0-4 (then written back).
    int32 GetLanguage();

    // Reads the five files (each language's earlier entries are dropped first).
    void LoadAll();
    // Reads one language's file; false when the file is missing or an entry is malformed (a
    // warning names the file, line and position; the entries before it are kept).
    bool LoadLanguage(int32 language, const char* fileName);
    // Empties every table.
    void Clear();

    uint32 StringCount(int32 language) const;
    const zadStr* StringAt(int32 language, uint32 index) const;

    // The file name of a language ("loc_english.txt"...), null outside 0-4.
    static const char* FileName(int32 language);
    // The language of a locale name ("fr-FR" -> 1, ...; 0 for any other and for null).
    static int32 LanguageOfLocale(const char* locale);

    void OnGameStart() { LoadAll(); }

private:
    bool ReadEntries(int32 language, zadLexer* lexer);

    zadArray<zadStr> m_aStrings[kLanguageCount];
    // The identifiers of a language in file order with the number of their text, while its file
    // is read; the table, made once it is read, holds views of their texts.
    struct Identifier {
        zadStr id;
        int32 index;
    };
    zadArray<Identifier> m_aIdentifiers[kLanguageCount];
    zadArray<char> m_aIdentifierText[kLanguageCount]; // the identifiers' texts, one after another
    zadHashTable<std::string_view, int32, zadLocalizationIdKey> m_identifiers[kLanguageCount];
    int32 m_iLanguage = 0;
};

// The one localisation object (zadGame::cTranslation points at it).
zadTranslationLocal& Translation_Local();
// Connects the loading to "OnGameStart" on the global event table; later calls do nothing.
void Translation_RegisterForGameStart();

extern zadCvar g_language;
