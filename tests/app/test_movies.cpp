// ctest-process: shared 1
// ctest-processors: 2
// The start-up movies and a movie's sound: their bars, tones and the key that skips them, on both
// back ends.
// The game runs as a player runs it, under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathPictureHelpers.h"
#include "support/corvathRun.h"
#include "support/corvathSoundHelpers.h"
#include "support/decodedImage.h"

#include <gtest/gtest.h>

// The X server the games of these tests show their windows on.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

// The first quarter second that shows tone t, or -1.
int FirstQuarterOf(const std::vector<int>& track, int t)
{
    const auto at = std::find(track.begin(), track.end(), t);
    return at == track.end() ? -1 : int(at - track.begin());
}

// ----------------------------------------------------------------------------------------------
// The start-up movies

// The mean colour of a box of a decoded picture.
std::array<double, 3> MeanColour(const zadTest::DecodedImage& picture, int x0, int y0, int x1, int y1)
{
    const size_t channels = picture.mode == "RGBA" ? 4 : 3;
    std::array<double, 3> sum = {0, 0, 0};
    int n = 0;
    for (int y = y0; y < y1 && y < picture.height; ++y) {
        for (int x = x0; x < x1 && x < picture.width; ++x) {
            const uint8_t* c = &picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * channels];
            for (int k = 0; k < 3; ++k) {
                sum[size_t(k)] += c[k];
            }
            ++n;
        }
    }
    for (double& v : sum) {
        v /= std::max(n, 1);
    }
    return sum;
}

// The start-up movies (g_showintromovie 1) in a 640 x 480 window with OpenAL Soft writing the
// mix to a WAV file: the logo movie (colour bars under a 330 Hz tone, 5 s), then the intro
// (440 Hz, 7 s), before the title screen.
class CorvathMovies : public CorvathTest {
protected:
    struct MovieRun {
        zadTest::DecodedImage picture; // the first movie, once its bars show
        std::vector<int> tones;        // per quarter second: 0 the logo's tone, 1 the intro's, -1 neither
        int escapeQuarters = -1;       // the logo's tone in the mix once Escape had been sent
        GameRun run;
    };

    // Plays the movies; with escape, Escape is pressed once the mix holds a second of the first
    // movie's tone. args: more of the game's arguments.
    MovieRun Play(bool escape, const std::vector<std::string>& args = {})
    {
        MovieRun out;
        const fs::path wave = CaptureMixToWave(m_root, m_extraEnv);
        m_extraEnv["LP_NUM_THREADS"] = "2";
        std::vector<std::string> all = {"-width", "640", "-height", "480", "+g_showintromovie", "1"};
        all.insert(all.end(), args.begin(), args.end());
        const pid_t pid = Start(all);
        EXPECT_GT(pid, 0);
        if (pid <= 0) {
            return out;
        }
        EXPECT_TRUE(WaitForStartUp());
        std::string ids;
        const auto deadline = std::chrono::steady_clock::now() + Scaled(45s);
        while ((!XdoTool({"search", "--onlyvisible", "--name", "^Corvath TQ - "}, &ids, m_root) || ids.empty()) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
        }
        const std::string window = ids.substr(0, ids.find('\n'));
        const fs::path scratch = m_root / "decode";
        fs::create_directories(scratch);
        // The game's first tic follows the movies (they play before its main loop runs a tic).
        const auto moviesOver = [this] { return ReadFile(m_work / "stdout.txt").find(kTicLine) != std::string::npos; };
        if (escape && !window.empty()) {
            // A second into the first movie by its own sound, which the mix is written as it
            // plays (its 5 s would take 20 quarter seconds of its tone).
            EXPECT_TRUE(WaitUntil(
                [&] {
                    int rate = 0;
                    const std::vector<float> mixed = WaveSamples(wave, rate);
                    return rate > 0 && QuartersOf(ToneTrack(mixed, rate, {330.0, 440.0}), 0) >= 4;
                },
                "a second of the first movie's tone"));
            EXPECT_TRUE(ClickWindow(window));
            EXPECT_TRUE(XdoTool({"key", "--window", window, "Escape"}));
            // The movie's own time when the key had gone out, however late that was: the game
            // takes it on its next frame.
            int rate = 0;
            const std::vector<float> mixed = WaveSamples(wave, rate);
            out.escapeQuarters = rate > 0 ? QuartersOf(ToneTrack(mixed, rate, {330.0, 440.0}), 0) : -1;
        }
        // The bars show once the first pictures are decoded: pictures until they do, while the
        // movies play.
        for (int attempt = 0; !window.empty() && !escape && !moviesOver(); ++attempt) {
            out.picture = CaptureWindow(window, scratch, "movie" + std::to_string(attempt));
            if (out.picture.width == 640 && MeanColour(out.picture, 250, 160, 260, 176)[2] > 150) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(WaitUntil(moviesOver, "the end of the movies"));
        EXPECT_TRUE(TypeIntoConsole({"quit"}));
        out.run = Collect(pid);
        int rate = 0;
        const std::vector<float> samples = WaveSamples(wave, rate);
        EXPECT_GT(rate, 0) << "no WAV capture";
        out.tones = ToneTrack(samples, rate, {330.0, 440.0});
        return out;
    }
};

// The first movie's picture in the 640 x 480 window: the movies' 16:9 shape (black bands above
// and below) and the bars of the source in their colours (BT.601 back from the movie's YCbCr).
void ExpectMovieBars(const zadTest::DecodedImage& picture)
{
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 480);
    // 640 x 360 in 640 x 480: 60 rows of black above and below.
    for (int y : {10, 40, 440, 470}) {
        const auto c = MeanColour(picture, 0, y, 640, y + 4);
        EXPECT_LT(c[0] + c[1] + c[2], 30.0) << "row " << y;
    }
    // The seven 75 % bars of the top band (x 80-560, each 480/7 wide), sampled below the square.
    const int kBars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                             {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
    for (int i = 0; i < 7; ++i) {
        const int x = int(80.0 + 480.0 / 7.0 * (i + 0.5));
        const auto c = MeanColour(picture, x - 5, 160, x + 5, 176);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(c[size_t(k)], kBars[i][k], 40.0) << "bar " << i << " channel " << k;
        }
    }
}

// Both movies play in full, in order, each with its own tone, and show their bars.
TEST_F(CorvathMovies, BothStartUpMoviesPlayWithTheirBarsAndTones)
{
    const MovieRun movies = Play(false);
    ASSERT_TRUE(movies.run.exit.exited) << "the run hung:\n" << movies.run.log;
    EXPECT_EQ(movies.run.exit.code, 0) << movies.run.log << movies.run.errors;
    ExpectMovieBars(movies.picture);
    // Tones: the logo's for most of its 5 s, then the intro's for most of its 7 s.
    const std::vector<int>& tones = movies.tones;
    EXPECT_GE(QuartersOf(tones, 0), 16);
    EXPECT_GE(QuartersOf(tones, 1), 24);
    EXPECT_GE(FirstQuarterOf(tones, 0), 0);
    EXPECT_LT(FirstQuarterOf(tones, 0), FirstQuarterOf(tones, 1));
}

// On Vulkan (lavapipe) the movie shader ("progs/yuvMovieDisplay" of the Vulkan archive) shows the
// same bars as on OpenGL.
TEST_F(CorvathMovies, OnVulkanTheMovieShowsTheSameBars)
{
    m_extraEnv["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    const MovieRun movies = Play(false, {"-setvar", "r_rhirenderfamily", "vulkan"});
    ASSERT_TRUE(movies.run.exit.exited) << "the run hung:\n" << movies.run.log;
    EXPECT_EQ(movies.run.exit.code, 0) << movies.run.log << movies.run.errors;
    EXPECT_TRUE(InOrder(movies.run.lines, {"Vulkan Initialized", "Running game session"})) << movies.run.log;
    EXPECT_EQ(CountLines(movies.run.lines, "zadRHI::Initialize: Falling back to opengl..."), 0u) << movies.run.log;
    ExpectMovieBars(movies.picture);
}

// Escape ends the first movie at once (its tone stops within a second of the movie's own time
// after the key went out, however late that was) and the second still plays in full.
TEST_F(CorvathMovies, EscapeEndsTheFirstMovieAndTheSecondStillPlays)
{
    const MovieRun movies = Play(true);
    ASSERT_TRUE(movies.run.exit.exited) << "the run hung:\n" << movies.run.log;
    EXPECT_EQ(movies.run.exit.code, 0) << movies.run.log << movies.run.errors;
    std::printf("the logo's tone: %d quarters when Escape went out, %d in all\n", movies.escapeQuarters,
                QuartersOf(movies.tones, 0));
    ASSERT_GE(movies.escapeQuarters, 4) << "Escape went out before a second of the logo's tone";
    EXPECT_LE(QuartersOf(movies.tones, 0), movies.escapeQuarters + 4) << "the logo movie went on after Escape";
    EXPECT_GE(FirstQuarterOf(movies.tones, 0), 0) << "the logo movie's tone never sounded";
    EXPECT_GE(QuartersOf(movies.tones, 1), 24) << "the intro did not play in full";
}

// ----------------------------------------------------------------------------------------------
// Each start-up movie's own picture

// Both start-up movies show their bars in the middle of their play, each its own: the logo's title
// box ("OXBEAM STUDIOS", black with white letters) covers the left part of the white patch under
// the bars, and the intro's shorter title ("CORVATH TQ") leaves it white (window x 185-212,
// y 362-378: the 640 x 360 movie 60 rows down). Each picture is taken once the mix holds a second
// of its movie's tone (captures take a while: that is about its middle), and shows that movie when
// the mix says the movie still played after it was taken (a machine too slow for that takes a
// picture that is not looked at).
TEST_F(CorvathMovies, EachStartUpMovieShowsItsBarsInItsMiddle)
{
    // The movies' own time is their sound's: OpenAL Soft writes the mix to a WAV file as it plays.
    const fs::path wave = CaptureMixToWave(m_root, m_extraEnv);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-width", "640", "-height", "480", "+g_showintromovie", "1"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForStartUp());
    std::string ids;
    auto deadline = std::chrono::steady_clock::now() + Scaled(45s);
    while ((!XdoTool({"search", "--onlyvisible", "--name", "^Corvath TQ - "}, &ids, m_root) || ids.empty()) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    const std::string window = ids.substr(0, ids.find('\n'));
    ASSERT_FALSE(window.empty()) << "no game window";
    const fs::path scratch = m_root / "decodeMovies";
    fs::create_directories(scratch);
    // 0: the logo shows, 1: the intro shows, -1: neither (no bars yet, or the title screen).
    auto movieOf = [](const zadTest::DecodedImage& picture) {
        if (picture.width != 640 || picture.height != 480 || MeanColour(picture, 250, 160, 260, 176)[2] <= 150) {
            return -1;
        }
        const auto patch = MeanColour(picture, 185, 362, 212, 378);
        return patch[0] > 235.0 && patch[1] > 235.0 && patch[2] > 235.0 ? 1 : 0;
    };
    // The mix so far: its length in samples and the quarter seconds of each movie's tone.
    struct Mixed {
        size_t samples = 0;
        int rate = 0;
        int quarters[2] = {0, 0};
    };
    const auto mixed = [&] {
        Mixed out;
        const std::vector<float> samples = WaveSamples(wave, out.rate);
        out.samples = samples.size();
        if (out.rate > 0) {
            const std::vector<int> track = ToneTrack(samples, out.rate, {330.0, 440.0});
            out.quarters[0] = QuartersOf(track, 0);
            out.quarters[1] = QuartersOf(track, 1);
        }
        return out;
    };
    // Whether the movie had ended: the intro's tone follows the logo, the game's first tic the
    // intro.
    const auto ended = [&](int movie, const Mixed& mix) {
        return movie == 0 ? mix.quarters[1] > 0 : ReadFile(m_work / "stdout.txt").find(kTicLine) != std::string::npos;
    };
    zadTest::DecodedImage middles[2];
    bool looked[2] = {false, false};
    int shot = 0;
    for (int movie = 0; movie < 2; ++movie) {
        // The movie's first picture, then one a second into it by its own sound.
        deadline = std::chrono::steady_clock::now() + Scaled(30s);
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            seen = movieOf(CaptureWindow(window, scratch, "movie" + std::to_string(shot++))) == movie;
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(seen) << (movie == 0 ? "the logo" : "the intro") << " never showed";
        EXPECT_TRUE(WaitUntil([&] { return mixed().quarters[movie] >= 4 || ended(movie, mixed()); },
                              "a second of the movie's tone"));
        middles[movie] = CaptureWindow(window, scratch, movie == 0 ? "logoMiddle" : "introMiddle");
        // The picture is looked at when the movie still played after it was taken: the mix, once
        // it has grown by three quarters of a second more (it is written a little behind the
        // sound's time), still shows no end.
        const Mixed taken = mixed();
        EXPECT_TRUE(WaitUntil([&] { return mixed().samples >= taken.samples + size_t(taken.rate) * 3 / 4; },
                              "more of the mix"));
        looked[movie] = !ended(movie, mixed());
        if (looked[movie]) {
            EXPECT_EQ(movieOf(middles[movie]), movie) << "a second into movie " << movie;
        } else {
            std::printf("movie %d had ended when its middle picture was taken: it is not looked at\n", movie);
        }
    }
    // The game's first tic follows the movies.
    EXPECT_TRUE(WaitForLog(kTicLine));
    EXPECT_TRUE(TypeIntoConsole({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    for (int movie = 0; movie < 2; ++movie) {
        if (looked[movie]) {
            ExpectMovieBars(middles[movie]);
        }
    }
}

// ----------------------------------------------------------------------------------------------
// A movie's sound against its first picture, on the real sound device

// The 160 x 120 bars movie with its 440 Hz tone (the media fixture) as the first start-up movie,
// OpenAL Soft writing its mix to a WAV file. The game's developer line for the first picture
// gives how much the device had mixed when that picture was presented: its place in the WAV
// (the file writer writes each period as it mixes it, from the file's first sample on). The
// tone's start is found in the WAV; it must be within 100 ms of the picture's place. The
// measurement's own error: the device's clock moves a period (256 samples) at a time, and when
// the writer's thread is held up it mixes the late periods at once, which puts the tone earlier
// in the file than it sounded; that side alone gets the allowance of a busy machine.
TEST_F(CorvathTest, AMoviesToneStartsWithinATenthOfASecondOfItsFirstPicture)
{
    const fs::path base = PrivateBaseDirectory();
    fs::create_directories(base / "movies");
    fs::copy_file(fs::path(ZAD_MEDIA_DIR) / "bars.ogv", base / "movies" / "Oxbeam.ogv");
    const fs::path wave = m_root / "mix.wav";
    WriteFile(m_root / "alsoft.conf",
              "[general]\ndrivers=wave\nfrequency=44100\nperiod_size=256\n[wave]\nfile=" + wave.string() + "\n");
    m_extraEnv["ALSOFT_CONF"] = (m_root / "alsoft.conf").string();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "-setvar", "developer", "1", "-width", "640", "-height", "480",
                             "+g_showintromovie", "1"});
    ASSERT_GT(pid, 0);
    const std::string line = "zadMoviePlayerTheora: the first picture is on screen at ";
    EXPECT_TRUE(WaitForLog(line));
    // The second start-up movie is missing here: its warning follows the first movie's end.
    EXPECT_TRUE(WaitForLog("An error occured while playing movies/intro.ogv"));
    EXPECT_TRUE(TypeIntoConsole({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    // "... at <n> ms, <m> ms into the sound device's mix"
    const size_t at = run.log.find(line);
    ASSERT_NE(at, std::string::npos) << run.log;
    const size_t comma = run.log.find(", ", at + line.size());
    ASSERT_NE(comma, std::string::npos) << run.log;
    const double picture = std::strtod(run.log.c_str() + comma + 2, nullptr);
    ASSERT_GT(picture, 0.0) << "the device's clock is unknown:\n" << run.log.substr(at, 200);
    int rate = 0;
    const std::vector<float> samples = WaveSamples(wave, rate);
    ASSERT_EQ(rate, 44100) << "no WAV capture";
    ASSERT_GT(double(samples.size()) * 1000.0 / rate, picture) << "the capture ends before the picture";
    // The tone starts in the first 5 ms window whose 440 Hz level is half the loudest window's.
    const size_t window = 220;
    std::vector<double> levels;
    for (size_t from = 0; from + window <= samples.size(); from += window) {
        levels.push_back(ToneLevel(samples, from, window, 440.0, rate));
    }
    ASSERT_FALSE(levels.empty());
    const double loudest = *std::max_element(levels.begin(), levels.end());
    ASSERT_GT(loudest, 0.01) << "the tone is not in the capture";
    const size_t first =
        size_t(std::find_if(levels.begin(), levels.end(), [&](double l) { return l > loudest / 2; }) - levels.begin());
    const double toneAt = double(first * window) * 1000.0 / double(rate);
    const double after = toneAt - picture;
    // The capture's grain: one period (5.8 ms) and the 5 ms window; a busy machine's late periods.
    const double grain = 256.0 * 1000.0 / 44100.0 + 5.0;
    const double busy = double(Scaled(std::chrono::milliseconds(50)).count()) - 50.0;
    std::printf("first picture at %.1f ms of the mix, tone at %.1f ms: %.1f ms after the picture (allowance before "
                "it %.1f ms)\n",
                picture, toneAt, after, 100.0 + grain + busy);
    EXPECT_LE(after, 100.0 + grain);
    EXPECT_GE(after, -(100.0 + grain + busy));
    // The tone is the movie's.
    const size_t from = first * window;
    const std::vector<float> tone(samples.begin() + long(from),
                                  samples.begin() + long(std::min(samples.size(), from + size_t(rate))));
    EXPECT_EQ(DominantFrequency(tone, rate, 400, 480), 440);
}

} // namespace
