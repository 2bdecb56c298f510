// The OpenGL rendering state: Init, the filtered and counted setters, viewport and scissor, clip
// planes, clear, present, finish, flush, read-back and statistics.
#include "rhi/opengl/rhiStateGL.h"

#include "core/cvar.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "rhi/opengl/glFuncs.h"
#include "rhi/opengl/rhiContextGL.h"
#include "rhi/opengl/rhiOpenGLBuffers.h"
#include "rhi/opengl/rhiRenderTargetGL.h"
#include "rhi/opengl/rhiShadersGL.h"
#include "rhi/opengl/rhiTextureGL.h"

#include <cmath>

using namespace zadGL;

// Finish reads this on each call, so a change takes effect at the next Finish without running Init
// again.
ZAD_CVAR_DEFINE(r_gl_forcePipelineSync, "r_gl_forcePipelineSync", "0",
                "Syncs CPU by stalling until GPU has finished executing commands. Disable to improve GPU "
                "performance, but may result in input lag.",
                CVF_BOOL | CVF_ARCHIVE);

namespace {
// Set by the constructor and cleared by the destructor of the same object; it does not own the
// state.
zadRHIStateGL* sStateGL = nullptr;
} // namespace

// Returns null before a state object is constructed and after the registered one is destroyed, so
// a caller outside that span has to test the result.
zadRHIStateGL* RHIGL_GetState()
{
    return sStateGL;
}

// ---- translation tables ----------------------------------------------------------------------------

uint32 GL_CompareFunc(int32 func)
{
    switch (func) {
    case RCF_LEQUAL:
        return GL_LEQUAL;
    case RCF_GEQUAL:
        return GL_GEQUAL;
    case RCF_EQUAL:
        return GL_EQUAL;
    case RCF_NOTEQUAL:
        return GL_NOTEQUAL;
    case RCF_GREATER:
        return GL_GREATER;
    case RCF_LESS:
        return GL_LESS;
    case RCF_NEVER:
        return GL_NEVER;
    default:
        return GL_ALWAYS;
    }
}

// For a source factor, RBF_COLOR means the colour of the other side, the destination. RBF_COLOR
// here with RBF_ZERO as destination factor therefore gives source * destination, a modulating
// blend. Codes without a case, RBF_ZERO among them, become GL_ZERO.
uint32 GL_SourceBlendFactor(int32 factor)
{
    switch (factor) {
    case RBF_ONE:
        return GL_ONE;
    case RBF_COLOR:
        return GL_DST_COLOR;
    case RBF_ONE_MINUS_COLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case RBF_SRC_ALPHA:
        return GL_SRC_ALPHA;
    case RBF_ONE_MINUS_SRC_ALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case RBF_DST_ALPHA:
        return GL_DST_ALPHA;
    case RBF_ONE_MINUS_DST_ALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    default:
        return GL_ZERO;
    }
}

// Only the two colour codes depend on the side: as a destination factor RBF_COLOR means the source
// colour. Everything else has the same meaning on both sides and is left to GL_SourceBlendFactor,
// so a new alpha code needs adding there alone.
uint32 GL_DestinationBlendFactor(int32 factor)
{
    switch (factor) {
    case RBF_COLOR:
        return GL_SRC_COLOR;
    case RBF_ONE_MINUS_COLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    default:
        return GL_SourceBlendFactor(factor);
    }
}

// RSO_KEEP and unknown codes both end in GL_KEEP, which leaves the stencil value untouched.
// GL_INCR and GL_DECR clamp at the ends of the range and do not wrap.
uint32 GL_StencilOp(int32 op)
{
    switch (op) {
    case RSO_REPLACE:
        return GL_REPLACE;
    case RSO_INCR:
        return GL_INCR;
    case RSO_DECR:
        return GL_DECR;
    case RSO_ZERO:
        return GL_ZERO;
    default:
        return GL_KEEP;
    }
}

uint32 GL_ClearMask(uint32 flags)
{
    // RCLEAR_ALL is matched as a whole value before the single bits are tested, so the full clear
    // does not depend on how that constant is composed.
    if (flags == RCLEAR_ALL) {
        return GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    }
    uint32 mask = 0;
    if (flags & RCLEAR_COLOR) {
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & RCLEAR_DEPTH) {
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & RCLEAR_STENCIL) {
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    return mask;
}

// Codes other than lines and strips draw as separate triangles.
uint32 GL_PrimitiveMode(int32 primitive)
{
    switch (primitive) {
    case RPT_LINES:
        return GL_LINES;
    case RPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    default:
        return GL_TRIANGLES;
    }
}

// ---- the object -----------------------------------------------------------------------------------

zadRHIStateGL::zadRHIStateGL()
{
    // The newest object wins: constructing a second state redirects RHIGL_GetState to it.
    sStateGL = this;
}

zadRHIStateGL::~zadRHIStateGL()
{
    m_uniformBuffers.Clear();
    // The pointer is cleared only when it still names this object, so destroying an older state
    // does not unregister a newer one.
    if (sStateGL == this) {
        sStateGL = nullptr;
    }
}

// Brings the cached fields and the GL context to a common starting point. It needs a current GL
// context and a valid zadPlatform::cApp, whose size becomes the target size. The fields are
// assigned directly, and many GL calls below bypass the setters, because a setter compares with
// its field and would drop a call that seems to change nothing.
void zadRHIStateGL::Init()
{
    zadPlatformApp* app = zadPlatform::cApp;
    m_frameCounter = 0;
    m_bBlend = false;
    m_bDepthTest = false;
    m_bStencilTest = false;
    m_bCull = true;
    m_bScissorTest = false;
    m_stencilFuncA = RCF_ALWAYS;
    m_stencilFuncB = RCF_ALWAYS;
    // A reference that no ordinary setting uses: the first SetStencilFuncOp with a reference of 0
    // or more sees a change and sends both compare functions.
    m_stencilRef = -1;
    m_stencilMask = 0xFFFFFFFFu;
    for (int32 i = 0; i < 3; ++i) {
        m_stencilOpA[i] = RSO_KEEP;
        m_stencilOpB[i] = RSO_KEEP;
    }
    m_blendSrcColor = RBF_SRC_ALPHA;
    m_blendDstColor = RBF_ONE_MINUS_SRC_ALPHA;
    m_blendSrcAlpha = RBF_ZERO;
    m_blendDstAlpha = RBF_ZERO;
    m_cullFace = RCULL_BACK;
    m_depthMask = 1;
    m_colorMask = 1;
    // No unit is recorded as active, so the SetActiveTextureUnit(0) inside UnbindAllTextures at
    // the end of Init passes its filter, and BindTexture refuses to work until a unit is chosen.
    m_currentUnit = -1;
    m_boundRenderTarget = 0;
    // Code 0 differs from the code 2 that RestoreDefaultFramebuffer asks for, so both buffer
    // selections really reach GL at the end of Init.
    m_drawBuffer = 0;
    m_readBuffer = 0;
    m_clearDepth = 1.0f;
    m_drawCalls = 0;
    m_boundVertexBuffer = 0;
    m_boundIndexBuffer = 0;
    m_targetWidth = app->m_width;
    m_targetHeight = app->m_height;
    m_boundAttachmentMask = 0;
    m_bMultisample = false;
    for (bool& plane : m_clipPlanes) {
        plane = false;
    }

    zadRHIContextGL* context = static_cast<zadRHIContextGL*>(zadRHI::cCtx);
    // A core profile context rejects vertex attribute setup and draws while no vertex array object
    // is bound, so one is bound before the attributes are touched. The function pointer is tested
    // as well because it may not have been loaded.
    if (context != nullptr && context->SupportsVertexArrayObjects() && glGenVertexArrays != nullptr) {
        GLuint vao = 0;
        glGenVertexArrays(1, &vao);
        if (vao != 0) {
            glBindVertexArray(vao);
        }
    }
    glClearDepth(1.0);
    glClearStencil(0);
    SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    SetViewportToWindow();
    ResetScissorRect();
    m_statistics.Empty();

    // When Init runs on a state that was already in use, attributes recorded as enabled are
    // switched off in GL before their records are wiped; otherwise a later draw could still fetch
    // from an old array. An instancing divisor is put back to 0 for the same reason.
    for (int32 i = 0; i < kGLVertexAttributeSlots; ++i) {
        if (m_vertexAttributes[i]) {
            glDisableVertexAttribArray(GLuint(i));
            if (m_attributeRecords[i].divisor != 0 && glVertexAttribDivisor != nullptr) {
                glVertexAttribDivisor(GLuint(i), 0);
            }
            m_vertexAttributes[i] = false;
        }
        m_attributeRecords[i] = zadGLVertexAttributeRecord{};
    }
    m_uniformBuffers.Clear();

    // The scissor rectangle starts as the whole window (the clear below applies it).
    m_scissor = zadRHIViewport{0, 0, m_targetWidth, m_targetHeight};
    Clear(RCLEAR_ALL);

    // These go straight to GL: the fields already hold the starting values, so the filtered
    // setters would return early even if the context held something else.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glActiveTexture(GL_TEXTURE0);
    glCullFace(GL_BACK);
    glDepthFunc(GL_LEQUAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthRange(0.0, 1.0);
    glDisable(GL_DITHER);
    glDisable(GL_MULTISAMPLE);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    for (int32 i = 0; i < MAX_CLIP_PLANES; ++i) {
        glDisable(GL_CLIP_DISTANCE0 + i);
    }
    // The window's framebuffer is asked for instead of taken to be 0, since some platforms present
    // through a framebuffer object of their own. This must come before RestoreDefaultFramebuffer,
    // which binds the stored name, and while the window's framebuffer is still the bound one.
    m_defaultFramebuffer = uint32(GL_GetInteger(GL_FRAMEBUFFER_BINDING));
    RestoreDefaultFramebuffer();
    UnbindAllTextures();
}

// Ends the frame. The counters cover the time since the last Present, so GetStatistics has to be
// called before it to see the frame's numbers. m_frameCounter keeps running.
void zadRHIStateGL::Present()
{
    zadPlatform::cApp->SwapBuffers();
    ++m_frameCounter;
    m_textureBinds = 0;
    m_stateChanges = 0;
    m_drawCalls = 0;
    m_bufferBinds = 0;
}

// glClear is limited by the scissor box, so the box is first widened to the current target. The
// test has to be on before that, because SetScissorRect ignores calls while it is off. The colour,
// depth and stencil write masks still apply to the clear: with depth writes off, RCLEAR_DEPTH
// changes nothing. Switching the test on and off again adds 2 to the state change count.
void zadRHIStateGL::Clear(uint32 flags)
{
    const zadRHIViewport scissor = m_scissor;
    const bool wasOn = m_bScissorTest;
    if (!wasOn) {
        EnableScissorTest(true);
    }
    SetScissorRect(0, 0, m_targetWidth, m_targetHeight);
    glClear(GL_ClearMask(flags));
    if (!wasOn) {
        EnableScissorTest(false);
    }
    SetScissorRect(scissor.x, scissor.y, scissor.width, scissor.height);
}

// With the variable set, this blocks until the GPU has completed all earlier commands; otherwise
// it makes no GL call, so callers must not rely on it for synchronisation.
void zadRHIStateGL::Finish()
{
    if (r_gl_forcePipelineSync.GetBool()) {
        glFinish();
    }
}

// Neither filtered nor counted: every call reaches GL.
void zadRHIStateGL::SetClearColor(float r, float g, float b, float a)
{
    glClearColor(r, g, b, a);
}

void zadRHIStateGL::UnbindAllTextures()
{
    SetActiveTextureUnit(0);
    glBindTexture(GL_TEXTURE_1D, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_3D, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    for (uint32& bound : m_boundTextures) {
        bound = 0;
    }
}

namespace {
void SetCap(GLenum cap, bool enable)
{
    if (enable) {
        glEnable(cap);
    } else {
        glDisable(cap);
    }
}
} // namespace

// The pattern of the filtered setters: return when the field already holds the value, otherwise
// call GL, record the value and count one state change. Code that changes the same GL state
// directly must update the field too, or the next request may be dropped wrongly.
void zadRHIStateGL::EnableBlend(bool enable)
{
    if (m_bBlend == enable) {
        return;
    }
    SetCap(GL_BLEND, enable);
    m_bBlend = enable;
    ++m_stateChanges;
}

void zadRHIStateGL::EnableDepthTest(bool enable)
{
    if (m_bDepthTest == enable) {
        return;
    }
    SetCap(GL_DEPTH_TEST, enable);
    m_bDepthTest = enable;
    ++m_stateChanges;
}

// The filter compares engine codes, not GL values, so two different codes that translate to the
// same GL function still cause a call.
void zadRHIStateGL::SetDepthFunc(int32 func)
{
    if (m_depthFunc == func) {
        return;
    }
    glDepthFunc(GL_CompareFunc(func));
    m_depthFunc = func;
    ++m_stateChanges;
}

// The four factors are filtered as one group: a change in any of them resends all four and counts
// once. Colour and alpha have separate factors, hence glBlendFuncSeparate.
void zadRHIStateGL::SetBlendFunc(int32 srcColor, int32 dstColor, int32 srcAlpha, int32 dstAlpha)
{
    if (m_blendSrcColor == srcColor && m_blendDstColor == dstColor && m_blendSrcAlpha == srcAlpha &&
        m_blendDstAlpha == dstAlpha) {
        return;
    }
    glBlendFuncSeparate(GL_SourceBlendFactor(srcColor), GL_DestinationBlendFactor(dstColor),
                        GL_SourceBlendFactor(srcAlpha), GL_DestinationBlendFactor(dstAlpha));
    m_blendSrcColor = srcColor;
    m_blendDstColor = dstColor;
    m_blendSrcAlpha = srcAlpha;
    m_blendDstAlpha = dstAlpha;
    ++m_stateChanges;
}

void zadRHIStateGL::EnableCull(bool enable)
{
    if (m_bCull == enable) {
        return;
    }
    SetCap(GL_CULL_FACE, enable);
    m_bCull = enable;
    ++m_stateChanges;
}

void zadRHIStateGL::SetCullFace(int32 face)
{
    if (m_cullFace == face) {
        return;
    }
    GLenum mode = 0;
    switch (face) {
    case RCULL_FRONT:
        mode = GL_FRONT;
        break;
    case RCULL_BACK:
        mode = GL_BACK;
        break;
    case RCULL_FRONTANDBACK:
        mode = GL_FRONT_AND_BACK;
        break;
    default:
        break;
    }
    glCullFace(mode);
    m_cullFace = face;
    ++m_stateChanges;
}

void zadRHIStateGL::SetPolygonMode(int32 mode)
{
    if (m_polygonMode == mode) {
        return;
    }
    // Both faces are set together because core profiles accept no other face argument here. Modes
    // other than line and point fill.
    glPolygonMode(GL_FRONT_AND_BACK, mode == RPM_LINE ? GL_LINE : mode == RPM_POINT ? GL_POINT : GL_FILL);
    m_polygonMode = mode;
    ++m_stateChanges;
}

void zadRHIStateGL::SetDepthMask(int32 mask)
{
    if (m_depthMask == mask) {
        return;
    }
    // Exactly 1 turns depth writes on; any other value, 2 for instance, turns them off.
    glDepthMask(mask == 1 ? GL_TRUE : GL_FALSE);
    m_depthMask = mask;
    ++m_stateChanges;
}

void zadRHIStateGL::SetColorMask(int32 mask)
{
    if (m_colorMask == mask) {
        return;
    }
    // All four channels share one switch, on for exactly 1, so this setter cannot mask a single
    // channel.
    const GLboolean on = mask == 1 ? GL_TRUE : GL_FALSE;
    glColorMask(on, on, on, on);
    m_colorMask = mask;
    ++m_stateChanges;
}

// This is the mask for stencil writes, kept in m_stencilWriteMask. The mask used in the stencil
// comparison is a different one, m_stencilMask, set through SetStencilFuncOp.
void zadRHIStateGL::SetStencilMask(uint32 mask)
{
    if (m_stencilWriteMask == mask) {
        return;
    }
    glStencilMask(mask);
    m_stencilWriteMask = mask;
    ++m_stateChanges;
}

void zadRHIStateGL::SetLineWidth(float width)
{
    glLineWidth(width);
}

void zadRHIStateGL::SetDepthRange(float nearValue, float farValue)
{
    glDepthRange(nearValue, farValue);
}

void zadRHIStateGL::SetClearDepth(float depth)
{
    // A NaN never equals the cached value, so it is always issued.
    if (m_clearDepth == depth) {
        return;
    }
    glClearDepth(depth);
    m_clearDepth = depth;
    ++m_stateChanges;
}

// An index out of range is ignored without a report and the earlier unit stays active, so a
// BindTexture that follows lands on that earlier unit.
void zadRHIStateGL::SetActiveTextureUnit(int32 unit)
{
    if (unit < 0 || unit >= MAX_TEXTURE_UNITS || unit == m_currentUnit) {
        return;
    }
    glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    m_currentUnit = unit;
    ++m_stateChanges;
}

// Sent on every call and not counted; m_viewport records the last rectangle.
void zadRHIStateGL::SetViewport(int32 x, int32 y, int32 width, int32 height)
{
    glViewport(x, y, width, height);
    m_viewport = zadRHIViewport{x, y, width, height};
}

void zadRHIStateGL::EnableScissorTest(bool enable)
{
    if (m_bScissorTest == enable) {
        return;
    }
    SetCap(GL_SCISSOR_TEST, enable);
    m_bScissorTest = enable;
    ++m_stateChanges;
}

// While the scissor test is off the rectangle is dropped, not remembered for later, so callers
// must call EnableScissorTest(true) first. Rectangle changes are not counted as state changes.
void zadRHIStateGL::SetScissorRect(int32 x, int32 y, int32 width, int32 height)
{
    if (!m_bScissorTest) {
        return;
    }
    if (m_scissor.x == x && m_scissor.y == y && m_scissor.width == width && m_scissor.height == height) {
        return;
    }
    glScissor(x, y, width, height);
    m_scissor = zadRHIViewport{x, y, width, height};
}

// Uses the current target's size, not the window's, and like SetScissorRect does nothing while the
// test is off.
void zadRHIStateGL::ResetScissorRect()
{
    SetScissorRect(0, 0, m_targetWidth, m_targetHeight);
}

void zadRHIStateGL::EnableStencilTest(bool enable)
{
    if (m_bStencilTest == enable) {
        return;
    }
    SetCap(GL_STENCIL_TEST, enable);
    m_bStencilTest = enable;
    ++m_stateChanges;
}

void zadRHIStateGL::SetClearStencil(int32 value)
{
    glClearStencil(value);
}

void zadRHIStateGL::EnableMultisample(bool enable)
{
    if (m_bMultisample == enable) {
        return;
    }
    SetCap(GL_MULTISAMPLE, enable);
    m_bMultisample = enable;
    ++m_stateChanges;
}

// The A settings go to back faces and the B settings to front faces; each side's function and
// operations are filtered apart. Reference and mask are shared, so changing either resends both
// functions: going from reference 1 to 2 with all else equal makes two GL calls and counts two
// state changes, with no operation call.
void zadRHIStateGL::SetStencilFuncOp(int32 funcA, int32 funcB, int32 ref, uint32 mask, int32 failA, int32 depthFailA,
                                     int32 passA, int32 failB, int32 depthFailB, int32 passB)
{
    // The reference and the mask are compared each on its own: two settings whose AND is equal
    // still test differently.
    const bool refMaskChanged = m_stencilRef != ref || m_stencilMask != mask;
    if (funcA != m_stencilFuncA || refMaskChanged) {
        glStencilFuncSeparate(GL_BACK, GL_CompareFunc(funcA), ref, mask);
        m_stencilFuncA = funcA;
        ++m_stateChanges;
    }
    if (funcB != m_stencilFuncB || refMaskChanged) {
        glStencilFuncSeparate(GL_FRONT, GL_CompareFunc(funcB), ref, mask);
        m_stencilFuncB = funcB;
        ++m_stateChanges;
    }
    m_stencilRef = ref;
    m_stencilMask = mask;
    if (failA != m_stencilOpA[0] || depthFailA != m_stencilOpA[1] || passA != m_stencilOpA[2]) {
        m_stencilOpA[0] = failA;
        m_stencilOpA[1] = depthFailA;
        m_stencilOpA[2] = passA;
        glStencilOpSeparate(GL_BACK, GL_StencilOp(failA), GL_StencilOp(depthFailA), GL_StencilOp(passA));
        ++m_stateChanges;
    }
    if (failB != m_stencilOpB[0] || depthFailB != m_stencilOpB[1] || passB != m_stencilOpB[2]) {
        m_stencilOpB[0] = failB;
        m_stencilOpB[1] = depthFailB;
        m_stencilOpB[2] = passB;
        glStencilOpSeparate(GL_FRONT, GL_StencilOp(failB), GL_StencilOp(depthFailB), GL_StencilOp(passB));
        ++m_stateChanges;
    }
}

void zadRHIStateGL::SetViewportToWindow()
{
    SetViewport(0, 0, zadPlatform::cApp->m_width, zadPlatform::cApp->m_height);
}

// Plane switches are filtered but not counted. An enabled plane needs a vertex shader that writes
// the matching gl_ClipDistance element, as the clipping result is undefined otherwise.
void zadRHIStateGL::EnableClipPlane(int32 idx, bool enable)
{
    ZAD_ASSERT(idx >= 0 && idx < MAX_CLIP_PLANES);
    // The range is tested again after the assertion, so a bad index cannot reach the array in a
    // build where assertions do nothing.
    if (idx < 0 || idx >= MAX_CLIP_PLANES || m_clipPlanes[idx] == enable) {
        return;
    }
    SetCap(GL_CLIP_DISTANCE0 + GLenum(idx), enable);
    m_clipPlanes[idx] = enable;
}

// ---- textures (what this back end needs before its texture objects exist) --------------------------

void zadRHIStateGL::BindTexture(zadRHITexture* texture)
{
    ZAD_ASSERT(texture);
    ZAD_ASSERT(m_currentUnit >= 0 && m_currentUnit < MAX_TEXTURE_UNITS);
    if (texture == nullptr || m_currentUnit < 0 || m_currentUnit >= MAX_TEXTURE_UNITS) {
        return;
    }
    // Only textures that carry an OpenGL name reach the device.
    if (texture->m_handle == 0 || m_boundTextures[m_currentUnit] == texture->m_handle) {
        return;
    }
    glBindTexture(GL_TextureTarget(texture), texture->m_handle);
    m_boundTextures[m_currentUnit] = texture->m_handle;
    if (zadRHI2DTexture* texture2D = texture->Get2DTexture()) {
        // Applied just after the bind, while the texture is current on its unit. Multisampled
        // textures are left out because GL allows no filter parameters on them. A texture already
        // recorded on the unit returned earlier and does not get here.
        if (texture2D->m_filter == RTF_ANISOTROPIC && texture2D->m_samples <= 1) {
            static_cast<zadRHI2DTextureGL*>(texture2D)->ApplyAnisotropy();
        }
    }
    ++m_textureBinds;
}

// Acts only when the texture is the one recorded on the active unit; one bound to another unit
// stays there. It is counted as a state change, not as a texture bind.
void zadRHIStateGL::UnbindTexture(zadRHITexture* texture)
{
    ZAD_ASSERT(m_currentUnit >= 0 && m_currentUnit < MAX_TEXTURE_UNITS);
    if (texture == nullptr || m_currentUnit < 0 || m_currentUnit >= MAX_TEXTURE_UNITS) {
        return;
    }
    if (m_boundTextures[m_currentUnit] != texture->m_handle || texture->m_handle == 0) {
        return;
    }
    glBindTexture(GL_TextureTarget(texture), 0);
    m_boundTextures[m_currentUnit] = 0;
    ++m_stateChanges;
}

// ---- framebuffer ----------------------------------------------------------------------------------------

void zadRHIStateGL::RestoreDefaultFramebuffer()
{
    // The pointer is null when framebuffer objects are not available; the window is then the only
    // target and only the bookkeeping is needed.
    if (glBindFramebuffer != nullptr) {
        glBindFramebuffer(GL_FRAMEBUFFER, m_defaultFramebuffer);
    }
    m_boundRenderTarget = 0;
    m_boundAttachmentMask = 0;
    m_targetWidth = zadPlatform::cApp->m_width;
    m_targetHeight = zadPlatform::cApp->m_height;
    m_pRequestedTarget = nullptr;
    m_bSkipDraws = false;
    SetDrawBuffer(2);
    SetReadBuffer(2);
}

void zadRHIStateGL::ResetDrawBuffers()
{
    SetDrawBuffer(2);
}

void zadRHIStateGL::SetDrawBuffer(int32 buffer)
{
    if (m_drawBuffer == buffer) {
        return;
    }
    // Depth and stencil codes only select what a blit or copy reads; OpenGL takes no such draw
    // buffer.
    if (buffer < 7 || buffer > 9) {
        glDrawBuffer(GL_BufferOfCode(buffer));
    }
    // The code is recorded even when no GL call was made. Going from 2 to 8 leaves GL's draw
    // buffer alone but stores 8, and going back to 2 then sends the selection again.
    m_drawBuffer = buffer;
    ++m_stateChanges;
}

void zadRHIStateGL::SetReadBuffer(int32 buffer)
{
    if (m_readBuffer == buffer) {
        return;
    }
    // Codes 7 to 9 are recorded without a GL call here too, as glReadBuffer accepts colour buffers
    // only.
    if (buffer < 7 || buffer > 9) {
        glReadBuffer(GL_BufferOfCode(buffer));
    }
    m_readBuffer = buffer;
    ++m_stateChanges;
}

void zadRHIStateGL::UnbindRenderTarget()
{
    // The request and the draw suppression are cleared even when no target is bound, since a
    // target may have been requested without ever being bound.
    m_pRequestedTarget = nullptr;
    m_bSkipDraws = false;
    if (m_boundRenderTarget != 0) {
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glDisable(GL_MULTISAMPLE);
        RestoreDefaultFramebuffer();
        ++m_stateChanges;
    }
}

// Hands the queued commands to the driver for execution but does not wait for them, unlike Finish
// with its variable set.
void zadRHIStateGL::Flush()
{
    glFlush();
}

// Fills the caller's buffer with RGBA bytes, bottom row first, so it must hold width * height * 4
// bytes: 640 x 480 needs 1228800. Pixels come from the read buffer selected at the time, and the
// call waits until they are available.
void zadRHIStateGL::ReadPixels(void** out)
{
    if (out == nullptr || *out == nullptr) {
        return;
    }
    // The callers size the buffer for the window, so the window's rectangle is read whatever the
    // viewport is.
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // Rows are packed without padding. With an alignment of 8, a window 3 pixels wide would have
    // its 12-byte rows padded to 16 and overrun a tightly sized buffer. The earlier alignment is
    // restored afterwards for other readers.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFlush();
    glReadPixels(0, 0, zadPlatform::cApp->m_width, zadPlatform::cApp->m_height, GL_RGBA, GL_UNSIGNED_BYTE, *out);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
}

// Refreshes the dictionary in place and returns a pointer to the member, so the caller must not
// free it, and the next call overwrites the values.
zadDict* zadRHIStateGL::GetStatistics()
{
    SetStatistic("State Changes", m_stateChanges);
    SetStatistic("Texture Binds", m_textureBinds);
    SetStatistic("Buffer Binds", m_bufferBinds);
    SetStatistic("Draw Calls", m_drawCalls);
    SetStatistic("Pixel Buffers", RHI_CountResources(m_pixelBuffers));
    SetResourceStatistics();
    return &m_statistics;
}
