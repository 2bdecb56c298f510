// The music player on SDL2_mixer: one piece of music at a time, streamed from a file under the
// base path (through a buffered file stream) or from a memory image the player then owns, looped
// or once, with volume, pause, resume and fade-out.
//
// zad::cMusic points at the one zadMusicSDL. The engine calls Init after the sound device and
// Shutdown during its shutdown; the main loop hands it snd_musicvolume when that changes. All
// calls come from the main and game threads in turn; the player takes no lock (the mixer reads
// the stream on its own audio thread). Until Init has opened the mixer every operation is
// inert, and Play and PlayFromMemory return -1.
#pragma once

#include "audio/audio.h"
#include "framework/types.h"

#include <cstddef>
#include <cstdio>

struct SDL_RWops;
struct _Mix_Music;

// Bytes the buffered file stream reads from its file at a time.
constexpr size_t kMusicStreamBufferSize = 1024 * 1024;

// An SDL stream over a stdio file opened "rb", with a read buffer of kMusicStreamBufferSize:
// size, seek, read and close work; writing writes nothing. Null, with SDL's error set, for an
// empty or null path ("SDL_RWFromFile(): No file or no mode specified") or a file that does not
// open ("Couldn't open <path>").
SDL_RWops* RW_OpenBufferedFile(const char* path);
// The same stream over a file already open for reading; closing the stream closes the file when
// closeFile is set. Null (SDL's error set) when file is null or memory runs out.
SDL_RWops* RW_FromBufferedFile(FILE* file, bool closeFile);

class zadMusicSDL : public zadMusic {
public:
    constexpr zadMusicSDL() = default;
    ~zadMusicSDL() override = default;

    // Opens SDL's audio and the mixer (44100 Hz, S16LSB, 2 channels, 4096-sample chunks) and
    // prints what the mixer opened.
    void Init() override;
    void Shutdown() override;
    // Plays a memory image of a music file; the player owns data (allocated with new[]) from
    // here on and frees it with the next Stop or PlayFromMemory. -1 before Init or for null
    // data (data is then not taken), 0 when the mixer cannot read it, 1 when it plays.
    int32 PlayFromMemory(void* data, int32 size, bool loop) override;
    // Plays MakeBasePath(name). -1 before Init or when the mixer refuses to start it, 0 when
    // the file does not open or is not music (with a warning), 1 when it plays.
    int32 Play(const zadStr& name, bool loop) override;
    void FadeOut(int32 ms) override;
    bool IsFading() override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    bool IsPlaying() override;
    // Passes volume x 128 (truncated) to the mixer. The value is kept also before Init, so the
    // main loop's comparison with snd_musicvolume settles.
    void SetVolume(float volume) override;
    bool IsPaused() override;

    bool m_bMusicPlaying = false;
    bool m_bInitialized = false;
    _Mix_Music* m_pMusic = nullptr;
    SDL_RWops* m_pStream = nullptr;
    uint8* m_pMemory = nullptr;

private:
    // Frees the loaded music, closes the stream and frees a held memory image.
    void ReleaseTrack();
};

// Console command "testmusic <file>": plays the file looping.
void Music_TestMusic_f();
