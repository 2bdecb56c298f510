// Particle sprites on lavapipe under a private Xvfb at 1280 x 720, side by side in one run:
//   - ParticleSprites/N: N sprite records (the engine's white texture, blended additively, depth
//     test on, no depth writes) sorted and drawn by the particle pass (RenderParticles on the real
//     Vulkan back end: "progs/particle_instanced", one instanced draw from the pass's ring of
//     instance buffers) after a clear, then the back end's Flush (submit and wait); the frame's
//     present is outside the clock;
//   - BareVulkanSprites/N: a plain Vulkan program of this file on the back end's device and queue
//     drawing the same N quads from the same instance data (108 bytes a sprite, in the order the
//     pass sorts them, copied into a mapped buffer each frame) as one instanced draw of a unit quad
//     with the same blending into a 1280 x 720 image of its own cleared by its render pass, then
//     submit and wait. Its program ("progs/benchSprite", written here in the game's Vulkan
//     dialect) is the instanced particle program without the soft edge (the sprites have none):
//     the colour from a 1 x 1 white texture of its own, the vertex colour and the environment
//     colour. It has no depth attachment (the pass tests depth against a cleared buffer and writes
//     none, so every fragment passes either way).
//   - BackEndEmptyFrame: the back end's frame of ParticleSprites with no sprite (begin, clear of
//     colour, depth and stencil, Flush): its fixed part.
// The pass's row counts the window pixels its first frame lit ("lit_pixels", read back untimed): the
// same count as the OpenGL benchmark's rows for the same sprites shows the picture is drawn.
// The ratio asked for is ParticleSprites/N over BareVulkanSprites/N (target: at most 1.3 for 1 000
// and 10 000 sprites). The OpenGL back end's figures are bench_particleSpritesGL (one back end per
// process).
#include "particleSpriteRecords.h"
#include "../tests/support/bareVulkan.h"
#include "../tests/support/vulkanWindow.h"
#include "../tests/support/worldLevels.h"

#include "core/cvar.h"
#include "game/model/corvathMX.h"
#include "game/particles/particleDefs.h"
#include "game/particles/particleRender.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderResource.h"
#include "renderer/renderView.h"
#include "renderer/sprite.h"
#include "renderer/texture.h"
#include "rhi/vulkan/rhiContextVK.h"
#include "rhi/vulkan/rhiShadersVK.h"
#include "rhi/vulkan/rhiStateVK.h"
#include "rhi/vulkan/rhiVK.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

extern zadCvar v_vsync;

namespace {

constexpr int32 kSpriteVKWidth = 1280;
constexpr int32 kSpriteVKHeight = 720;
constexpr uint32 kSpriteVKClearAll = 7;

constexpr const char* kBareSpriteProgramText =
    "#ifdef SHADER_VERTEX\n"
    "layout(__binding__) uniform RenderView { mat4 uProjectionMatrix; mat4 uModelViewMatrix; };\n"
    "__in__ vec3 attrib0;\n"
    "__in__ vec2 attrib1;\n"
    "__in__ vec4 attrib2;\n"
    "__in__ vec4 attrib3;\n"
    "__in__ vec4 attrib4;\n"
    "__in__ vec4 attrib5;\n"
    "__in__ vec4 attrib6;\n"
    "__in__ vec4 attrib7;\n"
    "__in__ vec4 attrib8;\n"
    "__out__ vec4 vColor;\n"
    "__out__ vec4 vEnvironment;\n"
    "__out__ vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec4 world = attrib0.x * attrib5 + attrib0.y * attrib6 + attrib0.z * attrib7 + attrib8;\n"
    "    gl_Position = uProjectionMatrix * (uModelViewMatrix * world);\n"
    "    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;\n"
    "    vTexCoord = vec2(mix(attrib4.x, attrib4.z, attrib1.x), mix(attrib4.y, attrib4.w, attrib1.y));\n"
    "    vColor = attrib2;\n"
    "    vEnvironment = attrib3;\n"
    "}\n"
    "#endif\n"
    "#ifdef SHADER_PIXEL\n"
    "__in__ vec4 vColor;\n"
    "__in__ vec4 vEnvironment;\n"
    "__in__ vec2 vTexCoord;\n"
    "layout(__binding__) uniform sampler2D uDiffuse;\n"
    "__out__ vec4 outFragment0;\n"
    "void main() {\n"
    "    vec4 texel = texture(uDiffuse, vTexCoord);\n"
    "    outFragment0 = vec4(mix(vEnvironment.rgb, vColor.rgb, texel.rgb), texel.a * vColor.a);\n"
    "}\n"
    "#endif\n";

const float kBareSpriteQuad[4][5] = {{1.0f, 0.0f, -1.0f, 1.0f, 0.0f},
                                     {-1.0f, 0.0f, -1.0f, 0.0f, 0.0f},
                                     {1.0f, 0.0f, 1.0f, 1.0f, 1.0f},
                                     {-1.0f, 0.0f, 1.0f, 0.0f, 1.0f}};
const uint16 kBareSpriteIndices[6] = {0, 1, 2, 2, 1, 3};

zadTest::VulkanWindow sSpriteWindow;
zadRHIShaderVK* sBareSpriteProgram = nullptr;
zadRenderView sSpriteView;

// The window with the particle programs, the back end without the validation layer, the global
// render resources and the bare program (once).
bool SpriteVKStart()
{
    static bool started = false;
    static bool ready = false;
    if (started) {
        return ready;
    }
    started = true;
    v_vsync.Set("0");
    const std::filesystem::path progs = std::filesystem::path(ZAD_SOURCE_DIR) / "data/progs";
    if (!sSpriteWindow.OpenWithPrograms(
            kSpriteVKWidth, kSpriteVKHeight,
            {progs / "default.shader", progs / "particle.shader", progs / "particle_instanced.shader"})) {
        return false;
    }
    std::ofstream(sSpriteWindow.Window().Root() / "base" / "progs" / "benchSprite.shader") << kBareSpriteProgramText;
    vk_enableDebugging.Set("0");
    sSpriteWindow.Restart();
    zadRHIShader* program = zadRHI::cShaders->FindShader("progs/benchSprite");
    if (program == nullptr || program->m_bError || program == zadRHI::cShaders->GetDefaultShader()) {
        std::fprintf(stderr, "the bare sprite program did not build\n");
        return false;
    }
    sBareSpriteProgram = static_cast<zadRHIShaderVK*>(program);
    zadRenderResource::InitAll();
    Render_CreateGlobalTextures();
    Render_GetCommandList().Init();
    Render_GetCommandList().m_bThreadedRequested = false;
    Render_GetCommandList().m_bThreaded = false;
    zadTest::SetupWorldView(sSpriteView, zadVec3(0.0f, 0.0f, 0.0f), 90.0f, kSpriteVKWidth, kSpriteVKHeight);
    ready = true;
    return true;
}

using zadBench::SpriteBenchRecords;

// One frame of the back end: a new frame block, the frame's begin and clear of colour, depth and
// stencil, what draw records, and the back end's Flush (submit and wait).
template <class Draw>
void BackEndFrame(const Draw& draw)
{
    Render_GetCommandList().SwapFrameData();
    zadRHI::cState->BeginFrame();
    zadRHI::cState->Clear(kSpriteVKClearAll);
    draw();
    zadRHI::cState->Flush();
}

void BackEndPresent()
{
    zadRHI::cState->Present();
    zadRHI::cState->EndFrame();
}

// The clocked frames of a row, each frame's present outside the clock.
template <class Draw>
void TimeBackEndFrames(benchmark::State& state, const Draw& draw)
{
    for (auto _ : state) {
        BackEndFrame(draw);
        state.PauseTiming();
        BackEndPresent();
        state.ResumeTiming();
    }
}

void BM_ParticleSprites(benchmark::State& state)
{
    if (!SpriteVKStart()) {
        state.SkipWithError("Xvfb, lavapipe or the programs not available");
        return;
    }
    const std::vector<zadParticleDrawRecord> records = SpriteBenchRecords(int(state.range(0)));
    const auto draw = [&] {
        zadParticleSpriteList sprites;
        for (const zadParticleDrawRecord& r : records) {
            if (zadParticleDrawRecord* out = sprites.Add()) {
                *out = r;
            }
        }
        RenderParticles(sSpriteView, sprites, nullptr);
    };
    double lit = 0.0;
    for (int i = 0; i < 2 * 16; ++i) {
        BackEndFrame(draw); // every buffer of the ring made
        if (i == 0) {
            // The back buffer's pixels the frame lit (untimed): the OpenGL benchmark's rows count
            // the same picture.
            void* picture = nullptr;
            zadRHI::cState->ReadPixels(&picture);
            if (picture != nullptr) {
                const uint8* p = static_cast<const uint8*>(picture);
                for (size_t k = 0; k < size_t(kSpriteVKWidth) * size_t(kSpriteVKHeight) * 4; k += 4) {
                    lit += (p[k] | p[k + 1] | p[k + 2]) != 0 ? 1.0 : 0.0;
                }
                std::free(picture);
            }
        }
        BackEndPresent();
    }
    TimeBackEndFrames(state, draw);
    state.counters["sprites"] = double(records.size());
    state.counters["lit_pixels"] = lit;
}

// The back end's frame with no sprite (begin, clear, Flush; present outside the clock): the fixed
// part of ParticleSprites/N.
void BM_BackEndEmptyFrame(benchmark::State& state)
{
    if (!SpriteVKStart()) {
        state.SkipWithError("Xvfb, lavapipe or the programs not available");
        return;
    }
    TimeBackEndFrames(state, [] {});
}

// ---- the bare Vulkan program ----------------------------------------------------------------------

class BareSprites {
public:
    void Open(const float* matrices, const std::vector<zadParticleInstance>& instances)
    {
        m_count = uint32(instances.size());
        m_instanceBytes = instances.size() * sizeof(zadParticleInstance);
        m_source = instances.data();
        zadVKDevice* device = RHIVK_GetContext()->GetDevice();
        m_device = device->Handle();
        m_physical = device->PhysicalHandle();
        m_queue = device->PresentQueue()->Handle();

        // The block's binding in the vertex stage's set, as the program's reflection gives it.
        uint32 binding = 0;
        const zadArray<zadVKReflectBinding>& bindings = sBareSpriteProgram->Stage(RSS_VERTEX).m_cReflection.Bindings();
        for (uint32 i = 0; i < bindings.Length(); ++i) {
            binding = bindings[i].binding;
        }

        m_target =
            zadTest::BareCreateColourTarget(m_device, m_physical, uint32(kSpriteVKWidth), uint32(kSpriteVKHeight));

        // Buffers: vertices, indices, the block.
        m_vertices =
            Buffer(kBareSpriteQuad, sizeof(kBareSpriteQuad), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, m_vertexMemory);
        m_indices =
            Buffer(kBareSpriteIndices, sizeof(kBareSpriteIndices), VK_BUFFER_USAGE_INDEX_BUFFER_BIT, m_indexMemory);
        m_block = Buffer(matrices, 128, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, m_blockMemory);
        m_instances = Buffer(instances.data(), m_instanceBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, m_instanceMemory);
        BARE_CHECK(vkMapMemory(m_device, m_instanceMemory, 0, VK_WHOLE_SIZE, 0, &m_instanceMapped));

        // The sets: the block at its binding in the vertex stage's set, the white texture at the
        // fragment stage's "uDiffuse" binding in its set (one set when both stages share one).
        uint32 vertexSet = 0;
        for (uint32 i = 0; i < bindings.Length(); ++i) {
            vertexSet = bindings[i].set;
        }
        uint32 textureSet = 0;
        uint32 textureBinding = 0;
        const zadArray<zadVKReflectBinding>& fragment =
            sBareSpriteProgram->Stage(RSS_FRAGMENT).m_cReflection.Bindings();
        for (uint32 i = 0; i < fragment.Length(); ++i) {
            if (fragment[i].type == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER) {
                textureSet = fragment[i].set;
                textureBinding = fragment[i].binding;
            }
        }
        MakeWhiteTexture();
        m_setCount = (vertexSet > textureSet ? vertexSet : textureSet) + 1;
        if (m_setCount > 2) {
            std::abort();
        }
        for (uint32 set = 0; set < m_setCount; ++set) {
            VkDescriptorSetLayoutBinding lbs[2] = {};
            uint32 n = 0;
            if (set == vertexSet) {
                lbs[n].binding = binding;
                lbs[n].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
                lbs[n].descriptorCount = 1;
                lbs[n].stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
                ++n;
            }
            if (set == textureSet) {
                lbs[n].binding = textureBinding;
                lbs[n].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
                lbs[n].descriptorCount = 1;
                lbs[n].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
                ++n;
            }
            VkDescriptorSetLayoutCreateInfo li = {};
            li.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
            li.bindingCount = n;
            li.pBindings = lbs;
            BARE_CHECK(vkCreateDescriptorSetLayout(m_device, &li, nullptr, &m_setLayouts[set]));
        }
        VkPipelineLayoutCreateInfo pli = {};
        pli.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        pli.setLayoutCount = m_setCount;
        pli.pSetLayouts = m_setLayouts;
        BARE_CHECK(vkCreatePipelineLayout(m_device, &pli, nullptr, &m_layout));
        const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1},
                                               {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}};
        VkDescriptorPoolCreateInfo dpi = {};
        dpi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        dpi.maxSets = 2;
        dpi.poolSizeCount = 2;
        dpi.pPoolSizes = sizes;
        BARE_CHECK(vkCreateDescriptorPool(m_device, &dpi, nullptr, &m_pool));
        VkDescriptorSetAllocateInfo dai = {};
        dai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        dai.descriptorPool = m_pool;
        dai.descriptorSetCount = m_setCount;
        dai.pSetLayouts = m_setLayouts;
        BARE_CHECK(vkAllocateDescriptorSets(m_device, &dai, m_sets));
        const VkDescriptorBufferInfo info = {m_block, 0, 128};
        const VkDescriptorImageInfo imageInfo = {m_sampler, m_textureView, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet writes[2] = {};
        writes[0].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[0].dstSet = m_sets[vertexSet];
        writes[0].dstBinding = binding;
        writes[0].descriptorCount = 1;
        writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        writes[0].pBufferInfo = &info;
        writes[1].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[1].dstSet = m_sets[textureSet];
        writes[1].dstBinding = textureBinding;
        writes[1].descriptorCount = 1;
        writes[1].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[1].pImageInfo = &imageInfo;
        vkUpdateDescriptorSets(m_device, 2, writes, 0, nullptr);

        m_pipeline = Pipeline();

        m_frame = zadTest::BareCreateFrameCommands(m_device, device->PresentQueue()->Family());
    }

    void Close()
    {
        vkDeviceWaitIdle(m_device);
        zadTest::BareDestroyFrameCommands(m_device, m_frame);
        vkDestroyPipeline(m_device, m_pipeline, nullptr);
        vkUnmapMemory(m_device, m_instanceMemory);
        vkDestroyDescriptorPool(m_device, m_pool, nullptr);
        vkDestroyPipelineLayout(m_device, m_layout, nullptr);
        for (uint32 set = 0; set < m_setCount; ++set) {
            vkDestroyDescriptorSetLayout(m_device, m_setLayouts[set], nullptr);
        }
        vkDestroySampler(m_device, m_sampler, nullptr);
        vkDestroyImageView(m_device, m_textureView, nullptr);
        vkDestroyImage(m_device, m_texture, nullptr);
        vkFreeMemory(m_device, m_textureMemory, nullptr);
        for (VkBuffer buffer : {m_vertices, m_indices, m_block, m_instances}) {
            vkDestroyBuffer(m_device, buffer, nullptr);
        }
        for (VkDeviceMemory memory : {m_vertexMemory, m_indexMemory, m_blockMemory, m_instanceMemory}) {
            vkFreeMemory(m_device, memory, nullptr);
        }
        zadTest::BareDestroyColourTarget(m_device, m_target);
    }

    // One frame: the instance data written into the mapped buffer, the clear, one instanced draw
    // of the unit quad, submit and wait.
    void Frame()
    {
        std::memcpy(m_instanceMapped, m_source, m_instanceBytes);
        VkClearValue clear = {};
        clear.color.float32[3] = 1.0f;
        zadTest::BareBeginFrame(m_frame, m_target, uint32(kSpriteVKWidth), uint32(kSpriteVKHeight), clear);
        VkCommandBuffer commands = m_frame.commands;
        const VkBuffer streams[2] = {m_vertices, m_instances};
        const VkDeviceSize offsets[2] = {0, 0};
        vkCmdBindVertexBuffers(commands, 0, 2, streams, offsets);
        vkCmdBindIndexBuffer(commands, m_indices, 0, VK_INDEX_TYPE_UINT16);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipeline);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_layout, 0, m_setCount, m_sets, 0, nullptr);
        vkCmdDrawIndexed(commands, 6, m_count, 0, 0, 0);
        zadTest::BareEndFrame(m_device, m_queue, m_frame);
    }

private:
    // A 1 x 1 white texture in host-visible linear memory, moved to the shader-read layout by a
    // one-time submit, its view and a linear sampler.
    void MakeWhiteTexture()
    {
        VkImageCreateInfo ii = {};
        ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        ii.imageType = VK_IMAGE_TYPE_2D;
        ii.format = VK_FORMAT_R8G8B8A8_UNORM;
        ii.extent = {1, 1, 1};
        ii.mipLevels = 1;
        ii.arrayLayers = 1;
        ii.samples = VK_SAMPLE_COUNT_1_BIT;
        ii.tiling = VK_IMAGE_TILING_LINEAR;
        ii.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
        ii.initialLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
        BARE_CHECK(vkCreateImage(m_device, &ii, nullptr, &m_texture));
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(m_device, m_texture, &req);
        m_textureMemory = zadTest::BareAllocateMemory(
            m_device, m_physical, req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        vkBindImageMemory(m_device, m_texture, m_textureMemory, 0);
        const VkImageSubresource sub = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
        VkSubresourceLayout layout;
        vkGetImageSubresourceLayout(m_device, m_texture, &sub, &layout);
        void* mapped = nullptr;
        BARE_CHECK(vkMapMemory(m_device, m_textureMemory, 0, VK_WHOLE_SIZE, 0, &mapped));
        std::memset(static_cast<uint8*>(mapped) + layout.offset, 255, 4);
        vkUnmapMemory(m_device, m_textureMemory);
        VkImageViewCreateInfo vi = {};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = m_texture;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = VK_FORMAT_R8G8B8A8_UNORM;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        BARE_CHECK(vkCreateImageView(m_device, &vi, nullptr, &m_textureView));
        VkSamplerCreateInfo si = {};
        si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        si.magFilter = VK_FILTER_LINEAR;
        si.minFilter = VK_FILTER_LINEAR;
        si.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
        si.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
        si.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
        si.maxLod = 0.0f;
        BARE_CHECK(vkCreateSampler(m_device, &si, nullptr, &m_sampler));
        // The layout change, submitted once on a pool of its own.
        VkCommandPoolCreateInfo ci = {};
        ci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        ci.queueFamilyIndex = RHIVK_GetContext()->GetDevice()->PresentQueue()->Family();
        VkCommandPool pool = VK_NULL_HANDLE;
        BARE_CHECK(vkCreateCommandPool(m_device, &ci, nullptr, &pool));
        VkCommandBufferAllocateInfo ai = {};
        ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        ai.commandPool = pool;
        ai.commandBufferCount = 1;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        BARE_CHECK(vkAllocateCommandBuffers(m_device, &ai, &commands));
        VkCommandBufferBeginInfo bi = {};
        bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        BARE_CHECK(vkBeginCommandBuffer(commands, &bi));
        VkImageMemoryBarrier barrier = {};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = VK_ACCESS_HOST_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = m_texture;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr,
                             0, nullptr, 1, &barrier);
        BARE_CHECK(vkEndCommandBuffer(commands));
        VkSubmitInfo submit = {};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        BARE_CHECK(vkQueueSubmit(m_queue, 1, &submit, VK_NULL_HANDLE));
        BARE_CHECK(vkQueueWaitIdle(m_queue));
        vkDestroyCommandPool(m_device, pool, nullptr);
    }

    VkBuffer Buffer(const void* data, size_t bytes, VkBufferUsageFlags usage, VkDeviceMemory& memory)
    {
        return zadTest::BareCreateHostBuffer(m_device, m_physical, data, bytes, usage, memory);
    }

    VkPipeline Pipeline()
    {
        const VkVertexInputBindingDescription bindings[2] = {
            {0, 20, VK_VERTEX_INPUT_RATE_VERTEX}, {1, sizeof(zadParticleInstance), VK_VERTEX_INPUT_RATE_INSTANCE}};
        const VkVertexInputAttributeDescription attributes[9] = {
            {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
            {1, 0, VK_FORMAT_R32G32_SFLOAT, 12},
            {2, 1, VK_FORMAT_R8G8B8A8_UNORM, offsetof(zadParticleInstance, colour)},
            {3, 1, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(zadParticleInstance, envColour)},
            {4, 1, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(zadParticleInstance, texRect)},
            {5, 1, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(zadParticleInstance, matrix)},
            {6, 1, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(zadParticleInstance, matrix) + 16},
            {7, 1, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(zadParticleInstance, matrix) + 32},
            {8, 1, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(zadParticleInstance, matrix) + 48}};
        VkPipelineVertexInputStateCreateInfo input = {};
        input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
        input.vertexBindingDescriptionCount = 2;
        input.pVertexBindingDescriptions = bindings;
        input.vertexAttributeDescriptionCount = 9;
        input.pVertexAttributeDescriptions = attributes;
        return zadTest::BareCreatePipeline(m_device, sBareSpriteProgram->Stage(RSS_VERTEX).m_cModule,
                                           sBareSpriteProgram->Stage(RSS_FRAGMENT).m_cModule, input, true,
                                           VK_BLEND_FACTOR_ONE, m_layout, m_target.pass, uint32(kSpriteVKWidth),
                                           uint32(kSpriteVKHeight));
    }

    VkDevice m_device = VK_NULL_HANDLE;
    VkPhysicalDevice m_physical = VK_NULL_HANDLE;
    VkQueue m_queue = VK_NULL_HANDLE;
    zadTest::BareColourTarget m_target;
    VkBuffer m_vertices = VK_NULL_HANDLE, m_indices = VK_NULL_HANDLE, m_block = VK_NULL_HANDLE;
    VkDeviceMemory m_vertexMemory = VK_NULL_HANDLE, m_indexMemory = VK_NULL_HANDLE, m_blockMemory = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_setLayouts[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    VkDescriptorSet m_sets[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    uint32 m_setCount = 1;
    VkImage m_texture = VK_NULL_HANDLE;
    VkDeviceMemory m_textureMemory = VK_NULL_HANDLE;
    VkImageView m_textureView = VK_NULL_HANDLE;
    VkSampler m_sampler = VK_NULL_HANDLE;
    VkPipelineLayout m_layout = VK_NULL_HANDLE;
    VkDescriptorPool m_pool = VK_NULL_HANDLE;
    VkPipeline m_pipeline = VK_NULL_HANDLE;
    VkBuffer m_instances = VK_NULL_HANDLE;
    VkDeviceMemory m_instanceMemory = VK_NULL_HANDLE;
    void* m_instanceMapped = nullptr;
    const void* m_source = nullptr;
    size_t m_instanceBytes = 0;
    uint32 m_count = 0;
    zadTest::BareFrameCommands m_frame;
};

void BM_BareVulkanSprites(benchmark::State& state)
{
    if (!SpriteVKStart()) {
        state.SkipWithError("Xvfb, lavapipe or the programs not available");
        return;
    }
    std::vector<zadParticleDrawRecord> records = SpriteBenchRecords(int(state.range(0)));
    const std::vector<zadParticleInstance> instances =
        zadBench::SpriteBenchInstancesBackToFront(records, sSpriteView.m_origin);
    float matrices[32];
    std::memcpy(matrices, &sSpriteView.m_matrices.projection, 64);
    std::memcpy(matrices + 16, &sSpriteView.m_matrices.view, 64);
    // Our back end's frame is finished and idle while the bare program uses the queue.
    zadRHI::cState->Flush();
    BareSprites bare;
    bare.Open(matrices, instances);
    for (int i = 0; i < 3; ++i) {
        bare.Frame();
    }
    for (auto _ : state) {
        bare.Frame();
    }
    bare.Close();
    state.counters["sprites"] = double(instances.size());
}

BENCHMARK(BM_ParticleSprites)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BackEndEmptyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareVulkanSprites)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
