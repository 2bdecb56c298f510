// The renderer's start-up, video restart, shutdown and frame steps.
#include "framework/delegate.h"
#include "math/matrix.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderResource.h"
#include "renderer/renderTargetCache.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"

namespace {

// Runs OnRHIInit on every listed resource, initialised or not.
void InitEveryResource()
{
    zadLinkList<zadRenderResource>& head = zadRenderResource::GetResourceList();
    for (zadLinkList<zadRenderResource>* node = head.Next(); node != &head;) {
        zadLinkList<zadRenderResource>* next = node->Next();
        if (zadRenderResource* resource = node->Owner()) {
            resource->OnRHIInit();
        }
        node = next;
    }
}

// The render view's projection and model-view matrices back to identity.
void ResetViewMatrices()
{
    zadRender::cRenderer->SetProjectionMatrix(zadMatrix());
    zadRender::cRenderer->SetModelViewMatrix(zadMatrix());
}

void FlushWhenThreaded()
{
    zadRenderCommandList& commands = Render_GetCommandList();
    if (commands.m_bThreaded) {
        commands.FlushCommands();
    }
}

// Before the window goes in a video restart.
void ReleaseDevice()
{
    FlushWhenThreaded();
    Render_GetCommandList().DiscardCommands();
    if (zadRHI::cState != nullptr) {
        zadRHI::cState->Finish();
        zadRHI::cState->Flush();
        zadRHI::cState->Present();
    }
    zadRenderResource::ReleaseAll();
}

// After the new window exists.
void RecreateDevice()
{
    if (zadRHI::cShaders != nullptr) {
        zadRHI::cShaders->Shutdown();
    }
    if (zadRHI::cCtx != nullptr) {
        zadRHI::cCtx->Shutdown();
    }
    zadRHI::Initialize();
    Render_Restart();
}

} // namespace

void Render_Init()
{
    PlatformApp_SetVideoDeviceHooks(zadVideoDeviceHooks{&ReleaseDevice, &RecreateDevice});

    Render_GetCommandList().Init();
    zadDelegateTable::GetRender().Execute("OnInit");
    Render_CreateGlobalTextures();
    // Global textures are listed resources too: the walk below gives them their device side.
    InitEveryResource();
    if (zadRHI::cShaders != nullptr) {
        zadRHI::cShaders->BindDefaultShader();
    }
    ResetViewMatrices();
    FlushWhenThreaded();
}

void Render_Shutdown()
{
    zadPlatform::cApp->Print("Shutting down renderer\n");
    zadDelegateTable::GetRender().Execute("OnShutdown");
    zadRenderResource::ReleaseAll();
    Render_DestroyGlobalTextures();
}

void Render_Restart()
{
    zadPlatform::cApp->Print("Restarting renderer\n");
    zadDelegateTable::GetRender().Execute("OnRestart");
    Render_GetCommandList().DiscardCommands();
    zadRender::cTextureManager->ReloadTextures();
    zadRenderResource::InitAll();
    // As at start-up, the default program is bound before the view's uniform block is written.
    if (zadRHI::cShaders != nullptr) {
        zadRHI::cShaders->BindDefaultShader();
    }
    ResetViewMatrices();
    FlushWhenThreaded();
    zadDelegateTable::GetRender().Execute("OnPostRestart");
}

void Render_PostFrame()
{
    RTCache_AgeAll();
    zadDelegateTable::GetRender().Execute("OnPostFrame");
}

void Render_EndFrame()
{
    if (zadRHI::cState != nullptr) {
        zadRHI::cState->Present();
    }
    Render_GetCommandList().SwapFrameData();
    Render_PostFrame();
}

void Render_Suspend()
{
    zadPlatform::cApp->Print("Suspending renderer\n");
    FlushWhenThreaded();
    if (zadRHI::cState != nullptr) {
        zadRHI::cState->Suspend();
    }
}

void Render_Resume()
{
    zadPlatform::cApp->Print("Resuming renderer\n");
    if (zadRHI::cState != nullptr) {
        zadRHI::cState->Resume();
    }
}
