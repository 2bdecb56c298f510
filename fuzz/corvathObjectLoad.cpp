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
#include "saveRecordTarget.h"
#include "targetSetup.h"


namespace {

// The sound service's harmless defaults: nothing plays.
zadCorvathSFX sSilentSFX;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzSetup::QuietParsing();
    zadGame::cSFX = &sSilentSFX;
    fuzzRecord::Level();
    const fuzzRecord::Input input(data, size);
    if (input.Data() == nullptr) {
        return 0;
    }
    {
        zadArchive archive(input.Data(), input.Size());
        zadCorvathObject* object = new zadCorvathObject();
        object->Load(archive);
        if (!archive.HasFailed()) {
            // The saved node references wait for the level's nodes.
            fuzzRecord::Level().m_nodeManager.ResolvePendingNodeRefs();
            object->InitTransientData();
            object->Tick();
        }
        object->Remove();
        object->OnRemove();
        delete object;
    }
    zadRefCountLookupBase::DiscardAllPending();
    zadGameObjectHelperLocal::Get().GetIdTable().Clear();
    return 0;
}
