// ctest-process: shared
// MX models: the reading of every part of the file (lists and their base vertices, winding,
// normals, textures and their directory, translucency, poly animations, fire points and spot
// effects), the refusal of damaged files, device restarts, the read shared by the models of one file
// and the texture groups' filter handlers.
#include "support/imageHelpers.h"
#include "support/levelHelpers.h"

#include "core/cvar.h"
#include "framework/delegate.h"
#include "game/game.h"
#include "renderer/renderCommandList.h"
#include "game/model/corvathMX.h"
#include "game/model/modelLighting.h"
#include "framework/exception.h"
#include "tools/modelBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace zadTest;

namespace {

// Opaque white in either byte order, so vertices that use it tell nothing about channel order and
// never make a texture group translucent.
const uint8 kWhite[4] = {255, 255, 255, 255};

std::string Str(const zadModelBytes& b)
{
    // The size is passed explicitly because model bytes contain zeros; a string built from the
    // pointer alone would end at the first of them.
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

// Texture names, then one group of two lists: list 0 has four vertices and two triangles (the
// second shares vertices 0 and 2 with the first and uses index 3 at most); list 1 has three
// vertices and one triangle with indices relative to its base 4.
void TwoListModel(zadModelBytes& b, const char* const* textures, int16 nTextures, int16 textureIndex,
                  int16 groupFlags = 0, uint8 alpha = 255)
{
    b.Header();
    b.S16(nTextures);
    for (int16 i = 0; i < nTextures; ++i) {
        b.Str(textures[i]);
    }
    b.S16(1); // groups
    b.S16(2); // lists
    // Only vertex 0 of list 0 takes the caller's alpha. A value below 255 can therefore make the
    // first list translucent, while the second stays opaque whatever is passed.
    const uint8 bgra[4] = {10, 20, 30, alpha};
    b.MXList(groupFlags, 4);
    b.MXVertex(0, 0, 0, bgra, 0.0f, 0.0f);
    b.MXVertex(1, 2, 3, kWhite, 1.0f, 0.0f);
    b.MXVertex(4, 5, 6, kWhite, 1.0f, 1.0f);
    b.MXVertex(-1, -2, -3, kWhite, 0.0f, 1.0f);
    b.S16(1);
    b.MXTexGroup(textureIndex, 2);
    // The two triangles carry different file normals, (0, 0, 1) and (0, 1, 0), and share vertices
    // 0 and 2. The normal those two vertices end up with shows which triangle wrote last.
    b.MXTriangle(0, 1, 2, 0, 0, 1);
    b.MXTriangle(0, 2, 3, 0, 1, 0);
    b.MXList(groupFlags, 3);
    b.MXVertex(7, 8, 9, kWhite, 0.0f, 0.0f);
    b.MXVertex(10, 11, 12, kWhite, 0.0f, 0.0f);
    b.MXVertex(13, 14, 15, kWhite, 0.0f, 0.0f);
    b.S16(1);
    b.MXTexGroup(textureIndex, 1);
    b.MXTriangle(0, 1, 2, 1, 0, 0);
}

// Ends the geometry with animation kind 0 and a count of 0. Kind 1 is written for
// texture-coordinate sequences and kind 2 for vertex frames. The caller must still write the
// 16-bit extras flag after this, or the file is cut short.
void NoAnimations(zadModelBytes& b)
{
    b.S16(0);
    b.S16(0);
}

// Walks the chain of render-side callbacks registered under name and gives 0 when there is none.
// Other objects may have handlers under the same name, so a test compares the count with one taken
// beforehand.
int32 CountHandlers(const char* name)
{
    int32 n = 0;
    // The next pointer is checked for validity before it is fetched, and null ends the walk at the
    // last callback.
    for (zadDelegateCallbackBase* cb = zadDelegateTable::GetRender().Find(name); cb != nullptr;
         cb = cb->m_pNext.IsValid() ? cb->m_pNext.Get() : nullptr) {
        ++n;
    }
    return n;
}

// Holds one model at a time through m_ref. Loading another replaces it, so a test that needs two
// models alive together must keep the second in a reference of its own.
class MXTest : public LevelFixtureTest {
protected:
    // A model read from bytes added to the package as path.
    zadCorvathMXRenderResource* Load(const std::string& path, const zadModelBytes& b)
    {
        m_pak->Add(path, Str(b));
        model = new zadCorvathMXRenderResource(zadStr(path.c_str()));
        // Assigning drops the previous model before the new one reads. Tests that load different
        // bytes under the same path in a loop depend on this order: a model of that path still
        // alive would hand over its earlier read instead.
        m_ref.Assign(model);
        model->OnRHIInit();
        return model;
    }
    void TearDown() override
    {
        // The model goes first, while the fixture it made its buffers on is still up.
        m_ref.Reset();
        LevelFixtureTest::TearDown();
    }
    // Borrowed from m_ref, which owns the model; the pointer is stale as soon as m_ref is reset.
    zadCorvathMXRenderResource* model = nullptr;
    zadRenderResourceRef<zadCorvathMXRenderResource> m_ref;
};

// Both lists land in one group, with their vertices and indices joined into one array each: 4 + 3
// vertices and three triangles of three indices. The test checks the joined arrays, not the lists
// as they stood in the file.
TEST_F(MXTest, ListsWindingNormalsColoursAndBounds)
{
    zadModelBytes b;
    const char* const textures[] = {"a.png"};
    TwoListModel(b, textures, 1, 0);
    NoAnimations(b);
    b.U16(0);
    zadCorvathMXRenderResource* m = Load("models/two.mx", b);
    ASSERT_TRUE(m->m_bLoaded);
    ASSERT_EQ(m->m_groups.Length(), 1u);
    const zadCorvathMXGroup& g = m->m_groups[0];
    ASSERT_EQ(g.m_vertices.Length(), 7u);
    // Triangles stored c, b, a; the second list's base is 1 + 3 (the largest index used), not 4.
    const uint16 expected[] = {2, 1, 0, 3, 2, 0, 6, 5, 4};
    ASSERT_EQ(g.m_indices.Length(), 9u);
    for (uint32 i = 0; i < 9; ++i) {
        EXPECT_EQ(g.m_indices[i], expected[i]) << i;
    }
    // The four vertices of list 0 come first, so list 1 starts at 4 and its file indices 0, 1, 2
    // become 4, 5, 6, held reversed as 6, 5, 4.
    EXPECT_EQ(g.texGroupList[1].m_dwFirstVertex, 4u);
    // y and z exchanged.
    EXPECT_EQ(g.m_vertices[1].m_position[0], 1.0f);
    EXPECT_EQ(g.m_vertices[1].m_position[1], 3.0f);
    EXPECT_EQ(g.m_vertices[1].m_position[2], 2.0f);
    // Vertex 0 and 2 keep the later triangle's normal (0, 1, 0) -> world (0, 0, 1); vertex 1 the first's.
    EXPECT_EQ(g.m_vertices[0].m_normal[2], 1.0f);
    EXPECT_EQ(g.m_vertices[2].m_normal[2], 1.0f);
    EXPECT_EQ(g.m_vertices[1].m_normal[1], 1.0f);
    // B G R A becomes R G B A.
    EXPECT_EQ(g.m_vertices[0].m_rgba[0], 30);
    EXPECT_EQ(g.m_vertices[0].m_rgba[1], 20);
    EXPECT_EQ(g.m_vertices[0].m_rgba[2], 10);
    // The bounds cover both lists and are taken after the exchange of y and z: the last vertex
    // (13, 14, 15) is held as (13, 15, 14), which gives max.y 15 and max.z 14, and the vertex at x
    // -1 gives min.x.
    EXPECT_EQ(m->GetBounds().min.x, -1.0f);
    EXPECT_EQ(m->GetBounds().max.y, 15.0f);
    EXPECT_EQ(m->GetBounds().max.z, 14.0f);
    const zadCorvathMXTextureGroup& t1 = g.texGroupList[1].textureGroup[0];
    // Index offsets run through the whole group: the two triangles of list 0 fill indices 0 to 5,
    // so the second list's texture group starts at 6.
    EXPECT_EQ(t1.m_dwFirstIndex, 6u);
    EXPECT_EQ(t1.m_dwIndexCount, 3u);
    // The light sums are sized for the joined vertices, one entry for each of the 7.
    EXPECT_EQ(m->m_groupStates[0].m_lighting[0].Length(), 7u);
    EXPECT_EQ(m_app.log, "");
    // One vertex and one index buffer.
    EXPECT_EQ(m_rhi.log.Matching("state.CreateVertexBuffer").size(), 1u);
    EXPECT_EQ(m_rhi.log.Matching("state.CreateIndexBuffer").size(), 1u);
}

TEST_F(MXTest, TextureIndicesClampToTheLastTextureInTheTextureDirectory)
{
    const char* const textures[] = {"dir/first.png", "second.png"};
    struct Case {
        int16 nTextures;
        int16 index;
        const char* texture;
    };
    // With two names the valid indices are 0 and 1, so both -1 and 2 fall on the second name. A
    // directory written in front of a name is dropped: "dir/first.png" is looked for in the
    // model's own texture directory. The last case has no names at all and must still load.
    for (const Case& c : {Case{2, -1, "models/textures/second.png"}, Case{2, 2, "models/textures/second.png"},
                          Case{2, 0, "models/textures/first.png"}, Case{0, 0, ""}}) {
        SCOPED_TRACE(c.index);
        zadModelBytes b;
        TwoListModel(b, textures, c.nTextures, c.index);
        NoAnimations(b);
        b.U16(0);
        zadCorvathMXRenderResource* m = Load("models/ships/x.mx", b);
        ASSERT_TRUE(m->m_bLoaded);
        const zadTextureRenderResource* tex = m->m_groups[0].texGroupList[0].textureGroup[0].m_texture.Get();
        if (c.texture[0] != '\0') {
            ASSERT_NE(tex, nullptr);
            // Both names pass through the same key function, so the comparison does not depend on
            // how the path was spelt.
            EXPECT_STREQ(zadTextureManagerLocal::Key(tex->m_name.c_str()).c_str(),
                         zadTextureManagerLocal::Key(c.texture).c_str());
        }
        // A file without names still gets one entry, so the name list is not left empty.
        EXPECT_EQ(m->m_textureNames.Length(), c.nTextures > 0 ? uint32(c.nTextures) : 1u);
    }
}

TEST_F(MXTest, TextureDirectories)
{
    struct Case {
        const char* file;
        const char* dir;
    };
    // The cases fix the less obvious results: models/ships/x.mx keeps its models directory, while
    // a/models/b/x.mx loses it and keeps a. Backslashes and a capital in Models change nothing. In
    // "a/b", which has no extension, the a is kept, whereas "levels/x.mx" loses its directory.
    for (const Case& c : {Case{"models/x.mx", "textures/"}, Case{"levels/x.mx", "textures/"},
                          Case{"models/ships/x.mx", "models/textures/"}, Case{"a/models/b/x.mx", "a/textures/"},
                          Case{"a/b/c/x.mx", "textures/"}, Case{"a\\Models\\b\\x.mx", "a/textures/"},
                          Case{"x.mx", "textures/"}, Case{"a/b", "a/textures/"}}) {
        EXPECT_STREQ(Model_TextureDirectory(c.file).c_str(), c.dir) << c.file;
    }
}

TEST_F(MXTest, TranslucencyNeedsGroupFlagBitZeroAndAVertexAlpha)
{
    const char* const textures[] = {"a.png"};
    struct Case {
        int16 flags;
        uint8 alpha;
        uint32 translucent;
    };
    // The first case meets both conditions; the other two each take one away, the flag bit or the
    // alpha below 255, and must come out opaque.
    for (const Case& c : {Case{1, 128, 1}, Case{0, 128, 0}, Case{1, 255, 0}}) {
        zadModelBytes b;
        TwoListModel(b, textures, 1, 0, c.flags, c.alpha);
        NoAnimations(b);
        b.U16(0);
        zadCorvathMXRenderResource* m = Load("models/t.mx", b);
        ASSERT_TRUE(m->m_bLoaded);
        EXPECT_EQ(m->m_groups[0].texGroupList[0].textureGroup[0].m_dwFlags, c.translucent);
        // The second list's vertices are all opaque.
        EXPECT_EQ(m->m_groups[0].texGroupList[1].textureGroup[0].m_dwFlags, 0u);
        // The group keeps the flags as written, even where the alpha leaves its texture groups
        // opaque.
        EXPECT_EQ(m->m_groups[0].m_iGroupFlags, c.flags);
    }
}

// Each group has ten vertices although its one triangle uses three. Frame records replace vertices
// from number 8 on, so this leaves room for exactly two of them, 8 and 9.
void OneTriangleModel(zadModelBytes& b, int16 groupCount = 1)
{
    b.Header();
    b.S16(1);
    b.Str("a.png");
    b.S16(groupCount);
    for (int16 g = 0; g < groupCount; ++g) {
        b.S16(1);
        b.MXList(0, 10);
        for (int32 i = 0; i < 10; ++i) {
            // The x coordinate equals the vertex number, so a test can tell an untouched base
            // vertex from a replaced one.
            b.MXVertex(float(i), 0, 0, kWhite, 0, 0);
        }
        b.S16(1);
        b.MXTexGroup(0, 1);
        b.MXTriangle(0, 1, 2, 0, 0, 1);
    }
}

TEST_F(MXTest, ExtrasFirePointsAndSpotEffects)
{
    const float p[3] = {1, 2, 3}, d[3] = {0, 1, 0}, u[3] = {0, 0, 1};
    const uint8 bgra[4] = {1, 2, 3, 4};
    {
        // extraPresent 0: nothing more is read, whatever follows.
        zadModelBytes b;
        OneTriangleModel(b);
        NoAnimations(b);
        b.U16(0);
        b.S16(1);
        b.MXFirePoint(false, 0, 7, p, d, u);
        zadCorvathMXRenderResource* m = Load("models/e.mx", b);
        ASSERT_TRUE(m->m_bLoaded);
        EXPECT_EQ(m->m_firePoints.Length(), 0u);
        EXPECT_EQ(m->m_spotFx.Length(), 0u);
    }
    // Run with and without frame animation because the layout of a fire point depends on it: the
    // link field is present only in a frame-animated file. A reader that ignored this would be two
    // bytes off for everything that follows.
    for (bool frames : {false, true}) {
        SCOPED_TRACE(frames);
        zadModelBytes b;
        OneTriangleModel(b);
        if (frames) {
            b.S16(2);
            b.S16(1);
            b.S16(0); // no frame records for the one texture group
        } else {
            NoAnimations(b);
        }
        b.U16(1);
        b.S16(1);
        // The sizes are 2 bytes of id and nine floats, 2 + 36 = 38, with 2 more bytes for the link
        // in a frame-animated file, 40.
        const uint64 before = b.Size();
        b.MXFirePoint(frames, 5, 7, p, d, u);
        EXPECT_EQ(b.Size() - before, frames ? 40u : 38u);
        b.U16(1);
        b.MXSpotFx(9, p, d, u, 1.0f, 2.0f, 0.5f, 0x1234, 0x0102, bgra, "hum", 0.5f, 0.0f);
        zadCorvathMXRenderResource* m = Load("models/f.mx", b);
        ASSERT_TRUE(m->m_bLoaded);
        EXPECT_EQ(m->m_bHasFrameAnimation, frames);
        ASSERT_EQ(m->m_firePoints.Length(), 1u);
        // Without a link in the file the field holds -1, not 0, which could be taken for a real
        // link.
        EXPECT_EQ(m->m_firePoints[0].m_link, frames ? 5 : -1);
        EXPECT_EQ(m->m_firePoints[0].m_id, 7);
        // Fire points go through the same exchange as vertices: position (1, 2, 3) has y 3
        // afterwards, and the up vector (0, 0, 1) becomes (0, 1, 0).
        EXPECT_EQ(m->m_firePoints[0].m_position.y, 3.0f);
        EXPECT_EQ(m->m_firePoints[0].m_up.y, 1.0f);
        ASSERT_EQ(m->m_spotFx.Length(), 1u);
        const zadCorvathMXSpotFx& fx = m->m_spotFx[0];
        EXPECT_EQ(fx.m_type, 9);
        // File times are multiplied by 50.704227, so 1.0, 2.0 and 0.5 become about 50.7, 101.4 and
        // 25.4. The comparison is exact, so the reader must do this in a single float
        // multiplication.
        EXPECT_EQ(fx.m_fDelay, 50.704227f);
        EXPECT_EQ(fx.m_fOnTime, 2.0f * 50.704227f);
        EXPECT_EQ(fx.m_fOffTime, 0.5f * 50.704227f);
        // Only the low byte of a 16-bit weapon id is kept: 0x1234 gives 0x34 and 0x0102 gives
        // 0x02.
        EXPECT_EQ(fx.m_primaryWeaponId, 0x34);
        EXPECT_EQ(fx.m_secondaryWeaponId, 0x02);
        // The file's blue, green, red bytes 1, 2, 3 come out as red 3 and blue 1. The fourth byte,
        // 4, is not used: alpha is set to 255.
        EXPECT_EQ(fx.m_colour[0], 3);
        EXPECT_EQ(fx.m_colour[2], 1);
        EXPECT_EQ(fx.m_colour[3], 255);
        EXPECT_STREQ(fx.m_sSoundPath.c_str(), "sounds/shaders/hum.zsnd");
        EXPECT_EQ(fx.m_fSoundParameter, 1.0f);
        EXPECT_EQ(fx.m_fSoundVolume, 0.5f);
    }
}

// Every frame starts as a full copy of the base vertices, and its records then overwrite from
// vertex 8 upwards. The first frame has one record and changes vertex 8; the second has two and
// changes 8 and 9.
TEST_F(MXTest, FrameAnimationReplacesVerticesFromNumberEight)
{
    zadModelBytes b;
    OneTriangleModel(b);
    b.S16(2);
    b.S16(2); // two frames
    const uint8 bgra[4] = {1, 2, 3, 9};
    // The record count stands in front of every frame's records, so frames may replace different
    // numbers of vertices.
    b.S16(1);
    b.MXFrameVertex(1, 2, 3, bgra, 0.5f, 0.25f, 7);
    b.S16(2);
    b.MXFrameVertex(4, 5, 6, bgra, 0, 0, 1);
    b.MXFrameVertex(7, 8, 9, bgra, 0, 0, 2);
    b.U16(0);
    zadCorvathMXRenderResource* m = Load("models/frames.mx", b);
    ASSERT_TRUE(m->m_bLoaded);
    const zadCorvathMXGroup& g = m->m_groups[0];
    ASSERT_EQ(g.m_frames.Length(), 2u);
    ASSERT_EQ(g.m_frames[0].Length(), 10u);
    EXPECT_EQ(g.m_frames[0][7].m_vertex.m_position[0], 7.0f); // the base vertex
    EXPECT_EQ(g.m_frames[0][8].m_vertex.m_position[1], 3.0f);
    EXPECT_EQ(g.m_frames[0][8].m_vertex.m_rgba[0], 3);
    // The record's alpha of 9 is dropped, as replaced vertices are opaque.
    EXPECT_EQ(g.m_frames[0][8].m_vertex.m_rgba[3], 255);
    EXPECT_EQ(g.m_frames[0][8].m_dwFlags, 7u);
    EXPECT_EQ(g.m_frames[0][1].m_vertex.m_normal[1], 1.0f); // the base vertices' normals
    // This is the frame's second record, (7, 8, 9). The base vertex would have x 9, so 7 proves
    // the replacement.
    EXPECT_EQ(g.m_frames[1][9].m_vertex.m_position[0], 7.0f);
    EXPECT_EQ(g.m_frames[1][9].m_dwFlags, 2u);
    // One buffer for the base vertices and one for both frames together, not one for each frame.
    EXPECT_EQ(m_rhi.log.Matching("state.CreateVertexBuffer").size(), 2u);
}

// One triangle whose list has one texture-coordinate animation (vertex 3, two frames) of the
// model's one sequence.
void SequenceModel(zadModelBytes& b)
{
    OneTriangleModel(b);
    b.S16(1);
    b.S16(1); // one sequence
    b.Zero(4);
    b.U16(2);
    b.U16(11);
    b.U16(12);
    b.U16(1); // the list's one animation
    b.Zero(32);
    b.U16(0); // sequence
    b.U16(2); // frames
    b.U16(1); // vertices
    b.U16(3); // vertex 3
    // Two frames of one vertex with two coordinates each make four values.
    for (float f : {0.1f, 0.2f, 0.3f, 0.4f}) {
        b.F32(f);
    }
    b.U16(0);
}

TEST_F(MXTest, TextureCoordinateSequences)
{
    zadModelBytes b;
    SequenceModel(b);
    zadCorvathMXRenderResource* m = Load("models/seq.mx", b);
    ASSERT_TRUE(m->m_bLoaded);
    ASSERT_EQ(m->m_animSequences.Length(), 1u);
    EXPECT_EQ(m->m_animSequences[0][1], 12);
    const zadCorvathPolyAnim& a = m->m_groups[0].texGroupList[0].m_polyAnims[0];
    EXPECT_EQ(a.m_nFrames, 2);
    EXPECT_EQ(a.m_vertices[0], 3);
    EXPECT_EQ(a.m_frameValues.Length(), 4u);
    // The animation refers to its own model's sequence array by address, so the array has to live
    // as long as the animation and must not be moved. This is also why such a model cannot simply
    // borrow the groups of another.
    EXPECT_EQ(a.m_pAnimSequences, &m->m_animSequences);
    EXPECT_EQ(a.m_running, 1);
}

TEST_F(MXTest, DamagedFilesAreRefusedAndLeaveTheModelEmpty)
{
    struct Case {
        const char* what;
        void (*build)(zadModelBytes&);
    };
    const Case cases[] = {
        {"magic",
         [](zadModelBytes& b) {
             b.Str("TYMX");
             b.S32(2);
         }},
        {"version",
         [](zadModelBytes& b) {
             b.Header();
             b.Bytes()[4] = 3;
         }},
        {"index beyond the list",
         [](zadModelBytes& b) {
             // Three vertices are numbered 0 to 2, so index 3 is the first one out of range. The
             // rest of the file is complete, so the refusal comes from the index and not from
             // missing bytes.
             b.Header();
             b.S16(0);
             b.S16(1);
             b.S16(1);
             b.MXList(0, 3);
             for (int32 i = 0; i < 3; ++i) {
                 b.MXVertex(0, 0, 0, kWhite, 0, 0);
             }
             b.S16(1);
             b.MXTexGroup(0, 1);
             b.MXTriangle(0, 1, 3, 0, 0, 1);
             NoAnimations(b);
             b.U16(0);
         }},
        {"frame record beyond the group",
         [](zadModelBytes& b) {
             // Three records starting at vertex 8 would need eleven vertices, and the group has
             // ten.
             OneTriangleModel(b);
             b.S16(2);
             b.S16(1);
             b.S16(3); // vertices 8, 9 and 10 of 10
             for (int32 i = 0; i < 3; ++i) {
                 b.MXFrameVertex(0, 0, 0, kWhite, 0, 0, 1);
             }
             b.U16(0);
         }},
        {"count larger than the bytes",
         [](zadModelBytes& b) {
             // The list claims 30000 vertices and the file ends right after the claim, so the
             // count has to be checked against the bytes that are left.
             b.Header();
             b.S16(0);
             b.S16(1);
             b.S16(1);
             b.MXList(0, 30000);
         }},
        {"ends early",
         [](zadModelBytes& b) {
             OneTriangleModel(b);
             // The animation kind is there, but the count after it and the extras flag are
             // missing.
             b.S16(0);
         }},
        {"group without triangles",
         [](zadModelBytes& b) {
             b.Header();
             b.S16(0);
             b.S16(1);
             b.S16(0);
             NoAnimations(b);
             b.U16(0);
         }},
    };
    // The log is cleared for each case so that a warning left by an earlier one cannot satisfy the
    // check. All cases use the same path, which works because a refused read is not kept for the
    // next model.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_app.log.clear();
        zadModelBytes b;
        c.build(b);
        zadCorvathMXRenderResource* m = Load("models/bad.mx", b);
        EXPECT_FALSE(m->m_bLoaded);
        EXPECT_EQ(m->m_groups.Length(), 0u);
        EXPECT_TRUE(
            m_app.Contains("warning: zadCorvathMXRenderResource::OnRHIInit - Incompatible MX file models/bad.mx\n"))
            << m_app.log;
    }
    // More than 65536 vertices in one group: two lists of 32767 and 32767 + 3.
    {
        m_app.log.clear();
        zadModelBytes b;
        b.Header();
        b.S16(0);
        b.S16(1);
        b.S16(3);
        // A count is a signed 16-bit number, at most 32767, so it takes three lists to pass the
        // limit: 32767 + 32767 + 3 = 65537, one more than 16-bit indices can address.
        for (int16 count : {int16(32767), int16(32767), int16(3)}) {
            b.MXList(0, count);
            for (int32 i = 0; i < count; ++i) {
                b.MXVertex(0, 0, 0, kWhite, 0, 0);
            }
            b.S16(0);
        }
        NoAnimations(b);
        b.U16(0);
        zadCorvathMXRenderResource* m = Load("models/big.mx", b);
        EXPECT_FALSE(m->m_bLoaded);
        EXPECT_TRUE(m_app.Contains("Incompatible MX file models/big.mx")) << m_app.log;
    }
    m_app.log.clear();
    // Made by hand because Load would add the file to the package. A file that cannot be opened
    // gets a different warning from one that is refused.
    model = new zadCorvathMXRenderResource(zadStr("models/missing.mx"));
    m_ref.Assign(model);
    model->OnRHIInit();
    EXPECT_EQ(m_app.log, "warning: zadCorvathMXRenderResource::OnRHIInit - Unable to open models/missing.mx\n");
}

TEST_F(MXTest, DeviceRestartsKeepCountsBoundsBuffersAndTextures)
{
    zadModelBytes b;
    const char* const textures[] = {"a.png"};
    TwoListModel(b, textures, 1, 0);
    NoAnimations(b);
    b.U16(1);
    b.S16(0);
    b.U16(0);
    zadCorvathMXRenderResource* m = Load("models/restart.mx", b);
    ASSERT_TRUE(m->m_bLoaded);
    // Bounds are copied by value because the restart reads the model again. The texture is kept as
    // a bare pointer, just to compare identity afterwards.
    const zadBBox bounds = m->GetBounds();
    const zadTextureRenderResource* texture = m->m_groups[0].texGroupList[0].textureGroup[0].m_texture.Get();
    for (int32 i = 0; i < 3; ++i) {
        m->OnRHIRelease();
        // Releasing drops the vertex buffer but keeps the group state itself, which is still
        // indexed here.
        EXPECT_EQ(m->m_groupStates[0].m_pVertexBuffer.RefType(), nullptr);
        m->OnRHIInit();
        ASSERT_EQ(m->m_groups.Length(), 1u);
        // A restart reads into the same model, so its arrays must be refilled and not added to: 7
        // vertices and 9 indices every time, not 14 and 18 after the first round.
        EXPECT_EQ(m->m_groups[0].m_vertices.Length(), 7u);
        EXPECT_EQ(m->m_groups[0].m_indices.Length(), 9u);
        // The last index is the second list's base. It would grow with each restart if the base
        // ran on from the previous read.
        EXPECT_EQ(m->m_groups[0].m_indices[8], 4u);
        EXPECT_EQ(m->GetBounds().min.x, bounds.min.x);
        EXPECT_EQ(m->GetBounds().max.z, bounds.max.z);
        EXPECT_NE(m->m_groupStates[0].m_pVertexBuffer.RefType(), nullptr);
        EXPECT_EQ(m->m_groups[0].texGroupList[0].textureGroup[0].m_texture.Get(), texture);
    }
    EXPECT_EQ(m_app.log, "");
}

// The models of one file alive together read it once: the second takes the first's groups (the
// file itself may be gone by then), makes its own vertex buffers and light sums, and has the fire
// points and spot effects of the read. The geometry goes with the last of them.
TEST_F(MXTest, ModelsOfOneFileShareOneReadAndKeepTheirOwnBuffersAndLightSums)
{
    const uint32 sharedBefore = zadCorvathMXGeometry::SharedCount();
    const float p[3] = {1, 2, 3}, d[3] = {0, 1, 0}, u[3] = {0, 0, 1};
    zadModelBytes b;
    OneTriangleModel(b);
    b.S16(2);
    b.S16(1);
    b.S16(0); // one frame without records: frame-animated
    b.U16(1);
    b.S16(1);
    b.MXFirePoint(true, 5, 7, p, d, u);
    b.U16(1);
    b.MXSpotFx(9, p, d, u, 1.0f, 2.0f, 0.5f, 1, 2, kWhite, "hum", 0.5f, 1.0f);
    zadCorvathMXRenderResource* first = Load("models/shared.mx", b);
    ASSERT_TRUE(first->m_bLoaded);
    EXPECT_EQ(zadCorvathMXGeometry::SharedCount(), sharedBefore + 1);
    // The file now holds bytes that are not a model. If the second model read it again it would be
    // refused, so its success proves that it took the first one's read.
    m_pak->Add("models/shared.mx", "TYMO");
    const size_t vertexBuffers = m_rhi.log.Matching("state.CreateVertexBuffer").size();
    const size_t indexBuffers = m_rhi.log.Matching("state.CreateIndexBuffer").size();

    zadRenderResourceRef<zadCorvathMXRenderResource> second(new zadCorvathMXRenderResource(zadStr("models/shared.mx")));
    second->OnRHIInit();
    ASSERT_TRUE(second->m_bLoaded);
    EXPECT_TRUE(second->IsReady());
    EXPECT_EQ(m_app.log, "");
    // The same address, not merely equal content: both models refer to one set of groups.
    EXPECT_EQ(second->m_groups.Get(), first->m_groups.Get());
    EXPECT_EQ(zadCorvathMXGeometry::SharedCount(), sharedBefore + 1);
    // Its own vertex and frame buffers; the index buffer is the groups'.
    EXPECT_EQ(m_rhi.log.Matching("state.CreateVertexBuffer").size(), vertexBuffers + 2);
    EXPECT_EQ(m_rhi.log.Matching("state.CreateIndexBuffer").size(), indexBuffers);
    ASSERT_EQ(second->m_groupStates.Length(), 1u);
    const zadCorvathMXGroupState& mine = second->m_groupStates[0];
    const zadCorvathMXGroupState& theirs = first->m_groupStates[0];
    ASSERT_NE(mine.m_pVertexBuffer.RefType(), nullptr);
    EXPECT_NE(mine.m_pVertexBuffer.RefType(), theirs.m_pVertexBuffer.RefType());
    ASSERT_NE(mine.m_pFrameVertexBuffer.RefType(), nullptr);
    EXPECT_NE(mine.m_pFrameVertexBuffer.RefType(), theirs.m_pFrameVertexBuffer.RefType());
    // Light sums are written for each model separately, so both models need storage of their own,
    // sized for the ten vertices, although the vertices are shared.
    EXPECT_EQ(mine.m_lighting[1].Length(), 10u);
    EXPECT_NE(mine.m_lighting[1].Data(), theirs.m_lighting[1].Data());
    // What the read found besides the groups.
    EXPECT_TRUE(second->m_bHasFrameAnimation);
    EXPECT_EQ(second->GetBounds().min.x, first->GetBounds().min.x);
    EXPECT_EQ(second->GetBounds().max.x, first->GetBounds().max.x);
    ASSERT_EQ(second->m_firePoints.Length(), 1u);
    EXPECT_EQ(second->m_firePoints[0].m_id, 7);
    ASSERT_EQ(second->m_spotFx.Length(), 1u);
    EXPECT_STREQ(second->m_spotFx[0].m_sSoundPath.c_str(), "sounds/shaders/hum.zsnd");
    ASSERT_EQ(second->m_textureNames.Length(), 1u);
    EXPECT_STREQ(second->m_textureNames[0].c_str(), first->m_textureNames[0].c_str());

    // The first model, which did the read, may go before the second: the shared geometry stays
    // counted until the last model using it is released.
    m_ref.Reset();
    model = nullptr;
    EXPECT_EQ(zadCorvathMXGeometry::SharedCount(), sharedBefore + 1);
    second.Reset();
    EXPECT_EQ(zadCorvathMXGeometry::SharedCount(), sharedBefore);
    // With no model of the file left, the next one reads it (and refuses what is there now).
    zadRenderResourceRef<zadCorvathMXRenderResource> third(new zadCorvathMXRenderResource(zadStr("models/shared.mx")));
    third->OnRHIInit();
    EXPECT_FALSE(third->m_bLoaded);
    EXPECT_TRUE(m_app.Contains("Incompatible MX file models/shared.mx")) << m_app.log;
}

// Only a model with texture-coordinate animations joins the tic ("OnTick") once read; one without
// has nothing to step and stays off it, however often its users sync it.
TEST_F(MXTest, OnlyModelsWithTextureCoordinateAnimationsJoinTheTic)
{
    for (bool animated : {true, false}) {
        SCOPED_TRACE(animated);
        const uint64 before = zadDelegateTable::GetGlobal().CountCallbacks("OnTick");
        zadModelBytes b;
        if (animated) {
            SequenceModel(b);
        } else {
            const char* const textures[] = {"a.png"};
            TwoListModel(b, textures, 1, 0);
            NoAnimations(b);
            b.U16(0);
        }
        zadCorvathMXRenderResource* m = Load(animated ? "models/ticked.mx" : "models/still.mx", b);
        ASSERT_TRUE(m->IsReady());
        // Synced twice on purpose: a model that joined again on the second call would be stepped
        // twice a tic and be counted twice here.
        m->SyncOnGameThread();
        m->SyncOnGameThread();
        EXPECT_EQ(zadDelegateTable::GetGlobal().CountCallbacks("OnTick"), before + (animated ? 1u : 0u));
        // Releasing the model must take its callback out of the table too, or the tic would call
        // into a deleted object.
        m_ref.Reset();
        EXPECT_EQ(zadDelegateTable::GetGlobal().CountCallbacks("OnTick"), before);
    }
}

// A model is looked at once per finished read: synced before its read has finished, it joins the
// tic once the read brings animations; one without stays off through a device restart's read.
TEST_F(MXTest, EachFinishedReadIsLookedAtForTheTic)
{
    const uint64 before = zadDelegateTable::GetGlobal().CountCallbacks("OnTick");
    zadModelBytes animated;
    SequenceModel(animated);
    m_pak->Add("models/later.mx", Str(animated));
    model = new zadCorvathMXRenderResource(zadStr("models/later.mx"));
    m_ref.Assign(model);
    // Nothing has been read yet, so there are no animations to find. This early call must not mark
    // the model as looked at, or the sync after the read would skip it.
    model->SyncOnGameThread();
    EXPECT_EQ(zadDelegateTable::GetGlobal().CountCallbacks("OnTick"), before);
    model->OnRHIInit();
    ASSERT_TRUE(model->IsReady());
    model->SyncOnGameThread();
    EXPECT_EQ(zadDelegateTable::GetGlobal().CountCallbacks("OnTick"), before + 1);
    m_ref.Reset();
    EXPECT_EQ(zadDelegateTable::GetGlobal().CountCallbacks("OnTick"), before);

    zadModelBytes still;
    const char* const textures[] = {"a.png"};
    TwoListModel(still, textures, 1, 0);
    NoAnimations(still);
    still.U16(0);
    zadCorvathMXRenderResource* m = Load("models/restarted.mx", still);
    m->SyncOnGameThread();
    // The release and the second read make the model due for another look; as it still has no
    // animations, the count must not change.
    m->OnRHIRelease();
    m->OnRHIInit();
    ASSERT_TRUE(m->IsReady()) << m_app.log;
    m->SyncOnGameThread();
    m->SyncOnGameThread();
    EXPECT_EQ(zadDelegateTable::GetGlobal().CountCallbacks("OnTick"), before);
}

// A file with texture-coordinate animations (their running frames are each model's) and a refused
// file are read by every model of them.
TEST_F(MXTest, AnimatedOrRefusedFilesAreReadByEachModel)
{
    for (bool animated : {true, false}) {
        SCOPED_TRACE(animated);
        const uint32 sharedBefore = zadCorvathMXGeometry::SharedCount();
        zadModelBytes b;
        if (animated) {
            SequenceModel(b);
        } else {
            OneTriangleModel(b);
            b.S16(0);
            b.S16(0);
            b.U16(1);
            // The groups before this point are sound and the failure comes late, in the extras.
            // Geometry must therefore not be offered to other models until the whole file has been
            // read.
            b.S16(100); // fire points beyond the end
        }
        m_app.log.clear();
        const std::string path = animated ? "models/animated.mx" : "models/short.mx";
        const size_t indexBuffers = m_rhi.log.Matching("state.CreateIndexBuffer").size();
        zadCorvathMXRenderResource* first = Load(path, b);
        zadRenderResourceRef<zadCorvathMXRenderResource> second(new zadCorvathMXRenderResource(zadStr(path.c_str())));
        second->OnRHIInit();
        EXPECT_EQ(zadCorvathMXGeometry::SharedCount(), sharedBefore);
        EXPECT_EQ(first->m_bLoaded, animated);
        EXPECT_EQ(second->m_bLoaded, animated);
        if (animated) {
            EXPECT_NE(second->m_groups.Get(), first->m_groups.Get());
            // Two more index buffers, one for each model, since neither uses the other's groups.
            EXPECT_EQ(m_rhi.log.Matching("state.CreateIndexBuffer").size(), indexBuffers + 2);
            ASSERT_EQ(second->m_groups[0].texGroupList[0].m_polyAnims.Length(), 1u);
            // The second model's animation must point into its own sequences; a pointer to the
            // first model's would dangle once that model goes.
            EXPECT_EQ(second->m_groups[0].texGroupList[0].m_polyAnims[0].m_pAnimSequences, &second->m_animSequences);
            EXPECT_EQ(m_app.log, "");
        } else {
            const std::string warning = "Incompatible MX file " + path;
            // The warning is searched for again behind its first occurrence: two models of a
            // refused file mean two reads and two warnings.
            const size_t once = m_app.log.find(warning);
            ASSERT_NE(once, std::string::npos) << m_app.log;
            EXPECT_NE(m_app.log.find(warning, once + 1), std::string::npos) << m_app.log;
        }
    }
}

// A device restart of models that share: each lets the geometry go but the last, which reads the
// file again into it as into its own; the other reads it anew and shares that read again.
TEST_F(MXTest, DeviceRestartsOfModelsThatShareReadTheFileAgain)
{
    zadModelBytes b;
    const char* const textures[] = {"a.png"};
    TwoListModel(b, textures, 1, 0);
    NoAnimations(b);
    b.U16(0);
    zadCorvathMXRenderResource* first = Load("models/pairs.mx", b);
    zadRenderResourceRef<zadCorvathMXRenderResource> second(new zadCorvathMXRenderResource(zadStr("models/pairs.mx")));
    second->OnRHIInit();
    ASSERT_EQ(second->m_groups.Get(), first->m_groups.Get());
    const zadBBox bounds = first->GetBounds();
    // The order decides the outcome. The first model leaves while the second still shares, so it
    // gives up its groups altogether. The second is then the last user and keeps the groups, but
    // without their index buffer or its own vertex buffer.
    first->OnRHIRelease();
    second->OnRHIRelease();
    EXPECT_EQ(first->m_groups.Length(), 0u);
    ASSERT_EQ(second->m_groups.Length(), 1u);
    EXPECT_EQ(second->m_groupStates[0].m_pVertexBuffer.RefType(), nullptr);
    EXPECT_EQ(second->m_groups[0].m_pIndexBuffer.RefType(), nullptr);
    // The first model has no geometry left and makes a new one; the second refills the one it
    // kept. Both end up complete but with separate groups, as the check after the loop shows.
    first->OnRHIInit();
    second->OnRHIInit();
    for (zadCorvathMXRenderResource* m : {first, second.Get()}) {
        ASSERT_TRUE(m->m_bLoaded);
        ASSERT_EQ(m->m_groups.Length(), 1u);
        EXPECT_EQ(m->m_groups[0].m_indices.Length(), 9u);
        EXPECT_NE(m->m_groups[0].m_pIndexBuffer.RefType(), nullptr);
        EXPECT_NE(m->m_groupStates[0].m_pVertexBuffer.RefType(), nullptr);
        EXPECT_EQ(m->GetBounds().max.z, bounds.max.z);
    }
    EXPECT_NE(second->m_groups.Get(), first->m_groups.Get());
    // A newcomer joins the geometry the first model read after the restart, not the one the second
    // model kept for itself.
    zadRenderResourceRef<zadCorvathMXRenderResource> third(new zadCorvathMXRenderResource(zadStr("models/pairs.mx")));
    third->OnRHIInit();
    EXPECT_EQ(third->m_groups.Get(), first->m_groups.Get());
    EXPECT_EQ(m_app.log, "");
}

TEST_F(MXTest, OneFilterHandlerPerTextureGroupGoesWithIt)
{
    const int32 before = CountHandlers("OnFilterChange");
    zadModelBytes b;
    const char* const textures[] = {"a.png"};
    TwoListModel(b, textures, 1, 0);
    NoAnimations(b);
    b.U16(0);
    m_pak->Add("textures/a.png", FlatPNG(8, 8, 100));
    Load("models/filter.mx", b);
    // Two more handlers although both texture groups use the same texture: they are counted by
    // texture group, not by texture.
    EXPECT_EQ(CountHandlers("OnFilterChange"), before + 2);
    zadTextureRenderResource* texture = model->m_groups[0].texGroupList[0].textureGroup[0].m_texture.Get();
    ASSERT_NE(texture, nullptr);
    // Through the game's own path: setting the variable records the event for the render side,
    // which raises it with the new value when the command runs.
    zadRenderCommandList& commands = Render_GetCommandList();
    commands.Init();
    // Plays both sides on this thread: first the work recorded for the other thread, then the
    // commands of the current list. Without this step, setting the variable would leave the
    // texture's filter as it was.
    auto runRecorded = [&commands] {
        commands.RunOtherThreadWork();
        commands.ExecuteCommands(commands.m_current);
    };
    r_nearestFiltering.Set("1");
    runRecorded();
    EXPECT_EQ(texture->m_filter, RTF_NEAREST);
    // The change sets the wrap mode together with the filter.
    EXPECT_EQ(texture->m_wrap, RTW_CLAMP);
    r_nearestFiltering.Set("0");
    runRecorded();
    EXPECT_EQ(texture->m_filter, RTF_ANISOTROPIC);
    commands.Shutdown();
    // The handlers refer to the model's texture groups, so they have to be gone from the table
    // when the model is released.
    m_ref.Reset();
    model = nullptr;
    EXPECT_EQ(CountHandlers("OnFilterChange"), before);
}

} // namespace

// ---- light grid and psychedelic colours ------------------------------------------------------------------

namespace {

class LightGridTest : public LevelFixtureTest {};

TEST_F(LightGridTest, SamplesTheNearestCellAndWhiteWithoutCells)
{
    uint32 out = 0;
    // No level.
    EXPECT_EQ(SampleGroupLightGrid(out, zadVec3(0, 0, 0), 0), 0xFFFFFFFFu);
    LevelFixture f = TwoRoomsLevel();
    f.mxv.lightCells = true;
    f.mxv.cellSpacing = 64;
    MXVLightCell cell;
    cell.origin = {-100, -100, -100};
    cell.x = 3;
    cell.y = 2;
    cell.z = 2;
    f.mxv.groups[0].lightCells.push_back(cell);
    f.mxv.groups[1].lightCells.push_back(cell);
    Install(f);
    // Loading reports failure through exceptions of two types; both are turned into a test failure
    // that shows the message.
    try {
        ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
    } catch (const zadException& e) {
        FAIL() << e.GetMessage();
    } catch (const zadLevelFormatError& e) {
        FAIL() << e.m_message.c_str();
    }
    zadCorvathGroup& group = Level().m_groups[0];
    ASSERT_EQ(group.m_colourGrid.Length(), 12u);
    // Each colour is replaced by 1000 plus its position, so a sample tells exactly which cell it
    // came from.
    for (uint32 i = 0; i < 12; ++i) {
        group.m_colourGrid[i] = 1000 + i;
    }
    const zadVec3 o = group.m_cells[0].m_origin;
    const uint32 dimX = group.m_cells[0].m_xCount, dimY = group.m_cells[0].m_yCount;
    struct Case {
        zadVec3 offset;
        uint32 x, y, z;
    };
    const uint32 lastX = dimX - 1, lastY = dimY - 1, lastZ = group.m_cells[0].m_zCount - 1;
    // With a spacing of 64, offset 65 lies in cell 1 and 70 in cell 1. Offset 130 would be cell 2
    // and is held to the last one. Points far outside the grid on either side clamp to the first
    // or last cell on every axis instead of giving white.
    for (const Case& c : {Case{{1, 1, 1}, 0, 0, 0}, Case{{65, 1, 1}, 1, 0, 0}, Case{{1, 70, 130}, 0, 1, lastZ},
                          Case{{-500, -500, -500}, 0, 0, 0}, Case{{5000, 5000, 5000}, lastX, lastY, lastZ}}) {
        // Cells are stored with x running fastest, then y, then z. In a grid of 3 x 2 x 2 the last
        // cell is 2 + (1 + 1 * 2) * 3 = 11, so its value is 1011.
        const uint32 expected = 1000 + c.x + (c.y + c.z * dimY) * dimX;
        EXPECT_EQ(SampleGroupLightGrid(out, o + c.offset, 0), expected);
        EXPECT_EQ(out, expected);
    }
    // A group without cells and a group the level does not have.
    Level().m_groups[1].m_cells.Clear();
    EXPECT_EQ(SampleGroupLightGrid(out, o, 1), 0xFFFFFFFFu);
    EXPECT_EQ(SampleGroupLightGrid(out, o, 7), 0xFFFFFFFFu);
}

TEST(PsychedelicColours, TheTintTable)
{
    // The tints fit 190 + 64 sin(angle): at tick 450 channel 0 stands at 45 degrees, giving 235,
    // and channel 2 at 90 degrees, giving 254. The light values fit 64 + 32 sin(45 degrees +
    // angle), which at tick 0 is 86 for all three channels.
    struct Case {
        int32 tick;
        uint8 tint[3];
        uint8 light[3];
    };
    // Channel i moves by 0.1 (i + 2) / 2 degrees a tick (tint), 0.02 (i + 2) (light).
    for (const Case& c : {Case{0, {190, 190, 190}, {86, 86, 86}}, Case{450, {235, 249, 253}, {92, 94, 95}},
                          Case{1800, {190, 126, 189}, {92, 78, 58}}}) {
        uint8 tint[4], light[4];
        GetPsychedelicModelTint(c.tick, tint);
        GetPsychedelicLightColor(c.tick, light);
        for (int32 i = 0; i < 3; ++i) {
            // A difference of 1 is allowed because the table holds whole numbers and the exact
            // values fall between them.
            EXPECT_NEAR(tint[i], c.tint[i], 1) << c.tick << " " << i;
            EXPECT_NEAR(light[i], c.light[i], 1) << c.tick << " " << i;
        }
        EXPECT_EQ(tint[3], 255);
        EXPECT_EQ(light[3], 255);
    }
    // The limits are the ends of the two waves, 190 ± 64 and 64 ± 32. The slowest channel needs
    // 9000 ticks for a full turn, so 20000 ticks take every channel through its highest and lowest
    // values, where a byte would overflow first.
    for (int32 tick = 0; tick < 20000; tick += 37) {
        uint8 tint[4], light[4];
        GetPsychedelicModelTint(tick, tint);
        GetPsychedelicLightColor(tick, light);
        for (int32 i = 0; i < 3; ++i) {
            EXPECT_GE(tint[i], 126);
            EXPECT_LE(tint[i], 254);
            EXPECT_GE(light[i], 32);
            EXPECT_LE(light[i], 96);
        }
    }
}

} // namespace
