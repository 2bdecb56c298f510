#include "game/saveManager.h"

#include "core/archive.h"
#include "game/Trails/trailManager.h"
#include "game/game.h"
#include "game/gameObjectHelper.h"
#include "game/particles/particleManager.h"
#include "game/refCountLookup.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"

void zadSaveManagerLocal::Init()
{
    zadStr folder;
    zadPlatform::cApp->GetPrefPath(folder, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
    folder += "saves";
    if (!zadPlatform::cFile->CreateDirectory(folder.c_str())) {
        zadPlatform::cApp->Warning("Couldn't create %s. No save games will be stored.\n", folder.c_str());
    }
}

zadStr zadSaveManagerLocal::GetSaveFolder()
{
    zadStr folder;
    zadPlatform::cApp->GetPrefPath(folder, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
    folder += "saves/";
    return folder;
}

zadStr zadSaveManagerLocal::MakeSavePath(int32 slot)
{
    if (slot < 0) {
        return zadStr("saves/quicksave.sav");
    }
    return zadStr::Format("saves/save_%02d.sav", slot);
}

bool zadSaveManagerLocal::SaveGameBlocks(zadArchive& archive)
{
    if (!GameInstance().SaveGame(archive)) {
        return false;
    }
    zadGame::cTrails->Save(archive);
    return true;
}

bool zadSaveManagerLocal::LoadGameBlocks(zadArchive& archive)
{
    if (!GameInstance().LoadGame(archive)) {
        return false;
    }
    zadGame::cTrails->Load(archive);
    zadGame::cParticles->FinishLoad();
    zadGameObjectIdTable& ids = zadGameObjectHelperLocal::Get().GetIdTable();
    zadRefCountLookupBase::RestoreAll(ids);
    ids.Clear();
    return true;
}

namespace {
constinit zadSaveManagerLocal sSaveManager;
} // namespace

namespace zadGame {
constinit zadSaveManagerLocal* cSaveManager = &sSaveManager;
} // namespace zadGame
