// The title screen state, its wheel and its room's moving parts, and the command
// "openmultiplayermenu".
#include "game/gameState/titleScreen.h"

#include "audio/audio.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/interpolants.h"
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
#include "game/menu/widgets/asyncImage.h"
#include "game/model/corvathMX.h"
#include "game/model/worldPass.h"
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
#include "renderer/renderView.h"
#include "renderer/textMesh.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "social/socialManager.h"
#include "ui/ui.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <strings.h>

// Runs the title room: a camera flies between fixed spots, a wheel of six discs offers the
// entries, and 2-D menus open where a flight ends. Input and console commands leave requests in
// one shared module (a pending wheel, a pending menu class), and the tic fulfils them once the
// animation allows it. A tic moves the camera and the springs first, then derives the view, then
// the matrices, and lets the pointer pick last, because these later steps read the earlier
// results. Drawing copies what the tic left into a scene that a recorded render command owns.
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

// The camera keeps the address of the spot it flies to, and Title_ShowMonitorsFor compares
// addresses. The spots must therefore live as long as the program, and a copy with equal numbers
// would not be recognised.
const zadTitleCameraSpot kTitleFlyIn = {zadVec3(197.0f, 908.0f, 97.0f), zadVec3(57.0f, 0.0f, 0.0f)};
const zadTitleCameraSpot kTitleWheelSpot = {zadVec3(131.0f, 200.0f, 121.0f), zadVec3(0.0f, 0.0f, 72.0f)};
const zadTitleCameraSpot kTitleSpotA = {zadVec3(-640.0f, 614.0f, 58.0f), zadVec3(-398.0f, -7.0f, 58.0f)};
const zadTitleCameraSpot kTitleSpotB = {zadVec3(453.0f, 401.0f, 91.0f), zadVec3(278.0f, 0.0f, 91.0f)};

// Declared ahead because the wheels point at each other: the main wheel names three wheels that
// are defined after it. The tables hold just addresses, so the order of the definitions doesn't
// matter.
extern const zadWheelMenu kTitleMainWheel;
extern const zadWheelMenu kTitleStartWheel;
extern const zadWheelMenu kTitleExtrasWheel;
extern const zadWheelMenu kTitleExitWheel;
extern const zadWheelMenu kTitleSkillWheel;

constexpr zadWheelItem kTitleEmpty = {"", WHEEL_EMPTY, nullptr, nullptr, nullptr, nullptr};
// Carries no submenu: Title_GoBack takes the wheel to return to from the history, so the same item
// serves in different wheels.
constexpr zadWheelItem kTitleBack = {"$wheel_back", WHEEL_BACK, nullptr, nullptr, nullptr, nullptr};

// Six items, top disc first, then the disc selected when the wheel comes up. An item with a camera
// spot opens its menu class after the flight; an item with a submenu makes the wheel spin to the
// next list.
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
// The initial selection 1 passes over the heading on disc 0. The multiplayer item has neither spot
// nor class: its command checks the permissions first and starts the flight itself.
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
// The initial selection is 2, the back item, so pressing select a second time without moving
// returns to the main wheel and does not quit.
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
// Each difficulty item runs its "seta" command when it is activated, before the flight to the
// level selection starts. The value is the disc's index less one: disc 2, the initial selection,
// sets "1".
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

// Lives outside the state object and is not reset by Stop, so a later Start finds the wheel, the
// selection and the history as they were left.
zadTitleModule sTitle;
zadStr sTitleLabels[6];
zadFont* sTitleLabelFont = nullptr;
zadFont* sTitleNameFont = nullptr;
// The signed-in user's picture, asked for at each start and released at the stop.
zadSharedPtr<zadAsyncSocialProfileImage> sTitleAvatar;
// Ticks since the picture was last asked for while the platform has not given it.
int32 sTitleAvatarAsked = 0;

// The platform's picture of the signed-in user into sTitleAvatar, when it has one by now.
void Title_TakeAvatar()
{
    if (!sTitleAvatar.IsValid() || sTitleAvatar->m_bActive || zad::cSocialSignIn == nullptr) {
        return;
    }
    zadArray<uint8> pixels;
    int32 w = 0;
    int32 h = 0;
    if (zad::cSocialSignIn->GetUserAvatar(pixels, w, h)) {
        (void)sTitleAvatar->SetPixels(pixels.Data(), w, h, 0);
    }
}

// g_language as the labels were laid out for: 0-4, anything else counts as 0.
int32 Title_Language()
{
    const int32 language = g_language.GetInt();
    return language >= 0 && language <= 4 ? language : 0;
}

void Title_PlaySound(int32 ref)
{
    // Processes without the sound-shader service (tools, benchmarks) play nothing.
    if (zadGame::cSFX != nullptr) {
        zadGame::cSFX->PlaySound(ref, 1.0f, nullptr, nullptr, 0, 1.0f);
    }
}

void Title_ShowMonitorsFor(const zadTitleCameraSpot* spot)
{
    // Each of the two spots has a monitor of its own, and showing one hides the other. For another
    // spot, such as the wheel's, both stay as they are, so a monitor remains visible on the flight
    // back.
    if (spot == &kTitleSpotA) {
        sTitle.monitors[0].hidden = false;
        sTitle.monitors[1].hidden = true;
    } else if (spot == &kTitleSpotB) {
        sTitle.monitors[0].hidden = true;
        sTitle.monitors[1].hidden = false;
    }
}

// Starts the flight and leaves the class name behind; zadTitleScreen::Tick opens the menu when the
// camera has arrived. The pointer is kept and not the text, so menuClass must stay valid until
// then.
void Title_FlyToMenu(const zadTitleCameraSpot& spot, const char* menuClass)
{
    sTitle.pendingMenuClass = menuClass;
    sTitle.camera.FlyTo(spot);
    Title_PlaySound(kTitleSoundToMenu);
    Title_ShowMonitorsFor(&spot);
}

void Title_LayoutLabelMatrices();

void Title_LayoutLabels()
{
    ZAD_ASSERT_MSG(sTitle.current != nullptr, "g_pCurrentMenuList");
    if (sTitle.current == nullptr) {
        return;
    }
    // Translates and measures the six labels of the current wheel. It has to run again after a
    // change of wheel or language, and needs the label font loaded: without a font the width
    // counts as 0 and the scale is 1.
    for (int32 i = 0; i < 6; ++i) {
        const char* key = sTitle.current->items[i].label;
        sTitleLabels[i] = key != nullptr ? zadTranslation::Translate(key) : zadStr();
        const float width =
            sTitleLabelFont != nullptr ? sTitleLabelFont->StringWidth(sTitleLabels[i].c_str(), 1.0f, 0) : 0.0f;
        sTitle.labelScale[i] = Title_LabelScale(width);
    }
    // Remembered so that the tic can notice a change of language and lay the labels out again.
    sTitle.layoutLanguage = Title_Language();
    Title_LayoutLabelMatrices();
}

// First step of a change of wheel; the caller has already set the pending wheel. Clearing
// TITLE_READY makes ProcessInput refuse keys and clicks until Title_AdvancePhases has brought the
// wheel back to rest.
void Title_StartLeaving()
{
    sTitle.phase = (sTitle.phase & ~uint32(TITLE_READY)) | TITLE_LEAVING;
    zadTitleSpring& s = sTitle.wheelSpacing;
    // The spring starts at rest at 35, the normal spacing. Its target step is positive while the
    // goal passed by Title_AdvancePhases is 8, so the first update clamps the target from 35
    // straight down to 8.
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

// Carries a change of wheel through leaving, spinning and returning to ready. The blocks are
// separate tests and not alternatives, so a phase set by one block gets its first update in the
// next block on the same tic.
void Title_AdvancePhases()
{
    if ((sTitle.phase & TITLE_LEAVING) != 0) {
        // Updated before the speed is tested: Title_StartLeaving sets the velocity to 0, and a
        // test made first would end the phase at once. The first update gives a velocity of about
        // -10.4 and a spacing of about 24.6.
        sTitle.wheelSpacing.Update(8.0f);
        // TITLE_LEAVING stays set during the spin so that the spacing goes on settling. The test
        // for TITLE_SPINNING keeps the discs from being started again on each of those tics.
        if ((sTitle.phase & TITLE_SPINNING) == 0 && std::fabs(sTitle.wheelSpacing.velocity) <= 0.5f) {
            sTitle.phase |= TITLE_SPINNING;
            for (zadTitleSpring& spin : sTitle.discSpin) {
                const float d = zadMath::SysRandCanonical() < 0.5f ? -1.0f : 1.0f;
                spin.damping = 0.25f;
                spin.stiffnessUp = 40.0f;
                spin.stiffnessDown = 40.0f;
                spin.velocity = 0.0f;
                // A whole turn away looks the same as no turn, so the discs start without a jump.
                // The target then moves by 12 degrees a tic toward 0, which takes about 30 tics;
                // the random sign gives each disc its own direction.
                spin.value = spin.target = spin.goal = -2.0f * kTitlePi * d;
                spin.targetStep = 0.20943952f * d;
            }
        }
    }
    if ((sTitle.phase & TITLE_SPINNING) != 0) {
        // One disc that is still more than 0.001 radians from 0 keeps the phase going for the
        // whole wheel.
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
            // Value and target restart at 8. With the goal of 27 given below the spring pulls
            // toward 8 + 27 = 35, the spacing the wheel has when it is ready.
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

// The pointer's ray through the title view picks the nearest disc it crosses.
void Title_Pick()
{
    // Without a moving pointer the keys own the selection. During a flight or under an open menu
    // nothing is picked either.
    if (sTitle.camera.IsMoving() || (sTitle.phase & TITLE_MENU_OPEN) != 0 || !sTitle.pointerActive) {
        return;
    }
    // The segment begins at the camera and follows the unprojected vector for 10000 times its
    // length, so it reaches through the whole room.
    zadVec3 point;
    Render_UnprojectTitleView(point, zadVec3(float(zadPlatform::cInput->m_iMouseX),
                                             float(zadPlatform::cInput->m_iMouseY), 0.9f));
    const zadVec3 start = sTitle.camera.position;
    const zadVec3 end = start + point * 10000.0f;
    // A miss clears hovered but keeps the selection: keys can go on from the last disc, while a
    // click beside the discs activates nothing.
    sTitle.hovered = false;
    float fraction = 1.0f;
    const int32 disc = Title_DiscOnSegment(start, end, &fraction);
    if (disc >= 0) {
        // Headings and empty discs can be picked too. Title_Activate does nothing for them, and
        // Draw does not highlight them.
        sTitle.selection = int8(disc);
        sTitle.hovered = true;
    }
}

bool Title_ActivateSelection()
{
    if (sTitle.selection < 0 || sTitle.current == nullptr) {
        return false;
    }
    // The sound follows only an activation that reported success. Items of type WHEEL_COMMAND
    // report false after running their command and so stay without it.
    if (!Title_Activate(sTitle.selection)) {
        return false;
    }
    zadStr sound("sounds/generic/compsel.wav");
    if (zad::cAudio != nullptr) {
        zad::cAudio->PlaySound(sound, zadVec3(0.0f, 0.0f, 0.0f), snd_volume.GetFloat() * 0.5f, 0.0f, 0.0f, 0.0f, 1);
    }
    return true;
}

// ---- the room ---------------------------------------------------------------------------------------

enum zadTitleModelRole : int32 {
    TITLE_MODEL_ROOM,
    TITLE_MODEL_TV,
    TITLE_MODEL_TOP,
    TITLE_MODEL_BOTTOM,
    TITLE_MODEL_DISC,
    TITLE_MODEL_DISC_SELECTED,
    TITLE_MODEL_DISC_EMPTY,
    TITLE_MODEL_DISC_HEADING,
    TITLE_MODEL_MONITOR,
    TITLE_MODEL_COUNT
};

// Indexed by zadTitleModelRole: a role added or moved there needs its file at the same place here.
const char* const kTitleModelFiles[TITLE_MODEL_COUNT] = {
    "models/menuroom.mx",    "models/Menutv.mx",
    "models/mtop.mx",        "models/mbot.mx",
    "models/disc_custom.mx", "models/disc_custom_highlight.mx",
    "models/disc_custom_disabled.mx", "models/disc_custom_static.mx",
    "models/vdu.mx",
};

// Filled by Start and released by Stop. Each drawn frame holds references of its own, so a release
// here does not take a model from a frame still waiting to be drawn.
zadRenderResourceRef<zadCorvathMXRenderResource> sTitleModels[TITLE_MODEL_COUNT];

// The matrices the tic leaves (world space) and their interpolants, which draw them smoothly
// between tics: the view's world-to-camera matrix, the top and bottom pieces, the monitors and the
// discs' world matrices. The labels' matrices (disc space) change only with a layout.
struct zadTitleRoomMatrices {
    zadMatrix view;
    zadMatrix top;
    zadMatrix bottom;
    zadMatrix monitors[2];
    zadMatrix discs[6];
    zadMatrix labels[6];
};
zadTitleRoomMatrices sTitleRoom;
zadInterpolant<zadMatrix> sTitleViewInterp;
zadInterpolant<zadMatrix> sTitleTopInterp;
zadInterpolant<zadMatrix> sTitleBottomInterp;
zadInterpolant<zadMatrix> sTitleMonitorInterp[2];
zadInterpolant<zadMatrix> sTitleDiscInterp[6];

// The list that linking and unlinking walk. An interpolant added above must be entered here and
// also be given its source matrix in Title_LinkInterpolants.
zadInterpolant<zadMatrix>* const kTitleInterpolants[] = {
    &sTitleViewInterp,       &sTitleTopInterp,     &sTitleBottomInterp,  &sTitleMonitorInterp[0],
    &sTitleMonitorInterp[1], &sTitleDiscInterp[0], &sTitleDiscInterp[1], &sTitleDiscInterp[2],
    &sTitleDiscInterp[3],    &sTitleDiscInterp[4], &sTitleDiscInterp[5],
};

void Title_LinkInterpolants()
{
    // The interpolants refer to the matrices in sTitleRoom by address, so Title_UpdateMatrices has
    // to write into those same objects and must not replace them with others.
    sTitleViewInterp.m_pRefValue = &sTitleRoom.view;
    sTitleTopInterp.m_pRefValue = &sTitleRoom.top;
    sTitleBottomInterp.m_pRefValue = &sTitleRoom.bottom;
    for (int32 i = 0; i < 2; ++i) {
        sTitleMonitorInterp[i].m_pRefValue = &sTitleRoom.monitors[i];
    }
    for (int32 i = 0; i < 6; ++i) {
        sTitleDiscInterp[i].m_pRefValue = &sTitleRoom.discs[i];
    }
    zadInterpolantManagerLocal& manager = InterpolantManagerLocal();
    for (zadInterpolant<zadMatrix>* interp : kTitleInterpolants) {
        // A node leaves its list before it is added, so that linking again does not enter it
        // twice.
        interp->m_node.Remove();
        interp->Reset();
        interp->m_node.Add(manager.m_interpolants);
    }
}

void Title_UnlinkInterpolants()
{
    for (zadInterpolant<zadMatrix>* interp : kTitleInterpolants) {
        interp->m_node.Remove();
    }
}

// The matrix to draw: the interpolated one while linked, else the live one.
const zadMatrix& Title_Drawn(const zadInterpolant<zadMatrix>& interp, const zadMatrix& live)
{
    return !interp.m_node.IsEmpty() ? interp.GetCurrent() : live;
}

// Local matrix of a wheel part: identity with the translation, turned about x by the wheel's
// rotation (the translation too), then moved out to the wheel's axis.
zadMatrix Title_WheelPart(const zadVec3& translation, float rotation)
{
    zadMatrix m;
    m.m[3][0] = translation.x;
    m.m[3][1] = translation.y;
    m.m[3][2] = translation.z;
    m.RotateX(rotation);
    // Added after the turn, so these two offsets are not rotated: they place the axis the whole
    // wheel turns about at y = -218, z = 290.
    m.m[3][1] += -218.0f;
    m.m[3][2] += 290.0f;
    return m;
}

// The title view from the camera: origin, rotation toward the look-at point, the projection for
// the window's aspect, matrices and frustum.
void Title_SetupView()
{
    zadRenderView& view = Render_GetTitleView();
    const zadTitleCamera& camera = sTitle.camera;
    view.m_origin = camera.position;
    zadVec3 d = camera.lookAt - camera.position;
    const float lengthSquared = d.x * d.x + d.y * d.y + d.z * d.z;
    // Camera and look-at point may coincide; the direction then stays zero and no inverse root of
    // 0 is taken.
    if (lengthSquared > 0.0f) {
        d = d * zadMath::InvSqrt(lengthSquared);
    }
    // The angle is measured from the +y axis toward +x, so looking along +y gives 0. Looking
    // straight up or down leaves no horizontal part, and the yaw is then set to 0.
    const float yaw = d.x == 0.0f && d.y == 0.0f ? 0.0f : std::atan2(d.x, d.y);
    const float horizontal = std::sqrt(d.x * d.x + d.y * d.y);
    const float pitch =
        horizontal != 0.0f ? std::atan2(d.z, horizontal) : (d.z > 0.0f ? kTitlePi * 0.5f : -kTitlePi * 0.5f);
    // Half angles, as quaternions need them. The four products below combine a turn about x by the
    // negated pitch with a turn about z by the yaw.
    const float hp = -pitch * 0.5f;
    const float hy = yaw * 0.5f;
    zadQuat q;
    q.x = std::sin(hp) * std::cos(hy);
    q.y = -std::sin(hp) * std::sin(hy);
    q.z = std::cos(hp) * std::sin(hy);
    q.w = std::cos(hp) * std::cos(hy);
    // The product has length 1 apart from rounding; dividing by the length removes that error.
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length > 0.0f) {
        q.x /= length;
        q.y /= length;
        q.z /= length;
        q.w /= length;
    }
    view.m_rotation = q;
    // A window without a size counts as 1 by 1, so the aspect ratio does not divide by 0.
    const int32 width = zadPlatform::cApp->m_width > 0 ? zadPlatform::cApp->m_width : 1;
    const int32 height = zadPlatform::cApp->m_height > 0 ? zadPlatform::cApp->m_height : 1;
    view.SetViewport(width, height);
    view.SetFov(65.7f);
    view.SetupProjection();
    view.SetupViewMatrix();
    view.UpdateFrustum();
}

// Derives the room's matrices from the springs and monitors. Title_SetupView must have run before
// it in the tic, because the view matrix is copied from the title view.
void Title_UpdateMatrices()
{
    const float r = sTitle.wheelRotation.value;
    const float s = sTitle.wheelSpacing.value;
    sTitleRoom.view = Render_GetTitleView().m_matrices.view;
    sTitleRoom.top = Title_WheelPart(zadVec3(0.0f, 60.0f, -70.0f), r);
    sTitleRoom.bottom = Title_WheelPart(zadVec3(0.0f, 118.0f, s - 290.0f), r);
    for (int32 i = 0; i < 6; ++i) {
        // At the rest spacing of 35 the discs lie 28 apart: disc 5 at -290, disc 0 at 5 * 28 - 290
        // = -150. At a spacing of 16 the step grows to 28 + 19 * 0.175 = 31.325 and disc 5 sinks
        // by 19, so the gaps open while the discs spin.
        const float z = float(5 - i) * (28.0f - (s - 35.0f) * 0.175f) - 290.0f + (s - 35.0f);
        zadMatrix spin;
        spin.RotateZ(sTitle.discSpin[i].value);
        // The translation is in row 3, so the left factor applies first: the disc turns about its
        // own axis and is then put on the wheel. In the other order it would swing around the
        // room's z axis.
        sTitleRoom.discs[i] = spin * Title_WheelPart(zadVec3(0.0f, 148.0f, z), r);
    }
    for (int32 i = 0; i < 2; ++i) {
        const zadTitleMonitor& monitor = sTitle.monitors[i];
        zadMatrix m;
        m.RotateZ(monitor.angle * kTitlePi / 180.0f);
        m.m[3][0] = monitor.position.x;
        m.m[3][1] = monitor.position.y;
        m.m[3][2] = monitor.position.z;
        sTitleRoom.monitors[i] = m;
    }
}

void Title_LayoutLabelMatrices()
{
    for (int32 i = 0; i < 6; ++i) {
        // Scale first, then the turns, then the offset, which therefore stays in the disc's own
        // units. A label of scale 0.5 is drawn at 0.2 and sits 6 units up instead of 12.
        const float c = sTitle.labelScale[i];
        zadMatrix m;
        m.m[0][0] = m.m[1][1] = m.m[2][2] = 0.4f * c;
        m.RotateZ(kTitlePi);
        m.RotateX(1.57f);
        m.m[3][0] += 1.0f;
        // One unit outside the disc's half width of 66, so that the text does not lie in the
        // disc's surface and fight with it in the depth test.
        m.m[3][1] += 67.0f;
        m.m[3][2] += 12.0f * c;
        sTitleRoom.labels[i] = m;
    }
}

// What one frame draws, copied from the tic's state (the render side reads nothing live).
struct zadTitleScene {
    // Held by the render command through a shared pointer. The fonts are plain pointers, whereas
    // the models are counted references, so the scene keeps its models alive until it has been
    // drawn.
    zadRenderView view;
    zadMatrix viewMatrix;
    zadRenderResourceRef<zadCorvathMXRenderResource> models[TITLE_MODEL_COUNT];
    zadMatrix top;
    zadMatrix bottom;
    zadMatrix monitors[2];
    bool monitorShown[2] = {false, false};
    zadMatrix discs[6];
    int32 discModel[6] = {};
    zadMatrix labels[6];
    uint8 labelColour[6][4] = {};
    zadStr labelText[6];
    float roomColour = 1.0f;
    float brightness = 1.0f;
    zadFont* labelFont = nullptr;
    zadStr userName;
    zadFont* nameFont = nullptr;
    bool showName = false;
    // The virtual screen's width for the name and the avatar (1080 high).
    float virtualWidth = 1440.0f;
    // The avatar's quad follows as a command of its own, still blended.
    bool avatarFollows = false;
};

// The labels' quads, kept by the render side between frames.
zadTextMesh sTitleLabelMeshes[6];

// Draws the texture groups of one pass (translucent or not) with the model-view set.
void Title_DrawSurfaces(const zadCorvathMXRenderResource& model, bool translucent)
{
    // Expects the shader, the model-view matrix and the ambient colour to be set already; it binds
    // just the texture of each group.
    model.ForEachTexturedSurface(translucent, [](const zadCorvathMXTextureGroup& texGroup, zadRHIBuffer* vertices,
                                                 zadRHIBuffer* indices) {
        texGroup.m_texture->Bind();
        zadRHI::cState->DrawIndexedVertexBuffer(RPT_TRIANGLES, vertices, indices, kLevelVertexFormat, 4,
                                                int32(texGroup.m_dwIndexCount), int32(texGroup.m_dwFirstIndex));
    });
}

void Title_DrawModel(zadRHIShader* program, const zadCorvathMXRenderResource* model, const zadMatrix& matrix,
                     const zadMatrix& viewMatrix, float colour)
{
    // A model that has not finished loading is left out of the frame, and the rest of the room is
    // still drawn.
    if (model == nullptr || !model->IsReady()) {
        return;
    }
    const float ambient[4] = {colour, colour, colour, 1.0f};
    program->SetUniformVec4("uAmbientColor", ambient);
    Render_LoadModelViewMatrix(matrix * viewMatrix);
    // Opaque surfaces go first, so that translucent ones of the same model blend over what is
    // already there.
    Title_DrawSurfaces(*model, false);
    Title_DrawSurfaces(*model, true);
}

// The avatar's and the name's opacity: full while the room is lit, fading as it darkens.
uint8 Title_AvatarAlpha(float roomColour)
{
    return uint8(std::lround(std::fmin(std::fmax(roomColour, 0.0f), 1.0f) * 255.0f));
}

void Title_DrawScene(const zadTitleScene& scene)
{
    zadRHIState& state = *zadRHI::cState;
    zadRHIShader* program = GetLevelProgram();
    // Without the level shader or the view's buffer the room is skipped, but the fade and the name
    // below are still drawn.
    if (program != nullptr && Render_GetRenderViewBuffer() != nullptr) {
        // The view's block, then the room at the room colour, the shown monitors at full colour
        // and the discs. The title draws first in the frame, on the frame's cleared depth.
        zadRenderView view;
        view.Assign(scene.view);
        view.UploadUniforms();
        Render_LoadProjectionMatrix(view.m_matrices.projection);
        state.EnableCull(false);
        state.EnableBlend(false);
        state.EnableDepthTest(true);
        state.SetDepthMask(1);
        state.SetDepthFunc(0);
        program->Bind();
        const float additive[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        program->SetUniformVec4("uAdditiveColor", additive);
        const float f = scene.roomColour;
        const zadMatrix& v = scene.viewMatrix;
        const zadMatrix identity;
        Title_DrawModel(program, scene.models[TITLE_MODEL_ROOM].Get(), identity, v, f);
        Title_DrawModel(program, scene.models[TITLE_MODEL_TV].Get(), identity, v, f);
        Title_DrawModel(program, scene.models[TITLE_MODEL_TOP].Get(), scene.top, v, f);
        Title_DrawModel(program, scene.models[TITLE_MODEL_BOTTOM].Get(), scene.bottom, v, f);
        for (int32 i = 0; i < 2; ++i) {
            if (scene.monitorShown[i]) {
                // The monitors stay at full colour while the rest of the room darkens with the
                // camera's distance from the wheel.
                Title_DrawModel(program, scene.models[TITLE_MODEL_MONITOR].Get(), scene.monitors[i], v, 1.0f);
            }
        }
        for (int32 i = 0; i < 6; ++i) {
            Title_DrawModel(program, scene.models[scene.discModel[i]].Get(), scene.discs[i], v, f);
        }
        // The labels on the discs' fronts: depth-tested against the room, blended, not written.
        state.SetDepthMask(0);
        state.EnableBlend(true);
        state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA);
        if (zadRHI::cShaders != nullptr) {
            zadRHI::cShaders->BindDefaultShader();
        }
        // Each label keeps its quads in buffers of its own, uploaded again only when its text or
        // colour changes.
        for (int32 i = 0; i < 6; ++i) {
            zadTextMesh& label = sTitleLabelMeshes[i];
            label.Set(scene.labelFont, scene.labelText[i].c_str(), 1.0f, true, scene.labelColour[i],
                      scene.labelColour[i]);
            if (label.GetQuadCount() > 0) {
                // From label to disc, from disc to world, from world to camera. The label thus
                // follows its disc's spin and the wheel's turn without a new layout.
                Render_LoadModelViewMatrix(scene.labels[i] * scene.discs[i] * v);
                label.Draw();
            }
        }
        // Undoes the label pass: depth writes go back on for later drawing, and the depth test
        // goes off for the flat overlays that follow.
        state.SetDepthMask(1);
        state.EnableDepthTest(false);
    }
    if (zadRHI::cShaders != nullptr) {
        zadRHI::cShaders->BindDefaultShader();
    }
    state.EnableBlend(true);
    state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA);
    Render_SetOrthoToViewport();
    // A black cover over the room: the notice's brightness of 0.5 gives a fade of 0.5. The name
    // and the avatar come after it and dim by the room colour instead.
    if (scene.brightness < 1.0f) {
        Render_DrawScreenFade(1.0f - scene.brightness);
    }
    if (scene.showName && scene.nameFont != nullptr) {
        const float W = scene.virtualWidth;
        Render_SetOrtho(0.0f, 0.0f, W, 1080.0f);
        const uint8 a = Title_AvatarAlpha(scene.roomColour);
        const uint8 white[4] = {255, 255, 255, a};
        const uint8 black[4] = {0, 0, 0, a};
        // The text is set from its right end, 20 units left of the 64-unit avatar. On a virtual
        // screen 1920 wide the avatar begins at 1776 - 64 = 1712 and the name ends at 1692.
        const float width = scene.nameFont->StringWidth(scene.userName.c_str(), 1.0f, 0);
        scene.nameFont->DrawStringShadowed(scene.userName.c_str(), W * 0.925f - 64.0f - width - 20.0f,
                                           1080.0f * 0.925f - 32.0f, 1.0f, false, 1.0f, 1.0f, white, white, black,
                                           black);
    }
    // With an avatar to follow, blending stays on for its quad, and the last command recorded by
    // Draw turns it off.
    if (!scene.avatarFollows) {
        state.EnableBlend(false);
    }
}

void Title_OpenMultiplayerMenu_f()
{
    // A console command can come in any game state, but the camera and the menus it uses belong to
    // the title screen.
    if (GameInstance().m_gameState != GS_TITLE) {
        return;
    }
    zadStr message;
    if (zad::cSocialSignIn->CheckMultiplayerPermissions(message, false)) {
        Title_FlyToMenu(kTitleSpotA, "zadUIMultiplayerInstance");
        return;
    }
    // A refusal with a text brings up a notice, and the tic dims the room while that is open.
    // TITLE_MENU_OPEN is not set, so closing the notice starts no flight. A refusal without a text
    // does nothing here.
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
    // The clamp depends on the sign of the step. A positive step with a goal below the target
    // makes the target jump to the goal at once, which is how the leaving wheel gets its sudden
    // pull.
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

// Starts from wherever the camera is now, so a flight can begin in the middle of another without a
// jump. The spot is kept by address and must outlive the flight.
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
    // The blend always works from the saved start toward the destination and does not add to the
    // last position, so rounding does not build up over the flight.
    if (destination != nullptr) {
        const float w = zadMath::HermiteBlend(0.9f, 0.05f, fraction);
        position = startPosition + (destination->position - startPosition) * w;
        lookAt = startLookAt + (destination->lookAt - startLookAt) * w;
    }
    // Already false on the tic of arrival, so the steps after this update in the same tic can
    // treat the camera as resting.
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
    // With a menu pending the monitor swings from A to B during the last 30 percent of the flight,
    // as the camera arrives. On the way back it starts at B, and the factor of -1 takes it to A
    // within the first 30 percent. The first monitor turns from -41.3 to 23 degrees and back.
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
    // Replaces the whole module, so no flight, wheel or history survives. The monitors' end
    // positions are set afterwards, as the assignment would overwrite them, and both monitors
    // begin at A, their place while the wheel is in view.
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
    // Brightness of the room from the camera's distance to the wheel spot, measured in lengths of
    // the current flight. At the wheel it is 1. Flying out to a menu the ratio passes 0.75 and
    // stays capped there, so the room keeps a quarter of its light.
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
    // Labels up to 240 wide keep their size, and wider ones shrink to exactly 240: a width of 480
    // gives 0.5.
    return width > 240.0f ? 240.0f / width : 1.0f;
}

const zadMatrix& Title_DiscMatrix(int32 disc)
{
    // An index outside 0 to 5 gives disc 0, so the reference is valid for any argument.
    return sTitleRoom.discs[disc >= 0 && disc < 6 ? disc : 0];
}

const zadMatrix& Title_LabelMatrix(int32 disc)
{
    return sTitleRoom.labels[disc >= 0 && disc < 6 ? disc : 0];
}

const zadMatrix& Title_TopMatrix()
{
    return sTitleRoom.top;
}

const zadMatrix& Title_BottomMatrix()
{
    return sTitleRoom.bottom;
}

const zadMatrix& Title_MonitorMatrix(int32 monitor)
{
    return sTitleRoom.monitors[monitor == 1 ? 1 : 0];
}

zadBBox Title_DiscBounds()
{
    const zadCorvathMXRenderResource* disc = sTitleModels[TITLE_MODEL_DISC].Get();
    // A loaded model gives its own bounds. Otherwise the fixed box below lets the discs be picked
    // before the model is ready, or where none is loaded.
    if (disc != nullptr && disc->IsReady()) {
        return disc->GetBounds();
    }
    // data/models/disc_custom.obj: a flat octagon 132 units across and 26 thick.
    return zadBBox(zadVec3(-66.0f, -66.0f, -13.0f), zadVec3(66.0f, 66.0f, 13.0f));
}

int32 Title_DiscOnSegment(const zadVec3& start, const zadVec3& end, float* fraction)
{
    // Tests the segment against the six discs as the last Title_UpdateMatrices left them. Returns
    // -1 and a fraction of 1 when nothing is crossed.
    const zadBBox bounds = Title_DiscBounds();
    int32 picked = -1;
    float best = 1.0f;
    for (int32 i = 0; i < 6; ++i) {
        zadOrientedBox box;
        box.FromBBox(bounds);
        box.Transform(sTitleRoom.discs[i]);
        float hit = 1.0f;
        bool crossed = false;
        for (int32 face = 0; face < zadOrientedBox::NUM_FACES; ++face) {
            // The call stands left of the "or" so that it runs for each face. The other way round
            // the first crossed face would end the tests, and a nearer crossing on a later face
            // would be missed.
            crossed = box.SegmentCrossesFace(face, start, end, &hit, 0.0f) || crossed;
        }
        // The nearest disc wins; a later one only when strictly nearer.
        if (crossed && hit < best) {
            picked = i;
            best = hit;
        }
    }
    if (fraction != nullptr) {
        *fraction = best;
    }
    return picked;
}

// ---- moves ------------------------------------------------------------------------------------------

bool Title_MoveSelection(bool up)
{
    if (sTitle.camera.IsMoving() || (sTitle.phase & TITLE_MENU_OPEN) != 0 || sTitle.current == nullptr) {
        return false;
    }
    const int32 start = sTitle.selection < 0 ? 0 : sTitle.selection;
    int32 index = start;
    // Wraps around the six discs and passes over headings and empty ones. On the start wheel,
    // moving up from disc 1 skips the heading at 0 and the empty disc 5 and lands on 4, the back
    // item. Six steps at most lead back to the start if no disc can be selected.
    for (int32 step = 0; step < 6; ++step) {
        index = up ? (index == 0 ? 5 : index - 1) : (index == 5 ? 0 : index + 1);
        const int32 type = sTitle.current->items[index].type;
        if (type != WHEEL_EMPTY && type != WHEEL_HEADING) {
            break;
        }
    }
    sTitle.selection = int8(index);
    // The only selectable disc may be the one already selected; the move then counts as handled
    // but makes no sound.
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
    // The entry is read but not removed. The tic takes it off when the wheels are really
    // exchanged, and recognises the way back by this same pointer. On the first wheel the history
    // is empty and the result is false.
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
    // Set before the command runs: "openmultiplayermenu" stores a menu class of its own, and this
    // assignment would wipe it out if it came later. For items without a class it clears what an
    // earlier activation left.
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
        // Also reached by the multiplayer item, which has no spot because its command takes care
        // of the flight.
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
    // The command objects are static and belong to the program, so a second call must not register
    // them again.
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    // Declared here, inside the function. The signatures have to match the definitions in the
    // other sources, or the program does not link.
    void SignIn_RegisterCommands();
    void Credits_RegisterCommands();
    SignIn_RegisterCommands();
    Credits_RegisterCommands();
    Demo_RegisterCommands();
    Cmd_Register(&sTitleOpenMultiplayer, "openmultiplayermenu", Title_OpenMultiplayerMenu_f);
}

void zadTitleScreen::Start()
{
    // Only a module that has never been started is reset. A return from a level or from the
    // credits keeps the wheel the player had left.
    if ((sTitle.phase & TITLE_STARTED) == 0 && sTitle.current == nullptr) {
        Title_ResetModule();
    }
    Title_PlaySound(kTitleSoundEnter);
    if (zadPlatform::cInput->IsControllerActive(-1)) {
        UI_SetCursorVisible(false);
        zadPlatform::cInput->ReadMouseDelta();
    }
    // The pointer picks discs once the player moves it. The screens before this one capture it,
    // and the platform leaves a pointer it lets go in the window's middle, over the wheel: that
    // release comes after this Start and is no move of the player's, so the middle counts as
    // where the pointer rests.
    sTitle.pointerActive = false;
    sTitle.hovered = false;
    sTitle.lastPointerX = zadPlatform::cApp->m_width / 2;
    sTitle.lastPointerY = zadPlatform::cApp->m_height / 2;
    zadPlatform::cInput->m_bWantMouseCapture = false;
    // Starts black; the tic adds 1/60 each time, so the room is fully lit after about a second.
    sTitle.brightness = 0.0f;
    sTitle.pendingMenuClass = nullptr;
    sTitle.monitors[0].hidden = true;
    sTitle.monitors[1].hidden = true;
    sTitleLabelFont = zadFont::GetTrueTypeFont("fonts/hinted-ArgentumSans-ExtraBold.ttf", 36.0f, false, 1);
    sTitleNameFont = zadFont::GetTrueTypeFont("fonts/Infinium Guardian.ttf", 14.0f, false, 1);
    // The first start alone builds the wheel. Later ones reuse the current list, the selection and
    // the labels, and the tic lays the labels out again if the language has changed.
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
        // Half a turn away from its resting angle. The tic turns the wheel up to 0 during the
        // second half of the flight, the target moving 4 degrees a tic and arriving after about
        // 45.
        r.value = r.target = r.goal = -kTitlePi;
        sTitle.wheelSpacing.Set(35.0f);
        sTitle.current = &kTitleMainWheel;
        sTitle.selection = 0;
        // Needs the label font loaded and the current wheel set, both done above.
        Title_LayoutLabels();
    }
    // An assignment and not an added bit: a menu or a change of wheel that was under way when the
    // screen stopped must not go on blocking the input.
    sTitle.phase = TITLE_READY | TITLE_STARTED;
    // Must come before the flights below, since FlyTo takes the camera's present position as its
    // start.
    sTitle.camera.PlaceAtFlyInSpot();
    // The room's models, each replacing the one of the last start (a process without a graphics
    // device, the headless tools and tests, loads none).
    if (zadRHI::IsContextUp()) {
        for (int32 i = 0; i < TITLE_MODEL_COUNT; ++i) {
            sTitleModels[i].Assign(new zadCorvathMXRenderResource(zadStr(kTitleModelFiles[i])));
            sTitleModels[i]->BeginInitResource();
        }
        if (Render_GetCommandList().IsRecording()) {
            Render_GetCommandList().FlushCommands();
        }
    }
    const int32 net = zad::cNetworkState->GetState();
    // A running session goes straight to the lobby. Failing that, a level just finished shows its
    // intermission, and the flag is cleared so that the next start goes to the wheel. In each case
    // the menu opens only when the flight ends.
    if (net == NETSTATE_HOSTING || net == NETSTATE_JOINED) {
        Title_FlyToMenu(kTitleSpotA, "zadUILobbyInstance");
    } else if (SPLevelStats().bShowIntermission) {
        SPLevelStats().bShowIntermission = false;
        Title_FlyToMenu(kTitleSpotA, "zadUIIntermissionInstance");
    } else {
        sTitle.camera.FlyTo(kTitleWheelSpot);
    }
    // A new picture of the signed-in user for each start: the platform is asked without waiting,
    // and the ticks take the picture once it has come.
    zadAsyncSocialProfileImage::Create(sTitleAvatar);
    sTitleAvatarAsked = 0;
    Title_TakeAvatar();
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
    // The view comes first because the matrices copy it, and the interpolants are linked last,
    // when the matrices they refer to hold this start's values.
    Title_SetupView();
    Title_UpdateMatrices();
    Title_LinkInterpolants();
}

void zadTitleScreen::Stop()
{
    // Once unlinked, Title_Drawn falls back to the live matrices.
    Title_UnlinkInterpolants();
    zadDelegateTable::GetGlobal().Execute("OnStopSounds");
    // A process without sound (the headless tools and tests) has no audio service.
    const int32 sources = zad::cAudio != nullptr ? zad::cAudio->GetNumSources() : 0;
    for (int32 i = 0; i < sources; ++i) {
        zad::cAudio->StopSound(i);
    }
    if (Render_GetCommandList().IsRecording()) {
        Render_GetCommandList().FlushCommands();
    }
    // The models go with the commands that still draw them (each command holds its own
    // references).
    for (zadRenderResourceRef<zadCorvathMXRenderResource>& model : sTitleModels) {
        model.Reset();
    }
    sTitleAvatar.Reset();
    // Gives the pointer back to the next state; this screen had kept it free on each tic and each
    // event.
    zadPlatform::cInput->m_bWantMouseCapture = true;
    UI_SetCursorVisible(false);
}

void zadTitleScreen::Tick()
{
    zadPlatform::cInput->m_bWantMouseCapture = false;
    // The picture the platform had not given at the start is looked for twice a second.
    if (sTitleAvatar.IsValid() && !sTitleAvatar->m_bActive && ++sTitleAvatarAsked >= 30) {
        sTitleAvatarAsked = 0;
        Title_TakeAvatar();
    }
    const int32 px = zadPlatform::cInput->m_iMouseX;
    const int32 py = zadPlatform::cInput->m_iMouseY;
    if (sTitle.camera.IsMoving()) {
        // Nothing is picked while the camera flies, and the pointer's moves then need not be the
        // player's: the platform lets go of a captured pointer some frames after Start and puts it
        // in the window's middle. Moves count from where the pointer is when the flight ends.
        sTitle.lastPointerX = px;
        sTitle.lastPointerY = py;
    } else if (px != sTitle.lastPointerX && py != sTitle.lastPointerY) {
        sTitle.lastPointerX = px;
        sTitle.lastPointerY = py;
        sTitle.pointerActive = true;
    }
    UI_SetCursorVisible(sTitle.pointerActive);
    // Read once, before a menu may be opened below, so that one tic does not both open a menu and
    // take it for closed.
    const bool menuOpen = zadGame::cMenuManager->IsMenuOpen();
    if (sTitle.noticeUp) {
        if (menuOpen) {
            // Held at half while the notice is open. After it closes the normal rise takes over
            // and needs 30 tics to reach 1.
            sTitle.brightness = 0.5f;
        } else {
            sTitle.noticeUp = false;
        }
    } else {
        sTitle.brightness = std::fmin(sTitle.brightness + 1.0f / 60.0f, 1.0f);
    }
    sTitle.camera.Update();
    // The wheel waits for the first half of a flight, so on the first start it swings up while the
    // camera is coming near.
    if (sTitle.camera.fraction >= 0.5f) {
        sTitle.wheelRotation.Update(0.0f);
    }
    if (!menuOpen) {
        // The class is kept during the flight and cleared when the menu opens. TITLE_MENU_OPEN
        // then records that the camera stands at a menu.
        if (sTitle.camera.fraction >= 1.0f && sTitle.pendingMenuClass != nullptr) {
            if (strcasecmp(sTitle.pendingMenuClass, "zadUIOptionMenuInstance") == 0) {
                UI_OpenOptionsMenu();
            } else {
                zadGame::cMenuManager->OpenMenu(sTitle.pendingMenuClass);
            }
            sTitle.phase |= TITLE_MENU_OPEN;
            // No menu is open although the flag is set, so the player has closed it: the camera
            // goes back to the wheel. Clearing the flag makes this happen once.
            sTitle.pendingMenuClass = nullptr;
        } else if ((sTitle.phase & TITLE_MENU_OPEN) != 0) {
            sTitle.phase &= ~uint32(TITLE_MENU_OPEN);
            sTitle.camera.FlyTo(kTitleWheelSpot);
            Title_PlaySound(kTitleSoundBack);
        }
    }
    for (zadTitleMonitor& monitor : sTitle.monitors) {
        // A pending class means the camera is on its way out to a menu, and none means it is
        // flying back. The class therefore has to stay set until the arrival, or the monitors
        // would turn round in flight.
        monitor.Update(sTitle.camera, sTitle.pendingMenuClass != nullptr);
    }
    if (sTitle.current != nullptr && Title_Language() != sTitle.layoutLanguage) {
        Title_LayoutLabels();
    }
    // The lists are exchanged when the discs have half a turn left and their labels face away from
    // the wheel spot. Disc 0 can speak for all six: their springs differ in direction but not in
    // size.
    if (sTitle.pending != nullptr && (sTitle.phase & TITLE_SPINNING) != 0 &&
        std::fabs(sTitle.discSpin[0].value) <= kTitlePi) {
        // If the pending wheel is the last one in the history this is a step back, and the entry
        // is taken off. Otherwise the wheel being left is remembered; when the history is full the
        // wheels still change, but without a new entry.
        if (sTitle.historyLength > 0 && sTitle.history[sTitle.historyLength - 1] == sTitle.pending) {
            --sTitle.historyLength;
        } else if (sTitle.historyLength < int32(sizeof(sTitle.history) / sizeof(sTitle.history[0]))) {
            sTitle.history[sTitle.historyLength++] = sTitle.current;
        }
        sTitle.current = sTitle.pending;
        // Set together with the new list, since the old index could point at a heading or an empty
        // disc there.
        sTitle.selection = int8(sTitle.current->initialSelection);
        sTitle.pending = nullptr;
        Title_LayoutLabels();
    }
    // Springs, view, matrices, pick: the pick needs this tic's disc matrices and view, or the
    // pointer would be tested against where things stood a tic ago.
    Title_AdvancePhases();
    Title_SetupView();
    Title_UpdateMatrices();
    Title_Pick();
}

bool zadTitleScreen::ProcessInput(const zadInputEvent& event)
{
    // The pointer stays free: without a UI window the UI layer asks for it to be captured on each
    // event, and a frame that runs no tic before the next input pass would grab it and put it in
    // the window's middle, over a disc.
    zadPlatform::cInput->m_bWantMouseCapture = false;
    // A key leaves the pointer resting until it moves again, as a controller does: a pointer left
    // over a disc would otherwise pick that disc again on the next tic.
    if (event.type == IE_KEYDOWN) {
        sTitle.lastPointerX = zadPlatform::cInput->m_iMouseX;
        sTitle.lastPointerY = zadPlatform::cInput->m_iMouseY;
        sTitle.pointerActive = false;
        sTitle.hovered = false;
    }
    // While a 2-D menu is open, and on the tics between its closing and the flight back, the keys
    // are the menu's: the bit of the key that closed it stays set until the end of the tic.
    if (sTitle.camera.IsMoving() || (sTitle.phase & TITLE_READY) == 0 || (sTitle.phase & TITLE_MENU_OPEN) != 0 ||
        zadGame::cMenuManager->IsMenuOpen()) {
        return false;
    }
    zadGameInstance& game = GameInstance();
    // The commands of the local players are joined, so any one of them can work the wheel.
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
        // The selection outlives the hover, so without this test a click on the bare room would
        // activate the last disc.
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
    // Counts as handled even when the selection could not move, and the result of the move is
    // ignored.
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
    // Each frame takes a copy of what it draws; the models are held by the copy.
    auto scene = std::make_shared<zadTitleScene>();
    scene->view.Assign(Render_GetTitleView());
    // The discs, the monitors and the camera are drawn interpolated, while the picking uses the
    // tic's own matrices.
    scene->viewMatrix = Title_Drawn(sTitleViewInterp, sTitleRoom.view);
    for (int32 i = 0; i < TITLE_MODEL_COUNT; ++i) {
        scene->models[i] = sTitleModels[i];
    }
    scene->top = Title_Drawn(sTitleTopInterp, sTitleRoom.top);
    scene->bottom = Title_Drawn(sTitleBottomInterp, sTitleRoom.bottom);
    for (int32 i = 0; i < 2; ++i) {
        scene->monitors[i] = Title_Drawn(sTitleMonitorInterp[i], sTitleRoom.monitors[i]);
        scene->monitorShown[i] = !sTitle.monitors[i].hidden;
    }
    static const uint8 kHeading[4] = {255, 0, 0, 255};
    static const uint8 kSelected[4] = {0, 255, 255, 255};
    static const uint8 kOther[4] = {0, 64, 64, 255};
    for (int32 i = 0; i < 6; ++i) {
        scene->discs[i] = Title_Drawn(sTitleDiscInterp[i], sTitleRoom.discs[i]);
        scene->labels[i] = sTitleRoom.labels[i];
        const int32 type = sTitle.current != nullptr ? sTitle.current->items[i].type : WHEEL_EMPTY;
        const uint8* label = kOther;
        int32 model = TITLE_MODEL_DISC;
        // The type is tested before the selection, so a heading or an empty disc under the pointer
        // keeps its own look.
        if (type == WHEEL_EMPTY) {
            model = TITLE_MODEL_DISC_EMPTY;
        } else if (type == WHEEL_HEADING) {
            model = TITLE_MODEL_DISC_HEADING;
            label = kHeading;
        } else if (i == sTitle.selection) {
            model = TITLE_MODEL_DISC_SELECTED;
            label = kSelected;
        }
        scene->discModel[i] = model;
        std::memcpy(scene->labelColour[i], label, 4);
        scene->labelText[i] = sTitleLabels[i];
    }
    scene->roomColour = Title_RoomColour();
    scene->brightness = sTitle.brightness;
    scene->labelFont = sTitleLabelFont;
    scene->nameFont = sTitleNameFont;
    // The signed-in user's avatar and name, once the platform has given the picture.
    zadAsyncSocialProfileImage* avatar = sTitleAvatar.IsValid() ? sTitleAvatar.Get() : nullptr;
    const bool showAvatar = avatar != nullptr && avatar->IsDrawable();
    const int32 width = zadPlatform::cApp->m_width;
    const int32 height = zadPlatform::cApp->m_height;
    // A height of 1080 with the window's own aspect: 1920 wide for 16 to 9, and 1440 when the
    // window has no size.
    scene->virtualWidth = 1080.0f * (width > 0 && height > 0 ? float(width) / float(height) : 4.0f / 3.0f);
    scene->showName = showAvatar;
    scene->avatarFollows = showAvatar;
    if (showAvatar && zad::cSocialSignIn != nullptr) {
        scene->userName = zad::cSocialSignIn->GetUserName(0);
    }
    // The command shares ownership of the scene, which is freed after the drawing. Later tics can
    // change the module without touching this frame.
    Render_GetCommandList().Record([scene] { Title_DrawScene(*scene); });
    if (showAvatar) {
        // The avatar has a projection of its own, the virtual screen 1080 high the name is drawn
        // in: the scene leaves that projection only when the name's font loaded.
        Render_GetCommandList().Record(
            [virtualWidth = scene->virtualWidth] { Render_SetOrtho(0.0f, 0.0f, virtualWidth, 1080.0f); });
        const uint8 colour[4] = {255, 255, 255, Title_AvatarAlpha(scene->roomColour)};
        avatar->Draw(scene->virtualWidth * 0.925f - 64.0f, 1080.0f * 0.925f - 64.0f, 64.0f, 64.0f, colour);
        // The scene left blending on for the avatar, so it is turned off here, in a command
        // recorded after the avatar's quad.
        Render_GetCommandList().Record([] { zadRHI::cState->EnableBlend(false); });
    }
}
