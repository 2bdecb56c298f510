// The view renderer: one gathered sub-view drawn into its render target in the fixed pass order
// (surfaces, decals, models, water surfaces, translucent surfaces, ambient occlusion, water,
// particles, trails, motion blur, late commands), then composited onto the window with the
// post-process anti-aliasing and the interlaced reconstruction. A main view that covers the window
// 1:1 and whose picture nothing reads afterwards is drawn straight into the window instead, where
// the device can: no target, no second clear, no composite.
#include "game/model/worldPass.h"

#include "core/cvar.h"
#include "platform/platformApp.h"
#include "renderer/postProcessAA.h"
#include "renderer/postProcessAO.h"
#include "renderer/postProcessBlur.h"
#include "renderer/renderTargetCache.h"
#include "renderer/renderUtils.h"

namespace {

const uint8 kWhite[4] = {255, 255, 255, 255};

zadRHITexture* CacheTexture(int32 width, int32 height, int32 samples, zadRHIPixelFormat format,
                            zadRHITextureFilter filter = RTF_LINEAR)
{
    return RTCache_GetTexture(width, height, samples, format, filter, RTW_CLAMP, 1);
}

zadRHI2DTexture* As2D(zadRHITexture* texture)
{
    return texture != nullptr ? texture->Get2DTexture() : nullptr;
}

bool Multisampled()
{
    return zadRender::cPostProcessAA->IsMultisampled();
}

// The state the composite's screen quad leaves behind, for what draws onto the window after it.
void LeaveCompositeScreenState()
{
    zadRHIState& state = *zadRHI::cState;
    state.ResetScissorRect();
    state.SetViewportToWindow();
    state.EnableDepthTest(false);
    state.EnableCull(false);
    state.SetDepthMask(1);
}

// Whether a pass of the view's frame reads the target's picture (and with it its linear depth):
// the ambient occlusion, water in view, the motion blur. Such a view is never drawn into the
// window.
bool WorldRenderReadsTargetPicture(const zadCorvathLocalSubView& view, bool motionBlur)
{
    return motionBlur || r_ambientOcclusion.GetInt() == 1 || view.m_water.Head() != nullptr;
}

} // namespace

bool zadCorvathLocalSubView::HasSoftSprite() const
{
    for (const auto* node = m_sprites.Head(); node != nullptr; node = node->pNext) {
        if (node->payload.instance.softness > 0.0f) {
            return true;
        }
    }
    return false;
}

bool zadCorvathLocalSubView::ReadsLinearDepth(bool motionBlur) const
{
    if (WorldRenderReadsTargetPicture(*this, motionBlur) || m_decals.Count() > 0) {
        return true;
    }
    // Of the sprites only the soft ones read the depth; the rest are depth-tested against the
    // depth buffer alone, the window's as well as the target's.
    return HasSoftSprite();
}

bool zadCorvathLocalSubView::DrawsIntoWindow(bool motionBlur) const
{
    zadRHIContext* context = zadRHI::cCtx;
    const zadPlatformApp* app = zadPlatform::cApp;
    if (context == nullptr || app == nullptr || !context->SupportsDrawingIntoWindow() || m_iKind != kMainView) {
        return false;
    }
    const bool wholeWindow = m_x == 0 && m_y == 0 && m_width == app->m_width && m_height == app->m_height &&
                             m_fScaleX == 1.0f && m_fScaleY == 1.0f;
    const int32 antialiasing = r_antialiasing.GetInt();
    const bool postAA = antialiasing >= 5 && antialiasing <= 7;
    if (!wholeWindow || postAA || r_drawinterlaced.GetBool()) {
        return false;
    }
    // The decals and soft sprites need only the depth, which the window's can give.
    if (WorldRenderReadsTargetPicture(*this, motionBlur)) {
        return false;
    }
    if (ReadsLinearDepth(motionBlur) && !context->SupportsWindowDepthCopy()) {
        return false;
    }
    // Asked last, as the target's set-up asks it: it also says for this frame whether the scene
    // is multisampled.
    return zadRender::cPostProcessAA->GetMultisampleCount() == 0;
}

zadRHITexture* zadCorvathLocalSubView::GetSceneDepthTexture()
{
    if (!m_bIntoWindow) {
        return GetResolvedAttachment(RPF_R32F, 1);
    }
    // A copy made earlier this frame still holds the window's depth until something draws depth
    // again (Render drops it then): a second copy would cost a wait for everything drawn so far.
    if (m_windowDepthCopy.RefType() != nullptr) {
        return m_windowDepthCopy.RefType();
    }
    zadRHITexture* depth = CacheTexture(m_width, m_height, 1, RPF_D248, RTF_NEAREST);
    if (depth == nullptr || !zadRHI::cState->CopyWindowDepthUpsideDown(depth)) {
        return nullptr;
    }
    m_windowDepthCopy.Assign(depth);
    return depth;
}

void zadCorvathLocalSubView::GetSceneDepthUnpack(float out[2]) const
{
    out[0] = m_bIntoWindow ? m_view.m_zNear : 0.0f;
    out[1] = m_bIntoWindow ? m_view.m_zFar : 0.0f;
}

void zadCorvathLocalSubView::SetupWindow()
{
    zadRHIState& state = *zadRHI::cState;
    m_pRenderTarget.Reset();
    state.UnbindRenderTarget();
    state.EnableBlend(false);
    state.SetDepthMask(1);
    state.EnableMultisample(false);
    // The view is the whole window: its clear is the window's. The window's depth and stencil are
    // usually one buffer: cleared together they are a plain fill, where the depth alone must keep
    // the stencil bits of every pixel (on llvmpipe a masked fill costing more than the clear of
    // colour and depth together). Nothing draws with the stencil before the world pass.
    state.SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    state.Clear(RCLEAR_COLOR | RCLEAR_DEPTH | RCLEAR_STENCIL);
    SetupDrawState();
}

void zadCorvathLocalSubView::SetupDrawState()
{
    zadRHIState& state = *zadRHI::cState;
    state.EnableCull(true);
    state.SetCullFace(2);
    state.EnableDepthTest(true);
    state.ResetScissorRect();
    state.SetViewport(0, 0, m_width, m_height);
}

void zadCorvathLocalSubView::SetupRenderTarget(bool linearDepth, bool velocity)
{
    zadRHIState& state = *zadRHI::cState;
    state.EnableBlend(false);
    state.SetDepthMask(1);
    const int32 samples = zadRender::cPostProcessAA->GetMultisampleCount();
    if (samples > 0) {
        state.EnableMultisample(true);
        m_pRenderTarget.Assign(RTCache_GetMultisampleRenderTarget(m_width, m_height, samples));
    } else {
        state.EnableMultisample(false);
        // The decals mask their multiply with a stencil of their boxes: with decals the target has
        // one, beside the same 32-bit float depth (cleared with it below).
        const uint8 depthFlags =
            m_decals.Count() > 0 ? RCLEAR_DEPTH | RCLEAR_STENCIL | RTARGET_DEPTH32F8 : RCLEAR_DEPTH;
        m_pRenderTarget.Assign(RTCache_GetRenderTarget(m_width, m_height, uint8(RCLEAR_COLOR | depthFlags)));
    }
    zadRHIRenderTarget* target = m_pRenderTarget.RefType();
    if (target == nullptr) {
        return;
    }
    const int32 textureSamples = samples > 0 ? samples : 1;
    // An attachment nobody reads is not made where the device drops the programs' output for it:
    // neither cleared nor written, which on a software rasteriser is a good share of the surface
    // pass (velocity 8 bytes a pixel, linear depth 4). Elsewhere every output of the level
    // programs has its attachment.
    const zadRHIPixelFormat formats[3] = {RPF_RGBA8, RPF_R32F, RPF_RG32F};
    const bool dropsOutputs = zadRHI::cCtx == nullptr || zadRHI::cCtx->DropsOutputsWithoutAttachment();
    const int32 attachments = velocity || !dropsOutputs ? 3 : linearDepth ? 2 : 1;
    // The composite reads the colour attachment itself when no post pass copies it: drawn 1:1 onto
    // the window, nearest sampling gives the picture linear sampling gives, at less cost.
    const bool oneToOne = m_fScaleX == 1.0f && m_fScaleY == 1.0f;
    for (int32 i = 0; i < attachments; ++i) {
        const zadRHITextureFilter filter = i == 0 && oneToOne ? RTF_NEAREST : RTF_LINEAR;
        target->AttachColor(i, CacheTexture(m_width, m_height, textureSamples, formats[i], filter), formats[i], 0);
    }
    state.BindRenderTargetAndClear(target, 0.0f, 0.0f, 0.0f, 1.0f, 15);
    SetupDrawState();
}

bool zadCorvathLocalSubView::DrawModels(bool translucentPass)
{
    return zadGame::cWorldPassClients->DrawModels(*this, translucentPass);
}

zadRHITexture* zadCorvathLocalSubView::GetResolvedAttachment(int32 format, int32 index)
{
    zadRHIRenderTarget* target = m_pRenderTarget.RefType();
    if (target == nullptr) {
        return nullptr;
    }
    if (!Multisampled()) {
        return target->GetColorAttachment(index);
    }
    zadRHIRenderTarget* resolved = RTCache_GetRenderTarget(m_width, m_height, RCLEAR_COLOR);
    zadRHITexture* texture = CacheTexture(m_width, m_height, 1, zadRHIPixelFormat(format));
    if (resolved == nullptr || texture == nullptr) {
        return nullptr;
    }
    resolved->AttachColor(0, texture, format, 0);
    resolved->BlitTo(target, index, 0, RCLEAR_COLOR);
    return texture;
}

zadRHITexture* zadCorvathLocalSubView::CopySceneColor()
{
    zadRHIRenderTarget* target = m_pRenderTarget.RefType();
    if (target == nullptr) {
        return nullptr;
    }
    if (Multisampled()) {
        return GetResolvedAttachment(RPF_RGBA8, 0);
    }
    zadRHITexture* texture = CacheTexture(m_width, m_height, 1, RPF_RGBA8);
    if (zadRHI2DTexture* copy = As2D(texture)) {
        copy->CopyFromFramebuffer(target, 0, 0, 0);
    }
    return texture;
}

void zadCorvathLocalSubView::DrawWater(zadRHITexture* depth, zadRHITexture* sceneCopy)
{
    zadRHIState& state = *zadRHI::cState;
    state.EnableCull(false);
    state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
    state.EnableBlend(true);
    state.EnableDepthTest(true);
    state.SetDepthMask(0);
    state.SetActiveTextureUnit(3);
    if (depth != nullptr) {
        state.BindTexture(depth);
    } else if (zadTextureRenderResource* white = Render_GetWhiteTexture()) {
        white->Bind();
    }
    state.SetActiveTextureUnit(2);
    zadTextureRenderResource* refraction = WorldPass_GetRefractionMap();
    if (refraction == nullptr) {
        refraction = Render_GetDefaultTexture();
    }
    if (refraction != nullptr) {
        refraction->Bind();
    }
    state.SetActiveTextureUnit(1);
    state.BindTexture(sceneCopy);
    state.SetActiveTextureUnit(0);
    SubView_ExecuteCommands(m_water);
    state.EnableCull(true);
    state.SetDepthMask(1);
}

void zadCorvathLocalSubView::ApplyAmbientOcclusion(zadRHITexture* depth)
{
    zadRHIState& state = *zadRHI::cState;
    zadRHIRenderTarget* target = m_pRenderTarget.RefType();
    zadRefCountPtr<zadRHITexture> ao(CacheTexture(m_width / 2, m_height / 2, 1, RPF_RGBA8));
    if (target == nullptr || ao.RefType() == nullptr) {
        return;
    }
    // The scene colour scaled into the half-size texture (resolved first when multisampled).
    zadRefCountPtr<zadRHIRenderTarget> source(target);
    if (Multisampled()) {
        zadRefCountPtr<zadRHITexture> colour(GetResolvedAttachment(RPF_RGBA8, 0));
        zadRHIRenderTarget* resolved = RTCache_GetRenderTarget(m_width, m_height, RCLEAR_COLOR);
        if (resolved != nullptr) {
            resolved->AttachColor(0, colour.RefType(), RPF_RGBA8, 0);
            source.Assign(resolved);
        }
    }
    Render_CopyRenderTargetToTexture(source.RefType(), As2D(ao.RefType()));
    state.SetViewport(0, 0, m_width, m_height);
    zadRender::cPostProcessAO->Apply(As2D(ao.RefType()), As2D(depth));
    state.BindRenderTarget(target, 1);
    zadRHI::cShaders->BindDefaultShader();
    // The occlusion pass leaves another unit active; the default program reads unit 0.
    state.SetActiveTextureUnit(0);
    state.BindTexture(ao.RefType());
    if (r_visualizeAO.GetBool()) {
        state.EnableBlend(false);
    } else {
        state.EnableBlend(true);
        state.SetBlendFunc(RBF_COLOR, RBF_ZERO, RBF_ZERO, RBF_ZERO);
    }
    state.SetViewport(0, 0, m_width, m_height);
    Render_DrawViewportQuad();
}

void zadCorvathLocalSubView::ApplyMotionBlur(zadRHITexture* depth, zadRHITexture* velocity)
{
    zadRHIState& state = *zadRHI::cState;
    zadRefCountPtr<zadRHITexture> copy(CopySceneColor());
    zadRender::cPostProcessMotionBlur->Apply(As2D(copy.RefType()), As2D(depth), As2D(velocity));
    state.BindRenderTarget(m_pRenderTarget.RefType(), 1);
    zadRHI::cShaders->BindDefaultShader();
    state.SetActiveTextureUnit(0);
    state.BindTexture(copy.RefType());
    state.EnableBlend(false);
    state.SetViewport(0, 0, m_width, m_height);
    Render_DrawViewportQuad();
}

void zadCorvathLocalSubView::Render()
{
    zadRHIState& state = *zadRHI::cState;
    zadWorldPassClients& clients = *zadGame::cWorldPassClients;
    const bool mainView = m_iKind == kMainView;
    if (mainView) {
        zadRender::cPostProcessDeinterleave->NextFrame();
    }
    const bool motionBlur = r_motionBlur.GetBool() && !m_bSkipMotionBlur;
    const bool linearDepth = ReadsLinearDepth(motionBlur);
    const bool intoWindow = DrawsIntoWindow(motionBlur);
    m_bIntoWindow = intoWindow;
    if (intoWindow) {
        SetupWindow();
    } else {
        SetupRenderTarget(linearDepth, motionBlur);
    }
    zadRHIRenderTarget* target = m_pRenderTarget.RefType();
    if (Render_GetRenderViewBuffer() != nullptr) {
        m_view.UploadUniforms();
    }

    m_windowDepthCopy.Reset();
    const int32 flags = DrawSurfaces(false, false);
    clients.DrawDeferredDecals(*this);
    // The opaque models write depth; the passes after them (water aside, which is never drawn
    // into the window) do not.
    if (m_models.Head() != nullptr) {
        m_windowDepthCopy.Reset();
    }
    const bool translucentModels = DrawModels(false);
    if ((flags & kSkippedWater) != 0) {
        DrawSurfaces(false, true);
    }
    if ((flags & kSkippedTranslucent) != 0) {
        DrawSurfaces(true, false);
    }
    if (translucentModels) {
        DrawModels(true);
    }

    if (intoWindow) {
        // Nothing reads the picture: the particles (the soft ones with the window's depth as it is
        // now), the commands and the late commands draw on it where it is, and the state is left
        // as the composite leaves it.
        state.ResetScissorRect();
        zadRefCountPtr<zadRHITexture> depth;
        if (HasSoftSprite()) {
            depth.Assign(GetSceneDepthTexture());
        }
        clients.RenderParticles(*this, depth.RefType());
        depth.Reset();
        m_windowDepthCopy.Reset();
        SubView_ExecuteCommands(m_commands);
        SubView_ExecuteCommands(m_lateCommands);
        zadRHI::cShaders->BindDefaultShader();
        state.EnableBlend(false);
        state.SetActiveTextureUnit(0);
        state.EnableScissorTest(false);
        LeaveCompositeScreenState();
        return;
    }

    state.UnbindRenderTarget();
    state.ResetScissorRect();
    zadRefCountPtr<zadRHITexture> depth;
    if (linearDepth) {
        depth.Assign(GetResolvedAttachment(RPF_R32F, 1));
    }
    zadRefCountPtr<zadRHITexture> velocity;
    if (motionBlur) {
        velocity.Assign(GetResolvedAttachment(RPF_RG32F, 2));
    }
    if (target != nullptr) {
        target->DetachColor(1);
        target->DetachColor(2);
    }

    if (r_ambientOcclusion.GetInt() == 1) {
        ApplyAmbientOcclusion(depth.RefType());
    }
    zadRefCountPtr<zadRHITexture> sceneCopy;
    const bool water = m_water.Head() != nullptr;
    if (water) {
        state.UnbindRenderTarget();
        state.EnableBlend(false);
        sceneCopy.Assign(CopySceneColor());
    }
    state.BindRenderTarget(target, 1);
    if (water && sceneCopy.RefType() != nullptr) {
        DrawWater(depth.RefType(), sceneCopy.RefType());
    }
    clients.RenderParticles(*this, depth.RefType());
    SubView_ExecuteCommands(m_commands);
    if (motionBlur) {
        ApplyMotionBlur(depth.RefType(), velocity.RefType());
    }
    SubView_ExecuteCommands(m_lateCommands);

    state.UnbindRenderTarget();
    zadRHI::cShaders->BindDefaultShader();
    state.EnableBlend(false);
    state.SetActiveTextureUnit(0);

    const float x = float(m_x);
    const float y = float(m_y);
    const float w = float(m_width) * m_fScaleX;
    const float h = float(m_height) * m_fScaleY;
    state.EnableMultisample(false);
    // The composite reads the scene colour: a copy only where samples are resolved or a pass below
    // works on it (the post-process anti-aliasing, the interlaced reconstruction); otherwise the
    // colour attachment itself, which no one draws into any more this frame.
    const int32 antialiasing = r_antialiasing.GetInt();
    const bool postAA = !Multisampled() && antialiasing >= 5 && antialiasing <= 7;
    const bool deinterlace = mainView && r_drawinterlaced.GetBool();
    // Drawn 1:1 with nothing to resolve or work on, the attachment is copied onto the window by the
    // device's framebuffer blit where it has one: the same pixels as the nearest-sampled quad
    // below, without a full-screen draw.
    if (!postAA && !deinterlace && !Multisampled() && target != nullptr && m_fScaleX == 1.0f && m_fScaleY == 1.0f) {
        state.EnableScissorTest(false);
        const bool bottomUp = zadRHI::cCtx != nullptr && zadRHI::cCtx->HasBottomLeftOrigin();
        const int32 y0 = bottomUp ? zadPlatform::cApp->m_height - m_y - m_height : m_y;
        if (state.BlitRenderTarget(target, 0, RCLEAR_COLOR, 0, 0, m_x, y0, m_width, m_height, m_x + m_width,
                                   y0 + m_height)) {
            LeaveCompositeScreenState();
            return;
        }
    }
    zadRefCountPtr<zadRHITexture> colour;
    if (postAA || deinterlace || Multisampled() || target == nullptr) {
        colour.Assign(CopySceneColor());
    } else {
        colour.Assign(target->GetColorAttachment(0));
    }
    if (postAA) {
        switch (antialiasing) {
        case 5:
            zadRender::cPostProcessAA->ApplyFXAA(As2D(colour.RefType()), false);
            break;
        case 6:
            zadRender::cPostProcessAA->ApplyFXAA(As2D(colour.RefType()), true);
            break;
        case 7:
            zadRender::cPostProcessAA->ApplySMAA(As2D(colour.RefType()));
            break;
        default:
            break;
        }
    }
    if (deinterlace) {
        zadRender::cPostProcessDeinterleave->Apply(colour, w, h);
    }
    state.BindTexture(colour.RefType());
    zadRHI::cShaders->BindDefaultShader();
    Render_DrawScreenQuad(x, y, w, h, kWhite);
}
