// OpenGL render targets (framebuffer objects), the state's render-target operations and the
// occlusion queries.
#include "rhi/opengl/rhiRenderTargetGL.h"

#include "framework/assert.h"
#include "platform/platformApp.h"
#include "platform/timer.h"
#include "rhi/opengl/glFuncs.h"
#include "rhi/opengl/rhiContextGL.h"
#include "rhi/opengl/rhiOpenGLBuffers.h"
#include "rhi/opengl/rhiStateGL.h"
#include "rhi/opengl/rhiTextureGL.h"

#include <algorithm>

using namespace zadGL;

// Builds and uses OpenGL framebuffer objects, and counts drawn samples with occlusion queries. A
// target is created with its optional depth/stencil render buffer; AttachColor then adds colour
// memory and stores the completeness answer that BindRenderTarget reads to decide whether draws
// are skipped. Framebuffers are bound here directly, so an operation has to leave OpenGL in step
// with the state's m_boundRenderTarget and m_boundAttachmentMask, or end in
// RestoreDefaultFramebuffer. Copies and read-backs name their buffers by small codes that
// GL_BufferOfCode translates. A query runs through BeginQuery, EndQuery and CheckOccluded, which
// keeps the count it read for later calls.
const char* GL_FramebufferStatusMessage(uint32 status)
{
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        return "zadRHIRenderTargetGL::CheckStatus: bad attachment\n";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return "zadRHIRenderTargetGL::CheckStatus: attachment is missing\n";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
        return "zadRHIRenderTargetGL::CheckStatus: error with draw buffer\n";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
        return "zadRHIRenderTargetGL::CheckStatus: error with read buffer\n";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
        return "zadRHIRenderTargetGL::CheckStatus: GL_RENDERBUFFER_SAMPLES is not the same for all attached "
               "renderbuffers\n";
    default:
        return "zadRHIRenderTargetGL::CheckStatus: frame buffer creation didn't complete\n";
    }
}

// A set with neither bit also gives 7, so the callers test RCLEAR_COLOR first and use this code
// only for copies without colour.
int32 GL_DepthStencilBufferCode(uint32 flags)
{
    if ((flags & RCLEAR_DEPTH) && (flags & RCLEAR_STENCIL)) {
        return 9;
    }
    return (flags & RCLEAR_STENCIL) ? 8 : 7;
}

// Codes 1 and 2 are the window's buffers and 3 to 6 are colour attachments 0 to 3, which is why
// callers pass an attachment index plus 3. Code 5, for instance, gives GL_COLOR_ATTACHMENT0 + 2.
// Code 0 and anything above 9 give GL_NONE.
uint32 GL_BufferOfCode(int32 code)
{
    switch (code) {
    case 1:
        return GL_FRONT;
    case 2:
        return GL_BACK;
    case 3:
    case 4:
    case 5:
    case 6:
        return GL_COLOR_ATTACHMENT0 + uint32(code - 3);
    case 7:
        return GL_DEPTH_ATTACHMENT;
    case 8:
        return GL_STENCIL_ATTACHMENT;
    case 9:
        return GL_DEPTH_STENCIL_ATTACHMENT;
    default:
        return GL_NONE;
    }
}

namespace {

// Dereferences the pointer without a test, so the state must exist before a target is created,
// attached to or read. The target's destructor calls RHIGL_GetState itself and accepts null.
zadRHIStateGL& State()
{
    return *RHIGL_GetState();
}

// The framebuffer of the state's bound render target (0 for the window's).
uint32 BoundFramebuffer()
{
    return State().m_boundRenderTarget;
}

} // namespace

// ---- render targets ---------------------------------------------------------------------------------------

zadRHIRenderTargetGL::zadRHIRenderTargetGL(zadRHIResourceList& list, int32 width, int32 height, uint8 clearFlags,
                                           int32 samples)
    : zadRHIRenderTarget(list, width, height, clearFlags, samples)
{
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    m_frameBufferID = framebuffer;
    zadRHIStateGL& state = State();
    state.SetDrawBuffer(0);
    state.SetReadBuffer(0);
    // A request other than 1 is held between 1 and the device's limit: with GL_MAX_SAMPLES at 8,
    // 16 becomes 8 and 0 becomes 1. The render buffers made later use this value, so they agree on
    // the sample count as completeness requires.
    if (m_samples != 1) {
        m_samples = std::max(1, std::min(m_samples, GL_GetInteger(GL_MAX_SAMPLES)));
    }
    // Without a depth or stencil flag only the framebuffer's name is reserved here; OpenGL makes
    // the object itself when AttachColor first binds that name.
    if (clearFlags & (RCLEAR_DEPTH | RCLEAR_STENCIL)) {
        state.SetDepthMask(1);
        GLuint renderBuffer = 0;
        glGenRenderbuffers(1, &renderBuffer);
        m_depthRenderBuffer = renderBuffer;
        glBindRenderbuffer(GL_RENDERBUFFER, renderBuffer);
        const GLenum format = GL_PixelFormat(GetDepthFormat()).internalFormat;
        if (m_samples == 1) {
            glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
        } else {
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, format, width, height);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, m_frameBufferID);
        // The attachment point has to match the flags: both bits share one packed buffer, stencil
        // alone goes to the stencil point, and depth alone keeps the initial value.
        GLenum attachment = GL_DEPTH_ATTACHMENT;
        if ((clearFlags & RCLEAR_DEPTH) && (clearFlags & RCLEAR_STENCIL)) {
            attachment = GL_DEPTH_STENCIL_ATTACHMENT;
        } else if (clearFlags & RCLEAR_STENCIL) {
            attachment = GL_STENCIL_ATTACHMENT;
        }
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    // Creating a target therefore ends on the window's framebuffer; a target that was bound before
    // has to be bound again. No completeness check is made here, so m_bComplete stays false until
    // a colour attachment is added.
    state.RestoreDefaultFramebuffer();
}

zadRHIRenderTargetGL::~zadRHIRenderTargetGL()
{
    zadRHIStateGL* state = RHIGL_GetState();
    // The window is recorded as framebuffer 0, so the test for a non-zero name keeps a target
    // without a framebuffer from being taken for the bound one. Leaving the framebuffer before
    // deleting it keeps the state from recording a dead name.
    if (state != nullptr && state->m_boundRenderTarget == m_frameBufferID && m_frameBufferID != 0) {
        state->RestoreDefaultFramebuffer();
    }
    // The state holds a plain pointer to the last target asked for. Clearing it avoids a dangling
    // pointer, and the skip flag goes with it because it was set on this target's account.
    if (state != nullptr && state->m_pRequestedTarget == this) {
        state->m_pRequestedTarget = nullptr;
        state->m_bSkipDraws = false;
    }
    if (m_frameBufferID != 0) {
        const GLuint name = m_frameBufferID;
        glDeleteFramebuffers(1, &name);
        m_frameBufferID = 0;
    }
    if (m_depthRenderBuffer != 0) {
        const GLuint name = m_depthRenderBuffer;
        glDeleteRenderbuffers(1, &name);
        m_depthRenderBuffer = 0;
    }
    for (uint32& buffer : m_colorRenderBuffers) {
        if (buffer != 0) {
            const GLuint name = buffer;
            glDeleteRenderbuffers(1, &name);
            buffer = 0;
        }
    }
    // The textures are only released by reference here; other holders keep them alive. The render
    // buffers above belong to this target alone and are deleted outright.
    for (zadRefCountPtr<zadRHITexture>& attachment : m_pColorAttachments) {
        attachment.Reset();
    }
    m_bComplete = false;
}

// Asks about whatever is bound to GL_FRAMEBUFFER, not about m_frameBufferID, so the caller must
// have bound this target first. The stored answer is what IsComplete returns to BindRenderTarget.
void zadRHIRenderTargetGL::CheckStatus()
{
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        m_bComplete = true;
        return;
    }
    zadPlatform::cApp->Warning("%s", GL_FramebufferStatusMessage(status));
    m_bComplete = false;
}

// Attaches the given texture level, or with a null texture makes a render buffer of the target's
// size and sample count in the given format. The format argument is used only for the render
// buffer. A repeated null request at an index that already has a render buffer creates nothing and
// just checks the status again.
void zadRHIRenderTargetGL::AttachColor(int32 index, zadRHITexture* texture, int32 format, int32 level)
{
    ZAD_ASSERT(m_frameBufferID != 0);
    ZAD_ASSERT(index >= 0 && index < RHI_MAX_COLORATTACHMENTS);
    if (m_frameBufferID == 0 || index < 0 || index >= RHI_MAX_COLORATTACHMENTS) {
        return;
    }
    zadRHIStateGL& state = State();
    bool createdRenderBuffer = false;
    if (texture == nullptr && m_colorRenderBuffers[index] == 0) {
        GLuint renderBuffer = 0;
        glGenRenderbuffers(1, &renderBuffer);
        m_colorRenderBuffers[index] = renderBuffer;
        glBindRenderbuffer(GL_RENDERBUFFER, renderBuffer);
        const GLenum internalFormat = GL_PixelFormat(format).internalFormat;
        if (m_samples == 1) {
            glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, m_width, m_height);
        } else {
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, internalFormat, m_width, m_height);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        createdRenderBuffer = true;
    }
    // Remembers the recorded target because the raw bind below does not update the state's record;
    // the last line binds it again so that the two still agree.
    const uint32 remembered = BoundFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, m_frameBufferID);
    // The draw buffer is part of the framebuffer's own state and counts towards completeness on
    // some OpenGL versions, so it is pointed at the attachment being made before CheckStatus runs.
    glDrawBuffer(GL_COLOR_ATTACHMENT0 + GLenum(index));
    if (texture != nullptr) {
        state.BindTexture(texture);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + GLenum(index), GL_TextureTarget(texture),
                               texture->m_handle, level);
        m_pColorAttachments[index] = texture;
    } else if (createdRenderBuffer) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + GLenum(index), GL_RENDERBUFFER,
                                  m_colorRenderBuffers[index]);
    }
    CheckStatus();
    // The single draw buffer set above replaced this framebuffer's list; when the target is the
    // one bound, the list of its mask is put back so the other attachments are still drawn to.
    if (remembered == m_frameBufferID) {
        state.ResetDrawBuffers(this, uint32(state.m_boundAttachmentMask));
    }
    // A remembered 0 stands for the window, whose framebuffer is m_defaultFramebuffer and need not
    // be name 0.
    glBindFramebuffer(GL_FRAMEBUFFER, remembered != 0 ? remembered : state.m_defaultFramebuffer);
}

// Removes the texture or, failing that, the render buffer at the index. An index out of range or
// with nothing attached changes no attachment.
void zadRHIRenderTargetGL::DetachColor(int32 index)
{
    ZAD_ASSERT(m_frameBufferID != 0);
    if (m_frameBufferID == 0 || index < 0 || index >= RHI_MAX_COLORATTACHMENTS) {
        return;
    }
    zadRHIStateGL& state = State();
    const uint32 remembered = BoundFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, m_frameBufferID);
    glDrawBuffer(GL_COLOR_ATTACHMENT0 + GLenum(index));
    // Attaching texture name 0 is how OpenGL detaches. It comes before Reset because the texture's
    // target is still needed for the call, and Reset may drop the last reference.
    if (zadRHITexture* texture = m_pColorAttachments[index].RefType()) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + GLenum(index), GL_TextureTarget(texture), 0, 0);
        m_pColorAttachments[index].Reset();
    } else if (m_colorRenderBuffers[index] != 0) {
        const GLuint name = m_colorRenderBuffers[index];
        // Deleting a render buffer detaches it only from the framebuffer bound at that moment, so
        // this has to happen while m_frameBufferID is bound.
        glDeleteRenderbuffers(1, &name);
        m_colorRenderBuffers[index] = 0;
    }
    // The list is rebuilt after the attachment was dropped, so the detached index no longer
    // appears in it.
    if (remembered == m_frameBufferID) {
        state.ResetDrawBuffers(this, uint32(state.m_boundAttachmentMask));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, remembered != 0 ? remembered : state.m_defaultFramebuffer);
}

// Expects a valid index with a texture attached, which both callers check first. The texture's own
// size is used when it is a 2D texture, otherwise the target's. Components are read as unsigned
// bytes, so the destination needs width times height times the components of the format.
void zadRHIRenderTargetGL::ReadAttachment(int32 index, void* destination)
{
    zadRHIStateGL& state = State();
    const zadRHI2DTexture* texture = m_pColorAttachments[index].RefType()->Get2DTexture();
    const int32 width = texture != nullptr ? texture->m_width : m_width;
    const int32 height = texture != nullptr ? texture->m_height : m_height;
    glBindFramebuffer(GL_FRAMEBUFFER, m_frameBufferID);
    // Set after the bind because the read buffer belongs to the bound framebuffer. Index 2 becomes
    // code 5, the third colour attachment.
    state.SetReadBuffer(index + 3);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // Rows are packed without padding. At an alignment of 4, a row of three RGB pixels would take
    // 12 bytes instead of 9 and overrun a tightly sized destination. The caller's alignment is put
    // back afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFlush();
    glReadPixels(0, 0, width, height, GL_PixelFormat(m_pColorAttachments[index].RefType()->m_format).format,
                 GL_UNSIGNED_BYTE, destination);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    state.RestoreDefaultFramebuffer();
}

// The memory is the caller's: data points to a pointer that must already lead to enough room, and
// nothing is allocated here.
void zadRHIRenderTargetGL::ReadPixels(int32 index, void** data)
{
    if (index < 0 || index >= RHI_MAX_COLORATTACHMENTS || m_pColorAttachments[index].RefType() == nullptr) {
        return;
    }
    ZAD_ASSERT(data && "pData");
    ZAD_ASSERT(data && *data && "*pData");
    if (data == nullptr || *data == nullptr) {
        return;
    }
    ReadAttachment(index, *data);
}

void zadRHIRenderTargetGL::ReadToPixelBuffer(int32 index, zadRHIBuffer* pixelBuffer)
{
    if (index < 0 || index >= RHI_MAX_COLORATTACHMENTS || m_pColorAttachments[index].RefType() == nullptr) {
        return;
    }
    ZAD_ASSERT(pixelBuffer && "pPixelBuffer");
    if (pixelBuffer == nullptr) {
        return;
    }
    zadOpenGLPixelBuffer* buffer = static_cast<zadOpenGLPixelBuffer*>(pixelBuffer);
    buffer->Bind();
    // With a pixel-pack buffer bound, OpenGL takes the pointer as a byte offset, so null writes
    // from the start of the buffer. The buffer must stay bound until the read has been issued, and
    // be unbound afterwards or later reads into memory would land in it.
    ReadAttachment(index, nullptr);
    buffer->Unbind();
}

// Copies the whole source, or the window when source is null, over the whole of a destination
// texture, scaling when the sizes differ. The destination attachment must be a 2D texture even for
// depth or stencil copies, since its size gives the rectangle.
void zadRHIRenderTargetGL::BlitTo(zadRHIRenderTarget* source, int32 sourceIndex, int32 destinationIndex, uint32 flags)
{
    if (destinationIndex < 0 || destinationIndex >= RHI_MAX_COLORATTACHMENTS) {
        return;
    }
    zadRHITexture* destination = m_pColorAttachments[destinationIndex].RefType();
    if (destination == nullptr || destination->Get2DTexture() == nullptr) {
        return;
    }
    zadRHIStateGL& state = State();
    const int32 depthCode = GL_DepthStencilBufferCode(flags);
    // A colour copy from attachment 1 to attachment 0 uses codes 4 and 3. Without RCLEAR_COLOR the
    // indices play no part in the codes and both sides use the depth/stencil one.
    const int32 readCode = (flags & RCLEAR_COLOR) ? sourceIndex + 3 : depthCode;
    const int32 drawCode = (flags & RCLEAR_COLOR) ? destinationIndex + 3 : depthCode;
    uint32 readFramebuffer = state.m_defaultFramebuffer;
    int32 sourceWidth = zadPlatform::cApp->m_width;
    int32 sourceHeight = zadPlatform::cApp->m_height;
    if (source != nullptr) {
        readFramebuffer = static_cast<zadRHIRenderTargetGL*>(source)->m_frameBufferID;
        sourceWidth = source->m_width;
        sourceHeight = source->m_height;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
    // The window has no colour attachments, so its back buffer, code 2, is read whatever the
    // source index is.
    state.SetReadBuffer(source != nullptr ? readCode : 2);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_frameBufferID);
    state.SetDrawBuffer(drawCode);
    // GL_NEAREST is the filter that OpenGL accepts for depth and stencil; a linear one would make
    // such a copy fail.
    glBlitFramebuffer(0, 0, sourceWidth, sourceHeight, 0, 0, destination->Get2DTexture()->m_width,
                      destination->Get2DTexture()->m_height, GL_ClearMask(flags), GL_NEAREST);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    state.RestoreDefaultFramebuffer();
}

// ---- the state's render-target operations ------------------------------------------------------------

zadRHIRenderTarget* zadRHIStateGL::CreateRenderTarget(int32 width, int32 height, uint32 flags, int32 samples)
{
    return new zadRHIRenderTargetGL(m_renderTargets, width, height, uint8(flags), samples);
}

// Makes the target current with the textures chosen by the mask as its draw buffers. Binding the
// same framebuffer with the same mask again does nothing, so the record must be kept true by code
// that binds framebuffers directly.
void zadRHIStateGL::BindRenderTarget(zadRHIRenderTarget* target, uint32 attachmentMask)
{
    ZAD_ASSERT(target);
    if (target == nullptr) {
        return;
    }
    zadRHIRenderTargetGL* targetGL = static_cast<zadRHIRenderTargetGL*>(target);
    // A framebuffer the device refused is never drawn into: the draws of the pass that asked for
    // it are skipped until another target (or the window) is bound.
    m_pRequestedTarget = targetGL;
    m_bSkipDraws = !targetGL->IsComplete();
    if (m_bSkipDraws) {
        return;
    }
    if (targetGL->m_frameBufferID == m_boundRenderTarget && int32(attachmentMask) == m_boundAttachmentMask) {
        return;
    }
    GLenum list[RHI_MAX_COLORATTACHMENTS];
    GLsizei count = 0;
    for (int32 i = 0; i < RHI_MAX_COLORATTACHMENTS; ++i) {
        // Bits without a texture are left out and the list is closed up. Mask 5 with textures at 0
        // and 2 gives two entries, so fragment output 1 is written to attachment 2.
        if ((attachmentMask & (1u << i)) && target->m_pColorAttachments[i].RefType() != nullptr) {
            list[count++] = GL_COLOR_ATTACHMENT0 + GLenum(i);
        }
    }
    // With no texture selected the previous framebuffer and the recorded state stay as they are.
    if (count == 0) {
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, targetGL->m_frameBufferID);
    glDrawBuffers(count, list);
    if (target->m_samples == 1) {
        glDisable(GL_MULTISAMPLE);
    } else {
        glEnable(GL_MULTISAMPLE);
    }
    m_boundRenderTarget = targetGL->m_frameBufferID;
    m_targetWidth = target->m_width;
    m_targetHeight = target->m_height;
    m_boundAttachmentMask = int32(attachmentMask);
    ++m_stateChanges;
}

// Opens the first four attachments for drawing again, and only when this target is the one bound,
// because the draw-buffer list goes to the bound framebuffer.
void zadRHIStateGL::ResetDrawBuffers(zadRHIRenderTarget* target)
{
    if (target == nullptr || static_cast<zadRHIRenderTargetGL*>(target)->m_frameBufferID != m_boundRenderTarget) {
        return;
    }
    ResetDrawBuffers(target, 0xFu);
}

// Does not check the binding itself: the caller must have the target's framebuffer bound.
// AttachColor and DetachColor call it before they bind the remembered framebuffer. When no
// selected attachment holds a texture the current list is kept.
void zadRHIStateGL::ResetDrawBuffers(zadRHIRenderTarget* target, uint32 attachmentMask)
{
    GLenum list[RHI_MAX_COLORATTACHMENTS];
    GLsizei count = 0;
    for (int32 i = 0; i < RHI_MAX_COLORATTACHMENTS; ++i) {
        if ((attachmentMask & (1u << i)) && target->m_pColorAttachments[i].RefType() != nullptr) {
            list[count++] = GL_COLOR_ATTACHMENT0 + GLenum(i);
        }
    }
    if (count > 0) {
        glDrawBuffers(count, list);
    }
}

// Copies a target's attachment into the window's back buffer, and returns false without touching
// any state when there is no source, context or blit support. On success the window's framebuffer
// is left bound.
bool zadRHIStateGL::BlitRenderTarget(zadRHIRenderTarget* source, int32 attachment, uint32 flags, int32 srcX0,
                                     int32 srcY0, int32 dstX0, int32 dstY0, int32 srcX1, int32 srcY1, int32 dstX1,
                                     int32 dstY1)
{
    if (source == nullptr || zadRHI::cCtx == nullptr || !zadRHI::cCtx->SupportsFramebufferBlit()) {
        return false;
    }
    const int32 readCode = (flags & RCLEAR_COLOR) ? attachment + 3 : GL_DepthStencilBufferCode(flags);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<zadRHIRenderTargetGL*>(source)->m_frameBufferID);
    SetReadBuffer(readCode);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_defaultFramebuffer);
    SetDrawBuffer(2);
    if (srcX1 <= 0) {
        srcX1 = zadPlatform::cApp->m_width;
    }
    if (srcY1 <= 0) {
        srcY1 = zadPlatform::cApp->m_height;
    }
    if (dstX1 <= 0) {
        dstX1 = source->m_width;
    }
    if (dstY1 <= 0) {
        dstY1 = source->m_height;
    }
    glBlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, GL_ClearMask(flags), GL_NEAREST);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    RestoreDefaultFramebuffer();
    ++m_stateChanges;
    return true;
}

zadRHIOcclusionQuery* zadRHIStateGL::CreateOcclusionQuery()
{
    return new zadRHIOcclusionQueryGL(m_occlusionQueries);
}

// ---- occlusion queries ---------------------------------------------------------------------------------

zadRHIOcclusionQueryGL::zadRHIOcclusionQueryGL(zadRHIResourceList& list) : zadRHIOcclusionQuery(list)
{
    if (zadRHI::cCtx != nullptr && zadRHI::cCtx->SupportsOcclusionQueries()) {
        GLuint name = 0;
        glGenQueries(1, &name);
        m_query = name;
        m_bBackEnd = true;
    }
}

zadRHIOcclusionQueryGL::~zadRHIOcclusionQueryGL()
{
    if (m_bBackEnd && m_query != 0) {
        const GLuint name = m_query;
        glDeleteQueries(1, &name);
        m_query = 0;
        m_bBackEnd = false;
    }
}

bool zadRHIOcclusionQueryGL::IsSupported()
{
    return zadRHI::cCtx != nullptr && zadRHI::cCtx->SupportsOcclusionQueries();
}

// Starting again with the same name discards its earlier result, hence the cleared flag. OpenGL
// allows one active samples-passed query at a time, so each begin needs its EndQuery before
// another object begins.
void zadRHIOcclusionQueryGL::BeginQuery()
{
    if (!m_bBackEnd) {
        return;
    }
    m_bResultAvailable = false;
    glBeginQuery(GL_SAMPLES_PASSED, m_query);
}

void zadRHIOcclusionQueryGL::EndQuery()
{
    if (!m_bBackEnd) {
        return;
    }
    m_bResultAvailable = false;
    m_bWaiting = true;
    glEndQuery(GL_SAMPLES_PASSED);
}

// Forgets the stored answer but leaves m_bWaiting and the OpenGL query alone.
void zadRHIOcclusionQueryGL::Reset()
{
    m_bResultAvailable = false;
    m_bOccluded = false;
    m_lastSampleCount = 0;
}

void zadRHIOcclusionQueryGL::ReadResult()
{
    GLint samples = 0;
    glGetQueryObjectiv(m_query, GL_QUERY_RESULT, &samples);
    m_lastSampleCount = uint64(int64(samples));
    m_bResultAvailable = true;
}

// Returns whether at most threshold samples passed: 10 samples against a threshold of 10 count as
// occluded, 11 do not. The query must have been ended first. Once a count has been read, further
// calls compare the stored one and may use another threshold.
bool zadRHIOcclusionQueryGL::CheckOccluded(uint64 threshold, bool wait)
{
    if (!m_bBackEnd) {
        return false;
    }
    if (!m_bResultAvailable) {
        GLint available = 0;
        glGetQueryObjectiv(m_query, GL_QUERY_RESULT_AVAILABLE, &available);
        if (available != 0 || !wait) {
            ReadResult();
        } else {
            double waited = 0.0;
            uint64 previous = zadPlatform::cTimer->GetPerformanceCounter();
            for (;;) {
                // Yields between polls, and adds up the elapsed time in steps so that the loop
                // ends once it exceeds 0.05 milliseconds.
                zadPlatform::cTimer->Sleep(0);
                glGetQueryObjectiv(m_query, GL_QUERY_RESULT_AVAILABLE, &available);
                if (available != 0) {
                    ReadResult();
                    break;
                }
                const uint64 now = zadPlatform::cTimer->GetPerformanceCounter();
                waited += zadPlatform::cTimer->CounterToMilliseconds(now - previous);
                previous = now;
                if (waited > 0.05) {
                    // After a timeout m_bResultAvailable stays false, so the next call asks OpenGL
                    // again instead of keeping this placeholder.
                    m_lastSampleCount = kUnknownSamples;
                    break;
                }
            }
        }
    }
    m_bOccluded = m_lastSampleCount <= threshold;
    m_bWaiting = false;
    m_visibleFraction =
        m_lastSampleCount == 0 ? 0.0f : float(m_lastSampleCount) * zadPlatform::cApp->m_inversePixelCount;
    return m_bOccluded;
}
