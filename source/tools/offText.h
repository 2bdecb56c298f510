// The text form of sprite offset files, from which makeOffsets writes the ".off" files of the
// tools package at build time. One entry a line; '#' starts a comment:
//   texture <name>                      the source texture (its extension becomes ".BMP")
//   frame <u> <v> <width> <height>      u, v: fractions of the texture's storage size
//   place <frame>                       puts frame number <frame> (from 0) on the sheet
// The unused fields of the format are written as zeros; the table is empty.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"

// The ".off" bytes of the text; false with the line and the reason in error.
bool OffText_Write(const char* text, zadArray<uint8>& out, zadStr& error);
