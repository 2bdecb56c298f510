// The colours models are drawn with: the light-grid colour of a group at a position, and the
// animated colours of the psychedelic cheat.
#pragma once

#include "framework/types.h"
#include "math/vector.h"

// The light-grid colour (R, G, B, A bytes in a uint32, as the level keeps them) of the cell of the
// group's first cell grid that holds position; a position outside the grid takes the nearest
// edge cell. White (0xFFFFFFFF) without a level, for a group number the level does not have and
// for a group without cells. Also returns the value.
uint32 SampleGroupLightGrid(uint32& out, const zadVec3& position, uint32 group);

// The psychedelic cheat's model tint at the game tick: each of red, green and blue oscillates
// between 126 and 254 at its own rate; alpha 255.
void GetPsychedelicModelTint(int32 tick, uint8 out[4]);
// The psychedelic cheat's light colour at the game tick: channels between 32 and 96; alpha 255.
void GetPsychedelicLightColor(int32 tick, uint8 out[4]);
