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
#include "game/corvathObject.h"
#include "game/player/playerWeapons.h"
#include "math/vector.h"

class zadHudWidget;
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
// The local player an input event belongs to: keyboard and mouse events are local player 0's,
// a controller's slot above 7 counts as 0, a negative slot gives -1.
int32 PlayerCmd_EventLocalPlayer(const zadInputEvent& event);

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
constexpr int32 kActorFlagHidden = 0x1;

// The ship's own flag word (zadPuppet::m_dwShipFlags).
enum zadPuppetShipFlags : uint32 {
    SHIPFLAG_STEALTH = 0x1,
    SHIPFLAG_KILLED = 0x4,
    SHIPFLAG_INVULNERABLE = 0x100,
    SHIPFLAG_GOLDENPOWERPOD = 0x4000,
};

// The ship's death sequence (zadPuppet::m_iDeathState).
enum zadPuppetDeathState : int32 {
    DEATHSTATE_FLYING = 0,
    DEATHSTATE_SPINNING = 1,
    DEATHSTATE_EXPLODED = 2,
    DEATHSTATE_WAITING = 3, // waits for the pilot to go on
    DEATHSTATE_RESPAWN = 4,
    DEATHSTATE_GAMEOVER = 5, // stays dead (single player, no lives left)
};

// The handling record of a ship: its full shield and hull.
struct zadPuppetHandling {
    float m_fFullShield = 128.0f;
    float m_fFullHull = 128.0f;
};

// The player's ship as the game framework reads and writes it: a level object with its life
// state and ship flags. The ship actor's behaviour comes with the player subsystem.
class zadPuppet : public zadCorvathObject {
    ZAD_DECLARE_CLASS(zadPuppet)
public:
    int32 m_lifeState = 0;   // 0 alive, 3 dead
    uint32 m_stateFlags = 0; // zadPuppetStateFlags

    // ---- what the HUD reads of the ship ----
    // Full shield and hull: the handling record's, 128 without one.
    float GetMaxShield() const override { return m_pHandling != nullptr ? m_pHandling->m_fFullShield : 128.0f; }
    float GetMaxHull() const override { return m_pHandling != nullptr ? m_pHandling->m_fFullHull : 128.0f; }

    const zadPuppetHandling* m_pHandling = nullptr; // null: no handling record
    uint32 m_dwShipFlags = 0;                       // zadPuppetShipFlags
    int32 m_iDeathState = 0;                        // zadPuppetDeathState
    float m_fStealthTime = 0.0f;                    // tics left; 0 or less when off
    float m_fInvulnerableTime = 0.0f;
    float m_fScatterTime = 0.0f;

    // ---- what the play loop and the console commands use of the ship ----
    // Makes the ship player id's (the record's ship) and the ship its player's.
    virtual void AttachToPlayer(int32 playerId);
    // The camera of the ship's pilot into view (origin and orientation).
    virtual void SetupView(zadRenderView& view);
    // Loads the skin's model (the alternative model while the alternative-model cheat is on).
    virtual void LoadSkinModel() {}
    int32 m_iDeathCamGroup = 0; // the death camera's group while PSF_DEATHCAM is set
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
    // One tic of the player (weapons, respawn, view). The player subsystem brings it.
    void Tick() {}
    // The oldest queued network command into out; false when the queue is empty. The entry stays
    // queued.
    bool GrabNextInput(zadPlayerCmd& out);
    // The player's HUD widgets (the game modes' HUD set-ups add them until the player brings its
    // own).
    void CreateHudWidgets() {}
    // Inventory: each result tells whether something was given. The weapons come with the
    // weapon definitions; until then nothing is given.
    bool GivePrimaryWeapon(const char* name) { return false; }
    uint32 GiveSecondaryWeapon(const char* name, int32 amount) { return 0; }
    // Nitro up to 100; false when the gauge was already full.
    bool AddNitro(float amount);
    // A golden power pod lasting tics; false when one already runs at least as long.
    bool GiveGoldenPowerPod(float tics);
    bool AddOrbital() { return false; }
    void NextPrimaryWeapon(bool automatic) {}
    void PrevPrimaryWeapon() {}
    void NextSecondaryWeapon(bool automatic) {}
    void PrevSecondaryWeapon() {}
    // A team 0-3 for automatic assignment; -1 when the player is not in the game.
    int32 PickAutoTeam() { return m_bInGame ? 0 : -1; }
    // Top messages (corvathGameRules.cpp): text on the player's top-message widget for tics,
    // only while the player is playing in the level (state 3).
    void ShowTopMessage(const char* text, const uint8 rgba[4], int32 tics);
    void ShowTopMessageId(uint32 index, const uint8 rgba[4], int32 tics);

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

    // ---- what the HUD reads of the player ----
    // Fills the viewport rectangle of local player localNum among count local players in a
    // window of that size: the whole window for one, top and bottom halves for two, a top half
    // and two bottom quarters for three, quarters for four, a 3 x 2 grid for five and six and
    // the eight outer cells of a 3 x 3 grid for seven and eight (reading order, the centre cell
    // left empty). Sizes divide the window by 2 or 3 (integer division).
    void ComputeViewport(int32 localNum, int32 count, int32 windowWidth, int32 windowHeight);
    // The current weapons; null when none.
    zadCorvathPrimaryWeapon* CurrentPrimary() const { return m_pCurrentPrimary; }
    zadCorvathSecondaryWeapon* CurrentSecondary() const { return m_pCurrentSecondary; }

    int32 m_iScore = 0;
    int32 m_iShield = 0; // the ship's shield and hull as integers, copied every tic
    int32 m_iHull = 0;
    // Weapon slots in weapon-id order and the current ones (pointing into the slots).
    zadArray<zadCorvathPrimaryWeapon> m_aPrimaryWeapons;
    zadArray<zadCorvathSecondaryWeapon> m_aSecondaryWeapons;
    zadCorvathPrimaryWeapon* m_pCurrentPrimary = nullptr;
    zadCorvathSecondaryWeapon* m_pCurrentSecondary = nullptr;
    // The widgets of the player's HUD that others reach later; the HUD holds them.
    zadWeakPtr<zadHudWidget> m_hudTopMsg;
    zadWeakPtr<zadHudWidget> m_hudTriggerMsg;
    zadWeakPtr<zadHudWidget> m_hudFlash;
    zadWeakPtr<zadHudWidget> m_hudScoreboard; // a zadCorvathHudScoreboard
};
