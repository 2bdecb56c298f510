// The music player on SDL2_mixer (SDL's dummy audio driver) and its buffered file stream,
// against plain stdio over the same fixture files.
#include "audio/sdl/musicSDL.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "framework/kstring.h"
#include "support/fileHelpers.h"
#include "support/recordingApp.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
using namespace filetest;

// Checks the SDL music player and the buffered stream beneath it. The stream test runs the same
// reads and seeks on the buffered stream and on a stdio FILE, and demands equal counts, bytes and
// positions. The player tests share a fixture that installs the app, the player and the media
// directory but leaves Init to each test, so that calls made before Init can be tested too. Play's
// result tells the outcomes apart: 1 for a started track, 0 for one that could not be loaded, -1
// when the player is not initialised or the mixer refuses to start.
const std::string kMusicMediaDir = ZAD_MEDIA_DIR;

// A plain function, because the base path is supplied through a callback; TearDown clears it with
// null.
const char* MusicTestBasePath()
{
    return ZAD_MEDIA_DIR;
}

// One step of a stream case: a read of `size` x `count`, or a seek.
struct MusicStreamStep {
    enum Kind { kRead, kSeek } kind;
    int64 a; // read: object size; seek: offset
    int64 b; // read: object count; seek: whence (RW_SEEK_*)
};

struct MusicStreamCase {
    const char* name;
    // A key, not a path: "big" selects the 3 MiB media file, anything else the ten-byte temporary
    // file.
    const char* file;
    std::vector<MusicStreamStep> steps;
};

// Any value other than RW_SEEK_SET and RW_SEEK_CUR is taken as a seek from the end.
int MusicStdioWhence(int64 whence)
{
    return whence == RW_SEEK_SET ? SEEK_SET : whence == RW_SEEK_CUR ? SEEK_CUR : SEEK_END;
}

// A stdio stream over a real file whose close fails.
FILE* MusicFailingCloseFile(const std::string& path)
{
    FILE* inner = fopen(path.c_str(), "rb");
    if (inner == nullptr) {
        return nullptr;
    }
    // Only read and close are filled in, so the resulting stream can be neither written nor
    // repositioned.
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
        // An element size of 1 makes fread return a byte count, which is what the callback must
        // report, with 0 at the end of the file.
        return ssize_t(fread(buffer, 1, size, static_cast<FILE*>(cookie)));
    };
    // The inner file really is closed, so nothing leaks; only the reported result is a failure,
    // which fclose on the outer stream passes on.
    io.close = [](void* cookie) -> int {
        fclose(static_cast<FILE*>(cookie));
        return -1;
    };
    return fopencookie(inner, "rb", io);
}

class MusicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be set before a test calls Init, since SDL reads it when it opens its audio.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        m_pSavedApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        m_pSavedMusic = zad::cMusic;
        zad::cMusic = &m_music;
        SetBasePathProvider(MusicTestBasePath);
        // Some tests set this cvar, so its text is kept and written back in TearDown.
        m_savedVolume = snd_musicvolume.GetString();
    }
    void TearDown() override
    {
        // Runs first, while the app and base path are still installed, and also after tests that
        // never called Init or have already called Shutdown.
        m_music.Shutdown();
        snd_musicvolume.Set(m_savedVolume.c_str());
        SetBasePathProvider(nullptr);
        zad::cMusic = m_pSavedMusic;
        zadPlatform::cApp = m_pSavedApp;
    }

    RecordingApp m_app;
    zadMusicSDL m_music;
    zadPlatformApp* m_pSavedApp = nullptr;
    zadMusic* m_pSavedMusic = nullptr;
    std::string m_savedVolume;
};

} // namespace

TEST(MusicStream, ReadsLikeStdio)
{
    const int64 kMiB = 1024 * 1024;
    TempDir dir;
    const std::string shortFile = dir / "short.bin";
    WriteFile(shortFile, "0123456789");
    const std::string big = kMusicMediaDir + "/stream3mib.bin";
    // The first case starts 100 bytes short of 1 MiB and reads across it to 1048776. Of the 600
    // objects of 4096 bytes then asked for, 2096952 bytes remain: 511 whole objects and 3896 bytes
    // over. The read returns 511 yet uses up the remainder, so the last read must return 0.
    const std::vector<MusicStreamCase> cases = {
        {"across the buffer's edge",
         "big",
         {{MusicStreamStep::kRead, 1, kMiB - 100},
          {MusicStreamStep::kRead, 1, 300},
          {MusicStreamStep::kRead, 4096, 600},
          {MusicStreamStep::kRead, 1, 3 * kMiB}}},
        {"backward seek with half the buffer consumed",
         "big",
         {{MusicStreamStep::kRead, 1, kMiB / 2},
          {MusicStreamStep::kSeek, -1000, RW_SEEK_CUR},
          {MusicStreamStep::kRead, 1, 5000},
          {MusicStreamStep::kSeek, 10, RW_SEEK_CUR},
          {MusicStreamStep::kRead, 7, 3}}},
        {"forward seek within and beyond the buffer",
         "big",
         {{MusicStreamStep::kRead, 1, 10},
          {MusicStreamStep::kSeek, 2 * kMiB, RW_SEEK_CUR},
          {MusicStreamStep::kRead, 1, kMiB}}},
        {"from the end",
         "big",
         {{MusicStreamStep::kSeek, -100, RW_SEEK_END},
          {MusicStreamStep::kRead, 1, 200},
          {MusicStreamStep::kRead, 1, 5}}},
        {"absolute seeks",
         "big",
         {{MusicStreamStep::kSeek, kMiB + 3, RW_SEEK_SET},
          {MusicStreamStep::kRead, 1, 77},
          {MusicStreamStep::kSeek, 5, RW_SEEK_SET},
          {MusicStreamStep::kRead, 1, 77}}},
        {"a short file",
         "short",
         {{MusicStreamStep::kRead, 4, 2}, {MusicStreamStep::kRead, 1, 100}, {MusicStreamStep::kRead, 1, 1}}},
    };
    for (const MusicStreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string(c.file) == "big" ? big : shortFile;
        SDL_RWops* stream = RW_OpenBufferedFile(path.c_str());
        // Both streams are opened afresh for each case, so every step list starts at position 0.
        ASSERT_NE(stream, nullptr) << SDL_GetError();
        FILE* plain = fopen(path.c_str(), "rb");
        ASSERT_NE(plain, nullptr);
        for (const MusicStreamStep& step : c.steps) {
            if (step.kind == MusicStreamStep::kRead) {
                std::vector<uint8> ours(size_t(step.a * step.b), 0xAA);
                std::vector<uint8> theirs(size_t(step.a * step.b), 0xAA);
                const size_t n = SDL_RWread(stream, ours.data(), size_t(step.a), size_t(step.b));
                const size_t m = fread(theirs.data(), size_t(step.a), size_t(step.b), plain);
                ASSERT_EQ(n, m);
                // Only whole objects are compared; the bytes of a partial last object are not
                // covered by the returned count.
                ASSERT_TRUE(std::equal(ours.begin(), ours.begin() + long(n * step.a), theirs.begin()));
            } else {
                // SDL returns the new position from a seek, whereas fseek returns only 0 for
                // success, so the stdio side is asked with ftell.
                const Sint64 ours = SDL_RWseek(stream, step.a, int(step.b));
                ASSERT_EQ(fseek(plain, long(step.a), MusicStdioWhence(step.b)), 0);
                ASSERT_EQ(ours, Sint64(ftell(plain)));
            }
        }
        // The size leaves the position where it was.
        const Sint64 before = SDL_RWtell(stream);
        EXPECT_EQ(SDL_RWsize(stream), std::string(c.file) == "big" ? 3 * kMiB : 10);
        EXPECT_EQ(SDL_RWtell(stream), before);
        // Writing writes nothing.
        EXPECT_EQ(SDL_RWwrite(stream, "xyz", 1, 3), 0u);
        EXPECT_EQ(SDL_RWclose(stream), 0);
        fclose(plain);
    }
    // The attempted write must not have reached the file on disk either.
    EXPECT_EQ(ReadFile(shortFile), "0123456789");
}

TEST(MusicStream, OpenFailuresAndAFailingCloseAreReported)
{
    // Null and empty paths are refused with the wording SDL uses for its own file opener; a path
    // that cannot be opened is named in the message instead.
    EXPECT_EQ(RW_OpenBufferedFile(nullptr), nullptr);
    EXPECT_STREQ(SDL_GetError(), "SDL_RWFromFile(): No file or no mode specified");
    EXPECT_EQ(RW_OpenBufferedFile(""), nullptr);
    EXPECT_STREQ(SDL_GetError(), "SDL_RWFromFile(): No file or no mode specified");
    const std::string missing = kMusicMediaDir + "/no such file.ogg";
    EXPECT_EQ(RW_OpenBufferedFile(missing.c_str()), nullptr);
    EXPECT_EQ(std::string(SDL_GetError()), "Couldn't open " + missing);

    FILE* file = MusicFailingCloseFile(kMusicMediaDir + "/stream3mib.bin");
    ASSERT_NE(file, nullptr);
    // The stream takes over the FILE here, so SDL_RWclose also closes it and hands back the
    // failure.
    SDL_RWops* stream = RW_FromBufferedFile(file, true);
    ASSERT_NE(stream, nullptr);
    uint8 bytes[3] = {};
    EXPECT_EQ(SDL_RWread(stream, bytes, 1, 3), 3u);
    // This value comes from the content of the media file, so replacing that file breaks the
    // check.
    EXPECT_EQ(bytes[2], 14);
    EXPECT_EQ(SDL_RWclose(stream), -1);
}

TEST_F(MusicTest, EveryOperationBeforeInitIsInert)
{
    // Before Init the player refuses the image without taking ownership, so the test deletes it
    // itself at the end. After Init the player owns it even when loading fails.
    uint8* image = new uint8[4]();
    EXPECT_EQ(m_music.Play("loop.ogg", true), -1);
    EXPECT_EQ(m_music.PlayFromMemory(image, 4, true), -1);
    EXPECT_EQ(m_music.PlayFromMemory(nullptr, 4, true), -1);
    m_music.FadeOut(100);
    m_music.Pause();
    m_music.Resume();
    m_music.Stop();
    EXPECT_FALSE(m_music.IsFading());
    EXPECT_FALSE(m_music.IsPlaying());
    EXPECT_FALSE(m_music.IsPaused());
    EXPECT_EQ(m_music.m_pMusic, nullptr);
    EXPECT_EQ(m_music.m_pStream, nullptr);
    m_music.Shutdown();
    // Inert includes silent: none of these calls may log anything.
    EXPECT_EQ(m_app.log, "");
    delete[] image;
}

TEST_F(MusicTest, PlaysPausesResumesFadesAndStops)
{
    m_music.Init();
    ASSERT_TRUE(m_music.m_bInitialized) << m_app.log;
    EXPECT_TRUE(m_app.Contains("Mix_QuerySpec: opened=1 times  frequency=44100Hz  format=S16LSB  channels=2\n"))
        << m_app.log;

    snd_musicvolume.Set("1.0");
    EXPECT_EQ(m_music.Play("loop.ogg", true), 1);
    EXPECT_TRUE(m_music.m_bMusicPlaying);
    EXPECT_TRUE(m_music.IsPlaying());
    // Passing -1 asks for the volume without changing it; 128 is the mixer's maximum.
    EXPECT_EQ(Mix_VolumeMusic(-1), 128);

    m_music.Pause();
    EXPECT_TRUE(m_music.IsPaused());
    m_music.Resume();
    EXPECT_FALSE(m_music.IsPaused());

    // Playing again replaces the track (the old one is freed: LeakSanitizer would tell).
    _Mix_Music* first = m_music.m_pMusic;
    // Called without a Stop in between, so Play itself has to release the previous track.
    EXPECT_EQ(m_music.Play("loop.ogg", false), 1);
    EXPECT_NE(m_music.m_pMusic, nullptr);
    (void)first;

    // Two seconds is long enough for the fade to be still under way at the next check, so Stop has
    // to cut it short and release the track.
    m_music.FadeOut(2000);
    EXPECT_TRUE(m_music.IsFading());
    m_music.Stop();
    EXPECT_FALSE(m_music.IsPlaying());
    EXPECT_EQ(m_music.m_pMusic, nullptr);
    EXPECT_EQ(m_music.m_pStream, nullptr);
    EXPECT_FALSE(m_music.m_bMusicPlaying);
}

TEST_F(MusicTest, VolumeIsPassedAsAFractionOf128)
{
    m_music.Init();
    ASSERT_TRUE(m_music.m_bInitialized);
    const struct {
        float volume;
        // 0.3 * 128 is 38.4, which reaches the mixer as 38. GetVolume still returns the exact 0.3
        // it was given, not 38 / 128.
        int mixer;
    } cases[] = {{1.0f, 128}, {0.5f, 64}, {0.0f, 0}, {0.3f, 38}};
    for (const auto& c : cases) {
        m_music.SetVolume(c.volume);
        EXPECT_EQ(Mix_VolumeMusic(-1), c.mixer) << c.volume;
        EXPECT_EQ(m_music.GetVolume(), c.volume);
    }
    snd_musicvolume.Set("0.5");
    // The loop left the mixer at 38, so reading 64 afterwards shows that the cvar's volume is in
    // force once Play returns.
    EXPECT_EQ(m_music.Play("loop.ogg", true), 1);
    EXPECT_EQ(Mix_VolumeMusic(-1), 64);
}

TEST_F(MusicTest, UnreadableTracksWarnAndLeaveNothingPlaying)
{
    m_music.Init();
    ASSERT_TRUE(m_music.m_bInitialized);
    // A track is playing first, so the checks below also show that a failed Play ends the one
    // before it.
    ASSERT_EQ(m_music.Play("loop.ogg", true), 1);

    EXPECT_EQ(m_music.Play("music/OGG/missing.ogg", true), 0);
    EXPECT_TRUE(m_app.Contains("zadMusicSDL::Play: Couldn't open " + kMusicMediaDir + "/music/OGG/missing.ogg\n"))
        << m_app.log;
    EXPECT_FALSE(m_music.IsPlaying());
    EXPECT_EQ(m_music.m_pStream, nullptr);

    m_app.log.clear();
    // This file opens but is not music, so the failure comes after the stream exists and the
    // stream has to be released as well.
    EXPECT_EQ(m_music.Play("stream3mib.bin", true), 0);
    EXPECT_TRUE(m_app.Contains("zadMusicSDL::Play: ")) << m_app.log;
    EXPECT_FALSE(m_music.IsPlaying());
    EXPECT_EQ(m_music.m_pMusic, nullptr);
    EXPECT_EQ(m_music.m_pStream, nullptr);

    // The same from memory: the image is owned (and freed) by the player either way.
    const std::string bytes = ReadFile(kMusicMediaDir + "/stream3mib.bin").substr(0, 1000);
    uint8* junk = new uint8[bytes.size()];
    memcpy(junk, bytes.data(), bytes.size());
    m_app.log.clear();
    EXPECT_EQ(m_music.PlayFromMemory(junk, int32(bytes.size()), true), 0);
    EXPECT_TRUE(m_app.Contains("zadMusicSDL::Play: ")) << m_app.log;
    EXPECT_EQ(m_music.m_pMemory, nullptr);

    const std::string ogg = ReadFile(kMusicMediaDir + "/loop.ogg");
    uint8* image = new uint8[ogg.size()];
    memcpy(image, ogg.data(), ogg.size());
    // The image must outlive the playing track, so it now belongs to the player and is not deleted
    // here.
    EXPECT_EQ(m_music.PlayFromMemory(image, int32(ogg.size()), true), 1);
    EXPECT_TRUE(m_music.IsPlaying());
}

TEST_F(MusicTest, AFailingStartFreesTheTrack)
{
    m_music.Init();
    ASSERT_TRUE(m_music.m_bInitialized);
    // The mixer closed behind the player's back refuses to start the track it loaded.
    Mix_CloseAudio();
    // The track loads but cannot start, hence -1 rather than the 0 of a failed load.
    EXPECT_EQ(m_music.Play("loop.ogg", true), -1);
    EXPECT_EQ(m_music.m_pMusic, nullptr);
    EXPECT_EQ(m_music.m_pStream, nullptr);
    EXPECT_FALSE(m_music.m_bMusicPlaying);
    // Opens the mixer again so that TearDown's Shutdown finds it open, with the rate, format and
    // channels that Init reports.
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 4096), 0);
}

TEST_F(MusicTest, TestMusicCommand)
{
    m_music.Init();
    ASSERT_TRUE(m_music.m_bInitialized);
    Cmd_Execute("testmusic");
    // The usage line is 17 characters long, newline included. Only the tail is compared because
    // Init has already written to the log, which also keeps the subtraction from wrapping.
    EXPECT_EQ(m_app.log.substr(m_app.log.size() - 17), "testmusic <file>\n");
    EXPECT_FALSE(m_music.IsPlaying());
    Cmd_Execute("testmusic a b");
    EXPECT_FALSE(m_music.IsPlaying());
    Cmd_Execute("testmusic missing.ogg");
    EXPECT_TRUE(m_app.Contains("Couldn't open")) << m_app.log;
    EXPECT_FALSE(m_music.IsPlaying());
    Cmd_Execute("testmusic loop.ogg");
    EXPECT_TRUE(m_music.IsPlaying());
    // A null argument asks for the type of the music now playing.
    EXPECT_EQ(Mix_GetMusicType(nullptr), MUS_OGG);
}
