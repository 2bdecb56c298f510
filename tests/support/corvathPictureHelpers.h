// Measures of the pictures the app tests take of the game's window and of its screenshots
// (support/corvathRun.h): the window captured as a picture, its pixels as RGB, the share of a box
// whose pixels have a colour, the brightness of a picture and the pixels that changed between two.
#pragma once

#include "support/corvathRun.h"
#include "support/decodedImage.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// What the X server shows of a window, as a picture (ImageMagick's import), decoded.
inline zadTest::DecodedImage CaptureWindow(const std::string& window, const fs::path& scratch, const std::string& name)
{
    const fs::path picture = scratch / (name + ".png");
    // Written as 8-bit RGB whatever the few colours shown would allow.
    const pid_t pid =
        Spawn({"import", "-window", window, "PNG24:" + picture.string()}, {{"DISPLAY", sDisplay}}, {}, {}, {});
    if (pid < 0 || !WaitFor(pid, 20s).exited || !fs::exists(picture)) {
        return zadTest::DecodedImage{};
    }
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(picture, std::string(keep) + "." + name + ".png", fs::copy_options::overwrite_existing);
    }
    return zadTest::DecodeImage(picture, scratch);
}

// Every pixel of a decoded picture as RGB, or empty when it is not an 8-bit RGB(A) picture.
inline std::vector<uint8_t> RGBPixels(const zadTest::DecodedImage& picture)
{
    const size_t channels = picture.mode == "RGBA" ? 4 : 3;
    const size_t count = size_t(picture.width) * size_t(picture.height);
    if ((picture.mode != "RGB" && picture.mode != "RGBA") || picture.pixels.size() < count * channels) {
        return {};
    }
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < count; ++i) {
        rgb.insert(rgb.end(), &picture.pixels[i * channels], &picture.pixels[i * channels + 3]);
    }
    return rgb;
}

// The share of the pixels of a box (x0 <= x < x1, y0 <= y < y1) of a screenshot for which pick
// answers true; pick gets the red, green and blue of a pixel.
template <typename Pick>
inline double ShareOfPixels(const zadTest::DecodedImage& picture, int x0, int y0, int x1, int y1, Pick pick)
{
    const size_t channels = picture.mode == "RGBA" ? 4 : 3;
    int hits = 0;
    int all = 0;
    for (int y = y0; y < y1 && y < picture.height; ++y) {
        for (int x = x0; x < x1 && x < picture.width; ++x) {
            const uint8_t* c = &picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * channels];
            hits += pick(int(c[0]), int(c[1]), int(c[2])) ? 1 : 0;
            ++all;
        }
    }
    return all > 0 ? double(hits) / double(all) : 0.0;
}

// The full shield bar's blue.
inline bool ShieldBlue(int r, int g, int b)
{
    return b > 200 && b > r + 100 && g > 64 && g < 192;
}

// The mean brightness (0-255) of a screenshot's rows from fromRow to the bottom, leaving out the
// columns from skipFrom up to skipTo (none by default).
inline double MeanBrightness(const zadTest::DecodedImage& picture, int fromRow = 0, int skipFrom = 0, int skipTo = 0)
{
    const size_t channels = picture.mode == "RGBA" ? 4 : 3;
    double sum = 0.0;
    size_t count = 0;
    for (int y = std::clamp(fromRow, 0, picture.height); y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (x >= skipFrom && x < skipTo) {
                continue;
            }
            const size_t i = size_t(y) * size_t(picture.width) + size_t(x);
            sum +=
                (picture.pixels[i * channels] + picture.pixels[i * channels + 1] + picture.pixels[i * channels + 2]) /
                3.0;
            ++count;
        }
    }
    return count > 0 ? sum / double(count) : 0.0;
}

// The pixels of the box (x0 <= x < x1, y0 <= y < y1, clipped to both pictures) where some colour
// channel of the two pictures differs by more than tolerance; *compared gets the box's pixel count.
inline int ChangedPixels(const zadTest::DecodedImage& a, const zadTest::DecodedImage& b, int tolerance, int x0 = 0,
                         int y0 = 0, int x1 = 1 << 30, int y1 = 1 << 30, int* compared = nullptr)
{
    const size_t ca = a.mode == "RGBA" ? 4 : 3;
    const size_t cb = b.mode == "RGBA" ? 4 : 3;
    int changed = 0, all = 0;
    for (int y = y0; y < y1 && y < a.height && y < b.height; ++y) {
        for (int x = x0; x < x1 && x < a.width && x < b.width; ++x) {
            const uint8_t* p = &a.pixels[(size_t(y) * size_t(a.width) + size_t(x)) * ca];
            const uint8_t* q = &b.pixels[(size_t(y) * size_t(b.width) + size_t(x)) * cb];
            bool differs = false;
            for (int c = 0; c < 3; ++c) {
                differs = differs || std::abs(int(p[c]) - int(q[c])) > tolerance;
            }
            changed += differs ? 1 : 0;
            ++all;
        }
    }
    if (compared != nullptr) {
        *compared = all;
    }
    return changed;
}

// Pixels of the rectangle whose colour is near (r, g, b) (each channel within 60).
inline int FrontEndCount(const zadTest::DecodedImage& picture, int x0, int y0, int x1, int y1, int r, int g, int b)
{
    const std::vector<uint8_t> p = RGBPixels(picture);
    int count = 0;
    for (int y = y0; y < y1 && !p.empty() && y < picture.height; ++y) {
        for (int x = x0; x < x1 && x < picture.width; ++x) {
            const size_t i = (size_t(y) * size_t(picture.width) + size_t(x)) * 3;
            if (std::abs(int(p[i]) - r) < 60 && std::abs(int(p[i + 1]) - g) < 60 && std::abs(int(p[i + 2]) - b) < 60) {
                ++count;
            }
        }
    }
    return count;
}
