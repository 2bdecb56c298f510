/*
 * Carries one seat's record through reset, per-tic update and queued input. Tick filters the
 * current command through the fire lock before the weapons see it, and GrabNextInput hands out the
 * head of the command queue with hold counters continued from m_cmd. Reset refills the inventory
 * and, on the authority, settles the team, asking PickAutoTeam when the seat has no valid one. The
 * online name arrives through a delegate bound for the whole life of the record.
 */
#include "game/player/player.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/networkState.h"
#include "framework/assert.h"
#include "framework/delegate.h"
#include "game/corvathGame.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/hudWidgets/hudWidget.h"
#include "game/level/corvathLevel.h"
#include "platform/platformApp.h"
#include "social/socialManager.h"

#include <cmath>

namespace {
constexpr const char* kUserNameEvent = "OnUserNameUpdate";
constexpr const char* kHudStyleEvent = "OnHudStyleChange";

// Shared by all players and handed out as a mutable reference, so GrabNextInput clears it before
// each use. A reference kept from an earlier call sees that clearing too.
zadPlayerCmd sZeroCmd;

// True without a network game and on the host. On a joined client Reset therefore leaves the team
// as it is.
bool PlayerIsAuthoritative()
{
    const int32 net = zad::cNetworkState->GetState();
    return net == NETSTATE_NONE || net == NETSTATE_HOSTING;
}
} // namespace

zadPlayer::zadPlayer() : m_name("Unmanned Player"), m_skin("Skin_Dadidured")
{
    // The online layer raises the name changes on its own table, where its other events are.
    zadDelegateTable::GetSocial().Add(kUserNameEvent, this, &zadPlayer::OnUserNameUpdate);
}

zadPlayer::~zadPlayer()
{
    // The table was given this record's address, so the binding must end before the record does.
    zadDelegateTable::GetSocial().Remove(kUserNameEvent, this);
}

void zadPlayer::ClearSlot()
{
    // Released before Reset runs, so Reset finds no ship and works on the record alone.
    m_pActor.Release();
    m_pView = nullptr;
    m_cmd.ClearTicInput();
    m_cmdBuffers.Clear();
    Reset();
    m_bInGame = false;
    m_restartPoints = zadCorvathRestartPointTracker();
}

void zadPlayer::Reset()
{
    // Must precede the default weapons below, since it would empty the slots they are put into.
    ResetWeapons();
    zadPuppet* ship = m_pActor.Get();
    if (ship != nullptr) {
        ship->ResetState();
    }
    if (const zadPrimaryWeaponInfo* primary = zadPrimaryWeaponDefinition::FindDefault()) {
        GivePrimaryWeapon(primary->name.c_str());
    }
    if (const zadSecondaryWeaponInfo* secondary = zadSecondaryWeaponDefinition::FindDefault()) {
        GiveSecondaryWeapon(secondary->name.c_str(), secondary->initialAmmo);
    }
    for (int32& ammo : m_nSavedOrbitalAmmo) {
        ammo = -1;
    }
    m_fGoldenPodTime = 0.0f;

    zadGameInstance& game = GameInstance();
    if (game.m_gameState == GS_LEVEL && PlayerIsAuthoritative()) {
        zadGameMode* mode = game.GetGameModeObject();
        if (mode != nullptr && mode->IsTeamGame()) {
            // A valid team survives a respawn: team 2 stays, while -1 or 4 leads to a new pick
            // that is then sent to the peers.
            if (m_nTeam < 0 || m_nTeam >= MAX_TEAMS) {
                m_nTeam = PickAutoTeam();
                zadGame::cNetworkMessages->SendPlayerTeam(this);
            }
        } else {
            m_nTeam = -1;
        }
    }
    if (ship != nullptr) {
        ship->m_dwPuppetFlags |= PSF_RESET;
    }
    // Makes the next Tick see the style as changed and announce it, even if the setting is the
    // same as before.
    m_nHudStyle = -1;
}

void zadPlayer::ReleasePuppet()
{
    m_pActor.Release();
    m_state = PLAYERSTATE_PRESENT;
    ResetWeapons();
}

void zadPlayer::InitLocalIdentity(int32 localnum)
{
    ZAD_ASSERT_MSG(localnum >= 0 && localnum < MAX_LOCALPLAYERS, "localnum >= 0 && localnum < MAX_LOCALPLAYERS");
    m_name = zad::cSocialSignIn->GetUserName(localnum);
    m_skin = g_playerSkin.GetString();
    m_qwUserID = zad::cSocialSignIn->GetLocalUserID();
    // Sent last, once name, skin and user id are all in the record.
    zadGame::cNetworkMessages->SendPlayerIdentity(m_nId);
}

void zadPlayer::OnUserNameUpdate(uint64& userId, zadStr& name)
{
    // The event reaches every record, so each picks out its own user. Outside the lobby connection
    // the name stays as it is.
    if (userId == m_qwUserID && zad::cNetworkState->GetState() == NETSTATE_CONNECTING_LOBBY) {
        m_name = name;
    }
}

int32 zadPlayer::PickAutoTeam() const
{
    if (!m_bInGame) {
        return -1;
    }
    struct Entry {
        int32 team;
        int32 count;
    };
    Entry entries[MAX_TEAMS] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    for (const zadPlayer& player : GameInstance().m_players) {
        // When Reset asks, this player's own team is out of range, so the player is not counted
        // here.
        if (player.m_bInGame && player.m_nTeam >= 0 && player.m_nTeam < MAX_TEAMS) {
            ++entries[player.m_nTeam].count;
        }
    }
    int32 n = 0;
    for (const Entry& entry : entries) {
        if (entry.count != 0) {
            // Packs the occupied teams to the front in place. n never runs ahead of the entry
            // being read, so nothing unread is overwritten: counts 0, 3, 0, 1 leave team 1 with 3
            // and team 3 with 1, and n = 2.
            entries[n++] = entry;
        }
    }
    if (n == 0) {
        return 0;
    }
    if (n == 1) {
        // With a single occupied team the newcomer opens a second one: team 2 when 0, 1 or 3 is
        // occupied, team 0 when 2 is. From two occupied teams on, empty ones are no longer
        // considered.
        return entries[0].team == 2 ? 0 : 2;
    }
    bool same = true;
    for (int32 i = 1; i < n; ++i) {
        same = same && entries[i].count == entries[0].count;
    }
    if (same) {
        // Equal teams are chosen among by a random draw, and the remainder keeps the index within
        // the n packed entries.
        const uint32 y = zadMath::Temper(zadMath::StepSeed());
        return entries[y % uint32(n)].team;
    }
    // Largest count first; the last entry has the fewest players.
    for (int32 i = 1; i < n; ++i) {
        // An insertion sort. The strict comparison leaves equal counts in team order, so with
        // teams 0, 1 and 3 at 2, 1 and 1 players the result is team 3.
        for (int32 j = i; j > 0 && entries[j - 1].count < entries[j].count; --j) {
            const Entry t = entries[j];
            entries[j] = entries[j - 1];
            entries[j - 1] = t;
        }
    }
    return entries[n - 1].team;
}

void zadPlayer::ComputeViewport()
{
    zadGameInstance& game = GameInstance();
    ComputeViewport(game.GetLocalPlayerNum(this), game.NumLocalPlayersInWorld(), App_VideoWidth(), App_VideoHeight());
}

void zadPlayer::ComputeViewport(int32 localNum, int32 count, int32 windowWidth, int32 windowHeight)
{
    int32 x = 0, y = 0, width = windowWidth, height = windowHeight;
    // Whole-number division rounds down: a window 1000 wide gives thirds of 333, and three columns
    // cover 999 pixels.
    const int32 halfW = windowWidth / 2, halfH = windowHeight / 2;
    const int32 thirdW = windowWidth / 3, thirdH = windowHeight / 3;
    const int32 n = localNum;
    // Besides choosing the whole window, this keeps n within 0 to 7, which the cell table below
    // relies on.
    if (localNum < 0 || localNum >= 8 || count <= 1 || count > 8) {
        // the whole window
    } else if (count == 2) {
        height = halfH;
        y = n == 0 ? 0 : halfH;
    } else if (count == 3) {
        height = halfH;
        // Player 0 keeps the full width on top; players 1 and 2 share the lower half.
        if (n != 0) {
            y = halfH;
            width = halfW;
            x = n == 1 ? 0 : halfW;
        }
    } else if (count == 4) {
        width = halfW;
        height = halfH;
        x = (n % 2) * halfW;
        y = (n / 2 % 2) * halfH;
    } else if (count == 5 || count == 6) {
        width = thirdW;
        height = halfH;
        // Three columns by two rows: in a 1920 x 1080 window player 4 gets column 1 and row 1, so
        // x = 640 and y = 540.
        x = (n % 3) * thirdW;
        y = (n / 3 % 2) * halfH;
    } else {
        // The outer cells of a 3 x 3 grid, the centre left empty.
        static const int32 kCells[8][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
        width = thirdW;
        height = thirdH;
        // Player 4 skips the centre: its cell {2, 1} puts it at x = 1280, y = 360 in a 1920 x 1080
        // window.
        x = kCells[n][0] * thirdW;
        y = kCells[n][1] * thirdH;
    }
    m_nViewX = x;
    m_nViewY = y;
    m_nViewWidth = width;
    m_nViewHeight = height;
}

void zadPlayer::Tick()
{
    // Nothing in the tic changes which players are local: asked once.
    zadGameInstance& game = GameInstance();
    const int32 localNum = game.GetLocalPlayerNum(this);
    // A player that is not local has the whole window whatever the number of local players:
    // counted only for a local one.
    ComputeViewport(localNum, localNum >= 0 ? game.NumLocalPlayersInWorld() : 0, App_VideoWidth(), App_VideoHeight());
    zadPuppet* ship = m_pActor.Get();
    if (ship != nullptr) {
        // The casts cut the fraction, so 0.6 shows as 0. Without a ship the last values remain.
        m_nShieldDisplay = int32(ship->m_shield);
        m_nHullDisplay = int32(ship->m_hull);
    }
    int32 style = g_hudType.GetInt();
    if (style != m_nHudStyle) {
        m_nHudStyle = style;
        zadDelegateTable::GetGlobal().Execute(kHudStyleEvent, m_nHudStyle);
    }
    if (ship != nullptr) {
        // Cleared before the weapon steps, so that marks from the last tic do not carry into this
        // one.
        ship->m_objectFlags &= ~int32(SHIPFLAG_FIREDPRIMARY | SHIPFLAG_FIREDSECONDARY | SHIPFLAG_FIREDORBITALS);
    }
    // Has to run before the wheels and the weapons read m_cmd. With bits 0 and 1 locked and only
    // action 0 held, action 0 is taken out of the command and stays locked, while bit 1 is
    // unlocked and its next press counts.
    for (int32 i = 0; m_dwFireLock != 0 && i < NUMINPUTACTIONS; ++i) {
        const uint32 bit = 1u << i;
        if ((m_dwFireLock & bit) == 0) {
            continue;
        }
        if ((m_cmd.m_wActions & bit) != 0) {
            m_cmd.m_wActions = uint16(m_cmd.m_wActions & ~bit);
        } else {
            m_dwFireLock &= ~bit;
        }
    }
    // These three run in every player state, ahead of the test below, and spent orbitals are gone
    // before anything fires.
    TickWeapons();
    TickGoldenPowerPod();
    RemoveSpentOrbitals();
    if (m_state != PLAYERSTATE_ACTIVE) {
        return;
    }
    // A dead or held ship fires nothing and handles no quick-select wheel.
    if (ship != nullptr && (ship->m_dwPuppetFlags & (PSF_KILLED | PSF_SPAWNHOLD)) == 0) {
        if (localNum >= 0) {
            TickQuickSelect();
        }
        FireWeapons();
    }
    if (zadGameMode* mode = game.GetGameModeObject()) {
        // Reached by a dead or held ship as well, as long as the player is active.
        mode->UpdateRestartPoint(m_nId);
    }
}

zadPlayerCmd& zadPlayer::GrabNextInput()
{
    if (m_state != PLAYERSTATE_JOINING && m_state != PLAYERSTATE_ACTIVE) {
        sZeroCmd = zadPlayerCmd();
        return sZeroCmd;
    }
    if (m_cmdBuffers.IsEmpty()) {
        zadPlatform::cApp->Print("zadPlayer::GrabNextInput: player %d m_cmdBuffers.Length() == 0\n", m_nId);
        sZeroCmd = zadPlayerCmd();
        return sZeroCmd;
    }
    // A reference into the queue, so the hold counters written below land in the queued command
    // itself.
    zadPlayerCmd& cmd = m_cmdBuffers.Head();
    zadPuppet* ship = m_pActor.Get();
    if (ship != nullptr && ship->m_bAlive) {
        SelectPrimaryBySlot(cmd.m_byPrimary);
        SelectSecondaryBySlot(cmd.m_bySecondary);
        // The position needs both the change bit and the matching sync count. With 5 expected, a
        // command carrying 4 still selects weapons and keeps its actions but does not move the
        // ship.
        if ((cmd.m_byChangeFlags & 1) != 0 && cmd.m_bySyncCount == m_byExpectedSync) {
            ship->ApplyRemotePosition(cmd.m_vOrigin, cmd.m_nGroup, cmd.m_qOrientation);
        }
    }
    for (int32 n = 0; n < NUMINPUTACTIONS; ++n) {
        // m_cmd must still be the previous command here: an action held for 7 tics there and still
        // set becomes 8, a released one drops to 0.
        cmd.m_wHoldTics[n] = (cmd.m_wActions & (1u << n)) != 0 ? uint16(m_cmd.m_wHoldTics[n] + 1) : uint16(0);
    }
    return cmd;
}

// ---- floatcam -----------------------------------------------------------------------------------------

void Player_FloatCam_f()
{
    zadGameInstance& game = GameInstance();
    zadGameMode* mode = game.GetGameModeObject();
    if (mode == nullptr || (mode->m_flags & GMF_CHEATS) == 0 || game.m_gameState != GS_LEVEL) {
        return;
    }
    zadPuppet* ship = game.GetLocalPlayer(0)->m_pActor.Get();
    if (ship == nullptr) {
        return;
    }
    // The message tests the flag after the toggle and so reports the new state.
    ship->m_dwPuppetFlags ^= PSF_DEATHCAM;
    zadPlatform::cApp->Print((ship->m_dwPuppetFlags & PSF_DEATHCAM) != 0 ? "float cam on\n" : "float cam off\n");
}

ZAD_CMD_DEFINE(cmdFloatCam, "floatcam", Player_FloatCam_f);
