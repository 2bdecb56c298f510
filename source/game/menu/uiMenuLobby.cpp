// The lobby of a network match (the 16 player rows, the map block, the host's rows, the leave
// confirmation) and its game settings screen with the lobby's privacy.
#include "core/actions.h"
#include "core/cvar.h"
#include "game/corvathGame.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "game/menu/localization.h"
#include "game/menu/uiMenuScreens.h"
#include "game/menu/widgets/asyncImageWidget.h"
#include "game/menu/widgets/hotBox.h"
#include "game/player/player.h"
#include "network/network.h"
#include "social/socialManager.h"
#include "ui/uiControlMap.h"
#include "ui/uiCycleBox.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"
#include "ui/ui.h"

#include <cstdlib>
#include <cstring>

// Builds and refreshes the lobby of a network match and the settings screen opened from it. The
// menu manager drops a screen when another replaces it, so the player rows and the leave request
// live in globals. The lobby creates its labels once; each tick then compares cvars and player
// data with the values last shown and touches a label only when they differ. The settings screen
// edits cvars that the lobby's map block reads back, while privacy is exchanged with the social
// lobby through a pair of code conversions.
extern zadCvar lobby_privacy;

zadUILobbyPlayerRow g_lobbyRows[kLobbyRows];
// Zero while Build is replacing the rows and kLobbyRows once every row has its labels. The row
// update and the row handler do nothing for any other value.
int32 g_lobbyRowCount = 0;
// Set by the yes answer of the leave dialog and consumed by the lobby's next Tick. It is a global
// because the lobby instance that opened the dialog has been released by the manager by then.
bool g_lobbyLeaveRequested = false;

namespace {

const uint8 kMenuLobbyYellow[4] = {255, 255, 0, 255};
const uint8 kMenuLobbyGreen[4] = {0, 255, 0, 255};
const uint8 kMenuLobbyWhite[4] = {255, 255, 255, 255};
const uint8 kMenuLobbyGrey[4] = {192, 192, 192, 255};

// Rows 16 to 18 continue the cursor numbering after the player rows 0 to 15. An entry either names
// a menu class to open or, with a null class, gives the function to call.
const zadUIMenuItem kMenuLobbyOwnerItems[3] = {
    {"$LT_MENU_LevelSelect0", "zadUIMPLevelSelectInstance", 0, 16, nullptr},
    {"$LT_MENU_NEW_MoreMultiplayerOptions0", "zadUILobbyOptionsMenuInstance", 0, 17, nullptr},
    {"$LT_MENU_NEW_CreateGame1", nullptr, 0, 18, &StartLobbyMatch},
};
// Row 8 follows the option rows 0 to 7. The number stays the same when the privacy row 7 is left
// out.
const zadUIMenuItem kMenuLobbyPickupItem = {"$LT_MENU_NEW_ValidPickups0", "zadMPItemMenuInstance", 0, 8, nullptr};

bool MenuLobbyEntered()
{
    return zad::cLobby->GetState() == zadSocialLobby::kStateEntered;
}

// A null colour leaves the label with the colour it was created with. Otherwise four bytes are
// copied, so the caller's array need not outlive the call.
ag_zad_label* MenuLobbyLabel(AG_Widget* parent, const char* text, float scale, const uint8* colour)
{
    ag_zad_label* label = AG_ZadLabelNew(parent, 0x1, text, zadUIMenuInstance::LabelFont(scale));
    label->justify = 0;
    if (colour != nullptr) {
        std::memcpy(label->colour, colour, 4);
    }
    return label;
}

// The colour is written before the text is set. A null colour keeps the one the label has, and a
// null label is ignored, so the map block can be updated even where a label was not made.
void MenuLobbySetText(ag_zad_label* label, const char* text, const uint8* colour)
{
    if (label == nullptr) {
        return;
    }
    if (colour != nullptr) {
        std::memcpy(label->colour, colour, 4);
    }
    AG_ZadLabelSetText(label, text);
}

// The mode name of sv_gamemode clamped to 0-6: keys translated, the single-player name as is.
const char* MenuLobbyModeName(int32 mode)
{
    const int32 clamped = mode < 0 ? 0 : (mode > 6 ? 6 : mode);
    return zadTranslation::GetString(Menu_GameModeKey(clamped));
}

// Decides whether a player row shows a team. In the other modes MenuLobbyRedraw uses team -1,
// which leaves the team column empty.
bool MenuLobbyTeamMode(int32 mode)
{
    return mode == 2 || mode == 4 || mode == 5 || mode == 6;
}

// Argument 1 is the row number bound in Build and argument 2 is the key that Agar adds. The rows
// receive key presses without having focus, so one press reaches all of them; the hot flag test
// lets only the highlighted row act.
void MenuLobbyRowChosenKey(AG_Event* event)
{
    const int32 row = AG_INT(1);
    const int engineKey = UI_AgarKeyToEngineKey(AG_INT(2));
    AG_Widget* self = static_cast<AG_Widget*>(AG_SELF());
    if (engineKey > 0 && Key_IsBoundTo(engineKey, "*menu_select") &&
        (reinterpret_cast<AG_Box*>(self)->flags & kHotBoxHot) != 0) {
        OnLobbyRowChosen(row);
    }
}

// Argument 1 is the bound row; the button and the pointer position follow it. Menu_PressChoosesRow
// decides from these whether this row is meant, since the rows also get presses without focus.
void MenuLobbyRowChosenMouse(AG_Event* event)
{
    const int32 row = AG_INT(1);
    AG_Widget* self = static_cast<AG_Widget*>(AG_SELF());
    if (Menu_PressChoosesRow(self, AG_INT(2), AG_INT(3), AG_INT(4))) {
        OnLobbyRowChosen(row);
    }
}

// The pickup rows' descriptor and the option rows.
const char* kMenuLobbyModeValues[6] = {"1", "5", "3", "4", "6", "2"};
// Labels pair with the values above by index, so both arrays must change together. The order is
// not numeric: index 1 is mode 5, and mode 2 comes last at index 5. An index must therefore not be
// used as a mode number.
const char* kMenuLobbyModeLabels[6] = {"$LT_MENU_NEW_CreateGame9",  "$LT_MENU_NEW_CreateGame10",
                                       "$LT_MENU_NEW_CreateGame13", "$LT_MENU_NEW_CreateGame14",
                                       "$LT_MENU_NEW_CreateGame11", "$LT_MENU_NEW_CreateGame12"};
const char* kMenuLobbyTimeValues[9] = {"0", "60", "300", "600", "900", "1200", "1800", "2700", "3600"};
const char* kMenuLobbyTimeLabels[9] = {"$LT_NoLimit",     "$time_1minute",   "$time_5minutes",
                                       "$time_10minutes", "$time_15minutes", "$time_20minutes",
                                       "$time_30minutes", "$time_45minutes", "$time_1hour"};
const char* kMenuLobbyPointValues[15] = {"0",  "1",  "2",  "3",  "4",  "5",   "10", "15",
                                         "20", "25", "30", "50", "75", "100", "200"};
const char* kMenuLobbyPointLabels[15] = {"$LT_NoLimit", "1",  "2",  "3",  "4",  "5",   "10", "15",
                                         "20",          "25", "30", "50", "75", "100", "200"};
const char* kMenuLobbyPrivacyValues[3] = {"0", "1", "2"};
const char* kMenuLobbyPrivacyLabels[3] = {"$mp_lobby_invite", "$mp_lobby_followers", "$mp_lobby_public"};

// The count given here must match the length of both arrays, because SelectCycleBoxValue walks the
// values up to it.
zadUIMenuOptions sMenuLobbyModeOptions{kMenuLobbyModeValues, kMenuLobbyModeLabels, 6};
zadUIMenuOptions sMenuLobbyTimeOptions{kMenuLobbyTimeValues, kMenuLobbyTimeLabels, 9};
zadUIMenuOptions sMenuLobbyPointOptions{kMenuLobbyPointValues, kMenuLobbyPointLabels, 15};
zadUIMenuOptions sMenuLobbyPrivacyOptions{kMenuLobbyPrivacyValues, kMenuLobbyPrivacyLabels, 3};

#define MENU_LOBBY_ROW(type, id, label, cvar, row, options)                                             \
    {                                                                                                   \
        type, id, label, cvar, 0, row, options, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0 \
    }

// The ids "sb2" and "sb3" are looked up again by the settings screen's Tick, so they must stay in
// step with it. The privacy row has to remain last: outside an entered lobby only the first seven
// entries are built.
zadUIMenuControl sMenuLobbyOptionControls[8] = {
    MENU_LOBBY_ROW(UIMC_CYCLE, "sb1", "$mp_lobby_gamemode", "sv_gamemode", 0, &sMenuLobbyModeOptions),
    MENU_LOBBY_ROW(UIMC_CYCLE, "sb2", "$mp_lobby_timelimit", "sv_timelimit", 1, &sMenuLobbyTimeOptions),
    MENU_LOBBY_ROW(UIMC_CYCLE, "sb3", "$mp_lobby_pointlimit", "sv_pointlimit", 2, &sMenuLobbyPointOptions),
    MENU_LOBBY_ROW(UIMC_CHECKBOX, "cb1", "$mp_lobby_keeptimers", "sv_keepPowerupDropTimers", 3, nullptr),
    MENU_LOBBY_ROW(UIMC_CHECKBOX, "cb2", "$LT_MENU_NEW_MoreMultiplayerOptions20", "sv_randomizePickups", 4, nullptr),
    MENU_LOBBY_ROW(UIMC_CHECKBOX, "cb3", "$mp_lobby_candropgpp", "sv_canDropGoldenPowerPods", 5, nullptr),
    MENU_LOBBY_ROW(UIMC_CHECKBOX, "cb4", "$LT_MENU_NEW_MoreMultiplayerOptions13", "sv_needflagathome", 6, nullptr),
    MENU_LOBBY_ROW(UIMC_CYCLE, "sb4", "$mp_lobby_netmode", "lobby_privacy", 7, &sMenuLobbyPrivacyOptions),
};

#undef MENU_LOBBY_ROW

} // namespace

// ---- shared --------------------------------------------------------------------------------------

bool Lobby_IsKnownMapPath(const char* path)
{
    if (path == nullptr) {
        return false;
    }
    zadArray<zadMapInfo*> levels;
    zadMapInfoDefinition::GetMPLevels(levels);
    zadMapInfoDefinition::GetSPLevels(levels);
    for (uint32 i = 0; i < levels.Length(); ++i) {
        const char* name = levels[i]->filename.c_str();
        if (std::strcmp(zadStr::Format("levels/%s/%s", name, name), path) == 0) {
            return true;
        }
    }
    return false;
}

// Gives the point limit that goes with a mode, or -1 for a mode outside 1 to 6, which the caller
// takes as leaving the limit alone. Mode 2 gives 5 and mode 6 gives 3. Each of these limits must
// also be in kMenuLobbyPointValues, or the cycle box cannot show it.
int32 Lobby_DefaultPointLimit(int32 mode)
{
    static const int32 kLimits[7] = {0, 20, 5, 30, 30, 50, 3};
    return mode >= 1 && mode <= 6 ? kLimits[mode] : -1;
}

// Turns the menu's value into the lobby's code: 0 becomes 3, 1 stays 1 and 2 becomes 0. Any other
// value also becomes 3, the same code as the invite choice.
int32 Lobby_PrivacyCode(int32 privacy)
{
    return privacy == 1 ? 1 : (privacy == 2 ? 0 : 3);
}

// The inverse of Lobby_PrivacyCode for the three menu values: 3 gives 0, 1 gives 1 and 0 gives 2.
// A code that the menu cannot produce, such as 2, is shown as the invite choice.
int32 Lobby_PrivacyShown(int32 code)
{
    return code == 1 ? 1 : (code == 0 ? 2 : 0);
}

// Moves a cycle box to the entry whose value text equals the cvar's text. With sv_timelimit at
// "300" the time box goes to index 2. A value that is not in the list leaves the box where it was.
void SelectCycleBoxValue(zadUIMenuInstance* menu, const char* id, const zadUIMenuOptions& options, zadCvar& cvar)
{
    zadUIControlMap::UIRTTIBase* tag = nullptr;
    AG_Widget* widget = menu->GetControlMap()->FindControl(id, &tag);
    // The type tag is checked before the cast below, since FindControl returns a plain widget for
    // any kind of control.
    if (widget == nullptr || !UI_ControlIs<ag_zad_cycleBox>(tag)) {
        return;
    }
    const char* text = cvar.GetString();
    for (size_t i = 0; i < options.count; ++i) {
        if (std::strcmp(options.values[i], text != nullptr ? text : "") == 0) {
            AG_ZadCycleBoxSetIndex(reinterpret_cast<ag_zad_cycleBox*>(widget), Uint(i));
            return;
        }
    }
}

// Passes a privacy change on to the social lobby. Before the lobby is entered there is nothing to
// change, so the call does nothing.
void OnLobbyPrivacyChanged(zadCvar* cvar)
{
    if (cvar != nullptr && MenuLobbyEntered()) {
        zad::cLobby->SetPrivacy(Lobby_PrivacyCode(cvar->GetInt()));
    }
}

// ---- the lobby -------------------------------------------------------------------------------------

zadUILobbyInstance::zadUILobbyInstance()
{
    // Row 16 is the first of the owner's rows, just below the sixteen player rows.
    m_iDefaultCursorColumn = 0;
    m_iDefaultCursorRow = 16;
}

// Clears the shared rows first, because they may still hold label pointers from an earlier lobby
// instance. The labels, the map block and the owner's rows are then created in screen order, and
// the cursor is placed only after its rows exist.
void zadUILobbyInstance::Build()
{
    for (zadUILobbyPlayerRow& row : g_lobbyRows) {
        row = zadUILobbyPlayerRow();
    }
    g_lobbyRowCount = 0;
    const bool client = zad::cNetwork->GetState() == 5;
    // The manager compares this table when one menu replaces another. With null, the screen never
    // counts as sharing a table and so goes into the history.
    m_pMenuItems = client ? nullptr : kMenuLobbyOwnerItems;
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.8f, 0.9f, 0);
    ag_zad_label* title = MenuLobbyLabel(column, zadTranslation::GetString("$word_lobby"), 1.3f, kMenuLobbyYellow);
    title->shadow = true;
    AG_SeparatorNew(column, AG_SEPARATOR_HORIZ);
    AG_ZadScrollBox* scroll = AG_ZadScrollBoxNew(column, 1, kZadScrollBoxHFill | kZadScrollBoxVFill);
    for (int32 i = 0; i < kLobbyRows; ++i) {
        AG_Box* box = AG_ZadHotBoxNew(scroll, 0, AG_BOX_HFILL | AG_BOX_HOMOGENOUS);
        // Lets every row hear keys and buttons without focus. The handlers need this, as they pick
        // the row by highlight or by pointer position.
        AGWIDGET(box)->flags |= AG_WIDGET_UNFOCUSED_KEYDOWN | AG_WIDGET_UNFOCUSED_BUTTONDOWN;
        if (i == 0) {
            box->flags |= kHotBoxHot;
        }
        m_pNavigator->AddControl(AGWIDGET(box), 0, i, nullptr);
        zadUILobbyPlayerRow& row = g_lobbyRows[i];
        row.nameLabel = MenuLobbyLabel(AGWIDGET(box), "", 0.8f, kMenuLobbyWhite);
        row.skinLabel = MenuLobbyLabel(AGWIDGET(box), "", 0.8f, kMenuLobbyWhite);
        row.teamLabel = MenuLobbyLabel(AGWIDGET(box), "", 0.8f, kMenuLobbyWhite);
        row.pingLabel = MenuLobbyLabel(AGWIDGET(box), "", 0.8f, kMenuLobbyWhite);
        // A first assignment by player number. UpdateLobbyPlayerRows regroups the rows on the
        // first tick, after drawing from these.
        row.player = zadGame::cLocal->GetPlayer(i);
        AG_SetEvent(box, "key-down", MenuLobbyRowChosenKey, "%i", i);
        AG_SetEvent(box, "mouse-button-down", MenuLobbyRowChosenMouse, "%i", i);
    }
    // Set only now that all rows have their labels, which opens them to updates and choices.
    g_lobbyRowCount = kLobbyRows;

    AG_Box* map = AG_BoxNewHoriz(column, AG_BOX_HFILL);
    m_pPictureBox = AGWIDGET(AG_BoxNewHoriz(map, 0));
    AG_Box* details = AG_BoxNewVert(map, AG_BOX_HFILL);
    m_pMapTitle = MenuLobbyLabel(AGWIDGET(details), "", 0.8f, nullptr);
    m_pModeLabel = MenuLobbyLabel(AGWIDGET(details), "", 0.8f, kMenuLobbyGrey);
    m_pPointLabel = MenuLobbyLabel(AGWIDGET(details), "", 0.8f, kMenuLobbyGrey);
    m_pTimeLabel = MenuLobbyLabel(AGWIDGET(details), "", 0.8f, kMenuLobbyGrey);
    m_sShownMap = zadStr("\x01"); // differs from every value: the map block is filled below
    // These start values differ from ordinary cvar values, so the first UpdateMapBlock fills in
    // the lines.
    m_iShownPoints = -1;
    m_iShownTime = -1;
    m_iShownMode = -1;
    m_iShownLanguage = -1;
    UpdateMapBlock();

    if (!client) {
        AG_Box* rows = AG_BoxNewVert(column, AG_BOX_HFILL);
        AG_BoxSetSpacing(rows, 0);
        for (const zadUIMenuItem& item : kMenuLobbyOwnerItems) {
            AddMenuItem(AGWIDGET(rows), &item, 1, 1.0f);
        }
    }
    // The owner rows' (0, 0) rule does not apply: the highlight stays on player row 0.
    m_pNavigator->SetCursor(0, 16);
    // Without owner rows there is no row 16 to stand on. The highlight is cleared and given to
    // player row 0 by hand, so that the select key has a hot row to act on.
    if (client) {
        m_pNavigator->ClearHighlights();
        reinterpret_cast<AG_Box*>(m_pNavigator->At(0, 0))->flags |= kHotBoxHot;
    }
    Menu_Footer(this, column, "$LT_MENU_NEW_Start7", true);
    Menu_ShowWindow(m_pWindow);
    zadCorvathGame::UpdatePresence();
    // If the lobby is not entered yet, this stays false and Tick sends the presence once more
    // after entry.
    m_bPresenceSent = MenuLobbyEntered();
}

// Either back or menu_activate asks for confirmation instead of leaving at once; other keys are
// reported as not handled.
bool zadUILobbyInstance::HandleKey(int agarKey, int engineKey)
{
    if (engineKey <= 0 || (!Key_IsBoundTo(engineKey, "*menu_back") && !Key_IsBoundTo(engineKey, "menu_activate"))) {
        return false;
    }
    // The lambdas capture nothing, because the dialog replaces this lobby as the active menu and
    // the instance may be gone when the answer comes. Yes only raises the flag that Tick reads.
    auto yes = [] { g_lobbyLeaveRequested = true; };
    auto no = [] {};
    zadGame::cMenuManager->OpenConfirm("$mp_lobby_leavelobby",
                                       new zadUIConfirmFunctor<decltype(yes), decltype(no)>(yes, no), false);
    return true;
}

// Called from Build and on every tick. Each part has its own remembered value, so a changed time
// limit, for example, rewrites the time line alone.
void zadUILobbyInstance::UpdateMapBlock()
{
    const char* map = sv_map.GetString();
    if (std::strcmp(map != nullptr ? map : "", m_sShownMap.c_str()) != 0) {
        m_sShownMap = zadStr(map != nullptr ? map : "");
        // A server's map text becomes a file path only when it is a known level's path.
        const bool known = Lobby_IsKnownMapPath(m_sShownMap.c_str());
        MenuLobbySetText(m_pMapTitle, known ? GetMissionTitle(m_sShownMap.c_str()).c_str() : "", nullptr);
        if (m_pPictureBox != nullptr) {
            // The old picture is destroyed even when the new map is unknown, so a picture never
            // stays beside a map it does not belong to.
            if (m_pPicture != nullptr) {
                AG_ObjectDestroy(m_pPicture);
                m_pPicture = nullptr;
            }
            if (known) {
                ag_zad_asyncImage* picture = AG_ZadAsyncImageNew(
                    m_pPictureBox, Menu_LevelPicturePath(m_sShownMap.c_str()).c_str(), 1280, 720, 0.15f);
                picture->lPad = picture->rPad = picture->tPad = picture->bPad = 8;
                m_pPicture = AGWIDGET(picture);
            }
        }
    }
    // Set only when it changes: a tic where nothing changed allocates nothing.
    if (sv_gamemode.GetInt() != m_iShownMode || g_language.GetInt() != m_iShownLanguage) {
        m_iShownMode = sv_gamemode.GetInt();
        m_iShownLanguage = g_language.GetInt();
        MenuLobbySetText(m_pModeLabel, MenuLobbyModeName(m_iShownMode), nullptr);
    }
    if (sv_pointlimit.GetInt() != m_iShownPoints) {
        m_iShownPoints = sv_pointlimit.GetInt();
        MenuLobbySetText(m_pPointLabel,
                         zadStr::Format("%s: %d", zadTranslation::GetString("$mp_lobby_pointlimit"), m_iShownPoints),
                         nullptr);
    }
    if (sv_timelimit.GetInt() != m_iShownTime) {
        m_iShownTime = sv_timelimit.GetInt();
        // The limit is in seconds and is shown as minutes and seconds: 300 gives 05:00 and 3600
        // gives 60:00.
        MenuLobbySetText(m_pTimeLabel,
                         zadStr::Format("%s: %02d:%02d", zadTranslation::GetString("$mp_lobby_timelimit"),
                                        m_iShownTime / 60, m_iShownTime % 60),
                         nullptr);
    }
}

// The leave request comes before any refresh, so a lobby that is about to close is not updated
// first.
void zadUILobbyInstance::Tick()
{
    if (g_lobbyLeaveRequested) {
        // Cleared before acting, so one answer leaves only once and a later lobby does not start
        // by leaving.
        g_lobbyLeaveRequested = false;
        zad::cNetwork->Shutdown(false);
        zadGame::cMenuManager->Back();
        // Back has released this menu, so no member may be touched after it.
        return;
    }
    UpdateMapBlock();
    UpdateLobbyPlayerRows();
    if (!m_bPresenceSent && MenuLobbyEntered()) {
        m_bPresenceSent = true;
        zadCorvathGame::UpdatePresence();
    }
}

// Runs the owner's start row. The menus are closed first, which may delete the menu passed in, so
// everything after that comes from cvars and the game instance.
void StartLobbyMatch(zadUIMenuInstance*)
{
    if (!zadGame::cMenuManager->IsMenuActive()) {
        return;
    }
    zadGame::cMenuManager->CloseAll();
    zadGameInstance& game = GameInstance();
    game.m_gameMode = sv_gamemode.GetInt();
    // The map text is the server's own; only a path of the level form becomes the next map.
    if (zadChangeCorvathLevel::SetMapPath(sv_map.GetString(), "StartLobbyMatch")) {
        game.m_pendingGameState = GS_CHANGELEVEL;
    }
}

// A row with a player opens the player menu, and any row without one sends an invitation if the
// lobby is entered. Choosing is refused until Build has completed all rows.
void OnLobbyRowChosen(int32 index)
{
    if (index < 0 || index >= kLobbyRows || g_lobbyRowCount != kLobbyRows) {
        return;
    }
    const zadUILobbyPlayerRow& row = g_lobbyRows[index];
    if (row.filled && row.player != nullptr) {
        // Set before OpenMenu, because that call builds the new menu straight away.
        g_menuContextPlayer = row.player->m_nId;
        zadGame::cMenuManager->OpenMenu("zadUIPlayerContextInstance");
        return;
    }
    if (MenuLobbyEntered()) {
        zad::cLobby->invite();
    }
}

namespace {

// Brings one row's labels in line with its player. An unfilled row has every column written, which
// also replaces an invitation text; a filled row has only the changed columns written.
void MenuLobbyRedraw(zadUILobbyPlayerRow& row)
{
    zadPlayer* player = row.player;
    if (player == nullptr || !player->m_bInGame) {
        // Clears once, when the player has left. An unfilled row is left alone so that the
        // invitation text in it survives the tick.
        if (row.filled) {
            MenuLobbySetText(row.nameLabel, "", kMenuLobbyWhite);
            MenuLobbySetText(row.skinLabel, "", kMenuLobbyWhite);
            MenuLobbySetText(row.teamLabel, "", kMenuLobbyWhite);
            MenuLobbySetText(row.pingLabel, "", kMenuLobbyWhite);
            row.shownName = zadStr();
            row.shownSkin = zadStr();
            row.shownTeam = zadStr();
            row.shownPingText = zadStr();
            // -2 differs from -1, which stands for no team, and so marks that nothing is shown.
            row.shownTeamId = -2;
            row.shownPing = 0xFFFF;
            row.filled = false;
        }
        return;
    }
    if (!row.filled || std::strcmp(row.shownName.c_str(), player->m_name.c_str()) != 0) {
        row.shownName = player->m_name;
        const bool local = zadGame::cLocal->IsLocalPlayer(player);
        // Green marks a local player, yellow player number 0 and white the others. Being local is
        // tested first, so a local player 0 is green.
        MenuLobbySetText(row.nameLabel, row.shownName.c_str(),
                         local ? kMenuLobbyGreen : (player->m_nId == 0 ? kMenuLobbyYellow : kMenuLobbyWhite));
    }
    if (!row.filled || std::strcmp(row.shownSkin.c_str(), player->m_skin.c_str()) != 0) {
        row.shownSkin = player->m_skin;
        // Falls back to the raw skin name when no definition is found.
        const zadCorvathPlayerSkinInfo* skin = zadCorvathPlayerSkinDefinition::FindResolved(player->m_skin.c_str());
        MenuLobbySetText(row.skinLabel, skin != nullptr ? skin->prettyName.c_str() : player->m_skin.c_str(), nullptr);
    }
    const int32 mode = sv_gamemode.GetInt();
    const int32 team = MenuLobbyTeamMode(mode) ? player->m_nTeam : -1;
    if (!row.filled || team != row.shownTeamId) {
        row.shownTeamId = team;
        if (MenuLobbyTeamMode(mode) && team >= 0 && team < 4) {
            row.shownTeam = zadStr(zadTranslation::GetString(zadCorvathGame::GetTeamName(team)));
            MenuLobbySetText(row.teamLabel, row.shownTeam.c_str(), zadCorvathGame::GetTeamColor(team));
        } else {
            row.shownTeam = zadStr();
            MenuLobbySetText(row.teamLabel, "", kMenuLobbyWhite);
        }
    }
    const uint16 ping = zad::cNetwork->GetPlayerPing(uint32(player->m_nId));
    if (!row.filled || ping != row.shownPing) {
        row.shownPing = ping;
        row.shownPingText = zadStr::Format("(%dms)", int(ping));
        MenuLobbySetText(row.pingLabel, row.shownPingText.c_str(), nullptr);
    }
    row.filled = true;
}

} // namespace

// Redraws the rows and, in the same pass, decides who belongs in each. With only players 0 and 3
// in game, they get rows 0 and 1, and the free numbers fill rows 15 down to 2.
void UpdateLobbyPlayerRows()
{
    if (g_lobbyRowCount != kLobbyRows) {
        return;
    }
    const bool entered = MenuLobbyEntered();
    int32 top = 0;
    int32 bottom = kLobbyRows - 1;
    for (int32 id = 0; id < kLobbyRows; ++id) {
        MenuLobbyRedraw(g_lobbyRows[id]);
        zadPlayer* player = zadGame::cLocal->GetPlayer(id);
        const bool inGame = player != nullptr && player->m_bInGame;
        // The two counters meet without overlapping, as each of the sixteen numbers takes one row.
        // A player's row has an index no higher than the number being handled and has been redrawn
        // already, so a new assignment there shows on the next tick.
        zadUILobbyPlayerRow& row = g_lobbyRows[inGame ? top++ : bottom--];
        row.player = player;
        if (inGame || !entered) {
            continue;
        }
        // The last number is handled when one row is left, so if it is free it lands in the
        // topmost free row. With two players that is row 2, and the invitation goes there. A row
        // still showing a departed player has to be cleared by MenuLobbyRedraw first.
        if (id == kLobbyRows - 1) {
            if (row.shownName.IsEmpty()) {
                row.shownName = zadStr(zadTranslation::GetString("$mp_lobby_inviteplayer"));
                MenuLobbySetText(row.nameLabel, row.shownName.c_str(), kMenuLobbyGrey);
            }
        } else if (!row.shownName.IsEmpty() && !row.filled) {
            row.shownName = zadStr();
            MenuLobbySetText(row.nameLabel, "", kMenuLobbyWhite);
        }
    }
}

// ---- lobby options -----------------------------------------------------------------------------------

zadUILobbyOptionsMenuInstance::zadUILobbyOptionsMenuInstance()
    : m_sTitle(zadTranslation::GetString("$mp_lobby_gamesettings"))
{
}

void zadUILobbyOptionsMenuInstance::Build()
{
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.8f, 0.8f, 0);
    AG_Box* titleRow = AG_BoxNewHoriz(column, AG_BOX_HFILL);
    MenuLobbyLabel(AGWIDGET(titleRow), m_sTitle.c_str(), 0.7f, nullptr);
    // Seven leaves out the privacy row, which has a meaning only in an entered lobby.
    size_t rows = 7;
    if (MenuLobbyEntered()) {
        // The lobby's current privacy is copied into the cvar before the rows are built, so the
        // screen starts from the lobby's setting and not from an older cvar value.
        lobby_privacy.Set(zadStr::Format("%d", Lobby_PrivacyShown(zad::cLobby->GetPrivacy())), true);
        rows = 8;
    }
    AG_Box* list = AG_BoxNewVert(column, AG_BOX_HFILL);
    BuildControls(AGWIDGET(list), sMenuLobbyOptionControls, rows);
    AG_Box* pickups = AG_BoxNewVert(column, AG_BOX_HFILL);
    AddMenuItem(AGWIDGET(pickups), &kMenuLobbyPickupItem, 1, 1.0f);
    sMenuLobbyOptionControls[0].description = "";
    m_pDescriptor = MenuLobbyLabel(column, " ", 0.8f, nullptr);
    m_pNavigator->SetCursor(0, 0);
    Menu_Footer(this, column, "$word_back", true);
    // Remembers the mode at opening, so Tick does not replace a point limit chosen earlier until
    // the mode really changes.
    m_iModeSeen = sv_gamemode.GetInt();
    Menu_ShowWindow(m_pWindow);
}

// Reacts to a mode change by setting that mode's usual point limit, then moves the time and point
// boxes to their cvars. Going to mode 2 sets the limit to 5, at index 5 of the point box.
void zadUILobbyOptionsMenuInstance::Tick()
{
    const int32 mode = sv_gamemode.GetInt();
    if (mode == m_iModeSeen) {
        return;
    }
    m_iModeSeen = mode;
    const int32 limit = Lobby_DefaultPointLimit(mode);
    if (limit >= 0) {
        sv_pointlimit.SetInt(limit);
    }
    SelectCycleBoxValue(this, "sb2", sMenuLobbyTimeOptions, sv_timelimit);
    SelectCycleBoxValue(this, "sb3", sMenuLobbyPointOptions, sv_pointlimit);
}

// Shows the focused control's description. A single space stands in for a missing or empty one,
// and a focus call made before Build has created the label is ignored.
void zadUILobbyOptionsMenuInstance::OnFocusControl(AG_Widget*, zadUIMenuControl* control)
{
    if (m_pDescriptor == nullptr) {
        return;
    }
    const bool has = control != nullptr && control->description != nullptr && control->description[0] != '\0';
    AG_ZadLabelSetText(m_pDescriptor, has ? zadTranslation::GetString(control->description) : " ");
}
