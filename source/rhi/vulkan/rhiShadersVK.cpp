// The Vulkan shader manager (see rhiShadersVK.h).
#include "rhi/vulkan/rhiShadersVK.h"

#include "framework/exception.h"

void zadRHIShaderManagerVK::Init()
{
    throw zadException("Default shader contains errors");
}

void zadRHIShaderManagerVK::Shutdown()
{
    m_pBoundShader = nullptr;
    m_pDefaultShader = nullptr;
}

zadRHIShader* zadRHIShaderManagerVK::FindShader(const char* name)
{
    return LookUp(name);
}
