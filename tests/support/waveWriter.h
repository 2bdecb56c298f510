// RIFF/WAVE file images for the sound tests: 8- or 16-bit PCM tones and clicks, and a builder of
// chunk lists for damaged files.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace zadTest {

inline void PutU16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
inline void PutU32(std::string& out, uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// The 16 bytes of a "fmt " body.
inline std::string WaveFormat(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits)
{
    std::string body;
    PutU16(body, tag);
    PutU16(body, channels);
    PutU32(body, rate);
    PutU32(body, rate * channels * bits / 8);
    PutU16(body, channels * bits / 8);
    PutU16(body, bits);
    return body;
}

inline std::string WaveChunk(const char* tag, const std::string& body, uint32_t statedSize)
{
    std::string out(tag, 4);
    PutU32(out, statedSize);
    out += body;
    return out;
}
inline std::string WaveChunk(const char* tag, const std::string& body)
{
    return WaveChunk(tag, body, uint32_t(body.size()));
}

// "RIFF" size "WAVE" then the chunks.
inline std::string WaveFile(const std::string& chunks, uint32_t riffSize)
{
    std::string out = "RIFF";
    PutU32(out, riffSize);
    return out + "WAVE" + chunks;
}
inline std::string WaveFile(const std::string& chunks)
{
    return WaveFile(chunks, uint32_t(chunks.size() + 4));
}

// 16-bit samples of a sine of frequency hz at amplitude (0..1), frames long, on every channel.
inline std::string SineSamples(double hz, double amplitude, uint32_t rate, uint32_t frames, uint32_t channels = 1)
{
    std::string out;
    for (uint32_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * hz * double(i) / double(rate));
        const int32_t s = int32_t(std::lround(v * 32767.0));
        for (uint32_t c = 0; c < channels; ++c) {
            PutU16(out, uint32_t(uint16_t(int16_t(s))));
        }
    }
    return out;
}

// A complete 16-bit PCM file of a sine.
inline std::string SineWave(double hz, double amplitude, double seconds, uint32_t rate = 44100, uint32_t channels = 1)
{
    const uint32_t frames = uint32_t(seconds * rate);
    return WaveFile(WaveChunk("fmt ", WaveFormat(1, channels, rate, 16)) +
                    WaveChunk("data", SineSamples(hz, amplitude, rate, frames, channels)));
}

// A click: a few full-scale samples followed by silence.
inline std::string ClickWave(double seconds, uint32_t rate = 44100)
{
    std::string samples;
    const uint32_t frames = uint32_t(seconds * rate);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t s = i < 64 ? int16_t((i & 1) ? -30000 : 30000) : 0;
        PutU16(samples, uint16_t(s));
    }
    return WaveFile(WaveChunk("fmt ", WaveFormat(1, 1, rate, 16)) + WaveChunk("data", samples));
}

} // namespace zadTest
