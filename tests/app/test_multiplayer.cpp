// ctest-processors: 4
// Two and three real game processes under one Xvfb on loopback UDP, driven by typing into their
// consoles: hosting and joining, leaving and the server's shutdown, a joiner with a mod package
// the host does not have, a host listed by the project's master-server stand-in, and a hostile
// peer flooding a host that keeps answering its console. Each game runs in folders of its own and
// writes its own log; the windows are placed side by side so that a click focuses the right one.
#include "support/corvathMultiplayer.h"
#include "support/decodedImage.h"
#include "support/gameTics.h"
#include "support/processWatch.h"
#include "support/scriptedPeer.h"
#include "support/xvfb.h"

#include "network/networkKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kCorvath = ZAD_CORVATH_EXE;
using zadTest::Scaled;

// What depends on a game's time (a match's clock, a ship's flight, a message's life on the HUD)
// is waited for and looked at in the game's tics (support/gameTics.h), which a loaded machine
// stretches, never after some seconds of the clock.
using zadTest::kTicLine;
using zadTest::kTicLogInterval;
using zadTest::kTicsPerSecond;

const testing::Environment* const sMultiEnv =
    testing::AddGlobalTestEnvironment(new zadTest::MultiplayerXvfbEnvironment);

// A datagram as the session frames it: the CRC-32 of the payload (high byte first), then the
// payload XOR-ed with the key's bytes (high byte first, repeating).
std::vector<uint8_t> MultiFrame(const std::vector<uint8_t>& payload, uint32_t key)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t byte : payload) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    crc = ~crc;
    std::vector<uint8_t> frame = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    for (size_t i = 0; i < payload.size(); ++i) {
        frame.push_back(uint8_t(payload[i] ^ uint8_t(key >> (24 - 8 * (i & 3)))));
    }
    return frame;
}

void MultiAppendUInt32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(uint8_t(value >> shift));
    }
}

void MultiAppendString(std::vector<uint8_t>& out, const std::string& text)
{
    out.push_back(uint8_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// A well-formed connect request asking to be framed under key afterwards (one local player),
// with the host's package hash.
std::vector<uint8_t> MultiConnectRequest(uint32_t key, const std::string& hash)
{
    std::vector<uint8_t> out = {1};
    MultiAppendUInt32(out, key);
    MultiAppendString(out, hash);
    MultiAppendString(out, "Zad Engine");
    MultiAppendString(out, "Pelmor");
    out.push_back(3);
    out.push_back(6);
    MultiAppendString(out, "Corvath TQ");
    out.insert(out.end(), {1, 4, 1, 1});
    return out;
}

void MultiWriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

using zadTest::MultiplayerGame;

// The commands of one code among a server's commands, from index from on.
std::vector<zadTest::WireCommand> MultiCommandsOf(const std::vector<zadTest::WireCommand>& all, uint8_t code,
                                                  size_t from = 0)
{
    std::vector<zadTest::WireCommand> found;
    for (size_t i = from; i < all.size(); ++i) {
        if (all[i].code == code) {
            found.push_back(all[i]);
        }
    }
    return found;
}

// A player id and a varint after it (commands 6 and 12): the value, or -1.
int64_t MultiIdAndVarInt(const zadTest::WireCommand& command, uint8_t* id)
{
    zadPacketBuffer in(int32_t(command.payload.size()) + 1);
    in.SetData(command.payload.data(), int32_t(command.payload.size()));
    *id = in.ReadUInt8();
    const int64_t value = int64_t(in.ReadVarInt());
    return in.Error() ? -1 : value;
}

float MultiDistance(const zadVec3& a, const zadVec3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The duel level's two player starts (data/maps/duel.map).
const zadVec3 kMultiDuelStarts[2] = {zadVec3(212.0f, 256.0f, 160.0f), zadVec3(812.0f, 256.0f, 160.0f)};

// B's ship (player 1), at onB by B's own input and at onA by A's update of it (both seen at one
// look at the tap), stands on the duel start that the host's last command 12 for it named, where
// A has it too, and away from A's ship: a start B chose itself can be the one A stands on.
void MultiExpectAtNamedStart(zadTest::WireTap& tap, const zadVec3& onB, const zadVec3& onA, const std::string& when)
{
    SCOPED_TRACE(when);
    int64_t start = -1;
    for (const zadTest::WireCommand& command : MultiCommandsOf(tap.ServerCommands(), 12)) {
        uint8_t id = 0;
        const int64_t value = MultiIdAndVarInt(command, &id);
        start = id == 1 ? value : start;
    }
    const zadVec3 hostShip = tap.LastUpdate(0).position;
    std::printf("%s: start %lld, B's ship at (%.1f %.1f %.1f) on B, (%.1f %.1f %.1f) on A; A's ship at (%.1f %.1f "
                "%.1f)\n",
                when.c_str(), static_cast<long long>(start), double(onB.x), double(onB.y), double(onB.z), double(onA.x),
                double(onA.y), double(onA.z), double(hostShip.x), double(hostShip.y), double(hostShip.z));
    ASSERT_TRUE(start == 0 || start == 1) << "no command 12 named one of the duel's starts for B";
    // A ship put down drifts a few units (the starts are 600 apart).
    EXPECT_LT(MultiDistance(onB, kMultiDuelStarts[start]), 50.0f);
    EXPECT_LT(MultiDistance(onB, onA), 5.0f);
    EXPECT_GT(MultiDistance(onB, hostShip), 300.0f);
}

// The pixels of a box of one window of a whole-screen picture (the window's left edge at
// windowX; x and y inside the window) that pick takes by their red, green and blue.
int MultiCountPixels(const zadTest::DecodedImage& picture, int windowX, int x, int y, int width, int height,
                     const std::function<bool(int, int, int)>& pick)
{
    const int channels = picture.mode == "RGBA" ? 4 : 3;
    int count = 0;
    for (int row = y; row < y + height && row < picture.height; ++row) {
        for (int column = windowX + x; column < windowX + x + width && column < picture.width; ++column) {
            const size_t at = (size_t(row) * size_t(picture.width) + size_t(column)) * size_t(channels);
            count += pick(picture.pixels[at], picture.pixels[at + 1], picture.pixels[at + 2]) ? 1 : 0;
        }
    }
    return count;
}

// The pixels where pick takes one window's box and not the other's (the same box of both windows,
// A's window at 0 and B's at 800): 0 when both show the same text there.
int MultiWindowsDiffer(const zadTest::DecodedImage& picture, int x, int y, int width, int height,
                       const std::function<bool(int, int, int)>& pick)
{
    int differ = 0;
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) {
            differ += MultiCountPixels(picture, 0, column, row, 1, 1, pick) !=
                              MultiCountPixels(picture, 800, column, row, 1, 1, pick)
                          ? 1
                          : 0;
        }
    }
    return differ;
}

// The same box of both windows, where the rank line's text is told from its background by each
// window's own brightest green: the HUD's text is blended over the view, so the same glyph is a
// darker green over a dark sky than over a grey wall, and a fixed threshold takes its edges in one
// window and not in the other. A pixel is text where its green stands above red and blue by more
// than half of the box's most; the count is of the pixels that are text in one window only.
int MultiRankShapesDiffer(const zadTest::DecodedImage& picture, int x, int y, int width, int height)
{
    const int channels = picture.mode == "RGBA" ? 4 : 3;
    const auto strength = [&](int windowX, int column, int row) {
        const size_t at = (size_t(row) * size_t(picture.width) + size_t(windowX + column)) * size_t(channels);
        const int r = picture.pixels[at];
        const int g = picture.pixels[at + 1];
        const int b = picture.pixels[at + 2];
        return g - std::max(r, b);
    };
    const auto inside = [&](int windowX, int column, int row) {
        return row >= 0 && row < picture.height && windowX + column >= 0 && windowX + column < picture.width;
    };
    int peak[2] = {0, 0};
    for (int w = 0; w < 2; ++w) {
        for (int row = y; row < y + height; ++row) {
            for (int column = x; column < x + width; ++column) {
                if (inside(w * 800, column, row)) {
                    peak[w] = std::max(peak[w], strength(w * 800, column, row));
                }
            }
        }
    }
    int differ = 0;
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) {
            bool text[2] = {false, false};
            for (int w = 0; w < 2; ++w) {
                text[w] = peak[w] > 60 && inside(w * 800, column, row) && 2 * strength(w * 800, column, row) > peak[w];
            }
            differ += text[0] != text[1] ? 1 : 0;
        }
    }
    return differ;
}

// HUD text by its colour: the obituaries' red and the rank line's green by how far their channel
// stands above the others (over a light or a dark background alike), and the scoreboard's rows
// (white, the own row light green, team colours) where the panel darkens everything behind them.
bool MultiObituaryRed(int r, int g, int b)
{
    return r - std::max(g, b) > 100;
}
bool MultiRankGreen(int r, int g, int b)
{
    return g - std::max(r, b) > 100;
}
bool MultiBoardText(int r, int g, int b)
{
    return std::max(r, std::max(g, b)) > 140;
}

class Multiplayer : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(zadTest::sMultiplayerDisplay.empty());
        char pattern[] = "/tmp/corvath_mp_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_began = std::chrono::steady_clock::now();
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!HasFailure() && !std::getenv("ZAD_KEEP_RUNS")) {
            fs::remove_all(m_root, ignored);
        } else {
            std::printf("kept the runs' files in %s\n", m_root.c_str());
        }
    }

    // Hosts on A and returns the port it took.
    int Host(MultiplayerGame& host)
    {
        EXPECT_TRUE(host.OpenConsole());
        EXPECT_TRUE(host.Type({"returntotitle", "spawnipserver"}));
        EXPECT_TRUE(host.WaitForLog("Server spawned on port "));
        return host.HostPort();
    }

    // The joiner asks to join the game hosted on the port, from its title screen ("connectip" typed
    // again when a loaded machine lost its keys).
    static testing::AssertionResult Connect(MultiplayerGame& joiner, int port)
    {
        if (testing::AssertionResult open = joiner.OpenConsole(); !open) {
            return open;
        }
        if (testing::AssertionResult title = joiner.Type({"returntotitle"}); !title) {
            return title;
        }
        return joiner.Command("connectip 127.0.0.1 " + std::to_string(port), "Connecting...");
    }

    // A (player 0) starts the duel level and then hosts ("netmap" refuses while a session runs), and
    // B (player 1) joins through the tap, both in 800 x 560 windows with the autoexec's lines. Returns
    // once B's input carries a ship and A's updates show that ship where B has it: at the start the
    // host named for it (command 12 of the join), away from A's ship.
    void JoinDuel(MultiplayerGame& a, MultiplayerGame& b, zadTest::WireTap& tap,
                  const std::vector<std::string>& hostSettings, const std::string& autoexec)
    {
        ASSERT_TRUE(a.StartWindowed(800, 560, hostSettings, autoexec));
        ASSERT_TRUE(b.StartWindowed(800, 560, {}, autoexec));
        ASSERT_TRUE(a.OpenConsole());
        ASSERT_TRUE(a.Type({"returntotitle"}));
        ASSERT_TRUE(a.Type({"netmap duel"}));
        ASSERT_TRUE(a.WaitForShip("a"));
        Progress("A's level runs", a, b);
        ASSERT_TRUE(a.Command("spawnipserver", "Server spawned on port "));
        ASSERT_TRUE(tap.Start(uint16_t(a.HostPort())));
        ASSERT_TRUE(b.OpenConsole());
        ASSERT_TRUE(b.Type({"returntotitle"}));
        // The request goes out at once ("Connecting...", typed again only when the keys were lost);
        // the answers take a few round trips, waited for in B's time.
        ASSERT_TRUE(b.Command("connectip 127.0.0.1 " + std::to_string(tap.Port()), "Connecting..."));
        ASSERT_TRUE(b.WithinTics(30 * kTicsPerSecond, [&] { return b.Count("Connected!") > 0; })) << "B never joined";
        // B's level loads and runs: its input carries a ship within a minute of B's time (a level
        // whose load holds up B's tics for long ends the wait).
        ASSERT_TRUE(b.WithinTics(60 * kTicsPerSecond, [&] { return (LastInput(tap).flags & 0x01) != 0; }))
            << "B did not follow into the level; the tap saw " << tap.Inputs().size() << " inputs\n"
            << MultiplayerGame::Tail(b.Log());
        ExpectPlacedAtNamedStart(a, tap, "joined");
    }

    // The last input of the client the tap has seen (none: no flags).
    static zadTest::WireInput LastInput(zadTest::WireTap& tap)
    {
        const std::vector<zadTest::WireInput> inputs = tap.Inputs();
        return inputs.empty() ? zadTest::WireInput() : inputs.back();
    }

    // Once B's input carries a ship, A's updates show that ship where B has it within 10 s of A's
    // time, and it stands at the start the host named for it (command 12), away from A's ship.
    static void ExpectPlacedAtNamedStart(MultiplayerGame& a, zadTest::WireTap& tap, const std::string& when)
    {
        zadVec3 onB;
        zadVec3 onA;
        ASSERT_TRUE(a.WithinTics(10 * kTicsPerSecond,
                                 [&] {
                                     const zadTest::WireInput input = LastInput(tap);
                                     onB = input.position;
                                     onA = tap.LastUpdate(1).position;
                                     return (input.flags & 0x01) != 0 && tap.LastUpdate(0).count > 0 &&
                                            tap.LastUpdate(1).count > 0 && MultiDistance(onB, onA) < 5.0f;
                                 }))
            << when << ": A's updates never showed B's ship where B has it";
        MultiExpectAtNamedStart(tap, onB, onA, when);
    }

    // Where both games' time stands at a step of a test, and the clock's since the test began, for
    // its output.
    void Progress(const char* step, const MultiplayerGame& a, const MultiplayerGame& b) const
    {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_began).count();
        std::printf("%s: A at its tic %ld, B at its tic %ld, %.1f s into the test\n", step,
                    zadTest::LastLoggedTic(a.Log()), zadTest::LastLoggedTic(b.Log()), seconds);
        std::fflush(stdout);
    }

    static void ExpectClean(const MultiplayerGame& game)
    {
        const std::string errors = game.Errors();
        EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    }

    // Ends a duel played with both consoles closed: each console is opened again, then B and A
    // quit (exit code 0, else the log's end is shown) and both must have run clean.
    static void EndDuel(MultiplayerGame& a, MultiplayerGame& b)
    {
        b.Keys({"key", "grave"});
        a.Keys({"key", "grave"});
        EXPECT_EQ(b.Quit(), 0) << MultiplayerGame::Tail(b.Log());
        EXPECT_EQ(a.Quit(), 0) << MultiplayerGame::Tail(a.Log());
        ExpectClean(a);
        ExpectClean(b);
    }

    // Waits until both games have run the given tics more (each in its own time).
    static testing::AssertionResult BothRun(MultiplayerGame& a, MultiplayerGame& b, int tics)
    {
        const size_t markB = b.TicMark();
        if (testing::AssertionResult ran = a.WaitTics(tics); !ran) {
            return ran;
        }
        return b.WithinTics(tics + kTicLogInterval, [&] { return b.RanSince(markB, tics); });
    }

    // Whether the game's 800 x 560 window shows its console: the panel's two cyan rules (rows 368
    // and 389) run across the whole width, which nothing on the levels and screens of these tests does.
    bool ConsoleShown(const MultiplayerGame& game)
    {
        Screenshot("console_" + game.Name());
        const zadTest::DecodedImage picture =
            zadTest::DecodeImage(m_root / ("console_" + game.Name() + ".png"), m_root);
        const auto cyan = [](int r, int g, int b) { return g > 200 && b > 200 && r < 120; };
        for (int row = 360; row < 400; ++row) {
            if (MultiCountPixels(picture, game.X(), 0, row, 800, 1, cyan) > 700) {
                return true;
            }
        }
        return false;
    }

    // Closes the game's console as its pictures show it: the console's key is pressed only while a
    // picture shows the console open, and pressed again only when pictures still show it open
    // after 20 s of the game's tics. A loaded game can take seconds for a frame: a second press
    // queued behind the first would open the console again (a press is taken at the start of the
    // next frame, before its tics).
    bool ShutConsole(MultiplayerGame& game, const std::vector<const MultiplayerGame*>& games)
    {
        for (int press = 0; press < 3; ++press) {
            if (!ConsoleShown(game)) {
                return true;
            }
            game.Keys({"key", "grave"});
            const size_t pressed = game.TicMark();
            while (!game.RanSince(pressed, 20 * kTicsPerSecond)) {
                if (!game.WaitTics(kTicsPerSecond / 2)) {
                    return false;
                }
                for (const MultiplayerGame* running : games) {
                    if (zadTest::ProcessEnded(running->Pid())) {
                        return false;
                    }
                }
                if (!ConsoleShown(game)) {
                    return true;
                }
            }
        }
        return false;
    }

    // Closes the game's console and returns once the game's key acts (acting sees it on the wire
    // within 3 s of the game's tics) and a picture taken after that still shows the console closed
    // (an action that a slow frame sends late can come from a press made before the console
    // opened again).
    bool CloseConsole(MultiplayerGame& game, const std::string& key, const std::function<bool()>& acting,
                      const std::vector<const MultiplayerGame*>& games)
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (!ShutConsole(game, games)) {
                return false;
            }
            game.Keys({"keydown", key});
            const bool acted = game.WithinTics(3 * kTicsPerSecond, acting);
            game.Keys({"keyup", key});
            if (acted && !ConsoleShown(game)) {
                return true;
            }
        }
        return false;
    }

    // The whole screen as the X server shows it, kept in the test's folder.
    void Screenshot(const std::string& name)
    {
        const pid_t pid =
            zadTest::SpawnProcess({"import", "-window", "root", "PNG24:" + (m_root / (name + ".png")).string()},
                                  {{"DISPLAY", zadTest::sMultiplayerDisplay}}, {}, {}, {});
        if (pid > 0) {
            zadTest::WaitForHelper(pid, 20s);
        }
    }

    // Takes whole-screen pictures (name_0, name_1, ...) a sixth of a second of the clock game's
    // tics apart until ready says yes of one, for at most the given tics of its time (a HUD text
    // fades in, and a flash can cover it for a moment): the pictures span the same stretch of the
    // game however slow the machine. The last picture taken (one is taken at the span's end).
    zadTest::DecodedImage PictureUntil(const std::string& name,
                                       const std::function<bool(const zadTest::DecodedImage&)>& ready,
                                       MultiplayerGame& clock, int tics)
    {
        zadTest::DecodedImage picture;
        const size_t mark = clock.TicMark();
        for (int attempt = 0;; ++attempt) {
            const bool last = clock.RanSince(mark, tics);
            const std::string file = name + "_" + std::to_string(attempt);
            Screenshot(file);
            picture = zadTest::DecodeImage(m_root / (file + ".png"), m_root);
            if (ready(picture) || last || !clock.WaitTics(kTicsPerSecond / 6)) {
                break;
            }
        }
        return picture;
    }

    fs::path m_root;
    std::chrono::steady_clock::time_point m_began;
};

TEST_F(Multiplayer, JoinLeaveAndServerShutdown)
{
    MultiplayerGame a(m_root, "a", 0);
    MultiplayerGame b(m_root, "b", 800);
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    const int port = Host(a);
    ASSERT_GT(port, 0);
    // The first free port from 5029 on: 5029 unless another game on this machine hosts there.
    EXPECT_GE(port, int(kNetworkDefaultPort));

    ASSERT_TRUE(Connect(b, port));
    EXPECT_TRUE(a.WaitForLog("Got new connect, node 1"));
    EXPECT_TRUE(b.WaitForLog("Connected!"));
    EXPECT_TRUE(b.WaitForLog("I am node 1"));
    // Both consoles, kept with a failed run's files.
    Screenshot("connected");

    // B leaves ("Left the game" is the reason A removes its player with; A prints nothing of it):
    // node 1 is free again, so B joining again is node 1 once more.
    ASSERT_TRUE(b.Type({"netshutdown"}));
    EXPECT_TRUE(b.WaitForLog("zadNetwork::Shutdown(): Network shutdown"));
    // A name that does not resolve is said to, and nothing starts.
    EXPECT_TRUE(
        b.Command("connectip no-such-host.invalid", "Failed to connect: cannot resolve \"no-such-host.invalid\": "));

    // B joins again and A ends the game: B is told.
    ASSERT_TRUE(b.Type({"connectip 127.0.0.1 " + std::to_string(port)}));
    EXPECT_TRUE(a.WaitForLog("Got new connect, node 1", 45s, 2));
    EXPECT_TRUE(b.WaitForLog("Connected!", 45s, 2));
    ASSERT_TRUE(a.Type({"netshutdown"}));
    EXPECT_TRUE(b.WaitForLog("Server shutdown"));

    EXPECT_EQ(b.Quit(), 0) << MultiplayerGame::Tail(b.Log());
    EXPECT_EQ(a.Quit(), 0) << MultiplayerGame::Tail(a.Log());
    ExpectClean(a);
    ExpectClean(b);
}

TEST_F(Multiplayer, AJoinerWithAModPackageIsRefused)
{
    MultiplayerGame a(m_root, "a", 0);
    MultiplayerGame b(m_root, "b", 800);
    // A mod of one small file, zipped by zip, beside B's base package only.
    const fs::path staging = m_root / "mod";
    MultiWriteFile(staging / "defs" / "modnote.txt", "// a mod's own note\n");
    fs::create_directories(b.Base() / "mods");
    const std::string zip = "cd '" + staging.string() + "' && zip -q -X '" +
                            (b.Base() / "mods" / "extra.zpf").string() + "' defs/modnote.txt";
    ASSERT_EQ(std::system(zip.c_str()), 0) << "zip (package zip) is needed";
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    const int port = Host(a);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(Connect(b, port));
    EXPECT_TRUE(b.WaitForLog("Game files mismatch!"));
    EXPECT_EQ(b.Log().find("Connected!"), std::string::npos);
    EXPECT_EQ(b.Quit(), 0);
    EXPECT_EQ(a.Quit(), 0);
    ExpectClean(a);
    ExpectClean(b);
}

// The stand-in master server on a port of the system's choice; a third game hosts with
// sv_masterserver pointing at it, and B's "listmaster" shows that host.
TEST_F(Multiplayer, AHostListedByTheMasterServerShowsInListmaster)
{
    const fs::path master = fs::path(kCorvath).parent_path() / "corvath-master";
    ASSERT_EQ(access(master.c_str(), X_OK), 0) << master;
    const fs::path masterOut = m_root / "master.txt";
    fs::create_directories(m_root);
    const pid_t masterPid = zadTest::SpawnProcess({master.string(), "0"}, {}, {}, masterOut, m_root / "master.err");
    ASSERT_GT(masterPid, 0);
    int masterPort = 0;
    for (int i = 0; i < 200 && masterPort == 0; ++i) {
        std::this_thread::sleep_for(50ms);
        const std::string text = zadTest::ReadTextFile(masterOut);
        if (text.rfind("port ", 0) == 0) {
            masterPort = std::atoi(text.c_str() + 5);
        }
    }
    ASSERT_GT(masterPort, 0) << zadTest::ReadTextFile(masterOut);
    const std::string masterAddress = "127.0.0.1:" + std::to_string(masterPort);

    MultiplayerGame c(m_root, "c", 0);
    MultiplayerGame b(m_root, "b", 800);
    ASSERT_TRUE(c.Start({"+sv_masterserver", masterAddress}));
    ASSERT_TRUE(b.Start({"+sv_masterserver", masterAddress}));
    const int port = Host(c);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(b.OpenConsole());
    // The host heartbeats at once; the list may need a moment to hold it.
    bool listed = false;
    const std::string wanted = "127.0.0.1:" + std::to_string(port) + ": ";
    for (int attempt = 1; attempt <= 5 && !listed; ++attempt) {
        ASSERT_TRUE(b.Type({"returntotitle", "listmaster"}));
        b.WaitForLog("Master server lists", 20s, size_t(attempt));
        listed = b.WaitForLog(wanted, 8s);
    }
    EXPECT_TRUE(listed) << MultiplayerGame::Tail(b.Log());
    EXPECT_EQ(b.Quit(), 0);
    EXPECT_EQ(c.Quit(), 0);
    kill(masterPid, SIGTERM);
    zadTest::WaitForHelper(masterPid, 10s);
    ExpectClean(b);
    ExpectClean(c);
}

// A hostile peer on loopback: short, random, spoofed and flooding datagrams at a hosting game.
// The game keeps answering its console, and a real client still joins afterwards.
TEST_F(Multiplayer, AHostileFloodLeavesTheHostAnswering)
{
    MultiplayerGame a(m_root, "a", 0);
    MultiplayerGame b(m_root, "b", 800);
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    const int port = Host(a);
    ASSERT_GT(port, 0);

    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto sendTo = [&to](int fd, const std::vector<uint8_t>& bytes) {
        return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) >= 0;
    };

    // Every seed of the receive paths' fuzz targets, as it stands and framed under the default key.
    int seeds = 0;
    for (const char* target :
         {"networkServerReceive", "networkClientReceive", "networkMasterList", "packetBufferReaders"}) {
        const fs::path folder = fs::path(ZAD_SOURCE_DIR) / "fuzz" / "corpus" / target;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string text = zadTest::ReadTextFile(entry.path());
            const std::vector<uint8_t> bytes(text.begin(), text.end());
            sendTo(sock, bytes);
            sendTo(sock, MultiFrame(bytes, kNetworkDefaultKey));
            ++seeds;
        }
    }
    EXPECT_GT(seeds, 10);

    // Eight peers of their own ports on one address ask to join (spoofed requests: nobody plays
    // behind them), each one five times: an address may hold sixteen requests, so each is
    // answered, and none takes a node before it echoes its challenge (half a second of the host's
    // time later, its network clock running with its frames, none has). Then each sends a stray
    // accept and acknowledgments far above anything the server sent, under the key it asked for.
    constexpr int kSpoofers = 8;
    const std::string log = a.Log();
    const size_t hashAt = log.find("Archive key built ");
    ASSERT_NE(hashAt, std::string::npos);
    const std::string hash = log.substr(hashAt + 18, log.find_first_of("\r\n", hashAt) - hashAt - 18);
    std::vector<int> spoofers;
    for (int s = 0; s < kSpoofers; ++s) {
        spoofers.push_back(socket(AF_INET, SOCK_DGRAM, 0));
        ASSERT_GE(spoofers.back(), 0);
        for (int r = 0; r < 5; ++r) {
            sendTo(spoofers.back(),
                   MultiFrame(MultiConnectRequest(0x5A5A0100u + uint32_t(s), hash), kNetworkDefaultKey));
        }
    }
    EXPECT_TRUE(a.WaitForLog("Got new connect, node 1"));
    EXPECT_TRUE(a.WaitTics(kTicsPerSecond / 2));
    EXPECT_EQ(a.Log().find("answered its challenge"), std::string::npos) << "a node for no echo";
    // The first peer reads its accept and echoes each challenge ping that follows, as a client
    // does (a peer that reads what comes to its address is a client as far as a server can tell),
    // until the host takes it in, so that what it sends next is read.
    bool echoed = false;
    const auto echoEnd = std::chrono::steady_clock::now() + Scaled(10s);
    while (!echoed && std::chrono::steady_clock::now() < echoEnd) {
        uint8_t bytes[1500];
        const ssize_t n = recv(spoofers[0], bytes, sizeof(bytes), MSG_DONTWAIT);
        zadPacketBuffer reply;
        reply.Resize(zadPacketBuffer::kDatagramSize);
        if (n >= 5 && n <= zadPacketBuffer::kDatagramSize) {
            reply.SetData(bytes, int32_t(n));
            if (zadNetworkLocal::Unwrap(reply, 0x5A5A0100u) && reply.Length() >= 2 &&
                reply.Data()[0] == zadTest::ScriptedPeer::kPing) {
                sendTo(spoofers[0], MultiFrame({zadTest::ScriptedPeer::kPing, reply.Data()[1]}, 0x5A5A0100u));
            }
        }
        echoed = a.Log().find("answered its challenge") != std::string::npos;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(echoed) << "the first peer was not taken in by echoing its challenge";
    for (int s = 0; s < kSpoofers; ++s) {
        const uint32_t key = 0x5A5A0100u + uint32_t(s);
        for (int r = 0; r < 20; ++r) {
            sendTo(spoofers[size_t(s)], MultiFrame({1, 1, 1, 0}, key));
            std::vector<uint8_t> ack = {9};
            MultiAppendUInt32(ack, 0x7FFFFFF0u + uint32_t(r));
            sendTo(spoofers[size_t(s)], MultiFrame(ack, key));
        }
    }
    // The acknowledgments of the peer with a node are warned about at once, as a line of the log,
    // and at most once a second of the host's clock: counted once the host has run two seconds of
    // its time more (all of them arrive within its next frames).
    EXPECT_TRUE(a.WaitForLog("Illegal acknowledgment recieved (recv 2147483632, have ", 10s));
    EXPECT_TRUE(a.WaitTics(2 * kTicsPerSecond));
    {
        const std::string now = a.Log();
        size_t warnings = 0;
        for (size_t at = now.find("Illegal acknowledgment"); at != std::string::npos;
             at = now.find("Illegal acknowledgment", at + 1)) {
            ++warnings;
        }
        EXPECT_GE(warnings, size_t(1));
        EXPECT_LE(warnings, size_t(3));
    }
    for (const int fd : spoofers) {
        close(fd);
    }
    std::mt19937 random(1234);
    std::vector<uint8_t> datagram;
    const auto started = std::chrono::steady_clock::now();
    int sent = 0;
    for (int i = 0; i < 100000 && std::chrono::steady_clock::now() - started < Scaled(20s); ++i) {
        const size_t length = random() % 1300;
        datagram.resize(length);
        for (uint8_t& byte : datagram) {
            byte = uint8_t(random());
        }
        // Every fourth looks like a request under the default key's framing: a type byte of 1,
        // an acknowledgment above anything sent, or command data.
        if (length > 8 && i % 4 == 0) {
            datagram[4] = uint8_t(1 + (i / 4) % 10);
        }
        if (sendTo(sock, datagram)) {
            ++sent;
        }
        if (i % 2000 == 1999) {
            std::this_thread::sleep_for(5ms);
        }
    }
    close(sock);
    EXPECT_GT(sent, 1000);

    // The console still answers (a word that is no command is named back at once).
    ASSERT_TRUE(a.Type({"stillhere"}));
    EXPECT_TRUE(a.WaitForLog("Unknown command: stillhere"));
    ASSERT_TRUE(Connect(b, port));
    EXPECT_TRUE(b.WaitForLog("Connected!"));
    EXPECT_EQ(b.Quit(), 0);
    EXPECT_EQ(a.Quit(), 0);
    ExpectClean(a);
    ExpectClean(b);
}

// Connect requests from two other loopback addresses, for 8 and then 7 local players, that never
// answer what the host sends back: with the host's own player they would take all 16 player
// records. They keep asking once a second. A real client that joins meanwhile is let in, and only
// its player joins the host's game.
TEST_F(Multiplayer, RequestsThatNeverAnswerLeaveRoomForARealClient)
{
    MultiplayerGame a(m_root, "a", 0);
    MultiplayerGame b(m_root, "b", 800);
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    const int port = Host(a);
    ASSERT_GT(port, 0);
    const std::string log = a.Log();
    const size_t hashAt = log.find("Archive key built ");
    ASSERT_NE(hashAt, std::string::npos);
    const std::string hash = log.substr(hashAt + 18, log.find_first_of("\r\n", hashAt) - hashAt - 18);

    struct Greedy {
        zadTest::ScriptedPeer peer;
        uint32_t key;
        uint8_t players;
    };
    Greedy greedy[2] = {{{}, 0x5B5B0008u, 8}, {{}, 0x5B5B0007u, 7}};
    const uint32_t addresses[2] = {0x7F000002u, 0x7F000003u}; // 127.0.0.2, 127.0.0.3
    for (int g = 0; g < 2; ++g) {
        ASSERT_TRUE(greedy[g].peer.Open(0, addresses[g]));
        greedy[g].peer.SetGamePort(uint16_t(port));
        greedy[g].peer.SetKey(greedy[g].key);
    }
    const auto ask = [&](int g) { greedy[g].peer.SendConnectRequest(greedy[g].key, hash, greedy[g].players); };
    ask(0);
    ASSERT_TRUE(a.WaitForLog("Got new connect, node 1"));
    ask(1);
    ASSERT_TRUE(a.WaitForLog("Got new connect, node 2"));
    // Each was accepted with its players' ids (the first from 1, after the host's 0).
    for (Greedy& g : greedy) {
        zadPacketBuffer reply;
        ASSERT_TRUE(g.peer.Receive(reply, Scaled(10s)));
        EXPECT_EQ(reply.ReadByte(), zadTest::ScriptedPeer::kConnect);
        reply.ReadByte();
        EXPECT_EQ(reply.ReadByte(), g.players);
    }

    // B joins while both keep asking.
    std::atomic<bool> asking{true};
    std::thread again([&] {
        while (asking) {
            ask(0);
            ask(1);
            for (int i = 0; i < 10 && asking; ++i) {
                std::this_thread::sleep_for(100ms);
            }
        }
    });
    const testing::AssertionResult connecting = Connect(b, port);
    const testing::AssertionResult connected = b.WaitForLog("Connected!");
    // (The node number depends on whether the requests' nodes timed out and were made again.)
    const testing::AssertionResult joined = a.WaitForLog("answered its challenge: 1 player(s) joined");
    asking = false;
    again.join();
    ASSERT_TRUE(connecting);
    EXPECT_TRUE(connected);
    EXPECT_TRUE(joined);
    EXPECT_EQ(b.Log().find("Server full"), std::string::npos) << MultiplayerGame::Tail(b.Log());
    // Nobody else joined the host's game.
    EXPECT_EQ(a.Count("answered its challenge"), size_t(1)) << MultiplayerGame::Tail(a.Log());
    Screenshot("joined");

    EXPECT_EQ(b.Quit(), 0) << MultiplayerGame::Tail(b.Log());
    EXPECT_EQ(a.Quit(), 0) << MultiplayerGame::Tail(a.Log());
    ExpectClean(a);
    ExpectClean(b);
}

// Both peers of a block's bytes: the blocks of a scripted peer in the order they came, as one string.
std::string MultiBlocksText(const zadTest::ScriptedPeer& peer)
{
    std::string text;
    for (const std::vector<uint8_t>& block : peer.Blocks()) {
        text.append(block.begin(), block.end());
    }
    return text;
}

// A scripted hostile client against a hosting game in a level. A second scripted client stays
// joined throughout as the witness: each faulty node is dropped alone, and the witness is told
// with the refusal's text as the reason. Commands that are passed over (another player's identity
// or team) let the rest of the block run; the game answers a long name, an unknown skin and a team
// out of range with what it made of them; a flood of input commands is cut with one warning.
TEST_F(Multiplayer, AScriptedHostileClientIsDroppedAlone)
{
    using zadTest::BlockWriter;
    MultiplayerGame a(m_root, "a", 0);
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(a.OpenConsole());
    ASSERT_TRUE(a.Type({"returntotitle", "sv_gamemode 1"}));
    ASSERT_TRUE(a.Type({"netmap duel"}));
    ASSERT_TRUE(a.WaitForShip("host"));
    ASSERT_TRUE(a.Command("spawnipserver", "Server spawned on port "));
    const uint16_t port = uint16_t(a.HostPort());
    ASSERT_GT(port, 0);

    zadTest::ScriptedPeer witness;
    zadTest::ScriptedPeer hostile;
    ASSERT_TRUE(witness.Open());
    ASSERT_TRUE(hostile.Open());
    witness.SetGamePort(port);
    hostile.SetGamePort(port);
    ASSERT_TRUE(witness.Connect(0x13572468u, Scaled(30s))) << MultiplayerGame::Tail(a.Log());
    EXPECT_EQ(witness.Node(), 1);
    // Keeps both peers answering the host while the test waits.
    const auto pump = [&](std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + Scaled(time);
        while (std::chrono::steady_clock::now() < end) {
            witness.Drain(50ms);
            hostile.Drain(50ms);
        }
    };
    pump(1500ms);

    struct Row {
        const char* what;
        std::function<std::vector<std::vector<uint8_t>>(int32_t own, int32_t other)> blocks;
        // The texts of the host's log.
        std::vector<std::string> texts;
        // The reason the node is dropped with ("": it is not dropped, and leaves itself).
        std::string reason;
    };
    const std::string kDo = "zadNetworkMessages::DoCommand: ";
    const std::vector<Row> rows = {
        {"a command only a server sends",
         [](int32_t, int32_t) {
             return std::vector<std::vector<uint8_t>>{BlockWriter().U8(0).Str("sv_timelimit").Str("1").Bytes()};
         },
         {kDo + "illegal command 0 from 2"},
         kDo + "illegal command 0 from 2"},
        {"a code past the catalogue",
         [](int32_t, int32_t) { return std::vector<std::vector<uint8_t>>{BlockWriter().U8(40).Bytes()}; },
         {kDo + "bad command 40 from 2"},
         kDo + "bad command 40 from 2"},
        {"input one entry short",
         [](int32_t, int32_t) { return std::vector<std::vector<uint8_t>>{BlockWriter().U8(26).Bytes()}; },
         {},
         "Illegal input length"},
        {"a string longer than its block",
         [](int32_t own, int32_t) {
             return std::vector<std::vector<uint8_t>>{BlockWriter().U8(3).U8(uint8_t(own)).Var(5000).U8('x').Bytes()};
         },
         {kDo + "bad command 3 from 2 (truncated command)"},
         kDo + "bad command 3 from 2 (truncated command)"},
        {"another player's identity and team, passed over",
         [](int32_t, int32_t other) {
             return std::vector<std::vector<uint8_t>>{BlockWriter()
                                                          .U8(3)
                                                          .U8(uint8_t(other))
                                                          .Str("Thief")
                                                          .Str("")
                                                          .U8(4)
                                                          .U8(uint8_t(other))
                                                          .U32(2)
                                                          .U8(40)
                                                          .Bytes()};
         },
         {"Illegal player access from node 2", "Illegal player access from node 2", kDo + "bad command 40 from 2"},
         kDo + "bad command 40 from 2"},
        {"a long name, an unknown skin and team 99",
         [](int32_t own, int32_t) {
             return std::vector<std::vector<uint8_t>>{BlockWriter()
                                                          .U8(3)
                                                          .U8(uint8_t(own))
                                                          .Str(std::string(40, 'N') + std::string(260, 'n'))
                                                          .Str("nosuchskin")
                                                          .U8(4)
                                                          .U8(uint8_t(own))
                                                          .U32(99)
                                                          .Bytes()};
         },
         {},
         ""},
        {"a flood of input and a position that is no number",
         [](int32_t, int32_t) {
             BlockWriter flood;
             for (int i = 0; i < 120; ++i) {
                 flood.U8(26).U8(0x02).Var(uint64_t(i & 0x7F));
             }
             const float nan = std::numeric_limits<float>::quiet_NaN();
             flood.U8(26)
                 .U8(0x01)
                 .F32(nan)
                 .F32(0.0f)
                 .F32(std::numeric_limits<float>::infinity())
                 .Var(0x7FFFFFFFu)
                 .F32(nan)
                 .F32(0.0f)
                 .F32(0.0f)
                 .F32(1.0f);
             return std::vector<std::vector<uint8_t>>{flood.Bytes()};
         },
         {"sends faster than it plays; input dropped"},
         ""},
    };

    size_t playerLefts = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(hostile.Connect(0x24681357u + uint32_t(r), Scaled(30s))) << MultiplayerGame::Tail(a.Log());
        EXPECT_EQ(hostile.Node(), 2) << "the last hostile node was not freed";
        pump(500ms);
        std::vector<size_t> before;
        for (const std::string& text : row.texts) {
            before.push_back(a.Count(text));
        }
        const int32_t own = hostile.PlayerId();
        hostile.SendBlocks(row.blocks(own, (own + 1) % 16));
        for (size_t t = 0; t < row.texts.size(); ++t) {
            const std::string& text = row.texts[t];
            const size_t wanted = before[t] + size_t(std::count(row.texts.begin(), row.texts.end(), text));
            const auto end = std::chrono::steady_clock::now() + Scaled(30s);
            while (a.Count(text) < wanted && std::chrono::steady_clock::now() < end &&
                   !zadTest::ProcessEnded(a.Pid())) {
                pump(200ms);
            }
            EXPECT_GE(a.Count(text), wanted) << "\"" << text << "\" never appeared:\n"
                                             << MultiplayerGame::Tail(a.Log());
        }
        pump(1s);
        if (row.reason.empty()) {
            // The game's answers, to every node: the name cut to 30 bytes, the default skin, no team.
            if (r == 5) {
                const std::string wantedName = std::string(1, char(3)) + char(own) + char(30) + std::string(30, 'N');
                const auto answered = std::chrono::steady_clock::now() + Scaled(10s);
                while (MultiBlocksText(hostile).find(wantedName) == std::string::npos &&
                       std::chrono::steady_clock::now() < answered) {
                    pump(200ms);
                }
                const std::string answers = MultiBlocksText(hostile);
                const std::string cut = std::string(1, char(3)) + char(own) + char(30) + std::string(30, 'N');
                const size_t named = answers.find(std::string(20, 'N'));
                EXPECT_NE(answers.find(cut), std::string::npos)
                    << "the name was not cut to 30 bytes: "
                    << zadTest::HexOf(answers.substr(named == std::string::npos ? 0 : (named > 8 ? named - 8 : 0), 64));
                EXPECT_EQ(answers.find("nosuchskin"), std::string::npos);
                const std::string noTeam = std::string(1, char(4)) + char(own) + std::string(4, char(0xFF));
                EXPECT_NE(answers.find(noTeam), std::string::npos) << "team 99 was not made no team";
                EXPECT_NE(MultiBlocksText(witness).find(noTeam), std::string::npos);
            }
            hostile.SendBytes({zadTest::ScriptedPeer::kLeave});
        }
        // The witness hears that the player left, with the refusal as the reason.
        const std::string reason = row.reason.empty() ? std::string("Left the game") : row.reason;
        const std::string left = std::string(1, char(2)) + char(own) + char(reason.size()) + reason;
        const auto end = std::chrono::steady_clock::now() + Scaled(20s);
        while (MultiBlocksText(witness).find(left, playerLefts) == std::string::npos &&
               std::chrono::steady_clock::now() < end) {
            pump(200ms);
        }
        const size_t at = MultiBlocksText(witness).find(left, playerLefts);
        EXPECT_NE(at, std::string::npos) << "the witness was not told \"" << reason << "\"";
        playerLefts = at == std::string::npos ? playerLefts : at + 1;
    }
    // A cut per-tic update from a client is ignored; the witness is still joined and the host's
    // console answers.
    hostile.SendBytes({zadTest::ScriptedPeer::kUpdates, 0, 0, 0, 1, 0, 0x82});
    pump(1s);
    EXPECT_EQ(a.Count("Got new connect, node 1"), size_t(1));
    ASSERT_TRUE(a.Command("stillhere", "Unknown command: stillhere"));
    EXPECT_EQ(a.Quit(), 0) << MultiplayerGame::Tail(a.Log());
    ExpectClean(a);
}

// A scripted hostile server: a real game joins it again and again, and each time it sends one row
// of faults. A refused command makes the game leave the network game with the refusal printed;
// commands that are passed over (players that do not exist) let the block run on; in a level, a
// net id already in use is refused, and a pickup removed and then collected, cut per-tic updates
// and a position that is no number change nothing. The game survives every row.
TEST_F(Multiplayer, AScriptedHostileServerIsLeftWithAMessage)
{
    using zadTest::BlockWriter;
    MultiplayerGame b(m_root, "b", 0);
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.OpenConsole());
    ASSERT_TRUE(b.Type({"returntotitle"}));
    zadTest::ScriptedPeer server;
    ASSERT_TRUE(server.Open());

    // A join snapshot: the local player ids, 16 player records, the level, the mode and the state.
    const auto snapshot = [](uint8_t localId, const std::string& level, uint8_t mode, uint8_t state) {
        BlockWriter out;
        out.U8(5).U8(1).U8(localId);
        for (int id = 0; id < 16; ++id) {
            out.U8(id == 0 || id == localId ? 1 : 0).Str(id == 0 ? "Host" : "").Str("").U64(0);
        }
        return out.Str(level).U8(mode).U8(state).Bytes();
    };
    // A pickup of type 0 (shield) in the duel room.
    const auto createPickup = [](uint16_t netId) {
        return BlockWriter()
            .U8(13)
            .U16(netId)
            .U32(0)
            .F32(0.0f)
            .F32(0.0f)
            .F32(0.0f)
            .Var(0)
            .F32(0.0f)
            .F32(0.0f)
            .F32(1.0f)
            .F32(0.0f)
            .U8(0)
            .F32(-1.0f)
            .Bytes();
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* what;
        std::vector<std::vector<uint8_t>> blocks;
        // The refusal the game prints before it leaves.
        std::string text;
        // Join the duel level first (the rows of the objects of a level).
        bool inLevel;
    };
    const std::string kDo = "zadNetworkMessages::DoCommand: ";
    const std::vector<Row> rows = {
        {"a mode id above 6", {snapshot(1, "", 9, 1)}, kDo + "bad command 5 from 0 (game mode 9)", false},
        {"a game state other than the title",
         {BlockWriter().U8(10).U8(2).Bytes()},
         kDo + "bad command 10 from 0 (game state 2)",
         false},
        {"a level path outside the levels",
         {BlockWriter().U8(9).Str("levels/../../../etc/passwd").U8(1).Bytes()},
         kDo + "bad command 9 from 0 (level path)",
         false},
        {"a level that is not in the packages",
         {snapshot(1, "nosuchlevel", 1, 2)},
         kDo + "bad command 5 from 0 (level \"nosuchlevel\")",
         false},
        {"a local player id of 16 or more", {snapshot(20, "", 1, 1)}, kDo + "bad command 5 from 0 (player ids)", false},
        {"a command cut short",
         {BlockWriter().U8(6).U8(0).Bytes()},
         kDo + "bad command 6 from 0 (truncated command)",
         false},
        {"a client's input sent to a client",
         {BlockWriter().U8(26).U8(0).Bytes()},
         kDo + "illegal command 26 from 0",
         false},
        {"players that do not exist, passed over",
         {BlockWriter()
              .U8(1)
              .U8(200)
              .Str("x")
              .U64(0)
              .U8(6)
              .U8(17)
              .Var(5)
              .U8(2)
              .U8(99)
              .Str("bye")
              .U8(3)
              .U8(20)
              .Str("n")
              .Str("s")
              .U8(4)
              .U8(16)
              .U32(1)
              .U8(99)
              .Bytes()},
         kDo + "bad command 99 from 0",
         false},
        {"a pickup removed, then collected and moved; a respawn at a start that is not there",
         {[&] {
             std::vector<uint8_t> block = createPickup(41);
             const std::vector<uint8_t> rest = BlockWriter()
                                                   .U8(16)
                                                   .U16(41)
                                                   .U8(14)
                                                   .U16(41)
                                                   .U8(1)
                                                   .U8(23)
                                                   .U16(41)
                                                   .F32(nan)
                                                   .F32(0.0f)
                                                   .F32(0.0f)
                                                   .Var(0)
                                                   .U8(12)
                                                   .U8(1)
                                                   .Var(5000)
                                                   .U8(12)
                                                   .U8(30)
                                                   .Var(0)
                                                   .U8(99)
                                                   .Bytes();
             block.insert(block.end(), rest.begin(), rest.end());
             return block;
         }()},
         kDo + "bad command 99 from 0",
         true},
        {"a net id already in use",
         {[&] {
             std::vector<uint8_t> block = createPickup(50);
             const std::vector<uint8_t> again = createPickup(50);
             block.insert(block.end(), again.begin(), again.end());
             return block;
         }()},
         kDo + "bad command 13 from 0 (net id 50 in use)",
         true},
    };
    int connects = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const size_t refusals = b.Count(row.text);
        ++connects;
        // The game's request is accepted at once; typing that was lost is typed again.
        bool joined = false;
        for (int attempt = 0; attempt < 3 && !joined; ++attempt) {
            ASSERT_TRUE(b.Type({"connectip 127.0.0.1 " + std::to_string(server.Port())}));
            joined = server.Accept(1, Scaled(30s)) && b.WaitForLog("Connected!", 30s, size_t(connects));
        }
        ASSERT_TRUE(joined) << MultiplayerGame::Tail(b.Log());
        server.Drain(300ms);
        if (row.inLevel) {
            // The level loads while the updates come (they count only once it runs): cut per-tic
            // updates, a player id past the table and positions that are no numbers, sent until B
            // has run two seconds of its time in the level (its input, command 26, which a game
            // sends only in a level, shows it runs there).
            const size_t blocksBefore = server.Blocks().size();
            const auto levelRuns = [&] {
                const std::vector<std::vector<uint8_t>>& blocks = server.Blocks();
                for (size_t i = blocksBefore; i < blocks.size(); ++i) {
                    if (!blocks[i].empty() && blocks[i][0] == 26) {
                        return true;
                    }
                }
                return false;
            };
            server.SendBlock(snapshot(1, "duel", 1, 2));
            int tic = 0;
            const auto sendUpdates = [&] {
                BlockWriter update;
                update.U8(zadTest::ScriptedPeer::kUpdates).U32(uint32_t(tic));
                update.U8(0)
                    .Var(1)
                    .F32(nan)
                    .F32(0.0f)
                    .F32(0.0f)
                    .F32(0.0f)
                    .F32(nan)
                    .F32(nan)
                    .F32(nan)
                    .Var(0)
                    .F32(0.0f)
                    .F32(0.0f)
                    .F32(0.0f)
                    .F32(1.0f);
                update.U8(200).Var(1).F32(0.0f);
                server.SendBytes(update.Bytes());
                server.SendBytes({zadTest::ScriptedPeer::kUpdates, 0, 0, 0, uint8_t(tic), 0, 0x80});
                ++tic;
                server.Drain(50ms);
            };
            ASSERT_TRUE(b.WithinTics(30 * kTicsPerSecond, levelRuns, sendUpdates)) << "B's level never ran";
            EXPECT_TRUE(b.WaitTics(2 * kTicsPerSecond, sendUpdates));
        }
        server.SendBlocks(row.blocks);
        const auto end = std::chrono::steady_clock::now() + Scaled(30s);
        while (b.Count(row.text) <= refusals && std::chrono::steady_clock::now() < end &&
               !zadTest::ProcessEnded(b.Pid())) {
            server.Drain(200ms);
        }
        EXPECT_GT(b.Count(row.text), refusals) << MultiplayerGame::Tail(b.Log());
        EXPECT_TRUE(b.WaitForLog("zadNetwork::Shutdown(): Network shutdown", 30s, size_t(connects)))
            << "the game did not leave the network game";
    }
    ASSERT_TRUE(b.Command("stillhere", "Unknown command: stillhere"));
    EXPECT_EQ(b.Quit(), 0) << MultiplayerGame::Tail(b.Log());
    ExpectClean(b);
}

// A hostile scripted client beside a real one (B, joined through the tap) on the duel level. Its
// per-tic updates that name B's player, at a place far outside the level with made-up actions,
// move nothing on the host: the host's updates never show B's ship there. A connect request for
// more local players than one client can have is refused as a bad header and takes no player.
// Then the host refuses a datagram of B's (a block far beyond its window, sent from B's address
// through the tap): both sides log the reason at once, B is back on its title screen with the
// notice, which stays until B's select key dismisses it, and B's screenshot key still saves a
// picture there.
TEST_F(Multiplayer, AClientSpeaksOnlyForItsOwnPlayersAndIsToldWhenDropped)
{
    using zadTest::BlockWriter;
    MultiplayerGame a(m_root, "a", 0);
    MultiplayerGame b(m_root, "b", 800);
    zadTest::WireTap tap;
    ASSERT_NO_FATAL_FAILURE(JoinDuel(a, b, tap, {"+sv_gamemode", "1"}, ""));
    const std::vector<const MultiplayerGame*> games = {&a, &b};
    const uint16_t port = uint16_t(a.HostPort());

    zadTest::ScriptedPeer hostile;
    ASSERT_TRUE(hostile.Open());
    hostile.SetGamePort(port);
    ASSERT_TRUE(hostile.Connect(0x5A5A1234u, Scaled(30s))) << MultiplayerGame::Tail(a.Log());
    const int32_t own = hostile.PlayerId();
    ASSERT_GE(own, 2);
    // Forged updates until the host has sent B 600 more of its own (a forged place that the host
    // took shows in the next one it sends unless B's input came between).
    const int64_t updatesBefore = tap.LastUpdate(1).count;
    const auto forged = [](uint8_t id, uint32_t tic) {
        BlockWriter update;
        update.U8(zadTest::ScriptedPeer::kUpdates).U32(tic);
        update.U8(id).Var(0x5555).F32(0.0f).F32(0.0f).F32(0.0f).F32(0.0f);
        update.F32(100000.5f).F32(100000.5f).F32(100000.5f).Var(0).F32(0.0f).F32(0.0f).F32(0.0f).F32(1.0f);
        return update.Bytes();
    };
    uint32_t tic = 0;
    // The host sends an update a tic: 600 come within 30 s of its time.
    ASSERT_TRUE(a.WithinTics(
        30 * kTicsPerSecond, [&] { return tap.LastUpdate(1).count >= updatesBefore + 600; },
        [&] {
            for (int i = 0; i < 10; ++i, ++tic) {
                hostile.SendBytes(forged(1, tic));
                hostile.SendBytes(forged(uint8_t(own), tic));
                hostile.Drain(10ms);
            }
        }))
        << "the host sent B too few updates";
    EXPECT_LT(tap.LastUpdate(1).farthest, 10000.0f) << "the host relayed B's ship where another client put it";

    // Nine local players: one more than a client can have.
    zadTest::ScriptedPeer greedy;
    ASSERT_TRUE(greedy.Open());
    greedy.SetGamePort(port);
    // The reject comes under the key of the request.
    greedy.SetKey(0x6B6B4321u);
    zadPacketBuffer reply;
    bool answered = false;
    for (int attempt = 0; attempt < 10 && !answered; ++attempt) {
        greedy.SendConnectRequest(0x6B6B4321u, hostile.Hash(), 9);
        answered = greedy.Receive(reply, Scaled(1s));
        hostile.Drain(10ms);
    }
    ASSERT_TRUE(answered) << "no answer to a request for nine players";
    EXPECT_EQ(reply.ReadByte(), zadTest::ScriptedPeer::kLeave);
    EXPECT_STREQ(reply.ReadString().c_str(), "Bad header");
    EXPECT_EQ(a.Count("Got new connect, node"), size_t(2));

    // A block 2^30 ahead of what B's node has run, as if from B.
    zadPacketBuffer ahead;
    ahead.WriteByte(zadTest::ScriptedPeer::kCommandData);
    ahead.WriteUInt32(0x40000000u);
    ahead.WriteVarInt(1);
    ahead.WriteByte(25);
    ASSERT_TRUE(tap.SendToServer(ahead));
    const std::string reason = "Node going too fast (sent message beyound 1024 tics)";
    EXPECT_TRUE(a.WaitForLog("Dropped node 1: " + reason, 30s));
    EXPECT_TRUE(b.WaitForLog("Disconnected from Server: " + reason, 30s));
    EXPECT_TRUE(b.WaitForLog("zadNetwork::Shutdown(): Network shutdown", 30s));
    hostile.Drain(Scaled(2s));
    // B's console (open since it joined) is closed: the keys are the screen's.
    ASSERT_TRUE(ShutConsole(b, games)) << "B's console stays open";
    // The notice with the reason stays on the title screen B returned to (the green band of its
    // button across the middle of B's window) until B dismisses it with its select key.
    const auto noticeBand = [](const zadTest::DecodedImage& picture) {
        return MultiCountPixels(picture, 800, 150, 260, 500, 60,
                                [](int r, int g, int b) { return g > r + 30 && g > b + 30 && g > 60; });
    };
    const zadTest::DecodedImage dropped = PictureUntil(
        "dropped", [&](const zadTest::DecodedImage& picture) { return noticeBand(picture) > 1500; }, b,
        10 * kTicsPerSecond);
    EXPECT_GT(noticeBand(dropped), 1500) << "no notice on B's title screen";
    // Two seconds of B's own game later, the notice is still there.
    ASSERT_TRUE(b.WaitTics(2 * kTicsPerSecond));
    Screenshot("dropped_later");
    EXPECT_GT(noticeBand(zadTest::DecodeImage(m_root / "dropped_later.png", m_root)), 1500)
        << "the notice went by itself";
    bool dismissed = false;
    for (int press = 0; press < 3 && !dismissed; ++press) {
        ASSERT_TRUE(b.Keys({"key", "Return"}));
        const zadTest::DecodedImage after = PictureUntil(
            "dismissed" + std::to_string(press),
            [&](const zadTest::DecodedImage& picture) { return noticeBand(picture) < 200; }, b, 5 * kTicsPerSecond);
        dismissed = noticeBand(after) < 200;
    }
    EXPECT_TRUE(dismissed) << "B's select key left the notice up";

    // B's screenshot key (pressed again when a loaded machine lost it).
    const size_t shots = b.Count("Saved Screenshot");
    bool saved = false;
    for (int press = 0; press < 3 && !saved; ++press) {
        ASSERT_TRUE(b.Keys({"key", "F12"}));
        saved = b.WaitForLog("Saved Screenshot", 15s, shots + 1);
    }
    EXPECT_TRUE(saved) << "B's screenshot key saved nothing:\n" << MultiplayerGame::Tail(b.Log());

    tap.Stop();
    EXPECT_EQ(b.Quit(), 0) << MultiplayerGame::Tail(b.Log());
    EXPECT_EQ(a.Quit(), 0) << MultiplayerGame::Tail(a.Log());
    ExpectClean(a);
    ExpectClean(b);
}

// Matches on the duel level in one multiplayer mode between two game processes, the client
// joined through a tap on the wire that reads every datagram under the connection's key. A
// (player 0) starts the level and then hosts ("netmap" refuses while a session runs), and B
// (player 1) joins into it, at the start the host names (command 12), away from A. That first
// match is short: at its time-out (kFirstMatchSeconds of A's clock from the level's start) both
// go to the title screen with B still joined, and the session goes on in the lobby screen, where
// the host starts the next match, which B follows into. The next match has no clock ("sv_timelimit
// 0", typed in the first; the clock is read at a level's start), so that nothing played in it
// races one: A holds fire at B, whose start faces A's, until B's input says its ship is gone; B's
// fire respawns it at the start of command 12, which both sides then hold; B flies forward and A's
// updates follow it. Teams, scores and team scores are what A sent; what B applied shows in the
// pictures, where both windows are sampled at known places of the HUD: after the kill both show an
// obituary and both scoreboards (B's for its dead ship, A's by its board key) the same score
// columns; after the respawn both rank lines count two competitors, A placed first where the kill
// put it ahead. The tap's counts of the input and update bytes are printed. Screenshots of both
// windows are taken at each step (kept with ZAD_KEEP_RUNS or a failure). Key presses that a loaded
// machine loses are seen on the wire and repeated. What the test compares is bounded by the games'
// own time (the tics their logs count): the pictures look within a stretch of it, the join, the
// match's end, the kill and the flight are waited for in it.
class MultiplayerMatch : public Multiplayer, public testing::WithParamInterface<int> {};

// The first match's clock: B's join takes about 5 s of A's time, on two busy cores too.
constexpr int kFirstMatchSeconds = 20;

TEST_P(MultiplayerMatch, OnTheDuelLevel)
{
    const int mode = GetParam();
    const bool teamMode = mode == 2 || mode == 4 || mode == 5 || mode == 6;
    MultiplayerGame a(m_root, "a", 0);
    MultiplayerGame b(m_root, "b", 800);
    zadTest::WireTap tap;
    ASSERT_NO_FATAL_FAILURE(
        JoinDuel(a, b, tap, {"+sv_timelimit", std::to_string(kFirstMatchSeconds), "+sv_gamemode", std::to_string(mode)},
                 "bind g fireprimary\n"));

    const auto lastInput = [&tap]() {
        const std::vector<zadTest::WireInput> inputs = tap.Inputs();
        return inputs.empty() ? zadTest::WireInput() : inputs.back();
    };
    const auto shipAlive = [&]() { return (lastInput().flags & 0x01) != 0; };

    // What the tap has seen, for a failure's message.
    const auto seen = [&tap]() {
        const zadTest::WireTap::Counts counts = tap.GetCounts();
        std::string codes;
        for (const zadTest::WireCommand& command : tap.ServerCommands()) {
            codes += std::to_string(command.code) + " ";
        }
        return "the tap saw " + std::to_string(counts.inputs) + " inputs (" + std::to_string(counts.inputsWithShip) +
               " with a ship), " + std::to_string(counts.updates) + " updates, " + std::to_string(tap.Unsplit()) +
               " blocks it could not split and the commands " + codes.substr(0, 600);
    };
    Screenshot("joined");
    std::printf("mode %d joined: %s\n", mode, seen().c_str());
    Progress("joined", a, b);

    // Teams: in a team mode A and B are on different teams.
    if (teamMode) {
        std::map<int, uint32_t> teams;
        for (const zadTest::WireCommand& command : MultiCommandsOf(tap.ServerCommands(), 4)) {
            if (command.payload.size() == 5) {
                teams[command.payload[0]] = (uint32_t(command.payload[1]) << 24) |
                                            (uint32_t(command.payload[2]) << 16) | (uint32_t(command.payload[3]) << 8) |
                                            uint32_t(command.payload[4]);
            }
        }
        ASSERT_TRUE(teams.count(0) != 0 && teams.count(1) != 0);
        EXPECT_LT(teams[0], 4u);
        EXPECT_LT(teams[1], 4u);
        EXPECT_NE(teams[0], teams[1]) << "A and B on one team";
    }

    // B joined before the first match's time-out.
    ASSERT_TRUE(MultiCommandsOf(tap.ServerCommands(), 25).empty())
        << "the first match ended before B had joined: its clock is too short for this machine";
    // The next match is on the duel level too (the lobby starts sv_map) and has no clock: the host's
    // server variables, sent to B (command 0).
    const auto variableSent = [&tap](const std::string& variable, const std::string& value) {
        for (const zadTest::WireCommand& command : MultiCommandsOf(tap.ServerCommands(), 0)) {
            zadPacketBuffer in(int32_t(command.payload.size()) + 1);
            in.SetData(command.payload.data(), int32_t(command.payload.size()));
            const std::string name = in.ReadString().c_str();
            const std::string text = in.ReadString().c_str();
            if (!in.Error() && name == variable && text == value) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(a.Type({"sv_map levels/duel/duel", "sv_timelimit 0"}));
    ASSERT_TRUE(
        a.WithinTics(5 * kTicsPerSecond,
                     [&] { return variableSent("sv_map", "levels/duel/duel") && variableSent("sv_timelimit", "0"); }))
        << "the host did not send the next match's level and time limit; " << seen();
    // A's console closes before the lobby screen takes its keys.
    ASSERT_TRUE(ShutConsole(a, {&a, &b})) << "A's console stays open";

    // The time-out: A ends the match (command 25, then command 10 once its screen has faded), by
    // the first match's clock, which ran from the level's start; both fade to the title screen,
    // and B is still joined after 5 s of both games' time there.
    ASSERT_TRUE(a.WithinTics((kFirstMatchSeconds + 30) * kTicsPerSecond,
                             [&] { return !MultiCommandsOf(tap.ServerCommands(), 10).empty(); }))
        << "the match never ended:\n"
        << MultiplayerGame::Tail(a.Log());
    Progress("first match ended", a, b);
    EXPECT_FALSE(MultiCommandsOf(tap.ServerCommands(), 25).empty());
    EXPECT_TRUE(BothRun(a, b, 5 * kTicsPerSecond));
    Screenshot("mode" + std::to_string(mode) + "_end");
    {
        const zadTest::WireTap::Counts counts = tap.GetCounts();
        EXPECT_FALSE(counts.leaveFromClient);
        EXPECT_FALSE(counts.leaveFromServer);
        EXPECT_EQ(b.Count("Network shutdown"), size_t(0));
        EXPECT_EQ(tap.Unsplit(), 0) << "blocks of the server did not split into the catalogue's commands";
    }

    // The session goes on in the lobby screen, where the host starts the next match (its "Start
    // match" row, the last, chosen with the menu keys, each pressed alone a sixth of a second of
    // A's time after the last): B follows into the level again (a level change, then B's ship),
    // at the start the host named for it.
    const size_t changesBefore = MultiCommandsOf(tap.ServerCommands(), 9).size();
    const size_t inputsAtEnd = tap.Inputs().size();
    const auto nextMatch = [&] {
        const std::vector<zadTest::WireInput> inputs = tap.Inputs();
        bool ship = false;
        for (size_t i = inputsAtEnd; i < inputs.size() && !ship; ++i) {
            ship = (inputs[i].flags & 0x01) != 0;
        }
        return ship && MultiCommandsOf(tap.ServerCommands(), 9).size() > changesBefore;
    };
    for (int attempt = 0; attempt < 4 && !nextMatch(); ++attempt) {
        for (const char* key : {"Down", "Down", "Down", "Down", "Return"}) {
            a.Keys({"key", key});
            (void)a.WaitTics(kTicsPerSecond / 6);
        }
        (void)a.WithinTics(30 * kTicsPerSecond, nextMatch);
    }
    ASSERT_TRUE(nextMatch()) << "the host's next match did not start with B in it; " << seen();
    Progress("next match", a, b);
    Screenshot("mode" + std::to_string(mode) + "_next");
    ASSERT_NO_FATAL_FAILURE(ExpectPlacedAtNamedStart(a, tap, "next match"));

    // Both consoles close: A's fire and B's rear view show on the wire.
    const auto closeConsole = [&](MultiplayerGame& game, const std::string& key, const std::function<bool()>& acting) {
        return CloseConsole(game, key, acting, {&a, &b});
    };
    // B's rear view (an action that leaves the ship where it is): an input with that action held
    // (another action does not show that the console took no key).
    const size_t inputsBefore = tap.Inputs().size();
    const auto looking = [&] {
        const std::vector<zadTest::WireInput> inputs = tap.Inputs();
        for (size_t i = inputsBefore; i < inputs.size(); ++i) {
            if ((inputs[i].flags & 0x02) != 0 && (inputs[i].actions & 0x4000) != 0) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(closeConsole(b, "v", looking)) << "B's keys never showed; " << seen();
    const size_t commandsBeforeFire = tap.ServerCommands().size();
    // A's shots are particles the host sends on (command 17).
    const auto firing = [&] {
        return tap.LastUpdate(0).actions != 0 ||
               MultiCommandsOf(tap.ServerCommands(), 17, commandsBeforeFire).size() > 0;
    };
    ASSERT_TRUE(closeConsole(a, "g", firing)) << "A's fire never showed; " << seen();
    Screenshot("mode" + std::to_string(mode) + "_before");
    Progress("consoles closed", a, b);

    // A fires at B until B's input has no ship, in bursts of up to 4 s of A's tics.
    bool killed = false;
    for (int burst = 0; burst < 8 && !killed; ++burst) {
        a.Keys({"keydown", "g"});
        killed = a.WithinTics(4 * kTicsPerSecond, [&] { return !shipAlive(); });
        a.Keys({"keyup", "g"});
    }
    ASSERT_TRUE(killed) << "B's ship was never killed; " << seen();
    Progress("killed", a, b);
    // Both windows: the obituary (red, at the top) came with the kill; it stays five seconds of
    // the game's time, and the pictures look for it in the first four of A's.
    const std::string prefix = "mode" + std::to_string(mode);
    const auto obituary = [](const zadTest::DecodedImage& picture, int window) {
        return MultiCountPixels(picture, window, 150, 10, 500, 60, MultiObituaryRed);
    };
    const zadTest::DecodedImage killedPicture = PictureUntil(
        prefix + "_killed",
        [&](const zadTest::DecodedImage& p) { return obituary(p, 0) > 150 && obituary(p, 800) > 150; }, a,
        4 * kTicsPerSecond);
    // B's dead ship shows B the scoreboard; A's board key (tab) shows A its own. Both show the same
    // scores in the same order (in the team modes also the team scores), B's from the scores A sent
    // it. The boards' score columns, in the 4:3 middle of the 800 x 560 window (x = 26.7 + 1.167 x
    // of the 640 x 480 board), end before the ping columns, which differ by side: one column (x
    // 615-672) in the free-for-all modes, one per team (the board's columns at 160 and 480, scores
    // 30 to the right, pings 50) in the team modes.
    a.Keys({"key", "Tab"});
    std::vector<std::pair<int, int>> scoreColumns = {{615, 58}};
    if (teamMode) {
        scoreColumns = {{244, 25}, {618, 25}};
    }
    const zadTest::DecodedImage boardPicture = PictureUntil(
        prefix + "_board",
        [&](const zadTest::DecodedImage& p) {
            for (const auto& [x, width] : scoreColumns) {
                if (MultiCountPixels(p, 0, x, 215, width, 130, MultiBoardText) <= 15 ||
                    MultiCountPixels(p, 800, x, 215, width, 130, MultiBoardText) <= 15 ||
                    MultiWindowsDiffer(p, x, 215, width, 130, MultiBoardText) > 6) {
                    return false;
                }
            }
            return true;
        },
        a, 4 * kTicsPerSecond);
    a.Keys({"key", "Tab"});

    // The kill's score, by the mode's rule, as A sent it (and B applied it).
    {
        const std::vector<zadTest::WireCommand> commands = tap.ServerCommands();
        int64_t scoreA = -1;
        for (const zadTest::WireCommand& command : MultiCommandsOf(commands, 6, commandsBeforeFire)) {
            uint8_t id = 0;
            const int64_t value = MultiIdAndVarInt(command, &id);
            if (id == 0) {
                scoreA = value;
            }
        }
        std::vector<int64_t> teamScores;
        for (const zadTest::WireCommand& command : MultiCommandsOf(commands, 7, commandsBeforeFire)) {
            zadPacketBuffer in(int32_t(command.payload.size()) + 1);
            in.SetData(command.payload.data(), int32_t(command.payload.size()));
            teamScores.clear();
            for (int t = 0; t < 4; ++t) {
                teamScores.push_back(int64_t(in.ReadVarInt()));
            }
        }
        int64_t teamTotal = 0;
        for (const int64_t score : teamScores) {
            teamTotal += score;
        }
        std::printf("mode %d: A's score after the kill %lld, team scores total %lld\n", mode,
                    static_cast<long long>(scoreA), static_cast<long long>(teamTotal));
        if (mode == 1 || mode == 2 || mode == 5 || mode == 6) {
            EXPECT_EQ(scoreA, 1) << "the kill did not score for A";
        }
        // Only team deathmatch raises a team score by a kill; the flag modes raise the player's only
        // (the bounty modes pay their holder by the clock).
        if (mode == 1 || mode == 2 || mode == 5 || mode == 6) {
            EXPECT_EQ(teamTotal, mode == 5 ? 1 : 0);
        }
    }
    {
        const zadTest::DecodedImage before = zadTest::DecodeImage(m_root / (prefix + "_before.png"), m_root);
        for (const int window : {0, 800}) {
            SCOPED_TRACE(window == 0 ? "A's window" : "B's window");
            EXPECT_LT(obituary(before, window), 30);
            EXPECT_GT(obituary(killedPicture, window), 150) << "no obituary at the top";
        }
        for (const auto& [x, width] : scoreColumns) {
            SCOPED_TRACE("score column at " + std::to_string(x));
            EXPECT_GT(MultiCountPixels(boardPicture, 0, x, 215, width, 130, MultiBoardText), 15) << "no board on A";
            EXPECT_GT(MultiCountPixels(boardPicture, 800, x, 215, width, 130, MultiBoardText), 15) << "no board on B";
            EXPECT_LE(MultiWindowsDiffer(boardPicture, x, 215, width, 130, MultiBoardText), 6)
                << "the boards' scores differ between A and B";
        }
    }

    // B's fire respawns it, at the start of a new command 12.
    const size_t respawnsBefore = MultiCommandsOf(tap.ServerCommands(), 12).size();
    const auto respawned = [&] {
        return shipAlive() && MultiCommandsOf(tap.ServerCommands(), 12).size() > respawnsBefore;
    };
    for (int attempt = 0; attempt < 8 && !respawned(); ++attempt) {
        if (!shipAlive()) {
            // Held for a while of B's tics: a press and release inside one slow frame would not
            // be seen.
            b.Keys({"keydown", "g"});
            (void)b.WithinTics(36, respawned);
            b.Keys({"keyup", "g"});
        }
        (void)b.WithinTics(3 * kTicsPerSecond, respawned);
    }
    ASSERT_TRUE(respawned()) << "B never respawned; " << seen();
    Progress("respawned", a, b);
    // Where the ship stands half a second of both games' time after it was put down.
    ASSERT_TRUE(BothRun(a, b, kTicsPerSecond / 2));
    ASSERT_NO_FATAL_FAILURE(ExpectPlacedAtNamedStart(a, tap, "mode " + std::to_string(mode) + " respawned"));
    Screenshot("mode" + std::to_string(mode) + "_respawned");
    // Both rank lines (green, top left: "place / competitors : difference") count two competitors;
    // where the kill put A ahead (free for all, team deathmatch) A's place is first and B's second.
    // The pictures look for that within 4 s of A's time: a line shown anew or under a flash for a
    // moment is not what the test compares.
    {
        const auto rankLine = [](const zadTest::DecodedImage& picture, int window) {
            return MultiCountPixels(picture, window, 60, 38, 85, 12, MultiRankGreen);
        };
        const zadTest::DecodedImage respawned = PictureUntil(
            prefix + "_rank",
            [&](const zadTest::DecodedImage& p) {
                return rankLine(p, 0) > 40 && rankLine(p, 800) > 40 && MultiRankShapesDiffer(p, 78, 38, 37, 12) <= 10 &&
                       (!(mode == 1 || mode == 5) || MultiRankShapesDiffer(p, 60, 38, 18, 12) > 8);
            },
            a, 4 * kTicsPerSecond);
        EXPECT_GT(rankLine(respawned, 0), 40) << "no rank line on A";
        EXPECT_GT(rankLine(respawned, 800), 40) << "no rank line on B";
        // A different count or difference changes a whole digit (well over ten pixels); the same
        // text over different backgrounds differs in a few edge pixels at most.
        EXPECT_LE(MultiRankShapesDiffer(respawned, 78, 38, 37, 12), 10) << "the rank lines count different competitors";
        if (mode == 1 || mode == 5) {
            EXPECT_GT(MultiRankShapesDiffer(respawned, 60, 38, 18, 12), 8) << "A and B have the same place";
        }
    }

    // B flies forward; A's updates of B's ship follow.
    const zadVec3 before = tap.LastUpdate(1).position;
    b.Keys({"keydown", "w"});
    const bool moved =
        b.WithinTics(6 * kTicsPerSecond, [&] { return MultiDistance(tap.LastUpdate(1).position, before) > 50.0f; });
    b.Keys({"keyup", "w"});
    Screenshot("mode" + std::to_string(mode) + "_flown");
    EXPECT_TRUE(moved) << "A never saw B's ship move";
    Progress("flown", a, b);
    std::printf("mode %d: B flew %.0f units as A saw it\n", mode,
                double(MultiDistance(tap.LastUpdate(1).position, before)));

    const zadTest::WireTap::Counts counts = tap.GetCounts();
    std::printf("mode %d wire: %lld commands 26 (%lld idle, %.2f bytes a player each; %lld with a ship, %.2f bytes "
                "a player each); %lld updates (type 7) of %.1f bytes (%.1f as sent) over %.1f s: %.0f bytes a "
                "second to the client (%.0f at 60 a second)\n",
                mode, static_cast<long long>(counts.inputs), static_cast<long long>(counts.inputsIdle),
                counts.inputs > 0 ? double(counts.inputBytes - counts.inputs) / double(counts.inputs) : 0.0,
                static_cast<long long>(counts.inputsWithShip),
                counts.inputsWithShip > 0
                    ? double(counts.inputBytesWithShip - counts.inputsWithShip) / double(counts.inputsWithShip)
                    : 0.0,
                static_cast<long long>(counts.updates),
                counts.updates > 0 ? double(counts.updateBytes) / double(counts.updates) : 0.0,
                counts.updates > 0 ? double(counts.updateWireBytes) / double(counts.updates) : 0.0,
                counts.lastUpdate - counts.firstUpdate,
                counts.lastUpdate > counts.firstUpdate
                    ? double(counts.updateWireBytes) / (counts.lastUpdate - counts.firstUpdate)
                    : 0.0,
                counts.updates > 0 ? 60.0 * double(counts.updateWireBytes) / double(counts.updates) : 0.0);
    // B played both matches joined.
    EXPECT_EQ(b.Count("Disconnected from Server"), size_t(0)) << MultiplayerGame::Tail(b.Log());
    EXPECT_EQ(b.Count("Network shutdown"), size_t(0));
    tap.Stop();
    EndDuel(a, b);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, MultiplayerMatch, testing::Range(1, 7));

// The lower half of the Vulcan behind B's start, as it spins right of B's ship in A's view from
// A's start (either: the room with its starts and pickups is the same turned half round; A's
// 800 x 560 window at the screen's left edge; the pickup spans about x 431-448, y 264-298, and the
// bar over B's ship crosses it at y 279-282).
constexpr int kMultiPickupBoxX = 426, kMultiPickupBoxY = 284, kMultiPickupBoxW = 28, kMultiPickupBoxH = 16;

// The pixels of the box (x, y, width, height) of a whole-screen picture that differ between two
// pictures by more than 48 in some channel.
int MultiChangedPixels(const zadTest::DecodedImage& first, const zadTest::DecodedImage& second, int x, int y, int width,
                       int height)
{
    if (first.width != second.width || first.height != second.height || first.mode != second.mode) {
        return -1;
    }
    const int channels = first.mode == "RGBA" ? 4 : 3;
    int changed = 0;
    for (int row = y; row < y + height && row < first.height; ++row) {
        for (int column = x; column < x + width && column < first.width; ++column) {
            const size_t at = (size_t(row) * size_t(first.width) + size_t(column)) * size_t(channels);
            bool differs = false;
            for (int c = 0; c < 3; ++c) {
                differs =
                    differs || std::abs(int(first.pixels[at + size_t(c)]) - int(second.pixels[at + size_t(c)])) > 48;
            }
            changed += differs ? 1 : 0;
        }
    }
    return changed;
}

// A pickup the client's ship flies through on the duel level: the host (the authority over
// pickups) sends it as collected by the client's player (command 14 with one of the ids of its
// commands 13, which the join sent), and the host's window no longer shows it. B stands at the
// start the host named in the join (the one A does not stand on) facing A; a Vulcan lies behind
// each start, off the line between the ships, and B backs away from A through its own.
TEST_F(Multiplayer, APickupTheClientTakesOnTheDuelLevelDisappearsOnTheHost)
{
    MultiplayerGame a(m_root, "a", 0);
    MultiplayerGame b(m_root, "b", 800);
    zadTest::WireTap tap;
    ASSERT_NO_FATAL_FAILURE(JoinDuel(a, b, tap, {"+sv_gamemode", "1"}, ""));
    const std::vector<const MultiplayerGame*> games = {&a, &b};
    const auto inputsSince = [&tap](size_t from, uint8_t flag) {
        const std::vector<zadTest::WireInput> inputs = tap.Inputs();
        for (size_t i = from; i < inputs.size(); ++i) {
            if ((inputs[i].flags & flag) != 0 && (flag != 0x02 || inputs[i].actions != 0)) {
                return true;
            }
        }
        return false;
    };
    // The pickups' net ids, from the commands 13 of B's join.
    const auto pickupIds = [&tap] {
        std::vector<uint16_t> ids;
        for (const zadTest::WireCommand& command : MultiCommandsOf(tap.ServerCommands(), 13)) {
            if (command.payload.size() >= 6) {
                ids.push_back(uint16_t((command.payload[0] << 8) | command.payload[1]));
            }
        }
        return ids;
    };
    // B's player taking one of them: command 14 (net id, player id 1).
    const auto collected = [&] {
        const std::vector<uint16_t> ids = pickupIds();
        for (const zadTest::WireCommand& command : MultiCommandsOf(tap.ServerCommands(), 14)) {
            const uint16_t id =
                command.payload.size() == 3 ? uint16_t((command.payload[0] << 8) | command.payload[1]) : 0;
            if (command.payload.size() == 3 && command.payload[2] == 1 &&
                std::find(ids.begin(), ids.end(), id) != ids.end()) {
                return true;
            }
        }
        return false;
    };
    // B's ship stands at the start the host put it at (the join's command 12): it faces A with its
    // Vulcan behind it, whichever start A took.
    ASSERT_TRUE(a.WithinTics(10 * kTicsPerSecond, [&] { return pickupIds().size() == 2; }))
        << "the join did not send the duel's two pickups";
    ASSERT_FALSE(collected());
    // A's console closes (its headlight key shows in A's updates): the pictures show A's view.
    ASSERT_TRUE(CloseConsole(
        a, "f", [&] { return tap.LastUpdate(0).actions != 0; }, games))
        << "A's keys never showed";
    // The console is gone from the first frame after it closed; the two pictures before are taken
    // a second of A's time later, a quarter of a second of it apart.
    ASSERT_TRUE(a.WaitTics(kTicsPerSecond));
    Screenshot("pickup_before");
    ASSERT_TRUE(a.WaitTics(kTicsPerSecond / 4));
    Screenshot("pickup_before2");

    // B's console closes (its backward key shows on the wire), then B backs away until A sends the
    // pickup as taken.
    const size_t inputsBefore = tap.Inputs().size();
    ASSERT_TRUE(CloseConsole(
        b, "s", [&] { return inputsSince(inputsBefore, 0x02); }, games))
        << "B's keys never showed";
    for (int burst = 0; burst < 6 && !collected(); ++burst) {
        b.Keys({"keydown", "s"});
        (void)b.WithinTics(3 * kTicsPerSecond, collected);
        b.Keys({"keyup", "s"});
    }
    ASSERT_TRUE(collected()) << "A never sent the pickup as taken by B; B's ship is at " << tap.LastUpdate(1).position.x
                             << " " << tap.LastUpdate(1).position.y << " " << tap.LastUpdate(1).position.z;
    // Where the pickup spun in A's window: the picture after it was taken differs there from the
    // one before (the change between the two pictures before, as it turned, is printed), far more
    // than the two pictures after differ there. The pictures after are taken once both ships have
    // come to rest in A's time (B coasts from its backing away, A's ship drifts a little): neither
    // moved half a unit in A's updates over half a second of its tics. They lie a second of A's
    // tics apart, and the pair is taken again (a few times at most) while the place still
    // changes. A pickup that is still there changes it in every pair.
    const auto atRest = [&] {
        const zadVec3 ships[2] = {tap.LastUpdate(0).position, tap.LastUpdate(1).position};
        if (!a.WaitTics(kTicsPerSecond / 2)) {
            return true;
        }
        return MultiDistance(ships[0], tap.LastUpdate(0).position) < 0.5f &&
               MultiDistance(ships[1], tap.LastUpdate(1).position) < 0.5f;
    };
    int spun = 0;
    int gone = 0;
    int still = 0;
    for (int pair = 0; pair < 4; ++pair) {
        const size_t restFrom = a.TicMark();
        bool rested = atRest();
        while (!rested && !a.RanSince(restFrom, 10 * kTicsPerSecond)) {
            rested = atRest();
        }
        std::printf("the ships %s after %zu of A's tic lines\n", rested ? "rest" : "still move",
                    a.TicMark() - restFrom);
        Screenshot("pickup_after");
        ASSERT_TRUE(a.WaitTics(kTicsPerSecond));
        Screenshot("pickup_after2");
        const std::vector<zadTest::DecodedImage> pictures =
            zadTest::DecodeImages({m_root / "pickup_before.png", m_root / "pickup_before2.png",
                                   m_root / "pickup_after.png", m_root / "pickup_after2.png"},
                                  m_root);
        ASSERT_EQ(pictures.size(), 4u);
        const auto changedInBox = [&](size_t first, size_t second) {
            return MultiChangedPixels(pictures[first], pictures[second], kMultiPickupBoxX, kMultiPickupBoxY,
                                      kMultiPickupBoxW, kMultiPickupBoxH);
        };
        spun = changedInBox(0, 1);
        gone = changedInBox(0, 2);
        still = changedInBox(2, 3);
        std::printf("pickup box: %d pixels changed while it spun, %d once taken, %d after\n", spun, gone, still);
        if (still * 4 < gone) {
            break;
        }
    }
    EXPECT_GT(gone, 40) << "A's window still shows the pickup";
    // The bar over B's ship and A's slight drift touch the box's edge; the pickup's going changes
    // the place several times as much.
    EXPECT_LT(still * 4, gone) << "the place changes after as much as when the pickup went";

    tap.Stop();
    EndDuel(a, b);
}

// A game signed in to the stand-in platform (corvath-platform on a port of the system's choice):
// "connectip" on the sign-in screen says why it does not connect; the title screen shows the
// user's name and the service's picture of the user (Kite's colour, framed, bottom right) and
// publishes its presence to the service; in a level, a service stopped with SIGSTOP is noticed
// and said once in the log while the game plays on (its ship still reports), and the game says
// so again once the service answers.
TEST_F(Multiplayer, APlatformUsersTitleShowsTheirAvatarAndAStoppedServiceLeavesTheGamePlaying)
{
    const fs::path service = fs::path(kCorvath).parent_path() / "corvath-platform";
    ASSERT_EQ(access(service.c_str(), X_OK), 0) << service;
    const fs::path state = m_root / "service";
    fs::create_directories(state);
    const fs::path serviceOut = m_root / "service.txt";
    const pid_t servicePid = zadTest::SpawnProcess({service.string(), "--port", "0", "--state", state.string()}, {}, {},
                                                   serviceOut, m_root / "service.err");
    ASSERT_GT(servicePid, 0);
    struct ServiceEnd {
        pid_t pid;
        ~ServiceEnd()
        {
            kill(pid, SIGCONT);
            kill(pid, SIGTERM);
            zadTest::WaitForHelper(pid, 10s);
        }
    } serviceEnd{servicePid};
    int servicePort = 0;
    const auto serviceUp = std::chrono::steady_clock::now() + Scaled(10s);
    while (servicePort == 0 && std::chrono::steady_clock::now() < serviceUp) {
        std::this_thread::sleep_for(50ms);
        const std::string text = zadTest::ReadTextFile(serviceOut);
        if (text.rfind("port ", 0) == 0) {
            servicePort = std::atoi(text.c_str() + 5);
        }
    }
    ASSERT_GT(servicePort, 0) << zadTest::ReadTextFile(serviceOut);

    MultiplayerGame a(m_root, "a", 0);
    ASSERT_TRUE(a.StartWindowed(
        800, 560,
        {"+set", "platform_service", "127.0.0.1:" + std::to_string(servicePort), "+set", "platform_user", "Kite"}));
    ASSERT_TRUE(a.WaitForLog("Online platform: Successfully signed in as 'Kite'", 90s));
    ASSERT_TRUE(a.OpenConsole());
    ASSERT_TRUE(a.Command("connectip 127.0.0.1 " + std::to_string(kNetworkDefaultPort),
                          "connectip: not signed in yet; connect from the title screen"));
    EXPECT_EQ(a.Count("Connecting..."), 0u);

    // The title: the picture's box (64 of a virtual screen 1080 high, its corner at 92.5 % of
    // the width and height less 64) holds Kite's colour, the framed pattern's, over a dark ground.
    ASSERT_TRUE(a.Type({"returntotitle"}));
    ASSERT_TRUE(a.Keys({"key", "grave"}));
    const double unit = 560.0 / 1080.0;
    const int x0 = int(800.0 * 0.925 - 64.0 * unit) + 2;
    const int y0 = int(560.0 * 0.925 - 64.0 * unit) + 2;
    const int side = int(64.0 * unit) - 4;
    const auto shares = [&](const zadTest::DecodedImage& shot, double& kite, double& dark) {
        const size_t channels = shot.mode == "RGBA" ? 4 : 3;
        int n = 0;
        int kiteCount = 0;
        int darkCount = 0;
        for (int y = y0; y < y0 + side && y < shot.height; ++y) {
            for (int x = x0; x < x0 + side && x < shot.width; ++x) {
                const uint8_t* c = shot.pixels.data() + (size_t(y) * size_t(shot.width) + size_t(x)) * channels;
                ++n;
                kiteCount += std::abs(c[0] - 150) < 24 && std::abs(c[1] - 210) < 24 && std::abs(c[2] - 205) < 24;
                darkCount += c[0] < 48 && c[1] < 48 && c[2] < 56;
            }
        }
        kite = n > 0 ? double(kiteCount) / n : 0.0;
        dark = n > 0 ? double(darkCount) / n : 0.0;
    };
    double kite = 0.0;
    double dark = 0.0;
    PictureUntil(
        "title",
        [&](const zadTest::DecodedImage& shot) {
            shares(shot, kite, dark);
            return kite > 0.2 && dark > 0.2;
        },
        a, 30 * kTicsPerSecond);
    EXPECT_GT(kite, 0.2) << "no avatar of Kite's colour at " << x0 << "," << y0;
    EXPECT_GT(dark, 0.2);
    // The title's presence went through the online layer's event table to the service.
    const fs::path presence = m_root / "presence.txt";
    const pid_t ctl = zadTest::SpawnProcess(
        {service.string(), "--ctl", "--port", std::to_string(servicePort), "--state", state.string(), "print", "Kite"},
        {}, {}, presence, m_root / "ctl.err");
    ASSERT_GT(ctl, 0);
    EXPECT_EQ(zadTest::WaitForHelper(ctl, 20s), 0);
    EXPECT_NE(zadTest::ReadTextFile(presence).find("presence token \"mainmenu\""), std::string::npos)
        << zadTest::ReadTextFile(presence);

    // In a level, the service stops answering.
    ASSERT_TRUE(a.Keys({"key", "grave"}));
    ASSERT_TRUE(a.Type({"map alpha"}));
    ASSERT_TRUE(a.WaitForShip("alpha"));
    kill(servicePid, SIGSTOP);
    EXPECT_TRUE(a.WaitForLog("the platform service does not answer; offline until it answers again", 60s));
    // The game goes on: its ship reports again, twice.
    EXPECT_TRUE(a.WaitForShip("offline"));
    EXPECT_TRUE(a.WaitForShip("still"));
    kill(servicePid, SIGCONT);
    EXPECT_TRUE(a.WaitForLog("the platform service answers again", 60s));
    EXPECT_EQ(a.Count("the platform service does not answer"), 1u) << MultiplayerGame::Tail(a.Log());
    EXPECT_EQ(a.Quit(), 0) << MultiplayerGame::Tail(a.Log());
    ExpectClean(a);
}

} // namespace
