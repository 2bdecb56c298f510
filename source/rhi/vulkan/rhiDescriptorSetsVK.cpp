// Descriptor layouts, pools and sets of the Vulkan back end (see rhiDescriptorSetsVK.h).
#include "rhi/vulkan/rhiDescriptorSetsVK.h"

#include "core/stats.h"
#include "framework/assert.h"
#include "rhi/vulkan/rhiShadersVK.h"
#include "rhi/vulkan/rhiStateVK.h"
#include "rhi/vulkan/rhiVK.h"

#include <cstring>

namespace {

// Supplies a draw with descriptor sets that the GPU is no longer reading. A layout is built from a
// program's shader stages, with vertex resources in set 0 and the other stages' in set 1. The
// manager assigns whole pools to a command buffer and takes them back when its reset count has
// moved on, so sets are reused in bulk and not freed singly. UpdateAndBind then writes the current
// textures and uniform blocks into the set and binds it. Layouts serve as lookup keys in the
// pools, so a dying layout must be forgotten there.
zadVKDescriptorPoolManager* sPools = nullptr;

// A cap on sets, while the sizes below cap descriptors of each type; whichever runs out first
// fills the pool. With 2 uniform buffers and 4 combined samplers per program, both types are used
// up after 1024 draws (2048 / 2 and 4096 / 4), long before 16384 sets.
constexpr uint32 kMaxSetsPerPool = 16384;
const VkDescriptorPoolSize kPoolSizes[] = {
    {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2048},
    {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 2048},
    {VK_DESCRIPTOR_TYPE_SAMPLER, 1024},
    {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4096},
    {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 512},
    {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, 512},
    {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 512},
    {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 512},
};

} // namespace

// Maps a shader kind to its Vulkan stage bit. An unknown kind asserts and otherwise yields a mask
// with the low 31 bits set.
VkShaderStageFlags RHIVK_ShaderStageFlags(int32 kind)
{
    switch (kind) {
    case RSS_VERTEX:
        return VK_SHADER_STAGE_VERTEX_BIT;
    case RSS_FRAGMENT:
        return VK_SHADER_STAGE_FRAGMENT_BIT;
    case RSS_GEOMETRY:
        return VK_SHADER_STAGE_GEOMETRY_BIT;
    case RSS_COMPUTE:
        return VK_SHADER_STAGE_COMPUTE_BIT;
    default:
        ZAD_ASSERT(0);
        return VkShaderStageFlags(0x7FFFFFFF);
    }
}

// Makes the manager on first use. Without a device it returns null, so callers must check, and a
// later call tries again.
zadVKDescriptorPoolManager* RHIVK_GetDescriptorPools()
{
    if (sPools == nullptr && RHIVK_GetDevice() != nullptr) {
        sPools = new zadVKDescriptorPoolManager(RHIVK_GetDevice());
    }
    return sPools;
}

// Must run while the device still exists and is idle, since the pools are destroyed through its
// handle. A later RHIVK_GetDescriptorPools makes a new manager.
void RHIVK_DestroyDescriptorPools()
{
    delete sPools;
    sPools = nullptr;
}

// ---- layouts ---------------------------------------------------------------------------------------------

zadVKDescriptorLayout::zadVKDescriptorLayout(zadVKDevice* device) : m_pDevice(device)
{
    RHIVK_GetDescriptorLayoutsStat()->Add(1);
}

zadVKDescriptorLayout::~zadVKDescriptorLayout()
{
    RHIVK_GetDescriptorLayoutsStat()->Add(-1);
    // The pools find their sets by the layout's address. If the entries stayed, a new layout
    // allocated at the same address would be handed sets made for this one.
    if (sPools) {
        sPools->Forget(this);
    }
    for (uint32 i = 0; i < m_dwSetCount; ++i) {
        if (m_aSetLayouts[i] != VK_NULL_HANDLE && m_pDevice) {
            vkDestroyDescriptorSetLayout(m_pDevice->Handle(), m_aSetLayouts[i], nullptr);
        }
    }
}

// Appends one stage's bindings and counts them by type. Call it for each stage before Create,
// which turns the collected bindings into Vulkan layouts. Binding numbers must be unique within a
// set.
void zadVKDescriptorLayout::AddStage(const zadVKShaderStage& stage)
{
    const uint32 set = stage.m_iStageKind == RSS_VERTEX ? 0u : 1u;
    const zadArray<zadVKReflectBinding>& bindings = stage.m_cReflection.Bindings();
    for (uint32 i = 0; i < bindings.Length(); ++i) {
        // The stage record was checked: every binding lies in the stage's own set.
        ZAD_ASSERT(bindings[i].set == set);
        VkDescriptorSetLayoutBinding b = {};
        b.binding = bindings[i].binding;
        b.descriptorType = bindings[i].type;
        b.descriptorCount = 1;
        b.stageFlags = RHIVK_ShaderStageFlags(stage.m_iStageKind);
        for (uint32 k = 0; k < m_aBindings[set].Length(); ++k) {
            ZAD_ASSERT_MSG(m_aBindings[set][k].binding != b.binding, "nDescSetLayout[i].binding != dwBindIndex");
        }
        // The core descriptor types are numbered 0 to 10; extension types have far larger values
        // and would index past the counters.
        if (uint32(b.descriptorType) < 11) {
            ++m_nNumLayouts[b.descriptorType];
        }
        m_aBindings[set].Push(b);
        // A program with resources only in the fragment stage ends with a count of 2: set 0
        // without bindings, set 1 with them.
        if (m_dwSetCount < set + 1) {
            // An empty set 0 keeps the fragment stage's resources at set 1.
            m_dwSetCount = set + 1;
        }
    }
}

void zadVKDescriptorLayout::Create()
{
    const VkPhysicalDeviceLimits& limits = m_pDevice->Properties().limits;
    // These limits apply to all sets of a pipeline layout together, so the counters run over both
    // stages and not per set.
    ZAD_ASSERT(m_nNumLayouts[VK_DESCRIPTOR_TYPE_SAMPLER] + m_nNumLayouts[VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER] <
               limits.maxDescriptorSetSamplers);
    ZAD_ASSERT(m_nNumLayouts[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER] +
                   m_nNumLayouts[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC] <
               limits.maxDescriptorSetUniformBuffers);
    for (uint32 i = 0; i < m_dwSetCount; ++i) {
        VkDescriptorSetLayoutCreateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        info.bindingCount = m_aBindings[i].Length();
        info.pBindings = RHIVK_Data(m_aBindings[i]);
        VK_CHECK(vkCreateDescriptorSetLayout(m_pDevice->Handle(), &info, nullptr, &m_aSetLayouts[i]));
    }
}

// ---- pools ---------------------------------------------------------------------------------------------------

zadVKDescriptorPool::zadVKDescriptorPool(zadVKDevice* device) : m_pDevice(device)
{
    VkDescriptorPoolCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.maxSets = kMaxSetsPerPool;
    info.poolSizeCount = uint32(sizeof(kPoolSizes) / sizeof(kPoolSizes[0]));
    info.pPoolSizes = kPoolSizes;
    VK_CHECK(vkCreateDescriptorPool(device->Handle(), &info, nullptr, &m_cPool));
    RHIVK_GetDescriptorPoolsStat()->Add(1);
}

// Deletes the records only; the set handles themselves disappear with the Vulkan pool.
zadVKDescriptorPool::~zadVKDescriptorPool()
{
    for (uint32 i = 0; i < m_aEntries.Length(); ++i) {
        for (uint32 k = 0; k < m_aEntries[i]->sets.Length(); ++k) {
            delete m_aEntries[i]->sets[k];
            RHIVK_GetDescriptorSetsStat()->Add(-1);
        }
        delete m_aEntries[i];
    }
    m_sets.Clear();
    if (m_cPool != VK_NULL_HANDLE) {
        // Pools go only when the device is idle (shutdown).
        vkDestroyDescriptorPool(m_pDevice->Handle(), m_cPool, nullptr);
    }
    RHIVK_GetDescriptorPoolsStat()->Add(-1);
}

// Makes every set available again by rewinding the counters. Nothing is returned to Vulkan, and
// the old contents stay until UpdateAndBind overwrites them, so the GPU must be finished with the
// pool.
void zadVKDescriptorPool::Recycle()
{
    for (uint32 i = 0; i < m_aEntries.Length(); ++i) {
        m_aEntries[i]->next = 0;
    }
}

void zadVKDescriptorPool::Forget(const zadVKDescriptorLayout* layout)
{
    auto* node = m_sets.Find(layout);
    if (node == nullptr) {
        return;
    }
    Entry* entry = node->value;
    // The handles stay allocated in the pool (sets cannot be freed one by one); the records go.
    for (uint32 k = 0; k < entry->sets.Length(); ++k) {
        delete entry->sets[k];
        RHIVK_GetDescriptorSetsStat()->Add(-1);
    }
    // The entry sits in both the array and the map, and has to leave both.
    m_aEntries.Remove(entry);
    delete entry;
    m_sets.Remove(layout);
}

// Hands out the next unused set for this layout, or allocates one when all are taken. With 3 sets
// and next at 0, three calls reuse them and the fourth allocates, leaving 4 sets and next at 4.
// Returns null when Vulkan cannot allocate.
zadVKDescriptorSet* zadVKDescriptorPool::GetSet(const zadVKDescriptorLayout* layout)
{
    Entry* entry = nullptr;
    if (auto* node = m_sets.Find(layout)) {
        entry = node->value;
    } else {
        entry = new Entry;
        m_sets.Add(layout, entry);
        m_aEntries.Push(entry);
    }
    if (entry->next < entry->sets.Length()) {
        return entry->sets[entry->next++];
    }
    VkDescriptorSetAllocateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = m_cPool;
    info.descriptorSetCount = layout->SetLayoutCount();
    info.pSetLayouts = layout->SetLayouts();
    zadVKDescriptorSet* set = new zadVKDescriptorSet;
    set->m_dwCount = layout->SetLayoutCount();
    const VkResult result = vkAllocateDescriptorSets(m_pDevice->Handle(), &info, set->m_aHandles);
    if (result != VK_SUCCESS) {
        delete set;
        // A full or fragmented pool is expected and tells the manager to take another; any other
        // failure is also reported.
        if (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL) {
            VK_ReportError("zadVKDescriptorPool::GetSet", result);
        }
        return nullptr;
    }
    RHIVK_GetDescriptorSetsStat()->Add(1);
    entry->sets.Push(set);
    // The new set is already in use by this caller, so next moves past it.
    entry->next = entry->sets.Length();
    return set;
}

zadVKDescriptorPoolManager::~zadVKDescriptorPoolManager()
{
    for (uint32 i = 0; i < m_aPools.Length(); ++i) {
        delete m_aPools[i];
    }
}

// Finds a pool whose last user has been recycled, or makes one, and stamps it with the command
// buffer and its reset count. A pool taken at count 5 stays blocked until the buffer has been
// recycled and its count has risen to 6.
zadVKDescriptorPool* zadVKDescriptorPoolManager::Acquire(zadVKCommandBuffer* commandBuffer)
{
    zadVKDescriptorPool* pool = nullptr;
    for (uint32 i = 0; i < m_aPools.Length() && pool == nullptr; ++i) {
        zadVKDescriptorPool* p = m_aPools[i];
        // Free once the command buffer that used it has been recycled.
        if (!p->m_bInUse || (p->m_pCommandBuffer != nullptr &&
                             RHIVK_RecycledPast(p->m_pCommandBuffer->ResetCount(), p->m_qwResetCount, 0))) {
            pool = p;
        }
    }
    if (pool == nullptr) {
        pool = new zadVKDescriptorPool(m_pDevice);
        m_aPools.Push(pool);
    }
    pool->Recycle();
    pool->m_bInUse = true;
    pool->m_pCommandBuffer = commandBuffer;
    pool->m_qwResetCount = commandBuffer->ResetCount();
    return pool;
}

// Keeps serving from the current pool while the command buffer and its reset count stay the same.
// Returns null for a layout without sets, and also when a further pool cannot supply one either,
// so callers must check.
zadVKDescriptorSet* zadVKDescriptorPoolManager::GetSet(const zadVKDescriptorLayout* layout,
                                                       zadVKCommandBuffer* commandBuffer)
{
    if (layout == nullptr || commandBuffer == nullptr || layout->SetLayoutCount() == 0) {
        return nullptr;
    }
    // The pointer alone is not enough: the same buffer returns after a recycle with a higher
    // count, and that is a new use needing a new pool.
    if (m_pCurrent == nullptr || m_pCurrent->m_pCommandBuffer != commandBuffer ||
        m_pCurrent->m_qwResetCount != commandBuffer->ResetCount()) {
        m_pCurrent = Acquire(commandBuffer);
    }
    zadVKDescriptorSet* set = m_pCurrent->GetSet(layout);
    if (set == nullptr) {
        // This pool is full for the frame: the frame takes a further one.
        m_pCurrent = Acquire(commandBuffer);
        set = m_pCurrent->GetSet(layout);
    }
    return set;
}

void zadVKDescriptorPoolManager::Forget(const zadVKDescriptorLayout* layout)
{
    for (uint32 i = 0; i < m_aPools.Length(); ++i) {
        m_aPools[i]->Forget(layout);
    }
}

// ---- sets ---------------------------------------------------------------------------------------------------

bool zadVKDescriptorSet::WriteStage(const zadVKShaderStage& stage, zadRHIStateVK& state, VkWriteDescriptorSet* writes,
                                    uint32& count, VkDescriptorBufferInfo* buffers, uint32& bufferCount, zadStr& error)
{
    const uint32 set = stage.m_iStageKind == RSS_VERTEX ? 0u : 1u;
    // The layout has no set for this stage, as when only the vertex stage has resources and the
    // count is 1. There is nothing to write.
    if (set >= m_dwCount) {
        return true;
    }
    // Counts the stage's samplers in the order of its bindings: the first takes texture unit 0,
    // the second unit 1, whatever their binding numbers.
    uint32 sampler = 0;
    const zadArray<zadVKReflectBinding>& bindings = stage.m_cReflection.Bindings();
    for (uint32 i = 0; i < bindings.Length(); ++i) {
        const zadVKReflectBinding& b = bindings[i];
        ZAD_ASSERT(count < kVKMaxDescriptorWrites);
        if (count >= kVKMaxDescriptorWrites) {
            return true;
        }
        VkWriteDescriptorSet w = {};
        w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w.dstSet = m_aHandles[set];
        w.dstBinding = b.binding;
        w.descriptorCount = 1;
        w.descriptorType = b.type;
        if (b.type == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER) {
            if (sampler >= kVKMaxSamplersPerStage) {
                continue;
            }
            // The write only points at its image info, so that lives in the set object and
            // outlasts this call until the update is made.
            m_aImages[set][sampler] = state.UnitImageInfo(sampler);
            w.pImageInfo = &m_aImages[set][sampler];
            ++sampler;
            writes[count++] = w;
        } else if (b.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) {
            // A block registered under this name wins. Only if there is none, and the name is that
            // of the stage's global block, is the stage's own uniform buffer used.
            zadRHIUniformBufferVK* block = state.FindUniformBlock(b.blockName.c_str());
            if (block == nullptr && std::strcmp(b.blockName.c_str(), RHIVK_GlobalBlockName(stage.m_iStageKind)) == 0) {
                block = static_cast<zadRHIUniformBufferVK*>(stage.m_pUniformBuffer.Get());
            }
            if (block != nullptr) {
                // Commit comes before the bind fields are read, so the descriptor describes the
                // block as it stands afterwards.
                block->Commit();
                buffers[bufferCount] = {block->m_cBindBuffer, block->m_qwBindOffset, block->m_qwBindRange};
            } else {
                // A block nobody made: the binding reads zeros rather than an unwritten descriptor.
                buffers[bufferCount] = state.FallbackUniformBlock(b.blockName.c_str());
                // bufferCount has not moved yet, so the next uniform block simply reuses this
                // slot.
                if (buffers[bufferCount].buffer == VK_NULL_HANDLE) {
                    continue;
                }
            }
            // The code may read its block only within the range bound: a program (a mod's, say)
            // that declares a state block larger than the state's buffer would read past it.
            if (buffers[bufferCount].range < b.blockSize) {
                error = zadStr::Format("it reads uniform block %s as %u bytes, but the block bound is %llu bytes",
                                       b.blockName.c_str(), b.blockSize,
                                       static_cast<unsigned long long>(buffers[bufferCount].range));
                return false;
            }
            w.pBufferInfo = &buffers[bufferCount++];
            writes[count++] = w;
        }
    }
    return true;
}

// Collects the writes of both stages, applies them in one update and binds the sets. If either
// stage is refused, it returns false with nothing updated or bound. The set must be fresh from
// GetSet, because Vulkan does not allow changing one that pending work still uses.
bool zadVKDescriptorSet::UpdateAndBind(zadRHIShaderVK& program, zadRHIStateVK& state, VkCommandBuffer commandBuffer,
                                       zadStr& error)
{
    // Both arrays are filled across the two stages and must live until vkUpdateDescriptorSets, as
    // the writes point into buffers.
    VkWriteDescriptorSet writes[kVKMaxDescriptorWrites];
    VkDescriptorBufferInfo buffers[kVKMaxDescriptorWrites];
    uint32 count = 0, bufferCount = 0;
    if (!WriteStage(program.Stage(RSS_VERTEX), state, writes, count, buffers, bufferCount, error) ||
        !WriteStage(program.Stage(RSS_FRAGMENT), state, writes, count, buffers, bufferCount, error)) {
        return false;
    }
    zadVKDevice* device = RHIVK_GetDevice();
    if (count > 0) {
        vkUpdateDescriptorSets(device->Handle(), count, writes, 0, nullptr);
    }
    // Binds from set 0 upward, matching the numbering in AddStage. No dynamic offsets are passed,
    // since WriteStage writes only plain uniform buffers and combined samplers.
    vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, program.PipelineLayout(), 0, m_dwCount,
                            m_aHandles, 0, nullptr);
    return true;
}
