// The controller prompt: the game start loads its 20-point font and lays nothing out; the layout
// routine's box around the localised lines.
#include "support/gameFakes.h"
#include "support/memoryPak.h"

#include "framework/delegate.h"
#include "game/controllerPrompt.h"
#include "game/menu/translation.h"
#include "renderer/renderFont.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each byte 12 units wide, each line 30 high, at scale 1.
class PromptFont : public zadFont {
public:
    PromptFont() { m_lineHeight = 30.0f; }
    float StringWidth(const char* text, float s, int32 count) override { return 12.0f * float(std::strlen(text)) * s; }
};

class PromptTranslation : public zadTranslation {
public:
    const char* Lookup(const char* id) override
    {
        return std::strcmp(id, "ui_controller") == 0 ? "Plug in\nthe controller again" : nullptr;
    }
};

TEST(ControllerPromptTest, TheGameStartLoadsTheFontAndNothingIsLaidOut)
{
    zadTest::ScopedMemoryPak pak; // no font file: the fonts stay unloaded
    zadTest::RecordingGameApp app;
    zadPlatformApp* savedApp = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    zadCorvathControllerPrompt& prompt = ControllerPrompt_Get();
    ControllerPrompt_Register();
    ControllerPrompt_Register(); // once: a second call connects nothing more
    zadDelegateTable::GetGlobal().Execute("OnGameStart");
    zadFont* font = prompt.m_pFont;
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font, zadFont::GetTrueTypeFont("fonts/Infinium Guardian.ttf", 20.0f, false, 1));
    EXPECT_NE(font, zadFont::GetTrueTypeFont("fonts/Infinium Guardian.ttf", 15.0f, false, 1));
    zadDelegateTable::GetGlobal().Execute("OnTick");
    zadDelegateTable::GetGlobal().Execute("OnDraw");
    EXPECT_EQ(prompt.m_bShown, 0);
    EXPECT_EQ(prompt.m_lines.Length(), 0u);
    EXPECT_EQ(prompt.m_boxWidth, 0.0f);
    zadPlatform::cApp = savedApp;
}

// Lines of 7 and 20 bytes at half scale: 42 and 120 wide, 15 high each; the box is 220 x 70 and
// centred on 640 x 480. A second layout changes nothing.
TEST(ControllerPromptTest, TheLayoutCentresABoxAroundTheLines)
{
    PromptFont font;
    PromptTranslation translation;
    zadTranslation* savedTranslation = zadGame::cTranslation;
    zadGame::cTranslation = &translation;
    zadCorvathControllerPrompt prompt;
    prompt.Layout(); // no font yet: nothing
    EXPECT_EQ(prompt.m_bShown, 0);
    prompt.m_pFont = &font;
    prompt.Layout();
    ASSERT_EQ(prompt.m_lines.Length(), 2u);
    EXPECT_STREQ(prompt.m_lines[0].c_str(), "Plug in");
    EXPECT_STREQ(prompt.m_lines[1].c_str(), "the controller again");
    ASSERT_EQ(prompt.m_lineWidths.Length(), 2u);
    EXPECT_EQ(prompt.m_lineWidths[0], 42.0f);
    EXPECT_EQ(prompt.m_lineWidths[1], 120.0f);
    EXPECT_EQ(prompt.m_widestLine, 120.0f);
    EXPECT_EQ(prompt.m_tallestLine, 15.0f);
    EXPECT_EQ(prompt.m_boxWidth, 220.0f);
    EXPECT_EQ(prompt.m_boxHeight, 70.0f);
    EXPECT_EQ(prompt.m_boxX, 210.0f);
    EXPECT_EQ(prompt.m_boxY, 205.0f);
    EXPECT_EQ(prompt.m_bShown, 1);

    prompt.m_boxWidth = 1.0f;
    prompt.Layout(); // guarded by the shown flag
    EXPECT_EQ(prompt.m_boxWidth, 1.0f);
    zadGame::cTranslation = savedTranslation;
}

} // namespace
