// The movie player's decode and plane copy beside a bare libtheora loop over the same files
// (320x240, 4 s, and 1280x720, 10 s, 30 pictures a second, made by tests/support/makeMediaFixtures.sh):
//  - BM_MoviePlayer/<file>/<mode>: a whole playback through zadMoviePlayerTheora on a recording
//    graphics device, its clock moved on by one picture each time the display loop waits for the
//    next one, so that every picture is due in turn and none waits for a real clock. The file is read and demultiplexed
//    on the player's decode task (the sound decoded there too for the 720p file, with no sound device taking it); the
//    display thread decodes each picture and copies its three planes to the staging block with one job per row (mode 0,
//    as built) or one job per plane (mode 1) on two job workers. Counter pictures: pictures shown per playback.
//  - BM_BareLibtheora/<file>: the file read with fread, demultiplexed with libogg, each picture
//    decoded with th_decode_packetin and th_decode_ycbcr_out and its planes copied row by row to
//    a block of the same size on the calling thread.
#include "audio/audio.h"
#include "framework/kstring.h"
#include "movie/theora/movieTheora.h"
#include "platform/platformApp.h"
#include "platform/timer.h"
#include "support/parallelJobsHelpers.h"
#include "support/recordingApp.h"
#include "support/recordingRHI.h"

#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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
// pictures are ready (the display loop waits when the next picture is not due yet); other waits
// take 50 us and leave it.
class MovieBenchTimer : public zadPlatformTimer {
public:
    int64 GetMilliseconds() override { return int64(m_frames.load() * 1000 / 30); }
    void Sleep(int ms) override
    {
        if (std::this_thread::get_id() == m_owner && Movie_GetTheoraPlayer().m_bVideoReady.load()) {
            m_frames++;
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    std::atomic<int64> m_frames{0};
    std::thread::id m_owner;
};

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
    {
        zadTest::ScopedRecordingRHI scoped(rhi);
        zadMoviePlayerTheora& player = Movie_GetTheoraPlayer();
        player.m_bPlaneJobs = state.range(1) != 0;
        for (auto _ : state) {
            timer.m_frames = 0;
            player.StartVideoStream(file);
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
    state.SetLabel(std::string(file) + (state.range(1) != 0 ? " job per plane" : " job per row"));
}
BENCHMARK(BM_MoviePlayer)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseRealTime()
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
    for (auto _ : state) {
        pictures += MovieBenchBareDecode(path, staging);
        benchmark::DoNotOptimize(staging.data());
    }
    if (pictures == 0) {
        state.SkipWithError("no picture decoded (fixture missing?)");
    }
    state.counters["pictures"] = double(pictures) / double(state.iterations());
    state.SetLabel(file);
}
BENCHMARK(BM_BareLibtheora)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
