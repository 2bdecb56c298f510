// A stand-in credit roll until the table written from data/credits.txt is built: seven sections
// (headings at lines 0, 15, 54, 68, 184, 277 and 451), each a heading, a blank line and groups of a
// role and its names, groups one blank line apart; four blank lines before each later heading.
#include "game/credits/creditLines.h"

#include <cstdio>
#include <cstring>

namespace {

enum CreditLinesKind { kHeading, kRole, kName, kBlank };

const uint8 kCreditLinesColours[4][4] = {
    {0, 255, 255, 255}, // heading
    {0, 255, 0, 255},   // role
    {255, 0, 0, 255},   // name
    {255, 255, 255, 255},
};

const char* const kCreditLinesHeadings[7] = {
    "Corvath TQ", "The Zad Engine", "Levels and Worlds", "Sound and Music", "Free Software",
    "Testing and Support", "Thanks",
};
const char* const kCreditLinesRoles[] = {
    "Design", "Programming", "Engine", "Rendering", "Networking", "Tools", "Levels", "Art", "Models",
    "Audio", "Music", "Testing", "Support", "Libraries", "Fonts", "Special thanks",
};
const char* const kCreditLinesNames[] = {
    "The Corvath team", "The Zad engine team", "Mesa and llvmpipe", "SDL", "OpenAL Soft", "FreeType",
    "libtheora and libvorbis", "ImageMagick", "The DejaVu fonts", "Debian", "GoogleTest",
    "Everyone who played",
};

} // namespace

// Line 0 is constant data; the rest is laid out by the initialiser below.
zadCreditLine CreditLines[kNumCreditLines] = {{{0, 255, 255, 255}, "Corvath TQ", 0.0f, {}}};

const zadCreditLine* CreditLines_Table()
{
    return CreditLines;
}

namespace {

struct CreditLinesBuilder {
    CreditLinesBuilder()
    {
        static const int32 headings[7] = {0, 15, 54, 68, 184, 277, 451};
        int32 section = 0;
        int32 role = 0;
        int32 name = 0;
        int32 line = 1;
        const auto put = [&line](CreditLinesKind kind, const char* text) {
            if (line >= kNumCreditLines) {
                return;
            }
            std::memcpy(CreditLines[line].colour, kCreditLinesColours[kind], 4);
            CreditLines[line].text = text;
            CreditLines[line].y = 0.0f;
            ++line;
        };
        put(kBlank, "");
        while (line < kNumCreditLines - 1) {
            const int32 next = section + 1 < 7 ? headings[section + 1] : kNumCreditLines - 1;
            // Groups until four blank lines before the next heading.
            while (line + 9 <= next) {
                put(kRole, kCreditLinesRoles[role++ % (sizeof(kCreditLinesRoles) / sizeof(kCreditLinesRoles[0]))]);
                const int32 names = 1 + (role % 3);
                for (int32 i = 0; i < names; ++i) {
                    put(kName, kCreditLinesNames[name++ % (sizeof(kCreditLinesNames) / sizeof(kCreditLinesNames[0]))]);
                }
                put(kBlank, "");
            }
            while (line < next) {
                put(kBlank, "");
            }
            ++section;
            if (section < 7) {
                put(kHeading, kCreditLinesHeadings[section]);
                put(kBlank, "");
            }
        }
        // The roll ends with a blank line.
        line = kNumCreditLines - 1;
        put(kBlank, "");
    }
};

const CreditLinesBuilder sCreditLinesBuilder;

} // namespace
