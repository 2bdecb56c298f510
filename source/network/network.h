// The network transport as the engine core and the game drive it: one receive before a frame's
// tics and one send after them, the received commands once per tic, the reliable command stream
// the game messages send through, the end of a network game and the network object pool.
//
// zad::cNetwork is the one network object of the game (zadNetworkLocal, network/networkLocal.h);
// this interface's defaults do nothing, so tests install partial fakes. The network state is
// 0 idle, 2 connecting to an address, 3 joining through a lobby, 4 hosting (server), 5 joined
// (client).
#pragma once

#include "framework/types.h"

class zadGameObject;
class zadPacketBuffer;
template <typename T>
class zadArray;

class zadNetwork {
public:
    constexpr zadNetwork() = default;
    virtual ~zadNetwork() = default;
    zadNetwork(const zadNetwork&) = delete;
    zadNetwork& operator=(const zadNetwork&) = delete;

    // Receives and processes network traffic (game thread, before the tics of a frame that runs
    // at least one).
    virtual void Update() {}
    // Sends the queued traffic and publishes the traffic statistics (after those tics).
    virtual void Flush() {}
    // Runs the commands received for this tic, every node's in sequence order (game thread, first
    // thing of a tic).
    virtual void RunReceivedCommands() {}
    // Ends the network game; quiet leaves the title screen and the local players as they are.
    virtual void Shutdown(bool quiet) {}
    // Gives every pooled network object the net id -1 and frees the pool.
    virtual void NetObjClearPool() {}
    // Gives the object the network id, whatever it had.
    virtual void NetObjAssignIDForce(zadGameObject* object, int32 id) {}
    // Gives an object without a network id one from the pool (the last freed id, else the lowest
    // never handed out, at least 16) and returns it; the default pool gives none and returns -1.
    virtual int32 NetObjAssignID(zadGameObject* object) { return -1; }
    // Returns the object's network id to the pool; the object keeps none (-1).
    virtual void NetObjReleaseID(zadGameObject* object) {}
    // The object that holds the network id, or null.
    virtual zadGameObject* NetObjFromID(int32 id) { return nullptr; }
    // One past the highest network id handed out since the pool was last cleared.
    virtual int32 NetObjPoolLength() { return 0; }
    // Acts on "+connect_lobby" and "-connect" of the command line (first call) and on pending
    // join requests; true when a connection was started.
    virtual bool ProcessConnectRequests() { return false; }

    // The network state (0, 2, 3, 4 or 5).
    virtual int32 GetState() { return 0; }
    bool IsServer() { return GetState() == 4; }
    bool IsClient() { return GetState() == 5; }
    bool IsNetworkGame() { return GetState() == 4 || GetState() == 5; }
    // No network game, or hosting: this program decides the game's outcomes.
    bool IsAuthoritative() { return GetState() == 0 || GetState() == 4; }
    // The port of the hosted game.
    virtual uint16 GetPort() { return 0; }

    // Hosts a game: transport 0 over UDP, 1 over the lobby transport.
    virtual int32 StartServer(int32 transport) { return 0; }
    // Starts connecting to host:port; false when the name does not resolve.
    virtual bool JoinByAddress(const char* host, uint16 port) { return false; }
    // Joins a game through the online lobby of that id (over the lobby transport).
    virtual void JoinLobby(uint64 lobbyId) {}
    // Joins the game of the online lobby this program is in: its owner is the server.
    virtual bool JoinCurrentLobby() { return false; }
    // The lobby data "zMap" and an integer key, only while hosting with the lobby entered.
    virtual void SetLobbyMap(const char* value) {}
    virtual void SetLobbyDataInt(const char* key, int32 value) {}
    // Whether "-connect" is on the command line or a lobby join waits; enables the join listener.
    virtual bool HasConnectRequest() { return false; }

    // Queues a game message for reliable, ordered delivery: a client's to the server, a server's
    // to every client.
    virtual void SendCommand(const zadPacketBuffer& message) {}
    // Queues a game message for one connected node.
    virtual void SendCommandToNode(int32 node, const zadPacketBuffer& message) {}
    // Sends the per-tic player update datagram (type 7) to every connected node, unreliably.
    virtual void BroadcastPacket(const zadPacketBuffer& message) {}
    // Ends a node's connection (a client's server: the whole network game) with the reason.
    virtual void DisconnectNode(int32 node, const char* reason) {}
    // Whether the node is connected or the local one.
    virtual bool IsNodeActive(int32 node) { return false; }
    // The player ids of a node; null for an index outside the table.
    virtual const zadArray<int32>* GetNodePlayers(int32 node) { return nullptr; }
    // A player's ping in milliseconds (0 outside a network game).
    virtual uint16 GetPlayerPing(uint32 playerId) { return 0; }
    // Removes a player from the game; as server, drops the node it plays on.
    virtual void KickPlayer(int32 playerId) {}
    // Forwards a server-controlled cvar change to the peers.
    virtual void SendCvarChange(const char* name, const char* value) {}
    // The ban list of a hosting game: dotted IPv4 addresses whose connect requests are refused.
    virtual void BanAddress(const char* ipText) {}
    virtual void UnbanAddress(const char* ipText) {}
};

namespace zad {
extern zadNetwork* cNetwork;
} // namespace zad
