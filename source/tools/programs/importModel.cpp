// importModel: the OBJ import run headless at build time.
//
//   importModel <base folder> <output folder> <obj path> [translucent TEXTURE_GROUP ALPHA]
//
// Mounts no package: the OBJ and its MTL library are read as loose files of the base folder
// (developer mode), and the model is written as "<name>.mx" into the output folder by the real
// console command "importobj2mx <obj path> models/", exactly as in the game. The option marks one
// texture group of the model translucent (the group's vertices take the alpha, the list allows
// translucent texture groups), which OBJ files cannot say. Ends with 1 when the import fails, so
// that a bad model fails the build.
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "tools/modelTools.h"
#include "tools/toolCommands.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

uint16 U16(const std::vector<uint8>& b, size_t at)
{
    return uint16(b[at] | (b[at + 1] << 8));
}

// Sets groupFlags bit 0 of the one list and the alpha of the vertices texture group index uses.
bool MarkTranslucent(const std::string& path, uint32 index, uint8 alpha)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    std::vector<uint8> b;
    uint8 buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) != 0;) {
        b.insert(b.end(), buffer, buffer + n);
    }
    std::fclose(f);
    // The layout importobj2mx writes: header, texture names, one group of one list.
    size_t at = 8;
    const uint32 nTextures = U16(b, at);
    at += 2;
    for (uint32 t = 0; t < nTextures; ++t) {
        while (at < b.size() && b[at] != 0) {
            ++at;
        }
        ++at;
    }
    at += 4; // group count, list count
    const size_t flagsAt = at + 2;
    at += 4;
    if (at + 2 > b.size()) {
        return false;
    }
    const uint32 nVerts = U16(b, at);
    const size_t verticesAt = at + 2;
    at = verticesAt + 32 * size_t(nVerts);
    const uint32 nTGroups = U16(b, at);
    at += 2;
    if (index >= nTGroups) {
        return false;
    }
    for (uint32 t = 0; t < nTGroups; ++t) {
        const uint32 nTris = U16(b, at + 8);
        at += 10;
        for (uint32 tri = 0; tri < nTris; ++tri, at += 20) {
            for (int32 k = 0; t == index && k < 3; ++k) {
                const uint32 v = U16(b, at + 2 * size_t(k));
                b[verticesAt + 32 * size_t(v) + 19] = alpha;
            }
        }
    }
    b[flagsAt] = uint8(b[flagsAt] | 1);
    f = std::fopen(path.c_str(), "wb");
    const bool ok = f != nullptr && std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return f != nullptr && std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 7) {
        zadPlatform::cApp->Print("importModel <base folder> <output folder> <obj path> [translucent GROUP ALPHA]\n");
        return 2;
    }
    const char* arguments[] = {argv[0], "-basepath", argv[1]};
    PakFile_SetCommandLine(3, arguments);
    zad::cPakFile->Init();
    developer.SetInt(1);
    Tools_RegisterCommands();
    if (chdir(argv[2]) != 0) {
        zadPlatform::cApp->Print("importModel: no folder %s\n", argv[2]);
        return 1;
    }
    const std::string output = Tools_BaseName(argv[3]).c_str() + std::string(".mx");
    std::remove(output.c_str());
    Cmd_Execute((std::string("importobj2mx ") + argv[3] + " models/").c_str());
    zad::cPakFile->Shutdown();
    FILE* made = std::fopen(output.c_str(), "rb");
    if (made == nullptr) {
        return 1;
    }
    std::fclose(made);
    if (argc == 7 && !MarkTranslucent(output, uint32(std::atoi(argv[5])), uint8(std::atoi(argv[6])))) {
        zadPlatform::cApp->Print("importModel: cannot mark texture group %s of %s\n", argv[5], output.c_str());
        std::remove(output.c_str());
        return 1;
    }
    return 0;
}
