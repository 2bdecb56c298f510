// The effects' share of a frame of the game's first level "alpha" at 1280 x 720 under Xvfb, with
// the game's programs, on the rasteriser threads of the caller's LP_NUM_THREADS (both back ends
// keep it; unset, OpenGL gets llvmpipe's default of a thread per core and Vulkan one thread). The
// OpenGL rows are run twice: with LP_NUM_THREADS unset (what a player on llvmpipe gets) and with
// LP_NUM_THREADS=2 (a busy or small machine; the tests' pictures are drawn with 2). The frame is
// the hall seen from its west wall towards the east wall and the doorway in it, drawn by the world
// pass (the frame's begin and clear, gather, draw, end, present and the device's finish), side by
// side in one run:
//   - AlphaHallFrame/0: the hall with no effect (the level's own spot effects are not run here);
//   - AlphaHallFrame/1: the same frame with 500 sprites of scale 3, shot- and spark-sized (half
//     additive without the depth test, half
//     blended and depth-tested, a quarter of those soft), 50 loop-tube trails of 12 edges, a beam
//     from a firer to the east wall, two flares and 100 decals on the floor and the east wall (the
//     stencil threshold at its default);
//   - AlphaHallDecals/0 and /1: the hall with the 100 decals alone, /0 scissored alone (threshold 0)
//     and /1 with every decal's stencil pass (a threshold each decal is under);
//   - AlphaHallHardSprites: the sprites, trails, beam and flares of AlphaHallFrame/1 with no soft
//     sprite (the soft ones depth-tested instead) and no decal: nothing reads the scene's depth;
//   - AlphaHallFrameScissored: AlphaHallFrame/1 with the decals scissored alone (threshold 0), the
//     effects without the stencil passes' share.
// On OpenGL every row is drawn straight into the window, the decals and soft sprites reading the
// window's depth copied into a texture; the rows AlphaHallFrameComposited/1 and /2 and
// AlphaHallDecalsComposited/0 and /1 are AlphaHallFrame/1, AlphaHallFrameScissored and the
// AlphaHallDecals rows with that copy turned off on the device, so that the frame is drawn into a
// target of its own with the linear depth and then copied onto the window (the way the effects
// frame went before the copy).
// The decals are the splats a ship's blood burst leaves: 16 x 16-unit projectors with volumes 45
// units deep, each looking along its drop's way into the surface (see AddBloodSplat).
// The effects' part is AlphaHallFrame/1 minus AlphaHallFrame/0 (target: at most 4 ms, a quarter of
// the 16.7 ms budget); the decals' part with and without the stencil is each AlphaHallDecals row
// minus AlphaHallFrame/0. Each row also gives the CPU time of every thread of the process
// (the rasterisers' threads included), steadier than the wall time on a busy machine, the records
// the frame gathered (sprites, trails, decals) and the window pixels the decals' scissor
// rectangles cover (decal_pixels, overlaps counted again); on OpenGL also the device's draws,
// state changes, texture binds and buffer binds of the first frame. The first frame of each row is written
// as <temporary folder>/alphaHall<back end>_<row>.png to be looked at.
//
// This file builds twice: bench_particleEffectsFrame draws on OpenGL (llvmpipe), and
// bench_particleEffectsFrameVK (ZAD_EFFECTS_ON_VULKAN) the same frames on Vulkan (lavapipe, the
// validation layer off, the game's compiled programs of the data build's "progs/vkShaders.bin"),
// its rows named ...VK. `bash scripts/bench.sh particleEffectsFrame` runs the two one after the
// other.
#include "../tests/support/alphaLevel.h"
#include "../tests/support/decalTextures.h"
#include "../tests/support/gameProgramHelpers.h"
#include "../tests/support/memoryPak.h"
#include "../tests/support/parallelJobsHelpers.h"
#include "../tests/support/pngWrite.h"
#include "../tests/support/recordingApp.h"
#include "../tests/support/worldLevels.h"
#if ZAD_EFFECTS_ON_VULKAN
#include "../tests/support/vulkanWindow.h"
#endif

#include "core/cvar.h"
#include "game/corvathGame.h"
#include "game/corvathObject.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathLevel.h"
#include "game/model/deferredDecals.h"
#include "game/model/worldPass.h"
#include "game/objectList.h"
#include "game/particles/lensFlare.h"
#include "game/particles/particle.h"
#include "game/particles/particleLaser.h"
#include "game/particles/particleManagerLocal.h"
#include "game/refCountLookup.h"
#include "game/trails/trailManager.h"
#include "renderer/postProcessAA.h"
#include "renderer/postProcessAO.h"
#include "renderer/postProcessBlur.h"
#include "renderer/renderCommandList.h"
#include "renderer/sprite.h"
#include "renderer/texture.h"
#if !ZAD_EFFECTS_ON_VULKAN
#include "rhi/opengl/glFuncs.h"
#include "rhi/opengl/rhiContextGL.h"
#include "rhi/opengl/rhiStateGL.h"
#endif

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

#if ZAD_EFFECTS_ON_VULKAN
extern zadCvar v_vsync;
#endif

namespace {

using namespace zadTest;

#if ZAD_EFFECTS_ON_VULKAN
constexpr const char* kEffectsBackEnd = "VK";
#else
constexpr const char* kEffectsBackEnd = "";
#endif

constexpr int32 kEffectsWidth = 1280;
constexpr int32 kEffectsHeight = 720;
constexpr int kEffectsSprites = 500;
constexpr int kEffectsTrails = 50;
constexpr int kEffectsDecals = 100;
constexpr uint32 kEffectsClearAll = 7; // colour, depth and stencil, as the main loop clears
// The eye at the hall's west side, looking east (+x) at the east wall (x 512) and its doorway.
const zadVec3 kEffectsEye(40.0f, 256.0f, 128.0f);
constexpr float kEffectsHeading = 0.0f;
const uint8 kEffectsWhite[4] = {255, 255, 255, 255};

double EffectsProcessCpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) * 1e-3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The device, the level "alpha" loaded, an object list for the effects' owners, and the sprite
// sheet of the effects: three 16 x 16 frames (red, green, blue with a white rim).
struct EffectsWorld {
    std::unique_ptr<ScopedMemoryPak> pak;
    RecordingApp app;
    zadGameObjectListHost host;
    zadGameObjectList list{&host};
    zadGameObjectIdTable ids;
    std::unique_ptr<zadTextureRenderResource> texture;
    sprite_s sheet;
    bool ok = false;
};

// The device with the game's programs and the global render resources made on them.
bool StartEffectsDevice()
{
#if ZAD_EFFECTS_ON_VULKAN
    static VulkanWindow window;
    const std::filesystem::path archive = std::filesystem::path(ZAD_DATA_STAGE_DIR) / "progs" / "vkShaders.bin";
    window.SetLavapipeThreads(std::getenv("LP_NUM_THREADS"));
    v_vsync.Set("0");
    if (!std::filesystem::exists(archive) || !window.OpenWithArchive(kEffectsWidth, kEffectsHeight, archive)) {
        std::fprintf(stderr, "no Vulkan device or no %s: %s\n", archive.string().c_str(), window.Error().c_str());
        return false;
    }
    vk_enableDebugging.Set("0");
    window.Restart();
    if (zadRHI::cShaders == nullptr || zadRHI::cShaders->GetDefaultShader() == nullptr) {
        std::fprintf(stderr, "the Vulkan back end did not start with the game's programs\n");
        return false;
    }
    zadRenderResource::InitAll();
    Render_CreateGlobalTextures();
    return true;
#else
    SharedOpenGLDevice().KeepCallersLavapipeThreads();
    if (!StartGameProgramDevice(kEffectsWidth, kEffectsHeight)) {
        std::fprintf(stderr, "no OpenGL device: %s\n", SharedOpenGLDevice().Error().c_str());
        return false;
    }
    return true;
#endif
}

EffectsWorld& EffectsSetup()
{
    static EffectsWorld world;
    static const bool started = [] {
        if (!StartEffectsDevice()) {
            return false;
        }
        Render_GetWhiteTexture()->OnRHIInit();
        world.app.m_width = kEffectsWidth;
        world.app.m_height = kEffectsHeight;
        zadPlatform::cApp = &world.app;
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreadedRequested = false;
        Render_GetCommandList().m_bThreaded = false;
        zadGameObjectHelperLocal& helper = zadGameObjectHelperLocal::Get();
        helper.SetObjectList(&world.list);
        helper.SetObjectIdTable(&world.ids);
        world.pak = std::make_unique<ScopedMemoryPak>();
        jobtest::UseWorkers(2);
        if (!AddAlphaLevel(world.pak->Get(), kf_basepath.GetString())) {
            std::fprintf(stderr, "alpha did not import\n");
            return false;
        }
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        if (!level.Load("levels/alpha/alpha")) {
            std::fprintf(stderr, "alpha did not load\n");
            return false;
        }
        r_drawinterlaced.Set("0");
        r_antialiasing.Set("0");
        r_ambientOcclusion.Set("0");
        r_motionBlur.Set("0");
        std::vector<uint8_t> pixels(48 * 16 * 4);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 48; ++x) {
                uint8_t* p = &pixels[(size_t(y) * 48 + size_t(x)) * 4];
                const int frame = x / 16, u = x % 16;
                const bool rim = u < 2 || u > 13 || y < 2 || y > 13;
                p[0] = rim || frame == 0 ? 255 : 0;
                p[1] = rim || frame == 1 ? 255 : 0;
                p[2] = rim || frame == 2 ? 255 : 0;
                p[3] = 255;
            }
        }
        world.texture = std::make_unique<zadTextureRenderResource>();
        world.texture->CreateFromPixels(pixels.data(), 48, 16, RPF_RGBA8, RTW_CLAMP, RTF_NEAREST);
        for (int32 i = 0; i < 3; ++i) {
            world.sheet.m_sprites.Push(
                spriteInfo_s{i, 16 * i, 0, 16, 16, float(i) / 3.0f, float(i + 1) / 3.0f, 0.0f, 1.0f});
        }
        world.sheet.m_texture.Assign(world.texture.get());
        // The decals' four textures: dark red.
        if (!InstallDarkRedDecalTextures(world.pak->Get())) {
            return false;
        }
        // The effects' definitions: long-lived sprites that stay where they spawn.
        const std::string plain = "probability = 100 instances = 1 frames = 1000000 scale = { 3 3 3 } "
                                  "scaleInc = { 0 0 0 } airFriction = 1 ";
        const auto effect = [&](const char* name, const std::string& keys) {
            world.pak->Get().Add(std::string("particles/bench_") + name + ".particle",
                                 "fx [1] = { typeID = -1 { " + plain + keys + " } }\n");
        };
        effect("additive", "bAdditive = 1 whiteColor1 = { 1 0.6 0.2 }");
        effect("tested", "bDepthBuffer = 1 whiteColor1 = { 0.3 1 0.3 }");
        effect("soft", "bDepthBuffer = 1 softness = 0.2 whiteColor1 = { 0.3 0.6 1 }");
        std::string tube = "edges [4] = {";
        for (const char* at : {"1 0 0", "0 0 1", "-1 0 0", "0 0 -1"}) {
            tube +=
                std::string(" { point1 = { ") + at + " } color1 = { 255 255 255 255 } color2 = { 255 255 255 255 } }";
        }
        tube += " }";
        world.pak->Get().Add("trails/bench_tube.trail", "trail { totalTime = 1000000 edgeTime = 1000000 startScale = 3 "
                                                        "endScale = 3 loop = 1 whiteColor = { 0 255 255 } " +
                                                            tube + " }\n");
        effect("trail", "visibilityType = 3 trail_1 = \"trails/bench_tube.trail\"");
        effect("beam", "visibilityType = 3");
        world.pak->Get().Add("lensflares/bench.zlf",
                             "numlensflares 4 { { spriteindex 0 scale 8 color 255 255 255 } "
                             "{ spriteindex 1 scale 4 color 255 255 255 } { spriteindex 2 scale 6 color 255 255 255 } "
                             "{ spriteindex 0 scale 4 color 255 200 100 } }\n");
        LensFlareManager().LoadLensFlares();
        zadCorvathLensFlare* flare = LensFlareManager().Find("lensflares/bench.zlf");
        if (flare == nullptr) {
            std::fprintf(stderr, "the flare did not load\n");
            return false;
        }
        flare->sheet = &world.sheet;
        effect("flare", "visibilityType = 3 bLensFlares = 1 lensflare = \"lensflares/bench.zlf\"");
        return true;
    }();
    world.ok = started;
    return world;
}

// The splat a drop of the blood burst ("particles/blood_burst.particle": scale 1 1 8) leaves where
// it hits a surface, placed as the particle's collision places it: a projector of 16 x 16 units
// (2 x scale z x scale x, y) a diagonal in front of the hit point, looking along the drop's way in,
// with a volume two diagonals deep.
void AddBloodSplat(const zadVec3& hit, const zadVec3& normal, const zadVec3& way, float spin)
{
    const zadVec3 into = way * (1.0f / std::sqrt(way.UnitSq()));
    zadQuat q;
    q.RotationBetween(into, zadVec3(0.0f, 1.0f, 0.0f));
    const float w = 2.0f * 8.0f * 1.0f;
    const float h = 2.0f * 8.0f * 1.0f;
    const float depth = std::sqrt(w * w + h * h);
    AddDeferredDecal(hit + normal * depth, q, 3.1415927f * (1.0f - 2.0f * spin), w, h, 2.0f * depth);
}

// The effects of a row, made before its frames and taken away after them.
class EffectsInTheHall {
public:
    EffectsInTheHall(bool particles, int decals, bool soft = true) : m_decals(decals)
    {
        EffectsWorld& world = EffectsSetup();
        std::mt19937 random(11);
        const auto in = [&random](float low, float high) {
            return std::uniform_real_distribution<float>(low, high)(random);
        };
        if (particles) {
            // The sprites in front of the east wall, some behind it in the next room and the doorway.
            for (int i = 0; i < kEffectsSprites; ++i) {
                const char* name = i % 2 == 0 ? "additive" : (i % 8 == 1 && soft ? "soft" : "tested");
                Spawn(name, zadVec3(in(160.0f, 560.0f), in(40.0f, 472.0f), in(8.0f, 240.0f)), &world.sheet);
            }
            // The trails rise over twelve tics from their owners across the room.
            std::vector<zadParticle*> owners;
            for (int i = 0; i < kEffectsTrails; ++i) {
                if (zadParticle* p =
                        Spawn("trail", zadVec3(in(200.0f, 480.0f), in(60.0f, 452.0f), 20.0f), &world.sheet)) {
                    p->m_direction = zadVec3(0.0f, 0.0f, 1.0f);
                    owners.push_back(p);
                }
            }
            for (int tic = 1; tic <= 12; ++tic) {
                for (zadParticle* p : owners) {
                    p->m_origin.z = 20.0f + 15.0f * float(tic);
                }
                zadGame::cTrails->UpdateTrails();
            }
            // The beam from a firer at the west side along +x to the east wall.
            if (zadParticle* beam = Spawn("beam", zadVec3(100.0f, 180.0f, 90.0f), &world.sheet)) {
                m_firer = new zadCorvathObject();
                m_firer->m_origin = zadVec3(80.0f, 180.0f, 90.0f);
                m_firer->m_group = 0;
                m_firer->m_radius = 10.0f;
                m_firer->m_yaw = 1.5707964f; // facing +x
                m_firer->UpdateBounds();
                m_firer->LinkToGroups();
                LaserManagerLocal().RemoveAllBeams();
                LaserManagerLocal().AddBeam(m_firer, beam, &world.sheet);
            }
            Spawn("flare", zadVec3(300.0f, 120.0f, 200.0f), &world.sheet);
            Spawn("flare", zadVec3(420.0f, 380.0f, 60.0f), &world.sheet);
        }
        AddDecals();
    }
    ~EffectsInTheHall()
    {
        ClearDeferredDecals();
        LaserManagerLocal().RemoveAllBeams();
        for (zadParticle* p : m_spawned) {
            p->Remove();
        }
        EffectsSetup().list.RemoveAllGameObjects();
        zadRefCountLookupBase::DiscardAllPending();
        EffectsSetup().ids.Clear();
    }
    EffectsInTheHall(const EffectsInTheHall&) = delete;
    EffectsInTheHall& operator=(const EffectsInTheHall&) = delete;

    // The decals again (they age a step each drawn frame and would end after 600 frames).
    void AddDecals()
    {
        ClearDeferredDecals();
        std::mt19937 random(5);
        const auto in = [&random](float low, float high) {
            return std::uniform_real_distribution<float>(low, high)(random);
        };
        for (int i = 0; i < m_decals; ++i) {
            // Half on the floor, half on the east wall, each where a drop of a ship's blood burst
            // hits it, coming in at up to 45 degrees from the surface's normal.
            const bool floor = i % 2 == 0;
            const zadVec3 hit = floor ? zadVec3(in(120.0f, 500.0f), in(20.0f, 492.0f), 0.0f)
                                      : zadVec3(512.0f, in(20.0f, 492.0f), in(20.0f, 236.0f));
            const zadVec3 normal = floor ? zadVec3(0.0f, 0.0f, 1.0f) : zadVec3(-1.0f, 0.0f, 0.0f);
            const zadVec3 tangent = floor ? zadVec3(in(-1.0f, 1.0f), in(-1.0f, 1.0f), 0.0f)
                                          : zadVec3(0.0f, in(-1.0f, 1.0f), in(-1.0f, 1.0f));
            AddBloodSplat(hit, normal, tangent - normal, in(0.0f, 1.0f));
        }
    }

private:
    zadParticle* Spawn(const char* name, const zadVec3& at, sprite_s* sheet)
    {
        const zadStr effect((std::string("particles/bench_") + name + ".particle").c_str());
        zadParticle* p =
            zadGame::cParticles->Spawn(effect, nullptr, zadVec3(), at, zadQuat(), 0, nullptr, -1, 0, kEffectsWhite, 0);
        if (p != nullptr) {
            p->m_pInfo->pSpriteSheet = sheet;
            m_spawned.push_back(p);
        }
        return p;
    }

    int m_decals;
    std::vector<zadParticle*> m_spawned;
    zadCorvathObject* m_firer = nullptr;
};

// Writes the window's picture (read bottom row first where the device's origin is bottom left) as
// a PNG file, top row first.
void EffectsSavePicture(const std::string& path, const std::vector<uint8_t>& read)
{
    const bool bottomUp = zadRHI::cCtx != nullptr && zadRHI::cCtx->HasBottomLeftOrigin();
    zadTest::WriteRGBAPng(path, bottomUp ? zadTest::FlipRows(read, kEffectsWidth, kEffectsHeight) : read, kEffectsWidth,
                          kEffectsHeight);
}

// One frame of the hall as the main loop makes it: a new frame block, the frame's begin and clear,
// the gather, the world pass, the frame's end and present and the device's finish (the immediate
// batch, which draws the sprites and trails on OpenGL, starts each frame anew). The records the
// gather made are counted, and the window read before the present, when asked for.
void EffectsFrame(double* counts = nullptr, std::vector<uint8_t>* picture = nullptr)
{
    zadRenderCommandList& commands = Render_GetCommandList();
    commands.SwapFrameData();
    zadRHI::cState->BeginFrame();
    zadRHI::cState->Clear(kEffectsClearAll);
    const int32 block = commands.m_current.load();
    zadCorvathLocalSubView* view = SubView_GetList().Add(0, 0);
    SetupWorldView(view->m_view, kEffectsEye, kEffectsHeading, kEffectsWidth, kEffectsHeight);
    view->m_view.m_previousMatrices = view->m_view.m_matrices;
    view->m_width = kEffectsWidth;
    view->m_height = kEffectsHeight;
    SubView_GetList().BuildSubViews();
    if (counts != nullptr) {
        for (auto* v = SubView_GetList().List(block).Head(); v != nullptr; v = v->pNext) {
            counts[0] += double(v->payload.m_sprites.Count());
            counts[1] += double(v->payload.m_trails.Count());
            counts[2] += double(v->payload.m_decals.Count());
            for (auto* d = v->payload.m_decals.Head(); d != nullptr; d = d->pNext) {
                const float* r = d->payload.m_rect;
                const float w = std::fmin(r[2], float(kEffectsWidth)) - std::fmax(r[0], 0.0f);
                const float h = std::fmin(r[3], float(kEffectsHeight)) - std::fmax(r[1], 0.0f);
                if (w > 0.0f && h > 0.0f) {
                    counts[3] += double(w) * double(h);
                }
            }
        }
    }
    SubView_GetList().DrawSubViews();
#if !ZAD_EFFECTS_ON_VULKAN
    if (counts != nullptr) {
        // The device's work of the frame (its counters start again at each present).
        const zadRHIStateGL& gl = *static_cast<zadRHIStateGL*>(zadRHI::cState);
        counts[4] = double(gl.m_drawCalls);
        counts[5] = double(gl.m_stateChanges);
        counts[6] = double(gl.m_textureBinds);
        counts[7] = double(gl.m_bufferBinds);
    }
#endif
    if (picture != nullptr) {
        void* out = picture->data();
        zadRHI::cState->UnbindRenderTarget();
        zadRHI::cState->SetViewportToWindow();
        zadRHI::cState->ReadPixels(&out);
    }
    zadRHI::cState->EndFrame();
    zadRHI::cState->Present();
#if ZAD_EFFECTS_ON_VULKAN
    zadRHI::cState->Finish();
#else
    zadGL::glFinish();
#endif
}

// The frames of a row: threshold is the decals' stencil threshold (null: its default).
void EffectsRun(benchmark::State& state, const char* row, bool particles, int decals, const char* threshold,
                bool soft = true, bool composited = false)
{
    if (!EffectsSetup().ok) {
        state.SkipWithError("no device or no level");
        return;
    }
#if !ZAD_EFFECTS_ON_VULKAN
    // The copy of the window's depth off: what reads the scene's depth keeps the target.
    zadRHIContextGL* context = static_cast<zadRHIContextGL*>(zadRHI::cCtx);
    const bool windowDepthCopy = context->m_bWindowDepthCopy;
    context->m_bWindowDepthCopy = windowDepthCopy && !composited;
#else
    (void)composited;
#endif
    const std::string savedThreshold = r_deferredBloodDecalStencilThreshold.GetString();
    if (threshold != nullptr) {
        r_deferredBloodDecalStencilThreshold.Set(threshold);
    }
    {
        EffectsInTheHall effects(particles, decals, soft);
        double counts[8] = {};
        std::vector<uint8_t> pixels(size_t(kEffectsWidth) * kEffectsHeight * 4);
        EffectsFrame(counts, &pixels); // the render targets of this size, made once; the records counted
        EffectsSavePicture(
            (std::filesystem::temp_directory_path() / ("alphaHall" + std::string(kEffectsBackEnd) + "_" + row + ".png"))
                .string(),
            pixels);
        double cpu = 0.0;
        int64_t frames = 0;
        for (auto _ : state) {
            const double before = EffectsProcessCpuMilliseconds();
            EffectsFrame();
            cpu += EffectsProcessCpuMilliseconds() - before;
            if (++frames % 400 == 0) {
                state.PauseTiming();
                effects.AddDecals();
                state.ResumeTiming();
            }
        }
        const double n = double(state.iterations());
        state.counters["process_cpu_ms"] = cpu / n;
        state.counters["sprites"] = counts[0];
        state.counters["trails"] = counts[1];
        state.counters["decals"] = counts[2];
        state.counters["decal_pixels"] = counts[3];
#if !ZAD_EFFECTS_ON_VULKAN
        state.counters["draws"] = counts[4];
        state.counters["state_changes"] = counts[5];
        state.counters["texture_binds"] = counts[6];
        state.counters["buffer_binds"] = counts[7];
#endif
        state.counters["budget_ms"] = 16.7;
    }
    r_deferredBloodDecalStencilThreshold.Set(savedThreshold.c_str());
#if !ZAD_EFFECTS_ON_VULKAN
    context->m_bWindowDepthCopy = windowDepthCopy;
#endif
}

void BM_AlphaHallFrame(benchmark::State& state)
{
    const bool effects = state.range(0) != 0;
    EffectsRun(state, effects ? "effects" : "empty", effects, effects ? kEffectsDecals : 0, nullptr);
}

void BM_AlphaHallDecals(benchmark::State& state)
{
    const bool stencil = state.range(0) != 0;
    EffectsRun(state, stencil ? "decals_stencil" : "decals_scissor", false, kEffectsDecals, stencil ? "1e9" : "0");
}

void BM_AlphaHallHardSprites(benchmark::State& state)
{
    EffectsRun(state, "hard_sprites", true, 0, nullptr, false);
}

void BM_AlphaHallFrameScissored(benchmark::State& state)
{
    EffectsRun(state, "effects_scissored", true, kEffectsDecals, "0");
}

#if !ZAD_EFFECTS_ON_VULKAN
void BM_AlphaHallFrameComposited(benchmark::State& state)
{
    const bool scissored = state.range(0) == 2;
    EffectsRun(state, scissored ? "effects_scissored_composited" : "effects_composited", true, kEffectsDecals,
               scissored ? "0" : nullptr, true, true);
}

void BM_AlphaHallDecalsComposited(benchmark::State& state)
{
    const bool stencil = state.range(0) != 0;
    EffectsRun(state, stencil ? "decals_stencil_composited" : "decals_scissor_composited", false, kEffectsDecals,
               stencil ? "1e9" : "0", true, true);
}
#endif

// The rows, named after the back end.
const bool kEffectsRows = [] {
    for (const auto& [name, function] :
         {std::pair{"BM_AlphaHallFrame", &BM_AlphaHallFrame}, std::pair{"BM_AlphaHallDecals", &BM_AlphaHallDecals}}) {
        benchmark::RegisterBenchmark((std::string(name) + kEffectsBackEnd).c_str(), function)
            ->DenseRange(0, 1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark((std::string("BM_AlphaHallHardSprites") + kEffectsBackEnd).c_str(),
                                 &BM_AlphaHallHardSprites)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("BM_AlphaHallFrameScissored") + kEffectsBackEnd).c_str(),
                                 &BM_AlphaHallFrameScissored)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#if !ZAD_EFFECTS_ON_VULKAN
    benchmark::RegisterBenchmark("BM_AlphaHallFrameComposited", &BM_AlphaHallFrameComposited)
        ->DenseRange(1, 2)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_AlphaHallDecalsComposited", &BM_AlphaHallDecalsComposited)
        ->DenseRange(0, 1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#endif
    return true;
}();

} // namespace

BENCHMARK_MAIN();
