// ctest-labels: threads
// HUD widgets made on the game thread while the main thread runs the queued creations of their
// textures (threaded render commands whose render side the test plays): what a widget takes of a
// texture's sizes is what the texture published, never the fields the creation writes. Run under
// ThreadSanitizer by the test command (AddressSanitizer in the others).
#include "support/hudHelpers.h"
#include "support/imageHelpers.h"
#include "support/unservedRenderCommands.h"

#include "game/hudWidgets/corvathHudWidgetReticle.h"
#include "renderer/renderCommandList.h"
#include "renderer/texture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace zadTest;

// The reticle's pictures; the gauge strip holds ten frames of 20 x 20 (its storage is 256 x 32).
void HudTextureThreadsAddPictures()
{
    const struct {
        const char* name;
        int32 width;
        int32 height;
    } pictures[] = {
        {"gfx/hud_crosshair_large.png", 64, 64}, {"gfx/hud_crosshair_simple.png", 32, 32},
        {"gfx/hud_crosshair_bar.png", 200, 20},  {"gfx/hud_orbital.png", 16, 16},
        {"gfx/hud_powerpod.png", 16, 16},
    };
    for (const auto& picture : pictures) {
        HudRig::Get().pak.Add(picture.name, FlatPNG(picture.width, picture.height, 128));
    }
}

// The rig's device, slow to make a texture: a creation command runs for a while after it wrote
// the texture's fields.
class HudTextureThreadsSlowState : public HudRecordingState {
public:
    explicit HudTextureThreadsSlowState(RHICallLog& log) : HudRecordingState(log) {}
    zadRHI2DTexture* Create2DTexture(const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                                     int32 width, int32 height, int32 samples, int32 mipLevels) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return HudRig::Get().rhi.state.Create2DTexture(data, wrap, filter, format, attributes, width, height, samples,
                                                       mipLevels);
    }
};

// A reticle made on the game thread loads its pictures there: their sizes are known at once, their
// device textures come with queued commands, and the flush it asks for gives up. While the main
// thread runs those commands on a slow device, the game thread makes more reticles for the same
// pictures, each counting its gauge frames from the strip's sizes. Every reticle counts ten, and
// once the frame has run the strip's texture has published that it was made, at its picture's
// size.
TEST(HudTextureThreadsTest, ReticlesMadeWhileTheirTexturesAreCreatedCountTheGaugeFramesAsPublished)
{
    HudWorld world;
    HudTextureThreadsAddPictures();
    zadPlayer* player = &world.Player(0);
    std::unique_ptr<zadCorvathHudReticle> first;
    std::vector<int32> frames;
    {
        UnservedRenderCommands render;
        zadRenderCommandList& commands = render.Commands();
        render.GameThread([&] { first = std::make_unique<zadCorvathHudReticle>(player); }).join();
        ASSERT_NE(first, nullptr);

        commands.SwapFrameData();
        HudTextureThreadsSlowState slow(HudRig::Get().rhi.log);
        zadRHIState* const savedState = zadRHI::cState;
        zadRHI::cState = &slow;
        std::atomic<bool> framed{false};
        std::thread game = render.GameThread([&] {
            bool last = false;
            while (!last) {
                last = framed.load();
                const zadCorvathHudReticle another(player);
                frames.push_back(another.m_nGaugeFrames);
            }
        });
        commands.RunOtherThreadWork();
        commands.ExecuteCommands(1 - commands.m_current.load());
        framed = true;
        game.join();
        zadRHI::cState = savedState;
    }

    EXPECT_EQ(first->m_nGaugeFrames, 10);
    ASSERT_FALSE(frames.empty());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i], 10) << i;
    }
    const zadTextureRenderResource* strip = zadRender::cTextureManager->Find("GFX/HUD_CROSSHAIR_BAR.PNG");
    ASSERT_NE(strip, nullptr);
    int32 width = 0;
    int32 height = 0;
    bool made = false;
    strip->GetPublishedPicture(width, height, made);
    EXPECT_TRUE(made);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 20);
    first.reset();
}

} // namespace
