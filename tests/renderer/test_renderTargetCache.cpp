// ctest-process: shared
// The render-target and texture caches on the recording RHI: reuse of free entries, ageing,
// OnRestart, table growth, and that a steady frame allocates nothing.
#include "renderer/renderTargetCache.h"

#include "renderer/renderer.h"
#include "support/recordingRHI.h"

#include <gtest/gtest.h>

namespace {

// A device-less target that really detaches its attachments.
class TestTarget final : public zadRHIRenderTarget {
public:
    using zadRHIRenderTarget::zadRHIRenderTarget;
    void AttachColor(int32 index, zadRHITexture* texture, int32 format, int32 level) override
    {
        m_pColorAttachments[index] = texture;
    }
    void DetachColor(int32 index) override { m_pColorAttachments[index].Reset(); }
};

class CacheState final : public zadTest::RecordingState {
public:
    using RecordingState::RecordingState;
    zadRHIRenderTarget* CreateRenderTarget(int32 width, int32 height, uint32 flags, int32 samples) override
    {
        m_log.AddF("state.CreateRenderTarget(%d,%d,%u,%d)", width, height, flags, samples);
        return new TestTarget(m_renderTargets, width, height, uint8(flags), samples);
    }
};

class RenderTargetCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        RTCache_GetTextureCache().Flush();
        RTCache_GetRenderTargetCache().Flush();
        m_state.SetWindowSize(640, 480);
    }
    void TearDown() override
    {
        RTCache_GetTextureCache().Flush();
        RTCache_GetRenderTargetCache().Flush();
    }
    int32 Creations(const char* what) { return int32(m_rhi.log.Matching(what).size()); }
    void Age(int32 steps)
    {
        for (int32 i = 0; i < steps; ++i) {
            RTCache_AgeAll();
        }
    }

    zadTest::RecordingRHI m_rhi;
    CacheState m_state{m_rhi.log};
    zadTest::ScopedRecordingRHI m_scope{m_rhi};
    struct StateSwap {
        zadRHIState* previous;
        explicit StateSwap(zadRHIState* state) : previous(zadRHI::cState) { zadRHI::cState = state; }
        ~StateSwap() { zadRHI::cState = previous; }
    } m_swap{&m_state};
};

TEST_F(RenderTargetCacheTest, AFreeEntryIsReusedAndAHeldOneIsNot)
{
    zadRHITexture* first = RTCache_GetTexture(64, 32, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_refCount.load(), 1); // the cache's reference only
    // Not held: the same texture again; the wrap mode is not part of the key.
    EXPECT_EQ(RTCache_GetTexture(64, 32, 1, RPF_RGBA8, RTF_LINEAR, RTW_REPEAT, 1), first);
    // Samples and mips of 0, 1 or negative give the same key.
    EXPECT_EQ(RTCache_GetTexture(64, 32, 0, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, -3), first);
    EXPECT_EQ(Creations("state.Create2DTexture"), 1);

    // Held by the caller: a second object, both cached.
    zadRefCountPtr<zadRHITexture> held(first);
    zadRHITexture* second = RTCache_GetTexture(64, 32, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1);
    EXPECT_NE(second, first);
    EXPECT_EQ(RTCache_GetTextureCache().GetEntryCount(), 2u);
    // Each field of the key separates entries.
    EXPECT_NE(RTCache_GetTexture(64, 32, 1, RPF_RGBA16F, RTF_LINEAR, RTW_CLAMP, 1), second);
    EXPECT_NE(RTCache_GetTexture(64, 32, 1, RPF_RGBA8, RTF_NEAREST, RTW_CLAMP, 1), second);
    // The creation call receives samples and mips as given.
    RTCache_GetTexture(8, 8, 0, RPF_R8, RTF_LINEAR, RTW_CLAMP, 0);
    EXPECT_EQ(m_rhi.log.Matching("state.Create2DTexture").back(), "state.Create2DTexture(1,1,2,1,8,8,0,0)");
}

TEST_F(RenderTargetCacheTest, ReusedTargetsComeBackDetachedButMultisampleOnesKeepTheirAttachments)
{
    zadRHIRenderTarget* target = RTCache_GetRenderTarget(128, 64, RCLEAR_COLOR | RCLEAR_DEPTH);
    zadRHITexture* colour = RTCache_GetTargetTexture(target, RPF_RGBA8, RTF_LINEAR, 1);
    target->AttachColor(0, colour, RPF_RGBA8, 0);
    EXPECT_EQ(colour->m_refCount.load(), 2); // cached and attached: in use
    EXPECT_EQ(RTCache_GetRenderTarget(128, 64, RCLEAR_COLOR | RCLEAR_DEPTH), target);
    EXPECT_EQ(target->m_pColorAttachments[0].RefType(), nullptr);
    EXPECT_EQ(colour->m_refCount.load(), 1);

    zadRHIRenderTarget* msaa = RTCache_GetMultisampleRenderTarget(128, 64, 4);
    EXPECT_EQ(msaa->GetClearFlags(), RCLEAR_ALL);
    EXPECT_EQ(msaa->m_samples, 4);
    msaa->AttachColor(0, colour, RPF_RGBA8, 0);
    EXPECT_EQ(RTCache_GetMultisampleRenderTarget(128, 64, 4), msaa);
    EXPECT_EQ(msaa->m_pColorAttachments[0].RefType(), colour);

    // The viewport forms.
    EXPECT_EQ(RTCache_GetViewportRenderTarget()->m_width, 640);
    EXPECT_EQ(RTCache_GetViewportTexture(1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1)->Get2DTexture()->m_height, 480);
}

TEST_F(RenderTargetCacheTest, UnusedEntriesAgeOutOnThe80thAndThe60thStep)
{
    zadRHIResourceList& targets = m_state.m_renderTargets;
    zadRHIResourceList& textures = m_state.m_textures;
    RTCache_GetRenderTarget(32, 32, RCLEAR_COLOR);
    RTCache_GetTexture(32, 32, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1);
    zadRHITexture* kept = RTCache_GetTexture(16, 16, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1);
    zadRefCountPtr<zadRHITexture> holder(kept);

    Age(59);
    EXPECT_EQ(RHI_CountResources(textures), 2);
    Age(1); // the 60th step frees the unused texture
    EXPECT_EQ(RHI_CountResources(textures), 1);
    EXPECT_EQ(RHI_CountResources(targets), 1);
    Age(19);
    EXPECT_EQ(RHI_CountResources(targets), 1);
    Age(1); // the 80th frees the target
    EXPECT_EQ(RHI_CountResources(targets), 0);

    // A held object renews its life at every step; released, it lasts another 60.
    Age(100);
    EXPECT_EQ(RHI_CountResources(textures), 1);
    holder.Reset();
    Age(59);
    EXPECT_EQ(RHI_CountResources(textures), 1);
    Age(1);
    EXPECT_EQ(RHI_CountResources(textures), 0);
    EXPECT_EQ(RTCache_GetTextureCache().GetEntryCount(), 0u);
}

TEST_F(RenderTargetCacheTest, AgeingRemovesExactlyTheExpiredEntriesAmongEqualKeys)
{
    // Three textures of one key: the first two released at once, the third used for a while
    // longer. Removing "the first free entry of equal key" would free the young one first (it
    // was inserted last, so it heads the bucket) and then the same entry twice.
    zadRefCountPtr<zadRHITexture> a(RTCache_GetTexture(8, 8, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1));
    zadRefCountPtr<zadRHITexture> b(RTCache_GetTexture(8, 8, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1));
    zadRefCountPtr<zadRHITexture> c(RTCache_GetTexture(8, 8, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1));
    zadRHITexture* young = c.RefType();
    a.Reset();
    b.Reset();
    Age(30);
    c.Reset();
    Age(30); // a and b expire together; c has 30 steps to go
    EXPECT_EQ(RTCache_GetTextureCache().GetEntryCount(), 1u);
    EXPECT_EQ(RHI_CountResources(m_state.m_textures), 1);
    EXPECT_EQ(RTCache_GetTexture(8, 8, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1), young);
}

TEST_F(RenderTargetCacheTest, OnRestartEmptiesBothCachesAndASteadyFrameCreatesNothing)
{
    for (int32 frame = 0; frame < 10; ++frame) {
        zadRHIRenderTarget* target = RTCache_GetRenderTarget(320, 200, RCLEAR_COLOR);
        target->AttachColor(0, RTCache_GetTargetTexture(target, RPF_RGBA8, RTF_LINEAR, 1), RPF_RGBA8, 0);
        target->AttachColor(1, RTCache_GetTargetTexture(target, RPF_RGBA16F, RTF_LINEAR, 1), RPF_RGBA16F, 0);
        Render_PostFrame();
    }
    EXPECT_EQ(Creations("state.CreateRenderTarget"), 1);
    EXPECT_EQ(Creations("state.Create2DTexture"), 2);

    zadDelegateTable::GetRender().Execute("OnRestart");
    EXPECT_EQ(RTCache_GetTextureCache().GetEntryCount(), 0u);
    EXPECT_EQ(RTCache_GetRenderTargetCache().GetEntryCount(), 0u);
    EXPECT_EQ(RHI_CountResources(m_state.m_renderTargets), 0);
    EXPECT_EQ(RHI_CountResources(m_state.m_textures), 0);
}

TEST_F(RenderTargetCacheTest, TheTableGrowsPastThreeQuartersAndKeysHashAsSpecified)
{
    zadTextureCache cache(60);
    zadRHIResourceList list;
    for (int32 i = 0; i < 40; ++i) {
        zadTextureCacheKey key;
        key.width = i + 1;
        cache.Insert(key, new zadRHI2DTexture(list, nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, i + 1, 1, 1, 1));
    }
    EXPECT_EQ(cache.GetBucketCount(), 53u);
    zadTextureCacheKey key;
    key.width = 1000;
    cache.Insert(key, new zadRHI2DTexture(list, nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, 1000, 1, 1, 1));
    EXPECT_EQ(cache.GetBucketCount(), 97u);
    EXPECT_EQ(cache.GetEntryCount(), 41u);
    // Every entry is still found after the move.
    for (int32 i = 0; i < 40; ++i) {
        zadTextureCacheKey lookup;
        lookup.width = i + 1;
        ASSERT_NE(cache.Find(lookup), nullptr) << i;
    }
    cache.Flush();
    EXPECT_EQ(RHI_CountResources(list), 0);

    // g(v) applied twice per field, XOR of the fields, then X ^ (X >> 16).
    auto g = [](uint32 v) { return (v ^ (v >> 16)) * 0x45D9F3Bu; };
    zadRenderTargetCacheKey rt;
    rt.width = 1920;
    rt.height = 1080;
    rt.samples = 1;
    rt.clearFlags = 7;
    const uint32 x = g(g(1920)) ^ g(g(1080)) ^ g(g(1)) ^ g(g(7));
    EXPECT_EQ(rt.GetHash(), uint64(x) ^ (uint64(x) >> 16));
}

} // namespace
