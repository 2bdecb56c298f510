// Model drawing: the records of models and componented objects (gather side) and the model pass
// (draw side). See modelDraw.h.
#include "game/model/modelDraw.h"

#include "framework/assert.h"
#include "game/corvathObject.h"
#include "game/game.h"
#include "game/model/corvathCOB.h"
#include "game/model/corvathMX.h"
#include "game/model/modelLighting.h"
#include "game/model/vertexLight.h"
#include "renderer/image.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderUtils.h"
#include "renderer/renderView.h"
#include "renderer/renderer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The colours the level program holds (worldSurfaces.cpp): the surface pass resets them at its
// start, the model pass writes a record's colour only when it differs.
extern float g_worldAmbientColor[4];
extern float g_worldAdditiveColor[4];

namespace {

constexpr uint32 kPrevModelViewOffset = uint32(offsetof(cUniformBufferRenderView, uPrevModelView));

bool SameColor(const float a[4], const float b[4])
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

zadMatrix ReadPrevModelView()
{
    zadMatrix matrix;
    zadRHIUniformBuffer* block = Render_GetRenderViewBuffer();
    if (block != nullptr && block->m_dwSize >= kPrevModelViewOffset + 64) {
        if (const void* data = block->GetData()) {
            std::memcpy(&matrix.m[0][0], static_cast<const uint8*>(data) + kPrevModelViewOffset, 64);
        }
    }
    return matrix;
}

void WritePrevModelView(const zadMatrix& matrix)
{
    if (zadRHIUniformBuffer* block = Render_GetRenderViewBuffer()) {
        block->Update(&matrix.m[0][0], kPrevModelViewOffset, 64);
    }
}

bool IsPsychedelic()
{
    return (GameInstance().m_cheatFlags & kCheatFlagPsychedelic) != 0;
}

// The clip rectangle of bounds in group: the visible groups' rectangle, or the bounds' own
// projection when that is empty (an object outside every visible group still draws).
void ObjectClip(const zadCorvathLocalSubView& subView, zadScreenRect& out, const zadBBox& bounds, int32 group)
{
    SubView_GetObjectClipRect(subView.m_visibleGroups, out, bounds, group);
    if (out.IsEmpty()) {
        Render_ProjectBoxToScreenRect(out, subView.m_view, bounds);
    }
}

// Writes the current frame of each texture-coordinate animation of list into the mapped vertices
// of the record's vertex buffer of the group, as the level does: vertices beyond the buffer are
// skipped without taking a pair; a frame outside the animation's frames or values is skipped (it
// comes from the model file).
void ApplyModelAnimations(const zadModelDrawRecord& record, const zadCorvathMXGroup& group,
                          const zadCorvathMXTexGroupList& list)
{
    const zadCorvathMXRenderResource* model = record.GetModel<zadCorvathMXRenderResource>();
    if (model == nullptr || model->m_groups.Length() == 0) {
        return;
    }
    const uint64 g = uint64(&group - &model->m_groups[0]);
    if (g >= model->m_groups.Length() || g >= model->m_groupStates.Length()) {
        return;
    }
    zadRHIBuffer* buffer = model->m_groupStates[g].m_pVertexBuffer.RefType();
    if (buffer == nullptr || buffer->GetElementSize() != sizeof(zadCorvathMXVertex)) {
        return;
    }
    const uint64 vertexCount = buffer->GetSize() / sizeof(zadCorvathMXVertex);
    uint8* bytes = static_cast<uint8*>(buffer->Map(RBOA_WRITE, false, buffer->GetSize(), 0));
    if (bytes == nullptr) {
        return;
    }
    for (uint64 a = 0; a < list.m_polyAnims.Length(); ++a) {
        const zadCorvathPolyAnim& anim = list.m_polyAnims[a];
        PolyAnim_WriteFrame(anim, vertexCount, [bytes](uint64 v, const uint32* pair) {
            uint8* vertex = bytes + v * sizeof(zadCorvathMXVertex);
            std::memcpy(vertex + offsetof(zadCorvathMXVertex, m_u), &pair[0], 4);
            std::memcpy(vertex + offsetof(zadCorvathMXVertex, m_v), &pair[1], 4);
        });
    }
    buffer->Unmap();
}

bool SameMatrix(const zadMatrix& a, const zadMatrix& b)
{
    return std::memcmp(&a.m[0][0], &b.m[0][0], sizeof(a.m)) == 0;
}

// Calls draw(group, list, texGroup, vertices) for each texture group of record that belongs to the
// pass (translucent: the texture group's flag or the record's), in the model's order; true when
// an opaque pass skipped translucent ones.
template <typename Draw>
bool ForEachPassDraw(const zadModelDrawRecord& record, bool translucentPass, Draw&& draw)
{
    const zadCorvathMXRenderResource* model = record.GetModel<zadCorvathMXRenderResource>();
    if (model == nullptr) {
        return false;
    }
    const bool recordTranslucent = (record.m_dwFlags & zadModelDrawRecord::kFlagTranslucent) != 0;
    bool skipped = false;
    for (uint64 g = 0; g < model->m_groups.Length() && g < model->m_groupStates.Length(); ++g) {
        const zadCorvathMXGroup& group = model->m_groups[g];
        const zadCorvathMXGroupState& own = model->m_groupStates[g];
        zadRHIBuffer* vertices = model->m_bHasFrameAnimation && own.m_pFrameVertexBuffer.RefType() != nullptr
                                     ? own.m_pFrameVertexBuffer.RefType()
                                     : own.m_pVertexBuffer.RefType();
        for (uint64 l = 0; l < group.texGroupList.Length(); ++l) {
            const zadCorvathMXTexGroupList& list = group.texGroupList[l];
            for (uint64 t = 0; t < list.textureGroup.Length(); ++t) {
                const zadCorvathMXTextureGroup& texGroup = list.textureGroup[t];
                if (!texGroup.m_texture) {
                    continue;
                }
                const bool translucent = recordTranslucent || (texGroup.m_dwFlags & 1) != 0;
                if (translucent != translucentPass) {
                    skipped = skipped || translucent;
                    continue;
                }
                draw(group, list, texGroup, vertices);
            }
        }
    }
    return skipped;
}

// One draw of the opaque pass: a texture group of a record, and its place in the drawing order.
struct ModelPassDraw {
    const zadModelDrawRecord* m_pRecord;
    const zadCorvathMXGroup* m_pGroup;
    const zadCorvathMXTexGroupList* m_pList;
    const zadCorvathMXTextureGroup* m_pTexGroup;
    zadRHIBuffer* m_pVertices;
    uint32 m_dwKey; // the texture's number in the order of first use, kModelPassAnimated for the last
};

constexpr uint32 kModelPassAnimated = 0xFFFFFFFFu;

// The drawing order of the opaque pass: texture by texture, the textures in the order the records
// first use them, and the draws of one texture in record order (a stable counting sort, so equal
// keys keep their order and the result depends on nothing but the records). Draws of lists with
// texture-coordinate animations come last, in record order: the pass writes a list's animation
// into the vertex buffer after the list's draws, and those draws must see the buffer as before.
// The arrays only grow, so a pass allocates nothing once it has seen its largest frame; used by
// the thread that runs the world pass.
class ModelPassOrder {
public:
    void Begin();
    void Add(const ModelPassDraw& draw, const void* texture);
    // Sorts the draws added since Begin; then Draw(i) for i below Count() is the order.
    void Sort();
    uint32 Count() const { return m_nDraws; }
    const ModelPassDraw& Draw(uint32 i) const { return m_aSorted[i]; }

private:
    struct TextureSlot {
        const void* m_pTexture;
        uint32 m_dwKey;
        uint32 m_dwPass; // the slot is used when this is the current pass
    };
    uint32 KeyOf(const void* texture);
    void GrowSlots();
    static uint32 FirstSlot(const void* texture, uint32 mask)
    {
        return uint32((uint64(reinterpret_cast<uintptr_t>(texture)) * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    }
    static void EnsureLength(zadArray<ModelPassDraw>& array, uint32 length);

    zadArray<ModelPassDraw> m_aDraws{256};
    zadArray<ModelPassDraw> m_aSorted{256};
    zadArray<uint32> m_aStarts{64};
    zadArray<TextureSlot> m_aSlots{64}; // open addressing, a power of two long
    uint32 m_nDraws = 0;
    uint32 m_nKeys = 0;
    uint32 m_dwPass = 0;
    const void* m_pLastTexture = nullptr;
    uint32 m_dwLastKey = 0;
};

ModelPassOrder& OpaqueOrder()
{
    static ModelPassOrder order;
    return order;
}

void ModelPassOrder::Begin()
{
    m_nDraws = 0;
    m_nKeys = 0;
    m_pLastTexture = nullptr;
    if (++m_dwPass == 0) {
        for (uint32 i = 0; i < m_aSlots.Length(); ++i) {
            m_aSlots[i].m_dwPass = 0;
        }
        m_dwPass = 1;
    }
}

void ModelPassOrder::EnsureLength(zadArray<ModelPassDraw>& array, uint32 length)
{
    if (array.Length() < length) {
        array.PushSlots(length - array.Length());
    }
}

void ModelPassOrder::Add(const ModelPassDraw& draw, const void* texture)
{
    if (m_nDraws == m_aDraws.Length()) {
        EnsureLength(m_aDraws, m_nDraws < 128 ? 256 : 2 * m_nDraws);
    }
    ModelPassDraw& added = m_aDraws[m_nDraws++];
    added = draw;
    added.m_dwKey = texture != nullptr ? KeyOf(texture) : kModelPassAnimated;
}

uint32 ModelPassOrder::KeyOf(const void* texture)
{
    if (texture == m_pLastTexture) {
        return m_dwLastKey;
    }
    if (2 * (m_nKeys + 1) > m_aSlots.Length()) {
        GrowSlots();
    }
    const uint32 mask = m_aSlots.Length() - 1;
    uint32 i = FirstSlot(texture, mask);
    while (m_aSlots[i].m_dwPass == m_dwPass && m_aSlots[i].m_pTexture != texture) {
        i = (i + 1) & mask;
    }
    TextureSlot& slot = m_aSlots[i];
    if (slot.m_dwPass != m_dwPass) {
        slot.m_pTexture = texture;
        slot.m_dwKey = m_nKeys++;
        slot.m_dwPass = m_dwPass;
    }
    m_pLastTexture = texture;
    m_dwLastKey = slot.m_dwKey;
    return slot.m_dwKey;
}

void ModelPassOrder::GrowSlots()
{
    const zadArray<TextureSlot> old = m_aSlots;
    const uint32 length = old.Length() < 32 ? 64 : 2 * old.Length();
    m_aSlots.PushSlots(length - m_aSlots.Length());
    for (uint32 i = 0; i < m_aSlots.Length(); ++i) {
        m_aSlots[i].m_dwPass = 0;
    }
    const uint32 mask = length - 1;
    for (uint32 o = 0; o < old.Length(); ++o) {
        if (old[o].m_dwPass != m_dwPass) {
            continue;
        }
        uint32 i = FirstSlot(old[o].m_pTexture, mask);
        while (m_aSlots[i].m_dwPass == m_dwPass) {
            i = (i + 1) & mask;
        }
        m_aSlots[i] = old[o];
    }
}

void ModelPassOrder::Sort()
{
    // The animated draws take the key after the last texture's.
    const uint32 keys = m_nKeys + 1;
    if (m_aStarts.Length() < keys + 1) {
        m_aStarts.PushSlots(keys + 1 - m_aStarts.Length());
    }
    for (uint32 k = 0; k <= keys; ++k) {
        m_aStarts[k] = 0;
    }
    for (uint32 i = 0; i < m_nDraws; ++i) {
        uint32& key = m_aDraws[i].m_dwKey;
        if (key == kModelPassAnimated) {
            key = m_nKeys;
        }
        ++m_aStarts[key + 1];
    }
    for (uint32 k = 1; k <= keys; ++k) {
        m_aStarts[k] += m_aStarts[k - 1];
    }
    EnsureLength(m_aSorted, m_aDraws.Length());
    for (uint32 i = 0; i < m_nDraws; ++i) {
        m_aSorted[m_aStarts[m_aDraws[i].m_dwKey]++] = m_aDraws[i];
    }
}

// What the model pass has set on the device. A record's scissor, matrices and the program are set
// just before its first draw, so a record with nothing to draw in the pass sets nothing, and each
// is set only where it differs from what the pass set before: the program once, the scissor when
// the rectangle changes, a matrix when its value changes. The block's matrices as they were
// before the pass are put back at the end (prev, then model-view) where the pass changed them.
//
// The translucent pass draws record by record (blending depends on the order); the opaque pass,
// depth-tested and not blended, draws in ModelPassOrder's order, so that the texture changes once
// per texture rather than with every draw.
class ModelPass {
public:
    ModelPass(bool translucentPass, zadRHIShader* program) : m_bTranslucent(translucentPass), m_pProgram(program) {}
    ModelPass(const ModelPass&) = delete;
    ModelPass& operator=(const ModelPass&) = delete;

    // Draws the texture groups of record that belong to the translucent pass.
    void DrawRecord(const zadModelDrawRecord& record);
    // Draws what order holds, in its order.
    void DrawInOrder(const ModelPassOrder& order);
    void End();

private:
    void BeforeFirstDraw(const zadModelDrawRecord& record);
    void DrawTextureGroup(const zadModelDrawRecord& record, const zadCorvathMXGroup& group,
                          const zadCorvathMXTextureGroup& texGroup, zadRHIBuffer* vertices);
    void SetScissor(const zadScreenRect& clip);
    void WriteMatrices(const zadMatrix& modelView, const zadMatrix& prevModelView);

    bool m_bTranslucent;
    zadRHIShader* m_pProgram;
    bool m_bProgramBound = false;
    int32 m_iScissor = -1; // -1 not set yet, 0 off, 1 on with m_scissor
    zadScreenRect m_scissor;
    bool m_bMatricesRead = false;
    bool m_bBlockKnown = false; // the block keeps a copy of its values that can be compared with
    zadMatrix m_savedModelView;
    zadMatrix m_savedPrevModelView;
    zadMatrix m_modelView; // what the block holds
    zadMatrix m_prevModelView;
};

void ModelPass::SetScissor(const zadScreenRect& clip)
{
    zadRHIState& state = *zadRHI::cState;
    if (clip.maxX >= clip.minX && clip.maxY >= clip.minY) {
        if (m_iScissor == 1 && clip.minX == m_scissor.minX && clip.minY == m_scissor.minY &&
            clip.maxX == m_scissor.maxX && clip.maxY == m_scissor.maxY) {
            return;
        }
        if (m_iScissor != 1) {
            state.EnableScissorTest(true);
        }
        const float rect[4] = {clip.minX, clip.minY, clip.maxX, clip.maxY};
        Render_SetViewportScissor(rect);
        m_iScissor = 1;
        m_scissor = clip;
    } else if (m_iScissor != 0) {
        state.EnableScissorTest(false);
        m_iScissor = 0;
    }
}

void ModelPass::WriteMatrices(const zadMatrix& modelView, const zadMatrix& prevModelView)
{
    if (!m_bMatricesRead) {
        m_savedModelView = Render_ReadModelViewMatrix();
        m_savedPrevModelView = ReadPrevModelView();
        m_modelView = m_savedModelView;
        m_prevModelView = m_savedPrevModelView;
        const zadRHIUniformBuffer* block = Render_GetRenderViewBuffer();
        m_bBlockKnown = block != nullptr && block->GetData() != nullptr;
        m_bMatricesRead = true;
    }
    if (!m_bBlockKnown || !SameMatrix(modelView, m_modelView)) {
        Render_LoadModelViewMatrix(modelView);
        m_modelView = modelView;
    }
    if (!m_bBlockKnown || !SameMatrix(prevModelView, m_prevModelView)) {
        WritePrevModelView(prevModelView);
        m_prevModelView = prevModelView;
    }
}

void ModelPass::BeforeFirstDraw(const zadModelDrawRecord& record)
{
    SetScissor(record.m_clip);
    if (m_pProgram == nullptr) {
        return;
    }
    WriteMatrices(record.m_modelView, record.m_prevModelView);
    if (!m_bProgramBound) {
        m_pProgram->Bind();
        m_bProgramBound = true;
    }
}

void ModelPass::End()
{
    if (!m_bMatricesRead) {
        return;
    }
    if (!m_bBlockKnown || !SameMatrix(m_prevModelView, m_savedPrevModelView)) {
        WritePrevModelView(m_savedPrevModelView);
    }
    if (!m_bBlockKnown || !SameMatrix(m_modelView, m_savedModelView)) {
        Render_LoadModelViewMatrix(m_savedModelView);
    }
}

void ModelPass::DrawTextureGroup(const zadModelDrawRecord& record, const zadCorvathMXGroup& group,
                                 const zadCorvathMXTextureGroup& texGroup, zadRHIBuffer* vertices)
{
    texGroup.m_texture->Bind();
    if (m_pProgram != nullptr) {
        if (!SameColor(record.m_fAmbientColor, g_worldAmbientColor)) {
            m_pProgram->SetUniformVec4("uAmbientColor", record.m_fAmbientColor);
            std::memcpy(g_worldAmbientColor, record.m_fAmbientColor, sizeof(g_worldAmbientColor));
        }
        if (!SameColor(record.m_fAdditiveColor, g_worldAdditiveColor)) {
            m_pProgram->SetUniformVec4("uAdditiveColor", record.m_fAdditiveColor);
            std::memcpy(g_worldAdditiveColor, record.m_fAdditiveColor, sizeof(g_worldAdditiveColor));
        }
    }
    zadRHI::cState->DrawIndexedVertexBuffer(RPT_TRIANGLES, vertices, group.m_pIndexBuffer.RefType(), kLevelVertexFormat,
                                            4, int32(texGroup.m_dwIndexCount), int32(texGroup.m_dwFirstIndex));
}

void ModelPass::DrawRecord(const zadModelDrawRecord& record)
{
    bool prepared = false;
    ForEachPassDraw(record, m_bTranslucent,
                    [&](const zadCorvathMXGroup& group, const zadCorvathMXTexGroupList&,
                        const zadCorvathMXTextureGroup& texGroup, zadRHIBuffer* vertices) {
                        if (!prepared) {
                            BeforeFirstDraw(record);
                            prepared = true;
                        }
                        DrawTextureGroup(record, group, texGroup, vertices);
                    });
}

void ModelPass::DrawInOrder(const ModelPassOrder& order)
{
    const zadModelDrawRecord* previous = nullptr;
    for (uint32 i = 0; i < order.Count(); ++i) {
        const ModelPassDraw& draw = order.Draw(i);
        if (draw.m_pRecord != previous) {
            BeforeFirstDraw(*draw.m_pRecord);
            previous = draw.m_pRecord;
        }
        DrawTextureGroup(*draw.m_pRecord, *draw.m_pGroup, *draw.m_pTexGroup, draw.m_pVertices);
        // A list's animation goes into the vertex buffer after the record's last draw of the list.
        if (draw.m_pList->m_polyAnims.Length() != 0 &&
            (i + 1 == order.Count() || order.Draw(i + 1).m_pRecord != draw.m_pRecord ||
             order.Draw(i + 1).m_pList != draw.m_pList)) {
            ApplyModelAnimations(*draw.m_pRecord, *draw.m_pGroup, *draw.m_pList);
        }
    }
}

} // namespace

// ---- records ---------------------------------------------------------------------------------------------

void zadModelDrawRecord::SetModel(zadCorvathMXRenderResource* model)
{
    if (model != nullptr) {
        model->m_dwFlags &= ~0x400u;
    }
    m_model.Assign(model);
}

zadScopedPrevModelViewMatrix::zadScopedPrevModelViewMatrix(const zadMatrix& matrix) : m_saved(ReadPrevModelView())
{
    WritePrevModelView(matrix);
}

zadScopedPrevModelViewMatrix::~zadScopedPrevModelViewMatrix()
{
    WritePrevModelView(m_saved);
}

void Model_GetAmbientColor(float out[4], const zadVec3& position, int32 group)
{
    uint8 rgba[4];
    if (IsPsychedelic()) {
        GetPsychedelicModelTint(GameInstance().m_tickCount, rgba);
    } else {
        uint32 sample = 0;
        SampleGroupLightGrid(sample, position, uint32(group));
        std::memcpy(rgba, &sample, 4);
    }
    for (int32 i = 0; i < 4; ++i) {
        out[i] = float(rgba[i]) / 255.0f;
    }
}

zadModelDrawRecord* Model_AddDrawRecord(zadCorvathLocalSubView& subView, zadCorvathMXRenderResource* model,
                                        const zadMatrix& world, zadMatrix& prevWorld, int32 group,
                                        const zadVec3& lightPosition)
{
    if (model == nullptr) {
        return nullptr;
    }
    model->SyncOnGameThread();
    zadModelDrawRecord* record = subView.m_models.Add();
    record->SetModel(model);
    record->m_iGroup = group;
    record->m_world = world;
    record->m_modelView = world * subView.m_view.m_matrices.view;
    record->m_prevModelView = prevWorld * subView.m_view.m_previousMatrices.view;
    prevWorld = world;
    const zadBBox bounds = model->GetBounds().Transformed(world);
    SubView_GetObjectClipRect(subView.m_visibleGroups, record->m_clip, bounds, group);
    Model_GetAmbientColor(record->m_fAmbientColor, lightPosition, group);
    return record;
}

void DrawComponentedObject(zadCorvathLocalSubView& subView, zadCorvathComponentedObject& object, int32 group,
                           const uint8 colour[4])
{
    float additive[4];
    for (int32 i = 0; i < 4; ++i) {
        additive[i] = float(colour[i]) / 255.0f;
    }
    zadCorvathObject* owner = object.GetOwner();
    const float opacity = owner != nullptr ? owner->GetOpacity() : 1.0f;
    const zadBBox ownerBounds = owner != nullptr ? owner->m_bounds : zadBBox();
    zadScreenRect ownerClip;
    bool ownerClipDone = false;

    // Breadth-first over the tree with a pointer array in frame data, one slot per component.
    const uint64 slots = object.m_nComponents > 0 ? uint64(object.m_nComponents) : 1u;
    zadCorvathComponent** queue = static_cast<zadCorvathComponent**>(
        Render_GetCommandList().AllocateFromFrameData(slots * sizeof(zadCorvathComponent*)));
    uint64 head = 0;
    uint64 tail = 0;
    queue[tail++] = &object.m_root;
    const zadMatrix& view = subView.m_view.m_matrices.view;
    const zadMatrix& previousView = subView.m_view.m_previousMatrices.view;
    while (head < tail) {
        zadCorvathComponent& component = *queue[head++];
        zadMatrix world;
        component.GetWorldMatrix(world);
        if (component.m_modelIndex >= 0) {
            ZAD_ASSERT_MSG(uint64(component.m_modelIndex) < object.m_models.Length(), "index < m_dwLength");
            zadCorvathMXRenderResource* model = object.GetModel(component.m_modelIndex);
            if (model != nullptr) {
                model->SyncOnGameThread();
                zadModelDrawRecord* record = subView.m_models.Add();
                record->SetModel(model);
                record->m_iGroup = group;
                record->m_modelView = world * view;
                record->m_prevModelView = component.m_prevDrawWorld * previousView;
                component.m_prevDrawWorld = world;
                record->m_world = world;
                if (!ownerClipDone) {
                    ObjectClip(subView, ownerClip, ownerBounds, group);
                    ownerClipDone = true;
                }
                record->m_clip = ownerClip;
                std::memcpy(record->m_fAdditiveColor, additive, sizeof(additive));
                const zadBBox box = model->GetBounds().Transformed(world);
                Model_GetAmbientColor(record->m_fAmbientColor, (box.min + box.max) * 0.5f, group);
                if (opacity != 1.0f) {
                    record->m_dwFlags |= zadModelDrawRecord::kFlagTranslucent;
                    record->m_fAmbientColor[3] *= opacity;
                }
            }
        }
        if (r_showcolzones.GetBool()) {
            zadGame::cWorldPassClients->AddCollisionZoneOverlay(subView, component, world * view);
        }
        for (uint64 c = 0; c < component.m_children.Length() && tail < slots; ++c) {
            queue[tail++] = &component.m_children[c];
        }
    }
}

// ---- the model pass --------------------------------------------------------------------------------------

bool Model_DrawSubViewModels(zadCorvathLocalSubView& subView, bool translucentPass)
{
    zadRHIState& state = *zadRHI::cState;
    if (translucentPass) {
        state.EnableBlend(true);
        state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE, RBF_ZERO, RBF_ZERO);
        state.SetDepthMask(0);
    } else {
        state.EnableBlend(false);
        state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
        state.SetDepthMask(1);
    }
    ModelPass pass(translucentPass, GetLevelProgram());
    bool skipped = false;
    if (translucentPass) {
        for (auto* node = subView.m_models.Head(); node != nullptr; node = node->pNext) {
            pass.DrawRecord(node->payload);
        }
    } else {
        ModelPassOrder& order = OpaqueOrder();
        order.Begin();
        for (auto* node = subView.m_models.Head(); node != nullptr; node = node->pNext) {
            const zadModelDrawRecord& record = node->payload;
            skipped = ForEachPassDraw(record, false,
                                      [&](const zadCorvathMXGroup& group, const zadCorvathMXTexGroupList& list,
                                          const zadCorvathMXTextureGroup& texGroup, zadRHIBuffer* vertices) {
                                          const void* texture =
                                              list.m_polyAnims.Length() != 0 ? nullptr : texGroup.m_texture.Get();
                                          order.Add({&record, &group, &list, &texGroup, vertices, 0}, texture);
                                      }) ||
                      skipped;
        }
        order.Sort();
        pass.DrawInOrder(order);
    }
    pass.End();
    return skipped;
}

void zadModelWorldPassClients::GetPsychedelicModelTint(uint8 out[4])
{
    ::GetPsychedelicModelTint(GameInstance().m_tickCount, out);
}

bool zadModelWorldPassClients::DrawModels(zadCorvathLocalSubView& subView, bool translucentPass)
{
    return Model_DrawSubViewModels(subView, translucentPass);
}

void zadModelWorldPassClients::MarkVisibleLights(zadCorvathLocalSubView& subView)
{
    ::MarkVisibleLights(subView);
}

void zadModelWorldPassClients::UpdateVertexLightMatrices()
{
    ::UpdateVertexLightMatrices();
}

void zadModelWorldPassClients::LightGroupVertices(zadCorvathGroup& group)
{
    ::LightGroupVertices(uint32(group.m_number));
}

void zadModelWorldPassClients::TickDeferredDecals()
{
    ::TickDeferredDecals();
}

void zadModelWorldPassClients::ClearDeferredDecals()
{
    ::ClearDeferredDecals();
}

void zadModelWorldPassClients::GatherDeferredDecals(zadCorvathLocalSubView& subView)
{
    ::GatherDeferredDecals(subView);
}

void zadModelWorldPassClients::DrawDeferredDecals(zadCorvathLocalSubView& subView)
{
    ::DrawDeferredDecals(subView);
}
