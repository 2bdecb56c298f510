// The network object pool: the table that names game objects by a small number, the net id, so
// that server and clients mean the same object in a game command.
//
// Ids 0 to 15 are the players' ships (the play loop gives the ship of player i the id i); every
// other networked object gets an id from 16 up. The pool holds plain pointers: an object's id is
// released, or the pool cleared, before the object goes away. The server keeps the released ids
// on a stack and hands the last released one out first; a client and a local game never reuse an
// id before the next clear. Ids are signed 16-bit values: an id past 32767 is never handed out.
// Game thread only.
#pragma once

#include "framework/array.h"
#include "framework/types.h"

class zadGameObject;

class zadNetworkObjectPool {
public:
    static constexpr int32 kGranularity = 64;
    static constexpr int32 kFirstFreeId = 16;
    static constexpr int32 kMaxId = 32767;

    zadNetworkObjectPool() = default;
    zadNetworkObjectPool(const zadNetworkObjectPool&) = delete;
    zadNetworkObjectPool& operator=(const zadNetworkObjectPool&) = delete;

    // Gives the object the id and returns it; -1, and nothing changed, for a null object, an id
    // outside 0-32767 or an id another object holds (a fatal error when fatalIfTaken).
    int32 AssignIDForce(zadGameObject* object, int32 id, bool fatalIfTaken = true);
    // The object's id, giving it a new one when it has none (server: the last released id first;
    // else the pool's length, at least 16). -1 with one warning when no id below 32768 is left.
    int32 AssignID(zadGameObject* object, bool server);
    // Takes the id away from the object (the server keeps it for reuse); harmless twice.
    void ReleaseID(zadGameObject* object, bool server);
    // The object of that id, or null.
    zadGameObject* FromID(int32 id) const;
    // Every object with an id gets -1; both tables are emptied and freed.
    void Clear();

    uint32 Length() const { return m_aEntries.Length(); }
    uint32 FreeCount() const { return m_aFree.Length(); }

private:
    zadArray<zadGameObject*> m_aEntries{kGranularity};
    zadArray<int16> m_aFree{kGranularity};
    bool m_bWarnedFull = false;
};
