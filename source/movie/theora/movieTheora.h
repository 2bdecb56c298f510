// The movie player: one Ogg file with a Theora picture stream and an optional Vorbis sound
// stream, played full screen from start to end or until the viewer skips it.
//
// StartVideoStream blocks the calling thread, which must own the graphics device: it polls the
// input, paces the pictures against the sound, uploads and draws them and presents. The file is
// demultiplexed and decoded on a task thread of its own (zadAsync, "async_anonymous"), the sound
// is pulled by the sound device's movie-sound thread (GetAudioBuffer) and the rows of large
// pictures are copied by the job workers. zad::cMoviePlayer points at the one player.
//
// Movie files are outside input: every fault (missing, empty or cut file, bad headers, pictures
// larger than a texture may be, unsupported formats, garbage) ends the playback with a warning.
#pragma once

#include "audio/audio.h"
#include "core/async.h"
#include "framework/kstring.h"
#include "framework/refCount.h"
#include "movie/theora/theoraMovieFile.h"

#include <concurrentqueue/concurrentqueue.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <atomic>
#include <thread>
#include <vector>

class zadRHI2DTexture;
class zadParallelJobList;

// Size of one sound block handed to the sound thread.
constexpr uint32 kMovieAudioBlockSize = 4096;
// Pictures of at most this many plane bytes are copied by the decoding thread itself; larger
// ones by jobs (a 640x480 picture is 460800 bytes).
constexpr uint64 kMovieInlineCopyBytes = 512 * 1024;
// Priority of the playback's copy-job list (a jobListPriority_t).
constexpr int32 kMovieCopyJobPriority = 2;
// Largest frame side the decode task accepts (a bound on what any device's textures hold); the
// display loop refuses pictures larger than its own device's largest texture.
constexpr int32 kMovieMaxPictureSide = 8192;

// A copy of a Theora packet waiting for the display thread. Records go back to a free list once
// decoded and are used again with their data block (when it is large enough).
struct zadMovieVideoPacket {
    ogg_packet packet; // packet.packet points at data
    uint8* data;
    uint64 capacity;
};

// Interleaved signed 16-bit samples of the sound (stereo or mono) and their start time.
struct zadMoviePcmChunk {
    double startMs;
    uint32 bytes;
    int16* samples;
};

struct zadMovieAudioBlock {
    uint8 bytes[kMovieAudioBlockSize];
    uint32 fill;
};

// One copy job of UploadPlanes: rows of length bytes, sourceStride bytes apart in the source and
// destinationStride apart in the destination (one row, or a whole plane).
struct zadMovieRowJob {
    const uint8* source;
    uint8* destination;
    uint32 length;
    uint32 rows;
    int64 sourceStride;
    int64 destinationStride;
};

// One presented picture of a playback, for the timing figures: its start time in the movie, the
// movie clock when it was presented, and the pictures decoded before it in the same pass and
// never shown.
struct zadMoviePictureTime {
    int32 startMs;
    int32 presentedMs;
    int32 skipped;
};

class zadMoviePlayerTheora : public zadMoviePlayer {
public:
    zadMoviePlayerTheora();
    ~zadMoviePlayerTheora() override;

    void Stop() override;
    void StartVideoStream(const char* name) override;
    const void* GetAudioBuffer(bool& finished) override;

    // The file a movie name plays: everything from the last '.' cut, then ".ogv".
    static zadStr MovieFileName(const char* name);
    // The stream's picture can be shown: a frame of at most kMovieMaxPictureSide a side holding
    // the picture rectangle, a known colour space and 4:2:0 sampling. Otherwise it warns and is
    // false. (libtheora's header reader already refuses a rectangle outside the frame.)
    static bool AcceptsPictureFormat(const th_info& info);

    // The decode task: reads and demultiplexes the file (and decodes its sound) until its end or
    // a stop; the playing thread frees the streams and decoders once the playback is over. True
    // when it failed.
    bool DecodeStream(const zadStr& fileName);
    // The display loop of the calling thread.
    void DisplayLoop();
    // Decodes the video packets that are due and uploads the newest picture; a pass that waits
    // for the next picture's time decodes it meanwhile (DecodeAhead). True when the queue is
    // empty while the decode task still reads (the pass has nothing to wait on).
    bool ShowDueFrames();
    // Starts the sound device's stream once its sound is due: with the first picture on screen
    // (or at once when no picture is left to show).
    void StartSoundWhenDue();
    void DrawFrame();
    // The decoder's striped-decode callback: frame rows 8 * fragmentRow0 up to 8 * fragmentRowEnd
    // (of the luma plane; half of that of the chroma planes) are final. Their picture rows are
    // copied to the staging block now, while they are still in cache (small pictures), or made
    // copy jobs, which the decode's end hands to the workers.
    void CopyStripe(const th_img_plane* buffer, int32 fragmentRow0, int32 fragmentRowEnd);
    // Waits for the copy jobs handed out (before the decoder's planes change, the staging block
    // is uploaded or the playback ends).
    void FinishCopies();
    // Forgets the last playback: times, counters, flags and queues.
    void ResetState();

    // ---- state shared between the threads -------------------------------------------------------
    std::atomic<int32> m_bStop{0};
    std::atomic<int32> m_audioTimeMs{0};
    std::atomic<int32> m_nAudioChunks{0};
    std::atomic<int32> m_nVideoPackets{0};
    std::atomic<int32> m_videoTimeMs{0};
    std::atomic<bool> m_bHasVideo{false};
    std::atomic<bool> m_bHasAudio{false};
    std::atomic<bool> m_bError{false};
    // Published before m_bHeadersReady is set.
    int32 m_picWidth = 0;
    int32 m_picHeight = 0;
    int32 m_sampleRate = 0;
    // Channels of the queued sound: 1 or 2 (more are mixed down to 2).
    int32 m_nChannels = 0;
    std::atomic<int32> m_bHeadersReady{0};
    std::atomic<bool> m_bDemuxDone{false};
    // The decode task has returned (after the file's end, a stop or a failure).
    std::atomic<bool> m_bDecodeDone{false};
    std::atomic<bool> m_bPlaying{false};
    // The thread in StartVideoStream (none between playbacks).
    std::atomic<std::thread::id> m_playingThread{};

    moodycamel::ConcurrentQueue<zadMovieVideoPacket*> m_videoPackets;
    // Decoded packets' records, back to the decode task.
    moodycamel::ConcurrentQueue<zadMovieVideoPacket*> m_freeVideoPackets;
    moodycamel::ConcurrentQueue<zadMoviePcmChunk*> m_pcmChunks;
    moodycamel::ConcurrentQueue<zadMovieAudioBlock*> m_audioBlocks;
    std::atomic<int32> m_nAudioBlocks{0};

    // ---- display thread -------------------------------------------------------------------------
    zadRefCountPtr<zadRHI2DTexture> m_pPlaneY;
    zadRefCountPtr<zadRHI2DTexture> m_pPlaneU;
    zadRefCountPtr<zadRHI2DTexture> m_pPlaneV;
    uint8* m_pStaging = nullptr;
    int32 m_chromaWidth = 0;
    int32 m_chromaHeight = 0;
    // The movie clock: Timer milliseconds at the movie's time 0. Set when the first picture is
    // on screen, so that the start-up (the decode task's start, the header wait, the textures,
    // the first picture's decode and the device's first draw) makes no picture late.
    int64 m_startTimeMs = 0;
    // The movie clock runs (the first picture was presented); until then the sound thread gets
    // silence, so that sound and pictures start together.
    std::atomic<bool> m_bClockStarted{false};
    // Start time (ms) of the picture shown last: the end time of the one before it.
    int32 m_pictureStartMs = 0;
    // The next packet was decoded ahead, while the display loop waited for its time: its
    // th_decode_packetin result and granule position (the decoder holds its picture).
    bool m_bAhead = false;
    int m_aheadResult = 0;
    ogg_int64_t m_aheadGranule = 0;
    std::atomic<bool> m_bVideoReady{false};
    bool m_bSoundStarted = false;
    // The sound device pulls the sound (a movie whose sound nobody takes must not wait for it).
    bool m_bSoundPulled = false;
    double m_decodeTimeMs = 0.0;
    // The playback's copy-job list: the decode's stripes add a picture's row jobs to it (m_nListJobs
    // so far) and the decode's end submits them all at once, so the workers are woken once a
    // picture; m_bCopiesSubmitted until they are waited for.
    zadParallelJobList* m_pJobList = nullptr;
    bool m_bCopiesSubmitted = false;
    uint32 m_nListJobs = 0;
    // Row-copy records, one per row of the three planes (made with the textures): the picture
    // being copied uses the first m_nRowJobs.
    zadMovieRowJob* m_pRowJobs = nullptr;
    uint32 m_nRowJobs = 0;
    uint32 m_nRowJobsMax = 0;
    // Rows of the three planes' picture area, and the rows the current decode's stripes copied.
    uint32 m_pictureRows = 0;
    uint32 m_stripeRows = 0;
    // The staging block holds the decoder's current picture (th_decode_ycbcr_out's), whole.
    bool m_bStagingCurrent = false;
    // One copy job per plane instead of one per row (the benchmark compares the two).
    bool m_bPlaneJobs = false;
    // Pictures of at most this many plane bytes are copied without jobs (tests set 0 to copy
    // every picture by jobs).
    uint64 m_inlineCopyBytes = kMovieInlineCopyBytes;
    // Pictures of this playback copied whole from the decoder's output when uploaded, because its
    // stripes had not copied them while they were decoded (a decode that failed part-way).
    int32 m_nWholeCopies = 0;
    // Pictures shown by ShowDueFrames in this playback.
    std::atomic<int32> m_nPicturesShown{0};
    // Pictures decoded but not shown by the last pass of ShowDueFrames.
    int32 m_nPicturesSkipped = 0;
    // When set (by a benchmark), each presented picture of a playback is appended.
    std::vector<zadMoviePictureTime>* m_pPictureLog = nullptr;
    zadFuture<bool> m_result;

    // ---- sound thread ---------------------------------------------------------------------------
    zadMovieAudioBlock m_assembly{};

private:
    // Decode task steps; each failure throws zadException.
    void InitStreams();
    void ReadHeaders();
    void FinishHeaders();
    void InitDecoders();
    // True when more data is needed.
    bool DecodeAudio();
    bool QueueVideoPacket();
    // Reads one chunk and feeds its pages: 0 at the end of the file.
    int ReadMoreData();
    void QueuePage(ogg_page* page);
    void FreeStreams();
    void UploadPlanes(const th_ycbcr_buffer& buffer);
    // Copies (or hands to the copy jobs) the picture rows of luma frame rows [lumaRow0,
    // lumaRowEnd) and chroma frame rows [chromaRow0, chromaRowEnd); the rows taken.
    uint32 CopyRows(const th_img_plane* buffer, int32 lumaRow0, int32 lumaRowEnd, int32 chromaRow0, int32 chromaRowEnd);
    // Submits the row jobs collected, if there are any and none are submitted yet.
    void SubmitCopies();
    // The pictures are copied by jobs (large pictures, with a job system).
    bool CopiesByJobs() const;
    // Decodes the oldest queued packet into m_bAhead's fields, unless one is held already;
    // true when it decoded one. Under the decoder mutex.
    bool DecodeAhead();
    void AppendAudio(const uint8* bytes, uint32 size);
    // Frees everything a playback holds on the display side.
    void EndPlayback();
    void DrainQueues();

    zadTheoraMovieFile m_file;
    ogg_sync_state m_sync{};
    ogg_stream_state m_theoraStream{};
    ogg_stream_state m_vorbisStream{};
    th_info m_theoraInfo{};
    th_comment m_theoraComment{};
    th_setup_info* m_pTheoraSetup = nullptr;
    th_dec_ctx* m_pTheoraDecoder = nullptr;
    vorbis_info m_vorbisInfo{};
    vorbis_comment m_vorbisComment{};
    vorbis_dsp_state m_vorbisDsp{};
    vorbis_block m_vorbisBlock{};
    int32 m_nTheoraHeaders = 0;
    int32 m_nVorbisHeaders = 0;
    bool m_bSyncInit = false;
    bool m_bVorbisDspInit = false;
    bool m_bVorbisBlockInit = false;
    int64 m_nSamplesDecoded = 0;
    // Channels of the Vorbis stream itself.
    int32 m_nSourceChannels = 0;
};

// The decoder mutex: serialises the Theora decoder between the display thread (ShowDueFrames,
// the final clean-up) and the decode task (its creation). The Ogg streams and the Vorbis
// state are the decode task's alone and are used without it. Made on first use.
zadMutexHandle Movie_GetDecoderMutex();

// Wakes the display loop when the decode task has the headers, queues a first packet or ends
// (auto reset). Made on first use.
zadSignal& Movie_GetWakeSignal();

// The player behind zad::cMoviePlayer.
zadMoviePlayerTheora& Movie_GetTheoraPlayer();
