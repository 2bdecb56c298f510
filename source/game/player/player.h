// Player records, their per-tic input commands and the ship as the game framework uses them.
//
// The game instance holds 16 zadPlayer records indexed by player id and maps up to 8 local
// players onto them. Each tic a local player's input is read into that slot's local command
// (PlayerCmd_GetLocal) and copied into the record's current command; the record keeps the
// previous command beside it. The ship (zadPuppet) here is the part of it the game framework
// reads; the ship actor itself comes with the player subsystem.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/sharedPtr.h"
#include "framework/types.h"
#include "game/hudWidgets/hudWidget.h"
#include "math/vector.h"

struct zadInputEvent;
struct zadRenderView;

// Input actions 0-14.
constexpr int32 kNumInputActions = 15;

// One tic's input of a player.
struct zadPlayerCmd {
    uint16 m_actionMask = 0;                    // bit per input action; bit 0 of a dead ship's: respawn
    uint16 m_holdCounts[kNumInputActions] = {}; // tics each action has been held
    // The twelve 32-bit words after the counters.
    float m_look[2] = {0.0f, 0.0f}; // look deltas (pitch, yaw)
    float m_move[2] = {0.0f, 0.0f}; // move axes (forward, strafe)
    int32 m_timeStamp = 0;          // the game instance's tic count when it was read
    int32 m_timeStampExtra = 0;
    int32 m_rawMouse[2] = {0, 0};          // raw mouse motion since the last tic
    int32 m_rawJoystick[4] = {0, 0, 0, 0}; // raw joystick axes (look, turn, forward, strafe)

    // Reads the actions of an input set into the mask and the hold counters.
    void ReadActions(int32 inputSet);
    // Turns the raw mouse motion into look deltas. The player subsystem adds the shaping.
    void ApplyMouseLook() {}
    // Turns the raw joystick axes into look deltas and move axes. The player subsystem adds it.
    void ApplyJoystick() {}
    // Copies the mask, the counters and the twelve words from another command.
    void CopyInput(const zadPlayerCmd& from);
    // Takes the axes of a joystick-axes event.
    void SetJoystickAxes(const zadInputEvent& event);
    // Clears the per-tic parts: mask, look deltas, move axes and raw mouse deltas.
    void ClearTicInput();
};

// The local input command of local-player slot 0-7.
zadPlayerCmd& PlayerCmd_GetLocal(int32 slot);

// Ship state flags (zadPuppet::m_stateFlags).
enum zadPuppetStateFlags : uint32 {
    PSF_NOCLIP = 0x1,
    PSF_KILLED = 0x4,
    PSF_INVULNERABLE = 0x8,
    PSF_DEATHCAM = 0x20,
    PSF_HULL_KEPT = 0x200,
    PSF_RESET = 0x4000,
};

// Actor flag of a hidden actor (zadPuppet::m_actorFlags).
constexpr uint32 kActorFlagHidden = 0x1;

// What the game framework reads and writes of a player's ship. With the object hierarchy these
// fields become the ship actor's own and its bases'.
class zadPuppet {
public:
    zadVec3 m_origin;
    uint32 m_group = 0; // room number
    float m_yaw = 0.0f;
    float m_pitch = 0.0f;
    float m_roll = 0.0f;
    float m_shield = 0.0f;
    float m_hull = 0.0f;
    int32 m_lifeState = 0;   // 0 alive, 3 dead
    uint32 m_stateFlags = 0; // zadPuppetStateFlags
    uint32 m_actorFlags = 0;
};

// Player states (zadPlayer::m_playerState).
enum zadPlayerState : int32 {
    PLAYERSTATE_NONE = 0,
    PLAYERSTATE_PRESENT = 1, // present, no ship in play
    PLAYERSTATE_JOINING = 2,
    PLAYERSTATE_ACTIVE = 3, // playing in the level
};

class zadPlayer {
public:
    // Length of the per-life counter array.
    static constexpr int32 kNumCounters = 16;

    zadPlayer() = default;
    zadPlayer(const zadPlayer&) = delete;
    zadPlayer& operator=(const zadPlayer&) = delete;

    // Lets go of the ship and the view, clears the current command's per-tic input, resets the
    // player, leaves the game and forgets the player start.
    void ClearSlot();
    // Resets the player for a new life. The weapons come with the weapon definitions.
    void Reset();
    // Empties the weapon inventory. The weapons come with the weapon definitions.
    void ResetWeapons() {}
    // Name, skin and online id of local player slot localIndex (sign-in and profile).
    void InitLocalIdentity(int32 localIndex) {}

    zadPlayerCmd m_cmd;                    // this tic's command
    zadPlayerCmd m_prevCmd;                // last tic's
    zadArray<zadPlayerCmd> m_receivedCmds; // commands received from the network, oldest first
    zadPuppet* m_pShip = nullptr;          // the ship (a counted reference once ships are actors)
    zadRenderView* m_pView = nullptr;      // the view the play loop made for the player
    int32 m_playerId = 0;
    int32 m_playerState = PLAYERSTATE_NONE;
    bool m_bInGame = false;
    zadStr m_name;
    zadStr m_skinName;
    uint32 m_team = 0; // 0-3
    uint64 m_onlineUserId = 0;
    int32 m_playerStartIndex = -1;
    int32 m_hudStyle = -1;
    int32 m_viewportX = 0;
    int32 m_viewportY = 0;
    int32 m_viewportWidth = 0;
    int32 m_viewportHeight = 0;
    uint8 m_powerLevel = 0;      // 0-2
    uint8 m_savedPowerLevel = 0; // kept while a golden power pod runs
    float m_nitro = 0.0f;        // 0-100
    float m_reserveNitro = 0.0f; // 0-100
    float m_goldenPodTime = 0.0f;
    int32 m_counters[kNumCounters] = {}; // per-life counters, zeroed when the player becomes active
    // One counter per pickup type (index = pickup type); the pickup table's reader sizes it to
    // the number of pickup types.
    zadArray<int32> m_pickupCounts;
    // The level-message widget, set by the game mode's HUD set-up.
    zadWeakPtr<zadHudWidget> m_hudTriggerMsg;
};
