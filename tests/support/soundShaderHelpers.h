// The sound-shader record as text, for comparing what a file became with what it should be.
#pragma once

#include "game/sfx/soundShader.h"

#include <cstdio>
#include <string>

namespace zadTest {

inline std::string Env(const zadSoundEnvelope& e)
{
    char text[160];
    std::snprintf(text, sizeof(text), "{max %g start %g end %g duration %d envStartTime %d}", e.max, e.start, e.end,
                  e.duration, e.envStartTime);
    return text;
}

// The record as text, one line per field group.
inline std::string Record(const zadSoundShader& shader)
{
    char text[512];
    std::snprintf(text, sizeof(text), "type %d weight %d volume %d-%d entries %u\n", shader.type, shader.weight,
                  shader.volumeMin, shader.volumeMax, shader.entries.Length());
    std::string out = text;
    for (uint32 i = 0; i < shader.entries.Length(); ++i) {
        const zadSoundShaderEntry& e = shader.entries[i];
        std::snprintf(
            text, sizeof(text),
            "  wave \"%s\" delay %d priority %d random %g latent %g/%g pitch %g-%g overlap %g flags 0x%x type %d\n",
            e.waveFile.c_str(), e.delay, e.priority, e.random, e.latentVolume, e.latentPitch, e.pitchMin, e.pitchMax,
            e.minimumOverlapTime, e.flags, e.type);
        out += text;
        out += "    volume " + Env(e.volumeEnvelope) + "\n    pitch " + Env(e.pitchEnvelope) + "\n    pan " +
               Env(e.panEnvelope) + "\n";
    }
    return out;
}

} // namespace zadTest
