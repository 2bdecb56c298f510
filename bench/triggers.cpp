// The trigger areas and the trigger engine beside their floors, in one run:
//  - Areas: one CheckShipTriggerAreas per call in a group of 1, 10 and 100 live areas (half
//    spheres, half six-plane volumes; the moves cross none), against a bare loop doing the same
//    sphere and plane tests over a flat array of the same shapes;
//  - Tic: a generated TRG of 5 000 variables and 20 000 triggers, 10 000 RunMods per tic followed
//    by ApplyTimeLimit and ProcessEvents; the time per tic is to be held against the 19.7 ms tic;
//  - ApplyMod: one operation with the re-test of its variable's triggers, against a bare switch
//    over an array of ints that applies the same operations, against that switch followed by the
//    same re-tests and queueing over flat arrays, and against every step ApplyMod must take (the
//    change test, the developer line, the re-tests, the secret test, each passing trigger's
//    conditions checked over all their triggers and queued once) over flat index arrays copied
//    from the same loaded file.
#include "support/levelWriter.h"

#include "game/level/corvathLevel.h"
#include "game/level/corvathTrigger.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdlib>
#include <vector>

namespace {

class QuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
    void DevPrint(const char*, ...) override {}
};

QuietApp& Quiet()
{
    static QuietApp sApp;
    zadPlatform::cApp = &sApp;
    return sApp;
}

// ---- areas ------------------------------------------------------------------------------------------------

struct FlatArea {
    bool sphere;
    zadVec3 centre;
    float radius;
    zadPlane planes[6];
};

// Area i: a sphere of radius 10, or a cube of half-size 10, centred at (30 i, 0, 0).
zadVec3 AreaCentre(int i)
{
    return zadVec3(30.0f * float(i), 0.0f, 0.0f);
}

void CubePlanes(const zadVec3& c, zadPlane out[6])
{
    for (int axis = 0; axis < 3; ++axis) {
        zadVec3 n(0, 0, 0);
        (&n.x)[axis] = 1.0f;
        const float at = (&c.x)[axis];
        out[2 * axis] = zadPlane(-n.x, -n.y, -n.z, at - 10.0f);
        out[2 * axis + 1] = zadPlane(n.x, n.y, n.z, -(at + 10.0f));
    }
}

struct AreaLevel {
    explicit AreaLevel(int count)
    {
        Quiet();
        level.m_groups.Init(1);
        level.m_triggerAreas.Init(uint64(count));
        for (int i = 0; i < count; ++i) {
            zadCorvathTriggerArea& area = level.m_triggerAreas[uint64(i)];
            area.m_centre = AreaCentre(i);
            area.m_size = zadVec3(10, 10, 10);
            area.m_shipEnteredMod = 0;
            FlatArea flat{i % 2 == 0, area.m_centre, 10.0f, {}};
            if (i % 2 != 0) {
                area.m_dwShape = 1;
                area.m_planes.m_planes.Init(6);
                CubePlanes(area.m_centre, flat.planes);
                for (int p = 0; p < 6; ++p) {
                    area.m_planes.m_planes[uint64(p)] = flat.planes[p];
                }
            }
            flats.push_back(flat);
        }
        level.LinkTriggerAreas();
    }
    zadCorvathLevel level;
    std::vector<FlatArea> flats;
};

// The moves of the benchmark: above every area, crossing none.
const zadVec3 kFrom(0.0f, 0.0f, 50.0f);
const zadVec3 kTo(40.0f, 0.0f, 60.0f);

void BM_CheckShipTriggerAreas(benchmark::State& state)
{
    AreaLevel areas(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(areas.level.CheckShipTriggerAreas(kFrom, kTo, 0));
    }
}
BENCHMARK(BM_CheckShipTriggerAreas)->Arg(1)->Arg(10)->Arg(100);

bool BareSphere(const FlatArea& a, const zadVec3& p)
{
    const zadVec3 d = p - a.centre;
    return a.radius > zadMath::Sqrt(d.Dot(d));
}

void BM_BareAreaLoop(benchmark::State& state)
{
    AreaLevel areas(int(state.range(0)));
    const std::vector<FlatArea>& flats = areas.flats;
    for (auto _ : state) {
        int crossings = 0;
        for (const FlatArea& a : flats) {
            if (a.sphere) {
                crossings += BareSphere(a, kFrom) != BareSphere(a, kTo) ? 1 : 0;
                continue;
            }
            // Each plane: the two distances and the crossing point checked against the others.
            for (int p = 0; p < 6; ++p) {
                const float ds = a.planes[p].Distance(kFrom);
                const float de = a.planes[p].Distance(kTo);
                if ((ds > 0.0f) == (de > 0.0f)) {
                    continue;
                }
                const zadVec3 hit = kFrom + (kTo - kFrom) * (ds / (ds - de));
                bool inside = true;
                for (int q = 0; q < 6 && inside; ++q) {
                    inside = q == p || a.planes[q].Distance(hit) <= 0.0f;
                }
                crossings += inside ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(crossings);
    }
}
BENCHMARK(BM_BareAreaLoop)->Arg(1)->Arg(10)->Arg(100);

// ---- the engine -------------------------------------------------------------------------------------------

struct Engine {
    Engine()
    {
        Quiet();
        const std::string bytes = zadTest::WriteTRG(zadTest::GeneratedTriggers(5000, 20000));
        if (!system.LoadTriggersFromMemory(reinterpret_cast<const uint8*>(bytes.data()), bytes.size(), "bench.trg")) {
            std::abort();
        }
    }
    zadCorvathTriggerSystem system;
};

Engine& TheEngine()
{
    static Engine sEngine;
    return sEngine;
}

void BM_TriggerTic(benchmark::State& state)
{
    zadCorvathTriggerSystem& system = TheEngine().system;
    uint32 next = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            system.RunMods(system.GetMod(next));
            next = next + 1 == 5000 ? 0 : next + 1;
        }
        system.ApplyTimeLimit();
        system.ProcessEvents();
    }
}
BENCHMARK(BM_TriggerTic)->Unit(benchmark::kMillisecond);

void BM_ApplyMod(benchmark::State& state)
{
    zadCorvathTriggerSystem& system = TheEngine().system;
    uint32 i = 0;
    for (auto _ : state) {
        zadCorvathTriggerVar* var = &system.m_vars[i];
        system.ApplyMod(var, int32(i % 8), int32(i % 5) + 1);
        i = i + 1 == 5000 ? 0 : i + 1;
    }
    system.ProcessEvents();
}
BENCHMARK(BM_ApplyMod);

// The eight operations the benchmark applies (0-7), as the bare peers do them.
inline int32 BareOperate(int32 op, int32 v, int32 operand, int32 initial)
{
    switch (op) {
    case 0:
        return operand;
    case 1:
        return initial;
    case 2:
        return int32(uint32(v) + uint32(operand));
    case 3:
        return int32(uint32(v) - uint32(operand));
    case 4:
        return v | operand;
    case 5:
        return v & operand;
    case 6:
        return v ^ operand;
    default:
        return int32(uint32(v) * uint32(operand));
    }
}

void BM_BareSwitch(benchmark::State& state)
{
    std::vector<int32> values(5000, 0);
    uint32 i = 0;
    for (auto _ : state) {
        int32& v = values[i];
        const int32 operand = int32(i % 5) + 1;
        v = BareOperate(int32(i % 8), v, operand, 0);
        benchmark::DoNotOptimize(v);
        i = i + 1 == 5000 ? 0 : i + 1;
    }
}
BENCHMARK(BM_BareSwitch);

// The same switch, then what ApplyMod must do after a change, over flat arrays of the generated
// file's shape: each variable's four triggers re-tested with their comparison, and each passing
// trigger's condition queued once when all its triggers hold.
void BM_BareSwitchAndRetest(benchmark::State& state)
{
    constexpr uint32 kVars = 5000, kTriggers = 20000;
    std::vector<int32> values(kVars, 0);
    std::vector<uint32> watchers(kVars * 4); // the triggers of variable v: v, v + 5000, ...
    for (uint32 v = 0; v < kVars; ++v) {
        for (uint32 k = 0; k < 4; ++k) {
            watchers[v * 4 + k] = v + k * kVars;
        }
    }
    std::vector<uint8> type(kTriggers), satisfied(kTriggers, 0), pending(kTriggers, 0);
    std::vector<int32> compareWith(kTriggers);
    for (uint32 t = 0; t < kTriggers; ++t) {
        type[t] = uint8(t % 8);
        compareWith[t] = int32(t % 13);
    }
    std::vector<uint32> queue;
    queue.reserve(kTriggers);
    uint32 i = 0;
    for (auto _ : state) {
        int32& v = values[i];
        const int32 old = v;
        const int32 operand = int32(i % 5) + 1;
        v = BareOperate(int32(i % 8), v, operand, 0);
        if (v != old) {
            for (uint32 k = 0; k < 4; ++k) {
                const uint32 t = watchers[i * 4 + k];
                const bool passes = Trigger_Test(type[t], v, compareWith[t]);
                satisfied[t] = passes;
                // The trigger's one condition holds this one trigger.
                if (passes && !pending[t]) {
                    pending[t] = 1;
                    queue.push_back(t);
                }
            }
        }
        benchmark::DoNotOptimize(queue.data());
        i = i + 1 == kVars ? 0 : i + 1;
    }
}
BENCHMARK(BM_BareSwitchAndRetest);

// The loaded system's records as flat arrays of ints, bytes and index lists (each list of record
// r is first[r] to first[r + 1] of refs).
struct FlatTriggers {
    struct Lists {
        std::vector<uint32> first{0};
        std::vector<uint32> refs;
    };
    template <typename R, typename L, typename Base>
    static Lists Flatten(const zadFixedArray<R>& records, L R::*list, const Base* base)
    {
        Lists out;
        for (uint64 r = 0; r < records.Length(); ++r) {
            for (const auto* ref : records[r].*list) {
                out.refs.push_back(uint32(ref - base));
            }
            out.first.push_back(uint32(out.refs.size()));
        }
        return out;
    }
    explicit FlatTriggers(const zadCorvathTriggerSystem& system)
    {
        const zadCorvathTrigger* triggers = &system.m_triggers[0];
        varTriggers = Flatten(system.m_vars, &zadCorvathTriggerVar::m_aTriggers, triggers);
        triggerConditions = Flatten(system.m_triggers, &zadCorvathTrigger::m_aConditions, &system.m_conditions[0]);
        conditionTriggers = Flatten(system.m_conditions, &zadCorvathTriggerCondition::m_aTriggers, triggers);
        for (uint64 v = 0; v < system.m_vars.Length(); ++v) {
            values.push_back(system.m_vars[v].m_iInitialValue);
            initial.push_back(system.m_vars[v].m_iInitialValue);
            secret.push_back(system.m_vars[v].m_bSecret ? 1 : 0);
            names.push_back(system.m_vars[v].m_sName.c_str());
        }
        for (uint64 t = 0; t < system.m_triggers.Length(); ++t) {
            type.push_back(uint8(system.m_triggers[t].m_dwType));
            compareWith.push_back(system.m_triggers[t].m_iValue);
        }
        satisfied.assign(type.size(), 0);
        pending.assign(system.m_conditions.Length(), 0);
        queue.reserve(pending.size());
    }
    Lists varTriggers, triggerConditions, conditionTriggers;
    std::vector<int32> values, initial, compareWith;
    std::vector<uint8> secret, type, satisfied, pending;
    std::vector<const char*> names;
    std::vector<uint32> queue;
};

void BM_FlatArraysApplyMod(benchmark::State& state)
{
    FlatTriggers f(TheEngine().system);
    const uint32 nVars = uint32(f.values.size());
    uint32 i = 0;
    for (auto _ : state) {
        int32& v = f.values[i];
        const int32 old = v;
        const int32 op = int32(i % 8);
        const int32 operand = int32(i % 5) + 1;
        v = BareOperate(op, v, operand, f.initial[i]);
        if (v != old) {
            zadPlatform::cApp->DevPrint("Var %s modified with %i (op: %i)", f.names[i], operand, op);
            for (uint32 k = f.varTriggers.first[i]; k < f.varTriggers.first[i + 1]; ++k) {
                const uint32 t = f.varTriggers.refs[k];
                const bool passes = Trigger_Test(f.type[t], v, f.compareWith[t]);
                if (passes && f.secret[i] != 0) {
                    benchmark::DoNotOptimize(t); // the secret-found sound (no secrets here)
                }
                f.satisfied[t] = passes;
                if (!passes) {
                    continue;
                }
                for (uint32 j = f.triggerConditions.first[t]; j < f.triggerConditions.first[t + 1]; ++j) {
                    const uint32 c = f.triggerConditions.refs[j];
                    bool ready = true;
                    for (uint32 n = f.conditionTriggers.first[c]; n < f.conditionTriggers.first[c + 1] && ready; ++n) {
                        ready = f.satisfied[f.conditionTriggers.refs[n]] != 0;
                    }
                    if (ready && f.pending[c] == 0) {
                        f.pending[c] = 1;
                        f.queue.push_back(c);
                    }
                }
            }
        }
        benchmark::DoNotOptimize(f.queue.data());
        i = i + 1 == nVars ? 0 : i + 1;
    }
}
BENCHMARK(BM_FlatArraysApplyMod);

} // namespace

BENCHMARK_MAIN();
