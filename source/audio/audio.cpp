#include "audio/audio.h"

#include "core/cvar.h"

ZAD_CVAR_DEFINE_RANGE(snd_musicvolume, "snd_musicvolume", "1", "Music volume", CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f);

namespace {
constinit zadAudio sOpenALDevice;
constinit zadMusic sMusic;
constinit zadMoviePlayer sMoviePlayer;
} // namespace

namespace zad {
constinit zadAudio* cAudio = nullptr;
constinit zadMusic* cMusic = &sMusic;
constinit zadMoviePlayer* cMoviePlayer = &sMoviePlayer;

zadAudio* GetOpenALDevice()
{
    return &sOpenALDevice;
}
} // namespace zad
