// Geometric helpers of the level import: placing a point in a group, linking path nodes,
// sound-propagation distances between groups, and a saturating colour add.
#pragma once

#include "framework/array.h"
#include "framework/types.h"
#include "geometry/boundingBox.h"
#include "geometry/polygon.h"
#include "tools/importRecords.h"
#include "tools/visCompiler.h"

class zadCorvathBSPCompiler;

// The group whose box holds the point, or holds it once grown by 64 units on every side, with
// the nearest centre; the first of equally near ones; 0 when no box is near enough.
uint16 FindNearestGroup(const float point[3], const zadArray<zadBBox>& boxes);

// Recomputes the links of the given nodes among themselves: a node links every other node that
// shares a network bit, lies within (radius + radius) x 8 and is not hidden behind one of the
// solid polygons. Links the nodes held before are replaced.
void LinkPathNodes(const zadArray<zadPolygonPtr>& solids, zadArray<zadImportPathNode*>& nodes);

// The distance sound travels from group source to every group (out: groupCount floats), walking
// the compiled portals of compiler; 0 for the source and, when visGroups is given, for the
// groups visible from it. boxes holds one box per group.
void ComputeSoundDistances(zadArray<float>& out, uint32 source, const zadArray<zadBBox>& boxes,
                           const zadCorvathBSPCompiler& compiler, const zadFixedArray<zadVisCompiler::Group>* visGroups,
                           uint32 groupCount);

// dst[i] = min(dst[i] + src[i], 255) for the four bytes; returns dst.
uint8* AddColorSaturated(uint8 dst[4], const uint8 src[4]);
