// The music player on SDL2_mixer and its buffered file stream.
#include "audio/sdl/musicSDL.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "framework/kstring.h"
#include "platform/platformApp.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstring>
#include <new>

// ---------------------------------------------------------------------------------------------
// Buffered file stream

namespace {

// State behind one buffered stream. Bytes from consumed up to held are read from the file but not
// yet handed out, so consumed never exceeds held and the two being equal means the next read must
// refill. closeFile tells whether closing the stream also closes the FILE.
struct musicStreamFile_s {
    FILE* file;
    uint8* buffer;
    size_t consumed; // bytes of the buffer already handed out
    size_t held;     // bytes in the buffer
    bool closeFile;
};

// Valid only for contexts built by RW_FromBufferedFile, which stores the state in data1. The
// memory stream made in PlayFromMemory keeps other data in that union.
musicStreamFile_s* MusicStreamOf(SDL_RWops* context)
{
    return static_cast<musicStreamFile_s*>(context->hidden.unknown.data1);
}

// Returns the new absolute position. Example for a relative seek: with 100 bytes held, 30 handed
// out and the file at 100, the stream stands at 30; an offset of 10 becomes 10 - 70 = -60, which
// lands on 40.
Sint64 SDLCALL MusicStreamSeek(SDL_RWops* context, Sint64 offset, int whence)
{
    musicStreamFile_s* stream = MusicStreamOf(context);
    int origin = SEEK_SET;
    switch (whence) {
    case RW_SEEK_SET:
        origin = SEEK_SET;
        break;
    case RW_SEEK_CUR:
        origin = SEEK_CUR;
        // The file stands ahead of the stream by the bytes held but not yet handed out.
        offset -= static_cast<Sint64>(stream->held - stream->consumed);
        break;
    case RW_SEEK_END:
        origin = SEEK_END;
        break;
    default:
        return SDL_SetError("Unknown value for 'whence'");
    }
    // Emptying the buffer forces the next read to refill from the new file position; otherwise it
    // would hand out bytes from the old one.
    stream->consumed = 0;
    stream->held = 0;
    if (fseeko(stream->file, static_cast<off_t>(offset), origin) != 0) {
        return SDL_Error(SDL_EFSEEK);
    }
    return static_cast<Sint64>(ftello(stream->file));
}

// Finds the size by seeking to the end and back. The logical position is kept, but the buffered
// bytes are dropped, so the next read goes to the file again.
Sint64 SDLCALL MusicStreamSize(SDL_RWops* context)
{
    const Sint64 position = MusicStreamSeek(context, 0, RW_SEEK_CUR);
    if (position < 0) {
        return -1;
    }
    const Sint64 size = MusicStreamSeek(context, 0, RW_SEEK_END);
    MusicStreamSeek(context, position, RW_SEEK_SET);
    return size;
}

// Copies from the buffer and refills it whenever it runs empty, so one request may span several
// refills. Returns whole items, as fread does.
size_t SDLCALL MusicStreamRead(SDL_RWops* context, void* ptr, size_t size, size_t maxnum)
{
    musicStreamFile_s* stream = MusicStreamOf(context);
    // Also keeps the divisions by size below from dividing by zero.
    if (size == 0 || maxnum == 0) {
        return 0;
    }
    // Clamps the count so that size * maxnum cannot wrap around to a small number.
    if (maxnum > SIZE_MAX / size) {
        maxnum = SIZE_MAX / size;
    }
    const size_t wanted = size * maxnum;
    uint8* out = static_cast<uint8*>(ptr);
    size_t done = 0;
    while (done < wanted) {
        if (stream->consumed == stream->held) {
            stream->consumed = 0;
            stream->held = fread(stream->buffer, 1, kMusicStreamBufferSize, stream->file);
            // Nothing more could be read, at the end of the file or on a read error; what was
            // copied so far is still returned.
            if (stream->held == 0) {
                break;
            }
        }
        size_t n = stream->held - stream->consumed;
        if (n > wanted - done) {
            n = wanted - done;
        }
        memcpy(out + done, stream->buffer + stream->consumed, n);
        stream->consumed += n;
        done += n;
        if (stream->consumed == stream->held && stream->held < kMusicStreamBufferSize) {
            // A short refill was the end of the file.
            break;
        }
    }
    // A trailing partial item is consumed but not counted: 10 bytes read as items of 4 return 2.
    return done / size;
}

// The stream is read-only, so zero items are reported as written.
size_t SDLCALL MusicStreamWrite(SDL_RWops* context, const void* ptr, size_t size, size_t num)
{
    return 0;
}

// Frees the buffer, the state and the context even when fclose fails; the failure only changes the
// result.
int SDLCALL MusicStreamClose(SDL_RWops* context)
{
    int result = 0;
    if (context != nullptr) {
        musicStreamFile_s* stream = MusicStreamOf(context);
        if (stream != nullptr) {
            if (stream->closeFile && stream->file != nullptr && fclose(stream->file) != 0) {
                result = SDL_Error(SDL_EFWRITE);
            }
            delete[] stream->buffer;
            delete stream;
        }
        SDL_FreeRW(context);
    }
    return result;
}

} // namespace

// On success the stream owns the file if closeFile is set. On failure the file stays open and
// still belongs to the caller.
SDL_RWops* RW_FromBufferedFile(FILE* file, bool closeFile)
{
    if (file == nullptr) {
        SDL_SetError("RW_FromBufferedFile(): No file");
        return nullptr;
    }
    musicStreamFile_s* stream = new (std::nothrow) musicStreamFile_s{file, nullptr, 0, 0, closeFile};
    uint8* buffer = new (std::nothrow) uint8[kMusicStreamBufferSize];
    SDL_RWops* context = SDL_AllocRW();
    // One check covers all three allocations. The buffer is not yet attached to the state, so each
    // is freed separately and exactly once.
    if (stream == nullptr || buffer == nullptr || context == nullptr) {
        delete stream;
        delete[] buffer;
        if (context != nullptr) {
            SDL_FreeRW(context);
        }
        SDL_OutOfMemory();
        return nullptr;
    }
    stream->buffer = buffer;
    context->size = MusicStreamSize;
    context->seek = MusicStreamSeek;
    context->read = MusicStreamRead;
    context->write = MusicStreamWrite;
    context->close = MusicStreamClose;
    context->type = SDL_RWOPS_UNKNOWN;
    context->hidden.unknown.data1 = stream;
    context->hidden.unknown.data2 = nullptr;
    return context;
}

SDL_RWops* RW_OpenBufferedFile(const char* path)
{
    if (path == nullptr || path[0] == '\0') {
        SDL_SetError("SDL_RWFromFile(): No file or no mode specified");
        return nullptr;
    }
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        SDL_SetError("Couldn't open %s", path);
        return nullptr;
    }
    SDL_RWops* context = RW_FromBufferedFile(file, true);
    if (context == nullptr) {
        // No stream took ownership of the file, so it has to be closed here.
        fclose(file);
    }
    return context;
}

// ---------------------------------------------------------------------------------------------
// zadMusicSDL

namespace {

const char* MusicFormatName(Uint16 format)
{
    switch (format) {
    case AUDIO_U8:
        return "U8";
    case AUDIO_U16LSB:
        return "U16LSB";
    case AUDIO_U16MSB:
        return "U16MSB";
    case AUDIO_S8:
        return "S8";
    case AUDIO_S16LSB:
        return "S16LSB";
    case AUDIO_S16MSB:
        return "S16MSB";
    default:
        return "Unknown";
    }
}

ZAD_CMD_DEFINE(cmdTestMusic, "testmusic", Music_TestMusic_f);

} // namespace

// Each failure undoes the steps before it and leaves m_bInitialized false, which turns the other
// methods into no-ops or failure returns.
void zadMusicSDL::Init()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        zadPlatform::cApp->Warning("zadMusicSDL::Init:Failed to initialize SDL Audio: %s\n", SDL_GetError());
        m_bInitialized = false;
        return;
    }
    // 4096 sample frames at 44100 Hz make each mixing chunk about 93 ms long.
    if (Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 4096) != 0) {
        zadPlatform::cApp->Warning("zadMusicSDL::Init: Failed to initialize SDL_Mixer: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_bInitialized = false;
        return;
    }
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    const int opened = Mix_QuerySpec(&frequency, &format, &channels);
    // Zero means the query failed. That costs only the log line; the player still counts as
    // initialized.
    if (opened != 0) {
        zadPlatform::cApp->Print("Mix_QuerySpec: opened=%d times  frequency=%dHz  format=%s  channels=%d\n", opened,
                                 frequency, MusicFormatName(format), channels);
    } else {
        zadPlatform::cApp->Warning("Mix_QuerySpec: %s\n", SDL_GetError());
    }
    m_bInitialized = true;
}

void zadMusicSDL::Shutdown()
{
    if (!m_bInitialized) {
        return;
    }
    // The track must be freed while the mixer is still open, so this comes before Mix_CloseAudio.
    Stop();
    ReleaseTrack();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_bInitialized = false;
}

// Frees in order of dependence: the music reads from the stream, and the stream may read from
// m_pMemory. Pointers are reset, so repeated calls are harmless.
void zadMusicSDL::ReleaseTrack()
{
    if (m_pMusic != nullptr) {
        // Halting first matters during a fade-out, because Mix_FreeMusic would otherwise wait for
        // the fade to finish.
        Mix_HaltMusic();
        Mix_FreeMusic(m_pMusic);
        m_pMusic = nullptr;
    }
    if (m_pStream != nullptr) {
        SDL_RWclose(m_pStream);
        m_pStream = nullptr;
    }
    delete[] m_pMemory;
    m_pMemory = nullptr;
}

// Returns 1 when the track started, 0 when it could not be opened or loaded, and -1 when the
// player is not initialized or the mixer refused to start it.
int32 zadMusicSDL::Play(const zadStr& name, bool loop)
{
    if (!m_bInitialized) {
        return -1;
    }
    if (m_bMusicPlaying) {
        Stop();
    }
    // Also a track that was loaded but never started.
    ReleaseTrack();
    const zadStr path = MakeBasePath(name.c_str());
    m_pStream = RW_OpenBufferedFile(path.c_str());
    if (m_pStream == nullptr) {
        zadPlatform::cApp->Warning("zadMusicSDL::Play: %s\n", SDL_GetError());
        return 0;
    }
    // The 0 keeps the stream ours. The mixer goes on reading from it during playback, so it stays
    // open until ReleaseTrack.
    m_pMusic = Mix_LoadMUS_RW(m_pStream, 0);
    if (m_pMusic == nullptr) {
        zadPlatform::cApp->Warning("zadMusicSDL::Play: %s\n", SDL_GetError());
        ReleaseTrack();
        return 0;
    }
    // A loop count of -1 repeats forever; 0 plays the track once.
    if (Mix_PlayMusic(m_pMusic, loop ? -1 : 0) != 0) {
        ReleaseTrack();
        return -1;
    }
    // Each new track takes its volume from the cvar, replacing any earlier SetVolume value.
    SetVolume(snd_musicvolume.GetFloat());
    m_bMusicPlaying = true;
    return 1;
}

// Same return values as Play, except that null data also gives -1.
int32 zadMusicSDL::PlayFromMemory(void* data, int32 size, bool loop)
{
    if (!m_bInitialized || data == nullptr) {
        return -1;
    }
    if (m_bMusicPlaying) {
        Stop();
    }
    ReleaseTrack();
    // From here the player owns the block and ReleaseTrack frees it with delete[], so it must come
    // from new uint8[].
    m_pMemory = static_cast<uint8*>(data);
    // A negative size is passed as 0, for which SDL returns no stream, so the call ends in the
    // warning below.
    m_pStream = SDL_RWFromConstMem(m_pMemory, size > 0 ? size : 0);
    m_pMusic = m_pStream != nullptr ? Mix_LoadMUS_RW(m_pStream, 0) : nullptr;
    if (m_pMusic == nullptr) {
        zadPlatform::cApp->Warning("zadMusicSDL::Play: %s\n", SDL_GetError());
        ReleaseTrack();
        return 0;
    }
    if (Mix_PlayMusic(m_pMusic, loop ? -1 : 0) != 0) {
        ReleaseTrack();
        return -1;
    }
    SetVolume(snd_musicvolume.GetFloat());
    m_bMusicPlaying = true;
    return 1;
}

// Returns at once while the mixer fades. The track stays loaded until Stop, the next track or
// Shutdown releases it.
void zadMusicSDL::FadeOut(int32 ms)
{
    if (m_bInitialized) {
        Mix_FadeOutMusic(ms);
    }
}

bool zadMusicSDL::IsFading()
{
    return m_bInitialized && Mix_FadingMusic() == MIX_FADING_OUT;
}

// m_bMusicPlaying means a track was started, not that it is still sounding. It stays set after a
// track ends by itself, so Stop still releases that track.
void zadMusicSDL::Stop()
{
    if (!m_bInitialized || !m_bMusicPlaying) {
        return;
    }
    ReleaseTrack();
    m_bMusicPlaying = false;
}

void zadMusicSDL::Pause()
{
    if (m_bInitialized && Mix_PausedMusic() == 0) {
        Mix_PauseMusic();
    }
}

void zadMusicSDL::Resume()
{
    if (m_bInitialized && Mix_PausedMusic() != 0) {
        Mix_ResumeMusic();
    }
}

// Asks the mixer rather than m_bMusicPlaying, so it turns false when a track ends. A paused track
// still counts as playing.
bool zadMusicSDL::IsPlaying()
{
    return m_bInitialized && Mix_PlayingMusic() != 0;
}

void zadMusicSDL::SetVolume(float volume)
{
    if (m_bInitialized) {
        // Scales 0..1 to the mixer's 0..128, so 0.5 becomes 64.
        Mix_VolumeMusic(static_cast<int>(volume * 128.0f));
    }
    m_fVolume = volume;
}

bool zadMusicSDL::IsPaused()
{
    return m_bInitialized && Mix_PausedMusic() != 0;
}

void Music_TestMusic_f()
{
    // The count includes the command name, so 2 means exactly one file.
    if (Cmd_Argc() != 2) {
        zadPlatform::cApp->Print("testmusic <file>\n");
        return;
    }
    zad::cMusic->Play(zadStr(Cmd_Argv(1)), true);
}
