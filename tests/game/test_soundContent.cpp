// ctest-process: shared
// The game's own sounds: the shaders of data/sounds/shaders and the waves the build makes with
// data/tools/makeSounds.sh (run here into a temporary folder). Every shader reads back as its
// golden record, every wave it names is there and usable, and every reference number the game
// plays has a shader.
#include "audio/waveFile.h"
#include "core/cmd.h"
#include "game/game.h"
#include "game/sfx/corvathSFX.h"
#include "support/memoryPak.h"
#include "support/recordingApp.h"
#include "support/soundShaderHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace zadTest;
namespace fs = std::filesystem;

namespace {

const fs::path kData = fs::path(ZAD_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "data";

std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ColorApp : public RecordingApp {
public:
    void PrintColor(const uint8 rgba[4], const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        LogText(fmt, args, "");
        va_end(args);
    }
};

class SoundContent : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/zad-sounds-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        sWaves = pattern;
        const std::string command = "bash '" + (kData / "tools" / "makeSounds.sh").string() + "' sox '" +
                                    (kData / "sounds" / "waves.list").string() + "' '" + sWaves.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(sWaves, ignored);
    }
    void SetUp() override
    {
        m_pSavedApp = zadPlatform::cApp;
        zadPlatform::cApp = &app;
        for (const auto& file : fs::directory_iterator(kData / "sounds" / "shaders")) {
            pak->AddFile("sounds/shaders/" + file.path().filename().string(), file.path());
        }
        for (const auto& file : fs::recursive_directory_iterator(sWaves)) {
            if (file.is_regular_file()) {
                pak->AddFile(fs::relative(file.path(), sWaves).string(), file.path());
            }
        }
        sfx.LoadAllShaders();
    }
    void TearDown() override { zadPlatform::cApp = m_pSavedApp; }

    static fs::path sWaves;
    ScopedMemoryPak pak;
    ColorApp app;
    zadCorvathSFXLocal sfx;

private:
    zadPlatformApp* m_pSavedApp = nullptr;
};
fs::path SoundContent::sWaves;

} // namespace

TEST_F(SoundContent, EveryShaderReadsBackAsItsGoldenRecord)
{
    zadArray<zadStr> files;
    zadCorvathSFXLocal::CollectShaderFiles(files);
    ASSERT_GE(files.Length(), 30u);
    std::string records;
    for (uint32 i = 0; i < files.Length(); ++i) {
        records += std::string(files[i].c_str()) + "\n" + Record(*sfx.LoadShader(files[i]));
    }
    EXPECT_EQ(app.log, "");
    const fs::path golden = fs::path(ZAD_TEST_DATA_DIR) / "soundShaders.golden";
    if (std::getenv("ZAD_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(golden, std::ios::binary) << records;
    }
    EXPECT_EQ(records, ReadText(golden));
}

TEST_F(SoundContent, EveryWaveIsUsablePCMAndEveryNumberHasAShader)
{
    zadArray<zadStr> files;
    zadCorvathSFXLocal::CollectShaderFiles(files);
    std::set<int32> numbers;
    for (uint32 i = 0; i < files.Length(); ++i) {
        const zadSoundShader* shader = sfx.LoadShader(files[i]);
        SCOPED_TRACE(files[i].c_str());
        ASSERT_GE(shader->type, 0);
        ASSERT_GT(shader->entries.Length(), 0u);
        numbers.insert(shader->type);
        for (uint32 e = 0; e < shader->entries.Length(); ++e) {
            const std::string wave = shader->entries[e].waveFile.c_str();
            ASSERT_TRUE(pak->FileExists(wave.c_str())) << wave;
        }
    }
    for (const char* menu : {"sounds/generic/compsel.wav", "sounds/generic/select.wav"}) {
        EXPECT_TRUE(pak->FileExists(menu)) << menu;
    }
    for (const auto& file : fs::recursive_directory_iterator(sWaves)) {
        if (!file.is_regular_file()) {
            continue;
        }
        const std::string bytes = ReadText(file.path());
        zadWaveInfo info;
        char reason[kWaveReasonLength];
        EXPECT_TRUE(Snd_ReadWave(bytes.data(), int64(bytes.size()), info, reason)) << file.path() << reason;
        EXPECT_EQ(info.bitsPerSample, 16);
        EXPECT_EQ(info.channels, 1);
        EXPECT_GT(info.dataSize, 0);
    }
    for (int32 number :
         {7, 12, 14, 15, 25, 28, 32, 34, 39, 43, 52, 61, 67, 71, 73, 74, 75, 76, 81, 96, 97, 120, 121, 122, 161, 200, 201, 202, 1159}) {
        EXPECT_TRUE(numbers.count(number) == 1) << number;
    }
    // The door sounds of the definitions, by name.
    for (const char* name : {"door_unlock", "door_slide", "door_stop", "hatch_hiss", "hatch_grind", "hatch_clank"}) {
        EXPECT_GE(sfx.GetShaderRefIndex((std::string("sounds/shaders/") + name + ".zsnd").c_str()), 0) << name;
    }
}

TEST_F(SoundContent, ListSfxShadersPrintsEveryShaderWithItsNumber)
{
    zadCorvathSFX* saved = zadGame::cSFX;
    zadGame::cSFX = &sfx;
    app.log.clear();
    Cmd_Execute("listsfxshaders\n");
    zadGame::cSFX = saved;
    EXPECT_NE(app.log.find("sounds/shaders/sfx_052_heavy.zsnd : 52\n"), std::string::npos) << app.log;
    EXPECT_NE(app.log.find("sounds/shaders/door_unlock.zsnd : 300\n"), std::string::npos) << app.log;
    EXPECT_EQ(std::count(app.log.begin(), app.log.end(), '\n'),
              std::distance(fs::directory_iterator(kData / "sounds" / "shaders"), fs::directory_iterator()));
}
