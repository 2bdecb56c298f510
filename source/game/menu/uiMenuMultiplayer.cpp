// The multiplayer menu (browse or host a lobby), its level select and the pickup menu.
#include "core/cvar.h"
#include "game/defs/mapInfoDef.h"
#include "game/game.h"
#include "game/menu/uiMenuScreens.h"
#include "game/menu/widgets/asyncImageWidget.h"
#include "game/menu/widgets/hotBox.h"
#include "network/network.h"
#include "ui/uiControlMap.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"

#include <cstring>

namespace {

const uint8 kMenuMPYellow[4] = {255, 255, 0, 255};

const zadUIMenuItem kMenuMPItems[2] = {
    {"$mp_lobby_public", "zadUIPublicLobbyTypeInstance", 0, 2, nullptr},
    {"$mp_lobby_new", nullptr, 0, 4, &CreateLobby},
};

ag_zad_label* MenuMPTitle(AG_Widget* column, const char* key)
{
    ag_zad_label* label =
        AG_ZadLabelNew(column, 0x1, zadTranslation::GetString(key), zadUIMenuInstance::LabelFont(1.3f));
    label->justify = 0;
    std::memcpy(label->colour, kMenuMPYellow, 4);
    label->shadow = true;
    return label;
}

#define MENU_MP_PICKUP(id, n, var) \
    {UIMC_CHECKBOX, id, "$LT_MENU_NEW_ValidPickups" #n, #var, 0, n - 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0}

zadUIMenuControl sMenuMPPickupControls[19] = {
    MENU_MP_PICKUP("cb1", 1, sv_allowtrojax),     MENU_MP_PICKUP("cb2", 2, sv_allowpyrolite),
    MENU_MP_PICKUP("cb3", 3, sv_allowtranspulse), MENU_MP_PICKUP("cb4", 4, sv_allowsussgun),
    MENU_MP_PICKUP("cb5", 5, sv_allowlaser),      MENU_MP_PICKUP("cb6", 6, sv_allowmug),
    MENU_MP_PICKUP("cb7", 7, sv_allowsolaris),    MENU_MP_PICKUP("cb8", 8, sv_allowscatter),
    MENU_MP_PICKUP("cb9", 9, sv_allowgravgon),    MENU_MP_PICKUP("cbA", 10, sv_allowmfrl),
    MENU_MP_PICKUP("cbB", 11, sv_allowtitan),     MENU_MP_PICKUP("cbC", 12, sv_allowpurgemine),
    MENU_MP_PICKUP("cbD", 13, sv_allowpinemine),  MENU_MP_PICKUP("cbE", 14, sv_allowquantum),
    MENU_MP_PICKUP("cbF", 15, sv_allowinvuln),    MENU_MP_PICKUP("cbG", 16, sv_allownitro),
    MENU_MP_PICKUP("cbH", 17, sv_allowstealth),   MENU_MP_PICKUP("cbI", 18, sv_alloworbit),
    MENU_MP_PICKUP("cbJ", 19, sv_allowgoldenpp),
};

#undef MENU_MP_PICKUP

// The notice's button: back to the multiplayer menu (the notice's own Back does that).
void MenuMPNothing() {}

} // namespace

// ---- multiplayer menu ------------------------------------------------------------------------------

zadUIMultiplayerInstance::zadUIMultiplayerInstance()
{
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
    m_pNavigator->SetCursor(0, 4);
}

void CreateLobby(zadUIMenuInstance*)
{
    if (!zadGame::cMenuManager->IsMenuActive()) {
        return;
    }
    zadGame::cLocal->SetupLocalPlayers();
    zad::cNetwork->StartServer(1);
    // Hosting failed (no lobby transport, no socket): say so and stay on the multiplayer menu.
    if (!zad::cNetwork->IsServer()) {
        zadGame::cMenuManager->OpenNotify(kMenuLobbyFailedKey, "", 0, &MenuMPNothing);
        return;
    }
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
    m_aEntries.Clear();
    m_aItems.Clear();
    zadMapInfoDefinition::GetMPLevels(m_aEntries);
    for (uint32 i = 0; i < m_aEntries.Length(); ++i) {
        const zadMapInfo& entry = *m_aEntries[i];
        zadUILevelItem* item = m_aItems.Push(zadUILevelItem());
        item->level = entry.index;
        item->path = zadStr::Format("levels/%s/%s", entry.filename.c_str(), entry.filename.c_str());
        item->title = GetMissionTitle(item->path.c_str());
        item->header = zadUIMenuItem{nullptr, nullptr, 0, int32(i), &SelectMPLevel};
    }
    for (uint32 i = 0; i < m_aItems.Length(); ++i) {
        m_aItems[i].header.label = m_aItems[i].title.c_str();
    }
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
        AddMenuItem(AGWIDGET(row), &m_aItems[i].header, 0, 1.0f);
    }
    Menu_Footer(this, column, "$LT_MENU_NEW_Start7", true);
    Menu_ShowWindow(m_pWindow);
}

void SelectMPLevel(zadUIMenuInstance* menu)
{
    if (menu == nullptr || !menu->InstanceOf<zadUIMPLevelSelectInstance>() || menu->GetChosenItem() == nullptr) {
        return;
    }
    const auto& items = static_cast<zadUIMPLevelSelectInstance*>(menu)->GetItems();
    for (uint32 i = 0; i < items.Length(); ++i) {
        if (&items[i].header == menu->GetChosenItem()) {
            sv_map.Set(items[i].path.c_str(), false, false);
            zadGame::cMenuManager->Back();
            return;
        }
    }
}

// ---- pickup menu -----------------------------------------------------------------------------------

float zadMPItemMenuInstance::s_savedScroll = 0.0f;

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
    m_pControlMap->AddControl(AGWIDGET(scroll), "scrollBox", new zadUIControlMap::UIRTTI<AG_ZadScrollBox>());
    BuildControls(AGWIDGET(scroll), sMenuMPPickupControls, 19);
    m_pDescriptor = AG_ZadLabelNew(column, 0x1, " ", LabelFont(0.8f));
    m_pDescriptor->justify = 0;
    Menu_Footer(this, column, "$word_back", true);
    Menu_ShowWindow(m_pWindow);
    AG_WindowUpdate(m_pWindow);
    AG_ZadScrollBoxSetScroll(scroll, s_savedScroll);
    AG_WindowUpdate(m_pWindow);
    m_pNavigator->SetCursor(0, 0);
}

void zadMPItemMenuInstance::OnClose()
{
    zadUIControlMap::UIRTTIBase* tag = nullptr;
    AG_Widget* box = m_pControlMap->FindControl("scrollBox", &tag);
    if (box != nullptr && UI_ControlIs<AG_ZadScrollBox>(tag)) {
        s_savedScroll = reinterpret_cast<AG_ZadScrollBox*>(box)->scroll;
    }
}

void zadMPItemMenuInstance::OnFocusControl(AG_Widget*, zadUIMenuControl*)
{
    // The pickup rows carry no description: the line stays blank.
    if (m_pDescriptor != nullptr) {
        AG_ZadLabelSetText(m_pDescriptor, " ");
    }
}
