// Demos: a recording of one single-player level run (the level's name, the random state when the
// level begins and every ship's command on every tic) and its playback, which loads the same
// level and replaces every ship's command by the recorded one, so the run repeats. Splash demos
// are demos named by the splash definitions (defs/splashInfo.txt) that the play loop chains.
//
// The file (little-endian, no gaps): "ZDMO", int32 version (2 written, 1 read as the old layout),
// the map name with its NUL, then records without tags: the 8-byte random state (low word first)
// when the level begins, then one command record per tic and ship. A version-2 command record is
// the uint16 action mask, a uint32 counter count (15 written, at most 15 read), that many uint16
// hold counters and the twelve 32-bit input words from m_fLookX to m_nJoyMoveSide: 84 bytes as
// written. A version-1 record has 14 counters and no count: 78 bytes.
//
// A file is checked whole before its level starts: a file that ends inside its header, its name,
// the random state or a record, a record with more than 15 counters, or a map name with anything
// but letters, digits, '_' and '-' is refused with "Demo file is either invalid or out of date"
// and changes nothing. The recorder buffers its bytes and replaces "output.demo" only when every
// byte reached the file; otherwise it warns with the file's name. Game thread only.
#pragma once

#include "framework/bufferStream.h"
#include "framework/kstring.h"
#include "framework/types.h"

struct zadSplashInfo;
struct zadPlayerCmd;

class zadCorvathDemo {
public:
    constexpr zadCorvathDemo() = default;
    virtual ~zadCorvathDemo() = default;
    zadCorvathDemo(const zadCorvathDemo&) = delete;
    zadCorvathDemo& operator=(const zadCorvathDemo&) = delete;

    // Stops any demo, creates "output.demo" under the base folder, starts the map's level and
    // records it. A map without a level file is refused with a warning.
    virtual void StartRecording(const char* mapName) {}
    // Stops any demo, reads and checks the file through the package file system and starts its
    // level as "map" does (the cheat warning included). The current splash definition is kept.
    virtual void StartPlayback(const char* path) {}
    // Stops any demo, makes the definition current and plays its demo file. The game plays splash
    // demos itself, so one leaves the cheat state (and with it the achievements) as it was.
    virtual void StartSplashDemo(zadSplashInfo* splash) {}
    virtual bool IsPlaying() { return false; }
    virtual bool IsRecording() { return false; }
    // Per tic and ship: appends the command while recording, replaces it by the next recorded one
    // while playing; past the end of the data the command is cleared so the ship drifts.
    virtual void RecordOrPlayCommand(zadPlayerCmd& cmd) {}
    // At level begin: appends the random state while recording, restores it while playing.
    virtual void RecordOrPlaySeed() {}
    // Finishes a recording (writing the file) or a playback.
    virtual void StopDemo() {}
    // The play loop's stop: finishes the demo unless the level that stops is being left for the
    // level the demo itself has just asked for.
    virtual void StopDemoForLevelEnd() { StopDemo(); }
    // Playing, and a splash definition is current.
    virtual bool IsPlayingSplashDemo() { return false; }
    // The current splash definition, or null.
    virtual zadSplashInfo* GetSplashInfo() { return nullptr; }

    // The definition of the splash demo that plays; null when none plays.
    virtual zadSplashInfo* GetPlayingSplash() { return IsPlayingSplashDemo() ? GetSplashInfo() : nullptr; }
};

namespace zadGame {
extern zadCorvathDemo* cDemo;
} // namespace zadGame

// The byte sizes of the file's parts.
constexpr uint32 kDemoSeedBytes = 8;
constexpr uint32 kDemoRecordBytes = 84;   // a written (version-2) command record
constexpr uint32 kDemoRecordV1Bytes = 78; // a version-1 command record

// The game's demo service (the object zadGame::cDemo points at by default).
class zadCorvathDemoLocal : public zadCorvathDemo {
public:
    zadCorvathDemoLocal() = default;
    ~zadCorvathDemoLocal() override;

    void StartRecording(const char* mapName) override;
    void StartPlayback(const char* path) override;
    void StartSplashDemo(zadSplashInfo* splash) override;
    bool IsPlaying() override { return m_bPlaying; }
    bool IsRecording() override { return m_bRecording; }
    void RecordOrPlayCommand(zadPlayerCmd& cmd) override;
    void RecordOrPlaySeed() override;
    void StopDemo() override;
    void StopDemoForLevelEnd() override;
    bool IsPlayingSplashDemo() override { return m_bPlaying && m_pSplash != nullptr; }
    zadSplashInfo* GetSplashInfo() override { return m_pSplash; }

    // Whether the end of the recorded data was reached (the level was flagged completed).
    bool HasEnded() const { return m_bEnded; }

    // One version-2 command record (kDemoRecordBytes) into out.
    static void EncodeCommand(const zadPlayerCmd& cmd, uint8 out[kDemoRecordBytes]);
    // Whether data is a whole demo this reader plays: the magic, version 1 or 2, a NUL-terminated
    // map name of [A-Za-z0-9_-], then nothing, the random state, or the random state followed by
    // whole command records with at most 15 counters each. On true mapName and version are set.
    static bool CheckFile(const uint8* data, uint64 size, zadStr& mapName, int32& version);

private:
    // StartPlayback's work; warnCheats gives the cheat warning of "map" (not for a splash demo).
    void Play(const char* path, bool warnCheats);
    void Record(const uint8* bytes, uint32 count);
    void ReadCommand(zadPlayerCmd& cmd);
    uint32 ReadU32();
    uint16 ReadU16();
    // Frees the data of a playback.
    void ReleaseData();

    // The recording: the file's path, buffered bytes written through the platform file service.
    zadBufferStreamFileWrite m_writer;
    bool m_bWriterOpen = false;
    zadStr m_outputPath;
    // The playback: the whole file, read in place.
    uint8* m_pData = nullptr;
    uint64 m_size = 0;
    uint64 m_offset = 0;
    bool m_bRecording = false;
    bool m_bPlaying = false;
    bool m_bEnded = false;
    bool m_bOldFormat = false;
    bool m_bLevelPending = false; // the demo's level was asked for and has not begun
    zadSplashInfo* m_pSplash = nullptr;
};

// The demo service the game uses.
zadCorvathDemoLocal& Demo_GetLocal();
// "recordsplashdemo", "playbackdemo" and "playbacksplashdemo"; once per process.
void Demo_RegisterCommands();
