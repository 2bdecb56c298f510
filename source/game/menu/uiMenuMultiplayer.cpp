// The multiplayer menu (browse or host a lobby), its level select and the pickup menu.
#include "core/cvar.h"
#include "game/defs/mapInfoDef.h"
#include "game/game.h"
#include "game/menu/uiMenuScreens.h"
#include "game/menu/widgets/asyncImageWidget.h"
#include "game/menu/widgets/hotBox.h"
#include "network/network.h"
#include "social/socialManager.h"
#include "ui/uiControlMap.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"

#include <cstring>

namespace {

// Lets the player join or host a lobby, pick the level to play and choose which pickups are
// allowed. Hosting runs through CreateLobby, which starts the server first and opens the lobby
// screen only if it is still running afterwards. The level list is built from the map definitions,
// and SelectMPLevel writes the chosen path to sv_map before going back. The pickup screen is
// driven by a table that ties each checkbox to a server variable, and it remembers its scroll
// position between visits in a static member.
const uint8 kMenuMPYellow[4] = {255, 255, 0, 255};

// The first entry opens a screen by class name, the second calls a function. Their rows are 2 and
// 4, not 0 and 1, and the cursor positions set in the constructor and in Build must match them.
const zadUIMenuItem kMenuMPItems[2] = {
    {"$mp_lobby_public", "zadUIPublicLobbyTypeInstance", 0, 2, nullptr},
    {"$mp_lobby_new", nullptr, 0, 4, &CreateLobby},
};

ag_zad_label* MenuMPTitle(AG_Widget* column, const char* key)
{
    ag_zad_label* label =
        AG_ZadLabelNew(column, 0x1, zadTranslation::GetString(key), zadUIMenuInstance::LabelFont(1.3f));
    label->justify = 0;
    // Copies exactly four bytes, one for each colour channel, so the constant has to keep four
    // entries.
    std::memcpy(label->colour, kMenuMPYellow, 4);
    label->shadow = true;
    return label;
}

#define MENU_MP_PICKUP(id, label, var, row)                                                                     \
    {                                                                                                           \
        UIMC_CHECKBOX, id, label, var, 0, row, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0 \
    }

// One entry for each pickup, with rows running from 0 to 18 without a gap: "cbA" has label 10 and
// row 9. The size 19 is repeated in the BuildControls call, so a new pickup needs both numbers
// changed.
zadUIMenuControl sMenuMPPickupControls[19] = {
    MENU_MP_PICKUP("cb1", "$LT_MENU_NEW_ValidPickups1", "sv_allowtrojax", 0),
    MENU_MP_PICKUP("cb2", "$LT_MENU_NEW_ValidPickups2", "sv_allowpyrolite", 1),
    MENU_MP_PICKUP("cb3", "$LT_MENU_NEW_ValidPickups3", "sv_allowtranspulse", 2),
    MENU_MP_PICKUP("cb4", "$LT_MENU_NEW_ValidPickups4", "sv_allowsussgun", 3),
    MENU_MP_PICKUP("cb5", "$LT_MENU_NEW_ValidPickups5", "sv_allowlaser", 4),
    MENU_MP_PICKUP("cb6", "$LT_MENU_NEW_ValidPickups6", "sv_allowmug", 5),
    MENU_MP_PICKUP("cb7", "$LT_MENU_NEW_ValidPickups7", "sv_allowsolaris", 6),
    MENU_MP_PICKUP("cb8", "$LT_MENU_NEW_ValidPickups8", "sv_allowscatter", 7),
    MENU_MP_PICKUP("cb9", "$LT_MENU_NEW_ValidPickups9", "sv_allowgravgon", 8),
    MENU_MP_PICKUP("cbA", "$LT_MENU_NEW_ValidPickups10", "sv_allowmfrl", 9),
    MENU_MP_PICKUP("cbB", "$LT_MENU_NEW_ValidPickups11", "sv_allowtitan", 10),
    MENU_MP_PICKUP("cbC", "$LT_MENU_NEW_ValidPickups12", "sv_allowpurgemine", 11),
    MENU_MP_PICKUP("cbD", "$LT_MENU_NEW_ValidPickups13", "sv_allowpinemine", 12),
    MENU_MP_PICKUP("cbE", "$LT_MENU_NEW_ValidPickups14", "sv_allowquantum", 13),
    MENU_MP_PICKUP("cbF", "$LT_MENU_NEW_ValidPickups15", "sv_allowinvuln", 14),
    MENU_MP_PICKUP("cbG", "$LT_MENU_NEW_ValidPickups16", "sv_allownitro", 15),
    MENU_MP_PICKUP("cbH", "$LT_MENU_NEW_ValidPickups17", "sv_allowstealth", 16),
    MENU_MP_PICKUP("cbI", "$LT_MENU_NEW_ValidPickups18", "sv_alloworbit", 17),
    MENU_MP_PICKUP("cbJ", "$LT_MENU_NEW_ValidPickups19", "sv_allowgoldenpp", 18),
};

#undef MENU_MP_PICKUP

// The notice's button: back to the multiplayer menu (the notice's own Back does that).
void MenuMPNothing() {}

} // namespace

// ---- multiplayer menu ------------------------------------------------------------------------------

zadUIMultiplayerInstance::zadUIMultiplayerInstance()
{
    // Column 0, row 4 is the entry that hosts a new lobby, so that one is selected by default.
    m_iDefaultCursorColumn = 0;
    m_iDefaultCursorRow = 4;
}

void zadUIMultiplayerInstance::Build()
{
    m_pMenuItems = kMenuMPItems;
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.8f, 0.8f, 0);
    MenuMPTitle(column, "$LT_MENU_LevelSelect0");
    AG_SeparatorNew(column, AG_SEPARATOR_HORIZ);
    AG_Box* rows = AG_BoxNewVert(column, AG_BOX_EXPAND);
    AG_BoxSetSpacing(rows, 0);
    AddMenuItems(AGWIDGET(rows), kMenuMPItems, 2, 1, 1.0f);
    Menu_Footer(this, column, "$LT_MENU_NEW_Start7", true);
    Menu_ShowWindow(m_pWindow);
    // Places the cursor on the hosting entry once the rows exist; the value has to agree with the
    // default set in the constructor.
    m_pNavigator->SetCursor(0, 4);
}

void CreateLobby(zadUIMenuInstance*)
{
    // Does nothing when no menu is active, so a stray call cannot start a server.
    if (!zadGame::cMenuManager->IsMenuActive()) {
        return;
    }
    // The local players are set up before the server starts, and the state tests below are read
    // only after StartServer has returned.
    zadGame::cLocal->SetupLocalPlayers();
    zad::cNetwork->StartServer(1);
    // A platform that cannot make lobbies (offline, without matchmaking) refuses at once: the
    // server just started is shut down again and the lobby forgotten.
    if (zad::cNetwork->IsServer() && zad::cLobby->GetState() == zadSocialLobby::STATE_CREATEFAILED) {
        // Falls through on purpose: with the server shut down, the IsServer test below takes the
        // same path to the notice as a server that never started.
        zad::cNetwork->Shutdown(true);
        zad::cLobby->cleanUp();
    }
    // Hosting failed (no lobby transport, no socket, no lobby): say so and stay on the
    // multiplayer menu.
    if (!zad::cNetwork->IsServer()) {
        zadGame::cMenuManager->OpenNotify(kMenuLobbyFailedKey, "", 0, &MenuMPNothing);
        return;
    }
    // Reached only while this machine is still the server, so the lobby screen is not opened after
    // a failed start.
    zadGame::cMenuManager->OpenMenu("zadUILobbyInstance");
}

// ---- multiplayer level select ----------------------------------------------------------------------

zadUIMPLevelSelectInstance::~zadUIMPLevelSelectInstance()
{
    m_aItems.Clear();
    m_aEntries.Clear();
}

void zadUIMPLevelSelectInstance::Build()
{
    // Both lists are emptied first because Build can run again on the same screen; without this
    // the levels would be listed twice.
    m_aEntries.Clear();
    m_aItems.Clear();
    zadMapInfoDefinition::GetMPLevels(m_aEntries);
    for (uint32 i = 0; i < m_aEntries.Length(); ++i) {
        const zadMapInfo& entry = *m_aEntries[i];
        // The pointer returned by Push is used only within this pass, since a later Push may move
        // the elements.
        zadUILevelItem* item = m_aItems.Push(zadUILevelItem());
        item->level = entry.index;
        // The file name serves as both folder and base name, so "arena" becomes
        // "levels/arena/arena". The same path gives the title, the picture and the value for
        // sv_map.
        item->path = zadStr::Format("levels/%s/%s", entry.filename.c_str(), entry.filename.c_str());
        item->title = GetMissionTitle(item->path.c_str());
        // The label stays null for now and is filled in by the loop below. The row number is the
        // item's place in the list.
        item->header = zadUIMenuItem{nullptr, nullptr, 0, int32(i), &SelectMPLevel};
    }
    for (uint32 i = 0; i < m_aItems.Length(); ++i) {
        // The label points into the item's own title string. It is set only after the last Push,
        // because growing the array could move the strings and leave earlier labels dangling.
        m_aItems[i].header.label = m_aItems[i].title.c_str();
    }
    // Points into m_aItems, so that array must not change while the menu uses it. An empty level
    // list gives null instead of reading element 0.
    m_pMenuItems = m_aItems.Length() > 0 ? &m_aItems[0].header : nullptr;
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.8f, 0.8f, 0);
    MenuMPTitle(column, "$LT_MENU_LevelSelect0");
    AG_SeparatorNew(column, AG_SEPARATOR_HORIZ);
    AG_ZadScrollBox* scroll = AG_ZadScrollBoxNew(column, 1, kZadScrollBoxHFill | kZadScrollBoxVFill);
    for (uint32 i = 0; i < m_aItems.Length(); ++i) {
        AG_Box* row = AG_ZadHotBoxNew(scroll, 0, AG_BOX_HFILL);
        ag_zad_asyncImage* picture =
            AG_ZadAsyncImageNew(row, Menu_LevelPicturePath(m_aItems[i].path.c_str()).c_str(), 1280, 720, 0.25f);
        picture->rPad = 8;
        picture->bPad = 8;
        // The address of this header is what SelectMPLevel later looks for, so the row must be
        // given the item in the array and not a copy.
        AddMenuItem(AGWIDGET(row), &m_aItems[i].header, 0, 1.0f);
    }
    Menu_Footer(this, column, "$LT_MENU_NEW_Start7", true);
    Menu_ShowWindow(m_pWindow);
}

// Finds the level by comparing the address of the chosen item with each header, so two levels with
// the same title are still told apart. A null menu, another class of menu or no chosen item
// changes nothing.
void SelectMPLevel(zadUIMenuInstance* menu)
{
    if (menu == nullptr || !menu->InstanceOf<zadUIMPLevelSelectInstance>() || menu->GetChosenItem() == nullptr) {
        return;
    }
    const auto& items = static_cast<zadUIMPLevelSelectInstance*>(menu)->GetItems();
    for (uint32 i = 0; i < items.Length(); ++i) {
        if (&items[i].header == menu->GetChosenItem()) {
            sv_map.Set(items[i].path.c_str(), false, false);
            // The function returns right after Back, so the item list, which belongs to the menu,
            // is not read once the menu has been asked to close.
            zadGame::cMenuManager->Back();
            return;
        }
    }
}

// ---- pickup menu -----------------------------------------------------------------------------------

float zadMPItemMenuInstance::s_savedScroll = 0.0f;

// The title is translated once here, and each Build of this screen reuses that text.
zadMPItemMenuInstance::zadMPItemMenuInstance() : m_sTitle(zadTranslation::GetString("$LT_MENU_NEW_ValidPickups0")) {}

void zadMPItemMenuInstance::Build()
{
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.8f, 0.8f, 0);
    ag_zad_label* title = AG_ZadLabelNew(column, 0x1, m_sTitle.c_str(), LabelFont(1.3f));
    title->justify = 0;
    AG_SeparatorNew(column, AG_SEPARATOR_HORIZ);
    AG_ZadScrollBox* scroll = AG_ZadScrollBoxNew(column, 1, kZadScrollBoxHFill | kZadScrollBoxVFill);
    // Registers the scroll box under a name and with its type, which is how OnClose finds it
    // again. The name must be the same in both places.
    m_pControlMap->AddControl(AGWIDGET(scroll), "scrollBox", new zadUIControlMap::UIRTTI<AG_ZadScrollBox>());
    BuildControls(AGWIDGET(scroll), sMenuMPPickupControls, 19);
    m_pDescriptor = AG_ZadLabelNew(column, 0x1, " ", LabelFont(0.8f));
    m_pDescriptor->justify = 0;
    Menu_Footer(this, column, "$word_back", true);
    Menu_ShowWindow(m_pWindow);
    // The rows get a layout pass before the saved offset is applied, so that the box knows its
    // content's size; the second update lays them out at that offset.
    AG_WindowUpdate(m_pWindow);
    AG_ZadScrollBoxSetScroll(scroll, s_savedScroll);
    AG_WindowUpdate(m_pWindow);
    m_pNavigator->SetCursor(0, 0);
}

// Saves the offset for the next visit: closing at 120 makes the next Build scroll to 120. The
// value is static, so it outlives this screen and is shared by its instances.
void zadMPItemMenuInstance::OnClose()
{
    zadUIControlMap::UIRTTIBase* tag = nullptr;
    AG_Widget* box = m_pControlMap->FindControl("scrollBox", &tag);
    // The cast is made only when the registered type is a scroll box. If Build ran without a
    // window there is no such control, and the earlier offset is kept.
    if (box != nullptr && UI_ControlIs<AG_ZadScrollBox>(tag)) {
        s_savedScroll = reinterpret_cast<AG_ZadScrollBox*>(box)->scroll;
    }
}

void zadMPItemMenuInstance::OnFocusControl(AG_Widget*, zadUIMenuControl*)
{
    // The pickup rows carry no description: the line stays blank.
    if (m_pDescriptor != nullptr) {
        // The null test covers a screen built without a window, where the label is not created.
        AG_ZadLabelSetText(m_pDescriptor, " ");
    }
}
