// One game tic of a generated level of 100 rooms in a row with its pickups, regeneration points and
// doors, the work of the objects the player meets:
//  - 500 pickups, five to a room, beside the ships but beyond their reach (so that they stay),
//    100 of them drifting (thrown again every 200 tics, outside the measurement);
//  - 200 regeneration points read from the level's PIC file, half of them counting down a delay
//    (a spawn type that waits for its trigger event, activated and run out again and again would
//    change the level: their points wait for events that never come);
//  - 100 doors, one to a room, each opened again as soon as it has closed, so that they cycle
//    through opening, hold and closing;
//  - 16 ships hovering in the first 16 rooms, each by its room's pickups and door.
// The tic is what the play loop runs for them: the global "OnTick" event, the object loop and the
// level's tick. "budget %" is the share of a 60 Hz tic (16.7 ms) one tic takes; the target is at
// most 2 ms (12 %).
#include "support/imageHelpers.h"
#include "support/levelWriter.h"
#include "support/memoryPak.h"
#include "support/modelHelpers.h"
#include "support/recordingRHI.h"

#include "framework/delegate.h"
#include "game/bgObject/bgObjectKinds.h"
#include "game/corvathGame.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/definitions.h"
#include "game/defs/pickupDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathPickup.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "platform/platformApp.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace {

constexpr double kLevelObjectsTicBudgetNs = 1e9 / 60.0;
constexpr int kLevelObjectsRooms = 100;
constexpr int kLevelObjectsShips = 16;

class LevelObjectsQuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
    void DevPrint(const char*, ...) override {}
};

// A door of one part (a box of half size 10) that slides 100 along x in its first second and back
// in the next; the state event at one second makes that its open time. A box zone of half size
// 20 about the part, bounded by its six planes.
std::string LevelObjectsDoorCOB()
{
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
    b.COBKeyTranslation(1, 1, -100, 0, 0, false);
    b.COBKeyState(1, 0, 1);
    b.S16(1);
    const float centre[3] = {0, 0, 0}, half[3] = {20, 20, 20};
    b.COBZone(1, false, 0, centre, half);
    b.S16(6);
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& normal : n) {
        b.COBPlane(normal[0], normal[1], normal[2], -20.0f, false, 0.0f);
    }
    b.S16(0);
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

struct LevelObjectsWorld {
    LevelObjectsWorld()
    {
        zadPlatform::cApp = &app;
        static const bool defs = [] {
            zadDefFile mods;
            Defs_ParseText("defs/bikeMods.txt", "Mod_Standard { }\n", mods);
            zadBikeModDefinition::Instance().ReadDefinitions(mods);
            zadDefFile skins;
            Defs_ParseText("defs/playerSkins.txt", "Skin_Dadidured { bikeMod Mod_Standard model ship.mx }\n", skins);
            zadCorvathPlayerSkinDefinition::Instance().ReadDefinitions(skins);
            zadPickupInfoDefinition& pickups = zadPickupInfoDefinition::Instance();
            Defs_ReadBlocksFromText(pickups.GetBlocks(), "Pickup", "defs/pickups.txt",
                                    "Pickup 0 { class zadCorvathShieldPickup model none }\n");
            pickups.ApplyBlocks();
            return true;
        }();
        (void)defs;
        zadTest::LevelFixture f = zadTest::RoomRowLevel(kLevelObjectsRooms);
        // Room g spans x 200g - 100 .. 200g + 100 (level axes: y up).
        std::vector<zadTest::PICRecord> points;
        for (int i = 0; i < 200; ++i) {
            zadTest::PICRecord r;
            const int room = i % kLevelObjectsRooms;
            r.spawnType = i < 100 ? 1 : 2; // delayed (the delay runs down) or waiting for an event
            r.delay = 1000.0f;
            r.position = {float(room) * 200.0f - 60.0f, -60.0f, float(i / kLevelObjectsRooms) * 40.0f - 20.0f};
            r.group = uint16_t(room);
            r.type = 0;
            points.push_back(r);
        }
        f.extraFiles.push_back({"pic", zadTest::WritePIC(points)});
        std::vector<zadTest::BGORecord> doors;
        for (int room = 0; room < kLevelObjectsRooms; ++room) {
            zadTest::BGORecord r;
            r.name = "door.cob";
            r.kind = 1;
            r.group = uint16_t(room);
            r.position = {float(room) * 200.0f + 40.0f, 0.0f, 60.0f};
            r.doorSfx = 0;
            r.activation = 1;
            doors.push_back(r);
        }
        f.extraFiles.push_back({"bgo", zadTest::WriteBGO(doors)});
        const std::string base = "levels/row/row";
        pak->Add(base + ".mxv", zadTest::WriteMXV(f.mxv));
        pak->Add(base + ".bsp", zadTest::WriteBSP(f.bsp));
        pak->Add(base + ".PBS", zadTest::WritePBS(f.pbs));
        for (const auto& [extension, bytes] : f.extraFiles) {
            pak->Add(base + "." + extension, bytes);
        }
        for (const std::string& texture : f.mxv.textures) {
            pak->Add("levels/row/textures/" + texture, zadTest::FlatPNG(8, 8, 128));
        }
        pak->Add("levels/row/bgobjects/door.cob", LevelObjectsDoorCOB());
        pak->Add("levels/row/models/part.mx", zadTest::BoxModelBytes(10, 10));
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        level.Load(base.c_str());
        zadGameInstance& game = GameInstance();
        for (int i = 0; i < kLevelObjectsShips; ++i) {
            zadPlayer& player = game.m_players[i];
            player.m_skin = "Skin_Dadidured";
            zadPuppet* ship = new zadPuppet();
            ship->MoveToPlayerStart(0);
            ship->m_origin = zadVec3(float(i) * 200.0f, 0.0f, 0.0f);
            ship->m_group = i;
            ship->AttachToPlayer(i);
            ship->Spawn();
            player.Reset();
            player.m_state = PLAYERSTATE_ACTIVE;
            ship->m_fSpawnHold = 0.0f;
            ship->m_dwPuppetFlags = 0;
            ship->UpdateBounds();
            ship->LinkToGroups();
            ships.push_back(ship);
        }
        info = zadPickupInfoDefinition::FindByType(0);
        shieldClass = zadRuntimeClass::Find("zadCorvathShieldPickup");
        for (int i = 0; i < 500; ++i) {
            const int room = i % kLevelObjectsRooms;
            // Beside the room's ship, just beyond its reach (112.5), so that none is taken.
            const zadVec3 at(float(room) * 200.0f - 70.0f + float(i / kLevelObjectsRooms) * 30.0f, 85.0f, 85.0f);
            if (i < 100) {
                drifting.push_back(at);
                continue;
            }
            zadCorvathPickup::MakePickup(shieldClass, info, at, room, zadVec3(0.0f, 0.0f, 0.0f), 0.0f, false, 0.0f,
                                           nullptr);
        }
        ThrowDrifting();
        for (uint64 i = 0; i < level.m_pBGObjectActors.Length(); ++i) {
            if (auto* door = zadObject::Cast<zadCorvathBGObjectDoor>(level.m_pBGObjectActors[i])) {
                doorsInPlay.push_back(door);
            }
        }
    }
    ~LevelObjectsWorld()
    {
        for (zadPuppet* ship : ships) {
            ship->Remove();
            delete ship;
        }
        zadCorvathGame::DestroyLevel();
    }
    // The drifting pickups taken out of play and thrown again at speed 10.
    void ThrowDrifting()
    {
        for (zadCorvathPickup* pickup : thrown) {
            pickup->Remove();
        }
        thrown.clear();
        for (size_t i = 0; i < drifting.size(); ++i) {
            const zadVec3 direction(i % 2 == 0 ? 1.0f : -1.0f, 0.0f, 0.0f);
            zadCorvathPickup* pickup =
                zadCorvathPickup::MakePickup(shieldClass, info, drifting[i], int32(i % kLevelObjectsRooms), direction,
                                               10.0f, false, 0.0f, nullptr);
            if (pickup != nullptr) {
                thrown.push_back(pickup);
            }
        }
    }
    // The list the game's objects join.
    static zadGameObjectList& ObjectList()
    {
        return static_cast<zadGameObjectHelperLocal*>(zadGame::cObjectHelper)->GetList();
    }
    // One tic as the play loop runs it; a closed door is opened again first.
    void Tic()
    {
        for (zadCorvathBGObjectDoor* door : doorsInPlay) {
            if (door->m_nDoorState == zadCorvathBGObjectDoor::DOOR_CLOSED) {
                door->Open();
            }
        }
        zadDelegateTable::GetGlobal().Execute("OnTick");
        ObjectList().TickObjects();
        zadCorvathGame::GetLevel().Get()->Tick();
    }

    LevelObjectsQuietApp app;
    zadTest::ScopedMemoryPak pak;
    zadTest::RecordingRHI rhi;
    zadTest::ScopedRecordingRHI rhiScope{rhi};
    std::vector<zadPuppet*> ships;
    std::vector<zadVec3> drifting;
    std::vector<zadCorvathPickup*> thrown;
    std::vector<zadCorvathBGObjectDoor*> doorsInPlay;
    zadPickupInfo* info = nullptr;
    const zadRuntimeClass* shieldClass = nullptr;
};

void BM_LevelObjectsTic(benchmark::State& state)
{
    LevelObjectsWorld world;
    int64 tic = 0;
    for (auto _ : state) {
        if (tic % 200 == 199) {
            state.PauseTiming();
            world.ThrowDrifting();
            state.ResumeTiming();
        }
        world.Tic();
        ++tic;
    }
    int32 pickups = 0;
    int32 moving = 0;
    zadLinkList<zadGameObject>* head = &LevelObjectsWorld::ObjectList().GetHead();
    for (zadLinkList<zadGameObject>* n = head->Next(); n != head; n = n->Next()) {
        pickups += zadObject::Cast<zadCorvathPickup>(n->Owner()) != nullptr ? 1 : 0;
    }
    for (zadCorvathBGObjectDoor* door : world.doorsInPlay) {
        moving += door->m_nDoorState != zadCorvathBGObjectDoor::DOOR_CLOSED ? 1 : 0;
    }
    state.counters["pickups"] = double(pickups);
    state.counters["doors"] = double(world.doorsInPlay.size());
    state.counters["doors not closed"] = double(moving);
    state.counters["points"] = double(zadCorvathGame::GetLevel().Get()->m_regenPoints.Length());
    state.counters["budget %"] = benchmark::Counter(double(state.iterations()) * kLevelObjectsTicBudgetNs * 1e-11,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// One run of a fixed number of tics: the world's objects stay in the game's object list after it
// (as a level's pickups do until the game removes them), so a second run would tick the first's.
BENCHMARK(BM_LevelObjectsTic)->Iterations(600)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
