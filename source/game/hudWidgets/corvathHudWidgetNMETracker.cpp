/*
 * Narrows the shared object search to enemies and marks the one it finds with four brackets.
 * OnTick turns the search on or off by the current secondary weapon, the base class's Draw asks
 * IsCandidate about each object that passes its earlier tests, and DrawTarget receives the winner.
 */
#include "game/hudWidgets/corvathHudWidgetNMETracker.h"

#include "framework/assert.h"
#include "framework/delegate.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/player/player.h"
#include "game/player/playerWeapons.h"
#include "renderer/renderer.h"

zadCorvathHudNMETracker::zadCorvathHudNMETracker(zadPlayer* player) : zadCorvathHudObjectTracker(player)
{
    // Without a texture manager the reference stays empty, and DrawTarget then draws nothing.
    if (zadRender::cTextureManager != nullptr) {
        m_target.Assign(zadRender::cTextureManager->LoadTexture(zadStr("gfx/hud_target.png"), RTW_CLAMP, RTF_LINEAR));
    }
    zadDelegateTable::GetGlobal().Add("OnTick", this, &zadCorvathHudNMETracker::OnTick);
}

zadCorvathHudNMETracker::~zadCorvathHudNMETracker()
{
    // The table was given this object's address, so the entry must go before the object does.
    zadDelegateTable::GetGlobal().Remove("OnTick", this);
    m_target.Reset();
}

void zadCorvathHudNMETracker::OnTick()
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
    const zadCorvathSecondaryWeapon* weapon = m_pPlayer->CurrentSecondary();
    const zadSecondaryWeaponInfo* info = weapon != nullptr ? weapon->WeaponInfo() : nullptr;
    // The test of info comes first: it is null whenever weapon is, so GetAmmo is not reached
    // without a weapon.
    m_bInactive = !(info != nullptr && weapon->GetAmmo() > 0 && info->bTargetingHud);
}

bool zadCorvathHudNMETracker::IsCandidate(zadCorvathObject* object)
{
    return zadObject::Cast<zadCorvathEnemy>(object) != nullptr;
}

void zadCorvathHudNMETracker::DrawTarget(const float point[3], zadCorvathObject* object, float cosine, float distance)
{
    // Drawn once the texture is made, as it published that: its device texture is set by its
    // creation, often a render command running on the main thread while this runs on the game's.
    const zadTextureRenderResource* texture = m_target.Get();
    int32 width = 0;
    int32 height = 0;
    bool made = false;
    if (texture != nullptr) {
        texture->GetPublishedPicture(width, height, made);
    }
    if (!made) {
        return;
    }
    static const uint8 kWhite[4] = {255, 255, 255, 255};
    HudTracker_DrawTargetBrackets(m_target, point, kBracketOffset, kWhite);
}
