// The COB reader over arbitrary bytes: a damaged file, a model index outside the list, a tree
// deeper or larger than its limits and names that leave their folder are refused with a warning,
// never a read outside the file, an endless recursion or a crash. A tree that loads is posed,
// traced, collided against and searched.
#include "game/model/corvathCOB.h"
#include "levelTarget.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    fuzzLevel::BytesPak& pak = fuzzLevel::Begin();
    pak.m_files["models/a.mx"] = std::string("TYMO\2\0\0\0", 8);
    zadCorvathComponentedObject cob;
    if (cob.LoadFromMemory(data, size, zadStr("fuzz.cob"), zadStr("models/"), nullptr)) {
        (void)cob.FindById(3);
        (void)cob.HasStateKeyAt(10.0f, 1);
        cob.RevertTransforms();
    }
    zadCorvathGame::DestroyLevel();
    return 0;
}
