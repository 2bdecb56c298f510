// One game tic of the game instance (a normal tic on a do-nothing title state: network commands,
// input sampling of the local players, the state's tick, command rotation, sound update and
// message ageing) with 0 and 10 000 objects linked in the object list and 0 and 100 on-screen
// messages, beside a bare hand-written fixed-step tic that only calls a state function and ages
// a message list. "budget" is the share of a 60 Hz tic (16.7 ms) that one tic takes.
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "platform/platformApp.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr double kTicBudgetNs = 1e9 / 60.0;

// Prints nothing, so the set-up's warnings do not disturb the figures.
class QuietApp : public zadPlatformApp {
public:
    void Print(const char* fmt, ...) override {}
    void Warning(const char* fmt, ...) override {}
    void VWarning(const char* fmt, va_list args) override {}
};

struct ObjectNode {
    zadLinkList<zadGameObject> link;
};

void BM_GameInstanceTick(benchmark::State& state)
{
    const int32 objects = int32(state.range(0));
    const int32 messages = int32(state.range(1));
    QuietApp app;
    zadPlatformApp* savedApp = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    zadGameLocal* savedLocal = zadGame::cLocal;
    auto game = std::make_unique<zadGameInstance>();
    zadGame::cLocal = game.get();
    game->m_pendingGameState = GS_TITLE;
    game->ChangeGameState();
    game->m_gameState = GS_TITLE;
    game->m_pendingGameState = 0;

    std::unique_ptr<ObjectNode[]> nodes(new ObjectNode[size_t(objects)]);
    for (int32 i = 0; i < objects; ++i) {
        nodes[i].link.Add(game->m_gameObjects.GetHead());
    }
    for (int32 i = 0; i < messages; ++i) {
        game->Warning("message %d", i);
    }

    for (auto _ : state) {
        if (messages > 0) {
            // The top message never expires, so every tic ages the same stack.
            game->m_messages[game->m_messages.CurrentLength() - 1].tics = 30000;
        }
        game->Tick();
    }
    benchmark::DoNotOptimize(game->m_tickCount);
    state.counters["budget"] = benchmark::Counter(double(state.iterations()) * kTicBudgetNs * 1e-9,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    for (int32 i = 0; i < objects; ++i) {
        nodes[i].link.Remove();
    }
    game.reset();
    zadGame::cLocal = savedLocal;
    zadPlatform::cApp = savedApp;
}
BENCHMARK(BM_GameInstanceTick)->Args({0, 0})->Args({10000, 0})->Args({0, 100})->Args({10000, 100});

// The least a game could do per tic: call the current state and age the top message.
void BM_BareFixedStepTic(benchmark::State& state)
{
    const int32 messages = int32(state.range(0));
    int32 ticks = 0;
    std::function<void()> stateTick = [&ticks] { benchmark::DoNotOptimize(ticks); };
    std::vector<int16> ages(size_t(messages), 200);
    for (auto _ : state) {
        stateTick();
        if (!ages.empty()) {
            ages.back() = 30000;
            --ages.back();
        }
        ++ticks;
    }
    benchmark::DoNotOptimize(ages.data());
    state.counters["budget"] = benchmark::Counter(double(state.iterations()) * kTicBudgetNs * 1e-9,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareFixedStepTic)->Arg(0)->Arg(100);

} // namespace
BENCHMARK_MAIN();
