// ctest-process: shared
// The gather side of the world pass against recording stand-ins: objects drawn once per sub-view,
// the bounds overlay, the order of the neighbours' steps, the surface records, the dirty-group
// stack and the surface animations, and the queued vertex upload while commands are threaded.
#include "support/renderFakes.h"
#include "support/worldPassHelpers.h"

#include "game/level/corvathLevel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using namespace zadTest;

class WorldGather : public WorldPassTest {
protected:
    void SetUp() override
    {
        WorldPassTest::SetUp();
        LoadWorld();
    }
    // Returns a reference into the loaded level, so writing m_iCurrentFrame through it picks the
    // frame the next BuildSubViews applies. The animation belongs to group 2, the group number the
    // dirty list and the warning text are checked against.
    zadCorvathPolyAnim& Animation() { return Level().m_groups[2].m_texGroupList[0].m_polyAnims[0]; }
};

TEST_F(WorldGather, ObjectInSeveralVisibleGroupsIsDrawnOncePerSubView)
{
    // Near the hall's north-east corner with a radius that reaches through both doorways.
    RecordingDrawObject* object = Make<RecordingDrawObject>(zadVec3(150, 150, 0), 0, 120.0f);
    // With fewer links the object would not be reachable through several groups, and the
    // once-per-view check below would prove nothing.
    ASSERT_GE(object->CountGroupLinks(), 3);
    RecordingDrawObject* single = Make<RecordingDrawObject>(zadVec3(-100, 0, 0), 0, 10.0f);
    ASSERT_EQ(single->CountGroupLinks(), 1);
    zadCorvathLocalSubView* a = AddView(0, zadVec3(-150, -150, 0), 45.0f);
    // Same eye and yaw as the first view, so both views reach the same groups. An object drawn in
    // one must still be drawn in the other, which a drawn mark shared between views would prevent.
    zadCorvathLocalSubView* b = AddView(0, zadVec3(-150, -150, 0), 45.0f, zadCorvathLocalSubView::kExtraView);
    SubView_GetList().BuildSubViews();
    EXPECT_EQ(object->drawnIn, (std::vector<zadCorvathLocalSubView*>{a, b}));
    EXPECT_EQ(single->drawnIn, (std::vector<zadCorvathLocalSubView*>{a, b})) << "one link: no drawn-list check";
    // The view looks along +x +y from (-150, -150). This object lies at (-40, -40) from the eye,
    // directly opposite and about 57 units away, so its radius of 5 cannot reach into view.
    RecordingDrawObject* behind = Make<RecordingDrawObject>(zadVec3(-190, -190, 0), 0, 5.0f);
    SubView_GetList().DestroyBuffer(0);
    AddView(0, zadVec3(-150, -150, 0), 45.0f);
    SubView_GetList().BuildSubViews();
    EXPECT_TRUE(behind->drawnIn.empty()) << "behind the eye: outside the frustum";
}

// Neither object may be drawn, but for different reasons: one reports itself as not drawable, the
// other carries the hidden flag. Only the first may appear in the overlay list.
TEST_F(WorldGather, NonDrawableObjectStillGoesToTheBoundsOverlay)
{
    RecordingDrawObject* object = Make<RecordingDrawObject>(zadVec3(100, 0, 0), 0, 10.0f);
    object->drawable = false;
    RecordingDrawObject* hidden = Make<RecordingDrawObject>(zadVec3(100, 50, 0), 0, 10.0f);
    hidden->m_actorFlags |= zadActor::kFlagHidden;
    AddView(0, zadVec3(-150, 0, 0), 0.0f);
    SubView_GetList().BuildSubViews();
    EXPECT_TRUE(object->drawnIn.empty());
    EXPECT_TRUE(hidden->drawnIn.empty());
    EXPECT_EQ(m_clients.bounds, (std::vector<zadCorvathObject*>{object}));
}

TEST_F(WorldGather, NeighboursAreCalledInOrder)
{
    AddView(0, zadVec3(-150, 0, 0), 0.0f);
    SubView_GetList().BuildSubViews();
    std::vector<std::string> expected = {"TickDeferredDecals", "AddParticles",     "DrawTrails",
                                         "DrawLasers",         "AddWater",         "GatherDeferredDecals",
                                         "MarkVisibleLights",  "AddDebugOverlays", "UpdateVertexLightMatrices"};
    // The visible groups are lit in group order, then the models.
    for (uint64 g = 0; g < Level().m_groups.Length(); ++g) {
        // Read after BuildSubViews, so the expected list follows the groups this gather marked
        // instead of a fixed set of numbers.
        if (Level().m_groups[g].m_rendererFlag != 0) {
            expected.push_back("LightGroupVertices " + std::to_string(g));
        }
    }
    expected.push_back("LightVisibleModels");
    EXPECT_EQ(m_clients.calls, expected);
}

TEST_F(WorldGather, EveryTextureGroupOfAVisibleGroupIsRecordedWithItsClipAndWater)
{
    WorldLevel_SetWater(Level());
    zadCorvathLocalSubView* view = AddView(0, zadVec3(-150, -150, 0), 45.0f);
    SubView_GetList().BuildSubViews();
    // The expected count comes from the view's own visible groups, one record per texture group,
    // so a missing or doubled record shows up whatever the view reaches.
    int32 expected = 0;
    view->m_visibleGroups.ForEach([&](const zadCorvathVisibleGroup& g) {
        for (uint64 c = 0; c < g.m_pGroup->m_texGroupList.Length(); ++c) {
            expected += int32(g.m_pGroup->m_texGroupList[c].m_texGroups.Length());
        }
    });
    ASSERT_EQ(view->m_surfaces.Count(), expected);
    view->m_surfaces.ForEach([&](const zadCorvathSurfaceDrawRecord& r) {
        const zadCorvathVisibleGroup* g = SubView_FindVisibleGroup(view->m_visibleGroups, r.m_iGroup);
        // Inside the lambda a failed assertion leaves only this call, so the remaining records are
        // still checked.
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(r.m_clip.minX, g->m_clip.minX);
        EXPECT_EQ(r.m_clip.maxY, g->m_clip.maxY);
        EXPECT_EQ(r.m_bWater, r.m_iGroup == 1 || r.m_iGroup == 2) << r.m_iGroup;
        if (r.m_iGroup == 1) {
            EXPECT_EQ(r.m_fWaterLevel, -40.0f);
            EXPECT_EQ(std::vector<uint8>(r.m_waterColor, r.m_waterColor + 4),
                      (std::vector<uint8>{0x20, 0x60, 0xa0, 0xff}));
        }
        // Group 2 counts as water too, but its level is 1e30 where group 1 has a real height of
        // -40.
        if (r.m_iGroup == 2) {
            EXPECT_EQ(r.m_fWaterLevel, 1e30f);
        }
        // Bit 0 is expected only in group 3, and there only on records that use the texture of the
        // second cluster's first texture group. Everywhere else it must be clear.
        EXPECT_EQ(r.m_iFlags & 1,
                  r.m_iGroup == 3 &&
                          r.m_texture.Get() == Level().m_groups[3].m_texGroupList[1].m_texGroups[0].m_texture.Get()
                      ? 1
                      : 0);
    });
}

TEST_F(WorldGather, AnimationMarksItsGroupOnceAndOnlyWhenItsFrameChanged)
{
    AddView(0, zadVec3(-150, -150, 0), 45.0f);
    AddView(0, zadVec3(-150, -150, 0), 45.0f, zadCorvathLocalSubView::kExtraView);
    SubView_GetList().BuildSubViews();
    // Stops the test before element 0 is read from an empty list.
    ASSERT_EQ(GetDirtyGroups().CurrentLength(), 1u) << "two views, one push";
    EXPECT_EQ(GetDirtyGroups()[0], 2u);
    zadCorvathLevelRenderResource& resource = *Level().m_groups[2].m_renderResource.Get();
    EXPECT_FALSE(resource.m_bDirty) << "uploaded and cleared";
    // The written frame: pair k of frame f is entry f * 4 + k, whose words the writer sets to that
    // number and the next.
    uint32 u0 = 0;
    // The raw four bytes are copied so the stored word is compared as an integer, without a
    // numeric conversion. Frame 0, pair 1 is entry 0 * 4 + 1 = 1, so its first word is 1.
    std::memcpy(&u0, &resource.m_vertices[Animation().m_firstVertex + 1].m_u, 4);
    EXPECT_EQ(u0, 1u);

    SubView_GetList().DestroyBuffer(0);
    AddView(0, zadVec3(-150, -150, 0), 45.0f);
    SubView_GetList().BuildSubViews();
    // The list held one entry after the previous build, so a length of zero also shows that old
    // entries do not carry over.
    EXPECT_EQ(GetDirtyGroups().CurrentLength(), 0u) << "unchanged frame";

    SubView_GetList().DestroyBuffer(0);
    Animation().m_iCurrentFrame = 1;
    AddView(0, zadVec3(-150, -150, 0), 45.0f);
    SubView_GetList().BuildSubViews();
    ASSERT_EQ(GetDirtyGroups().CurrentLength(), 1u);
    std::memcpy(&u0, &resource.m_vertices[Animation().m_firstVertex + 1].m_u, 4);
    EXPECT_EQ(u0, 5u) << "frame 1, pair 1";
    // The device buffer got the new texture coordinates.
    const auto* buffer = static_cast<RecordingBuffer*>(resource.m_pVertexBuffer.RefType());
    // Vertices are 36 bytes apart in the buffer and the first texture coordinate starts at byte
    // 12. The word must be 5, from entry 1 * 4 + 1, as in the copy held in memory.
    std::memcpy(&u0, buffer->m_bytes.data() + 36 * (Animation().m_firstVertex + 1) + 12, 4);
    EXPECT_EQ(u0, 5u);
}

TEST_F(WorldGather, FrameBeyondTheAnimationIsSkippedWithAWarning)
{
    zadCorvathLevelRenderResource& resource = *Level().m_groups[2].m_renderResource.Get();
    const zadCorvathLevelVertex before = resource.m_vertices[Animation().m_firstVertex];
    // The animation has two frames, so only 0 and 1 are valid.
    Animation().m_iCurrentFrame = 7;
    // Emptied so the exact comparison below sees only what this build logs, which also proves the
    // warning comes once.
    m_app.log.clear();
    AddView(0, zadVec3(-150, -150, 0), 45.0f);
    SubView_GetList().BuildSubViews();
    EXPECT_EQ(std::memcmp(&before, &resource.m_vertices[Animation().m_firstVertex], sizeof(before)), 0);
    const std::string warning = "warning: ApplySurfaceAnimations: group 2: animation frame 7 of 2 skipped\n";
    EXPECT_EQ(m_app.log, warning);
}

TEST_F(WorldGather, VertexUploadIsQueuedWhileCommandsAreThreaded)
{
    TestEngine engine;
    zadEngine* savedEngine = zad::cEngine;
    // The global points at a local object from here on, so it has to be put back before the test
    // returns.
    zad::cEngine = &engine;
    zadRenderCommandList& commands = Render_GetCommandList();
    commands.m_bThreaded = true;
    Animation().m_iCurrentFrame = 1;
    zadCorvathLevelRenderResource& resource = *Level().m_groups[2].m_renderResource.Get();
    auto* buffer = static_cast<RecordingBuffer*>(resource.m_pVertexBuffer.RefType());
    const std::vector<uint8> before = buffer->m_bytes;
    // The gather runs on a thread registered as the game thread, leaving the test's own thread to
    // execute the commands afterwards.
    std::thread game([&] {
        engine.SetGameThread(std::this_thread::get_id());
        AddView(0, zadVec3(-150, -150, 0), 45.0f);
        SubView_GetList().BuildSubViews();
        engine.ClearGameThread();
    });
    // The join must come before the buffer and the pending count are read, since the other thread
    // may still be writing until then.
    game.join();
    EXPECT_EQ(buffer->m_bytes, before) << "not written on the game thread";
    EXPECT_GE(commands.m_pending[commands.m_current.load()].load(), 1);
    commands.ExecuteCommands(commands.m_current.load());
    EXPECT_NE(buffer->m_bytes, before) << "written where the commands ran";
    // The view is released from the buffer index the command list currently uses, while threading
    // is still on and the test engine is still installed. The shared state is restored after that.
    SubView_GetList().DestroyBuffer(commands.m_current.load());
    commands.m_bThreaded = false;
    zad::cEngine = savedEngine;
}

} // namespace
