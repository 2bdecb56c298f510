/*
 * Reads a RIFF/WAVE image by searching its 32-bit words for four tags, then refuses any format
 * that the rest of the reader does not handle. Snd_ReadWave searches for each tag from the start
 * of the image, so the order of the chunks does not matter. Stated sizes are checked against the
 * image before the format is read or the samples are handed out. The result points into the
 * caller's image and copies nothing, so the image must outlive it.
 */
#include "audio/waveFile.h"

#include <cstdio>
#include <cstring>

namespace {

// Packs the first character into the lowest byte, the order in which Word reads the image: "RIFF"
// becomes 0x46464952.
constexpr uint32 Tag(const char (&text)[5])
{
    return uint32(uint8(text[0])) | (uint32(uint8(text[1])) << 8) | (uint32(uint8(text[2])) << 16) |
           (uint32(uint8(text[3])) << 24);
}

uint32 Word(const uint8* image, int64 index)
{
    const uint8* p = image + index * 4;
    return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
}

uint16 Half(const uint8* p)
{
    return uint16(uint32(p[0]) | (uint32(p[1]) << 8));
}

struct Chunk {
    int64 body = 0;  // byte offset of the body
    uint32 size = 0; // the size the file states
};

// The first word equal to tag among the words the RIFF size covers, within the image; the word
// after it (the chunk's size) must be inside the image too.
bool FindChunk(const uint8* image, int64 size, uint32 tag, Chunk& out)
{
    const int64 words = size / 4;
    // The RIFF size leaves out its own 8 bytes of tag and size: a stated 36 covers 44 bytes, or 11
    // words. The 64-bit sum keeps a stated 0xFFFFFFFF from wrapping to a small count.
    const int64 stated = (int64(Word(image, 1)) + 8) / 4;
    const int64 count = stated < words ? stated : words;
    for (int64 i = 0; i < count; ++i) {
        if (Word(image, i) == tag) {
            if (i + 1 >= words) {
                return false;
            }
            out.size = Word(image, i + 1);
            out.body = (i + 2) * 4;
            return true;
        }
    }
    return false;
}

} // namespace

bool Snd_ReadWave(const void* imageBytes, int64 size, zadWaveInfo& out, char (&reason)[kWaveReasonLength])
{
    // A refusal after the format was read leaves the format fields filled, but data stays null and
    // dataSize 0.
    out = zadWaveInfo();
    reason[0] = '\0';
    const uint8* image = static_cast<const uint8*>(imageBytes);
    if (image == nullptr || size < 12) {
        std::snprintf(reason, sizeof(reason), "file too short (%lld bytes)",
                      static_cast<long long>(size < 0 ? 0 : size));
        return false;
    }
    Chunk riff, wave, fmt, data;
    if (!FindChunk(image, size, Tag("RIFF"), riff)) {
        std::snprintf(reason, sizeof(reason), "RIFF header not found");
        return false;
    }
    if (!FindChunk(image, size, Tag("WAVE"), wave)) {
        std::snprintf(reason, sizeof(reason), "WAVE header not found");
        return false;
    }
    if (!FindChunk(image, size, Tag("fmt "), fmt)) {
        std::snprintf(reason, sizeof(reason), "fmt header not found");
        return false;
    }
    if (!FindChunk(image, size, Tag("data"), data)) {
        std::snprintf(reason, sizeof(reason), "data header not found");
        return false;
    }
    if (fmt.size < 16 || fmt.body + 16 > size) {
        std::snprintf(reason, sizeof(reason), "fmt chunk shorter than 16 bytes");
        return false;
    }
    // The body never starts past the end of the image, so the subtraction can't go negative. The
    // second limit keeps the size within the int32 dataSize.
    if (int64(data.size) > size - data.body || data.size > 0x7FFFFFFFu) {
        std::snprintf(reason, sizeof(reason), "data chunk of %u bytes is longer than the file", data.size);
        return false;
    }
    const uint8* f = image + fmt.body;
    out.formatTag = Half(f);
    out.channels = Half(f + 2);
    out.sampleRate = uint32(Half(f + 4)) | (uint32(Half(f + 6)) << 16);
    out.byteRate = uint32(Half(f + 8)) | (uint32(Half(f + 10)) << 16);
    out.blockAlign = Half(f + 12);
    out.bitsPerSample = Half(f + 14);
    if (out.formatTag != 1) {
        std::snprintf(reason, sizeof(reason), "format tag %u is not PCM", unsigned(out.formatTag));
        return false;
    }
    if (out.channels != 1 && out.channels != 2) {
        std::snprintf(reason, sizeof(reason), "Unsupported number of channels - %i", int(out.channels));
        return false;
    }
    if (out.bitsPerSample != 8 && out.bitsPerSample != 16) {
        std::snprintf(reason, sizeof(reason), "Unknown bits format - %i", int(out.bitsPerSample));
        return false;
    }
    if (out.sampleRate == 0) {
        std::snprintf(reason, sizeof(reason), "sample rate 0");
        return false;
    }
    // The checks above leave 1, 2 or 4 bytes here, never a zero divisor. With 16-bit stereo, 4
    // bytes a frame, 10 data bytes are cut to 8.
    const int64 frame = int64(out.channels) * out.bitsPerSample / 8;
    out.data = image + data.body;
    out.dataSize = int32(int64(data.size) - int64(data.size) % frame);
    return true;
}
