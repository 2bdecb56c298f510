// makeVKShaderArchive: writes the Vulkan back end's compiled programs "progs/vkShaders.bin" at build
// time with the back end's own archive writer (the generator, glslangValidator and the reflection
// layer; no window or device), so the game loads them without a compiler.
//
//   makeVKShaderArchive <data folder> <out.bin> <program> ...
//
// Programs are named as the game asks for them ("progs/default"); their ".shader" sources are read
// as loose files of the data folder. A program that does not compile stops the build.
#include "core/archive.h"
#include "core/cvar.h"
#include "core/zpf.h"
#include "rhi/vulkan/rhiShadersVK.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: makeVKShaderArchive <data folder> <out.bin> <program> ...\n");
        return 2;
    }
    const char* pakArgv[] = {argv[0], "-basepath", argv[1]};
    PakFile_SetCommandLine(3, pakArgv);
    kf_basepath.Set(argv[1]);
    developer.Set("1");
    zad::cPakFile->Init();
    zadArray<zadStr> programs;
    for (int i = 3; i < argc; ++i) {
        programs.Push(zadStr(argv[i]));
    }
    zadArchive archive;
    zadArray<zadStr> failures;
    RHIVK_BuildArchiveBytes(programs, archive, failures);
    zad::cPakFile->Shutdown();
    for (uint32 i = 0; i < failures.Length(); ++i) {
        std::fprintf(stderr, "makeVKShaderArchive: %s does not compile\n", failures[i].c_str());
    }
    if (failures.Length() > 0) {
        return 1;
    }
    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr || std::fwrite(data, 1, size_t(size), out) != size_t(size) || std::fclose(out) != 0) {
        std::fprintf(stderr, "makeVKShaderArchive: %s could not be written\n", argv[2]);
        return 1;
    }
    return 0;
}
