// The rendering hardware interface as the engine core, the renderer and the platform layer use it:
// the device context, the rendering state and the shader manager, reached through the service
// pointers zadRHI::cCtx, zadRHI::cState and zadRHI::cShaders, and the device objects they hand out.
//
// Every operation of the three interfaces has a harmless default, so code that drives them runs
// before a back end exists (and in tests, which replace the objects with recording ones). The back
// ends register themselves by name; zadRHI::Initialize picks the one named by r_rhirenderfamily
// ("d3d11", "opengl", "vulkan").
#pragma once

#include "framework/types.h"

#include <atomic>

struct zadCvar;

extern zadCvar r_rhirenderfamily;

// A device object shared through counted references. The count is atomic; the last Release
// deletes the object.
class zadRHIRefCounted {
public:
    zadRHIRefCounted() = default;
    virtual ~zadRHIRefCounted() = default;
    zadRHIRefCounted(const zadRHIRefCounted&) = delete;
    zadRHIRefCounted& operator=(const zadRHIRefCounted&) = delete;

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; deletes the object when it was the last. Returns the new count.
    int32 Release()
    {
        const int32 left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    int32 GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

private:
    // A new object carries the one reference its creator hands out.
    std::atomic<int32> m_refCount{1};
};

// A device buffer (vertices or indices).
class zadRHIBuffer : public zadRHIRefCounted {
public:
    int32 m_count = 0;   // elements
    int32 m_stride = 0;  // bytes per element
    int32 m_usage = 0;
};

// A device texture.
class zadRHITexture : public zadRHIRefCounted {
public:
    int32 m_width = 0;   // pixels
    int32 m_height = 0;
};

// A viewport in window pixels.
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

// One entry of the rendering state's statistics table.
struct zadRHIStatEntry {
    const char* name;
    const char* value;
};

enum : uint32 {
    RHI_CLEAR_COLOR = 1,
    RHI_CLEAR_DEPTH = 2,
    RHI_CLEAR_STENCIL = 4,
    RHI_CLEAR_ALL = 7,
};

enum : int32 {
    RHI_PRIMITIVE_TRIANGLES = 0,
};

// Blend factors of SetBlendFunc.
enum : int32 {
    RHI_BLEND_ZERO = 0,
    RHI_BLEND_ONE = 1,
    RHI_BLEND_SRC_ALPHA = 4,
    RHI_BLEND_ONE_MINUS_SRC_ALPHA = 5,
};

// The standard vertex layout: float x, y, z, u, v and RGBA bytes (24 bytes, three attributes).
enum : int32 {
    RHI_VERTEX_FORMAT_STANDARD = 0,
    RHI_VERTEX_STANDARD_ATTRIBUTES = 3,
};

// The rendering state: frames, clears, blending, textures, buffers and draws.
class zadRHIState {
public:
    constexpr zadRHIState() = default;
    virtual ~zadRHIState() = default;
    zadRHIState(const zadRHIState&) = delete;
    zadRHIState& operator=(const zadRHIState&) = delete;

    // Shows the frame drawn last, counts the frame and zeroes the per-frame draw counters.
    virtual void Present() {}
    // Bracket one frame's drawing on the device side.
    virtual void BeginFrame() {}
    virtual void EndFrame() {}
    // Clears colour (1), depth (2) and stencil (4) of the current target.
    virtual void Clear(uint32 flags) {}
    // Waits for the device to finish its queued work.
    virtual void Finish() {}
    // Submits queued device work.
    virtual void Flush() {}
    // The window was minimised / restored.
    virtual void Suspend() {}
    virtual void Resume() {}
    // Reads the current viewport into *out as RGBA, 8 bits a channel (width x height x 4 bytes).
    // The default leaves the buffer as it is.
    virtual void ReadPixels(void** out) {}
    // The current viewport; the default is an empty one.
    virtual const zadRHIViewport* GetViewport() { return &m_viewport; }
    virtual void EnableDepthTest(bool enable) {}
    virtual void EnableBlend(bool enable) {}
    // Blend factors; (4, 5, 0, 0) is source alpha and one minus source alpha.
    virtual void SetBlendFunc(int32 srcColor, int32 dstColor, int32 srcAlpha, int32 dstAlpha) {}
    virtual void SetActiveTextureUnit(int32 unit) {}
    virtual void BindTexture(zadRHITexture* texture) {}
    // A device buffer carrying one reference for the caller; null when none can be made.
    virtual zadRHIBuffer* CreateVertexBuffer(const void* data, int32 count, int32 stride, int32 usage)
    {
        return nullptr;
    }
    // indexSize is 2 or 4.
    virtual zadRHIBuffer* CreateIndexBuffer(const void* data, int32 count, int32 indexSize, int32 usage)
    {
        return nullptr;
    }
    // Draws indexed primitives (0 = triangles); an index count of 0 draws every index.
    virtual void DrawIndexedVertexBuffer(int32 primitive, zadRHIBuffer* vertices, zadRHIBuffer* indices,
                                         int32 vertexFormat, int32 attributeCount, int32 indexCount,
                                         int32 firstIndex)
    {
    }
    // The statistics table: entries and their count.
    virtual int32 GetStatCount() { return 0; }
    virtual zadRHIStatEntry GetStat(int32 index) { return zadRHIStatEntry{"", ""}; }

protected:
    zadRHIViewport m_viewport{0, 0, 0, 0};
};

// The shader manager.
class zadRHIShaderManager {
public:
    constexpr zadRHIShaderManager() = default;
    virtual ~zadRHIShaderManager() = default;
    zadRHIShaderManager(const zadRHIShaderManager&) = delete;
    zadRHIShaderManager& operator=(const zadRHIShaderManager&) = delete;

    virtual void BindDefaultShader() {}
    // Destroys every shader program and the default shader.
    virtual void Shutdown() {}
};

// The device context.
class zadRHIContext {
public:
    constexpr zadRHIContext() = default;
    virtual ~zadRHIContext() = default;
    zadRHIContext(const zadRHIContext&) = delete;
    zadRHIContext& operator=(const zadRHIContext&) = delete;

    // Releases the device.
    virtual void Shutdown() {}
    virtual void GetVideoMemory(zadRHIVideoMemory& out) { out = zadRHIVideoMemory{0, 0, 0}; }
    // The window lost (true) or regained (false) the focus while full screen.
    virtual void SetWindowInactive(bool inactive) {}

    // Set by each back end as the last step of its initialisation.
    bool m_bInitialized = false;
};

// One back end: its name and the function that creates its context, state and shader manager
// and points the three services at them. The function answers false when the device cannot be
// had (then nothing is left pointing at it).
struct zadRHIBackend {
    const char* name;
    bool (*create)();
};

namespace zadRHI {
// The three services; null until zadRHI::Initialize.
extern zadRHIContext* cCtx;
extern zadRHIState* cState;
extern zadRHIShaderManager* cShaders;

// Adds a back end to the registry (static initialisers of the back ends call it). Registering a
// name twice keeps the first.
void RegisterBackend(const zadRHIBackend& backend);
// Forgets every registered back end (tests).
void ClearBackends();

// Chooses the back end named by r_rhirenderfamily and creates its objects, falling back to the
// next registered back end when one fails to start.
void Initialize();

// Whether the device context exists and has completed its initialisation.
bool IsContextUp();
} // namespace zadRHI
