// ctest-process: shared
#include "support/gameObjectHelpers.h"

#include "core/cmd.h"
#include "core/stats.h"
#include "game/gameCoreStats.h"
#include "support/recordingOverlay.h"

#include <array>
#include <functional>
#include <iterator>

using Events = std::vector<std::string>;

// --- the object loop ---

// One case of the loop: objects 1..n made in order, a setup, and what two tics do.
struct LoopCase {
    // Becomes the last part of the test's name through the generator passed to
    // INSTANTIATE_TEST_SUITE_P, so it must be unique in the table and use only characters
    // googletest accepts in a name.
    const char* name;
    int count;
    // Runs before the first tic. Index 0 is the object with value 1, so t[1] in a case is the one
    // whose events end in ":2". May be null when the objects need no changes.
    std::function<void(std::vector<zadTestThing*>&)> setup;
    Events firstTic;
    Events secondTic;
    std::vector<int32> listedAfter; // values of the listed objects after both tics
};

// Combining the fixture with WithParamInterface gives the table-driven cases the same list and
// event log as the TEST_F tests below.
class ObjectLoopTest : public GameObjectTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(ObjectLoopTest, TicksAndRemovesAsListed)
{
    const LoopCase& c = GetParam();
    std::vector<zadTestThing*> things;
    for (int i = 1; i <= c.count; ++i) {
        things.push_back(MakeThing(i));
    }
    zadGameObjectRef outside;
    // A case with nullptr leaves the std::function empty, and calling an empty one throws
    // std::bad_function_call.
    if (c.setup) {
        c.setup(things);
    }
    // Drops whatever construction and setup recorded, so that firstTic is compared with the events
    // of the first tic alone.
    TestEvents().clear();
    list.TickObjects();
    EXPECT_EQ(TestEvents(), c.firstTic);
    TestEvents().clear();
    list.TickObjects();
    EXPECT_EQ(TestEvents(), c.secondTic);
    std::vector<int32> listed;
    for (zadGameObject* o : Listed()) {
        // The cast is unchecked, so a case may leave only zadTestThing objects in the list.
        listed.push_back(static_cast<zadTestThing*>(o)->m_iValue);
    }
    EXPECT_EQ(listed, c.listedAfter);
    // The list is a ring through its head: these two checks follow the links out of the head and
    // back on both sides. They also hold for the cases that end with an empty list, where the head
    // links to itself.
    EXPECT_EQ(list.GetHead().Next()->Prev(), &list.GetHead()) << "the list stays well linked";
    EXPECT_EQ(list.GetHead().Prev()->Next(), &list.GetHead());
}

// Keeps the references the cases hand out alive until the case ends.
std::vector<zadGameObjectRef>& Holders()
{
    static std::vector<zadGameObjectRef> sHolders;
    return sHolders;
}

// Events read "kind:value", in the order they happen. An object removed before the tic still gets
// that tick and is deleted straight after it, as the tail case shows. In the last case the object
// made during a tick has value 0 and joins the end of the list, so the running loop still reaches
// it.
const LoopCase kLoopCases[] = {
    {"AllTickedInConstructionOrder",
     3,
     nullptr,
     {"pre:1", "tick:1", "pre:2", "tick:2", "pre:3", "tick:3"},
     {"pre:1", "tick:1", "pre:2", "tick:2", "pre:3", "tick:3"},
     {1, 2, 3}},
    {"SelfRemovalDeletesRightAfterTickAndNextStillTicks",
     3,
     [](std::vector<zadTestThing*>& t) { t[1]->m_bRemoveInTick = true; },
     {"pre:1", "tick:1", "pre:2", "tick:2", "dtor:2", "pre:3", "tick:3"},
     {"pre:1", "tick:1", "pre:3", "tick:3"},
     {1, 3}},
    {"RemovingTheLastObjectLeavesAnEmptyList",
     1,
     [](std::vector<zadTestThing*>& t) { t[0]->m_bRemoveInTick = true; },
     {"pre:1", "tick:1", "dtor:1"},
     {},
     {}},
    {"RemovingTheTailKeepsTheOthers",
     2,
     [](std::vector<zadTestThing*>& t) { t[1]->Remove(); },
     {"pre:1", "tick:1", "pre:2", "tick:2", "dtor:2"},
     {"pre:1", "tick:1"},
     {1}},
    {"ReferencedRemovedObjectKeepsTicking",
     2,
     [](std::vector<zadTestThing*>& t) {
         t[0]->m_bRemoveInTick = true;
         // This reference outlives both tics, so object 1, though removed, gets no "dtor:1" and
         // remains listed.
         t[1]->m_other.Assign(t[0]);
     },
     {"pre:1", "tick:1", "pre:2", "tick:2"},
     {"pre:1", "tick:1", "pre:2", "tick:2"},
     {1, 2}},
    {"HeldObjectReleasedByItsHolderGoesNextTic",
     2,
     [](std::vector<zadTestThing*>& t) {
         // Object 1 is already removed when the first tic reaches it, but object 2 still holds it,
         // so it survives its tick. Object 2 then goes and drops the hold after the loop has
         // passed object 1, which is therefore ticked once more and deleted in the second tic.
         t[0]->Remove();
         t[1]->SetHeldObject(t[0]);
         t[1]->m_bRemoveInTick = true; // the holder goes first, dropping its held count
     },
     {"pre:1", "tick:1", "pre:2", "tick:2", "dtor:2"},
     {"pre:1", "tick:1", "dtor:1"},
     {}},
    {"SkippedObjectIsNotRemovedInThatTic",
     2,
     [](std::vector<zadTestThing*>& t) {
         t[0]->Remove();
         // The flag stays set, so both tics record "pre:1" without a tick. Deletion follows a
         // tick, so the removed object is still listed at the end.
         t[0]->m_bSkip = true;
     },
     {"pre:1", "pre:2", "tick:2"},
     {"pre:1", "pre:2", "tick:2"},
     {1, 2}},
    // An object of a class without PreTick and SkipTick of its own is ticked without asking them
    // (here they would record and skip), and still leaves the list when removed.
    {"TickOnlyObjectsAreTickedWithoutPreTickOrSkipTick",
     3,
     [](std::vector<zadTestThing*>& t) {
         t[0]->m_bTickOnly = true;
         // Set to prove that the flag is not consulted: if it were, "tick:1" would be missing from
         // the expected events.
         t[0]->m_bSkip = true;
         t[1]->m_bTickOnly = true;
         t[1]->m_bRemoveInTick = true;
     },
     {"tick:1", "tick:2", "dtor:2", "pre:3", "tick:3"},
     {"tick:1", "pre:3", "tick:3"},
     {1, 3}},
    {"ObjectMadeDuringTheTicIsTickedInIt",
     2,
     [](std::vector<zadTestThing*>& t) { t[0]->m_bSpawnInTick = true; },
     {"pre:1", "tick:1", "pre:2", "tick:2", "pre:0", "tick:0"},
     {"pre:1", "tick:1", "pre:2", "tick:2", "pre:0", "tick:0"},
     {1, 2, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ObjectLoopTest, ::testing::ValuesIn(kLoopCases),
                         [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

TEST_F(GameObjectTest, ObjectThatMayNotBeDeletedLeavesTheListAlive)
{
    zadTestThing* pooled = MakeThing(1);
    pooled->m_bCanDelete = false;
    pooled->Remove();
    list.TickObjects();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(TestEvents(), (Events{"pre:1", "tick:1"})) << "not deleted";
    // An empty link shows that the object was really unhooked, beyond the list reporting itself
    // empty.
    EXPECT_TRUE(pooled->m_link.IsEmpty());
    // Once out of the list the object belongs to the test, which has to free it.
    delete pooled;
}

TEST_F(GameObjectTest, ProcessedObjectsCountsTickedObjectsIntoTheStatistic)
{
    for (int i = 0; i < 4; ++i) {
        // Only the object with value 2 is skipped, so 0, 1 and 3 tick and the count is 3: a
        // skipped object gets its PreTick but is not counted.
        MakeThing(i)->m_bSkip = i == 2;
    }
    list.TickObjects();
    EXPECT_EQ(list.GetProcessedObjects(), 3);
    EXPECT_EQ(GameCore_ProcessedObjects().Get(), 3);
}

// --- the frozen rule ---

TEST_F(GameObjectTest, FrozenObjectsTickOnlyShipsButAllGetPreTick)
{
    zadTestThing* plain = MakeThing(1);
    zadTestShip* ship = new zadTestShip();
    zadTestShipMk2* mk2 = new zadTestShipMk2();
    // The ships' events carry their object ids, which are not fixed by the test, so the expected
    // strings are built at run time.
    const std::string s = std::to_string(ship->m_objectID);
    const std::string m = std::to_string(mk2->m_objectID);
    plain->Remove();

    // The flag is set through a static function and not on this test's list, hence the matching
    // reset further down.
    zadGameObjectList::SetObjectsFrozen(true);
    EXPECT_TRUE(zadGameObjectList::AreObjectsFrozen());
    list.TickObjects();
    // The plain object stops after its PreTick, while objects of both ship classes go on to tick.
    // Only those two enter the processed count.
    EXPECT_EQ(TestEvents(), (Events{"pre:1", "pre:ship" + s, "tick:ship" + s, "pre:ship" + m, "tick:ship" + m}));
    EXPECT_EQ(list.GetProcessedObjects(), 2);
    EXPECT_EQ(Listed().size(), 3u) << "the removed plain object waits";
    EXPECT_EQ(ship->m_actorTicks, 1);

    TestEvents().clear();
    zadGameObjectList::SetObjectsFrozen(false);
    list.TickObjects();
    // The events are "pre:1", "tick:1", "dtor:1", so index 2 is the deletion. Using at() makes a
    // shorter log throw instead of reading past its end.
    EXPECT_EQ(TestEvents().at(2), "dtor:1") << "unfrozen, it goes after its tick";
    EXPECT_EQ(Listed().size(), 2u);
}

TEST_F(GameObjectTest, FrozenWithoutAShipClassTicksNothing)
{
    // Despite its name this is a plain default host, used only for the class lookup at the end.
    // The list is given nullHost, whose null class means that not even the ship ticks.
    zadGameObjectListHost noShips;
    struct NoShipHost : zadGameObjectListHost {
        const zadRuntimeClass* GetFrozenTickClass() override { return nullptr; }
    } nullHost;
    new zadTestShip();
    MakeThing(1);
    zadGameObjectList::SetObjectsFrozen(true);
    list.SetHost(&nullHost);
    list.TickObjects();
    EXPECT_EQ(list.GetProcessedObjects(), 0);
    // The default host looks for the class "zadPuppet".
    EXPECT_EQ(noShips.GetFrozenTickClass(), zadRuntimeClass::Find("zadPuppet"));
    // nullHost is a local that dies with this test body, so the list must be pointed back at the
    // fixture's host before the fixture is torn down.
    list.SetHost(&host);
}

// --- level end ---

TEST_F(GameObjectTest, LevelEndReleasesHeldAndPuppetReferencesBeforeCountingLeftovers)
{
    zadTestShip* ship = new zadTestShip();
    zadTestThing* heldByShip = MakeThing(1);
    zadTestThing* heldFromOutside = MakeThing(2);
    zadTestThing* memberTarget = MakeThing(3);
    zadTestThing* memberHolder = MakeThing(4);
    ship->SetHeldObject(heldByShip);
    // Gives the ship a reference held by the host. Unless level end cleared it before counting,
    // the ship would add a third warning.
    host.puppet = ship;
    heldFromOutside->AddRef(); // a count from outside the list (a HUD, say)
    heldFromOutside->AddRef();
    memberHolder->m_other.Assign(memberTarget);
    memberTarget->m_other.Assign(memberHolder); // a cycle of member references

    list.RemoveAllGameObjects();

    // The order matters here: the host is asked about the net pool first and the puppets second.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"netpool", "puppets:1"}));
    EXPECT_FALSE(host.puppet.IsValid());
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHead().Prev(), &list.GetHead());
    // Deleted in list order: the ship and 1 silently; 2 with its two outside counts; 3 with the
    // count of 4's member reference, which the list cannot tell from an outside one. 3's own
    // member reference goes with it, so 4 has none left.
    ASSERT_EQ(app.warnings.size(), 2u);
    EXPECT_NE(app.warnings[0].find("zadGameInstance::RemoveGameObject: Object "), std::string::npos);
    // The object's address stands between the two searched pieces, so the warning is matched in
    // parts.
    EXPECT_NE(app.warnings[0].find(" (zadTestThing) still has 2 references\n"), std::string::npos);
    EXPECT_NE(app.warnings[1].find(" (zadTestThing) still has 1 references\n"), std::string::npos);
    EXPECT_EQ(TestEvents(), (Events{"dtor:1", "dtor:2", "dtor:3", "dtor:4"}));
}

TEST_F(GameObjectTest, LevelEndKeepsObjectsThatMayNotBeDeleted)
{
    zadTestThing* pooled = MakeThing(1);
    pooled->m_bCanDelete = false;
    MakeThing(2);
    list.RemoveAllGameObjects();
    EXPECT_TRUE(list.IsEmpty());
    // The object is marked as removed and unlinked although it is not deleted, so the test frees
    // it below.
    EXPECT_TRUE(pooled->IsRemoved());
    EXPECT_EQ(TestEvents(), (Events{"dtor:2"}));
    delete pooled;
}

TEST_F(GameObjectTest, RemoveGameObjectWarnsAboutLeftoverCountsAndDeletesAnyway)
{
    zadTestThing* thing = MakeThing(7);
    thing->AddRef();
    thing->OnRemove();
    char expected[128];
    // Built before the call because the object is gone afterwards. Formatting the pointer with %p
    // keeps the expected text independent of how the platform prints addresses.
    std::snprintf(expected, sizeof(expected),
                  "zadGameInstance::RemoveGameObject: Object %p (zadTestThing) still has 1 references\n",
                  static_cast<void*>(thing));
    list.RemoveGameObject(thing);
    ASSERT_EQ(app.warnings.size(), 1u);
    EXPECT_EQ(app.warnings[0], expected);
    EXPECT_EQ(TestEvents(), (Events{"dtor:7"}));
}

// --- statistics ---

TEST(GameCoreStats, GroupHoldsTheFiveCountersInOrderAndIsRegistered)
{
    zadStatGroup* group = &GameCore_GetStatGroup();
    EXPECT_STREQ(group->GetDisplayName().c_str(), "Game Core");
    EXPECT_STREQ(group->GetShortName().c_str(), "gamecore");
    const char* names[] = {"Active Sounds", "Processed Objects", "Current Game State", "Active Players", "Ticks"};
    ASSERT_EQ(group->GetStats().Length(), 5u);
    for (uint32 i = 0; i < 5; ++i) {
        EXPECT_STREQ(group->GetStats()[i]->GetName().c_str(), names[i]);
    }
    EXPECT_EQ(group->GetStats()[1], &GameCore_ProcessedObjects());
    EXPECT_EQ(group->GetStats()[4], &GameCore_Ticks());
    // The table is keyed by the short name, which is also the word the "stat" command takes.
    zadStatGroupTable::Node* node = Stat_GetGroupTable().Find(zadStr("gamecore"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value, group);

    // "stat gamecore" shows it on the overlay.
    EXPECT_FALSE(group->IsShown());
    Cmd_Execute("stat gamecore");
    EXPECT_TRUE(group->IsShown());
    EXPECT_TRUE(GameCore_ProcessedObjects().IsShown());
    // The same command toggles, so the second call hides the group again and leaves it as the test
    // found it.
    Cmd_Execute("stat gamecore");
    EXPECT_FALSE(group->IsShown());
}

// With "stat gamecore" the overlay draws the group's title and one row per counter, in order,
// each with its current value; the loop's count is that of the objects it ticked.
TEST_F(GameObjectTest, GameCoreCountersShowOnTheOverlayWithTheirValues)
{
    std::vector<zadTestThing*> things;
    for (int i = 1; i <= 4; ++i) {
        things.push_back(MakeThing(i));
    }
    things[2]->m_bSkip = true;
    list.TickObjects();
    EXPECT_EQ(GameCore_ProcessedObjects().Get(), 3);
    // The values differ from one another and from the processed count of 3, so a value drawn in
    // the wrong row would be noticed.
    GameCore_ActiveSounds().Set(12);
    GameCore_CurrentGameState().Set(2);
    GameCore_ActivePlayers().Set(1);
    GameCore_Ticks().Set(345);

    // Other groups may be showing, and their rows would mix with the expected ones. Their state is
    // saved in table order and they are hidden until the end of the test.
    std::vector<int32> shownBefore;
    for (zadStatGroupTable::Node& node : Stat_GetGroupTable()) {
        shownBefore.push_back(node.value->IsShown() ? 1 : 0);
        node.value->SetShown(0);
    }
    zadTest::RecordingOverlay overlay;
    EXPECT_TRUE(overlay.Draw().empty()) << "nothing is shown yet";
    Cmd_Execute("stat gamecore");
    const std::vector<zadTest::OverlayText> texts = overlay.Draw();

    using Rgba = std::array<uint8, 4>;
    const Rgba orange = {255, 128, 0, 255}, green = {0, 255, 0, 255}, yellow = {255, 255, 0, 255};
    // The title is at y 40 and the rows start at 60, 20 apart, with names at x 48 and values at x
    // 350. One title and five pairs make 11 texts.
    const zadTest::OverlayText expected[] = {
        {"Game Core", 32, 40, orange}, {"Active Sounds", 48, 60, green},
        {"12", 350, 60, yellow},       {"Processed Objects", 48, 80, green},
        {"3", 350, 80, yellow},        {"Current Game State", 48, 100, green},
        {"2", 350, 100, yellow},       {"Active Players", 48, 120, green},
        {"1", 350, 120, yellow},       {"Ticks", 48, 140, green},
        {"345", 350, 140, yellow},
    };
    // Has to be an ASSERT, since the loop below indexes expected by the size of texts.
    ASSERT_EQ(texts.size(), std::size(expected));
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].text, expected[i].text) << i;
        EXPECT_EQ(texts[i].x, expected[i].x) << i;
        EXPECT_EQ(texts[i].y, expected[i].y) << i;
        EXPECT_EQ(texts[i].colour, expected[i].colour) << i;
    }
    EXPECT_EQ(overlay.renderer.quads, 5) << "one bar per row";

    // The next tic's count is drawn the next time.
    things[1]->m_bSkip = true;
    // Objects 2 and 3 are now both skipped, leaving 1 and 4 to tick, so the count falls from 3 to
    // 2.
    list.TickObjects();
    // Index 0 is the title and each row adds a name and a value, so the second row's value is at
    // index 4.
    EXPECT_EQ(overlay.Draw()[4].text, "2");

    Cmd_Execute("stat gamecore");
    EXPECT_TRUE(overlay.Draw().empty());
    size_t i = 0;
    // Restores by position, which relies on the table keeping the same groups and order since the
    // first loop.
    for (zadStatGroupTable::Node& node : Stat_GetGroupTable()) {
        node.value->SetShown(shownBefore[i++]);
    }
    // These counters are global and outlive the test, so the values set by hand are put back to
    // zero.
    for (zadStatSimpleCounter* counter :
         {&GameCore_ActiveSounds(), &GameCore_CurrentGameState(), &GameCore_ActivePlayers(), &GameCore_Ticks()}) {
        counter->Set(0);
    }
}
