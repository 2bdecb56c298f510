// Sound, music and movies as the engine and the game drive them.
//
// zadAudio is the sound device: a fixed pool of voices (sources) that play sound files and waves,
// one listener, environmental reverb and a low-pass filter, and the stream of a movie's sound.
// The class itself is the null device: every operation does nothing and answers "no sound" (-1,
// false, 0), so the game runs silent without a device. The OpenAL device (audio/openAL) is the
// one implementation; the engine points zad::cAudio at it at start-up and calls Update once per
// drawn frame. Callers never ask which device is current: they read m_bInitialized.
//
// A voice index is only valid for the sound started on it: a caller that keeps an index also
// keeps the sound's id (GetSoundID right after starting) and compares it before acting.
//
// This unit also declares the sound cvars, the voice-language path rule and the "sound" heap
// (zadTaggedMemory::SoundHeap) into which sound files are read.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"
#include "math/matrix.h"
#include "math/vector.h"

struct zadCvar;
extern zadCvar snd_volume;
extern zadCvar snd_musicvolume;
extern zadCvar snd_hardwarereverb;
extern zadCvar snd_lowpassfilter;
extern zadCvar snd_lowpassgain;
extern zadCvar snd_lowpasscutofffreq;
extern zadCvar snd_voicelanguage;

// Play flags of PlayWave and PlaySound.
enum zadAudioPlayFlags : uint32 {
    AUDIO_RELATIVE = 1,   // the position is relative to the listener
    AUDIO_LOOPING = 2,    // loops until stopped
    AUDIO_FULLVOLUME = 4, // not scaled by snd_volume, never ducked, no reverb; ducks the others
};

// An EFX reverb environment. The device keys its effects by the preset's address, so a preset
// lives for the whole run.
struct zadReverbPreset {
    float density;
    float diffusion;
    float gain;
    float gainHF;
    float decayTime;
    float decayHFRatio;
    float reflectionsGain;
    float reflectionsDelay;
    float lateReverbGain;
    float lateReverbDelay;
    float airAbsorptionGainHF;
    float roomRolloffFactor;
    int32 decayHFLimit;
};

// The EFX underwater environment (the ship's water).
extern const zadReverbPreset kReverbUnderwater;

// One piece of sound data uploaded to the device. The device's kind fills it.
class zadAudioWave {
public:
    zadAudioWave() = default;
    virtual ~zadAudioWave() = default;

    // Reads a RIFF/WAVE file image of size bytes and uploads its samples; false, after one
    // warning naming the file and the reason, when the file is refused.
    virtual bool Allocate(const char* name, const void* image, int64 size) { return false; }
    // Uploads raw PCM (the device copies it); false when the format or the upload is refused.
    virtual bool AllocateRaw(const void* data, int32 sampleRate, int32 channels, int32 bitsPerSample, int32 size)
    {
        return false;
    }
    // Deletes the uploaded data.
    virtual void Release() {}

    zadStr m_sName;
};

// One voice: the state shared by every kind of device.
class zadAudioSource {
public:
    zadAudioSource() = default;
    virtual ~zadAudioSource() = default;
    zadAudioSource(const zadAudioSource&) = delete;
    zadAudioSource& operator=(const zadAudioSource&) = delete;

    virtual bool Create() { return false; }
    virtual void Play() {}
    virtual void Stop() {}
    // Marks the voice in use for a new sound and returns the sound's id.
    virtual uint32 Reserve() { return 0; }
    virtual void Free() {}
    virtual void Destroy() {}
    // Once per frame: an in-use voice whose sound has ended is stopped and freed.
    virtual void UpdateState() {}
    virtual void SetVolume(float volume) { m_fVolume = volume; }
    virtual void SetGainScale(float scale) { m_fGainScale = scale; }
    virtual void SetRolloff(float rolloff) { m_fRolloff = rolloff; }
    virtual void SetMaxDistance(float distance) { m_fMaxDistance = distance; }
    virtual void SetReferenceDistance(float distance) { m_fReferenceDistance = distance; }

    bool InUse() const { return m_bInUse; }
    bool& Looping() { return m_bLooping; }
    bool& Relative() { return m_bRelative; }
    bool& FullVolume() { return m_bFullVolume; }
    zadVec3& Position() { return m_position; }
    uint32 SoundID() const { return m_dwSoundID; }

    bool m_bInUse = false;
    bool m_bStarted = false;
    bool m_bLooping = false;
    bool m_bRelative = false;
    bool m_bFullVolume = false;
    float m_fVolume = 1.0f;
    float m_fGainScale = 1.0f; // the ducking factor
    float m_fPitch = 1.0f;
    float m_fRolloff = 2.0f;
    float m_fMaxDistance = 4000.0f;
    float m_fReferenceDistance = 400.0f;
    zadAudioWave* m_pWave = nullptr; // not owned: the device's cache owns it
    zadVec3 m_position = zadVec3(0.0f, 0.0f, 0.0f);
    void* m_pStreamMutex = nullptr; // the movie-sound voice's lock, not owned
    uint32 m_dwSoundID = 0;
};

// The sound device (the null device itself).
class zadAudio {
public:
    zadAudio() { m_listener.SetIdentity(); }
    virtual ~zadAudio() = default;
    zadAudio(const zadAudio&) = delete;
    zadAudio& operator=(const zadAudio&) = delete;

    // A new empty wave of the device's kind, owned by the caller.
    virtual zadAudioWave* CreateWave() { return nullptr; }
    // Opens the device. Without a device the game runs silent.
    virtual void Init() {}
    // Releases everything and clears m_bInitialized.
    virtual void Shutdown() {}
    // Applies m_listener, frees the voices whose sound has ended, re-evaluates ducking.
    virtual void Update() {}
    // SetVolume, then the position as SetPosition does.
    virtual void UpdateSound(int32 index, float volume, const zadVec3& position) {}
    // Voice index, or -1 when there is no device, no wave or no free voice.
    virtual int32 PlayWave(zadAudioWave* wave, const zadVec3& position, float volume, float rolloff, float maxDistance,
                           float referenceDistance, uint32 flags)
    {
        return -1;
    }
    // As PlayWave for the wave file at path (read once and kept); -1 also when the file cannot be
    // read or is refused.
    virtual int32 PlaySound(const zadStr& path, const zadVec3& position, float volume, float rolloff, float maxDistance,
                            float referenceDistance, uint32 flags)
    {
        return -1;
    }
    // Stops the voice and frees it. Every index operation ignores an index the device does not
    // have.
    virtual void StopSound(int32 index) {}
    virtual bool IsPlaying(int32 index) { return false; }
    virtual bool IsLooping(int32 index) { return false; }
    // Number of voices; -1 on the null device, so loops over the voices do nothing.
    virtual int32 GetNumSources() { return -1; }
    // The voice's volume becomes volume × snd_volume.
    virtual void SetVolume(int32 index, float volume) {}
    virtual float GetVolume(int32 index) { return 0.0f; }
    virtual void SetPitch(int32 index, float pitch) {}
    virtual void SetPosition(int32 index, const zadVec3& position) {}
    // The id of the sound now on the voice; 0 for a free voice.
    virtual uint32 GetSoundID(int32 index) { return 0; }
    // Re-reads snd_lowpassgain into the low-pass filter.
    virtual void UpdateLowPassGain() {}
    // The environment's reverb for every playing and later sound; null turns it off.
    virtual void SetReverb(const zadReverbPreset* preset) {}
    virtual void SetSoundReverb(const zadReverbPreset* preset, int32 index) {}
    // Streams a movie's sound (16-bit PCM from zadMoviePlayer::GetAudioBuffer) on voice 0.
    virtual void PlayMusic(int32 sampleRate, int32 channels) {}
    virtual void StopMusic() {}
    // How much sound (ms) the device has mixed since it started, for lining up a capture of its
    // output with the game's own events; -1 when the device cannot tell.
    virtual double GetDeviceClockMs() { return -1.0; }

    bool m_bInitialized = false;
    // The listener's transform (row vectors), set by the game every tic.
    zadMatrix m_listener;
};

// Puts the language folder of snd_voicelanguage in front of path: 1 "localized/fr/",
// 2 "localized/de/", anything else none.
void Snd_LocalizeVoicePath(zadStr& path);

// The music player (zadMusicSDL, audio/sdl/musicSDL.h): one piece of music at a time.
class zadMusic {
public:
    constexpr zadMusic() = default;
    virtual ~zadMusic() = default;
    zadMusic(const zadMusic&) = delete;
    zadMusic& operator=(const zadMusic&) = delete;

    virtual void Init() {}
    // Stops the music and closes the mixer.
    virtual void Shutdown() {}
    // Plays a memory image of a music file, which the player then owns; -1 while the music
    // system is not initialised.
    virtual int32 PlayFromMemory(void* data, int32 size, bool loop) { return -1; }
    // Plays a music file (path relative to the base path), looping or once: 1 when it plays, 0
    // when it cannot be read, -1 while the music system is not initialised.
    virtual int32 Play(const zadStr& name, bool loop) { return -1; }
    virtual void FadeOut(int32 ms) {}
    virtual bool IsFading() { return false; }
    // Stops the music that is playing; nothing when none plays.
    virtual void Stop() {}
    virtual void Pause() {}
    virtual void Resume() {}
    virtual bool IsPlaying() { return false; }
    // Sets the music volume (0 ... 1) and remembers it.
    virtual void SetVolume(float volume) { m_fVolume = volume; }
    virtual bool IsPaused() { return false; }
    virtual float GetVolume() { return m_fVolume; }

protected:
    float m_fVolume = 1.0f;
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
    // Plays the movie of that name (its extension replaced by ".ogv") to its end or until it is
    // skipped, then returns. Without a movie player nothing plays.
    virtual void StartVideoStream(const char* name) {}
    // The next 4096 bytes of the movie's sound (16-bit PCM in the stream's format), or null;
    // finished is set once the sound has ended. Called on the movie-sound thread.
    virtual const void* GetAudioBuffer(bool& finished)
    {
        finished = true;
        return nullptr;
    }
};

namespace zad {
// The current sound device; null until the engine points it at the OpenAL device.
extern zadAudio* cAudio;
// The OpenAL device the engine points cAudio at.
zadAudio* GetOpenALDevice();
extern zadMusic* cMusic;
extern zadMoviePlayer* cMoviePlayer;
} // namespace zad
