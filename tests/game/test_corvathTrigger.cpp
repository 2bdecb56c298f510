// ctest-process: shared
// The trigger system: the TRG reader and its refusals, the operations and comparisons, special
// variables and secrets, mod chains with delays, conditions and events, the time limit, the
// console commands, the dump and the saved form.
#include "support/cvarHelpers.h"
#include "support/folderInTheWay.h"
#include "support/levelWriter.h"
#include "support/memoryPak.h"
#include "support/triggerFakes.h"

#include "core/archive.h"
#include "core/cmd.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameMode/gameModeSP.h"
#include "game/gameState/gameState.h"
#include "game/hudWidgets/corvathHudWidgetThermo.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathTrigger.h"
#include "game/saveManager.h"
#include "social/socialManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace zadTest;

namespace {

// Passes the bytes straight to the reader, so a test can build a TRG file with WriteTRG and load
// it without a pak. Returns the reader's verdict, which the refusal tests rely on.
bool Load(zadCorvathTriggerSystem& system, const std::string& bytes)
{
    return system.LoadTriggersFromMemory(reinterpret_cast<const uint8*>(bytes.data()), bytes.size(),
                                         "levels/door/door.trg");
}

// Each test starts with the door triggers from DoorTriggers() already loaded. A test that needs
// other content calls Load again on the same m_system, which replaces what was there.
class TriggerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Load(m_system, WriteTRG(DoorTriggers()))) << m_fakes.app.log; }
    // Finds a variable by a linear search over the names. A missing name marks the test as failed
    // but does not stop it. Because a reference has to be returned, the first variable stands in,
    // so the system must hold at least one.
    zadCorvathTriggerVar& Var(const char* name)
    {
        for (uint64 i = 0; i < m_system.m_vars.Length(); ++i) {
            if (!zadStr::Differs(m_system.m_vars[i].m_sName.c_str(), name)) {
                return m_system.m_vars[i];
            }
        }
        ADD_FAILURE() << name;
        return m_system.m_vars[0];
    }

    // Declared before m_system so that the fakes are built first and destroyed last. The log, the
    // sound recorder and the event recorder then exist for the whole life of the system.
    ScopedTriggerFakes m_fakes;
    zadCorvathTriggerSystem m_system;
};

} // namespace

// ---- reading ---------------------------------------------------------------------------------------------

TEST_F(TriggerTest, TheFixtureLoadsWithEveryReferenceResolved)
{
    // The references in the file are indices. After loading they are pointers into the system's
    // own arrays, so the checks below compare addresses, not just values.
    const zadCorvathTriggerSystem& s = m_system;
    ASSERT_EQ(s.m_vars.Length(), 5u);
    ASSERT_EQ(s.m_triggers.Length(), 4u);
    ASSERT_EQ(s.m_mods.Length(), 4u);
    ASSERT_EQ(s.m_events.Length(), 5u);
    ASSERT_EQ(s.m_conditions.Length(), 3u);
    EXPECT_STREQ(s.m_vars[2].m_sName.c_str(), "power");
    EXPECT_EQ(s.m_vars[2].m_iIndex, 2);
    // Links run both ways: variable 2 lists trigger 3 as its second trigger, and trigger 3 points
    // back to variable 2. A value change uses the first direction to find what to test again.
    EXPECT_EQ(s.m_vars[2].m_aTriggers.Length(), 2u);
    EXPECT_EQ(s.m_vars[2].m_aTriggers[1], &s.m_triggers[3]);
    EXPECT_EQ(s.m_triggers[3].m_pVar, &s.m_vars[2]);
    EXPECT_EQ(s.m_triggers[3].m_aConditions[0], &s.m_conditions[2]);
    EXPECT_FALSE(s.m_triggers[0].m_bSatisfied);
    // Mods 0, 1 and 2 form one chain that ends at a null next pointer. The delay test runs this
    // same chain.
    EXPECT_EQ(s.m_mods[0].m_pNext, &s.m_mods[1]);
    EXPECT_EQ(s.m_mods[2].m_pNext, nullptr);
    // The file holds the delay as 2.0 and the loader scales it to tics: 2.0 * 50.704227 = 101.408.
    // ProcessEvents counts this number down.
    EXPECT_FLOAT_EQ(s.m_mods[1].m_fDelay, 2.0f * 50.704227f);
    EXPECT_EQ(s.m_events[0].m_dwType, 2u);
    EXPECT_EQ(s.m_events[0].m_params[0], 3);
    EXPECT_EQ(s.m_conditions[2].m_aEvents[1], &s.m_events[4]);
    EXPECT_EQ(s.m_pLevelEnd, &s.m_vars[3]);
    EXPECT_EQ(s.m_pTimeLimit, &s.m_vars[4]);
    // A special variable that the file does not contain leaves its pointer null, so null means the
    // level has no such feature.
    EXPECT_EQ(s.m_pAvatarActivated, nullptr);
    EXPECT_EQ(m_system.GetMod(3), &s.m_mods[3]);
    // There are four mods, so 3 is the last valid index and 4 gives null instead of reading past
    // the array. The field value 0xFFFF stands for no mod.
    EXPECT_EQ(m_system.GetMod(4), nullptr);
    EXPECT_EQ(m_system.GetModOfField(0xFFFF), nullptr);
    EXPECT_EQ(m_fakes.app.log, "");
}

TEST_F(TriggerTest, EmptyCountsLoadAnEmptySystem)
{
    // The door triggers are still loaded from SetUp, so this also shows that a successful load of
    // an empty file drops the previous content.
    ASSERT_TRUE(Load(m_system, WriteTRG(TRGFile{})));
    EXPECT_TRUE(m_system.IsEmpty());
    EXPECT_EQ(m_system.GetMod(0), nullptr);
}

TEST_F(TriggerTest, EveryDamagedFileIsRefusedWithItsWarningAndLeavesNothing)
{
    for (const MalformedTRGFile& bad : MalformedTRG()) {
        SCOPED_TRACE(bad.name);
        // A good file is loaded before each bad one. Without it the emptiness checks below would
        // pass even if a refused load left the old content standing.
        ASSERT_TRUE(Load(m_system, WriteTRG(DoorTriggers())));
        m_fakes.app.log.clear();
        EXPECT_FALSE(Load(m_system, bad.bytes));
        // rfind with position 0 is a prefix test: the log must begin with this warning. The
        // newline count that follows limits it to a single line.
        EXPECT_EQ(m_fakes.app.log.rfind("warning: " + bad.warning, 0), 0u) << m_fakes.app.log;
        EXPECT_EQ(std::count(m_fakes.app.log.begin(), m_fakes.app.log.end(), '\n'), 1) << m_fakes.app.log;
        EXPECT_TRUE(m_system.IsEmpty());
        // The special pointers refer to elements of m_vars. They have to be cleared along with the
        // array, or they would dangle after a refused load.
        EXPECT_EQ(m_system.m_pLevelEnd, nullptr);
    }
}

// The first load fails because the fake pak is empty. Once the file is added under the same path
// the load succeeds, so a failed attempt does not block a later one.
TEST_F(TriggerTest, AMissingFileWarnsWithThePath)
{
    ScopedMemoryPak pak;
    EXPECT_FALSE(m_system.LoadTriggers("levels/door/door.trg"));
    EXPECT_EQ(m_fakes.app.log, "warning: LoadTriggers: no triggers for map 'levels/door/door.trg'\n");
    EXPECT_TRUE(m_system.IsEmpty());
    pak->Add("levels/door/door.trg", WriteTRG(DoorTriggers()));
    EXPECT_TRUE(m_system.LoadTriggers("levels/door/door.trg"));
}

TEST_F(TriggerTest, SpecialVariablesBindByPrefixAndTheLastOneWins)
{
    TRGFile f;
    // LEVEL_END_2 binds by its beginning, while LEVEL is too short to match. Likewise SecretA and
    // secret_b count as secrets whatever their case, and secre does not. Two variables compete for
    // the time limit, and the later one takes it.
    f.vars = {{"LEVEL_END_2", 0, {}}, {"timelimit", 0, {}}, {"Timelimit", 0, {}}, {"NME_COUNTER", 4, {}},
              {"LEVEL", 0, {}},       {"SecretA", 1, {}},   {"secret_b", 0, {}},  {"secre", 1, {}}};
    ASSERT_TRUE(Load(m_system, WriteTRG(f)));
    EXPECT_EQ(m_system.m_pLevelEnd, &m_system.m_vars[0]);
    EXPECT_EQ(m_system.m_pTimeLimit, &m_system.m_vars[2]);
    EXPECT_EQ(m_system.m_pNmeCount, &m_system.m_vars[3]);
    int32 total = 0, found = 0;
    // The total counts the secret variables, and found counts those whose value is not 0. SecretA
    // starts at 1 and secret_b at 0, which gives 2 and 1.
    m_system.CountSecrets(total, found);
    EXPECT_EQ(total, 2);
    EXPECT_EQ(found, 1);
    EXPECT_FALSE(m_system.IsLevelEnd());
    // The level end is read from the variable's current value, so writing the value directly is
    // enough and no trigger has to run.
    m_system.m_vars[0].m_iValue = 1;
    EXPECT_TRUE(m_system.IsLevelEnd());
    // With no temperature variable in the file there is nothing to consume, and the answer is
    // false.
    EXPECT_FALSE(m_system.ConsumeDecreaseTemperature());
}

// ---- operations and comparisons ------------------------------------------------------------------------------

TEST(TriggerArithmetic, OperationsWrapAndNeverTrap)
{
    struct Case {
        int32 op, value, operand, expected;
    };
    // Results wrap at 32 bits: 0x40000000 * 4 is 2^32, which leaves 0. Operation 9 gives 0 for an
    // operand of 0 or below. Operations 10 and 11 number bits from 1 and take the number modulo
    // 32: operand 33 means (33 - 1) mod 32 = 0, the lowest bit, and operand 32 means bit 31.
    // Operation 12 shows that an unknown number leaves the value alone.
    const Case cases[] = {
        {0, 5, -7, -7},
        {1, 5, 99, 42}, // back to the initial value
        {2, INT_MAX, 1, INT_MIN},
        {3, INT_MIN, 1, INT_MAX},
        {4, 0x10, 0x01, 0x11},
        {5, 0x13, 0x06, 0x02},
        {6, 0x13, 0, 0x13},
        {7, 0x40000000, 4, 0},
        {7, -3, 5, -15},
        {8, -7, 2, -3}, // toward zero
        {8, 9, 0, 9},   // division by 0 leaves the value
        {8, INT_MIN, -1, INT_MIN},
        {9, 17, 0, 0},
        {9, 17, -5, 0},
        {10, 0, 33, 1},
        {10, 0, 0, INT_MIN},
        {10, 0, INT_MIN, INT_MIN}, // (INT_MIN - 1) mod 32 = 31
        {11, -1, 1, -2},
        {11, -1, 32, INT_MAX},
        {12, 3, 3, 3},
    };
    for (const Case& c : cases) {
        // The last argument, 42, is the variable's initial value. The row for operation 1 expects
        // it back whatever the operand is.
        EXPECT_EQ(Trigger_Operate(c.op, c.value, c.operand, 42), c.expected)
            << c.op << " " << c.value << " " << c.operand;
    }
    // Operation 9 is random, so only its range can be checked: an operand of 3 gives 0, 1 or 2.
    for (int i = 0; i < 50; ++i) {
        const int32 r = Trigger_Operate(9, 0, 3, 0);
        EXPECT_TRUE(r >= 0 && r < 3) << r;
    }
}

TEST(TriggerArithmetic, Comparisons)
{
    struct Case {
        uint32 type;
        int32 v, c;
        bool expected;
    };
    // Type 7 tests one bit, numbered from 1 and taken modulo 32: operand 3 looks at bit 2, which
    // is set in 4, operand 33 looks at bit 0, and operand 0 looks at bit 31, the only one set in
    // INT_MIN. Type 8 does not exist and is false even for equal values.
    const Case cases[] = {
        {0, 3, 3, true},  {0, 3, 4, false}, {1, 3, 4, true},  {1, 4, 4, false},      {2, -5, 1, true},
        {2, 1, 1, false}, {3, 2, 1, true},  {3, 1, 1, false}, {4, 1, 1, true},       {4, 2, 1, false},
        {5, 1, 1, true},  {5, 0, 1, false}, {6, 7, 3, true},  {6, 11, 3, true},      {6, int32(0x80000003u), 3, true},
        {6, 8, 3, false}, {7, 4, 3, true},  {7, 4, 2, false}, {7, INT_MIN, 0, true}, {7, 1, 33, true},
        {8, 0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Trigger_Test(c.type, c.v, c.c), c.expected) << c.type << " " << c.v << " " << c.c;
    }
}

TEST_F(TriggerTest, AnUnchangedValuePrintsAndRetestsNothing)
{
    ScopedCvar dev(developer, "1");
    zadCorvathTriggerVar& door = Var("door_switch");
    // The arguments are the variable, the operation and the operand. Both calls leave door_switch
    // at 0, so neither prints, tests a trigger or queues a condition.
    m_system.ApplyMod(&door, 6, 0);
    m_system.ApplyMod(&door, 0, 0);
    EXPECT_EQ(m_fakes.app.log, "");
    EXPECT_EQ(m_system.m_aPendingConditions.Length(), 0u);
    m_system.ApplyMod(&door, 0, 1);
    EXPECT_EQ(m_fakes.app.log, "dev: Var door_switch modified with 1 (op: 0)|");
    EXPECT_TRUE(m_system.m_triggers[0].m_bSatisfied);
    EXPECT_EQ(m_system.m_aPendingConditions.Length(), 1u);
    m_fakes.app.log.clear();
    // The log is cleared first so that the division message stands alone. The value stays 1, so no
    // "modified" line follows it.
    m_system.ApplyMod(&door, 8, 0);
    EXPECT_EQ(m_fakes.app.log, "dev: Var door_switch: division by 0 ignored\n|");
    EXPECT_EQ(door.m_iValue, 1);
}

TEST_F(TriggerTest, SecretsPlaySoundSixtyFourForEveryTrueTest)
{
    TRGFile f;
    f.vars = {{"Secret_cave", 0, {0, 1}}};
    // Trigger 0 tests for != 0 and trigger 1 for > 5. Going from 0 to 1 makes one test true, and
    // going from 1 to 9 makes both true, for three sounds in total. The first trigger sounds again
    // although it was already satisfied: the sound follows each true test, not the turn from false
    // to true.
    f.triggers = {{1, 0, 0, {}}, {3, 0, 5, {}}};
    ASSERT_TRUE(Load(m_system, WriteTRG(f)));
    zadCorvathTriggerVar& cave = m_system.m_vars[0];
    m_system.ApplyMod(&cave, 0, 1); // != 0 only
    EXPECT_EQ(m_fakes.sfx.sounds, (std::vector<int32>{64}));
    m_system.ApplyMod(&cave, 0, 9); // both
    EXPECT_EQ(m_fakes.sfx.sounds, (std::vector<int32>{64, 64, 64}));
    m_system.ApplyMod(&cave, 0, 0); // neither
    EXPECT_EQ(m_fakes.sfx.sounds.size(), 3u);
    EXPECT_TRUE(m_fakes.sfx.unplaced);
    EXPECT_FALSE(m_system.m_triggers[1].m_bSatisfied);
}

// ---- chains, conditions and events ----------------------------------------------------------------------------

TEST_F(TriggerTest, ADelayedModInAChainAppliesWhenItsTicsRunOut)
{
    // Mod 1 carries the delay. It is put aside on its own and the chain goes on, so mod 2 changes
    // power in this same call.
    m_system.RunMods(m_system.GetMod(0));
    EXPECT_EQ(Var("door_switch").m_iValue, 1);
    EXPECT_EQ(Var("power").m_iValue, 1); // after the delayed one, yet at once
    EXPECT_EQ(Var("secret_room").m_iValue, 0);
    // Each pass takes one tic off the delay. After 101 passes 0.408 of 101.408 is left, so the mod
    // must still wait. The 102nd pass uses up the rest.
    for (int tic = 1; tic <= 101; ++tic) {
        m_system.ProcessEvents();
        ASSERT_EQ(Var("secret_room").m_iValue, 0) << tic;
    }
    m_system.ProcessEvents(); // 101.408 tics have run out
    EXPECT_EQ(Var("secret_room").m_iValue, 1);
    EXPECT_EQ(m_system.m_aDelayedMods.Length(), 1u);
    // A finished entry stays in the array with 0 remaining, which marks it as free. Anything that
    // walks the array must therefore skip such entries and not take its length as the number of
    // waiting mods.
    EXPECT_EQ(m_system.m_aDelayedMods[0].remaining, 0.0f);
    // The free entry is taken again.
    m_system.RunMods(m_system.GetMod(1));
    EXPECT_EQ(m_system.m_aDelayedMods.Length(), 1u);
    EXPECT_GT(m_system.m_aDelayedMods[0].remaining, 100.0f);
}

// A condition is queued when its triggers are all satisfied, and it is queued once however often
// they are tested before the next pass. ProcessEvents then runs the events of the queued
// conditions and empties the queue.
TEST_F(TriggerTest, ConditionsQueueOnceAndTheirEventsRunInTheNextPass)
{
    ScopedCvar dev(developer, "1");
    zadCorvathTriggerVar& power = Var("power");
    m_system.ApplyMod(&power, 0, 2); // >= 2 and one bit: both triggers of condition 2 at once
    EXPECT_EQ(m_system.m_aPendingConditions.Length(), 1u);
    m_system.ApplyMod(&power, 0, 4); // both again, still pending
    EXPECT_EQ(m_system.m_aPendingConditions.Length(), 1u);
    m_system.ApplyMod(&Var("door_switch"), 0, 1);
    m_fakes.app.log.clear();
    m_system.ProcessEvents();
    // Events run in the order their conditions were queued. The power change came first, so its
    // events 5 and 28 precede the door's 2 and 18. Each record is the event type and its first
    // parameter.
    EXPECT_EQ(RecordedEvents(), (std::vector<std::string>{"5:7", "28:0", "2:3", "18:0"}));
    EXPECT_EQ(m_fakes.app.log, "dev: Event 5 processed|dev: Event 28 processed|dev: Event 2 processed|dev: Event "
                               "18 processed|");
    EXPECT_EQ(m_system.m_aPendingConditions.Length(), 0u);
    // The queue is now empty and the triggers are still satisfied. A satisfied condition does not
    // fire again by itself; one of its variables has to change first.
    m_system.ProcessEvents();
    EXPECT_EQ(RecordedEvents().size(), 4u);
    // One trigger turning false and true again fires the condition again.
    m_system.ApplyMod(&power, 0, 3);
    m_system.ApplyMod(&power, 0, 8);
    m_system.ProcessEvents();
    EXPECT_EQ(RecordedEvents().size(), 6u);
}

TEST_F(TriggerTest, EventsWithoutAHandlerAreSkippedQuietly)
{
    ScopedCvar dev(developer, "1");
    TRGFile f = DoorTriggers();
    // The events are replaced while the conditions keep their indices. Condition 2 therefore runs
    // types 7 and 30, condition 0 runs 32 and 200, and condition 1, reached through secret_room,
    // runs 29.
    f.events = {MakeEvent(32, 1), MakeEvent(200, 2), MakeEvent(29, 3), MakeEvent(7, 4), MakeEvent(30, 5)};
    ASSERT_TRUE(Load(m_system, WriteTRG(f)));
    // Type 7 has its handler removed, while 32 has none to begin with and 200 lies beyond the
    // known types. All of them must be passed over without a "processed" line, and the events
    // behind them must still run.
    TriggerEvent_SetHandler(7, nullptr);
    m_system.ApplyMod(&Var("power"), 0, 2);
    m_system.ApplyMod(&Var("door_switch"), 0, 1);
    m_fakes.app.log.clear();
    m_system.ProcessEvents(); // types 7 (no handler now), 30, 32 and 200
    EXPECT_EQ(RecordedEvents(), (std::vector<std::string>{"30:5"}));
    EXPECT_EQ(m_fakes.app.log, "dev: Event 30 processed|");
    m_system.ApplyMod(&Var("secret_room"), 0, 1);
    m_system.ProcessEvents();
    EXPECT_EQ(RecordedEvents(), (std::vector<std::string>{"30:5", "29:3"}));
    EXPECT_EQ(TriggerEvent_GetHandler(32), nullptr);
    // SetHandler returns the handler it replaces, here null, which agrees with the GetHandler call
    // above.
    EXPECT_EQ(TriggerEvent_SetHandler(32, &RecordEvent<31>), nullptr);
    EXPECT_STREQ(TriggerEvent_DumpName(28), "SETLEVELEND");
    EXPECT_STREQ(TriggerEvent_DumpName(31), "RUNSCRIPT");
    // Type 29 ran through its handler above yet has no dump name, so an empty name does not mean
    // that an event is unhandled.
    EXPECT_STREQ(TriggerEvent_DumpName(29), "");
    EXPECT_STREQ(TriggerEvent_DumpName(500), "");
}

namespace {
// An event handler is a plain function that receives only the event's parameters, so the system it
// has to change is reached through this pointer. The test must set it before any event runs.
zadCorvathTriggerSystem* sReentrantSystem = nullptr;
// Changes variable 1, secret_room, in the middle of an event pass. This makes condition 1 ready
// while ProcessEvents is still working on the queue.
void SetSecretRoom(const uint8* params)
{
    RecordedEvents().push_back("opened");
    sReentrantSystem->ApplyMod(&sReentrantSystem->m_vars[1], 0, 1);
}
} // namespace

TEST_F(TriggerTest, AConditionMadeReadyByAnEventWaitsForTheNextPass)
{
    sReentrantSystem = &m_system;
    TriggerEvent_SetHandler(2, &SetSecretRoom);
    m_system.ApplyMod(&Var("door_switch"), 0, 1);
    m_system.ProcessEvents();
    // Event 18 of the door's own condition still runs in this pass, but the condition queued by
    // the handler does not. Events that set off each other thus advance one step per pass and
    // cannot loop within one.
    EXPECT_EQ(RecordedEvents(), (std::vector<std::string>{"opened", "18:0"}));
    EXPECT_EQ(m_system.m_aPendingConditions.Length(), 1u);
    m_system.ProcessEvents();
    EXPECT_EQ(RecordedEvents(), (std::vector<std::string>{"opened", "18:0", "18:1"}));
}

TEST_F(TriggerTest, TheTimeLimitSetsTheSinglePlayerClockOnce)
{
    zadGameInstance& game = GameInstance();
    const int32 savedMode = game.m_gameMode;
    // The current mode object is taken out of its holder, not just replaced, so that the same
    // object can be put back at the end. The object and m_gameMode have to be switched and
    // restored together.
    zadGameMode* savedObject = game.m_pGameMode.Release();
    game.m_pGameMode.Reset(new zadGameModeSP());
    game.m_gameMode = GAMEMODE_SINGLEPLAYER;
    zadGameModeSP& mode = *static_cast<zadGameModeSP*>(game.GetGameModeObject());

    m_system.ApplyTimeLimit(); // 0: looked at again next tic
    EXPECT_NE(m_system.m_pTimeLimit, nullptr);
    // The limit is given in minutes and the clock runs in seconds: 3 becomes 180. Applying it
    // clears m_pTimeLimit, which is why the later value of 5 changes nothing.
    m_system.m_pTimeLimit->m_iValue = 3;
    m_system.ApplyTimeLimit();
    EXPECT_EQ(mode.m_fClock, 180.0f);
    EXPECT_TRUE(mode.m_bClockRunning);
    EXPECT_EQ(m_system.m_pTimeLimit, nullptr);
    Var("Timelimit").m_iValue = 5;
    m_system.ApplyTimeLimit();
    EXPECT_EQ(mode.m_fClock, 180.0f);

    // In another mode the limit is dropped without a clock.
    ASSERT_TRUE(Load(m_system, WriteTRG(DoorTriggers())));
    // Only the mode number changes; the object behind the mode reference stays installed, so its
    // clock can still be read. It keeps the 180 from before.
    game.m_gameMode = GAMEMODE_FREEFORALL;
    m_system.m_pTimeLimit->m_iValue = 2;
    m_system.ApplyTimeLimit();
    EXPECT_EQ(mode.m_fClock, 180.0f);
    EXPECT_EQ(m_system.m_pTimeLimit, nullptr);

    game.m_pGameMode.Reset(savedObject);
    game.m_gameMode = savedMode;
}

// ---- console commands and the dump ---------------------------------------------------------------------------

class TriggerCommandTest : public TriggerTest {
protected:
    // Console commands act on the game's current level, not on m_system, so a real level is
    // created and given the same triggers. The cheat mark is cleared because its warning appears
    // only when the mark is first set.
    void SetUp() override
    {
        TriggerTest::SetUp();
        m_savedState = GameInstance().m_gameState;
        m_savedCheats = zad::cSocial->CheatsUsed();
        zad::cSocial->SetCheatsUsed(false);
        GameInstance().m_gameState = GS_LEVEL;
        zadCorvathGame::CreateLevel();
        ASSERT_TRUE(Load(Level().m_triggerSystem, WriteTRG(DoorTriggers())));
        Level().m_mapName = "door";
    }
    // Runs after tests that have already destroyed the level themselves, so the destroy call here
    // may find none. The game state and cheat mark are global and would otherwise leak into later
    // tests.
    void TearDown() override
    {
        zadCorvathGame::DestroyLevel();
        GameInstance().m_gameState = m_savedState;
        zad::cSocial->SetCheatsUsed(m_savedCheats);
    }
    zadCorvathLevel& Level() { return *zadCorvathGame::GetLevel().Get(); }

    int32 m_savedState = 0;
    bool m_savedCheats = false;
};

// The HUD asks through a function pointer, and the answer follows the level as it is now: it
// changes when new triggers are loaded and is false again once the level is gone.
TEST_F(TriggerCommandTest, TheThermometerShowsOnlyInLevelsWithADecreaseTemperatureVariable)
{
    EXPECT_FALSE(zadCorvathHudThermo::s_pfnLevelUsesTemperature()); // the door level has none
    TRGFile f;
    f.vars = {{"door", 0, {}}, {"DecreaseTemperature", 0, {}}};
    ASSERT_TRUE(Load(Level().m_triggerSystem, WriteTRG(f)));
    EXPECT_TRUE(zadCorvathHudThermo::s_pfnLevelUsesTemperature());
    zadCorvathGame::DestroyLevel();
    EXPECT_FALSE(zadCorvathHudThermo::s_pfnLevelUsesTemperature()); // no level
}

// The calls pass the gates one at a time: developer mode, then the play state, then the argument
// count. The first two refuse silently and the third prints the usage line.
TEST_F(TriggerCommandTest, SetTriggerVarIsGatedAndSetsAVariableThatAModChanges)
{
    {
        ScopedCvar dev(developer, "0");
        Cmd_Execute("settriggervar door_switch 1");
        EXPECT_EQ(m_fakes.app.log, "");
    }
    ScopedCvar dev(developer, "1");
    GameInstance().m_gameState = GS_TITLE;
    Cmd_Execute("settriggervar door_switch 1");
    EXPECT_EQ(m_fakes.app.log, "");
    GameInstance().m_gameState = GS_LEVEL;
    Cmd_Execute("settriggervar door_switch");
    EXPECT_EQ(m_fakes.app.log, "settriggervar varname value\n");
    m_fakes.app.log.clear();
    // Cheats are marked before the variable is looked up, so even a failed lookup disables
    // achievements. The call with too few arguments did not get that far and printed no warning.
    Cmd_Execute("settriggervar Timelimit 4"); // no mod changes it
    EXPECT_EQ(m_fakes.app.log, "warning: Cheats have been enabled. All achievements will be disabled.\n"
                               "No var named Timelimit was found\n");
    EXPECT_TRUE(zad::cSocial->CheatsUsed());
    m_fakes.app.log.clear();
    Cmd_Execute("settriggervar DOOR_SWITCH 1"); // names are exact
    EXPECT_EQ(m_fakes.app.log, "No var named DOOR_SWITCH was found\n");
    m_fakes.app.log.clear();
    // Only the leading digits of the value are read, so 12abc sets 12. The change goes through
    // operation 0 like a mod's, which is why the usual developer line appears.
    Cmd_Execute("settriggervar door_switch 12abc");
    EXPECT_EQ(m_fakes.app.log, "dev: Var door_switch modified with 12 (op: 0)|");
    EXPECT_EQ(Level().m_triggerSystem.m_vars[0].m_iValue, 12);

    zadCorvathGame::DestroyLevel();
    m_fakes.app.log.clear();
    Cmd_Execute("settriggervar door_switch 1");
    EXPECT_EQ(m_fakes.app.log, "warning: No level is loaded\n");
}

TEST_F(TriggerCommandTest, TheDumpMatchesItsGolden)
{
    // The process id in the folder name keeps test processes that run at the same time from
    // writing the same file.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("trigger_dump_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "door_triggers.txt").string();
    Level().m_triggerSystem.DumpToFile(file.c_str());
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::ifstream goldenIn(std::string(ZAD_TEST_DATA_DIR) + "/door_triggers.golden");
    std::stringstream golden;
    golden << goldenIn.rdbuf();
    EXPECT_EQ(text.str(), golden.str());

    // A dump that cannot take the old one's place (a folder put there once it was opened) warns.
    m_fakes.app.log.clear();
    {
        zadTest::FolderInTheWayFiles blocked("door_triggers.txt");
        Level().m_triggerSystem.DumpToFile(file.c_str());
        EXPECT_EQ(blocked.Blocked(), 1);
    }
    EXPECT_NE(m_fakes.app.log.find("Could not write " + file + "\n"), std::string::npos) << m_fakes.app.log;
    std::filesystem::remove_all(dir);

    // The command writes "<map>_triggers.txt" in the working directory, only in the play loop.
    GameInstance().m_gameState = GS_TITLE;
    Cmd_Execute("dumpleveltriggertofile");
    // This holds only if the working directory had no such file beforehand, as the test does not
    // delete one.
    EXPECT_FALSE(std::filesystem::exists("door_triggers.txt"));
}

// ---- saved form -----------------------------------------------------------------------------------------

namespace {
// Returns the saved form as a byte string. The bytes are copied before the local archive goes
// away, and two systems can then be compared by comparing strings.
std::string Saved(const zadCorvathTriggerSystem& system)
{
    zadArchive archive;
    archive.Create();
    TriggerSystem_Write(archive, system);
    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    return std::string(static_cast<const char*>(data), size_t(size));
}

// The saved form as saves of 1.4.0 and before have it: without the triggers' satisfied blocks.
std::string WithoutSatisfied(const std::string& saved, const zadCorvathTriggerSystem& system)
{
    std::string copy = saved;
    zadArchive outer(copy.data(), int32(copy.size()));
    zadArchive form;
    outer >> form;
    // Counts the blocks that come before the first variable. With the fixture's 4 mods that is 11
    // + 24 = 35. The fixed numbers must follow the layout of TriggerSystem_Write: if that changes,
    // the wrong blocks are removed here.
    int32 block = 3 + 1 + 1 + 6 + 6 * int32(system.m_mods.Length());
    for (uint64 v = 0; v < system.m_vars.Length(); ++v) {
        // A variable takes 5 blocks and one more for each of its triggers, so power with its two
        // triggers takes 7.
        block += 5 + int32(system.m_vars[v].m_aTriggers.Length());
    }
    std::vector<int32> skip;
    for (uint64 t = 0; t < system.m_triggers.Length(); ++t) {
        block += 5 + int32(system.m_triggers[t].m_aConditions.Length());
        // The satisfied block is the last one of each trigger. Its index is noted and then stepped
        // over, so a trigger with one condition takes 5 + 1 + 1 = 7 blocks.
        skip.push_back(block++);
    }
    zadArchive old;
    old.Create();
    for (int32 b = 0; b < form.GetBlockCount(); ++b) {
        if (std::find(skip.begin(), skip.end(), b) == skip.end()) {
            old.AddBlockFrom(form, b);
        }
    }
    zadArchive wrapped;
    wrapped.Create();
    // The saved form is an archive nested inside another, as the unpacking at the top shows. The
    // shortened one has to be wrapped again or the reader would not find it.
    wrapped << old;
    const void* data = nullptr;
    int32 size = 0;
    wrapped.GetData(&data, &size);
    return std::string(static_cast<const char*>(data), size_t(size));
}

// The version tells the reader which layout to expect: with 1.4.0 it looks for no satisfied
// blocks.
bool Restore(const std::string& saved, zadCorvathTriggerSystem& system, int32 version)
{
    std::string copy = saved;
    zadArchive archive(copy.data(), int32(copy.size()));
    return TriggerSystem_Read(archive, system, version);
}
} // namespace

TEST_F(TriggerTest, TheSavedFormRoundTrips)
{
    m_system.RunMods(m_system.GetMod(0)); // a delayed mod, a pending condition, satisfied triggers
    m_system.ApplyMod(&Var("power"), 0, 2);
    const std::string saved = Saved(m_system);
    zadCorvathTriggerSystem restored;
    ASSERT_TRUE(Restore(saved, restored, zadSaveManager::MakeVersion(1, 5, 0))) << m_fakes.app.log;
    // Saving the restored system must give identical bytes, which covers every saved field at
    // once. The checks below look at what bytes cannot show, such as pointers that must lead into
    // the restored system's own arrays.
    EXPECT_EQ(Saved(restored), saved);
    EXPECT_EQ(restored.m_pLevelEnd, &restored.m_vars[3]);
    EXPECT_TRUE(restored.m_triggers[2].m_bSatisfied);
    EXPECT_EQ(restored.m_aDelayedMods[0].mod, &restored.m_mods[1]);
    EXPECT_EQ(restored.m_aPendingConditions.Length(), 2u);
    // It goes on where the saved one was.
    for (int tic = 0; tic < 102; ++tic) {
        restored.ProcessEvents();
    }
    EXPECT_EQ(restored.m_vars[1].m_iValue, 1);

    zadCorvathTriggerSystem old;
    ASSERT_TRUE(Restore(WithoutSatisfied(saved, m_system), old, zadSaveManager::MakeVersion(1, 4, 0)));
    // An old save still restores its pending conditions. Only the satisfied flags are missing from
    // it, and they start out false.
    EXPECT_EQ(old.m_aPendingConditions.Length(), 2u);
    for (uint64 t = 0; t < old.m_triggers.Length(); ++t) {
        EXPECT_FALSE(old.m_triggers[t].m_bSatisfied) << t;
    }
}

TEST_F(TriggerTest, ADamagedSaveIsRefusedAndChangesNothing)
{
    struct Damage {
        const char* name;
        std::function<void(zadCorvathTriggerSystem&)> change;
    };
    // Each change spoils an index or link that the save writes out, so the archive itself stays
    // well formed and only the reader's own checks can catch it. Condition index 3 is the closest
    // case, just one past the last of three. The looping chain goes from mod 0 to 1 to 2 and back
    // to 0.
    const Damage damages[] = {
        {"variable index past the end", [](zadCorvathTriggerSystem& s) { s.m_vars[1].m_iIndex = 99; }},
        {"negative trigger index", [](zadCorvathTriggerSystem& s) { s.m_triggers[0].m_iIndex = -5; }},
        {"condition index past the end", [](zadCorvathTriggerSystem& s) { s.m_conditions[2].m_iIndex = 3; }},
        {"event index past the end", [](zadCorvathTriggerSystem& s) { s.m_events[4].m_iIndex = 7; }},
        {"mod chain that loops", [](zadCorvathTriggerSystem& s) { s.m_mods[2].m_pNext = &s.m_mods[0]; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        zadCorvathTriggerSystem damaged;
        ASSERT_TRUE(Load(damaged, WriteTRG(DoorTriggers())));
        d.change(damaged);
        const std::string saved = Saved(damaged);
        // The state is recorded before the refused read and compared afterwards. The reader must
        // check everything before it changes the system, since a half-applied save would show up
        // here.
        const std::string before = Saved(m_system);
        m_fakes.app.log.clear();
        EXPECT_FALSE(Restore(saved, m_system, zadSaveManager::MakeVersion(1, 5, 0)));
        EXPECT_EQ(m_fakes.app.log,
                  "warning: ReadTriggerSystem: the saved trigger state is damaged; it is not restored\n");
        EXPECT_EQ(Saved(m_system), before);
    }
    // Counts the archive cannot hold, and an archive cut short.
    zadArchive counts;
    counts.Create();
    zadArchive inner;
    inner.Create();
    // The first count claims 0x7fffffff entries in an archive of three blocks. The reader has to
    // compare counts with what the archive holds before it sizes any array by them.
    inner << int32(0x7fffffff) << int32(1) << int32(1);
    counts << inner;
    const void* data = nullptr;
    int32 size = 0;
    counts.GetData(&data, &size);
    EXPECT_FALSE(Restore(std::string(static_cast<const char*>(data), size_t(size)), m_system, 0x10500));
    const std::string good = Saved(m_system);
    // The cuts run from an empty archive to one that lacks only its last byte. None may crash the
    // reader, restore part of the state or be accepted.
    for (size_t cut : {size_t(0), size_t(4), size_t(16), good.size() / 2, good.size() - 1}) {
        EXPECT_FALSE(Restore(good.substr(0, cut), m_system, 0x10500)) << cut;
    }
    EXPECT_EQ(Saved(m_system), good);
}
