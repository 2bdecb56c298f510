// Helpers of the level tests: a fixture that installs a memory package file system, a recording
// application and the recording RHI, puts a level fixture's files into the package (textures as
// 64 x 64 PNG pictures) and loads maps through the level holder, with an empty mission text cache.
#pragma once

#include "support/imageHelpers.h"
#include "support/levelWriter.h"
#include "support/memoryPak.h"
#include "support/recordingApp.h"
#include "support/recordingRHI.h"

#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathMissionInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zadTest {

enum LevelParts : unsigned { kInstallMXV = 1, kInstallBSP = 2, kInstallPBS = 4, kInstallAll = 7 };

// Adds the fixture's files (those of parts) and one PNG per texture name; replaces what the
// package held under the map's files.
template <typename Pak>
void AddLevelFiles(Pak& pak, const LevelFixture& f, unsigned parts = kInstallAll)
{
    const std::string base = "levels/" + f.map + "/" + f.map;
    pak.Remove(base + ".mxv");
    pak.Remove(base + ".bsp");
    pak.Remove(base + ".PBS");
    if (parts & kInstallMXV) {
        pak.Add(base + ".mxv", WriteMXV(f.mxv));
    }
    if (parts & kInstallBSP) {
        pak.Add(base + ".bsp", WriteBSP(f.bsp));
    }
    if (parts & kInstallPBS) {
        pak.Add(base + ".PBS", WritePBS(f.pbs));
    }
    for (const auto& [extension, bytes] : f.extraFiles) {
        pak.Remove(base + "." + extension);
        pak.Add(base + "." + extension, bytes);
    }
    for (const std::string& texture : f.mxv.textures) {
        pak.Add("levels/" + f.map + "/textures/" + texture, FlatPNG(64, 64, 200));
    }
}

class LevelWarningApp : public RecordingApp {
public:
    LevelWarningApp() { m_warningPrefix = "warning: "; }
};

class LevelFixtureTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        Rhi().log.Clear();
        zadCorvathGame::DestroyLevel();
        MissionInfo_Cache().Clear();
    }
    void TearDown() override
    {
        zadCorvathGame::DestroyLevel();
        MissionInfo_Cache().Clear();
        zadPlatform::cApp = m_savedApp;
    }

    // One recording device for the whole program: textures the manager keeps between tests
    // hold its objects.
    static RecordingRHI& Rhi()
    {
        static RecordingRHI rhi;
        return rhi;
    }

    void Install(const LevelFixture& f, unsigned parts = kInstallAll) { AddLevelFiles(m_pak.Get(), f, parts); }

    // A new level in the holder, loaded from mapPath.
    bool LoadMap(const char* mapPath)
    {
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        return level.Load(mapPath);
    }
    zadCorvathLevel& Level() { return *zadCorvathGame::GetLevel().Get(); }

    // The level files asked for, in order (textures left out).
    std::vector<std::string> LevelFileReads()
    {
        std::vector<std::string> out;
        for (const std::string& path : m_pak->ReadOrder()) {
            if (path.rfind("levels/", 0) == 0 && path.find("/textures/") == std::string::npos) {
                out.push_back(path);
            }
        }
        return out;
    }

    ScopedMemoryPak m_pak;
    LevelWarningApp m_app;
    RecordingRHI& m_rhi = Rhi();
    ScopedRecordingRHI m_rhiScope{Rhi()};
    zadPlatformApp* m_savedApp = nullptr;
};

} // namespace zadTest
