// The network transport as the engine core and the game drive it: one receive before a frame's
// tics and one send after them, the received commands once per tic, the end of a network game and
// the network object pool. The network state itself lives with the console variables
// (core/networkState). The default transport does nothing.
#pragma once

#include "framework/types.h"

class zadGameObject;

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
    // Ends the network game; quiet leaves the peers untold.
    virtual void Shutdown(bool quiet) {}
    // Gives every pooled network object the net id -1 and frees the pool.
    virtual void NetObjClearPool() {}
    // Gives the object the network id, whatever it had.
    virtual void NetObjAssignIDForce(zadGameObject* object, int32 id) {}
    // Gives the object a free network id and returns it; -1 when none is given.
    virtual int32 NetObjAssignID(zadGameObject* object) { return -1; }
    // Frees the object's network id; the object's id becomes -1.
    virtual void NetObjReleaseID(zadGameObject* object) {}
    // Acts on "+connect_lobby" and "-connect" of the command line (first call) and on pending
    // join requests; true when a connection was started.
    virtual bool ProcessConnectRequests() { return false; }
};

namespace zad {
extern zadNetwork* cNetwork;
} // namespace zad
