#include "renderer/renderResource.h"

#include "core/engine.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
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
