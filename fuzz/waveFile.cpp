// The WAVE reader over arbitrary bytes: it ends, reads only inside the image, and what it
// accepts is usable PCM whose samples lie inside the image.
#include "audio/waveFile.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A block of exactly the input's size, so a read past its end is caught.
    std::unique_ptr<uint8_t[]> image(new uint8_t[size]);
    if (size > 0) {
        std::memcpy(image.get(), data, size);
    }
    zadWaveInfo info;
    char reason[kWaveReasonLength];
    if (!Snd_ReadWave(size > 0 ? image.get() : nullptr, int64(size), info, reason)) {
        if (reason[0] == '\0') {
            __builtin_trap();
        }
        return 0;
    }
    const bool format = (info.channels == 1 || info.channels == 2) &&
                        (info.bitsPerSample == 8 || info.bitsPerSample == 16) && info.sampleRate > 0;
    const int32 frame = info.channels * info.bitsPerSample / 8;
    const bool inside = info.data >= image.get() && info.dataSize >= 0 &&
                        info.data + info.dataSize <= image.get() + size && info.dataSize % frame == 0;
    if (!format || !inside) {
        __builtin_trap();
    }
    return 0;
}
