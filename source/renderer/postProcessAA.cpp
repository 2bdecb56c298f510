/*
 * Antialiasing is chosen by one cvar, either as a sample count for multisampled rendering or as a
 * shader pass over the finished colour texture. GetMultisampleCount records in m_bMultisampled
 * whether it granted samples, and Apply reads that flag, so the count has to be asked for before
 * Apply runs. Apply hands the texture to FXAA or SMAA, which draw into targets taken from the
 * render target cache and copy the last result back into the same texture. A pass that lacks a
 * shader, a viewport or a target returns before that copy, leaving the picture unfiltered.
 */
#include "renderer/postProcessAA.h"

#include "core/cvar.h"
#include "renderer/renderTargetCache.h"
#include "renderer/renderUtils.h"
#include "renderer/smaaTextures.h"

// Values 1 to 4 ask for 2, 4, 8 or 16 samples, 5 is FXAA, 6 the fast FXAA shader and 7 SMAA; other
// values do nothing.
ZAD_CVAR_DEFINE(r_antialiasing, "r_antialiasing", "0", "Sets a antialiasing mode", CVF_INT | CVF_ARCHIVE);

namespace {

zadGlobalRenderResource<zadShader> sFXAAShader("progs/fxaa");
zadGlobalRenderResource<zadShader> sFastFXAAShader("progs/fxaa_fast");
zadGlobalRenderResource<zadShader> sEdgeDetectionShader("progs/SMAA/SMAA_edgeDetection");
zadGlobalRenderResource<zadShader> sBlendWeightsShader("progs/SMAA/SMAA_blendWeights");
zadGlobalRenderResource<zadShader> sNeighborhoodBlendingShader("progs/SMAA/SMAA_neighborhoodBlending");

zadGlobalTexturePtr<zadGlobalRenderResource<zadSMAAAreaTexture>> sAreaTexture("_areaTex");
zadGlobalTexturePtr<zadGlobalRenderResource<zadSMAASearchTexture>> sSearchTexture("_searchTex");

zadRenderPostProcessAALocal sPostProcessAA;

// A single-sample target of the given size with a colour texture of its own attached at 0; null
// when the cache could make neither.
zadRHIRenderTarget* TakeTarget(int32 width, int32 height)
{
    zadRHIRenderTarget* target = RTCache_GetRenderTarget(width, height, RCLEAR_COLOR);
    if (target == nullptr) {
        return nullptr;
    }
    // Size and sample count are read from the target, not from the arguments, so the attachment
    // fits the target that the cache returned.
    zadRHITexture* texture =
        RTCache_GetTexture(target->m_width, target->m_height, target->m_samples, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1);
    if (texture == nullptr) {
        return nullptr;
    }
    target->AttachColor(0, texture, RPF_RGBA8, 0);
    return target;
}

// The current viewport when it has an area, else null (the passes then do nothing).
const zadRHIViewport* PassViewport()
{
    // cState is dereferenced without a test, so callers check it for null first. Refusing empty
    // viewports also keeps the divisions by width and height in ApplySMAA valid.
    const zadRHIViewport* viewport = zadRHI::cState->GetViewport();
    if (viewport == nullptr || viewport->width <= 0 || viewport->height <= 0) {
        return nullptr;
    }
    return viewport;
}

// Binds to whichever texture unit is active, so the caller selects the unit first.
void BindLookupTexture(zadTextureRenderResource* texture)
{
    if (texture != nullptr) {
        texture->Bind();
    }
}

} // namespace

zadRenderPostProcessAA* zadRender::cPostProcessAA = &sPostProcessAA;

zadShader& Render_GetFXAAShader(bool fast)
{
    return fast ? static_cast<zadShader&>(sFastFXAAShader) : static_cast<zadShader&>(sFXAAShader);
}

zadShader& Render_GetSMAAEdgeDetectionShader()
{
    return sEdgeDetectionShader;
}

zadShader& Render_GetSMAABlendWeightsShader()
{
    return sBlendWeightsShader;
}

zadShader& Render_GetSMAANeighborhoodBlendingShader()
{
    return sNeighborhoodBlendingShader;
}

zadTextureRenderResource* Render_GetSMAAAreaTexture()
{
    return sAreaTexture.Get();
}

zadTextureRenderResource* Render_GetSMAASearchTexture()
{
    return sSearchTexture.Get();
}

// ---- the lookup textures ---------------------------------------------------------------------------------

void zadSMAAAreaTexture::OnRHIInit()
{
    m_name = "_areaTex";
    Register();
    // Two 8-bit channels per texel, while the search texture below has one; the formats must agree
    // with the layout of the texel arrays.
    CreateFromPixels(SMAA_GetAreaTexels(), SMAA_AREATEX_WIDTH, SMAA_AREATEX_HEIGHT, RPF_RG8, RTW_CLAMP, RTF_LINEAR);
}

void zadSMAASearchTexture::OnRHIInit()
{
    m_name = "_searchTex";
    Register();
    CreateFromPixels(SMAA_GetSearchTexels(), SMAA_SEARCHTEX_WIDTH, SMAA_SEARCHTEX_HEIGHT, RPF_R8, RTW_CLAMP,
                     RTF_LINEAR);
}

// ---- mode selection -------------------------------------------------------------------------------------

int32 zadRenderPostProcessAALocal::GetMultisampleCount()
{
    // Cleared first so that both early returns of 0 leave Apply free to run its shader pass.
    m_bMultisampled = false;
    const int32 mode = r_antialiasing.GetInt();
    if (mode < 1 || mode > 4) {
        return 0;
    }
    int32 samples = 1 << mode;
    // Never more than the device can make: the largest power of two it supports.
    const int32 maximum = zadRHI::cCtx != nullptr ? zadRHI::cCtx->GetMaxSampleCount() : 1;
    // Halving keeps the count a power of two: mode 4 starts at 16, and with a maximum of 8 it
    // stops at 8. Without a context the maximum is 1, so the count falls to 1 and the function
    // returns 0.
    while (samples > maximum && samples > 1) {
        samples >>= 1;
    }
    if (samples < 2) {
        return 0;
    }
    m_bMultisampled = true;
    return samples;
}

void zadRenderPostProcessAALocal::Apply(zadRHI2DTexture* colour)
{
    // The flag is tested rather than the cvar, so if the cvar changes to 5, 6 or 7 after samples
    // were granted, no shader pass is added on top until the count is asked for again.
    if (m_bMultisampled) {
        return;
    }
    switch (r_antialiasing.GetInt()) {
    case 5:
        ApplyFXAA(colour, false);
        break;
    case 6:
        ApplyFXAA(colour, true);
        break;
    case 7:
        ApplySMAA(colour);
        break;
    default:
        break;
    }
}

// ---- FXAA -----------------------------------------------------------------------------------------------

void zadRenderPostProcessAALocal::ApplyFXAA(zadRHI2DTexture* colour, bool fast)
{
    zadRHIState* state = zadRHI::cState;
    zadShader& shader = Render_GetFXAAShader(fast);
    if (state == nullptr || colour == nullptr || !shader.IsUsable()) {
        return;
    }
    const zadRHIViewport* viewport = PassViewport();
    if (viewport == nullptr) {
        return;
    }
    const int32 width = viewport->width;
    const int32 height = viewport->height;

    // The shader's output has to replace the cleared target instead of mixing with it. Blending is
    // not switched back on here, so later drawing that needs it must enable it.
    state->EnableBlend(false);
    shader.m_pShader->Bind();
    // A separate target is needed because the shader samples the colour texture while drawing. The
    // reference holds the target until the function returns, past the copy at the end.
    zadRefCountPtr<zadRHIRenderTarget> target(TakeTarget(width, height));
    if (target.RefType() == nullptr) {
        return;
    }
    state->BindRenderTargetAndClear(target.RefType(), 0.0f, 0.0f, 0.0f, 0.0f, 15);
    state->SetActiveTextureUnit(0);
    state->BindTexture(colour);
    // The viewport is left at the colour texture's size when the pass ends; the earlier one is not
    // restored.
    state->SetViewport(0, 0, colour->m_width, colour->m_height);
    Render_DrawViewportQuad();
    state->UnbindRenderTarget();
    colour->CopyFromFramebuffer(target.RefType(), 0, 0, 0);
}

// ---- SMAA -----------------------------------------------------------------------------------------------

void zadRenderPostProcessAALocal::ApplySMAA(zadRHI2DTexture* colour)
{
    zadRHIState* state = zadRHI::cState;
    zadShader& edges = sEdgeDetectionShader;
    zadShader& weights = sBlendWeightsShader;
    zadShader& blending = sNeighborhoodBlendingShader;
    // The three shaders are checked together up front, so the chain never starts when one of its
    // stages is unusable.
    if (state == nullptr || colour == nullptr || !edges.IsUsable() || !weights.IsUsable() || !blending.IsUsable()) {
        return;
    }
    const zadRHIViewport* viewport = PassViewport();
    if (viewport == nullptr) {
        return;
    }
    const int32 width = viewport->width;
    const int32 height = viewport->height;
    // Texel size followed by the size in pixels: 1920 x 1080 gives about 0.00052, 0.00093, 1920,
    // 1080. The three shaders receive the same values.
    const float metrics[4] = {1.0f / float(width), 1.0f / float(height), float(width), float(height)};
    state->EnableBlend(false);

    // Edge detection into E.
    zadRefCountPtr<zadRHIRenderTarget> edgeTarget(TakeTarget(width, height));
    if (edgeTarget.RefType() == nullptr) {
        return;
    }
    Render_SetRenderTarget(edgeTarget.RefType(), 0.0f, 0.0f, 0.0f, 0.0f);
    edges.m_pShader->Bind();
    edges.m_pShader->SetUniformVec4("uRTSize", metrics);
    state->SetActiveTextureUnit(0);
    state->BindTexture(colour);
    Render_DrawViewportQuad();

    // Blending weights into B, from the edges and the two lookup textures.
    zadRefCountPtr<zadRHIRenderTarget> weightTarget(TakeTarget(width, height));
    // The edge target is still bound at this point, so it is unbound before leaving; the earlier
    // failure return had bound nothing yet.
    if (weightTarget.RefType() == nullptr) {
        state->UnbindRenderTarget();
        return;
    }
    Render_SetRenderTarget(weightTarget.RefType(), 0.0f, 0.0f, 0.0f, 0.0f);
    weights.m_pShader->Bind();
    weights.m_pShader->SetUniformVec4("uRTSize", metrics);
    // Unit 2 takes the search texture, unit 1 the area texture and unit 0 the edges. Each unit is
    // selected just before its bind because binding acts on the active unit.
    state->SetActiveTextureUnit(2);
    BindLookupTexture(sSearchTexture.Get());
    state->SetActiveTextureUnit(1);
    BindLookupTexture(sAreaTexture.Get());
    state->SetActiveTextureUnit(0);
    state->BindTexture(edgeTarget.RefType()->GetColorAttachment(0));
    Render_DrawViewportQuad();
    // The edges are not sampled by the last pass, so the reference is dropped before a third
    // target is requested.
    edgeTarget.Reset();

    // Neighbourhood blending into N, then back into the colour texture.
    blending.m_pShader->Bind();
    blending.m_pShader->SetUniformVec4("uRTSize", metrics);
    zadRefCountPtr<zadRHIRenderTarget> blendTarget(TakeTarget(width, height));
    if (blendTarget.RefType() == nullptr) {
        state->UnbindRenderTarget();
        return;
    }
    state->BindRenderTargetAndClear(blendTarget.RefType(), 0.0f, 0.0f, 0.0f, 0.0f, 15);
    // The last pass reads the weights from unit 1 and the unfiltered colour from unit 0, so
    // weightTarget must stay referenced until the draw is done.
    state->SetActiveTextureUnit(1);
    state->BindTexture(weightTarget.RefType()->GetColorAttachment(0));
    state->SetActiveTextureUnit(0);
    state->BindTexture(colour);
    state->SetViewport(0, 0, colour->m_width, colour->m_height);
    Render_DrawViewportQuad();
    state->UnbindRenderTarget();
    // The colour texture is first written here, after its last use as a source, so both earlier
    // passes and this one sampled the original picture.
    colour->CopyFromFramebuffer(blendTarget.RefType(), 0, 0, 0);
}
