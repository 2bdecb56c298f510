// The text form of sprite offset files.
#include "tools/offText.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// Low byte first: 300 is stored as 44, then 1.
void OffText_Put16(zadArray<uint8>& out, int32 value)
{
    out.Push(uint8(value & 0xFF));
    out.Push(uint8((value >> 8) & 0xFF));
}

// Copies the float's bytes in the machine's own order, unlike OffText_Put16, which fixes the order
// itself.
void OffText_PutF(zadArray<uint8>& out, float value)
{
    uint8 bytes[4];
    std::memcpy(bytes, &value, 4);
    for (uint8 b : bytes) {
        out.Push(b);
    }
}

// A number of the C locale's form; false when the word is not one whole number.
bool OffText_Number(const std::string& word, double& out)
{
    std::istringstream in(word);
    in.imbue(std::locale::classic());
    in >> out;
    // Reaching the end is required as well, so "12" passes while "12x" stops at the x and is
    // refused.
    return !in.fail() && in.eof();
}

} // namespace

// Parses and checks the whole text before touching out, so a refused text leaves the caller's
// bytes as they were. Null text is treated as empty and fails for want of a texture.
bool OffText_Write(const char* text, zadArray<uint8>& out, zadStr& error)
{
    struct Frame {
        float u, v;
        int32 width, height;
    };
    std::string texture;
    std::string frames;
    int32 frameCount = 0;
    zadArray<int32> placements;
    std::istringstream lines(text != nullptr ? text : "");
    std::string line;
    zadArray<Frame> list;
    for (int32 number = 1; std::getline(lines, line); ++number) {
        const size_t hash = line.find('#');
        // The cut comes before the split into words, so a '#' ends the entry even inside a texture
        // name.
        if (hash != std::string::npos) {
            line.resize(hash);
        }
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) {
            continue;
        }
        std::string w[5];
        int32 n = 0;
        // One word more than the longest entry takes is read, so "frame" with five values gives n
        // = 5 and is refused instead of losing the last.
        while (n < 5 && (words >> w[n])) {
            ++n;
        }
        double v[4] = {};
        if (key == "texture" && n == 1) {
            texture = w[0];
        } else if (key == "frame" && n == 4 && OffText_Number(w[0], v[0]) && OffText_Number(w[1], v[1]) &&
                   OffText_Number(w[2], v[2]) && OffText_Number(w[3], v[3]) && v[2] >= 1 && v[3] >= 1 &&
                   v[2] <= 32767 && v[3] <= 32767) {
            // Width and height are cut to whole numbers: 1.5 is stored as 1. The limit of 32767
            // keeps them positive as signed 16-bit values.
            list.Push(Frame{float(v[0]), float(v[1]), int32(v[2]), int32(v[3])});
        } else if (key == "place" && n == 1 && OffText_Number(w[0], v[0]) && v[0] >= 0 && v[0] <= 255) {
            placements.Push(int32(v[0]));
        } else {
            error = zadStr::Format("line %i: \"%s\" is not an entry", int(number), line.c_str());
            return false;
        }
    }
    frameCount = int32(list.Length());
    if (texture.empty() || frameCount == 0 || frameCount > 32767 || placements.Length() > 32767) {
        error = "a texture and one to 32767 frames are needed";
        return false;
    }
    // Checked once all lines are read, so a "place" may stand above its frame. With two frames, 0
    // and 1 pass and 2 is refused.
    for (uint32 i = 0; i < placements.Length(); ++i) {
        if (placements[i] >= frameCount) {
            error = zadStr::Format("placement %u names frame %i of %i", i, int(placements[i]), int(frameCount));
            return false;
        }
    }
    out.Clear();
    OffText_Put16(out, 0);
    for (char c : texture) {
        out.Push(uint8(c));
    }
    out.Push(0);
    OffText_Put16(out, frameCount);
    // Each frame takes 24 bytes: 4 zero, 8 for u and v, 8 zero, 4 for the size.
    for (uint32 i = 0; i < list.Length(); ++i) {
        for (int k = 0; k < 4; ++k) {
            out.Push(0);
        }
        OffText_PutF(out, list[i].u);
        OffText_PutF(out, list[i].v);
        for (int k = 0; k < 8; ++k) {
            out.Push(0);
        }
        OffText_Put16(out, list[i].width);
        OffText_Put16(out, list[i].height);
    }
    OffText_Put16(out, 0);
    OffText_Put16(out, int32(placements.Length()));
    // Six bytes per placement, the frame number last. Texture "a" with one frame and one placement
    // makes 40 bytes in all.
    for (uint32 i = 0; i < placements.Length(); ++i) {
        OffText_Put16(out, 0);
        OffText_Put16(out, 0);
        OffText_Put16(out, placements[i]);
    }
    return true;
}
