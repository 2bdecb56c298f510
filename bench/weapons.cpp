// The weapons' tic, beside what it is measured against, in one run:
//  - SixteenPlayersFiring: one tic of 16 players in play holding both fire buttons, each with
//    every primary and secondary weapon of the test definitions and 8 orbitals, their pools and
//    orbitals refilled every 64 tics (a recording particle manager counts the shots, the orbiting
//    objects are real particle objects); the counter "tic share %" is the time of one such tic
//    over the 19.7 ms game tic;
//  - BareWeaponLoop: the same refire countdowns, heat, ammunition and orbit arithmetic for 16
//    players on plain structs, with a counter for the shots.
#include "support/particleFakes.h"
#include "support/quietApp.h"
#include "support/weaponHelpers.h"

#include "game/game.h"
#include "game/player/player.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kTicMilliseconds = 19.7;
constexpr int kPlayers = 16;
constexpr uint16 kBothFire = PCMD_FIREPRIMARY | PCMD_FIRESECONDARY;

// 16 players in play with ships (no level: the weapons need only the ship's place), full
// inventories and 8 orbitals each.
struct ArmedPlayers {
    ArmedPlayers()
    {
        zadPlatform::cApp = &app;
        zadTest::ReadWeaponDefinitions();
        zadGameInstance& game = GameInstance();
        for (int i = 0; i < kPlayers; ++i) {
            zadPlayer& player = game.m_players[i];
            zadPuppet* ship = new zadPuppet();
            ship->AttachToPlayer(i);
            ship->m_bAlive = true;
            ship->m_origin = zadVec3(float(i) * 100.0f, 0.0f, 0.0f);
            ship->m_group = 0;
            ships.push_back(ship);
            player.ResetWeapons();
            player.m_state = PLAYERSTATE_ACTIVE;
            // The last given is current: the laser, which heats.
            for (const char* name : {"Pulse", "Spread", "Charger", "Laser"}) {
                player.GivePrimaryWeapon(name);
            }
            player.GiveSecondaryWeapon("Mine", 10);
            player.GiveSecondaryWeapon("Missile", 10);
            for (int k = 0; k < kMaxOrbitals; ++k) {
                player.AddOrbital();
            }
        }
    }
    ~ArmedPlayers()
    {
        zadGameInstance& game = GameInstance();
        for (int i = 0; i < kPlayers; ++i) {
            game.m_players[i].ResetWeapons();
            game.m_players[i].m_state = PLAYERSTATE_NONE;
        }
        for (zadPuppet* ship : ships) {
            ship->Remove();
            delete ship;
        }
    }
    // Pools, shots and orbitals back to full.
    static void Refill(zadPlayer& player)
    {
        for (uint32 i = 0; i < player.m_primaryWeapons.Length(); ++i) {
            zadCorvathPrimaryWeapon& w = player.m_primaryWeapons[i];
            if (w.m_pAmmoPool != nullptr && w.m_pDefinition != nullptr && w.m_pDefinition->ammo != nullptr) {
                *w.m_pAmmoPool = w.m_pDefinition->ammo->max;
            }
        }
        for (uint32 i = 0; i < player.m_secondaryWeapons.Length(); ++i) {
            player.m_secondaryWeapons[i].m_iAmmo = 10;
        }
        for (uint32 i = 0; i < player.m_cOrbitals.Length(); ++i) {
            player.m_cOrbitals[i].m_nAmmo = 60;
        }
    }

    zadTest::QuietApp app;
    zadTest::ScopedRecordingParticles particles;
    std::vector<zadPuppet*> ships;
};

void SixteenPlayersFiring(benchmark::State& state)
{
    ArmedPlayers world;
    world.particles.particles.countOnly = true;
    zadGameInstance& game = GameInstance();
    int64 t = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPlayers; ++i) {
            zadPlayer& player = game.m_players[i];
            if ((t & 63) == 0) {
                ArmedPlayers::Refill(player);
            }
            player.m_cmd.m_wActions = kBothFire;
            player.Tick();
        }
        ++t;
    }
    state.counters["tic share %"] = benchmark::Counter(double(state.iterations()) * kTicMilliseconds / 100000.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["shots/tic"] = double(world.particles.particles.count) / double(state.iterations());
}
BENCHMARK(SixteenPlayersFiring)->Unit(benchmark::kMicrosecond);

// The same weapons on plain structs: every slot's countdown, the current laser's cooling, heat,
// cost and refire, the orbits turned (sin and cos, the offset along the ship's axes, the orbiting
// object placed), fired with their own ammunition and checked for running out, the secondary's
// count.
struct BarePrimary {
    float refire = 0.0f, heat = 0.0f;
    bool overheated = false;
    int32 pool = 0, delay = 0, cost = 0;
    float overheat = 0.0f, cooldown = 0.0f;
};
// The orbiting object an orbital places every tic (apart from the orbital, as the particle
// object is).
struct BareOrbiter {
    zadVec3 origin, direction;
    int32 group = 0;
};
struct BareOrbital {
    float refire = 0.0f, angle = 0.0f;
    int32 ammo = 0;
    zadVec3 offset;
    BareOrbiter* orbiter = nullptr;
};
struct BarePlayer {
    BarePrimary primaries[4];
    int32 current = 1;
    float secondaryRefire[2] = {};
    int32 secondaryCount[2] = {};
    BareOrbital orbitals[kMaxOrbitals];
    zadVec3 origin, row0{1.0f, 0.0f, 0.0f}, row1{0.0f, 1.0f, 0.0f}, row2{0.0f, 0.0f, 1.0f};
    int32 group = 0;
    uint32 flags = 0;
};

void BareWeaponLoop(benchmark::State& state)
{
    constexpr float kStep = zadCorvathWeaponBase::kRefireStep;
    std::vector<BarePlayer> players(kPlayers);
    std::vector<BareOrbiter> orbiters(size_t(kPlayers) * kMaxOrbitals);
    size_t next = 0;
    for (BarePlayer& p : players) {
        for (BareOrbital& o : p.orbitals) {
            o.orbiter = &orbiters[next++];
        }
        p.primaries[0] = {0.0f, 0.0f, false, 100, 12, 1, 0.0f, 0.0f};
        p.primaries[1] = {0.0f, 0.0f, false, 50, 2, 1, 10.0f, 5.0f};
        p.primaries[2] = {0.0f, 0.0f, false, 50, 5, 3, 0.0f, 0.0f};
        p.primaries[3] = {0.0f, 0.0f, false, 20, 1, 0, 0.0f, 0.0f};
    }
    int64 shots = 0;
    int64 t = 0;
    for (auto _ : state) {
        for (BarePlayer& p : players) {
            if ((t & 63) == 0) {
                p.primaries[0].pool = 100;
                p.primaries[1].pool = p.primaries[2].pool = 50;
                p.primaries[3].pool = 20;
                p.secondaryCount[0] = p.secondaryCount[1] = 10;
                for (BareOrbital& o : p.orbitals) {
                    o.ammo = 60;
                }
            }
            p.flags = 0;
            for (BarePrimary& w : p.primaries) {
                if (w.overheated) {
                    w.heat -= w.cooldown;
                    if (w.heat <= 0.0f) {
                        w.heat = 0.0f;
                        w.overheated = false;
                    }
                }
                if (w.refire > 0.0f) {
                    w.refire -= kStep;
                }
            }
            for (float& r : p.secondaryRefire) {
                if (r > 0.0f) {
                    r -= kStep;
                }
            }
            for (BareOrbital& o : p.orbitals) {
                if (o.refire > 0.0f) {
                    o.refire -= kStep;
                }
                o.offset = p.row0 * (std::sin(o.angle) * 64.0f) + p.row2 * (std::cos(o.angle) * 64.0f);
                o.angle += 0.10471976f;
                o.orbiter->origin = p.origin + o.offset;
                o.orbiter->direction = p.row1;
                o.orbiter->group = p.group;
            }
            BarePrimary& w = p.primaries[p.current];
            if (w.refire <= 0.0f && !w.overheated && w.pool >= 1) {
                w.pool = w.pool - w.cost > 0 ? w.pool - w.cost : 0;
                w.refire = float(w.delay);
                w.heat += w.overheat;
                w.overheated = w.heat >= 100.0f;
                p.flags |= 0x8;
                ++shots;
            }
            for (BareOrbital& o : p.orbitals) {
                if (o.refire <= 0.0f && o.ammo > 0) {
                    o.ammo = o.ammo - 1 > 0 ? o.ammo - 1 : 0;
                    o.refire = 6.0f;
                    p.flags |= 0x10000;
                    benchmark::DoNotOptimize(p.origin + o.offset);
                    ++shots;
                }
            }
            int32 spent = 0;
            for (const BareOrbital& o : p.orbitals) {
                spent += o.ammo <= 0;
            }
            benchmark::DoNotOptimize(spent);
            if (p.secondaryRefire[0] <= 0.0f && p.secondaryCount[0] > 0) {
                p.secondaryRefire[0] = 30.0f;
                --p.secondaryCount[0];
                p.flags |= 0x10;
                ++shots;
            }
        }
        benchmark::DoNotOptimize(players.data());
        ++t;
    }
    state.counters["shots/tic"] = double(shots) / double(state.iterations());
}
BENCHMARK(BareWeaponLoop)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
