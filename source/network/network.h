// The network transport as the engine core drives it: one receive before a frame's tics and one
// send after them. The network state itself lives with the console variables (core/networkState).
// The default transport does nothing.
#pragma once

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
};

namespace zad {
extern zadNetwork* cNetwork;
} // namespace zad
