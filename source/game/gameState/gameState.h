// Game states: the title screen, the level change, the play loop, the load of a save game, the
// sign-in screen and the credits, each a runtime class derived from zadGameState.
//
// The game is always in exactly one state. Code asks for another by storing its id in the game
// instance's m_pendingGameState; the instance makes the change at the start of the next tic
// (game.h). States are created through the table of state classes indexed by state id
// (GameState_GetClass), which is built in one place on first use. Id 5 has no state; a
// requested id of 0 means "no change", so GS_NONE is only the idle state of start-up.
#pragma once

#include "core/object.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "game/gameLoop.h"

enum zadGameStateId : int32 {
    GS_NONE = 0,
    GS_TITLE = 1,
    GS_LEVEL = 2,
    GS_CHANGELEVEL = 3,
    GS_LOADGAME = 4,
    GS_SIGNIN = 6,
    GS_CREDITS = 7,
    GS_COUNT = 8,
};

class zadGameState : public zadObject, public zadGameLoop {
    ZAD_DECLARE_CLASS(zadGameState)
public:
    zadGameState() = default;

    // Called on the current state after a save game has been loaded.
    virtual void OnGameLoaded() {}
};

// The class record of a state id; null for an id outside 0-7 and for id 5.
const zadRuntimeClass* GameState_GetClass(int32 id);
// Installs another class for a state id (tests install recording states); returns the previous.
const zadRuntimeClass* GameState_ReplaceClass(int32 id, const zadRuntimeClass* cls);
// Whether id may be requested: a state id with a class, other than GS_NONE.
bool GameState_IsRequestable(int32 id);

// The level-change state (GS_CHANGELEVEL): in its Start it replaces the level by the one at
// s_mapName and asks for the play loop.
class zadChangeCorvathLevel : public zadGameState {
    ZAD_DECLARE_CLASS(zadChangeCorvathLevel)
public:
    void Start() override;

    // The path of the level to load, "levels/<map>/<map>"; every requester of GS_CHANGELEVEL
    // sets it first (SetMapName).
    static zadStr s_mapName;

    // Whether a map name may become a path: 1-64 letters, digits, '_' and '-'.
    static bool IsValidMapName(const char* name);
    // s_mapName = "levels/<name>/<name>" for a valid name; otherwise a warning naming the caller
    // and false, with s_mapName unchanged.
    static bool SetMapName(const char* name, const char* caller);
    // The same for a whole path as the network and save games carry it: accepted only in the
    // form "levels/<name>/<name>" with one valid name twice.
    static bool SetMapPath(const char* path, const char* caller);
};
