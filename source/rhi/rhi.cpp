// The RHI's shared tables, the bases' behaviour, the back-end registry and the start-up with
// fall-back.
#include "rhi/rhi.h"
#include "rhi/rhiAdapter.h"
#include "rhi/rhiStateDefaults.h"

#include "core/cvar.h"
#include "framework/assert.h"
#include "framework/exception.h"
#include "platform/platformApp.h"

#include <cstring>

// Starts the rendering layer and holds what the back ends share: the pixel format table, list
// counting, cached-state defaults, statistics and shader lookup by name. The registry hashes
// back-end adapters by name and owns them. Initialize picks the adapter named by r_rhirenderfamily
// and runs its Init, which lands in RHI_InitAdapter: the factory must set cCtx, cState and
// cShaders, which are then initialised in that order. A failure returns false, and Initialize
// moves on to the next adapter with a new window.
ZAD_CVAR_DEFINE(r_rhirenderfamily, "r_rhirenderfamily", "d3d11", "Set which graphics driver API to use",
                CVF_STRING | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(r_rhimaxanisotropic, "r_rhimaxanisotropic", "0", "Sets quality level for anisotropic texture filtering",
                CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE_RANGE(r_maxocclusionunit, "r_maxocclusionunit", "0.01",
                      "Determines the threshold to re-issue an occlusion query", CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f);

namespace zadRHI {

constinit zadRHIContext* cCtx = nullptr;
constinit zadRHIState* cState = nullptr;
constinit zadRHIShaderManager* cShaders = nullptr;

// Rows are indexed by zadRHIPixelFormat, so their order must follow the enum. The two sizes can
// differ: RPF_R8, row 2, takes 4 bytes per pixel in a staging copy but 1 otherwise.
const zadRHIPixelFormatInfo g_pixelFormatInfo[RPF_COUNT] = {
    {"RGB8", 3, 3, false},    {"RGBA8", 4, 4, false}, {"R8", 4, 1, false},    {"RG8", 4, 2, false},
    {"RGBA16F", 8, 8, false}, {"R16F", 4, 2, false},  {"RG16F", 4, 4, false}, {"RGBA32F", 16, 16, false},
    {"R32F", 4, 4, false},    {"RG32F", 4, 8, false}, {"D16", 4, 4, true},    {"D32F", 4, 4, true},
    {"D248", 4, 4, true},     {"D32F8", 4, 5, true},
};

bool IsContextUp()
{
    // The pointer alone is not enough: after a failed start cCtx still points at the context, and
    // only the cleared flag tells.
    return cCtx != nullptr && cCtx->m_bInitialized;
}

} // namespace zadRHI

// ---- device objects -------------------------------------------------------------------------------

int32 RHI_CountResources(const zadRHIResourceList& list)
{
    int32 count = 0;
    // The list is a ring closed by its head, which is no object itself, so the walk ends on
    // returning there and an empty list counts 0.
    for (const zadRHIResourceList* node = list.Next(); node != &list; node = node->Next()) {
        ++count;
    }
    return count;
}

zadRHIUniformBuffer::zadRHIUniformBuffer(const char* structName, uint32 size, GetMemberFunc pGetMemberFunc)
    : m_szStructName(structName ? structName : ""), m_dwSize(size)
{
    ZAD_ASSERT(pGetMemberFunc);
    if (pGetMemberFunc) {
        pGetMemberFunc(m_members);
    }
}

zadRHITexture* zadRHIRenderTarget::GetColorAttachment(int32 index) const
{
    ZAD_ASSERT(index >= 0 && index < RHI_MAX_COLORATTACHMENTS);
    if (index < 0 || index >= RHI_MAX_COLORATTACHMENTS) {
        return nullptr;
    }
    return m_pColorAttachments[index].RefType();
}

zadRHIState::zadRHIState() = default;

zadRHIState::~zadRHIState() = default;

// Resets only the cached fields and makes no device call. m_depthFunc, m_polygonMode and the bound
// texture handles keep their values. The stencil reference and both stencil masks get values other
// than their member initialisers, such as a write mask of 0xFF instead of 0.
void RHI_ResetRenderState(zadRHIState& state)
{
    state.m_bBlend = false;
    state.m_blendSrcColor = RBF_SRC_ALPHA;
    state.m_blendDstColor = RBF_ONE_MINUS_SRC_ALPHA;
    state.m_blendSrcAlpha = RBF_ZERO;
    state.m_blendDstAlpha = RBF_ZERO;
    state.m_bDepthTest = false;
    state.m_clearDepth = 1.0f;
    state.m_depthMask = 1;
    state.m_bStencilTest = false;
    state.m_stencilWriteMask = 0xFF;
    state.m_stencilFuncA = RCF_ALWAYS;
    state.m_stencilFuncB = RCF_ALWAYS;
    state.m_stencilRef = -1;
    state.m_stencilMask = 0xFF;
    for (int32 i = 0; i < 3; ++i) {
        state.m_stencilOpA[i] = RSO_KEEP;
        state.m_stencilOpB[i] = RSO_KEEP;
    }
    state.m_currentUnit = -1;
    state.m_bCull = true;
    state.m_bScissorTest = false;
    state.m_bMultisample = false;
    state.m_colorMask = 1;
    state.m_cullFace = RCULL_BACK;
}

void zadRHIState::SetStatistic(const char* key, int64 value)
{
    // The value is narrowed to int to match %i, so a statistic has to fit in 32 bits.
    m_statistics.Set(key, zadStr::Format("%i", static_cast<int>(value)));
}

// Walks each list in full, so the cost grows with the number of live objects. Uniform buffers are
// counted by their device memory.
void zadRHIState::SetResourceStatistics()
{
    SetStatistic("Vertex Buffers", RHI_CountResources(m_vertexBuffers));
    SetStatistic("Index Buffers", RHI_CountResources(m_indexBuffers));
    SetStatistic("Uniform Buffers", RHI_CountResources(m_uniformBufferMemory));
    SetStatistic("Occlusion Queries", RHI_CountResources(m_occlusionQueries));
    SetStatistic("Timer Queries", RHI_CountResources(m_timerQueries));
    SetStatistic("Render Targets", RHI_CountResources(m_renderTargets));
}

void zadRHIState::BindRenderTargetAndClear(zadRHIRenderTarget* target, float r, float g, float b, float a,
                                           uint32 attachmentMask)
{
    // The bind comes first because Clear acts on the bound target.
    BindRenderTarget(target, attachmentMask);
    SetClearColor(r, g, b, a);
    // A null target passes 0, which names no buffer to clear.
    Clear(target != nullptr ? target->GetClearFlags() : 0);
}

zadRHIShaderManager::zadRHIShaderManager() = default;

// kBuckets is a power of two, so the mask equals a modulo. The signed char cast gives bytes above
// 127 the same hash whether or not plain char is signed. For "ab", h goes 97, then 97 * 65599 + 98
// = 6363201, and the low 11 bits give bucket 65. Null and empty names land in bucket 0.
uint32 zadRHIShaderManager::NameBucket(const char* name)
{
    uint32 h = 0;
    for (const char* p = name; p && *p; ++p) {
        h = h * 65599u + uint32(int32(static_cast<signed char>(*p)));
    }
    return h & (kBuckets - 1);
}

zadRHIShader* zadRHIShaderManager::LookUp(const char* name) const
{
    if (name == nullptr) {
        return nullptr;
    }
    const zadLinkList<zadResource>& head = m_buckets[NameBucket(name)];
    for (const zadLinkList<zadResource>* node = head.Next(); node != &head; node = node->Next()) {
        zadResource* resource = node->Owner();
        if (resource != nullptr && std::strcmp(resource->GetName(), name) == 0) {
            // The cast is unchecked, so only zadRHIShader objects may be linked into these
            // buckets.
            return static_cast<zadRHIShader*>(resource);
        }
    }
    return nullptr;
}

// ---- the registry -------------------------------------------------------------------------------------

namespace {

class zadRHIFunctionAdapter final : public zadRHIAdapterBase {
public:
    zadRHIFunctionAdapter(const char* name, void (*factory)()) : m_factory(factory) { m_name = name; }
    bool Init() override
    {
        // The factory pointer travels as a void* and the captureless lambda casts it back to its
        // exact type before the call.
        return RHI_InitAdapter(
            GetName(), [](void* object) { reinterpret_cast<void (*)()>(object)(); },
            reinterpret_cast<void*>(m_factory));
    }

private:
    void (*m_factory)();
};

zadRHIRegistry* sInstalledRegistry = nullptr;

} // namespace

// Returns true only when all three services exist and their Init calls came back. Only
// zadException counts as a back-end failure; any other exception passes through to the caller.
bool RHI_InitAdapter(const char* name, void (*factory)(void*), void* factoryObject)
{
    try {
        factory(factoryObject);
        ZAD_ASSERT(zadRHI::cCtx != nullptr);
        ZAD_ASSERT(zadRHI::cState != nullptr);
        ZAD_ASSERT(zadRHI::cShaders != nullptr);
        if (zadRHI::cCtx == nullptr || zadRHI::cState == nullptr || zadRHI::cShaders == nullptr) {
            return false;
        }
        zadRHI::cCtx->Init();
        zadRHI::cState->Init();
        zadRHI::cShaders->Init();
    } catch (const zadException& e) {
        static const uint8 kRed[4] = {255, 0, 0, 255};
        zadPlatform::cApp->PrintColor(kRed, "Failed to initialize %s - %s\n", name, e.GetMessage());
        // What the failed back end made is released before another is tried: its programs and
        // its hold on the device.
        if (zadRHI::cShaders != nullptr) {
            // Programs go before the context, since they depend on its device.
            zadRHI::cShaders->Shutdown();
        }
        if (zadRHI::cCtx != nullptr) {
            zadRHI::cCtx->Shutdown();
            // Makes IsContextUp report false while cCtx still points at the failed context.
            zadRHI::cCtx->m_bInitialized = false;
        }
        return false;
    }
    return true;
}

zadRHIRegistry::zadRHIRegistry(const zadRHIBackendEntry* entries, int32 count)
{
    for (int32 i = 0; entries != nullptr && i < count; ++i) {
        Add(entries[i].name, entries[i].factory);
    }
}

zadRHIRegistry::~zadRHIRegistry()
{
    for (uint32 b = 0; b < kBuckets; ++b) {
        while (zadRHIAdapterBase* adapter = m_buckets[b]) {
            // The head moves on before the delete, as the link lives inside the adapter.
            m_buckets[b] = adapter->m_pNextInBucket;
            delete adapter;
        }
    }
}

uint32 zadRHIRegistry::NameBucket(const char* name)
{
    uint32 h = 0;
    for (const char* p = name; p && *p; ++p) {
        h = h * 65599u + uint32(int32(static_cast<signed char>(*p)));
    }
    return h % kBuckets;
}

// Takes ownership in every case: an adapter with an empty or already registered name is deleted at
// once, so the first registration wins and the caller must not use the pointer afterwards.
void zadRHIRegistry::Add(zadRHIAdapterBase* adapter)
{
    if (adapter == nullptr) {
        return;
    }
    if (adapter->m_name.Length() == 0 || Find(adapter->GetName()) != nullptr) {
        delete adapter;
        return;
    }
    zadRHIAdapterBase*& head = m_buckets[NameBucket(adapter->GetName())];
    adapter->m_pNextInBucket = head;
    head = adapter;
}

void zadRHIRegistry::Add(const char* name, void (*factory)())
{
    if (name == nullptr || factory == nullptr) {
        return;
    }
    Add(new zadRHIFunctionAdapter(name, factory));
}

zadRHIAdapterBase* zadRHIRegistry::Find(const char* name) const
{
    if (name == nullptr) {
        return nullptr;
    }
    for (zadRHIAdapterBase* adapter = m_buckets[NameBucket(name)]; adapter; adapter = adapter->m_pNextInBucket) {
        if (std::strcmp(adapter->GetName(), name) == 0) {
            return adapter;
        }
    }
    return nullptr;
}

int32 zadRHIRegistry::Count() const
{
    int32 count = 0;
    for (uint32 b = 0; b < kBuckets; ++b) {
        for (zadRHIAdapterBase* adapter = m_buckets[b]; adapter; adapter = adapter->m_pNextInBucket) {
            ++count;
        }
    }
    return count;
}

// Order is by bucket, then newest first within a bucket, not order of registration. The index
// counts down over the adapters met, so Get(2) passes two and returns the third. A negative or too
// large index gives null.
zadRHIAdapterBase* zadRHIRegistry::Get(int32 index) const
{
    for (uint32 b = 0; b < kBuckets; ++b) {
        for (zadRHIAdapterBase* adapter = m_buckets[b]; adapter; adapter = adapter->m_pNextInBucket) {
            if (index-- == 0) {
                return adapter;
            }
        }
    }
    return nullptr;
}

namespace zadRHI {

zadRHIRegistry& GetRegistry()
{
    // An installed registry takes precedence; the built-in one is made once, on the first call
    // that finds none installed.
    if (sInstalledRegistry != nullptr) {
        return *sInstalledRegistry;
    }
    static zadRHIRegistry* product = [] {
        int32 count = 0;
        const zadRHIBackendEntry* entries = RHI_GetBackendList(count);
        return new zadRHIRegistry(entries, count);
    }();
    return *product;
}

// Only the pointer is kept, so the caller still owns the registry and must keep it alive while
// installed. Null brings back the built-in one.
void SetRegistry(zadRHIRegistry* registry)
{
    sInstalledRegistry = registry;
}

void Initialize()
{
    zadPlatform::cApp->Print("Initializing Rendering Hardware Interface\n");

    const zadRHIRegistry& registry = GetRegistry();
    const char* wanted = r_rhirenderfamily.GetString();
    zadRHIAdapterBase* found = registry.Find(wanted);

    // The fall-back list: every other adapter in registry order.
    zadArray<zadRHIAdapterBase*> fallback;
    // With adapters A, B, C and B wanted, the list is A, C and the tries run B, A, C. With an
    // unknown name it is A, B, C and the tries run A, A, B, C.
    for (int32 i = 0, n = registry.Count(); i < n; ++i) {
        zadRHIAdapterBase* adapter = registry.Get(i);
        if (adapter != found) {
            fallback.Push(adapter);
        }
    }

    zadRHIAdapterBase* current = found;
    if (current == nullptr) {
        if (fallback.Length() == 0) {
            // Error must not return here, because fallback[0] below needs a non-empty list.
            zadPlatform::cApp->Error("zadRHI::Initialize: No graphics drivers are available\n");
        }
        zadPlatform::cApp->Warning("zadRHI::Initialize: Unsupported graphics driver (%s)\n", wanted ? wanted : "");
        // The first entry stays in the list: it is tried once more with a new window.
        current = fallback[0];
    }

    uint32 next = 0;
    // Each pass takes the next fallback, so the loop ends with the first adapter that starts or
    // with the error once the list is used up.
    while (!current->Init()) {
        if (next >= fallback.Length()) {
            zadPlatform::cApp->Error("zadRHI::Initialize: Unable to initialize a suitable graphics driver\n");
        }
        current = fallback[next++];
        zadPlatform::cApp->Warning("zadRHI::Initialize: Falling back to %s...\n", current->GetName());
        // The variable follows the adapter being tried, so after a successful start it names the
        // back end in use, not the one first asked for.
        r_rhirenderfamily.Set(current->GetName());
        zadPlatform::cApp->DestroyWindow();
        zadPlatform::cApp->InitVideo();
    }
}

} // namespace zadRHI
