// makeBitmapFont: renders the glyphs of a TrueType font into a texture and writes the ".zfont"
// definition that maps each character to its rectangle. The build runs it to make the HUD's
// bitmap fonts from a Debian font package.
//
//   makeBitmapFont <font.ttf> <pixel size> <characters> <filter> <texture name> <out.png> <out.zfont>
//                  [<scale>]
//
// The characters are given as they are, or as "range:<first>-<last>[,<first>-<last>...]" of byte
// values (Windows-1252, the engine's single-byte text; 160-255 are the Latin-1 letters).
//
// Every character gets a cell as wide as its advance and as tall as the face's line (ascent plus
// descent), with the glyph drawn on the common baseline, so the definition needs no vertical
// offsets. Cells are laid out in rows with one empty pixel between them on a texture whose sides
// are powers of two. Pixels are white with the glyph's coverage as alpha.
//
// A scale other than 1 is written as the font's own scale: the glyphs are drawn that much smaller
// than their pixels, so a font meant for small HUD text keeps the detail of its pixel size on a
// large screen.
//
// A standalone program: it links FreeType and libpng only, not the engine.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Cell {
    unsigned char c;
    int x, y, width, height;
};

int Fail(const char* what, const char* detail)
{
    std::fprintf(stderr, "makeBitmapFont: %s %s\n", what, detail != nullptr ? detail : "");
    return 1;
}

int NextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n) {
        p *= 2;
    }
    return p;
}

bool WritePNG(const char* path, const std::vector<unsigned char>& rgba, int width, int height)
{
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, rgba.data() + size_t(y) * size_t(width) * 4);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8 && argc != 9) {
        return Fail("usage:", "<font.ttf> <pixel size> <characters> <linear|nearest> <texture name> <out.png> "
                              "<out.zfont> [<scale>]");
    }
    const double scale = argc == 9 ? std::strtod(argv[8], nullptr) : 1.0;
    if (!(scale > 0.0 && scale <= 16.0)) {
        return Fail("bad scale", argc == 9 ? argv[8] : "");
    }
    const char* fontPath = argv[1];
    const int pixelSize = std::atoi(argv[2]);
    std::string characters = argv[3];
    if (std::strncmp(argv[3], "range:", 6) == 0) {
        characters.clear();
        const char* p = argv[3] + 6;
        for (;;) {
            int first = 0;
            int last = 0;
            int used = 0;
            if (std::sscanf(p, "%d-%d%n", &first, &last, &used) != 2 || first < 1 || last > 255 || first > last) {
                return Fail("bad character range", argv[3]);
            }
            for (int c = first; c <= last; ++c) {
                characters.push_back(char(c));
            }
            p += used;
            if (*p != ',') {
                break;
            }
            ++p;
        }
        if (*p != '\0') {
            return Fail("bad character range", argv[3]);
        }
    }
    const std::string filter = argv[4];
    const char* textureName = argv[5];
    if (pixelSize <= 0 || pixelSize > 256 || characters.empty() || (filter != "linear" && filter != "nearest")) {
        return Fail("bad arguments for", fontPath);
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, fontPath, 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)) != 0) {
        return Fail("cannot open", fontPath);
    }
    const int ascent = int((face->size->metrics.ascender + 63) >> 6);
    const int descent = int((-face->size->metrics.descender + 63) >> 6);
    const int lineHeight = ascent + descent;

    // Lay the cells out in rows of at most 256 pixels.
    const int kRowWidth = 256;
    std::vector<Cell> cells;
    int penX = 1;
    int penY = 1;
    for (unsigned char c : characters) {
        if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) {
            return Fail("no glyph for a character of", fontPath);
        }
        const int advance = int((face->glyph->advance.x + 32) >> 6);
        if (penX + advance + 1 > kRowWidth) {
            penX = 1;
            penY += lineHeight + 1;
        }
        cells.push_back(Cell{c, penX, penY, advance, lineHeight});
        penX += advance + 1;
    }
    const int width = kRowWidth;
    const int height = NextPowerOfTwo(penY + lineHeight + 1);
    std::vector<unsigned char> rgba(size_t(width) * size_t(height) * 4, 0);

    for (const Cell& cell : cells) {
        if (FT_Load_Char(face, cell.c, FT_LOAD_RENDER) != 0) {
            return Fail("cannot render a glyph of", fontPath);
        }
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
            return Fail("unexpected pixel mode in", fontPath);
        }
        const int left = cell.x + face->glyph->bitmap_left;
        const int top = cell.y + ascent - face->glyph->bitmap_top;
        for (int r = 0; r < int(bitmap.rows); ++r) {
            const int y = top + r;
            if (y < cell.y || y >= cell.y + cell.height) {
                continue;
            }
            for (int i = 0; i < int(bitmap.width); ++i) {
                const int x = left + i;
                if (x < cell.x || x >= cell.x + cell.width) {
                    continue;
                }
                const unsigned char coverage = bitmap.buffer[r * bitmap.pitch + i];
                unsigned char* out = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
                out[0] = out[1] = out[2] = 255;
                out[3] = coverage > out[3] ? coverage : out[3];
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    if (!WritePNG(argv[6], rgba, width, height)) {
        return Fail("cannot write", argv[6]);
    }
    FILE* out = std::fopen(argv[7], "w");
    if (out == nullptr) {
        return Fail("cannot write", argv[7]);
    }
    std::fprintf(out, "// Made by makeBitmapFont from %s at %i pixels.\n",
                 std::strrchr(fontPath, '/') != nullptr ? std::strrchr(fontPath, '/') + 1 : fontPath, pixelSize);
    if (scale != 1.0) {
        std::fprintf(out, "scale %g\n", scale);
    }
    std::fprintf(out, "filter %s\ntexture \"%s\"\npadwidth 1\nlineheight %i\nmapchar\n{\n", filter.c_str(), textureName,
                 lineHeight + 1);
    for (const Cell& cell : cells) {
        std::fprintf(out, "    %3i %3i %3i %3i %3i 0\n", int(cell.c), cell.x, cell.y, cell.width, cell.height);
    }
    std::fprintf(out, "}\n");
    return std::fclose(out) == 0 ? 0 : Fail("cannot write", argv[7]);
}
