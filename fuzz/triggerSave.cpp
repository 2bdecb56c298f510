// The trigger system's saved form over arbitrary bytes (a save game from elsewhere): a damaged
// form is refused and leaves the loaded system as it was; an accepted one runs and saves again.
#include "core/archive.h"
#include "triggerTarget.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size > (1 << 20)) {
        return 0;
    }
    fuzzTrigger::Begin();
    std::vector<uint8_t> bytes(data, data + size);
    zadArchive archive(bytes.data(), int32(bytes.size()));
    zadCorvathTriggerSystem system;
    if (TriggerSystem_Read(archive, system, int32((1 << 16) | (5 << 8)))) {
        fuzzTrigger::Exercise(system);
    } else if (!system.IsEmpty()) {
        __builtin_trap();
    }
    zadCorvathGame::DestroyLevel();
    return 0;
}
