// The mesh viewer and the two screens built on it (pilot selection, enemy gallery) on the UI layer
// with a recording RHI: models from a memory package (a box with an opaque and a translucent list,
// a componented object of two boxes, a damaged one), a profile whose statistics the test sets,
// small skin, bike-mod and enemy tables. The drawing steps are logged with the model-view each draw
// sees.
#include "support/audioFakes.h"
#include "support/gameThreadRunner.h"
#include "support/imageHelpers.h"
#include "support/memoryPak.h"
#include "support/screenPassFakes.h"
#include "support/uiHelpers.h"

#include "core/actions.h"
#include "core/cvar.h"
#include "core/engine.h"
#include "game/corvathProfile.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/enemyDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/menu/uiMenuExtras.h"
#include "game/menu/uiMenuMeshViewer.h"
#include "game/model/corvathCOB.h"
#include "game/model/corvathMX.h"
#include "game/model/worldPass.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderUtils.h"
#include "tools/modelBytes.h"
#include "ui/uiControlMap.h"
#include "ui/uiLabel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// Checks what the mesh viewer draws and what its two derived screens show. Drawing runs
// DrawViewport on recording devices at a chosen tic count, which fixes the turning angles, and
// then compares the order of the calls and the model-view matrices. The derived screens are opened
// through the menu manager and stepped tic by tic, since they follow their console variables in
// their tic. Those variables, the definition tables, the profile pointer and the engine's tic
// count are global, so the fixture sets them before a test and restores, resets or clears them
// afterwards.
extern zadCvar mn_galleryviewitem;
extern zadCvar mn_galleryviewall;

using namespace zadTest;

namespace {

const uint8 kMeshViewerWhite[4] = {255, 255, 255, 255};

// A box of half size h: one vertex list per texture; the second list's vertices are half
// transparent, which makes its texture group translucent.
std::string MeshViewerBox(float h, int16 textures)
{
    // Writes the model bytes in the order in which the loader reads them, so the calls below
    // cannot be rearranged. Only two triangles are written per list: enough for one surface to be
    // drawn, not a closed box.
    zadModelBytes b;
    b.Header();
    b.S16(textures);
    for (int16 i = 0; i < textures; ++i) {
        b.Str(i == 0 ? "meshred.png" : "meshglass.png");
    }
    b.S16(1);
    b.S16(textures);
    // An alpha of 128 instead of 255 is the only thing that sets the second list's vertices apart
    // from the first's.
    const uint8 glass[4] = {255, 255, 255, 128};
    for (int16 l = 0; l < textures; ++l) {
        b.MXList(1, 8);
        for (int32 i = 0; i < 8; ++i) {
            // The three low bits of i choose the corner's signs for x, y and z: i = 5 is binary
            // 101 and gives (h, -h, h). Counting from 0 to 7 thus reaches all eight corners once.
            b.MXVertex((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h, l == 0 ? kMeshViewerWhite : glass, 0, 0);
        }
        b.S16(1);
        b.MXTexGroup(l, 2);
        b.MXTriangle(0, 1, 2, 0, 0, 1);
        b.MXTriangle(5, 6, 7, 0, 0, 1);
    }
    b.S16(0);
    b.S16(0);
    b.U16(0);
    // The size is passed along because the bytes contain zeros, at which a string made from the
    // pointer alone would end.
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

// A root without model and two children: the one-list box, and the two-list box moved by 60
// along the file's x.
std::string MeshViewerTwoPartCOB()
{
    // Names its two models without a folder, while the package holds them under "models/". The
    // single translation key is what separates the two parts; the turning test expects them to be
    // 60 apart.
    zadModelBytes b;
    b.Header();
    b.S16(2);
    b.Str("meshbox.mx");
    b.Str("meshglass.mx");
    b.S16(-1);
    b.S16(0);
    b.S16(0);
    b.S16(2);
    b.S16(0);
    b.S16(0);
    b.S16(0);
    b.S16(0);
    b.S16(1);
    b.S16(1);
    b.COBKeyTranslation(0, 0, 60, 0, 0, false);
    b.S16(0);
    b.S16(0);
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

// The recording state that notes each draw's vertex buffer and the model-view it is drawn with.
class MeshViewerState final : public zadTest::RecordingState {
public:
    using zadTest::RecordingState::RecordingState;
    void DrawIndexedVertexBuffer(int32 primitive, zadRHIBuffer* vertexBuffer, zadRHIBuffer* indexBuffer,
                                 const zadRHIVertexAttribute* attributes, int32 attributeCount, int32 indexCount,
                                 int32 firstIndex) override
    {
        // The base call comes first so that the draw still enters the ordinary call log. The step
        // test reads that log, and the matrix tests read the list filled below.
        zadTest::RecordingState::DrawIndexedVertexBuffer(primitive, vertexBuffer, indexBuffer, attributes, attributeCount,
                                                indexCount, firstIndex);
        // The model-view is read at the moment of the draw and stored by value, as later steps
        // load other matrices and restore the view's own at the end.
        draws.push_back({vertexBuffer, Render_ReadModelViewMatrix()});
    }
    struct Draw {
        const zadRHIBuffer* buffer;
        zadMatrix modelView;
    };
    std::vector<Draw> draws;
};

// The log is declared first because the three devices are built with a reference to it and members
// are constructed in declaration order.
struct MeshViewerRHI {
    RHICallLog log;
    zadTest::RecordingContext ctx{log};
    MeshViewerState state{log};
    zadTest::RecordingShaders shaders{log};
};

// The angle in degrees of a model-view's x axis about z, and its scale.
float MeshViewerAngle(const zadMatrix& m)
{
    // Reads the turn from the first matrix row; 57.29578 converts radians to degrees. atan2 gives
    // -180 to 180, so -90 becomes 270, while a tiny negative value from rounding, such as -0.005,
    // is left alone instead of turning into nearly 360.
    float degrees = std::atan2(m.m[0][1], m.m[0][0]) * 57.29578f;
    return degrees < -0.01f ? degrees + 360.0f : degrees;
}
float MeshViewerScale(const zadMatrix& m)
{
    // The length of the first row. A turn does not change it and the translation sits in another
    // row, so only the scale is left.
    return std::sqrt(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2]);
}

// Outlives a test like other file-level state, so SetUp empties it.
std::vector<std::string> sMeshViewerVoices;

void MeshViewerVoice(const char* prefix, int32 line)
{
    sMeshViewerVoices.push_back(std::string(prefix) + " " + std::to_string(line));
}

class MeshViewerProfile : public zadCorvathProfile {
public:
    // A missing statistic reads 0, so without further set-up skin B is locked and the gallery has
    // no kills.
    int32 GetStatInt(const char* key) override
    {
        auto it = stats.find(key);
        return it != stats.end() ? it->second : 0;
    }
    std::map<std::string, int32> stats;
};

void MeshViewerCollectLabels(AG_Widget* w, void* arg)
{
    // The walk hands over widgets of other classes as well, so the class is tested before the cast
    // to a label.
    if (AG_OfClass(w, "AG_Widget:AG_ZadLabel")) {
        static_cast<std::vector<std::string>*>(arg)->push_back(reinterpret_cast<ag_zad_label*>(w)->text.c_str());
    }
}

// Skin B is locked behind statistic 1; skin C has no bike mod.
const char* const kMeshViewerSkins =
    "Skin_A { bikeMod Mod_Up model \"models/meshbox.mx\" voicePrefix va prettyName \"Pilot A\" story \"Story A\" "
    "picture \"textures/chars/a.png\" statID -1 }\n"
    "Skin_B { bikeMod Mod_Down model \"models/two.cob\" voicePrefix vb prettyName \"Pilot B\" story \"Story B\" "
    "statID 1 }\n"
    "Skin_C { model \"models/meshglass.mx\" voicePrefix vc prettyName \"Pilot C\" story \"Story C\" statID -1 }\n";
// Mod_Up mixes raised, neutral and lowered factors so that a single pilot shows all three rating
// colours: 1.1, 1.0, 0.9 and 1.1 give 263, 100, 41 and 263.
const char* const kMeshViewerMods =
    "Mod_Up { maxSpeed.move 1.1 acceleration.move 1.1 deacceleration.move 1.1 maxSpeed.turn 1.0 "
    "acceleration.turn 1.0 deacceleration.turn 1.0 startShield 0.9 startHull 1.1 }\n"
    "Mod_Down { maxSpeed.move 0.9 acceleration.move 0.9 deacceleration.move 0.9 startShield 1.0 startHull 0.9 }\n";
// Two enemies share gallery entry 4; one has none; enemy 9 has power level 0 and entry 2.
const char* const kMeshViewerEnemies =
    "Enemy 1 { galleryID 4 displayName \"One\" model \"meshbox.mx\" shield 300 }\n"
    "Enemy 2 { galleryID 4 displayName \"Two\" model \"meshbox.mx\" }\n"
    "Enemy 3 { galleryID -1 displayName \"Hidden\" model \"meshbox.mx\" }\n"
    "Enemy 9 { galleryID 2 displayName \"Nine\" model \"two.cob\" powerLevel 0 galleryScale 32 shield 50 }\n";

class UIMenuMeshViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_ui.Started());
        std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        m_pak->Add("fonts/Infinium Guardian.ttf",
                   std::string((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>()));
        // The holopad and hglaire models are not loaded by name in any test; they serve the pad
        // and the ring that the viewport draws around whatever model is shown.
        m_pak->Add("models/holopad.mx", MeshViewerBox(40, 1));
        m_pak->Add("models/hglaire.mx", MeshViewerBox(30, 1));
        m_pak->Add("models/meshbox.mx", MeshViewerBox(20, 1));
        m_pak->Add("models/meshglass.mx", MeshViewerBox(10, 2));
        m_pak->Add("models/two.cob", MeshViewerTwoPartCOB());
        std::string broken = MeshViewerTwoPartCOB();
        // Cutting the last 9 bytes leaves the reader short of data part way through, which makes
        // this a file that exists and starts correctly but must not load.
        broken.resize(broken.size() - 9);
        m_pak->Add("models/broken.cob", broken);
        m_pak->Add("textures/meshred.png", FlatPNG(4, 4, 200));
        m_pak->Add("textures/meshglass.png", FlatPNG(4, 4, 100));
        m_pak->Add("textures/chars/a.png", FlatPNG(8, 8, 50));
        m_pak->Add("textures/chars/skin_blank.png", FlatPNG(8, 8, 20));

        m_savedProfile = zadGame::cProfile;
        zadGame::cProfile = &m_profile;
        m_savedVoice = CheatMenu_SetVoiceLinePlayer(&MeshViewerVoice);
        sMeshViewerVoices.clear();
        // DrawAt overwrites the engine's tic count to choose the turning angles, so the old value
        // is kept for TearDown.
        m_savedTics = EngineLocal().m_ticCount;

        zadDefFile mods;
        Defs_ParseText("defs/bikeMods.txt", kMeshViewerMods, mods);
        // Cleared before reading since the tables are shared by the whole test program. Skins
        // refer to bike mods by name, so both tables are needed before ratings can be shown.
        zadBikeModDefinition::Instance().Clear();
        zadBikeModDefinition::Instance().ReadDefinitions(mods);
        zadDefFile skins;
        Defs_ParseText("defs/playerSkins.txt", kMeshViewerSkins, skins);
        zadCorvathPlayerSkinDefinition::Instance().Clear();
        zadCorvathPlayerSkinDefinition::Instance().ReadDefinitions(skins);
        zadDefBlockTable enemies;
        Defs_ReadBlocksFromText(enemies, "Enemy", "defs/enemies.txt", kMeshViewerEnemies);
        zadEnemyInfoDefinition::Instance().Clear();
        zadEnemyInfoDefinition::Instance().ApplyBlocks(enemies);

        m_savedInput = zadPlatform::cInput;
        zadPlatform::cInput = &m_input;
        Key_UnbindAll();
        Key_Bind(Key_FromName("enter"), "*menu_select");
        Key_Bind(Key_FromName("escape"), "*menu_back");
        Key_Bind(Key_FromName("left"), "menu_left");
        Key_Bind(Key_FromName("right"), "menu_right");
        // The pilot screen shows whatever this variable names, so a fixed start value decides what
        // its first tic loads.
        Cvar_Find("g_playerSkin")->Set("Skin_A");
        mn_galleryviewitem.Set("0");
        mn_galleryviewall.Set("0");
    }
    void TearDown() override
    {
        // The screens are closed before the profile, the input and the tables they read are taken
        // away.
        Menu_Manager().CloseAll();
        m_ui.Tick();
        Key_UnbindAll();
        zadPlatform::cInput = m_savedInput;
        zadGame::cProfile = m_savedProfile;
        CheatMenu_SetVoiceLinePlayer(m_savedVoice);
        EngineLocal().m_ticCount = m_savedTics;
        mn_galleryviewitem.Set("0");
        mn_galleryviewall.Set("0");
        Cvar_Find("g_playerSkin")->Set("Skin_Dadidured");
        zadCorvathPlayerSkinDefinition::Instance().Clear();
        zadBikeModDefinition::Instance().Clear();
        zadEnemyInfoDefinition::Instance().Clear();
    }
    void Press(const char* key)
    {
        UI_HandleInputEvent(zadInputEvent{IE_KEYDOWN, Key_FromName(key), 0, 0, 0, -1});
        UI_HandleInputEvent(zadInputEvent{IE_KEYUP, Key_FromName(key), 0, 0, 0, -1});
        m_ui.Tick();
    }
    void Tic()
    {
        // Only this advances the menus' own clock; Press ticks the UI alone. Tests that count
        // tics, such as the 60 before a pilot speaks, therefore count calls of this helper.
        Menu_Manager().OnTick();
        m_ui.Tick();
    }
    zadUIMenuInstance* Active() { return Menu_Manager().GetActiveMenu(); }
    std::string ActiveName() { return Active() != nullptr ? Active()->GetClassName() : "(none)"; }
    std::vector<std::string> Labels()
    {
        std::vector<std::string> labels;
        AG_WidgetForEach(Active()->GetWindow(), MeshViewerCollectLabels, &labels);
        return labels;
    }
    bool Shows(const std::string& text)
    {
        const std::vector<std::string> labels = Labels();
        return std::find(labels.begin(), labels.end(), text) != labels.end();
    }
    void Open(const char* name)
    {
        // Closing everything first means a new screen object each time. The pilot and gallery
        // lists are filled on opening, so a changed statistic shows up only after another call of
        // this.
        Menu_Manager().CloseAll();
        Menu_Manager().OpenMenu("zadUIInGameMenuInstance");
        Menu_Manager().OpenMenu(name);
        m_ui.Tick();
        ASSERT_EQ(ActiveName(), name);
    }
    template <typename T>
    T* ActiveAs()
    {
        // An unchecked cast, to be used only once Open has confirmed the class name of the active
        // menu.
        return static_cast<T*>(Active());
    }
    // The viewport's steps at a tic count on the test's own recording devices.
    std::vector<MeshViewerState::Draw> DrawAt(zadUIOptionMeshViewerInstance& viewer, int32 tics,
                                             std::vector<std::string>* calls = nullptr)
    {
        // New devices for each call, so the returned list holds the draws of this one view alone.
        MeshViewerRHI rhi;
        ScopedRecordingRHI scope(rhi);
        ScopedRenderViewBlock block;
        // The shader has to be initialised on the recording devices, and released below while they
        // are still in place.
        WorldPass_GetShader("progs/mxworld").OnRHIInit();
        EngineLocal().m_ticCount = tics;
        // Drops the calls made by the shader's initialisation, so that calls receives the
        // viewport's own steps and nothing else.
        rhi.log.Clear();
        viewer.DrawViewport();
        // The view's model-view is back as it was.
        EXPECT_FLOAT_EQ(Render_ReadModelViewMatrix().m[3][0], 0.0f);
        if (calls != nullptr) {
            *calls = rhi.log.Calls();
        }
        WorldPass_GetShader("progs/mxworld").OnRHIRelease();
        return rhi.state.draws;
    }

    ScopedUI m_ui{1280, 720};
    ScopedMemoryPak m_pak;
    ScopedRecordingAudio m_audio;
    zadPlatformInput m_input;
    MeshViewerProfile m_profile;
    zadPlatformInput* m_savedInput = nullptr;
    zadCorvathProfile* m_savedProfile = nullptr;
    zadMenuVoiceLinePlayer m_savedVoice = nullptr;
    int32 m_savedTics = 0;
};

// ---- mesh viewer -------------------------------------------------------------------------------------

TEST_F(UIMenuMeshViewerTest, LoadModelTellsComponentedObjectsAndMXModelsByNameInAnyCase)
{
    // Besides the two loadable kinds there are an unknown extension, a damaged file, a missing one
    // and an empty name. These last four must leave neither kind of model behind.
    const struct {
        const char* name;
        bool object;
        bool mx;
    } cases[] = {
        {"models/two.cob", true, false},     {"MODELS/TWO.COB", true, false},  {"models/meshbox.mx", false, true},
        {"models/meshbox.obj", false, false}, {"models/broken.cob", false, false}, {"models/none.cob", false, false},
        {"", false, false},
    };
    // The viewer is built directly and never opened as a menu; loading a model and drawing the
    // viewport need no window.
    zadUIOptionMeshViewerInstance viewer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Something is shown before: each load releases it first.
        viewer.LoadModel(zadStr("models/meshglass.mx"));
        // The glass model loaded before has two surfaces, so if a failed load left it in place,
        // the draw count would be 4 instead of 2.
        viewer.LoadModel(zadStr(c.name));
        EXPECT_EQ(viewer.GetDisplayedObject() != nullptr, c.object);
        EXPECT_EQ(viewer.GetDisplayedMX() != nullptr, c.mx);
        if (c.object) {
            // The object's root has no model, so only the two children add one.
            EXPECT_EQ(viewer.GetDisplayedObject()->m_models.Length(), 2u);
        }
        const size_t draws = DrawAt(viewer, 0).size();
        // The pad and the ring (one surface each), and the shown model's surfaces.
        EXPECT_EQ(draws, 2u + (c.object ? 3u : 0u) + (c.mx ? 1u : 0u));
    }
}

TEST_F(UIMenuMeshViewerTest, TheViewportDrawsPadRingAndModelOpaqueBeforeTranslucentAtTheirTurns)
{
    zadUIOptionMeshViewerInstance viewer;
    viewer.LoadModel(zadStr("models/meshglass.mx"));
    viewer.m_fModelScale = 2.0f;
    std::vector<std::string> calls;
    std::vector<MeshViewerState::Draw> draws = DrawAt(viewer, 0, &calls);
    ASSERT_EQ(draws.size(), 4u);
    // The steps in order: view set-up, then per model its matrix, the opaque surfaces, the
    // translucent switch, the translucent surfaces and the switch back; the default shader last.
    std::vector<std::string> steps;
    // rfind with position 0 tests for a prefix. Only the calls that define the order are kept;
    // others in the log may vary without breaking the comparison.
    for (const std::string& call : calls) {
        if (call.rfind("state.EnableDepthTest", 0) == 0 || call.rfind("state.SetDepthFunc", 0) == 0 ||
            call.rfind("state.SetBlendFunc", 0) == 0 || call.rfind("state.DrawIndexed", 0) == 0 ||
            call.rfind("shaders.BindDefaultShader", 0) == 0) {
            // Arguments are kept for the blend and depth switches, where they tell on from off.
            // The other calls are cut at the bracket, since draw arguments would tie the expected
            // list to buffer details.
            steps.push_back(call.substr(0, call.find('(')) +
                            (call.rfind("state.SetBlendFunc", 0) == 0 || call.rfind("state.EnableDepth", 0) == 0
                                 ? call.substr(call.find('('))
                                 : ""));
        }
    }
    // The blend switch and its return come for each of the three models, even for the pad and the
    // ring, which have nothing translucent between them. Only the glass model has a draw there,
    // which makes four draws and three pairs of switches.
    const std::vector<std::string> expected = {
        "state.EnableDepthTest(1)",   "state.SetDepthFunc",         "state.DrawIndexedVertexBuffer",
        "state.SetBlendFunc(4,1,0,0)", "state.SetBlendFunc(4,5,0,0)", "state.DrawIndexedVertexBuffer",
        "state.SetBlendFunc(4,1,0,0)", "state.SetBlendFunc(4,5,0,0)", "state.DrawIndexedVertexBuffer",
        "state.SetBlendFunc(4,1,0,0)", "state.DrawIndexedVertexBuffer", "state.SetBlendFunc(4,5,0,0)",
        "state.EnableDepthTest(0)",   "shaders.BindDefaultShader",
    };
    EXPECT_EQ(steps, expected);
    // The pad and the ring 120 below, unscaled; the model in the middle at twice its size.
    for (int32 i = 0; i < 2; ++i) {
        // Row 3 of the matrix holds the translation, so [3][2] is the height. The scale of 2 must
        // reach the shown model only.
        EXPECT_FLOAT_EQ(draws[size_t(i)].modelView.m[3][2], -120.0f);
        EXPECT_NEAR(MeshViewerScale(draws[size_t(i)].modelView), 1.0f, 1e-5f);
    }
    for (int32 i = 2; i < 4; ++i) {
        EXPECT_FLOAT_EQ(draws[size_t(i)].modelView.m[3][2], 0.0f);
        EXPECT_NEAR(MeshViewerScale(draws[size_t(i)].modelView), 2.0f, 1e-5f);
    }

    // The ring turns a degree every 16 tics (a full turn in 5760), the model every 32 (11520).
    const struct {
        int32 tics;
        float ring;
        float model;
    } turns[] = {{16 * 90, 90.0f, 45.0f}, {5760, 0.0f, 180.0f}, {5760 + 16 * 10, 10.0f, 185.0f}, {11520, 0.0f, 0.0f}};
    for (const auto& t : turns) {
        SCOPED_TRACE(t.tics);
        draws = DrawAt(viewer, t.tics);
        ASSERT_EQ(draws.size(), 4u);
        // The pad stands still at each of these tic counts.
        EXPECT_NEAR(MeshViewerAngle(draws[0].modelView), 0.0f, 0.01f);
        EXPECT_NEAR(MeshViewerAngle(draws[1].modelView), t.ring, 0.01f);
        EXPECT_NEAR(MeshViewerAngle(draws[2].modelView), t.model, 0.01f);
    }
}

TEST_F(UIMenuMeshViewerTest, AComponentedObjectsPartsStayWhereItsTreePutsThemAsItTurns)
{
    zadUIOptionMeshViewerInstance viewer;
    viewer.LoadModel(zadStr("models/two.cob"));
    for (int32 degrees : {0, 90}) {
        SCOPED_TRACE(degrees);
        // The model needs 32 tics per degree, so 90 degrees are drawn at tic 2880.
        const std::vector<MeshViewerState::Draw> draws = DrawAt(viewer, degrees * 32);
        // Pad, ring, the first child's box, the second child's opaque and translucent lists.
        ASSERT_EQ(draws.size(), 5u);
        const zadMatrix& first = draws[2].modelView;
        const zadMatrix& second = draws[3].modelView;
        EXPECT_NEAR(first.m[3][0], 0.0f, 1e-4f);
        EXPECT_NEAR(first.m[3][1], 0.0f, 1e-4f);
        const float dx = second.m[3][0];
        const float dy = second.m[3][1];
        // The distance is taken over all three axes because it does not depend on which axis the
        // file's x ends up on or on how far the object has turned.
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + second.m[3][2] * second.m[3][2]), 60.0f, 1e-3f);
        // The offset turns with the object; both parts share its turn.
        EXPECT_NEAR(MeshViewerAngle(first), float(degrees), 0.01f);
        EXPECT_NEAR(MeshViewerAngle(second), float(degrees), 0.01f);
        // Both lists of the second box belong to one part and must be drawn with the same matrix.
        EXPECT_EQ(draws[4].modelView.m[3][0], second.m[3][0]);
        if (degrees == 90) {
            const zadMatrix unturned = DrawAt(viewer, 0)[3].modelView;
            // A quarter turn about z takes (x, y) to (-y, x), so an offset of (60, 0) would become
            // (0, 60). Comparing with the unturned offset shows that the part travels round with
            // the object instead of turning on the spot.
            EXPECT_NEAR(dx, -unturned.m[3][1], 1e-3f);
            EXPECT_NEAR(dy, unturned.m[3][0], 1e-3f);
        }
    }
}

TEST_F(UIMenuMeshViewerTest, TheStepsQueuedFromTheGameThreadAreTheInlineOnes)
{
    zadUIOptionMeshViewerInstance viewer;
    viewer.LoadModel(zadStr("models/two.cob"));
    viewer.m_fModelScale = 1.5f;
    std::vector<std::string> inlineCalls;
    // This direct run is the reference. Tic 2992 puts the ring at 187 degrees and the model at
    // 93.5, so a step queued with a wrong or stale angle would show in the matrices.
    const std::vector<MeshViewerState::Draw> inlineDraws = DrawAt(viewer, 2880 + 16 * 7, &inlineCalls);
    ASSERT_EQ(inlineDraws.size(), 5u);

    MeshViewerRHI rhi;
    ScopedRecordingRHI scope(rhi);
    ScopedRenderViewBlock block;
    WorldPass_GetShader("progs/mxworld").OnRHIInit();
    TestEngine engine;
    zadEngine* oldEngine = zad::cEngine;
    zad::cEngine = &engine;
    zadRenderCommandList& list = Render_GetCommandList();
    list.Init();
    // Switches the list to recording for the game thread; the steps then wait in it until the main
    // thread executes them.
    list.m_bThreaded = true;
    GameThreadRunner gameThread;
    gameThread.Start(engine);
    EngineLocal().m_ticCount = 2880 + 16 * 7;
    // Emptied after all the set-up, so that the log can be compared entry by entry with the direct
    // run.
    rhi.log.Clear();
    bool recording = false;
    gameThread.Run([&] {
        // IsRecording is asked on the game thread itself, but checked only after the clean-up
        // below.
        recording = list.IsRecording();
        viewer.DrawViewport();
    });
    // Nothing reached the device on the game thread; the main thread runs the steps.
    const size_t before = rhi.log.Calls().size();
    list.ExecuteCommands(list.m_current.load());
    // The thread, the list and the engine pointer are put back before the first check, because a
    // failing ASSERT returns from the test and would skip whatever followed it.
    gameThread.Stop();
    list.Shutdown();
    zad::cEngine = oldEngine;
    WorldPass_GetShader("progs/mxworld").OnRHIRelease();

    EXPECT_TRUE(recording);
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(rhi.log.Calls(), inlineCalls);
    ASSERT_EQ(rhi.state.draws.size(), inlineDraws.size());
    for (size_t i = 0; i < inlineDraws.size(); ++i) {
        for (int32 r = 0; r < 4; ++r) {
            for (int32 c = 0; c < 4; ++c) {
                EXPECT_FLOAT_EQ(rhi.state.draws[i].modelView.m[r][c], inlineDraws[i].modelView.m[r][c]);
            }
        }
    }
}

// ---- pilot selection ----------------------------------------------------------------------------------

TEST_F(UIMenuMeshViewerTest, PilotSelectionListsUnlockedSkinsAndFollowsTheSkinVariable)
{
    Open("zadUIOptionSkinSelectionMenuInstance");
    auto* pilot = ActiveAs<zadUIOptionSkinSelectionMenuInstance>();
    auto listed = [] {
        // The names are copied out because the listed skins are static data of the screen class
        // and are filled again at the next opening.
        std::vector<std::string> names;
        const zadArray<zadStr>& skins = zadUIOptionSkinSelectionMenuInstance::ListedSkins();
        for (uint32 i = 0; i < skins.Length(); ++i) {
            names.push_back(skins[i].c_str());
        }
        return names;
    };
    // Skins A and C have statID -1 and are listed without any statistic. B waits for
    // "stat.skin_1", which is still 0.
    EXPECT_EQ(listed(), (std::vector<std::string>{"Skin_A", "Skin_C"}));

    // The first tic shows pilot A: ratings of factors 1.1, 1.0, 0.9, 1.1, its story and bike.
    Tic();
    EXPECT_STREQ(pilot->m_pRatingLabels[0]->text.c_str(), "263");
    // The label holds four colour bytes, so the bytes are compared and not the pointer to the
    // constant.
    EXPECT_EQ(0, std::memcmp(pilot->m_pRatingLabels[0]->colour, kMenuExtrasGreen, 4));
    EXPECT_STREQ(pilot->m_pRatingLabels[1]->text.c_str(), "100");
    EXPECT_EQ(0, std::memcmp(pilot->m_pRatingLabels[1]->colour, kMenuExtrasGrey, 4));
    EXPECT_STREQ(pilot->m_pRatingLabels[2]->text.c_str(), "41");
    EXPECT_EQ(0, std::memcmp(pilot->m_pRatingLabels[2]->colour, kMenuExtrasRed, 4));
    EXPECT_STREQ(pilot->m_pRatingLabels[3]->text.c_str(), "263");
    EXPECT_STREQ(pilot->m_pStoryLabel->text.c_str(), "Story A");
    EXPECT_STREQ(pilot->m_sPicturePath.c_str(), "textures/chars/a.png");
    ASSERT_NE(pilot->GetDisplayedMX(), nullptr);
    EXPECT_STREQ(pilot->GetDisplayedMX()->m_sFileName.c_str(), "models/meshbox.mx");

    // The pilot speaks line 8 once, 60 tics after the tic that showed it.
    for (int32 i = 0; i < 59; ++i) {
        Tic();
    }
    EXPECT_TRUE(sMeshViewerVoices.empty());
    Tic();
    EXPECT_EQ(sMeshViewerVoices, (std::vector<std::string>{"va 8"}));
    // Goes well past another 60 tics to show that the line is not repeated while the same pilot
    // stays up.
    for (int32 i = 0; i < 100; ++i) {
        Tic();
    }
    EXPECT_EQ(sMeshViewerVoices.size(), 1u);

    // Set from the console: the next tic shows pilot C, who has no bike mod.
    Cvar_Find("g_playerSkin")->Set("Skin_C");
    Tic();
    // Without a bike mod there are no factors, so all ratings fall back to "-" and do not keep
    // pilot A's numbers.
    for (ag_zad_label* rating : pilot->m_pRatingLabels) {
        EXPECT_STREQ(rating->text.c_str(), "-");
    }
    EXPECT_STREQ(pilot->m_pStoryLabel->text.c_str(), "Story C");
    EXPECT_STREQ(pilot->m_sPicturePath.c_str(), zadUIOptionSkinSelectionMenuInstance::kBlankPicture);
    EXPECT_STREQ(pilot->GetDisplayedMX()->m_sFileName.c_str(), "models/meshglass.mx");
    for (int32 i = 0; i < 60; ++i) {
        Tic();
    }
    EXPECT_EQ(sMeshViewerVoices.back(), "vc 8");

    // An unknown name leaves pilot C up (its bike loaded again) and says nothing.
    const size_t voices = sMeshViewerVoices.size();
    Cvar_Find("g_playerSkin")->Set("Skin_Nobody");
    Tic();
    EXPECT_STREQ(pilot->m_pStoryLabel->text.c_str(), "Story C");
    ASSERT_NE(pilot->GetDisplayedMX(), nullptr);
    EXPECT_STREQ(pilot->GetDisplayedMX()->m_sFileName.c_str(), "models/meshglass.mx");
    // 80 tics are more than the 60 a line waits, so a line started by the unknown name would have
    // been spoken by now.
    for (int32 i = 0; i < 80; ++i) {
        Tic();
    }
    EXPECT_EQ(sMeshViewerVoices.size(), voices);

    // Unlocked, skin B is listed at the next opening.
    m_profile.stats["stat.skin_1"] = 1;
    Press("escape");
    Open("zadUIOptionSkinSelectionMenuInstance");
    EXPECT_EQ(listed(), (std::vector<std::string>{"Skin_A", "Skin_B", "Skin_C"}));
}

// ---- gallery ---------------------------------------------------------------------------------------------

TEST_F(UIMenuMeshViewerTest, GalleryWithoutKillsIsEmptyAndCanBeLeft)
{
    Open("zadUIGalleryInstance");
    auto* gallery = ActiveAs<zadUIGalleryInstance>();
    EXPECT_EQ(gallery->m_aEntries.Length(), 0u);
    // With no entries the tic must neither load a model nor index the list; the shown index stays
    // at -1.
    Tic();
    EXPECT_EQ(gallery->GetDisplayedMX(), nullptr);
    EXPECT_EQ(gallery->GetDisplayedObject(), nullptr);
    EXPECT_EQ(gallery->m_iShownIndex, -1);
    Press("escape");
    EXPECT_EQ(ActiveName(), "zadUIInGameMenuInstance");
}

TEST_F(UIMenuMeshViewerTest, GalleryListsKilledEnemiesByIdWithTheirStatisticsAndScale)
{
    // Statistics are kept per gallery entry, so this one count of 7 brings in both enemies of
    // entry 4.
    m_profile.stats["stat.gallery.enemy_4"] = 7;
    m_profile.stats["stat.gallery.enemy_2"] = 3;
    Open("zadUIGalleryInstance");
    auto* gallery = ActiveAs<zadUIGalleryInstance>();
    // Entry 2 first; both enemies of entry 4 after it.
    ASSERT_EQ(gallery->m_aEntries.Length(), 3u);
    EXPECT_STREQ(gallery->m_aEntries[0].displayName.c_str(), "Nine");
    std::vector<std::string> four = {gallery->m_aEntries[1].displayName.c_str(),
                                     gallery->m_aEntries[2].displayName.c_str()};
    // Sorted because the order between two enemies of the same entry is not part of what is
    // tested.
    std::sort(four.begin(), four.end());
    EXPECT_EQ(four, (std::vector<std::string>{"One", "Two"}));

    Tic();
    // Enemy 9: power level 0 shows 1; its componented model from the models folder; scale 32/64 + 1.
    EXPECT_STREQ(gallery->m_pStatValues[0]->text.c_str(), "50");
    EXPECT_STREQ(gallery->m_pStatValues[1]->text.c_str(), "1");
    EXPECT_STREQ(gallery->m_pKillsValue->text.c_str(), "3");
    EXPECT_NE(gallery->GetDisplayedObject(), nullptr);
    EXPECT_FLOAT_EQ(gallery->m_fModelScale, 1.5f);

    // The keypad: plus and minus by 1/64, 5 back to 1; the keys go on to the menu.
    const struct {
        int key;
        float scale;
    } keys[] = {{270, 1.515625f}, {270, 1.53125f}, {269, 1.515625f}, {261, 1.0f}};
    for (const auto& k : keys) {
        // False means the key is not used up, so the menu can still act on it after the scale has
        // changed.
        EXPECT_FALSE(gallery->HandleKey(k.key, 0));
        EXPECT_FLOAT_EQ(gallery->m_fModelScale, k.scale);
    }

    mn_galleryviewitem.Set("1");
    Tic();
    EXPECT_EQ(gallery->m_iShownIndex, 1);
    EXPECT_STREQ(gallery->m_pKillsValue->text.c_str(), "7");
    ASSERT_NE(gallery->GetDisplayedMX(), nullptr);
    EXPECT_STREQ(gallery->GetDisplayedMX()->m_sFileName.c_str(), "models/meshbox.mx");
    // Enemy entries of this kind give no galleryScale, and the result matches a default of 1: 1 +
    // 1/64. The scale set with the keypad is not carried over to the next enemy.
    EXPECT_FLOAT_EQ(gallery->m_fModelScale, 1.0f + 1.0f / 64.0f);

    // An index past the list changes nothing.
    mn_galleryviewitem.Set("9");
    Tic();
    EXPECT_EQ(gallery->m_iShownIndex, 1);

    // Viewing all acts when the gallery is made again: every enemy with an id, killed or not.
    mn_galleryviewall.Set("1");
    EXPECT_EQ(gallery->m_aEntries.Length(), 3u);
    // With the statistics gone the gallery would be empty, so the three entries after reopening
    // can only come from the variable. Enemy 3, whose id is -1, stays out even now.
    m_profile.stats.clear();
    Press("escape");
    Open("zadUIGalleryInstance");
    EXPECT_EQ(ActiveAs<zadUIGalleryInstance>()->m_aEntries.Length(), 3u);
    EXPECT_EQ(ActiveAs<zadUIGalleryInstance>()->m_aEntries[0].kills, 0);
}

} // namespace
