// Render resources: objects that own device objects and follow the device's lifecycle. Every
// global resource links itself into one list at static initialisation; the renderer's start-up,
// restart and shutdown walk it, creating (OnRHIInit) and releasing (OnRHIRelease) the device side.
#pragma once

#include "framework/kstring.h"
#include "framework/linkList.h"
#include "framework/sharedPtr.h"
#include "framework/types.h"
#include "rhi/rhi.h"

#include <atomic>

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

class zadIndexBuffer : public zadVertexBuffer {};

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

// ---- counted resources -------------------------------------------------------------------------------

// Ends a counted resource whose last reference went: on the main thread at once (when its count
// is still 0: ReleaseResource, then delete), from any other thread through a render command.
void Render_DestroyOnRenderThread(zadRenderResource* resource, std::atomic<int32>& refCount);

// A T with an atomic reference count, held through zadRenderResourceRef.
template <typename T>
class zadRenderResourceRefCounted : public T {
public:
    template <typename... Args>
    explicit zadRenderResourceRefCounted(Args&&... args) : T(static_cast<Args&&>(args)...)
    {
    }

    // Destroys the resource on the thread that owns the device, unless a new reference appeared
    // by then.
    static void DestroyOnRenderThread(zadRenderResourceRefCounted* resource)
    {
        Render_DestroyOnRenderThread(resource, resource->m_refCount);
    }

    void AddRef() { m_refCount.fetch_add(1); }
    // The last reference of an initialised resource destroys it on the device's thread; a
    // resource that was never initialised owns no device objects and is deleted at once.
    void ReleaseRef()
    {
        if (m_refCount.fetch_sub(1) != 1) {
            return;
        }
        if (this->m_bInitialized) {
            DestroyOnRenderThread(this);
        } else {
            delete this;
        }
    }

    std::atomic<int32> m_refCount{0};
};

// Holds one counted reference to a render resource through its AddRef / ReleaseRef.
template <typename T>
class zadRenderResourceRef {
public:
    zadRenderResourceRef() = default;
    explicit zadRenderResourceRef(T* resource) { Assign(resource); }
    zadRenderResourceRef(const zadRenderResourceRef& other) { Assign(other.m_pResource); }
    zadRenderResourceRef& operator=(const zadRenderResourceRef& other)
    {
        Assign(other.m_pResource);
        return *this;
    }
    ~zadRenderResourceRef() { Reset(); }
    // Nothing when it already holds resource.
    void Assign(T* resource)
    {
        if (resource == m_pResource) {
            return;
        }
        if (resource != nullptr) {
            resource->AddRef();
        }
        T* old = m_pResource;
        m_pResource = resource;
        if (old != nullptr) {
            old->ReleaseRef();
        }
    }
    void Reset() { Assign(nullptr); }
    T* Get() const { return m_pResource; }
    T* operator->() const { return m_pResource; }
    explicit operator bool() const { return m_pResource != nullptr; }

private:
    T* m_pResource = nullptr;
};

// ---- global shaders --------------------------------------------------------------------------------------

// The program of one name, looked up when the renderer starts and again by "reloadshaders".
class zadShader : public zadRenderResource {
public:
    explicit zadShader(const char* name) : m_name(name) {}
    void OnRHIInit() override;
    void OnRHIRelease() override { m_pShader = nullptr; }
    // Looks the program up again by name.
    void Refresh();
    // Initialised, with a program that has no errors.
    bool IsUsable() const { return m_bInitialized && m_pShader != nullptr && !m_pShader->m_bError; }

    const char* m_name;
    zadRHIShader* m_pShader = nullptr;
};

// ---- uniform blocks ----------------------------------------------------------------------------------------

// The device side of one uniform block; always a static object (a zadGlobalRenderResource).
class zadUniformBufferBase : public zadRenderResource {
public:
    zadUniformBufferBase(const char* structName, uint32 size, zadRHIUniformBuffer::GetMemberFunc getMembers)
        : m_structName(structName), m_dwSize(size), m_pGetMembers(getMembers)
    {
        m_blockNode.SetOwner(this);
        m_blockNode.AddAfter(GetBlockList());
    }
    ~zadUniformBufferBase() override { m_pBuffer.Reset(); }
    // The block resource of that struct name, or null; a small list of its own, so a writer of a
    // block it does not own (the 2-D matrices into "RenderView") needs no walk of every resource.
    static zadUniformBufferBase* Find(const char* structName);
    // The RHI buffer of the named block while it exists, else null.
    static zadRHIUniformBuffer* FindBuffer(const char* structName);
    // Creates the RHI uniform buffer of the block (it replaces the held one).
    void OnRHIInit() override;
    // Drops the RHI uniform buffer.
    void OnRHIRelease() override { m_pBuffer.Reset(); }

    zadSharedPtr<zadRHIUniformBuffer> m_pBuffer;
    zadStr m_structName;
    uint32 m_dwSize;
    zadRHIUniformBuffer::GetMemberFunc m_pGetMembers;

private:
    static zadLinkList<zadUniformBufferBase>& GetBlockList();
    zadLinkList<zadUniformBufferBase> m_blockNode;
};

// The uniform block of struct B: B supplies its byte size and its member-fill function
// (static void GetMembers(zadArray<zadRHIUniformMember>&)).
template <typename B>
class zadUniformBuffer : public zadGlobalRenderResource<zadUniformBufferBase> {
public:
    explicit zadUniformBuffer(const char* structName)
        : zadGlobalRenderResource<zadUniformBufferBase>(structName, uint32(sizeof(B)), &B::GetMembers)
    {
    }
};

// ---- the global-texture list ------------------------------------------------------------------------------

// One statically declared global texture, pushed onto the global-texture list at static
// initialisation; Render_Init creates the textures and Render_Shutdown deletes them.
class zadGlobalTexturePtrBase {
public:
    explicit zadGlobalTexturePtrBase(const char* name);
    virtual ~zadGlobalTexturePtrBase() = default;
    virtual void Create(const char* name) = 0;
    virtual void Destroy() = 0;

    zadGlobalTexturePtrBase* m_pNext = nullptr;
    const char* m_name;
};

// The head of the global-texture list.
zadGlobalTexturePtrBase*& Render_GlobalTextureList();
void Render_CreateGlobalTextures();
void Render_DestroyGlobalTextures();

template <typename T>
class zadGlobalTexturePtr final : public zadGlobalTexturePtrBase {
public:
    explicit zadGlobalTexturePtr(const char* name) : zadGlobalTexturePtrBase(name) {}
    void Create(const char* name) override
    {
        delete m_pTexture;
        m_pTexture = new T(name);
    }
    void Destroy() override
    {
        delete m_pTexture;
        m_pTexture = nullptr;
    }
    T* Get() const { return m_pTexture; }

private:
    T* m_pTexture = nullptr;
};

// Runs "reloadshaders": rebuilds the programs, then points every global shader at the new
// program of its name.
void Render_ReloadShaders();

// Texture resources, the texture manager and the built-in textures live in renderer/texture.h.
#include "renderer/texture.h"
