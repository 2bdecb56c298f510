// The particle gather makes no heap allocation per frame: once a first frame has grown what it
// reuses, gathering sprites (two depth tests, additive and not), trails and lens flares of a
// hundred particles into a sub-view allocates nothing; the records go into the frame's data
// block. This program counts its operator new calls (its own executable, so no other test file
// shares the counter).
#include "support/screenPassFakes.h"
#include "support/worldPassHelpers.h"

#include "game/trails/trail.h"
#include "game/particles/lensFlare.h"
#include "game/particles/particle.h"
#include "game/particles/particleManagerLocal.h"
#include "game/particles/particleRender.h"
#include "math/scalarMath.h"
#include "renderer/renderResource.h"
#include "renderer/sprite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {
std::atomic<uint64_t> sGatherAllocations{0};
// The allocator behind the counting operators, called through a pointer so that the compiler
// does not pair it with the operators' built-in meaning.
void* (*volatile sGatherMalloc)(size_t) = std::malloc;
void (*volatile sGatherFree)(void*) = std::free;
} // namespace

void* operator new(size_t size)
{
    sGatherAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = sGatherMalloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    sGatherFree(p);
}
void operator delete(void* p, size_t) noexcept
{
    sGatherFree(p);
}

using namespace zadTest;

namespace {

const uint8 kGatherWhite[4] = {255, 255, 255, 255};

class ParticleGatherAllocations : public WorldPassTest {
protected:
    void SetUp() override
    {
        WorldPassTest::SetUp();
        LoadWorld();
        zadMath::SeedRandom(5);
        m_scope = std::make_unique<ScopedRecordingRHI>(m_rhi);
        m_block = std::make_unique<ScopedRenderViewBlock>();
        zadRenderResource::InitAll();
        for (int32 i = 0; i < 4; ++i) {
            m_sheet.m_sprites.Push(
                spriteInfo_s{i, 16 * i, 0, 16, 16, 0.25f * float(i), 0.25f * float(i + 1), 0.0f, 1.0f});
        }
    }
    void TearDown() override
    {
        zadRenderResource::ReleaseAll();
        m_block.reset();
        m_scope.reset();
        WorldPassTest::TearDown();
    }

    RecordingRHI m_rhi;
    std::unique_ptr<ScopedRecordingRHI> m_scope;
    std::unique_ptr<ScopedRenderViewBlock> m_block;
    sprite_s m_sheet;
};

} // namespace

TEST_F(ParticleGatherAllocations, GatheringAFrameAllocatesNothingOnceWarm)
{
    m_pak->Add("trails/gather_alloc.trail",
               "trail { totalTime = 100 edgeTime = 10 edges [2] = { { point1 = { 1 0 0 } } { point1 = { -1 0 0 } } } "
               "}\n");
    m_pak->Add("lensflares/gather_alloc.zlf",
               "numlensflares 2 {\n    { spriteindex 0 scale 12 offset 0 color 255 190 120 }\n"
               "    { spriteindex 1 scale 8 offset 120 color 120 170 255 }\n}\n");
    const char* kinds[] = {
        "bDepthBuffer = 1 trail_1 = \"trails/gather_alloc.trail\"",
        "bAdditive = 1 bLensFlares = 1 lensflare = \"lensflares/gather_alloc.zlf\"",
        "visibilityType = 3",
        "",
    };
    std::vector<zadStr> effects;
    for (size_t k = 0; k < std::size(kinds); ++k) {
        const std::string path = "particles/gather_alloc" + std::to_string(k) + ".particle";
        m_pak->Add(path, "fx [1] = { typeID = -1 { probability = 100 instances = 1 frames = 1000 "
                         "scale = { 1 1 1 } scaleInc = { 1 1 1 } airFriction = 1 " +
                             std::string(kinds[k]) + " } }\n");
        effects.push_back(zadStr(path.c_str()));
    }
    LensFlareManager().LoadLensFlares();
    ASSERT_NE(LensFlareManager().Find("lensflares/gather_alloc.zlf"), nullptr);
    for (int32 i = 0; i < 100; ++i) {
        const zadVec3 at(-150.0f + float(i % 10) * 30.0f, -150.0f + float(i / 10) * 30.0f,
                         float(i % 7) * 10.0f - 30.0f);
        zadParticle* p = zadGame::cParticles->Spawn(effects[size_t(i) % effects.size()], nullptr, zadVec3(), at,
                                                    zadQuat(), 0, nullptr, -1, 0, kGatherWhite, 0);
        ASSERT_NE(p, nullptr);
        p->m_pInfo->pSpriteSheet = &m_sheet;
        p->m_startDelay = 0.0f;
    }

    zadRenderCommandList& commands = Render_GetCommandList();
    uint64_t allocations[3] = {};
    int32 sprites[3] = {}, trails[3] = {};
    for (int frame = 0; frame < 3; ++frame) {
        commands.SwapFrameData();
        const int32 block = commands.m_current.load();
        zadCorvathLocalSubView* view = AddView(0, zadVec3(-190, -190, 0), 45.0f);
        SubView_GetList().BuildSubViews();
        view->m_sprites.Clear();
        view->m_trails.Clear();
        const uint64_t before = sGatherAllocations.load(std::memory_order_relaxed);
        Particles_GatherSubView(*view);
        allocations[frame] = sGatherAllocations.load(std::memory_order_relaxed) - before;
        sprites[frame] = view->m_sprites.Count();
        trails[frame] = view->m_trails.Count();
        SubView_GetList().DestroyBuffer(block);
        commands.ExecuteCommands(block);
        m_rhi.log.Clear();
    }
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // Three kinds of four draw sprites; one in four has a trail.
        EXPECT_EQ(sprites[frame], 75);
        EXPECT_EQ(trails[frame], 25);
    }
    EXPECT_EQ(allocations[1], 0u);
    EXPECT_EQ(allocations[2], 0u);
}
