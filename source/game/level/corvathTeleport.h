// Teleporters: volumes of a level, read from its TEL file, that send an object whose move enters
// one to the position and orientation of one of its destination teleporters, picked at random.
//
// Each teleporter belongs to a group and is linked at the head of that group's teleporter list,
// so the list runs in reverse load order and, of two teleporters one move enters together, the
// one loaded later wins. Only entering counts: a move that starts inside (an object that has
// just arrived) or passes through without a point inside is not sent on. A disabled teleporter,
// or one without destinations, is skipped but can still be a destination. Trigger events switch
// teleporters on and off by index.
//
// TEL file: the level-file header, version 2; int16 count; per teleporter uint16 group, uint16
// disabled, uint16 link count L and L uint16 destination indices, position, forward, up and box
// half-extents (three float32 each, level-file axes), uint16 shape and, when the shape is not 0
// (a convex plane volume), uint16 plane count P and P planes of four float32. A record whose
// group or destination the level does not have, a negative count and a file shorter than its
// counts are refused with a warning and leave the level without teleporters. A teleporter whose
// numbers are not level numbers (Level_IsValue) is refused alone with a warning: it keeps its
// index but has no links, no extent, and the links of others to it are dropped. Game thread only.
#pragma once

#include "framework/array.h"
#include "framework/linkList.h"
#include "framework/types.h"
#include "game/level/corvathTrigger.h"
#include "geometry/boundingBox.h"
#include "math/vector.h"

class zadArchive;

class zadCorvathTeleporter {
public:
    zadCorvathTeleporter();

    // result[0] entered, [1] left, [2] inside for the move start -> end: a box counts its faces
    // as inside and looks only at the two end points; a plane volume is the trigger areas' test.
    void TestMove(uint8 result[3], const zadVec3& start, const zadVec3& end) const;

    int32 m_disabled = 0;
    int32 m_group = 0;
    int16 m_spare16 = 0;
    int32 m_shape = 0; // 0 box, else plane volume
    zadVec3 m_position;
    zadVec3 m_forward;
    zadVec3 m_up;
    zadBBox m_box;
    zadCorvathPlaneVolume m_planes;
    zadFixedArray<int32> m_links; // destination indices
    int32 m_index = 0;
    zadLinkList<zadCorvathTeleporter> m_groupLink;
};

// Saved form: one nested archive of 11 blocks. Reading refuses (fails the archive) a group or a
// destination the current level does not have; the caller links the teleporter into its group.
void Archive_WriteTeleporter(zadArchive& archive, const zadCorvathTeleporter& teleporter);
bool Archive_ReadTeleporter(zadArchive& archive, zadCorvathTeleporter& teleporter, uint32 groupCount,
                            uint32 teleporterCount);
