// Descriptor sets of the Vulkan back end: each program's descriptor layout (set 0 for the vertex
// stage's resources, set 1 for the fragment stage's, set 0 left empty when only the fragment stage
// binds anything), and the pools that lend sets to the frames.
//
// A pool is lent to one frame command buffer; the sets it hands out are rewritten before each use
// and become free together once that command buffer has been recycled. A pool that runs full lends
// the frame a further pool. A program without bindings needs no set at all.
#pragma once

#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/types.h"

#include <vulkan/vulkan.h>

class zadVKDevice;
class zadVKCommandBuffer;
class zadVKShaderStage;
class zadRHIShaderVK;
class zadRHIStateVK;

constexpr uint32 kVKMaxDescriptorSets = 2;
constexpr uint32 kVKMaxSamplersPerStage = 4;
constexpr uint32 kVKMaxDescriptorWrites = 128;

class zadVKDescriptorLayout {
public:
    explicit zadVKDescriptorLayout(zadVKDevice* device);
    ~zadVKDescriptorLayout();
    zadVKDescriptorLayout(const zadVKDescriptorLayout&) = delete;
    zadVKDescriptorLayout& operator=(const zadVKDescriptorLayout&) = delete;

    // Adds the stage's bindings to the stage's set (vertex 0, fragment 1).
    void AddStage(const zadVKShaderStage& stage);
    // Creates the set layouts (after the last AddStage).
    void Create();

    uint32 SetLayoutCount() const { return m_dwSetCount; }
    const VkDescriptorSetLayout* SetLayouts() const { return m_aSetLayouts; }
    uint32 BindingCount(uint32 set) const { return set < kVKMaxDescriptorSets ? m_aBindings[set].Length() : 0; }
    const zadArray<VkDescriptorSetLayoutBinding>& Bindings(uint32 set) const { return m_aBindings[set]; }
    // Bindings of each descriptor type, summed over the sets.
    uint32 TypeCount(VkDescriptorType type) const { return uint32(type) < 11 ? m_nNumLayouts[type] : 0; }

private:
    zadVKDevice* m_pDevice;
    zadArray<VkDescriptorSetLayoutBinding> m_aBindings[kVKMaxDescriptorSets];
    VkDescriptorSetLayout m_aSetLayouts[kVKMaxDescriptorSets] = {};
    uint32 m_dwSetCount = 0;
    uint32 m_nNumLayouts[11] = {};
};

// One allocation of a program's sets inside a pool.
class zadVKDescriptorSet {
public:
    // Writes the program's bindings (uniform blocks of the state or of the stage, texture units)
    // and binds the sets on the command buffer. False, with nothing bound and the reason in
    // error, when the program declares a uniform block larger than the buffer it would read.
    bool UpdateAndBind(zadRHIShaderVK& program, zadRHIStateVK& state, VkCommandBuffer commandBuffer, zadStr& error);

    VkDescriptorSet m_aHandles[kVKMaxDescriptorSets] = {};
    uint32 m_dwCount = 0;

private:
    // Appends the writes of one stage; false (error set) when a uniform block the stage declares
    // is larger than the buffer range it would be bound with.
    bool WriteStage(const zadVKShaderStage& stage, zadRHIStateVK& state, VkWriteDescriptorSet* writes, uint32& count,
                    VkDescriptorBufferInfo* buffers, uint32& bufferCount, zadStr& error);

    VkDescriptorImageInfo m_aImages[kVKMaxDescriptorSets][kVKMaxSamplersPerStage] = {};
};

class zadVKDescriptorPool {
public:
    explicit zadVKDescriptorPool(zadVKDevice* device);
    ~zadVKDescriptorPool();
    zadVKDescriptorPool(const zadVKDescriptorPool&) = delete;
    zadVKDescriptorPool& operator=(const zadVKDescriptorPool&) = delete;

    // A free set of the layout, or a new one; null when the pool is full.
    zadVKDescriptorSet* GetSet(const zadVKDescriptorLayout* layout);
    // Every set becomes free again (the frame that used them is over).
    void Recycle();
    void Forget(const zadVKDescriptorLayout* layout);

    zadVKCommandBuffer* m_pCommandBuffer = nullptr;
    uint64 m_qwResetCount = 0;
    bool m_bInUse = false;

private:
    struct Entry {
        zadArray<zadVKDescriptorSet*> sets;
        uint32 next = 0;
    };
    zadVKDevice* m_pDevice;
    VkDescriptorPool m_cPool = VK_NULL_HANDLE;
    zadHashTable<const zadVKDescriptorLayout*, Entry*> m_sets;
    zadArray<Entry*> m_aEntries;
};

class zadVKDescriptorPoolManager {
public:
    explicit zadVKDescriptorPoolManager(zadVKDevice* device) : m_pDevice(device) {}
    ~zadVKDescriptorPoolManager();

    // A set of the layout for a draw recorded into the command buffer.
    zadVKDescriptorSet* GetSet(const zadVKDescriptorLayout* layout, zadVKCommandBuffer* commandBuffer);
    // Drops the sets of a layout that is going away.
    void Forget(const zadVKDescriptorLayout* layout);
    uint32 PoolCount() const { return m_aPools.Length(); }

private:
    zadVKDescriptorPool* Acquire(zadVKCommandBuffer* commandBuffer);

    zadVKDevice* m_pDevice;
    zadArray<zadVKDescriptorPool*> m_aPools;
    zadVKDescriptorPool* m_pCurrent = nullptr;
};

// The manager of the back end in use (made with the state's first draw); null before.
zadVKDescriptorPoolManager* RHIVK_GetDescriptorPools();
void RHIVK_DestroyDescriptorPools();
// Vulkan stage flags of a stage kind (0 vertex, 1 fragment, 2 geometry, 3 compute).
VkShaderStageFlags RHIVK_ShaderStageFlags(int32 kind);
