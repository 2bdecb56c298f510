// importModel: the OBJ import run headless at build time.
//
//   importModel <base folder> <output folder> <obj path> [translucent TEXTURE_GROUP ALPHA | frames COUNT]
//
// Mounts no package: the OBJ and its MTL library are read as loose files of the base folder
// (developer mode), and the model is written as "<name>.mx" into the output folder by the real
// console command "importobj2mx <obj path> models/", exactly as in the game. The option marks one
// texture group of the model translucent (the group's vertices take the alpha, the list allows
// translucent texture groups), which OBJ files cannot say. "frames COUNT" gives the model COUNT
// frames of frame animation (a waving flag): every vertex from the ninth on (the first eight, a
// flag's pole, are never animated) is moved across the model's thinnest axis by a wave that runs
// along its longest axis, growing with the square of the distance from the model's start on that
// axis, one period over the COUNT frames. Ends with 1 when the import fails, so that a bad model
// fails the build.
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "tools/modelTools.h"
#include "tools/toolCommands.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

uint16 U16(const std::vector<uint8>& b, size_t at)
{
    return uint16(b[at] | (b[at + 1] << 8));
}

bool ReadBytes(const std::string& path, std::vector<uint8>& b)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    uint8 buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) != 0;) {
        b.insert(b.end(), buffer, buffer + n);
    }
    const bool read = std::ferror(f) == 0;
    return std::fclose(f) == 0 && read;
}

// Replaces the model through the platform's file service: the bytes go to a temporary file
// beside it that takes its place only once every byte reached the disk, so a write that fails
// or is cut short leaves the previous file whole.
bool WriteBytes(const std::string& path, const std::vector<uint8>& b)
{
    return zadPlatform::cFile->WriteWholeFile(path.c_str(), b.data(), b.size());
}

// The folder the import is made in, inside the output folder, and everything in it: removed when
// the program ends, whatever became of the import.
struct ImportScratch {
    std::string path;
    ~ImportScratch()
    {
        if (!path.empty()) {
            zadPlatform::cFile->DeleteFilesInDirectory(path.c_str());
            zadPlatform::cFile->RemoveDirectory(path.c_str());
        }
    }
};

void PutU16(std::vector<uint8>& b, uint32 value)
{
    b.push_back(uint8(value & 0xFF));
    b.push_back(uint8((value >> 8) & 0xFF));
}

template <typename T>
void PutRaw(std::vector<uint8>& b, const T& value)
{
    uint8 bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    b.insert(b.end(), bytes, bytes + sizeof(T));
}

// Replaces the empty poly animation that importobj2mx writes at the end of the file (format,
// count and the fire-point count, all 0) by count frames of the wave described above.
bool AddWaveFrames(std::vector<uint8>& b, uint32 count)
{
    if (count < 2 || count > 64 || b.size() < 6) {
        return false;
    }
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
    at += 8; // group count, list count, list flags
    if (at + 2 > b.size()) {
        return false;
    }
    const uint32 nVerts = U16(b, at);
    const size_t verticesAt = at + 2;
    at = verticesAt + 32 * size_t(nVerts);
    if (at + 2 > b.size() || nVerts <= 8) {
        return false;
    }
    const uint32 nTGroups = U16(b, at);
    at += 2;
    for (uint32 t = 0; t < nTGroups; ++t) {
        if (at + 10 > b.size()) {
            return false;
        }
        at += 10 + 20 * size_t(U16(b, at + 8));
    }
    if (at + 6 != b.size() || U16(b, at) != 0 || U16(b, at + 2) != 0 || U16(b, at + 4) != 0) {
        return false;
    }
    std::vector<std::array<float, 3>> positions(nVerts);
    float low[3] = {1e30f, 1e30f, 1e30f};
    float high[3] = {-1e30f, -1e30f, -1e30f};
    for (uint32 v = 0; v < nVerts; ++v) {
        std::memcpy(positions[v].data(), &b[verticesAt + 32 * size_t(v)], 12);
        for (int32 k = 0; k < 3; ++k) {
            low[k] = std::fmin(low[k], positions[v][size_t(k)]);
            high[k] = std::fmax(high[k], positions[v][size_t(k)]);
        }
    }
    int32 along = 0, across = 0;
    for (int32 k = 1; k < 3; ++k) {
        along = high[k] - low[k] > high[along] - low[along] ? k : along;
        across = high[k] - low[k] < high[across] - low[across] ? k : across;
    }
    const float length = high[along] - low[along];
    if (!(length > 0.0f) || along == across) {
        return false;
    }
    constexpr float kTwoPi = 6.2831853f;
    const float amplitude = 0.15f * length;
    b.resize(at);
    PutU16(b, 2);
    PutU16(b, count);
    for (uint32 f = 0; f < count; ++f) {
        // All the animated vertices in the first texture group's run, none in the others.
        for (uint32 t = 0; t < nTGroups; ++t) {
            PutU16(b, t == 0 ? nVerts - 8 : 0);
            for (uint32 v = 8; t == 0 && v < nVerts; ++v) {
                std::array<float, 3> p = positions[v];
                const float d = (p[size_t(along)] - low[along]) / length;
                p[size_t(across)] += amplitude * d * d * std::sin(kTwoPi * (float(f) / float(count) - d));
                for (float c : p) {
                    PutRaw(b, c);
                }
                // The vertex's colour and texture coordinates as they are (the reader takes a frame
                // vertex whole); only the position is blended between frames.
                const uint8* vertex = &b[verticesAt + 32 * size_t(v)];
                const std::vector<uint8> kept(vertex + 16, vertex + 20);
                const std::vector<uint8> uv(vertex + 24, vertex + 32);
                b.insert(b.end(), kept.begin(), kept.end());
                b.insert(b.end(), {0, 0, 0, 0});
                b.insert(b.end(), uv.begin(), uv.end());
                PutRaw(b, uint32(1));
            }
        }
    }
    PutU16(b, 0); // no fire points
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool translucent = argc == 7 && std::strcmp(argv[4], "translucent") == 0;
    const bool frames = argc == 6 && std::strcmp(argv[4], "frames") == 0;
    if (argc != 4 && !translucent && !frames) {
        zadPlatform::cApp->Print("importModel <base folder> <output folder> <obj path> [translucent GROUP ALPHA | "
                                 "frames COUNT]\n");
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
    // The model is imported, given its frames or marked in a folder of its own and takes the old
    // model's place in one step when it is whole: the old model stays on any failure, and no
    // model without its frames ever stands under the final name.
    char scratchName[] = ".importModel-XXXXXX";
    ImportScratch scratch;
    if (mkdtemp(scratchName) == nullptr) {
        zadPlatform::cApp->Print("importModel: cannot make a folder in %s\n", argv[2]);
        return 1;
    }
    scratch.path = scratchName;
    if (chdir(scratchName) != 0) {
        zadPlatform::cApp->Print("importModel: no folder %s\n", scratchName);
        return 1;
    }
    Cmd_Execute((std::string("importobj2mx ") + argv[3] + " models/").c_str());
    zad::cPakFile->Shutdown();
    const bool chdirBack = chdir("..") == 0;
    std::vector<uint8> model;
    if (!chdirBack || !ReadBytes(scratch.path + "/" + output, model)) {
        zadPlatform::cApp->Print("importModel: %s was not written\n", output.c_str());
        return 1;
    }
    if (frames && !AddWaveFrames(model, uint32(std::atoi(argv[5])))) {
        zadPlatform::cApp->Print("importModel: cannot give %s %s frames\n", output.c_str(), argv[5]);
        return 1;
    }
    if (translucent &&
        !Tools_MarkMXTranslucent(model.data(), model.size(), uint32(std::atoi(argv[5])), uint8(std::atoi(argv[6])))) {
        zadPlatform::cApp->Print("importModel: cannot mark texture group %s of %s\n", argv[5], output.c_str());
        return 1;
    }
    if (!WriteBytes(output, model)) {
        zadPlatform::cApp->Print("importModel: %s was not written\n", output.c_str());
        return 1;
    }
    return 0;
}
