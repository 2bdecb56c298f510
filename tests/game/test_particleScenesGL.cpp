// Particle scenes on a real device with the game's own programs: Mesa's llvmpipe under a private X
// server (LP_NUM_THREADS fixed), or Vulkan on lavapipe where test_particleScenesVK.cpp includes this
// file (worldPassDevice.h). The five-room world level is drawn by the world pass, looking from the
// hall's west side at its east wall and the doorway in it, with a table of scenes compared with
// the project's goldens, made on OpenGL (a pixel differs when a channel is off by more than 24; at
// most 0.5 % of the pixels may differ; the picture got is written as
// <temporary folder>/<golden>.<opengl|vulkan>.png): an animated sprite at three ages; depth-tested
// and untested sprites in front of and behind the wall and a soft sprite in the floor; a ribbon, a
// loop tube and a camera-facing trail; a beam; a flare in front of the wall and one behind it;
// decals with and without the stencil pass (which must look alike); and a decal whose stencil
// volume covers only part of its scissor rectangle, darkened only there. Every batch of sprites keeps
// its first record's colour, softness and additive flag equal over the batch (the OpenGL path
// draws a batch with the first record's values). The pictures keep the window's alpha, which the
// blending passes leave below 255 in places: look at their colour channels. The goldens are held
// to the colour channels alone: the decals' multiply clears the alpha where it draws, which is
// the whole scissor rectangle where the device has no stencil behind the picture and the box
// alone where it has (OpenGL drawing into the window), and no player sees the window's alpha.
#include "support/decalTextures.h"
#include "support/gameProgramHelpers.h"
#include "support/goldenImage.h"
#include "support/pictureDevice.h"
#include "support/pngWrite.h"
#include "support/worldPassScene.h"

#include "game/trails/trail.h"
#include "game/trails/trailManager.h"
#include "game/model/deferredDecals.h"
#include "game/particles/lensFlare.h"
#include "game/particles/particle.h"
#include "game/particles/particleLaser.h"
#include "game/corvathObject.h"
#include "game/particles/particleManagerLocal.h"
#include "game/particles/particleRender.h"
#include "math/scalarMath.h"
#include "renderer/renderView.h"
#include "renderer/sprite.h"
#include "renderer/texture.h"

#if !ZAD_PICTURES_ON_VULKAN
#include "rhi/opengl/rhiContextGL.h"
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace zadTest;

constexpr int32 kParticleScenesWidth = 320;
constexpr int32 kParticleScenesHeight = 180;

const testing::Environment* const sParticleScenesEnvironment =
    testing::AddGlobalTestEnvironment(new WorldPassDeviceEnvironment(kParticleScenesWidth, kParticleScenesHeight));

const uint8 kParticleScenesWhite[4] = {255, 255, 255, 255};

// The world level with the particles' owners, a sheet of three 16 x 16 frames (red, green, blue,
// each with a white rim) on a 48 x 16 texture and a plain white sheet of one frame.
class ParticleScenesGL : public WorldPassScene {
protected:
    ParticleScenesGL() : WorldPassScene(kParticleScenesWidth, kParticleScenesHeight) {}

    void SetUp() override
    {
        WorldPassScene::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        zadMath::SeedRandom(7);
        m_prefix =
            std::string("particles/scene_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_";
        std::vector<uint8_t> pixels(48 * 16 * 4);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 48; ++x) {
                uint8_t* p = &pixels[(size_t(y) * 48 + size_t(x)) * 4];
                const int frame = x / 16;
                const int u = x % 16;
                const bool rim = u < 2 || u > 13 || y < 2 || y > 13;
                p[0] = rim || frame == 0 ? 255 : 0;
                p[1] = rim || frame == 1 ? 255 : 0;
                p[2] = rim || frame == 2 ? 255 : 0;
                p[3] = 255;
            }
        }
        m_texture = std::make_unique<zadTextureRenderResource>();
        m_texture->CreateFromPixels(pixels.data(), 48, 16, RPF_RGBA8, RTW_CLAMP, RTF_NEAREST);
        for (int32 i = 0; i < 3; ++i) {
            m_sheet.m_sprites.Push(
                spriteInfo_s{i, 16 * i, 0, 16, 16, float(i) / 3.0f, float(i + 1) / 3.0f, 0.0f, 1.0f});
        }
        m_sheet.m_texture.Assign(m_texture.get());
        // A plain white sheet of one 16 x 16 frame: the sprite takes its colour.
        const std::vector<uint8_t> white(16 * 16 * 4, 255);
        m_plainTexture = std::make_unique<zadTextureRenderResource>();
        m_plainTexture->CreateFromPixels(white.data(), 16, 16, RPF_RGBA8, RTW_CLAMP, RTF_NEAREST);
        m_plainSheet.m_sprites.Push(spriteInfo_s{0, 0, 0, 16, 16, 0.0f, 1.0f, 0.0f, 1.0f});
        m_plainSheet.m_texture.Assign(m_plainTexture.get());
    }
    void TearDown() override
    {
        RemoveSpawned();
        m_sheet.m_texture.Reset();
        m_plainSheet.m_texture.Reset();
        WorldPassScene::TearDown();
    }

public:
    std::unique_ptr<zadTextureRenderResource> m_texture;
    sprite_s m_sheet;
    std::unique_ptr<zadTextureRenderResource> m_plainTexture;
    sprite_s m_plainSheet;
    // A particle definition of the test's own, with keys added to a plain long-lived sprite.
    zadStr Effect(const std::string& name, const std::string& keys)
    {
        const std::string path = m_prefix + name + ".particle";
        m_pak->Add(path, "fx [1] = { typeID = -1 { probability = 100 instances = 1 frames = 1000 "
                         "scale = { 12 12 12 } scaleInc = { 0 0 0 } airFriction = 1 whiteColor1 = { 1 1 1 } " +
                             keys + " } }\n");
        return zadStr(path.c_str());
    }
    // The particle on the sheet (the three-frame sheet unless given).
    zadParticle* Spawn(const zadStr& effect, const zadVec3& at, sprite_s* sheet = nullptr)
    {
        zadParticle* p = zadGame::cParticles->Spawn(effect, nullptr, zadVec3(), at, zadQuat(), 0, nullptr, -1, 0,
                                                    kParticleScenesWhite, 0);
        if (p != nullptr) {
            p->m_pInfo->pSpriteSheet = sheet != nullptr ? sheet : &m_sheet;
            m_spawned.push_back(p);
        }
        return p;
    }
    void RemoveSpawned()
    {
        for (zadParticle* p : m_spawned) {
            p->Remove();
        }
        m_spawned.clear();
    }
    using WorldPassScene::m_pak;

protected:
    std::string m_prefix;
    std::vector<zadParticle*> m_spawned;
};

// The scenes: each spawns its particles and steps them, then one frame from the hall's west side
// looking east at the wall with the doorway into the east room is compared with its golden.
struct ParticleScene {
    const char* golden;
    std::function<void(ParticleScenesGL&)> build;
};

// An animated sprite (three frames, one a tic) at the ages 0, 1 and 2: red, green and blue, left
// to right.
void ParticleScenesAnimated(ParticleScenesGL& t)
{
    const zadStr fx = t.Effect("animated", "animtype = 1 animSpeed = 15");
    for (int age = 0; age < 3; ++age) {
        zadParticle* p = t.Spawn(fx, zadVec3(60.0f, 60.0f - 60.0f * float(age), 0.0f));
        ASSERT_NE(p, nullptr);
        // The sheet is the test's, set after the spawn looked for the definition's frames.
        p->m_bAnimating = true;
        p->m_frameTimer = 15;
        for (int i = 0; i < age; ++i) {
            p->Update();
        }
        EXPECT_EQ(p->m_frame, age);
    }
}

// Behind the east wall (x = 200) beside the doorway and in front of it: a green depth-tested
// sprite hidden behind the wall and shown in front, a magenta sprite without the depth test shown
// in both places; a soft sprite standing in the floor fades out towards it. The soft sprite is on
// its own texture, so it is a batch of its own.
void ParticleScenesDepth(ParticleScenesGL& t)
{
    const zadStr tested = t.Effect("tested", "bDepthBuffer = 1 whiteColor1 = { 0 1 0 }");
    const zadStr flat = t.Effect("flat", "bAdditive = 1 whiteColor1 = { 1 0 1 }");
    const zadStr soft = t.Effect("soft", "bDepthBuffer = 1 softness = 0.2");
    for (const float x : {260.0f, 150.0f}) {
        ASSERT_NE(t.Spawn(tested, zadVec3(x, 110.0f, 0.0f), &t.m_plainSheet), nullptr);
        ASSERT_NE(t.Spawn(flat, zadVec3(x, -110.0f, 0.0f), &t.m_plainSheet), nullptr);
    }
    ASSERT_NE(t.Spawn(soft, zadVec3(60.0f, 0.0f, -100.0f)), nullptr);
}

// Trails rising from z -60 to 60 over six tics: a flat ribbon of two lines (yellow, left), a tube
// of four lines closed with loop (cyan, middle) and the ribbon's profile turned to the camera
// (magenta, right).
void ParticleScenesTrails(ParticleScenesGL& t)
{
    const std::string two = "edges [2] = { { point1 = { -1 0 0 } color1 = { 255 255 255 255 } "
                            "color2 = { 255 255 255 255 } } { point1 = { 1 0 0 } color1 = { 255 255 255 255 } "
                            "color2 = { 255 255 255 255 } } }";
    std::string four = "edges [4] = {";
    for (const char* at : {"1 0 0", "0 0 1", "-1 0 0", "0 0 -1"}) {
        four += std::string(" { point1 = { ") + at + " } color1 = { 255 255 255 255 } color2 = { 255 255 255 255 } }";
    }
    four += " }";
    struct Trail {
        const char* name;
        std::string keys;
        const char* particleKeys;
        float y;
    };
    const Trail trails[] = {
        {"ribbon", "whiteColor = { 255 255 0 } " + two, "", 90.0f},
        {"tube", "loop = 1 whiteColor = { 0 255 255 } " + four, "", 0.0f},
        {"facing", "whiteColor = { 255 0 255 } " + two, "bScreenAlignSwoosh = 1 ", -90.0f},
    };
    std::vector<zadParticle*> owners;
    for (const Trail& trail : trails) {
        const std::string file = std::string("trails/scene_") + trail.name + ".trail";
        t.m_pak->Add(file,
                     "trail { totalTime = 100 edgeTime = 40 startScale = 12 endScale = 12 " + trail.keys + " }\n");
        const zadStr fx = t.Effect(std::string("trail_") + trail.name,
                                   std::string(trail.particleKeys) + "visibilityType = 3 trail_1 = \"" + file + "\"");
        zadParticle* p = t.Spawn(fx, zadVec3(60.0f, trail.y, -60.0f), &t.m_plainSheet);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->m_trails.Next(), &p->m_trails) << trail.name;
        p->m_direction = zadVec3(0.0f, 0.0f, 1.0f);
        owners.push_back(p);
    }
    for (int tic = 1; tic <= 6; ++tic) {
        for (zadParticle* p : owners) {
            p->m_origin.z = -60.0f + 20.0f * float(tic);
        }
        zadGame::cTrails->UpdateTrails();
    }
}

// A beam from a firer in the hall along +x to the east wall beside the doorway, in the sheet's
// first frame (red with a white rim) at the particle's start.
void ParticleScenesBeam(ParticleScenesGL& t)
{
    const zadStr fx = t.Effect("beam", "visibilityType = 3");
    zadParticle* particle = t.Spawn(fx, zadVec3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(particle, nullptr);
    zadCorvathObject* firer = new zadCorvathObject();
    firer->m_origin = zadVec3(-60.0f, -100.0f, -30.0f);
    firer->m_group = 0;
    firer->m_radius = 10.0f;
    firer->m_yaw = 1.5707964f; // facing +x
    firer->UpdateBounds();
    firer->LinkToGroups();
    zadCorvathLaserManagerLocal& lasers = LaserManagerLocal();
    lasers.RemoveAllBeams();
    ASSERT_NE(lasers.AddBeam(firer, particle, &t.m_sheet), nullptr);
}

// A flare of four elements (the sheet's three frames and the first again) on a particle in front
// of the east wall, stepping from it towards and past the centre; the same flare on a particle
// behind the wall draws nothing.
void ParticleScenesFlare(ParticleScenesGL& t)
{
    t.m_pak->Add(
        "lensflares/scene_flare.zlf",
        "numlensflares 4 { { spriteindex 0 scale 8 color 255 255 255 } { spriteindex 1 scale 4 color 255 255 255 } "
        "{ spriteindex 2 scale 6 color 255 255 255 } { spriteindex 0 scale 4 color 255 200 100 } }\n");
    LensFlareManager().LoadLensFlares();
    zadCorvathLensFlare* flare = LensFlareManager().Find("lensflares/scene_flare.zlf");
    ASSERT_NE(flare, nullptr);
    flare->sheet = &t.m_sheet;
    const zadStr fx =
        t.Effect("flare", "visibilityType = 3 bLensFlares = 1 lensflare = \"lensflares/scene_flare.zlf\"");
    ASSERT_NE(t.Spawn(fx, zadVec3(100.0f, 70.0f, 30.0f)), nullptr);
    ASSERT_NE(t.Spawn(fx, zadVec3(300.0f, -120.0f, 40.0f)), nullptr);
}

// Decal textures of one dark red, made once for the program's run.
void ParticleScenesDecalTextures(ParticleScenesGL& t)
{
    ASSERT_TRUE(InstallDarkRedDecalTextures(t.m_pak.Get()));
}

// Two decals on the hall's floor and one across the east wall beside the doorway, drawn with
// the stencil of their boxes (a threshold every decal is under) and without it (a threshold of
// 0): the colour multiplies the surfaces inside each box either way.
void ParticleScenesDecals(ParticleScenesGL& t, const char* threshold)
{
    ParticleScenesDecalTextures(t);
    ClearDeferredDecals();
    r_deferredBloodDecalStencilThreshold.Set(threshold);
    const zadQuat identity = zadQuat::FromComponents(0.0f, 0.0f, 0.0f, 1.0f);
    AddDeferredDecal(zadVec3(40.0f, 40.0f, -100.0f), identity, 0.0f, 30.0f, 30.0f, 30.0f);
    AddDeferredDecal(zadVec3(0.0f, -60.0f, -100.0f), identity, 0.5f, 20.0f, 40.0f, 30.0f);
    AddDeferredDecal(zadVec3(200.0f, 110.0f, 0.0f), identity, 0.0f, 30.0f, 30.0f, 30.0f);
}

} // namespace

TEST_F(ParticleScenesGL, ScenesMatchTheirGoldens)
{
    const ParticleScene scenes[] = {
        {"particles_animated", ParticleScenesAnimated},
        {"particles_depth", ParticleScenesDepth},
        {"particles_trails", ParticleScenesTrails},
        {"particles_beam", ParticleScenesBeam},
        {"particles_flare", ParticleScenesFlare},
        {"particles_decals_stencil", [](ParticleScenesGL& t) { ParticleScenesDecals(t, "1e9"); }},
        {"particles_decals_nostencil", [](ParticleScenesGL& t) { ParticleScenesDecals(t, "0"); }},
    };
    ScopedCvar threshold(r_deferredBloodDecalStencilThreshold, r_deferredBloodDecalStencilThreshold.GetString());
    std::vector<std::vector<uint8_t>> pictures;
    for (const ParticleScene& scene : scenes) {
        SCOPED_TRACE(scene.golden);
        scene.build(*this);
        const std::vector<uint8_t> pixels = Frame(zadVec3(-150, 0, 0), 0.0f);
        EXPECT_TRUE(CompareWithGolden(scene.golden, pixels, kParticleScenesWidth, kParticleScenesHeight, 24, 0.005,
                                      PictureName(scene.golden), true));
        pictures.push_back(pixels);
        RemoveSpawned();
        LaserManagerLocal().RemoveAllBeams();
        ClearDeferredDecals();
    }
    // The stencil only saves work: the decals look the same with it and without it.
    ASSERT_EQ(pictures.size(), std::size(scenes));
    EXPECT_EQ(WorldPass_DifferingPixels(pictures[pictures.size() - 2], pictures.back(), 8), 0u);
    EXPECT_EQ(WorldPassDeviceEnvironment::ValidationMessages(), 0);
}

// The stencil marks each masked record's projector box (a little larger than it): the multiply
// changes no pixel outside that box, so the masked frame looks as the unmasked one, to the pixel;
// and each record's multiply puts its marks back, so a second masked decal whose box and rectangle
// overlap the first's darkens its own patch as it does unmasked. Written as <temporary
// folder>/particles/stencil_<plain|masked|unmasked|masked_two|unmasked_two>.<opengl|vulkan>.png.
TEST_F(ParticleScenesGL, TheDecalStencilMasksTheMultiplyToItsProjectorsBox)
{
    ParticleScenesDecalTextures(*this);
    ScopedCvar threshold(r_deferredBloodDecalStencilThreshold, r_deferredBloodDecalStencilThreshold.GetString());
    const zadVec3 eye(-150.0f, 0.0f, 0.0f);
    ClearDeferredDecals();
    const std::vector<uint8_t> plain = Frame(eye, 0.0f);
    const zadQuat identity = zadQuat::FromComponents(0.0f, 0.0f, 0.0f, 1.0f);
    // Projected along +y from y 40 onto the floor (z -100): the patch x 25..55, y 40..70.
    AddDeferredDecal(zadVec3(40.0f, 40.0f, -100.0f), identity, 0.0f, 30.0f, 30.0f, 30.0f);
    r_deferredBloodDecalStencilThreshold.Set("1e9");
    const std::vector<uint8_t> masked = Frame(eye, 0.0f);
    r_deferredBloodDecalStencilThreshold.Set("0");
    const std::vector<uint8_t> unmasked = Frame(eye, 0.0f);
    // The second: the patch x 45..75, over the first's from x 45 to 55.
    AddDeferredDecal(zadVec3(60.0f, 40.0f, -100.0f), identity, 0.0f, 30.0f, 30.0f, 30.0f);
    r_deferredBloodDecalStencilThreshold.Set("1e9");
    const std::vector<uint8_t> maskedTwo = Frame(eye, 0.0f);
    r_deferredBloodDecalStencilThreshold.Set("0");
    const std::vector<uint8_t> unmaskedTwo = Frame(eye, 0.0f);
    ClearDeferredDecals();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "particles";
    std::filesystem::create_directories(folder);
    const std::pair<const char*, const std::vector<uint8_t>*> pictures[] = {{"plain", &plain},
                                                                            {"masked", &masked},
                                                                            {"unmasked", &unmasked},
                                                                            {"masked_two", &maskedTwo},
                                                                            {"unmasked_two", &unmaskedTwo}};
    for (const auto& [name, pixels] : pictures) {
        WriteRGBAPng((folder / (PictureName(std::string("stencil_") + name) + ".png")).string(), *pixels,
                     kParticleScenesWidth, kParticleScenesHeight);
    }

    // Darkened pixels: those off the plain frame by more than 8 in a channel.
    const size_t whole = WorldPass_DifferingPixels(plain, unmasked, 8);
    EXPECT_GT(whole, 100u) << "the patch darkens";
    EXPECT_EQ(WorldPass_DifferingPixels(unmasked, masked, 8), 0u) << "the mask holds every pixel the multiply darkens";
    EXPECT_GT(WorldPass_DifferingPixels(unmasked, unmaskedTwo, 8), whole / 4) << "the second patch darkens";
    EXPECT_EQ(WorldPass_DifferingPixels(unmaskedTwo, maskedTwo, 8), 0u) << "the second masked decal darkens alike";
    EXPECT_EQ(WorldPassDeviceEnvironment::ValidationMessages(), 0);
}

#if !ZAD_PICTURES_ON_VULKAN
// The scenes that read the scene's depth (the soft sprite, the decals with and without their
// stencil pass) drawn straight into the window, reading the window's depth copied into a texture,
// look as they do drawn into a target of their own with the linear depth and copied onto the
// window (the device's copy of the window's depth turned off): the same tolerance as the goldens'.
TEST_F(ParticleScenesGL, ScenesReadingTheDepthLookTheSameFromTheWindowsDepth)
{
    zadRHIContextGL* context = static_cast<zadRHIContextGL*>(zadRHI::cCtx);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(context->SupportsWindowDepthCopy()) << "the window has no 24-bit depth with 8-bit stencil";
    const ParticleScene scenes[] = {
        {"particles_depth", ParticleScenesDepth},
        {"particles_decals_stencil", [](ParticleScenesGL& t) { ParticleScenesDecals(t, "1e9"); }},
        {"particles_decals_nostencil", [](ParticleScenesGL& t) { ParticleScenesDecals(t, "0"); }},
    };
    ScopedCvar threshold(r_deferredBloodDecalStencilThreshold, r_deferredBloodDecalStencilThreshold.GetString());
    for (const ParticleScene& scene : scenes) {
        SCOPED_TRACE(scene.golden);
        std::vector<uint8_t> pictures[2];
        for (int composited = 0; composited < 2; ++composited) {
            scene.build(*this);
            context->m_bWindowDepthCopy = composited == 0;
            pictures[composited] = Frame(zadVec3(-150, 0, 0), 0.0f);
            context->m_bWindowDepthCopy = true;
            RemoveSpawned();
            ClearDeferredDecals();
        }
        const size_t differing = WorldPass_DifferingPixels(pictures[0], pictures[1], 24);
        EXPECT_LE(differing, size_t(kParticleScenesWidth * kParticleScenesHeight) / 200)
            << "differing pixels out of " << kParticleScenesWidth * kParticleScenesHeight;
        // Something of the scene is drawn: the pictures differ from the empty hall's.
        const std::vector<uint8_t> empty = Frame(zadVec3(-150, 0, 0), 0.0f);
        EXPECT_GT(WorldPass_DifferingPixels(pictures[0], empty, 24), 100u);
    }
}
#endif
