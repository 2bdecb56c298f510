// A recording RHI for tests of code that draws: a context, a rendering state and a shader
// manager that log every call with its arguments ("state.SetBlendFunc(4,5,0,0)") into one
// shared log, hand out device-less buffers, textures, render targets, queries and uniform
// buffers (with a CPU copy) that live in the state's resource lists, and keep the render state
// the setters were given. It is a test double, never registered in the product; tests install it
// with zadTest::ScopedRecordingRHI, and may derive from its classes to watch more closely.
#pragma once

#include "rhi/rhi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace zadTest {

// A shared, thread-safe log of calls.
class RHICallLog {
public:
    // Appends one entry under the lock, so entries from several threads stand in the order in
    // which they got the lock.
    void Add(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }
    // Formats like printf and stores the result through Add. The attribute lets the compiler check
    // the arguments; its numbers are 2 and 3 because the implicit this counts as argument 1.
    void AddF(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[512];
        va_list args;
        va_start(args, fmt);
        // Text longer than 511 characters is cut to fit and still ends in a zero. A line that may
        // grow longer has to go through Add instead.
        std::vsnprintf(text, sizeof(text), fmt, args);
        va_end(args);
        // Add takes the lock itself. The mutex is not recursive, so this function must not hold it
        // here.
        Add(text);
    }
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // logging.
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Calls whose text starts with prefix.
    std::vector<std::string> Matching(const std::string& prefix) const
    {
        std::vector<std::string> out;
        // Walks the snapshot from Calls, which has released the lock by then; taking the lock here
        // as well would deadlock.
        for (const std::string& call : Calls()) {
            // An entry shorter than the prefix does not match, and an empty prefix matches every
            // entry. "state.Bind" finds both BindTexture and BindRenderTarget lines.
            if (call.compare(0, prefix.size(), prefix) == 0) {
                out.push_back(call);
            }
        }
        return out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }

private:
    // Mutable so that the const reader Calls can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

class RecordingBuffer final : public zadRHIBuffer {
public:
    // The byte count is multiplied as size_t, so large counts do not wrap at 32 bits where size_t
    // is wider. Three elements of 24 bytes give 72 bytes.
    RecordingBuffer(zadRHIResourceList& list, uint32 count, uint32 elementSize, int32 usage, const void* data)
        : zadRHIBuffer(list, count, elementSize, usage), m_bytes(Bytes(data, size_t(count) * elementSize))
    {
        // Handles start at 1, which leaves 0 free to mean "no buffer" in the draw lines. The
        // counter is shared by all recording buffers of the process, so a handle depends on how
        // many were created before it.
        m_handle = ++sNextHandle;
    }
    void* Map(int32 access, bool discard, uint32 length, uint32 offset) override
    {
        // Refuses static buffers, a second Map before Unmap, and an offset past the end. An offset
        // equal to the size passes and yields the end pointer. The length is not checked, so the
        // caller must stay within the buffer.
        if (m_usageType == RBOU_STATIC || m_bMapped || offset > m_bytes.size()) {
            return nullptr;
        }
        m_bMapped = true;
        return m_bytes.data() + offset;
    }
    // Nothing is copied back: Map handed out the storage itself, so the writes are already in
    // m_bytes. This only allows the next Map.
    void Unmap() override { m_bMapped = false; }
    bool IsMapped() const override { return m_bMapped; }

    // This class does not resize the bytes after construction, which keeps the pointer returned by
    // Map valid until the buffer is destroyed.
    std::vector<uint8> m_bytes;
    bool m_bMapped = false;
    static inline int32 sNextHandle = 0;

private:
    // The buffer's bytes: a copy of data (written once, as a device's upload copies it), or zeros.
    static std::vector<uint8> Bytes(const void* data, size_t size)
    {
        // Without data the vector is value-initialised, so reading an unfilled buffer gives zeros
        // and not random bytes.
        if (data == nullptr) {
            return std::vector<uint8>(size);
        }
        const uint8* bytes = static_cast<const uint8*>(data);
        return std::vector<uint8>(bytes, bytes + size);
    }
};

class RecordingUniformBuffer final : public zadRHIUniformBuffer {
public:
    // Starts with size zero bytes. The log is held by reference and must outlive the buffer, which
    // a shared pointer may keep alive longer than the state that created it.
    RecordingUniformBuffer(const char* name, uint32 size, GetMemberFunc getMembers, RHICallLog& log)
        : zadRHIUniformBuffer(name, size, getMembers), m_bytes(size), m_log(log)
    {
    }
    // Writes through this pointer reach m_bytes directly and leave no line in the log; only Update
    // is logged.
    void* Map() override { return m_bytes.data(); }
    void Update(const void* data, uint32 offset, uint32 size) override
    {
        // A size of 0 means the whole buffer. The log line keeps the 0 as it was passed, not the
        // resolved number.
        const uint32 bytes = size != 0 ? size : m_dwSize;
        m_log.AddF("uniform.Update(%s,%u,%u)", m_szStructName.c_str(), offset, size);
        // The sum is taken in 64 bits so that it cannot wrap past the check. An update that does
        // not fit is logged but copies nothing: in a 64-byte buffer, offset 16 with size 0 asks
        // for 16 + 64 = 80 bytes and is dropped.
        if (data != nullptr && uint64(offset) + bytes <= m_bytes.size()) {
            std::memcpy(m_bytes.data() + offset, data, bytes);
        }
    }
    const void* GetData() const override { return m_bytes.data(); }

    std::vector<uint8> m_bytes;

private:
    RHICallLog& m_log;
};

class RecordingState : public zadRHIState {
public:
    explicit RecordingState(RHICallLog& log) : m_log(log) {}

    // Lets a test choose the starting viewport without leaving a line in the log. A later
    // SetViewport overwrites it.
    void SetWindowSize(int32 width, int32 height) { m_viewport = zadRHIViewport{0, 0, width, height}; }

    void Init() override { m_log.Add("state.Init"); }
    void Present() override
    {
        ++m_frameCounter;
        m_log.Add("state.Present");
    }
    void Clear(uint32 flags) override { m_log.AddF("state.Clear(%u)", flags); }
    void Finish() override { m_log.Add("state.Finish"); }
    void SetClearColor(float r, float g, float b, float a) override
    {
        // %g prints up to six significant digits and drops trailing zeros, so 1.0f is logged as 1
        // and 0.1f as 0.1. Expected strings in tests must be written that way.
        m_log.AddF("state.SetClearColor(%g,%g,%g,%g)", r, g, b, a);
    }
    void UnbindAllTextures() override { m_log.Add("state.UnbindAllTextures"); }
    void EnableBlend(bool enable) override
    {
        // Kept in the state as well as logged, so code can read the current setting back. The bool
        // is promoted to int and prints as 0 or 1.
        m_bBlend = enable;
        m_log.AddF("state.EnableBlend(%d)", enable);
    }
    void EnableDepthTest(bool enable) override
    {
        m_bDepthTest = enable;
        m_log.AddF("state.EnableDepthTest(%d)", enable);
    }
    // Logged only; the value is not stored here, so a test has to read it from the log.
    void SetDepthFunc(int32 func) override { m_log.AddF("state.SetDepthFunc(%d)", func); }
    void SetBlendFunc(int32 srcColor, int32 dstColor, int32 srcAlpha, int32 dstAlpha) override
    {
        m_log.AddF("state.SetBlendFunc(%d,%d,%d,%d)", srcColor, dstColor, srcAlpha, dstAlpha);
    }
    void EnableCull(bool enable) override { m_log.AddF("state.EnableCull(%d)", enable); }
    void SetCullFace(int32 face) override { m_log.AddF("state.SetCullFace(%d)", face); }
    void SetPolygonMode(int32 mode) override { m_log.AddF("state.SetPolygonMode(%d)", mode); }
    void SetDepthMask(int32 mask) override { m_log.AddF("state.SetDepthMask(%d)", mask); }
    void SetColorMask(int32 mask) override { m_log.AddF("state.SetColorMask(%d)", mask); }
    void SetStencilMask(uint32 mask) override { m_log.AddF("state.SetStencilMask(%u)", mask); }
    void SetLineWidth(float width) override { m_log.AddF("state.SetLineWidth(%g)", width); }
    void SetDepthRange(float n, float f) override { m_log.AddF("state.SetDepthRange(%g,%g)", n, f); }
    void SetClearDepth(float depth) override { m_log.AddF("state.SetClearDepth(%g)", depth); }
    void SetActiveTextureUnit(int32 unit) override
    {
        // An out-of-range unit leaves the current one selected, which keeps later writes to
        // m_boundTextures in bounds. The call is logged either way.
        if (unit >= 0 && unit < MAX_TEXTURE_UNITS) {
            m_currentUnit = unit;
        }
        m_log.AddF("state.SetActiveTextureUnit(%d)", unit);
    }
    void SetViewport(int32 x, int32 y, int32 width, int32 height) override
    {
        m_viewport = zadRHIViewport{x, y, width, height};
        m_log.AddF("state.SetViewport(%d,%d,%d,%d)", x, y, width, height);
    }
    void EnableScissorTest(bool enable) override { m_log.AddF("state.EnableScissorTest(%d)", enable); }
    void SetScissorRect(int32 x, int32 y, int32 width, int32 height) override
    {
        m_log.AddF("state.SetScissorRect(%d,%d,%d,%d)", x, y, width, height);
    }
    void ResetScissorRect() override { m_log.Add("state.ResetScissorRect"); }
    void EnableStencilTest(bool enable) override { m_log.AddF("state.EnableStencilTest(%d)", enable); }
    void SetClearStencil(int32 value) override { m_log.AddF("state.SetClearStencil(%d)", value); }
    void EnableMultisample(bool enable) override { m_log.AddF("state.EnableMultisample(%d)", enable); }
    void BeginFrame() override { m_log.Add("state.BeginFrame"); }
    void EndFrame() override { m_log.Add("state.EndFrame"); }
    void Suspend() override { m_log.Add("state.Suspend"); }
    void Resume() override { m_log.Add("state.Resume"); }
    void SetStencilFuncOp(int32 funcA, int32 funcB, int32 ref, uint32 mask, int32 failA, int32 depthFailA, int32 passA,
                          int32 failB, int32 depthFailB, int32 passB) override
    {
        m_log.AddF("state.SetStencilFuncOp(%d,%d,%d,%u,%d,%d,%d,%d,%d,%d)", funcA, funcB, ref, mask, failA, depthFailA,
                   passA, failB, depthFailB, passB);
    }
    // Only logged: m_viewport keeps the value last given by SetWindowSize or SetViewport.
    void SetViewportToWindow() override { m_log.Add("state.SetViewportToWindow"); }
    zadRHI1DTexture* Create1DTexture(const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                                     int32 width) override
    {
        // The data pointer is left out of the line, since an address would change from run to run.
        m_log.AddF("state.Create1DTexture(%d,%d,%d,%u,%d)", wrap, filter, format, attributes, width);
        auto* texture = new zadRHI1DTexture(m_textures, data, wrap, filter, format, attributes, width);
        // 1D and 2D textures share this counter. It belongs to the state, so the first texture of
        // a fresh state has handle 1, and 0 stands for "no texture" in the bind lines.
        texture->m_handle = ++m_nextTexture;
        return texture;
    }
    zadRHI2DTexture* Create2DTexture(const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                                     int32 width, int32 height, int32 samples, int32 mipLevels) override
    {
        m_log.AddF("state.Create2DTexture(%d,%d,%d,%u,%d,%d,%d,%d)", wrap, filter, format, attributes, width, height,
                   samples, mipLevels);
        auto* texture =
            new zadRHI2DTexture(m_textures, data, wrap, filter, format, attributes, width, height, samples, mipLevels);
        texture->m_handle = ++m_nextTexture;
        return texture;
    }
    void BindTexture(zadRHITexture* texture) override
    {
        // Follows every call, null included, whereas the per-unit handle below is written only for
        // a real texture. Binding null therefore clears m_pBound but leaves the unit's last handle
        // in place.
        m_pBound = texture;
        if (texture != nullptr && m_currentUnit >= 0 && m_currentUnit < MAX_TEXTURE_UNITS) {
            m_boundTextures[m_currentUnit] = texture->m_handle;
        }
        m_log.AddF("state.BindTexture(%u)", texture != nullptr ? texture->m_handle : 0u);
    }
    void UnbindTexture(zadRHITexture* texture) override
    {
        // Only logged; neither m_pBound nor the unit's handle changes.
        m_log.AddF("state.UnbindTexture(%u)", texture != nullptr ? texture->m_handle : 0u);
    }
    zadRHIBuffer* CreateVertexBuffer(const void* data, int32 count, int32 stride, int32 usage) override
    {
        m_log.AddF("state.CreateVertexBuffer(%d,%d,%d)", count, stride, usage);
        return new RecordingBuffer(m_vertexBuffers, uint32(count), uint32(stride), usage, data);
    }
    zadRHIBuffer* CreateIndexBuffer(const void* data, int32 count, int32 indexSize, int32 usage) override
    {
        m_log.AddF("state.CreateIndexBuffer(%d,%d,%d)", count, indexSize, usage);
        return new RecordingBuffer(m_indexBuffers, uint32(count), uint32(indexSize), usage, data);
    }
    zadRHIBuffer* CreatePixelBuffer(const void* data, int32 width, int32 height, int32 format) override
    {
        m_log.AddF("state.CreatePixelBuffer(%d,%d,%d)", width, height, format);
        // The format indexes the pixel format table unchecked, so it must be a valid entry. A 4 x
        // 2 image at 4 bytes per pixel needs 32 bytes.
        const int32 bytes = width * height * zadRHI::g_pixelFormatInfo[format].bytesPerPixel;
        // Created as 32 one-byte elements in that example, and as dynamic because Map refuses
        // static buffers.
        return new RecordingBuffer(m_pixelBuffers, uint32(bytes), 1, RBOU_DYNAMIC, data);
    }
    // Replaces whatever out held and returns the same reference, so the call can be used as an
    // expression. The usage appears only in the log.
    zadSharedPtr<zadRHIUniformBuffer>& CreateUniformBuffer(zadSharedPtr<zadRHIUniformBuffer>& out,
                                                           const char* structName, uint32 size, int32 usage,
                                                           zadRHIUniformBuffer::GetMemberFunc getMembers) override
    {
        m_log.AddF("state.CreateUniformBuffer(%s,%u,%d)", structName, size, usage);
        out = zadSharedPtr<zadRHIUniformBuffer>(new RecordingUniformBuffer(structName, size, getMembers, m_log));
        return out;
    }
    void DrawArrays(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount, int32 vertexCount,
                    int32 firstVertex) override
    {
        // Of the layouts only the count is logged, not their contents.
        m_log.AddF("state.DrawArrays(%d,%d,%d,%d)", primitive, layoutCount, vertexCount, firstVertex);
    }
    void DrawElements(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount, zadRHIBuffer* indexBuffer,
                      int32 indexCount, int32 firstIndex) override
    {
        m_log.AddF("state.DrawElements(%d,%d,%d,%d,%d)", primitive, layoutCount,
                   indexBuffer != nullptr ? indexBuffer->m_handle : 0, indexCount, firstIndex);
    }
    void DrawIndexedVertexBuffer(int32 primitive, zadRHIBuffer* vertexBuffer, zadRHIBuffer* indexBuffer,
                                 const zadRHIVertexAttribute* attributes, int32 attributeCount, int32 indexCount,
                                 int32 firstIndex) override
    {
        m_log.AddF("state.DrawIndexedVertexBuffer(%d,%d,%d,%d,%d,%d)", primitive,
                   vertexBuffer != nullptr ? vertexBuffer->m_handle : 0,
                   indexBuffer != nullptr ? indexBuffer->m_handle : 0, attributeCount, indexCount, firstIndex);
        // Runs after the draw's own line, so the vertex lines follow the draw they belong to. Each
        // line takes the lock separately, so draws on other threads could put lines in between.
        if (m_bLogVertices) {
            LogDrawnVertices(vertexBuffer, indexBuffer, indexCount, firstIndex);
        }
    }
    void DrawInstancedGeometry(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount,
                               zadRHIBuffer* indexBuffer, int32 instanceCount, int32 indexCount, int32 firstIndex,
                               int32 instanceOffset) override
    {
        m_log.AddF("state.DrawInstancedGeometry(%d,%d,%d,%d,%d,%d,%d)", primitive, layoutCount,
                   indexBuffer != nullptr ? indexBuffer->m_handle : 0, instanceCount, indexCount, firstIndex,
                   instanceOffset);
    }
    void BindRenderTarget(zadRHIRenderTarget* target, uint32 attachmentMask) override
    {
        // The target is logged as an address, which differs between runs; tests should match the
        // text before it. %p requires a void pointer, hence the cast.
        m_log.AddF("state.BindRenderTarget(%p,%u)", static_cast<void*>(target), attachmentMask);
    }
    void UnbindRenderTarget() override { m_log.Add("state.UnbindRenderTarget"); }
    void Flush() override { m_log.Add("state.Flush"); }
    // Nothing is written to out, so the caller's memory keeps its contents.
    void ReadPixels(void** out) override { m_log.Add("state.ReadPixels"); }

    zadRHITexture* m_pBound = nullptr;
    uint32 m_nextTexture = 0;
    // Indexed draws of 24-byte vertices (the batches' layout) also log what they draw: one line
    // "  v x,y,z s,t r,g,b,a" per vertex between the lowest and the highest index used, then
    // "  i ..." with the indices counted from the lowest.
    bool m_bLogVertices = false;

protected:
    // Rebuilds the drawn geometry from the buffers' CPU copies in three steps: read the indices,
    // find their range, then print that range of vertices and the rebased indices. Input it cannot
    // read gives one marker line instead.
    void LogDrawnVertices(zadRHIBuffer* vertexBuffer, zadRHIBuffer* indexBuffer, int32 indexCount, int32 firstIndex)
    {
        // The cast yields null both for a null pointer and for a buffer of another class, so one
        // test below covers both.
        const auto* vertices = dynamic_cast<RecordingBuffer*>(vertexBuffer);
        const auto* indices = dynamic_cast<RecordingBuffer*>(indexBuffer);
        // The order matters: the pointers are tested before they are used, and the signs before
        // the conversion to 64 bits, where a negative number would become huge. Six 2-byte indices
        // from index 6 need (6 + 6) * 2 = 24 bytes.
        if (vertices == nullptr || indices == nullptr || vertices->m_dwElementSize != 24 || indexCount <= 0 ||
            firstIndex < 0 || (indices->m_dwElementSize != 2 && indices->m_dwElementSize != 4) ||
            (uint64(firstIndex) + uint64(indexCount)) * indices->m_dwElementSize > indices->m_bytes.size()) {
            m_log.Add("  (vertices not readable)");
            return;
        }
        std::vector<uint32> drawn(size_t(indexCount), 0);
        for (int32 k = 0; k < indexCount; ++k) {
            const uint8* at = indices->m_bytes.data() + size_t(firstIndex + k) * indices->m_dwElementSize;
            // Two-byte indices are read into a uint16 and then widened; copying them straight into
            // the 32-bit slot would set only half of it. memcpy also avoids any alignment demand
            // on the byte storage.
            if (indices->m_dwElementSize == 2) {
                uint16 index = 0;
                std::memcpy(&index, at, 2);
                drawn[size_t(k)] = index;
            } else {
                std::memcpy(&drawn[size_t(k)], at, 4);
            }
        }
        // The first element exists because an indexCount of 0 or less has already returned.
        uint32 lowest = drawn[0];
        uint32 highest = drawn[0];
        for (uint32 index : drawn) {
            lowest = index < lowest ? index : lowest;
            highest = index > highest ? index : highest;
        }
        // Checking the highest index covers all the lower ones. Index 3 needs 4 * 24 = 96 bytes.
        // In 32 bits a very large index could wrap to a small size and pass.
        if ((uint64(highest) + 1) * 24 > vertices->m_bytes.size()) {
            m_log.Add("  (vertices not readable)");
            return;
        }
        // Visits the whole range, so a vertex that no index uses is printed too if it lies between
        // the two ends.
        for (uint32 index = lowest; index <= highest; ++index) {
            float f[5];
            uint8 rgba[4];
            const uint8* at = vertices->m_bytes.data() + size_t(index) * 24;
            std::memcpy(f, at, sizeof(f));
            // The five floats of position and texture coordinates fill bytes 0 to 19, and the four
            // colour bytes follow at 20 to 23.
            std::memcpy(rgba, at + 20, sizeof(rgba));
            m_log.AddF("  v %g,%g,%g %g,%g %u,%u,%u,%u", f[0], f[1], f[2], f[3], f[4], rgba[0], rgba[1], rgba[2],
                       rgba[3]);
        }
        std::string line = "  i";
        for (uint32 index : drawn) {
            line += ' ';
            // Rebasing makes equal shapes log equally wherever they sit in the buffer: indices 8 9
            // 10 8 10 11 become 0 1 2 0 2 3.
            line += std::to_string(index - lowest);
        }
        // Uses Add because a long index list would be cut by AddF's fixed buffer.
        m_log.Add(line);
    }

    RHICallLog& m_log;
};

class RecordingContext : public zadRHIContext {
public:
    // Marked initialised from the start, so code that checks the flag works without a call to
    // Init.
    explicit RecordingContext(RHICallLog& log) : m_log(log) { m_bInitialized = true; }
    void Init() override
    {
        m_log.Add("ctx.Init");
        m_bInitialized = true;
    }
    // Only logged; m_bInitialized stays true.
    void Shutdown() override { m_log.Add("ctx.Shutdown"); }
    void SetWindowInactive(bool inactive) override { m_log.AddF("ctx.SetWindowInactive(%d)", inactive); }
    void GetVideoMemory(zadRHIVideoMemory& out) override
    {
        // Hands out the figures a test has put in m_memory, which are zeros by default.
        out = m_memory;
        m_log.Add("ctx.GetVideoMemory");
    }

    // This and the two queries below answer from fields a test may set, and they leave no line in
    // the log.
    bool HasBottomLeftOrigin() override { return m_bBottomLeftOrigin; }
    bool SupportsDrawingIntoWindow() override { return m_bDrawIntoWindow; }
    bool SupportsWindowDepthCopy() override { return m_bWindowDepthCopy; }

    zadRHIVideoMemory m_memory{0, 0, 0};
    bool m_bBottomLeftOrigin = false; // window rows counted from the bottom, as OpenGL counts
    bool m_bDrawIntoWindow = false;   // the window has a depth buffer 3-D passes may draw with
    bool m_bWindowDepthCopy = false;  // ... that can be copied into a depth texture

protected:
    RHICallLog& m_log;
};

// What every recording program does: it is loaded at once, logs Bind and becomes its manager's
// bound program, and logs the scalar setters. The kinds below add the setters they watch.
class RecordingShaderBase : public zadRHIShader {
public:
    // bound is the address of the manager's bound-program pointer, not the program itself, so all
    // programs of one manager read and update the same slot. The manager must outlive its
    // programs.
    RecordingShaderBase(zadLinkList<zadResource>& list, const char* name, RHICallLog& log, zadRHIShader** bound)
        : zadRHIShader(list, name), m_log(log), m_ppBound(bound)
    {
        m_bLoaded = true;
    }
    bool Bind() override
    {
        m_log.AddF("shader.Bind(%s)", GetName());
        // Read before the slot is overwritten, or the answer would always be true. The first Bind
        // of a program returns false and an immediate repeat returns true; both are logged.
        const bool already = *m_ppBound == this;
        *m_ppBound = this;
        return already;
    }
    void SetUniformFloat(const char* name, float value) override
    {
        m_log.AddF("shader.SetUniformFloat(%s,%g)", name, value);
    }
    void SetUniformInt(const char* name, int32 value) override
    {
        m_log.AddF("shader.SetUniformInt(%s,%d)", name, value);
    }

protected:
    RHICallLog& m_log;

private:
    zadRHIShader** m_ppBound;
};

// Programs that record their uniforms.
class RecordingShader final : public RecordingShaderBase {
public:
    using RecordingShaderBase::RecordingShaderBase;
    void SetUniformMatrix4(const char* name, const float* data, bool transpose) override
    {
        // The sixteen values are not logged, only the name and the transpose flag.
        m_log.AddF("shader.SetUniformMatrix4(%s,%d)", name, transpose);
    }
    void SetUniformVec4(const char* name, const float v[4]) override
    {
        m_log.AddF("shader.SetUniformVec4(%s,%g,%g,%g,%g)", name, v[0], v[1], v[2], v[3]);
    }
};

class RecordingShaders : public zadRHIShaderManager {
public:
    explicit RecordingShaders(RHICallLog& log) : m_log(log) {}
    // Deletes the programs still held. The call resolves to this class's Shutdown even if a test
    // derives from it, and it writes to the log, so the log must still exist. After an explicit
    // Shutdown the line appears a second time.
    ~RecordingShaders() override { Shutdown(); }
    void Init() override
    {
        m_log.Add("shaders.Init");
        // A repeated Init keeps the existing default program and does not create a second one.
        if (m_pDefaultShader == nullptr) {
            m_pDefaultShader =
                new RecordingShader(m_buckets[NameBucket("_default")], "_default", m_log, &m_pBoundShader);
        }
    }
    void Shutdown() override
    {
        m_log.Add("shaders.Shutdown");
        for (auto& bucket : m_buckets) {
            // The loop ends only because destroying a program takes it out of its bucket. Next is
            // asked afresh each time, as the node just visited is gone with its owner.
            while (!bucket.IsEmpty()) {
                delete bucket.Next()->Owner();
            }
        }
        // Both pointers would dangle after the deletions. Clearing them also lets a later Init
        // build a new default program.
        m_pDefaultShader = nullptr;
        m_pBoundShader = nullptr;
    }
    // Does not return null: a name seen for the first time gets a new program in its bucket, so
    // code under test can ask for any shader. Shutdown deletes these programs, not the caller.
    zadRHIShader* FindShader(const char* name) override
    {
        m_log.AddF("shaders.FindShader(%s)", name);
        if (zadRHIShader* found = LookUp(name)) {
            return found;
        }
        return new RecordingShader(m_buckets[NameBucket(name)], name, m_log, &m_pBoundShader);
    }
    void BindDefaultShader() override
    {
        m_log.Add("shaders.BindDefaultShader");
        if (m_pDefaultShader != nullptr) {
            // Sets the slot directly, so no "shader.Bind" line appears. Before Init there is no
            // default program and the previous one stays bound.
            m_pBoundShader = m_pDefaultShader;
        }
    }
    void ReloadShaders() override { m_log.Add("shaders.ReloadShaders"); }

protected:
    RHICallLog& m_log;
};

// The three recording services and their log.
struct RecordingRHI {
    // Must stay the first member. The services take references to it, and since members are
    // destroyed in reverse order it is still there when the shader manager logs its Shutdown.
    RHICallLog log;
    RecordingContext ctx{log};
    RecordingState state{log};
    RecordingShaders shaders{log};
};

// Installs the three services of rhi (RecordingRHI, or any set with the members ctx, state and
// shaders) for the scope and puts the previous ones back.
class ScopedRecordingRHI {
public:
    // Accepts any type with the three members, so a test can swap in derived classes. The old
    // pointers are saved in the initialiser list, before the body overwrites them. Only addresses
    // are installed, so rhi must outlive this scope.
    template <typename Services>
    explicit ScopedRecordingRHI(Services& rhi)
        : m_ctx(zadRHI::cCtx), m_state(zadRHI::cState), m_shaders(zadRHI::cShaders)
    {
        zadRHI::cCtx = &rhi.ctx;
        zadRHI::cState = &rhi.state;
        zadRHI::cShaders = &rhi.shaders;
    }
    ~ScopedRecordingRHI()
    {
        // Puts back exactly what was found, null included. Nested scopes must end in reverse
        // order, or an outer set's pointers would be restored after that set is gone.
        zadRHI::cCtx = m_ctx;
        zadRHI::cState = m_state;
        zadRHI::cShaders = m_shaders;
    }
    // A copy would restore the saved pointers a second time, possibly over services installed
    // since.
    ScopedRecordingRHI(const ScopedRecordingRHI&) = delete;
    ScopedRecordingRHI& operator=(const ScopedRecordingRHI&) = delete;

private:
    // Borrowed pointers to the previous services; they are not deleted here and must stay valid
    // until the scope ends.
    zadRHIContext* m_ctx;
    zadRHIState* m_state;
    zadRHIShaderManager* m_shaders;
};

} // namespace zadTest
