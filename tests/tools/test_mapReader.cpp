// ctest-process: shared
// The level map text reader: values, defaults and the edge cases of its syntax, the lookups of
// the import tables, and the refusal of malformed text with the parser's file and line.
#include "tools/mapReader.h"

#include "framework/exception.h"
#include "platform/platformApp.h"
#include "support/memoryPak.h"
#include "support/recordingApp.h"

#include <gtest/gtest.h>

#include <string>

using zadTest::ScopedMemoryPak;

namespace {

// Feeds short map texts to ReadCorvathMapTextFile and checks what comes out in two places: the
// groups in m_groups, and the other records in the process-wide tables behind ImportTables(). Each
// text goes into an in-memory pak and is read from there by Read; Refusal does the same for texts
// that must fail and turns the exception into its message. The platform app is swapped for a
// recording one while a test runs, so warnings can be matched as text. Both the tables and the app
// pointer outlive a test, which is why TearDown has to reset them.
class MapReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old app must be saved before the swap: m_app dies with the fixture, so a pointer
        // left on it would dangle in the next test of the same process.
        m_pSaved = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
    }
    void TearDown() override
    {
        // The tables are not part of the fixture, so records left in them would still be there
        // when the next test starts.
        ImportTables().Clear();
        zadPlatform::cApp = m_pSaved;
    }

    bool Read(const std::string& text)
    {
        // Cleared here so that a test reading several texts counts only the groups of the last
        // one.
        m_groups.Clear();
        // One path serves every text, so a loop over cases relies on the newest text replacing the
        // one before. The refusal test also looks for this name in the message.
        m_pak->Add("maps/test.map", text);
        return ReadCorvathMapTextFile("maps/test.map", m_groups);
    }
    // The parser's message of a text that must be refused.
    std::string Refusal(const std::string& text)
    {
        try {
            Read(text);
        } catch (const zadException& e) {
            return e.GetMessage();
        }
        // Matches none of the expected messages, so a text accepted by mistake fails the caller's
        // search. A read that returns false without throwing also ends here.
        return "(accepted)";
    }

    ScopedMemoryPak m_pak;
    RecordingApp m_app;
    zadPlatformApp* m_pSaved = nullptr;
    zadArray<zadImportGroup> m_groups;
    zadImportTables& t = ImportTables();
};

TEST_F(MapReaderTest, AFileOfCommentsOrOneThatIsMissingGivesNothing)
{
    ASSERT_TRUE(Read("// nothing\n/* at all */\n"));
    EXPECT_EQ(m_groups.Length(), 0u);
    EXPECT_EQ(t.pickupList.Length(), 0u);

    // Puts a pickup into the tables first, so that the empty list after the failed read shows they
    // were emptied and not merely never filled.
    Read("pickup { name \"a\" }");
    m_groups.Clear();
    EXPECT_FALSE(ReadCorvathMapTextFile("maps/missing.map", m_groups));
    EXPECT_EQ(t.pickupList.Length(), 0u); // the tables were emptied all the same
    EXPECT_TRUE(m_app.Contains("ReadCorvathMapTextFile: Unknown error while opening maps/missing.map"));
}

TEST_F(MapReaderTest, GroupsAndFacesKeepTheirValues)
{
    // Keywords are case-sensitive: "Group" is not "group", so it is passed over with its string.
    // The faces after it still belong to "a", and two groups come out, not three.
    ASSERT_TRUE(Read("group \"a\"\n"
                     "orientation 0 1 0 waterType 2 soundDistanceScale 0.5 caustics_green 0.25\n"
                     "Group \"skipped\"\n"
                     "face 3 \"textures\\\\walls/stone01.png\" 1 0 \"anim\" {\n"
                     "  1 2 3 0.5 0.25 300 2.9 -1\n  4 5 6 0 0 0 0 0\n  7 8 9 1 1 255 255 255 }\n"
                     "face 0 \"empty\" 0 1 \"\" { }\n"
                     "group \"b\""));
    ASSERT_EQ(m_groups.Length(), 2u);
    const zadImportGroup& a = m_groups[0];
    EXPECT_STREQ(a.name.c_str(), "a");
    EXPECT_EQ(a.orientation.y, 1.0f);
    EXPECT_EQ(a.waterType, 2);
    EXPECT_EQ(a.soundDistanceScale, 0.5f);
    // Only caustics_green is given, which sets element 1; element 0 keeps its default of 1.
    EXPECT_EQ(a.caustics[0], 1.0f);
    EXPECT_EQ(a.caustics[1], 0.25f);
    ASSERT_EQ(a.faces.Length(), 2u);
    const zadImportFace& f = a.faces[0];
    // Only the file name is kept of a path that mixes backslashes and a slash.
    EXPECT_STREQ(f.texture.c_str(), "stone01.png");
    // The first flag after the texture is nonSolid, the second transparent: 1 0 for this face, 0 1
    // for the next.
    EXPECT_TRUE(f.nonSolid);
    EXPECT_FALSE(f.transparent);
    EXPECT_STREQ(f.animInst.c_str(), "anim");
    ASSERT_EQ(f.vertices.Length(), 3u);
    EXPECT_EQ(f.vertices[0].z, 3.0f);
    EXPECT_EQ(f.vertices[0].v, 0.25f);
    EXPECT_EQ(f.vertices[0].r, 44); // 300, low 8 bits
    EXPECT_EQ(f.vertices[0].g, 2);  // 2.9 read as an int
    // The text has -1, whose low 8 bits are 255.
    EXPECT_EQ(f.vertices[0].b, 255);
    // A vertex has eight numbers, x y z u v r g b, so alpha is not in the text and comes out as
    // 255.
    EXPECT_EQ(f.vertices[0].a, 255);
    EXPECT_EQ(a.faces[1].vertices.Length(), 0u);
    EXPECT_TRUE(a.faces[1].transparent);
    EXPECT_EQ(m_groups[1].orientation.z, 1.0f); // defaults
    EXPECT_EQ(m_groups[1].soundDistanceScale, 1.0f);
}

TEST_F(MapReaderTest, RecordsTakeTheirKeysAndDefaultsAndSkipUnknownKeys)
{
    // The unknown key in the pickup is skipped along with its three numbers, and reading goes on
    // at "type". The other records give few keys, so that their defaults can be checked.
    ASSERT_TRUE(Read("pickup { name \"p\" origin 1 2 3 unknown 7 8 9 type 4 type 5 lifeSpan 2.5 }\n"
                     "bgobject { name \"b\" }\n"
                     "zoneArea { name \"z\" geometry 1 { 3 { 0 0 0 1 0 0 0 1 0 } } }\n"
                     "pathNode { name \"n\" links 2 { \"a\" \"b\" } links 1 { \"c\" } }\n"
                     "trigger_variables 1 { { name \"v\" initialValue 3 } }\n"
                     "condition { name \"c\" events 1 { { event 18 param1 \"a;;b;\" } } }\n"
                     "animCmds { name \"k\" cmds 3 { { 32773 \"2\" } { 1 \"x\" } { 32773 \"5\" } } }"));
    ASSERT_EQ(t.pickupList.Length(), 1u);
    const zadImportPickup& p = *t.pickupList[0];
    EXPECT_EQ(p.origin.z, 3.0f);
    EXPECT_EQ(p.type, 5); // the last value of a repeated key
    EXPECT_EQ(p.lifeSpan, 2.5f);
    EXPECT_EQ(t.bgObjectList[0]->requirePickup, -1);
    EXPECT_EQ(t.bgObjectList[0]->openedBy, 3);
    EXPECT_EQ(t.zoneAreaList[0]->playerPrimary, -1);
    EXPECT_EQ(t.zoneAreaList[0]->enemySecondary, -1);
    ASSERT_EQ(t.zoneAreaList[0]->geometry.Length(), 1u);
    EXPECT_EQ(t.zoneAreaList[0]->geometry[0]->NumPoints(), 3u);
    ASSERT_EQ(t.pathNodeList[0]->links.Length(), 1u); // a repeated list replaces the whole list
    EXPECT_STREQ(t.pathNodeList[0]->links[0].c_str(), "c");
    EXPECT_EQ(t.triggerVarList[0]->initialValue, 3);
    const zadImportEvent& e = *t.conditionList[0]->events[0];
    EXPECT_EQ(e.event, 18);
    EXPECT_STREQ(e.params[0].c_str(), "a");
    EXPECT_STREQ(e.params[1].c_str(), "");
    EXPECT_STREQ(e.params[2].c_str(), "b");
    EXPECT_STREQ(e.params[3].c_str(), ""); // a trailing ';' adds no piece
    zadArray<int32> frames;
    // Of the three commands only the two numbered 32773 count, and their strings are collected as
    // the numbers 2 and 5. Command 1 with "x" adds nothing.
    EXPECT_EQ(t.animCmdsList[0]->CountCommands(&frames), 2);
    ASSERT_EQ(frames.Length(), 2u);
    EXPECT_EQ(frames[1], 5);
    // An event is reachable from its condition and also listed in the shared eventList.
    EXPECT_EQ(t.eventList.Length(), 1u);
}

TEST_F(MapReaderTest, EventParametersSplitAtSemicolons)
{
    struct Case {
        const char* text;
        std::vector<std::string> params;
    };
    // Piece i holds the text of i, so slot 63 must read "63"; any later piece written over it
    // would show.
    std::string many;
    for (int i = 0; i < 70; ++i) {
        many += std::to_string(i) + ";";
    }
    const Case cases[] = {{"a;b;c", {"a", "b", "c"}}, {"a", {"a"}}, {"a;;b", {"a", "", "b"}}, {"a;", {"a", ""}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each read starts with emptied tables, so eventList[0] is the event of this case.
        ASSERT_TRUE(Read(std::string("condition { events 1 { { param1 \"") + c.text + "\" } } }"));
        const zadImportEvent& e = *t.eventList[0];
        for (size_t i = 0; i < c.params.size(); ++i) {
            EXPECT_STREQ(e.params[i].c_str(), c.params[i].c_str()) << i;
        }
    }
    ASSERT_TRUE(Read("condition { events 1 { { param1 \"" + many + "\" } } }"));
    EXPECT_STREQ(t.eventList[0]->params[63].c_str(), "63"); // pieces beyond the 64th are dropped
}

TEST_F(MapReaderTest, ReplacedModsEventsAndVariablesLeaveTheirListsAndIndexes)
{
    ASSERT_TRUE(Read("pickup { name \"p\" triggerMod 0 2 { { variable \"a\" } { variable \"b\" value 2 } }\n"
                     "  triggerMod 0 1 { { variable \"c\" delay 0.5 } } }\n"
                     "bgobject { triggerMod 4 1 { { variable \"d\" } } triggerMod 4 0 { } }\n"
                     "condition { events 2 { { event 1 } { event 2 } } events 1 { { event 3 } } }\n"
                     "trigger_variables 1 { { name \"old\" } }\n"
                     "trigger_variables 1 { { name \"new\" } }"));
    // Four mods are read and one is left: "c" replaced "a" and "b" in slot 0 of the pickup, and
    // the count of 0 removed "d" from slot 4 of the bgobject.
    ASSERT_EQ(t.triggerModList.Length(), 1u);
    EXPECT_STREQ(t.triggerModList[0]->variable.c_str(), "c");
    EXPECT_EQ(t.triggerModList[0]->delay, 0.5f);
    EXPECT_EQ(t.pickupList[0]->triggerMod[0].mods.Length(), 1u);
    EXPECT_EQ(t.bgObjectList[0]->triggerMod[4].mods.Length(), 0u); // emptied by a count of 0
    // The second events list replaced the first, so events 1 and 2 must be gone from the shared
    // list too, not only from the condition.
    ASSERT_EQ(t.eventList.Length(), 1u);
    EXPECT_EQ(t.eventList[0]->event, 3);
    EXPECT_EQ(t.triggerVarIndex.IndexOf("new"), 0);
    EXPECT_EQ(t.triggerVarIndex.Length(), 1u);
    // Emptied so that the warning found below can only come from the lookup of "old".
    m_app.log.clear();
    EXPECT_EQ(t.triggerVarIndex.IndexOf("old"), -1);
    EXPECT_TRUE(m_app.Contains("No object named 'old' was found"));
}

TEST_F(MapReaderTest, LookupsFindTheLaterOfTwoNamesAndWarnForUnknownOnes)
{
    ASSERT_TRUE(Read("enemy { name \"x\" } enemy { name \"y\" } enemy { name \"x\" nmeType 7 } enemy { }"));
    EXPECT_EQ(t.enemyList.Length(), 4u);
    // Positions count from 0 in reading order: "x" is at 0 and 2, and the later one wins.
    EXPECT_EQ(t.enemyIndex.IndexOf("x"), 2);
    EXPECT_EQ(t.enemyIndex.IndexOf("y"), 1);
    EXPECT_EQ(t.enemyIndex.IndexOf("X"), -1); // names match exactly
    EXPECT_TRUE(m_app.Contains("No object named 'X' was found"));
    m_app.log.clear();
    // An empty name finds nothing and logs nothing, even though the fourth enemy has no name.
    EXPECT_EQ(t.enemyIndex.IndexOf(""), -1);
    EXPECT_EQ(m_app.log, "");
    EXPECT_EQ(Import_IndexOfRecord(t.eventList, static_cast<const zadImportEvent*>(nullptr)), -1);
}

TEST_F(MapReaderTest, ABlockCutOffByTheEndOfTheTextKeepsWhatWasRead)
{
    // The pickup lacks its closing brace. Contrast the last case of the refusal table, where a
    // list ends before its stated count is reached and the text is refused.
    ASSERT_TRUE(Read("group \"g\" pickup { name \"p\" type 3"));
    ASSERT_EQ(t.pickupList.Length(), 1u);
    EXPECT_EQ(t.pickupList[0]->type, 3);
    EXPECT_EQ(m_groups.Length(), 1u);
}

TEST_F(MapReaderTest, MalformedTextIsRefusedWithTheFileAndLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Each message is a fragment of the full one. In the first case the face states one vertex of
    // eight numbers, so the ninth 0 stands where the closing brace belongs. Counts are held
    // against the text that is left, so a huge count fails with its own message.
    const Case cases[] = {
        {"group \"g\"\nface 1 \"t\" 0 0 \"\" { 0 0 0 0 0 0 0 0 0 }", "Expected }, but found: 0"},
        {"pickup { origin 1 x 3 }", "x is not a float"},
        {"pickup { type \"a\" }", "a is not a number"},
        {"group g", "Expected a string, but found: g"},
        {"pickup name", "Expected {, but found: name"},
        {"face 3 \"t\" 0 0 \"\" { }", "face before the first group"},
        {"orientation 0 0 1", "orientation before the first group"},
        {"pickup { triggerMod 1 1 { { } } }", "the triggerMod slot 1 is not one of the record's 1 slots"},
        {"bgobject { triggerMod -1 0 { } }", "the triggerMod slot -1"},
        {"pathNode { links -2 { } }", "the count -2 is negative"},
        {"group \"g\" face 100000 \"t\" 0 0 \"\" { }", "the count 100000 is larger than the text that is left"},
        {"trigger_variables 99999999 { }", "larger than the text that is left"},
        {"condition { events 2 { { event 1 } }", "Expected {, but found: }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string message = Refusal(c.text);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(message.find("maps/test.map"), std::string::npos) << message;
        EXPECT_NE(message.find("(line = "), std::string::npos) << message;
    }
    // A number too large for a float.
    const std::string huge = "pickup { lifeSpan 1" + std::string(60, '0') + " }";
    // The number is a 1 followed by 60 zeros, far above the largest float of about 3.4e38.
    EXPECT_NE(Refusal(huge).find("is not a finite number"), std::string::npos) << Refusal(huge);
    const std::string message = Refusal("group \"g\"\n\n\npickup { type x }");
    EXPECT_NE(message.find("line = 4"), std::string::npos) << message;
}

} // namespace
