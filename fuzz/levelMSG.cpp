// The MSG reader over arbitrary bytes: a damaged file is refused and leaves no messages; the
// messages of an accepted one can be shown.
#include "triggerTarget.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    zadCorvathLevel& level = fuzzTrigger::Begin();
    if (level.LoadMsgInfoFromMemory(data, size, "levels/fuzz/fuzz.msg")) {
        for (uint32 i = 0; i < 8; ++i) {
            level.ShowLevelMessage(i);
            level.ShowLevelMessage(i);
        }
    } else if (level.m_msgInfos.Length() != 0) {
        __builtin_trap();
    }
    zadCorvathGame::DestroyLevel();
    return 0;
}
