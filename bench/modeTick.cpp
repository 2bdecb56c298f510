// The single-player mode's tic plus the Vintra player panel's tic with the enemy counter on, over
// 300 game objects (100 enemies), beside a bare walk of the same object list doing the same class
// tests (the mode's count of enemies and the panel's count of living ones). The pilot has no
// ship, so the mode's tic is its own work (clock, defended object, enemy count), not the ship's.
// "tic share %" is the time over the 1 ms tic budget the issue sets for it.
#include "game/corvathGame.h"
#include "game/enemy/corvathEnemy.h"
#include "game/game.h"
#include "game/gameMode/gameModeSP.h"
#include "game/gameObjectHelper.h"
#include "game/hudWidgets/corvathHudWidgetVintra.h"
#include "game/level/corvathLevel.h"
#include "game/player/player.h"
#include "platform/platformApp.h"
#include "support/memoryPak.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <memory>
#include <vector>

namespace {

class ModeTickApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
    void DevPrint(const char*, ...) override {}
};

// A game object of no kind the counts look for.
class ModeTickProp : public zadCorvathObject {
public:
    void Tick() override {}
};

struct ModeTickWorld {
    ModeTickWorld()
    {
        zadPlatform::cApp = &app;
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        count.m_iValue = 1;
        level.m_triggerSystem.m_pNmeCount = &count;
        zadGameInstance& game = GameInstance();
        game.m_clientPlayerID[0] = 0;
        game.m_localPlayerActive[0] = true;
        saved = game.m_pGameMode.Release();
        game.m_pGameMode.Reset(new zadGameModeSP());
        for (int i = 0; i < 300; ++i) {
            if (i % 3 == 0) {
                auto* enemy = new zadCorvathEnemy();
                enemy->m_bAlive = true;
                objects.push_back(enemy);
            } else {
                objects.push_back(new ModeTickProp());
            }
        }
        bars = std::make_unique<zadCorvathHudVintraPlayerBars>(&game.m_players[0]);
    }
    ~ModeTickWorld()
    {
        bars.reset();
        for (zadCorvathObject* object : objects) {
            object->Remove();
            delete object;
        }
        zadGameInstance& game = GameInstance();
        game.m_pGameMode.Reset(saved);
        zadCorvathGame::GetLevel()->m_triggerSystem.m_pNmeCount = nullptr;
        zadCorvathGame::DestroyLevel();
    }

    ModeTickApp app;
    zadTest::ScopedMemoryPak pak; // the panel's images and font are not there: it draws nothing
    zadCorvathTriggerVar count;
    zadGameMode* saved = nullptr;
    std::vector<zadCorvathObject*> objects;
    std::unique_ptr<zadCorvathHudVintraPlayerBars> bars;
};

void ModeTickShare(benchmark::State& state)
{
    state.counters["tic share %"] = benchmark::Counter(double(state.iterations()) / 100000.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ModeAndVintraTick(benchmark::State& state)
{
    ModeTickWorld world;
    zadGameModeSP& mode = *static_cast<zadGameModeSP*>(GameInstance().GetGameModeObject());
    mode.ShowEnemyCounter();
    for (auto _ : state) {
        mode.Tick();
        world.bars->Tick();
    }
    state.counters["enemies"] = double(mode.m_nEnemies);
    ModeTickShare(state);
}
BENCHMARK(BM_ModeAndVintraTick)->Unit(benchmark::kNanosecond);

void BM_BareObjectWalk(benchmark::State& state)
{
    ModeTickWorld world;
    int32 enemies = 0;
    for (auto _ : state) {
        enemies = 0;
        uint32 alive = 0;
        zadLinkList<zadGameObject>& head = *zadGameObjectHelperLocal::Get().GetObjectList();
        for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
            zadGameObject* object = node->Owner();
            if (object != nullptr && object->IsA(&zadActor::StaticClass()) &&
                object->IsA(&zadCorvathEnemy::StaticClass())) {
                ++enemies;
            }
        }
        for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
            const zadCorvathEnemy* enemy = zadObject::Cast<zadCorvathEnemy>(node->Owner());
            alive += enemy != nullptr && enemy->m_bAlive ? 1u : 0u;
        }
        benchmark::DoNotOptimize(enemies);
        benchmark::DoNotOptimize(alive);
    }
    state.counters["enemies"] = double(enemies);
    ModeTickShare(state);
}
BENCHMARK(BM_BareObjectWalk)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
