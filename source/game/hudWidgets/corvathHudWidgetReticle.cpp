#include "game/hudWidgets/corvathHudWidgetReticle.h"

#include "framework/assert.h"
#include "game/player/player.h"
#include "renderer/renderFont.h"
#include "rhi/rhi.h"

namespace {

// Additive blending for the crosshair parts.
struct zadReticleAdditiveRecord {
    void Draw() const { zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE, RBF_ZERO, RBF_ZERO); }
};

// Back to the ordinary alpha blending the rest of the HUD draws with.
struct zadReticleRestoreRecord {
    void Draw() const { zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO); }
};

} // namespace

zadCorvathHudReticle::zadCorvathHudReticle(zadPlayer* player)
    : zadCorvathHudInterchangeable(0), m_pPlayer(player), m_pFont(zadFont::GetZFont("smallnum"))
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
}

void zadCorvathHudReticle::OnHudStyleChange(int32& style)
{
    const uint32 bit = 1u << (uint32(style) % 32u);
    m_bSimple = (bit & (2u | 4u | 16u)) != 0;
    m_bAlternate = (bit & (4u | 16u)) != 0;
}

void zadCorvathHudReticle::Draw()
{
    const zadPuppet* ship = m_pPlayer->GetPuppet();
    if (ship == nullptr || ship->m_iDeathState != DEATHSTATE_FLYING) {
        return;
    }
    HudWidget_HandOver(zadReticleAdditiveRecord{});
    HudWidget_HandOver(zadReticleRestoreRecord{});
}
