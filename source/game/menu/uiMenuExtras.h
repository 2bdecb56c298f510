// The save, load and split-screen select screens, the cheat screens (the entered cheats as
// toggles and the letter grid that takes a code) and the unlockables. Their classes are
// registered with the other screens (uiMenuRegistrations.cpp); the menu manager builds them by
// class name. Main thread (input dispatch) and game thread, never at once.
#pragma once

#include "framework/kstring.h"
#include "game/menu/uiMenu.h"

struct ag_zad_label;

// The screens' colours (bytes R, G, B, A).
inline constexpr uint8 kMenuExtrasYellow[4] = {255, 255, 0, 255};
inline constexpr uint8 kMenuExtrasGrey[4] = {192, 192, 192, 255};
inline constexpr uint8 kMenuExtrasGreen[4] = {0, 192, 0, 255};
inline constexpr uint8 kMenuExtrasRed[4] = {192, 0, 0, 255};
inline constexpr uint8 kMenuExtrasWhite[4] = {255, 255, 255, 255};

// A label of the translated-or-not text in LabelFont(scale), justified (0 left, 1 centred,
// 2 right), in a colour.
ag_zad_label* Menu_ColourLabel(AG_Widget* parent, const char* text, float scale, int justify, const uint8 rgba[4],
                               bool shadow = false);

// ---- save, load and split-screen select ----------------------------------------------------------

constexpr int32 kSaveMenuSlots = 16;
// The load list's row of the quick save (its slot is -1).
constexpr int32 kLoadMenuQuickRow = 16;

// The slot text of a check code: the description for a loadable one (codes -1, 5, 7), "Empty Slot"
// for code 1, "Incompatible version or corrupt" for the rest.
bool SaveMenu_ShowsDescription(int32 code);
// The "Load Game Error" text of a check code that refuses the load (null for -1, 5 and 7). An
// unknown code reads as "not a save file".
const char* SaveMenu_LoadErrorText(int32 code);
// A slot's description as one line (line feeds become blanks).
zadStr SaveMenu_SlotDescription(int32 slot);

class zadUISaveMenuInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUISaveMenuInstance)
public:
    // Drops an overwrite confirmed for this screen that its tick has not written yet.
    ~zadUISaveMenuInstance() override;
    void Build() override;
    void Tick() override;
    void OnFocusControl(AG_Widget* widget, zadUIMenuControl* control) override;
    bool HandleKey(int agarKey, int engineKey) override;

    zadStr m_aDescriptions[kSaveMenuSlots];
    int32 m_iFocusColumn = -1;
    int32 m_iFocusRow = -1;
};

class zadUILoadMenuInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUILoadMenuInstance)
public:
    void Build() override;
    void Tick() override;
    void OnFocusControl(AG_Widget* widget, zadUIMenuControl* control) override;
    bool HandleKey(int agarKey, int engineKey) override;

    zadStr m_aDescriptions[kSaveMenuSlots + 1];
    int32 m_iFocusRow = -1;
    int32 m_iFocusColumn = -1;
};

// The item actions of the two lists, and the start of a checked load.
void SaveMenu_SaveChosen(zadUIMenuInstance* menu);
void SaveMenu_LoadChosen(zadUIMenuInstance* menu);
void SaveMenu_StartLoad();
// The delete prompt of a slot (-1 the quick save); nothing for an empty slot.
void SaveMenu_PromptDelete(int32 slot);
// The shared state: the slot a save is pending for, the last load attempt's slot, the delete-failed
// flag (cleared by the next list's tick).
extern int32 g_saveMenuPendingSlot;
extern int32 g_saveMenuLoadSlot;
extern bool g_saveMenuDeleteFailed;

struct zadUISplitscreenSeat {
    zadStr text;
    bool joined = false;
};

class zadUISplitscreenSelectInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUISplitscreenSelectInstance)
public:
    void Build() override;

    zadUISplitscreenSeat m_aSeats[8];
};

// ---- cheats ------------------------------------------------------------------------------------------

class zadUICheatsMenuInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUICheatsMenuInstance)
public:
    void Build() override;
    void OnClose() override;

    // The rows listed by the last Build (copies of the toggle table's rows) and the scroll kept
    // between openings.
    static zadUIMenuControl* s_pListed;
    static uint32 s_nListed;
    static float s_savedScroll;
};

class zadUIOptionEnterCheatMenuInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIOptionEnterCheatMenuInstance)
public:
    void Build() override;
    bool HandleKey(int agarKey, int engineKey) override;

    // The grid's three actions on the entered text.
    void Append(char letter);
    void Delete();
    void Submit();

    ag_zad_label* m_pEntry = nullptr;
    ag_zad_label* m_pMessage = nullptr;
    zadStr m_sEntered;
    zadStr m_sMessage;
};

// The cheat toggle table (18 rows, index = cheat number) and the pilot voice line a refused code
// plays (tests replace the player).
const zadUIMenuControl* CheatMenu_ToggleTable();
using zadMenuVoiceLinePlayer = void (*)(const char* voicePrefix, int32 line);
zadMenuVoiceLinePlayer CheatMenu_SetVoiceLinePlayer(zadMenuVoiceLinePlayer player);
// Plays the pilot's voice line through the current player (the skin's voice prefix).
void Menu_PlayBikerVoiceLine(const char* voicePrefix, int32 line);

// ---- unlockables -------------------------------------------------------------------------------------

// The progress counts of the unlockables screen.
struct zadUnlockableCounts {
    uint32 pilots = 0, pilotsUnlocked = 0;
    uint32 levels = 0, levelsUnlocked = 0;
    uint32 gold = 0, goldTotal = 0;
    uint32 crystals = 0, crystalsTotal = 0;
    uint32 secrets = 0, secretsTotal = 0;
    uint32 enemies = 0, enemiesSeen = 0;
};
zadUnlockableCounts Unlockables_Count();

class zadUIUnlockablesInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIUnlockablesInstance)
public:
    void Build() override;

    zadUnlockableCounts m_counts;
};

// ---- pilot ratings -----------------------------------------------------------------------------------

struct zadBikeModInfo;

// The four rating factors of a bike mod (movement, turning, shield, hull): the file's multipliers,
// the reader's scaling undone. False (factors untouched) without a bike mod.
bool PilotRating_Factors(const zadBikeModInfo* mod, float factors[4]);
// A factor's rating: the integer part of 100 raised to factor², at most kPilotRatingMax; -1 for a
// factor that is not a finite number.
constexpr int32 kPilotRatingMax = 99999;
int32 PilotRating_Value(float factor);
// What the rating row shows: the value in decimal, "-" for -1.
zadStr PilotRating_Text(int32 value);
// The value's colour: grey at exactly 100 (and for "-"), red below, green above.
const uint8* PilotRating_Colour(int32 value);
