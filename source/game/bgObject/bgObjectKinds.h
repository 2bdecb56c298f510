// The six kinds of background object (bgObject.h). All times are tics (50.704227 a second); the
// model's first header time is its length, the second (half the length by default) a door's open
// time.
//
//   0 static       keeps the pose of time 0; only keeps its bounds and group links valid
//   1 door         closed -> opening -> open (held 152.11269 tics) -> closing -> closed, reversed
//                  half-way by hits (returning, reopening); hits need the activation flags, a
//                  locked door opens only for a player holding the key pickup (which it uses up)
//   2 loop         runs for ever once started, wrapping at its length
//   3 multi-step   moves one whole step for each step's worth of damage; may burst at the end
//   4 one-off      runs once to its end, runs the end mod, stops or bursts apart
//   5 sequences    keeps the pose of time 0, runs its models' spot effects
//
// A moving kind poses its model on every tic its time changes and on the three tics after; a
// moved model pushes (and may hurt) what it overlaps, and a door that runs into an object takes
// the tic's move back and counts it as a touch by that object.
//
// Saved after the base blocks, 4 bytes each: loop and one-off 8 blocks, door 10, multi-step 11.
#pragma once

#include "game/bgObject/bgObject.h"

struct zadDoorSfxInfo;

class zadCorvathBGObjectStatic : public zadCorvathBGObject {
    ZAD_DECLARE_CLASS(zadCorvathBGObjectStatic)
public:
    void Tick() override;
    void Spawn() override;
};

class zadCorvathBGObjectSequences : public zadCorvathBGObject {
    ZAD_DECLARE_CLASS(zadCorvathBGObjectSequences)
public:
    void Spawn() override;
};

// Loop and one-off share their state.
class zadCorvathBGObjectAnimLoop : public zadCorvathBGObject {
    ZAD_DECLARE_CLASS(zadCorvathBGObjectAnimLoop)
public:
    static constexpr int32 kWaiting = 0;
    static constexpr int32 kStopped = 1;
    static constexpr int32 kRunning = 2;

    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    void Tick() override;
    void Spawn() override;
    void InitTransientData() override;
    void Start() override;
    void Stop() override;
    void OnHit(zadCorvathObject* instigator, int32 kind, float amount) override;

    int32 m_nAnimState = kWaiting;
    float m_fDelay = 0.0f;
    float m_fTime = 0.0f;
    float m_fPrevTime = 0.0f;
    float m_fPrevTime2 = 0.0f;
    int32 m_nSettle = 0;
    float m_fSecondTime = 0.0f;
    float m_fLength = 0.0f;

protected:
    // Copies the model times and shifts the previous ones.
    void BeginTick();
    // Poses the model when its time changed (or it settles) and pushes what it overlaps.
    void Pose();
    void WaitStep();
};

class zadCorvathBGObjectAnimOneOff : public zadCorvathBGObjectAnimLoop {
    ZAD_DECLARE_CLASS(zadCorvathBGObjectAnimOneOff)
public:
    void Tick() override;
    void OnHit(zadCorvathObject* instigator, int32 kind, float amount) override;
};

class zadCorvathBGObjectAnimMultiStep : public zadCorvathBGObject {
    ZAD_DECLARE_CLASS(zadCorvathBGObjectAnimMultiStep)
public:
    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    void Tick() override;
    void Spawn() override;
    void InitTransientData() override;
    void OnHit(zadCorvathObject* instigator, int32 kind, float amount) override;

    float m_fStepLength = 0.0f;
    float m_fTimePerDamage = 0.0f;
    float m_fSpare = 0.0f;
    float m_fTime = 0.0f;
    float m_fPrevTime = 0.0f;
    float m_fPrevTime2 = 0.0f;
    int32 m_nSettle = 0;
    float m_fSecondTime = 0.0f;
    float m_fLength = 0.0f;
    float m_fTargetTime = 0.0f;
    float m_fProgress = 0.0f;
};

class zadCorvathBGObjectDoor : public zadCorvathBGObject {
    ZAD_DECLARE_CLASS(zadCorvathBGObjectDoor)
public:
    enum {
        DOOR_CLOSED = 0,
        DOOR_OPENING = 1,
        DOOR_OPEN = 2,
        DOOR_CLOSING = 3,
        DOOR_RETURNING = 4,
        DOOR_REOPENING = 5,
    };
    // Three seconds.
    static constexpr float kHoldTics = 152.11269f;

    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    void Tick() override;
    void Spawn() override;
    void InitTransientData() override;
    void Open() override;
    void Close() override;
    void RevertMove() override;
    void SetLocked(bool locked) override;
    void OnHit(zadCorvathObject* instigator, int32 kind, float amount) override;
    // Stops the door's sounds and starts those of the state just entered.
    void PlayDoorSound();
    // A killed ship in the way of the moving door: the door turns back as it would for that ship
    // alive, but runs no mod and uses no key.
    void GiveWay(zadCorvathObject* wreck);
    // The turn of a hit that may move the door: nothing during the cooldown or while it opens.
    void Toggle();

    float m_fCooldown = 0.0f;
    float m_fTime = 0.0f;
    float m_fHold = 0.0f;
    float m_fPrevTime = 0.0f;
    float m_fPrevTime2 = 0.0f;
    float m_fSpeed = 1.0f;
    float m_fOpenTime = 0.0f;
    float m_fLength = 0.0f;
    int32 m_nDoorState = DOOR_CLOSED;
    int32 m_nSettle = 0;
    zadDoorSfxInfo* m_pDoorSfx = nullptr;
};
