// zadPlayer: the record of one seat of a game (a local pilot, a remote pilot, or an empty seat).
//
// The game instance holds 16 records indexed by player id (m_nId) and maps up to 8 local players
// onto them. A record outlives levels: built once, reset at every spawn. It ties the identity
// (name, skin, team, online user id) to the ship the player steers (m_pActor, a counted
// reference; zadPuppet, game/playerPuppet/puppet.h), the input of this tic and the last
// (m_cmd, m_oldCmd; zadPlayerCmd, game/player/playerCmd.h), the server's queue of the player's
// received commands, the weapon inventory, the HUD widgets and the split-screen viewport.
//
// m_state: 1 no ship in play, 3 active in the level (the ship exists); the command queue also
// treats 2 as live. Tick (once per tic and player) refreshes the viewport and the HUD values,
// announces a changed HUD style, applies the fire lock, fires the weapons and lets the game mode
// look for a restart point. The weapon inventory (slots, shared ammunition pools, nitro, power
// level, orbitals, the golden power pod, selection) is in playerInventory.cpp; the HUD set-up is a
// do-nothing member until it arrives. Game thread only.
#pragma once

#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "framework/sharedPtr.h"
#include "framework/types.h"
#include "game/corvathBikerVoice.h"
#include "game/gameObject.h"
#include "game/level/corvathRestartPoint.h"
#include "game/player/playerCmd.h"
#include "game/player/playerWeapons.h"
#include "game/playerPuppet/puppet.h"

class zadCorvathHudReticle;
class zadCorvathPickup;
class zadHudQuickSelectWidget;
class zadHudWidget;
struct zadPickupInfo;
struct zadPrimaryAmmoInfo;
struct zadRenderView;

constexpr int32 MAX_TEAMS = 4;
constexpr int32 kMaxOrbitals = 8;

// Player states (zadPlayer::m_state).
enum zadPlayerState : int32 {
    PLAYERSTATE_NONE = 0,
    PLAYERSTATE_PRESENT = 1, // present, no ship in play
    PLAYERSTATE_JOINING = 2,
    PLAYERSTATE_ACTIVE = 3, // playing in the level
};

class zadArchive;

// A widget reference's cast to the widget's class, made once for each widget it meets: kept with
// a weak copy of the widget it was made for, whose control block lives as long as the copy, so
// while that widget lives no other widget has its address.
template <typename Widget>
struct zadPlayerWidgetCast {
    zadWeakPtr<zadHudWidget> m_of;
    const zadHudWidget* m_pOf = nullptr;
    Widget* m_pCast = nullptr;
};

class zadPlayer {
public:
    zadPlayer();
    ~zadPlayer();
    zadPlayer(const zadPlayer&) = delete;
    zadPlayer& operator=(const zadPlayer&) = delete;

    // Lets go of the ship and the view, clears the current command's per-tic input, resets the
    // player, leaves the game and empties the command queue (the game instance's start).
    void ClearSlot();
    // Back to the state of a fresh life: inventory emptied, the ship's transient state reset,
    // the default weapons given, the team assigned in a team game, the HUD style announced again.
    void Reset();
    // Drops the ship, state 1, inventory emptied.
    void ReleasePuppet();
    // The name of the online sign-in for local player localnum, the skin of g_playerSkin and the
    // online user id; then sends the identity to the peers.
    void InitLocalIdentity(int32 localnum);
    // "OnUserNameUpdate": the name of this seat's online user while joining a lobby.
    void OnUserNameUpdate(uint64& userId, zadStr& name);
    // A team for automatic assignment (the one with the fewest players; 0 or 2 when teams are
    // empty); -1 for a free seat.
    int32 PickAutoTeam() const;
    // The viewport of this player among the local players in the world, in window pixels.
    void ComputeViewport();
    // The same for local player localNum of count in a window of that size (count 1 or above 8,
    // or localNum -1: the whole window).
    void ComputeViewport(int32 localNum, int32 count, int32 windowWidth, int32 windowHeight);
    // One tic of the player.
    void Tick();

    // ---- saved games (playerSave.cpp) ----
    // The record as the save game's player block: state, ship id, id, name, skin, power level,
    // pickup counters, fire lock, voice, nitro and reserve, the golden pod, the primary,
    // secondary and orbital slots, the in-game flag, the restart-point tracker (saves after
    // 1.3.6) and the current weapons' selection slots.
    void SaveState(zadArchive& archive);
    // Reads that block (a save is outside input). False, with the record unchanged, for a block
    // that is short or holds a value this game cannot use; the ship is fixed up afterwards
    // through zadRefCountLookup<zadPuppet>.
    bool LoadState(zadArchive& archive);
    // The head of the command queue after applying what it carries (weapon slots and, when its
    // sync counter matches, the ship's position, group and orientation), with hold counters
    // recounted from m_cmd. A static all-zero command outside states 2 and 3 or on an empty
    // queue. The caller removes the head afterwards.
    zadPlayerCmd& GrabNextInput();

    // ---- weapon inventory and power-ups (playerInventory.cpp) ----
    // The inventory emptied: power level 0, nitro 0 (100 under cheat 0x200), no current weapons,
    // no pools, no orbitals, one unowned slot per select slot of the definitions.
    void ResetWeapons();
    // The primary of that name into its slot (made current, its shared pool filled); on an owned
    // weapon only the pool is refilled. False when nothing was given.
    bool GivePrimaryWeapon(const char* name);
    // Takes the first owned non-default primary of that weapon id (its pool keeps its count).
    void RemovePrimaryWeapon(int32 weaponID);
    // The secondary of that name with amount shots (made current), or amount more shots up to its
    // maximum on an owned one; false when it was already full.
    bool GiveSecondaryWeapon(const char* name, int32 amount);
    void RemoveSecondaryWeapon(int32 weaponID);
    // amount more of an ammunition type, up to its "max"; false when full or unknown.
    bool GiveAmmo(const char* ammoName, int32 amount);
    // Nitro up to 100, the rest into the reserve; false when the gauge was already full.
    bool AddNitro(float amount);
    // Burns nitro (not while the golden power pod runs or under cheat 0x200).
    void UseNitro(float amount);
    // The ship's shield up to its maximum; false when it was full or the ship has no skin.
    bool AddShield(float amount);
    // One power level more (up to 2; during the golden power pod the level restored after it).
    bool AddPowerLevel();
    // Power level 2 and four fresh orbitals for duration tics (1800 when not above 0); the
    // orbitals there were come back when it ends. False without a ship or while one runs.
    bool GiveGoldenPowerPod(float duration);
    // Counts the golden power pod down and ends it.
    void TickGoldenPowerPod();
    // One "OrbitPulsar" orbital more (at most 8); during the golden power pod it is banked for
    // its end. The eighth unlocks "ACH_ORBITALS" for a local player.
    bool AddOrbital();
    // Weapon cycling in slot order: by the console commands (automatic false, not while the
    // matching fire action is held) and when the current weapon runs dry (automatic true).
    void NextPrimaryWeapon(bool automatic);
    void PrevPrimaryWeapon();
    void NextSecondaryWeapon(bool automatic);
    void PrevSecondaryWeapon();
    // The quick-select wheels' choice (not while "firesecondary" is held).
    void SelectPrimaryWeapon(int32 slot);
    void SelectSecondaryWeapon(int32 slot);
    // The select slot a queued network command carries (no announcement).
    void SelectPrimaryBySlot(int32 slot);
    void SelectSecondaryBySlot(int32 slot);
    // Whether no primary pool holds ammunition.
    bool NoPrimaryAmmoLeft() const;
    // The bike computer names a newly selected weapon, or sound 96 plays at the ship.
    void AnnouncePrimary();
    void AnnounceSecondary();
    // Tick's weapon steps: every slot and orbital ticked; orbitals out of ammunition removed (the
    // rest re-spaced); the current weapons and the orbitals fired from this tic's input.
    void TickWeapons();
    void RemoveSpentOrbitals();
    void FireWeapons();
    // Orbital i of n at angle i x 2 pi / n.
    void SpaceOrbitals();

    // One pool per primary ammunition definition (null: weapons without ammunition); the primary
    // slots point at their pool's count.
    zadHashTable<const zadPrimaryAmmoInfo*, int32> m_ammoPools;
    // The orbitals circling the ship, at most kMaxOrbitals.
    zadArray<zadCorvathOrbitalWeapon> m_cOrbitals{64};
    // A missing default primary has been reported.
    bool m_bWarnedNoDefaultPrimary = false;
    // ---- end of the weapon inventory ----

    zadCorvathPrimaryWeapon* CurrentPrimary() const { return m_pCurrentPrimary; }
    zadCorvathSecondaryWeapon* CurrentSecondary() const { return m_pCurrentSecondary; }

    // ---- scatter (game/playerPuppet/puppetDamage.cpp) ----
    // Throws the inventory out as pickups around the ship, at most 10, in this order: golden
    // power pod, bounty, flag, primary weapons, shield, secondary weapons, power pods, nitro (50
    // a pickup; the gauge ends at 0 or below), stealth, invulnerability. Authority only.
    void ScatterPickups();
    // One thrown pickup of that definition at the ship: random direction, speed 15-30, lifetime
    // unlimited or, limited in a multiplayer mode, 0-1200 tics. Null when none was made.
    zadCorvathPickup* SpawnScatterPickup(zadPickupInfo* info, bool limitedLife);

    // Top messages (corvathGameRules.cpp): text on the player's top-message widget for tics,
    // only while the player is playing in the level (state 3).
    void ShowTopMessage(const char* text, const uint8 rgba[4], int32 tics);
    void ShowTopMessageId(uint32 index, const uint8 rgba[4], int32 tics);

    zadPuppet* GetPuppet() const { return m_pActor.Get(); }

    // ---- the player's HUD (playerHud.cpp) ----
    // Adds the widgets of this player's own state to the HUD (names, death prompt, top messages,
    // flash, shield/hull/nitro bars and their values, weapons, power level, reserve, reticle, the
    // two quick-select wheels, four power-ups, the three Vintra panels) and keeps the weak
    // references the record needs. Nothing for a record that is not an active local player;
    // the shield and hull bars and values only while the ship has a skin. The widgets read the
    // ship through the player at every frame, so a ship removed before the HUD is cleared is
    // never read.
    void CreateHudWidgets();
    // The y of the lower label-and-value rows of HUD style 1 on the 640 x 480 HUD screen: row 0 at
    // 426 (the shield value, the current primary weapon), row 1 a drawn line of the HUD font lower,
    // at least 10 units (the hull value, the current secondary weapon), so that the rows' letters
    // never meet. The power level's row stays at 406, a line and more above row 0.
    static float HudLowerRowY(int32 row);
    // The quick-select step of an active local player's tic: "primaryselect" / "secondaryselect"
    // held opens that wheel (closing the other), released selects the wheel's weapon (handed over
    // by its select slot) and closes it; m_bQuickSelectOpen while a wheel is open; the reticle
    // hides while either wheel is visible.
    void TickQuickSelect();
    // Shows the enemy in the first of the two enemy health bars that is free, unless one already
    // shows it; nothing when both show other enemies.
    void AddEnemyHealthBar(zadCorvathObject* enemy);
    // Frees the bar that shows the enemy.
    void RemoveEnemyHealthBar(zadCorvathObject* enemy);

    zadPlayerCmd m_cmd;    // this tic's input
    zadPlayerCmd m_oldCmd; // last tic's
    int32 m_state = PLAYERSTATE_NONE;
    zadGameObjectRefT<zadPuppet> m_pActor; // the ship; empty while the player has none
    int32 m_nId = 0;
    zadStr m_name;
    zadStr m_skin;
    uint8 m_byPowerLevel = 0; // 0-2
    // One counter per pickup definition; the pickup definitions size it.
    zadArray<int32> m_pickupCounts;
    uint32 m_dwFireLock = 0; // per action bit: counts as not held until released
    zadCorvathBikerVoice m_voice;
    float m_fNitro = 0.0f;        // 0-100
    float m_fNitroReserve = 0.0f; // 0-100
    int32 m_nSavedOrbitalAmmo[kMaxOrbitals] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint8 m_bySavedPowerLevel = 0;
    float m_fGoldenPodTime = 0.0f;
    // Weapon slots by selection slot and the current ones (pointing into the slots).
    zadArray<zadCorvathPrimaryWeapon> m_primaryWeapons;
    zadArray<zadCorvathSecondaryWeapon> m_secondaryWeapons;
    zadCorvathPrimaryWeapon* m_pCurrentPrimary = nullptr;
    zadCorvathSecondaryWeapon* m_pCurrentSecondary = nullptr;
    // The widgets of the player's HUD; the HUD holds them.
    zadWeakPtr<zadHudWidget> m_hudTriggerMsg;
    zadWeakPtr<zadHudWidget> m_hudTopMsg;
    zadWeakPtr<zadHudWidget> m_hudFlash;
    zadWeakPtr<zadHudWidget> m_hudReticle;
    zadWeakPtr<zadHudWidget> m_hudShieldBar;
    zadWeakPtr<zadHudWidget> m_hudHullBar;
    zadWeakPtr<zadHudWidget> m_hudVintraBars;
    zadWeakPtr<zadHudWidget> m_hudVintraWeapons;
    zadWeakPtr<zadHudWidget> m_hudEnemyBar[2];
    int32 m_nShieldDisplay = 0; // the ship's shield and hull as integers, every tic
    int32 m_nHullDisplay = 0;
    zadCorvathRestartPointTracker m_restartPoints;
    zadWeakPtr<zadHudWidget> m_hudQuickSelectPrimary;
    zadWeakPtr<zadHudWidget> m_hudQuickSelectSecondary;
    // TickQuickSelect's casts of the two wheels and the reticle.
    zadPlayerWidgetCast<zadHudQuickSelectWidget> m_quickSelectPrimaryCast;
    zadPlayerWidgetCast<zadHudQuickSelectWidget> m_quickSelectSecondaryCast;
    zadPlayerWidgetCast<zadCorvathHudReticle> m_reticleCast;
    bool m_bQuickSelectOpen = false;
    zadWeakPtr<zadHudWidget> m_hudScoreboard;
    int32 m_nHudStyle = -1; // g_hudType last seen
    int32 m_nTeam = -1;     // 0-3, -1 none
    int32 m_nScore = 0;
    zadRenderView* m_pView = nullptr; // the view the play loop made for a local player
    uint8 m_bRespawnPending = 0;
    int32 m_nViewX = 0;
    int32 m_nViewY = 0;
    int32 m_nViewWidth = 0;
    int32 m_nViewHeight = 0;
    zadPlayerCmdQueue m_cmdBuffers; // the server's queue of received commands
    uint8 m_byExpectedSync = 0;
    bool m_bInGame = false;
    uint64 m_qwUserID = 0;
};

// "floatcam": toggles the detached camera of the first local player's ship (cheats, play state).
void Player_FloatCam_f();
