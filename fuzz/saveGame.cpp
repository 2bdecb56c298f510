// Fuzz target: a whole save-game file from elsewhere, as a load meets it: the check the load
// menu runs (CheckSaveData), the verification before anything of the running game is touched
// (VerifySave), then the first local player's record (block 9) read into a player of the game
// instance. A refused record must leave the player as it was. No level files exist here, so
// no file passes the whole verification; the player's block is read whatever the verdict.
// Any crash, overrun or leak is a finding.
#include "core/archive.h"
#include "core/cvar.h"
#include "game/game.h"
#include "game/player/player.h"
#include "game/refCountLookup.h"
#include "game/saveManager.h"
#include "platform/platformApp.h"

#include <cstdlib>
#include <cstring>

namespace {

// Refusals print warnings; the fuzzer does not need to see them.
class SaveGameFuzzQuietApp : public zadPlatformApp {
public:
    void LogOutput(const char* text) override {}
};

SaveGameFuzzQuietApp sSaveGameFuzzQuiet;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool sInit = [] {
        zadPlatform::cApp = &sSaveGameFuzzQuiet;
        // No package is mounted here: the package-hash test is the developer's skipped one.
        Cvar_Set("developer", "1");
        for (bool& active : GameInstance().m_localPlayerActive) {
            active = false;
        }
        return true;
    }();
    (void)sInit;
    if (size > 1 << 20) {
        return 0;
    }
    void* copy = std::malloc(size);
    std::memcpy(copy, data, size);
    const uint8* bytes = static_cast<const uint8*>(copy);
    const int32 check = zadSaveManagerLocal::CheckSaveData(bytes, int64(size));
    const char* reason = zadSaveManagerLocal::VerifySave(bytes, int64(size));
    if (check != SAVECHECK_OK && check != SAVECHECK_SLIGHTLY_OLDER && check != SAVECHECK_PACKAGE && reason == nullptr) {
        std::abort(); // the verification passed a file the check refuses
    }

    zadArchive save(copy, int32(size));
    if (!save.HasFailed() && save.GetBlockCount() > 9) {
        zadPlayer& player = GameInstance().m_players[0];
        player.m_nId = 5;
        player.m_fNitro = 12.0f;
        save.SeekBlock(8);
        if (!player.LoadState(save)) {
            if (player.m_nId != 5 || player.m_fNitro != 12.0f) {
                std::abort(); // a refused record changed the player
            }
        } else if (player.m_nId < 0 || player.m_nId >= MAX_PLAYERS) {
            std::abort();
        }
        zadRefCountLookupBase::DiscardAllPending();
        player.ResetWeapons();
    }
    std::free(copy);
    return 0;
}
