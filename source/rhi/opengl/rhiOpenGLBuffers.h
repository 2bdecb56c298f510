// The OpenGL back end's buffer objects: one class template over the OpenGL binding target for
// vertex, index, pixel and uniform-buffer memory, and the uniform buffer with its CPU copy. When
// the context runs without uniform buffers (r_gl_useUniformBuffers 0) the CPU copy is written
// into the bound program's plain uniforms before each draw instead (rhiShadersGL.cpp).
#pragma once

#include "rhi/opengl/glFuncs.h"
#include "rhi/rhi.h"

class zadOpenGLBufferBase : public zadRHIBuffer {
public:
    zadOpenGLBufferBase(zadRHIResourceList& list, uint32 count, uint32 elementSize, int32 usage)
        : zadRHIBuffer(list, count, elementSize, usage)
    {
    }
    void* Map(int32 access, bool discard, uint32 length, uint32 offset) override { return nullptr; }
    void Unmap() override {}
    bool IsMapped() const override { return false; }

    // Deletes the OpenGL buffer (nothing when there is none).
    void Release();

    uint32 m_target = 0;
    bool m_bMapped = false;
    uint32 m_glUsage = 0;
    // The end of the bytes written since the storage was made (by its initial data or a map for
    // writing); a discarding map of a range at or beyond it need not wait for queued draws.
    uint32 m_dwWrittenEnd = 0;
};

template <uint32 Target>
class zadOpenGLBuffer final : public zadOpenGLBufferBase {
public:
    zadOpenGLBuffer(zadRHIResourceList& list, uint32 count, uint32 elementSize, int32 usage, const void* data);
    ~zadOpenGLBuffer() override { Release(); }

    void* Map(int32 access, bool discard, uint32 length, uint32 offset) override;
    void Unmap() override;
    bool IsMapped() const override { return m_bMapped; }

    // glBindBuffer of this buffer to its target (counted); vertex and index buffers become the
    // state's recorded bound buffer.
    void Bind();
    void Unbind();
};

typedef zadOpenGLBuffer<GL_ARRAY_BUFFER> zadOpenGLVertexBuffer;
typedef zadOpenGLBuffer<GL_ELEMENT_ARRAY_BUFFER> zadOpenGLIndexBuffer;
typedef zadOpenGLBuffer<GL_PIXEL_PACK_BUFFER> zadOpenGLPixelBuffer;
typedef zadOpenGLBuffer<GL_UNIFORM_BUFFER> zadOpenGLUniformMemory;

class zadRHIUniformBufferGL final : public zadRHIUniformBuffer {
public:
    zadRHIUniformBufferGL(zadRHIResourceList& list, const char* structName, uint32 size, int32 usage,
                          GetMemberFunc getMembers, int32 bindId);
    ~zadRHIUniformBufferGL() override;

    void* Map() override;
    void Unmap() override;
    void Update(const void* data, uint32 offset, uint32 size) override;
    const void* GetData() const override { return m_pEmulatedBuffer; }

    // glBindBufferRange of the whole block to its binding point.
    void BindRange();
    uint32 GetBufferName() const;

    void* m_pMapped = nullptr;
    uint8* m_pEmulatedBuffer = nullptr;
    int32 m_bindId = -1;
};
