// ctest-process: shared
// The OpenGL back end's textures, render targets and queries on a real device: Mesa's llvmpipe in
// a window under a private X server. Pixels go up and come back byte for byte; targets are
// cleared and drawn into and read back; queries count what was drawn.
#include "renderer/renderer.h"
#include "rhi/opengl/glFuncs.h"
#include "rhi/opengl/rhiRenderTargetGL.h"
#include "rhi/opengl/rhiStateGL.h"
#include "rhi/opengl/rhiTextureGL.h"
#include "support/openGLDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace zadGL;

// The X client libraries keep one D-Bus buffer for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by its C name and ignores leaks whose allocation stack
    // matches a "leak:" pattern. The patterns are separated by newlines, and leaks from other
    // modules are still reported.
    return "leak:libdbus-1.so\n";
}

namespace {

// Tests compute buffer sizes, row numbers and the visible fraction from these two values. The
// window must stay at least 100 by 100, or the occlusion test could not count 10000 pixels inside
// its viewport.
constexpr int32 kWidth = 320;
constexpr int32 kHeight = 240;

// The device is a function-local static, so it is constructed at the first call and the same
// object serves the suite hooks and every SetUp.
zadTest::OpenGLDevice& Device()
{
    static zadTest::OpenGLDevice device;
    return device;
}

// One device and one OpenGL context serve the whole suite. SetUp resets only part of the state, so
// a test that changes masks, clear values, the scissor or the stencil test must put them back
// itself, or the change carries into the next test.
class GLTextures : public testing::Test {
public:
    // The result is kept instead of asserted here, so that SetUp can fail each test with the
    // device's own error text.
    static void SetUpTestSuite() { sStarted = Device().Start(kWidth, kHeight); }
    static void TearDownTestSuite() { Device().Stop(); }

protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no body runs with a
        // null state pointer.
        ASSERT_TRUE(sStarted) << Device().Error();
        state = RHIGL_GetState();
        state->UnbindRenderTarget();
        state->SetViewportToWindow();
        state->UnbindAllTextures();
        // glGetError hands back one recorded error per call, so it is called until nothing is
        // left. Otherwise TearDown would blame this test for an error raised earlier.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    // An OpenGL error that a test raises and does not consume fails that test here, even if all
    // its own checks passed.
    void TearDown() override { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }

    // Draws a clip-space rectangle in one colour with the default program.
    void DrawRect(float x0, float y0, float x1, float y1, const uint8 rgba[4])
    {
        // The struct is 24 bytes without padding: position at offset 0, texture coordinates at 12
        // and colour at 20. These offsets are repeated by hand in kLayout and must change together
        // with the members.
        struct Vertex {
            float x, y, z, s, t;
            uint8 c[4];
        };
        // Corners 0 and 1 are the lower left and right, 2 and 3 the upper left and right, with y
        // growing upwards as in clip space.
        Vertex v[4] = {{x0, y0, 0, 0, 0, {}}, {x1, y0, 0, 1, 0, {}}, {x0, y1, 0, 0, 1, {}}, {x1, y1, 0, 1, 1, {}}};
        for (Vertex& vertex : v) {
            std::memcpy(vertex.c, rgba, 4);
        }
        // The two triangles share the edge from corner 1 to corner 2. By OpenGL's fill rule a
        // pixel on that edge belongs to one triangle only, which the exact pixel count in the
        // occlusion test depends on.
        const uint32 indices[6] = {0, 2, 1, 1, 2, 3};
        zadRefCountPtr<zadRHIBuffer> vb(state->CreateVertexBuffer(v, 4, sizeof(Vertex), RBOU_STATIC));
        zadRefCountPtr<zadRHIBuffer> ib(state->CreateIndexBuffer(indices, 6, 4, RBOU_STATIC));
        static const zadRHIVertexAttribute kLayout[3] = {
            {0, RVF_FLOAT3, 0, 0}, {1, RVF_FLOAT2, 12, 0}, {2, RVF_UBYTE4N, 20, 0}};
        // Both triangles run clockwise, which OpenGL by default treats as facing away. With
        // culling on, the rectangle could vanish.
        state->EnableCull(false);
        zadRHI::cShaders->BindDefaultShader();
        state->DrawIndexedVertexBuffer(RPT_TRIANGLES, vb.RefType(), ib.RefType(), kLayout, 3, 6, 0);
    }

    // Gives repeatable pseudo-random bytes: the same seed yields the same data, so a failure can
    // be reproduced, and different seeds keep two images from matching by accident.
    static std::vector<uint8> Pattern(size_t bytes, uint32 seed)
    {
        std::vector<uint8> out(bytes);
        // Unsigned arithmetic wraps modulo 2^32, which is well defined, and the added 1 gives seed
        // 0 a non-zero start.
        uint32 x = seed * 2654435761u + 1;
        for (uint8& b : out) {
            x = x * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of a generator with a power-of-two
            // modulus repeat after very short cycles.
            b = uint8(x >> 24);
        }
        return out;
    }

    static bool sStarted;
    zadRHIStateGL* state = nullptr;
};

bool GLTextures::sStarted = false;

// Half and single floats come back as they went up only when they are ordinary numbers: the
// pattern's bytes are turned into finite values of each float format.
std::vector<uint8> FinitePattern(int32 format, size_t bytes, uint32 seed)
{
    std::vector<uint8> data(bytes);
    uint32 x = seed * 2654435761u + 7;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return x;
    };
    // A format in neither group falls to the plain byte branch below, so a new float format must
    // be added to one of these lines or it may receive NaN patterns.
    const bool half = format == RPF_RGBA16F || format == RPF_R16F || format == RPF_RG16F;
    const bool single = format == RPF_RGBA32F || format == RPF_R32F || format == RPF_RG32F;
    if (half) {
        // The bound keeps the two-byte copy inside the buffer. An odd last byte would stay zero.
        for (size_t i = 0; i + 1 < bytes; i += 2) {
            // The mask clears the sign bit and the highest and lowest exponent bits. The exponent
            // field is then at most 14, while infinity and NaN need 31, so the values run from 0
            // to just under 1 (0x3BFF is about 0.9995).
            const uint16 value = uint16((next() >> 16) & 0x3BFF); // exponent below the maximum
            std::memcpy(&data[i], &value, 2);
        }
    } else if (single) {
        for (size_t i = 0; i + 3 < bytes; i += 4) {
            // The shift leaves 24 bits, and subtracting 2^23 gives -8388608 to 8388607, which a
            // float holds exactly. Dividing by 4096, a power of two, adds no rounding, so the
            // values run from -2048 to just under 2048 and are always finite.
            const float value = float(int32(next() >> 8) - (1 << 23)) / 4096.0f;
            std::memcpy(&data[i], &value, 4);
        }
    } else {
        for (uint8& b : data) {
            b = uint8(next() >> 24);
        }
    }
    return data;
}

TEST_F(GLTextures, EveryColourFormatRoundTripsThroughCreateUpdateAndReadPixels)
{
    const int32 formats[] = {RPF_RGB8, RPF_RGBA8, RPF_R8,      RPF_RG8,  RPF_RGBA16F,
                             RPF_R16F, RPF_RG16F, RPF_RGBA32F, RPF_R32F, RPF_RG32F};
    const int32 w = 13; // odd widths need the unpack and pack alignment of 1
    const int32 h = 7;
    for (int32 format : formats) {
        // The format's name is added to every failure message in this pass of the loop, since the
        // checks themselves show only bytes.
        SCOPED_TRACE(zadRHI::g_pixelFormatInfo[format].szName);
        const size_t bpp = size_t(zadRHI::g_pixelFormatInfo[format].bytesPerPixel);
        // The format number is the seed, so each format gets data of its own. For RPF_RGBA8 the
        // size is 13 * 7 * 4 = 364 bytes.
        std::vector<uint8> data = FinitePattern(format, w * h * bpp, uint32(format));
        zadRefCountPtr<zadRHITexture> texture(
            state->Create2DTexture(data.data(), RTW_CLAMP, RTF_NEAREST, format, 0, w, h, 1, 1));
        ASSERT_NE(texture.RefType()->m_handle, 0u);
        // The filler byte differs from what a cleared buffer would hold, so bytes that ReadPixels
        // fails to write show up in the comparison.
        std::vector<uint8> back(data.size(), 0xCD);
        // ReadPixels takes the address of the pointer, not the pointer itself, because it can also
        // set it to null, as the 3-D test shows.
        void* out = back.data();
        texture.RefType()->ReadPixels(&out);
        EXPECT_EQ(back, data);

        // A sub-rectangle: source rows are the texture's width apart.
        std::vector<uint8> update = FinitePattern(format, w * h * bpp, 100 + uint32(format));
        // The rectangle starts at column 2, row 3 and is 5 wide and 4 high, so it ends exactly at
        // the texture's last row. That leaves untouched pixels on the left, on the right and in
        // the rows before it to compare with the first upload.
        texture.RefType()->Get2DTexture()->Update(update.data(), 2, 3, 5, 4);
        texture.RefType()->ReadPixels(&out);
        for (int32 y = 0; y < h; ++y) {
            for (int32 x = 0; x < w; ++x) {
                const bool inside = x >= 2 && x < 7 && y >= 3 && y < 7;
                const size_t at = (size_t(y) * w + x) * bpp;
                // Inside the rectangle the source counts from its own origin but still steps 13
                // pixels per row: texture pixel (3,4) comes from source pixel (1,1), which is
                // number 1 * 13 + 1 = 14. Outside it the old data must remain at the same place.
                const size_t from = inside ? (size_t(y - 3) * w + (x - 2)) * bpp : at;
                const std::vector<uint8>& expected = inside ? update : data;
                ASSERT_EQ(0, std::memcmp(&back[at], &expected[from], bpp)) << "pixel " << x << "," << y;
            }
        }

        // 1-D of the same format.
        zadRefCountPtr<zadRHITexture> line(state->Create1DTexture(data.data(), RTW_REPEAT, RTF_LINEAR, format, 0, w));
        std::vector<uint8> lineBack(w * bpp);
        out = lineBack.data();
        line.RefType()->ReadPixels(&out);
        EXPECT_EQ(0, std::memcmp(lineBack.data(), data.data(), lineBack.size()));
    }
}

TEST_F(GLTextures, MipLevelsAreReadFromTheirOffsetsInTheCallersBuffer)
{
    // 256x64 RGBA8 with 4 levels: 65536 + 16384 + 4096 + 1024 bytes, levels at 0, 65536, 81920, 86016.
    std::vector<uint8> data = Pattern(65536 + 16384 + 4096 + 1024, 3);
    // The last argument is the number of levels. The caller passes a single pointer, so the back
    // end has to work out where each smaller level starts.
    zadRefCountPtr<zadRHITexture> texture(
        state->Create2DTexture(data.data(), RTW_REPEAT, RTF_LINEAR, RPF_RGBA8, 0, 256, 64, 1, 4));
    state->SetActiveTextureUnit(0);
    state->BindTexture(texture.RefType());
    GLint maxLevel = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    // The highest level index is the count less one. OpenGL's default is 1000, and with that a
    // mipmapped texture that stops at 32x8 would count as incomplete.
    EXPECT_EQ(maxLevel, 3);
    const size_t offsets[4] = {0, 65536, 81920, 86016};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int32 level = 0; level < 4; ++level) {
        // Each level halves both sides, so level 3 is 32x8 and takes 32 * 8 * 4 = 1024 bytes, the
        // last part of the buffer.
        const int32 w = 256 >> level;
        const int32 h = 64 >> level;
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, w);
        std::vector<uint8> back(size_t(w) * h * 4);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        EXPECT_EQ(0, std::memcmp(back.data(), data.data() + offsets[level], back.size())) << "level " << level;
    }
    // 4 is OpenGL's initial pack alignment. It is put back because the context is shared with the
    // tests that follow.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

TEST_F(GLTextures, ThreeDimensionalAndCubeTexturesHoldTheirData)
{
    const int32 w = 4, h = 3, d = 2;
    std::vector<uint8> volume = Pattern(w * h * d * 4, 5);
    zadRefCountPtr<zadRHITexture> texture3D(
        state->Create3DTexture(volume.data(), RTW_CLAMP, RTF_NEAREST, RPF_RGBA8, 0, w, h, d));
    // The pointer starts as its own address only to be non-null, so finding null afterwards proves
    // that ReadPixels wrote it.
    void* out = &out;
    texture3D.RefType()->ReadPixels(&out);
    EXPECT_EQ(out, nullptr); // 3-D textures are not read back through the interface

    // Replace one depth slice and read the volume with OpenGL.
    std::vector<uint8> slice = Pattern(w * h * 4, 6);
    // The offset 0, 0, 1 with a depth of 1 replaces only the second slice. In the expected volume
    // that slice begins at byte 4 * 3 * 4 = 48.
    texture3D.RefType()->Get3DTexture()->Update(slice.data(), 0, 0, 1, w, h, 1);
    std::memcpy(volume.data() + w * h * 4, slice.data(), slice.size());
    std::vector<uint8> back(volume.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // glGetTexImage reads whatever 3-D texture is bound on the active unit. There is no bind here,
    // so the check relies on the calls above leaving the volume bound.
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, volume);

    std::vector<std::vector<uint8>> faces;
    const void* facePointers[6];
    for (int32 i = 0; i < 6; ++i) {
        faces.push_back(Pattern(8 * 8 * 4, 10 + i));
        // The pointer leads to the inner vector's own storage. When the outer vector grows, it
        // moves the inner vectors without moving their bytes, so pointers taken earlier stay
        // valid.
        facePointers[i] = faces.back().data();
    }
    zadRefCountPtr<zadRHITexture> cube(
        state->CreateCubeMapTexture(facePointers, RTW_REPEAT, RTF_LINEAR, RPF_RGBA8, 0, 8, 8));
    std::vector<uint8> newFace = Pattern(8 * 8 * 4, 99);
    // The direction (0, -1, 0) picks the negative Y face. Faces are ordered +X, -X, +Y, -Y, +Z,
    // -Z, which makes it index 3, and the loop below also proves that the other five were left
    // alone.
    cube.RefType()->GetCubeMapTexture()->Update(0, -1, 0, newFace.data());
    faces[3] = newFace;
    state->BindTexture(cube.RefType());
    for (int32 i = 0; i < 6; ++i) {
        std::vector<uint8> faceBack(8 * 8 * 4);
        // The six face targets are consecutive enum values starting at positive X, so adding the
        // index selects the face.
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, 0, GL_RGBA, GL_UNSIGNED_BYTE, faceBack.data());
        EXPECT_EQ(faceBack, faces[i]) << "face " << i;
    }
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GLint(GL_CLAMP_TO_EDGE)); // whatever was asked for
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

TEST_F(GLTextures, WrapAndFilterTablesAndMultisampleClamp)
{
    // Each row pairs the interface's values with what OpenGL must report. The mipmap filter is
    // expected as plain GL_NEAREST on these one-level textures, and the unknown wrap value 99 must
    // fall back to GL_REPEAT.
    struct Case {
        int32 wrap, filter;
        GLint glWrap, glFilter;
    } cases[] = {{RTW_CLAMP, RTF_LINEAR, GL_CLAMP_TO_EDGE, GL_LINEAR},
                 {RTW_REPEAT, RTF_NEAREST, GL_REPEAT, GL_NEAREST},
                 {RTW_MIRROREDREPEAT, RTF_NEARESTMIPMAP, GL_MIRRORED_REPEAT, GL_NEAREST},
                 {99, RTF_ANISOTROPIC, GL_REPEAT, GL_LINEAR}};
    for (const Case& c : cases) {
        // Null data asks for storage without an upload, which is enough because only the sampling
        // parameters are read.
        zadRefCountPtr<zadRHITexture> texture(
            state->Create2DTexture(nullptr, c.wrap, c.filter, RPF_RGBA8, 0, 4, 4, 1, 1));
        state->BindTexture(texture.RefType());
        GLint wrapS = 0, wrapT = 0, mag = 0, min = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
        EXPECT_EQ(wrapS, c.glWrap);
        EXPECT_EQ(wrapT, c.glWrap);
        EXPECT_EQ(mag, c.glFilter);
        EXPECT_EQ(min, c.glFilter);
    }

    // More samples than the device has are clamped to its limit (the texture gets storage).
    const int32 limit = GL_MaxSamples(RPF_RGBA8);
    // With a limit of 1 the clamped texture would not be multisampled, and the checks below would
    // test nothing.
    ASSERT_GT(limit, 1);
    // Four times the limit is always too many: with a limit of 4 the call asks for 16 samples and
    // must get 4.
    zadRefCountPtr<zadRHITexture> msaa(
        state->Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, 16, 16, limit * 4, 1));
    EXPECT_EQ(msaa.RefType()->Get2DTexture()->m_samples, limit);
    EXPECT_EQ(GL_TextureTarget(msaa.RefType()), uint32(GL_TEXTURE_2D_MULTISAMPLE));
    state->BindTexture(msaa.RefType());
    GLint samples = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES, &samples);
    EXPECT_EQ(samples, limit);
    // Sampling of a multisample texture never changes.
    msaa.RefType()->SetSampling(RTW_REPEAT, RTF_NEAREST);
    EXPECT_EQ(msaa.RefType()->m_wrap, RTW_CLAMP);
    // The same clamp for a render target.
    zadRefCountPtr<zadRHIRenderTarget> target(state->CreateRenderTarget(16, 16, RCLEAR_COLOR, 256));
    // The target is held to the device's general sample limit, whereas the texture above is held
    // to the limit of its own format.
    EXPECT_EQ(target.RefType()->m_samples, GL_GetInteger(GL_MAX_SAMPLES));
}

TEST_F(GLTextures, UnitRecordsFollowCreationBindingAndDestruction)
{
    zadRefCountPtr<zadRHITexture> a(state->Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, 4, 4, 1, 1));
    state->SetActiveTextureUnit(0);
    state->BindTexture(a.RefType());
    EXPECT_EQ(state->m_boundTextures[0], a.RefType()->m_handle);
    // The counter rises only when a bind reaches OpenGL, so comparing it before and after shows
    // whether the call was skipped.
    const uint32 binds = state->m_textureBinds;
    state->BindTexture(a.RefType());
    EXPECT_EQ(state->m_textureBinds, binds); // a second bind of the same texture is skipped

    // Creating another texture unbinds GL_TEXTURE_2D on the active unit: the record is cleared,
    // so binding the first texture again reaches OpenGL.
    zadRefCountPtr<zadRHITexture> b(state->Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, 4, 4, 1, 1));
    EXPECT_EQ(state->m_boundTextures[0], 0u);
    state->BindTexture(a.RefType());
    // OpenGL itself is asked here, because a stale record would look right while nothing was
    // bound.
    EXPECT_EQ(GL_GetInteger(GL_TEXTURE_BINDING_2D), GLint(a.RefType()->m_handle));

    // Units outside 0..3 are ignored.
    state->SetActiveTextureUnit(4);
    // The earlier unit stays current, so a bad index cannot redirect later binds or run past the
    // per-unit records.
    EXPECT_EQ(state->m_currentUnit, 0);

    // A dying texture bound on units 1 and 3 is unbound on both; the active unit comes back.
    state->SetActiveTextureUnit(1);
    state->BindTexture(b.RefType());
    state->SetActiveTextureUnit(3);
    state->BindTexture(b.RefType());
    state->SetActiveTextureUnit(2);
    // This drops the test's only reference and destroys the texture while unit 2, where it is not
    // bound, is active. The cleanup therefore has to visit units 1 and 3 and then return.
    b.Reset();
    EXPECT_EQ(state->m_boundTextures[1], 0u);
    EXPECT_EQ(state->m_boundTextures[3], 0u);
    EXPECT_EQ(state->m_currentUnit, 2);
    EXPECT_EQ(GL_GetInteger(GL_ACTIVE_TEXTURE), GLint(GL_TEXTURE2));
    // GL_TEXTURE_BINDING_2D answers for the active unit only, so unit 3 must be selected before
    // asking about it.
    state->SetActiveTextureUnit(3);
    EXPECT_EQ(GL_GetInteger(GL_TEXTURE_BINDING_2D), 0);
    state->SetActiveTextureUnit(0);
}

TEST_F(GLTextures, RenderTargetClearsDrawsAndReadsBackBottomUp)
{
    zadRefCountPtr<zadRHIRenderTarget> target(state->CreateRenderTarget(64, 32, RCLEAR_COLOR | RCLEAR_DEPTH, 1));
    zadRefCountPtr<zadRHITexture> colour(
        state->Create2DTexture(nullptr, RTW_CLAMP, RTF_NEAREST, RPF_RGBA8, RTA_RENDERTARGET, 64, 32, 1, 1));
    target.RefType()->AttachColor(0, colour.RefType(), RPF_RGBA8, 0);
    EXPECT_TRUE(target.RefType()->IsComplete());
    EXPECT_EQ(state->m_boundRenderTarget, 0u); // the window is bound again

    // The whole target becomes blue, so any pixel the red rectangle does not cover has a known
    // colour.
    state->BindRenderTargetAndClear(target.RefType(), 0.0f, 0.0f, 1.0f, 1.0f, 1);
    // The viewport must match the target's size. With the window's 320x240, the rectangle would
    // map to the wrong rows of a target only 32 high.
    state->SetViewport(0, 0, 64, 32);
    const uint8 red[4] = {255, 0, 0, 255};
    // Clip-space y from -1 to 0 covers rows 0 to 15 of the 32, counted from the bottom.
    DrawRect(-1.0f, -1.0f, 1.0f, 0.0f, red); // the lower half
    state->UnbindRenderTarget();

    std::vector<uint8> pixels(64 * 32 * 4);
    void* out = pixels.data();
    target.RefType()->ReadPixels(0, &out);
    // Row 0 is the bottom row: red below, blue above.
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[2], 0);
    // This is the start of the last row: 31 * 64 * 4 = byte 7936.
    const size_t top = size_t(31) * 64 * 4;
    EXPECT_EQ(pixels[top + 0], 0);
    EXPECT_EQ(pixels[top + 2], 255);

    // The same through a pixel buffer.
    zadRefCountPtr<zadRHIBuffer> pbo(state->CreatePixelBuffer(nullptr, 64, 32, RPF_RGBA8));
    target.RefType()->ReadToPixelBuffer(0, pbo.RefType());
    // The mapped pointer is valid only until Unmap, so the comparison comes before it.
    const uint8* mapped = static_cast<const uint8*>(pbo.RefType()->Map(RBOA_READ, false, 64 * 32 * 4, 0));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(0, std::memcmp(mapped, pixels.data(), pixels.size()));
    pbo.RefType()->Unmap();

    // CopyFromFramebuffer takes the target's picture into a texture.
    zadRefCountPtr<zadRHITexture> copy(
        state->Create2DTexture(nullptr, RTW_CLAMP, RTF_NEAREST, RPF_RGBA8, 0, 64, 32, 1, 1));
    copy.RefType()->Get2DTexture()->CopyFromFramebuffer(target.RefType(), 0, 0, 0);
    std::vector<uint8> copied(pixels.size());
    out = copied.data();
    copy.RefType()->ReadPixels(&out);
    EXPECT_EQ(copied, pixels);
    // The copy has to bind the target in order to read it, and must leave the window bound
    // afterwards.
    EXPECT_EQ(state->m_boundRenderTarget, 0u);
}

TEST_F(GLTextures, AttachingToTheBoundTargetKeepsItsOtherDrawBuffers)
{
    zadRefCountPtr<zadRHIRenderTarget> target(state->CreateRenderTarget(8, 8, RCLEAR_COLOR, 1));
    zadRefCountPtr<zadRHITexture> textures[3];
    for (auto& t : textures) {
        t = state->Create2DTexture(nullptr, RTW_CLAMP, RTF_NEAREST, RPF_RGBA8, RTA_RENDERTARGET, 8, 8, 1, 1);
    }
    target.RefType()->AttachColor(0, textures[0].RefType(), RPF_RGBA8, 0);
    target.RefType()->AttachColor(1, textures[1].RefType(), RPF_RGBA8, 0);
    state->BindRenderTarget(target.RefType(), 0xF);
    // Draw buffers belong to the framebuffer object, and these queries answer for the one
    // currently bound, so they are valid only while the target stays bound.
    EXPECT_EQ(GL_GetInteger(GL_DRAW_BUFFER0), GLint(GL_COLOR_ATTACHMENT0));
    EXPECT_EQ(GL_GetInteger(GL_DRAW_BUFFER1), GLint(GL_COLOR_ATTACHMENT1));
    // The third texture is attached while the target is in use. The call must keep the framebuffer
    // bound and extend its list of draw buffers. Setting only the new entry would silently stop
    // output to the first two.
    target.RefType()->AttachColor(2, textures[2].RefType(), RPF_RGBA8, 0);
    EXPECT_EQ(GL_GetInteger(GL_FRAMEBUFFER_BINDING),
              GLint(static_cast<zadRHIRenderTargetGL*>(target.RefType())->m_frameBufferID));
    EXPECT_EQ(GL_GetInteger(GL_DRAW_BUFFER0), GLint(GL_COLOR_ATTACHMENT0));
    EXPECT_EQ(GL_GetInteger(GL_DRAW_BUFFER1), GLint(GL_COLOR_ATTACHMENT1));
    EXPECT_EQ(GL_GetInteger(GL_DRAW_BUFFER2), GLint(GL_COLOR_ATTACHMENT2));
    state->UnbindRenderTarget();

    // A target whose only colour attachment is a render buffer cannot be bound; creating the
    // render buffer twice makes it once.
    zadRefCountPtr<zadRHIRenderTarget> buffered(state->CreateRenderTarget(8, 8, RCLEAR_COLOR, 1));
    // A null texture asks for a render buffer in that colour slot. Its OpenGL name is compared
    // after the second call, because a new name would mean that the first buffer had been
    // replaced.
    buffered.RefType()->AttachColor(1, nullptr, RPF_RGBA8, 0);
    const uint32 first = static_cast<zadRHIRenderTargetGL*>(buffered.RefType())->m_colorRenderBuffers[1];
    buffered.RefType()->AttachColor(1, nullptr, RPF_RGBA8, 0);
    EXPECT_EQ(static_cast<zadRHIRenderTargetGL*>(buffered.RefType())->m_colorRenderBuffers[1], first);
    state->BindRenderTarget(buffered.RefType(), 0xF);
    // The refused bind leaves 0, the window, as the bound target.
    EXPECT_EQ(state->m_boundRenderTarget, 0u);
}

TEST_F(GLTextures, DepthAndStencilBuffersFollowTheClearFlags)
{
    // Depth with stencil gives one packed buffer, 24/8 unless the 32-bit flag is set. Depth alone
    // is 32-bit float with or without that flag. An attachment of 0 marks the case where no depth
    // buffer may exist.
    struct Case {
        uint32 flags;
        GLenum attachment;
        GLint format;
    } cases[] = {{RCLEAR_DEPTH | RCLEAR_STENCIL, GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH24_STENCIL8},
                 {RCLEAR_DEPTH | RCLEAR_STENCIL | RTARGET_DEPTH32F8, GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH32F_STENCIL8},
                 {RCLEAR_DEPTH, GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT32F},
                 {RCLEAR_DEPTH | RTARGET_DEPTH32F8, GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT32F},
                 {RCLEAR_COLOR, 0, 0}};
    for (const Case& c : cases) {
        zadRefCountPtr<zadRHIRenderTarget> target(state->CreateRenderTarget(8, 8, c.flags, 1));
        auto* gl = static_cast<zadRHIRenderTargetGL*>(target.RefType());
        if (c.attachment == 0) {
            EXPECT_EQ(gl->m_depthRenderBuffer, 0u);
            continue;
        }
        // This binds directly through OpenGL, behind the state object's records, which is why each
        // pass ends with RestoreDefaultFramebuffer.
        glBindFramebuffer(GL_FRAMEBUFFER, gl->m_frameBufferID);
        GLint name = 0;
        glGetFramebufferAttachmentParameteriv(
            GL_FRAMEBUFFER, c.attachment == GL_DEPTH_STENCIL_ATTACHMENT ? GL_DEPTH_ATTACHMENT : c.attachment,
            GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
        EXPECT_EQ(GLuint(name), gl->m_depthRenderBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, gl->m_depthRenderBuffer);
        GLint format = 0;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
        EXPECT_EQ(format, c.format);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        state->RestoreDefaultFramebuffer();
    }
}

// A target of float depth with stencil: its bind-and-clear clears the stencil with the depth, the
// depth keeps the exact float it was cleared to (24-bit depth would round it), and a stencil
// marked by one draw masks the next.
TEST_F(GLTextures, FloatDepthStencilTargetKeepsTheDepthAndMasksByTheStencil)
{
    zadRefCountPtr<zadRHIRenderTarget> target(
        state->CreateRenderTarget(16, 8, RCLEAR_COLOR | RCLEAR_DEPTH | RCLEAR_STENCIL | RTARGET_DEPTH32F8, 1));
    // The depth format flag is not among the clear flags returned, so colour, depth and stencil
    // together equal RCLEAR_ALL.
    EXPECT_EQ(target.RefType()->GetClearFlags(), RCLEAR_ALL);
    EXPECT_EQ(target.RefType()->GetDepthFormat(), RPF_D32F8);
    zadRefCountPtr<zadRHITexture> colour(
        state->Create2DTexture(nullptr, RTW_CLAMP, RTF_NEAREST, RPF_RGBA8, RTA_RENDERTARGET, 16, 8, 1, 1));
    target.RefType()->AttachColor(0, colour.RefType(), RPF_RGBA8, 0);
    ASSERT_TRUE(target.RefType()->IsComplete());

    const float depth = 0.1234567f;
    // glClear obeys the stencil write mask, so all eight bits must be writable for 128 to arrive
    // whole.
    state->SetStencilMask(255);
    state->SetClearDepth(depth);
    state->SetClearStencil(128);
    state->BindRenderTargetAndClear(target.RefType(), 0.0f, 0.0f, 1.0f, 1.0f, 1);
    // The usual clear values return as soon as the clear is done, so later clears do not pick up
    // the test's values.
    state->SetClearDepth(1.0f);
    state->SetClearStencil(0);
    // The struct mirrors the 64-bit pixel that glReadPixels writes: a float, then a 32-bit word
    // with the stencil in its low 8 bits. The upper 24 bits carry nothing defined, hence the mask
    // in the check.
    struct {
        float depth;
        uint32 stencil;
    } cleared = {0.0f, 0};
    glReadPixels(3, 3, 1, 1, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, &cleared);
    EXPECT_EQ(cleared.depth, depth);
    EXPECT_EQ(cleared.stencil & 0xFFu, 128u);

    // Mark the left half (colour untouched), then draw red where the mark is.
    state->SetViewport(0, 0, 16, 8);
    // With the depth test off, OpenGL treats the depth step as passed, so the operation for "both
    // passed" applies and the cleared depth cannot reject the rectangles.
    state->EnableDepthTest(false);
    state->EnableStencilTest(true);
    state->SetColorMask(0);
    // Every covered pixel passes and its stencil is replaced by the reference value 1. Columns 0
    // to 7 then hold 1, while columns 8 to 15 keep the cleared 128.
    state->SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, 1, 255, RSO_KEEP, RSO_KEEP, RSO_REPLACE, RSO_KEEP, RSO_KEEP,
                            RSO_REPLACE);
    const uint8 green[4] = {0, 255, 0, 255};
    DrawRect(-1.0f, -1.0f, 0.0f, 1.0f, green);
    state->SetColorMask(1);
    // Only pixels whose stencil is not 128 pass, so the full-size red rectangle lands on the left
    // half alone. All operations keep the stencil as it is.
    state->SetStencilFuncOp(RCF_NOTEQUAL, RCF_NOTEQUAL, 128, 255, RSO_KEEP, RSO_KEEP, RSO_KEEP, RSO_KEEP, RSO_KEEP,
                            RSO_KEEP);
    const uint8 red[4] = {255, 0, 0, 255};
    DrawRect(-1.0f, -1.0f, 1.0f, 1.0f, red);
    state->EnableStencilTest(false);
    state->EnableDepthTest(true);
    state->UnbindRenderTarget();

    std::vector<uint8> pixels(16 * 8 * 4);
    void* out = pixels.data();
    target.RefType()->ReadPixels(0, &out);
    // These are the outer and inner edge columns of both halves, so a mark that is off by one
    // column would show at 7 or 8.
    for (const int32 x : {0, 7, 8, 15}) {
        SCOPED_TRACE(x);
        // The sample comes from row 4. Green would mean that the marking draw had written colour
        // despite the mask.
        const uint8* p = &pixels[size_t(4 * 16 + x) * 4];
        EXPECT_EQ(p[0], x < 8 ? 255 : 0);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[2], x < 8 ? 0 : 255);
    }
}

TEST_F(GLTextures, MultisampleTargetResolvesWithBlitTo)
{
    zadRefCountPtr<zadRHIRenderTarget> msaa(state->CreateRenderTarget(32, 32, RCLEAR_COLOR, 4));
    // The texture has the same 4 samples as the target, since a framebuffer with differing sample
    // counts is incomplete.
    zadRefCountPtr<zadRHITexture> msaaColour(
        state->Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, RTA_RENDERTARGET, 32, 32, 4, 1));
    msaa.RefType()->AttachColor(0, msaaColour.RefType(), RPF_RGBA8, 0);
    ASSERT_TRUE(msaa.RefType()->IsComplete());
    state->BindRenderTargetAndClear(msaa.RefType(), 0.0f, 1.0f, 0.0f, 1.0f, 1);
    state->UnbindRenderTarget();

    zadRefCountPtr<zadRHIRenderTarget> resolved(state->CreateRenderTarget(32, 32, RCLEAR_COLOR, 1));
    zadRefCountPtr<zadRHITexture> colour(
        state->Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, RTA_RENDERTARGET, 32, 32, 1, 1));
    resolved.RefType()->AttachColor(0, colour.RefType(), RPF_RGBA8, 0);
    // BlitTo is called on the destination and takes the source as its argument. Each resolved
    // pixel averages 4 equal green samples, so the result must be exact.
    resolved.RefType()->BlitTo(msaa.RefType(), 0, 0, RCLEAR_COLOR);
    std::vector<uint8> pixels(32 * 32 * 4);
    void* out = pixels.data();
    colour.RefType()->ReadPixels(&out);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i + 0], 0);
        ASSERT_EQ(pixels[i + 1], 255);
        ASSERT_EQ(pixels[i + 3], 255);
    }
    EXPECT_EQ(state->m_boundRenderTarget, 0u);
}

TEST_F(GLTextures, IncompleteFramebuffersWarnAndAreNeverDrawnInto)
{
    // Mixed sample counts.
    zadRefCountPtr<zadRHIRenderTarget> mixed(state->CreateRenderTarget(16, 16, RCLEAR_DEPTH, 4));
    zadRefCountPtr<zadRHITexture> single(
        state->Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, RTA_RENDERTARGET, 16, 16, 1, 1));
    // The warning is printed while AttachColor runs, so the capture encloses just that call and
    // the text cannot come from anywhere else.
    testing::internal::CaptureStdout();
    mixed.RefType()->AttachColor(0, single.RefType(), RPF_RGBA8, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("zadRHIRenderTargetGL::CheckStatus: GL_RENDERBUFFER_SAMPLES is not the same for all attached "
                       "renderbuffers\n"),
              std::string::npos)
        << out;
    EXPECT_FALSE(mixed.RefType()->IsComplete());

    // A depth texture without storage as a colour attachment.
    zadRefCountPtr<zadRHIRenderTarget> bad(state->CreateRenderTarget(16, 16, RCLEAR_COLOR, 1));
    zadRefCountPtr<zadRHITexture> depth(
        state->Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_D32F, RTA_RENDERTARGET, 16, 16, 1, 1));
    testing::internal::CaptureStdout();
    bad.RefType()->AttachColor(0, depth.RefType(), RPF_D32F, 0);
    out = testing::internal::GetCapturedStdout();
    // Only the prefix is compared, so whichever incomplete status the driver reports for this
    // attachment is accepted.
    EXPECT_NE(out.find("zadRHIRenderTargetGL::CheckStatus: "), std::string::npos) << out;
    EXPECT_FALSE(bad.RefType()->IsComplete());
    EXPECT_EQ(std::string(GL_FramebufferStatusMessage(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT)),
              "zadRHIRenderTargetGL::CheckStatus: attachment is missing\n");
    // 0x1234 is no framebuffer status, so it must reach the general message instead of one for a
    // known cause.
    EXPECT_EQ(std::string(GL_FramebufferStatusMessage(0x1234)),
              "zadRHIRenderTargetGL::CheckStatus: frame buffer creation didn't complete\n");
    // Refused attachments may leave OpenGL errors behind. They are expected here and are consumed
    // so that TearDown does not fail the test.
    while (glGetError() != GL_NO_ERROR) {
    }

    // Draws while the incomplete target is asked for are skipped: the window keeps its colour.
    state->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    state->Clear(RCLEAR_COLOR);
    state->BindRenderTarget(mixed.RefType(), 1);
    // The counter shows that the draw was skipped before it reached OpenGL, and the black window
    // pixel below shows that it did not land in the window instead.
    const uint32 draws = state->m_drawCalls;
    const uint8 white[4] = {255, 255, 255, 255};
    DrawRect(-1, -1, 1, 1, white);
    EXPECT_EQ(state->m_drawCalls, draws);
    state->UnbindRenderTarget();
    std::vector<uint8> pixels(kWidth * kHeight * 4);
    void* data = pixels.data();
    state->ReadPixels(&data);
    EXPECT_EQ(pixels[0], 0);
    // The same draw counts again once the window is bound, so the skipping was tied to the
    // incomplete target and did not outlast it.
    DrawRect(-1, -1, 1, 1, white);
    EXPECT_EQ(state->m_drawCalls, draws + 1);
}

TEST_F(GLTextures, WindowReadBackCoversTheWindowWhateverTheViewport)
{
    state->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    state->Clear(RCLEAR_COLOR);
    const uint8 yellow[4] = {255, 255, 0, 255};
    DrawRect(0.0f, 0.0f, 1.0f, 1.0f, yellow); // the top-right quarter
    // The small viewport is set after drawing. A read-back that took its size from the viewport
    // would return only 10x10 pixels and miss the yellow corner.
    state->SetViewport(0, 0, 10, 10);
    // One guard byte past the window's size stays untouched.
    std::vector<uint8> pixels(size_t(kWidth) * kHeight * 4 + 1, 0xEE);
    void* out = pixels.data();
    state->ReadPixels(&out);
    EXPECT_EQ(pixels.back(), 0xEE);
    // This is the window's last pixel: (239 * 320 + 319) * 4 = byte 307196, just before the guard
    // byte at 307200.
    const size_t topRight = (size_t(kHeight - 1) * kWidth + (kWidth - 1)) * 4;
    EXPECT_EQ(pixels[topRight + 0], 255);
    EXPECT_EQ(pixels[topRight + 1], 255);
    EXPECT_EQ(pixels[0], 0);
    state->SetViewportToWindow();
}

// The window's depth and stencil land in a 24/8 depth texture of the window's size upside down
// (the window's bottom rows in the texture's top rows), whole whatever the scissor rectangle; a
// texture of another format or size is refused and left alone.
TEST_F(GLTextures, WindowDepthCopiesUpsideDownIntoADepthStencilTexture)
{
    ASSERT_TRUE(zadRHI::cCtx->SupportsWindowDepthCopy()) << "the window has no 24-bit depth with 8-bit stencil";
    // The window: depth 1 and stencil 0, the bottom ten rows depth 0.25 and stencil 7.
    // (The state's Clear covers the whole target: the rows are cleared through OpenGL.)
    state->SetDepthMask(1);
    state->SetStencilMask(255);
    state->SetClearDepth(1.0f);
    state->SetClearStencil(0);
    state->Clear(RCLEAR_DEPTH | RCLEAR_STENCIL);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, kWidth, 10);
    glClearDepth(0.25);
    glClearStencil(7);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // OpenGL's clear values and scissor switch go back to what the state object last recorded. It
    // does not see these direct calls, and its records would otherwise be wrong.
    glClearDepth(1.0);
    glClearStencil(0);
    glDisable(GL_SCISSOR_TEST);
    state->EnableScissorTest(true);
    // The state's own scissor is now a 4x4 corner. A blit is clipped by the scissor, so a copy
    // that left it on would fill only that corner.
    state->SetScissorRect(0, 0, 4, 4);

    zadRefCountPtr<zadRHITexture> depth(
        state->Create2DTexture(nullptr, RTW_CLAMP, RTF_NEAREST, RPF_D248, RTA_RENDERTARGET, kWidth, kHeight, 1, 1));
    ASSERT_TRUE(state->CopyWindowDepthUpsideDown(depth.RefType()));
    EXPECT_TRUE(state->m_bScissorTest) << "the scissor test is left as it was";
    GLint scissor[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    // The rectangle must survive the copy as well as the switch: its width is still the 4 set
    // above.
    EXPECT_EQ(scissor[2], 4);
    state->EnableScissorTest(false);
    state->ResetScissorRect();

    std::vector<uint32_t> texels(size_t(kWidth) * kHeight, 0u);
    state->SetActiveTextureUnit(0);
    state->BindTexture(depth.RefType());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, texels.data());
    // In the 24/8 layout the depth fills the upper 24 bits and the stencil the low 8. Depth 1 is
    // therefore all ones above a stencil of 0.
    const uint32_t far = (0xFFFFFFu << 8) | 0u;
    // Depth 0.25 becomes 0.25 * 16777215 + 0.5, cut to 4194304 (0x400000). Shifted and joined with
    // stencil 7, that is 0x40000007.
    const uint32_t near = (uint32_t(0.25 * 16777215.0 + 0.5) << 8) | 7u;
    // Window row y lands in texture row 239 - y, so the window's rows 0 to 9 become texture rows
    // 239 down to 230. The rows checked are the first and last of the picture and the pair on
    // either side of the border, 229 and 230.
    for (const auto& [row, expected] : {std::pair{0, far}, std::pair{kHeight - 11, far}, std::pair{kHeight - 10, near},
                                        std::pair{kHeight - 1, near}}) {
        for (const int32 column : {0, kWidth / 2, kWidth - 1}) {
            const uint32_t got = texels[size_t(row) * kWidth + size_t(column)];
            // The depth to within one step of 24 bits, the stencil exactly.
            EXPECT_NEAR(double(got >> 8), double(expected >> 8), 1.0) << "row " << row << " column " << column;
            EXPECT_EQ(got & 0xFFu, expected & 0xFFu) << "row " << row << " column " << column;
        }
    }

    struct Refused {
        const char* label;
        int32 format;
        int32 width;
        int32 height;
    };
    // Each case breaks one condition only, the format or the width, so a refusal can be traced to
    // it.
    const Refused refused[] = {
        {"32-bit float depth", RPF_D32F, kWidth, kHeight},
        {"a colour format", RPF_RGBA8, kWidth, kHeight},
        {"smaller than the window", RPF_D248, kWidth / 2, kHeight},
    };
    for (const Refused& r : refused) {
        zadRefCountPtr<zadRHITexture> other(state->Create2DTexture(nullptr, RTW_CLAMP, RTF_NEAREST, r.format,
                                                                   RTA_RENDERTARGET, r.width, r.height, 1, 1));
        EXPECT_FALSE(state->CopyWindowDepthUpsideDown(other.RefType())) << r.label;
    }
    EXPECT_FALSE(state->CopyWindowDepthUpsideDown(nullptr));
}

TEST_F(GLTextures, OcclusionQueryCountsTheQuadsPixelsAndTimerQueryReportsTime)
{
    zadRefCountPtr<zadRHIOcclusionQuery> query(state->CreateOcclusionQuery());
    zadRefCountPtr<zadRHITimerQuery> timer(state->CreateTimerQuery());
    ASSERT_TRUE(query.RefType()->IsSupported());
    EXPECT_EQ(timer.RefType()->GetElapsedTime(), 0.0); // before the first EndQuery
    // Without a depth test every covered pixel counts as passed, whatever depth the window holds.
    state->EnableDepthTest(false);
    // The full rectangle fills this viewport, so exactly 100 * 100 = 10000 pixels are counted.
    state->SetViewport(0, 0, 100, 100);
    timer.RefType()->BeginQuery();
    // Timer and occlusion queries use different OpenGL targets, so one may run inside the other.
    query.RefType()->BeginQuery();
    const uint8 grey[4] = {128, 128, 128, 255};
    DrawRect(-1, -1, 1, 1, grey);
    query.RefType()->EndQuery();
    timer.RefType()->EndQuery();
    state->SetViewportToWindow();
    // The count is occluded when it does not exceed the threshold: 10000 pixels are visible
    // against 9999 but occluded against 10000. The call also fetches the result, so the two fields
    // below are read after it.
    EXPECT_FALSE(query.RefType()->CheckOccluded(9999, false));
    EXPECT_EQ(query.RefType()->m_lastSampleCount, 10000u);
    // The fraction is measured against the whole window, not the viewport: 10000 / 76800 is about
    // 0.13.
    EXPECT_FLOAT_EQ(query.RefType()->m_visibleFraction, 10000.0f / float(kWidth * kHeight));
    EXPECT_TRUE(query.RefType()->CheckOccluded(10000, false));
    EXPECT_GT(timer.RefType()->GetElapsedTime(), 0.0);
    EXPECT_FALSE(timer.RefType()->IsResultPending());

    // An empty query is occluded with no visible fraction; Reset zeroes the count.
    query.RefType()->BeginQuery();
    query.RefType()->EndQuery();
    // Zero pixels do not exceed a threshold of zero, so even the lowest threshold reports an empty
    // query as occluded.
    EXPECT_TRUE(query.RefType()->CheckOccluded(0, false));
    EXPECT_EQ(query.RefType()->m_visibleFraction, 0.0f);
    query.RefType()->Reset();
    EXPECT_EQ(query.RefType()->m_lastSampleCount, 0u);
}

} // namespace
