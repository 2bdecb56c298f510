// Anti-aliasing of the scene: r_antialiasing picks hardware multisampling (values 1 to 4: 2, 4,
// 8 or 16 samples, at most what the device supports) or one post-process over the finished
// single-sample colour image (5 FXAA, 6 fast FXAA, 7 single-sample SMAA); 0 and every other
// value mean none.
//
// The world renderer asks GetMultisampleCount once per view before it takes the scene target
// (a multisampled target when the answer is not 0) and, after the scene is resolved into a
// single-sample colour texture of the current viewport's size, calls Apply on it. The passes draw
// viewport quads into targets and textures of the render-target cache and copy their result back
// into the texture they were given. A pass whose program is missing or failed to build does
// nothing. Everything runs on the thread that executes render commands.
#pragma once

#include "framework/types.h"
#include "renderer/renderResource.h"
#include "rhi/rhi.h"

struct zadCvar;
extern zadCvar r_antialiasing;

class zadRenderPostProcessAA {
public:
    virtual ~zadRenderPostProcessAA() = default;

    // Whether the last GetMultisampleCount chose multisampling.
    virtual bool IsMultisampled() { return false; }
    // The sample count of the scene target (0: single-sample); sets or clears the multisampling
    // flag.
    virtual int32 GetMultisampleCount() { return 0; }
    // FXAA (fast: the cheaper variant) over the colour texture, in place.
    virtual void ApplyFXAA(zadRHI2DTexture* colour, bool fast) {}
    // Single-sample SMAA over the colour texture, in place: edge detection, blending weights,
    // neighbourhood blending.
    virtual void ApplySMAA(zadRHI2DTexture* colour) {}
    // The post-process r_antialiasing names; nothing while multisampling.
    virtual void Apply(zadRHI2DTexture* colour) {}
};

class zadRenderPostProcessAALocal : public zadRenderPostProcessAA {
public:
    bool IsMultisampled() override { return m_bMultisampled; }
    int32 GetMultisampleCount() override;
    void ApplyFXAA(zadRHI2DTexture* colour, bool fast) override;
    void ApplySMAA(zadRHI2DTexture* colour) override;
    void Apply(zadRHI2DTexture* colour) override;

    bool m_bMultisampled = false;
};

namespace zadRender {
extern zadRenderPostProcessAA* cPostProcessAA;
} // namespace zadRender

// The SMAA area texture "_areaTex" (160 x 560, RG8) and search texture "_searchTex" (64 x 16, R8),
// made from the constant pixels of renderer/smaaTextures.h whenever the device objects of the
// render resources are made.
class zadSMAAAreaTexture : public zadTextureRenderResource {
public:
    explicit zadSMAAAreaTexture(const char* name = "_areaTex") {}
    void OnRHIInit() override;
};

class zadSMAASearchTexture : public zadTextureRenderResource {
public:
    explicit zadSMAASearchTexture(const char* name = "_searchTex") {}
    void OnRHIInit() override;
};

// The lookup textures' resources (null before Render_Init and after Render_Shutdown).
zadTextureRenderResource* Render_GetSMAAAreaTexture();
zadTextureRenderResource* Render_GetSMAASearchTexture();

// The five programs of the passes.
zadShader& Render_GetFXAAShader(bool fast);
zadShader& Render_GetSMAAEdgeDetectionShader();
zadShader& Render_GetSMAABlendWeightsShader();
zadShader& Render_GetSMAANeighborhoodBlendingShader();
