/*
 * Builds one tic's command from held actions, mouse motion and controller axes, and carries
 * commands through packets and a ring queue. SetJoystickAxes stores an event's axes; Sample later
 * turns them, the raw mouse motion and the action states into the mask, look and move fields.
 * Eight static samplers keep state between tics, and the console variables are read again at each
 * use, so a changed setting works from the next sample.
 */
#include "game/player/playerCmd.h"

#include "core/actions.h"
#include "core/cvar.h"
#include "framework/assert.h"
#include "network/packetBuffer.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"

#include <cmath>
#include <cstdio>
#include <cstring>

ZAD_CVAR_DEFINE_RANGE(cl_msensitivityx, "cl_msensitivityx", "5", "Mouse-X sensitivity", CVF_FLOAT | CVF_ARCHIVE, 1.0f,
                      10.0f);
ZAD_CVAR_DEFINE_RANGE(cl_msensitivityy, "cl_msensitivityy", "5", "Mouse-Y sensitivity", CVF_FLOAT | CVF_ARCHIVE, 1.0f,
                      10.0f);
ZAD_CVAR_DEFINE(cl_mlookinvert, "cl_mlookinvert", "0", "Invert mouse-look", CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE_RANGE(cl_mousesmooth, "cl_mousesmooth", "4", "Set smooth mouse threshold", CVF_INT | CVF_ARCHIVE, 1.0f,
                      4.0f);
ZAD_CVAR_DEFINE(cl_joyinvertlook, "cl_joyinvertlook", "0", "Invert joystick look", CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE_RANGE(cl_joylooksensitivity_x, "cl_joylooksensitivity_x", "0.5", "Joystick Look sensitivity (x-axis)",
                      CVF_FLOAT | CVF_ARCHIVE, 0.1f, 1.0f);
ZAD_CVAR_DEFINE_RANGE(cl_joylooksensitivity_y, "cl_joylooksensitivity_y", "0.5", "Joystick Look sensitivity (y-axis)",
                      CVF_FLOAT | CVF_ARCHIVE, 0.1f, 1.0f);
ZAD_CVAR_DEFINE_RANGE(cl_joymovesensitivity, "cl_joymovesensitivity", "1", "Joystick Move sensitivity",
                      CVF_FLOAT | CVF_ARCHIVE, 0.1f, 5.0f);
ZAD_CVAR_DEFINE(cl_swapjoysticks, "cl_swapjoysticks", "0", "Swaps joysticks for movement and turning",
                CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(cl_banking, "cl_banking", "1", "If enabled, player view will bank when turning",
                CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(cl_autolevel, "cl_autolevel", "1", "If enabled, player view will flip back if upside down",
                CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(cl_idlebobbing, "cl_idlebobbing", "1", "If enabled, player view will bob when idle",
                CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(cl_notifyincoming, "cl_notifyincoming", "1",
                "If enabled, bike computer will notify when being targeted by a homing missile",
                CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(g_netdamagesound, "g_netdamagesound", "1",
                "Play an acknowledgement sound when damaging a player in a netgame", CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(g_playerSkin, "g_playerSkin", "Skin_Dadidured", "Player character definition to use",
                CVF_STRING | CVF_ARCHIVE);

const char* const kPlayerCmdActionNames[NUMINPUTACTIONS] = {
    "fireprimary", "firesecondary", "forward",       "backward",        "strafeleft",
    "straferight", "moveup",        "movedown",      "nitro",           "rollleft",
    "rollright",   "headlights",    "primaryselect", "secondaryselect", "rearview",
};

namespace {
zadPlayerCmd sLocalCmds[8];

// Look of the controller: the largest step of one tic is 32767 x 2^-19 x 0.75.
constexpr float kJoyLookScale = 0.75f / 524288.0f;

// Raises the deflection, as a fraction of 32767, to the power e and scales it to one tic's look
// step. The result has no sign, since fabs drops it; ApplyJoystick puts the sign back.
float JoyCurve(int32 value, float sensitivity)
{
    // Sensitivity 1 gives exponent 1, a straight line; 0.5 gives 0.5 x 15 + 1 = 8.5, where half
    // deflection yields only about 0.3% of the full step.
    const float e = (1.0f - sensitivity) * 15.0f + 1.0f;
    float m = std::pow(std::fabs(float(value) / 32767.0f), e);
    // SquareCorrection can push an axis past 32767: two full axes become about 1.29 each, which
    // would exceed the largest step.
    m = m > 1.0f ? 1.0f : m;
    return m * 32767.0f * kJoyLookScale;
}

// Moves x away from zero by the circle-to-square correction of direction component u. Zero (and
// NaN) stay as they are: the correction is worked out only for a value it moves.
float SquareCorrection(float x, float u)
{
    if (!(x > 0.0f) && !(x < 0.0f)) {
        return x;
    }
    // The correction depends on the direction alone. It peaks on the diagonal, |u| = 0.7071, with
    // sin(0.2929) = 0.289, and reaches zero at |u| = 1 and at about 0.414, so a full diagonal of
    // 0.707 becomes about 0.996.
    float c = -std::sin(std::fabs(0.70710677f - std::fabs(u)) - 0.29289323f);
    c = c > 0.0f ? c : 0.0f;
    if (x > 0.0f) {
        return x + c;
    }
    if (x < 0.0f) {
        return x - c;
    }
    return x;
}

} // namespace

zadPlayerCmd& PlayerCmd_GetLocal(int32 slot)
{
    ZAD_ASSERT(slot >= 0 && slot < 8);
    return sLocalCmds[slot < 0 || slot >= 8 ? 0 : slot];
}

void zadPlayerCmd::ReadActions(int32 device)
{
    ZAD_ASSERT_MSG(device >= 0 && device < MAX_SETS, "device >= 0 && device < MAX_SETS");
    // A device out of range leaves the mask and the hold counters as they were.
    if (device < 0 || device >= MAX_SETS) {
        return;
    }
    // Actions that the game has not registered (yet) read as released. The states are read in
    // one pass, in action order, as one Action_GetState each would read them.
    static_assert(NUMINPUTACTIONS <= 32, "one bit an action");
    const uint32 down = Action_ReadStates(NUMINPUTACTIONS, device);
    for (int32 action = 0; action < NUMINPUTACTIONS; ++action) {
        if ((down & (1u << action)) != 0) {
            // Bits are only added here, so a press stays in the mask until ClearTicInput, even if
            // the action is up at the next call.
            m_wActions = uint16(m_wActions | (1u << action));
            // The counter stops at 65535, because a wrap to 0 would read as a released action.
            if (m_wHoldTics[action] != 0xFFFF) {
                ++m_wHoldTics[action];
            }
        } else {
            m_wHoldTics[action] = 0;
        }
    }
}

void zadPlayerCmd::ApplyMouseLook()
{
    // Replaces the last look values. The factor is 1/2048, so at sensitivity 5 a motion of 100
    // gives 500 / 2048 = 0.244.
    m_fLookX = cl_msensitivityx.GetFloat() * float(m_nMouseX) * 0.00048828125f;
    m_fLookY = cl_msensitivityy.GetFloat() * float(m_nMouseY) * 0.00048828125f;
    if (cl_mlookinvert.GetBool()) {
        m_fLookY = -m_fLookY;
    }
    const uint32 slot = m_dwSmoothCount & 3;
    m_fMouseHistory[slot][0] = m_fLookX;
    m_fMouseHistory[slot][1] = m_fLookY;

    int32 n = cl_mousesmooth.GetInt();
    // A setting out of range is corrected and also written back, so that later tics read a usable
    // value: 9 becomes 4 and is stored as "4".
    if (n < 1 || n > 4) {
        n = n < 1 ? 1 : 4;
        if (cl_mousesmooth.hasRange) {
            n = n < int32(cl_mousesmooth.min) ? int32(cl_mousesmooth.min) : n;
            n = n > int32(cl_mousesmooth.max) ? int32(cl_mousesmooth.max) : n;
        }
        char text[16];
        std::snprintf(text, sizeof(text), "%i", n);
        cl_mousesmooth.Set(text);
    }
    if (n == 1) {
        return;
    }
    float x = 0.0f, y = 0.0f;
    for (int32 i = 0; i < n; ++i) {
        // Walks back from the newest sample. The unsigned subtraction may wrap: count 0 and i = 1
        // give 0xFFFFFFFF & 3 = 3, the slot before 0.
        const uint32 index = (m_dwSmoothCount - uint32(i)) & 3;
        x += m_fMouseHistory[index][0];
        y += m_fMouseHistory[index][1];
    }
    // Divides by n even while the ring still holds its initial zeros, so with n = 4 a first sample
    // of 0.4 gives 0.1.
    m_fLookX = x / float(n);
    m_fLookY = y / float(n);
    ++m_dwSmoothCount;
}

void zadPlayerCmd::ApplyJoystick()
{
    float x = float(m_nJoyLookX) / 32767.0f;
    float y = float(m_nJoyLookY) / 32767.0f;
    const float length = std::sqrt(x * x + y * y);
    const float ux = length != 0.0f ? x / length : x;
    const float uy = length != 0.0f ? y / length : y;
    x = SquareCorrection(x, ux);
    y = SquareCorrection(y, uy);
    m_nJoyLookX = int32(x * 32767.0f);
    m_nJoyLookY = int32(y * 32767.0f);

    // Only the sign of yv is used below; the size comes from m_nJoyLookY, so inverting changes the
    // direction and not the speed.
    const int32 yv = cl_joyinvertlook.GetBool() ? -m_nJoyLookY : m_nJoyLookY;
    if (m_nJoyLookX != 0) {
        const float m = JoyCurve(m_nJoyLookX, cl_joylooksensitivity_x.GetFloat());
        m_fLookX += m_nJoyLookX > 0 ? m : -m;
    }
    if (m_nJoyLookY != 0) {
        const float m = JoyCurve(m_nJoyLookY, cl_joylooksensitivity_y.GetFloat());
        m_fLookY += yv > 0 ? m : -m;
    }
    const float moveSensitivity = cl_joymovesensitivity.GetFloat();
    // A centred axis writes nothing, so the move field keeps its earlier value until ClearTicInput
    // returns it to 0.
    if (m_nJoyMoveForward >= 1 || m_nJoyMoveForward <= -1) {
        m_fMoveForward = PlayerCmd_ClampUnit(moveSensitivity * float(m_nJoyMoveForward) / 32767.0f);
    }
    if (m_nJoyMoveSide >= 1 || m_nJoyMoveSide <= -1) {
        m_fMoveSide = PlayerCmd_ClampUnit(moveSensitivity * float(m_nJoyMoveSide) / 32767.0f);
    }
}

void zadPlayerCmd::SetJoystickAxes(const zadInputEvent& event)
{
    if (cl_swapjoysticks.GetBool()) {
        m_nJoyLookX = event.data4;
        m_nJoyLookY = -event.data3;
        m_nJoyMoveForward = -event.data1;
        m_nJoyMoveSide = event.data2;
    } else {
        m_nJoyLookX = event.data2;
        m_nJoyLookY = event.data1;
        m_nJoyMoveForward = event.data3;
        m_nJoyMoveSide = event.data4;
    }
}

// ApplyMouseLook must come before ApplyJoystick: it overwrites the look fields, to which the
// controller's share is then added. In reverse order the controller's look would be lost.
void zadPlayerCmd::Sample(int32 device, uint32 tic)
{
    ReadActions(device);
    ApplyMouseLook();
    ApplyJoystick();
    m_dwTic = tic;
}

void zadPlayerCmd::CopyInput(const zadPlayerCmd& from)
{
    m_wActions = from.m_wActions;
    std::memcpy(m_wHoldTics, from.m_wHoldTics, sizeof(m_wHoldTics));
    m_fLookX = from.m_fLookX;
    m_fLookY = from.m_fLookY;
    m_fMoveForward = from.m_fMoveForward;
    m_fMoveSide = from.m_fMoveSide;
    m_dwTic = from.m_dwTic;
    m_nReserved = from.m_nReserved;
    m_nMouseX = from.m_nMouseX;
    m_nMouseY = from.m_nMouseY;
    m_nJoyLookX = from.m_nJoyLookX;
    m_nJoyLookY = from.m_nJoyLookY;
    m_nJoyMoveForward = from.m_nJoyMoveForward;
    m_nJoyMoveSide = from.m_nJoyMoveSide;
}

void zadPlayerCmd::CopyFrom(const zadPlayerCmd& from)
{
    CopyInput(from);
    m_bySyncCount = from.m_bySyncCount;
    m_byPrimary = from.m_byPrimary;
    m_bySecondary = from.m_bySecondary;
    m_byChangeFlags = from.m_byChangeFlags;
    m_vOrigin = from.m_vOrigin;
    m_nGroup = from.m_nGroup;
    m_qOrientation = from.m_qOrientation;
}

// Without this reset a pressed action would stay set, since ReadActions only adds bits, and the
// last mouse motion would count again on the next tic.
void zadPlayerCmd::ClearTicInput()
{
    m_wActions = 0;
    m_fLookX = m_fLookY = 0.0f;
    m_fMoveForward = m_fMoveSide = 0.0f;
    m_nMouseX = m_nMouseY = 0;
}

void zadPlayerCmd::WriteNet(zadPacketBuffer& out) const
{
    out.WriteVarInt(m_wActions);
    out.WriteFloat(m_fLookX);
    out.WriteFloat(m_fLookY);
    out.WriteFloat(m_fMoveForward);
    out.WriteFloat(m_fMoveSide);
}

void zadPlayerCmd::ReadNet(zadPacketBuffer& in)
{
    // Keeps the low 16 bits of a wider value: 0x14001 becomes 0x4001. The look values below are
    // tested only for being finite, not clamped.
    m_wActions = uint16(in.ReadVarInt() & 0xFFFF);
    m_fLookX = PlayerCmd_FiniteOrZero(in.ReadFloat());
    m_fLookY = PlayerCmd_FiniteOrZero(in.ReadFloat());
    m_fMoveForward = PlayerCmd_ClampUnit(in.ReadFloat());
    m_fMoveSide = PlayerCmd_ClampUnit(in.ReadFloat());
}

// ---- the command queue ---------------------------------------------------------------------------------

bool zadPlayerCmdQueue::Push(const zadPlayerCmd& cmd)
{
    if (m_cmds.Length() == 0) {
        m_cmds.Init(kCapacity);
    }
    bool kept = true;
    if (m_count == kCapacity) {
        zadPlatform::cApp->DevPrint("zadPlayerCmdQueue: %u commands queued; the oldest is dropped\n",
                                    unsigned(kCapacity));
        RemoveHead();
        kept = false;
    }
    // On a full ring the tail is the slot that RemoveHead just freed: head 10 and count 256 become
    // 11 and 255, and (11 + 255) % 256 = 10.
    m_cmds[(m_head + m_count) % kCapacity].CopyFrom(cmd);
    ++m_count;
    return kept;
}

void zadPlayerCmdQueue::RemoveHead()
{
    ZAD_ASSERT(m_count != 0);
    if (m_count == 0) {
        return;
    }
    m_head = (m_head + 1) % kCapacity;
    --m_count;
}

int32 PlayerCmd_EventLocalPlayer(const zadInputEvent& event)
{
    const bool controller = event.type == IE_JOYAXIS || event.type == IE_JOYBUTTONUP || event.type == IE_JOYBUTTONDOWN;
    if (!controller) {
        return 0;
    }
    // A caller has to test for -1 before PlayerCmd_GetLocal, which would turn it into slot 0.
    if (event.data5 < 0) {
        return -1;
    }
    return event.data5 > 7 ? 0 : event.data5;
}
