// The ship's damage, death and scatter, the flag modes' goal test and the damage message; the
// player's scatter of its inventory. See puppet.h and player.h.
#include "audio/audio.h"
#include "core/cvar.h"
#include "core/networkState.h"
#include "framework/assert.h"
#include "framework/dict.h"
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/pickupDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameObjectHelper.h"
#include "game/hudWidgets/corvathBikeComp.h"
#include "game/hudWidgets/corvathHudWidgetFlash.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathPickup.h"
#include "game/menu/menuManager.h"
#include "game/particles/particleManager.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "game/sfx/corvathSFX.h"
#include "math/scalarMath.h"
#include "network/packetBuffer.h"
#include "platform/platformApp.h"

#include <cmath>

namespace {

// Tested against the game instance's cheat flags in Scatter, where it makes the ship ignore a
// scatter hit entirely.
constexpr uint32 kDamageCheatGod = 0x2;
// The four team flag bits together: 0x100000, 0x200000, 0x400000 and 0x800000, as
// Puppet_TeamFlagBit makes them for teams 0 to 3.
constexpr uint32 kShipFlagAnyTeamFlag = 0xF00000;
// A cut-off, not a clamp: TakeDamage gives a hit with a force above this no impulse at all.
constexpr float kMaxImpulseForce = 64.0f;
// A force within the cut-off is clamped to this before it is divided by the damage.
constexpr float kMaxImpulse = 16.0f;
// Both limits are inclusive and compared with the value left after the hit.
constexpr float kShieldWarning = 10.0f;
constexpr float kHullWarning = 64.0f;
constexpr int32 kBikeCompCue = 153;
constexpr int32 kMaxScatterPickups = 10;
// Full shield and hull of a ship that has neither a resolved skin nor a current handling.
constexpr float kDefaultMaximum = 128.0f;

enum : int32 {
    kSoundHit = 66,
    kSoundScatter = 161,
    kSoundHitAcknowledge = 1159,
    kVoiceHit = 6,
    kVoiceDeath = 7,
};

constexpr uint8 kFlashShield[4] = {64, 64, 255, 224};
constexpr uint8 kFlashHull[4] = {255, 64, 64, 224};
constexpr uint8 kDamageRed[4] = {255, 0, 0, 255};
constexpr uint8 kDamageYellow[4] = {255, 255, 0, 255};
constexpr uint8 kDamageWhite[4] = {255, 255, 255, 255};

constexpr const char* kTeamFlagClasses[MAX_TEAMS] = {"zadCorvathFlagRedPickup", "zadCorvathFlagGreenPickup",
                                                     "zadCorvathFlagBluePickup", "zadCorvathFlagYellowPickup"};

// True in single player and on the host. A joined client gets false and changes shield and hull
// only through the host's damage message.
bool DamageIsAuthoritative()
{
    const int32 net = zad::cNetworkState->GetState();
    return net == NETSTATE_NONE || net == NETSTATE_HOSTING;
}

// Differs from DamageIsAuthoritative at both ends: a game without a network is excluded, a joined
// client is included.
bool IsNetworkGame()
{
    const int32 net = zad::cNetworkState->GetState();
    return net == NETSTATE_HOSTING || net == NETSTATE_JOINED;
}

// The audio device is open and the bike computer's voice is on: warnings are spoken, not shown.
bool BikeCompSpeaks()
{
    return zad::cAudio != nullptr && zad::cAudio->m_bInitialized && zadGame::cBikeComp->IsEnabled();
}

bool IsLocalPlayer(const zadPlayer* player)
{
    return player != nullptr && GameInstance().IsLocalPlayer(player);
}

// Into [-pi, pi]; a value that is not finite becomes 0.
float DamageWrapAngle(float a)
{
    // Tested first because the remainder of an infinity or a NaN is a NaN, which would stay in
    // every angle later added to it.
    if (!std::isfinite(a)) {
        return 0.0f;
    }
    // std::remainder rounds to the nearest whole turn, so the result is signed: 3.5 becomes 3.5 -
    // 6.2832 = -2.7832, where fmod would leave 3.5.
    return float(std::remainder(double(a), 2.0 * double(zadMath::PI)));
}

// God mode, and the invulnerability mark against everything but the ship's own damage.
bool IsProtectedFrom(const zadPuppet& ship, const zadCorvathObject* instigator)
{
    // God mode is tested first because it also covers the ship's own damage. The mark does not,
    // but it does cover a null instigator, which is never equal to the ship.
    if ((ship.m_dwPuppetFlags & PSF_INVULNERABLE) != 0) {
        return true;
    }
    return (ship.m_objectFlags & SHIPFLAG_INVULNERABLE) != 0 && instigator != &ship;
}

// The text of key with "$team$" replaced by the translated name of team.
zadStr TeamText(const char* key, int32 team)
{
    zadDict args;
    const zadStr name = zadTranslation::Translate(zadCorvathGame::GetTeamName(team));
    args.Set("$team$", name.c_str());
    zadStr text;
    zadGame::cTranslation->TranslateWithDict(text, key, args);
    return text;
}

// A team scored points: the message to everyone, the score, the scores to the clients and the
// point limit.
void ScoreTeam(zadPlayer& owner, int32 team, int32 points)
{
    ShowTopMessageToAll(TeamText("$TEAM_SCORED", team).c_str(), kDamageRed);
    zadGameMode* mode = GameInstance().GetGameModeObject();
    if (mode == nullptr) {
        return;
    }
    // Rejects a team number before it is used as an index into teamScores.
    if (!GameMode_IsTeam(team)) {
        return;
    }
    teamScores[team] += points;
    if (DamageIsAuthoritative()) {
        zadGame::cNetworkMessages->SendTeamScores();
    }
    // A limit of 0 or less means no point limit. The score is compared with >=, since one capture
    // can add several points and step over the limit: 4 + 2 passes a limit of 5.
    const int32 limit = sv_pointlimit.GetInt();
    if (limit > 0 && teamScores[team] >= limit) {
        mode->EndGame(owner.m_nId);
    }
}

// Walks the circular object list once, with the head as its end mark. Removed objects are skipped,
// and the first match ends the search: it is returned as a zadCorvathObject, or as null when it is
// of another kind.
zadCorvathObject* FindNetObject(int32 netId)
{
    zadLinkList<zadGameObject>* head = zadGame::cObjectHelper->GetObjectList();
    if (head == nullptr || netId < 0) {
        return nullptr;
    }
    for (zadLinkList<zadGameObject>* n = head->Next(); n != head; n = n->Next()) {
        zadGameObject* object = n->Owner();
        if (object != nullptr && !object->m_bRemoved && object->m_netID == netId) {
            return zadObject::Cast<zadCorvathObject>(object);
        }
    }
    return nullptr;
}

} // namespace

// ---- full values -----------------------------------------------------------------------------------------------

namespace {
// The handling the full values come from: the skin's land handling (also while the ship is in
// water); a ship without a resolved skin keeps its current handling, if any.
const zadBikeModInfo* FullValueHandling(const zadPuppet& ship)
{
    // The skin's handling is used only once bResolved is set. The ship's current handling is
    // merely the fallback, because it can be the in-water one, whose start values would change the
    // maxima whenever the ship dives.
    if (ship.m_pSkin != nullptr && ship.m_pSkin->bResolved && ship.m_pSkin->bikeModInfo != nullptr) {
        return ship.m_pSkin->bikeModInfo;
    }
    return ship.m_pHandling;
}
} // namespace

float zadPuppet::GetMaxShield() const
{
    const zadBikeModInfo* handling = FullValueHandling(*this);
    return handling != nullptr ? handling->startShield : kDefaultMaximum;
}

float zadPuppet::GetMaxHull() const
{
    const zadBikeModInfo* handling = FullValueHandling(*this);
    return handling != nullptr ? handling->startHull : kDefaultMaximum;
}

// ---- damage ------------------------------------------------------------------------------------------------------

void zadPuppet::TakeDamage(zadCorvathObject* instigator, float damage, const zadVec3& point, const zadVec3& direction,
                           float force)
{
    // Works out the results of a hit in local copies and leaves storing and feedback to
    // ApplyDamage. A client stops here and reaches ApplyDamage through Puppet_DoDamageMessage
    // instead, with the host's numbers.
    if (!DamageIsAuthoritative()) {
        return;
    }
    zadGameMode* mode = GameInstance().GetGameModeObject();
    if (mode != nullptr && mode->IsTeamGame()) {
        // The cast yields null for anything that is not a ship, so enemies and a null instigator
        // pass this test and go on to do damage.
        const zadPuppet* shooter = zadObject::Cast<zadPuppet>(instigator);
        if (shooter != nullptr && shooter->m_pOwner != nullptr && m_pOwner != nullptr &&
            shooter->m_pOwner->m_nTeam == m_pOwner->m_nTeam) {
            return;
        }
    }
    float impulse = 0.0f;
    const bool hasDirection = direction.x != 0.0f || direction.y != 0.0f || direction.z != 0.0f;
    if (hasDirection && force > 0.0f && force <= kMaxImpulseForce) {
        // Heavier damage pushes less, and the divisor never drops below 1, so weak or zero damage
        // neither amplifies the push nor divides by zero. Force 40 with damage 4 gives 16 / 4 = 4;
        // force 8 with damage 0.5 gives 8 / 1 = 8.
        impulse = (force < kMaxImpulse ? force : kMaxImpulse) / (damage > 1.0f ? damage : 1.0f);
    }
    if ((m_dwPuppetFlags & PSF_KILLED) != 0) {
        return;
    }
    float amount = damage;
    float shield = m_shield;
    float hull = m_hull;
    if (IsProtectedFrom(*this, instigator)) {
        // The hit is still passed on with amount 0, so a protected ship keeps the push from the
        // impulse worked out above.
        amount = 0.0f;
    } else {
        // Scaled before the shield and hull arithmetic, so the kick and the message to the clients
        // carry the scaled amount as well.
        if (zadObject::Cast<zadCorvathEnemy>(instigator) != nullptr) {
            amount *= zadCorvathGame::GetPlayerDamageScale();
        }
        // Damage beyond the shield is lost rather than passed to the hull: shield 5 and amount 20
        // leave shield 0 and the hull untouched. Only the next hit reaches the hull.
        if (shield > 0.0f) {
            shield = shield - amount > 0.0f ? shield - amount : 0.0f;
        } else {
            hull = hull - amount > 0.0f ? hull - amount : 0.0f;
            if ((m_dwPuppetFlags & PSF_HULL_KEPT) != 0 && hull <= 0.0f) {
                hull = 1.0f;
            }
        }
    }
    ApplyDamage(instigator, amount, shield, hull, direction, impulse);
}

void zadPuppet::ApplyDamage(zadCorvathObject* instigator, float amount, float newShield, float newHull,
                            const zadVec3& direction, float impulse)
{
    // Shared by the host, coming from TakeDamage, and by a client handling the damage message.
    // newShield and newHull are final values and are not recomputed; amount serves only the kick
    // and the outgoing message. With the impulse limited to 16 by TakeDamage, the push is at most
    // 4 times the direction vector.
    if (impulse > 0.0f) {
        m_velocity += direction * (impulse * 0.25f);
    }
    Kick(direction, amount);
    // Push and kick come before this test, so a protected ship still feels the hit. Everything
    // after it, including the message to the clients, is skipped.
    if (IsProtectedFrom(*this, instigator)) {
        return;
    }
    zadPlayer* owner = m_pOwner;
    if (instigator != nullptr) {
        // One hit in ten plays the pilot's voice in place of the impact sound. The other nine play
        // the impact sound unless the pickup delay of a scatter is running. A hit without an
        // instigator is silent.
        if (zadMath::Temper(zadMath::StepSeed()) % 10 == 0) {
            if (owner != nullptr) {
                owner->m_voice.PlayForPuppet(this, kVoiceHit);
            }
        } else if (m_fPickupDelay <= 0.0f) {
            PlaySound(kSoundHit, false, -1.0f);
        }
    }
    if (owner != nullptr) {
        const zadHudFlashLock flash = LockHudFlash(owner->m_hudFlash);
        if (flash.m_pWidget != nullptr) {
            // m_shield still holds the value from before the hit, so the colour shows what
            // absorbed it. Storing the new values first would turn the hit that breaks the shield
            // into a hull flash.
            flash.m_pWidget->Start(m_shield > 0.0f ? kFlashShield : kFlashHull);
        }
    }
    m_hull = newHull;
    m_shield = newShield;

    const char* code = nullptr;
    const char* text = nullptr;
    bool shieldWarning = false;
    // The message flag is set with the warning, so further hits at a low value stay quiet while
    // the flag remains set.
    if ((m_dwPuppetFlags & PSF_SHIELDMSG) == 0 && m_shield <= kShieldWarning) {
        m_dwPuppetFlags |= PSF_SHIELDMSG;
        code = "SC";
        text = "$SHIELD_CRITICAL";
        shieldWarning = true;
    }
    // When one hit trips both limits, this replaces the shield's code and text: one warning is
    // given, the hull's, and both flags are set.
    if ((m_dwPuppetFlags & PSF_HULLMSG) == 0 && m_hull <= kHullWarning) {
        m_dwPuppetFlags |= PSF_HULLMSG;
        code = "HC";
        text = "$HULL_CRITICAL";
    }
    if (code != nullptr && owner != nullptr) {
        if (BikeCompSpeaks()) {
            const int32 local = GameInstance().GetLocalPlayerNum(owner);
            // The cast truncates towards zero, so everything between -1 and 1 becomes 0. That is 2
            // of the 8 units of the range, about one warning in four.
            if (shieldWarning && int32(zadMath::SysRandFloat(-4.0f, 4.0f)) == 0) {
                zadGame::cBikeComp->SpeakWithPilotReply(local, code, kBikeCompCue);
            } else {
                zadGame::cBikeComp->Speak(local, code);
            }
        } else if (owner->m_state == PLAYERSTATE_ACTIVE) {
            owner->ShowTopMessage(text, kDamageRed, kTopMessageTics);
        }
    }

    // Runs after the new hull is stored. On a client this is also what starts the death, when the
    // host's message brings a hull of 0 or less.
    if (m_hull <= 0.0f && (m_dwPuppetFlags & PSF_KILLED) == 0) {
        Kill(instigator);
    }
    // Tells a shooter on this machine that the shot hit another ship. The cast leaves out
    // instigators that are not ships, and a ship's own damage is excluded before it.
    if (IsNetworkGame() && g_netdamagesound.GetBool() && instigator != this) {
        const zadPuppet* shooter = zadObject::Cast<zadPuppet>(instigator);
        if (shooter != nullptr && IsLocalPlayer(shooter->m_pOwner)) {
            const zadVec3 nowhere(0.0f, 0.0f, 0.0f);
            zadGame::cSFX->PlaySound(kSoundHitAcknowledge, 1.0f, nullptr, &nowhere, 0, -1.0f);
        }
    }
    // Sent last, so the message carries the stored shield and hull. Only the authority sends, so a
    // client applying a received message does not send it again.
    if (DamageIsAuthoritative() && owner != nullptr) {
        zadGame::cNetworkMessages->SendPuppetDamage(owner, instigator, amount, m_shield, m_hull, direction, impulse);
    }
}

// ---- death ----------------------------------------------------------------------------------------------------------

void zadPuppet::Kill(zadCorvathObject* killer)
{
    // Keeps a second fatal hit from being scored again or restarting the spin.
    if ((m_dwPuppetFlags & PSF_KILLED) != 0) {
        return;
    }
    m_iDeathState = DEATHSTATE_SPINNING;
    m_dwPuppetFlags |= PSF_KILLED;
    // DeathSpin counts its 120 tics from here.
    m_fDeathTime = 0.0f;
    m_move = zadVec3(0.0f, 0.0f, 0.0f);
    m_thrust = zadVec3(0.0f, 0.0f, 0.0f);
    zadGameInstance& game = GameInstance();
    zadPlayer* owner = m_pOwner;
    if (owner != nullptr) {
        owner->m_voice.Stop();
        if (killer == this && IsLocalPlayer(owner)) {
            zadGame::cBikeComp->Speak(game.GetLocalPlayerNum(owner), "DY");
        }
        owner->m_voice.PlayForPuppet(this, kVoiceDeath);
    }
    // The mode handles the kill before the callout entry below is written, so that entry takes the
    // shooter's score as it stands afterwards.
    if (zadGameMode* mode = game.GetGameModeObject()) {
        mode->OnPlayerKilled(owner, killer);
    }
    if (game.m_gameMode != GAMEMODE_SINGLEPLAYER) {
        zadPuppet* shooter = zadObject::Cast<zadPuppet>(killer);
        if (shooter != nullptr && shooter->m_pOwner != nullptr) {
            zadPuppetCallouts& ring = shooter->m_callouts;
            // A ring of eight: after entry 7 the index wraps to 0 and the oldest kill is
            // overwritten. The mask also keeps a stray index within the arrays.
            const int32 i = ring.m_nRing & 7;
            ring.m_nKillScores[i] = shooter->m_pOwner->m_nScore;
            ring.m_nKillTics[i] = game.m_tickCount;
            ring.m_nRing = (i + 1) & 7;
        }
        zadCorvathGame::Obituary(shooter != nullptr ? shooter->m_pOwner : nullptr, owner);
    }
    SyncShipFlags();
}

void zadPuppet::DeathSpin(zadPlayer& owner)
{
    if (m_pHandling == nullptr) {
        return;
    }
    UpdateDeathCamera(owner);
    // The three spin rates are fractions of the handling's turn limit, so an agile ship tumbles
    // faster than a heavy one.
    const float t = m_pHandling->turn.maxSpeed;
    Rotate(t * 0.03f, t * 0.02f, t * 0.04f);
    // A gradual slowdown: over the 120 tics of the spin the velocity is divided by 1.025 to the
    // power 120, about 19, leaving some 5 % of it when the ship explodes.
    m_velocity.x /= 1.025f;
    m_velocity.y /= 1.025f;
    m_velocity.z /= 1.025f;
    m_fDeathTime += 1.0f;
    if (m_fDeathTime >= float(kDeathSpinTics)) {
        Explode();
        // The same counter then times the wait, so it has to start again from 0 for DeathWait to
        // run its full 250 tics.
        m_fDeathTime = 0.0f;
    }
}

void zadPuppet::Explode()
{
    ZAD_ASSERT_MSG(m_pSkin != nullptr, "m_pSkin");
    if (m_pSkin == nullptr) {
        return;
    }
    m_actorFlags |= kActorFlagHidden;
    m_iDeathState = DEATHSTATE_EXPLODED;
    // The inventory is thrown out while the orbitals still exist, because ScatterPickups turns
    // them into pickups. Clearing them afterwards removes those left over by its limit, and all of
    // them on a client, where ScatterPickups does nothing.
    if (m_pOwner != nullptr) {
        m_pOwner->ScatterPickups();
    }
    if (m_pOwner != nullptr) {
        m_pOwner->m_cOrbitals.Clear(); // each orbital removes its orbiting object
    }
    m_velocity = zadVec3(0.0f, 0.0f, 0.0f);
    m_move = zadVec3(0.0f, 0.0f, 0.0f);
    m_thrust = zadVec3(0.0f, 0.0f, 0.0f);
    if (m_pSkin->deathExplosionParticle.Length() != 0) {
        const zadVec3 zero(0.0f, 0.0f, 0.0f);
        zadGame::cParticles->Spawn(m_pSkin->deathExplosionParticle, this, zero, m_origin, m_orientation, m_group,
                                   nullptr, -1, 0, kDamageWhite, 0);
    }
}

void zadPuppet::DeathWait(zadPlayer& owner)
{
    m_fDeathTime += 1.0f;
    // For the first 249 tics, nearly five seconds, only the camera runs and the pilot's actions
    // are ignored.
    if (m_fDeathTime < float(kDeathWaitTics)) {
        UpdateDeathCamera(owner);
        return;
    }
    if (m_iDeathState == DEATHSTATE_EXPLODED) {
        m_iDeathState = DEATHSTATE_WAITING;
    }
    // Tested in the same tic that enters the waiting state, so an action already held when the
    // wait ends respawns the ship at once.
    if (owner.m_cmd.m_wActions != 0) {
        m_iDeathState = DEATHSTATE_RESPAWN;
    }
}

void zadPuppet::UpdateDeathCamera(zadPlayer& owner)
{
    m_dwPuppetFlags |= PSF_DEATHCAM;
    // Both the look input and the sum are wrapped. An input that is not finite counts as 0, so it
    // cannot spoil the angle kept from tic to tic.
    m_fDeathCamAngle = DamageWrapAngle(m_fDeathCamAngle + DamageWrapAngle(owner.m_cmd.m_fLookX));
    const float a = m_fDeathCamAngle;
    // The height is fixed at 375 as well, so the camera looks down at 45 degrees. At angle 0 the
    // offset is (0, -375, 375), which is about 530 units from the wreck in a straight line.
    const zadVec3 wanted =
        m_origin + zadVec3(-std::sin(a) * kDeathCamDistance, -std::cos(a) * kDeathCamDistance, kDeathCamDistance);
    zadVec3 camera = wanted;
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    // The sign is tested before the cast, since a negative group would become a huge unsigned
    // number. The result also covers a null level, so the code after it can use level freely.
    const bool validGroup = level != nullptr && m_group >= 0 && uint32(m_group) < level->GroupCount();
    if (validGroup) {
        zadCorvathTraceResult trace;
        if (zadCorvathCollision::TraceLine(trace, m_origin, wanted, m_group, this,
                                           zadCorvathCollision::kTraceBGObjectsOnly, nullptr)) {
            camera = trace.m_hitPoint;
        }
    }
    zadVec3 look = m_origin - camera;
    if (look.UnitSq() > 0.0f) {
        look.Normalize();
    } else {
        // With the camera exactly on the ship there is no direction to normalise. This is the
        // direction from the unobstructed camera place to the ship, so the view keeps its angle.
        look = zadVec3(std::sin(a), std::cos(a), -1.0f).Normalize();
    }
    m_mCamera.FromDirection(look);
    m_vCameraOrigin = camera;

    // The ship's group is the answer unless a better one is found. The group reached by following
    // the move is tried first, and only if the camera is not inside it are all groups searched,
    // the first one containing the camera winning.
    m_nCameraGroup = m_group;
    if (!validGroup) {
        return;
    }
    const int32 group = zadCorvathCollision::GroupAfterMove(m_origin, camera, m_group);
    if (group >= 0 && uint32(group) < level->GroupCount() && level->PointInGroup(camera, uint32(group))) {
        m_nCameraGroup = group;
        return;
    }
    for (uint32 g = 0; g < level->GroupCount(); ++g) {
        if (level->PointInGroup(camera, g)) {
            m_nCameraGroup = int32(g);
            return;
        }
    }
}

// ---- scatter
// ----------------------------------------------------------------------------------------------------------

void zadPuppet::Scatter()
{
    zadGameInstance& game = GameInstance();
    if ((game.m_cheatFlags & kDamageCheatGod) != 0) {
        return;
    }
    if (DamageIsAuthoritative()) {
        zadGame::cNetworkMessages->SendScatter(this);
    }
    PlaySound(kSoundScatter, false, -1.0f);
    // Has to come before m_fPickupDelay is set at the end. ScatterPickups reads the delay to tell
    // whether an earlier scatter is still running, and setting it first would make a first scatter
    // throw out a shield pickup too.
    if (m_pOwner != nullptr) {
        m_pOwner->ScatterPickups();
    }
    zadVec3 direction(0.0f, 0.0f, 0.0f);
    direction.Randomize(1.0f);
    // f runs from 0 to 0.9999 and blends the kick strength from 500 down to about 200: f = 0.25
    // gives 375 + 50 = 425.
    const float f = float(zadMath::Fold15(zadMath::StepSeed()) % 10000) * 0.0001f;
    Kick(direction, (1.0f - f) * 500.0f + f * 200.0f);
    if (m_pOwner != nullptr) {
        if (BikeCompSpeaks()) {
            zadGame::cBikeComp->Speak(game.GetLocalPlayerNum(m_pOwner), "SI");
        } else if (m_pOwner->m_state == PLAYERSTATE_ACTIVE) {
            m_pOwner->ShowTopMessage("$YOUVE_BEEN_SCATTERED", kDamageYellow, kTopMessageTics);
        }
    }
    m_fPickupDelay = kScatterPickupDelay;
}

zadCorvathPickup* zadPlayer::SpawnScatterPickup(zadPickupInfo* info, bool limitedLife)
{
    zadPuppet* ship = GetPuppet();
    // Returns null without spawning on a client, without a definition or without a ship.
    // ScatterPickups still counts such an item, so its limit does not depend on the spawn
    // succeeding.
    if (!DamageIsAuthoritative() || info == nullptr || ship == nullptr) {
        return nullptr;
    }
    const zadRuntimeClass* cls = zadRuntimeClass::Find(info->className.c_str());
    if (cls == nullptr) {
        return nullptr;
    }
    zadVec3 direction(0.0f, 0.0f, 0.0f);
    direction.Randomize(1.0f);
    direction.Normalize();
    const float d = float(zadMath::Fold15(zadMath::StepSeed()) % 10000) * 0.0001f;
    // Between 30 and about 15: d = 0.5 gives (10 + 5) * 1.5 = 22.5.
    const float speed = ((1.0f - d) * 20.0f + d * 10.0f) * 1.5f;
    // Stays -1 in single player and for callers that do not want a limited life; otherwise it is a
    // random value from 0 to 1200.
    float lifeTime = -1.0f;
    if (limitedLife && GameInstance().m_gameMode != GAMEMODE_SINGLEPLAYER) {
        lifeTime = zadMath::RandRange(-600.0f, 600.0f) + 600.0f;
    }
    return zadCorvathPickup::CreatePickup(cls, info, ship->m_origin, ship->m_group, direction, speed, false, lifeTime,
                                          nullptr);
}

void zadPlayer::ScatterPickups()
{
    // Throws out the inventory in order of priority, with n counting against a shared limit of 10.
    // The golden pod, the bounty and the chase flag come first and are not held back by the limit.
    // What does not fit is either kept, as weapons and orbitals are, or lost, as nitro, stealth
    // and the invulnerability power-up are.
    zadPuppet* ship = GetPuppet();
    if (!DamageIsAuthoritative() || ship == nullptr) {
        return;
    }
    const bool keepTimers = sv_keepPowerupDropTimers.GetBool();
    auto byClass = [](const char* className) { return zadPickupInfoDefinition::FindByClass(zadStr(className)); };
    int32 n = 0;

    // Golden power pod: thrown out and ended, unless golden pods may not be dropped.
    if ((ship->m_objectFlags & SHIPFLAG_GOLDENPOWERPOD) != 0 && m_fGoldenPodTime > 0.0f &&
        sv_canDropGoldenPowerPods.GetBool()) {
        if (zadPickupInfo* info = byClass("zadCorvathGoldenPowerPodPickup")) {
            ++n;
            zadCorvathPickup* pickup = SpawnScatterPickup(info, true);
            if (pickup != nullptr && keepTimers) {
                // At least 1, so a pod thrown in its last moment still has some duration.
                pickup->m_fDuration = m_fGoldenPodTime > 1.0f ? m_fGoldenPodTime : 1.0f;
            }
        }
        // With one tic left, the pod's own tic does the ending, so the clean-up stays in one
        // place.
        m_fGoldenPodTime = 1.0f;
        TickGoldenPowerPod();
    }
    // The bounty and the flag of the flag chase: 30 tics on the field.
    const struct {
        uint32 bit;
        const char* className;
    } carried[2] = {{kShipFlagBounty, "zadCorvathBountyPickup"}, {kShipFlagFlagChase, "zadCorvathFlagPickup"}};
    for (const auto& c : carried) {
        if ((uint32(ship->m_objectFlags) & c.bit) == 0) {
            continue;
        }
        if (zadPickupInfo* info = byClass(c.className)) {
            ++n;
            if (zadCorvathPickup* pickup = SpawnScatterPickup(info, false)) {
                // Replaces the -1 that SpawnScatterPickup gives for an unlimited life.
                pickup->m_fLifeTime = 30.0f;
            }
        }
        ship->m_objectFlags &= ~int32(c.bit);
    }
    // Primary weapons other than the default ones.
    zadArray<int32> thrown;
    for (uint64 i = 0; i < m_primaryWeapons.Length() && n < kMaxScatterPickups; ++i) {
        const zadCorvathPrimaryWeapon& weapon = m_primaryWeapons[i];
        if (!weapon.m_bOwned || weapon.m_pDefinition == nullptr || weapon.m_pDefinition->bDefault) {
            continue;
        }
        // A weapon without a pickup definition is neither counted nor removed; the player keeps
        // it.
        if (zadPickupInfo* info = zadPickupInfoDefinition::FindPrimaryWeaponPickup(weapon.m_pDefinition->name)) {
            SpawnScatterPickup(info, true);
            ++n;
            thrown.Push(weapon.m_pDefinition->weaponID);
        }
    }
    // The removal waits for the end of the loop above, which holds a reference into
    // m_primaryWeapons and indexes it.
    for (uint32 i = 0; i < thrown.Length(); ++i) {
        RemovePrimaryWeapon(thrown[i]);
    }
    // Shield, from a wreck or from a ship scattered again while its pickup delay runs.
    const bool dead = !ship->m_bAlive || (ship->m_dwPuppetFlags & PSF_KILLED) != 0;
    if (n < kMaxScatterPickups && (dead || (ship->m_fPickupDelay > 0.0f && ship->m_shield > 0.0f))) {
        if (zadPickupInfo* info = byClass("zadCorvathShieldPickup")) {
            SpawnScatterPickup(info, true);
            ++n;
        }
    }
    // Secondary weapons with shots left.
    thrown.Clear();
    for (uint64 i = 0; i < m_secondaryWeapons.Length() && n < kMaxScatterPickups; ++i) {
        const zadCorvathSecondaryWeapon& weapon = m_secondaryWeapons[i];
        // A weapon without shots throws nothing and stays owned. One with shots gives a single
        // pickup, however many are left.
        if (!weapon.m_bOwned || weapon.m_pDefinition == nullptr || weapon.GetAmmo() <= 0) {
            continue;
        }
        if (zadPickupInfo* info = zadPickupInfoDefinition::FindSecondaryWeaponPickup(weapon.m_pDefinition->name)) {
            SpawnScatterPickup(info, true);
            ++n;
            thrown.Push(weapon.m_pDefinition->weaponID);
        }
    }
    for (uint32 i = 0; i < thrown.Length(); ++i) {
        RemoveSecondaryWeapon(thrown[i]);
    }
    // Power pods, one per power level.
    int32 pods = 0;
    if (zadPickupInfo* info = byClass("zadCorvathPowerPod")) {
        for (int32 level = 0; level < int32(m_byPowerLevel) && n < kMaxScatterPickups; ++level) {
            SpawnScatterPickup(info, true);
            ++n;
            ++pods;
        }
    }
    // The level falls by the pods thrown and is then held within 0 to 2. Level 3 with nine pickups
    // already out throws one pod and leaves 2; level 4 with the limit reached throws none and
    // still drops to 2.
    const int32 power = int32(m_byPowerLevel) - pods;
    m_byPowerLevel = uint8(power < 0 ? 0 : (power > 2 ? 2 : power));
    // Nitro, 50 a pickup; the gauge keeps what is left, 0 or below. A gauge beyond its 100 (a
    // damaged state) counts as 100, so the count stays bounded.
    float nitro = std::isfinite(m_fNitro) ? (m_fNitro < 100.0f ? m_fNitro : 100.0f) : 0.0f;
    zadPickupInfo* nitroInfo = byClass("zadCorvathNitroPickup");
    while (nitro > 0.0f) {
        // Subtracted whether or not a pickup is spawned, so the loop ends and the gauge empties
        // even at the limit. A gauge of 60 gives two pickups when there is room and ends at -40.
        nitro -= 50.0f;
        if (n < kMaxScatterPickups && nitroInfo != nullptr) {
            SpawnScatterPickup(nitroInfo, true);
            ++n;
        }
    }
    m_fNitro = nitro;
    // Stealth and invulnerability hand their time left on.
    if ((ship->m_objectFlags & SHIPFLAG_STEALTH) != 0) {
        if (n < kMaxScatterPickups) {
            if (zadPickupInfo* info = byClass("zadCorvathStealthPickup")) {
                zadCorvathPickup* pickup = SpawnScatterPickup(info, true);
                if (pickup != nullptr && keepTimers) {
                    pickup->m_fDuration = ship->m_fStealthTime > 1.0f ? ship->m_fStealthTime : 1.0f;
                }
                ++n;
            }
        }
        // The effect ends even when the limit left no room for its pickup.
        ship->m_objectFlags &= ~int32(SHIPFLAG_STEALTH);
        ship->m_fStealthTime = 0.0f;
    }
    // Both flags are needed: the mark alone, as a respawn gives it, is not a power-up, so it is
    // neither thrown out nor ended here.
    if ((ship->m_objectFlags & SHIPFLAG_INVULNERABLE) != 0 && (ship->m_dwPuppetFlags & PSF_INVULPOWERUP) != 0) {
        if (n < kMaxScatterPickups) {
            if (zadPickupInfo* info = byClass("zadCorvathInvulnerabilityPickup")) {
                zadCorvathPickup* pickup = SpawnScatterPickup(info, true);
                if (pickup != nullptr && keepTimers) {
                    pickup->m_fDuration = ship->m_fInvulnerableTime > 1.0f ? ship->m_fInvulnerableTime : 1.0f;
                }
                ++n;
            }
        }
        ship->m_objectFlags &= ~int32(SHIPFLAG_INVULNERABLE);
        ship->m_dwPuppetFlags &= ~uint32(PSF_INVULPOWERUP);
        ship->m_fInvulnerableTime = 0.0f;
    }
    // Orbitals: one pickup each while fewer than 10 were thrown; the thrown ones go from the end
    // (removing an orbital removes its orbiting object).
    uint32 orbitalsThrown = 0;
    for (uint32 i = 0; i < m_cOrbitals.Length() && n < kMaxScatterPickups; ++i) {
        if (zadPickupInfo* info = byClass("zadCorvathOrbitPulsarPickup")) {
            SpawnScatterPickup(info, true);
        }
        // Counted even without a pickup definition, so the orbital is removed all the same. With n
        // at 8 and three orbitals, two go and one stays.
        ++n;
        ++orbitalsThrown;
    }
    if (orbitalsThrown != 0) {
        for (; orbitalsThrown != 0 && m_cOrbitals.Length() != 0; --orbitalsThrown) {
            m_cOrbitals.RemoveIndex(m_cOrbitals.Length() - 1);
        }
        // The remaining orbitals are spread again, since the removal leaves a gap.
        SpaceOrbitals();
    }
    // Several object flag bits were cleared above, and the HUD reads only the mirror.
    ship->SyncShipFlags();
}

// ---- goals
// ------------------------------------------------------------------------------------------------------------

uint32 Puppet_TeamFlagBit(int32 team)
{
    // The range test also keeps the shift defined. Team 2 gives 0x400000; outside the range the
    // result is 0, which matches no flag in a mask test.
    return team >= 0 && team < MAX_TEAMS ? 0x100000u << team : 0u;
}

void zadPuppet::CheckGoals(const zadVec3& previousPosition)
{
    zadGameInstance& game = GameInstance();
    const int32 mode = game.m_gameMode;
    if ((mode != GAMEMODE_FLAGCHASE && mode != GAMEMODE_CAPTURETHEFLAG) || m_pOwner == nullptr) {
        return;
    }
    zadPlayer& owner = *m_pOwner;
    const int32 team = owner.m_nTeam;
    ZAD_ASSERT_MSG(team >= 0 && team < MAX_TEAMS, "teamID >= 0 && teamID < MAX_TEAMS");
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    // Repeats the assertion's range as a plain return, because team is used below for flag bits
    // and scores.
    if (team < 0 || team >= MAX_TEAMS || level == nullptr || level->m_goals.Get() == nullptr) {
        return;
    }
    zadCorvathGoalList& goals = *level->m_goals.Get();
    const uint32 flags = uint32(m_objectFlags);
    if (mode == GAMEMODE_FLAGCHASE) {
        // The whole move of the tic is tested rather than its end point, so a fast ship cannot
        // pass through the goal between two tics.
        if ((flags & kShipFlagFlagChase) == 0 || goals.TestSegment(previousPosition, m_origin, m_group, team) != 1) {
            return;
        }
        // Cleared before scoring, so one flag scores once even if the ship stays in the goal.
        m_objectFlags &= ~int32(kShipFlagFlagChase);
        SyncShipFlags();
        ScoreTeam(owner, team, 1);
        return;
    }
    if ((flags & kShipFlagAnyTeamFlag) == 0 || goals.TestSegment(previousPosition, m_origin, m_group, team) != 1) {
        return;
    }
    // The last condition lets a ship bring its own flag home: while it carries that flag,
    // IsTeamFlagAtHome is false, and without the exception the flag could never be handed in.
    if (sv_needflagathome.GetBool() && !IsTeamFlagAtHome(team) && (flags & Puppet_TeamFlagBit(team)) == 0) {
        return;
    }
    int32 points = 0;
    // Every carried flag goes back to its place, but only those of other teams count. For team 0,
    // carrying 0x700000 returns flags 0, 1 and 2 and scores 2 points.
    for (int32 j = 0; j < MAX_TEAMS; ++j) {
        if ((uint32(m_objectFlags) & Puppet_TeamFlagBit(j)) == 0) {
            continue;
        }
        m_objectFlags &= ~int32(Puppet_TeamFlagBit(j));
        goals.SpawnTeamFlag(j);
        if (j != team) {
            ++points;
        }
    }
    SyncShipFlags();
    // Only the ship's own flag was brought in: it is announced as returned and nothing is scored.
    if (points == 0) {
        ShowTopMessageToAll(TeamText("$THE_COLOUR_TEAM_FLAG_HAS_BEEN_RETURNED", team).c_str(), kDamageRed);
        return;
    }
    ScoreTeam(owner, team, points);
}

bool IsTeamFlagAtHome(int32 team)
{
    if (team < 0 || team >= MAX_TEAMS) {
        return false;
    }
    const uint32 bit = Puppet_TeamFlagBit(team);
    // A carried flag settles the question before the longer search through the object list.
    for (const zadPlayer& player : GameInstance().m_players) {
        const zadPuppet* ship = player.GetPuppet();
        if (player.m_bInGame && ship != nullptr && (uint32(ship->m_objectFlags) & bit) != 0) {
            return false;
        }
    }
    const zadPickupInfo* info = zadPickupInfoDefinition::FindByClass(zadStr(kTeamFlagClasses[team]));
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    zadLinkList<zadGameObject>* head = zadGame::cObjectHelper->GetObjectList();
    if (info == nullptr || level == nullptr || level->m_goals.Get() == nullptr || head == nullptr) {
        return false;
    }
    for (zadLinkList<zadGameObject>* n = head->Next(); n != head; n = n->Next()) {
        const zadCorvathPickup* pickup = zadObject::Cast<zadCorvathPickup>(n->Owner());
        if (pickup != nullptr && !pickup->m_bRemoved && pickup->m_pPickupInfo != nullptr &&
            pickup->m_pPickupInfo->type == info->type &&
            level->m_goals->TestSegment(pickup->m_origin, pickup->m_origin, pickup->m_group, team) == 1) {
            return true;
        }
    }
    return false;
}

zadHudFlashLock LockHudFlash(const zadWeakPtr<zadHudWidget>& ref)
{
    zadHudFlashLock lock;
    lock.m_strong = ref.Lock();
    if (lock.m_strong.IsValid()) {
        // The raw pointer is valid only as long as the lock that holds m_strong; it is null when
        // the widget is of another kind.
        lock.m_pWidget = dynamic_cast<zadCorvathHudFlash*>(lock.m_strong.Get());
    }
    return lock;
}

// ---- the damage message
// -----------------------------------------------------------------------------------------------

bool zadPuppetDamageMessage::Write(zadPacketBuffer& out) const
{
    // One byte, two bytes and seven floats of four bytes make the 31 bytes of kSize. The order has
    // to match Read exactly, since nothing in the message marks its fields.
    out.WriteByte(m_byPlayer);
    out.WriteByte(uint8(m_wInstigator >> 8));
    out.WriteByte(uint8(m_wInstigator & 0xFF));
    out.WriteFloat(m_fAmount);
    out.WriteFloat(m_fShield);
    out.WriteFloat(m_fHull);
    out.WriteFloat(m_vDirection.x);
    out.WriteFloat(m_vDirection.y);
    out.WriteFloat(m_vDirection.z);
    out.WriteFloat(m_fImpulse);
    return !out.Error();
}

bool zadPuppetDamageMessage::Read(zadPacketBuffer& in)
{
    m_byPlayer = in.ReadByte();
    const uint32 high = in.ReadByte();
    const uint32 low = in.ReadByte();
    m_wInstigator = uint16((high << 8) | low);
    m_fAmount = in.ReadFloat();
    m_fShield = in.ReadFloat();
    m_fHull = in.ReadFloat();
    m_vDirection.x = in.ReadFloat();
    m_vDirection.y = in.ReadFloat();
    m_vDirection.z = in.ReadFloat();
    m_fImpulse = in.ReadFloat();
    // The error state is checked once, after all reads, so a refused message leaves its fields
    // partly overwritten and they must not be used. The player limit matters because the caller
    // indexes m_players with this byte.
    if (in.Error() || m_byPlayer >= MAX_PLAYERS) {
        return false;
    }
    const float values[7] = {m_fAmount, m_fShield, m_fHull, m_vDirection.x, m_vDirection.y, m_vDirection.z, m_fImpulse};
    for (float v : values) {
        // One NaN or infinity would otherwise settle in the ship's velocity, shield or hull and
        // spread from there.
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

bool Puppet_DoDamageMessage(zadPacketBuffer& in)
{
    zadPuppetDamageMessage message;
    if (!message.Read(in)) {
        zadPlatform::cApp->Warning("zadNetworkMessages::DoPuppetDamage: Damage message refused\n");
        return false;
    }
    zadPuppet* ship = GameInstance().m_players[message.m_byPlayer].GetPuppet();
    if (ship == nullptr) {
        return false;
    }
    // An instigator that this client does not know becomes null. The damage still applies, but
    // without a hit sound and, if fatal, without a named killer.
    zadCorvathObject* instigator = message.m_wInstigator != 0xFFFF ? FindNetObject(message.m_wInstigator) : nullptr;
    ship->ApplyDamage(instigator, message.m_fAmount, message.m_fShield, message.m_fHull, message.m_vDirection,
                      message.m_fImpulse);
    return true;
}
