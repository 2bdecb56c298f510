// The portal file reader over arbitrary bytes (after a good BSP file of two groups): a damaged
// file is refused with false, and the portal trees of an accepted one answer point tests.
#include "levelTarget.h"

#include <cstdint>
#include <string>

namespace {
// Two groups of one leaf node each.
std::string TwoLeafBSP()
{
    std::string bytes("TYMO\1\0\0\0\2\0", 10);
    for (int g = 0; g < 2; ++g) {
        bytes += std::string("\1\0", 2);
        const float record[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        bytes.append(reinterpret_cast<const char*>(record), sizeof(record));
        bytes.append(12, '\0'); // no children, colour 0
    }
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    fuzzLevel::BytesPak& pak = fuzzLevel::Begin();
    pak.m_files["levels/fuzz/fuzz.bsp"] = TwoLeafBSP();
    pak.m_files["levels/fuzz/fuzz.PBS"] = std::string(reinterpret_cast<const char*>(data), size);
    zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    const bool loaded = level.LoadBSP("levels/fuzz/fuzz.bsp");
    if (loaded != level.m_bPortalsLoaded) {
        __builtin_trap();
    }
    for (uint64 g = 0; g < level.m_portals.Length(); ++g) {
        for (uint64 p = 0; p < level.m_portals[g].m_portals.Length(); ++p) {
            if (level.m_portals[g].m_portals[p].m_targetGroup >= 2) {
                __builtin_trap();
            }
        }
    }
    fuzzLevel::Query(level);
    zadCorvathGame::DestroyLevel();
    return 0;
}
