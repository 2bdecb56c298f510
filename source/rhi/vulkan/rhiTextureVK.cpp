// Vulkan textures: images with their memory and views, uploads and read-back through staging
// buffers, copies from render targets, and the state's texture-creating operations.
//
// Rows: the RHI counts rows from the bottom (row 0 of a texture's data is its bottom row). Images
// keep that order (row 0 of the data is row 0 of the image) and the back end draws with an upright
// viewport, so window y = 0 is image row 0 too: uploads, draws, samplers, gl_FragCoord and
// read-backs all agree with the other back ends, and only the copy into the swap chain's image turns
// the picture over.
//
// RGB8: devices that cannot sample three-byte images keep RGB8 textures as RGBA8; uploads expand
// the pixels and read-backs pack them again.
#include "core/stats.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "rhi/vulkan/rhiContextVK.h"
#include "rhi/vulkan/rhiStateVK.h"

#include <cstdlib>
#include <cstring>

namespace {

// Tells which parts an image of this format holds. Formats without a case count as colour, so a
// new depth format must be added here, or its texture would take the colour upload and get a
// colour view.
VkImageAspectFlags AspectOfFormat(int32 rhiFormat)
{
    switch (rhiFormat) {
    case RPF_D16:
    case RPF_D32F:
        return VK_IMAGE_ASPECT_DEPTH_BIT;
    case RPF_D248:
    case RPF_D32F8:
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    default:
        return VK_IMAGE_ASPECT_COLOR_BIT;
    }
}

// Tells whether the image's bytes start with blue. Callers' pixels are handled as red first, so
// uploads and read-backs pass this answer to ConvertPixels as swap; the same exchange serves both
// directions.
bool IsBGR(VkFormat format)
{
    return format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8_UNORM;
}

// Copies count pixels from one layout to another: bytes beyond the source's are 0xFF (an opaque
// alpha), bytes beyond the destination's dropped; swap exchanges the first and third byte.
void ConvertPixels(const uint8* src, uint32 srcBytes, uint8* dst, uint32 dstBytes, uint32 count, bool swap)
{
    // Equal sizes without a swap are one block copy. Equal sizes with a swap, such as RGBA8 to
    // BGRA8, still go through the loop.
    if (srcBytes == dstBytes && !swap) {
        std::memcpy(dst, src, size_t(count) * srcBytes);
        return;
    }
    for (uint32 i = 0; i < count; ++i, src += srcBytes, dst += dstBytes) {
        for (uint32 b = 0; b < dstBytes; ++b) {
            dst[b] = b < srcBytes ? src[b] : 0xFF;
        }
        // The values come from src again, so the exchange needs no temporary. RGB 10, 20, 30 going
        // to a four-byte BGR image is first written as 10, 20, 30, 255 and ends as 30, 20, 10,
        // 255. Pixels with fewer than three bytes on either side keep their order.
        if (swap && dstBytes >= 3 && srcBytes >= 3) {
            dst[0] = src[2];
            dst[2] = src[0];
        }
    }
}

// Makes a view of mipCount levels starting at firstMip, over all layers of the image. The view
// must end in ReleaseView, which takes back the count added to the statistic here.
VkImageView CreateView(zadVKDevice* device, const zadVKSurface& surface, uint32 firstMip, uint32 mipCount,
                       bool allAspects = false)
{
    // Indexed by m_dwType, so the order must follow the values of the VKIMAGE_ constants.
    static const VkImageViewType kTypes[] = {VK_IMAGE_VIEW_TYPE_1D, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_VIEW_TYPE_3D,
                                             VK_IMAGE_VIEW_TYPE_CUBE};
    ZAD_ASSERT(surface.m_iRHIFormat >= 0 && surface.m_iRHIFormat < RPF_COUNT);
    VkImageViewCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = surface.m_cImage;
    info.viewType = kTypes[surface.m_dwType];
    info.format = surface.m_cFormat;
    // The component mapping is looked up by the RHI format and not by m_cFormat, because several
    // RHI formats can share one Vulkan format, as RGB8 and RGBA8 do on some devices.
    info.components = device->GetComponentMapping(surface.m_iRHIFormat);
    // A view of a depth-stencil image for sampling shows its depth.
    // (A framebuffer's view of it shows every aspect, so that stencil tests and clears reach it.)
    info.subresourceRange.aspectMask = (surface.m_dwAspect & VK_IMAGE_ASPECT_DEPTH_BIT) && !allAspects
                                           ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                           : surface.m_dwAspect;
    info.subresourceRange.baseMipLevel = firstMip;
    info.subresourceRange.levelCount = mipCount;
    // A cube is an image of six layers and its view needs all of them; baseArrayLayer stays 0 from
    // the initialiser.
    info.subresourceRange.layerCount = surface.m_dwType == VKIMAGE_CUBE ? 6 : 1;
    VkImageView view = VK_NULL_HANDLE;
    VK_CHECK(vkCreateImageView(device->Handle(), &info, nullptr, &view));
    RHIVK_GetImageViewsStat()->Add(1);
    return view;
}

// Drops the framebuffers built on the view first, since they would otherwise name a view that is
// about to go. The handle is then queued, as recorded commands may still use it, and the struct is
// reset to its default state.
void ReleaseView(zadVKDevice* device, zadVKImageView& view)
{
    if (view.m_cView != VK_NULL_HANDLE) {
        RHIVK_ForgetFramebuffersOf(view.m_cView);
        device->Deletion()->QueueDelete(VKOBJ_IMAGE_VIEW, uint64(view.m_cView));
        RHIVK_GetImageViewsStat()->Add(-1);
    }
    view = zadVKImageView();
}

// Covers all mip levels and layers. The layout is tracked for the image as a whole, so barriers
// must move all of it together. Both aspects of a depth-stencil image are included, unlike in the
// views made for sampling.
VkImageSubresourceRange FullRange(const zadVKSurface& surface)
{
    return {surface.m_dwAspect, 0, surface.m_dwMips, 0, surface.m_dwType == VKIMAGE_CUBE ? 6u : 1u};
}

// Returns the frame's command buffer, not a framebuffer object. Barriers recorded in it take
// effect in order with the frame's draws, while uploads and read-backs use the separate copy
// command buffer.
VkCommandBuffer FrameBuffer(zadVKDevice* device)
{
    return device->CommandBuffers()->GetFrameCommandBuffer()->Handle();
}

} // namespace

// ---- images -------------------------------------------------------------------------------------------

zadVKSurface::zadVKSurface(zadVKDevice* device, uint32 width, uint32 height, uint32 depth, uint32 type, int32 rhiFormat,
                           uint32 samples, uint32 mips, VkImageAspectFlags aspect, uint32 usage)
    : m_pDevice(device), m_dwType(type), m_dwAspect(aspect), m_iRHIFormat(rhiFormat), m_dwSamples(samples),
      m_dwMips(mips), m_dwWidth(width), m_dwHeight(height), m_dwDepth(depth), m_dwUsage(usage)
{
    // The request is fitted to the device step by step, so the finished image can have fewer
    // samples, mip levels or usages than were asked for. Code that needs the real values must read
    // the members, not the arguments.
    const VkPhysicalDeviceLimits& limits = device->Properties().limits;
    VkImageCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    // An image in the swap chain's format ignores the format its RHI format maps to, so the swap
    // chain must exist by then. m_iRHIFormat still holds what the caller asked for.
    info.format = (usage & VKSURFACE_USAGE_SWAPCHAINFORMAT) ? RHIVK_GetContext()->GetSwapChain()->Format()
                                                            : device->GetFormat(rhiFormat);
    ZAD_ASSERT(info.format != VK_FORMAT_UNDEFINED);
    info.extent = {width, height, depth};
    info.mipLevels = mips;
    info.arrayLayers = 1;
    // Starting point for all image types: copy source, copy destination and sampled. Later steps
    // add the attachment usage and take away what the format or the sample count rules out.
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    switch (type) {
    case VKIMAGE_1D:
        // Optimal tiling: linear images cannot be sampled or filled by copies on every device.
        info.imageType = VK_IMAGE_TYPE_1D;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        ZAD_ASSERT(width <= limits.maxImageDimension1D);
        break;
    case VKIMAGE_2D:
        info.imageType = VK_IMAGE_TYPE_2D;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        ZAD_ASSERT(width <= limits.maxImageDimension2D && height <= limits.maxImageDimension2D);
        break;
    case VKIMAGE_3D:
        info.imageType = VK_IMAGE_TYPE_3D;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        ZAD_ASSERT(width <= limits.maxImageDimension3D && height <= limits.maxImageDimension3D &&
                   depth <= limits.maxImageDimension3D);
        break;
    case VKIMAGE_CUBE:
        info.imageType = VK_IMAGE_TYPE_2D;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        // Vulkan has no cube image type: a cube is a 2D image with six layers, and the flag is
        // what permits a cube view of it.
        info.arrayLayers = 6;
        info.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
        ZAD_ASSERT(width == height);
        break;
    default:
        zadPlatform::cApp->Error("zadVKSurface::zadVKSurface: Unknown image type: %d\n", int32(type));
    }
    // The aspect decides which kind of attachment is asked for, since a format cannot serve as
    // both.
    if (usage & VKSURFACE_USAGE_RENDERTARGET) {
        info.usage |= (aspect & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT))
                          ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                          : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    }
    // 64 is the largest count Vulkan names. A negative count from the RHI's signed parameter
    // arrives here as a huge number, -1 as 4294967295, and so also becomes 1.
    if (samples > 64) {
        samples = 1;
    }
    const VkFormatProperties& props = device->GetFormatProperties(info.format);
    const VkFormatFeatureFlags features =
        info.tiling == VK_IMAGE_TILING_LINEAR ? props.linearTilingFeatures : props.optimalTilingFeatures;
    // Creating an image with a usage its format lacks is an error in Vulkan, so the three usages
    // below are removed where the tiling's features do not include them.
    if (!(features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT)) {
        info.usage &= ~VK_IMAGE_USAGE_SAMPLED_BIT;
    }
    if (!(features & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT)) {
        info.usage &= ~VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    }
    if (!(features & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) {
        info.usage &= ~VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    }
    // Colour and depth-stencil images of one target must get the same count: both choose among the
    // counts every kind of attachment has.
    const VkSampleCountFlags supported =
        type == VKIMAGE_2D ? RHIVK_TargetSampleCounts(limits) : VkSampleCountFlags(VK_SAMPLE_COUNT_1_BIT);
    // Images other than 2D have a single sample as their only choice. The member now holds the
    // real count and replaces the one set in the initialiser list.
    m_dwSamples = RHIVK_ChooseSampleCount(samples, supported);
    if (m_dwSamples > 1) {
        // Multisampled images are drawn and resolved, never sampled or copied into.
        info.usage &= ~(VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
        // Vulkan allows a multisampled image one mip level. m_dwMips has to follow, because views
        // and barriers take their level count from it.
        info.mipLevels = 1;
        m_dwMips = 1;
    }
    // The cast works because each sample count flag has the value of its count: 4 samples are
    // VK_SAMPLE_COUNT_4_BIT, which is 4.
    info.samples = VkSampleCountFlagBits(m_dwSamples);
    m_cFormat = info.format;
    m_eTiling = info.tiling;
    VmaAllocationCreateInfo request = {};
    // Device memory is not meant to be mapped, which is why pixels travel through staging buffers
    // in both directions.
    request.usage = VMA_MEMORY_USAGE_GPU_ONLY;
    VK_CHECK(vmaCreateImage(device->Allocator(), &info, &request, &m_cImage, &m_pAllocation, nullptr));
    RHIVK_GetImagesStat()->Add(1);
}

zadVKSurface::~zadVKSurface()
{
    if (m_cImage != VK_NULL_HANDLE) {
        // Image and allocation go into the queue together, so the memory is not given up ahead of
        // the image that lies in it.
        m_pDevice->Deletion()->QueueDelete(VKOBJ_IMAGE_MEMORY, uint64(m_cImage), m_pAllocation);
        RHIVK_GetImagesStat()->Add(-1);
    }
}

// ---- the Vulkan part of a texture ------------------------------------------------------------------------

zadVKTexture* RHIVK_GetVKTexture(zadRHITexture* texture)
{
    // The texture classes join an RHI texture and a zadVKTexture as two separate bases, so getting
    // from one to the other takes a dynamic_cast. The result is null for a texture without a
    // Vulkan part.
    return texture ? dynamic_cast<zadVKTexture*>(texture) : nullptr;
}

zadVKTexture::zadVKTexture(zadVKDevice* device, uint32 width, uint32 height, uint32 depth, uint32 type, int32 rhiFormat,
                           uint32 samples, uint32 mips, VkImageAspectFlags aspect, uint32 usage, const void* data)
    : m_aMipViews(64), m_pDevice(device)
{
    // Without a device no surface is made. The methods below test m_pSurface and do nothing, or
    // return a default, in that case.
    if (device == nullptr) {
        return;
    }
    m_pSurface = new zadVKSurface(device, width, height, depth, type, rhiFormat, samples, mips, aspect, usage);
    // A multisampled target gets a second image with one sample and one level for the resolved
    // picture. ReadBack and CopyFromFramebuffer read that one when it exists. The test uses the
    // count the surface really got, so a request for 4 that ended at 1 makes no second image.
    if (m_pSurface->m_dwSamples > 1 && (usage & VKSURFACE_USAGE_RENDERTARGET)) {
        m_pMSAASurface = new zadVKSurface(device, width, height, depth, type, rhiFormat, 1, 1, aspect, usage);
        m_cMSAAView.m_cImage = m_pMSAASurface->m_cImage;
        m_cMSAAView.m_cView = CreateView(device, *m_pMSAASurface, 0, 1);
    }
    m_bSwapChainFormat = (usage & VKSURFACE_USAGE_SWAPCHAINFORMAT) != 0;
    m_cView.m_cImage = m_pSurface->m_cImage;
    // Depth images get no initial contents, and multisampled ones cannot be copied into; both stay
    // in the undefined layout until they are first made an attachment.
    if (aspect == VK_IMAGE_ASPECT_COLOR_BIT && m_pSurface->m_dwSamples == 1) {
        // Every colour image starts with its data, or zeros, in every mip level's first one.
        const uint64 size = uint64(ImageBytes()) * width * height * depth;
        zadVKStagingBuffer* staging =
            device->Staging()->Acquire(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VMA_MEMORY_USAGE_CPU_ONLY);
        uint8* dst = static_cast<uint8*>(staging->Data());
        const uint32 rowPixels = width;
        // The slices of a 3D image lie one after another, so its rows can be walked as one run: a
        // 4x3x2 image has 6 rows of 4 pixels.
        const uint32 rows = height * depth;
        for (uint32 r = 0; r < rows; ++r) {
            uint8* row = dst + size_t(r) * rowPixels * ImageBytes();
            if (data == nullptr) {
                std::memset(row, 0, size_t(rowPixels) * ImageBytes());
                continue;
            }
            const uint32 srcRow = r;
            // The two sides step by their own pixel sizes: row 2 of an RGB8 texture 5 pixels wide
            // starts at byte 30 of the data, but at byte 40 of the staging buffer when the image
            // keeps four bytes.
            ConvertPixels(static_cast<const uint8*>(data) + size_t(srcRow) * rowPixels * CallerBytes(), CallerBytes(),
                          row, ImageBytes(), rowPixels, IsBGR(m_pSurface->m_cFormat));
        }
        VkBufferImageCopy region = {};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, type == VKIMAGE_CUBE ? 6u : 1u};
        region.imageExtent = {width, height, depth};
        UploadFromStaging(staging, region);
    }
    m_cView.m_cView = CreateView(device, *m_pSurface, 0, m_pSurface->m_dwMips);
    // m_cView shows only the depth of such an image, so drawing needs a second view that includes
    // the stencil. It covers one level, as an attachment's view must.
    if (m_pSurface->m_dwAspect & VK_IMAGE_ASPECT_STENCIL_BIT) {
        m_cAttachmentView.m_cImage = m_pSurface->m_cImage;
        m_cAttachmentView.m_cView = CreateView(device, *m_pSurface, 0, 1, true);
    }
    // A framebuffer attachment shows a single level, so a target with mips gets one view per
    // level. The index in the array equals the mip level.
    if ((usage & VKSURFACE_USAGE_RENDERTARGET) && m_pSurface->m_dwMips > 1) {
        for (uint32 mip = 0; mip < m_pSurface->m_dwMips; ++mip) {
            zadVKImageView view;
            view.m_cImage = m_pSurface->m_cImage;
            view.m_cView = CreateView(device, *m_pSurface, mip, 1);
            view.m_dwMip = mip;
            m_aMipViews.Push(view);
        }
    }
}

zadVKTexture::~zadVKTexture()
{
    ReleaseImages();
}

// Size of one pixel in the data callers pass in and get back. It differs from ImageBytes for RGB8,
// which is 3 here even where the image stores 4.
uint32 zadVKTexture::CallerBytes() const
{
    if (m_pSurface == nullptr) {
        return 4;
    }
    if (m_pSurface->m_iRHIFormat == RPF_RGB8) {
        return 3;
    }
    // A copy between buffer and image moves one aspect at a time, so a depth-stencil image is
    // measured by its depth alone.
    return RHIVK_CopyBytes(m_pSurface->m_cFormat, m_pSurface->m_dwAspect & VK_IMAGE_ASPECT_DEPTH_BIT
                                                      ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                      : m_pSurface->m_dwAspect);
}

// Size of one pixel in a staging buffer, which has to match the image's real format because Vulkan
// copies the bytes without converting them.
uint32 zadVKTexture::ImageBytes() const
{
    if (m_pSurface == nullptr) {
        return 4;
    }
    return RHIVK_CopyBytes(m_pSurface->m_cFormat, m_pSurface->m_dwAspect & VK_IMAGE_ASPECT_DEPTH_BIT
                                                      ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                      : m_pSurface->m_dwAspect);
}

// Queues the views ahead of the images they look into, then deletes the surfaces, whose
// destructors queue the images. Clearing m_pSurface makes a second call return at once and turns
// later calls on the texture into no-ops.
void zadVKTexture::ReleaseImages()
{
    if (m_pSurface == nullptr) {
        return;
    }
    ReleaseView(m_pDevice, m_cView);
    ReleaseView(m_pDevice, m_cAttachmentView);
    ReleaseView(m_pDevice, m_cMSAAView);
    for (uint32 i = 0; i < m_aMipViews.Length(); ++i) {
        ReleaseView(m_pDevice, m_aMipViews[i]);
    }
    m_aMipViews.Clear();
    delete m_pMSAASurface;
    m_pMSAASurface = nullptr;
    delete m_pSurface;
    m_pSurface = nullptr;
}

// Records the copy in the copy command buffer and submits it straight away, apart from the frame's
// own commands. The staging buffer must already hold rows in the image's pixel format.
void zadVKTexture::UploadFromStaging(zadVKStagingBuffer* staging, const VkBufferImageCopy& region)
{
    zadVKCommandBufferManager* buffers = m_pDevice->CommandBuffers();
    zadVKCommandBuffer* copy = buffers->GetCopyCommandBuffer(false);
    VkImageSubresourceRange range = FullRange(*m_pSurface);
    // The first upload may discard the image; later ones keep what lies outside their region.
    const VkImageLayout from = m_cView.m_eLayout;
    // The whole image changes layout although the region may be small, because m_eLayout speaks
    // for all levels and layers.
    RHIVK_TransitionImageLayout(copy->Handle(), m_pSurface->m_cImage, from, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                range);
    vkCmdCopyBufferToImage(copy->Handle(), staging->m_cBuffer, m_pSurface->m_cImage,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // Undefined cannot be the target of a transition, so a first upload leaves the image ready for
    // sampling. Later uploads return it to the layout it had, which keeps the tracked layout true
    // for the code that follows.
    const VkImageLayout to = from == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : from;
    RHIVK_TransitionImageLayout(copy->Handle(), m_pSurface->m_cImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, to, range);
    m_cView.m_eLayout = to;
    // The buffer is handed back along with the command buffer that reads it, since the copy has
    // only been recorded at this point.
    m_pDevice->Staging()->Release(copy, staging);
    buffers->SubmitCopyCommands();
}

// Replaces a box of mip level 0; other levels keep their old contents. data holds the box alone,
// tightly packed, with rows from the bottom and slices one after another. Empty boxes and null
// data are ignored without a message.
void zadVKTexture::UpdateRegion(const void* data, int32 x, int32 y, int32 z, int32 width, int32 height, int32 depth)
{
    if (m_pSurface == nullptr || data == nullptr || width <= 0 || height <= 0 || depth <= 0) {
        return;
    }
    const zadVKSurface& s = *m_pSurface;
    // A box may touch the edge: x 96 and width 32 fit a texture 128 wide, x 97 does not. Depth and
    // multisampled textures are turned away here too, with the same warning.
    if (x < 0 || y < 0 || z < 0 || uint32(x + width) > s.m_dwWidth || uint32(y + height) > s.m_dwHeight ||
        uint32(z + depth) > s.m_dwDepth || s.m_dwSamples > 1 || s.m_dwAspect != VK_IMAGE_ASPECT_COLOR_BIT) {
        zadPlatform::cApp->Warning("zadVKTexture::Update: Region (%i, %i, %i) %ix%ix%i is outside the texture\n", x, y,
                                   z, width, height, depth);
        return;
    }
    // Rows packed at the image's own pixel size.
    const uint32 rowBytes = uint32(width) * ImageBytes();
    const uint64 size = uint64(rowBytes) * uint32(height) * uint32(depth);
    zadVKStagingBuffer* staging =
        m_pDevice->Staging()->Acquire(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VMA_MEMORY_USAGE_CPU_ONLY);
    uint8* dst = static_cast<uint8*>(staging->Data());
    // Equal row sizes are not enough for the plain copy: a BGR image has the same size as RGBA
    // data but needs its bytes exchanged.
    const uint32 srcRowBytes = uint32(width) * CallerBytes();
    if (srcRowBytes == rowBytes && !IsBGR(s.m_cFormat)) {
        // The same layout: the rows lie back to back on both sides.
        std::memcpy(dst, data, size_t(size));
    } else {
        for (int32 slice = 0; slice < depth; ++slice) {
            for (int32 r = 0; r < height; ++r) {
                const int32 srcRow = r;
                // Rows count through the slices: with height 4, row 2 of slice 1 is row 6 on both
                // sides, multiplied by each side's own row size.
                ConvertPixels(static_cast<const uint8*>(data) + (size_t(slice) * height + srcRow) * srcRowBytes,
                              CallerBytes(), dst + (size_t(slice) * height + r) * rowBytes, ImageBytes(), uint32(width),
                              IsBGR(s.m_cFormat));
            }
        }
    }
    VkBufferImageCopy region = {};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {x, y, z};
    region.imageExtent = {uint32(width), uint32(height), uint32(depth)};
    UploadFromStaging(staging, region);
}

// Copies level 0 into a new malloc'd block in the caller's pixel layout, which the receiver must
// release with std::free. For a multisampled target it reads the resolved image. It submits work
// and interrupts an open render pass, so it is costly within a frame.
void zadVKTexture::ReadBack(void** out)
{
    *out = nullptr;
    if (m_pSurface == nullptr) {
        return;
    }
    zadVKSurface* surface = m_pMSAASurface ? m_pMSAASurface : m_pSurface;
    zadVKImageView& view = m_pMSAASurface ? m_cMSAAView : m_cView;
    const uint32 width = surface->m_dwWidth, height = surface->m_dwHeight, depth = surface->m_dwDepth;
    // The copy may name one aspect only, so a depth-stencil image gives its depth. The barriers
    // below still use the full aspect of the surface.
    const VkImageAspectFlags aspect = (surface->m_dwAspect & VK_IMAGE_ASPECT_DEPTH_BIT)
                                          ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                          : surface->m_dwAspect;
    const uint64 size = uint64(ImageBytes()) * width * height * depth;
    zadVKStagingBuffer* staging =
        m_pDevice->Staging()->Acquire(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VMA_MEMORY_USAGE_GPU_TO_CPU);

    // Everything drawn so far completes first.
    if (zadRHI::cState) {
        zadRHI::cState->Flush();
    }
    // The frame's open pass may hold this image as an attachment: the copy runs between passes.
    zadRHIStateVK* state = RHIVK_GetState();
    zadVKCommandBuffer* frame = m_pDevice->CommandBuffers()->GetFrameCommandBuffer();
    // Asked after the flush, so it reflects the state the frame's command buffer is in now. It
    // also decides whether the pass is resumed at the end.
    const bool reopen = frame && frame->InRenderPass();
    if (reopen) {
        frame->EndRenderPass();
    }
    zadVKCommandBufferManager* buffers = m_pDevice->CommandBuffers();
    zadVKCommandBuffer* copy = buffers->GetCopyCommandBuffer(false);
    const VkImageSubresourceRange range = {surface->m_dwAspect, 0, 1, 0, 1};
    const VkImageLayout layout = view.m_eLayout;
    RHIVK_TransitionImageLayout(copy->Handle(), surface->m_cImage, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, range);
    VkBufferImageCopy region = {};
    // Rows and slices are packed without padding, which the offsets in the loop below rely on.
    region.bufferRowLength = width;
    region.bufferImageHeight = height;
    region.imageSubresource = {aspect, 0, 0, 1};
    region.imageExtent = {width, height, depth};
    vkCmdCopyImageToBuffer(copy->Handle(), surface->m_cImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging->m_cBuffer,
                           1, &region);
    // Makes the copy's writes available to the CPU; finishing the transfer alone does not promise
    // that. The Invalidate below follows the submission and comes before the first read through
    // Data.
    VkBufferMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = staging->m_cBuffer;
    barrier.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(copy->Handle(), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                         &barrier, 0, nullptr);
    // An image never written is left as it was found (undefined content reads as it is).
    const VkImageLayout back = layout == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : layout;
    if (back != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) {
        RHIVK_TransitionImageLayout(copy->Handle(), surface->m_cImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, back,
                                    range);
    }
    // view is a reference to the tracked state of the image that was read, so later transitions
    // start from the right layout.
    view.m_eLayout = back;
    buffers->SubmitCopyCommands();
    staging->Invalidate(m_pDevice);

    const uint32 callerBytes = CallerBytes();
    uint8* pixels = static_cast<uint8*>(std::malloc(size_t(callerBytes) * width * height * depth));
    const uint8* src = static_cast<const uint8*>(staging->Data());
    for (uint32 slice = 0; slice < depth; ++slice) {
        for (uint32 r = 0; r < height; ++r) {
            const uint32 dstRow = r;
            // Undoes what the upload did: for RGB8 kept as four bytes the fourth is dropped, so
            // 10, 20, 30, 255 becomes 10, 20, 30, and BGR images get red first again.
            ConvertPixels(src + (size_t(slice) * height + r) * width * ImageBytes(), ImageBytes(),
                          pixels + (size_t(slice) * height + dstRow) * width * callerBytes, callerBytes, width,
                          IsBGR(surface->m_cFormat));
        }
    }
    // Given back only after the loop has read it, as another user could otherwise overwrite the
    // pixels.
    m_pDevice->Staging()->Release(copy, staging);
    *out = pixels;
    if (reopen && state) {
        state->ResumeRenderPass();
    }
}

// Makes the image, or with resolve its single-sample companion, ready to be drawn into. The
// barrier goes into the frame's command buffer, so it must be recorded before the pass that uses
// the image.
void zadVKTexture::TransitionToAttachment(bool resolve)
{
    ZAD_ASSERT(!resolve || m_pMSAASurface);
    zadVKSurface* surface = resolve ? m_pMSAASurface : m_pSurface;
    zadVKImageView& view = resolve ? m_cMSAAView : m_cView;
    if (surface == nullptr) {
        return;
    }
    const bool depth = (surface->m_dwAspect & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)) != 0;
    const VkImageLayout target =
        depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // The tracked layout makes repeated calls cheap: the second one in a row records nothing.
    if (view.m_eLayout == target) {
        return;
    }
    RHIVK_TransitionImageLayout(FrameBuffer(m_pDevice), surface->m_cImage, view.m_eLayout, target, FullRange(*surface));
    view.m_eLayout = target;
    // The level views look into the main image, which has just changed as a whole, so their
    // layouts follow. The resolved image has no level views, hence the test on resolve.
    for (uint32 i = 0; i < m_aMipViews.Length() && !resolve; ++i) {
        m_aMipViews[i].m_eLayout = target;
    }
}

// Counterpart of TransitionToAttachment, for an image about to be sampled. Depth goes to a
// read-only depth layout and colour to the general shader one.
void zadVKTexture::TransitionToShaderRead(bool resolve)
{
    ZAD_ASSERT(!resolve || m_pMSAASurface);
    zadVKSurface* surface = resolve ? m_pMSAASurface : m_pSurface;
    zadVKImageView& view = resolve ? m_cMSAAView : m_cView;
    // An image that was never written has no contents to keep, so it stays undefined and its first
    // real use picks the layout.
    if (surface == nullptr || view.m_eLayout == VK_IMAGE_LAYOUT_UNDEFINED) {
        return;
    }
    const bool depth = (surface->m_dwAspect & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)) != 0;
    VkImageLayout target =
        depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // A multisampled image is never sampled: it stays ready to draw into.
    if (surface->m_dwSamples > 1 || view.m_eLayout == target) {
        return;
    }
    RHIVK_TransitionImageLayout(FrameBuffer(m_pDevice), surface->m_cImage, view.m_eLayout, target, FullRange(*surface));
    view.m_eLayout = target;
    for (uint32 i = 0; i < m_aMipViews.Length() && !resolve; ++i) {
        m_aMipViews[i].m_eLayout = target;
    }
}

// ---- texture classes ---------------------------------------------------------------------------------------

zadRHI1DTextureVK::zadRHI1DTextureVK(zadRHIResourceList& list, zadVKDevice* device, const void* data, int32 wrap,
                                     int32 filter, int32 format, uint32 attributes, int32 width)
    : zadRHI1DTexture(list, data, wrap, filter, format, attributes, width),
      zadVKTexture(device, uint32(width), 1, 1, VKIMAGE_1D, format, 1, 1, AspectOfFormat(format), 0, data)
{
}

// Changes only the stored modes; the image and its views do not depend on them.
void zadRHI1DTextureVK::SetSampling(int32 wrap, int32 filter)
{
    m_wrap = wrap;
    m_filter = filter;
}

// A 1D texture is a region one row high and one slice deep, so the checks and conversion of
// UpdateRegion apply unchanged.
void zadRHI1DTextureVK::Update(const void* data, int32 x, int32 width)
{
    UpdateRegion(data, x, 0, 0, width, 1, 1);
}

zadRHI2DTextureVK::zadRHI2DTextureVK(zadRHIResourceList& list, zadVKDevice* device, const void* data, int32 wrap,
                                     int32 filter, int32 format, uint32 attributes, int32 width, int32 height,
                                     int32 samples, int32 mips, VkImageAspectFlags aspect)
    : zadRHI2DTexture(list, data, wrap, filter, format, attributes, width, height, samples, mips),
      zadVKTexture(device, uint32(width), uint32(height), 1, VKIMAGE_2D, format, uint32(m_samples), uint32(m_mipLevels),
                   aspect,
                   ((attributes & RTA_RENDERTARGET) ? uint32(VKSURFACE_USAGE_RENDERTARGET) : 0u) |
                       ((attributes & RTA_BACKBUFFERTARGET) ? uint32(VKSURFACE_USAGE_SWAPCHAINFORMAT) : 0u),
                   data)
{
    // The surface may have settled on another sample count than the one asked for. The RHI side
    // takes over the real one, so that callers do not see the request.
    if (m_pSurface) {
        m_samples = int32(m_pSurface->m_dwSamples);
    }
}

void zadRHI2DTextureVK::SetSampling(int32 wrap, int32 filter)
{
    m_wrap = wrap;
    m_filter = filter;
}

// Serves two kinds of caller. With *out null, it receives a new block that the caller must free.
// With *out set, the pixels are copied into that memory and the temporary block is freed here.
void zadVKTexture::ReadInto(void** out)
{
    if (out == nullptr) {
        return;
    }
    void* into = *out;
    void* picture = nullptr;
    ReadBack(&picture);
    if (into == nullptr || picture == nullptr) {
        *out = picture;
        return;
    }
    const zadVKSurface* surface = m_pMSAASurface ? m_pMSAASurface : m_pSurface;
    // The caller's memory must have room for the full picture at CallerBytes per pixel: a 4x4 RGB8
    // texture fills 48 bytes, not 64.
    std::memcpy(into, picture, size_t(CallerBytes()) * surface->m_dwWidth * surface->m_dwHeight * surface->m_dwDepth);
    std::free(picture);
}

void zadRHI2DTextureVK::ReadPixels(void** out)
{
    ReadInto(out);
}

void zadRHI2DTextureVK::Update(const void* data, int32 x, int32 y, int32 width, int32 height)
{
    UpdateRegion(data, x, y, 0, width, height, 1);
}

// Fills this texture's level 0 from a colour attachment, starting at (x, y) in the source and at
// (0, 0) here. The copy is recorded in the frame's command buffer, so it sees what the frame has
// drawn so far.
void zadRHI2DTextureVK::CopyFromFramebuffer(zadRHIRenderTarget* source, int32 attachment, int32 x, int32 y)
{
    zadRHIStateVK* state = RHIVK_GetState();
    if (state == nullptr || m_pSurface == nullptr || attachment < 0 || attachment >= RHI_MAX_COLORATTACHMENTS) {
        return;
    }
    // A null source means the back buffer.
    zadRHIRenderTargetVK* target = static_cast<zadRHIRenderTargetVK*>(source ? source : state->BackBuffer());
    zadVKTexture* from = target ? target->m_pColorSurfaces[attachment] : nullptr;
    // Copying a texture onto itself is refused, since one image would need to be in the source and
    // destination layouts together.
    if (from == nullptr || from->m_pSurface == nullptr || from == this) {
        return;
    }
    // Image copies are not allowed inside a render pass, so the pass is closed here and resumed at
    // the end.
    state->EndRenderPass();
    // A multisampled attachment is read through its resolved image, because vkCmdCopyImage needs
    // equal sample counts on both sides.
    const bool resolved = from->m_pMSAASurface != nullptr;
    zadVKSurface* src = resolved ? from->m_pMSAASurface : from->m_pSurface;
    zadVKImageView& srcView = resolved ? from->m_cMSAAView : from->m_cView;
    const VkCommandBuffer cb = FrameBuffer(m_pDevice);
    const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The source goes back to the layout it came from. If it was undefined, which no barrier can
    // restore, it ends up readable by shaders instead.
    const VkImageLayout srcLayout =
        srcView.m_eLayout == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : srcView.m_eLayout;
    RHIVK_TransitionImageLayout(cb, src->m_cImage, srcView.m_eLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, range);
    RHIVK_TransitionImageLayout(cb, m_pSurface->m_cImage, m_cView.m_eLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                range);
    // (x, y) counts from the bottom of the source, as the rows of both images do.
    VkImageCopy region = {};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    uint32 w = uint32(m_width), h = uint32(m_height);
    // A negative start is moved to 0 and the size is not reduced for it, so x -8 copies the same
    // pixels as x 0.
    const int32 sx = x < 0 ? 0 : x;
    const int32 sy = y < 0 ? 0 : y;
    // Cuts the size to what the source has left: from a source 100 wide, x 80 and width 32 leave
    // 20. A start at or beyond the edge gives 0, and testing that first keeps the unsigned
    // subtraction from wrapping.
    w = uint32(sx) + w > src->m_dwWidth ? (uint32(sx) < src->m_dwWidth ? src->m_dwWidth - uint32(sx) : 0) : w;
    h = uint32(sy) + h > src->m_dwHeight ? (uint32(sy) < src->m_dwHeight ? src->m_dwHeight - uint32(sy) : 0) : h;
    region.srcOffset = {sx, sy, 0};
    region.dstOffset = {0, 0, 0};
    region.extent = {w, h, 1};
    // Vulkan does not accept an empty extent. The barriers around the copy run either way, so the
    // layouts recorded below hold even when nothing is copied.
    if (w > 0 && h > 0) {
        vkCmdCopyImage(cb, src->m_cImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_pSurface->m_cImage,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    }
    RHIVK_TransitionImageLayout(cb, m_pSurface->m_cImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, range);
    m_cView.m_eLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    RHIVK_TransitionImageLayout(cb, src->m_cImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, srcLayout, range);
    srcView.m_eLayout = srcLayout;
    state->ResumeRenderPass();
}

zadRHI3DTextureVK::zadRHI3DTextureVK(zadRHIResourceList& list, zadVKDevice* device, const void* data, int32 wrap,
                                     int32 filter, int32 format, int32 width, int32 height, int32 depth)
    : zadRHI3DTexture(list, data, wrap, filter, format, width, height, depth),
      zadVKTexture(device, uint32(width), uint32(height), uint32(depth), VKIMAGE_3D, format, 1, 1,
                   AspectOfFormat(format), 0, data)
{
}

// Passes the box on unchanged; data holds depth slices of height rows each, without gaps.
void zadRHI3DTextureVK::Update(const void* data, int32 x, int32 y, int32 z, int32 width, int32 height, int32 depth)
{
    UpdateRegion(data, x, y, z, width, height, depth);
}

// ---- the state's texture operations ---------------------------------------------------------------------------

namespace {

// Turns away sizes and formats that the constructors take for granted: the format is used as an
// index, and sizes are cast to unsigned, where -1 would become 4294967295. The caller's name in
// what starts the warning; unused dimensions are passed as 1.
bool ValidSize(int32 rhiFormat, int32 width, int32 height, int32 depth, const char* what)
{
    if (rhiFormat < 0 || rhiFormat >= RPF_COUNT || width <= 0 || height <= 0 || depth <= 0) {
        zadPlatform::cApp->Warning("%s: Invalid texture (format %i, %ix%ix%i)\n", what, rhiFormat, width, height,
                                   depth);
        return false;
    }
    return true;
}

} // namespace

zadRHI1DTexture* zadRHIStateVK::Create1DTexture(const void* data, int32 wrap, int32 filter, int32 format,
                                                uint32 attributes, int32 width)
{
    // A missing device is tested first and gives null without a warning; a bad size or format
    // gives null with one. Callers must be ready for null in both cases.
    if (m_pDevice == nullptr || !ValidSize(format, width, 1, 1, "zadRHIStateVK::Create1DTexture")) {
        return nullptr;
    }
    return new zadRHI1DTextureVK(m_textures, m_pDevice, data, wrap, filter, format, attributes, width);
}

zadRHI2DTexture* zadRHIStateVK::Create2DTexture(const void* data, int32 wrap, int32 filter, int32 format,
                                                uint32 attributes, int32 width, int32 height, int32 samples,
                                                int32 mipLevels)
{
    if (m_pDevice == nullptr || !ValidSize(format, width, height, 1, "zadRHIStateVK::Create2DTexture")) {
        return nullptr;
    }
    // The aspect is worked out from the format here, so a depth format makes a depth texture
    // without the caller saying so. The sample and mip counts are not checked at this point; the
    // surface fits the samples to the device.
    return new zadRHI2DTextureVK(m_textures, m_pDevice, data, wrap, filter, format, attributes, width, height, samples,
                                 mipLevels, AspectOfFormat(format));
}

// The parameter named ignored has no effect. 3D textures get one sample and one mip level, and are
// not render targets.
zadRHI3DTexture* zadRHIStateVK::Create3DTexture(const void* data, int32 wrap, int32 filter, int32 format, int32 ignored,
                                                int32 width, int32 height, int32 depth)
{
    if (m_pDevice == nullptr || !ValidSize(format, width, height, depth, "zadRHIStateVK::Create3DTexture")) {
        return nullptr;
    }
    return new zadRHI3DTextureVK(m_textures, m_pDevice, data, wrap, filter, format, width, height, depth);
}
