// The player's own HUD: the widgets CreateHudWidgets adds for an active local player at the start
// of a level, and the two enemy health bars.
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/game.h"
#include "game/hudWidgets/corvathCommonHudWidgets.h"
#include "game/hudWidgets/corvathHudWeaponWheel.h"
#include "game/hudWidgets/corvathHudWidgetDeathPrompt.h"
#include "game/hudWidgets/corvathHudWidgetFlash.h"
#include "game/hudWidgets/corvathHudWidgetObjectTracker.h"
#include "game/hudWidgets/corvathHudWidgetPowerup.h"
#include "game/hudWidgets/corvathHudWidgetReserve.h"
#include "game/hudWidgets/corvathHudWidgetReticle.h"
#include "game/hudWidgets/corvathHudWidgetTopMsg.h"
#include "game/hudWidgets/corvathHudWidgetVintra.h"
#include "game/hudWidgets/hud.h"
#include "game/player/player.h"

// Row 0 lies at 426 and each further row one step on. The shield and hull numbers and the second
// pair of weapon displays share these rows, so they stay level.
float zadPlayer::HudLowerRowY(int32 row)
{
    // The layout's 10 units are less than a line of the HUD font, whose letters then meet.
    return 426.0f + HudWidget_RowStep(HudWidget_GetFont(), 10.0f) * float(row);
}

// Builds the widget set for this player if it has a local number; otherwise it returns with
// nothing added. The player keeps references to widgets it must reach again, such as the wheels
// and the reticle that TickQuickSelect uses.
void zadPlayer::CreateHudWidgets()
{
    const int32 localNum = GameInstance().GetLocalPlayerNum(this);
    if (localNum < 0) {
        return;
    }
    zadHudLocal& hud = Hud_GetLocal();
    auto add = [&](zadHudWidget* widget) { return hud.AddWidget(localNum, zadSharedPtr<zadHudWidget>(widget)); };
    const zadPuppet* ship = GetPuppet();
    // The ship's fields are read through the player at every frame (never kept as addresses).
    const zadHudValueSource<float> shield(this, &zadPuppet::m_shield);
    const zadHudValueSource<float> hull(this, &zadPuppet::m_hull);
    const zadHudValueSource<uint32> shipFlags(this, &zadPuppet::m_dwShipFlags);

    add(new zadCorvathHudNames(this));
    add(new zadCorvathHudDeathPrompt(this));
    m_hudTopMsg = add(new zadCorvathHudTopMsg(this));
    m_hudFlash = add(new zadCorvathHudFlash(this));
    // The maximum values are asked of the ship here, so it must exist. Without a ship or a skin
    // the two bars and the two number rows are left out, while the widgets below are still added.
    if (ship != nullptr && ship->m_pSkin != nullptr) {
        static const uint8 kShieldColour[4] = {0, 128, 255, 255};
        static const uint8 kHullColour[4] = {255, 0, 64, 255};
        m_hudShieldBar = add(new zadCorvathHudBar<float>("$SHIELD", 1, shield, ship->GetMaxShield(), shipFlags,
                                                         SHIPFLAG_INVULNERABLE, 128, 120, 420, kShieldColour, 5));
        m_hudHullBar = add(new zadCorvathHudBar<float>("$HULL", 0, hull, ship->GetMaxHull(), nullptr, 0, 128, 392, 420,
                                                       kHullColour, 5));
        add(new zadCorvathHudSimpleStatus<int32>(this, "$LT_MENU_NEW_ChangeBike3", 0, HudLowerRowY(0), 64,
                                                 &m_nShieldDisplay, 2));
        add(new zadCorvathHudSimpleStatus<int32>(this, "$HULL_FULL", 0, HudLowerRowY(1), 64, &m_nHullDisplay, 2));
    }
    static const uint8 kNitroColour[4] = {0, 255, 0, 255};
    // Nitro is a field of the player itself, so its address can be passed; the flags belong to the
    // ship and go through shipFlags.
    add(new zadCorvathHudBar<float>("NITRO", 0, &m_fNitro, 100.0f, shipFlags, SHIPFLAG_GOLDENPOWERPOD, 128, 260, 452,
                                    kNitroColour, 7));
    add(new zadCorvathPrimaryWeaponDisplay(this, 64, 418, false, 0, true, 5));
    add(new zadCorvathSecondaryWeaponDisplay(this, 576, 418, false, 0, true, 5));
    add(new zadCorvathPrimaryWeaponDisplay(this, 560, HudLowerRowY(0), true, 88, false, 2));
    add(new zadCorvathSecondaryWeaponDisplay(this, 560, HudLowerRowY(1), true, 88, false, 2));
    add(new zadCorvathHudSimpleStatus<uint8>(this, "$POWER", 560, 406, 86, &m_byPowerLevel, 2));
    add(new zadCorvathHudReserve(this, 560, 204, 88));
    m_hudReticle = add(new zadCorvathHudReticle(this));
    m_hudQuickSelectPrimary = add(new zadHudQuickSelectPrimaryWidget(this));
    m_hudQuickSelectSecondary = add(new zadHudQuickSelectSecondaryWidget(this));
    // The golden pod time is the player's own field; the other three times belong to the ship and
    // are read through the player. The third argument grows by 16 from one widget to the next.
    add(new zadCorvathHudPowerup(this, "gfx/p_stealth.png", 242, {this, &zadPuppet::m_fStealthTime}));
    add(new zadCorvathHudPowerup(this, "gfx/p_gpod.png", 258, &m_fGoldenPodTime));
    add(new zadCorvathHudPowerup(this, "gfx/p_invul.png", 274, {this, &zadPuppet::m_fInvulnerableTime}));
    add(new zadCorvathHudPowerup(this, "gfx/p_scatter.png", 290, {this, &zadPuppet::m_fPickupDelay}));
    m_hudVintraBars = add(new zadCorvathHudVintraPlayerBars(this));
    m_hudVintraWeapons = add(new zadCorvathHudVintraWeapons(this));
    add(new zadCorvathHudVintraNitroBar(this));
}

namespace {

// Locks ref into held and returns the widget as a boss bar, or null when it is gone or of another
// class. The caller must keep held for as long as it uses the raw pointer.
zadCorvathHudVintraBossBar* LockBossBar(const zadWeakPtr<zadHudWidget>& ref, zadSharedPtr<zadHudWidget>& held)
{
    held = ref.Lock();
    return held.IsValid() ? dynamic_cast<zadCorvathHudVintraBossBar*>(held.Get()) : nullptr;
}

} // namespace

// Goes through the bars in order and stops at the first that already shows enemy or has no target.
// When the bars all show other enemies nothing changes, so a further enemy stays without a bar.
void zadPlayer::AddEnemyHealthBar(zadCorvathObject* enemy)
{
    if (enemy == nullptr) {
        return;
    }
    for (const zadWeakPtr<zadHudWidget>& ref : m_hudEnemyBar) {
        zadSharedPtr<zadHudWidget> held;
        zadCorvathHudVintraBossBar* bar = LockBossBar(ref, held);
        if (bar == nullptr) {
            continue;
        }
        if (bar->GetTarget() == enemy) {
            return;
        }
        if (bar->GetTarget() == nullptr) {
            bar->SetTarget(enemy);
            return;
        }
    }
}

void zadPlayer::RemoveEnemyHealthBar(zadCorvathObject* enemy)
{
    for (const zadWeakPtr<zadHudWidget>& ref : m_hudEnemyBar) {
        zadSharedPtr<zadHudWidget> held;
        zadCorvathHudVintraBossBar* bar = LockBossBar(ref, held);
        // A free bar has a null target, so a null enemy would match it without the middle test.
        if (bar != nullptr && enemy != nullptr && bar->GetTarget() == enemy) {
            bar->ClearTarget();
        }
    }
}

namespace {
// The widget a locked weak reference holds, when it is of that class, through the player's kept
// cast.
template <typename Widget>
Widget* LockedAs(const zadSharedPtr<zadHudWidget>& widget, zadPlayerWidgetCast<Widget>& kept)
{
    if (!widget.IsValid()) {
        return nullptr;
    }
    // The kept widget still lives at this address: it is this one.
    if (kept.m_pOf != widget.Get() || kept.m_of.Expired()) {
        // A failed cast is kept as null too, so a widget of another class is not cast again at
        // each call. The three fields must change together: m_pCast holds only for the widget at
        // m_pOf while m_of lives.
        kept.m_pCast = dynamic_cast<Widget*>(widget.Get());
        kept.m_of = widget;
        kept.m_pOf = widget.Get();
    }
    return kept.m_pCast;
}

// The select slot of the weapon a wheel hands over by weapon id; -1 when it has none.
template <typename Definition>
int32 SelectSlotOf(int32 weaponId)
{
    const auto* info = weaponId >= 0 ? Definition::FindByWeaponID(weaponId) : nullptr;
    return info != nullptr ? int32(info->selectSlot) : -1;
}
} // namespace

// Opens a wheel while its select action is held and takes the weapon chosen on it once the action
// is up. The reticle comes last because it depends on the state both wheels end in.
void zadPlayer::TickQuickSelect()
{
    m_bQuickSelectOpen = false;
    // These shared pointers keep the widgets alive to the end of the method, as the raw pointers
    // below need.
    const zadSharedPtr<zadHudWidget> p = m_hudQuickSelectPrimary.Lock();
    const zadSharedPtr<zadHudWidget> s = m_hudQuickSelectSecondary.Lock();
    auto* primary = LockedAs(p, m_quickSelectPrimaryCast);
    auto* secondary = LockedAs(s, m_quickSelectSecondaryCast);
    if (primary != nullptr && m_pCurrentPrimary != nullptr) {
        if ((m_cmd.m_wActions & PCMD_PRIMARYSELECT) != 0) {
            primary->SetOpen(true);
            if (secondary != nullptr && secondary->IsOpen()) {
                secondary->SetOpen(false);
            }
        } else {
            // Read before SetOpen(false), so the choice is taken whatever closing does to
            // m_nSelected; -1 means that there is nothing to select.
            if (primary->m_nSelected != -1) {
                SelectPrimaryWeapon(SelectSlotOf<zadPrimaryWeaponDefinition>(primary->m_nSelected));
            }
            primary->SetOpen(false);
        }
        if (primary->IsOpen()) {
            m_bQuickSelectOpen = true;
            primary->UpdateSelection(*this);
        }
    }
    if (secondary != nullptr && m_pCurrentSecondary != nullptr) {
        if ((m_cmd.m_wActions & PCMD_SECONDARYSELECT) != 0) {
            secondary->SetOpen(true);
            // With both select actions held, the primary block has just opened its wheel and
            // closed this one. Here the reverse happens, so the secondary wheel has the last word.
            if (primary != nullptr && primary->IsOpen()) {
                primary->SetOpen(false);
            }
        } else {
            if (secondary->m_nSelected != -1) {
                SelectSecondaryWeapon(SelectSlotOf<zadSecondaryWeaponDefinition>(secondary->m_nSelected));
            }
            secondary->SetOpen(false);
        }
        if (secondary->IsOpen()) {
            m_bQuickSelectOpen = true;
            secondary->UpdateSelection(*this);
        }
    }
    const zadSharedPtr<zadHudWidget> r = m_hudReticle.Lock();
    auto* reticle = LockedAs(r, m_reticleCast);
    // If one of the three is missing, the reticle keeps its last setting.
    if (reticle != nullptr && primary != nullptr && secondary != nullptr) {
        reticle->SetSuppressed(primary->IsVisible() || secondary->IsVisible());
    }
}
