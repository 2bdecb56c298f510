// The demo player over any file bytes: a file is refused whole or plays to its end. A played file
// gives the random state and then one command per record, reads nothing past its data, and its end
// is reached within the number of records the bytes can hold.
#include "targetSetup.h"

#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "game/corvathDemo.h"
#include "game/game.h"
#include "game/player/playerCmd.h"

#include <cstring>

namespace {

// Serves the input as "f.demo"; every level exists.
class FuzzDemoPak : public zadPakFile {
public:
    using zadPakFile::ReadFile;
    int64 ReadFile(const char* path, void** outData, zadTaggedHeap* heap, uint64 maxLength) override
    {
        *outData = nullptr;
        if (std::strcmp(path, "f.demo") != 0) {
            return -1;
        }
        // Exactly the demo's bytes (the tagged heap takes no empty block), so a read past them is
        // the sanitizer's to catch.
        uint8* copy = static_cast<uint8*>(ZAD_MALLOC(m_size != 0 ? m_size : 1, *heap));
        if (m_size != 0) {
            std::memcpy(copy, m_pData, m_size);
        }
        *outData = copy;
        return int64(m_size);
    }
    bool FileExists(const char* path) override { return true; }
    const uint8* m_pData = nullptr;
    size_t m_size = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    fuzzSetup::QuietParsing();
    static FuzzDemoPak sPak;
    zadPakFile* saved = zad::cPakFile;
    sPak.m_pData = data;
    sPak.m_size = size;
    zad::cPakFile = &sPak;

    zadCorvathDemoLocal& demo = Demo_GetLocal();
    demo.StartPlayback("f.demo");
    if (demo.IsPlaying()) {
        demo.RecordOrPlaySeed();
        zadPlayerCmd cmd;
        const size_t bound = size / 54 + 2; // a record of no counters is 54 bytes
        size_t tics = 0;
        while (!demo.HasEnded() && tics <= bound) {
            demo.RecordOrPlayCommand(cmd);
            ++tics;
        }
        if (!demo.HasEnded()) {
            __builtin_trap();
        }
        demo.RecordOrPlayCommand(cmd);
        if (cmd.m_wActions != 0) {
            __builtin_trap();
        }
    }
    demo.StopDemo();
    GameInstance().m_pendingGameState = 0;
    zad::cPakFile = saved;
    return 0;
}
