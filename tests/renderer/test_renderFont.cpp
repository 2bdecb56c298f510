// ctest-process: shared
// Fonts without a device: the .zfont reader (entries, refusals with file and line), layout
// numbers of a definition font and of a TrueType font (widths, wrap points, centring), the
// TrueType atlas (FreeType's bitmaps in every pixel mode, the atlas bound) and the glyph quads
// DrawString puts into the immediate batch, read back through the recording RHI.
#include "renderer/renderFont.h"

#include "renderer/batchedVertices.h"
#include "renderer/image.h"
#include "renderer/renderer.h"
#include "renderer/textMesh.h"
#include "support/defsHelpers.h"
#include "support/fontTableScope.h"
#include "support/recordingApp.h"
#include "support/recordingRHI.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<uint8> ReadHostFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Installs a recording application for the scope.
class ScopedRecordingApp {
public:
    ScopedRecordingApp() : m_pOld(zadPlatform::cApp) { zadPlatform::cApp = &app; }
    ~ScopedRecordingApp() { zadPlatform::cApp = m_pOld; }
    RecordingApp app;

private:
    zadPlatformApp* m_pOld;
};

// A definition font of known glyphs: 'A' 10 wide, 'B' 8, 'C' 6, ' ' 4, '\n' 2 (the line-break
// glyph has an advance, as the definition gives it), the tallest glyph 12 high, padwidth 1.
constexpr const char* kDefinition = "// test font\n"
                                    "filter linear\n"
                                    "padwidth 1\n"
                                    "mapchar\n"
                                    "{\n"
                                    "    65  0  0 10 12  0\n"
                                    "    66 10  0  8 11  1\n"
                                    "    67 18  0  6 10 -2\n"
                                    "    32 24  0  4  1  0\n"
                                    "    10 28  0  2  1  0\n"
                                    "}\n";

zadFont MakeDefinitionFont()
{
    zadFont font;
    EXPECT_TRUE(font.ParseZFont("fonts/test.zfont", kDefinition, std::strlen(kDefinition)));
    return font;
}

// ---- the .zfont reader ------------------------------------------------------------------------

TEST(ZFont, EntriesSetTheFontAndLineHeightDefaultsToTheTallestGlyphPlusOne)
{
    zadFont font = MakeDefinitionFont();
    EXPECT_TRUE(font.m_bLoaded);
    EXPECT_FALSE(font.m_bTrueType);
    EXPECT_EQ(font.m_filter, RTF_LINEAR);
    EXPECT_EQ(font.m_padWidth, 1.0f);
    EXPECT_EQ(font.m_lineHeight, 13.0f);
    EXPECT_EQ(font.m_glyphs[uint8('B')].x, 10);
    EXPECT_EQ(font.m_glyphs[uint8('B')].height, 11);
    EXPECT_EQ(font.m_glyphs[uint8('C')].yOffset, -2);
    EXPECT_FALSE(font.m_bNoDistanceField);

    const char* more = "scale 2 lineheight 20 nosdf filter nearest unknownWord 17 mapchar { 255 1 2 3 4 5 }";
    zadFont other;
    ASSERT_TRUE(other.ParseZFont("fonts/more.zfont", more, std::strlen(more)));
    EXPECT_EQ(other.m_scale, 2.0f);
    EXPECT_EQ(other.m_lineHeight, 20.0f);
    EXPECT_TRUE(other.m_bNoDistanceField);
    EXPECT_EQ(other.m_filter, RTF_NEAREST);
    EXPECT_EQ(other.m_glyphs[255].yOffset, 5);
}

TEST(ZFont, BadDefinitionsAreRefusedWithFileAndLineAndLeaveTheFontUnloaded)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"mapchar {\n 256 0 0 1 1 0 }", "fonts/bad.zfont, line 2: mapchar index 256 is outside 0-255"},
        {"mapchar {\n\n -1 0 0 1 1 0 }", "fonts/bad.zfont, line 3: mapchar index -1 is outside 0-255"},
        {"mapchar { 1.5 0 0 1 1 0 }", "mapchar index 1.5 is outside 0-255"},
        {"mapchar { 99999999999 0 0 1 1 0 }", "mapchar index 99999999999 is outside 0-255"},
        {"mapchar { 65 0 0 x 1 0 }", "line 1: x is not a number"},
        {"mapchar { 65 0 0 99999999999 1 0 }", "99999999999 is out of range"},
        {"mapchar { 65 0 0 1 1 }", "} is not a number"},
        {"mapchar 65 0 0 1 1 0", "Expected {, but found: 65"},
        {"filter\n  bilinear", "line 2: unknown token for filter type: bilinear"},
        {"padwidth wide", "wide is not a float"},
        {"texture fonts/x.png", "Expected a string, but found: fonts"},
    };
    for (const Case& c : cases) {
        ScopedRecordingApp recording;
        zadFont font;
        EXPECT_FALSE(font.ParseZFont("fonts/bad.zfont", c.text, std::strlen(c.text))) << c.text;
        EXPECT_FALSE(font.m_bLoaded) << c.text;
        EXPECT_TRUE(recording.app.Contains(c.message)) << c.text << "\n" << recording.app.log;
    }
}

// Fonts read through the package file system: a definition through the preprocessor, a missing
// one, a refusal named by the line of the file the modder wrote, and TrueType fonts by key.
class FontFiles : public defsTest::PackageFixture {
protected:
    // The fonts a test enters leave the table with it (a later device start would load them again).
    zadTest::FontTableScope m_fontTable;
};

TEST_F(FontFiles, DefinitionsAreReadThroughThePreprocessorAndMissingOnesStayUnloaded)
{
    const std::vector<uint8> face = ReadHostFile(kDejaVuSans);
    Mount("fonts.zpf", {{"fonts/digits.zfont", "#include \"common.h\"\n/* sizes */\nmapchar { 48 0 0 DIGIT 9 0 }\n"},
                        {"fonts/common.h", "#define DIGIT 7\npadwidth 2\n"},
                        {"fonts/broken.zfont", "// one\n// two\nmapchar {\n 48 0 0 7 9 0\n 300 0 0 7 9 0 }\n"},
                        {"fonts/Face.ttf", std::string(face.begin(), face.end())}});
    zadFont* digits = zadFont::GetZFont("digits");
    ASSERT_NE(digits, nullptr);
    EXPECT_TRUE(digits->m_bLoaded) << m_app.log;
    EXPECT_EQ(digits->CharAdvance('0'), 9.0f);
    EXPECT_EQ(zadFont::GetZFont("digits"), digits);

    zadFont* broken = zadFont::GetZFont("broken");
    EXPECT_FALSE(broken->m_bLoaded);
    EXPECT_TRUE(m_app.Contains("fonts/broken.zfont, line 5: mapchar index 300 is outside 0-255")) << m_app.log;

    m_app.log.clear();
    zadFont* missing = zadFont::GetZFont("noSuchFont");
    EXPECT_FALSE(missing->m_bLoaded);
    EXPECT_TRUE(m_app.Contains("zadFont::LoadZFont: fonts/noSuchFont.zfont not found")) << m_app.log;
    m_app.log.clear();
    EXPECT_EQ(zadFont::GetZFont("noSuchFont"), missing);
    EXPECT_TRUE(m_app.log.empty()) << "the file is not tried again";

    // TrueType fonts are keyed by the path without its extension and the size.
    zadFont* twelve = zadFont::GetTrueTypeFont("fonts/Face.ttf", 12.0f, true, RTF_LINEAR);
    EXPECT_TRUE(twelve->m_bLoaded) << m_app.log;
    EXPECT_STREQ(twelve->m_name.c_str(), "fonts/Face_12.000000");
    EXPECT_EQ(zadFont::GetTrueTypeFont("fonts/Face.ttf", 12.0f, false, RTF_NEAREST), twelve);
    zadFont* other = zadFont::GetTrueTypeFont("fonts/Face.ttf", 12.5f, true, RTF_LINEAR);
    EXPECT_NE(other, twelve);
    EXPECT_STREQ(other->m_name.c_str(), "fonts/Face_12.500000");
    EXPECT_EQ(Render_GetFontResources().Find("fonts/Face_12.500000"), other);

    zadFont* absent = zadFont::GetTrueTypeFont("fonts/Absent.ttf", 12.0f, true, RTF_LINEAR);
    EXPECT_FALSE(absent->m_bLoaded);
    EXPECT_TRUE(m_app.Contains("zadFont::LoadTrueTypeFont: Unable to load fonts/Absent.ttf")) << m_app.log;
}

TEST_F(FontFiles, TheRenderersStartRasterisesTrueTypeFontsAgainAndKeepsDefinitionFonts)
{
    const std::vector<uint8> face = ReadHostFile(kDejaVuSans);
    Mount("restart.zpf", {{"fonts/Restart.ttf", std::string(face.begin(), face.end())},
                          {"fonts/restartDigits.zfont", "padwidth 3 mapchar { 48 0 0 7 9 0 }\n"}});
    zadFont* trueType = zadFont::GetTrueTypeFont("fonts/Restart.ttf", 14.0f, true, RTF_LINEAR);
    zadFont* digits = zadFont::GetZFont("restartDigits");
    ASSERT_TRUE(trueType->m_bLoaded) << m_app.log;
    // The old atlas is held here, so that a new one cannot take its place in memory.
    const zadTextureRef before(trueType->m_texture.Get());
    ASSERT_NE(before.Get(), nullptr);
    int32 beforeWidth = 0, beforeHeight = 0;
    bool beforeMade = false;
    before->GetPublishedPicture(beforeWidth, beforeHeight, beforeMade);
    ASSERT_TRUE(beforeMade);
    ASSERT_GT(beforeWidth, 0);
    const float width = trueType->StringWidth("Restart", 1, 0);
    // The rest of what the texture manager's own restart does: it forgets every non-file texture.
    zadRender::cTextureManager->ReloadTextures();

    Render_GetFontResources().OnRHIInit();
    EXPECT_TRUE(trueType->m_bLoaded);
    // Rasterised again: the font let go of its old atlas and made a new one of the same size.
    EXPECT_EQ(before->GetRefCount(), 1) << "the font still holds its old atlas";
    zadTextureRenderResource* after = trueType->m_texture.Get();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before.Get()) << "a new atlas texture";
    int32 afterWidth = 0, afterHeight = 0;
    bool afterMade = false;
    after->GetPublishedPicture(afterWidth, afterHeight, afterMade);
    EXPECT_TRUE(afterMade);
    EXPECT_EQ(afterWidth, beforeWidth);
    EXPECT_EQ(afterHeight, beforeHeight);
    EXPECT_EQ(trueType->m_filter, RTF_LINEAR);
    EXPECT_FALSE(trueType->m_bNoDistanceField);
    EXPECT_EQ(trueType->m_size, 14.0);
    EXPECT_EQ(trueType->StringWidth("Restart", 1, 0), width);
    EXPECT_TRUE(digits->m_bLoaded) << m_app.log;
    EXPECT_EQ(digits->CharAdvance('0'), 10.0f);
}

// ---- layout of a definition font --------------------------------------------------------------

TEST(FontLayout, DefinitionFontWidthsHeightsAndWrapPoints)
{
    zadFont font = MakeDefinitionFont();
    // Advances: A 11, B 9, C 7, space 5, line break 3.
    struct Width {
        const char* text;
        float scale;
        int32 count;
        float string;
        float line;
    };
    const Width widths[] = {
        {"A", 1, 0, 11, 11},       {"AB", 1, 0, 20, 20},     {"AB", 2, 0, 40, 40},
        {"ABC", 1, 2, 20, 27},     {"AB\n", 1, 0, 23, 20},   // the line break's advance counts in the first line
        {"AB\nCCC", 1, 0, 23, 20},                           // widest line
        {"A\nCCC", 1, 0, 21, 11},  {"A\r\rB", 1, 0, 20, 20}, // '\r' is skipped
        {"", 1, 0, 0, 0},
    };
    for (const Width& w : widths) {
        EXPECT_EQ(font.StringWidth(w.text, w.scale, w.count), w.string) << w.text;
        EXPECT_EQ(font.LineWidth(w.text, w.scale), w.line) << w.text;
    }
    EXPECT_EQ(font.LineHeight(1), 13.0f);
    EXPECT_EQ(font.StringHeight("A\nB\nC", 2), 78.0f);
    EXPECT_EQ(font.CharAdvance('A'), 11.0f);

    struct Wrap {
        const char* text;
        float right;
        float bottom;
        const char* wrapped;
    };
    // Box from (0, 0); one line is 13 high.
    const Wrap wraps[] = {
        {"AB AB AB", 100, 100, "AB AB AB"},                                 // fits
        {"AB AB AB", 50, 100, "AB AB\nAB"},                                 // two words wide: the second space breaks
        {"AB AB AB", 30, 100, "AB\nAB\nAB"}, {"AB AB AB", 50, 13, "AB AB"}, // one line high: the last line goes
        {"AB\nAB\nAB", 100, 26, "AB\nAB"},   // fits across, too tall: cut at the last line break
        {"AB\nAB\nAB", 100, 5, "AB"},        // cut until no line break is left
        {" ABABABAB", 20, 100, " ABABABAB"}, // a leading space never breaks
        {"ABABABAB", 20, 100, "ABABABAB"},   // no space: nothing to break at
    };
    for (const Wrap& w : wraps) {
        zadStr text(w.text);
        font.WrapString(text, 0, 0, w.right, w.bottom, 1);
        EXPECT_STREQ(text.c_str(), w.wrapped) << w.text << " in " << w.right << " x " << w.bottom;
    }
}

// ---- TrueType ----------------------------------------------------------------------------------

// FreeType's own advances of a face at a size, read without the font code.
class FreeTypeMetrics {
public:
    FreeTypeMetrics(const std::vector<uint8>& bytes, int size)
    {
        FT_Init_FreeType(&m_library);
        FT_New_Memory_Face(m_library, bytes.data(), FT_Long(bytes.size()), 0, &m_face);
        FT_Set_Char_Size(m_face, 0, size * 64, 0, 0);
    }
    ~FreeTypeMetrics()
    {
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }
    int Advance(char c)
    {
        FT_Load_Char(m_face, FT_ULong(uint8(c)), FT_LOAD_RENDER);
        return int(m_face->glyph->metrics.horiAdvance >> 6);
    }
    int Width(const char* text)
    {
        int w = 0;
        for (const char* p = text; *p != '\0'; ++p) {
            w += Advance(*p);
        }
        return w;
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

class TrueTypeFont : public testing::Test {
protected:
    void SetUp() override
    {
        m_bytes = ReadHostFile(kDejaVuSans);
        ASSERT_FALSE(m_bytes.empty()) << kDejaVuSans << " (package fonts-dejavu-core)";
        m_font.m_bTrueType = true;
        m_font.m_path = "fonts/Vera.ttf";
        ASSERT_TRUE(m_font.RasterizeTrueType(m_bytes.data(), m_bytes.size(), 16.0, &m_atlas, false));
    }
    std::vector<uint8> m_bytes;
    zadFont m_font;
    zadImage m_atlas;
};

TEST_F(TrueTypeFont, MetricsAndLayoutFollowFreeTypesAdvances)
{
    FreeTypeMetrics ft(m_bytes, 16);
    EXPECT_TRUE(m_font.m_bLoaded);
    EXPECT_GT(m_font.m_height, 16);
    EXPECT_GE(m_font.m_underlineThickness, 1);
    EXPECT_EQ(m_font.LineHeight(1), float(m_font.m_height + m_font.m_underlineThickness));
    for (const char* text : {"i", "W", "Hello, world", "Corvath TQ 1.4.1", "@#%&"}) {
        EXPECT_EQ(m_font.StringWidth(text, 1, 0), float(ft.Width(text))) << text;
        EXPECT_EQ(m_font.StringWidth(text, 1.5f, 0), 1.5f * float(ft.Width(text))) << text;
    }
    // Code page 1252: the euro sign byte is U+20AC.
    FT_Library library;
    FT_Face face;
    FT_Init_FreeType(&library);
    FT_New_Memory_Face(library, m_bytes.data(), FT_Long(m_bytes.size()), 0, &face);
    FT_Set_Char_Size(face, 0, 16 * 64, 0, 0);
    FT_Load_Char(face, 0x20AC, FT_LOAD_RENDER);
    EXPECT_EQ(m_font.CharAdvance(0x80), float(face->glyph->metrics.horiAdvance >> 6));
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // Wrap points: a box as wide as the wider pair of words breaks after the second word.
    const float two = float(std::max(ft.Width("alpha beta"), ft.Width("gamma delta")));
    zadStr text("alpha beta gamma delta");
    m_font.WrapString(text, 10, 0, 10 + two + 1, 1000, 1);
    EXPECT_STREQ(text.c_str(), "alpha beta\ngamma delta");
}

TEST_F(TrueTypeFont, TheAtlasHoldsEveryGlyphWithoutOverlapAndWithinItsBound)
{
    EXPECT_EQ(m_atlas.m_width, m_atlas.m_height);
    EXPECT_LE(m_atlas.m_width, zadFont::kMaxAtlasSide);
    uint64 area = 0;
    for (int i = 0; i < 256; ++i) {
        const zadFont::Glyph& a = m_font.m_glyphs[i];
        area += uint64(a.width) * uint64(a.height);
        if (a.width == 0 || a.height == 0) {
            continue;
        }
        EXPECT_LE(a.x + a.width, m_atlas.m_width);
        EXPECT_LE(a.y + a.height, m_atlas.m_height);
        for (int j = i + 1; j < 256; ++j) {
            const zadFont::Glyph& b = m_font.m_glyphs[j];
            if (b.width == 0 || b.height == 0) {
                continue;
            }
            const bool apart =
                a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
            EXPECT_TRUE(apart) << i << " and " << j;
        }
    }
    EXPECT_GE(uint64(m_atlas.m_width) * uint64(m_atlas.m_height), 4 * area);
    // 'l' is a tall bar: its rectangle in the flipped atlas (top rows first) is covered in the
    // middle column, with white colour.
    const zadFont::Glyph& l = m_font.m_glyphs[uint8('l')];
    const uint8* px =
        m_atlas.GetData() + (uint64(l.y + l.height / 2) * uint64(m_atlas.m_width) + uint64(l.x + l.width / 2)) * 4;
    EXPECT_GT(px[3], 128);
    EXPECT_EQ(px[0], 255);
}

TEST(TrueTypeRefusals, BadFacesAndSizesWarnAndLeaveTheFontUnloaded)
{
    const std::vector<uint8> dejaVu = ReadHostFile(kDejaVuSans);
    ASSERT_FALSE(dejaVu.empty());
    std::vector<uint8> garbage(4096, 0x5A);
    std::vector<uint8> truncated(dejaVu.begin(), dejaVu.begin() + 2000);
    struct Case {
        const std::vector<uint8>* bytes;
        double size;
        const char* message;
    };
    const Case cases[] = {
        {&garbage, 16, "fonts/bad.ttf: FreeType error (0x"},
        {&truncated, 16, "fonts/bad.ttf: FreeType error (0x"},
        {&dejaVu, 400, "need an atlas larger than 4096 x 4096"},
        {&dejaVu, 0, "size 0 is outside"},
        {&dejaVu, -3, "size -3 is outside"},
    };
    for (const Case& c : cases) {
        ScopedRecordingApp recording;
        zadFont font;
        font.m_path = "fonts/bad.ttf";
        EXPECT_FALSE(font.RasterizeTrueType(c.bytes->data(), c.bytes->size(), c.size, nullptr, false)) << c.message;
        EXPECT_FALSE(font.m_bLoaded);
        EXPECT_TRUE(recording.app.Contains(c.message)) << recording.app.log;
    }
}

// A bitmap-strike face (BDF) whose glyphs FreeType hands over as 1-bit rows with a pitch of
// whole bytes: 'A' is 10 pixels wide (pitch 2), a frame with a diagonal.
constexpr const char* kStrikeFont =
    "STARTFONT 2.1\nFONT -test-strike-medium-r-normal--8-80-75-75-c-100-iso10646-1\nSIZE 8 75 75\n"
    "FONTBOUNDINGBOX 10 8 0 0\nSTARTPROPERTIES 2\nFONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\nCHARS 2\n"
    "STARTCHAR A\nENCODING 65\nSWIDTH 1000 0\nDWIDTH 11 0\nBBX 10 8 0 0\nBITMAP\n"
    "FFC0\n8040\n8040\n8C40\n8C40\n8040\n8040\nFFC0\nENDCHAR\n"
    "STARTCHAR B\nENCODING 66\nSWIDTH 1000 0\nDWIDTH 4 0\nBBX 3 8 0 0\nBITMAP\n"
    "A0\n40\nA0\n40\nA0\n40\nA0\n40\nENDCHAR\nENDFONT\n";

TEST(TrueTypeStrikes, OneBitRowsAreReadByTheirPitch)
{
    ScopedRecordingApp recording;
    zadFont font;
    font.m_path = "fonts/strike.bdf";
    zadImage atlas;
    const std::string text = kStrikeFont;
    ASSERT_TRUE(font.RasterizeTrueType(reinterpret_cast<const uint8*>(text.data()), text.size(), 8, &atlas, false))
        << recording.app.log;
    EXPECT_EQ(font.m_height, 8);
    const zadFont::Glyph& a = font.m_glyphs[uint8('A')];
    ASSERT_EQ(a.width, 10);
    ASSERT_EQ(a.height, 8);
    const char* expected[8] = {"##########", "#........#", "#........#", "#...##...#",
                               "#...##...#", "#........#", "#........#", "##########"};
    for (int r = 0; r < 8; ++r) {
        std::string row;
        for (int x = 0; x < 10; ++x) {
            const uint8* px = atlas.GetData() + (uint64(a.y + r) * uint64(atlas.m_width) + uint64(a.x + x)) * 4;
            row += px[3] == 255 ? '#' : (px[3] == 0 ? '.' : '?');
        }
        EXPECT_EQ(row, expected[r]) << "row " << r;
    }
}

// A strike face whose 'Z' is width pixels wide and one row high, and whose 'B' (also the glyph of
// every code the face lacks) is small: the atlas sized by the glyphs' area alone would be
// narrower than 'Z'.
std::string WideStrikeFont(int width)
{
    const std::string row(size_t((width + 7) / 8) * 2, 'F');
    return "STARTFONT 2.1\nFONT -test-wide-medium-r-normal--8-80-75-75-c-100-iso10646-1\nSIZE 8 75 75\n"
           "FONTBOUNDINGBOX " +
           std::to_string(width) +
           " 8 0 0\nSTARTPROPERTIES 2\nFONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\nCHARS 2\n"
           "STARTCHAR B\nENCODING 66\nSWIDTH 1000 0\nDWIDTH 4 0\nBBX 3 8 0 0\nBITMAP\n"
           "A0\n40\nA0\n40\nA0\n40\nA0\n40\nENDCHAR\n"
           "STARTCHAR Z\nENCODING 90\nSWIDTH 1000 0\nDWIDTH " +
           std::to_string(width + 1) + " 0\nBBX " + std::to_string(width) + " 1 0 0\nBITMAP\n" + row +
           "\nENDCHAR\nENDFONT\n";
}

// A glyph wider than the atlas its glyphs' area asks for grows the atlas to hold it; one wider
// than the largest atlas is left out with one warning naming the font. Either way no glyph's
// rectangle reaches outside the atlas, so no quad samples beyond it.
TEST(TrueTypeStrikes, AGlyphWiderThanTheAtlasGrowsItOrIsLeftOut)
{
    const struct {
        int width;
        bool leftOut;
    } cases[] = {{200, false},
                 {1000, false},
                 {zadFont::kMaxAtlasSide - 4, false},
                 {zadFont::kMaxAtlasSide - 3, true},
                 {zadFont::kMaxAtlasSide + 8, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        ScopedRecordingApp recording;
        zadFont font;
        font.m_path = "fonts/wide.bdf";
        font.m_bTrueType = true;
        zadImage atlas;
        const std::string text = WideStrikeFont(c.width);
        ASSERT_TRUE(font.RasterizeTrueType(reinterpret_cast<const uint8*>(text.data()), text.size(), 8, &atlas, false))
            << recording.app.log;
        if (!c.leftOut) {
            EXPECT_GE(atlas.m_width, c.width + 4);
            EXPECT_LE(atlas.m_width, zadFont::kMaxAtlasSide);
        }
        for (int i = 0; i < 256; ++i) {
            const zadFont::Glyph& g = font.m_glyphs[i];
            EXPECT_LE(g.x + g.width, atlas.m_width) << i;
            EXPECT_LE(g.y + g.height, atlas.m_height) << i;
        }
        const zadFont::Glyph& a = font.m_glyphs[static_cast<unsigned char>('Z')];
        const zadFont::Glyph& b = font.m_glyphs[static_cast<unsigned char>('B')];
        EXPECT_EQ(b.width, 3);
        EXPECT_EQ(b.height, 8);
        if (c.leftOut) {
            EXPECT_EQ(a.width, 0);
            EXPECT_EQ(a.height, 0);
            EXPECT_EQ(recording.app.log,
                      "zadFont::LoadTrueTypeFont: fonts/wide.bdf: 1 glyph(s) at size 8 do not fit a " +
                          std::to_string(atlas.m_width) + " x " + std::to_string(atlas.m_width) +
                          " atlas and are left out\n");
        } else {
            EXPECT_EQ(a.width, c.width);
            EXPECT_EQ(a.height, 1);
            EXPECT_TRUE(recording.app.log.empty()) << recording.app.log;
            // The whole row of 'Z' is in the atlas.
            const uint8* px = atlas.GetData() + (uint64(a.y) * uint64(atlas.m_width) + uint64(a.x)) * 4;
            EXPECT_EQ(px[3], 255);
            EXPECT_EQ(px[(c.width - 1) * 4 + 3], 255);
        }
        EXPECT_GE(font.CharAdvance('Z'), float(c.width)) << "the advance stays";
    }
}

// ---- glyph quads into the batch ------------------------------------------------------------------

class FontQuads : public testing::Test {
protected:
    void SetUp() override
    {
        m_rhi.shaders.Init();
        // The process's batch starts afresh on this test's device.
        Render_GetImmediateBatch().OnRestart();
        m_rhi.state.Present();
        const std::vector<uint8> pixels(64 * 32 * 4, 255);
        m_texture.CreateFromPixels(pixels.data(), 64, 32, RPF_RGBA8, RTW_CLAMP, RTF_LINEAR);
        m_font = MakeDefinitionFont();
        m_font.m_texture.Assign(&m_texture);
        m_rhi.log.Clear();
    }
    void TearDown() override
    {
        m_font.m_texture.Reset();
        m_texture.OnRHIRelease();
        Render_GetDistanceFieldShader().m_pShader = nullptr;
        Render_GetImmediateBatch().OnRestart();
    }

    std::vector<zadBatchedVertex> Vertices()
    {
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        return std::vector<zadBatchedVertex>(batch.GetVertices(), batch.GetVertices() + batch.GetVertexCount());
    }
    std::vector<uint32> Indices()
    {
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        return std::vector<uint32>(batch.GetIndices(), batch.GetIndices() + batch.GetIndexCount());
    }

    zadTest::RecordingRHI m_rhi;
    zadTest::ScopedRecordingRHI m_scope{m_rhi};
    zadTextureRenderResource m_texture;
    zadFont m_font;
    const uint8 m_top[4] = {255, 0, 0, 255};
    const uint8 m_bottom[4] = {0, 0, 255, 128};
};

TEST_F(FontQuads, EachGlyphIsAQuadOfItsRectangleWithTopAndBottomColours)
{
    m_font.DrawString("AB", 100, 50, 2, false, m_top, m_bottom);
    const std::vector<zadBatchedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 8u);
    // A at (100, 50), 10 x 12 glyph at scale 2; B after A's advance 11 x 2, its yOffset 1 x 2.
    struct Expected {
        float x, y, s, t;
        bool top;
    };
    const Expected expected[8] = {
        {100, 50, 0, 0, true},
        {120, 50, 10 / 64.f, 0, true},
        {100, 74, 0, 12 / 32.f, false},
        {120, 74, 10 / 64.f, 12 / 32.f, false},
        {122, 52, 10 / 64.f, 0, true},
        {138, 52, 18 / 64.f, 0, true},
        {122, 74, 10 / 64.f, 11 / 32.f, false},
        {138, 74, 18 / 64.f, 11 / 32.f, false},
    };
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(v[i].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(v[i].s, expected[i].s) << i;
        EXPECT_FLOAT_EQ(v[i].t, expected[i].t) << i;
        EXPECT_EQ(0, std::memcmp(&v[i].r, expected[i].top ? m_top : m_bottom, 4)) << i;
    }
    EXPECT_EQ(Indices(), (std::vector<uint32>{0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7}));
    // Linear filter without nosdf: the distance-field program was not built here, so the default
    // program draws; the texture is bound, blending on, the batch drawn, the default bound again.
    const std::vector<std::string> calls = m_rhi.log.Calls();
    const std::vector<std::string> expectedCalls = {"shaders.BindDefaultShader", "state.BindTexture(1)",
                                                    "state.EnableBlend(1)"};
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3), expectedCalls);
    EXPECT_EQ(m_rhi.log.Matching("state.DrawIndexedVertexBuffer").size(), 1u);
    EXPECT_EQ(calls.back(), "shaders.BindDefaultShader");
}

TEST_F(FontQuads, CentringScaleZeroAndTheDistanceFieldProgram)
{
    zadShader& distanceField = Render_GetDistanceFieldShader();
    distanceField.m_pShader = m_rhi.shaders.FindShader("progs/distanceField");
    m_rhi.log.Clear();

    // Two lines centred on x = 100: a definition font centres the first on the widest line's
    // width (CCC\n: 7 x 3 + 3 = 24 > AB 20 + 3), each later line on its own.
    m_font.DrawString("AB\nCCC", 100, 0, 0, true, m_top, m_bottom);
    std::vector<zadBatchedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 20u);
    EXPECT_FLOAT_EQ(v[0].x, std::floor(100 - 24 * 0.5f)); // scale 0 draws at the font's own scale
    EXPECT_FLOAT_EQ(v[8].x, std::floor(100 - 21 * 0.5f)); // second line: CCC is 21 wide
    EXPECT_FLOAT_EQ(v[8].y, 13 - 2);                      // one line down, C's yOffset -2
    EXPECT_EQ(m_rhi.log.Matching("shader.Bind(progs/distanceField)").size(), 1u);

    // Nearest filtering turns the distance-field program off.
    m_rhi.log.Clear();
    m_font.m_filter = RTF_NEAREST;
    m_font.DrawString("A", 0, 0, 1, false, m_top, m_bottom);
    EXPECT_TRUE(m_rhi.log.Matching("shader.Bind(").empty());
}

TEST_F(FontQuads, TrueTypeLinesAreCentredOnTheirOwnWidthsAndPlacedByTheirBearings)
{
    const std::vector<uint8> bytes = ReadHostFile(kDejaVuSans);
    zadFont font;
    font.m_bTrueType = true;
    ASSERT_TRUE(font.RasterizeTrueType(bytes.data(), bytes.size(), 16.0, nullptr, false));
    font.m_texture.Assign(&m_texture);
    font.DrawString("AB\nCDE", 200, 40, 1, true, m_top, m_bottom);
    font.m_texture.Reset();
    const std::vector<zadBatchedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 20u);
    const float first = std::floor(200 - font.LineWidth("AB", 1) * 0.5f);
    const float second = std::floor(200 - font.LineWidth("CDE", 1) * 0.5f);
    EXPECT_FLOAT_EQ(v[0].x, first + float(font.m_trueTypeGlyphs[uint8('A')].bearingX));
    EXPECT_FLOAT_EQ(v[8].x, second + float(font.m_trueTypeGlyphs[uint8('C')].bearingX));
    // Tops: y + (height - bearing y) - height x 0.3, one line advance down for the second line.
    const float h = float(font.m_height);
    EXPECT_FLOAT_EQ(v[0].y, 40 + (h - float(font.m_trueTypeGlyphs[uint8('A')].bearingY)) - h * 0.3f);
    EXPECT_FLOAT_EQ(v[8].y,
                    40 + font.LineHeight(1) + (h - float(font.m_trueTypeGlyphs[uint8('C')].bearingY)) - h * 0.3f);
    // The quad is as large as the glyph's bitmap.
    EXPECT_FLOAT_EQ(v[3].x - v[0].x, float(font.m_glyphs[uint8('A')].width));
    EXPECT_FLOAT_EQ(v[3].y - v[0].y, float(font.m_glyphs[uint8('A')].height));
}

TEST_F(FontQuads, ShadowsComeFirstAndUnloadedFontsDrawNothing)
{
    const uint8 shadow[4] = {0, 0, 0, 255};
    m_font.DrawStringShadowed("A", 10, 10, 1, false, 2, 3, m_top, m_bottom, shadow, shadow);
    std::vector<zadBatchedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_FLOAT_EQ(v[0].x, 12);
    EXPECT_FLOAT_EQ(v[0].y, 13);
    EXPECT_EQ(v[0].r, 0);
    EXPECT_FLOAT_EQ(v[4].x, 10);
    EXPECT_EQ(v[4].r, 255);
    EXPECT_EQ(Indices(), (std::vector<uint32>{0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7}));

    m_rhi.state.Present();
    m_font.m_bLoaded = false;
    m_font.DrawString("A", 0, 0, 1, false, m_top, m_bottom);
    m_font.DrawStringShadowed("A", 0, 0, 1, false, 1, 1, m_top, m_bottom);
    EXPECT_TRUE(m_rhi.log.Matching("state.DrawIndexedVertexBuffer").size() == 1u) << "only the shadowed draw";
}

// A text mesh holds the quads DrawString puts into the batch, and uploads them again only after
// its text or colours change or the device's buffers were dropped.
TEST_F(FontQuads, ATextMeshHoldsDrawStringsQuadsAndUploadsOnlyAfterAChange)
{
    // The mesh's quads are the batch's, for a definition font and a TrueType one.
    zadTextMesh mesh;
    const std::vector<uint8> bytes = ReadHostFile(kDejaVuSans);
    zadFont trueType;
    trueType.m_bTrueType = true;
    ASSERT_TRUE(trueType.RasterizeTrueType(bytes.data(), bytes.size(), 16.0, nullptr, false));
    trueType.m_texture.Assign(&m_texture);
    for (zadFont* font : {&m_font, &trueType}) {
        Render_GetImmediateBatch().OnRestart();
        m_rhi.state.Present();
        font->DrawString("AB\nCCCj", 0, 0, 1.5f, true, m_top, m_bottom);
        const std::vector<zadBatchedVertex> drawn = Vertices();
        m_rhi.log.Clear();
        mesh.Set(font, "AB\nCCCj", 1.5f, true, m_top, m_bottom);
        mesh.Draw();
        EXPECT_EQ(mesh.GetQuadCount() * 4, drawn.size());
        const std::vector<std::string> created = m_rhi.log.Matching("state.CreateVertexBuffer(");
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0], "state.CreateVertexBuffer(" + std::to_string(drawn.size()) + ",24,0)");
        EXPECT_EQ(m_rhi.log.Matching("state.CreateIndexBuffer(" + std::to_string(Indices().size()) + ",4,0)").size(),
                  1u);
        const zadArray<zadBatchedVertex>& vertices = mesh.GetVertices();
        ASSERT_EQ(vertices.Length(), drawn.size());
        EXPECT_EQ(0, std::memcmp(vertices.Data(), drawn.data(), drawn.size() * sizeof(zadBatchedVertex)));
        const zadArray<uint32>& indices = mesh.GetIndices();
        EXPECT_EQ(std::vector<uint32>(indices.Data(), indices.Data() + indices.Length()), Indices());
    }
    trueType.m_texture.Reset();

    m_rhi.log.Clear();
    const auto uploads = [this] { return m_rhi.log.Matching("state.CreateVertexBuffer(20,24,0)").size(); };
    const auto draws = [this] { return m_rhi.log.Matching("state.DrawIndexedVertexBuffer(").size(); };
    EXPECT_TRUE(mesh.Set(&m_font, "AB\nCCC", 1, true, m_top, m_bottom));
    mesh.Draw();
    EXPECT_FALSE(mesh.Set(&m_font, "AB\nCCC", 1, true, m_top, m_bottom));
    mesh.Draw();
    EXPECT_EQ(uploads(), 1u);
    EXPECT_EQ(draws(), 2u);
    EXPECT_EQ(m_rhi.log.Matching("state.BindTexture(1)").size(), 2u);
    // Another colour, then a renderer restart: each uploads once more.
    EXPECT_TRUE(mesh.Set(&m_font, "AB\nCCC", 1, true, m_bottom, m_top));
    mesh.Draw();
    zadDelegateTable::GetRender().Execute("OnRestart");
    mesh.Draw();
    EXPECT_EQ(uploads(), 3u);
    EXPECT_EQ(mesh.GetUploadCount(), 5u); // two for the two fonts above
    // An empty text and an unloaded font draw nothing.
    EXPECT_TRUE(mesh.Set(&m_font, "", 1, true, m_top, m_bottom));
    mesh.Draw();
    m_font.m_bLoaded = false;
    EXPECT_TRUE(mesh.Set(&m_font, "A", 1, true, m_top, m_bottom));
    mesh.Draw();
    EXPECT_EQ(draws(), 4u);
    EXPECT_EQ(mesh.GetQuadCount(), 0u);
}

} // namespace
