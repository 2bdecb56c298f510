// OpenAL Soft's loopback device for the sound tests: the OpenAL device opens it through its
// opener, and the test renders the mix itself (44.1 kHz, 16-bit stereo), so sound time moves
// only as samples are rendered. Helpers measure the rendered samples: level (RMS) and the
// strength of one frequency (Goertzel).
#pragma once

#include "audio/openAL/audioOAL.h"

#include <AL/alext.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace zadTest {

constexpr int kLoopbackRate = 44100;

inline ALCdevice* OpenLoopbackDevice(void*)
{
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    return open != nullptr ? open(nullptr) : nullptr;
}

inline const ALCint* LoopbackAttributes()
{
    static const ALCint kAttributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                         ALC_STEREO_SOFT,
                                         ALC_FORMAT_TYPE_SOFT,
                                         ALC_SHORT_SOFT,
                                         ALC_FREQUENCY,
                                         kLoopbackRate,
                                         0};
    return kAttributes;
}

// Opens the device under test on the loopback device for its scope.
class ScopedLoopbackOpener {
public:
    ScopedLoopbackOpener() : m_opener{&OpenLoopbackDevice, LoopbackAttributes(), nullptr}
    {
        m_pSaved = zadAudioOAL::SetDeviceOpener(&m_opener);
    }
    ~ScopedLoopbackOpener() { zadAudioOAL::SetDeviceOpener(m_pSaved); }
    ScopedLoopbackOpener(const ScopedLoopbackOpener&) = delete;
    ScopedLoopbackOpener& operator=(const ScopedLoopbackOpener&) = delete;

private:
    zadOpenALDeviceOpener m_opener;
    const zadOpenALDeviceOpener* m_pSaved;
};

// One channel of rendered sound, as floats in -1..1.
struct Capture {
    std::vector<float> left;
    std::vector<float> right;

    // Root mean square of the left channel over [from, from + count).
    double Rms(size_t from = 0, size_t count = SIZE_MAX) const
    {
        const size_t end = count == SIZE_MAX || from + count > left.size() ? left.size() : from + count;
        double sum = 0.0;
        for (size_t i = from; i < end; ++i) {
            sum += double(left[i]) * left[i];
        }
        return end > from ? std::sqrt(sum / double(end - from)) : 0.0;
    }
    // Amplitude of the frequency hz in the left channel over [from, from + count) (Goertzel).
    double Tone(double hz, size_t from = 0, size_t count = SIZE_MAX) const
    {
        const size_t end = count == SIZE_MAX || from + count > left.size() ? left.size() : from + count;
        const double w = 2.0 * M_PI * hz / kLoopbackRate;
        const double c = 2.0 * std::cos(w);
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = from; i < end; ++i) {
            const double s = left[i] + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double n = double(end - from);
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        return n > 0 ? 2.0 * std::sqrt(power) / n : 0.0;
    }
};

// Renders frames of the device's mix and appends them to capture.
inline void Render(ALCdevice* device, int frames, Capture& capture)
{
    static auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    std::vector<int16_t> samples(size_t(frames) * 2);
    render(device, samples.data(), frames);
    for (int i = 0; i < frames; ++i) {
        capture.left.push_back(float(samples[size_t(i) * 2]) / 32768.0f);
        capture.right.push_back(float(samples[size_t(i) * 2 + 1]) / 32768.0f);
    }
}

} // namespace zadTest
