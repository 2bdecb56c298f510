// The rules the game shares: blast damage, player-start and mine tests, the players' tic, top
// messages, obituaries, teams and difficulty. See corvathGame.h.
#include "core/cvar.h"
#include "core/networkState.h"
#include "framework/assert.h"
#include "framework/dict.h"
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/corvathObject.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/hudWidgets/corvathHudWidgetTopMsg.h"
#include "game/level/corvathLevel.h"
#include "game/menu/menuManager.h"
#include "game/particles/particle.h"
#include "game/particles/particleManager.h"
#include "game/player/player.h"
#include "math/scalarMath.h"

#include <cmath>
#include <cstdio>

namespace {

// ApplyBlastDamage adds this to the radius, so a blast of radius 0 still reaches 75 units,
// measured to an object's origin.
constexpr float kBlastMargin = 75.0f;
constexpr float kBlastTicScale = 1.1833333f;
// An object with this bit takes neither damage nor push from a blast.
constexpr int32 kFlagNoBlast = 0x100;
// Tested on the victim's ship by Obituary, to tell whether the kill took the bounty.
constexpr uint32 kFlagBounty = 0x40000;
constexpr uint8 kObituaryColour[4] = {255, 0, 0, 255};

// Translation keys, not display text: whoever shows a name has to translate it first. The index is
// the team number, as in kTeamColours.
constexpr const char* kTeamNames[zadCorvathGame::kMaxTeams] = {"$LT_MENU_NEW_Team1", "$LT_MENU_NEW_Team2",
                                                               "$LT_MENU_NEW_Team3", "$LT_MENU_NEW_Team4"};
constexpr uint8 kTeamColours[zadCorvathGame::kMaxTeams][4] = {
    {255, 64, 64, 255}, {64, 255, 64, 255}, {64, 64, 255, 255}, {255, 255, 64, 255}};

// One difficulty level's factors. The getters at the end of the file each hand out one column.
struct DifficultyRow {
    float enemyShield;
    float enemyAvoid;
    float playerDamage;
};
// Indexed by the clamped g_difficulty, so the row count has to stay kNumDifficulties. Each column
// rises from row to row.
constexpr DifficultyRow kDifficulty[zadCorvathGame::kNumDifficulties] = {
    {0.5f, 0.25f, 0.25f}, {1.0f, 1.0f, 0.5f}, {1.25f, 1.75f, 0.95f}, {1.5f, 2.75f, 1.9f}};

// |d| as d^2 times the fast inverse square root of d^2.
float FastDistance(const zadVec3& a, const zadVec3& b)
{
    // For d = (3, 4, 0) the square is 25 and the inverse root about 0.2, giving about 5. The
    // result is approximate, which is enough for the 1536-unit tests but not for an exact
    // comparison.
    const zadVec3 d = a - b;
    const float sq = d.Dot(d);
    return sq * zadMath::InvSqrt(sq);
}

// The returned reference points into the current level, so it must not be kept past DestroyLevel
// or CreateLevel.
const zadCorvathPlayerStart& PlayerStart(uint32 index)
{
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    ZAD_ASSERT_MSG(level != nullptr, "pLevel != nullptr");
    ZAD_ASSERT_MSG(index < level->m_playerStarts.Length(), "index < m_dwLength");
    return level->m_playerStarts[index];
}

// Calls test for the ship of every other player in the game whose ship is spawned; true as soon
// as test is.
template <typename Test>
bool AnyOtherLiveShip(const zadPlayer& self, Test test)
{
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        ZAD_ASSERT_MSG(id >= 0 && id < MAX_PLAYERS, "id >= 0 && id < MAX_PLAYERS");
        const zadPlayer& player = GameInstance().m_players[id];
        // self is recognised by its address, so it has to be the entry of m_players itself; a copy
        // would count as another player. The null test must come before m_bAlive is read through
        // m_pActor.
        if (&player == &self || !player.m_bInGame || player.m_pActor == nullptr || !player.m_pActor->m_bAlive) {
            continue;
        }
        if (test(*player.m_pActor)) {
            return true;
        }
    }
    return false;
}

// An id outside the range falls back to player 0 once past the assert, so the array is not indexed
// out of bounds.
zadPlayer& PlayerById(int32 id)
{
    ZAD_ASSERT_MSG(id >= 0 && id < MAX_PLAYERS, "id >= 0 && id < MAX_PLAYERS");
    return GameInstance().m_players[id >= 0 && id < MAX_PLAYERS ? id : 0];
}

// A composed text (names inside) on a player's widget, never translated.
void ShowComposed(zadPlayer& player, const char* text)
{
    // A player who is not active loses the message; it is not kept for later.
    if (player.m_state != PLAYERSTATE_ACTIVE) {
        return;
    }
    // The lock owns a strong reference until the function returns, so the widget stays alive while
    // the message is added.
    const zadHudTopMsgLock lock = LockHudTopMsg(player.m_hudTopMsg);
    if (lock.Get() != nullptr) {
        lock.Get()->AddComposedMessage(text, kObituaryColour, kTopMessageTics);
    }
}

// The format needs exactly three %s when d is null and four otherwise. An empty d still counts as
// the fourth and leaves a trailing space. Text beyond 1023 characters is cut off.
zadStr Format(const char* format, const char* a, const char* b, const char* c, const char* d = nullptr)
{
    char buffer[1024];
    if (d != nullptr) {
        std::snprintf(buffer, sizeof(buffer), format, a, b, c, d);
    } else {
        std::snprintf(buffer, sizeof(buffer), format, a, b, c);
    }
    return zadStr(buffer);
}

// GetDifficulty returns only 0 to 3, so the index needs no check here.
const DifficultyRow& CurrentDifficulty()
{
    return kDifficulty[zadCorvathGame::GetDifficulty()];
}

} // namespace

// ---- blast damage ---------------------------------------------------------------------------------------------

void zadCorvathGame::ApplyBlastDamage(const zadVec3& origin, float radius, zadCorvathObject* instigator, float damage,
                                      int32 group, int32 unused, bool skipInstigator, bool noFalloff)
{
    // Works in two passes: the first collects the objects the blast reaches, the second pushes and
    // damages them. The negated comparison with damage also turns away NaN, for which every
    // ordered comparison is false.
    zadCorvathLevel* level = GetLevel().Get();
    if (level == nullptr || !(damage > 0.0f)) {
        return;
    }
    // Radius and damage come from mod-supplied particle definitions.
    const float reach = radius + kBlastMargin;
    // The sign of group is tested before the cast to uint64, which would turn a negative group
    // into a huge index. From here on reach and damage are finite and above 0, so the divisions by
    // them below are defined.
    if (!std::isfinite(damage) || !std::isfinite(reach) || !(reach > 0.0f) || group < 0 ||
        uint64(group) >= level->m_groups.Length()) {
        return;
    }
    zadCorvathObject* attacker = zadObject::Cast<zadCorvathObject>(instigator);

    // The candidates first: damage may remove objects from the group lists.
    zadArray<zadCorvathObject*> candidates{64};
    zadCorvathGroupObjectIterator it(level->m_groups[uint64(group)]);
    for (zadCorvathObject* object = it.Next(); object != nullptr; object = it.Next()) {
        if (level->GetGroupSoundDistance(uint32(group), uint32(object->m_group)) != 0.0f ||
            (object->m_objectFlags & (kFlagNoBlast | zadCorvathObject::kFlagNoCollision)) != 0 || object->IsHidden() ||
            (skipInstigator && instigator != nullptr && object == instigator)) {
            continue;
        }
        // Comparing squares avoids a root for each object. An object exactly at reach stays in,
        // with an amount of about 0.
        const zadVec3 d = object->m_origin - origin;
        if (d.Dot(d) > reach * reach) {
            continue;
        }
        zadCorvathTraceResult trace;
        // A hit means that world geometry lies between the blast and the object's origin. Other
        // objects are not traced, so one ship does not shield another.
        if (zadCorvathCollision::TraceLine(trace, origin, object->m_origin, group, nullptr,
                                           zadCorvathCollision::kTraceWorldOnly, nullptr)) {
            continue;
        }
        candidates.Push(object);
    }

    for (uint32 i = 0; i < candidates.Length(); ++i) {
        zadCorvathObject& object = *candidates[i];
        // Measured again from the object's present origin, not carried over from the first pass.
        const zadVec3 d = object.m_origin - origin;
        const float sq = d.Dot(d);
        const float dist = std::sqrt(sq);
        // Falls linearly from damage at the centre to 0 at reach. With radius 125 and damage 40,
        // reach is 200; at distance 100 the amount is 40 - 100 / 5 = 20.
        const float amount = damage - dist / (reach / damage);
        // The impulse divides by dist, so an object closer than 1 unit gets no push, though it
        // still takes damage.
        if (dist >= 1.0f) {
            // Ships are pushed less than other objects: an amount of 20 gives 2 for a zadPuppet
            // and 5 for anything else.
            const float push = object.IsInstanceOf<zadPuppet>() ? amount / 10.0f : amount / 4.0f;
            zadVec3 impulse = d * (push / dist);
            if (!noFalloff) {
                // The factor runs from 8 at the centre to 0 at reach. With reach 200 and distance
                // 100 it is 8 - 100 / 25 = 4, so a push of 5 becomes 20. noFalloff leaves out this
                // factor only; the damage, and the push taken from it, still shrink with distance.
                impulse = impulse * (8.0f - dist / (reach * 0.125f));
            }
            object.m_velocity += impulse;
        }
        const zadVec3 dir = d * zadMath::InvSqrt(sq);
        object.TakeDamage(attacker, amount / kBlastTicScale, object.m_origin, dir, 0.0f);
    }
}

// ---- player starts and mines ----------------------------------------------------------------------------------

bool IsPlayerStartVisibleToOthers(const zadPlayer& self, uint32 index)
{
    // PlayerStart comes first because it asserts that a level is loaded, and the next line
    // dereferences that level.
    const zadCorvathPlayerStart& start = PlayerStart(index);
    const zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    return AnyOtherLiveShip(self, [&](const zadPuppet& ship) {
        // The look-up goes from the ship's group to the start's. The cast through uint16 keeps a
        // negative group from being sign-extended: -1 becomes 65535, not 4294967295.
        return level.IsGroupVisible(uint32(ship.m_group), uint32(uint16(start.m_group)));
    });
}

// Straight-line distance only: walls and groups play no part, so a ship in a neighbouring room
// counts too. At exactly 1536 units the start is not near.
bool IsPlayerStartNearOthers(const zadPlayer& self, uint32 index)
{
    const zadCorvathPlayerStart& start = PlayerStart(index);
    return AnyOtherLiveShip(self, [&](const zadPuppet& ship) {
        return FastDistance(start.m_position, ship.m_origin) < kPlayerStartSafeDistance;
    });
}

bool IsMineNearPoint(const zadVec3& point)
{
    const zadLinkList<zadParticle>* head = zadGame::cParticles->GetActiveParticles();
    if (head == nullptr) {
        return false;
    }
    // The list is circular and its head carries no particle to test, so the walk starts behind the
    // head and ends on returning to it.
    for (const zadLinkList<zadParticle>* n = head->Next(); n != head; n = n->Next()) {
        const zadParticle* particle = n->Owner();
        if (particle != nullptr && particle->IsMine() &&
            FastDistance(particle->m_origin, point) < kMineSafeDistance) {
            return true;
        }
    }
    return false;
}

// ---- players' tic ---------------------------------------------------------------------------------------------

void TickPlayers()
{
    zadGameInstance& game = GameInstance();
    const int32 network = zad::cNetworkState->GetState();
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        zadPlayer& player = game.m_players[id];
        // Not hosting: every slot is ticked, whatever its state. Only a joined client ticks the
        // ships here as well.
        if (network != NETSTATE_HOSTING) {
            player.Tick();
            if (network == NETSTATE_JOINED && player.m_pActor != nullptr) {
                player.m_pActor->Tick();
            }
            continue;
        }
        bool local = false;
        for (int32 slot = 0; slot < MAX_LOCALPLAYERS && !local; ++slot) {
            // The active flag is tested along with the id, so an id left in an inactive slot does
            // not make a player local.
            local = game.m_localPlayerActive[slot] && game.m_clientPlayerID[slot] == id;
        }
        if (local) {
            player.Tick();
            if (player.m_pActor != nullptr) {
                player.m_pActor->Tick();
            }
            continue;
        }
        if (player.m_state != PLAYERSTATE_JOINING && player.m_state != PLAYERSTATE_ACTIVE) {
            continue;
        }
        // A remote player advances only by queued commands: with none it is not ticked, and with
        // five queued three run now and two wait for the next tic.
        const uint32 queued = player.m_cmdBuffers.Length();
        const uint32 n = queued < uint32(kMaxCommandsPerTic) ? queued : uint32(kMaxCommandsPerTic);
        for (uint32 i = 0; i < n; ++i) {
            // The input has to be in m_cmd before the player and then its ship tick, since this
            // tick is the one that stands for that command.
            player.m_cmd.CopyInput(player.GrabNextInput());
            player.Tick();
            if (player.m_pActor != nullptr) {
                player.m_pActor->Tick();
            }
            // n was counted before the ticks ran, so the queue is tested again before its head is
            // dropped.
            if (!player.m_cmdBuffers.IsEmpty()) {
                player.m_cmdBuffers.RemoveHead();
            }
        }
    }
}

// ---- top messages ---------------------------------------------------------------------------------------------

zadHudTopMsgLock::zadHudTopMsgLock(zadSharedPtr<zadHudWidget>&& strong, zadCorvathHudTopMsg* widget)
    : m_strong(static_cast<zadSharedPtr<zadHudWidget>&&>(strong)), m_pWidget(widget)
{
}

zadHudTopMsgLock LockHudTopMsg(const zadWeakPtr<zadHudWidget>& ref)
{
    zadSharedPtr<zadHudWidget> strong = ref.Lock();
    if (!strong.IsValid()) {
        return zadHudTopMsgLock();
    }
    // The reference is to the widget base class, so the cast decides whether it really is a
    // top-message widget; any other kind yields an empty lock.
    zadCorvathHudTopMsg* widget = dynamic_cast<zadCorvathHudTopMsg*>(strong.Get());
    if (widget == nullptr) {
        return zadHudTopMsgLock();
    }
    // The raw pointer was taken before strong is moved from. It stays valid because the lock now
    // owns the same widget.
    return zadHudTopMsgLock(static_cast<zadSharedPtr<zadHudWidget>&&>(strong), widget);
}

// The counterpart of ShowComposed for ordinary texts: it goes through AddMessage, so a text with
// player names in it belongs in ShowComposed instead.
void zadPlayer::ShowTopMessage(const char* text, const uint8 rgba[4], int32 tics)
{
    if (m_state != PLAYERSTATE_ACTIVE) {
        return;
    }
    const zadHudTopMsgLock lock = LockHudTopMsg(m_hudTopMsg);
    if (lock.Get() != nullptr) {
        lock.Get()->AddMessage(text, rgba, tics);
    }
}

void zadPlayer::ShowTopMessageId(uint32 index, const uint8 rgba[4], int32 tics)
{
    if (m_state == PLAYERSTATE_ACTIVE) {
        // The string look-up takes an int32, and an index above INT32_MAX could turn negative in
        // the cast; such an index passes a null text on instead.
        ShowTopMessage(index <= uint32(INT32_MAX) ? zadTranslation::GetStringByIndex(int32(index)) : nullptr, rgba,
                       tics);
    }
}

void ShowPlayerTopMessage(int32 id, const char* text, const uint8 rgba[4], int32 tics)
{
    PlayerById(id).ShowTopMessage(text, rgba, tics);
}

void ShowPlayerTopMessageId(int32 id, uint32 index, const uint8 rgba[4], int32 tics)
{
    PlayerById(id).ShowTopMessageId(index, rgba, tics);
}

// Walks all slots without a test of its own; ShowTopMessage drops the players who are not active.
void ShowTopMessageToAll(const char* text, const uint8 rgba[4])
{
    for (zadPlayer& player : GameInstance().m_players) {
        player.ShowTopMessage(text, rgba, kTopMessageTics);
    }
}

void ShowTopMessageIdToAll(uint32 index, const uint8 rgba[4], int32 tics)
{
    for (zadPlayer& player : GameInstance().m_players) {
        player.ShowTopMessageId(index, rgba, tics);
    }
}

// ---- obituaries -----------------------------------------------------------------------------------------------

void zadCorvathGame::Obituary(zadPlayer* killer, zadPlayer* victim)
{
    if (victim == nullptr) {
        return;
    }
    // A death without a killer becomes a kill of the victim by itself, so the one pointer
    // comparison below covers both kinds of suicide and killer is never null from here on.
    if (killer == nullptr) {
        killer = victim;
    }
    const bool suicide = killer == victim;
    zadGameInstance& game = GameInstance();
    const bool bountyMode = game.m_gameMode == GAMEMODE_BOUNTY || game.m_gameMode == GAMEMODE_TEAMBOUNTY;
    // Read from the ship as it is now, so the call has to come while the victim still has its ship
    // and the ship its bounty flag. Without a ship the bounty counts as not held.
    const bool victimHadBounty =
        victim->m_pActor != nullptr && (uint32(victim->m_pActor->m_objectFlags) & kFlagBounty) != 0;
    const bool teamGame = game.GetGameModeObject() != nullptr && game.GetGameModeObject()->IsTeamGame();

    // These phrases are the same for every viewer and are translated once, ahead of the loop.
    const zadStr you = zadTranslation::Translate("$YOU");
    const zadStr method = zadTranslation::Translate("$LT_DEATHMETHOD_KILLED");
    const zadStr withBounty = zadTranslation::Translate("$WITH_THE_BOUNTY");
    const zadStr killerName = killer->m_name;
    const zadStr victimName = victim->m_name;

    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        zadPlayer& viewer = game.m_players[id];
        // Each machine writes notices only for its own players, and the wording is chosen anew for
        // each of them.
        if (!viewer.m_bInGame || !zadGame::cLocal->IsLocalPlayer(&viewer)) {
            continue;
        }
        zadStr rel;
        if (teamGame && killer->m_nTeam == victim->m_nTeam) {
            // The phrase depends on who reads it: the killer, the victim or a bystander. The
            // suicide texts below do not use it.
            rel = zadTranslation::Translate(&viewer == killer   ? "$ON_YOUR_OWN_TEAM"
                                            : &viewer == victim ? "$FROM_YOUR_OWN_TEAM"
                                                                : "$ON_HIS_OWN_TEAM");
        } else if (!teamGame && bountyMode && victimHadBounty) {
            // Only outside team games; in any other case rel stays empty.
            rel = withBounty;
        }
        zadStr text;
        zadDict args;
        if (&viewer == killer) {
            // A suicide makes the viewer both killer and victim, so it is handled here and the
            // victim's branch below sees only kills by somebody else.
            if (suicide) {
                args.Set("$method$", method.c_str());
                zadGame::cTranslation->TranslateWithDict(text, "$YOU_KILLED_YOURSELF_HOW", args);
            } else if (!bountyMode || victimHadBounty) {
                text = Format("%s %s %s %s", you.c_str(), method.c_str(), victimName.c_str(), rel.c_str());
            } else {
                // In a bounty mode, killing a player without the bounty gives the killer this
                // notice in place of the usual kill line.
                args.Set("$name$", victimName.c_str());
                zadGame::cTranslation->TranslateWithDict(text, "$NO_POINTS_FOR_KILLING_PLAYER_WITHOUT_THE_BOUNTY",
                                                         args);
            }
        } else if (&viewer == victim) {
            args.Set("$name$", killerName.c_str());
            args.Set("$method$", method.c_str());
            args.Set("$rel$", rel.c_str());
            zadGame::cTranslation->TranslateWithDict(text, "$SOMEONE_KILLED_YOU", args);
        } else if (suicide) {
            text =
                Format("%s %s %s", killerName.c_str(), method.c_str(), zadTranslation::Translate("$HIMSELF").c_str());
        } else {
            text = Format("%s %s %s %s", killerName.c_str(), method.c_str(), victimName.c_str(), rel.c_str());
        }
        ShowComposed(viewer, text.c_str());
    }
}

// ---- teams and difficulty -------------------------------------------------------------------------------------

const char* zadCorvathGame::GetTeamName(int32 team)
{
    // As in PlayerById, a team out of range falls back to entry 0 once past the assert.
    ZAD_ASSERT_MSG(team >= 0 && team < kMaxTeams, "teamID >= 0 && teamID < MAX_TEAMS");
    return kTeamNames[team >= 0 && team < kMaxTeams ? team : 0];
}

// Points at four bytes of static storage: nothing to free, and no terminator after the alpha byte.
const uint8* zadCorvathGame::GetTeamColor(int32 team)
{
    ZAD_ASSERT_MSG(team >= 0 && team < kMaxTeams, "teamID >= 0 && teamID < MAX_TEAMS");
    return kTeamColours[team >= 0 && team < kMaxTeams ? team : 0];
}

int32 zadCorvathGame::GetDifficulty()
{
    // Read once, so the clamp tests and returns the same number even for an odd setting: -2 gives
    // 0 and 7 gives 3.
    const int32 value = g_difficulty.GetInt();
    return value < 0 ? 0 : (value >= kNumDifficulties ? kNumDifficulties - 1 : value);
}

// Looked up on each call, as are the two factors below, so a change of g_difficulty shows at the
// next call.
float zadCorvathGame::GetEnemyShieldScale()
{
    return CurrentDifficulty().enemyShield;
}

float zadCorvathGame::GetEnemyAvoidScale()
{
    return CurrentDifficulty().enemyAvoid;
}

float zadCorvathGame::GetPlayerDamageScale()
{
    return CurrentDifficulty().playerDamage;
}
