// The localisation service: the five string tables, their loader and the language choice.
#include "game/menu/localization.h"

#include "core/cmd.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "core/zpf.h"
#include "framework/delegate.h"
#include "framework/dict.h"
#include "framework/exception.h"
#include "platform/platformApp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// The default -1 is inside the cvar's range but is no language number, so while it stands
// GetLanguage puts the locale's choice in its place. The upper bound 4 is kLanguageCount - 1 and
// has to follow that constant.
ZAD_CVAR_DEFINE_RANGE(g_language, "g_language", "-1", "Language Localization", CVF_INT | CVF_ARCHIVE, -1.0f, 4.0f);

namespace {

// Indexed by language number. The order has to match kLocalizationLocales and the numbers already
// archived in g_language.
const char* const kLocalizationFiles[zadTranslationLocal::kLanguageCount] = {
    "loc_english.txt", "loc_french.txt", "loc_german.txt", "loc_italian.txt", "loc_spanish.txt"};
// Entry 0 is null because English is the fallback: LanguageOfLocale starts comparing at 1 and so
// never hands the null to strcasecmp.
const char* const kLocalizationLocales[zadTranslationLocal::kLanguageCount] = {nullptr, "fr-FR", "de-DE", "it-IT",
                                                                               "es-ES"};

const uint8 kLocalizationWhite[4] = {255, 255, 255, 255};
const uint8 kLocalizationRed[4] = {255, 0, 0, 255};
const uint8 kLocalizationGreen[4] = {0, 255, 0, 255};
const uint8 kLocalizationCyan[4] = {0, 255, 255, 255};

zadTranslationLocal sTranslationLocal;
bool sLocalizationRegistered = false;

// The number after "$str_": decimal digits only, within int32; false for anything else.
bool LocalizationParseIndex(const char* digits, int32& out)
{
    // Rejects an empty number, which the loop below would let through as 0.
    if (*digits < '0' || *digits > '9') {
        return false;
    }
    int64 value = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + (*p - '0');
        // Tested after each digit, so the int64 itself cannot overflow however long the text is:
        // 2147483647 passes, 2147483648 is refused.
        if (value > INT32_MAX) {
            return false;
        }
    }
    out = int32(value);
    return true;
}

void Localization_Dump_f()
{
    if (Cmd_Argc() < 2) {
        zadPlatform::cApp->PrintColor(kLocalizationWhite, "dumplocalizedtext <language>\n");
        return;
    }
    // atoi gives 0 for text that is not a number, so a word in place of the number dumps English.
    const int32 language = std::atoi(Cmd_Argv(1));
    if (language < 0 || language >= zadTranslationLocal::kLanguageCount) {
        zadPlatform::cApp->PrintColor(kLocalizationRed, "Invalid language number\n");
        return;
    }
    zadTranslationLocal& local = Translation_Local();
    zadPlatform::cApp->PrintColor(kLocalizationGreen, "--- %s ---\n", zadTranslationLocal::FileName(language));
    // The language was checked above and i stays below its count, so StringAt does not return null
    // here.
    for (uint32 i = 0; i < local.StringCount(language); ++i) {
        const zadStr text = zadStr::FromUTF8(local.StringAt(language, i)->c_str());
        zadPlatform::cApp->PrintColor(kLocalizationCyan, "%i: %s\n", int32(i), text.c_str());
    }
    zadPlatform::cApp->Print("\n");
}

ZAD_CMD_DEFINE(cmdDumpLocalizedText, "dumplocalizedtext", Localization_Dump_f);

} // namespace

namespace zadGame {
// constinit sets the pointer before any dynamic initialisation runs, so start-up code in other
// units does not find it null.
constinit zadTranslation* cTranslation = &sTranslationLocal;
} // namespace zadGame

zadTranslationLocal& Translation_Local()
{
    return sTranslationLocal;
}

void Translation_RegisterForGameStart()
{
    if (sLocalizationRegistered) {
        return;
    }
    sLocalizationRegistered = true;
    zadDelegateTable::GetGlobal().Add("OnGameStart", &sTranslationLocal, &zadTranslationLocal::OnGameStart);
}

// ---- the interface's shared parts ----------------------------------------------------------------

const char* zadTranslation::TranslateKey(const char* text)
{
    if (text == nullptr) {
        return "";
    }
    // Plain text comes back as the caller's own pointer and lives only as long as the argument
    // does. A key that is found gives the service's pointer instead.
    if (text[0] != '$') {
        return text;
    }
    // The prefix "str_" is reserved for numbers: "$str_12" asks for text 12, while "$str_1x" comes
    // back unchanged and is not tried as an identifier. An identifier in a file that begins with
    // "str_" is therefore out of reach from here.
    if (std::strncmp(text + 1, "str_", 4) == 0) {
        int32 index = 0;
        if (!LocalizationParseIndex(text + 5, index)) {
            return text;
        }
        const char* found = GetString(index);
        return found != nullptr ? found : text;
    }
    const char* found = Lookup(text + 1);
    return found != nullptr ? found : text;
}

zadStr& zadTranslation::TranslateStr(zadStr& out, const char* text)
{
    out = zadStr::FromUTF8(TranslateKey(text));
    return out;
}

zadStr& zadTranslation::TranslateFormat(zadStr& out, const char* text, const zadDict& vars)
{
    zadStr translated;
    TranslateStr(translated, text);
    // The replacement runs on text that is already translated and converted, so the keys and
    // values of vars are matched and inserted as they are, without conversion from UTF-8.
    out = Translation_ReplaceOnce(translated.c_str(), vars);
    return out;
}

const char* zadTranslation::GetString(const char* text)
{
    // Goes through the pointer rather than sTranslationLocal, so that whichever service is
    // installed answers.
    return zadGame::cTranslation->TranslateKey(text);
}

const char* zadTranslation::GetStringByIndex(int32 index)
{
    return zadGame::cTranslation->GetString(index);
}

zadStr zadTranslation::Translate(const char* text)
{
    zadStr out;
    zadGame::cTranslation->TranslateStr(out, text != nullptr ? text : "");
    return out;
}

// ---- the tables ---------------------------------------------------------------------------------

const char* zadTranslationLocal::FileName(int32 language)
{
    return language >= 0 && language < kLanguageCount ? kLocalizationFiles[language] : nullptr;
}

int32 zadTranslationLocal::LanguageOfLocale(const char* locale)
{
    if (locale == nullptr) {
        return 0;
    }
    for (int32 language = 1; language < kLanguageCount; ++language) {
        // The whole name is compared, ignoring case: "FR-fr" gives 1, but "fr" or "fr-CA" matches
        // nothing and ends as 0.
        if (strcasecmp(locale, kLocalizationLocales[language]) == 0) {
            return language;
        }
    }
    return 0;
}

int32 zadTranslationLocal::GetLanguage()
{
    int32 language = g_language.GetInt();
    if (language < 0 || language >= kLanguageCount) {
        language = LanguageOfLocale(zadPlatform::cApp->GetLocale());
        // Once stored, the number is in range and later calls skip the locale; a change of the
        // system's locale then has no effect until the cvar leaves 0 to 4 again.
        g_language.SetInt(language);
    }
    m_iLanguage = language;
    return language;
}

const char* zadTranslationLocal::Lookup(const char* id)
{
    const int32 language = GetLanguage();
    if (id == nullptr) {
        return nullptr;
    }
    const auto* node = m_identifiers[language].Find(std::string_view(id));
    // The upper bound matters for a malformed entry: its identifier is recorded before its text is
    // read, so its number can equal the length of the list. Such an identifier counts as not
    // found.
    if (node == nullptr || node->value < 0 || uint32(node->value) >= m_aStrings[language].Length()) {
        return nullptr;
    }
    // The pointer leads into the table and holds until this language is loaded again or cleared.
    return m_aStrings[language][uint32(node->value)].c_str();
}

const char* zadTranslationLocal::GetString(int32 index)
{
    const int32 language = GetLanguage();
    if (index < 0 || uint32(index) >= m_aStrings[language].Length()) {
        return nullptr;
    }
    return m_aStrings[language][uint32(index)].c_str();
}

uint32 zadTranslationLocal::StringCount(int32 language) const
{
    return language >= 0 && language < kLanguageCount ? m_aStrings[language].Length() : 0;
}

const zadStr* zadTranslationLocal::StringAt(int32 language, uint32 index) const
{
    if (language < 0 || language >= kLanguageCount || index >= m_aStrings[language].Length()) {
        return nullptr;
    }
    return &m_aStrings[language][index];
}

void zadTranslationLocal::Clear()
{
    for (int32 language = 0; language < kLanguageCount; ++language) {
        m_aStrings[language].Clear();
        m_identifiers[language].Clear();
        m_aIdentifiers[language].Clear();
        m_aIdentifierText[language].Clear();
    }
}

void zadTranslationLocal::LoadAll()
{
    for (int32 language = 0; language < kLanguageCount; ++language) {
        char path[64];
        // The longest of these paths has 28 characters, so the buffer holds each one with its
        // terminator.
        std::snprintf(path, sizeof(path), "localization/%s", kLocalizationFiles[language]);
        // The result is ignored so that one missing or faulty file does not keep the other
        // languages from loading.
        LoadLanguage(language, path);
    }
}

bool zadTranslationLocal::LoadLanguage(int32 language, const char* fileName)
{
    if (language < 0 || language >= kLanguageCount) {
        return false;
    }
    m_aStrings[language].Clear();
    // The table is emptied before the text block because its keys are views into that block.
    m_identifiers[language].Clear();
    m_aIdentifiers[language].Clear();
    m_aIdentifierText[language].Clear();
    // A language without its file stays empty: its keys show themselves.
    if (fileName == nullptr || !zad::cPakFile->FileExists(fileName)) {
        return false;
    }

    zadScopedParser parser;
    if (parser.Get() == nullptr) {
        return false;
    }
    // Language files come with mods: a fault in one is a warning, never the end of the run.
    parser->SetThrowErrors(true);
    zadStr diagnostics;
    zadLexer* lexer = nullptr;
    try {
        lexer = parser->OpenPreprocessed(fileName, nullptr, &diagnostics);
    } catch (const zadException& e) {
        zadPlatform::cApp->Warning("%s\n", e.GetMessage());
        return false;
    }
    // Opening can also fail without an exception; the reason, if there is one, is then in
    // diagnostics.
    if (lexer == nullptr) {
        if (!diagnostics.IsEmpty()) {
            zadPlatform::cApp->Warning("%s", diagnostics.c_str());
        }
        return false;
    }
    bool ok = true;
    try {
        // An exception leaves ReadEntries midway, but the function carries on after the catch, so
        // the identifiers gathered so far still reach the table.
        ok = ReadEntries(language, lexer);
    } catch (const zadException& e) {
        zadPlatform::cApp->Warning("%s\n", e.GetMessage());
        ok = false;
    }
    // The identifiers read (all, or those before a malformed entry) go into the table in file
    // order, so that a later entry of an identifier is found first.
    // Their texts are copied into one block first (the views stay valid, and a look-up's key
    // comparisons read memory close together).
    const zadArray<Identifier>& identifiers = m_aIdentifiers[language];
    // The lengths are summed first so that the block gets its full size in one step. Growing it
    // while the table is filled could move it and leave the earlier views dangling.
    uint64 total = 0;
    for (uint32 i = 0; i < identifiers.Length(); ++i) {
        total += uint64(identifiers[i].id.Length());
    }
    zadArray<char>& text = m_aIdentifierText[language];
    text.Clear();
    // Null when there are no identifiers or their texts reach 2 GiB. The loop below then adds
    // nothing, and the texts can be reached by number only.
    char* at = total != 0 && total < 0x80000000ull ? text.PushSlots(uint32(total)) : nullptr;
    for (uint32 i = 0; at != nullptr && i < identifiers.Length(); ++i) {
        const Identifier& entry = identifiers[i];
        const size_t length = size_t(entry.id.Length());
        std::memcpy(at, entry.id.c_str(), length);
        // The block has no terminators, since each view carries its length: "yes" and "no" lie as
        // "yesno", viewed at 0 with length 3 and at 3 with length 2.
        m_identifiers[language].Add(std::string_view(at, length), entry.index);
        at += length;
    }
    // The table refers to the block and not to these strings, so they can go.
    m_aIdentifiers[language].Clear();
    return ok;
}

bool zadTranslationLocal::ReadEntries(int32 language, zadLexer* lexer)
{
    // The state says what the next token must be. For `a = "x" "y" b = "z"` the list becomes x, y,
    // z, with a as number 0 and b as number 2.
    enum { kExpectAny, kExpectEquals, kExpectString } expect = kExpectAny;
    lexer->m_iFlags |= zadLexer::kFlagTypelessSymbols;
    zadArray<zadStr>& strings = m_aStrings[language];
    while (lexer->ReadToken()) {
        const int32 type = lexer->GetTokenType();
        if (type == zadLexer::kTokenEnd) {
            break;
        }
        switch (expect) {
        case kExpectAny:
            if (type == zadLexer::kTokenString) {
                // A bare text takes the next number like any other, so inserting one in a file
                // shifts the number of every text after it.
                strings.Push(lexer->GetEscapedString());
            } else if (type == zadLexer::kTokenEquals) {
                expect = kExpectString;
            } else if (type == zadLexer::kTokenIdentifier) {
                // The length before the text is pushed is the number that text will get.
                m_aIdentifiers[language].Push(Identifier{zadStr(lexer->GetToken()), int32(strings.Length())});
                expect = kExpectEquals;
            }
            // Tokens of other types between entries are skipped without an error.
            break;
        case kExpectEquals:
            if (type != zadLexer::kTokenEquals) {
                // LoadLanguage has set errors to throw, so control leaves the loop here instead of
                // moving on to the next state.
                lexer->GetParser()->Error("Malformed string identifier assignment");
            }
            expect = kExpectString;
            break;
        case kExpectString:
            if (type != zadLexer::kTokenString) {
                lexer->GetParser()->Error("Malformed string identifier assignment");
            }
            strings.Push(lexer->GetEscapedString());
            expect = kExpectAny;
            break;
        }
    }
    if (expect != kExpectAny) {
        // The text ended inside an entry (an identifier without its text).
        lexer->GetParser()->Error("Malformed string identifier assignment");
    }
    return true;
}
