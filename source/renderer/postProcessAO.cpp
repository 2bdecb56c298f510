/*
 * Turns the scene's depth into a smoothed ambient-occlusion image held in a texture the caller
 * supplies. Apply draws the depth into the six mip levels of one texture, runs the occlusion
 * program over them into a separate target, copies the result back and hands the texture to the
 * blur pass. Between calls only the programs, the uniform buffer and the console variables
 * persist; targets and textures come from the render-target cache each time. Every exit taken
 * after a level got its attachment detaches it again, so that the cache can reuse the pyramid.
 */
#include "renderer/postProcessAO.h"

#include "core/cvar.h"
#include "framework/assert.h"
#include "renderer/postProcessBlur.h"
#include "renderer/renderResource.h"
#include "renderer/renderTargetCache.h"
#include "renderer/renderUtils.h"

ZAD_CVAR_DEFINE(r_ambientOcclusion, "r_ambientOcclusion", "0", "Enables ambient occlusion", CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(r_visualizeAO, "r_visualizeAO", "0", "Show ambient occlusion results (debugging)", CVF_BOOL);

void cUniformBufferSAOParams::GetMembers(zadArray<zadRHIUniformMember>& members)
{
    // Has to agree with the struct's layout: six rows of four floats, 16 bytes a row, 96 bytes in
    // all.
    members.Push(zadRHIUniformMember{"uTextureSizes", 3, 16, 4, 1, 6});
}

namespace {

zadGlobalRenderResource<zadShader> sCopyDepthMipShader("progs/copyDepthMip");
zadGlobalRenderResource<zadShader> sSAOShader("progs/sao");
zadUniformBuffer<cUniformBufferSAOParams> sSAOParams("PostProcess_SAO");

constinit zadRenderPostProcessAOLocal sPostProcessAO;

// A pyramid level's side: the occlusion size halved level times, never below one pixel (views
// under 64 pixels would otherwise ask the cache for empty targets).
int32 LevelSide(int32 side, int32 level)
{
    // A side of 20 gives 20, 10, 5, 2 and 1 for levels 0 to 4; level 5 shifts down to 0 and is
    // raised to 1.
    const int32 halved = side >> level;
    return halved > 0 ? halved : 1;
}

} // namespace

namespace zadRender {
// Constant initialisation makes the pointer valid before any dynamic initialiser runs, whatever
// the order of the source files.
constinit zadRenderPostProcessAO* cPostProcessAO = &sPostProcessAO;
} // namespace zadRender

bool zadRenderPostProcessAOLocal::IsEnabled()
{
    return r_ambientOcclusion.GetInt() == 1;
}

bool zadRenderPostProcessAOLocal::IsVisualized()
{
    return r_visualizeAO.GetBool();
}

void zadRenderPostProcessAOLocal::Apply(zadRHI2DTexture* occlusion, zadRHI2DTexture* depth)
{
    if (r_ambientOcclusion.GetInt() <= 0 || !sSAOShader.IsUsable()) {
        return;
    }
    ZAD_ASSERT(occlusion);
    ZAD_ASSERT(depth);
    ZAD_ASSERT(sSAOParams.m_pBuffer.IsValid());
    if (occlusion == nullptr || depth == nullptr || !sSAOParams.m_pBuffer.IsValid()) {
        return;
    }
    zadRHIState* state = zadRHI::cState;
    state->EnableBlend(false);
    state->UnbindAllTextures();
    // A scissor rectangle left over from earlier drawing would cut off the quads below.
    state->ResetScissorRect();

    const int32 W = occlusion->m_width;
    const int32 H = occlusion->m_height;
    zadRHIShader* copyDepthMip = sCopyDepthMipShader.m_pShader;
    if (copyDepthMip != nullptr) {
        copyDepthMip->Bind();
    }

    // Zeroed so that the third and fourth float of each row, which the loop never writes, stay 0.
    cUniformBufferSAOParams params{};
    zadRefCountPtr<zadRHIRenderTarget> levels[kPyramidLevels];
    zadRefCountPtr<zadRHITexture> pyramid;
    for (int32 i = 0; i < kPyramidLevels; ++i) {
        levels[i] = RTCache_GetRenderTarget(LevelSide(W, i), LevelSide(H, i), RCLEAR_COLOR);
        zadRHIRenderTarget* level = levels[i].RefType();
        // Levels 0 to i - 1 already have a mip attached and the last of them is still bound, hence
        // the detaching and unbinding here.
        if (level == nullptr) {
            // The device made no target: the occlusion texture keeps its content.
            for (int32 k = 0; k < i; ++k) {
                levels[k].RefType()->DetachColor(0);
            }
            state->UnbindRenderTarget();
            state->SetViewportToWindow();
            return;
        }
        params.uTextureSizes[i][0] = float(level->m_width);
        params.uTextureSizes[i][1] = float(level->m_height);
        // One texture serves all levels, so it is made once, from the size of level 0, with a mip
        // for each level. Leaving here needs no detaching, since nothing has been attached or
        // bound yet.
        if (i == 0) {
            pyramid = RTCache_GetTexture(level->m_width, level->m_height, level->m_samples, RPF_R32F, RTF_NEAREST,
                                         RTW_CLAMP, kPyramidLevels);
            if (pyramid.RefType() == nullptr) {
                state->SetViewportToWindow();
                return;
            }
        }
        level->AttachColor(0, pyramid.RefType(), RPF_R32F, i);
        state->BindRenderTargetAndClear(level, 1.0f, 1.0f, 1.0f, 1.0f, 15);
        state->EnableBlend(false);
        state->SetActiveTextureUnit(0);
        if (copyDepthMip != nullptr) {
            copyDepthMip->SetUniformInt("uMipIndex", i - 1);
            // Depth pixels per level pixel. With a 1280 x 720 depth and a 640 x 360 occlusion
            // texture, level 0 gets (2, 2) and level 1 (4, 4). Level 5 is 20 x 11 and gets (64,
            // 65.45), because halving rounds down.
            const float imageSize[2] = {float(depth->m_width) / float(level->m_width),
                                        float(depth->m_height) / float(level->m_height)};
            copyDepthMip->SetUniformVec2("uImageSize", imageSize);
        }
        // Each level samples the full depth texture and not the level before it, so the pyramid is
        // never read while one of its mips is being drawn.
        state->BindTexture(depth);
        state->SetViewport(0, 0, level->m_width, level->m_height);
        Render_DrawViewportQuad();
    }

    zadRHIShader* sao = sSAOShader.m_pShader;
    sao->Bind();
    zadRefCountPtr<zadRHIRenderTarget> output(RTCache_GetRenderTarget(W, H, RCLEAR_COLOR));
    zadRHIRenderTarget* out = output.RefType();
    zadRHITexture* outColour = out != nullptr ? RTCache_GetTexture(out->m_width, out->m_height, out->m_samples,
                                                                   RPF_RGBA8, RTF_NEAREST, RTW_CLAMP, 1)
                                              : nullptr;
    if (outColour == nullptr) {
        state->UnbindRenderTarget();
        state->SetViewportToWindow();
        for (zadRefCountPtr<zadRHIRenderTarget>& level : levels) {
            level.RefType()->DetachColor(0);
        }
        return;
    }
    out->AttachColor(0, outColour, RPF_RGBA8, 0);
    // Cleared to 1, which means unoccluded.
    state->BindRenderTargetAndClear(out, 1.0f, 1.0f, 1.0f, 1.0f, 15);

    sSAOParams.m_pBuffer->Update(&params, 0, 0);

    state->SetActiveTextureUnit(0);
    state->BindTexture(pyramid.RefType());
    state->EnableStencilTest(false);
    state->SetViewport(0, 0, W, H);
    Render_DrawFullscreenQuad();

    state->UnbindRenderTarget();
    state->SetViewportToWindow();
    occlusion->CopyFromFramebuffer(out, 0, 0, 0);

    // Works in place on the copied result, so the copy must come first. If the blur can't run, the
    // unblurred term stays in the texture.
    zadRender::cPostProcessBlur->Apply(occlusion, depth, 1.0f);

    // The levels go back to the cache without the pyramid: a texture still attached to a cached
    // target counts as in use, and the next frame would make a new pyramid.
    for (zadRefCountPtr<zadRHIRenderTarget>& level : levels) {
        level.RefType()->DetachColor(0);
    }
}
