// ctest-labels: threads
// Real-time vertex lighting: the omni and spot intensity tables, AddToColor's saturation, the
// pool, and one hand-built group lit by the jobs and restored when the light goes; the job run
// uses the job system's workers (ThreadSanitizer watches the sums and the touched flags).
#include "support/cvarHelpers.h"
#include "support/memoryPak.h"
#include "support/parallelJobsHelpers.h"

#include "core/parallelJobs.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "game/model/vertexLight.h"
#include "game/model/worldPass.h"
#include "renderer/renderCommandList.h"
#include "game/model/corvathMX.h"
#include "game/model/modelDrawRecord.h"
#include "tools/modelBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace zadTest;

namespace {

zadVertexLight* OmniLight(zadVertexLightPool& pool, const zadVec3& at, float radius, float falloff)
{
    zadVertexLight* light = pool.Take();
    light->m_position = at;
    light->m_radii = zadVec3(radius, radius, radius);
    light->m_fRange = radius;
    light->m_fFalloff = falloff;
    light->m_bounds = zadBBox(at - zadVec3(radius, radius, radius), at + zadVec3(radius, radius, radius));
    light->m_colour[0] = light->m_colour[1] = light->m_colour[2] = 255;
    light->UpdateVolumeMatrix();
    return light;
}

TEST(VertexLight, OmniIntensityTable)
{
    zadVertexLightPoolLocal pool;
    zadVertexLight* light = OmniLight(pool, zadVec3(10, 20, 30), 100.0f, 0.25f);
    struct Case {
        zadVec3 offset;
        zadVec3 normal;
        bool lit;
        float intensity;
    } cases[] = {
        {zadVec3(50, 0, 0), zadVec3(-1, 0, 0), true, 1.0f},                             // d = 0.707: full
        {zadVec3(0, 56.25f, 0), zadVec3(0, -1, 0), true, 1.0f},                         // |q| 0.5625: d 0.75
        {zadVec3(0, 0, 90), zadVec3(0, 0, -1), true, (1.0f - std::sqrt(0.9f)) / 0.25f}, // fading
        {zadVec3(50, 0, 0), zadVec3(1, 0, 0), true, 0.0f},                              // facing away
        {zadVec3(50, 0, 0), zadVec3(0, 1, 0), true, 1.0f},                              // side-on
        {zadVec3(100, 0, 0), zadVec3(-1, 0, 0), false, 0.0f},                           // on the surface
        {zadVec3(80, 80, 0), zadVec3(-1, 0, 0), false, 0.0f},                           // outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset.x << " " << c.offset.y << " " << c.offset.z);
        float intensity = -1.0f;
        EXPECT_EQ(light->OmniIntensity(light->m_position + c.offset, c.normal, intensity), c.lit);
        if (c.lit) {
            EXPECT_NEAR(intensity, c.intensity, 0.01f);
        } else {
            EXPECT_EQ(intensity, -1.0f);
        }
    }
    // A light of radius 0 lights nothing.
    zadVertexLight* point = OmniLight(pool, zadVec3(0, 0, 0), 0.0f, 0.25f);
    float intensity = 0.0f;
    EXPECT_FALSE(point->OmniIntensity(zadVec3(0, 0, 0), zadVec3(0, 0, 1), intensity));
    EXPECT_FALSE(point->OmniIntensity(zadVec3(1, 0, 0), zadVec3(0, 0, 1), intensity));
    pool.Release(point);
    pool.Release(light);
}

TEST(VertexLight, SpotIntensityTable)
{
    zadVertexLightPoolLocal pool;
    zadVertexLight* light = pool.Take();
    // The headlight: radius 1536, cone 35 degrees, falloff 0.75, its beam along +Y.
    light->m_type = zadVertexLight::kTypeSpot;
    light->m_radii = zadVec3(1536, 1536, 1536);
    light->m_fFalloff = 0.75f;
    light->m_fCone = std::cos(0.61086524f);
    const float reach = std::sqrt(3.0f) * 1536.0f * 0.6f;
    struct Case {
        zadVec3 at;
        bool lit;
        float intensity;
    } cases[] = {
        {zadVec3(0, 100, 0), true, 1.0f},                    // near, ahead
        {zadVec3(60, -80, 0), true, 1.0f - 0.8f},            // near, behind: 1 + t
        {zadVec3(0, 0, 100), true, 1.0f},                    // near, t = 0 counts as behind: 1 + 0
        {zadVec3(0, reach * 0.75f, 0), true, 0.25f / 0.75f}, // far zone on the axis
        {zadVec3(reach * 0.75f, 0, 0), false, 0.0f},         // far zone, outside the cone
        {zadVec3(0, 3000, 0), false, 0.0f},                  // beyond reach
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << " " << c.at.y << " " << c.at.z);
        float intensity = -1.0f;
        EXPECT_EQ(light->SpotIntensity(c.at, zadVec3(0, 0, 1), intensity), c.lit);
        if (c.lit) {
            EXPECT_NEAR(intensity, c.intensity, 0.01f);
        }
    }
    // A cone of 1 or a falloff of 0 leaves the far zone dark instead of dividing by zero.
    float intensity = -1.0f;
    light->m_fCone = 1.0f;
    EXPECT_FALSE(light->SpotIntensity(zadVec3(0, reach * 0.75f, 0), zadVec3(0, 0, 1), intensity));
    light->m_fCone = 0.5f;
    light->m_fFalloff = 0.0f;
    EXPECT_FALSE(light->SpotIntensity(zadVec3(0, reach * 0.75f, 0), zadVec3(0, 0, 1), intensity));
    EXPECT_EQ(intensity, -1.0f);
    pool.Release(light);
}

TEST(VertexLight, AddToColorSaturatesEachChannel)
{
    zadVertexLightPoolLocal pool;
    zadVertexLight* light = OmniLight(pool, zadVec3(0, 0, 0), 100.0f, 0.25f);
    light->m_colour[0] = 255;
    light->m_colour[1] = 100;
    light->m_colour[2] = 0;
    zadCorvathLevelVertex v{};
    v.m_position[0] = 10.0f;
    v.m_normal[0] = -1.0f;
    uint8 colour[4] = {250, 100, 7, 255};
    EXPECT_TRUE(light->AddToColor(v, colour));
    EXPECT_EQ(colour[0], 255);
    EXPECT_EQ(colour[1], 200);
    EXPECT_EQ(colour[2], 7);
    v.m_position[0] = 500.0f;
    EXPECT_FALSE(light->AddToColor(v, colour));
    pool.Release(light);
}

TEST(VertexLight, ThePoolLinksRecordsInUseAndReusesThem)
{
    zadVertexLightPool& pool = GetVertexLightPool();
    const int32 used = pool.UsedCount();
    zadVertexLight* a = pool.Take();
    zadVertexLight* b = pool.Take();
    ASSERT_NE(pool.InUse(), nullptr);
    EXPECT_EQ(pool.InUse()->Prev()->Owner(), b);
    EXPECT_EQ(pool.UsedCount(), used + 2);
    EXPECT_EQ(a->m_colour[3], 255);
    EXPECT_EQ(a->m_bounds.min.x, 1e30f);
    EXPECT_EQ(a->m_orientation.w, 1.0f);
    a->m_fRange = 5.0f;
    pool.Release(a);
    EXPECT_EQ(pool.UsedCount(), used + 1);
    zadVertexLight* c = pool.Take();
    EXPECT_EQ(c->m_fRange, 0.0f); // zero-filled again
    pool.Release(c);
    pool.Release(b);
    EXPECT_EQ(pool.UsedCount(), used);
}

// ---- a group lit by the jobs --------------------------------------------------------------------------------

// One group of a 2 x 2 x 2 cell grid of spacing 100 from the origin, with one vertex per cell at
// its centre (normal +Z), base colour (10, 20, 30).
class LitGroupTest : public testing::Test {
protected:
    void SetUp() override
    {
        jobtest::UseWorkers(2);
        Render_GetCommandList().Init(); // the job data lives in frame data
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        level.m_groups.Init(1);
        zadCorvathGroup& group = level.m_groups[0];
        group.m_number = 0;
        group.m_visibleGroups.Init(1);
        group.m_visibleGroups.Set(0);
        group.m_fCellSpacing = 100.0f;
        m_resource = new zadCorvathLevelRenderResource();
        group.m_renderResource.Assign(m_resource);
        for (int z = 0; z < 2; ++z) {
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < 2; ++x) {
                    zadCorvathLevelVertex v{};
                    v.m_position[0] = 50.0f + 100.0f * float(x);
                    v.m_position[1] = 50.0f + 100.0f * float(y);
                    v.m_position[2] = 50.0f + 100.0f * float(z);
                    v.m_normal[2] = -1.0f;
                    v.m_rgba[0] = 10;
                    v.m_rgba[1] = 20;
                    v.m_rgba[2] = 30;
                    v.m_rgba[3] = 255;
                    m_resource->m_vertices.Push(v);
                    uint32 rgba;
                    std::memcpy(&rgba, v.m_rgba, 4);
                    m_resource->m_baseColours.Push(rgba);
                }
            }
        }
        m_sums[0].resize(8);
        m_sums[1].resize(8);
        m_resource->m_lighting.m_pFirst = m_sums[0].data();
        m_resource->m_lighting.m_nCount = 8;
        m_resource->m_lightingExtra.m_pFirst = m_sums[1].data();
        m_resource->m_lightingExtra.m_nCount = 8;
        group.m_cells.Init(1);
        zadCorvathLightCell& cells = group.m_cells[0];
        cells.m_xCount = cells.m_yCount = cells.m_zCount = 2;
        cells.m_values.Init(8);
        cells.m_grid.Init(16);
        for (int i = 0; i < 8; ++i) {
            cells.m_values[i] = i;
            cells.m_grid[i * 2] = 1;
            cells.m_grid[i * 2 + 1] = i;
        }
    }
    void TearDown() override
    {
        for (zadVertexLight* light : m_lights) {
            GetVertexLightPool().Release(light);
        }
        zadCorvathGame::DestroyLevel();
        Render_GetCommandList().Shutdown();
    }
    zadVertexLight* Light(const zadVec3& at, float radius)
    {
        zadVertexLight* light = OmniLight(GetVertexLightPool(), at, radius, 0.25f);
        light->m_bVisible = true;
        light->m_group = 0;
        m_lights.push_back(light);
        return light;
    }
    uint8 Colour(int vertex, int channel) const
    {
        uint8 rgba[4];
        std::memcpy(rgba, &m_resource->m_baseColours[uint32(vertex)], 4);
        return rgba[channel];
    }
    zadCorvathGroup& Group() { return zadCorvathGame::GetLevel()->m_groups[0]; }

    zadCorvathLevelRenderResource* m_resource = nullptr;
    std::vector<zadCorvathVec3Record> m_sums[2];
    std::vector<zadVertexLight*> m_lights;
    ScopedCvar m_lighting{r_vertexLighting, "1"};
};

TEST_F(LitGroupTest, AGroupIsLitByItsLightsAndRestoredWhenTheyGo)
{
    // Two lights under the four lower vertices' cells: each reaches only its own cells.
    Light(zadVec3(50, 50, 10), 60.0f);
    Light(zadVec3(150, 150, 10), 60.0f);
    zadVertexLight* hidden = Light(zadVec3(50, 150, 10), 60.0f);
    hidden->m_bVisible = false;
    LightGroupVertices(0);
    EXPECT_TRUE(Group().m_bLightTouched);
    EXPECT_TRUE(m_resource->m_bDirty);
    EXPECT_GT(Colour(0, 0), 10);
    EXPECT_EQ(Colour(0, 0) - 10, Colour(0, 1) - 20); // white light: the same share per channel
    EXPECT_GT(Colour(3, 0), 10);
    EXPECT_EQ(Colour(2, 0), 10); // the hidden light adds nothing
    EXPECT_EQ(Colour(4, 0), 10); // the upper cells are beyond reach
    EXPECT_EQ(Colour(0, 3), 255);
    // Lighting off: the base colours come back once.
    m_resource->m_bDirty = false;
    {
        ScopedCvar off(r_vertexLighting, "0");
        LightGroupVertices(0);
    }
    EXPECT_FALSE(Group().m_bLightTouched);
    EXPECT_TRUE(m_resource->m_bDirty);
    EXPECT_EQ(Colour(0, 0), 10);
    // Lit again, then the lights stop reaching it.
    LightGroupVertices(0);
    EXPECT_GT(Colour(0, 0), 10);
    for (zadVertexLight* light : m_lights) {
        light->m_bVisible = false;
    }
    LightGroupVertices(0);
    EXPECT_EQ(Colour(0, 0), 10);
    EXPECT_FALSE(Group().m_bLightTouched);
    // Nothing for a group the level does not have.
    LightGroupVertices(1);
    RestoreGroupVertexColors(7);
}

// Only the cells a light reaches are composed: a light that moves on gives the cells it left their
// base colours back, and the same light twice over the same frame's cell adds up once per light.
TEST_F(LitGroupTest, ALightMovingOnRestoresTheCellsItLeft)
{
    zadVertexLight* light = Light(zadVec3(50, 50, 10), 60.0f);
    LightGroupVertices(0);
    const uint8 lit = Colour(0, 0);
    EXPECT_GT(lit, 10);
    EXPECT_EQ(Colour(3, 0), 10);
    for (int frame = 0; frame < 3; ++frame) {
        Render_GetCommandList().SwapFrameData(); // the other block's sums, then back
        LightGroupVertices(0);
        EXPECT_EQ(Colour(0, 0), lit) << "frame " << frame; // the sums do not pile up
    }
    const zadVec3 at(150, 150, 10);
    light->m_position = at;
    light->m_bounds = zadBBox(at - zadVec3(60, 60, 60), at + zadVec3(60, 60, 60));
    light->UpdateVolumeMatrix();
    LightGroupVertices(0);
    EXPECT_EQ(Colour(0, 0), 10);
    EXPECT_EQ(Colour(3, 0), lit);
    EXPECT_TRUE(Group().m_bLightTouched);
    // A second light on the same cell: both shares.
    Light(at, 60.0f);
    LightGroupVertices(0);
    EXPECT_EQ(Colour(3, 0), std::min(255, 10 + 2 * (lit - 10)));
}

TEST_F(LitGroupTest, ManyLightsSaturateTheSums)
{
    for (int i = 0; i < 40; ++i) {
        Light(zadVec3(50, 50, 45), 60.0f);
    }
    LightGroupVertices(0);
    EXPECT_EQ(Colour(0, 0), 255);
    EXPECT_EQ(Colour(0, 2), 255);
    EXPECT_EQ(Colour(0, 3), 255);
}

// ---- vertex-lit models --------------------------------------------------------------------------------------

// A box model of half size 50 whose eight vertices have the colour bgra.
zadCorvathMXRenderResource* LitBoxModel(const uint8 bgra[4])
{
    zadModelBytes b;
    b.Header();
    b.S16(0);
    b.S16(1);
    b.S16(1);
    b.MXList(0, 8);
    for (int32 i = 0; i < 8; ++i) {
        b.MXVertex((i & 1) ? 50.0f : -50.0f, (i & 2) ? 50.0f : -50.0f, (i & 4) ? 50.0f : -50.0f, bgra, 0, 0);
    }
    b.S16(1);
    b.MXTexGroup(0, 2);
    b.MXTriangle(0, 1, 2, 0, 0, 1);
    b.MXTriangle(5, 6, 7, 0, 0, 1);
    b.S16(0);
    b.S16(0);
    b.U16(0);
    auto* model = new zadCorvathMXRenderResource(zadStr("box.mx"));
    EXPECT_TRUE(model->ReadFromMemory(b.Data(), b.Size()));
    model->m_dwFlags |= zadCorvathMXRenderResource::kFlagVertexLit;
    return model;
}

class LitModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        jobtest::UseWorkers(2);
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreaded = false;
        m_view = new zadCorvathLocalSubView();
    }
    void TearDown() override
    {
        delete m_view;
        for (zadVertexLight* light : m_lights) {
            GetVertexLightPool().Release(light);
        }
        Render_GetCommandList().Shutdown();
        Render_GetCommandList().m_bThreaded = true;
    }
    zadModelDrawRecord& Record(zadCorvathMXRenderResource* model, const zadVec3& at, float tint)
    {
        zadModelDrawRecord* record = new (m_view->m_models.Add()) zadModelDrawRecord();
        record->SetModel(model);
        record->m_world.m[3][0] = at.x;
        record->m_world.m[3][1] = at.y;
        record->m_world.m[3][2] = at.z;
        for (int c = 0; c < 4; ++c) {
            record->m_fAmbientColor[c] = c < 3 ? tint : 1.0f;
        }
        return *record;
    }
    zadVertexLight* Light(const zadVec3& at, float radius)
    {
        zadVertexLight* light = OmniLight(GetVertexLightPool(), at, radius, 0.25f);
        light->m_bVisible = true;
        m_lights.push_back(light);
        return light;
    }
    static float Sum(zadCorvathMXRenderResource& model, uint64 vertex, int channel)
    {
        return model.m_groupStates[0].m_lighting[Render_GetCommandList().m_current.load() & 1][vertex].m_v[channel];
    }

    ScopedMemoryPak m_pak;
    zadCorvathLocalSubView* m_view = nullptr;
    std::vector<zadVertexLight*> m_lights;
    ScopedCvar m_lighting{r_vertexLighting, "1"};
};

TEST_F(LitModelTest, TwoInstancesOfAModelAreLitOnceForTheFirst)
{
    const uint8 grey[4] = {100, 100, 100, 255};
    zadRenderResourceRef<zadCorvathMXRenderResource> model(LitBoxModel(grey));
    Light(zadVec3(0, 0, 0), 300.0f);
    zadModelDrawRecord& first = Record(model.Get(), zadVec3(0, 0, 0), 0.5f);
    zadModelDrawRecord& second = Record(model.Get(), zadVec3(5000, 0, 0), 0.5f);
    LightVisibleModels(*m_view);
    EXPECT_NE(model->m_dwFlags & zadCorvathMXRenderResource::kFlagLitThisFrame, 0u);
    EXPECT_EQ(first.m_fAmbientColor[0], 1.0f);  // the tint went into the sums
    EXPECT_EQ(second.m_fAmbientColor[0], 0.5f); // not lit a second time
    // Base share: trunc(127 / 255 * 100 / 255 * 255) = 49, then the light's share on top.
    for (uint64 v = 0; v < 8; ++v) {
        EXPECT_GT(Sum(*model.Get(), v, 0), 49.0f) << v;
        EXPECT_EQ(Sum(*model.Get(), v, 0), Sum(*model.Get(), v, 2)) << v;
    }
    // The next frame's record takes the model again: the flag is cleared.
    Record(model.Get(), zadVec3(0, 0, 0), 0.5f);
    EXPECT_EQ(model->m_dwFlags & zadCorvathMXRenderResource::kFlagLitThisFrame, 0u);
}

TEST_F(LitModelTest, ASaturatedRedBaseTakesOnlyRed)
{
    const uint8 red[4] = {0, 0, 255, 255}; // B G R A
    zadRenderResourceRef<zadCorvathMXRenderResource> model(LitBoxModel(red));
    Light(zadVec3(0, 0, 0), 300.0f);
    Record(model.Get(), zadVec3(0, 0, 0), 0.0f);
    LightVisibleModels(*m_view);
    EXPECT_GT(Sum(*model.Get(), 0, 0), 100.0f);
    EXPECT_EQ(Sum(*model.Get(), 0, 1), 0.0f);
    EXPECT_EQ(Sum(*model.Get(), 0, 2), 0.0f);
}

TEST_F(LitModelTest, NoLightNoLighting)
{
    const uint8 grey[4] = {100, 100, 100, 255};
    zadRenderResourceRef<zadCorvathMXRenderResource> model(LitBoxModel(grey));
    Light(zadVec3(0, 0, 0), 300.0f)->m_bVisible = false;
    Light(zadVec3(9000, 0, 0), 300.0f);
    zadModelDrawRecord& record = Record(model.Get(), zadVec3(0, 0, 0), 0.5f);
    LightVisibleModels(*m_view);
    EXPECT_EQ(model->m_dwFlags & zadCorvathMXRenderResource::kFlagLitThisFrame, 0u);
    EXPECT_EQ(record.m_fAmbientColor[0], 0.5f);
    EXPECT_EQ(Sum(*model.Get(), 0, 0), 0.0f);
    // A model that is not vertex-lit is left alone whatever the lights.
    model->m_dwFlags &= ~zadCorvathMXRenderResource::kFlagVertexLit;
    Light(zadVec3(0, 0, 0), 300.0f);
    LightVisibleModels(*m_view);
    EXPECT_EQ(model->m_dwFlags & zadCorvathMXRenderResource::kFlagLitThisFrame, 0u);
}

} // namespace
