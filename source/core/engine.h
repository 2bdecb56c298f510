// The engine object: starts every engine service in a fixed order, runs the main loop and shuts
// the services down again. The platform application's Main calls Init and then Run; its
// Shutdown calls Shutdown.
//
// Only the operations the platform application calls are declared so far; each has a harmless
// default until the engine object itself is built.
#pragma once

class zadEngine {
public:
    constexpr zadEngine() = default;
    virtual ~zadEngine() = default;
    zadEngine(const zadEngine&) = delete;
    zadEngine& operator=(const zadEngine&) = delete;

    // Starts the engine services (the default starts none).
    virtual void Init() {}
    // Shuts the engine services down in order (the default has none to shut down).
    virtual void Shutdown() {}
    // The main loop; it does not return once the engine exists (the default returns at once).
    virtual void Run() {}
};

namespace zad {
// The engine service. Constant-initialised, so it is usable from static initialisers.
extern zadEngine* cEngine;
} // namespace zad
