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
    // Gives an object without a network id one from the pool (the last freed id, else the lowest
    // never handed out, at least 16); the default pool gives none.
    virtual void NetObjAssignID(zadGameObject* object) {}
    // Returns the object's network id to the pool; the object keeps none.
    virtual void NetObjReleaseID(zadGameObject* object) {}
    // Acts on "+connect_lobby" and "-connect" of the command line (first call) and on pending
    // join requests; true when a connection was started.
    virtual bool ProcessConnectRequests() { return false; }
};

namespace zad {
extern zadNetwork* cNetwork;
} // namespace zad
