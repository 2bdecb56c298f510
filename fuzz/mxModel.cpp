// The MX model reader over arbitrary bytes: a damaged file is refused with a warning and leaves an
// empty model, never a read outside the file, an endless loop or a crash. A model that loads is
// read a second time into its groups, as a device restart does.
#include "game/model/corvathMX.h"
#include "levelTarget.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    fuzzLevel::Begin();
    zadRenderResourceRef<zadCorvathMXRenderResource> model(
        new zadCorvathMXRenderResource(zadStr("models/fuzz/fuzz.mx")));
    if (model->ReadFromMemory(data, size)) {
        model->OnRHIRelease();
        model->ReadFromMemory(data, size);
    }
    model.Reset();
    zadCorvathGame::DestroyLevel();
    return 0;
}
