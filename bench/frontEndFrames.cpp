// The level select with eight levels and their 1280x720 previews on llvmpipe at 1280x720, drawn on
// a game thread with render commands queued and run on the main thread (as bench_optionMenus does):
//  - BM_LevelSelectSpinnerFrame: the screen while the previews in view are still loading (the
//    package holds their reads back), their spinners turning, against 16.7 ms; BM_BareUIFrame:
//    clear, UI_Draw without windows, present, in the same window;
//  - BM_LevelSelectToPictures: from OpenMenu to the first frame that draws all eight pictures
//    that the window shows (frames drawn back to back; at 720 pixels three rows are in view, and a
//    row scrolled out of view is not drawn, so its preview is not loaded until it is scrolled to);
//    counters: pictures and rows, peakLoads (the most loads running at once; the loader runs at
//    most four) and peakReads (preview file reads at once), previewBytes (the texture bytes of the
//    shown previews) and previewsHeldBefore/previewsLeft (preview textures that exist before the
//    screen opens and once it is closed).
// Two front-end states in the same window, each ticked and drawn once a frame after its fade-in:
//  - BM_SignInFrame: the sign-in screen with its pulsing prompt; BM_CreditsFrame: the credit roll.
// The title screen in the same window:
//  - BM_TitleFrame: the room, the TV, the wheel's pieces, six discs with their labels and a
//    monitor, ticked and drawn once a frame after the fly-in, against 16.7 ms; BM_BareFrame: clear
//    and present alone;
//  - BM_TitleTick: the title's Tick alone (springs, view, matrices, picking) on the game thread,
//    CPU per tic against 0.2 ms.
// Counters of the frame benchmarks: uiCpuMs (game thread CPU for tic and draw), executeMs (the main
// thread running the commands), budgetMs 16.7.
#include "core/zpf.h"
#include "game/corvathGame.h"
#include "game/corvathProfile.h"
#include "game/game.h"
#include "game/gameState/frontEndStates.h"
#include "game/gameState/titleScreen.h"
#include "game/model/worldPass.h"
#include "core/interpolants.h"
#include "platform/input.h"
#include "game/defs/definitions.h"
#include "game/defs/mapInfoDef.h"
#include "game/menu/menuManager.h"
#include "game/menu/uiMenu.h"
#include "game/menu/uiMenuScreens.h"
#include "game/menu/widgets/asyncImage.h"
#include "game/menu/widgets/asyncImageWidget.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "support/menuBenchDevice.h"
#include "support/renderFakes.h"
#include "support/screenPassFakes.h"
#include "support/uiDevice.h"
#include "ui/ui.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:swrast_dri.so\n";
}

namespace fs = std::filesystem;

namespace {

constexpr int32 kWidth = 1280;
constexpr int32 kHeight = 720;
constexpr int kLevelSelectLevels = 8;

// The package in front of the real one: reads of the previews wait while the gate is closed, and
// the reads running at once are counted.
class LevelSelectGatePak final : public zadPakFile {
public:
    explicit LevelSelectGatePak(zadPakFile* real) : m_real(real) {}
    int64 ReadFile(const char* path, void** outData, zadTaggedHeap* heap, uint64 maxLength) override
    {
        const bool preview = path != nullptr && std::strncmp(path, "levels/", 7) == 0;
        if (preview) {
            const int32 now = m_running.fetch_add(1) + 1;
            int32 peak = m_peak.load();
            while (now > peak && !m_peak.compare_exchange_weak(peak, now)) {
            }
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_open; });
        }
        const int64 size = m_real->ReadFile(path, outData, heap, maxLength);
        if (preview) {
            m_running.fetch_sub(1);
        }
        return size;
    }
    const char* GetReadFailure() override { return m_real->GetReadFailure(); }
    bool FileExists(const char* path) override { return m_real->FileExists(path); }
    bool GetFileSource(const char* path, zadStr& source, bool& fromMod) override
    {
        return m_real->GetFileSource(path, source, fromMod);
    }
    void GetMatchingFiles(zadArray<zadStr>& out, const char* pattern, int mode) override
    {
        m_real->GetMatchingFiles(out, pattern, mode);
    }
    void GetDirectoryFiles(zadArray<zadStr>& out, const char* dir) override { m_real->GetDirectoryFiles(out, dir); }
    void SetOpen(bool open)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = open;
        }
        m_changed.notify_all();
    }
    int32 Peak() const { return m_peak.load(); }
    void ResetPeak() { m_peak.store(0); }

private:
    zadPakFile* m_real;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    std::atomic<int32> m_running{0};
    std::atomic<int32> m_peak{0};
};

struct LevelSelectWorld : zadTest::MenuBenchDevice {
    std::unique_ptr<LevelSelectGatePak> gate;
    zadPakFile* realPak = nullptr;
    std::string profilePath;

    bool Start()
    {
        const auto prepare = [this](const fs::path& base) {
            // The game's fonts and pictures (the spinner, the title pictures), and eight levels
            // whose previews are the game's own preview of "alpha".
            for (const char* folder : {"fonts", "gfx", "models", "textures"}) {
                fs::copy(fs::path(ZAD_DATA_STAGE_DIR) / folder, base / folder,
                         fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            }
            std::string levels;
            for (int i = 0; i < kLevelSelectLevels; ++i) {
                const std::string name = "l" + std::to_string(i);
                fs::create_directories(base / "levels" / name);
                fs::copy_file(fs::path(ZAD_DATA_STAGE_DIR) / "levels" / "alpha" / "alpha.png",
                              base / "levels" / name / (name + ".png"), fs::copy_options::overwrite_existing);
                std::ofstream(base / "levels" / name / (name + ".mis")) << "Level " << i << "\nThe briefing.";
                levels += "SP_Level " + std::to_string(i) + " { filename " + name + " bUnlocked 1 }\n";
            }
            zadMapInfoDefinition& defs = zadMapInfoDefinition::Instance();
            defs.Clear();
            Defs_ReadBlocksFromText(defs.GetSPLevelBlocks(), "SP_Level", "defs/levels.txt", levels.c_str());
            defs.ApplyBlocks();
            // A first run's profile in the base folder: the levels marked unlocked are listed.
            profilePath = (base / "profile.zdict").string();
            Profile_GetLocal().m_pathOverride = profilePath.c_str();
            Profile_GetLocal().Load();
        };
        const auto ready = [this] {
            kf_basepath.SetSilent(device.BasePath().string().c_str());
            // The title room's model program.
            fs::create_directories(device.BasePath() / "progs");
            fs::copy_file(fs::path(ZAD_SOURCE_DIR) / "data/progs/mxworld.shader",
                          device.BasePath() / "progs" / "mxworld.shader", fs::copy_options::overwrite_existing);
            WorldPass_GetShader("progs/mxworld").OnRHIInit();
            realPak = zad::cPakFile;
            gate = std::make_unique<LevelSelectGatePak>(realPak);
            zad::cPakFile = gate.get();
        };
        if (!MenuBenchDevice::Start(kWidth, kHeight, prepare, ready)) {
            return false;
        }
        // A first opening: fonts, glyphs and the spinner made.
        ToPictures();
        CloseAll();
        return true;
    }

    void Stop()
    {
        if (gate != nullptr) {
            gate->SetOpen(true);
        }
        MenuBenchDevice::Stop([this] {
            if (realPak != nullptr) {
                zad::cPakFile = realPak;
            }
        });
    }

    // One tic and draw on the game thread and the frame on this one.
    void Frame()
    {
        OnGameThread([] {
            UI_Tick();
            UI_Draw();
        });
        ExecuteMs();
    }

    void Open()
    {
        OnGameThread([] {
            zadGame::cMenuManager->OpenMenu("zadUILevelSelectInstance");
            UI_Tick();
        });
    }
    void CloseAll()
    {
        OnGameThread([] {
            zadGame::cMenuManager->CloseAll();
            UI_Tick();
            AsyncImage_WaitForLoads();
        });
        // The frame that runs the released textures' destruction.
        ExecuteMs();
    }

    // The pictures of the open screen: their texture bytes, how many are drawable, how many
    // started loading (a row scrolled out of view is not drawn and loads nothing) and how many
    // there are.
    struct PictureCounts {
        uint64 bytes = 0;
        int drawable = 0;
        int waiting = 0;
        int total = 0;
    };
    PictureCounts Pictures()
    {
        PictureCounts counts;
        OnGameThread([&counts] {
            zadUIMenuInstance* menu = Menu_Manager().GetActiveMenu();
            if (menu == nullptr || menu->GetWindow() == nullptr) {
                return;
            }
            AG_WidgetForEach(
                AGWIDGET(menu->GetWindow()),
                [](AG_Widget* w, void* arg) {
                    if (!AG_OfClass(w, "AG_Widget:AG_ZadAsyncImage")) {
                        return;
                    }
                    PictureCounts& c = *static_cast<PictureCounts*>(arg);
                    ++c.total;
                    auto* picture = reinterpret_cast<ag_zad_asyncImage*>(w);
                    auto* image = static_cast<zadAsyncFileImage*>(picture->image.Get());
                    if (image == nullptr) {
                        return;
                    }
                    if (image->IsDrawable()) {
                        const zadTextureRenderResource* texture = image->GetTexture();
                        c.bytes += uint64(texture->m_width) * uint64(texture->m_height) * 4;
                        ++c.drawable;
                    } else if (image->IsStarted()) {
                        ++c.waiting;
                    }
                },
                &counts);
        });
        return counts;
    }

    // Opens the level select and draws frames until every picture that started loading shows
    // (at least one); the time it took.
    double ToPictures()
    {
        const auto start = std::chrono::steady_clock::now();
        Open();
        for (int frame = 0; frame < 3000; ++frame) {
            Frame();
            const PictureCounts counts = Pictures();
            if (counts.drawable > 0 && counts.waiting == 0) {
                // This frame made the last texture; the pictures show from the next one on.
                Frame();
                break;
            }
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    int PreviewsHeld()
    {
        int held = 0;
        for (int i = 0; i < kLevelSelectLevels; ++i) {
            const std::string name = "levels/l" + std::to_string(i) + "/l" + std::to_string(i) + ".png";
            if (zadRender::cTextureManager->Find(name.c_str()) != nullptr) {
                ++held;
            }
        }
        return held;
    }
};

LevelSelectWorld& TheWorld()
{
    static LevelSelectWorld* world = [] {
        auto* w = new LevelSelectWorld();
        w->Start();
        return w;
    }();
    return *world;
}

#define LEVEL_SELECT_WORLD(world)                          \
    LevelSelectWorld& world = TheWorld();                  \
    if (!world.ok) {                                       \
        state.SkipWithError(world.device.Error().c_str()); \
        return;                                            \
    }

void BM_LevelSelectSpinnerFrame(benchmark::State& state)
{
    LEVEL_SELECT_WORLD(world)
    world.gate->SetOpen(false);
    world.Open();
    world.RunFrames(state);
    const LevelSelectWorld::PictureCounts counts = world.Pictures();
    state.counters["pictures"] = counts.drawable; // 0: spinners all along
    state.counters["spinners"] = counts.waiting;

    world.gate->SetOpen(true);
    world.CloseAll();
}
BENCHMARK(BM_LevelSelectSpinnerFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareUIFrame(benchmark::State& state)
{
    LEVEL_SELECT_WORLD(world)
    world.RunFrames(state);
}
BENCHMARK(BM_BareUIFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_LevelSelectToPictures(benchmark::State& state)
{
    LEVEL_SELECT_WORLD(world)
    const int heldBefore = world.PreviewsHeld();
    LevelSelectWorld::PictureCounts counts;
    world.gate->ResetPeak();
    for (auto _ : state) {
        state.SetIterationTime(world.ToPictures() / 1000.0);
        counts = world.Pictures();
        world.CloseAll();
    }
    state.counters["peakLoads"] = AsyncImage_PeakRunning();
    state.counters["peakReads"] = world.gate->Peak();
    state.counters["previewBytes"] = double(counts.bytes);
    state.counters["pictures"] = counts.drawable;
    state.counters["rows"] = counts.total;

    state.counters["previewsHeldBefore"] = heldBefore;
    state.counters["previewsLeft"] = world.PreviewsHeld();
    state.counters["budgetMs"] = 16.7;
}
BENCHMARK(BM_LevelSelectToPictures)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Times frames of a front-end screen: each runs frame (the screen's tic and draw) and the UI's tic
// and draw on the game thread, then the queued commands on this one. Counters: uiCpuMs (the game
// thread's CPU), executeMs and budgetMs.
void FrontEndTimeFrames(benchmark::State& state, LevelSelectWorld& world, const std::function<void()>& frame)
{
    double cpuSum = 0;
    double execSum = 0;
    for (auto _ : state) {
        double cpu = 0;
        world.OnGameThread([&frame, &cpu] {
            const double t0 = zadTest::MenuBenchThreadCpuMs();
            frame();
            UI_Tick();
            UI_Draw();
            cpu = zadTest::MenuBenchThreadCpuMs() - t0;
        });
        const double exec = world.ExecuteMs();
        state.SetIterationTime((cpu + exec) / 1000.0);
        cpuSum += cpu;
        execSum += exec;
    }
    state.counters["uiCpuMs"] = benchmark::Counter(cpuSum, benchmark::Counter::kAvgIterations);
    state.counters["executeMs"] = benchmark::Counter(execSum, benchmark::Counter::kAvgIterations);
    state.counters["budgetMs"] = 16.7;
}

// Starts the state (Init first when asked) and runs its first tics, then times frames of it.
void FrontEndRunState(benchmark::State& state, LevelSelectWorld& world, zadGameState& gameState, bool init,
                      int firstTics)
{
    world.OnGameThread([&gameState, init, firstTics] {
        if (init) {
            static_cast<zadGameLoop&>(gameState).Init(); // the state's own (zadObject has one too)
        }
        gameState.Start();
        for (int i = 0; i < firstTics; ++i) {
            gameState.Tick();
        }
    });
    FrontEndTimeFrames(state, world, [&gameState] {
        gameState.Tick();
        gameState.Draw();
    });
    world.OnGameThread([&gameState] { gameState.Stop(); });
    world.ExecuteMs();
}

void BM_SignInFrame(benchmark::State& state)
{
    LEVEL_SELECT_WORLD(world)
    GameInstance().m_gameState = GS_SIGNIN;
    zadCorvathSignIn signIn;
    FrontEndRunState(state, world, signIn, false, 160);
}
BENCHMARK(BM_SignInFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CreditsFrame(benchmark::State& state)
{
    LEVEL_SELECT_WORLD(world)
    GameInstance().m_gameState = GS_CREDITS;
    zadCorvathCredits credits;
    // Past the fade-in, with the first lines in view.
    FrontEndRunState(state, world, credits, true, 400);
}
BENCHMARK(BM_CreditsFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The live values of every interpolant (the game draws them between tics; here each frame is one
// tic, so the frame draws the tic's own values).
void FrontEndTakeLiveValues()
{
    zadInterpolantManagerLocal& manager = InterpolantManagerLocal();
    for (zadLinkList<zadInterpolantBase>* node = manager.m_interpolants.Next(); node != &manager.m_interpolants;
         node = node->Next()) {
        node->Owner()->Reset();
    }
}

// Runs what the title's Start or Stop queue: their model reads and flushes wait for the render
// side, which here runs only when the frames are executed, so the command list does not wait for
// a flush meanwhile.
void FrontEndWithoutFlushWait(const std::function<void()>& run)
{
    zadRenderCommandList& commands = Render_GetCommandList();
    const int64 flushTimeout = commands.m_flushTimeoutMs;
    commands.m_flushTimeoutMs = 0;
    run();
    commands.m_flushTimeoutMs = flushTimeout;
}

// Starts the title screen and runs it past the fly-in (the pointer out of the way, monitor 2
// shown); its models are read by the render side on the main thread, which here runs the frames.
void FrontEndStartTitle(LevelSelectWorld& world, zadTitleScreen& title)
{
    GameInstance().m_gameState = GS_TITLE;
    FrontEndWithoutFlushWait([&world, &title] {
        world.OnGameThread([&title] {
            zadPlatform::cInput->m_iMouseX = 2;
            zadPlatform::cInput->m_iMouseY = 2;
            Title_ResetModule();
            title.Start();
        });
        for (int i = 0; i < 240; ++i) {
            world.OnGameThread([&title] {
                title.Tick();
                FrontEndTakeLiveValues();
                title.Draw();
            });
            world.ExecuteMs();
        }
        world.OnGameThread([] { Title_GetModule().monitors[1].hidden = false; });
    });
}

// Stops the title screen (its flush is served at the next frame here).
void FrontEndStopTitle(LevelSelectWorld& world, zadTitleScreen& title)
{
    FrontEndWithoutFlushWait([&world, &title] {
        world.OnGameThread([&title] { title.Stop(); });
        world.ExecuteMs();
    });
}

void BM_TitleFrame(benchmark::State& state)
{
    LEVEL_SELECT_WORLD(world)
    zadTitleScreen title;
    FrontEndStartTitle(world, title);
    FrontEndTimeFrames(state, world, [&title] {
        title.Tick();
        FrontEndTakeLiveValues();
        title.Draw();
    });
    state.counters["draws"] = world.draws;
    FrontEndStopTitle(world, title);
}
BENCHMARK(BM_TitleFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareFrame(benchmark::State& state)
{
    LEVEL_SELECT_WORLD(world)
    for (auto _ : state) {
        state.SetIterationTime(world.ExecuteMs() / 1000.0);
    }
    state.counters["budgetMs"] = 16.7;
}
BENCHMARK(BM_BareFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_TitleTick(benchmark::State& state)
{
    LEVEL_SELECT_WORLD(world)
    zadTitleScreen title;
    FrontEndStartTitle(world, title);
    // The pointer over the wheel's middle, so every tic picks.
    world.OnGameThread([] {
        zadPlatform::cInput->m_iMouseX = kWidth / 2 - 80;
        zadPlatform::cInput->m_iMouseY = kHeight / 2 + 7;
    });
    for (auto _ : state) {
        double cpu = 0;
        world.OnGameThread([&title, &cpu] {
            const double t0 = zadTest::MenuBenchThreadCpuMs();
            for (int i = 0; i < 100; ++i) {
                title.Tick();
            }
            cpu = (zadTest::MenuBenchThreadCpuMs() - t0) / 100.0;
        });
        state.SetIterationTime(cpu / 1000.0);
    }
    FrontEndStopTitle(world, title);
    state.counters["budgetMs"] = 0.2;
}
BENCHMARK(BM_TitleTick)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    TheWorld().Stop();
    benchmark::Shutdown();
    return 0;
}
