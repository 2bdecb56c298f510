// The weapon quick-select wheels: while the pilot holds "primaryselect" (or "secondaryselect") a
// wheel of weapon slots opens over that player's screen and the pointer input picks a weapon,
// which becomes current when the action is released. Each local player gets one wheel of each
// kind from the player's HUD set-up; the player's tic opens, steers and closes them and reads
// the selection. The wheel takes no input events itself.
//
// Slots are indexed by weapon id (the highest id of the kind + 1); m_items holds, per slot, the
// weapon id while that weapon may be selected, else -1, and is taken afresh whenever the wheel
// opens or closes. m_fFade runs from 0 (invisible) to 1 (open) in 30 tics and back.
//
// Not built yet: the icons, the drawing and the pointer steering (UpdateSelection leaves the
// selection as it is), so a wheel draws nothing and selects nothing by itself.
#pragma once

#include "framework/array.h"
#include "game/hudWidgets/hudWidget.h"

class zadHudQuickSelectWidget : public zadHudWidget {
public:
    // Fade in while open, out while closed; a closed wheel drops its selection.
    void Tick() override;

    // Slot count (and later the icons) of the wheel's kind.
    virtual void LoadIcons() {}
    // Marks the selectable slots in m_items (entries of others are left as they are).
    virtual void RebuildItems() {}
    // The selected weapon's name; null with nothing selected.
    virtual const char* GetSelectedName() const { return nullptr; }

    // No selection, timers 0, the font, the slots, m_items all 0.
    void Init();
    // Opens or closes: when it changes, every entry of m_items goes to -1 and RebuildItems runs.
    void SetOpen(bool open);
    // Moves the selection from the player's pointing input (not built: nothing changes).
    void UpdateSelection(const zadPlayer& player) {}
    bool IsOpen() const { return m_bOpen; }
    bool IsVisible() const { return m_fFade > 0.0f; }

    float m_fFade = 0.0f;
    bool m_bOpen = false;
    int32 m_nSelected = -1;
    zadPlayer* m_pPlayer = nullptr;
    zadArray<int32> m_items;
    uint32 m_nSlots = 0;
    float m_fTargetAngle = 0.0f;
    float m_fShownAngle = 0.0f;
    zadFont* m_pFont = nullptr;

protected:
    explicit zadHudQuickSelectWidget(zadPlayer* player);
    // Entry weaponId of m_items becomes weaponId (ids outside the slots are skipped).
    void MarkSelectable(int32 weaponId);
};

// The primary weapons' wheel: a slot is selectable while the player owns that weapon and its
// pool holds at least 1, or the weapon is the default one.
class zadHudQuickSelectPrimaryWidget final : public zadHudQuickSelectWidget {
public:
    explicit zadHudQuickSelectPrimaryWidget(zadPlayer* player);
    void LoadIcons() override;
    void RebuildItems() override;
    const char* GetSelectedName() const override;
};

// The secondary weapons' wheel: a slot is selectable while the player owns that weapon and holds
// at least 1 of it.
class zadHudQuickSelectSecondaryWidget final : public zadHudQuickSelectWidget {
public:
    explicit zadHudQuickSelectSecondaryWidget(zadPlayer* player);
    void LoadIcons() override;
    void RebuildItems() override;
    const char* GetSelectedName() const override;
};
