// The game instance's player records and local-player slots.
#include "core/cvar.h"
#include "core/networkState.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/model/renderView.h"
#include "framework/assert.h"
#include "social/socialManager.h"

#include <bit>
#include <cstdint>
#include <cstring>

// Ties the eight local slots to player records and tracks which records are taken. A slot resolves
// in two steps: m_clientPlayerID[slot] gives an index and m_players[index] is the record, while
// m_localPlayerActive says whether the slot counts at all. SetupLocalPlayers fills these tables
// for the players at this machine, and the lookups and searches read them afterwards. AddPlayerAt
// takes a record and RemovePlayer releases it, both through m_bInGame, and a program that is
// offline or hosting also sends a network message about it.
#define ZAD_CHECK_ID(id) ZAD_ASSERT_MSG((id) >= 0 && (id) < MAX_PLAYERS, "id >= 0 && id < MAX_PLAYERS")
#define ZAD_CHECK_LOCAL(localnum) \
    ZAD_ASSERT_MSG((localnum) >= 0 && (localnum) < MAX_LOCALPLAYERS, "localnum >= 0 && localnum < MAX_LOCALPLAYERS")

namespace {
// An id out of range is a programming error; after the assertion the nearest valid one is used,
// so a release build never reads outside the tables.
int32 ClampId(int32 id)
{
    return id < 0 ? 0 : (id >= MAX_PLAYERS ? MAX_PLAYERS - 1 : id);
}
int32 ClampLocal(int32 localnum)
{
    return localnum < 0 ? 0 : (localnum >= MAX_LOCALPLAYERS ? MAX_LOCALPLAYERS - 1 : localnum);
}
// A client that has joined a game gets false, so AddPlayerAt and RemovePlayer change its records
// without sending a message of their own.
bool IsAuthoritative()
{
    const int32 net = zad::cNetworkState->GetState();
    return net == NETSTATE_NONE || net == NETSTATE_HOSTING;
}
} // namespace

// Points a local slot at a player record. m_clientPlayerID and m_localPlayers hold the same link
// as an index and as a pointer, so they must be written together. The slot's active flag stays as
// it was.
zadPlayer* zadGameInstance::SetClientPlayerID(int32 localnum, int32 id)
{
    ZAD_CHECK_LOCAL(localnum);
    ZAD_CHECK_ID(id);
    localnum = ClampLocal(localnum);
    id = ClampId(id);
    m_clientPlayerID[localnum] = uint8(id);
    m_localPlayers[localnum] = &m_players[id];
    return &m_players[id];
}

// Writes m_localPlayerID only. GetLocalPlayer and the searches here go through m_clientPlayerID,
// so this does not change which record a slot resolves to.
void zadGameInstance::SetLocalPlayerID(int32 localnum, int32 id)
{
    ZAD_CHECK_LOCAL(localnum);
    ZAD_CHECK_ID(id);
    m_localPlayerID[ClampLocal(localnum)] = uint8(ClampId(id));
}

void zadGameInstance::SetLocalPlayerActive(int32 localnum, bool active)
{
    ZAD_CHECK_LOCAL(localnum);
    m_localPlayerActive[ClampLocal(localnum)] = active;
}

bool zadGameInstance::IsLocalPlayerActive(int32 localnum)
{
    ZAD_CHECK_LOCAL(localnum);
    return m_localPlayerActive[ClampLocal(localnum)];
}

// Counts the active slots whose record has an actor; a player still without a ship is left out.
// The flag matters because an inactive slot can still hold an old id.
int32 zadGameInstance::NumLocalPlayersInWorld()
{
    int32 count = 0;
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        if (m_localPlayerActive[i] && m_players[m_clientPlayerID[i]].m_pActor != nullptr) {
            ++count;
        }
    }
    return count;
}

// Compares addresses in record order. A null view finds the first record that has no view.
zadPlayer* zadGameInstance::FindPlayerByView(const zadRenderView* view)
{
    for (zadPlayer& player : m_players) {
        if (player.m_pView == view) {
            return &player;
        }
    }
    return nullptr;
}

int32 zadGameInstance::GetLocalPlayerNum(const zadPlayer* player)
{
    // The first active slot whose player id is the player's index in m_players. Asked for every
    // player and ship every tic: the eight slots are compared at once, a byte each.
    static_assert(MAX_LOCALPLAYERS == 8 && sizeof(m_clientPlayerID) == 8 && sizeof(m_localPlayerActive) == 8,
                  "a byte a local slot");
    static_assert(std::endian::native == std::endian::little, "slot i is byte i of the loaded words");
    const uintptr_t first = reinterpret_cast<uintptr_t>(&m_players[0]);
    const uintptr_t at = reinterpret_cast<uintptr_t>(player);
    // The address must lie inside the table and on a record boundary, so null or a copy of a
    // record is refused. The lower bound is tested first because the unsigned difference would
    // wrap.
    if (at < first || at - first >= sizeof(m_players) || (at - first) % sizeof(zadPlayer) != 0) {
        return -1; // not one of the game's players
    }
    const uint64 id = uint64((at - first) / sizeof(zadPlayer));
    uint64 ids = 0;
    uint64 active = 0;
    std::memcpy(&ids, m_clientPlayerID, sizeof(ids));
    std::memcpy(&active, m_localPlayerActive, sizeof(active));
    // A zero byte of x for each slot of the player; the high bit of each byte of zero is set
    // exactly where x has a zero byte (no carry crosses a byte).
    constexpr uint64 kLow7 = 0x7F7F7F7F7F7F7F7Full;
    // The multiplication copies the id into all eight bytes, so the XOR leaves zero in just the
    // bytes that equal it.
    const uint64 x = ids ^ (id * 0x0101010101010101ull);
    // With id 3, a slot holding 3 gives a byte 0x00: adding 0x7F makes 0x7F, and the complement
    // leaves 0x80. A slot holding 0 gives 0x03: the sum 0x82 ORed with 0x7F is 0xFF, and the
    // complement is 0.
    const uint64 zero = ~(((x & kLow7) + kLow7) | x | kLow7);
    // A bool is stored as 0 or 1: the low bit of each byte of active.
    const uint64 found = (zero >> 7) & active & 0x0101010101010101ull;
    // The lowest set bit belongs to the lowest matching slot: for slot 1 it is bit 8, and 8 / 8 is
    // 1. Zero is handled apart because countr_zero would return 64 and name a slot 8.
    return found != 0 ? int32(std::countr_zero(found) / 8) : -1;
}

// Releases every record, then ties slot k to record k: with two players, slots 0 and 1 get records
// 0 and 1.
void zadGameInstance::SetupLocalPlayers()
{
    for (zadPlayer& player : m_players) {
        player.m_bInGame = false;
    }
    int32 count = g_desiredlocalplayers.GetInt();
    // A setting of 0 gives one player and 12 gives eight, which keeps the loops below inside the
    // slot tables.
    count = count < 1 ? 1 : (count > MAX_LOCALPLAYERS ? MAX_LOCALPLAYERS : count);
    int32 written = count;
    if (g_desiredlocalplayers.hasRange) {
        written = written < int32(g_desiredlocalplayers.min) ? int32(g_desiredlocalplayers.min) : written;
        written = written > int32(g_desiredlocalplayers.max) ? int32(g_desiredlocalplayers.max) : written;
    }
    g_desiredlocalplayers.Set(zadStr::Format("%i", written));

    for (int32 k = 0; k < count; ++k) {
        m_localPlayerActive[k] = true;
        m_clientPlayerID[k] = uint8(k);
        m_localPlayers[k] = &m_players[k];
        m_localPlayerID[k] = uint8(k);
        m_players[k].m_state = PLAYERSTATE_PRESENT;
        m_players[k].m_bInGame = true;
        m_players[k].InitLocalIdentity(k);
    }
    for (int32 k = count; k < MAX_LOCALPLAYERS; ++k) {
        // The unused slot keeps its old ids and pointer; the cleared flag alone takes it out of
        // the searches.
        m_localPlayerActive[k] = false;
    }
}

// The result is not null even for an inactive slot, whose last id is still followed. Callers to
// whom that matters ask IsLocalPlayerActive first, as the play loop does.
zadPlayer* zadGameInstance::GetLocalPlayer(int32 localnum)
{
    ZAD_CHECK_LOCAL(localnum);
    return &m_players[m_clientPlayerID[ClampLocal(localnum)]];
}

int32 zadGameInstance::GetClientPlayerID(int32 localnum)
{
    ZAD_CHECK_LOCAL(localnum);
    return m_clientPlayerID[ClampLocal(localnum)];
}

bool zadGameInstance::IsLocalPlayer(const zadPlayer* player)
{
    return GetLocalPlayerNum(player) >= 0;
}

bool zadGameInstance::IsLocalPuppet(const zadPuppet* ship)
{
    // Without this test a null argument would match an active player who has no ship.
    if (ship == nullptr) {
        return false;
    }
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        if (m_localPlayerActive[i] && m_players[m_clientPlayerID[i]].m_pActor == ship) {
            return true;
        }
    }
    return false;
}

bool zadGameInstance::IsLocalPlayerID(int32 id)
{
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        if (m_localPlayerActive[i] && m_clientPlayerID[i] == id) {
            return true;
        }
    }
    return false;
}

bool zadGameInstance::HasFreePlayerSlots(int32 count)
{
    return MAX_PLAYERS - NumPlayersInGame() >= count;
}

zadPlayer* zadGameInstance::GetPlayer(int32 id)
{
    ZAD_CHECK_ID(id);
    return &m_players[ClampId(id)];
}

void zadGameInstance::SetPlayerActiveInGame(int32 id)
{
    ZAD_CHECK_ID(id);
    zadPlayer& player = m_players[ClampId(id)];
    if (player.m_pActor == nullptr) {
        Error("zadGameInstance::SetPlayerActiveInGame: No player present for (%i) in level\n", id);
    }
    // Becoming active empties the pickup counts, so a call for a player already in play loses what
    // was collected.
    for (uint32 i = 0; i < player.m_pickupCounts.Length(); ++i) {
        player.m_pickupCounts[i] = 0;
    }
    player.m_state = PLAYERSTATE_ACTIVE;
}

zadPuppet* zadGameInstance::GetNearestLocalPlayer(const zadVec3& point, zadVec3& outPosition)
{
    // Set first, so that with no candidate the caller gets null and its own point back.
    outPosition = point;
    float best = 1e30f;
    zadPuppet* nearest = nullptr;
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        if (!m_localPlayerActive[i]) {
            continue;
        }
        zadPlayer& player = m_players[m_clientPlayerID[i]];
        if (player.m_pActor == nullptr || player.m_pView == nullptr) {
            continue;
        }
        const zadVec3& at = player.m_pView->m_origin;
        const float dx = at.x - point.x;
        const float dy = at.y - point.y;
        const float dz = at.z - point.z;
        // The square is enough for comparing: offsets 3, 4 and 0 give 25. It is measured to the
        // view's origin, and the strict test below keeps the lower slot on a tie.
        const float distance = dx * dx + dy * dy + dz * dz;
        if (distance < best) {
            best = distance;
            nearest = player.m_pActor.Get();
            outPosition = at;
        }
    }
    return nearest;
}

// Takes the lowest free record; -1 means that all are in use.
int32 zadGameInstance::AddPlayer(uint64 onlineUserId)
{
    for (int32 i = 0; i < MAX_PLAYERS; ++i) {
        if (!m_players[i].m_bInGame) {
            return AddPlayerAt(i, onlineUserId);
        }
    }
    return -1;
}

bool zadGameInstance::IsPlayerRecordFree(int32 id)
{
    return id >= 0 && id < MAX_PLAYERS && !m_players[id].m_bInGame;
}

int32 zadGameInstance::AddPlayerAt(int32 id, uint64 onlineUserId)
{
    if (!IsPlayerRecordFree(id)) {
        return -1;
    }
    zadPlayer& player = m_players[id];
    player.m_bInGame = true;
    player.m_qwUserID = onlineUserId;
    // A name can be looked up only for a nonzero user id while the lobby is entered; otherwise the
    // placeholder is used.
    if (onlineUserId != 0 && zad::cLobby->GetState() == zadSocialLobby::kStateEntered) {
        player.m_name = zad::cLobby->getUserName(onlineUserId);
    } else {
        player.m_name = "...";
    }
    // Outside a level there is nothing to spawn into; zadPlayLoop::Start calls SpawnPlayer when a
    // level begins.
    if (m_gameState == GS_LEVEL && (m_pGameMode.Get() != nullptr)) {
        m_pGameMode->SpawnPlayer(id);
    }
    if (IsAuthoritative()) {
        zadGame::cNetworkMessages->SendPlayerInfo(id);
    }
    return id;
}

void zadGameInstance::RemovePlayer(int32 id, const char* reason)
{
    ZAD_CHECK_ID(id);
    zadPlayer& player = m_players[ClampId(id)];
    if (player.m_bInGame) {
        player.m_bInGame = false;
        if (m_gameState == GS_LEVEL && player.m_pActor != nullptr) {
            // The ship is not taken out of the level here: it loses shield and hull and is flagged
            // as killed and hidden.
            zadPuppet& ship = *player.m_pActor;
            ship.m_shield = 0.0f;
            ship.m_hull = 0.0f;
            ship.m_dwPuppetFlags |= PSF_KILLED | PSF_INVULNERABLE;
            ship.m_actorFlags |= kActorFlagHidden;
        }
    }
    if (IsAuthoritative()) {
        zadGame::cNetworkMessages->SendPlayerLeft(id, reason);
    }
}

int32 zadGameInstance::NumPlayersInGame()
{
    int32 count = 0;
    for (const zadPlayer& player : m_players) {
        count += player.m_bInGame ? 1 : 0;
    }
    return count;
}
