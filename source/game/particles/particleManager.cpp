/*
 * Turns effect names into live particles. Load reads an effect's definitions once and keeps them;
 * Spawn puts each definition through a chain of filters and fills pooled particles from those that
 * pass, while SpawnFromNetwork makes a single particle as a peer has described it. These paths
 * share the object pool, the live counts kept in the definitions and the limits on both. Preload
 * fills the effect table at game start and empties the active list and the pool; after a saved
 * game has been read, FinishLoad puts the restored particles back on the active list.
 */
#include "game/particles/particleManager.h"

#include "core/cmd.h"
#include "core/parser.h"
#include "core/signal.h"
#include "core/zpf.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameObjectHelper.h"
#include "game/gameState/gameState.h"
#include "game/gameState/playLoop.h"
#include "game/level/corvathLevel.h"
#include "game/particles/particle.h"
#include "game/trails/trailManager.h"
#include "game/particles/particleLaser.h"
#include "game/particles/particleManagerLocal.h"
#include "game/player/player.h"
#include "math/scalarMath.h"
#include "network/network.h"
#include "platform/platformApp.h"
#include "renderer/renderView.h"

#include <cstring>
#include <typeinfo>

namespace {

zadParticleManagerLocal sParticlesLocal;

// The tint used when a caller passes none; ParticleManagerApplyTint recognises these four bytes
// and leaves the colours alone.
const uint8 kParticleManagerWhite[4] = {255, 255, 255, 255};

// The random part of an integer key: 0 to range for a positive range, 0 down to range
// otherwise; one draw. 64-bit so that no range overflows.
int64 ParticleManagerIntSpread(int64 base, int64 range)
{
    // The draw is below 32 768: a wider range leaves it as it is, a narrower one takes a 32-bit
    // remainder (the same value as the 64-bit one, at a fraction of its cost).
    const uint32 v = zadMath::Fold15(zadMath::StepSeed()); // zadMath::Rand, inline
    // The number of possible offsets, both ends included: range 5 gives 6 and adds 0 to 5, range
    // -5 gives 6 and takes 0 to 5 away. Range 0 gives 1, so base comes back unchanged, yet the
    // draw is still used up.
    const int64 span = range > 0 ? range + 1 : 1 - range;
    const int64 r = span > 0x7FFF ? int64(v) : int64(v % uint32(span));
    return range > 0 ? base + r : base - r;
}

// The alignment code of a definition's alignment for the caller's a.
int32 ParticleManagerAlignment(int8 alignment, int32 a)
{
    // Value 2 keeps a caller's -4 or -2 and turns anything else, say -1, into -2. Values without a
    // case, such as 3, pass the caller's code through; that is how -9 can reach Spawn, which then
    // skips the definition.
    switch (alignment) {
    case 0:
        return -3;
    case 1:
        return -4;
    case 2:
        return (a == -4 || a == -2) ? a : -2;
    case 5:
        return -5;
    case 6:
        return -7;
    case 7:
        return -6;
    default:
        return a;
    }
}

// The answer is handed to GetDefinition to choose between the two sets of definitions; without a
// game mode it is false.
bool ParticleManagerUseNetworkDefs()
{
    zadGameMode* mode = GameInstance().GetGameModeObject();
    return mode != nullptr && mode->UseNetworkEffectDefs();
}

void ParticleManagerSortNames(zadArray<zadStr>& names)
{
    // An insertion sort, so effects load in name order whatever order the file search returns. The
    // name is copied out first because the shifting overwrites its slot.
    for (uint32 i = 1; i < names.Length(); ++i) {
        zadStr name = names[i];
        uint32 j = i;
        for (; j > 0 && zadStr::Compare(names[j - 1].c_str(), name.c_str()) > 0; --j) {
            names[j] = names[j - 1];
        }
        names[j] = name;
    }
}

class ParticleManagerGameStart {
public:
    void OnGameStart() { ParticleManagerLocal().Preload(); }
};
ParticleManagerGameStart sParticleManagerGameStart;
// Guards against a second registration, which would run Preload twice at each game start.
bool sParticleManagerRegistered = false;

void Particles_ListParticles_f()
{
    static const uint8 kGreen[4] = {0, 255, 0, 255};
    const zadArray<zadStr>& names = ParticleDefs_GetEffectNames();
    for (uint32 i = 0; i < names.Length(); ++i) {
        // The index printed is the typeID that SpawnIndexed and SpawnFromNetwork accept, as
        // GetEffectName reads the same array.
        zadPlatform::cApp->PrintColor(kGreen, "%s (typeID: %i)\n", names[i].c_str(), int32(i));
    }
}

ZAD_CMD_DEFINE(cmdListParticles, "listparticles", Particles_ListParticles_f);

// Both statistics exist from start-up.
struct ParticleManagerStatsAtStart {
    ParticleManagerStatsAtStart()
    {
        Particles_PoolSizeStat();
        Particles_FreeStat();
    }
} sParticleManagerStatsAtStart;

// Keeps the spawner's tint on the particle and, unless it is plain white, multiplies both of the
// particle's colours by it.
void ParticleManagerApplyTint(zadParticle* particle, const uint8 tint[4])
{
    // Copying the bytes into one word avoids alignment and aliasing trouble. White is all ones in
    // either byte order, so the comparison below does not depend on it.
    uint32 bytes;
    std::memcpy(&bytes, tint, sizeof(bytes));
    std::memcpy(particle->m_tint, &bytes, sizeof(bytes));
    if (bytes != 0xFFFFFFFFu) {
        // A byte of 51 becomes 0.2 and leaves a fifth of that channel. The colours are multiplied
        // in place, so a second call would tint them twice.
        const zadVec4 t(tint[0] / 255.0f, tint[1] / 255.0f, tint[2] / 255.0f, tint[3] / 255.0f);
        particle->m_color1 = zadVec4(particle->m_color1.x * t.x, particle->m_color1.y * t.y, particle->m_color1.z * t.z,
                                     particle->m_color1.w * t.w);
        particle->m_color2 = zadVec4(particle->m_color2.x * t.x, particle->m_color2.y * t.y, particle->m_color2.z * t.z,
                                     particle->m_color2.w * t.w);
    }
}

// Assign for the spawn's references: a pooled particle's references are empty and mostly stay so;
// that case is answered without the call (Assign itself does nothing for the object it holds).
inline void ParticleManagerHold(zadGameObjectRef& ref, zadGameObject* object)
{
    if (ref.Get() != object) {
        ref.Assign(object);
    }
}

} // namespace

namespace zadGame {
// constinit sets the pointer before any dynamic initialisation runs, so start-up code elsewhere
// does not find it null; the manager's own constructor may still be pending at that moment.
constinit zadParticleManager* cParticles = &sParticlesLocal;
} // namespace zadGame

zadParticleManagerLocal& ParticleManagerLocal()
{
    return sParticlesLocal;
}

// Being local to the function, the counter is built after the stat group it is given, whatever
// order the source files are initialised in.
zadStatSimpleCounter& Particles_PoolSizeStat()
{
    static zadStatSimpleCounter stat("Particle Pool Size", &PlayLoop_GetStatGroup());
    return stat;
}

zadStatSimpleCounter& Particles_FreeStat()
{
    static zadStatSimpleCounter stat("Free Particles In Pool", &PlayLoop_GetStatGroup());
    return stat;
}

void Particles_RegisterForGameStart()
{
    if (sParticleManagerRegistered) {
        return;
    }
    sParticleManagerRegistered = true;
    zadDelegateTable::GetGlobal().Add("OnGameStart", &sParticleManagerGameStart,
                                      &ParticleManagerGameStart::OnGameStart);
}

// origin is written only when the result is true, so the caller has to test the result before
// using it.
bool Particles_GetLocalViewOrigin(int32 slot, zadVec3& origin)
{
    zadGameLocal* game = zadGame::cLocal;
    if (game == nullptr || !game->IsLocalPlayerActive(slot)) {
        return false;
    }
    const zadPlayer* player = game->GetLocalPlayer(slot);
    if (player == nullptr || player->m_pView == nullptr) {
        return false;
    }
    origin = player->m_pView->m_origin;
    return true;
}

// Scopes nest: the one that finds the flag clear gathers the origins and clears the flag again
// when it ends, and those opened inside it reuse its origins. A NearestViewDistance call made
// during Spawn therefore gathers nothing anew.
zadParticleManagerLocal::ViewSnapshotScope::ViewSnapshotScope(zadParticleManagerLocal& manager)
    : m_manager(manager), m_bOwner(!manager.m_bViewSnapshot)
{
    if (!m_bOwner) {
        return;
    }
    manager.m_nViews = 0;
    zadGameLocal* game = zadGame::cLocal;
    // typeid compares the exact class, so a class derived from zadGameInstance that answers these
    // queries differently takes the virtual calls below.
    if (game != nullptr && typeid(*game) == typeid(zadGameInstance)) {
        // The game's own instance: its local-player tables read directly, which is what its
        // IsLocalPlayerActive and GetLocalPlayer answer, without two virtual calls a slot.
        const zadGameInstance& instance = static_cast<const zadGameInstance&>(*game);
        for (int32 slot = 0; slot < kMaxViews; ++slot) {
            if (!instance.m_localPlayerActive[slot]) {
                continue;
            }
            const zadPlayer& player = instance.m_players[instance.m_clientPlayerID[slot]];
            if (player.m_pView != nullptr) {
                // Slots without a view are left out, so the origins are packed at the front and
                // their index is not the player slot.
                manager.m_viewOrigins[manager.m_nViews++] = player.m_pView->m_origin;
            }
        }
    } else {
        for (int32 slot = 0; slot < kMaxViews; ++slot) {
            zadVec3 view;
            if (Particles_GetLocalViewOrigin(slot, view)) {
                manager.m_viewOrigins[manager.m_nViews++] = view;
            }
        }
    }
    manager.m_bViewSnapshot = true;
}

zadParticleManagerLocal::ViewSnapshotScope::~ViewSnapshotScope()
{
    if (m_bOwner) {
        m_manager.m_bViewSnapshot = false;
    }
}

// With no local view the result is 1e30, so a caller looking for something close finds nothing
// close.
float zadParticleManagerLocal::NearestViewDistance(const zadVec3& point)
{
    ViewSnapshotScope views(*this);
    float nearest = 1e30f;
    for (int32 i = 0; i < m_nViews; ++i) {
        const float d2 = point.DistanceSq(m_viewOrigins[i]);
        // d2 divided by its root is the distance: for d2 = 100 this is 0.1 * 100 = 10.
        const float d = zadMath::InvSqrt(d2) * d2;
        nearest = d < nearest ? d : nearest;
    }
    return nearest;
}

zadParticleManagerLocal::zadParticleManagerLocal()
{
    // The head of the list belongs to no particle; walks compare against its address and stop
    // before asking for its owner.
    m_activeParticles.SetOwner(nullptr);
}

zadParticleManagerLocal::~zadParticleManagerLocal()
{
    // The table owns the effects, and m_pFile of the particles points at them.
    for (auto& node : m_effects) {
        delete node.value;
    }
    m_effects.Clear();
    // Particles still linked leave the list; their memory is the object heap's.
    while (!m_activeParticles.IsEmpty()) {
        m_activeParticles.Next()->Remove();
    }
}

// Tries the cheapest look-up first: the last name, the name as given, then a lower-case copy; only
// after that is the file read. The effect stays the table's property.
zadParticleEffect* zadParticleManagerLocal::Load(const zadStr& name)
{
    // The effect asked for last comes back without a table look-up (effects are spawned in runs
    // of one name: a weapon's shots, a room's spot effects).
    const int32 length = name.Length();
    // The lengths are compared first, which keeps memcmp inside both buffers and stops a name that
    // merely begins like the last one from matching.
    if (m_pLastEffect != nullptr && length == m_nLastEffectName &&
        std::memcmp(name.c_str(), m_szLastEffectName, size_t(length)) == 0) {
        return m_pLastEffect;
    }
    // The table is keyed by lower-case names: a name given in lower case (every name the game
    // spawns by) is found without making a lowered copy, so a spawn allocates nothing.
    if (auto* node = m_effects.Find(name)) {
        // A name too long for the buffer is not remembered and goes through the table each time.
        // No terminator is stored, as the length is kept beside it.
        if (length >= 0 && size_t(length) < sizeof(m_szLastEffectName)) {
            std::memcpy(m_szLastEffectName, name.c_str(), size_t(length));
            m_nLastEffectName = length;
            m_pLastEffect = node->value;
        }
        return node->value;
    }
    zadStr lower = name;
    lower.ToLower();
    // A name with capitals ends up here at each call, since only the look-up above fills the
    // last-name buffer.
    if (auto* node = m_effects.Find(lower)) {
        return node->value;
    }
    zadParticleEffect* effect = new zadParticleEffect();
    effect->name = lower;
    // Entered before the file is read, so a failed read is remembered as well: later calls find
    // this entry and neither open the file nor warn again. Such an effect holds whatever had been
    // filled in by then.
    m_effects.Add(lower, effect);

    zadScopedParser parser;
    if (parser.Get() == nullptr) {
        return effect;
    }
    zadStr diagnostics;
    zadLexer* lexer = nullptr;
    // Opening can fail by exception, by a null lexer with diagnostics, or by a null lexer without
    // any; the last case gives no warning.
    try {
        lexer = parser->OpenPreprocessed(lower.c_str(), nullptr, &diagnostics);
    } catch (const zadException& e) {
        zadPlatform::cApp->Warning("%s\n", e.GetMessage());
        return effect;
    }
    if (lexer == nullptr) {
        if (!diagnostics.IsEmpty()) {
            zadPlatform::cApp->Warning("%s", diagnostics.c_str());
        }
        return effect;
    }
    zadStr error;
    if (!ParticleDefs_Read(*effect, lexer, error)) {
        zadPlatform::cApp->Warning("%s\n", error.c_str());
    }
    return effect;
}

int32 zadParticleManagerLocal::GetTypeIDCount()
{
    return int32(ParticleDefs_GetEffectNames().Length());
}

const zadStr* zadParticleManagerLocal::GetEffectName(int32 typeID)
{
    zadArray<zadStr>& names = ParticleDefs_GetEffectNames();
    // A typeID can come from a network message, so both ends are tested, the negative one before
    // the cast to unsigned.
    if (typeID < 0 || uint32(typeID) >= names.Length()) {
        return nullptr;
    }
    return &names[uint32(typeID)];
}

// Warns once per effect, not once per limit: after one limit has been reported, reaching another
// with the same effect stays silent.
void zadParticleManagerLocal::WarnLimit(zadParticleEffect* effect, const char* what)
{
    if (m_warnedLimits.Find(effect) != nullptr) {
        return;
    }
    m_warnedLimits.Add(effect, true);
    zadPlatform::cApp->Warning("zadParticleManager::Spawn: %s: %s\n", effect->name.c_str(), what);
}

void zadParticleManagerLocal::UpdatePoolStats()
{
    Particles_PoolSizeStat().Set(int32(m_pool.Length()));
    Particles_FreeStat().Set(int32(m_pool.CurrentLength()));
}

// For callers that take a single particle; Spawn uses the variant below and updates the statistics
// once at its end.
zadParticle* zadParticleManagerLocal::PoolTake()
{
    zadParticle* particle = PoolTakeWithoutStats();
    if (particle != nullptr) {
        UpdatePoolStats();
    }
    return particle;
}

zadParticle* zadParticleManagerLocal::PoolTakeWithoutStats()
{
    if (m_pool.CurrentLength() > 0) {
        zadParticle* particle = m_pool[m_pool.CurrentLength() - 1];
        m_pool.Pop();
        // An idle particle is coming back into play, so it rejoins the object list when the helper
        // has one.
        if (zadLinkList<zadGameObject>* head = zadGame::cObjectHelper->GetObjectList()) {
            particle->m_link.Add(*head);
        }
        return particle;
    }
    // m_nObjects counts the particles created, not those in play; PoolReturn does not lower it.
    if (m_nObjects >= kMaxParticleObjects) {
        return nullptr;
    }
    zadObject* object = zadParticle::StaticClass().Create();
    zadParticle* particle = zadObject::Cast<zadParticle>(object);
    if (particle == nullptr) {
        zadPlatform::cApp->Error("zadObject::ConstructObject: could not construct object (\"%s\")\n", "zadParticle");
    }
    ++m_nObjects;
    return particle;
}

// The last particle returned is the first one taken again. Returning one twice would hand the same
// object to two spawns.
void zadParticleManagerLocal::PoolReturn(zadParticle* particle)
{
    m_pool.Push(particle);
    UpdatePoolStats();
}

// Returns the last particle made, or null if there was none, even when several definitions
// produced some. The steps run in order for each definition, and the blood flags, the random seed
// and the leader carry over from one definition to the next, so reordering the steps changes what
// later definitions do.
zadParticle* zadParticleManagerLocal::Spawn(const zadStr& effectName, zadGameObject* owner, const zadVec3& velocity,
                                            const zadVec3& position, const zadQuat& orientation, int32 group,
                                            zadParticle* parent, int32 alignment, uint32 flags, const uint8 colour[4],
                                            int32 netMode)
{
    zadGameLocal* game = zadGame::cLocal;
    if (game != nullptr && (game->m_pendingGameState == GS_CHANGELEVEL || game->m_pendingGameState == GS_LOADGAME)) {
        return nullptr;
    }
    zadParticleEffect* effect = Load(effectName);
    if (effect == nullptr) {
        return nullptr;
    }
    // Has to live through the loop, because step 11 reads m_viewOrigins and m_nViews directly.
    const ViewSnapshotScope views(*this);
    const bool network = ParticleManagerUseNetworkDefs();
    const bool authoritative = Particle_IsAuthoritative();
    const uint8* tint = colour != nullptr ? colour : kParticleManagerWhite;
    // For an effect with smoke, blood and sparks in that order, a spawn with PF_IMPACT can make
    // smoke and blood, and one without it smoke and sparks. Sparks stay out even if the blood then
    // fails its alignment or probability test, but a blood definition dropped in step 5 or 6 does
    // not count as seen.
    bool bloodSeen = false;
    bool useAlternatives = true;
    bool keepAlternatives = true;
    zadParticle* link = nullptr;
    zadParticle* result = nullptr;
    bool tookFromPool = false;

    for (int32 i = 0; i < effect->GetCount(); ++i) {
        zadParticleDefinition* d = effect->GetDefinition(i, network);
        // 5. Networked definitions are the server's to make.
        bool networked = false;
        if (netMode != PARTICLE_NET_NEVER) {
            // PARTICLE_NET_ALWAYS overrides the definition. Otherwise its own flags decide, and a
            // child of a latched parent is networked whatever its flags say.
            networked = netMode == PARTICLE_NET_ALWAYS || d->bNetSpawned || d->bNetLatched ||
                        (parent != nullptr && parent->m_pInfo != nullptr && parent->m_pInfo->bNetLatched);
        }
        if (networked && !authoritative) {
            continue;
        }
        // 6. A room nobody sees.
        if (d->bCullInNonVisibleGroup) {
            const zadUniquePtr<zadCorvathLevel>& level = zadCorvathGame::GetLevel();
            // No level or a negative group counts as unseen; the sign is tested before the cast to
            // unsigned.
            if (level.Get() == nullptr || group < 0 || !level->IsGroupVisibleToAnyPlayer(uint32(group))) {
                continue;
            }
        }
        // 7. Blood and its alternatives.
        if (d->bBlood) {
            bloodSeen = true;
            if ((flags & PF_IMPACT) == 0) {
                useAlternatives = false;
                keepAlternatives = false;
                continue;
            }
        } else if (bloodSeen && useAlternatives) {
            continue;
        }
        // 8. Alignment.
        const int32 code = ParticleManagerAlignment(d->alignment, alignment);
        if (code == -9) {
            continue;
        }
        // 9. Probability.
        if (d->probability != 100) {
            // A probability of 25 passes for remainders 0 to 249. A definition at 100 takes no
            // draw and leaves the seed alone.
            const int32 v = int32(zadMath::Fold15(zadMath::StepSeed())); // zadMath::Rand, inline
            if (!(v % 1000 < int32(d->probability) * 10)) {
                continue;
            }
        }
        // 10.
        useAlternatives = keepAlternatives;
        // 11. Distance to the local views.
        if (d->bNoSpawnNear || d->bNoSpawnFar) {
            // 65536 is 256 units squared. At exactly that distance near is true and someBelow is
            // not, so either flag refuses the spawn. With no local view bNoSpawnNear lets the
            // definition through and bNoSpawnFar stops it.
            bool near = false;
            bool someBelow = false;
            for (int32 v = 0; v < m_nViews; ++v) {
                const float d2 = position.DistanceSq(m_viewOrigins[v]);
                near = near || d2 <= 65536.0f;
                someBelow = someBelow || d2 < 65536.0f;
            }
            if ((d->bNoSpawnNear && near) || (d->bNoSpawnFar && !someBelow)) {
                continue;
            }
        }
        // 12. Count.
        int64 count = ParticleManagerIntSpread(d->instances, d->instancesRandom);
        // The random part can be negative: 2 instances with a random part of -3 gives anything
        // from 2 down to -1, and 0 or less makes none.
        if (count <= 0) {
            continue;
        }
        if (count > kMaxLivePerDefinition) {
            WarnLimit(effect, "more than 384 instances of a definition in one spawn; the rest are not made");
            // Bounds the loop for projectiles too, which the live count below does not hold back.
            count = kMaxLivePerDefinition;
        }
        // 13. One per owner.
        if (owner != nullptr && d->bActorInstance) {
            // A live particle of the same owner and definition stands in for the new ones; it is
            // told to restart unless the definition forbids that, and the count worked out above
            // goes unused.
            bool found = false;
            for (zadLinkList<zadParticle>* n = m_activeParticles.Next(); n != &m_activeParticles; n = n->Next()) {
                zadParticle* live = n->Owner();
                if (!live->IsRemoved() && live->m_owner.Get() == owner && live->m_pInfo == d) {
                    if (!d->bNoForcedRestart) {
                        live->m_bRestart = true;
                    }
                    found = true;
                    break;
                }
            }
            if (found) {
                continue;
            }
        }
        // 14. The instances.
        for (int64 j = 0; j < count; ++j) {
            // Tested for each instance, since liveCount rises as the loop runs and can reach the
            // limit halfway through.
            if ((d->liveCount >= kMaxLivePerDefinition && !d->bProjectile) ||
                (d->bUseSourceOrientation && owner == nullptr)) {
                continue;
            }
            zadParticle* particle = PoolTakeWithoutStats();
            if (particle == nullptr) {
                WarnLimit(effect, "the particle pool is full (16384 particles); nothing more is made");
                // Leaves this definition only; the ones after it still go through their own tests.
                break;
            }
            tookFromPool = true;
            // zadParticle::Spawn takes no arguments and finds its input in these fields, so they
            // are set before it is called.
            particle->m_origin = position;
            particle->m_orientation = orientation;
            particle->m_alignment = int8(code);
            particle->m_flags = uint16(flags);
            particle->m_pFile = effect;
            particle->m_pInfo = d;
            ParticleManagerHold(particle->m_owner, owner);
            ParticleManagerHold(particle->m_parent, parent);
            ParticleManagerHold(particle->m_leader, link);
            particle->m_group = group;
            particle->Spawn();
            // The first instance of such a definition leads the particles made after it in this
            // call, until another such definition takes over. It lets go of its own leader, so
            // leaders do not form a chain. PF_IMPACTCHILD switches this off.
            if ((flags & PF_IMPACTCHILD) == 0 && j == 0 && d->bPropagateChildren) {
                particle->m_leader.Release();
                link = particle;
            }
            // Added before the message below goes out, so the velocity sent already includes it.
            if (d->bAddVelocity) {
                particle->m_velocity += velocity;
            }
            ParticleManagerApplyTint(particle, tint);
            ++d->liveCount;
            if (networked && authoritative) {
                // -1 means no network id; a latched definition gets a real one, which must be
                // assigned before the message that carries it.
                particle->m_netID = -1;
                if (d->bNetLatched) {
                    particle->m_netID = int16(zad::cNetwork->NetObjAssignID(particle));
                }
                // i is the index of the definition within the effect, which the receiving side
                // needs to look up the same one.
                zadGame::cNetworkMessages->SendSpawnParticle(
                    particle->m_netID, effect->typeID, i, owner, particle->m_velocity, particle->m_origin,
                    particle->m_orientation, group, parent, code, flags, particle->m_weaponCharge);
            }
            result = particle;
        }
    }
    // The pool statistics once per call, as they stand after it.
    if (tookFromPool) {
        UpdatePoolStats();
    }
    return result;
}

zadParticle* zadParticleManagerLocal::SpawnIndexed(int32 typeID, zadGameObject* owner, int32 group)
{
    const zadStr* name = GetEffectName(typeID);
    if (name == nullptr) {
        return nullptr;
    }
    // Without an owner the effect starts at the world's origin. The call below passes no flags, so
    // PF_IMPACT is clear and blood definitions give way to their alternatives.
    const zadVec3 position = owner != nullptr ? owner->m_origin : zadVec3(0.0f, 0.0f, 0.0f);
    return Spawn(*name, owner, zadVec3(0.0f, 0.0f, 0.0f), position, zadQuat(), group, nullptr, -1, 0,
                 kParticleManagerWhite, PARTICLE_NET_DECIDE);
}

// Makes one particle or returns null. Visibility, probability, distance and count are not tested
// here, as the sender has settled them, and no message is sent, so a received spawn is not echoed.
zadParticle* zadParticleManagerLocal::SpawnFromNetwork(int32 netID, int32 typeID, int32 definitionIndex,
                                                       zadGameObject* owner, const zadVec3& velocity,
                                                       const zadVec3& position, const zadQuat& orientation, int32 group,
                                                       zadParticle* parent, int32 alignment, uint32 flags,
                                                       const uint8 colour[4], float charge)
{
    const zadStr* name = GetEffectName(typeID);
    if (name == nullptr) {
        return nullptr;
    }
    // The group comes from the peer: it must name a room of the level.
    const zadUniquePtr<zadCorvathLevel>& level = zadCorvathGame::GetLevel();
    // The fixed upper bound holds even when there is no level whose group count could be asked.
    if (group < 0 || group > 0xFFFF || (level.Get() != nullptr && uint32(group) >= level->GroupCount())) {
        return nullptr;
    }
    zadParticleEffect* effect = Load(*name);
    if (effect == nullptr) {
        return nullptr;
    }
    zadParticleDefinition* d = effect->GetDefinition(definitionIndex, ParticleManagerUseNetworkDefs());
    if (d == nullptr) {
        return nullptr;
    }
    if ((d->liveCount >= kMaxLivePerDefinition && !d->bProjectile) || (d->bUseSourceOrientation && owner == nullptr)) {
        return nullptr;
    }
    zadParticle* particle = PoolTake();
    if (particle == nullptr) {
        WarnLimit(effect, "the particle pool is full (16384 particles); nothing more is made");
        return nullptr;
    }
    particle->m_origin = position;
    particle->m_orientation = orientation;
    particle->m_alignment = int8(alignment);
    particle->m_flags = uint16(flags);
    particle->m_pFile = effect;
    particle->m_pInfo = d;
    particle->m_owner.Assign(owner);
    particle->m_parent.Assign(parent);
    particle->m_leader.Release();
    particle->m_group = group;
    particle->Spawn();
    // Set again after Spawn: the sender reads these values after its own Spawn, so they are final
    // and must replace whatever the call above made of them.
    particle->m_origin = position;
    particle->m_orientation = orientation;
    particle->m_velocity = velocity;
    const uint8* tint = colour != nullptr ? colour : kParticleManagerWhite;
    ParticleManagerApplyTint(particle, tint);
    ++d->liveCount;
    particle->m_weaponCharge = charge;
    // A charged particle draws its scale and rotation step afresh from the definition; a charge of
    // 0 keeps what Spawn left.
    if (charge != 0.0f) {
        zadVec3 scale;
        scale.x = d->scale.x + zadMath::RandFloat() * d->scaleRandom.x;
        scale.y = d->scale.y + zadMath::RandFloat() * d->scaleRandom.y;
        scale.z = d->scale.z + zadMath::RandFloat() * d->scaleRandom.z;
        particle->m_scale = scale;
        zadVec3 step;
        step.x = d->rotationInc.x + zadMath::RandFloat() * d->rotationIncRandom.x;
        step.y = d->rotationInc.y + zadMath::RandFloat() * d->rotationIncRandom.y;
        step.z = d->rotationInc.z + zadMath::RandFloat() * d->rotationIncRandom.z;
        // Charges below 20 count as 20: charge 5 gives factor 20 and charge 35 gives 35. The
        // factor multiplies the whole rotation step but only z of the scale.
        const float factor = charge > 20.0f ? charge : 20.0f;
        particle->m_rotationStep = step * factor;
        particle->m_scale.z *= factor;
    }
    // The sender's id is forced on the particle so that both sides know it by the same number; a
    // negative id means it has none.
    if (netID >= 0) {
        zad::cNetwork->NetObjAssignIDForce(particle, netID);
        particle->m_netID = int16(netID);
    }
    return particle;
}

// Only queues the particle; it joins the active list in FinishLoad.
void zadParticleManagerLocal::AddLoadedParticle(zadParticle* particle)
{
    if (particle != nullptr) {
        m_loadedParticles.Push(particle);
    }
}

void zadParticleManagerLocal::ForgetLoadedParticle(zadParticle* particle)
{
    // Runs from the end, so a removal does not disturb the entries still to be tested, and takes
    // out duplicates too. A particle that goes away before FinishLoad has to pass through here, or
    // its stale pointer would be used there.
    for (uint32 i = m_loadedParticles.Length(); i > 0; --i) {
        if (m_loadedParticles[i - 1] == particle) {
            m_loadedParticles.RemoveIndex(i - 1);
        }
    }
}

void zadParticleManagerLocal::FinishLoad()
{
    for (uint32 i = 0; i < m_loadedParticles.Length(); ++i) {
        zadParticle* particle = m_loadedParticles[i];
        particle->StartInterpolation();
        // What a save does not hold comes back as the spawn made it: the laser beam, the light
        // and the weapon camera.
        particle->StartLaserAndLight();
        particle->AttachWeaponCamera();
        particle->m_activeLink.AddAfter(m_activeParticles);
        zadGame::cTrails->RestoreTrailLinksToParticle(particle);
    }
    // Emptied so that the next load does not link these particles a second time.
    m_loadedParticles.Clear();
    // The pool's idle particles were made before the load and kept their ids, which the restored
    // objects may carry now: taken again, such a particle would repeat an id and make the next
    // save unloadable. They draw new ones.
    for (uint32 i = 0; i < m_pool.CurrentLength(); ++i) {
        m_pool[i]->RenewObjectId();
    }
}

void zadParticleManagerLocal::Preload()
{
    zadArray<zadStr> names(64);
    if (zad::cPakFile != nullptr) {
        zad::cPakFile->GetMatchingFiles(names, "particles/", 1);
    }
    ParticleManagerSortNames(names);
    for (uint32 i = 0; i < names.Length(); ++i) {
        // Called for its effect on the table alone. Effects that are already there are just looked
        // up, so a later game start does not read their files again.
        Load(names[i]);
    }
    // The particles are unlinked and forgotten, not deleted, because neither the active list nor
    // the pool owns them.
    while (!m_activeParticles.IsEmpty()) {
        m_activeParticles.Next()->Remove();
    }
    m_pool.Reset();
    UpdatePoolStats();
}
