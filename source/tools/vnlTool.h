// The vertex-normal tool behind the console commands generateVNLData and
// generateVNLDataForAllLevels: smooth per-vertex normals of a level's geometry (".mxv"), one per
// vertex of every group in the file's order, written as "<name>.vnl" in the working directory.
// A vertex's normal averages the face normals of every triangle, in any group, with a corner at
// exactly its position (so surfaces stay smooth across group seams), normalised with the fast
// inverse square root. A vertex no triangle touches gets (0, 0, 0).
//
// Levels come from packages and mods: a file that is missing, of another kind or damaged (counts
// past the data, indices outside a list's vertices, values that are not finite) is refused with a
// warning and writes nothing; the command ends, the game goes on. The output is written to a
// temporary file in the same folder and renamed over the old one only when complete.
#pragma once

#include "framework/array.h"
#include "framework/types.h"
#include "math/vector.h"

struct zadVNLFace {
    uint32 corners[3]; // group-relative vertex indices
    zadVec3 normal;    // world axes
};

struct zadVNLGroup {
    zadArray<zadVec3> positions; // world axes
    zadArray<zadVNLFace> faces;
    zadArray<zadVec3> normals; // the result, one per position
};

struct zadVNLLevel {
    zadArray<zadVNLGroup> groups;
};

// Reads the groups' vertex positions and triangles of an MXV file; false with the reason in error.
bool VNL_ReadGeometry(const uint8* data, uint64 size, zadVNLLevel& out, zadStr& error);
// The normals of every group: by an index of exactly equal positions (the sums add in the order
// of the specified all-faces scan), one job per group when jobs is set.
void VNL_ComputeNormals(zadVNLLevel& level, bool jobs);
// The same by scanning every face of the level for every vertex (the reference the index is
// checked against).
void VNL_ComputeNormalsByScan(zadVNLLevel& level);
// The VNL v1 bytes of the computed level.
void VNL_Write(const zadVNLLevel& level, zadArray<uint8>& out);
// The fast normalisation of sum / count ((0, 0, 0) for count 0).
zadVec3 VNL_Normalise(const zadVec3& sum, uint32 count);

// The command's work for one level geometry file (a package path); false when nothing was written.
bool Tools_GenerateVNLForLevel(const char* path);
// Every ".mxv" or ".MXV" file under "levels/" (loose files in developer mode, then packages).
void Tools_GenerateVNLForAllLevels();
