// The geometry file reader over arbitrary bytes: a damaged file ends in the game's error (an
// exception the target catches), never in a read outside the file, an endless loop or a crash;
// whatever loads answers the level's queries.
#include "framework/exception.h"
#include "levelTarget.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    fuzzLevel::BytesPak& pak = fuzzLevel::Begin();
    pak.m_files["levels/fuzz/fuzz.mxv"] = std::string(reinterpret_cast<const char*>(data), size);
    zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    try {
        level.LoadLevel("levels/fuzz/fuzz.mxv", "fuzz");
        fuzzLevel::Query(level);
        level.LinkTriggerAreas();
        level.EnablePolyAnim(0);
    } catch (const zadException&) {
    }
    zadCorvathGame::DestroyLevel();
    return 0;
}
