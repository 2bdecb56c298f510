#include "game/saveManager.h"

#include "audio/audio.h"
#include "core/archive.h"
#include "core/async.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/engine.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/delegate.h"
#include "game/trails/trailManager.h"
#include "game/actor.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameObjectHelper.h"
#include "game/gameState/gameState.h"
#include "game/gameState/pendingStates.h"
#include "game/level/corvathLevel.h"
#include "game/particles/particleManager.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "game/refCountLookup.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

constexpr int32 kSaveArchitectureStamp = 8;
constexpr int32 kSaveEngineMajor = 3;
constexpr int32 kSaveEngineMinor = 6;
constexpr int32 kSaveGameMajor = 1;
constexpr int32 kSaveGameMinor = 4;
constexpr int32 kSaveGameBuild = 1;
constexpr int32 kSaveHeaderBlocks = 8;
// Blocks 0-10 of the layout.
constexpr int32 kSaveTopBlocks = 11;
constexpr int32 kSaveGameBlockCount = 21;
// The player record's blocks: the restart-point tracker only after 1.3.6.
constexpr int32 kSavePlayerBlocks = 19;

// The version the save being loaded carries (the running game's while saving, and until a load
// reads a save's header).
int32 sSaveSaveVersion[3] = {kSaveGameMajor, kSaveGameMinor, kSaveGameBuild};
// The reason an "OnLoad" listener refused the level block; null while none did.
const char* sSaveLoadRefusal = nullptr;

// The quick save being written off the game thread: the save's archive stays here until its
// file is written (and is then released by the thread that collects the result, normally the
// game thread, whose archive pool takes the buffers back for the next save), the slot's path for
// the failure message, and the write's result: 1 written, 0 not written.
struct SaveManagerPendingWrite {
    zadArchive* save = nullptr;
    zadStr path;
    zadFuture<int32> written;
    ~SaveManagerPendingWrite() { delete save; }
};
SaveManagerPendingWrite* sSavePending = nullptr;
// Guards sSavePending: the game thread starts and collects writes, and the menus and a quit may
// wait for one from another thread.
constinit std::mutex sSavePendingLock;

// Writes a save's bytes to path in the per-user folder: a temporary file beside it (the file
// layer forces its bytes to the disk before it takes its name), renamed over the slot's file
// once it is whole. False, with the old file kept, when the file could not be written.
bool SaveManager_WriteFile(const zadStr& target, const void* data, int32 size)
{
    // A temporary file left by a write that was cut short is not taken for this one's.
    const zadStr temporary = target + ".tmp";
    zadPlatform::cFile->DeleteFile(temporary.c_str());
    bool written =
        data != nullptr && size > 0 && zadPlatform::cFile->WriteWholeFile(temporary.c_str(), data, uint64(size));
    written = written && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!written) {
        zadPlatform::cFile->DeleteFile(temporary.c_str());
    }
    return written;
}

// The pending write's result, reported when it failed; the write is released. Called with the
// lock held, once the write has ended (or to wait for it).
bool SaveManager_CollectWrite()
{
    SaveManagerPendingWrite* pending = sSavePending;
    sSavePending = nullptr;
    const bool written = pending->written.Get() == 1;
    if (!written) {
        zadPlatform::cApp->Print("Quick save failed: %s was not written\n", pending->path.c_str());
    }
    delete pending;
    return written;
}

// The package hash text, empty when none has been built.
zadStr SaveManager_PackageHash()
{
    const char* key = zad::cPakFile != nullptr ? zad::cPakFile->GetArchiveKey() : nullptr;
    zadStr text(key != nullptr ? key : "");
    if (key != nullptr) {
        ZAD_FREE(const_cast<char*>(key));
    }
    return text;
}

// The local time in the classic fixed form, with its line end (25 characters).
zadStr SaveManager_TimeText()
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return zadStr::Format("%s %s %2d %02d:%02d:%02d %04d\n", kDays[(local.tm_wday % 7 + 7) % 7],
                          kMonths[(local.tm_mon % 12 + 12) % 12], local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, local.tm_year + 1900);
}

int32 SaveManager_LoadInt32(const uint8* p)
{
    return int32(uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24));
}

// Whether size bytes at data hold a well-formed archive header (checked quietly: most blocks of
// a save are plain values).
bool SaveManager_LooksLikeArchive(const uint8* data, int64 size)
{
    if (size < 8) {
        return false;
    }
    const int32 count = SaveManager_LoadInt32(data);
    if (count < 0 || int64(count) + 2 > size / 4) {
        return false;
    }
    const int64 header = ((int64(count) + 2) * 4 + 7) & ~int64(7);
    const int32 total = SaveManager_LoadInt32(data + 4 + 4 * int64(count));
    if (total < header || total > size || (total & 7) != 0) {
        return false;
    }
    int64 previous = header;
    for (int32 i = 0; i < count; ++i) {
        const int32 offset = SaveManager_LoadInt32(data + 4 + 4 * int64(i));
        if (offset < previous || offset > total || (offset & 7) != 0) {
            return false;
        }
        previous = offset;
    }
    return true;
}

// The deepest nesting below an archive's blocks (0 for an archive of plain values), stopping
// once it passes limit.
int32 SaveManager_NestingDepth(const uint8* data, int64 size, int32 limit)
{
    if (limit < 0) {
        return 1;
    }
    const int32 count = SaveManager_LoadInt32(data);
    const int32 total = SaveManager_LoadInt32(data + 4 + 4 * int64(count));
    int32 deepest = 0;
    for (int32 i = 0; i < count && deepest <= limit; ++i) {
        const int32 offset = SaveManager_LoadInt32(data + 4 + 4 * int64(i));
        const int32 end = i + 1 < count ? SaveManager_LoadInt32(data + 8 + 4 * int64(i)) : total;
        if (SaveManager_LooksLikeArchive(data + offset, end - offset)) {
            const int32 depth = 1 + SaveManager_NestingDepth(data + offset, end - offset, limit - 1);
            deepest = depth > deepest ? depth : deepest;
        }
    }
    return deepest;
}

// A block's offset and length; -1 (and no assertion) for a block the archive lacks.
int32 SaveManager_Find(const zadArchive& archive, int32 block, int32& size)
{
    size = 0;
    if (archive.HasFailed() || block < 0 || block >= archive.GetBlockCount()) {
        return -1;
    }
    return archive.GetBlock(block, &size);
}

// The nested archive of a block, attached in place; false (quietly) when the block is missing
// or not an archive.
bool SaveManager_Nested(zadArchive& outer, int32 block, zadArchive& nested)
{
    int32 size = 0;
    const int32 offset = SaveManager_Find(outer, block, size);
    if (offset < 0) {
        return false;
    }
    const void* base = nullptr;
    int32 total = 0;
    outer.GetData(&base, &total);
    const uint8* bytes = static_cast<const uint8*>(base) + offset;
    if (!SaveManager_LooksLikeArchive(bytes, size)) {
        return false;
    }
    nested = zadArchive(const_cast<uint8*>(bytes), size);
    return !nested.HasFailed();
}

// The bytes of a block, null when it does not exist.
const uint8* SaveManager_BlockBytes(const zadArchive& archive, int32 block, int32& size)
{
    size = 0;
    const int32 offset = SaveManager_Find(archive, block, size);
    if (offset < 0) {
        return nullptr;
    }
    const void* base = nullptr;
    int32 total = 0;
    archive.GetData(&base, &total);
    return static_cast<const uint8*>(base) + offset;
}

bool SaveManager_ReadInt32(const zadArchive& archive, int32 block, int32& value)
{
    int32 size = 0;
    const uint8* bytes = SaveManager_BlockBytes(archive, block, size);
    if (bytes == nullptr || size < 4) {
        return false;
    }
    value = SaveManager_LoadInt32(bytes);
    return true;
}

// A text block: its characters up to the zero, which must lie inside the block.
bool SaveManager_ReadText(const zadArchive& archive, int32 block, zadStr& text)
{
    int32 size = 0;
    const uint8* bytes = SaveManager_BlockBytes(archive, block, size);
    if (bytes == nullptr || std::memchr(bytes, 0, size_t(size)) == nullptr) {
        return false;
    }
    text = reinterpret_cast<const char*>(bytes);
    return true;
}

// The header's game version, false when the header is not the 8 blocks it must be.
bool SaveManager_HeaderVersion(zadArchive& save, int32 version[3])
{
    zadArchive header;
    if (!SaveManager_Nested(save, 4, header) || header.GetBlockCount() != kSaveHeaderBlocks) {
        return false;
    }
    for (int32 i = 0; i < 3; ++i) {
        if (!SaveManager_ReadInt32(header, 5 + i, version[i])) {
            return false;
        }
    }
    return true;
}

// The class named by block 0 of an object record (a WriteObject block), when it is expected or
// derives from it; else null.
const zadRuntimeClass* SaveManager_RecordClass(zadArchive& section, int32 block, const zadRuntimeClass& expected)
{
    zadArchive record;
    zadStr name;
    if (!SaveManager_Nested(section, block, record) || !SaveManager_ReadText(record, 0, name)) {
        return nullptr;
    }
    const zadRuntimeClass* cls = zadRuntimeClass::Find(name.c_str());
    return cls != nullptr && cls->IsA(&expected) ? cls : nullptr;
}

// A save file read whole into *data (freed by the caller), its size returned; a file larger
// than a save may be is not read (*data stays null) and gives kMaxSaveSize + 1, a file that
// cannot be read 0 or less.
int64 SaveManager_ReadSaveFile(const zadStr& userPath, char** data)
{
    const int64 size = zadPlatform::cFile->ReadFileAlloc(userPath.c_str(), data, zadSaveManagerLocal::kMaxSaveSize);
    return size == zadPlatformFile::kFileTooLarge ? zadSaveManagerLocal::kMaxSaveSize + 1 : size;
}

bool SaveManager_IsSlotName(int32 slot)
{
    return slot < zadSaveManagerLocal::kSlotCount;
}

void SaveManager_TestSave_f()
{
    if (zadGame::cSaveManager->CanSave()) {
        zadGame::cSaveManager->Save(zadSaveManagerLocal::MakeSavePath(0).c_str());
    }
}

void SaveManager_TestLoad_f()
{
    zadGame::cSaveManager->StartLoad(0);
}

} // namespace

ZAD_CMD_DEFINE(cmdTestSave, "testsave", SaveManager_TestSave_f);
ZAD_CMD_DEFINE(cmdTestLoad, "testload", SaveManager_TestLoad_f);

// ---------------------------------------------------------------------------------------------
// Versions

int32 zadSaveManager::GetSaveVersion()
{
    return MakeVersion(sSaveSaveVersion[0], sSaveSaveVersion[1], sSaveSaveVersion[2]);
}

void zadSaveManager::SetSaveVersion(int32 version)
{
    sSaveSaveVersion[0] = (version >> 16) & 0xff;
    sSaveSaveVersion[1] = (version >> 8) & 0xff;
    sSaveSaveVersion[2] = version & 0xff;
}

bool zadSaveManager::IsSaveNewerThan(int32 minor, int32 build)
{
    return MakeVersion(1, minor, build) < GetSaveVersion();
}

// ---------------------------------------------------------------------------------------------
// Folder and slots

void zadSaveManagerLocal::Init()
{
    zadStr folder;
    zadPlatform::cApp->GetPrefPath(folder, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
    folder += "saves";
    if (!zadPlatform::cFile->CreateDirectory(folder.c_str())) {
        zadPlatform::cApp->Warning("Couldn't create %s. No save games will be stored.\n", folder.c_str());
    }
}

zadStr zadSaveManagerLocal::GetSaveFolder()
{
    zadStr folder;
    zadPlatform::cApp->GetPrefPath(folder, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
    folder += "saves/";
    return folder;
}

zadStr zadSaveManagerLocal::MakeSavePath(int32 slot)
{
    if (slot < 0) {
        return zadStr("saves/quicksave.sav");
    }
    return zadStr::Format("saves/save_%02d.sav", slot);
}

zadStr zadSaveManagerLocal::MakeUserPath(int32 slot)
{
    zadStr path;
    zadPlatform::cApp->GetPrefPath(path, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
    path += MakeSavePath(slot);
    return path;
}

int32 zadSaveManagerLocal::SaveExists(int32 slot)
{
    if (!SaveManager_IsSlotName(slot)) {
        return -1;
    }
    FinishPendingSave();
    const zadStr folder = GetSaveFolder();
    if (!zadPlatform::cFile->OpenDirectory(folder.c_str())) {
        return -1;
    }
    const zadStr wanted = slot < 0 ? zadStr("quicksave.sav") : zadStr::Format("save_%02d.sav", slot);
    int32 found = 0;
    while (zadPlatform::cFile->NextDirectoryEntry()) {
        if (std::strcmp(zadPlatform::cFile->GetEntryName().c_str(), wanted.c_str()) == 0) {
            found = 1;
            break;
        }
    }
    zadPlatform::cFile->CloseDirectory();
    return found;
}

bool zadSaveManagerLocal::CanSave()
{
    zadGameInstance& game = GameInstance();
    if (game.m_gameMode != GAMEMODE_SINGLEPLAYER || game.m_gameState != GS_LEVEL) {
        return false;
    }
    const zadPlayer* player = game.GetLocalPlayer(0);
    return player != nullptr && player->GetPuppet() != nullptr && player->GetPuppet()->m_iDeathState == 0;
}

bool zadSaveManagerLocal::SaveSlot(int32 slot)
{
    if (!CanSave() || uint32(slot) >= uint32(kSlotCount)) {
        return false;
    }
    return Save(MakeSavePath(slot).c_str());
}

bool zadSaveManagerLocal::QuickSave()
{
    if (!CanSave()) {
        return false;
    }
    return Save(MakeSavePath(-1).c_str());
}

bool zadSaveManagerLocal::DeleteSave(int32 slot)
{
    if (!SaveManager_IsSlotName(slot)) {
        return false;
    }
    FinishPendingSave();
    return zadPlatform::cFile->DeleteFile(MakeUserPath(slot).c_str());
}

zadStr zadSaveManagerLocal::GetSlotDescription(int32 slot)
{
    const zadStr empty("Empty Slot");
    if (!SaveManager_IsSlotName(slot) || SaveExists(slot) != 1) {
        return empty;
    }
    char* data = nullptr;
    const int64 size = SaveManager_ReadSaveFile(MakeUserPath(slot), &data);
    zadStr text;
    bool ok = false;
    if (size > 0 && size <= kMaxSaveSize && SaveManager_LooksLikeArchive(reinterpret_cast<uint8*>(data), size)) {
        zadArchive save(data, int32(size));
        ok = !save.HasFailed() && SaveManager_ReadText(save, 2, text);
    }
    std::free(data);
    if (!ok) {
        return empty;
    }
    return slot < 0 ? zadStr::Format("Quicksave - %s", text.c_str()) : text;
}

// ---------------------------------------------------------------------------------------------
// Checks

int32 zadSaveManagerLocal::CheckSaveData(const uint8* data, int64 size)
{
    if (data == nullptr || size <= 0 || size > kMaxSaveSize || !SaveManager_LooksLikeArchive(data, size)) {
        return SAVECHECK_NOT_A_SAVE;
    }
    zadArchive save(const_cast<uint8*>(data), int32(size));
    zadStr tag;
    if (save.HasFailed() || !SaveManager_ReadText(save, 0, tag) || std::strcmp(tag.c_str(), "ZSAV") != 0) {
        return SAVECHECK_NOT_A_SAVE;
    }
    int32 blockSize = 0;
    const int32 offset = SaveManager_Find(save, 1, blockSize);
    if (offset < 0 || blockSize < 4) {
        return SAVECHECK_ARCHITECTURE;
    }
    const uint8* stamp = data + offset;
    if (stamp[0] != kSaveArchitectureStamp || stamp[1] != 0 || stamp[2] != 0 || stamp[3] != 0) {
        return SAVECHECK_ARCHITECTURE;
    }
    if (developer.GetInt() == 0) {
        zadStr hash;
        if (!SaveManager_ReadText(save, 3, hash) || std::strcmp(hash.c_str(), SaveManager_PackageHash().c_str()) != 0) {
            return SAVECHECK_PACKAGE;
        }
    }
    int32 version[3] = {};
    if (!SaveManager_HeaderVersion(save, version) || version[0] != kSaveGameMajor || version[1] != kSaveGameMinor) {
        return SAVECHECK_VERSION;
    }
    if (version[2] < kSaveGameBuild) {
        return SAVECHECK_SLIGHTLY_OLDER;
    }
    // A newer build writes what this one cannot read.
    if (version[2] > kSaveGameBuild) {
        return SAVECHECK_VERSION;
    }
    return SAVECHECK_OK;
}

int32 zadSaveManagerLocal::CheckSave(int32 slot)
{
    if (!SaveManager_IsSlotName(slot)) {
        return SAVECHECK_INVALID_SLOT;
    }
    if (SaveExists(slot) != 1) {
        return SAVECHECK_READ_ERROR;
    }
    char* data = nullptr;
    const int64 size = SaveManager_ReadSaveFile(MakeUserPath(slot), &data);
    int32 result = SAVECHECK_READ_ERROR;
    if (size > kMaxSaveSize) {
        result = SAVECHECK_NOT_A_SAVE;
    } else if (size > 0) {
        result = CheckSaveData(reinterpret_cast<uint8*>(data), size);
    }
    std::free(data);
    return result;
}

const char* zadSaveManagerLocal::VerifySave(const uint8* data, int64 size)
{
    if (size > kMaxSaveSize) {
        return "the file is larger than 64 MiB";
    }
    switch (CheckSaveData(data, size)) {
    case SAVECHECK_NOT_A_SAVE:
        return "the file is not a valid game save file";
    case SAVECHECK_ARCHITECTURE:
        return "the save is not compatible with this architecture";
    case SAVECHECK_VERSION:
        return "the save's version is not compatible with this version of the game";
    default:
        break; // a slightly older save or another package is loaded
    }
    zadArchive save(const_cast<uint8*>(data), int32(size));
    if (save.GetBlockCount() < kSaveTopBlocks) {
        return "blocks are missing";
    }
    if (SaveManager_NestingDepth(data, size, kMaxArchiveDepth) > kMaxArchiveDepth) {
        return "archives are nested too deep";
    }
    int32 version[3] = {};
    SaveManager_HeaderVersion(save, version);
    int32 random = 0;
    if (SaveManager_Find(save, 5, random) < 0 || random < 8) {
        return "the random state is damaged";
    }
    zadArchive engine;
    if (!SaveManager_Nested(save, 6, engine)) {
        return "the engine's block is damaged";
    }
    zadArchive game;
    if (!SaveManager_Nested(save, 7, game) || game.GetBlockCount() != kSaveGameBlockCount) {
        return "the game's block is damaged";
    }
    if (SaveManager_RecordClass(game, kSaveGameBlockCount - 4, zadGameState::StaticClass()) == nullptr) {
        return "the saved game state is not a game state";
    }
    if (SaveManager_RecordClass(game, kSaveGameBlockCount - 3, zadGameMode::StaticClass()) == nullptr) {
        return "the saved game mode is not a game mode";
    }
    zadArchive objects;
    if (!SaveManager_Nested(game, kSaveGameBlockCount - 1, objects)) {
        return "the object section is damaged";
    }
    for (int32 i = 0; i < objects.GetBlockCount(); ++i) {
        if (SaveManager_RecordClass(objects, i, zadGameObject::StaticClass()) == nullptr) {
            return "an object's class is not a game object";
        }
    }
    int32 trails = 0;
    if (SaveManager_Find(save, 8, trails) < 0) {
        return "the trails' block is missing";
    }
    zadArchive player;
    const int32 playerBlocks =
        zadSaveManager::MakeVersion(version[0], version[1], version[2]) > zadSaveManager::MakeVersion(1, 3, 6)
            ? kSavePlayerBlocks
            : kSavePlayerBlocks - 1;
    if (!SaveManager_Nested(save, 9, player) || player.GetBlockCount() != playerBlocks) {
        return "the player's block is damaged";
    }
    zadArchive level;
    zadStr mapName;
    if (!SaveManager_Nested(save, 10, level) || !SaveManager_ReadText(level, 0, mapName)) {
        return "the level's block is damaged";
    }
    if (!zadChangeCorvathLevel::IsValidMapName(mapName.c_str())) {
        return "the saved map name is not a map name";
    }
    const zadStr mxv = zadStr::Format("levels/%s/%s.mxv", mapName.c_str(), mapName.c_str());
    if (zad::cPakFile == nullptr || !zad::cPakFile->FileExists(mxv.c_str())) {
        return "the saved level's files do not exist";
    }
    return nullptr;
}

bool zadSaveManagerLocal::VerifySlot(int32 slot, const char* prefix)
{
    FinishPendingSave();
    const zadStr path = MakeSavePath(slot);
    char* data = nullptr;
    const zadStr userPath = MakeUserPath(slot);
    const int64 size = SaveManager_ReadSaveFile(userPath, &data);
    const char* reason = nullptr;
    if (size > kMaxSaveSize) {
        reason = "the file is larger than 64 MiB";
    } else if (size <= 0) {
        reason = "the file cannot be read";
    } else {
        reason = VerifySave(reinterpret_cast<uint8*>(data), size);
    }
    std::free(data);
    if (reason != nullptr) {
        zadPlatform::cApp->Print("%s %s: %s\n", prefix, path.c_str(), reason);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Load requests

void zadSaveManagerLocal::RequestLoad(int32 slot)
{
    zadGameInstance& game = GameInstance();
    game.m_pendingLoadSlot = slot;
    g_desiredlocalplayers.SetInt(1);
    game.SetupLocalPlayers();
    game.m_pendingGameState = GS_LOADGAME;
}

void zadSaveManagerLocal::StartQuickLoad()
{
    if (VerifySlot(-1, "Quick load failed:")) {
        RequestLoad(-1);
    }
}

void zadSaveManagerLocal::StartLoad(int32 slot)
{
    if (uint32(slot) >= uint32(kSlotCount)) {
        return;
    }
    if (VerifySlot(slot, "Load failed:")) {
        RequestLoad(slot);
    }
}

void zadSaveManagerLocal::RefuseLoad(const char* reason)
{
    if (sSaveLoadRefusal == nullptr) {
        sSaveLoadRefusal = reason;
    }
}

// ---------------------------------------------------------------------------------------------
// Saving

bool zadSaveManagerLocal::BuildSave(zadArchive& save)
{
    zadPlayer* player = GameInstance().GetLocalPlayer(0);
    if (player == nullptr) {
        return false;
    }
    save.Create();
    static const char kTag[] = "ZSAV";
    save.AddBlock(kTag, int32(sizeof(kTag)));
    save << int32(kSaveArchitectureStamp);
    save << SaveManager_TimeText();
    save << SaveManager_PackageHash();

    sSaveSaveVersion[0] = kSaveGameMajor;
    sSaveSaveVersion[1] = kSaveGameMinor;
    sSaveSaveVersion[2] = kSaveGameBuild;
    zadArchive header;
    header.Create();
    header << "Zad Engine"
           << "Pelmor" << int32(kSaveEngineMajor) << int32(kSaveEngineMinor) << "Corvath TQ" << int32(kSaveGameMajor)
           << int32(kSaveGameMinor) << int32(kSaveGameBuild);
    save << header;
    save << uint64(zadMath::randomSeed);
    zad::cEngine->SaveState(save);
    if (!SaveGameBlocks(save)) {
        return false;
    }
    player->SaveState(save);
    zadCorvathGame::GetSaveDelegates().ExecutePtr("OnSave", &save);
    return !save.HasFailed() && save.GetBlockCount() >= kSaveTopBlocks;
}

bool zadSaveManagerLocal::Save(const char* path)
{
    // Saves are written in the order they were made.
    FinishPendingSave();
    zadArchive save;
    if (path == nullptr || !BuildSave(save)) {
        return false;
    }
    // The slot's file is replaced only by a whole new one.
    zadStr target;
    zadPlatform::cApp->GetPrefPath(target, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
    target += path;
    const void* data = nullptr;
    int32 size = 0;
    save.GetData(&data, &size);
    return SaveManager_WriteFile(target, data, size);
}

bool zadSaveManagerLocal::StartQuickSave()
{
    if (!CanSave()) {
        return false;
    }
    // The previous quick save's archive is released (its buffers taken back) before this one is
    // built.
    FinishPendingSave();
    zadArchive* save = new zadArchive;
    if (!BuildSave(*save)) {
        delete save;
        zadPlatform::cApp->Print("Quick save failed: %s was not written\n", MakeSavePath(-1).c_str());
        return false;
    }
    return StartQuickSaveWrite(save);
}

bool zadSaveManagerLocal::StartQuickSaveWrite(zadArchive* save)
{
    FinishPendingSave();
    SaveManagerPendingWrite* pending = new SaveManagerPendingWrite;
    pending->save = save;
    pending->path = MakeSavePath(-1);
    const zadStr target = MakeUserPath(-1);
    const void* data = nullptr;
    int32 size = 0;
    save->GetData(&data, &size);
    // The writing thread reads the archive's bytes, which nothing changes or frees until the
    // write has been collected.
    pending->written =
        zadAsync([target, data, size] { return SaveManager_WriteFile(target, data, size) ? 1 : 0; }, int32(-1));
    if (pending->written.IsReady() && pending->written.Get() < 0) {
        // No thread could be started (the future holds -1 at once): written here instead.
        const bool written = SaveManager_WriteFile(target, data, size);
        if (!written) {
            zadPlatform::cApp->Print("Quick save failed: %s was not written\n", pending->path.c_str());
        }
        delete pending;
        return written;
    }
    std::lock_guard<std::mutex> lock(sSavePendingLock);
    sSavePending = pending;
    return true;
}

bool zadSaveManagerLocal::FinishPendingSave()
{
    std::lock_guard<std::mutex> lock(sSavePendingLock);
    return sSavePending == nullptr || SaveManager_CollectWrite();
}

void zadSaveManagerLocal::PollPendingSave()
{
    std::lock_guard<std::mutex> lock(sSavePendingLock);
    if (sSavePending != nullptr && sSavePending->written.IsReady()) {
        SaveManager_CollectWrite();
    }
}

bool zadSaveManagerLocal::SaveGameBlocks(zadArchive& archive)
{
    if (!GameInstance().SaveGame(archive)) {
        return false;
    }
    zadGame::cTrails->Save(archive);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Loading

bool zadSaveManagerLocal::LoadGameBlocks(zadArchive& archive)
{
    zadGame::cTrails->ClearPendingLinks();
    zadGameInstance& game = GameInstance();
    game.BeginLoadBackup();
    if (!game.LoadGame(archive)) {
        game.EndLoadBackup(false);
        return false;
    }
    if (!zadGame::cTrails->Load(archive)) {
        zadGame::cTrails->ClearPendingLinks();
        zadRefCountLookupBase::DiscardAllPending();
        zadGameObjectHelperLocal::Get().GetIdTable().Clear();
        game.RemoveAllGameObjects();
        game.EndLoadBackup(false);
        return false;
    }
    zadGame::cParticles->FinishLoad();
    zadGame::cTrails->ClearPendingLinks();
    zadGameObjectIdTable& ids = zadGameObjectHelperLocal::Get().GetIdTable();
    zadRefCountLookupBase::RestoreAll(ids);
    ids.Clear();
    game.EndLoadBackup(true);
    return true;
}

bool zadSaveManagerLocal::Load(int32 slot)
{
    zadGameInstance& game = GameInstance();
    const zadStr path = MakeSavePath(slot);
    const char* prefix = slot < 0 ? "Quick load failed:" : "Load failed:";
    // What the load replaces outside the level and its objects, put back when it is refused:
    // the random state, the engine's clocks, the version of the save being read and (kept by
    // the instance) what the game block installs.
    const uint64 seedBefore = zadMath::randomSeed;
    int32 versionBefore[3] = {};
    for (int32 i = 0; i < 3; ++i) {
        versionBefore[i] = sSaveSaveVersion[i];
    }
    zadArchive engineBefore;
    engineBefore.Create();
    zad::cEngine->SaveState(engineBefore);
    game.BeginLoadBackup();
    // The trail links a load records hold pointers to the objects it makes: they live only as
    // long as one load.
    zadGame::cTrails->ClearPendingLinks();
    // Whatever fails from here on, the level of the game that was running is gone: the game
    // goes to the title screen, with nothing of the refused save left behind.
    auto fail = [&](const char* reason) {
        zadPlatform::cApp->Print("%s %s: %s\n", prefix, path.c_str(), reason);
        zadRefCountLookupBase::DiscardAllPending();
        zadGameObjectHelperLocal::Get().GetIdTable().Clear();
        Archive_DropPendingPathNodes(nullptr, reinterpret_cast<const void*>(~uintptr_t(0)));
        zadGame::cTrails->ClearPendingLinks();
        game.RemoveAllGameObjects();
        zadCorvathGame::DestroyLevel();
        sSaveLoadRefusal = nullptr;
        game.EndLoadBackup(false);
        zadMath::randomSeed = seedBefore;
        for (int32 i = 0; i < 3; ++i) {
            sSaveSaveVersion[i] = versionBefore[i];
        }
        zadArchive engine;
        zadArchive(engineBefore) >> engine;
        zad::cEngine->LoadState(engine);
        game.m_pendingGameState = GS_TITLE;
        return false;
    };

    // 1-2: the file, verified again (it may have changed since the request).
    FinishPendingSave();
    char* data = nullptr;
    const zadStr userPath = MakeUserPath(slot);
    const int64 size = SaveManager_ReadSaveFile(userPath, &data);
    if (size <= 0) {
        std::free(data);
        return fail("the file cannot be read");
    }
    if (const char* reason = VerifySave(reinterpret_cast<uint8*>(data), size)) {
        std::free(data);
        return fail(reason);
    }
    zadArchive attached(data, int32(size));
    zadArchive save(attached); // an owned copy
    std::free(data);
    int32 version[3] = {};
    SaveManager_HeaderVersion(save, version);
    for (int32 i = 0; i < 3; ++i) {
        sSaveSaveVersion[i] = version[i];
    }

    // 3: the random state.
    uint64 seed = 0;
    save.SeekBlock(4); // the next read takes block 5
    save >> seed;
    // 4: the engine.
    zadArchive engine;
    save >> engine;
    if (save.HasFailed() || !zad::cEngine->LoadState(engine)) {
        return fail("the engine's block is damaged");
    }
    zadMath::randomSeed = seed;

    // 7 (first): the level, from block 10. The objects' saved groups and path nodes refer to
    // it, so it is restored before them; the nodes the objects name are resolved after them.
    sSaveLoadRefusal = nullptr;
    save.SeekBlock(9);
    zadCorvathGame::GetSaveDelegates().ExecutePtr("OnLoad", &save);
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (sSaveLoadRefusal != nullptr || level == nullptr) {
        return fail(sSaveLoadRefusal != nullptr ? sSaveLoadRefusal : "the level's block was refused");
    }
    // 5: the game instance and its objects. The load-game state is replaced here and freed once
    // the load is accepted (inside its own Start, which touches nothing of it afterwards); a
    // refused load puts it back.
    save.SeekBlock(6);
    if (!game.LoadGame(save)) {
        return fail("the game's objects cannot be restored");
    }
    if (Archive_PendingPathNodeCount() != 0 &&
        (!level->m_nodeManager.m_bLoaded || !level->m_nodeManager.ResolvePendingNodeRefs())) {
        return fail("an object names a path node the level does not have");
    }
    // 6: the first local player's record.
    zadPlayer* player = game.GetLocalPlayer(0);
    save.SeekBlock(8);
    if (player == nullptr || !player->LoadState(save) || save.HasFailed()) {
        return fail("the player's block is damaged");
    }
    player->m_restartPoints.ResolvePending();
    // 8: the references.
    zadGameObjectIdTable& ids = zadGameObjectHelperLocal::Get().GetIdTable();
    zadRefCountLookupBase::RestoreAll(ids);
    // 9-10: the trails and the particles.
    save.SeekBlock(7);
    if (!zadGame::cTrails->Load(save)) {
        return fail("the trails' block is damaged");
    }
    zadGame::cParticles->FinishLoad();
    zadGame::cTrails->ClearPendingLinks();
    // 11: the actors' transient data.
    zadLinkList<zadGameObject>& head = game.m_gameObjects.GetHead();
    for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
        if (zadActor* actor = zadObject::Cast<zadActor>(node->Owner())) {
            actor->InitTransientData();
        }
    }
    if (player->GetPuppet() == nullptr) {
        return fail("the player's ship is missing");
    }
    if (level->MissingActorList() != nullptr) {
        return fail("an actor list of the level names more actors than the save holds");
    }
    // 12-14.
    if (zadGameState* state = game.GetGameStateObject()) {
        state->OnGameLoaded();
    }
    if (zadGameMode* mode = game.GetGameModeObject()) {
        mode->OnGameLoaded();
    }
    ids.Clear();
    game.EndLoadBackup(true);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The load-game state

void zadLoadGameState::Start()
{
    zad::cMusic->Stop();
    // A load that is accepted frees this state (the saved one replaces it): nothing of it is used
    // afterwards. A refused load leaves it the current state, the title screen asked for.
    zadGame::cSaveManager->Load(GameInstance().GetPendingLoadSlot());
}

namespace {
constinit zadSaveManagerLocal sSaveManager;
} // namespace

namespace zadGame {
constinit zadSaveManagerLocal* cSaveManager = &sSaveManager;
} // namespace zadGame
