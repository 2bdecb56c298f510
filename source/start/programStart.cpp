// Program start: installs the services the foundation asks for (framework/hooks.h and the
// assertion handler of framework/assert.h) from the layers that own them. This object is linked
// into every program that links the engine (the game, the tests, the benchmarks and the fuzz
// targets), never through a static library, so it cannot be dropped at link time; it runs
// before every other static initialiser, so the foundation's defaults serve only programs that
// do not link it.
#include "core/taggedMemory.h"
#include "platform/foundationHooks.h"

namespace {
struct ProgramStart {
    ProgramStart()
    {
        TaggedMemory_InstallFoundationHooks();
        Platform_InstallFoundationHooks();
    }
};

__attribute__((init_priority(101))) ProgramStart sProgramStart;
} // namespace
