// Occlusion and timer queries of the Vulkan back end.
//
// Queries borrow indices of large shared query pools. Each query object keeps a ring of three
// indices (a timer query two rings: begin and end timestamps), so that a result can be read a
// frame later while the next frame uses another index. An index is reset before every use, in the
// frame's own command buffer and outside a render pass: the next index of a ring is reset when the
// frame begins; one that is needed before that (a new query, or two uses within one frame's
// reach) is reset at once, the open pass ended and resumed around it. Nothing else is submitted or
// waited for. Results are 64-bit; a wait for one submits the recording that holds it first and
// gives up after 0.5 s. Timestamps are converted with the device's timestamp period.
// An occlusion query is kept to the render passes it counts in: when its pass ends, the query goes
// on in parts of its own (see zadRHIOcclusionQueryVK).
#include "framework/array.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "platform/timer.h"
#include "rhi/vulkan/rhiStateVK.h"

#include <cstring>

namespace {

constexpr uint32 kOcclusionPoolSize = 4096;
constexpr uint32 kTimestampPoolSize = 1024;
constexpr uint32 kRingSize = 3;
constexpr uint64 kNoResult = ~uint64(0);

struct zadVKQueryPool {
    VkQueryPool pool = VK_NULL_HANDLE;
    VkQueryType type = VK_QUERY_TYPE_OCCLUSION;
    uint32 size = 0;
    zadArray<uint32> freeIndices;
};

// One borrowed index: its pool and whether it was used since its last reset.
// Pools go with the device; slots of an earlier device are left alone.
uint32 sGeneration = 1;

struct zadVKQuerySlot {
    zadVKQueryPool* pool = nullptr;
    uint32 generation = 0;
    uint32 index = 0;
    bool dirty = true;    // used, or never reset: needs a reset before its next use
    bool begun = false;   // holds a use whose result may be read
    bool fetched = false; // the result below is the use's result
    uint64 result = 0;
    zadVKCommandBuffer* commandBuffer = nullptr; // the recording that holds the use
    uint64 resetCount = 0;
};

class zadVKQueryPoolManager {
public:
    ~zadVKQueryPoolManager() { Destroy(); }

    bool Allocate(VkQueryType type, zadVKQuerySlot& slot)
    {
        zadArray<zadVKQueryPool*>& pools = type == VK_QUERY_TYPE_OCCLUSION ? m_occlusion : m_timestamps;
        zadVKQueryPool* pool = nullptr;
        for (uint32 i = 0; i < pools.Length() && pool == nullptr; ++i) {
            pool = pools[i]->freeIndices.Length() > 0 ? pools[i] : nullptr;
        }
        zadVKDevice* device = RHIVK_GetDevice();
        if (pool == nullptr && device != nullptr) {
            pool = new zadVKQueryPool;
            pool->type = type;
            pool->size = type == VK_QUERY_TYPE_OCCLUSION ? kOcclusionPoolSize : kTimestampPoolSize;
            VkQueryPoolCreateInfo info = {};
            info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
            info.queryType = type;
            info.queryCount = pool->size;
            VK_CHECK(vkCreateQueryPool(device->Handle(), &info, nullptr, &pool->pool));
            for (uint32 i = pool->size; i > 0; --i) {
                pool->freeIndices.Push(i - 1);
            }
            pools.Push(pool);
        }
        if (pool == nullptr) {
            return false;
        }
        slot = zadVKQuerySlot();
        slot.pool = pool;
        slot.generation = sGeneration;
        slot.index = pool->freeIndices.Last();
        pool->freeIndices.Pop();
        return true;
    }

    void Free(zadVKQuerySlot& slot)
    {
        if (slot.pool != nullptr && slot.generation == sGeneration) {
            ForgetPending(&slot);
            slot.pool->freeIndices.Push(slot.index);
            slot.pool = nullptr;
        }
    }

    // Resets the slot before the frame's first use of it: recorded when the next frame begins.
    void ResetAtFrameStart(zadVKQuerySlot* slot)
    {
        if (slot->pool != nullptr && slot->dirty && !m_pending.Contains(slot)) {
            m_pending.Push(slot);
        }
    }

    void ForgetPending(zadVKQuerySlot* slot) { m_pending.Remove(slot); }

    // Records the waiting resets (the command buffer is outside a render pass).
    void RecordPendingResets(VkCommandBuffer commandBuffer)
    {
        for (uint32 i = 0; i < m_pending.Length(); ++i) {
            zadVKQuerySlot* slot = m_pending[i];
            vkCmdResetQueryPool(commandBuffer, slot->pool->pool, slot->index, 1);
            slot->dirty = false;
            slot->begun = false;
            slot->fetched = false;
        }
        m_pending.Clear();
    }

    void Destroy()
    {
        zadVKDevice* device = RHIVK_GetDevice();
        for (zadArray<zadVKQueryPool*>* pools : {&m_occlusion, &m_timestamps}) {
            for (uint32 i = 0; i < pools->Length(); ++i) {
                if (device != nullptr) {
                    vkDestroyQueryPool(device->Handle(), (*pools)[i]->pool, nullptr);
                }
                delete (*pools)[i];
            }
            pools->Clear();
        }
        m_pending.Clear();
        ++sGeneration;
    }

private:
    zadArray<zadVKQueryPool*> m_occlusion;
    zadArray<zadVKQueryPool*> m_timestamps;
    zadArray<zadVKQuerySlot*> m_pending;
};

zadVKQueryPoolManager* sQueries = nullptr;

zadVKQueryPoolManager* Queries()
{
    if (sQueries == nullptr) {
        sQueries = new zadVKQueryPoolManager;
    }
    return sQueries;
}

// Makes the slot ready for a use now: reset at once when it was not reset since its last use.
void PrepareSlot(zadVKQuerySlot& slot, zadRHIStateVK& state)
{
    zadVKCommandBuffer* commandBuffer = state.FrameCommandBuffer();
    if (slot.dirty) {
        Queries()->ForgetPending(&slot);
        const bool inPass = commandBuffer->InRenderPass();
        if (inPass) {
            state.EndRenderPass();
        }
        vkCmdResetQueryPool(commandBuffer->Handle(), slot.pool->pool, slot.index, 1);
        if (inPass) {
            state.ResumeRenderPass();
        }
    }
    slot.dirty = true;
    slot.begun = true;
    slot.fetched = false;
    slot.commandBuffer = state.FrameCommandBuffer();
    slot.resetCount = slot.commandBuffer->ResetCount();
}

// The slot's result: true with out set when it arrived (all ones when the slot holds no use).
bool FetchResult(zadVKQuerySlot& slot, uint64& out, bool wait)
{
    out = kNoResult;
    if (slot.pool == nullptr || !slot.begun) {
        return true;
    }
    if (slot.fetched) {
        out = slot.result;
        return true;
    }
    zadRHIStateVK* state = RHIVK_GetState();
    zadVKDevice* device = RHIVK_GetDevice();
    if (state == nullptr || device == nullptr) {
        return false;
    }
    const bool recording = slot.commandBuffer == state->FrameCommandBuffer() &&
                           slot.resetCount == slot.commandBuffer->ResetCount() && slot.commandBuffer->IsStarted();
    if (recording) {
        if (!wait) {
            return false;
        }
        // The use is still being recorded: it goes to the GPU now.
        state->Flush();
    }
    const double start = zadPlatform::cTimer ? zadPlatform::cTimer->GetSeconds() : 0.0;
    for (;;) {
        uint64 value = 0;
        const VkResult result = vkGetQueryPoolResults(device->Handle(), slot.pool->pool, slot.index, 1, sizeof(value),
                                                      &value, sizeof(value), VK_QUERY_RESULT_64_BIT);
        if (result == VK_SUCCESS) {
            slot.result = value;
            slot.fetched = true;
            out = value;
            return true;
        }
        if (result != VK_NOT_READY) {
            VK_ReportError("zadVKQueryPool::GetResult", result);
            return false;
        }
        const double now = zadPlatform::cTimer ? zadPlatform::cTimer->GetSeconds() : start + 1.0;
        if (!wait || now - start > 0.5) {
            return false;
        }
    }
}

// A ring of three slots.
struct zadVKQueryRing {
    zadVKQuerySlot slots[kRingSize];
    uint32 current = 0;
    bool used = false;

    bool Allocate(VkQueryType type)
    {
        for (zadVKQuerySlot& slot : slots) {
            if (!Queries()->Allocate(type, slot)) {
                return false;
            }
        }
        return true;
    }
    void Free()
    {
        for (zadVKQuerySlot& slot : slots) {
            if (sQueries != nullptr) {
                sQueries->Free(slot);
            }
        }
    }
    // Whether the slots belong to the device in use.
    bool IsCurrent() const { return slots[0].pool != nullptr && slots[0].generation == sGeneration; }
    // Moves to the next slot and makes it ready; the one after it is reset when a frame begins.
    zadVKQuerySlot& Advance(zadRHIStateVK& state)
    {
        current = used ? (current + 1) % kRingSize : 0;
        used = true;
        zadVKQuerySlot& slot = slots[current];
        PrepareSlot(slot, state);
        Queries()->ResetAtFrameStart(&slots[(current + 1) % kRingSize]);
        return slot;
    }
    zadVKQuerySlot& Current() { return slots[current]; }
};

class zadRHIOcclusionQueryVK;

// The occlusion queries between their BeginQuery and EndQuery.
zadArray<zadRHIOcclusionQueryVK*> sOpenOcclusionQueriesVK;

// An occlusion query counts what is drawn between BeginQuery and EndQuery; a query index may only
// be open within one render pass. When the pass the query is open in ends (a texture changing
// layout, a reset, a flush), the index is ended inside it and the query goes on in a part of its
// own (an index reset after the pass ended) from the next pass of the recording on. The result is
// the sum of the ring slot's count and its parts'.
class zadRHIOcclusionQueryVK final : public zadRHIOcclusionQuery {
public:
    explicit zadRHIOcclusionQueryVK(zadRHIResourceList& list) : zadRHIOcclusionQuery(list)
    {
        m_bReady = m_ring.Allocate(VK_QUERY_TYPE_OCCLUSION);
    }
    ~zadRHIOcclusionQueryVK() override
    {
        sOpenOcclusionQueriesVK.Remove(this);
        DropWaitingPart();
        for (uint32 i = 0; i < kRingSize; ++i) {
            FreeParts(i);
        }
        m_ring.Free();
    }

    void BeginQuery() override
    {
        zadRHIStateVK* state = RHIVK_GetState();
        if (!m_bReady || !m_ring.IsCurrent() || state == nullptr || state->FrameCommandBuffer() == nullptr) {
            return;
        }
        if (m_bActive) {
            return;
        }
        if (m_ring.used && state->GetFrameCounter() == m_qwLastBeginFrame) {
            zadPlatform::cApp->Warning("zadRHIOcclusionQueryVK::BeginQuery: Attempted to begin the same query on the "
                                       "same frame\n");
            return;
        }
        zadVKQuerySlot& slot = m_ring.Advance(*state);
        FreeParts(m_ring.current);
        if (!state->FrameCommandBuffer()->InRenderPass()) {
            state->ResumeRenderPass();
        }
        if (!state->FrameCommandBuffer()->InRenderPass()) {
            // No pass to count in: the use reads as no result.
            slot.begun = false;
            return;
        }
        vkCmdBeginQuery(state->FrameCommandBuffer()->Handle(), slot.pool->pool, slot.index, 0);
        m_pOpenSlot = &slot;
        m_pCommandBuffer = state->FrameCommandBuffer();
        m_bActive = true;
        m_qwLastBeginFrame = state->GetFrameCounter();
        sOpenOcclusionQueriesVK.Push(this);
    }

    void EndQuery() override
    {
        if (!m_bActive) {
            return;
        }
        m_bActive = false;
        sOpenOcclusionQueriesVK.Remove(this);
        DropWaitingPart();
        if (m_pOpenSlot != nullptr) {
            vkCmdEndQuery(m_pCommandBuffer->Handle(), m_pOpenSlot->pool->pool, m_pOpenSlot->index);
            m_pOpenSlot = nullptr;
        }
    }

    bool CheckOccluded(uint64 threshold, bool wait) override
    {
        uint64 samples = kNoResult;
        if (m_ring.used && !m_bActive && m_ring.IsCurrent()) {
            FetchResult(m_ring.Current(), samples, wait);
            const zadArray<zadVKQuerySlot*>& parts = m_aParts[m_ring.current];
            for (uint32 i = 0; i < parts.Length() && samples != kNoResult; ++i) {
                uint64 part = kNoResult;
                if (!FetchResult(*parts[i], part, wait) || part == kNoResult) {
                    samples = kNoResult;
                } else {
                    samples += part;
                }
            }
        }
        m_lastSampleCount = samples;
        m_bOccluded = samples <= threshold;
        const double pixels = double(zadPlatform::cApp->m_width) * double(zadPlatform::cApp->m_height);
        m_visibleFraction =
            samples == 0 || samples == kNoResult || pixels <= 0.0 ? 0.0f : float(double(samples) / pixels);
        return m_bOccluded;
    }

    bool IsSupported() override { return true; }

    void Reset() override { EndQuery(); }

    // The pass the query is open in ends: its index is ended inside it.
    void BeforePassEnd(zadVKCommandBuffer* commandBuffer)
    {
        if (m_pOpenSlot != nullptr && commandBuffer == m_pCommandBuffer) {
            vkCmdEndQuery(commandBuffer->Handle(), m_pOpenSlot->pool->pool, m_pOpenSlot->index);
            m_pOpenSlot = nullptr;
        }
    }

    // Outside the pass: the part the query goes on in is reset.
    void AfterPassEnd(zadVKCommandBuffer* commandBuffer)
    {
        if (m_pOpenSlot != nullptr || m_pWaitingPart != nullptr) {
            return;
        }
        zadVKQuerySlot* part = new zadVKQuerySlot;
        if (!Queries()->Allocate(VK_QUERY_TYPE_OCCLUSION, *part)) {
            delete part;
            return;
        }
        vkCmdResetQueryPool(commandBuffer->Handle(), part->pool->pool, part->index, 1);
        part->dirty = false;
        m_pWaitingPart = part;
    }

    // A pass begins: the query goes on in its reset part.
    void AfterPassBegin(zadVKCommandBuffer* commandBuffer)
    {
        if (m_pOpenSlot != nullptr || m_pWaitingPart == nullptr) {
            return;
        }
        zadVKQuerySlot* part = m_pWaitingPart;
        m_pWaitingPart = nullptr;
        vkCmdBeginQuery(commandBuffer->Handle(), part->pool->pool, part->index, 0);
        part->dirty = true;
        part->begun = true;
        part->fetched = false;
        part->commandBuffer = commandBuffer;
        part->resetCount = commandBuffer->ResetCount();
        m_aParts[m_ring.current].Push(part);
        m_pOpenSlot = part;
        m_pCommandBuffer = commandBuffer;
    }

    // The device goes with its pools: an open query is left with nothing recorded.
    void Abandon()
    {
        delete m_pWaitingPart;
        m_pWaitingPart = nullptr;
        m_pOpenSlot = nullptr;
        m_pCommandBuffer = nullptr;
        m_bActive = false;
    }

private:
    void FreeParts(uint32 ring)
    {
        zadArray<zadVKQuerySlot*>& parts = m_aParts[ring];
        for (uint32 i = 0; i < parts.Length(); ++i) {
            if (sQueries != nullptr) {
                sQueries->Free(*parts[i]);
            }
            delete parts[i];
        }
        parts.Clear();
    }

    void DropWaitingPart()
    {
        if (m_pWaitingPart != nullptr) {
            if (sQueries != nullptr) {
                sQueries->Free(*m_pWaitingPart);
            }
            delete m_pWaitingPart;
            m_pWaitingPart = nullptr;
        }
    }

    zadVKQueryRing m_ring;
    // The parts each ring slot's use went on in, in order.
    zadArray<zadVKQuerySlot*> m_aParts[kRingSize];
    // The index open in the current pass, and the reset part waiting for the next pass.
    zadVKQuerySlot* m_pOpenSlot = nullptr;
    zadVKQuerySlot* m_pWaitingPart = nullptr;
    zadVKCommandBuffer* m_pCommandBuffer = nullptr;
    uint64 m_qwLastBeginFrame = 0;
    bool m_bActive = false;
    bool m_bReady = false;
};

class zadRHITimerQueryVK final : public zadRHITimerQuery {
public:
    explicit zadRHITimerQueryVK(zadRHIResourceList& list) : zadRHITimerQuery(list)
    {
        m_bReady = m_begin.Allocate(VK_QUERY_TYPE_TIMESTAMP) && m_end.Allocate(VK_QUERY_TYPE_TIMESTAMP);
    }
    ~zadRHITimerQueryVK() override
    {
        m_begin.Free();
        m_end.Free();
    }

    void BeginQuery() override { Write(m_begin, m_qwLastBeginFrame, "BeginQuery"); }
    void EndQuery() override { Write(m_end, m_qwLastEndFrame, "EndQuery"); }

    double GetElapsedTime() override
    {
        m_bPending = true;
        uint64 begin = 0, end = 0;
        if (!m_begin.used || !m_end.used || !m_begin.IsCurrent() || !FetchResult(m_begin.Current(), begin, false) ||
            !FetchResult(m_end.Current(), end, false) || begin == kNoResult || end == kNoResult) {
            return m_dElapsed;
        }
        m_bPending = false;
        zadVKDevice* device = RHIVK_GetDevice();
        const uint32 validBits = ValidBits();
        const uint64 mask = validBits >= 64 ? ~uint64(0) : ((uint64(1) << validBits) - 1);
        begin &= mask;
        end &= mask;
        if (end > begin && device != nullptr) {
            const double period = double(device->Properties().limits.timestampPeriod);
            m_dElapsed = double(end - begin) * period / 1000000.0;
        }
        return m_dElapsed;
    }

    bool IsResultPending() override { return m_bPending; }

private:
    static uint32 ValidBits()
    {
        zadVKDevice* device = RHIVK_GetDevice();
        if (device == nullptr) {
            return 64;
        }
        uint32 count = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(device->PhysicalHandle(), &count, nullptr);
        zadArray<VkQueueFamilyProperties> families;
        families.Resize(count ? count : 1);
        for (uint32 i = 0; i < count; ++i) {
            families.Push(VkQueueFamilyProperties{});
        }
        vkGetPhysicalDeviceQueueFamilyProperties(device->PhysicalHandle(), &count, families.Data());
        const uint32 family = device->GraphicsQueue() ? device->GraphicsQueue()->Family() : 0;
        const uint32 bits = family < count ? families[family].timestampValidBits : 64;
        return bits == 0 ? 64 : bits;
    }

    void Write(zadVKQueryRing& ring, uint64& lastFrame, const char* what)
    {
        zadRHIStateVK* state = RHIVK_GetState();
        if (!m_bReady || !ring.IsCurrent() || state == nullptr || state->FrameCommandBuffer() == nullptr) {
            return;
        }
        if (ring.used && state->GetFrameCounter() == lastFrame) {
            zadPlatform::cApp->Warning("zadRHITimerQueryVK::%s: Attempted to begin the same query on the same frame\n",
                                       what);
            return;
        }
        zadVKQuerySlot& slot = ring.Advance(*state);
        vkCmdWriteTimestamp(state->FrameCommandBuffer()->Handle(), VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                            slot.pool->pool, slot.index);
        lastFrame = state->GetFrameCounter();
    }

    zadVKQueryRing m_begin;
    zadVKQueryRing m_end;
    uint64 m_qwLastBeginFrame = 0;
    uint64 m_qwLastEndFrame = 0;
    double m_dElapsed = 0.0;
    bool m_bPending = false;
    bool m_bReady = false;
};

} // namespace

zadRHIOcclusionQuery* zadRHIStateVK::CreateOcclusionQuery()
{
    return m_pDevice ? new zadRHIOcclusionQueryVK(m_occlusionQueries) : nullptr;
}

zadRHITimerQuery* zadRHIStateVK::CreateTimerQuery()
{
    return m_pDevice ? new zadRHITimerQueryVK(m_timerQueries) : nullptr;
}

void RHIVK_QueriesBeforePassEnd(zadVKCommandBuffer* commandBuffer)
{
    for (uint32 i = 0; i < sOpenOcclusionQueriesVK.Length(); ++i) {
        sOpenOcclusionQueriesVK[i]->BeforePassEnd(commandBuffer);
    }
}

void RHIVK_QueriesAfterPassEnd(zadVKCommandBuffer* commandBuffer)
{
    for (uint32 i = 0; i < sOpenOcclusionQueriesVK.Length(); ++i) {
        sOpenOcclusionQueriesVK[i]->AfterPassEnd(commandBuffer);
    }
}

void RHIVK_QueriesAfterPassBegin(zadVKCommandBuffer* commandBuffer)
{
    for (uint32 i = 0; i < sOpenOcclusionQueriesVK.Length(); ++i) {
        sOpenOcclusionQueriesVK[i]->AfterPassBegin(commandBuffer);
    }
}

void RHIVK_ResetPendingQueries(VkCommandBuffer commandBuffer)
{
    if (sQueries != nullptr) {
        sQueries->RecordPendingResets(commandBuffer);
    }
}

void RHIVK_DestroyQueryPools()
{
    for (uint32 i = 0; i < sOpenOcclusionQueriesVK.Length(); ++i) {
        sOpenOcclusionQueriesVK[i]->Abandon();
    }
    sOpenOcclusionQueriesVK.Clear();
    delete sQueries;
    sQueries = nullptr;
}
