// SPIR-V reflection over SPIRV-Cross's C API (see vkReflect.h).
#include "rhi/vulkan/vkReflect.h"

#include <spirv-tools/libspirv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <cstring>

namespace {

// Compared with the first word as the host reads it, so a module stored in the opposite byte order
// is refused, not swapped.
constexpr uint32 kSpirvMagic = 0x07230203u;
// Words of the header: magic, version, generator, bound, schema.
constexpr size_t kHeaderWords = 5;
// A module larger than this is not one of ours.
constexpr size_t kMaxBytes = 16u * 1024u * 1024u;

// The validator's context, made once (it holds no state between validations).
spv_context ValidatorContext()
{
    // The target environment decides the rules applied: a module needing more than Vulkan 1.0
    // accepts fails validation. The context is built on the first call and lives until the process
    // ends.
    static spv_context sContext = spvContextCreate(SPV_ENV_VULKAN_1_0);
    return sContext;
}

// A SPIRV-Cross compiler over words, with its resources; destroyed with the object.
struct CrossContext {
    // The only handle that is owned. SPIRV-Cross ties the compiler and the resources to the
    // context, so destroying it releases them as well, and a copy of this struct would destroy the
    // same context twice.
    spvc_context context = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_resources resources = nullptr;

    ~CrossContext()
    {
        if (context) {
            spvc_context_destroy(context);
        }
    }

    // Each step needs the handle made by the one before, and the chain stops at the first failure.
    // The context stays set when a later step fails, which lets Create ask it for the reason. Call
    // it once per object, since a second call would overwrite the context without destroying it.
    // The compiler takes over ir, and the backend is NONE because only reflection is wanted.
    bool Parse(const zadArray<uint32>& words)
    {
        spvc_parsed_ir ir = nullptr;
        return spvc_context_create(&context) == SPVC_SUCCESS &&
               spvc_context_parse_spirv(context, words.Data(), words.Length(), &ir) == SPVC_SUCCESS &&
               spvc_context_create_compiler(context, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                            &compiler) == SPVC_SUCCESS &&
               spvc_compiler_create_shader_resources(compiler, &resources) == SPVC_SUCCESS;
    }
};

// The back end binds one descriptor per binding (layouts and writes have a descriptor count of
// one, and the n-th sampler of a stage reads texture unit n): a resource declared as an array would
// read elements nothing wrote, so it is refused by name.
bool CheckNotArray(spvc_compiler compiler, const spvc_reflected_resource& resource, const zadVKReflectBinding& b,
                   zadStr& error)
{
    // The array dimensions hang on type_id; base_type_id names the type with the array stripped,
    // so it would report none.
    spvc_type type = spvc_compiler_get_type_handle(compiler, resource.type_id);
    const unsigned dimensions = type != nullptr ? spvc_type_get_num_array_dimensions(type) : 0;
    if (dimensions == 0) {
        return true;
    }
    // Vulkan allows one level of arrays of descriptors (the validator refuses arrays of arrays);
    // SPIRV-Cross keeps the outermost dimension last.
    const unsigned outer = dimensions - 1;
    zadStr size = "of no fixed length";
    // This test has to come first: for a length set by a specialisation constant, the dimension
    // query returns the constant's id and not a length. A literal length of 0 means a runtime
    // array and keeps the initial wording. For example, a sampler declared with [4] has one
    // dimension, so outer is 0 and the text becomes "of 4".
    if (!spvc_type_array_dimension_is_literal(type, outer)) {
        size = "sized by a specialisation constant";
    } else if (spvc_type_get_array_dimension(type, outer) != 0) {
        size = zadStr::Format("of %u", unsigned(spvc_type_get_array_dimension(type, outer)));
    }
    // An unnamed block instance has no variable name, so the message falls back on the block
    // type's name.
    const char* name = b.name.Length() ? b.name.c_str() : b.blockName.c_str();
    error = zadStr::Format("the SPIR-V module declares %s %s (set %u, binding %u) as an array %s; the back end binds "
                           "one descriptor per binding",
                           b.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER ? "uniform block" : "sampler", name, b.set,
                           b.binding, size.c_str());
    return false;
}

// Appends to out without clearing it, so Create can gather uniform blocks and samplers in one
// array. On false, out may already hold the bindings found before the refused one, and the caller
// has to drop them.
bool AddResources(spvc_compiler compiler, spvc_resources resources, spvc_resource_type kind, VkDescriptorType type,
                  zadArray<zadVKReflectBinding>& out, zadStr& error)
{
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    if (spvc_resources_get_resource_list_for_type(resources, kind, &list, &count) != SPVC_SUCCESS) {
        return true;
    }
    for (size_t i = 0; i < count; ++i) {
        zadVKReflectBinding b;
        b.set = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationDescriptorSet);
        b.binding = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding);
        b.type = type;
        const char* name = spvc_compiler_get_name(compiler, list[i].id);
        b.name = name ? name : "";
        if (kind == SPVC_RESOURCE_TYPE_UNIFORM_BUFFER) {
            // The block's name belongs to its struct type, hence base_type_id; the variable's own
            // id gives only the instance name.
            const char* block = spvc_compiler_get_name(compiler, list[i].base_type_id);
            b.blockName = block ? block : "";
            size_t size = 0;
            spvc_type blockType = spvc_compiler_get_type_handle(compiler, list[i].base_type_id);
            if (blockType != nullptr &&
                spvc_compiler_get_declared_struct_size(compiler, blockType, &size) == SPVC_SUCCESS) {
                // Clamped because size_t may be wider than the 32-bit field; a plain cast would
                // wrap a huge size to a small one.
                b.blockSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32(size);
            }
        }
        if (!CheckNotArray(compiler, list[i], b, error)) {
            return false;
        }
        out.Push(b);
    }
    return true;
}

// The code as words (the bytes may sit at any alignment).
void CopyWords(zadArray<uint32>& out, const void* code, size_t words)
{
    out.Clear();
    out.Resize(uint32(words));
    const uint8* bytes = static_cast<const uint8*>(code);
    for (size_t i = 0; i < words; ++i) {
        uint32 w;
        std::memcpy(&w, bytes + i * 4, 4);
        out.Push(w);
    }
}

bool Before(const zadVKReflectBinding& a, const zadVKReflectBinding& b)
{
    return a.set != b.set ? a.set < b.set : a.binding < b.binding;
}

} // namespace

bool RHIVK_CheckSpirv(const void* code, size_t bytes, zadStr& error)
{
    // The smallest size accepted is 20 bytes, a bare header; 22 bytes fail because they are not
    // whole words. The upper limit keeps the word count at or below 4194304, so the casts of word
    // indices to uint32 further on lose nothing.
    if (code == nullptr || bytes < kHeaderWords * 4 || bytes % 4 != 0 || bytes > kMaxBytes) {
        error = zadStr::Format("a SPIR-V module of %zu bytes is not a whole module", bytes);
        return false;
    }
    const size_t words = bytes / 4;
    zadArray<uint32> copy;
    CopyWords(copy, code, words);
    if (copy[0] != kSpirvMagic) {
        error = "the SPIR-V module has no SPIR-V magic number";
        return false;
    }
    // Word 3 of the header is the bound: every id in the module must be below it, so zero cannot
    // be right.
    if (copy[3] == 0 || copy[3] > 0x400000u) {
        error = "the SPIR-V module's id bound is out of range";
        return false;
    }
    // Every instruction's length fits the module.
    for (size_t at = kHeaderWords; at < words;) {
        // The high half of an instruction's first word is its length in words, counting that word,
        // and the low half is the opcode. So 0x00020011 has length 2 and moves at forward by two.
        const uint32 length = copy[uint32(at)] >> 16;
        // A zero length would keep the loop on the same word for ever. The subtraction cannot
        // wrap, because the loop condition holds at below words.
        if (length == 0 || length > words - at) {
            error = zadStr::Format("the SPIR-V instruction at word %zu runs past the module", at);
            return false;
        }
        at += length;
    }
    spv_diagnostic diagnostic = nullptr;
    const spv_result_t result = spvValidateBinary(ValidatorContext(), copy.Data(), words, &diagnostic);
    if (result != SPV_SUCCESS) {
        // The text is formatted into error before the diagnostic that owns the message is
        // destroyed.
        error = zadStr::Format("the SPIR-V module does not validate: %s",
                               diagnostic && diagnostic->error ? diagnostic->error : "no reason given");
        spvDiagnosticDestroy(diagnostic);
        return false;
    }
    spvDiagnosticDestroy(diagnostic);
    return true;
}

void zadVKReflectModule::Clear()
{
    m_aCode.Clear();
    m_aBindings.Clear();
    m_aInputs.Clear();
    m_eStage = VK_SHADER_STAGE_VERTEX_BIT;
}

// The record is cleared first and m_aCode is filled last, after every check has passed. IsValid
// looks only at m_aCode, so it stays false after any failure, including when the object held a
// good module before.
bool zadVKReflectModule::Create(const void* code, size_t bytes, zadStr& error)
{
    Clear();
    if (!RHIVK_CheckSpirv(code, bytes, error)) {
        return false;
    }
    zadArray<uint32> words;
    CopyWords(words, code, bytes / 4);

    CrossContext cross;
    if (!cross.Parse(words)) {
        // The context is null only if creating it failed, and then there is nothing to ask. The
        // string belongs to the context, so it is copied into error before cross goes out of
        // scope.
        const char* why = cross.context ? spvc_context_get_last_error_string(cross.context) : nullptr;
        error = zadStr::Format("the SPIR-V module cannot be reflected: %s", why && *why ? why : "no reason given");
        return false;
    }
    spvc_compiler compiler = cross.compiler;
    spvc_resources resources = cross.resources;
    switch (spvc_compiler_get_execution_model(compiler)) {
    case SpvExecutionModelVertex:
        m_eStage = VK_SHADER_STAGE_VERTEX_BIT;
        break;
    case SpvExecutionModelFragment:
        m_eStage = VK_SHADER_STAGE_FRAGMENT_BIT;
        break;
    default:
        error = "the SPIR-V module is neither a vertex nor a fragment shader";
        return false;
    }
    if (!AddResources(compiler, resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                      m_aBindings, error) ||
        !AddResources(compiler, resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                      m_aBindings, error)) {
        Clear();
        return false;
    }
    // Kinds of resource the back end does not bind are refused.
    static const spvc_resource_type kUnbound[] = {
        SPVC_RESOURCE_TYPE_STORAGE_BUFFER,    SPVC_RESOURCE_TYPE_STORAGE_IMAGE, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE,
        SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS, SPVC_RESOURCE_TYPE_PUSH_CONSTANT, SPVC_RESOURCE_TYPE_SUBPASS_INPUT,
    };
    // One such resource is enough to refuse the module, even if the shader's bindings are
    // otherwise fine.
    for (spvc_resource_type kind : kUnbound) {
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        if (spvc_resources_get_resource_list_for_type(resources, kind, &list, &count) == SPVC_SUCCESS && count) {
            error = "the SPIR-V module uses a kind of resource the back end does not bind";
            Clear();
            return false;
        }
    }
    // Insertion sort: a stage has a handful of bindings.
    for (uint32 i = 1; i < m_aBindings.Length(); ++i) {
        // Bindings (1,0), (0,2), (0,1) become (0,2), (1,0), (0,1) after the first pass and (0,1),
        // (0,2), (1,0) after the second. The duplicate check below and DescriptorSetCount both
        // depend on this order.
        for (uint32 j = i; j > 0 && Before(m_aBindings[j], m_aBindings[j - 1]); --j) {
            const zadVKReflectBinding t = m_aBindings[j];
            m_aBindings[j] = m_aBindings[j - 1];
            m_aBindings[j - 1] = t;
        }
    }
    for (uint32 i = 1; i < m_aBindings.Length(); ++i) {
        // Equal pairs are neighbours after the sort, so comparing each binding with the previous
        // one finds any duplicate, also one between a uniform block and a sampler.
        if (m_aBindings[i].set == m_aBindings[i - 1].set && m_aBindings[i].binding == m_aBindings[i - 1].binding) {
            error = zadStr::Format("the SPIR-V module binds set %u, binding %u twice", m_aBindings[i].set,
                                   m_aBindings[i].binding);
            Clear();
            return false;
        }
    }
    // Inputs of a fragment shader are outputs of the stage before it and not vertex attributes, so
    // they are not recorded.
    if (m_eStage == VK_SHADER_STAGE_VERTEX_BIT) {
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        if (spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count) ==
            SPVC_SUCCESS) {
            for (size_t i = 0; i < count; ++i) {
                m_aInputs.Push(spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation));
            }
        }
        for (uint32 i = 1; i < m_aInputs.Length(); ++i) {
            for (uint32 j = i; j > 0 && m_aInputs[j] < m_aInputs[j - 1]; --j) {
                const uint32 t = m_aInputs[j];
                m_aInputs[j] = m_aInputs[j - 1];
                m_aInputs[j - 1] = t;
            }
        }
    }
    m_aCode = words;
    return true;
}

// Counts the places where the set number changes, which works only on sorted bindings. Sets 0, 0,
// 2 give 2, so the result is not the highest set number plus one.
uint32 zadVKReflectModule::DescriptorSetCount() const
{
    uint32 count = 0;
    for (uint32 i = 0; i < m_aBindings.Length(); ++i) {
        if (i == 0 || m_aBindings[i].set != m_aBindings[i - 1].set) {
            ++count;
        }
    }
    return count;
}

// Always false for a fragment module, whose list of inputs is empty.
bool zadVKReflectModule::HasInputLocation(uint32 location) const
{
    for (uint32 i = 0; i < m_aInputs.Length(); ++i) {
        if (m_aInputs[i] == location) {
            return true;
        }
    }
    return false;
}

// Member layouts are not kept in the record, so each call parses the stored code again; callers
// that need them often should keep the result. The array out is emptied even when the answer is
// false.
bool zadVKReflectModule::BlockMembers(const char* blockName, zadArray<zadVKReflectMember>& out) const
{
    out.Clear();
    if (!IsValid() || blockName == nullptr) {
        return false;
    }
    CrossContext cross;
    if (!cross.Parse(m_aCode)) {
        return false;
    }
    spvc_compiler compiler = cross.compiler;
    spvc_resources resources = cross.resources;
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    if (spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count) !=
        SPVC_SUCCESS) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        // Matches the block's type name, the one stored as blockName, and not the instance name.
        // The first block that matches ends the search.
        const char* block = spvc_compiler_get_name(compiler, list[i].base_type_id);
        if (block == nullptr || std::strcmp(block, blockName) != 0) {
            continue;
        }
        spvc_type type = spvc_compiler_get_type_handle(compiler, list[i].base_type_id);
        // Only the block's direct members are listed: a nested struct is one entry, with its
        // offset from the start of the block.
        const unsigned members = spvc_type_get_num_member_types(type);
        for (unsigned m = 0; m < members; ++m) {
            zadVKReflectMember member;
            const char* name = spvc_compiler_get_member_name(compiler, list[i].base_type_id, m);
            member.name = name ? name : "";
            unsigned offset = 0;
            spvc_compiler_type_struct_member_offset(compiler, type, m, &offset);
            member.offset = offset;
            out.Push(member);
        }
        return true;
    }
    return false;
}
