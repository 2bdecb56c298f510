// ctest-labels: threads
// HUD widgets made and drawn on the game thread while the main thread runs the queued creations of
// their textures (threaded render commands whose render side the test plays): what a widget takes
// of a texture (its sizes, whether it is made) is what the texture published, never the fields the
// creation writes. Run under ThreadSanitizer by the test command (AddressSanitizer in the others).
#include "support/hudHelpers.h"
#include "support/imageHelpers.h"
#include "support/unservedRenderCommands.h"

#include "game/hudWidgets/corvathHudWidgetNMETracker.h"
#include "game/hudWidgets/corvathHudWidgetReticle.h"
#include "renderer/renderCommandList.h"
#include "renderer/texture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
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
// the texture's fields. Alone it waits 10 ms before it makes the device texture. Given the game
// thread's side, it says that it has made the device texture and waits for two more of the game
// thread's draws before it hands that back; the draws are counted without ordering, so nothing
// orders them before the device texture is set.
class HudTextureThreadsSlowState : public HudRecordingState {
public:
    struct GameSide {
        std::atomic<bool> creating{false};
        std::atomic<int32> draws{0};
    };
    explicit HudTextureThreadsSlowState(RHICallLog& log, GameSide* game = nullptr)
        : HudRecordingState(log), m_pGame(game)
    {
    }
    zadRHI2DTexture* Create2DTexture(const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                                     int32 width, int32 height, int32 samples, int32 mipLevels) override
    {
        if (m_pGame == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        zadRHI2DTexture* texture = HudRig::Get().rhi.state.Create2DTexture(data, wrap, filter, format, attributes,
                                                                           width, height, samples, mipLevels);
        if (m_pGame == nullptr) {
            return texture;
        }
        m_pGame->creating = true;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_pGame->draws.load(std::memory_order_relaxed) < 2 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::yield();
        }
        return texture;
    }

private:
    GameSide* m_pGame;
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

// An enemy tracker made on the game thread loads its corner picture there, and the device texture
// comes with a queued command. While the main thread runs that command on a slow device, the game
// thread makes more trackers of the same picture and draws their target. Nothing is framed before
// the texture is made (the block recorded with the creation draws no bracket frame), and the
// draws after it frame the target (a bracket frame is drawn additively).
TEST(HudTextureThreadsTest, AnEnemyTrackerDrawnWhileItsTextureIsCreatedFramesItsTargetOnceTheTextureIsMade)
{
    HudWorld world;
    HudRig::Get().pak.Add("gfx/hud_target.png", FlatPNG(16, 12, 200));
    zadPlayer* player = &world.Player(0);
    RHICallLog& log = HudRig::Get().rhi.log;
    const std::string additive = "state.SetBlendFunc(4,1,0,0)";
    const float point[3] = {320.0f, 240.0f, 0.0f};
    std::unique_ptr<zadCorvathHudNMETracker> tracker;
    size_t framedBeforeMade = 0;
    {
        UnservedRenderCommands render;
        zadRenderCommandList& commands = render.Commands();
        render
            .GameThread([&] {
                tracker = std::make_unique<zadCorvathHudNMETracker>(player);
                tracker->DrawTarget(point, nullptr, 1.0f, 100.0f);
            })
            .join();
        ASSERT_NE(tracker, nullptr);
        ASSERT_NE(tracker->m_target.Get(), nullptr);
        int32 width = 0;
        int32 height = 0;
        bool made = true;
        tracker->m_target->GetPublishedPicture(width, height, made);
        EXPECT_FALSE(made) << "the creation is queued";

        commands.SwapFrameData();
        HudTextureThreadsSlowState::GameSide side;
        HudTextureThreadsSlowState slow(log, &side);
        slow.SetWindowSize(1280, 960);
        zadRHIState* const savedState = zadRHI::cState;
        zadRHI::cState = &slow;
        std::atomic<bool> framed{false};
        // A few draws while the device makes the texture (no more: each tracker's making and
        // drawing is work a thread sanitizer counts), then one after the frame.
        std::thread game = render.GameThread([&] {
            const auto draw = [&] {
                zadCorvathHudNMETracker another(player);
                another.DrawTarget(point, nullptr, 1.0f, 100.0f);
            };
            while (!side.creating.load() && !framed.load()) {
                std::this_thread::yield();
            }
            for (int32 i = 0; i < 8 && !framed.load(); ++i) {
                draw();
                side.draws.fetch_add(1, std::memory_order_relaxed);
            }
            while (!framed.load()) {
                std::this_thread::yield();
            }
            draw();
        });
        commands.RunOtherThreadWork();
        commands.ExecuteCommands(1 - commands.m_current.load());
        framed = true;
        game.join();
        zadRHI::cState = savedState;
        framedBeforeMade = log.Matching(additive).size();
    }

    EXPECT_EQ(framedBeforeMade, 0u);
    EXPECT_GE(log.Matching(additive).size(), 1u);
    int32 width = 0;
    int32 height = 0;
    bool made = false;
    tracker->m_target->GetPublishedPicture(width, height, made);
    EXPECT_TRUE(made);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 12);
    tracker.reset();
}

} // namespace
