// The ship's tic and the server's command queue, each beside what it is measured against, in one
// run:
//  - SixteenShipsOneTic: 16 ships of the game instance's players flying the "flight" level (two
//    large rooms with forces, teleporters and restart points) with collision, one tic each per
//    iteration; the counter "tic share" is the time of one such tic over the 19.7 ms game tic;
//  - ShipTicWithoutCollision beside BareFlightLoop: one ship's tic without the collision sweep
//    (ghost flag) against a plain loop doing the same steering, turning, clamping and damping
//    arithmetic on local floats, and beside BareFlightLoopWithObjectWork, which adds the object
//    framework's arithmetic of a turn (auto-level, inverse, Euler angles, bounds);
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
#include "game/player/player.h"
#include "math/scalarMath.h"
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
