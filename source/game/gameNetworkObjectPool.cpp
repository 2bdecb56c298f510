/*
 * Keeps two sides in step: the table entry at an id points to the object, and the object's m_netID
 * holds that id. AssignID picks a number from the free stack or the table's end and enters it
 * through AssignIDForce, which also takes ids chosen by the caller. ReleaseID and Clear reset both
 * sides.
 */
#include "game/gameNetworkObjectPool.h"

#include "game/gameObject.h"
#include "platform/platformApp.h"

int32 zadNetworkObjectPool::AssignIDForce(zadGameObject* object, int32 id, bool fatalIfTaken)
{
    if (object == nullptr || id < 0 || id > kMaxId) {
        return -1;
    }
    // Ids may arrive with gaps, so nulls fill the table up to id: id 20 on an empty table makes
    // its length 21.
    while (m_aEntries.Length() <= uint32(id)) {
        m_aEntries.Push(nullptr);
    }
    zadGameObject*& entry = m_aEntries[uint32(id)];
    if (entry != nullptr && entry != object) {
        if (fatalIfTaken) {
            zadPlatform::cApp->Error("zadNetwork::NetObjAssignIDForce: NETID %d ALREADY ASSIGNED", id);
        }
        return -1;
    }
    entry = object;
    object->m_netID = int16(id);
    return id;
}

int32 zadNetworkObjectPool::AssignID(zadGameObject* object, bool server)
{
    if (object == nullptr) {
        return -1;
    }
    if (object->m_netID >= 0) {
        return object->m_netID;
    }
    int32 id;
    if (server && m_aFree.Length() != 0) {
        id = m_aFree[m_aFree.Length() - 1];
        m_aFree.Pop();
    } else {
        // The length is one past the highest index entered; with ships alone, say length 3, the id
        // is raised to 16.
        id = int32(m_aEntries.Length());
        if (id < kFirstFreeId) {
            id = kFirstFreeId;
        }
    }
    if (id > kMaxId) {
        if (!m_bWarnedFull) {
            m_bWarnedFull = true;
            zadPlatform::cApp->Warning("zadNetwork::NetObjAssignID: no network id left below %d\n", kMaxId + 1);
        }
        return -1;
    }
    return AssignIDForce(object, id);
}

void zadNetworkObjectPool::ReleaseID(zadGameObject* object, bool server)
{
    if (object == nullptr || object->m_netID < 0) {
        return;
    }
    const uint32 id = uint32(object->m_netID);
    // An entry that holds another object stays as it is; then just this object's own number is
    // reset.
    if (id < m_aEntries.Length() && m_aEntries[id] == object) {
        // The ships' ids (0-15) are given by player, never handed out again.
        if (server && id >= uint32(kFirstFreeId)) {
            m_aFree.Push(int16(id));
        }
        m_aEntries[id] = nullptr;
    }
    object->m_netID = -1;
}

zadGameObject* zadNetworkObjectPool::FromID(int32 id) const
{
    if (id < 0 || uint32(id) >= m_aEntries.Length()) {
        return nullptr;
    }
    return m_aEntries[uint32(id)];
}

void zadNetworkObjectPool::Clear()
{
    for (uint32 i = 0; i < m_aEntries.Length(); ++i) {
        if (m_aEntries[i] != nullptr) {
            m_aEntries[i]->m_netID = -1;
        }
    }
    m_aEntries.Clear();
    m_aFree.Clear();
    m_bWarnedFull = false;
}
