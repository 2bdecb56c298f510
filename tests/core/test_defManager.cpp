// ctest-process: shared
// Definition files: named blocks through zadDefManager and numbered blocks through
// Defs_LoadBlocks, read from real packages through the preprocessor.
#include "core/defManager.h"

#include "core/lexer.h"
#include "support/defsHelpers.h"

#include "platform/platformFile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using defsTest::Members;
using defsTest::PackageFixture;

char* TaggedCopy(const std::string& text)
{
    char* block = static_cast<char*>(ZAD_MALLOC(text.size() + 1, zadTaggedMemory::StaticHeap));
    std::memcpy(block, text.data(), text.size() + 1);
    return block;
}

// The pairs of a dictionary, sorted; equal keys in lookup order.
std::multimap<std::string, std::string> Pairs(const zadDict* dict)
{
    std::multimap<std::string, std::string> out;
    for (uint64 b = 0; dict && b < dict->BucketCount(); ++b) {
        for (const zadDictEntry* e = dict->Bucket(b); e; e = e->next) {
            out.emplace(e->key.c_str(), e->value.c_str());
        }
    }
    return out;
}

std::string Value(const zadDict* dict, const char* key)
{
    zadStr value;
    return dict && dict->GetString(key, value) ? std::string(value.c_str()) : std::string("<none>");
}

class DefManagerTest : public PackageFixture {};

// ---- named blocks ---------------------------------------------------------------------------

TEST_F(DefManagerTest, NamedBlocksFromABuffer)
{
    zadDefManager defs;
    const std::string text = "// comment\n"
                             "ship { health 100 model \"models/ship one.mdl\" }\n"
                             "42 } \n" // top-level number and brace pass over
                             "\"quoted name\" { speed 1.5 }\n"
                             "empty { lonely }\n" // a key without a value is dropped
                             "repeat { k first k second }\n"
                             "ship { health 200 }\n"                       // the second block shadows the first
                             "nested { a 1 inner { b 2 } after { x 1 }\n"; // ends at the inner "}"
    defs.ParseBuffer(TaggedCopy(text), static_cast<int64>(text.size()));
    EXPECT_EQ(Value(defs.GetEntry("ship"), "health"), "200");
    EXPECT_EQ(Value(defs.GetEntry("quoted name"), "speed"), "1.5");
    ASSERT_NE(defs.GetEntry("empty"), nullptr);
    EXPECT_EQ(defs.GetEntry("empty")->Count(), 0u);
    EXPECT_EQ(defs.GetEntry("repeat")->Count(), 2u);
    EXPECT_EQ(Value(defs.GetEntry("repeat"), "k"), "second");
    EXPECT_EQ(Value(defs.GetEntry("nested"), "a"), "1");
    EXPECT_EQ(Value(defs.GetEntry("nested"), "inner"), "{");
    EXPECT_EQ(Value(defs.GetEntry("nested"), "b"), "2");
    EXPECT_EQ(Value(defs.GetEntry("after"), "x"), "1"); // read at the top level
    EXPECT_EQ(defs.EntryCount(), 7u);
    EXPECT_EQ(defs.GetEntry("Ship"), nullptr);
    EXPECT_EQ(defs.GetEntry(nullptr), nullptr);
}

TEST_F(DefManagerTest, CountsEveryBlockAndHandlesTheEnds)
{
    struct Case {
        std::string text;
        uint32 count;
    };
    const Case cases[] = {
        {"a { } a { }", 2}, {"", 0},
        {"a { k", 1}, // the end of the text ends the block
        {"a { k v", 1},     {"1 2 3 } } ;", 0},
    };
    for (const Case& c : cases) {
        zadDefManager defs;
        defs.ParseBuffer(TaggedCopy(c.text), static_cast<int64>(c.text.size()));
        EXPECT_EQ(defs.EntryCount(), c.count) << c.text;
    }
    // A text without a NUL after its size ends at the size.
    zadDefManager defs;
    char* block = static_cast<char*>(ZAD_MALLOC(9, zadTaggedMemory::StaticHeap));
    std::memcpy(block, "a { k v }", 9);
    defs.ParseBuffer(block, 9);
    EXPECT_EQ(Value(defs.GetEntry("a"), "k"), "v");
}

TEST_F(DefManagerTest, ParseErrorsCarryFileAndPosition)
{
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"name value", "Expected"},
        {"name { a + }", "Unknown symbol"},
        {"name { \"" + std::string(600, 'x') + "\" v }", "profile.zdict"},
    };
    for (const Case& c : cases) {
        zadDefManager defs;
        std::string message = "<no error>";
        try {
            defs.ParseBuffer(TaggedCopy(c.text), static_cast<int64>(c.text.size()));
        } catch (const zadException& e) {
            message = e.GetMessage();
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << c.text << " -> " << message;
        EXPECT_NE(message.find("profile.zdict"), std::string::npos) << message;
    }
    EXPECT_EQ(zadParser::GetUsedCount(), 0);
}

// A profile written by the dictionary reads back to the same pairs; values with spaces,
// slashes and plus signs are strings there.
TEST_F(DefManagerTest, ProfileBlockRoundTrip)
{
    zadDict profile;
    profile.Add("name", "Pilot One");
    profile.Add("path", "saves/slot 1/data");
    profile.Add("expr", "1+2");
    profile.Add("color", "255 128 0");
    profile.Add("count", "12");
    profile.Add("blank", "");
    const std::string path = m_dir + "/profile.zdict";
    zadFileHandle* file = zadPlatform::cFile->OpenFileWrite(path.c_str(), false);
    ASSERT_NE(file, nullptr);
    profile.WriteProfileBlock(file);
    delete file;

    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    zadDefManager defs;
    defs.ParseBuffer(TaggedCopy(text), static_cast<int64>(text.size()));
    ASSERT_EQ(defs.EntryCount(), 1u);
    auto expected = Pairs(&profile);
    expected.erase("blank"); // empty values are not written
    EXPECT_EQ(Pairs(defs.GetEntry("profile")), expected);
}

TEST_F(DefManagerTest, FilesArePreprocessedFromPackagesOrReadFromDisk)
{
    Mount("base.zpf", {{"defs/weapons.txt", "#include \"common.h\"\nlaser { damage DAMAGE }\n"
                                            "#ifdef ZAD_WIN32\nwin { on 1 }\n#endif\n"},
                       {"defs/common.h", "#define DAMAGE 25\n"},
                       {"defs/extra.txt", "extra { a b }\n"},
                       {"defs/skip.dat", "skipped { a b }\n"}});
    zadDefManager defs;
    EXPECT_TRUE(defs.LoadFile("defs/weapons.txt"));
    EXPECT_EQ(Value(defs.GetEntry("laser"), "damage"), "25");
    ASSERT_NE(defs.GetEntry("win"), nullptr);
    EXPECT_FALSE(defs.LoadFile("defs/missing.txt"));

    const std::string host = m_dir + "/host.txt";
    defsTest::WriteFile(host, "host { x __LINE__ }\n");
    EXPECT_TRUE(defs.LoadFile(host.c_str(), true));
    EXPECT_EQ(Value(defs.GetEntry("host"), "x"), "__LINE__"); // not preprocessed
    EXPECT_FALSE(defs.LoadFile((host + ".missing").c_str(), true));

    zadDefManager all;
    all.LoadFilesInDirectory("defs/");
    EXPECT_NE(all.GetEntry("laser"), nullptr);
    EXPECT_NE(all.GetEntry("extra"), nullptr);
    EXPECT_EQ(all.GetEntry("skipped"), nullptr);
    EXPECT_EQ(all.EntryCount(), 3u);

    // From disk the listing is the host directory under the base path; the files themselves
    // are still read through the package file system.
    defsTest::WriteFile(m_dir + "/defs/extra.txt", "ignored { }\n");
    zadDefManager disk;
    disk.LoadFilesInDirectory("defs/", ".txt", true);
    EXPECT_NE(disk.GetEntry("extra"), nullptr);
    EXPECT_EQ(disk.GetEntry("ignored"), nullptr);
    EXPECT_EQ(disk.GetEntry("laser"), nullptr);
}

// ---- numbered blocks ------------------------------------------------------------------------

struct Found {
    std::string file;
    std::string name;
    bool operator==(const Found& o) const { return file == o.file && name == o.name; }
};
std::ostream& operator<<(std::ostream& os, const Found& f)
{
    return os << f.file << ":" << f.name;
}

std::map<int32, std::vector<Found>> Contents(const zadDefBlockTable& table)
{
    std::map<int32, std::vector<Found>> out;
    for (uint64 b = 0; b < table.BucketCount(); ++b) {
        for (const auto* node = table.Bucket(b); node; node = node->next) {
            for (uint32 i = 0; i < node->value.Length(); ++i) {
                const zadDefBlock& block = node->value[i];
                out[node->key].push_back({block.m_fileName.c_str(), Value(block.m_dictionary.Get(), "name")});
            }
        }
    }
    return out;
}

class DefBlocksTest : public PackageFixture {
protected:
    void MountGame()
    {
        Mount("base.zpf", {{"defs/enemies.txt", "#include \"numbers.h\"\n"
                                                "Enemy 1 { name grunt }\n"
                                                "Enemy BOSS { name boss }\n"
                                                "Pickup 1 { name medkit }\n"
                                                "enemy 2 { name lowercase }\n" // case matters: skipped
                                                "Enemy 1 { name grunt2 }\n"},
                           {"defs/numbers.h", "#define BOSS 9\n"},
                           {"defs/more/level.txt", "SP_Level 1 { name first }\nEnemy 1 { name grunt3 }\n"},
                           {"defs/backup.txt.old", "Enemy 5 { name stale }\n"},
                           {"defs/notes.txtx", "Enemy 6 { name notes }\n"},
                           {"defs/nested.txt", "Enemy 7 { name outer { x y } name after }\n"}});
    }
};

TEST_F(DefBlocksTest, BlocksOfOneKindInReadingOrder)
{
    MountGame();
    zadDefBlockTable enemies;
    Defs_LoadBlocks(enemies, "Enemy");
    const auto found = Contents(enemies);
    const std::map<int32, std::vector<Found>> expected = {
        {1, {{"defs/enemies.txt", "grunt"}, {"defs/enemies.txt", "grunt2"}, {"defs/more/level.txt", "grunt3"}}},
        {7, {{"defs/nested.txt", "outer"}}},
        {9, {{"defs/enemies.txt", "boss"}}},
    };
    // Only names ending in ".txt" load: "backup.txt.old" and "notes.txtx" do not.
    EXPECT_EQ(found, expected);
    // The block with braces inside ends at the inner "}": the rest is top level, where the two
    // identifiers left over start no block.
    EXPECT_EQ(m_app.log, "Defs_LoadBlocks: defs/nested.txt, line 1: \"name\" is not followed by a block\n"
                         "Defs_LoadBlocks: defs/nested.txt, line 1: \"after\" is not followed by a block\n");

    zadDefBlockTable levels;
    Defs_LoadBlocks(levels, "SP_Level");
    EXPECT_EQ(Contents(levels), (std::map<int32, std::vector<Found>>{{1, {{"defs/more/level.txt", "first"}}}}));
}

// A stray identifier (one not followed by a block) is reported with its file and line and
// passed over on its own; the block after it is kept.
TEST_F(DefBlocksTest, StrayIdentifierDoesNotSwallowTheNextBlock)
{
    Mount("base.zpf", {{"defs/stray.txt", "Enemy 1 { name a }\noops\nEnemy 2 { name b }\n"
                                          "Other 4 { Enemy 3 }\nEnemy 5 { name c }\n"
                                          "junk 12 Enemy 6 { name d }\ntrailing\n"}});
    zadDefBlockTable table;
    Defs_LoadBlocks(table, "Enemy");
    EXPECT_EQ(Contents(table), (std::map<int32, std::vector<Found>>{{1, {{"defs/stray.txt", "a"}}},
                                                                    {2, {{"defs/stray.txt", "b"}}},
                                                                    {5, {{"defs/stray.txt", "c"}}},
                                                                    {6, {{"defs/stray.txt", "d"}}}}));
    EXPECT_EQ(m_app.log, "Defs_LoadBlocks: defs/stray.txt, line 2: \"oops\" is not followed by a block\n"
                         "Defs_LoadBlocks: defs/stray.txt, line 6: \"junk\" is not followed by a block\n"
                         "Defs_LoadBlocks: defs/stray.txt, line 7: \"trailing\" is not followed by a block\n");
}

// The warning names the file and line the modder wrote: an included file by its own name, and
// lines counted with the comments and directives above them.
TEST_F(DefBlocksTest, StrayIdentifierIsReportedWhereItWasWritten)
{
    Mount("base.zpf", {{"defs/strays.txt", "/* 1\n 2\n 3\n 4\n 5\n 6\n 7\n 8\n 9 */\n#define NUMBER 1\n"
                                           "#include \"parts/strays.h\"\nEnemy NUMBER { name a }\n\nafter\n"},
                       {"defs/parts/strays.h", "// a header\n#define UNUSED 2\n\nlost\n"}});
    zadDefBlockTable table;
    Defs_LoadBlocks(table, "Enemy");
    EXPECT_EQ(Contents(table), (std::map<int32, std::vector<Found>>{{1, {{"defs/strays.txt", "a"}}}}));
    EXPECT_EQ(m_app.log, "Defs_LoadBlocks: defs/parts/strays.h, line 4: \"lost\" is not followed by a block\n"
                         "Defs_LoadBlocks: defs/strays.txt, line 14: \"after\" is not followed by a block\n");
}

// Blocks named by a string are passed over whole, their keys included, without a warning; an
// identifier among their keys never starts a block.
TEST_F(DefBlocksTest, BlocksNamedByAStringArePassedOverWithTheirKeys)
{
    Mount("base.zpf", {{"defs/waves.txt", "\"Wave One\" { count 3 Enemy 2 }\n"
                                          "\"Boss\" { model \"boss.mdl\" Enemy 4 }\n"
                                          "{ Enemy 5 }\n"
                                          "Enemy 8 { name e }\n"}});
    zadDefBlockTable table;
    Defs_LoadBlocks(table, "Enemy");
    EXPECT_EQ(Contents(table), (std::map<int32, std::vector<Found>>{{8, {{"defs/waves.txt", "e"}}}}));
    EXPECT_EQ(m_app.log, "");
}

TEST_F(DefBlocksTest, BlocksAcrossPackagesAndTheParseErrors)
{
    MountGame();
    Mount("mod.zpf", {{"defs/mod.txt", "Enemy 1 { name modded }\n"}});
    zadDefBlockTable table;
    Defs_LoadBlocks(table, "Enemy");
    const auto found = Contents(table);
    ASSERT_EQ(found.count(1), 1u);
    EXPECT_EQ(found.at(1).size(), 4u);
    // The newest package is listed first.
    EXPECT_EQ(found.at(1)[0], (Found{"defs/mod.txt", "modded"}));

    Mount("bad.zpf", {{"defs/bad.txt", "Enemy x { }\n"}});
    zadDefBlockTable bad;
    std::string message;
    try {
        Defs_LoadBlocks(bad, "Enemy");
    } catch (const zadException& e) {
        message = e.GetMessage();
    }
    EXPECT_NE(message.find("defs/bad.txt : x is not a number"), std::string::npos) << message;
    EXPECT_EQ(zadParser::GetUsedCount(), 0);
}

// Several block names at once give every table what its own call gives.
TEST_F(DefBlocksTest, SeveralNamesInOneRunMatchSeparateRuns)
{
    MountGame();
    const char* names[] = {"DoorSfx", "Enemy", "SP_Level", "MP_Level", "Pickup", "SpotFX"};
    zadDefBlockTable separate[6];
    zadDefBlockTable together[6];
    zadDefBlockTable* tables[6];
    for (int i = 0; i < 6; ++i) {
        Defs_LoadBlocks(separate[i], names[i]);
        tables[i] = &together[i];
    }
    Defs_LoadBlocks(tables, names, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Contents(together[i]), Contents(separate[i])) << names[i];
    }
    EXPECT_EQ(Contents(together[4]).size(), 1u);
}

} // namespace
