// The sound the app tests capture from the game (OpenAL Soft's wave back end, SDL's disk audio)
// and its measures: the capture set up, the samples of a WAV file, tones and their levels over time, bursts of sound
// onsets, and where one of the game's voice lines is heard in a capture.
#pragma once

#include "support/corvathRun.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Has OpenAL Soft in the games started with env write its mix to the WAV file mix.wav in root
// (through the configuration alsoft.conf beside it); the WAV file's path.
inline fs::path CaptureMixToWave(const fs::path& root, std::map<std::string, std::string>& env)
{
    const fs::path wave = root / "mix.wav";
    WriteFile(root / "alsoft.conf", "[general]\ndrivers=wave\n[wave]\nfile=" + wave.string() + "\n");
    env["ALSOFT_CONF"] = (root / "alsoft.conf").string();
    return wave;
}

// The samples of a WAV file (16-bit PCM or 32-bit float, any channel count) mixed to mono floats
// in -1..1, and its rate; empty when the file is not one.
inline std::vector<float> WaveSamples(const fs::path& path, int& rate)
{
    const std::string bytes = ReadFile(path);
    std::vector<float> out;
    rate = 0;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        return out;
    }
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    uint32_t format = 0, channels = 0, bits = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        size_t size = u32(at + 4);
        const size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            format = u16(body);
            channels = u16(body + 2);
            rate = int(u32(body + 4));
            bits = u16(body + 14);
            if (format == 0xFFFE && body + 26 <= bytes.size()) {
                format = u16(body + 24); // the sub-format's first two bytes
            }
        } else if (id == "data" && channels > 0) {
            // A capture cut short (or one whose header was never finished) holds what was written.
            size = std::min(size, bytes.size() - body);
            const size_t frame = size_t(channels) * bits / 8;
            for (size_t f = body; frame > 0 && f + frame <= body + size; f += frame) {
                float sum = 0.0f;
                for (uint32_t c = 0; c < channels; ++c) {
                    const size_t s = f + c * bits / 8;
                    if (format == 3 && bits == 32) {
                        const uint32_t word = u32(s);
                        float v = 0.0f;
                        std::memcpy(&v, &word, 4);
                        sum += v;
                    } else if (format == 1 && bits == 16) {
                        sum += float(int16_t(u16(s))) / 32768.0f;
                    }
                }
                out.push_back(sum / float(channels));
            }
            return out;
        }
        at = body + size + (size & 1);
    }
    return out;
}

// The amplitude of one frequency in samples[from, from + count) (a single DFT bin).
inline double ToneLevel(const std::vector<float>& samples, size_t from, size_t count, double hz, int rate)
{
    double re = 0.0, im = 0.0;
    const double step = 2.0 * 3.14159265358979 * hz / double(rate);
    for (size_t i = 0; i < count && from + i < samples.size(); ++i) {
        re += samples[from + i] * std::cos(step * double(i));
        im += samples[from + i] * std::sin(step * double(i));
    }
    return 2.0 * std::sqrt(re * re + im * im) / double(std::max<size_t>(count, 1));
}

// The loudest whole frequency from lo to hi Hz over the samples.
inline int DominantFrequency(const std::vector<float>& samples, int rate, int lo, int hi)
{
    int best = 0;
    double level = -1.0;
    for (int hz = lo; hz <= hi; ++hz) {
        const double l = ToneLevel(samples, 0, samples.size(), hz, rate);
        if (l > level) {
            level = l;
            best = hz;
        }
    }
    return best;
}

// Which of the tones stands out in each quarter second of a capture (-1: none of them, or
// silence): a tone counts when it is louder than 0.02 and four times louder than each other one.
inline std::vector<int> ToneTrack(const std::vector<float>& samples, int rate, const std::vector<double>& tones)
{
    std::vector<int> track;
    const size_t window = size_t(rate / 4);
    for (size_t from = 0; window > 0 && from + window <= samples.size(); from += window) {
        std::vector<double> levels;
        for (double hz : tones) {
            levels.push_back(ToneLevel(samples, from, window, hz, rate));
        }
        int which = -1;
        for (size_t t = 0; t < tones.size(); ++t) {
            bool stands = levels[t] > 0.02;
            for (size_t o = 0; o < tones.size(); ++o) {
                stands = stands && (o == t || levels[t] > 4.0 * levels[o]);
            }
            which = stands ? int(t) : which;
        }
        track.push_back(which);
    }
    return track;
}

// The number of quarter seconds in a track that show tone t.
inline int QuartersOf(const std::vector<int>& track, int t)
{
    return int(std::count(track.begin(), track.end(), t));
}

// The onsets split where more than 2.5 s pass without one, and more than a third of the longest
// pause between two of them: the bursts are many times further apart in the game's time than the
// shots of a burst, and a loaded machine stretches both alike (a slow frame can also hold the
// sounds of a burst back for a second or more).
inline std::vector<std::vector<double>> Bursts(const std::vector<double>& onsets)
{
    double longest = 0.0;
    for (size_t i = 1; i < onsets.size(); ++i) {
        longest = std::max(longest, onsets[i] - onsets[i - 1]);
    }
    const double apart = std::max(2.5, longest / 3.0);
    std::vector<std::vector<double>> bursts;
    for (size_t i = 0; i < onsets.size(); ++i) {
        if (i == 0 || onsets[i] - onsets[i - 1] > apart) {
            bursts.emplace_back();
        }
        bursts.back().push_back(onsets[i]);
    }
    return bursts;
}

// The samples of a mono or multi-channel capture averaged in blocks down to about rate / factor.
inline std::vector<float> VoicesDecimate(const std::vector<float>& samples, int factor)
{
    std::vector<float> out;
    out.reserve(samples.size() / size_t(factor) + 1);
    for (size_t at = 0; at + size_t(factor) <= samples.size(); at += size_t(factor)) {
        float sum = 0.0f;
        for (int i = 0; i < factor; ++i) {
            sum += samples[at + size_t(i)];
        }
        out.push_back(sum / float(factor));
    }
    return out;
}

// Where a line's own wave is heard in a capture: the start, in seconds of the capture, of the
// window that matches the line best (normalised cross-correlation of both, brought to about
// 2.7 kHz), and that match (0-1).
inline std::pair<double, double> VoicesFindLine(const std::vector<float>& capture, int captureRate,
                                                const std::vector<float>& line, int lineRate)
{
    constexpr int kRate = 2756;
    std::pair<double, double> best{-1.0, 0.0};
    if (captureRate <= 0 || lineRate <= 0) {
        return best;
    }
    // Both to kRate: the line by linear interpolation to the capture's rate first.
    std::vector<float> resampled;
    const double step = double(lineRate) / double(captureRate);
    for (double at = 0.0; at + 1.0 < double(line.size()); at += step) {
        const size_t i = size_t(at);
        const float f = float(at - double(i));
        resampled.push_back(line[i] * (1.0f - f) + line[i + 1] * f);
    }
    const int factor = std::max(1, captureRate / kRate);
    const std::vector<float> a = VoicesDecimate(capture, factor);
    const std::vector<float> b = VoicesDecimate(resampled, factor);
    double bEnergy = 0.0;
    for (float v : b) {
        bEnergy += double(v) * double(v);
    }
    if (b.empty() || a.size() < b.size() || bEnergy <= 0.0) {
        return best;
    }
    double aEnergy = 0.0;
    for (size_t i = 0; i < b.size(); ++i) {
        aEnergy += double(a[i]) * double(a[i]);
    }
    for (size_t start = 0; start + b.size() <= a.size(); ++start) {
        if (start > 0) {
            aEnergy += double(a[start + b.size() - 1]) * double(a[start + b.size() - 1]) -
                       double(a[start - 1]) * double(a[start - 1]);
        }
        if (aEnergy <= bEnergy * 1e-3) {
            continue;
        }
        double dot = 0.0;
        for (size_t i = 0; i < b.size(); ++i) {
            dot += double(a[start + i]) * double(b[i]);
        }
        const double match = dot / std::sqrt(aEnergy * bEnergy);
        if (match > best.second) {
            best = {double(start) * double(factor) / double(captureRate), match};
        }
    }
    return best;
}

// A line's wave read from the base package (unzipped into the scratch folder).
inline std::vector<float> VoicesPackedLine(const fs::path& scratch, const std::string& member, int& rate)
{
    const fs::path out = scratch / fs::path(member).filename();
    const std::string unzip = "unzip -p '" + (fs::path(kCorvath).parent_path() / "CorvathTQ.zpf").string() + "' '" +
                              member + "' > '" + out.string() + "'";
    EXPECT_EQ(std::system(unzip.c_str()), 0) << member;
    return WaveSamples(out, rate);
}

// Where the capture (at rate) holds the best match among the bike computer's lines that name the
// primary weapons, as VoicesFindLine gives it, and in name the weapon it names; each weapon's
// match is printed. The lines are read from the package into scratch.
inline std::pair<double, double> VoicesPrimaryWeaponLine(const std::vector<float>& capture, int rate,
                                                         const fs::path& scratch, std::string& name)
{
    std::pair<double, double> best{-1.0, 0.0};
    for (const char* weapon : {"pulse", "vulcan", "fusion"}) {
        int lineRate = 0;
        const std::vector<float> line =
            VoicesPackedLine(scratch, std::string("sounds/bikecomp/BRE_") + weapon + ".wav", lineRate);
        const std::pair<double, double> found = VoicesFindLine(capture, rate, line, lineRate);
        std::printf("%s: match %.2f at %.2f s\n", weapon, found.second, found.first);
        if (found.second > best.second) {
            best = found;
            name = weapon;
        }
    }
    return best;
}

// Where the capture (at rate) holds the pilot's death line, as VoicesFindLine gives it (printed).
// The line is read from the package into scratch.
inline std::pair<double, double> VoicesDeathLine(const std::vector<float>& capture, int rate, const fs::path& scratch)
{
    // The line is read before its rate is passed on (the order in which a call's arguments are
    // worked out is the compiler's).
    int deathRate = 0;
    const std::vector<float> deathLine = VoicesPackedLine(scratch, "sounds/biker/DAD_DT.wav", deathRate);
    const std::pair<double, double> death = VoicesFindLine(capture, rate, deathLine, deathRate);
    std::printf("death: match %.2f at %.2f s\n", death.second, death.first);
    return death;
}
