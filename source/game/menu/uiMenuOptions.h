// The option screens' common frame: one window with the side list of the option categories on the
// left, and on the right the category's title, a scroll box of its control rows (built from a
// table of zadUIMenuControl records), the description line of the highlighted row and the footer
// prompts. Every category is a subclass that fills in CreateControls and keeps its own remembered
// scroll position; all of them share the options page (Menu_OptionsPage), whose lastMenu names the
// category built most recently. Main thread (input dispatch) and game tick, never at once.
#pragma once

#include "game/menu/uiMenu.h"

struct AG_ZadScrollBox;
struct ag_zad_label;

class zadUIOptionMenuInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIOptionMenuInstance)
public:
    // The control names the frame registers in the control map.
    static constexpr const char* kScrollBoxName = "scrollBox";
    static constexpr const char* kDescriptorName = "descriptor";
    // The description line's empty text (54 blanks: it holds the line's width).
    static const char* const kBlankDescription;

    void Build() override;
    bool CanReturnTo() override { return true; }
    // Stores the scroll box's position through SetScrollPosition (Back and CloseAll only).
    void OnClose() override;
    // Shows the focused row's help text in "descriptor", or the blanks.
    void OnFocusControl(AG_Widget* widget, zadUIMenuControl* control) override;

    // Controls under the category title (none by default).
    virtual void AddHeaderControls(AG_Widget* box) {}
    // Fills the scroll box with the category's rows (none by default).
    virtual void CreateControls(AG_Widget* scrollBox) {}
    // The separator and the "descriptor" label.
    virtual void AddDescriptionLabel(AG_Widget* box);
    // Back ("$LT_MENU_NEW_Options3") and select prompts.
    virtual void AddFooterPrompts(AG_Widget* box);
    // The category's remembered scroll position (the base keeps none).
    virtual float GetScrollPosition() { return 0.0f; }
    virtual void SetScrollPosition(float position) {}

    // The scroll box "scrollBox" of the control map, or null when missing or of another type.
    AG_ZadScrollBox* FindScrollBox() const;
    // The label "descriptor" of the control map, or null when missing or of another type.
    ag_zad_label* FindDescriptor() const;

    const char* GetTitle() const { return m_pTitle; }
    zadUIMenuPage* GetPage() const { return m_pPage; }

protected:
    // A table-driven category's CreateControls: the rows, then the default cursor (column 0, the
    // category's row of the side list).
    void BuildCategoryControls(AG_Widget* scrollBox, zadUIMenuControl* controls, size_t count, int32 sideRow);

    // The translated category title (the string table's; not owned), null for none.
    const char* m_pTitle = nullptr;
    // The page whose side list the frame shows; the options page when Build finds it null.
    zadUIMenuPage* m_pPage = nullptr;
};
