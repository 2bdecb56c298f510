// The music player's buffered file stream over arbitrary file bytes: a script of reads and
// seeks taken from the head of the input runs against the stream and against the same bytes in
// memory, and every result must agree (position, count and data); then SDL2_mixer's Ogg music
// loader reads the file through a fresh stream, as the player's Play does. The file lies in a
// temporary folder; SDL's audio runs on its dummy driver (no device, nothing written).
//
// Input: byte 0 = number of operations (at most 32), then 5 bytes per operation (kind, then a
// little-endian 32-bit argument), then the file's bytes.
#include "audio/sdl/musicSDL.h"
#include "targetSetup.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The stream as plain memory: what every operation must give.
struct MusicStreamModel {
    const uint8_t* data;
    int64_t size;
    int64_t at = 0;

    int64_t Seek(int64_t offset, int whence)
    {
        const int64_t base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? at : size;
        if (base + offset < 0) {
            return -1;
        }
        at = base + offset;
        return at;
    }
    size_t Read(uint8_t* out, size_t size1, size_t count)
    {
        if (size1 == 0 || count == 0 || at >= size) {
            return 0;
        }
        const size_t wanted = size1 * count;
        const size_t n = std::min<size_t>(wanted, size_t(size - at));
        std::memcpy(out, data + at, n);
        at += int64_t(n);
        return n / size1;
    }
};

void MusicStreamCheck(bool ok)
{
    if (!ok) {
        __builtin_trap();
    }
}

const std::string& MusicStreamSetup()
{
    static std::string sPath;
    if (sPath.empty()) {
        static fuzzSetup::QuietApp sQuiet;
        zadPlatform::cApp = &sQuiet;
        sPath = fuzzSetup::MountTemporaryBase() + "/stream.ogg";
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 4096) != 0) {
            std::abort();
        }
    }
    return sPath;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20)) {
        return 0;
    }
    const std::string& path = MusicStreamSetup();
    const size_t ops = std::min<size_t>(data[0], 32);
    if (size < 1 + ops * 5) {
        return 0;
    }
    const uint8_t* script = data + 1;
    const uint8_t* file = script + ops * 5;
    const size_t fileSize = size - 1 - ops * 5;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return 0;
    }
    std::fwrite(file, 1, fileSize, out);
    std::fclose(out);

    // The script, against the model.
    SDL_RWops* stream = RW_OpenBufferedFile(path.c_str());
    MusicStreamCheck(stream != nullptr);
    MusicStreamModel model{file, int64_t(fileSize)};
    std::vector<uint8_t> got(1 << 16);
    std::vector<uint8_t> want(1 << 16);
    for (size_t i = 0; i < ops; ++i) {
        const uint8_t kind = script[i * 5] % 6;
        uint32_t arg = 0;
        std::memcpy(&arg, script + i * 5 + 1, 4);
        switch (kind) {
        case 0:
        case 1: { // read arg bytes, as single bytes or as 4-byte items
            const size_t item = kind == 0 ? 1 : 4;
            const size_t count = (arg % (got.size() + 1)) / item;
            const size_t n = SDL_RWread(stream, got.data(), item, count);
            const size_t m = model.Read(want.data(), item, count);
            MusicStreamCheck(n == m && std::memcmp(got.data(), want.data(), n * item) == 0);
            break;
        }
        case 2:
        case 3:
        case 4: { // seek set, cur, end, inside -size..2*size
            const int whence = kind == 2 ? RW_SEEK_SET : kind == 3 ? RW_SEEK_CUR : RW_SEEK_END;
            const int64_t offset = int64_t(int32_t(arg)) % (2 * int64_t(fileSize) + 1);
            if (model.Seek(offset, whence) < 0) {
                // A seek before the start fails in either; the stream's position is then unknown,
                // so the script ends.
                SDL_RWseek(stream, offset, whence);
                i = ops;
                break;
            }
            MusicStreamCheck(SDL_RWseek(stream, offset, whence) == model.at);
            break;
        }
        default: // the size, without moving
            MusicStreamCheck(SDL_RWsize(stream) == int64_t(fileSize));
            MusicStreamCheck(SDL_RWtell(stream) == model.at);
            break;
        }
    }
    MusicStreamCheck(SDL_RWwrite(stream, file, 1, fileSize) == 0);
    MusicStreamCheck(SDL_RWclose(stream) == 0);

    // The mixer's Ogg reader through a fresh stream; the music owns the stream and closes it.
    SDL_RWops* music = RW_OpenBufferedFile(path.c_str());
    MusicStreamCheck(music != nullptr);
    if (Mix_Music* loaded = Mix_LoadMUSType_RW(music, MUS_OGG, 1)) {
        Mix_FreeMusic(loaded);
    }
    return 0;
}
