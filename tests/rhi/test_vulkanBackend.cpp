// ctest-process: shared
// The Vulkan back end on a real window: Xvfb, lavapipe, the validation layer on, and the back end
// brought up through zadRHI::Initialize (support/vulkanWindow.h). Every test ends with no
// validation message.
#include "core/cmd.h"
#include "core/stats.h"
#include "platform/platformApp.h"
#include "rhi/rhi.h"
#include "rhi/vulkan/rhiContextVK.h"
#include "rhi/vulkan/rhiMemoryStatVK.h"
#include "rhi/vulkan/rhiStateVK.h"
#include "support/folderInTheWay.h"
#include "support/recordingApp.h"
#include "support/vulkanWindow.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The X, D-Bus and Vulkan client libraries keep some allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this hook for its suppressions. Each line of the string is a pattern
    // matched against the frames of a leak's allocation stack, so "leak:libLLVM" also matches a
    // library file with a version in its name.
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb.so\nleak:libvulkan.so\n"
           "leak:libvulkan_lvp.so\nleak:libVkLayer_khronos_validation.so\nleak:libLLVM\n";
}

namespace {

// The back buffer has this size outside the resize test, which gives a full read-back of 96 * 64 *
// 4 = 24576 bytes.
constexpr int32 kWidth = 96;
constexpr int32 kHeight = 64;

// One window serves the whole process, so state that a test leaves on the back end is what the
// next test starts with. Tests therefore put back what they change, or measure against a count
// taken at their own start.
zadTest::VulkanWindow sWindow;

// Opens the window once before the first test and closes it after the last one. A fatal failure in
// a global SetUp makes gtest skip the tests, so they need not check that the window exists.
class VulkanEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(sWindow.Open(kWidth, kHeight)) << sWindow.Error(); }
    void TearDown() override { sWindow.Close(); }
};

// Registration has to happen before RUN_ALL_TESTS, hence the initialiser of a static. The variable
// itself is never read, and gtest owns and deletes the environment.
[[maybe_unused]] ::testing::Environment* const sEnvironment =
    ::testing::AddGlobalTestEnvironment(new VulkanEnvironment());

// An unchecked downcast, which holds only while the Vulkan back end is the one running. The global
// is read on every call, so a restart of the back end leaves no old pointer behind.
zadRHIStateVK* State()
{
    return static_cast<zadRHIStateVK*>(zadRHI::cState);
}

// Null once the context has been shut down, as the restart test checks, so a device pointer must
// not be kept across a Shutdown.
zadVKDevice* Device()
{
    return RHIVK_GetDevice();
}

// Fails the test when the validation layer reported anything since the fixture started.
class VulkanTest : public ::testing::Test {
protected:
    // The message count runs on from test to test, so each test compares it with the value at its
    // own start. A test that causes messages on purpose must set m_messages to the new count
    // before it ends, or TearDown fails it.
    void SetUp() override { m_messages = RHIVK_GetValidationMessageCount(); }
    void TearDown() override { EXPECT_EQ(RHIVK_GetValidationMessageCount(), m_messages) << "validation messages"; }

    // One frame: begin, clear to the colour, end, present; the clear colour read back first.
    std::vector<uint8> ClearedFrame(float r, float g, float b, bool present = true)
    {
        zadRHIState* state = zadRHI::cState;
        state->BeginFrame();
        state->SetClearColor(r, g, b, 1.0f);
        state->Clear(RCLEAR_COLOR);
        // A null pointer asks ReadPixels to allocate the memory, which is then released with
        // std::free. If it stays null the function returns an empty vector, so callers check the
        // size before they index.
        void* pixels = nullptr;
        state->ReadPixels(&pixels);
        std::vector<uint8> out;
        if (pixels) {
            // The size comes from the back buffer and not from kWidth and kHeight, because the
            // resize test calls this while the window has another size.
            const zadRHIRenderTarget* back = State()->BackBuffer();
            out.assign(static_cast<uint8*>(pixels), static_cast<uint8*>(pixels) + back->m_width * back->m_height * 4);
            std::free(pixels);
        }
        // The read-back has to come before this call: it takes the picture while the frame is
        // still open and the back buffer holds the clear.
        state->EndFrame();
        if (present) {
            state->Present();
        }
        return out;
    }

    int32 m_messages = 0;
};

// A colour channel as stored: within one step of the rounded value (drivers round halves either way).
bool NearByte(uint8 stored, float v)
{
    // Rounds to the nearest step by adding a half and cutting off, which is right for values from
    // 0 up. For v = 0.25 that is 63.75 + 0.5 = 64.25, so 64, and the stored bytes 63, 64 and 65
    // pass.
    const int32 expected = int32(v * 255.0f + 0.5f);
    return std::abs(int32(stored) - expected) <= 1;
}

TEST_F(VulkanTest, StartsThroughTheRegistryAndMarksTheWindow)
{
    ASSERT_TRUE(zadRHI::IsContextUp());
    const char* title = zadPlatform::cApp->GetWindowTitle();
    ASSERT_NE(title, nullptr);
    const std::string text = title;
    // The suffix is nine characters long. For a shorter title the unsigned subtraction below would
    // wrap round and substr would throw, so the length is asserted first.
    ASSERT_GE(text.size(), std::strlen(" (Vulkan)"));
    EXPECT_EQ(text.substr(text.size() - 9), " (Vulkan)");
    // lavapipe's vendor id is Mesa's own (0x10005), which the vendor table does not name.
    EXPECT_STREQ(zadRHI::cCtx->m_vendor.c_str(), "Unknown");
    // The name is searched for and not compared whole, since lavapipe adds details of its build to
    // it. The check ties this test to the software driver.
    EXPECT_NE(std::strstr(zadRHI::cCtx->m_renderer.c_str(), "llvmpipe"), nullptr);
    EXPECT_TRUE(zadRHI::cCtx->SupportsUniformBuffers());
    EXPECT_EQ(State()->BackBuffer()->m_width, kWidth);
    EXPECT_EQ(State()->BackBuffer()->m_height, kHeight);
}

// Gives the other tests their meaning: if the layer were not loaded the message count would stand
// still and the comparison in TearDown would pass whatever they did.
TEST_F(VulkanTest, ValidationLayerIsListening)
{
    // A buffer of size 0 is invalid: the layer reports it (and the call is refused).
    VkBufferCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = 0;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    const VkResult result = vkCreateBuffer(RHIVK_GetDevice()->Handle(), &info, nullptr, &buffer);
    EXPECT_GT(RHIVK_GetValidationMessageCount(), m_messages);
    // The layer reports the call but does not decide alone whether it reaches the driver, so a
    // buffer that was created after all is destroyed here.
    if (result == VK_SUCCESS) {
        vkDestroyBuffer(RHIVK_GetDevice()->Handle(), buffer, nullptr);
    }
    // The message was wanted, so it becomes part of the baseline that TearDown compares with.
    m_messages = RHIVK_GetValidationMessageCount();
}

// The callback is asked for errors, warnings and debug messages (not performance warnings or
// information): each kind is sent through the instance and only the asked ones are printed, each
// with its prefix.
TEST_F(VulkanTest, TheDebugCallbackPrintsErrorsWarningsAndDebugMessages)
{
    const VkInstance instance = static_cast<zadRHIContextVK*>(zadRHI::cCtx)->GetInstance();
    // An extension function has to be fetched through the instance, and the result is null when
    // the instance was created without the debug report extension.
    const auto send = reinterpret_cast<PFN_vkDebugReportMessageEXT>(
        vkGetInstanceProcAddr(instance, "vkDebugReportMessageEXT"));
    ASSERT_NE(send, nullptr);
    struct Kind {
        VkDebugReportFlagsEXT flag;
        const char* prefix;
        bool printed;
    };
    const Kind kinds[] = {
        {VK_DEBUG_REPORT_ERROR_BIT_EXT, "VK Error", true},
        {VK_DEBUG_REPORT_WARNING_BIT_EXT, "VK Warning", true},
        {VK_DEBUG_REPORT_DEBUG_BIT_EXT, "VK Debug", true},
        {VK_DEBUG_REPORT_PERFORMANCE_WARNING_BIT_EXT, "VK Perf", false},
        {VK_DEBUG_REPORT_INFORMATION_BIT_EXT, "VK Info", false},
    };
    for (const Kind& kind : kinds) {
        // The callback runs inside the send call, so capturing around that one call gives the
        // output of one kind of message alone.
        testing::internal::CaptureStdout();
        send(instance, kind.flag, VK_DEBUG_REPORT_OBJECT_TYPE_UNKNOWN_EXT, 0, 0, 7, "zadTest", "a test message");
        const std::string out = testing::internal::GetCapturedStdout();
        // The 7 is the message code and "zadTest" the layer prefix passed above, so an error must
        // print as "VK Error: [zadTest] Code: 7 : a test message".
        const std::string line = std::string(kind.prefix) + ": [zadTest] Code: 7 : a test message";
        EXPECT_EQ(out.find(line) != std::string::npos, kind.printed) << kind.prefix << "\n" << out;
    }
    // Messages sent by hand may have raised the count, so the baseline is moved past them.
    m_messages = RHIVK_GetValidationMessageCount();
}

TEST_F(VulkanTest, ThreeHundredFramesClearPresentAndReadBack)
{
    const uint64 first = zadRHI::cState->GetFrameCounter();
    for (int32 frame = 0; frame < 300; ++frame) {
        // The channels repeat after 7, 5 and 3 frames, so a whole colour returns only after 105
        // frames and a picture left from the previous frame is noticed. Frame 9, for example, has
        // the remainders 2, 4 and 0 and clears to the bytes 85, 255 and 0.
        const float r = float(frame % 7) / 6.0f;
        const float g = float(frame % 5) / 4.0f;
        const float b = float(frame % 3) / 2.0f;
        const std::vector<uint8> pixels = ClearedFrame(r, g, b);
        ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight * 4));
        // Looks at the first pixel, the first pixel of row 32 (byte 12288, with 384 bytes to a
        // row) and the last pixel (byte 24572). All three offsets are multiples of four, so i is
        // the red byte.
        for (size_t i : {size_t(0), pixels.size() / 2, pixels.size() - 4}) {
            ASSERT_TRUE(NearByte(pixels[i + 0], r)) << "frame " << frame;
            ASSERT_TRUE(NearByte(pixels[i + 1], g)) << "frame " << frame;
            ASSERT_TRUE(NearByte(pixels[i + 2], b)) << "frame " << frame;
            ASSERT_EQ(pixels[i + 3], 255);
        }
    }
    EXPECT_EQ(zadRHI::cState->GetFrameCounter(), first + 300);
    // Compared with 0 itself and not with a reading from the start of the test, unlike the frame
    // counter above.
    EXPECT_EQ(State()->SkippedPresents(), 0u);
}

// Bytes of a recognisable pattern.
std::vector<uint8> Pattern(size_t n, uint8 seed)
{
    // Neighbouring bytes differ by 7 or 8, modulo 256, so data shifted by a byte, a pixel or a
    // short row does not compare equal. With seed 3, byte 5 is 3 + 35 + 1 = 39.
    std::vector<uint8> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = uint8(seed + i * 7 + i / 5);
    }
    return out;
}

// The byte count comes from the caller and must not exceed what ReadBack delivers, which is rows
// packed without padding in the format the texture was asked for. An empty result means that
// ReadBack gave no memory.
std::vector<uint8> ReadTexture(zadRHITexture* texture, size_t bytes)
{
    void* pixels = nullptr;
    zadVKTexture* vk = RHIVK_GetVKTexture(texture);
    vk->ReadBack(&pixels);
    std::vector<uint8> out;
    if (pixels) {
        out.assign(static_cast<uint8*>(pixels), static_cast<uint8*>(pixels) + bytes);
        std::free(pixels);
    }
    return out;
}

TEST_F(VulkanTest, ColourFormatsUploadUpdateAndReadBackExactly)
{
    constexpr int32 W = 8, H = 4;
    for (int32 format = 0; format < RPF_COUNT; ++format) {
        if (zadRHI::g_pixelFormatInfo[format].bDepth) {
            continue;
        }
        SCOPED_TRACE(zadRHI::g_pixelFormatInfo[format].szName);
        const size_t bpp = size_t(zadRHI::g_pixelFormatInfo[format].bytesPerPixel);
        // The format's index is the seed, so each format gets a picture of its own and cannot
        // match what the previous one left in a reused buffer.
        std::vector<uint8> picture = Pattern(W * H * bpp, uint8(format));
        zadRefCountPtr<zadRHITexture> texture(
            zadRHI::cState->Create2DTexture(picture.data(), RTW_CLAMP, RTF_NEAREST, format, 0, W, H, 1, 1));
        ASSERT_NE(texture.RefType(), nullptr);
        EXPECT_EQ(ReadTexture(texture.RefType(), picture.size()), picture);

        // A 3 x 2 region at (2, 1), rows counted from the bottom as everywhere in the RHI.
        const std::vector<uint8> patch = Pattern(3 * 2 * bpp, 200);
        texture.RefType()->Get2DTexture()->Update(patch.data(), 2, 1, 3, 2);
        for (int32 y = 0; y < 2; ++y) {
            // Makes the same change in the expected picture. The region's rows start at pixels 1 *
            // 8 + 2 = 10 and 2 * 8 + 2 = 18, so with four bytes to a pixel the bytes 40 to 51 and
            // 72 to 83 are replaced.
            std::memcpy(&picture[((1 + y) * W + 2) * bpp], &patch[y * 3 * bpp], 3 * bpp);
        }
        EXPECT_EQ(ReadTexture(texture.RefType(), picture.size()), picture);
        // Through the interface as well.
        void* pixels = nullptr;
        texture.RefType()->ReadPixels(&pixels);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(std::memcmp(pixels, picture.data(), picture.size()), 0);
        std::free(pixels);
        // Into the caller's buffer, as the other back ends read.
        std::vector<uint8> mine(picture.size(), 0xCD);
        void* into = mine.data();
        texture.RefType()->ReadPixels(&into);
        // An unchanged pointer shows that the caller's memory was filled and that no new block was
        // allocated, so there is nothing to free here.
        EXPECT_EQ(into, static_cast<void*>(mine.data()));
        EXPECT_EQ(mine, picture);
    }
}

TEST_F(VulkanTest, RGB8IsKeptInFourBytesWhereTheDeviceCannotSampleThree)
{
    const VkFormat stored = Device()->GetFormat(RPF_RGB8);
    const VkFormatFeatureFlags features = Device()->GetFormatProperties(VK_FORMAT_R8G8B8_UNORM).optimalTilingFeatures;
    // Where the device can sample three-byte pixels the stored format is left open; the read-back
    // below has to hold in both cases.
    if (!(features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT)) {
        EXPECT_EQ(stored, VK_FORMAT_R8G8B8A8_UNORM);
    }
    const uint8 rgb[6] = {1, 2, 3, 4, 5, 6};
    zadRefCountPtr<zadRHITexture> texture(
        zadRHI::cState->Create2DTexture(rgb, RTW_CLAMP, RTF_NEAREST, RPF_RGB8, 0, 2, 1, 1, 1));
    // Six bytes must come back for two pixels, so a fourth byte added for storage has to be
    // dropped again on the way out.
    EXPECT_EQ(ReadTexture(texture.RefType(), 6), std::vector<uint8>(rgb, rgb + 6));
}

TEST_F(VulkanTest, OneAndThreeDimensionalTextures)
{
    const std::vector<uint8> line = Pattern(16 * 4, 3);
    zadRefCountPtr<zadRHITexture> one(
        zadRHI::cState->Create1DTexture(line.data(), RTW_REPEAT, RTF_LINEAR, RPF_RGBA8, 0, 16));
    ASSERT_NE(one.RefType(), nullptr);
    EXPECT_EQ(ReadTexture(one.RefType(), line.size()), line);
    std::vector<uint8> expected = line;
    const uint8 patch[8] = {9, 9, 9, 9, 8, 8, 8, 8};
    // Replaces two pixels from pixel 5 on, which are bytes 20 to 27 of the line.
    one.RefType()->Get1DTexture()->Update(patch, 5, 2);
    std::memcpy(&expected[5 * 4], patch, 8);
    EXPECT_EQ(ReadTexture(one.RefType(), line.size()), expected);

    const std::vector<uint8> volume = Pattern(4 * 3 * 2 * 2, 11); // 4 x 3 x 2 pixels of two bytes
    zadRefCountPtr<zadRHITexture> three(
        zadRHI::cState->Create3DTexture(volume.data(), RTW_CLAMP, RTF_LINEAR, RPF_RG8, 0, 4, 3, 2));
    ASSERT_NE(three.RefType(), nullptr);
    EXPECT_EQ(ReadTexture(three.RefType(), volume.size()), volume);
    std::vector<uint8> expected3 = volume;
    const std::vector<uint8> box = Pattern(2 * 2 * 1 * 2, 99);
    three.RefType()->Get3DTexture()->Update(box.data(), 1, 1, 1, 2, 2, 1);
    for (int32 y = 0; y < 2; ++y) {
        // Finds the row in a volume stored slice by slice. Slice 1 starts after three rows, so the
        // box at (1, 1, 1) has its rows at pixels (3 + 1) * 4 + 1 = 17 and 21, that is bytes 34
        // and 42, with four bytes copied to each.
        std::memcpy(&expected3[((1 * 3 + 1 + y) * 4 + 1) * 2], &box[y * 2 * 2], 2 * 2);
    }
    EXPECT_EQ(ReadTexture(three.RefType(), volume.size()), expected3);

    // A region outside the texture is refused and changes nothing.
    three.RefType()->Get3DTexture()->Update(box.data(), 3, 2, 1, 2, 2, 1);
    EXPECT_EQ(ReadTexture(three.RefType(), volume.size()), expected3);
    // This back end answers a request for a cube map with null, and callers have to be ready for
    // that.
    EXPECT_EQ(zadRHI::cState->CreateCubeMapTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, 4, 4), nullptr);
}

// The depth of the target's first pixel, from its four bytes: a float, or 24-bit normalised.
float DepthAt(zadRHIRenderTargetVK* target)
{
    zadRHITexture* texture = target->m_pDepthTexture.RefType();
    // Four bytes a pixel fits both depth layouts handled below.
    const std::vector<uint8> bytes = ReadTexture(texture, size_t(target->m_width * target->m_height * 4));
    // No valid depth is negative, so a failed read-back cannot pass for a cleared value.
    if (bytes.size() < 4) {
        return -1.0f;
    }
    uint32 bits = 0;
    std::memcpy(&bits, bytes.data(), 4);
    if (RHIVK_GetVKTexture(texture)->m_pSurface->m_cFormat == VK_FORMAT_D24_UNORM_S8_UINT) {
        // The depth is in the low 24 bits, and the mask drops the byte above it. A clear to 0.25
        // is stored as about 4194304, and divided by 16777215 that comes back within the tolerance
        // of EXPECT_FLOAT_EQ.
        return float(bits & 0xFFFFFFu) / float(0xFFFFFF);
    }
    float depth = 0.0f;
    std::memcpy(&depth, &bits, 4);
    return depth;
}

TEST_F(VulkanTest, TargetsWithDepthAndStencilAreBoundClearedReadBlittedAndCopied)
{
    constexpr int32 W = 32, H = 16;
    zadRHIState* state = zadRHI::cState;
    state->BeginFrame();
    // The flags give the target its own depth texture, while colour is a separate texture that has
    // to be attached to a slot before the target is bound.
    zadRefCountPtr<zadRHIRenderTarget> target(state->CreateRenderTarget(W, H, RCLEAR_DEPTH | RCLEAR_STENCIL, 1));
    zadRefCountPtr<zadRHITexture> colour(
        state->Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, RTA_RENDERTARGET, W, H, 1, 1));
    target.RefType()->AttachColor(0, colour.RefType(), RPF_RGBA8, 0);
    zadRHIRenderTargetVK* vkTarget = static_cast<zadRHIRenderTargetVK*>(target.RefType());
    ASSERT_NE(vkTarget->m_pDepthTexture.RefType(), nullptr);

    state->BindRenderTargetAndClear(target.RefType(), 1.0f, 0.0f, 0.0f, 1.0f, 15);
    void* pixels = nullptr;
    // Reads in the middle of an open frame, so the clear recorded just before must have been
    // carried out by the time the pixels are returned.
    target.RefType()->ReadPixels(0, &pixels);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(static_cast<uint8*>(pixels)[0], 255);
    EXPECT_EQ(static_cast<uint8*>(pixels)[1], 0);
    std::free(pixels);
    std::vector<uint8> mine(size_t(W) * H * 4, 0);
    void* into = mine.data();
    target.RefType()->ReadPixels(0, &into);
    EXPECT_EQ(into, static_cast<void*>(mine.data()));
    EXPECT_EQ(mine[0], 255);
    EXPECT_EQ(mine[1], 0);
    EXPECT_FLOAT_EQ(DepthAt(vkTarget), 1.0f);

    // A clear of depth alone, then a bind without clear keeps the colour.
    state->SetClearDepth(0.25f);
    state->Clear(RCLEAR_DEPTH);
    EXPECT_FLOAT_EQ(DepthAt(vkTarget), 0.25f);
    state->BindRenderTarget(target.RefType(), 15);
    // Sets the colour for a later clear and must not clear by itself: the texture read next still
    // has to be red and not blue.
    state->SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    const std::vector<uint8> kept = ReadTexture(colour.RefType(), W * H * 4);
    EXPECT_EQ(kept[0], 255);
    EXPECT_EQ(kept[2], 0);

    // Blit into a second target, and a copy from the back buffer.
    zadRefCountPtr<zadRHIRenderTarget> second(state->CreateRenderTarget(W, H, 0, 1));
    zadRefCountPtr<zadRHITexture> secondColour(
        state->Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, RTA_RENDERTARGET, W, H, 1, 1));
    second.RefType()->AttachColor(0, secondColour.RefType(), RPF_RGBA8, 0);
    // The target the method is called on receives the picture and the argument is the source, as
    // the comparison with the first target's pixels shows.
    second.RefType()->BlitTo(target.RefType(), 0, 0, RCLEAR_COLOR);
    EXPECT_EQ(ReadTexture(secondColour.RefType(), W * H * 4), kept);
    second.RefType()->BlitTo(target.RefType(), 1, 0, RCLEAR_COLOR); // nothing in slot 1: nothing

    state->UnbindRenderTarget();
    EXPECT_EQ(State()->BoundTarget(), State()->BackBuffer());
    // The second texture is red after the blit, so a green back buffer makes it certain that the
    // pixels read below came from the copy.
    state->SetClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    state->Clear(RCLEAR_COLOR);
    secondColour.RefType()->Get2DTexture()->CopyFromFramebuffer(nullptr, 0, 0, 0);
    const std::vector<uint8> copied = ReadTexture(secondColour.RefType(), W * H * 4);
    EXPECT_EQ(copied[0], 0);
    EXPECT_EQ(copied[1], 255);

    // A depth clear on a target without depth records nothing.
    state->BindRenderTarget(second.RefType(), 15);
    state->Clear(RCLEAR_DEPTH | RCLEAR_STENCIL);
    state->UnbindRenderTarget();
    state->EndFrame();
    state->Present();
}

TEST_F(VulkanTest, MultisampledTargetIsResolved)
{
    constexpr int32 W = 16, H = 16;
    zadRHIState* state = zadRHI::cState;
    state->BeginFrame();
    // The target's sample count has to agree with that of the colour texture attached to it, so
    // both are created with 4.
    zadRefCountPtr<zadRHIRenderTarget> target(state->CreateRenderTarget(W, H, RCLEAR_DEPTH, 4));
    zadRefCountPtr<zadRHITexture> colour(
        state->Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, RTA_RENDERTARGET, W, H, 4, 1));
    zadVKTexture* vk = RHIVK_GetVKTexture(colour.RefType());
    ASSERT_EQ(vk->m_pSurface->m_dwSamples, 4u);
    // The texture keeps two surfaces: a multisampled one to draw into and the one its contents are
    // resolved to.
    ASSERT_NE(vk->m_pMSAASurface, nullptr);
    target.RefType()->AttachColor(0, colour.RefType(), RPF_RGBA8, 0);
    state->BindRenderTargetAndClear(target.RefType(), 0.0f, 0.0f, 1.0f, 1.0f, 15);
    // Asks for 16 * 16 * 4 = 1024 bytes, one sample a pixel, so the resolve must have happened by
    // then. Byte 1022 is the blue of the last pixel, which shows that the whole picture was
    // resolved and not just its start.
    const std::vector<uint8> resolved = ReadTexture(colour.RefType(), W * H * 4);
    ASSERT_EQ(resolved.size(), size_t(W * H * 4));
    EXPECT_EQ(resolved[0], 0);
    EXPECT_EQ(resolved[2], 255);
    EXPECT_EQ(resolved[W * H * 4 - 2], 255);
    state->UnbindRenderTarget();
    state->EndFrame();
    state->Present();
}

TEST_F(VulkanTest, DynamicBuffersRotateAndStaticOnesUpload)
{
    zadRHIState* state = zadRHI::cState;
    const std::vector<uint8> data = Pattern(64, 1);
    zadRefCountPtr<zadRHIBuffer> fixed(state->CreateIndexBuffer(data.data(), 32, 2, RBOU_STATIC));
    ASSERT_NE(fixed.RefType(), nullptr);
    EXPECT_EQ(fixed.RefType()->GetSize(), 64u);

    zadRefCountPtr<zadRHIBuffer> buffer(state->CreateVertexBuffer(data.data(), 4, 16, RBOU_DYNAMIC));
    zadVKBuffer* vk = static_cast<zadVKBuffer*>(buffer.RefType());
    std::vector<uint32> copies;
    for (int32 frame = 0; frame < 4; ++frame) {
        uint8* first = static_cast<uint8*>(buffer.RefType()->Map(RBOA_WRITE, false, 0, 0));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first[5], data[5]); // every copy starts with the data
        buffer.RefType()->Unmap();
        uint8* second = static_cast<uint8*>(buffer.RefType()->Map(RBOA_WRITE, false, 0, 0));
        // A second Map in the same frame returns the same memory, so what was written earlier in
        // the frame is still there. Moving on to another copy takes a new frame.
        EXPECT_EQ(second, first);
        buffer.RefType()->Unmap();
        copies.push_back(vk->CurrentCopy());
        ClearedFrame(0.0f, 0.0f, 0.0f);
    }
    // There are three copies, used in turn, and the fourth frame is back at copy 0. This lets the
    // processor write one copy while the GPU may still be reading those of the frames before.
    EXPECT_EQ(copies, (std::vector<uint32>{0, 1, 2, 0}));

    // Discard with length 0 and an offset clears to the end of the buffer and no further.
    uint8* tail = static_cast<uint8*>(buffer.RefType()->Map(RBOA_WRITE, true, 0, 48));
    ASSERT_NE(tail, nullptr);
    // From offset 48 to the end of 64 bytes there are 16, so index 15 is the last byte the discard
    // has to clear.
    EXPECT_EQ(tail[15], 0);
    buffer.RefType()->Unmap();
    // Offset 65 lies beyond the 64 bytes, so the Map is refused with null and no Unmap may follow.
    EXPECT_EQ(buffer.RefType()->Map(RBOA_WRITE, false, 0, 65), nullptr);
}

// Creating a block needs a function that lists its members. This one leaves the list empty, since
// the test writes by byte offset and not by member.
void NoMembers(zadArray<zadRHIUniformMember>&) {}

TEST_F(VulkanTest, UniformPoolSettlesAtTheBusiestFrame)
{
    zadRHIState* state = zadRHI::cState;
    zadSharedPtr<zadRHIUniformBuffer> block;
    state->CreateUniformBuffer(block, "VulkanTestBlock", 64, RBOU_DYNAMIC, &NoMembers);
    ASSERT_TRUE(block.IsValid());
    zadSharedPtr<zadRHIUniformBuffer> again;
    // Blocks are found by name: the second request returns the existing block even though it asks
    // for 128 bytes and not 64.
    state->CreateUniformBuffer(again, "VulkanTestBlock", 128, RBOU_DYNAMIC, &NoMembers);
    EXPECT_EQ(again.Get(), block.Get());
    zadRHIUniformBufferVK* vk = static_cast<zadRHIUniformBufferVK*>(block.Get());
    ClearedFrame(0.0f, 0.0f, 0.0f); // the block's first storage buffer belongs to its first frame
    const float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    // Each commit in a frame needs storage of its own, because the GPU reads it later. The busiest
    // frame comes first and brings the pool to 5; the frames with 2, 3 and 1 commits must then
    // reuse that storage and add none.
    const int32 commits[] = {5, 2, 3, 1};
    for (int32 n : commits) {
        for (int32 i = 0; i < n; ++i) {
            vk->Update(values, 16, sizeof(values));
            vk->Commit();
        }
        ClearedFrame(0.0f, 0.0f, 0.0f);
    }
    EXPECT_EQ(vk->PoolSize(), 5u);
    EXPECT_EQ(std::memcmp(static_cast<const uint8*>(vk->GetData()) + 16, values, sizeof(values)), 0);
    // 60 + 16 = 76 bytes would run past the end of the 64-byte block.
    vk->Update(values, 60, sizeof(values)); // does not fit: refused
}

TEST_F(VulkanTest, StagingBuffersAreReusedAndSweptWhenIdle)
{
    // Buffers of earlier tests age out first; a frame's read-back keeps one buffer in use every frame.
    for (int32 i = 0; i < 20; ++i) {
        ClearedFrame(0.0f, 0.0f, 0.0f);
    }
    zadVKStagingBufferManager* staging = Device()->Staging();
    const uint32 base = staging->FreeCount();
    zadVKCommandBuffer* frame = Device()->CommandBuffers()->GetFrameCommandBuffer();
    zadVKStagingBuffer* a = staging->Acquire(1000, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VMA_MEMORY_USAGE_CPU_ONLY);
    // Release sets the caller's pointer to null, so the address is kept here to recognise the
    // buffer when it is handed out again.
    zadVKStagingBuffer* kept = a;
    staging->Release(frame, a);
    EXPECT_EQ(a, nullptr);
    zadVKStagingBuffer* b = staging->Acquire(1000, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VMA_MEMORY_USAGE_CPU_ONLY);
    EXPECT_EQ(b, kept);
    // Differs from b in usage and memory type, so it needs a buffer of its own even at the same
    // size.
    zadVKStagingBuffer* c = staging->Acquire(1000, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VMA_MEMORY_USAGE_GPU_TO_CPU);
    EXPECT_NE(c, b);
    staging->Release(frame, b);
    staging->Release(frame, c);
    // Three calls to Acquire made only two new buffers, because b took over the one that a had
    // released.
    EXPECT_EQ(staging->FreeCount(), base + 2);
    for (int32 i = 0; i < 20; ++i) {
        ClearedFrame(0.0f, 0.0f, 0.0f);
    }
    EXPECT_EQ(staging->FreeCount(), base);
    EXPECT_EQ(staging->InUseCount(), 0u);
}

TEST_F(VulkanTest, OneSamplerPerDescriptionAndUnitChecks)
{
    zadRHIStateVK* state = State();
    // Counts from here because samplers outlive the tests that made them. The sums below need both
    // descriptions to be new, so an earlier test that creates the same samplers would change the
    // result.
    const uint32 before = state->CountSamplers();
    const uint8 white[4] = {255, 255, 255, 255};
    zadRefCountPtr<zadRHITexture> a(state->Create2DTexture(white, RTW_REPEAT, RTF_LINEAR, RPF_RGBA8, 0, 1, 1, 1, 1));
    zadRefCountPtr<zadRHITexture> b(state->Create2DTexture(white, RTW_REPEAT, RTF_LINEAR, RPF_RGBA8, 0, 1, 1, 1, 1));
    zadRefCountPtr<zadRHITexture> c(state->Create2DTexture(white, RTW_CLAMP, RTF_NEAREST, RPF_RGBA8, 0, 1, 1, 1, 1));
    state->SetActiveTextureUnit(0);
    state->BindTexture(a.RefType());
    state->SetActiveTextureUnit(1);
    state->BindTexture(b.RefType());
    state->UpdateSamplers();
    // Both textures have the same wrap and filter settings, so their two units share one sampler.
    EXPECT_EQ(state->CountSamplers(), before + 1);
    EXPECT_EQ(state->GetUnit(0).sampler, state->GetUnit(1).sampler);
    state->SetActiveTextureUnit(2);
    state->BindTexture(c.RefType());
    state->UpdateSamplers();
    EXPECT_EQ(state->CountSamplers(), before + 2);

    // Binding what the unit holds changes nothing.
    state->ClearDirty();
    state->BindTexture(c.RefType());
    EXPECT_EQ(state->DirtyBits(), 0);
    // Units 4 and -1 do not exist.
    state->SetActiveTextureUnit(4);
    state->SetActiveTextureUnit(-1);
    // Null clears whatever the active unit holds. That unit 2 is the one emptied shows that the
    // two calls above left the active unit as it was.
    state->UnbindTexture(nullptr);
    EXPECT_EQ(state->GetUnit(2).texture.RefType(), nullptr);
    state->UnbindAllTextures();
    EXPECT_EQ(state->GetUnit(0).texture.RefType(), nullptr);
}

TEST_F(VulkanTest, SettersMarkThePipelineDirtyOnlyOnChange)
{
    zadRHIStateVK* state = State();
    state->ClearDirty();
    state->EnableBlend(state->m_bBlend);
    state->SetDepthFunc(state->m_depthFunc);
    // Neither the clear colour nor the viewport counts as pipeline state, so changing them must
    // leave the dirty bits at 0.
    state->SetClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    state->SetViewport(0, 0, 10, 10);
    EXPECT_EQ(state->DirtyBits(), 0);
    state->EnableBlend(!state->m_bBlend);
    EXPECT_EQ(state->DirtyBits(), zadRHIStateVK::DIRTY_PIPELINE);
    state->EnableBlend(!state->m_bBlend);
    state->EnableScissorTest(true);
    // Starts outside the window and reaches far beyond it; the rectangle has to be cut down to the
    // 96 by 64 pixels of the target, since Vulkan forbids negative scissor offsets.
    state->SetScissorRect(-5, -5, 5000, 5000);
    EXPECT_EQ(state->GetScissor().extent.width, uint32(kWidth));
    state->EnableScissorTest(false);
    EXPECT_EQ(state->GetScissor().extent.height, uint32(kHeight));
    EXPECT_EQ(state->GetViewport()->width, 10);
    // Other tests draw with the same state object, so the 10 by 10 viewport must not stay behind.
    state->SetViewportToWindow();
}

TEST_F(VulkanTest, SuspendReturnsAfterResumeOrWhenTheApplicationQuits)
{
    zadRHIState* state = zadRHI::cState;
    // Resume has to come first: Suspend waits on the calling thread, and with nobody else to wake
    // it the test would hang.
    state->Resume();
    state->Suspend(); // returns at once
    zadPlatform::cApp->m_quitting = true;
    state->Suspend();
    // The application object is shared with the tests that follow, so it must not go on reporting
    // that it is quitting.
    zadPlatform::cApp->m_quitting = false;
}

TEST_F(VulkanTest, DeferredDeletionWaitsForItsCommandBuffer)
{
    zadVKDeletionQueue* deletion = Device()->Deletion();
    ClearedFrame(0.0f, 0.0f, 0.0f);
    VkSemaphoreCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateSemaphore(Device()->Handle(), &info, nullptr, &semaphore), VK_SUCCESS);
    const uint32 before = deletion->Count();
    // The queue now owns the semaphore and destroys it later, so the test must not call
    // vkDestroySemaphore itself.
    deletion->QueueDelete(VKOBJ_SEMAPHORE, uint64(semaphore));
    EXPECT_EQ(deletion->Count(), before + 1);
    zadVKCommandBuffer* current = Device()->CommandBuffers()->GetFrameCommandBuffer();
    const uint64 start = current->ResetCount();
    int32 frames = 0;
    // Runs frames until this command buffer has been reset more than kRecycleMargin times since
    // the object was queued, the point from which the GPU cannot be using it any more. The limit
    // of 400 ends the loop if the buffer is never recycled.
    while (current->ResetCount() - start <= zadVKDeletionQueue::kRecycleMargin && frames < 400) {
        deletion->Process(false);
        ASSERT_GE(deletion->Count(), 1u);
        ClearedFrame(0.0f, 0.0f, 0.0f);
        ++frames;
    }
    deletion->Process(false);
    EXPECT_LT(frames, 400);
    EXPECT_EQ(RHIVK_GetQueuedDeletedObjectsStat()->Get(), int32(deletion->Count()));
}

TEST_F(VulkanTest, MemoryDumpAndTheMemoryGroupMatchTheAllocator)
{
    const fs::path file = fs::current_path() / "vulkan_memory.txt";
    // Removes a file left by an earlier run, which could otherwise be read in place of the new
    // dump.
    fs::remove(file);
    Cmd_Execute("dumpvkmemory");
    std::ifstream in(file);
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    zadVKMemorySnapshot snapshot;
    zadStr error;
    ASSERT_TRUE(RHIVK_ParseMemoryStats(text.str().c_str(), snapshot, error)) << error.c_str();
    VmaStats stats;
    // The allocator is asked again after the dump was written, so the totals agree only as long as
    // nothing is allocated or freed on the device in between.
    vmaCalculateStats(Device()->Allocator(), &stats);
    EXPECT_EQ(snapshot.totalUsedBytes, int64(stats.total.usedBytes));
    EXPECT_EQ(uint32(snapshot.blocks.Length()), VMA_CountBlocks(Device()->Allocator()));
    fs::remove(file);

    // A dump that cannot be put in place (a folder takes its name once it was opened) warns.
    {
        RecordingApp app;
        zadPlatformApp* savedApp = zadPlatform::cApp;
        zadPlatform::cApp = &app;
        {
            zadTest::FolderInTheWayFiles blocked("vulkan_memory.txt");
            Cmd_Execute("dumpvkmemory");
            EXPECT_EQ(blocked.Blocked(), 1);
        }
        zadPlatform::cApp = savedApp;
        EXPECT_EQ(app.log, "dumpvkmemory: could not write vulkan_memory.txt\n");
        // The name now belongs to a folder, so remove_all is used, which also deletes a folder
        // that is not empty.
        fs::remove_all(file);
    }

    zadVKMemoryStats* group = Device()->MemoryStats();
    RHIVK_GetMemoryStatGroup()->SetShown(0);
    const int32 parses = group->ParseCount();
    group->Update();
    EXPECT_EQ(group->ParseCount(), parses); // hidden: nothing asked of the allocator
    RHIVK_GetMemoryStatGroup()->SetShown(1);
    group->Update();
    group->Update(); // unchanged: read once
    // Two updates cost one parse: the second finds the allocator's figures unchanged and skips the
    // text.
    EXPECT_EQ(group->ParseCount(), parses + 1);
    EXPECT_EQ(group->TotalUsedBytes(), int64(stats.total.usedBytes));
    EXPECT_EQ(group->BlockCount(), VMA_CountBlocks(Device()->Allocator()));
    // A malformed text keeps what the group shows.
    EXPECT_FALSE(group->ApplyText("{\"Total\": "));
    EXPECT_EQ(group->TotalUsedBytes(), int64(stats.total.usedBytes));
    RHIVK_GetMemoryStatGroup()->SetShown(0);
}

TEST_F(VulkanTest, ResizedWindowKeepsPresenting)
{
    SDL_Window* window = zadPlatform::cApp->GetWindow();
    ASSERT_NE(window, nullptr);
    SDL_SetWindowSize(window, kWidth * 2, kHeight * 2);
    // The window system applies a new size some time after the call, so events are pumped and
    // frames drawn until it arrives. Every frame on the way must still give a full green picture.
    for (int32 frame = 0; frame < 30; ++frame) {
        SDL_PumpEvents();
        const std::vector<uint8> pixels = ClearedFrame(0.0f, 1.0f, 0.0f);
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(pixels[1], 255);
    }
    zadVKSwapChain* chain = RHIVK_GetContext()->GetSwapChain();
    EXPECT_EQ(chain->Width(), uint32(kWidth * 2));
    EXPECT_EQ(chain->Height(), uint32(kHeight * 2));
    // Presents may be skipped while the size is changing, so the count is taken once the swap
    // chain has settled at 192 by 128.
    const uint32 skipped = State()->SkippedPresents();
    for (int32 frame = 0; frame < 10; ++frame) {
        ClearedFrame(0.0f, 0.0f, 1.0f);
    }
    EXPECT_EQ(State()->SkippedPresents(), skipped);
    SDL_SetWindowSize(window, kWidth, kHeight);
    // Gives the smaller size time to take effect, so that later tests find the window at 96 by 64
    // again.
    for (int32 frame = 0; frame < 10; ++frame) {
        SDL_PumpEvents();
        ClearedFrame(0.0f, 0.0f, 1.0f);
    }
}

// Runs last (gtest keeps the order of a file): the back end restarts three times.
TEST_F(VulkanTest, ZRestartsLeaveNothingBehind)
{
    zadStatSimpleCounter* const counters[] = {
        RHIVK_GetCommandsInFlightStat(),     RHIVK_GetRenderPassesStat(),  RHIVK_GetFrameBuffersStat(),
        RHIVK_GetQueuedDeletedObjectsStat(), RHIVK_GetPipelinesStat(),     RHIVK_GetImagesStat(),
        RHIVK_GetImageViewsStat(),           RHIVK_GetSamplersStat(),      RHIVK_GetDescriptorPoolsStat(),
        RHIVK_GetDescriptorLayoutsStat(),    RHIVK_GetDescriptorSetsStat()};
    // A texture the renderer keeps across the restart loses its images and nothing else.
    const uint8 white[4] = {255, 255, 255, 255};
    zadRefCountPtr<zadRHITexture> survivor(
        zadRHI::cState->Create2DTexture(white, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, 1, 1, 1, 1));
    for (int32 restart = 0; restart < 3; ++restart) {
        ClearedFrame(0.2f, 0.4f, 0.6f);
        // Every object of the device has to go here, whoever still refers to it; the counters
        // below must reach 0 although the survivor texture is still held.
        zadRHI::cCtx->Shutdown();
        EXPECT_EQ(RHIVK_GetDevice(), nullptr);
        for (zadStatSimpleCounter* counter : counters) {
            EXPECT_EQ(counter->Get(), 0) << counter->GetName().c_str() << " after restart " << restart;
        }
        EXPECT_FALSE(RHIVK_GetVKTexture(survivor.RefType())->HasImages());
        // The last round leaves the back end running, so the survivor can be released and the
        // environment can close the window as usual.
        zadRHI::Initialize();
        ASSERT_TRUE(zadRHI::IsContextUp());
        const std::vector<uint8> pixels = ClearedFrame(0.0f, 0.0f, 1.0f);
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(pixels[2], 255);
    }
}

} // namespace
