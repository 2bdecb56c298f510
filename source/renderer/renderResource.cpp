/*
 * Keeps device objects in step with the device context. InitResource lists and flags a resource
 * whether or not the context is up; the flag lets InitAll create the device side later, and again
 * after ReleaseAll. Initialisation asked for on the game thread, and the end of counted resources,
 * can be deferred as render commands. Uniform blocks and global textures have lists of their own,
 * for lookup by name and for bulk creation, while a shader reload walks the main list to look
 * programs up again.
 */
#include "renderer/renderResource.h"

#include "core/cmd.h"
#include "core/engine.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "platform/thread.h"
#include "renderer/renderCommandList.h"

#include <cstring>

//--------------------------------------------------------------------------------------------
// zadRenderResource
//--------------------------------------------------------------------------------------------

zadRenderResource::~zadRenderResource()
{
    // Unlinked first, so no list walk reaches an object being destroyed. The derived parts are
    // already gone here, so a derived class has to release its device side in its own destructor.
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
    // The node stays linked after ReleaseResource, so a second initialisation must not link it
    // again.
    if (m_node.IsEmpty()) {
        m_node.SetOwner(this);
        m_node.AddAfter(GetResourceList());
    }
    if (zadRHI::IsContextUp()) {
        OnRHIInit();
    }
    // Set even when the context is down: InitAll later creates the device side of flagged
    // resources only.
    m_bInitialized = true;
}

void zadRenderResource::BeginInitResource()
{
    if (zad::cEngine->InGameThread()) {
        zadRenderResource* resource = this;
        // InitResource asserts that it is off the game thread, so the call is recorded. The
        // command holds a bare pointer, and the resource must outlive it.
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
    // With the context down the flag stays set, so InitAll still counts the resource as
    // initialised.
    if (zadRHI::IsContextUp()) {
        OnRHIRelease();
        m_bInitialized = false;
    }
}

zadLinkList<zadRenderResource>& zadRenderResource::GetResourceList()
{
    // Built on first use, so static constructors in other source files can link to it whatever
    // order they run in.
    static zadLinkList<zadRenderResource> head;
    return head;
}

void zadRenderResource::ReleaseAll()
{
    zadLinkList<zadRenderResource>& head = GetResourceList();
    for (zadLinkList<zadRenderResource>* node = head.Next(); node != &head;) {
        // Read before the call, so the walk goes on even if the callback unlinks this node.
        zadLinkList<zadRenderResource>* next = node->Next();
        if (zadRenderResource* resource = node->Owner()) {
            // m_bInitialized is left set, which is how InitAll knows what to create again.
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
    // Released before the delete, while the virtual call still reaches the derived OnRHIRelease.
    resource->ReleaseResource();
    delete resource;
}

} // namespace

void Render_DestroyOnRenderThread(zadRenderResource* resource, std::atomic<int32>& refCount)
{
    zadRenderCommandList& commands = Render_GetCommandList();
    if (commands.m_bThreaded && !zadPlatform::cThread->IsInMainThread() && !zadPlatform::cApp->m_quitting) {
        // Captured by address, because the command has to test the count as it is when it runs,
        // not as it was when recorded.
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
    // Without a shader service the pointer becomes null and IsUsable turns false.
    m_pShader = zadRHI::cShaders != nullptr ? zadRHI::cShaders->FindShader(m_name) : nullptr;
}

void zadUniformBufferBase::OnRHIInit()
{
    if (zadRHI::cState == nullptr) {
        return;
    }
    // Built in a local, so the held buffer stays in m_pBuffer until the new one replaces it.
    zadSharedPtr<zadRHIUniformBuffer> created;
    zadRHI::cState->CreateUniformBuffer(created, m_structName.c_str(), m_dwSize, RBOU_DYNAMIC, m_pGetMembers);
    m_pBuffer = created;
}

zadLinkList<zadUniformBufferBase>& zadUniformBufferBase::GetBlockList()
{
    static zadLinkList<zadUniformBufferBase> head;
    return head;
}

zadUniformBufferBase* zadUniformBufferBase::Find(const char* structName)
{
    if (structName == nullptr) {
        return nullptr;
    }
    zadLinkList<zadUniformBufferBase>& head = GetBlockList();
    for (zadLinkList<zadUniformBufferBase>* node = head.Next(); node != &head; node = node->Next()) {
        zadUniformBufferBase* block = node->Owner();
        if (block != nullptr && std::strcmp(block->m_structName.c_str(), structName) == 0) {
            return block;
        }
    }
    return nullptr;
}

zadRHIUniformBuffer* zadUniformBufferBase::FindBuffer(const char* structName)
{
    zadUniformBufferBase* block = Find(structName);
    return block != nullptr && block->m_pBuffer.IsValid() ? block->m_pBuffer.Get() : nullptr;
}

zadGlobalTexturePtrBase*& Render_GlobalTextureList()
{
    static zadGlobalTexturePtrBase* head = nullptr;
    return head;
}

zadGlobalTexturePtrBase::zadGlobalTexturePtrBase(const char* name) : m_name(name)
{
    // Pushed at the front, so the list runs in reverse order of construction: A then B is walked
    // as B, A.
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
    // Objects join the list only in their constructor, so a later Render_CreateGlobalTextures
    // finds none of these.
    Render_GlobalTextureList() = nullptr;
}

void Render_ReloadShaders()
{
    if (zadRHI::cShaders == nullptr) {
        return;
    }
    // Rebuilt before the walk, since each zadShader keeps a plain pointer from its last lookup by
    // name. Nodes without an owner give a null cast and are skipped.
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
