// The sprite conversion tool behind the console command off2sprite: every sprite offset file
// (".off" or ".OFF") under "working/Offsets/" (loose files while `developer` is on, then the
// packages' entries) and its source texture ("working/textures/<name>.BMP") become one 256 x 256
// RGBA sprite sheet "<base>.png" and its sprite list "<base>_sprite.txt" in the working directory.
// The texture's alpha is taken from its brightness.
//
// The offset files are outside input: a file whose counts run past its data, whose texture name
// climbs out of the texture folder or is absolute, is refused with a warning; placements of a
// frame that does not exist, and frames of no size or reaching outside the texture, are skipped
// with a warning. The list and then the picture are written through temporary files that
// replace the old ones only when written whole; a file that cannot be written is a warning and
// fails its offset file (the other files go on).
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"

class zadImage;

struct zadOffFrame {
    float u = 0.0f; // start column as a fraction of the texture's storage width
    float v = 0.0f; // start row (storage order) as a fraction of its storage height
    int16 width = 0;
    int16 height = 0;
};

struct zadOffFile {
    zadStr texture; // as stored
    zadArray<zadOffFrame> frames;
    zadArray<uint8> placements; // the frame index of each placement
};

// Reads an offset file; false with the reason in error when its counts run past the data or its
// texture name is not terminated.
bool OffFile_Read(const uint8* data, uint64 size, zadOffFile& out, zadStr& error);
// The texture's path: "working/textures/" + its name with the extension (from the last '.')
// replaced by ".BMP"; false for names with ".." or an absolute path.
bool OffFile_TexturePath(const zadStr& texture, zadStr& out);
// Alpha = integer part of 255 x the HSV value of every storage pixel (an RGBA image).
void Sprite_AlphaFromBrightness(zadImage& texture);
// Packs the placed frames of off from texture (RGBA, alpha already set) into sheet (256 x 256
// RGBA, zeroed) and appends the sprite lines to list. Warnings name path.
void Sprite_PackSheet(const char* path, const zadOffFile& off, const zadImage& texture, zadImage& sheet, zadStr& list);
// Converts one offset file (a package path); false when it was skipped or its output could not
// be written whole.
bool Tools_ConvertOffFile(const char* path);
// The command: every offset file in turn.
void Tools_Off2Sprite();
