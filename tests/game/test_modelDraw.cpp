// ctest-process: shared
// Model drawing on recording devices in the world level: the records that DrawComponentedObject
// and Model_AddDrawRecord queue (matrices, previous matrices, clip rectangles and their fallback,
// colours, opacity, the psychedelic tint, model flag 0x400) and the model pass's calls for them
// compared with a golden text (scissors, matrices, colour uniforms set once for equal records,
// the translucent texture group and the cloaked object only in the translucent pass), and the
// opaque pass's order (texture by texture, animated lists last).
#include "support/corvathObjectHelpers.h"
#include "support/cvarHelpers.h"
#include "support/definitionTables.h"
#include "support/imageHelpers.h"
#include "support/levelWriter.h"
#include "support/modelHelpers.h"
#include "support/passLogGolden.h"
#include "support/worldPassHelpers.h"

#include "core/defManager.h"
#include "game/defs/enemyDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/game.h"
#include "game/model/corvathCOB.h"
#include "game/model/corvathMX.h"
#include "game/model/modelDraw.h"
#include "game/model/modelLighting.h"
#include "renderer/renderUtils.h"
#include "renderer/renderView.h"
#include "tools/modelBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zadTest;

const uint8 kWhite[4] = {255, 255, 255, 255};

// A box of half size h: one vertex list per texture with one texture group of two triangles;
// the second list's vertices are half transparent, which makes its texture group translucent.
std::string BoxModel(float h, int16 textures)
{
    zadModelBytes b;
    b.Header();
    b.S16(textures);
    for (int16 i = 0; i < textures; ++i) {
        b.Str(i == 0 ? "modelred.png" : "modelglass.png");
    }
    b.S16(1);
    b.S16(textures);
    const uint8 glass[4] = {255, 255, 255, 128};
    for (int16 l = 0; l < textures; ++l) {
        b.MXList(1, 8);
        for (int32 i = 0; i < 8; ++i) {
            b.MXVertex((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h, l == 0 ? kWhite : glass, 0, 0);
        }
        b.S16(1);
        b.MXTexGroup(l, 2);
        b.MXTriangle(0, 1, 2, 0, 0, 1);
        b.MXTriangle(5, 6, 7, 0, 0, 1);
    }
    b.S16(0);
    b.S16(0);
    b.U16(0);
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

// A root without model and two children: one box, and the two-texture box moved by 60 along x.
std::string TwoPartCOB()
{
    zadModelBytes b;
    b.Header();
    b.S16(2);
    b.Str("box.mx");
    b.Str("glassbox.mx");
    b.S16(-1);
    b.S16(0);
    b.S16(0);
    b.S16(2);
    b.S16(0);
    b.S16(0);
    b.S16(0);
    b.S16(0);
    b.S16(1);
    b.S16(1);
    b.COBKeyTranslation(0, 0, 60, 0, 0, false);
    b.S16(0);
    b.S16(0);
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

typedef ComponentedOwner COBOwner;

// A program that logs its colour uniforms.
class ColourShader final : public RecordingShaderBase {
public:
    using RecordingShaderBase::RecordingShaderBase;
    void SetUniformVec4(const char* name, const float v[4]) override
    {
        m_log.AddF("shader.SetUniformVec4(%s,%g,%g,%g,%g)", name, v[0], v[1], v[2], v[3]);
    }
};

class ColourShaders final : public RecordingShaders {
public:
    using RecordingShaders::RecordingShaders;
    zadRHIShader* FindShader(const char* name) override
    {
        if (zadRHIShader* found = LookUp(name)) {
            return found;
        }
        return new ColourShader(m_buckets[NameBucket(name)], name, m_log, &m_pBoundShader);
    }
};

// The pass state that also notes, for each draw, the vertex buffer and the texture coordinate u
// of its first vertex as the draw sees it.
class ModelPassState final : public PassState {
public:
    using PassState::PassState;
    void DrawIndexedVertexBuffer(int32 primitive, zadRHIBuffer* vertexBuffer, zadRHIBuffer* indexBuffer,
                                 const zadRHIVertexAttribute* attributes, int32 attributeCount, int32 indexCount,
                                 int32 firstIndex) override
    {
        PassState::DrawIndexedVertexBuffer(primitive, vertexBuffer, indexBuffer, attributes, attributeCount, indexCount,
                                           firstIndex);
        m_draws.push_back({vertexBuffer, FirstU(vertexBuffer)});
    }
    // u of the first vertex the recording buffer holds; -1 for another buffer.
    static float FirstU(const zadRHIBuffer* vertexBuffer)
    {
        float u = -1.0f;
        if (const auto* buffer = dynamic_cast<const RecordingBuffer*>(vertexBuffer)) {
            if (buffer->m_bytes.size() >= sizeof(zadCorvathMXVertex)) {
                std::memcpy(&u, buffer->m_bytes.data() + offsetof(zadCorvathMXVertex, m_u), 4);
            }
        }
        return u;
    }
    struct Draw {
        const zadRHIBuffer* buffer;
        float u;
    };
    std::vector<Draw> m_draws;
};

struct ModelPassRHI {
    RHICallLog log;
    RecordingContext ctx{log};
    ModelPassState state{log};
    ColourShaders shaders{log};
};

bool SameMatrix(const zadMatrix& a, const zadMatrix& b)
{
    for (int32 r = 0; r < 4; ++r) {
        for (int32 c = 0; c < 4; ++c) {
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-4f) {
                return false;
            }
        }
    }
    return true;
}

class ModelDraw : public WorldPassTest {
protected:
    void SetUp() override
    {
        WorldPassTest::SetUp();
        m_bOldContext = m_rhi.ctx.m_bInitialized;
        m_rhi.ctx.m_bInitialized = true;
        LoadWorld();
        m_pak->Add("models/box.mx", BoxModel(20, 1));
        m_pak->Add("models/glassbox.mx", BoxModel(10, 2));
        m_pak->Add("models/pair.mx", TwoTextureBoxBytes(10, "modelred.png", "modelglass.png"));
        m_pak->Add("models/pairAnimated.mx", TwoTextureBoxBytes(10, "modelred.png", "modelglass.png"));
        m_pak->Add("models/two.cob", TwoPartCOB());
        m_pak->Add("textures/modelred.png", FlatPNG(4, 4, 200));
        m_pak->Add("textures/modelglass.png", FlatPNG(4, 4, 100));
    }
    void TearDown() override
    {
        SubView_GetList().DestroyBuffer(0);
        SubView_GetList().DestroyBuffer(1);
        m_cobs.clear();
        m_models.clear();
        m_block.reset();
        m_scope.reset();
        GameInstance().m_cheatFlags = 0;
        GameInstance().m_tickCount = 0;
        m_rhi.ctx.m_bInitialized = m_bOldContext;
        WorldPassTest::TearDown();
    }

    // A componented object at origin in group, owned by a new object.
    COBOwner* MakeCOB(const zadVec3& origin, int32 group)
    {
        COBOwner* owner = Make<COBOwner>(origin, group);
        m_cobs.push_back(std::make_unique<zadCorvathComponentedObject>());
        owner->cob = m_cobs.back().get();
        EXPECT_TRUE(owner->cob->LoadFromFile(zadStr("models/two.cob"), zadStr("models/"), owner));
        owner->cob->Animate(origin, 0.0f, group, origin);
        owner->cob->Animate(origin, 1.0f, group, origin);
        owner->UpdateBounds();
        // The drawn pose is the interpolants' current value: the last pose, as at the end of a tic.
        ResetPose(owner->cob->m_root);
        return owner;
    }
    static void ResetPose(zadCorvathComponent& component)
    {
        component.m_orientationInterpolant.Reset();
        component.m_positionInterpolant.Reset();
        for (uint64 c = 0; c < component.m_children.Length(); ++c) {
            ResetPose(component.m_children[c]);
        }
    }
    zadCorvathMXRenderResource* Model(const char* path)
    {
        m_models.emplace_back(new zadCorvathMXRenderResource(zadStr(path)));
        m_models.back()->OnRHIInit();
        return m_models.back().Get();
    }
    // The sub-view of the hall, looking north-east from its south-west corner, gathered.
    zadCorvathLocalSubView* View()
    {
        zadCorvathLocalSubView* view = AddView(0, zadVec3(-150, -150, 0), 45.0f);
        SubView_GetList().BuildSubViews();
        return view;
    }
    std::vector<zadModelDrawRecord*> Records(zadCorvathLocalSubView* view)
    {
        std::vector<zadModelDrawRecord*> out;
        for (auto* node = view->m_models.Head(); node != nullptr; node = node->pNext) {
            out.push_back(&node->payload);
        }
        return out;
    }
    // The model pass of view on recording devices, both passes as the view renderer runs them.
    std::vector<std::string> DrawPasses(zadCorvathLocalSubView* view)
    {
        m_scope = std::make_unique<ScopedRecordingRHI>(m_pass);
        m_block = std::make_unique<ScopedRenderViewBlock>();
        WorldPass_GetShader("progs/mxworld").OnRHIInit();
        m_pass.state.SetViewportToWindow();
        // The surface pass leaves the colours the model pass compares with.
        view->DrawSurfaces(false, false);
        m_pass.log.Clear();
        m_pass.state.m_draws.clear();
        m_pass.log.Add("-- opaque");
        const bool translucent = Model_DrawSubViewModels(*view, false);
        m_pass.log.Add(translucent ? "-- translucent" : "-- no translucent pass");
        if (translucent) {
            Model_DrawSubViewModels(*view, true);
        }
        // The block's matrices are what they were before the pass (the identities of the block).
        EXPECT_TRUE(SameMatrix(Render_ReadModelViewMatrix(), zadMatrix()));
        std::vector<std::string> calls = m_pass.log.Calls();
        WorldPass_GetShader("progs/mxworld").OnRHIRelease();
        return calls;
    }

    ModelPassRHI m_pass;
    std::unique_ptr<ScopedRecordingRHI> m_scope;
    std::unique_ptr<ScopedRenderViewBlock> m_block;
    std::vector<std::unique_ptr<zadCorvathComponentedObject>> m_cobs;
    std::vector<zadRenderResourceRef<zadCorvathMXRenderResource>> m_models;
    bool m_bOldContext = false;
};

TEST_F(ModelDraw, ComponentedObjectQueuesOneRecordPerModelWithItsPoseAndColours)
{
    COBOwner* owner = MakeCOB(zadVec3(0, 0, 0), 0);
    zadCorvathLocalSubView* view = View();
    // The previous frame's view differs from the current one.
    view->m_view.m_previousMatrices.view.m[3][0] += 5.0f;
    zadCorvathComponent& box = owner->cob->m_root.m_children[0];
    zadCorvathComponent& glass = owner->cob->m_root.m_children[1];
    zadMatrix boxPrevious;
    boxPrevious.m[3][2] = 7.0f;
    box.m_prevDrawWorld = boxPrevious;
    const uint8 colour[4] = {255, 0, 51, 255};
    DrawComponentedObject(*view, *owner->cob, 0, colour);

    const std::vector<zadModelDrawRecord*> records = Records(view);
    ASSERT_EQ(records.size(), 2u);
    zadMatrix boxWorld, glassWorld;
    box.GetWorldMatrix(boxWorld);
    glass.GetWorldMatrix(glassWorld);
    EXPECT_NEAR(glassWorld.m[3][0], 60.0f, 1e-3f);
    EXPECT_EQ(records[0]->GetModel<zadCorvathMXRenderResource>(), owner->cob->GetModel(0));
    EXPECT_EQ(records[1]->GetModel<zadCorvathMXRenderResource>(), owner->cob->GetModel(1));
    EXPECT_TRUE(SameMatrix(records[0]->m_world, boxWorld));
    EXPECT_TRUE(SameMatrix(records[0]->m_modelView, boxWorld * view->m_view.m_matrices.view));
    EXPECT_TRUE(SameMatrix(records[0]->m_prevModelView, boxPrevious * view->m_view.m_previousMatrices.view));
    // The drawn pose is remembered for the next frame's velocity.
    EXPECT_TRUE(SameMatrix(box.m_prevDrawWorld, boxWorld));
    EXPECT_TRUE(SameMatrix(glass.m_prevDrawWorld, glassWorld));
    for (zadModelDrawRecord* r : records) {
        EXPECT_EQ(r->m_iGroup, 0);
        EXPECT_EQ(r->m_dwFlags, 0u);
        EXPECT_FLOAT_EQ(r->m_fAdditiveColor[0], 1.0f);
        EXPECT_FLOAT_EQ(r->m_fAdditiveColor[1], 0.0f);
        EXPECT_FLOAT_EQ(r->m_fAdditiveColor[2], 0.2f);
        EXPECT_FLOAT_EQ(r->m_fAdditiveColor[3], 1.0f);
        // The owner's clip rectangle in the hall.
        zadScreenRect clip;
        SubView_GetObjectClipRect(view->m_visibleGroups, clip, owner->m_bounds, 0);
        EXPECT_FALSE(clip.IsEmpty());
        EXPECT_EQ(r->m_clip.minX, clip.minX);
        EXPECT_EQ(r->m_clip.maxY, clip.maxY);
    }
    // Ambient: the hall's light grid at each model's centre.
    uint32 sample = 0;
    SampleGroupLightGrid(sample, zadVec3(60, 0, 0), 0);
    uint8 rgba[4];
    std::memcpy(rgba, &sample, 4);
    for (int32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(records[1]->m_fAmbientColor[i], float(rgba[i]) / 255.0f) << i;
    }
}

TEST_F(ModelDraw, OpacityPsychedelicTintClipFallbackAndModelFlag)
{
    zadCorvathLocalSubView* view = View();
    // A group the view does not see: its clip rectangle is the projection of the owner's bounds.
    int32 hidden = -1;
    for (int32 g = 0; g < int32(Level().GroupCount()); ++g) {
        if (!SubView_IsGroupVisible(view->m_visibleGroups, g)) {
            hidden = g;
            break;
        }
    }
    const int32 group = hidden >= 0 ? hidden : int32(Level().GroupCount());
    COBOwner* cloaked = MakeCOB(zadVec3(0, 100, 0), 0);
    cloaked->opacity = 0.25f;
    cloaked->cob->GetModel(0)->m_dwFlags |= 0x400u | 0x10u;
    GameInstance().m_cheatFlags |= kCheatFlagPsychedelic;
    GameInstance().m_tickCount = 1234;
    DrawComponentedObject(*view, *cloaked->cob, group, kWhite);

    const std::vector<zadModelDrawRecord*> records = Records(view);
    ASSERT_EQ(records.size(), 2u);
    zadScreenRect projected;
    Render_ProjectBoxToScreenRect(projected, view->m_view, cloaked->m_bounds);
    ASSERT_FALSE(projected.IsEmpty());
    uint8 tint[4];
    GetPsychedelicModelTint(1234, tint);
    for (zadModelDrawRecord* r : records) {
        EXPECT_EQ(r->m_dwFlags & zadModelDrawRecord::kFlagTranslucent, zadModelDrawRecord::kFlagTranslucent);
        EXPECT_EQ(r->m_clip.minX, projected.minX);
        EXPECT_EQ(r->m_clip.maxX, projected.maxX);
        EXPECT_EQ(r->m_clip.minY, projected.minY);
        EXPECT_EQ(r->m_clip.maxY, projected.maxY);
        for (int32 i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(r->m_fAmbientColor[i], float(tint[i]) / 255.0f) << i;
        }
        EXPECT_FLOAT_EQ(r->m_fAmbientColor[3], 0.25f);
    }
    // Setting the model clears bit 0x400 and only that bit.
    EXPECT_EQ(cloaked->cob->GetModel(0)->m_dwFlags, 0x10u);
}

// An enemy's own record: a componented enemy queues its components with a black, opaque additive
// colour in its group, an enemy with an MX model one record of its place and orientation lit by
// the light grid at its origin, a hidden one nothing.
TEST_F(ModelDraw, AnEnemyQueuesItsComponentsOrItsModelAtItsPlaceAndNothingWhileHidden)
{
    static uint32 filledIn = 0;
    if (zadTest::DefinitionsToFill(filledIn)) {
        zadDefBlockTable blocks;
        Defs_ReadBlocksFromText(blocks, "Enemy", "defs/enemies.txt",
                                "Enemy 41 { brainClass zadCorvathAIBrainFly initialMode MODE_Idle shield 10 radius 20 "
                                "model two.cob }\n"
                                "Enemy 42 { brainClass zadCorvathAIBrainFly initialMode MODE_Idle shield 10 radius 20 "
                                "model box.mx }\n");
        zadEnemyInfoDefinition::Instance().ApplyBlocks(blocks);
    }
    NMERecord componented;
    componented.type = 41;
    componented.origin = {0, 0, 100};
    NMERecord plain;
    plain.type = 42;
    plain.origin = {60, 0, 120};
    const std::string nme = WriteNME({componented, plain});
    ASSERT_TRUE(Enemy_LoadNME(Level(), reinterpret_cast<const uint8*>(nme.data()), nme.size(), "levels/w/w.nme"));
    Render_GetCommandList().FlushCommands();
    zadCorvathEnemy* cob = zadCorvathEnemy::FindByIndex(0);
    zadCorvathEnemy* mx = zadCorvathEnemy::FindByIndex(1);
    ASSERT_NE(cob, nullptr);
    ASSERT_NE(mx, nullptr);
    ASSERT_NE(cob->m_pComponentedObject, nullptr);
    ASSERT_TRUE(mx->m_model && mx->m_model->IsReady());
    cob->m_pComponentedObject->Animate(cob->m_origin, 0.0f, cob->m_group, cob->m_origin);
    ResetPose(cob->m_pComponentedObject->m_root);

    // The gathering of the view draws the objects it sees: the two enemies' records, whatever
    // their order, are found by their models.
    zadCorvathLocalSubView* view = View();
    const std::vector<zadModelDrawRecord*> records = Records(view);
    ASSERT_EQ(records.size(), 3u);
    const auto recordOf = [&](const zadCorvathMXRenderResource* model) {
        const auto found = std::find_if(records.begin(), records.end(), [&](const zadModelDrawRecord* r) {
            return r->GetModel<zadCorvathMXRenderResource>() == model;
        });
        return found != records.end() ? *found : nullptr;
    };
    for (int32 i = 0; i < 2; ++i) {
        const zadModelDrawRecord* part = recordOf(cob->m_pComponentedObject->GetModel(i));
        ASSERT_NE(part, nullptr) << i;
        EXPECT_EQ(part->m_iGroup, cob->m_group);
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int32 c = 0; c < 4; ++c) {
            EXPECT_EQ(part->m_fAdditiveColor[c], black[c]) << i << " " << c;
        }
    }
    ASSERT_NE(recordOf(mx->m_model.Get()), nullptr);
    const zadModelDrawRecord& own = *recordOf(mx->m_model.Get());
    EXPECT_EQ(own.GetModel<zadCorvathMXRenderResource>(), mx->m_model.Get());
    EXPECT_EQ(own.m_iGroup, mx->m_group);
    zadMatrix world = mx->m_rotation;
    world.m[3][0] = mx->m_origin.x;
    world.m[3][1] = mx->m_origin.y;
    world.m[3][2] = mx->m_origin.z;
    EXPECT_TRUE(SameMatrix(own.m_world, world));
    float ambient[4];
    Model_GetAmbientColor(ambient, mx->m_origin, mx->m_group);
    for (int32 c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(own.m_fAmbientColor[c], ambient[c]) << c;
    }
    zadScreenRect clip;
    SubView_GetObjectClipRect(view->m_visibleGroups, clip, mx->m_model->GetBounds().Transformed(world), mx->m_group);
    EXPECT_EQ(own.m_clip.minX, clip.minX);
    EXPECT_EQ(own.m_clip.maxY, clip.maxY);
    // Hidden (as an enemy waiting to be generated is): nothing.
    cob->m_actorFlags |= zadActor::kFlagHidden;
    mx->m_actorFlags |= zadActor::kFlagHidden;
    SubView_GetList().DestroyBuffer(zadCorvathLocalSubViewList::CurrentBuffer());
    EXPECT_TRUE(Records(View()).empty());
    for (zadCorvathEnemy* e : {cob, mx}) {
        e->Remove();
    }
}

TEST_F(ModelDraw, RecordedPassMatchesTheGolden)
{
    // Records in this order: the componented object in red (an opaque box, a box with an opaque
    // and a translucent texture group: equal colours), a box twice with equal colours in the east
    // room (seen through the doorway), a cloaked box, a model without a clip rectangle. The box
    // shares the read of the componented object's box: its own vertex buffer, their index buffer.
    COBOwner* owner = MakeCOB(zadVec3(0, 0, 0), 0);
    zadCorvathLocalSubView* view = View();
    ASSERT_TRUE(SubView_IsGroupVisible(view->m_visibleGroups, 1));
    const uint8 red[4] = {255, 0, 0, 255};
    DrawComponentedObject(*view, *owner->cob, 0, red);
    zadCorvathMXRenderResource* box = Model("models/box.mx");
    zadMatrix previous;
    for (float y : {-50.0f, 50.0f}) {
        zadMatrix world;
        world.m[3][0] = 400.0f;
        world.m[3][1] = y;
        zadModelDrawRecord* r = Model_AddDrawRecord(*view, box, world, previous, 1, zadVec3(400, y, 0));
        ASSERT_NE(r, nullptr);
        r->m_fAdditiveColor[1] = 0.5f;
        r->m_fAdditiveColor[3] = 1.0f;
    }
    zadMatrix world;
    world.m[3][0] = -100.0f;
    zadModelDrawRecord* cloaked = Model_AddDrawRecord(*view, box, world, previous, 0, zadVec3(-100, 0, 0));
    cloaked->m_dwFlags |= zadModelDrawRecord::kFlagTranslucent;
    cloaked->m_fAmbientColor[3] *= 0.25f;
    zadModelDrawRecord* unclipped = Model_AddDrawRecord(*view, box, world, previous, 0, zadVec3(-100, 0, 0));
    unclipped->m_clip = zadScreenRect();
    EXPECT_EQ(Model_AddDrawRecord(*view, nullptr, world, previous, 0, zadVec3(-100, 0, 0)), nullptr);

    EXPECT_TRUE(MatchesGoldenText("models", Normalise(DrawPasses(view))));
}

TEST_F(ModelDraw, OpaquePassDrawsTextureByTextureAndAnimatedListsLast)
{
    // Records in this order: the two-texture box, the box (first texture only), a second copy of
    // the two-texture box whose list has a texture-coordinate animation, the two-texture box again.
    // The opaque pass draws the first texture's draws in record order, then the second's, then the
    // animated list's draws in record order, each seeing the vertices as before the pass, and then
    // writes the animation (u of vertex 0 becomes 0.75).
    zadCorvathLocalSubView* view = View();
    zadCorvathMXRenderResource* pair = Model("models/pair.mx");
    zadCorvathMXRenderResource* box = Model("models/box.mx");
    // (A file of its own: the animation is written into the model's groups, which the models of
    // one file share.)
    zadCorvathMXRenderResource* animated = Model("models/pairAnimated.mx");
    ASSERT_EQ(animated->m_groups.Length(), 1u);
    zadCorvathMXTexGroupList& list = animated->m_groups[0].texGroupList[0];
    list.m_polyAnims.Init(1);
    zadCorvathPolyAnim& anim = list.m_polyAnims[0];
    anim.m_nFrames = 1;
    anim.m_vertices.Init(1);
    anim.m_vertices[0] = 0;
    anim.m_frameValues.Init(2);
    const float newU = 0.75f;
    std::memcpy(&anim.m_frameValues[0], &newU, 4);
    zadMatrix previous;
    zadCorvathMXRenderResource* models[] = {pair, box, animated, pair};
    for (int32 i = 0; i < 4; ++i) {
        zadMatrix world;
        world.m[3][0] = float(i) * 30.0f - 45.0f;
        world.m[3][1] = 100.0f;
        ASSERT_NE(Model_AddDrawRecord(*view, models[i], world, previous, 0, zadVec3(0, 100, 0)), nullptr);
    }
    const zadRHIBuffer* pairBuffer = pair->m_groupStates[0].m_pVertexBuffer.RefType();
    const zadRHIBuffer* boxBuffer = box->m_groupStates[0].m_pVertexBuffer.RefType();
    const zadRHIBuffer* animatedBuffer = animated->m_groupStates[0].m_pVertexBuffer.RefType();
    const float pairU = ModelPassState::FirstU(pairBuffer);
    const float animatedU = ModelPassState::FirstU(animatedBuffer);
    ASSERT_NE(animatedU, newU);
    const std::vector<std::string> calls = DrawPasses(view);
    EXPECT_TRUE(MatchesGoldenText("models_order", Normalise(calls)));

    const std::vector<ModelPassState::Draw>& draws = m_pass.state.m_draws;
    const ModelPassState::Draw expected[] = {{pairBuffer, pairU},        {boxBuffer, ModelPassState::FirstU(boxBuffer)},
                                             {pairBuffer, pairU},        {pairBuffer, pairU},
                                             {pairBuffer, pairU},        {animatedBuffer, animatedU},
                                             {animatedBuffer, animatedU}};
    ASSERT_EQ(draws.size(), std::size(expected));
    for (size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i].buffer, expected[i].buffer) << i;
        EXPECT_EQ(draws[i].u, expected[i].u) << i;
    }
    EXPECT_EQ(ModelPassState::FirstU(animatedBuffer), newU);
}

TEST_F(ModelDraw, OpaquePassAloneWhenNothingIsTranslucent)
{
    zadCorvathLocalSubView* view = View();
    zadMatrix previous;
    Model_AddDrawRecord(*view, Model("models/box.mx"), zadMatrix(), previous, 0, zadVec3(0, 0, 0));
    const std::vector<std::string> calls = DrawPasses(view);
    EXPECT_EQ(calls.back(), "-- no translucent pass");
    size_t draws = 0;
    for (const std::string& c : calls) {
        draws += c.rfind("state.DrawIndexedVertexBuffer", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(draws, 1u);
}

} // namespace
