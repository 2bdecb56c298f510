// zadPlayerCmd: one game tic's input of a player, and the command queue the server replays.
//
// Each tic the game instance samples every active local player slot's device into that slot's
// sampler (PlayerCmd_GetLocal: ReadActions, ApplyMouseLook, ApplyJoystick, the tic count, in that
// order, which Sample does) and copies the input block into the player's current command. The
// sampler keeps its hold counters, controller axes and mouse history from tic to tic; after the
// tic the game instance clears its mask, look, move and raw mouse values (ClearTicInput).
//
// The input block is fields m_wActions to m_dwSmoothCount; the sync block (m_bySyncCount on)
// exists for commands that a client sends to the server, which queues them per player
// (zadPlayerCmdQueue) and replays them with zadPlayer::GrabNextInput. WriteNet and ReadNet carry
// the action mask and the four look and move values in the server's player updates.
//
// Action bit n is action n of the game's action sets: 0 "fireprimary", 1 "firesecondary",
// 2 "forward", 3 "backward", 4 "strafeleft", 5 "straferight", 6 "moveup", 7 "movedown", 8 "nitro",
// 9 "rollleft", 10 "rollright", 11 "headlights", 12 "primaryselect", 13 "secondaryselect",
// 14 "rearview". Game thread only.
#pragma once

#include "framework/array.h"
#include "framework/types.h"
#include "math/quaternion.h"
#include "math/vector.h"
#include "network/packetBuffer.h"

#include <cmath>

class zadPacketBuffer;
struct zadCvar;
struct zadInputEvent;

constexpr int32 NUMINPUTACTIONS = 15;

// Action mask bits.
enum zadPlayerCmdAction : uint16 {
    PCMD_FIREPRIMARY = 0x1,
    PCMD_FIRESECONDARY = 0x2,
    PCMD_FORWARD = 0x4,
    PCMD_BACKWARD = 0x8,
    PCMD_STRAFELEFT = 0x10,
    PCMD_STRAFERIGHT = 0x20,
    PCMD_MOVEUP = 0x40,
    PCMD_MOVEDOWN = 0x80,
    PCMD_NITRO = 0x100,
    PCMD_ROLLLEFT = 0x200,
    PCMD_ROLLRIGHT = 0x400,
    PCMD_HEADLIGHTS = 0x800,
    PCMD_PRIMARYSELECT = 0x1000,
    PCMD_SECONDARYSELECT = 0x2000,
    PCMD_REARVIEW = 0x4000,
};

// The action names in bit order.
extern const char* const kPlayerCmdActionNames[NUMINPUTACTIONS];

struct zadPlayerCmd {
    // ---- input block ----
    uint16 m_wActions = 0;                    // bit n while action n is held this tic
    uint16 m_wHoldTics[NUMINPUTACTIONS] = {}; // consecutive tics held, this one included
    float m_fLookX = 0.0f;                    // turn input
    float m_fLookY = 0.0f;                    // pitch input
    float m_fMoveForward = 0.0f;              // analog thrust, -1 to 1
    float m_fMoveSide = 0.0f;                 // analog sideways thrust, -1 to 1
    uint32 m_dwTic = 0;                       // the game's tic count when sampled
    int32 m_nReserved = 0;
    int32 m_nMouseX = 0; // relative mouse motion of the last motion event
    int32 m_nMouseY = 0;
    int32 m_nJoyLookX = 0; // controller axes, -32767 to 32767
    int32 m_nJoyLookY = 0;
    int32 m_nJoyMoveForward = 0;
    int32 m_nJoyMoveSide = 0;
    float m_fMouseHistory[4][2] = {}; // the last four look samples, a ring
    uint32 m_dwSmoothCount = 0;       // ring position

    // ---- sync block ----
    uint8 m_bySyncCount = 0; // the sender's position-sync counter
    uint8 m_byPrimary = 0;   // selection slots of the sender's current weapons
    uint8 m_bySecondary = 0;
    uint8 m_byChangeFlags = 0; // bit 0: the position fields are valid
    zadVec3 m_vOrigin;
    int32 m_nGroup = 0;
    zadQuat m_qOrientation{0.0f, 0.0f, 0.0f, 1.0f};

    // Action set device (0-7) into the mask and the hold counters: a positive state is held, a
    // negative one (a one-shot press) is held this tic and reset in the set; a released action
    // gets hold counter 0 and keeps its mask bit.
    void ReadActions(int32 device);
    // Raw mouse motion into look input, smoothed over cl_mousesmooth tics.
    void ApplyMouseLook();
    // Corrects and shapes the controller's look axes into the look input; the move axes into the
    // analog move fields.
    void ApplyJoystick();
    // The four axes of a controller-axis event (swapped while cl_swapjoysticks is on).
    void SetJoystickAxes(const zadInputEvent& event);
    // ReadActions, ApplyMouseLook, ApplyJoystick, then m_dwTic = tic.
    void Sample(int32 device, uint32 tic);
    // Input fields m_wActions to m_nJoyMoveSide (not the mouse history and its counter).
    void CopyInput(const zadPlayerCmd& from);
    // CopyInput plus the sync block.
    void CopyFrom(const zadPlayerCmd& from);
    // The sampler's per-tic clear: mask, look, move and raw mouse values.
    void ClearTicInput();
    // The action mask as a varint, then the look and move values as big-endian floats.
    void WriteNet(zadPacketBuffer& out) const;
    // The same five values back. A value that is not finite reads as 0 and the move values are
    // clamped to [-1, 1] (what a peer sends is outside input); a truncated message yields 0 and
    // the buffer's error flag.
    void ReadNet(zadPacketBuffer& in);
    // The same five values inside a run of fields behind one bounds test (see
    // zadPacketBuffer::BeginWriteRun), which reserves kNetRunBytes for them. ReadNetRun is false,
    // and nothing changed, for an action varint longer than a run holds; the caller then reads
    // the fields one by one with ReadNet.
    static constexpr int32 kNetRunBytes = 10 + 4 * 4;
    void WriteNetRun(uint8*& p) const;
    bool ReadNetRun(const uint8*& p);
};

// A value of a received command that is not finite counts 0; move values are clamped to [-1, 1].
inline float PlayerCmd_FiniteOrZero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

inline float PlayerCmd_ClampUnit(float v)
{
    v = PlayerCmd_FiniteOrZero(v);
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

inline void zadPlayerCmd::WriteNetRun(uint8*& p) const
{
    PacketRun_PutVarInt(p, m_wActions);
    PacketRun_PutFloat(p, m_fLookX);
    PacketRun_PutFloat(p, m_fLookY);
    PacketRun_PutFloat(p, m_fMoveForward);
    PacketRun_PutFloat(p, m_fMoveSide);
}

inline bool zadPlayerCmd::ReadNetRun(const uint8*& p)
{
    uint64 actions = 0;
    if (!PacketRun_GetVarInt(p, actions)) {
        return false;
    }
    m_wActions = uint16(actions & 0xFFFF);
    m_fLookX = PlayerCmd_FiniteOrZero(PacketRun_GetFloat(p));
    m_fLookY = PlayerCmd_FiniteOrZero(PacketRun_GetFloat(p));
    m_fMoveForward = PlayerCmd_ClampUnit(PacketRun_GetFloat(p));
    m_fMoveSide = PlayerCmd_ClampUnit(PacketRun_GetFloat(p));
    return true;
}

// The sampler of local player slot 0-7.
zadPlayerCmd& PlayerCmd_GetLocal(int32 slot);
// The local player an input event belongs to: keyboard and mouse events are local player 0's,
// a controller's slot above 7 counts as 0, a negative slot gives -1.
int32 PlayerCmd_EventLocalPlayer(const zadInputEvent& event);

// The server's queue of one player's received commands, oldest first. A fixed ring: a push onto
// a full queue drops the oldest command (with a developer message), so a client flooding the
// server holds at most kCapacity commands (about five seconds of tics), and removing the head
// moves nothing.
class zadPlayerCmdQueue {
public:
    static constexpr uint32 kCapacity = 256;

    uint32 Length() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    // A copy of cmd at the tail; false when the oldest command was dropped to make room.
    bool Push(const zadPlayerCmd& cmd);
    // The oldest command; the queue must not be empty.
    zadPlayerCmd& Head() { return m_cmds[m_head]; }
    const zadPlayerCmd& operator[](uint32 i) const { return m_cmds[(m_head + i) % kCapacity]; }
    void RemoveHead();
    // Empties the queue (its storage stays).
    void Clear()
    {
        m_head = 0;
        m_count = 0;
    }

private:
    // Allocated at the first push: most seats never queue a command.
    zadFixedArray<zadPlayerCmd> m_cmds;
    uint32 m_head = 0;
    uint32 m_count = 0;
};

// The input and player variables.
extern zadCvar cl_msensitivityx;
extern zadCvar cl_msensitivityy;
extern zadCvar cl_mlookinvert;
extern zadCvar cl_mousesmooth;
extern zadCvar cl_joyinvertlook;
extern zadCvar cl_joylooksensitivity_x;
extern zadCvar cl_joylooksensitivity_y;
extern zadCvar cl_joymovesensitivity;
extern zadCvar cl_swapjoysticks;
extern zadCvar cl_banking;
extern zadCvar cl_autolevel;
extern zadCvar cl_idlebobbing;
extern zadCvar cl_notifyincoming;
extern zadCvar g_netdamagesound;
extern zadCvar g_playerSkin;
// g_hudType is the HUD's (game/hudWidgets/hudWidget.h).
