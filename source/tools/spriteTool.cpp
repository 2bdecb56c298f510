// The sprite conversion tool (off2sprite).
#include "tools/spriteTool.h"

#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/bufferStream.h"
#include "geometry/color.h"
#include "framework/fileHandle.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "renderer/image.h"
#include "tools/modelTools.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns sprite offset files and the textures they name into packed sheets with text lists of
// sprites. Tools_Off2Sprite passes each matching path to Tools_ConvertOffFile, which reads the
// bytes through OffFile_Read, derives the texture path, sets the alpha, packs the frames and
// writes the list and the picture. The alpha has to be set before packing, since the frames are
// copied out of the texture. Everything passes through local objects, so one file's conversion
// leaves no state here for the next.
constexpr int32 kSpriteSheetSize = 256;
// Four skipped bytes, two 4-byte floats, eight skipped bytes and two 2-byte sizes, matching the
// reads in OffFile_Read.
constexpr uint64 kSpriteFrameBytes = 24;

// Little-endian reads that refuse to run past the data.
class SpriteToolReader {
public:
    // Keeps only the pointer, so the data must outlive the reader.
    SpriteToolReader(const uint8* data, uint64 size) : m_pData(data), m_size(size) {}
    // m_offset never exceeds m_size, so the subtraction cannot wrap, while adding bytes to the
    // offset could overflow. With size 10 and offset 8, two bytes fit and three do not.
    bool Has(uint64 bytes) const { return bytes <= m_size - m_offset; }
    bool Skip(uint64 bytes)
    {
        if (!Has(bytes)) {
            return false;
        }
        m_offset += bytes;
        return true;
    }
    bool S16(int16& out)
    {
        if (!Has(2)) {
            return false;
        }
        out = int16(uint16(m_pData[m_offset] | (m_pData[m_offset + 1] << 8)));
        m_offset += 2;
        return true;
    }
    bool F32(float& out)
    {
        if (!Has(4)) {
            return false;
        }
        // Copied rather than read through a float pointer, because the offset follows a name of
        // arbitrary length and need not be aligned.
        std::memcpy(&out, m_pData + m_offset, 4);
        m_offset += 4;
        return true;
    }
    bool String(zadStr& out)
    {
        // The terminator is looked for within the remaining bytes before the string is built, so
        // building it cannot run past the data. The offset then moves past the terminator as well:
        // "a.bmp" advances it by 6.
        const void* end = std::memchr(m_pData + m_offset, 0, size_t(m_size - m_offset));
        if (end == nullptr) {
            return false;
        }
        const uint64 length = uint64(static_cast<const uint8*>(end) - (m_pData + m_offset));
        out = zadStr(reinterpret_cast<const char*>(m_pData + m_offset));
        m_offset += length + 1;
        return true;
    }

private:
    const uint8* m_pData;
    uint64 m_size;
    uint64 m_offset = 0;
};

} // namespace

// The layout is two skipped bytes, the texture name, then three tables, each led by a signed
// 16-bit count. On failure out may already hold the parts read so far.
bool OffFile_Read(const uint8* data, uint64 size, zadOffFile& out, zadStr& error)
{
    SpriteToolReader in(data, size);
    int16 count = 0;
    if (!in.Skip(2) || !in.String(out.texture)) {
        error = "the texture name is cut off";
        return false;
    }
    // All records are checked for room at once, which is why the reads in the loop below ignore
    // their results. A negative count is refused before the conversion to uint64 could make it
    // huge.
    if (!in.S16(count) || count < 0 || !in.Has(uint64(count) * kSpriteFrameBytes)) {
        error = zadStr::Format("%i frames run past the data", int(count));
        return false;
    }
    out.frames.Clear();
    for (int16 i = 0; i < count; ++i) {
        zadOffFrame frame;
        in.Skip(4);
        in.F32(frame.u);
        in.F32(frame.v);
        in.Skip(8);
        in.S16(frame.width);
        in.S16(frame.height);
        out.frames.Push(frame);
    }
    // This table is not kept; it is stepped over to reach the placements.
    if (!in.S16(count) || count < 0 || !in.Skip(uint64(count) * 4)) {
        error = zadStr::Format("a table of %i records runs past the data", int(count));
        return false;
    }
    if (!in.S16(count) || count < 0 || !in.Has(uint64(count) * 6)) {
        error = zadStr::Format("%i placements run past the data", int(count));
        return false;
    }
    out.placements.Clear();
    for (int16 i = 0; i < count; ++i) {
        int16 third = 0;
        in.Skip(4);
        in.S16(third);
        // Only the low byte of the stored index is kept, so 258 becomes frame 2.
        out.placements.Push(uint8(uint16(third) & 0xFF));
    }
    return true;
}

bool OffFile_TexturePath(const zadStr& texture, zadStr& out)
{
    const char* name = texture.c_str();
    // Besides leading slashes this refuses a drive prefix such as "c:" and ".." anywhere in the
    // name, even inside a file name.
    if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\' ||
        (std::strlen(name) > 1 && name[1] == ':') || std::strstr(name, "..") != nullptr) {
        return false;
    }
    zadStr file(texture);
    // "walls/brick.tga" becomes "working/textures/walls/brick.BMP"; a name without a dot just
    // gains the extension.
    const int dot = file.LastIndexOf('.');
    if (dot >= 0) {
        file.Truncate(uint(dot));
    }
    out = zadStr("working/textures/") + file + ".BMP";
    return true;
}

void Sprite_AlphaFromBrightness(zadImage& texture)
{
    if (texture.m_bAlpha == 0 || texture.m_pData == nullptr) {
        return;
    }
    const uint64 pixels = uint64(texture.m_width) * uint64(texture.m_height);
    for (uint64 i = 0; i < pixels; ++i) {
        uint8* p = texture.m_pData + i * 4;
        float hue = 0.0f, saturation = 0.0f, value = 0.0f;
        Color_RGBToHSV(p, &hue, &saturation, &value);
        const float alpha = 255.0f * value;
        // The fraction is dropped, so a value of 0.5 gives 127.5 and is stored as 127. The clamp
        // keeps the conversion to a byte within range.
        p[3] = uint8(alpha < 0.0f ? 0.0f : (alpha > 255.0f ? 255.0f : alpha));
    }
}

// Works in three passes: mark the usable frames, find the largest placed one, then give each
// usable placement a cell of that size. A frame placed twice takes two cells.
void Sprite_PackSheet(const char* path, const zadOffFile& off, const zadImage& texture, zadImage& sheet, zadStr& list)
{
    // A frame is usable when it has a size and lies inside the texture's storage.
    zadArray<uint8> usable;
    for (uint32 f = 0; f < off.frames.Length(); ++f) {
        const zadOffFrame& frame = off.frames[f];
        // The fractions are checked before they are turned into pixel positions, because
        // converting NaN or a huge float to an integer is undefined.
        bool ok = frame.width > 0 && frame.height > 0 && std::isfinite(frame.u) && std::isfinite(frame.v) &&
                  frame.u >= 0.0f && frame.v >= 0.0f && frame.u <= 1.0f && frame.v <= 1.0f;
        if (ok) {
            const int32 x0 = int32(float(texture.m_width) * frame.u);
            const int32 y0 = int32(float(texture.m_height) * frame.v);
            // With a texture 256 wide and u at 0.75 the frame starts at column 192, so a width of
            // 64 just fits and 65 does not.
            ok = int64(x0) + frame.width <= texture.m_width && int64(y0) + frame.height <= texture.m_height;
        }
        usable.Push(ok ? 1 : 0);
    }
    // Only placed, usable frames count, so a large frame that no placement names does not enlarge
    // the cells. If there are none both stay 0, and the loop below skips every placement before
    // asking for a cell.
    int32 maxWidth = 0;
    int32 maxHeight = 0;
    for (uint32 p = 0; p < off.placements.Length(); ++p) {
        const uint32 f = off.placements[p];
        if (f < off.frames.Length() && usable[f] != 0) {
            maxWidth = off.frames[f].width > maxWidth ? off.frames[f].width : maxWidth;
            maxHeight = off.frames[f].height > maxHeight ? off.frames[f].height : maxHeight;
        }
    }
    // Counts the sprites written, not the placements, so skipped ones leave no gap in the numbers.
    int32 number = 0;
    for (uint32 p = 0; p < off.placements.Length(); ++p) {
        const uint32 f = off.placements[p];
        if (f >= off.frames.Length()) {
            zadPlatform::cApp->Warning("off2sprite: %s: placement %u names frame %u of %u; skipped\n", path, p, f,
                                       off.frames.Length());
            continue;
        }
        if (usable[f] == 0) {
            zadPlatform::cApp->Warning("off2sprite: %s: frame %u has no size or lies outside the texture; skipped\n",
                                       path, f);
            continue;
        }
        const zadOffFrame& frame = off.frames[f];
        const int32 x0 = int32(float(texture.m_width) * frame.u);
        const int32 y0 = int32(float(texture.m_height) * frame.v);
        int32 x = 0;
        int32 y = 0;
        if (!sheet.AllocateRect(maxWidth, maxHeight, x, y)) {
            continue; // the sheet is full
        }
        // Narrower frames are shifted right by four pixels times the size ratio: in a 64-wide cell
        // a 32-wide frame moves by 8. A 4-wide frame would move by 64 and is held to the 60
        // columns that are left.
        int32 dx = frame.width < maxWidth ? int32(4.0f * float(maxWidth) / float(frame.width)) : 0;
        int32 dy = frame.height < maxHeight ? int32(4.0f * float(maxHeight) / float(frame.height)) : 0;
        // A very narrow frame would be moved out of its cell (and past the sheet): it stays in.
        dx = dx > maxWidth - frame.width ? maxWidth - frame.width : dx;
        dy = dy > maxHeight - frame.height ? maxHeight - frame.height : dy;
        sheet.CopyRect(texture, x + dx, y + dy, x0, y0, frame.width, frame.height);
        list += zadStr::Format("sprite %i %i %i %i %i\n", number, x, y, int(frame.width), int(frame.height));
        ++number;
    }
}

namespace {

// The sheet as PNG bytes in memory.
bool Sprite_EncodePNG(zadImage& sheet, zadArray<uint8>& out)
{
    char* buffer = nullptr;
    size_t length = 0;
    FILE* memory = open_memstream(&buffer, &length);
    if (memory == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // WritePNG releases the write structure.
    bool ok = png != nullptr && sheet.WritePNG(memory, png);
    // The buffer and length of a memory stream are final only once it is closed, so this comes
    // before they are read. The close stands first in the expression so that it also runs after a
    // failed encode.
    ok = std::fclose(memory) == 0 && ok;
    if (ok) {
        out.Resize(uint32(length));
        for (size_t i = 0; i < length; ++i) {
            out.Push(uint8(buffer[i]));
        }
    }
    std::free(buffer);
    return ok && length > 0;
}

// Writes the bytes as the file name in the working directory through the platform's file
// service: they go to a temporary file that replaces the old one only when every byte reached
// the disk. False, with a warning, when it could not be created, written or put in the old
// file's place.
bool Sprite_WriteWhole(const zadStr& name, const void* bytes, uint64 size)
{
    if (!zadPlatform::cFile->WriteWholeFile(name.c_str(), bytes, size)) {
        zadPlatform::cApp->Warning("off2sprite: could not write %s\n", name.c_str());
        return false;
    }
    return true;
}

} // namespace

bool Tools_ConvertOffFile(const char* path)
{
    void* data = nullptr;
    const int64 size = zad::cPakFile->ReadFile(path, &data, &zadTaggedMemory::FileHeap, kPakFileMaxData);
    if (size < 0 || data == nullptr) {
        return false;
    }
    zadOffFile off;
    zadStr error;
    const bool read = OffFile_Read(static_cast<const uint8*>(data), uint64(size), off, error);
    // Released before the result is examined, so a damaged file frees its data too.
    ZAD_FREE(data);
    if (!read) {
        zadPlatform::cApp->Warning("off2sprite: %s is damaged: %s\n", path, error.c_str());
        return false;
    }
    zadStr texturePath;
    if (!OffFile_TexturePath(off.texture, texturePath)) {
        zadPlatform::cApp->Warning("off2sprite: %s names the texture \"%s\", which is outside the texture folder\n",
                                   path, off.texture.c_str());
        return false;
    }
    zadImage texture;
    texture.LoadFromFile(texturePath.c_str());
    if (texture.m_pData == nullptr || texture.m_bAlpha == 0) {
        return false;
    }
    zadImage sheet(kSpriteSheetSize, kSpriteSheetSize);
    const zadStr base = Tools_BaseName(path);
    // The list refers to the picture under "sprites/", while the picture itself is written below
    // as the base name plus ".png".
    zadStr list = zadStr::Format("texture \"sprites/%s.png\"\n", base.c_str());
    Sprite_AlphaFromBrightness(texture);
    Sprite_PackSheet(path, off, texture, sheet, list);

    // The list, then the picture: each replaces its file only when written whole, so a failed
    // write leaves no truncated file. A list that cannot be written skips the picture.
    if (!Sprite_WriteWhole(base + "_sprite.txt", list.c_str(), list.Length())) {
        return false;
    }
    const zadStr pngName = base + ".png";
    zadArray<uint8> png;
    if (!Sprite_EncodePNG(sheet, png)) {
        zadPlatform::cApp->Warning("off2sprite: could not encode %s\n", pngName.c_str());
        return false;
    }
    return Sprite_WriteWhole(pngName, png.Data(), png.Length());
}

void Tools_Off2Sprite()
{
    zadArray<zadStr> names;
    zad::cPakFile->GetDirectoryFiles(names, "working/Offsets/");
    for (uint32 i = 0; i < names.Length(); ++i) {
        const char* name = names[i].c_str();
        // The match is by substring anywhere in the path and covers only these two spellings;
        // ".Off" is passed over.
        if (std::strstr(name, ".OFF") != nullptr || std::strstr(name, ".off") != nullptr) {
            Tools_ConvertOffFile(name);
        }
    }
}
