/*
 * Turns blocks of sound names into a table of path sets keyed by block number. Read gathers the
 * blocks and hands over to ApplyBlocks, which can also run alone on blocks already in the table.
 * Blocks of one number write to the same entry in turn.
 */
#include "game/defs/doorSfxDef.h"

namespace {

void ReadSound(const zadDict& dict, const char* key, zadStr& field)
{
    zadStr value;
    // A key the block lacks leaves the field as an earlier block set it. The name "hiss" is stored
    // as "sounds/shaders/hiss.zsnd".
    if (dict.GetString(key, value)) {
        field = zadStr("sounds/shaders/") + value + ".zsnd";
    }
}

} // namespace

zadDoorSfxInfoDefinition& zadDoorSfxInfoDefinition::Instance()
{
    static zadDoorSfxInfoDefinition instance;
    return instance;
}

void zadDoorSfxInfoDefinition::Read()
{
    Defs_LoadBlocks(m_blocks, kBlockName);
    ApplyBlocks();
}

void zadDoorSfxInfoDefinition::ApplyBlocks()
{
    Defs_ForEachNumber(m_blocks, [this](int32 number, const zadArray<zadDefBlock>& blocks) {
        zadDoorSfxInfo& info = Defs_FindOrAdd(m_sounds, number);
        for (uint32 i = 0; i < blocks.Length(); ++i) {
            const zadDict& dict = *blocks[i].m_dictionary;
            ReadSound(dict, "startOpening", info.startOpening);
            ReadSound(dict, "opening", info.opening);
            ReadSound(dict, "startOpen", info.startOpen);
            ReadSound(dict, "open", info.open);
            ReadSound(dict, "startClosing", info.startClosing);
            ReadSound(dict, "closing", info.closing);
            ReadSound(dict, "startClosed", info.startClosed);
            ReadSound(dict, "closed", info.closed);
        }
    });
}
