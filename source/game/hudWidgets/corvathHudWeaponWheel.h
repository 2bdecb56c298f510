// The weapon quick-select wheels: while the pilot holds "primaryselect" (or "secondaryselect") a
// wheel of weapon icons opens over that player's screen and the pointer input picks a weapon,
// which becomes current when the action is released. Each local player gets one wheel of each
// kind from the player's HUD set-up; the player's tic opens, steers and closes them and reads
// the selection. The wheel takes no input events itself.
//
// Slots are indexed by weapon id (the highest id of the kind + 1, ids above 255 left out: the
// network carries a weapon id in one byte); m_icons holds "gfx/weapons/<name>.png" per slot
// (nothing for an id without a definition); m_items holds, per slot, the weapon id while that
// weapon may be selected, else -1, and is taken afresh whenever the wheel opens or closes.
// m_fFade runs from 0 (invisible) to 1 (open) in 30 tics and back.
//
// Pointing: this tic's look deltas (mouse, right stick) of squared length 0.002 or more, else the
// movement axes (left stick) turned a quarter turn when their squared length is 0.9 or more, give
// an angle; the slot whose centre (i x 360/n degrees - pi) is nearest becomes the target (the
// pointer turns to it) and, when it holds a selectable weapon, the selection. The pointer follows
// the target by a quarter of the remaining arc each tic.
//
// Drawing, in the 640 x 480 HUD space: a dark green ring about the centre, the icons on a circle
// (slot 0 at the top, counter-clockwise) gliding in from radius 300 to 160 as the wheel opens,
// empty slots as faint black shadows, the selected icon pulsing; the pointer triangle; the
// selected weapon's name in green at the centre.
#pragma once

#include "framework/array.h"
#include "game/hudWidgets/hudWidget.h"
#include "renderer/texture.h"

class zadHudQuickSelectWidget : public zadHudWidget {
public:
    // Fade in while open (the pointer turning toward the target), out while closed; a closed
    // wheel drops its selection.
    void Tick() override;
    // Ring, icons, pointer and name while the wheel is visible.
    void Draw() override;

    // Slot count and icons of the wheel's kind.
    virtual void LoadIcons() {}
    // Marks the selectable slots in m_items (entries of others are left as they are).
    virtual void RebuildItems() {}
    // The selected weapon's name; null with nothing selected.
    virtual const char* GetSelectedName() const { return nullptr; }

    // No selection, timers 0, the font, the icons, m_items all 0.
    void Init();
    // Opens or closes: when it changes, every entry of m_items goes to -1 and RebuildItems runs.
    void SetOpen(bool open);
    // Moves the target angle and the selection from the player's pointing input of this tic.
    void UpdateSelection(const zadPlayer& player);
    bool IsOpen() const { return m_bOpen; }
    bool IsVisible() const { return m_fFade > 0.0f; }

    // The brightness of the selected icon at an engine tic: pulses between 129 and 255.
    static uint8 PulseBrightness(int32 tic);
    // The eased opening 0.5 + 0.5 cos((1 - fade)^2 pi).
    static float Ease(float fade);

    zadArray<zadTextureRef> m_icons;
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
