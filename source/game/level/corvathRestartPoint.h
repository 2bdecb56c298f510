// Restart points: the single-player checkpoints of a level, read from its STP file, and the
// tracker every player record carries of its current and previous point.
//
// In the single-player game mode (mode 0) a player entering the level starts at the level's
// first point (Reset, MoveShipToCurrent); coming within 300 units on every axis of a point of
// another group than the current one makes that point current with the message
// "$RESTART_ACTIVATED" (CheckActivation); a destroyed ship respawns at the current point. In
// every other mode the tracker's operations change nothing.
//
// The tracker keeps indices into the level's array, not pointers: a point is looked up in the
// level that is loaded when it is used, so a level that goes away leaves nothing dangling, and
// an index the current level does not have counts as none. A loaded save sets the pending
// indices, which the next CheckActivation or MoveShipToCurrent takes over.
//
// STP file: the level-file header, version 1; uint16 count; 40-byte records of position,
// forward and up (three float32 each, level-file axes), uint16 group and two reserved bytes. A
// record whose group the level does not have, or a file shorter than its count, is refused with
// a warning and leaves the level without points. A point whose numbers are not level numbers
// (Level_IsValue) is refused alone with a warning and left out; the points after it move up.
// Game thread only.
#pragma once

#include "framework/types.h"
#include "math/quaternion.h"
#include "math/vector.h"

class zadArchive;
class zadPlayer;

struct zadCorvathRestartPoint {
    zadVec3 m_position;
    zadVec3 m_forward;
    zadVec3 m_up;
    zadQuat m_orientation{0.0f, 0.0f, 0.0f, 1.0f}; // from forward and up
    int32 m_group = 0;
    int32 m_index = 0;
    int16 m_spare16 = 0;
    int32 m_spareA = 0;
    int32 m_spareB = 0;
};

class zadCorvathRestartPointTracker {
public:
    // The activation reach on each axis.
    static constexpr float kReach = 300.0f;
    // The top message's tics and the sound played on activation.
    static constexpr int32 kMessageTics = 300;
    static constexpr int32 kActivationSound = 61;

    // Makes the level's first point current (mode 0, a level with points).
    void Reset();
    // Pending indices into current and previous.
    void ResolvePending();
    // Activates the first point of the ship's group within reach, unless the current point lies
    // in that group.
    void CheckActivation(zadPlayer& player, const zadVec3& position, int32 group);
    // Puts the player's ship at the current point.
    void MoveShipToCurrent(zadPlayer& player);
    // Current and previous to none (the pending indices stay): the level end.
    void Clear()
    {
        m_current = -1;
        m_previous = -1;
    }
    // The current and previous point in the loaded level; null for none or an index the level
    // does not have.
    const zadCorvathRestartPoint* GetCurrent() const;
    const zadCorvathRestartPoint* GetPrevious() const;

    int32 m_current = -1; // index in the level's array, -1 none
    int32 m_previous = -1;
    int32 m_pendingCurrent = -1;
    int32 m_pendingPrevious = -1;
};

// Saved forms: a point as one nested archive of 9 blocks; the tracker as one of 2 (the indices of
// current and previous, -1 for none). Reading a point refuses (fails the archive) a group the
// level does not have; reading a tracker sets only its pending indices.
void Archive_WriteRestartPoint(zadArchive& archive, const zadCorvathRestartPoint& point);
bool Archive_ReadRestartPoint(zadArchive& archive, zadCorvathRestartPoint& point);
void Archive_WriteRestartPointTracker(zadArchive& archive, const zadCorvathRestartPointTracker& tracker);
void Archive_ReadRestartPointTracker(zadArchive& archive, zadCorvathRestartPointTracker& tracker);
