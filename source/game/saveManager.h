// The save manager: the slot files of the per-user folder ("saves/save_00.sav" to
// "saves/save_15.sav" and "saves/quicksave.sav"), their listing and descriptions, the check of
// whether a file can be loaded, and the save game itself, one block archive:
//
//   0   "ZSAV" and its zero                 6   the engine's state (nested)
//   1   int32 8, the architecture stamp      7   the game instance and every game object (nested)
//   2   the local time of saving (26 bytes)  8   the live trails
//   3   the package hash text                9   the first local player's record (nested)
//   4   the header, 8 blocks (nested)        10  the level's state ("OnSave"/"OnLoad" listeners)
//   5   the engine's random seed (8 bytes)
//
// Header: "Zad Engine", "Pelmor", int32 3, int32 6, "Corvath TQ", int32 1, int32 4, int32 1.
//
// Saves are files players exchange, so a load goes in two stages. The whole file is verified
// before anything of the running game is touched (size, tag, architecture, version, every
// nested archive of the known layout, the game block's object classes, the player block's
// length, the map name and its level files); a file that fails is refused with
// "Quick load failed: <path>: <reason>" (or "Load failed: ...") and the game goes on. When an
// object or the level refuses a value while the load applies, everything the load made is
// removed and the game goes to the title screen with the reason. A save is written to a
// temporary file that replaces the slot's file only once it is whole (its bytes forced to the
// disk first, so a crash leaves the old save or the new one).
//
// The player's quick save (StartQuickSave, F5) is built on the game thread and written on a
// thread of its own, so the frame does not wait for the disk; a write that fails is reported
// when it ends ("Quick save failed: saves/quicksave.sav was not written"). Every operation on
// the save folder (listing, checking, describing, deleting, loading, saving) and the game's
// stop first wait for a quick save still being written.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

class zadArchive;

class zadSaveManager {
public:
    // A save's version as one number: (major << 16) | (minor << 8) | build, each part 0-255.
    static constexpr int32 MakeVersion(int32 major, int32 minor, int32 build)
    {
        return ((major & 0xff) << 16) | ((minor & 0xff) << 8) | (build & 0xff);
    }
    // The version of the saves this game writes.
    static constexpr int32 kCurrentVersion = (1 << 16) | (4 << 8) | 1; // 1.4.1
    // The version of the save being loaded (the running game's while saving).
    static int32 GetSaveVersion();
    // Sets it: Load does from the save's header; a test reading single records of an older
    // save does too.
    static void SetSaveVersion(int32 version);
    // Whether the save being loaded is newer than 1.minor.build.
    static bool IsSaveNewerThan(int32 minor, int32 build);
};

// CheckSave's results.
enum : int32 {
    SAVECHECK_OK = -1,
    SAVECHECK_INVALID_SLOT = 0,
    SAVECHECK_READ_ERROR = 1,
    SAVECHECK_NOT_A_SAVE = 3,
    SAVECHECK_ARCHITECTURE = 4,
    SAVECHECK_SLIGHTLY_OLDER = 5,
    SAVECHECK_VERSION = 6,
    SAVECHECK_PACKAGE = 7,
};

class zadSaveManagerLocal {
public:
    // The largest save file a load reads.
    static constexpr int64 kMaxSaveSize = int64(64) << 20;
    // The deepest nesting of archives a save may have.
    static constexpr int32 kMaxArchiveDepth = 16;
    // Slots 0-15; any negative slot is the quick save.
    static constexpr int32 kSlotCount = 16;

    constexpr zadSaveManagerLocal() = default;
    virtual ~zadSaveManagerLocal() = default;
    zadSaveManagerLocal(const zadSaveManagerLocal&) = delete;
    zadSaveManagerLocal& operator=(const zadSaveManagerLocal&) = delete;

    // Writes the game to path (relative to the per-user folder) through a temporary file; false,
    // with the old file kept, when nothing was saved.
    virtual bool Save(const char* path);
    // 1 when the slot's file is listed in the save folder (exact names), 0 when not, -1 when the
    // folder cannot be listed or the slot is above 15.
    virtual int32 SaveExists(int32 slot);
    // Save into a numbered slot; false unless CanSave and the slot is 0-15.
    virtual bool SaveSlot(int32 slot);
    // Save into the quick slot; false unless CanSave.
    virtual bool QuickSave();
    // The player's quick save: when CanSave, builds the save now and writes the quick slot's
    // file off the game thread. False (with the failure message) when nothing could be built;
    // true once the write has begun, its failure then being reported when it ends.
    virtual bool StartQuickSave();
    // Single player, the play loop current and the first local player's ship alive.
    virtual bool CanSave();
    // Verifies the slot's file and, when it passes, asks for the load-game state; otherwise
    // "Quick load failed: <path>: <reason>" and nothing changes.
    virtual void StartQuickLoad();
    // The same for a numbered slot (0-15; others are ignored), with "Load failed: ...".
    virtual void StartLoad(int32 slot);
    // Whether the slot's file can be loaded: SAVECHECK_OK or the first failing test.
    virtual int32 CheckSave(int32 slot);
    // Deletes the slot's file; false for a slot above 15 or when it could not be deleted.
    virtual bool DeleteSave(int32 slot);
    // "Empty Slot", or the time of saving ("Quicksave - <time>" for the quick slot).
    virtual zadStr GetSlotDescription(int32 slot);
    // Reads and applies the slot's save (the load-game state's Start). False when the game was
    // not loaded; the reason was printed and, once the running game had been touched, the title
    // screen requested.
    virtual bool Load(int32 slot);

    // "saves/quicksave.sav" for slot -1, else "saves/save_%02d.sav".
    static zadStr MakeSavePath(int32 slot);
    // The slot's file as a path in the per-user folder.
    static zadStr MakeUserPath(int32 slot);

    // Makes the save folder; when that fails, warns "Couldn't create %s. No save games will be
    // stored.\n" and start-up goes on.
    static void Init();
    // "<per-user folder>saves/".
    static zadStr GetSaveFolder();

    // CheckSave's tests over a file's bytes (the slot's existence aside).
    static int32 CheckSaveData(const uint8* data, int64 size);
    // The whole verification of a save's bytes before a load; null when it may be loaded, else
    // the reason.
    static const char* VerifySave(const uint8* data, int64 size);

    // Waits for the quick save being written, if any, and reports its failure; false when it
    // was not written.
    static bool FinishPendingSave();
    // Reports the quick save's failure once its write has ended, without waiting for it.
    static void PollPendingSave();
    // Writes save (taken over: deleted once its file is written) into the quick slot's file off
    // the calling thread, after the quick save before it; false when it was written at once
    // (no thread could be started) and failed. StartQuickSave's second half.
    static bool StartQuickSaveWrite(zadArchive* save);

    // Builds the save of the running game (blocks 0-10) into save, replacing what it held; false
    // when the game could not be written (no first local player, no game state or mode).
    static bool BuildSave(zadArchive& save);

    // Appends the game instance's blocks (every game object) and then the live trails' block;
    // false, appending nothing, when the game instance could not be written.
    static bool SaveGameBlocks(zadArchive& archive);
    // Reads what SaveGameBlocks wrote: the game instance and its objects, the trails' block, the
    // particles' FinishLoad, then the counted pointers the objects read are restored. False (the
    // game instance warned) when the game was not loaded; the trails are then not read. False as
    // well when the trails' block is damaged: every game object is then removed, and the game
    // instance is as it was before.
    static bool LoadGameBlocks(zadArchive& archive);

    // A listener of "OnLoad" that refused the save's block calls this with the reason; the
    // load then fails at its second stage.
    static void RefuseLoad(const char* reason);

protected:
    // Asks for the load-game state with the slot (pending slot, one local player, GS_LOADGAME).
    static void RequestLoad(int32 slot);
    // Stage one for a slot: reads and verifies its file; prints "<prefix> <path>: <reason>"
    // and returns false when it cannot be loaded.
    static bool VerifySlot(int32 slot, const char* prefix);
};

namespace zadGame {
extern zadSaveManagerLocal* cSaveManager;
} // namespace zadGame
