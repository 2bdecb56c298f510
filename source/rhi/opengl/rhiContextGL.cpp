// The OpenGL context: entry points, version check, limits, extensions, capability flags, the
// vendor tests, video memory, "listopenglextensions" and the "opengl" back-end factory.
#include "rhi/opengl/rhiContextGL.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "framework/exception.h"
#include "platform/platformApp.h"
#include "rhi/opengl/glFuncs.h"
#include "rhi/opengl/rhiShadersGL.h"
#include "rhi/opengl/rhiStateGL.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

using namespace zadGL;

ZAD_CVAR_DEFINE(r_gl_useUniformBuffers, "r_gl_useUniformBuffers", "1",
                "Enables OpenGL uniform buffers (requires restart)", CVF_BOOL | CVF_ARCHIVE);

namespace zadGL {
#define ZAD_GL_DEFINE(name, type) type name = nullptr;
ZAD_GL_LIBRARY_FUNCS(ZAD_GL_DEFINE)
ZAD_GL_PROC_FUNCS(ZAD_GL_DEFINE)
#undef ZAD_GL_DEFINE
} // namespace zadGL

namespace {

const char* const kNoWindowContext = "The window has no OpenGL context\n";

const char* const kOpenGLRequired =
    "OpenGL 3.2 is required. Missing vertex attribute array and/or uniform buffer support.\n"
    "Please upgrade your video driver to the manufacturer's latest version.\n";

bool sAMDGPUAssociation = false;

// Looks every entry point of a list up in order, then warns about the missing ones in order.
#define ZAD_GL_LOOKUP(name, type) name = reinterpret_cast<type>(zadPlatform::cApp->GetGLProcAddress(#name));
#define ZAD_GL_WARN_MISSING(name, type)                                             \
    if (name == nullptr) {                                                          \
        zadPlatform::cApp->Warning("zadRHIContextGL::Init: %s not found\n", #name); \
    }

void LoadEntryPoints()
{
    // On Linux the library's own functions come through the same lookup as the later ones
    // (SDL_GL_GetProcAddress over the system's libGL).
    ZAD_GL_LIBRARY_FUNCS(ZAD_GL_LOOKUP)
    ZAD_GL_LIBRARY_FUNCS(ZAD_GL_WARN_MISSING)
}

void LoadProcEntryPoints()
{
    ZAD_GL_PROC_FUNCS(ZAD_GL_LOOKUP)
    ZAD_GL_PROC_FUNCS(ZAD_GL_WARN_MISSING)
}

const char* GLString(GLenum name)
{
    const GLubyte* text = glGetString != nullptr ? glGetString(name) : nullptr;
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

void Cmd_ListOpenGLExtensions_f()
{
    static const uint8 kGreen[4] = {0, 255, 0, 255};
    static const uint8 kCyan[4] = {0, 255, 255, 255};
    zadArray<zadStr> extensions;
    GL_GetExtensions(extensions);
    zadPlatform::cApp->PrintColor(kGreen, "Supported OpenGL extensions:\n");
    zadPlatform::cApp->PrintColor(kGreen, "------------------------------------------------------\n");
    for (uint32 i = 0; i < extensions.Length(); ++i) {
        zadPlatform::cApp->PrintColor(kCyan, "%s\n", extensions[i].c_str());
    }
}

ZAD_CMD_DEFINE(cmdListOpenGLExtensions, "listopenglextensions", Cmd_ListOpenGLExtensions_f);

} // namespace

// ---- helpers ------------------------------------------------------------------------------------------

int32 GL_GetInteger(uint32 name)
{
    GLint value = 0;
    if (glGetIntegerv != nullptr) {
        glGetIntegerv(name, &value);
    }
    return value;
}

namespace {
// The depth (or stencil) bits of the framebuffer bound now (the window's at start-up); 0 when it
// has no such buffer or the driver cannot say.
int32 GL_BoundFramebufferBits(bool stencil)
{
    if (glGetFramebufferAttachmentParameteriv == nullptr || glGetError == nullptr) {
        return 0;
    }
    for (int32 i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    // The window's own framebuffer names its buffers, a framebuffer object its attachment points.
    const bool window = GL_GetInteger(GL_FRAMEBUFFER_BINDING) == 0;
    const GLenum buffer =
        stencil ? (window ? GL_STENCIL : GL_STENCIL_ATTACHMENT) : (window ? GL_DEPTH : GL_DEPTH_ATTACHMENT);
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, buffer, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    GLint bits = 0;
    if (glGetError() == GL_NO_ERROR && type != GL_NONE) {
        glGetFramebufferAttachmentParameteriv(
            GL_FRAMEBUFFER, buffer,
            stencil ? GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE : GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &bits);
    }
    if (glGetError() != GL_NO_ERROR) {
        return 0;
    }
    return bits;
}
} // namespace

void GL_ParseVersion(const char* text, int32& major, int32& minor)
{
    major = 0;
    minor = 0;
    if (text == nullptr) {
        return;
    }
    int a = 0;
    int b = 0;
    const int read = std::sscanf(text, "%d.%d", &a, &b);
    if (read >= 1) {
        major = a;
    }
    if (read >= 2) {
        minor = b;
    }
}

void GL_GetExtensions(zadArray<zadStr>& out)
{
    out.Clear();
    // A core profile answers GL_EXTENSIONS with nothing: the list is read entry by entry.
    if (glGetStringi != nullptr) {
        const int32 count = GL_GetInteger(GL_NUM_EXTENSIONS);
        for (int32 i = 0; i < count; ++i) {
            const GLubyte* name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
            if (name != nullptr && name[0] != 0) {
                out.Push(zadStr(reinterpret_cast<const char*>(name)));
            }
        }
        return;
    }
    const char* text = glGetString != nullptr ? reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)) : nullptr;
    if (text == nullptr) {
        return;
    }
    zadStr::SplitChars(text, out, ' ');
}

bool GL_HasExtension(const zadArray<zadStr>& extensions, const char* name)
{
    for (uint32 i = 0; i < extensions.Length(); ++i) {
        if (std::strcmp(extensions[i].c_str(), name) == 0) {
            return true;
        }
    }
    return false;
}

bool GL_InitAMDGPUAssociation(const zadArray<zadStr>& extensions)
{
    // The association is a WGL extension; X11 drivers never list it, so nothing is looked up.
    if (!GL_HasExtension(extensions, "WGL_AMD_gpu_association")) {
        return false;
    }
    return sAMDGPUAssociation;
}

bool GL_HasAMDGPUAssociation()
{
    return sAMDGPUAssociation;
}

uint32 GL_GetAMDGPUMemory()
{
    return 0;
}

// ---- vendor tests ----------------------------------------------------------------------------------

bool GL_IsATIVendor(const char* vendor)
{
    return vendor != nullptr && std::strstr(vendor, "ATI Technologies") != nullptr;
}

bool GL_IsNVIDIAVendor(const char* vendor)
{
    return vendor != nullptr && strcasecmp(vendor, "NVIDIA Corporation") == 0;
}

bool GL_IsIntelVendor(const char* vendor)
{
    if (vendor == nullptr) {
        return false;
    }
    static const char* const kNames[] = {"INTEL", "Parallels and Intel Inc.", "Intel Open Source Technology Center",
                                         "Intel Inc.", "Intel Corporation"};
    for (const char* name : kNames) {
        if (strcasecmp(vendor, name) == 0) {
            return true;
        }
    }
    return std::strstr(vendor, "Intel") != nullptr;
}

bool GL_IsMesaVendor(const char* vendor)
{
    if (vendor == nullptr) {
        return false;
    }
    return strcasecmp(vendor, "Mesa Project") == 0 || strcasecmp(vendor, "Mesa project: www.mesa3d.org") == 0 ||
           std::strstr(vendor, "Mesa") != nullptr;
}

bool GL_IsNouveauOrVMwareVendor(const char* vendor)
{
    return vendor != nullptr && (strcasecmp(vendor, "nouveau") == 0 || strcasecmp(vendor, "VMware, Inc.") == 0);
}

bool zadRHIContextGL::IsATI()
{
    return GL_IsATIVendor(m_vendor.c_str());
}

bool zadRHIContextGL::IsNVIDIA()
{
    return GL_IsNVIDIAVendor(m_vendor.c_str());
}

bool zadRHIContextGL::IsIntel()
{
    return GL_IsIntelVendor(m_vendor.c_str());
}

bool zadRHIContextGL::IsMesa()
{
    return GL_IsMesaVendor(m_vendor.c_str());
}

bool zadRHIContextGL::IsNouveauOrVMware()
{
    return GL_IsNouveauOrVMwareVendor(m_vendor.c_str());
}

const char* RHI_ChooseGPUConfig(zadRHIContext& context)
{
    if (zadPlatform::cApp->ConfigFileExists(ZAD_APP_CONFIG_FILE)) {
        return nullptr;
    }
    const char* file = "gpu_safemode.cfg";
    if (context.IsNVIDIA() || context.IsATI()) {
        file = "gpu_high.cfg";
    } else if (context.IsIntel()) {
        file = "gpu_low.cfg";
    }
    zadPlatform::cApp->ExecConfigFile(file);
    return file;
}

void zadRHIContextGL::ChooseGPUConfig()
{
    RHI_ChooseGPUConfig(*this);
}

// ---- Init ----------------------------------------------------------------------------------------------

void zadRHIContextGL::Init()
{
    m_bInitialized = false;
    // Only the context made with the window for this back end is ours to use: another context
    // current on the thread (SDL's own, behind the splash window) has its own state and goes away
    // with a window that is not the game's.
    if (!zadPlatform::cApp->IsWindowGLContextCurrent()) {
        throw zadException(kNoWindowContext);
    }
    LoadEntryPoints();

    // The functions Init itself calls must exist; a driver without them cannot be used.
    if (glGetString == nullptr || glGetIntegerv == nullptr || glGetError == nullptr) {
        throw zadException(kOpenGLRequired);
    }

    m_vendor = GLString(GL_VENDOR);
    m_renderer = GLString(GL_RENDERER);
    m_version = GLString(GL_VERSION);
    int32 major = 0;
    int32 minor = 0;
    GL_ParseVersion(m_version.c_str(), major, minor);

    LoadProcEntryPoints();

    const bool requiredPresent = glDisableVertexAttribArray != nullptr && glEnableVertexAttribArray != nullptr &&
                                 glBindAttribLocation != nullptr && glBindBuffer != nullptr &&
                                 glBufferSubData != nullptr && glBindBufferBase != nullptr &&
                                 glUniformBlockBinding != nullptr && glGetUniformBlockIndex != nullptr;
    if (!requiredPresent || major < 3 || (major == 3 && minor < 2)) {
        throw zadException(kOpenGLRequired);
    }

    m_maxTextureSize = GL_GetInteger(GL_MAX_TEXTURE_SIZE);
    // GL_MAX_TEXTURE_UNITS is a compatibility-profile name; a core profile answers with the
    // combined image units.
    m_maxTextureUnits = GL_GetInteger(0x84E2);
    if (glGetError() != GL_NO_ERROR || m_maxTextureUnits == 0) {
        m_maxTextureUnits = GL_GetInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    }
    m_maxColorAttachments = GL_GetInteger(GL_MAX_COLOR_ATTACHMENTS);

    zadPlatformApp* app = zadPlatform::cApp;
    app->Print("GL_VENDOR: %s\n", m_vendor.c_str());
    app->Print("GL_RENDERER: %s\n", m_renderer.c_str());
    app->Print("GL_VERSION: %s\n", m_version.c_str());
    app->Print("GL_MAX_TEXTURE_SIZE: %i\n", m_maxTextureSize);
    app->Print("GL_MAX_TEXTURE_UNITS_ARB: %i\n", m_maxTextureUnits);
    app->Print("GL_MAX_COLOR_ATTACHMENTS: %i\n", m_maxColorAttachments);
    app->Print("GL_MAX_UNIFORM_BUFFER_BINDINGS: %i\n", GL_GetInteger(GL_MAX_UNIFORM_BUFFER_BINDINGS));
    app->Print("GL_MAX_UNIFORM_BLOCK_SIZE: %i\n", GL_GetInteger(GL_MAX_UNIFORM_BLOCK_SIZE));
    app->Print("GL_MAX_VERTEX_UNIFORM_BLOCKS: %i\n", GL_GetInteger(GL_MAX_VERTEX_UNIFORM_BLOCKS));
    app->Print("GL_MAX_FRAGMENT_UNIFORM_BLOCKS: %i\n", GL_GetInteger(GL_MAX_FRAGMENT_UNIFORM_BLOCKS));
    app->Print("GL_MAX_GEOMETRY_UNIFORM_BLOCKS: %i\n", GL_GetInteger(GL_MAX_GEOMETRY_UNIFORM_BLOCKS));
    m_maxSamples = GL_GetInteger(GL_MAX_SAMPLES);
    app->Print("GL_MAX_SAMPLES: %i\n", m_maxSamples);
    app->Print("GL_MAX_TEXTURE_BUFFER_SIZE: %i\n", GL_GetInteger(GL_MAX_TEXTURE_BUFFER_SIZE));
    app->Print("GL_MAX_ARRAY_TEXTURE_LAYERS: %i\n", GL_GetInteger(GL_MAX_ARRAY_TEXTURE_LAYERS));

    zadArray<zadStr> extensions;
    GL_GetExtensions(extensions);

    m_bVertexArrayObjects = major >= 3 || GL_HasExtension(extensions, "GL_ARB_vertex_array_object");
    m_bOcclusionQueries = true;
    m_bTimerQueries = true;
    m_bNVXMemoryInfo = GL_HasExtension(extensions, "GL_NVX_gpu_memory_info");
    m_bATIMemInfo = GL_HasExtension(extensions, "GL_ATI_meminfo");
    if (glGenQueries == nullptr || glDeleteQueries == nullptr || glIsQuery == nullptr || glBeginQuery == nullptr ||
        glEndQuery == nullptr || glGetQueryiv == nullptr || glGetQueryObjectiv == nullptr ||
        glGetQueryObjectuiv == nullptr) {
        m_bOcclusionQueries = false;
        m_bTimerQueries = false;
    }
    GL_InitAMDGPUAssociation(extensions);

    m_bAnisotropicFiltering = GL_HasExtension(extensions, "GL_EXT_texture_filter_anisotropic");
    m_maxAnisotropy = 0.0f;
    if (m_bAnisotropicFiltering && glGetFloatv != nullptr) {
        glGetFloatv(0x84FF, &m_maxAnisotropy);
    }

    m_bUniformBuffers = true;
    if ((GL_GetInteger(GL_CONTEXT_PROFILE_MASK) & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0) {
        m_bUniformBuffers = GL_HasExtension(extensions, "GL_ARB_uniform_buffer_object");
    }
    if (!app->ConfigFileExists(ZAD_APP_CONFIG_FILE) && !IsNVIDIA()) {
        r_gl_useUniformBuffers.Set("0");
        m_bUniformBuffers = false;
    }
    if (!r_gl_useUniformBuffers.GetBool()) {
        m_bUniformBuffers = false;
    }
    m_bFramebufferBlit = glBlitFramebuffer != nullptr;
    const int32 windowDepthBits = GL_BoundFramebufferBits(false);
    m_bWindowDepth = windowDepthBits >= 24;
    // The copy of the window's depth into a texture is a blit of depth and stencil together, which
    // asks for the same formats on both sides: the texture's is 24 and 8 bits.
    m_bWindowDepthCopy = m_bFramebufferBlit && windowDepthBits == 24 && GL_BoundFramebufferBits(true) == 8;

    app->Print("GL_ARB_timer_query = %i\n", m_bTimerQueries ? 1 : 0);
    app->Print("GL_ARB_uniform_buffer_object = %i\n", m_bUniformBuffers ? 1 : 0);
    app->Print("window depth buffer = %i\n", m_bWindowDepth ? 1 : 0);
    app->Print("window depth copy = %i\n", m_bWindowDepthCopy ? 1 : 0);
    app->Print("GL_ARB_occlusion_query = %i\n", m_bOcclusionQueries ? 1 : 0);
    app->Print("GL_NVX_gpu_memory_info = %i\n", m_bNVXMemoryInfo ? 1 : 0);
    app->Print("GL_ATI_meminfo = %i\n", m_bATIMemInfo ? 1 : 0);

    ChooseGPUConfig();

    app->Print("OpenGL Initialized\n");

    const char* title = app->GetWindowTitle();
    zadStr newTitle = title != nullptr ? title : "";
    newTitle += " (OpenGL)";
    app->SetWindowTitle(newTitle.c_str());

    m_bInitialized = true;
}

void zadRHIContextGL::GetVideoMemory(zadRHIVideoMemory& out)
{
    out = zadRHIVideoMemory{0, 0, 0};
    if (m_bNVXMemoryInfo) {
        out.dedicated = uint64(int64(GL_GetInteger(0x9047)) * 1024);
        out.total = uint64(int64(GL_GetInteger(0x9048)) * 1024);
        out.available = uint64(int64(GL_GetInteger(0x9049)) * 1024);
    } else if (m_bATIMemInfo) {
        GLint values[4] = {0, 0, 0, 0};
        if (glGetIntegerv != nullptr) {
            glGetIntegerv(0x87FC, values);
        }
        out.available = uint64(int64(values[0]) * 1024);
        if (GL_HasAMDGPUAssociation()) {
            out.dedicated = out.total = uint64(GL_GetAMDGPUMemory()) * 0x100000u;
        }
    }
}

// ---- the factory ----------------------------------------------------------------------------------

void RHIGL_CreateBackend()
{
    // Made once and kept until the process ends: render resources that are static objects of
    // other files ask the services about the device while they are destroyed at exit, after any
    // function-local static made here would already be gone.
    static zadRHIContextGL* const sContext = new zadRHIContextGL();
    static zadRHIShaderManagerGL* const sShaders = new zadRHIShaderManagerGL();
    static zadRHIStateGL* const sState = new zadRHIStateGL();
    zadRHI::cCtx = sContext;
    zadRHI::cShaders = sShaders;
    zadRHI::cState = sState;
}
