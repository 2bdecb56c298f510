/*
 * Runs image loads through one shared queue and draws the results as textured quads.
 * AsyncLoadImage queues a job and calls the pump, which starts loads while slots are free; each
 * finished load calls the pump again, so the queue drains without a dispatcher thread. A promise
 * in the job carries the image back to the future that a file image polls in Draw. One mutex
 * guards the queue state and is never held while a load runs. Drawing steps go to UI_RenderSide
 * with their values captured by copy.
 */
#include "game/menu/widgets/asyncImage.h"

#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "game/game.h"
#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "ui/uiDriver.h"

#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {

constexpr uint32 kAsyncImageMaxRunning = 4;

// One queued load: the file and the promise of its image.
struct AsyncImageJob {
    AsyncImageJob(const zadStr& file) : fileName(file) {}
    zadStr fileName;
    zadPromise<zadImage> promise;
};

// A job leaves waiting and is counted in running under one lock, so running plus the length of
// waiting is always the number of unfinished loads. The mutex covers every other field.
struct AsyncImageQueue {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::shared_ptr<AsyncImageJob>> waiting;
    uint32 running = 0;
    uint32 peak = 0;
};

AsyncImageQueue& AsyncImageLoads()
{
    static AsyncImageQueue queue;
    return queue;
}

void AsyncImageRun(const std::shared_ptr<AsyncImageJob>& job)
{
    zadImage image;
    // The second read only finds out whether the file is missing or empty; its data is freed
    // unused.
    if (!image.LoadFromFile(job->fileName.c_str()) && zad::cPakFile != nullptr) {
        // The readers say why they refuse a file; a missing or empty one is said here.
        void* data = nullptr;
        const int64 size =
            zad::cPakFile->ReadFile(job->fileName.c_str(), &data, &zadTaggedMemory::StaticHeap, kPakFileMaxImage);
        if (data != nullptr) {
            ZAD_FREE(data);
        }
        if (size <= 0) {
            zadPlatform::cApp->Warning("AsyncLoadImage: cannot read \"%s\"\n", job->fileName.c_str());
        }
    }
    // Set after a failed load too, so the future becomes ready and whoever polls or waits on it
    // can move on.
    job->promise.SetValue(image);
}

// Declared early because the pump and AsyncImageFinished call each other.
void AsyncImagePump();

// The end of one load on its thread: the next queued one starts.
void AsyncImageFinished()
{
    AsyncImageQueue& q = AsyncImageLoads();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        // The slot is given back before the pump runs; with four loads counted, the pump would
        // otherwise find no room and leave the queue standing.
        --q.running;
    }
    // Called with the lock released, since the pump takes the same mutex and std::mutex can't be
    // locked twice by one thread.
    AsyncImagePump();
    std::lock_guard<std::mutex> lock(q.mutex);
    // Tested after the pump has had its chance to start more work, so waiters are woken only when
    // nothing is left.
    if (q.running == 0 && q.waiting.empty()) {
        q.idle.notify_all();
    }
}

// Starts queued jobs, oldest first, until the queue is empty or the limit is reached. It may be
// called from several threads at once, because the test, the removal and the count happen under
// one lock.
void AsyncImagePump()
{
    AsyncImageQueue& q = AsyncImageLoads();
    for (;;) {
        std::shared_ptr<AsyncImageJob> job;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.waiting.empty() || q.running >= kAsyncImageMaxRunning) {
                return;
            }
            job = q.waiting.front();
            q.waiting.pop_front();
            ++q.running;
            q.peak = q.running > q.peak ? q.running : q.peak;
        }
        zadFuture<int> started = zadAsync(
            [job]() {
                AsyncImageRun(job);
                AsyncImageFinished();
                return 1;
            },
            0);
        // No thread could be started: the load runs here.
        if (started.IsReady() && started.Get() == 0) {
            AsyncImageRun(job);
            // The inline run ends the same way as a threaded one, which gives back the slot
            // counted above.
            AsyncImageFinished();
        }
    }
}

void AsyncImageSpinner(float cx, float cy)
{
    // A quarter radian per tick makes a full turn in about 25 ticks. The angle is worked out here
    // so that the render step uses the tick of this draw.
    const float angle = float(GameInstance().m_tickCount) * 0.25f;
    UI_RenderSide([cx, cy, angle] {
        Render_GetLoadingTexture()->Bind();
        zadRHI::cState->EnableBlend(true);
        zadRHI::cState->SetBlendFunc(4, 5, 0, 0);
        static const uint8 kWhite[4] = {255, 255, 255, 255};
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        // Each row is an offset from the centre followed by the texture coordinates, giving a
        // square of 64 units a side.
        const float corners[4][4] = {{-32, -32, 0, 0}, {32, -32, 1, 0}, {-32, 32, 0, 1}, {32, 32, 1, 1}};
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        for (const auto& v : corners) {
            // Turns the offset about the centre. At a quarter turn (c = 0, s = 1) the corner (-32,
            // -32) lands on (cx + 32, cy - 32).
            batch.AddVertex(cx + v[0] * c - v[1] * s, cy + v[0] * s + v[1] * c, 0.0f, v[2], v[3], kWhite);
        }
        batch.AddTriangle(0, 2, 1);
        batch.AddTriangle(1, 2, 3);
        batch.DrawTriangles();
    });
}

} // namespace

zadFuture<zadImage> AsyncLoadImage(const zadStr& file)
{
    auto job = std::make_shared<AsyncImageJob>(file);
    // Taken before the job is queued, because from then on another thread may be fulfilling the
    // promise.
    zadFuture<zadImage> future = job->promise.GetFuture();
    AsyncImageQueue& q = AsyncImageLoads();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.waiting.push_back(job);
    }
    AsyncImagePump();
    return future;
}

void AsyncImage_WaitForLoads()
{
    AsyncImageQueue& q = AsyncImageLoads();
    std::unique_lock<std::mutex> lock(q.mutex);
    // Returns at once when nothing is pending. The condition is tested again at every wake-up, so
    // a spurious one does no harm.
    q.idle.wait(lock, [&q] { return q.running == 0 && q.waiting.empty(); });
}

uint32 AsyncImage_PendingLoads()
{
    AsyncImageQueue& q = AsyncImageLoads();
    std::lock_guard<std::mutex> lock(q.mutex);
    // Both parts are read under one lock, so a job moving from the queue to running is counted
    // exactly once.
    return q.running + uint32(q.waiting.size());
}

uint32 AsyncImage_PeakRunning()
{
    AsyncImageQueue& q = AsyncImageLoads();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.peak;
}

// ---- the base ---------------------------------------------------------------------------------

zadAsyncImage::~zadAsyncImage()
{
    SetTexture(nullptr);
}

void zadAsyncImage::SetTexture(zadTextureRenderResource* texture)
{
    // The new reference is taken before the old one is released, so setting the same texture again
    // can't drop its last reference in between.
    if (texture != nullptr) {
        texture->AddRef();
    }
    if (m_pTexture != nullptr) {
        m_pTexture->ReleaseRef();
    }
    m_pTexture = texture;
}

void zadAsyncImage::DrawPictureOrSpinner(bool picture, float x, float y, float width, float height,
                                         const uint8 colour[4])
{
    if (!picture) {
        // The spinner binds its texture but no shader, so the default one is bound first.
        UI_RenderSide([] { zadRHI::cShaders->BindDefaultShader(); });
        AsyncImageSpinner(x + width / 2.0f, y + height / 2.0f);
        return;
    }
    // A picture of a zero side (an unreadable file), or one whose texture is not made yet, has
    // nothing to show. The texture's fields belong to the side that makes it (often a render
    // command on the main thread): this reads what it published.
    if (m_pTexture == nullptr) {
        return;
    }
    int32 pictureWidth = 0;
    int32 pictureHeight = 0;
    bool made = false;
    m_pTexture->GetPublishedPicture(pictureWidth, pictureHeight, made);
    if (!made || pictureWidth <= 0 || pictureHeight <= 0) {
        return;
    }
    // The colour is copied byte by byte because the caller's array may be gone when the render
    // step runs; a null colour means opaque white.
    const uint8 c0 = colour != nullptr ? colour[0] : 255;
    const uint8 c1 = colour != nullptr ? colour[1] : 255;
    const uint8 c2 = colour != nullptr ? colour[2] : 255;
    const uint8 c3 = colour != nullptr ? colour[3] : 255;
    UI_RenderSide([ref = zadTextureRef(m_pTexture), x, y, width, height, c0, c1, c2, c3] {
        ref->Bind();
        zadRHI::cShaders->BindDefaultShader();
        const uint8 c[4] = {c0, c1, c2, c3};
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        batch.AddQuad(x, y, 0.0f, width, height, 0.0f, 0.0f, 1.0f, 1.0f, c);
        batch.DrawTriangles();
    });
}

// ---- file images ------------------------------------------------------------------------------

void zadAsyncFileImage::Create(const char* file, zadSharedPtr<zadAsyncFileImage>& out)
{
    out = zadSharedPtr<zadAsyncFileImage>(new zadAsyncFileImage(file));
}

zadAsyncFileImage::~zadAsyncFileImage()
{
    // Valid only while a load has been started and not yet collected. Get waits for it, and the
    // image is dropped without making a texture.
    if (m_result.IsValid()) {
        m_result.Get();
        m_result.Reset();
    }
}

void zadAsyncFileImage::Draw(float x, float y, float width, float height, const uint8 colour[4])
{
    // The first draw starts the load, later draws poll it, and the one that finds it ready makes
    // the texture. That draw still shows the spinner.
    if (!m_bLoaded) {
        if (!m_bStarted) {
            m_result = AsyncLoadImage(m_fileName);
            m_bStarted = true;
        } else if (m_result.IsReady()) {
            const zadImage image = m_result.Get();
            SetTexture(zadRender::cTextureManager->CreateTextureFromImage(image, m_fileName, 1, 1));
            // Set whatever the image holds, so an unreadable file isn't loaded again on every
            // draw.
            m_bLoaded = true;
            m_result.Reset();
        }
        // The picture shows from the next draw on.
        DrawPictureOrSpinner(false, x, y, width, height, colour);
        return;
    }
    DrawPictureOrSpinner(true, x, y, width, height, colour);
}

// ---- social profile images ----------------------------------------------------------------------

void zadAsyncSocialProfileImage::Create(zadSharedPtr<zadAsyncSocialProfileImage>& out)
{
    out = zadSharedPtr<zadAsyncSocialProfileImage>(new zadAsyncSocialProfileImage());
}

bool zadAsyncSocialProfileImage::IsLoaded()
{
    return m_bActive && !m_pPixels.IsValid() && m_pTexture != nullptr;
}

bool zadAsyncSocialProfileImage::IsDrawable()
{
    if (!m_bActive) {
        return false;
    }
    if (m_pTexture != nullptr) {
        return true;
    }
    if (!m_pPixels.IsValid()) {
        return false;
    }
    const uint8* block = m_pPixels.Get();
    // The first two bytes are the width and height; 0 and 255 are refused, as in SetPixels and
    // Draw.
    return block[0] >= 1 && block[0] <= 254 && block[1] >= 1 && block[1] <= 254;
}

bool zadAsyncSocialProfileImage::SetPixels(const uint8* rgba, int32 width, int32 height, int32 index)
{
    if (rgba == nullptr || width < 1 || width > 254 || height < 1 || height > 254) {
        return false;
    }
    // A 64 x 64 picture takes 16384 bytes, and the block two more for the size bytes in front.
    const size_t bytes = size_t(width) * size_t(height) * 4u;
    uint8* block = new uint8[2 + bytes];
    block[0] = uint8(width);
    block[1] = uint8(height);
    std::memcpy(block + 2, rgba, bytes);
    m_pPixels = zadSharedPtr<uint8>(block);
    m_iIndex = index;
    m_bActive = true;
    return true;
}

void zadAsyncSocialProfileImage::Draw(float x, float y, float width, float height, const uint8 colour[4])
{
    // An inactive image draws nothing, not even the spinner, and lets go of any pending pixels.
    if (!m_bActive) {
        m_pPixels.Reset();
        m_bFirstDraw = false;
        return;
    }
    if (m_pTexture == nullptr && m_pPixels.IsValid()) {
        const uint8* block = m_pPixels.Get();
        const int32 w = block[0];
        const int32 h = block[1];
        if (w >= 1 && w <= 254 && h >= 1 && h <= 254) {
            // The pixels start after the two size bytes. The block is released only once the
            // texture call has returned.
            const zadImage image(block + 2, w, h);
            SetTexture(zadRender::cTextureManager->CreateTextureFromImage(
                image, zadStr(zadStr::Format("_userProfileImage_%02d", m_iIndex)), 1, 1));
            m_pPixels.Reset();
        }
    }
    // The texture made just above counts already, so unlike a file image this one can show its
    // picture in the same draw.
    DrawPictureOrSpinner(m_pTexture != nullptr, x, y, width, height, colour);
    if (m_pTexture != nullptr) {
        m_pPixels.Reset();
    }
    m_bFirstDraw = false;
}
