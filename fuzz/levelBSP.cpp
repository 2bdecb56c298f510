// The BSP file reader over arbitrary bytes (with a good portal file beside it): a damaged file is
// refused with false, and the trees of an accepted one can be traced without looping or
// overflowing the stack.
#include "levelTarget.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    fuzzLevel::BytesPak& pak = fuzzLevel::Begin();
    pak.m_files["levels/fuzz/fuzz.bsp"] = std::string(reinterpret_cast<const char*>(data), size);
    // A portal file of one group without portals.
    pak.m_files["levels/fuzz/fuzz.PBS"] = std::string("TYMO\1\0\0\0\1\0\0\0", 12);
    zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    const bool loaded = level.LoadBSP("levels/fuzz/fuzz.bsp");
    if (loaded && (!level.m_bBSPLoaded || level.m_bspTrees.Length() == 0)) {
        __builtin_trap();
    }
    fuzzLevel::Query(level);
    zadCorvathGame::DestroyLevel();
    return 0;
}
