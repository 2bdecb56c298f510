// Decodes a PNG or JPEG with an independent decoder, the system Python's PIL (Debian package
// python3-pil): format, mode, sizes and the pixels row after row from the top of the picture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace zadTest {

struct DecodedImage {
    std::string format; // "PNG", "JPEG"
    std::string mode;   // "RGBA", "RGB"
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// The system Python, which carries the distribution's PIL (a python3 earlier on PATH may not).
constexpr const char* kSystemPython = "/usr/bin/python3";

// Decodes file with the help of the scratch folder work (a script and its output go there).
inline DecodedImage DecodeImage(const std::filesystem::path& file, const std::filesystem::path& work)
{
    static const char* const kScript = R"(import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
with open(sys.argv[2], 'wb') as out:
    out.write(('%s %s %d %d\n' % (im.format, im.mode, im.width, im.height)).encode())
    out.write(im.tobytes())
)";
    DecodedImage result;
    const std::filesystem::path script = work / "decodeImage.py";
    const std::filesystem::path out = work / "decodedImage.bin";
    std::ofstream(script) << kScript;
    const std::string command =
        std::string(kSystemPython) + " '" + script.string() + "' '" + file.string() + "' '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto newline = std::find(bytes.begin(), bytes.end(), uint8_t('\n'));
    if (newline == bytes.end()) {
        ADD_FAILURE() << "no decoder output for " << file;
        return result;
    }
    std::istringstream header(std::string(bytes.begin(), newline));
    header >> result.format >> result.mode >> result.width >> result.height;
    result.pixels.assign(newline + 1, bytes.end());
    return result;
}

} // namespace zadTest
