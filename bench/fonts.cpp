// Fonts beside what a user would pick instead: the TrueType atlas build (zadFont's rasterise,
// pack and blit of the 256 glyphs of code page 1252, then the flip) against FreeType rendering the
// same 256 glyphs into a plain buffer with no packing (the floor), for the console font at 16 px
// and a menu font at 36 px; and DrawString's characters per millisecond into the immediate batch
// with the recording RHI (the quads and one draw per string).
#include "renderer/batchedVertices.h"
#include "renderer/image.h"
#include "renderer/renderFont.h"
#include "support/recordingRHI.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const std::vector<uint8>& FontFile(const char* path)
{
    static std::vector<uint8> sans;
    static std::vector<uint8> bold;
    std::vector<uint8>& bytes = std::strstr(path, "Bold") != nullptr ? bold : sans;
    if (bytes.empty()) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
}

constexpr const char* kConsoleFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kMenuFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

void AtlasBuild(benchmark::State& state, const char* path, double size)
{
    const std::vector<uint8>& bytes = FontFile(path);
    if (bytes.empty()) {
        state.SkipWithError("font file missing (fonts-dejavu-core)");
        return;
    }
    for (auto _ : state) {
        zadFont font;
        font.m_bTrueType = true;
        const bool ok = font.RasterizeTrueType(bytes.data(), bytes.size(), size, nullptr, false);
        benchmark::DoNotOptimize(ok);
    }
}

// FreeType alone: open the face, set the size, render every glyph and copy its coverage into
// one buffer row after row.
void FreeTypeFloor(benchmark::State& state, const char* path, double size)
{
    const std::vector<uint8>& bytes = FontFile(path);
    if (bytes.empty()) {
        state.SkipWithError("font file missing (fonts-dejavu-core)");
        return;
    }
    std::vector<uint8> buffer(1 << 22);
    for (auto _ : state) {
        FT_Library library;
        FT_Face face;
        FT_Init_FreeType(&library);
        FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face);
        FT_Set_Char_Size(face, 0, FT_F26Dot6(size * 64), 0, 0);
        size_t at = 0;
        for (uint32 i = 0; i < 256; ++i) {
            if (FT_Load_Char(face, zadFont::CodePoint(uint8(i)), FT_LOAD_RENDER) != 0) {
                continue;
            }
            const FT_Bitmap& bm = face->glyph->bitmap;
            for (uint32 r = 0; r < bm.rows && at + bm.width <= buffer.size(); ++r) {
                std::memcpy(buffer.data() + at, bm.buffer + int64(r) * bm.pitch, bm.width);
                at += bm.width;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
}

BENCHMARK_CAPTURE(AtlasBuild, console16, kConsoleFont, 16.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FreeTypeFloor, console16, kConsoleFont, 16.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AtlasBuild, menu36, kMenuFont, 36.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FreeTypeFloor, menu36, kMenuFont, 36.0)->Unit(benchmark::kMillisecond);

// A console line of 80 characters drawn again and again; a new frame starts whenever the batch
// would fill, as the game's frames do.
void DrawStringIntoBatch(benchmark::State& state)
{
    zadTest::RecordingRHI rhi;
    zadTest::ScopedRecordingRHI scope(rhi);
    rhi.shaders.Init();
    const std::vector<uint8>& bytes = FontFile(kConsoleFont);
    zadFont font;
    font.m_bTrueType = true;
    if (bytes.empty() || !font.RasterizeTrueType(bytes.data(), bytes.size(), 16.0, nullptr, false)) {
        state.SkipWithError("font file missing (fonts-dejavu-core)");
        return;
    }
    zadTextureRenderResource texture;
    texture.m_width = 256;
    texture.m_height = 256;
    font.m_texture.Assign(&texture);
    const char* line = "]map level01 -- Zad Engine 3.6 (Pelmor) Corvath TQ 1.4.1: the quick brown fox jumps";
    const size_t length = std::strlen(line);
    const uint8 white[4] = {255, 255, 255, 255};
    int64 characters = 0;
    int32 strings = 0;
    for (auto _ : state) {
        if (++strings == 300) {
            rhi.state.Present();
            rhi.log.Clear();
            strings = 0;
        }
        font.DrawString(line, 0.0f, 16.0f, 1.0f, false, white, white);
        characters += int64(length);
    }
    font.m_texture.Reset();
    state.counters["chars_per_ms"] = benchmark::Counter(double(characters) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(DrawStringIntoBatch);

} // namespace

BENCHMARK_MAIN();
