// Particle drawing: the gather side turns every visible particle into a self-contained draw record
// in the sub-view's sprite list (DrawParticleSprite) and the draw side sorts the records back to
// front and draws them in batches of one depth test and one texture (RenderParticles), instanced
// from a ring of 16 instance buffers, or through the immediate vertex batch on OpenGL. Sprites add
// to what is behind them and write no depth, so their order does not change the picture: a batch
// holds every record of its depth test and texture (on the immediate path also of its block
// values: softness, environment colour, additive flag), back to front, and the batches come in
// the order of their farthest record.
//
// A record holds everything the draw side needs: the definition (for its sprite sheet's texture),
// the depth-test flag and the 108 bytes of instance data the instanced program reads unchanged.
// The draw side reads no particle.
//
// Faults of the data are handled here and not passed on: a sprite frame outside its sheet skips
// the sprite (one warning per definition), a lifetime of 0 gives the colour step t = 0, and
// records at equal distance keep their gather order (a stable sort), so that pictures repeat.
#pragma once

#include "framework/types.h"
#include "game/model/modelDraw.h"
#include "math/matrix.h"
#include "game/particles/particleDrawRecord.h"
#include "renderer/frameDataList.h"

class zadParticle;
struct zadParticleDefinition;
struct zadRenderView;
class zadRHITexture;

typedef zadFrameDataList<zadParticleDrawRecord> zadParticleSpriteList;

// The "ParticleParams" block of the immediate path (48 bytes, slot 1).
struct cUniformBufferParticleParams {
    float uDiffuseColor[4];
    float uEnvironmentColor[4];
    float uSoftness;
    int32 uAdditive;
    float uWindowDepth[2]; // {0, 0}: unit 1 holds the linear depth; else the window's, {near, far}

    static void GetMembers(zadArray<zadRHIUniformMember>& members);
};
static_assert(sizeof(cUniformBufferParticleParams) == 48, "the ParticleParams block is 48 bytes");

// Bytes of the frame block that effects (sprites, trail lists, trail geometry) leave free for the
// rest of the frame: a full particle pool with long trails can ask for more than the block holds,
// and running out of frame data ends the run.
inline constexpr uint64 kParticleFrameDataReserve = 16ull * 1024 * 1024;

// Game thread: whether an effect's frame data of size bytes fits with the reserve still free.
// When it does not, the caller draws that effect no more this frame; the first shortage of the
// run is reported by one warning.
bool ParticleRender_HasFrameData(uint64 size);

// Game thread: queues particle as a sprite of view (nothing without a definition, nothing for a
// frame outside its sheet, nothing when the frame block is short).
void DrawParticleSprite(const zadRenderView& view, zadParticleSpriteList& sprites, zadParticle& particle);

// Where render commands run: draws the sub-view's sprites (depth: the scene's linear depth for the
// soft edges, or null).
// windowDepth: how the programs read depth (zadCorvathLocalSubView::GetSceneDepthUnpack; null or
// {0, 0} for the linear depth). Only the immediate path (OpenGL, the one back end that draws into
// the window) reads the window's depth.
void RenderParticles(const zadRenderView& view, zadParticleSpriteList& sprites, zadRHITexture* depth,
                     const float* windowDepth = nullptr);

// The matrices of a particle for a view (values interpolated for the frame being drawn).
float Particle_GetViewScale(zadParticle& particle, const zadRenderView& view);
zadMatrix Particle_GetOrientationMatrix(zadParticle& particle, const zadRenderView& view);
zadMatrix Particle_GetSpriteMatrix(zadParticle& particle, const zadRenderView& view);
zadMatrix Particle_GetModelMatrix(zadParticle& particle, const zadRenderView& view);

// The particle gather of one sub-view: lights, model records, trail lists, sprites.
void Particles_GatherSubView(zadCorvathLocalSubView& subView);

// The world pass's clients of the game once particles are drawn: the model pass plus the particle
// gather and the particle pass.
class zadParticleWorldPassClients : public zadModelWorldPassClients {
public:
    constexpr zadParticleWorldPassClients() = default;

    void AddParticles(zadCorvathLocalSubView& subView) override;
    void DrawTrails(zadCorvathLocalSubView& subView) override;
    void DrawLasers(zadCorvathLocalSubView& subView) override;
    void RenderParticles(zadCorvathLocalSubView& subView, zadRHITexture* depth) override;
};
