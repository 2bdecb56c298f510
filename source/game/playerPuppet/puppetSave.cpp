// The player ship in a save game. After the zadCorvathObject blocks:
//
//   flags (int32), player start (int16), yaw/pitch/roll rates (3 floats), bank, bob phase,
//   speed, bob amount, boost zoom, camera (matrix), death-camera angle, death time, spawn hold,
//   invulnerable time, fire glow, death state (int32), shake time, strength and delay, stealth
//   time, incoming delay, pickup delay, COB time, the skin's name, the handling's name, three
//   kick springs (nested, 6 floats each), the owner's local number, the skin model's file name
//   ("-" for none) and, with a model, its state (one nested block).
//
// A save is outside input: an unknown skin falls back to the default one and an unknown handling
// to the skin's, with warnings; a damaged kick spring, an owner that is no local player, a model
// name that leaves its folder, a damaged model state or a float that is no finite number refuse
// the archive.
#include "game/playerPuppet/puppet.h"

#include "core/archive.h"
#include "core/cvar.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/model/corvathCOB.h"
#include "game/model/corvathMX.h"
#include "game/player/player.h"
#include "game/player/playerCmd.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"

#include <cstring>

namespace {

// A skin usable as the ship's: defined, with its handling; resolved as SetSkin does.
zadCorvathPlayerSkinInfo* PuppetSave_Skin(const char* name)
{
    zadCorvathPlayerSkinInfo* skin = zadCorvathPlayerSkinDefinition::Find(name);
    if (skin == nullptr) {
        return nullptr;
    }
    if (!skin->bResolved) {
        skin->bikeModInfo = zadBikeModDefinition::Find(skin->bikeMod.c_str());
        skin->bikeModInWaterInfo = zadBikeModDefinition::Find(skin->bikeModInWater.c_str());
        skin->bResolved = true;
    }
    return skin->bikeModInfo != nullptr ? skin : nullptr;
}

zadStr PuppetSave_Lower(const zadStr& text)
{
    zadStr lower;
    for (const char* c = text.c_str(); *c != '\0'; ++c) {
        lower += zadStr::Format("%c", *c >= 'A' && *c <= 'Z' ? char(*c - 'A' + 'a') : *c);
    }
    return lower;
}

} // namespace

void zadPuppet::SaveKickSpring(zadArchive& archive, const zadPuppetKickSpring& spring)
{
    zadArchive nested;
    nested.Create();
    nested << spring.m_fAngle << spring.m_fImpulse << spring.m_fOutput << spring.m_fDamping << spring.m_fImpulseDiv
           << spring.m_fFollowDiv;
    archive << nested;
}

bool zadPuppet::LoadKickSpring(zadArchive& archive, zadPuppetKickSpring& spring)
{
    zadArchive nested;
    archive.ReadAttached(nested);
    zadPuppetKickSpring read;
    nested.ReadFinite(read.m_fAngle, "zadPuppet::Load: a kick spring's angle")
        .ReadFinite(read.m_fImpulse, "zadPuppet::Load: a kick spring's impulse")
        .ReadFinite(read.m_fOutput, "zadPuppet::Load: a kick spring's output")
        .ReadFinite(read.m_fDamping, "zadPuppet::Load: a kick spring's damping")
        .ReadFinite(read.m_fImpulseDiv, "zadPuppet::Load: a kick spring's impulse divisor")
        .ReadFinite(read.m_fFollowDiv, "zadPuppet::Load: a kick spring's follow divisor");
    if (archive.HasFailed() || nested.HasFailed()) {
        return false;
    }
    spring = read;
    return true;
}

void zadPuppet::Save(zadArchive& archive)
{
    zadCorvathObject::Save(archive);
    archive << m_dwPuppetFlags << m_nPlayerStart << zadVec3(m_fYawRate, m_fPitchRate, m_fRollRate);
    archive << m_fBank << m_fBobPhase << m_fSpeed << m_fBobAmount << m_fBoostZoom << m_mCamera;
    archive << m_fDeathCamAngle << m_fDeathTime << m_fSpawnHold << m_fInvulnerableTime << m_fFireGlow << m_iDeathState;
    archive << m_fShakeTime << m_fShakeStrength << m_fShakeDelay << m_fStealthTime << m_fIncomingDelay
            << m_fPickupDelay;
    archive << m_fCobTime;
    archive << (m_pSkin != nullptr ? m_pSkin->name : zadStr());
    archive << (m_pHandling != nullptr ? m_pHandling->name : zadStr());
    for (const zadPuppetKickSpring& spring : m_kick) {
        SaveKickSpring(archive, spring);
    }
    archive << int32(m_pOwner != nullptr ? GameInstance().GetLocalPlayerNum(m_pOwner) : -1);
    if (m_skinModel) {
        archive << m_skinModel->m_sFileName;
        m_skinModel->SaveState(archive);
    } else if (m_pSkinCob != nullptr) {
        archive << m_pSkinCob->m_sFileName;
        m_pSkinCob->SaveState(archive);
    } else {
        archive << "-";
    }
}

void zadPuppet::Load(zadArchive& archive)
{
    ForgetRest();
    zadCorvathObject::Load(archive);
    uint32 flags = 0;
    int16 start = -1;
    zadVec3 rates;
    float values[5] = {};
    zadMatrix camera;
    float death[5] = {};
    int32 deathState = 0;
    float timers[6] = {};
    float cobTime = 0.0f;
    zadStr skinName;
    zadStr handlingName;
    archive >> flags >> start;
    archive.ReadFinite(rates, "zadPuppet::Load: ship %u: the turn rates", m_objectID);
    const char* const valueNames[] = {"bank", "bob phase", "speed", "bob amount", "boost zoom"};
    for (int32 i = 0; i < 5; ++i) {
        archive.ReadFinite(values[i], "zadPuppet::Load: ship %u: the %s", m_objectID, valueNames[i]);
    }
    archive.ReadFinite(camera, "zadPuppet::Load: ship %u: the camera", m_objectID);
    const char* const deathNames[] = {"death-camera angle", "death time", "spawn hold", "invulnerable time",
                                      "fire glow"};
    for (int32 i = 0; i < 5; ++i) {
        archive.ReadFinite(death[i], "zadPuppet::Load: ship %u: the %s", m_objectID, deathNames[i]);
    }
    archive >> deathState;
    const char* const timerNames[] = {"shake time",   "shake strength", "shake delay",
                                      "stealth time", "incoming delay", "pickup delay"};
    for (int32 i = 0; i < 6; ++i) {
        archive.ReadFinite(timers[i], "zadPuppet::Load: ship %u: the %s", m_objectID, timerNames[i]);
    }
    archive.ReadFinite(cobTime, "zadPuppet::Load: ship %u: the COB time", m_objectID);
    archive >> skinName >> handlingName;
    if (archive.HasFailed()) {
        return;
    }
    zadPuppetKickSpring springs[3];
    for (int32 i = 0; i < 3; ++i) {
        if (!LoadKickSpring(archive, springs[i])) {
            archive.Refuse("zadPuppet::Load: ship %u: kick spring %d is damaged\n", m_objectID, int(i));
            return;
        }
    }
    int32 local = -1;
    zadStr modelName;
    archive >> local >> modelName;
    if (archive.HasFailed()) {
        return;
    }
    zadPlayer* owner = local >= 0 && local < MAX_LOCALPLAYERS ? GameInstance().GetLocalPlayer(local) : nullptr;
    if (owner == nullptr) {
        archive.Refuse("zadPuppet::Load: ship %u: the owner %d is not a local player\n", m_objectID, int(local));
        return;
    }
    if (deathState < DEATHSTATE_FLYING || deathState > DEATHSTATE_GAMEOVER) {
        archive.Refuse("zadPuppet::Load: ship %u: the death state %d is out of range\n", m_objectID, int(deathState));
        return;
    }
    const bool hasModel = std::strcmp(modelName.c_str(), "-") != 0;
    const zadStr lower = PuppetSave_Lower(modelName);
    const bool mx = hasModel && lower.IndexOf(".mx") >= 0;
    const bool cob = hasModel && !mx && lower.IndexOf(".cob") >= 0;
    if (hasModel && !Model_IsSafeName(modelName.c_str())) {
        archive.Refuse("zadPuppet::Load: ship %u: the model name \"%s\" leaves its folder\n", m_objectID,
                       modelName.c_str());
        return;
    }
    zadArchive modelState;
    if (mx || cob) {
        archive >> modelState;
        if (archive.HasFailed()) {
            return;
        }
    }

    // Skin and handling: unknown names fall back as SetSkin does.
    const zadCorvathPlayerSkinInfo* skin = PuppetSave_Skin(skinName.c_str());
    if (skin == nullptr) {
        zadPlatform::cApp->Warning("zadPuppet::Load: Skin '%s' not found; using '%s'\n", skinName.c_str(),
                                   g_playerSkin.defaultValue);
        skin = PuppetSave_Skin(g_playerSkin.defaultValue);
    }
    const zadBikeModInfo* handling = zadBikeModDefinition::Find(handlingName.c_str());
    if (handling == nullptr && skin != nullptr) {
        zadPlatform::cApp->Warning("zadPuppet::Load: Handling '%s' not found; using the skin's\n",
                                   handlingName.c_str());
        handling = skin->bikeModInfo;
    }

    m_dwPuppetFlags = flags;
    m_nPlayerStart = start;
    m_fYawRate = rates.x;
    m_fPitchRate = rates.y;
    m_fRollRate = rates.z;
    m_fBank = values[0];
    m_fBobPhase = values[1];
    m_fSpeed = values[2];
    m_fBobAmount = values[3];
    m_fBoostZoom = values[4];
    m_mCamera = camera;
    m_fDeathCamAngle = death[0];
    m_fDeathTime = death[1];
    m_fSpawnHold = death[2];
    m_fInvulnerableTime = death[3];
    m_fFireGlow = death[4];
    m_iDeathState = deathState;
    m_fShakeTime = timers[0];
    m_fShakeStrength = timers[1];
    m_fShakeDelay = timers[2];
    m_fStealthTime = timers[3];
    m_fIncomingDelay = timers[4];
    m_fPickupDelay = timers[5];
    m_fCobTime = cobTime;
    m_pSkin = skin;
    m_pHandling = handling; // the auto-level factor in flight came with the object's blocks
    for (int32 i = 0; i < 3; ++i) {
        m_kick[i] = springs[i];
    }
    m_pOwner = owner;

    ReleaseSkinModel();
    if (mx) {
        m_skinModel.Assign(new zadCorvathMXRenderResource(modelName));
        m_skinModel->BeginInitResource();
        // The model is read before its saved state goes over it.
        zadRenderCommandList& commands = Render_GetCommandList();
        if (commands.IsRecording()) {
            commands.FlushCommands();
        }
        zadArchive outer;
        outer.Create();
        outer << modelState;
        if (!m_skinModel->LoadState(outer)) {
            archive.Refuse("zadPuppet::Load: ship %u: the model state is damaged\n", m_objectID);
        }
    } else if (cob) {
        m_pSkinCob = new zadCorvathComponentedObject();
        if (!m_pSkinCob->LoadFromFile(modelName, zadStr("models/"), this)) {
            m_pSkinCob->m_sFileName = modelName;
        }
        zadArchive outer;
        outer.Create();
        outer << modelState;
        if (!m_pSkinCob->LoadState(outer)) {
            archive.Refuse("zadPuppet::Load: ship %u: the model state is damaged\n", m_objectID);
        }
    }
}
