// The game's render views are the renderer's: one type, so that the players' view pointers and
// the world renderer's views are the same objects.
#pragma once

#include "renderer/renderView.h"
