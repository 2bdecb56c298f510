// ctest-process: shared
// The player profile in a temporary folder: a first run, damaged files moved aside, what a level's
// end keeps and unlocks, the statistic operations and their warnings, statistics that cannot be
// written, a failed save, and the crystal counts of level files whose counts exceed their data.
#include "support/folderInTheWay.h"
#include "support/gameFakes.h"

#include "game/corvathProfile.h"
#include "game/defs/definitions.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/pickupDef.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace zadTest;
namespace fs = std::filesystem;

namespace {

// Stands in for the achievement service and turns the calls it gets into text, in order, so a test
// can compare plain strings. SetStat with "crystals", 12 and add false leaves "stat crystals 12";
// with add true the line ends in " add".
class ProfileAchievements : public zadSocialAchievements {
public:
    bool Unlock(const char* name) override
    {
        calls.push_back(std::string("unlock ") + name);
        return true;
    }
    // Answers false for every name, even one that Unlock has already recorded.
    bool IsUnlocked(const char* name) override { return false; }
    bool SetStat(int32, const char* name, int32 value, bool add) override
    {
        calls.push_back(std::string("stat ") + name + " " + std::to_string(value) + (add ? " add" : ""));
        return true;
    }
    std::vector<std::string> calls;
};

// The bytes come back unconverted because of the binary mode. A file that cannot be opened gives
// an empty string rather than an error, so a missing file shows up as a failed text comparison.
std::string ProfileRead(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. The unnamed stream is closed at the end of the statement, so the
// text is complete on disk before the next Load reads it.
void ProfileWrite(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Level 0 alpha (unlocked by its definition), 1 beta (after alpha), 2 gamma (after any level,
// -1), 3 bonus (20 crystals), 4 hidden (after beta).
const char* const kProfileLevels = "SP_Level 0 { filename Alpha bUnlocked 1 requiredMapCompletion -1 minCrystals -1 }\n"
                                   "SP_Level 1 { filename beta requiredMapCompletion 0 minCrystals -1 }\n"
                                   "SP_Level 2 { filename gamma requiredMapCompletion -1 minCrystals -1 }\n"
                                   "SP_Level 3 { filename bonus requiredMapCompletion -1 minCrystals 20 }\n"
                                   "SP_Level 4 { filename hidden requiredMapCompletion 1 minCrystals -1 }\n";

// Gives each test a profile in a folder of its own. The level and pickup definitions and the
// achievement pointer are shared by the whole process, so SetUp fills them and TearDown empties or
// restores them; a new shared setting needs both halves.
class CorvathProfile : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/corvathProfileXXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        m_path = m_folder / "profile.zdict";
        // Saved before the next line overwrites it, since TearDown has no other way to find the
        // earlier service.
        m_savedAchievements = zad::cAchievements;
        zad::cAchievements = &m_achievements;
        LoadLevels(kProfileLevels);
        // The pickups go with their blocks, which their entries point at.
        zadPickupInfoDefinition::Instance().Clear();
        zadDefBlockTable& pickups = zadPickupInfoDefinition::Instance().GetBlocks();
        // The numbers matter to the crystal count test: its records carry types 6 and 1, and only
        // 6 is a crystal here.
        Defs_ReadBlocksFromText(pickups, "Pickup", "defs/pickups.txt",
                                "Pickup 1 { class zadCorvathShieldPickup }\n"
                                "Pickup 6 { class zadCorvathCrystalPickup }\n");
        zadPickupInfoDefinition::Instance().ApplyBlocks();
        m_profile.m_pathOverride = m_path.c_str();
    }
    void TearDown() override
    {
        // The recorder is a member of the fixture and dies with it, so the global pointer must
        // leave it first.
        zad::cAchievements = m_savedAchievements;
        LoadLevels("");
        zadPickupInfoDefinition::Instance().GetBlocks().Clear();
        zadPickupInfoDefinition::Instance().ApplyBlocks();
        // With an error code the removal reports a failure instead of throwing, and a folder that
        // stays behind does not fail the test.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    // Replaces the level definitions with those in the text. Both tables are emptied first so that
    // no level of an earlier test remains; an empty text therefore leaves no levels, which is how
    // TearDown uses it.
    static void LoadLevels(const char* text)
    {
        zadMapInfoDefinition& levels = zadMapInfoDefinition::Instance();
        levels.GetSPLevelBlocks().Clear();
        levels.GetMPLevelBlocks().Clear();
        Defs_ReadBlocksFromText(levels.GetSPLevelBlocks(), "SP_Level", "defs/levels.txt", text);
        levels.ApplyBlocks();
    }
    // Ends level with the results; the titles of the levels it unlocked.
    std::vector<std::string> End(int32 level, int32 crystals, float h, float m, float s, int32 gold = 0)
    {
        // Starts at a value no level has, so the check below passes only if the profile wrote the
        // index itself.
        int32 index = -1;
        zadArray<zadStr> unlocked;
        // The totals are fixed at 50 gold and 30 crystals, and the secrets at 0 of 0; tests that
        // read the level status back rely on these numbers.
        m_profile.UpdateSPLevelStatus(level, true, gold, 50, crystals, 30, 0, 0, h, m, s, index, unlocked);
        // An ASSERT would not compile here, because it returns without a value and this helper
        // returns a list.
        EXPECT_EQ(index, level);
        std::vector<std::string> names;
        for (uint32 i = 0; i < unlocked.Length(); ++i) {
            names.push_back(unlocked[i].c_str());
        }
        return names;
    }

    // Declared before the profile, so it is built earlier and destroyed later, and the fakes are
    // there for the profile's whole life.
    GameFakes m_fakes;
    ProfileAchievements m_achievements;
    zadSocialAchievements* m_savedAchievements = nullptr;
    zadCorvathProfileLocal m_profile;
    fs::path m_folder;
    fs::path m_path;
};

} // namespace

TEST_F(CorvathProfile, FirstRunStartsFromTheDefaultsAndSavesThem)
{
    EXPECT_FALSE(m_profile.Load()); // nothing to read
    // The false from Load does not mean an unusable profile: the defaults are in place and the
    // status is good.
    EXPECT_TRUE(m_profile.GetStatus());
    for (const char* skin : {"stat.skin_1", "stat.skin_2", "stat.skin_3"}) {
        EXPECT_EQ(m_profile.GetStatInt(skin), 1) << skin;
    }
    EXPECT_EQ(m_profile.GetStatInt("stat.player.totallives"), 5);
    EXPECT_EQ(m_profile.GetStatInt("stat.skin_4"), 0);
    EXPECT_EQ(m_profile.GetNumSPLevels(), 5);
    EXPECT_TRUE(m_profile.IsLevelUnlockedByIndex(0));
    EXPECT_EQ(m_profile.GetStatInt("stat.alpha.bUnlocked"), 1); // the key's level name in lower case
    // Beta requires level 0 to be completed, and nothing has been played yet.
    EXPECT_FALSE(m_profile.IsLevelUnlockedByIndex(1));
    EXPECT_FALSE(m_profile.IsLevelPlayed(0));

    ASSERT_TRUE(m_profile.Save());
    const std::string text = ProfileRead(m_path);
    // Searching backwards from position 0 can match only at the very start, so this tests how the
    // file begins.
    EXPECT_EQ(text.rfind("profile\n{\n", 0), 0u) << text;
    EXPECT_NE(text.find("    stat.skin_1 \"1\"\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 3), "}\n\n");
    EXPECT_FALSE(fs::exists(m_folder / "profile.zdict.tmp"));

    // A second object shares no memory with the first, so what it reports after Load must have
    // come from the file.
    zadCorvathProfileLocal again;
    again.m_pathOverride = m_path.c_str();
    EXPECT_TRUE(again.Load());
    EXPECT_EQ(again.GetStatInt("stat.player.totallives"), 5);
    EXPECT_TRUE(again.IsLevelUnlockedByIndex(0));
    // A missing file on a first run is normal and must not be logged as a warning.
    EXPECT_EQ(m_fakes.app.log.find("warning"), std::string::npos) << m_fakes.app.log;
}

TEST_F(CorvathProfile, DamagedFilesAreMovedAsideAndTheDefaultsSaveInTheirPlace)
{
    const struct {
        const char* name;
        // A string object, because the over-long case is put together at run time from 1500
        // characters.
        std::string text;
        const char* where;
    } cases[] = {
        {"no profile block", "player\n{\n    stat.skin_9 \"1\"\n}\n", "line 5: no \"profile\" block"},
        {"stray brace", "profile\n{\n    stat.skin_9 \"1\"\n}\n}\n", "line 5: stray character"},
        {"control character", "profile\n{\n    stat.sk\x01in \"1\"\n}\n", "line 3: stray character"},
        {"over-long string", "profile\n{\n    stat.skin_9 \"" + std::string(1500, 'x') + "\"\n}\n",
         "line 3: a string is longer than 1024 characters"},
        {"string without end", "profile\n{\n    stat.skin_9 \"1\n}\n", "line 3: a string holds a line break"},
        {"key without value", "profile\n{\n    stat.skin_9\n}\n", "line 4: the key \"stat.skin_9\" has no value"},
        {"block without end", "profile\n{\n    stat.skin_9 \"1\"\n", "the block does not end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the moved file of the previous case would satisfy the checks below, so both
        // are cleared before the next text is written.
        m_fakes.app.log.clear();
        fs::remove(m_folder / "profile.zdict.bad");
        ProfileWrite(m_path, c.text);
        EXPECT_FALSE(m_profile.Load());
        EXPECT_NE(m_fakes.app.log.find(std::string(m_path.c_str()) + ": "), std::string::npos) << m_fakes.app.log;
        EXPECT_NE(m_fakes.app.log.find(c.where), std::string::npos) << m_fakes.app.log;
        EXPECT_NE(m_fakes.app.log.find("moved aside as profile.zdict.bad"), std::string::npos);
        // The damaged file keeps its exact bytes, so the player's data can still be recovered by
        // hand.
        EXPECT_EQ(ProfileRead(m_folder / "profile.zdict.bad"), c.text);
        EXPECT_FALSE(fs::exists(m_path));
        EXPECT_EQ(m_profile.GetStatInt("stat.skin_9"), 0);
        EXPECT_EQ(m_profile.GetStatInt("stat.skin_1"), 1);
        EXPECT_TRUE(m_profile.Save());
        EXPECT_NE(ProfileRead(m_path).find("stat.skin_1"), std::string::npos);
    }
}

TEST_F(CorvathProfile, ALevelsEndKeepsTheBestResultsAndUnlocksByTheRules)
{
    m_profile.Load();
    // Alpha: beta (after alpha) and gamma (after any level) open; the bonus needs 20 crystals.
    EXPECT_EQ(End(0, 12, 0.0f, 5.0f, 30.9f, 7).size(), 2u);
    EXPECT_TRUE(m_profile.IsLevelUnlockedByIndex(1));
    EXPECT_TRUE(m_profile.IsLevelUnlockedByIndex(2));
    // Alpha gave 12 crystals, short of the 20 the bonus needs, and hidden waits for level 1, which
    // has not been completed.
    EXPECT_FALSE(m_profile.IsLevelUnlockedByIndex(3));
    EXPECT_FALSE(m_profile.IsLevelUnlockedByIndex(4));
    EXPECT_TRUE(m_profile.IsLevelPlayed(0));
    // The total is sent as an absolute value, hence no " add" at the end.
    EXPECT_EQ(m_achievements.calls.back(), "stat crystals 12");

    // Fewer crystals and a slower time change nothing; a faster time is kept.
    EXPECT_TRUE(End(0, 3, 0.0f, 6.0f, 0.0f).empty());
    int32 gold, totalGold, crystals, totalCrystals, secrets, totalSecrets;
    m_profile.GetLevelStatus(0, gold, totalGold, crystals, totalCrystals, secrets, totalSecrets);
    // The best single result stays: neither the later 3 nor the sum 15. The gold of 7 likewise
    // survives a second end that brought 0.
    EXPECT_EQ(crystals, 12);
    EXPECT_EQ(gold, 7);
    EXPECT_EQ(totalCrystals, 30);
    EXPECT_EQ(totalGold, 50);
    int32 h, m, s;
    ASSERT_TRUE(m_profile.GetLevelPlayTime(0, h, m, s));
    // The seconds were passed as 30.9 and are cut, not rounded, to 30.
    EXPECT_EQ(std::vector<int32>({h, m, s}), std::vector<int32>({0, 5, 30}));
    End(0, 0, 0.0f, 5.0f, 2.0f);
    m_profile.GetLevelPlayTime(0, h, m, s);
    EXPECT_EQ(std::vector<int32>({h, m, s}), std::vector<int32>({0, 5, 2}));
    End(0, 0, 1.0f, 0.0f, 0.0f); // an hour is longer than any minutes
    m_profile.GetLevelPlayTime(0, h, m, s);
    // One hour has 0 minutes and 0 seconds, so a comparison that looked at those before the hours
    // would wrongly take it as faster than 5:02.
    EXPECT_EQ(std::vector<int32>({h, m, s}), std::vector<int32>({0, 5, 2}));
    // The time is kept as one packed integer under the level's lower-case name.
    EXPECT_EQ(m_profile.GetStatInt("stat.alpha.playTime"), Profile_PackPlayTime(0, 5, 2));

    // 8 more crystals in beta make 20: the bonus opens at this end, and hidden (after beta).
    EXPECT_EQ(End(1, 8, 0.0f, 1.0f, 0.0f).size(), 2u);
    EXPECT_TRUE(m_profile.IsLevelUnlockedByIndex(3));
    EXPECT_TRUE(m_profile.IsLevelUnlockedByIndex(4));
    // 12 from alpha and 8 from beta give exactly 20, so reaching minCrystals is enough; it need
    // not be exceeded.
    EXPECT_EQ(m_profile.GetTotalCrystalsCollected(), 20);
    // Looks for the level whose requiredMapCompletion names the given index: 0 leads to beta, 1 to
    // hidden. Nothing names 2, and 9 is no level at all; both give -1.
    EXPECT_EQ(m_profile.GetLevelUnlockedBy(0), 1);
    EXPECT_EQ(m_profile.GetLevelUnlockedBy(1), 4);
    EXPECT_EQ(m_profile.GetLevelUnlockedBy(2), -1);
    EXPECT_EQ(m_profile.GetLevelUnlockedBy(9), -1);
    // The bonus level done: the bonus achievement.
    End(3, 0, 0.0f, 1.0f, 0.0f);
    // Searches all calls instead of looking at the last one, so the test does not depend on
    // whether a statistic is sent after the unlock.
    EXPECT_NE(std::find(m_achievements.calls.begin(), m_achievements.calls.end(), "unlock ACH_BONUSLEVELS"),
              m_achievements.calls.end());
}

TEST_F(CorvathProfile, StatisticOperationsAndTheirWarnings)
{
    m_profile.Load();
    m_profile.SetStatFloat("stat.f", 1.5f);
    // Reading a float statistic as an integer cuts the fraction: 1.5 gives 1, where rounding would
    // give 2.
    EXPECT_EQ(m_profile.GetStatInt("stat.f"), 1);
    EXPECT_FLOAT_EQ(m_profile.GetStatFloat("stat.f"), 1.5f);
    m_profile.IncrementStatInt("stat.n", 3);
    m_profile.DecrementStatInt("stat.n", 5);
    // A key not set before counts from 0, and the result may go below it: 0 + 3 - 5 = -2.
    EXPECT_EQ(m_profile.GetStatInt("stat.n"), -2);
    m_profile.IncrementStatFloat("stat.g", 0.25f);
    m_profile.DecrementStatFloat("stat.g", 1.0f);
    EXPECT_FLOAT_EQ(m_profile.GetStatFloat("stat.g"), -0.75f);
    m_profile.ClearStat("stat.n");
    ASSERT_TRUE(m_profile.Save());
    // Clearing sets the value to 0 and keeps the key, so it is still written to the file.
    EXPECT_NE(ProfileRead(m_path).find("    stat.n \"0\"\n"), std::string::npos);

    EXPECT_TRUE(m_profile.CollectCrystalFromPickup(0, 4));
    EXPECT_TRUE(m_profile.CollectCrystalFromNME(0, 2));
    EXPECT_TRUE(m_profile.IsCrystalCollectedFromPickup(0, 4));
    // Pickups and enemies are recorded apart: number 2 was collected from an enemy, which must not
    // mark pickup 2 of the same level.
    EXPECT_FALSE(m_profile.IsCrystalCollectedFromPickup(0, 2));
    EXPECT_TRUE(m_profile.IsCrystalCollectedFromNME(0, 2));
    EXPECT_EQ(m_profile.GetStatInt("stat.alpha.crystal.pickup_4"), 1);

    // Emptied so that the whole log can be compared below, which also catches a warning given
    // twice or one too many.
    m_fakes.app.log.clear();
    int32 a, b, c, d, e, f;
    int32 index = 0;
    zadArray<zadStr> unlocked;
    m_profile.UpdateSPLevelStatus(7, true, 0, 0, 0, 0, 0, 0, 0, 0, 0, index, unlocked);
    m_profile.GetLevelStatus(7, a, b, c, d, e, f);
    EXPECT_FALSE(m_profile.CollectCrystalFromPickup(7, 0));
    EXPECT_FALSE(m_profile.CollectCrystalFromNME(7, 0));
    EXPECT_FALSE(m_profile.IsCrystalCollectedFromPickup(7, 0));
    // The lower bound is tested here; the calls above use 7, past the last level index of 4.
    EXPECT_FALSE(m_profile.IsCrystalCollectedFromNME(-1, 0));
    EXPECT_EQ(m_fakes.app.log,
              "warning: zadCorvathProfileLocal::UpdateSPLevelStatus: Level index (7) out of range\n"
              "warning: zadCorvathProfileLocal::GetLevelStatus: Level index (7) out of range\n"
              "warning: zadCorvathProfileLocal::CollectCrystalFromPickup: Level index (7) out of range\n"
              "warning: zadCorvathProfileLocal::CollectCrystalFromNME: Level index (7) out of range\n"
              "warning: zadCorvathProfileLocal::IsCrystalCollectedFromPickup: Level index (7) out of range\n"
              "warning: zadCorvathProfileLocal::IsCrystalCollectedFromNME: Level index (-1) out of range\n");
    // The refused call did not put 7 into the output index.
    EXPECT_EQ(index, 0);
}

TEST_F(CorvathProfile, StatisticsThatWouldNotReadBackAreLeftOutWithOneWarning)
{
    m_profile.Load();
    m_profile.SetStatInt("stat.with space", 1);
    // Put straight into the table, because the integer and float setters cannot produce a value
    // with a quote in it.
    m_profile.m_stats.Set("stat.quoted", "a\"b");
    ASSERT_TRUE(m_profile.Save());
    ASSERT_TRUE(m_profile.Save());
    const std::string text = ProfileRead(m_path);
    EXPECT_EQ(text.find("with space"), std::string::npos);
    EXPECT_EQ(text.find("quoted"), std::string::npos);
    size_t warnings = 0;
    // Each search starts one character after the previous match, so every occurrence is counted
    // once.
    for (size_t at = m_fakes.app.log.find("cannot be written"); at != std::string::npos;
         at = m_fakes.app.log.find("cannot be written", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 2u) << m_fakes.app.log; // once per key, not per save
    zadCorvathProfileLocal again;
    again.m_pathOverride = m_path.c_str();
    // Leaving the two statistics out keeps the rest of the file readable.
    EXPECT_TRUE(again.Load());
}

TEST_F(CorvathProfile, ASaveThatCannotBeWrittenFailsAndKeepsTheOldFile)
{
    EXPECT_FALSE(m_profile.Save()); // never read: not written
    EXPECT_FALSE(fs::exists(m_path));
    // Without this, the Save below would be refused because the profile was never read, and the
    // bad path would not be tested.
    m_profile.Load();
    // The folder "missing" is never made, so there is nowhere to write the file.
    m_profile.m_pathOverride = (m_folder / "missing" / "profile.zdict").c_str();
    EXPECT_FALSE(m_profile.Save());
    EXPECT_NE(m_fakes.app.log.find("zadCorvathProfileLocal::Save: cannot write"), std::string::npos);
}

// The profile is replaced through the file service, whose commit forces it to the disk before it
// takes the old file's place: a profile that cannot be put there (a folder put in its way once it
// was opened) fails the save with a warning, and no temporary file is left.
TEST_F(CorvathProfile, ASaveThatCannotBePutInPlaceFails)
{
    m_profile.Load();
    ASSERT_TRUE(m_profile.Save());
    m_fakes.app.log.clear();
    {
        zadTest::FolderInTheWayFiles blocked("profile.zdict");
        EXPECT_FALSE(m_profile.Save());
        // Shows that the save got as far as replacing the profile and failed there, not at some
        // earlier step.
        EXPECT_EQ(blocked.Blocked(), 1);
    }
    EXPECT_NE(m_fakes.app.log.find("zadCorvathProfileLocal::Save: writing " + m_path.string() + " failed"),
              std::string::npos)
        << m_fakes.app.log;
    std::vector<std::string> names;
    // Lists the whole folder, so a leftover file is found whatever its name is.
    for (const auto& entry : fs::directory_iterator(m_folder)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"profile.zdict"});
}

TEST_F(CorvathProfile, CrystalCountsReadOnlyTheRecordsPresent)
{
    // "TYMO", version, int16 count, then records: pickups of 30 bytes (type at 26, trigger mod at
    // 28), enemies of 56 bytes (carried pickup at 48).
    const auto file = [](int32 version, int16 count, const std::vector<std::pair<size_t, int16>>& types,
                         size_t recordSize, size_t typeOffset) {
        // Builds the 10-byte header with the low byte first: 300 becomes 0x2c, 0x01, and -1
        // becomes 0xff, 0xff. The count is written as given and need not match the records that
        // follow, which is what the cases play on.
        std::vector<uint8> bytes = {'T', 'Y', 'M', 'O', uint8(version), 0, 0, 0, uint8(count & 0xff),
                                    uint8((count >> 8) & 0xff)};
        for (const auto& record : types) {
            std::vector<uint8> r(recordSize, 0);
            r[typeOffset] = uint8(record.second & 0xff);
            r[typeOffset + 1] = uint8((record.second >> 8) & 0xff);
            // The record size tells pickups from enemies; bytes 28 and 29 have this meaning in
            // pickup records only, so enemy records keep their zeros there.
            if (recordSize == 30) {
                r[28] = 0xff;
                r[29] = 0xff; // no trigger mod
            }
            bytes.insert(bytes.end(), r.begin(), r.end());
            (void)record.first;
        }
        return bytes;
    };
    // The second number of each pair is the pickup type. Types 6, 1 and 6 hold two crystals, so 2
    // is the answer whenever all three records are read.
    const std::vector<std::pair<size_t, int16>> three = {{0, 6}, {1, 1}, {2, 6}};
    const struct {
        const char* name;
        std::vector<uint8> pic;
        std::vector<uint8> nme;
        int32 pickups;
        int32 enemies;
        // Expected only when the stored count disagrees with the data. A wrong version or a cut
        // header gives 0 without this warning.
        bool warns;
    } cases[] = {
        {"exact counts", file(1, 3, three, 30, 26), file(3, 3, three, 56, 48), 2, 2, false},
        {"counts beyond the data", file(1, 300, three, 30, 26), file(3, 9000, three, 56, 48), 2, 2, true},
        {"negative counts", file(1, -1, three, 30, 26), file(3, -5, three, 56, 48), 0, 0, true},
        {"wrong versions", file(3, 3, three, 30, 26), file(1, 3, three, 56, 48), 0, 0, false},
        {"a header cut short", std::vector<uint8>{'T', 'Y', 'M', 'O', 1, 0, 0, 0, 3},
         std::vector<uint8>{'T', 'Y', 'M'}, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_fakes.app.log.clear();
        EXPECT_EQ(Profile_CountCrystalPickups(c.pic.data(), c.pic.size(), "levels/x/x.pic"), c.pickups);
        EXPECT_EQ(Profile_CountCrystalEnemies(c.nme.data(), c.nme.size(), "levels/x/x.nme"), c.enemies);
        // Compares both ways: a warning that is missing and one that is not wanted both fail.
        EXPECT_EQ(m_fakes.app.log.find("but holds") != std::string::npos, c.warns) << m_fakes.app.log;
    }
    // A record cut in the middle does not count.
    std::vector<uint8> cut = file(1, 3, three, 30, 26);
    // 10 bytes of header and three records of 30 make 100; at 99 the third record has 29 bytes.
    // The two whole ones are types 6 and 1, so one crystal is left although the header still says
    // 3.
    cut.resize(cut.size() - 1);
    EXPECT_EQ(Profile_CountCrystalPickups(cut.data(), cut.size(), "levels/x/x.pic"), 1);
}
