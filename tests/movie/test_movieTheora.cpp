// ctest-labels: threads
// The Theora movie player on a recording RHI, a fake clock and a fake sound device, against a
// bare libtheora decode of the same fixture files.
#include "audio/audio.h"
#include "core/parallelJobs.h"
#include "framework/kstring.h"
#include "movie/theora/movieTheora.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "platform/timer.h"
#include "support/fileHelpers.h"
#include "support/parallelJobsHelpers.h"
#include "support/recordingApp.h"
#include "support/recordingRHI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace filetest;
using std::chrono::milliseconds;

const std::string kMovieMediaDir = ZAD_MEDIA_DIR;

std::string sMovieBase;
const char* MovieTestBasePath()
{
    return sMovieBase.c_str();
}

uint64 MovieChecksum(const uint8* data, size_t size)
{
    uint64 hash = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 1099511628211ull;
    }
    return hash;
}

// A clock that moves only when the playing thread sleeps (or the test moves it).
class MovieFakeTimer : public zadPlatformTimer {
public:
    int64 GetMilliseconds() override { return m_now.load(); }
    void Sleep(int ms) override
    {
        if (std::this_thread::get_id() == m_owner) {
            m_now += ms * m_step;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::atomic<int64> m_now{0};
    std::atomic<int> m_step{1};
    std::thread::id m_owner;
};

// A plane texture that keeps the checksum of every picture uploaded to it.
class MovieChecksumTexture final : public zadRHI2DTexture {
public:
    using zadRHI2DTexture::zadRHI2DTexture;
    void Update(const void* data, int32 x, int32 y, int32 width, int32 height) override
    {
        m_pSums->push_back(MovieChecksum(static_cast<const uint8*>(data), size_t(width) * size_t(height)));
        int64 none = -1;
        m_pFirstUploadAt->compare_exchange_strong(none, zadPlatform::cTimer->GetMilliseconds());
    }
    // Kept by the state: the texture goes with its playback.
    std::vector<uint64>* m_pSums = nullptr;
    std::atomic<int64>* m_pFirstUploadAt = nullptr;
};

class MovieState : public zadTest::RecordingState {
public:
    using zadTest::RecordingState::RecordingState;
    zadRHI2DTexture* Create2DTexture(const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                                     int32 width, int32 height, int32 samples, int32 mipLevels) override
    {
        auto* texture = new MovieChecksumTexture(m_textures, data, wrap, filter, format, attributes, width, height,
                                                 samples, mipLevels);
        texture->m_handle = ++m_nextTexture;
        if (m_pTimer != nullptr) {
            m_pTimer->m_now += m_textureCostMs;
        }
        m_planes.emplace_back();
        texture->m_pSums = &m_planes.back();
        texture->m_pFirstUploadAt = &m_firstUploadAt;
        m_sizes.push_back({width, height});
        return texture;
    }
    void Present() override
    {
        if (m_pTimer != nullptr && m_nPresents.load() == 0) {
            m_pTimer->m_now += m_firstPresentCostMs;
        }
        if (!m_planes.empty() && !m_planes[0].empty() && m_firstPictureAt.load() < 0) {
            m_firstPictureAt = zadPlatform::cTimer->GetMilliseconds();
        }
        m_nPresents++;
    }
    void Clear(uint32 flags) override {}
    // The checksums of each plane texture's uploads, in creation order.
    std::deque<std::vector<uint64>> m_planes;
    std::vector<std::pair<int32, int32>> m_sizes;
    std::atomic<int> m_nPresents{0};
    // The movie clock (ms) at the first picture's upload and at its present; -1 before them.
    std::atomic<int64> m_firstUploadAt{-1};
    std::atomic<int64> m_firstPictureAt{-1};
    // A slow start (a device that takes its time over new textures and compiles its programs at
    // the first draw): each texture and the first present move this clock on.
    MovieFakeTimer* m_pTimer = nullptr;
    int64 m_textureCostMs = 0;
    int64 m_firstPresentCostMs = 0;
};

// A device whose largest texture is m_maxTextureSize (0: it does not say).
class MovieContext : public zadTest::RecordingContext {
public:
    using zadTest::RecordingContext::RecordingContext;
    int32 GetMaxTextureSize() override { return m_maxTextureSize; }
    int32 m_maxTextureSize = 0;
};

struct MovieRHI {
    zadTest::RHICallLog log;
    MovieContext ctx{log};
    MovieState state{log};
    zadTest::RecordingShaders shaders{log};
};

// A sound device whose movie-sound thread pulls while the test lets it.
class MovieFakeAudio : public zadAudio {
public:
    void PlayMusic(int32 sampleRate, int32 channels) override
    {
        m_rate = sampleRate;
        m_channels = channels;
        m_picturesAtStart = Movie_GetTheoraPlayer().m_nPicturesShown.load();
        m_bRunning = true;
        m_thread = std::thread([this] {
            while (m_bRunning.load()) {
                if (m_bPull.load()) {
                    bool finished = false;
                    const void* block = zad::cMoviePlayer->GetAudioBuffer(finished);
                    if (finished || block == nullptr) {
                        m_bFinished = true;
                        return;
                    }
                    // Blocks of sound, not the silence handed out while none is ready.
                    const uint8* bytes = static_cast<const uint8*>(block);
                    if (std::any_of(bytes, bytes + kMovieAudioBlockSize, [](uint8 b) { return b != 0; })) {
                        if (m_nBlocks.load() == 0) {
                            m_firstSoundAt = zadPlatform::cTimer->GetMilliseconds();
                        }
                        const int16* samples = static_cast<const int16*>(block);
                        m_samples.insert(m_samples.end(), samples, samples + kMovieAudioBlockSize / 2);
                        m_nBlocks++;
                    }
                }
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    }
    void StopMusic() override
    {
        m_bRunning = false;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    std::thread m_thread;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bPull{true};
    std::atomic<bool> m_bFinished{false};
    std::atomic<int> m_nBlocks{0};
    // The movie clock (ms) when the first block of sound was taken; -1 before it.
    std::atomic<int64> m_firstSoundAt{-1};
    // The samples of the blocks of sound taken (read once the thread has ended).
    std::vector<int16> m_samples;
    int32 m_rate = 0;
    int32 m_channels = 0;
    // Pictures shown when the stream was started.
    int32 m_picturesAtStart = -1;
};

// Pictures of a bare libtheora decode of a file: picture end time (ms) -> plane checksums.
struct MovieReference {
    std::map<int32, std::vector<uint64>> pictures;
    int32 width = 0;
    int32 height = 0;
};

MovieReference MovieDecodeReference(const std::string& path)
{
    MovieReference ref;
    const std::string bytes = ReadFile(path);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
    memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, long(bytes.size()));
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    ogg_stream_state stream;
    bool have = false;
    int headers = 0;
    th_dec_ctx* decoder = nullptr;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) > 0) {
        if (ogg_page_bos(&page) && !have) {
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
        if (!have) {
            continue;
        }
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) > 0) {
            if (headers < 3) {
                th_decode_headerin(&info, &comment, &setup, &packet);
                headers++;
                if (headers == 3) {
                    decoder = th_decode_alloc(&info, setup);
                }
                continue;
            }
            ogg_int64_t granule = 0;
            if (packet.granulepos >= 0) {
                th_decode_ctl(decoder, TH_DECCTL_SET_GRANPOS, &packet.granulepos, sizeof(packet.granulepos));
            }
            if (th_decode_packetin(decoder, &packet, &granule) == 0) {
                th_ycbcr_buffer planes;
                th_decode_ycbcr_out(decoder, planes);
                const int32 w = int32(info.pic_width), h = int32(info.pic_height);
                const int32 cw = (w + 1) / 2, ch = (h + 1) / 2;
                const int32 x = int32(info.pic_x), y = int32(info.pic_y);
                std::vector<uint64> sums;
                const int32 sizes[3][4] = {{x, y, w, h}, {x / 2, y / 2, cw, ch}, {x / 2, y / 2, cw, ch}};
                for (int p = 0; p < 3; ++p) {
                    std::vector<uint8> tight;
                    for (int32 row = 0; row < sizes[p][3]; ++row) {
                        const uint8* src = planes[p].data + int64(sizes[p][1] + row) * planes[p].stride + sizes[p][0];
                        tight.insert(tight.end(), src, src + sizes[p][2]);
                    }
                    sums.push_back(MovieChecksum(tight.data(), tight.size()));
                }
                ref.pictures[int32(th_granule_time(decoder, granule) * 1000.0)] = sums;
            }
        }
    }
    ref.width = int32(info.pic_width);
    ref.height = int32(info.pic_height);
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
    return ref;
}

// A header field of a fixture changed: in the first page whose packet starts with magic (a
// stream's identification header), bytes replace the packet's bytes at offset, and the page's
// checksum is made again so that the Ogg layer takes the page.
struct MovieHeaderPatch {
    const char* magic;
    size_t offset;
    std::vector<uint8> bytes;
};

std::string MoviePatchedFile(const std::string& path, const MovieHeaderPatch& patch)
{
    std::string data = ReadFile(path);
    const std::string magic(patch.magic);
    for (size_t at = data.find("OggS"); at != std::string::npos && at + 27 <= data.size();) {
        const size_t segments = uint8(data[at + 26]);
        const size_t headerBytes = 27 + segments;
        size_t bodyBytes = 0;
        for (size_t i = 0; i < segments; ++i) {
            bodyBytes += uint8(data[at + 27 + i]);
        }
        if (at + headerBytes + bodyBytes > data.size()) {
            break;
        }
        if (data.compare(at + headerBytes, magic.size(), magic) == 0) {
            for (size_t i = 0; i < patch.bytes.size(); ++i) {
                data[at + headerBytes + patch.offset + i] = char(patch.bytes[i]);
            }
            ogg_page page{reinterpret_cast<unsigned char*>(&data[at]), long(headerBytes),
                          reinterpret_cast<unsigned char*>(&data[at + headerBytes]), long(bodyBytes)};
            ogg_page_checksum_set(&page);
            return data;
        }
        at += headerBytes + bodyBytes;
    }
    ADD_FAILURE() << "no header " << magic.substr(1) << " in " << path;
    return data;
}

class MoviePlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        jobtest::UseWorkers(2);
        sMovieBase = m_dir.Path();
        std::filesystem::create_directories(m_dir / "movies");
        SetBasePathProvider(MovieTestBasePath);
        m_pSavedApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        m_pSavedTimer = zadPlatform::cTimer;
        zadPlatform::cTimer = &m_timer;
        m_timer.m_owner = std::this_thread::get_id();
        m_pSavedAudio = zad::cAudio;
        zad::cAudio = nullptr;
        m_pRHI = std::make_unique<zadTest::ScopedRecordingRHI>(m_rhi);
        // Events come only from the test.
        m_pSavedInput = zadPlatform::cInput;
        zadPlatform::cInput = &m_input;
    }
    void TearDown() override
    {
        m_pRHI.reset();
        zadPlatform::cInput = m_pSavedInput;
        zad::cAudio = m_pSavedAudio;
        zadPlatform::cTimer = m_pSavedTimer;
        zadPlatform::cApp = m_pSavedApp;
        SetBasePathProvider(nullptr);
    }

    void Install(const std::string& fixture, const std::string& as)
    {
        std::filesystem::copy_file(kMovieMediaDir + "/" + fixture, m_dir / as,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Plays on this thread under a watchdog that fails the test (and stops the movie) when the
    // playback has not ended within the limit.
    void Play(const char* name, int limitSeconds = 60)
    {
        std::atomic<bool> done{false};
        std::thread watchdog([&] {
            for (int i = 0; i < limitSeconds * 100 && !done.load(); ++i) {
                std::this_thread::sleep_for(milliseconds(10));
            }
            if (!done.load()) {
                ADD_FAILURE() << "the playback of " << name << " did not end";
                Movie_GetTheoraPlayer().m_bStop = 1;
            }
        });
        zad::cMoviePlayer->StartVideoStream(name);
        done = true;
        watchdog.join();
    }

    TempDir m_dir;
    RecordingApp m_app;
    MovieFakeTimer m_timer;
    MovieRHI m_rhi;
    std::unique_ptr<zadTest::ScopedRecordingRHI> m_pRHI;
    zadPlatformApp* m_pSavedApp = nullptr;
    zadPlatformTimer* m_pSavedTimer = nullptr;
    zadAudio* m_pSavedAudio = nullptr;
    zadPlatformInput m_input;
    zadPlatformInput* m_pSavedInput = nullptr;
};

} // namespace

TEST(MovieNames, TheExtensionIsReplacedByOgv)
{
    const struct {
        const char* name;
        const char* file;
    } cases[] = {{"movies/intro.avi", "movies/intro.ogv"},
                 {"movies/intro", "movies/intro.ogv"},
                 {"movies/intro.ogv", "movies/intro.ogv"},
                 {"a.b/c.d.e", "a.b/c.d.ogv"},
                 {"", ".ogv"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(zadMoviePlayerTheora::MovieFileName(c.name).c_str(), c.file) << c.name;
    }
}

TEST_F(MoviePlayerTest, ShownPicturesAreTheDecodersPictures)
{
    // Each fixture with its planes copied on the playing thread (small pictures are) and by one
    // job per row.
    for (const auto& [fixture, inlineBytes] : {std::pair<const char*, uint64>{"videoonly.ogv", kMovieInlineCopyBytes},
                                               {"offset.ogv", kMovieInlineCopyBytes},
                                               {"videoonly.ogv", 0},
                                               {"offset.ogv", 0}}) {
        SCOPED_TRACE(std::string(fixture) + (inlineBytes == 0 ? " by jobs" : " copied at once"));
        Movie_GetTheoraPlayer().m_inlineCopyBytes = inlineBytes;
        Install(fixture, "movies/intro.ogv");
        m_rhi.state.m_planes.clear();
        m_rhi.state.m_sizes.clear();
        m_rhi.state.m_nPresents = 0;
        m_timer.m_now = 0;
        const MovieReference ref = MovieDecodeReference(kMovieMediaDir + "/" + fixture);
        ASSERT_FALSE(ref.pictures.empty());

        Play("movies/intro.avi");
        EXPECT_EQ(m_app.log.find("error"), std::string::npos) << m_app.log;
        ASSERT_EQ(m_rhi.state.m_planes.size(), 3u) << m_app.log;
        EXPECT_EQ(m_rhi.state.m_sizes[0], std::make_pair(ref.width, ref.height));
        EXPECT_EQ(m_rhi.state.m_sizes[1], std::make_pair((ref.width + 1) / 2, (ref.height + 1) / 2));
        // Paced by the clock, each picture was shown in turn; every shown picture is one of the
        // reference decode's, plane for plane.
        const std::vector<uint64>& y = m_rhi.state.m_planes[0];
        const std::vector<uint64>& u = m_rhi.state.m_planes[1];
        const std::vector<uint64>& v = m_rhi.state.m_planes[2];
        ASSERT_EQ(y.size(), ref.pictures.size()) << m_app.log;
        ASSERT_EQ(u.size(), y.size());
        ASSERT_EQ(v.size(), y.size());
        size_t i = 0;
        for (const auto& [time, sums] : ref.pictures) {
            EXPECT_EQ(y[i], sums[0]) << "picture at " << time << " ms";
            EXPECT_EQ(u[i], sums[1]) << "picture at " << time << " ms";
            EXPECT_EQ(v[i], sums[2]) << "picture at " << time << " ms";
            ++i;
        }
        // A video-only movie ends once its last picture is shown (when the one before it ends),
        // not before.
        EXPECT_GE(m_timer.m_now.load(), ref.pictures.rbegin()->first - 1000 / 24 - 1);
        // A frame is presented for each new picture (and one before the first), not for the
        // passes that wait for the next picture.
        EXPECT_GE(m_rhi.state.m_nPresents.load(), int(y.size()));
        EXPECT_LE(m_rhi.state.m_nPresents.load(), int(y.size()) + 1);
    }
    Movie_GetTheoraPlayer().m_inlineCopyBytes = kMovieInlineCopyBytes;
}

// Each picture's rows are taken while the decoder delivers them, stripe by stripe: copied on the
// playing thread, or made copy jobs (one per row, or one per plane and stripe for the benchmark's
// comparison) that the decode's end hands over: the uploads are the decoder's pictures with no
// whole copy at upload.
TEST_F(MoviePlayerTest, PicturesAreCopiedStripeByStripeWhileDecoded)
{
    const struct {
        const char* fixture;
        uint64 inlineBytes;
        bool planeJobs;
    } cases[] = {{"offset.ogv", kMovieInlineCopyBytes, false},
                 {"offset.ogv", 0, false},
                 {"sd240.ogv", 0, false},
                 {"sd240.ogv", 0, true}};
    zadMoviePlayerTheora& player = Movie_GetTheoraPlayer();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + (c.inlineBytes != 0 ? " copied at once"
                                               : c.planeJobs      ? " by plane jobs"
                                                                  : " by row jobs"));
        player.m_inlineCopyBytes = c.inlineBytes;
        player.m_bPlaneJobs = c.planeJobs;
        Install(c.fixture, "movies/intro.ogv");
        m_rhi.state.m_planes.clear();
        m_timer.m_now = 0;
        const MovieReference ref = MovieDecodeReference(kMovieMediaDir + "/" + c.fixture);
        ASSERT_FALSE(ref.pictures.empty());
        Play("movies/intro.ogv");
        ASSERT_EQ(m_rhi.state.m_planes.size(), 3u) << m_app.log;
        ASSERT_EQ(m_rhi.state.m_planes[0].size(), ref.pictures.size()) << m_app.log;
        size_t i = 0;
        for (const auto& [time, sums] : ref.pictures) {
            for (size_t plane = 0; plane < 3; ++plane) {
                EXPECT_EQ(m_rhi.state.m_planes[plane][i], sums[plane])
                    << "picture at " << time << " ms, plane " << plane;
            }
            ++i;
        }
        EXPECT_EQ(player.m_nWholeCopies, 0);
    }
    player.m_inlineCopyBytes = kMovieInlineCopyBytes;
    player.m_bPlaneJobs = false;
}

// The movie's clock starts with its first picture on screen: however long the start takes (the
// decode task's start, the headers, the textures, the device's first draw), no picture is late
// for it, and the sound starts with the first picture, not before it.
TEST_F(MoviePlayerTest, ASlowStartMakesNoPictureLate)
{
    MovieFakeAudio audio;
    audio.m_bInitialized = true;
    const struct {
        const char* fixture;
        bool sound;
    } cases[] = {{"bars.ogv", true}, {"sd240.ogv", false}};
    m_rhi.state.m_pTimer = &m_timer;
    m_rhi.state.m_textureCostMs = 50;
    m_rhi.state.m_firstPresentCostMs = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        zad::cAudio = c.sound ? &audio : nullptr;
        audio.m_firstSoundAt = -1;
        Install(c.fixture, "movies/intro.ogv");
        m_rhi.state.m_planes.clear();
        m_rhi.state.m_nPresents = 0;
        m_rhi.state.m_firstPictureAt = -1;
        m_timer.m_now = 0;
        const MovieReference ref = MovieDecodeReference(kMovieMediaDir + "/" + c.fixture);
        Play("movies/intro.ogv");
        ASSERT_EQ(m_rhi.state.m_planes.size(), 3u) << m_app.log;
        const std::vector<uint64>& y = m_rhi.state.m_planes[0];
        ASSERT_EQ(y.size(), ref.pictures.size());
        size_t i = 0;
        for (const auto& [time, sums] : ref.pictures) {
            EXPECT_EQ(y[i++], sums[0]) << "picture at " << time << " ms";
        }
        if (c.sound) {
            const int64 picture = m_rhi.state.m_firstPictureAt.load();
            const int64 sound = audio.m_firstSoundAt.load();
            ASSERT_GE(picture, 450);
            ASSERT_GE(sound, 0);
            EXPECT_LE(std::llabs(sound - picture), 100) << "first picture at " << picture << " ms, sound at " << sound;
        }
    }
    m_rhi.state.m_pTimer = nullptr;
    zad::cAudio = nullptr;
}

TEST_F(MoviePlayerTest, PicturesDueTogetherShowOnlyTheLast)
{
    // A moving picture, 30 a second; each wait moves the clock by 100 ms, so about three
    // pictures become due per pass.
    Install("sd240.ogv", "movies/intro.ogv");
    const MovieReference ref = MovieDecodeReference(kMovieMediaDir + "/sd240.ogv");
    ASSERT_GT(ref.pictures.size(), 100u);
    m_timer.m_step = 100;
    Play("movies/intro");
    ASSERT_EQ(m_rhi.state.m_planes.size(), 3u);
    const std::vector<uint64>& y = m_rhi.state.m_planes[0];
    EXPECT_LT(y.size(), ref.pictures.size() / 2);
    EXPECT_GT(y.size(), 0u);
    EXPECT_EQ(y.back(), ref.pictures.rbegin()->second[0]);
}

TEST_F(MoviePlayerTest, SoundIsMixedToStereoAndTheMovieWaitsForIt)
{
    MovieFakeAudio audio;
    audio.m_bInitialized = true;
    zad::cAudio = &audio;
    for (const char* fixture : {"bars.ogv", "sixchannels.ogv"}) {
        SCOPED_TRACE(fixture);
        Install(fixture, "movies/intro.ogv");
        audio.m_nBlocks = 0;
        audio.m_bFinished = false;
        Play("movies/intro.ogv");
        EXPECT_EQ(audio.m_rate, 44100);
        EXPECT_EQ(audio.m_channels, 2);
        // The playback ended only once the sound thread had taken every block: stereo blocks of
        // the whole sound track (2 s or 1 s at 44100 Hz, 4 bytes a frame).
        EXPECT_EQ(Movie_GetTheoraPlayer().m_nAudioChunks.load(), 0);
        EXPECT_EQ(Movie_GetTheoraPlayer().m_nAudioBlocks.load(), 0);
        const int expected = std::string(fixture) == "bars.ogv" ? 2 * 44100 * 4 / 4096 : 44100 * 4 / 4096;
        EXPECT_GE(audio.m_nBlocks.load(), expected - 1);
        EXPECT_LE(audio.m_nBlocks.load(), expected + 1);
        EXPECT_EQ(m_app.log.find("error"), std::string::npos) << m_app.log;
    }
    EXPECT_FALSE(audio.m_bRunning.load());
    zad::cAudio = nullptr;
}

// The sound starts with the pictures: the first block of sound is taken within 100 ms of the
// movie clock of the first picture's upload (either side), for a movie whose sound track begins
// with its first picture. The device's stream starts only once that picture is shown: a real
// device queues whatever it is handed, and silence handed out before the picture would be heard
// before the sound.
TEST_F(MoviePlayerTest, TheSoundStartsWithinATenthOfASecondOfTheFirstPicture)
{
    MovieFakeAudio audio;
    audio.m_bInitialized = true;
    zad::cAudio = &audio;
    for (const char* fixture : {"bars.ogv", "sixchannels.ogv"}) {
        SCOPED_TRACE(fixture);
        Install(fixture, "movies/intro.ogv");
        audio.m_nBlocks = 0;
        audio.m_firstSoundAt = -1;
        audio.m_picturesAtStart = -1;
        audio.m_bFinished = false;
        m_rhi.state.m_firstUploadAt = -1;
        Play("movies/intro.ogv");
        const int64 picture = m_rhi.state.m_firstUploadAt.load();
        const int64 sound = audio.m_firstSoundAt.load();
        ASSERT_GE(picture, 0);
        ASSERT_GE(sound, 0);
        EXPECT_LE(std::llabs(sound - picture), 100) << "first picture at " << picture << " ms, sound at " << sound;
        EXPECT_EQ(audio.m_picturesAtStart, 1);
    }
    zad::cAudio = nullptr;
}

TEST_F(MoviePlayerTest, VideoAheadOfTheSoundWaits)
{
    MovieFakeAudio audio;
    audio.m_bInitialized = true;
    audio.m_bPull = false;
    zad::cAudio = &audio;
    Install("bars.ogv", "movies/intro.ogv");
    zadMoviePlayerTheora& movie = Movie_GetTheoraPlayer();
    // The sound stands still until the clock has run 3 s into the movie: no picture after the
    // first is decoded meanwhile. (The bars stay still: the file has four pictures, one each
    // half second, and repeats in between.)
    std::atomic<int> shownWhileWaiting{-1};
    std::thread sound([&] {
        while (!movie.m_bPlaying.load() || movie.m_nPicturesShown.load() == 0) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        const int64 start = m_timer.m_now.load();
        while (m_timer.m_now.load() - start < 3000) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        shownWhileWaiting = movie.m_nPicturesShown.load();
        audio.m_bPull = true;
    });
    Play("movies/intro.ogv");
    sound.join();
    EXPECT_EQ(shownWhileWaiting.load(), 1);
    EXPECT_EQ(movie.m_nPicturesShown.load(), 4);
    zad::cAudio = nullptr;
}

TEST_F(MoviePlayerTest, SkipKeysAndControllerButtonsEndTheMovie)
{
    Install("bars.ogv", "movies/intro.ogv");
    const struct {
        int32 type;
        int32 key;
    } skips[] = {{IE_KEYDOWN, K_ESCAPE}, {IE_KEYDOWN, K_ENTER}, {IE_KEYDOWN, K_SPACE}, {IE_JOYBUTTONDOWN, 0}};
    for (const auto& skip : skips) {
        SCOPED_TRACE(skip.key);
        m_timer.m_now = 0;
        m_rhi.state.m_planes.clear();
        // The press and its release come in one pass: the release does not withdraw the skip.
        zadPlatform::cInput->PushEvent(zadInputEvent{skip.type, skip.key, 0, 0, 0, -1});
        zadPlatform::cInput->PushEvent(
            zadInputEvent{skip.type == IE_KEYDOWN ? int32(IE_KEYUP) : int32(IE_JOYBUTTONUP), skip.key, 0, 0, 0, -1});
        Play("movies/intro.ogv", 20);
        EXPECT_LT(m_timer.m_now.load(), 100);
        EXPECT_FALSE(Movie_GetTheoraPlayer().m_bPlaying.load());
    }
    // Other keys do not.
    m_timer.m_now = 0;
    zadPlatform::cInput->PushEvent(zadInputEvent{IE_KEYDOWN, 'a', 0, 0, 0, -1});
    Play("movies/intro.ogv");
    EXPECT_GE(m_timer.m_now.load(), 1400);
}

TEST_F(MoviePlayerTest, StopFromAnotherThreadEndsThePlayback)
{
    // 4 s of a moving picture.
    Install("sd240.ogv", "movies/intro.ogv");
    zadMoviePlayerTheora& movie = Movie_GetTheoraPlayer();
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        while (!movie.m_bPlaying.load() || movie.m_nPicturesShown.load() < 3) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        zad::cMoviePlayer->Stop();
        stopped = true;
    });
    Play("movies/intro.ogv");
    stopper.join();
    EXPECT_TRUE(stopped.load());
    // The clock only moves while the playing thread waits, so the stop lands well before the
    // last of the 120 pictures.
    EXPECT_LT(movie.m_nPicturesShown.load(), 100);
    // Stop without a playback does nothing.
    zad::cMoviePlayer->Stop();
}

// The window closing while the display loop takes its events shuts the engine down from inside
// the playback: that Stop must not wait for the playback it is part of.
TEST_F(MoviePlayerTest, StopFromWithinThePlaybackDoesNotWaitForItself)
{
    class StoppingInput : public zadPlatformInput {
    public:
        void PollEvents() override
        {
            if (Movie_GetTheoraPlayer().m_nPicturesShown.load() >= 3 && !m_bStopped) {
                m_bStopped = true;
                zad::cMoviePlayer->Stop();
                m_bReturned = true;
            }
        }
        bool m_bStopped = false;
        bool m_bReturned = false;
    } input;
    zadPlatform::cInput = &input;
    Install("sd240.ogv", "movies/intro.ogv");
    Play("movies/intro.ogv", 30);
    EXPECT_TRUE(input.m_bReturned);
    EXPECT_LT(Movie_GetTheoraPlayer().m_nPicturesShown.load(), 100);
    EXPECT_FALSE(Movie_GetTheoraPlayer().m_bPlaying.load());
}

TEST_F(MoviePlayerTest, RefusedFilesEndWithTheirWarnings)
{
    // Identification header fields (offsets in the packet): Theora's frame width in macroblocks
    // (10, 16 bits) and colour space (36); Vorbis's channel count (11) and sample rate (12, 32
    // bits).
    const MovieHeaderPatch kNone{"", 0, {}};
    const MovieHeaderPatch kWide{"\x80theora", 10, {0x03, 0x00}}; // 768 macroblocks: 12288 wide
    const MovieHeaderPatch kColourSpace{"\x80theora", 36, {3}};
    const MovieHeaderPatch kNoChannels{"\x01vorbis", 11, {0}};
    const MovieHeaderPatch kNoRate{"\x01vorbis", 12, {0, 0, 0, 0}};
    // Theora's picture x offset (20): 100 moves the 160-wide picture out of its 160-wide frame.
    const MovieHeaderPatch kPictureOutside{"\x80theora", 20, {100}};
    const struct {
        const char* fixture; // null: no file
        const MovieHeaderPatch& patch;
        const char* warning;
        bool fails;
        int shown = -1; // pictures shown (-1: not checked)
    } cases[] = {
        {nullptr, kNone, "zadTheoraMovieFile::OpenTheoraFile: Could not open file 'movies/intro.ogv'\n", true},
        {"empty.ogv", kNone, "zadTheoraMovieFile::OpenTheoraFile: Bad data size\n", true},
        {"yuv444.ogv", kNone, "Unsupported pixel format", true},
        {"truncated.ogv", kNone, "", false},
        {"garbage.ogv", kNone, "", false},
        {"videoonly.ogv", kWide, "(frame 12288x", true},
        {"videoonly.ogv", kColourSpace, "Unsupported colorspace 3", true},
        // libvorbis refuses such a header itself: the sound stream is left out and the pictures
        // play alone.
        {"bars.ogv", kNoChannels, "", false, 4},
        {"bars.ogv", kNoRate, "", false, 4},
        // libtheora's header reader refuses the rectangle before the player's own check.
        {"videoonly.ogv", kPictureOutside, "", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture != nullptr ? c.fixture : "missing") + " " + c.warning);
        std::filesystem::remove(m_dir / "movies/intro.ogv");
        if (c.fixture != nullptr && c.patch.bytes.empty()) {
            Install(c.fixture, "movies/intro.ogv");
        } else if (c.fixture != nullptr) {
            WriteFile(m_dir / "movies/intro.ogv", MoviePatchedFile(kMovieMediaDir + "/" + c.fixture, c.patch));
        }
        m_app.log.clear();
        m_timer.m_now = 0;
        Play("movies/intro.avi", 20);
        EXPECT_NE(m_app.log.find(c.warning), std::string::npos) << m_app.log;
        const bool failed =
            m_app.log.find("zadMoviePlayerTheora::StartVideoStream: An error occured while playing movies/intro.ogv.\n"
                           "Either file couldn't be found or there was an internal error during video streaming\n") !=
            std::string::npos;
        EXPECT_EQ(failed, c.fails) << m_app.log;
        EXPECT_FALSE(Movie_GetTheoraPlayer().m_bPlaying.load());
        if (c.shown >= 0) {
            EXPECT_EQ(Movie_GetTheoraPlayer().m_nPicturesShown.load(), c.shown);
            EXPECT_FALSE(Movie_GetTheoraPlayer().m_bHasAudio.load());
        }
    }
}

// The picture checks on the stream's header fields, below libtheora's header reader (which
// refuses some of these itself, so no file can carry them to the player).
TEST(MoviePictureFormat, PicturesOutsideTheirFrameOrOfUnknownFormatsAreRefused)
{
    const uint32 kHuge = 0xFFFFFFF0u;
    const struct {
        uint32 frameWidth, frameHeight, picWidth, picHeight, picX, picY;
        int colourSpace;
        th_pixel_fmt format;
        const char* warning; // null: accepted
    } cases[] = {
        {160, 128, 160, 120, 0, 0, TH_CS_UNSPECIFIED, TH_PF_420, nullptr},
        {176, 112, 170, 100, 6, 12, TH_CS_ITU_REC_470BG, TH_PF_420, nullptr},
        {160, 128, 160, 120, 1, 0, TH_CS_UNSPECIFIED, TH_PF_420, "Unsupported picture size 160x120 (frame 160x128)"},
        {160, 128, 160, 120, 0, 9, TH_CS_UNSPECIFIED, TH_PF_420, "Unsupported picture size 160x120 (frame 160x128)"},
        // The sum of offset and size wraps in 32 bits.
        {160, 128, 160, 120, kHuge, 0, TH_CS_UNSPECIFIED, TH_PF_420, "Unsupported picture size"},
        {160, 128, 16, kHuge, 0, 64, TH_CS_UNSPECIFIED, TH_PF_420, "Unsupported picture size"},
        {160, 128, 0, 120, 0, 0, TH_CS_UNSPECIFIED, TH_PF_420, "Unsupported picture size 0x120"},
        {8208, 128, 160, 120, 0, 0, TH_CS_UNSPECIFIED, TH_PF_420, "(frame 8208x128)"},
        {160, 128, 160, 120, 0, 0, 3, TH_PF_420, "Unsupported colorspace 3"},
        {160, 128, 160, 120, 0, 0, TH_CS_UNSPECIFIED, TH_PF_422, "Unsupported pixel format 2"},
    };
    RecordingApp app;
    zadPlatformApp* saved = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    for (const auto& c : cases) {
        th_info info;
        th_info_init(&info);
        info.frame_width = c.frameWidth;
        info.frame_height = c.frameHeight;
        info.pic_width = c.picWidth;
        info.pic_height = c.picHeight;
        info.pic_x = c.picX;
        info.pic_y = c.picY;
        info.colorspace = th_colorspace(c.colourSpace);
        info.pixel_fmt = c.format;
        app.log.clear();
        const bool accepted = zadMoviePlayerTheora::AcceptsPictureFormat(info);
        EXPECT_EQ(accepted, c.warning == nullptr) << app.log;
        if (c.warning != nullptr) {
            EXPECT_NE(app.log.find(c.warning), std::string::npos) << app.log;
        } else {
            EXPECT_EQ(app.log, "");
        }
        th_info_clear(&info);
    }
    zadPlatform::cApp = saved;
}

// Sound that decodes beyond full scale (a sine of amplitude 1.25) is clamped to the 16-bit range:
// flat tops at 32767 and -32768, never a value wrapped round to the other sign.
TEST_F(MoviePlayerTest, SoundBeyondFullScaleIsClamped)
{
    MovieFakeAudio audio;
    audio.m_bInitialized = true;
    zad::cAudio = &audio;
    Install("loud.ogv", "movies/intro.ogv");
    Play("movies/intro.ogv");
    zad::cAudio = nullptr;
    const std::vector<int16>& samples = audio.m_samples;
    ASSERT_GT(samples.size(), 40000u);
    size_t top = 0, bottom = 0;
    int largestStep = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        top += samples[i] == 32767 ? 1 : 0;
        bottom += samples[i] == -32768 ? 1 : 0;
        // Stereo: the step from the same channel's previous sample. A 440 Hz sine of 1.28 moves
        // at most about 2600 a sample at 44100 Hz; a wrapped sample jumps by tens of thousands.
        if (i >= 2) {
            largestStep = std::max(largestStep, std::abs(int(samples[i]) - int(samples[i - 2])));
        }
    }
    // About 40 % of a sine of amplitude 1.28 lies beyond +-1.
    EXPECT_GT(top, samples.size() / 8);
    EXPECT_GT(bottom, samples.size() / 8);
    EXPECT_LT(largestStep, 6000);
}

// A picture larger than the device's largest texture is refused before any texture is made.
TEST_F(MoviePlayerTest, PicturesLargerThanTheDevicesTexturesAreRefused)
{
    Install("videoonly.ogv", "movies/intro.ogv"); // 160 x 120
    const struct {
        int32 largest;
        bool refused;
    } cases[] = {{128, true}, {119, true}, {160, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.largest);
        m_rhi.ctx.m_maxTextureSize = c.largest;
        m_rhi.state.m_planes.clear();
        m_app.log.clear();
        m_timer.m_now = 0;
        Play("movies/intro.ogv", 20);
        const bool warned =
            m_app.log.find("zadMoviePlayerTheora: A 160x120 picture is larger than the device's largest texture (" +
                           std::to_string(c.largest) + ")\n") != std::string::npos;
        EXPECT_EQ(warned, c.refused) << m_app.log;
        EXPECT_EQ(m_app.log.find("An error occured while playing movies/intro.ogv") != std::string::npos, c.refused)
            << m_app.log;
        EXPECT_EQ(m_rhi.state.m_planes.empty(), c.refused);
        EXPECT_FALSE(Movie_GetTheoraPlayer().m_bPlaying.load());
    }
    m_rhi.ctx.m_maxTextureSize = 0;
}

// Without a graphics device no picture can be shown: the playback ends once the file is read
// (it waited for ever for the queued pictures to be taken).
TEST_F(MoviePlayerTest, WithoutADeviceThePlaybackEndsWithTheFile)
{
    Install("videoonly.ogv", "movies/intro.ogv");
    m_pRHI.reset();
    ASSERT_EQ(zadRHI::cState, nullptr);
    Play("movies/intro.ogv", 20);
    EXPECT_EQ(Movie_GetTheoraPlayer().m_nPicturesShown.load(), 0);
    EXPECT_FALSE(Movie_GetTheoraPlayer().m_bPlaying.load());
}
