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

// Decodes the files in one run of the decoder (its start costs more than decoding a small
// picture), with the help of the scratch folder work (a script and its output go there). A file
// that cannot be decoded gives an empty picture and a test failure.
inline std::vector<DecodedImage> DecodeImages(const std::vector<std::filesystem::path>& files,
                                              const std::filesystem::path& work)
{
    static const char* const kScript = R"(import sys
from PIL import Image
for i, name in enumerate(sys.argv[2:]):
    im = Image.open(name)
    im.load()
    with open('%s/decodedImage%d.bin' % (sys.argv[1], i), 'wb') as out:
        out.write(('%s %s %d %d\n' % (im.format, im.mode, im.width, im.height)).encode())
        out.write(im.tobytes())
)";
    std::vector<DecodedImage> results(files.size());
    if (files.empty()) {
        return results;
    }
    const std::filesystem::path script = work / "decodeImage.py";
    std::ofstream(script) << kScript;
    std::string command = std::string(kSystemPython) + " '" + script.string() + "' '" + work.string() + "'";
    for (size_t i = 0; i < files.size(); ++i) {
        std::filesystem::remove(work / ("decodedImage" + std::to_string(i) + ".bin"));
        command += " '" + files[i].string() + "'";
    }
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    for (size_t i = 0; i < files.size(); ++i) {
        // One read of the whole file: a picture is megabytes, and a test build reads byte by byte
        // slowly.
        std::ifstream in(work / ("decodedImage" + std::to_string(i) + ".bin"), std::ios::binary | std::ios::ate);
        std::vector<uint8_t> bytes(in ? size_t(std::max<std::streamoff>(in.tellg(), 0)) : 0);
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
        bytes.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
        const auto newline = std::find(bytes.begin(), bytes.end(), uint8_t('\n'));
        if (newline == bytes.end()) {
            ADD_FAILURE() << "no decoder output for " << files[i];
            continue;
        }
        std::istringstream header(std::string(bytes.begin(), newline));
        header >> results[i].format >> results[i].mode >> results[i].width >> results[i].height;
        results[i].pixels.assign(newline + 1, bytes.end());
    }
    return results;
}

// Decodes file with the help of the scratch folder work.
inline DecodedImage DecodeImage(const std::filesystem::path& file, const std::filesystem::path& work)
{
    return DecodeImages({file}, work).front();
}

} // namespace zadTest
