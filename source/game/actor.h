// zadActor: the game object that takes part in the world. It counts its tics since its last
// spawn, takes its settings from a spawn dictionary, can be hidden, owns a table of named events
// ("OnPostBeginLevel", "OnRespawn" ...), stays inside the world sphere and is the type scripts
// see as "zActor". Every level object derives from it.
//
// Flags (m_actorFlags): 0x1 hidden (passed over by collision queries and target searches);
// 0x8 restored from a save, set by Load and cleared by the next Tick, during which time Spawn
// changes nothing. Other bits belong to subclasses.
//
// The world is the sphere of radius 40000 about (0, 0, 0): an actor whose origin leaves it is
// put back onto the sphere (its direction kept) and OnLeaveWorld runs, which removes it unless a
// class overrides it.
//
// Save layout: the zadGameObject blocks, then the tic count and the flags (int32 each).
#pragma once

#include "framework/delegate.h"
#include "game/gameObject.h"

class zadDict;

class zadActor : public zadGameObject {
    ZAD_DECLARE_CLASS(zadActor)
public:
    static constexpr int32 kFlagHidden = 0x1;
    static constexpr int32 kFlagRestored = 0x8;
    static constexpr float kWorldRadius = 40000.0f;

    zadActor();
    ~zadActor() override;

    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    // Nothing when removed; otherwise clears the restored mark, keeps the origin inside the
    // world (OnLeaveWorld when it had left) and counts the tic.
    void Tick() override;
    // Nothing for an actor restored from a save; otherwise clears the removed flag and the tic
    // count, applies "flags.hidden" from the spawn dictionary and rebuilds the transient data.
    void Spawn() override;

    // The origin was pulled back onto the world sphere; the default removes the actor.
    virtual void OnLeaveWorld() { Remove(); }
    // For every actor once a level has begun.
    virtual void OnBeginLevel() {}
    // For every actor when the level ends, before the objects are removed.
    virtual void OnEndLevel() {}
    // Rebuilds what is not saved: at the end of Spawn and after a save has been loaded.
    virtual void InitTransientData() {}
    virtual const char* GetScriptTypeName() const { return "zActor"; }

    // When dict holds key, sets bit in flags if the value read as an integer is not 0 and clears
    // it otherwise; nothing when the key is absent.
    static void ReadFlag(const zadDict& dict, const char* key, int32& flags, int32 bit);
    // Takes the other actor's spawn dictionary, origin, scale, angles and held object (counted).
    void CopyPlacement(const zadActor& other);

    bool IsHidden() const { return (m_actorFlags & kFlagHidden) != 0; }

    int32 m_actorTicks;
    const zadDict* m_pSpawnDict; // not owned
    int32 m_actorFlags;
    zadDelegateTable m_events;
};
