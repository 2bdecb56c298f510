// Textures of the renderer: zadTextureRenderResource (a counted render resource that owns one
// 2-D RHI texture and remembers its sizes, wrap, filter and format under a name), the texture
// manager that finds textures by upper-cased name and creates them from image files, images,
// pixels or nothing, and the built-in textures ("_default", the one-colour textures and the
// textures of fixed image paths such as "gfx/loading.png").
//
// Threads: textures are asked for on the game thread and on the main thread. Device textures are
// made only on the main thread: a creation asked for elsewhere travels there as a render
// command, which holds a counted reference to the texture. The manager's two name tables are
// guarded by one lock. Callers that keep a texture hold it in a zadRenderResourceRef; the last
// reference destroys it on the render side, and its destructor takes its name out of the tables.
#pragma once

#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "framework/sharedPtr.h"
#include "framework/types.h"
#include "renderer/renderResource.h"
#include "rhi/rhi.h"

#include <atomic>
#include <mutex>

class zadImage;

// A resource that may hold a device texture.
class zadTextureRenderResource : public zadRenderResource {
public:
    zadTextureRenderResource() = default;
    // Unless the application is shutting down, takes this texture (by name and pointer) out of
    // the manager's tables; drops the device texture.
    ~zadTextureRenderResource() override;
    void OnRHIRelease() override;

    // Binds the device texture to the current texture unit; without one, the default texture's
    // (when it exists, is another resource and has one).
    void Bind();
    // With pixels: records wrap, filter, the picture and storage sizes and the format (RGBA8 with
    // alpha, else RGB8) and makes a device texture of the storage. Without: takes the default
    // texture's sizes, format, wrap, filter and device texture.
    void CreateFromImage(const zadImage& image, int32 wrap, int32 filter);
    void CreateFromPixels(const void* pixels, int32 width, int32 height, int32 format, int32 wrap, int32 filter);
    void CreateEmpty(int32 width, int32 height, int32 format, int32 wrap, int32 filter);
    // Upper-cases m_name and enters the texture in the manager under it.
    void Register();

    // Counted references (zadRenderResourceRef). The last release destroys the texture on the
    // thread that owns the device.
    void AddRef() { m_refCount.fetch_add(1); }
    void ReleaseRef();
    int32 GetRefCount() const { return m_refCount.load(); }

    // Any thread: the picture's width and height as they were last published (the picture sizes,
    // or the storage sizes where the picture has none; 0 before the first) and whether the
    // texture has been made (its pixels, or the default texture's in their place, handed to the
    // device side). The sizes are written where the texture is made, often inside a render
    // command; the fields above belong to that side.
    void GetPublishedPicture(int32& width, int32& height, bool& made) const;
    // Any thread: the same publication's sizes as the fields above held them: the picture's (0
    // where the texture records none) and the storage's.
    struct zadPublishedSizes {
        int32 m_iPictureWidth = 0;
        int32 m_iPictureHeight = 0;
        int32 m_iWidth = 0;
        int32 m_iHeight = 0;
    };
    zadPublishedSizes GetPublishedSizes() const;

    zadRefCountPtr<zadRHITexture> m_pTexture;
    int32 m_pictureWidth = 0;
    int32 m_pictureHeight = 0;
    int32 m_width = 0;
    int32 m_height = 0;
    int32 m_wrap = RTW_CLAMP;
    int32 m_filter = RTF_LINEAR;
    int32 m_format = RPF_RGBA8;
    zadStr m_name;
    // Made by the texture manager on the heap: deleted with its last reference.
    bool m_bManaged = false;

protected:
    void SetDeviceTexture(zadRHITexture* texture);
    // Publishes the picture sizes of the fields above, with made (see GetPublishedPicture).
    void PublishPicture(bool made);
    std::atomic<int32> m_refCount{0};

private:
    friend class zadTextureManagerLocal;
    mutable std::mutex m_publishedMutex;
    int32 m_publishedWidth = 0;    // under m_publishedMutex
    int32 m_publishedHeight = 0;   // under m_publishedMutex
    bool m_bPublishedMade = false; // under m_publishedMutex
    zadPublishedSizes m_published; // under m_publishedMutex
};

typedef zadRenderResourceRef<zadTextureRenderResource> zadTextureRef;

// Pixels shared between a caller and a queued texture creation.
typedef zadSharedPtr<uint8> zadPixelBuffer;

// The texture manager. Every operation has a harmless default.
class zadTextureManager {
public:
    virtual ~zadTextureManager() = default;
    virtual void AddTexture(const char* name, zadTextureRenderResource* texture) {}
    virtual void AddFileTexture(const char* name, zadTextureRenderResource* texture) {}
    virtual void RemoveTexture(const zadStr& name) {}
    virtual void ReloadTextures() {}
    virtual zadTextureRenderResource* LoadTexture(const zadStr& name, int32 wrap, int32 filter) { return nullptr; }
    virtual zadTextureRenderResource* CreateTextureFromPixels(const zadPixelBuffer& pixels, const zadStr& name,
                                                              int32 width, int32 height, int32 format, int32 wrap,
                                                              int32 filter)
    {
        return nullptr;
    }
    virtual zadTextureRenderResource* CreateTextureFromImage(const zadImage& image, const zadStr& name, int32 wrap,
                                                             int32 filter)
    {
        return nullptr;
    }
    virtual zadTextureRenderResource* CreateEmptyTexture(const zadStr& name, int32 width, int32 height, int32 format,
                                                         int32 wrap, int32 filter)
    {
        return nullptr;
    }
};

class zadTextureManagerLocal : public zadTextureManager {
public:
    typedef zadHashTable<zadStr, zadTextureRenderResource*> Table;

    // Enters the texture under name (given upper-case) unless the name is there already.
    void AddTexture(const char* name, zadTextureRenderResource* texture) override;
    // Enters the texture in the file list when the name is not in the main table.
    void AddFileTexture(const char* name, zadTextureRenderResource* texture) override;
    // Removes the name from both tables (nothing while the application shuts down).
    void RemoveTexture(const zadStr& name) override;
    // Main thread, after a video restart: empties the main table and reloads every file
    // texture from its file.
    void ReloadTextures() override;
    // The texture of that name (any case), loading it from its file on first use. A missing or
    // refused file gives a registered texture that looks like "_default" and is not tried again.
    zadTextureRenderResource* LoadTexture(const zadStr& name, int32 wrap, int32 filter) override;
    zadTextureRenderResource* CreateTextureFromPixels(const zadPixelBuffer& pixels, const zadStr& name, int32 width,
                                                      int32 height, int32 format, int32 wrap, int32 filter) override;
    zadTextureRenderResource* CreateTextureFromImage(const zadImage& image, const zadStr& name, int32 wrap,
                                                     int32 filter) override;
    zadTextureRenderResource* CreateEmptyTexture(const zadStr& name, int32 width, int32 height, int32 format,
                                                 int32 wrap, int32 filter) override;

    // Takes texture (by name and pointer) out of both tables; the destructor's step.
    void Forget(const zadStr& name, zadTextureRenderResource* texture);
    // The texture in the main table under the upper-cased name, or null.
    zadTextureRenderResource* Find(const char* name);
    uint64 CountFileTextures();

    // The name as the tables key it: ASCII letters upper-cased.
    static zadStr Key(const char* name);

private:
    // A new named texture in the main table (and the file list), initialised as a resource.
    zadTextureRenderResource* NewTexture(const zadStr& key, bool fileTexture);
    // The texture of that name (any case) when there is one; else a new one entered under it
    // (made is then true) for the caller to give pixels.
    zadTextureRenderResource* FindOrAddNamed(const zadStr& name, bool& made);

    std::recursive_mutex m_lock;
    Table m_textures;
    Table m_fileTextures;
};

namespace zadRender {
// The texture manager (a static zadTextureManagerLocal).
extern zadTextureManagerLocal* cTextureManager;
} // namespace zadRender

// ---- built-in textures ----------------------------------------------------------------------

// "_default": a 64 x 64 checkerboard of four 32 x 32 squares, top-left and bottom-right
// (0, 255, 255, 255), the others white; repeat, nearest.
class zadDefaultTexture : public zadTextureRenderResource {
public:
    void OnRHIInit() override;
};

// A 4 x 4 texture of one opaque colour under a name; clamp, nearest.
class zadColorTexture : public zadTextureRenderResource {
public:
    zadColorTexture(const char* name, uint8 r, uint8 g, uint8 b) : m_colorName(name), m_rgb{r, g, b} {}
    void OnRHIInit() override;

private:
    const char* m_colorName;
    uint8 m_rgb[3];
};

// A texture loaded from a fixed image path when the renderer starts and again after a video
// restart, under its upper-cased path. A missing file leaves it without a device texture (it
// binds the default texture).
class zadGlobalTexture : public zadTextureRenderResource {
public:
    explicit zadGlobalTexture(const char* path, int32 wrap = RTW_CLAMP, int32 filter = RTF_LINEAR)
        : m_path(path), m_globalWrap(wrap), m_globalFilter(filter)
    {
    }
    void OnRHIInit() override;
    const char* GetPath() const { return m_path; }
    // The device texture (null when none exists); callers that keep it take a counted reference.
    zadRHITexture* GetTexture() { return m_pTexture.RefType(); }

private:
    const char* m_path;
    int32 m_globalWrap;
    int32 m_globalFilter;
};

// The built-in textures.
zadTextureRenderResource* Render_GetDefaultTexture();
zadTextureRenderResource* Render_GetWhiteTexture();
zadTextureRenderResource* Render_GetBlackTexture();
// The loading-screen picture "gfx/loading.png" and the mouse cursor "gfx/cursor.png".
zadGlobalTexture* Render_GetLoadingTexture();
zadGlobalTexture* Render_GetCursorTexture();
