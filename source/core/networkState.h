// What the console variables need of the network: the process-wide network state and the
// message that forwards a server-controlled cvar change to the peers.
//
// The default asks the network object (zad::cNetwork) for its state and forwards server-controlled
// cvar changes to it. Tests install their own.
#pragma once

#include "framework/types.h"

// Values of the network state.
enum zadNetworkStateValue : int32 {
    NETSTATE_NONE = 0,             // no network game
    NETSTATE_CONNECTING = 2,       // connecting by address
    NETSTATE_CONNECTING_LOBBY = 3, // connecting through a lobby
    NETSTATE_HOSTING = 4,          // this program is the server
    NETSTATE_JOINED = 5,           // this program is a client
};

class zadNetworkState {
public:
    constexpr zadNetworkState() = default;

    // The current network state (a zadNetworkStateValue).
    virtual int32 GetState() { return NETSTATE_NONE; }
    // Queues the cvar message (name and value) for the peers. Sends only while hosting or
    // joined; otherwise does nothing.
    virtual void SendCvar(const char* name, const char* value) {}

protected:
    // Trivial: the service is a static object reachable until process exit.
    ~zadNetworkState() = default;
};

namespace zad {
// The network-state service. Constant-initialised, usable from static initialisers.
extern zadNetworkState* cNetworkState;
} // namespace zad
