// SPIR-V reflection of the Vulkan back end: a small layer in the shape of SPIRV-Reflect over
// SPIRV-Cross's C API. It checks a module's structure (SPIRV-Tools' validator over a module whose
// words, header and instruction lengths fit its bytes) before anything else reads it, and fills a
// stage record the back end owns: the descriptor sets with their bindings (set, binding,
// descriptor type, the block type name of a uniform block), the vertex input locations and a copy
// of the code. Descriptor sets, shader programs and the shader archive work from that record. The
// back end binds one descriptor per binding, so a module declaring an array of samplers or of
// uniform blocks is refused with the resource's name.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"

#include <vulkan/vulkan.h>

#include <cstddef>

struct zadVKReflectBinding {
    uint32 set = 0;
    uint32 binding = 0;
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    zadStr name;      // the variable's name (empty for an unnamed block instance)
    zadStr blockName; // the block type name of a uniform block, empty otherwise
    uint32 blockSize = 0; // the bytes a uniform block declares (to the end of its last member)
};

// One member of a uniform block with its offset as the module lays it out.
struct zadVKReflectMember {
    zadStr name;
    uint32 offset = 0;
};

class zadVKReflectModule {
public:
    // Checks and reflects bytes of SPIR-V code; false, with error, when the code is not a sound
    // module (nothing else of the record is then valid).
    bool Create(const void* code, size_t bytes, zadStr& error);
    void Clear();

    bool IsValid() const { return m_aCode.Length() != 0; }
    const uint32* Code() const { return m_aCode.Data(); }
    size_t CodeBytes() const { return size_t(m_aCode.Length()) * 4; }
    // The execution model's shader stage (vertex or fragment).
    VkShaderStageFlagBits Stage() const { return m_eStage; }

    // Bindings ordered by set, then binding.
    const zadArray<zadVKReflectBinding>& Bindings() const { return m_aBindings; }
    // The number of distinct descriptor sets the bindings use.
    uint32 DescriptorSetCount() const;
    // The vertex input locations, ascending (empty for other stages).
    const zadArray<uint32>& InputLocations() const { return m_aInputs; }
    bool HasInputLocation(uint32 location) const;
    // The members of the uniform block named blockName, in declaration order; false when the
    // module has no such block.
    bool BlockMembers(const char* blockName, zadArray<zadVKReflectMember>& out) const;

private:
    zadArray<uint32> m_aCode;
    zadArray<zadVKReflectBinding> m_aBindings;
    zadArray<uint32> m_aInputs;
    VkShaderStageFlagBits m_eStage = VK_SHADER_STAGE_VERTEX_BIT;
};

// The structural check alone (what Create runs first): size, magic, header, instruction lengths and
// the validator's verdict.
bool RHIVK_CheckSpirv(const void* code, size_t bytes, zadStr& error);
