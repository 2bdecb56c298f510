// Draw submission through the Vulkan back end against a bare Vulkan program of our own issuing the
// same commands for the same geometry, both on lavapipe under a private Xvfb in one run.
//
// A frame is N indexed draws of a small quad in groups of 10, with a blend change (and the program
// bound again) between groups, then the frame's commands are submitted and waited for, so the
// driver's work is part of the figure. Both sides draw with the same program: "progs/benchDraw",
// the position through the two matrices of a "RenderView" block and the vertex colour. The bare
// program makes its render pass, its two pipelines (blend off and on), its descriptor set and its
// buffers once, on the back end's device and queue with the back end's shader modules, and per
// frame records: begin the pass, bind the buffers, for each group bind the pipeline and the set,
// the draws, end, submit, wait. Ours: the RHI's state setters and DrawIndexedVertexBuffer, then
// Flush (submit and wait) and Present.
//
// The OpenGL back end's figures for the same frames are bench_openglDraws (one back end per
// process: run both in the same session).

#include "../tests/support/bareVulkan.h"
#include "../tests/support/vulkanWindow.h"

#include "rhi/vulkan/rhiContextVK.h"
#include "rhi/vulkan/rhiShadersVK.h"
#include "rhi/vulkan/rhiStateVK.h"
#include "rhi/vulkan/rhiVK.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern zadCvar v_vsync;

namespace {

// Before the first allocation of the driver (see bench/openglDraws.cpp): every arm draws under the
// same allocator policy.
[[maybe_unused]] const bool sHeapFixed = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
}();

constexpr int32 kSize = 64;

constexpr const char* kProgram = "#ifdef SHADER_VERTEX\n"
                                 "layout(__binding__) uniform RenderView { mat4 uProjectionMatrix; mat4 "
                                 "uModelViewMatrix; };\n"
                                 "__in__ vec3 attrib0;\n"
                                 "__in__ vec2 attrib1;\n"
                                 "__in__ vec4 attrib2;\n"
                                 "__out__ vec4 vColor;\n"
                                 "void main() {\n"
                                 "    gl_Position = uProjectionMatrix * (uModelViewMatrix * vec4(attrib0, 1.0));\n"
                                 "    vColor = attrib2;\n"
                                 "}\n"
                                 "#endif\n"
                                 "#ifdef SHADER_PIXEL\n"
                                 "__in__ vec4 vColor;\n"
                                 "__out__ vec4 outFragment0;\n"
                                 "void main() { outFragment0 = vColor; }\n"
                                 "#endif\n";

struct Vertex {
    float x, y, z, u, v;
    uint8 rgba[4];
};

const zadRHIVertexAttribute kLayout[3] = {{0, RVF_FLOAT3, 0, 0}, {1, RVF_FLOAT2, 12, 0}, {2, RVF_UBYTE4N, 20, 0}};
const Vertex kQuad[4] = {{-0.1f, -0.1f, 0.5f, 0, 0, {255, 0, 0, 128}},
                         {0.1f, -0.1f, 0.5f, 1, 0, {255, 0, 0, 128}},
                         {-0.1f, 0.1f, 0.5f, 0, 1, {255, 0, 0, 128}},
                         {0.1f, 0.1f, 0.5f, 1, 1, {255, 0, 0, 128}}};
const uint16 kIndices[6] = {0, 1, 2, 2, 1, 3};
const float kIdentities[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                               1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void AddMembers(zadArray<zadRHIUniformMember>& members)
{
    members.Push(zadRHIUniformMember{"uProjectionMatrix", 3, 16, 4, 4, 1});
    members.Push(zadRHIUniformMember{"uModelViewMatrix", 3, 16, 4, 4, 1});
}

zadTest::VulkanWindow sWindow;
zadSharedPtr<zadRHIUniformBuffer> sView;
zadRHIShaderVK* sProgram = nullptr;

// The window, the back end without the validation layer, the program and the block (once).
bool Start()
{
    static bool started = false;
    static bool ready = false;
    if (started) {
        return ready;
    }
    started = true;
    v_vsync.Set("0");
    if (!sWindow.OpenWithPrograms(kSize, kSize,
                                  {std::filesystem::path(ZAD_SOURCE_DIR) / "data/progs/default.shader"})) {
        return false;
    }
    std::ofstream(sWindow.Window().Root() / "base" / "progs" / "benchDraw.shader") << kProgram;
    vk_enableDebugging.Set("0");
    sWindow.Restart();
    zadRHIShader* program = zadRHI::cShaders->FindShader("progs/benchDraw");
    if (program == nullptr || program->m_bError || program == zadRHI::cShaders->GetDefaultShader()) {
        return false;
    }
    sProgram = static_cast<zadRHIShaderVK*>(program);
    zadRHI::cState->CreateUniformBuffer(sView, "RenderView", 128, RBOU_DYNAMIC, &AddMembers);
    sView->Update(kIdentities, 0, 128);
    ready = true;
    return true;
}

void OurBackEnd(benchmark::State& state)
{
    if (!Start()) {
        state.SkipWithError("Xvfb, lavapipe or the program not available");
        return;
    }
    zadRHIState* rhi = zadRHI::cState;
    zadRefCountPtr<zadRHIBuffer> vb(rhi->CreateVertexBuffer(kQuad, 4, sizeof(Vertex), RBOU_STATIC));
    zadRefCountPtr<zadRHIBuffer> ib(rhi->CreateIndexBuffer(kIndices, 6, 2, RBOU_STATIC));
    rhi->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
    rhi->EnableDepthTest(false);
    rhi->EnableCull(false);
    const int32 draws = int32(state.range(0));
    for (auto _ : state) {
        rhi->BeginFrame();
        for (int32 i = 0; i < draws; ++i) {
            if (i % 10 == 0) {
                rhi->EnableBlend((i / 10) % 2 == 0);
                sProgram->Bind();
            }
            rhi->DrawIndexedVertexBuffer(RPT_TRIANGLES, vb.RefType(), ib.RefType(), kLayout, 3, 6, 0);
        }
        rhi->Flush();
        rhi->Present();
        rhi->EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * draws);
}

// ---- the bare program -------------------------------------------------------------------------------

class BareDraws {
public:
    void Open()
    {
        zadVKDevice* device = RHIVK_GetContext()->GetDevice();
        m_device = device->Handle();
        m_physical = device->PhysicalHandle();
        m_queue = device->PresentQueue()->Handle();

        // The block's binding in the vertex stage's set, as the program's reflection gives it.
        uint32 binding = 0;
        const zadArray<zadVKReflectBinding>& bindings = sProgram->Stage(RSS_VERTEX).m_cReflection.Bindings();
        for (uint32 i = 0; i < bindings.Length(); ++i) {
            binding = bindings[i].binding;
        }

        m_target = zadTest::BareCreateColourTarget(m_device, m_physical, uint32(kSize), uint32(kSize));

        // Buffers: vertices, indices, the block.
        m_vertices = Buffer(kQuad, sizeof(kQuad), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, m_vertexMemory);
        m_indices = Buffer(kIndices, sizeof(kIndices), VK_BUFFER_USAGE_INDEX_BUFFER_BIT, m_indexMemory);
        m_block = Buffer(kIdentities, sizeof(kIdentities), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, m_blockMemory);

        // The set: the block at its binding in the vertex stage.
        VkDescriptorSetLayoutBinding lb = {};
        lb.binding = binding;
        lb.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        lb.descriptorCount = 1;
        lb.stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
        VkDescriptorSetLayoutCreateInfo li = {};
        li.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        li.bindingCount = 1;
        li.pBindings = &lb;
        BARE_CHECK(vkCreateDescriptorSetLayout(m_device, &li, nullptr, &m_setLayout));
        VkPipelineLayoutCreateInfo pli = {};
        pli.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        pli.setLayoutCount = 1;
        pli.pSetLayouts = &m_setLayout;
        BARE_CHECK(vkCreatePipelineLayout(m_device, &pli, nullptr, &m_layout));
        const VkDescriptorPoolSize size = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1};
        VkDescriptorPoolCreateInfo dpi = {};
        dpi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        dpi.maxSets = 1;
        dpi.poolSizeCount = 1;
        dpi.pPoolSizes = &size;
        BARE_CHECK(vkCreateDescriptorPool(m_device, &dpi, nullptr, &m_pool));
        VkDescriptorSetAllocateInfo dai = {};
        dai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        dai.descriptorPool = m_pool;
        dai.descriptorSetCount = 1;
        dai.pSetLayouts = &m_setLayout;
        BARE_CHECK(vkAllocateDescriptorSets(m_device, &dai, &m_set));
        const VkDescriptorBufferInfo info = {m_block, 0, sizeof(kIdentities)};
        VkWriteDescriptorSet write = {};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = m_set;
        write.dstBinding = binding;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        write.pBufferInfo = &info;
        vkUpdateDescriptorSets(m_device, 1, &write, 0, nullptr);

        m_pipelines[0] = Pipeline(false);
        m_pipelines[1] = Pipeline(true);

        m_frame = zadTest::BareCreateFrameCommands(m_device, device->PresentQueue()->Family());
    }

    void Close()
    {
        vkDeviceWaitIdle(m_device);
        zadTest::BareDestroyFrameCommands(m_device, m_frame);
        vkDestroyPipeline(m_device, m_pipelines[0], nullptr);
        vkDestroyPipeline(m_device, m_pipelines[1], nullptr);
        vkDestroyDescriptorPool(m_device, m_pool, nullptr);
        vkDestroyPipelineLayout(m_device, m_layout, nullptr);
        vkDestroyDescriptorSetLayout(m_device, m_setLayout, nullptr);
        for (VkBuffer buffer : {m_vertices, m_indices, m_block}) {
            vkDestroyBuffer(m_device, buffer, nullptr);
        }
        for (VkDeviceMemory memory : {m_vertexMemory, m_indexMemory, m_blockMemory}) {
            vkFreeMemory(m_device, memory, nullptr);
        }
        zadTest::BareDestroyColourTarget(m_device, m_target);
    }

    void Frame(int32 draws)
    {
        const VkClearValue clear = {};
        zadTest::BareBeginFrame(m_frame, m_target, uint32(kSize), uint32(kSize), clear);
        VkCommandBuffer commands = m_frame.commands;
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(commands, 0, 1, &m_vertices, &offset);
        vkCmdBindIndexBuffer(commands, m_indices, 0, VK_INDEX_TYPE_UINT16);
        for (int32 i = 0; i < draws; ++i) {
            if (i % 10 == 0) {
                vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipelines[(i / 10) % 2 == 0 ? 1 : 0]);
                vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_layout, 0, 1, &m_set, 0, nullptr);
            }
            vkCmdDrawIndexed(commands, 6, 1, 0, 0, 0);
        }
        zadTest::BareEndFrame(m_device, m_queue, m_frame);
    }

private:
    VkBuffer Buffer(const void* data, size_t bytes, VkBufferUsageFlags usage, VkDeviceMemory& memory)
    {
        return zadTest::BareCreateHostBuffer(m_device, m_physical, data, bytes, usage, memory);
    }

    VkPipeline Pipeline(bool blend)
    {
        const VkVertexInputBindingDescription binding = {0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX};
        const VkVertexInputAttributeDescription attributes[3] = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
                                                                 {1, 0, VK_FORMAT_R32G32_SFLOAT, 12},
                                                                 {2, 0, VK_FORMAT_R8G8B8A8_UNORM, 20}};
        VkPipelineVertexInputStateCreateInfo input = {};
        input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
        input.vertexBindingDescriptionCount = 1;
        input.pVertexBindingDescriptions = &binding;
        input.vertexAttributeDescriptionCount = 3;
        input.pVertexAttributeDescriptions = attributes;
        return zadTest::BareCreatePipeline(
            m_device, sProgram->Stage(RSS_VERTEX).m_cModule, sProgram->Stage(RSS_FRAGMENT).m_cModule, input, blend,
            VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, m_layout, m_target.pass, uint32(kSize), uint32(kSize));
    }

    VkDevice m_device = VK_NULL_HANDLE;
    VkPhysicalDevice m_physical = VK_NULL_HANDLE;
    VkQueue m_queue = VK_NULL_HANDLE;
    zadTest::BareColourTarget m_target;
    VkBuffer m_vertices = VK_NULL_HANDLE, m_indices = VK_NULL_HANDLE, m_block = VK_NULL_HANDLE;
    VkDeviceMemory m_vertexMemory = VK_NULL_HANDLE, m_indexMemory = VK_NULL_HANDLE, m_blockMemory = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;
    VkPipelineLayout m_layout = VK_NULL_HANDLE;
    VkDescriptorPool m_pool = VK_NULL_HANDLE;
    VkDescriptorSet m_set = VK_NULL_HANDLE;
    VkPipeline m_pipelines[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    zadTest::BareFrameCommands m_frame;
};

void BareVulkan(benchmark::State& state)
{
    if (!Start()) {
        state.SkipWithError("Xvfb, lavapipe or the program not available");
        return;
    }
    // Our back end's frame is finished and idle while the bare program uses the queue.
    zadRHI::cState->Flush();
    BareDraws bare;
    bare.Open();
    const int32 draws = int32(state.range(0));
    for (auto _ : state) {
        bare.Frame(draws);
    }
    state.SetItemsProcessed(state.iterations() * draws);
    bare.Close();
}

BENCHMARK(BareVulkan)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(OurBackEnd)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
