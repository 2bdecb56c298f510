// OpenGL textures, the state's texture creators and texture-unit bookkeeping, and timer queries.
#include "rhi/opengl/rhiTextureGL.h"

#include "core/cvar.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "rhi/opengl/glFuncs.h"
#include "rhi/opengl/rhiContextGL.h"
#include "rhi/opengl/rhiRenderTargetGL.h"
#include "rhi/opengl/rhiStateGL.h"

#include <algorithm>

using namespace zadGL;

// ---- translation tables ----------------------------------------------------------------------------

zadGLPixelFormat GL_PixelFormat(int32 format)
{
    // Maps an engine format to the internal format, pixel layout and component type that the
    // upload, read-back and copy calls below take. An unknown format falls back to RGBA8, which
    // matches the 4 bytes per pixel BytesPerPixel reports for an index outside its table, so the
    // pointer arithmetic of an upload agrees with what OpenGL reads.
    switch (format) {
    case RPF_RGB8:
        return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE};
    case RPF_RGBA8:
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case RPF_R8:
        return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case RPF_RG8:
        return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case RPF_RGBA16F:
        return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case RPF_R16F:
        return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case RPF_RG16F:
        return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
    case RPF_RGBA32F:
        return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case RPF_R32F:
        return {GL_R32F, GL_RED, GL_FLOAT};
    case RPF_RG32F:
        return {GL_RG32F, GL_RG, GL_FLOAT};
    case RPF_D16:
        return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_HALF_FLOAT};
    case RPF_D32F:
        return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
    case RPF_D248:
        return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT};
    case RPF_D32F8:
        return {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT};
    default:
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    }
}

uint32 GL_TextureWrap(int32 wrap)
{
    // Any value other than clamp or mirrored repeat wraps by plain repeat.
    switch (wrap) {
    case RTW_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case RTW_MIRROREDREPEAT:
        return GL_MIRRORED_REPEAT;
    default:
        return GL_REPEAT;
    }
}

uint32 GL_TextureFilter(int32 filter)
{
    // The nearest mipmap filter folds into plain nearest, and everything else, anisotropic
    // included, becomes linear. Anisotropy is a separate texture parameter, set by
    // ApplyAnisotropy.
    return filter == RTF_NEAREST || filter == RTF_NEARESTMIPMAP ? GL_NEAREST : GL_LINEAR;
}

uint32 GL_TextureTarget(const zadRHITexture* texture)
{
    // The accessors act as a type test: the one matching the texture's kind returns non-null. What
    // is left is treated as 2-D.
    if (texture->Get1DTexture() != nullptr) {
        return GL_TEXTURE_1D;
    }
    if (texture->Get3DTexture() != nullptr) {
        return GL_TEXTURE_3D;
    }
    if (texture->GetCubeMapTexture() != nullptr) {
        return GL_TEXTURE_CUBE_MAP;
    }
    const zadRHI2DTexture* texture2D = texture->Get2DTexture();
    // The sample count decides the target, so m_samples must hold the count the texture was really
    // created with. The 2-D constructor writes its clamped value back for this reason.
    return texture2D != nullptr && texture2D->m_samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
}

namespace {

bool IsDepthFormatGL(int32 format)
{
    // The range check keeps a bad format from indexing outside the table; such a format counts as
    // colour, in line with the RGBA8 fallback of GL_PixelFormat.
    return format >= 0 && format < RPF_COUNT && zadRHI::g_pixelFormatInfo[format].bDepth;
}

int32 BytesPerPixel(int32 format)
{
    return format >= 0 && format < RPF_COUNT ? zadRHI::g_pixelFormatInfo[format].bytesPerPixel : 4;
}

// Creation binds the new texture on the active unit and then binds 0 to its target: the unit's
// record no longer tells what OpenGL has bound there.
void ForgetActiveUnitBinding()
{
    zadRHIStateGL* state = RHIGL_GetState();
    if (state != nullptr && state->m_currentUnit >= 0 && state->m_currentUnit < MAX_TEXTURE_UNITS) {
        state->m_boundTextures[state->m_currentUnit] = 0;
    }
}

uint32 GenTexture()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    ZAD_ASSERT(name != 0 && "m_texid != 0");
    return name;
}

void DeleteTexture(zadRHITexture* texture)
{
    // Unbinding comes first because UnbindTextureEverywhere finds the units by m_handle and
    // returns at once when it is 0. A unit record left behind could also match a later texture,
    // since OpenGL may hand out a deleted name again.
    if (zadRHIStateGL* state = RHIGL_GetState()) {
        state->UnbindTextureEverywhere(texture);
    }
    if (texture->m_handle != 0) {
        const GLuint name = texture->m_handle;
        glDeleteTextures(1, &name);
        texture->m_handle = 0;
    }
}

void SetFilterAndWrap(GLenum target, int32 wrap, int32 filter, bool wrapT, bool wrapR)
{
    // Works on whatever texture is bound to target on the active unit, so the caller must bind
    // first. wrapT and wrapR say which further axes the target has: neither for 1-D, T for 2-D,
    // both for 3-D and cube maps.
    const GLint glWrap = GLint(GL_TextureWrap(wrap));
    glTexParameteri(target, GL_TEXTURE_WRAP_S, glWrap);
    if (wrapT) {
        glTexParameteri(target, GL_TEXTURE_WRAP_T, glWrap);
    }
    if (wrapR) {
        glTexParameteri(target, GL_TEXTURE_WRAP_R, glWrap);
    }
    // Magnification and minification share one filter. It is never a mipmap filter, so a texture
    // is complete for sampling with level 0 alone.
    const GLint glFilter = GLint(GL_TextureFilter(filter));
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, glFilter);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, glFilter);
}

void CountStateChange()
{
    if (zadRHIStateGL* state = RHIGL_GetState()) {
        state->AddStateChange();
    }
}

void BindThroughState(zadRHITexture* texture)
{
    if (zadRHIStateGL* state = RHIGL_GetState()) {
        state->BindTexture(texture);
    }
}

// Reads level 0 of the texture bound to target into out, rows tightly packed.
void GetTexImage(GLenum target, int32 format, void* out)
{
    const zadGLPixelFormat gl = GL_PixelFormat(format);
    GLint alignment = 4;
    // The caller's pack alignment is saved and put back. With the usual alignment of 4, a row of
    // three RGB8 pixels (9 bytes) would be padded to 12 and overrun a tightly sized buffer.
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, gl.format, gl.type, out);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
}

} // namespace

int32 GL_MaxSamples(int32 format)
{
    // Takes the smaller of the general limit and the one for this kind of texture: a general limit
    // of 8 and a depth limit of 4 give 4 for a depth format.
    int32 limit = GL_GetInteger(GL_MAX_SAMPLES);
    const int32 textureLimit =
        GL_GetInteger(IsDepthFormatGL(format) ? GL_MAX_DEPTH_TEXTURE_SAMPLES : GL_MAX_COLOR_TEXTURE_SAMPLES);
    // A limit of 0 or less is taken as no answer and ignored, so it cannot pull the result down.
    if (textureLimit > 0) {
        limit = std::min(limit, textureLimit);
    }
    // Never below 1, so a clamp against this value always leaves a usable count.
    return std::max(limit, 1);
}

// ---- 1-D ---------------------------------------------------------------------------------------------

zadRHI1DTextureGL::zadRHI1DTextureGL(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter, int32 format,
                                     uint32 attributes, int32 width)
    : zadRHI1DTexture(list, data, wrap, filter, format, attributes, width)
{
    m_handle = GenTexture();
    ZAD_ASSERT(!IsDepthFormatGL(format) && "!zadRHI::g_pixelFormatInfo[pixelFormat].bDepth");
    const zadGLPixelFormat gl = GL_PixelFormat(format);
    glBindTexture(GL_TEXTURE_1D, m_handle);
    // No unpack alignment is set here: the image is a single row, so padding between rows cannot
    // matter.
    glTexImage1D(GL_TEXTURE_1D, 0, GLint(gl.internalFormat), width, 0, gl.format, gl.type, data);
    SetFilterAndWrap(GL_TEXTURE_1D, wrap, filter, false, false);
    glBindTexture(GL_TEXTURE_1D, 0);
    ForgetActiveUnitBinding();
}

zadRHI1DTextureGL::~zadRHI1DTextureGL()
{
    DeleteTexture(this);
}

void zadRHI1DTextureGL::SetSampling(int32 wrap, int32 filter)
{
    // m_wrap and m_filter mirror what the texture object holds, so equal values need neither a
    // bind nor a parameter call.
    if (wrap == m_wrap && filter == m_filter) {
        return;
    }
    BindThroughState(this);
    m_wrap = wrap;
    m_filter = filter;
    SetFilterAndWrap(GL_TEXTURE_1D, wrap, filter, false, false);
    CountStateChange();
}

void zadRHI1DTextureGL::ReadPixels(void** out)
{
    // The caller provides the memory: *out must point to room for the whole of level 0, tightly
    // packed in the texture's own format.
    if (out == nullptr || *out == nullptr) {
        return;
    }
    BindThroughState(this);
    GetTexImage(GL_TEXTURE_1D, m_format, *out);
}

void zadRHI1DTextureGL::Update(const void* data, int32 x, int32 width)
{
    // Bound through the state, so the unit's record stays true and nothing has to be unbound or
    // forgotten afterwards, unlike in the constructor.
    BindThroughState(this);
    const zadGLPixelFormat gl = GL_PixelFormat(m_format);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage1D(GL_TEXTURE_1D, 0, x, width, gl.format, gl.type, data);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// ---- 2-D ---------------------------------------------------------------------------------------------

zadRHI2DTextureGL::zadRHI2DTextureGL(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter, int32 format,
                                     uint32 attributes, int32 width, int32 height, int32 samples, int32 mipLevels)
    : zadRHI2DTexture(list, data, wrap, filter, format, attributes, width, height, samples, mipLevels)
{
    m_handle = GenTexture();
    // 0 is a value ApplyAnisotropy never sends, so its first call on an anisotropic texture always
    // reaches OpenGL.
    m_anisotropy = 0;
    const zadGLPixelFormat gl = GL_PixelFormat(format);
    if (m_samples > 1) {
        // Asking for more samples than the device has would leave the texture without storage.
        m_samples = std::min(m_samples, GL_MaxSamples(format));
    }
    // Tested again after the clamp: a request for 4 samples on a device that allows 1 becomes an
    // ordinary 2-D texture. This must be settled before the first bind, because that bind fixes
    // the target of the texture name for good.
    if (m_samples <= 1) {
        m_samples = 1;
        glBindTexture(GL_TEXTURE_2D, m_handle);
        // A depth format gets no storage here and its data is not read. CopyWindowDepthUpsideDown
        // and CopyFromFramebuffer define level 0 when they need it.
        if (!IsDepthFormatGL(format)) {
            GLint alignment = 4;
            glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            const uint8* source = static_cast<const uint8*>(data);
            const int32 bytesPerPixel = BytesPerPixel(format);
            // The levels lie one after another in data, each side halved and held at 1 or more. An
            // 8x2 RGBA8 texture with four levels is read as 8x2 (64 bytes), 4x1 (16), 2x1 (8) and
            // 1x1 (4).
            for (int32 level = 0; level < m_mipLevels; ++level) {
                const int32 w = std::max(1, width >> level);
                const int32 h = std::max(1, height >> level);
                glTexImage2D(GL_TEXTURE_2D, level, GLint(gl.internalFormat), w, h, 0, gl.format, gl.type, source);
                // Without data the pointer must stay null for every level, which allocates storage
                // without filling it; advancing it would turn it into a bad address.
                if (source != nullptr) {
                    source += size_t(w) * size_t(bytesPerPixel) * size_t(h);
                }
            }
            glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        }
        // Tells OpenGL where the chain ends. The default maximum level is far higher, and a
        // mipmapped lookup would then find the texture incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, m_mipLevels - 1);
        SetFilterAndWrap(GL_TEXTURE_2D, wrap, filter, true, false);
        ApplyAnisotropy();
        glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        // A multisample texture has one level, takes no initial data and has no wrap or filter
        // parameters, so data goes unused here. SetSampling, ReadPixels, Update and the copy
        // methods turn such textures away for the same reason.
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, m_handle);
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, m_samples, gl.internalFormat, width, height, GL_TRUE);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    }
    ForgetActiveUnitBinding();
}

zadRHI2DTextureGL::~zadRHI2DTextureGL()
{
    // The framebuffer has this texture attached, so it goes before the texture does. The pointer
    // test covers a context in which the framebuffer functions were never loaded.
    if (m_windowDepthFramebuffer != 0 && glDeleteFramebuffers != nullptr) {
        const GLuint name = m_windowDepthFramebuffer;
        glDeleteFramebuffers(1, &name);
        m_windowDepthFramebuffer = 0;
    }
    DeleteTexture(this);
}

bool zadRHI2DTextureGL::CopyWindowDepthUpsideDown()
{
    zadRHIStateGL* state = RHIGL_GetState();
    const zadPlatformApp* app = zadPlatform::cApp;
    // The blit is one to one, so the texture must have the window's exact size, and a depth and
    // stencil blit needs matching formats and a single sample on the destination. On any mismatch
    // the method returns false before touching OpenGL.
    if (state == nullptr || app == nullptr || m_samples > 1 || m_format != RPF_D248 || m_width != app->m_width ||
        m_height != app->m_height || zadRHI::cCtx == nullptr || !zadRHI::cCtx->SupportsWindowDepthCopy()) {
        return false;
    }
    // Storage is made on the first copy and kept, since the constructor allocates none for depth
    // formats. It must exist before the texture is attached below, or the framebuffer would be
    // incomplete.
    if (!m_bDepthStorage) {
        BindThroughState(this);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, m_width, m_height, 0, GL_DEPTH_STENCIL,
                     GL_UNSIGNED_INT_24_8, nullptr);
        m_bDepthStorage = true;
    }
    // Built once and reused by later copies. m_windowDepthFramebuffer is set only after the
    // completeness check passes, so a failed attempt is tried again on the next call.
    if (m_windowDepthFramebuffer == 0) {
        GLuint name = 0;
        glGenFramebuffers(1, &name);
        glBindFramebuffer(GL_FRAMEBUFFER, name);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, m_handle, 0);
        // There is no colour attachment, so colour drawing and reading are switched off; otherwise
        // OpenGL versions that check the draw and read buffers call the framebuffer incomplete.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // Done before the result is examined, so the new framebuffer is not left bound on either
        // path.
        state->RestoreDefaultFramebuffer();
        if (!complete) {
            glDeleteFramebuffers(1, &name);
            return false;
        }
        m_windowDepthFramebuffer = name;
    }
    // A blit is clipped by the scissor rectangle: the whole window is copied.
    const bool scissor = state->m_bScissorTest;
    // Switched with direct OpenGL calls and switched back below, so the state's m_bScissorTest
    // stays correct throughout.
    if (scissor) {
        glDisable(GL_SCISSOR_TEST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, state->m_defaultFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_windowDepthFramebuffer);
    // The destination's y range runs from m_height down to 0, which flips the image: the window's
    // bottom row lands in the texture's top row. Depth and stencil blits accept nearest filtering
    // only.
    glBlitFramebuffer(0, 0, m_width, m_height, 0, m_height, m_width, 0, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
                      GL_NEAREST);
    if (scissor) {
        glEnable(GL_SCISSOR_TEST);
    }
    state->RestoreDefaultFramebuffer();
    state->AddStateChange();
    return true;
}

bool zadRHIStateGL::CopyWindowDepthUpsideDown(zadRHITexture* texture)
{
    // Null and textures that are not 2-D give false. The cast relies on the texture having been
    // created by this back end.
    zadRHI2DTexture* flat = texture != nullptr ? texture->Get2DTexture() : nullptr;
    return flat != nullptr && static_cast<zadRHI2DTextureGL*>(flat)->CopyWindowDepthUpsideDown();
}

void zadRHI2DTextureGL::ApplyAnisotropy()
{
    if (m_filter != RTF_ANISOTROPIC || zadRHI::cCtx == nullptr || !zadRHI::cCtx->SupportsAnisotropicFiltering()) {
        return;
    }
    // Compared with the value set before (not with the setting, which may be 0 or above the
    // device's limit), so that binding the texture again sets nothing.
    const int32 limited = std::min(r_rhimaxanisotropic.GetInt(), int32(zadRHI::cCtx->GetMaxAnisotropy()));
    // A setting of 16 on a device limited to 8 gives 8; a setting of 0 or below gives 1, which
    // means no anisotropy.
    const float value = limited > 1 ? float(limited) : 1.0f;
    if (m_anisotropy == int32(value)) {
        return;
    }
    // Applies to the texture bound to GL_TEXTURE_2D, so callers must have bound this one.
    glTexParameterf(GL_TEXTURE_2D, 0x84FE /* GL_TEXTURE_MAX_ANISOTROPY_EXT */, value);
    m_anisotropy = int32(value);
}

void zadRHI2DTextureGL::SetSampling(int32 wrap, int32 filter)
{
    if ((wrap == m_wrap && filter == m_filter) || m_samples > 1) {
        return;
    }
    BindThroughState(this);
    // Stored before ApplyAnisotropy runs, because that method decides by m_filter.
    m_wrap = wrap;
    m_filter = filter;
    SetFilterAndWrap(GL_TEXTURE_2D, wrap, filter, true, false);
    ApplyAnisotropy();
    CountStateChange();
}

void zadRHI2DTextureGL::ReadPixels(void** out)
{
    if (out == nullptr || *out == nullptr || m_samples > 1) {
        return;
    }
    BindThroughState(this);
    GetTexImage(GL_TEXTURE_2D, m_format, *out);
}

void zadRHI2DTextureGL::Update(const void* data, int32 x, int32 y, int32 width, int32 height)
{
    if (m_samples > 1) {
        return;
    }
    BindThroughState(this);
    const zadGLPixelFormat gl = GL_PixelFormat(m_format);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // data points at the first pixel of the rectangle inside an image as wide as the texture. For
    // a 16-pixel-wide update of a 256-wide RGBA8 texture, 64 bytes are read per row and rows start
    // 1024 bytes apart.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, m_width);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, gl.format, gl.type, data);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // Back to 0, the default meaning rows as long as the upload is wide. The constructors rely on
    // it, as they never set the row length.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void zadRHI2DTextureGL::CopyFromFramebuffer(zadRHIRenderTarget* source, int32 attachment, int32 x, int32 y)
{
    if (m_samples > 1) {
        return;
    }
    zadRHIStateGL* state = RHIGL_GetState();
    if (state == nullptr) {
        return;
    }
    state->BindTexture(this);
    const zadGLPixelFormat gl = GL_PixelFormat(m_format);
    if (source != nullptr) {
        // Attachment 0 gives code 3, attachment 2 gives 5. For a depth texture the attachment
        // number is ignored: formats with stencil use 9, depth alone uses 7.
        int32 code = attachment + 3;
        if (IsDepthFormatGL(m_format)) {
            code = m_format == RPF_D248 || m_format == RPF_D32F8 ? 9 : 7;
        }
        // Bound before the read buffer is chosen, because OpenGL keeps the read buffer per
        // framebuffer.
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<zadRHIRenderTargetGL*>(source)->m_frameBufferID);
        state->SetReadBuffer(code);
        // x and y are the lower left corner in the source, not in the texture. The call defines
        // level 0 anew at the texture's full size, so it also works when no storage exists yet.
        glCopyTexImage2D(GL_TEXTURE_2D, 0, gl.internalFormat, x, y, m_width, m_height, 0);
        state->RestoreDefaultFramebuffer();
    } else {
        // With no source, the copy reads from whichever framebuffer is bound for reading at the
        // time.
        state->SetReadBuffer(2);
        glCopyTexImage2D(GL_TEXTURE_2D, 0, gl.internalFormat, x, y, m_width, m_height, 0);
    }
    state->AddStateChange();
}

// ---- 3-D ---------------------------------------------------------------------------------------------

zadRHI3DTextureGL::zadRHI3DTextureGL(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter, int32 format,
                                     int32 width, int32 height, int32 depth)
    : zadRHI3DTexture(list, data, wrap, filter, format, width, height, depth)
{
    m_handle = GenTexture();
    glBindTexture(GL_TEXTURE_3D, m_handle);
    // As for 2-D textures, a depth format gets no storage and its data is not read.
    if (!IsDepthFormatGL(format)) {
        const zadGLPixelFormat gl = GL_PixelFormat(format);
        GLint alignment = 4;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage3D(GL_TEXTURE_3D, 0, GLint(gl.internalFormat), width, height, depth, 0, gl.format, gl.type, data);
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    }
    SetFilterAndWrap(GL_TEXTURE_3D, wrap, filter, true, true);
    glBindTexture(GL_TEXTURE_3D, 0);
    ForgetActiveUnitBinding();
}

zadRHI3DTextureGL::~zadRHI3DTextureGL()
{
    DeleteTexture(this);
}

void zadRHI3DTextureGL::Update(const void* data, int32 x, int32 y, int32 z, int32 width, int32 height, int32 depth)
{
    // The width is a divisor further down, so zero must not get past this point even where asserts
    // are compiled out.
    ZAD_ASSERT(width > 0);
    if (width <= 0) {
        return;
    }
    BindThroughState(this);
    const zadGLPixelFormat gl = GL_PixelFormat(m_format);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, m_width);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, m_height * m_width / width);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage3D(GL_TEXTURE_3D, 0, x, y, z, width, height, depth, gl.format, gl.type, data);
    // All three unpack settings are restored, since they are global to the context and would skew
    // the next upload of any texture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// ---- cube maps -----------------------------------------------------------------------------------------

zadRHICubeMapTextureGL::zadRHICubeMapTextureGL(zadRHIResourceList& list, const void* const faces[6], int32 filter,
                                               int32 format, int32 width, int32 height)
    : zadRHICubeMapTexture(list, faces, RTW_CLAMP, filter, format, width, height)
{
    glGetError();
    m_handle = GenTexture();
    glBindTexture(GL_TEXTURE_CUBE_MAP, m_handle);
    glGetError();
    // Cube maps are always clamped, so that filtering at a face's edge does not wrap to its
    // opposite side; the creator's wrap argument has no effect.
    SetFilterAndWrap(GL_TEXTURE_CUBE_MAP, RTW_CLAMP, filter, true, true);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, 0);
    // Base and maximum level are both 0: each face has one level, and the cube map is complete
    // without a mipmap chain.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 0);
    const zadGLPixelFormat gl = GL_PixelFormat(format);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int32 face = 0; face < 6; ++face) {
        // The six face targets are consecutive values, so faces[0] to faces[5] are +X, -X, +Y, -Y,
        // +Z, -Z. A null array, or a null entry in it, leaves that face allocated but unfilled.
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face), 0, GLint(gl.internalFormat), width, height, 0,
                     gl.format, gl.type, faces != nullptr ? faces[face] : nullptr);
        glGetError();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    ForgetActiveUnitBinding();
}

zadRHICubeMapTextureGL::~zadRHICubeMapTextureGL()
{
    DeleteTexture(this);
}

void zadRHICubeMapTextureGL::Update(int32 x, int32 y, int32 z, const void* data)
{
    // The face is named by a unit axis vector, and 0, which is no face target, stands for none
    // chosen. (0, -1, 0) picks the negative Y face.
    GLenum face = 0;
    bool invalid = false;
    auto pick = [&](int32 v, GLenum positive) {
        if (v == 1) {
            face = positive;
        } else if (v == -1) {
            // Each negative face target directly follows its positive one.
            face = positive + 1;
        } else {
            invalid = true;
        }
    };
    // The first non-zero component decides and the later ones are not looked at, so (1, 1, 0)
    // updates +X.
    if (x != 0) {
        pick(x, GL_TEXTURE_CUBE_MAP_POSITIVE_X);
    } else if (y != 0) {
        pick(y, GL_TEXTURE_CUBE_MAP_POSITIVE_Y);
    } else if (z != 0) {
        pick(z, GL_TEXTURE_CUBE_MAP_POSITIVE_Z);
    }
    ZAD_ASSERT(!invalid && "0");
    // (0, 0, 0) returns quietly, while a component such as 2 also trips the assert above.
    if (face == 0 || invalid) {
        return;
    }
    // Bound directly and not through the state, hence the unbind and the forgotten record at the
    // end.
    glBindTexture(GL_TEXTURE_CUBE_MAP, m_handle);
    glGetError();
    const zadGLPixelFormat gl = GL_PixelFormat(m_format);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The whole face is replaced, so data must hold m_width by m_height tightly packed pixels.
    glTexSubImage2D(face, 0, 0, 0, m_width, m_height, gl.format, gl.type, data);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glGetError();
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    ForgetActiveUnitBinding();
}

// ---- the state's texture operations ---------------------------------------------------------------------

zadRHI1DTexture* zadRHIStateGL::Create1DTexture(const void* data, int32 wrap, int32 filter, int32 format,
                                                uint32 attributes, int32 width)
{
    return new zadRHI1DTextureGL(m_textures, data, wrap, filter, format, attributes, width);
}

zadRHI2DTexture* zadRHIStateGL::Create2DTexture(const void* data, int32 wrap, int32 filter, int32 format,
                                                uint32 attributes, int32 width, int32 height, int32 samples,
                                                int32 mipLevels)
{
    return new zadRHI2DTextureGL(m_textures, data, wrap, filter, format, attributes, width, height, samples, mipLevels);
}

zadRHI3DTexture* zadRHIStateGL::Create3DTexture(const void* data, int32 wrap, int32 filter, int32 format, int32 ignored,
                                                int32 width, int32 height, int32 depth)
{
    return new zadRHI3DTextureGL(m_textures, data, wrap, filter, format, width, height, depth);
}

zadRHICubeMapTexture* zadRHIStateGL::CreateCubeMapTexture(const void* const faces[6], int32 wrap, int32 filter,
                                                          int32 format, int32 ignored, int32 width, int32 height)
{
    // wrap is dropped along with ignored, since the constructor always clamps.
    return new zadRHICubeMapTextureGL(m_textures, faces, filter, format, width, height);
}

void zadRHIStateGL::UnbindTextureEverywhere(zadRHITexture* texture)
{
    // A handle of 0 would match the record of every empty unit.
    if (texture == nullptr || texture->m_handle == 0) {
        return;
    }
    // Saved because SetActiveTextureUnit moves the current unit during the loop.
    const int32 active = m_currentUnit;
    const GLenum target = GL_TextureTarget(texture);
    for (int32 unit = MAX_TEXTURE_UNITS - 1; unit >= 0; --unit) {
        if (m_boundTextures[unit] == texture->m_handle) {
            SetActiveTextureUnit(unit);
            // glBindTexture affects the active unit, so the unit is switched first; the record is
            // then cleared to agree with OpenGL.
            glBindTexture(target, 0);
            m_boundTextures[unit] = 0;
        }
    }
    SetActiveTextureUnit(active);
}

zadRHITimerQuery* zadRHIStateGL::CreateTimerQuery()
{
    return new zadRHITimerQueryGL(m_timerQueries);
}

// ---- timer queries --------------------------------------------------------------------------------------

namespace {
bool TimerQueriesSupported()
{
    const zadRHIContextGL* context = static_cast<const zadRHIContextGL*>(zadRHI::cCtx);
    return context != nullptr && context->SupportsTimerQueries();
}
} // namespace

zadRHITimerQueryGL::zadRHITimerQueryGL(zadRHIResourceList& list) : zadRHITimerQuery(list)
{
    // Without support m_bCreated stays false, and the other methods then make no OpenGL call:
    // nothing is ever pending and the elapsed time is 0.
    if (TimerQueriesSupported()) {
        GLuint name = 0;
        glGenQueries(1, &name);
        m_query = name;
        // True until the first EndQuery, which keeps the result methods from asking OpenGL about a
        // query that has never run.
        m_bResultOutstanding = true;
        m_bCreated = true;
    }
}

zadRHITimerQueryGL::~zadRHITimerQueryGL()
{
    if (m_bCreated) {
        const GLuint name = m_query;
        glDeleteQueries(1, &name);
        m_query = 0;
        m_bCreated = false;
    }
}

void zadRHITimerQueryGL::BeginQuery()
{
    if (m_bCreated) {
        // OpenGL allows one active query per target, so timed sections must not nest or overlap,
        // even across different query objects.
        glBeginQuery(GL_TIME_ELAPSED, m_query);
    }
}

void zadRHITimerQueryGL::EndQuery()
{
    if (m_bCreated) {
        glEndQuery(GL_TIME_ELAPSED);
        m_bResultOutstanding = false;
    }
}

bool zadRHITimerQueryGL::IsResultPending()
{
    // A query that has not been ended counts as not pending, so false alone does not prove that
    // there is a time to read.
    if (!m_bCreated || m_bResultOutstanding) {
        return false;
    }
    GLint available = 0;
    glGetQueryObjectiv(m_query, GL_QUERY_RESULT_AVAILABLE, &available);
    return available != 1;
}

double zadRHITimerQueryGL::GetElapsedTime()
{
    if (!m_bCreated || m_bResultOutstanding) {
        return 0.0;
    }
    GLuint64 nanoseconds = 0;
    // This waits until the GPU has finished the query. Polling IsResultPending first avoids the
    // stall.
    glGetQueryObjectui64v(m_query, GL_QUERY_RESULT, &nanoseconds);
    // Nanoseconds to milliseconds: 16600000 becomes 16.6.
    return double(nanoseconds) / 1000000.0;
}
