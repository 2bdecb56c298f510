// Where a HUD widget reads the number it shows: either a fixed address (a field of the player
// record, which lives as long as the game) or a field of the player's current ship, looked up
// through the player at every read. A widget never keeps an address inside a ship: the ship may
// be removed (death, level end, a client's ship replaced) while the HUD still holds the widget,
// and a ship field read through a source is then simply absent (Get returns null).
//
//     zadHudValueSource<float> shield(player, &zadPuppet::m_shield); // the current ship's shield
//     zadHudValueSource<float> nitro(&player->m_fNitro);             // a fixed address
//     if (const float* v = shield.Get()) { ... }
#pragma once

#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"

#include <cstddef>

template <typename T>
class zadHudValueSource {
public:
    zadHudValueSource() = default;
    // A fixed address (null: no value); implicit, so a plain pointer serves where a source is asked.
    zadHudValueSource(const T* fixed) : m_pFixed(fixed) {}
    zadHudValueSource(std::nullptr_t) {}
    // A field of the player's current ship.
    zadHudValueSource(const zadPlayer* player, T zadPuppet::*shipField) : m_pPlayer(player), m_shipField(shipField) {}

    // The value's address now; null without a value (no ship, or no source at all).
    const T* Get() const
    {
        if (m_pPlayer == nullptr) {
            return m_pFixed;
        }
        const zadPuppet* ship = m_pPlayer->GetPuppet();
        return ship != nullptr && m_shipField != nullptr ? &(ship->*m_shipField) : nullptr;
    }
    bool IsShipField() const { return m_pPlayer != nullptr; }

private:
    const T* m_pFixed = nullptr;
    const zadPlayer* m_pPlayer = nullptr;
    T zadPuppet::*m_shipField = nullptr;
};
