// External forces: zones of a level, read from its GF file, that push (kind 0), damage or heal
// (kind 1) or shake (kind 2) a player's ship while its moves touch them.
//
// A force acts on a move that starts in its volume, or starts outside and ends inside (a box
// counts its faces as inside; a plane volume uses the trigger areas' test and acts when the move
// enters, leaves or stays inside). Its strength at the end point, d from its position, is
// edge + (centre - edge) x max(0, 1 - d / range); a range of 0 or less gives the edge strength.
// A push adds direction x strength x 1.05, damage adds the strength (negative: healing), a shake
// sets the first local player's ship shaking for 120 tics. Forces of one group add up; of shakes
// the last wins. Trigger events switch forces by index.
//
// GF file: the level-file header, version 2; uint32 count; per force uint16 disabled, kind and
// group, position, direction and a third vector (three float32 each, level-file axes), edge and
// centre strength, two further floats, range, uint16 shape, box centre and box extents and, when
// the shape is not 0, uint16 plane count P and P planes of four float32. A kind outside 0-2, a
// group the level does not have and a file shorter than its counts are refused with a warning and
// leave the level without forces. A force whose numbers (or the inverse of its range) are not
// level numbers (Level_IsValue) is refused alone with a warning: it keeps its index but acts
// nowhere with no strength. Game thread only.
#pragma once

#include "framework/linkList.h"
#include "framework/types.h"
#include "game/level/corvathTrigger.h"
#include "math/vector.h"

class zadArchive;

class zadCorvathExternalForce {
public:
    static constexpr int32 kKindPush = 0;
    static constexpr int32 kKindDamage = 1;
    static constexpr int32 kKindShake = 2;
    static constexpr float kPushScale = 1.05f;
    static constexpr float kShakeTics = 120.0f;

    zadCorvathExternalForce();

    // Whether the move start -> end touches the force's volume.
    bool Acts(const zadVec3& start, const zadVec3& end) const;
    // The strength at point.
    float StrengthAt(const zadVec3& point) const;

    int32 m_disabled = 0;
    int32 m_group = 0;
    int32 m_kind = 0;
    int32 m_shape = 0;
    zadVec3 m_position;
    zadVec3 m_direction;
    zadVec3 m_third;
    zadVec3 m_boundsMin{1e30f, 1e30f, 1e30f};
    zadVec3 m_boundsMax{-1e30f, -1e30f, -1e30f};
    zadCorvathPlaneVolume m_planes;
    zadLinkList<zadCorvathExternalForce> m_groupLink;
    float m_fCentreStrength = 0.0f;
    float m_fEdgeStrength = 0.0f;
    float m_fExtraA = 0.0f;
    float m_fExtraB = 0.0f;
    float m_fInvRange = 0.0f; // 0 for a range of 0 or less: the edge strength everywhere
    zadVec3 m_boxCentre;
    zadVec3 m_boxExtents;
    int32 m_index = 0;
};

// Saved form: one nested archive per force. Reading refuses (fails the archive) a kind outside
// 0-2 and a group the current level does not have; the caller links the force into its group.
void Archive_WriteExternalForce(zadArchive& archive, const zadCorvathExternalForce& force);
bool Archive_ReadExternalForce(zadArchive& archive, zadCorvathExternalForce& force, uint32 groupCount);
