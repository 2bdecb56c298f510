// What the fuzz targets over a save game's object records share: the level of three groups and
// four path nodes built in code that the records are read against, the input in memory of its
// own, and the read of one object written by WriteObject with its fix-ups restored as a loaded
// save's are, after which every object the read made is removed.
#pragma once

#include "core/archive.h"
#include "game/corvathGame.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathLevel.h"
#include "game/objectList.h"
#include "game/refCountLookup.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fuzzRecord {

inline zadCorvathLevel& Level()
{
    static zadCorvathLevel* sLevel = [] {
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        level.m_groups.Init(3);
        for (uint32 g = 0; g < 3; ++g) {
            level.m_groups[g].m_number = int32(g);
        }
        level.m_nodeManager.m_bLoaded = true;
        level.m_nodeManager.m_nodes.Init(4);
        for (int32 i = 0; i < 4; ++i) {
            level.m_nodeManager.m_nodes[uint64(i)].m_index = i;
        }
        return &level;
    }();
    return *sLevel;
}

// The input copied into a heap block of exactly its size (an archive owns no memory of its
// caller's), so a read past its end is the sanitizer's to catch; nothing over 1 MiB.
class Input {
public:
    Input(const uint8_t* data, size_t size)
    {
        if (size > (1u << 20)) {
            return;
        }
        m_copy = std::malloc(size);
        if (m_copy != nullptr && size != 0) {
            std::memcpy(m_copy, data, size);
        }
        m_size = int32(size);
    }
    ~Input() { std::free(m_copy); }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    void* Data() const { return m_copy; }
    int32 Size() const { return m_size; }

private:
    void* m_copy = nullptr;
    int32 m_size = 0;
};

// Reads one object of class T into list; after the objects are removed, cleared() lets the
// target drop what else held on to them.
template <typename T, typename Cleared>
void ReadObject(const uint8_t* data, size_t size, zadGameObjectList& list, Cleared&& cleared)
{
    const Input input(data, size);
    if (input.Data() == nullptr) {
        return;
    }
    zadGameObjectHelperLocal& helper = zadGameObjectHelperLocal::Get();
    zadGameObjectList* previous = helper.SetObjectList(&list);
    {
        zadArchive archive(input.Data(), input.Size());
        T* object = nullptr;
        archive.ReadObject(object);
        if (object != nullptr) {
            Level().m_nodeManager.ResolvePendingNodeRefs();
            zadRefCountLookupBase::RestoreAll(helper.GetIdTable());
        }
    }
    zadRefCountLookupBase::DiscardAllPending();
    helper.GetIdTable().Clear();
    list.RemoveAllGameObjects();
    cleared();
    helper.SetObjectList(previous);
}

} // namespace fuzzRecord
