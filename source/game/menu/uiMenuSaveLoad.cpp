// The save list (16 slots), the load list (16 slots and the quick save) and the split-screen seat
// screen. The lists reach the save files only through the save manager and are rebuilt at every
// Build, so a saved, overwritten or deleted slot shows its new state when the list returns.
#include "audio/audio.h"
#include "core/actions.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/menu/translation.h"
#include "game/menu/uiMenuExtras.h"
#include "game/menu/uiMenuScreens.h"
#include "game/menu/widgets/hotBox.h"
#include "game/menu/widgets/menuBox.h"
#include "game/saveManager.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"
#include "ui/uiUtils.h"

#include <cstring>

// Turns the player's choice of a slot into a save, a load or a delete, and resets the split-screen
// seats. Both lists build their rows from the check code of each slot, and the row number leads
// back to the slot. A choice is stored in the shared variables here, because a confirm box may
// stand between the choice and the action. Overwrites and failed deletes are then finished by the
// list's Tick, while a load runs directly or from its confirm box. The shared slot must be set
// before the write or the load starts, since both read it from there.
int32 g_saveMenuPendingSlot = -1;
// The slot SaveMenu_StartLoad will load. A negative value means the quick save, so LoadChosen must
// set it before a load begins or a confirm box opens.
int32 g_saveMenuLoadSlot = -1;
// Set when a confirmed delete fails, and cleared by the Tick of whichever list shows the notice.
bool g_saveMenuDeleteFailed = false;

namespace {

// The load menu held while a load starts (one reference).
zadUIMenuInstance* sSaveLoadHeldMenu = nullptr;
// An overwrite the player confirmed: the tick of the save list the confirm box returns to saves
// the pending slot (the confirm box is still closing when its answer runs, so a failure notice
// opened there would be closed with it). It belongs to that screen: a save list that goes away
// before its tick drops it, so no later list writes the slot without asking.
bool sSaveLoadOverwriteConfirmed = false;

// These texts are constants, so a row can keep a pointer to them for as long as it likes.
constexpr const char* kSaveLoadEmpty = "Empty Slot";
constexpr const char* kSaveLoadCorrupt = "Incompatible version or corrupt";
constexpr const char* kSaveLoadQuickEmpty = "Quicksave - Empty Slot";
constexpr const char* kSaveLoadQuickCorrupt = "Quicksave - Incompatible version or corrupt";

// Shared by all instances of the list and refilled by Build. The labels point either to the
// constants above or into the building screen's m_aDescriptions.
zadUIMenuItem sSaveLoadSaveItems[kSaveMenuSlots];
// One row more than there are slots, for the quick save.
zadUIMenuItem sSaveLoadLoadItems[kSaveMenuSlots + 1];

void SaveLoadReleaseHeld()
{
    if (sSaveLoadHeldMenu != nullptr) {
        zadUIMenuInstance* held = sSaveLoadHeldMenu;
        // Cleared before Release, so that code run by the release finds nothing held and cannot
        // give up the same reference again.
        sSaveLoadHeldMenu = nullptr;
        held->Release();
    }
}

// The label text of a slot for its check code (the description is already in description).
const char* SaveLoadSlotText(int32 code, const zadStr& description, bool quick)
{
    if (SaveMenu_ShowsDescription(code)) {
        return description.c_str();
    }
    // A file that cannot be read is listed as an empty slot. The remaining codes mean something
    // was found that cannot be loaded.
    if (code == SAVECHECK_READ_ERROR) {
        return quick ? kSaveLoadQuickEmpty : kSaveLoadEmpty;
    }
    return quick ? kSaveLoadQuickCorrupt : kSaveLoadCorrupt;
}

// Called for each widget of a row. A row holds more than labels, so the class is tested before the
// cast.
void SaveLoadSetLabel(AG_Widget* widget, void* text)
{
    if (AG_OfClass(widget, "AG_Widget:AG_ZadLabel")) {
        AG_ZadLabelSetText(reinterpret_cast<ag_zad_label*>(widget), static_cast<const char*>(text));
    }
}

// The list's slot rows: the item rows with their texts shown as written (descriptions come from
// save files and are never looked up in the string table).
void SaveLoadAddRows(zadUIMenuInstance* menu, AG_Widget* parent, zadUIMenuItem* items, uint32 count)
{
    for (uint32 i = 0; i < count; ++i) {
        const char* text = items[i].label;
        // AddMenuItem gets an empty label and the real text is put in afterwards, so a description
        // that starts with "$" appears just as it was saved. The item gets its own label back once
        // the row exists.
        items[i].label = "";
        AG_Widget* row = menu->AddMenuItem(parent, &items[i], 1, 1.0f);
        items[i].label = text;
        // The cast is needed because the callback takes a void pointer; SaveLoadSetLabel only
        // reads the text.
        AG_WidgetForEach(row, &SaveLoadSetLabel, const_cast<char*>(text));
    }
}

// The frame of both lists; returns the column the footer goes in and the slot box in rows.
AG_Widget* SaveLoadFrame(AG_Window* window, const char* titleKey, AG_Widget** rows)
{
    ag_zad_menuBox* box = AG_ZadMenuBoxNew(window);
    AG_Box* column = AG_BoxNewVert(box, AG_BOX_EXPAND);
    ag_zad_label* title =
        AG_ZadLabelNew(column, 0x1, zadTranslation::GetString(titleKey), zadUIMenuInstance::LabelFont(1.3f));
    title->justify = 1;
    AGWIDGET(title)->flags |= AG_WIDGET_HFILL;
    AG_Box* list = AG_BoxNewVert(column, AG_BOX_EXPAND);
    AG_BoxSetSpacing(list, 0);
    AG_BoxSetVertAlign(list, AG_BOX_CENTER);
    *rows = AGWIDGET(list);
    return AGWIDGET(column);
}

// Finishes a list that already has its rows: the window is sized to its content, and RestoreCursor
// comes last, when there are rows to return to.
void SaveLoadFooter(zadUIMenuInstance* menu, AG_Window* window, AG_Widget* column)
{
    AG_SeparatorNew(column, AG_SEPARATOR_HORIZ);
    AG_Box* footer = AG_BoxNewHoriz(column, AG_BOX_HFILL);
    AG_BoxSetSpacing(footer, 50);
    menu->AddBackPrompt(AGWIDGET(footer), "$word_exit", 0.6f);
    menu->AddPrompt(AGWIDGET(footer), "*menu_select", "$word_select", 0.6f);
    menu->AddPrompt(AGWIDGET(footer), "menu_delete", "$phrase_deletesel", 0.6f);
    AG_WindowShow(window);
    AG_WindowFocus(window);
    UI_FitWindowToContent(window, 0.5f, 0.0f);
    menu->RestoreCursor();
}

void SaveLoadFocus(AG_Widget* widget, int32* column, int32* row)
{
    // With no widget the last focused position is kept.
    if (widget == nullptr) {
        return;
    }
    *column = AG_GetInt(widget, "zadUIMenuColAt") - 1;
    *row = AG_GetInt(widget, "zadUIMenuRowAt") - 1;
}

// The delete-failed notice of both lists' tick.
void SaveLoadNoticeDeleteFailed()
{
    // Cleared before the notice opens, so one failed delete is reported once.
    if (g_saveMenuDeleteFailed) {
        g_saveMenuDeleteFailed = false;
        zadGame::cMenuManager->OpenNotify("$saveload_deletederr", "", 0, nullptr);
    }
}

bool SaveLoadIsDeleteKey(int engineKey)
{
    return engineKey > 0 && Key_IsBoundTo(engineKey, "menu_delete");
}

// Writes to the pending slot. Success leaves the list, while a failure keeps it open under a
// notice so that the player can choose another slot.
void SaveLoadWriteSlot()
{
    const int32 slot = g_saveMenuPendingSlot;
    if (zadGame::cSaveManager->SaveSlot(slot)) {
        zadGame::cMenuManager->Back();
        return;
    }
    zadGame::cMenuManager->OpenNotify("$saveload_error", "", 0, nullptr);
}

void SaveLoadConfirmOverwrite()
{
    sSaveLoadOverwriteConfirmed = true;
}

void SaveLoadConfirmedLoad()
{
    // Runs after the player accepts a warning. The slot was stored before the box opened, and no
    // menu is held on this path, so SaveMenu_StartLoad skips its OnClose call.
    SaveMenu_StartLoad();
}

} // namespace

// The three codes whose saves can be loaded, two of them after a warning. Both lists use this to
// decide whether a description is read at all.
bool SaveMenu_ShowsDescription(int32 code)
{
    return code == SAVECHECK_OK || code == SAVECHECK_SLIGHTLY_OLDER || code == SAVECHECK_PACKAGE;
}

// Returns null for the loadable codes, so callers must handle those first, as SaveMenu_LoadChosen
// does.
const char* SaveMenu_LoadErrorText(int32 code)
{
    switch (code) {
    case SAVECHECK_OK:
    case SAVECHECK_SLIGHTLY_OLDER:
    case SAVECHECK_PACKAGE:
        return nullptr;
    case SAVECHECK_INVALID_SLOT:
        return "Invalid save slot";
    case SAVECHECK_READ_ERROR:
        return "Disk read error";
    case 2:
        return "File is from an older save format";
    case SAVECHECK_ARCHITECTURE:
        return "Save file not compatible with operating system architecture";
    case SAVECHECK_VERSION:
        return "Save file version not compatible with this version of the game";
    case SAVECHECK_NOT_A_SAVE:
    default:
        // A code the save manager does not produce is treated as a file that is no save.
        return "File is not a valid game save file";
    }
}

zadStr SaveMenu_SlotDescription(int32 slot)
{
    zadStr text = zadGame::cSaveManager->GetSlotDescription(slot);
    // A row has one line, so each line break becomes a space: "Base\n01:20" is shown as "Base
    // 01:20".
    std::string line(text.c_str());
    for (char& c : line) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return zadStr(line.c_str());
}

// The colour is required here and four bytes of it are copied, so the caller's array need not
// outlive the call.
ag_zad_label* Menu_ColourLabel(AG_Widget* parent, const char* text, float scale, int justify, const uint8 rgba[4],
                               bool shadow)
{
    ag_zad_label* label = AG_ZadLabelNew(parent, 0x1, text, zadUIMenuInstance::LabelFont(scale));
    label->justify = justify;
    std::memcpy(label->colour, rgba, 4);
    label->shadow = shadow;
    return label;
}

// ---- save list ---------------------------------------------------------------------------------------

void zadUISaveMenuInstance::Build()
{
    for (int32 slot = 0; slot < kSaveMenuSlots; ++slot) {
        const int32 code = zadGame::cSaveManager->CheckSave(slot);
        if (SaveMenu_ShowsDescription(code)) {
            // The description is kept in the screen because the item below stores only a pointer
            // to its text. For other codes the constant texts are used and this entry is not read.
            m_aDescriptions[slot] = SaveMenu_SlotDescription(slot);
        }
        sSaveLoadSaveItems[slot] =
            zadUIMenuItem{SaveLoadSlotText(code, m_aDescriptions[slot], false), nullptr, 0, slot, &SaveMenu_SaveChosen};
    }
    // Assigned before the window check, so the screen has its items even without a window.
    m_pMenuItems = sSaveLoadSaveItems;
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* rows = nullptr;
    AG_Widget* column = SaveLoadFrame(m_pWindow, "$LT_MENU_SaveGame0", &rows);
    SaveLoadAddRows(this, rows, sSaveLoadSaveItems, kSaveMenuSlots);
    SaveLoadFooter(this, m_pWindow, column);
}

zadUISaveMenuInstance::~zadUISaveMenuInstance()
{
    sSaveLoadOverwriteConfirmed = false;
}

void zadUISaveMenuInstance::Tick()
{
    if (sSaveLoadOverwriteConfirmed) {
        // Cleared before writing, so a failed save is not tried again on the next tic.
        sSaveLoadOverwriteConfirmed = false;
        SaveLoadWriteSlot();
        // The write has just gone back or opened a notice, so a pending delete notice waits for a
        // later tic.
        return;
    }
    SaveLoadNoticeDeleteFailed();
}

void zadUISaveMenuInstance::OnFocusControl(AG_Widget* widget, zadUIMenuControl*)
{
    SaveLoadFocus(widget, &m_iFocusColumn, &m_iFocusRow);
}

bool zadUISaveMenuInstance::HandleKey(int, int engineKey)
{
    // Deleting applies only to the slot rows, column 0 and rows 0 to 15. Any other key or position
    // returns false, which leaves the key unhandled.
    if (!SaveLoadIsDeleteKey(engineKey) || m_iFocusColumn != 0 || m_iFocusRow < 0 || m_iFocusRow >= kSaveMenuSlots) {
        return false;
    }
    SaveMenu_PromptDelete(m_iFocusRow);
    return true;
}

void SaveMenu_SaveChosen(zadUIMenuInstance* menu)
{
    if (menu == nullptr || menu->GetChosenItem() == nullptr) {
        return;
    }
    g_saveMenuPendingSlot = menu->GetChosenItem()->row;
    // Drops an older confirmation, so an answer given for one slot cannot cause a write to the
    // slot chosen now.
    sSaveLoadOverwriteConfirmed = false;
    // Only an existing save needs the question; an empty slot is written at once.
    if (zadGame::cSaveManager->SaveExists(g_saveMenuPendingSlot) > 0) {
        zadGame::cMenuManager->OpenConfirmFunctions("$saveload_overwrite", &SaveLoadConfirmOverwrite, nullptr, false);
        return;
    }
    SaveLoadWriteSlot();
}

// ---- load list ---------------------------------------------------------------------------------------

void zadUILoadMenuInstance::Build()
{
    // The loop includes the quick row, which stands after the numbered slots and is slot -1 to the
    // save manager. Row 5 checks slot 5 and row 16 checks slot -1. The item array has room for
    // this only while kLoadMenuQuickRow equals kSaveMenuSlots.
    for (int32 row = 0; row <= kLoadMenuQuickRow; ++row) {
        const int32 slot = row == kLoadMenuQuickRow ? -1 : row;
        const int32 code = zadGame::cSaveManager->CheckSave(slot);
        if (SaveMenu_ShowsDescription(code)) {
            m_aDescriptions[row] = SaveMenu_SlotDescription(slot);
        }
        sSaveLoadLoadItems[row] = zadUIMenuItem{SaveLoadSlotText(code, m_aDescriptions[row], slot < 0), nullptr, 0, row,
                                                &SaveMenu_LoadChosen};
    }
    m_pMenuItems = sSaveLoadLoadItems;
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* rows = nullptr;
    AG_Widget* column = SaveLoadFrame(m_pWindow, "$LT_MENU_LoadSavedGame0", &rows);
    SaveLoadAddRows(this, rows, sSaveLoadLoadItems, kSaveMenuSlots + 1);
    SaveLoadFooter(this, m_pWindow, column);
}

void zadUILoadMenuInstance::Tick()
{
    SaveLoadNoticeDeleteFailed();
}

void zadUILoadMenuInstance::OnFocusControl(AG_Widget* widget, zadUIMenuControl*)
{
    SaveLoadFocus(widget, &m_iFocusColumn, &m_iFocusRow);
}

bool zadUILoadMenuInstance::HandleKey(int, int engineKey)
{
    // The upper limit is inclusive here, unlike in the save list, because the quick save can be
    // deleted too.
    if (!SaveLoadIsDeleteKey(engineKey) || m_iFocusColumn != 0 || m_iFocusRow < 0 || m_iFocusRow > kLoadMenuQuickRow) {
        return false;
    }
    SaveMenu_PromptDelete(m_iFocusRow == kLoadMenuQuickRow ? -1 : m_iFocusRow);
    return true;
}

void SaveMenu_LoadChosen(zadUIMenuInstance* menu)
{
    if (menu == nullptr || menu->GetChosenItem() == nullptr) {
        return;
    }
    const int32 row = menu->GetChosenItem()->row;
    const int32 slot = row == kLoadMenuQuickRow ? -1 : row;
    g_saveMenuPendingSlot = slot;
    // Choosing an empty slot does nothing, and the list stays open.
    if (zadGame::cSaveManager->SaveExists(slot) <= 0) {
        return;
    }
    const int32 code = zadGame::cSaveManager->CheckSave(slot);
    g_saveMenuLoadSlot = slot;
    // Gives up a menu left from an earlier choice before a new one may be held.
    SaveLoadReleaseHeld();
    switch (code) {
    case SAVECHECK_OK:
        // The reference keeps the menu alive while SaveMenu_StartLoad closes all menus; it is
        // released at the end of that function.
        menu->AddRef();
        sSaveLoadHeldMenu = menu;
        SaveMenu_StartLoad();
        return;
    case SAVECHECK_SLIGHTLY_OLDER:
        // No reference is taken on the two warning paths, because the load may never be confirmed.
        zadGame::cMenuManager->OpenConfirmFunctions("This save is from a slightly older version.\nLoading it could "
                                                    "result in unexpected behavior.\nContinue?",
                                                    &SaveLoadConfirmedLoad, nullptr, false);
        return;
    case SAVECHECK_PACKAGE:
        zadGame::cMenuManager->OpenConfirmFunctions("ZPF used in save does not match currently loaded ZPF hash.\n"
                                                    "Loading it could result in unexpected behavior.\nContinue?",
                                                    &SaveLoadConfirmedLoad, nullptr, false);
        return;
    default:
        zadGame::cMenuManager->OpenNotify("Load Game Error", SaveMenu_LoadErrorText(code), 0, nullptr);
        return;
    }
}

void SaveMenu_StartLoad()
{
    const int32 slot = g_saveMenuLoadSlot;
    // A negative slot is the quick save, matching the mapping made by the load list.
    if (slot < 0) {
        zadGame::cSaveManager->StartQuickLoad();
    } else if (slot < kSaveMenuSlots) {
        zadGame::cSaveManager->StartLoad(slot);
    }
    if (sSaveLoadHeldMenu != nullptr) {
        // Called while the menu is still held and before CloseAll takes down the rest.
        sSaveLoadHeldMenu->OnClose();
    }
    zadGame::cMenuManager->CloseAll();
    zadGameInstance& game = GameInstance();
    const zadGameMode* mode = game.GetGameModeObject();
    // Only a mode that pauses the game for menus needs undoing here: the music resumes, if there
    // is any, and the pause is lifted.
    if (mode != nullptr && (mode->m_flags & GMF_PAUSE_IN_MENU) != 0) {
        if (zad::cMusic != nullptr) {
            zad::cMusic->Resume();
        }
        game.m_bPaused = false;
    }
    SaveLoadReleaseHeld();
}

// ---- delete --------------------------------------------------------------------------------------------

void SaveMenu_PromptDelete(int32 slot)
{
    if (zadGame::cSaveManager->SaveExists(slot) <= 0) {
        return;
    }
    // The text is copied into a string of its own, because Format returns a buffer that later
    // calls reuse.
    const zadStr text(zadStr::Format("%s\n%s", zadTranslation::GetString("$saveload_delete"),
                                     SaveMenu_SlotDescription(slot).c_str()));
    // The slot is captured by value, since the answer comes after this function has returned.
    // Existence is checked again at that point, so a save that has vanished in the meantime does
    // not count as a failed delete.
    auto yes = [slot] {
        if (zadGame::cSaveManager->SaveExists(slot) > 0 && !zadGame::cSaveManager->DeleteSave(slot)) {
            // Only noted here; the list's Tick opens the notice once it runs again.
            g_saveMenuDeleteFailed = true;
        }
    };
    auto no = [] {};
    // The lambda types have no names, so decltype supplies them to the functor template.
    zadGame::cMenuManager->OpenConfirm(text.c_str(), new zadUIConfirmFunctor<decltype(yes), decltype(no)>(yes, no),
                                       false);
}

// ---- split-screen select -----------------------------------------------------------------------------

namespace {

// Kept at namespace scope because the screen stores a pointer to it.
const zadUIMenuItem kSaveLoadSplitItem = {"$LT_MENU_NEW_CreateLobbyGame1", "zadUIMultiplayerInstance", 0, 0, nullptr};

} // namespace

void zadUISplitscreenSelectInstance::Build()
{
    // Every Build starts with fresh seats, so joins from an earlier visit do not carry over.
    for (zadUISplitscreenSeat& seat : m_aSeats) {
        seat = zadUISplitscreenSeat();
    }
    m_pMenuItems = &kSaveLoadSplitItem;
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.8f, 0.8f, 0);
    Menu_ColourLabel(column, zadTranslation::GetString("$SplitscreenSelect"), 1.3f, 0, kMenuExtrasYellow, true);
    AG_SeparatorNew(column, AG_SEPARATOR_HORIZ);
    AG_ZadScrollBox* scroll = AG_ZadScrollBoxNew(column, 1, kZadScrollBoxHFill | kZadScrollBoxVFill);
    for (int32 i = 0; i < 8; ++i) {
        // Seat 0 belongs to the first player and counts as joined from the start; seats 1 to 7
        // show the prompt. The text is stored in the seat first, and the label is then made from
        // it.
        m_aSeats[i].text = i == 0 ? "Player 1" : "Press A to Join";
        m_aSeats[i].joined = i == 0;
        AG_Box* seat = AG_ZadHotBoxNew(scroll, 0, AG_BOX_HFILL);
        AG_BoxSetHorizAlign(seat, AG_BOX_CENTER);
        ag_zad_label* label = AG_ZadLabelNew(seat, 0x1, m_aSeats[i].text.c_str(), LabelFont(0.8f));
        label->justify = 1;
    }
    AddMenuItem(column, &kSaveLoadSplitItem, 1, 1.0f);
    AG_SeparatorNew(column, AG_SEPARATOR_HORIZ);
    AG_Box* footer = AG_BoxNewHoriz(column, AG_BOX_HFILL);
    AG_BoxSetSpacing(footer, 50);
    AddBackPrompt(AGWIDGET(footer), "$LT_MENU_NEW_Start7", 0.8f);
    AddPrompt(AGWIDGET(footer), "*menu_select", "$word_select", 0.8f);
    Menu_ShowWindow(m_pWindow);
}
