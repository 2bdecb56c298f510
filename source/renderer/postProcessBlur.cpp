/*
 * Runs three image passes that share one pattern: take a cached colour target, draw a quad into
 * it, then hand the result back. The blur and the motion blur copy their result into the caller's
 * texture, while the deinterleave swaps the caller's reference for a new, larger image. Only the
 * deinterleave carries images from frame to frame, in a history of two slots with two textures
 * each. NextFrame picks the slot and entry that the following Apply fills, so it has to run once
 * before each frame's Apply.
 */
#include "renderer/postProcessBlur.h"

#include "core/cvar.h"
#include "core/engine.h"
#include "framework/assert.h"
#include "framework/delegate.h"
#include "renderer/renderResource.h"
#include "renderer/renderTargetCache.h"
#include "renderer/renderUtils.h"

#include <cmath>

ZAD_CVAR_DEFINE(r_motionBlur, "r_motionBlur", "0", "Enables motion blur", CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(r_motionBlurSamples, "r_motionBlurSamples", "32",
                "Sets sampling of pixels. Higher values will give better quality at the cost of performance "
                "(requires r_MotionBlurOverrideSettings to be enabled)",
                CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(r_motionBlurMaxVelocity, "r_motionBlurMaxVelocity", "0.04", "Sets limit for motion blur velocity",
                CVF_FLOAT | CVF_ARCHIVE);

// The centre weight plus twice the other five comes to 0.999998, so taps taken on both sides of
// the centre keep the brightness. The last weight is 0 and adds nothing.
const float g_blurGaussWeights[6] = {0.15317f, 0.144893f, 0.122649f, 0.092902f, 0.06297f, 0.0f};

void cUniformBufferDeinterleaveParams::GetMembers(zadArray<zadRHIUniformMember>& members)
{
    // Names, order and sizes follow the struct's fields; the trailing padding is left out because
    // it only rounds the block up to 16 bytes.
    members.Push(zadRHIUniformMember{"uEventAtFrameN", 1, 4, 1, 1, 1});
    members.Push(zadRHIUniformMember{"uWidthFrac", 3, 4, 1, 1, 1});
    members.Push(zadRHIUniformMember{"uHeightFrac", 3, 4, 1, 1, 1});
}

void cUniformBufferMotionBlurParams::GetMembers(zadArray<zadRHIUniformMember>& members)
{
    members.Push(zadRHIUniformMember{"uSamples", 1, 4, 1, 1, 1});
    members.Push(zadRHIUniformMember{"uDeltaTime", 3, 4, 1, 1, 1});
    members.Push(zadRHIUniformMember{"uMaxVelocity", 3, 4, 1, 1, 1});
    // Starts at byte 16 of the struct: the three members above take 12 bytes and padding0 the next
    // four.
    members.Push(zadRHIUniformMember{"uTexelSize", 3, 8, 2, 1, 1});
}

namespace {

zadGlobalRenderResource<zadShader> sBilateralBlurShader("progs/bilateralBlur");
zadGlobalRenderResource<zadShader> sDeinterleaveShader("progs/deinterleave");
zadGlobalRenderResource<zadShader> sMotionBlurShader("progs/motionBlur");
zadUniformBuffer<cUniformBufferDeinterleaveParams> sDeinterleaveParams("PostProcess_Deinterleave");
zadUniformBuffer<cUniformBufferMotionBlurParams> sMotionBlurParams("PostProcess_MB");

constinit zadRenderPostProcessBlurLocal sPostProcessBlur;
constinit zadRenderPostProcessDeinterleaveLocal sPostProcessDeinterleave;
constinit zadRenderPostProcessMotionBlurLocal sPostProcessMotionBlur;

// A one-sample target of the size with a cached RGBA8 colour texture at attachment 0, held by
// the caller's pointer; null when the device made neither.
bool TakeColourTarget(zadRefCountPtr<zadRHIRenderTarget>& held, int32 width, int32 height)
{
    held = RTCache_GetRenderTarget(width, height, RCLEAR_COLOR);
    zadRHIRenderTarget* target = held.RefType();
    if (target == nullptr) {
        return false;
    }
    zadRHITexture* colour =
        RTCache_GetTexture(target->m_width, target->m_height, target->m_samples, RPF_RGBA8, RTF_NEAREST, RTW_CLAMP, 1);
    if (colour == nullptr) {
        // Gives the target back, so that after a failure the caller never holds one without a
        // colour texture.
        held.Reset();
        return false;
    }
    target->AttachColor(0, colour, RPF_RGBA8, 0);
    return true;
}

// The history's textures come from the device that made them: a restart empties it.
struct zadDeinterleaveRestart {
    zadDeinterleaveRestart()
        : m_restart(&zadDelegateTable::GetRender(), "OnRestart", this, &zadDeinterleaveRestart::OnRestart)
    {
    }
    void OnRestart() { DeinterleaveHistory_Clear(); }
    // A member, so the connection lasts exactly as long as the object whose address it was given.
    zadDelegateConnection m_restart;
};
zadDeinterleaveRestart sDeinterleaveRestart;

} // namespace

namespace zadRender {
// These pointers are set at compile time, so code in other files can use them even during its own
// static initialisation.
constinit zadRenderPostProcessBlur* cPostProcessBlur = &sPostProcessBlur;
constinit zadRenderPostProcessDeinterleave* cPostProcessDeinterleave = &sPostProcessDeinterleave;
constinit zadRenderPostProcessMotionBlur* cPostProcessMotionBlur = &sPostProcessMotionBlur;
} // namespace zadRender

// ---- blur ---------------------------------------------------------------------------------------------------

void zadRenderPostProcessBlurLocal::Apply(zadRHI2DTexture* image, zadRHI2DTexture* depth, float strides)
{
    ZAD_ASSERT(image);
    zadRHIShader* program = sBilateralBlurShader.m_pShader;
    if (image == nullptr || depth == nullptr || program == nullptr) {
        return;
    }
    zadRHIState* state = zadRHI::cState;
    const int32 W = image->m_width;
    const int32 H = image->m_height;
    program->Bind();
    program->SetUniformFloat("uStrides", strides);
    program->SetUniformFloatArray("uGaussWeights", g_blurGaussWeights, 6);
    state->EnableBlend(false);
    state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
    const float textureSize[2] = {float(W), float(H)};

    zadRefCountPtr<zadRHIRenderTarget> first;
    zadRefCountPtr<zadRHIRenderTarget> second;
    // Nothing has been bound as a target yet, so only the texture unit needs setting before
    // leaving.
    if (!TakeColourTarget(first, W, H)) {
        state->SetActiveTextureUnit(0);
        return;
    }
    // Stage 0 reads the image, stage 1 reads stage 0's result.
    zadRHITexture* input = image;
    // The second entry is filled at stage 1, once its target has been taken.
    zadRHIRenderTarget* targets[2] = {first.RefType(), nullptr};
    for (int32 stage = 0; stage < 2; ++stage) {
        if (stage == 1) {
            // The first target is still held here, as its colour texture is about to be read.
            // Giving up at this point leaves the image as it was, since it is written only by the
            // copy at the end.
            if (!TakeColourTarget(second, W, H)) {
                state->UnbindRenderTarget();
                state->SetViewportToWindow();
                state->SetActiveTextureUnit(0);
                return;
            }
            targets[1] = second.RefType();
            input = first.RefType()->GetColorAttachment(0);
        }
        // Binding the new target comes before binding the input: at stage 1 this takes the first
        // target off the output before its texture is sampled.
        state->BindRenderTargetAndClear(targets[stage], 0.0f, 0.0f, 0.0f, 0.0f, 15);
        // Depth goes to unit 1 first and the input to unit 0 last, which leaves unit 0 active.
        state->SetActiveTextureUnit(1);
        state->BindTexture(depth);
        state->SetActiveTextureUnit(0);
        state->BindTexture(input);
        program->SetUniformInt("uStage", stage);
        program->SetUniformVec2("uTextureSize", textureSize);
        state->SetViewport(0, 0, W, H);
        Render_DrawViewportQuad();
    }
    state->UnbindRenderTarget();
    state->SetViewportToWindow();
    image->CopyFromFramebuffer(second.RefType(), 0, 0, 0);
}

// ---- deinterleave -----------------------------------------------------------------------------------------

zadDeinterleaveHistory& DeinterleaveHistory_Get()
{
    // Built on the first call, so it is ready even for a caller that runs during static
    // initialisation.
    static zadDeinterleaveHistory history;
    return history;
}

void DeinterleaveHistory_Clear()
{
    zadDeinterleaveHistory& history = DeinterleaveHistory_Get();
    // With everything at 0, the next four NextFrame calls select slot 1 entry 1, slot 0 entry 1,
    // slot 1 entry 0 and slot 0 entry 0. A cleared history is therefore complete again at the
    // fourth reduced-size frame at the earliest.
    history.parity = 0;
    for (zadDeinterleaveHistory::Slot& slot : history.slots) {
        slot.index = 0;
        slot.textures[0].Reset();
        slot.textures[1].Reset();
    }
}

namespace {

bool SameSize(const zadRHITexture* a, const zadRHITexture* b)
{
    // A missing texture, or one that is not 2D, counts as a different size.
    const zadRHI2DTexture* a2 = a != nullptr ? a->Get2DTexture() : nullptr;
    const zadRHI2DTexture* b2 = b != nullptr ? b->Get2DTexture() : nullptr;
    return a2 != nullptr && b2 != nullptr && a2->m_width == b2->m_width && a2->m_height == b2->m_height;
}

} // namespace

bool DeinterleaveHistory_IsComplete()
{
    zadDeinterleaveHistory& history = DeinterleaveHistory_Get();
    for (const zadDeinterleaveHistory::Slot& slot : history.slots) {
        if (slot.textures[0].RefType() == nullptr || slot.textures[1].RefType() == nullptr) {
            return false;
        }
    }
    const zadDeinterleaveHistory::Slot& current = history.slots[history.parity & 1];
    const zadDeinterleaveHistory::Slot& other = history.slots[(history.parity & 1) ^ 1];
    const zadRHITexture* newest = current.textures[current.index & 1].RefType();
    // Compares the three textures the program reads; the other slot's older one only has to exist.
    // After a change of input size this fails for two frames: first the other slot's newest still
    // has the old size, then this slot's older one. The third frame passes.
    return SameSize(newest, other.textures[other.index & 1].RefType()) &&
           SameSize(newest, current.textures[(current.index & 1) ^ 1].RefType());
}

int32 zadRenderPostProcessDeinterleaveLocal::NextFrame()
{
    zadDeinterleaveHistory& history = DeinterleaveHistory_Get();
    // The two slots take turns, and each flips its own index on its turn. The entry selected is
    // thus the one written four frames ago, and the slot's other entry is two frames old.
    history.parity = 1 - (history.parity & 1);
    zadDeinterleaveHistory::Slot& slot = history.slots[history.parity];
    slot.index = 1 - (slot.index & 1);
    return int32(slot.index);
}

void zadRenderPostProcessDeinterleaveLocal::Reset()
{
    DeinterleaveHistory_Clear();
}

bool zadRenderPostProcessDeinterleaveLocal::Apply(zadRefCountPtr<zadRHITexture>& colour, float width, float height)
{
    const zadRHI2DTexture* input = colour.RefType() != nullptr ? colour.RefType()->Get2DTexture() : nullptr;
    // Written as negated comparisons so that a NaN size is refused too.
    if (input == nullptr || !(width >= 1.0f) || !(height >= 1.0f)) {
        return false;
    }
    const int32 w = int32(width);
    const int32 h = int32(height);
    if (input->m_width == w && input->m_height == h) {
        // Tests for equality, so a long run of full-size frames clears the history once, at the
        // 50th. A shorter run leaves the stored frames in place.
        if (++m_fullSizeFrames == kFullSizeFramesToClear) {
            DeinterleaveHistory_Clear();
        }
        return false;
    }
    m_fullSizeFrames = 0;
    zadDeinterleaveHistory& history = DeinterleaveHistory_Get();
    const uint32 parity = history.parity & 1;
    zadDeinterleaveHistory::Slot& slot = history.slots[parity];
    const zadDeinterleaveHistory::Slot& other = history.slots[parity ^ 1];
    // Stored before the checks below, so the history keeps filling during frames that can't be
    // rebuilt yet. The reference also keeps the input alive after colour is pointed at the result.
    slot.textures[slot.index & 1] = colour.RefType();

    zadRHIShader* program = sDeinterleaveShader.m_pShader;
    if (!DeinterleaveHistory_IsComplete() || !sDeinterleaveShader.IsUsable()) {
        return false;
    }
    ZAD_ASSERT(sDeinterleaveParams.m_pBuffer.IsValid());
    if (!sDeinterleaveParams.m_pBuffer.IsValid()) {
        return false;
    }
    zadRefCountPtr<zadRHIRenderTarget> result;
    if (!TakeColourTarget(result, w, h)) {
        return false;
    }
    zadRHIState* state = zadRHI::cState;
    Render_SetRenderTarget(result.RefType(), 0.0f, 0.0f, 0.0f, 1.0f);

    program->Bind();
    cUniformBufferDeinterleaveParams params{};
    params.uEventAtFrameN = parity == 1 ? 1 : 0;
    // A 960 x 1080 input for a 1920 x 1080 output gives 0.5 here and 1.0 for the height.
    params.uWidthFrac = float(input->m_width) / width;
    params.uHeightFrac = float(input->m_height) / height;
    sDeinterleaveParams.m_pBuffer->Update(&params, 0, 0);

    state->SetActiveTextureUnit(2);
    // Unit 2 gets the frame two back, unit 1 the previous frame from the other parity and unit 0
    // the current one. Swapping them would mix up the parities.
    state->BindTexture(slot.textures[(slot.index & 1) ^ 1].RefType());
    state->SetActiveTextureUnit(1);
    state->BindTexture(other.textures[other.index & 1].RefType());
    state->SetActiveTextureUnit(0);
    state->BindTexture(slot.textures[slot.index & 1].RefType());
    state->EnableBlend(false);
    Render_DrawViewportQuad();
    state->UnbindRenderTarget();

    // Changed only on success, so every earlier return leaves the caller's image as it was. The
    // new reference keeps the texture alive once the local target is released.
    colour = result.RefType()->GetColorAttachment(0);
    return true;
}

// ---- motion blur ------------------------------------------------------------------------------------------

bool zadRenderPostProcessMotionBlurLocal::IsEnabled()
{
    return r_motionBlur.GetBool();
}

void zadRenderPostProcessMotionBlurLocal::Apply(zadRHI2DTexture* colour, zadRHI2DTexture* depth,
                                                zadRHI2DTexture* velocity)
{
    if (!r_motionBlur.GetBool() || !sMotionBlurShader.IsUsable()) {
        return;
    }
    if (colour == nullptr || depth == nullptr || velocity == nullptr || zad::cEngine == nullptr) {
        return;
    }
    // Frame time in milliseconds. The negated test below turns away zero, negative and NaN times
    // before the division.
    const float t = float(zad::cEngine->GetFrameSeconds()) * 1000.0f;
    if (!(t > 0.0f)) {
        return;
    }
    ZAD_ASSERT(sMotionBlurParams.m_pBuffer.IsValid());
    if (!sMotionBlurParams.m_pBuffer.IsValid()) {
        return;
    }
    zadRHIState* state = zadRHI::cState;
    const int32 W = colour->m_width;
    const int32 H = colour->m_height;
    zadRHIShader* program = sMotionBlurShader.m_pShader;
    program->Bind();

    cUniformBufferMotionBlurParams params{};
    // Scales the blur to a 60 fps frame: about 0.5 at 33.3 ms and 2 at 8.3 ms.
    const float delta = 16.666668f / t;
    params.uDeltaTime = delta > 0.0f ? delta : 0.0f;
    // The program takes at most kMaxSamples samples; a console value outside 1..kMaxSamples is
    // clamped rather than handed to the loop.
    const int32 samples = r_motionBlurSamples.GetInt();
    // A setting of 0 becomes 1, 32 stays, and 100 becomes 64.
    params.uSamples = samples < 1 ? 1 : (samples > kMaxSamples ? kMaxSamples : samples);
    const float maxVelocity = r_motionBlurMaxVelocity.GetFloat();
    // A negative, infinite or NaN limit turns into 0.
    params.uMaxVelocity = std::isfinite(maxVelocity) && maxVelocity > 0.0f ? maxVelocity : 0.0f;
    params.uTexelSize[0] = 1.0f / float(W);
    params.uTexelSize[1] = 1.0f / float(H);
    sMotionBlurParams.m_pBuffer->Update(&params, 0, 0);

    zadRefCountPtr<zadRHIRenderTarget> target;
    // No target has been bound by this pass so far, so a failure can return directly with the
    // colour untouched.
    if (!TakeColourTarget(target, W, H)) {
        return;
    }
    // Draws into a target of its own because the program samples the colour texture at the same
    // time; the copy at the end brings the result back.
    state->BindRenderTargetAndClear(target.RefType(), 0.0f, 0.0f, 0.0f, 1.0f, 15);
    state->SetActiveTextureUnit(2);
    state->BindTexture(velocity);
    state->SetActiveTextureUnit(1);
    state->BindTexture(depth);
    state->SetActiveTextureUnit(0);
    state->BindTexture(colour);
    state->EnableStencilTest(false);
    state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
    state->EnableBlend(false);
    state->SetViewport(0, 0, W, H);
    Render_DrawViewportQuad();

    state->UnbindRenderTarget();
    state->SetViewportToWindow();
    colour->CopyFromFramebuffer(target.RefType(), 0, 0, 0);
}
