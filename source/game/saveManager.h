// The save manager as the game instance's start-up needs it: the folder of the save games in the
// per-user folder, made when it does not exist, and the game's part of a save (the game instance's
// blocks with every game object, then the live trails' block) written and read in the order a
// saved game keeps. Saving and loading slots (the header, the engine's and the player's blocks,
// the files) come with the save manager itself.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

class zadArchive;

class zadSaveManager {
public:
    // A save's version as one number: (major << 16) | (minor << 8) | build, each part 0-255.
    static constexpr int32 MakeVersion(int32 major, int32 minor, int32 build)
    {
        return (major << 16) | (minor << 8) | build;
    }
    // The version of the saves this game writes.
    static constexpr int32 kCurrentVersion = (1 << 16) | (4 << 8) | 1; // 1.4.1
};

class zadSaveManagerLocal {
public:
    constexpr zadSaveManagerLocal() = default;
    virtual ~zadSaveManagerLocal() = default;
    zadSaveManagerLocal(const zadSaveManagerLocal&) = delete;
    zadSaveManagerLocal& operator=(const zadSaveManagerLocal&) = delete;

    // Writes the game to path (relative to the per-user folder); false when nothing was saved.
    // Until the save manager is built nothing is saved.
    virtual bool Save(const char* path) { return false; }
    // 1 when the save of slot (-1: the quick save) is listed in the save folder.
    virtual int32 SaveExists(int32 slot) { return 0; }
    // "saves/quicksave.sav" for slot -1, else "saves/save_%02d.sav".
    static zadStr MakeSavePath(int32 slot);

    // Makes the save folder; when that fails, warns "Couldn't create %s. No save games will be
    // stored.\n" and start-up goes on.
    static void Init();
    // "<per-user folder>saves/".
    static zadStr GetSaveFolder();

    // Appends the game instance's blocks (every game object) and then the live trails' block;
    // false, appending nothing, when the game instance could not be written.
    static bool SaveGameBlocks(zadArchive& archive);
    // Reads what SaveGameBlocks wrote: the game instance and its objects, the trails' block, the
    // particles' FinishLoad, then the counted pointers the objects read are restored. False (the
    // game instance warned) when the game was not loaded; the trails are then not read.
    static bool LoadGameBlocks(zadArchive& archive);
};

namespace zadGame {
extern zadSaveManagerLocal* cSaveManager;
} // namespace zadGame
