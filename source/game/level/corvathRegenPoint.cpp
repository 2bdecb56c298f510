// Regeneration points and the PIC file reader.
#include "game/level/corvathRegenPoint.h"

#include "core/archive.h"
#include "core/cvar.h"
#include "core/networkState.h"
#include "framework/assert.h"
#include "framework/delegate.h"
#include "game/corvathGame.h"
#include "game/corvathProfile.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/pickupDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathPickup.h"
#include "game/gameObjectHelper.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "framework/lockFreeList.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"

#include <cmath>

namespace {

// SpawnPickup and OnTick ask this first, so pickups appear and timers run only without a network
// game or on its host. On a client SpawnPickup returns false and OnTick leaves the timer as it is.
bool RegenAuthoritative()
{
    const int32 net = zad::cNetworkState->GetState();
    return net == NETSTATE_NONE || net == NETSTATE_HOSTING;
}

// Null while no level is held; Save and CheckDespawnCrystal both test for that.
zadCorvathLevel* RegenLevel()
{
    return zadCorvathGame::GetLevel().Get();
}

} // namespace

// ---- the point ------------------------------------------------------------------------------------------------

bool zadCorvathRegenPoint::SpawnPickup()
{
    // True says only that creation was reached. A client, a point without a definition and an
    // unknown class name give false. The state is not set here: startPoint sets it after the call,
    // and Activate compares it to tell a failed spawn.
    if (!RegenAuthoritative()) {
        return false;
    }
    if (m_pInfo == nullptr) {
        zadPlatform::cApp->Warning("zadCorvathRegenPoint::SpawnPickup: Regen point %i has no pickup definition\n",
                                   m_nIndex);
        return false;
    }
    const zadRuntimeClass* cls = zadRuntimeClass::Find(m_pInfo->className.c_str());
    if (cls == nullptr) {
        zadPlatform::cApp->Warning("zadCorvathRegenPoint::SpawnPickup: Pickup %i has unknown zadObject class (%s)\n",
                                   m_nIndex, m_pInfo->className.c_str());
        return false;
    }
    // Taken from the state before the pickup is created. startPoint enters kStateWaiting before
    // its immediate spawn of a delayed point, so that spawn has effects as well.
    const bool bEffects = m_regenState == kStateWaiting || m_regenState == kStateWaitingTrigger;
    const zadVec3 zero(0.0f, 0.0f, 0.0f);
    zadCorvathPickup* pickup = zadCorvathPickup::CreatePickup(cls, m_pInfo, m_position, m_nGroup, zero, 0.0f, bEffects,
                                                              m_fLifeTimeOfPickup, this);
    // The crystal must exist before it can be checked, because its class and definition decide
    // what replaces it. Other game modes skip the check and keep the crystal.
    if (pickup != nullptr && GameInstance().m_gameMode == GAMEMODE_SINGLEPLAYER &&
        pickup->IsA(&zadCorvathCrystalPickup::StaticClass())) {
        CheckDespawnCrystal(pickup, bEffects);
    }
    return true;
}

// Undoes a spawn when the profile already has the crystal of this map and point index. On a map
// that FindSPLevel does not know, the crystal stays.
void zadCorvathRegenPoint::CheckDespawnCrystal(zadCorvathPickup* crystal, bool bEffects)
{
    const zadCorvathLevel* level = RegenLevel();
    const zadMapInfo* map = level != nullptr ? zadMapInfoDefinition::FindSPLevel(level->m_mapName.c_str()) : nullptr;
    if (map == nullptr || crystal == nullptr ||
        !zadGame::cProfile->IsCrystalCollectedFromPickup(map->index, m_nIndex)) {
        return;
    }
    zadPlatform::cApp->DevPrint(
        "zadCorvathRegenPoint::CheckDespawnCrystal: Crystal pickup has already been collected. Aborting the spawn\n");
    const zadPickupInfo* info = crystal->m_pPickupInfo;
    // A negative spawnIfHave means no replacement. The replacement goes straight to CreatePickup
    // and not through SpawnPickup, so it is not checked against the profile in turn.
    if (info != nullptr && info->spawnIfHave >= 0) {
        zadPickupInfo* other = zadPickupInfoDefinition::FindByType(uint32(info->spawnIfHave));
        const zadRuntimeClass* cls = other != nullptr ? zadRuntimeClass::Find(other->className.c_str()) : nullptr;
        if (cls != nullptr) {
            const zadVec3 zero(0.0f, 0.0f, 0.0f);
            zadCorvathPickup::CreatePickup(cls, other, m_position, m_nGroup, zero, 0.0f, bEffects, m_fLifeTimeOfPickup,
                                           this);
        }
    }
    // The link is cut before Remove, so that removing the crystal cannot reach this point through
    // it; the replacement was created with the same point.
    crystal->m_pRegenPoint = nullptr;
    crystal->Remove();
}

void zadCorvathRegenPoint::OnTick()
{
    if (!RegenAuthoritative() || m_pInfo == nullptr) {
        return;
    }
    // The timer stops at exactly 0 (1.4, 0.4, 0), which PlacePickup relies on when it compares it
    // with 0. No spawn happens here: a free point waits to be chosen.
    if (m_regenState == kStateFree) {
        m_fTimer = m_fTimer - 1.0f > 0.0f ? m_fTimer - 1.0f : 0.0f;
    } else if (m_regenState == kStateWaiting) {
        if (m_fTimer == 0.0f) {
            return; // a spawn that failed: the point stays waiting and does nothing more
        }
        // (A negative delay counts down to 0 at once and spawns.)
        m_fTimer = m_fTimer - 1.0f > 0.0f ? m_fTimer - 1.0f : 0.0f;
        // A timer of 2.5 goes 1.5, 0.5, 0 and spawns on the third tic. If the state is still
        // waiting on the next tic, the test for 0 above returns, so there is one attempt and no
        // retry.
        if (m_fTimer <= 0.0f) {
            SpawnPickup();
        }
    }
}

void zadCorvathRegenPoint::Activate()
{
    // Both branches below leave kStateWaitingTrigger, so a second trigger event is ignored and the
    // delay cannot be converted to tics twice.
    if (m_regenState != kStateWaitingTrigger) {
        return;
    }
    if (m_fDelay == 0.0f) {
        SpawnPickup();
        if (m_regenState == kStateWaitingTrigger) {
            m_regenState = kStateTaken; // the spawn failed: the point leaves state 3 for good
        }
        return;
    }
    // Seconds become tics in place, and a save made from now on holds the converted value. OnTick
    // counts the timer down and spawns.
    m_fDelay *= kTicsPerSecond;
    m_regenState = kStateWaiting;
    m_fTimer = m_fDelay;
}

void zadCorvathRegenPoint::Release()
{
    // Modes 0 and 1 make the point available again after the cool-down, and mode 2 retires it.
    // With any other mode the point keeps its state, timer, spawn type and trigger mod.
    switch (m_regenMode) {
    case 0:
    case 1:
        m_regenState = kStateFree;
        m_fTimer = kReleaseCoolDown;
        break;
    case 2:
        m_regenState = kStateTaken;
        m_fTimer = 0.0f;
        break;
    default:
        return;
    }
    // Reached for modes 0 to 2 only. The point forgets how the level file started it, so a later
    // save writes kSpawnAtStart and a mod index of -1.
    m_spawnType = kSpawnAtStart;
    m_pFirstMod = nullptr;
}

// ---- saved form -----------------------------------------------------------------------------------------------

void zadCorvathRegenPoint::Save(zadArchive& archive) const
{
    // The order of the fields must match Load exactly. The mod pointer is written as an index, and
    // the definition is not written at all: Load finds it again from the pickup type.
    const zadCorvathLevel* level = RegenLevel();
    zadArchive s;
    s.Create();
    s << m_spawnType << m_regenMode << m_fDelay << m_fLifeTimeOfPickup << m_position << m_nGroup << m_nPickupType
      << m_nIndex << m_regenState << m_fTimer
      << int32(level != nullptr ? RegenPoint_ModIndex(*level, m_pFirstMod) : -1);
    archive << s;
}

bool zadCorvathRegenPoint::Load(zadArchive& archive, zadCorvathLevel& level, uint32 place)
{
    // Everything is read into locals and checked before the first member is assigned, so a refused
    // point keeps its old values. The caller passes in place the position of this point in the
    // list.
    zadArchive s;
    archive.ReadAttached(s);
    int32 spawnType = 0, mode = 0, group = 0, type = 0, index = 0, state = 0, mod = -1;
    float delay = 0.0f, lifeTime = 0.0f, timer = 0.0f;
    zadVec3 position(0.0f, 0.0f, 0.0f);
    s >> spawnType >> mode >> delay >> lifeTime >> position >> group >> type >> index >> state >> timer >> mod;
    if (archive.HasFailed() || s.HasFailed()) {
        archive.Refuse("zadCorvathRegenPoint::Load: the saved regeneration point is damaged\n");
        return false;
    }
    if (group < 0 || uint64(group) >= level.m_groups.Length()) {
        archive.Refuse("zadCorvathRegenPoint::Load: regeneration point %d names group %d, which the level does not "
                       "have\n",
                       index, group);
        return false;
    }
    // Pickups, trigger events and the profile name a point by its index, which is its place in
    // the level's list.
    if (index < 0 || uint32(index) != place) {
        archive.Refuse("zadCorvathRegenPoint::Load: regeneration point %u of the list says it is point %d\n", place,
                       index);
        return false;
    }
    m_spawnType = spawnType;
    m_regenMode = mode;
    m_fDelay = delay;
    m_fLifeTimeOfPickup = lifeTime;
    m_position = position;
    m_nGroup = group;
    m_nPickupType = type;
    m_nIndex = index;
    m_regenState = state;
    m_fTimer = timer;
    // Turns the saved index back into a pointer, so the trigger system's mods must be in place
    // before the points are loaded. An index of -1 gives no mod.
    m_pFirstMod = mod >= 0 ? level.m_triggerSystem.GetMod(uint32(mod)) : nullptr;
    m_pInfo = type >= 0 ? zadPickupInfoDefinition::FindByType(uint32(type)) : nullptr;
    // The kinds the level file's read leaves out of this game mode stay out after a load (the
    // bounty and the flag-chase flag would otherwise appear in a loaded single-player game).
    const int32 gameMode = GameInstance().m_gameMode;
    if (m_pInfo != nullptr &&
        ((m_pInfo->bFilterBounty && gameMode != GAMEMODE_BOUNTY && gameMode != GAMEMODE_TEAMBOUNTY) ||
         (m_pInfo->bFilterFlag && gameMode != GAMEMODE_FLAGCHASE))) {
        m_pInfo = nullptr;
    }
    // Comes after the fields are set. A point whose definition was just cleared is connected too,
    // but its OnTick returns at once.
    Connect();
    return true;
}

// ---- the list -------------------------------------------------------------------------------------------------

static_assert(std::is_trivially_destructible_v<zadCorvathRegenPoint>, "points are freed without destruction");

void zadCorvathRegenPointList::Clear()
{
    // The list leaves the tick delegate before its memory goes, so that no tick can reach freed
    // points. The points come from malloc and are released without destructor calls. A second
    // Clear does nothing.
    if (m_bListConnected) {
        zadDelegateTable::GetGlobal().Remove("OnTick", this);
        m_bListConnected = false;
    }
    std::free(m_pPoints);
    m_pPoints = nullptr;
    m_count = 0;
}

void zadCorvathRegenPointList::ConnectList()
{
    // The list registers itself once for all its points, and an empty list is not registered.
    if (!m_bListConnected && m_count != 0) {
        zadDelegateTable::GetGlobal().Add("OnTick", this, &zadCorvathRegenPointList::OnTick);
        m_bListConnected = true;
    }
}

void zadCorvathRegenPointList::Allocate(uint64 count)
{
    Clear();
    if (count == 0) {
        return;
    }
    // This is raw memory: the caller must Make each point before anything reads it. The list is
    // registered for ticks at the end of this method, so that has to happen before the next tick.
    m_pPoints = static_cast<zadCorvathRegenPoint*>(std::malloc(size_t(count) * sizeof(zadCorvathRegenPoint)));
    ZAD_ASSERT_MSG(m_pPoints != nullptr, "out of memory for the regeneration points");
    m_count = m_pPoints != nullptr ? count : 0;
    ConnectList();
}

void zadCorvathRegenPointList::Reset(uint64 count)
{
    Allocate(count);
    for (uint64 i = 0; i < m_count; ++i) {
        Make(i);
    }
}

void zadCorvathRegenPointList::Adopt(zadCorvathRegenPointList& other)
{
    // Without this test, Clear would free the very block that is to be taken over.
    if (&other == this) {
        return;
    }
    Clear();
    // The delegate is registered under the address of a list, so the entry of the other list is
    // removed here and ConnectList adds one for this list.
    if (other.m_bListConnected) {
        zadDelegateTable::GetGlobal().Remove("OnTick", &other);
        other.m_bListConnected = false;
    }
    // Only the block changes owner. Pointers to the adopted points stay valid, while those to this
    // list's former points do not. The other list is emptied so that the block is freed once.
    m_pPoints = other.m_pPoints;
    m_count = other.m_count;
    other.m_pPoints = nullptr;
    other.m_count = 0;
    ConnectList();
}

void zadCorvathRegenPointList::OnTick()
{
    // By index with the length read each step: a point's spawn never changes the list, but a
    // list emptied meanwhile ends the loop.
    for (uint64 i = 0; i < m_count; ++i) {
        // Points that readPoint refused or filtered out returned before Connect and are passed
        // over.
        if (m_pPoints[i].IsConnected()) {
            m_pPoints[i].OnTick();
        }
    }
}

int32 RegenPoint_ModIndex(const zadCorvathLevel& level, const zadCorvathTriggerMod* mod)
{
    const zadFixedArray<zadCorvathTriggerMod>& mods = level.m_triggerSystem.m_mods;
    if (mod == nullptr || mods.Length() == 0) {
        return -1;
    }
    // Compares addresses, as the reverse of GetMod. A null mod or one outside this level's array
    // gives -1, which Load reads back as no mod.
    for (uint64 i = 0; i < mods.Length(); ++i) {
        if (&mods[i] == mod) {
            return int32(i);
        }
    }
    return -1;
}

void RegenPoint_WriteAll(zadArchive& archive, const zadCorvathLevel& level)
{
    zadArchive block;
    block.Create();
    // The count comes first, then one nested archive for each point. ReadAll depends on this
    // layout when it checks the count.
    block << int32(level.m_regenPoints.Length());
    for (uint64 i = 0; i < level.m_regenPoints.Length(); ++i) {
        level.m_regenPoints[i]->Save(block);
    }
    archive << block;
}

bool RegenPoint_ReadAll(zadArchive& archive, zadCorvathLevel& level)
{
    zadArchive block;
    archive.ReadAttached(block);
    int32 count = 0;
    block >> count;
    // The count itself takes one block, so a count of 3 needs at least 4 blocks. The check comes
    // before Reset, so that a damaged count cannot ask for a huge allocation.
    if (archive.HasFailed() || block.HasFailed() || count < 0 || count > block.GetBlockCount() - 1) {
        archive.Refuse("RegenPoint_ReadAll: the block of regeneration points is damaged; nothing restored\n");
        return false;
    }
    // Read into new points first: a refused point leaves the level's points as they were.
    zadCorvathRegenPointList points;
    points.Reset(uint64(count));
    bool ok = true;
    for (int32 i = 0; i < count && ok; ++i) {
        ok = points[uint64(i)]->Load(block, level, uint32(i));
    }
    if (!ok || block.HasFailed()) {
        archive.Refuse("RegenPoint_ReadAll: a saved regeneration point is refused; nothing restored\n");
        return false;
    }
    level.m_regenPoints.Adopt(points);
    return true;
}

// ---- the PIC file ---------------------------------------------------------------------------------------------

bool RegenPoint_LoadPIC(zadCorvathLevel& level, const uint8* data, uint64 size, const char* path, int32 gameMode)
{
    // Done before the file is checked, so a refused file leaves the level with no points instead
    // of the previous ones.
    level.m_regenPoints.Clear();
    if (!zadLevelFile::HasHeader(data, size, 1)) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadPickups - Incompatible PIC file %s\n", path);
        return false;
    }
    uint32 count = 0;
    const uint8* records = nullptr;
    try {
        // The 8 header bytes are skipped. The size is unsigned and would wrap below 8, so this
        // relies on HasHeader having turned such data away.
        zadLevelReader in(data + 8, size - 8);
        const int16 n = in.S16();
        if (n < 0) {
            zadLevelReader::Fail("a negative pickup count (%i)", int32(n));
        }
        count = in.Count(uint32(n), zadCorvathRegenPoint::kRecordSize, "pickup");
        // Covers all the records at once, so readPoint can index into them without checks of its
        // own. An error thrown up to here ends in the handler below, before any point is
        // allocated.
        records = in.Take(uint64(count) * zadCorvathRegenPoint::kRecordSize);
    } catch (const zadLevelFormatError& error) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadPickups: damaged PIC file %s: %s\n", path,
                                   error.m_message.c_str());
        return false;
    }
    // Allocate and not Reset, because the loop at the end makes each point itself just before
    // reading it.
    level.m_regenPoints.Allocate(count);
    level.m_pickupPlacements.Clear();
    // Files list long runs of one pickup type: the last definition found is kept.
    int32 lastType = -1;
    zadPickupInfo* lastInfo = nullptr;
    const zadMatrix& axes = zadCorvathGame::GetLevelAxisMatrix();
    // Makes point i from its record and applies the load's filters.
    const auto readPoint = [&](uint32 i, zadCorvathRegenPoint& p) {
        // Record i starts at i * kRecordSize. The fields read below run from offset 0 to byte 29,
        // the last being the mod at 28.
        const uint8* r = records + uint64(i) * zadCorvathRegenPoint::kRecordSize;
        p.m_spawnType = zadLevelReader::LoadU16(r);
        p.m_regenMode = zadLevelReader::LoadU16(r + 2);
        p.m_fDelay = zadLevelReader::LoadF32(r + 4);
        p.m_fLifeTimeOfPickup = zadLevelReader::LoadF32(r + 8);
        p.m_position = Level_ToWorldPoint(zadLevelReader::LoadVec3(r + 12), axes);
        p.m_nGroup = zadLevelReader::LoadU16(r + 24);
        p.m_nPickupType = zadLevelReader::LoadU16(r + 26);
        // The stored uint16 is taken as signed, so 65535 becomes -1 and means no mod.
        const int16 mod = int16(zadLevelReader::LoadU16(r + 28));
        p.m_pFirstMod = mod >= 0 ? level.m_triggerSystem.GetMod(uint32(mod)) : nullptr;
        p.m_nIndex = int32(i);
        if (uint32(p.m_nGroup) >= level.GroupCount()) {
            zadPlatform::cApp->Warning("zadCorvathLevel::LoadPickups - Pickup %i lies in group %i, which the level "
                                       "does not have; refused\n",
                                       int32(i), p.m_nGroup);
            p.m_pInfo = nullptr;
            // No uint16 from the file can give -1, and startPoint's default case leaves such a
            // point alone. The point stays in the list because its place is its index, which later
            // points and trigger events depend on.
            p.m_spawnType = -1;
            p.m_nGroup = 0; // kept as a place the level has, so that the point's saved form restores
            return;
        }
        // An infinite delay would never run out, since infinity less 1 is still infinity.
        if (!std::isfinite(p.m_fDelay) || !std::isfinite(p.m_fLifeTimeOfPickup) || !std::isfinite(p.m_position.x) ||
            !std::isfinite(p.m_position.y) || !std::isfinite(p.m_position.z)) {
            zadPlatform::cApp->Warning("zadCorvathLevel::LoadPickups - Pickup %i has a value that is not a finite "
                                       "number; refused\n",
                                       int32(i));
            p.m_pInfo = nullptr;
            p.m_spawnType = -1;
            return;
        }
        // lastType begins at -1, which no uint16 equals, so the first record that gets here is
        // looked up. Types 5, 5, 5, 7 cost two lookups. A null result is kept too, and each point
        // of that type still gets its warning.
        if (p.m_nPickupType != lastType) {
            lastType = p.m_nPickupType;
            lastInfo = zadPickupInfoDefinition::FindByType(uint32(lastType));
        }
        p.m_pInfo = lastInfo;
        if (p.m_pInfo == nullptr) {
            zadPlatform::cApp->Warning("zadCorvathLevel::LoadPickups - Pickup %i has unknown type (%u)\n", int32(i),
                                       uint32(p.m_nPickupType));
            return;
        }
        if (p.m_pInfo->bFilterBounty && gameMode != GAMEMODE_BOUNTY && gameMode != GAMEMODE_TEAMBOUNTY) {
            p.m_pInfo = nullptr;
            return;
        }
        if (p.m_pInfo->bFilterFlag && gameMode != GAMEMODE_FLAGCHASE) {
            p.m_pInfo = nullptr;
            return;
        }
        if (gameMode != GAMEMODE_SINGLEPLAYER) {
            if (p.m_pInfo->svCvar.Length() != 0) {
                zadCvar* cvar = Cvar_Find(p.m_pInfo->svCvar.c_str());
                // Only a variable that exists and is false takes the pickup out; a name that is
                // not found leaves it in.
                if (cvar != nullptr && !cvar->GetBool()) {
                    p.m_pInfo = nullptr;
                    return;
                }
            }
            // Outside single player nothing waits for a delay or a trigger: such points start at
            // once, and mode 0 lets Release free them again after the cool-down.
            if (p.m_spawnType == zadCorvathRegenPoint::kSpawnDelayed ||
                p.m_spawnType == zadCorvathRegenPoint::kSpawnTriggered) {
                p.m_spawnType = zadCorvathRegenPoint::kSpawnAtStart;
                p.m_regenMode = 0;
                p.m_fTimer = 0.0f;
                p.m_fDelay = 0.0f;
                p.m_pFirstMod = nullptr;
            }
        }
        p.Connect();
    };
    // Starts a read point by its spawn type.
    const auto startPoint = [](zadCorvathRegenPoint& p) {
        switch (p.m_spawnType) {
        case zadCorvathRegenPoint::kSpawnAtStart:
            p.SpawnPickup();
            // Set whatever SpawnPickup returned, so a point whose definition was filtered out also
            // ends as taken.
            p.m_regenState = zadCorvathRegenPoint::kStateTaken;
            p.m_fTimer = 0.0f;
            break;
        case zadCorvathRegenPoint::kSpawnDelayed:
            // Delayed points are converted from seconds to tics here. Triggered points keep
            // seconds until Activate converts them.
            p.m_fDelay *= zadCorvathRegenPoint::kTicsPerSecond;
            p.m_regenState = zadCorvathRegenPoint::kStateWaiting;
            p.m_fTimer = p.m_fDelay;
            // OnTick takes a waiting point with a timer of exactly 0 for a failed spawn and skips
            // it, so a delay of 0 has to spawn here.
            if (p.m_fTimer <= 0.0f) {
                p.SpawnPickup();
                p.m_regenState = zadCorvathRegenPoint::kStateTaken;
                p.m_fTimer = 0.0f;
            }
            break;
        case zadCorvathRegenPoint::kSpawnTriggered:
            p.m_regenState = zadCorvathRegenPoint::kStateWaitingTrigger;
            break;
        default:
            break;
        }
    };
    // Each point is made, read and (unless the places are shuffled first) started in one pass:
    // a start spawns only its own pickup.
    const bool shuffle = gameMode != GAMEMODE_SINGLEPLAYER && sv_randomizePickups.GetBool();
    for (uint32 i = 0; i < count; ++i) {
        zadCorvathRegenPoint& p = level.m_regenPoints.Make(i);
        readPoint(i, p);
        if (!shuffle) {
            startPoint(p);
        }
    }
    // A pickup is created at its point's position, so points start only after the places have
    // moved. Starting them in the loop above would leave pickups at the old places.
    if (shuffle) {
        level.ShuffleRegenPoints();
        for (uint32 i = 0; i < count; ++i) {
            startPoint(*level.m_regenPoints[i]);
        }
    }
    return true;
}

bool zadCorvathLevel::LoadPickups(const char* path)
{
    ZAD_ASSERT_MSG(zadCorvathGame::GetLevel().Get() != nullptr, "zadCorvathGame::GetLevel().IsValid()");
    // Both lists are emptied before the file is read, because a missing file returns early and
    // would otherwise leave the previous points and queued placements.
    m_pickupPlacements.Clear();
    m_regenPoints.Clear();
    zadLevelFile file;
    if (!file.Read(path)) {
        return true; // a level without pickups
    }
    return RegenPoint_LoadPIC(*this, file.m_pData, file.m_size, path, GameInstance().m_gameMode);
}

void RegenPoint_EventActivate(const uint8* params)
{
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr) {
        return;
    }
    // The index is stored low byte first: bytes 44 and 1 give 44 + 256 = 300. An index without a
    // point is ignored.
    if (zadCorvathRegenPoint* point = level->m_regenPoints.Get(int64(params[0] | (params[1] << 8)))) {
        point->Activate();
    }
}

// ---- multiplayer placement ------------------------------------------------------------------------------------

namespace {
// The same rule as RegenAuthoritative above. A change to one belongs in both, or spawning and
// placement would disagree about who may create pickups.
bool RegenPointIsAuthority()
{
    const int32 state = zad::cNetworkState->GetState();
    return state == NETSTATE_NONE || state == NETSTATE_HOSTING;
}

// Whether a pickup may be placed: no ship of a player in the game carries flagBit, and no pickup
// of the class is in the game's object list (one taken this tic counts until it is gone).
bool RegenPointCanPlace(uint32 flagBit, const zadRuntimeClass& pickupClass)
{
    for (const zadPlayer& player : GameInstance().m_players) {
        const zadPuppet* ship = player.m_bInGame ? player.GetPuppet() : nullptr;
        if (ship != nullptr && (uint32(ship->m_objectFlags) & flagBit) != 0) {
            return false;
        }
    }
    zadLinkList<zadGameObject>* head = zadGame::cObjectHelper->GetObjectList();
    if (head == nullptr) {
        return true;
    }
    // The list is a ring whose head holds no object to test, so the walk starts after the head and
    // ends on returning to it.
    for (zadLinkList<zadGameObject>* n = head->Next(); n != head; n = n->Next()) {
        if (n->Owner() != nullptr && n->Owner()->IsA(&pickupClass)) {
            return false;
        }
    }
    return true;
}

// The victims of RemovePickupsOfType, first in, first out.
struct RegenPointRemoveNode {
    RegenPointRemoveNode* m_pNext = nullptr;
    zadGameObject* m_pObject = nullptr;
};

struct RegenPointRemoveQueue {
    zadLockFreeList<RegenPointRemoveNode> m_pool;
    RegenPointRemoveNode* m_pHead = nullptr;
    RegenPointRemoveNode* m_pTail = nullptr;

    ~RegenPointRemoveQueue() { Empty(); }
    void Append(zadGameObject* object)
    {
        // The node becomes the end of the chain, so its m_pNext must be null.
        RegenPointRemoveNode* node = m_pool.Alloc();
        node->m_pObject = object;
        if (m_pTail != nullptr) {
            m_pTail->m_pNext = node;
        } else {
            m_pHead = node;
        }
        m_pTail = node;
    }
    // The oldest object, its node returned to the pool; null when empty.
    zadGameObject* Take()
    {
        RegenPointRemoveNode* node = m_pHead;
        if (node == nullptr) {
            return nullptr;
        }
        m_pHead = node->m_pNext;
        // When the last node leaves, the tail must be cleared too, or the next Append would link
        // to a node already back in the pool.
        if (m_pHead == nullptr) {
            m_pTail = nullptr;
        }
        zadGameObject* object = node->m_pObject;
        m_pool.Free(node);
        return object;
    }
    void Empty()
    {
        while (m_pHead != nullptr) {
            Take();
        }
    }
};

RegenPointRemoveQueue& RegenPointRemovals()
{
    // One queue serves all calls, so the pool's nodes are reused from one removal to the next.
    static RegenPointRemoveQueue queue;
    return queue;
}
} // namespace

void zadCorvathPickupPlacementList::Clear()
{
    for (uint32 i = 0; i < m_records.Length(); ++i) {
        // The list owns its records but not the class and definition they point to.
        delete m_records[i];
    }
    m_records.Clear();
}

void zadCorvathPickupPlacementList::Push(const zadRuntimeClass* pClass, zadPickupInfo* pInfo)
{
    zadCorvathPickupPlacement* record = new zadCorvathPickupPlacement();
    record->m_pClass = pClass;
    record->m_pInfo = pInfo;
    m_records.Push(record);
}

void zadCorvathPickupPlacementList::RemoveAt(uint64 index)
{
    if (index >= m_records.Length()) {
        return;
    }
    delete m_records[uint32(index)];
    m_records.RemoveIndex(uint32(index));
}

bool CanPlaceFlagPickup()
{
    return RegenPointCanPlace(0x80000u, zadCorvathFlagPickup::StaticClass());
}

bool CanPlaceBountyPickup()
{
    return RegenPointCanPlace(0x40000u, zadCorvathBountyPickup::StaticClass());
}

void RemovePickupsOfType(uint32 type)
{
    // Works in two passes: matching pickups are collected first and removed afterwards, so that
    // the object list is not changed while it is being walked.
    RegenPointRemoveQueue& queue = RegenPointRemovals();
    queue.Empty();
    if (zadLinkList<zadGameObject>* head = zadGame::cObjectHelper->GetObjectList()) {
        for (zadLinkList<zadGameObject>* n = head->Next(); n != head; n = n->Next()) {
            const zadCorvathPickup* pickup = zadObject::Cast<zadCorvathPickup>(n->Owner());
            if (pickup != nullptr && pickup->m_pPickupInfo != nullptr && uint32(pickup->m_pPickupInfo->type) == type) {
                queue.Append(n->Owner());
            }
        }
    }
    while (zadGameObject* object = queue.Take()) {
        object->Remove();
    }
}

int32 RemovePickupsOfType_UsedNodes()
{
    // RemovePickupsOfType runs until Take returns null, and Take gives each node back, so 0 is
    // expected between calls.
    return RegenPointRemovals().m_pool.UsedCount();
}

void RegenPoint_ShufflePlaces(zadCorvathRegenPointList& points, zadMersenneTwister* random)
{
    const uint64 n = points.Length();
    if (n < 2) {
        return;
    }
    struct Place {
        int32 group;
        zadVec3 position;
    };
    // The places are permuted in a scratch array kept for the next shuffle (the game thread's),
    // so that a shuffle does not allocate and fault in a fresh half megabyte each time.
    static thread_local zadFixedArray<Place> scratch;
    // The scratch array only grows and may be longer than this list, so the loops run to n and not
    // to its length.
    if (scratch.Length() < n) {
        scratch.Init(n);
    }
    Place* places = scratch.Data();
    for (uint64 i = 0; i < n; ++i) {
        // Group and position travel as a pair, because a position belongs to its group. Type,
        // mode, index and the rest stay with the point.
        places[i] = {points[i]->m_nGroup, points[i]->m_position};
    }
    // A Fisher-Yates shuffle going upwards: the entries before i are already mixed when entry i
    // swaps with one drawn from 0 up to i. Three places take two swaps. A generator passed in
    // makes the order repeatable.
    for (uint64 i = 1; i < n; ++i) {
        const uint32 j = random != nullptr ? random->NextUpTo(uint32(i)) : zadMath::SysRandRange(0, uint32(i));
        const Place swapped = places[i];
        places[i] = places[j];
        places[j] = swapped;
    }
    for (uint64 i = 0; i < n; ++i) {
        points[i]->m_nGroup = places[i].group;
        points[i]->m_position = places[i].position;
    }
}

void zadCorvathLevel::ShuffleRegenPoints()
{
    RegenPoint_ShufflePlaces(m_regenPoints, nullptr);
}

void zadCorvathLevel::QueuePickupPlacement(zadCorvathPickup* pickup)
{
    if (pickup == nullptr || !RegenPointIsAuthority() || GameInstance().m_gameMode == GAMEMODE_SINGLEPLAYER) {
        return;
    }
    // Only the class and definition are kept, so the pickup itself may be gone by the time a place
    // is found.
    m_pickupPlacements.Push(pickup->GetClass(), pickup->m_pPickupInfo);
}

bool zadCorvathLevel::PlacePickup(const zadRuntimeClass* pClass, zadPickupInfo* pInfo)
{
    if (!RegenPointIsAuthority()) {
        return false;
    }
    // True tells the queue that the record is finished with. False here would leave it in the
    // queue to be tried again and again.
    if (pClass == nullptr || pInfo == nullptr) {
        return true;
    }
    zadArray<zadCorvathRegenPoint*> preferred(64);
    zadArray<zadCorvathRegenPoint*> others(64);
    for (uint64 i = 0; i < m_regenPoints.Length(); ++i) {
        zadCorvathRegenPoint* point = m_regenPoints[i];
        if (point->m_pInfo == nullptr || point->m_regenState != zadCorvathRegenPoint::kStateFree ||
            point->m_fTimer != 0.0f) {
            continue;
        }
        // A point of mode 1 is preferred only for its own pickup type; for other types it counts
        // among the others.
        if (point->m_regenMode == 1 && point->m_nPickupType == pInfo->type) {
            preferred.Push(point);
        } else {
            others.Push(point);
        }
    }
    const zadArray<zadCorvathRegenPoint*>* list = nullptr;
    // One preferred point is enough, but the others need at least 5: with 4 free points the call
    // returns false and a queued record waits.
    if (preferred.Length() != 0) {
        list = &preferred;
    } else if (others.Length() >= 5) {
        list = &others;
    } else {
        return false;
    }
    zadCorvathRegenPoint* point = (*list)[zadMath::Rand32Max(list->Length())];
    zadCorvathPickup::CreatePickup(pClass, pInfo, point->m_position, point->m_nGroup, zadVec3(0.0f, 0.0f, 0.0f), 0.0f,
                                   true, -1.0f, point);
    // UpdatePickupPlacement places nothing more until this has counted down to 0.
    m_fPickupPlacementTime = kPlacementCoolDown;
    return true;
}

bool zadCorvathLevel::PlacePickupByClassName(const zadStr& className)
{
    zadPickupInfo* info = zadPickupInfoDefinition::FindByClass(className);
    if (info == nullptr) {
        return false;
    }
    return PlacePickup(zadRuntimeClass::Find(className.c_str()), info);
}

void zadCorvathLevel::UpdatePickupPlacement()
{
    if (!RegenPointIsAuthority()) {
        return;
    }
    // Stopping at exactly 0 matters because the test below compares with 0; a value left at -0.5
    // would block placement.
    if (m_fPickupPlacementTime != 0.0f) {
        m_fPickupPlacementTime -= 1.0f;
        if (m_fPickupPlacementTime < 0.0f) {
            m_fPickupPlacementTime = 0.0f;
        }
    }
    const int32 mode = GameInstance().m_gameMode;
    if (mode == GAMEMODE_SINGLEPLAYER || m_fPickupPlacementTime != 0.0f) {
        return;
    }
    if (mode == GAMEMODE_FLAGCHASE) {
        if (CanPlaceFlagPickup()) {
            PlacePickupByClassName("zadCorvathFlagPickup");
        }
    } else if (mode == GAMEMODE_BOUNTY || mode == GAMEMODE_TEAMBOUNTY) {
        if (CanPlaceBountyPickup()) {
            PlacePickupByClassName("zadCorvathBountyPickup");
        }
    }
    for (uint64 i = 0; i < m_pickupPlacements.Length(); ++i) {
        const zadCorvathPickupPlacement& record = m_pickupPlacements[i];
        // The first record that can be placed ends the loop, so at most one leaves the queue per
        // tic, and records that found no point stay. RemoveAt deletes what record refers to, so it
        // must not be used after that.
        if (PlacePickup(record.m_pClass, record.m_pInfo)) {
            m_pickupPlacements.RemoveAt(i);
            break;
        }
    }
}
