// Background objects on the "flight" level: the BGO reader (malformed files, refused records, the
// axis swap, the model path), the door's timeline, hits, keys, blocking and sounds, the loop,
// one-off and multi-step kinds, the static object's group links, the defend objective, the
// trigger events and the saved forms.
#include "support/modelHelpers.h"
#include "support/puppetHelpers.h"

#include "core/archive.h"
#include "core/cvar.h"
#include "core/defManager.h"
#include "game/bgObject/bgObject.h"
#include "game/bgObject/bgObjectKinds.h"
#include "game/corvathGame.h"
#include "game/defs/doorSfxDef.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathTrigger.h"
#include "tools/cobText.h"
#include "tools/modelBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

// Tics in one second, as the expected times below use it: the COB's open event at one second falls
// at 50.704 tics and its full two seconds last 101.408.
constexpr float kBGOTics = 50.704227f;

// One model (part.mx, a box of half size 10) that slides +100 along x in the first second and back
// in the next; the state event 1 at one second makes that the door's open time. A box zone of half
// size 20 about the model, bounded by its six planes.
std::string BGOTestCOB()
{
    // The order of the writes is the file's layout, so the counts have to agree with what follows
    // them: 3 before the three keys, 1 before the zone, 6 before its planes.
    zadModelBytes b;
    b.Header();
    b.S16(1);
    b.Str("part.mx");
    b.S16(-1); // root
    b.S16(0);
    b.S16(0);
    b.S16(1);
    b.S16(0); // the moving part
    b.S16(3);
    b.COBKeyTranslation(0, 1, 100, 0, 0, false);
    // Key offsets add to where the key before them ended, so -100 brings the part back to its
    // start rather than to x = -100.
    b.COBKeyTranslation(1, 1, -100, 0, 0, false);
    b.COBKeyState(1, 0, 1);
    b.S16(1);
    const float centre[3] = {0, 0, 0}, half[3] = {20, 20, 20};
    b.COBZone(1, false, 0, centre, half);
    b.S16(6);
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The normals point out of the box and the distance is -20, so the first plane is 1 * x - 20 =
    // 0, the face at x = 20, and the second is -x - 20 = 0, the face at x = -20. That matches the
    // zone's half size.
    for (const auto& normal : n) {
        b.COBPlane(normal[0], normal[1], normal[2], -20.0f, false, 0.0f);
    }
    b.S16(0);
    // The length is passed along because the binary holds zero bytes, at which a string made from
    // the pointer alone would end.
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

void ReadBGOTestDefinitions()
{
    // A static local's initialiser runs once in the process, so the block is read on the first
    // call and the SetUp of later tests in the same process finds it in place. A second read would
    // put the same DoorSfx block into the shared definitions again.
    static const bool read = [] {
        zadDoorSfxInfoDefinition& doors = zadDoorSfxInfoDefinition::Instance();
        // The short names make the played sounds easy to tell apart: "so" turns up in the recorded
        // calls as sounds/shaders/so.zsnd. The number 7 is what Door() stores in doorSfx.
        Defs_ReadBlocksFromText(doors.GetBlocks(), "DoorSfx", "defs/world.txt",
                                "DoorSfx 7 { startOpening so opening o startOpen sp open p startClosing sc closing c "
                                "startClosed sd closed d }\n");
        doors.ApplyBlocks();
        return true;
    }();
    (void)read;
}

// The record the tests start from: an unlocked door that a player's touch or shot opens. The
// position is in level axes, so the default {0, 0, 600} stands at y = 600 in the world. Tests copy
// it and change the fields they are about, kind above all, which decides how other fields such as
// mods[3] are read.
BGORecord Door(const LevelVec& at = {0, 0, 600})
{
    BGORecord r;
    r.name = "door.cob";
    r.kind = 1;
    r.position = at;
    r.doorSfx = 7;
    r.activation = kBGOActivatePlayerTouch | kBGOActivatePlayerShot;
    return r;
}

// Loads the flight level with a BGO file made in memory and gives the tests its objects by record
// index. The players, the pak, the log and the recorded sound calls come from PuppetTest. Loading
// again within a test replaces the level, so object pointers have to be fetched anew after each
// load.
class BGObjectTest : public PuppetTest {
protected:
    void SetUp() override
    {
        PuppetTest::SetUp();
        ReadBGOTestDefinitions();
        // The flag is changed after the base's SetUp and put back after the base's TearDown, so
        // the base takes its own things down with the flag still set.
        m_bOldContext = m_rhi.ctx.m_bInitialized;
        m_rhi.ctx.m_bInitialized = true;
        // Sixteen counters at 0: key pickup 7 has a counter to use up, while pickup 4000 of the
        // lock test lies far past the end.
        for (int32 t = 0; t < 16; ++t) {
            Player(0).m_pickupCounts.Push(0);
        }
    }
    void TearDown() override
    {
        Player(0).m_pickupCounts.Clear();
        PuppetTest::TearDown();
        m_rhi.ctx.m_bInitialized = m_bOldContext;
    }

    // The flight level with this BGO file (and its model files).
    void LoadWith(const std::string& bgo)
    {
        LevelFixture f = FlightLevel();
        f.extraFiles.push_back({"bgo", bgo});
        Install(f);
        // The record's bare name "door.cob" is looked up in the level's bgobjects directory, and
        // the "part.mx" named inside the COB in the level's models directory. Both have to be in
        // the pak before LoadMap reads the records.
        m_pak->Add("levels/flight/bgobjects/door.cob", BGOTestCOB());
        m_pak->Add("levels/flight/models/part.mx", BoxModelBytes(10, 10));
        // Dropping what was logged so far lets a test search the log for messages of this load
        // alone, which matters where a loop loads one file after another.
        m_app.log.clear();
        // A failed ASSERT leaves this helper but not the test that called it, so a test may still
        // run on to its own checks of the objects.
        ASSERT_TRUE(LoadMap("levels/flight/flight"));
    }
    void Load(const std::vector<BGORecord>& records) { LoadWith(WriteBGO(records)); }

    // The index is that of the BGO record. The entry is null for a record that was refused, so
    // tests that expect an object check for null first.
    zadCorvathBGObject* Object(uint64 i) { return Level().m_pBGObjectActors[i]; }
    template <typename T>
    T* As(uint64 i)
    {
        return zadObject::Cast<T>(Object(i));
    }

    bool m_bOldContext = false;
};

// ---- the reader ----------------------------------------------------------------------------------------

TEST_F(BGObjectTest, MalformedFilesMakeNoObjectAndTheLevelStillLoads)
{
    for (const auto& [name, bytes] : MalformedBGOFiles()) {
        LoadWith(bytes);
        EXPECT_EQ(Level().m_pBGObjectActors.Length(), 0u) << name;
        // An unknown kind gets a message of its own, with the record's number counted from 0,
        // while the other malformed files are reported as incompatible. In both cases the list
        // ends up empty: a file that fails part of the way through leaves none of its earlier
        // objects behind.
        const bool kind = name == "kind 6";
        EXPECT_NE(m_app.log.find(kind ? "BG Object #1 has invalid type (6)" : "Incompatible BGO file"),
                  std::string::npos)
            << name << ": " << m_app.log;
    }
    // Counts of 0 and with the top bit set: no objects, no warning.
    for (int32 count : {0, -3}) {
        // The third argument replaces the count in the file, which still holds one door. With 0 or
        // -3 the reader must take that as no objects and not as damage, hence the check that the
        // log doesn't mention BGO at all.
        LoadWith(WriteBGO({Door()}, 3, count));
        EXPECT_EQ(Level().m_pBGObjectActors.Length(), 0u) << count;
        EXPECT_EQ(m_app.log.find("BGO"), std::string::npos) << count;
    }
}

// Unlike a malformed file, a refused record costs only its own object. Its entry stays as null
// because trigger events name objects by index: were the list closed up, an event meant for object
// 2 would miss the last door.
TEST_F(BGObjectTest, ARefusedRecordKeepsItsIndexWithoutAnObject)
{
    for (const auto& [name, record] : RefusedBGORecords()) {
        Load({Door(), record, Door()});
        ASSERT_EQ(Level().m_pBGObjectActors.Length(), 3u) << name;
        EXPECT_NE(Object(0), nullptr) << name;
        EXPECT_EQ(Object(1), nullptr) << name;
        EXPECT_NE(Object(2), nullptr) << name;
        EXPECT_NE(m_app.log.find("BG Object #1 "), std::string::npos) << name << ": " << m_app.log;
    }
}

// One record of each kind is loaded in a single file, so a kind that reads too many or too few
// bytes spoils the records after it and shows up in their fields.
TEST_F(BGObjectTest, RecordsAreReadWithTheirOwnFieldsAxesAndModelPath)
{
    BGORecord still = Door({1, 2, 3});
    still.kind = 0;
    BGORecord loop = Door({10, 20, 30});
    loop.kind = 2;
    loop.mods[0] = 0;
    // The slot mods[3] depends on the kind: here and for the one-off it is the start mode, while
    // for a door it is the mod that a touch runs.
    loop.mods[3] = 1;
    loop.startDelay = 2.5f;
    BGORecord steps = Door();
    steps.kind = 3;
    steps.steps = 4;
    steps.damagePerStep = 10;
    steps.explode = 1;
    steps.activation = 2;
    BGORecord seq = Door();
    seq.kind = 5;
    BGORecord once = Door();
    once.kind = 4;
    once.mods[3] = -1;
    once.explode = 1;
    BGORecord door = Door();
    door.keyPickup = 7;
    door.locked = 1;
    // The kinds stand in the order 0, 1, 2, 3, 5, 4. The checks below go by this place in the
    // list, not by the kind number.
    Load({still, door, loop, steps, seq, once});
    const zadCorvathLevel& level = Level();
    ASSERT_EQ(level.m_bgObjectRecords.Length(), 6u);
    // A static record has no bytes of its own: the door after it reads right.
    const zadCorvathBGObjectInfo& s = level.m_bgObjectRecords[0];
    // The level position {1, 2, 3} comes out as (1, 3, 2): y and z change places.
    EXPECT_EQ(s.m_vPosition.x, 1.0f);
    EXPECT_EQ(s.m_vPosition.y, 3.0f);
    EXPECT_EQ(s.m_vPosition.z, 2.0f);
    // A static record carries no mods in the file, so this is the default, -1 for no mod, and not
    // a value that was read.
    EXPECT_EQ(s.m_nOpenedMod, -1);
    EXPECT_STREQ(s.m_modelPath.c_str(), "levels/flight/bgobjects/door.cob");
    EXPECT_STREQ(s.m_levelDir.c_str(), "levels/flight/");
    const zadCorvathBGObjectInfo& d = level.m_bgObjectRecords[1];
    EXPECT_EQ(d.m_nKeyPickup, 7);
    EXPECT_TRUE(d.m_bLocked);
    EXPECT_EQ(d.m_wDoorSfx, 7);
    EXPECT_EQ(d.m_nObjectIndex, 1);
    EXPECT_EQ(level.m_bgObjectRecords[2].m_nStartMode, 1);
    EXPECT_EQ(level.m_bgObjectRecords[2].m_fStartDelay, 2.5f);
    EXPECT_EQ(level.m_bgObjectRecords[3].m_wStepCount, 4);
    EXPECT_TRUE(level.m_bgObjectRecords[3].m_bExplodeAtEnd);
    EXPECT_EQ(level.m_bgObjectRecords[4].m_wKind, 5);
    EXPECT_EQ(level.m_bgObjectRecords[5].m_nStartMode, -1);
    EXPECT_TRUE(level.m_bgObjectRecords[5].m_bExplodeAtEnd);
    // In load order, so the sequences object (kind 5) comes before the one-off (kind 4).
    const char* classes[6] = {"zadCorvathBGObjectStatic",    "zadCorvathBGObjectDoor",
                              "zadCorvathBGObjectAnimLoop",  "zadCorvathBGObjectAnimMultiStep",
                              "zadCorvathBGObjectSequences", "zadCorvathBGObjectAnimOneOff"};
    for (uint64 i = 0; i < 6; ++i) {
        ASSERT_NE(Object(i), nullptr) << i;
        EXPECT_STREQ(Object(i)->GetClass()->GetName(), classes[i]);
        // The object points into the level's array instead of holding a copy. That is why
        // unlocking a door changes the level's record, and why the array must not move while the
        // objects are alive.
        EXPECT_EQ(Object(i)->m_pBGOInfo, &level.m_bgObjectRecords[i]);
        EXPECT_EQ(Object(i)->m_componentedObject.m_models.Length(), 1u);
        // The componented object holds the object: its count stays above 0 until Remove.
        EXPECT_GT(Object(i)->GetRefCount(), 0);
    }
    EXPECT_EQ(m_app.log.find("Unable to locate"), std::string::npos) << m_app.log;
    Object(0)->Remove();
    EXPECT_EQ(Object(0)->GetRefCount(), 0);
    // The kinds run from 0 to 5. A number just past either end finds no type, which is how kind 6
    // in a file comes to be refused.
    EXPECT_EQ(FindBGObjectType(6), nullptr);
    EXPECT_EQ(FindBGObjectType(-1), nullptr);
    EXPECT_EQ(GetBGObjectTypes().Length(), 6u);
}

// ---- alpha's door: where it stands and how large it is ------------------------------------------------------

// Alpha's own door (data/models/alpha/door.cobtext) with leaves of 128 x 16 x 16 (BoxModelBytes).
std::string AlphaDoorCOB()
{
    std::ifstream in(std::string(ZAD_SOURCE_DIR) + "/data/models/alpha/door.cobtext");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    zadModelBytes bytes;
    zadStr error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns a string. The error text goes into the failure message.
    EXPECT_TRUE(Tools_WriteCOB(text.c_str(), bytes, error)) << error.c_str();
    return std::string(reinterpret_cast<const char*>(bytes.Data()), size_t(bytes.Size()));
}

// The record's place, its forward and up (level axes) become the matrix every leaf is drawn with:
// closed, the two leaves close a doorway 224 wide across the door's forward axis, within 16 units of
// its plane; open, each has slid 128 units sideways. Turned to face along x, the same holds along y.
TEST_F(BGObjectTest, AlphasDoorIsDrawnWhereItsRecordPutsItAtTheSizeOfItsDoorway)
{
    // The forward is in level axes, the other two in world axes: level (0, 0, 1) becomes world (0,
    // 1, 0), the normal of the first case. The sign of "across" makes no difference, as the
    // expected extents are the same on both sides of the door's place.
    const struct {
        LevelVec forward;
        zadVec3 across; // world
        zadVec3 normal; // world
    } cases[] = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, -1, 0}, {1, 0, 0}}};
    for (const auto& c : cases) {
        BGORecord r = Door({10, 20, 600});
        r.forward = c.forward;
        LoadWith(WriteBGO({r}));
        // LoadWith has already loaded the level with the simple test COB. These two files put the
        // real door and its leaf model in its place, and the second LoadMap builds the object from
        // them.
        m_pak->Add("levels/flight/bgobjects/door.cob", AlphaDoorCOB());
        m_pak->Add("levels/flight/models/door_slide.mx", BoxModelBytes(64, 8));
        ASSERT_TRUE(LoadMap("levels/flight/flight"));
        zadCorvathBGObjectDoor* door = As<zadCorvathBGObjectDoor>(0);
        ASSERT_NE(door, nullptr);
        ASSERT_EQ(door->m_componentedObject.m_root.m_children.Length(), 2u);
        // The file's level axes (y up) become the world's (z up).
        const zadVec3 at(10.0f, 600.0f, 20.0f);
        EXPECT_EQ(door->m_origin.x, at.x);
        EXPECT_EQ(door->m_origin.y, at.y);
        EXPECT_EQ(door->m_origin.z, at.z);
        // Gives the lowest and highest reach of both leaves along an axis, measured from the
        // door's place.
        auto extent = [&](const zadVec3& axis) {
            float lo = 1e30f, hi = -1e30f;
            for (uint64 leaf = 0; leaf < 2; ++leaf) {
                // Drawn with the tic's own pose (no frame in between).
                zadCorvathComponent& component = door->m_componentedObject.m_root.m_children[leaf];
                component.m_orientationInterpolant.Reset();
                component.m_positionInterpolant.Reset();
                zadMatrix world;
                component.GetWorldMatrix(world);
                const zadBBox box = door->m_componentedObject.GetModel(0)->GetBounds().Transformed(world);
                // Two opposite corners are enough here: the transformed box is aligned with the
                // world axes and so is each axis asked for, so its extremes lie on min and max.
                // Along (0, -1, 0) the two swap roles, which is why both are tested for lo and for
                // hi.
                for (const zadVec3& corner : {box.min, box.max}) {
                    lo = std::min(lo, (corner - at).Dot(axis));
                    hi = std::max(hi, (corner - at).Dot(axis));
                }
            }
            return std::make_pair(lo, hi);
        };
        door->Tick();
        const auto across = extent(c.across);
        // A leaf is 128 long and its middle stands 48 from the door's when closed, so it reaches
        // 48 + 64 = 112 on its side, and the pair covers the 224 of the doorway.
        EXPECT_NEAR(across.first, -112.0f, 0.01f);
        EXPECT_NEAR(across.second, 112.0f, 0.01f);
        const auto depth = extent(c.normal);
        // Each leaf is 16 thick, yet together they reach from -16 to 16, so they stand one behind
        // the other. They need to: closed, each passes the middle by 64 - 48 = 16 units, and in
        // one plane they would run into each other.
        EXPECT_NEAR(depth.first, -16.0f, 0.01f);
        EXPECT_NEAR(depth.second, 16.0f, 0.01f);
        const auto up = extent(zadVec3(0.0f, 0.0f, 1.0f));
        EXPECT_NEAR(up.second - up.first, 16.0f, 0.01f);
        // Open: each leaf 128 further out, the doorway between them clear.
        door->Open();
        // The door opens in about 51 tics. The limit of 60 keeps a door that doesn't open from
        // looping for ever, and the ASSERT after the loop reports it.
        for (int32 tic = 0; tic < 60 && door->m_nDoorState != zadCorvathBGObjectDoor::DOOR_OPEN; ++tic) {
            door->Tick();
        }
        ASSERT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_OPEN);
        const auto open = extent(c.across);
        // Closed reach plus slide: 112 + 128 = 240.
        EXPECT_NEAR(open.first, -240.0f, 0.01f);
        EXPECT_NEAR(open.second, 240.0f, 0.01f);
        for (uint64 leaf = 0; leaf < 2; ++leaf) {
            zadMatrix world;
            door->m_componentedObject.m_root.m_children[leaf].GetWorldMatrix(world);
            // Row 3 of the matrix is the translation, here the leaf's middle. It went from 48 to
            // 48 + 128 = 176, so the inner edge is at 176 - 64 = 112, exactly the side of the
            // doorway. The extent call above has already reset the interpolants, so this is the
            // tic's own pose too.
            const float middle = (zadVec3(world.m[3][0], world.m[3][1], world.m[3][2]) - at).Dot(c.across);
            EXPECT_NEAR(std::fabs(middle), 176.0f, 0.01f) << leaf;
        }
    }
}

// ---- the door ------------------------------------------------------------------------------------------

TEST_F(BGObjectTest, TheDoorOpensHoldsClosesAndPlaysTheSoundsOfEachState)
{
    Load({Door()});
    zadCorvathBGObjectDoor* door = As<zadCorvathBGObjectDoor>(0);
    ASSERT_NE(door, nullptr);
    zadPuppet* ship = SpawnShip(0);
    const float open = 1.0f * kBGOTics, length = 2.0f * kBGOTics;
    // One tic before the times are read, so that the door has taken them from its COB.
    door->Tick();
    EXPECT_FLOAT_EQ(door->m_fOpenTime, open);
    EXPECT_FLOAT_EQ(door->m_fLength, length);
    m_sfx.calls.clear();
    // The second argument tells a touch (1) from a shot (0), and the third is the damage, which
    // doesn't matter to a door.
    door->OnHit(ship, 1, 0.0f);
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_OPENING);
    EXPECT_EQ(m_sfx.calls, (std::vector<std::string>{"stop shader -1", "play sounds/shaders/so.zsnd flags 0",
                                                     "play sounds/shaders/o.zsnd flags 0"}));
    int32 tics = 0;
    while (door->m_nDoorState == zadCorvathBGObjectDoor::DOOR_OPENING && tics < 1000) {
        door->Tick();
        ++tics;
    }
    // 51 tics pass the open time 50.704227; the overshoot comes off the hold.
    EXPECT_EQ(tics, 51);
    // The time is set to the open time itself and not left at 51, so the part rests exactly at the
    // end of its slide however the tics fall.
    EXPECT_FLOAT_EQ(door->m_fTime, open);
    // The overshoot is 51 - 50.704 = 0.296 tics. Taking it off the hold keeps the whole cycle as
    // long as the timeline says.
    EXPECT_NEAR(door->m_fHold, zadCorvathBGObjectDoor::kHoldTics - (51.0f - open), 1e-3f);
    const float part = door->m_componentedObject.m_root.m_children[0].m_current.m_position.x - door->m_origin.x;
    EXPECT_NEAR(part, 100.0f, 1.0f);
    m_sfx.calls.clear();
    tics = 0;
    while (door->m_nDoorState == zadCorvathBGObjectDoor::DOOR_OPEN && tics < 1000) {
        door->Tick();
        ++tics;
    }
    EXPECT_EQ(tics, 152);
    EXPECT_EQ(m_sfx.calls, (std::vector<std::string>{"stop shader -1", "play sounds/shaders/sc.zsnd flags 0",
                                                     "play sounds/shaders/c.zsnd flags 0"}));
    tics = 0;
    while (door->m_nDoorState == zadCorvathBGObjectDoor::DOOR_CLOSING && tics < 1000) {
        door->Tick();
        ++tics;
    }
    // Closing runs the timeline forward through its second half, from 50.7 to 101.4 tics, and not
    // back through the first. At the end the time goes to 0, where the part has the same place and
    // the next opening can start.
    EXPECT_NEAR(float(tics), length - open, 1.0f);
    EXPECT_EQ(door->m_fTime, 0.0f);
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_CLOSED);
}

// Follows one door through hits in its various states. What a hit does depends on three things:
// the activation flags, the cooldown left by the last accepted hit and the state the door is in.
TEST_F(BGObjectTest, HitsNeedTheFlagsAndTheCooldownAndReverseTheDoor)
{
    BGORecord r = Door();
    r.activation = kBGOActivatePlayerTouch;
    Load({r});
    zadCorvathBGObjectDoor* door = As<zadCorvathBGObjectDoor>(0);
    zadPuppet* ship = SpawnShip(0);
    door->OnHit(ship, 0, 5.0f); // a player's shot without flag 2
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_CLOSED);
    door->OnHit(ship, 1, 0.0f);
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_OPENING);
    for (int32 i = 0; i < 10; ++i) {
        door->Tick();
    }
    door->OnHit(ship, 1, 0.0f); // in the cooldown, and opening is not toggled anyway
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_OPENING);
    door->Close(); // a trigger: back to closed
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_RETURNING);
    // Long enough both for the door to get back from its tenth tic and for the cooldown to run
    // out; with some of it left the next touch would be ignored.
    for (int32 i = 0; i < 60; ++i) {
        door->Tick();
    }
    EXPECT_EQ(door->m_fCooldown, 0.0f);
    door->OnHit(ship, 1, 0.0f);
    // About 51 of these tics open the door and the rest fall into its hold, so the next touch
    // meets an open door and closes it early.
    for (int32 i = 0; i < 60; ++i) {
        door->Tick();
    }
    ASSERT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_OPEN);
    door->OnHit(ship, 1, 0.0f);
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_CLOSING);
    // Closed again, then opened and left to close by itself: past the cooldown it reverses.
    for (int32 i = 0; i < 60; ++i) {
        door->Tick();
    }
    ASSERT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_CLOSED);
    door->OnHit(ship, 1, 0.0f);
    // 51 tics to open, about 152 of hold, and the rest is spent closing: the door is some 20 tics
    // into its way back when it is touched.
    for (int32 i = 0; i < 51 + 153 + 20; ++i) {
        door->Tick();
    }
    ASSERT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_CLOSING);
    const float before = door->m_fTime;
    door->OnHit(ship, 1, 0.0f);
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_REOPENING);
    door->Tick();
    // Reopening runs the time backwards, one per tic, toward the open time, so the part turns
    // round where it is without a jump.
    EXPECT_FLOAT_EQ(door->m_fTime, before - 1.0f);
}

// A locked door refuses a trigger's Open as well as a hit without the key. The key is the pilot's
// counter for the record's pickup number.
TEST_F(BGObjectTest, ALockedDoorOpensOnlyWithTheKeyWhichItUsesUp)
{
    BGORecord r = Door();
    r.locked = 1;
    r.keyPickup = 7;
    BGORecord far = r;
    far.keyPickup = 4000; // past the counters: no key
    Load({r, far});
    zadCorvathBGObjectDoor* door = As<zadCorvathBGObjectDoor>(0);
    zadPuppet* ship = SpawnShip(0);
    door->Open();
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_CLOSED);
    door->OnHit(ship, 1, 0.0f);
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_CLOSED);
    // Two keys, so that using up one of them can be told from clearing the counter.
    Player(0).m_pickupCounts[7] = 2;
    // This pilot has keys, but the second door asks for pickup 4000, which has no counter. The
    // index must be checked against the list's length and count as no key; otherwise the read
    // would go past the end.
    As<zadCorvathBGObjectDoor>(1)->OnHit(ship, 1, 0.0f);
    EXPECT_TRUE(Level().m_bgObjectRecords[1].m_bLocked);
    door->OnHit(ship, 1, 0.0f);
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_OPENING);
    EXPECT_EQ(Player(0).m_pickupCounts[7], 1);
    EXPECT_FALSE(Level().m_bgObjectRecords[0].m_bLocked);
    // The lock lives in the record: it goes through the level state.
    zadArchive state;
    state.Create();
    Level().WriteState(state);
    // Set to the opposite of what was saved, so the check below passes only if ReadState really
    // puts the saved value back.
    Level().m_bgObjectRecords[0].m_bLocked = true;
    const void* base = nullptr;
    int32 total = 0;
    state.GetData(&base, &total);
    zadArchive in(const_cast<void*>(base), total);
    ASSERT_TRUE(Level().ReadState(in, zadSaveManager::kCurrentVersion));
    ASSERT_EQ(Level().m_bgObjectRecords.Length(), 2u);
    EXPECT_FALSE(Level().m_bgObjectRecords[0].m_bLocked);
    EXPECT_TRUE(Level().m_bgObjectRecords[1].m_bLocked);
    EXPECT_EQ(Level().m_bgObjectRecords[1].m_nKeyPickup, 4000);
    EXPECT_STREQ(Level().m_bgObjectRecords[0].m_modelPath.c_str(), "levels/flight/bgobjects/door.cob");
}

// Before it commits a tic the door tests its new place against the ships. If one is in the way,
// the time goes back to what it was, and the tic counts as a touch.
TEST_F(BGObjectTest, ADoorRunningIntoAShipTakesTheTicBackAndCountsATouch)
{
    // The door's part moves +x from 600 (world) toward a ship waiting at x 680.
    Load({Door({600, 0, 0})});
    zadCorvathBGObjectDoor* door = As<zadCorvathBGObjectDoor>(0);
    zadPuppet* ship = SpawnShip(0);
    // The part starts at x = 600 and would end at 700, where the ship's centre is, so the two meet
    // before the door is open.
    ship->m_origin = zadVec3(700.0f, 0.0f, 0.0f);
    ship->m_objectFlags |= 0x2000;
    // Setting m_origin by hand leaves the bounds and the group links where the ship was spawned.
    // The bounds come first, since they say where the ship is to be linked.
    ship->UpdateBounds();
    ship->LinkToGroups();
    door->Open();
    int32 blocked = 0;
    for (int32 i = 0; i < 40; ++i) {
        const float before = door->m_fTime;
        door->Tick();
        // A tic that was taken back shows as a time that didn't move while the door is still
        // opening.
        if (door->m_fTime == before && door->m_nDoorState == zadCorvathBGObjectDoor::DOOR_OPENING) {
            ++blocked;
        }
        if (door->m_nDoorState != zadCorvathBGObjectDoor::DOOR_OPENING) {
            break;
        }
    }
    EXPECT_GT(blocked, 0);
    const float part = door->m_componentedObject.m_root.m_children[0].m_current.m_position.x;
    EXPECT_LT(part + 20.0f, 700.0f + 75.0f + 1.0f);
    EXPECT_NE(ship->m_velocity.x, 0.0f);
}

// The other way round from the test before: here the ship moves and the door stands still. The
// level position {0, 0, 400} is world y = 400, straight ahead of the ship.
TEST_F(BGObjectTest, AShipFlyingIntoTheDoorTouchesItAndItOpens)
{
    // The ship starts at the origin facing world +y; the door's part lies 400 ahead.
    Load({Door({0, 0, 400})});
    zadCorvathBGObjectDoor* door = As<zadCorvathBGObjectDoor>(0);
    zadPuppet* ship = SpawnShip(0);
    ship->m_dwPuppetFlags &= ~uint32(PSF_SPAWNHOLD);
    int32 tics = 0;
    while (door->m_nDoorState == zadCorvathBGObjectDoor::DOOR_CLOSED && tics < 600) {
        Tic(Player(0), uint16(PCMD_FORWARD));
        ++tics;
    }
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_OPENING) << tics;
    EXPECT_LT(ship->m_origin.y, 400.0f) << "the door stopped the ship";
}

// A ship shot down on its way to the door: the spinning wreck that runs into the door explodes
// there (it met the door), but only a live ship touches: the door stays shut.
TEST_F(BGObjectTest, AWreckSpinningIntoTheDoorLeavesItShut)
{
    Load({Door({0, 0, 400})});
    zadCorvathBGObjectDoor* door = As<zadCorvathBGObjectDoor>(0);
    zadPuppet* ship = SpawnShip(0);
    ship->m_dwPuppetFlags &= ~uint32(PSF_SPAWNHOLD);
    ship->Kill(nullptr);
    ASSERT_EQ(ship->m_iDeathState, DEATHSTATE_SPINNING);
    int32 tics = 0;
    while (ship->m_iDeathState == DEATHSTATE_SPINNING && tics < zadPuppet::kDeathSpinTics) {
        // Set anew before each tic to hold the wreck on its course to the door, whatever the tic
        // before did to its velocity.
        ship->m_velocity = zadVec3(0.0f, 40.0f, 0.0f);
        Tic(Player(0), 0);
        ++tics;
    }
    EXPECT_EQ(ship->m_iDeathState, DEATHSTATE_EXPLODED) << tics;
    EXPECT_LT(tics, 20);
    EXPECT_LT(ship->m_origin.y, 400.0f) << "the door stopped the wreck";
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_CLOSED);
}

// A closing door that runs into a ship never moves into it. A live ship's block is its touch: the
// touch mod runs, a locked door takes the pilot's key and opens, and the door turns back. A wreck
// (a killed ship, which still blocks) is no touch: no mod, the key stays, the lock stays; an
// unlocked door still turns back for it, a locked one waits.
TEST_F(BGObjectTest, AClosingDoorBlockedByAWreckTurnsBackWithoutATouchOrTheKey)
{
    struct Case {
        const char* name;
        bool killed;
        bool locked;
        bool touched; // the touch mod ran
        int32 state;  // after the blocked tics
        int32 keysLeft;
    };
    // The pilot starts with two keys. One is spent only where a live ship meets a locked door, and
    // only the wreck at a locked door leaves the door closing.
    const Case cases[] = {
        {"live ship, unlocked door", false, false, true, zadCorvathBGObjectDoor::DOOR_REOPENING, 2},
        {"wreck, unlocked door", true, false, false, zadCorvathBGObjectDoor::DOOR_REOPENING, 2},
        {"live ship with the key, locked door", false, true, true, zadCorvathBGObjectDoor::DOOR_REOPENING, 1},
        {"wreck with the key, locked door", true, true, false, zadCorvathBGObjectDoor::DOOR_CLOSING, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The door's touch mod counts its runs in "bumps".
        TRGFile trg;
        trg.vars = {{"bumps", 0, {}}};
        trg.mods = {{2, 0, 1, 0.0f, kTRGEnd}};
        BGORecord r = Door({600, 0, 0});
        // Mod 0 of the trigger file above becomes the door's touch mod, so "bumps" rises whenever
        // the door takes a block for a touch.
        r.mods[3] = 0;
        r.keyPickup = 7;
        LevelFixture f = FlightLevel();
        f.extraFiles.push_back({"bgo", WriteBGO({r})});
        f.extraFiles.push_back({"trg", WriteTRG(trg)});
        Install(f);
        m_pak->Add("levels/flight/bgobjects/door.cob", BGOTestCOB());
        m_pak->Add("levels/flight/models/part.mx", BoxModelBytes(10, 10));
        ASSERT_TRUE(LoadMap("levels/flight/flight"));
        zadCorvathBGObjectDoor* door = As<zadCorvathBGObjectDoor>(0);
        ASSERT_NE(door, nullptr);
        ASSERT_NE(door->m_pBumpedMod, nullptr);
        // A reference to the level's own variable, so it shows later changes. It is taken after
        // LoadMap because every case loads the level afresh.
        const int32& bumps = Level().m_triggerSystem.m_vars[0].m_iValue;
        door->Open();
        // Opening and hold take about 51 + 152 = 203 tics, well inside the limit.
        for (int32 i = 0; i < 400 && door->m_nDoorState != zadCorvathBGObjectDoor::DOOR_CLOSING; ++i) {
            door->Tick();
        }
        ASSERT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_CLOSING);
        // Locked only now, because a locked door would have refused the Open above.
        Level().m_bgObjectRecords[0].m_bLocked = c.locked;
        // The part goes back from x 700 to 600; the ship waits in its way, past the cooldown.
        zadPuppet* ship = SpawnShip(0);
        Player(0).m_pickupCounts[7] = 2;
        // With a radius of 75 the ship reaches to x = 605. The part's zone reaches 20 ahead of its
        // middle, so they meet when the part is near 625, some 38 tics into closing and before it
        // is home at 600.
        ship->m_origin = zadVec3(530.0f, 0.0f, 0.0f);
        if (c.killed) {
            ship->Kill(nullptr);
            ASSERT_NE(ship->m_dwPuppetFlags & PSF_KILLED, 0u);
        }
        ship->m_objectFlags |= SHIPFLAG_MOVER;
        ship->UpdateBounds();
        ship->LinkToGroups();
        int32 blocked = 0;
        float lowest = 1e30f;
        for (int32 i = 0; i < 60 && door->m_nDoorState == zadCorvathBGObjectDoor::DOOR_CLOSING; ++i) {
            const float before = door->m_fTime;
            door->Tick();
            blocked += door->m_fTime == before ? 1 : 0;
            lowest = std::min(lowest, door->m_componentedObject.m_root.m_children[0].m_current.m_position.x);
        }
        EXPECT_GT(blocked, 0);
        EXPECT_EQ(door->m_nDoorState, c.state);
        // The front of the zone may come as far as 605, with one unit to spare for the check.
        EXPECT_GT(lowest - 20.0f, 530.0f + 75.0f - 1.0f) << "the door moved into the ship";
        EXPECT_EQ(bumps > 0, c.touched) << bumps;
        // The lock is still on only in the case of the wreck at the locked door; the live pilot's
        // key has taken it off.
        EXPECT_EQ(Level().m_bgObjectRecords[0].m_bLocked, c.locked && c.killed);
        EXPECT_EQ(Player(0).m_pickupCounts[7], c.keysLeft);
        // Out of the way before the next case loads its level and spawns a ship of its own.
        ship->Remove();
    }
}

// ---- the other kinds ------------------------------------------------------------------------------------

TEST_F(BGObjectTest, TheLoopWrapsAndWaitsItsStartDelay)
{
    BGORecord r = Door();
    r.kind = 2;
    r.mods[3] = 1;
    r.startDelay = 2.0f;
    Load({r});
    zadCorvathBGObjectAnimLoop* loop = As<zadCorvathBGObjectAnimLoop>(0);
    int32 tic = 0;
    while (loop->m_nAnimState == zadCorvathBGObjectAnimLoop::kWaiting && tic < 500) {
        loop->Tick();
        ++tic;
    }
    // 2 seconds are 101.41 tics, so the wait ends on tic 102.
    EXPECT_EQ(tic, 102);
    // A short length set by hand makes the wrap easy to follow: 10 + 1 = 11 passes 10.5, and the
    // remainder of 0.5 is kept. Starting again from 0 would make the loop drift by the lost part
    // at every turn.
    loop->m_componentedObject.m_fLength = 10.5f;
    loop->m_fTime = 10.0f;
    loop->Tick();
    EXPECT_FLOAT_EQ(loop->m_fTime, 0.5f);
    loop->Stop();
    loop->Tick();
    EXPECT_FLOAT_EQ(loop->m_fTime, 0.5f);
}

// The end is tested before the time moves on. Tic 11 takes the time to 11, past 10.5, with the
// object still running; tic 12 finds it past the end, sets it to 10.5 and stops.
TEST_F(BGObjectTest, TheOneOffClampsOnTheTicAfterPassingItsEnd)
{
    BGORecord r = Door();
    r.kind = 4;
    r.mods[3] = 0;
    Load({r});
    zadCorvathBGObjectAnimOneOff* once = As<zadCorvathBGObjectAnimOneOff>(0);
    once->m_componentedObject.m_fLength = 10.5f;
    for (int32 i = 0; i < 11; ++i) {
        once->Tick();
    }
    EXPECT_FLOAT_EQ(once->m_fTime, 11.0f);
    EXPECT_EQ(once->m_nAnimState, zadCorvathBGObjectAnimLoop::kRunning);
    once->Tick();
    EXPECT_FLOAT_EQ(once->m_fTime, 10.5f);
    EXPECT_EQ(once->m_nAnimState, zadCorvathBGObjectAnimLoop::kStopped);
    once->Start();
    EXPECT_EQ(once->m_fTime, 0.0f);
    EXPECT_EQ(once->m_nAnimState, zadCorvathBGObjectAnimLoop::kRunning);
}

// Damage adds up between hits, but the target moves in whole steps: what doesn't fill a step waits
// for the next hit.
TEST_F(BGObjectTest, TheMultiStepMovesOneWholeStepPerStepOfDamage)
{
    BGORecord r = Door();
    r.kind = 3;
    r.steps = 4;
    r.damagePerStep = 10;
    r.activation = kBGOActivatePlayerShot;
    BGORecord none = r;
    none.steps = 0; // never moves
    Load({r, none});
    EXPECT_NE(m_app.log.find("BG Object #1 has 0 steps"), std::string::npos) << m_app.log;
    zadCorvathBGObjectAnimMultiStep* steps = As<zadCorvathBGObjectAnimMultiStep>(0);
    zadPuppet* ship = SpawnShip(0);
    // A model of 100 tics.
    steps->m_componentedObject.m_fLength = 100.0f;
    // The three values have to fit together as the record would have them: 100 tics in 4 steps are
    // 25 a step, and 25 tics for 10 damage are 2.5 per point.
    steps->m_fStepLength = 25.0f;
    steps->m_fTimePerDamage = 2.5f;
    steps->Tick();
    steps->OnHit(ship, 1, 15.0f); // a touch without flag 1: nothing
    EXPECT_EQ(steps->m_fTargetTime, 0.0f);
    steps->OnHit(ship, 0, 15.0f);
    // 15 damage is worth 37.5 tics, of which one full step of 25 counts. The other 12.5 are kept.
    EXPECT_EQ(steps->m_fTargetTime, 25.0f);
    for (int32 i = 0; i < 30; ++i) {
        steps->Tick();
    }
    EXPECT_EQ(steps->m_fTime, 25.0f);
    steps->OnHit(ship, 0, 5.0f);
    // 5 more damage adds 12.5 to the 12.5 kept, which fills the second step: 20 damage in all, two
    // steps of 10.
    EXPECT_EQ(steps->m_fTargetTime, 50.0f);
    As<zadCorvathBGObjectAnimMultiStep>(1)->OnHit(ship, 0, 1000.0f);
    // With no steps there is no step length to divide by, so even a large hit must leave the
    // target at 0.
    EXPECT_EQ(As<zadCorvathBGObjectAnimMultiStep>(1)->m_fTargetTime, 0.0f);
}

// Linking to groups is skipped as long as the bounds are valid. Code that moves a static object
// therefore has to clear its bounds, or the object stays in the lists of its old place.
TEST_F(BGObjectTest, AStaticObjectWithValidBoundsNeverRelinks)
{
    BGORecord r = Door();
    r.kind = 0;
    Load({r});
    zadCorvathBGObject* still = Object(0);
    ASSERT_TRUE(still->HasValidBounds());
    still->m_group = 1; // a relink would move it into group 1's list
    still->Tick();
    EXPECT_EQ(still->m_groupNumbers[0], 0);
    still->m_bounds.Clear();
    still->Tick();
    EXPECT_EQ(still->m_groupNumbers[0], 1);
}

// ---- defend objective, trigger events, saves ----------------------------------------------------------------

TEST_F(BGObjectTest, OnlyTheDefendObjectiveTakesDamage)
{
    Load({Door(), Door()});
    zadPuppet* ship = SpawnShip(0);
    zadCorvathBGObject* a = Object(0);
    a->OnHit(ship, 0, 10.0f);
    EXPECT_EQ(a->m_shield, 128.0f);
    // The first byte of the parameters is the object's index, so zeroes mean object 0.
    uint8 params[64] = {};
    TriggerEvent_GetHandler(29)(params);
    EXPECT_EQ(Level().m_defendObjective.Get(), a);
    const int32 count = a->GetRefCount();
    TriggerEvent_GetHandler(29)(params);
    // Naming the same object again must not take a second reference, which nothing would give back
    // when the objective is cleared.
    EXPECT_EQ(a->GetRefCount(), count);
    Cvar_Set("g_difficulty", "1");
    a->m_bounds = zadBBox(zadVec3(0, 0, 0), zadVec3(240, 0, 0));
    a->OnHit(ship, 0, 10.0f);
    EXPECT_NEAR(a->m_shield, 127.0f, 1e-3f);
    const float shield = a->m_shield;
    a->m_bounds = zadBBox(zadVec3(0, 0, 0), zadVec3(0, 0, 0)); // radius 0: no damage
    a->OnHit(ship, 0, 10.0f);
    EXPECT_EQ(a->m_shield, shield);
    // The cvar outlives the test, so the difficulty goes back to 0 for those that follow.
    Cvar_Set("g_difficulty", "0");
    TriggerEvent_GetHandler(30)(params);
    EXPECT_EQ(Level().m_defendObjective.Get(), nullptr);
    params[0] = 9; // outside the list
    TriggerEvent_GetHandler(29)(params);
    // An index outside the two objects leaves the objective empty.
    EXPECT_EQ(Level().m_defendObjective.Get(), nullptr);
}

// Events 2 and 3 open and close, 4 and 5 lock and unlock, 6 and 7 start and stop. All find their
// object by the index in the first byte.
TEST_F(BGObjectTest, TriggerEventsOpenLockAndStartByIndex)
{
    BGORecord loop = Door();
    loop.kind = 2;
    loop.mods[3] = 2; // starts stopped
    Load({Door(), loop});
    zadCorvathBGObjectDoor* door = As<zadCorvathBGObjectDoor>(0);
    zadCorvathBGObjectAnimLoop* anim = As<zadCorvathBGObjectAnimLoop>(1);
    uint8 params[64] = {};
    TriggerEvent_GetHandler(4)(params); // lock
    TriggerEvent_GetHandler(2)(params); // open: locked
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_CLOSED);
    TriggerEvent_GetHandler(5)(params);
    m_sfx.calls.clear();
    TriggerEvent_GetHandler(2)(params);
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_OPENING);
    EXPECT_TRUE(m_sfx.calls.empty()); // a trigger's open plays nothing at once
    TriggerEvent_GetHandler(3)(params);
    EXPECT_EQ(door->m_nDoorState, zadCorvathBGObjectDoor::DOOR_RETURNING);
    params[0] = 1;
    EXPECT_EQ(anim->m_nAnimState, zadCorvathBGObjectAnimLoop::kStopped);
    TriggerEvent_GetHandler(6)(params);
    EXPECT_EQ(anim->m_nAnimState, zadCorvathBGObjectAnimLoop::kRunning);
    TriggerEvent_GetHandler(7)(params);
    EXPECT_EQ(anim->m_nAnimState, zadCorvathBGObjectAnimLoop::kStopped);
    params[0] = 200;
    // There is nothing to compare here: each handler has to return without touching an object that
    // doesn't exist.
    for (uint32 type : {2u, 3u, 4u, 5u, 6u, 7u}) {
        TriggerEvent_GetHandler(type)(params); // nothing outside the list
    }
}

// Writes one object of each of four kinds, reads it back as a new object and lets that take the
// original's place in the level. A pointer such as m_pBGOInfo can't be saved, so InitTransientData
// finds it again by the object index.
TEST_F(BGObjectTest, EveryKindRoundTripsThroughItsSavedForm)
{
    BGORecord loop = Door();
    loop.kind = 2;
    BGORecord steps = Door();
    steps.kind = 3;
    steps.steps = 2;
    steps.damagePerStep = 5;
    BGORecord once = Door();
    once.kind = 4;
    Load({Door(), loop, steps, once});
    zadPuppet* ship = SpawnShip(0);
    // Sets the door moving, so its state, time and cooldown differ from those of a new object and
    // a field left out of the save would show.
    Object(0)->OnHit(ship, 1, 0.0f);
    for (int32 i = 0; i < 20; ++i) {
        for (uint64 k = 0; k < 4; ++k) {
            Object(k)->Tick();
        }
    }
    uint8 params[64] = {};
    TriggerEvent_GetHandler(29)(params);
    for (uint64 k = 0; k < 4; ++k) {
        zadCorvathBGObject* original = Object(k);
        zadArchive saved;
        saved.Create();
        saved.WriteObject(original);
        const void* base = nullptr;
        int32 total = 0;
        saved.GetData(&base, &total);
        zadArchive in(const_cast<void*>(base), total);
        zadCorvathBGObject* copy = nullptr;
        in.ReadObject(copy);
        ASSERT_NE(copy, nullptr) << k;
        EXPECT_EQ(copy->GetClass(), original->GetClass());
        EXPECT_EQ(copy->m_nObjectIndex, int32(k));
        if (k == 0) {
            auto* a = static_cast<zadCorvathBGObjectDoor*>(original);
            auto* b = static_cast<zadCorvathBGObjectDoor*>(copy);
            EXPECT_EQ(b->m_nDoorState, a->m_nDoorState);
            EXPECT_EQ(b->m_fTime, a->m_fTime);
            EXPECT_EQ(b->m_fCooldown, a->m_fCooldown);
            EXPECT_TRUE(b->m_bDefendObjective);
        } else if (k == 2) {
            auto* a = static_cast<zadCorvathBGObjectAnimMultiStep*>(original);
            auto* b = static_cast<zadCorvathBGObjectAnimMultiStep*>(copy);
            EXPECT_EQ(b->m_fStepLength, a->m_fStepLength);
            EXPECT_EQ(b->m_fTimePerDamage, a->m_fTimePerDamage);
        } else {
            auto* a = static_cast<zadCorvathBGObjectAnimLoop*>(original);
            auto* b = static_cast<zadCorvathBGObjectAnimLoop*>(copy);
            EXPECT_EQ(b->m_nAnimState, a->m_nAnimState);
            EXPECT_EQ(b->m_fTime, a->m_fTime);
        }
        // The restored object takes its entry and record back.
        copy->InitTransientData();
        EXPECT_EQ(Object(k), copy);
        EXPECT_EQ(copy->m_pBGOInfo, &Level().m_bgObjectRecords[k]);
        if (k == 0) {
            EXPECT_EQ(Level().m_defendObjective.Get(), copy);
        }
        // Removed after the copy has taken over the entry, so the list is not left without an
        // object in between.
        original->Remove();
    }
    // A saved index no level has is refused.
    zadCorvathBGObject* object = Object(1);
    // The entry now holds the copy from the round trip. Its index is made one that can't be right
    // before it is saved.
    object->m_nObjectIndex = 40000;
    zadArchive bad;
    bad.Create();
    bad.WriteObject(object);
    const void* base = nullptr;
    int32 total = 0;
    bad.GetData(&base, &total);
    zadArchive in(const_cast<void*>(base), total);
    zadCorvathBGObject* copy = nullptr;
    in.ReadObject(copy);
    // The bad index is caught while reading: no half-read object comes back, and the archive is
    // marked as failed so the caller can give up on the whole save.
    EXPECT_EQ(copy, nullptr);
    EXPECT_TRUE(in.HasFailed());
}

} // namespace
