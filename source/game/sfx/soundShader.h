// Sound shaders: the text files under "sounds/shaders/" (".zsnd") that describe one game sound
// each, and the record a file becomes.
//
//   sounds [2] = {
//       type = 12 weight = 1 volume_min = 80 volume_max = 100
//       { wavefile = "sounds/generic/hit.wav" priority = 60 random = 0.5 }
//       { wavefile = "sounds/generic/hum.wav" bLooping = 1
//         volume_envelope = { start = 1 end = 0 duration = 60 } }
//   }
//
// The text goes through the C preprocessor first. The header's "type" is the shader's reference
// number, by which game code starts it; shaders that share a number are drawn by their weights.
// Files come from mods: a file with more than kMaxEntries entries or a type above kMaxType is
// refused, and every syntax error is reported (file, line, column) and leaves the shader empty.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"

class zadLexer;

struct zadSoundEnvelope {
    float max = 1.0f;
    float start = 1.0f;
    float end = 1.0f;
    int32 duration = 0;     // tics
    int32 envStartTime = 0; // tics before it starts moving
};

// Entry flags (the b... keys).
enum zadSoundShaderFlags : uint32 {
    SSF_PITCH_ENVELOPE = 0x2,
    SSF_VOLUME_ENVELOPE = 0x4,
    SSF_UPDATE_NO_ENVELOPE = 0x8,
    SSF_FULL_VOLUME = 0x10,
    SSF_VOICE = 0x20,
    SSF_ONE_PER_SOURCE = 0x40,
    SSF_LOOPING = 0x80,
    SSF_NEVER_FULL_VOLUME = 0x100,
    SSF_LIMIT_OVERLAP_TIME = 0x200,
};

struct zadSoundShaderEntry {
    zadStr waveFile;
    int32 delay = 0; // tics
    int32 priority = 50;
    float random = 1.0f; // chance to play, 0..1
    float latentVolume = 0.0f;
    float latentPitch = 0.0f;
    float pitchMin = 0.0f;
    float pitchMax = 0.0f;
    float minimumOverlapTime = 0.0f; // seconds
    zadSoundEnvelope volumeEnvelope;
    zadSoundEnvelope pitchEnvelope;
    zadSoundEnvelope panEnvelope = {0.0f, 0.0f, 0.0f, 0, 0};
    uint32 flags = 0;
    int32 type = -1; // the shader's reference number
};

struct zadSoundShader {
    zadArray<zadSoundShaderEntry> entries;
    zadStr name;
    bool loaded = false;
    int32 loadSequence = 0;
    int32 volumeMin = 100;
    int32 volumeMax = 100;
    int32 type = -1;
    int32 weight = 0;
};

constexpr int32 kMaxSoundShaderEntries = 256;
constexpr int32 kMaxSoundShaderType = 4095;

// Reads one shader file from lexer into shader (whose name is already set). True when the file
// was read; false with the message (file, line and column, then the error) in error, the shader
// left without entries and with type -1.
bool SoundShader_Parse(zadLexer* lexer, zadSoundShader& shader, zadStr& error);
