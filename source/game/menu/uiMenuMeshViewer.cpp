// The mesh viewer (see uiMenuMeshViewer.h): loading the displayed model and the drawing steps of
// the viewport.
#include "game/menu/uiMenuMeshViewer.h"

#include "core/engine.h"
#include "game/model/corvathCOB.h"
#include "game/model/corvathMX.h"
#include "game/model/worldPass.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderUtils.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "ui/uiDriver.h"
#include "ui/uiViewport.h"

#include <cctype>
#include <cstring>

namespace {

// The model matrix the surface steps draw with (render side).
zadMatrix sMeshViewerModelMatrix;
// The view's model-view as the view setup found it; a component's matrix is placed on it and the
// end step puts it back (render side).
zadMatrix sMeshViewerBaseModelView;

constexpr float kMeshViewerDegreesToRadians = 0.017453292f;

void MeshViewerFlush()
{
    zadRenderCommandList& list = Render_GetCommandList();
    if (list.IsRecording()) {
        list.FlushCommands();
    }
}

void MeshViewerOnDraw(AG_Event* event)
{
    static_cast<zadUIOptionMeshViewerInstance*>(AG_PTR(1))->DrawViewport();
}

void MeshViewerViewSetup()
{
    UI_RenderSide([] {
        zadRHIState& state = *zadRHI::cState;
        state.EnableDepthTest(true);
        state.SetDepthMask(1);
        state.SetDepthFunc(0);
        sMeshViewerBaseModelView = Render_ReadModelViewMatrix();
        if (zadRHIShader* program = GetLevelProgram()) {
            program->Bind();
            const float ambient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            program->SetUniformVec4("uAmbientColor", ambient);
        }
    });
}

void MeshViewerEnd()
{
    UI_RenderSide([] {
        // The UI draws on without depth and with the view's own model-view.
        Render_LoadModelViewMatrix(sMeshViewerBaseModelView);
        zadRHI::cState->EnableDepthTest(false);
        zadRHI::cShaders->BindDefaultShader();
    });
}

void MeshViewerSurface(const zadCorvathMXTextureGroup& texGroup, zadRHIBuffer* vertices, zadRHIBuffer* indices)
{
    UI_RenderSide([texture = texGroup.m_texture, vertexBuffer = zadRefCountPtr<zadRHIBuffer>(vertices),
                   indexBuffer = zadRefCountPtr<zadRHIBuffer>(indices), count = int32(texGroup.m_dwIndexCount),
                   first = int32(texGroup.m_dwFirstIndex)] {
        texture->Bind();
        zadScopedModelViewMatrix modelView(sMeshViewerModelMatrix * Render_ReadModelViewMatrix());
        zadRHI::cState->DrawIndexedVertexBuffer(RPT_TRIANGLES, vertexBuffer.RefType(), indexBuffer.RefType(),
                                                kLevelVertexFormat, 4, count, first);
    });
}

// The surfaces of one pass (translucent or not) that have a texture.
void MeshViewerSurfaces(const zadCorvathMXRenderResource& model, bool translucent)
{
    model.ForEachTexturedSurface(translucent, MeshViewerSurface);
}

} // namespace

zadUIOptionMeshViewerInstance::zadUIOptionMeshViewerInstance()
{
    m_padModel.Assign(new zadCorvathMXRenderResource(zadStr(kPadModel)));
    m_padModel->BeginInitResource();
    m_turningModel.Assign(new zadCorvathMXRenderResource(zadStr(kTurningModel)));
    m_turningModel->BeginInitResource();
    MeshViewerFlush();
}

zadUIOptionMeshViewerInstance::~zadUIOptionMeshViewerInstance()
{
    DetachViewport();
    ReleaseDisplayed();
    m_turningModel.Reset();
    m_padModel.Reset();
}

void zadUIOptionMeshViewerInstance::ReleaseDisplayed()
{
    m_pDisplayedObject.reset();
    m_displayedMX.Reset();
}

void zadUIOptionMeshViewerInstance::LoadModel(const zadStr& name)
{
    std::string lower(name.c_str());
    for (char& c : lower) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    ReleaseDisplayed();
    if (lower.find(".cob") != std::string::npos) {
        auto object = std::make_unique<zadCorvathComponentedObject>();
        if (object->LoadFromFile(name, zadStr("models/"), nullptr) && object->m_models.Length() > 0) {
            // Posed once at time 0 at the origin: every component where the object's tree puts it.
            object->m_root.Animate(zadVec3(0.0f, 0.0f, 0.0f), zadMatrix(), 0.0f, 0, zadVec3(0.0f, 0.0f, 0.0f));
            m_pDisplayedObject = std::move(object);
        }
        MeshViewerFlush();
    } else if (lower.find(".mx") != std::string::npos) {
        m_displayedMX.Assign(new zadCorvathMXRenderResource(name));
        m_displayedMX->BeginInitResource();
        MeshViewerFlush();
    }
}

ag_zad_viewport* zadUIOptionMeshViewerInstance::AddViewport(AG_Widget* parent)
{
    ag_zad_viewport* viewport = AG_ZadViewportNew(parent);
    viewport->fov = 45.7f;
    viewport->view.m_origin = zadVec3(0.0f, 300.0f, 0.0f);
    viewport->background[3] = 0;
    AG_SetEvent(viewport, "zad-viewport-draw", MeshViewerOnDraw, "%p", this);
    m_pViewport = viewport;
    return viewport;
}

void zadUIOptionMeshViewerInstance::DetachViewport()
{
    if (m_pViewport != nullptr) {
        AG_DelEvent(m_pViewport, "zad-viewport-draw");
        m_pViewport = nullptr;
    }
}

void zadUIOptionMeshViewerInstance::DrawViewport()
{
    const uint32 t = uint32(EngineLocal().m_ticCount);
    MeshViewerViewSetup();
    DrawModel(m_padModel.Get(), zadVec3(0.0f, 0.0f, -120.0f), 0.0f, false);
    DrawModel(m_turningModel.Get(), zadVec3(0.0f, 0.0f, -120.0f), float((t >> 4) % 360u), false);
    const float a = float((t >> 5) % 360u);
    if (m_displayedMX.Get() != nullptr) {
        DrawModel(m_displayedMX.Get(), zadVec3(0.0f, 0.0f, 0.0f), a, true);
    } else if (m_pDisplayedObject != nullptr) {
        DrawComponentedObject(a);
    }
    MeshViewerEnd();
}

void zadUIOptionMeshViewerInstance::DrawComponentedObject(float degrees)
{
    // The object turns and scales as one: each component's pose in the object is placed under the
    // object's turn, and its model drawn there unturned.
    zadMatrix object;
    object.m[0][0] = object.m[1][1] = object.m[2][2] = m_fModelScale;
    object.RotateZ(degrees * kMeshViewerDegreesToRadians);
    // Breadth-first from the root. The tree owns its children (no component is linked twice), so
    // each component is visited once and the walk ends.
    zadArray<const zadCorvathComponent*> queue{32};
    queue.Push(&m_pDisplayedObject->m_root);
    for (uint32 head = 0; head < queue.Length(); ++head) {
        const zadCorvathComponent* component = queue[head];
        if (component->m_modelIndex >= 0) {
            if (zadCorvathMXRenderResource* model = m_pDisplayedObject->GetModel(component->m_modelIndex)) {
                zadMatrix pose;
                pose.FromQuat(component->m_orientation);
                pose.m[3][0] += component->m_current.m_position.x;
                pose.m[3][1] += component->m_current.m_position.y;
                pose.m[3][2] += component->m_current.m_position.z;
                UI_RenderSide([matrix = pose * object] {
                    Render_LoadModelViewMatrix(matrix * sMeshViewerBaseModelView);
                });
                DrawModel(model, zadVec3(0.0f, 0.0f, 0.0f), 0.0f, false);
            }
        }
        for (uint64 c = 0; c < component->m_children.Length(); ++c) {
            queue.Push(&component->m_children[c]);
        }
    }
}

void zadUIOptionMeshViewerInstance::DrawModel(zadCorvathMXRenderResource* model, const zadVec3& position,
                                              float degrees, bool scaled)
{
    // The groups are the render side's until a read of the file has finished.
    if (model == nullptr || !model->IsReady()) {
        return;
    }
    zadMatrix m;
    if (scaled) {
        m.m[0][0] = m.m[1][1] = m.m[2][2] = m_fModelScale;
    }
    m.RotateZ(degrees * kMeshViewerDegreesToRadians);
    m.m[3][0] += position.x;
    m.m[3][1] += position.y;
    m.m[3][2] += position.z;
    UI_RenderSide([m] {
        zadRHI::cState->EnableBlend(false);
        sMeshViewerModelMatrix = m;
    });
    MeshViewerSurfaces(*model, false);
    UI_RenderSide([] {
        zadRHIState& state = *zadRHI::cState;
        state.EnableBlend(true);
        state.SetBlendFunc(4, 1, 0, 0);
        state.SetDepthMask(0);
    });
    MeshViewerSurfaces(*model, true);
    UI_RenderSide([] {
        zadRHIState& state = *zadRHI::cState;
        state.EnableBlend(false);
        state.SetBlendFunc(4, 5, 0, 0);
        state.SetDepthMask(1);
    });
}

zadStr Gallery_ModelPath(const char* model)
{
    if (model == nullptr || model[0] == '\0') {
        return zadStr();
    }
    return std::strchr(model, '/') != nullptr ? zadStr(model) : zadStr("models/") + model;
}
