// The debug views' shutdown check and the world pass's GPU timer resource.
#include "game/model/debugCommands.h"

#include "platform/platformApp.h"

namespace {
zadGlobalRenderResource<zadGPUTimerQuery> sGPUFrameTimer;
} // namespace

bool Debug_IsShuttingDown()
{
    // Until the application object exists the answer is false, so steps are recorded and not run
    // at once.
    return zadPlatform::cApp != nullptr && zadPlatform::cApp->m_quitting;
}

void zadGPUTimerQuery::OnRHIInit()
{
    if (zadRHI::cState == nullptr) {
        return;
    }
    zadRHITimerQuery* query = zadRHI::cState->CreateTimerQuery();
    // When the state hands back the query already held, the reference is left as it is.
    if (query != m_pQuery.RefType()) {
        m_pQuery.Assign(query);
    }
}

zadRHITimerQuery* GetGPUFrameTimerQuery()
{
    return sGPUFrameTimer.m_pQuery.RefType();
}

zadGPUTimerQuery& Debug_GetGPUTimerQuery()
{
    return sGPUFrameTimer;
}
