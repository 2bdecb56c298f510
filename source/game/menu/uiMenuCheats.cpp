// The cheat screens: the list of the cheats whose codes were entered, as toggles of their cheat
// variables (cheat 8 is never listed), and the letter grid on which a code is typed and handed to
// the code check.
#include "core/actions.h"
#include "core/cvar.h"
#include "game/corvathBikerVoice.h"
#include "game/corvathCheats.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/menu/translation.h"
#include "game/menu/uiMenuExtras.h"
#include "game/menu/uiMenuScreens.h"
#include "game/menu/widgets/hotBox.h"
#include "game/player/player.h"
#include "game/player/playerCmd.h"
#include "ui/uiControlMap.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"

#include <cstring>

namespace {

// Fills only the fields that differ between cheat rows and leaves the others zero or null.
// BuildControls later sets row, widget and labelWidget on the listed copies, and description for a
// checkbox whose variable is found.
constexpr zadUIMenuControl MenuCheatsRow(int32 type, const char* id, const char* label, const char* cvar)
{
    return zadUIMenuControl{type,    id,      label,   cvar,    0,       0,       nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
}

// The position in this table is the cheat's number: Build takes entry i when Cheat_IsEntered(i)
// holds, so inserting or moving a row would attach labels to the wrong codes. In a checkbox row
// the last string names a variable; in the single button row, "giveweapons" is a command that is
// executed.
const zadUIMenuControl kMenuCheatsToggles[kNumEnteredCheats] = {
    MenuCheatsRow(UIMC_CHECKBOX, "cb_invn", "$cheat_invincibility", "cvar_invincibility"),
    MenuCheatsRow(UIMC_BUTTON, "cb_allw", "$cheat_allweapons", "giveweapons"),
    MenuCheatsRow(UIMC_CHECKBOX, "cb_infa", "$cheat_infiniteammo", "cvar_infiniteammo"),
    MenuCheatsRow(UIMC_CHECKBOX, "cb_infl", "$cheat_infinitelives", "cvar_infinitelives"),
    MenuCheatsRow(UIMC_CHECKBOX, "cb_grad", "$cheat_gouraud", "cvar_gouraud"),
    MenuCheatsRow(UIMC_CHECKBOX, "cb_rumt", "$cheat_rumtide", "cvar_rumtide"),
    MenuCheatsRow(UIMC_CHECKBOX, "cb_teap", "$cheat_teapotsong", "cvar_teapotsong"),
    MenuCheatsRow(UIMC_CHECKBOX, "cb_tbkn", "$cheat_thebrassknot", "cvar_brassknot"),
    MenuCheatsRow(UIMC_CHECKBOX, "cb_tits", "$cheat_altmodels", "cvar_altmodels"),
    MenuCheatsRow(UIMC_CHECKBOX, "cb_nitr", "$cheat_infinitenitro", "cvar_infinitenitro"),
    MenuCheatsRow(UIMC_CHECKBOX, "cb_amap", "$cheat_allmap", "cvar_allmap"),
    MenuCheatsRow(UIMC_CHECKBOX, "cb_psyc", "$cheat_psychedelic", "cvar_psychedelic"),
    MenuCheatsRow(UIMC_CHECKBOX, "cb_gore", "$cheat_gore", "cvar_gore"),
    MenuCheatsRow(UIMC_CHECKBOX, "cb_udmg", "$cheat_ultradamage", "cvar_ultradamage"),
    MenuCheatsRow(UIMC_CHECKBOX, "cb_wfrm", "$cheat_wireframe", "cvar_wireframe"),
    MenuCheatsRow(UIMC_CHECKBOX, "cb_fren", "$cheat_freezeenemies", "cvar_freezeenemies"),
    MenuCheatsRow(UIMC_CHECKBOX, "cb_stea", "$cheat_stealth", "cvar_stealth"),
    MenuCheatsRow(UIMC_CHECKBOX, "cb_nash", "$cheat_superrorozuz", "cvar_superrorozuz"),
};

// The cheat that is never listed.
constexpr int32 kMenuCheatsHidden = 8;

// Stands in when no cheat is listed. It can't be const, because BuildControls writes the row
// number and widget pointers into it. Its cvar is null, so pushing the button runs no command.
zadUIMenuControl sMenuCheatsNone[1] = {
    zadUIMenuControl{UIMC_BUTTON, "cb1", "$cheat_none", nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, 0},
};

void MenuCheatsDefaultVoice(const char* voicePrefix, int32 line)
{
    PlayBikerVoiceLine(voicePrefix, line);
}

// Must not be null, since Menu_PlayBikerVoiceLine calls it without a test. It starts at the
// default player, and CheatMenu_SetVoiceLinePlayer turns null back into that default.
zadMenuVoiceLinePlayer sMenuCheatsVoice = &MenuCheatsDefaultVoice;

// The shared gate of the three grid callbacks. It yields null unless the menu is the code entry
// screen and has a chosen item, which is why MenuCheatsAppendItem can read GetChosenItem()->label
// without testing the item again.
zadUIOptionEnterCheatMenuInstance* MenuCheatsEntry(zadUIMenuInstance* menu)
{
    if (menu == nullptr || !menu->InstanceOf<zadUIOptionEnterCheatMenuInstance>() || menu->GetChosenItem() == nullptr) {
        return nullptr;
    }
    return static_cast<zadUIOptionEnterCheatMenuInstance*>(menu);
}

// One callback serves all 26 letters: the character to add is the first one of the chosen cell's
// own label, so changing a label in the grid also changes what the cell types.
void MenuCheatsAppendItem(zadUIMenuInstance* menu)
{
    if (zadUIOptionEnterCheatMenuInstance* entry = MenuCheatsEntry(menu)) {
        const char* label = entry->GetChosenItem()->label;
        if (label != nullptr && label[0] != '\0') {
            entry->Append(label[0]);
        }
    }
}

void MenuCheatsDeleteItem(zadUIMenuInstance* menu)
{
    if (zadUIOptionEnterCheatMenuInstance* entry = MenuCheatsEntry(menu)) {
        entry->Delete();
    }
}

void MenuCheatsSubmitItem(zadUIMenuInstance* menu)
{
    if (zadUIOptionEnterCheatMenuInstance* entry = MenuCheatsEntry(menu)) {
        entry->Submit();
    }
}

constexpr zadUIMenuItem MenuCheatsLetter(const char* text, int32 column, int32 row)
{
    return zadUIMenuItem{text, nullptr, column, row, &MenuCheatsAppendItem};
}
// Stored line by line, seven cells to a line, because Build finds a cell at line * 7 + i. The
// column and row given here must agree with that index: "P" is column 1, row 2, and sits at 2 * 7
// + 1 = 15. Moving "Enter" away from (6, 3) would also break the cursor jumps in HandleKey.
const zadUIMenuItem kMenuCheatsGrid[28] = {
    MenuCheatsLetter("A", 0, 0),
    MenuCheatsLetter("B", 1, 0),
    MenuCheatsLetter("C", 2, 0),
    MenuCheatsLetter("D", 3, 0),
    MenuCheatsLetter("E", 4, 0),
    MenuCheatsLetter("F", 5, 0),
    MenuCheatsLetter("G", 6, 0),
    MenuCheatsLetter("H", 0, 1),
    MenuCheatsLetter("I", 1, 1),
    MenuCheatsLetter("J", 2, 1),
    MenuCheatsLetter("K", 3, 1),
    MenuCheatsLetter("L", 4, 1),
    MenuCheatsLetter("M", 5, 1),
    MenuCheatsLetter("N", 6, 1),
    MenuCheatsLetter("O", 0, 2),
    MenuCheatsLetter("P", 1, 2),
    MenuCheatsLetter("Q", 2, 2),
    MenuCheatsLetter("R", 3, 2),
    MenuCheatsLetter("S", 4, 2),
    MenuCheatsLetter("T", 5, 2),
    MenuCheatsLetter("U", 6, 2),
    MenuCheatsLetter("V", 0, 3),
    MenuCheatsLetter("W", 1, 3),
    MenuCheatsLetter("X", 2, 3),
    MenuCheatsLetter("Y", 3, 3),
    MenuCheatsLetter("Z", 4, 3),
    {"Back", nullptr, 5, 3, &MenuCheatsDeleteItem},
    {"Enter", nullptr, 6, 3, &MenuCheatsSubmitItem},
};

} // namespace

// Hands out the constant table itself, in cheat number order and with the hidden cheat included.
// The screen works on copies, so no widget pointers turn up in it.
const zadUIMenuControl* CheatMenu_ToggleTable()
{
    return kMenuCheatsToggles;
}

// Returns the player that was active before, so that a caller can put it back afterwards. Passing
// null restores the default.
zadMenuVoiceLinePlayer CheatMenu_SetVoiceLinePlayer(zadMenuVoiceLinePlayer player)
{
    zadMenuVoiceLinePlayer old = sMenuCheatsVoice;
    sMenuCheatsVoice = player != nullptr ? player : &MenuCheatsDefaultVoice;
    return old;
}

void Menu_PlayBikerVoiceLine(const char* voicePrefix, int32 line)
{
    sMenuCheatsVoice(voicePrefix, line);
}

// ---- cheats list ---------------------------------------------------------------------------------------

zadUIMenuControl* zadUICheatsMenuInstance::s_pListed = nullptr;
// Number of rows in s_pListed. While Build fills the array it is also the next free index, so it
// has to be zero before the filling starts.
uint32 zadUICheatsMenuInstance::s_nListed = 0;
// Static, so the scroll position outlives the menu instance: OnClose stores it and the next Build
// applies it.
float zadUICheatsMenuInstance::s_savedScroll = 0.0f;

// Works in two passes, first counting the entered cheats and then copying their rows into an array
// of exactly that size. With cheats 0, 8 and 12 entered, 8 is skipped, count is 2, and the list
// holds row 0 followed by row 12.
void zadUICheatsMenuInstance::Build()
{
    // The previous list is released only here, not when the screen closes. The row widgets' event
    // handlers hold pointers into the array, so it has to live as long as they do.
    delete[] s_pListed;
    s_pListed = nullptr;
    s_nListed = 0;
    uint32 count = 0;
    for (int32 i = 0; i < kNumEnteredCheats; ++i) {
        // The same condition must stand in the filling pass below; if that one let more cheats
        // through, it would write past the end of the array.
        if (i != kMenuCheatsHidden && Cheat_IsEntered(i)) {
            ++count;
        }
    }
    if (count > 0) {
        s_pListed = new zadUIMenuControl[count];
        for (int32 i = 0; i < kNumEnteredCheats; ++i) {
            if (i != kMenuCheatsHidden && Cheat_IsEntered(i)) {
                // A copy is taken because BuildControls writes into the rows it is given, and the
                // source table is const.
                s_pListed[s_nListed++] = kMenuCheatsToggles[i];
            }
        }
    }
    // The list is already up to date at this point; without a window only the widgets are left
    // out.
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.8f, 0.8f, 0);
    AG_Box* header = AG_BoxNewVert(column, AG_BOX_HFILL);
    Menu_ColourLabel(AGWIDGET(header), zadTranslation::GetString("$cheat_title"), 1.3f, 0, kMenuExtrasYellow);
    AG_SeparatorNew(header, AG_SEPARATOR_HORIZ);
    Menu_ColourLabel(AGWIDGET(header), zadTranslation::GetString("$cheat_disach"), 0.75f, 0, kMenuExtrasYellow);
    AG_ZadScrollBox* scroll = AG_ZadScrollBoxNew(column, 1, kZadScrollBoxHFill | kZadScrollBoxVFill);
    // Registered under a name and with a type tag so that OnClose can find the box again and check
    // its type before casting.
    m_pControlMap->AddControl(AGWIDGET(scroll), "scrollBox", new zadUIControlMap::UIRTTI<AG_ZadScrollBox>());
    if (s_nListed > 0) {
        BuildControls(AGWIDGET(scroll), s_pListed, s_nListed);
        // Has to come after BuildControls, which creates the labels and fills labelWidget. Rows
        // whose translated label contains the two-byte mark get their four colour bytes replaced
        // by yellow.
        for (uint32 i = 0; i < s_nListed; ++i) {
            if (s_pListed[i].labelWidget != nullptr &&
                std::strstr(zadTranslation::GetString(s_pListed[i].label), "\x14\x34") != nullptr) {
                std::memcpy(s_pListed[i].labelWidget->colour, kMenuExtrasYellow, 4);
            }
        }
    } else {
        BuildControls(AGWIDGET(scroll), sMenuCheatsNone, 1);
    }
    Menu_Footer(this, column, "$LT_MENU_NEW_Start7", true);
    Menu_ShowWindow(m_pWindow);
    // The old position is applied once the rows exist and the window is shown. On the first
    // opening it is 0, the top of the list.
    AG_ZadScrollBoxSetScroll(scroll, s_savedScroll);
    AG_WindowUpdate(m_pWindow);
}

// Keeps the position only if the control map exists, holds "scrollBox" and its tag confirms the
// type. Otherwise the value saved earlier stays.
void zadUICheatsMenuInstance::OnClose()
{
    zadUIControlMap::UIRTTIBase* tag = nullptr;
    AG_Widget* box = m_pControlMap != nullptr ? m_pControlMap->FindControl("scrollBox", &tag) : nullptr;
    if (box != nullptr && UI_ControlIs<AG_ZadScrollBox>(tag)) {
        s_savedScroll = reinterpret_cast<AG_ZadScrollBox*>(box)->scroll;
    }
}

// ---- code entry ------------------------------------------------------------------------------------------

void zadUIOptionEnterCheatMenuInstance::Build()
{
    // Set before the window test, so the item grid is in place even when no widgets are built.
    m_pMenuItems = kMenuCheatsGrid;
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.5f, 0.8f, 0);
    Menu_ColourLabel(column, zadTranslation::GetString("$enter_cheat_title"), 1.3f, 1, kMenuExtrasWhite);
    AG_Box* entryBox = AG_BoxNewVert(column, AG_BOX_HFILL);
    AG_BoxSetSpacing(entryBox, 0);
    AG_SeparatorNew(entryBox, AG_SEPARATOR_HORIZ);
    AG_Box* entryRow = AG_ZadHotBoxNew(entryBox, 0, AG_BOX_HFILL);
    AG_BoxSetHorizAlign(entryRow, AG_BOX_CENTER);
    m_pEntry = Menu_ColourLabel(AGWIDGET(entryRow), "_", 1.0f, 1, kMenuExtrasWhite);
    AG_Box* messageRow = AG_ZadHotBoxNew(entryBox, 0, AG_BOX_HFILL | kHotBoxDim);
    AG_BoxSetHorizAlign(messageRow, AG_BOX_CENTER);
    m_pMessage = Menu_ColourLabel(AGWIDGET(messageRow), " ", 1.0f, 1, kMenuExtrasWhite);
    AG_Box* grid = AG_BoxNewVert(column, AG_BOX_HFILL);
    AG_BoxSetSpacing(grid, 0);
    AG_SeparatorNew(grid, AG_SEPARATOR_HORIZ);
    for (int32 line = 0; line < 4; ++line) {
        AG_Box* letters = AG_BoxNewHoriz(grid, AG_BOX_HFILL | AG_BOX_HOMOGENOUS);
        for (int32 i = 0; i < 7; ++i) {
            AddMenuItem(AGWIDGET(letters), &kMenuCheatsGrid[line * 7 + i], 1, 1.0f);
        }
    }
    // Starts on "A", the cell at column 0, row 0.
    m_pNavigator->SetCursor(0, 0);
    AG_SeparatorNew(column, AG_SEPARATOR_HORIZ);
    AG_Box* footer = AG_BoxNewHoriz(column, AG_BOX_HFILL);
    AG_BoxSetSpacing(footer, 50);
    AddBackPrompt(AGWIDGET(footer), "$LT_MENU_NEW_Start7", 0.6f);
    AddPrompt(AGWIDGET(footer), "*menu_select", "$word_select", 0.6f);
    AddPrompt(AGWIDGET(footer), "menu_delete", "$phrase_deletechar", 0.6f);
    Menu_ShowWindow(m_pWindow);
}

void zadUIOptionEnterCheatMenuInstance::Append(char letter)
{
    // At the maximum length the letter is dropped, and the message label is left as it was too.
    if (int32(m_sEntered.Length()) >= Cheat_MaxCodeLength()) {
        return;
    }
    // Lower case ASCII lies 32 above upper case: 'q' is 113, and 113 - 32 = 81 is 'Q'. Other
    // characters pass unchanged.
    const char upper = letter >= 'a' && letter <= 'z' ? char(letter - 32) : letter;
    m_sEntered = zadStr::Format("%s%c", m_sEntered.c_str(), upper);
    if (m_pMessage != nullptr) {
        AG_ZadLabelSetText(m_pMessage, "");
    }
    if (m_pEntry != nullptr) {
        // The underscore marks the typing position and is not part of m_sEntered: after A and B
        // the label reads "AB_", while "AB" is what gets checked.
        AG_ZadLabelPrintf(m_pEntry, "%s_", m_sEntered.c_str());
    }
}

void zadUIOptionEnterCheatMenuInstance::Delete()
{
    if (m_sEntered.Length() == 0) {
        return;
    }
    if (m_pMessage != nullptr) {
        AG_ZadLabelSetText(m_pMessage, "");
    }
    // Rebuilds the string from all but its last character. The early return on an empty string is
    // needed here, because Length() - 1 would not be a usable count for zero characters.
    m_sEntered = zadStr(std::string(m_sEntered.c_str(), m_sEntered.Length() - 1).c_str());
    if (m_pEntry != nullptr) {
        AG_ZadLabelPrintf(m_pEntry, "%s_", m_sEntered.c_str());
    }
}

// An accepted code empties the entry, ready for another one, and shows the message the check
// supplied. A rejected code stays in the entry, so it can be corrected with Delete and Append
// instead of being typed again.
void zadUIOptionEnterCheatMenuInstance::Submit()
{
    m_sMessage = "";
    if (Cheat_CheckCode(m_sEntered.c_str(), &m_sMessage)) {
        m_sEntered = "";
        if (m_pEntry != nullptr) {
            AG_ZadLabelSetText(m_pEntry, "_");
        }
        if (m_pMessage != nullptr) {
            // The check's message is already in the label's code page.
            m_pMessage->text = m_sMessage;
        }
        return;
    }
    // The rejection line is spoken in the voice of the current player skin; if no skin is found
    // for the variable's value, an empty prefix is passed.
    const zadCorvathPlayerSkinInfo* skin = zadCorvathPlayerSkinDefinition::FindResolved(g_playerSkin.GetString());
    Menu_PlayBikerVoiceLine(skin != nullptr ? skin->voicePrefix.c_str() : "", 6);
    if (m_pMessage != nullptr) {
        AG_ZadLabelSetText(m_pMessage, zadTranslation::GetString("$cheat_failed"));
    }
}

// Returns true when the key was used here and false when it was not.
bool zadUIOptionEnterCheatMenuInstance::HandleKey(int agarKey, int engineKey)
{
    // Letters are tested before key bindings, so a letter that is also bound to "menu_delete"
    // types itself instead of deleting.
    if (agarKey >= 'a' && agarKey <= 'z') {
        // Moves the cursor to the "Enter" cell, so that after typing on the keyboard the item
        // under the cursor is the one that submits the code.
        m_pNavigator->SetCursor(6, 3);
        Append(char(agarKey - 32));
        return true;
    }
    // 8 and 127 are the ASCII codes of backspace and delete; both remove the last letter.
    if (agarKey == 8 || agarKey == 127) {
        m_pNavigator->SetCursor(6, 3);
        Delete();
        return true;
    }
    // Unlike the typed keys above, a key bound to deletion leaves the cursor on its current cell.
    if (engineKey > 0 && Key_IsBoundTo(engineKey, "menu_delete")) {
        Delete();
        return true;
    }
    return false;
}
