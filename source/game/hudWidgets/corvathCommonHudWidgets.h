// The standard HUD styles' small widgets:
//  - zadCorvathHudSimpleStatus<T>: a green translated label and, value offset + 4 units to its
//    right, a red number read through a pointer at every frame ("%d"; an unsigned value of 2^31
//    and more prints negative). Instances for int, unsigned int and uint8.
//  - zadCorvathWeaponDisplay<Weapon, current>: the name of the player's current primary or
//    secondary weapon in green, centred or not, optionally with its ammunition count.
//  - zadCorvathHudBar<T>: a labelled gauge, a 12-unit translucent frame around an 8-unit fill
//    in proportion to value / maximum, growing from the left (side 1) or anchored at the right
//    (side 0); while (*flags & mask) is set the bar shows full and its colour pulses to white
//    once every 60 tics. A bar with nothing to show (fraction 0 or less, or a maximum of 0)
//    draws nothing at all, nor does a bar whose value or flag word is absent (read through a
//    zadHudValueSource: a field of a ship that is gone).
// All follow the HUD styles through their style mask; positions are HUD units (640 x 480).
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"
#include "game/hudWidgets/hudValueSource.h"
#include "game/hudWidgets/hudWidget.h"
#include "game/player/player.h"

template <typename T>
class zadCorvathHudSimpleStatus final : public zadCorvathHudInterchangeable {
public:
    zadCorvathHudSimpleStatus(zadPlayer* player, const char* label, float x, float y, float valueOffset, T* value,
                              uint32 styleMask);
    void Draw() override;

    zadFont* m_pFont;
    float m_fX;
    float m_fY;
    float m_fValueOffset;
    zadPlayer* m_pPlayer;
    T* m_pValue;
    zadStr m_sLabel;
};

extern template class zadCorvathHudSimpleStatus<int32>;
extern template class zadCorvathHudSimpleStatus<uint32>;
extern template class zadCorvathHudSimpleStatus<uint8>;

template <typename Weapon, Weapon* (zadPlayer::*Current)() const>
class zadCorvathWeaponDisplay final : public zadCorvathHudInterchangeable {
public:
    zadCorvathWeaponDisplay(zadPlayer* player, float x, float y, bool showCount, float countOffset, bool centred,
                            uint32 styleMask);
    void Draw() override;

    zadFont* m_pFont;
    float m_fX;
    float m_fY;
    zadPlayer* m_pPlayer;
    bool m_bShowCount;
    float m_fCountOffset;
    bool m_bCentred;
};

// The two instances.
typedef zadCorvathWeaponDisplay<zadCorvathPrimaryWeapon, &zadPlayer::CurrentPrimary> zadCorvathPrimaryWeaponDisplay;
typedef zadCorvathWeaponDisplay<zadCorvathSecondaryWeapon, &zadPlayer::CurrentSecondary>
    zadCorvathSecondaryWeaponDisplay;

template <typename T>
class zadCorvathHudBar final : public zadCorvathHudInterchangeable {
public:
    // flags: the watched flag word (a null source: none).
    zadCorvathHudBar(const char* label, int32 side, zadHudValueSource<T> value, T maximum,
                     zadHudValueSource<uint32> flags, uint32 flagMask, float width, float x, float y,
                     const uint8 colour[4], uint32 styleMask);
    void Tick() override;
    void Draw() override;

    zadFont* m_pFont;
    int32 m_iSide;
    zadHudValueSource<T> m_value;
    T m_maximum;
    float m_fWidth;
    float m_fX;
    float m_fY;
    zadStr m_sLabel;
    uint8 m_colour[4];
    zadHudValueSource<uint32> m_flags;
    uint32 m_dwFlagMask;
    float m_fFlashPhase = 0.0f;
};

extern template class zadCorvathHudBar<float>;
