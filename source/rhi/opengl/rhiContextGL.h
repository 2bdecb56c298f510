// The OpenGL back end's device context. The platform layer creates the window and its OpenGL
// 3.2 core context when r_rhirenderfamily is "opengl"; zadRHIContextGL::Init then fills the
// entry-point table (rhi/opengl/glFuncs.h), refuses drivers below OpenGL 3.2, reads the limits
// and the extension list (through glGetStringi: a core profile gives no GL_EXTENSIONS text), sets
// the capability flags the rest of the back end consults and makes the first-start GPU
// configuration choice.
//
// RHIGL_CreateBackend is the "opengl" factory listed in rhi/rhiBackends.cpp.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "rhi/rhi.h"

struct zadCvar;
extern zadCvar r_gl_useUniformBuffers;

class zadRHIContextGL : public zadRHIContext {
public:
    void Init() override;
    void Shutdown() override {}
    bool SupportsOcclusionQueries() override { return m_bOcclusionQueries; }
    bool SupportsFramebufferBlit() override { return m_bFramebufferBlit; }
    bool SupportsDrawingIntoWindow() override { return m_bWindowDepth; }
    bool SupportsWindowDepthCopy() override { return m_bWindowDepthCopy; }
    bool SupportsAnisotropicFiltering() override { return m_bAnisotropicFiltering; }
    bool SupportsUniformBuffers() override { return m_bUniformBuffers; }
    bool HasBottomLeftOrigin() override { return true; }
    bool IsATI() override;
    bool IsNVIDIA() override;
    bool IsIntel() override;
    void SetWindowInactive(bool inactive) override {}
    bool IsMesa() override;
    bool IsNouveauOrVMware() override;
    void GetVideoMemory(zadRHIVideoMemory& out) override;
    int32 GetMaxSampleCount() override { return m_maxSamples > 1 ? m_maxSamples : 1; }
    int32 GetMaxTextureSize() override { return m_maxTextureSize; }

    bool SupportsTimerQueries() const { return m_bTimerQueries; }
    bool SupportsVertexArrayObjects() const { return m_bVertexArrayObjects; }
    // Executes the GPU-specific configuration file on a first start (no "zadengine.cfg").
    void ChooseGPUConfig();

    int32 m_maxTextureUnits = 0;
    int32 m_maxTextureSize = 0;
    int32 m_maxColorAttachments = 0;
    int32 m_maxSamples = 0;

    bool m_bOcclusionQueries = false;
    bool m_bFramebufferBlit = false;
    bool m_bWindowDepth = false;     // the window's framebuffer has a depth buffer of 24 bits or more
    bool m_bWindowDepthCopy = false; // ... of 24 bits with 8 of stencil, and the framebuffer blit
    bool m_bAnisotropicFiltering = false;
    bool m_bUniformBuffers = false;
    bool m_bTimerQueries = false;
    bool m_bVertexArrayObjects = false;
    bool m_bNVXMemoryInfo = false;
    bool m_bATIMemInfo = false;
};

// The vendor tests on a vendor text.
bool GL_IsATIVendor(const char* vendor);
bool GL_IsNVIDIAVendor(const char* vendor);
bool GL_IsIntelVendor(const char* vendor);
bool GL_IsMesaVendor(const char* vendor);
bool GL_IsNouveauOrVMwareVendor(const char* vendor);

// Reads "major.minor" from a version text; both 0 when the text does not start with them.
void GL_ParseVersion(const char* text, int32& major, int32& minor);

// The first-start configuration choice for any context: nothing when "zadengine.cfg" exists;
// otherwise "gpu_high.cfg" for NVIDIA or ATI, "gpu_low.cfg" for Intel, else "gpu_safemode.cfg".
// Returns the file executed, or null.
const char* RHI_ChooseGPUConfig(zadRHIContext& context);

// glGetIntegerv into one integer preset to 0.
int32 GL_GetInteger(uint32 name);

// The driver's extensions, one entry each (glGetStringi over GL_NUM_EXTENSIONS).
void GL_GetExtensions(zadArray<zadStr>& out);
bool GL_HasExtension(const zadArray<zadStr>& extensions, const char* name);

// The AMD GPU association has no counterpart outside WGL: never available here.
bool GL_InitAMDGPUAssociation(const zadArray<zadStr>& extensions);
bool GL_HasAMDGPUAssociation();
uint32 GL_GetAMDGPUMemory();

// The "opengl" back end's factory: creates the three OpenGL singletons once and points the
// three services at them.
void RHIGL_CreateBackend();
