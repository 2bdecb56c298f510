// The single-player screens: the mission briefing, the level select, the level description and
// the intermission, with the level start and the road on after a level.
#include "core/cvar.h"
#include "game/corvathCheats.h"
#include "game/corvathDemo.h"
#include "game/corvathGame.h"
#include "game/corvathProfile.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/splashDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameMode/spLevelStats.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathMissionInfo.h"
#include "game/menu/uiMenuScreens.h"
#include "game/menu/widgets/asyncImageWidget.h"
#include "game/menu/widgets/hotBox.h"
#include "game/menu/widgets/menuBox.h"
#include "geometry/color.h"
#include "platform/platformApp.h"
#include "renderer/renderFont.h"
#include "social/socialManager.h"
#include "ui/uiControlMap.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"
#include "ui/uiUtils.h"

#include <cstring>

namespace {

// The cheat flag that lists every single-player level in the level select ("allmap").
constexpr uint32 kMenuSPCheatAllLevels = 0x400;

// Label colours of four bytes each. MenuSPLabel copies exactly four, so a new entry must keep that
// length.
const uint8 kMenuSPYellow[4] = {255, 255, 0, 255};
const uint8 kMenuSPGreen[4] = {0, 255, 0, 255};
const uint8 kMenuSPCyan[4] = {0, 255, 255, 255};
const uint8 kMenuSPGrey[4] = {192, 192, 192, 255};
const uint8 kMenuSPPaleGreen[4] = {192, 255, 192, 255};

// The item's menu argument is unused: the menu manager itself goes back from whichever menu is
// current.
void MenuSPBack(zadUIMenuInstance*)
{
    zadGame::cMenuManager->Back();
}

// These three items are namespace constants because m_pMenuItems and AddMenuItem are handed their
// addresses, which therefore stay valid however often the menus are rebuilt.
const zadUIMenuItem kMenuSPMissionItem = {"$LT_MENU_NEW_SpecialMessage0", nullptr, 0, 0, &MenuSPBack};
const zadUIMenuItem kMenuSPDescriptionItem = {"$LT_MENU_NEW_StartSinglePlayer1", nullptr, 0, 0,
                                              &ConfirmStartSelectedLevel};
const zadUIMenuItem kMenuSPIntermissionItem = {"$word_continue", nullptr, 0, 0, &ContinueAfterLevel};

// The size comes from the font that LabelFont picks for scale, not from a factor on the label. A
// null colour leaves the label with the colour it was created with.
ag_zad_label* MenuSPLabel(AG_Widget* parent, const char* text, float scale, int justify, const uint8* colour,
                          bool shadow)
{
    ag_zad_label* label = AG_ZadLabelNew(parent, 0x1, text, zadUIMenuInstance::LabelFont(scale));
    label->justify = justify;
    if (colour != nullptr) {
        // The bytes are copied, so each label has its own colour. That lets the intermission's
        // Tick change the reward label's hue without touching the constant that other labels start
        // from.
        std::memcpy(label->colour, colour, 4);
    }
    label->shadow = shadow;
    return label;
}

// The path with its extension (after the last '.' of the last component) replaced by ext.
zadStr MenuSPWithExtension(const char* path, const char* ext)
{
    zadStr text(path != nullptr ? path : "");
    const char* chars = text.c_str();
    const char* slash = std::strrchr(chars, '/');
    // The search for the dot starts at the last slash, so a dot in a directory name is not taken
    // for an extension: "levels/a.b/c" keeps its whole path and gets the new ending appended.
    const char* dot = std::strrchr(slash != nullptr ? slash : chars, '.');
    if (dot != nullptr) {
        // The cut length is worked out from chars, which points into text, before the assignment
        // replaces text. After this line chars, slash and dot must not be used.
        text = zadStr(text, 0, int(dot - chars));
    }
    return zadStr::Format("%s.%s", text.c_str(), ext);
}

// Wraps the body into the briefing area (after the window's layout) and shows it.
void MenuSPWrapBody(AG_Window* window, AG_Widget* area, ag_zad_label* label, const zadStr& body)
{
    zadStr text(body);
    // The layout has to be current before area's width and height are read. With no size or no
    // font the body is set unwrapped rather than wrapped to a width of zero or less.
    AG_WindowUpdate(window);
    if (label->font != nullptr && area->w > 0 && area->h > 0) {
        // The wrap limits are the area less the label's own padding: an area 600 wide with 4 on
        // each side wraps at 592. The factor 1.0 goes with the body label's font, which
        // MenuSPBriefing already made at scale 1.0.
        label->font->WrapString(text, 0.0f, 0.0f, float(area->w - label->lPad - label->rPad),
                                float(area->h - label->tPad - label->bPad), 1.0f);
    }
    AG_ZadLabelSetText(label, text.c_str());
}

// The briefing area: a hot box filling the space, holding the body label (empty for now).
ag_zad_label* MenuSPBriefing(AG_Widget* column, AG_Widget** area)
{
    AG_Box* box = AG_ZadHotBoxNew(column, 1, AG_BOX_EXPAND);
    AGWIDGET(box)->flags |= AG_WIDGET_EXPAND;
    ag_zad_label* body = MenuSPLabel(AGWIDGET(box), "", 1.0f, 0, kMenuSPCyan, false);
    body->flags = 0x3;
    AGWIDGET(body)->flags |= AG_WIDGET_EXPAND;
    *area = AGWIDGET(box);
    return body;
}

// A caption and a value in one row of a hot box.
ag_zad_label* MenuSPValueRow(AG_Widget* parent, const char* captionKey, const char* value, float scale,
                             const uint8* colour)
{
    AG_Box* row = AG_ZadHotBoxNew(parent, 0, AG_BOX_HFILL);
    MenuSPLabel(AGWIDGET(row), zadTranslation::GetString(captionKey), scale, 0, colour, false);
    AG_SpacerNew(row, AG_SEPARATOR_HORIZ);
    ag_zad_label* label = MenuSPLabel(AGWIDGET(row), value, scale, 2, colour, false);
    AGWIDGET(label)->flags |= AG_WIDGET_HFILL;
    return label;
}

// Fills a level item from a map entry.
void MenuSPFillItem(zadUILevelItem& item, const zadMapInfo& entry, int32 row, void (*onSelect)(zadUIMenuInstance*))
{
    item.level = entry.index;
    item.path = zadStr::Format("levels/%s/%s", entry.filename.c_str(), entry.filename.c_str());
    item.title = GetMissionTitle(item.path.c_str());
    item.header = zadUIMenuItem{nullptr, nullptr, 0, row, onSelect};
}

} // namespace

// ---- shared ----------------------------------------------------------------------------------------

zadUISelectedLevelRecord& zadUISelectedLevel()
{
    static zadUISelectedLevelRecord selected;
    return selected;
}

// Takes a level path with or without an extension, since the ending is replaced by "mis" before
// the mission cache is asked. The title is returned as a string of its own.
zadStr GetMissionTitle(const char* path)
{
    return MissionInfo_Cache().Get(MenuSPWithExtension(path, "mis").c_str()).m_sTitle;
}

zadStr GetMissionBody(const char* path)
{
    return MissionInfo_Cache().Get(MenuSPWithExtension(path, "mis").c_str()).m_sDescription;
}

zadStr Menu_LevelPicturePath(const char* path)
{
    return MenuSPWithExtension(path, "png");
}

// fw and fh are fractions of the screen, so 0.8 and 0.75 give a window four fifths as wide and
// three quarters as high. Callers add their rows to the returned column and then call
// Menu_ShowWindow.
AG_Widget* Menu_ScreenFrame(AG_Window* window, float fw, float fh, int padding)
{
    AG_WindowSetGeometryRect(window, UI_CenteredRectFraction(fw, fh), 1);
    ag_zad_menuBox* box = AG_ZadMenuBoxNew(window);
    AG_Box* column = AG_BoxNewVert(box, AG_BOX_EXPAND);
    AG_BoxSetPadding(column, padding);
    return AGWIDGET(column);
}

void Menu_ShowWindow(AG_Window* window)
{
    AG_WindowShow(window);
    AG_WindowFocus(window);
    // The rows were added after the window's size was set.
    AG_WindowUpdate(window);
}

// Call it after the content rows, as it appends to the end of the column. The back prompt is added
// in either case; select only decides on the second prompt.
void Menu_Footer(zadUIMenuInstance* menu, AG_Widget* column, const char* backKey, bool select)
{
    AG_SeparatorNew(column, AG_SEPARATOR_HORIZ);
    AG_Box* footer = AG_BoxNewHoriz(column, AG_BOX_HFILL);
    AG_BoxSetSpacing(footer, 50);
    menu->AddBackPrompt(AGWIDGET(footer), backKey, 0.8f);
    if (select) {
        menu->AddPrompt(AGWIDGET(footer), "*menu_select", "$word_select", 0.8f);
    }
}

// ---- mission ---------------------------------------------------------------------------------------

void zadUIMissionInstance::Build()
{
    zadStr title;
    zadStr body;
    if (const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get()) {
        const zadStr path(zadStr::Format("levels/%s/%s", level->m_mapName.c_str(), level->m_mapName.c_str()));
        title = GetMissionTitle(path.c_str());
        body = GetMissionBody(path.c_str());
    }
    // The item table is set before the window check, so a menu built without a window still has
    // its items. The other Builds here keep the same order.
    m_pMenuItems = &kMenuSPMissionItem;
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.8f, 0.75f, 32);
    AG_SpacerNew(column, AG_SEPARATOR_HORIZ);
    ag_zad_label* titleLabel = MenuSPLabel(column, title.c_str(), 1.3f, 1, kMenuSPGreen, false);
    AGWIDGET(titleLabel)->flags |= AG_WIDGET_HFILL;
    AG_Widget* area = nullptr;
    ag_zad_label* bodyLabel = MenuSPBriefing(column, &area);
    AG_Box* row = AG_BoxNewVert(column, AG_BOX_HFILL);
    AddMenuItem(AGWIDGET(row), &kMenuSPMissionItem, 1, 1.0f);
    Menu_Footer(this, column, "$LT_MENU_NEW_Start7", true);
    Menu_ShowWindow(m_pWindow);
    // Comes last: the area has its final height only when the title, item and footer rows share
    // the column and the window is shown.
    MenuSPWrapBody(m_pWindow, area, bodyLabel, body);
}

// ---- level select ----------------------------------------------------------------------------------

int32 zadUILevelSelectInstance::s_lastCount = 0;
// Static, so it survives the instance: the destructor writes it and the next Build reads it.
float zadUILevelSelectInstance::s_savedScroll = 0.0f;

// Saves the list's scroll offset for the next opening. The name "scrollBox" must match the one
// Build registers with AddControl. If the menu has no control map or no such control, the earlier
// offset is kept.
zadUILevelSelectInstance::~zadUILevelSelectInstance()
{
    zadUIControlMap::UIRTTIBase* tag = nullptr;
    if (AG_Widget* box = m_pControlMap != nullptr ? m_pControlMap->FindControl("scrollBox", &tag) : nullptr) {
        s_savedScroll = reinterpret_cast<AG_ZadScrollBox*>(box)->scroll;
    }
}

// Works in three passes: collect the levels to list, link their labels, then build the widgets.
// The widgets are given addresses inside m_aItems, so nothing may be pushed to it once the rows
// exist.
void zadUILevelSelectInstance::Build()
{
    m_aEntries.Clear();
    m_aItems.Clear();
    zadMapInfoDefinition::GetSPLevels(m_aEntries);
    const bool all = (GameInstance().m_cheatFlags & kMenuSPCheatAllLevels) != 0;
    // Every item first: the rows keep pointers into the array.
    for (uint32 i = 0; i < m_aEntries.Length(); ++i) {
        const zadMapInfo& entry = *m_aEntries[i];
        // With the cheat flag set, the profile is not asked and every level from GetSPLevels is
        // listed.
        if (!all && !zadGame::cProfile->IsLevelUnlockedByIndex(uint32(entry.index))) {
            continue;
        }
        zadUILevelItem* item = m_aItems.Push(zadUILevelItem());
        // The row number counts listed levels, not map entries. If the second of three entries is
        // locked, the first and third get rows 0 and 1.
        MenuSPFillItem(*item, entry, int32(m_aItems.Length() - 1), &SelectLevel);
    }
    // The labels point into the titles stored in the array, so they are set only when it has
    // stopped growing. Set during the pushes, they could be left pointing at text that has moved.
    for (uint32 i = 0; i < m_aItems.Length(); ++i) {
        m_aItems[i].header.label = m_aItems[i].title.c_str();
    }
    // An empty list has no first element to point at, so the table is null when no level is
    // listed.
    m_pMenuItems = m_aItems.Length() > 0 ? &m_aItems[0].header : nullptr;
    const int32 count = int32(m_aItems.Length());
    if (m_pWindow == nullptr) {
        // The count is recorded even without a window, so the next Build compares its list with
        // this one.
        s_lastCount = count;
        return;
    }
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.8f, 0.8f, 0);
    MenuSPLabel(column, zadTranslation::GetString("$LT_MENU_LevelSelect0"), 1.3f, 0, kMenuSPYellow, true);
    AG_ZadScrollBox* scroll = AG_ZadScrollBoxNew(column, 1, kZadScrollBoxHFill | kZadScrollBoxVFill);
    m_pControlMap->AddControl(AGWIDGET(scroll), "scrollBox", new zadUIControlMap::UIRTTI<AG_ZadScrollBox>());
    for (uint32 i = 0; i < m_aItems.Length(); ++i) {
        const zadUILevelItem& item = m_aItems[i];
        const uint32 level = uint32(item.level);
        // Decides how the whole row looks: an unplayed level gets the "New" mark and "N/A" in all
        // four value rows, whatever numbers the profile returned.
        const bool played = zadGame::cProfile->IsLevelPlayed(level);
        int32 hours = 0;
        int32 minutes = 0;
        int32 seconds = 0;
        zadGame::cProfile->GetLevelPlayTime(level, hours, minutes, seconds);
        int32 gold = 0, totalGold = 0, crystals = 0, totalCrystals = 0, secrets = 0, totalSecrets = 0;
        zadGame::cProfile->GetLevelStatus(level, gold, totalGold, crystals, totalCrystals, secrets, totalSecrets);

        AG_Box* row = AG_ZadHotBoxNew(scroll, 0, AG_BOX_HFILL);
        ag_zad_asyncImage* picture =
            AG_ZadAsyncImageNew(row, Menu_LevelPicturePath(item.path.c_str()).c_str(), 1280, 720, 0.4f);
        picture->rPad = 8;
        picture->bPad = 8;
        AG_Box* details = AG_ZadHotBoxNew(row, 1, AG_BOX_HFILL);
        // Passes the address of the header inside m_aItems. SelectLevel later finds the chosen
        // level by comparing this same address.
        AG_Widget* titleRow = AddMenuItem(AGWIDGET(details), &item.header, 0, 1.0f);
        if (!played) {
            AG_SpacerNew(titleRow, AG_SEPARATOR_HORIZ);
            ag_zad_label* fresh = MenuSPLabel(titleRow, "New", 1.0f, 2, kMenuSPYellow, true);
            AGWIDGET(fresh)->flags |= AG_WIDGET_HFILL;
        }
        const char* na = "N/A";
        MenuSPValueRow(AGWIDGET(details), "$EX_LT_BestTime",
                       played ? zadStr::Format("%02d:%02d:%02d", hours, minutes, seconds) : na, 0.8f, kMenuSPGrey);
        MenuSPValueRow(AGWIDGET(details), "$EX_LT_SecretsFound",
                       played ? zadStr::Format("%i / %i", secrets, totalSecrets) : na, 0.8f, kMenuSPGrey);
        MenuSPValueRow(AGWIDGET(details), "$EX_LT_GoldFound", played ? zadStr::Format("%i / %i", gold, totalGold) : na,
                       0.8f, kMenuSPGrey);
        MenuSPValueRow(AGWIDGET(details), "$EX_LT_CrystalsFoundNew",
                       played ? zadStr::Format("%i / %i", crystals, totalCrystals) : na, 0.8f, kMenuSPGrey);
    }
    Menu_Footer(this, column, "$LT_MENU_NEW_Start7", true);
    Menu_ShowWindow(m_pWindow);
    // A shorter list than last time makes the saved offset meaningless, so it is dropped: after 12
    // levels, a list of 5 starts at the top. An equal or longer list gets its old offset back.
    if (count < s_lastCount) {
        s_savedScroll = 0.0f;
    } else {
        RestoreCursor();
        AG_WindowUpdate(m_pWindow);
        // Set after RestoreCursor and a fresh layout, so that the saved offset is applied to a
        // list that already has its size and is not replaced by the cursor's move. The second
        // update lays the rows out at the new offset.
        AG_ZadScrollBoxSetScroll(scroll, s_savedScroll);
        AG_WindowUpdate(m_pWindow);
    }
    s_lastCount = count;
}

// Copies the chosen row into the shared record and opens the description. It accepts only a level
// select, because the static cast to reach its items relies on that type.
void SelectLevel(zadUIMenuInstance* menu)
{
    if (menu == nullptr || !menu->InstanceOf<zadUILevelSelectInstance>() || menu->GetChosenItem() == nullptr) {
        return;
    }
    const auto& items = static_cast<zadUILevelSelectInstance*>(menu)->GetItems();
    for (uint32 i = 0; i < items.Length(); ++i) {
        // Rows are matched by address, not by title or number, so two levels with the same title
        // are still told apart.
        if (&items[i].header != menu->GetChosenItem()) {
            continue;
        }
        zadUISelectedLevelRecord& selected = zadUISelectedLevel();
        selected.header = items[i].header;
        selected.level = items[i].level;
        selected.title = items[i].title;
        selected.path = items[i].path;
        // The copied header's label still points into the level select's array, which goes away
        // with that menu. It is pointed at the record's own title instead, and this must follow
        // the title's assignment.
        selected.header.label = selected.title.c_str();
        zadGame::cMenuManager->OpenMenu("zadUILevelDescriptionInstance");
        return;
    }
}

// ---- level description -----------------------------------------------------------------------------

void zadUILevelDescriptionInstance::Build()
{
    m_pMenuItems = &kMenuSPDescriptionItem;
    if (m_pWindow == nullptr) {
        return;
    }
    const zadUISelectedLevelRecord& selected = zadUISelectedLevel();
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.8f, 0.95f, 32);
    AG_Box* pictureRow = AG_BoxNewHoriz(column, AG_BOX_HFILL);
    AG_BoxSetHorizAlign(pictureRow, AG_BOX_CENTER);
    AG_ZadAsyncImageNew(pictureRow, Menu_LevelPicturePath(selected.path.c_str()).c_str(), 1280, 720, 0.6f);
    ag_zad_label* title =
        MenuSPLabel(column, GetMissionTitle(selected.path.c_str()).c_str(), 1.3f, 1, kMenuSPGreen, false);
    AGWIDGET(title)->flags |= AG_WIDGET_HFILL;
    AG_Widget* area = nullptr;
    ag_zad_label* body = MenuSPBriefing(column, &area);
    AG_Box* row = AG_BoxNewVert(column, AG_BOX_HFILL);
    AddMenuItem(AGWIDGET(row), &kMenuSPDescriptionItem, 1, 1.0f);
    Menu_Footer(this, column, "$LT_MENU_NEW_Start7", true);
    Menu_ShowWindow(m_pWindow);
    MenuSPWrapBody(m_pWindow, area, body, GetMissionBody(selected.path.c_str()));
}

// The level starts at once when no cheats were used. Otherwise the player is asked first, and both
// answers start the level: yes turns the cheats off, no keeps them.
void ConfirmStartSelectedLevel(zadUIMenuInstance*)
{
    if (!zadGame::cMenuManager->IsMenuActive()) {
        return;
    }
    if (!zad::cSocial->CheatsUsed()) {
        StartSelectedLevel(false);
        return;
    }
    auto yes = [] { StartSelectedLevel(true); };
    auto no = [] { StartSelectedLevel(false); };
    zadGame::cMenuManager->OpenConfirm("$cheats_active_prompt",
                                       new zadUIConfirmFunctor<decltype(yes), decltype(no)>(yes, no), false);
}

// Takes the map from the selected level record, which is still there after CloseAll has closed the
// menus.
void StartSelectedLevel(bool turnCheatsOff)
{
    if (turnCheatsOff) {
        Cheat_TurnOff();
    }
    zadGame::cMenuManager->CloseAll();
    zadGameInstance& game = GameInstance();
    game.m_gameMode = GAMEMODE_SINGLEPLAYER;
    // The number of local players is set to one before SetupLocalPlayers runs, so that the set-up
    // works with the single-player count and not with one left from another mode.
    g_desiredlocalplayers.SetInt(1);
    game.SetupLocalPlayers();
    // Only a level path of the definitions' form becomes the next map.
    if (zadChangeCorvathLevel::SetMapPath(zadUISelectedLevel().path.c_str(), "StartSelectedLevel")) {
        // The change of level is only requested here, by setting the pending state. If the path
        // was refused, no request is made.
        game.m_pendingGameState = GS_CHANGELEVEL;
    }
}

// ---- intermission ----------------------------------------------------------------------------------

const int32 kIntermissionRewardOrder[18] = {4, 11, 14, 12, 10, 5, 6, 9, 16, 8, 1, 2, 7, 3, 15, 0, 13, 17};

int32 Intermission_RewardCheat(int32 enemiesKilled, int32 enemiesTotal, int32 secretsFound, int32 secretsTotal,
                               int32 goldFound, int32 goldTotal)
{
    // One complete category is enough: 12 of 12 enemies earns a reward even with 1 of 3 secrets. A
    // category with a total of zero does not count, so a level without secrets is not rewarded for
    // finding 0 of 0.
    const bool earned = (enemiesTotal > 0 && enemiesKilled >= enemiesTotal) ||
                        (secretsTotal > 0 && secretsFound >= secretsTotal) || (goldTotal > 0 && goldFound >= goldTotal);
    if (!earned) {
        return -1;
    }
    for (int32 cheat : kIntermissionRewardOrder) {
        // Skips cheats already entered and numbers without a code. If 4 has been entered, 11 is
        // tried next; when nothing is left, the result is -1 and the reward row is not built.
        if (!Cheat_IsEntered(cheat) && Cheat_CodeForFlagBit(cheat) != nullptr) {
            return cheat;
        }
    }
    return -1;
}

void zadUIIntermissionInstance::Build()
{
    const zadSPLevelStats& stats = SPLevelStats();
    m_pMenuItems = &kMenuSPIntermissionItem;
    // Left only by its continue item: going back would skip the next level's description and the
    // level's end demo.
    m_bBackAllowed = false;
    m_aUnlocked.Clear();
    for (uint32 i = 0; i < stats.unlockedLevels.Length(); ++i) {
        // Tick cycles through this copy of the titles, not through the level statistics
        // themselves.
        m_aUnlocked.Push(stats.unlockedLevels[i]);
    }
    m_iShown = 0;
    // The first title stays up for 180 Ticks. The timer is not used when no level was unlocked.
    m_fTimer = m_aUnlocked.Length() > 0 ? 180.0f : 0.0f;
    m_iRewardCheat = Intermission_RewardCheat(stats.enemiesKilled, stats.enemiesTotal, stats.secretsFound,
                                              stats.secretsTotal, stats.goldFound, stats.goldTotal);
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.8f, 0.8f, 0);
    const zadStr title(
        zadStr::Format("%s - %s", zadTranslation::GetString("$LT_MENU_LevelStats"), stats.levelName.c_str()));
    MenuSPLabel(column, title.c_str(), 1.3f, 0, kMenuSPYellow, false);
    AG_SeparatorNew(column, AG_SEPARATOR_HORIZ);
    AG_Box* rows = AG_BoxNewVert(column, AG_BOX_HFILL);
    AG_BoxSetSpacing(rows, 32);
    MenuSPValueRow(AGWIDGET(rows), "$EX_LT_CompletionTime",
                   zadStr::Format("%02d:%02d:%02d", stats.hours, stats.minutes, stats.seconds), 1.0f, kMenuSPPaleGreen);
    MenuSPValueRow(AGWIDGET(rows), "$EX_LT_EnemiesKilled",
                   zadStr::Format("%i / %i", stats.enemiesKilled, stats.enemiesTotal), 1.0f, kMenuSPPaleGreen);
    MenuSPValueRow(AGWIDGET(rows), "$EX_LT_SecretsFound",
                   zadStr::Format("%i / %i", stats.secretsFound, stats.secretsTotal), 1.0f, kMenuSPPaleGreen);
    MenuSPValueRow(AGWIDGET(rows), "$EX_LT_GoldFound", zadStr::Format("%i / %i", stats.goldFound, stats.goldTotal),
                   1.0f, kMenuSPPaleGreen);
    MenuSPValueRow(AGWIDGET(rows), "$EX_LT_CrystalsFoundNew",
                   zadStr::Format("%i / %i", stats.crystalsFound, stats.crystalsTotal), 1.0f, kMenuSPPaleGreen);
    if (m_aUnlocked.Length() > 0) {
        // The label is kept only when there is a title to show, and it starts with entry 0 to
        // agree with m_iShown. Without a window it stays null, which Tick checks.
        m_pUnlockedValue =
            MenuSPValueRow(AGWIDGET(rows), "$EX_LT_LevelUnlocked", m_aUnlocked[0].c_str(), 1.0f, kMenuSPPaleGreen);
    }
    if (m_iRewardCheat >= 0) {
        m_pCheatValue = MenuSPValueRow(AGWIDGET(rows), "$cheat_found", Cheat_CodeForFlagBit(m_iRewardCheat), 1.0f,
                                       kMenuSPPaleGreen);
    }
    AG_Box* bottom = AG_BoxNewVert(column, AG_BOX_EXPAND);
    AG_BoxSetVertAlign(bottom, AG_BOX_BOTTOM);
    AddMenuItem(AGWIDGET(bottom), &kMenuSPIntermissionItem, 1, 1.0f);
    Menu_ShowWindow(m_pWindow);
}

// Runs two independent effects. The reward's colour comes first, because the early return for an
// empty unlocked list would otherwise stop it too.
void zadUIIntermissionInstance::Tick()
{
    if (m_pCheatValue != nullptr) {
        float hue = 0.0f;
        float saturation = 0.0f;
        float value = 0.0f;
        Color_RGBToHSV(m_pCheatValue->colour, &hue, &saturation, &value);
        // Moves the hue by 1/128 of the colour wheel each Tick and starts again at 0 past 1.
        // Saturation and value are kept, so the pale green's slight tint is what makes the change
        // visible; a pure grey would not change.
        hue += 0.0078125f;
        if (hue > 1.0f) {
            hue = 0.0f;
        }
        Color_HSVToRGB(m_pCheatValue->colour, hue, saturation, value);
    }
    if (m_aUnlocked.Length() == 0) {
        return;
    }
    if (m_fTimer > 0.0f) {
        m_fTimer -= 1.0f;
    }
    if (m_fTimer <= 0.0f) {
        m_fTimer = 180.0f;
        // Advances and wraps: three titles show 0, 1, 2 and then 0 again, and a single title stays
        // in place. The length cannot be zero here because of the return above.
        m_iShown = int32((uint32(m_iShown) + 1) % m_aUnlocked.Length());
        if (m_pUnlockedValue != nullptr) {
            AG_ZadLabelSetText(m_pUnlockedValue, m_aUnlocked[uint32(m_iShown)].c_str());
        }
    }
}

// Chooses the way on in this order: the ended level's splash demo, the description of the level it
// unlocks, and otherwise the level select. A negative ended level or one without a map entry goes
// straight to the level select.
void ContinueAfterLevel(zadUIMenuInstance*)
{
    const int32 ended = SPLevelStats().endedLevel;
    const zadMapInfo* entry = ended >= 0 ? zadMapInfoDefinition::FindByIndex(uint32(ended)) : nullptr;
    if (entry != nullptr && !entry->endSplashDemo.IsEmpty()) {
        zadSplashInfo* splash = zadSplashInfoDefinition::Find(entry->endSplashDemo.c_str());
        if (splash == nullptr) {
            zadPlatform::cApp->Warning("zadCorvathDemoLocal::StartSplashDemo: No splash info named '%s' exists\n",
                                       entry->endSplashDemo.c_str());
        } else {
            zadGame::cDemo->StartSplashDemo(splash);
        }
        zadGame::cMenuManager->CloseAll();
        return;
    }
    const int32 next = entry != nullptr ? zadGame::cProfile->GetLevelUnlockedBy(uint32(ended)) : -1;
    const zadMapInfo* nextEntry = next >= 0 ? zadMapInfoDefinition::FindByIndex(uint32(next)) : nullptr;
    // Naming a next level is not enough: the profile must also have it unlocked, or the player is
    // sent to the level select.
    if (nextEntry != nullptr && zadGame::cProfile->IsLevelUnlocked(nextEntry)) {
        zadUISelectedLevelRecord& selected = zadUISelectedLevel();
        selected.path = zadStr::Format("levels/%s/%s", nextEntry->filename.c_str(), nextEntry->filename.c_str());
        // The title is stored before the header is made, since the header's label points into that
        // stored text.
        selected.title = GetMissionTitle(selected.path.c_str());
        selected.level = next;
        selected.header = zadUIMenuItem{selected.title.c_str(), nullptr, 0, 0, &SelectLevel};
        // Closing comes before opening; the other way round, the new description would be closed
        // with the rest.
        zadGame::cMenuManager->CloseAll();
        zadGame::cMenuManager->OpenMenu("zadUILevelDescriptionInstance");
        return;
    }
    zadGame::cMenuManager->CloseAll();
    zadGame::cMenuManager->OpenMenu("zadUILevelSelectInstance");
}
