// Records of the level map text file that the level import keeps between reading and writing.
// For now the path node, which the import's geometric helpers (importGeometry.h) link.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "math/mathlib.h"

// A "pathNode" record: a waypoint of the enemies' path network.
struct zadImportPathNode {
    zadStr name;
    float radius = 0.0f;
    int32 netMask = 0;
    int32 pathFlags = 0;
    zadVec3 origin;
    zadStr group;
    // The names of the linked nodes.
    zadArray<zadStr> links;
};
