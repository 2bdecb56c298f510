// Direct3D 11 buffers: vertex, index and constant storage, pixel buffers (staging copies of
// render-target attachments) and named uniform buffers with their CPU copy.
#include "rhi/d3d11/rhiD3D11.h"

#include "framework/assert.h"
#include "platform/platformApp.h"

#include <cstdlib>
#include <cstring>

// ---- zadD3D11Buffer --------------------------------------------------------------------------------------

zadD3D11Buffer::zadD3D11Buffer(zadRHIResourceList& list, uint32 count, uint32 elementSize, int32 usage, uint32 bindKind,
                               const void* data)
    : zadRHIBuffer(list, count, elementSize, usage), m_bindKind(bindKind)
{
    D3D11_BUFFER_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.ByteWidth = m_dwSize;
    // Static buffers live in default memory that the CPU cannot map; dynamic ones ask for CPU
    // write access, which Map depends on. Any other usage asserts and returns before a device
    // buffer is created.
    if (usage == RBOU_STATIC) {
        desc.Usage = D3D11_USAGE_DEFAULT;
    } else if (usage == RBOU_DYNAMIC) {
        desc.Usage = D3D11_USAGE_DYNAMIC;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    } else {
        ZAD_ASSERT(0);
        return;
    }
    desc.BindFlags = bindKind;
    const D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    // Without initial data the descriptor itself must be null, because Direct3D rejects one whose
    // data pointer is null.
    ZAD_D3D11_CHECK(RHID3D11_Device()->CreateBuffer(&desc, data != nullptr ? &initial : nullptr, &m_pBuffer),
                    "CreateBuffer");
    // Only a flag that a device buffer exists; the object itself is reached through m_pBuffer.
    m_handle = m_pBuffer != nullptr ? 1 : 0;
}

zadD3D11Buffer::~zadD3D11Buffer()
{
    D3D11_SafeRelease(m_pBuffer);
    m_handle = 0;
}

// Returns a pointer to the byte at offset, or null when the buffer is missing, static, too small
// for the range or could not be mapped. After a successful call Unmap must follow before the GPU
// uses the buffer.
void* zadD3D11Buffer::Map(int32 access, bool discard, uint32 length, uint32 offset)
{
    ZAD_ASSERT(m_usageType != RBOU_STATIC);
    // A static buffer has no CPU access: mapping it would be a failed device call.
    if (m_pBuffer == nullptr || m_usageType == RBOU_STATIC) {
        return nullptr;
    }
    // A range outside the buffer is refused rather than handed out.
    if (uint64(offset) + uint64(length) > uint64(m_dwSize)) {
        zadPlatform::cApp->Warning("zadD3D11Buffer::Map: bytes %u..%u are outside the buffer of %u bytes\n", offset,
                                   offset + length, m_dwSize);
        return nullptr;
    }
    D3D11_MAP type = D3D11_MAP_READ_WRITE;
    if (access == RBOA_READ) {
        type = D3D11_MAP_READ;
    } else if (access == RBOA_WRITE) {
        // WRITE_DISCARD throws away the whole buffer, so it is used only for a write that starts
        // at offset 0; further in, it would lose the bytes before the range. NO_OVERWRITE keeps
        // the content, and in return the caller must not touch bytes the GPU may still be reading.
        type = (discard && offset == 0) ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE;
    }
    ZAD_D3D11_CHECK(RHID3D11_Immediate()->Map(m_pBuffer, 0, type, 0, &m_mapped), "Error");
    uint8* data = static_cast<uint8*>(m_mapped.pData);
    if (data == nullptr) {
        return nullptr;
    }
    // A discard at a later offset cannot use the driver's discard, so the range is cleared by
    // hand. Offset 256 with length 64 zeroes bytes 256 to 319 and leaves the rest alone.
    if (discard && length != 0 && offset != 0) {
        std::memset(data + offset, 0, length);
    }
    return data + offset;
}

void zadD3D11Buffer::Unmap()
{
    if (m_pBuffer != nullptr) {
        RHID3D11_Immediate()->Unmap(m_pBuffer, 0);
    }
}

// ---- zadD3D11PixelBuffer ----------------------------------------------------------------------------------

zadD3D11PixelBuffer::zadD3D11PixelBuffer(zadRHIResourceList& list, uint32 byteSize, int32 width, int32 height,
                                         int32 format, const void* data)
    : zadRHIBuffer(list, byteSize, 1, 1)
{
    m_dwElementSize = 1;
    D3D11_TEXTURE2D_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.Width = UINT(width);
    desc.Height = UINT(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = D3D11_TextureFormat(format);
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    // Keeps the table index in range: an unknown format takes its pixel size from the RPF_RGBA8
    // entry.
    const int32 safeFormat = (format >= 0 && format < RPF_COUNT) ? format : RPF_RGBA8;
    // Bytes per row of the caller's data, assumed to be tightly packed: 640 pixels at 4 staging
    // bytes each give 2560.
    const UINT pitch = UINT(width) * UINT(zadRHI::g_pixelFormatInfo[safeFormat].stagingBytesPerPixel);
    const D3D11_SUBRESOURCE_DATA initial{data, pitch, pitch * UINT(height)};
    ZAD_D3D11_CHECK(RHID3D11_Device()->CreateTexture2D(&desc, data != nullptr ? &initial : nullptr, &m_pTexture),
                    "CreateTexture2D");
    if (m_pTexture != nullptr) {
        m_handle = 1;
        // Mapped once just to learn the row pitch, which the driver may pad beyond width times
        // pixel size. From here on m_dwElementSize holds that pitch and no longer the size of one
        // element.
        D3D11_MAPPED_SUBRESOURCE mapped{};
        ZAD_D3D11_CHECK(RHID3D11_Immediate()->Map(m_pTexture, 0, D3D11_MAP_READ, 0, &mapped), "Error");
        m_dwElementSize = mapped.RowPitch;
        RHID3D11_Immediate()->Unmap(m_pTexture, 0);
    }
}

zadD3D11PixelBuffer::~zadD3D11PixelBuffer()
{
    D3D11_SafeRelease(m_pTexture);
    m_handle = 0;
}

void zadD3D11PixelBuffer::Unmap()
{
    if (m_pTexture != nullptr) {
        RHID3D11_Immediate()->Unmap(m_pTexture, 0);
    }
}

void* zadD3D11PixelBuffer::MapPixels(int32 access, bool discard)
{
    if (m_pTexture == nullptr) {
        return nullptr;
    }
    D3D11_MAP type = D3D11_MAP_READ_WRITE;
    if (access == RBOA_READ) {
        type = D3D11_MAP_READ;
    } else if (access == RBOA_WRITE) {
        type = discard ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE;
    }
    ZAD_D3D11_CHECK(RHID3D11_Immediate()->Map(m_pTexture, 0, type, 0, &m_mapped), "Error");
    // The pitch is taken afresh from each mapping, so code that walks the rows should step by
    // m_dwElementSize after this call and not by a computed width.
    m_dwElementSize = m_mapped.RowPitch;
    return m_mapped.pData;
}

// ---- zadRHIUniformBufferD3D11 ----------------------------------------------------------------------------

zadRHIUniformBufferD3D11::zadRHIUniformBufferD3D11(zadRHIResourceList& list, const char* structName, uint32 size,
                                                   int32 usage, GetMemberFunc getMembers)
    : zadRHIUniformBuffer(structName, size, getMembers)
{
    zadD3D11Buffer* buffer = new zadD3D11Buffer(list, size, 1, usage, D3D11_BIND_CONSTANT_BUFFER, nullptr);
    m_pBuffer = buffer;
    ZAD_ASSERT(m_szStructName.Length() > 0);
    ZAD_ASSERT(m_dwSize > 0);
    // The CPU copy starts zeroed, so parts that no Update has set are uploaded as zeros. At least
    // one byte is requested because calloc may return null for zero.
    m_pData = static_cast<uint8*>(std::calloc(m_dwSize > 0 ? m_dwSize : 1, 1));
    m_pDeviceBuffer = buffer->Buffer();
}

zadRHIUniformBufferD3D11::~zadRHIUniformBufferD3D11()
{
    std::free(m_pData);
    m_pData = nullptr;
}

void* zadRHIUniformBufferD3D11::Map()
{
    ZAD_ASSERT(m_pBuffer.RefType());
    ZAD_ASSERT(m_pBuffer.RefType() != nullptr && m_pBuffer.RefType()->IsAllocated());
    if (m_pDeviceBuffer == nullptr) {
        return nullptr;
    }
    // Hands out device memory directly and leaves m_pData unchanged. The discard makes the old
    // content undefined, so the caller has to write the whole block.
    ZAD_D3D11_CHECK(RHID3D11_Immediate()->Map(m_pDeviceBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &m_mapped), "Error");
    return m_mapped.pData;
}

void zadRHIUniformBufferD3D11::Unmap()
{
    if (m_pDeviceBuffer != nullptr) {
        RHID3D11_Immediate()->Unmap(m_pDeviceBuffer, 0);
    }
}

// Merges a range into the CPU copy and uploads the result if anything changed. A size of 0 stands
// for the whole block and so fits only offset 0: in a block of 256 bytes, offset 64 with size 0
// becomes 64 + 256 = 320 and is refused.
void zadRHIUniformBufferD3D11::Update(const void* data, uint32 offset, uint32 size)
{
    if (size == 0) {
        size = m_dwSize;
    }
    // Every update must lie inside the block.
    if (data == nullptr || uint64(offset) + uint64(size) > uint64(m_dwSize)) {
        zadPlatform::cApp->Warning("zadRHIUniformBuffer::Update: bytes %u..%u are outside \"%s\" (%u bytes)\n", offset,
                                   offset + size, m_szStructName.c_str(), m_dwSize);
        return;
    }
    // Comparing with the CPU copy saves a map and upload when the same values are set again.
    if (std::memcmp(m_pData + offset, data, size) == 0) {
        return;
    }
    std::memcpy(m_pData + offset, data, size);
    if (m_pDeviceBuffer == nullptr) {
        return;
    }
    // The discard drops the whole device block, so all of m_pData is copied back even when one
    // member changed; copying just the range would leave the rest undefined.
    ZAD_D3D11_CHECK(RHID3D11_Immediate()->Map(m_pDeviceBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &m_mapped), "Error");
    if (m_mapped.pData != nullptr) {
        const uint32 bytes = m_mapped.RowPitch != 0 && m_mapped.RowPitch < m_dwSize ? m_mapped.RowPitch : m_dwSize;
        std::memcpy(m_mapped.pData, m_pData, bytes);
    }
    RHID3D11_Immediate()->Unmap(m_pDeviceBuffer, 0);
}

// ---- creation through the state ----------------------------------------------------------------------------

zadRHIBuffer* zadRHIStateD3D11::CreateVertexBuffer(const void* data, int32 count, int32 stride, int32 usage)
{
    return new zadD3D11Buffer(m_vertexBuffers, uint32(count), uint32(stride), usage, D3D11_BIND_VERTEX_BUFFER, data);
}

zadRHIBuffer* zadRHIStateD3D11::CreateIndexBuffer(const void* data, int32 count, int32 indexSize, int32 usage)
{
    return new zadD3D11Buffer(m_indexBuffers, uint32(count), uint32(indexSize), usage, D3D11_BIND_INDEX_BUFFER, data);
}

zadRHIBuffer* zadRHIStateD3D11::CreatePixelBuffer(const void* data, int32 width, int32 height, int32 format)
{
    const int32 safeFormat = (format >= 0 && format < RPF_COUNT) ? format : RPF_RGBA8;
    // The buffer's logical size uses bytesPerPixel, while the constructor computes its row pitch
    // from stagingBytesPerPixel. An image of 64 by 32 pixels at 4 bytes each counts as 8192 bytes.
    const uint32 bytes = uint32(width) * uint32(height) * uint32(zadRHI::g_pixelFormatInfo[safeFormat].bytesPerPixel);
    return new zadD3D11PixelBuffer(m_pixelBuffers, bytes, width, height, format, data);
}

zadSharedPtr<zadRHIUniformBuffer>& zadRHIStateD3D11::CreateUniformBuffer(zadSharedPtr<zadRHIUniformBuffer>& out,
                                                                         const char* structName, uint32 size,
                                                                         int32 usage,
                                                                         zadRHIUniformBuffer::GetMemberFunc getMembers)
{
    const zadStr name(structName ? structName : "");
    if (auto* node = m_uniformBuffers.Find(name)) {
        // One block per name: a second creator gets the first block, but only when it has the
        // same size; a block of another size would be read or written past its end.
        const zadSharedPtr<zadRHIUniformBuffer>& existing = node->value;
        if (existing.IsValid() && existing->m_dwSize != size) {
            zadPlatform::cApp->Warning(
                "zadRHIStateD3D11::CreateUniformBuffer: \"%s\" already exists with %u bytes, %u asked for\n",
                name.c_str(), existing->m_dwSize, size);
            // Overwrites whatever the caller passed in, so a refused request cannot be mistaken
            // for a block obtained earlier.
            out = nullptr;
            return out;
        }
        // Only the size was compared: the usage and getMembers of a later request are ignored, and
        // the first creator's stay in force.
        out = existing;
        return out;
    }
    zadSharedPtr<zadRHIUniformBuffer> created(
        new zadRHIUniformBufferD3D11(m_uniformBufferMemory, name.c_str(), size, usage, getMembers));
    m_uniformBuffers.Add(name, created);
    out = created;
    return out;
}

// Returns a plain pointer without a share in ownership, so the caller must not delete it. A null
// or unknown name gives null.
zadRHIUniformBuffer* zadRHIStateD3D11::FindUniformBuffer(const char* name) const
{
    if (name == nullptr) {
        return nullptr;
    }
    auto* node = m_uniformBuffers.Find(zadStr(name));
    return node != nullptr && node->value.IsValid() ? node->value.Get() : nullptr;
}
