// The title screen state, its wheel and its room's moving parts, and the command
// "openmultiplayermenu".
#include "game/gameState/titleScreen.h"

#include "audio/audio.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/networkState.h"
#include "framework/assert.h"
#include "framework/delegate.h"
#include "framework/dict.h"
#include "framework/kstring.h"
#include "game/corvathDemo.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameCommands.h"
#include "game/gameMode/spLevelStats.h"
#include "game/gameState/frontEndStates.h"
#include "game/menu/localization.h"
#include "game/menu/menuManager.h"
#include "game/menu/translation.h"
#include "game/menu/uiMenu.h"
#include "game/sfx/corvathSFX.h"
#include "math/scalarMath.h"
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
#include "social/socialManager.h"
#include "ui/ui.h"

#include <cmath>
#include <cstring>
#include <strings.h>

ZAD_IMPLEMENT_CLASS(zadTitleScreen, zadGameState)

namespace {

constexpr float kTitlePi = 3.14159265f;

// Sound reference numbers.
constexpr int32 kTitleSoundEnter = 67;
constexpr int32 kTitleSoundFlyIn = 202;
constexpr int32 kTitleSoundToMenu = 200;
constexpr int32 kTitleSoundBack = 201;
constexpr int32 kTitleSoundLeave = 71;
constexpr int32 kTitleSoundMove = 43;

const zadTitleCameraSpot kTitleFlyIn = {zadVec3(197.0f, 908.0f, 97.0f), zadVec3(57.0f, 0.0f, 0.0f)};
const zadTitleCameraSpot kTitleWheelSpot = {zadVec3(131.0f, 200.0f, 121.0f), zadVec3(0.0f, 0.0f, 72.0f)};
const zadTitleCameraSpot kTitleSpotA = {zadVec3(-640.0f, 614.0f, 58.0f), zadVec3(-398.0f, -7.0f, 58.0f)};
const zadTitleCameraSpot kTitleSpotB = {zadVec3(453.0f, 401.0f, 91.0f), zadVec3(278.0f, 0.0f, 91.0f)};

extern const zadWheelMenu kTitleMainWheel;
extern const zadWheelMenu kTitleStartWheel;
extern const zadWheelMenu kTitleExtrasWheel;
extern const zadWheelMenu kTitleExitWheel;
extern const zadWheelMenu kTitleSkillWheel;

constexpr zadWheelItem kTitleEmpty = {"", WHEEL_EMPTY, nullptr, nullptr, nullptr, nullptr};
constexpr zadWheelItem kTitleBack = {"$wheel_back", WHEEL_BACK, nullptr, nullptr, nullptr, nullptr};

const zadWheelMenu kTitleMainWheel = {
    {
        {"$wheel_main_startgame", WHEEL_SUBMENU, &kTitleStartWheel, nullptr, nullptr, nullptr},
        {"$wheel_main_options", WHEEL_OPENMENU, nullptr, &kTitleSpotA, "zadUIOptionMenuInstance", nullptr},
        {"$wheel_main_extras", WHEEL_SUBMENU, &kTitleExtrasWheel, nullptr, nullptr, nullptr},
        {"$wheel_main_changelog", WHEEL_OPENMENU, nullptr, &kTitleSpotB, "zadUIChangeLogMenuInstance", nullptr},
        {"$wheel_main_credits", WHEEL_COMMAND, nullptr, nullptr, nullptr, "showcredits"},
        {"$wheel_main_exitgame", WHEEL_SUBMENU, &kTitleExitWheel, nullptr, nullptr, nullptr},
    },
    0,
};
const zadWheelMenu kTitleStartWheel = {
    {
        {"$wheel_main_startgame", WHEEL_HEADING, nullptr, nullptr, nullptr, nullptr},
        {"$wheel_start_singleplayer", WHEEL_SUBMENU, &kTitleSkillWheel, nullptr, nullptr, nullptr},
        {"$wheel_start_multiplayer", WHEEL_OPENMENU, nullptr, nullptr, nullptr, "openmultiplayermenu"},
        {"$wheel_start_loadgame", WHEEL_OPENMENU, nullptr, &kTitleSpotB, "zadUILoadMenuInstance", nullptr},
        kTitleBack,
        kTitleEmpty,
    },
    1,
};
const zadWheelMenu kTitleExtrasWheel = {
    {
        {"$wheel_extras_unlockables", WHEEL_OPENMENU, nullptr, &kTitleSpotB, "zadUIUnlockablesInstance", nullptr},
        {"$wheel_extras_gallery", WHEEL_OPENMENU, nullptr, &kTitleSpotB, "zadUIGalleryInstance", nullptr},
        {"$wheel_extras_cheats", WHEEL_OPENMENU, nullptr, &kTitleSpotB, "zadUIOptionEnterCheatMenuInstance", nullptr},
        kTitleBack,
        kTitleEmpty,
        kTitleEmpty,
    },
    0,
};
const zadWheelMenu kTitleExitWheel = {
    {
        {"$wheel_exit_confirm", WHEEL_HEADING, nullptr, nullptr, nullptr, nullptr},
        {"$wheel_yes", WHEEL_COMMAND, nullptr, nullptr, nullptr, "quit"},
        kTitleBack,
        kTitleEmpty,
        kTitleEmpty,
        kTitleEmpty,
    },
    2,
};
const zadWheelMenu kTitleSkillWheel = {
    {
        {"$wheel_skill_difficulty", WHEEL_HEADING, nullptr, nullptr, nullptr, nullptr},
        {"$wheel_skill_easy", WHEEL_OPENMENU, nullptr, &kTitleSpotA, "zadUILevelSelectInstance",
         "seta g_difficulty \"0\""},
        {"$wheel_skill_normal", WHEEL_OPENMENU, nullptr, &kTitleSpotA, "zadUILevelSelectInstance",
         "seta g_difficulty \"1\""},
        {"$wheel_skill_hard", WHEEL_OPENMENU, nullptr, &kTitleSpotA, "zadUILevelSelectInstance",
         "seta g_difficulty \"2\""},
        {"$wheel_skill_mayhem", WHEEL_OPENMENU, nullptr, &kTitleSpotA, "zadUILevelSelectInstance",
         "seta g_difficulty \"3\""},
        kTitleBack,
    },
    2,
};

zadTitleModule sTitle;
zadStr sTitleLabels[6];
zadFont* sTitleLabelFont = nullptr;
zadFont* sTitleNameFont = nullptr;
zadGlobalRenderResource<zadGlobalTexture> sTitleBackground("gfx/title.png", RTW_CLAMP, RTF_LINEAR);
int32 sTitleWindowWidth = 0;
int32 sTitleWindowHeight = 0;

// g_language as the labels were laid out for: 0-4, anything else counts as 0.
int32 Title_Language()
{
    const int32 language = g_language.GetInt();
    return language >= 0 && language <= 4 ? language : 0;
}

void Title_PlaySound(int32 ref)
{
    zadGame::cSFX->PlaySound(ref, 1.0f, nullptr, nullptr, 0, 1.0f);
}

void Title_ShowMonitorsFor(const zadTitleCameraSpot* spot)
{
    if (spot == &kTitleSpotA) {
        sTitle.monitors[0].hidden = false;
        sTitle.monitors[1].hidden = true;
    } else if (spot == &kTitleSpotB) {
        sTitle.monitors[0].hidden = true;
        sTitle.monitors[1].hidden = false;
    }
}

void Title_FlyToMenu(const zadTitleCameraSpot& spot, const char* menuClass)
{
    sTitle.pendingMenuClass = menuClass;
    sTitle.camera.FlyTo(spot);
    Title_PlaySound(kTitleSoundToMenu);
    Title_ShowMonitorsFor(&spot);
}

void Title_LayoutLabels()
{
    ZAD_ASSERT_MSG(sTitle.current != nullptr, "g_pCurrentMenuList");
    if (sTitle.current == nullptr) {
        return;
    }
    for (int32 i = 0; i < 6; ++i) {
        const char* key = sTitle.current->items[i].label;
        sTitleLabels[i] = key != nullptr ? zadTranslation::Translate(key) : zadStr();
        const float width =
            sTitleLabelFont != nullptr ? sTitleLabelFont->StringWidth(sTitleLabels[i].c_str(), 1.0f, 0) : 0.0f;
        sTitle.labelScale[i] = Title_LabelScale(width);
    }
    sTitle.layoutLanguage = Title_Language();
}

void Title_StartLeaving()
{
    sTitle.phase = (sTitle.phase & ~uint32(TITLE_READY)) | TITLE_LEAVING;
    zadTitleSpring& s = sTitle.wheelSpacing;
    s.velocity = 0.0f;
    s.damping = 0.35f;
    s.targetStep = 0.0087266f;
    s.goal = 35.0f;
    s.stiffnessUp = 64.0f;
    s.stiffnessDown = 64.0f;
    s.target = 35.0f;
    s.value = 35.0f;
    Title_PlaySound(kTitleSoundLeave);
}

void Title_AdvancePhases()
{
    if ((sTitle.phase & TITLE_LEAVING) != 0) {
        sTitle.wheelSpacing.Update(8.0f);
        if ((sTitle.phase & TITLE_SPINNING) == 0 && std::fabs(sTitle.wheelSpacing.velocity) <= 0.5f) {
            sTitle.phase |= TITLE_SPINNING;
            for (zadTitleSpring& spin : sTitle.discSpin) {
                const float d = zadMath::SysRandCanonical() < 0.5f ? -1.0f : 1.0f;
                spin.damping = 0.25f;
                spin.stiffnessUp = 40.0f;
                spin.stiffnessDown = 40.0f;
                spin.velocity = 0.0f;
                spin.value = spin.target = spin.goal = -2.0f * kTitlePi * d;
                spin.targetStep = 0.20943952f * d;
            }
        }
    }
    if ((sTitle.phase & TITLE_SPINNING) != 0) {
        bool still = true;
        for (zadTitleSpring& spin : sTitle.discSpin) {
            spin.Update(0.0f);
            if (std::fabs(spin.value) > 0.001f) {
                still = false;
            }
        }
        if (still) {
            sTitle.phase = (sTitle.phase & ~uint32(TITLE_SPINNING | TITLE_LEAVING)) | TITLE_RETURNING;
            zadTitleSpring& s = sTitle.wheelSpacing;
            s.velocity = 0.0f;
            s.value = s.target = 8.0f;
            s.targetStep = 0.0017453292f;
            s.goal = 8.0f;
            s.damping = 0.5f;
            s.stiffnessUp = 24.0f;
            s.stiffnessDown = 24.0f;
        }
    }
    if ((sTitle.phase & TITLE_RETURNING) != 0) {
        sTitle.wheelSpacing.Update(27.0f);
        if (std::fabs(sTitle.wheelSpacing.velocity) <= 0.1f) {
            sTitle.phase = (sTitle.phase & ~uint32(TITLE_RETURNING)) | TITLE_READY;
        }
    }
}

// The pointer (window pixels) on the 1280 x 960 virtual screen.
void Title_PointerToScreen(int32 px, int32 py, float& x, float& y)
{
    const int32 width = sTitleWindowWidth > 0 ? sTitleWindowWidth : 1;
    const int32 height = sTitleWindowHeight > 0 ? sTitleWindowHeight : 1;
    const zadScreenMargins m = Render_ComputeScreenMargins(width, height, 1280.0f, 960.0f);
    x = -m.ox + float(px) * (1280.0f + 2.0f * m.ox) / float(width);
    y = -m.oy + float(py) * (960.0f + 2.0f * m.oy) / float(height);
}

void Title_Pick()
{
    if (sTitle.camera.IsMoving() || (sTitle.phase & TITLE_MENU_OPEN) != 0 || !sTitle.pointerActive) {
        return;
    }
    float x = 0.0f, y = 0.0f;
    Title_PointerToScreen(zadPlatform::cInput->m_iMouseX, zadPlatform::cInput->m_iMouseY, x, y);
    sTitle.hovered = false;
    const int32 disc = Title_DiscAt(x, y);
    if (disc >= 0) {
        sTitle.selection = int8(disc);
        sTitle.hovered = true;
    }
}

bool Title_ActivateSelection()
{
    if (sTitle.selection < 0 || sTitle.current == nullptr) {
        return false;
    }
    if (!Title_Activate(sTitle.selection)) {
        return false;
    }
    zadStr sound("sounds/generic/compsel.wav");
    if (zad::cAudio != nullptr) {
        zad::cAudio->PlaySound(sound, zadVec3(0.0f, 0.0f, 0.0f), snd_volume.GetFloat() * 0.5f, 0.0f, 0.0f, 0.0f, 1);
    }
    return true;
}

// The disc plate colours by appearance: normal, selected, disabled (empty), static (heading).
const uint8 kTitleDiscColours[4][4] = {
    {150, 178, 198, 240},
    {18, 46, 84, 245},
    {48, 50, 56, 200},
    {200, 200, 204, 240},
};

struct zadTitleDrawnDisc {
    float x, y, width, height;
    float spinScale;
    uint8 plate[4];
    uint8 label[4];
    float labelScale;
    zadStr text;
};

struct zadTitleFrame {
    zadTitleDrawnDisc discs[6];
    float roomColour = 1.0f;
    float brightness = 1.0f;
    zadStr userName;
    bool showName = false;
};

} // namespace

float Title_WheelVisibility(float roomColour)
{
    // The room colour is 1 at the wheel and 0.25 at the far end of a flight.
    const float away = (1.0f - roomColour) / 0.75f;
    if (!(away > 0.0f)) {
        return 1.0f;
    }
    return away >= 1.0f ? 0.0f : 1.0f - away;
}

namespace {

void Title_DrawFrame(const zadTitleFrame& frame, zadFont* labelFont, zadFont* nameFont)
{
    if (zadRHI::cState == nullptr) {
        return;
    }
    zadRHI::cState->EnableBlend(true);
    zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA);
    if (zadRHI::cShaders != nullptr) {
        zadRHI::cShaders->BindDefaultShader();
    }
    zadRender::cScreen->SetVirtualScreen(false, 1280.0f, 960.0f);
    const uint8 f = uint8(std::lround(std::fmin(std::fmax(frame.roomColour, 0.0f), 1.0f) * 255.0f));
    const uint8 tint[4] = {f, f, f, 255};
    zadGlobalTexture& background = sTitleBackground;
    // The picture covers the window at its own proportions (cut at the top and bottom when wider).
    const zadRHIViewport* viewport = zadRHI::cState->GetViewport();
    const zadScreenMargins margins =
        viewport != nullptr ? Render_ComputeScreenMargins(viewport->width, viewport->height, 1280.0f, 960.0f)
                            : zadScreenMargins{};
    const float coverWidth = 1280.0f + 2.0f * margins.ox;
    const float coverHeight = std::fmax(coverWidth * 0.75f, 960.0f + 2.0f * margins.oy);
    zadRender::cScreen->DrawTexture(&background, 640.0f - coverHeight / 0.75f * 0.5f, 480.0f - coverHeight * 0.5f,
                                    tint, coverHeight / 0.75f, coverHeight);
    zadTextureRenderResource* white = Render_GetWhiteTexture();
    // The wheel stands at the wheel spot: as the camera flies away to a menu (the room darkening
    // to a quarter on the way) the plates fade out, so an open menu is not drawn over them, and
    // they fade in again on the flight back.
    const float wheelShown = Title_WheelVisibility(frame.roomColour);
    for (const zadTitleDrawnDisc& disc : frame.discs) {
        const float width = disc.width * disc.spinScale;
        if (width < 1.0f || wheelShown <= 0.0f) {
            continue;
        }
        uint8 plate[4];
        uint8 label[4];
        for (int32 c = 0; c < 3; ++c) {
            plate[c] = uint8(float(disc.plate[c]) * frame.roomColour);
            label[c] = disc.label[c];
        }
        plate[3] = uint8(float(disc.plate[3]) * wheelShown);
        label[3] = uint8(float(disc.label[3]) * wheelShown);
        const float x = disc.x + (disc.width - width) * 0.5f;
        zadRender::cScreen->DrawTexture(white, x - 3.0f, disc.y - 3.0f, label, width + 6.0f, disc.height + 6.0f);
        zadRender::cScreen->DrawTexture(white, x, disc.y, plate, width, disc.height);
        if (labelFont != nullptr && !disc.text.IsEmpty() && disc.spinScale > 0.2f) {
            const float scale = disc.labelScale * disc.spinScale;
            const float textHeight = labelFont->LineHeight(scale);
            labelFont->DrawString(disc.text.c_str(), disc.x + disc.width * 0.5f,
                                  disc.y + (disc.height - textHeight) * 0.5f, scale, true, label, label);
        }
    }
    if (zadRHI::cShaders != nullptr) {
        zadRHI::cShaders->BindDefaultShader();
    }
    Render_SetOrthoToViewport();
    if (frame.brightness < 1.0f) {
        Render_DrawScreenFade(1.0f - frame.brightness);
    }
    if (frame.showName && nameFont != nullptr) {
        const float aspect = zadRHI::cState->GetViewport() != nullptr && zadRHI::cState->GetViewport()->height > 0
                                 ? float(zadRHI::cState->GetViewport()->width) /
                                       float(zadRHI::cState->GetViewport()->height)
                                 : 4.0f / 3.0f;
        const float W = 1080.0f * aspect;
        Render_SetOrtho(0.0f, 0.0f, W, 1080.0f);
        const uint8 a = uint8(std::lround((1.0f - frame.roomColour) * 255.0f));
        const uint8 white[4] = {255, 255, 255, a};
        const uint8 black[4] = {0, 0, 0, a};
        const float width = nameFont->StringWidth(frame.userName.c_str(), 1.0f, 0);
        nameFont->DrawStringShadowed(frame.userName.c_str(), W * 0.925f - 64.0f - width - 20.0f, 1080.0f * 0.925f - 32.0f,
                                     1.0f, false, 1.0f, 1.0f, white, white, black, black);
    }
    zadRHI::cState->EnableBlend(false);
}

void Title_OpenMultiplayerMenu_f()
{
    if (GameInstance().m_gameState != GS_TITLE) {
        return;
    }
    zadStr message;
    if (zad::cSocialSignIn->CheckMultiplayerPermissions(message, false)) {
        Title_FlyToMenu(kTitleSpotA, "zadUIMultiplayerInstance");
        return;
    }
    if (!message.IsEmpty()) {
        sTitle.noticeUp = true;
        zadGame::cMenuManager->CloseAll();
        zadGame::cMenuManager->OpenNotify("Unable to open multiplayer", message.c_str(), 0, nullptr);
    }
}

zadCmd sTitleOpenMultiplayer;

} // namespace

// ---- springs, camera, monitors ---------------------------------------------------------------------

void zadTitleSpring::Update(float goalNow)
{
    const float old = target;
    target += targetStep;
    if (targetStep > 0.0f && target > goalNow) {
        target = goalNow;
    }
    if (targetStep < 0.0f && target < goalNow) {
        target = goalNow;
    }
    velocity += ((target - old) * 2.0f - velocity) * damping;
    const float d = old + goalNow - value;
    const float k = d >= 0.0f ? stiffnessUp : stiffnessDown;
    velocity += k * d / 60.0f;
    value += velocity;
}

void zadTitleSpring::Set(float x)
{
    value = target = goal = x;
    velocity = 0.0f;
}

void zadTitleSpring::Reset()
{
    value = target = goal;
    velocity = 0.0f;
}

void zadTitleCamera::FlyTo(const zadTitleCameraSpot& spot)
{
    startPosition = position;
    startLookAt = lookAt;
    destination = &spot;
    targetFraction = 1.0f;
    fraction = 0.0f;
    moving = true;
}

void zadTitleCamera::Update()
{
    // Sixty steps of 1/60 add up to a little less than 1 in floats: within a ten-thousandth the
    // fraction takes the target, so a flight takes its whole 60 tics.
    if (fraction < targetFraction) {
        fraction += 0.016666668f;
        if (fraction > targetFraction - 0.0001f) {
            fraction = targetFraction;
        }
    } else if (fraction > targetFraction) {
        fraction -= 0.016666668f;
        if (fraction < targetFraction + 0.0001f) {
            fraction = targetFraction;
        }
    }
    if (destination != nullptr) {
        const float w = zadMath::HermiteBlend(0.9f, 0.05f, fraction);
        position = startPosition + (destination->position - startPosition) * w;
        lookAt = startLookAt + (destination->lookAt - startLookAt) * w;
    }
    moving = fraction != targetFraction;
}

void zadTitleCamera::PlaceAtFlyInSpot()
{
    position = kTitleFlyIn.position;
    lookAt = kTitleFlyIn.lookAt;
}

void zadTitleMonitor::Update(const zadTitleCamera& camera, bool menuPending)
{
    if (!camera.IsMoving()) {
        return;
    }
    const zadVec3 base = menuPending ? positionA : positionB;
    const float baseAngle = menuPending ? angleA : angleB;
    const float g = menuPending ? 1.0f : -1.0f;
    const float v = menuPending ? 0.7f : 0.0f;
    const float u = menuPending ? 1.0f : 0.3f;
    const float w = zadMath::SmoothStep(v, u, camera.fraction);
    angle = baseAngle + w * (angleB - angleA) * g;
    position = base + (positionB - positionA) * (w * g);
}

// ---- read-outs --------------------------------------------------------------------------------------

const zadTitleCameraSpot& Title_FlyInSpot()
{
    return kTitleFlyIn;
}
const zadTitleCameraSpot& Title_WheelSpot()
{
    return kTitleWheelSpot;
}
const zadTitleCameraSpot& Title_SpotA()
{
    return kTitleSpotA;
}
const zadTitleCameraSpot& Title_SpotB()
{
    return kTitleSpotB;
}
const zadWheelMenu& Title_MainWheel()
{
    return kTitleMainWheel;
}
const zadWheelMenu& Title_StartWheel()
{
    return kTitleStartWheel;
}
const zadWheelMenu& Title_ExtrasWheel()
{
    return kTitleExtrasWheel;
}
const zadWheelMenu& Title_ExitWheel()
{
    return kTitleExitWheel;
}
const zadWheelMenu& Title_SkillWheel()
{
    return kTitleSkillWheel;
}

zadTitleModule& Title_GetModule()
{
    return sTitle;
}

void Title_ResetModule()
{
    sTitle = zadTitleModule();
    sTitle.monitors[0].positionA = zadVec3(-746.0f, 335.0f, -383.0f);
    sTitle.monitors[0].angleA = -41.3f;
    sTitle.monitors[0].positionB = zadVec3(-732.0f, 432.0f, -383.0f);
    sTitle.monitors[0].angleB = 23.0f;
    sTitle.monitors[1].positionA = zadVec3(540.0f, 165.0f, -349.0f);
    sTitle.monitors[1].angleA = 225.0f;
    sTitle.monitors[1].positionB = zadVec3(540.0f, 224.0f, -349.0f);
    sTitle.monitors[1].angleB = 156.0f;
    for (zadTitleMonitor& monitor : sTitle.monitors) {
        monitor.position = monitor.positionA;
        monitor.angle = monitor.angleA;
    }
}

float Title_RoomColour()
{
    const zadTitleCamera& camera = sTitle.camera;
    const zadVec3 toWheel = camera.position - kTitleWheelSpot.position;
    const zadVec3 flight =
        (camera.destination != nullptr ? camera.destination->position : camera.position) - camera.startPosition;
    const float away = std::sqrt(toWheel.x * toWheel.x + toWheel.y * toWheel.y + toWheel.z * toWheel.z);
    const float length = std::sqrt(flight.x * flight.x + flight.y * flight.y + flight.z * flight.z);
    float d = away / length;
    if (!(d > 0.0f)) {
        d = 0.0f; // also not a number (a flight of no length at the wheel)
    }
    d = std::fmin(d, 0.75f);
    return 1.0f - d;
}

float Title_LabelScale(float width)
{
    return width > 240.0f ? 240.0f / width : 1.0f;
}

void Title_DiscRect(int32 disc, float& x, float& y, float& width, float& height)
{
    // s rests at 35 and gathers toward 8 while the wheel turns; the wheel slides in from below
    // while its rotation goes from -pi to 0.
    const float s = sTitle.wheelSpacing.value;
    const float pitch = 104.0f * std::fmax(s, 0.0f) / 35.0f;
    const float slide = -sTitle.wheelRotation.value * 220.0f;
    width = 340.0f;
    height = 78.0f;
    x = 860.0f;
    y = 480.0f - 2.5f * pitch - height * 0.5f + float(disc) * pitch + slide;
}

int32 Title_DiscAt(float x, float y)
{
    for (int32 i = 0; i < 6; ++i) {
        float dx = 0.0f, dy = 0.0f, width = 0.0f, height = 0.0f;
        Title_DiscRect(i, dx, dy, width, height);
        if (x >= dx && x <= dx + width && y >= dy && y <= dy + height) {
            return i;
        }
    }
    return -1;
}

// ---- moves ------------------------------------------------------------------------------------------

bool Title_MoveSelection(bool up)
{
    if (sTitle.camera.IsMoving() || (sTitle.phase & TITLE_MENU_OPEN) != 0 || sTitle.current == nullptr) {
        return false;
    }
    const int32 start = sTitle.selection < 0 ? 0 : sTitle.selection;
    int32 index = start;
    for (int32 step = 0; step < 6; ++step) {
        index = up ? (index == 0 ? 5 : index - 1) : (index == 5 ? 0 : index + 1);
        const int32 type = sTitle.current->items[index].type;
        if (type != WHEEL_EMPTY && type != WHEEL_HEADING) {
            break;
        }
    }
    sTitle.selection = int8(index);
    if (index != start) {
        Title_PlaySound(kTitleSoundMove);
    }
    return true;
}

bool Title_GoBack()
{
    if (sTitle.historyLength == 0) {
        return false;
    }
    sTitle.pending = sTitle.history[sTitle.historyLength - 1];
    Title_StartLeaving();
    return true;
}

bool Title_Activate(int32 disc)
{
    if (sTitle.current == nullptr || disc < 0 || disc > 5) {
        return false;
    }
    const zadWheelItem& item = sTitle.current->items[disc];
    sTitle.pendingMenuClass = item.menuClass;
    if (item.command != nullptr) {
        Cmd_Execute(item.command);
    }
    switch (item.type) {
    case WHEEL_SUBMENU:
        if (item.submenu != nullptr) {
            sTitle.pending = item.submenu;
            Title_StartLeaving();
            return true;
        }
        return false;
    case WHEEL_OPENMENU:
        if (item.spot != nullptr) {
            sTitle.camera.FlyTo(*item.spot);
            Title_PlaySound(kTitleSoundToMenu);
            Title_ShowMonitorsFor(item.spot);
            return true;
        }
        return false;
    case WHEEL_BACK:
        return Title_GoBack();
    default:
        return false;
    }
}

// ---- the state --------------------------------------------------------------------------------------

void FrontEnd_RegisterCommands()
{
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    void SignIn_RegisterCommands();
    void Credits_RegisterCommands();
    SignIn_RegisterCommands();
    Credits_RegisterCommands();
    Demo_RegisterCommands();
    Cmd_Register(&sTitleOpenMultiplayer, "openmultiplayermenu", Title_OpenMultiplayerMenu_f);
}

void zadTitleScreen::Start()
{
    if ((sTitle.phase & TITLE_STARTED) == 0 && sTitle.current == nullptr) {
        Title_ResetModule();
    }
    Title_PlaySound(kTitleSoundEnter);
    if (zadPlatform::cInput->IsControllerActive(-1)) {
        UI_SetCursorVisible(false);
        zadPlatform::cInput->ReadMouseDelta();
        sTitle.pointerActive = false;
        sTitle.lastPointerX = zadPlatform::cInput->m_iMouseX;
        sTitle.lastPointerY = zadPlatform::cInput->m_iMouseY;
    }
    zadPlatform::cInput->m_bWantMouseCapture = false;
    sTitle.brightness = 0.0f;
    sTitle.pendingMenuClass = nullptr;
    sTitle.monitors[0].hidden = true;
    sTitle.monitors[1].hidden = true;
    sTitleLabelFont = zadFont::GetTrueTypeFont("fonts/hinted-ArgentumSans-ExtraBold.ttf", 36.0f, false, 1);
    sTitleNameFont = zadFont::GetTrueTypeFont("fonts/Infinium Guardian.ttf", 14.0f, false, 1);
    if ((sTitle.phase & TITLE_STARTED) == 0) {
        Title_PlaySound(kTitleSoundFlyIn);
        sTitle.camera.PlaceAtFlyInSpot();
        sTitle.camera.FlyTo(kTitleWheelSpot);
        zadTitleSpring& r = sTitle.wheelRotation;
        r.damping = 0.3f;
        r.stiffnessUp = 24.0f;
        r.stiffnessDown = 24.0f;
        r.targetStep = 0.06981317f;
        r.velocity = 0.0f;
        r.value = r.target = r.goal = -kTitlePi;
        sTitle.wheelSpacing.Set(35.0f);
        sTitle.current = &kTitleMainWheel;
        sTitle.selection = 0;
        Title_LayoutLabels();
    }
    sTitle.phase = TITLE_READY | TITLE_STARTED;
    sTitleWindowWidth = zadPlatform::cApp->m_width;
    sTitleWindowHeight = zadPlatform::cApp->m_height;
    sTitle.camera.PlaceAtFlyInSpot();
    const int32 net = zad::cNetworkState->GetState();
    if (net == NETSTATE_HOSTING || net == NETSTATE_JOINED) {
        Title_FlyToMenu(kTitleSpotA, "zadUILobbyInstance");
    } else if (SPLevelStats().bShowIntermission) {
        SPLevelStats().bShowIntermission = false;
        Title_FlyToMenu(kTitleSpotA, "zadUIIntermissionInstance");
    } else {
        sTitle.camera.FlyTo(kTitleWheelSpot);
    }
    zadDict presence;
    presence.Set("token", "mainmenu");
    presence.Set("details", "In main menu");
    presence.Set("state", "Solo");
    presence.Set("partySize", "0");
    presence.Set("maxPartySize", "0");
    presence.Set("mapName", "");
    presence.Set("mapFile", "");
    presence.Set("characterName", "");
    RaiseSetPresence(zadDelegateTable::GetSocial(), presence);
}

void zadTitleScreen::Stop()
{
    zadDelegateTable::GetGlobal().Execute("OnStopSounds");
    // A process without sound (the headless tools and tests) has no audio service.
    const int32 sources = zad::cAudio != nullptr ? zad::cAudio->GetNumSources() : 0;
    for (int32 i = 0; i < sources; ++i) {
        zad::cAudio->StopSound(i);
    }
    if (Render_GetCommandList().IsRecording()) {
        Render_GetCommandList().FlushCommands();
    }
    zadPlatform::cInput->m_bWantMouseCapture = true;
    UI_SetCursorVisible(false);
}

void zadTitleScreen::Tick()
{
    zadPlatform::cInput->m_bWantMouseCapture = false;
    const int32 px = zadPlatform::cInput->m_iMouseX;
    const int32 py = zadPlatform::cInput->m_iMouseY;
    if (px != sTitle.lastPointerX && py != sTitle.lastPointerY) {
        sTitle.lastPointerX = px;
        sTitle.lastPointerY = py;
        sTitle.pointerActive = true;
    }
    UI_SetCursorVisible(sTitle.pointerActive);
    const bool menuOpen = zadGame::cMenuManager->IsMenuOpen();
    if (sTitle.noticeUp) {
        if (menuOpen) {
            sTitle.brightness = 0.5f;
        } else {
            sTitle.noticeUp = false;
        }
    } else {
        sTitle.brightness = std::fmin(sTitle.brightness + 1.0f / 60.0f, 1.0f);
    }
    sTitle.camera.Update();
    if (sTitle.camera.fraction >= 0.5f) {
        sTitle.wheelRotation.Update(0.0f);
    }
    if (!menuOpen) {
        if (sTitle.camera.fraction >= 1.0f && sTitle.pendingMenuClass != nullptr) {
            if (strcasecmp(sTitle.pendingMenuClass, "zadUIOptionMenuInstance") == 0) {
                UI_OpenOptionsMenu();
            } else {
                zadGame::cMenuManager->OpenMenu(sTitle.pendingMenuClass);
            }
            sTitle.phase |= TITLE_MENU_OPEN;
            sTitle.pendingMenuClass = nullptr;
        } else if ((sTitle.phase & TITLE_MENU_OPEN) != 0) {
            sTitle.phase &= ~uint32(TITLE_MENU_OPEN);
            sTitle.camera.FlyTo(kTitleWheelSpot);
            Title_PlaySound(kTitleSoundBack);
        }
    }
    for (zadTitleMonitor& monitor : sTitle.monitors) {
        monitor.Update(sTitle.camera, sTitle.pendingMenuClass != nullptr);
    }
    if (sTitle.current != nullptr && Title_Language() != sTitle.layoutLanguage) {
        Title_LayoutLabels();
    }
    if (sTitle.pending != nullptr && (sTitle.phase & TITLE_SPINNING) != 0 &&
        std::fabs(sTitle.discSpin[0].value) <= kTitlePi) {
        if (sTitle.historyLength > 0 && sTitle.history[sTitle.historyLength - 1] == sTitle.pending) {
            --sTitle.historyLength;
        } else if (sTitle.historyLength < int32(sizeof(sTitle.history) / sizeof(sTitle.history[0]))) {
            sTitle.history[sTitle.historyLength++] = sTitle.current;
        }
        sTitle.current = sTitle.pending;
        sTitle.selection = int8(sTitle.current->initialSelection);
        sTitle.pending = nullptr;
        Title_LayoutLabels();
    }
    Title_AdvancePhases();
    Title_Pick();
}

bool zadTitleScreen::ProcessInput(const zadInputEvent& event)
{
    if (sTitle.camera.IsMoving() || (sTitle.phase & TITLE_READY) == 0) {
        return false;
    }
    zadGameInstance& game = GameInstance();
    uint32 bits = 0;
    for (uint32 local : game.m_menuCommands) {
        bits |= local;
    }
    // Each bit is acted on once: the bits stay set until the end of the tic, and a key's release
    // or a pointer motion in the same tic would otherwise repeat the move.
    const auto consume = [&game](uint32 bit) {
        for (uint32& local : game.m_menuCommands) {
            local &= ~bit;
        }
    };
    if (event.type == IE_MOUSEDOWN && event.data1 == 1) {
        if (sTitle.selection >= 0 && sTitle.hovered) {
            return Title_ActivateSelection();
        }
        return false;
    }
    if (event.type != IE_MOUSEDOWN) {
        if ((bits & MENUCMD_ACTIVATE) != 0) {
            consume(MENUCMD_ACTIVATE);
            Title_GoBack();
        } else if (event.type == IE_JOYAXIS || event.type == IE_JOYBUTTONDOWN) {
            sTitle.lastPointerX = zadPlatform::cInput->m_iMouseX;
            sTitle.lastPointerY = zadPlatform::cInput->m_iMouseY;
            sTitle.pointerActive = false;
        }
    }
    if ((bits & MENUCMD_UP) != 0) {
        consume(MENUCMD_UP);
        Title_MoveSelection(true);
        return true;
    }
    if ((bits & MENUCMD_DOWN) != 0) {
        consume(MENUCMD_DOWN);
        Title_MoveSelection(false);
        return true;
    }
    if ((bits & MENUCMD_SELECT) != 0) {
        consume(MENUCMD_SELECT);
        return Title_ActivateSelection();
    }
    if ((bits & MENUCMD_BACK) != 0) {
        consume(MENUCMD_BACK);
        return Title_GoBack();
    }
    return false;
}

void zadTitleScreen::Draw()
{
    zadTitleFrame frame;
    frame.roomColour = Title_RoomColour();
    frame.brightness = sTitle.brightness;
    for (int32 i = 0; i < 6; ++i) {
        zadTitleDrawnDisc& disc = frame.discs[i];
        Title_DiscRect(i, disc.x, disc.y, disc.width, disc.height);
        disc.spinScale = std::fabs(std::cos(sTitle.discSpin[i].value * 0.5f));
        const int32 type = sTitle.current != nullptr ? sTitle.current->items[i].type : WHEEL_EMPTY;
        int32 look = 0;
        static const uint8 kHeading[4] = {255, 0, 0, 255};
        static const uint8 kSelected[4] = {0, 255, 255, 255};
        static const uint8 kOther[4] = {0, 64, 64, 255};
        const uint8* label = kOther;
        if (type == WHEEL_EMPTY) {
            look = 2;
        } else if (type == WHEEL_HEADING) {
            look = 3;
            label = kHeading;
        } else if (i == sTitle.selection) {
            look = 1;
            label = kSelected;
        }
        std::memcpy(disc.plate, kTitleDiscColours[look], 4);
        std::memcpy(disc.label, label, 4);
        disc.labelScale = sTitle.labelScale[i];
        disc.text = sTitleLabels[i];
    }
    // The user's name is drawn once the avatar has loaded; the avatar comes with the platform's
    // profile pictures, so nothing is shown yet.
    frame.showName = false;
    zadFont* labelFont = sTitleLabelFont;
    zadFont* nameFont = sTitleNameFont;
    Render_GetCommandList().Record([frame, labelFont, nameFont] { Title_DrawFrame(frame, labelFont, nameFont); });
}
