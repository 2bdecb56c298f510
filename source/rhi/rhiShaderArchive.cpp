// What the back ends' compiled-shader archives share (see rhiShaderArchive.h).
#include "rhi/rhiShaderArchive.h"

#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "platform/platformApp.h"

#include <cstring>

bool RHI_LoadShaderArchiveFile(const char* path, const char* owner,
                               const std::function<bool(const void* data, int32 size, zadStr& error)>& load)
{
    zadPlatformApp* app = zadPlatform::cApp;
    app->Print("Deserializing %s...\n", path);
    void* data = nullptr;
    const int64 length = zad::cPakFile != nullptr
                             ? zad::cPakFile->ReadFile(path, &data, &zadTaggedMemory::FileHeap, kPakFileMaxData)
                             : -1;
    // Without a package system the length is -1, and an empty file is refused like a missing one.
    // The upper bound keeps the int32 cast below from overflowing.
    if (length <= 0 || data == nullptr || length > int64(0x7FFFFFFF)) {
        if (data != nullptr) {
            zadTaggedMemory::Free(data, __FILE__, __LINE__);
        }
        app->Warning("%s::LoadShaderArchive - Unable to read %s\n", owner, path);
        return false;
    }
    zadStr error;
    const bool loaded = load(data, int32(length), error);
    // The bytes are freed as soon as load returns, whatever its result, so load must copy what it
    // wants to keep.
    zadTaggedMemory::Free(data, __FILE__, __LINE__);
    if (!loaded) {
        app->Warning("%s::LoadShaderArchive - Shader archive file is either corrupted or invalid! (%s)\n", owner,
                     error.c_str());
    }
    return loaded;
}

// Appends to out without clearing it; without a package system nothing is added.
void RHI_ProgramSourceNames(zadArray<zadStr>& out)
{
    zadArray<zadStr> files;
    if (zad::cPakFile != nullptr) {
        zad::cPakFile->GetDirectoryFiles(files, "progs/");
    }
    for (uint32 i = 0; i < files.Length(); ++i) {
        const char* name = files[i].c_str();
        if (std::strstr(name, ".shader") == nullptr) {
            continue;
        }
        // The filter above guarantees a dot. In "progs/default.shader" the last one is at index
        // 13, so the 13 characters "progs/default" are kept.
        const char* dot = std::strrchr(name, '.');
        zadStr program;
        program.Append(name, int(dot - name));
        out.Push(program);
    }
}
