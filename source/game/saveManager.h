// The save manager as the game instance's start-up needs it: the folder of the save games in the
// per-user folder, made when it does not exist. Saving and loading slots come with the save
// manager itself.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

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
    // Makes the save folder; when that fails, warns "Couldn't create %s. No save games will be
    // stored.\n" and start-up goes on.
    static void Init();
    // "<per-user folder>saves/".
    static zadStr GetSaveFolder();
};
