#include "game/gameLoop.h"

#include "core/actions.h"
#include "core/cvar.h"
#include "core/zpf.h"
#include "framework/delegate.h"
#include "framework/kstring.h"
#include "game/defs/definitions.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"

namespace {
constinit zadGameLoop sDefaultGame;
} // namespace

namespace zad {
constinit zadGameLoop* cGame = &sDefaultGame;
} // namespace zad

void zadGameLoop::Init()
{
    // The save folder in the per-user folder.
    zadStr saves;
    zadPlatform::cApp->GetPrefPath(saves, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
    saves += "saves";
    zadPlatform::cFile->CreateDirectory(saves.c_str());

    // The definition tables read themselves when the game starts.
    Defs_RegisterForGameStart();

    zadDelegateTable::GetGlobal().Execute("OnGameInit");

    const bool configExisted = zadPlatform::cApp->ConfigFileExists(ZAD_APP_CONFIG_FILE);
    zadPlatform::cApp->ExecConfigFile(ZAD_APP_CONFIG_FILE);

    // The base package, then the command line's and the mods' packages. Nothing is mounted
    // anywhere else.
    zad::cPakFile->LoadZipFile("CorvathTQ.zpf", true);
    zad::cPakFile->LoadModPackages();

    if (!configExisted) {
        zadPlatform::cApp->ExecConfigFile("default.cfg");
    }
    Cvar_ApplyCommandLine();
    zadPlatform::cApp->ExecConfigFile("autoexec.cfg");
}

void zadGameLoop::Start()
{
    // Prints "Archive key built %s"; mounting is refused from here on.
    zad::cPakFile->BuildArchiveKey();
    zadDelegateTable::GetGlobal().Execute("OnGameStart");
    zad::cPakFile->LoadToRAM();
}

void zadGameLoop::Stop()
{
    // The player's settings survive the run.
    zadPlatform::cApp->WriteConfigFile(ZAD_APP_CONFIG_FILE);
    zadDelegateTable::GetGlobal().Execute("OnShutdown");
}

bool zadGameLoop::ProcessInput(const zadInputEvent& event)
{
    // Presses and releases of keys, mouse buttons and controller buttons go to the key bindings
    // of the event's local player (slot 0 for the keyboard and the mouse).
    const uint32 slot = uint32(event.data5) > 7u ? 0u : uint32(event.data5);
    switch (event.type) {
    case IE_KEYDOWN:
    case IE_MOUSEDOWN:
    case IE_JOYBUTTONDOWN:
        Key_HandleEvent(event.data1, false, event.type, int(slot));
        break;
    case IE_KEYUP:
    case IE_MOUSEUP:
    case IE_JOYBUTTONUP:
        Key_HandleEvent(event.data1, true, event.type, int(slot));
        break;
    default:
        break;
    }
    return false;
}

void zadGameLoop::WriteBugReport(FILE* file)
{
    // No player exists in the engine's own game.
    if (file != nullptr) {
        std::fputs("Error: player has no body!\n", file);
    }
}
