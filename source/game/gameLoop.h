// The interface of anything that runs as a game loop: the game instance (game/game.h) and every
// game state. The engine drives the game instance through it: start-up, the start of play, one
// tic, one drawn frame, input, bug reports and the end of the game. The engine reaches the game
// instance through the service pointer zad::cGame.
//
// Every operation's default does nothing (ProcessInput takes nothing), so a state overrides only
// what it needs.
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

    // One-time set-up (for the instance: the engine's start-up; for a state: right after it is
    // constructed).
    virtual void Init() {}
    // The start of play (the instance, once before the game thread runs) or of a state.
    virtual void Start() {}
    // The end of the game (the instance, from the engine's Quit) or of a state.
    virtual void Stop() {}
    // Records one frame's drawing.
    virtual void Draw() {}
    // One game tic.
    virtual void Tick() {}
    // The HUD tick hook; only the play loop uses it.
    virtual void TickHud() {}
    // Writes the game's lines of a bug report.
    virtual void WriteBugReport(FILE* file) {}
    // Offered an input event; true when taken.
    virtual bool ProcessInput(const zadInputEvent& event) { return false; }
};

namespace zad {
// The game instance. Constant-initialised, so it is usable from static initialisers.
extern zadGameLoop* cGame;
} // namespace zad
