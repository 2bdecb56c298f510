// Sound, music and movies as the engine core drives them. The services have harmless defaults
// until the audio subsystem replaces them.
#pragma once

#include "framework/types.h"

struct zadCvar;
extern zadCvar snd_musicvolume;

// The sound device.
class zadAudio {
public:
    constexpr zadAudio() = default;
    virtual ~zadAudio() = default;
    zadAudio(const zadAudio&) = delete;
    zadAudio& operator=(const zadAudio&) = delete;

    // Opens / closes the sound device.
    virtual void Init() {}
    virtual void Shutdown() {}
    // Updates the listener and every sound source (game thread, once per drawn frame).
    virtual void Update() {}
};

// The music player.
class zadMusic {
public:
    constexpr zadMusic() = default;
    virtual ~zadMusic() = default;
    zadMusic(const zadMusic&) = delete;
    zadMusic& operator=(const zadMusic&) = delete;

    virtual void Init() {}
    // Stops the music and closes the mixer.
    virtual void Shutdown() {}
    // Sets the music volume (0 ... 1) and remembers it.
    virtual void SetVolume(float volume) { m_volume = volume; }
    float GetVolume() const { return m_volume; }

protected:
    float m_volume = 1.0f;
};

// The movie player.
class zadMoviePlayer {
public:
    constexpr zadMoviePlayer() = default;
    virtual ~zadMoviePlayer() = default;
    zadMoviePlayer(const zadMoviePlayer&) = delete;
    zadMoviePlayer& operator=(const zadMoviePlayer&) = delete;

    // Ends a movie that is playing; nothing when none plays.
    virtual void Stop() {}
};

namespace zad {
// The current sound device; null until the engine points it at the OpenAL device.
extern zadAudio* cAudio;
// The OpenAL device the engine points cAudio at.
zadAudio* GetOpenALDevice();
extern zadMusic* cMusic;
extern zadMoviePlayer* cMoviePlayer;
} // namespace zad
