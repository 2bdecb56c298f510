// The lobby screen's and the public lobby browser's tics on the UI layer (recording RHI, 1280x720),
// against the 16.7 ms tic (target: under 0.1 ms of CPU a tic):
//  - BM_LobbyTick/changed:0: 16 players in the lobby, nothing changing between tics (the map
//    block and the 16 rows compared with what they show); BM_LobbyTick/changed:1: one player's
//    name and ping change every tic (a row's texts set again);
//  - BM_LobbyRebuild: the usual alternative, the screen built again every tic (Build of all rows);
//  - BM_PublicBrowserTick/changed:1: 50 listed lobbies coming and going (every tic the list
//    loses five and gains five others, the platform's update flag set); changed:0: a tic with no
//    news from the platform.
// Counters: allocsPerTic (this program's operator new calls in a tic), budgetMs 16.7, targetMs 0.1.
#include "support/memoryPak.h"
#include "support/uiHelpers.h"

#include "core/actions.h"
#include "core/cvar.h"
#include "core/networkState.h"
#include "game/game.h"
#include "game/menu/uiMenuScreens.h"
#include "game/player/player.h"
#include "network/network.h"
#include "platform/input.h"
#include "social/socialManager.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<uint64_t> sLobbyBenchAllocations{0};
// The allocator behind the counting operators, called through a pointer so that the compiler
// does not pair it with the operators' built-in meaning.
void* (*volatile sLobbyBenchMalloc)(size_t) = std::malloc;
void (*volatile sLobbyBenchFree)(void*) = std::free;

} // namespace

void* operator new(size_t size)
{
    sLobbyBenchAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = sLobbyBenchMalloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    sLobbyBenchFree(p);
}
void operator delete(void* p, size_t) noexcept
{
    sLobbyBenchFree(p);
}

namespace {

class LobbyBenchNetwork : public zadNetwork {
public:
    int32 GetState() override { return 4; }
    uint16 GetPlayerPing(uint32 playerId) override { return uint16(20 + playerId + ping); }
    uint16 ping = 0;
};

class LobbyBenchNetworkState : public zadNetworkState {
public:
    int32 GetState() override { return 4; }
};

class LobbyBenchLobby : public zadSocialLobby {
public:
    int32 GetState() override { return zadSocialLobby::kStateEntered; }
    bool userIsOwner() override { return true; }
};

class LobbyBenchLobbyMgr : public zadSocialLobbyMgr {
public:
    int32 GetNumLobbies() override { return int32(lobbies.size()); }
    const zadSocialLobbyEntry& GetLobby(uint32 index) override { return lobbies[index]; }
    std::vector<zadSocialLobbyEntry> lobbies;
};

template <typename T>
T* LobbyBenchSwap(T*& slot, T* value)
{
    T* old = slot;
    slot = value;
    return old;
}

zadSocialLobbyEntry LobbyBenchEntry(uint64 id)
{
    zadSocialLobbyEntry entry;
    entry.id = id;
    entry.name = zadStr::Format("Public lobby %u", unsigned(id));
    entry.players = int32(id % 8) + 1;
    entry.maxPlayers = 8;
    entry.gameMode = int32(id % 6) + 1;
    entry.map = "levels/alpha/alpha";
    return entry;
}

// The UI layer with the stand-ins of the network, the lobby and the browser installed.
struct LobbyBenchWorld {
    zadTest::ScopedMemoryPak pak;
    zadTest::ScopedUI ui{1280, 720};
    zadPlatformInput input;
    LobbyBenchNetwork network;
    LobbyBenchNetworkState netState;
    LobbyBenchLobby lobby;
    LobbyBenchLobbyMgr lobbyMgr;
    zadPlatformInput* savedInput = nullptr;
    zadNetwork* savedNetwork = nullptr;
    zadNetworkState* savedNetState = nullptr;
    zadSocialLobby* savedLobby = nullptr;
    zadSocialLobbyMgr* savedLobbyMgr = nullptr;

    LobbyBenchWorld()
    {
        std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        pak->Add("fonts/Infinium Guardian.ttf",
                 std::string((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>()));
        savedInput = LobbyBenchSwap(zadPlatform::cInput, &input);
        savedNetwork = LobbyBenchSwap(zad::cNetwork, static_cast<zadNetwork*>(&network));
        savedNetState = LobbyBenchSwap(zad::cNetworkState, static_cast<zadNetworkState*>(&netState));
        savedLobby = LobbyBenchSwap(zad::cLobby, static_cast<zadSocialLobby*>(&lobby));
        savedLobbyMgr = LobbyBenchSwap(zad::cLobbyMgr, static_cast<zadSocialLobbyMgr*>(&lobbyMgr));
        zadGameInstance& game = GameInstance();
        for (int32 i = 0; i < MAX_PLAYERS; ++i) {
            game.m_players[i].m_nId = i;
            game.m_players[i].m_bInGame = i < 16;
            game.m_players[i].m_nTeam = i % 4;
            game.m_players[i].m_name = zadStr::Format("Pilot %d", int(i));
        }
        game.m_clientPlayerID[0] = 0;
        sv_gamemode.SetInt(1);
        sv_map.Set("levels/alpha/alpha");
    }
    ~LobbyBenchWorld()
    {
        Menu_Manager().CloseAll();
        ui.Tick();
        for (zadPlayer& player : GameInstance().m_players) {
            player.m_bInGame = false;
            player.m_name = "";
        }
        zadPlatform::cInput = savedInput;
        zad::cNetwork = savedNetwork;
        zad::cNetworkState = savedNetState;
        zad::cLobby = savedLobby;
        zad::cLobbyMgr = savedLobbyMgr;
    }
    zadUIMenuInstance* Open(const char* name)
    {
        Menu_Manager().CloseAll();
        Menu_Manager().OpenMenu(name);
        ui.Tick();
        return Menu_Manager().GetActiveMenu();
    }
};

void LobbyBenchCounters(benchmark::State& state, uint64_t allocations)
{
    state.counters["allocsPerTic"] =
        benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    state.counters["budgetMs"] = 16.7;
    state.counters["targetMs"] = 0.1;
}

void BM_LobbyTick(benchmark::State& state)
{
    LobbyBenchWorld world;
    zadUIMenuInstance* lobby = world.Open("zadUILobbyInstance");
    if (lobby == nullptr) {
        state.SkipWithError("the lobby did not open");
        return;
    }
    const bool changing = state.range(0) != 0;
    lobby->Tick(); // the rows take the players
    uint64_t allocations = 0;
    int32 tic = 0;
    for (auto _ : state) {
        if (changing) {
            state.PauseTiming();
            GameInstance().m_players[5].m_name = (tic & 1) != 0 ? "Renamed" : "Pilot 5";
            world.network.ping = uint16(tic & 7);
            ++tic;
            state.ResumeTiming();
        }
        const uint64_t before = sLobbyBenchAllocations.load(std::memory_order_relaxed);
        lobby->Tick();
        allocations += sLobbyBenchAllocations.load(std::memory_order_relaxed) - before;
    }
    LobbyBenchCounters(state, allocations);
}
BENCHMARK(BM_LobbyTick)->ArgName("changed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LobbyRebuild(benchmark::State& state)
{
    LobbyBenchWorld world;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = sLobbyBenchAllocations.load(std::memory_order_relaxed);
        zadUIMenuInstance* lobby = world.Open("zadUILobbyInstance");
        lobby->Tick();
        allocations += sLobbyBenchAllocations.load(std::memory_order_relaxed) - before;
    }
    LobbyBenchCounters(state, allocations);
}
BENCHMARK(BM_LobbyRebuild)->Unit(benchmark::kMicrosecond);

void BM_PublicBrowserTick(benchmark::State& state)
{
    LobbyBenchWorld world;
    world.lobbyMgr.m_iStatus = 1;
    for (uint64 id = 0; id < 50; ++id) {
        world.lobbyMgr.lobbies.push_back(LobbyBenchEntry(id));
    }
    auto* browser = static_cast<zadUIPublicLobbyInstance*>(world.Open("zadUIPublicLobbyInstance"));
    if (browser == nullptr) {
        state.SkipWithError("the browser did not open");
        return;
    }
    browser->Tick(); // the answer: 50 rows
    const bool changing = state.range(0) != 0;
    uint64 nextId = 50;
    uint64_t allocations = 0;
    for (auto _ : state) {
        if (changing) {
            // Five lobbies close and five others open.
            state.PauseTiming();
            std::vector<zadSocialLobbyEntry>& list = world.lobbyMgr.lobbies;
            list.erase(list.begin() + int(nextId % 40), list.begin() + int(nextId % 40) + 5);
            for (int i = 0; i < 5; ++i) {
                list.push_back(LobbyBenchEntry(nextId++));
            }
            world.lobbyMgr.m_bUpdated = true;
            state.ResumeTiming();
        }
        const uint64_t before = sLobbyBenchAllocations.load(std::memory_order_relaxed);
        browser->Tick();
        allocations += sLobbyBenchAllocations.load(std::memory_order_relaxed) - before;
    }
    LobbyBenchCounters(state, allocations);
    state.counters["rows"] = double(browser->m_aEntries.Length());
}
BENCHMARK(BM_PublicBrowserTick)->ArgName("changed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
