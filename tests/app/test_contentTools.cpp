// ctest-process: shared 1
// ctest-processors: 2
// Content tools: the tools that write sprite sheets and vertex normals, typed into the console with
// the tools package mounted.
// The game runs as a player runs it, under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathRun.h"
#include "support/decodedImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

// The X server the games of these tests show their windows on.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

// ----------------------------------------------------------------------------------------------
// Content tools

// The content tools typed into the console: with the tools package mounted by "-file",
// off2sprite writes a sheet and a sprite list for each offset file (".off" and ".OFF"); the
// vertex-normal tool writes alpha.vnl from the base package's geometry: its header, alpha's group
// count and unit normals. A mistyped path is a warning and the game goes on.
TEST_F(CorvathTest, TheContentToolsWriteSpriteSheetsAndVertexNormals)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path tools = fs::path(kCorvath).parent_path() / "CorvathTools.zpf";
    ASSERT_TRUE(fs::exists(tools)) << tools;
    fs::create_symlink(tools, base / "CorvathTools.zpf");
    // "-file" takes the names after it up to the next option: it comes last.
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "-file", "CorvathTools.zpf"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole(
        {"off2sprite", "generateVNLData levels/alpha/nothere.mxv", "generateVNLData levels/alpha/alpha.mxv"}));
    // The tool runs a frame while it works, which reads the keys typed by then into the console:
    // "quit" waits for its end.
    EXPECT_TRUE(WaitForLog("Done\n", 120s));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("GenerateVNLForLevel - Unable to open levels/alpha/nothere.mxv"), std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("GenerateVNLForLevel - Writing alpha.vnl"), std::string::npos) << run.log;

    EXPECT_EQ(ReadFile(m_work / "fire_sprite.txt"), "texture \"sprites/fire.png\"\n"
                                                    "sprite 0 0 0 32 32\n"
                                                    "sprite 1 36 0 32 32\n"
                                                    "sprite 2 72 0 32 32\n"
                                                    "sprite 3 108 0 32 32\n"
                                                    "sprite 4 144 0 16 32\n"
                                                    "sprite 5 180 0 32 32\n");
    EXPECT_EQ(ReadFile(m_work / "SPARK_sprite.txt"), "texture \"sprites/SPARK.png\"\n"
                                                     "sprite 0 0 0 16 16\n"
                                                     "sprite 1 20 0 16 16\n");
    const fs::path scratch = m_root / "decodeSprites";
    fs::create_directories(scratch);
    const std::vector<zadTest::DecodedImage> sheets =
        zadTest::DecodeImages({m_work / "fire.png", m_work / "SPARK.png"}, scratch);
    ASSERT_EQ(sheets[0].width, 256);
    ASSERT_EQ(sheets[0].mode, "RGBA");
    std::printf("sprite sheets: %s %s\n", (m_work / "fire.png").c_str(), (m_work / "SPARK.png").c_str());
    const auto pixel = [&](int x, int y) { return &sheets[0].pixels[(size_t(y) * 256 + size_t(x)) * 4]; };
    EXPECT_EQ(pixel(10, 0)[0], 255) << "frame 0's red top row";
    EXPECT_EQ(pixel(10, 0)[1], 0);
    EXPECT_EQ(pixel(10, 0)[3], 255) << "pure red keeps alpha 255";
    EXPECT_EQ(pixel(10, 10)[3], 255) << "white";
    EXPECT_EQ(pixel(36 + 24, 10)[3], 0) << "black is transparent";
    EXPECT_EQ(pixel(144 + 8 + 4, 10)[0], 255) << "the narrow red frame 8 pixels into its cell";
    EXPECT_EQ(pixel(144 + 2, 10)[3], 0) << "left of the narrow frame stays empty";

    // alpha.vnl: "TYMO", version 1, alpha's group count, then per group its count and unit normals.
    const std::string vnl = ReadFile(m_work / "alpha.vnl");
    ASSERT_GE(vnl.size(), 12u);
    EXPECT_EQ(vnl.substr(0, 4), "TYMO");
    const auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, vnl.data() + at, 4);
        return v;
    };
    EXPECT_EQ(u32(4), 1u);
    const std::string mxv =
        ReadFile(fs::path(kCorvath).parent_path().parent_path() / "data" / "stage" / "levels" / "alpha" / "alpha.mxv");
    ASSERT_GT(mxv.size(), 12u);
    size_t at = 8;
    int16_t textures;
    std::memcpy(&textures, mxv.data() + at, 2);
    at += 2;
    for (int i = 0; i < textures; ++i) {
        at = mxv.find('\0', at) + 1;
    }
    int16_t groups;
    std::memcpy(&groups, mxv.data() + at, 2);
    ASSERT_EQ(u32(8), uint32_t(groups));
    size_t offset = 12;
    size_t normals = 0, unit = 0, zero = 0;
    for (int g = 0; g < groups; ++g) {
        ASSERT_LE(offset + 4, vnl.size());
        const uint32_t n = u32(offset);
        offset += 4;
        ASSERT_LE(offset + size_t(n) * 12, vnl.size());
        for (uint32_t v = 0; v < n; ++v, offset += 12) {
            float xyz[3];
            std::memcpy(xyz, vnl.data() + offset, 12);
            const double length =
                std::sqrt(double(xyz[0]) * xyz[0] + double(xyz[1]) * xyz[1] + double(xyz[2]) * xyz[2]);
            ++normals;
            unit += std::abs(length - 1.0) < 0.003 ? 1 : 0;
            zero += length == 0.0 ? 1 : 0;
        }
    }
    EXPECT_EQ(offset, vnl.size());
    EXPECT_GT(normals, 100u);
    // Every normal is of unit length, but those of vertices no triangle touches, which are 0.
    EXPECT_EQ(unit + zero, normals);
    EXPECT_GT(unit, normals / 2);
}

} // namespace
