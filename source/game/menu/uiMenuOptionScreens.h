// The option categories on the frame of zadUIOptionMenuInstance (input, key bindings, gameplay,
// graphics, video, audio) and the small screens reached from them: the brightness screen, the
// text language chooser, the change-log viewer and the bike computer voice chooser. Their classes
// are registered with the other screens (uiMenuRegistrations.cpp). Main thread (input dispatch)
// and game tick, never at once.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "game/menu/uiMenuOptions.h"

struct ag_zad_label;
struct zadCvar;
struct zadRHIVideoMemory;

// Side-list rows of the categories.
constexpr int32 kOptionSideInput = 0;
constexpr int32 kOptionSideBindings = 1;
constexpr int32 kOptionSideGameplay = 2;
constexpr int32 kOptionSideGraphics = 3;
constexpr int32 kOptionSideVideo = 4;
constexpr int32 kOptionSideAudio = 5;

class zadUIOptionInputMenuInstance : public zadUIOptionMenuInstance {
    ZAD_DECLARE_CLASS(zadUIOptionInputMenuInstance)
public:
    zadUIOptionInputMenuInstance();
    void CreateControls(AG_Widget* scrollBox) override;
    float GetScrollPosition() override { return s_scrollPosition; }
    void SetScrollPosition(float position) override { s_scrollPosition = position; }

    static float s_scrollPosition;
};

class zadUIOptionBindingMenuInstance : public zadUIOptionMenuInstance {
    ZAD_DECLARE_CLASS(zadUIOptionBindingMenuInstance)
public:
    zadUIOptionBindingMenuInstance();
    void CreateControls(AG_Widget* scrollBox) override;
    float GetScrollPosition() override { return s_scrollPosition; }
    void SetScrollPosition(float position) override { s_scrollPosition = position; }
    // A key bound to "menu_delete" asks whether to reset every binding to the defaults.
    bool HandleKey(int agarKey, int engineKey) override;
    void StoreScrollPosition() override;
    void AddFooterPrompts(AG_Widget* box) override;

    static float s_scrollPosition;
};

class zadUIOptionGameplayMenuInstance : public zadUIOptionMenuInstance {
    ZAD_DECLARE_CLASS(zadUIOptionGameplayMenuInstance)
public:
    zadUIOptionGameplayMenuInstance();
    void CreateControls(AG_Widget* scrollBox) override;
    float GetScrollPosition() override { return s_scrollPosition; }
    void SetScrollPosition(float position) override { s_scrollPosition = position; }

    static float s_scrollPosition;
};

class zadUIOptionGraphicsMenuInstance : public zadUIOptionMenuInstance {
    ZAD_DECLARE_CLASS(zadUIOptionGraphicsMenuInstance)
public:
    zadUIOptionGraphicsMenuInstance();
    void CreateControls(AG_Widget* scrollBox) override;
    // The graphics device line under the title.
    void AddHeaderControls(AG_Widget* box) override;
    float GetScrollPosition() override { return s_scrollPosition; }
    void SetScrollPosition(float position) override { s_scrollPosition = position; }

    static float s_scrollPosition;
};

class zadUIOptionAudioMenuInstance : public zadUIOptionMenuInstance {
    ZAD_DECLARE_CLASS(zadUIOptionAudioMenuInstance)
public:
    zadUIOptionAudioMenuInstance();
    void CreateControls(AG_Widget* scrollBox) override;
    float GetScrollPosition() override { return s_scrollPosition; }
    void SetScrollPosition(float position) override { s_scrollPosition = position; }

    static float s_scrollPosition;
};

class zadUIOptionVideoMenuInstance : public zadUIOptionMenuInstance {
    ZAD_DECLARE_CLASS(zadUIOptionVideoMenuInstance)
public:
    zadUIOptionVideoMenuInstance();
    ~zadUIOptionVideoMenuInstance() override;
    // Generates the display, mode and frame-rate lists, then the rows and the two items.
    void CreateControls(AG_Widget* scrollBox) override;
    float GetScrollPosition() override { return s_scrollPosition; }
    void SetScrollPosition(float position) override { s_scrollPosition = position; }

    static float s_scrollPosition;
};

class zadUIOptionBrightnessMenuInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIOptionBrightnessMenuInstance)
public:
    void Build() override;
};

class zadUILanguageMenuInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUILanguageMenuInstance)
public:
    void Build() override;
};

class zadUIChangeLogMenuInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIChangeLogMenuInstance)
public:
    void Build() override;
};

class zadUIOptionBikeComputerDlg : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIOptionBikeComputerDlg)
public:
    void Build() override;
    // Keeps the current-voice label on the chosen voice.
    void Tick() override;

    ag_zad_label* GetVoiceLabel() const { return m_pVoiceLabel; }

private:
    void UpdateVoiceLabel();

    ag_zad_label* m_pVoiceLabel = nullptr;
    zadStr m_sShownName;
    bool m_bNameShown = false;
};

// ---- the pieces the screens are made of --------------------------------------------------------

// The video category's frame-rate list for a refresh rate: 30, 60, 120, 144, 240, 1920 with the
// refresh rate inserted in order when it is not in the list and not above 1920.
void OptionVideo_FrameRates(int32 refresh, zadArray<zadStr>& out);
// The graphics device line: "GPU: " and the renderer text, with the memory figures it has.
zadStr OptionGraphics_DeviceLine(const char* renderer, const zadRHIVideoMemory& memory);
// The lines of a change log: split at line feeds (an empty line stays), carriage returns blanked.
void ChangeLog_SplitLines(const char* text, size_t length, zadArray<zadStr>& out);
// The change log's file under a base path: the two joined with one '/'.
zadStr ChangeLog_Path(const char* basePath);
// Whether configuration text binds both "*menu_select" and "*menu_back" (a "bind" command whose
// binding text is exactly that), so that running it leaves the menus usable.
bool OptionBindings_DefaultsKeepMenuKeys(const char* text);
// The reset the binding screen's confirmation runs: every binding removed, then
// "defaultBinds.cfg" executed; refused with a warning (nothing changed) when the file cannot be
// read or would not bind the menu keys. True when the bindings were reset.
bool OptionBindings_ResetToDefaults();
// The menu-only video variables' change callbacks.
void OptionVideo_OnModeChanged(zadCvar* cvar);
void OptionVideo_OnResolutionChanged(zadCvar* cvar);
// The video category's apply item: requests the video restart.
void OptionVideo_Apply(zadUIMenuInstance* menu);
// The French voice-language label (UTF-8).
extern const char* const kOptionFrenchLabel;
