// zadGameObjectList: the game's list of every game object and the object loop that ticks and
// removes them, with the save game's object section.
//
// The list is intrusive: each zadGameObject carries its own link and joins at the tail when it
// is constructed, so the list runs in construction order; the head is a sentinel. Once per tic
// the play loop runs TickObjects: every object gets PreTick; while objects are frozen only the
// player's ships (and their subclasses) go on; an object whose SkipTick answers true is passed
// over; the rest are ticked, and one that is flagged removed and no longer referenced is taken
// out and deleted right after its own Tick. At level end RemoveAllGameObjects takes every object
// out at once and reports the references left over from outside the list.
//
// What the list needs of the rest of the game goes through zadGameObjectListHost: the class that
// keeps ticking while objects are frozen, and the level-end duties of the network object pool
// and the player records. The game instance owns the list and is its host; its TickObjects,
// RemoveGameObject, RemoveAllGameObjects and AreObjectsFrozen forward here.
//
// Game thread only. Counts are read atomically; the "Processed Objects" statistic is written
// atomically.
#pragma once

#include "core/archive.h"
#include "framework/linkList.h"
#include "framework/types.h"
#include "game/gameObject.h"

class zadRuntimeClass;

class zadGameObjectListHost {
public:
    virtual ~zadGameObjectListHost() = default;

    // The class whose objects (with every subclass) are still ticked while objects are frozen:
    // the player's ship. The default finds the class named "zadPuppet"; null ticks nothing.
    virtual const zadRuntimeClass* GetFrozenTickClass();
    // Level end, first step: the game protocol's network object pool is cleared.
    virtual void ClearNetObjectPool() {}
    // Level end, second step: each of the player records lets go of its ship (the counted
    // reference released), takes player state 1 and empties its weapon inventory.
    virtual void ReleasePlayerPuppets() {}
};

class zadGameObjectList {
public:
    // An empty list; host null means the default host.
    explicit zadGameObjectList(zadGameObjectListHost* host = nullptr);
    // Objects still listed are unlinked, not deleted.
    ~zadGameObjectList();
    zadGameObjectList(const zadGameObjectList&) = delete;
    zadGameObjectList& operator=(const zadGameObjectList&) = delete;

    zadLinkList<zadGameObject>& GetHead() { return m_head; }
    bool IsEmpty() const { return m_head.IsEmpty(); }
    void SetHost(zadGameObjectListHost* host);

    // The object loop, once per tic.
    void TickObjects();
    // Deletes one object that was taken out of the list (when CanDelete allows), warning when
    // references are left on it.
    void RemoveGameObject(zadGameObject* object);
    // Level end: every object leaves the list and is deleted (when CanDelete allows), and each
    // one still referenced from outside the list is reported once.
    void RemoveAllGameObjects();

    // Objects ticked by the last loop.
    int32 GetProcessedObjects() const { return m_processedObjects; }

    // The objects-frozen flag (process-wide, false at start, not saved).
    static bool AreObjectsFrozen();
    static void SetObjectsFrozen(bool frozen);

    // The save game's object section: one block holding a nested archive with one
    // zadArchive::WriteObject block per listed object that is not flagged removed, in list order.
    void SaveObjects(zadArchive& archive);
    // The highest object id a save may hold: the object counter is saved as a signed 32-bit number.
    static constexpr uint32 kMaxObjectId = 0x7FFFFFFFu;

    // Reads that block back: every object is created by the class name in its block, which must
    // name a game object class, and joins this list. Two objects with one id, an id of 0 and an id
    // above kMaxObjectId are refused. The object counter then becomes savedCounter, or the highest loaded id when that
    // is higher, so that new objects never take a loaded id. On any failure a message names the
    // object, every object this call created is deleted again, and false is returned.
    bool LoadObjects(zadArchive& archive, uint32 savedCounter);

private:
    zadGameObjectListHost* Host() const;

    zadLinkList<zadGameObject> m_head;
    int32 m_processedObjects;
    zadGameObjectListHost* m_pHost;
};
