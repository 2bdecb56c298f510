// The menus' background picture loader over arbitrary bytes: the input is written as a loose
// picture file under a temporary base directory and loaded on a loading thread by
// AsyncLoadImage (the first byte chooses the file kind); the result is either a picture of
// positive sizes with its pixels or an empty image, and the loader is idle afterwards.
#include "game/menu/widgets/asyncImage.h"
#include "targetSetup.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 18)) {
        return 0;
    }
    static bool sReady = false;
    if (!sReady) {
        sReady = true;
        fuzzSetup::QuietParsing();
        fuzzSetup::MountTemporaryBase();
        fuzzSetup::MakeLooseFolder("levelshots");
    }
    static const char* const kNames[3] = {"levelshots/fuzz.png", "levelshots/fuzz.bmp", "levelshots/fuzz.tga"};
    const char* name = kNames[data[0] % 3];
    fuzzSetup::WriteLoose(name, data + 1, size - 1);
    zadFuture<zadImage> result = AsyncLoadImage(zadStr(name));
    const zadImage image = result.Get();
    AsyncImage_WaitForLoads();
    if (image.GetDataLength() != 0 && (image.m_width <= 0 || image.m_height <= 0)) {
        __builtin_trap();
    }
    if (AsyncImage_PendingLoads() != 0) {
        __builtin_trap();
    }
    return 0;
}
