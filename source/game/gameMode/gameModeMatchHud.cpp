// The multiplayer modes' HUD: for every active local player the mode's objective markers, then
// the trigger messages, the scoreboard, the match clock, the score and rank line, the points
// counter and, in the team modes, the team score lines.
#include "framework/assert.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameMode/gameModeMatch.h"
#include "game/hudWidgets/corvathCommonHudWidgets.h"
#include "game/hudWidgets/corvathHudWidgetDigitalClock.h"
#include "game/hudWidgets/corvathHudWidgetObjectiveMarker.h"
#include "game/hudWidgets/corvathHudWidgetTrigMsg.h"
#include "game/hudWidgets/corvathMultiplayerHudWidgets.h"
#include "game/hudWidgets/hud.h"
#include "game/player/player.h"

namespace {
constexpr uint32 kGameModeMatchHudStatusStyles = 7;

// The shared pointer made here takes over the new widget, so callers never delete it; they get
// back only a weak pointer.
zadWeakPtr<zadHudWidget> GameModeMatchHudAdd(int32 localNum, zadHudWidget* widget)
{
    return Hud_GetLocal().AddWidget(localNum, zadSharedPtr<zadHudWidget>(widget));
}
} // namespace

void zadGameModeMatch::BuildHud()
{
    // Static, so the pointer handed to a marker stays valid after BuildHud returns.
    static const uint8 kMarkerWhite[4] = {255, 255, 255, 255};
    zadGameInstance& game = GameInstance();
    zadHudLocal& hud = Hud_GetLocal();
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        if (!game.IsLocalPlayerActive(i)) {
            continue;
        }
        // i is the local seat and id the player slot. Widgets are added under i but show the
        // player at id, so the two must not be mixed up.
        const int32 id = game.m_clientPlayerID[i];
        ZAD_ASSERT_MSG(id >= 0 && id < MAX_PLAYERS,
                       "m_clientPlayerID[localnum] >= 0 && m_clientPlayerID[localnum] < MAX_PLAYERS");
        // A seat with a bad id gets no HUD, and the other seats are still built.
        if (id < 0 || id >= MAX_PLAYERS) {
            continue;
        }
        hud.SetPlayer(i);
        zadPlayer* player = &game.m_players[id];
        for (int32 m = 0; m < m_rules.markerCount; ++m) {
            const zadMatchMarker& marker = m_rules.markers[m];
            // Team 0 is a real team, so the test is >= 0 and only a negative value gives white.
            const uint8* colour =
                marker.teamColour >= 0 ? zadCorvathGame::GetTeamColor(marker.teamColour) : kMarkerWhite;
            GameModeMatchHudAdd(i, new zadCorvathHudObjectiveMarker(player, marker.pickupClass, marker.trackHome,
                                                                    marker.carryMask, colour));
        }
        // These two handles are kept in the player, so the widgets can be reached later; the
        // others are not stored here.
        player->m_hudTriggerMsg = GameModeMatchHudAdd(i, new zadCorvathHudTriggerMsg(player));
        player->m_hudScoreboard = GameModeMatchHudAdd(i, new zadCorvathHudScoreboard(player));
        // Gets the address of m_fClock, not its value, so the mode must live as long as the widget
        // reads it.
        GameModeMatchHudAdd(i, new zadCorvathHudDigitalClock(player, 448.0f, 320.0f, &m_fClock));
        GameModeMatchHudAdd(
            i, new zadCorvathHudScoreRankStatus(player, m_rules.teamGame ? 1 : 0, 32.0f, 32.0f, 32.0f, 240.0f));
        // The counter likewise reads m_nScore through its address, so points added by Score need
        // no call to the HUD.
        GameModeMatchHudAdd(i, new zadCorvathHudSimpleStatus<int32>(player, m_rules.pointsLabel, 32.0f, 40.0f, 48.0f,
                                                                    &player->m_nScore, kGameModeMatchHudStatusStyles));
        if (m_rules.teamGame) {
            GameModeMatchHudAdd(i, new zadCorvathHudTeamScoreStatus(player, 32.0f, 48.0f, 48.0f, 32.0f, 256.0f));
        }
    }
}
