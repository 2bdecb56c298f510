// importLevel: the level import run headless at build time.
//
//   importLevel <base folder> <map path> [import options]
//
// Mounts no package: the map is read as a loose file of the base folder (developer mode), and the
// level's files are written under <base folder>/levels/<name>/, exactly as the console command
// "importrl2tomxl <map path> [options]" does in the game. Starts only what the import needs: the
// package file system and the job system. Ends with 1 when the import fails, so that a bad map
// fails the build.
#include "core/cvar.h"
#include "core/parallelJobs.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "tools/levelImport.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        zadPlatform::cApp->Print("importLevel <base folder> <map path> [options]\n");
        return 2;
    }
    const char* arguments[] = {argv[0], "-basepath", argv[1]};
    PakFile_SetCommandLine(3, arguments);
    zad::cPakFile->Init();
    developer.SetInt(1);
    ParallelJobManagerLocal().Init();
    zadArray<zadStr> options;
    for (int i = 3; i < argc; ++i) {
        options.Push(zadStr(argv[i]));
    }
    const bool ok = Import_Level(argv[2], Import_ParseOptions(options));
    ParallelJobManagerLocal().Shutdown();
    zad::cPakFile->Shutdown();
    return ok ? 0 : 1;
}
