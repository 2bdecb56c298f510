/*
 * Carries an enemy from its record in the level's NME file to its death. Enemy_LoadNME decodes the
 * records, creates and spawns an enemy for each usable one, then ties followers to leaders in a
 * second pass. Tick acts on m_state: it counts down to an entrance, runs ActiveUpdate for a live
 * enemy, or calls Kill. TakeDamage lowers the shield but does not kill; a brain such as the
 * turret's marks STATE_DEAD, and Kill drops pickups, books statistics and calls Remove. Trigger
 * events and particles reach enemies through two small link objects defined here.
 */
#include "game/enemy/corvathEnemy.h"

#include "core/cvar.h"
#include "core/networkState.h"
#include "core/stats.h"
#include "core/defManager.h"
#include "framework/assert.h"
#include "framework/dict.h"
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/corvathProfile.h"
#include "game/defs/animSeqDef.h"
#include "game/defs/enemyDef.h"
#include "game/defs/firePositionDef.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/pickupDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameMode/levelStats.h"
#include "game/gameObjectHelper.h"
#include "game/gameState/playLoop.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathPickup.h"
#include "game/level/corvathTrigger.h"
#include "game/level/corvathWorldEvents.h"
#include "game/particles/particle.h"
#include "game/particles/particleLinks.h"
#include "game/model/corvathMX.h"
#include "game/model/modelDraw.h"
#include "game/particles/particleManager.h"
#include "game/playerPuppet/puppet.h"
#include "game/sfx/corvathSFX.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"
#include "social/socialManager.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

ZAD_IMPLEMENT_CLASS(zadCorvathEnemy, zadCorvathObject)

ZAD_CVAR_DEFINE(g_randomvictorycallouts, "g_randomvictorycallouts", "0",
                "Player makes random victory callouts when defeating common enemies", CVF_BOOL | CVF_ARCHIVE);

namespace zadGame {
// Kill raises this for kills in game mode 0 made without cheats.
int32 cSinglePlayerKills = 0;
} // namespace zadGame

namespace {

constexpr float kEnemyPi = 3.14159265358979f;
constexpr float kEnemyDegToRad = 0.017453292f;
// Bits of the game instance's m_cheatFlags: freeze keeps brains from thinking, gore swaps the
// death explosion, and one hit raises or lowers any damage to exactly the remaining shield.
constexpr uint32 kEnemyCheatFreeze = 0x8000;
constexpr uint32 kEnemyCheatGore = 0x1000;
constexpr uint32 kEnemyCheatOneHit = 0x2000;
// Positions in the particle manager's effect list, so they depend on that list's order.
// EnemySpawnIndexed needs the list to be longer than the index: with 74 entries there is no smoke.
constexpr int32 kEnemyEffectAppear = 70;
constexpr int32 kEnemyEffectSmoke = 74;
// Pilot voice lines (zadCorvathBikerVoice): an enemy's remark, a pilot's victory callout.
constexpr int32 kEnemyVoiceRemark = 5;
constexpr int32 kEnemyVoiceVictory = 1;
// The game sound of a newly unlocked skin, heard everywhere.
constexpr int32 kEnemySoundSkinUnlocked = 7;
const uint8 kEnemyWhite[4] = {255, 255, 255, 255};

zadStatPerformanceTimer& EnemyAITime()
{
    // Built on the first call, so the stat group is asked for only once the game is running
    // enemies and not during static initialization.
    static zadStatPerformanceTimer timer("AI Time", &PlayLoop_GetStatGroup());
    return timer;
}

float EnemyDifficultyFactor()
{
    // Scales the definition's shield: 100 becomes 50, 100, 125 or 150. The index is used as it
    // comes, so the difficulty has to stay within 0 to 3.
    static const float kFactor[4] = {0.5f, 1.0f, 1.25f, 1.5f};
    return kFactor[zadCorvathGame::GetDifficulty()];
}

bool EnemyIsFinite(const zadVec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The effect at typeID of the manager's list, spawned at position when the list is long enough.
void EnemySpawnIndexed(int32 typeID, zadCorvathEnemy& enemy, const zadVec3& position, const zadVec3& velocity)
{
    zadParticleManager* particles = zadGame::cParticles;
    if (particles == nullptr || particles->GetTypeIDCount() <= typeID) {
        return;
    }
    const zadStr* name = particles->GetEffectName(typeID);
    if (name == nullptr || name->Length() == 0) {
        return;
    }
    particles->Spawn(*name, &enemy, velocity, position, enemy.m_orientation, enemy.m_group, nullptr, -1, 0, kEnemyWhite,
                     PARTICLE_NET_DECIDE);
}

// The trigger events that reach enemies by their file index.
class EnemyTriggers final : public zadEnemyTriggers {
public:
    void ActivateEnemyByTriggerNumber(int32 number) override { zadCorvathEnemy::GenerateEnemyByIndex(number); }
    void SetEnemyAnimSequenceByTriggerNumber(int32 number, int32 sequence, float speed) override
    {
        zadCorvathEnemy::SetEnemyAnimation(number, sequence, speed);
    }
};
EnemyTriggers sEnemyTriggersLocal;

// The constructor publishes the trigger handler during static initialization. It stands after
// sEnemyTriggersLocal because objects in one file are constructed in the order of their
// definitions.
struct EnemyTriggerConnection {
    EnemyTriggerConnection() { zadGame::cEnemyTriggers = &sEnemyTriggersLocal; }
};
const EnemyTriggerConnection sEnemyTriggerConnection;

// Whether the pickup's definition blocks set bGeneralAmmo (the last block that gives it).
bool EnemyIsGeneralAmmo(const zadPickupInfo& info)
{
    if (info.blocks == nullptr) {
        return false;
    }
    const zadArray<zadDefBlock>& blocks = *info.blocks;
    // Counts down with an unsigned index: the test ends the loop after index 0, and an empty list
    // runs nothing. A last block that says "0" answers false even if an earlier block says "1".
    for (uint32 i = blocks.Length(); i-- > 0;) {
        zadStr value;
        if (blocks[i].m_dictionary.IsValid() && blocks[i].m_dictionary->GetString("bGeneralAmmo", value)) {
            return std::atoi(value.c_str()) != 0;
        }
    }
    return false;
}

int32 EnemyHeldAmmo(const zadPlayer& player)
{
    // Summed in 64 bits and clamped on return, so large pools cannot wrap to a negative total: two
    // pools of 2000000000 come back as 2147483647.
    int64 total = 0;
    for (const auto& node : player.m_ammoPools) {
        if (node.key != nullptr) {
            total += node.value;
        }
    }
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : int32(total);
}

// Finds where the segment enters the sphere by solving a quadratic in t and taking the smaller
// root. From (-5,0,0) to (5,0,0) with radius 1 at the origin, a is 100, b is -50 and c is 24, so
// disc is 100 and t is 0.4, which gives the point (-1,0,0). point and normal are written only on a
// hit.
bool EnemySegmentSphere(const zadVec3& start, const zadVec3& end, const zadVec3& centre, float radius, zadVec3& point,
                        zadVec3& normal)
{
    const zadVec3 d = end - start;
    const zadVec3 m = start - centre;
    const float a = d.Dot(d);
    const float c = m.Dot(m) - radius * radius;
    if (!(a > 0.0f) || c <= 0.0f) {
        return false; // no segment, or the start lies inside (not a hit)
    }
    const float b = m.Dot(d);
    const float disc = b * b - a * c;
    // With the start outside, b of 0 or more means the segment does not approach the centre, and a
    // negative disc means its line passes the sphere by.
    if (b >= 0.0f || disc < 0.0f) {
        return false;
    }
    const float t = (-b - std::sqrt(disc)) / a;
    if (t < 0.0f || t > 1.0f) {
        return false;
    }
    point = start + d * t;
    normal = point - centre;
    const float len = normal.Unit();
    normal = len > 0.0f ? normal * (1.0f / len) : zadVec3(0.0f, 0.0f, 1.0f);
    return true;
}

} // namespace

// ---- the object --------------------------------------------------------------------------------------

zadCorvathEnemy::zadCorvathEnemy()
{
    SetKindLinks(m_traceLinks, zadCorvathGroup::kKindTraced);
    m_shield = 0.0f;
    m_hull = 0.0f;
}

zadCorvathEnemy::~zadCorvathEnemy()
{
    DeleteBrain();
    if (m_pComponentedObject != nullptr) {
        m_pComponentedObject->m_pOwner.Release();
        delete m_pComponentedObject;
        m_pComponentedObject = nullptr;
    }
}

// Frees the brain, or only marks it while Think is on the call stack: a brain may kill its own
// enemy, and Kill leads here through Remove. ActiveUpdate then deletes it after Think returns. In
// that interval m_pBrain still points to the brain.
void zadCorvathEnemy::DeleteBrain()
{
    if (m_pBrain == nullptr) {
        return;
    }
    if (m_thinkDepth > 0) {
        // The brain is running: it goes once its Think has returned.
        m_bDeleteBrain = true;
        return;
    }
    zadCorvathAIBrain* brain = m_pBrain;
    // Cleared before the delete, so code reached from the brain's destructor finds no brain here
    // instead of one half destroyed.
    m_pBrain = nullptr;
    delete brain;
}

// True for a voice prefix or a victory callout alone, so a caller that wants to play a remark must
// test the prefix as well.
bool zadCorvathEnemy::IsNamed() const
{
    return m_pEnemyInfo != nullptr && (m_pEnemyInfo->voicePrefix.Length() != 0 || m_pEnemyInfo->bVictoryVoice);
}

const char* zadCorvathEnemy::GetDefinitionName() const
{
    return m_pEnemyInfo != nullptr ? m_pEnemyInfo->displayName.c_str() : nullptr;
}

// The same product that Spawn puts in m_shield, but with the difficulty read at the time of the
// call, so a change of difficulty moves the maximum and not the shield an enemy already has.
float zadCorvathEnemy::GetMaxShield() const
{
    return m_pEnemyInfo != nullptr ? float(m_pEnemyInfo->shield) * EnemyDifficultyFactor() : 0.0f;
}

// Null when nothing is held or when the held object is not a zadCorvathObject.
zadCorvathObject* zadCorvathEnemy::Target() const
{
    return zadObject::Cast<zadCorvathObject>(GetHeldObject());
}

// Turns m_spawn and m_pEnemyInfo, which the caller must set first, into a working enemy: fields
// and weapons, model, place in the level, guns, brain, then the first sequence and the components.
// Without a definition the enemy removes itself, so a caller has to check IsRemoved afterwards, as
// the leader pass of Enemy_LoadNME does.
void zadCorvathEnemy::Spawn()
{
    m_bAlive = true;
    LinkToGroups();
    zadActor::Spawn();
    if (m_pEnemyInfo == nullptr) {
        zadPlatform::cApp->Warning("zadCorvathEnemy::Spawn: Enemy %i has no valid enemy definition (type: %i)\n",
                                   m_spawn.index, m_spawn.type);
        Remove();
        return;
    }
    const zadEnemyInfo& info = *m_pEnemyInfo;
    m_objectFlags |= kFlagSpawned;
    m_origin = m_spawn.origin;
    m_radius = info.radius;
    m_shield = float(info.shield) * EnemyDifficultyFactor();
    m_hull = 0.0f;
    // The definition gives degrees and the view test takes a cosine: 60 is stored as 0.5. A larger
    // stored value means a narrower cone.
    m_fViewConeCos = std::cos(info.viewCone * kEnemyDegToRad);
    // Half the usual wait, so an enemy that is active from the start makes its first remark sooner
    // than the later ones.
    m_fVoiceTime = 300.0f;
    m_nodeMask = int32(m_spawn.nodeMask);
    m_pPrimaryWeapon =
        info.primaryWeaponDef.Length() != 0 ? zadPrimaryWeaponDefinition::Find(info.primaryWeaponDef.c_str()) : nullptr;
    m_pSecondaryWeapon = info.secondaryWeaponDef.Length() != 0
                             ? zadSecondaryWeaponDefinition::Find(info.secondaryWeaponDef.c_str())
                             : nullptr;
    m_pAltSecondaryWeapon = info.altSecondaryWeaponDef.Length() != 0
                                ? zadSecondaryWeaponDefinition::Find(info.altSecondaryWeaponDef.c_str())
                                : nullptr;
    m_pAnimSeq =
        info.animSeqDefinition.Length() != 0 ? zadAnimSeqDefinition::Find(info.animSeqDefinition.c_str()) : nullptr;
    m_nPickupId = m_spawn.pickupType;
    m_nCrystalNumber = m_spawn.index;

    // genType 0 is active at once. Type 1 puts its delay in m_fGenTime, which Tick counts down
    // unaided. Other types park the delay in m_fPendingGenTime until a trigger calls Generate. A
    // delay of 2 seconds waits 2 x kTicsPerSecond tics. Tick counts only times above 0, so with no
    // delay a waiting enemy also needs that call.
    if (m_spawn.genType == 0) {
        m_state = STATE_ACTIVE;
        m_fGenTime = 0.0f;
        m_fPendingGenTime = 0.0f;
    } else {
        m_actorFlags |= kFlagHidden;
        const float delay = m_spawn.genDelay * kTicsPerSecond;
        m_state = STATE_WAITING;
        if (m_spawn.genType == 1) {
            m_fGenTime = delay;
        } else {
            m_fPendingGenTime = delay;
        }
    }

    const zadStr& model = info.model;
    if (model.IndexOf(".cob") >= 0 || model.IndexOf(".COB") >= 0) {
        if (m_pComponentedObject != nullptr) {
            m_pComponentedObject->m_pOwner.Release();
            delete m_pComponentedObject;
        }
        m_pComponentedObject = new zadCorvathComponentedObject();
        m_pComponentedObject->LoadFromFile(zadStr("models/") + model, zadStr("models/"), this);
        // A file that yielded no models is dropped here, so the null tests elsewhere send bounds,
        // tracing and drawing down their other paths.
        if (m_pComponentedObject->m_models.Length() == 0) {
            m_pComponentedObject->m_pOwner.Release();
            delete m_pComponentedObject;
            m_pComponentedObject = nullptr;
        }
    }
    if (model.IndexOf(".mx") >= 0 || model.IndexOf(".MX") >= 0) {
        m_model.Assign(new zadCorvathMXRenderResource(zadStr("models/") + model));
        m_model->m_dwFlags |= zadCorvathMXRenderResource::kFlagVertexLit;
        m_model->BeginInitResource();
        // The recorded command may run later than this call, and its captured copy of the
        // reference keeps the model alive until then, even if the enemy has been removed. A model
        // that failed to load gets no spot effects.
        zadRenderResourceRef<zadCorvathMXRenderResource> held(m_model);
        Render_GetCommandList().Record([held]() {
            if (held->m_bLoaded) {
                held->InitSpotFx();
            }
        });
        Model_FinishInitForGame();
    }

    // The links made at the top of Spawn came before the record's position and group were in
    // place. They are made again once origin, radius, bounds, orientation and m_group are set.
    UpdateBounds();
    SetOrientation(m_spawn.forward.ToQuatWithUp(m_spawn.up));
    m_group = m_spawn.group;
    LinkToGroups();

    m_guns.Clear();
    for (uint32 i = 0; i < info.gun.Length(); ++i) {
        m_guns.Push(zadCorvathEnemyGun());
    }
    // A second loop, because Push may move the array while it grows. Init runs only when the guns
    // have reached their final places.
    for (uint32 i = 0; i < m_guns.Length(); ++i) {
        m_guns[i].Init(this, i);
    }

    AIBrain_LinkClasses();
    // The IsA test is what makes the static_cast below valid, since the class name comes from a
    // definition and could name something that is not a brain.
    const zadRuntimeClass* brainClass = zadRuntimeClass::Find(info.brainClass.c_str());
    zadObject* created =
        brainClass != nullptr && brainClass->IsA(&zadCorvathAIBrain::StaticClass()) ? brainClass->Create() : nullptr;
    if (created != nullptr) {
        m_pBrain = static_cast<zadCorvathAIBrain*>(created);
        m_pBrain->Init();
        // The owner must be set before Start, because brains use m_pOwner there, for instance to
        // find the nearest node. Without a brain the enemy stays in the level but Tick returns
        // early, so it neither appears, acts nor dies by its state.
        m_pBrain->SetOwner(this);
        m_pBrain->Start();
        m_pBrain->SetMode(info.initialMode.c_str());
    } else {
        zadPlatform::cApp->Warning("zadCorvathEnemy::Spawn: %s is an invalid AI brain class\n",
                                   info.brainClass.c_str());
    }
    SetAnimation(0);
    InitComponents();
}

// Resolves what hangs on the level, the definition and the component model: the death trigger,
// spot effects, turret parts and fire positions. Spawn calls it last, when the component model
// exists, and InitTransientData calls it again for a restored enemy, so it has to be repeatable.
void zadCorvathEnemy::InitComponents()
{
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (m_spawn.deathTriggerMod >= 0) {
        m_pDeathTriggerMod =
            level != nullptr ? level->m_triggerSystem.GetMod(uint32(m_spawn.deathTriggerMod)) : nullptr;
    }
    if (m_pEnemyInfo == nullptr) {
        return;
    }
    const zadEnemyInfo& info = *m_pEnemyInfo;
    if (m_pComponentedObject != nullptr) {
        if (m_pComponentedObject->GetOwner() != this) {
            m_pComponentedObject->SetOwner(this);
        }
        for (uint32 i = 0; i < m_pComponentedObject->m_models.Length(); ++i) {
            if (m_pComponentedObject->m_models[i]) {
                m_pComponentedObject->m_models[i]->m_dwFlags |= zadCorvathMXRenderResource::kFlagVertexLit;
                zadRenderResourceRef<zadCorvathMXRenderResource> held(m_pComponentedObject->m_models[i]);
                Render_GetCommandList().Record([held]() {
                    if (held->m_bLoaded) {
                        held->InitSpotFx();
                    }
                });
            }
        }
        Model_FinishInitForGame();
    }
    // Turret components: their axis and pivot from the first rotation key, else the defaults.
    const auto findTurrets = [&](const zadArray<int32>& ids, zadArray<zadCorvathComponent*>& out, bool gun) {
        if (ids.Length() == 0) {
            return;
        }
        out.Clear();
        for (uint32 i = 0; i < ids.Length(); ++i) {
            zadCorvathComponent* c = m_pComponentedObject != nullptr ? m_pComponentedObject->FindById(ids[i]) : nullptr;
            // A missing component is stored as null to keep the list in step with the definition's
            // ids: if the second of three ids is unknown, the third component still sits at index
            // 2. Readers of the list must expect null.
            out.Push(c);
            if (c == nullptr) {
                continue;
            }
            // From here on the part takes its angle from the turret code. Without a rotation key a
            // gun turns about x and a base about z, both through the component's zero point.
            c->m_bManualRotation = true;
            c->m_manualAxis = gun ? zadVec3(1.0f, 0.0f, 0.0f) : zadVec3(0.0f, 0.0f, 1.0f);
            c->m_manualPivot = zadVec3(0.0f, 0.0f, 0.0f);
            for (uint64 k = 0; k < c->m_keys.Length(); ++k) {
                if (c->m_keys[k].m_type == zadCorvathComponentKey::kRotation) {
                    c->m_manualAxis = c->m_keys[k].m_axis;
                    c->m_manualPivot = c->m_keys[k].m_pivot;
                    break;
                }
            }
            // Turning about a reversed axis reverses the sense of the angle. A gun axis of
            // (-1,0,0) becomes (1,0,0), so a positive pitch means the same for guns whichever way
            // their key was written.
            if (gun && c->m_manualAxis.x < 0.0f) {
                c->m_manualAxis = c->m_manualAxis * -1.0f;
            }
        }
    };
    findTurrets(info.turretBaseComponent, m_turretBase, false);
    findTurrets(info.turretGunComponent, m_turretGun, true);
    m_pFirePositions =
        info.firePositionDef.Length() != 0 ? zadFirePositionDefinition::Find(info.firePositionDef.c_str()) : nullptr;
    m_pAltFirePositionsLeft = info.altFirePositionDefLeft.Length() != 0
                                  ? zadFirePositionDefinition::Find(info.altFirePositionDefLeft.c_str())
                                  : nullptr;
    m_pAltFirePositionsRight = info.altFirePositionDefRight.Length() != 0
                                   ? zadFirePositionDefinition::Find(info.altFirePositionDefRight.c_str())
                                   : nullptr;
    if (m_model) {
        StartInterpolation();
    }
}

// The freeze cheat holds an enemy only if its brain agrees; the turret's agrees just during
// sequence 2. An empty shield ends the freeze, because the brain has to think once more to mark
// the enemy dead.
bool zadCorvathEnemy::IsFrozen()
{
    return (m_pBrain == nullptr || m_pBrain->CanBeFrozen()) && m_pEnemyInfo != nullptr && !m_pEnemyInfo->bNoFreeze &&
           (GameInstance().m_cheatFlags & kEnemyCheatFreeze) != 0 && m_shield > 0.0f;
}

// An index outside the definition changes nothing, not even m_bAnimating, and the turret's OnFire
// relies on that. A sequence whose start is not before its end sets the pose but does not count as
// animating. The speed is left as it was.
void zadCorvathEnemy::SetAnimation(int32 index)
{
    if (m_pAnimSeq == nullptr || index < 0 || uint64(index) >= m_pAnimSeq->Length()) {
        return;
    }
    const zadAnimSeq& seq = (*m_pAnimSeq)[uint64(index)];
    m_fAnimTime = seq.startTime;
    m_animIndex = index;
    m_bAnimating = seq.startTime < seq.endTime;
}

void zadCorvathEnemy::Tick()
{
    zadStatPerformanceTimer& timer = EnemyAITime();
    // Each return below has to stop the timer first, or the time spent outside enemies would be
    // counted as well.
    timer.Start();
    zadCorvathObject::Tick();
    if (m_pBrain == nullptr || IsRemoved()) {
        timer.Stop();
        return;
    }
    // One step is 1/60, so a full fade takes about 60 tics either way. The clamp lets it land
    // exactly on 0 or 1, where both tests fail and the fade rests.
    const float fadeTarget = (m_objectFlags & kFlagCloaked) != 0 ? 1.0f : 0.0f;
    if (m_fFade < fadeTarget) {
        m_fFade = std::fmin(fadeTarget, m_fFade + 0.016666668f);
    } else if (m_fFade > fadeTarget) {
        m_fFade = std::fmax(fadeTarget, m_fFade - 0.016666668f);
    }
    // An MX model whose read refused the file leaves an enemy that could be neither drawn nor hit
    // where it looks, so it goes. Spawn and Load wait for the read, but that wait may give up
    // (the render side is busy): a model whose read has not run yet is looked at again next tic.
    if (m_model && m_model->IsRefused()) {
        zadPlatform::cApp->Warning("zadCorvathEnemy::Spawn: Enemy %i has no valid model for %s\n", m_spawn.index,
                                   m_pEnemyInfo != nullptr ? m_pEnemyInfo->model.c_str()
                                                           : m_model->m_sFileName.c_str());
        Remove();
        timer.Stop();
        return;
    }
    switch (m_state) {
    case STATE_WAITING:
        if (m_fGenTime > 0.0f) {
            m_fGenTime -= 1.0f;
            if (m_fGenTime <= 0.0f) {
                // Set to exactly 0 before the call, since Generate refuses to act while this time
                // is above 0.
                m_fGenTime = 0.0f;
                Generate();
            }
        } else if (!m_bAlive) {
            m_state = STATE_DEAD;
        }
        break;
    case STATE_APPEARING:
        m_fAppearTime -= 1.0f;
        if (m_fAppearTime < 0.0f) {
            m_state = STATE_ACTIVE;
            m_actorFlags &= ~kFlagHidden;
        }
        break;
    // Kill waits for this tic even though a brain may have set the state during the last one, so
    // the rest of that last update still ran on a complete enemy.
    case STATE_DEAD:
        Kill();
        break;
    default:
        ActiveUpdate();
        break;
    }
    timer.Stop();
}

// One tic of a live enemy, in an order that matters: guns tick, the brain thinks, turrets follow
// the angles it asked for, the animation time advances, and the components are posed at that new
// time. Tick has already made sure that m_pBrain is set. Think and the state keys can both remove
// the enemy, and the method returns at once when they do.
void zadCorvathEnemy::ActiveUpdate()
{
    // A named enemy's remark every 600 tics, heard where it is.
    if (IsNamed() && m_pEnemyInfo->voicePrefix.Length() != 0) {
        m_fVoiceTime -= 1.0f;
        if (m_fVoiceTime < 0.0f) {
            m_fVoiceTime = 600.0f;
            m_voice.PlayPositional(this, m_pEnemyInfo->voicePrefix.c_str(), kEnemyVoiceRemark);
        }
    }
    for (uint32 i = 0; i < m_guns.Length(); ++i) {
        if (m_guns[i].m_owner.Get() == nullptr) {
            m_guns[i].m_owner = this;
        }
        m_guns[i].Tick();
    }
    if (m_pNearestNode != nullptr) {
        UpdateNearestNode();
    }
    // The brain's aim lasts one tic. Clearing it before Think means that a brain which aims at
    // nothing, or is frozen, asks for zero instead of repeating its last wish.
    for (uint32 i = 0; i < m_guns.Length(); ++i) {
        m_guns[i].m_fDesiredYaw = 0.0f;
        m_guns[i].m_fDesiredPitch = 0.0f;
    }
    // Freezing stops only the brain: guns tick and the animation runs on.
    if (!IsFrozen()) {
        m_pBrain->m_fDesiredYawRate = 0.0f;
        m_pBrain->m_fDesiredPitchRate = 0.0f;
        m_pBrain->m_fProvokedTime = std::fmax(m_pBrain->m_fProvokedTime - 1.0f, 0.0f);
        // While the depth is above 0, DeleteBrain only sets m_bDeleteBrain, so Think can return
        // into an object that still exists.
        ++m_thinkDepth;
        m_pBrain->Think();
        --m_thinkDepth;
        if (m_bDeleteBrain) {
            m_bDeleteBrain = false;
            DeleteBrain();
        }
        // Remove has emptied the guns and deleted the components, so nothing further down may run.
        // LinkDeferred then just drops the pending link of a removed enemy.
        if (m_pBrain == nullptr || IsRemoved()) {
            LinkDeferred();
            return;
        }
    }
    // Asked for again with each tic that the enemy holds a target; OnEndLevel takes the bar away.
    if (IsNamed() && GetHeldObject() != nullptr) {
        for (int32 l = 0; l < MAX_LOCALPLAYERS; ++l) {
            zadPlayer* player = GameInstance().GetLocalPlayer(l);
            if (player != nullptr && player->m_state == PLAYERSTATE_ACTIVE) {
                player->AddEnemyHealthBar(this);
            }
        }
    }
    if ((m_pBrain->m_dwFlags & AISENSE_AWAKE) != 0) {
        for (uint32 i = 0; i < m_guns.Length(); ++i) {
            m_guns[i].UpdateTurret();
        }
    }
    if (m_pAnimSeq != nullptr && m_bAnimating && m_animIndex >= 0 && uint64(m_animIndex) < m_pAnimSeq->Length()) {
        const float end = (*m_pAnimSeq)[uint64(m_animIndex)].endTime;
        // Clamped to the end time, so the last pose is shown exactly: a sequence from 0 to 5 at
        // speed 2 shows 2, 4 and then 5, and stops animating there.
        m_fAnimTime += m_fAnimSpeed;
        if (m_fAnimTime >= end) {
            m_fAnimTime = end;
            m_bAnimating = false;
        }
    }
    if (m_pComponentedObject != nullptr) {
        if (m_pComponentedObject->GetOwner() != this || zadCorvathGame::GetLevel().Get() == nullptr) {
            LinkDeferred(); // this animation links nothing
        }
        const zadVec3 centre = (m_bounds.min + m_bounds.max) * 0.5f;
        m_pComponentedObject->Animate(m_origin, m_fAnimTime, m_group, centre);
        // Animate has linked the enemy in its new pose, so a link put off earlier in the tic is
        // dropped and not made a second time.
        m_bLinkDeferred = false;
        if (m_bResetComponentFlags) {
            m_pComponentedObject->SetModelFlags(0);
        }
        const uint32 states = m_pComponentedObject->StateKeysAt(m_fAnimTime);
        // Bit 6 of the state keys kills the enemy at this point of its animation. The return is
        // needed because Kill ends in Remove, which deletes the component object used below.
        if ((states & (1u << 6)) != 0) {
            m_state = STATE_DEAD;
            Kill();
            return;
        }
        // Follows the keys with each pose, so an invulnerable flag set from elsewhere on a
        // componented enemy lasts only until the next one. Bit 8 below works the same way for
        // m_bCannotDie, which TakeDamage reads.
        if ((states & (1u << 5)) != 0) {
            m_objectFlags |= kFlagInvulnerable;
        } else {
            m_objectFlags &= ~kFlagInvulnerable;
        }
        m_bCannotDie = (states & (1u << 8)) != 0;
        // Animate left the bounds of the new pose (the spot effects move no component).
        m_pComponentedObject->UpdateSpotFx();
    } else if (m_model && (m_model->m_dwFlags & zadCorvathMXRenderResource::kFlagNoEffects) == 0 &&
               m_model->IsReady()) {
        m_model->UpdateSpotFx(this, m_rotation, m_origin);
    }
    // The limit is a quarter of the definition's shield before difficulty: a definition of 100
    // smokes from 25 down at each setting. The counter passes 2.75 on its third tic, so there is
    // one puff every 3 tics.
    if (m_state == STATE_ACTIVE && m_pEnemyInfo != nullptr && m_shield <= float(m_pEnemyInfo->shield) * 0.25f) {
        m_fSmokeTime += 1.0f;
        if (m_fSmokeTime >= 2.75f) {
            m_fSmokeTime = 0.0f;
            // A random point in the box, taken relative to the origin and scaled by 0.4, so puffs
            // come from the inner part of the enemy and not from the corners of its bounds.
            const zadVec3 lo = m_bounds.min - m_origin;
            const zadVec3 hi = m_bounds.max - m_origin;
            const float x = zadMath::RandRange(lo.x, hi.x);
            const float y = zadMath::RandRange(lo.y, hi.y);
            const float z = zadMath::RandRange(lo.z, hi.z);
            const zadVec3 velocity = Enemy_TransformVector(m_velocity, m_rotation);
            EnemySpawnIndexed(kEnemyEffectSmoke, *this, m_origin + zadVec3(x, y, z) * 0.4f, velocity);
        }
    }
}

// Answers true when the link can wait for Animate, which makes it anyway. The link is not put off
// for a model with acting keys or in a room with enemy trigger areas or teleporters. A true answer
// is a debt: ActiveUpdate settles it through Animate, or through LinkDeferred on paths that do not
// pose the model.
bool zadCorvathEnemy::DeferLinkToAnimation(const zadCorvathLevel& level, int32 group)
{
    if (m_pComponentedObject == nullptr || m_pComponentedObject->HasActingKeys() || group < 0 ||
        uint32(group) >= level.GroupCount()) {
        return false;
    }
    const zadCorvathGroup& room = level.m_groups[uint64(group)];
    if (!room.m_triggerAreas[zadCorvathTriggerArea::kRoleEnemy].IsEmpty() || !room.m_teleporters.IsEmpty()) {
        return false;
    }
    m_bLinkDeferred = true;
    return true;
}

void zadCorvathEnemy::LinkDeferred()
{
    if (m_bLinkDeferred) {
        // Cleared before linking, so that the debt counts as paid whatever LinkToGroups does. A
        // removed enemy is not put back into the groups.
        m_bLinkDeferred = false;
        if (!IsRemoved()) {
            LinkToGroups();
        }
    }
}

// Brings a waiting enemy into play, in two calls if it has a parked delay: the trigger's call
// starts the countdown, and Tick calls again when it reaches 0. Triggers that arrive during the
// countdown or once the enemy is active are ignored, so they cannot restart it.
void zadCorvathEnemy::Generate()
{
    if (!m_bAlive || m_state == STATE_ACTIVE || m_fGenTime > 0.0f) {
        return;
    }
    if (m_fPendingGenTime > 0.0f) {
        m_fGenTime = m_fPendingGenTime;
        m_fPendingGenTime = 0.0f;
        return;
    }
    // In sight of a player it stays hidden for kTicsPerSecond while the appear effect plays, and
    // Tick then shows it. Out of sight it is active immediately.
    if (IsSeenByAnyPlayer()) {
        m_actorFlags |= kFlagHidden;
        m_fAppearTime = kTicsPerSecond;
        m_state = STATE_APPEARING;
        EnemySpawnIndexed(kEnemyEffectAppear, *this, m_origin, zadVec3(0.0f, 0.0f, 0.0f));
    } else {
        m_actorFlags &= ~kFlagHidden;
        m_state = STATE_ACTIVE;
    }
    if (IsNamed() && m_pEnemyInfo->voicePrefix.Length() != 0) {
        m_fVoiceTime = 600.0f;
        m_voice.PlayPositional(this, m_pEnemyInfo->voicePrefix.c_str(), kEnemyVoiceRemark);
    }
}

bool zadCorvathEnemy::IsSeenByAnyPlayer()
{
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr) {
        return false;
    }
    for (int32 i = 0; i < MAX_PLAYERS; ++i) {
        zadPlayer* player = GameInstance().GetPlayer(i);
        zadPuppet* ship = player != nullptr && player->m_state == PLAYERSTATE_ACTIVE ? player->GetPuppet() : nullptr;
        if (ship == nullptr) {
            continue;
        }
        // A ship outside the group it is listed in cannot be judged by a trace, so it counts as
        // seeing the enemy. The worst result is an appear effect that nobody watches.
        if (ship->m_group < 0 || !level->PointInGroup(ship->m_origin, uint32(ship->m_group))) {
            return true;
        }
        zadCorvathTraceResult trace;
        // A trace that hits nothing means a clear line from the enemy to the ship.
        if (!zadCorvathCollision::TraceLine(trace, m_origin, ship->m_origin, m_group, this, 0, nullptr)) {
            return true;
        }
    }
    return false;
}

void zadCorvathEnemy::OnBeginLevel()
{
    if (IsRemoved()) {
        return;
    }
    if (zadCorvathEnemy* leader = m_leader.Get()) {
        // Kept in the leader's own frame, by applying its inverse rotation to the world offset, so
        // the place in the formation turns with the leader.
        m_vLeaderOffset = Enemy_TransformPoint(m_origin - leader->m_origin, leader->m_invRotation);
    }
    if (m_pBrain != nullptr) {
        m_pBrain->RaiseEvent("OnBeginLevel");
    }
}

// Remove calls this too, so the health bar of a killed enemy goes without waiting for the level to
// end.
void zadCorvathEnemy::OnEndLevel()
{
    if (!IsNamed()) {
        return;
    }
    for (int32 l = 0; l < MAX_LOCALPLAYERS; ++l) {
        if (zadPlayer* player = GameInstance().GetLocalPlayer(l)) {
            player->RemoveEnemyHealthBar(this);
        }
    }
}

void zadCorvathEnemy::InitTransientData()
{
    // Read once, so both restored steps agree even if the brain's event changes the flags. The
    // links come before the event and the components after it.
    const bool restored = (m_actorFlags & kFlagRestored) != 0;
    if (restored) {
        LinkToGroups();
    }
    if (m_pBrain != nullptr) {
        m_pBrain->RaiseEvent("InitTransientData");
    }
    if (restored) {
        InitComponents();
    }
}

// Runs the death trigger at most once for each time it is looked up. The pointer is cleared before
// the mods run, so Kill followed by Remove, or a mod that leads back to this enemy, finds nothing
// left to run.
void zadCorvathEnemy::RunDeathMods()
{
    zadCorvathTriggerMod* mod = m_pDeathTriggerMod;
    m_pDeathTriggerMod = nullptr;
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (mod != nullptr && level != nullptr) {
        level->m_triggerSystem.RunMods(mod);
    }
}

// Takes the enemy out of play, and runs the death trigger even when there was no Kill, as for a
// refused model. The turret lists are cleared because they point into the component object deleted
// just above. Releasing the leader stops this enemy's reference from keeping it.
void zadCorvathEnemy::Remove()
{
    RunDeathMods();
    if (m_pComponentedObject != nullptr) {
        m_pComponentedObject->m_models.Clear();
        m_pComponentedObject->m_pOwner.Release();
        delete m_pComponentedObject;
        m_pComponentedObject = nullptr;
    }
    m_turretBase.Clear();
    m_turretGun.Clear();
    m_model.Reset();
    DeleteBrain();
    OnEndLevel();
    m_guns.Clear();
    m_leader.Release();
    zadCorvathObject::Remove();
}

void zadCorvathEnemy::UpdateBounds()
{
    // Starts as an inside-out box that the first added point replaces. If no model adds anything,
    // or the box is flat along an axis, the test at the end fails and the base class sets the
    // bounds.
    m_bounds.min = zadVec3(1e30f, 1e30f, 1e30f);
    m_bounds.max = zadVec3(-1e30f, -1e30f, -1e30f);
    if (m_pComponentedObject != nullptr) {
        m_pComponentedObject->AddPoseBounds();
    } else if (m_model && m_model->IsReady()) {
        zadBBox box = m_model->GetBounds();
        box.Transform(m_rotation);
        m_bounds.min = box.min + m_origin;
        m_bounds.max = box.max + m_origin;
    }
    if (!(m_bounds.max.x > m_bounds.min.x && m_bounds.max.y > m_bounds.min.y && m_bounds.max.z > m_bounds.min.z)) {
        zadCorvathObject::UpdateBounds();
    }
}

// Only states that contain the active bit can be hit. Component models are traced by their own
// shapes first; a miss there is not final, since the sphere about the origin is tried next. flag
// stays true unless the component trace names a zone and a plane that both have m_bFlag clear.
bool zadCorvathEnemy::Trace(const zadVec3& start, const zadVec3& end, zadVec3& hitPoint, zadVec3& hitNormal, bool& flag,
                            const zadCorvathCollisionShape* shape)
{
    if ((uint32(m_state) & kStateActive) == 0) {
        return false;
    }
    flag = true;
    if (m_pComponentedObject != nullptr) {
        zadCorvathComponentTrace result;
        const float radius = shape != nullptr ? shape->m_shapeRadius : 0.0f;
        // The enemy makes its componented object itself, never a subclass: its own trace, with the
        // box front inline.
        if (m_pComponentedObject->zadCorvathComponentedObject::Trace(start, end, radius, result)) {
            hitPoint = result.m_point;
            hitNormal = result.m_normal;
            if (result.m_pZone != nullptr && result.m_pPlane != nullptr && !result.m_pZone->m_bFlag &&
                !result.m_pPlane->m_bFlag) {
                flag = false;
            }
            return true;
        }
    }
    const float radius =
        shape != nullptr ? zadCorvathCollision::ShapeRadiusAlong(*shape, start, end, m_radius) : m_radius;
    return EnemySegmentSphere(start, end, m_origin, radius, hitPoint, hitNormal);
}

void zadCorvathEnemy::Draw(zadCorvathLocalSubView& subView)
{
    if (IsHidden()) {
        return;
    }
    if (m_pComponentedObject != nullptr) {
        const uint8 colour[4] = {0, 0, 0, 255};
        DrawComponentedObject(subView, *m_pComponentedObject, m_group, colour);
        return;
    }
    zadCorvathMXRenderResource* model = m_model.Get();
    if (model == nullptr || !model->IsReady()) {
        return;
    }
    // Uses the interpolated rotation and origin once the interpolants are tied to a value, else
    // those of the current tic. The origin goes into row 3 of the matrix, its translation.
    zadMatrix world = m_rotationInterpolant.m_pRefValue != nullptr ? m_rotationInterpolant.GetCurrent() : m_rotation;
    const zadVec3 origin = m_originInterpolant.m_pRefValue != nullptr ? m_originInterpolant.GetCurrent() : m_origin;
    world.m[3][0] = origin.x;
    world.m[3][1] = origin.y;
    world.m[3][2] = origin.z;
    world.m[3][3] = 1.0f;
    zadModelDrawRecord* record = Model_AddDrawRecord(subView, model, world, m_prevDrawWorld, m_group, origin);
    // A cloaking enemy fades: the record carries the object flags, is translucent while the fade
    // runs, and a translucent record's alpha is scaled by the opacity.
    record->m_dwFlags = uint32(m_objectFlags);
    if (m_fFade > 0.0f) {
        record->m_dwFlags |= zadModelDrawRecord::kFlagTranslucent;
    }
    if ((record->m_dwFlags & zadModelDrawRecord::kFlagTranslucent) != 0) {
        record->m_fAmbientColor[3] *= GetOpacity();
    }
}

// ---- damage, death and drops -----------------------------------------------------------------------

void zadCorvathEnemy::TakeDamage(zadCorvathObject* instigator, float damage, const zadVec3& point,
                                 const zadVec3& direction, float force)
{
    if (m_state != STATE_ACTIVE || IsHidden() || instigator == this) {
        return;
    }
    if ((m_objectFlags & kFlagInvulnerable) != 0) {
        // Draws a random number and drops it. Taking this out would shift later rolls of the same
        // generator.
        zadMath::Rand();
        return;
    }
    // A follower's shots do not hurt its own leader; the leader's shots at a follower do count.
    if (zadCorvathEnemy* follower = zadObject::Cast<zadCorvathEnemy>(instigator)) {
        if (follower->m_leader.Get() == this) {
            return;
        }
    }
    if ((GameInstance().m_cheatFlags & kEnemyCheatOneHit) != 0) {
        damage = m_shield;
    }
    const float before = m_shield;
    m_shield -= damage;
    // An enemy that may not die yet is held at 1, and its death trigger runs now instead. Further
    // hits hold it there again without running the trigger twice.
    if (m_bCannotDie && m_shield <= 0.0f) {
        m_shield = 1.0f;
        RunDeathMods();
    }
    m_lastDamage.vOrigin = m_origin;
    m_lastDamage.vDirection = direction;
    m_lastDamage.vHitPoint = point;
    // Measured after the hold above: a hit of 50 on a shield of 30 records 50, but 29 if the enemy
    // was held at 1.
    m_lastDamage.fAmount = before - m_shield;
    m_lastDamage.fForce = force;
    if (zadObject::Cast<zadPuppet>(instigator) != nullptr) {
        if (m_pEnemyInfo != nullptr && (m_pEnemyInfo->aiFlags & AI_ATTACKPROVOKE) != 0) {
            SetHeldObject(instigator);
        }
        if (m_pBrain != nullptr) {
            // ActiveUpdate takes 1 off each tic that the brain thinks, so the enemy counts as
            // provoked for 10 seconds after the last hit by a ship.
            m_pBrain->m_fProvokedTime = 10.0f * kTicsPerSecond;
            m_pBrain->m_dwFlags |= AISENSE_HIT;
        }
        // The pilot's victory callout: always for an enemy that asks for it, else one time in 12
        // while g_randomvictorycallouts is on.
        zadPuppet* ship = static_cast<zadPuppet*>(instigator);
        // True only for the hit that empties the shield, so later hits in the same tic do not call
        // out again. The random roll comes last and is drawn only when the setting is on.
        if (before > 0.0f && m_shield <= 0.0f && m_pEnemyInfo != nullptr && ship->m_pOwner != nullptr &&
            ship->m_pSkin != nullptr &&
            (m_pEnemyInfo->bVictoryVoice || (g_randomvictorycallouts.GetBool() && zadMath::Rand32Max(12) == 0))) {
            ship->m_pOwner->m_voice.Play(ship->m_pSkin->voicePrefix.c_str(), kEnemyVoiceVictory);
        }
    }
}

// Ends the enemy: explosion, death trigger, drops and profile statistics, then Remove, and the
// kill counts last. A second call does nothing once the enemy is removed.
void zadCorvathEnemy::Kill()
{
    if (IsRemoved() || m_pEnemyInfo == nullptr) {
        return;
    }
    const zadEnemyInfo& info = *m_pEnemyInfo;
    const zadStr effect = (GameInstance().m_cheatFlags & kEnemyCheatGore) != 0
                              ? zadStr("particles/explosion_player.particle")
                              : info.deathExplosionParticle;
    StopSound(-1);
    m_voice.Stop(); // a remark in the middle of its line ends with the enemy
    // TakeDamage acts only on STATE_ACTIVE, so leaving that state first keeps the death trigger's
    // mods from damaging the enemy while it is being taken apart.
    m_state = STATE_WAITING;
    RunDeathMods();
    if (zadGame::cParticles != nullptr && effect.Length() != 0) {
        zadGame::cParticles->Spawn(effect, this, zadVec3(0.0f, 0.0f, 0.0f), m_origin, m_orientation, m_group, nullptr,
                                   -1, 0, kEnemyWhite, PARTICLE_NET_DECIDE);
    }
    DropGeneralAmmo();
    if (m_spawn.pickupType >= 0 && (m_objectFlags & kFlagScattered) == 0) {
        bool skip = false;
        const zadPickupInfo* pickup = zadPickupInfoDefinition::FindByType(uint32(m_spawn.pickupType));
        zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
        if (pickup != nullptr && std::strcmp(pickup->className.c_str(), "zadCorvathCrystalPickup") == 0 &&
            level != nullptr) {
            const zadMapInfo* map = zadMapInfoDefinition::FindSPLevel(level->m_mapName.c_str());
            // The profile knows a crystal by map and by the enemy's record number in its NME file.
            // Moving records within a file would therefore change which crystals count as
            // collected.
            if (map != nullptr && zadGame::cProfile->IsCrystalCollectedFromNME(map->index, m_spawn.index)) {
                zadPlatform::cApp->DevPrint(
                    "zadCorvathEnemy::Kill: Crystal pickup has already been collected. Aborting the spawn\n");
                skip = true;
            }
        }
        if (!skip) {
            SpitOutPickup(m_spawn.pickupType);
        }
    }
    const bool cheated = (GameInstance().m_cheatFlags & kCheatFlagCheated) != 0;
    if (info.statID >= 0 && !cheated) {
        char skinKey[64];
        char bountyKey[64];
        std::snprintf(skinKey, sizeof(skinKey), "stat.skin_%i", info.statID);
        std::snprintf(bountyKey, sizeof(bountyKey), "stat.bounty_%i", info.statID);
        // Only the first kill of a statID finds 0 and unlocks the skin; a statID of 12 uses the
        // key "stat.skin_12". The bounty entry below is simply set to 1 with each kill, while the
        // gallery entry counts up.
        if (zadGame::cProfile->GetStatInt(skinKey) == 0) {
            zadGame::cProfile->SetStatInt(skinKey, 1);
            zadGame::cSFX->PlaySound(kEnemySoundSkinUnlocked, 1.0f, nullptr, nullptr, 0, -1.0f);
            zadGameMode* mode = GameInstance().GetGameModeObject();
            zadPlayer* first = GameInstance().GetLocalPlayer(0);
            if (GameInstance().GameState() == 2 && GameInstance().m_gameMode == 0 && mode != nullptr &&
                first != nullptr && first->m_state == PLAYERSTATE_ACTIVE) {
                static const uint8 kOrange[4] = {255, 128, 0, 255};
                first->ShowTopMessage("New skin unlocked!", kOrange, 480);
                zadCorvathGame::CheckAllSkinsAchievement();
            }
        }
        zadGame::cProfile->SetStatInt(bountyKey, 1);
    }
    if (info.galleryID >= 0 && !cheated) {
        char key[64];
        std::snprintf(key, sizeof(key), "stat.gallery.enemy_%i", info.galleryID);
        zadGame::cProfile->SetStatInt(key, zadGame::cProfile->GetStatInt(key) + 1);
    }
    const int32 type = m_spawn.type;
    Remove();
    if (GameInstance().m_gameMode == 0) {
        // The level's count includes kills made with cheats; achievements and cSinglePlayerKills
        // leave them out.
        ++LevelStats().m_nKills;
        if (!cheated) {
            zad::cAchievements->SetStat(0, "EnemyKills", 1, true);
            ++zadGame::cSinglePlayerKills;
            zadCorvathGame::UnlockKillAchievement(uint32(type));
        }
    }
}

// Throws general ammo if an active player with a ship holds fewer than 500 rounds in all: 499
// brings a drop, 500 does not. The first such player settles it, so several players low on ammo
// still get one set. A set has one pickup for each definition marked bGeneralAmmo.
void zadCorvathEnemy::DropGeneralAmmo()
{
    for (int32 i = 0; i < MAX_PLAYERS; ++i) {
        zadPlayer* player = GameInstance().GetPlayer(i);
        if (player == nullptr || player->m_state != PLAYERSTATE_ACTIVE || player->GetPuppet() == nullptr) {
            continue;
        }
        if (EnemyHeldAmmo(*player) >= 500) {
            continue;
        }
        zadPickupInfoDefinition::Instance().ForEachPickup([this](zadPickupInfo& info) {
            if (EnemyIsGeneralAmmo(info)) {
                SpitOutPickup(info.type);
            }
        });
        return;
    }
}

// Throws one pickup from the enemy's origin in a random direction. An unknown type or a class that
// is not a pickup gives a warning and no drop, so callers need not check.
void zadCorvathEnemy::SpitOutPickup(int32 pickupType)
{
    const int32 net = zad::cNetworkState->GetState();
    if (net != NETSTATE_NONE && net != NETSTATE_HOSTING) {
        return; // a network client throws no pickups: the host's come to it
    }
    zadPickupInfo* info = pickupType >= 0 ? zadPickupInfoDefinition::FindByType(uint32(pickupType)) : nullptr;
    if (info == nullptr) {
        zadPlatform::cApp->Warning("zadCorvathEnemy::SpitOutPickup: Unknown pickup (%i) spawned from enemy %i\n",
                                   pickupType, m_spawn.index);
        return;
    }
    const zadRuntimeClass* cls = zadRuntimeClass::Find(info->className.c_str());
    if (cls == nullptr || !cls->IsA(&zadCorvathPickup::StaticClass())) {
        zadPlatform::cApp->Warning("zadCorvathEnemy::SpitOutPickup: Unknown pickup class (%s) spawned from enemy %i\n",
                                   info->className.c_str(), m_spawn.index);
        return;
    }
    // The three components are drawn in separate statements, which fixes their order. As arguments
    // of one call they could be evaluated in any order, and the same seed could give another
    // direction.
    zadVec3 direction(zadMath::RandRange(-0.5f, 0.5f), 0.0f, 0.0f);
    direction.y = zadMath::RandRange(-0.5f, 0.5f);
    direction.z = zadMath::RandRange(-0.5f, 0.5f);
    const float lengthSq = direction.Dot(direction);
    direction = lengthSq > 0.0f ? direction * zadMath::InvSqrt(lengthSq) : zadVec3(0.0f, 0.0f, 1.0f);
    // A negative speed throws the pickup against the direction just chosen.
    const float speed = zadMath::RandRange(-10.0f, 10.0f);
    zadCorvathPickup* pickup =
        zadCorvathPickup::CreatePickup(cls, info, m_origin, m_group, direction, speed, false, -1.0f, nullptr);
    if (pickup != nullptr) {
        // The same record number by which Kill asks the profile about collected crystals.
        pickup->m_nDropEnemyId = m_spawn.index;
    }
}

// Makes the enemy give up what it carries while it is alive. The first call throws the carried
// pickup and sets the type to -1, so Kill has nothing left to drop from the record. With nothing
// carried, each call throws a shield pickup.
void zadCorvathEnemy::Scatter()
{
    if (m_spawn.pickupType < 0) {
        if (zadPickupInfo* shield = zadPickupInfoDefinition::FindByClass(zadStr("zadCorvathShieldPickup"))) {
            SpitOutPickup(shield->type);
        }
        return;
    }
    if ((m_objectFlags & kFlagScattered) != 0) {
        return;
    }
    const zadPickupInfo* carried = zadPickupInfoDefinition::FindByType(uint32(m_spawn.pickupType));
    if (carried != nullptr && std::strcmp(carried->className.c_str(), "zadCorvathPrimaryWeaponPickup") == 0) {
        m_objectFlags |= kFlagScattered;
        PlaySound(161, false, -1.0f);
    }
    SpitOutPickup(m_spawn.pickupType);
    m_spawn.pickupType = -1;
    m_nPickupId = -1;
}

// ---- trigger events ------------------------------------------------------------------------------------

zadCorvathEnemy* zadCorvathEnemy::FindByIndex(int32 index)
{
    zadLinkList<zadGameObject>* head = zadGameObjectHelperLocal::Get().GetObjectList();
    if (head == nullptr) {
        return nullptr;
    }
    for (zadLinkList<zadGameObject>* node = head->Next(); node != head; node = node->Next()) {
        zadCorvathEnemy* enemy = zadObject::Cast<zadCorvathEnemy>(node->Owner());
        if (enemy != nullptr && enemy->m_spawn.index == index) {
            return enemy;
        }
    }
    return nullptr;
}

void zadCorvathEnemy::GenerateEnemyByIndex(int32 index)
{
    if (zadCorvathEnemy* enemy = FindByIndex(index)) {
        enemy->Generate();
    }
}

void zadCorvathEnemy::SetEnemyAnimation(int32 index, int32 animation, float speed)
{
    if (zadCorvathEnemy* enemy = FindByIndex(index)) {
        // A negative animation keeps the running sequence and changes only its speed.
        if (animation >= 0) {
            enemy->SetAnimation(animation);
        }
        enemy->m_fAnimSpeed = speed;
    }
}

void zadCorvathEnemy::ConnectTriggers()
{
    zadGame::cEnemyTriggers = &sEnemyTriggersLocal;
}

// ---- the enemy file ---------------------------------------------------------------------------------

bool Enemy_ReadNME(const uint8* data, uint64 size, const char* path, zadFixedArray<zadCorvathEnemySpawnRecord>& records)
{
    // Checked before anything is read, as the reader below starts past the first 8 bytes.
    if (!zadLevelFile::HasHeader(data, size, 3)) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadEnemies - Incompatible NME file %s\n", path);
        return false;
    }
    constexpr uint64 kRecordSize = 56;
    zadLevelReader in(data + 8, size - 8);
    try {
        const int16 count = in.S16();
        // Refuses the whole file before any memory is set aside: 10 records need 560 bytes after
        // the count. The product is taken in 64 bits and cannot overflow.
        if (count < 0 || uint64(count) * kRecordSize > in.Remaining()) {
            zadPlatform::cApp->Warning("zadCorvathLevel::LoadEnemies - Incompatible NME file %s\n", path);
            zadPlatform::cApp->DevPrint("%s: %i records do not fit in %llu bytes\n", path, int32(count),
                                        static_cast<unsigned long long>(in.Remaining()));
            return false;
        }
        records.Init(uint64(count));
        const zadMatrix& axes = zadCorvathGame::GetLevelAxisMatrix();
        // The records' bytes were checked above: taken at once, decoded field by field.
        const uint8* p = in.Take(uint64(count) * kRecordSize);
        for (uint64 n = 0; n < records.Length(); ++n, p += kRecordSize) {
            zadCorvathEnemySpawnRecord& r = records[n];
            r.group = zadLevelReader::LoadU16(p);
            r.type = zadLevelReader::LoadU16(p + 2);
            r.genType = zadLevelReader::LoadU16(p + 4);
            r.origin = Level_ToWorldPoint(zadLevelReader::LoadVec3(p + 6), axes);
            r.forward = Level_ToWorldPoint(zadLevelReader::LoadVec3(p + 18), axes);
            r.up = Level_ToWorldPoint(zadLevelReader::LoadVec3(p + 30), axes);
            // Read as signed, so 0xFFFF becomes -1, which means no trigger here, and no pickup or
            // no leader in the two fields further down. Kept unsigned it would be 65535 and pass
            // the tests for 0 or more.
            r.deathTriggerMod = int16(zadLevelReader::LoadU16(p + 42));
            r.nodeMask = zadLevelReader::LoadU32(p + 44);
            r.pickupType = int16(zadLevelReader::LoadU16(p + 48));
            r.leaderIndex = int16(zadLevelReader::LoadU16(p + 50));
            r.genDelay = zadLevelReader::LoadF32(p + 52);
            r.reserved = 0;
            // The position in the file is the enemy's number for triggers, leaders and collected
            // crystals.
            r.index = int32(n);
        }
    } catch (const zadLevelFormatError& error) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadEnemies - Incompatible NME file %s\n", path);
        zadPlatform::cApp->DevPrint("%s: %s\n", path, error.m_message.c_str());
        return false;
    }
    return true;
}

// Spawns the file's enemies in one pass and sets leaders in a second, because a record may name a
// leader that comes after it. A bad record costs only that enemy; false is returned just when the
// file itself cannot be decoded.
bool Enemy_LoadNME(zadCorvathLevel& level, const uint8* data, uint64 size, const char* path)
{
    zadFixedArray<zadCorvathEnemySpawnRecord> records;
    if (!Enemy_ReadNME(data, size, path, records)) {
        return false;
    }
    zadFixedArray<zadCorvathEnemy*> enemies;
    enemies.Init(records.Length());
    for (uint64 n = 0; n < records.Length(); ++n) {
        // A skipped record keeps a null entry, so the positions still match the leader numbers in
        // the file.
        enemies[n] = nullptr;
        const zadCorvathEnemySpawnRecord& r = records[n];
        if (uint32(r.group) >= level.GroupCount()) {
            zadPlatform::cApp->Warning("zadCorvathLevel::LoadEnemies - Enemy %i lies in group %i, which the level "
                                       "does not have; skipped\n",
                                       r.index, r.group);
            continue;
        }
        // Forward and up must span a frame, so their cross product must not vanish: (0,0,1) and
        // (0,0,2) give (0,0,0) and the enemy is skipped. The negated test also refuses a result
        // that is not a number.
        const zadVec3 side = r.forward.Cross(r.up);
        if (!EnemyIsFinite(r.origin) || !EnemyIsFinite(r.forward) || !EnemyIsFinite(r.up) ||
            !std::isfinite(r.genDelay) || !(side.Dot(side) > 1e-12f)) {
            zadPlatform::cApp->Warning("zadCorvathLevel::LoadEnemies - Enemy %i has a position or direction that "
                                       "gives no frame; skipped\n",
                                       r.index);
            continue;
        }
        zadObject* created = zadCorvathEnemy::StaticClass().Create();
        if (created == nullptr) {
            zadPlatform::cApp->Error("zadObject::ConstructObject: could not construct object (\"%s\")\n",
                                     "zadCorvathEnemy");
        }
        zadCorvathEnemy* enemy = static_cast<zadCorvathEnemy*>(created);
        enemies[n] = enemy;
        // Both have to be in place before Spawn, which reads everything from them.
        enemy->m_spawn = r;
        enemy->m_pEnemyInfo = zadEnemyInfoDefinition::FindByType(uint32(r.type));
        enemy->Spawn();
    }
    for (uint64 n = 0; n < enemies.Length(); ++n) {
        zadCorvathEnemy* enemy = enemies[n];
        // A removed enemy (no definition) holds no leader: its count would keep the leader for ever.
        if (enemy == nullptr || enemy->IsRemoved() || records[n].leaderIndex < 0) {
            continue;
        }
        const int32 leader = records[n].leaderIndex;
        // The range test comes first, as it guards the two reads of the array after it.
        if (uint64(leader) >= enemies.Length() || enemies[uint64(leader)] == nullptr ||
            enemies[uint64(leader)]->IsRemoved()) {
            zadPlatform::cApp->Warning("zadCorvathLevel::LoadEnemies - Enemy %i names leader %i, which the file "
                                       "does not hold; no leader\n",
                                       records[n].index, leader);
            continue;
        }
        enemy->m_leader = enemies[uint64(leader)];
    }
    return true;
}

bool zadCorvathLevel::LoadEnemies(const char* path)
{
    // Spawning reaches the level through GetLevel, for instance to look up the death trigger, so
    // the level must already be the current one when its enemies load.
    ZAD_ASSERT_MSG(zadCorvathGame::GetLevel().Get() != nullptr, "zadCorvathGame::GetLevel().IsValid()");
    zadLevelFile file;
    if (!file.Read(path)) {
        return true; // a level without enemies
    }
    return Enemy_LoadNME(*this, file.m_pData, file.m_size, path);
}

// ---- what particles report to enemies ----------------------------------------------------------------

namespace {

class zadEnemyParticleLinksLocal final : public zadEnemyParticleLinks {
public:
    constexpr zadEnemyParticleLinksLocal() = default;

    void OnMissileLocked(zadCorvathEnemy& enemy, const zadVec3& missile) override
    {
        // An enemy without a brain takes no note of the lock, and its m_vLockedMissile stays as it
        // was.
        if (zadCorvathAIBrain* brain = enemy.Brain()) {
            brain->m_dwFlags |= AISENSE_LOCKEDON;
            enemy.m_vLockedMissile = missile;
        }
    }
    void ReportIncomingProjectile(zadCorvathEnemy& enemy, zadParticle& projectile, float distanceSq) override
    {
        if (zadCorvathAIBrain* brain = enemy.Brain()) {
            brain->ReportIncomingProjectile(projectile.m_origin, distanceSq);
        }
    }
    bool IsLungingBoss(const zadCorvathEnemy& enemy) override
    {
        const zadEnemyInfo* info = enemy.EnemyInfo();
        // Judged by the class name in the definition and not by the live brain, so the answer
        // holds even when the brain is gone.
        return info != nullptr && std::strcmp(info->brainClass.c_str(), "zadCorvathAIBrainFleshmorph") == 0;
    }
    void DropGeneralAmmo(zadCorvathEnemy& enemy) override { enemy.DropGeneralAmmo(); }
};

// Initialized at compile time, like the pointer below, so particle code can follow the link even
// while other files' static objects are still being constructed.
constinit zadEnemyParticleLinksLocal sEnemyParticleLinksLocal;

} // namespace

namespace zadGame {
constinit zadEnemyParticleLinks* cEnemyParticleLinks = &sEnemyParticleLinksLocal;
} // namespace zadGame
