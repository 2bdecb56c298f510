// The in-game (pause) menu, the team choice and the player context menu of the lobby.
#include "audio/audio.h"
#include "core/engine.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/menu/uiMenuScreens.h"
#include "game/menu/widgets/menuBox.h"
#include "game/networkMessages.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "network/network.h"
#include "ui/uiLabel.h"
#include "ui/uiUtils.h"

// Builds three screens from item tables: the pause menu, the team choice and the menu of one lobby
// player. Their Build methods share a sequence: MenuInGameFrame makes the title and an empty list,
// the rows go into that list, and MenuInGameFinish adds the footer, shows the window and fits it.
// The row actions are plain functions that reach the menu manager, the network or the game
// instance. The player concerned is passed in two globals: the context screen reads
// g_menuContextPlayer, and its team row copies that id to g_menuTeamPlayer for ChooseTeam.
int32 g_menuContextPlayer = 0;
int32 g_menuTeamPlayer = 0;

namespace {

// The team screen is opened by class name and takes no argument, so the id is stored before it
// opens.
void MenuInGameOpenTeams(zadUIMenuInstance*)
{
    g_menuTeamPlayer = g_menuContextPlayer;
    zadGame::cMenuManager->OpenMenu("zadUITeamInstance");
}

// The two numbers are the navigator's column and row. Build picks entries by index, so their order
// matters: 0 and 1 for a local player, 2 otherwise.
const zadUIMenuItem kMenuInGameContextItems[3] = {
    {"$LT_MENU_NEW_Team0", nullptr, 0, 0, &MenuInGameOpenTeams},
    {"$LT_MENU_NEW_Setup0", "zadUIOptionSkinSelectionMenuInstance", 0, 1, nullptr},
    {"$mp_lobby_kick", nullptr, 0, 4, &KickContextPlayer},
};

// The common frame: a menu box with a vertical box, the centred title and the column of rows.
AG_Widget* MenuInGameFrame(zadUIMenuInstance* menu, AG_Window* window, const char* title, AG_Widget** rows)
{
    ag_zad_menuBox* box = AG_ZadMenuBoxNew(window);
    AG_Box* outer = AG_BoxNewVert(box, AG_BOX_EXPAND);
    AG_Box* column = AG_BoxNewVert(outer, AG_BOX_HFILL);
    AG_Box* titleRow = AG_BoxNewHoriz(column, AG_BOX_HFILL);
    AG_BoxSetHorizAlign(titleRow, AG_BOX_CENTER);
    ag_zad_label* label = AG_ZadLabelNew(titleRow, 0x1, title, zadUIMenuInstance::LabelFont(1.3f));
    label->justify = 1;
    AG_Box* list = AG_BoxNewVert(column, AG_BOX_EXPAND);
    AG_BoxSetSpacing(list, 0);
    AG_BoxSetVertAlign(list, AG_BOX_CENTER);
    *rows = AGWIDGET(list);
    return AGWIDGET(column);
}

// Call it once the rows are in: the footer goes below them, and the window is fitted last, when
// its content is complete.
void MenuInGameFinish(zadUIMenuInstance* menu, AG_Window* window, AG_Widget* column)
{
    Menu_Footer(menu, column, "$LT_MENU_NEW_Start7", true);
    AG_WindowShow(window);
    AG_WindowFocus(window);
    UI_FitWindowToContent(window, 0.5f, 0.0f);
}

// The context player's slot when it is an active local player, else null.
zadPlayer* MenuInGameLocalContextPlayer()
{
    zadGameInstance& game = GameInstance();
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        if (game.IsLocalPlayerActive(i) && int32(game.m_clientPlayerID[i]) == g_menuContextPlayer) {
            return game.GetPlayer(g_menuContextPlayer);
        }
    }
    return nullptr;
}

} // namespace

// ---- in-game ---------------------------------------------------------------------------------------

bool zadUIInGameMenuInstance::IsRowShown(int32 row)
{
    zadGameInstance& game = GameInstance();
    const bool single = game.m_gameMode == GAMEMODE_SINGLEPLAYER;
    // Rows 1, 3 and 5 need a single-player game, and row 2 also needs a ship whose death state is
    // 0. Rows 0, 4, 6 and 7 show in any mode; numbers outside 0 to 7 are refused.
    switch (row) {
    case 1:
    case 3:
    case 5:
        return single;
    case 2: {
        if (!single) {
            return false;
        }
        zadPlayer* player = game.GetPlayer(int32(game.m_clientPlayerID[0]));
        zadPuppet* ship = player != nullptr ? player->GetPuppet() : nullptr;
        return ship != nullptr && ship->m_iDeathState == 0;
    }
    default:
        return row >= 0 && row < 8;
    }
}

void zadUIInGameMenuInstance::Build()
{
    uint32 count = 0;
    const zadUIMenuItem* items = Menu_InGameItems(&count);
    m_pMenuItems = items;
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* rows = nullptr;
    AG_Widget* column = MenuInGameFrame(this, m_pWindow, zadTranslation::GetString("$LT_MENU_InGame0"), &rows);
    for (uint32 i = 0; i < count; ++i) {
        // A row left out leaves its grid cell empty. The navigator's Move steps over such cells,
        // so the other rows keep their numbers.
        if (IsRowShown(items[i].row)) {
            AddMenuItem(rows, &items[i], 1, 1.0f);
        }
    }
    MenuInGameFinish(this, m_pWindow, column);
}

void zadUIInGameMenuInstance::OnClose()
{
    zadGameInstance& game = GameInstance();
    const zadGameMode* mode = game.GetGameModeObject();
    if (mode == nullptr || (mode->m_flags & GMF_PAUSE_IN_MENU) == 0) {
        return;
    }
    // The pause flag is tested before it is cleared, so closing the menu over a game that was not
    // paused does not touch the music.
    if (game.m_bPaused && zad::cMusic != nullptr) {
        zad::cMusic->Resume();
    }
    game.m_bPaused = false;
}

void ResumeGame(zadUIMenuInstance*)
{
    // Closing runs the menu's OnClose.
    zadGame::cMenuManager->CloseAll();
}

void OpenLastOptionsMenu(zadUIMenuInstance*)
{
    UI_OpenOptionsMenu();
}

void ConfirmQuitToTitle(zadUIMenuInstance*)
{
    zadGame::cMenuManager->OpenConfirmFunctions("$maingame_promptsp", &QuitToTitle, nullptr, false);
}

void QuitToTitle()
{
    zadGame::cMenuManager->CloseAll();
    zadGameInstance& game = GameInstance();
    // CloseAll has run OnClose, but that returns early for a mode without GMF_PAUSE_IN_MENU, so
    // the pause is lifted here for the remaining modes.
    game.m_bPaused = false;
    game.ReturnToTitle();
}

void ConfirmQuitGame(zadUIMenuInstance*)
{
    zadGame::cMenuManager->OpenConfirmFunctions("$maingame_promptq", &QuitGame, nullptr, false);
}

void QuitGame()
{
    zadGame::cMenuManager->CloseAll();
    zad::cEngine->Quit();
}

// ---- team ------------------------------------------------------------------------------------------

void zadUITeamInstance::Build()
{
    uint32 count = 0;
    const zadUIMenuItem* items = Menu_TeamItems(&count);
    m_pMenuItems = items;
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* rows = nullptr;
    AG_Widget* column = MenuInGameFrame(this, m_pWindow, zadTranslation::GetString("$LT_MENU_NEW_Team0"), &rows);
    AddMenuItems(rows, items, count, 1, 1.0f);
    MenuInGameFinish(this, m_pWindow, column);
}

void ChooseTeam(int32 team)
{
    // This sends a request and changes no team locally.
    zadGame::cNetworkMessages->RequestTeamChange(g_menuTeamPlayer, team);
    zadGame::cMenuManager->Back();
}

// An item's onSelect receives just the menu, so each team number needs its own small function.
void Menu_ChooseTeam0(zadUIMenuInstance*)
{
    ChooseTeam(0);
}
void Menu_ChooseTeam1(zadUIMenuInstance*)
{
    ChooseTeam(1);
}
void Menu_ChooseTeam2(zadUIMenuInstance*)
{
    ChooseTeam(2);
}
void Menu_ChooseTeam3(zadUIMenuInstance*)
{
    ChooseTeam(3);
}

// ---- player context --------------------------------------------------------------------------------

bool zadUIPlayerContextInstance::IsContextPlayerLocal()
{
    return MenuInGameLocalContextPlayer() != nullptr;
}

void zadUIPlayerContextInstance::Build()
{
    m_pMenuItems = kMenuInGameContextItems;
    if (m_pWindow == nullptr) {
        return;
    }
    const zadPlayer* player = GameInstance().GetPlayer(g_menuContextPlayer);
    AG_Widget* rows = nullptr;
    AG_Widget* column = MenuInGameFrame(this, m_pWindow, player != nullptr ? player->m_name.c_str() : "", &rows);
    if (IsContextPlayerLocal()) {
        AddMenuItem(rows, &kMenuInGameContextItems[0], 1, 1.0f);
        AddMenuItem(rows, &kMenuInGameContextItems[1], 1, 1.0f);
    } else {
        // AddMenuItem highlights a new row by itself only at (0, 0), and ChooseItem ignores a row
        // that is not highlighted. This row therefore needs the cursor set on it.
        AddMenuItem(rows, &kMenuInGameContextItems[2], 1, 1.0f);
        // The only row sits at (0, 4).
        m_pNavigator->SetCursor(0, 4);
    }
    MenuInGameFinish(this, m_pWindow, column);
}

void zadUIPlayerContextInstance::OnClose()
{
    // A remote player, or one that has left, gives null here and is skipped.
    zadPlayer* player = MenuInGameLocalContextPlayer();
    if (player == nullptr) {
        return;
    }
    const int32 local = GameInstance().GetLocalPlayerNum(player);
    if (local >= 0) {
        player->InitLocalIdentity(local);
    }
}

void KickContextPlayer(zadUIMenuInstance*)
{
    zad::cNetwork->KickPlayer(g_menuContextPlayer);
    zadGame::cMenuManager->Back();
}
