/*
 * Collects the numbered blocks of one kind from the definition files and merges them into a table
 * keyed by that number. Loading and applying are separate steps, so ApplyBlocks also works on a
 * table built elsewhere.
 */
#include "game/defs/spotFxDef.h"

zadCorvathSpotFXInfoDefinition& zadCorvathSpotFXInfoDefinition::Instance()
{
    static zadCorvathSpotFXInfoDefinition instance;
    return instance;
}

void zadCorvathSpotFXInfoDefinition::Read()
{
    zadDefBlockTable blocks;
    Defs_LoadBlocks(blocks, kBlockName);
    ApplyBlocks(blocks);
}

void zadCorvathSpotFXInfoDefinition::ApplyBlocks(const zadDefBlockTable& table)
{
    Defs_ForEachNumber(table, [this](int32 number, const zadArray<zadDefBlock>& blocks) {
        zadCorvathSpotFXInfo& fx = Defs_FindOrAdd(m_effects, number);
        fx.type = number;
        // Several blocks with the same number are applied in turn to one entry. The looping sound,
        // its volume and its pitch fall back to their defaults in a block that omits them, so the
        // last block decides these three.
        for (uint32 i = 0; i < blocks.Length(); ++i) {
            const zadDict& dict = *blocks[i].m_dictionary;
            dict.GetInt("loopingSfx", fx.loopingSfx, -1);
            dict.GetBool("bDoneOnce", fx.bDoneOnce);
            dict.GetBool("bDoneOnceSFXOnly", fx.bDoneOnceSFXOnly);
            dict.GetBool("bTickIfVisible", fx.bTickIfVisible);
            dict.GetBool("bTickAlways", fx.bTickAlways);
            dict.GetBool("bVisibleToAnyPlayer", fx.bVisibleToAnyPlayer);
            dict.GetBool("bAfterBurner", fx.bAfterBurner);
            dict.GetString("particle", fx.particle);
            dict.GetString("afterBurnerFx", fx.afterBurnerFx);
            dict.GetFloat("loopSfxVolume", fx.loopSfxVolume, 1.0f);
            dict.GetFloat("loopSfxPitch", fx.loopSfxPitch, -1.0f);
        }
    });
}
