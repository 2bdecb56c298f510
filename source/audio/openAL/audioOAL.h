// The OpenAL sound device: 64 voices over OpenAL sources, wave files read once and cached by
// path, EFX reverb and a low-pass filter when the device offers "ALC_EXT_EFX", ducking of
// ordinary sounds under full-volume ones, and the stream of a movie's sound on voice 0 from the
// thread "kthread_movie_audio".
//
// The device is opened through an opener: by default the system's default device. A machine
// without sound hardware is normal: when the device, its context or the current context cannot
// be had, one warning names the step and the game runs silent. Tests install an opener that
// hands out OpenAL Soft's loopback device, so sound time moves only as they render samples.
#pragma once

#include "audio/audio.h"
#include "framework/hashTable.h"

#include <AL/al.h>
#include <AL/alc.h>

// A wave held in one OpenAL buffer.
class zadAudioWaveOAL : public zadAudioWave {
public:
    bool Allocate(const char* name, const void* image, int64 size) override;
    bool AllocateRaw(const void* data, int32 sampleRate, int32 channels, int32 bitsPerSample, int32 size) override;
    void Release() override;

    // OpenAL format of channels and bits per sample; 0 (after a warning) when there is none.
    static ALenum Snd_GetWaveFormat(int32 channels, int32 bitsPerSample);

    uint16 m_wFormatTag = 0;
    uint16 m_wChannels = 0;
    uint32 m_dwSampleRate = 0;
    uint32 m_dwByteRate = 0;
    uint16 m_wBlockAlign = 0;
    uint16 m_wBitsPerSample = 0;
    int32 m_iDataSize = 0;
    const uint8* m_pData = nullptr; // into the file image
    const void* m_pImage = nullptr; // the file image in the "sound" heap, not owned
    ALuint m_dwBuffer = 0;
};

// One voice over one OpenAL source.
class zadAudioSourceOAL : public zadAudioSource {
public:
    bool Create() override;
    void Play() override;
    void Stop() override;
    uint32 Reserve() override;
    void Free() override;
    void Destroy() override;
    void UpdateState() override;
    void SetVolume(float volume) override;
    void SetGainScale(float scale) override;
    void SetRolloff(float rolloff) override;
    void SetMaxDistance(float distance) override;
    void SetReferenceDistance(float distance) override;

    void ConnectReverb(ALuint effect, ALuint slot);
    void DisconnectReverb();

    ALuint m_dwSource = 0;
    ALuint m_dwReverbEffect = 0;
    // The movie stream owns this voice: UpdateState leaves it alone.
    bool m_bStreaming = false;
};

// How the device is opened: the device, and the attributes its context is created with (null
// for none). A null device means there is no sound.
struct zadOpenALDeviceOpener {
    ALCdevice* (*open)(void* user);
    const ALCint* contextAttributes;
    void* user;
};

class zadAudioOAL : public zadAudio {
public:
    static constexpr int32 kMaxSources = 64;
    static constexpr float kDuckedGain = 0.333f;

    zadAudioOAL();
    ~zadAudioOAL() override;

    zadAudioWave* CreateWave() override;
    void Init() override;
    void Shutdown() override;
    void Update() override;
    void UpdateSound(int32 index, float volume, const zadVec3& position) override;
    int32 PlayWave(zadAudioWave* wave, const zadVec3& position, float volume, float rolloff, float maxDistance,
                   float referenceDistance, uint32 flags) override;
    int32 PlaySound(const zadStr& path, const zadVec3& position, float volume, float rolloff, float maxDistance,
                    float referenceDistance, uint32 flags) override;
    void StopSound(int32 index) override;
    bool IsPlaying(int32 index) override;
    bool IsLooping(int32 index) override;
    int32 GetNumSources() override { return m_iNumSources; }
    void SetVolume(int32 index, float volume) override;
    float GetVolume(int32 index) override;
    void SetPitch(int32 index, float pitch) override;
    void SetPosition(int32 index, const zadVec3& position) override;
    uint32 GetSoundID(int32 index) override;
    void UpdateLowPassGain() override;
    void SetReverb(const zadReverbPreset* preset) override;
    void SetSoundReverb(const zadReverbPreset* preset, int32 index) override;
    void PlayMusic(int32 sampleRate, int32 channels) override;
    void StopMusic() override;
    double GetDeviceClockMs() override;

    zadAudioSourceOAL* FindFreeSource();
    void UpdateDucking();
    ALuint CreateReverbEffect(const zadReverbPreset* preset);
    ALuint CreateLowPassFilter();
    void ApplyLowPassFilter(zadAudioSourceOAL& source);
    const char* GetDeviceName() const;
    ALuint LookupReverb(const zadReverbPreset* preset);

    // Replaces how Init opens the device; null puts the default back. Returns the previous one.
    static const zadOpenALDeviceOpener* SetDeviceOpener(const zadOpenALDeviceOpener* opener);
    // Times a wave file was read from the packages (the cache's misses), for tests.
    int32 GetFileReads() const { return m_iFileReads; }
    zadAudioSourceOAL& GetSource(int32 index) { return m_sources[index]; }
    ALCdevice* GetDevice() const { return m_device; }

    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    bool m_bEFX = false;
    int32 m_iMaxAuxSends = 0;
    zadAudioSourceOAL m_sources[kMaxSources];
    zadHashTable<zadStr, zadAudioWaveOAL> m_waves;
    int32 m_iNumSources = 0;
    zadHashTable<const zadReverbPreset*, ALuint> m_reverbEffects;
    ALuint m_dwLowPassFilter = 0;
    ALuint m_dwEffectSlot = 0;
    ALuint m_dwCurrentReverb = 0;
    bool m_bDucking = false;
    int32 m_iFileReads = 0;

private:
    static int MovieAudioThread(void* data);
    void StreamPass();
    bool ValidIndex(int32 index) const { return index >= 0 && index < m_iNumSources; }
};

// The next sound id: one counter for every voice, never 0 and never 0xFFFFFFFF.
uint32 Snd_NextSoundID();
// Sets the counter (tests of the wrap).
void Snd_SetSoundIDCounter(uint32 value);
