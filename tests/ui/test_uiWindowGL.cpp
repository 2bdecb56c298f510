// ctest-process: shared
// The UI on a real device (Mesa's llvmpipe in a window under a private X server): a window with a
// vertical box holding a label, a check box and a combo, drawn by UI_Draw through the RHI and
// compared with golden pictures of the project's own (the combo closed, then with its list open);
// a renderer release makes the texts disappear until the surfaces are uploaded again.
#include "core/zpf.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "support/goldenImage.h"
#include "support/uiDevice.h"
#include "support/screenPassFakes.h"
#include "ui/toolkit/agGui.h"
#include "ui/ui.h"
#include "ui/uiDriver.h"
#include "ui/uiTextureMap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// The X client libraries keep some allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:swrast_dri.so\n";
}

namespace {

constexpr int32 kWidth = 320;
constexpr int32 kHeight = 240;

zadTest::OpenGLDevice& Device()
{
    static zadTest::OpenGLDevice device;
    return device;
}

std::vector<uint8> sFontBytes;

class UIWindowGL : public testing::Test {
public:
    static void SetUpTestSuite()
    {
        sStarted = zadTest::StartUIDevice(Device(), kWidth, kHeight);
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        sFontBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void TearDownTestSuite() { Device().Stop(); }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(sStarted) << Device().Error();
        ASSERT_FALSE(sFontBytes.empty());
        m_view = std::make_unique<zadTest::ScopedRenderViewBlock>();
        Render_GetWhiteTexture()->OnRHIInit();
        ASSERT_TRUE(UI_Init());
        m_pFont = AG_FontFromMemory("DejaVu", 14, 0, sFontBytes.data(), sFontBytes.size(), nullptr);
        ASSERT_NE(m_pFont, nullptr);
    }
    void TearDown() override
    {
        UI_ShutdownForTests();
        UI_GetTextureMap().OnRHIRelease();
        Render_GetWhiteTexture()->OnRHIRelease();
        Render_GetImmediateBatch().OnRestart();
        zadRHI::cState->UnbindAllTextures();
        m_view.reset();
    }

    std::vector<uint8_t> Draw()
    {
        zadRHIState* state = zadRHI::cState;
        state->Present();
        state->SetViewportToWindow();
        state->SetClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        state->Clear(RCLEAR_ALL);
        state->EnableDepthTest(false);
        state->EnableBlend(false);
        UI_Draw();
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
        void* out = pixels.data();
        state->ReadPixels(&out);
        return zadTest::FlipRows(pixels, kWidth, kHeight);
    }

    static inline bool sStarted = false;
    std::unique_ptr<zadTest::ScopedRenderViewBlock> m_view;
    AG_Font* m_pFont = nullptr;
};

void RestoreVisit(AG_Widget* w, void*)
{
    AGDRIVER_CLASS(agDriverSw)->restoreSurfaces(agDriverSw, w);
}

TEST_F(UIWindowGL, ABoxWithLabelCheckBoxAndComboMatchesTheGoldens)
{
    AG_Window* win = AG_WindowNewNamed(0, "test");
    AG_SetFont(win, m_pFont);
    AG_Box* box = AG_BoxNewVert(win, AG_BOX_EXPAND);
    AG_BoxSetSpacing(box, 6);
    AG_LabelNewS(box, 0, "Corvath settings");
    AG_CheckboxNew(box, AG_CHECKBOX_SET, "Invert mouse");
    AG_Combo* combo = AG_ComboNew(box, AG_COMBO_HFILL, nullptr);
    AG_TlistAdd(combo->list, "Low", nullptr);
    AG_TlistAdd(combo->list, "Medium", nullptr);
    AG_TlistAdd(combo->list, "High", nullptr);
    AG_ComboSelectText(combo, "Medium");
    AG_SetFont(win, m_pFont);
    AG_WindowSetGeometry(win, 40, 30, 240, 150);
    AG_WindowShow(win);
    UI_Tick();
    Draw(); // the first frame with a window shows nothing
    const std::vector<uint8_t> closed = Draw();
    EXPECT_TRUE(zadTest::CompareWithGolden("uiWindow", closed, kWidth, kHeight));

    AG_ComboExpand(combo, 1);
    UI_Tick();
    EXPECT_TRUE(zadTest::CompareWithGolden("uiWindowComboOpen", Draw(), kWidth, kHeight));
    AG_ComboExpand(combo, 0);
    UI_Tick();

    // A renderer release: every id misses, the texts vanish; uploaded again, all is back.
    UI_GetTextureMap().OnRHIRelease();
    Render_GetWhiteTexture()->OnRHIRelease();
    Render_GetWhiteTexture()->OnRHIInit();
    const std::vector<uint8_t> released = Draw();
    EXPECT_FALSE(zadTest::CompareWithGolden("uiWindow", released, kWidth, kHeight, 24, 0.0005));
    AG_WidgetForEach(win, RestoreVisit, nullptr);
    EXPECT_TRUE(zadTest::CompareWithGolden("uiWindow", Draw(), kWidth, kHeight));
}

} // namespace
