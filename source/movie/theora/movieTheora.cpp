// The Theora movie player.
#include "movie/theora/movieTheora.h"

#include "core/cvar.h"
#include "core/parallelJobs.h"
#include "framework/exception.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "renderer/renderer.h"
#include "renderer/renderUtils.h"
#include "rhi/rhi.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace {

zadMoviePlayerTheora sMoviePlayerTheora;

// Left and right weights of each Vorbis channel (Vorbis channel order) when more than two
// channels are mixed down to stereo; the LFE channel is left out.
void MovieDownmixWeights(int32 channels, int32 channel, float& left, float& right)
{
    constexpr float kCentre = 0.7071f;
    // Per channel: 'L', 'R', 'C' (both), 'E' (LFE, dropped).
    static const char* const kLayouts[9] = {"", "C", "LR", "LCR", "LRLR", "LCRLR", "LCRLRE", "LCRLRCE", "LCRLRLRE"};
    const char* layout = channels >= 1 && channels <= 8 ? kLayouts[channels] : nullptr;
    const char kind = layout != nullptr ? layout[channel] : (channel % 2 == 0 ? 'L' : 'R');
    left = kind == 'L' ? 1.0f : kind == 'C' ? kCentre : 0.0f;
    right = kind == 'R' ? 1.0f : kind == 'C' ? kCentre : 0.0f;
}

int16 MovieSampleToInt16(float value)
{
    const float scaled = value * 32767.0f;
    if (!(scaled > -32768.0f)) {
        // Also NaN.
        return scaled != scaled ? 0 : -32768;
    }
    if (scaled > 32767.0f) {
        return 32767;
    }
    return int16(scaled);
}

void MovieCopyRow(void* data)
{
    const zadMovieRowJob* job = static_cast<const zadMovieRowJob*>(data);
    for (uint32 row = 0; row < job->rows; ++row) {
        memcpy(job->destination + int64(row) * job->destinationStride, job->source + int64(row) * job->sourceStride,
               job->length);
    }
}

void MovieStripeDecoded(void* context, th_ycbcr_buffer buffer, int fragmentRow0, int fragmentRowEnd)
{
    static_cast<zadMoviePlayerTheora*>(context)->CopyStripe(buffer, fragmentRow0, fragmentRowEnd);
}

// The decode task's failure: caught by DecodeStream, which then reports the playback failed.
[[noreturn]] void MovieFail()
{
    throw zadException("");
}

} // namespace

namespace zad {
constinit zadMoviePlayer* cMoviePlayer = &sMoviePlayerTheora;
} // namespace zad

zadMoviePlayerTheora& Movie_GetTheoraPlayer()
{
    return sMoviePlayerTheora;
}

zadMutexHandle Movie_GetDecoderMutex()
{
    static zadMutexHandle sMovieDecoderMutex = zadPlatform::cThread->CreateMutex();
    return sMovieDecoderMutex;
}

zadSignal& Movie_GetWakeSignal()
{
    static zadSignal sMovieWakeSignal(false);
    return sMovieWakeSignal;
}

zadMoviePlayerTheora::zadMoviePlayerTheora() = default;

zadMoviePlayerTheora::~zadMoviePlayerTheora()
{
    DrainQueues();
}

zadStr zadMoviePlayerTheora::MovieFileName(const char* name)
{
    zadStr file(name != nullptr ? name : "");
    const char* text = file.c_str();
    const char* dot = strrchr(text, '.');
    if (dot != nullptr) {
        file = zadStr(text).Left(uint(dot - text));
    }
    file += ".ogv";
    return file;
}

void zadMoviePlayerTheora::DrainQueues()
{
    zadMovieVideoPacket* packet = nullptr;
    while (m_videoPackets.try_dequeue(packet)) {
        delete[] packet->data;
        delete packet;
    }
    while (m_freeVideoPackets.try_dequeue(packet)) {
        delete[] packet->data;
        delete packet;
    }
    zadMoviePcmChunk* chunk = nullptr;
    while (m_pcmChunks.try_dequeue(chunk)) {
        delete[] chunk->samples;
        delete chunk;
    }
    zadMovieAudioBlock* block = nullptr;
    while (m_audioBlocks.try_dequeue(block)) {
        delete block;
    }
    m_nVideoPackets = 0;
    m_nAudioChunks = 0;
    m_nAudioBlocks = 0;
}

void zadMoviePlayerTheora::ResetState()
{
    DrainQueues();
    m_bStop = 0;
    m_audioTimeMs = 0;
    m_videoTimeMs = 0;
    m_bHasVideo = false;
    m_bHasAudio = false;
    m_bError = false;
    m_picWidth = 0;
    m_picHeight = 0;
    m_sampleRate = 0;
    m_nChannels = 0;
    m_bHeadersReady = 0;
    m_bDemuxDone = false;
    m_bDecodeDone = false;
    m_bSoundStarted = false;
    m_bSoundPulled = false;
    m_decodeTimeMs = 0.0;
    m_nPicturesShown = 0;
    m_nWholeCopies = 0;
    m_startTimeMs = 0;
    m_bClockStarted = false;
    m_pictureStartMs = 0;
    m_bAhead = false;
    m_assembly.fill = 0;
    Movie_GetWakeSignal().Clear();
}

// ---------------------------------------------------------------------------------------------
// Playback on the calling thread

void zadMoviePlayerTheora::StartVideoStream(const char* name)
{
    const zadStr fileName = MovieFileName(name);
    m_bVideoReady = false;
    ResetState();
    m_playingThread = std::this_thread::get_id();
    m_bPlaying = true;
    if (zad::cParallelJobManager != nullptr) {
        m_pJobList = zad::cParallelJobManager->AllocJobList(1, kMovieCopyJobPriority, 2147483647u, 0);
    }

    m_result = zadAsync([this, fileName] { return DecodeStream(fileName); }, true);
    DisplayLoop();
    // The decode task's failure, or the display loop's (it refuses a picture the device cannot
    // hold, possibly after the task has already read the whole file).
    const bool taskFailed = m_result.Get();
    if (taskFailed || m_bError.load()) {
        zadPlatform::cApp->Warning("zadMoviePlayerTheora::StartVideoStream: An error occured while playing %s.\n",
                                   fileName.c_str());
        zadPlatform::cApp->Warning(
            "Either file couldn't be found or there was an internal error during video streaming\n");
    }
    m_result.Reset();
    // Both threads are done with the streams and the decoders: this thread frees them, so the
    // decode task ends as soon as the file is read instead of waiting for the last pictures.
    // The copy jobs read the decoder's planes until they are waited for.
    FinishCopies();
    {
        zadScopedLock lock(Movie_GetDecoderMutex());
        FreeStreams();
    }
    EndPlayback();
}

void zadMoviePlayerTheora::EndPlayback()
{
    FinishCopies();
    delete[] m_pStaging;
    m_pStaging = nullptr;
    m_pPlaneY.Reset();
    m_pPlaneU.Reset();
    m_pPlaneV.Reset();
    if (m_pJobList != nullptr && zad::cParallelJobManager != nullptr) {
        zad::cParallelJobManager->FreeJobList(m_pJobList);
    }
    m_pJobList = nullptr;
    delete[] m_pRowJobs;
    m_pRowJobs = nullptr;
    m_nRowJobs = 0;
    m_nRowJobsMax = 0;
    m_pictureRows = 0;
    m_bStagingCurrent = false;
    // The decode task has ended: the packet records it would have used again go.
    zadMovieVideoPacket* packet = nullptr;
    while (m_freeVideoPackets.try_dequeue(packet)) {
        delete[] packet->data;
        delete packet;
    }
    m_bVideoReady = false;
    m_bPlaying = false;
    m_playingThread = std::thread::id();
}

void zadMoviePlayerTheora::Stop()
{
    if (!m_bPlaying) {
        return;
    }
    m_bStop = 1;
    if (m_bHasAudio && zad::cAudio != nullptr) {
        zad::cAudio->StopMusic();
    }
    if (m_playingThread.load() == std::this_thread::get_id()) {
        // Called from within the playback itself (the window closed while the display loop took
        // its events, and the engine shuts down): the loop ends after this pass, so only the
        // decode task is waited for here.
        if (m_result.IsValid()) {
            m_result.Get();
        }
        return;
    }
    // The playing thread's loop ends within a pass and cleans up after itself (the decode task
    // included); another thread waits here until it has.
    while (m_bPlaying.load()) {
        zadPlatform::cTimer->Sleep(1);
    }
}

void zadMoviePlayerTheora::DisplayLoop()
{
    m_startTimeMs = zadPlatform::cTimer->GetMilliseconds();
    if (m_bStop.load() == 1) {
        return;
    }
    bool presented = false;
    for (;;) {
        // 1. Input: the skip keys and any controller button end the movie. A key release never
        // withdraws a stop.
        if (zadPlatform::cInput != nullptr) {
            zadPlatform::cInput->PollEvents();
            zadInputEvent event{};
            while (zadPlatform::cInput->TakeEvent(event)) {
                if (event.type == IE_KEYDOWN &&
                    (event.data1 == K_ENTER || event.data1 == K_ESCAPE || event.data1 == K_SPACE)) {
                    m_bStop = 1;
                } else if (event.type == IE_JOYBUTTONDOWN) {
                    m_bStop = 1;
                }
            }
        }
        // 2. The sound, once it is due and its first chunk exists.
        StartSoundWhenDue();
        // 3. The textures, once the headers are read.
        if (m_bHeadersReady.load(std::memory_order_acquire) == 1) {
            const int32 largest = zadRHI::cCtx != nullptr ? zadRHI::cCtx->GetMaxTextureSize() : 0;
            if (m_bHasVideo && zadRHI::cState != nullptr && largest > 0 &&
                (m_picWidth > largest || m_picHeight > largest)) {
                zadPlatform::cApp->Warning(
                    "zadMoviePlayerTheora: A %dx%d picture is larger than the device's largest texture (%d)\n",
                    m_picWidth, m_picHeight, largest);
                m_bError = true;
                m_bStop = 1;
            } else if (m_bHasVideo && zadRHI::cState != nullptr) {
                m_chromaWidth = (m_picWidth + 1) / 2;
                m_chromaHeight = (m_picHeight + 1) / 2;
                const uint64 lumaBytes = uint64(m_picWidth) * uint64(m_picHeight);
                const uint64 chromaBytes = uint64(m_chromaWidth) * uint64(m_chromaHeight);
                m_pStaging = new (std::nothrow) uint8[lumaBytes + 2 * chromaBytes]();
                m_pictureRows = uint32(m_picHeight + 2 * m_chromaHeight);
                m_pRowJobs = new (std::nothrow) zadMovieRowJob[m_pictureRows];
                m_nRowJobsMax = m_pRowJobs != nullptr ? m_pictureRows : 0;
                m_nRowJobs = 0;
                m_bStagingCurrent = false;
                if (m_pStaging == nullptr || m_pRowJobs == nullptr) {
                    zadPlatform::cApp->Warning("zadMoviePlayerTheora: Out of memory for a %dx%d picture\n", m_picWidth,
                                               m_picHeight);
                    m_bError = true;
                    m_bStop = 1;
                } else {
                    m_pPlaneY = zadRHI::cState->Create2DTexture(m_pStaging, RTW_CLAMP, RTF_LINEAR, RPF_R8, 0,
                                                                m_picWidth, m_picHeight, 1, 1);
                    m_pPlaneU = zadRHI::cState->Create2DTexture(m_pStaging + lumaBytes, RTW_CLAMP, RTF_LINEAR, RPF_R8,
                                                                0, m_chromaWidth, m_chromaHeight, 1, 1);
                    m_pPlaneV =
                        zadRHI::cState->Create2DTexture(m_pStaging + lumaBytes + chromaBytes, RTW_CLAMP, RTF_LINEAR,
                                                        RPF_R8, 0, m_chromaWidth, m_chromaHeight, 1, 1);
                    m_bVideoReady = true;
                }
            }
            m_bHeadersReady = 0;
        } else if (m_bVideoReady) {
            // The window keeps what was presented last: a pass draws and presents only when it
            // has a new picture (or nothing was presented yet), so the passes that wait for the
            // next picture leave the device (llvmpipe's rasteriser, say) to the decoding.
            const int32 shownBefore = m_nPicturesShown.load();
            const bool idle = ShowDueFrames();
            if (!presented || m_nPicturesShown.load() != shownBefore) {
                zadRHI::cState->BeginFrame();
                DrawFrame();
                zadRHI::cState->Finish();
                zadRHI::cState->EndFrame();
                zadRHI::cState->Present();
                presented = true;
                if (m_pPictureLog != nullptr && m_nPicturesShown.load() != shownBefore) {
                    m_pPictureLog->push_back({m_pictureStartMs,
                                              m_bClockStarted.load()
                                                  ? int32(zadPlatform::cTimer->GetMilliseconds() - m_startTimeMs)
                                                  : m_pictureStartMs,
                                              m_nPicturesSkipped});
                }
                if (!m_bClockStarted.load() && m_nPicturesShown.load() > 0) {
                    // The first picture is on screen: the movie clock starts at its time.
                    m_startTimeMs = zadPlatform::cTimer->GetMilliseconds() - m_pictureStartMs;
                    m_bClockStarted = true;
                    const double deviceClockMs = zad::cAudio != nullptr ? zad::cAudio->GetDeviceClockMs() : -1.0;
                    StartSoundWhenDue();
                    zadPlatform::cApp->DevPrint(
                        "zadMoviePlayerTheora: the first picture is on screen at %lld ms, %.1f ms into the sound "
                        "device's mix\n",
                        static_cast<long long>(m_startTimeMs + m_pictureStartMs), deviceClockMs);
                }
            } else if (idle && m_bStop.load() != 1) {
                // No packet queued yet: wait for the decode task's next one (or its end).
                Movie_GetWakeSignal().Wait(1);
            }
        } else if (m_bDecodeDone.load() && m_bHeadersReady.load() == 0) {
            // The decode task ended and nothing can be shown (no picture came, or no device to
            // show it on). The headers flag is read after the end flag: the task sets it first.
            m_bStop = 1;
        } else if (m_bStop.load() != 1) {
            // Nothing to show yet (headers still coming): wait for the decode task to have them
            // (or to end), polling the input every millisecond meanwhile.
            Movie_GetWakeSignal().Wait(1);
        }
        if (m_bError.load() || m_bStop.load() == 1) {
            break;
        }
    }
    if (m_bSoundStarted && zad::cAudio != nullptr) {
        zad::cAudio->StopMusic();
    }
}

void zadMoviePlayerTheora::StartSoundWhenDue()
{
    if (m_bSoundStarted || !m_bHasAudio || m_nAudioChunks.load() == 0 || zad::cAudio == nullptr) {
        return;
    }
    // Not before the first picture: a device stream started earlier queues silence ahead of the
    // sound (a whole queue of it, about a tenth of a second on OpenAL), which the sound would then
    // wait behind once the picture is shown.
    const bool videoDone = !m_bHasVideo.load() || (m_bDemuxDone.load() && m_nVideoPackets.load() == 0);
    if (!m_bClockStarted.load() && !videoDone) {
        return;
    }
    zad::cAudio->PlayMusic(m_sampleRate, m_nChannels);
    m_bSoundStarted = true;
    m_bSoundPulled = zad::cAudio->m_bInitialized;
}

bool zadMoviePlayerTheora::ShowDueFrames()
{
    zadScopedLock lock(Movie_GetDecoderMutex());
    if (m_bStop.load() == 1 || m_bError.load() || m_pTheoraDecoder == nullptr) {
        return false;
    }
    if (m_nVideoPackets.load() == 0 && !m_bAhead) {
        if (m_bDemuxDone.load() && (!m_bSoundPulled || (m_nAudioBlocks.load() == 0 && m_nAudioChunks.load() == 0))) {
            m_bStop = 1;
            return false;
        }
        return !m_bDemuxDone.load();
    }
    bool decoded = false;
    m_nPicturesSkipped = 0;
    const bool clockStarted = m_bClockStarted.load();
    while ((m_bAhead || m_nVideoPackets.load() > 0) && m_bStop.load() != 1) {
        if (!clockStarted) {
            // The movie clock starts with the first picture on screen: that picture is shown as
            // soon as it is decoded, alone (the sound waits for it, not it for the sound).
            if (decoded) {
                break;
            }
        } else if (m_videoTimeMs.load() > m_audioTimeMs.load() && m_bSoundPulled &&
                   (m_nAudioChunks.load() > 0 || m_nAudioBlocks.load() > 0)) {
            // The sound first: a picture ahead of sound still waiting is not shown yet.
            if (!decoded && !DecodeAhead()) {
                zadPlatform::cTimer->Sleep(1);
            }
            break;
        } else if (zadPlatform::cTimer->GetMilliseconds() - m_startTimeMs < m_videoTimeMs.load()) {
            // Pacing: the current picture is still on screen. The wait decodes the next one.
            if (!decoded) {
                if (!DecodeAhead()) {
                    zadPlatform::cTimer->Sleep(1);
                }
                return false;
            }
            break;
        }
        // The next packet's picture: decoded ahead by a wait, or now.
        if (!m_bAhead && !DecodeAhead()) {
            break;
        }
        m_bAhead = false;
        const int result = m_aheadResult;
        const ogg_int64_t granule = m_aheadGranule;
        if (result == 0) {
            m_pictureStartMs = m_videoTimeMs.load();
        }
        if (result == 0 || result == TH_DUPFRAME) {
            // A repeated picture keeps the one on screen but moves the time on.
            const double seconds = th_granule_time(m_pTheoraDecoder, granule);
            m_videoTimeMs = seconds > 0.0 && seconds < 2.0e6 ? int32(seconds * 1000.0) : 0;
            if (result == 0 && decoded) {
                m_nPicturesSkipped++;
            }
            decoded = decoded || result == 0;
        }
    }
    if (decoded) {
        th_ycbcr_buffer buffer;
        if (th_decode_ycbcr_out(m_pTheoraDecoder, buffer) == 0) {
            UploadPlanes(buffer);
            m_nPicturesShown++;
        }
    }
    return false;
}

bool zadMoviePlayerTheora::DecodeAhead()
{
    if (m_bAhead) {
        return false;
    }
    zadMovieVideoPacket* packet = nullptr;
    if (!m_videoPackets.try_dequeue(packet)) {
        return false;
    }
    --m_nVideoPackets;
    // The copies of the last picture read the decoder's planes, which the decode changes.
    FinishCopies();
    if (packet->packet.granulepos >= 0) {
        th_decode_ctl(m_pTheoraDecoder, TH_DECCTL_SET_GRANPOS, &packet->packet.granulepos,
                      sizeof(packet->packet.granulepos));
    }
    m_aheadGranule = 0;
    m_stripeRows = 0;
    m_aheadResult = th_decode_packetin(m_pTheoraDecoder, &packet->packet, &m_aheadGranule);
    // The picture's row jobs go to the workers now, in one hand-over: they copy while this thread
    // waits for the picture's time, and the upload waits only for what is left. A new picture
    // whose every row came through the stripes is the staging block's; a repeated picture (no
    // stripes) leaves the block as it was, and a failed decode that wrote part of it leaves it
    // to a whole copy from the decoder's output.
    SubmitCopies();
    if (m_aheadResult == 0) {
        m_bStagingCurrent = m_pictureRows > 0 && m_stripeRows == m_pictureRows;
    }
    m_bAhead = true;
    m_freeVideoPackets.enqueue(packet);
    return true;
}

bool zadMoviePlayerTheora::CopiesByJobs() const
{
    // A small picture is copied by the playing thread: handing its rows to the workers and
    // waiting for them costs more than the copy itself.
    const uint64 lumaBytes = uint64(m_picWidth) * uint64(m_picHeight);
    const uint64 chromaBytes = uint64(m_chromaWidth) * uint64(m_chromaHeight);
    return m_pJobList != nullptr && lumaBytes + 2 * chromaBytes > m_inlineCopyBytes;
}

uint32 zadMoviePlayerTheora::CopyRows(const th_img_plane* buffer, int32 lumaRow0, int32 lumaRowEnd, int32 chromaRow0,
                                      int32 chromaRowEnd)
{
    const int32 x = int32(m_theoraInfo.pic_x);
    const int32 y = int32(m_theoraInfo.pic_y);
    const uint64 lumaBytes = uint64(m_picWidth) * uint64(m_picHeight);
    const uint64 chromaBytes = uint64(m_chromaWidth) * uint64(m_chromaHeight);
    // The picture's rows within the given frame rows, bounded by the decoder's planes.
    struct planeCopy_s {
        const th_img_plane& plane;
        int32 x, y, width, height;
        uint8* destination;
        int32 frameRow0, frameRowEnd;
    } planes[3] = {
        {buffer[0], x, y, m_picWidth, m_picHeight, m_pStaging, lumaRow0, lumaRowEnd},
        {buffer[1], x / 2, y / 2, m_chromaWidth, m_chromaHeight, m_pStaging + lumaBytes, chromaRow0, chromaRowEnd},
        {buffer[2], x / 2, y / 2, m_chromaWidth, m_chromaHeight, m_pStaging + lumaBytes + chromaBytes, chromaRow0,
         chromaRowEnd},
    };
    const bool byJobs = CopiesByJobs();
    uint32 taken = 0;
    for (const planeCopy_s& p : planes) {
        const int32 width = p.x + p.width <= p.plane.width ? p.width : p.plane.width - p.x;
        const int32 height = p.y + p.height <= p.plane.height ? p.height : p.plane.height - p.y;
        const int32 first = p.frameRow0 - p.y > 0 ? p.frameRow0 - p.y : 0;
        const int32 end = p.frameRowEnd - p.y < height ? p.frameRowEnd - p.y : height;
        if (width <= 0 || first >= end) {
            continue;
        }
        taken += uint32(end - first);
        const int32 rowsPerJob = m_bPlaneJobs ? end - first : 1;
        for (int32 row = first; row < end; row += rowsPerJob) {
            zadMovieRowJob job{p.plane.data + int64(p.y + row) * p.plane.stride + p.x,
                               p.destination + int64(row) * p.width,
                               uint32(width),
                               uint32(end - row < rowsPerJob ? end - row : rowsPerJob),
                               p.plane.stride,
                               p.width};
            if (byJobs && m_nRowJobs < m_nRowJobsMax && !m_bCopiesSubmitted) {
                m_pRowJobs[m_nRowJobs] = job;
                m_pJobList->AddJob(MovieCopyRow, &m_pRowJobs[m_nRowJobs]);
                m_nRowJobs++;
                m_nListJobs++;
            } else {
                MovieCopyRow(&job);
            }
        }
    }
    return taken;
}

void zadMoviePlayerTheora::SubmitCopies()
{
    if (m_nListJobs > 0 && !m_bCopiesSubmitted) {
        m_pJobList->Submit();
        m_bCopiesSubmitted = true;
        m_nListJobs = 0;
    }
}

void zadMoviePlayerTheora::FinishCopies()
{
    SubmitCopies();
    // Rows no worker has taken yet (the workers still asleep, or busy elsewhere) are copied here
    // rather than waited for.
    if (m_bCopiesSubmitted) {
        m_pJobList->WaitHelping();
    }
    m_bCopiesSubmitted = false;
    m_nRowJobs = 0;
}

void zadMoviePlayerTheora::CopyStripe(const th_img_plane* buffer, int32 fragmentRow0, int32 fragmentRowEnd)
{
    if (m_pStaging == nullptr || m_pRowJobs == nullptr) {
        return;
    }
    // The block now holds parts of two pictures until the decode ends.
    m_bStagingCurrent = false;
    m_stripeRows += CopyRows(buffer, fragmentRow0 * 8, fragmentRowEnd * 8, fragmentRow0 * 4, fragmentRowEnd * 4);
}

void zadMoviePlayerTheora::UploadPlanes(const th_ycbcr_buffer& buffer)
{
    if (m_pStaging == nullptr || m_pRowJobs == nullptr) {
        return;
    }
    // The stripes have handed the picture's rows out while it was decoded: what is left is to
    // wait for the last of them. Otherwise (the decoder's output is not the block's: a failed
    // decode wrote part of it) the whole picture is copied from the decoder's output now.
    const uint64 start = zadPlatform::cTimer->GetPerformanceCounter();
    FinishCopies();
    if (!m_bStagingCurrent) {
        m_nWholeCopies++;
        CopyRows(buffer, 0, int32(buffer[0].height), 0, int32(buffer[1].height));
        FinishCopies();
        m_bStagingCurrent = true;
    }
    const uint64 end = zadPlatform::cTimer->GetPerformanceCounter();
    const uint64 lumaBytes = uint64(m_picWidth) * uint64(m_picHeight);
    const uint64 chromaBytes = uint64(m_chromaWidth) * uint64(m_chromaHeight);
    if (m_pPlaneY.RefType() != nullptr) {
        m_pPlaneY.RefType()->Update(m_pStaging, 0, 0, m_picWidth, m_picHeight);
    }
    if (m_pPlaneU.RefType() != nullptr) {
        m_pPlaneU.RefType()->Update(m_pStaging + lumaBytes, 0, 0, m_chromaWidth, m_chromaHeight);
    }
    if (m_pPlaneV.RefType() != nullptr) {
        m_pPlaneV.RefType()->Update(m_pStaging + lumaBytes + chromaBytes, 0, 0, m_chromaWidth, m_chromaHeight);
    }
    const uint64 frequency = zadPlatform::cTimer->GetPerformanceFrequency();
    m_decodeTimeMs = frequency != 0 ? double(end - start) * 1000.0 / double(frequency) : 0.0;
}

void zadMoviePlayerTheora::DrawFrame()
{
    zadRHIState* state = zadRHI::cState;
    if (state == nullptr) {
        return;
    }
    state->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    state->Clear(1);
    if (m_pPlaneY.RefType() != nullptr && m_pPlaneU.RefType() != nullptr && m_pPlaneV.RefType() != nullptr) {
        state->SetActiveTextureUnit(2);
        state->BindTexture(m_pPlaneV.RefType());
        state->SetActiveTextureUnit(1);
        state->BindTexture(m_pPlaneU.RefType());
        state->SetActiveTextureUnit(0);
        state->BindTexture(m_pPlaneY.RefType());
        zadRHIShader* shader =
            zadRHI::cShaders != nullptr ? zadRHI::cShaders->FindShader("progs/yuvMovieDisplay") : nullptr;
        if (shader != nullptr) {
            shader->Bind();
        }
        Render_DrawFittedQuad(float(m_pPlaneY.RefType()->m_width), float(m_pPlaneY.RefType()->m_height));
        if (zadRHI::cShaders != nullptr) {
            zadRHI::cShaders->BindDefaultShader();
        }
    }
    if (developer.GetBool()) {
        Render_PrintDebugText("video time", "%f", double(m_videoTimeMs.load()) / 1000.0);
        Render_PrintDebugText("audio time", "%f", double(m_audioTimeMs.load()) / 1000.0);
        Render_PrintDebugText("video count", "%i", m_nVideoPackets.load());
        Render_PrintDebugText("audio count", "%i", m_nAudioChunks.load());
        Render_PrintDebugText("decode time", "%fms", m_decodeTimeMs);
        Render_DrawDebugText();
    }
}

// ---------------------------------------------------------------------------------------------
// Sound thread

void zadMoviePlayerTheora::AppendAudio(const uint8* bytes, uint32 size)
{
    while (size > 0) {
        uint32 n = kMovieAudioBlockSize - m_assembly.fill;
        if (n > size) {
            n = size;
        }
        memcpy(m_assembly.bytes + m_assembly.fill, bytes, n);
        m_assembly.fill += n;
        bytes += n;
        size -= n;
        if (m_assembly.fill == kMovieAudioBlockSize) {
            zadMovieAudioBlock* block = new zadMovieAudioBlock(m_assembly);
            m_audioBlocks.enqueue(block);
            m_nAudioBlocks++;
            m_assembly.fill = 0;
        }
    }
}

const void* zadMoviePlayerTheora::GetAudioBuffer(bool& finished)
{
    static uint8 sMovieAudioOut[kMovieAudioBlockSize];
    finished = false;
    const bool videoDone = !m_bHasVideo.load() || (m_bDemuxDone.load() && m_nVideoPackets.load() == 0);
    if (videoDone && m_nAudioChunks.load() == 0 && m_nAudioBlocks.load() == 0) {
        if (m_assembly.fill > 0 && m_bDemuxDone.load()) {
            // The last, partial block, padded with silence.
            memcpy(sMovieAudioOut, m_assembly.bytes, m_assembly.fill);
            memset(sMovieAudioOut + m_assembly.fill, 0, kMovieAudioBlockSize - m_assembly.fill);
            m_assembly.fill = 0;
            return sMovieAudioOut;
        }
        finished = true;
    }
    if (m_bHasVideo.load() && !m_bClockStarted.load() && !videoDone) {
        // Silence until the first picture is on screen (or no picture is left to show).
        memset(sMovieAudioOut, 0, sizeof(sMovieAudioOut));
        return sMovieAudioOut;
    }
    zadMoviePcmChunk* chunk = nullptr;
    while (m_nAudioBlocks.load() == 0 && m_pcmChunks.try_dequeue(chunk)) {
        --m_nAudioChunks;
        m_audioTimeMs = int32(chunk->startMs);
        AppendAudio(reinterpret_cast<const uint8*>(chunk->samples), chunk->bytes);
        delete[] chunk->samples;
        delete chunk;
    }
    zadMovieAudioBlock* block = nullptr;
    if (m_audioBlocks.try_dequeue(block)) {
        m_nAudioBlocks--;
        memcpy(sMovieAudioOut, block->bytes, kMovieAudioBlockSize);
        delete block;
        return sMovieAudioOut;
    }
    memset(sMovieAudioOut, 0, sizeof(sMovieAudioOut));
    return sMovieAudioOut;
}

// ---------------------------------------------------------------------------------------------
// Decode task

bool zadMoviePlayerTheora::DecodeStream(const zadStr& fileName)
{
    try {
        InitStreams();
        if (!m_file.OpenTheoraFile(fileName.c_str())) {
            MovieFail();
        }
        ReadHeaders();
        FinishHeaders();
        InitDecoders();
        bool endOfFile = false;
        while (m_bStop.load() != 1 && !endOfFile) {
            bool needData = DecodeAudio();
            if (m_bHasVideo && m_bStop.load() != 1 && !QueueVideoPacket()) {
                needData = true;
            }
            if (needData && m_bStop.load() != 1 && ReadMoreData() == 0) {
                endOfFile = true;
            }
        }
        if (endOfFile) {
            // What the last pages left in the streams.
            while (m_bStop.load() != 1 && (m_bHasVideo && QueueVideoPacket())) {
            }
            DecodeAudio();
        }
        // The display and sound threads take what is queued and end the playback when it is
        // all shown and heard; the playing thread frees the streams and decoders after that.
        m_bDemuxDone = true;
    } catch (const zadException&) {
        m_bError = true;
    }
    m_file.Close();
    m_bDecodeDone = true;
    Movie_GetWakeSignal().Signal();
    return m_bError.load();
}

void zadMoviePlayerTheora::InitStreams()
{
    ogg_sync_init(&m_sync);
    m_bSyncInit = true;
    th_info_init(&m_theoraInfo);
    th_comment_init(&m_theoraComment);
    vorbis_info_init(&m_vorbisInfo);
    vorbis_comment_init(&m_vorbisComment);
    m_pTheoraSetup = nullptr;
    m_nTheoraHeaders = 0;
    m_nVorbisHeaders = 0;
    m_nSamplesDecoded = 0;
}

void zadMoviePlayerTheora::QueuePage(ogg_page* page)
{
    if (m_nTheoraHeaders > 0) {
        ogg_stream_pagein(&m_theoraStream, page);
    }
    if (m_nVorbisHeaders > 0) {
        ogg_stream_pagein(&m_vorbisStream, page);
    }
}

void zadMoviePlayerTheora::ReadHeaders()
{
    ogg_page page;
    for (;;) {
        if (m_bStop.load() == 1) {
            MovieFail();
        }
        if (m_file.ReadOggChunk(&m_sync) <= 0) {
            MovieFail();
        }
        int result;
        while ((result = ogg_sync_pageout(&m_sync, &page)) != 0) {
            if (result < 0) {
                continue; // bytes skipped to the next page
            }
            if (!ogg_page_bos(&page)) {
                QueuePage(&page);
                return;
            }
            ogg_stream_state test;
            if (ogg_stream_init(&test, ogg_page_serialno(&page)) != 0) {
                MovieFail();
            }
            ogg_stream_pagein(&test, &page);
            ogg_packet packet;
            if (ogg_stream_packetout(&test, &packet) != 1) {
                ogg_stream_clear(&test);
                continue;
            }
            if (m_nTheoraHeaders == 0 &&
                th_decode_headerin(&m_theoraInfo, &m_theoraComment, &m_pTheoraSetup, &packet) > 0) {
                m_theoraStream = test;
                m_nTheoraHeaders = 1;
            } else if (m_nVorbisHeaders == 0 &&
                       vorbis_synthesis_headerin(&m_vorbisInfo, &m_vorbisComment, &packet) == 0) {
                m_vorbisStream = test;
                m_nVorbisHeaders = 1;
            } else {
                ogg_stream_clear(&test);
            }
        }
    }
}

void zadMoviePlayerTheora::FinishHeaders()
{
    if (m_nTheoraHeaders == 0) {
        // Sound-only files are not movies.
        MovieFail();
    }
    ogg_packet packet;
    while ((m_nTheoraHeaders > 0 && m_nTheoraHeaders < 3) || (m_nVorbisHeaders > 0 && m_nVorbisHeaders < 3)) {
        if (m_bStop.load() == 1) {
            MovieFail();
        }
        int result;
        while (m_nTheoraHeaders > 0 && m_nTheoraHeaders < 3 &&
               (result = ogg_stream_packetout(&m_theoraStream, &packet)) != 0) {
            if (result < 0 || th_decode_headerin(&m_theoraInfo, &m_theoraComment, &m_pTheoraSetup, &packet) <= 0) {
                MovieFail();
            }
            m_nTheoraHeaders++;
        }
        while (m_nVorbisHeaders > 0 && m_nVorbisHeaders < 3 &&
               (result = ogg_stream_packetout(&m_vorbisStream, &packet)) != 0) {
            if (result < 0 || vorbis_synthesis_headerin(&m_vorbisInfo, &m_vorbisComment, &packet) != 0) {
                MovieFail();
            }
            m_nVorbisHeaders++;
        }
        ogg_page page;
        if (ogg_sync_pageout(&m_sync, &page) > 0) {
            QueuePage(&page);
        } else if (m_file.ReadOggChunk(&m_sync) <= 0) {
            MovieFail();
        }
    }
}

bool zadMoviePlayerTheora::AcceptsPictureFormat(const th_info& info)
{
    // Pictures larger than a texture, and picture rectangles outside the frame, are refused.
    if (info.frame_width == 0 || info.frame_height == 0 || info.pic_width == 0 || info.pic_height == 0 ||
        info.frame_width > uint32(kMovieMaxPictureSide) || info.frame_height > uint32(kMovieMaxPictureSide) ||
        uint64(info.pic_x) + info.pic_width > info.frame_width ||
        uint64(info.pic_y) + info.pic_height > info.frame_height) {
        zadPlatform::cApp->Warning("zadMoviePlayerTheora: Unsupported picture size %ux%u (frame %ux%u)\n",
                                   info.pic_width, info.pic_height, info.frame_width, info.frame_height);
        return false;
    }
    if (int32(info.colorspace) < 0 || int32(info.colorspace) > 2) {
        zadPlatform::cApp->Warning("zadMoviePlayerTheora: Unsupported colorspace %d\n", int32(info.colorspace));
        return false;
    }
    if (info.pixel_fmt != TH_PF_420) {
        zadPlatform::cApp->Warning("zadMoviePlayerTheora: Unsupported pixel format %d (only 4:2:0 plays)\n",
                                   int32(info.pixel_fmt));
        return false;
    }
    return true;
}

void zadMoviePlayerTheora::InitDecoders()
{
    if (m_bStop.load() == 1) {
        MovieFail();
    }
    if (!AcceptsPictureFormat(m_theoraInfo)) {
        MovieFail();
    }
    if (m_nVorbisHeaders > 0 && (m_vorbisInfo.rate <= 0 || m_vorbisInfo.rate > 1000000 || m_vorbisInfo.channels <= 0 ||
                                 m_vorbisInfo.channels > 255)) {
        zadPlatform::cApp->Warning("zadMoviePlayerTheora: Unsupported sound format (%ld Hz, %d channels)\n",
                                   m_vorbisInfo.rate, m_vorbisInfo.channels);
        MovieFail();
    }
    {
        zadScopedLock lock(Movie_GetDecoderMutex());
        m_pTheoraDecoder = th_decode_alloc(&m_theoraInfo, m_pTheoraSetup);
        if (m_pTheoraDecoder == nullptr) {
            MovieFail();
        }
        int level = 0;
        th_decode_ctl(m_pTheoraDecoder, TH_DECCTL_SET_PPLEVEL, &level, sizeof(level));
        // The playing thread copies each part of a picture as soon as the decoder has finished it.
        th_stripe_callback stripes{this, MovieStripeDecoded};
        th_decode_ctl(m_pTheoraDecoder, TH_DECCTL_SET_STRIPE_CB, &stripes, sizeof(stripes));
        th_setup_free(m_pTheoraSetup);
        m_pTheoraSetup = nullptr;
        if (m_nVorbisHeaders > 0) {
            if (vorbis_synthesis_init(&m_vorbisDsp, &m_vorbisInfo) != 0) {
                MovieFail();
            }
            m_bVorbisDspInit = true;
            if (vorbis_block_init(&m_vorbisDsp, &m_vorbisBlock) != 0) {
                MovieFail();
            }
            m_bVorbisBlockInit = true;
        }
    }
    m_bHasVideo = true;
    m_bHasAudio = m_nVorbisHeaders > 0;
    m_picWidth = int32(m_theoraInfo.pic_width);
    m_picHeight = int32(m_theoraInfo.pic_height);
    m_sampleRate = m_nVorbisHeaders > 0 ? int32(m_vorbisInfo.rate) : 0;
    m_nSourceChannels = m_nVorbisHeaders > 0 ? m_vorbisInfo.channels : 0;
    m_nChannels = m_nSourceChannels > 2 ? 2 : m_nSourceChannels;
    m_bHeadersReady.store(1, std::memory_order_release);
    Movie_GetWakeSignal().Signal();
}

bool zadMoviePlayerTheora::DecodeAudio()
{
    if (m_nVorbisHeaders == 0) {
        return !m_bHasVideo;
    }
    // The Vorbis state and the Ogg streams are the decode task's alone (the display thread uses
    // only the Theora decoder), so the decoder mutex is not taken here: holding it would make the
    // display thread's decoding and this task's reading wait for each other picture by picture.
    while (m_bStop.load() != 1) {
        float** pcm = nullptr;
        const int samples = vorbis_synthesis_pcmout(&m_vorbisDsp, &pcm);
        if (samples > 0) {
            const int32 outChannels = m_nChannels;
            const uint64 count = uint64(samples) * uint64(outChannels);
            int16* out = new int16[count];
            for (int i = 0; i < samples; ++i) {
                if (m_nSourceChannels <= 2) {
                    for (int32 c = 0; c < outChannels; ++c) {
                        out[uint64(i) * outChannels + c] = MovieSampleToInt16(pcm[c][i]);
                    }
                } else {
                    float left = 0.0f;
                    float right = 0.0f;
                    float leftSum = 0.0f;
                    float rightSum = 0.0f;
                    for (int32 c = 0; c < m_nSourceChannels; ++c) {
                        float wl = 0.0f;
                        float wr = 0.0f;
                        MovieDownmixWeights(m_nSourceChannels, c, wl, wr);
                        left += pcm[c][i] * wl;
                        right += pcm[c][i] * wr;
                        leftSum += wl;
                        rightSum += wr;
                    }
                    out[uint64(i) * 2] = MovieSampleToInt16(leftSum > 0.0f ? left / leftSum : 0.0f);
                    out[uint64(i) * 2 + 1] = MovieSampleToInt16(rightSum > 0.0f ? right / rightSum : 0.0f);
                }
            }
            zadMoviePcmChunk* chunk = new zadMoviePcmChunk;
            chunk->startMs = double(m_nSamplesDecoded) / double(m_sampleRate) * 1000.0;
            chunk->bytes = uint32(count * sizeof(int16));
            chunk->samples = out;
            m_nSamplesDecoded += samples;
            vorbis_synthesis_read(&m_vorbisDsp, samples);
            m_pcmChunks.enqueue(chunk);
            m_nAudioChunks++;
            continue;
        }
        ogg_packet packet;
        if (ogg_stream_packetout(&m_vorbisStream, &packet) <= 0) {
            return !m_bHasVideo;
        }
        if (vorbis_synthesis(&m_vorbisBlock, &packet) == 0) {
            vorbis_synthesis_blockin(&m_vorbisDsp, &m_vorbisBlock);
        }
    }
    return false;
}

bool zadMoviePlayerTheora::QueueVideoPacket()
{
    // The Ogg stream is the decode task's alone: no decoder mutex (see DecodeAudio).
    ogg_packet packet;
    if (ogg_stream_packetout(&m_theoraStream, &packet) <= 0) {
        return false;
    }
    // A decoded packet's record and block again, when the block is large enough.
    const uint64 bytes = packet.bytes > 0 ? uint64(packet.bytes) : 1;
    zadMovieVideoPacket* copy = nullptr;
    if (!m_freeVideoPackets.try_dequeue(copy)) {
        copy = new zadMovieVideoPacket{};
    }
    if (copy->data == nullptr || copy->capacity < bytes) {
        delete[] copy->data;
        copy->data = new uint8[bytes];
        copy->capacity = bytes;
    }
    copy->packet = packet;
    if (packet.bytes > 0) {
        memcpy(copy->data, packet.packet, size_t(packet.bytes));
    }
    copy->packet.packet = copy->data;
    m_videoPackets.enqueue(copy);
    if (m_nVideoPackets++ == 0) {
        // The display loop may be waiting for a first packet.
        Movie_GetWakeSignal().Signal();
    }
    return true;
}

int zadMoviePlayerTheora::ReadMoreData()
{
    // Pages already in the sync buffer (the header reading may have read ahead) come first.
    ogg_page page;
    bool queued = false;
    int pageResult;
    while ((pageResult = ogg_sync_pageout(&m_sync, &page)) != 0) {
        if (pageResult > 0) {
            QueuePage(&page);
            queued = true;
        }
    }
    if (queued) {
        return 1;
    }
    if (m_file.ReadOggChunk(&m_sync) <= 0) {
        return 0;
    }
    while ((pageResult = ogg_sync_pageout(&m_sync, &page)) != 0) {
        if (pageResult > 0) {
            QueuePage(&page);
        }
    }
    return 1;
}

void zadMoviePlayerTheora::FreeStreams()
{
    if (m_pTheoraDecoder != nullptr) {
        th_decode_free(m_pTheoraDecoder);
        m_pTheoraDecoder = nullptr;
    }
    if (m_pTheoraSetup != nullptr) {
        th_setup_free(m_pTheoraSetup);
        m_pTheoraSetup = nullptr;
    }
    if (m_bVorbisBlockInit) {
        vorbis_block_clear(&m_vorbisBlock);
        m_bVorbisBlockInit = false;
    }
    if (m_bVorbisDspInit) {
        vorbis_dsp_clear(&m_vorbisDsp);
        m_bVorbisDspInit = false;
    }
    if (m_nTheoraHeaders > 0) {
        ogg_stream_clear(&m_theoraStream);
    }
    if (m_nVorbisHeaders > 0) {
        ogg_stream_clear(&m_vorbisStream);
    }
    m_nTheoraHeaders = 0;
    m_nVorbisHeaders = 0;
    th_comment_clear(&m_theoraComment);
    th_info_clear(&m_theoraInfo);
    vorbis_comment_clear(&m_vorbisComment);
    vorbis_info_clear(&m_vorbisInfo);
    if (m_bSyncInit) {
        ogg_sync_clear(&m_sync);
        m_bSyncInit = false;
    }
    m_bStop = 1;
}
