// The level map text reader over arbitrary text: malformed text ends in the parser's error (an
// exception the target catches), never in a read outside the text, an allocation the text does
// not pay for, an endless loop or a crash; whatever is read is released by the next read.
#include "framework/exception.h"
#include "levelTarget.h"
#include "tools/mapReader.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    fuzzLevel::BytesPak& pak = fuzzLevel::Begin();
    pak.m_files["maps/fuzz.map"] = std::string(reinterpret_cast<const char*>(data), size);
    zadArray<zadImportGroup> groups;
    try {
        ReadCorvathMapTextFile("maps/fuzz.map", groups);
    } catch (const zadException&) {
    }
    // The lookups over whatever was read.
    zadImportTables& tables = ImportTables();
    for (uint32 i = 0; i < tables.pathNodeList.Length(); ++i) {
        for (uint32 k = 0; k < tables.pathNodeList[i]->links.Length(); ++k) {
            tables.pathNodeIndex.IndexOf(tables.pathNodeList[i]->links[k]);
        }
    }
    for (uint32 i = 0; i < tables.animCmdsList.Length(); ++i) {
        zadArray<int32> frames;
        tables.animCmdsList[i]->CountCommands(&frames);
    }
    tables.Clear();
    zadCorvathGame::DestroyLevel();
    return 0;
}
