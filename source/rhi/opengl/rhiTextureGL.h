// The OpenGL back end's textures (1-D, 2-D with its multisample form, 3-D and cube maps) and its
// timer queries. Each texture creates its OpenGL object in the constructor, on the active unit,
// and deletes it in the destructor after unbinding it from every unit that holds it. Pixel
// formats, wrap modes and filters are translated by the GL_* functions below; the same filter is
// set for magnification and minification.
//
// Creation leaves the active unit's texture record cleared (the unit's binding of the new
// texture's target was changed behind the record's back), so the next BindTexture of any texture
// on that unit reaches OpenGL.
#pragma once

#include "rhi/rhi.h"

// The OpenGL forms of a pixel format: internal format, pixel format, component type.
struct zadGLPixelFormat {
    uint32 internalFormat;
    uint32 format;
    uint32 type;
};
zadGLPixelFormat GL_PixelFormat(int32 format);
uint32 GL_TextureWrap(int32 wrap);
uint32 GL_TextureFilter(int32 filter);
// The OpenGL target of a texture (GL_TEXTURE_2D_MULTISAMPLE for a 2-D texture of several samples).
uint32 GL_TextureTarget(const zadRHITexture* texture);
// The largest sample count the device takes for a texture or render buffer of that format.
int32 GL_MaxSamples(int32 format);

class zadRHI1DTextureGL final : public zadRHI1DTexture {
public:
    zadRHI1DTextureGL(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter, int32 format,
                      uint32 attributes, int32 width);
    ~zadRHI1DTextureGL() override;

    void SetSampling(int32 wrap, int32 filter) override;
    void ReadPixels(void** out) override;
    void Update(const void* data, int32 x, int32 width) override;
};

class zadRHI2DTextureGL final : public zadRHI2DTexture {
public:
    zadRHI2DTextureGL(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter, int32 format,
                      uint32 attributes, int32 width, int32 height, int32 samples, int32 mipLevels);
    ~zadRHI2DTextureGL() override;

    void SetSampling(int32 wrap, int32 filter) override;
    void ReadPixels(void** out) override;
    void Update(const void* data, int32 x, int32 y, int32 width, int32 height) override;
    void CopyFromFramebuffer(zadRHIRenderTarget* source, int32 attachment, int32 x, int32 y) override;
    // The window's depth and stencil copied in upside down (zadRHIState::CopyWindowDepthUpsideDown):
    // the texture's storage made on first use, and a framebuffer of its own with the texture as its
    // depth and stencil, kept for the next copy.
    bool CopyWindowDepthUpsideDown();

    // Sets the texture's anisotropy from r_rhimaxanisotropic when its filter is RTF_ANISOTROPIC;
    // acts on the texture bound to GL_TEXTURE_2D on the active unit.
    void ApplyAnisotropy();

    int32 m_anisotropy = 0;
    uint32 m_windowDepthFramebuffer = 0; // the framebuffer CopyWindowDepthUpsideDown copies into
    bool m_bDepthStorage = false;        // the depth and stencil storage is made
};

class zadRHI3DTextureGL final : public zadRHI3DTexture {
public:
    zadRHI3DTextureGL(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter, int32 format, int32 width,
                      int32 height, int32 depth);
    ~zadRHI3DTextureGL() override;

    void ReadPixels(void** out) override { *out = nullptr; }
    void Update(const void* data, int32 x, int32 y, int32 z, int32 width, int32 height, int32 depth) override;
};

class zadRHICubeMapTextureGL final : public zadRHICubeMapTexture {
public:
    zadRHICubeMapTextureGL(zadRHIResourceList& list, const void* const faces[6], int32 filter, int32 format,
                           int32 width, int32 height);
    ~zadRHICubeMapTextureGL() override;

    void ReadPixels(void** out) override { *out = nullptr; }
    void Update(int32 x, int32 y, int32 z, const void* data) override;
};

class zadRHITimerQueryGL final : public zadRHITimerQuery {
public:
    explicit zadRHITimerQueryGL(zadRHIResourceList& list);
    ~zadRHITimerQueryGL() override;

    void BeginQuery() override;
    void EndQuery() override;
    double GetElapsedTime() override;
    bool IsResultPending() override;

    bool m_bResultOutstanding = false;
    bool m_bCreated = false;
    uint32 m_query = 0;
};
