// The back-end registry and the RHI's start-up.
//
// Each back end is one adapter: a name ("opengl", "vulkan", "d3d11") and a factory that creates
// the back end's context, shader manager and state and points zadRHI::cCtx, zadRHI::cShaders and
// zadRHI::cState at them. The product's back ends are listed in one place, rhi/rhiBackends.cpp:
// a back end that is not in that list does not exist for the registry, and nothing in the list
// can be dropped by the linker, because the list itself names each factory.
//
// The registry keeps its adapters in 53 buckets of their names (h = h * 65599 + c over the
// signed bytes, bucket = h mod 53) and is walked bucket by bucket; with the three names the
// order is "opengl", "vulkan", "d3d11". zadRHI::Initialize tries the back end named by
// r_rhirenderfamily and then the others in that order, recreating the window before each
// fall-back. Tests build a registry from their own list and install it with zadRHI::SetRegistry.
#pragma once

#include "framework/kstring.h"
#include "framework/nonCopyable.h"
#include "framework/types.h"

// One registered back end.
class zadRHIAdapterBase : public zadNonCopyable {
public:
    virtual ~zadRHIAdapterBase() = default;
    // Creates and initialises the back end: factory, context Init, state Init, shader manager
    // Init. A zadException on the way is reported ("Failed to initialize %s - %s\n") and gives false.
    virtual bool Init() = 0;

    const char* GetName() const { return m_name.c_str(); }

    zadStr m_name;
    zadRHIAdapterBase* m_pNextInBucket = nullptr;
};

// Runs the adapter's steps after its factory has run (shared by every adapter).
bool RHI_InitAdapter(const char* name, void (*factory)(void*), void* factoryObject);

template <typename F>
class zadRHIAdapter final : public zadRHIAdapterBase {
public:
    zadRHIAdapter(const char* name, const F& factory) : m_factory(factory) { m_name = name; }

    bool Init() override
    {
        return RHI_InitAdapter(
            GetName(), [](void* object) { (*static_cast<F*>(object))(); }, &m_factory);
    }

private:
    F m_factory;
};

// One entry of a back-end list: the registry name and the back end's factory.
struct zadRHIBackendEntry {
    const char* name;
    void (*factory)();
};

class zadRHIRegistry : public zadNonCopyable {
public:
    static constexpr uint32 kBuckets = 53;

    zadRHIRegistry() = default;
    // A registry holding the adapters of the list, in its order of registration.
    zadRHIRegistry(const zadRHIBackendEntry* entries, int32 count);
    ~zadRHIRegistry();

    // Enters an adapter (the registry owns it from then on). A name already present is refused
    // and the adapter deleted.
    void Add(zadRHIAdapterBase* adapter);
    void Add(const char* name, void (*factory)());
    // The adapter of that name (exact, case-sensitive), or null.
    zadRHIAdapterBase* Find(const char* name) const;
    // The adapters in iteration order (bucket by bucket, newest first within a bucket).
    int32 Count() const;
    zadRHIAdapterBase* Get(int32 index) const;

    static uint32 NameBucket(const char* name);

private:
    zadRHIAdapterBase* m_buckets[kBuckets] = {};
};

// The product's back-end list (rhi/rhiBackends.cpp).
const zadRHIBackendEntry* RHI_GetBackendList(int32& count);

namespace zadRHI {
// The registry zadRHI::Initialize uses: the one built from the product's list on first use,
// unless a test has installed its own.
zadRHIRegistry& GetRegistry();
// Installs a registry (null: back to the product's).
void SetRegistry(zadRHIRegistry* registry);
} // namespace zadRHI
