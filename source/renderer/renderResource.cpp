#include "renderer/renderResource.h"

#include "core/cmd.h"
#include "core/engine.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "platform/assert.h"
#include "platform/platformApp.h"
#include "platform/thread.h"
#include "renderer/renderCommandList.h"

#include <cstring>

//--------------------------------------------------------------------------------------------
// zadRenderResource
//--------------------------------------------------------------------------------------------

zadRenderResource::~zadRenderResource()
{
    m_node.Remove();
    if (m_bInitialized && zadRHI::IsContextUp()) {
        zadRenderResource::OnRHIRelease();
        m_bInitialized = false;
    }
}

void zadRenderResource::InitResource()
{
    ZAD_ASSERT(!zad::cEngine->InGameThread());
    if (m_bInitialized) {
        return;
    }
    if (m_node.IsEmpty()) {
        m_node.SetOwner(this);
        m_node.AddAfter(GetResourceList());
    }
    if (zadRHI::IsContextUp()) {
        OnRHIInit();
    }
    m_bInitialized = true;
}

void zadRenderResource::BeginInitResource()
{
    if (zad::cEngine->InGameThread()) {
        zadRenderResource* resource = this;
        Render_GetCommandList().Record([resource]() { resource->InitResource(); });
        return;
    }
    InitResource();
}

void zadRenderResource::ReleaseResource()
{
    if (!m_bInitialized) {
        return;
    }
    if (!zadPlatform::cApp->m_quitting) {
        ZAD_ASSERT(!zad::cEngine->InGameThread());
    }
    if (zadRHI::IsContextUp()) {
        OnRHIRelease();
        m_bInitialized = false;
    }
}

zadLinkList<zadRenderResource>& zadRenderResource::GetResourceList()
{
    static zadLinkList<zadRenderResource> head;
    return head;
}

void zadRenderResource::ReleaseAll()
{
    zadLinkList<zadRenderResource>& head = GetResourceList();
    for (zadLinkList<zadRenderResource>* node = head.Next(); node != &head;) {
        zadLinkList<zadRenderResource>* next = node->Next();
        if (zadRenderResource* resource = node->Owner()) {
            resource->OnRHIRelease();
        }
        node = next;
    }
}

void zadRenderResource::InitAll()
{
    if (!zadRHI::IsContextUp()) {
        return;
    }
    zadLinkList<zadRenderResource>& head = GetResourceList();
    for (zadLinkList<zadRenderResource>* node = head.Next(); node != &head;) {
        zadLinkList<zadRenderResource>* next = node->Next();
        zadRenderResource* resource = node->Owner();
        if (resource != nullptr && resource->m_bInitialized) {
            resource->OnRHIInit();
        }
        node = next;
    }
}

//--------------------------------------------------------------------------------------------
// Buffers and textures
//--------------------------------------------------------------------------------------------

zadVertexBuffer::~zadVertexBuffer()
{
    zadVertexBuffer::OnRHIRelease();
}

void zadVertexBuffer::OnRHIRelease()
{
    m_pBuffer.Reset();
}

zadTextureRenderResource::~zadTextureRenderResource()
{
    zadTextureRenderResource::OnRHIRelease();
}

void zadTextureRenderResource::OnRHIRelease()
{
    m_pTexture.Reset();
}

void zadTextureRenderResource::Bind()
{
    if (zadRHI::cState == nullptr) {
        return;
    }
    if (m_pTexture.RefType() != nullptr) {
        zadRHI::cState->BindTexture(m_pTexture.RefType());
        return;
    }
    zadTextureRenderResource* fallback = Render_GetDefaultTexture();
    if (fallback != nullptr && fallback != this && fallback->m_pTexture.RefType() != nullptr) {
        zadRHI::cState->BindTexture(fallback->m_pTexture.RefType());
    }
}

namespace {

uint32 ReadBigEndian32(const uint8* p)
{
    return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | uint32(p[3]);
}

// Width and height from the header chunk of a PNG file in the package file system; false when
// the path names no readable PNG file.
bool ReadPNGSize(const char* path, int32& width, int32& height)
{
    static const uint8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (path == nullptr || zad::cPakFile == nullptr) {
        return false;
    }
    void* data = nullptr;
    const int64 length = zad::cPakFile->ReadFile(path, &data, &zadTaggedMemory::FileHeap);
    if (data == nullptr) {
        return false;
    }
    bool ok = false;
    const uint8* bytes = static_cast<const uint8*>(data);
    // Signature, then the first chunk: length 13, type "IHDR", width, height.
    if (length >= 24 && std::memcmp(bytes, kSignature, 8) == 0 && ReadBigEndian32(bytes + 8) == 13 &&
        std::memcmp(bytes + 12, "IHDR", 4) == 0) {
        const uint32 w = ReadBigEndian32(bytes + 16);
        const uint32 h = ReadBigEndian32(bytes + 20);
        if (w >= 1 && h >= 1 && w <= 0x7FFFFFFFu && h <= 0x7FFFFFFFu) {
            width = int32(w);
            height = int32(h);
            ok = true;
        }
    }
    zadTaggedMemory::Free(data, __FILE__, __LINE__);
    return ok;
}

} // namespace

void zadGlobalTexture::OnRHIInit()
{
    int32 width = 1;
    int32 height = 1;
    ReadPNGSize(m_path, width, height);
    OnRHIRelease();
    zadRHITexture* texture = nullptr;
    if (zadRHI::cState != nullptr) {
        texture = zadRHI::cState->Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, width, height, 1, 1);
    }
    if (texture == nullptr) {
        // The back end makes no textures: a device-less object that carries the size.
        static zadRHIResourceList sDeviceLessTextures;
        texture = new zadRHI2DTexture(sDeviceLessTextures, nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, width,
                                      height, 1, 1);
    }
    m_pTexture = texture;
}

zadRHITexture* zadGlobalTexture::GetTexture()
{
    return m_pTexture.RefType();
}

//--------------------------------------------------------------------------------------------
// The built-in global textures
//--------------------------------------------------------------------------------------------

namespace {
zadGlobalRenderResource<zadGlobalTexture> sWhiteTexture("_white");
zadGlobalRenderResource<zadGlobalTexture> sDefaultTexture("_default");
zadGlobalRenderResource<zadGlobalTexture> sCursorTexture("gfx/cursor.png");
} // namespace

zadTextureRenderResource* Render_GetWhiteTexture()
{
    return &sWhiteTexture;
}

zadTextureRenderResource* Render_GetDefaultTexture()
{
    return &sDefaultTexture;
}

zadGlobalTexture* Render_GetCursorTexture()
{
    return &sCursorTexture;
}

//--------------------------------------------------------------------------------------------
// Counted resources, global shaders, uniform blocks, the global-texture list
//--------------------------------------------------------------------------------------------

namespace {

void DestroyIfUnreferenced(zadRenderResource* resource, std::atomic<int32>& refCount)
{
    // Someone took a new reference since the command was recorded: the resource stays.
    if (refCount.load() != 0) {
        return;
    }
    resource->ReleaseResource();
    delete resource;
}

} // namespace

void Render_DestroyOnRenderThread(zadRenderResource* resource, std::atomic<int32>& refCount)
{
    zadRenderCommandList& commands = Render_GetCommandList();
    if (commands.m_bThreaded && !zadPlatform::cThread->IsInMainThread() && !zadPlatform::cApp->m_quitting) {
        std::atomic<int32>* count = &refCount;
        commands.Record([resource, count]() { DestroyIfUnreferenced(resource, *count); });
        return;
    }
    DestroyIfUnreferenced(resource, refCount);
}

void zadShader::OnRHIInit()
{
    Refresh();
}

void zadShader::Refresh()
{
    m_pShader = zadRHI::cShaders != nullptr ? zadRHI::cShaders->FindShader(m_name) : nullptr;
}

void zadUniformBufferBase::OnRHIInit()
{
    if (zadRHI::cState == nullptr) {
        return;
    }
    zadSharedPtr<zadRHIUniformBuffer> created;
    zadRHI::cState->CreateUniformBuffer(created, m_structName.c_str(), m_dwSize, RBOU_DYNAMIC, m_pGetMembers);
    m_pBuffer = created;
}

zadGlobalTexturePtrBase*& Render_GlobalTextureList()
{
    static zadGlobalTexturePtrBase* head = nullptr;
    return head;
}

zadGlobalTexturePtrBase::zadGlobalTexturePtrBase(const char* name) : m_name(name)
{
    zadGlobalTexturePtrBase*& head = Render_GlobalTextureList();
    m_pNext = head;
    head = this;
}

void Render_CreateGlobalTextures()
{
    for (zadGlobalTexturePtrBase* p = Render_GlobalTextureList(); p != nullptr; p = p->m_pNext) {
        p->Create(p->m_name);
    }
}

void Render_DestroyGlobalTextures()
{
    for (zadGlobalTexturePtrBase* p = Render_GlobalTextureList(); p != nullptr; p = p->m_pNext) {
        p->Destroy();
    }
    Render_GlobalTextureList() = nullptr;
}

void Render_ReloadShaders()
{
    if (zadRHI::cShaders == nullptr) {
        return;
    }
    zadRHI::cShaders->ReloadShaders();
    zadLinkList<zadRenderResource>& head = zadRenderResource::GetResourceList();
    for (zadLinkList<zadRenderResource>* node = head.Next(); node != &head; node = node->Next()) {
        if (zadShader* shader = dynamic_cast<zadShader*>(node->Owner())) {
            shader->OnRHIInit();
        }
    }
}

namespace {
void Cmd_ReloadShaders_f()
{
    Render_ReloadShaders();
}
} // namespace

ZAD_CMD_DEFINE(cmdReloadShaders, "reloadshaders", Cmd_ReloadShaders_f);
