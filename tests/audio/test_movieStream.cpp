// ctest-process: shared
// ctest-labels: threads
// The movie sound stream on the loopback device: a fake movie player hands out 4096-byte blocks
// of a sine; the stream thread queues them on voice 0 while the test renders the mix.
#include "audio/openAL/audioOAL.h"
#include "support/memoryPak.h"
#include "support/openALLoopback.h"
#include "support/recordingApp.h"
#include "support/waveWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace zadTest;

namespace {

// Blocks of one continuous 441 Hz sine (mono, 16-bit), then the end.
class SineMovie : public zadMoviePlayer {
public:
    explicit SineMovie(int blocks) : m_iBlocks(blocks) {}
    const void* GetAudioBuffer(bool& finished) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_iServed >= m_iBlocks) {
            finished = true;
            ++m_iAfterEnd;
            return nullptr;
        }
        finished = false;
        m_block =
            SineSamples(441.0, 0.5, kLoopbackRate, 2048 * uint32_t(m_iServed + 1)).substr(4096 * size_t(m_iServed));
        ++m_iServed;
        return m_block.data();
    }
    bool Ended()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_iAfterEnd > 0;
    }
    int Served()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_iServed;
    }

private:
    std::mutex m_mutex;
    std::string m_block;
    int m_iBlocks;
    int m_iServed = 0;
    int m_iAfterEnd = 0;
};

// Buffers queued on the stream's voice and not yet played.
ALint Unplayed(zadAudioOAL& device)
{
    ALint queued = 0;
    ALint processed = 0;
    alGetSourcei(device.GetSource(0).m_dwSource, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(device.GetSource(0).m_dwSource, AL_BUFFERS_PROCESSED, &processed);
    return queued - processed;
}

// Installs the services the test swaps, and puts the previous ones back on every way out.
struct ScopedStreamServices {
    ScopedStreamServices(zadPlatformApp* app, zadMoviePlayer* movie)
        : savedApp(zadPlatform::cApp), savedMovie(zad::cMoviePlayer)
    {
        zadPlatform::cApp = app;
        zad::cMoviePlayer = movie;
    }
    ~ScopedStreamServices()
    {
        zad::GetOpenALDevice()->StopMusic();
        zad::GetOpenALDevice()->Shutdown();
        zadPlatform::cApp = savedApp;
        zad::cMoviePlayer = savedMovie;
    }
    zadPlatformApp* savedApp;
    zadMoviePlayer* savedMovie;
};

} // namespace

TEST(MovieStream, PlaysTheFeedWithoutGapsStopsAtItsEndAndKeepsVoiceZero)
{
    ScopedLoopbackOpener opener;
    RecordingApp app;
    ScopedMemoryPak pak;
    pak->Add("sounds/a.wav", SineWave(3000.0, 0.2, 0.05));
    constexpr int kBlocks = 40;
    SineMovie movie(kBlocks);
    ScopedStreamServices services(&app, &movie);
    zadAudioOAL& device = *static_cast<zadAudioOAL*>(zad::GetOpenALDevice());
    device.Init();
    ASSERT_TRUE(device.m_bInitialized);

    // Nothing to stop yet.
    device.StopMusic();
    device.PlayMusic(kLoopbackRate, 1);
    Capture capture;
    const zadVec3 origin(0.0f, 0.0f, 0.0f);
    int other = -1;
    for (int step = 0; step < 400; ++step) {
        // A real device plays in real time; here the test waits, before each piece it renders,
        // until the thread has two unplayed blocks queued (or the feed has ended).
        for (int wait = 0; wait < 500 && !movie.Ended() && Unplayed(device) < 2; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Render(device.GetDevice(), 512, capture);
        device.Update();
        if (step == 20) {
            // Voice 0 is the stream's: other sounds go elsewhere, and stopping it by index does
            // nothing.
            other = device.PlaySound(zadStr("sounds/a.wav"), origin, 1.0f, 0.0f, 1536.0f, 0.0f, AUDIO_RELATIVE);
            device.StopSound(0);
        }
    }
    EXPECT_GT(other, 0);
    EXPECT_TRUE(device.GetSource(0).InUse());

    // The stream's first sample: where the 441 Hz tone begins.
    size_t first = 0;
    while (first + 256 < capture.left.size() && capture.Tone(441.0, first, 256) < 0.05) {
        first += 64;
    }
    while (first > 0 && std::fabs(capture.left[first - 1]) >= 1e-3f) {
        --first;
    }
    const size_t length = size_t(kBlocks) * 2048;
    // Every window of the feed carries the sine at one level: no gap, no repeat.
    // (OpenAL Soft brings a starting source up over its first samples.)
    const double level = capture.Tone(441.0, first + 1024, 4096);
    EXPECT_GT(level, 0.1);
    for (size_t at = first + 1024; at + 2048 <= first + length; at += 1024) {
        ASSERT_NEAR(capture.Tone(441.0, at, 1000), level, level * 0.1) << (at - first);
    }
    // After the end the stream stays silent.
    EXPECT_LT(capture.Rms(first + length + 2048), 1e-3);
    ASSERT_GT(capture.left.size(), first + length + 4096);

    device.StopMusic();
    EXPECT_FALSE(device.GetSource(0).InUse());
}
