// zadRHIShaderManagerVK: the Vulkan shader manager. Programs (SPIR-V stages, reflection, layouts)
// do not exist in this back end yet, so there is no default program and Init reports "Default
// shader contains errors": the registry then falls back to another back end once the device has
// come up and gone again.
#pragma once

#include "rhi/rhi.h"

class zadRHIShaderManagerVK final : public zadRHIShaderManager {
public:
    void Init() override;
    void Shutdown() override;
    zadRHIShader* FindShader(const char* name) override;
};
