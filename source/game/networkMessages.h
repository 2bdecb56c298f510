// The game's own protocol over the network transport: game events become small commands (one
// code byte, 0 to 26, and a payload without a length) sent through the transport's reliable,
// ordered command stream, and the commands a peer sent are run by DoCommand.
//
// zadNetworkMessages is the interface the game calls (zadGame::cNetworkMessages); its defaults
// send nothing, so tests install recording fakes. zadNetworkMessagesLocal is the real one: every
// writer does nothing unless the network state allows its command, clears the shared outgoing
// buffer (NetworkMessages_GetOutBuffer), writes the code and the payload and hands the buffer to
// the transport. A client runs codes 0 to 25 from its server; a server runs only a player's
// identity (3), team (4) and input (26) from its clients. Everything a peer sends is checked: a
// command that reads past its block, names a player, a mode, a state, a level or a net id that is
// not one is refused (a client then leaves the network game with a message, a server drops the
// node); nothing is applied before a command is read completely. Game thread only.
#pragma once

#include "framework/types.h"

class zadCorvathObject;
class zadCorvathPickup;
class zadGameInstance;
class zadGameObject;
class zadNetwork;
class zadPacketBuffer;
class zadParticle;
class zadPlayer;
class zadPuppet;
class zadQuat;
class zadVec3;
template <typename T>
class zadArray;

// The game command codes.
enum zadNetworkCommand : uint8 {
    NETCMD_CVAR = 0,
    NETCMD_PLAYERINFO = 1,
    NETCMD_PLAYERLEFT = 2,
    NETCMD_PLAYERIDENTITY = 3,
    NETCMD_PLAYERTEAM = 4,
    NETCMD_JOINSTATE = 5,
    NETCMD_PLAYERSCORE = 6,
    NETCMD_TEAMSCORES = 7,
    NETCMD_CLOCK = 8,
    NETCMD_CHANGELEVEL = 9,
    NETCMD_SETGAMESTATE = 10,
    NETCMD_PUPPETDAMAGE = 11,
    NETCMD_RESPAWNPLAYER = 12,
    NETCMD_CREATEPICKUP = 13,
    NETCMD_PICKUPCOLLECTED = 14,
    NETCMD_PICKUPVANISH = 15,
    NETCMD_PICKUPREMOVE = 16,
    NETCMD_SPAWNPARTICLE = 17,
    NETCMD_KILLPARTICLE = 18,
    NETCMD_REMOVEPARTICLE = 19,
    NETCMD_REMOVEPRIMARYWEAPON = 20,
    NETCMD_REMOVESECONDARYWEAPON = 21,
    NETCMD_TEAMGOALS = 22,
    NETCMD_UPDATEPOSITION = 23,
    NETCMD_SCATTER = 24,
    NETCMD_ENDGAME = 25,
    NETCMD_CLIENTINPUT = 26,
    NETCMD_COUNT = 27,
};

// The one outgoing message buffer the writers share (1196 bytes, allocated at start-up).
zadPacketBuffer& NetworkMessages_GetOutBuffer();

// The game's network messages. Sending is the network subsystem's; the default sends nothing.
class zadNetworkMessages {
public:
    constexpr zadNetworkMessages() = default;
    virtual ~zadNetworkMessages() = default;
    zadNetworkMessages(const zadNetworkMessages&) = delete;
    zadNetworkMessages& operator=(const zadNetworkMessages&) = delete;

    // Client: this tic's input commands of the local players to the server.
    virtual void SendClientInput() {}
    // Client: the next input message carries full commands.
    virtual void SetClientInputFull() {}
    // Server: every player's input to the clients.
    virtual void SendPlayerInputs() {}
    virtual void SendPlayerInfo(int32 playerId) {}
    // A player's id, name and skin; sent only while hosting or joined.
    virtual void SendPlayerIdentity(int32 playerId) {}
    // A player's team.
    virtual void SendPlayerTeam(int32 playerId) {}
    virtual void SendPlayerLeft(int32 playerId, const char* reason) {}
    // Command 9: the level-change state's map path and the game mode.
    virtual void SendChangeLevel() {}
    // The older form of the callers that name the map; the map path is the game's all the same.
    void SendChangeLevel(const char* mapPath, bool multiplayer) { SendChangeLevel(); }
    // Command 25, every tic of the end-of-match fade.
    virtual void SendEndGame() {}
    // Command 10 with the title screen (1), the only state a server sends.
    virtual void SendSetGameState() {}
    // The older form; the state sent is always the title screen.
    void SendSetGameState(int32 stateId) { SendSetGameState(); }
    virtual void SendPlayerTeam(zadPlayer* player) {}
    // Command 6: the player's score.
    virtual void SendPlayerScore(zadPlayer* player) {}
    // Command 8: the match clock.
    virtual void SendClock(float clock) {}
    // Command 12: the player respawns at the level's player start of that index.
    virtual void SendRespawnPlayer(zadPlayer* player, int32 startIndex) {}
    // The team-selection menu's choice (0 to 3) for the player of that id: set at once in a local
    // game or on the server, asked of the server on a client; nothing while still connecting.
    virtual void RequestTeamChange(int32 playerId, int32 team) {}

    // ---- the ship's damage, death and scatter ----
    // Command 7: the game mode's four team scores.
    virtual void SendTeamScores() {}
    // Command 11: a hit's results for the ship of owner (zadPuppetDamageMessage).
    virtual void SendPuppetDamage(zadPlayer* owner, zadCorvathObject* instigator, float amount, float newShield,
                                  float newHull, const zadVec3& direction, float impulse)
    {
    }
    // Command 24: the ship's network id; the receiver runs its Scatter.
    virtual void SendScatter(zadPuppet* ship) {}
    // Server: a player's primary (command 20) or secondary (command 21) weapon was taken.
    virtual void SendRemovePrimaryWeapon(int32 playerId, int32 weaponID) {}
    virtual void SendRemoveSecondaryWeapon(int32 playerId, int32 weaponID) {}
    // Command 22: every team's goal (the level's m_teamGoals), to the clients.
    virtual void SendTeamGoals() {}

    // ---- what the network transport hands over ----
    // Runs the commands of a received block from its read position, stopping before the next
    // command once a game-state change is pending. The default treats the whole block as run.
    virtual void DoCommand(int32 node, zadPacketBuffer& block);
    // Server: queues the join snapshot for a node just accepted with its players (then the cvars
    // and, in a level, the pickups, scores, teams and goals); false while a state change is pending.
    virtual bool SendJoinState(int32 node, const zadArray<int32>& playerIds) { return false; }
    // Reads a player-update datagram (its position after the type byte) from a node: a client
    // applies only its server's (node kServerNode), a server only the entries of the sending
    // node's own players.
    virtual void ReadPlayerUpdates(int32 node, zadPacketBuffer& block) {}
    // On a client, the node of its server.
    static constexpr int32 kServerNode = 0;
    // Queues a server-controlled cvar change for the peers.
    virtual void SendCvar(const char* name, const char* value) {}

    // ---- particles (server only; nothing is sent elsewhere) ----
    // Command 17: a networked particle was spawned (definition definitionIndex of effect typeID).
    virtual void SendSpawnParticle(int32 netID, int32 typeID, int32 definitionIndex, zadGameObject* owner,
                                   const zadVec3& velocity, const zadVec3& position, const zadQuat& orientation,
                                   int32 group, zadParticle* parent, int32 alignment, uint32 flags, float charge)
    {
    }
    // Command 18: the particle of that network id is killed (with its death entry).
    virtual void SendKillParticle(int32 netID) {}
    // Command 19: the particle of that network id is removed.
    virtual void SendRemoveParticle(int32 netID) {}
    // Command 23: a networked object's new position.
    virtual void SendUpdatePosition(int32 netID, const zadVec3& position, int32 group) {}

    // ---- pickups (sent only in a network game) ----
    // Command 13: definition type, network id, position, group, direction, speed, effects flag and
    // lifetime of a new pickup.
    virtual void SendCreatePickup(zadCorvathPickup* pickup, const zadVec3& position, int32 group,
                                  const zadVec3& direction, float speed, bool bEffects, float lifeTime)
    {
    }
    // Command 14: the pickup's network id and the player's id.
    virtual void SendPickupCollected(zadCorvathPickup* pickup, zadPlayer* player) {}
    // Command 15 (vanished) and 16 (removed): the pickup's network id.
    virtual void SendPickupVanish(zadCorvathPickup* pickup) {}
    virtual void SendPickupRemove(zadCorvathPickup* pickup) {}
    // Command 13 to one node for every pooled pickup (the join).
    virtual void SendPickupsToNode(int32 node) {}
};

namespace zadGame {
extern zadNetworkMessages* cNetworkMessages;
} // namespace zadGame
