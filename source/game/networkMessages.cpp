// The message layer (DoCommand, the shared outgoing buffer, sending) and the commands of the match
// and its players: cvars, player info, leaving, identity, teams, the join snapshot, scores, the
// clock, level changes, game states and the end of a match (codes 0 to 10 and 25).
#include "game/networkMessagesLocal.h"

#include "core/cvar.h"
#include "core/networkState.h"
#include "core/zpf.h"
#include "game/corvathGame.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathLevel.h"
#include "game/menu/menuManager.h"
#include "game/player/player.h"
#include "network/network.h"
#include "network/packetBuffer.h"
#include "platform/platformApp.h"
#include "social/socialManager.h"

#include <cstdarg>
#include <cstdio>

// Defined elsewhere; only its default value is read here, as the fallback skin.
extern zadCvar g_playerSkin;

namespace {

zadNetworkMessagesLocal sNetworkMessagesLocal;

int32 NetworkMessages_State()
{
    return zad::cNetwork->GetState();
}

// Hosting or joined. The senders that either side may use test this first and do nothing outside a
// game.
bool NetworkMessages_InGame()
{
    const int32 state = NetworkMessages_State();
    return state == NETSTATE_HOSTING || state == NETSTATE_JOINED;
}

// A name cut to at most max bytes, at a UTF-8 character boundary.
zadStr NetworkMessages_CutName(const zadStr& name, int32 max)
{
    if (int32(name.Length()) <= max) {
        return name;
    }
    int32 end = max;
    const char* text = name.c_str();
    // Bytes of the form 10xxxxxx continue a character. With a limit of 4, "abc" followed by a
    // three-byte character would be cut inside that character; the loop steps back from 4 to 3 and
    // leaves "abc".
    while (end > 0 && (uint8(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return zadStr(name, 0, end);
}

// A skin name that a definition has, else the default skin.
zadStr NetworkMessages_KnownSkin(const zadStr& skin)
{
    if (skin.Length() != 0 && zadCorvathPlayerSkinDefinition::Find(skin.c_str()) != nullptr) {
        return skin;
    }
    return zadStr(g_playerSkin.defaultValue != nullptr ? g_playerSkin.defaultValue : "");
}

// The lobby's name for a user, when this program is in its lobby and the lobby knows one.
void NetworkMessages_LobbyName(uint64 userId, zadStr& name)
{
    // Each early return leaves the name as the caller passed it, so the name from the message
    // remains the fallback.
    if (userId == 0 || zad::cLobby == nullptr || zad::cLobby->GetState() != zadSocialLobby::kStateEntered) {
        return;
    }
    if (!zad::cLobby->isMember(userId)) {
        return;
    }
    const zadStr lobbyName = zad::cLobby->getUserName(userId);
    if (lobbyName.Length() != 0) {
        name = lobbyName;
    }
}

// The bare map name of the loaded level ("" without one).
zadStr NetworkMessages_LevelName()
{
    if (zadCorvathGame::GetLevel().Get() == nullptr) {
        return zadStr();
    }
    const zadStr& path = zadChangeCorvathLevel::s_mapName;
    const char* text = path.c_str();
    const char* slash = nullptr;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '/') {
            slash = c;
        }
    }
    // The part after the last slash: "levels/a/b" gives "b", and a path without a slash is
    // returned whole.
    return zadStr(slash != nullptr ? slash + 1 : text);
}

// The host's check that a node speaks only for its own players. A node without a player list owns
// none.
bool NetworkMessages_OwnsPlayer(int32 node, int32 playerId)
{
    const zadArray<int32>* players = zad::cNetwork->GetNodePlayers(node);
    if (players == nullptr) {
        return false;
    }
    for (uint32 i = 0; i < players->Length(); ++i) {
        if ((*players)[i] == playerId) {
            return true;
        }
    }
    return false;
}

} // namespace

namespace zadGame {
zadNetworkMessagesLocal& NetworkMessages_GetLocal()
{
    return sNetworkMessagesLocal;
}
// Set at compile time to the object's address, so the pointer is never null, not even while other
// static objects are being constructed.
constinit zadNetworkMessages* cNetworkMessages = &sNetworkMessagesLocal;
} // namespace zadGame

// The base layer runs nothing. It moves to the end so that the caller finds the block fully read.
void zadNetworkMessages::DoCommand(int32 node, zadPacketBuffer& block)
{
    block.Seek(block.Length());
}

// One buffer shared by all senders. Each must clear it, fill it and send it before calling another
// sender, since that one overwrites the contents.
zadPacketBuffer& NetworkMessages_GetOutBuffer()
{
    static zadPacketBuffer buffer(zadPacketBuffer::kPacketSize);
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// The layer

void zadNetworkMessagesLocal::Send(int32 node)
{
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    // The senders do not check their writes; an overflow stays recorded in the buffer and is
    // caught here once, so a cut-off message never goes out. The first byte is the command code
    // and names it in the warning; 0xFF stands for an empty buffer.
    if (out.Error()) {
        const uint8 code = out.Length() > 0 ? out.Data()[0] : 0xFF;
        zadPlatform::cApp->Warning("zadNetworkMessages: command %i does not fit in a message; not sent\n", code);
        return;
    }
    if (node >= 0) {
        zad::cNetwork->SendCommandToNode(node, out);
    } else {
        zad::cNetwork->SendCommand(out);
    }
}

// Keeps the reason for DoCommand's report and returns false, so a handler can refuse and return in
// one statement. Text beyond 255 characters is cut.
bool zadNetworkMessagesLocal::Refuse(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    m_sRefusal = text;
    return false;
}

// The commands a joined client accepts from its host. False means refused or unknown, and
// DoCommand then ends the connection, so a handler that merely wants to pass over a command must
// return true.
bool zadNetworkMessagesLocal::RunClientCommand(uint8 code, zadPacketBuffer& in)
{
    switch (code) {
    case NETCMD_CVAR:
        return DoCvar(in);
    case NETCMD_PLAYERINFO:
        return DoPlayerInfo(in);
    case NETCMD_PLAYERLEFT:
        return DoPlayerLeft(in);
    case NETCMD_PLAYERIDENTITY:
        // The -1 fills the place of the sending node. The handler looks at the node only when
        // hosting, so a client never uses it; the team command below works the same way.
        return DoPlayerIdentity(-1, in);
    case NETCMD_PLAYERTEAM:
        return DoPlayerTeam(-1, in);
    case NETCMD_JOINSTATE:
        return DoJoinState(in);
    case NETCMD_PLAYERSCORE:
        return DoPlayerScore(in);
    case NETCMD_TEAMSCORES:
        return DoTeamScores(in);
    case NETCMD_CLOCK:
        return DoClock(in);
    case NETCMD_CHANGELEVEL:
        return DoChangeLevel(in);
    case NETCMD_SETGAMESTATE:
        return DoSetGameState(in);
    case NETCMD_PUPPETDAMAGE:
        return DoPuppetDamage(in);
    case NETCMD_RESPAWNPLAYER:
        return DoRespawnPlayer(in);
    case NETCMD_CREATEPICKUP:
        return DoCreatePickup(in);
    case NETCMD_PICKUPCOLLECTED:
        return DoPickupCollected(in);
    case NETCMD_PICKUPVANISH:
        return DoPickupVanish(in);
    case NETCMD_PICKUPREMOVE:
        return DoPickupRemove(in);
    case NETCMD_SPAWNPARTICLE:
        return DoSpawnParticle(in);
    case NETCMD_KILLPARTICLE:
        return DoKillParticle(in);
    case NETCMD_REMOVEPARTICLE:
        return DoRemoveParticle(in);
    case NETCMD_REMOVEPRIMARYWEAPON:
        return DoRemovePrimaryWeapon(in);
    case NETCMD_REMOVESECONDARYWEAPON:
        return DoRemoveSecondaryWeapon(in);
    case NETCMD_TEAMGOALS:
        return DoTeamGoals(in);
    case NETCMD_UPDATEPOSITION:
        return DoUpdatePosition(in);
    case NETCMD_SCATTER:
        return DoScatter(in);
    case NETCMD_ENDGAME:
        return DoEndGame(in);
    default:
        return false;
    }
}

// Runs the commands packed one after another in a block. There is no length between them, so each
// handler must read exactly what its sender wrote, or the next code is read from the wrong byte.
// The first bad command ends the block: a client then leaves the game, and a host drops the node
// that sent it.
void zadNetworkMessagesLocal::DoCommand(int32 node, zadPacketBuffer& block)
{
    if (block.Position() >= block.Length()) {
        return;
    }
    zadGameLocal& game = *zadGame::cLocal;
    enum { kNone, kIllegal, kBad, kRefused } mark = kNone;
    int32 code = 0;
    do {
        // Tested again before every command, because the one just run may have set a pending game
        // state or cost the node its connection. The rest of the block is then dropped without a
        // report.
        if (game.m_pendingGameState != 0 || !zad::cNetwork->IsNodeActive(node)) {
            return;
        }
        code = block.ReadUInt8();
        if (block.Error()) {
            // Nothing is read twice: a block that ended inside a command ends here.
            mark = kRefused;
            m_sRefusal = "truncated command";
            break;
        }
        const int32 state = NetworkMessages_State();
        // Cleared for each command, so the reason reported belongs to this command and not to an
        // earlier one.
        m_sRefusal.Clear();
        if (state == NETSTATE_JOINED) {
            if (code == NETCMD_CLIENTINPUT) {
                // Illegal means a known code that this side does not take; bad means a code beyond
                // the known range. Client input travels only from client to host.
                mark = kIllegal;
            } else if (code >= NETCMD_COUNT) {
                mark = kBad;
            } else if (!RunClientCommand(uint8(code), block) || block.Error()) {
                mark = kRefused;
                if (block.Error() && m_sRefusal.Length() == 0) {
                    m_sRefusal = "truncated command";
                }
            }
        } else if (state == NETSTATE_HOSTING) {
            // A host takes just three commands from a node: identity, team and input. The results
            // of the first two are not looked at, since they are false only when the block has an
            // error, which is tested after the chain.
            bool ran = true;
            if (code == NETCMD_PLAYERIDENTITY) {
                DoPlayerIdentity(node, block);
            } else if (code == NETCMD_PLAYERTEAM) {
                DoPlayerTeam(node, block);
            } else if (code == NETCMD_CLIENTINPUT) {
                // Its reader drops the node itself on a short entry.
                if (!DoClientInput(node, block)) {
                    return;
                }
            } else {
                ran = false;
                mark = code >= NETCMD_COUNT ? kBad : kIllegal;
            }
            if (ran && block.Error()) {
                mark = kRefused;
                m_sRefusal = "truncated command";
            }
        }
    } while (mark == kNone && block.Position() < block.Length());

    if (mark == kNone) {
        return;
    }
    const char* text;
    if (mark == kIllegal) {
        text = zadStr::Format("zadNetworkMessages::DoCommand: illegal command %i from %i", code, node);
    } else if (mark == kBad) {
        text = zadStr::Format("zadNetworkMessages::DoCommand: bad command %i from %i", code, node);
    } else {
        text = zadStr::Format("zadNetworkMessages::DoCommand: bad command %i from %i (%s)", code, node,
                              m_sRefusal.Length() != 0 ? m_sRefusal.c_str() : "refused");
    }
    // The rest of the block is not run.
    block.Seek(block.Length());
    // A copy of its own, so the text does not depend on the storage Format returned while the
    // calls below run.
    const zadStr reason(text);
    zadPlatform::cApp->Print("%s\n", reason.c_str());
    if (NetworkMessages_State() == NETSTATE_JOINED) {
        // A client has only the host to talk to, so it leaves the game. A host disconnects the one
        // node and plays on with the others.
        zad::cNetwork->Shutdown(false);
    } else if (NetworkMessages_State() == NETSTATE_HOSTING) {
        zad::cNetwork->DisconnectNode(node, reason.c_str());
    }
}

// ---------------------------------------------------------------------------------------------
// Codes 0-10 and 25

void zadNetworkMessagesLocal::SendCvar(const char* name, const char* value)
{
    if (!NetworkMessages_InGame() || name == nullptr) {
        return;
    }
    // The pattern of the senders here: empty the shared buffer, write the code, write the fields
    // in the order the matching Do method reads them, then send.
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_CVAR);
    out.WriteString(zadStr(name));
    out.WriteString(zadStr(value != nullptr ? value : ""));
    Send();
}

bool zadNetworkMessagesLocal::DoCvar(zadPacketBuffer& in)
{
    const zadStr name = in.ReadString();
    const zadStr value = in.ReadString();
    if (in.Error()) {
        return false;
    }
    zadCvar* cvar = Cvar_Find(name.c_str());
    // Only cvars marked as the server's may be set from the network. An unknown or unmarked name
    // is passed over and still counts as handled, so it does not end the connection.
    if (cvar != nullptr && (cvar->flags & CVF_SERVER) != 0) {
        cvar->Set(value.c_str(), false, true);
    }
    return true;
}

namespace {

// The fields player info and player identity start with: the code, the player id and the name
// cut to its limit, in the emptied out-buffer; null (nothing written) out of a game or without
// that player.
zadPacketBuffer* NetworkMessages_BeginPlayerMessage(uint8 code, int32 playerId, const zadPlayer*& player)
{
    // Set even when null is returned; the callers use it only after checking the returned buffer.
    player = zadGame::cLocal->GetPlayer(playerId);
    if (!NetworkMessages_InGame() || player == nullptr) {
        return nullptr;
    }
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(code);
    out.WriteUInt8(uint8(playerId));
    out.WriteString(NetworkMessages_CutName(player->m_name, zadNetworkMessagesLocal::kMaxNameBytes));
    return &out;
}

} // namespace

void zadNetworkMessagesLocal::SendPlayerInfo(int32 playerId)
{
    const zadPlayer* player = nullptr;
    zadPacketBuffer* out = NetworkMessages_BeginPlayerMessage(NETCMD_PLAYERINFO, playerId, player);
    if (out == nullptr) {
        return;
    }
    out->WriteUInt64(player->m_qwUserID);
    Send();
}

// Applies a player's name and user id, and lets a player not yet in the game enter it, spawning at
// once if a level is running. Everything is read and checked for errors before the player is
// changed.
bool zadNetworkMessagesLocal::DoPlayerInfo(zadPacketBuffer& in)
{
    const int32 id = in.ReadUInt8();
    zadStr name = in.ReadString();
    const uint64 userId = in.ReadUInt64();
    if (in.Error()) {
        return false;
    }
    // A player id of 16 or more names nobody: the command is passed over.
    zadPlayer* player = id < MAX_PLAYERS ? zadGame::cLocal->GetPlayer(id) : nullptr;
    if (player == nullptr) {
        return true;
    }
    // The lobby's name, where there is one, wins over the name in the message. The cut comes
    // afterwards because the lobby's name may be too long as well.
    NetworkMessages_LobbyName(userId, name);
    player->m_name = NetworkMessages_CutName(name, kMaxNameBytes);
    player->m_qwUserID = userId;
    // Only the first message for an absent player spawns it; later ones just update the name and
    // id.
    if (!player->m_bInGame) {
        player->m_bInGame = true;
        if (zadGame::cLocal->m_gameState == GS_LEVEL) {
            if (zadGameMode* mode = GameInstance().GetGameModeObject()) {
                mode->SpawnPlayer(id);
            }
        }
    }
    zadCorvathGame::UpdatePresence();
    return true;
}

void zadNetworkMessagesLocal::SendPlayerLeft(int32 playerId, const char* reason)
{
    // The id travels as one byte, so the range is checked first: -1 would arrive as 255.
    if (!NetworkMessages_InGame() || playerId < 0 || playerId >= MAX_PLAYERS) {
        return;
    }
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_PLAYERLEFT);
    out.WriteUInt8(uint8(playerId));
    // A long reason is cut rather than making the message too long to send.
    out.WriteString(NetworkMessages_CutName(zadStr(reason != nullptr ? reason : ""), 256));
    Send();
}

bool zadNetworkMessagesLocal::DoPlayerLeft(zadPacketBuffer& in)
{
    const int32 id = in.ReadUInt8();
    const zadStr reason = in.ReadString();
    if (in.Error()) {
        return false;
    }
    if (id >= MAX_PLAYERS) {
        return true;
    }
    zadGame::cLocal->RemovePlayer(id, reason.c_str());
    zadCorvathGame::UpdatePresence();
    return true;
}

void zadNetworkMessagesLocal::SendPlayerIdentity(int32 playerId)
{
    const zadPlayer* player = nullptr;
    zadPacketBuffer* out = NetworkMessages_BeginPlayerMessage(NETCMD_PLAYERIDENTITY, playerId, player);
    if (out == nullptr) {
        return;
    }
    out->WriteString(NetworkMessages_CutName(player->m_skin, 64));
    Send();
}

// Runs on both sides. A host accepts the change only from the node that owns the player, then
// sends out the result; a client just applies what the host says.
bool zadNetworkMessagesLocal::DoPlayerIdentity(int32 node, zadPacketBuffer& in)
{
    const int32 id = in.ReadUInt8();
    zadStr name = in.ReadString();
    const zadStr skin = in.ReadString();
    if (in.Error() || id >= MAX_PLAYERS) {
        // A complete message with an id out of range is passed over, while a truncated one is
        // refused.
        return !in.Error();
    }
    const bool server = NetworkMessages_State() == NETSTATE_HOSTING;
    if (server && !NetworkMessages_OwnsPlayer(node, id)) {
        zadPlatform::cApp->Warning("Illegal player access from node %d\n", node);
        // A foreign player id brings a warning but not a disconnect: returning true lets the rest
        // of the block run.
        return true;
    }
    zadPlayer* player = zadGame::cLocal->GetPlayer(id);
    if (player == nullptr) {
        return true;
    }
    NetworkMessages_LobbyName(player->m_qwUserID, name);
    player->m_name = NetworkMessages_CutName(name, kMaxNameBytes);
    player->m_skin = NetworkMessages_KnownSkin(skin);
    if (server) {
        // Sends the values as stored, after the lobby name, the cut and the skin check, so the
        // clients receive the host's version rather than the raw request. A client must not send
        // here, or the two sides would answer each other without end.
        SendPlayerIdentity(id);
    }
    return true;
}

void zadNetworkMessagesLocal::SendPlayerTeam(int32 playerId)
{
    SendPlayerTeam(zadGame::cLocal->GetPlayer(playerId));
}

void zadNetworkMessagesLocal::SendPlayerTeam(zadPlayer* player)
{
    if (!NetworkMessages_InGame() || player == nullptr) {
        return;
    }
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_PLAYERTEAM);
    out.WriteUInt8(uint8(player->m_nId));
    // A team of -1 goes out as 0xFFFFFFFF. DoPlayerTeam finds that not below MAX_TEAMS and turns
    // it back into -1.
    out.WriteUInt32(uint32(player->m_nTeam));
    Send();
}

// A host, or a game without a network, changes the team at once. A joined client only asks: its
// own m_nTeam stays as it is until the host's answer arrives through DoPlayerTeam.
void zadNetworkMessagesLocal::RequestTeamChange(int32 playerId, int32 team)
{
    if (team < 0 || team >= MAX_TEAMS || playerId < 0 || playerId >= MAX_PLAYERS) {
        return;
    }
    zadPlayer* player = zadGame::cLocal->GetPlayer(playerId);
    if (player == nullptr) {
        return;
    }
    const int32 state = NetworkMessages_State();
    if (state == NETSTATE_NONE || state == NETSTATE_HOSTING) {
        player->m_nTeam = team;
        // Does nothing without a network, since SendPlayerTeam tests for a running game itself.
        SendPlayerTeam(player);
        return;
    }
    if (state != NETSTATE_JOINED) {
        return;
    }
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_PLAYERTEAM);
    out.WriteUInt8(uint8(player->m_nId));
    out.WriteUInt32(uint32(team));
    Send();
}

bool zadNetworkMessagesLocal::DoPlayerTeam(int32 node, zadPacketBuffer& in)
{
    const int32 id = in.ReadUInt8();
    const uint32 team = in.ReadUInt32();
    if (in.Error() || id >= MAX_PLAYERS) {
        return !in.Error();
    }
    const bool server = NetworkMessages_State() == NETSTATE_HOSTING;
    if (server && !NetworkMessages_OwnsPlayer(node, id)) {
        zadPlatform::cApp->Warning("Illegal player access from node %d\n", node);
        return true;
    }
    zadPlayer* player = zadGame::cLocal->GetPlayer(id);
    if (player == nullptr) {
        return true;
    }
    // Compared unsigned, so any value outside the teams, however large, becomes -1, no team.
    player->m_nTeam = team < uint32(MAX_TEAMS) ? int32(team) : -1;
    if (server) {
        SendPlayerTeam(player);
    }
    return true;
}

// Sends a joining node all it needs, in order: the snapshot of players, level and mode first, then
// the server's cvars, then, in a running level, pickups, starts, scores and teams. Returns false
// without sending while a change of game state is pending, since the snapshot would soon be out of
// date.
bool zadNetworkMessagesLocal::SendJoinState(int32 node, const zadArray<int32>& playerIds)
{
    zadGameLocal& local = *zadGame::cLocal;
    if (local.m_pendingGameState != 0) {
        return false;
    }
    zadGameInstance& game = GameInstance();
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_JOINSTATE);
    // Never more ids than a client has local slots, because DoJoinState refuses a larger count.
    const uint32 count = playerIds.Length() < uint32(MAX_LOCALPLAYERS) ? playerIds.Length() : MAX_LOCALPLAYERS;
    out.WriteUInt8(uint8(count));
    for (uint32 i = 0; i < count; ++i) {
        out.WriteUInt8(uint8(playerIds[i]));
    }
    // Every slot is written, absent players included, so the receiver can read a fixed number of
    // entries without a count. A field added here must be added at the same place in DoJoinState.
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        const zadPlayer& player = game.m_players[id];
        out.WriteUInt8(player.m_bInGame ? 1 : 0);
        out.WriteString(NetworkMessages_CutName(player.m_name, kMaxNameBytes));
        out.WriteString(NetworkMessages_CutName(player.m_skin, 64));
        out.WriteUInt64(player.m_qwUserID);
    }
    out.WriteString(NetworkMessages_LevelName());
    out.WriteUInt8(uint8(game.m_gameMode));
    out.WriteUInt8(uint8(local.m_gameState));
    Send(node);

    for (zadCvar* cvar = Cvar_GetList()->head; cvar != nullptr; cvar = cvar->next) {
        if ((cvar->flags & CVF_SERVER) == 0) {
            continue;
        }
        // The buffer is filled by hand instead of through SendCvar, because SendCvar has no way to
        // address a single node.
        out.Clear();
        out.WriteUInt8(NETCMD_CVAR);
        out.WriteString(zadStr(cvar->name));
        out.WriteString(zadStr(cvar->GetString()));
        Send(node);
    }

    if (local.m_gameState == GS_LEVEL) {
        SendPickupsToNode(node);
        // The starts the host put the node's ships at (code 12): the client, once in the level,
        // puts its own ships there instead of at starts of its own choice.
        zadGameMode* mode = game.GetGameModeObject();
        for (uint32 i = 0; i < count && mode != nullptr; ++i) {
            // A negative index means the mode has no start for this player, and nothing is sent
            // for it.
            const int32 start = mode->PlayerStartIndex(playerIds[i]);
            if (start < 0) {
                continue;
            }
            // SendPickupsToNode may have used the shared buffer in between, so it is emptied
            // before each message.
            out.Clear();
            out.WriteUInt8(NETCMD_RESPAWNPLAYER);
            out.WriteUInt8(uint8(playerIds[i]));
            out.WriteVarInt(uint64(int64(start)));
            Send(node);
        }
        for (int32 id = 0; id < MAX_PLAYERS; ++id) {
            // These senders take no node, so the state goes out through the general Send and not
            // just to the newcomer.
            SendPlayerScore(&game.m_players[id]);
            SendPlayerTeam(&game.m_players[id]);
        }
        SendTeamScores();
        SendTeamGoals();
    }
    return true;
}

// The client's side of SendJoinState. It reads the whole snapshot, checks it, and only then
// changes anything, so a refused snapshot leaves players, slots and level as they were.
bool zadNetworkMessagesLocal::DoJoinState(zadPacketBuffer& in)
{
    // Everything is read before anything is applied.
    struct Entry {
        bool inGame;
        zadStr name;
        zadStr skin;
        uint64 userId;
    };
    const uint32 count = in.ReadUInt8();
    uint8 ids[MAX_LOCALPLAYERS] = {};
    bool idsValid = count <= uint32(MAX_LOCALPLAYERS);
    for (uint32 i = 0; i < count && !in.Error(); ++i) {
        const uint8 id = in.ReadUInt8();
        // Ids beyond the array are still read, to keep the position right for the entries that
        // follow, but not stored. A count that is too large is refused below, once the reading is
        // complete.
        if (i < uint32(MAX_LOCALPLAYERS)) {
            ids[i] = id;
        }
        idsValid = idsValid && id < MAX_PLAYERS;
    }
    Entry entries[MAX_PLAYERS];
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        entries[id].inGame = in.ReadUInt8() != 0;
        entries[id].name = in.ReadString();
        entries[id].skin = in.ReadString();
        entries[id].userId = in.ReadUInt64();
    }
    const zadStr levelName = in.ReadString();
    const int32 mode = in.ReadUInt8();
    const int32 state = in.ReadUInt8();
    if (in.Error()) {
        return false;
    }
    if (!idsValid) {
        return Refuse("player ids");
    }
    if (!GameMode_IsValidId(mode)) {
        return Refuse("game mode %i", mode);
    }
    zadGameInstance& game = GameInstance();
    if (state == GS_LEVEL) {
        // The name is checked first because it goes into the file path on the next lines. The
        // level file must also exist here, or the client would start a level change it cannot
        // finish.
        if (!zadChangeCorvathLevel::IsValidMapName(levelName.c_str()) ||
            !zad::cPakFile->FileExists(
                zadStr::Format("levels/%s/%s.mxv", levelName.c_str(), levelName.c_str()))) {
            return Refuse("level \"%s\"", levelName.c_str());
        }
    }
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        zadPlayer& player = game.m_players[id];
        player.m_bInGame = entries[id].inGame;
        player.m_name = NetworkMessages_CutName(entries[id].name, kMaxNameBytes);
        player.m_skin = NetworkMessages_KnownSkin(entries[id].skin);
        player.m_qwUserID = entries[id].userId;
    }
    // Ties the local slots to the ids the host gave out: a count of 1 with id 5 makes slot 0
    // player 5 and switches the other slots off.
    for (int32 slot = 0; slot < MAX_LOCALPLAYERS; ++slot) {
        if (uint32(slot) < count) {
            game.SetLocalPlayerActive(slot, true);
            zadPlayer* player = game.SetClientPlayerID(slot, ids[slot]);
            game.SetLocalPlayerID(slot, ids[slot]);
            if (player != nullptr) {
                player->m_state = PLAYERSTATE_PRESENT;
                // The local player counts as in the game whatever its entry in the snapshot said.
                // This must follow the loop above, which would otherwise overwrite it.
                player->m_bInGame = true;
                player->InitLocalIdentity(slot);
            }
        } else {
            game.SetLocalPlayerActive(slot, false);
        }
    }
    zadGame::cMenuManager->CloseAll();
    // Only a running level is joined directly. For any other state of the host the client waits at
    // the title screen, and the game mode from the message is not applied.
    if (state == GS_LEVEL) {
        game.m_gameMode = mode;
        zadChangeCorvathLevel::SetMapName(levelName.c_str(), "zadNetworkMessages::DoJoinState");
        game.m_pendingGameState = GS_CHANGELEVEL;
    } else {
        game.m_pendingGameState = GS_TITLE;
    }
    return true;
}

void zadNetworkMessagesLocal::SendPlayerScore(zadPlayer* player)
{
    if (NetworkMessages_State() != NETSTATE_HOSTING || player == nullptr) {
        return;
    }
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_PLAYERSCORE);
    out.WriteUInt8(uint8(player->m_nId));
    // Widened with its sign first, so a score of -1 travels as 64 one bits and DoPlayerScore gets
    // -1 back by the same casts in reverse. Without the signed step, code changes here could turn
    // negative scores into large positive ones.
    out.WriteVarInt(uint64(int64(player->m_nScore)));
    Send();
}

bool zadNetworkMessagesLocal::DoPlayerScore(zadPacketBuffer& in)
{
    const int32 id = in.ReadUInt8();
    // Read before the id is checked, so the position stays right even when the player is unknown.
    const int64 score = int64(in.ReadVarInt());
    if (in.Error()) {
        return false;
    }
    zadPlayer* player = id < MAX_PLAYERS ? zadGame::cLocal->GetPlayer(id) : nullptr;
    if (player != nullptr) {
        player->m_nScore = int32(score);
    }
    return true;
}

void zadNetworkMessagesLocal::SendTeamScores()
{
    if (!NetworkMessages_InGame()) {
        return;
    }
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_TEAMSCORES);
    for (int32 t = 0; t < MAX_TEAMS; ++t) {
        out.WriteVarInt(uint64(int64(teamScores[t])));
    }
    Send();
}

// The count is fixed at MAX_TEAMS on both sides and does not travel in the message.
bool zadNetworkMessagesLocal::DoTeamScores(zadPacketBuffer& in)
{
    int32 scores[MAX_TEAMS];
    for (int32& score : scores) {
        score = int32(int64(in.ReadVarInt()));
    }
    // Stored as read: a value that did not arrive counts 0.
    for (int32 t = 0; t < MAX_TEAMS; ++t) {
        teamScores[t] = scores[t];
    }
    return !in.Error();
}

void zadNetworkMessagesLocal::SendClock(float clock)
{
    if (!NetworkMessages_InGame()) {
        return;
    }
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_CLOCK);
    out.WriteFloat(clock);
    Send();
}

bool zadNetworkMessagesLocal::DoClock(zadPacketBuffer& in)
{
    const float clock = in.ReadFloat();
    if (in.Error()) {
        return false;
    }
    // The second test fails only for NaN, which is unequal to itself; such a clock never reaches
    // the mode. Outside a level the message is read and passed over.
    if (zadGame::cLocal->m_gameState == GS_LEVEL && clock == clock) {
        if (zadGameMode* mode = GameInstance().GetGameModeObject()) {
            mode->SetClock(clock);
        }
    }
    return true;
}

// Sends the full path, unlike the snapshot, which carries only the bare level name; DoChangeLevel
// therefore checks it as a path.
void zadNetworkMessagesLocal::SendChangeLevel()
{
    if (!NetworkMessages_InGame()) {
        return;
    }
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_CHANGELEVEL);
    out.WriteString(zadChangeCorvathLevel::s_mapName);
    out.WriteUInt8(uint8(GameInstance().m_gameMode));
    Send();
}

bool zadNetworkMessagesLocal::DoChangeLevel(zadPacketBuffer& in)
{
    const zadStr path = in.ReadString();
    const int32 mode = in.ReadUInt8();
    if (in.Error()) {
        return false;
    }
    if (!GameMode_IsValidId(mode)) {
        return Refuse("game mode %i", mode);
    }
    // Only "levels/<name>/<name>" of a level the packages hold.
    if (!zadChangeCorvathLevel::SetMapPath(path.c_str(), "zadNetworkMessages::DoChangeLevel") ||
        !zad::cPakFile->FileExists(zadStr::Format("%s.mxv", path.c_str()))) {
        return Refuse("level path");
    }
    GameInstance().m_gameMode = mode;
    // The level is not loaded here. The pending state asks for the change, and it also stops
    // DoCommand from running the rest of this block against the old level.
    zadGame::cLocal->m_pendingGameState = GS_CHANGELEVEL;
    zadGame::cMenuManager->CloseAll();
    return true;
}

void zadNetworkMessagesLocal::SendSetGameState()
{
    if (NetworkMessages_State() != NETSTATE_HOSTING) {
        return;
    }
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_SETGAMESTATE);
    out.WriteUInt8(uint8(GS_TITLE));
    Send();
}

bool zadNetworkMessagesLocal::DoSetGameState(zadPacketBuffer& in)
{
    const int32 state = in.ReadUInt8();
    if (in.Error()) {
        return false;
    }
    // The title screen is the only state a server asks for.
    if (state != GS_TITLE) {
        return Refuse("game state %i", state);
    }
    zadGame::cLocal->m_pendingGameState = state;
    return true;
}

void zadNetworkMessagesLocal::SendEndGame()
{
    if (NetworkMessages_State() != NETSTATE_HOSTING) {
        return;
    }
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    // The code is the whole message; DoEndGame has nothing to read.
    out.WriteUInt8(NETCMD_ENDGAME);
    Send();
}

bool zadNetworkMessagesLocal::DoEndGame(zadPacketBuffer& in)
{
    // Without a game mode there is no match to end, and the command still counts as handled.
    if (zadGameMode* mode = GameInstance().GetGameModeObject()) {
        mode->EndGame(0);
    }
    return true;
}
