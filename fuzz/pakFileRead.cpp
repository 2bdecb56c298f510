// Fuzz target: the package file system over an arbitrary package. The bytes are mounted as a mod
// package ("mods/fuzz.zpf" under the target's temporary folder) and every listed member is read
// with a limit that refuses some and delivers others, from the file and then from the copy that
// `sys_zpfram` holds in memory; each delivered block is exactly the member's size plus its NUL.
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "targetSetup.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// The lengths a read may take: one that refuses most members, and one that takes any the
// input's size can make (the zip reader bounds a member by 1 032 times its compressed bytes).
constexpr uint64 kPakFileReadSmall = 64;
constexpr uint64 kPakFileReadLarge = uint64(4) << 20;
constexpr uint32 kPakFileReadMembers = 256;

void PakFileReadMembers()
{
    zadArray<zadStr> names;
    static_cast<zadPakFileLocal*>(zad::cPakFile)->GetFileList(names, "", 0);
    for (uint32 i = 0; i < names.Length() && i < kPakFileReadMembers; ++i) {
        for (uint64 limit : {kPakFileReadSmall, kPakFileReadLarge}) {
            void* data = nullptr;
            const int64 length = zad::cPakFile->ReadFile(names[i].c_str(), &data, &zadTaggedMemory::StaticHeap, limit);
            if (length >= 0 && data) {
                if (static_cast<uint64>(length) > limit || static_cast<const char*>(data)[length] != '\0') {
                    __builtin_trap(); // a delivered block longer than allowed, or without its NUL
                }
                ZAD_FREE(data);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzSetup::QuietParsing();
    const std::string& base = fuzzSetup::MountTemporaryBase();
    mkdir((base + "/mods").c_str(), 0700);
    fuzzSetup::WriteLoose("mods/fuzz.zpf", data, size);
    sys_zpfram.Set("0");
    zad::cPakFile->LoadModPackages();
    PakFileReadMembers();
    sys_zpfram.Set("1");
    zad::cPakFile->LoadToRAM();
    PakFileReadMembers();
    sys_zpfram.Set("0");
    zad::cPakFile->Shutdown();
    return 0;
}
