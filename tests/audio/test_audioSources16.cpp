// ctest-process: shared
// A device configured with 16 sources (OpenAL Soft's "sources" setting) gives 16 voices, and the
// 17th sound returns -1. The setting is read when the library starts, so this program points
// ALSOFT_CONF at its file before anything calls OpenAL.
#include "audio/openAL/audioOAL.h"
#include "support/memoryPak.h"
#include "support/openALLoopback.h"
#include "support/recordingApp.h"
#include "support/waveWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace zadTest;

namespace {

const bool kConfigured = [] {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("zad_alsoft16_" + std::to_string(::getpid()) + ".conf");
    std::ofstream(file) << "[general]\nsources=16\n";
    ::setenv("ALSOFT_CONF", file.c_str(), 1);
    return true;
}();

} // namespace

TEST(SixteenSources, TheSeventeenthSoundReturnsMinusOne)
{
    ASSERT_TRUE(kConfigured);
    ScopedLoopbackOpener opener;
    RecordingApp app;
    zadPlatformApp* savedApp = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    ScopedMemoryPak pak;
    pak->Add("sounds/a.wav", SineWave(440.0, 0.1, 0.1));
    zadAudioOAL& device = *static_cast<zadAudioOAL*>(zad::GetOpenALDevice());
    device.Init();
    EXPECT_EQ(device.GetNumSources(), 16);
    const zadVec3 origin(0.0f, 0.0f, 0.0f);
    for (int32 i = 0; i < 16; ++i) {
        EXPECT_EQ(device.PlaySound(zadStr("sounds/a.wav"), origin, 1.0f, 0.0f, 1536.0f, 0.0f, AUDIO_LOOPING), i);
    }
    EXPECT_EQ(device.PlaySound(zadStr("sounds/a.wav"), origin, 1.0f, 0.0f, 1536.0f, 0.0f, 0), -1);
    device.Shutdown();
    zadPlatform::cApp = savedApp;
    std::filesystem::remove(std::getenv("ALSOFT_CONF"));
}
