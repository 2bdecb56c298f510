// The credits state and the "showcredits" command.
#include "game/gameState/frontEndStates.h"

#include "audio/audio.h"
#include "core/cmd.h"
#include "core/interpolants.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/credits/creditLines.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderFont.h"
#include "renderer/renderResource.h"
#include "renderer/renderScreen.h"
#include "renderer/renderUtils.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "ui/ui.h"

#include <cstring>
#include <vector>

// Rolls a table of text lines up over a picture, fading in from black and out again to the title
// screen. Init places the lines and links their interpolants, Start resets the fade and the skip
// flag, and each Tick moves the lines and then the fade. ProcessInput only sets the skip flag,
// which Tick acts on. Draw copies the visible lines into a render command, and Stop unlinks the
// interpolants. The state lives in sCredits, sCreditsFont and the shared CreditLines table.
ZAD_IMPLEMENT_CLASS(zadCorvathCredits, zadGameState)


namespace {

zadCreditsState sCredits;
zadFont* sCreditsFont = nullptr;
zadGlobalRenderResource<zadGlobalTexture> sCreditsBackground("gfx/title2.png", RTW_CLAMP, RTF_LINEAR);

constexpr float kCreditsStep = 1.0f / 60.0f;
constexpr float kCreditsPitch = kCreditLinePitch;
// Distance per tic: a line needs 960 tics to climb the 480 units of the virtual screen.
constexpr float kCreditsSpeed = 0.5f;

// The height of a line's text at scale 1 (0 without the font).
float Credits_TextHeight(const char* text)
{
    return sCreditsFont != nullptr ? sCreditsFont->StringHeight(text, 1.0f) : 0.0f;
}

// A visible line as the drawing command carries it: its own copy of the text, colour and place.
struct zadCreditsDrawnLine {
    zadStr text;
    uint8 colour[4];
    float y;
};

void Credits_Draw(const std::vector<zadCreditsDrawnLine>& lines, float fade, zadFont* font)
{
    if (zadRHI::cState == nullptr) {
        return;
    }
    static const uint8 kTint[4] = {128, 128, 128, 255};
    zadRHI::cState->EnableBlend(true);
    zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA);
    if (zadRHI::cShaders != nullptr) {
        zadRHI::cShaders->BindDefaultShader();
    }
    // Positions up to the fade are in a 640 by 480 space whatever the window's size, which is why
    // x = 320 centres the text.
    zadRender::cScreen->SetVirtualScreen(false, 640.0f, 480.0f);
    zadGlobalTexture& background = sCreditsBackground;
    zadRender::cScreen->DrawTexture(&background, 0.0f, 0.0f, kTint, 640.0f, 480.0f);
    if (font != nullptr) {
        for (const zadCreditsDrawnLine& line : lines) {
            // The shadow takes the line's alpha, so a faint line does not get a solid shadow.
            const uint8 shadow[4] = {0, 0, 0, line.colour[3]};
            font->DrawStringShadowed(line.text.c_str(), 320.0f, line.y, 1.0f, true, 1.0f, 1.0f, line.colour,
                                     line.colour, shadow, shadow);
        }
    }
    if (fade > 0.0f) {
        // The fade comes last so that it covers the text too, and it needs the viewport's
        // projection instead of the virtual screen.
        Render_SetOrthoToViewport();
        Render_DrawScreenFade(fade);
    }
}

void Credits_ShowCredits_f()
{
    // The title screen is the one state this command leaves, so it cannot end a running level.
    if (GameInstance().m_gameState != GS_TITLE) {
        zadPlatform::cApp->Print("Must be at the titlescreen to access credits\n");
        return;
    }
    GameInstance().m_pendingGameState = GS_CREDITS;
}

zadCmd sCreditsShowCredits;

} // namespace

const zadCreditsState& Credits_GetState()
{
    return sCredits;
}

float Credits_GetLineY(int32 line)
{
    // A line number outside the table gives 0 instead of a read past its end.
    return line >= 0 && line < kNumCreditLines ? CreditLines[line].y : 0.0f;
}

void Credits_RegisterCommands()
{
    Cmd_Register(&sCreditsShowCredits, "showcredits", Credits_ShowCredits_f);
}

void zadCorvathCredits::Init()
{
    zadInterpolantManagerLocal& manager = InterpolantManagerLocal();
    for (int32 i = 0; i < kNumCreditLines; ++i) {
        zadCreditLine& line = CreditLines[i];
        // Line i starts i pitches below the first, so the table's order is the order on the
        // screen.
        line.y = kCreditStartY + kCreditsPitch * float(i);
        line.interpolant.m_pRefValue = &line.y;
        line.interpolant.Reset();
        // Unlinked before it is linked, so that running Init again does not leave the node in a
        // list twice.
        line.interpolant.m_node.Remove();
        line.interpolant.m_node.Add(manager.m_interpolants);
    }
}

void zadCorvathCredits::Start()
{
    sCredits.fade = 1.0f;
    zadPlatform::cInput->m_bWantMouseCapture = false;
    sCredits.skip = false;
    sCreditsFont = zadFont::GetTrueTypeFont("fonts/Infinium Guardian.ttf", 15.0f, false, 1);
    zadCorvathGame::PlayMusicTrack(14);
}

void zadCorvathCredits::Stop()
{
    zadPlatform::cInput->m_bWantMouseCapture = true;
    UI_SetCursorVisible(false);
    zad::cMusic->Stop();
    for (zadCreditLine& line : CreditLines) {
        line.interpolant.m_node.Remove();
    }
}

void zadCorvathCredits::Tick()
{
    for (zadCreditLine& line : CreditLines) {
        line.y -= kCreditsSpeed;
        // A line that has left the top is held at minus its height: a text 15 high stops at -15.
        // Draw's strict test skips it there, and the last line reaching its own stop marks the end
        // of the roll.
        const float top = -Credits_TextHeight(line.text);
        if (line.y < top) {
            line.y = top;
        }
    }
    const zadCreditLine& last = CreditLines[kNumCreditLines - 1];
    const bool ended = last.y <= -Credits_TextHeight(last.text);
    if ((ended && !sCredits.skip) || sCredits.skip) {
        // A finished roll and a skip share this fade. From a clear picture it takes sixty tics,
        // and the title is asked for only once the screen is black.
        sCredits.fade = FrontEnd_Approach(sCredits.fade, 1.0f, kCreditsStep);
        if (sCredits.fade >= 1.0f) {
            GameInstance().m_pendingGameState = GS_TITLE;
        }
    } else {
        sCredits.fade = FrontEnd_Approach(sCredits.fade, 0.0f, kCreditsStep);
    }
}

bool zadCorvathCredits::ProcessInput(const zadInputEvent& event)
{
    // Presses count only while the picture is fully clear, so one made during either fade is left
    // unhandled.
    if (sCredits.fade > 0.0f) {
        return false;
    }
    if (event.type == IE_KEYDOWN || event.type == IE_MOUSEDOWN || event.type == IE_JOYBUTTONDOWN) {
        sCredits.skip = true;
        return true;
    }
    return false;
}

void zadCorvathCredits::Draw()
{
    // The command carries copies of the visible lines: the roll moves on while it waits.
    std::vector<zadCreditsDrawnLine> lines;
    for (const zadCreditLine& line : CreditLines) {
        // A linked line is drawn at its interpolated height; once Stop has unlinked it, the plain
        // value is used.
        const float y = !line.interpolant.m_node.IsEmpty() ? line.interpolant.GetCurrent() : line.y;
        const float height = Credits_TextHeight(line.text);
        if (y < 480.0f && y > -height && line.text != nullptr && line.text[0] != '\0') {
            zadCreditsDrawnLine drawn;
            drawn.text = line.text;
            std::memcpy(drawn.colour, line.colour, 4);
            drawn.y = y;
            lines.push_back(drawn);
        }
    }
    const float fade = sCredits.fade;
    zadFont* font = sCreditsFont;
    Render_GetCommandList().Record([lines, fade, font] { Credits_Draw(lines, fade, font); });
}
