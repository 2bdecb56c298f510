/*
 * Defines the cvar naming the rendering back end, "d3d11" by default.
 */
#include "renderer/rhi.h"

#include "core/cvar.h"

ZAD_CVAR_DEFINE(r_rhirenderfamily, "r_rhirenderfamily", "d3d11", "Rendering hardware interface back end",
                CVF_STRING);
