// Spot effects: what a fixed emitter of a level or a model emits by type (particle effect,
// optional looping sound) and when (only while seen, always, once), from the "SpotFX" blocks of
// the files under "defs/". The block number is the spot-effect type.
//
//   SpotFX 5 { particle steam.zpart loopingSfx 12 loopSfxVolume 0.5 bTickAlways 1 }
#pragma once

#include "game/defs/definitions.h"

struct zadCorvathSpotFXInfo {
    zadStr particle;
    zadStr afterBurnerFx;
    int32 loopingSfx = -1;
    bool bDoneOnce = false;
    bool bTickIfVisible = false;
    bool bTickAlways = false;
    bool bVisibleToAnyPlayer = false;
    bool bDoneOnceSFXOnly = false;
    float loopSfxVolume = 1.0f;
    float loopSfxPitch = -1.0f;
    int32 type = 0;
    bool bAfterBurner = false;
};

class zadCorvathSpotFXInfoDefinition {
public:
    static constexpr const char* kBlockName = "SpotFX";

    static zadCorvathSpotFXInfoDefinition& Instance();

    static zadCorvathSpotFXInfo* FindByType(uint32 type) { return Instance().Lookup(type); }

    zadCorvathSpotFXInfo* Lookup(uint32 type) const { return Defs_FindByNumber(m_effects, type); }
    void Read();
    void ApplyBlocks(const zadDefBlockTable& blocks);

private:
    zadDefNumberTable<zadCorvathSpotFXInfo> m_effects;
};
