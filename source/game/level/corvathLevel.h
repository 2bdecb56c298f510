// The level record and the level loader as the game framework drives them.
//
// At most one zadCorvathLevel exists at a time, held by zadCorvathGame::GetLevel (corvathGame.h),
// which creates it on a zeroed block and destroys it. Filling it from the level files, saving and
// restoring it and ticking it are the level loader's (zadGame::cLevelLoader); until the level
// subsystem is built the default loader only reports which files it would read.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

class zadArchive;

class zadCorvathLevel {
public:
    zadCorvathLevel();
    ~zadCorvathLevel();
    zadCorvathLevel(const zadCorvathLevel&) = delete;
    zadCorvathLevel& operator=(const zadCorvathLevel&) = delete;

    // Fills the level from every file of the map at mapPath ("levels/<map>/<map>"); throws
    // zadException when a file is missing or damaged.
    void Load(const zadStr& mapPath);
    // The level's part of a save game (one nested archive block) and its restore.
    void SaveState(zadArchive& archive);
    void LoadState(zadArchive& archive);
    // The level's per-tic update.
    void Tick();

    zadStr m_missionTitle;
    zadStr m_missionDescription;
    zadStr m_mapPath; // "levels/<map>/<map>", the base of the level's file names
    zadStr m_mapName; // the map name without folders
    bool m_bBSPLoaded;
    int32 m_levelCompleted; // 1 once the level is completed
};

// What fills, saves, restores and ticks the level record. The level subsystem replaces the
// default.
class zadLevelLoader {
public:
    constexpr zadLevelLoader() = default;
    virtual ~zadLevelLoader() = default;
    zadLevelLoader(const zadLevelLoader&) = delete;
    zadLevelLoader& operator=(const zadLevelLoader&) = delete;

    // Fills level from the files at mapPath; throws zadException on failure. The default reads
    // nothing and reports the map it would load.
    virtual void Load(zadCorvathLevel& level, const zadStr& mapPath);
    virtual void SaveState(zadCorvathLevel& level, zadArchive& archive);
    virtual void LoadState(zadCorvathLevel& level, zadArchive& archive);
    virtual void Tick(zadCorvathLevel& level) {}
};

namespace zadGame {
extern zadLevelLoader* cLevelLoader;
} // namespace zadGame
