// The particles' memory in a scripted 60 s firefight in "alpha" (a regression check, not a speed
// target): the game runs the level with its enemies awake for 3 042 tics (60 s at 50.7 tics a
// second); the pilot's ship, held in the drone's room, keeps the fire button down and fires a
// secondary every 2 s while the drone and the turret shoot back (its shield is topped up each tic
// so that it stays in the fight). Reported: sizeof(zadParticle), the particle objects made (the
// pool's high-water mark: the pool never gives objects back to the heap), the pool's slots, the
// most particles alive at once, and the bytes the made objects take. (One run a process: the game
// instance is made once.)
//
// The level is imported from data/maps at start-up, with the models, effects, trails, flares and
// sprite sheets the data build made and the game's definition tables from data/defs.
#include "support/alphaLevel.h"
#include "support/importedLevels.h"

#include "game/corvathGame.h"
#include "game/game.h"
#include "game/particles/particle.h"
#include "game/particles/particleManagerLocal.h"
#include "game/player/player.h"
#include "game/player/playerCmd.h"
#include "game/playerPuppet/puppet.h"
#include "platform/platformApp.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr int32 kFirefightTics = 3042; // 60 s at 50.7 tics a second
constexpr int32 kFirefightSecondaryPeriod = 101;

std::string& FirefightBaseFolder();

class FirefightQuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
    // The per-user folder, where the game's start makes "saves": the private base folder.
    zadStr& GetPrefPath(zadStr& out, const char*, const char*) override
    {
        out = (FirefightBaseFolder() + "/").c_str();
        return out;
    }
};

std::string& FirefightBaseFolder()
{
    static std::string folder;
    return folder;
}

// The package with the imported level "alpha" and the built content, once; the base folder of the
// import is the per-user folder.
struct FirefightSetup {
    FirefightSetup()
    {
        zadPlatform::cApp = &app;
        alpha.emplace();
        FirefightBaseFolder() = alpha->Base();
        imported = alpha->Imported();
        alpha->AddFolders(ZAD_DATA_STAGE_DIR, {"models", "textures", "particles", "trails", "lensflares", "sprites"},
                          zadTest::kWholeTree);
    }
    static FirefightSetup& Get()
    {
        static FirefightSetup setup;
        return setup;
    }
    FirefightQuietApp app;
    std::optional<zadTest::HeadlessLevels> alpha;
    bool imported = false;
};

int32 FirefightLiveParticles()
{
    int32 live = 0;
    const zadLinkList<zadParticle>* head = ParticleManagerLocal().GetActiveParticles();
    for (const zadLinkList<zadParticle>* n = head->Next(); n != head; n = n->Next()) {
        ++live;
    }
    return live;
}

// One 60 s firefight in "alpha".
void BM_AlphaFirefight60s(benchmark::State& state)
{
    FirefightSetup& setup = FirefightSetup::Get();
    if (!setup.imported) {
        state.SkipWithError("the import of alpha failed");
        return;
    }
    int32 made = 0;
    uint32 slots = 0;
    int32 peak = 0;
    for (auto _ : state) {
        zadTest::GameScope game;
        if (!zadTest::BeginAlpha(*game)) {
            state.SkipWithError("the level did not begin");
            return;
        }
        for (int32 tic = 0; tic < kFirefightTics; ++tic) {
            zadPuppet* ship = game->m_players[0].GetPuppet();
            if (ship != nullptr) {
                ship->m_origin = zadVec3(1280, 768, 128);
                ship->m_group = 3;
                ship->m_velocity = zadVec3(0, 0, 0);
                ship->LinkToGroups();
                ship->m_shield = std::max(ship->m_shield, 50.0f);
            }
            uint16 actions = PCMD_FIREPRIMARY;
            if (tic % kFirefightSecondaryPeriod == 0) {
                actions |= PCMD_FIRESECONDARY;
            }
            PlayerCmd_GetLocal(0).m_wActions |= actions;
            game->Tick();
            peak = std::max(peak, FirefightLiveParticles());
        }
        made = std::max(made, ParticleManagerLocal().GetObjectCount());
        slots = std::max(slots, ParticleManagerLocal().GetPoolSize());
    }
    state.counters["particle_bytes"] = double(sizeof(zadParticle));
    state.counters["objects_made"] = double(made);
    state.counters["pool_slots"] = double(slots);
    state.counters["peak_alive"] = double(peak);
    state.counters["objects_KiB"] = double(made) * double(sizeof(zadParticle)) / 1024.0;
}

BENCHMARK(BM_AlphaFirefight60s)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
