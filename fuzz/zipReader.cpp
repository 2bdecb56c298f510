// Fuzz target: the zip reader over arbitrary bytes, in memory mode and in file mode. The bytes
// are handed over as a file held in memory (a memfd), so nothing touches the disk.
#include "framework/unzip.h"
#include "platform/platformApp.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Refusals print warnings; the fuzzer does not need to see them.
class QuietApp : public zadPlatformApp {
public:
    void LogOutput(const char* text) override {}
};

QuietApp sQuiet;
int sFd = -1;
char sPath[64];

constexpr uint64 kReadBudget = 8u * 1024 * 1024; // bytes inflated per input at most

void Exercise(bool inMemory)
{
    Unzip_Archive* a = Unzip_Open(sPath, inMemory);
    if (!a) {
        return;
    }
    Unzip_GlobalInfo global{};
    Unzip_GetGlobalInfo(a, &global);
    char comment[128];
    Unzip_GetGlobalComment(a, comment, sizeof(comment));

    static uint8 buffer[16384];
    uint64 budget = kReadBudget;
    char firstName[300] = {};
    int32 members = 0;
    for (int32 code = Unzip_GoToFirstFile(a); code == kUnzipOk && members < 4096; code = Unzip_GoToNextFile(a)) {
        ++members;
        Unzip_FileInfo info;
        char name[300];
        uint32 localOffset = 0;
        if (Unzip_GetCurrentFileInfo(a, &info, &localOffset, name, sizeof(name) - 1) != kUnzipOk) {
            continue;
        }
        name[sizeof(name) - 1] = '\0';
        if (members == 1) {
            std::memcpy(firstName, name, sizeof(firstName));
        }
        uint32 position = 0;
        Unzip_GetFilePos(a, &position);
        if (Unzip_OpenCurrentFile(a) != kUnzipOk) {
            continue;
        }
        Unzip_GetLocalExtraField(a, nullptr, 0);
        Unzip_GetLocalExtraField(a, buffer, 8);
        while (budget > 0) {
            int32 got = Unzip_ReadCurrentFile(a, buffer, sizeof(buffer));
            if (got <= 0) {
                break;
            }
            budget = budget > static_cast<uint64>(got) ? budget - got : 0;
            Unzip_Tell(a);
            Unzip_Eof(a);
        }
        Unzip_CloseCurrentFile(a);
        Unzip_GoToFilePos(a, position);
        // The whole read the package file system makes, into a block of exactly the member's
        // size, so a write past it is the sanitizer's to catch; the open refuses sizes the data
        // cannot hold, so the block is bounded by the input.
        if (budget > 0 && Unzip_OpenCurrentFile(a) == kUnzipOk) {
            const std::unique_ptr<uint8[]> whole(new uint8[info.uncompressedSize]);
            Unzip_ReadCurrentFileWhole(a, whole.get(), info.uncompressedSize, (members & 1) != 0);
            budget = budget > info.uncompressedSize ? budget - info.uncompressedSize : 0;
            Unzip_CloseCurrentFile(a);
        }
    }
    if (firstName[0] && std::strlen(firstName) <= static_cast<size_t>(kUnzipMaxLocateName)) {
        Unzip_GoToFirstFile(a);
        Unzip_LocateFile(a, firstName, 0);
        Unzip_LocateFile(a, "no such member", 1);
    }
    Unzip_Close(a);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (sFd < 0) {
        zadPlatform::cApp = &sQuiet;
        sFd = memfd_create("zip-fuzz", 0);
        if (sFd < 0) {
            return 0;
        }
        std::snprintf(sPath, sizeof(sPath), "/proc/self/fd/%d", sFd);
    }
    if (ftruncate(sFd, 0) != 0 || (size > 0 && pwrite(sFd, data, size, 0) != static_cast<ssize_t>(size))) {
        return 0;
    }
    Exercise(true);
    Exercise(false);
    return 0;
}
