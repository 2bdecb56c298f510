// Render resources: objects that own device objects and follow the device's lifecycle. Every
// global resource links itself into one list at static initialisation; the renderer's start-up,
// restart and shutdown walk it, creating (OnRHIInit) and releasing (OnRHIRelease) the device side.
#pragma once

#include "framework/linkList.h"
#include "framework/types.h"
#include "rhi/rhi.h"

class zadRenderResource {
public:
    // Not initialised; the node is linked to itself with no owner.
    zadRenderResource() = default;
    // Unlinks the node; when initialised and the device context is up, clears the flag.
    virtual ~zadRenderResource();
    zadRenderResource(const zadRenderResource&) = delete;
    zadRenderResource& operator=(const zadRenderResource&) = delete;

    // Creates the device side (empty in the base).
    virtual void OnRHIInit() {}
    // Registers the resource for the device lifecycle: runs OnRHIInit when the context is up and
    // marks the resource initialised.
    virtual void BeginInitResource();
    // Releases the device side (empty in the base).
    virtual void OnRHIRelease() {}

    // Main thread only. Lists the resource (once), runs OnRHIInit when the context is up and
    // marks it initialised; nothing when it already is.
    void InitResource();
    // Main thread only. When initialised and the context is up: OnRHIRelease, then not
    // initialised. The resource stays listed.
    void ReleaseResource();

    // The global render-resource list's head.
    static zadLinkList<zadRenderResource>& GetResourceList();
    // Runs OnRHIRelease on every resource of the global list.
    static void ReleaseAll();
    // Runs OnRHIInit on every initialised resource of the global list (when the context is up).
    static void InitAll();

    bool m_bInitialized = false;
    zadLinkList<zadRenderResource> m_node;
};

// Holds one counted reference to a device buffer, created by the concrete class's OnRHIInit.
class zadVertexBuffer : public zadRenderResource {
public:
    ~zadVertexBuffer() override;
    // Drops the buffer reference (the buffer is deleted with its last reference).
    void OnRHIRelease() override;

    zadRefCountPtr<zadRHIBuffer> m_pBuffer;
};

class zadIndexBuffer : public zadVertexBuffer {
};

// A T that is a static global: it registers itself at static initialisation and releases its
// device side when the process ends.
template <typename T>
class zadGlobalRenderResource : public T {
public:
    template <typename... Args>
    explicit zadGlobalRenderResource(Args&&... args) : T(static_cast<Args&&>(args)...)
    {
        if (!this->m_bInitialized) {
            this->m_node.SetOwner(this);
            this->m_node.AddAfter(zadRenderResource::GetResourceList());
            if (zadRHI::IsContextUp()) {
                this->OnRHIInit();
            }
            this->m_bInitialized = true;
        }
    }
    ~zadGlobalRenderResource() override
    {
        if (this->m_bInitialized && zadRHI::IsContextUp()) {
            this->OnRHIRelease();
            this->m_bInitialized = false;
        }
    }
};

// A resource that may hold a device texture.
class zadTextureRenderResource : public zadRenderResource {
public:
    ~zadTextureRenderResource() override;
    void OnRHIRelease() override;
    // Binds the device texture to the current texture unit; without one, the default texture's
    // (when it exists, is another resource and has one).
    void Bind();

    zadRefCountPtr<zadRHITexture> m_pTexture;
};

// A texture loaded from a fixed image path when the renderer starts and re-created after a video
// restart. OnRHIInit asks the rendering state for a 2-D texture of the image's size (the width
// and height of a PNG file's header; 1 x 1 for a path that is not a readable PNG file, such as the
// built-in "_white"); while the back end makes no textures it keeps a device-less texture object
// of that size.
class zadGlobalTexture : public zadTextureRenderResource {
public:
    explicit zadGlobalTexture(const char* path) : m_path(path) {}
    void OnRHIInit() override;
    const char* GetPath() const { return m_path; }
    // The texture (null when none exists); callers that keep it take a counted reference.
    zadRHITexture* GetTexture();

private:
    const char* m_path;
};

// The white texture "_white" and the default texture "_default".
zadTextureRenderResource* Render_GetWhiteTexture();
zadTextureRenderResource* Render_GetDefaultTexture();
// The mouse cursor's texture "gfx/cursor.png".
zadGlobalTexture* Render_GetCursorTexture();
