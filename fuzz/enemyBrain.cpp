// Fuzz target: an enemy brain's saved record, as an enemy's load reads it (WriteObject's class name
// and type id, then the base block and the family's own block) from a save game that came from
// another player. No level is loaded, so saved nodes stay pending and a saved home group must be
// -1. A damaged record must fail the read and leave no brain or pending node slot behind; any
// crash, overrun or leak is a finding.
#include "core/archive.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/level/corvathLevel.h"
#include "platform/platformApp.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

class EnemyBrainQuietApp : public zadPlatformApp {
public:
    void LogOutput(const char* text) override {}
};

EnemyBrainQuietApp sEnemyBrainQuiet;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zadPlatform::cApp = &sEnemyBrainQuiet;
    AIBrain_LinkClasses();
    if (size > (1u << 20)) {
        return 0;
    }
    // A block of exactly the input's size, so a read past it is the sanitizer's to catch.
    const std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    if (size != 0) {
        std::memcpy(bytes.get(), data, size);
    }
    zadArchive in(bytes.get(), int32(size));
    zadCorvathAIBrain* brain = nullptr;
    in.ReadObject(brain);
    if (brain != nullptr) {
        // Read back: the brain may keep its mode name (its owner's load would enter it).
        (void)brain->m_loadedMode.Length();
        delete brain;
    }
    if (Archive_PendingPathNodeCount() != 0) {
        std::abort();
    }
    return 0;
}
