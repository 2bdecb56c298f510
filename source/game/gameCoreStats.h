// The "Game Core" statistics group (short name "gamecore") and its five counters, written by the
// game instance and the object loop and drawn by the statistics overlay while the group is shown.
// Each is created on first use; static initialisation touches all of them once.
#pragma once

class zadStatGroup;
class zadStatSimpleCounter;

zadStatGroup& GameCore_GetStatGroup();
zadStatSimpleCounter& GameCore_ActiveSounds();
zadStatSimpleCounter& GameCore_ProcessedObjects();
zadStatSimpleCounter& GameCore_CurrentGameState();
zadStatSimpleCounter& GameCore_ActivePlayers();
zadStatSimpleCounter& GameCore_Ticks();
