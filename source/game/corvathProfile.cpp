/*
 * Keeps the player's progress as text key/value pairs in one dictionary and stores them in a small
 * block-structured text file. The game's calls arrive at a stateless service that forwards them to
 * a single instance made on first use, and that turns away stat changes and saves while a demo
 * plays back. Loading starts from defaults, runs the file through a lexer and a parser straight
 * into the dictionary, then lays totals counted from the level files over the result. Changes stay
 * in memory until Save, which writes only when the last read left the status flag set. Level
 * progress sits under keys built from a level's file name, and finishing a level updates its best
 * results, achievements and unlocks from those keys.
 */
#include "game/corvathProfile.h"

#include "core/cvar.h"
#include "framework/array.h"
#include "game/corvathDemo.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/pickupDef.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathMissionInfo.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathTrigger.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "social/socialManager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kProfileFileName = "profile.zdict";
constexpr const char* kProfileBlockName = "profile";
// The longest word or quoted string the reader takes; longer ones are refused.
constexpr size_t kProfileMaxToken = 1024;
// Larger files are refused (a profile holds a few thousand short lines).
constexpr long kProfileMaxFileBytes = 16L * 1024 * 1024;
// The highest level number that is a single-player level.
constexpr uint32 kProfileLastSPLevel = zadMapInfoDefinition::kFirstMPLevel - 1;

// ---- the file's text ---------------------------------------------------------------------------

struct zadProfileToken {
    // WORD is bare text, STRING is quoted text without its quotes. END is the normal end of the
    // input and not an error, so the parser decides whether the text may stop there.
    enum Kind { WORD, STRING, OPEN, CLOSE, END } kind = END;
    std::string text;
    int32 line = 1;
};

// Splits the text into words, quoted strings and braces, one per Next call. After Next returns
// false the token is not usable; GetError and GetLine then describe the damage.
class zadProfileLexer {
public:
    // Keeps the pointer and does not copy the text, so the buffer has to outlive the lexer. The
    // length bounds every read; no terminating zero is needed.
    zadProfileLexer(const char* text, size_t length) : m_pText(text), m_length(length) {}

    // False with the error set for a damaged token.
    bool Next(zadProfileToken& token)
    {
        SkipBlanks();
        token.text.clear();
        // Taken after the blanks are skipped, so it is the line the token starts on. No token
        // spans lines, since a line break ends a word and is an error inside a string.
        token.line = m_line;
        if (m_pos >= m_length) {
            token.kind = zadProfileToken::END;
            return true;
        }
        const char c = m_pText[m_pos];
        if (c == '{' || c == '}') {
            token.kind = c == '{' ? zadProfileToken::OPEN : zadProfileToken::CLOSE;
            ++m_pos;
            return true;
        }
        if (c == '"') {
            token.kind = zadProfileToken::STRING;
            ++m_pos;
            while (m_pos < m_length && m_pText[m_pos] != '"') {
                // Compared as unsigned so that bytes from 0x80 up, as in UTF-8 text, are not taken
                // for negative values and refused as control characters.
                const unsigned char s = static_cast<unsigned char>(m_pText[m_pos]);
                if (s == '\n' || s < 0x20 || s == 0x7f) {
                    return Error("a string holds a line break or a control character");
                }
                // Checked before the character is added: 1024 characters are accepted and the
                // 1025th fails.
                if (token.text.size() >= kProfileMaxToken) {
                    return Error("a string is longer than 1024 characters");
                }
                token.text.push_back(char(s));
                ++m_pos;
            }
            if (m_pos >= m_length) {
                return Error("a string does not end");
            }
            // Steps over the closing quote. Without this the next call would take it for the start
            // of another string.
            ++m_pos;
            return true;
        }
        // Whatever is not a brace or a quote starts a word. The word cannot come out empty: blanks
        // are already skipped, so its first character is either stored or refused below as a stray
        // one.
        token.kind = zadProfileToken::WORD;
        while (m_pos < m_length) {
            const unsigned char s = static_cast<unsigned char>(m_pText[m_pos]);
            if (s == ' ' || s == '\t' || s == '\r' || s == '\n' || s == '{' || s == '}' || s == '"') {
                break;
            }
            if (s < 0x20 || s == 0x7f) {
                return Error("stray character");
            }
            if (token.text.size() >= kProfileMaxToken) {
                return Error("a word is longer than 1024 characters");
            }
            token.text.push_back(char(s));
            ++m_pos;
        }
        return true;
    }

    const std::string& GetError() const { return m_error; }
    int32 GetLine() const { return m_line; }

private:
    void SkipBlanks()
    {
        while (m_pos < m_length) {
            const char c = m_pText[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_length && m_pText[m_pos + 1] == '/') {
                // Stops in front of the line break and leaves it to the outer loop, which counts
                // the line. Comments are recognised only between tokens: a word such as a//b keeps
                // its slashes.
                while (m_pos < m_length && m_pText[m_pos] != '\n') {
                    ++m_pos;
                }
            } else {
                return;
            }
        }
    }
    // Returns false so that Next can record the message and fail in one statement.
    bool Error(const char* message)
    {
        m_error = message;
        return false;
    }

    const char* m_pText;
    size_t m_length;
    size_t m_pos = 0;
    int32 m_line = 1;
    std::string m_error;
};

// Whether a key or value can be written and read back: no quote, blank or control character.
bool Profile_IsWritable(const char* text, bool allowEmpty)
{
    // The length limit is the lexer's own, so a key or value that passes here is not refused as
    // too long when the file is read again.
    if (text == nullptr || (!allowEmpty && text[0] == '\0') || std::strlen(text) > kProfileMaxToken) {
        return false;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c == '"' || c == 0x7f || c == '{' || c == '}') {
            return false;
        }
    }
    return true;
}

// ---- level files ---------------------------------------------------------------------------------

bool Profile_IsCrystalType(int32 type)
{
    // The lookup takes an unsigned number; without this test -1 would be looked up as type
    // 4294967295.
    if (type < 0) {
        return false;
    }
    const zadPickupInfo* info = zadPickupInfoDefinition::FindByType(uint32(type));
    // Crystals are recognised by the class name of the pickup definition and not by fixed type
    // numbers, so several types may count. A type without a definition is no crystal.
    return info != nullptr && std::strcmp(info->className.c_str(), "zadCorvathCrystalPickup") == 0;
}

// The header "TYMO", version, int16 count; the records that are wholly present (a count larger
// than the data is cut to the records present, with a warning).
bool Profile_Records(const uint8* data, uint64 size, int32 version, uint32 recordSize, const char* path,
                     uint32& count)
{
    count = 0;
    // The size test protects the two count bytes at offsets 8 and 9, the last of the 10-byte
    // header, and keeps the subtraction below from wrapping.
    if (!zadLevelFile::HasHeader(data, size, version) || size < 10) {
        return false;
    }
    const int16 stored = int16(uint16(data[8]) | uint16(data[9]) << 8);
    // Whole records only. For example, 130 bytes of 30-byte records hold (130 - 10) / 30 = 4, so a
    // stored count of 5 is cut to 4 with a warning. A negative count becomes 0, and the function
    // still returns true.
    const uint64 present = (size - 10) / recordSize;
    if (stored < 0 || uint64(stored) > present) {
        zadPlatform::cApp->Warning("zadCorvathProfileLocal: %s counts %i records but holds %llu\n", path, int32(stored),
                                   static_cast<unsigned long long>(present));
    }
    count = stored < 0 ? 0u : uint32(std::min<uint64>(uint64(stored), present));
    return true;
}

// Little-endian signed 16-bit value, put together byte by byte so that it needs no alignment: the
// bytes FF FF give -1.
int16 Profile_S16(const uint8* p)
{
    return int16(uint16(p[0]) | uint16(p[1]) << 8);
}

} // namespace

// Walks the 30-byte pickup records of a version 1 file. A missing or wrong header yields 0, the
// same as a level without crystals.
int32 Profile_CountCrystalPickups(const uint8* data, uint64 size, const char* path)
{
    uint32 count = 0;
    if (!Profile_Records(data, size, 1, 30, path, count)) {
        return 0;
    }
    int32 crystals = 0;
    for (uint32 i = 0; i < count; ++i) {
        const uint8* record = data + 10 + uint64(i) * 30;
        // The type is two bytes at offset 26 of the record, read as unsigned. For record 2 that is
        // byte 10 + 2 * 30 + 26 = 96 of the file.
        if (Profile_IsCrystalType(int32(uint16(record[26]) | uint16(record[27]) << 8))) {
            ++crystals;
            // Diagnostic only, in developer mode: a crystal whose field at offset 28 is 0 or more
            // has already been counted.
            if (developer.GetBool() && Profile_S16(record + 28) >= 0) {
                zadPlatform::cApp->Warning(
                    "zadCorvathProfileLocal::GetTotalCrystalsInLevel: Crystal pickup %u in %s has a trigger mod\n", i,
                    path);
            }
        }
    }
    return crystals;
}

// Same walk over the 56-byte enemy records of a version 3 file, counting those whose signed type
// at offset 48 is a crystal pickup. A negative type there counts as none. Record 1 has its type at
// byte 10 + 56 + 48 = 114.
int32 Profile_CountCrystalEnemies(const uint8* data, uint64 size, const char* path)
{
    uint32 count = 0;
    if (!Profile_Records(data, size, 3, 56, path, count)) {
        return 0;
    }
    int32 crystals = 0;
    for (uint32 i = 0; i < count; ++i) {
        if (Profile_IsCrystalType(Profile_S16(data + 10 + uint64(i) * 56 + 48))) {
            ++crystals;
        }
    }
    return crystals;
}

namespace {

// The instance is constructed on the first call, so a static constructor elsewhere can use the
// profile without depending on the order of static initialisation.
zadCorvathProfileLocal& ProfileInstance()
{
    static zadCorvathProfileLocal profile;
    return profile;
}

// A demo being played back is not the player's run: what it does (crystals taken, enemies
// killed, the level finished) is neither kept in the profile nor written to its file.
bool ProfileTakesChanges()
{
    return zadGame::cDemo == nullptr || !zadGame::cDemo->IsPlaying();
}

// The service pointer is constant-initialised; every call goes to the one instance. While a demo
// plays back, the calls that would change the profile or write it do nothing.
class zadCorvathProfileService final : public zadCorvathProfile {
public:
    // The constexpr constructor is what lets the object be declared constinit below. A data member
    // that needs run-time construction would break that.
    constexpr zadCorvathProfileService() = default;
    bool GetStatus() override { return ProfileInstance().GetStatus(); }
    void Reset() override
    {
        if (ProfileTakesChanges()) {
            ProfileInstance().Reset();
        }
    }
    // False during playback too, without touching the file, so a false result does not by itself
    // mean that writing failed.
    bool Save() override { return ProfileTakesChanges() && ProfileInstance().Save(); }
    bool Load() override { return ProfileInstance().Load(); }
    void SetStatFloat(const char* key, float value) override
    {
        if (ProfileTakesChanges()) {
            ProfileInstance().SetStatFloat(key, value);
        }
    }
    void SetStatInt(const char* key, int32 value) override
    {
        if (ProfileTakesChanges()) {
            ProfileInstance().SetStatInt(key, value);
        }
    }
    void IncrementStatFloat(const char* key, float n) override
    {
        if (ProfileTakesChanges()) {
            ProfileInstance().IncrementStatFloat(key, n);
        }
    }
    void IncrementStatInt(const char* key, int32 n) override
    {
        if (ProfileTakesChanges()) {
            ProfileInstance().IncrementStatInt(key, n);
        }
    }
    void DecrementStatFloat(const char* key, float n) override
    {
        if (ProfileTakesChanges()) {
            ProfileInstance().DecrementStatFloat(key, n);
        }
    }
    void DecrementStatInt(const char* key, int32 n) override
    {
        if (ProfileTakesChanges()) {
            ProfileInstance().DecrementStatInt(key, n);
        }
    }
    void ClearStat(const char* key) override
    {
        if (ProfileTakesChanges()) {
            ProfileInstance().ClearStat(key);
        }
    }
    int32 GetStatInt(const char* key) override { return ProfileInstance().GetStatInt(key); }
    float GetStatFloat(const char* key) override { return ProfileInstance().GetStatFloat(key); }
    int32 GetNumSPLevels() override { return ProfileInstance().GetNumSPLevels(); }
    // During playback levelIndex and unlockedLevels are left as the caller passed them, so the
    // caller has to initialise both.
    void UpdateSPLevelStatus(int32 level, bool completed, int32 goldFound, int32 goldTotal, int32 crystalsFound,
                             int32 crystalsTotal, int32 secretsFound, int32 secretsTotal, float hours, float minutes,
                             float seconds, int32& levelIndex, zadArray<zadStr>& unlockedLevels) override
    {
        if (ProfileTakesChanges()) {
            ProfileInstance().UpdateSPLevelStatus(level, completed, goldFound, goldTotal, crystalsFound, crystalsTotal,
                                                  secretsFound, secretsTotal, hours, minutes, seconds, levelIndex,
                                                  unlockedLevels);
        }
    }
    bool IsLevelUnlocked(const zadMapInfo* level) override { return ProfileInstance().IsLevelUnlocked(level); }
    bool IsLevelUnlockedByIndex(uint32 level) override { return ProfileInstance().IsLevelUnlockedByIndex(level); }
    bool IsLevelPlayed(uint32 level) override { return ProfileInstance().IsLevelPlayed(level); }
    void UnlockLevel(const zadMapInfo* level) override
    {
        if (ProfileTakesChanges()) {
            ProfileInstance().UnlockLevel(level);
        }
    }
    bool GetLevelPlayTime(uint32 level, int32& hours, int32& minutes, int32& seconds) override
    {
        return ProfileInstance().GetLevelPlayTime(level, hours, minutes, seconds);
    }
    void GetLevelStatus(uint32 level, int32& gold, int32& totalGold, int32& crystals, int32& totalCrystals,
                        int32& secrets, int32& totalSecrets) override
    {
        ProfileInstance().GetLevelStatus(level, gold, totalGold, crystals, totalCrystals, secrets, totalSecrets);
    }
    int32 GetLevelUnlockedBy(uint32 level) override { return ProfileInstance().GetLevelUnlockedBy(level); }
    int32 GetTotalCrystalsCollected() override { return ProfileInstance().GetTotalCrystalsCollected(); }
    // False means that nothing was recorded, either because a demo is playing or because the level
    // number is unknown.
    bool CollectCrystalFromPickup(int32 level, int32 index) override
    {
        return ProfileTakesChanges() && ProfileInstance().CollectCrystalFromPickup(level, index);
    }
    bool CollectCrystalFromNME(int32 level, int32 enemyId) override
    {
        return ProfileTakesChanges() && ProfileInstance().CollectCrystalFromNME(level, enemyId);
    }
    bool IsCrystalCollectedFromPickup(int32 level, int32 index) override
    {
        return ProfileInstance().IsCrystalCollectedFromPickup(level, index);
    }
    bool IsCrystalCollectedFromNME(int32 level, int32 enemyId) override
    {
        return ProfileInstance().IsCrystalCollectedFromNME(level, enemyId);
    }
};

constinit zadCorvathProfileService sProfileService;

// "stat.<lower-case filename>.<what>" of a level entry.
zadStr Profile_LevelKey(const zadMapInfo& level, const char* what)
{
    // Progress is tied to the file name and not to the level number, so renumbering the levels
    // keeps it while renaming a map loses it. Lower-casing makes the key independent of how the
    // definition spells the name. A map "Abc" with "gold" gives "stat.abc.gold".
    std::string name = level.filename.c_str();
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    std::string key = "stat." + name + "." + what;
    return zadStr(key.c_str());
}

zadMapInfo* Profile_Level(int32 level)
{
    // Negative numbers are refused before the cast, which would turn them into large indices.
    return level < 0 ? nullptr : zadMapInfoDefinition::FindByIndex(uint32(level));
}

zadMapInfo* Profile_LevelOrWarn(int32 level, const char* operation)
{
    zadMapInfo* info = Profile_Level(level);
    if (info == nullptr) {
        zadPlatform::cApp->Warning("zadCorvathProfileLocal::%s: Level index (%i) out of range\n", operation, level);
    }
    return info;
}

// Every single-player level entry, in number order.
template <typename F>
void Profile_ForEachSPLevel(zadCorvathProfileLocal& profile, const F& function)
{
    // The bound is the highest number in use plus one, so numbers without a definition occur and
    // are skipped. The callback gets the number and the entry, and returns false to end the walk
    // early; a callback that wants every level has to return true on all its paths.
    const int32 count = profile.GetNumSPLevels();
    for (int32 n = 0; n < count; ++n) {
        if (zadMapInfo* info = zadMapInfoDefinition::FindByIndex(uint32(n))) {
            if (!function(n, *info)) {
                return;
            }
        }
    }
}

} // namespace

namespace zadGame {
constinit zadCorvathProfile* cProfile = &sProfileService;
} // namespace zadGame

// The base class answers without any stored statistics: the lives of a new profile for that one
// key, 0 for any other key and for null.
int32 zadCorvathProfile::GetStatInt(const char* key)
{
    return key != nullptr && std::strcmp(key, kStatLives) == 0 ? kNewProfileLives : 0;
}

// The base class knows only the flag of the level definition; the local profile overrides this
// with the stored statistic.
bool zadCorvathProfile::IsLevelUnlocked(const zadMapInfo* level)
{
    return level != nullptr && level->bUnlocked;
}

bool zadCorvathProfile::IsLevelUnlockedByIndex(uint32 level)
{
    return IsLevelUnlocked(zadMapInfoDefinition::FindByIndex(level));
}

int32 zadCorvathProfile::GetLevelUnlockedBy(uint32 level)
{
    if (zadMapInfoDefinition::FindByIndex(level) == nullptr) {
        return -1;
    }
    zadArray<zadMapInfo*> levels;
    zadMapInfoDefinition::GetSPLevels(levels);
    for (uint32 i = 0; i < levels.Length(); ++i) {
        // The level itself is passed over, so an entry that names itself as its requirement is not
        // reported. The first match in list order wins, and -1 means none.
        if (uint32(levels[i]->index) != level && levels[i]->requiredMapCompletion == int32(level)) {
            return levels[i]->index;
        }
    }
    return -1;
}

// Gives direct access to the instance. Calls made through it bypass the demo check of the service.
zadCorvathProfileLocal& Profile_GetLocal()
{
    return ProfileInstance();
}

int32 Profile_PackPlayTime(int32 hours, int32 minutes, int32 seconds)
{
    // Hours take bits 0-5, minutes bits 6-11 and seconds the bits from 12 up. The remainders keep
    // hours and minutes below 64, so the fields cannot run into each other. For example, 1 h 2 min
    // 3 s is 3 * 4096 + 2 * 64 + 1 = 12417, which GetLevelPlayTime takes apart again.
    return (seconds % 999) * 4096 + (minutes % 60) * 64 + (hours % 60);
}

zadCorvathProfileLocal::zadCorvathProfileLocal() = default;

zadStr zadCorvathProfileLocal::GetFilePath()
{
    // An override replaces the whole path, file name included, and the preference folder is then
    // not asked for.
    if (!m_pathOverride.IsEmpty()) {
        return m_pathOverride;
    }
    zadStr folder;
    zadPlatform::cApp->GetPrefPath(folder, "Oxbeam Studios", "Corvath TQ");
    // Appended without a separator, so the folder has to end in one already.
    folder += kProfileFileName;
    return folder;
}

// Puts the defaults in memory only: the file is not written and m_bStatus is not changed.
// ReadProfileFile uses it both as the starting state and to clear away a half-read file.
void zadCorvathProfileLocal::Reset()
{
    m_stats.Empty();
    m_stats.Set("stat.skin_1", "1");
    m_stats.Set("stat.skin_2", "1");
    m_stats.Set("stat.skin_3", "1");
    // Has to follow Empty, which drops the level keys along with everything else. It reopens the
    // files of each single-player level, so a reset is not a cheap call.
    RefreshLevelTotals();
    m_stats.Set(kStatGold, "0");
    m_stats.Set(kStatLives, "5");
}

// Builds the text ParseProfileText reads: one block, one key and quoted value per line. Entries
// with an empty value are dropped silently; those that could not be read back go into skipped,
// which may be null.
zadStr zadCorvathProfileLocal::BuildProfileText(const zadDict& stats, zadArray<zadStr>* skipped)
{
    std::string text = "profile\n{\n";
    zadArray<zadStr> keys;
    stats.GetKeys(keys);
    for (uint32 i = 0; i < keys.Length(); ++i) {
        const zadDictEntry* entry = stats.Find(keys[i].c_str());
        if (entry == nullptr || entry->value.IsEmpty()) {
            continue;
        }
        if (!Profile_IsWritable(keys[i].c_str(), false) || !Profile_IsWritable(entry->value.c_str(), true)) {
            if (skipped != nullptr) {
                skipped->Push(keys[i]);
            }
            continue;
        }
        text += "    ";
        text += keys[i].c_str();
        text += " \"";
        text += entry->value.c_str();
        text += "\"\n";
    }
    text += "}\n\n";
    return zadStr(text.c_str());
}

bool zadCorvathProfileLocal::Save()
{
    // The flag is clear when a damaged profile could not be moved aside. Writing then would
    // destroy the only copy of it.
    if (!m_bStatus) {
        return false;
    }
    zadArray<zadStr> skipped;
    const zadStr text = BuildProfileText(m_stats, &skipped);
    // Lives as long as the program, so a key that cannot be written is reported at the first save
    // only and not at each one.
    static zadDict warned;
    for (uint32 i = 0; i < skipped.Length(); ++i) {
        if (!warned.HasKey(skipped[i])) {
            warned.Set(skipped[i].c_str(), "1");
            zadPlatform::cApp->Warning("zadCorvathProfileLocal::Save: statistic \"%s\" cannot be written and is left out\n",
                                       skipped[i].c_str());
        }
    }
    const zadStr path = GetFilePath();
    // Replaced through the file service: the new text is forced to the disk before it takes the
    // old profile's place, so a power loss leaves one of the two whole, never an empty file.
    zadFileHandle* file = zadPlatform::cFile->OpenFileWrite(path.c_str(), false);
    if (file == nullptr) {
        zadPlatform::cApp->Warning("zadCorvathProfileLocal::Save: cannot write %s: %s\n", path.c_str(),
                                   std::strerror(errno));
        return false;
    }
    // A failed write is not reported here. Commit alone decides the outcome, so it has to fail
    // after Abandon for the warning below to appear.
    if (!file->Write(text.c_str(), uint64(text.Length()))) {
        file->Abandon();
    }
    const bool ok = file->Commit();
    // Copied before the delete, because closing or freeing the file may change errno and the
    // warning would then give the wrong reason.
    const int savedErrno = errno;
    delete file;
    if (!ok) {
        zadPlatform::cApp->Warning("zadCorvathProfileLocal::Save: writing %s failed: %s\n", path.c_str(),
                                   std::strerror(savedErrno));
        return false;
    }
    return true;
}

// Reads a sequence of blocks, each a name and then key/value pairs in braces. On failure error
// holds the line and the reason, and out may already hold part of the entries, so the caller has
// to discard it.
bool zadCorvathProfileLocal::ParseProfileText(const char* text, size_t length, zadDict& out, zadStr& error)
{
    zadProfileLexer lexer(text, length);
    zadProfileToken token;
    bool found = false;
    const auto fail = [&error](int32 line, const std::string& message) {
        char prefix[32];
        std::snprintf(prefix, sizeof(prefix), "line %i: ", line);
        error = (prefix + message).c_str();
        return false;
    };
    for (;;) {
        if (!lexer.Next(token)) {
            return fail(lexer.GetLine(), lexer.GetError());
        }
        if (token.kind == zadProfileToken::END) {
            break;
        }
        if (token.kind != zadProfileToken::WORD) {
            return fail(token.line, "stray character; a block name was expected");
        }
        // Decided before the next token is read, since the one token object is reused and its text
        // replaced.
        const bool isProfile = token.text == kProfileBlockName;
        // The first "profile" block is read straight into out; any other block is read and dropped.
        zadDict other;
        zadDict& block = isProfile && !found ? out : other;
        // Emptied only once a "profile" block begins; text without one leaves out as it was.
        // Entries the caller put there before, such as the defaults, do not survive a block that
        // leaves them out.
        if (&block == &out) {
            out.Empty();
        }
        if (!lexer.Next(token)) {
            return fail(lexer.GetLine(), lexer.GetError());
        }
        if (token.kind != zadProfileToken::OPEN) {
            return fail(token.line, "'{' expected after the block name");
        }
        for (;;) {
            if (!lexer.Next(token)) {
                return fail(lexer.GetLine(), lexer.GetError());
            }
            if (token.kind == zadProfileToken::CLOSE) {
                break;
            }
            if (token.kind != zadProfileToken::WORD) {
                return fail(token.line, token.kind == zadProfileToken::END ? "the block does not end"
                                                                            : "stray character; a key was expected");
            }
            // Copied because reading the value overwrites the token's text.
            const std::string key = token.text;
            if (!lexer.Next(token)) {
                return fail(lexer.GetLine(), lexer.GetError());
            }
            // A value may be quoted or bare, so both key "5" and key 5 are accepted. A brace or
            // the end of the text here means the key stands alone.
            if (token.kind != zadProfileToken::STRING && token.kind != zadProfileToken::WORD) {
                return fail(token.line, "the key \"" + key + "\" has no value");
            }
            block.Set(key.c_str(), token.text.c_str());
        }
        if (isProfile) {
            found = true;
        }
    }
    // Covers an empty file as well, which therefore counts as damaged and not as a new profile.
    if (!found) {
        return fail(lexer.GetLine(), "no \"profile\" block");
    }
    return true;
}

bool zadCorvathProfileLocal::ReadProfileFile()
{
    // Stays false until the outcome is known. A good file gives status and result true; a file
    // that cannot be opened gives status true and result false; a damaged one gives result false
    // and a status that depends on the move aside.
    m_bStatus = false;
    Reset();
    const zadStr path = GetFilePath();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        // No profile yet: the defaults, which may be saved.
        m_bStatus = true;
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t got = 0;
    bool tooLarge = false;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        text.append(buffer, got);
        // Tested after each piece, so at most one buffer of 4096 bytes is held beyond the limit
        // however large the file is.
        if (long(text.size()) > kProfileMaxFileBytes) {
            tooLarge = true;
            break;
        }
    }
    // Has to be asked before fclose, after which the stream may not be used. A failed fread ends
    // the loop just as the end of the file does, so without this a partly read profile would go on
    // to the parser.
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    zadStr error;
    if (tooLarge) {
        error = "the file is larger than 16 MiB";
    } else if (readError) {
        error = "the file cannot be read";
    }
    // Read straight into the statistics (no copy of thousands of entries); a damaged file puts the
    // defaults back.
    if (error.IsEmpty() && ParseProfileText(text.data(), text.size(), m_stats, error)) {
        m_bStatus = true;
        return true;
    }
    // The parser may have emptied the statistics or filled them in part, so the defaults are built
    // again from nothing.
    Reset();
    // A damaged profile is kept aside; the defaults go on and are saved in its place.
    const std::string aside = std::string(path.c_str()) + ".bad";
    // On POSIX systems rename replaces an existing target, so only the latest damaged profile is
    // kept under that name.
    const bool moved = std::rename(path.c_str(), aside.c_str()) == 0;
    zadPlatform::cApp->Warning("zadCorvathProfileLocal: %s: %s; %s\n", path.c_str(), error.c_str(),
                               moved ? "moved aside as profile.zdict.bad, starting a new profile"
                                     : "it could not be moved aside and is not written over");
    // Saving is allowed only when the damaged file is out of the way; otherwise Save refuses and
    // the file stays as it is.
    m_bStatus = moved;
    return false;
}

bool zadCorvathProfileLocal::Load()
{
    const bool read = ReadProfileFile();
    // Run again after reading, because the parser replaced the totals that Reset had counted.
    // Where a level file gives a total above 0, it overrides the one stored in the profile.
    RefreshLevelTotals();
    return read;
}

void zadCorvathProfileLocal::SetStatFloat(const char* key, float value)
{
    // Room for the longest finite result: a sign, 39 digits, the point and 6 decimals make 47
    // characters. Values are kept to six decimals, so a smaller step added to a statistic is lost.
    char text[64];
    std::snprintf(text, sizeof(text), "%f", double(value));
    zadPlatform::cApp->DevPrint("zadCorvathProfileLocal: Setting stat %s to %f\n", key, double(value));
    m_stats.Set(key, text);
}

void zadCorvathProfileLocal::SetStatInt(const char* key, int32 value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%i", value);
    zadPlatform::cApp->DevPrint("zadCorvathProfileLocal: Setting stat %s to %i\n", key, value);
    m_stats.Set(key, text);
}

void zadCorvathProfileLocal::IncrementStatFloat(const char* key, float n)
{
    zadPlatform::cApp->DevPrint("zadCorvathProfileLocal: Incrementing stat %s by %f\n", key, double(n));
    const float value = GetStatFloat(key) + n;
    char text[64];
    std::snprintf(text, sizeof(text), "%f", double(value));
    m_stats.Set(key, text);
    zadPlatform::cApp->DevPrint("zadCorvathProfileLocal: Stat - %f\n", double(value));
}

void zadCorvathProfileLocal::IncrementStatInt(const char* key, int32 n)
{
    zadPlatform::cApp->DevPrint("zadCorvathProfileLocal: Incrementing stat %s by %i\n", key, n);
    // Added as unsigned numbers, so a sum beyond the int32 range wraps to the other end instead of
    // being undefined behaviour. DecrementStatInt does the same.
    const int32 value = int32(uint32(GetStatInt(key)) + uint32(n));
    SetStatInt(key, value);
    zadPlatform::cApp->DevPrint("zadCorvathProfileLocal: Stat - %i\n", value);
}

void zadCorvathProfileLocal::DecrementStatFloat(const char* key, float n)
{
    zadPlatform::cApp->DevPrint("zadCorvathProfileLocal: Decrementing stat %s by %f\n", key, double(n));
    const float value = GetStatFloat(key) - n;
    char text[64];
    std::snprintf(text, sizeof(text), "%f", double(value));
    m_stats.Set(key, text);
    zadPlatform::cApp->DevPrint("zadCorvathProfileLocal: Stat - %f\n", double(value));
}

void zadCorvathProfileLocal::DecrementStatInt(const char* key, int32 n)
{
    zadPlatform::cApp->DevPrint("zadCorvathProfileLocal: Decrementing stat %s by %i\n", key, n);
    const int32 value = int32(uint32(GetStatInt(key)) - uint32(n));
    SetStatInt(key, value);
    zadPlatform::cApp->DevPrint("zadCorvathProfileLocal: Stat - %i\n", value);
}

void zadCorvathProfileLocal::ClearStat(const char* key)
{
    zadPlatform::cApp->DevPrint("zadCorvathProfileLocal: Clearing stat %s\n", key);
    // The entry stays with the value "0" instead of being removed, so it is still written by Save.
    m_stats.Set(key, "0");
}

int32 zadCorvathProfileLocal::GetStatInt(const char* key)
{
    const zadDictEntry* entry = key != nullptr ? m_stats.Find(key) : nullptr;
    // A missing key reads as 0. The text is converted up to the first character that is no digit,
    // so a statistic stored as a float, such as "3.500000", reads as 3 here.
    return entry != nullptr ? std::atoi(entry->value.c_str()) : 0;
}

float zadCorvathProfileLocal::GetStatFloat(const char* key)
{
    const zadDictEntry* entry = key != nullptr ? m_stats.Find(key) : nullptr;
    return entry != nullptr ? float(std::strtod(entry->value.c_str(), nullptr)) : 0.0f;
}

// Gives the highest single-player number in use plus one, not the number of levels: definitions 0,
// 1 and 4 give 5. Loops over the result therefore have to expect gaps.
int32 zadCorvathProfileLocal::GetNumSPLevels()
{
    int32 count = 0;
    for (uint32 n = 0; n <= kProfileLastSPLevel; ++n) {
        if (zadMapInfoDefinition::FindByIndex(n) != nullptr) {
            count = int32(n) + 1;
        }
    }
    return count;
}

void zadCorvathProfileLocal::RefreshLevelTotals()
{
    Profile_ForEachSPLevel(*this, [this](int32, zadMapInfo& info) {
        // Only sets the flag, never clears it, so levels the player has unlocked stay so.
        if (info.bUnlocked) {
            m_stats.Set(Profile_LevelKey(info, "bUnlocked").c_str(), "1");
        }
        const int32 crystals = GetTotalCrystalsInLevel(info.filename.c_str());
        // A total of 0 is not written, since it can also mean that the level's files could not be
        // read. The total already in the profile then stands.
        if (crystals > 0) {
            SetStatInt(Profile_LevelKey(info, "totalCrystals").c_str(), crystals);
        }
        const int32 secrets = CountSecretsInLevel(info.filename.c_str());
        if (secrets > 0) {
            SetStatInt(Profile_LevelKey(info, "totalSecrets").c_str(), secrets);
        }
        return true;
    });
}

// Adds the crystals lying in the level and those its enemies carry. A map named abc is read from
// levels/abc/abc.pic and levels/abc/abc.nme; a file that cannot be read adds nothing.
int32 zadCorvathProfileLocal::GetTotalCrystalsInLevel(const char* map)
{
    // The name becomes part of a file path, so it is checked before the path is built.
    if (map == nullptr || !zadChangeCorvathLevel::IsValidMapName(map)) {
        return 0;
    }
    int32 total = 0;
    const std::string base = std::string("levels/") + map + "/" + map;
    zadLevelFile pickups;
    const std::string picPath = base + ".pic";
    if (pickups.Read(picPath.c_str())) {
        total += Profile_CountCrystalPickups(pickups.m_pData, pickups.m_size, picPath.c_str());
    }
    zadLevelFile enemies;
    const std::string nmePath = base + ".nme";
    if (enemies.Read(nmePath.c_str())) {
        total += Profile_CountCrystalEnemies(enemies.m_pData, enemies.m_size, nmePath.c_str());
    }
    return total;
}

int32 zadCorvathProfileLocal::CountSecretsInLevel(const char* map)
{
    if (map == nullptr || !zadChangeCorvathLevel::IsValidMapName(map)) {
        return 0;
    }
    const std::string path = std::string("levels/") + map + "/" + map + ".trg";
    zadLevelFile file;
    if (!file.Read(path.c_str())) {
        return 0;
    }
    // A temporary trigger system, used only to parse the file and look at its variables; the
    // running level's triggers are not involved.
    zadCorvathTriggerSystem triggers;
    if (!triggers.LoadTriggersFromMemory(file.m_pData, file.m_size, path.c_str())) {
        return 0;
    }
    int32 secrets = 0;
    // The secrets are the trigger variables named "secret...".
    for (uint32 i = 0; i < triggers.m_vars.Length(); ++i) {
        if (triggers.m_vars[i].m_bSecret) {
            ++secrets;
        }
    }
    return secrets;
}

// Records the results of one run. Best counts and the best time are merged with what is stored,
// totals are overwritten, and only a completed run goes on to unlock other levels. With an unknown
// level it warns and changes nothing, levelIndex included.
void zadCorvathProfileLocal::UpdateSPLevelStatus(int32 level, bool completed, int32 goldFound, int32 goldTotal,
                                                 int32 crystalsFound, int32 crystalsTotal, int32 secretsFound,
                                                 int32 secretsTotal, float hours, float minutes, float seconds,
                                                 int32& levelIndex, zadArray<zadStr>& unlockedLevels)
{
    zadMapInfo* info = Profile_LevelOrWarn(level, "UpdateSPLevelStatus");
    if (info == nullptr) {
        return;
    }
    // Set first because the achievement checks below require a level to be marked as played.
    m_stats.Set(Profile_LevelKey(*info, "bPlayed").c_str(), "1");
    int32 gold = 0, totalGold = 0, crystals = 0, totalCrystals = 0, secrets = 0, totalSecrets = 0;
    GetLevelStatus(uint32(level), gold, totalGold, crystals, totalCrystals, secrets, totalSecrets);
    int32 h = 0, m = 0, s = 0;
    // Tells a level without a stored time from one stored as 0:00:00; both leave h, m and s at 0,
    // but only the former accepts any new time.
    const bool hadTime = GetLevelPlayTime(uint32(level), h, m, s);
    // Counts only ever rise: a run with 3 gold after one with 5 leaves 5 stored.
    if (goldFound > gold) {
        SetStatInt(Profile_LevelKey(*info, "gold").c_str(), goldFound);
    }
    if (crystalsFound > crystals) {
        SetStatInt(Profile_LevelKey(*info, "crystals").c_str(), crystalsFound);
    }
    if (secretsFound > secrets) {
        SetStatInt(Profile_LevelKey(*info, "secrets").c_str(), secretsFound);
    }
    const struct {
        bool (zadCorvathProfileLocal::*check)();
        const char* name;
    } achievements[] = {
        {&zadCorvathProfileLocal::AllSecretsFound, "ACH_SECRETS"},
        {&zadCorvathProfileLocal::AllCrystalsFound, "ACH_CRYSTALS"},
        {&zadCorvathProfileLocal::AllBonusLevelsCompleted, "ACH_BONUSLEVELS"},
    };
    // Comes after the new counts are stored, because the checks read them back from the
    // statistics. An achievement already unlocked is not unlocked again.
    for (const auto& achievement : achievements) {
        if ((this->*achievement.check)() && !zad::cAchievements->IsUnlocked(achievement.name)) {
            zad::cAchievements->Unlock(achievement.name);
        }
    }
    const int32 nh = int32(hours), nm = int32(minutes), ns = int32(seconds);
    // Compares hours, then minutes, then seconds, the fractions having been cut off. With 0:12:30
    // stored, 0:12:29 is faster, while 0:12:30 is not and the old time is kept.
    const bool faster = !hadTime || nh < h || (nh == h && (nm < m || (nm == m && ns < s)));
    if (faster) {
        h = nh;
        m = nm;
        s = ns;
    }
    SetStatInt(Profile_LevelKey(*info, "playTime").c_str(), Profile_PackPlayTime(h, m, s));
    SetStatInt(Profile_LevelKey(*info, "totalCrystals").c_str(), crystalsTotal);
    SetStatInt(Profile_LevelKey(*info, "totalGold").c_str(), goldTotal);
    SetStatInt(Profile_LevelKey(*info, "totalSecrets").c_str(), secretsTotal);
    levelIndex = level;
    // All of the above is stored for an unfinished run as well; the crystal statistic and the
    // unlocks below need completion.
    if (!completed) {
        return;
    }
    // Read after this level's crystals were stored, so those just found count toward the levels
    // unlocked below.
    const int32 total = GetTotalCrystalsCollected();
    zad::cAchievements->SetStat(0, "crystals", total, false);
    Profile_ForEachSPLevel(*this, [&](int32 n, zadMapInfo& other) {
        if (IsLevelUnlocked(&other) || n == level) {
            return true;
        }
        // A required level has to be the one just finished; having finished it earlier is not
        // enough. If a level needs level 3 and 10 crystals, finishing 3 with 9 leaves it locked,
        // and so does finishing 5 with 12. A negative requirement matches any level.
        if (other.requiredMapCompletion >= 0 && other.requiredMapCompletion != level) {
            return true;
        }
        if (other.minCrystals >= 1 && total < other.minCrystals) {
            return true;
        }
        m_stats.Set(Profile_LevelKey(other, "bUnlocked").c_str(), "1");
        // Only levels unlocked by this call are added, by title. The array is not emptied first,
        // so earlier contents stay.
        unlockedLevels.Push(MissionInfo_Cache().GetForMap(other.filename.c_str()).m_sTitle);
        return true;
    });
}

bool zadCorvathProfileLocal::IsLevelUnlocked(const zadMapInfo* level)
{
    // Looks at the statistic alone. The definition's own flag counts because RefreshLevelTotals
    // copies it into the statistics on Reset and Load.
    return level != nullptr && GetStatInt(Profile_LevelKey(*level, "bUnlocked").c_str()) != 0;
}

bool zadCorvathProfileLocal::IsLevelUnlockedByIndex(uint32 level)
{
    return IsLevelUnlocked(zadMapInfoDefinition::FindByIndex(level));
}

bool zadCorvathProfileLocal::IsLevelPlayed(uint32 level)
{
    const zadMapInfo* info = zadMapInfoDefinition::FindByIndex(level);
    return info != nullptr && GetStatInt(Profile_LevelKey(*info, "bPlayed").c_str()) != 0;
}

void zadCorvathProfileLocal::UnlockLevel(const zadMapInfo* level)
{
    if (level != nullptr && !IsLevelUnlocked(level)) {
        m_stats.Set(Profile_LevelKey(*level, "bUnlocked").c_str(), "1");
    }
}

bool zadCorvathProfileLocal::GetLevelPlayTime(uint32 level, int32& hours, int32& minutes, int32& seconds)
{
    // Zeroed before anything can fail, so the caller gets defined values even when the result is
    // false.
    hours = minutes = seconds = 0;
    const zadMapInfo* info = zadMapInfoDefinition::FindByIndex(level);
    if (info == nullptr) {
        return false;
    }
    const zadDictEntry* entry = m_stats.Find(Profile_LevelKey(*info, "playTime").c_str());
    if (entry == nullptr) {
        return false;
    }
    // Undoes Profile_PackPlayTime: 12417 gives 12417 & 63 = 1 hour, (12417 >> 6) & 63 = 194 & 63 =
    // 2 minutes and 12417 >> 12 = 3 seconds. Unsigned, so that the shifts do not drag in a sign
    // bit.
    const uint32 value = uint32(std::atoi(entry->value.c_str()));
    hours = int32(value & 63);
    minutes = int32((value >> 6) & 63);
    seconds = int32(value >> 12);
    return true;
}

void zadCorvathProfileLocal::GetLevelStatus(uint32 level, int32& gold, int32& totalGold, int32& crystals,
                                            int32& totalCrystals, int32& secrets, int32& totalSecrets)
{
    // An unknown level gives six zeros and a warning. Statistics not yet stored also read as 0, so
    // a level never played looks the same apart from the warning.
    gold = totalGold = crystals = totalCrystals = secrets = totalSecrets = 0;
    const zadMapInfo* info = Profile_LevelOrWarn(int32(level), "GetLevelStatus");
    if (info == nullptr) {
        return;
    }
    gold = GetStatInt(Profile_LevelKey(*info, "gold").c_str());
    totalGold = GetStatInt(Profile_LevelKey(*info, "totalGold").c_str());
    crystals = GetStatInt(Profile_LevelKey(*info, "crystals").c_str());
    totalCrystals = GetStatInt(Profile_LevelKey(*info, "totalCrystals").c_str());
    secrets = GetStatInt(Profile_LevelKey(*info, "secrets").c_str());
    totalSecrets = GetStatInt(Profile_LevelKey(*info, "totalSecrets").c_str());
}

int32 zadCorvathProfileLocal::GetLevelUnlockedBy(uint32 level)
{
    if (zadMapInfoDefinition::FindByIndex(level) == nullptr) {
        return -1;
    }
    int32 found = -1;
    Profile_ForEachSPLevel(*this, [&](int32 n, zadMapInfo& other) {
        if (uint32(n) != level && other.requiredMapCompletion == int32(level)) {
            // Returning false ends the walk, so the lowest-numbered level that names this one as
            // its requirement is the result.
            found = n;
            return false;
        }
        return true;
    });
    return found;
}

int32 zadCorvathProfileLocal::GetTotalCrystalsCollected()
{
    int32 total = 0;
    Profile_ForEachSPLevel(*this, [&](int32, zadMapInfo& info) {
        // Sums the best counts per level that UpdateSPLevelStatus stored. Crystals marked singly
        // by the two Collect methods are not included until a run's result is recorded.
        total += GetStatInt(Profile_LevelKey(info, "crystals").c_str());
        return true;
    });
    return total;
}

bool zadCorvathProfileLocal::CollectCrystalFromPickup(int32 level, int32 index)
{
    const zadMapInfo* info = Profile_LevelOrWarn(level, "CollectCrystalFromPickup");
    if (info == nullptr) {
        return false;
    }
    // Each crystal has its own key; index 7 in a map abc gives "stat.abc.crystal.pickup_7". The
    // query below builds the same text with the same cast, and both have to change together or
    // collected crystals are no longer recognised.
    const std::string what = "crystal.pickup_" + std::to_string(uint32(index));
    m_stats.Set(Profile_LevelKey(*info, what.c_str()).c_str(), "1");
    return true;
}

bool zadCorvathProfileLocal::CollectCrystalFromNME(int32 level, int32 enemyId)
{
    const zadMapInfo* info = Profile_LevelOrWarn(level, "CollectCrystalFromNME");
    if (info == nullptr) {
        return false;
    }
    // A prefix of its own keeps enemy number 7 apart from pickup number 7 of the same level.
    const std::string what = "crystal.nme_" + std::to_string(uint32(enemyId));
    m_stats.Set(Profile_LevelKey(*info, what.c_str()).c_str(), "1");
    return true;
}

bool zadCorvathProfileLocal::IsCrystalCollectedFromPickup(int32 level, int32 index)
{
    const zadMapInfo* info = Profile_LevelOrWarn(level, "IsCrystalCollectedFromPickup");
    // False also for an unknown level, after a warning, so the caller cannot tell that from a
    // crystal not yet taken.
    if (info == nullptr) {
        return false;
    }
    const std::string what = "crystal.pickup_" + std::to_string(uint32(index));
    return GetStatInt(Profile_LevelKey(*info, what.c_str()).c_str()) != 0;
}

bool zadCorvathProfileLocal::IsCrystalCollectedFromNME(int32 level, int32 enemyId)
{
    const zadMapInfo* info = Profile_LevelOrWarn(level, "IsCrystalCollectedFromNME");
    if (info == nullptr) {
        return false;
    }
    const std::string what = "crystal.nme_" + std::to_string(uint32(enemyId));
    return GetStatInt(Profile_LevelKey(*info, what.c_str()).c_str()) != 0;
}

namespace {
// AllSecretsFound / AllCrystalsFound: every level with a total above 0 is unlocked, played and
// reached it.
bool Profile_AllFound(zadCorvathProfileLocal& profile, const char* found, const char* total)
{
    bool all = true;
    Profile_ForEachSPLevel(profile, [&](int32 n, zadMapInfo& info) {
        const int32 need = profile.GetStatInt(Profile_LevelKey(info, total).c_str());
        // A level with nothing to find does not have to be unlocked or played, so it cannot hold
        // up the achievement.
        if (need < 1) {
            return true;
        }
        if (!profile.IsLevelUnlocked(&info) || !profile.IsLevelPlayed(uint32(n)) ||
            profile.GetStatInt(Profile_LevelKey(info, found).c_str()) < need) {
            // One level that falls short settles the answer, so the walk stops. With 2 found of 3
            // the result is false whatever the later levels hold.
            all = false;
            return false;
        }
        return true;
    });
    return all;
}
} // namespace

bool zadCorvathProfileLocal::AllSecretsFound()
{
    return Profile_AllFound(*this, "secrets", "totalSecrets");
}

bool zadCorvathProfileLocal::AllCrystalsFound()
{
    return Profile_AllFound(*this, "crystals", "totalCrystals");
}

bool zadCorvathProfileLocal::AllBonusLevelsCompleted()
{
    if (GetNumSPLevels() == 0) {
        return false;
    }
    bool any = false;
    bool all = true;
    Profile_ForEachSPLevel(*this, [&](int32 n, zadMapInfo& info) {
        // The levels that count here are those that ask for at least one crystal. Each of them has
        // to be unlocked and marked as played; whether a run in it was completed is not looked at.
        if (info.minCrystals <= 0) {
            return true;
        }
        any = true;
        if (!IsLevelUnlocked(&info) || !IsLevelPlayed(uint32(n))) {
            all = false;
            return false;
        }
        return true;
    });
    // Without any, a set of levels in which none asks for crystals would pass, because all is
    // never cleared.
    return any && all;
}
