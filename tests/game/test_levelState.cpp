// ctest-process: shared
// The level's block of a save game: what it holds, the restore into a new level (the files that
// never change read again, the rest from the save), and the refusal of damaged saves.
#include "support/levelHelpers.h"
#include "support/saveWriter.h"

#include "core/archive.h"
#include "framework/exception.h"
#include "game/bgObject/bgObject.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathTrigger.h"
#include "game/saveManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

constexpr int32 kNewVersion = zadSaveManager::kCurrentVersion;
constexpr int32 kOldVersion = zadSaveManager::MakeVersion(1, 4, 0);

class LevelStateTest : public LevelFixtureTest {
protected:
    void SetUp() override
    {
        LevelFixtureTest::SetUp();
        Install(BoxLevel());
        m_pak->Add("levels/box/box.zon", WriteZON(BoxAreas()));
        TRGFile trg;
        trg.vars.push_back({"door", 0, {}});
        trg.mods.push_back({2, 0, 5, 0.0f, kTRGEnd});
        m_pak->Add("levels/box/box.trg", WriteTRG(trg));
        ASSERT_TRUE(LoadMap("levels/box/box"));
    }

    // Changes what play changes: a variable, an area switched on, the group's values, path nodes.
    void Play()
    {
        zadCorvathLevel& level = Level();
        level.m_triggerSystem.m_vars[0].m_iValue = 42;
        level.m_triggerAreas[1].m_iEnabled = 1;
        level.m_triggerAreas[1].m_fEnableDelay = 0.5f;
        level.m_groups[0].m_bVisited = 1;
        level.m_groups[0].m_fWaterLevel = 12.5f;
        level.m_groups[0].m_waterType = 3;
        level.m_nodeManager.m_bLoaded = true;
        level.m_nodeManager.m_nodes.Init(2);
        for (int32 i = 0; i < 2; ++i) {
            zadCorvathPathNode& node = level.m_nodeManager.m_nodes[uint64(i)];
            node.m_index = i;
            node.m_position = zadVec3(float(i), 2.0f, 3.0f);
            node.m_flags = uint8(0x20 * i);
            node.m_linkMask = 7;
            node.m_links.Push(&level.m_nodeManager.m_nodes[uint64(1 - i)]);
        }
        level.m_cRTLights.Init(3);
        level.m_pBGObjectActors.Init(1);
    }

    zadArchive Save()
    {
        zadArchive save;
        save.Create();
        save << int32(7); // what the save manager wrote before the level
        Level().SaveState(save);
        return save;
    }

    // The level block of save, attached.
    static zadArchive LevelBlock(zadArchive& save)
    {
        zadArchive block;
        save.SeekBlock(0);
        save.ReadAttached(block);
        return block;
    }

    // Restores save's level block into a new level in the holder.
    bool Restore(zadArchive& save, int32 version = kNewVersion)
    {
        zadCorvathGame::DestroyLevel();
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        m_pak->ClearReadOrder();
        m_app.log.clear();
        save.SeekBlock(0);
        return level.LoadState(save, version);
    }

    // save with its level block rebuilt by edit (given the block and a new archive to fill).
    zadArchive Edited(zadArchive& save, const std::function<void(zadArchive&, zadArchive&)>& edit)
    {
        zadArchive block = LevelBlock(save);
        zadArchive rebuilt;
        rebuilt.Create();
        edit(block, rebuilt);
        zadArchive out;
        out.Create();
        out << int32(7) << rebuilt;
        return out;
    }
    // save with block index of the level block replaced by replacement (removed when null).
    zadArchive Replaced(zadArchive& save, int32 index, const zadArchive* replacement)
    {
        return Edited(save, [&](zadArchive& block, zadArchive& rebuilt) {
            for (int32 b = 0; b < block.GetBlockCount(); ++b) {
                if (b != index) {
                    rebuilt.AddBlockFrom(block, b);
                } else if (replacement != nullptr) {
                    rebuilt << *replacement;
                }
            }
        });
    }
    // save with block index of the level block holding the int32 value.
    zadArchive WithInt(zadArchive& save, int32 index, int32 value)
    {
        return Edited(save, [&](zadArchive& block, zadArchive& rebuilt) {
            for (int32 b = 0; b < block.GetBlockCount(); ++b) {
                if (b == index) {
                    rebuilt << value;
                } else {
                    rebuilt.AddBlockFrom(block, b);
                }
            }
        });
    }

    // A damaged save and the part its refusal names.
    struct DamagedSave {
        const char* what;
        zadArchive save;
        const char* message;
    };
    // The restore of c's save is refused with a warning naming its damage.
    void ExpectRefused(DamagedSave& c)
    {
        EXPECT_FALSE(Restore(c.save));
        EXPECT_TRUE(m_app.Contains("zadCorvathLevel::LoadState: the saved level state is damaged")) << m_app.log;
        EXPECT_TRUE(m_app.Contains(c.message)) << m_app.log;
    }

    static std::string Bytes(const zadArchive& archive)
    {
        const void* data = nullptr;
        int32 size = 0;
        archive.GetData(&data, &size);
        return std::string(static_cast<const char*>(data), size_t(size));
    }
};

} // namespace

// Every level fixture that loads gives a save that loads: whatever the file readers take, the
// saved-state reader takes too (a record the save would refuse is refused by the file reader
// first). Saved again, the restored level gives the same bytes.
namespace {
class LevelSaveOfEveryFixtureTest : public LevelFixtureTest {};
} // namespace

TEST_F(LevelSaveOfEveryFixtureTest, EveryLevelThatLoadsMakesASaveThatLoads)
{
    struct Case {
        const char* name;
        LevelFixture fixture;
    };
    std::vector<Case> cases;
    {
        LevelFixture box = BoxLevel();
        box.extraFiles = {{"zon", WriteZON(BoxAreas())}, {"trg", WriteTRG(DoorTriggers())}};
        cases.push_back({"box with areas and triggers", box});
    }
    cases.push_back({"two rooms", TwoRoomsLevel()});
    cases.push_back({"lit two rooms", LitTwoRoomsLevel()});
    cases.push_back({"row of four rooms", RoomRowLevel(4)});
    cases.push_back({"generated", GeneratedLevel(3, 36)});
    cases.push_back({"flight", FlightLevel()});
    {
        // An area in a group the level lacks: the file reader refuses the file.
        LevelFixture box = BoxLevel();
        ZONFile zon = BoxAreas();
        zon.areas[0].group = 3;
        box.extraFiles = {{"zon", WriteZON(zon)}, {"trg", WriteTRG(DoorTriggers())}};
        cases.push_back({"box with an area outside the level", box});
    }
    {
        // Records with numbers that are not level numbers, refused one by one.
        LevelFixture flight = FlightLevel();
        ZONFile zon = BoxAreas();
        zon.areas[1].group = 1;
        zon.areas[0].size[0] = std::numeric_limits<float>::infinity();
        TELTeleporter t;
        t.group = 1;
        t.links = {1};
        TELTeleporter u = t;
        u.links = {0};
        u.position[2] = std::numeric_limits<float>::quiet_NaN();
        GFForce force;
        force.range = 3e38f;
        flight.extraFiles = {{"zon", WriteZON(zon)},
                             {"tel", WriteTEL({t, u})},
                             {"gf", WriteGF({force})},
                             {"stp", WriteSTP({STPPoint{{0, 0, -1e10f}, {0, 0, 1}, {0, 1, 0}, 0, 0}, STPPoint{}})}};
        cases.push_back({"flight with refused records", flight});
    }
    {
        // Background-object records the file reader refuses one by one: their slots stay empty,
        // which the restored level must excuse as the loaded one did.
        LevelFixture flight = FlightLevel();
        std::vector<BGORecord> records;
        for (const auto& [name, record] : RefusedBGORecords()) {
            records.push_back(record);
        }
        flight.extraFiles.push_back({"bgo", WriteBGO(records)});
        cases.push_back({"flight with refused background-object records", flight});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.fixture);
        const std::string mapPath = "levels/" + c.fixture.map + "/" + c.fixture.map;
        zadCorvathGame::DestroyLevel();
        MissionInfo_Cache().Clear();
        ASSERT_TRUE(LoadMap(mapPath.c_str())) << m_app.log;
        auto save = [] {
            zadArchive archive;
            archive.Create();
            archive << int32(7); // what the save manager writes before the level
            zadCorvathGame::GetLevel()->SaveState(archive);
            return archive;
        };
        // Which background-object records the reader refused.
        auto refusedMarks = [] {
            std::string marks;
            const zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
            for (uint64 i = 0; i < level.m_bgObjectRecords.Length(); ++i) {
                marks += level.m_bgObjectRecords[i].m_bRefused ? '1' : '0';
            }
            return marks;
        };
        const std::string marks = refusedMarks();
        zadArchive saved = save();
        zadCorvathGame::DestroyLevel();
        m_app.log.clear();
        saved.SeekBlock(0);
        EXPECT_TRUE(zadCorvathGame::CreateLevel().LoadState(saved, kNewVersion)) << m_app.log;
        EXPECT_EQ(m_app.log.find("damaged"), std::string::npos) << m_app.log;
        EXPECT_EQ(refusedMarks(), marks);
        // The actors come back with the game's objects; a level whose only background objects
        // are refused records has no empty slot the restore must fill.
        if (!marks.empty() && marks.find('0') == std::string::npos) {
            const char* missing = zadCorvathGame::GetLevel()->MissingActorList();
            EXPECT_STREQ(missing, nullptr);
        }
        const zadArchive again = save();
        const void* a = nullptr;
        const void* b = nullptr;
        int32 aSize = 0, bSize = 0;
        saved.GetData(&a, &aSize);
        again.GetData(&b, &bSize);
        EXPECT_EQ(std::string(static_cast<const char*>(a), size_t(aSize)),
                  std::string(static_cast<const char*>(b), size_t(bSize)));
    }
}

TEST_F(LevelStateTest, TheLevelBlockIsTheLastBlockWithItsBlocksInOrder)
{
    Play();
    zadArchive save = Save();
    ASSERT_EQ(save.GetBlockCount(), 2);
    zadArchive block;
    save.SeekBlock(0);
    save.ReadAttached(block);
    // 14 blocks, then 3 per group.
    ASSERT_EQ(block.GetBlockCount(), 14 + 3);
    zadStr name;
    block >> name;
    EXPECT_STREQ(name.c_str(), "box");
    zadArchive nested;
    block.SeekBlock(2);
    block.ReadAttached(nested);
    EXPECT_EQ(nested.GetBlockCount(), 0); // no background-object records
    block.ReadAttached(nested);
    EXPECT_EQ(nested.GetBlockCount(), 2); // the two trigger areas
    for (int32 empty = 5; empty <= 7; ++empty) {
        block.ReadAttached(nested);
        EXPECT_EQ(nested.GetBlockCount(), 0);
    }
    int32 values[8] = {};
    block.ReadAttached(nested); // regeneration points: their count only
    EXPECT_EQ(nested.GetBlockCount(), 1);
    for (int32& v : values) {
        block >> v;
    }
    float water = 0.0f;
    std::memcpy(&water, &values[6], sizeof(water));
    EXPECT_EQ(std::vector<int32>(values, values + 6), (std::vector<int32>{3, 0, 0, 1, 1, 1}));
    EXPECT_EQ(water, 12.5f);
    EXPECT_EQ(values[7], 3);
    EXPECT_FALSE(block.HasFailed());
}

TEST_F(LevelStateTest, ARestoreReadsTheUnchangingFilesAndTakesTheRestFromTheSave)
{
    Play();
    zadArchive save = Save();
    ASSERT_TRUE(Restore(save)) << m_app.log;
    // Geometry, BSP and portals, messages, cameras and water are read again (the mission text
    // comes from the mission cache, which read its file at the first load); the trigger, area,
    // object and point files are not.
    EXPECT_EQ(LevelFileReads(),
              (std::vector<std::string>{"levels/box/box.mxv", "levels/box/box.bsp", "levels/box/box.PBS",
                                        "levels/box/box.msg", "levels/box/box.cam", "levels/box/box.wat"}));
    zadCorvathLevel& level = Level();
    EXPECT_STREQ(level.m_mapName.c_str(), "box");
    EXPECT_STREQ(level.m_mapPath.c_str(), "levels/box/box");
    EXPECT_STREQ(level.m_missionName.c_str(), "box");
    EXPECT_TRUE(level.m_bBSPLoaded);
    ASSERT_EQ(level.m_triggerSystem.m_vars.Length(), 1u);
    EXPECT_EQ(level.m_triggerSystem.m_vars[0].m_iValue, 42);
    ASSERT_EQ(level.m_triggerAreas.Length(), 2u);
    EXPECT_EQ(level.m_triggerAreas[1].m_iEnabled, 1);
    EXPECT_EQ(level.m_triggerAreas[1].m_fEnableDelay, 0.5f);
    EXPECT_EQ(level.m_groups[0].m_bVisited, 1);
    EXPECT_EQ(level.m_groups[0].m_fWaterLevel, 12.5f);
    EXPECT_EQ(level.m_groups[0].m_waterType, 3);
    // The areas are linked into their group again: the sphere for ships, the volume for player
    // shots and enemies.
    EXPECT_FALSE(level.m_triggerAreas[0].m_links[zadCorvathTriggerArea::kRoleShip].IsEmpty());
    EXPECT_FALSE(level.m_triggerAreas[1].m_links[zadCorvathTriggerArea::kRolePlayerShot].IsEmpty());
    // The nodes and their links.
    ASSERT_TRUE(level.m_nodeManager.m_bLoaded);
    ASSERT_EQ(level.m_nodeManager.m_nodes.Length(), 2u);
    const zadCorvathPathNode& node = level.m_nodeManager.m_nodes[1];
    EXPECT_EQ(node.m_flags, 0x20);
    EXPECT_EQ(node.m_linkMask, 7);
    EXPECT_EQ(node.m_position.x, 1.0f);
    ASSERT_EQ(node.m_links.Length(), 1u);
    EXPECT_EQ(node.m_links[0], &level.m_nodeManager.m_nodes[0]);
    // The actor lists have their saved lengths and hold nulls until the actors fill them.
    EXPECT_EQ(level.m_cRTLights.Length(), 3u);
    EXPECT_EQ(level.m_cRTLights[2], nullptr);
    EXPECT_EQ(level.m_pBGObjectActors.Length(), 1u);
    EXPECT_EQ(level.m_pSpotFXActors.Length(), 0u);
    // Saved again, the restored level gives the same bytes.
    EXPECT_EQ(Bytes(Save()), Bytes(save));
}

// The level block of a level of twelve rooms, 50 blocks, as the layout gives it from plain
// values: the map name, the records (the trigger system and the nodes from their own writers, the
// other lists empty, no regeneration point), the four actor-list lengths, the group count and
// each group's visited flag, water level bits and water type; a 1.4.0 block has no group blocks.
class LevelBlockOfTwelveGroupsTest : public LevelFixtureTest {};

TEST_F(LevelBlockOfTwelveGroupsTest, TheBlockHoldsTheLayoutsBytes)
{
    Install(RoomRowLevel(12));
    ASSERT_TRUE(LoadMap("levels/row/row"));
    zadCorvathLevel& level = Level();
    ASSERT_EQ(level.m_groups.Length(), 12u);
    SaveLevelRecord expected;
    expected.mapName = "row";
    for (uint64 g = 0; g < 12; ++g) {
        level.m_groups[g].m_bVisited = uint8(g % 3 == 0 ? 1 : 0);
        level.m_groups[g].m_fWaterLevel = g == 5 ? -0.0f : float(g) * 8.25f;
        level.m_groups[g].m_waterType = int32(g % 4);
        expected.groups.push_back({g % 3 == 0 ? 1 : 0, g == 5 ? -0.0f : float(g) * 8.25f, int32(g % 4)});
    }
    level.m_cRTLights.Init(2);
    level.m_pBGObjectActors.Init(5);
    expected.actorLists[0] = 2;
    expected.actorLists[3] = 5;
    zadArchive save;
    save.Create();
    level.SaveState(save);
    const std::string block = SaveWriterBlock(save, 0);
    const std::vector<std::string> blocks = SaveWriterBlocks(block);
    ASSERT_EQ(blocks.size(), 50u);
    expected.records = {blocks[1],
                        blocks[2],
                        SaveWriterArchive({}),
                        SaveWriterArchive({}),
                        SaveWriterArchive({}),
                        SaveWriterArchive({}),
                        SaveWriterArchive({}),
                        SaveWriterArchive({SaveWriterInt(0)})};
    EXPECT_EQ(block, WriteLevelRecord(expected, kNewVersion));
    // A 1.4.0 save's block ends after the actor lists; read as one, the groups keep the
    // geometry's values.
    zadArchive old;
    old.Create();
    const std::string oldBlock = WriteLevelRecord(expected, kOldVersion);
    ASSERT_EQ(SaveWriterBlocks(oldBlock).size(), 13u);
    old.AddBlock(oldBlock.data(), int32(oldBlock.size()));
    zadCorvathGame::DestroyLevel();
    zadCorvathLevel& restored = zadCorvathGame::CreateLevel();
    ASSERT_TRUE(restored.LoadState(old, kOldVersion)) << m_app.log;
    ASSERT_EQ(restored.m_groups.Length(), 12u);
    for (uint64 g = 0; g < 12; ++g) {
        EXPECT_EQ(restored.m_groups[g].m_bVisited, 0) << g;
        EXPECT_EQ(restored.m_groups[g].m_waterType, 0) << g;
    }
}

TEST_F(LevelStateTest, ASaveOfVersionOneFourZeroRestoresNoGroupValues)
{
    Play();
    zadArchive save = Save();
    ASSERT_TRUE(Restore(save, kOldVersion)) << m_app.log;
    EXPECT_EQ(Level().m_groups[0].m_bVisited, 0);
    EXPECT_EQ(Level().m_groups[0].m_waterType, 0);
    EXPECT_EQ(Level().m_triggerSystem.m_vars[0].m_iValue, 42);
}

TEST_F(LevelStateTest, DamagedSavesAreRefusedWithAMessageAndLeaveNothingRestored)
{
    Play();
    zadArchive save = Save();
    zadArchive tooManyNodes = Edited(save, [](zadArchive& block, zadArchive& rebuilt) {
        // A node whose link names a node the save does not have.
        for (int32 b = 0; b < block.GetBlockCount(); ++b) {
            if (b != 2) {
                rebuilt.AddBlockFrom(block, b);
                continue;
            }
            zadArchive manager, nodes, record, links, link, distances;
            distances.Create();
            manager.Create();
            nodes.Create();
            record.Create();
            links.Create();
            link.Create();
            link << int32(5);
            links << link;
            record << int32(1) << int32(-1) << int32(0) << int32(0) << 0.0f << zadVec3() << zadVec3() << uint16(0)
                   << links;
            nodes << record;
            manager << int32(1) << nodes << distances;
            rebuilt << manager;
        }
    });
    zadArchive badArea = Edited(save, [](zadArchive& block, zadArchive& rebuilt) {
        // An area in a group the level does not have.
        for (int32 b = 0; b < block.GetBlockCount(); ++b) {
            if (b != 4) {
                rebuilt.AddBlockFrom(block, b);
                continue;
            }
            zadCorvathTriggerArea area;
            area.m_dwGroup = 1;
            zadArchive areas;
            areas.Create();
            TriggerArea_Write(areas, area);
            rebuilt << areas;
        }
    });
    zadArchive badName = Edited(save, [](zadArchive& block, zadArchive& rebuilt) {
        rebuilt << "../box";
        for (int32 b = 1; b < block.GetBlockCount(); ++b) {
            rebuilt.AddBlockFrom(block, b);
        }
    });
    DamagedSave cases[] = {
        {"the last group block missing", Replaced(save, 16, nullptr), "(a block is missing or short)"},
        {"the trigger system not an archive", WithInt(save, 1, 3), "(trigger system)"},
        {"a node link outside the nodes", tooManyNodes, "(path nodes)"},
        {"the area array not an archive", WithInt(save, 4, 0), "(trigger areas)"},
        {"an area outside the groups", badArea, "(a trigger area's group)"},
        {"a negative actor list", WithInt(save, 9, -1), "(actor list length)"},
        {"a huge actor list", WithInt(save, 12, 0x7fffffff), "(actor list length)"},
        {"two groups for one", WithInt(save, 13, 2), "(group count)"},
        {"a map name with a parent folder", badName, "(no map name a level change accepts)"},
        {"an empty level block", Edited(save, [](zadArchive&, zadArchive&) {}), "(no map name a level change accepts)"},
    };
    for (DamagedSave& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(c);
        const zadCorvathLevel& level = Level();
        EXPECT_EQ(level.m_triggerAreas.Length(), 0u);
        EXPECT_TRUE(level.m_triggerSystem.IsEmpty());
        EXPECT_EQ(level.m_nodeManager.m_nodes.Length(), 0u);
        EXPECT_EQ(level.m_cRTLights.Length(), 0u);
    }
    // A save that ends before the level block.
    zadArchive bare;
    bare.Create();
    bare << int32(7);
    EXPECT_FALSE(Restore(bare));
    EXPECT_TRUE(m_app.Contains("the saved level state is damaged")) << m_app.log;
}

TEST_F(LevelStateTest, ASaveOfAMapThePackageLacksEndsWithTheGamesError)
{
    Play();
    zadArchive save = Save();
    m_pak->Remove("levels/box/box.mxv");
    EXPECT_THROW(Restore(save), zadException);
}

namespace {

// The flight level: two groups with restart points, a teleporter pair and five external forces.
class LevelRecordStateTest : public LevelStateTest {
protected:
    void SetUp() override
    {
        LevelFixtureTest::SetUp();
        Install(FlightLevel());
        ASSERT_TRUE(LoadMap("levels/flight/flight"));
    }

    // The owners of a group's list, from its head on.
    template <typename T>
    static std::vector<const T*> ListOf(const zadLinkList<T>& head)
    {
        std::vector<const T*> out;
        for (const zadLinkList<T>* n = head.Next(); n != &head; n = n->Next()) {
            out.push_back(n->Owner());
        }
        return out;
    }

    // The push of each force the moves meet, as play asks for it.
    std::vector<float> ForcesMet()
    {
        std::vector<float> out;
        const zadVec3 moves[][2] = {{zadVec3(0, 0, 1400), zadVec3(0, 0, 1500)},
                                    {zadVec3(1000, 0, -1500), zadVec3(1010, 0, -1500)},
                                    {zadVec3(0, 0, 0), zadVec3(10, 0, 0)},
                                    {zadVec3(4000, 0, -1500), zadVec3(4010, 0, -1500)}};
        for (const auto& move : moves) {
            zadVec3 push;
            float damage = 0.0f;
            const int32 group = move[0].x < 2000.0f ? 0 : 1;
            out.push_back(Level().ApplyExternalForces(move[0], move[1], group, push, damage) ? 1.0f : 0.0f);
            out.push_back(push.x);
            out.push_back(push.y);
            out.push_back(push.z);
            out.push_back(damage);
        }
        return out;
    }

    // save with the array block index holding the blocks write appends.
    zadArchive WithArray(zadArchive& save, int32 index, const std::function<void(zadArchive&)>& write)
    {
        zadArchive array;
        array.Create();
        write(array);
        return Replaced(save, index, &array);
    }
};

} // namespace

TEST_F(LevelRecordStateTest, TeleportersForcesAndRestartPointsComeBackFromTheSaveIntoTheirGroups)
{
    zadCorvathLevel& played = Level();
    ASSERT_EQ(played.m_teleporters.Length(), 2u);
    ASSERT_EQ(played.m_externalForces.Length(), 5u);
    ASSERT_EQ(played.m_restartPoints.Length(), 3u);
    // What play changes: teleporter 1 switched off, the disabled push switched on, force 1 off.
    played.DisableTeleporter(1);
    played.SetExternalForceDisabled(3, false);
    played.SetExternalForceDisabled(1, true);
    const std::vector<float> forcesBefore = ForcesMet();
    zadArchive save = Save();

    ASSERT_TRUE(Restore(save)) << m_app.log;
    // The records come from the save, not from their files.
    for (const std::string& read : LevelFileReads()) {
        EXPECT_EQ(read.find(".tel"), std::string::npos) << read;
        EXPECT_EQ(read.find(".gf"), std::string::npos) << read;
        EXPECT_EQ(read.find(".stp"), std::string::npos) << read;
    }
    zadCorvathLevel& level = Level();
    ASSERT_EQ(level.m_teleporters.Length(), 2u);
    EXPECT_EQ(level.m_teleporters[0].m_disabled, 0);
    EXPECT_EQ(level.m_teleporters[1].m_disabled, 1);
    EXPECT_EQ(level.m_teleporters[0].m_group, 1);
    ASSERT_EQ(level.m_teleporters[0].m_links.Length(), 1u);
    EXPECT_EQ(level.m_teleporters[0].m_links[0], 1);
    EXPECT_EQ(level.m_teleporters[1].m_position.x, -1000.0f);
    EXPECT_EQ(ListOf(level.m_groups[0].m_teleporters),
              (std::vector<const zadCorvathTeleporter*>{&level.m_teleporters[1]}));
    EXPECT_EQ(ListOf(level.m_groups[1].m_teleporters),
              (std::vector<const zadCorvathTeleporter*>{&level.m_teleporters[0]}));
    // The forces, in reverse load order in their group's list, act as they did.
    ASSERT_EQ(level.m_externalForces.Length(), 5u);
    const zadCorvathExternalForce* f = level.m_externalForces.Data();
    EXPECT_EQ(ListOf(level.m_groups[0].m_externalForces),
              (std::vector<const zadCorvathExternalForce*>{&f[3], &f[2], &f[1], &f[0]}));
    EXPECT_EQ(ListOf(level.m_groups[1].m_externalForces), (std::vector<const zadCorvathExternalForce*>{&f[4]}));
    EXPECT_EQ(ForcesMet(), forcesBefore);
    // The restart points, in load order in their group's list.
    ASSERT_EQ(level.m_restartPoints.Length(), 3u);
    const zadCorvathRestartPoint* p = level.m_restartPoints.Data();
    ASSERT_EQ(level.m_groups[1].m_restartPoints.Length(), 2u);
    EXPECT_EQ(level.m_groups[1].m_restartPoints[0], &p[1]);
    EXPECT_EQ(level.m_groups[1].m_restartPoints[1], &p[2]);
    ASSERT_EQ(level.m_groups[0].m_restartPoints.Length(), 1u);
    EXPECT_EQ(level.m_groups[0].m_restartPoints[0], &p[0]);
    EXPECT_EQ(p[2].m_position.x, 3100.0f);
    EXPECT_EQ(p[2].m_index, 2);
    // Saved again, the restored level gives the same bytes.
    EXPECT_EQ(Bytes(Save()), Bytes(save));
}

TEST_F(LevelRecordStateTest, ASaveWithEmptyRecordBlocksRestoresALevelWithoutThem)
{
    // As written before these records had saved forms.
    zadArchive save = Save();
    zadArchive empty;
    empty.Create();
    zadArchive older = Replaced(save, 5, &empty);
    older = Replaced(older, 6, &empty);
    older = Replaced(older, 7, &empty);
    ASSERT_TRUE(Restore(older)) << m_app.log;
    const zadCorvathLevel& level = Level();
    EXPECT_EQ(level.m_teleporters.Length(), 0u);
    EXPECT_EQ(level.m_externalForces.Length(), 0u);
    EXPECT_EQ(level.m_restartPoints.Length(), 0u);
    EXPECT_TRUE(level.m_groups[0].m_teleporters.IsEmpty());
    EXPECT_TRUE(level.m_groups[0].m_externalForces.IsEmpty());
    EXPECT_EQ(level.m_groups[1].m_restartPoints.Length(), 0u);
}

TEST_F(LevelRecordStateTest, DamagedRecordBlocksAreRefusedAndLeaveNoRecords)
{
    zadArchive save = Save();
    const zadCorvathLevel& loaded = Level();
    // Good records to put the damaged one after, so that a refusal comes after a restored record.
    auto teleporters = [&](const std::function<void(zadCorvathTeleporter&)>& damage) {
        return WithArray(save, 5, [&](zadArchive& array) {
            Archive_WriteTeleporter(array, loaded.m_teleporters[0]);
            zadCorvathTeleporter t;
            t.m_links.Init(1);
            t.m_links[0] = 0;
            damage(t);
            Archive_WriteTeleporter(array, t);
        });
    };
    auto forces = [&](const std::function<void(zadCorvathExternalForce&)>& damage) {
        return WithArray(save, 6, [&](zadArchive& array) {
            Archive_WriteExternalForce(array, loaded.m_externalForces[0]);
            zadCorvathExternalForce f;
            damage(f);
            Archive_WriteExternalForce(array, f);
        });
    };
    zadArchive shortTeleporter = WithArray(save, 5, [](zadArchive& array) {
        zadArchive record;
        record.Create();
        record << int32(0) << int32(0);
        array << record;
    });
    zadArchive restartOutside = WithArray(save, 7, [&](zadArchive& array) {
        Archive_WriteRestartPoint(array, loaded.m_restartPoints[0]);
        zadCorvathRestartPoint point = loaded.m_restartPoints[1];
        point.m_group = 2;
        Archive_WriteRestartPoint(array, point);
    });
    // What the file readers refuse, a save may not bring in.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    zadArchive restartNotANumber = WithArray(save, 7, [&](zadArchive& array) {
        zadCorvathRestartPoint point = loaded.m_restartPoints[1];
        point.m_position.y = nan;
        Archive_WriteRestartPoint(array, point);
    });
    zadArchive areaNotANumber = WithArray(save, 4, [](zadArchive& array) {
        zadCorvathTriggerArea area;
        area.m_size = zadVec3(3e38f, 1.0f, 1.0f);
        TriggerArea_Write(array, area);
    });
    DamagedSave cases[] = {
        {"a teleporter at 3e38", teleporters([](zadCorvathTeleporter& t) { t.m_position.x = 3e38f; }), "(teleporters)"},
        {"a force of infinite strength",
         forces([](zadCorvathExternalForce& f) { f.m_fEdgeStrength = std::numeric_limits<float>::infinity(); }),
         "(external forces)"},
        {"a restart point that is not a number", restartNotANumber, "(restart points)"},
        {"a trigger area of 3e38", areaNotANumber, "(trigger areas)"},
        {"a teleporter in a group the level lacks", teleporters([](zadCorvathTeleporter& t) { t.m_group = 7; }),
         "(teleporters)"},
        {"a teleporter sending to one the save lacks", teleporters([](zadCorvathTeleporter& t) { t.m_links[0] = 2; }),
         "(teleporters)"},
        {"a teleporter record cut short", shortTeleporter, "(teleporters)"},
        {"the teleporter array not an archive", WithInt(save, 5, 0), "(teleporters)"},
        {"a force of kind 3", forces([](zadCorvathExternalForce& f) { f.m_kind = 3; }), "(external forces)"},
        {"a force in group -1", forces([](zadCorvathExternalForce& f) { f.m_group = -1; }), "(external forces)"},
        {"a restart point in a group the level lacks", restartOutside, "(restart points)"},
        {"the restart-point array not an archive", WithInt(save, 7, 1), "(restart points)"},
    };
    for (DamagedSave& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(c);
        const zadCorvathLevel& level = Level();
        EXPECT_EQ(level.m_teleporters.Length(), 0u);
        EXPECT_EQ(level.m_externalForces.Length(), 0u);
        EXPECT_EQ(level.m_restartPoints.Length(), 0u);
        for (uint64 g = 0; g < level.m_groups.Length(); ++g) {
            EXPECT_TRUE(level.m_groups[g].m_teleporters.IsEmpty());
            EXPECT_TRUE(level.m_groups[g].m_externalForces.IsEmpty());
            EXPECT_EQ(level.m_groups[g].m_restartPoints.Length(), 0u);
        }
    }
}
