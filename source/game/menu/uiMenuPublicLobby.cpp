// The joining side of network play: the lobby-type choice, the public lobby browser and the
// matchmaking progress screen. The browser never waits for the platform on the thread that built
// it: Build asks for the list and shows a searching line; each tic polls the platform, and the
// rows follow the list once it arrives (or once 10 seconds have passed).
#include "core/actions.h"
#include "game/defs/mapInfoDef.h"
#include "game/game.h"
#include "game/menu/uiMenuScreens.h"
#include "game/menu/widgets/hotBox.h"
#include "game/menu/widgets/menuBox.h"
#include "network/network.h"
#include "platform/platformApp.h"
#include "social/socialManager.h"
#include "ui/ui.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"
#include "ui/uiUtils.h"

#include <algorithm>
#include <cstring>

// Takes the player from a game-type choice to a joined lobby. The type screen stores the chosen
// row as the filter, and the browser's Build passes it to the lobby manager's refresh. Tick then
// polls the manager, and SyncRows copies each listed lobby into an entry and gives the entry a
// row. A key or click on a row reaches JoinPublicLobby, which starts the join and opens a
// connecting notice. The progress screen at the end polls the current lobby instead and, once
// inside, either starts a server or joins one.
int32 g_publicLobbyFilter = 0;
// Navigator row of the first lobby. AddRow and RemoveControl both get this plus the entry's index,
// so it must not change while rows exist; Build sets it back to 0.
int32 g_publicLobbyFirstRow = 0;

namespace {

const uint8 kMenuPublicYellow[4] = {255, 255, 0, 255};
const uint8 kMenuPublicGrey[4] = {192, 192, 192, 255};

// A null colour leaves the label with the colour it was created with. Otherwise exactly four bytes
// are copied, so the pointer must lead to a full RGBA value.
ag_zad_label* MenuPublicLabel(AG_Widget* parent, const char* text, float scale, const uint8* colour, int justify)
{
    ag_zad_label* label = AG_ZadLabelNew(parent, 0x1, text, zadUIMenuInstance::LabelFont(scale));
    label->justify = justify;
    if (colour != nullptr) {
        std::memcpy(label->colour, colour, 4);
    }
    return label;
}

// Handed as the callback to both connecting notices, the one after a join from the browser and the
// one after matchmaking.
void MenuPublicShutdown()
{
    zad::cNetwork->Shutdown(false);
}

// Argument 1 is the entry bound with "%p" in AddRow; Agar appends the event's own arguments after
// it, so the key is argument 2.
void MenuPublicRowKey(AG_Event* event)
{
    auto* entry = static_cast<zadUIPublicLobbyEntry*>(AG_PTR(1));
    const int engineKey = UI_AgarKeyToEngineKey(AG_INT(2));
    AG_Widget* self = static_cast<AG_Widget*>(AG_SELF());
    // Rows take key presses without having focus, so one press reaches every row. The hot flag
    // picks out the row that acts on it.
    if (engineKey > 0 && Key_IsBoundTo(engineKey, "*menu_select") &&
        (reinterpret_cast<AG_Box*>(self)->flags & kHotBoxHot) != 0) {
        JoinPublicLobby(entry);
    }
}

// Here the appended arguments are the button and the x and y position, and Menu_PressChoosesRow
// decides from them whether the press counts.
void MenuPublicRowMouse(AG_Event* event)
{
    auto* entry = static_cast<zadUIPublicLobbyEntry*>(AG_PTR(1));
    AG_Widget* self = static_cast<AG_Widget*>(AG_SELF());
    if (Menu_PressChoosesRow(self, AG_INT(2), AG_INT(3), AG_INT(4))) {
        JoinPublicLobby(entry);
    }
}

// "players / capacity" (in the rotating format buffer: use at once).
const char* MenuPublicPlayers(const zadUIPublicLobbyEntry& entry)
{
    return zadStr::Format("%d / %d", int(entry.players), int(entry.maxPlayers));
}

// The mode shown: a local key translated, a host's text as it came.
const char* MenuPublicMode(const zadUIPublicLobbyEntry& entry)
{
    return entry.modeIsKey ? zadTranslation::GetString(entry.mode.c_str()) : entry.mode.c_str();
}

} // namespace

// ---- lobby type --------------------------------------------------------------------------------------

void SelectPublicLobbyFilter(zadUIMenuInstance* menu)
{
    const zadUIMenuItem* item = menu != nullptr ? menu->GetChosenItem() : nullptr;
    if (item == nullptr) {
        return;
    }
    // The row number is the filter value itself: 0 asks for any mode and 1 to 6 for one mode. Row
    // 3 gives filter 3, while a row outside 0 to 6 falls back to 0.
    g_publicLobbyFilter = item->row >= 0 && item->row <= 6 ? item->row : 0;
    // The filter must be stored before this, because the browser's Build sends it with its
    // request.
    zadGame::cMenuManager->OpenMenu("zadUIPublicLobbyInstance");
}

void zadUIPublicLobbyTypeInstance::Build()
{
    uint32 count = 0;
    const zadUIMenuItem* items = Menu_LobbyGameTypeItems(&count);
    // Set before the window check, so the items are in place even when there is no window to fill.
    m_pMenuItems = items;
    if (m_pWindow == nullptr) {
        return;
    }
    ag_zad_menuBox* box = AG_ZadMenuBoxNew(m_pWindow);
    AG_Box* outer = AG_BoxNewVert(box, AG_BOX_EXPAND);
    AG_Box* column = AG_BoxNewVert(outer, AG_BOX_HFILL);
    AG_Box* titleRow = AG_BoxNewHoriz(column, AG_BOX_HFILL);
    AG_BoxSetHorizAlign(titleRow, AG_BOX_CENTER);
    MenuPublicLabel(AGWIDGET(titleRow), zadTranslation::GetString("$mp_lobby_public"), 1.3f, nullptr, 1);
    AG_Box* rows = AG_BoxNewVert(column, AG_BOX_HFILL);
    AG_BoxSetSpacing(rows, 0);
    AddMenuItems(AGWIDGET(rows), items, count, 1, 1.0f);
    m_pNavigator->SetCursor(0, 0);
    Menu_Footer(this, AGWIDGET(column), "$word_back", true);
    Menu_ShowWindow(m_pWindow);
    // Fitting comes last because the size is taken from the content added above.
    UI_FitWindowToContent(m_pWindow, 0.5f, 0.0f);
}

// ---- browser -----------------------------------------------------------------------------------------

void CollectPublicLobbies()
{
    // This only starts the request. Tick watches the manager's status and fetches the result.
    zad::cLobbyMgr->refresh(false, uint32(g_publicLobbyFilter));
}

// Overwrites the lobby data of a new or a reused entry. The menu item and the label pointers are
// left alone; SyncRows uses them to tell whether the entry already has a row.
void FillPublicLobbyEntry(zadUIPublicLobbyEntry& entry, const zadSocialLobbyEntry& listed)
{
    entry.lobbyId = listed.id;
    entry.name = listed.name;
    // The counts are narrowed to eight bits, so 255 is the highest that comes through unchanged.
    entry.players = uint8(listed.players);
    entry.maxPlayers = uint8(listed.maxPlayers);
    entry.map = listed.map;
    // The index is used only when the host sent no map name. If no definition has that index, the
    // name stays empty and so does the map label.
    if (entry.map.IsEmpty() && listed.mapIndex > 0) {
        if (const zadMapInfo* map = zadMapInfoDefinition::FindByIndex(uint32(listed.mapIndex))) {
            entry.map = map->filename;
        }
    }
    // Texts from other hosts are shown as they are; only the local mode keys are translated.
    entry.mode = listed.gameModeName;
    // Entries are reused between lists, so a flag left over from an earlier lobby would send a
    // host's own text through translation.
    entry.modeIsKey = false;
    // Modes 1 to 6 have a local name, so mode 2 becomes "$LT_MENU_NEW_CreateGame12". Mode 0 and
    // unknown numbers leave the text empty.
    if (entry.mode.IsEmpty() && listed.gameMode >= 1 && listed.gameMode <= 6) {
        entry.mode = zadStr(Menu_GameModeKey(listed.gameMode));
        entry.modeIsKey = true;
    }
}

// The screen owns its entries, while the row events hold plain pointers to them.
zadUIPublicLobbyInstance::~zadUIPublicLobbyInstance()
{
    for (uint32 i = 0; i < m_aEntries.Length(); ++i) {
        delete m_aEntries[i];
    }
    m_aEntries.Clear();
}

void zadUIPublicLobbyInstance::Build()
{
    for (uint32 i = 0; i < m_aEntries.Length(); ++i) {
        delete m_aEntries[i];
    }
    m_aEntries.Clear();
    // From here to the window check the search state is reset even without a window, since Tick
    // depends on it.
    g_publicLobbyFirstRow = 0;
    CollectPublicLobbies();
    m_bWaiting = true;
    m_iWaitTics = 0;
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.8f, 0.8f, 0);
    ag_zad_label* title =
        MenuPublicLabel(column, zadTranslation::GetString("$mp_lobby_public"), 1.3f, kMenuPublicYellow, 0);
    title->shadow = true;
    AG_SeparatorNew(column, AG_SEPARATOR_HORIZ);
    m_pSearching = MenuPublicLabel(column, zadTranslation::GetString("$mp_lobby_searching"), 0.8f, kMenuPublicGrey, 0);
    m_pScroll = AG_ZadScrollBoxNew(column, 1, kZadScrollBoxHFill | kZadScrollBoxVFill);
    Menu_Footer(this, column, "$LT_MENU_NEW_Start7", true);
    m_pNavigator->SetCursor(0, 0);
    Menu_ShowWindow(m_pWindow);
}

void zadUIPublicLobbyInstance::AddRow(zadUIPublicLobbyEntry* entry, int32 row)
{
    // The label points into the entry's own name string, so it has to be set again whenever the
    // name is assigned.
    entry->item = zadUIMenuItem{entry->name.c_str(), nullptr, 0, row, nullptr};
    AG_Box* box = AG_ZadHotBoxNew(m_pScroll, 0, AG_BOX_HFILL);
    AG_BoxSetSpacing(box, 0);
    // Without these flags only a focused row would receive the key and mouse events registered
    // below.
    AGWIDGET(box)->flags |= AG_WIDGET_UNFOCUSED_KEYDOWN | AG_WIDGET_UNFOCUSED_BUTTONDOWN;
    AG_SetEvent(box, "key-down", MenuPublicRowKey, "%p", entry);
    AG_SetEvent(box, "mouse-button-down", MenuPublicRowMouse, "%p", entry);
    AG_Box* line = AG_BoxNewHoriz(box, AG_BOX_HFILL | AG_BOX_HOMOGENOUS);
    entry->nameLabel = MenuPublicLabel(AGWIDGET(line), entry->name.c_str(), 0.7f, nullptr, 0);
    AG_Box* players = AG_BoxNewHoriz(line, 0);
    MenuPublicLabel(AGWIDGET(players), zadTranslation::GetString("$LT_Extra5"), 0.7f, kMenuPublicGrey, 0);
    entry->playersLabel = MenuPublicLabel(AGWIDGET(players), MenuPublicPlayers(*entry), 0.7f, kMenuPublicGrey, 0);
    AG_Box* mode = AG_BoxNewHoriz(line, 0);
    MenuPublicLabel(AGWIDGET(mode), zadTranslation::GetString("$mp_lobby_gamemode"), 0.7f, kMenuPublicGrey, 0);
    entry->modeLabel =
        MenuPublicLabel(AGWIDGET(mode), MenuPublicMode(*entry), 0.7f, kMenuPublicGrey, 0);
    AG_Box* map = AG_BoxNewHoriz(line, 0);
    MenuPublicLabel(AGWIDGET(map), zadTranslation::GetString("$LT_Extra4"), 0.7f, kMenuPublicGrey, 0);
    entry->mapLabel = MenuPublicLabel(AGWIDGET(map), entry->map.c_str(), 0.7f, kMenuPublicGrey, 0);
    m_pNavigator->AddControl(AGWIDGET(box), 0, row, nullptr);
}

// Matches rows to the current list by index. An entry that has labels gets new texts in place, one
// without labels gets a row, and entries beyond the list lose their row but stay in the array.
// With 5 entries and 3 lobbies, entries 4 and 3 are stripped; if 4 lobbies come next, entry 3 is
// reused and given a row again.
void zadUIPublicLobbyInstance::SyncRows()
{
    const uint32 held = m_aEntries.Length();
    const int32 listed = zad::cLobbyMgr->GetNumLobbies();
    // A negative count is treated as an empty list.
    const uint32 count = listed > 0 ? uint32(listed) : 0;
    bool firstBuilt = false;
    bool changed = false;
    for (uint32 i = 0; i < count; ++i) {
        if (i >= held) {
            m_aEntries.Push(new zadUIPublicLobbyEntry());
        }
        zadUIPublicLobbyEntry* entry = m_aEntries[i];
        FillPublicLobbyEntry(*entry, zad::cLobbyMgr->GetLobby(i));
        if (m_pScroll == nullptr) {
            continue;
        }
        // Being held is not enough, because an entry stripped by an earlier, shorter list has null
        // labels and needs a new row.
        if (i < held && entry->nameLabel != nullptr) {
            entry->item.label = entry->name.c_str();
            AG_ZadLabelSetText(entry->nameLabel, entry->name.c_str());
            AG_ZadLabelSetText(entry->playersLabel, MenuPublicPlayers(*entry));
            AG_ZadLabelSetText(entry->modeLabel, MenuPublicMode(*entry));
            AG_ZadLabelSetText(entry->mapLabel, entry->map.c_str());
        } else {
            AddRow(entry, g_publicLobbyFirstRow + int32(i));
            firstBuilt = firstBuilt || i == 0;
            changed = true;
        }
    }
    // Runs from the last entry down to the first surplus one. Clearing the labels marks the entry
    // as having no row, so a second pass does not remove its control twice.
    for (uint32 n = m_aEntries.Length(); n > count; --n) {
        zadUIPublicLobbyEntry* entry = m_aEntries[n - 1];
        if (entry->nameLabel != nullptr) {
            m_pNavigator->RemoveControl(0, g_publicLobbyFirstRow + int32(n - 1));
            entry->nameLabel = entry->playersLabel = entry->modeLabel = entry->mapLabel = nullptr;
            changed = true;
        }
    }
    if (m_pWindow == nullptr) {
        return;
    }
    // When the first row is new, the layout is updated, the list scrolled to the top and the
    // layout updated again before the cursor goes to row 0. Changes of text alone set neither
    // flag, so the cursor and scroll position stay put.
    if (firstBuilt) {
        AG_WindowUpdate(m_pWindow);
        AG_ZadScrollBoxSetScroll(m_pScroll, 0.0f);
        AG_WindowUpdate(m_pWindow);
        m_pNavigator->SetCursor(0, 0);
    } else if (changed) {
        AG_WindowUpdate(m_pWindow);
    }
}

void zadUIPublicLobbyInstance::Tick()
{
    zad::cLobbyMgr->Update();
    if (m_bWaiting) {
        zad::cSocial->Update();
        // Status 2 keeps the screen waiting, and the counter advances only while it lasts. If the
        // status changes after 40 tics the count stays at 40, so the timeout warning below is not
        // given.
        if (zad::cLobbyMgr->GetStatus() == 2 && ++m_iWaitTics < kPublicLobbyWaitTics) {
            return;
        }
        if (m_iWaitTics >= kPublicLobbyWaitTics) {
            zadPlatform::cApp->Warning("Timed out while collecting list of lobbies\n");
        }
        m_bWaiting = false;
        if (m_pSearching != nullptr) {
            AG_ZadLabelSetText(m_pSearching, " ");
        }
        // Cleared because the sync below already covers this update; otherwise the next tic would
        // refill the rows for nothing.
        zad::cLobbyMgr->m_bUpdated = false;
        SyncRows();
        return;
    }
    if (!zad::cLobbyMgr->m_bUpdated) {
        return;
    }
    // Cleared before the rows are read, so each reported update causes one sync.
    zad::cLobbyMgr->m_bUpdated = false;
    SyncRows();
}

// Only the lobby id is used, so the join does not depend on the texts shown in the row.
void JoinPublicLobby(zadUIPublicLobbyEntry* entry)
{
    if (entry == nullptr) {
        return;
    }
    zad::cNetwork->JoinLobby(entry->lobbyId);
    zadGame::cMenuManager->OpenNotify("$mp_lobby_connectingelps", "", 2, &MenuPublicShutdown);
}

// ---- matchmaking progress ----------------------------------------------------------------------------

void zadUIMatchmakingProgressInstance::Build()
{
    // Lets Tick act on one successful entry into a lobby for each Build.
    m_bHandled = false;
    if (m_pWindow == nullptr) {
        return;
    }
    ag_zad_menuBox* box = AG_ZadMenuBoxNew(m_pWindow);
    AG_Box* outer = AG_BoxNewVert(box, AG_BOX_EXPAND);
    AG_Box* column = AG_BoxNewVert(outer, AG_BOX_HFILL);
    AG_BoxSetHorizAlign(column, AG_BOX_CENTER);
    AG_Box* hot = AG_ZadHotBoxNew(column, 1, AG_BOX_HFILL);
    ag_zad_label* title =
        MenuPublicLabel(AGWIDGET(hot), zadTranslation::GetString("$mp_lobby_matchmaking"), 1.3f, nullptr, 1);
    ag_zad_label* status =
        MenuPublicLabel(AGWIDGET(hot), zadTranslation::GetString("$mp_lobby_beginningmm"), 0.75f, nullptr, 1);
    Menu_Footer(this, AGWIDGET(column), "$LT_MENU_NEW_Start7", true);
    Menu_ShowWindow(m_pWindow);
    // The window is made as wide as the wider of the two texts plus 32. Widths of 400 and 310 give
    // 432.
    const int wide = std::max(AG_ZadLabelTextWidth(title), AG_ZadLabelTextWidth(status));
    UI_FitWindowToContent(m_pWindow, 0.5f, float(wide + 32));
}

// Cancelling only leaves the lobby. The screen itself closes from Tick, when the state reads
// STATE_UNINITED.
bool zadUIMatchmakingProgressInstance::HandleKey(int agarKey, int engineKey)
{
    if (engineKey <= 0 || (!Key_IsBoundTo(engineKey, "*menu_back") && !Key_IsBoundTo(engineKey, "menu_activate"))) {
        return false;
    }
    zad::cLobby->leave();
    return true;
}

void zadUIMatchmakingProgressInstance::Tick()
{
    if (m_bHandled) {
        return;
    }
    switch (zad::cLobby->GetState()) {
    case zadSocialLobby::STATE_UNINITED:
        zadGame::cMenuManager->Back();
        break;
    case zadSocialLobby::STATE_INLOBBY:
        // Set before acting, because the state can stay STATE_INLOBBY on later tics and the server
        // or the join must be started only once.
        m_bHandled = true;
        // The owner hosts the game and opens the lobby screen; everyone else connects to the lobby
        // they are in.
        if (zad::cLobby->userIsOwner()) {
            zad::cNetwork->StartServer(1);
            zadGame::cMenuManager->OpenMenu("zadUILobbyInstance");
        } else {
            zad::cNetwork->JoinCurrentLobby();
            zadGame::cMenuManager->OpenNotify("$mp_lobby_connectingelps", "", 2, &MenuPublicShutdown);
        }
        break;
    case zadSocialLobby::STATE_CREATEFAILED:
    case zadSocialLobby::STATE_JOINFAILED:
        // This branch does not set m_bHandled, so later tics go on reading the state that cleanUp
        // leaves.
        zadGame::cMenuManager->OpenNotify("Failed to connect", "", 0, nullptr);
        zad::cLobby->cleanUp();
        break;
    default:
        break;
    }
}
