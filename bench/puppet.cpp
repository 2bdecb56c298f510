// The ship's tic and the server's command queue, each beside what it is measured against, in one
// run:
//  - SixteenShipsOneTic: 16 ships of the game instance's players flying the "flight" level (two
//    large rooms with forces, teleporters and restart points) with collision, one tic each per
//    iteration; the counter "tic share" is the time of one such tic over the 19.7 ms game tic;
//  - ShipTicWithoutCollision beside BareFlightLoop: one ship's tic without the collision sweep
//    (ghost flag) against a plain loop doing the same steering, turning, clamping and damping
//    arithmetic on local floats; beside BareFlightLoopWithObjectWork, which adds the object
//    framework's arithmetic of a turn (auto-level, inverse, Euler angles, bounds); and beside
//    BareFlightLoopWithLevelWork, the fair peer: all the work the ship's tic must do, on plain
//    structs (the turn normalised, the pending rotation, the timers, springs and percentages,
//    the group walk after the move, the relinking into the group lists and the portal groups the
//    bounds overlap, and the group's forces, ship trigger areas and teleporters);
//  - CollectPickups beside CollectPickupsBareLoop: the ship's pickup collection with 500 takable
//    pickups in the two rooms its room sees directly, none near its move (each sphere is tested
//    before any world trace), against the same segment-sphere test over the 500 places in an array;
//  - the command queue under a flood (1 000 commands arrive at once, 3 are consumed per tic until
//    it is empty; the queue keeps the newest 256) beside std::deque with the same pushes and pops,
//    and the same with 200 commands, which both keep whole.
#include "support/imageHelpers.h"
#include "support/levelWriter.h"
#include "support/memoryPak.h"

#include "game/corvathGame.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/definitions.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathPickup.h"
#include "game/player/player.h"
#include "math/scalarMath.h"
#include "math/sphere.h"
#include "framework/linkList.h"
#include "geometry/plane.h"
#include "platform/platformApp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdarg>
#include <deque>
#include <vector>

namespace {

class QuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
    void DevPrint(const char*, ...) override {}
};

constexpr double kTicMilliseconds = 19.7;

// The flight level loaded, the standard handling read, ships for players 0 .. count - 1.
struct FlightWorld {
    explicit FlightWorld(int count)
    {
        zadPlatform::cApp = &app;
        static const bool defs = [] {
            zadDefFile mods;
            Defs_ParseText("defs/bikeMods.txt", "Mod_Standard { }\n", mods);
            zadBikeModDefinition::Instance().ReadDefinitions(mods);
            zadDefFile skins;
            Defs_ParseText("defs/playerSkins.txt", "Skin_Dadidured { bikeMod Mod_Standard model ship.mx }\n", skins);
            zadCorvathPlayerSkinDefinition::Instance().ReadDefinitions(skins);
            return true;
        }();
        (void)defs;
        const zadTest::LevelFixture f = zadTest::FlightLevel();
        const std::string base = "levels/flight/flight";
        pak->Add(base + ".mxv", zadTest::WriteMXV(f.mxv));
        pak->Add(base + ".bsp", zadTest::WriteBSP(f.bsp));
        pak->Add(base + ".PBS", zadTest::WritePBS(f.pbs));
        for (const auto& [extension, bytes] : f.extraFiles) {
            pak->Add(base + "." + extension, bytes);
        }
        for (const std::string& texture : f.mxv.textures) {
            pak->Add("levels/flight/textures/" + texture, zadTest::FlatPNG(8, 8, 128));
        }
        zadCorvathGame::CreateLevel().Load(base.c_str());
        zadGameInstance& game = GameInstance();
        for (int i = 0; i < count; ++i) {
            zadPlayer& player = game.m_players[i];
            player.m_skin = "Skin_Dadidured";
            zadPuppet* ship = new zadPuppet();
            ship->MoveToPlayerStart(i % 2);
            ship->m_origin = ship->m_origin + zadVec3(float(i % 4) * 200.0f, float(i / 4) * 200.0f, 0.0f);
            ship->AttachToPlayer(i);
            ship->Spawn();
            player.Reset();
            player.m_state = PLAYERSTATE_ACTIVE;
            ship->m_fSpawnHold = 0.0f;
            ship->m_dwPuppetFlags = 0;
            ships.push_back(ship);
        }
    }
    ~FlightWorld()
    {
        for (zadPuppet* ship : ships) {
            ship->Remove();
            delete ship;
        }
        zadCorvathGame::DestroyLevel();
    }
    // The command of tic t: forward with a slow turn, and a strafe that changes every 64 tics.
    static void Steer(zadPlayerCmd& cmd, int64 t)
    {
        cmd.m_wActions = uint16(PCMD_FORWARD | ((t / 64) % 2 == 0 ? PCMD_STRAFERIGHT : PCMD_STRAFELEFT));
        cmd.m_fLookX = 0.002f;
        cmd.m_fLookY = (t / 128) % 2 == 0 ? 0.001f : -0.001f;
    }

    QuietApp app;
    zadTest::ScopedMemoryPak pak;
    std::vector<zadPuppet*> ships;
};

void SixteenShipsOneTic(benchmark::State& state)
{
    FlightWorld world(16);
    int64 t = 0;
    for (auto _ : state) {
        for (zadPuppet* ship : world.ships) {
            FlightWorld::Steer(ship->m_pOwner->m_cmd, t);
            ship->Tick();
        }
        ++t;
    }
    state.counters["tic share %"] = benchmark::Counter(double(state.iterations()) * kTicMilliseconds / 100000.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SixteenShipsOneTic)->Unit(benchmark::kMicrosecond);

void ShipTicWithoutCollision(benchmark::State& state)
{
    FlightWorld world(1);
    zadPuppet* ship = world.ships[0];
    ship->m_dwPuppetFlags |= PSF_NOCLIP;
    int64 t = 0;
    for (auto _ : state) {
        FlightWorld::Steer(ship->m_pOwner->m_cmd, t);
        ship->Tick();
        // Kept near the start, so that forces and teleporters stay out of the measurement.
        if ((t & 63) == 63) {
            ship->m_origin = zadVec3(0.0f, 0.0f, 0.0f);
            ship->m_group = 0;
        }
        ++t;
    }
}
BENCHMARK(ShipTicWithoutCollision)->Unit(benchmark::kNanosecond);

// 500 takable pickups over the two rooms the ship's room sees directly, none of them near the
// ship's move: the places of the pickups, the same for both sides.
std::vector<zadVec3> CollectPickupPlaces()
{
    std::vector<zadVec3> places;
    for (int i = 0; i < 500; ++i) {
        const float x = i < 250 ? -1800.0f + float(i % 25) * 140.0f : 2200.0f + float(i % 25) * 140.0f;
        places.push_back(zadVec3(x, 400.0f + float((i % 250) / 25) * 140.0f, float(i % 7) * 100.0f - 300.0f));
    }
    return places;
}

void CollectPickups(benchmark::State& state)
{
    FlightWorld world(1);
    zadPuppet* ship = world.ships[0];
    ship->m_origin = zadVec3(0.0f, 0.0f, 0.0f);
    ship->m_group = 0;
    ship->UpdateBounds();
    ship->LinkToGroups();
    ship->m_move = zadVec3(12.0f, 3.0f, 1.0f);
    std::vector<zadCorvathPickup*> pickups;
    for (const zadVec3& at : CollectPickupPlaces()) {
        auto* pickup = new zadCorvathPickup();
        pickup->m_origin = at;
        pickup->m_group = at.x < 2000.0f ? 0 : 1;
        pickup->m_radius = 20.0f;
        pickup->UpdateBounds();
        pickup->LinkToGroups();
        pickups.push_back(pickup);
    }
    for (auto _ : state) {
        ship->CollectPickups();
    }
    int32 taken = 0;
    for (zadCorvathPickup* pickup : pickups) {
        taken += pickup->IsTakable() ? 0 : 1;
        pickup->Remove();
        delete pickup;
    }
    if (taken != 0) {
        state.SkipWithError("a pickup was taken");
    }
    state.SetItemsProcessed(state.iterations() * int64(pickups.size()));
}
BENCHMARK(CollectPickups)->Unit(benchmark::kNanosecond);

// The same segment-sphere test over the 500 places in a plain array.
void CollectPickupsBareLoop(benchmark::State& state)
{
    const std::vector<zadVec3> places = CollectPickupPlaces();
    const zadVec3 start(0.0f, 0.0f, 0.0f);
    const zadVec3 end(12.0f, 3.0f, 1.0f);
    for (auto _ : state) {
        int met = 0;
        for (const zadVec3& at : places) {
            float fraction = 1.0f;
            const zadSphere sphere(zadCorvathPickup::kCollectRadius, at);
            met += sphere.IntersectSegment(start, end, &fraction, nullptr, nullptr, true) ? 1 : 0;
        }
        benchmark::DoNotOptimize(met);
    }
    state.SetItemsProcessed(state.iterations() * int64(places.size()));
}
BENCHMARK(CollectPickupsBareLoop)->Unit(benchmark::kNanosecond);

// The bare loops' state: the ship's flight on local floats.
struct BareFlight {
    float yawRate = 0, pitchRate = 0, rollRate = 0, bank = 0, bob = 0, bobAmount = 0, roll = 0, yaw = 0, pitch = 0;
    zadVec3 thrust, move, push, origin, boundsMin, boundsMax;
    zadQuat q;
    zadMatrix inverse;
};

// Steering from the command, the rate damping and the turn as a quaternion product.
void BareTurn(BareFlight& f, const zadPlayerCmd& cmd, const zadBikeModInfo& h)
{
    const float moveStep = h.move.acceleration * h.move.maxSpeed;
    const float turn = h.turn.acceleration * h.turn.maxSpeed;
    const float bankLimit = h.bank.acceleration * h.bank.maxSpeed;
    float yawIn = std::fmax(-turn, std::fmin(turn, cmd.m_fLookX * 16.0f * turn));
    float pitchIn = std::fmax(-turn, std::fmin(turn, cmd.m_fLookY * 16.0f * turn));
    f.bank = std::fmax(-bankLimit, std::fmin(bankLimit, f.bank + yawIn * 0.05f * bankLimit));
    f.thrust.y += moveStep;
    f.thrust.x += (cmd.m_wActions & PCMD_STRAFERIGHT) != 0 ? moveStep : -moveStep;
    f.yawRate = (f.yawRate + yawIn) * (1.0f - h.turn.deacceleration);
    f.pitchRate = (f.pitchRate + pitchIn) * (1.0f - h.turn.deacceleration);
    const float yaw = f.yawRate * 0.021126762f * 0.5f, pitch = f.pitchRate * 0.021126762f * 0.5f;
    const zadQuat d = zadQuat::FromComponents(std::sin(pitch) * std::cos(yaw), -std::sin(pitch) * std::sin(yaw),
                                              std::cos(pitch) * std::sin(yaw), std::cos(pitch) * std::cos(yaw));
    f.q = d * f.q;
}

// The move along the axes of m, the clamps, the damping and the bob.
void BareMove(BareFlight& f, const zadMatrix& m, const zadBikeModInfo& h, int64 t)
{
    f.move =
        zadVec3(m.m[0][0], m.m[0][1], m.m[0][2]) * f.thrust.x + zadVec3(m.m[1][0], m.m[1][1], m.m[1][2]) * f.thrust.y;
    f.move.ClampLength(2.0f * h.move.maxSpeed);
    f.push.ClampLength(8.0f * h.move.maxSpeed);
    f.origin = f.origin + f.move + f.push;
    f.thrust = f.thrust * (1.0f - h.move.deacceleration);
    f.bank *= 1.0f - h.bank.deacceleration;
    f.bob += 1.0f;
    const float speed = std::sqrt(f.move.Dot(f.move));
    f.bobAmount += ((speed < 0.5f ? 1.0f : 0.0f) - f.bobAmount) * 0.0061558187f;
    if ((t & 63) == 63) {
        f.origin = zadVec3(0.0f, 0.0f, 0.0f);
    }
}

// The ship's flight arithmetic on local floats: steering from the command, the rate damping, the
// turn as a quaternion product and the rotation matrix, the move along the axes, the clamps,
// the damping and the bob.
void BareFlightLoop(benchmark::State& state)
{
    const zadBikeModInfo& h = *zadBikeModDefinition::Find("Mod_Standard");
    BareFlight f;
    zadPlayerCmd cmd;
    int64 t = 0;
    for (auto _ : state) {
        FlightWorld::Steer(cmd, t);
        BareTurn(f, cmd, h);
        zadMatrix m;
        m.FromQuat(f.q);
        BareMove(f, m, h, t);
        benchmark::DoNotOptimize(f);
        ++t;
    }
}
BENCHMARK(BareFlightLoop)->Unit(benchmark::kNanosecond);

// The bare flight loop plus the arithmetic the object framework must do on every turn, on local
// floats: the auto-level (the forward and right axes of the orientation, two arc cosines, the roll
// as a quaternion and its product), the inverse rotation (a transposition), the two Euler angles
// the object keeps (two arc tangents), and the bounds of the ship's cube turned and stretched by
// the move. What it still lacks against the ship's tic is the level's part: the group walk after
// the move, the relinking into the groups and the force, trigger-area and teleporter lists.
void BareFlightLoopWithObjectWork(benchmark::State& state)
{
    const zadBikeModInfo& h = *zadBikeModDefinition::Find("Mod_Standard");
    BareFlight f;
    const zadVec3 up(0.0f, 0.0f, 1.0f);
    const float radius = 12.0f;
    zadPlayerCmd cmd;
    int64 t = 0;
    for (auto _ : state) {
        FlightWorld::Steer(cmd, t);
        BareTurn(f, cmd, h);
        // Auto-level: the axes of the turned orientation against the group's up.
        zadMatrix a;
        a.FromQuat(f.q);
        const zadVec3 right(a.m[0][0], a.m[0][1], a.m[0][2]), forward(a.m[1][0], a.m[1][1], a.m[1][2]);
        const float tilt = zadMath::ACos(std::fmax(-1.0f, std::fmin(1.0f, forward.Dot(up))));
        if (tilt > 0.08726646f && tilt < 3.054326f) {
            const zadVec3 across = forward.Cross(up.Cross(forward));
            f.roll = 0.1f * (zadMath::ACos(std::fmax(-1.0f, std::fmin(1.0f, right.Dot(across)))) - zadMath::HALF_PI);
        }
        f.q = zadQuat::FromComponents(0.0f, std::sin(f.roll * 0.5f), 0.0f, std::cos(f.roll * 0.5f)) * f.q;
        zadMatrix m;
        m.FromQuat(f.q);
        f.inverse = m;
        f.inverse.Transpose();
        f.yaw = std::atan2(m.m[0][1], m.m[0][0]);
        f.pitch = std::atan2(m.m[1][2], m.m[2][2]);
        BareMove(f, m, h, t);
        // The bounds: the cube of the radius turned, stretched by the move.
        for (int axis = 0; axis < 3; ++axis) {
            const float extent = (std::fabs(m.m[0][axis]) + std::fabs(m.m[1][axis]) + std::fabs(m.m[2][axis])) * radius;
            const float stretch = f.move[axis];
            f.boundsMin[axis] = f.origin[axis] - extent + (stretch < 0.0f ? stretch - 1.0f : 0.0f);
            f.boundsMax[axis] = f.origin[axis] + extent + (stretch < 0.0f ? 0.0f : stretch + 1.0f);
        }
        benchmark::DoNotOptimize(f);
        ++t;
    }
}
BENCHMARK(BareFlightLoopWithObjectWork)->Unit(benchmark::kNanosecond);

// ---- the fair peer -------------------------------------------------------------------------------------

// The level's parts a ship's tic reads, copied into plain arrays per group.
struct BareCrossing {
    zadPlane plane;
    int32 target = 0;
    std::vector<zadPlane> outline;
};
struct BareGroupPortal {
    zadVec3 min, max;
    int32 target = 0;
};
struct BareForce {
    zadVec3 min, max, position, direction;
    float centre = 0, edge = 0, invRange = 0;
    int32 kind = 0;
    bool disabled = false;
};
struct BareBox {
    zadVec3 min, max;
    bool disabled = false;
};
struct BareSphere {
    zadVec3 centre;
    float radius = 0;
};
struct BareShip;
struct BareGroup {
    std::vector<BareCrossing> crossings;
    std::vector<BareGroupPortal> portals;
    std::vector<BareForce> forces;
    std::vector<BareBox> teleporters;
    std::vector<BareSphere> triggers;
    zadLinkList<BareShip> objects; // the engine's intrusive list: the same few pointer writes
    zadVec3 up;
    bool visited = false;
};
struct BareLevel {
    explicit BareLevel(const zadCorvathLevel& level)
        : groups(level.GroupCount()), count(level.GroupCount()), visible(size_t(count) * count)
    {
        for (uint32 g = 0; g < count; ++g) {
            BareGroup& bare = groups[g];
            const zadCorvathGroup& group = level.m_groups[g];
            bare.up = group.m_up;
            for (uint64 p = 0; p < group.m_portals.Length(); ++p) {
                bare.portals.push_back({group.m_portals[p].m_boundsMin, group.m_portals[p].m_boundsMax,
                                        int32(group.m_portals[p].m_root.m_value)});
            }
            if (g < level.m_portals.Length()) {
                const zadCorvathBSPPortalList& list = level.m_portals[g];
                for (uint64 p = 0; p < list.m_portals.Length(); ++p) {
                    BareCrossing crossing;
                    crossing.plane = list.m_portals[p].m_plane;
                    crossing.target = list.m_portals[p].m_targetGroup;
                    for (uint64 n = 0; n < list.m_portals[p].m_tree.m_nodes.Length(); ++n) {
                        crossing.outline.push_back(list.m_portals[p].m_tree.m_nodes[n].m_plane);
                    }
                    bare.crossings.push_back(crossing);
                }
            }
            for (uint32 h = 0; h < count; ++h) {
                visible[size_t(g) * count + h] = level.IsGroupVisible(g, h) ? 1 : 0;
            }
        }
        for (uint64 i = 0; i < level.m_externalForces.Length(); ++i) {
            const zadCorvathExternalForce& f = level.m_externalForces[i];
            groups[uint32(f.m_group)].forces.push_back({f.m_boundsMin, f.m_boundsMax, f.m_position, f.m_direction,
                                                        f.m_fCentreStrength, f.m_fEdgeStrength, f.m_fInvRange, f.m_kind,
                                                        f.m_disabled != 0});
        }
        for (uint64 i = 0; i < level.m_teleporters.Length(); ++i) {
            const zadCorvathTeleporter& t = level.m_teleporters[i];
            groups[uint32(t.m_group)].teleporters.push_back({t.m_box.min, t.m_box.max, t.m_disabled != 0});
        }
        for (uint64 i = 0; i < level.m_triggerAreas.Length(); ++i) {
            const zadCorvathTriggerArea& a = level.m_triggerAreas[i];
            if (a.m_dwShape == 0 && a.m_iEnabled == 1 && a.m_dwGroup < count) {
                groups[a.m_dwGroup].triggers.push_back({a.m_centre, a.m_size.x});
            }
        }
    }
    std::vector<BareGroup> groups;
    uint32 count;
    std::vector<uint8> visible;
};

bool BareInside(const zadVec3& min, const zadVec3& max, const zadVec3& p)
{
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
}

// The ship on plain structs: the flight state, the timers and springs of the tic, the links.
struct BareShip {
    BareFlight f;
    zadVec3 velocity, turnPercent, speedPercent;
    zadQuat pending;
    zadMatrix rotation;
    float autoLevelFactor = 1.0f, bankPercent = 0, boostZoom = 0, incoming = 0, pickup = 0, glow = 0, spawnHold = 0,
          invulnerable = 0, autoLevelRoll = 0;
    float springs[3][6] = {{0, 0, 0, 8, 4, 0.1f}, {0, 0, 0, 8, 4, 0.1f}, {0, 0, 0, 8, 4, 0.1f}};
    int32 group = 0;
    int32 groupNumbers[8] = {};
    zadLinkList<BareShip> links[8];
    float stats[8] = {};
};

void BareLinkToPortalGroups(BareLevel& level, BareShip& s, int32 start, int32 group, int32& count)
{
    const BareGroup& g = level.groups[uint32(group)];
    for (const BareGroupPortal& portal : g.portals) {
        if (count >= 8) {
            return;
        }
        bool apart = false;
        for (int axis = 0; axis < 3; ++axis) {
            apart = apart || portal.min[axis] > s.f.boundsMax[axis] || s.f.boundsMin[axis] > portal.max[axis];
        }
        if (apart || level.visible[size_t(start) * level.count + uint32(portal.target)] == 0) {
            continue;
        }
        bool linked = false;
        for (int32 i = 0; i < count; ++i) {
            linked = linked || s.groupNumbers[i] == portal.target;
        }
        if (linked) {
            continue;
        }
        s.groupNumbers[count] = portal.target;
        s.links[count].Add(level.groups[uint32(portal.target)].objects);
        ++count;
        BareLinkToPortalGroups(level, s, start, portal.target, count);
    }
}

// One tic of the ship on plain structs, step for step what the tic must do.
void BareShipTic(BareLevel& level, BareShip& s, const zadPlayerCmd& cmd, const zadBikeModInfo& h, int64 t)
{
    BareFlight& f = s.f;
    // Timers and the view's springs.
    s.incoming = std::fmax(s.incoming - 0.016666668f, 0.0f);
    s.pickup = std::fmax(s.pickup - 1.0f, 0.0f);
    s.glow = std::fmax(s.glow - 0.008333334f, 0.0f);
    s.spawnHold = std::fmax(s.spawnHold - 1.0f, 0.0f);
    s.invulnerable = std::fmax(s.invulnerable - 1.0f, 0.0f);
    for (float* k : s.springs) {
        k[0] -= k[0] / k[3];
        k[1] += (k[0] - k[1]) / k[4];
        k[2] = (k[2] + k[1]) * (1.0f - k[5]);
    }
    // Steering: the inputs, the bank, the thrust, the auto-level factor and the percentages.
    const float moveStep = h.move.acceleration * h.move.maxSpeed;
    const float turn = h.turn.acceleration * h.turn.maxSpeed;
    const float rollStep = h.roll.acceleration * h.roll.maxSpeed;
    const float bankLimit = h.bank.acceleration * h.bank.maxSpeed;
    const float yawIn = std::fmax(-turn, std::fmin(turn, cmd.m_fLookX * 16.0f * turn));
    const float pitchIn = std::fmax(-turn, std::fmin(turn, cmd.m_fLookY * 16.0f * turn));
    f.bank = std::fmax(-bankLimit, std::fmin(bankLimit, f.bank + yawIn * 0.05f * bankLimit));
    f.thrust.y += moveStep;
    f.thrust.x += (cmd.m_wActions & PCMD_STRAFERIGHT) != 0 ? moveStep : -moveStep;
    s.autoLevelFactor += (h.autoLevel - s.autoLevelFactor) * 0.125f;
    f.yawRate += yawIn;
    f.pitchRate += pitchIn;
    s.turnPercent = zadVec3(yawIn / turn, pitchIn / turn, f.rollRate / rollStep);
    s.bankPercent = f.bank / bankLimit;
    s.speedPercent = zadVec3(std::fmax(-1.0f, std::fmin(1.0f, f.thrust.x / moveStep)),
                             std::fmax(-1.0f, std::fmin(1.0f, f.thrust.y / moveStep)),
                             std::fmax(-1.0f, std::fmin(1.0f, f.thrust.z / moveStep)));
    // The turn: damped rates, the normalised rotation of the half angles (no roll here), the
    // pending rotation, the auto-level roll, the move along the old axes, the matrix, its
    // transpose and the two Euler angles.
    f.yawRate *= 1.0f - h.turn.deacceleration;
    f.pitchRate *= 1.0f - h.turn.deacceleration;
    const float yaw = f.yawRate * 0.021126762f * 0.5f, pitch = f.pitchRate * 0.021126762f * 0.5f;
    const float sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
    zadQuat d = zadQuat::FromComponents(sp * cy, -sp * sy, cp * sy, cp * cy);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w);
    d = zadQuat::FromComponents(d.x / length, d.y / length, d.z / length, d.w / length);
    f.q = s.pending * (d * f.q);
    s.pending = zadQuat();
    const zadVec3& up = level.groups[uint32(s.group)].up;
    zadMatrix a;
    a.FromQuat(f.q);
    const zadVec3 right(a.m[0][0], a.m[0][1], a.m[0][2]), forward(a.m[1][0], a.m[1][1], a.m[1][2]);
    const float tilt = zadMath::ACos(std::fmax(-1.0f, std::fmin(1.0f, forward.Dot(up))));
    s.autoLevelRoll = 0.0f;
    if (tilt > 0.08726646f && tilt < 3.054326f) {
        const zadVec3 across = forward.Cross(up.Cross(forward));
        s.autoLevelRoll = 0.1f * s.autoLevelFactor *
                          (zadMath::ACos(std::fmax(-1.0f, std::fmin(1.0f, right.Dot(across)))) - zadMath::HALF_PI);
    }
    f.q = zadQuat::FromComponents(0.0f, std::sin(s.autoLevelRoll * 0.5f), 0.0f, std::cos(s.autoLevelRoll * 0.5f)) * f.q;
    f.move = zadVec3(s.rotation.m[0][0], s.rotation.m[0][1], s.rotation.m[0][2]) * f.thrust.x +
             zadVec3(s.rotation.m[1][0], s.rotation.m[1][1], s.rotation.m[1][2]) * f.thrust.y;
    s.rotation.FromQuat(f.q);
    f.inverse = s.rotation;
    f.inverse.Transpose();
    f.yaw = std::atan2(s.rotation.m[0][1], s.rotation.m[0][0]);
    f.pitch = std::atan2(s.rotation.m[1][2], s.rotation.m[2][2]);
    // The clamps, the push and the boost zoom.
    f.move.ClampLength(2.0f * h.move.maxSpeed);
    s.velocity.ClampLength(8.0f * h.move.maxSpeed);
    f.move = f.move + s.velocity;
    s.boostZoom = std::fmax(s.boostZoom - 1.0f, 0.0f);
    // The group after the move: the movement portals crossed.
    const zadVec3 oldOrigin = f.origin;
    const int32 oldGroup = s.group;
    const zadVec3 end = f.origin + f.move;
    for (const BareCrossing& c : level.groups[uint32(s.group)].crossings) {
        const float ds = c.plane.Distance(f.origin), de = c.plane.Distance(end);
        if (!(ds > de) || !(ds >= 0.0f) || !(de <= 0.0f)) {
            continue;
        }
        const zadVec3 at = f.origin + (end - f.origin) * (ds / (ds - de));
        bool inside = true;
        for (const zadPlane& edge : c.outline) {
            inside = inside && edge.Distance(at) <= 0.01f;
        }
        if (inside) {
            s.group = c.target;
            break;
        }
    }
    f.origin = end;
    // The bounds: the cube of the radius turned, stretched by the move.
    const float radius = zadCorvathObject::kDefaultRadius;
    for (int axis = 0; axis < 3; ++axis) {
        const float extent =
            (std::fabs(s.rotation.m[0][axis]) + std::fabs(s.rotation.m[1][axis]) + std::fabs(s.rotation.m[2][axis])) *
            radius;
        const float stretch = f.move[axis];
        f.boundsMin[axis] = f.origin[axis] - extent + (stretch < 0.0f ? stretch - 1.0f : 0.0f);
        f.boundsMax[axis] = f.origin[axis] + extent + (stretch < 0.0f ? 0.0f : stretch + 1.0f);
    }
    // Relinking: out of every list, into the group's and the visible portal groups it overlaps.
    for (int i = 0; i < 8; ++i) {
        s.links[i].Remove();
        s.groupNumbers[i] = -1;
    }
    s.groupNumbers[0] = s.group;
    s.links[0].Add(level.groups[uint32(s.group)].objects);
    int32 count = 1;
    BareLinkToPortalGroups(level, s, s.group, s.group, count);
    // The old group's forces, ship trigger areas and teleporters.
    const BareGroup& from = level.groups[uint32(oldGroup)];
    zadVec3 push(0.0f, 0.0f, 0.0f);
    float damage = 0.0f;
    for (const BareForce& force : from.forces) {
        if (force.disabled || !(BareInside(force.min, force.max, oldOrigin) || BareInside(force.min, force.max, end))) {
            continue;
        }
        const zadVec3 towards = force.position - end;
        const float strength =
            force.edge +
            (force.centre - force.edge) * std::fmax(0.0f, 1.0f - zadMath::Sqrt(towards.Dot(towards)) * force.invRange);
        if (force.kind == 0) {
            push = push + force.direction * strength;
        } else {
            damage += strength;
        }
    }
    s.velocity = s.velocity + push;
    for (const BareSphere& area : from.triggers) {
        const zadVec3 a0 = oldOrigin - area.centre, a1 = end - area.centre;
        const float r2 = area.radius * area.radius;
        benchmark::DoNotOptimize((a0.Dot(a0) <= r2) != (a1.Dot(a1) <= r2));
    }
    for (const BareBox& box : from.teleporters) {
        if (!box.disabled && !BareInside(box.min, box.max, oldOrigin) && BareInside(box.min, box.max, end)) {
            f.origin = oldOrigin;
        }
    }
    benchmark::DoNotOptimize(damage);
    // Damping, the visited flag, the bob and the statistics.
    const float keep = 1.0f - h.move.deacceleration;
    f.thrust = f.thrust * keep;
    s.velocity = s.velocity * keep;
    f.bank *= 1.0f - h.bank.deacceleration;
    s.autoLevelRoll *= 1.0f - h.bank.deacceleration;
    level.groups[uint32(s.group)].visited = true;
    f.bob += 1.0f;
    const float speed = std::sqrt(f.move.Dot(f.move));
    f.bobAmount += ((speed < 0.5f ? 1.0f : 0.0f) - f.bobAmount) * 0.0061558187f;
    s.stats[0] = float(s.group);
    s.stats[1] = f.origin.x;
    s.stats[2] = f.origin.y;
    s.stats[3] = f.origin.z;
    s.stats[4] = s.turnPercent.x;
    s.stats[5] = s.speedPercent.y;
    s.stats[6] = s.bankPercent;
    if ((t & 63) == 63) {
        f.origin = zadVec3(0.0f, 0.0f, 0.0f);
        s.group = 0;
    }
}

// The fair peer: the whole tic of the ship without collision on plain structs (see BareShipTic),
// on the same level, ship place and commands as ShipTicWithoutCollision.
void BareFlightLoopWithLevelWork(benchmark::State& state)
{
    FlightWorld world(0);
    BareLevel level(*zadCorvathGame::GetLevel().Get());
    const zadBikeModInfo& h = *zadBikeModDefinition::Find("Mod_Standard");
    BareShip ship;
    zadPlayerCmd cmd;
    int64 t = 0;
    for (auto _ : state) {
        FlightWorld::Steer(cmd, t);
        BareShipTic(level, ship, cmd, h, t);
        benchmark::DoNotOptimize(ship);
        ++t;
    }
}
BENCHMARK(BareFlightLoopWithLevelWork)->Unit(benchmark::kNanosecond);

void CommandQueueFlood(benchmark::State& state)
{
    zadPlayerCmdQueue queue;
    zadPlayerCmd cmd;
    int64 tics = 0;
    for (auto _ : state) {
        for (int64 i = 0; i < state.range(0); ++i) {
            cmd.m_dwTic = uint32(i);
            queue.Push(cmd);
        }
        while (!queue.IsEmpty()) {
            for (int k = 0; k < 3 && !queue.IsEmpty(); ++k) {
                benchmark::DoNotOptimize(queue.Head().m_dwTic);
                queue.RemoveHead();
            }
            ++tics;
        }
    }
    state.counters["tics"] = double(tics) / double(state.iterations());
}
BENCHMARK(CommandQueueFlood)->Arg(1000)->Arg(200)->Unit(benchmark::kMicrosecond);

void StdDequeFlood(benchmark::State& state)
{
    std::deque<zadPlayerCmd> queue;
    zadPlayerCmd cmd;
    int64 tics = 0;
    for (auto _ : state) {
        for (int64 i = 0; i < state.range(0); ++i) {
            cmd.m_dwTic = uint32(i);
            queue.push_back(cmd);
        }
        while (!queue.empty()) {
            for (int k = 0; k < 3 && !queue.empty(); ++k) {
                benchmark::DoNotOptimize(queue.front().m_dwTic);
                queue.pop_front();
            }
            ++tics;
        }
    }
    state.counters["tics"] = double(tics) / double(state.iterations());
}
BENCHMARK(StdDequeFlood)->Arg(1000)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
