// The single-player mode's HUD: the nine widgets of every active local player at level begin and
// after a load, and the enemy counter a level asks for.
#include "framework/assert.h"
#include "game/game.h"
#include "game/gameMode/gameModeSP.h"
#include "game/hudWidgets/corvathCommonHudWidgets.h"
#include "game/hudWidgets/corvathHudWidgetDigitalClock.h"
#include "game/hudWidgets/corvathHudWidgetNMETracker.h"
#include "game/hudWidgets/corvathHudWidgetObjectTracker.h"
#include "game/hudWidgets/corvathHudWidgetThermo.h"
#include "game/hudWidgets/corvathHudWidgetTrigMsg.h"
#include "game/hudWidgets/corvathHudWidgetVintra.h"
#include "game/hudWidgets/hud.h"
#include "game/player/player.h"

namespace {
constexpr uint32 kGameModeSPHudStatusStyles = 7;

// Takes ownership of a freshly allocated widget: the shared pointer wraps it at once and goes to
// the local HUD, and the caller gets back a weak pointer that does not keep the widget alive.
zadWeakPtr<zadHudWidget> GameModeSPHudAdd(int32 localNum, zadHudWidget* widget)
{
    return Hud_GetLocal().AddWidget(localNum, zadSharedPtr<zadHudWidget>(widget));
}
} // namespace

// Row 0 stays at 32 whatever the font. With a row step of 12, for example, row 1 lands at 44 and
// row 2 at 56.
float zadGameModeSP::StatusLineY(int32 row)
{
    // The rows' own 8 units are less than a line of the HUD font, whose letters then meet.
    return 32.0f + HudWidget_RowStep(HudWidget_GetFont(), 8.0f) * float(row);
}

void zadGameModeSP::BuildHud()
{
    zadGameInstance& game = GameInstance();
    zadHudLocal& hud = Hud_GetLocal();
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        // An unused slot names no player: it is neither bound nor given widgets.
        const int32 id = game.m_clientPlayerID[i];
        if (id < 0 || id >= MAX_PLAYERS) {
            continue;
        }
        // The slot is bound before the activity test, so a slot with a valid id but no active
        // player is still bound and merely gets no widgets.
        hud.SetPlayer(i);
        if (!game.IsLocalPlayerActive(i)) {
            continue;
        }
        zadPlayer* player = &game.m_players[id];
        player->m_hudTriggerMsg = GameModeSPHudAdd(i, new zadCorvathHudTriggerMsg(player));
        GameModeSPHudAdd(i, new zadCorvathHudDigitalClock(player, 448.0f, 320.0f, &m_fClock));
        GameModeSPHudAdd(i, new zadCorvathHudThermo(player, 448.0f, 320.0f, &m_fHeatShown));
        GameModeSPHudAdd(i, new zadCorvathHudSimpleStatus<int32>(player, "$LIVES", 32.0f, StatusLineY(0), 48.0f,
                                                                 &m_nLives, kGameModeSPHudStatusStyles));
        GameModeSPHudAdd(i, new zadCorvathHudSimpleStatus<int32>(player, "$GOLD", 32.0f, StatusLineY(1), 48.0f,
                                                                 &m_nGold, kGameModeSPHudStatusStyles));
        GameModeSPHudAdd(i, new zadCorvathHudNMETracker(player));
        GameModeSPHudAdd(i, new zadCorvathHudDefendObjTracker(player));
        // The number given to each bar matches its slot in m_hudEnemyBar, so the two have to
        // change together.
        player->m_hudEnemyBar[0] = GameModeSPHudAdd(i, new zadCorvathHudVintraBossBar(0));
        player->m_hudEnemyBar[1] = GameModeSPHudAdd(i, new zadCorvathHudVintraBossBar(1));
    }
}

void zadGameModeSP::ShowEnemyCounter()
{
    // Without this guard a second call would stack another message widget and another "$ENEMIES"
    // line. SetupHud clears the flag for the next level. After a load the flag can already be set,
    // which is why OnGameLoaded calls AddEnemyCounterWidgets directly.
    if (m_bEnemyCount) {
        return;
    }
    m_bEnemyCount = true;
    AddEnemyCounterWidgets();
}

void zadGameModeSP::AddEnemyCounterWidgets()
{
    zadGameInstance& game = GameInstance();
    zadHudLocal& hud = Hud_GetLocal();
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        const int32 id = game.m_clientPlayerID[i];
        // The id has to be in range before it indexes m_players below, as an unused slot may hold
        // an id that names no player.
        if (!game.IsLocalPlayerActive(i) || id < 0 || id >= MAX_PLAYERS) {
            continue;
        }
        hud.SetPlayer(i);
        zadPlayer* player = &game.m_players[id];
        player->m_hudTriggerMsg = GameModeSPHudAdd(i, new zadCorvathHudTriggerMsg(player));
        GameModeSPHudAdd(i, new zadCorvathHudSimpleStatus<int32>(player, "$ENEMIES", 32.0f, StatusLineY(2), 48.0f,
                                                                 &m_nEnemies, kGameModeSPHudStatusStyles));
    }
}
