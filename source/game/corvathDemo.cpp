/*
 * Records the player commands of a single-player level to a file and later feeds them back in
 * place of live input, starting from the same random seed. The file holds a magic and version, the
 * map name, the seed, then one record per command. Starting either mode stops the running demo,
 * requests the level and leaves the seed as the next thing to write or read, so RecordOrPlaySeed
 * has to run once, before RecordOrPlayCommand. Playback checks the whole file up front, which is
 * why its readers do no bounds checks. Console commands and other callers share one static
 * instance.
 */
#include "game/corvathDemo.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/networkState.h"
#include "core/zpf.h"
#include "core/taggedMemory.h"
#include "game/corvathCheats.h"
#include "game/corvathGame.h"
#include "game/defs/splashDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathLevel.h"
#include "game/player/playerCmd.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"

#include <cstring>

namespace {

constexpr const char* kDemoOutputName = "output.demo";
constexpr const char* kDemoInvalid = "zadCorvathDemoLocal::StartPlayback: Demo file is either invalid or out of date\n";
// Four bytes of magic and four of version; the map name starts right behind them.
constexpr uint32 kDemoHeaderFixedBytes = 8;
constexpr uint32 kDemoInputWords = 12;
// Version 1 records carry no counter count, so the reader has to supply this fixed one.
constexpr uint32 kDemoV1Counters = 14;

// The twelve input words in the order the command holds them.
void DemoInputWords(const zadPlayerCmd& cmd, uint32 words[kDemoInputWords])
{
    // The float's bits are copied, not converted to an integer, so playback gets back exactly the
    // recorded value.
    std::memcpy(&words[0], &cmd.m_fLookX, 4);
    std::memcpy(&words[1], &cmd.m_fLookY, 4);
    std::memcpy(&words[2], &cmd.m_fMoveForward, 4);
    std::memcpy(&words[3], &cmd.m_fMoveSide, 4);
    words[4] = cmd.m_dwTic;
    words[5] = uint32(cmd.m_nReserved);
    words[6] = uint32(cmd.m_nMouseX);
    words[7] = uint32(cmd.m_nMouseY);
    words[8] = uint32(cmd.m_nJoyLookX);
    words[9] = uint32(cmd.m_nJoyLookY);
    words[10] = uint32(cmd.m_nJoyMoveForward);
    words[11] = uint32(cmd.m_nJoyMoveSide);
}

// The inverse of DemoInputWords: both must keep the same order, or recorded files play back with
// their inputs swapped.
void DemoSetInputWords(zadPlayerCmd& cmd, const uint32 words[kDemoInputWords])
{
    std::memcpy(&cmd.m_fLookX, &words[0], 4);
    std::memcpy(&cmd.m_fLookY, &words[1], 4);
    std::memcpy(&cmd.m_fMoveForward, &words[2], 4);
    std::memcpy(&cmd.m_fMoveSide, &words[3], 4);
    cmd.m_dwTic = words[4];
    cmd.m_nReserved = int32(words[5]);
    cmd.m_nMouseX = int32(words[6]);
    cmd.m_nMouseY = int32(words[7]);
    cmd.m_nJoyLookX = int32(words[8]);
    cmd.m_nJoyLookY = int32(words[9]);
    cmd.m_nJoyMoveForward = int32(words[10]);
    cmd.m_nJoyMoveSide = int32(words[11]);
}

uint8* DemoPut16(uint8* at, uint16 value)
{
    at[0] = uint8(value);
    at[1] = uint8(value >> 8);
    return at + 2;
}

// Writes the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12. The
// returned pointer is just past the value, so that calls can be chained.
uint8* DemoPut32(uint8* at, uint32 value)
{
    for (int32 i = 0; i < 4; ++i) {
        at[i] = uint8(value >> (8 * i));
    }
    return at + 4;
}

uint32 DemoGet32(const uint8* at)
{
    return uint32(at[0]) | uint32(at[1]) << 8 | uint32(at[2]) << 16 | uint32(at[3]) << 24;
}

// Starting a demo switches the game to single player with one local player, so the console
// commands refuse to do it while hosting or joined.
bool DemoNetworkRuns()
{
    const int32 net = zad::cNetworkState->GetState();
    return net == NETSTATE_HOSTING || net == NETSTATE_JOINED;
}

// The steps "map" takes: the cheat warning, a single-player game for one local player, the level
// change. A splash demo, which the game plays itself (after a level, on the title), leaves the
// cheat state as it found it: warnCheats is false for it.
void DemoStartLevel(const char* mapName, bool warnCheats)
{
    if (warnCheats) {
        Cheat_WarnEnabled();
    }
    zadGameInstance& game = GameInstance();
    game.m_gameMode = GAMEMODE_SINGLEPLAYER;
    g_desiredlocalplayers.SetInt(1);
    game.SetupLocalPlayers();
    zadChangeCorvathLevel::SetMapName(mapName, "zadCorvathDemoLocal");
    // This only requests the change; the level is not loaded yet on return. Both callers therefore
    // set m_bLevelPending, which protects the new demo while the old level ends.
    game.m_pendingGameState = GS_CHANGELEVEL;
}

zadCorvathDemoLocal sDemoLocal;

// ---- console commands -------------------------------------------------------------------------

void Demo_RecordSplashDemo_f()
{
    if (Cmd_Argc() != 2) {
        zadPlatform::cApp->Print("recordsplashdemo <levelname>\n");
        return;
    }
    if (DemoNetworkRuns()) {
        zadPlatform::cApp->Print("Shutdown the network first before recording demo\n");
        return;
    }
    zadGame::cDemo->StartRecording(Cmd_Argv(1));
}

void Demo_PlaybackDemo_f()
{
    if (Cmd_Argc() != 2) {
        zadPlatform::cApp->Print("playbackdemo <demofile>\n");
        return;
    }
    if (DemoNetworkRuns()) {
        zadPlatform::cApp->Print("Shutdown the network first before playing demo\n");
        return;
    }
    zadGame::cDemo->StartPlayback(Cmd_Argv(1));
}

void Demo_PlaybackSplashDemo_f()
{
    if (Cmd_Argc() != 2) {
        zadPlatform::cApp->Print("playbacksplashdemo <splash info definition name>\n");
        return;
    }
    if (DemoNetworkRuns()) {
        zadPlatform::cApp->Print("Shutdown the network first before playing demo\n");
        return;
    }
    // Stops the running demo before the lookup, so it ends even when the name turns out to be
    // unknown.
    zadGame::cDemo->StopDemo();
    zadSplashInfo* splash = zadSplashInfoDefinition::Find(Cmd_Argv(1));
    if (splash == nullptr) {
        zadPlatform::cApp->Warning("zadCorvathDemoLocal::StartSplashDemo: No splash info named '%s' exists\n",
                                   Cmd_Argv(1));
        return;
    }
    zadGame::cDemo->StartSplashDemo(splash);
}

zadCmd sDemoRecordCmd;
zadCmd sDemoPlaybackCmd;
zadCmd sDemoPlaybackSplashCmd;

} // namespace

namespace zadGame {
// constinit fixes the pointer at compile time, so it is already set when the constructors of other
// static objects run.
constinit zadCorvathDemo* cDemo = &sDemoLocal;
} // namespace zadGame

zadCorvathDemoLocal& Demo_GetLocal()
{
    return sDemoLocal;
}

void Demo_RegisterCommands()
{
    // Makes repeated calls harmless: each command object is registered a single time.
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    Cmd_Register(&sDemoRecordCmd, "recordsplashdemo", Demo_RecordSplashDemo_f);
    Cmd_Register(&sDemoPlaybackCmd, "playbackdemo", Demo_PlaybackDemo_f);
    Cmd_Register(&sDemoPlaybackSplashCmd, "playbacksplashdemo", Demo_PlaybackSplashDemo_f);
}

// ---- the file ---------------------------------------------------------------------------------

void zadCorvathDemoLocal::EncodeCommand(const zadPlayerCmd& cmd, uint8 out[kDemoRecordBytes])
{
    // Writes 2 bytes of actions, the 4-byte counter count, 2 bytes per counter and 48 bytes of
    // input words. The sum has to equal kDemoRecordBytes, the size RecordOrPlayCommand writes out.
    uint8* at = DemoPut16(out, cmd.m_wActions);
    at = DemoPut32(at, uint32(NUMINPUTACTIONS));
    for (int32 i = 0; i < NUMINPUTACTIONS; ++i) {
        at = DemoPut16(at, cmd.m_wHoldTics[i]);
    }
    uint32 words[kDemoInputWords];
    DemoInputWords(cmd, words);
    for (uint32 word : words) {
        at = DemoPut32(at, word);
    }
}

bool zadCorvathDemoLocal::CheckFile(const uint8* data, uint64 size, zadStr& mapName, int32& version)
{
    // The size test comes before the compare, so a file shorter than the fixed header is refused
    // without reading past its end.
    if (data == nullptr || size < kDemoHeaderFixedBytes || std::memcmp(data, "ZDMO", 4) != 0) {
        return false;
    }
    const int32 fileVersion = int32(DemoGet32(data + 4));
    if (fileVersion != 1 && fileVersion != 2) {
        return false;
    }
    const uint8* name = data + kDemoHeaderFixedBytes;
    // The search is bounded by the file size. A name without its terminating zero is refused
    // before the text is used as a string.
    const void* end = std::memchr(name, 0, size_t(size - kDemoHeaderFixedBytes));
    if (end == nullptr) {
        return false;
    }
    const char* nameText = reinterpret_cast<const char*>(name);
    // The name goes into a level path later, so a name from a file has to pass the same test as
    // one typed for a recording.
    if (!zadChangeCorvathLevel::IsValidMapName(nameText)) {
        return false;
    }
    uint64 at = uint64(static_cast<const uint8*>(end) - data) + 1;
    // A file that ends right after the name is valid and has no commands. If anything follows, it
    // must start with a complete seed.
    if (at < size) {
        if (size - at < kDemoSeedBytes) {
            return false;
        }
        at += kDemoSeedBytes;
    }
    while (at < size) {
        uint64 record = 0;
        if (fileVersion == 1) {
            // Has to match what ReadCommand consumes for version 1: 2 + 14 * 2 + 48 = 78 bytes.
            record = kDemoRecordV1Bytes;
        } else {
            // The actions and the counter count take 6 bytes, which must be there before the count
            // can be read at offset 2.
            if (size - at < 6) {
                return false;
            }
            const uint32 counters = DemoGet32(data + at + 2);
            if (counters > uint32(NUMINPUTACTIONS)) {
                return false;
            }
            // With 3 counters a record is 6 + 3 * 2 + 48 = 60 bytes. The count was limited just
            // above, so the sum cannot overflow.
            record = 6 + uint64(counters) * 2 + kDemoInputWords * 4;
        }
        if (size - at < record) {
            return false;
        }
        at += record;
    }
    // The outputs are written only after the last record has passed; on failure the caller's
    // values stay as they were.
    mapName = nameText;
    version = fileVersion;
    return true;
}

// ---- the service ------------------------------------------------------------------------------

zadCorvathDemoLocal::~zadCorvathDemoLocal()
{
    ReleaseData();
}

void zadCorvathDemoLocal::ReleaseData()
{
    if (m_pData != nullptr) {
        ZAD_FREE(m_pData);
        m_pData = nullptr;
    }
    // With both at zero the test m_offset < m_size fails, so nothing is read after the release.
    m_size = 0;
    m_offset = 0;
}

void zadCorvathDemoLocal::StartRecording(const char* mapName)
{
    // Closes a recording in progress first, because the new one opens the same output name.
    StopDemo();
    if (!zadChangeCorvathLevel::IsValidMapName(mapName)) {
        zadPlatform::cApp->Warning("zadCorvathDemoLocal::StartRecording: \"%s\" is not a map name (letters, digits, "
                                   "'_' and '-' only)\n",
                                   mapName != nullptr ? mapName : "");
        return;
    }
    const zadStr levelFile = zadStr::Format("levels/%s/%s.mxv", mapName, mapName);
    if (!zad::cPakFile->FileExists(levelFile.c_str())) {
        zadPlatform::cApp->Warning("zadCorvathDemoLocal::StartRecording: Level '%s' does not exist\n", mapName);
        return;
    }
    m_outputPath = MakeBasePath(kDemoOutputName);
    if (!m_writer.Open(m_outputPath.c_str())) {
        zadPlatform::cApp->Warning("zadCorvathDemoLocal::StartRecording: Unable to create demo file\n");
        return;
    }
    m_bWriterOpen = true;
    DemoStartLevel(mapName, true);
    m_bLevelPending = true;
    // The version is stored low byte first, as CheckFile reads it: 2, 0, 0, 0 is version 2, the
    // layout EncodeCommand writes.
    static const uint8 kMagicAndVersion[kDemoHeaderFixedBytes] = {'Z', 'D', 'M', 'O', 2, 0, 0, 0};
    Record(kMagicAndVersion, kDemoHeaderFixedBytes);
    // The extra byte is the terminating zero that CheckFile searches for.
    Record(reinterpret_cast<const uint8*>(mapName), uint32(std::strlen(mapName)) + 1);
    m_bRecording = true;
}

void zadCorvathDemoLocal::StartPlayback(const char* path)
{
    Play(path, true);
}

void zadCorvathDemoLocal::Play(const char* path, bool warnCheats)
{
    // The current splash definition is the caller's: a splash demo keeps it.
    zadSplashInfo* splash = m_pSplash;
    StopDemo();
    m_pSplash = splash;
    void* data = nullptr;
    const int64 size = zad::cPakFile->ReadFile(path, &data, &zadTaggedMemory::FileHeap, kPakFileMaxData);
    if (size < 0) {
        if (data != nullptr) {
            ZAD_FREE(data);
        }
        zadPlatform::cApp->Warning("zadCorvathDemoLocal::StartPlayback: %s not found\n", path);
        return;
    }
    zadStr mapName;
    int32 version = 0;
    if (!CheckFile(static_cast<const uint8*>(data), uint64(size), mapName, version)) {
        ZAD_FREE(data);
        zadPlatform::cApp->Warning("%s", kDemoInvalid);
        m_pSplash = nullptr;
        return;
    }
    const zadStr levelFile = zadStr::Format("levels/%s/%s.mxv", mapName.c_str(), mapName.c_str());
    if (!zad::cPakFile->FileExists(levelFile.c_str())) {
        ZAD_FREE(data);
        zadPlatform::cApp->Warning("zadCorvathDemoLocal::StartPlayback: Level '%s' does not exist\n", mapName.c_str());
        m_pSplash = nullptr;
        return;
    }
    // The service owns the buffer from here on and ReleaseData frees it; the failure paths above
    // free it themselves.
    m_pData = static_cast<uint8*>(data);
    m_size = uint64(size);
    // Skips the header, the name and its zero: for a four-letter map name the offset is 8 + 4 + 1
    // = 13, where the seed starts.
    m_offset = kDemoHeaderFixedBytes + uint64(mapName.Length()) + 1;
    m_bPlaying = true;
    m_bEnded = false;
    m_bOldFormat = version == 1;
    DemoStartLevel(mapName.c_str(), warnCheats);
    m_bLevelPending = true;
}

void zadCorvathDemoLocal::StartSplashDemo(zadSplashInfo* splash)
{
    StopDemo();
    // Set after StopDemo, which clears it; Play then carries it across its own StopDemo call.
    m_pSplash = splash;
    if (splash != nullptr) {
        Play(splash->demoFile.c_str(), false);
    }
}

void zadCorvathDemoLocal::Record(const uint8* bytes, uint32 count)
{
    for (uint32 i = 0; i < count; ++i) {
        m_writer.WriteByte(bytes[i]);
    }
}

uint16 zadCorvathDemoLocal::ReadU16()
{
    // Low byte first: 34 12 reads as 0x1234. The caller must know that two bytes remain at
    // m_offset.
    const uint16 value = uint16(m_pData[m_offset] | m_pData[m_offset + 1] << 8);
    m_offset += 2;
    return value;
}

uint32 zadCorvathDemoLocal::ReadU32()
{
    const uint32 value = DemoGet32(m_pData + m_offset);
    m_offset += 4;
    return value;
}

// The file was checked whole when it was read: a record that starts is complete.
void zadCorvathDemoLocal::ReadCommand(zadPlayerCmd& cmd)
{
    cmd.m_wActions = ReadU16();
    const uint32 counters = m_bOldFormat ? kDemoV1Counters : ReadU32();
    // CheckFile has refused larger counts in version 2 files. With a smaller count the remaining
    // hold counters keep the values the caller passed in.
    for (uint32 i = 0; i < counters && i < uint32(NUMINPUTACTIONS); ++i) {
        cmd.m_wHoldTics[i] = ReadU16();
    }
    uint32 words[kDemoInputWords];
    for (uint32& word : words) {
        word = ReadU32();
    }
    DemoSetInputWords(cmd, words);
}

void zadCorvathDemoLocal::RecordOrPlayCommand(zadPlayerCmd& cmd)
{
    // While recording, the command is written and left unchanged, so the game runs on the live
    // input.
    if (m_bRecording) {
        if (!m_bWriterOpen) {
            m_bRecording = false;
            return;
        }
        uint8 record[kDemoRecordBytes];
        EncodeCommand(cmd, record);
        Record(record, kDemoRecordBytes);
        return;
    }
    if (!m_bPlaying) {
        return;
    }
    if (m_pData != nullptr && m_offset < m_size) {
        ReadCommand(cmd);
        return;
    }
    if (m_pData != nullptr && !m_bEnded) {
        if (zadCorvathLevel* level = zadCorvathGame::GetLevel().Get()) {
            // Past the last record the level is marked completed, and its end trigger too if it
            // has one. m_bEnded keeps this from being repeated on later commands.
            level->m_levelCompleted = 1;
            if (level->m_triggerSystem.m_pLevelEnd != nullptr) {
                level->m_triggerSystem.m_pLevelEnd->m_iValue = 1;
            }
        }
        m_bEnded = true;
    }
    // Playback stays on until StopDemo, so these live inputs are blanked and do not steer the
    // player after the recorded ones run out.
    cmd.m_wActions = 0;
    cmd.m_fLookX = 0.0f;
    cmd.m_fLookY = 0.0f;
    cmd.m_fMoveForward = 0.0f;
    cmd.m_fMoveSide = 0.0f;
    cmd.m_nMouseX = 0;
    cmd.m_nMouseY = 0;
}

void zadCorvathDemoLocal::RecordOrPlaySeed()
{
    // The new level has reached its seed, so from now on a level end stops the demo.
    m_bLevelPending = false;
    if (m_bRecording && m_bWriterOpen) {
        uint8 seed[kDemoSeedBytes];
        // The low half goes first, in the order the playback branch below reads the two halves.
        DemoPut32(DemoPut32(seed, uint32(zadMath::randomSeed)), uint32(zadMath::randomSeed >> 32));
        Record(seed, kDemoSeedBytes);
        return;
    }
    if (m_bPlaying && m_pData != nullptr && m_offset < m_size) {
        const uint32 low = ReadU32();
        const uint32 high = ReadU32();
        zadMath::randomSeed = uint64(high) << 32 | low;
    }
}

void zadCorvathDemoLocal::StopDemoForLevelEnd()
{
    // The level that is ending here is the one before the demo's own. Stopping now would discard
    // the demo that has just requested the change.
    if (m_bLevelPending && GameInstance().m_pendingGameState == GS_CHANGELEVEL) {
        return;
    }
    StopDemo();
}

void zadCorvathDemoLocal::StopDemo()
{
    m_bLevelPending = false;
    // A recording holds no playback data, since StartRecording stopped any demo first; closing the
    // file and reporting the result is enough.
    if (m_bRecording && m_bWriterOpen) {
        m_bWriterOpen = false;
        m_bRecording = false;
        if (m_writer.Close()) {
            zadPlatform::cApp->Print("zadCorvathDemoLocal::StopDemo: Wrote %s\n", kDemoOutputName);
        } else {
            zadPlatform::cApp->Warning("zadCorvathDemoLocal::StopDemo: Could not write %s\n", m_outputPath.c_str());
        }
        return;
    }
    if (m_bWriterOpen) {
        m_writer.Close();
        m_bWriterOpen = false;
    }
    m_bRecording = false;
    ReleaseData();
    m_bPlaying = false;
    m_bEnded = false;
    m_pSplash = nullptr;
}
