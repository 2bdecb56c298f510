// Sound, music and movies as the engine core drives them. The services have harmless defaults
// until the audio subsystem replaces them.
#pragma once

#include "framework/types.h"

struct zadCvar;
extern zadCvar snd_musicvolume;

class zadMatrix;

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

    // Number of sound sources (channels) of the device.
    virtual int32 GetNumSources() { return 0; }
    // Stops the sound of one source; nothing for an index the device does not have.
    virtual void StopSound(int32 source) {}
    // Whether a source is playing.
    virtual bool IsPlaying(int32 source) { return false; }
    // Sets the room reverb preset; kNoReverb clears it.
    static constexpr int32 kNoReverb = -1;
    virtual void SetReverb(int32 preset) {}
    // The listener's orientation and position (row-vector matrix).
    virtual void SetListenerMatrix(const zadMatrix& matrix) {}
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
    // Stops the music that is playing; nothing when none plays.
    virtual void Stop() {}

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
