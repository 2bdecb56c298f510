// The movie file stream over loose files under the base path.
#include "framework/kstring.h"
#include "movie/theora/theoraMovieFile.h"
#include "support/fileHelpers.h"
#include "support/recordingApp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace filetest;

// Writes movie files into a temporary directory, points the engine's base path at it and reads
// them back through zadTheoraMovieFile, both as raw chunks and as input to libogg. The base path
// provider is a function without arguments, so the directory reaches it through this file-level
// string. SetUp fills the string before it installs the provider, and TearDown removes the
// provider again.
std::string sMovieFileBase;

const char* MovieFileBasePath()
{
    return sMovieFileBase.c_str();
}

class MovieFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sMovieFileBase = m_dir.Path();
        SetBasePathProvider(MovieFileBasePath);
        m_pSavedApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
    }
    void TearDown() override
    {
        // The global pointer must let go of m_app before the fixture dies, or later code would log
        // through a destroyed object.
        zadPlatform::cApp = m_pSavedApp;
        SetBasePathProvider(nullptr);
    }

    TempDir m_dir;
    RecordingApp m_app;
    zadPlatformApp* m_pSavedApp = nullptr;
};

} // namespace

TEST_F(MovieFileTest, ChunksOfAFileAndItsEnd)
{
    std::string bytes(10000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // i * 13 repeats every 256 bytes, so on its own it would make both 4096-byte chunks
        // identical. Adding i / 4096 sets them apart: byte 0 is 0 and byte 4096 is 1, so a read
        // from the wrong chunk shows.
        bytes[i] = char(i * 13 + i / 4096);
    }
    std::filesystem::create_directories(m_dir / "movies");
    WriteFile(m_dir / "movies/ten.ogv", bytes);

    zadTheoraMovieFile file;
    ASSERT_TRUE(file.OpenTheoraFile("movies/ten.ogv")) << m_app.log;
    EXPECT_EQ(file.Size(), 10000u);
    // ReadChunk reads whole chunks at the position without moving it.
    std::vector<char> chunk(kTheoraChunkSize);
    ASSERT_TRUE(file.ReadChunk(chunk.data()));
    EXPECT_EQ(std::memcmp(chunk.data(), bytes.data(), kTheoraChunkSize), 0);
    EXPECT_EQ(file.Tell(), 0u);
    file.Seek(4096);
    ASSERT_TRUE(file.ReadChunk(chunk.data()));
    EXPECT_EQ(std::memcmp(chunk.data(), bytes.data() + 4096, kTheoraChunkSize), 0);
    file.Seek(8192);
    EXPECT_FALSE(file.ReadChunk(chunk.data()));

    // The Ogg layer gets both chunks and then the final part, then the end.
    file.Seek(0);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    std::vector<int> results;
    for (int i = 0; i < 4; ++i) {
        results.push_back(file.ReadOggChunk(&sync));
    }
    EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(file.Tell(), 10000u);
    // Nothing takes pages out of sync, so fill counts all the submitted bytes: 4096 + 4096 + 1808.
    EXPECT_EQ(sync.fill, 10000);
    EXPECT_EQ(std::memcmp(sync.data, bytes.data(), bytes.size()), 0);
    ogg_sync_clear(&sync);
}

TEST_F(MovieFileTest, MissingAndEmptyFilesAreRefusedWithTheirWarnings)
{
    WriteFile(m_dir / "empty.ogv", "");
    const struct {
        const char* name;
        const char* warning;
    } cases[] = {
        {"movies/none.ogv", "zadTheoraMovieFile::OpenTheoraFile: Could not open file 'movies/none.ogv'\n"},
        {"", "zadTheoraMovieFile::OpenTheoraFile: Could not open file ''\n"},
        {"empty.ogv", "zadTheoraMovieFile::OpenTheoraFile: Bad data size\n"},
    };
    for (const auto& c : cases) {
        m_app.log.clear();
        zadTheoraMovieFile file;
        EXPECT_FALSE(file.OpenTheoraFile(c.name));
        EXPECT_EQ(m_app.log, c.warning);
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        // After a refused open a read reports the end, so a loop feeding libogg stops at once.
        EXPECT_EQ(file.ReadOggChunk(&sync), 0);
        ogg_sync_clear(&sync);
    }
}
