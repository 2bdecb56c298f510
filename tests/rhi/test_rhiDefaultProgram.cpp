// ctest-process: shared
// Building the default program when a mod replaces its source: over real packages (a base
// package and a mod package made with the zip writer), with a build that reads the source
// through the package file system as the shader managers do and fails on a text marked broken.
#include "rhi/rhiDefaultProgram.h"

#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/exception.h"
#include "platform/platformApp.h"
#include "support/fileHelpers.h"
#include "support/recordingApp.h"
#include "support/mountedPackage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DefaultProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
    }
    void TearDown() override
    {
        zad::cPakFile->Shutdown();
        PakFile_SetCommandLine(0, nullptr);
        zadPlatform::cApp = m_previousApp;
    }

    // The base package, and a mod package when modText is not empty, each holding the source.
    void Mount(const std::string& baseText, const std::string& modText)
    {
        zadTest::BaseAndModPackages::Members mod;
        if (!modText.empty()) {
            mod.push_back({kRHIDefaultProgramPath, modText});
        }
        m_packages.Mount({{kRHIDefaultProgramPath, baseText}}, mod);
    }

    // Reads the source as a shader manager would and fails when it is marked broken.
    bool Build()
    {
        void* data = nullptr;
        const int64 length =
            zad::cPakFile->ReadFile(kRHIDefaultProgramPath, &data, &zadTaggedMemory::StaticHeap, kPakFileMaxText);
        const std::string text = length >= 0 ? std::string(static_cast<char*>(data), size_t(length)) : "<none>";
        if (data != nullptr) {
            ZAD_FREE(data);
        }
        m_builds.push_back(text);
        return text.find("broken") == std::string::npos;
    }

    RecordingApp m_app;
    zadPlatformApp* m_previousApp = nullptr;
    filetest::TempDir m_dir;
    zadTest::BaseAndModPackages m_packages{m_dir.Path()};
    std::vector<std::string> m_builds;
};

TEST_F(DefaultProgramTest, AModsCopyThatFailsGivesWayToTheBaseCopy)
{
    struct Case {
        const char* what;
        const char* base;
        const char* mod; // "" for no mod
        bool built;
        std::vector<std::string> builds;
        const char* warning; // "" for none
        const char* failure; // "" for none
    };
    const std::string base = m_packages.BasePackage();
    const std::string mod = m_packages.ModPackage();
    const Case cases[] = {
        {"the mod's copy builds", "base program", "mod program", true, {"mod program"}, "", ""},
        {"the mod's copy fails",
         "base program",
         "broken mod program",
         true,
         {"broken mod program", "base program"},
         "the default program progs/default.shader from the mod package MOD cannot be built; building the base "
         "package's copy instead",
         ""},
        {"no mod, the base copy fails",
         "broken base program",
         "",
         false,
         {"broken base program"},
         "",
         "The default program progs/default.shader from BASE cannot be built"},
        {"both copies fail",
         "broken base program",
         "broken mod program",
         false,
         {"broken mod program", "broken base program"},
         "the default program progs/default.shader from the mod package MOD cannot be built",
         "The default program progs/default.shader cannot be built, neither the mod package MOD's copy nor that of "
         "BASE"},
    };
    auto expand = [&](std::string text) {
        for (const auto& [word, path] : {std::pair{std::string("MOD"), mod}, std::pair{std::string("BASE"), base}}) {
            for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + path.size())) {
                text.replace(at, word.size(), path);
            }
        }
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_app.log.clear();
        m_builds.clear();
        Mount(c.base, c.mod);
        zadStr failure = "stale";
        EXPECT_EQ(RHI_BuildDefaultProgram(
                      "Manager", [this] { return Build(); }, false, failure),
                  c.built);
        EXPECT_EQ(m_builds, c.builds);
        EXPECT_EQ(std::string(failure.c_str()), expand(c.failure));
        if (c.warning[0]) {
            EXPECT_TRUE(m_app.Contains("Manager: " + expand(c.warning))) << m_app.log;
        } else {
            EXPECT_EQ(m_app.log.find("Manager:"), std::string::npos) << m_app.log;
        }
        // The mods are seen again afterwards.
        zadStr source;
        bool fromMod = false;
        ASSERT_TRUE(zad::cPakFile->GetFileSource(kRHIDefaultProgramPath, source, fromMod));
        EXPECT_EQ(std::string(source.c_str()), c.mod[0] ? mod : base);
        EXPECT_EQ(fromMod, c.mod[0] != '\0');
    }
}

TEST_F(DefaultProgramTest, WhenTheBaseCopyFailsAfterTheModsTheGameEndsNamingTheProgramAndItsPackages)
{
    Mount("broken base program", "broken mod program");
    zadStr failure;
    EXPECT_EXIT(RHI_BuildDefaultProgram(
                    "Manager", [this] { return Build(); }, true, failure),
                ::testing::ExitedWithCode(3),
                "Manager: The default program progs/default.shader cannot be built, neither the mod package "
                ".*/mods/mod.zpf's copy nor that of .*/CorvathTQ.zpf");
    // A build that throws (as a back end does when the base holds no copy) leaves the mods seen.
    Mount("broken base program", "broken mod program");
    int32 builds = 0;
    EXPECT_THROW(RHI_BuildDefaultProgram(
                     "Manager",
                     [&builds]() -> bool {
                         if (++builds == 2) {
                             throw zadException("no base copy");
                         }
                         return false;
                     },
                     true, failure),
                 zadException);
    zadStr source;
    bool fromMod = false;
    ASSERT_TRUE(zad::cPakFile->GetFileSource(kRHIDefaultProgramPath, source, fromMod));
    EXPECT_TRUE(fromMod);
    // Without a mod the failure goes back to the caller, whose back end then reports it.
    Mount("broken base program", "");
    EXPECT_FALSE(RHI_BuildDefaultProgram(
        "Manager", [this] { return Build(); }, true, failure));
}

} // namespace
