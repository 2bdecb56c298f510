// Fuzz target: one level object's part of a save game (zadCorvathObject::Load), read against a
// level of three groups and four path nodes built in code, then re-linked, ticked and removed as
// a loaded save would be. A refused load must leave nothing behind; any crash, overrun, leak or
// group link outside the level is a finding.
#include "core/archive.h"
#include "game/corvathGame.h"
#include "game/corvathObject.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathLevel.h"
#include "game/refCountLookup.h"
#include "game/sfx/corvathSFX.h"
#include "targetSetup.h"

#include <cstdlib>
#include <cstring>

namespace {

// The sound service's harmless defaults: nothing plays.
zadCorvathSFX sSilentSFX;

zadCorvathLevel& SetUpLevel()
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzSetup::QuietParsing();
    zadGame::cSFX = &sSilentSFX;
    SetUpLevel();
    if (size > (1u << 20)) {
        return 0;
    }
    void* copy = std::malloc(size + 1);
    if (copy == nullptr) {
        return 0;
    }
    if (size != 0) {
        std::memcpy(copy, data, size);
    }
    {
        zadArchive archive(copy, int32(size));
        zadCorvathObject* object = new zadCorvathObject();
        object->Load(archive);
        if (!archive.HasFailed()) {
            // The saved node references wait for the level's nodes.
            SetUpLevel().m_nodeManager.ResolvePendingNodeRefs();
            object->InitTransientData();
            object->Tick();
        }
        object->Remove();
        object->OnRemove();
        delete object;
    }
    zadRefCountLookupBase::DiscardAllPending();
    zadGameObjectHelperLocal::Get().GetIdTable().Clear();
    std::free(copy);
    return 0;
}
