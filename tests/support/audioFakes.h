// A recording sound device for the tests of the sound-effect service: 64 voices that play until
// the test ends them, and a log of every start with its arguments. Install it with
// ScopedRecordingAudio. Also a clock the test moves by hand (the engine's milliseconds).
#pragma once

#include "audio/audio.h"
#include "platform/timer.h"

#include <string>
#include <vector>

namespace zadTest {

class RecordingAudio : public zadAudio {
public:
    struct Start {
        std::string path;
        zadVec3 position;
        float volume, rolloff, maxDistance, referenceDistance;
        uint32 flags;
        int32 voice;
    };
    struct Voice {
        bool inUse = false;
        bool playing = false;
        uint32 id = 0;
        float volume = 0.0f;
        float pitch = 1.0f;
        zadVec3 position = zadVec3(0.0f, 0.0f, 0.0f);
        std::string path;
    };
    static constexpr int32 kVoices = 64;

    RecordingAudio() { m_bInitialized = true; }

    int32 PlaySound(const zadStr& path, const zadVec3& position, float volume, float rolloff, float maxDistance,
                    float referenceDistance, uint32 flags) override
    {
        int32 index = -1;
        for (int32 i = 0; i < kVoices && index < 0; ++i) {
            index = voices[i].inUse ? -1 : i;
        }
        starts.push_back({path.c_str(), position, volume, rolloff, maxDistance, referenceDistance, flags, index});
        if (index >= 0) {
            voices[index] = Voice{true, true, ++m_dwNextID, volume, 1.0f, position, path.c_str()};
        }
        return index;
    }
    void StopSound(int32 index) override
    {
        if (Valid(index)) {
            stops.push_back(index);
            voices[index] = Voice();
        }
    }
    bool IsPlaying(int32 index) override { return Valid(index) && voices[index].playing; }
    int32 GetNumSources() override { return kVoices; }
    void SetVolume(int32 index, float volume) override
    {
        if (Valid(index)) {
            voices[index].volume = volume;
        }
    }
    float GetVolume(int32 index) override { return Valid(index) ? voices[index].volume : 0.0f; }
    void SetPitch(int32 index, float pitch) override
    {
        if (Valid(index)) {
            voices[index].pitch = pitch;
        }
    }
    void SetPosition(int32 index, const zadVec3& position) override
    {
        if (Valid(index)) {
            voices[index].position = position;
        }
    }
    uint32 GetSoundID(int32 index) override { return Valid(index) ? voices[index].id : 0; }

    // The sound on the voice has ended (the device would notice at its next Update).
    void End(int32 index) { voices[index].playing = false; }
    int32 Playing() const
    {
        int32 n = 0;
        for (const Voice& v : voices) {
            n += v.inUse ? 1 : 0;
        }
        return n;
    }

    std::vector<Start> starts;
    std::vector<int32> stops;
    Voice voices[kVoices];

private:
    static bool Valid(int32 index) { return index >= 0 && index < kVoices; }
    uint32 m_dwNextID = 0;
};

// Points zad::cAudio at a recording device for its scope.
class ScopedRecordingAudio {
public:
    ScopedRecordingAudio() : m_pSaved(zad::cAudio) { zad::cAudio = &m_audio; }
    ~ScopedRecordingAudio() { zad::cAudio = m_pSaved; }
    ScopedRecordingAudio(const ScopedRecordingAudio&) = delete;
    ScopedRecordingAudio& operator=(const ScopedRecordingAudio&) = delete;
    RecordingAudio* operator->() { return &m_audio; }
    RecordingAudio& Get() { return m_audio; }

private:
    RecordingAudio m_audio;
    zadAudio* m_pSaved;
};

// The engine's millisecond clock, moved by the test.
class ManualTimer : public zadPlatformTimer {
public:
    int64 GetMilliseconds() override { return now; }
    int64 now = 1000;
};

class ScopedManualTimer {
public:
    ScopedManualTimer() : m_pSaved(zadPlatform::cTimer) { zadPlatform::cTimer = &m_timer; }
    ~ScopedManualTimer() { zadPlatform::cTimer = m_pSaved; }
    ScopedManualTimer(const ScopedManualTimer&) = delete;
    ScopedManualTimer& operator=(const ScopedManualTimer&) = delete;
    ManualTimer* operator->() { return &m_timer; }

private:
    ManualTimer m_timer;
    zadPlatformTimer* m_pSaved;
};

} // namespace zadTest
