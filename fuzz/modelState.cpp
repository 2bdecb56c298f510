// The saved states of MX models and componented objects over arbitrary bytes: the first byte picks
// the reader, the rest is the archive. A damaged, short or hostile state fails the load with a
// message, never a read outside the archive, an endless recursion or a crash.
#include "core/archive.h"
#include "game/model/corvathCOB.h"
#include "game/refCountLookup.h"
#include "levelTarget.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An archive needs at least its 8-byte header.
    if (size < 9 || size > (1 << 20)) {
        return 0;
    }
    fuzzLevel::BytesPak& pak = fuzzLevel::Begin();
    pak.m_files["models/part.mx"] = std::string("TYMO\2\0\0\0", 8);
    std::vector<uint8_t> bytes(data + 1, data + size);
    zadArchive archive(bytes.data(), int32(bytes.size()));
    if ((data[0] & 1) == 0) {
        zadRenderResourceRef<zadCorvathMXRenderResource> model(new zadCorvathMXRenderResource(zadStr("models/a.mx")));
        (void)model->LoadState(archive);
    } else {
        zadCorvathComponentedObject cob;
        if (cob.LoadState(archive)) {
            (void)cob.FindById(2);
            (void)cob.HasStateKeyAt(1.0f, 1);
        }
        zadRefCountLookupBase::DiscardAllPending();
    }
    zadCorvathGame::DestroyLevel();
    return 0;
}
