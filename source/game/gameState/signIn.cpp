// The sign-in screen and the "signout" command.
#include "game/gameState/frontEndStates.h"

#include "core/cmd.h"
#include "framework/dict.h"
#include "framework/kstring.h"
#include "game/corvathGame.h"
#include "game/corvathProfile.h"
#include "game/game.h"
#include "game/gameCommands.h"
#include "game/menu/translation.h"
#include "platform/input.h"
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

#include <cmath>
#include <string>

// Shows a title picture, waits for a press and then hands over to the title screen. Each tic
// advances one shared record: the timer counts, the picture fades in, a press sets the request,
// the next tic sets up the local players, and a fade-out ends in GS_TITLE. Drawing gets a copy of
// that record inside a recorded render command. The profile is loaded on the way out, and the
// "signout" command saves it before it comes back here.
ZAD_IMPLEMENT_CLASS(zadCorvathSignIn, zadGameState)

namespace {

zadSignInState sSignIn;
// Tics since Start (up to 180): the timer is this over 60, so that it is 2.5 exactly at tic 150.
int32 sSignInTics = 0;
zadFont* sSignInLargeFont = nullptr;
zadFont* sSignInSmallFont = nullptr;
zadStr g_signInPrompt;
// The game tic at which the prompt appeared; written only by the drawing.
int32 sSignInPulseStart = 0;
zadGlobalRenderResource<zadGlobalTexture> sSignInBackground("gfx/title.png", RTW_CLAMP, RTF_LINEAR);

// A fade from 1 to 0 takes 60 tics at this step. It begins at tic 60 and so is over by tic 119,
// before presses count at tic 150.
constexpr float kSignInStep = 1.0f / 60.0f;
constexpr float kSignInFadeOutStep = 0.06666667f;

void SignIn_DrawScreen(const zadSignInState& state, int32 gameTic, const zadStr& prompt, const zadStr& loading)
{
    if (zadRHI::cState == nullptr) {
        return;
    }
    static const uint8 kRed[4] = {255, 0, 0, 255};
    static const uint8 kYellow[4] = {255, 255, 0, 255};
    static const uint8 kWhite[4] = {255, 255, 255, 255};
    static const uint8 kBlack[4] = {0, 0, 0, 255};
    zadRHI::cState->EnableBlend(true);
    zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA);
    if (zadRHI::cShaders != nullptr) {
        zadRHI::cShaders->BindDefaultShader();
    }
    zadGlobalTexture& background = sSignInBackground;
    background.Bind();
    const zadTextureRenderResource::zadPublishedSizes sizes = background.GetPublishedSizes();
    // Until the picture's size is published it counts as 4 by 3, so the fitted quad gets no zero
    // side.
    const float pictureWidth = sizes.m_iWidth > 0 ? float(sizes.m_iWidth) : 4.0f;
    const float pictureHeight = sizes.m_iHeight > 0 ? float(sizes.m_iHeight) : 3.0f;
    Render_DrawFittedQuad(pictureWidth, pictureHeight);
    zadRender::cScreen->SetVirtualScreen(false, 1280.0f, 960.0f);
    char engineLine[64];
    std::snprintf(engineLine, sizeof(engineLine), "%s %i.%i (%s)", "Zad Engine", 3, 6, "Pelmor");
    char gameLine[64];
    std::snprintf(gameLine, sizeof(gameLine), "%s %i.%i.%i", "Corvath TQ", 1, 4, 1);
    float h = 0.0f;
    // Both lines end 96 units before the right edge of the 1280 by 960 screen. The first has its y
    // at 864, the second at 960 - (96 - h) = 864 + h, one text height lower.
    if (sSignInSmallFont != nullptr) {
        const float width = sSignInSmallFont->StringWidth(engineLine, 1.0f, 0);
        sSignInSmallFont->DrawString(engineLine, 1280.0f - width - 96.0f, 864.0f, 1.0f, false, kRed, kRed);
        h = std::floor(sSignInSmallFont->StringHeight(engineLine, 1.0f));
        const float gameWidth = sSignInSmallFont->StringWidth(gameLine, 1.0f, 0);
        sSignInSmallFont->DrawString(gameLine, 1280.0f - gameWidth - 96.0f, 960.0f - (96.0f - h), 1.0f, false,
                                     kYellow, kYellow);
    }
    if (!state.signedIn && sSignInLargeFont != nullptr) {
        if (state.requested) {
            sSignInLargeFont->DrawStringShadowed(loading.c_str(), 640.0f, 832.0f, 1.0f, true, 1.0f, 1.0f, kWhite,
                                                 kWhite, kBlack, kBlack);
        } else if (state.timer >= 2.5f) {
            // At the pulse's start the cosine is 1, the phase 1 and the alpha 0. Some 31 tics
            // later the cosine is near -1 and the alpha near 255, so a whole pulse takes about 63
            // tics.
            const double phase = std::cos(double(gameTic - sSignInPulseStart) / 10.0) * 0.5 + 0.5;
            const uint8 a = uint8(int32(255.0 - phase * 255.0));
            const uint8 colour[4] = {32, 255, 255, a};
            const uint8 shadow[4] = {0, 0, 0, a};
            sSignInLargeFont->DrawStringShadowed(prompt.c_str(), 640.0f, 832.0f, 1.0f, true, 1.0f, 1.0f, colour,
                                                 colour, shadow, shadow);
        }
    }
    // The start follows the current tic until the prompt may show, so the prompt's first frame has
    // a difference near 0 and comes up from invisible.
    if (state.timer < 2.5f) {
        sSignInPulseStart = gameTic;
    }
    if (state.fade > 0.0f) {
        // Drawn last so that it lies over the texts, and across the viewport instead of the
        // virtual screen set above.
        Render_SetOrthoToViewport();
        Render_DrawScreenFade(state.fade);
    }
}

void SignIn_SignOut_f()
{
    if (GameInstance().m_gameState != GS_TITLE) {
        zadPlatform::cApp->Print("Must be at the titlescreen to sign out\n");
        return;
    }
    // Saved before the change of state, because leaving the sign-in screen loads the profile
    // again.
    Profile_GetLocal().Save();
    GameInstance().m_pendingGameState = GS_SIGNIN;
}

} // namespace

const zadSignInState& SignIn_GetState()
{
    return sSignIn;
}

void zadCorvathSignIn::Start()
{
    zadPlatform::cInput->m_bWantMouseCapture = false;
    // A fresh record and a zero count let a later visit, after "signout", run the whole sequence
    // again.
    sSignIn = zadSignInState();
    sSignInTics = 0;
    sSignInLargeFont = zadFont::GetTrueTypeFont("fonts/Infinium Guardian.ttf", 30.4f, false, 1);
    sSignInSmallFont = zadFont::GetTrueTypeFont("fonts/Infinium Guardian.ttf", 14.0f, false, 1);
    zadDict buttons;
    // The key's name replaces $button$ while the prompt is still UTF-8; the finished text is then
    // converted once for the whole visit.
    buttons.Set("$button$", zadTranslation::GetString("$title_signinkey"));
    const char* promptUtf8 = zadGame::cTranslation->TranslateKey("$title_signinprompt");
    g_signInPrompt = zadStr::FromUTF8(Translation_ReplaceOnce(promptUtf8, buttons).c_str());
    zadCorvathGame::PlayMusicTrack(18);
}

void zadCorvathSignIn::Stop()
{
    zadPlatform::cInput->m_bWantMouseCapture = true;
    UI_SetCursorVisible(false);
    // A failed load gives a warning and nothing more; the change to the next state goes on.
    if (!zadGame::cProfile->Load()) {
        zadPlatform::cApp->Warning("zadCorvathSignIn::Stop: Unable to load game profile file\n");
    }
}

void zadCorvathSignIn::Tick()
{
    zadGameInstance& game = GameInstance();
    // Runs on the tic after the press, so a frame drawn between the two can show the loading text.
    // The signedIn flag keeps the players from being set up twice.
    if (sSignIn.requested && !sSignIn.signedIn) {
        game.SetupLocalPlayers();
        sSignIn.signedIn = true;
    }
    sSignInTics = sSignInTics < 180 ? sSignInTics + 1 : 180;
    sSignIn.timer = float(sSignInTics) / 60.0f;
    if (!sSignIn.signedIn && sSignIn.timer >= 1.0f) {
        sSignIn.fade = FrontEnd_Approach(sSignIn.fade, 0.0f, kSignInStep);
    }
    if (sSignIn.timer < 2.5f) {
        return;
    }
    if (sSignIn.signedIn) {
        // Fifteen steps of 1/15 bring the fade from 0 to 1, beginning on the very tic that set
        // signedIn above.
        sSignIn.fade = FrontEnd_Approach(sSignIn.fade, 1.0f, kSignInFadeOutStep);
        if (sSignIn.fade >= 1.0f) {
            game.m_pendingGameState = GS_TITLE;
        }
    } else if (!sSignIn.requested) {
        // The first local player with either bit ends the search, so two presses in one tic make
        // one request.
        for (int32 local = 0; local < MAX_LOCALPLAYERS; ++local) {
            if ((game.m_menuCommands[local] & (MENUCMD_SELECT | MENUCMD_ACTIVATE)) != 0) {
                zadPlatform::cInput->AssignControllerSlot(0, local);
                sSignIn.requested = true;
                break;
            }
        }
    }
}

void zadCorvathSignIn::Draw()
{
    // The command may run after later tics have changed the record, so it captures copies of the
    // state, the tic and both texts.
    const zadSignInState state = sSignIn;
    const int32 gameTic = GameInstance().m_tickCount;
    const zadStr prompt = g_signInPrompt;
    const zadStr loading = zadTranslation::Translate("$title_loadingprofile");
    Render_GetCommandList().Record(
        [state, gameTic, prompt, loading] { SignIn_DrawScreen(state, gameTic, prompt, loading); });
}

namespace {
zadCmd sSignInSignOut;
} // namespace

void SignIn_RegisterCommands()
{
    Cmd_Register(&sSignInSignOut, "signout", SignIn_SignOut_f);
}

float FrontEnd_Approach(float value, float target, float step)
{
    if (value < target) {
        value += step;
        if (value > target - 0.0001f) {
            value = target;
        }
    } else if (value > target) {
        value -= step;
        if (value < target + 0.0001f) {
            value = target;
        }
    }
    return value;
}
