// Direct3D 11 render targets: colour attachments and depth buffer, the window's back-buffer
// target, binding, read-back and copies; occlusion and timer queries.
#include "rhi/d3d11/rhiD3D11.h"

#include "framework/assert.h"
#include "platform/platformApp.h"
#include "platform/timer.h"

#include <cstring>

// ---- render targets ---------------------------------------------------------------------------------------

zadRHIRenderTargetD3D11::zadRHIRenderTargetD3D11(zadRHIResourceList& list, int32 width, int32 height, uint8 flags,
                                                 int32 samples)
    : zadRHIRenderTarget(list, width, height, flags, samples)
{
    // Without a depth or stencil flag the target has colour only, and BindRenderTarget then passes
    // no depth view.
    if (!(flags & (RCLEAR_DEPTH | RCLEAR_STENCIL))) {
        return;
    }
    ID3D11Device* device = RHID3D11_Device();
    D3D11_TEXTURE2D_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.Width = UINT(width);
    desc.Height = UINT(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    // Only the first two formats have stencil bits; any other depth format becomes plain 32-bit
    // float depth.
    switch (GetDepthFormat()) {
    case RPF_D248:
        desc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
        break;
    case RPF_D32F8:
        desc.Format = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
        break;
    default:
        desc.Format = DXGI_FORMAT_D32_FLOAT;
        break;
    }
    // More than 8 samples are cut to 8, so a request for 16 gives 8. The result is written back to
    // m_samples so that the view dimension below agrees with the texture that is really created.
    desc.SampleDesc.Count = UINT(m_samples < 8 ? m_samples : 8);
    m_samples = int32(desc.SampleDesc.Count);
    if (desc.SampleDesc.Count > 1) {
        UINT levels = 0;
        device->CheckMultisampleQualityLevels(desc.Format, desc.SampleDesc.Count, &levels);
        // Valid quality values run from 0 to levels - 1, and the highest is taken: 4 levels give
        // quality 3. The test for 0 keeps the unsigned subtraction from wrapping around.
        desc.SampleDesc.Quality = levels > 0 ? levels - 1 : 0;
    }
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    ZAD_D3D11_CHECK(device->CreateTexture2D(&desc, nullptr, &m_pDepthTexture), "CreateTexture2D");
    // If the texture could not be created there is nothing to make a view of, and the target is
    // left without depth.
    if (m_pDepthTexture == nullptr) {
        return;
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC view;
    std::memset(&view, 0, sizeof(view));
    view.Format = desc.Format;
    // The view dimension has to follow the sample count, because Direct3D rejects a plain 2D view
    // of a multisampled texture.
    view.ViewDimension = m_samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
    ZAD_D3D11_CHECK(device->CreateDepthStencilView(m_pDepthTexture, &view, &m_pDepthView), "CreateDepthStencilView");
}

// Gives up the references to the views and the depth texture, and clears the colour attachments so
// that the target no longer holds their textures.
zadRHIRenderTargetD3D11::~zadRHIRenderTargetD3D11()
{
    D3D11_SafeRelease(m_pDepthView);
    D3D11_SafeRelease(m_pDepthTexture);
    for (int32 i = 0; i < RHI_MAX_COLORATTACHMENTS; ++i) {
        D3D11_SafeRelease(m_pViews[i]);
        m_pColorAttachments[i] = nullptr;
    }
}

// Stores the texture together with a render-target view of the chosen mip level. The two arrays
// run in parallel: m_pViews is what BindRenderTarget uses, m_pColorAttachments is what the
// read-back and copy methods use, so both must change together.
void zadRHIRenderTargetD3D11::AttachColor(int32 index, zadRHITexture* texture, int32 format, int32 level)
{
    ZAD_ASSERT_MSG(index >= 0 && index < RHI_MAX_COLORATTACHMENTS,
                   "attachment >= 0 && attachment < RHI_MAX_COLORATTACHMENTS");
    ZAD_ASSERT_MSG(texture != nullptr && texture->Get2DTexture() != nullptr, "pTexture->Get2DTexture()");
    // Repeats the asserted conditions, so that a bad call which gets past the asserts leaves the
    // attachment as it was.
    if (index < 0 || index >= RHI_MAX_COLORATTACHMENTS || texture == nullptr || texture->Get2DTexture() == nullptr) {
        return;
    }
    m_pColorAttachments[index] = texture;
    ID3D11RenderTargetView* view =
        static_cast<zadRHI2DTextureD3D11*>(texture->Get2DTexture())->GetRenderTargetView(level);
    D3D11_Replace(m_pViews[index], view);
}

void zadRHIRenderTargetD3D11::DetachColor(int32 index)
{
    ZAD_ASSERT_MSG(index >= 0 && index < RHI_MAX_COLORATTACHMENTS,
                   "attachment >= 0 && attachment < RHI_MAX_COLORATTACHMENTS");
    if (index < 0 || index >= RHI_MAX_COLORATTACHMENTS) {
        return;
    }
    m_pColorAttachments[index] = nullptr;
    // The view goes with the texture: a later bind must not draw into a texture this target no
    // longer holds (the render-target cache may have handed it to someone else).
    D3D11_SafeRelease(m_pViews[index]);
}

// Copies the attachment into the pixel buffer's texture on the GPU, without bringing any pixels to
// the CPU here. An empty attachment or a missing texture on either side makes it return without
// copying.
void zadRHIRenderTargetD3D11::ReadToPixelBuffer(int32 index, zadRHIBuffer* pixelBuffer)
{
    ZAD_ASSERT_MSG(pixelBuffer != nullptr, "pPixelBuffer");
    ZAD_ASSERT_MSG(index >= 0 && index < RHI_MAX_COLORATTACHMENTS,
                   "attachment >= 0 && attachment < RHI_MAX_COLORATTACHMENTS");
    if (pixelBuffer == nullptr || index < 0 || index >= RHI_MAX_COLORATTACHMENTS) {
        return;
    }
    zadRHITexture* texture = m_pColorAttachments[index].RefType();
    if (texture == nullptr || texture->Get2DTexture() == nullptr) {
        return;
    }
    zadD3D11PixelBuffer* buffer = static_cast<zadD3D11PixelBuffer*>(pixelBuffer);
    ID3D11Texture2D* source = static_cast<zadRHI2DTextureD3D11*>(texture->Get2DTexture())->m_pTexture;
    if (buffer->m_pTexture == nullptr || source == nullptr) {
        return;
    }
    // CopyResource copies the entire resource and reports no error, so both textures must have the
    // same dimensions and compatible formats. It only queues the copy, hence the Flush that
    // follows.
    RHID3D11_Immediate()->CopyResource(buffer->m_pTexture, source);
    if (zadRHIStateD3D11* state = RHID3D11_GetState()) {
        state->Flush();
    }
}

// Reads the attachment back synchronously through a staging texture. The caller provides the
// memory at *data, which needs room for width times height times the bytes per pixel; if a check
// fails, that memory is left untouched.
void zadRHIRenderTargetD3D11::ReadPixels(int32 index, void** data)
{
    if (data == nullptr || *data == nullptr || index < 0 || index >= RHI_MAX_COLORATTACHMENTS) {
        return;
    }
    zadRHITexture* texture = m_pColorAttachments[index].RefType();
    if (texture == nullptr || texture->Get2DTexture() == nullptr) {
        return;
    }
    ID3D11Texture2D* source = static_cast<zadRHI2DTextureD3D11*>(texture->Get2DTexture())->m_pTexture;
    if (source == nullptr) {
        return;
    }
    D3D11_TEXTURE2D_DESC desc;
    ID3D11Texture2D* staging = zadRHI2DTextureD3D11::CreateStagingCopy(source, desc);
    if (staging == nullptr) {
        return;
    }
    // Zeroed so that pData is null if Map delivers nothing, in which case the copy loop does not
    // run.
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Without a do-not-wait flag, Map blocks until the GPU has finished the copy into the staging
    // texture, so this call can stall the frame.
    ZAD_D3D11_CHECK(RHID3D11_Immediate()->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), "Error");
    // Rows are packed tightly in the output, while the mapped rows are RowPitch apart, and the
    // driver may pad them. A row of 100 pixels of 4 bytes takes 400 bytes even if RowPitch is
    // larger.
    const uint32 rowBytes = D3D11_FormatBytesPerPixel(desc.Format) * desc.Width;
    const uint8* src = static_cast<const uint8*>(mapped.pData);
    uint8* out = static_cast<uint8*>(*data);
    // The top row goes last: the result is bottom-up.
    for (uint32 row = 0; src != nullptr && rowBytes != 0 && row < desc.Height; ++row) {
        // With a height of 4, row 0 lands at offset 3 * rowBytes and row 3 at offset 0. The
        // offsets are computed in 64 bits so that large images cannot overflow them.
        std::memcpy(out + uint64(desc.Height - 1 - row) * rowBytes, src + uint64(row) * mapped.RowPitch, rowBytes);
    }
    RHID3D11_Immediate()->Unmap(staging, 0);
    // This function owns the staging copy and has to release it once it is unmapped.
    staging->Release();
}

// The copy runs from the source target into this one: this object is the destination. It is
// carried out by the destination texture, and nothing happens unless both attachments are filled.
void zadRHIRenderTargetD3D11::BlitTo(zadRHIRenderTarget* source, int32 sourceIndex, int32 destinationIndex,
                                     uint32 flags)
{
    ZAD_ASSERT_MSG(sourceIndex >= 0 && sourceIndex < RHI_MAX_COLORATTACHMENTS,
                   "srcAttachment >= 0 && srcAttachment < RHI_MAX_COLORATTACHMENTS");
    ZAD_ASSERT_MSG(destinationIndex >= 0 && destinationIndex < RHI_MAX_COLORATTACHMENTS,
                   "destAttachment >= 0 && destAttachment < RHI_MAX_COLORATTACHMENTS");
    if (source == nullptr || sourceIndex < 0 || sourceIndex >= RHI_MAX_COLORATTACHMENTS || destinationIndex < 0 ||
        destinationIndex >= RHI_MAX_COLORATTACHMENTS) {
        return;
    }
    zadRHITexture* destination = m_pColorAttachments[destinationIndex].RefType();
    if (destination == nullptr || source->m_pColorAttachments[sourceIndex].RefType() == nullptr) {
        return;
    }
    ZAD_ASSERT_MSG(destination->Get2DTexture() != nullptr, "m_pColorAttachments[destAttachment]->Get2DTexture()");
    if (destination->Get2DTexture() != nullptr) {
        destination->Get2DTexture()->CopyFromFramebuffer(source, sourceIndex, 0, 0);
    }
}

// ---- the state's render-target operations ------------------------------------------------------------------

zadRHIRenderTarget* zadRHIStateD3D11::CreateRenderTarget(int32 width, int32 height, uint32 flags, int32 samples)
{
    // The target is created with the state's m_renderTargets list. Only the low 8 bits of flags
    // survive the conversion.
    return new zadRHIRenderTargetD3D11(m_renderTargets, width, height, uint8(flags), samples);
}

// Collects the views selected by the mask and makes them, with the depth view, the current output.
// The current target and mask are recorded only after a successful bind, so the early exit does
// not mistake a failed bind for a finished one.
void zadRHIStateD3D11::BindRenderTarget(zadRHIRenderTarget* target, uint32 attachmentMask)
{
    zadRHIRenderTargetD3D11* d3dTarget = static_cast<zadRHIRenderTargetD3D11*>(target);
    // Binding the same target with the same mask again is skipped, except for the back buffer,
    // which is always set anew.
    if (d3dTarget == m_pCurrentRenderTarget.RefType() && int32(attachmentMask) == m_currentAttachmentMask &&
        d3dTarget != m_pBackBufferRenderTarget.RefType()) {
        return;
    }
    // A texture cannot be a shader input and a render target at the same time, so the textures are
    // unbound before the new views are set.
    UnbindAllTextures();
    if (d3dTarget == nullptr) {
        ZAD_ASSERT_MSG(0, "nAttachments != 0");
        return;
    }
    ID3D11RenderTargetView* views[RHI_MAX_COLORATTACHMENTS];
    UINT count = 0;
    for (int32 i = 0; i < RHI_MAX_COLORATTACHMENTS; ++i) {
        if ((attachmentMask & (1u << i)) && d3dTarget->m_pViews[i] != nullptr) {
            // The views are packed without gaps: with mask 5 and attachments 0 and 2 filled,
            // attachment 2 ends up in output slot 1, so the pixel shader reaches it as SV_Target1.
            views[count++] = d3dTarget->m_pViews[i];
        }
    }
    ZAD_ASSERT_MSG(count != 0, "nAttachments != 0");
    // With no view selected, the former target stays bound and recorded, although the textures
    // have already been unbound.
    if (count == 0) {
        return;
    }
    // Slots from count upward are cleared by this call, so no view of the former target stays
    // behind. A null depth view means drawing without a depth buffer.
    RHID3D11_Immediate()->OMSetRenderTargets(count, views, d3dTarget->m_pDepthView);
    m_pCurrentRenderTarget = d3dTarget;
    m_currentAttachmentMask = int32(attachmentMask);
}

void zadRHIStateD3D11::UnbindRenderTarget()
{
    // Mask 15 selects attachments 0 to 3; those without a view are skipped, so the back buffer
    // binds just what it has attached.
    BindRenderTarget(m_pBackBufferRenderTarget.RefType(), 15);
}

// Wraps the back-buffer texture in a render target and makes it current. UnbindRenderTarget and
// the state's ReadPixels depend on this target, so it has to exist before they are used.
void zadRHIStateD3D11::CreateBackBufferTarget()
{
    zadRefCountPtr<zadRHITexture> texture(
        Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, RTA_RENDERTARGET | RTA_BACKBUFFERTARGET,
                        zadPlatform::cApp->m_width, zadPlatform::cApp->m_height, 1, 1));
    zadRHI2DTextureD3D11* texture2D = static_cast<zadRHI2DTextureD3D11*>(texture.RefType());
    D3D11_TEXTURE2D_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    if (texture2D->m_pTexture != nullptr) {
        // The size is taken from the actual texture and not from the application's width and
        // height, so the target matches the texture even if the two differ.
        texture2D->m_pTexture->GetDesc(&desc);
    }
    m_pBackBufferRenderTarget =
        static_cast<zadRHIRenderTargetD3D11*>(CreateRenderTarget(int32(desc.Width), int32(desc.Height), 7, 1));
    ZAD_ASSERT_MSG(m_pBackBufferRenderTarget.RefType(), "m_pBackBufferRenderTarget.RefType()");
    // From here the target's attachment holds the texture, so it outlives the local pointer.
    m_pBackBufferRenderTarget.RefType()->AttachColor(0, texture.RefType(), RPF_RGBA8, 0);
    BindRenderTarget(m_pBackBufferRenderTarget.RefType(), 15);
}

void zadRHIStateD3D11::ReadPixels(void** out)
{
    ZAD_ASSERT_MSG(m_pBackBufferRenderTarget.RefType(), "m_pBackBufferRenderTarget.RefType()");
    ZAD_ASSERT_MSG(m_pBackBufferRenderTarget.RefType() && m_pBackBufferRenderTarget.RefType()->GetColorAttachment(0),
                   "m_pBackBufferRenderTarget.RefType()->GetColorAttachment(0)");
    ZAD_ASSERT_MSG(out != nullptr && *out != nullptr, "pData");
    // Only the outer pointer is tested here; a null *out is turned away by the target's own
    // ReadPixels.
    if (m_pBackBufferRenderTarget.RefType() == nullptr || out == nullptr) {
        return;
    }
    m_pBackBufferRenderTarget.RefType()->ReadPixels(0, out);
}

// ---- queries ---------------------------------------------------------------------------------------------

zadRHIOcclusionQuery* zadRHIStateD3D11::CreateOcclusionQuery()
{
    return new zadRHIOcclusionQueryD3D11(m_occlusionQueries);
}

zadRHITimerQuery* zadRHIStateD3D11::CreateTimerQuery()
{
    return new zadRHITimerQueryD3D11(m_timerQueries);
}

zadRHIOcclusionQueryD3D11::zadRHIOcclusionQueryD3D11(zadRHIResourceList& list) : zadRHIOcclusionQuery(list)
{
    // An occlusion query counts the samples that pass the depth and stencil tests between Begin
    // and End.
    const D3D11_QUERY_DESC desc{D3D11_QUERY_OCCLUSION, 0};
    ZAD_D3D11_CHECK(RHID3D11_Device()->CreateQuery(&desc, &m_pQuery), "CreateQuery");
}

zadRHIOcclusionQueryD3D11::~zadRHIOcclusionQueryD3D11()
{
    D3D11_SafeRelease(m_pQuery);
}

// Marks any earlier result as outdated, so CheckOccluded will ask the GPU again, and notes the
// open query in m_bBegun.
void zadRHIOcclusionQueryD3D11::BeginQuery()
{
    m_bResultAvailable = false;
    RHID3D11_Immediate()->Begin(m_pQuery);
    m_bBegun = true;
}

void zadRHIOcclusionQueryD3D11::EndQuery()
{
    // m_bEnded stays set until CheckOccluded or Reset clears it, so calling this twice in a row
    // issues a single End.
    if (m_bEnded) {
        return;
    }
    m_bResultAvailable = false;
    RHID3D11_Immediate()->End(m_pQuery);
    m_bEnded = true;
    m_bBegun = false;
}

// Closes the query if it is still open, fetches the sample count if none is stored, and compares
// it with the threshold. Once a result is stored, later calls reuse it, so they can test other
// thresholds without asking the GPU.
bool zadRHIOcclusionQueryD3D11::CheckOccluded(uint64 threshold, bool wait)
{
    ID3D11DeviceContext* immediate = RHID3D11_Immediate();
    // A query must be ended before GetData can deliver a result, so a missing EndQuery is made up
    // for here.
    if (m_bBegun) {
        immediate->End(m_pQuery);
        m_bEnded = true;
        m_bBegun = false;
        m_bResultAvailable = false;
    }
    if (!m_bResultAvailable) {
        UINT64 samples = 0;
        // S_FALSE means that the GPU has not finished yet. The flags are 0, which lets GetData
        // submit queued commands; otherwise the loop below could wait for work that was not yet
        // sent.
        HRESULT hr = immediate->GetData(m_pQuery, &samples, sizeof(samples), 0);
        if (hr == S_FALSE && wait) {
            const double start = zadPlatform::cTimer->GetSeconds();
            while (hr == S_FALSE) {
                // The wait is a busy loop, limited to half a second so that a slow GPU cannot hang
                // the caller. After the limit the result counts as not ready.
                if (zadPlatform::cTimer->GetSeconds() - start >= 0.5) {
                    break;
                }
                hr = immediate->GetData(m_pQuery, &samples, sizeof(samples), 0);
            }
        }
        if (hr == S_FALSE) {
            // Not ready: treated as visible until a result comes.
            m_lastSampleCount = kUnknownSamples;
        } else {
            m_bResultAvailable = true;
            m_lastSampleCount = samples;
        }
    }
    // The threshold itself still counts as occluded: with a threshold of 100, 100 samples are
    // occluded and 101 are visible.
    m_bOccluded = m_lastSampleCount <= threshold;
    // The fraction is the sample count times the inverse pixel count: with an inverse of
    // 1/2073600, 518400 samples give 0.25. Samples are counted, not pixels, so overdraw or
    // multisampling can push it above 1.
    m_visibleFraction = m_lastSampleCount == 0
                            ? 0.0f
                            : float(double(m_lastSampleCount) * double(zadPlatform::cApp->m_inversePixelCount));
    // Cleared so that the next EndQuery is not ignored.
    m_bEnded = false;
    return m_bOccluded;
}

// Returns the object to its unused state and forgets any result. A query still open is ended
// first, since Direct3D expects each Begin to be matched by an End.
void zadRHIOcclusionQueryD3D11::Reset()
{
    if (m_bBegun && !m_bEnded) {
        RHID3D11_Immediate()->End(m_pQuery);
    }
    m_bBegun = false;
    m_bResultAvailable = false;
    m_bEnded = false;
    m_bOccluded = false;
    m_lastSampleCount = kUnknownSamples;
    m_visibleFraction = 0.0f;
}

zadRHITimerQueryD3D11::zadRHITimerQueryD3D11(zadRHIResourceList& list) : zadRHITimerQuery(list)
{
    // A timestamp query records one point in time, so measuring a span takes two: m_pQuery[0] for
    // the start and m_pQuery[1] for the end.
    const D3D11_QUERY_DESC desc{D3D11_QUERY_TIMESTAMP, 0};
    ZAD_D3D11_CHECK(RHID3D11_Device()->CreateQuery(&desc, &m_pQuery[0]), "CreateQuery");
    ZAD_D3D11_CHECK(RHID3D11_Device()->CreateQuery(&desc, &m_pQuery[1]), "CreateQuery");
    m_bNotIssued = true;
    m_bCreated = true;
    m_bPending = false;
    m_lastTime = 0.0;
}

zadRHITimerQueryD3D11::~zadRHITimerQueryD3D11()
{
    // m_bCreated guards the release, which applies only to queries that the constructor has set
    // up.
    if (m_bCreated) {
        m_bCreated = false;
        m_bNotIssued = false;
        D3D11_SafeRelease(m_pQuery[0]);
        D3D11_SafeRelease(m_pQuery[1]);
    }
}

void zadRHITimerQueryD3D11::BeginQuery()
{
    // While a result is pending, neither timestamp is issued again, because a new End would
    // discard the values still being waited for. GetElapsedTime sets and clears this flag.
    if (m_bPending) {
        return;
    }
    ZAD_ASSERT_MSG(m_pQuery[0] != nullptr, "m_pQuery[0].RefType()");
    // Timestamp queries have no Begin; End is what records the time, for the start of the span as
    // well.
    RHID3D11_Immediate()->End(m_pQuery[0]);
}

void zadRHITimerQueryD3D11::EndQuery()
{
    if (m_bPending) {
        return;
    }
    ZAD_ASSERT_MSG(m_pQuery[1] != nullptr, "m_pQuery[1].RefType()");
    RHID3D11_Immediate()->End(m_pQuery[1]);
    // From now on GetElapsedTime polls the queries instead of returning 0.
    m_bNotIssued = false;
}

// Returns the measured span in milliseconds without waiting for the GPU. Until new timestamps are
// ready it repeats the last value, so callers see a result that may be some frames old.
double zadRHITimerQueryD3D11::GetElapsedTime()
{
    if (m_bNotIssued) {
        return 0.0;
    }
    // In a disjoint interval the GPU clock was not steady, so its timestamps cannot be compared
    // and the last good time is returned.
    if (g_d3d11FrameTiming.Disjoint) {
        return m_lastTime;
    }
    ID3D11DeviceContext* immediate = RHID3D11_Immediate();
    UINT64 end = 0;
    UINT64 begin = 0;
    // The do-not-flush flag keeps this poll from submitting commands early, which could disturb
    // the timing being measured.
    const HRESULT endResult = immediate->GetData(m_pQuery[1], &end, sizeof(end), D3D11_ASYNC_GETDATA_DONOTFLUSH);
    const HRESULT beginResult = immediate->GetData(m_pQuery[0], &begin, sizeof(begin), D3D11_ASYNC_GETDATA_DONOTFLUSH);
    // end >= begin prevents the unsigned difference from wrapping to a huge value, and the
    // frequency test prevents a division by zero.
    if (endResult == S_OK && beginResult == S_OK && end >= begin && g_d3d11FrameTiming.Frequency != 0) {
        m_bPending = false;
        // Ticks divided by ticks per second, times 1000: a difference of 25000 at 10000000 ticks
        // per second gives 2.5 ms.
        m_lastTime = double(end - begin) / double(g_d3d11FrameTiming.Frequency) * 1000.0;
        return m_lastTime;
    }
    // Holds back BeginQuery and EndQuery until a later call has read both timestamps.
    m_bPending = true;
    return m_lastTime;
}
