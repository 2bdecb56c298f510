// The constant pixels of the two lookup textures of the morphological anti-aliasing pass: the
// area texture (160 x 560, RG8) immediately followed by the search texture (64 x 16, R8), each
// first row first. The array is written at build time by makeSMAATextures.py (beside this file),
// which also describes what the texels hold.
#pragma once

#include "framework/types.h"

constexpr int32 SMAA_AREATEX_WIDTH = 160;
constexpr int32 SMAA_AREATEX_HEIGHT = 560;
constexpr int32 SMAA_AREATEX_BYTES = SMAA_AREATEX_WIDTH * SMAA_AREATEX_HEIGHT * 2;
constexpr int32 SMAA_SEARCHTEX_WIDTH = 64;
constexpr int32 SMAA_SEARCHTEX_HEIGHT = 16;
constexpr int32 SMAA_SEARCHTEX_BYTES = SMAA_SEARCHTEX_WIDTH * SMAA_SEARCHTEX_HEIGHT;

extern const uint8 g_smaaLookupTexels[SMAA_AREATEX_BYTES + SMAA_SEARCHTEX_BYTES];

inline const uint8* SMAA_GetAreaTexels()
{
    return g_smaaLookupTexels;
}

inline const uint8* SMAA_GetSearchTexels()
{
    return g_smaaLookupTexels + SMAA_AREATEX_BYTES;
}
