// The game's names for scripts: zActor, a counted script object holding a weak reference to a
// game actor (it never keeps the actor alive and reads invalid once the actor is gone), and the
// global Game, through which scripts queue and cancel map scripts, read and set trigger
// variables and show top messages.
#pragma once

#include "framework/types.h"

class zadActor;
struct zadScriptActor;

// A new zActor for actor with one reference held by the caller; null for a null actor.
zadScriptActor* ScriptGame_NewActor(zadActor* actor);
void ScriptGame_AddRefActor(zadScriptActor* ref);
void ScriptGame_ReleaseActor(zadScriptActor* ref);
// The actor while it is still in the game and not removed; null otherwise.
zadActor* ScriptGame_GetActor(const zadScriptActor* ref);
// zActor objects alive (for the tests of the reference counts).
int32 ScriptGame_LiveActorCount();
