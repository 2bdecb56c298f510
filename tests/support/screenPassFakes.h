// Recording stand-ins for tests of the screen-space passes (screen quads, render-target utilities
// and the post-processing passes) on the recording RHI of recordingRHI.h: render targets and
// textures that keep their attachments and log what is done to them under short stable names
// ("t1", "tex3"), programs that log every uniform setter, a shader manager whose programs can be
// marked failed, the window size for the scope, and a "RenderView" block for the 2-D matrices
// when the program under test has none of its own.
#pragma once

#include "platform/platformApp.h"
#include "renderer/renderResource.h"
#include "support/recordingRHI.h"

#include <string>

namespace zadTest {

// A texture that logs copies into it.
class PassTexture final : public zadRHI2DTexture {
public:
    PassTexture(zadRHIResourceList& list, int32 format, int32 width, int32 height, int32 samples, int32 mips,
                uint32 handle, RHICallLog& log)
        : zadRHI2DTexture(list, nullptr, RTW_CLAMP, RTF_NEAREST, format, RTA_RENDERTARGET, width, height, samples,
                          mips),
          m_log(log)
    {
        m_handle = handle;
    }
    void CopyFromFramebuffer(zadRHIRenderTarget* source, int32 attachment, int32 x, int32 y) override;

private:
    RHICallLog& m_log;
};

// A device-less target with an id; it keeps (and logs) its colour attachments.
class PassTarget final : public zadRHIRenderTarget {
public:
    PassTarget(zadRHIResourceList& list, int32 width, int32 height, uint8 flags, int32 samples, int32 id,
               RHICallLog& log)
        : zadRHIRenderTarget(list, width, height, flags, samples), m_id(id), m_log(log)
    {
    }
    void AttachColor(int32 index, zadRHITexture* texture, int32 format, int32 level) override
    {
        m_pColorAttachments[index] = texture;
        m_log.AddF("t%d.AttachColor(%d,tex%u,%d,%d)", m_id, index, texture != nullptr ? texture->m_handle : 0u, format,
                   level);
    }
    void DetachColor(int32 index) override { m_pColorAttachments[index].Reset(); }

    int32 m_id;

private:
    RHICallLog& m_log;
};

inline void PassTexture::CopyFromFramebuffer(zadRHIRenderTarget* source, int32 attachment, int32 x, int32 y)
{
    const int32 id = source != nullptr ? static_cast<PassTarget*>(source)->m_id : 0;
    m_log.AddF("tex%u.CopyFromFramebuffer(t%d,%d,%d,%d)", m_handle, id, attachment, x, y);
}

// The recording state with targets, textures that log, target names in the log, and a window
// viewport for SetViewportToWindow.
class PassState : public RecordingState {
public:
    using RecordingState::RecordingState;

    zadRHI2DTexture* Create2DTexture(const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                                     int32 width, int32 height, int32 samples, int32 mipLevels) override
    {
        m_log.AddF("state.Create2DTexture(%d,%d,%d,%d,%d,%d)", format, filter, width, height, samples, mipLevels);
        return new PassTexture(m_textures, format, width, height, samples, mipLevels, ++m_nextTexture, m_log);
    }
    zadRHIRenderTarget* CreateRenderTarget(int32 width, int32 height, uint32 flags, int32 samples) override
    {
        m_log.AddF("state.CreateRenderTarget(%d,%d,%u,%d)", width, height, flags, samples);
        return new PassTarget(m_renderTargets, width, height, uint8(flags), samples, ++m_nextTarget, m_log);
    }
    void BindRenderTarget(zadRHIRenderTarget* target, uint32 attachmentMask) override
    {
        m_log.AddF("state.BindRenderTarget(t%d,%u)", target != nullptr ? static_cast<PassTarget*>(target)->m_id : 0,
                   attachmentMask);
    }
    void SetViewportToWindow() override
    {
        m_viewport = zadRHIViewport{0, 0, zadPlatform::cApp->m_width, zadPlatform::cApp->m_height};
        m_log.Add("state.SetViewportToWindow");
    }
    // Logs the copy when the device is given a framebuffer blit (m_bBlit); refuses it otherwise.
    bool BlitRenderTarget(zadRHIRenderTarget* source, int32 attachment, uint32 flags, int32 srcX0, int32 srcY0,
                          int32 dstX0, int32 dstY0, int32 srcX1, int32 srcY1, int32 dstX1, int32 dstY1) override
    {
        if (!m_bBlit) {
            return false;
        }
        m_log.AddF("state.BlitRenderTarget(t%d,%d,%u,%d,%d,%d,%d,%d,%d,%d,%d)",
                   source != nullptr ? static_cast<PassTarget*>(source)->m_id : 0, attachment, flags, srcX0, srcY0,
                   dstX0, dstY0, srcX1, srcY1, dstX1, dstY1);
        return true;
    }

    // Logs the copy of the window's depth into the texture (its handle) where the context says
    // the device can (RecordingContext::m_bWindowDepthCopy); refuses it otherwise.
    bool CopyWindowDepthUpsideDown(zadRHITexture* texture) override
    {
        if (zadRHI::cCtx == nullptr || !zadRHI::cCtx->SupportsWindowDepthCopy() || texture == nullptr) {
            return false;
        }
        m_log.AddF("state.CopyWindowDepthUpsideDown(tex%u)", texture->m_handle);
        return true;
    }

    int32 m_nextTarget = 0;
    bool m_bBlit = false;
};

// A program that logs the setters the passes use: the scalars, two-component vectors and arrays.
class PassShader final : public RecordingShaderBase {
public:
    using RecordingShaderBase::RecordingShaderBase;
    void SetUniformVec2(const char* name, const float v[2]) override
    {
        m_log.AddF("shader.SetUniformVec2(%s,%g,%g)", name, v[0], v[1]);
    }
    void SetUniformFloatArray(const char* name, const float* data, int32 count) override
    {
        std::string text = "shader.SetUniformFloatArray(" + std::string(name);
        for (int32 i = 0; i < count; ++i) {
            char number[32];
            std::snprintf(number, sizeof(number), ",%g", data[i]);
            text += number;
        }
        m_log.Add(text + ")");
    }
};

class PassShaders final : public RecordingShaders {
public:
    using RecordingShaders::RecordingShaders;
    zadRHIShader* FindShader(const char* name) override
    {
        if (zadRHIShader* found = LookUp(name)) {
            return found;
        }
        return new PassShader(m_buckets[NameBucket(name)], name, m_log, &m_pBoundShader);
    }
};

// The three services for pass tests (installed for a scope by ScopedRecordingRHI).
struct PassRHI {
    RHICallLog log;
    RecordingContext ctx{log};
    PassState state{log};
    PassShaders shaders{log};
};

// The application's window size for the scope.
class ScopedWindowSize {
public:
    ScopedWindowSize(int32 width, int32 height)
        : m_width(zadPlatform::cApp->m_width), m_height(zadPlatform::cApp->m_height)
    {
        zadPlatform::cApp->m_width = width;
        zadPlatform::cApp->m_height = height;
    }
    ~ScopedWindowSize()
    {
        zadPlatform::cApp->m_width = m_width;
        zadPlatform::cApp->m_height = m_height;
    }
    ScopedWindowSize(const ScopedWindowSize&) = delete;
    ScopedWindowSize& operator=(const ScopedWindowSize&) = delete;

private:
    int32 m_width;
    int32 m_height;
};

// The 944-byte "RenderView" block of the 3-D shaders, of which the 2-D matrices are the first
// two members; used by tests when the program has no block of that name.
struct RenderViewStandIn {
    float data[236];
    static void GetMembers(zadArray<zadRHIUniformMember>& members)
    {
        for (const char* matrix :
             {"uProjectionMatrix", "uModelViewMatrix", "uInverseProjectionMatrix", "uPrevProjection",
              "uInverseModelViewMatrix", "uPrevModelView", "uRotationMatrix", "uInverseRotationMatrix",
              "uTransposedRotationMatrix", "uClipMatrix", "uInverseClipMatrix", "uPrevClipMatrix", "uNormalMatrix"}) {
            members.Push(zadRHIUniformMember{matrix, 3, 16, 4, 4, 1});
        }
        members.Push(zadRHIUniformMember{"uViewOrigin", 3, 16, 3, 1, 1});
        for (const char* scalar : {"uViewWidth", "uViewHeight", "uZNear", "uZFar"}) {
            members.Push(zadRHIUniformMember{scalar, 3, 4, 1, 1, 1});
        }
        members.Push(zadRHIUniformMember{"uInvFocalCoords", 3, 8, 2, 1, 1});
        members.Push(zadRHIUniformMember{"uFrustumCorners", 3, 16, 4, 1, 4});
    }
    // Byte offset of "uInvFocalCoords".
    static constexpr uint32 kInvFocalCoordsOffset = 864;
};
static_assert(sizeof(RenderViewStandIn) == 944, "the RenderView block is 944 bytes");

// Makes sure a "RenderView" block resource exists for the scope, with its device buffer made by
// the current state.
class ScopedRenderViewBlock {
public:
    ScopedRenderViewBlock()
    {
        m_pBlock = zadUniformBufferBase::Find("RenderView");
        if (m_pBlock == nullptr) {
            m_pOwn = new zadUniformBuffer<RenderViewStandIn>("RenderView");
            m_pBlock = m_pOwn;
        }
        m_pBlock->OnRHIInit();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (m_pBlock->m_pBuffer.IsValid()) {
            m_pBlock->m_pBuffer->Update(identity, 0, 64);
            m_pBlock->m_pBuffer->Update(identity, 64, 64);
        }
    }
    ~ScopedRenderViewBlock()
    {
        m_pBlock->OnRHIRelease();
        delete m_pOwn;
    }
    ScopedRenderViewBlock(const ScopedRenderViewBlock&) = delete;
    ScopedRenderViewBlock& operator=(const ScopedRenderViewBlock&) = delete;

    // Writes bytes into the block.
    void Write(const void* data, uint32 offset, uint32 size) { m_pBlock->m_pBuffer->Update(data, offset, size); }
    // The block's CPU copy as floats.
    const float* Floats() const { return static_cast<const float*>(m_pBlock->m_pBuffer->GetData()); }

private:
    zadUniformBufferBase* m_pBlock = nullptr;
    zadUniformBufferBase* m_pOwn = nullptr;
};

} // namespace zadTest
