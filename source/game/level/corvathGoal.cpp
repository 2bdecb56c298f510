// Team goals: the GOL reader, the per-tic team update, the goal choice, the glow, the flags and
// the segment test.
#include "game/level/corvathGoal.h"

#include "core/networkState.h"
#include "framework/assert.h"
#include "game/corvathGame.h"
#include "game/defs/pickupDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathPickup.h"
#include "game/particles/particleManager.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "math/quaternion.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"

namespace {
// Indexed by team, like the two tables below: entry t of each must belong to the same team. These
// names find the pickup definition, both to test whether a flag is in the world and to make or
// remove it.
constexpr const char* kGoalFlagClasses[MAX_TEAMS] = {"zadCorvathFlagRedPickup", "zadCorvathFlagGreenPickup",
                                                     "zadCorvathFlagBluePickup", "zadCorvathFlagYellowPickup"};
// Bits of a ship's m_objectFlags. UpdateTeams reads a set bit as that team's flag being carried,
// and clears it when the team has no players.
constexpr uint32 kGoalFlagBits[MAX_TEAMS] = {0x100000u, 0x200000u, 0x400000u, 0x800000u};
constexpr uint8 kGoalColours[MAX_TEAMS][4] = {
    {255, 64, 64, 255}, {64, 255, 64, 255}, {64, 64, 255, 255}, {255, 255, 64, 255}};
// Start value of PickGoal's nearest-goal search. A score still at this value means that no held
// goal was found.
constexpr float kGoalFar = 1e30f;

// UpdateTeams recounts these only in the flag modes and with goals loaded; otherwise the last
// counts stay until LoadGoalsFromMemory zeroes them. ApplyTeamGoals reads them to set the active
// marks.
int32 sGoalTeamCounts[MAX_TEAMS] = {};

bool GoalIsAuthority()
{
    const int32 state = zad::cNetworkState->GetState();
    return state == NETSTATE_NONE || state == NETSTATE_HOSTING;
}

// The length as sq x 1 / sqrt(sq): (3, 4, 0) gives 25 x 0.2 = 5. The test for zero keeps a null
// vector away from the inverse root and returns 0.
float GoalFastLength(const zadVec3& v)
{
    const float sq = v.x * v.x + v.y * v.y + v.z * v.z;
    return sq > 0.0f ? sq * zadMath::InvSqrt(sq) : 0.0f;
}

} // namespace

int32* Goal_TeamPlayerCounts()
{
    return sGoalTeamCounts;
}

uint32 Goal_TeamFlagBit(int32 team)
{
    return team >= 0 && team < MAX_TEAMS ? kGoalFlagBits[team] : 0u;
}

const uint8* Goal_TeamColour(int32 team)
{
    // A team outside the table gets team 0's colour, so callers can read four bytes whatever they
    // pass.
    return kGoalColours[team >= 0 && team < MAX_TEAMS ? team : 0];
}

const char* Goal_TeamFlagClass(int32 team)
{
    return team >= 0 && team < MAX_TEAMS ? kGoalFlagClasses[team] : "";
}

// Compares pickup types, not classes, so a pickup of another definition with the same type counts
// too. Pickups already marked as removed do not count, even while they are still in the object
// list.
bool IsPickupClassInWorld(const char* className)
{
    const zadPickupInfo* info = zadPickupInfoDefinition::FindByClass(zadStr(className));
    zadLinkList<zadGameObject>* head = zadGame::cObjectHelper->GetObjectList();
    if (info == nullptr || head == nullptr) {
        return false;
    }
    // The list is a ring: head is only the anchor and carries no object to test, so the walk
    // starts after it and ends on reaching it again.
    for (zadLinkList<zadGameObject>* n = head->Next(); n != head; n = n->Next()) {
        const zadCorvathPickup* pickup = zadObject::Cast<zadCorvathPickup>(n->Owner());
        if (pickup != nullptr && !pickup->m_bRemoved && pickup->m_pPickupInfo != nullptr &&
            pickup->m_pPickupInfo->type == info->type) {
            return true;
        }
    }
    return false;
}

// ---- one goal -------------------------------------------------------------------------------------------

bool zadCorvathGoal::InBox(const zadVec3& p) const
{
    // The default bounds are inverted (min 1e30, max -1e30), so a goal whose box was never filled
    // in contains no point.
    return p.x >= m_boundsMin.x && p.x <= m_boundsMax.x && p.y >= m_boundsMin.y && p.y <= m_boundsMax.y &&
           p.z >= m_boundsMin.z && p.z <= m_boundsMax.z;
}

// With the timer at 0 the first step spawns and sets it to 0.1, the second leaves 0.05, and the
// third brings it to 0 and spawns again. Every second step therefore spawns, five times a call.
// The timer keeps its rest between calls, so the rhythm goes on across tics.
void zadCorvathGoal::SpawnGlow(const uint8 colour[4])
{
    const zadQuat rot = m_direction.ToQuatWithUp(m_up);
    for (int32 step = 0; step < 10; ++step) {
        m_fGlowTimer = m_fGlowTimer > 0.05f ? m_fGlowTimer - 0.05f : 0.0f;
        if (m_fGlowTimer > 0.0f) {
            continue;
        }
        m_fGlowTimer = 0.1f;
        const float s0 = m_glowSpread[0], s1 = m_glowSpread[1], s2 = m_glowSpread[2];
        zadVec3 offset;
        // The spreads are full widths, hence the halves: a spread of 4 gives -2 to 2. They are
        // still in file axes, so the file's third value goes to y and its second to z. The offset
        // is made in the goal's own frame and only then turned and moved.
        offset.x = zadMath::RandRange(-s0 * 0.5f, s0 * 0.5f);
        offset.y = zadMath::RandRange(-s2 * 0.5f, s2 * 0.5f);
        offset.z = zadMath::RandRange(-s1 * 0.5f, s1 * 0.5f);
        const zadVec3 point = rot.RotateVector(offset) + m_position;
        // The effect is fetched by index, so the table must hold more than kGlowEffect types, that
        // is at least 117, before its name is asked for.
        if (zadGame::cParticles->GetTypeIDCount() > zadCorvathGoalList::kGlowEffect) {
            const zadStr* name = zadGame::cParticles->GetEffectName(zadCorvathGoalList::kGlowEffect);
            if (name != nullptr && !name->IsEmpty()) {
                zadGame::cParticles->Spawn(*name, nullptr, zadVec3(0.0f, 0.0f, 0.0f), point, zadQuat(), m_group,
                                           nullptr, -1, 0, colour, 0);
            }
        }
    }
}

// ---- the list ---------------------------------------------------------------------------------------------

int32 zadCorvathGoalList::TestSegment(const zadVec3& start, const zadVec3& end, int32 group, int32 team)
{
    // The first goal in list order that gives a result decides. A goal that gives none, such as
    // another team's goal the ship merely stays in, lets the search go on to later goals.
    for (uint64 i = 0; i < m_goals.Length(); ++i) {
        const zadCorvathGoal& goal = m_goals[i];
        if (goal.m_active != 1 || goal.m_group != group) {
            continue;
        }
        if (goal.m_kind != 0) {
            bool flags[3] = {false, false, false};
            goal.m_planes.TestMove(flags, start, end);
            // Same split as for the box below: flags[0] is taken as entering and counts for either
            // side, flags[2] as staying inside and counts only for the goal's own team.
            if (flags[0]) {
                return goal.m_team == team ? 1 : -1;
            }
            if (flags[2] && goal.m_team == team) {
                return 1;
            }
            continue;
        }
        // Only the two end points are tested. Outside to inside is an entry; inside to inside
        // matters only in the team's own goal, so a ship already there when it gets a flag can
        // still be recognised.
        const bool a = goal.InBox(start), b = goal.InBox(end);
        if (!a && b) {
            return goal.m_team == team ? 1 : -1;
        }
        if (a && b && goal.m_team == team) {
            return 1;
        }
    }
    return 0;
}

bool zadCorvathGoalList::SpawnTeamFlag(int32 team)
{
    // The range test must come before kGoalFlagClasses[team] is read below.
    if (!GoalIsAuthority() || team < 0 || team >= MAX_TEAMS) {
        return false;
    }
    for (uint64 i = 0; i < m_goals.Length(); ++i) {
        const zadCorvathGoal& goal = m_goals[i];
        if (goal.m_team != team) {
            continue;
        }
        zadPickupInfo* info = zadPickupInfoDefinition::FindByClass(zadStr(kGoalFlagClasses[team]));
        const zadRuntimeClass* cls = info != nullptr ? zadRuntimeClass::Find(info->className.c_str()) : nullptr;
        // A missing definition or class would fail at every goal alike, so the search stops here.
        // When only CreatePickup fails, the loop tries the team's next goal.
        if (info == nullptr || cls == nullptr) {
            return false;
        }
        if (zadCorvathPickup::CreatePickup(cls, info, goal.m_position, goal.m_group, goal.m_direction, 0.0f, true,
                                           -1.0f, nullptr) != nullptr) {
            return true;
        }
    }
    return false;
}

// Scores each free goal by its distance to the nearest held goal and returns the one with the
// highest score. It only reads the list; the goal gets its team in ApplyTeamGoals.
zadCorvathGoal* zadCorvathGoalList::PickGoal(int32 team)
{
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    zadCorvathGoal* remembered = nullptr;
    float rememberedScore = 0.0f;
    for (uint64 i = 0; i < m_goals.Length(); ++i) {
        zadCorvathGoal& goal = m_goals[i];
        if (goal.m_team == team) {
            return &goal;
        }
        if (goal.m_team != -1) {
            continue;
        }
        float score = kGoalFar;
        for (uint64 k = 0; k < m_goals.Length(); ++k) {
            const zadCorvathGoal& other = m_goals[k];
            // Only goals whose team has players (m_active is 1) count as held, so a deserted
            // team's goal does not push others away.
            if (k == i || other.m_active != 1 || other.m_team == -1) {
                continue;
            }
            float d = GoalFastLength(other.m_position - goal.m_position);
            if (level != nullptr) {
                // A tenth of the sound distance between the two groups is added to the straight
                // distance, so of two goals equally far off, the one with the longer sound
                // distance scores higher.
                d += 0.1f * level->GetGroupSoundDistance(uint32(other.m_group), uint32(goal.m_group));
            }
            // Keeps the smallest distance. A free goal 50 and 200 away from the held ones scores
            // 50, another 80 and 90 away scores 80, and the second is chosen.
            score = d < score ? d : score;
        }
        // The held goals are the same for every free goal, so this is already decided at the first
        // free one.
        if (score >= kGoalFar) {
            // No goal is held yet: a random free one. (Drawing over the whole list could give a
            // goal that another team holds.)
            uint32 free = 0;
            for (uint64 k = 0; k < m_goals.Length(); ++k) {
                free += m_goals[k].m_team == -1 ? 1u : 0u;
            }
            // free is at least 1 here, because the goal being scored is itself free.
            uint32 pick = zadMath::Rand32Max(free);
            for (uint64 k = 0; k < m_goals.Length(); ++k) {
                // pick goes down only on free goals, since the team test comes first: a pick of 2
                // passes two free goals and returns the third.
                if (m_goals[k].m_team == -1 && pick-- == 0) {
                    return &m_goals[k];
                }
            }
            return nullptr;
        }
        // The comparison is strict, so of equal scores the earlier goal stays.
        if (remembered == nullptr || score > rememberedScore) {
            remembered = &goal;
            rememberedScore = score;
        }
    }
    return remembered;
}

// Works from the level's m_teamGoals entries towards the goals, so those entries must be set
// first. The active marks come from the current team counts.
void zadCorvathGoalList::ApplyTeamGoals()
{
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr) {
        return;
    }
    for (int32 t = 0; t < MAX_TEAMS; ++t) {
        zadCorvathTeamGoal& entry = level->m_teamGoals[t];
        zadCorvathGoal* goal = entry.m_pGoal;
        // An entry is used only if it points into the present array; null or a pointer elsewhere
        // resets the whole entry. The length test comes first because an empty list has no element
        // 0 to compare with.
        const bool inList =
            goal != nullptr && m_goals.Length() != 0 && goal >= &m_goals[0] && goal <= &m_goals[m_goals.Length() - 1];
        if (!inList) {
            entry = zadCorvathTeamGoal();
            continue;
        }
        // The goal had no team until now, so this is a fresh assignment and the entry's flag mark
        // starts cleared. It must be tested before m_team is written.
        if (goal->m_team == -1) {
            entry.m_bFlag = false;
        }
        goal->m_team = t;
    }
    for (uint64 i = 0; i < m_goals.Length(); ++i) {
        zadCorvathGoal& goal = m_goals[i];
        goal.m_active = goal.m_team >= 0 && goal.m_team < MAX_TEAMS && sGoalTeamCounts[goal.m_team] != 0 ? 1 : 0;
    }
    if (GoalIsAuthority()) {
        zadGame::cNetworkMessages->SendTeamGoals();
    }
}

// The order matters: the counts come first, because goal choice, active marks and flags all depend
// on them. Clients run the counting, marks and glow too, and leave before the flags are handled.
void zadCorvathGoalList::UpdateTeams()
{
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    zadGameInstance& game = GameInstance();
    const int32 mode = game.m_gameMode;
    if (level == nullptr || (mode != GAMEMODE_FLAGCHASE && mode != GAMEMODE_CAPTURETHEFLAG) || m_goals.Length() == 0) {
        return;
    }
    int32 presence[MAX_TEAMS];
    for (int32 t = 0; t < MAX_TEAMS; ++t) {
        // presence starts at 1 for a flag lying in the world, however many there are, and grows by
        // one for each ship carrying it. Zero therefore means the flag is nowhere.
        presence[t] = IsPickupClassInWorld(kGoalFlagClasses[t]) ? 1 : 0;
        sGoalTeamCounts[t] = 0;
    }
    for (const zadPlayer& player : game.m_players) {
        if (!player.m_bInGame || player.m_nTeam < 0 || player.m_nTeam >= MAX_TEAMS) {
            continue;
        }
        ++sGoalTeamCounts[player.m_nTeam];
        const zadPuppet* ship = player.GetPuppet();
        // A player without a ship still counts for the team, so a team waiting to respawn keeps
        // its goal and flag.
        if (ship == nullptr) {
            continue;
        }
        for (int32 t = 0; t < MAX_TEAMS; ++t) {
            if ((uint32(ship->m_objectFlags) & kGoalFlagBits[t]) != 0) {
                ++presence[t];
            }
        }
    }
    const bool authority = GoalIsAuthority();
    if (authority) {
        bool picked = false;
        for (int32 t = 0; t < MAX_TEAMS; ++t) {
            if (sGoalTeamCounts[t] > 0 && level->m_teamGoals[t].m_pGoal == nullptr) {
                level->m_teamGoals[t].m_pGoal = PickGoal(t);
                picked = true;
            }
        }
        if (picked) {
            ApplyTeamGoals();
        }
    }
    for (uint64 i = 0; i < m_goals.Length(); ++i) {
        zadCorvathGoal& goal = m_goals[i];
        if (goal.m_team != -1 && sGoalTeamCounts[goal.m_team] != 0) {
            ZAD_ASSERT_MSG(goal.m_team >= 0 && goal.m_team < MAX_TEAMS, "teamID >= 0 && teamID < MAX_TEAMS");
            goal.m_active = 1;
            goal.SpawnGlow(kGoalColours[goal.m_team]);
        } else {
            goal.m_active = 0;
        }
    }
    if (!authority || mode != GAMEMODE_CAPTURETHEFLAG) {
        return;
    }
    for (int32 t = 0; t < MAX_TEAMS; ++t) {
        // A flag carried by one ship gives presence 1, so no second one is made. If SpawnTeamFlag
        // fails, presence is still 0 next tic and it is tried again.
        if (sGoalTeamCounts[t] > 0 && presence[t] < 1) {
            SpawnTeamFlag(t);
        } else if (sGoalTeamCounts[t] <= 0 && presence[t] > 0) {
            // The flag may lie in the world or be carried, so both are undone: the pickups by
            // type, then the bit on every ship.
            if (const zadPickupInfo* info = zadPickupInfoDefinition::FindByClass(zadStr(kGoalFlagClasses[t]))) {
                RemovePickupsOfType(info->type);
            }
            for (zadPlayer& player : game.m_players) {
                if (zadPuppet* ship = player.GetPuppet()) {
                    ship->m_objectFlags &= ~int32(kGoalFlagBits[t]);
                }
            }
            level->m_teamGoals[t].m_bFlag = false;
        }
    }
}

// ---- the GOL file -----------------------------------------------------------------------------------------

bool zadCorvathLevel::LoadGoals(const char* path)
{
    m_goals->m_goals.Clear();
    zadLevelFile file;
    // A level without a GOL file is normal: the list stays empty and the result is still true.
    if (!file.Read(path)) {
        return true;
    }
    return LoadGoalsFromMemory(file.m_pData, file.m_size, path);
}

// Reads into a local array and swaps it in only when every goal has passed, so a damaged file
// leaves an empty list, never part of one.
bool zadCorvathLevel::LoadGoalsFromMemory(const uint8* data, uint64 size, const char* path)
{
    m_goals->m_goals.Clear();
    for (int32 t = 0; t < MAX_TEAMS; ++t) {
        sGoalTeamCounts[t] = 0;
        // These point into the goal array just cleared and must not outlive it.
        m_teamGoals[t].m_pGoal = nullptr;
    }
    if (!zadLevelFile::HasHeader(data, size, 1)) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadGoals - Incompatible GOL file %s\n", path);
        return false;
    }
    try {
        // HasHeader has made sure of at least 8 bytes, so size - 8 cannot wrap.
        zadLevelReader in(data + 8, size - 8);
        const int16 count = in.S16();
        if (count < 0) {
            zadLevelReader::Fail("a negative goal count (%i)", int32(count));
        }
        // The smallest goal: a box, 64 bytes.
        zadFixedArray<zadCorvathGoal> goals(in.Count(uint32(count), 64, "goal"));
        // Record sizes: two uint16 and five vectors of 12 bytes make 4 + 60 = 64, which is the
        // minimum used above. A count of 100 thus needs 6400 bytes left.
        const zadMatrix& axes = zadCorvathGame::GetLevelAxisMatrix();
        for (uint32 i = 0; i < goals.Length(); ++i) {
            zadCorvathGoal& goal = goals[i];
            goal.m_index = int32(i);
            const uint16 group = in.U16();
            goal.m_kind = in.U16();
            const zadVec3 position = in.Vec3();
            const zadVec3 extents = in.Vec3();
            const zadVec3 direction = in.Vec3();
            const zadVec3 up = in.Vec3();
            const zadVec3 spread = in.Vec3();
            zadLevelValues values;
            values << position << extents << direction << up << spread;
            if (goal.m_kind != 0) {
                Level_ReadPlanes(in, goal.m_planes, "goal plane", values);
            }
            // Checked only after the planes are read, so that one test covers the vectors and the
            // plane numbers, and before any of them is turned into world axes.
            Level_RequireValues(values, "goal %u", i);
            // m_group is later passed to GetGroupSoundDistance and the pickup and particle calls,
            // so a group the level lacks is refused here.
            if (group >= GroupCount()) {
                zadLevelReader::Fail("goal %u is in group %u of %u", i, uint32(group), GroupCount());
            }
            goal.m_group = group;
            goal.m_position = Level_ToWorldPoint(position, axes);
            const zadVec3 e = Level_ToWorldPoint(extents, axes);
            goal.m_boundsMin = goal.m_position - e;
            goal.m_boundsMax = goal.m_position + e;
            goal.m_direction = Level_ToWorldPoint(direction, axes);
            goal.m_up = Level_ToWorldPoint(up, axes);
            // Not turned into world axes like the vectors above; SpawnGlow swaps the axes itself.
            goal.m_glowSpread[0] = spread.x;
            goal.m_glowSpread[1] = spread.y;
            goal.m_glowSpread[2] = spread.z;
        }
        m_goals->m_goals.Swap(goals);
    } catch (const zadLevelFormatError& error) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadGoals - %s is damaged: %s\n", path, error.m_message.c_str());
        return false;
    }
    return true;
}
