// Three full-screen passes of the post-processing chain, each a static object behind an interface
// of its own, drawing the viewport quad into targets of the render-target cache:
//
// - the blur ("progs/bilateralBlur"): a separable depth-aware Gaussian in two stages
//   (horizontal, then vertical); the ambient-occlusion pass smooths its term with it;
// - the deinterleave ("progs/deinterleave"): rebuilds a display-size image from reduced-size
//   frames of two alternating parities (the current frame, the frame before it and the frame two
//   before it), for scenes rendered below the display size;
// - the motion blur ("progs/motionBlur"): blurs each pixel along the scene's velocity attachment.
//
// The world renderer calls NextFrame at the start of each view it draws, and Apply of the
// deinterleave after anti-aliasing; the motion blur after decals and particles when r_motionBlur
// is set. Each pass leaves no target bound, blending off and texture unit 0 active; the blur and
// the motion blur also put the viewport back on the window. All run on the thread that executes
// render commands; the deinterleave history is only touched there and is emptied on "OnRestart"
// (its textures belong to the device that was released).
#pragma once

#include "framework/refCount.h"
#include "framework/types.h"
#include "rhi/rhi.h"

struct zadCvar;
extern zadCvar r_motionBlur;
extern zadCvar r_motionBlurSamples;
extern zadCvar r_motionBlurMaxVelocity;

// The weights of the blur's taps, centre first ("uGaussWeights").
extern const float g_blurGaussWeights[6];

// The "PostProcess_Deinterleave" block.
struct cUniformBufferDeinterleaveParams {
    int32 uEventAtFrameN; // 1 when the current frame's parity is 1
    float uWidthFrac;     // input width / output width
    float uHeightFrac;    // input height / output height
    int32 padding;
    static void GetMembers(zadArray<zadRHIUniformMember>& members);
};
static_assert(sizeof(cUniformBufferDeinterleaveParams) == 16, "the PostProcess_Deinterleave block is 16 bytes");

// The "PostProcess_MB" block.
struct cUniformBufferMotionBlurParams {
    int32 uSamples;
    float uDeltaTime; // 60 fps frame time / this frame's time
    float uMaxVelocity;
    int32 padding0;
    float uTexelSize[2]; // 1 / colour size
    int32 padding1[2];
    static void GetMembers(zadArray<zadRHIUniformMember>& members);
};
static_assert(sizeof(cUniformBufferMotionBlurParams) == 32, "the PostProcess_MB block is 32 bytes");

class zadRenderPostProcessBlur {
public:
    virtual ~zadRenderPostProcessBlur() = default;
    // Blurs image (single-sample) in place, its edges guided by the linear depth texture; strides
    // is the tap spacing in texels.
    virtual void Apply(zadRHI2DTexture* image, zadRHI2DTexture* depth, float strides) {}
};

class zadRenderPostProcessBlurLocal : public zadRenderPostProcessBlur {
public:
    void Apply(zadRHI2DTexture* image, zadRHI2DTexture* depth, float strides) override;
};

class zadRenderPostProcessDeinterleave {
public:
    virtual ~zadRenderPostProcessDeinterleave() = default;
    // True with colour now referencing a width x height image rebuilt from the history; false with
    // colour unchanged.
    virtual bool Apply(zadRefCountPtr<zadRHITexture>& colour, float width, float height) { return false; }
    // Starts a frame: flips the parity and, in the new parity's slot, makes the older texture the
    // one to be replaced; returns that slot's new index.
    virtual int32 NextFrame() { return 0; }
    // Empties the history.
    virtual void Reset() {}
};

class zadRenderPostProcessDeinterleaveLocal : public zadRenderPostProcessDeinterleave {
public:
    // After this many consecutive display-size inputs the history is emptied.
    static constexpr int32 kFullSizeFramesToClear = 50;

    bool Apply(zadRefCountPtr<zadRHITexture>& colour, float width, float height) override;
    int32 NextFrame() override;
    void Reset() override;

    // Consecutive calls whose input already had the output size.
    int32 m_fullSizeFrames = 0;
};

// The deinterleave's frames: per parity the two latest textures and which of them is the newest.
struct zadDeinterleaveHistory {
    struct Slot {
        uint32 index = 0;
        zadRefCountPtr<zadRHITexture> textures[2];
    };
    uint32 parity = 0;
    Slot slots[2];
};
zadDeinterleaveHistory& DeinterleaveHistory_Get();
// Releases the four textures; parity and indices back to 0.
void DeinterleaveHistory_Clear();
// All four textures exist, and the current one has the size of the other parity's newest and of
// its own slot's older one.
bool DeinterleaveHistory_IsComplete();

class zadRenderPostProcessMotionBlur {
public:
    virtual ~zadRenderPostProcessMotionBlur() = default;
    // Blurs colour in place along velocity (RG, texture units per frame), depth guarding
    // foreground edges; all three single-sample of the view's size.
    virtual void Apply(zadRHI2DTexture* colour, zadRHI2DTexture* depth, zadRHI2DTexture* velocity) {}
    virtual bool IsEnabled() { return false; }
};

class zadRenderPostProcessMotionBlurLocal : public zadRenderPostProcessMotionBlur {
public:
    // The most samples "progs/motionBlur" takes along a pixel's velocity; r_motionBlurSamples is
    // clamped to 1..kMaxSamples.
    static constexpr int32 kMaxSamples = 64;

    // Nothing when r_motionBlur is clear, the program failed or the frame time is not positive.
    void Apply(zadRHI2DTexture* colour, zadRHI2DTexture* depth, zadRHI2DTexture* velocity) override;
    // r_motionBlur is set.
    bool IsEnabled() override;
};

namespace zadRender {
extern zadRenderPostProcessBlur* cPostProcessBlur;
extern zadRenderPostProcessDeinterleave* cPostProcessDeinterleave;
extern zadRenderPostProcessMotionBlur* cPostProcessMotionBlur;
} // namespace zadRender
