// The OpenGL back end's render targets and occlusion queries. A render target is a framebuffer
// object whose colour attachments are textures or render buffers and whose optional depth/stencil
// buffer is a render buffer. Attaching and detaching check the framebuffer's completeness and
// warn about an incomplete one; the state refuses to bind an incomplete target and skips draws
// while one is asked for, so a pass never draws into nothing.
//
// Operations that bind a framebuffer of their own (attach, detach, read-backs, copies) bind the
// previous one again or end on the window's framebuffer.
#pragma once

#include "rhi/rhi.h"

class zadRHIRenderTargetGL final : public zadRHIRenderTarget {
public:
    zadRHIRenderTargetGL(zadRHIResourceList& list, int32 width, int32 height, uint8 clearFlags, int32 samples);
    ~zadRHIRenderTargetGL() override;

    void AttachColor(int32 index, zadRHITexture* texture, int32 format, int32 level) override;
    void DetachColor(int32 index) override;
    void ReadToPixelBuffer(int32 index, zadRHIBuffer* pixelBuffer) override;
    void ReadPixels(int32 index, void** data) override;
    void BlitTo(zadRHIRenderTarget* source, int32 sourceIndex, int32 destinationIndex, uint32 flags) override;
    bool IsComplete() const override { return m_bComplete; }

    // Checks the framebuffer bound to GL_FRAMEBUFFER, warns when it is incomplete and stores the
    // answer.
    void CheckStatus();

    bool m_bComplete = false;
    uint32 m_depthRenderBuffer = 0;
    uint32 m_frameBufferID = 0;
    uint32 m_colorRenderBuffers[RHI_MAX_COLORATTACHMENTS] = {};

private:
    // Steps shared by ReadPixels and ReadToPixelBuffer: reads attachment index into memory or
    // into the bound pixel-pack buffer.
    void ReadAttachment(int32 index, void* destination);
};

// The warning text of an incomplete framebuffer status.
const char* GL_FramebufferStatusMessage(uint32 status);
// The read/draw buffer code of a depth/stencil copy for a set of clear flags: 9 depth and
// stencil, 8 stencil alone, otherwise 7.
int32 GL_DepthStencilBufferCode(uint32 flags);
// The OpenGL buffer of a read/draw buffer code.
uint32 GL_BufferOfCode(int32 code);

class zadRHIOcclusionQueryGL final : public zadRHIOcclusionQuery {
public:
    explicit zadRHIOcclusionQueryGL(zadRHIResourceList& list);
    ~zadRHIOcclusionQueryGL() override;

    void BeginQuery() override;
    void EndQuery() override;
    bool CheckOccluded(uint64 threshold, bool wait) override;
    bool IsSupported() override;
    void Reset() override;

    bool m_bResultAvailable = false;
    bool m_bWaiting = false;
    uint32 m_query = 0;

private:
    void ReadResult();
};
