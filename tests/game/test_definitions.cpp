// ctest-process: shared
// The definition tables: each reader over definition text (through the real lexer), its
// defaults, conversions and merge rules, its lookups, and the whole set loaded at game start from
// a real package through the preprocessor.
#include "game/defs/animSeqDef.h"
#include "game/defs/bikeComputerDef.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/definitions.h"
#include "game/defs/doorSfxDef.h"
#include "game/defs/enemyDef.h"
#include "game/defs/enemyGunDef.h"
#include "game/defs/firePositionDef.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/pickupDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/defs/splashDef.h"
#include "game/defs/spotFxDef.h"

#include "core/archive.h"
#include "support/definitionTables.h"
#include "support/defsHelpers.h"
#include "framework/delegate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using defsTest::Members;

// Every parsed text goes by this name. The error messages expected in the syntax error test spell
// it out, so both change together.
constexpr const char* kFile = "defs/test.txt";

// Reads text as a whole definition file into a table of its own.
template <typename Table>
void ReadText(Table& table, const char* text)
{
    // The parsed file lives only for this call. The tests look entries up after it is gone, so a
    // table must not lean on it once ReadDefinitions returns.
    zadDefFile file;
    Defs_ParseText(kFile, text, file);
    table.ReadDefinitions(file);
}

// Only gathers the numbered blocks. No entry exists until ApplyBlocks merges them, so a test can
// fill a block table in several calls first.
void ReadBlocks(zadDefBlockTable& blocks, const char* blockName, const char* text)
{
    Defs_ReadBlocksFromText(blocks, blockName, kFile, text);
}

// Records what the tables ask of the rest of the game.
class RecordingHooks : public zadDefinitionHooks {
public:
    // Each call appends one element, so comparing with a one-element vector checks both the count
    // asked for and that it was asked for just once.
    void ResizePickupCounts(uint32 count) override { resizes.push_back(count); }
    // Takes the levels from the process-wide table at the moment of the call. The game start test
    // can thus tell that the level table was already filled when the mission texts were asked for;
    // a call that came too early would record too few.
    void PreloadMissionTexts() override
    {
        ++preloads;
        zadArray<zadMapInfo*> sp;
        zadArray<zadMapInfo*> mp;
        zadMapInfoDefinition::GetSPLevels(sp);
        zadMapInfoDefinition::GetMPLevels(mp);
        preloadedLevels = sp.Length() + mp.Length();
    }
    std::vector<uint32> resizes;
    int preloads = 0;
    uint32 preloadedLevels = 0;
};

// While it lives, an event of the process-wide table has only the callbacks connected during its
// life: those an earlier test of the process left there (a game start-up connects the glue, the
// sound, particle and translation readers, the definitions) are set aside. When it goes, the
// event's callbacks are again those it found.
class SetAsideListeners {
public:
    explicit SetAsideListeners(const char* name) : m_name(name)
    {
        // The qualified Base calls go straight to the base table's functions, whatever
        // zadDelegateTable itself declares under the same names.
        if (const zadDelegateTable::Base::Node* node = Table().zadDelegateTable::Base::Find(m_name)) {
            // node points into the table, so its value is copied out before Remove takes the entry
            // away.
            m_earlier = node->value;
            Table().zadDelegateTable::Base::Remove(m_name);
        }
    }
    ~SetAsideListeners()
    {
        // What was connected during the guard's life goes first, so that the earlier callbacks
        // come back alone and are not mixed with it.
        Table().zadDelegateTable::Base::Remove(m_name);
        if (m_earlier.IsValid()) {
            Table().zadDelegateTable::Base::Add(m_name, m_earlier);
        }
    }
    // Not copyable: a second guard for the same event would remove and restore its callbacks a
    // second time.
    SetAsideListeners(const SetAsideListeners&) = delete;
    SetAsideListeners& operator=(const SetAsideListeners&) = delete;

private:
    static zadDelegateTable& Table() { return zadDelegateTable::GetGlobal(); }

    zadStr m_name;
    // Stays invalid when the event had no entry at construction. The destructor then adds nothing
    // and the event is left without callbacks.
    zadDelegateTable::CallbackPtr m_earlier;
};

// Puts a recorder in the place of the game's hooks for the length of one test. GoogleTest builds a
// new fixture object for each test, so the recorded counts start from zero every time.
class DefinitionsTest : public defsTest::PackageFixture {
protected:
    void SetUp() override
    {
        PackageFixture::SetUp();
        // The earlier pointer is kept rather than assumed to be null, since the process is shared
        // with other tests that may have set it.
        m_previousHooks = zad::cDefinitionHooks;
        zad::cDefinitionHooks = &m_hooks;
    }
    void TearDown() override
    {
        // m_hooks dies with this fixture. Without this line the global pointer would dangle, and
        // the next table applied in the same process would call through it.
        zad::cDefinitionHooks = m_previousHooks;
        PackageFixture::TearDown();
    }
    RecordingHooks m_hooks;
    zadDefinitionHooks* m_previousHooks = nullptr;
};

// ---- common rules ---------------------------------------------------------------------------

TEST_F(DefinitionsTest, WholeFilesFollowTheCommonReadingRules)
{
    zadEnemyGunDefinition guns;
    ReadText(guns, "Twice { range 10 bAutoAim 1 primaryWeaponDef A }\n"
                   "42 ; Between { range 5 }\n"   // a number and punctuation between definitions
                   "Twice { range 20 }\n"         // the last definition of a name wins whole
                   "Repeat { range 1 range 2 }\n" // a key given twice reads as its last value
                   "Words { bAutoAim true bPreciseRotation 2 }\n"
                   "Mine { range 7 }\n"
                   "\"Quoted name\" { range 3 }\n");
    ASSERT_NE(guns.Lookup("Twice"), nullptr);
    EXPECT_EQ(guns.Lookup("Twice")->range, 20.0f);
    // The second definition gives range alone, so bAutoAim falls back to its default instead of
    // keeping the 1 of the first.
    EXPECT_FALSE(guns.Lookup("Twice")->bAutoAim);
    EXPECT_EQ(guns.Lookup("Twice")->primaryWeaponDef.c_str(), std::string("")); // not kept from the first
    ASSERT_NE(guns.Lookup("Between"), nullptr);
    EXPECT_EQ(guns.Lookup("Between")->range, 5.0f);
    EXPECT_EQ(guns.Lookup("Repeat")->range, 2.0f);
    // Flags are read as numbers: the word true gives 0 and leaves the flag off, while 2 is not
    // zero and sets it.
    EXPECT_FALSE(guns.Lookup("Words")->bAutoAim);
    EXPECT_TRUE(guns.Lookup("Words")->bPreciseRotation);
    // Names match by exact letter case, and a null name is accepted and finds nothing.
    EXPECT_EQ(guns.Lookup("mine"), nullptr);
    EXPECT_NE(guns.Lookup("Mine"), nullptr);
    EXPECT_NE(guns.Lookup("Quoted name"), nullptr);
    EXPECT_EQ(guns.Lookup(nullptr), nullptr);
}

TEST_F(DefinitionsTest, SyntaxErrorNamesTheFileAndLine)
{
    struct Case {
        std::string text;
        const char* message;
        int line;
    };
    const Case cases[] = {
        {"Good { a 1 }\nBad a 1 }\n", "defs/test.txt : Expected {, but found: a", 2},
        {"Good { a 1 }\n\nBad { a \"" + std::string(600, 'x') + "\" }\n", "defs/test.txt : string is too long", 3},
        {"Good { a 1 }\n\n\nBad { a ` }\n", "defs/test.txt : Unknown symbol: `", 4},
    };
    for (const Case& c : cases) {
        // A fresh table and an empty message for each case. If nothing is thrown, caught stays
        // empty and the searches below fail instead of passing on an earlier message.
        zadEnemyGunDefinition guns;
        std::string caught;
        try {
            ReadText(guns, c.text.c_str());
        } catch (const zadException& e) {
            caught = e.GetMessage();
        }
        EXPECT_NE(caught.find(c.message), std::string::npos) << caught;
        EXPECT_NE(caught.find("(line = " + std::to_string(c.line) + ","), std::string::npos) << caught;
    }
    // The number of a block is checked while the blocks are gathered, so the error comes before
    // any table applies them.
    zadDefBlockTable blocks;
    std::string caught;
    try {
        ReadBlocks(blocks, "Enemy", "Enemy 1 { a 1 }\nEnemy x { }\n");
    } catch (const zadException& e) {
        caught = e.GetMessage();
    }
    EXPECT_NE(caught.find("defs/test.txt : x is not a number\n(line = 2"), std::string::npos) << caught;
    // Four readings above ended in a throw. None of them may leave a parser counted as used, or
    // the count would grow with every bad file.
    EXPECT_EQ(zadParser::GetUsedCount(), 0);
}

// ---- conversions with the numbers of the tables --------------------------------------------

TEST_F(DefinitionsTest, ConversionsOfTimesAnglesAndScales)
{
    zadEnemyGunDefinition guns;
    // Times are scaled by about 60/71, so 71 comes out as 60. Angles turn from degrees into
    // radians, so 90 becomes half of pi and keeps its sign when negative.
    ReadText(guns, "G { reloadTime 71 burstMasterTime 71 baseAngleOffset 90 turretAngleOffset -90 }\n"
                   "Empty { }\n");
    const zadEnemyGunInfo* g = guns.Lookup("G");
    // EXPECT_EQ compares floats exactly. 60.000004f is the float next above 60, so a change in the
    // order of the multiplications can fail this line even when the result looks equal.
    EXPECT_EQ(g->reloadTime, 60.000004f);
    EXPECT_EQ(g->burstMasterTime, 60.000004f);
    EXPECT_EQ(g->baseAngleOffset, 1.57079637f); // shown as 1.5707963
    EXPECT_EQ(g->turretAngleOffset, -1.57079637f);
    const zadEnemyGunInfo* e = guns.Lookup("Empty");
    // Absent keys do not all read as 0: the three turning values default to 1, the others checked
    // here to 0 or null.
    EXPECT_EQ(e->maxSpeedTurn, 1.0f);
    EXPECT_EQ(e->accelerationTurn, 1.0f);
    EXPECT_EQ(e->deaccelerationTurn, 1.0f);
    EXPECT_EQ(e->reloadTime, 0.0f);
    EXPECT_EQ(e->powerLevel, 0);
    EXPECT_EQ(e->primaryWeapon, nullptr);

    zadAnimSeqDefinition anims;
    ReadText(anims, "A { startTime_1 1 endTime_1 2 }\n"
                    "ThreeTwo { startTime_1 0 startTime_2 1 startTime_3 2 endTime_1 1 endTime_2 2 }\n"
                    "Gap { startTime_1 1 startTime_3 3 endTime_1 2 endTime_2 4 endTime_3 5 }\n"
                    "Twice { startTime_1 1 endTime_1 1 startTime_2 2 endTime_2 2 }\n"
                    "Twice { startTime_1 3 endTime_1 3 }\n"
                    "NoEnd { startTime_1 1 }\n");
    ASSERT_EQ(anims.Lookup("A")->Length(), 1u);
    // A time of 1 becomes about 50.704, which is 60 times the 60/71 used for the gun times, so 2
    // becomes about 101.408.
    EXPECT_EQ((*anims.Lookup("A"))[0].startTime, 50.704227f);
    EXPECT_EQ((*anims.Lookup("A"))[0].endTime, 101.408455f);
    // Start and end times are paired by number from _1 upwards, and the list stops at the first
    // number that lacks either. ThreeTwo has no endTime_3 and keeps 2 pairs. Gap has no
    // startTime_2, so its third pair is not reached and 1 remains.
    EXPECT_EQ(anims.Lookup("ThreeTwo")->Length(), 2u);
    EXPECT_EQ(anims.Lookup("Gap")->Length(), 1u);
    // The later definition replaces the earlier one whole. Merged, the two would give 2 pairs,
    // with the second taken from the first text.
    ASSERT_EQ(anims.Lookup("Twice")->Length(), 1u);
    EXPECT_EQ((*anims.Lookup("Twice"))[0].startTime, 3.0f * 50.704227f);
    // A definition without one complete pair still gets an entry, so callers must check its length
    // and not just the pointer.
    EXPECT_EQ(anims.Lookup("NoEnd")->Length(), 0u);

    zadBikeModDefinition mods;
    // Kept in a variable because the same text is read a second time at the end of the test.
    const char* text = "None { }\n"
                       "Fast { maxSpeed.move 2 autoLevel 0 MaxSpeed.Move 5 }\n"
                       "Nitro { startNitro 40 }\nOver { startNitro 250 }\nUnder { startNitro -5 }\n"
                       "NotANumber { startNitro nan }\n";
    ReadText(mods, text);
    const zadBikeModInfo* none = mods.Lookup("None");
    // Holds a reference into the table's entry, not a copy, so the rows are compared before the
    // text is read again.
    struct Axis {
        const zadBikeModAxis& axis;
        float speed, acceleration, deacceleration;
    };
    // An empty definition shows the scaled bases themselves, each standing for a factor of 1. The
    // turbo speed is twice the move speed: 2 x 13.312499 = 26.624998.
    const Axis bases[] = {
        {none->move, 13.312499f, 0.065f, 0.0611f}, {none->turbo, 26.624998f, 0.13f, 0.1151f},
        {none->turn, 3.1062498f, 0.065f, 0.0611f}, {none->roll, 2.21875f, 0.25f, 0.2f},
        {none->bank, 35.5f, 0.03f, 0.03f},
    };
    for (const Axis& a : bases) {
        EXPECT_EQ(a.axis.maxSpeed, a.speed);
        EXPECT_EQ(a.axis.acceleration, a.acceleration);
        EXPECT_EQ(a.axis.deacceleration, a.deacceleration);
    }
    // Checks the literal used above: it must be the float just below 13.3125, because the exact
    // comparison would fail with 13.3125 itself.
    EXPECT_EQ(13.312499f, std::nextafter(13.3125f, 0.0f));
    EXPECT_EQ(none->startShield, 128.0f);
    EXPECT_EQ(none->startHull, 128.0f);
    EXPECT_EQ(none->autoLevel, 1.0f);
    // startNitro is a gauge value as it stands (0 to 100), 0 when absent or not a number.
    const std::pair<const char*, float> nitro[] = {
        {"None", 0.0f}, {"Nitro", 40.0f}, {"Over", 100.0f}, {"Under", 0.0f}, {"NotANumber", 0.0f}};
    // The value is held within the gauge: 250 is cut to 100 and -5 is raised to 0.
    for (const auto& [name, value] : nitro) {
        EXPECT_EQ(mods.Lookup(name)->startNitro, value) << name;
    }
    // A factor of 2 on the base of 13.312499. Had MaxSpeed.Move been taken as the same key, its 5
    // would have won as the last value.
    EXPECT_EQ(mods.Lookup("Fast")->move.maxSpeed, 26.624998f); // the letter-case variant is not read
    // A written 0 is kept apart from an absent key, whose default is 1.
    EXPECT_EQ(mods.Lookup("Fast")->autoLevel, 0.0f);
    // Reading the same file again does not scale twice.
    ReadText(mods, text);
    EXPECT_EQ(mods.Lookup("Fast")->move.maxSpeed, 26.624998f);
    EXPECT_EQ(mods.Lookup("None")->startShield, 128.0f);
    EXPECT_EQ(mods.Lookup("Nitro")->startNitro, 40.0f);
}

// ---- numbered blocks ------------------------------------------------------------------------

TEST_F(DefinitionsTest, EnemiesMergeBlocksOfOneNumber)
{
    zadDefBlockTable blocks;
    // Number 7 appears twice to show how blocks merge, 8 and 9 differ in their fire-position
    // names, and -3 checks a negative number.
    ReadBlocks(blocks, "Enemy",
               "Enemy 1 { model m.cob brainClass zadCorvathAIBrainFly }\n"
               "Enemy 2 { ai.thinkTime 71 primaryFireRate 71 ai.retreatTime 71 viewCone 45 }\n"
               "Enemy 7 { ai.bRetreat 1 gun_1 g1 shield 50 model first.cob turretBaseComponent_1 4 }\n"
               "Enemy 7 { ai.bCloak 1 gun_1 g2 gunAimPositions_1 \"1 2 3\" }\n"
               "Enemy 8 { gun_1 a gun_2 b gun_3 c gunPositionDef_1 p gunPositionDef_2 q }\n"
               "Enemy 9 { gun_1 a gun_2 b }\n"
               "Enemy -3 { shield 4 }\n");
    zadEnemyInfoDefinition enemies;
    enemies.ApplyBlocks(blocks);

    const zadEnemyInfo* e1 = enemies.Lookup(1);
    ASSERT_NE(e1, nullptr);
    EXPECT_STREQ(e1->model.c_str(), "m.cob");
    EXPECT_EQ(e1->maxSpeedMove, 1.0f);
    EXPECT_EQ(e1->accelerationMove, 1.0f);
    EXPECT_EQ(e1->deaccelerationTurn, 1.0f);
    // The two identifiers default to -1, so that 0 stays usable as a real one, while the plain
    // amounts below default to 0.
    EXPECT_EQ(e1->statID, -1);
    EXPECT_EQ(e1->galleryID, -1);
    EXPECT_EQ(e1->galleryScale, 1.0f);
    EXPECT_EQ(e1->shield, 0);
    EXPECT_EQ(e1->aiFlags, 0u);
    EXPECT_EQ(e1->gun.Length(), 0u);

    const zadEnemyInfo* e2 = enemies.Lookup(2);
    EXPECT_EQ(e2->thinkTime, 60.000004f);
    EXPECT_EQ(e2->primaryFireRate, 60.000004f);
    EXPECT_EQ(e2->retreatTime, 60.000004f);
    EXPECT_EQ(e2->viewCone, 45.0f); // degrees as read

    const zadEnemyInfo* e7 = enemies.Lookup(7);
    EXPECT_EQ(e7->aiFlags, AI_CLOAK); // flags come from the last block: bit 20 only
    EXPECT_EQ(e7->aiFlags, 1u << 20);
    EXPECT_EQ(e7->shield, 0); // the last block has no shield: its default
    // Unlike shield, the model survives from the first block because the last one does not name
    // it. Which of the two rules a field follows must be kept when a field is added or moved.
    EXPECT_STREQ(e7->model.c_str(), "first.cob");
    // Guns collect across blocks instead of replacing each other by number: both blocks write
    // gun_1, and the result is g1 followed by g2.
    ASSERT_EQ(e7->gun.Length(), 2u);
    EXPECT_STREQ(e7->gun[0].c_str(), "g1");
    EXPECT_STREQ(e7->gun[1].c_str(), "g2");
    EXPECT_EQ(e7->turretBaseComponent.Length(), 1u);
    ASSERT_EQ(e7->gunAimPositions.Length(), 1u);
    EXPECT_EQ(e7->gunAimPositions[0].z, 3.0f);

    const zadEnemyInfo* e8 = enemies.Lookup(8);
    // Three guns share two fire-position names. An index past the end takes the last name, so gun
    // 2 gets q just as gun 1 does.
    EXPECT_STREQ(e8->GetGunPositionDef(0), "p");
    EXPECT_STREQ(e8->GetGunPositionDef(1), "q");
    EXPECT_STREQ(e8->GetGunPositionDef(2), "q");
    // Guns without any fire-position name get none, not item -1.
    EXPECT_EQ(enemies.Lookup(9)->GetGunPositionDef(0), nullptr);
    EXPECT_EQ(enemies.Lookup(9)->GetGunPositionDef(1), nullptr);

    // Numbers are stored as uint32, so block -3 is found under 4294967293. The field itself stays
    // signed.
    EXPECT_EQ(enemies.Lookup(static_cast<uint32>(-3))->shield, 4);
    EXPECT_EQ(enemies.Lookup(4), nullptr);
}

TEST_F(DefinitionsTest, DoorSoundsAndSpotEffectsKeepOrResetTheirFields)
{
    zadDoorSfxInfoDefinition doors;
    // Block 3 comes twice to show the merge, 4 already carries a path and an extension, and -1
    // checks the widest key.
    ReadBlocks(doors.GetBlocks(), "DoorSfx",
               "DoorSfx 3 { open hiss_a closed clank }\n"
               "DoorSfx 3 { open hiss_b }\n"
               "DoorSfx 4 { open \"sounds/x.zsnd\" }\n"
               "DoorSfx -1 { closing c }\n");
    doors.ApplyBlocks();
    const zadDoorSfxInfo* d3 = doors.Lookup(3);
    ASSERT_NE(d3, nullptr);
    EXPECT_STREQ(d3->open.c_str(), "sounds/shaders/hiss_b.zsnd");
    // The second block has no closed key, so the first block's sound stays. The folder and
    // extension are put around it once, not again when the second block is applied.
    EXPECT_STREQ(d3->closed.c_str(), "sounds/shaders/clank.zsnd");
    // A sound that was never named stays empty. It is not turned into a path made of the folder
    // and extension alone, so callers can test for an empty string.
    EXPECT_STREQ(d3->startOpening.c_str(), "");
    // The folder and extension are added whatever the text holds, so definitions must give bare
    // sound names.
    EXPECT_STREQ(doors.Lookup(4)->open.c_str(), "sounds/shaders/sounds/x.zsnd.zsnd");
    // A door's number -1, widened with its sign, finds the block numbered -1.
    const int16 doorNumber = -1;
    ASSERT_NE(doors.Lookup(static_cast<uint32>(static_cast<int32>(doorNumber))), nullptr);
    EXPECT_STREQ(doors.Lookup(0xFFFFFFFFu)->closing.c_str(), "sounds/shaders/c.zsnd");

    zadDefBlockTable blocks;
    ReadBlocks(blocks, "SpotFX",
               "SpotFX 1 { particle p.particle }\n"
               "SpotFX 5 { loopingSfx 12 particle a bDoneOnce 1 }\n"
               "SpotFX 5 { bTickAlways 1 }\n");
    zadCorvathSpotFXInfoDefinition effects;
    effects.ApplyBlocks(blocks);
    const zadCorvathSpotFXInfo* s1 = effects.Lookup(1);
    EXPECT_STREQ(s1->particle.c_str(), "p.particle");
    // Absent sound numbers read as -1 here, not 0, since 0 could be a real one.
    EXPECT_EQ(s1->loopingSfx, -1);
    EXPECT_EQ(s1->loopSfxVolume, 1.0f);
    EXPECT_EQ(s1->loopSfxPitch, -1.0f);
    EXPECT_FALSE(s1->bDoneOnce || s1->bTickAlways || s1->bTickIfVisible || s1->bVisibleToAnyPlayer ||
                 s1->bDoneOnceSFXOnly || s1->bAfterBurner);
    // The type is the number of the block, not a key of the text.
    EXPECT_EQ(s1->type, 1);
    const zadCorvathSpotFXInfo* s5 = effects.Lookup(5);
    // The last block has no loopingSfx, so the 12 of the first gives way to the default. The
    // particle name stays, and bDoneOnce falls back to false.
    EXPECT_EQ(s5->loopingSfx, -1);
    EXPECT_STREQ(s5->particle.c_str(), "a");
    EXPECT_TRUE(s5->bTickAlways);
    EXPECT_FALSE(s5->bDoneOnce);
}

TEST_F(DefinitionsTest, LevelsByNumberRunAndMapName)
{
    zadMapInfoDefinition levels;
    // Single-player and multiplayer blocks are gathered in two tables but fill one set of entries,
    // which is why number 5 is given in both.
    ReadBlocks(levels.GetSPLevelBlocks(), "SP_Level",
               "SP_Level 0 { filename alpha musictrack 3 bUnlocked 1 }\n"
               "SP_Level 1 { filename beta requiredMapCompletion 4 minCrystals 10 }\n"
               "SP_Level 3 { filename delta }\n"
               "SP_Level 2 { filename a musictrack 5 endSplashDemo S }\n"
               "SP_Level 2 { filename b }\n"
               "SP_Level 5 { filename shared }\n");
    ReadBlocks(levels.GetMPLevelBlocks(), "MP_Level",
               "MP_Level 201 { filename arena musictrack 7 requiredMapCompletion 3 }\n"
               "MP_Level 5 { filename sharedmp musictrack 9 }\n");
    // Applies both block tables, yet asks for the mission texts just once.
    levels.ApplyBlocks();
    EXPECT_EQ(m_hooks.preloads, 1);

    zadArray<zadMapInfo*> run;
    // The run goes up from the given number and stops at the first one without an entry. Number 4
    // is absent, so 5 is left out even though it exists.
    levels.AppendRun(0, run);
    ASSERT_EQ(run.Length(), 4u); // 0 to 3: entry 2 fills the gap
    levels.AppendRun(0, run);
    EXPECT_EQ(run.Length(), 8u); // appended, not cleared
    zadArray<zadMapInfo*> mp;
    levels.AppendRun(zadMapInfoDefinition::kFirstMPLevel, mp);
    EXPECT_EQ(mp.Length(), 0u); // no level 200: nothing, whatever higher numbers exist
    ASSERT_NE(levels.Lookup(201), nullptr);

    const zadMapInfo* l0 = levels.Lookup(0);
    EXPECT_STREQ(l0->filename.c_str(), "alpha");
    EXPECT_EQ(l0->musictrack, 3);
    EXPECT_TRUE(l0->bUnlocked);
    // A single-player level without these keys gets -1 for both, which tells an absent condition
    // from a written 0.
    EXPECT_EQ(l0->requiredMapCompletion, -1);
    EXPECT_EQ(l0->minCrystals, -1);
    EXPECT_EQ(levels.Lookup(1)->requiredMapCompletion, 4);
    EXPECT_EQ(levels.Lookup(1)->minCrystals, 10);
    const zadMapInfo* l2 = levels.Lookup(2);
    EXPECT_STREQ(l2->filename.c_str(), "b");
    // Number 2 merges two blocks: filename comes from the last, musictrack falls back to 0 because
    // the last one lacks it, and endSplashDemo keeps the S of the first.
    EXPECT_EQ(l2->musictrack, 0);
    EXPECT_STREQ(l2->endSplashDemo.c_str(), "S");
    EXPECT_EQ(l2->index, 2);

    // File names are compared without regard to letter case, unlike the names in the named tables.
    EXPECT_EQ(levels.FindInBlocks(levels.GetSPLevelBlocks(), "ALPHA"), l0);
    // The search reads the blocks, not the merged entry. Level 2 now carries the filename b, but
    // its first block says a, so both names lead to it.
    EXPECT_EQ(levels.FindInBlocks(levels.GetSPLevelBlocks(), "a"), l2);
    EXPECT_EQ(levels.FindInBlocks(levels.GetSPLevelBlocks(), "B"), l2);
    EXPECT_EQ(levels.FindInBlocks(levels.GetSPLevelBlocks(), "arena"), nullptr);
    EXPECT_EQ(levels.FindInBlocks(levels.GetMPLevelBlocks(), "Arena"), levels.Lookup(201));
    // The whole name has to match, so a mere beginning finds nothing, and neither does null.
    EXPECT_EQ(levels.FindInBlocks(levels.GetSPLevelBlocks(), "alph"), nullptr);
    EXPECT_EQ(levels.FindInBlocks(levels.GetSPLevelBlocks(), nullptr), nullptr);

    // An entry made only of multiplayer blocks.
    const zadMapInfo* l201 = levels.Lookup(201);
    // The text of 201 says 3, yet the entry has 0: this key has no effect in a multiplayer block.
    // The -1 defaults belong to single-player blocks, so an entry without any of those starts from
    // 0.
    EXPECT_EQ(l201->requiredMapCompletion, 0);
    EXPECT_EQ(l201->minCrystals, 0);
    EXPECT_FALSE(l201->bUnlocked);
    EXPECT_EQ(l201->musictrack, 7);
    // A single-player and a multiplayer block of one number share the entry; multiplayer last.
    EXPECT_STREQ(levels.Lookup(5)->filename.c_str(), "sharedmp");
    EXPECT_EQ(levels.Lookup(5)->musictrack, 9);
    // The -1 was set by the single-player block of number 5, and the multiplayer block applied
    // after it leaves this field alone.
    EXPECT_EQ(levels.Lookup(5)->minCrystals, -1);
}

TEST_F(DefinitionsTest, PickupsMergeFindAndSizeThePlayersCounters)
{
    zadPickupInfoDefinition pickups;
    std::string text;
    // Gives every number from 0 to 40 a block, so the highest type is 40 and 41 counters are
    // needed. The blocks added below repeat numbers from this range and do not raise that count.
    for (int n = 0; n <= 40; ++n) {
        text += "Pickup " + std::to_string(n) + " { class zadCorvathPickup }\n";
    }
    text += "Pickup 7 { svCvar a lightColor \"255 128 0x10\" class zadCorvathSecondaryWeaponPickup weaponDef W }\n"
            "Pickup 7 { messageSfx 120 }\n"
            "Pickup 12 { class zadCorvathSecondaryWeaponPickup weaponDef W }\n"
            "Pickup 13 { class zadCorvathPrimaryWeaponPickup weaponDef P }\n"
            "Pickup 13 { weaponDef Q }\n";
    ReadBlocks(pickups.GetBlocks(), "Pickup", text.c_str());
    pickups.ApplyBlocks();
    // One resize for the whole table, made after the blocks are merged, not one for each pickup.
    EXPECT_EQ(m_hooks.resizes, std::vector<uint32>{41});
    EXPECT_EQ(pickups.GetCounterCount(), 41u);

    const zadPickupInfo* p0 = pickups.Lookup(0);
    EXPECT_TRUE(p0->bSpeech);
    EXPECT_EQ(p0->giveAmount, 1);
    EXPECT_EQ(p0->spawnIfHave, -1);
    EXPECT_EQ(p0->generalSfx, -1);
    // The fourth colour component defaults to 255 even when no colour is given at all.
    EXPECT_EQ(p0->lightColor[3], 255);
    const zadPickupInfo* p7 = pickups.Lookup(7);
    EXPECT_STREQ(p7->svCvar.c_str(), "a");
    EXPECT_EQ(p7->messageSfx, 120);
    EXPECT_EQ(p7->generalSfx, -1);
    EXPECT_EQ(p7->lightColor[0], 0); // reset by the last block
    // One block from the loop and two from the added text. The merged entry still leads back to
    // all of its blocks.
    EXPECT_EQ(p7->blocks->Length(), 3u);
    EXPECT_EQ(p7->type, 7);

    // Searches run in table order, which does not follow the block numbers.
    zadPickupInfo* first = nullptr;
    pickups.ForEachPickup([&](zadPickupInfo& p) {
        if (!first && p.className.c_str() == std::string("zadCorvathSecondaryWeaponPickup")) {
            first = &p;
        }
    });
    // Asserts only that a match exists. Blocks 7 and 12 both name this class, and the table order
    // decides which comes first.
    ASSERT_NE(first, nullptr);
}

TEST_F(DefinitionsTest, PickupColourAndOutOfRangeTypes)
{
    {
        zadPickupInfoDefinition pickups;
        ReadBlocks(pickups.GetBlocks(), "Pickup", "Pickup 0 { lightColor \"255 128 0x10\" }\n");
        pickups.ApplyBlocks();
        // Components may be written in hexadecimal, so 0x10 gives 16, and the fourth, which the
        // text leaves out, is filled with 255.
        const uint8* c = pickups.Lookup(0)->lightColor;
        EXPECT_EQ(std::vector<int>({c[0], c[1], c[2], c[3]}), std::vector<int>({255, 128, 16, 255}));
        // Only type 0: the counters still cover it.
        EXPECT_EQ(m_hooks.resizes, std::vector<uint32>{1});
    }
    // Blocks numbered -1 or far beyond the range are refused with their file and line.
    Mount("bad.zpf",
          {{"defs/bad.txt", "// bad numbers\nPickup 2 { }\n\nPickup -1 { class x }\nPickup 2000000000 { }\n"}});
    // The first half of the test recorded a resize of its own, which would spoil the comparison
    // below.
    m_hooks.resizes.clear();
    zadPickupInfoDefinition pickups;
    // Read takes the definition files from the mounted package, so refused blocks can be named by
    // their real file and line.
    pickups.Read();
    EXPECT_EQ(pickups.Lookup(static_cast<uint32>(-1)), nullptr);
    EXPECT_EQ(pickups.Lookup(2000000000u), nullptr);
    EXPECT_NE(pickups.Lookup(2), nullptr);
    // Only number 2 is accepted, so 2 + 1 = 3 counters are asked for. A refused 2000000000 that
    // still counted would ask for a huge array.
    EXPECT_EQ(m_hooks.resizes, std::vector<uint32>{3});
    const std::string log = m_app.log;
    EXPECT_NE(log.find("defs/bad.txt, line 4: Pickup -1 is outside the pickup types 0 to 1023"), std::string::npos)
        << log;
    EXPECT_NE(log.find("defs/bad.txt, line 5: Pickup 2000000000 is outside"), std::string::npos) << log;

    // A block in an included file is named by that file and its line there.
    Mount("included.zpf", {{"defs/bad.txt", "// no faults here\n#define SOME 1\n#include \"parts/pickups.h\"\n"},
                           {"defs/parts/pickups.h", "/* 1\n 2\n 3\n 4\n 5\n 6\n 7\n 8\n 9 */\n\nPickup -5 { }\n"}});
    zadPickupInfoDefinition included;
    included.Read();
    EXPECT_NE(m_app.log.find("defs/parts/pickups.h, line 11: Pickup -5 is outside"), std::string::npos) << m_app.log;
}

// ---- named tables ---------------------------------------------------------------------------

TEST_F(DefinitionsTest, FirePositionsListsAndEmptyListsCountAsAbsent)
{
    zadFirePositionDefinition positions;
    ReadText(positions, "Three { pos_1 \"1 2 3\" pos_2 \"4 5 6\" pos_3 \"7 8 9\" dir_1 \"0 1 0\" dir_2 \"0 0 1\" }\n"
                        "Gap { pos_1 \"1\" pos_2 \"2\" pos_4 \"4\" dir_1 \"\" dir_2 \"\" dir_3 \"\" dir_4 \"\" }\n"
                        "Bare { pos_1 1 2 3 dir_1 \"0 1 0\" }\n"
                        "NoDir { pos_1 \"1 2 3\" }\n");
    const zadFirePositionList* three = positions.Lookup("Three");
    ASSERT_NE(three, nullptr);
    // Positions and directions pair by number. There is no dir_3, so the third position is
    // dropped.
    ASSERT_EQ(three->Length(), 2u);
    EXPECT_EQ((*three)[1].pos.y, 5.0f);
    EXPECT_EQ((*three)[1].dir.z, 1.0f);
    // Empty strings still count as given directions, so numbers 1 and 2 are complete. The list
    // ends at the absent pos_3, and pos_4 is not reached.
    EXPECT_EQ(positions.Lookup("Gap")->Length(), 2u);
    const zadFirePositionList* bare = positions.Lookup("Bare");
    ASSERT_NE(bare, nullptr);
    // Without quotes only the 1 belongs to pos_1, and the other components become 0. The dir_1
    // behind the loose numbers is still read, otherwise there would be no pair and no list.
    EXPECT_EQ((*bare)[0].pos.x, 1.0f);
    EXPECT_EQ((*bare)[0].pos.y, 0.0f);
    EXPECT_EQ((*bare)[0].pos.z, 0.0f);
    // No positions: nobody may pick from the list.
    EXPECT_EQ(positions.Lookup("NoDir"), nullptr);
    EXPECT_EQ(positions.Lookup("three"), nullptr);
}

TEST_F(DefinitionsTest, VoicesByNameAndNewestPrefix)
{
    zadBikeComputerDefinition voices;
    ReadText(voices, "First { prefix BRE display One bEnglish 1 bFrench yes previewEn hi }\n"
                     "Second { prefix BRE display Two bGerman 1 previewDe hallo }\n"
                     "NoPrefix { display None }\n");
    ASSERT_NE(voices.LookupPrefix("BRE"), nullptr);
    // Both voices claim BRE, and the one defined last is returned.
    EXPECT_STREQ(voices.LookupPrefix("BRE")->name.c_str(), "Second");
    EXPECT_EQ(voices.LookupPrefix("bre"), nullptr);
    // A voice without a prefix is filed under the empty string, and a null prefix is looked up the
    // same way.
    EXPECT_STREQ(voices.LookupPrefix("")->name.c_str(), "NoPrefix");
    EXPECT_STREQ(voices.LookupPrefix(nullptr)->name.c_str(), "NoPrefix");
    const zadBikeComputerVoiceInfo* first = voices.Lookup("First");
    EXPECT_FALSE(first->bFrench); // the word yes reads as 0
    EXPECT_FALSE(first->HasLanguage(1));
    EXPECT_TRUE(first->HasLanguage(3)); // other languages count as English
    EXPECT_STREQ(first->GetPreview(3).c_str(), "hi");
    // Language 2 follows bGerman, as language 1 follows bFrench above.
    EXPECT_TRUE(voices.Lookup("Second")->HasLanguage(2));

    // A voice that changes its prefix is found under both afterwards.
    ReadText(voices, "First { prefix NEW }\n");
    EXPECT_STREQ(voices.LookupPrefix("NEW")->name.c_str(), "First");
    EXPECT_STREQ(voices.LookupPrefix("BRE")->name.c_str(), "Second");
    // Definitions take effect in the order of the text: Second moves to OTHER, then First claims
    // BRE again and is now its newest holder.
    ReadText(voices, "Second { prefix OTHER }\nFirst { prefix BRE }\n");
    EXPECT_STREQ(voices.LookupPrefix("BRE")->name.c_str(), "First");
    EXPECT_STREQ(voices.LookupPrefix("OTHER")->name.c_str(), "Second");
}

TEST_F(DefinitionsTest, PlayerSkinsStoryStatAndNames)
{
    struct Case {
        const char* story;
        const char* expected;
    };
    // In these C++ literals a double backslash is one backslash in the text. In the third case the
    // first break is converted, then the backslash before t ends the work and the later break
    // stays as two characters.
    const Case cases[] = {
        {"Line one\\nLine two", "Line one\nLine two"},
        {"a\\tb\\nc", "a\\tb\\nc"}, // from a backslash followed by t on, nothing changes
        {"a\\nb\\tc\\nd", "a\nb\\tc\\nd"},
        {"ends\\", "ends\\"},
        {"\\n\\n", "\n\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The conversion works in place, so each case needs a string of its own.
        zadStr story(c.story);
        zadCorvathPlayerSkinDefinition::ConvertLineBreaks(story);
        EXPECT_STREQ(story.c_str(), c.expected) << c.story;
    }
    zadCorvathPlayerSkinDefinition skins;
    ReadText(skins, "Skin_A { story \"one\\ntwo\" bikeMod M }\nSkin_B { statID 4 }\nSkin_C { statID x }\n");
    EXPECT_STREQ(skins.Lookup("Skin_A")->story.c_str(), "one\ntwo");
    // An absent statID gives -1, while one that is present but not a number gives 0, as Skin_C
    // shows.
    EXPECT_EQ(skins.Lookup("Skin_A")->statID, -1);
    EXPECT_EQ(skins.Lookup("Skin_B")->statID, 4);
    EXPECT_EQ(skins.Lookup("Skin_C")->statID, 0);
    // Reading stores the bike mod by name only. FindResolved fills in the pointer later, so the
    // order in which the tables are read does not matter here.
    EXPECT_FALSE(skins.Lookup("Skin_A")->bResolved);
    EXPECT_EQ(skins.Lookup("Skin_A")->bikeModInfo, nullptr);
}

TEST_F(DefinitionsTest, PrimaryWeaponsSlotsColoursAndAmmunition)
{
    zadPrimaryWeaponDefinition weapons;
    zadDefFile ammo;
    // The ammunition is read first, so that the name Cells in the weapon text has something to
    // find.
    Defs_ParseText(kFile, "Cells { max 50 }\nEmpty { }\n", ammo);
    weapons.ParseAmmoFile(ammo);
    zadDefFile file;
    Defs_ParseText(kFile,
                   "Bare { }\n"
                   "Level2 { fireDelay_level2 7 particle_1_level3 p3 ammoDefinition Cells }\n"
                   "SlotA { selectSlot 3 weaponID -1 }\n"
                   "SlotB { selectSlot 3 weaponID 9 bDefault 1 }\n"
                   "Wrap { selectSlot 255 superRorozuzColor \"255 128\" }\n"
                   "Big { selectSlot 300 ammoDefinition Missing }\n"
                   "Neg { selectSlot 128 }\n",
                   file);
    weapons.ParseWeaponFile(file);

    const zadPrimaryWeaponInfo* bare = weapons.Lookup("Bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->charge_sfx, -1);
    EXPECT_EQ(bare->selectSlot, -1);
    EXPECT_EQ(bare->MPAmmoConsumptionFactor, 1.0f);
    EXPECT_EQ(bare->collisionRadius, 1.0f);
    EXPECT_EQ(std::vector<int>(bare->superRorozuzColor, bare->superRorozuzColor + 4), std::vector<int>(4, 255));
    EXPECT_EQ(bare->ammo, nullptr);
    EXPECT_EQ(bare->weaponID, 0);
    EXPECT_EQ(bare->fireDelay[0] + bare->fireDelay[1] + bare->fireDelay[2], 0);
    EXPECT_STREQ(bare->name.c_str(), "Bare");

    const zadPrimaryWeaponInfo* level2 = weapons.Lookup("Level2");
    // The level in a key counts from 1 and the array from 0: fireDelay_level2 lands in item 1,
    // particle_1_level3 in item 2. The levels not named keep their defaults.
    EXPECT_EQ(level2->fireDelay[0], 0);
    EXPECT_EQ(level2->fireDelay[1], 7);
    EXPECT_EQ(level2->fireDelay[2], 0);
    EXPECT_STREQ(level2->particle_1[2].c_str(), "p3");
    ASSERT_NE(level2->ammo, nullptr);
    EXPECT_EQ(level2->ammo->max, 50);
    // Cells gives only max, so perPod has its default of 500.
    EXPECT_EQ(level2->ammo->perPod, 500);
    // An ammunition name that is not defined leaves a null pointer, the same as giving no name, so
    // users of a weapon must check for it.
    EXPECT_EQ(weapons.Lookup("Big")->ammo, nullptr);

    EXPECT_EQ(weapons.LookupSelectSlot(3), weapons.Lookup("SlotA")); // the first claimant keeps it
    // The slot is kept in a signed 8-bit range: 255 wraps to -1, which means no slot, 300 becomes
    // 300 - 256 = 44, and 128 becomes -128.
    EXPECT_EQ(weapons.Lookup("Wrap")->selectSlot, -1);
    EXPECT_EQ(weapons.LookupSelectSlot(255), nullptr);
    // Several weapons here hold -1, yet asking for it finds none of them.
    EXPECT_EQ(weapons.LookupSelectSlot(-1), nullptr);
    EXPECT_EQ(weapons.Lookup("Big")->selectSlot, 44);
    EXPECT_EQ(weapons.LookupSelectSlot(44), weapons.Lookup("Big"));
    EXPECT_EQ(weapons.Lookup("Neg")->selectSlot, -128);
    // With only two components given, the third becomes 0 and the fourth 255. Without the key, as
    // in Bare, all four are 255.
    const uint8* c = weapons.Lookup("Wrap")->superRorozuzColor;
    EXPECT_EQ(std::vector<int>({c[0], c[1], c[2], c[3]}), std::vector<int>({255, 128, 0, 255}));

    // SlotA carries this very number, but -1 means that a weapon has none, so it is not to be
    // found by it.
    EXPECT_EQ(weapons.LookupWeaponID(-1), nullptr);
    EXPECT_EQ(weapons.LookupWeaponID(9), weapons.Lookup("SlotB"));
    EXPECT_EQ(weapons.LookupDefault(), weapons.Lookup("SlotB"));

    zadArray<zadStr> names;
    weapons.AppendWeaponNames(names);
    weapons.AppendWeaponNames(names);
    // Seven weapons are defined, so two calls on the same array give 14 names.
    EXPECT_EQ(names.Length(), 14u); // appended twice
}

TEST_F(DefinitionsTest, SecondaryWeaponsDefaultsFlagsAndSlots)
{
    zadSecondaryWeaponDefinition weapons;
    ReadText(weapons, "Bare { }\n"
                      "First { selectSlot 2 weaponClass 1 fireType 3 bCanBeShot 1 bNoIncoming 1 weaponID -1 }\n"
                      "Second { selectSlot 2 bDefault 1 initialAmmo 4 }\n"
                      "Wrap { selectSlot 255 }\n");
    const zadSecondaryWeaponInfo* bare = weapons.Lookup("Bare");
    EXPECT_EQ(bare->weaponClass, 0);
    EXPECT_EQ(bare->fireType, 0);
    EXPECT_EQ(bare->flags, 0);
    EXPECT_EQ(bare->selectSlot, -1);
    EXPECT_EQ(bare->weaponID, 0);
    // As with the primary weapons, the first weapon to claim a slot keeps it, although Second asks
    // for the same one.
    EXPECT_EQ(weapons.LookupSelectSlot(2), weapons.Lookup("First"));
    EXPECT_GE(weapons.GetHighestSelectSlot(), 2);
    EXPECT_EQ(weapons.Lookup("Wrap")->selectSlot, -1);
    EXPECT_EQ(weapons.LookupWeaponID(-1), nullptr);
    EXPECT_EQ(weapons.LookupDefault(), weapons.Lookup("Second"));
    EXPECT_EQ(weapons.Lookup("First")->flags, SECONDARY_CANBESHOT | SECONDARY_NOINCOMING);

    // A second reading: class, fire type and absent flag bits keep their value; others reset.
    ReadText(weapons, "First { bNoIncoming 0 }\n");
    const zadSecondaryWeaponInfo* first = weapons.Lookup("First");
    EXPECT_EQ(first->weaponClass, SECONDARY_CLASS_MINE);
    EXPECT_EQ(first->fireType, 3);
    EXPECT_EQ(first->flags, SECONDARY_CANBESHOT);
    EXPECT_EQ(first->selectSlot, -1);
    EXPECT_EQ(first->weaponID, 0);
}

TEST_F(DefinitionsTest, SplashDemosRotationAndReplacement)
{
    zadSplashInfoDefinition splashes;
    ReadText(splashes, "Two { fixedRotation \"0 0 0 2\" fixedPosition \"1 2\" }\n"
                       "Zero { fixedRotation \"0 0 0 0\" }\n"
                       "None { }\n"
                       "Both { bJumpToCredits 1 nextSplashDemo None demoFile a.demo }\n"
                       "Both { nextSplashDemo Two }\n");
    const zadSplashInfo* two = splashes.Lookup("Two");
    // The rotation is brought to unit length: its length is 2, so w becomes 2 / 2 = 1.
    EXPECT_EQ(two->fixedRotation.w, 1.0f);
    EXPECT_EQ(two->fixedRotation.x, 0.0f);
    EXPECT_EQ(two->fixedPosition.y, 2.0f);
    EXPECT_EQ(two->fixedPosition.z, 0.0f);
    const zadSplashInfo* zero = splashes.Lookup("Zero");
    // A rotation of length 0 cannot be scaled to 1 and is left as zeros, which avoids a division
    // by zero.
    EXPECT_EQ(zero->fixedRotation.w, 0.0f);
    const zadSplashInfo* none = splashes.Lookup("None");
    // An absent rotation means no turning at all, unlike the written zeros above.
    EXPECT_EQ(none->fixedRotation.w, 1.0f);
    EXPECT_EQ(none->fixedPosition.x, 0.0f);
    const zadSplashInfo* both = splashes.Lookup("Both");
    EXPECT_FALSE(both->bJumpToCredits); // the second definition replaces the first whole
    EXPECT_STREQ(both->nextSplashDemo.c_str(), "Two");
    EXPECT_STREQ(both->demoFile.c_str(), "");
}

// ---- the game's own set at game start -------------------------------------------------------

// The repository's definition set as package members under "defs/".
Members GameDefinitionSet()
{
    Members members;
    // Climbs three folders from the test data to reach data/defs, so moving either folder breaks
    // this path.
    const defsTest::fs::path dir =
        defsTest::fs::path(ZAD_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "data" / "defs";
    // The order in which a directory lists its files is unspecified, so no expectation may depend
    // on the order of the members.
    for (const auto& entry : defsTest::fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".txt") {
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses around the first iterator keep this from being taken as the
            // declaration of a function.
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            members.push_back({"defs/" + entry.path().filename().string(), text});
        }
    }
    return members;
}

// A string of one block table's entries, for comparing two readings.
template <typename Table, typename Dump>
std::string DumpNumbers(const Table& table, int32 from, int32 to, Dump dump)
{
    std::string out;
    for (int32 n = from; n <= to; ++n) {
        // Numbers without an entry are skipped but present ones carry their number, so an entry
        // found in only one of two tables makes the strings differ.
        if (const auto* entry = table.Lookup(static_cast<uint32>(n))) {
            out += std::to_string(n) + ":" + dump(*entry) + ";";
        }
    }
    return out;
}

TEST_F(DefinitionsTest, GameSetLoadsAtGameStartAndMatchesSeparateReading)
{
    // The tables as the game starts with them, whatever earlier tests of the process read.
    const zadTest::EmptyDefinitionTables emptyTables;
    Members members = GameDefinitionSet();
    // Stops at once if the folder yields too few files, instead of failing later in lookups that
    // would be harder to explain.
    ASSERT_GE(members.size(), 14u);
    // Extra blocks spread over several files, numbers repeated across files, and an include.
    members.push_back({"defs/macros.h", "#define SHIELD 75\n"});
    for (int f = 0; f < 4; ++f) {
        std::string text = "#include \"macros.h\"\n";
        for (int b = 0; b < 30; ++b) {
            // Numbers run from 100 to 122. Thirty blocks on 23 numbers make each file repeat
            // itself: with f = 0, both b = 0 and b = 23 give 100. The shift by f makes the files
            // overlap with different values, so the order of merging shows in the result.
            const int n = 100 + (b * 7 + f) % 23;
            text += "Enemy " + std::to_string(n) + " { shield SHIELD gun_1 g" + std::to_string(f) + " model m" +
                    std::to_string(b) + " }\n";
            text += "SpotFX " + std::to_string(n) + " { loopingSfx " + std::to_string(b) + " }\n";
            text += "DoorSfx " + std::to_string(n) + " { open o" + std::to_string(f) + " }\n";
            text += "Pickup " + std::to_string(n) + " { class c" + std::to_string(b) + " }\n";
            // These levels run from 300 to 322, beyond the end of the unbroken run that starts at
            // 200, so they do not add to the number of preloaded levels.
            text += "MP_Level " + std::to_string(n + 200) + " { musictrack " + std::to_string(b) + " }\n";
        }
        members.push_back({"defs/extra" + std::to_string(f) + ".txt", text});
    }
    Mount("CorvathTQ.zpf", members);

    // Started the way the game starts: registered once, raised once. Only the definitions hear it.
    const SetAsideListeners alone("OnGameStart");
    Defs_RegisterForGameStart();
    // Registering again must not connect a second listener. With two, the tables would load twice
    // and the single preload and resize expected below would double.
    Defs_RegisterForGameStart();
    zadDelegateTable::GetGlobal().Execute("OnGameStart");
    EXPECT_EQ(m_hooks.preloads, 1);
    EXPECT_EQ(m_hooks.preloadedLevels, 5u); // alpha in both kinds, sptrial, beta, duel
    // The highest pickup number is 122, from the extra files, so 123 counters are asked for in a
    // single call.
    EXPECT_EQ(m_hooks.resizes, std::vector<uint32>{123});
    EXPECT_EQ(m_app.log.find("Warning"), std::string::npos) << m_app.log;

    // Lookups of the game's set.
    const zadMapInfo* sp = zadMapInfoDefinition::FindByIndex(0);
    ASSERT_NE(sp, nullptr);
    EXPECT_STREQ(sp->filename.c_str(), "alpha");
    EXPECT_EQ(zadMapInfoDefinition::FindLevel("ALPHA"), sp);
    // The same map name belongs to level 0 and level 200, so each search must stay within its own
    // kind.
    EXPECT_EQ(zadMapInfoDefinition::FindMPLevel("alpha"), zadMapInfoDefinition::FindByIndex(200));
    EXPECT_NE(zadSplashInfoDefinition::Find(sp->endSplashDemo.c_str()), nullptr);

    zadCorvathPlayerSkinInfo* skin = zadCorvathPlayerSkinDefinition::FindResolved("Skin_Dadidured");
    ASSERT_NE(skin, nullptr);
    ASSERT_NE(skin->bikeModInfo, nullptr);
    ASSERT_NE(skin->bikeModInWaterInfo, nullptr);
    EXPECT_STREQ(skin->bikeModInfo->name.c_str(), "Mod_Standard");
    EXPECT_EQ(skin->bikeModInfo->startShield, 128.0f);
    zadArray<zadStr> skinNames;
    zadCorvathPlayerSkinDefinition::GetSkinNames(skinNames);
    EXPECT_EQ(skinNames.Length(), 2u);

    zadPrimaryWeaponInfo* pulse = zadPrimaryWeaponDefinition::FindDefault();
    ASSERT_NE(pulse, nullptr);
    // Slot and number must lead back to the same weapon, which also shows that no weapon read
    // earlier has claimed either of them.
    EXPECT_EQ(zadPrimaryWeaponDefinition::FindBySelectSlot(pulse->selectSlot), pulse);
    EXPECT_EQ(zadPrimaryWeaponDefinition::FindByWeaponID(pulse->weaponID), pulse);
    ASSERT_NE(pulse->ammo, nullptr);
    EXPECT_EQ(zadPrimaryWeaponDefinition::FindAmmo(pulse->ammo->name.c_str()), pulse->ammo);
    EXPECT_FALSE(pulse->particle_1[0].IsEmpty());
    zadSecondaryWeaponInfo* seeker = zadSecondaryWeaponDefinition::FindDefault();
    ASSERT_NE(seeker, nullptr);
    EXPECT_GT(seeker->initialAmmo, 0);
    EXPECT_EQ(zadSecondaryWeaponDefinition::FindBySelectSlot(seeker->selectSlot), seeker);
    EXPECT_EQ(zadSecondaryWeaponDefinition::GetSelectSlotCount(), 2);
    EXPECT_NE(zadBikeComputerDefinition::FindByPrefix("BRE"), nullptr);

    const zadEnemyInfo* turret = zadEnemyInfoDefinition::FindByType(2);
    ASSERT_NE(turret, nullptr);
    ASSERT_EQ(turret->gun.Length(), 2u);
    // Follows the chain a turret needs in play: gun name, gun definition, a weapon of either kind,
    // and a list of fire positions. A misspelt name anywhere in the definition files ends it here.
    for (uint32 i = 0; i < turret->gun.Length(); ++i) {
        const zadEnemyGunInfo* gun = zadEnemyGunDefinition::FindResolved(turret->gun[i].c_str());
        ASSERT_NE(gun, nullptr);
        EXPECT_TRUE(gun->primaryWeapon || gun->secondaryWeapon);
        EXPECT_NE(zadFirePositionDefinition::Find(turret->GetGunPositionDef(i)), nullptr);
    }
    EXPECT_NE(zadAnimSeqDefinition::Find(turret->animSeqDefinition.c_str()), nullptr);
    EXPECT_NE(zadPickupInfoDefinition::FindPrimaryWeaponPickup(zadStr("Pulse")), nullptr);
    EXPECT_NE(zadPickupInfoDefinition::FindSecondaryWeaponPickup(zadStr("Seeker")), nullptr);
    // Weapon and class names are matched by exact letter case in these searches.
    EXPECT_EQ(zadPickupInfoDefinition::FindSecondaryWeaponPickup(zadStr("seeker")), nullptr);
    EXPECT_NE(zadPickupInfoDefinition::FindByClass(zadStr("zadCorvathCrystalPickup")), nullptr);
    EXPECT_EQ(zadPickupInfoDefinition::FindByClass(zadStr("zadcorvathcrystalpickup")), nullptr);
    EXPECT_NE(zadDoorSfxInfoDefinition::FindByType(0), nullptr);
    EXPECT_NE(zadCorvathSpotFXInfoDefinition::FindByType(1), nullptr);

    // Archive references by name.
    zadArchive archive;
    archive.Create();
    Defs_WritePrimaryWeapon(archive, pulse);
    // A null weapon is written as an empty name, so the record still takes its place in the
    // archive.
    Defs_WritePrimaryWeapon(archive, nullptr);
    Defs_WriteSecondaryWeapon(archive, seeker);
    {
        // Builds by hand the record of a weapon whose definition has since gone: an inner archive
        // that holds just a name.
        zadArchive gone;
        gone.Create();
        gone << "NoSuchWeapon";
        archive << gone;
    }
    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    // References must be read in the order they were written: primary, empty primary, secondary,
    // then the unknown name. The data belongs to archive, which therefore has to outlive this
    // reader.
    zadArchive reading(const_cast<void*>(data), size);
    zadPrimaryWeaponInfo* primary = nullptr;
    Defs_ReadPrimaryWeapon(reading, primary);
    EXPECT_EQ(primary, pulse);
    Defs_ReadPrimaryWeapon(reading, primary); // "" leaves the reference as it was
    EXPECT_EQ(primary, pulse);
    zadSecondaryWeaponInfo* secondary = nullptr;
    Defs_ReadSecondaryWeapon(reading, secondary);
    EXPECT_EQ(secondary, seeker);
    Defs_ReadSecondaryWeapon(reading, secondary); // a weapon no longer defined
    // An unknown name clears the reference, whereas an empty one leaves it alone. Keeping the old
    // pointer would pass off another weapon as the saved one.
    EXPECT_EQ(secondary, nullptr);
    // An unknown name is not a fault of the archive, so reading can go on after it.
    EXPECT_FALSE(reading.HasFailed());

    // The shared scan gives what each reader gets by its own passes over the files.
    zadEnemyInfoDefinition enemies;
    zadCorvathSpotFXInfoDefinition effects;
    zadDoorSfxInfoDefinition doors;
    zadMapInfoDefinition levels;
    zadPickupInfoDefinition pickups;
    enemies.Read();
    effects.Read();
    doors.Read();
    levels.Read();
    // Each of these tables reads the package by itself. This one also reports a new resize to the
    // hooks, so the recorded counts had to be checked before this point.
    pickups.Read();
    // The dumps pick fields that follow different merge rules, such as the collected guns, the
    // kept model and the reset shield, so a change in the order of the blocks shows up.
    auto enemy = [](const zadEnemyInfo& e) {
        std::string s = std::string(e.model.c_str()) + "," + std::to_string(e.shield) + "," +
                        std::to_string(e.aiFlags) + "," + std::to_string(e.thinkTime);
        for (uint32 i = 0; i < e.gun.Length(); ++i) {
            s += std::string(",") + e.gun[i].c_str();
        }
        return s;
    };
    auto effect = [](const zadCorvathSpotFXInfo& e) {
        return std::string(e.particle.c_str()) + std::to_string(e.loopingSfx);
    };
    auto door = [](const zadDoorSfxInfo& d) {
        return std::string(d.open.c_str()) + d.closed.c_str() + d.startOpening.c_str();
    };
    auto level = [](const zadMapInfo& l) {
        return std::string(l.filename.c_str()) + std::to_string(l.musictrack) + std::to_string(l.minCrystals);
    };
    auto pickup = [](const zadPickupInfo& p) {
        return std::string(p.className.c_str()) + p.weaponDef.c_str() + std::to_string(p.blocks->Length());
    };
    EXPECT_EQ(DumpNumbers(enemies, 0, 200, enemy), DumpNumbers(zadEnemyInfoDefinition::Instance(), 0, 200, enemy));
    EXPECT_EQ(DumpNumbers(effects, 0, 200, effect),
              DumpNumbers(zadCorvathSpotFXInfoDefinition::Instance(), 0, 200, effect));
    EXPECT_EQ(DumpNumbers(doors, 0, 200, door), DumpNumbers(zadDoorSfxInfoDefinition::Instance(), 0, 200, door));
    // Goes up to 400 because the extra multiplayer levels reach 322.
    EXPECT_EQ(DumpNumbers(levels, 0, 400, level), DumpNumbers(zadMapInfoDefinition::Instance(), 0, 400, level));
    EXPECT_EQ(DumpNumbers(pickups, 0, 200, pickup), DumpNumbers(zadPickupInfoDefinition::Instance(), 0, 200, pickup));
    // Two empty dumps would also be equal. This shows that the extra blocks are really there and
    // that SHIELD from the included header was replaced by 75.
    EXPECT_NE(DumpNumbers(enemies, 100, 122, enemy).find("m29,75"), std::string::npos);
}

} // namespace
