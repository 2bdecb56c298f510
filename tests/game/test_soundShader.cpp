// ctest-process: shared
// Sound-shader files read through the service's loader (preprocessor included): the records
// they become, their selection lists, and each error, which is one warning naming the file, its
// line and column and leaves the shader empty.
#include "game/sfx/corvathSFX.h"
#include "support/memoryPak.h"
#include "support/soundShaderHelpers.h"
#include "support/recordingApp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace zadTest;

namespace {

// Each test starts with an empty pak and a service that has loaded nothing; shaders come in solely
// through Load or direct LoadShader calls.
class ShaderFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pSavedApp = zadPlatform::cApp;
        zadPlatform::cApp = &app;
        // The marker lets the error test recognise where a warning starts in the log and notice a
        // second one.
        app.SetPrefix("warning: ");
    }
    void TearDown() override { zadPlatform::cApp = m_pSavedApp; }

    // Puts the text into the pak under the name and loads it from there, so it takes the same path
    // as a real file. The service keeps one record per name: a second call with a name already
    // used would return the earlier record, so each text needs a name of its own. The record
    // belongs to sfx.
    const zadSoundShader& Load(const std::string& name, const std::string& text)
    {
        pak->Add(name, text);
        return *sfx.LoadShader(zadStr(name.c_str()));
    }

    class App : public RecordingApp {
    public:
        void SetPrefix(const char* prefix) { m_warningPrefix = prefix; }
    };
    ScopedMemoryPak pak;
    App app;
    zadCorvathSFXLocal sfx;

private:
    zadPlatformApp* m_pSavedApp = nullptr;
};

} // namespace

TEST_F(ShaderFiles, AFileBecomesItsRecord)
{
    // The text uses all nine flag keys, a macro, both comment styles and three words the format
    // does not know: unknownHeaderWord, other and notAKey.
    const zadSoundShader& shader = Load("sounds/shaders/full.zsnd", R"(// every key of the format
#define LOUD 90
sounds [2] = {
    type = 7 weight = 3 volume_min = 60 volume_max = LOUD unknownHeaderWord
    {
        wavefile = "sounds/generic/a.wav"
        delay = 30 priority = 60 random = 0.5 minimumOverlapTime = 0.25
        latentVolume = 0.75 latentPitch = 0.1 pitch_min = 0.9 pitch_max = 1.1
        bEnableVolumeEnvelope = 1 bEnablePitchEnvelope = 1 bUpdateNoEnvelope = 1 bFullVolume = 1
        bVoice = 1 bLimitToSource = 1 bLooping = 1 bNeverFullVolume = 1 bLimitOverlapTime = 1
        volume_envelope = { max = 0.8 start = 1 end = 0 duration = 60 envStartTime = 5 other = 3 }
        pitch_envelope = { start = 0.5 end = 2 duration = 10 }
        pan_envelope = { max = 1 }
        notAKey = 12
    }
    {
        wavefile = "sounds/generic/b.wav"
        bLooping = 1 bLooping = 0 /* a later 0 leaves the bit set */
    }
}
)");
    EXPECT_TRUE(shader.loaded);
    // The nine flags set bits 1 to 9, which is 0x3fe; the second entry has just the looping bit,
    // 0x80, as its later 0 does not clear it. LOUD shows up as the volume limit 90. Keys left out
    // show their defaults, such as priority 50 and random 1, and an envelope given in part keeps
    // the rest: pitch still has max 1. An untouched pan envelope has max 0, unlike the other two.
    EXPECT_EQ(
        Record(shader),
        "type 7 weight 3 volume 60-90 entries 2\n"
        "  wave \"sounds/generic/a.wav\" delay 30 priority 60 random 0.5 latent 0.75/0.1 pitch 0.9-1.1 overlap 0.25 "
        "flags 0x3fe type 7\n"
        "    volume {max 0.8 start 1 end 0 duration 60 envStartTime 5}\n"
        "    pitch {max 1 start 0.5 end 2 duration 10 envStartTime 0}\n"
        "    pan {max 1 start 0 end 0 duration 0 envStartTime 0}\n"
        "  wave \"sounds/generic/b.wav\" delay 0 priority 50 random 1 latent 0/0 pitch 0-0 overlap 0 flags 0x80 type "
        "7\n"
        "    volume {max 1 start 1 end 1 duration 0 envStartTime 0}\n"
        "    pitch {max 1 start 1 end 1 duration 0 envStartTime 0}\n"
        "    pan {max 0 start 0 end 0 duration 0 envStartTime 0}\n");
    // The unknown words are passed over without a warning.
    EXPECT_EQ(app.log, "");
}

TEST_F(ShaderFiles, ShadersSharingANumberShareItsSelectionListAndEmptyOnesJoinNone)
{
    // Both shaders use number 3 and differ in weight and wave, so they belong to one selection
    // list.
    Load("sounds/shaders/one.zsnd", "sounds [1] = { type = 3 weight = 1 { wavefile = \"a.wav\" } }\n");
    Load("sounds/shaders/three.zsnd", "sounds [1] = { type = 3 weight = 3 { wavefile = \"b.wav\" } }\n");
    const zadSoundShader& empty = Load("sounds/shaders/empty.zsnd", "sounds [0] = { }\n");
    // With no entries a shader needs no type, so the file is accepted although its type stays -1.
    EXPECT_EQ(empty.type, -1);
    EXPECT_EQ(empty.entries.Length(), 0u);
    // The count is the highest number in use plus one, 3 + 1 = 4, not the number of shaders. The
    // empty shader adds nothing to it.
    EXPECT_EQ(sfx.GetRefIndexCount(), 4u) << app.log;
    EXPECT_EQ(sfx.GetShaderRefIndex("sounds/shaders/three.zsnd"), 3);
    // Loading the same name again gives the same record.
    EXPECT_EQ(sfx.LoadShader(zadStr("sounds/shaders/one.zsnd")), sfx.LoadShader(zadStr("sounds/shaders/one.zsnd")));
    // A file that is not there is an empty shader, loaded once.
    const zadSoundShader* missing = sfx.LoadShader(zadStr("sounds/shaders/none.zsnd"));
    // The loaded flag is what separates a missing file from one that was read but holds no
    // entries.
    EXPECT_FALSE(missing->loaded);
    EXPECT_EQ(missing->entries.Length(), 0u);
    // The failed read counts as one, and asking again below must not raise it: the empty record is
    // remembered like any other, so a missing sound does not go back to the pak each time it is
    // requested.
    EXPECT_EQ(pak->Reads("sounds/shaders/none.zsnd"), 1);
    sfx.LoadShader(zadStr("sounds/shaders/none.zsnd"));
    EXPECT_EQ(pak->Reads("sounds/shaders/none.zsnd"), 1);
}

TEST_F(ShaderFiles, EachErrorIsOneWarningWithItsPlaceAndLeavesTheShaderEmpty)
{
    struct Row {
        const char* text;
        const char* message;
        const char* place = "(line = 2, pos = ";
    };
    // The limits are tested one step outside: type 4096 where 4095 is the highest, and 257 entries
    // where 256 are allowed. A negative count gets the same message as one that is too large.
    const Row rows[] = {
        {"sound [1] = { type = 1 { } }", "ParseShader: Expected 'sound', found sound"},
        {"sounds 1] = { type = 1 { } }", "Expected [, but found: 1"},
        {"sounds [1 = { type = 1 { } }", "Expected ], but found: ="},
        {"sounds [1] { type = 1 { } }", "Invalid token: {"},
        {"sounds [1] = type = 1 { } }", "Expected {, but found: type"},
        {"sounds [x] = { type = 1 { } }", "x is not a number"},
        {"sounds [0] = { type = 1 }", "Expected }, but found: type"},
        {"sounds [1] = { type = 1 { delay = soon } }", "soon is not a number"},
        {"sounds [1] = { type = 1 { bLooping = yes } }", "yes is not a number"},
        {"sounds [1] = { type = 1 { random = often } }", "often is not a float"},
        {"sounds [1] = { type = 1 { wavefile = a.wav } }", "Expected a string, but found: a"},
        {"sounds [1] = { type = 1 { random 0.5 } }", "Invalid token: 0.5"},
        {"sounds [1] = { weight = 2 { } }", "ParseShader: type -1 is not a reference number (0 to 4095)"},
        {"sounds [1] = { type = 4096 { } }", "ParseShader: type 4096 is not a reference number (0 to 4095)"},
        {"sounds [257] = { type = 1 { } }", "ParseShader: 257 entries (at most 256)"},
        {"sounds [-1] = { }", "ParseShader: -1 entries (at most 256)"},
        {"sounds [2] = { type = 1 { } ", "Expected }, but found the end of the file", "(line = 3, pos = "},
        {"sounds [1] = { type = 1 { volume_envelope = { start = 1 ", "Expected }, but found the end of the file",
         "(line = 3, pos = "},
        // An unclosed string is the preprocessor's error, reported with the file and line.
        {"sounds [1] = { type = 1 { wavefile = \"a.wav } }", "Unterminated string literal", ".zsnd:2: error"},
        // The preprocessor's own diagnostics name the file and line its way.
        {"sounds [1] = { type = 1 { } }\n#if", "#if", ":3: error"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // A new name for each row, since a name used before would return the earlier record
        // without parsing the new text.
        const std::string name = "sounds/shaders/bad" + std::to_string(n++) + ".zsnd";
        // Cleared per row, so the checks below see this row's output alone.
        app.log.clear();
        const zadSoundShader& shader = Load(name, std::string("\n") + row.text + "\n");
        EXPECT_EQ(shader.entries.Length(), 0u);
        // Many rows have already given type = 1 when the error comes, so this shows that a failed
        // parse also resets what it had read.
        EXPECT_EQ(shader.type, -1);
        // rfind with position 0 can match only at the start of the log, so this is a starts-with
        // test.
        EXPECT_EQ(app.log.rfind("warning: zadCorvathSFX::LoadShader: ", 0), 0u) << app.log;
        EXPECT_NE(app.log.find(name), std::string::npos) << app.log;
        EXPECT_NE(app.log.find(row.message), std::string::npos) << app.log;
        EXPECT_NE(app.log.find(row.place), std::string::npos) << app.log;
        // The search starts at 1 to step over the prefix at position 0; any further hit would be a
        // second warning for the same error.
        EXPECT_EQ(app.log.find("warning: ", 1), std::string::npos) << app.log;
    }
    // None of the failed shaders may have joined a selection list, not even those that named a
    // valid number.
    EXPECT_EQ(sfx.GetRefIndexCount(), 0u);
}
