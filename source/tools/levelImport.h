// The level import ("importrl2tomxl"): a level map text file (mapReader.h) becomes the engine's
// set of level files under "levels/<name>/" of the base path: the BSP and portal files, the
// geometry file with its light grid and texture animations, and one file per kind of placed
// object (restart points, spot effects, lights, triggers with their messages, pickups,
// background objects, trigger areas, path nodes, enemies, water, forces, cameras).
//
// The level's name is the map file's name less its extension and may hold only letters, digits,
// '_' and '-'. The files are written into a temporary folder beside the level's folder and swapped
// in once every one of them is complete, so a failed import keeps the previous set and a good one
// leaves no stale files. Positions and directions are written in level-file axes
// (zadCorvathGame::GetLevelAxisMatrix). Runs on one thread at a time (the import tables are shared);
// the visibility compiler spreads its work over the job threads.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "geometry/boundingBox.h"

struct zadImportOptions {
    bool bNoVis = false;      // "novis": every group sees every group
    bool bBSPOnly = false;    // "bsponly": only the BSP and portal files
    bool bActorsOnly = false; // "actorsonly": only the object files
    int32 iForceSplitSize = 0;
    float fPolygonSplitThickness = 0.125f;
    float fMinPlaneDistance = 0.125f;
};

// The options among args (matched exactly; a value option takes the next argument, 0 when absent
// or not a number; anything else is ignored).
zadImportOptions Import_ParseOptions(const zadArray<zadStr>& args);

// The level name of a map file path, empty when the name is not one a level may have.
zadStr Import_LevelName(const char* mapPath);

// Imports the map at mapPath (a package path). False, with a warning that says why (the parser's
// message with file and line, the group that the level files cannot hold, the file that could
// not be written), when nothing was changed on disk.
bool Import_Level(const char* mapPath, const zadImportOptions& options);

// Times of the stages of the last import, in seconds (for the benchmarks).
struct zadImportTimes {
    double read = 0.0, compilers = 0.0, geometry = 0.0, actors = 0.0;
};
const zadImportTimes& Import_LastTimes();

// The box the visibility compiler was given for each group of the last import (for the tests):
// the bounds of the faces it takes. Empty when it ran on no group.
const zadArray<zadBBox>& Import_LastVisibilityBounds();

// The usage text of "importrl2tomxl".
extern const char* const kImportUsage;
