// The debug views' render commands and the world pass's GPU timer.
//
// Every step a debug view records goes onto a sub-view's command list as a render command that
// carries copies of what it needs (counted references are moved in and released with the
// command), and runs where render commands run, in list order. While the application is shutting
// down there is no next frame to draw the list: the step runs at once and a null entry (skipped
// when the list runs) takes its place.
#pragma once

#include "framework/refCount.h"
#include "game/model/worldPass.h"
#include "renderer/renderResource.h"

// Whether the application has begun shutting down (its quitting flag).
bool Debug_IsShuttingDown();

// Records fn on list, or runs it at once while shutting down (see above).
template <typename F>
void Debug_AddCommand(zadSubViewCommandList& list, const F& fn)
{
    if (Debug_IsShuttingDown()) {
        fn();
        *list.Add() = nullptr;
        return;
    }
    SubView_AddCommand(list, fn);
}

// The world pass's GPU timer: a global render resource holding one device timer query, made when
// the renderer starts (and again after a restart) and released with the render resources.
class zadGPUTimerQuery : public zadRenderResource {
public:
    // Makes a query through the rendering state; a different one replaces the held one.
    void OnRHIInit() override;
    void OnRHIRelease() override { m_pQuery.Reset(); }

    zadRefCountPtr<zadRHITimerQuery> m_pQuery;
};

// The timer's device query; null before the renderer made it, or when the device has none.
zadRHITimerQuery* GetGPUFrameTimerQuery();
// The resource itself (tests make and release its query with it).
zadGPUTimerQuery& Debug_GetGPUTimerQuery();
