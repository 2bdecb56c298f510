// OpenGL buffer objects and uniform buffers.
#include "rhi/opengl/rhiOpenGLBuffers.h"

#include "framework/assert.h"
#include "rhi/opengl/rhiStateGL.h"

#include <cstdlib>
#include <cstring>

using namespace zadGL;

namespace {

// The state's record of the buffer bound to target (vertex and index targets only).
uint32* BoundRecord(uint32 target)
{
    zadRHIStateGL* state = RHIGL_GetState();
    if (state == nullptr) {
        return nullptr;
    }
    if (target == GL_ARRAY_BUFFER) {
        return &state->m_boundVertexBuffer;
    }
    if (target == GL_ELEMENT_ARRAY_BUFFER) {
        return &state->m_boundIndexBuffer;
    }
    return nullptr;
}

} // namespace

void zadOpenGLBufferBase::Release()
{
    ZAD_ASSERT(this->m_bMapped == false);
    if (m_handle == 0) {
        return;
    }
    if (uint32* record = BoundRecord(m_target)) {
        if (*record == uint32(m_handle)) {
            *record = 0;
        }
    }
    GLuint name = GLuint(m_handle);
    glDeleteBuffers(1, &name);
    m_handle = 0;
}

template <uint32 Target>
zadOpenGLBuffer<Target>::zadOpenGLBuffer(zadRHIResourceList& list, uint32 count, uint32 elementSize, int32 usage,
                                         const void* data)
    : zadOpenGLBufferBase(list, count, elementSize, usage)
{
    if (usage != RBOU_STATIC && usage != RBOU_DYNAMIC) {
        return;
    }
    m_glUsage = usage == RBOU_STATIC ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW;
    m_target = Target;
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(Target, name);
    glBufferData(Target, GLsizeiptr(m_dwSize), data, m_glUsage);
    m_bMapped = false;
    m_dwWrittenEnd = data != nullptr ? m_dwSize : 0;
    m_handle = int32(name);
    if (glGetError() == GL_OUT_OF_MEMORY) {
        ZAD_ASSERT(0);
        glBindBuffer(Target, 0);
        Release();
        return;
    }
    glBindBuffer(Target, 0);
    if (uint32* record = BoundRecord(Target)) {
        *record = 0;
    }
}

template <uint32 Target>
void zadOpenGLBuffer<Target>::Bind()
{
    ZAD_ASSERT(this->m_bMapped == false);
    ZAD_ASSERT(this->IsAllocated());
    glBindBuffer(Target, GLuint(m_handle));
    if (zadRHIStateGL* state = RHIGL_GetState()) {
        state->AddBufferBind();
    }
    if (uint32* record = BoundRecord(Target)) {
        *record = uint32(m_handle);
    }
}

template <uint32 Target>
void zadOpenGLBuffer<Target>::Unbind()
{
    ZAD_ASSERT(this->m_bMapped == false);
    glBindBuffer(Target, 0);
    if (uint32* record = BoundRecord(Target)) {
        *record = 0;
    }
}

template <uint32 Target>
void* zadOpenGLBuffer<Target>::Map(int32 access, bool discard, uint32 length, uint32 offset)
{
    ZAD_ASSERT(this->m_usageType != RBOU_STATIC);
    ZAD_ASSERT(this->m_bMapped == false);
    ZAD_ASSERT(this->IsAllocated());
    if (m_usageType == RBOU_STATIC || m_bMapped || !IsAllocated()) {
        return nullptr;
    }
    GLbitfield flags;
    switch (access) {
    case RBOA_READ:
        flags = GL_MAP_READ_BIT;
        break;
    case RBOA_WRITE:
        flags = GL_MAP_WRITE_BIT;
        break;
    case RBOA_READWRITE:
        flags = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
        break;
    default:
        return nullptr;
    }
    // A range outside the buffer is refused rather than handed out.
    if (uint64(offset) + uint64(length) > uint64(m_dwSize)) {
        return nullptr;
    }
    Bind();
    const bool writeOnly = access == RBOA_WRITE;
    const bool wholeBuffer = length == 0;
    // Only the bytes asked for are mapped: mapping the whole buffer makes the driver wait for every
    // draw that still reads any part of it.
    const uint32 mapOffset = wholeBuffer ? 0 : offset;
    const uint32 mapLength = wholeBuffer ? m_dwSize : length;
    if (discard && (wholeBuffer || (offset == 0 && writeOnly))) {
        // Orphans the storage, so the driver need not wait for draws still reading it. The new
        // storage is read by no draw yet, so the map needs no synchronisation either. A discarding
        // write at offset 0 gives up the whole buffer, as the other back ends do (a renamed
        // Direct3D buffer, the next copy of a Vulkan ring): a caller that fills a buffer from the
        // start each frame and appends behind that never waits.
        glBufferData(Target, GLsizeiptr(m_dwSize), nullptr, m_glUsage);
        m_dwWrittenEnd = 0;
        if (writeOnly) {
            flags |= GL_MAP_UNSYNCHRONIZED_BIT;
        }
    } else if (discard && writeOnly) {
        // The old bytes of the range are given up. A range that lies wholly beyond everything
        // written since the storage was made holds nothing a queued draw can depend on (the
        // vertex batch appends its draws this way), so no waiting is needed for it.
        flags |= GL_MAP_INVALIDATE_RANGE_BIT;
        if (mapOffset >= m_dwWrittenEnd) {
            flags |= GL_MAP_UNSYNCHRONIZED_BIT;
        }
    }
    uint8* p = mapLength > 0
                   ? static_cast<uint8*>(glMapBufferRange(Target, GLintptr(mapOffset), GLsizeiptr(mapLength), flags))
                   : nullptr;
    if (p == nullptr) {
        glBindBuffer(Target, 0);
        if (uint32* record = BoundRecord(Target)) {
            *record = 0;
        }
        return nullptr;
    }
    if (wholeBuffer) {
        p += offset;
    }
    if (discard && !wholeBuffer) {
        std::memset(p, 0, length);
    }
    if (access != RBOA_READ && mapOffset + mapLength > m_dwWrittenEnd) {
        m_dwWrittenEnd = mapOffset + mapLength;
    }
    m_bMapped = true;
    return p;
}

template <uint32 Target>
void zadOpenGLBuffer<Target>::Unmap()
{
    if (!m_bMapped) {
        return;
    }
    ZAD_ASSERT(this->IsAllocated());
    m_bMapped = false;
    glBindBuffer(Target, GLuint(m_handle));
    glUnmapBuffer(Target);
    glBindBuffer(Target, 0);
    if (uint32* record = BoundRecord(Target)) {
        *record = 0;
    }
}

template class zadOpenGLBuffer<GL_ARRAY_BUFFER>;
template class zadOpenGLBuffer<GL_ELEMENT_ARRAY_BUFFER>;
template class zadOpenGLBuffer<GL_PIXEL_PACK_BUFFER>;
template class zadOpenGLBuffer<GL_UNIFORM_BUFFER>;

// ---- uniform buffers -------------------------------------------------------------------------------------

zadRHIUniformBufferGL::zadRHIUniformBufferGL(zadRHIResourceList& list, const char* structName, uint32 size, int32 usage,
                                             GetMemberFunc getMembers, int32 bindId)
    : zadRHIUniformBuffer(structName, size, getMembers)
{
    m_pBuffer = new zadOpenGLUniformMemory(list, size, 1, usage, nullptr);
    ZAD_ASSERT(m_szStructName.Length() > 0);
    ZAD_ASSERT(m_dwSize > 0);
    m_pEmulatedBuffer = static_cast<uint8*>(std::calloc(m_dwSize > 0 ? m_dwSize : 1, 1));
    m_bindId = bindId;
    if (m_bindId >= 0 && m_pBuffer.RefType()->IsAllocated()) {
        BindRange();
    }
}

zadRHIUniformBufferGL::~zadRHIUniformBufferGL()
{
    std::free(m_pEmulatedBuffer);
    m_pEmulatedBuffer = nullptr;
}

uint32 zadRHIUniformBufferGL::GetBufferName() const
{
    return m_pBuffer.RefType() != nullptr ? uint32(m_pBuffer.RefType()->m_handle) : 0;
}

void zadRHIUniformBufferGL::BindRange()
{
    ZAD_ASSERT(m_bindId != -1);
    if (m_bindId < 0 || GetBufferName() == 0) {
        return;
    }
    glBindBufferRange(GL_UNIFORM_BUFFER, GLuint(m_bindId), GetBufferName(), 0, GLsizeiptr(m_dwSize));
}

void* zadRHIUniformBufferGL::Map()
{
    if (zadRHI::cCtx == nullptr || !zadRHI::cCtx->SupportsUniformBuffers()) {
        return m_pEmulatedBuffer;
    }
    ZAD_ASSERT(m_pBuffer.RefType());
    ZAD_ASSERT(m_pBuffer.RefType()->IsAllocated());
    m_pMapped = m_pBuffer.RefType()->Map(RBOA_WRITE, false, 0, 0);
    return m_pMapped;
}

void zadRHIUniformBufferGL::Unmap()
{
    if (zadRHI::cCtx != nullptr && zadRHI::cCtx->SupportsUniformBuffers() && m_pBuffer.RefType() != nullptr) {
        m_pBuffer.RefType()->Unmap();
        m_pMapped = nullptr;
    }
}

void zadRHIUniformBufferGL::Update(const void* data, uint32 offset, uint32 size)
{
    ZAD_ASSERT(m_pEmulatedBuffer);
    if (m_pEmulatedBuffer == nullptr || data == nullptr) {
        return;
    }
    const uint32 bytes = size != 0 ? size : m_dwSize;
    // A range outside the block is refused instead of writing past it.
    if (uint64(offset) + uint64(bytes) > uint64(m_dwSize)) {
        ZAD_ASSERT(0);
        return;
    }
    std::memcpy(m_pEmulatedBuffer + offset, data, bytes);
    if (zadRHI::cCtx != nullptr && zadRHI::cCtx->SupportsUniformBuffers()) {
        ZAD_ASSERT(m_bindId != -1);
        const uint32 name = GetBufferName();
        if (m_bindId < 0 || name == 0) {
            return;
        }
        // The block's own binding point and its own buffer: no other block is touched.
        glBindBufferRange(GL_UNIFORM_BUFFER, GLuint(m_bindId), name, 0, GLsizeiptr(m_dwSize));
        glBindBuffer(GL_UNIFORM_BUFFER, name);
        glBufferSubData(GL_UNIFORM_BUFFER, GLintptr(offset), GLsizeiptr(bytes), data);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
    }
}
