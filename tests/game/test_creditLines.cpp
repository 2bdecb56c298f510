// The credits roll's table as the build writes it from data/credits.txt, and the generator's
// refusal of a roll whose layout is wrong.
#include "game/credits/creditLines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Checks the credits table at two stages: as compiled into the program, and as the generator
// script makes it from text. The table is read back through each line's colour, which this
// function maps to a kind name, and is compared with fixed counts and positions. The generator
// test loads the source text, alters one copy per case and runs the script on it through the
// shell. It then judges the exit status, the output file and the error text together.
std::string CreditKind(const zadCreditLine& line)
{
    const uint8* c = line.colour;
    // The first byte lands on top, so {0, 255, 255, 255} becomes 0x00ffffff. Widening to uint32
    // before the shift keeps 255 << 24 out of signed int.
    const uint32 rgba = uint32(c[0]) << 24 | uint32(c[1]) << 16 | uint32(c[2]) << 8 | c[3];
    switch (rgba) {
    case 0x00ffffffu:
        return "heading";
    case 0x00ff00ffu:
        return "role";
    case 0xff0000ffu:
        return "name";
    case 0xffff00ffu:
        return "characters";
    case 0xffffffffu:
        return "blank";
    // An unlisted colour becomes its own key in the counts, which makes the map comparison fail.
    default:
        return "?";
    }
}

fs::path CreditsRoot()
{
    // Climbs three levels, as from /r/a/b/c to /r. A trailing slash would use up one of the steps.
    return fs::path(ZAD_TEST_DATA_DIR).parent_path().parent_path().parent_path();
}

TEST(CreditLines, TheRollsKindsOrderAndPlaces)
{
    const zadCreditLine* lines = CreditLines_Table();
    std::map<std::string, int> kinds;
    std::vector<int> headings;
    for (int32 i = 0; i < kNumCreditLines; ++i) {
        const std::string kind = CreditKind(lines[i]);
        ++kinds[kind];
        if (kind == "heading") {
            headings.push_back(i);
        }
        // Fatal, because the next check reads the first character.
        ASSERT_NE(lines[i].text, nullptr) << i;
        // Works both ways: a blank must have empty text, and any other kind must have some.
        EXPECT_EQ(kind == "blank", lines[i].text[0] == '\0') << i;
        EXPECT_EQ(lines[i].y, 0.0f) << i;
        EXPECT_EQ(lines[i].interpolant.m_pRefValue, nullptr) << i;
    }
    // The counts add up to 477, the number of entries the generator test expects in the text.
    EXPECT_EQ(kinds, (std::map<std::string, int>{
                         {"heading", 7}, {"role", 80}, {"name", 273}, {"characters", 8}, {"blank", 109}}));
    EXPECT_EQ(headings, (std::vector<int>{0, 15, 54, 68, 184, 277, 451}));
    EXPECT_EQ(CreditKind(lines[53]), "role");
    EXPECT_EQ(CreditKind(lines[52]), "blank");
    EXPECT_EQ(CreditKind(lines[474]), "role");
    EXPECT_EQ(CreditKind(lines[475]), "name");
    EXPECT_EQ(CreditKind(lines[476]), "blank");
    // A character list only ever follows a name or another list.
    for (int32 i = 1; i < kNumCreditLines; ++i) {
        if (CreditKind(lines[i]) == "characters") {
            const std::string before = CreditKind(lines[i - 1]);
            EXPECT_TRUE(before == "name" || before == "characters") << i;
        }
    }
    // Laid out 18 units apart below the screen, the last line starts at 9048.
    EXPECT_EQ(kCreditStartY + kCreditLinePitch * float(kNumCreditLines - 1), 9048.0f);
}

// The generator stops the build for a roll that breaks the layout, naming what is wrong.
TEST(CreditLines, TheGeneratorRefusesAWrongRoll)
{
    const fs::path root = CreditsRoot();
    std::ifstream in(root / "data/credits.txt");
    ASSERT_TRUE(in.good());
    std::vector<std::string> good;
    for (std::string line; std::getline(in, line);) {
        // Skipping comments and empty lines makes an index here the entry's place in the roll,
        // which the edits below rely on.
        if (!line.empty() && line[0] != '#') {
            good.push_back(line);
        }
    }
    ASSERT_EQ(good.size(), 477u);
    const fs::path work = fs::temp_directory_path() / ("creditLines." + std::to_string(getpid()));
    fs::create_directories(work);
    const struct {
        const char* what;
        std::vector<std::string> lines;
        const char* message;
    } cases[] = {
        {"as shipped", good, nullptr},
        {"a line missing", std::vector<std::string>(good.begin() + 1, good.end()), "the roll has 476 lines"},
        {"a heading moved",
         [&] {
             // The swap leaves every count unchanged, so only a check on positions can catch it.
             auto l = good;
             std::swap(l[15], l[14]);
             return l;
         }(),
         "headings at"},
        {"a name for a role",
         [&] {
             auto l = good;
             l[2] = "name|Someone";
             return l;
         }(),
         "79 role lines"},
        {"an unknown kind",
         [&] {
             auto l = good;
             l[3] = "person|Someone";
             return l;
         }(),
         "known kind"},
        {"text on a blank",
         [&] {
             auto l = good;
             l[1] = "blank|x";
             return l;
         }(),
         "a blank line has no text"},
        {"no closing blank",
         [&] {
             auto l = good;
             // Entry 476 is the final blank, so this swap puts a name last.
             std::swap(l[476], l[475]);
             return l;
         }(),
         "the roll ends with"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path text = work / "credits.txt";
        {
            // The inner scope closes the stream, so the text is flushed before the script reads
            // it.
            std::ofstream out(text);
            for (const std::string& line : c.lines) {
                out << line << "\n";
            }
        }
        const fs::path cpp = work / "out.cpp";
        const fs::path err = work / "err.txt";
        // The accepted case leaves an output behind, which would otherwise fail the absence check
        // of the next one.
        fs::remove(cpp);
        const std::string command = "python3 '" + (root / "data/tools/makeCredits.py").string() + "' '" +
                                    text.string() + "' '" + cpp.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        std::stringstream message;
        message << std::ifstream(err).rdbuf();
        if (c.message == nullptr) {
            EXPECT_EQ(status, 0) << message.str();
            EXPECT_TRUE(fs::exists(cpp));
        } else {
            EXPECT_NE(status, 0);
            EXPECT_FALSE(fs::exists(cpp));
            // A non-zero status could also mean that the script never ran; the message shows the
            // refusal came for the intended reason.
            EXPECT_NE(message.str().find(c.message), std::string::npos) << message.str();
        }
    }
    fs::remove_all(work);
}

} // namespace
