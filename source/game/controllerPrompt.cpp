/*
 * Puts a translated text in a centred box and draws both through the render command list. Layout
 * splits and measures the text and stores the lines and the box; Draw turns them into positioned
 * copies and records a command that runs ControllerPrompt_DrawNow. All positions are in a virtual
 * screen of 640 x 480. The font from OnGameStart has to be there before Layout, and Layout has to
 * have run before Draw, which takes the box as stored.
 */
#include "game/controllerPrompt.h"

#include "framework/delegate.h"
#include "game/menu/translation.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderFont.h"
#include "renderer/renderScreen.h"
#include "renderer/texture.h"

namespace {

zadCorvathControllerPrompt sControllerPrompt;

constexpr float kPromptScreenWidth = 640.0f;
constexpr float kPromptScreenHeight = 480.0f;
constexpr float kPromptPadWidth = 100.0f;
constexpr float kPromptPadHeight = 40.0f;

// One line as the draw command keeps it.
struct zadPromptLine {
    zadStr text;
    float x = 0.0f;
    float y = 0.0f;
};

// Runs inside the recorded command, so it takes all it needs as arguments and reads nothing from
// the prompt object. A null font still leaves the empty box drawn.
void ControllerPrompt_DrawNow(zadFont* font, float x, float y, float width, float height,
                              const zadArray<zadPromptLine>& lines)
{
    static const uint8 kBox[4] = {0, 64, 0, 192};
    static const uint8 kWhite[4] = {255, 255, 255, 255};
    static const uint8 kBlack[4] = {0, 0, 0, 255};
    // Has to come before the drawing, because the box and line positions were computed in this
    // space.
    zadRender::cScreen->SetVirtualScreen(false, kPromptScreenWidth, kPromptScreenHeight);
    zadRender::cScreen->DrawTexture(Render_GetWhiteTexture(), x, y, kBox, width, height);
    if (font == nullptr) {
        return;
    }
    for (uint32 i = 0; i < lines.Length(); ++i) {
        font->DrawStringShadowed(lines[i].text.c_str(), lines[i].x, lines[i].y, zadCorvathControllerPrompt::kTextScale,
                                 true, 1.0f, 1.0f, kWhite, kWhite, kBlack, kBlack);
    }
}

} // namespace

zadCorvathControllerPrompt& ControllerPrompt_Get()
{
    return sControllerPrompt;
}

void ControllerPrompt_Register()
{
    static bool registered = false;
    // A second run would connect the same four callbacks again.
    if (registered) {
        return;
    }
    registered = true;
    zadDelegateTable& global = zadDelegateTable::GetGlobal();
    global.Add("OnTick", &sControllerPrompt, &zadCorvathControllerPrompt::OnTick);
    global.Add("OnDraw", &sControllerPrompt, &zadCorvathControllerPrompt::OnDraw);
    global.Add("OnGameStart", &sControllerPrompt, &zadCorvathControllerPrompt::OnGameStart);
    global.Add("OnProcessInput", &sControllerPrompt, &zadCorvathControllerPrompt::OnProcessInput);
}

void zadCorvathControllerPrompt::OnGameStart()
{
    m_pFont = zadFont::GetTrueTypeFont("fonts/Infinium Guardian.ttf", kFontSize, false, 1);
}

void zadCorvathControllerPrompt::Layout()
{
    // A call without a font returns before the flag is set, so a later call can still do the
    // layout.
    if (m_bShown != 0 || m_pFont == nullptr) {
        return;
    }
    m_bShown = 1;
    m_lines.Clear();
    const zadStr text = zadTranslation::Translate("$ui_controller");
    const char* start = text.c_str();
    for (const char* c = start;; ++c) {
        if (*c == '\n' || *c == '\0') {
            // The end of the text closes a line just as '\n' does: "a\nbc" gives "a" (offset 0,
            // length 1) and "bc" (offset 2, length 2), and an empty text gives one empty line.
            m_lines.Push(zadStr(text, int(start - text.c_str()), int(c - start)));
            if (*c == '\0') {
                break;
            }
            start = c + 1;
        }
    }
    m_lineWidths.Clear();
    m_widestLine = 0.0f;
    m_tallestLine = 0.0f;
    float heights = 0.0f;
    for (uint32 i = 0; i < m_lines.Length(); ++i) {
        const float width = m_pFont->StringWidth(m_lines[i].c_str(), kTextScale, 0);
        const float height = m_pFont->StringHeight(m_lines[i].c_str(), kTextScale);
        m_lineWidths.Push(width);
        m_widestLine = width > m_widestLine ? width : m_widestLine;
        m_tallestLine = height > m_tallestLine ? height : m_tallestLine;
        heights += height;
    }
    // With a widest line of 300 and heights adding up to 24, the box is 400 x 64 with its corner
    // at (120, 208).
    m_boxWidth = m_widestLine + kPromptPadWidth;
    m_boxHeight = heights + kPromptPadHeight;
    m_boxX = (kPromptScreenWidth - m_boxWidth) / 2.0f;
    m_boxY = (kPromptScreenHeight - m_boxHeight) / 2.0f;
}

void zadCorvathControllerPrompt::Draw()
{
    zadArray<zadPromptLine> lines;
    // Half the vertical padding lies above the first line: a box at 208 starts its text at 228.
    float y = m_boxY + kPromptPadHeight / 2.0f;
    for (uint32 i = 0; i < m_lines.Length(); ++i) {
        zadPromptLine line;
        line.text = m_lines[i];
        line.x = kPromptScreenWidth / 2.0f;
        line.y = y;
        lines.Push(line);
        y += m_pFont != nullptr ? m_pFont->StringHeight(m_lines[i].c_str(), kTextScale) : 0.0f;
    }
    zadFont* font = m_pFont;
    const float x = m_boxX, boxY = m_boxY, width = m_boxWidth, height = m_boxHeight;
    // The lines are captured by value because the local array ends with this call. The font is
    // captured as a bare pointer and must live until the command has run.
    Render_GetCommandList().Record(
        [font, x, boxY, width, height, lines] { ControllerPrompt_DrawNow(font, x, boxY, width, height, lines); });
}
