// OpenGL buffer creation, vertex layouts through 16 cached attribute slots, and the draws.
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "rhi/opengl/glFuncs.h"
#include "rhi/opengl/rhiContextGL.h"
#include "rhi/opengl/rhiOpenGLBuffers.h"
#include "rhi/opengl/rhiShadersGL.h"
#include "rhi/opengl/rhiStateGL.h"

using namespace zadGL;

namespace {

// Arguments for the attribute pointer calls, one set per vertex format. With integer set, the
// shader receives whole numbers through glVertexAttribIPointer. Otherwise the components arrive as
// floats, and normalized decides whether they are scaled to the 0 to 1 or -1 to 1 range first.
struct zadGLAttributeFormat {
    int32 components;
    uint32 type;
    bool integer;
    bool normalized;
};

// Formats 1 to 14; false for any other value.
bool LookUpFormat(int32 format, zadGLAttributeFormat& out)
{
    // The format number is the index itself, so entry 0 is only a placeholder. Format 6, for
    // example, is four unsigned bytes, normalized and not integer: a stored 255 reaches the shader
    // as 1.0. Format 5 has the same bytes but delivers 255 as an integer.
    static const zadGLAttributeFormat kFormats[15] = {
        {0, 0, false, false},
        {1, GL_FLOAT, false, false},
        {2, GL_FLOAT, false, false},
        {3, GL_FLOAT, false, false},
        {4, GL_FLOAT, false, false},
        {4, GL_UNSIGNED_BYTE, true, false},
        {4, GL_UNSIGNED_BYTE, false, true},
        {2, GL_SHORT, true, false},
        {4, GL_SHORT, true, false},
        {2, GL_UNSIGNED_SHORT, true, false},
        {4, GL_UNSIGNED_SHORT, true, false},
        {2, GL_SHORT, false, true},
        {2, GL_UNSIGNED_SHORT, false, true},
        {1, GL_UNSIGNED_INT, true, false},
        {1, GL_INT, true, false},
    };
    // On failure out is left untouched, so a caller must not read it after a false result.
    if (format < 1 || format > 14) {
        return false;
    }
    out = kFormats[format];
    return true;
}

// The OpenGL buffer of an RHI buffer made by this back end.
template <uint32 Target>
zadOpenGLBuffer<Target>* AsGL(zadRHIBuffer* buffer)
{
    // The cast is unchecked: Target must be the one the buffer was created with.
    return static_cast<zadOpenGLBuffer<Target>*>(buffer);
}

} // namespace

// ---- creation ----------------------------------------------------------------------------------------------

zadRHIBuffer* zadRHIStateGL::CreateVertexBuffer(const void* data, int32 count, int32 stride, int32 usage)
{
    // Negative values are turned away because the casts below would wrap them into huge unsigned
    // sizes; zero is let through.
    if (count < 0 || stride < 0) {
        return nullptr;
    }
    return new zadOpenGLVertexBuffer(m_vertexBuffers, uint32(count), uint32(stride), usage, data);
}

zadRHIBuffer* zadRHIStateGL::CreateIndexBuffer(const void* data, int32 count, int32 indexSize, int32 usage)
{
    // PrepareIndexedDraw knows just two index types, unsigned short for 2 bytes and unsigned int
    // for the rest, so no other size may get in here.
    if (count < 0 || (indexSize != 2 && indexSize != 4)) {
        return nullptr;
    }
    return new zadOpenGLIndexBuffer(m_indexBuffers, uint32(count), uint32(indexSize), usage, data);
}

zadRHIBuffer* zadRHIStateGL::CreatePixelBuffer(const void* data, int32 width, int32 height, int32 format)
{
    // The format must be checked before it indexes g_pixelFormatInfo.
    if (width < 0 || height < 0 || format < 0 || format >= RPF_COUNT) {
        return nullptr;
    }
    // The buffer is sized in bytes and created with elements of one byte: 64 by 32 pixels at 4
    // bytes each give a count of 8192.
    const uint32 bytes = uint32(width) * uint32(height) * uint32(zadRHI::g_pixelFormatInfo[format].bytesPerPixel);
    return new zadOpenGLPixelBuffer(m_pixelBuffers, bytes, 1, RBOU_DYNAMIC, data);
}

zadSharedPtr<zadRHIUniformBuffer>& zadRHIStateGL::CreateUniformBuffer(zadSharedPtr<zadRHIUniformBuffer>& out,
                                                                      const char* structName, uint32 size, int32 usage,
                                                                      zadRHIUniformBuffer::GetMemberFunc getMembers)
{
    // Each uniform buffer keeps the binding point of its place in the list for its whole life.
    int32 bindId = int32(m_uniformBuffers.Length());
    const int32 maxBindings = GL_GetInteger(GL_MAX_UNIFORM_BUFFER_BINDINGS);
    // With a limit of 84, the buffer at place 84 wraps round to binding point 0 and the next one
    // to 1. A limit of zero or less skips the wrap, which also keeps the modulo from dividing by
    // zero.
    if (maxBindings > 0 && bindId >= maxBindings) {
        zadPlatform::cApp->Warning("zadRHIStateGL::CreateUniformBuffer: more than %i uniform buffers; %s shares a "
                                   "binding point\n",
                                   maxBindings, structName ? structName : "");
        bindId = bindId % maxBindings;
    }
    zadSharedPtr<zadRHIUniformBufferGL> buffer(
        new zadRHIUniformBufferGL(m_uniformBufferMemory, structName, size, usage, getMembers, bindId));
    // Pushed only after bindId was taken from the list's length, so the new buffer's place equals
    // that number. The list holds a shared reference of its own besides the caller's.
    AddUniformBuffer(buffer);
    out = buffer;
    return out;
}

void zadRHIStateGL::AddUniformBuffer(const zadSharedPtr<zadRHIUniformBufferGL>& buffer)
{
    m_uniformBuffers.Push(buffer);
}

// ---- vertex attribute slots -----------------------------------------------------------------------------

void zadRHIStateGL::EnableVertexAttribute(uint32 index, bool enable)
{
    // Slots out of range and slots already in the wanted state cost no OpenGL call.
    if (index >= uint32(kGLVertexAttributeSlots) || m_vertexAttributes[index] == enable) {
        return;
    }
    if (enable) {
        glEnableVertexAttribArray(index);
        m_vertexAttributes[index] = true;
        return;
    }
    glDisableVertexAttribArray(index);
    // The divisor is separate OpenGL state that survives disabling the array. It goes back to 0
    // together with the record; otherwise the slot's next user could inherit per-instance stepping
    // that the record no longer shows.
    if (m_attributeRecords[index].divisor != 0) {
        glVertexAttribDivisor(index, 0);
    }
    m_attributeRecords[index] = zadGLVertexAttributeRecord{};
    m_vertexAttributes[index] = false;
}

void zadRHIStateGL::DisableVertexAttributes()
{
    for (uint32 i = 0; i < uint32(kGLVertexAttributeSlots); ++i) {
        if (m_vertexAttributes[i]) {
            EnableVertexAttribute(i, false);
        }
    }
}

// OpenGL ties the attribute to whatever is bound to GL_ARRAY_BUFFER at the time of the pointer
// call. The buffer argument serves only the cached record, so the caller must have bound that same
// buffer and enabled the slot beforehand.
void zadRHIStateGL::SetVertexAttribPointer(uint32 index, int32 format, uintptr_t offset, int32 stride, uint32 buffer,
                                           uint32 divisor)
{
    ZAD_ASSERT(m_vertexAttributes[index] == true);
    zadGLAttributeFormat info;
    if (!LookUpFormat(format, info)) {
        ZAD_ASSERT(0);
        return;
    }
    zadGLVertexAttributeRecord& record = m_attributeRecords[index];
    // The buffer name is part of the comparison because the same offset and stride in another
    // buffer still need a new pointer call.
    if (record.offset == offset && record.buffer == buffer && record.format == format && record.glType == info.type &&
        record.stride == stride && record.normalized == info.normalized && record.divisor == divisor) {
        return;
    }
    const void* pointer = reinterpret_cast<const void*>(offset);
    if (info.integer) {
        glVertexAttribIPointer(index, info.components, info.type, stride, pointer);
    } else {
        glVertexAttribPointer(index, info.components, info.type, info.normalized ? GL_TRUE : GL_FALSE, stride, pointer);
    }
    // Compared with the old record, so this has to come before the record is overwritten. A
    // divisor of 0 advances the attribute per vertex, 1 per instance.
    if (record.divisor != divisor) {
        glVertexAttribDivisor(index, divisor);
    }
    record = zadGLVertexAttributeRecord{offset, format, info.type, stride, buffer, info.normalized, divisor};
}

// Brings the slots in line with the layouts: binds each vertex buffer, points its attributes at
// it, then disables slots that no layout named. If two layouts name the same slot, the later one
// wins.
void zadRHIStateGL::BindVertexLayouts(const zadRHIVertexLayout* layouts, int32 count, zadRHIBuffer* indexBuffer)
{
    bool used[kGLVertexAttributeSlots] = {};
    for (int32 i = 0; i < count; ++i) {
        const zadRHIVertexLayout& layout = layouts[i];
        ZAD_ASSERT(layouts[i].ppVertexBuffer);
        ZAD_ASSERT(layouts[i].pLayoutInfo);
        // The slots of a skipped layout stay unmarked in used, so the loop further down disables
        // them unless another layout claims them.
        if (layout.ppVertexBuffer == nullptr || layout.pLayoutInfo == nullptr || *layout.ppVertexBuffer == nullptr) {
            continue;
        }
        zadRHIBuffer* vb = *layout.ppVertexBuffer;
        // Has to precede the attribute loop, since the pointer calls there capture the bound
        // buffer.
        if (uint32(vb->m_handle) != m_boundVertexBuffer) {
            AsGL<GL_ARRAY_BUFFER>(vb)->Bind();
        }
        for (int32 k = 0; k < layout.numAttributes; ++k) {
            const zadRHIVertexAttribute& attribute = layout.pLayoutInfo[k];
            if (attribute.index >= uint32(kGLVertexAttributeSlots)) {
                continue;
            }
            used[attribute.index] = true;
            // Enabled before SetVertexAttribPointer, which asserts that the slot is on.
            if (!m_vertexAttributes[attribute.index]) {
                glEnableVertexAttribArray(attribute.index);
                m_vertexAttributes[attribute.index] = true;
            }
            SetVertexAttribPointer(attribute.index, int32(attribute.format), attribute.offset,
                                   int32(vb->GetElementSize()), uint32(vb->m_handle), attribute.divisor);
        }
    }
    // A slot left on from an earlier draw would keep fetching from its old buffer, possibly past
    // that buffer's end.
    for (uint32 i = 0; i < uint32(kGLVertexAttributeSlots); ++i) {
        if (m_vertexAttributes[i] && !used[i]) {
            EnableVertexAttribute(i, false);
        }
    }
    const uint32 indexName = indexBuffer != nullptr ? uint32(indexBuffer->m_handle) : 0;
    if (indexName != m_boundIndexBuffer) {
        if (indexBuffer != nullptr) {
            AsGL<GL_ELEMENT_ARRAY_BUFFER>(indexBuffer)->Bind();
        } else {
            // There is no buffer object to bind through in this case, so the cached name is
            // cleared by hand.
            m_boundIndexBuffer = 0;
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        }
    }
    // Runs for each draw that gets this far, even when all the cached bindings above already
    // matched.
    EmulateUniformBuffers(*this);
}

// ---- draws ------------------------------------------------------------------------------------------------

void zadRHIStateGL::DrawArrays(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount, int32 vertexCount,
                               int32 firstVertex)
{
    if (m_bSkipDraws) {
        return;
    }
    BindVertexLayouts(layouts, layoutCount, nullptr);
    glDrawArrays(GL_PrimitiveMode(primitive), firstVertex, vertexCount);
    ++m_drawCalls;
}

// Shared front half of the indexed draws. When it returns false, no layout has been bound and draw
// is not filled in, so the caller must not draw.
bool zadRHIStateGL::PrepareIndexedDraw(const zadRHIVertexLayout* layouts, int32 layoutCount, zadRHIBuffer* indexBuffer,
                                       int32 indexCount, int32 firstIndex, IndexedDraw& draw)
{
    if (m_bSkipDraws || GL_EnsureBoundProgram() == nullptr) {
        return false;
    }
    ZAD_ASSERT(indexBuffer);
    ZAD_ASSERT(layoutCount > 0);
    if (indexBuffer == nullptr || layoutCount <= 0 || !indexBuffer->IsAllocated()) {
        return false;
    }
    BindVertexLayouts(layouts, layoutCount, indexBuffer);
    const uint32 elementSize = indexBuffer->GetElementSize();
    // A count of 0 means the whole index buffer: 72 bytes of 2-byte indices make 36.
    draw.count = indexCount != 0 ? indexCount : int32(indexBuffer->GetSize() / elementSize);
    draw.type = elementSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    // With an index buffer bound, OpenGL takes this pointer as a byte offset: firstIndex 6 with
    // 4-byte indices becomes 24.
    draw.offset = reinterpret_cast<const void*>(uintptr_t(firstIndex) * elementSize);
    return true;
}

void zadRHIStateGL::DrawElements(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount,
                                 zadRHIBuffer* indexBuffer, int32 indexCount, int32 firstIndex)
{
    IndexedDraw draw;
    if (!PrepareIndexedDraw(layouts, layoutCount, indexBuffer, indexCount, firstIndex, draw)) {
        return;
    }
    glDrawElements(GL_PrimitiveMode(primitive), draw.count, draw.type, draw.offset);
    ++m_drawCalls;
}

void zadRHIStateGL::DrawIndexedVertexBuffer(int32 primitive, zadRHIBuffer* vertexBuffer, zadRHIBuffer* indexBuffer,
                                            const zadRHIVertexAttribute* attributes, int32 attributeCount,
                                            int32 indexCount, int32 firstIndex)
{
    // The layout wants a pointer to the buffer pointer, so it takes the address of the parameter,
    // which stays valid because the layout is used only during this call.
    const zadRHIVertexLayout layout{attributes, &vertexBuffer, attributeCount};
    DrawElements(primitive, &layout, 1, indexBuffer, indexCount, firstIndex);
}

void zadRHIStateGL::DrawInstancedGeometry(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount,
                                          zadRHIBuffer* indexBuffer, int32 instanceCount, int32 indexCount,
                                          int32 firstIndex, int32 instanceOffset)
{
    IndexedDraw draw;
    if (!PrepareIndexedDraw(layouts, layoutCount, indexBuffer, indexCount, firstIndex, draw)) {
        return;
    }
    // glDrawElementsInstanced has no argument for a first instance, so the draw still goes ahead,
    // starting at instance 0.
    if (instanceOffset != 0) {
        zadPlatform::cApp->Warning(
            "zadRHIStateGL::DrawInstancedGeometry - Instance offsets not supported in OpenGL 3.2!\n");
    }
    glDrawElementsInstanced(GL_PrimitiveMode(primitive), draw.count, draw.type, draw.offset, instanceCount);
    // Counts as one draw call however many instances it covers.
    ++m_drawCalls;
}
