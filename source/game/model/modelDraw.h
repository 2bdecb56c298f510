// Model drawing in the world pass: the records that game objects queue into a sub-view's model
// list (zadModelDrawRecord) and the model pass that draws them.
//
// Gather side (game thread, from zadCorvathObject::Draw):
//   DrawComponentedObject(subView, cob, group, colour); // one record per component with a model
//   zadModelDrawRecord* r = Model_AddDrawRecord(subView, model, world, prevWorld, group, bounds);
//   ... then the object's colours and flags on r ...
// Draw side (where render commands run): the view renderer calls
// zadCorvathLocalSubView::DrawModels, which reaches Model_DrawSubViewModels through the world
// pass's clients (zadModelWorldPassClients is the game's).
//
// The model pass draws every record with the level program ("progs/mxworld", or
// "progs/mxworld_coloronly" under r_showSceneColor) and the record's matrices in the "RenderView"
// block (which those programs declare for the vertex stage only): opaque texture groups first;
// translucent ones (the texture group's or the record's flag) in a second pass with additive
// blending and no depth writes, record by record. The opaque pass, depth-tested and not blended,
// draws texture by texture instead: the textures in the order the records first use them, each
// texture's draws in record order, and the lists with texture-coordinate animations last in
// record order (each list's animation is written after the record's draws of it).
// "uAmbientColor" and "uAdditiveColor" are written only when a record's colour differs from the
// value the program holds (the surface pass resets both at its start). A record's scissor,
// matrices and the program are set just before its draws whenever the pass turns to the record,
// and only where they differ from what the pass set last, so a record with nothing to draw in a
// pass costs no device call.
#pragma once

#include "framework/types.h"
#include "game/model/worldPass.h"
#include "math/matrix.h"

class zadCorvathComponentedObject;
class zadCorvathMXRenderResource;

// Replaces the previous frame's model-view matrix ("uPrevModelView" of the "RenderView" block)
// for the scope and restores it at the end; nothing without the block.
class zadScopedPrevModelViewMatrix {
public:
    explicit zadScopedPrevModelViewMatrix(const zadMatrix& matrix);
    ~zadScopedPrevModelViewMatrix();
    zadScopedPrevModelViewMatrix(const zadScopedPrevModelViewMatrix&) = delete;
    zadScopedPrevModelViewMatrix& operator=(const zadScopedPrevModelViewMatrix&) = delete;

private:
    zadMatrix m_saved;
};

// Queues one record per component of object that has a model, walking the tree breadth-first
// from the root: the component's interpolated pose as world matrix, its previous drawn world
// matrix for the velocity (then remembered), the sub-view's clip rectangle of the owner's bounds
// (the bounds' projection when the owner's group is not visible), additive = colour / 255,
// ambient = the light grid at the model's centre / 255 (the psychedelic tint under the cheat),
// translucent with the ambient alpha scaled when the owner's opacity is not 1.
void DrawComponentedObject(zadCorvathLocalSubView& subView, zadCorvathComponentedObject& object, int32 group,
                           const uint8 colour[4]);

// Adds a record of model at world: the model-view matrices from the sub-view's current and
// previous view matrices (prevWorld is the object's previous drawn world matrix and becomes
// world), group, the clip rectangle of the model's bounds transformed by world, and the ambient
// colour of the light grid at lightPosition / 255 (the psychedelic tint under the cheat). The
// caller sets the additive colour, the flags and the opacity. Null without a model.
zadModelDrawRecord* Model_AddDrawRecord(zadCorvathLocalSubView& subView, zadCorvathMXRenderResource* model,
                                        const zadMatrix& world, zadMatrix& prevWorld, int32 group,
                                        const zadVec3& lightPosition);

// The ambient colour of a model at position in group: the light grid / 255, or the psychedelic
// tint / 255 while the cheat is on.
void Model_GetAmbientColor(float out[4], const zadVec3& position, int32 group);

// The model pass of one sub-view: whether translucent texture groups were skipped (opaque pass).
bool Model_DrawSubViewModels(zadCorvathLocalSubView& subView, bool translucentPass);

// The world pass's clients of the game: the model pass and the psychedelic tint of the game tick.
class zadModelWorldPassClients : public zadWorldPassClients {
public:
    constexpr zadModelWorldPassClients() = default;

    void GetPsychedelicModelTint(uint8 out[4]) override;
    bool DrawModels(zadCorvathLocalSubView& subView, bool translucentPass) override;
    // The level's water objects in view (corvathWater.cpp).
    void AddWater(zadCorvathLocalSubView& subView, zadCorvathLevel& level) override;
    // The real-time vertex lighting of the level groups (vertexLight.h).
    void MarkVisibleLights(zadCorvathLocalSubView& subView) override;
    void UpdateVertexLightMatrices() override;
    void LightGroupVertices(zadCorvathGroup& group) override;
    void LightVisibleModels(zadCorvathLocalSubView& subView) override;
    // The deferred decals (deferredDecals.h).
    void TickDeferredDecals() override;
    void ClearDeferredDecals() override;
    void GatherDeferredDecals(zadCorvathLocalSubView& subView) override;
    void DrawDeferredDecals(zadCorvathLocalSubView& subView) override;
};
