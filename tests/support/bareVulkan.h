// What the benchmarks' bare Vulkan programs (the peers of our back end) share: a check that ends
// the program on any failed call (a peer has no error path to measure), device memory of the first
// type that fits, a 2-D image with its own memory, a colour target with its render pass, a
// host-visible buffer filled once, the command buffer and fence of a submit-and-wait frame, and a
// graphics pipeline of fixed state.
#pragma once

#include "framework/types.h"

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

// Ends the program on every result but VK_SUCCESS, so positive status codes such as VK_TIMEOUT
// abort as well. Unlike an assert, the call still runs in a build with NDEBUG. The do/while
// wrapper makes the macro a single statement, so it can stand before a semicolon in an unbraced
// if/else.
#define BARE_CHECK(call)            \
    do {                            \
        if ((call) != VK_SUCCESS) { \
            std::abort();           \
        }                           \
    } while (0)

namespace zadTest {

// Each call makes one allocation for one resource, which the callers below bind at offset 0. The
// caller owns the memory and frees it after destroying the resource bound to it.
inline VkDeviceMemory BareAllocateMemory(VkDevice device, VkPhysicalDevice physical, const VkMemoryRequirements& req,
                                         VkMemoryPropertyFlags flags)
{
    VkPhysicalDeviceMemoryProperties props;
    vkGetPhysicalDeviceMemoryProperties(physical, &props);
    // A type fits when its bit is set in memoryTypeBits and it has all of the wanted flags; extra
    // flags do no harm. With memoryTypeBits 0b1010 and host-visible plus coherent wanted, types 0
    // and 2 are passed over by the mask, type 1 is passed over if it is only device-local, and
    // type 3 is taken if it has both flags.
    uint32 type = 0;
    while (type < props.memoryTypeCount &&
           (!(req.memoryTypeBits & (1u << type)) || (props.memoryTypes[type].propertyFlags & flags) != flags)) {
        ++type;
    }
    VkMemoryAllocateInfo ai = {};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    BARE_CHECK(vkAllocateMemory(device, &ai, nullptr, &memory));
    return memory;
}

// The image comes back as the result and its memory through the reference; the caller releases
// both. The layout is left at zero, VK_IMAGE_LAYOUT_UNDEFINED, so the contents mean nothing until
// something writes them.
inline VkImage BareCreateImage(VkDevice device, VkPhysicalDevice physical, uint32 width, uint32 height, VkFormat format,
                               VkImageUsageFlags usage, VkDeviceMemory& memory)
{
    VkImageCreateInfo ii = {};
    ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = format;
    ii.extent = {width, height, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = usage;
    VkImage image = VK_NULL_HANDLE;
    BARE_CHECK(vkCreateImage(device, &ii, nullptr, &image));
    // Size and allowed memory types are known only once the image exists, and the memory must be
    // bound before a view is made of it. That fixes the order: create, query, allocate, bind.
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device, image, &req);
    memory = BareAllocateMemory(device, physical, req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    vkBindImageMemory(device, image, memory, 0);
    return image;
}

// A colour image, its view, a render pass that clears and keeps it, and a framebuffer over it.
struct BareColourTarget {
    // The handles start null, and Vulkan's destroy and free calls ignore null handles, so a target
    // that was never filled in can still be passed to BareDestroyColourTarget.
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkRenderPass pass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
};

// Builds the parts in the order they depend on each other: image, view, render pass, then the
// framebuffer that ties view and pass together. The image has colour-attachment usage only, so
// copying from it or sampling it would need another usage bit here.
inline BareColourTarget BareCreateColourTarget(VkDevice device, VkPhysicalDevice physical, uint32 width, uint32 height)
{
    BareColourTarget target;
    // Image, view and attachment description share this one format; the framebuffer requires the
    // view's format to match that of the pass.
    const VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    target.image =
        BareCreateImage(device, physical, width, height, format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, target.memory);
    VkImageViewCreateInfo vi = {};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = target.image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    BARE_CHECK(vkCreateImageView(device, &vi, nullptr, &target.view));
    VkAttachmentDescription colour = {};
    colour.format = format;
    colour.samples = VK_SAMPLE_COUNT_1_BIT;
    colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Starting from UNDEFINED lets the driver drop the previous frame's pixels, which costs
    // nothing because the load operation clears them anyway. Changing loadOp to LOAD would need a
    // real initial layout.
    colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    colour.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // The 0 is an index into the pass's attachments, and so into the framebuffer's views and the
    // clear values of BareBeginFrame.
    const VkAttachmentReference ref = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &ref;
    VkRenderPassCreateInfo ri = {};
    ri.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    ri.attachmentCount = 1;
    ri.pAttachments = &colour;
    ri.subpassCount = 1;
    ri.pSubpasses = &subpass;
    BARE_CHECK(vkCreateRenderPass(device, &ri, nullptr, &target.pass));
    VkFramebufferCreateInfo fi = {};
    fi.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fi.renderPass = target.pass;
    fi.attachmentCount = 1;
    fi.pAttachments = &target.view;
    fi.width = width;
    fi.height = height;
    fi.layers = 1;
    BARE_CHECK(vkCreateFramebuffer(device, &fi, nullptr, &target.framebuffer));
    return target;
}

// The GPU must have finished with the target first, which holds once BareEndFrame has returned for
// the last frame that drew to it.
inline void BareDestroyColourTarget(VkDevice device, BareColourTarget& target)
{
    vkDestroyFramebuffer(device, target.framebuffer, nullptr);
    vkDestroyRenderPass(device, target.pass, nullptr);
    vkDestroyImageView(device, target.view, nullptr);
    vkDestroyImage(device, target.image, nullptr);
    vkFreeMemory(device, target.memory, nullptr);
    // Back to null handles, so a second call does nothing instead of destroying the same objects
    // twice.
    target = BareColourTarget();
}

// A buffer in host-visible, coherent memory holding a copy of the bytes given.
inline VkBuffer BareCreateHostBuffer(VkDevice device, VkPhysicalDevice physical, const void* data, size_t bytes,
                                     VkBufferUsageFlags usage, VkDeviceMemory& memory)
{
    VkBufferCreateInfo bi = {};
    bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bi.size = bytes;
    bi.usage = usage;
    VkBuffer buffer = VK_NULL_HANDLE;
    BARE_CHECK(vkCreateBuffer(device, &bi, nullptr, &buffer));
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device, buffer, &req);
    // Coherent memory needs no explicit flush: the bytes copied below are visible to the GPU in
    // work submitted afterwards.
    memory = BareAllocateMemory(device, physical, req,
                                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    vkBindBufferMemory(device, buffer, memory, 0);
    void* mapped = nullptr;
    BARE_CHECK(vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped));
    std::memcpy(mapped, data, bytes);
    vkUnmapMemory(device, memory);
    return buffer;
}

// One resettable command buffer and the fence a frame waits on.
struct BareFrameCommands {
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
};

inline BareFrameCommands BareCreateFrameCommands(VkDevice device, uint32 queueFamily)
{
    BareFrameCommands frame;
    VkCommandPoolCreateInfo ci = {};
    ci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Without this flag the buffer could not be reset on its own, as BareEndFrame does after each
    // frame.
    ci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    ci.queueFamilyIndex = queueFamily;
    BARE_CHECK(vkCreateCommandPool(device, &ci, nullptr, &frame.pool));
    VkCommandBufferAllocateInfo ai = {};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = frame.pool;
    ai.commandBufferCount = 1;
    BARE_CHECK(vkAllocateCommandBuffers(device, &ai, &frame.commands));
    // The fence is created unsignalled, as vkQueueSubmit requires of the fence it is given.
    VkFenceCreateInfo fci = {};
    fci.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    BARE_CHECK(vkCreateFence(device, &fci, nullptr, &frame.fence));
    return frame;
}

inline void BareDestroyFrameCommands(VkDevice device, BareFrameCommands& frame)
{
    vkDestroyFence(device, frame.fence, nullptr);
    // Destroying the pool also frees the command buffer allocated from it, so that has no call of
    // its own.
    vkDestroyCommandPool(device, frame.pool, nullptr);
    frame = BareFrameCommands();
}

// Begins the frame's one-time command buffer and its render pass over the whole target.
inline void BareBeginFrame(const BareFrameCommands& frame, const BareColourTarget& target, uint32 width, uint32 height,
                           const VkClearValue& clear)
{
    VkCommandBufferBeginInfo bi = {};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    // The commands are recorded anew for each submission, so the driver need not keep them fit for
    // a second one.
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    BARE_CHECK(vkBeginCommandBuffer(frame.commands, &bi));
    VkRenderPassBeginInfo rbi = {};
    rbi.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rbi.renderPass = target.pass;
    rbi.framebuffer = target.framebuffer;
    // The offset stays at 0, 0. Width and height must not exceed those the target was created
    // with.
    rbi.renderArea.extent = {width, height};
    rbi.clearValueCount = 1;
    rbi.pClearValues = &clear;
    // Inline contents mean that the caller records its draws straight into frame.commands, between
    // this call and BareEndFrame.
    vkCmdBeginRenderPass(frame.commands, &rbi, VK_SUBPASS_CONTENTS_INLINE);
}

// Ends the render pass and the command buffer, submits it, waits for it, and resets both.
inline void BareEndFrame(VkDevice device, VkQueue queue, const BareFrameCommands& frame)
{
    vkCmdEndRenderPass(frame.commands);
    BARE_CHECK(vkEndCommandBuffer(frame.commands));
    VkSubmitInfo si = {};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &frame.commands;
    BARE_CHECK(vkQueueSubmit(queue, 1, &si, frame.fence));
    // Waits without a practical time limit, so processor and GPU never overlap on a frame and one
    // command buffer and one fence are enough.
    BARE_CHECK(vkWaitForFences(device, 1, &frame.fence, VK_TRUE, UINT64_MAX));
    // Both resets must come after the wait, since neither object may be reset while the GPU still
    // uses it. The fence would otherwise still be signalled at the next submit.
    BARE_CHECK(vkResetFences(device, 1, &frame.fence));
    BARE_CHECK(vkResetCommandBuffer(frame.commands, 0));
}

// A triangle-list pipeline with the vertex and fragment modules given, no culling, one sample,
// the whole width x height as viewport and scissor, and one colour attachment blended by
// source alpha into the given destination factor (or not blended).
inline VkPipeline BareCreatePipeline(VkDevice device, VkShaderModule vertex, VkShaderModule fragment,
                                     const VkPipelineVertexInputStateCreateInfo& input, bool blend,
                                     VkBlendFactor dstColourFactor, VkPipelineLayout layout, VkRenderPass pass,
                                     uint32 width, uint32 height)
{
    // Both modules must have an entry point called "main". They are needed only while the pipeline
    // is being created; the caller may destroy them afterwards.
    VkPipelineShaderStageCreateInfo stages[2] = {};
    for (int32 s = 0; s < 2; ++s) {
        stages[s].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[s].stage = s == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[s].module = s == 0 ? vertex : fragment;
        stages[s].pName = "main";
    }
    VkPipelineInputAssemblyStateCreateInfo assembly = {};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // Viewport and scissor are baked in, as no dynamic state is given, so a target of another size
    // needs another pipeline.
    const VkViewport viewport = {0, 0, float(width), float(height), 0, 1};
    const VkRect2D scissor = {{0, 0}, {width, height}};
    VkPipelineViewportStateCreateInfo view = {};
    view.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    view.viewportCount = 1;
    view.pViewports = &viewport;
    view.scissorCount = 1;
    view.pScissors = &scissor;
    VkPipelineRasterizationStateCreateInfo raster = {};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // With no culling, the winding order set below does not decide which triangles are drawn.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample = {};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState attachment = {};
    // With source alpha 0.25 and a destination factor of one minus source alpha, a source of 1.0
    // over 0.2 gives 0.25 * 1.0 + 0.75 * 0.2 = 0.4. With a factor of one it adds up to 0.45.
    attachment.blendEnable = blend ? VK_TRUE : VK_FALSE;
    attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    attachment.dstColorBlendFactor = dstColourFactor;
    attachment.colorBlendOp = VK_BLEND_OP_ADD;
    // Both alpha factors are zero, so a blended draw stores alpha 0 in the target. The colour
    // result is unaffected, because it uses the fragment's own alpha.
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    attachment.colorWriteMask = 0xF;
    VkPipelineColorBlendStateCreateInfo colourBlend = {};
    colourBlend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    colourBlend.attachmentCount = 1;
    colourBlend.pAttachments = &attachment;
    // Depth-stencil state stays null, which is allowed because the pass has no such attachment,
    // and the subpass index stays 0, the only one BareCreateColourTarget makes.
    VkGraphicsPipelineCreateInfo pi = {};
    pi.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    pi.stageCount = 2;
    pi.pStages = stages;
    pi.pVertexInputState = &input;
    pi.pInputAssemblyState = &assembly;
    pi.pViewportState = &view;
    pi.pRasterizationState = &raster;
    pi.pMultisampleState = &multisample;
    pi.pColorBlendState = &colourBlend;
    pi.layout = layout;
    pi.renderPass = pass;
    VkPipeline pipeline = VK_NULL_HANDLE;
    // No pipeline cache is passed. The caller owns the result and destroys it.
    BARE_CHECK(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &pi, nullptr, &pipeline));
    return pipeline;
}

} // namespace zadTest
