#include "rhi/rhi.h"

#include "core/cvar.h"
#include "framework/assert.h"
#include "framework/exception.h"
#include "platform/platformApp.h"

#include <cstring>

ZAD_CVAR_DEFINE(r_rhirenderfamily, "r_rhirenderfamily", "d3d11", "Set which graphics driver API to use",
                CVF_STRING | CVF_ARCHIVE);

namespace {

// The objects the services point at when no back end is registered: every operation is the
// interface's harmless default, so the engine runs and draws nothing.
constinit zadRHIContext sNullContext;
constinit zadRHIState sNullState;
constinit zadRHIShaderManager sNullShaders;

// The back-end registry. Entries are kept in the order a 53-bucket table of their names would
// visit them (ascending bucket, the newest first within a bucket), which is the order the
// fall-back tries them in.
constexpr int32 kMaxBackends = 16;
constexpr uint32 kRegistryBuckets = 53;

struct zadRHIRegistry {
    zadRHIBackend entries[kMaxBackends];
    uint32 buckets[kMaxBackends];
    int32 count;
};

zadRHIRegistry& Registry()
{
    static zadRHIRegistry registry = {};
    return registry;
}

uint32 NameBucket(const char* name)
{
    uint32 h = 0;
    for (const char* p = name; *p; ++p) {
        h = h * 65599u + uint32(int32(static_cast<signed char>(*p)));
    }
    return h % kRegistryBuckets;
}

int32 FindBackend(const char* name)
{
    const zadRHIRegistry& registry = Registry();
    if (name == nullptr) {
        return -1;
    }
    for (int32 i = 0; i < registry.count; ++i) {
        if (std::strcmp(registry.entries[i].name, name) == 0) {
            return i;
        }
    }
    return -1;
}

// Runs one back end's creation; a zadException counts as a failure.
bool TryBackend(const zadRHIBackend& backend)
{
    bool created = false;
    try {
        created = backend.create != nullptr && backend.create();
    } catch (const zadException& e) {
        static const uint8 kRed[4] = {255, 0, 0, 255};
        zadPlatform::cApp->PrintColor(kRed, "Failed to initialize %s - %s\n", backend.name, e.GetMessage());
        return false;
    }
    if (!created) {
        return false;
    }
    ZAD_ASSERT(zadRHI::cCtx != nullptr);
    ZAD_ASSERT(zadRHI::cState != nullptr);
    ZAD_ASSERT(zadRHI::cShaders != nullptr);
    return true;
}

} // namespace

namespace zadRHI {

constinit zadRHIContext* cCtx = nullptr;
constinit zadRHIState* cState = nullptr;
constinit zadRHIShaderManager* cShaders = nullptr;

void RegisterBackend(const zadRHIBackend& backend)
{
    zadRHIRegistry& registry = Registry();
    if (backend.name == nullptr || FindBackend(backend.name) >= 0 || registry.count >= kMaxBackends) {
        return;
    }
    const uint32 bucket = NameBucket(backend.name);
    int32 at = 0;
    while (at < registry.count && registry.buckets[at] < bucket) {
        ++at;
    }
    for (int32 i = registry.count; i > at; --i) {
        registry.entries[i] = registry.entries[i - 1];
        registry.buckets[i] = registry.buckets[i - 1];
    }
    registry.entries[at] = backend;
    registry.buckets[at] = bucket;
    ++registry.count;
}

void ClearBackends()
{
    Registry().count = 0;
}

void Initialize()
{
    zadPlatform::cApp->Print("Initializing Rendering Hardware Interface\n");

    const zadRHIRegistry& registry = Registry();
    if (registry.count == 0) {
        // No device back end is built into this program: run without drawing anything.
        sNullContext.m_bInitialized = true;
        cCtx = &sNullContext;
        cState = &sNullState;
        cShaders = &sNullShaders;
        return;
    }

    const char* wanted = r_rhirenderfamily.GetString();
    const int32 found = FindBackend(wanted);

    // The fall-back list: every other back end in registry order.
    zadRHIBackend fallback[kMaxBackends];
    int32 fallbackCount = 0;
    for (int32 i = 0; i < registry.count; ++i) {
        if (i != found) {
            fallback[fallbackCount++] = registry.entries[i];
        }
    }

    zadRHIBackend current;
    if (found < 0) {
        if (fallbackCount == 0) {
            zadPlatform::cApp->Error("zadRHI::Initialize: No graphics drivers are available\n");
        }
        zadPlatform::cApp->Warning("zadRHI::Initialize: Unsupported graphics driver (%s)\n", wanted ? wanted : "");
        current = fallback[0];
    } else {
        current = registry.entries[found];
    }

    int32 next = 0;
    while (!TryBackend(current)) {
        if (next >= fallbackCount) {
            zadPlatform::cApp->Error("zadRHI::Initialize: Unable to initialize a suitable graphics driver\n");
        }
        current = fallback[next++];
        zadPlatform::cApp->Warning("zadRHI::Initialize: Falling back to %s...\n", current.name);
        r_rhirenderfamily.Set(current.name);
        zadPlatform::cApp->DestroyWindow();
        zadPlatform::cApp->InitVideo();
    }
}

bool IsContextUp()
{
    return cCtx != nullptr && cCtx->m_bInitialized;
}

} // namespace zadRHI
