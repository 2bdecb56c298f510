// Sprite sheets: one texture cut into numbered rectangles, described by a small text file
// ("<name>_sprite.txt"). The HUD's clock digits and thermometer, the lens flares and the
// particles ask for a sheet by name with Sprite_LoadSheet; each sheet is read once and kept in
// a cache for the rest of the run. Users draw the sprites themselves: they bind the sheet's
// texture and draw a quad with the texture coordinates of the sprite they address by its
// position in the sheet (file order, whatever number the file gives it).
//
// The sheet file, preprocessed (comments and preprocessor lines are allowed):
//     texture "sprites/NUM2.tga"
//     sprite 0 2 0 16 4         // number x y width height, in texture pixels
// "texture" loads the sheet texture through the texture manager (clamp, linear); a later one
// replaces it. Each "sprite" entry takes the texture's device sizes W x H at that moment:
// s0 = x / W, s1 = (x + width) / W, t0 = y / H, t1 = (y + height) / H. Anything else between
// entries is passed over. A sprite entry with no texture before it is skipped with a warning
// naming the file and line; a non-number in a sprite entry is a parse error.
//
// Threads: sheets are asked for on the game thread while definitions and HUD widgets are built;
// the cache takes no lock. The sheets' texture references are given back when the renderer
// shuts down (the "OnShutdown" signal), while the texture manager and the render command list
// still exist; the cache is emptied then.
#pragma once

#include "framework/array.h"
#include "framework/types.h"
#include "renderer/texture.h"

class zadLexer;

// One sprite of a sheet.
struct spriteInfo_s {
    int32 number; // the number written in the file (kept; lookups go by position)
    int32 x;      // top-left corner and size in texture pixels
    int32 y;
    int32 width;
    int32 height;
    float s0; // x / W, (x + width) / W
    float s1;
    float t0; // y / H, (y + height) / H
    float t1;
};

// A sheet: its texture (empty until a texture entry is read) and its sprites in file order.
struct sprite_s {
    zadTextureRef m_texture;
    zadArray<spriteInfo_s> m_sprites{64};
};

// The cached sheet of that name, else a new sheet read from its file: the name itself when it
// contains "_sprite.", otherwise the name followed by "_sprite.txt". Null when the file cannot
// be opened; the empty sheet then stays in the cache and later calls return it. The pointer
// stays valid until the renderer shuts down.
sprite_s* Sprite_LoadSheet(const char* name);

// Reads the entries of an open sheet text into sheet (the loader's step, also used on texts
// held in memory). fileName names the text in warnings.
void Sprite_ReadSheet(sprite_s& sheet, zadLexer* lexer, const char* fileName);

// Gives every cached sheet back (its sprites and its texture reference) and empties the cache;
// run when the renderer shuts down.
void Sprite_ClearSheets();
