// The rendering hardware interface: the back-end-neutral view of the graphics device that the
// engine core, the renderer and the game draw through.
//
// Three service objects, one of each per process, are made by the chosen back end (see
// rhi/rhiAdapter.h) and reached through zadRHI::cCtx (the device and its capabilities),
// zadRHI::cState (render state, resource creation, draws, render targets, frame pacing,
// statistics) and zadRHI::cShaders (shader programs by name). Code above the RHI holds only the
// base classes of this file and passes the plain integer enumerations below.
//
// Device objects (buffers, textures, render targets, queries) are intrusively counted: a new
// object starts with a count of 0 and the caller's first zadRefCountPtr takes the first
// reference. Every object is linked, from construction to destruction, into one resource list of
// the state that created it. Uniform buffers are shared through zadSharedPtr; shader programs are
// owned by the shader manager.
//
// Every interface operation has a harmless default (nothing, null, false, 0), so a back end that
// lacks a capability reports "not supported" and test doubles override only what they watch.
#pragma once

#include "framework/array.h"
#include "framework/dict.h"
#include "framework/kstring.h"
#include "framework/linkList.h"
#include "framework/refCount.h"
#include "framework/sharedPtr.h"
#include "framework/types.h"

#include <cstddef>

struct zadCvar;

extern zadCvar r_rhirenderfamily;
extern zadCvar r_rhimaxanisotropic;
extern zadCvar r_maxocclusionunit;

// ---- enumerations and limits ------------------------------------------------------------------

enum zadRHIPixelFormat : int32 {
    RPF_RGB8 = 0,
    RPF_RGBA8 = 1,
    RPF_R8 = 2,
    RPF_RG8 = 3,
    RPF_RGBA16F = 4,
    RPF_R16F = 5,
    RPF_RG16F = 6,
    RPF_RGBA32F = 7,
    RPF_R32F = 8,
    RPF_RG32F = 9,
    RPF_D16 = 10,
    RPF_D32F = 11,
    RPF_D248 = 12,
    RPF_D32F8 = 13,
    RPF_COUNT = 14,
};

// Texture attributes (bit mask).
enum : uint32 {
    RTA_RENDERTARGET = 1,
    RTA_BACKBUFFERTARGET = 2,
};

enum zadRHITextureWrap : int32 {
    RTW_CLAMP = 1,
    RTW_REPEAT = 2,
    RTW_MIRROREDREPEAT = 3,
};

enum zadRHITextureFilter : int32 {
    RTF_LINEAR = 1,
    RTF_NEAREST = 2,
    RTF_NEARESTMIPMAP = 3,
    RTF_ANISOTROPIC = 4,
};

enum zadRHIBufferUsage : int32 {
    RBOU_STATIC = 0,
    RBOU_DYNAMIC = 1,
};

// Access of zadRHIBuffer::Map.
enum : int32 {
    RBOA_READ = 0,
    RBOA_WRITE = 1,
    RBOA_READWRITE = 2,
};

// Primitive types of the draws; every other value draws triangles.
enum : int32 {
    RPT_TRIANGLES = 0,
    RPT_LINES = 1,
    RPT_TRIANGLESTRIP = 2,
};

// Blend factors (source colour, destination colour, source alpha, destination alpha); values
// above 7 act as RBF_ZERO. (4, 5) is ordinary alpha blending.
enum : int32 {
    RBF_ZERO = 0,
    RBF_ONE = 1,
    RBF_COLOR = 2,
    RBF_ONE_MINUS_COLOR = 3,
    RBF_SRC_ALPHA = 4,
    RBF_ONE_MINUS_SRC_ALPHA = 5,
    RBF_DST_ALPHA = 6,
    RBF_ONE_MINUS_DST_ALPHA = 7,
};

// Compare functions of the depth and stencil tests; values above 7 act as RCF_ALWAYS.
enum : int32 {
    RCF_LEQUAL = 0,
    RCF_GEQUAL = 1,
    RCF_EQUAL = 2,
    RCF_NOTEQUAL = 3,
    RCF_GREATER = 4,
    RCF_LESS = 5,
    RCF_ALWAYS = 6,
    RCF_NEVER = 7,
};

// Stencil operations; values above 4 act as RSO_KEEP.
enum : int32 {
    RSO_REPLACE = 0,
    RSO_KEEP = 1,
    RSO_INCR = 2,
    RSO_DECR = 3,
    RSO_ZERO = 4,
};

enum : int32 {
    RCULL_FRONT = 1,
    RCULL_BACK = 2,
    RCULL_FRONTANDBACK = 3,
};

enum : int32 {
    RPM_FILL = 0,
    RPM_LINE = 1,
    RPM_POINT = 2,
};

// Clear and blit flags (bit mask).
enum : uint32 {
    RCLEAR_COLOR = 1,
    RCLEAR_DEPTH = 2,
    RCLEAR_STENCIL = 4,
    RCLEAR_ALL = 7,
};

// Creation flag of a render target (zadRHIState::CreateRenderTarget), beside RCLEAR_DEPTH |
// RCLEAR_STENCIL: the depth-stencil buffer keeps 32-bit float depth with its 8-bit stencil
// (RPF_D32F8) instead of 24-bit depth (RPF_D248), so a target that needs a stencil loses no depth
// precision against its depth-only twin (RPF_D32F). Not a clear flag: the target's clears leave
// it out.
inline constexpr uint32 RTARGET_DEPTH32F8 = 8;

// Vertex attribute formats.
enum : uint32 {
    RVF_FLOAT1 = 1,
    RVF_FLOAT2 = 2,
    RVF_FLOAT3 = 3,
    RVF_FLOAT4 = 4,
    RVF_UBYTE4 = 5,
    RVF_UBYTE4N = 6,
    RVF_SHORT2 = 7,
    RVF_SHORT4 = 8,
    RVF_USHORT2 = 9,
    RVF_USHORT4 = 10,
    RVF_SHORT2N = 11,
    RVF_USHORT2N = 12,
    RVF_UINT1 = 13,
    RVF_INT1 = 14,
};

constexpr int32 MAX_TEXTURE_UNITS = 4;
constexpr int32 RHI_MAX_COLORATTACHMENTS = 4;
constexpr int32 MAX_CLIP_PLANES = 4;
constexpr int32 NUMRHISHADERSTAGES = 4;

// One record of zadRHI::g_pixelFormatInfo.
struct zadRHIPixelFormatInfo {
    const char* szName;
    int32 stagingBytesPerPixel; // of a Direct3D 11 staging copy
    int32 bytesPerPixel;
    bool bDepth;
};

// One vertex attribute: shader input location, format, byte offset inside a vertex and instance
// divisor (0 = per vertex, n = advance once every n instances).
struct zadRHIVertexAttribute {
    uint32 index;
    uint32 format;
    uintptr_t offset;
    uint32 divisor;
};

class zadRHIBuffer;

// The attributes read from one vertex buffer; the stride is the buffer's element size.
struct zadRHIVertexLayout {
    const zadRHIVertexAttribute* pLayoutInfo;
    zadRHIBuffer* const* ppVertexBuffer;
    int32 numAttributes;
};

// A viewport or rectangle {x, y, width, height} in pixels, origin at the bottom left.
struct zadRHIViewport {
    int32 x;
    int32 y;
    int32 width;
    int32 height;
};

// Video memory in bytes.
struct zadRHIVideoMemory {
    uint64 dedicated;
    uint64 total;
    uint64 available;
};

// ---- device objects ---------------------------------------------------------------------------

class zadRefResource;
typedef zadLinkList<zadRefResource> zadRHIResourceList;

// A counted device object linked into one resource list of the state that made it.
class zadRefResource : public zadRefCountObject {
public:
    explicit zadRefResource(zadRHIResourceList& list)
    {
        m_link.SetOwner(this);
        m_link.AddAfter(list);
    }
    ~zadRefResource() override { m_link.Remove(); }
    zadRefResource(const zadRefResource&) = delete;
    zadRefResource& operator=(const zadRefResource&) = delete;

    zadRHIResourceList m_link;
};

// The number of objects in a resource list.
int32 RHI_CountResources(const zadRHIResourceList& list);

// Vertex, index and pixel buffers, and the device memory of uniform buffers.
class zadRHIBuffer : public zadRefResource {
public:
    zadRHIBuffer(zadRHIResourceList& list, uint32 count, uint32 elementSize, int32 usage)
        : zadRefResource(list), m_dwSize(count * elementSize), m_dwElementSize(elementSize), m_usageType(usage)
    {
    }

    // Pointer to byte offset of the buffer's memory, valid until Unmap; null when not supported.
    virtual void* Map(int32 access, bool discard, uint32 length, uint32 offset) { return nullptr; }
    virtual void Unmap() {}
    virtual bool IsMapped() const { return false; }

    bool IsAllocated() const { return m_handle != 0; }
    uint32 GetSize() const { return m_dwSize; }
    uint32 GetElementSize() const { return m_dwElementSize; }

    int32 m_handle = 0;     // the back end's device handle, 0 while none exists
    uint32 m_dwSize;        // bytes
    uint32 m_dwElementSize; // vertex stride, index size, 1 for uniform-buffer memory
    int32 m_usageType;
};

// One member of a uniform block in declaration order. Base type 3 is float; 1, 2 and 4 are
// integer kinds.
struct zadRHIUniformMember {
    zadStr name;
    int32 baseType;
    int32 bytesPerVector; // 4 scalar, 8 two components, 16 three or four components
    int32 componentsPerVector;
    int32 vectorsPerElement; // 4 for a 4x4 matrix, else 1
    int32 arrayLength;       // 1 for a non-array
};

// A block of shader constants read by struct name.
class zadRHIUniformBuffer {
public:
    typedef void (*GetMemberFunc)(zadArray<zadRHIUniformMember>& members);

    zadRHIUniformBuffer(const char* structName, uint32 size, GetMemberFunc pGetMemberFunc);
    virtual ~zadRHIUniformBuffer() = default;
    zadRHIUniformBuffer(const zadRHIUniformBuffer&) = delete;
    zadRHIUniformBuffer& operator=(const zadRHIUniformBuffer&) = delete;

    virtual void* Map() { return nullptr; }
    virtual void Unmap() {}
    // Copies size bytes (0: the whole block) to offset of the block.
    virtual void Update(const void* data, uint32 offset, uint32 size) {}
    virtual const void* GetData() const { return nullptr; }

    zadRefCountPtr<zadRHIBuffer> m_pBuffer;
    zadStr m_szStructName;
    uint32 m_dwSize;
    zadArray<zadRHIUniformMember> m_members;
};

class zadRHI1DTexture;
class zadRHI2DTexture;
class zadRHI3DTexture;
class zadRHICubeMapTexture;
class zadRHIRenderTarget;

class zadRHITexture : public zadRefResource {
public:
    zadRHITexture(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes)
        : zadRefResource(list), m_wrap(wrap), m_filter(filter), m_format(format), m_dwAttributes(attributes)
    {
    }

    int32 GetWrap() const { return m_wrap; }

    virtual zadRHI1DTexture* Get1DTexture() { return nullptr; }
    virtual const zadRHI1DTexture* Get1DTexture() const { return nullptr; }
    virtual zadRHI2DTexture* Get2DTexture() { return nullptr; }
    virtual const zadRHI2DTexture* Get2DTexture() const { return nullptr; }
    virtual zadRHI3DTexture* Get3DTexture() { return nullptr; }
    virtual const zadRHI3DTexture* Get3DTexture() const { return nullptr; }
    virtual zadRHICubeMapTexture* GetCubeMapTexture() { return nullptr; }
    virtual const zadRHICubeMapTexture* GetCubeMapTexture() const { return nullptr; }
    virtual void SetSampling(int32 wrap, int32 filter) {}
    // Copies the texture into *out, row 0 first, tightly packed; the base stores null.
    virtual void ReadPixels(void** out) { *out = nullptr; }

    int32 m_wrap;
    int32 m_filter;
    int32 m_format;
    uint32 m_handle = 0;
    uint32 m_dwAttributes;
};

class zadRHI1DTexture : public zadRHITexture {
public:
    zadRHI1DTexture(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter, int32 format,
                    uint32 attributes, int32 width)
        : zadRHITexture(list, data, wrap, filter, format, attributes), m_width(width)
    {
    }
    zadRHI1DTexture* Get1DTexture() override { return this; }
    const zadRHI1DTexture* Get1DTexture() const override { return this; }
    virtual void Update(const void* data, int32 x, int32 width) {}

    int32 m_width;
};

class zadRHI2DTexture : public zadRHITexture {
public:
    zadRHI2DTexture(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter, int32 format,
                    uint32 attributes, int32 width, int32 height, int32 samples, int32 mipLevels)
        : zadRHITexture(list, data, wrap, filter, format, attributes), m_width(width), m_height(height),
          m_samples(samples < 2 ? 1 : samples), m_mipLevels(mipLevels < 2 ? 1 : mipLevels)
    {
    }
    zadRHI2DTexture* Get2DTexture() override { return this; }
    const zadRHI2DTexture* Get2DTexture() const override { return this; }
    virtual void Update(const void* data, int32 x, int32 y, int32 width, int32 height) {}
    virtual void CopyFromFramebuffer(zadRHIRenderTarget* source, int32 attachment, int32 x, int32 y) {}

    int32 m_width;
    int32 m_height;
    int32 m_samples;
    int32 m_mipLevels;
};

class zadRHI3DTexture : public zadRHITexture {
public:
    zadRHI3DTexture(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter, int32 format, int32 width,
                    int32 height, int32 depth)
        : zadRHITexture(list, data, wrap, filter, format, 0), m_width(width), m_height(height), m_depth(depth)
    {
    }
    zadRHI3DTexture* Get3DTexture() override { return this; }
    const zadRHI3DTexture* Get3DTexture() const override { return this; }
    virtual void Update(const void* data, int32 x, int32 y, int32 z, int32 width, int32 height, int32 depth) {}

    int32 m_width;
    int32 m_height;
    int32 m_depth;
};

class zadRHICubeMapTexture : public zadRHITexture {
public:
    zadRHICubeMapTexture(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter, int32 format,
                         int32 width, int32 height)
        : zadRHITexture(list, data, wrap, filter, format, 0), m_width(width), m_height(height)
    {
    }
    zadRHICubeMapTexture* GetCubeMapTexture() override { return this; }
    const zadRHICubeMapTexture* GetCubeMapTexture() const override { return this; }
    // Exactly one of x, y, z is 1 or -1 and selects the face that data replaces.
    virtual void Update(int32 x, int32 y, int32 z, const void* data) {}

    int32 m_width;
    int32 m_height;
};

// The depth-stencil format of a render target created with the flags (see GetDepthFormat).
inline int32 RHI_TargetDepthFormat(uint32 flags)
{
    if (flags & RCLEAR_STENCIL) {
        return (flags & RTARGET_DEPTH32F8) ? RPF_D32F8 : RPF_D248;
    }
    return (flags & RCLEAR_DEPTH) ? RPF_D32F : -1;
}

// A framebuffer with up to RHI_MAX_COLORATTACHMENTS colour attachments and an optional
// depth/stencil buffer (present when the clear flags name depth or stencil; its format is
// GetDepthFormat's).
class zadRHIRenderTarget : public zadRefResource {
public:
    zadRHIRenderTarget(zadRHIResourceList& list, int32 width, int32 height, uint8 clearFlags, int32 samples)
        : zadRefResource(list), m_clearFlags(clearFlags), m_width(width), m_height(height),
          m_samples(samples < 2 ? 1 : samples)
    {
    }

    // What a bind that clears clears: the creation flags without RTARGET_DEPTH32F8.
    uint8 GetClearFlags() const { return uint8(m_clearFlags & RCLEAR_ALL); }
    // The pixel format of the depth-stencil buffer the creation flags ask for: RPF_D32F for depth
    // alone, RPF_D248 with a stencil, RPF_D32F8 with a stencil and RTARGET_DEPTH32F8; -1 for none.
    int32 GetDepthFormat() const { return RHI_TargetDepthFormat(m_clearFlags); }
    zadRHITexture* GetColorAttachment(int32 index) const;

    virtual void AttachColor(int32 index, zadRHITexture* texture, int32 format, int32 level) {}
    virtual void DetachColor(int32 index) {}
    virtual void Reserved0() {}
    virtual void Reserved1() {}
    virtual void ReadToPixelBuffer(int32 index, zadRHIBuffer* pixelBuffer) {}
    virtual void ReadPixels(int32 index, void** data) {}
    virtual void BlitTo(zadRHIRenderTarget* source, int32 sourceIndex, int32 destinationIndex, uint32 flags) {}
    // False when the device refused the target's attachments (an incomplete framebuffer): a pass
    // that would draw into it skips its drawing.
    virtual bool IsComplete() const { return true; }

    uint8 m_clearFlags;
    int32 m_width;
    int32 m_height;
    int32 m_samples;
    zadRefCountPtr<zadRHITexture> m_pColorAttachments[RHI_MAX_COLORATTACHMENTS];
};

class zadRHIOcclusionQuery : public zadRefResource {
public:
    static constexpr uint64 kUnknownSamples = 2147483647u;

    explicit zadRHIOcclusionQuery(zadRHIResourceList& list) : zadRefResource(list) {}

    virtual void BeginQuery() {}
    virtual void EndQuery() {}
    // True (occluded) when at most threshold samples passed the last query.
    virtual bool CheckOccluded(uint64 threshold, bool wait) { return false; }
    virtual bool IsSupported() { return false; }
    virtual void Reset() {}

    uint64 m_lastSampleCount = kUnknownSamples;
    float m_visibleFraction = 0.0f;
    bool m_bBackEnd = false;
    bool m_bOccluded = false;
};

class zadRHITimerQuery : public zadRefResource {
public:
    explicit zadRHITimerQuery(zadRHIResourceList& list) : zadRefResource(list) {}

    virtual void BeginQuery() {}
    virtual void EndQuery() {}
    // Elapsed GPU time in milliseconds.
    virtual double GetElapsedTime() { return 0.0; }
    virtual bool IsResultPending() { return false; }
};

// A named object kept in a list; linked at the front of the list head given to it.
class zadResource {
public:
    zadResource(zadLinkList<zadResource>& list, const char* name) : m_name(name ? name : "")
    {
        m_link.SetOwner(this);
        m_link.AddAfter(list);
    }
    virtual ~zadResource() { m_link.Remove(); }
    zadResource(const zadResource&) = delete;
    zadResource& operator=(const zadResource&) = delete;

    const char* GetName() const { return m_name.c_str(); }

    zadLinkList<zadResource> m_link;
    bool m_bLoaded = false;
    zadStr m_name;
};

// One shader program of the back end. The uniform setters act on the bound program and do
// nothing for a name it does not use.
class zadRHIShader : public zadResource {
public:
    zadRHIShader(zadLinkList<zadResource>& list, const char* name) : zadResource(list, name) {}

    // Makes the program current: false when it was made current, true when it already was.
    virtual bool Bind() { return false; }
    virtual void Unload() {}
    virtual void SetUniformMatrix4Array(const char* name, const float* data, bool transpose, int32 count) {}
    virtual void SetUniformMatrix4(const char* name, const float* data, bool transpose) {}
    virtual void SetUniformVec4(const char* name, const float v[4]) {}
    virtual void SetUniformVec4Array(const char* name, const float* data, int32 count) {}
    virtual void SetUniformVec3Array(const char* name, const float* data, int32 count) {}
    virtual void SetUniformVec2Array(const char* name, const float* data, int32 count) {}
    virtual void SetUniformVec3(const char* name, const float v[3]) {}
    virtual void SetUniformVec2(const char* name, const float v[2]) {}
    virtual void SetUniformFloat(const char* name, float value) {}
    virtual void SetUniformFloatArray(const char* name, const float* data, int32 count) {}
    virtual void SetUniformIntArray(const char* name, const int32* data, int32 count) {}
    virtual void SetUniformInt(const char* name, int32 value) {}

    bool m_bError = false;
    zadStr m_strVertexFile;
    zadStr m_strFragmentFile;
};

// ---- the three services -------------------------------------------------------------------------

// Render state, resource creation, drawing, render targets, frame pacing and statistics.
class zadRHIState {
public:
    zadRHIState();
    virtual ~zadRHIState();
    zadRHIState(const zadRHIState&) = delete;
    zadRHIState& operator=(const zadRHIState&) = delete;

    // 1-33: state and frame.
    virtual void Init() {}
    // Shows the finished frame, counts it and zeroes the per-frame counters.
    virtual void Present() {}
    // Clears the bound target's buffers named by the flags over the whole target.
    virtual void Clear(uint32 flags) {}
    virtual void Finish() {}
    virtual void SetClearColor(float r, float g, float b, float a) {}
    virtual void UnbindAllTextures() {}
    virtual void EnableBlend(bool enable) {}
    virtual void EnableDepthTest(bool enable) {}
    virtual void SetDepthFunc(int32 func) {}
    virtual void SetBlendFunc(int32 srcColor, int32 dstColor, int32 srcAlpha, int32 dstAlpha) {}
    virtual void EnableCull(bool enable) {}
    virtual void SetCullFace(int32 face) {}
    virtual void SetPolygonMode(int32 mode) {}
    virtual void SetDepthMask(int32 mask) {}
    virtual void SetColorMask(int32 mask) {}
    virtual void SetStencilMask(uint32 mask) {}
    virtual void SetLineWidth(float width) {}
    virtual void SetDepthRange(float nearValue, float farValue) {}
    virtual void SetClearDepth(float depth) {}
    virtual void SetActiveTextureUnit(int32 unit) {}
    virtual void SetViewport(int32 x, int32 y, int32 width, int32 height) {}
    virtual void EnableScissorTest(bool enable) {}
    virtual void SetScissorRect(int32 x, int32 y, int32 width, int32 height) {}
    virtual void ResetScissorRect() {}
    virtual void EnableStencilTest(bool enable) {}
    virtual void SetClearStencil(int32 value) {}
    virtual void EnableMultisample(bool enable) {}
    virtual void BeginFrame() {}
    virtual void EndFrame() {}
    virtual void Suspend() {}
    virtual void Resume() {}
    // Set A applies to back faces, set B to front faces.
    virtual void SetStencilFuncOp(int32 funcA, int32 funcB, int32 ref, uint32 mask, int32 failA, int32 depthFailA,
                                  int32 passA, int32 failB, int32 depthFailB, int32 passB)
    {
    }
    virtual void SetViewportToWindow() {}

    // 34-39: textures.
    virtual zadRHI1DTexture* Create1DTexture(const void* data, int32 wrap, int32 filter, int32 format,
                                             uint32 attributes, int32 width)
    {
        return nullptr;
    }
    virtual zadRHI2DTexture* Create2DTexture(const void* data, int32 wrap, int32 filter, int32 format,
                                             uint32 attributes, int32 width, int32 height, int32 samples,
                                             int32 mipLevels)
    {
        return nullptr;
    }
    virtual zadRHI3DTexture* Create3DTexture(const void* data, int32 wrap, int32 filter, int32 format, int32 ignored,
                                             int32 width, int32 height, int32 depth)
    {
        return nullptr;
    }
    virtual zadRHICubeMapTexture* CreateCubeMapTexture(const void* const faces[6], int32 wrap, int32 filter,
                                                       int32 format, int32 ignored, int32 width, int32 height)
    {
        return nullptr;
    }
    virtual void BindTexture(zadRHITexture* texture) {}
    virtual void UnbindTexture(zadRHITexture* texture) {}

    // 40-47: buffers and draws.
    virtual zadRHIBuffer* CreateVertexBuffer(const void* data, int32 count, int32 stride, int32 usage)
    {
        return nullptr;
    }
    virtual zadRHIBuffer* CreateIndexBuffer(const void* data, int32 count, int32 indexSize, int32 usage)
    {
        return nullptr;
    }
    virtual zadRHIBuffer* CreatePixelBuffer(const void* data, int32 width, int32 height, int32 format)
    {
        return nullptr;
    }
    virtual zadSharedPtr<zadRHIUniformBuffer>& CreateUniformBuffer(zadSharedPtr<zadRHIUniformBuffer>& out,
                                                                   const char* structName, uint32 size, int32 usage,
                                                                   zadRHIUniformBuffer::GetMemberFunc getMembers)
    {
        return out;
    }
    virtual void DrawArrays(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount, int32 vertexCount,
                            int32 firstVertex)
    {
    }
    virtual void DrawElements(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount,
                              zadRHIBuffer* indexBuffer, int32 indexCount, int32 firstIndex)
    {
    }
    virtual void DrawIndexedVertexBuffer(int32 primitive, zadRHIBuffer* vertexBuffer, zadRHIBuffer* indexBuffer,
                                         const zadRHIVertexAttribute* attributes, int32 attributeCount,
                                         int32 indexCount, int32 firstIndex)
    {
    }
    virtual void DrawInstancedGeometry(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount,
                                       zadRHIBuffer* indexBuffer, int32 instanceCount, int32 indexCount,
                                       int32 firstIndex, int32 instanceOffset)
    {
    }

    // 48-58: render targets, read-back, statistics, queries.
    virtual zadRHIRenderTarget* CreateRenderTarget(int32 width, int32 height, uint32 flags, int32 samples)
    {
        return nullptr;
    }
    virtual void BindRenderTarget(zadRHIRenderTarget* target, uint32 attachmentMask) {}
    // Binds the target, sets the clear colour and clears the buffers the target has.
    virtual void BindRenderTargetAndClear(zadRHIRenderTarget* target, float r, float g, float b, float a,
                                          uint32 attachmentMask);
    virtual void UnbindRenderTarget() {}
    virtual void Flush() {}
    // Copies a rectangle of the source's attachment (or its depth/stencil, by the clear flags) onto
    // the window, unscaled when both rectangles have one size; false when the back end has no such
    // copy and nothing was done (the caller then draws a quad instead).
    virtual bool BlitRenderTarget(zadRHIRenderTarget* source, int32 attachment, uint32 flags, int32 srcX0, int32 srcY0,
                                  int32 dstX0, int32 dstY0, int32 srcX1, int32 srcY1, int32 dstX1, int32 dstY1)
    {
        return false;
    }
    // Copies the window's depth and stencil into texture (a 2-D texture of format RPF_D248 and the
    // window's size, one sample) upside down: row y of the window lands in row height - 1 - y of
    // the texture. A driver that keeps the window's rows top first and a texture's bottom first
    // (Mesa) copies it as plain memory in that order, where the same copy the right way up is a
    // full-window draw. False when the back end has no such copy and nothing was done.
    virtual bool CopyWindowDepthUpsideDown(zadRHITexture* texture) { return false; }
    // Copies the window's picture into *out as RGBA8, bottom row first, tightly packed.
    virtual void ReadPixels(void** out) {}
    // Refreshes and returns the statistics dictionary (counter name -> decimal text).
    virtual zadDict* GetStatistics() { return &m_statistics; }
    virtual zadRHIOcclusionQuery* CreateOcclusionQuery() { return nullptr; }
    virtual zadRHITimerQuery* CreateTimerQuery() { return nullptr; }
    // The current viewport.
    virtual const zadRHIViewport* GetViewport() { return &m_viewport; }

    uint64 GetFrameCounter() const { return m_frameCounter; }

    // Cached render state: the values last passed to the setters.
    bool m_bBlend = false;
    int32 m_blendSrcColor = RBF_SRC_ALPHA;
    int32 m_blendDstColor = RBF_ONE_MINUS_SRC_ALPHA;
    int32 m_blendSrcAlpha = RBF_ZERO;
    int32 m_blendDstAlpha = RBF_ZERO;
    bool m_bDepthTest = false;
    float m_clearDepth = 1.0f;
    int32 m_depthFunc = RCF_LEQUAL;
    int32 m_polygonMode = RPM_FILL;
    int32 m_depthMask = 1;
    bool m_bStencilTest = false;
    uint32 m_stencilWriteMask = 0;
    int32 m_stencilFuncA = RCF_ALWAYS;
    int32 m_stencilFuncB = RCF_ALWAYS;
    int32 m_stencilRef = 0;
    uint32 m_stencilMask = 0xFFFFFFFFu;
    int32 m_stencilOpA[3] = {RSO_KEEP, RSO_KEEP, RSO_KEEP};
    int32 m_stencilOpB[3] = {RSO_KEEP, RSO_KEEP, RSO_KEEP};
    bool m_bCull = true;
    bool m_bScissorTest = false;
    bool m_bMultisample = false;
    int32 m_colorMask = 1;
    int32 m_cullFace = RCULL_BACK;

    // Texture units: the active one and the handle bound on each.
    int32 m_currentUnit = -1;
    uint32 m_boundTextures[MAX_TEXTURE_UNITS] = {};

    // Resource lists.
    zadRHIResourceList m_textures;
    zadRHIResourceList m_occlusionQueries;
    zadRHIResourceList m_timerQueries;
    zadRHIResourceList m_renderTargets;
    zadRHIResourceList m_vertexBuffers;
    zadRHIResourceList m_indexBuffers;
    zadRHIResourceList m_pixelBuffers;
    zadRHIResourceList m_uniformBufferMemory;

    zadDict m_statistics;
    uint64 m_frameCounter = 0;

protected:
    // Sets one statistic to a count.
    void SetStatistic(const char* key, int64 value);
    // Sets the statistics every back end keeps: the number of objects in the buffer, query and
    // render-target lists.
    void SetResourceStatistics();

    zadRHIViewport m_viewport{0, 0, 0, 0};
};

// The device and its capabilities.
class zadRHIContext {
public:
    zadRHIContext() = default;
    virtual ~zadRHIContext() = default;
    zadRHIContext(const zadRHIContext&) = delete;
    zadRHIContext& operator=(const zadRHIContext&) = delete;

    // Makes the device usable, fills the strings and sets the initialised flag; throws
    // zadException with a message on failure.
    virtual void Init() {}
    virtual void Shutdown() {}
    virtual bool SupportsOcclusionQueries() { return false; }
    virtual bool SupportsFramebufferBlit() { return false; }
    // Whether a 3-D pass may draw straight into the window instead of into a target of its own
    // that is then put on the window: the window's framebuffer has a depth buffer of at least 24
    // bits that the pass can clear and test against.
    virtual bool SupportsDrawingIntoWindow() { return false; }
    // Whether zadRHIState::CopyWindowDepthUpsideDown works: the window's depth and stencil are one
    // 24-bit depth, 8-bit stencil buffer (the format of RPF_D248) that the device can copy.
    virtual bool SupportsWindowDepthCopy() { return false; }
    // Whether what a program writes to an output with no colour attachment behind it is dropped
    // as a matter of course, so that a target may leave out an attachment nobody reads. Where it
    // is not (Vulkan asks for an attachment behind every output a pipeline's program writes), a
    // target gives every output of its programs an attachment.
    virtual bool DropsOutputsWithoutAttachment() { return true; }
    virtual bool SupportsAnisotropicFiltering() { return false; }
    // When false, uniform blocks are emulated with plain uniforms.
    virtual bool SupportsUniformBuffers() { return false; }
    virtual bool HasBottomLeftOrigin() { return false; }
    virtual bool IsATI() { return false; }
    virtual bool IsNVIDIA() { return false; }
    virtual bool IsIntel() { return false; }
    // The window lost (true) or regained (false) the focus.
    virtual void SetWindowInactive(bool inactive) {}
    virtual bool IsMesa() { return false; }
    virtual bool IsNouveauOrVMware() { return false; }
    virtual void GetVideoMemory(zadRHIVideoMemory& out) { out = zadRHIVideoMemory{0, 0, 0}; }
    // The largest sample count of a multisampled colour target; 1 when the device has none.
    virtual int32 GetMaxSampleCount() { return 1; }
    // The largest width and height of a 2-D texture; 0 when the device does not say.
    virtual int32 GetMaxTextureSize() { return 0; }

    float GetMaxAnisotropy() const { return m_maxAnisotropy; }
    bool IsInitialized() const { return m_bInitialized; }

    float m_maxAnisotropy = 0.0f;
    bool m_bInitialized = false;
    zadStr m_vendor;
    zadStr m_renderer;
    zadStr m_version;
};

// The shader programs by name. The default program "_default" is built from "progs/default".
class zadRHIShaderManager {
public:
    static constexpr int32 kBuckets = 2048;

    zadRHIShaderManager();
    virtual ~zadRHIShaderManager() = default;
    zadRHIShaderManager(const zadRHIShaderManager&) = delete;
    zadRHIShaderManager& operator=(const zadRHIShaderManager&) = delete;

    // Builds the default program; throws zadException when it has errors.
    virtual void Init() {}
    // Releases every program, the default one included, and empties the name table.
    virtual void Shutdown() {}
    // The program of that name; after Init never null.
    virtual zadRHIShader* FindShader(const char* name) { return nullptr; }
    virtual void BindDefaultShader() {}
    virtual void ReloadShaders() {}

    zadRHIShader* BindedShader() const { return m_pBoundShader; }
    zadRHIShader* GetDefaultShader() const { return m_pDefaultShader; }

    // The bucket of a program name: h = h * 65599 + c over the signed bytes, low 11 bits.
    static uint32 NameBucket(const char* name);
    // The program of that name in the table, or null.
    zadRHIShader* LookUp(const char* name) const;

    zadLinkList<zadResource> m_buckets[kBuckets];
    zadRHIShader* m_pBoundShader = nullptr;
    zadRHIShader* m_pDefaultShader = nullptr;
};

namespace zadRHI {
// The three services; null until a back end's factory sets them.
extern zadRHIContext* cCtx;
extern zadRHIState* cState;
extern zadRHIShaderManager* cShaders;

extern const zadRHIPixelFormatInfo g_pixelFormatInfo[RPF_COUNT];

// Chooses the back end named by r_rhirenderfamily and initialises it, falling back to the other
// registered back ends (rhi/rhiAdapter.h); returns with a working back end or ends the run.
void Initialize();

// Whether the device context exists and has completed its initialisation.
bool IsContextUp();
} // namespace zadRHI
