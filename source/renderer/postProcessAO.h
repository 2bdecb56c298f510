// Screen-space ambient occlusion after the scalable ambient obscurance method: from the scene's
// linear depth the pass builds a six-level depth pyramid at half the view's size
// ("progs/copyDepthMip"), computes the occlusion term per pixel ("progs/sao", which reads the
// pyramid on unit 0, the level sizes from the "PostProcess_SAO" block and the focal tangents from
// "RenderView"), smooths it with the depth-aware blur (postProcessBlur.h) and leaves it in the
// texture it was given, 1 meaning unoccluded.
//
// The world renderer, per view, when r_ambientOcclusion is 1:
//     zadRHI2DTexture* ao = RTCache_GetTexture(w / 2, h / 2, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1)...;
//     Render_CopyRenderTargetToTexture(scene, ao);
//     zadRender::cPostProcessAO->Apply(ao, sceneDepth);
// then multiplies the scene colour by it (or shows it alone with r_visualizeAO).
//
// Runs on the thread that executes render commands; keeps nothing between calls (its targets
// return to the render-target cache).
#pragma once

#include "framework/types.h"
#include "rhi/rhi.h"

struct zadCvar;
extern zadCvar r_ambientOcclusion;
extern zadCvar r_visualizeAO;

// The "PostProcess_SAO" block: the pixel size of each pyramid level as (width, height, 0, 0).
struct cUniformBufferSAOParams {
    float uTextureSizes[6][4];
    static void GetMembers(zadArray<zadRHIUniformMember>& members);
};
static_assert(sizeof(cUniformBufferSAOParams) == 96, "the PostProcess_SAO block is 96 bytes");

class zadRenderPostProcessAO {
public:
    virtual ~zadRenderPostProcessAO() = default;
    // Leaves the blurred occlusion term of the depth texture in occlusion (half the depth's size).
    virtual void Apply(zadRHI2DTexture* occlusion, zadRHI2DTexture* depth) {}
    virtual bool IsEnabled() { return false; }
    virtual bool IsVisualized() { return false; }
};

class zadRenderPostProcessAOLocal : public zadRenderPostProcessAO {
public:
    // Nothing when r_ambientOcclusion is 0 or below or "progs/sao" failed (the occlusion texture
    // keeps its content). Leaves no target bound, the viewport on the window, blending off and
    // texture unit 0 active.
    void Apply(zadRHI2DTexture* occlusion, zadRHI2DTexture* depth) override;
    // r_ambientOcclusion read as an integer equals 1.
    bool IsEnabled() override;
    // r_visualizeAO is set.
    bool IsVisualized() override;

    static constexpr int32 kPyramidLevels = 6;
};

namespace zadRender {
extern zadRenderPostProcessAO* cPostProcessAO;
} // namespace zadRender
