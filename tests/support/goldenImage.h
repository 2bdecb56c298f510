// Golden pictures: a window's RGBA pixels compared with a PNG of the project's own, within a
// tolerance. Pixels are handed over top row first (flip a bottom-up read-back with FlipRows; the
// writing of PNG files is support/pngWrite.h's).
//
// CompareWithGolden(name, pixels, width, height) reads ZAD_TEST_DATA_DIR/golden/<name>.png; it
// writes the picture it got to <temporary folder>/<name>.actual.png (or <actualName>.png) so a
// failure can be looked at, and, when the environment variable ZAD_UPDATE_GOLDEN is set, writes the golden itself
// instead of comparing (for making or renewing a golden; look at it before committing it).
#pragma once

#include "support/pngWrite.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace zadTest {

inline bool ReadRGBAPng(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    pixels.assign(PNG_IMAGE_SIZE(image), 0);
    width = int(image.width);
    height = int(image.height);
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// A pixel differs when any channel is off by more than channelTolerance (the colour channels
// alone with colourOnly); the picture matches while at most maxDifferentFraction of its pixels
// differ.
inline testing::AssertionResult CompareWithGolden(const std::string& name, const std::vector<uint8_t>& pixels,
                                                  int width, int height, int channelTolerance = 24,
                                                  double maxDifferentFraction = 0.002,
                                                  const std::string& actualName = std::string(),
                                                  bool colourOnly = false)
{
    namespace fs = std::filesystem;
    const fs::path golden = fs::path(ZAD_TEST_DATA_DIR) / "golden" / (name + ".png");
    const fs::path actual = fs::temp_directory_path() / ((actualName.empty() ? name + ".actual" : actualName) + ".png");
    WriteRGBAPng(actual.string(), pixels, width, height);
    if (std::getenv("ZAD_UPDATE_GOLDEN") != nullptr) {
        fs::create_directories(golden.parent_path());
        if (!WriteRGBAPng(golden.string(), pixels, width, height)) {
            return testing::AssertionFailure() << "could not write " << golden;
        }
        return testing::AssertionSuccess();
    }
    std::vector<uint8_t> expected;
    int w = 0, h = 0;
    if (!ReadRGBAPng(golden.string(), expected, w, h)) {
        return testing::AssertionFailure() << "no golden picture " << golden << " (the picture is in " << actual << ")";
    }
    if (w != width || h != height) {
        return testing::AssertionFailure()
               << "the golden is " << w << "x" << h << ", the picture " << width << "x" << height;
    }
    size_t different = 0;
    const size_t channels = colourOnly ? 3 : 4;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        for (size_t c = 0; c < channels; ++c) {
            if (std::abs(int(pixels[i + c]) - int(expected[i + c])) > channelTolerance) {
                ++different;
                break;
            }
        }
    }
    const size_t allowed = size_t(maxDifferentFraction * double(width) * double(height));
    if (different > allowed) {
        return testing::AssertionFailure() << different << " pixels differ from " << golden << " (at most " << allowed
                                           << " may); the picture is in " << actual;
    }
    return testing::AssertionSuccess();
}

} // namespace zadTest
