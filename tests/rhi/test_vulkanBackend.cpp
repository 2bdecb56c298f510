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
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb.so\nleak:libvulkan.so\n"
           "leak:libvulkan_lvp.so\nleak:libVkLayer_khronos_validation.so\nleak:libLLVM\n";
}

namespace {

constexpr int32 kWidth = 96;
constexpr int32 kHeight = 64;

zadTest::VulkanWindow sWindow;

class VulkanEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(sWindow.Open(kWidth, kHeight)) << sWindow.Error(); }
    void TearDown() override { sWindow.Close(); }
};

[[maybe_unused]] ::testing::Environment* const sEnvironment =
    ::testing::AddGlobalTestEnvironment(new VulkanEnvironment());

zadRHIStateVK* State()
{
    return static_cast<zadRHIStateVK*>(zadRHI::cState);
}

// Fails the test when the validation layer reported anything since the fixture started.
class VulkanTest : public ::testing::Test {
protected:
    void SetUp() override { m_messages = RHIVK_GetValidationMessageCount(); }
    void TearDown() override { EXPECT_EQ(RHIVK_GetValidationMessageCount(), m_messages) << "validation messages"; }

    // One frame: begin, clear to the colour, end, present; the clear colour read back first.
    std::vector<uint8> ClearedFrame(float r, float g, float b, bool present = true)
    {
        zadRHIState* state = zadRHI::cState;
        state->BeginFrame();
        state->SetClearColor(r, g, b, 1.0f);
        state->Clear(RCLEAR_COLOR);
        void* pixels = nullptr;
        state->ReadPixels(&pixels);
        std::vector<uint8> out;
        if (pixels) {
            const zadRHIRenderTarget* back = State()->BackBuffer();
            out.assign(static_cast<uint8*>(pixels), static_cast<uint8*>(pixels) + back->m_width * back->m_height * 4);
            std::free(pixels);
        }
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
    const int32 expected = int32(v * 255.0f + 0.5f);
    return std::abs(int32(stored) - expected) <= 1;
}

TEST_F(VulkanTest, StartsThroughTheRegistryAndMarksTheWindow)
{
    ASSERT_TRUE(zadRHI::IsContextUp());
    const char* title = zadPlatform::cApp->GetWindowTitle();
    ASSERT_NE(title, nullptr);
    const std::string text = title;
    ASSERT_GE(text.size(), std::strlen(" (Vulkan)"));
    EXPECT_EQ(text.substr(text.size() - 9), " (Vulkan)");
    // lavapipe's vendor id is Mesa's own (0x10005), which the vendor table does not name.
    EXPECT_STREQ(zadRHI::cCtx->m_vendor.c_str(), "Unknown");
    EXPECT_NE(std::strstr(zadRHI::cCtx->m_renderer.c_str(), "llvmpipe"), nullptr);
    EXPECT_TRUE(zadRHI::cCtx->SupportsUniformBuffers());
    EXPECT_EQ(State()->BackBuffer()->m_width, kWidth);
    EXPECT_EQ(State()->BackBuffer()->m_height, kHeight);
}

TEST_F(VulkanTest, ThreeHundredFramesClearPresentAndReadBack)
{
    const uint64 first = zadRHI::cState->GetFrameCounter();
    for (int32 frame = 0; frame < 300; ++frame) {
        const float r = float(frame % 7) / 6.0f;
        const float g = float(frame % 5) / 4.0f;
        const float b = float(frame % 3) / 2.0f;
        const std::vector<uint8> pixels = ClearedFrame(r, g, b);
        ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight * 4));
        for (size_t i : {size_t(0), pixels.size() / 2, pixels.size() - 4}) {
            ASSERT_TRUE(NearByte(pixels[i + 0], r)) << "frame " << frame;
            ASSERT_TRUE(NearByte(pixels[i + 1], g)) << "frame " << frame;
            ASSERT_TRUE(NearByte(pixels[i + 2], b)) << "frame " << frame;
            ASSERT_EQ(pixels[i + 3], 255);
        }
    }
    EXPECT_EQ(zadRHI::cState->GetFrameCounter(), first + 300);
    EXPECT_EQ(State()->SkippedPresents(), 0u);
}

} // namespace
