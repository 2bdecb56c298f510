// ctest-process: shared 1
// ctest-processors: 2
// Sound in the real game: OpenAL Soft's wave back end, the level's and the title's music, and the
// bike computer's and the pilot's voices.
// The game runs as a player runs it, under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathRun.h"
#include "support/corvathSoundHelpers.h"

#include <gtest/gtest.h>

// The X server the games of these tests show their windows on.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

// ----------------------------------------------------------------------------------------------
// Sound

// Raw signed 16-bit little-endian stereo (SDL's disk audio) mixed to mono, from byte from to to.
std::vector<float> RawStereoSamples(const fs::path& path, size_t from, size_t to)
{
    const std::string bytes = ReadFile(path);
    std::vector<float> out;
    from &= ~size_t(3);
    for (size_t at = from; at + 4 <= std::min(to, bytes.size()); at += 4) {
        const int16_t l = int16_t(uint16_t(uint8_t(bytes[at])) | uint16_t(uint8_t(bytes[at + 1])) << 8);
        const int16_t r = int16_t(uint16_t(uint8_t(bytes[at + 2])) | uint16_t(uint8_t(bytes[at + 3])) << 8);
        out.push_back((float(l) + float(r)) / 65536.0f);
    }
    return out;
}

// SDL's disk audio writes what it plays as it plays it, 44100 frames of 16-bit stereo a second:
// the file's size is the output's own clock, which a busy machine may run slower than the wall
// clock. The tests take their stretches of the output by it.
constexpr size_t kDiskBytesPerSecond = 44100 * 4;

size_t DiskSize(const fs::path& disk)
{
    std::error_code ignored;
    const auto size = fs::file_size(disk, ignored);
    return ignored ? size_t(0) : size_t(size);
}

double PeakLevel(const std::vector<float>& samples)
{
    double peak = 0.0;
    for (float v : samples) {
        peak = std::max(peak, double(std::fabs(v)));
    }
    return peak;
}

TEST_F(CorvathTest, WithOpenALSoftsWaveBackEndTheGameStartsWithSound)
{
    const fs::path wave = CaptureMixToWave(m_root, m_extraEnv);
    const GameRun run = RunAndType({"printsoundinfo", "listsfxshaders", "quit"});
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_TRUE(InOrder(run.lines, {"Sound System Initialized (", "EFX is supported (",
                                    "EFX version: ", "------------- Sound Info -------------",
                                    "Device: ", "Available Sources: 64", "Shutting down audio"}));
    EXPECT_EQ(CountLines(run.lines, "Failed to create OpenAL"), 0u) << run.log;
    // Every shader of the base package, with its number.
    EXPECT_EQ(CountLines(run.lines, ".zsnd : "), 36u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "sounds/shaders/sfx_052_heavy.zsnd : 52"), 1u) << run.log;
    EXPECT_GT(fs::exists(wave) ? fs::file_size(wave) : 0u, 44u);
    // The run has g_showintromovie 0: neither start-up movie's tone is in the mix.
    int rate = 0;
    const std::vector<float> samples = WaveSamples(wave, rate);
    const std::vector<int> tones = ToneTrack(samples, rate, {330.0, 440.0});
    EXPECT_EQ(QuartersOf(tones, 0) + QuartersOf(tones, 1), 0);
}

// ----------------------------------------------------------------------------------------------
// Music

// "map alpha" on SDL's disk audio: the level's track 01 (a 110 Hz drone) plays; the in-game
// menu's pause silences it and closing the menu (the back key) brings it back; snd_musicvolume
// 0.5 lowers it by 6 dB; "testmusic" prints its use, and with a missing file warns and stops.
TEST_F(CorvathTest, MapAlphaPlaysItsTrackThatTheMenuPausesAndTheVolumeLowers)
{
    const fs::path disk = m_root / "music.raw";
    m_extraEnv["SDL_AUDIODRIVER"] = "disk";
    m_extraEnv["SDL_DISKAUDIOFILE"] = disk.string();
    const pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"map alpha"}));
    EXPECT_TRUE(WaitForLog("Mix_QuerySpec: opened=1 times  frequency=44100Hz"));
    // A stretch of the track, from four seconds (of the game's time) after the level began. Each
    // change is given 90 tics to take effect, then the next 1.5 s of the output (of its own time)
    // is looked at.
    const auto stretch = [&] {
        const size_t from = DiskSize(disk);
        const size_t to = from + kDiskBytesPerSecond * 3 / 2;
        EXPECT_TRUE(WaitUntil([&] { return DiskSize(disk) >= to; }, "1.5 s of the disk output"));
        return std::make_pair(from, to);
    };
    EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
    const auto playing = stretch();
    // The menu: the console goes up first, then Escape opens the in-game menu.
    EXPECT_TRUE(XdoTool({"key", "--window", m_window, "grave"}));
    EXPECT_TRUE(WaitTics(30));
    EXPECT_TRUE(XdoTool({"key", "--window", m_window, "Escape"}));
    EXPECT_TRUE(WaitTics(90));
    const auto paused = stretch();
    // The back key closes it.
    EXPECT_TRUE(XdoTool({"key", "--window", m_window, "BackSpace"}));
    EXPECT_TRUE(WaitTics(90));
    const auto resumed = stretch();
    EXPECT_TRUE(XdoTool({"key", "--window", m_window, "grave"}));
    // Half the music volume: the mixer's 64 of 128, 6 dB down.
    EXPECT_TRUE(TypeMore({"snd_musicvolume 0.5"}));
    EXPECT_TRUE(WaitTics(90));
    const auto half = stretch();
    // "testmusic" without a file prints its use; a missing file is a warning with SDL's text and
    // leaves nothing playing.
    EXPECT_TRUE(TypeMore({"testmusic", "testmusic music/OGG/missing.ogg"}));
    EXPECT_TRUE(WaitForLog("Couldn't open"));
    EXPECT_TRUE(WaitTics(90));
    const auto stopped = stretch();
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;

    const std::vector<float> playingSamples = RawStereoSamples(disk, playing.first, playing.second);
    ASSERT_GT(playingSamples.size(), 22050u) << "the disk output did not grow";
    EXPECT_GT(PeakLevel(playingSamples), 0.1);
    EXPECT_NEAR(DominantFrequency(playingSamples, 44100, 60, 400), 110, 2);
    const std::vector<float> pausedSamples = RawStereoSamples(disk, paused.first, paused.second);
    ASSERT_GT(pausedSamples.size(), 22050u);
    EXPECT_LT(PeakLevel(pausedSamples), 0.01) << "the pause is not silent";
    const std::vector<float> resumedSamples = RawStereoSamples(disk, resumed.first, resumed.second);
    ASSERT_GT(resumedSamples.size(), 22050u);
    EXPECT_GT(PeakLevel(resumedSamples), 0.1) << "the track did not come back";
    EXPECT_NEAR(DominantFrequency(resumedSamples, 44100, 60, 400), 110, 2);
    const std::vector<float> halfSamples = RawStereoSamples(disk, half.first, half.second);
    ASSERT_GT(halfSamples.size(), 22050u);
    const double db = 20.0 * std::log10(ToneLevel(halfSamples, 0, halfSamples.size(), 110.0, 44100) /
                                        ToneLevel(resumedSamples, 0, resumedSamples.size(), 110.0, 44100));
    EXPECT_NEAR(db, -6.0, 1.0) << "snd_musicvolume 0.5";
    const std::vector<float> stoppedSamples = RawStereoSamples(disk, stopped.first, stopped.second);
    ASSERT_GT(stoppedSamples.size(), 22050u);
    EXPECT_LT(PeakLevel(stoppedSamples), 0.01) << "a missing file left music playing";
    EXPECT_TRUE(InOrder(run.lines, {"testmusic <file>", "zadMusicSDL::Play: Couldn't open "})) << run.log;
}

// ----------------------------------------------------------------------------------------------
// Voices

// The bike computer and the pilot in the real game, with OpenAL Soft writing the mix to a WAV
// file. In "alpha", with g_bikeCompWeaponSelect 1, "giveweapons" and then "nextprimary" (the
// ordinary weapon-select command): the newly selected weapon's line is in the mix; "suicide"
// (shield, then hull): the pilot's death line (DAD_DT) follows. Each line is found by
// cross-correlating the mix with the line's wave from the package, and the time between the two
// lines in the mix matches the time between the two commands.
TEST_F(CorvathTest, BikeComputerNamesTheSelectedWeaponAndThePilotSaysHisDeathLine)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path wave = CaptureMixToWave(m_root, m_extraEnv);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+g_bikeCompWeaponSelect", "1",
                             "+r_vertexLighting", "0"});
    ASSERT_GT(pid, 0);
    // The enemies are held from the level's first tic ("freezeEnemies" before the level, a cheat
    // flag that the level change keeps). The weapon's change and the death are bound to keys,
    // pressed with the console closed: each lands as its one key press does, not when a typed
    // line ends (the open console does not hold the game).
    EXPECT_TRUE(TypeIntoConsole(
        {"freezeEnemies", "bind f2 nextprimary", "bind f3 \"suicide; suicide\"", "map alpha", "bugit start"}));
    EXPECT_TRUE(WaitForLog("start.txt"));
    EXPECT_TRUE(TypeMore({"giveweapons"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    // The lines of the gift end while the level plays (3 s of game time, which is never less than
    // 3 s of the mix's), and so does the weapon's line before the ship dies.
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F2"}));
    const auto selected = std::chrono::steady_clock::now();
    const long selectedTic = LastLoggedTic(ReadFile(m_work / "stdout.txt"));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F3"}));
    const auto died = std::chrono::steady_clock::now();
    const long diedTic = LastLoggedTic(ReadFile(m_work / "stdout.txt"));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);

    int rate = 0;
    const std::vector<float> mix = WaveSamples(wave, rate);
    ASSERT_GT(rate, 0) << "no WAV capture";
    // The weapon that "nextprimary" selected: the best match among the primaries' lines.
    std::string weaponName;
    const std::pair<double, double> weapon = VoicesPrimaryWeaponLine(mix, rate, m_root, weaponName);
    const std::pair<double, double> death = VoicesDeathLine(mix, rate, m_root);
    EXPECT_GT(weapon.second, 0.8) << "no weapon line in the mix";
    // The ship's explosion sounds under the death line.
    EXPECT_GT(death.second, 0.55) << "no death line in the mix";
    // The mix is written as it plays: the lines lie as far apart as the key presses (a frame and
    // a few tics besides). The game's delays before each line are tics, which a loaded machine
    // stretches by the wall time a tic took between the commands: the margin grows by that, or by
    // the machine's slowness (the typing) where that is more.
    const double commands = std::chrono::duration<double>(died - selected).count();
    const double gameSeconds = double(diedTic - selectedTic) / kTicsPerSecond;
    const double stretch = gameSeconds > 0.0 ? std::max(1.0, commands / gameSeconds) : 1.0;
    const double margin = 0.6 * std::max(stretch, zadTest::Slowness::Factor());
    std::printf("%s line %.2f s before the death line; the commands %.2f s apart (%.2f s of game time)\n",
                weaponName.c_str(), death.first - weapon.first, commands, gameSeconds);
    EXPECT_NEAR(death.first - weapon.first, commands, margin);
}

// ----------------------------------------------------------------------------------------------
// Music across the front end and a level

// On SDL's disk audio: the sign-in and title screens play track 18 (98 Hz); "map alpha" stops it
// and plays the level's track 01 (110 Hz), which is still playing well past its 24 s (the loop).
// Every stretch is placed by the output's own time: the level's from where its track is first
// heard in the output, however long the level took to load.
TEST_F(CorvathTest, TheTitlePlaysTrack18AndTheLevelsTrackStopsItAndLoops)
{
    const fs::path disk = m_root / "music.raw";
    m_extraEnv["SDL_AUDIODRIVER"] = "disk";
    m_extraEnv["SDL_DISKAUDIOFILE"] = disk.string();
    const pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForLog("Mix_QuerySpec: opened=1 times  frequency=44100Hz"));
    // The output from byte from on, once it holds length of the output's time after it.
    const auto stretchFrom = [&](size_t from, std::chrono::milliseconds length) {
        const size_t to = from + size_t(length.count()) * kDiskBytesPerSecond / 1000;
        EXPECT_TRUE(WaitUntil([&] { return DiskSize(disk) >= to; }, "the disk output"));
        return std::make_pair(from, to);
    };
    const auto samplesOf = [&](const std::pair<size_t, size_t>& range) {
        return RawStereoSamples(disk, range.first, range.second);
    };
    // The sign-in screen begins once the game has started (its programs built, seconds under
    // load): the output's seconds are looked at until one is no longer silent, then the next
    // stretch is taken.
    bool sounding = false;
    const auto deadline = std::chrono::steady_clock::now() + Scaled(120s);
    while (!sounding && std::chrono::steady_clock::now() < deadline && !HasFailure()) {
        sounding = PeakLevel(samplesOf(stretchFrom(DiskSize(disk), 1000ms))) > 0.1;
    }
    const auto title = stretchFrom(DiskSize(disk), 1500ms);
    EXPECT_TRUE(TypeIntoConsole({"map alpha"}));
    // The level's track begins in the first quarter second of the output, from the command on,
    // that the level's drone stands out in.
    size_t levelBegins = 0;
    const size_t typed = DiskSize(disk);
    EXPECT_TRUE(WaitUntil(
        [&, probe = typed]() mutable {
            while (levelBegins == 0 && DiskSize(disk) >= probe + kDiskBytesPerSecond / 4) {
                const std::vector<int> tones =
                    ToneTrack(samplesOf({probe, probe + kDiskBytesPerSecond / 4}), 44100, {98.0, 110.0});
                levelBegins = !tones.empty() && tones[0] == 1 ? probe : 0;
                probe += kDiskBytesPerSecond / 4;
            }
            return levelBegins != 0;
        },
        "the level's track", 90s));
    if (levelBegins != 0) {
        std::printf("the level's track began %.2f s of the output after the command\n",
                    double(levelBegins - typed) / double(kDiskBytesPerSecond));
    }
    const auto level = stretchFrom(levelBegins + 4 * kDiskBytesPerSecond, 1500ms);
    // Track 01 lasts 24 s: 28 s of the output after it began it has started again.
    const auto looped = stretchFrom(levelBegins + 28 * kDiskBytesPerSecond, 1500ms);
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;

    const std::vector<float> titleSamples = samplesOf(title);
    ASSERT_GT(titleSamples.size(), 22050u) << "the disk output did not grow";
    EXPECT_GT(PeakLevel(titleSamples), 0.1) << "the title is silent";
    EXPECT_NEAR(DominantFrequency(titleSamples, 44100, 60, 400), 98, 2) << "not track 18";
    for (const auto& [range, what] : {std::make_pair(level, "the level"), std::make_pair(looped, "past the end")}) {
        const std::vector<float> samples = samplesOf(range);
        ASSERT_GT(samples.size(), 22050u) << what;
        EXPECT_GT(PeakLevel(samples), 0.1) << what << " is silent";
        EXPECT_NEAR(DominantFrequency(samples, 44100, 60, 400), 110, 2) << what;
        // The title's track stopped: its drone is far below the level's.
        EXPECT_LT(ToneLevel(samples, 0, samples.size(), 98.0, 44100),
                  0.1 * ToneLevel(samples, 0, samples.size(), 110.0, 44100))
            << what;
    }
}

} // namespace
