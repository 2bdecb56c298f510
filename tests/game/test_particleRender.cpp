// Particle drawing in the five-room world level on the recording RHI: the draw records of
// DrawParticleSprite (alpha by visibilityType, the colour step, the view scale, the camera-facing
// matrix, a frame outside its sheet), the gather (groups, visibilityType 3, start delay, trails)
// and RenderParticles on both paths (states, batches split by depth test, the instances' first
// offsets).
#include "support/screenPassFakes.h"
#include "support/cvarHelpers.h"
#include "support/imageHelpers.h"
#include "support/passLogGolden.h"
#include "support/worldPassHelpers.h"

#include "core/cvar.h"
#include "core/parser.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderUtils.h"
#include "renderer/screenRect.h"
#include "game/trails/trail.h"
#include "game/model/deferredDecals.h"
#include "game/particles/particle.h"
#include "game/particles/lensFlare.h"
#include "game/particles/particleLaser.h"
#include "game/particles/particleManagerLocal.h"
#include "game/particles/particleRender.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"
#include "renderer/sprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

const uint8 kWhite[4] = {255, 255, 255, 255};

class ParticleRender : public WorldPassTest {
protected:
    void SetUp() override
    {
        WorldPassTest::SetUp();
        LoadWorld();
        zadMath::SeedRandom(99);
        m_prefix = std::string("particles/render_") +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_";
        m_scope = std::make_unique<ScopedRecordingRHI>(m_rhi);
        m_block = std::make_unique<ScopedRenderViewBlock>();
        zadRenderResource::InitAll();
        m_rhi.log.Clear();
        // A sheet of two 16 x 8 frames on a 32 x 8 texture.
        for (int32 i = 0; i < 2; ++i) {
            m_sheet.m_sprites.Push(spriteInfo_s{i, 16 * i, 0, 16, 8, 0.5f * float(i), 0.5f * float(i + 1), 0.0f, 1.0f});
        }
        SetupWorldView(m_view, zadVec3(-150, -150, 0), 45.0f);
    }
    void TearDown() override
    {
        zadRenderResource::ReleaseAll();
        m_block.reset();
        m_scope.reset();
        WorldPassTest::TearDown();
    }

    zadStr Effect(const std::string& name, const std::string& keys)
    {
        const std::string path = m_prefix + name + ".particle";
        m_pak->Add(path, "fx [1] = { typeID = -1 { probability = 100 instances = 1 frames = 100 "
                         "scale = { 1 1 1 } scaleInc = { 1 1 1 } airFriction = 1 " +
                             keys + " } }\n");
        return zadStr(path.c_str());
    }
    zadParticle* Spawn(const zadStr& effect, const zadVec3& at, int32 alignment = -1)
    {
        zadParticle* p = zadGame::cParticles->Spawn(effect, nullptr, zadVec3(), at, zadQuat(), 0, nullptr, alignment,
                                                    0, kWhite, 0);
        if (p != nullptr) {
            p->m_pInfo->pSpriteSheet = &m_sheet;
        }
        return p;
    }
    const zadParticleDrawRecord* Record(zadParticle& p)
    {
        m_sprites.Clear();
        DrawParticleSprite(m_view, m_sprites, p);
        return m_sprites.Head() != nullptr ? &m_sprites.Head()->payload : nullptr;
    }
    std::vector<std::string> Calls(const char* prefix) const { return m_rhi.log.Matching(prefix); }

    std::unique_ptr<zadTextureRenderResource> m_texture;
    RecordingRHI m_rhi;
    std::unique_ptr<ScopedRecordingRHI> m_scope;
    std::unique_ptr<ScopedRenderViewBlock> m_block;
    sprite_s m_sheet;
    zadRenderView m_view;
    zadParticleSpriteList m_sprites;
    std::string m_prefix;
};

// The points of a 17 x 17 x 17 grid over a decal's world box that its projector reaches (inside
// the unit cube of its clip space) and that lie before the view's near plane, each handed to check
// with its window position; returns how many there were.
template <typename Check>
int32 ForEachReachedBoxPoint(const zadRenderView& view, const zadBBox& bounds, const zadMatrix& clip, Check check)
{
    const zadVec3 lo = bounds.min;
    const zadVec3 span = bounds.max - bounds.min;
    int32 reached = 0;
    constexpr int32 kSteps = 16;
    for (int32 i = 0; i <= kSteps; ++i) {
        for (int32 j = 0; j <= kSteps; ++j) {
            for (int32 k = 0; k <= kSteps; ++k) {
                const zadVec3 p =
                    lo + zadVec3(span.x * float(i), span.y * float(j), span.z * float(k)) * (1.0f / float(kSteps));
                bool inside = true;
                for (int32 a = 0; a < 3; ++a) {
                    const float v = p.x * clip.m[0][a] + p.y * clip.m[1][a] + p.z * clip.m[2][a] + clip.m[3][a];
                    inside = inside && std::fabs(v) <= 1.0f;
                }
                if (!inside || view.m_planes[FRUSTUM_NEAR].Distance(p) <= 0.0f) {
                    continue;
                }
                ++reached;
                float at[3];
                view.ProjectPoint(at, p);
                check(at[0], at[1]);
            }
        }
    }
    return reached;
}

} // namespace

// Alpha by visibilityType at a distance along the view (far plane 10000): 0 halves at 90 % and
// vanishes at the far plane, 1 peaks at half the far plane, 2 fades over the last tenth.
TEST_F(ParticleRender, AlphaFadesByVisibilityTypeAndDistance)
{
    struct Case {
        int32 type;
        float fraction;
        int32 alpha;
    };
    const Case cases[] = {{0, 0.9f, 127}, {0, 1.0f, 0}, {0, 0.5f, 255}, {1, 0.25f, 127},
                          {1, 0.5f, 255}, {2, 0.9f, 255}, {2, 0.95f, 127}, {4, 0.99f, 255}};
    const zadVec3 ahead(0.70710677f, 0.70710677f, 0.0f);
    for (const Case& c : cases) {
        const zadStr fx = Effect("alpha" + std::to_string(c.type), "visibilityType = " + std::to_string(c.type));
        zadParticle* p = Spawn(fx, m_view.m_origin + ahead * (10000.0f * c.fraction));
        ASSERT_NE(p, nullptr);
        p->m_color1.w = 1.0f;
        const zadParticleDrawRecord* r = Record(*p);
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(int32(r->instance.colour[3]), c.alpha, 3) << "type " << c.type << " at " << c.fraction;
        p->Remove();
    }
}

// The record: colours at the start (a lifetime of 0 gives the first colour), the texture rectangle
// mirrored in u, the sprite's size from its frame and the view scale, facing the camera for
// alignment 0 (code -3); a frame outside the sheet is skipped with one warning per definition.
TEST_F(ParticleRender, TheRecordCarriesColourRectangleAndACameraFacingMatrix)
{
    const zadStr fx = Effect("record", "whiteColor1 = { 1 0.5 0 } blackColor1 = { 0 0 1 } alignment = 0 "
                                       "bAdditive = 1 bDepthBuffer = 1 softness = 0.5");
    zadParticle* p = Spawn(fx, zadVec3(0, 0, 0), -1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_alignment, -3);
    p->m_lifetime = 0.0f;
    p->m_frame = 1;
    const zadParticleDrawRecord* r = Record(*p);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->depthTest, 1);
    EXPECT_EQ(r->instance.additive, 1);
    EXPECT_EQ(r->instance.colour[0], uint8(p->m_color1.x * 255.0f));
    EXPECT_FLOAT_EQ(r->instance.envColour[2], p->m_color2.z);
    EXPECT_FLOAT_EQ(r->instance.texRect[0], 1.0f) << "u at local x = -1 is the frame's right edge";
    EXPECT_FLOAT_EQ(r->instance.texRect[2], 0.5f);
    const float d = m_view.m_origin.Distance(p->m_origin);
    EXPECT_FLOAT_EQ(r->instance.softness, std::pow(std::fmax(d / 10.0f, 64.0f) * 0.5f, 1.5f));
    // Facing the camera: the quad's normal (second row) lies along the view's forward axis.
    const zadVec3 normal(r->instance.matrix[4], r->instance.matrix[5], r->instance.matrix[6]);
    const zadVec3 forward(0.70710677f, 0.70710677f, 0.0f);
    EXPECT_NEAR(std::fabs(normal.Dot(forward)) / normal.Unit(), 1.0f, 1e-3f);
    // Width: frame width 16 x 0.1 x view scale x scale.
    const float scale = Particle_GetViewScale(*p, m_view);
    EXPECT_NEAR(scale, ((47.5f - 74.0f) * 0.25f + 74.0f) / 47.5f * 0.1f, 1e-6f);
    const zadVec3 right(r->instance.matrix[0], r->instance.matrix[1], r->instance.matrix[2]);
    EXPECT_NEAR(right.Unit(), 16.0f * 0.1f * scale, 1e-4f);

    m_app.log.clear();
    p->m_frame = 2;
    EXPECT_EQ(Record(*p), nullptr);
    p->m_frame = -1;
    EXPECT_EQ(Record(*p), nullptr);
    EXPECT_EQ(std::count(m_app.log.begin(), m_app.log.end(), '\n'), 1) << m_app.log;
}

// The gather: a visible particle is queued with its trails; visibilityType 3 and a start delay
// give no sprite.
TEST_F(ParticleRender, TheGatherQueuesSpritesAndTrails)
{
    m_pak->Add("trails/render_gather.trail",
               "trail { totalTime = 100 edgeTime = 10 edges [2] = { { point1 = { 1 0 0 } } { point1 = { -1 0 0 } } } "
               "}\n");
    const zadStr plain = Effect("plain", "trail_1 = \"trails/render_gather.trail\"");
    const zadStr hidden = Effect("hidden", "visibilityType = 3");
    zadParticle* seen = Spawn(plain, zadVec3(0, 0, 0));
    zadParticle* modelOnly = Spawn(hidden, zadVec3(10, 0, 0));
    zadParticle* waiting = Spawn(plain, zadVec3(0, 10, 0));
    ASSERT_NE(seen, nullptr);
    ASSERT_NE(modelOnly, nullptr);
    ASSERT_NE(waiting, nullptr);
    waiting->m_startDelay = 5.0f;
    zadCorvathLocalSubView* view = AddView(0, zadVec3(-150, -150, 0), 45.0f);
    SubView_GetList().BuildSubViews();
    Particles_GatherSubView(*view);
    ASSERT_EQ(view->m_sprites.Count(), 1);
    EXPECT_EQ(view->m_sprites.Head()->payload.definition, seen->m_pInfo);
    ASSERT_EQ(view->m_trails.Count(), 1);
    EXPECT_EQ(view->m_trails.Head()->payload, seen->m_trails.Next()->Owner());
}

// The linear depth is made for the sprites only when one of them is soft: hard sprites, blended
// or additive, leave the frame free to be drawn straight into the window.
TEST_F(ParticleRender, OnlyASoftSpriteMakesTheFrameReadTheLinearDepth)
{
    struct Case {
        std::vector<const char*> keys; // one sprite each
        bool reads;
    };
    const Case cases[] = {
        {{}, false},
        {{"bDepthBuffer = 1", "bAdditive = 1"}, false},
        {{"bDepthBuffer = 1 softness = 0.2"}, true},
        {{"bAdditive = 1", "bDepthBuffer = 1", "bDepthBuffer = 1 softness = 0.2"}, true},
    };
    int32 index = 0;
    for (const Case& c : cases) {
        zadCorvathLocalSubView subView;
        subView.m_view.Assign(m_view);
        for (const char* keys : c.keys) {
            const std::string name = "linear" + std::to_string(index++);
            zadParticle* p = Spawn(Effect(name, keys), zadVec3(0, 0, 0));
            ASSERT_NE(p, nullptr) << keys;
            DrawParticleSprite(m_view, subView.m_sprites, *p);
        }
        SCOPED_TRACE(testing::Message() << c.keys.size() << " sprites");
        ASSERT_EQ(subView.m_sprites.Count(), int32(c.keys.size()));
        EXPECT_EQ(subView.ReadsLinearDepth(false), c.reads);
        EXPECT_TRUE(subView.ReadsLinearDepth(true)); // the motion blur reads it regardless
    }
}

// A frame block that is nearly full (as a full particle pool with long trails leaves it): the
// gather and the trail drawing take no frame data past the effects' reserve, so the frame never
// dies of exhaustion; what does not fit is not drawn and one warning tells of it.
TEST_F(ParticleRender, AShortFrameBlockDrawsFewerEffectsAndNeverOverflows)
{
    m_pak->Add("trails/render_short.trail",
               "trail { totalTime = 100 edgeTime = 10 edges [2] = { { point1 = { 1 0 0 } } { point1 = { -1 0 0 } } } "
               "}\n");
    const zadStr fx = Effect("short", "trail_1 = \"trails/render_short.trail\"");
    for (int i = 0; i < 40; ++i) {
        zadParticle* p = Spawn(fx, zadVec3(float(i % 8), float(i / 8), 0));
        ASSERT_NE(p, nullptr);
        p->m_origin = zadVec3(float(i % 8) + 20.0f, float(i / 8) + 20.0f, 0);
    }
    zadGame::cTrails->UpdateTrails();
    zadCorvathLocalSubView* view = AddView(0, zadVec3(-150, -150, 0), 45.0f);
    SubView_GetList().BuildSubViews();
    zadRenderCommandList& commands = Render_GetCommandList();
    // With room: every sprite and trail.
    Particles_GatherSubView(*view);
    const int32 allSprites = view->m_sprites.Count();
    const int32 allTrails = view->m_trails.Count();
    ASSERT_GE(allSprites, 4);
    ASSERT_GE(allTrails, 4);

    // The block filled up to room for a few records past the reserve.
    view->m_sprites.Clear();
    view->m_trails.Clear();
    const uint64 spare = 4 * zadRenderCommandList::kAlignment;
    const uint64 left = commands.GetFrameDataLeft();
    ASSERT_GT(left, kParticleFrameDataReserve + spare);
    ASSERT_NE(commands.AllocateFromFrameData(left - kParticleFrameDataReserve - spare), nullptr);
    m_app.log.clear();
    Particles_GatherSubView(*view);
    EXPECT_LT(view->m_sprites.Count() + view->m_trails.Count(), allSprites + allTrails);
    EXPECT_GE(commands.GetFrameDataLeft(), kParticleFrameDataReserve) << "the gather ate into the reserve";
    view->m_commands.Clear();
    DrawTrails(*view);
    EXPECT_GE(commands.GetFrameDataLeft(), kParticleFrameDataReserve / 2) << "the trails ate into the reserve";
    EXPECT_EQ(m_app.log.find("Exceeded max allocated memory"), std::string::npos) << m_app.log;
    EXPECT_NE(m_app.log.find("the frame data is short"), std::string::npos) << m_app.log;
    // Drawing what was kept works; one warning in all.
    SubView_ExecuteCommands(view->m_commands);
    Particles_GatherSubView(*view);
    EXPECT_EQ(m_app.log.find("the frame data is short"), m_app.log.rfind("the frame data is short")) << m_app.log;
}

// Trail drawing on the recording device: one command a trail between the pass's begin and end;
// a profile of four lines draws three quads a segment between two edges, four with loop (the last
// line joined to the first), and a profile of one line draws nothing.
TEST_F(ParticleRender, TrailsDrawThreeQuadsASegmentFourWithLoopAndNoneForOneLine)
{
    const std::string four = "edges [4] = { { point1 = { 1 0 0 } } { point1 = { 0 1 0 } } { point1 = { -1 0 0 } } "
                             "{ point1 = { 0 -1 0 } } }";
    struct Case {
        const char* name;
        std::string keys;
        int quadsPerSegment;
    };
    const Case cases[] = {
        {"open", four, 3},
        {"loop", "loop = 1 " + four, 4},
        {"single", "edges [1] = { { point1 = { 1 0 0 } } }", 0},
    };
    zadCorvathLocalSubView* view = AddView(0, zadVec3(-150, -150, 0), 45.0f);
    SubView_GetList().BuildSubViews();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string("trails/render_") + c.name + ".trail";
        m_pak->Add(file, "trail { totalTime = 100 edgeTime = 10 " + c.keys + " }\n");
        const zadStr fx = Effect(std::string("trail_") + c.name, "trail_1 = \"" + file + "\"");
        zadParticle* p = Spawn(fx, zadVec3(0, 0, 0));
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->m_trails.Next(), &p->m_trails);
        zadTrail* trail = p->m_trails.Next()->Owner();
        // A third edge a tic later: two segments.
        p->m_origin = zadVec3(20, 20, 0);
        zadGame::cTrails->UpdateTrails();
        const int segments = trail->CountEdges() - 1;
        ASSERT_GE(segments, 1);
        view->m_trails.Clear();
        view->m_commands.Clear();
        *view->m_trails.Add() = trail;
        const int32 before = view->m_commands.Count();
        DrawTrails(*view);
        EXPECT_EQ(view->m_commands.Count() - before, c.quadsPerSegment > 0 ? 3 : 2) << "begin, the trail, end";
        m_rhi.log.Clear();
        SubView_ExecuteCommands(view->m_commands);
        int indices = 0;
        for (const std::string& draw : Calls("state.DrawIndexedVertexBuffer")) {
            int primitive = 0, vb = 0, ib = 0, attributes = 0, count = 0, first = 0;
            ASSERT_EQ(std::sscanf(draw.c_str(), "state.DrawIndexedVertexBuffer(%d,%d,%d,%d,%d,%d)", &primitive, &vb,
                                  &ib, &attributes, &count, &first),
                      6)
                << draw;
            indices += count;
        }
        EXPECT_EQ(indices, 6 * c.quadsPerSegment * segments) << segments << " segments";
        EXPECT_EQ(Calls("shader.Bind(progs/trail)").size(), c.quadsPerSegment > 0 ? 1u : 0u);
        p->Remove();
    }
}

// Trails of the same parameters, texture and culling draw in one call, whatever their order in
// the list: two trails of one look around one of another give two draws, each of the quads of its
// trails, every index naming a vertex its draw added.
TEST_F(ParticleRender, TrailsOfOneLookDrawInOneCall)
{
    const std::string four = "edges [4] = { { point1 = { 1 0 0 } } { point1 = { 0 1 0 } } { point1 = { -1 0 0 } } "
                             "{ point1 = { 0 -1 0 } } }";
    m_pak->Add("trails/render_lookA.trail", "trail { totalTime = 100 edgeTime = 10 " + four + " }\n");
    m_pak->Add("trails/render_lookB.trail",
               "trail { totalTime = 100 edgeTime = 10 whiteColor = { 0 255 0 } " + four + " }\n");
    const zadStr fxA = Effect("lookA", "trail_1 = \"trails/render_lookA.trail\"");
    const zadStr fxB = Effect("lookB", "trail_1 = \"trails/render_lookB.trail\"");
    zadCorvathLocalSubView* view = AddView(0, zadVec3(-150, -150, 0), 45.0f);
    SubView_GetList().BuildSubViews();
    std::vector<zadParticle*> owners;
    for (const zadStr* fx : {&fxA, &fxB, &fxA}) {
        zadParticle* p = Spawn(*fx, zadVec3(float(owners.size()) * 30.0f, 0, 0));
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->m_trails.Next(), &p->m_trails);
        owners.push_back(p);
    }
    for (zadParticle* p : owners) {
        p->m_origin += zadVec3(0, 20, 20);
    }
    zadGame::cTrails->UpdateTrails();
    view->m_trails.Clear();
    view->m_commands.Clear();
    int segments = 0;
    for (zadParticle* p : owners) {
        zadTrail* trail = p->m_trails.Next()->Owner();
        segments += trail->CountEdges() - 1;
        *view->m_trails.Add() = trail;
    }
    DrawTrails(*view);
    EXPECT_EQ(view->m_commands.Count(), 4) << "begin, two sets, end";
    m_rhi.log.Clear();
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    const uint32 firstVertex = batch.GetVertexCount();
    const uint32 firstIndex = batch.GetIndexCount();
    SubView_ExecuteCommands(view->m_commands);
    const std::vector<std::string> draws = Calls("state.DrawIndexedVertexBuffer");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(Calls("uniform.Update(TrailParams").size(), 2u);
    EXPECT_EQ(batch.GetIndexCount() - firstIndex, uint32(6 * 3 * segments));
    for (uint32 i = firstIndex; i < batch.GetIndexCount(); ++i) {
        ASSERT_GE(batch.GetIndices()[i], firstVertex);
        ASSERT_LT(batch.GetIndices()[i], batch.GetVertexCount());
    }
    for (zadParticle* p : owners) {
        p->Remove();
    }
}

// Both paths on the recording device: the pass's states, one draw per batch of one depth test
// (and texture) holding every such record, back to front, with the instances' first offsets; soft
// and hard records draw apart, a soft batch with the program that fades and the others with the one
// that does not; on OpenGL the immediate batch draws each batch, and records whose block values
// differ (softness, environment colour) draw apart, each with its own values; equal values are
// uploaded once.
TEST_F(ParticleRender, BatchesHoldEveryRecordOfADepthTestOnBothPaths)
{
    const zadStr depth = Effect("depth", "bDepthBuffer = 1");
    const zadStr flat = Effect("flat", "");
    // Farthest first: two depth-tested, one not, one depth-tested again.
    zadParticle* a = Spawn(depth, zadVec3(400, 400, 0));
    zadParticle* b = Spawn(depth, zadVec3(300, 300, 0));
    zadParticle* c = Spawn(flat, zadVec3(200, 200, 0));
    zadParticle* d = Spawn(depth, zadVec3(100, 100, 0));
    for (zadParticle* p : {d, c, b, a}) {
        ASSERT_NE(p, nullptr);
        DrawParticleSprite(m_view, m_sprites, *p);
    }
    ASSERT_EQ(m_sprites.Count(), 4);
    for (const char* family : {"vulkan", "opengl"}) {
        SCOPED_TRACE(family);
        const std::string saved = r_rhirenderfamily.GetString();
        r_rhirenderfamily.Set(family);
        m_rhi.log.Clear();
        RenderParticles(m_view, m_sprites, nullptr);
        r_rhirenderfamily.Set(saved.c_str());
        const std::vector<std::string> depthCalls = Calls("state.EnableDepthTest");
        // Set on, then one per batch (the three depth-tested, then the other), then restored on.
        const std::vector<std::string> expected = {"state.EnableDepthTest(1)", "state.EnableDepthTest(1)",
                                                   "state.EnableDepthTest(0)", "state.EnableDepthTest(1)"};
        EXPECT_EQ(depthCalls, expected);
        if (std::string(family) == "vulkan") {
            const std::vector<std::string> draws = Calls("state.DrawInstancedGeometry");
            ASSERT_EQ(draws.size(), 2u);
            EXPECT_NE(draws[0].find(",3,6,0,0)"), std::string::npos) << draws[0];
            EXPECT_NE(draws[1].find(",1,6,0,3)"), std::string::npos) << draws[1];
            EXPECT_EQ(Calls("shader.Bind"), std::vector<std::string>{"shader.Bind(progs/particle_instanced_hard)"});
        } else {
            EXPECT_TRUE(Calls("state.DrawInstancedGeometry").empty());
            EXPECT_EQ(Calls("state.DrawIndexedVertexBuffer").size(), 2u);
            // Neither batch is soft: the program without the fade, bound once, and the two
            // batches' equal block values uploaded once.
            EXPECT_EQ(Calls("shader.Bind"), std::vector<std::string>{"shader.Bind(progs/particle_hard)"});
            EXPECT_EQ(Calls("uniform.Update(ParticleParams").size(), 1u);
        }
    }

    // The middle of three records of one texture and depth test has another softness and environment
    // colour; it draws in a batch of its own, on OpenGL with its block values, and the outer two share
    // one (the instanced path reads the values per instance and splits only by softness or none).
    zadParticleSpriteList mixed;
    for (zadParticle* p : {a, b, d}) {
        DrawParticleSprite(m_view, mixed, *p);
    }
    ASSERT_EQ(mixed.Count(), 3);
    zadParticleInstance& odd = mixed.Head()->pNext->payload.instance;
    odd.softness = 7.0f;
    odd.envColour[0] = 0.5f;
    struct Case {
        const char* family;
        size_t draws;
        size_t paramUpdates;
        std::vector<std::string> programs;
        std::vector<std::string> instancedDraws; // the instances' count and first offset
    };
    // The soft record's batch (drawn second: the batches go farthest record first) takes the
    // program with the fade, the other one the program without.
    const Case mixedCases[] = {
        {"vulkan",
         2,
         0,
         {"shader.Bind(progs/particle_instanced_hard)", "shader.Bind(progs/particle_instanced)"},
         {",2,6,0,0)", ",1,6,0,2)"}},
        {"opengl", 2, 2, {"shader.Bind(progs/particle_hard)", "shader.Bind(progs/particle)"}, {}},
    };
    for (const Case& c : mixedCases) {
        SCOPED_TRACE(c.family);
        const std::string saved = r_rhirenderfamily.GetString();
        r_rhirenderfamily.Set(c.family);
        m_rhi.log.Clear();
        RenderParticles(m_view, mixed, nullptr);
        r_rhirenderfamily.Set(saved.c_str());
        EXPECT_EQ(Calls("state.DrawInstancedGeometry").size() + Calls("state.DrawIndexedVertexBuffer").size(), c.draws);
        EXPECT_EQ(Calls("uniform.Update(ParticleParams").size(), c.paramUpdates);
        EXPECT_EQ(Calls("shader.Bind"), c.programs);
        const std::vector<std::string> draws = Calls("state.DrawInstancedGeometry");
        ASSERT_EQ(draws.size(), c.instancedDraws.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            EXPECT_NE(draws[i].find(c.instancedDraws[i]), std::string::npos) << draws[i];
        }
    }
}

// The recorded calls of RenderParticles on both paths, two frames each, against golden text: the
// states, the program, the view block, the depth on unit 1, one batch per depth test and texture
// in the order of its farthest record, the first-instance offsets, and the
// ring advancing a slot a frame (the slot's index buffer changes; buffers are named by first
// appearance, as the ring's position depends on what drew before).
TEST_F(ParticleRender, RenderParticlesTraceOnBothPathsMatchesItsGolden)
{
    sprite_s sheetA;
    sprite_s sheetB;
    zadTextureRenderResource textureA;
    zadTextureRenderResource textureB;
    for (zadTextureRenderResource* t : {&textureA, &textureB}) {
        t->m_pTexture.Assign(zadRHI::cState->Create2DTexture(nullptr, 0, 0, 0, 0, 32, 8, 1, 1));
    }
    for (sprite_s* sheet : {&sheetA, &sheetB}) {
        sheet->m_sprites.Push(spriteInfo_s{0, 0, 0, 16, 8, 0.0f, 0.5f, 0.0f, 1.0f});
    }
    sheetA.m_texture.Assign(&textureA);
    sheetB.m_texture.Assign(&textureB);
    const zadStr depthA = Effect("depthA", "bDepthBuffer = 1");
    const zadStr depthB = Effect("depthB", "bDepthBuffer = 1");
    const zadStr flatA = Effect("flatA", "");
    struct Case {
        const zadStr* effect;
        sprite_s* sheet;
        zadVec3 at;
    };
    // Gather order; the view stands at (-150, -150, 0). The two at (250, 250, +-40) are at one
    // distance, in batches of their own textures.
    const Case cases[] = {
        {&depthA, &sheetA, zadVec3(100, 100, 0)},  {&depthB, &sheetB, zadVec3(250, 250, 40)},
        {&depthA, &sheetA, zadVec3(250, 250, -40)}, {&flatA, &sheetA, zadVec3(50, 50, 0)},
        {&depthA, &sheetA, zadVec3(400, 400, 0)},  {&depthA, &sheetA, zadVec3(-100, -100, 0)},
    };
    std::vector<zadParticle*> spawned;
    for (const Case& c : cases) {
        zadParticle* p = Spawn(*c.effect, c.at);
        ASSERT_NE(p, nullptr);
        p->m_pInfo->pSpriteSheet = c.sheet;
        spawned.push_back(p);
    }
    for (zadParticle* p : spawned) {
        DrawParticleSprite(m_view, m_sprites, *p);
    }
    ASSERT_EQ(m_sprites.Count(), 6);
    std::string text;
    for (const char* family : {"vulkan", "opengl"}) {
        const std::string saved = r_rhirenderfamily.GetString();
        r_rhirenderfamily.Set(family);
        m_rhi.log.Clear();
        RenderParticles(m_view, m_sprites, nullptr);
        m_rhi.log.Add("-- next frame");
        RenderParticles(m_view, m_sprites, nullptr);
        r_rhirenderfamily.Set(saved.c_str());
        text += std::string("== ") + family + "\n" + Normalise(m_rhi.log.Calls());
    }
    // The instanced draws name the ring slot's index buffer: by first appearance.
    std::map<std::string, std::string> names;
    std::string named;
    const std::regex instanced("(state\\.DrawInstancedGeometry\\([0-9]+,[0-9]+,)([0-9]+)(,.*)");
    std::istringstream lines(text);
    std::vector<std::string> slots;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, instanced)) {
            const std::string key = m[2].str();
            if (!names.count(key)) {
                names[key] = "ring" + std::to_string(names.size() + 1);
            }
            slots.push_back(names[key]);
            line = m[1].str() + names[key] + m[3].str();
        }
        named += line + "\n";
    }
    // Three batches a frame on the instanced path, in the order of their farthest record:
    // depth-tested A (four, far to near), depth-tested B, flat A.
    ASSERT_EQ(slots.size(), 2u * 3u) << named;
    EXPECT_EQ(slots.front(), "ring1");
    EXPECT_EQ(slots.back(), "ring2") << "the second frame draws from the next slot of the ring";
    EXPECT_TRUE(MatchesGoldenText("renderParticles", named, "particleRender"));
    sheetA.m_texture.Reset();
    sheetB.m_texture.Reset();
}

// Laser beams: no beam without a firer object; a beam runs from the firer's muzzle along its
// forward axis to the wall, traced once per drawn frame, through the sheet's frames over the
// particle's life (the first at the start, the last at the end); it goes on the tic after its
// firer is removed, and every beam goes on "OnGameStateStop".
TEST_F(ParticleRender, LaserBeamsFollowTheirFirerAndEndWithIt)
{
    zadCorvathLaserManagerLocal& lasers = LaserManagerLocal();
    lasers.RemoveAllBeams();
    sprite_s sheet;
    for (int32 i = 0; i < 8; ++i) {
        sheet.m_sprites.Push(spriteInfo_s{i, 16 * i, 0, 16, 64, float(i) / 8.0f, float(i + 1) / 8.0f, 0.0f, 1.0f});
    }
    // The drawing steps hold the texture until the sub-view goes, after the test's body.
    m_texture = std::make_unique<zadTextureRenderResource>();
    sheet.m_texture.Assign(m_texture.get());
    const zadStr fx = Effect("laser", "frames = 40");
    zadParticle* particle = Spawn(fx, zadVec3(0, 0, 0));
    ASSERT_NE(particle, nullptr);
    EXPECT_EQ(lasers.AddBeam(nullptr, particle, &sheet), nullptr);

    zadCorvathObject* firer = Make<zadCorvathObject>(zadVec3(-150, -150, 0), 0);
    firer->m_yaw = 0.0f; // facing +y
    zadCorvathLaserBeam* beam = lasers.AddBeam(firer, particle, &sheet);
    ASSERT_NE(beam, nullptr);
    zadCorvathLocalSubView* view = AddView(0, zadVec3(-150, -150, 0), 45.0f);
    SubView_GetList().BuildSubViews();
    particle->m_lifetime = 40.0f;
    lasers.Draw(*view);
    EXPECT_EQ(beam->frame, 0u);
    EXPECT_EQ(view->m_lateCommands.Count(), 2) << "the beam and the end step";
    EXPECT_EQ(beam->hitPoint.x, -150.0f);
    EXPECT_GT(beam->hitPoint.y, -150.0f);
    EXPECT_LT(beam->hitPoint.y, -150.0f + 32768.0f) << "stopped by the room's north wall";
    const zadVec3 traced = beam->hitPoint;
    particle->m_lifetime = 0.0f;
    beam->hitPoint = zadVec3(1, 2, 3);
    lasers.Draw(*view);
    EXPECT_EQ(beam->frame, 7u) << "the last sprite, never one past it";
    EXPECT_EQ(beam->hitPoint.x, 1.0f) << "traced once per drawn frame";
    lasers.EndFrame();
    lasers.Draw(*view);
    EXPECT_EQ(beam->hitPoint.y, traced.y);

    lasers.Tick();
    EXPECT_EQ(lasers.GetActiveCount(), 1);
    firer->Remove();
    lasers.Tick();
    EXPECT_EQ(lasers.GetActiveCount(), 0);
    EXPECT_EQ(lasers.GetUsedCount(), 0);

    zadCorvathObject* other = Make<zadCorvathObject>(zadVec3(-150, -150, 0), 0);
    ASSERT_NE(lasers.AddBeam(other, particle, &sheet), nullptr);
    zadDelegateTable::GetGlobal().Execute("OnGameStateStop");
    EXPECT_EQ(lasers.GetActiveCount(), 0);
    EXPECT_GE(lasers.GetFreeCount(), 1);
    sheet.m_texture.Reset();
}

// The flare file: elements and their keys, colours as bytes (300 is 44), the element count's cap
// and a negative count refused with warnings, and a syntax error as a message.
TEST_F(ParticleRender, FlareFilesAreReadWithinTheirLimits)
{
    struct Case {
        const char* text;
        uint32 elements;
        bool ok;
        const char* warning;
    };
    std::string many = "numlensflares 70 {";
    for (int i = 0; i < 64; ++i) {
        many += " { scale 1 }";
    }
    many += " }";
    const Case cases[] = {
        {"numlensflares 2 { { spriteindex 1 scale 2.5 offset 3 color 300 20 20 } { } }", 2, true, ""},
        {many.c_str(), 64, true, "numlensflares 70 is more than 64"},
        {"numlensflares -2 { }", 0, true, "numlensflares -2 is negative"},
        {"numlensflares 1 { scale 2 }", 0, false, "Expected {"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = "lensflares/render_" + std::to_string(n++) + ".zlf";
        m_pak->Add(path, std::string(c.text) + "\n");
        m_app.log.clear();
        zadScopedParser parser;
        zadLexer* lexer = parser->OpenPreprocessed(path.c_str(), nullptr);
        ASSERT_NE(lexer, nullptr);
        zadCorvathLensFlare flare;
        zadStr error;
        EXPECT_EQ(LensFlare_Read(flare, lexer, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(flare.elements.Length(), c.elements) << c.text;
            EXPECT_TRUE(m_app.Contains(c.warning)) << m_app.log;
        } else {
            EXPECT_NE(std::string(error.c_str()).find(c.warning), std::string::npos) << error.c_str();
        }
        if (n == 1) {
            ASSERT_EQ(flare.elements.Length(), 2u);
            EXPECT_EQ(flare.elements[0].colour[0], 44);
            EXPECT_EQ(flare.elements[0].colour[1], 20);
            EXPECT_EQ(flare.elements[0].colour[3], 255);
            EXPECT_EQ(flare.elements[0].spriteindex, 1);
            EXPECT_EQ(flare.elements[0].scale, 2.5f);
        }
    }
}

// A flare's elements run from the particle's place on the screen towards and past the centre in
// equal steps of 0.4 of the way (0, 120, 240, 360 pixels for a particle 300 pixels left of the
// centre at its height), at the centre all on the particle; a particle behind a wall has none.
TEST_F(ParticleRender, FlareElementsStepTowardsTheCentreAndHideBehindWalls)
{
    m_pak->Add("lensflares/render_steps.zlf",
               "numlensflares 4 { { scale 4 } { scale 4 } { scale 4 } { scale 4 } }\n");
    LensFlareManager().LoadLensFlares();
    zadCorvathLensFlare* flare = LensFlareManager().Find("lensflares/render_steps.zlf");
    ASSERT_NE(flare, nullptr);
    flare->sheet = &m_sheet;
    const zadStr fx = Effect("flare", "bLensFlares = 1 lensflare = \"lensflares/render_steps.zlf\"");
    zadCorvathLocalSubView* view = AddView(0, zadVec3(-150, -150, 0), 45.0f);
    SubView_GetList().BuildSubViews();
    const zadVec3 ahead(0.70710677f, 0.70710677f, 0.0f);
    const zadVec3 left(-0.70710677f, 0.70710677f, 0.0f);
    struct Case {
        float side; // world units to the left at 100 units ahead
        bool shown;
    };
    for (const Case& c : {Case{0.0f, true}, Case{60.0f, true}}) {
        zadParticle* p = Spawn(fx, view->m_view.m_origin + ahead * 100.0f + left * c.side);
        ASSERT_NE(p, nullptr);
        view->m_lateCommands.Clear();
        m_rhi.log.Clear();
        LensFlareManager().DrawParticleFlare(*view, p);
        float at[3];
        view->m_view.ProjectPoint(at, p->m_origin);
        ASSERT_EQ(view->m_lateCommands.Count(), 1) << "the four elements in one command";
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        const uint32 first = batch.GetVertexCount();
        SubView_ExecuteCommands(view->m_lateCommands);
        ASSERT_EQ(batch.GetVertexCount(), first + 16) << "four vertices an element";
        EXPECT_EQ(Calls("state.DrawIndexedVertexBuffer").size(), 1u) << "one draw a flare";
        const float step = 0.4f * (320.0f - at[0]);
        for (uint32 i = 0; i < 4; ++i) {
            const zadBatchedVertex& v = batch.GetVertices()[first + 4 * i];
            EXPECT_NEAR(v.x + 8.0f, at[0] + step * float(i), 0.01f) << c.side << " element " << i;
            EXPECT_NEAR(v.y + 8.0f, at[1], 0.01f);
        }
        p->Remove();
    }
    // Behind the hall's east wall, seen through no doorway: no flare.
    zadParticle* hidden = Spawn(fx, zadVec3(450, 350, 0));
    ASSERT_NE(hidden, nullptr);
    view->m_lateCommands.Clear();
    LensFlareManager().DrawParticleFlare(*view, hidden);
    EXPECT_EQ(view->m_lateCommands.Count(), 0);
    hidden->Remove();

    // A gather's flares of one texture with nothing recorded between them draw in the first one's
    // command, in their order, in one call; another texture, or a late command between, starts
    // another command.
    m_pak->Add("lensflares/render_other.zlf", "numlensflares 1 { { scale 4 } }\n");
    LensFlareManager().LoadLensFlares();
    zadCorvathLensFlare* other = LensFlareManager().Find("lensflares/render_other.zlf");
    ASSERT_NE(other, nullptr);
    sprite_s otherSheet;
    otherSheet.m_sprites = m_sheet.m_sprites;
    otherSheet.m_texture.Assign(Render_GetWhiteTexture());
    other->sheet = &otherSheet;
    const zadStr otherFx = Effect("flareOther", "bLensFlares = 1 lensflare = \"lensflares/render_other.zlf\"");
    zadParticle* near = Spawn(fx, view->m_view.m_origin + ahead * 100.0f);
    zadParticle* far = Spawn(fx, view->m_view.m_origin + ahead * 100.0f + left * 60.0f);
    zadParticle* third = Spawn(otherFx, view->m_view.m_origin + ahead * 100.0f + left * 30.0f);
    zadParticle* fourth = Spawn(otherFx, view->m_view.m_origin + ahead * 100.0f + left * 20.0f);
    for (zadParticle* p : {near, far, third, fourth}) {
        ASSERT_NE(p, nullptr);
    }
    view->m_lateCommands.Clear();
    m_rhi.log.Clear();
    zadLensFlareRun run;
    LensFlareManager().DrawParticleFlare(*view, near, &run);
    LensFlareManager().DrawParticleFlare(*view, far, &run);
    EXPECT_EQ(view->m_lateCommands.Count(), 1) << "two flares of one texture in one command";
    LensFlareManager().DrawParticleFlare(*view, third, &run);
    EXPECT_EQ(view->m_lateCommands.Count(), 2) << "another texture in a command of its own";
    SubView_AddCommand(view->m_lateCommands, []() {});
    LensFlareManager().DrawParticleFlare(*view, fourth, &run);
    EXPECT_EQ(view->m_lateCommands.Count(), 4) << "a command between: a new one";
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    const uint32 first = batch.GetVertexCount();
    SubView_ExecuteCommands(view->m_lateCommands);
    EXPECT_EQ(batch.GetVertexCount(), first + 4 * (4 + 4 + 1 + 1));
    const std::vector<std::string> draws = Calls("state.DrawIndexedVertexBuffer");
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_NE(draws[0].find(",3,48,"), std::string::npos) << "both flares' eight elements: " << draws[0];
    // The first command's vertices: the near flare's four elements, then the far one's.
    float at[3];
    view->m_view.ProjectPoint(at, near->m_origin);
    EXPECT_NEAR(batch.GetVertices()[first].x + 8.0f, at[0], 0.01f);
    view->m_view.ProjectPoint(at, far->m_origin);
    EXPECT_NEAR(batch.GetVertices()[first + 16].x + 8.0f, at[0], 0.01f);
    other->sheet = nullptr;
}

// A decal's screen rectangle is that of the box its projector draws into (the program leaves every
// other pixel as it is), not that of its volume's world box: it holds the projection of every
// point the projector reaches, lies inside the volume's rectangle, and for a decal turned away
// from the world's axes or narrower than it is long is a good deal smaller. A decal whose box
// reaches behind the eye keeps the volume's rectangle.
TEST_F(ParticleRender, ADecalsRectangleBoundsWhatItsProjectorReaches)
{
    zadRenderView view;
    SetupWorldView(view, zadVec3(0, 0, 64), 0.0f);
    zadMatrix axes;
    axes.FromQuat(view.m_rotation);
    const zadVec3 ahead(axes.m[1][0], axes.m[1][1], axes.m[1][2]);
    const zadVec3 side(axes.m[0][0], axes.m[0][1], axes.m[0][2]);
    struct Case {
        const char* name;
        float distance; // of the projector ahead of the eye
        zadVec3 way;    // the projection direction
        float width, height, depth;
        float mostShare; // of the volume's rectangle the narrowed one may cover
    };
    const zadVec3 down(0.0f, 0.0f, -1.0f);
    const Case cases[] = {
        {"straight down on the floor", 300.0f, down, 16.0f, 16.0f, 45.0f, 0.5f},
        {"slanting into the floor", 300.0f, down + ahead * 0.7f + side * 0.5f, 16.0f, 16.0f, 45.0f, 0.5f},
        {"slanting into a wall ahead", 200.0f, ahead + side * 0.6f + down * 0.4f, 16.0f, 16.0f, 45.0f, 0.5f},
        {"long and narrow", 250.0f, ahead + side, 4.0f, 40.0f, 20.0f, 0.5f},
        {"around the eye", 0.0f, ahead + side * 0.3f, 64.0f, 64.0f, 128.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearDeferredDecals();
        zadQuat q;
        q.RotationBetween(c.way, zadVec3(0.0f, 1.0f, 0.0f));
        AddDeferredDecal(view.m_origin + ahead * c.distance - c.way * (c.depth * 0.5f), q, 0.7f, c.width, c.height,
                         c.depth);
        zadCorvathLocalSubView subView;
        subView.m_view.Assign(view);
        GatherDeferredDecals(subView);
        ASSERT_EQ(subView.m_decals.Count(), 1);
        const zadDeferredDecalDrawRecord& record = subView.m_decals.Head()->payload;
        const float* r = record.m_rect;
        zadScreenRect volume;
        Render_ProjectBoxToScreenRect(volume, view, record.m_bounds);
        EXPECT_GE(r[0], volume.minX);
        EXPECT_GE(r[1], volume.minY);
        EXPECT_LE(r[2], volume.maxX);
        EXPECT_LE(r[3], volume.maxY);
        const float volumeArea = (volume.maxX - volume.minX) * (volume.maxY - volume.minY);
        EXPECT_LE(DeferredDecal_ScreenArea(record), c.mostShare * volumeArea);
        // Points of the volume's world box the projector reaches (its clip space's unit cube) land
        // in the rectangle.
        const int32 reached = ForEachReachedBoxPoint(
            view, record.m_bounds, record.m_projector.m_matrices.clip, [&](float x, float y) {
                EXPECT_TRUE(x >= r[0] - 0.01f && x <= r[2] + 0.01f && y >= r[1] - 0.01f && y <= r[3] + 0.01f)
                    << x << ", " << y << " outside " << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
            });
        EXPECT_GT(reached, 0);
    }
    ClearDeferredDecals();
}

// The decal program takes the offset from the eye through the volume matrix it is given, with no
// divide by w: that matrix maps eye + v as the record's clip matrix maps the world point, and its
// last column is (0, 0, 0, 1) (the projector is orthographic), for decals near and far from the
// world's origin, turned and not.
TEST_F(ParticleRender, TheDecalProgramsVolumeMatrixTakesTheOffsetFromTheEye)
{
    struct Case {
        const char* name;
        zadVec3 eye;
        zadVec3 at; // the projector
        zadVec3 way;
        float width, height, depth;
    };
    const Case cases[] = {
        {"down on a floor near the origin", zadVec3(0, 0, 64), zadVec3(40, 300, 20), zadVec3(0, 0, -1), 16, 16, 45},
        {"slanting into a far wall", zadVec3(3000, -2500, 900), zadVec3(3400, -2100, 880), zadVec3(1, 0.6f, -0.4f),
         24, 10, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zadQuat q;
        q.RotationBetween(c.way, zadVec3(0.0f, 1.0f, 0.0f));
        zadDeferredDecal decal;
        zadDeferredDecal::SetupProjector(decal, c.at, q, c.width, c.height, c.depth);
        const zadMatrix& clip = decal.m_projector.m_matrices.clip;
        zadMatrix eyeMatrix;
        DeferredDecal_EyeVolumeMatrix(eyeMatrix, clip, c.eye);
        EXPECT_EQ(eyeMatrix.m[0][3], 0.0f);
        EXPECT_EQ(eyeMatrix.m[1][3], 0.0f);
        EXPECT_EQ(eyeMatrix.m[2][3], 0.0f);
        EXPECT_EQ(eyeMatrix.m[3][3], 1.0f);
        const zadVec3 offsets[] = {c.at - c.eye, c.at - c.eye + zadVec3(c.width * 0.4f, 3.0f, -c.height * 0.4f),
                                   zadVec3(10, 20, -5)};
        for (const zadVec3& v : offsets) {
            const zadVec3 p = c.eye + v;
            for (int32 a = 0; a < 3; ++a) {
                const float world = p.x * clip.m[0][a] + p.y * clip.m[1][a] + p.z * clip.m[2][a] + clip.m[3][a];
                const float fromEye =
                    v.x * eyeMatrix.m[0][a] + v.y * eyeMatrix.m[1][a] + v.z * eyeMatrix.m[2][a] + eyeMatrix.m[3][a];
                EXPECT_NEAR(fromEye, world, 1e-3f * (1.0f + std::fabs(world))) << "axis " << a;
            }
        }
        // The stencil marks the box the projector draws into, a little larger, in the corner order
        // the box drawing takes (zadBBox::GetCorners): each corner lands on its corner of the clip cube.
        zadDeferredDecalDrawRecord record;
        record.m_projector.Assign(decal.m_projector);
        record.m_volume = decal.m_volume;
        zadVec3 box[8];
        DeferredDecal_StencilBox(box, record);
        zadBBox cube;
        cube.min = zadVec3(-1.02f, -1.02f, -1.02f);
        cube.max = zadVec3(1.02f, 1.02f, 1.02f);
        zadVec3 expected[8];
        cube.GetCorners(expected);
        for (int32 i = 0; i < 8; ++i) {
            const zadVec3& p = box[i];
            const float at[3] = {expected[i].x, expected[i].y, expected[i].z};
            for (int32 a = 0; a < 3; ++a) {
                const float inClip = p.x * clip.m[0][a] + p.y * clip.m[1][a] + p.z * clip.m[2][a] + clip.m[3][a];
                EXPECT_NEAR(inClip, at[a], 1e-3f) << "corner " << i << " axis " << a;
            }
        }
    }
}

// The pixels a decal's multiply covers are those its scissor rectangle covered (a pixel more to the
// left and above, the pixel its right and bottom edges fall in), cut to the viewport; an empty,
// inverted or off-viewport rectangle covers none, and a huge or NaN edge no more than the viewport.
TEST_F(ParticleRender, ADecalCoversThePixelsOfItsRectangleWithinTheViewport)
{
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        float rect[4];
        bool covers;
        int32 pixels[4];
    };
    const Case cases[] = {
        {"inside", {10.5f, 20.2f, 30.7f, 40.9f}, true, {9, 19, 31, 41}},
        {"on the top left corner", {0.0f, 0.0f, 3.0f, 2.0f}, true, {0, 0, 4, 3}},
        {"past the bottom right", {630.0f, 470.0f, 700.0f, 500.0f}, true, {629, 469, 640, 480}},
        {"huge", {-1e30f, -1e30f, 1e30f, 1e30f}, true, {0, 0, 640, 480}},
        {"a NaN edge counts as 0", {nan, 5.0f, 8.0f, 9.0f}, true, {0, 4, 9, 10}},
        {"empty (as gathered)", {1e30f, 1e30f, -1e30f, -1e30f}, false, {}},
        {"inverted", {30.0f, 20.0f, 10.0f, 40.0f}, false, {}},
        {"left of the viewport", {-50.0f, 10.0f, -20.0f, 30.0f}, false, {}},
        {"below the viewport", {10.0f, 600.0f, 30.0f, 700.0f}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32 pixels[4] = {-7, -7, -7, -7};
        ASSERT_EQ(DeferredDecal_PixelRect(c.rect, 640, 480, pixels), c.covers);
        if (c.covers) {
            EXPECT_EQ(std::vector<int32>(pixels, pixels + 4), std::vector<int32>(c.pixels, c.pixels + 4));
        }
    }
}

// The pass's draws: a masked record alone and in its place; the unmasked ones between two masked
// records in draws of one texture and at most kDeferredDecalBatch records, a record joining the last
// draw of its texture unless a draw begun after that one holds a record it overlaps (overlapping
// decals keep their order: each multiply rounds), the draws in the order they were begun.
TEST_F(ParticleRender, DecalDrawsHoldRecordsOfOneTextureAndKeepOverlappingOnesInOrder)
{
    // Textures A and B; rectangles: cells of a 16-pixel grid, apart unless they share a cell.
    const int32 A = 1;
    const int32 B = 2;
    struct Rec {
        int32 texture;
        int32 cell;
        bool masked;
    };
    const auto items = [&](const std::vector<Rec>& recs) {
        std::vector<zadDeferredDecalPlanItem> out;
        for (const Rec& r : recs) {
            zadDeferredDecalPlanItem item;
            item.texture = r.texture == A ? static_cast<const void*>(&A) : static_cast<const void*>(&B);
            const int32 x = (r.cell % 40) * 16;
            const int32 y = (r.cell / 40) * 16;
            const int32 rect[4] = {x, y, x + 16, y + 16};
            std::memcpy(item.rect, rect, sizeof(rect));
            item.masked = r.masked;
            out.push_back(item);
        }
        return out;
    };
    // Each draw as its records (by index), "m" before a masked one.
    const auto describe = [](const std::vector<int32>& order, const std::vector<zadDeferredDecalDraw>& draws) {
        std::string text;
        for (const zadDeferredDecalDraw& d : draws) {
            text += d.masked ? "[m" : "[";
            for (int32 k = 0; k < d.count; ++k) {
                text += (k > 0 ? " " : "") + std::to_string(order[size_t(d.first + k)]);
            }
            text += "]";
        }
        return text;
    };
    std::vector<Rec> many;
    for (int32 i = 0; i < 70; ++i) {
        many.push_back(Rec{A, i, false});
    }
    std::string manyDraws;
    for (int32 first : {0, 32, 64}) {
        manyDraws += "[";
        for (int32 i = first; i < std::min(first + 32, 70); ++i) {
            manyDraws += (i > first ? " " : "") + std::to_string(i);
        }
        manyDraws += "]";
    }
    struct Case {
        const char* name;
        std::vector<Rec> recs;
        std::string draws;
    };
    const Case cases[] = {
        {"no record", {}, ""},
        {"one texture apart", {{A, 0, false}, {A, 1, false}, {A, 2, false}}, "[0 1 2]"},
        {"one texture overlapping", {{A, 0, false}, {A, 0, false}}, "[0 1]"},
        {"another texture apart in between", {{A, 0, false}, {B, 1, false}, {A, 2, false}}, "[0 2][1]"},
        {"another texture overlapping in between", {{A, 0, false}, {B, 1, false}, {A, 1, false}}, "[0][1][2]"},
        {"each joins its texture's last draw",
         {{A, 0, false}, {B, 1, false}, {A, 2, false}, {B, 2, false}, {A, 3, false}},
         "[0 2 4][1 3]"},
        {"a later draw of its texture", {{A, 0, false}, {B, 0, false}, {A, 0, false}, {A, 5, false}}, "[0][1][2 3]"},
        {"a masked record ends the draws",
         {{A, 0, false}, {A, 1, true}, {A, 2, false}, {B, 3, false}},
         "[0][m1][2][3]"},
        {"masked ones alone", {{A, 0, true}, {A, 1, true}}, "[m0][m1]"},
        {"longer than one draw", many, manyDraws},
    };
    std::vector<int32> order;
    std::vector<zadDeferredDecalDraw> draws;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<zadDeferredDecalPlanItem> in = items(c.recs);
        DeferredDecal_PlanDraws(in.data(), int32(in.size()), order, draws);
        EXPECT_EQ(describe(order, draws), c.draws);
        // Every record once; no draw over the limit, none mixing textures.
        EXPECT_EQ(order.size(), in.size());
        for (const zadDeferredDecalDraw& d : draws) {
            EXPECT_LE(d.count, kDeferredDecalBatch);
            for (int32 k = 0; k < d.count; ++k) {
                EXPECT_EQ(in[size_t(order[size_t(d.first + k)])].texture, in[size_t(order[size_t(d.first)])].texture);
            }
        }
    }
}

// The recorded pass over five records of two textures (golden text "decalPass"): the apart
// records of texture A in one draw, B's between them in the next, each decal the outline of its
// projector's box (the texture coordinate its place in the viewport, the red byte its index in
// the draw) with its parameters at that index of the block, and no scissor; the masked record
// (given a large rectangle) alone, under its stencil and scissored to its rectangle (its quad the
// viewport, so that the multiply covers every pixel its box may mark); B's last record, which
// overlaps the first, in a draw after it.
TEST_F(ParticleRender, TheDecalPassDrawsRunsOfOneTextureAnOutlineADecal)
{
    for (int32 i = 0; i < 2; ++i) {
        zadGlobalTexture* texture = DeferredDecal_GetTexture(i);
        ASSERT_NE(texture, nullptr);
        m_pak->Add(texture->GetPath(), FlatPNG(8, 8, 128));
        texture->OnRHIInit();
    }
    ClearDeferredDecals();
    zadRenderView view;
    SetupWorldView(view, zadVec3(-150, -150, 0), 0.0f);
    zadMatrix axes;
    axes.FromQuat(view.m_rotation);
    const zadVec3 ahead(axes.m[1][0], axes.m[1][1], axes.m[1][2]);
    const zadVec3 side(axes.m[0][0], axes.m[0][1], axes.m[0][2]);
    zadQuat facing;
    facing.RotationBetween(ahead, zadVec3(0.0f, 1.0f, 0.0f));
    struct Decal {
        int32 texture;
        float ahead, side;
        bool large; // given a rectangle over most of the view
    };
    const Decal decals[5] = {
        {0, 200, -60, false}, {1, 200, 0, false}, {0, 200, 60, false}, {0, 150, 0, true}, {1, 220, -60, false}};
    for (const Decal& d : decals) {
        AddDeferredDecal(view.m_origin + ahead * d.ahead + side * d.side, facing, 0.5f, 8.0f, 8.0f, 16.0f);
    }
    zadCorvathLocalSubView subView;
    subView.m_view.Assign(view);
    GatherDeferredDecals(subView);
    ASSERT_EQ(subView.m_decals.Count(), 5);
    int32 n = 0;
    for (auto* node = subView.m_decals.Head(); node != nullptr; node = node->pNext, ++n) {
        node->payload.m_pTexture = DeferredDecal_GetTexture(decals[n].texture);
        if (decals[n].large) {
            const float rect[4] = {20, 20, 600, 340};
            std::memcpy(node->payload.m_rect, rect, sizeof(rect));
        }
    }
    // The small rectangles are over the ratio of 1; the large one under it.
    ScopedCvar threshold(r_deferredBloodDecalStencilThreshold, "1");
    m_rhi.state.SetViewport(0, 0, zadPlatform::cApp->m_width, zadPlatform::cApp->m_height);
    m_rhi.state.m_bLogVertices = true;
    m_rhi.log.Clear();
    DrawDeferredDecals(subView);
    m_rhi.state.m_bLogVertices = false;
    const std::vector<std::string> calls = Calls("");
    EXPECT_EQ(Calls("uniform.Update(DeferredDecalParams,0,0)").size(), 4u) << "a block update a draw";
    EXPECT_EQ(Calls("state.SetScissorRect").size(), 1u) << "the masked record's alone";
    EXPECT_TRUE(MatchesGoldenText("decalPass", Normalise(calls), "particleRender"));
    ClearDeferredDecals();
}

// An unmasked decal draws the outline of its projector's box, a pixel wider all round, within its
// pixels: every point of the box in front of the eye lands inside it, and it covers a good deal
// less than the rectangle for a decal slanting into a floor; a box that reaches the near plane
// has none (the decal draws its rectangle).
TEST_F(ParticleRender, ADecalsOutlineHoldsItsBoxWithinItsPixels)
{
    zadRenderView view;
    SetupWorldView(view, zadVec3(0, 0, 64), 0.0f);
    zadMatrix axes;
    axes.FromQuat(view.m_rotation);
    const zadVec3 ahead(axes.m[1][0], axes.m[1][1], axes.m[1][2]);
    const zadVec3 side(axes.m[0][0], axes.m[0][1], axes.m[0][2]);
    const zadVec3 down(0.0f, 0.0f, -1.0f);
    struct Case {
        const char* name;
        float distance;
        zadVec3 way;
        float width, height, depth;
        float mostShare; // of the rectangle's pixels the outline may cover
    };
    const Case cases[] = {
        {"slanting into the floor", 300.0f, down + ahead * 0.7f + side * 0.5f, 16.0f, 16.0f, 45.0f, 0.8f},
        {"into a wall ahead", 200.0f, ahead + side * 0.6f + down * 0.4f, 16.0f, 16.0f, 45.0f, 0.9f},
        {"long and narrow, across", 250.0f, ahead + side, 4.0f, 40.0f, 20.0f, 0.8f},
        {"around the eye", 0.0f, ahead + side * 0.3f, 64.0f, 64.0f, 128.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zadQuat q;
        q.RotationBetween(c.way, zadVec3(0.0f, 1.0f, 0.0f));
        zadDeferredDecal decal;
        zadDeferredDecal::SetupProjector(decal, view.m_origin + ahead * c.distance - c.way * (c.depth * 0.5f), q,
                                         c.width, c.height, c.depth);
        const zadMatrix& clip = decal.m_projector.m_matrices.clip;
        zadScreenRect rect;
        Render_ProjectBoxToScreenRect(rect, view, decal.m_bounds);
        const float r[4] = {rect.minX, rect.minY, rect.maxX, rect.maxY};
        int32 pixels[4];
        ASSERT_TRUE(DeferredDecal_PixelRect(r, int32(view.m_viewportWidth), int32(view.m_viewportHeight), pixels));
        float outline[kDeferredDecalOutlineMost][2];
        const int32 corners = DeferredDecal_Outline(view, clip, pixels, outline);
        if (c.mostShare == 0.0f) {
            EXPECT_EQ(corners, 0);
            continue;
        }
        ASSERT_GE(corners, 3);
        // Within the pixels, convex, and a good deal smaller than them.
        double area = 0.0;
        for (int32 i = 0; i < corners; ++i) {
            const float* a = outline[i];
            const float* b = outline[(i + 1) % corners];
            EXPECT_TRUE(a[0] >= float(pixels[0]) && a[0] <= float(pixels[2]) && a[1] >= float(pixels[1]) &&
                        a[1] <= float(pixels[3]));
            area += double(a[0]) * double(b[1]) - double(b[0]) * double(a[1]);
        }
        const double turn = area > 0.0 ? 1.0 : -1.0;
        area = std::fabs(area) * 0.5;
        const double whole = double(pixels[2] - pixels[0]) * double(pixels[3] - pixels[1]);
        EXPECT_GT(area, 0.0);
        EXPECT_LE(area, c.mostShare * whole);
        // Points the projector reaches (its clip space's unit cube) land inside the outline, more
        // than half a pixel from its edges.
        const auto inside = [&](float x, float y) {
            for (int32 i = 0; i < corners; ++i) {
                const float* a = outline[i];
                const float* b = outline[(i + 1) % corners];
                const double d = (double(b[0]) - a[0]) * (double(y) - a[1]) - (double(b[1]) - a[1]) * (double(x) - a[0]);
                if (turn * d / std::hypot(double(b[0]) - a[0], double(b[1]) - a[1]) < 0.5) {
                    return false;
                }
            }
            return true;
        };
        const int32 reached = ForEachReachedBoxPoint(view, decal.m_bounds, clip, [&](float x, float y) {
            EXPECT_TRUE(inside(x, y)) << x << ", " << y;
        });
        EXPECT_GT(reached, 0);
    }
}

// Deferred decals: the gather takes the decals in view closer than 4 096 units with their screen
// rectangles; the pass draws the records with a device texture in draws of one texture, and masks
// a record by a stencil of its box (drawn alone, scissored to its rectangle) only at a
// volume-to-area ratio at or below the threshold with the eye outside the box.
TEST_F(ParticleRender, DecalsAreGatheredByDistanceAndDrawnScissoredWithTheStencilWhereItPays)
{
    for (int32 i = 0; i < kDeferredDecalTextures; ++i) {
        zadGlobalTexture* texture = DeferredDecal_GetTexture(i);
        ASSERT_NE(texture, nullptr);
        m_pak->Add(texture->GetPath(), FlatPNG(8, 8, 128));
        texture->OnRHIInit();
    }
    ClearDeferredDecals();
    // A view along a world axis, so that 4 096 units ahead is exact.
    zadRenderView view;
    SetupWorldView(view, zadVec3(-150, -150, 0), 0.0f);
    zadMatrix axes;
    axes.FromQuat(view.m_rotation);
    const zadVec3 ahead(std::round(axes.m[1][0]), std::round(axes.m[1][1]), std::round(axes.m[1][2]));
    ASSERT_FLOAT_EQ(ahead.UnitSq(), 1.0f);
    const zadVec3 eye = view.m_origin;
    zadQuat facing;
    facing.RotationBetween(ahead, zadVec3(0.0f, 1.0f, 0.0f));
    // Near, far, at exactly 4 096 units (not gathered), and one around the eye.
    AddDeferredDecal(eye + ahead * 100.0f, facing, 0.0f, 8.0f, 8.0f, 16.0f);
    AddDeferredDecal(eye + ahead * 2000.0f, facing, 0.0f, 8.0f, 8.0f, 16.0f);
    AddDeferredDecal(eye + ahead * 4096.0f, facing, 0.0f, 8.0f, 8.0f, 16.0f);
    AddDeferredDecal(eye - ahead * 20.0f, facing, 0.0f, 64.0f, 64.0f, 128.0f);
    ASSERT_EQ(DeferredDecal_ActiveCount(), 4);
    zadCorvathLocalSubView subView;
    subView.m_view.Assign(view);
    GatherDeferredDecals(subView);
    ASSERT_EQ(subView.m_decals.Count(), 3);
    EXPECT_TRUE(subView.ReadsLinearDepth(false));
    m_rhi.state.SetViewport(0, 0, zadPlatform::cApp->m_width, zadPlatform::cApp->m_height);
    std::vector<const zadDeferredDecalDrawRecord*> records;
    subView.m_decals.ForEach([&](const zadDeferredDecalDrawRecord& r) { records.push_back(&r); });
    EXPECT_LT(records[0]->m_rect[0], records[0]->m_rect[2]);
    EXPECT_GT(DeferredDecal_ScreenArea(*records[0]), DeferredDecal_ScreenArea(*records[1]));
    zadDeferredDecalDrawRecord empty;
    EXPECT_FLOAT_EQ(DeferredDecal_ScreenArea(empty), 1e30f);

    struct Case {
        const char* threshold;
        int32 stencils; // masked records
    };
    // At 1e9 the two in front are masked, never the one around the eye; at 0 none is.
    for (const Case& c : {Case{"1e9", 2}, Case{"0", 0}}) {
        SCOPED_TRACE(c.threshold);
        ScopedCvar threshold(r_deferredBloodDecalStencilThreshold, c.threshold);
        // The matrices the surfaces were drawn with are in the block before the pass and again after it.
        Render_LoadProjectionMatrix(view.m_matrices.projection);
        Render_LoadModelViewMatrix(view.m_matrices.view);
        m_rhi.log.Clear();
        DrawDeferredDecals(subView);
        const zadMatrix projection = Render_ReadProjectionMatrix();
        const zadMatrix modelView = Render_ReadModelViewMatrix();
        EXPECT_EQ(std::memcmp(&projection, &view.m_matrices.projection, sizeof(zadMatrix)), 0);
        EXPECT_EQ(std::memcmp(&modelView, &view.m_matrices.view, sizeof(zadMatrix)), 0);
        // The window's matrices are loaded once for the pass, not around every window quad (four
        // updates each); a masked record loads the view's for its box and the window's after it.
        EXPECT_EQ(Calls("uniform.Update(RenderView,").size(), 4u + 4u * size_t(c.stencils));
        // The stencil is cleared once for the pass, the first masked record's box marks inside its
        // scissor rectangle and its multiply puts the marks back.
        EXPECT_EQ(Calls("state.Clear(4)").size(), c.stencils > 0 ? 1u : 0u);
        // The box and the multiply of each masked record; the others (all three overlap) in a
        // draw for each run of one texture.
        size_t unmasked = 0;
        for (size_t i = size_t(c.stencils); i < records.size(); ++i) {
            unmasked += i == size_t(c.stencils) || records[i]->m_pTexture != records[i - 1]->m_pTexture ? 1 : 0;
        }
        EXPECT_EQ(Calls("state.DrawIndexedVertexBuffer").size(), 2u * size_t(c.stencils) + unmasked);
        // Only a masked record's draws are scissored.
        EXPECT_EQ(Calls("state.SetScissorRect").size(), size_t(c.stencils));
        const std::vector<std::string> ops = Calls("state.SetStencilFuncOp");
        ASSERT_EQ(ops.size(), size_t(c.stencils) * 2);
        for (size_t i = 1; i < ops.size(); i += 2) {
            EXPECT_EQ(ops[i], "state.SetStencilFuncOp(3,3,128,255,1,1,0,1,1,0)") << "the multiply resets its marks";
        }
        const std::vector<std::string> stencil = Calls("state.EnableStencilTest");
        ASSERT_FALSE(stencil.empty());
        EXPECT_EQ(stencil.back(), "state.EnableStencilTest(0)");
        // The mask's colour writes off are switched on again with the one value every back end
        // reads as on (OpenGL took 15 as off, and nothing was drawn for the rest of the run).
        const std::vector<std::string> colour = Calls("state.SetColorMask");
        EXPECT_EQ(colour.size(), size_t(c.stencils) * 2);
        for (size_t i = 0; i < colour.size(); ++i) {
            EXPECT_EQ(colour[i], i % 2 == 0 ? "state.SetColorMask(0)" : "state.SetColorMask(1)") << i;
        }
    }
    // Switched off: nothing is gathered or drawn.
    {
        ScopedCvar off(r_showDeferredBloodDecals, "0");
        zadCorvathLocalSubView hidden;
        hidden.m_view.Assign(view);
        GatherDeferredDecals(hidden);
        EXPECT_EQ(hidden.m_decals.Count(), 0);
        m_rhi.log.Clear();
        DrawDeferredDecals(subView);
        EXPECT_TRUE(Calls("state.DrawIndexedVertexBuffer").empty());
    }
    ClearDeferredDecals();
}
