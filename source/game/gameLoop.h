// The game instance as the engine core drives it: start-up, the start of play, one tic, one drawn
// frame, input, bug reports and the end of the game. The engine reaches it through the service
// pointer zad::cGame.
//
// The interface's defaults are the engine's own least game: Init does the game instance's
// start-up duties that the engine depends on (save folder, "OnGameInit", the configuration file,
// the base and mod packages, "default.cfg" on a first run, the command line's "+" cvars and
// "autoexec.cfg"), Start finishes the archive key and fires "OnGameStart", Stop writes the
// configuration file and fires "OnShutdown", input events reach the key bindings, and the rest
// do nothing. The game framework replaces the object with its own.
#pragma once

#include "framework/types.h"

#include <cstdio>

struct zadInputEvent;

class zadGameLoop {
public:
    constexpr zadGameLoop() = default;
    virtual ~zadGameLoop() = default;
    zadGameLoop(const zadGameLoop&) = delete;
    zadGameLoop& operator=(const zadGameLoop&) = delete;

    // Once, from the engine's start-up.
    virtual void Init();
    // Once, at the start of the main loop.
    virtual void Start();
    // From the engine's Quit: stops sounds, the network and the current game state and fires
    // "OnShutdown".
    virtual void Stop();
    // One game tic (game thread, or the caller of RunSingleFrame).
    virtual void Tick() {}
    // Records one frame's drawing as render commands.
    virtual void Draw() {}
    // Offered each input event that the console and the UI did not take; true when taken. The
    // default hands key and button presses and releases to the key bindings.
    virtual bool ProcessInput(const zadInputEvent& event);
    // Writes the game's lines of a bug report.
    virtual void WriteBugReport(FILE* file);
};

namespace zad {
// The game instance. Constant-initialised, so it is usable from static initialisers.
extern zadGameLoop* cGame;
} // namespace zad
