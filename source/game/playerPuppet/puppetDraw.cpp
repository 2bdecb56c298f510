// The ship's drawing: its model in the sub-views of the world pass (an MX skin as one record, a
// componented skin through DrawComponentedObject), its light following each sub-view's camera,
// and the componented skin's animation.
#include "game/playerPuppet/puppet.h"

#include "framework/assert.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/model/corvathCOB.h"
#include "game/model/corvathMX.h"
#include "game/model/modelDraw.h"
#include "game/model/vertexLight.h"
#include "game/model/worldPass.h"
#include "game/player/player.h"

#include <cmath>

namespace {

// The kick springs tilt the model more than the view.
constexpr float kModelKickFactor = 2.25f;

// Builds the rotation from half the angle, in radians, with the cosine as the last component. An
// axis other than 0, 1 or 2 leaves the vector part zero, so the result would no longer be a unit
// quaternion.
zadQuat TurnAbout(int32 axis, float angle)
{
    const float s = std::sin(angle * 0.5f), c = std::cos(angle * 0.5f);
    return zadQuat::FromComponents(axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f, axis == 2 ? s : 0.0f, c);
}

const uint8 kTeamTints[zadCorvathGame::kMaxTeams][4] = {
    {255, 64, 64, 255},
    {64, 255, 64, 255},
    {64, 64, 255, 255},
    {255, 255, 64, 255},
};

} // namespace

// Invulnerability wins over the team colour. A negative team gives opaque black, which adds
// nothing when Draw uses the tint as an additive colour.
void zadPuppet::GetTeamTint(int32 team, bool invulnerable, uint8 out[4])
{
    if (invulnerable) {
        out[0] = out[1] = out[2] = 192;
        out[3] = 255;
        return;
    }
    out[0] = out[1] = out[2] = 0;
    out[3] = 255;
    if (team < 0) {
        return;
    }
    ZAD_ASSERT_MSG(team < zadCorvathGame::kMaxTeams, "teamID >= 0 && teamID < MAX_TEAMS");
    // Tested again after the assert so that a team past the table keeps the black set above
    // instead of reading beyond the last row.
    if (team < zadCorvathGame::kMaxTeams) {
        for (int32 i = 0; i < 4; ++i) {
            out[i] = kTeamTints[team][i];
        }
    }
}

zadMatrix zadPuppet::GetDrawMatrix() const
{
    zadQuat q = CorvathObject_Hamilton(TurnAbout(1, -m_bankInterp.GetCurrent()), m_orientationInterp.GetCurrent());
    // The view's kick order, with springs 1 and 2 on each other's axes.
    q = CorvathObject_Hamilton(TurnAbout(2, kModelKickFactor * m_kick[0].m_fOutput), q);
    q = CorvathObject_Hamilton(TurnAbout(1, -kModelKickFactor * m_kick[1].m_fOutput), q);
    q = CorvathObject_Hamilton(TurnAbout(0, kModelKickFactor * m_kick[2].m_fOutput), q);
    zadMatrix world;
    world.FromQuat(q);
    // Without a reference value the interpolant has nothing to follow, so the object's own origin
    // is used.
    const zadVec3 origin = m_originInterpolant.m_pRefValue != nullptr ? m_originInterpolant.GetCurrent() : m_origin;
    world.m[3][0] = origin.x;
    world.m[3][1] = origin.y;
    world.m[3][2] = origin.z;
    return world;
}

void zadPuppet::Draw(zadCorvathLocalSubView& subView)
{
    // The ship light lights what this sub-view sees, from its camera.
    if ((m_dwPuppetFlags & PSF_LIGHT) != 0 && m_pLighting != nullptr) {
        // The light is one shared object, so each sub-view's draw overwrites its place. This comes
        // before the own-view return below, so the light also follows the camera of a player whose
        // own ship is not drawn.
        const zadVec3 at = subView.m_view.m_origin;
        const float range = m_pLighting->m_fRange;
        m_pLighting->m_position = at;
        // A cube around the camera: with range 500 and x at 100, it spans -400 to 600 on that
        // axis.
        m_pLighting->m_bounds = zadBBox(at - zadVec3(range, range, range), at + zadVec3(range, range, range));
        m_pLighting->m_orientation = m_orientation;
        m_pLighting->m_group = m_group;
    }
    const bool ownView =
        m_pOwner != nullptr && subView.m_iLocalPlayer >= 0 && subView.m_iLocalPlayer == m_pOwner->m_nId;
    // A player does not see their own ship from inside it, except while the death camera flag is
    // set.
    if (ownView && (m_dwPuppetFlags & PSF_DEATHCAM) == 0) {
        return;
    }
    zadCorvathMXRenderResource* model = m_skinModel.Get();
    const bool modelReady = model != nullptr && model->IsReady();
    // A ready MX model takes precedence; the componented skin is drawn only when there is none.
    if (!modelReady && m_pSkinCob == nullptr) {
        return;
    }
    uint8 tint[4];
    GetTeamTint(m_pOwner != nullptr ? m_pOwner->m_nTeam : -1, (m_objectFlags & SHIPFLAG_INVULNERABLE) != 0, tint);

    if (!modelReady) {
        DrawComponentedObject(subView, *m_pSkinCob, m_group, tint);
        return;
    }
    const zadMatrix world = GetDrawMatrix();
    const zadVec3 origin(world.m[3][0], world.m[3][1], world.m[3][2]);
    zadModelDrawRecord* record = Model_AddDrawRecord(subView, model, world, m_mPrevDrawWorld, m_group, origin);
    for (int32 i = 0; i < 4; ++i) {
        // Bytes become fractions of one, so a tint of 64 adds about 0.25.
        record->m_fAdditiveColor[i] = float(tint[i]) / 255.0f;
    }
    const float opacity = GetOpacity();
    // At exactly 1 the record stays opaque; otherwise it is flagged translucent and its alpha is
    // scaled.
    if (opacity != 1.0f) {
        record->m_dwFlags |= zadModelDrawRecord::kFlagTranslucent;
        record->m_fAmbientColor[3] *= opacity;
    }
}

void zadPuppet::AnimateSkinModel()
{
    zadCorvathMXRenderResource* model = m_skinModel.Get();
    if (model != nullptr && model->IsReady() && !IsLocal() && !IsHidden() && m_iDeathState == DEATHSTATE_FLYING &&
        (model->m_dwFlags & zadCorvathMXRenderResource::kFlagNoEffects) == 0) {
        model->UpdateSpotFx(this, m_rotation, m_origin);
    }
    if (m_pSkinCob == nullptr) {
        return;
    }
    // The time advances by one per call and wraps at the animation's length: with length 30, 29
    // becomes 30 and then 0. A length of zero skips the wrap, as fmod by zero gives NaN.
    m_fCobTime += 1.0f;
    if (m_pSkinCob->m_fLength > 0.0f) {
        m_fCobTime = std::fmod(m_fCobTime, m_pSkinCob->m_fLength);
    }
    const zadVec3 centre = (m_bounds.min + m_bounds.max) * 0.5f;
    m_pSkinCob->Animate(m_origin, m_fCobTime, m_group, centre);
}
