// ctest-process: shared
// The UI rendering driver and the UI texture map on the recording RHI: the calls and vertices of
// filled rectangles, the clip and blend stacks, arrows, surface blits with the shade and shadow
// properties, unuploaded and released textures, upload ids and coordinates, cursors.
#include "ui/uiDriver.h"

#include "renderer/batchedVertices.h"
#include "support/uiHelpers.h"
#include "ui/uiTextureMap.h"
#include "ui/uiUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zadTest::ScopedUI;

// The driver's class record is reached through a cast of the driver object, so the tests can call
// its operations directly, without a window or a frame around them.
AG_DriverClass* Ops()
{
    return reinterpret_cast<AG_DriverClass*>(&agDriverZadRHI);
}

// Reads agDriverSw at the time of the call, so it is only meaningful once the fixture's ScopedUI
// has started the toolkit.
AG_Driver* Drv()
{
    return AGDRIVER(agDriverSw);
}

// The vertices of the batch's last draw, as "x,y s,t r,g,b,a".
std::vector<std::string> LastDrawVertices(uint32 count)
{
    // Reads back from the end of the shared batch, so earlier draws do not matter. The count must
    // not exceed the vertices in the batch: the subtraction is unsigned and would wrap to a huge
    // start index. A count of 8 takes in two quads at once.
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    std::vector<std::string> out;
    const uint32 first = batch.GetVertexCount() - count;
    for (uint32 i = first; i < batch.GetVertexCount(); ++i) {
        const zadBatchedVertex& v = batch.GetVertices()[i];
        char text[128];
        // %g prints whole floats without a decimal point, so 10.0f becomes "10" and the expected
        // strings stay short. The colour bytes are promoted to int, which is what %d needs.
        std::snprintf(text, sizeof(text), "%g,%g %g,%g %d,%d,%d,%d", v.x, v.y, v.s, v.t, v.r, v.g, v.b, v.a);
        out.push_back(text);
    }
    return out;
}

class UIDriver : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests below may use the
    // driver without checking for it. gtest builds a new fixture for each test, so the UI is
    // started afresh each time.
    void SetUp() override { ASSERT_TRUE(ui.Started()); }
    ScopedUI ui;
};

TEST_F(UIDriver, FilledRectangleCoversItsPixelsWithOneDraw)
{
    // The corners are the first and last pixel, not one past the end: x runs from 10 to 10 + 5 - 1
    // = 14 and y from 20 to 20 + 4 - 1 = 23. The vertices go round from the top left through the
    // top right.
    Ops()->drawRectFilled(Drv(), AG_Rect{10, 20, 5, 4}, AG_Color{1, 2, 3, 4});
    EXPECT_EQ(LastDrawVertices(4), (std::vector<std::string>{"10,20 0,0 1,2,3,4", "14,20 0,0 1,2,3,4",
                                                             "14,23 0,0 1,2,3,4", "10,23 0,0 1,2,3,4"}));
    EXPECT_EQ(ui.rhi.log.Matching("state.Draw").size(), 1u);
}

TEST_F(UIDriver, ClipAndBlendStacksRestoreThePreviousStateOnPop)
{
    // A pop with nothing pushed must not underflow the stack. It still resets the scissor, which
    // is the one call expected here.
    Ops()->popClipRect(Drv());
    EXPECT_EQ(ui.rhi.log.Calls(), (std::vector<std::string>{"state.ResetScissorRect"}));
    ui.rhi.log.Clear();
    Ops()->pushClipRect(Drv(), AG_Rect{10, 10, 100, 50});
    Ops()->pushClipRect(Drv(), AG_Rect{20, 20, 10, 10});
    Ops()->popClipRect(Drv());
    const std::vector<std::string> scissors = ui.rhi.log.Matching("state.SetScissorRect");
    // Two pushes and one pop give three scissor calls. The pop has to issue one as well, since the
    // device would otherwise keep the inner 10 by 10 rectangle.
    ASSERT_EQ(scissors.size(), 3u);
    EXPECT_EQ(scissors[0], scissors[2]) << "the pop scissors to the first rectangle again";
    // This pop empties the stack, so there is no outer rectangle to go back to and the scissor is
    // reset instead of set.
    Ops()->popClipRect(Drv());
    EXPECT_EQ(UI_DriverClipDepth(), 0u);
    EXPECT_EQ(ui.rhi.log.Calls().back(), "state.ResetScissorRect");

    ui.rhi.log.Clear();
    // The first pair becomes factors 4 and 5, the second 1 and 1. Popping the second sets 4 and 5
    // again with blending left on; popping the first leaves nothing on the stack and switches
    // blending off.
    Ops()->pushBlendingMode(Drv(), AG_ALPHA_SRC, AG_ALPHA_ONE_MINUS_SRC);
    Ops()->pushBlendingMode(Drv(), AG_ALPHA_ONE, AG_ALPHA_OVERLAY);
    Ops()->popBlendingMode(Drv());
    Ops()->popBlendingMode(Drv());
    EXPECT_EQ(ui.rhi.log.Calls(),
              (std::vector<std::string>{"state.EnableBlend(1)", "state.SetBlendFunc(4,5,0,0)", "state.EnableBlend(1)",
                                        "state.SetBlendFunc(1,1,0,0)", "state.EnableBlend(1)",
                                        "state.SetBlendFunc(4,5,0,0)", "state.EnableBlend(0)"}));
    // Indexed by the toolkit's blend function. Entries 1, 6 and 7 all give factor 1, so the table
    // cannot be inverted.
    const int expected[] = {0, 1, 4, 6, 7, 5, 1, 1};
    for (int fn = 0; fn < 8; ++fn) {
        EXPECT_EQ(UI_BlendFactor(fn), expected[fn]) << fn;
    }
}

TEST_F(UIDriver, ArrowsUseHalfTheHeightRoundedDown)
{
    AG_Color c[2] = {{9, 8, 7, 255}, {0, 0, 0, 0}};
    // Half of 7 is 3 in integers, so the tip is at y = 50 - 3 = 47, the base at y = 53, and the
    // base runs from x = 47 to 53. The vertices take the first colour of the array.
    Ops()->drawArrowUp(Drv(), 50, 50, 7, c);
    EXPECT_EQ(LastDrawVertices(3),
              (std::vector<std::string>{"50,47 0,0 9,8,7,255", "47,53 0,0 9,8,7,255", "53,53 0,0 9,8,7,255"}));
    // Here half of 4 is 2: the tip is at x = 52 and the base at x = 48, between y = 52 and y = 48.
    Ops()->drawArrowRight(Drv(), 50, 50, 4, c);
    EXPECT_EQ(LastDrawVertices(3),
              (std::vector<std::string>{"52,50 0,0 9,8,7,255", "48,52 0,0 9,8,7,255", "48,48 0,0 9,8,7,255"}));
}

TEST_F(UIDriver, UploadIdsCountFromOneAndConvertToPowersOfTwo)
{
    zadUITextureMap& map = UI_GetTextureMap();
    // Other uploads may already have advanced the counter, so the ids below are checked relative
    // to it and not against fixed numbers.
    const uint32 n = map.PeekCounter();
    AG_Surface* su = AG_SurfaceStdRGBA(100, 30);
    Uint id = 0;
    AG_TexCoord tc;
    Ops()->uploadTexture(Drv(), &id, su, &tc);
    EXPECT_EQ(id, n + 1);
    // The 100 by 30 surface sits in a 128 by 32 texture, so the used part ends at 100 / 128 =
    // 0.78125 and 30 / 32 = 0.9375. Drawing with coordinates up to 1 would show the padding.
    EXPECT_EQ((std::vector<float>{tc.x, tc.y, tc.w, tc.h}), (std::vector<float>{0, 0, 0.78125f, 0.9375f}));
    zadTextureRenderResource* texture = map.Find(id);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->m_width, 128);
    EXPECT_EQ(texture->m_height, 32);
    Uint id2 = 0;
    // 64 and 16 are powers of two already, so this surface fills its texture and the coordinates
    // reach 1.
    AG_Surface* ready = AG_SurfaceNew(agSurfaceFmt, 64, 16, AG_SURFACE_GLTEXTURE);
    Ops()->uploadTexture(Drv(), &id2, ready, &tc);
    EXPECT_EQ(id2, n + 2);
    EXPECT_EQ((std::vector<float>{tc.x, tc.y, tc.w, tc.h}), (std::vector<float>{0, 0, 1, 1}));
    // updateTexture never changes a texture.
    EXPECT_EQ(Ops()->updateTexture(Drv(), id, ready, &tc), 0);
    EXPECT_EQ(map.Find(id), texture);
    Ops()->deleteTexture(Drv(), id);
    EXPECT_EQ(map.Find(id), nullptr);
    // Deleting an id that is already gone must be harmless, and must not take the other texture
    // with it.
    Ops()->deleteTexture(Drv(), id);
    EXPECT_NE(map.Find(id2), nullptr);
    // Uploading does not take the surfaces over, so the test frees them itself.
    AG_SurfaceFree(su);
    AG_SurfaceFree(ready);
}

TEST_F(UIDriver, TheMapFindsEveryLiveIdWhileIdsClimbFarPastItsSlots)
{
    // Ids keep climbing while only a few textures live, so ids that share a slot's low bits meet
    // and removals open holes inside runs of taken slots: every live id must still be found with
    // its own texture, every removed one not at all, and the table must not grow with the ids.
    zadUITextureMap& map = UI_GetTextureMap();
    AG_Surface* su = AG_SurfaceStdRGBA(4, 4);
    struct Entry {
        Uint id;
        zadTextureRenderResource* texture;
    };
    std::vector<Entry> live;
    std::vector<Uint> removed;
    uint32 seed = 12345;
    // A fixed seed makes a failing step repeatable, and the unsigned multiply may wrap freely. The
    // low eight bits are shifted out because in a generator of this kind they repeat after short
    // periods.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // The map can hold entries from the driver's start, such as cursors, so the counts are
    // compared with this base.
    const uint64 before = map.Count();
    for (int step = 0; step < 1500; ++step) {
        Uint id = 0;
        ASSERT_TRUE(map.Upload(&id, su, nullptr));
        live.push_back(Entry{id, map.Find(id)});
        ASSERT_NE(live.back().texture, nullptr);
        // The limit is drawn anew on each pass and lies between 1 and 24. The body therefore runs
        // with at least two entries and leaves at least one, so live.front() is valid after the
        // loop and no more than 24 entries outlast a step.
        while (live.size() > 1 + next() % 24) {
            const size_t at = next() % live.size();
            map.Remove(live[at].id);
            removed.push_back(live[at].id);
            live.erase(live.begin() + long(at));
        }
        for (const Entry& e : live) {
            ASSERT_EQ(map.Find(e.id), e.texture) << "id " << e.id << " at step " << step;
        }
        // Looks at the last eight removals, which keeps the cost of a step bounded. The test on
        // the size avoids an unsigned wrap while fewer than eight have been removed; with 20
        // removed, the loop starts at 12.
        for (size_t i = removed.size() > 8 ? removed.size() - 8 : 0; i < removed.size(); ++i) {
            ASSERT_EQ(map.Find(removed[i]), nullptr) << "removed id " << removed[i];
        }
        ASSERT_EQ(map.Count(), before + live.size());
    }
    EXPECT_LE(map.SlotCount(), 256u) << "the table grows with the live entries, not with the ids";
    map.Remove(live.front().id);
    map.Remove(live.front().id); // an absent id changes nothing
    EXPECT_EQ(map.Count(), before + live.size() - 1);
    // Starts at 1 because the front entry was removed above.
    for (size_t i = 1; i < live.size(); ++i) {
        map.Remove(live[i].id);
    }
    EXPECT_EQ(map.Find(0), nullptr);
    AG_SurfaceFree(su);
}

TEST_F(UIDriver, WidgetBlitsDrawOnlyUploadedSurfacesWithShadeAndShadow)
{
    AG_Window* win = AG_WindowNew(0);
    AG_Label* label = AG_LabelNewS(win, 0, "");
    // The returned slot index selects the widget's surface, texture id and texture coordinates,
    // which are parallel arrays.
    const int s = AG_WidgetMapSurface(label, AG_SurfaceStdRGBA(8, 4));
    ui.rhi.log.Clear();
    // Mapped, never uploaded: nothing at all, not even a blend change.
    Ops()->blitSurfaceFrom(Drv(), AGWIDGET(label), AGWIDGET(label), s, nullptr, 10, 10);
    EXPECT_TRUE(ui.rhi.log.Calls().empty());

    AGWIDGET(label)->texcoords[s] = AG_TexCoord{0, 0, 1, 1};
    Ops()->uploadTexture(Drv(), &AGWIDGET(label)->textures[s], AGWIDGET(label)->surfaces[s],
                         &AGWIDGET(label)->texcoords[s]);
    UI_SetSurfaceShade(AGWIDGET(label), 0x80FF0000u); // bytes 0, 0, 255, 128
    ui.rhi.log.Clear();
    Ops()->blitSurfaceFrom(Drv(), AGWIDGET(label), AGWIDGET(label), s, nullptr, 10, 10);
    EXPECT_EQ(LastDrawVertices(4)[0], "10,10 0,0 0,0,255,128");
    // The blit has to leave blending as it found it, so the enable comes first and the matching
    // disable last.
    EXPECT_EQ(ui.rhi.log.Calls().front(), "state.EnableBlend(1)");
    EXPECT_EQ(ui.rhi.log.Calls().back(), "state.EnableBlend(0)");

    // A shade of 0 means no shade rather than transparent black: the surface's own vertices below
    // come out opaque white.
    UI_SetSurfaceShade(AGWIDGET(label), 0);
    UI_SetSurfaceShadowed(AGWIDGET(label), true);
    Ops()->blitSurfaceFrom(Drv(), AGWIDGET(label), AGWIDGET(label), s, nullptr, 10, 10);
    // The shadow and the surface are a quad each, so eight vertices cover both: v[0] to v[3] are
    // the shadow and v[4] to v[7] the surface. The order matters, as a shadow drawn second would
    // cover the surface.
    const std::vector<std::string> v = LastDrawVertices(8);
    EXPECT_EQ(v[0], "12,12 0,0 0,0,0,255") << "the shadow first, shifted by 2";
    EXPECT_EQ(v[4], "10,10 0,0 255,255,255,255");

    // A renderer release empties the map: the same blit draws nothing again.
    UI_GetTextureMap().OnRHIRelease();
    EXPECT_EQ(UI_GetTextureMap().Count(), 0u);
    ui.rhi.log.Clear();
    Ops()->blitSurfaceFrom(Drv(), AGWIDGET(label), AGWIDGET(label), s, nullptr, 10, 10);
    EXPECT_TRUE(ui.rhi.log.Calls().empty());
    AG_WindowDetach(win);
    ui.Tick();
}

TEST_F(UIDriver, ABlitDrawsAtTheSizeOfTheSurfaceUploadedUnderTheSlotsId)
{
    AG_Window* win = AG_WindowNew(0);
    AG_Label* label = AG_LabelNewS(win, 0, "");
    AG_Widget* w = AGWIDGET(label);
    const int s = AG_WidgetMapSurface(label, AG_SurfaceStdRGBA(8, 4));
    // Vertex 2 is the bottom right corner, and its first five characters are "x,y" as long as both
    // numbers have two digits. The 8 by 4 surface at 10,10 ends at 18,14, without the minus one of
    // a filled rectangle.
    const auto uploadAndBlit = [&] {
        Ops()->uploadTexture(Drv(), &w->textures[s], w->surfaces[s], &w->texcoords[s]);
        Ops()->blitSurfaceFrom(Drv(), w, w, s, nullptr, 10, 10);
        return LastDrawVertices(4)[2].substr(0, 5);
    };
    EXPECT_EQ(uploadAndBlit(), "18,14");
    // Another surface in the slot drops its texture; uploaded, it draws at its own size.
    AG_WidgetReplaceSurface(label, s, AG_SurfaceStdRGBA(16, 2));
    // The zero id tells the next upload that the slot has no texture, so the 16 by 2 surface gets
    // its own and ends at 10 + 16 = 26 and 10 + 2 = 12.
    EXPECT_EQ(w->textures[s], 0u);
    EXPECT_EQ(uploadAndBlit(), "26,12");
    AG_WindowDetach(win);
    ui.Tick();
}

TEST_F(UIDriver, CursorsHaveKeysOfTheirOwnAndTheFirstHandsBackTheEngineCursor)
{
    // The driver's open made its default cursor and the stock ones.
    ASSERT_GE(Drv()->pCursors->Length(), 2u);
    AG_Cursor* first = Drv()->pCursors->First();
    AG_Cursor* second = (*Drv()->pCursors)[1];
    // The driver's private pointer of a cursor leads to its key in the texture map. The key is
    // copied out here because freeing the cursor ends the life of what it points to.
    const Uint32 k1 = *static_cast<Uint32*>(first->p);
    const Uint32 k2 = *static_cast<Uint32*>(second->p);
    EXPECT_NE(k1, k2);
    EXPECT_NE(UI_GetTextureMap().Find(k1), UI_GetTextureMap().Find(k2));
    // At a width of 8, one byte holds a row of pixels, so two bytes describe the 8 by 2 cursor.
    Uint8 data[2] = {0x80, 0x00};
    Uint8 mask[2] = {0xC0, 0x00};
    AG_Cursor* own = Ops()->createCursor(Drv(), 8, 2, data, mask, 1, 1);
    ASSERT_NE(own, nullptr);
    const Uint32 k3 = *static_cast<Uint32*>(own->p);
    EXPECT_NE(k3, k1);
    Uint id = 0;
    AG_Surface* su = AG_SurfaceStdRGBA(4, 4);
    Ops()->uploadTexture(Drv(), &id, su, nullptr);
    EXPECT_NE(id, k3) << "an upload never shares a cursor's key";
    Ops()->setCursor(Drv(), own);
    EXPECT_EQ(Drv()->activeCursor, own);
    Ops()->unsetCursor(Drv());
    // Unsetting goes back to the driver's first cursor instead of leaving none. It comes before
    // the free below, so the active cursor is not left pointing at freed memory.
    EXPECT_EQ(Drv()->activeCursor, first);
    Ops()->freeCursor(Drv(), own);
    EXPECT_EQ(UI_GetTextureMap().Find(k3), nullptr);
    // Cursors and uploads share one map, so freeing the cursor must remove its own key and nothing
    // else.
    EXPECT_NE(UI_GetTextureMap().Find(id), nullptr);
    AG_SurfaceFree(su);
}

// A cursor's texture is named from the upload counter (the value its key takes), never after an
// address that a later cursor's pixels can take again: each cursor draws its own picture.
TEST_F(UIDriver, EachCursorsTextureIsNamedFromTheUploadCounter)
{
    zadUITextureMap& map = UI_GetTextureMap();
    Uint8 mask[2] = {0xFF, 0xFF};
    std::vector<AG_Cursor*> cursors;
    std::vector<zadTextureRenderResource*> textures;
    for (Uint8 pattern : {Uint8(0x0F), Uint8(0xF0), Uint8(0x3C)}) {
        // Taken before the cursor is made: with a counter of n, the texture is named after n while
        // the key is n + 1.
        const uint32 n = map.PeekCounter();
        Uint8 data[2] = {pattern, pattern};
        AG_Cursor* cursor = Ops()->createCursor(Drv(), 8, 2, data, mask, 0, 0);
        ASSERT_NE(cursor, nullptr);
        const Uint32 key = *static_cast<Uint32*>(cursor->p);
        EXPECT_EQ(key, n + 1);
        zadTextureRenderResource* texture = map.Find(key);
        ASSERT_NE(texture, nullptr);
        // The comparison ignores case, so the test does not depend on how the texture name's case
        // is stored.
        EXPECT_STRCASEEQ(texture->m_name.c_str(), ("_agarCursor_" + std::to_string(n)).c_str());
        // Compares with textures that are still alive, since a new texture may rightly reuse the
        // address of a freed one.
        for (zadTextureRenderResource* live : textures) {
            EXPECT_NE(texture, live);
        }
        cursors.push_back(cursor);
        textures.push_back(texture);
        if (cursors.size() == 2) {
            // The next cursor's pixels may take the freed ones' place.
            Ops()->freeCursor(Drv(), cursors[0]);
            // The freed cursor's texture leaves the comparison list for that reason. Its pointer
            // stays in cursors[0], which is why the clean-up loop below starts at 1.
            textures.erase(textures.begin());
        }
    }
    for (size_t i = 1; i < cursors.size(); ++i) {
        Ops()->freeCursor(Drv(), cursors[i]);
    }
}

} // namespace
