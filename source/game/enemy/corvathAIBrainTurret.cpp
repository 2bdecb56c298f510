// The Turret brain: a stationary gun turret that stays closed (Idle), looks for a ship in its
// view (Scan), opens and fires its guns while the ship stays in sight (Fire), then closes again.
// Its animation sequences: 0 closed, 1 opening, 2 and 4 firing, 3 closing.
#include "game/corvathGame.h"
#include "game/defs/enemyDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/enemy/corvathEnemy.h"
#include "math/scalarMath.h"

#include <cmath>

ZAD_IMPLEMENT_CLASS(zadCorvathAIBrainTurret, zadCorvathAIBrainCommon)

namespace {

float TurretShortTime()
{
    // The low 15 random bits modulo 12 give 0 to 11, so the result lies between 12.676057 and
    // 23.676057. ModeFire takes 1.0 off it with each call that gets that far.
    return float((zadMath::Rand() & 0x7FFF) % 12) + 12.676057f;
}

} // namespace

void zadCorvathAIBrainTurret::Start()
{
    m_pOwner->FindNearestNode();
    m_pOwner->m_fAnimSpeed = 2.0f;
}

void zadCorvathAIBrainTurret::Think()
{
    zadCorvathEnemy& owner = *m_pOwner;
    owner.m_dwControl = 0;
    RunMode();
    // Only marks the death: the enemy's Tick finds STATE_DEAD on its next call and runs Kill from
    // there.
    if (m_pOwner != nullptr && owner.m_shield <= 0.0f && owner.m_state != zadCorvathEnemy::STATE_DEAD) {
        owner.m_state = zadCorvathEnemy::STATE_DEAD;
    }
}

bool zadCorvathAIBrainTurret::CanBeFrozen()
{
    return m_pOwner != nullptr && m_pOwner->CurrentAnimation() == 2;
}

void zadCorvathAIBrainTurret::OnFire()
{
    zadCorvathEnemy& owner = *m_pOwner;
    // SetAnimation ignores an index the definition does not have and leaves m_bAnimating clear, so
    // the second test falls back to sequence 2 when sequence 4 is missing or has no length.
    if (!owner.m_bAnimating) {
        owner.SetAnimation(4);
    }
    if (!owner.m_bAnimating) {
        owner.SetAnimation(2);
    }
}

void zadCorvathAIBrainTurret::ModeIdle()
{
    zadCorvathEnemy& owner = *m_pOwner;
    if (owner.m_bAnimating) {
        return;
    }
    if (owner.CurrentAnimation() != 0) {
        owner.SetAnimation(0);
    }
    FireGuns();
    if (m_fModeTime > 0.0f) {
        m_fModeTime = std::fmax(m_fModeTime - 1.0f, 0.0f);
        return;
    }
    UpdateSenses(true, true);
    if ((m_dwFlags & AISENSE_AWAKE) != 0) {
        EnterScan();
    } else {
        // The wait before the senses are asked again: 102 counted calls bring it to 0, the last
        // one clamped from 0.41, and the call after that looks.
        m_fModeTime = 101.408455f;
    }
}

void zadCorvathAIBrainTurret::ModeScan()
{
    zadCorvathEnemy& owner = *m_pOwner;
    m_fModeTime = std::fmax(m_fModeTime - 1.0f, 0.0f);
    if (owner.m_bAnimating) {
        return;
    }
    if (m_fModeTime == 0.0f) {
        UpdateSenses(true, true);
    }
    if ((m_dwFlags & AISENSE_AWAKE) != 0) {
        m_searchKinds = kKindPlayer;
        Search();
        zadCorvathObject* found = zadObject::Cast<zadCorvathObject>(m_foundObject.Get());
        if (m_foundKind == kKindPlayer && found != nullptr &&
            owner.IsInViewCone(found->m_origin, owner.m_fViewConeCos) && HasClearLOS(found->m_origin)) {
            m_dwFlags |= AISENSE_SIGHTED;
            owner.SetAnimation(1);
            owner.SetHeldObject(found);
            EnterFire();
            // Set after EnterFire, so this window holds whatever the change of mode does to the
            // time.
            m_fModeTime = TurretShortTime();
            return;
        }
    }
    EnterIdle();
}

void zadCorvathAIBrainTurret::ModeFire()
{
    zadCorvathEnemy& owner = *m_pOwner;
    zadCorvathObject* target = owner.Target();
    // Waits out the opening sequence, but keeps going through 2 and 4, which play while the guns
    // fire.
    if (owner.m_bAnimating && owner.CurrentAnimation() != 2 && owner.CurrentAnimation() != 4) {
        return;
    }
    UpdateSenses(true, true);
    float time = m_fModeTime;
    // Sight is tested just when the time has run out, so a target that slips behind cover is still
    // fired at until then. The null test has to stay ahead of the reads through target.
    if (m_fModeTime <= 0.0f) {
        if ((m_dwFlags & AISENSE_AWAKE) == 0 || target == nullptr || !target->m_bAlive ||
            !HasClearLOS(target->m_origin)) {
            m_dwFlags &= ~uint32(AISENSE_SIGHTED);
            owner.SetAnimation(3);
            EnterScan();
            return;
        }
        time = TurretShortTime();
    } else {
        time = m_fModeTime - 1.0f;
    }
    m_dwFlags |= AISENSE_SIGHTED;
    m_fModeTime = time;
    FireGuns();
}
