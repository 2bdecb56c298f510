// ctest-process: shared
// Localisation: the language files read through the preprocessor (entries, bare texts, a
// repeated identifier, malformed entries), the look-ups by key and by number, the language
// choice from g_language or the system locale, "dumplocalizedtext", and the game's own five
// files holding every key that the sources and data use, in the same order.
#include "support/cvarHelpers.h"
#include "support/memoryPak.h"
#include "support/recordingApp.h"

#include "core/cmd.h"
#include "core/parser.h"
#include "framework/dict.h"
#include "game/menu/localization.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// mcpp's macro look-up compares a name with memcmp over the length of the longer name; it reads
// within its own heap block and changes no result, but AddressSanitizer's strict memcmp check
// reports it for the long identifiers of the language files.
extern "C" const char* __asan_default_options()
{
    // The AddressSanitizer runtime looks this function up by its exact unmangled name while it
    // starts, before main, so the option cannot be set from a fixture instead. In a build without
    // the sanitizer nothing calls it.
    return "strict_memcmp=0";
}

namespace fs = std::filesystem;
using namespace zadTest;

namespace {

// Sends coloured output to the same log as the rest and drops the colour, so a test can search one
// string for whatever was printed. The locale is a plain field that a test changes between
// look-ups; nullptr plays a system that reports none.
class LocaleApp : public RecordingApp {
public:
    const char* GetLocale() override { return locale; }
    void PrintColor(const uint8 rgba[4], const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        LogText(fmt, args, "");
        va_end(args);
    }
    const char* locale = "en-US";
};

// Answers true whichever thread asks. SetUp installs it as the parser's game thread query and
// TearDown takes it out again.
bool LocalizationGameThread()
{
    return true;
}

// Points the global app and translation at the fixture's own objects for one test. TearDown puts
// the old pointers back before the members are destroyed, so the globals never refer to dead
// objects.
class LocalizationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        m_saved = zadGame::cTranslation;
        zadGame::cTranslation = &m_local;
        zadParser::SetGameThreadQuery(&LocalizationGameThread);
    }
    void TearDown() override
    {
        zadParser::SetGameThreadQuery(nullptr);
        zadGame::cTranslation = m_saved;
        zadPlatform::cApp = m_savedApp;
    }
    // Each call uses the same pack path, so a test that calls it repeatedly relies on the newest
    // text being the one read. The result is LoadLanguage's own, and false does not mean that the
    // list is empty.
    bool Load(int32 language, const std::string& text)
    {
        m_pak->Add("localization/test.txt", text);
        return m_local.LoadLanguage(language, "localization/test.txt");
    }

    LocaleApp m_app;
    zadPlatformApp* m_savedApp = nullptr;
    zadTranslation* m_saved = nullptr;
    zadTranslationLocal m_local;
    ScopedMemoryPak m_pak;
    // Language 0 is selected from the start, so TranslateKey reads the list that Load(0, ...)
    // fills and the locale plays no part unless a test sets -1.
    ScopedCvar m_language{g_language, "0"};
};

TEST_F(LocalizationTest, KeysNumbersAndPlainTextOfThreeEntries)
{
    // Escapes are undone twice, by the compiler and by the parser: four backslashes here are two
    // in the file and one in the loaded text. The second entry has no identifier but still takes
    // number 1, which makes "three" number 2.
    const bool loaded = Load(0, "// three entries\none = \"first\"\n\"second\"\nthree = \"th\\\\ird\\n\\t\"\n");
    ASSERT_TRUE(loaded) << m_app.log;
    // Numbers count from zero in file order. A look-up that fails hands back the text it was
    // given, so ordinary text can go through TranslateKey unchanged.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"$one", "first"},
        {"$three", "th\\ird\n\t"},
        {"$str_0", "first"},
        {"$str_1", "second"},
        {"$str_2", "th\\ird\n\t"},
        {"$str_3", "$str_3"},                     // past the list
        {"$str_-1", "$str_-1"},                   // negative
        {"$str_99999999999", "$str_99999999999"}, // beyond int32
        {"$str_", "$str_"},                       // no number
        {"$str_1x", "$str_1x"},                   // not a number
        {"$two", "$two"},                         // no such identifier
        {"unbound", "unbound"},                   // no "$"
        {"a $one b", "a $one b"},                 // "$" inside
        {"x$str_1", "x$str_1"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(m_local.TranslateKey(c.text), c.expected) << c.text;
    }
    // A miss looks different by route: TranslateKey turns null into an empty string, while
    // GetStringByIndex and Lookup return nullptr, which their callers must check.
    EXPECT_STREQ(m_local.TranslateKey(nullptr), "");
    EXPECT_STREQ(zadTranslation::GetString("$one"), "first");
    EXPECT_STREQ(zadTranslation::GetStringByIndex(1), "second");
    EXPECT_EQ(zadTranslation::GetStringByIndex(3), nullptr);
    EXPECT_EQ(m_local.Lookup("two"), nullptr);
}

TEST_F(LocalizationTest, RepeatedIdentifierFindsTheLaterTextBothByNumber)
{
    // The duplicate gets a number of its own rather than replacing the first text, so the numbers
    // of later entries do not depend on whether identifiers repeat.
    ASSERT_TRUE(Load(0, "same = \"early\"\nsame = \"late\"\n"));
    EXPECT_STREQ(m_local.TranslateKey("$same"), "late");
    EXPECT_STREQ(m_local.TranslateKey("$str_0"), "early");
    EXPECT_STREQ(m_local.TranslateKey("$str_1"), "late");
}

TEST_F(LocalizationTest, MalformedEntriesWarnWithThePlaceAndKeepEarlierEntries)
{
    // Reading stops at the bad entry: "good" stays usable although the load returns false, and
    // "later" is never reached. The third case has nothing after the "=", so the file ends where a
    // text is due.
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"identifier = identifier", "good = \"kept\"\nbad = other\nlater = \"lost\"\n"},
        {"identifier then text", "good = \"kept\"\nbad \"text\"\nlater = \"lost\"\n"},
        {"identifier at the end", "good = \"kept\"\nbad =\n"},
    };
    for (const Case& c : cases) {
        // Without this, a warning left by the previous case could satisfy the checks of this one.
        m_app.log.clear();
        EXPECT_FALSE(Load(0, c.text)) << c.name;
        EXPECT_STREQ(m_local.TranslateKey("$good"), "kept") << c.name;
        EXPECT_STREQ(m_local.TranslateKey("$later"), "$later") << c.name;
        EXPECT_TRUE(m_app.Contains("localization/test.txt")) << c.name << ": " << m_app.log;
        EXPECT_TRUE(m_app.Contains("line = 2") || m_app.Contains("line = 3")) << c.name << ": " << m_app.log;
    }
    // The preprocessor refuses a file with an unterminated string as a whole.
    m_app.log.clear();
    EXPECT_FALSE(Load(0, "good = \"kept\"\nbad = \"never ends\n"));
    EXPECT_TRUE(m_app.Contains("localization/test.txt:2")) << m_app.log;
    // The last pass of the loop left "good" in this list, so a count of zero shows that a refused
    // file also drops what was loaded before.
    EXPECT_EQ(m_local.StringCount(0), 0u);
    m_app.log.clear();
    EXPECT_FALSE(Load(0, "bad = other\n"));
    EXPECT_TRUE(m_app.Contains("Malformed string identifier assignment")) << m_app.log;
}

TEST_F(LocalizationTest, MissingFileLeavesTheLanguageEmpty)
{
    // A missing file is reported by the return value alone; the log must stay empty.
    EXPECT_FALSE(m_local.LoadLanguage(3, "localization/none.txt"));
    EXPECT_EQ(m_local.StringCount(3), 0u);
    EXPECT_EQ(m_app.log, "");
}

TEST_F(LocalizationTest, LanguageComesFromTheCvarOrTheLocaleAndIsWrittenBack)
{
    // Gives each language the same key with its own number in the text, "w0", "w1" and so on, so
    // the text returned tells which list was used.
    for (int32 language = 0; language < zadTranslationLocal::kLanguageCount; ++language) {
        m_pak->Add("localization/test.txt", "word = \"w" + std::to_string(language) + "\"\n");
        ASSERT_TRUE(m_local.LoadLanguage(language, "localization/test.txt"));
    }
    // A cvar of -1 means choose by locale, and any other value here wins over it: "2" with "fr-FR"
    // gives 2. "DE-de" gives 2 as well, so letter case does not matter; an unlisted locale or none
    // gives 0.
    struct Case {
        const char* cvar;
        const char* locale;
        int32 language;
    } cases[] = {
        {"2", "fr-FR", 2},  {"-1", "fr-FR", 1}, {"-1", "DE-de", 2}, {"-1", "it-IT", 3},
        {"-1", "es-ES", 4}, {"-1", "pt-BR", 0}, {"-1", nullptr, 0},
    };
    for (const Case& c : cases) {
        // Has to be set for every case, because the look-up replaces -1 with the language it
        // chose.
        g_language.Set(c.cvar);
        m_app.locale = c.locale;
        // This look-up makes the choice, so it must come before the check of the cvar below.
        EXPECT_STREQ(m_local.TranslateKey("$word"), ("w" + std::to_string(c.language)).c_str()) << c.cvar;
        EXPECT_EQ(g_language.GetInt(), c.language);
    }
}

TEST_F(LocalizationTest, FormatReplacesKeysOnceAndConvertsToSingleByte)
{
    ASSERT_TRUE(Load(0, "hull = \"Hülle\"\nprompt = \"Drücke $key$\"\n"));
    zadStr out;
    // The file text holds the u-umlaut as two UTF-8 bytes; the translated string must hold it as
    // the single byte FC.
    m_local.TranslateStr(out, "$hull");
    EXPECT_STREQ(out.c_str(), "H\xFClle");
    zadDict vars;
    // The value contains its own key. Were inserted text scanned again, "$key$" would be replaced
    // once more instead of staying in the result.
    vars.Set("$key$", "$key$ again");
    m_local.TranslateFormat(out, "$prompt", vars);
    // The literal is split because "c" is a hex digit and would otherwise be read as part of the
    // \xFC escape.
    EXPECT_STREQ(out.c_str(), "Dr\xFC"
                              "cke $key$ again");
}

TEST_F(LocalizationTest, DumpListsALanguageOrExplains)
{
    // Fills language 1 only, so the dump of language 0 below is of an empty list and still has to
    // print its heading.
    ASSERT_TRUE(Load(1, "a = \"un\"\n\"deux\"\n"));
    struct Case {
        const char* command;
        const char* expected;
    } cases[] = {
        {"dumplocalizedtext", "dumplocalizedtext <language>\n"},
        {"dumplocalizedtext 5", "Invalid language number\n"},
        {"dumplocalizedtext -1", "Invalid language number\n"},
        {"dumplocalizedtext 0", "--- loc_english.txt ---\n"},
    };
    for (const Case& c : cases) {
        m_app.log.clear();
        Cmd_Execute(c.command);
        EXPECT_TRUE(m_app.Contains(c.expected)) << c.command << ": " << m_app.log;
    }
}

// ---- the game's own files ------------------------------------------------------------------

const fs::path kLocalizationRoot = fs::path(ZAD_TEST_DATA_DIR).parent_path().parent_path().parent_path();

// Returns the identifiers in file order with repeats kept, so comparing two results checks order
// as well as content. Bare texts are left out, as is an entry whose opening quote is not on the
// identifier's line. A file that cannot be opened gives an empty list.
std::vector<std::string> LocalizationIdentifiers(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> ids;
    std::string line;
    const std::regex entry(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*=\s*")");
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, entry)) {
            ids.push_back(m[1]);
        }
    }
    return ids;
}

TEST(LocalizationContent, EveryFileHoldsEveryUsedKeyInTheSameOrder)
{
    const char* files[] = {"loc_english.txt", "loc_french.txt", "loc_german.txt", "loc_italian.txt", "loc_spanish.txt"};
    const std::vector<std::string> english =
        LocalizationIdentifiers(kLocalizationRoot / "data/localization" / files[0]);
    // With a wrong root path every list would be empty and all comparisons below would succeed;
    // this stops the test first.
    ASSERT_GT(english.size(), 100u);
    for (const char* file : files) {
        EXPECT_EQ(LocalizationIdentifiers(kLocalizationRoot / "data/localization" / file), english) << file;
    }
    const std::set<std::string> known(english.begin(), english.end());
    // A "$" key in a quoted text of the sources or the data: "$name" not followed by '$' (a
    // placeholder such as "$key$") and not the number form "$str_".
    const std::regex key(R"re("\$([A-Za-z_][A-Za-z0-9_]*)(?=[^A-Za-z0-9_$]))re");
    // A set, so a key used many times in one file is listed once, with the file name to help find
    // it.
    std::set<std::string> missing;
    for (const char* folder : {"source", "data"}) {
        for (const auto& entry : fs::recursive_directory_iterator(kLocalizationRoot / folder)) {
            const std::string ext = entry.path().extension().string();
            // The language files define the keys, so they are not searched for uses.
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".txt") ||
                entry.path().string().find("/localization/") != std::string::npos ||
                entry.path().string().find("/rhi/") != std::string::npos) {
                continue;
            }
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            // The regex iterator keeps positions within this string, so it needs a named copy that
            // outlives the loop.
            const std::string s = text.str();
            // The pattern wants the "$" right after a quote. "$HULL" in quotes yields HULL;
            // "$key$" yields nothing, not even a shortened "ke", since the character after a match
            // may not be a letter, digit, underscore or "$".
            for (std::sregex_iterator it(s.begin(), s.end(), key), end; it != end; ++it) {
                const std::string id = (*it)[1];
                // "$script" and "$restart" are the level scripts' directives, not texts.
                if (id.rfind("str_", 0) != 0 && id != "script" && id != "restart" && known.count(id) == 0) {
                    missing.insert(id + " (" + entry.path().filename().string() + ")");
                }
            }
        }
    }
    std::string list;
    for (const std::string& m : missing) {
        list += m + "\n";
    }
    EXPECT_TRUE(missing.empty()) << list;
}

TEST(LocalizationContent, TheFilesLoadWholeThroughThePreprocessor)
{
    RecordingApp app;
    zadPlatformApp* savedApp = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    ScopedMemoryPak pak;
    zadTranslationLocal local;
    const char* files[] = {"loc_english.txt", "loc_french.txt", "loc_german.txt", "loc_italian.txt", "loc_spanish.txt"};
    for (int32 language = 0; language < 5; ++language) {
        // Binary mode hands the pack the bytes exactly as they are on disk.
        std::ifstream in(kLocalizationRoot / "data/localization" / files[language], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        pak->Add(std::string("localization/") + files[language], text.str());
    }
    local.LoadAll();
    EXPECT_EQ(app.log, "");
    // A "$str_" number can only mean the same text in every language if the lists are equally
    // long. Empty lists would pass too; the look-ups below show that texts were loaded.
    for (int32 language = 1; language < 5; ++language) {
        EXPECT_EQ(local.StringCount(language), local.StringCount(0));
    }
    ScopedCvar german(g_language, "2");
    EXPECT_STREQ(local.TranslateKey("$HULL"), "Hülle");
    EXPECT_STREQ(local.TranslateKey("$word_yes"), "Ja");
    g_language.Set("0");
    EXPECT_STREQ(local.TranslateKey("$SHIELD"), "Shield");
    // The app is a local object, so the global must be restored before returning. Only EXPECT
    // checks stand between the swap and this line; a failing ASSERT would return early and skip
    // it.
    zadPlatform::cApp = savedApp;
}

} // namespace
