// The game's glue that every part of the game reaches statically: the one current level and the
// axis conversion of the level files.
//
// Level files store positions and directions with y and z exchanged; every reader turns points
// with GetLevelAxisMatrix (p x matrix = (x, z, y)) and directions with LevelVectorToWorld.
#pragma once

#include "framework/uniquePtr.h"

class zadCorvathLevel;
class zadMatrix;
class zadVec3;

class zadCorvathGame {
public:
    // The holder of the current level; empty when no level is loaded.
    static zadUniquePtr<zadCorvathLevel>& GetLevel();
    // Destroys the held level (the holder is emptied first, so code run by the destruction sees
    // no level), then holds a freshly constructed one and returns it.
    static zadCorvathLevel& CreateLevel();
    // Destroys the held level, if any; the holder is empty first.
    static void DestroyLevel();

    // Rows (1 0 0 0), (0 0 1 0), (0 1 0 0), (0 0 0 1).
    static const zadMatrix& GetLevelAxisMatrix();
    // v = v x the rotation of pi/2 about x, then y negated: (x, z, y) up to float rounding.
    static void LevelVectorToWorld(zadVec3& v);
};
