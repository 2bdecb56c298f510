// The movie player's decode and plane copy beside a bare libtheora loop over the same files
// (320x240, 4 s, and 1280x720, 10 s, 30 pictures a second, made by tests/support/makeMediaFixtures.sh):
//  - BM_MoviePlayer/<file>/<mode>: a whole playback through zadMoviePlayerTheora on a recording
//    graphics device, its clock moved on by one picture each time the display loop waits for the
//    next one, so that every picture is due in turn and none waits for a real clock. The file is read and demultiplexed
//    on the player's decode task (the sound decoded there too for the 720p file, with no sound device taking it); the
//    display thread decodes each picture, and the rows of each stripe the decoder finishes are made copy jobs to the
//    staging block, one job per row (mode 0, as built) or one job per plane and stripe (mode 1), handed to two job
//    workers in one list when the decode ends (the display thread runs the jobs no worker has taken when it waits
//    for them); a picture of at most kMovieInlineCopyBytes of planes (the 320x240 file's) is
//    copied by the display thread itself, stripe by stripe, in both modes. Counters: pictures (pictures shown per
//    playback) and playing_cpu_ms (the playing thread's own CPU time per playback: its decoding, hand-overs and
//    copies, without the other threads' work; the wall time beyond it is waiting) and waits (the process's
//    voluntary context switches per playback: every thread's sleeps, a job worker's after each hand-over among them).
//    Its CPU time is the whole process's (the decode task and the job workers included), as is
//    BM_BareLibtheora's (one thread) and BM_PictureCopy's.
//  - BM_BareLibtheora/<file>: the file read with fread, demultiplexed with libogg, each picture
//    decoded with th_decode_packetin and th_decode_ycbcr_out and its planes copied row by row to
//    a block of the same size on the calling thread; playing_cpu_ms and waits as above (the calling
//    thread's CPU time, the process's voluntary context switches).
//  - BM_MoviePlaybackGL: the 1280x720 file played in real time on a real OpenGL device (Mesa's
//    llvmpipe, LP_NUM_THREADS 2, a 1280x720 window under a private X server) with the game's
//    "progs/yuvMovieDisplay", on the platform's own clock and without a sound device. Counters:
//    pictures_shown and pictures_due (the file's pictures; none dropped is the goal), frames
//    (passes of the display loop that presented), late_ms_median / late_ms_p95 / late_ms_max (the
//    movie clock at each picture's present minus the picture's start time; the first picture starts
//    the clock), loop_cpu_share (CPU time of the playing thread over the playback's wall time),
//    wait_cpu_share (the same over the passes that only wait for the next picture's time: from one
//    1 ms sleep to the next with no present between them) and process_cpu_share (every thread of
//    the process, llvmpipe's and the decode task's included, over wall time: 1.0 is one core busy).
//    Each dropped picture is printed on stderr with the movie time it was due and the clock then.
#include "audio/audio.h"
#include "core/cvar.h"
#include "core/engine.h"
#include "framework/kstring.h"
#include "movie/theora/movieTheora.h"
#include "platform/platformApp.h"
#include "platform/timer.h"
#include "renderer/renderer.h"
#include "rhi/rhi.h"
#include "support/openGLDevice.h"
#include "support/parallelJobsHelpers.h"
#include "support/recordingApp.h"
#include "support/recordingRHI.h"
#include "support/renderFakes.h"

#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kMovieBenchFiles[2] = {"sd240", "hd720"};

const char* MovieBenchBasePath()
{
    return ZAD_MEDIA_DIR;
}

// A clock that moves one picture interval (1/30 s) each time the playing thread waits once its
// pictures are ready (the display loop waits when the next picture is not due yet) and leaves it
// otherwise: the playing thread's waits for the headers take 50 us, the other threads' waits (the
// decode task's drain) as long as they ask, as on the platform's clock.
class MovieBenchTimer : public zadPlatformTimer {
public:
    int64 GetMilliseconds() override { return int64(m_frames.load() * 1000 / 30); }
    void Sleep(int ms) override
    {
        if (std::this_thread::get_id() == m_owner && Movie_GetTheoraPlayer().m_bVideoReady.load()) {
            m_frames++;
            return;
        }
        std::this_thread::sleep_for(std::this_thread::get_id() == m_owner ? std::chrono::microseconds(50)
                                                                          : std::chrono::microseconds(ms * 1000));
    }
    std::atomic<int64> m_frames{0};
    std::thread::id m_owner;
};

double MovieBenchSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct MovieBenchRHI {
    zadTest::RHICallLog log;
    zadTest::RecordingContext ctx{log};
    zadTest::RecordingState state{log};
    zadTest::RecordingShaders shaders{log};
};

void BM_MoviePlayer(benchmark::State& state)
{
    const char* file = kMovieBenchFiles[state.range(0)];
    jobtest::UseWorkers(2);
    SetBasePathProvider(MovieBenchBasePath);
    RecordingApp app;
    MovieBenchTimer timer;
    timer.m_owner = std::this_thread::get_id();
    MovieBenchRHI rhi;
    zadPlatformApp* savedApp = zadPlatform::cApp;
    zadPlatformTimer* savedTimer = zadPlatform::cTimer;
    zadAudio* savedAudio = zad::cAudio;
    zadPlatform::cApp = &app;
    zadPlatform::cTimer = &timer;
    zad::cAudio = nullptr;
    int64_t pictures = 0;
    double playingCpu = 0.0;
    double switches = 0.0;
    {
        zadTest::ScopedRecordingRHI scoped(rhi);
        zadMoviePlayerTheora& player = Movie_GetTheoraPlayer();
        player.m_bPlaneJobs = state.range(1) != 0;
        for (auto _ : state) {
            timer.m_frames = 0;
            const double cpu0 = MovieBenchSeconds(CLOCK_THREAD_CPUTIME_ID);
            rusage usage0{};
            getrusage(RUSAGE_SELF, &usage0);
            player.StartVideoStream(file);
            playingCpu += MovieBenchSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
            rusage usage1{};
            getrusage(RUSAGE_SELF, &usage1);
            switches += double(usage1.ru_nvcsw - usage0.ru_nvcsw);
            pictures += player.m_nPicturesShown.load();
            rhi.log.Clear();
        }
        player.m_bPlaneJobs = false;
    }
    zad::cAudio = savedAudio;
    zadPlatform::cTimer = savedTimer;
    zadPlatform::cApp = savedApp;
    SetBasePathProvider(nullptr);
    if (pictures == 0) {
        state.SkipWithError("no picture shown (fixture missing?)");
    }
    state.counters["pictures"] = double(pictures) / double(state.iterations());
    state.counters["playing_cpu_ms"] = playingCpu * 1000.0 / double(state.iterations());
    state.counters["waits"] = switches / double(state.iterations());
    state.SetLabel(std::string(file) + (state.range(0) == 0   ? " copied at once"
                                        : state.range(1) != 0 ? " job per plane and stripe"
                                                              : " job per row"));
}
BENCHMARK(BM_MoviePlayer)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Decodes every picture of the file's Theora stream and copies its planes; the pictures decoded.
int64_t MovieBenchBareDecode(const std::string& path, std::vector<uint8>& staging)
{
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        return 0;
    }
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream{};
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    bool have = false;
    int headers = 0;
    int64_t pictures = 0;
    for (;;) {
        char* buffer = ogg_sync_buffer(&sync, 4096);
        const size_t n = std::fread(buffer, 1, 4096, in);
        if (n == 0) {
            break;
        }
        ogg_sync_wrote(&sync, long(n));
        ogg_page page;
        while (ogg_sync_pageout(&sync, &page) > 0) {
            if (!have) {
                if (!ogg_page_bos(&page)) {
                    continue;
                }
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                ogg_stream_pagein(&stream, &page);
                ogg_packet packet;
                if (ogg_stream_packetout(&stream, &packet) == 1 &&
                    th_decode_headerin(&info, &comment, &setup, &packet) > 0) {
                    have = true;
                    headers = 1;
                } else {
                    ogg_stream_clear(&stream);
                }
                continue;
            }
            if (ogg_page_serialno(&page) != stream.serialno) {
                continue;
            }
            ogg_stream_pagein(&stream, &page);
            ogg_packet packet;
            while (ogg_stream_packetout(&stream, &packet) > 0) {
                if (headers < 3) {
                    th_decode_headerin(&info, &comment, &setup, &packet);
                    if (++headers == 3) {
                        decoder = th_decode_alloc(&info, setup);
                        const size_t w = info.pic_width, h = info.pic_height;
                        staging.resize(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2));
                    }
                    continue;
                }
                if (packet.granulepos >= 0) {
                    th_decode_ctl(decoder, TH_DECCTL_SET_GRANPOS, &packet.granulepos, sizeof(packet.granulepos));
                }
                ogg_int64_t granule = 0;
                if (th_decode_packetin(decoder, &packet, &granule) != 0) {
                    continue;
                }
                th_ycbcr_buffer planes;
                th_decode_ycbcr_out(decoder, planes);
                const int32 w = int32(info.pic_width), h = int32(info.pic_height);
                const int32 x = int32(info.pic_x), y = int32(info.pic_y);
                const int32 sizes[3][4] = {
                    {x, y, w, h}, {x / 2, y / 2, (w + 1) / 2, (h + 1) / 2}, {x / 2, y / 2, (w + 1) / 2, (h + 1) / 2}};
                uint8* out = staging.data();
                for (int p = 0; p < 3; ++p) {
                    for (int32 row = 0; row < sizes[p][3]; ++row) {
                        std::memcpy(out, planes[p].data + int64(sizes[p][1] + row) * planes[p].stride + sizes[p][0],
                                    size_t(sizes[p][2]));
                        out += sizes[p][2];
                    }
                }
                ++pictures;
            }
        }
    }
    std::fclose(in);
    if (decoder != nullptr) {
        th_decode_free(decoder);
    }
    th_setup_free(setup);
    if (have) {
        ogg_stream_clear(&stream);
    }
    th_comment_clear(&comment);
    th_info_clear(&info);
    ogg_sync_clear(&sync);
    return pictures;
}

void BM_BareLibtheora(benchmark::State& state)
{
    const char* file = kMovieBenchFiles[state.range(0)];
    const std::string path = std::string(ZAD_MEDIA_DIR) + "/" + file + ".ogv";
    std::vector<uint8> staging;
    int64_t pictures = 0;
    double threadCpu = 0.0;
    double switches = 0.0;
    for (auto _ : state) {
        const double cpu0 = MovieBenchSeconds(CLOCK_THREAD_CPUTIME_ID);
        rusage usage0{};
        getrusage(RUSAGE_SELF, &usage0);
        pictures += MovieBenchBareDecode(path, staging);
        benchmark::DoNotOptimize(staging.data());
        threadCpu += MovieBenchSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        rusage usage1{};
        getrusage(RUSAGE_SELF, &usage1);
        switches += double(usage1.ru_nvcsw - usage0.ru_nvcsw);
    }
    if (pictures == 0) {
        state.SkipWithError("no picture decoded (fixture missing?)");
    }
    state.counters["pictures"] = double(pictures) / double(state.iterations());
    // The same counters as BM_MoviePlayer's (CSV output needs one set of counters).
    state.counters["playing_cpu_ms"] = threadCpu * 1000.0 / double(state.iterations());
    state.counters["waits"] = switches / double(state.iterations());
    state.SetLabel(file);
}
BENCHMARK(BM_BareLibtheora)->Arg(0)->Arg(1)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Copies one zadMovieRowJob's rows, as the player's copy jobs do.
void MovieBenchCopyRows(void* data)
{
    const zadMovieRowJob* job = static_cast<const zadMovieRowJob*>(data);
    for (uint32 row = 0; row < job->rows; ++row) {
        std::memcpy(job->destination + int64(row) * job->destinationStride,
                    job->source + int64(row) * job->sourceStride, job->length);
    }
}

// The plane copy alone: a 1280x720 4:2:0 picture (planes with the decoder's 16-pixel borders)
// copied to a staging block on the calling thread (mode 0), by one job per plane (1) or by one
// job per row (2, 1440 jobs) on two job workers, through a list made as the player makes its own.
// Counter jobs: jobs a picture.
void BM_PictureCopy(benchmark::State& state)
{
    constexpr int32 kWidth = 1280, kHeight = 720, kBorder = 16;
    const int32 widths[3] = {kWidth, kWidth / 2, kWidth / 2};
    const int32 heights[3] = {kHeight, kHeight / 2, kHeight / 2};
    std::vector<uint8> source[3];
    int64 strides[3];
    for (int p = 0; p < 3; ++p) {
        strides[p] = widths[p] + 2 * kBorder;
        source[p].assign(size_t(strides[p] * (heights[p] + 2 * kBorder)), uint8(p * 40 + 7));
    }
    std::vector<uint8> staging(size_t(kWidth * kHeight + 2 * (kWidth / 2) * (kHeight / 2)));
    const int mode = int(state.range(0));
    std::vector<zadMovieRowJob> jobs;
    uint8* destination = staging.data();
    for (int p = 0; p < 3; ++p) {
        const uint8* origin = source[p].data() + kBorder * strides[p] + kBorder;
        const int32 rowsPerJob = mode == 2 ? 1 : heights[p];
        for (int32 row = 0; row < heights[p]; row += rowsPerJob) {
            jobs.push_back(zadMovieRowJob{origin + int64(row) * strides[p], destination + int64(row) * widths[p],
                                          uint32(widths[p]), uint32(rowsPerJob), strides[p], widths[p]});
        }
        destination += int64(widths[p]) * heights[p];
    }
    jobtest::UseWorkers(2);
    zadParallelJobList* list = ParallelJobManagerLocal().AllocJobList(1, kMovieCopyJobPriority, 2147483647u, 0);
    for (auto _ : state) {
        if (mode == 0) {
            for (zadMovieRowJob& job : jobs) {
                MovieBenchCopyRows(&job);
            }
        } else {
            for (zadMovieRowJob& job : jobs) {
                list->AddJob(MovieBenchCopyRows, &job);
            }
            list->Submit();
            list->Wait();
        }
        benchmark::DoNotOptimize(staging.data());
    }
    ParallelJobManagerLocal().FreeJobList(list);
    state.counters["jobs"] = mode == 0 ? 0.0 : double(jobs.size());
    state.SetLabel(mode == 0 ? "calling thread" : mode == 1 ? "job per plane" : "job per row");
}
BENCHMARK(BM_PictureCopy)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The OpenGL device and the renderer, made on first use and kept to the end of the process.
struct MovieBenchGLDevice {
    zadTest::OpenGLDevice device;
    TestEngine engine;
    bool ready = false;

    static MovieBenchGLDevice*& Made()
    {
        static MovieBenchGLDevice* made = nullptr;
        return made;
    }
    static MovieBenchGLDevice& Get()
    {
        if (Made() == nullptr) {
            Made() = new MovieBenchGLDevice;
            Made()->ready = Made()->Start();
        }
        return *Made();
    }
    static void Stop()
    {
        if (Made() != nullptr && Made()->ready) {
            Render_Shutdown();
            Made()->device.Stop();
        }
    }
    bool Start()
    {
        zad::cEngine = &engine;
        if (!device.Start(1280, 720)) {
            std::fprintf(stderr, "no OpenGL device: %s\n", device.Error().c_str());
            return false;
        }
        std::filesystem::copy_file(std::filesystem::path(ZAD_SOURCE_DIR) / "data/progs/yuvMovieDisplay.shader",
                                   device.BasePath() / "progs" / "yuvMovieDisplay.shader",
                                   std::filesystem::copy_options::overwrite_existing);
        // The movie is read from the device's base folder, where the programs are too.
        std::filesystem::create_symlink(std::filesystem::path(ZAD_MEDIA_DIR) / "hd720.ogv",
                                        device.BasePath() / "hd720.ogv");
        zadRHI::cShaders->ReloadShaders();
        Render_Init();
        return true;
    }
};

// The platform's clock, measuring the playing thread's waits: the wall and CPU time between two
// of its 1 ms sleeps with no present between them (a pass that only waited for the next picture).
class MovieBenchWaitTimer : public zadPlatformTimer {
public:
    explicit MovieBenchWaitTimer(zadPlatformTimer* real) : m_pReal(real) {}
    int64 GetMilliseconds() override { return m_pReal->GetMilliseconds(); }
    double GetSeconds() override { return m_pReal->GetSeconds(); }
    uint64 GetPerformanceCounter() override { return m_pReal->GetPerformanceCounter(); }
    uint64 GetPerformanceFrequency() override { return m_pReal->GetPerformanceFrequency(); }
    double CounterToMilliseconds(uint64 ticks) override { return m_pReal->CounterToMilliseconds(ticks); }
    void Sleep(int ms) override
    {
        m_pReal->Sleep(ms);
        if (std::this_thread::get_id() != m_owner) {
            return;
        }
        const uint64 frames = zadRHI::cState->GetFrameCounter();
        const double wall = MovieBenchSeconds(CLOCK_MONOTONIC);
        const double cpu = MovieBenchSeconds(CLOCK_THREAD_CPUTIME_ID);
        if (m_bHavePrevious && frames == m_previousFrames) {
            m_waitWall += wall - m_previousWall;
            m_waitCpu += cpu - m_previousCpu;
        }
        m_bHavePrevious = true;
        m_previousFrames = frames;
        m_previousWall = wall;
        m_previousCpu = cpu;
    }
    // A new playback: the first sleep starts a new interval.
    void Restart() { m_bHavePrevious = false; }

    zadPlatformTimer* m_pReal;
    std::thread::id m_owner;
    double m_waitWall = 0.0;
    double m_waitCpu = 0.0;

private:
    bool m_bHavePrevious = false;
    uint64 m_previousFrames = 0;
    double m_previousWall = 0.0;
    double m_previousCpu = 0.0;
};

// The value below which share q of the sorted values lie.
double MovieBenchQuantile(const std::vector<int32>& sorted, double q)
{
    return sorted.empty() ? 0.0 : double(sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))]);
}

void BM_MoviePlaybackGL(benchmark::State& state)
{
    MovieBenchGLDevice& gl = MovieBenchGLDevice::Get();
    if (!gl.ready) {
        state.SkipWithError("the OpenGL device could not be started");
        return;
    }
    jobtest::UseWorkers(2);
    // A player's playback: no developer lines over the picture.
    developer.Set("0");
    zadAudio* savedAudio = zad::cAudio;
    zad::cAudio = nullptr;
    zadMoviePlayerTheora& player = Movie_GetTheoraPlayer();
    MovieBenchWaitTimer timer(zadPlatform::cTimer);
    timer.m_owner = std::this_thread::get_id();
    zadPlatform::cTimer = &timer;
    std::vector<zadMoviePictureTime> log;
    player.m_pPictureLog = &log;
    std::vector<int32> late;
    double wall = 0.0;
    double loopCpu = 0.0;
    double processCpu = 0.0;
    int64_t shown = 0;
    int64_t presented = 0;
    int run = 0;
    for (auto _ : state) {
        log.clear();
        timer.Restart();
        const int64 presentsBefore = int64(zadRHI::cState->GetFrameCounter());
        const double wall0 = MovieBenchSeconds(CLOCK_MONOTONIC);
        const double loop0 = MovieBenchSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double process0 = MovieBenchSeconds(CLOCK_PROCESS_CPUTIME_ID);
        player.StartVideoStream("hd720");
        wall += MovieBenchSeconds(CLOCK_MONOTONIC) - wall0;
        loopCpu += MovieBenchSeconds(CLOCK_THREAD_CPUTIME_ID) - loop0;
        processCpu += MovieBenchSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
        shown += player.m_nPicturesShown.load();
        presented += int64(zadRHI::cState->GetFrameCounter()) - presentsBefore;
        for (const zadMoviePictureTime& picture : log) {
            late.push_back(picture.presentedMs - picture.startMs);
            if (picture.skipped > 0) {
                std::fprintf(stderr, "playback %d: %d picture(s) dropped before the one of %d ms, presented at %d ms\n",
                             run, picture.skipped, picture.startMs, picture.presentedMs);
            }
        }
        ++run;
    }
    player.m_pPictureLog = nullptr;
    zadPlatform::cTimer = timer.m_pReal;
    zad::cAudio = savedAudio;
    developer.Set("1");
    const double runs = double(state.iterations());
    state.counters["pictures_shown"] = double(shown) / runs;
    state.counters["pictures_due"] = 300;
    state.counters["frames"] = double(presented) / runs;
    std::sort(late.begin(), late.end());
    state.counters["late_ms_median"] = MovieBenchQuantile(late, 0.5);
    state.counters["late_ms_p95"] = MovieBenchQuantile(late, 0.95);
    state.counters["late_ms_max"] = late.empty() ? 0.0 : double(late.back());
    state.counters["loop_cpu_share"] = wall > 0.0 ? loopCpu / wall : 0.0;
    state.counters["wait_cpu_share"] = timer.m_waitWall > 0.0 ? timer.m_waitCpu / timer.m_waitWall : 0.0;
    state.counters["process_cpu_share"] = wall > 0.0 ? processCpu / wall : 0.0;
    state.SetLabel("hd720 on llvmpipe, 10 s");
}
BENCHMARK(BM_MoviePlaybackGL)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The private X server goes with the device (it would outlive the process otherwise).
    MovieBenchGLDevice::Stop();
    return 0;
}
