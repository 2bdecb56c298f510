// Measures of the pictures the app tests take of the game's window and of its screenshots
// (support/corvathRun.h): the window captured as a picture, its pixels as RGB, the share of a box
// whose pixels have a colour, the brightness of a picture, the pixels that changed between two, and
// whether pictures of a fade-in follow the game's tics.
#pragma once

#include "support/corvathRun.h"
#include "support/decodedImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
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

// The HUD's green (its labels and names, the nitro fill).
inline bool HudGreen(int r, int g, int b)
{
    return g > 200 && g > r + 100 && g > b + 100;
}

// The HUD of HUD style 0 in a 640 x 480 screenshot: the fills of the full shield bar (blue) and
// hull bar (red) at the bottom of the screen, with their labels in green, and below them the
// nitro bar (green) half full with the standard bike's start nitro of 50.
inline void ExpectBarsInStyleZero(const zadTest::DecodedImage& picture)
{
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 480);
    auto blue = ShieldBlue;
    auto red = [](int r, int g, int b) { return r > 200 && r > g + 100 && r > b + 100; };
    auto green = HudGreen;
    EXPECT_GT(ShareOfPixels(picture, 124, 424, 244, 428, blue), 0.9) << "shield bar";
    EXPECT_GT(ShareOfPixels(picture, 396, 424, 516, 428, red), 0.9) << "hull bar";
    // The labels in green beside the bars.
    EXPECT_GT(ShareOfPixels(picture, 252, 416, 320, 430, green), 0.02) << "$SHIELD";
    EXPECT_GT(ShareOfPixels(picture, 300, 416, 388, 430, green), 0.02) << "$HULL";
    // The nitro fill: the right half of the bar at x 262-386 (it empties from the left).
    EXPECT_GT(ShareOfPixels(picture, 328, 455, 382, 461, green), 0.9) << "nitro bar";
    EXPECT_LT(ShareOfPixels(picture, 266, 455, 320, 461, green), 0.1) << "nitro bar, its empty half";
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

// The mean absolute change of the colour channels between two pictures over the box (x0 <= x < x1,
// y0 <= y < y1), from 0 to 255; -1 when the pictures are not both 8-bit RGB(A) of one size or the
// box holds none of their pixels.
inline double MeanChange(const zadTest::DecodedImage& a, const zadTest::DecodedImage& b, int x0, int y0, int x1, int y1)
{
    if (a.width <= 0 || a.width != b.width || a.height != b.height) {
        return -1.0;
    }
    const std::vector<uint8_t> pa = RGBPixels(a);
    const std::vector<uint8_t> pb = RGBPixels(b);
    if (pa.empty() || pb.empty()) {
        return -1.0;
    }
    double sum = 0.0;
    size_t count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, a.height); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, a.width); ++x) {
            const size_t at = (size_t(y) * size_t(a.width) + size_t(x)) * 3;
            for (size_t c = 0; c < 3; ++c) {
                sum += std::abs(int(pa[at + c]) - int(pb[at + c]));
            }
            ++count;
        }
    }
    return count > 0 ? sum / (3.0 * double(count)) : -1.0;
}

// A 640 x 480 picture's share of near-black pixels in a box.
inline double CockpitDarkShare(const zadTest::DecodedImage& shot, int x0, int y0, int x1, int y1)
{
    return ShareOfPixels(shot, x0, y0, x1, y1, [](int r, int g, int b) { return r + g + b < 24; });
}

// Pixels that differ by more than 48 in some channel between two pictures of one size.
inline int CockpitDifference(const zadTest::DecodedImage& a, const zadTest::DecodedImage& b)
{
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) {
        return -1;
    }
    return ChangedPixels(a, b, 48);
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

// A level's fade-in from black in single player: black for its first 5 tics, then clear in 60.
constexpr int kFadeHoldTics = 5;
constexpr int kFadeTics = 60;

// A picture of a fade-in from black: its measured brightness and the game tics its frame may show
// (SavedShot's first to last).
struct FadePicture {
    std::string name;
    double brightness = 0.0;
    long first = 0;
    long last = 0;
};

// Whether pictures of a fade-in follow the game's time: black for holdTics tics from the fade's
// start, then brighter by clear / fadeTics a tic until clear. The tic the fade started at is not
// known beforehand: each picture part of the way (between a tenth and nine tenths of clear) says
// by its brightness and its tics when it must have started, and they must all agree; then every
// picture lies within the brightness its tics allow, give or take slack (what else changes in the
// picture). At least partWay pictures must be part of the way and one still dark (below a tenth).
// So the verdict is the same however many pictures a fast or a slow machine took, and when.
inline testing::AssertionResult FollowsTheFade(const std::vector<FadePicture>& pictures, double clear, int holdTics,
                                               int fadeTics, double slack, size_t partWay)
{
    std::ostringstream table;
    table.setf(std::ios::fixed);
    table.precision(1);
    for (const FadePicture& p : pictures) {
        table << "\n  " << p.name << ": brightness " << p.brightness << " at tics " << p.first << " to " << p.last;
    }
    table << "\n  (clear " << clear << ", slack " << slack << ")";
    if (clear <= 0.0) {
        return testing::AssertionFailure() << "no clear picture:" << table.str();
    }
    // The fade's start as the pictures part of the way bound it, in tics.
    const double slackTics = double(fadeTics) * slack / clear;
    double startFrom = -1e18, startTo = 1e18;
    size_t along = 0;
    bool dark = false;
    for (const FadePicture& p : pictures) {
        dark = dark || p.brightness < 0.1 * clear;
        if (p.brightness <= 0.1 * clear || p.brightness >= 0.9 * clear) {
            continue;
        }
        ++along;
        const double into = double(holdTics) + double(fadeTics) * p.brightness / clear;
        startFrom = std::max(startFrom, double(p.first) - into - slackTics);
        startTo = std::min(startTo, double(p.last) - into + slackTics);
    }
    if (!dark) {
        return testing::AssertionFailure() << "no dark picture as the fade began:" << table.str();
    }
    if (along < partWay) {
        return testing::AssertionFailure() << along << " pictures part of the way through the fade, " << partWay
                                           << " wanted:" << table.str();
    }
    if (startFrom > startTo) {
        return testing::AssertionFailure() << "the pictures part of the way do not brighten by 1/" << fadeTics
                                           << " a tic of the game's time:" << table.str();
    }
    for (const FadePicture& p : pictures) {
        const auto share = [&](double tics) { return std::clamp((tics - double(holdTics)) / double(fadeTics), 0.0, 1.0); };
        const double least = clear * share(double(p.first) - startTo) - slack;
        const double most = clear * share(double(p.last) - startFrom) + slack;
        if (p.brightness < least || p.brightness > most) {
            std::ostringstream why;
            why.setf(std::ios::fixed);
            why.precision(1);
            why << p.name << " has the brightness " << p.brightness << " where its tics allow " << least << " to "
                << most << " (the fade began at tic " << startFrom << " to " << startTo << "):";
            return testing::AssertionFailure() << why.str() << table.str();
        }
    }
    std::printf("the fade began at tic %.0f to %.0f; %zu of %zu pictures part of the way:%s\n", startFrom, startTo,
                along, pictures.size(), table.str().c_str());
    return testing::AssertionSuccess();
}
