// ctest-process: shared
// The game's own sounds: the shaders of data/sounds/shaders and the waves the build makes with
// data/tools/makeSounds.sh (run here into a temporary folder). Every shader reads back as its
// golden record, every wave it names is there and usable, and every reference number the game
// plays has a shader. The voice list (data/sounds/voices.list, spoken by data/tools/makeVoices.sh)
// holds every line the game asks for.
#include "audio/waveFile.h"
#include "core/cmd.h"
#include "game/corvathBikerVoice.h"
#include "game/game.h"
#include "game/hudWidgets/corvathBikeComp.h"
#include "game/sfx/corvathSFX.h"
#include "support/memoryPak.h"
#include "support/recordingApp.h"
#include "support/soundShaderHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace zadTest;
namespace fs = std::filesystem;

namespace {

// Three parent_path() steps climb from the test data folder before "data" is added, so "/r/a/b/c"
// gives "/r/data". A trailing slash on ZAD_TEST_DATA_DIR would use up one of the steps and end a
// level too low.
const fs::path kData = fs::path(ZAD_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "data";

// Returns the file's bytes unchanged: binary mode matters for the waves and for the byte-for-byte
// golden comparison. A file that cannot be opened gives an empty string rather than an error, so a
// caller that needs content has to check for it.
std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sends coloured prints into the recorded log with an empty prefix, so that a printed line can be
// compared exactly as the command formats it.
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

// The waves are made once for the whole suite because that runs an external script; the pak, the
// app and the sound service are new for each test. Tests may therefore change the log or load more
// shaders, but must leave the files in sWaves as they are.
class SoundContent : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp writes the chosen name over the six X's in place, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/zad-sounds-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        sWaves = pattern;
        // The script gets the tool to run, the wave list and the output folder, in that order. The
        // single quotes keep a path with spaces together as one argument.
        const std::string command = "bash '" + (kData / "tools" / "makeSounds.sh").string() + "' sox '" +
                                    (kData / "sounds" / "waves.list").string() + "' '" + sWaves.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite()
    {
        // The error_code overload does not throw, so a folder that cannot be removed leaves files
        // behind but does not fail the suite.
        std::error_code ignored;
        fs::remove_all(sWaves, ignored);
    }
    void SetUp() override
    {
        m_pSavedApp = zadPlatform::cApp;
        // Installed before the shaders load below, so that whatever the loader reports ends up in
        // app.log, which the golden test expects to be empty.
        zadPlatform::cApp = &app;
        for (const auto& file : fs::directory_iterator(kData / "sounds" / "shaders")) {
            pak->AddFile("sounds/shaders/" + file.path().filename().string(), file.path());
        }
        // The path below sWaves becomes the pak name: sWaves/sounds/generic/select.wav is added as
        // "sounds/generic/select.wav", the form in which shader entries name their waves.
        for (const auto& file : fs::recursive_directory_iterator(sWaves)) {
            if (file.is_regular_file()) {
                pak->AddFile(fs::relative(file.path(), sWaves).string(), file.path());
            }
        }
        // Has to come after both loops, since the loader finds its files through the pak.
        sfx.LoadAllShaders();
    }
    // app is a member and dies with the fixture, so the global pointer must stop naming it here.
    void TearDown() override { zadPlatform::cApp = m_pSavedApp; }

    // Static because SetUpTestSuite runs before any fixture object exists.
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
    // A floor on the count, so that a wrong or nearly empty shader folder stops the test here,
    // before it could be written out as a new golden file.
    ASSERT_GE(files.Length(), 30u);
    std::string records;
    for (uint32 i = 0; i < files.Length(); ++i) {
        records += std::string(files[i].c_str()) + "\n" + Record(*sfx.LoadShader(files[i]));
    }
    // Covers the loading done in SetUp as well as the calls above.
    EXPECT_EQ(app.log, "");
    const fs::path golden = fs::path(ZAD_TEST_DATA_DIR) / "soundShaders.golden";
    // With the variable set, the golden file is rewritten first and the comparison below then
    // reads back what was just written. The temporary stream closes at the end of its statement,
    // so the data is on file by then.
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
        // A shader that failed to parse keeps type -1 and has no entries, so these two checks also
        // catch parse errors.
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
    // Walks the folder instead of the shader entries, so a wave that no shader names is checked
    // too.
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
    // This list is kept by hand: a further number is covered only once it is added here.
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
    // The command is to list this fixture's service, so the global is swapped just for the call
    // and put back before the first check.
    zadGame::cSFX = &sfx;
    app.log.clear();
    Cmd_Execute("listsfxshaders\n");
    zadGame::cSFX = saved;
    EXPECT_NE(app.log.find("sounds/shaders/sfx_052_heavy.zsnd : 52\n"), std::string::npos) << app.log;
    EXPECT_NE(app.log.find("sounds/shaders/door_unlock.zsnd : 300\n"), std::string::npos) << app.log;
    // One line per shader file: the newline count must equal the number of directory entries, so a
    // warning or a heading in the output would fail this. The default-constructed iterator is the
    // end of the directory.
    EXPECT_EQ(std::count(app.log.begin(), app.log.end(), '\n'),
              std::distance(fs::directory_iterator(kData / "sounds" / "shaders"), fs::directory_iterator()));
}

namespace {

// The values of every "<key> <value>" line of a definitions file (quotes dropped), in order.
std::vector<std::string> SoundContentDefValues(const std::string& file, const std::string& key)
{
    std::vector<std::string> values;
    std::istringstream lines(ReadText(kData / "defs" / file));
    // The key goes into the pattern unescaped and must be the first word on its line, so "prefix"
    // does not match a "voicePrefix" line. The value is a single run without spaces or quotes, and
    // a line with more text after it is skipped.
    const std::regex line("^\\s*" + key + "\\s+\"?([^\"\\s]+)\"?\\s*$");
    std::smatch match;
    for (std::string text; std::getline(lines, text);) {
        if (std::regex_match(text, match, line)) {
            values.push_back(match[1]);
        }
    }
    return values;
}

} // namespace

// For each bike computer voice (and in German for those that speak it): the 51 codes of sound
// numbers 98-148 (NK only as the variants 01-03, no 04, no plain line), every weapon's
// bikeCompPrefix line and the voice's preview line; for each pilot prefix of the skins and the
// enemy prefix SEN, the nine pilot lines.
TEST(SoundContentVoices, TheVoiceListHoldsEveryLineTheGameAsksFor)
{
    std::set<std::string> members;
    std::istringstream lines(ReadText(kData / "sounds" / "voices.list"));
    for (std::string text; std::getline(lines, text);) {
        if (!text.empty() && text[0] != '#') {
            // Keeps the part before the first '|', which is the wave's path. A line without one is
            // kept whole, because find then returns npos.
            members.insert(text.substr(0, text.find('|')));
        }
    }
    // Also catches a missing list, which ReadText returns as empty text.
    ASSERT_FALSE(members.empty());
    const std::vector<std::string> voices = SoundContentDefValues("bikeComputerVoices.txt", "prefix");
    const std::vector<std::string> german = SoundContentDefValues("bikeComputerVoices.txt", "bGerman");
    // The two lists are paired by index below, so every voice needs its own bGerman line; one left
    // out would shift the flags of the voices after it.
    ASSERT_EQ(voices.size(), german.size());
    std::vector<std::string> weapons = SoundContentDefValues("primaryWeaponInfo.txt", "bikeCompPrefix");
    for (const std::string& name : SoundContentDefValues("secondaryWeaponInfo.txt", "bikeCompPrefix")) {
        weapons.push_back(name);
    }
    EXPECT_GE(weapons.size(), 5u);
    for (size_t v = 0; v < voices.size(); ++v) {
        for (const char* folder : {"sounds/bikecomp/", "localized/de/sounds/bikecomp/"}) {
            // The first letter tells the folders apart: 'l' is the localized one, which applies
            // only to voices whose bGerman is 1.
            if (folder[0] == 'l' && german[v] != "1") {
                continue;
            }
            const std::string stem = std::string(folder) + voices[v] + "_";
            for (int32 sound = 98; sound <= 148; ++sound) {
                const char* code = zadGame::cBikeComp->GetLineCode(sound);
                // Must stop the test on null, since the std::string built from code next cannot
                // take one.
                ASSERT_NE(code, nullptr) << sound;
                if (std::string(code) == "NK") {
                    for (const char* variant : {"01", "02", "03"}) {
                        EXPECT_EQ(members.count(stem + code + variant + ".wav"), 1u) << stem << code << variant;
                    }
                    EXPECT_EQ(members.count(stem + code + ".wav"), 0u) << stem << code;
                    EXPECT_EQ(members.count(stem + code + "04.wav"), 0u) << stem << code;
                } else {
                    EXPECT_EQ(members.count(stem + code + ".wav"), 1u) << stem << code;
                }
            }
            for (const std::string& weapon : weapons) {
                EXPECT_EQ(members.count(stem + weapon + ".wav"), 1u) << stem << weapon;
            }
            EXPECT_EQ(members.count(stem + "selected.wav"), 1u) << stem << "selected";
        }
    }
    std::vector<std::string> pilots = SoundContentDefValues("playerSkins.txt", "voicePrefix");
    EXPECT_GE(pilots.size(), 2u);
    // SEN is added by hand because the prefixes above come from the player skins alone. A prefix
    // that two skins share is merely looked up twice.
    pilots.push_back("SEN");
    for (const std::string& pilot : pilots) {
        for (int32 line = 0; line < 9; ++line) {
            const char* code = zadCorvathBikerVoice::GetLineCode(line);
            ASSERT_NE(code, nullptr) << line;
            EXPECT_EQ(members.count("sounds/biker/" + pilot + "_" + code + ".wav"), 1u) << pilot << " " << code;
        }
    }
}
