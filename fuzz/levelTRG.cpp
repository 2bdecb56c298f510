// The TRG reader over arbitrary bytes: a damaged file is refused and leaves an empty system; the
// chains of an accepted one end, its events and delays run, and its saved form reads back.
#include "core/archive.h"
#include "triggerTarget.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    fuzzTrigger::Begin();
    zadCorvathTriggerSystem system;
    if (system.LoadTriggersFromMemory(data, size, "levels/fuzz/fuzz.trg")) {
        fuzzTrigger::Exercise(system);
    } else if (!system.IsEmpty() || system.m_pLevelEnd != nullptr) {
        __builtin_trap();
    }
    zadCorvathGame::DestroyLevel();
    return 0;
}
