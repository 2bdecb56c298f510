// Draw calls and the pipeline cache of the Vulkan back end.
//
// Every draw runs PrepareDraw: the bound target's render pass is opened when none is, textures
// that were last drawn into are moved to their sampling layout (ending and resuming the pass when
// one has to move), the samplers and descriptor sets are refreshed when textures, the program or
// uniform data changed, a pipeline is fetched when the vertex layouts (compared by stride, rate and
// attributes) or a pipeline-relevant state changed, and buffers, viewport and scissor are bound.
//
// Pipelines come from one table keyed by their whole description (zadVKPipelineKey); the stencil
// test follows the recorded enable flag. Front faces are the counter-clockwise ones of the
// bottom-up window convention (which the back end's upright viewport keeps), so CLOCKWISE in
// Vulkan's top-down framebuffer terms.
#include "core/stats.h"
#include "framework/assert.h"
#include "framework/checksum.h"
#include "platform/platformApp.h"
#include "rhi/vulkan/rhiContextVK.h"
#include "rhi/vulkan/rhiDescriptorSetsVK.h"
#include "rhi/vulkan/rhiShadersVK.h"
#include "rhi/vulkan/rhiStateVK.h"

#include <cstring>

// ---- enumerations ---------------------------------------------------------------------------------------

VkCompareOp RHIVK_CompareOp(int32 func)
{
    // The table is indexed by the RHI's own function number, so its order is fixed by that
    // numbering: 0 gives less-or-equal, 5 gives less, 7 gives never. Negative values end up as
    // "always" too.
    static const VkCompareOp kOps[] = {VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_GREATER_OR_EQUAL,
                                       VK_COMPARE_OP_EQUAL,         VK_COMPARE_OP_NOT_EQUAL,
                                       VK_COMPARE_OP_GREATER,       VK_COMPARE_OP_LESS,
                                       VK_COMPARE_OP_ALWAYS,        VK_COMPARE_OP_NEVER};
    // The RHI treats values above 7 as "always", as the other back ends do.
    return func >= 0 && func < 8 ? kOps[func] : VK_COMPARE_OP_ALWAYS;
}

// Increment and decrement stop at the ends of the stencil range instead of wrapping round. An
// unknown operation keeps the stored value.
VkStencilOp RHIVK_StencilOp(int32 op)
{
    switch (op) {
    case RSO_REPLACE:
        return VK_STENCIL_OP_REPLACE;
    case RSO_INCR:
        return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case RSO_DECR:
        return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    case RSO_ZERO:
        return VK_STENCIL_OP_ZERO;
    default:
        return VK_STENCIL_OP_KEEP;
    }
}

VkBlendFactor RHIVK_SrcBlendFactor(int32 factor)
{
    // Slots 2 and 3 differ from the destination table: here they name the destination's colour,
    // there the source's. The same number 2 thus gives DST_COLOR as a source factor and SRC_COLOR
    // as a destination factor, so the two tables cannot be merged.
    static const VkBlendFactor kFactors[] = {VK_BLEND_FACTOR_ZERO,      VK_BLEND_FACTOR_ONE,
                                             VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
                                             VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                             VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA};
    return factor >= 0 && factor < 8 ? kFactors[factor] : VK_BLEND_FACTOR_ZERO;
}

VkBlendFactor RHIVK_DstBlendFactor(int32 factor)
{
    // As in the source table the order follows the RHI's factor numbers, and a number outside 0 to
    // 7 becomes ZERO, which drops the destination's contribution.
    static const VkBlendFactor kFactors[] = {VK_BLEND_FACTOR_ZERO,      VK_BLEND_FACTOR_ONE,
                                             VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
                                             VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                             VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA};
    return factor >= 0 && factor < 8 ? kFactors[factor] : VK_BLEND_FACTOR_ZERO;
}

VkPolygonMode RHIVK_PolygonMode(int32 mode)
{
    // Line and point modes need the fillModeNonSolid feature, which the device enables wherever
    // the hardware reports it.
    switch (mode) {
    case RPM_LINE:
        return VK_POLYGON_MODE_LINE;
    case RPM_POINT:
        return VK_POLYGON_MODE_POINT;
    default:
        return VK_POLYGON_MODE_FILL;
    }
}

VkCullModeFlags RHIVK_CullMode(bool cull, int32 face)
{
    // The cull flag wins over the face, so the face value has no influence while culling is off,
    // and pipeline keys that differ only in it come out equal.
    if (!cull) {
        return VK_CULL_MODE_NONE;
    }
    switch (face) {
    case RCULL_FRONT:
        return VK_CULL_MODE_FRONT_BIT;
    case RCULL_BACK:
        return VK_CULL_MODE_BACK_BIT;
    case RCULL_FRONTANDBACK:
        return VK_CULL_MODE_FRONT_AND_BACK;
    default:
        return VK_CULL_MODE_NONE;
    }
}

VkPrimitiveTopology RHIVK_PrimitiveTopology(int32 primitive)
{
    switch (primitive) {
    case RPT_LINES:
        return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case RPT_TRIANGLESTRIP:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    // Any primitive other than lines and strips is drawn as a triangle list.
    default:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

VkFormat RHIVK_VertexFormat(uint32 format)
{
    // Indexed by the RHI's vertex format number; 6, for example, is four normalised bytes. Number
    // 0 is no format, and numbers from 15 on lie outside the table; both are refused below.
    static const VkFormat kFormats[] = {
        VK_FORMAT_UNDEFINED,           VK_FORMAT_R32_SFLOAT,    VK_FORMAT_R32G32_SFLOAT,     VK_FORMAT_R32G32B32_SFLOAT,
        VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_UNORM,    VK_FORMAT_R16G16_SINT,
        VK_FORMAT_R16G16B16A16_SINT,   VK_FORMAT_R16G16_UINT,   VK_FORMAT_R16G16B16A16_UINT, VK_FORMAT_R16G16_SNORM,
        VK_FORMAT_R16G16_UNORM,        VK_FORMAT_R32_UINT,      VK_FORMAT_R32_SINT,
    };
    if (format == 0 || format >= sizeof(kFormats) / sizeof(kFormats[0])) {
        ZAD_ASSERT(0);
        return VK_FORMAT_UNDEFINED;
    }
    return kFormats[format];
}

// ---- the pipeline key ---------------------------------------------------------------------------------

namespace {

// The fixed part of the key: everything before the stage modules.
constexpr size_t kKeyFixedBytes = offsetof(zadVKPipelineKey, modules);

} // namespace

// Runs one CRC through the fixed part and then through the used front of each array, so the unused
// array slots cost no time. Padding inside the fixed part is hashed as well, which is why a key
// has to start out zeroed.
uint32 RHIVK_PipelineKeyHash(const zadVKPipelineKey& key)
{
    uint32 crc = Checksum_CRC32(&key, int(kKeyFixedBytes), 0);
    crc = Checksum_CRC32(key.modules, int(sizeof(uint64) * key.stageCount), crc);
    crc = Checksum_CRC32(key.bindings, int(sizeof(VkVertexInputBindingDescription) * key.bindingCount), crc);
    crc = Checksum_CRC32(key.attributes, int(sizeof(VkVertexInputAttributeDescription) * key.attributeCount), crc);
    return crc;
}

// Compares the same bytes as the hash, so equal keys have equal hashes. Taking a's counts for both
// sides is correct only while the counts lie in the fixed part, where the first memcmp has already
// found them equal; keep them ahead of modules.
bool RHIVK_PipelineKeyEquals(const zadVKPipelineKey& a, const zadVKPipelineKey& b)
{
    return std::memcmp(&a, &b, kKeyFixedBytes) == 0 &&
           std::memcmp(a.modules, b.modules, sizeof(uint64) * a.stageCount) == 0 &&
           std::memcmp(a.bindings, b.bindings, sizeof(VkVertexInputBindingDescription) * a.bindingCount) == 0 &&
           std::memcmp(a.attributes, b.attributes, sizeof(VkVertexInputAttributeDescription) * a.attributeCount) == 0;
}

uint64 zadVKPipelineKeyTraits::Hash(const zadVKPipelineKey& key)
{
    return RHIVK_PipelineKeyHash(key);
}

bool zadVKPipelineKeyTraits::Equal(const zadVKPipelineKey& a, const zadVKPipelineKey& b)
{
    return RHIVK_PipelineKeyEquals(a, b);
}

// Collects everything a pipeline depends on: recorded state, bound target, bound program and
// vertex layouts. Viewport and scissor are left out because they are dynamic. State added to
// pipeline creation has to be added here too, or draws that differ in it would share one pipeline.
void zadRHIStateVK::BuildPipelineKey(zadVKPipelineKey& key, const zadRHIVertexLayout* layouts, int32 layoutCount) const
{
    // Clears padding and unused slots as well, because keys are hashed and compared as raw bytes.
    std::memset(&key, 0, sizeof(key));
    const zadRHIShaderVK* program = static_cast<const zadRHIShaderVK*>(zadRHI::cShaders->BindedShader());
    const zadRHIRenderTargetVK* target = BoundTarget();
    key.polygonMode = RHIVK_PolygonMode(m_polygonMode);
    key.cullMode = int32(RHIVK_CullMode(m_bCull, m_cullFace));
    key.frontFace = VK_FRONT_FACE_CLOCKWISE;
    key.lineWidth = 1.0f;
    key.depthTest = m_bDepthTest ? 1 : 0;
    // Vulkan writes no depth while the depth test is off, so this value matters only together with
    // depthTest.
    key.depthWrite = m_depthMask != 0 ? 1 : 0;
    key.depthCompare = RHIVK_CompareOp(m_depthFunc);
    // Without a depth attachment the stencil test is switched off in the key, whatever the
    // recorded flag says.
    key.stencilTest = m_bStencilTest && target && target->m_cKey.hasDepth ? 1 : 0;
    const uint32 reference = uint32(m_stencilRef);
    // The values follow the member order of VkStencilOpState: fail, pass, depth fail, compare,
    // masks, reference. The recorded operations are ordered fail, depth fail, pass, hence the
    // indices 0, 2, 1.
    key.front = {RHIVK_StencilOp(m_stencilOpB[0]),
                 RHIVK_StencilOp(m_stencilOpB[2]),
                 RHIVK_StencilOp(m_stencilOpB[1]),
                 RHIVK_CompareOp(m_stencilFuncB),
                 m_stencilMask,
                 m_stencilWriteMask,
                 reference};
    key.back = {RHIVK_StencilOp(m_stencilOpA[0]),
                RHIVK_StencilOp(m_stencilOpA[2]),
                RHIVK_StencilOp(m_stencilOpA[1]),
                RHIVK_CompareOp(m_stencilFuncA),
                m_stencilMask,
                m_stencilWriteMask,
                reference};
    key.blend.blendEnable = m_bBlend ? VK_TRUE : VK_FALSE;
    key.blend.srcColorBlendFactor = RHIVK_SrcBlendFactor(m_blendSrcColor);
    key.blend.dstColorBlendFactor = RHIVK_DstBlendFactor(m_blendDstColor);
    key.blend.colorBlendOp = VK_BLEND_OP_ADD;
    key.blend.srcAlphaBlendFactor = RHIVK_SrcBlendFactor(m_blendSrcAlpha);
    key.blend.dstAlphaBlendFactor = RHIVK_DstBlendFactor(m_blendDstAlpha);
    key.blend.alphaBlendOp = VK_BLEND_OP_ADD;
    // The colour mask is all or nothing: any non-zero value writes all four channels, as 0xF is
    // the sum of the R, G, B and A bits.
    key.blend.colorWriteMask = m_colorMask != 0 ? 0xFu : 0u;
    // Vulkan's sample-count bits have the value of the count itself, so 4 samples can be stored as
    // 4 and cast later. Counts of 0 and 1 both become 1, which keeps single-sampled targets on one
    // key.
    key.samples = target && target->m_cKey.samples > 1 ? target->m_cKey.samples : 1;
    key.topology = RHIVK_PrimitiveTopology(m_iPrimitive);
    key.pipelineLayout = program ? uint64(program->PipelineLayout()) : 0;
    key.renderPass = target && target->m_pRenderPass ? uint64(target->m_pRenderPass->m_cRenderPass) : 0;
    // Has to be set before the loop over the stages, which picks the fragment module by this
    // count.
    key.colourAttachments = target ? target->m_cKey.colourCount : 0;
    if (program) {
        key.stageCount = program->StageCount();
        // A fragment stage with outputs the pass has no attachment for draws through a module
        // without them.
        for (uint32 i = 0; i < key.stageCount; ++i) {
            const VkPipelineShaderStageCreateInfo& stage = program->StageInfos()[i];
            key.modules[i] = stage.stage == VK_SHADER_STAGE_FRAGMENT_BIT
                                 ? uint64(program->Stage(RSS_FRAGMENT).ModuleForColours(key.colourAttachments))
                                 : uint64(stage.module);
        }
    }
    const zadVKReflectModule& vertex = program->Stage(RSS_VERTEX).m_cReflection;
    for (int32 i = 0; i < layoutCount; ++i) {
        const zadRHIVertexLayout& layout = layouts[i];
        const zadRHIBuffer* buffer = layout.ppVertexBuffer ? *layout.ppVertexBuffer : nullptr;
        ZAD_ASSERT(key.bindingCount < 32);
        if (key.bindingCount >= 32) {
            break;
        }
        VkVertexInputBindingDescription& b = key.bindings[key.bindingCount++];
        b.binding = uint32(i);
        // The buffer's element size is the stride. The buffer itself is not part of the key, so
        // buffers with the same layout share a pipeline.
        b.stride = buffer ? buffer->GetElementSize() : 0;
        // Vulkan sets the rate for a whole binding, so the first attribute's divisor decides for
        // all attributes of the layout.
        b.inputRate = layout.numAttributes > 0 && layout.pLayoutInfo[0].divisor != 0 ? VK_VERTEX_INPUT_RATE_INSTANCE
                                                                                     : VK_VERTEX_INPUT_RATE_VERTEX;
        for (int32 k = 0; k < layout.numAttributes; ++k) {
            const zadRHIVertexAttribute& a = layout.pLayoutInfo[k];
            // Attributes the vertex shader does not read are skipped. With attributes at locations
            // 0, 1 and 3 and a shader reading 0 and 3, two descriptions are written. The binding
            // stays even if none of its attributes is used, so binding numbers keep matching the
            // buffer slots in PrepareDraw. The count check keeps the write inside the array.
            if (!vertex.HasInputLocation(a.index) || key.attributeCount >= 32) {
                continue;
            }
            VkVertexInputAttributeDescription& d = key.attributes[key.attributeCount++];
            d.location = a.index;
            d.binding = uint32(i);
            d.format = RHIVK_VertexFormat(a.format);
            d.offset = uint32(a.offset);
        }
    }
}

// Looks the key up first and creates a pipeline only on a miss, so the cost of creation falls on
// the first draw with a new combination. A program and a target with a render pass have to be
// bound; PrepareDraw sees to that before it calls.
VkPipeline zadRHIStateVK::GetPipeline(const zadRHIVertexLayout* layouts, int32 layoutCount)
{
    ZAD_ASSERT(zadRHI::cShaders->BindedShader() != nullptr);
    ZAD_ASSERT(m_pBindedRenderTarget.RefType() != nullptr);
    zadVKPipelineKey* key = new zadVKPipelineKey;
    BuildPipelineKey(*key, layouts, layoutCount);
    if (auto* node = m_pipelines.Find(*key)) {
        delete key;
        return node->value;
    }
    // The Vulkan cache is made with the first pipeline. It is separate from m_pipelines: the table
    // returns finished handles for equal keys, while this cache lets the driver reuse compiled
    // work between different ones.
    if (m_cPipelineCache == VK_NULL_HANDLE) {
        VkPipelineCacheCreateInfo cacheInfo = {};
        cacheInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
        VK_CHECK(vkCreatePipelineCache(m_pDevice->Handle(), &cacheInfo, nullptr, &m_cPipelineCache));
    }
    const zadRHIShaderVK* program = static_cast<const zadRHIShaderVK*>(zadRHI::cShaders->BindedShader());

    VkPipelineVertexInputStateCreateInfo vertexInput = {};
    vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertexInput.vertexBindingDescriptionCount = key->bindingCount;
    vertexInput.pVertexBindingDescriptions = key->bindings;
    vertexInput.vertexAttributeDescriptionCount = key->attributeCount;
    vertexInput.pVertexAttributeDescriptions = key->attributes;

    VkPipelineInputAssemblyStateCreateInfo assembly = {};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VkPrimitiveTopology(key->topology);

    VkPipelineViewportStateCreateInfo viewport = {};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // The counts are required even though no rectangles are given; the rectangles are dynamic and
    // are recorded by PrepareDraw.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo raster = {};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VkPolygonMode(key->polygonMode);
    raster.cullMode = VkCullModeFlags(key->cullMode);
    raster.frontFace = VkFrontFace(key->frontFace);
    raster.lineWidth = key->lineWidth;

    VkPipelineMultisampleStateCreateInfo multisample = {};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VkSampleCountFlagBits(key->samples);

    VkPipelineDepthStencilStateCreateInfo depth = {};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depth.depthTestEnable = VkBool32(key->depthTest);
    depth.depthWriteEnable = VkBool32(key->depthWrite);
    depth.depthCompareOp = VkCompareOp(key->depthCompare);
    depth.stencilTestEnable = VkBool32(key->stencilTest);
    depth.front = key->front;
    depth.back = key->back;

    VkPipelineColorBlendAttachmentState attachments[RHI_MAX_COLORATTACHMENTS];
    // Every attachment gets the same blend state, so the pipeline does not rely on the
    // independentBlend feature.
    for (VkPipelineColorBlendAttachmentState& a : attachments) {
        a = key->blend;
    }
    VkPipelineColorBlendStateCreateInfo blend = {};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    // Has to equal the number of colour attachments in the render pass's subpass, which is why it
    // comes from the target through the key.
    blend.attachmentCount = key->colourAttachments;
    blend.pAttachments = attachments;

    static const VkDynamicState kDynamic[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic = {};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = kDynamic;

    VkGraphicsPipelineCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    VkPipelineShaderStageCreateInfo stages[2];
    for (uint32 i = 0; i < program->StageCount() && i < 2; ++i) {
        stages[i] = program->StageInfos()[i];
        // The stage infos are copies, so the module chosen for this number of colour attachments
        // can replace the program's own without changing the program.
        stages[i].module = VkShaderModule(key->modules[i]);
    }
    info.stageCount = program->StageCount();
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = program->PipelineLayout();
    info.renderPass = BoundTarget()->m_pRenderPass->m_cRenderPass;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VK_CHECK(vkCreateGraphicsPipelines(m_pDevice->Handle(), m_cPipelineCache, 1, &info, nullptr, &pipeline));
    m_pipelines.Add(*key, pipeline);
    delete key;
    RHIVK_GetPipelinesStat()->Add(1);
    return pipeline;
}

uint32 zadRHIStateVK::CountPipelines() const
{
    return RHIVK_CountEntries(m_pipelines);
}

// ---- textures and blocks for the descriptor sets -----------------------------------------------------

VkDescriptorImageInfo zadRHIStateVK::UnitImageInfo(uint32 unit)
{
    if (unit < uint32(MAX_TEXTURE_UNITS) && m_units[unit].texture.RefType() != nullptr &&
        m_units[unit].info.imageView != VK_NULL_HANDLE) {
        VkDescriptorImageInfo info = m_units[unit].info;
        // The layout is stated outright because PrepareDraw moves the textures of the units to it
        // before the descriptor sets are written.
        info.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        return info;
    }
    // An empty unit reads a black texture, as an unbound unit reads in the other back ends.
    if (m_pBlackTexture.RefType() == nullptr) {
        const uint8 black[4] = {0, 0, 0, 255};
        m_pBlackTexture = Create2DTexture(black, RTW_CLAMP, RTF_NEAREST, RPF_RGBA8, 0, 1, 1, 1, 1);
    }
    zadVKTexture* black = RHIVK_GetVKTexture(m_pBlackTexture.RefType());
    VkSamplerCreateInfo info;
    // The whole structure serves as the table key, so padding is cleared along with the members;
    // otherwise leftover bytes could make equal samplers look different to a bytewise comparison.
    std::memset(&info, 0, sizeof(info));
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = info.minFilter = VK_FILTER_NEAREST;
    info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.maxAnisotropy = 1.0f;
    // Close to the largest float, so the sampler places no practical limit on the mip level.
    info.maxLod = 3.402823e38f;
    VkSampler sampler = VK_NULL_HANDLE;
    if (auto* node = m_samplers.Find(info)) {
        sampler = node->value;
    } else {
        VK_CHECK(vkCreateSampler(m_pDevice->Handle(), &info, nullptr, &sampler));
        m_samplers.Add(info, sampler);
        RHIVK_GetSamplersStat()->Add(1);
    }
    return {sampler, black->m_cView.m_cView, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
}

// Returns null for a missing or empty name and for a name that is not registered. The table keeps
// ownership; callers only borrow the pointer.
zadRHIUniformBufferVK* zadRHIStateVK::FindUniformBlock(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    auto* node = m_uniformBlocks.Find(zadStr(name));
    return node ? static_cast<zadRHIUniformBufferVK*>(node->value.Get()) : nullptr;
}

// Stands in for a block nobody has supplied. Each name is reported once and then remembered, so a
// program drawn every frame does not flood the log, and all missing blocks share one buffer of
// zeros.
VkDescriptorBufferInfo zadRHIStateVK::FallbackUniformBlock(const char* blockName)
{
    const zadStr name = blockName ? blockName : "";
    if (m_warnedBlocks.Find(name) == nullptr) {
        m_warnedBlocks.Add(name, true);
        zadPlatform::cApp->Warning("zadRHIStateVK: no uniform block \"%s\" exists; the programs that read it read "
                                   "zeros\n",
                                   name.c_str());
    }
    if (m_pFallbackBlock.RefType() == nullptr && m_pDevice != nullptr) {
        const uint32 limit = m_pDevice->Properties().limits.maxUniformBufferRange;
        // The buffer may not be bound with a larger range than the device allows. With a limit of
        // 16384 and a larger kVKFallbackBlockBytes, 16384 bytes are made and returned as the
        // range.
        const uint32 bytes = limit < kVKFallbackBlockBytes ? limit : kVKFallbackBlockBytes;
        zadArray<uint8> zeros;
        zeros.Resize(bytes);
        for (uint32 i = 0; i < bytes; ++i) {
            zeros.Push(0);
        }
        m_pFallbackBlock = new zadVKBuffer(m_uniformBufferMemory, bytes, 1, RBOU_STATIC,
                                           VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, zeros.Data(), false);
        m_dwFallbackBlockBytes = bytes;
    }
    const zadVKBuffer* buffer = static_cast<const zadVKBuffer*>(m_pFallbackBlock.RefType());
    if (buffer == nullptr || buffer->Handle() == VK_NULL_HANDLE) {
        // Without a buffer the range is 0 as well, so the result can be told apart from a usable
        // block.
        return {VK_NULL_HANDLE, 0, 0};
    }
    return {buffer->Handle(), 0, m_dwFallbackBlockBytes};
}

// ---- draws ---------------------------------------------------------------------------------------------

namespace {

// Condenses a layout to what the pipeline depends on, so PrepareDraw can notice a change without
// building a key. The buffer's identity is absent: switching between buffers of equal stride and
// attributes leaves the signature the same.
zadVKLayoutSignature SignatureOf(const zadRHIVertexLayout& layout)
{
    zadVKLayoutSignature s;
    // Signatures are compared with memcmp, so padding and unused attribute slots have to be zero.
    std::memset(&s, 0, sizeof(s));
    const zadRHIBuffer* buffer = layout.ppVertexBuffer ? *layout.ppVertexBuffer : nullptr;
    s.stride = buffer ? buffer->GetElementSize() : 0;
    s.attributeCount = uint32(layout.numAttributes > 0 ? layout.numAttributes : 0);
    s.perInstance = s.attributeCount > 0 && layout.pLayoutInfo[0].divisor != 0 ? 1 : 0;
    for (uint32 i = 0; i < s.attributeCount && i < 8; ++i) {
        s.attributes[i] = layout.pLayoutInfo[i];
    }
    // Only eight attributes are stored in full; the rest are folded into a CRC. A layout with 10
    // attributes keeps 0 to 7 and hashes 8 and 9, so a change in those still shows.
    if (s.attributeCount > 8) {
        s.overflowHash =
            Checksum_CRC32(layout.pLayoutInfo + 8, int((s.attributeCount - 8) * sizeof(zadRHIVertexAttribute)), 0);
    }
    return s;
}

VkBuffer HandleOf(zadRHIBuffer* buffer)
{
    return buffer ? static_cast<zadVKBuffer*>(buffer)->Handle() : VK_NULL_HANDLE;
}

} // namespace

// Brings the command buffer to the point where only the draw itself is missing. On false the
// caller must not draw. The dirty bits are cleared only at the very end, so a draw given up
// halfway leaves its pending work for the next one.
bool zadRHIStateVK::PrepareDraw(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount,
                                zadRHIBuffer* indexBuffer)
{
    zadRHIShaderVK* program =
        static_cast<zadRHIShaderVK*>(zadRHI::cShaders ? zadRHI::cShaders->BindedShader() : nullptr);
    zadVKCommandBuffer* commandBuffer = FrameCommandBuffer();
    if (program == nullptr || program->m_bError || commandBuffer == nullptr || m_pDevice == nullptr ||
        BoundTarget() == nullptr || program->StageCount() != 2 || layoutCount < 0 || layoutCount > 32) {
        return false;
    }
    // A new recording starts with nothing bound.
    if (commandBuffer != m_pLastCommandBuffer || commandBuffer->ResetCount() != m_qwLastResetCount) {
        m_pLastCommandBuffer = commandBuffer;
        m_qwLastResetCount = commandBuffer->ResetCount();
        m_dirtyBits |= DIRTY_TEXTURES | DIRTY_PROGRAM | DIRTY_UNIFORMS | DIRTY_PIPELINE;
        m_bBindingsKnown = false;
    }
    // The topology is part of the pipeline key, so a new primitive type needs another pipeline.
    if (primitive != m_iPrimitive) {
        m_iPrimitive = primitive;
        m_dirtyBits |= DIRTY_PIPELINE;
    }
    // Textures last drawn into move to their sampling layout, outside the pass.
    bool reopen = false;
    for (TextureUnit& unit : m_units) {
        zadVKTexture* texture = RHIVK_GetVKTexture(unit.texture.RefType());
        if (texture == nullptr || !texture->HasImages() ||
            texture->m_cView.m_eLayout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
            continue;
        }
        // The layout change is kept out of the render pass, where Vulkan restricts barriers
        // tightly. The pass is ended at most once in this loop, at the first texture that has to
        // move.
        if (commandBuffer->InRenderPass()) {
            commandBuffer->EndRenderPass();
            reopen = true;
        }
        texture->TransitionToShaderRead(false);
        // A multisampled texture has a second image with a layout of its own, which is moved along
        // with the first.
        if (texture->m_pMSAASurface) {
            texture->TransitionToShaderRead(true);
        }
        m_dirtyBits |= DIRTY_TEXTURES;
    }
    if (reopen || !commandBuffer->InRenderPass()) {
        ResumeRenderPass();
    }
    UpdateSamplers();
    zadVKCommandBuffer* current = FrameCommandBuffer();
    // The command buffer is fetched and tested again in case it changed during the steps above.
    // Bindings recorded into the earlier one do not carry over, so everything counts as dirty once
    // more.
    if (current != m_pLastCommandBuffer || current->ResetCount() != m_qwLastResetCount) {
        m_pLastCommandBuffer = current;
        m_qwLastResetCount = current->ResetCount();
        m_dirtyBits |= DIRTY_TEXTURES | DIRTY_PROGRAM | DIRTY_UNIFORMS | DIRTY_PIPELINE;
        m_bBindingsKnown = false;
    }
    const VkCommandBuffer cb = current->Handle();
    if (m_dirtyBits & (DIRTY_TEXTURES | DIRTY_PROGRAM | DIRTY_UNIFORMS)) {
        // A program that binds nothing has no set layouts, so there is no set to fetch or write.
        if (program->DescriptorLayout() && program->DescriptorLayout()->SetLayoutCount() > 0) {
            // Each change takes a set from the pool instead of rewriting the one bound before,
            // because earlier draws in this command buffer still refer to that one until the GPU
            // has run them.
            zadVKDescriptorSet* set =
                RHIVK_GetDescriptorPools()->GetSet(program->DescriptorLayout(), FrameCommandBuffer());
            if (set == nullptr) {
                return false;
            }
            zadStr error;
            if (!set->UpdateAndBind(*program, *this, cb, error)) {
                // Refused for good: the manager answers the default program for it from now on.
                zadPlatform::cApp->Warning("zadRHIStateVK::PrepareDraw: program %s is refused: %s\n",
                                           program->GetName(), error.c_str());
                // From the next draw on, the check at the top of this method turns the program
                // away before anything is recorded.
                program->m_bError = true;
                return false;
            }
            RHIVK_GetDescriptorUpdatesStat()->Add(1);
        }
    }
    if (layoutCount != m_iLastLayoutCount) {
        m_dirtyBits |= DIRTY_PIPELINE;
    }
    VkBuffer buffers[32];
    VkDeviceSize offsets[32];
    for (int32 i = 0; i < layoutCount; ++i) {
        const zadVKLayoutSignature signature = SignatureOf(layouts[i]);
        if (std::memcmp(&signature, &m_aLastLayouts[i], sizeof(signature)) != 0) {
            // The bit outlives an early return in this loop. That matters because the signature is
            // stored at once: the next draw would find it unchanged, yet still fetches the
            // pipeline thanks to the bit.
            m_dirtyBits |= DIRTY_PIPELINE;
            m_aLastLayouts[i] = signature;
        }
        buffers[i] = HandleOf(layouts[i].ppVertexBuffer ? *layouts[i].ppVertexBuffer : nullptr);
        offsets[i] = 0;
        // Vulkan needs a real buffer in each slot here, so a layout without one cancels the draw
        // before any vertex buffer is bound.
        if (buffers[i] == VK_NULL_HANDLE) {
            return false;
        }
    }
    m_iLastLayoutCount = layoutCount;
    // A new recording sets this bit too, so the pipeline is bound at least once in each recording
    // that draws.
    if (m_dirtyBits & DIRTY_PIPELINE) {
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, GetPipeline(layouts, layoutCount));
    }
    // Only what this recording does not have bound yet (lavapipe's cost per recorded binding is
    // far above a draw's).
    if (layoutCount > 0 && (!m_bBindingsKnown || layoutCount > m_iBoundBufferCount ||
                            std::memcmp(buffers, m_aBoundBuffers, sizeof(VkBuffer) * size_t(layoutCount)) != 0)) {
        vkCmdBindVertexBuffers(cb, 0, uint32(layoutCount), buffers, offsets);
        // The count only grows within a recording, as higher slots stay bound when a later draw
        // uses fewer. After a draw with 3 buffers and one with just the first of them, a third
        // draw with the same 3 binds nothing.
        if (!m_bBindingsKnown || layoutCount > m_iBoundBufferCount) {
            m_iBoundBufferCount = layoutCount;
        }
        std::memcpy(m_aBoundBuffers, buffers, sizeof(VkBuffer) * size_t(layoutCount));
    }
    if (indexBuffer != nullptr) {
        const VkBuffer handle = HandleOf(indexBuffer);
        const VkIndexType type = indexBuffer->GetElementSize() == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
        // The type is compared along with the handle, because the same buffer bound with another
        // index width would be read wrongly.
        if (!m_bBindingsKnown || handle != m_cBoundIndexBuffer || type != m_eBoundIndexType) {
            vkCmdBindIndexBuffer(cb, handle, 0, type);
            m_cBoundIndexBuffer = handle;
            m_eBoundIndexType = type;
        }
    }
    // The viewport and scissor are dynamic in every pipeline made here, so they survive a pipeline
    // change and are recorded again only when their values differ.
    if (!m_bBindingsKnown || std::memcmp(&m_cViewport, &m_cBoundViewport, sizeof(m_cViewport)) != 0) {
        vkCmdSetViewport(cb, 0, 1, &m_cViewport);
        m_cBoundViewport = m_cViewport;
    }
    if (!m_bBindingsKnown || std::memcmp(&m_cScissor, &m_cBoundScissor, sizeof(m_cScissor)) != 0) {
        vkCmdSetScissor(cb, 0, 1, &m_cScissor);
        m_cBoundScissor = m_cScissor;
    }
    if (!m_bBindingsKnown) {
        // Buffers bound before this recording are not bound in it.
        if (indexBuffer == nullptr) {
            // Suppose the last recording had index buffer X bound and this one starts with an
            // unindexed draw. Left as it was, X would look bound to the next indexed draw, which
            // would then skip vkCmdBindIndexBuffer.
            m_cBoundIndexBuffer = VK_NULL_HANDLE;
        }
        if (layoutCount == 0) {
            // For the same reason the vertex buffer count drops to 0 when the first draw of a
            // recording has no layouts.
            m_iBoundBufferCount = 0;
        }
        m_bBindingsKnown = true;
    }
    m_dirtyBits = 0;
    RHIVK_GetDrawCallsStat()->Add(1);
    return true;
}

void zadRHIStateVK::DrawArrays(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount, int32 vertexCount,
                               int32 firstVertex)
{
    // The cheap tests come first, so an empty draw neither opens a render pass nor changes any
    // state. Unlike the index count of DrawElements, a vertex count of 0 draws nothing.
    if (vertexCount <= 0 || firstVertex < 0 || !PrepareDraw(primitive, layouts, layoutCount, nullptr)) {
        return;
    }
    vkCmdDraw(FrameCommandBuffer()->Handle(), uint32(vertexCount), 1, uint32(firstVertex), 0);
}

namespace {

// The indices a draw may read: 0 means the whole buffer; false when the range leaves the buffer.
bool IndexRange(const zadRHIBuffer* indexBuffer, int32& indexCount, int32 firstIndex)
{
    const uint32 size = indexBuffer->GetElementSize();
    // A buffer with element size 0 counts as having no indices, which makes the final test fail
    // for every range and avoids the division.
    const int64 total = size ? int64(indexBuffer->GetSize() / size) : 0;
    if (indexCount == 0) {
        indexCount = int32(total - firstIndex);
    }
    // The sum is formed in 64 bits so that it cannot overflow. For 12 bytes of 2-byte indices the
    // total is 6: first 2 with count 0 becomes count 4 and fits, first 4 with count 3 reaches 7
    // and is refused, and first 6 with count 0 leaves nothing to draw.
    return firstIndex >= 0 && indexCount > 0 && int64(firstIndex) + indexCount <= total;
}

} // namespace

void zadRHIStateVK::DrawElements(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount,
                                 zadRHIBuffer* indexBuffer, int32 indexCount, int32 firstIndex)
{
    ZAD_ASSERT(indexBuffer);
    // IndexRange replaces a count of 0 in indexCount itself, so it has to run before the count is
    // used. It also stands before PrepareDraw, so a range outside the buffer leaves the state
    // alone.
    if (indexBuffer == nullptr || !IndexRange(indexBuffer, indexCount, firstIndex) ||
        !PrepareDraw(primitive, layouts, layoutCount, indexBuffer)) {
        return;
    }
    vkCmdDrawIndexed(FrameCommandBuffer()->Handle(), uint32(indexCount), 1, uint32(firstIndex), 0, 0);
}

void zadRHIStateVK::DrawIndexedVertexBuffer(int32 primitive, zadRHIBuffer* vertexBuffer, zadRHIBuffer* indexBuffer,
                                            const zadRHIVertexAttribute* attributes, int32 attributeCount,
                                            int32 indexCount, int32 firstIndex)
{
    ZAD_ASSERT(vertexBuffer);
    ZAD_ASSERT(indexBuffer);
    if (vertexBuffer == nullptr || indexBuffer == nullptr) {
        return;
    }
    zadRHIBuffer* buffers[1] = {vertexBuffer};
    // Wraps the single buffer as a one-element layout list. Layout and array live on this stack
    // frame, which is enough because PrepareDraw copies what it remembers instead of keeping the
    // pointers.
    const zadRHIVertexLayout layout = {attributes, buffers, attributeCount};
    DrawElements(primitive, &layout, 1, indexBuffer, indexCount, firstIndex);
}

void zadRHIStateVK::DrawInstancedGeometry(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount,
                                          zadRHIBuffer* indexBuffer, int32 instanceCount, int32 indexCount,
                                          int32 firstIndex, int32 instanceOffset)
{
    ZAD_ASSERT(indexBuffer);
    // No instances means no draw; there is no "all" meaning for 0 here as there is for the index
    // count. A negative offset is refused because it is cast to unsigned below.
    if (indexBuffer == nullptr || instanceCount <= 0 || instanceOffset < 0 ||
        !IndexRange(indexBuffer, indexCount, firstIndex) ||
        !PrepareDraw(primitive, layouts, layoutCount, indexBuffer)) {
        return;
    }
    // The instance offset is passed as firstInstance, so the bindings with instance rate start
    // reading at that element, while those with vertex rate are not affected.
    vkCmdDrawIndexed(FrameCommandBuffer()->Handle(), uint32(indexCount), uint32(instanceCount), uint32(firstIndex), 0,
                     uint32(instanceOffset));
}
