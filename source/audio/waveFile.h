// The RIFF/WAVE reader: finds the "RIFF", "WAVE", "fmt " and "data" chunks of a file image and
// reads its format. It touches no sound library, so it can be run on any bytes.
//
// Chunks are searched as the file's own 32-bit words: a chunk whose tag does not start at a
// multiple of 4 bytes (after an odd-sized chunk) is not found. Every search and every chunk is
// bounded by the bytes of the image, never by the size fields the file states. Only 8- and
// 16-bit PCM with one or two channels and a sample rate above 0 is accepted; the data is cut to
// whole frames.
#pragma once

#include "framework/types.h"

struct zadWaveInfo {
    uint16 formatTag = 0;
    uint16 channels = 0;
    uint32 sampleRate = 0;
    uint32 byteRate = 0;
    uint16 blockAlign = 0;
    uint16 bitsPerSample = 0;
    const uint8* data = nullptr; // the first sample byte, inside the image
    int32 dataSize = 0;          // bytes of whole frames
};

// Size of the reason buffer of Snd_ReadWave.
constexpr int32 kWaveReasonLength = 96;

// Reads image (size bytes). True when the file is usable; otherwise false with the reason in
// reason (for "... in <file>" messages).
bool Snd_ReadWave(const void* image, int64 size, zadWaveInfo& out, char (&reason)[kWaveReasonLength]);
