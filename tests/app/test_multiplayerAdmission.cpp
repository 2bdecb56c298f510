// ctest-processors: 3
// Who a hosting game lets in, against senders that forge their source: two real game processes
// under one Xvfb on loopback UDP (A hosts from its title screen, B joins by typing "connectip"),
// and senders on other loopback addresses (any of 127.0.0.0/8 can be bound) that never read what
// the host sends them. Guessing the challenge takes no player records, nodes whose clients went
// blind are not kept alive by what is sent from their addresses, and a flood of requests that
// never answer keeps no real client out: each time B joins within a few seconds of the host's
// time.
#include "support/corvathMultiplayer.h"
#include "support/gameTics.h"
#include "support/processWatch.h"
#include "support/scriptedPeer.h"
#include "support/xvfb.h"

#include "network/networkKey.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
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
using zadTest::kTicLine;
using zadTest::kTicLogInterval;
using zadTest::kTicsPerSecond;
using zadTest::Scaled;

// A game that logs no tic line for this long (scaled) has stopped counting its time.
constexpr std::chrono::seconds kAdmissionTicStall{30};

const testing::Environment* const sAdmissionEnv =
    testing::AddGlobalTestEnvironment(new zadTest::MultiplayerXvfbEnvironment);

bool AdmissionXdo(const std::vector<std::string>& args, std::string* output = nullptr, const fs::path& scratch = {})
{
    return zadTest::RunXdotool(zadTest::sMultiplayerDisplay, args, output, scratch);
}

// One game process with folders of its own, driven through its console.
class AdmissionGame {
public:
    AdmissionGame(const fs::path& root, const std::string& name, int x) : m_root(root / name), m_name(name), m_x(x)
    {
        m_work = m_root / "work";
        m_home = m_root / "home";
        m_base = m_root / "base";
        fs::create_directories(m_work);
        fs::create_directories(m_home / ".local" / "share" / "Oxbeam Studios" / "Corvath TQ");
        fs::create_directories(m_base);
        fs::create_symlink(fs::path(kCorvath).parent_path() / "CorvathTQ.zpf", m_base / "CorvathTQ.zpf");
    }
    ~AdmissionGame() { Kill(); }
    AdmissionGame(const AdmissionGame&) = delete;
    AdmissionGame& operator=(const AdmissionGame&) = delete;

    pid_t Pid() const { return m_pid; }

    bool Start()
    {
        const std::vector<std::string> args = {kCorvath,
                                               "-basepath",
                                               m_base.string(),
                                               "+g_showintromovie",
                                               "0",
                                               "+cl_logTics",
                                               std::to_string(kTicLogInterval)};
        const std::map<std::string, std::string> env = {
            {"DISPLAY", zadTest::sMultiplayerDisplay},
            {"HOME", m_home.string()},
            {"XDG_DATA_HOME", (m_home / ".local" / "share").string()},
            {"SDL_VIDEODRIVER", "x11"},
            {"ZAD_NONINTERACTIVE", "1"},
        };
        m_pid = zadTest::SpawnProcess(args, env, m_work, m_root / "inherited.out", m_root / "inherited.err");
        m_started = std::chrono::steady_clock::now();
        return m_pid > 0;
    }

    std::string Log() const { return zadTest::ReadTextFile(m_work / "stdout.txt"); }
    std::string Errors() const
    {
        return zadTest::ReadTextFile(m_work / "stderr.txt") + zadTest::ReadTextFile(m_root / "inherited.err");
    }
    size_t Count(const std::string& text) const { return zadTest::CountInLog(Log(), text); }

    // Waits until the log holds the text count times.
    testing::AssertionResult WaitForLog(const std::string& text, std::chrono::milliseconds timeout = 45s,
                                        size_t count = 1)
    {
        return zadTest::WaitForLogText([this] { return Log(); }, text, timeout, count, m_pid, m_name, Tail);
    }

    // Waits until ready says so, for at most the given tics of the game's time from now, running
    // step between looks; without ready, until the tics have run. It fails when the game has
    // ended or has logged no tic line for kAdmissionTicStall (scaled); kLongestWait is the
    // backstop.
    testing::AssertionResult WithinTics(int tics, const std::function<bool()>& ready,
                                        const std::function<void()>& step = {})
    {
        const size_t mark = TicMark();
        size_t seen = mark;
        const auto backstop = std::chrono::steady_clock::now() + zadTest::kLongestWait;
        auto deadline = std::chrono::steady_clock::now() + Scaled(kAdmissionTicStall);
        for (;;) {
            if (ready && ready()) {
                return testing::AssertionSuccess();
            }
            if (TicMark() >= zadTest::TicLinesAfter(mark, tics)) {
                if (!ready) {
                    return testing::AssertionSuccess();
                }
                return testing::AssertionFailure() << m_name << ": not within " << tics << " tics; the log ends:\n"
                                                   << Tail(Log());
            }
            const auto now = std::chrono::steady_clock::now();
            if (const size_t lines = TicMark(); lines > seen) {
                seen = lines;
                deadline = std::min(backstop, now + Scaled(kAdmissionTicStall));
            }
            if (zadTest::ProcessEnded(m_pid) || now > deadline) {
                return testing::AssertionFailure() << m_name << " ended or stopped counting its tics; the log ends:\n"
                                                   << Tail(Log());
            }
            if (step) {
                step();
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
    }

    // A mark of the game's own time: the count of its log's tic lines so far.
    size_t TicMark() const { return Count(kTicLine); }

    // Finds the game's window, moves it to its place on the screen and opens the console.
    testing::AssertionResult OpenConsole()
    {
        // The first start-up measures the machine's slowness (support/processWatch.h).
        const bool measured = zadTest::Slowness::Measured();
        if (testing::AssertionResult up =
                WaitForLog("Running game session", measured ? std::chrono::milliseconds(90s)
                                                            : std::chrono::milliseconds(zadTest::kLongestWait));
            !up) {
            return up;
        }
        if (!measured) {
            const long long ticks = zadTest::ProcessTreeCpuTicks(m_pid);
            zadTest::Slowness::NoteStartUp(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started),
                ticks > 0 ? double(ticks) / double(sysconf(_SC_CLK_TCK)) : 0.0);
        }
        const auto end = std::chrono::steady_clock::now() + Scaled(45s);
        std::string ids;
        while (!AdmissionXdo(
                   {"search", "--all", "--onlyvisible", "--pid", std::to_string(m_pid), "--name", "^Corvath TQ - "},
                   &ids, m_root) ||
               ids.empty()) {
            if (std::chrono::steady_clock::now() > end) {
                return testing::AssertionFailure() << m_name << ": no game window";
            }
            std::this_thread::sleep_for(200ms);
        }
        // A back end that falls back replaces the first window: the newest one is the game's.
        std::istringstream list(ids);
        for (std::string id; std::getline(list, id);) {
            if (!id.empty()) {
                m_window = id;
            }
        }
        AdmissionXdo({"windowmove", m_window, std::to_string(m_x), "0"});
        if (!Focus() || !AdmissionXdo({"key", "grave"})) {
            return testing::AssertionFailure() << m_name << ": could not open the console";
        }
        return testing::AssertionSuccess();
    }

    // Raises the window, gives it the keyboard focus (no window manager runs) and clicks into it.
    bool Focus()
    {
        return AdmissionXdo({"windowraise", m_window}) && AdmissionXdo({"windowfocus", "--sync", m_window}) &&
               AdmissionXdo({"mousemove", "--window", m_window, "20", "20", "click", "1"});
    }

    testing::AssertionResult Type(const std::vector<std::string>& lines)
    {
        if (!Focus()) {
            return testing::AssertionFailure() << m_name << ": could not focus the window";
        }
        for (const std::string& line : lines) {
            if (!AdmissionXdo({"type", "--delay", "5", line}) || !AdmissionXdo({"key", "Return"})) {
                return testing::AssertionFailure() << m_name << ": could not type \"" << line << "\"";
            }
            // A command that changes the game's state runs its change on the next frames.
            std::this_thread::sleep_for(Scaled(700ms));
        }
        return testing::AssertionSuccess();
    }

    // Types the line until the log holds expect once more than before it (keys typed on a loaded
    // machine can be lost).
    testing::AssertionResult Command(const std::string& line, const std::string& expect,
                                     std::chrono::milliseconds timeout = 30s, int tries = 3)
    {
        const size_t before = Count(expect);
        for (int attempt = 0; attempt < tries; ++attempt) {
            if (!Type({line})) {
                continue;
            }
            if (WaitForLog(expect, timeout, before + 1)) {
                return testing::AssertionSuccess();
            }
            if (zadTest::ProcessEnded(m_pid)) {
                break;
            }
        }
        return testing::AssertionFailure()
               << m_name << ": \"" << line << "\" never gave \"" << expect << "\"; the log ends:\n"
               << Tail(Log());
    }

    // Types "quit" and waits for the end; the exit code (-1 when it had to be killed).
    int Quit()
    {
        if (m_pid <= 0) {
            return -1;
        }
        const size_t unknown = Count("Unknown command: ");
        Type({"quit"});
        const auto end = std::chrono::steady_clock::now() + Scaled(30s);
        while (!zadTest::ProcessEnded(m_pid) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(200ms);
        }
        if (!zadTest::ProcessEnded(m_pid)) {
            // A console that was closed took the line as keys of the game: open it, quit again.
            if (Count("Unknown command: ") == unknown) {
                AdmissionXdo({"windowfocus", "--sync", m_window});
                AdmissionXdo({"key", "grave"});
            }
            Type({"quit"});
        }
        const int code = zadTest::WaitForHelper(m_pid, 60s);
        m_pid = -1;
        return code;
    }

    void Kill()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    // The port the hosted game took, from "Server spawned on port N" (0 when not there).
    int HostPort() const
    {
        const std::string log = Log();
        const size_t at = log.find("Server spawned on port ");
        return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 23);
    }

    // The package hash the game built, from "Archive key built <hash>" ("" when not there).
    std::string PackageHash() const
    {
        const std::string log = Log();
        const size_t at = log.find("Archive key built ");
        return at == std::string::npos ? std::string() : log.substr(at + 18, log.find_first_of("\r\n", at) - at - 18);
    }

    // The end of a log, without its tic lines and the host's lines for each forged request.
    static std::string Tail(const std::string& log)
    {
        std::string lines;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);) {
            if (line.find(kTicLine) == std::string::npos && line.find("Got new connect, node") == std::string::npos) {
                lines += line + "\n";
            }
        }
        const size_t from = lines.size() > 1500 ? lines.size() - 1500 : 0;
        return lines.substr(from);
    }

private:
    fs::path m_root, m_work, m_home, m_base;
    std::string m_name;
    int m_x;
    pid_t m_pid = -1;
    std::chrono::steady_clock::time_point m_started{};
    std::string m_window;
};

// A connect request of the game's build with the package hash, for the local players.
zadPacketBuffer AdmissionRequest(uint32 key, const std::string& hash, uint8 localPlayers)
{
    zadPacketBuffer out;
    out.WriteByte(zadTest::ScriptedPeer::kConnect);
    out.WriteUInt32(key);
    out.WriteString(hash.c_str(), int32(hash.size()));
    out.WriteString("Zad Engine", 10);
    out.WriteString("Pelmor", 6);
    out.WriteByte(3);
    out.WriteByte(6);
    out.WriteString("Corvath TQ", 10);
    out.WriteByte(1);
    out.WriteByte(4);
    out.WriteByte(1);
    out.WriteByte(localPlayers);
    return out;
}

// A sender on a loopback address of its own that never reads: a socket bound to the address for
// the frames given (each payload framed under its key), closed afterwards.
void AdmissionSendFrom(uint32 loopbackAddress, uint16 gamePort,
                       const std::vector<std::pair<zadPacketBuffer, uint32>>& payloads)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(loopbackAddress);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) == 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(gamePort);
        for (const auto& [payload, key] : payloads) {
            const zadPacketBuffer frame = zadNetworkLocal::Wrap(payload, key);
            sendto(fd, frame.Data(), size_t(frame.Length()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        }
    }
    close(fd);
}

zadPacketBuffer AdmissionBytes(std::initializer_list<uint8> bytes)
{
    zadPacketBuffer out;
    for (const uint8 b : bytes) {
        out.WriteByte(b);
    }
    return out;
}

class MultiplayerAdmission : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(zadTest::sMultiplayerDisplay.empty());
        char pattern[] = "/tmp/corvath_adm_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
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

    // A and B started; A hosts from its title screen. The port A took (0: it did not).
    int StartAndHost(AdmissionGame& a, AdmissionGame& b)
    {
        EXPECT_TRUE(a.Start());
        EXPECT_TRUE(b.Start());
        EXPECT_TRUE(a.OpenConsole());
        EXPECT_TRUE(a.Type({"returntotitle", "spawnipserver"}));
        EXPECT_TRUE(a.WaitForLog("Server spawned on port "));
        return a.HostPort();
    }

    // B asks to join the game hosted on the port, from its title screen.
    static testing::AssertionResult Connect(AdmissionGame& joiner, int port)
    {
        if (testing::AssertionResult open = joiner.OpenConsole(); !open) {
            return open;
        }
        if (testing::AssertionResult title = joiner.Type({"returntotitle"}); !title) {
            return title;
        }
        return joiner.Command("connectip 127.0.0.1 " + std::to_string(port), "Connecting...");
    }

    // B's player joined A's game within a few seconds of A's time (the count-th player to join),
    // and B was never refused.
    static void ExpectJoined(AdmissionGame& a, AdmissionGame& b, size_t count, const std::function<void()>& step = {})
    {
        EXPECT_TRUE(a.WithinTics(
            10 * kTicsPerSecond, [&] { return a.Count("answered its challenge: 1 player(s) joined") >= count; }, step))
            << "B's player never joined";
        EXPECT_TRUE(b.WaitForLog("Connected!", 10s));
        EXPECT_EQ(b.Log().find("Server full"), std::string::npos) << AdmissionGame::Tail(b.Log());
        EXPECT_EQ(b.Log().find("Disconnected from Server"), std::string::npos) << AdmissionGame::Tail(b.Log());
    }

    static void QuitBoth(AdmissionGame& a, AdmissionGame& b)
    {
        EXPECT_EQ(b.Quit(), 0) << AdmissionGame::Tail(b.Log());
        EXPECT_EQ(a.Quit(), 0) << AdmissionGame::Tail(a.Log());
        for (const AdmissionGame* game : {&a, &b}) {
            const std::string errors = game->Errors();
            EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << errors;
            EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
        }
    }

    fs::path m_root;
};

// A thousand forged addresses each ask for 8 or 7 players (with the host's own player, two such
// would take every record) and at once send four guesses of what came back. Nobody joins, and
// B does.
TEST_F(MultiplayerAdmission, GuessingTheChallengeTakesNoRecords)
{
    AdmissionGame a(m_root, "a", 0);
    AdmissionGame b(m_root, "b", 800);
    const int port = StartAndHost(a, b);
    ASSERT_GT(port, 0);
    const std::string hash = a.PackageHash();
    ASSERT_FALSE(hash.empty());

    std::mt19937 random(1225);
    for (uint32 n = 0; n < 1000; ++n) {
        const uint32 key = 0x5C000000u + n;
        std::vector<std::pair<zadPacketBuffer, uint32>> datagrams;
        datagrams.emplace_back(AdmissionRequest(key, hash, uint8(n % 2 == 0 ? 8 : 7)), kNetworkDefaultKey);
        for (int g = 0; g < 4; ++g) {
            datagrams.emplace_back(AdmissionBytes({zadTest::ScriptedPeer::kPing, uint8(random())}), key);
        }
        // 127.5.x.y, one address each.
        AdmissionSendFrom((127u << 24) | (5u << 16) | (n + 1), uint16(port), datagrams);
        // Paced so that the host's socket buffer holds what comes between two of its frames.
        if (n % 20 == 19) {
            std::this_thread::sleep_for(20ms);
        }
    }
    // A second of the host's time reads them all.
    ASSERT_TRUE(a.WithinTics(kTicsPerSecond, {}));
    EXPECT_EQ(a.Count("player(s) joined"), size_t(0)) << AdmissionGame::Tail(a.Log());

    ASSERT_TRUE(Connect(b, port));
    ExpectJoined(a, b, 1);
    EXPECT_EQ(a.Count("player(s) joined"), size_t(1)) << AdmissionGame::Tail(a.Log());
    QuitBoth(a, b);
}

// Fifteen scripted clients on addresses of their own join (with the host's player every record is
// taken) and then read nothing more. Every ten seconds of the host's time each sends command
// data, player updates and an acknowledgment that advances nothing. They time out all the same,
// and B joins. (A guessed echo is left out here: one in 256 would keep a node a while longer; the
// in-process tests send a wrong one.) The network counts its time-out in frames, which a loaded
// machine runs fewer of a tic: the wait is long, and ends as soon as they are gone.
TEST_F(MultiplayerAdmission, BlindNodesAreNotKeptAlive)
{
    AdmissionGame a(m_root, "a", 0);
    AdmissionGame b(m_root, "b", 800);
    const int port = StartAndHost(a, b);
    ASSERT_GT(port, 0);

    std::vector<std::unique_ptr<zadTest::ScriptedPeer>> peers;
    for (uint32 i = 0; i < 15; ++i) {
        peers.push_back(std::make_unique<zadTest::ScriptedPeer>());
        zadTest::ScriptedPeer& peer = *peers.back();
        ASSERT_TRUE(peer.Open(0, (127u << 24) | (6u << 16) | (1 + i)));
        peer.SetGamePort(uint16(port));
        ASSERT_TRUE(peer.Connect(0x6D000000u + i, Scaled(30s))) << AdmissionGame::Tail(a.Log());
        // The rest of the challenge is echoed while the peer reads.
        ASSERT_TRUE(a.WithinTics(
            5 * kTicsPerSecond, [&] { return a.Count("answered its challenge: 1 player(s) joined") >= i + 1; },
            [&] { peer.Drain(50ms); }))
            << "peer " << i;
    }
    for (auto& peer : peers) {
        peer->Drain(200ms);
    }

    // Blind from here on.
    size_t nextForgery = 0;
    const auto forge = [&] {
        if (a.TicMark() < nextForgery) {
            std::this_thread::sleep_for(20ms);
            return;
        }
        nextForgery = a.TicMark() + size_t(10 * kTicsPerSecond / kTicLogInterval);
        for (auto& peer : peers) {
            peer->SendBytes({zadTest::ScriptedPeer::kCommandData});
            peer->SendBytes({zadTest::ScriptedPeer::kUpdates, 0, 0, 0, 1});
            peer->SendAck();
        }
    };
    EXPECT_TRUE(a.WithinTics(
        200 * kTicsPerSecond, [&] { return a.Count("Dropped node") >= 15; }, forge))
        << "the blind nodes were kept";

    ASSERT_TRUE(Connect(b, port));
    ExpectJoined(a, b, 16);
    QuitBoth(a, b);
}

// Twenty requests from forged addresses that never answer come for each frame of the host, from
// before B asks to join until it has: B joins within a few seconds, and nobody else does.
TEST_F(MultiplayerAdmission, AFloodOfRequestsKeepsNoRealClientOut)
{
    AdmissionGame a(m_root, "a", 0);
    AdmissionGame b(m_root, "b", 800);
    const int port = StartAndHost(a, b);
    ASSERT_GT(port, 0);
    const std::string hash = a.PackageHash();
    ASSERT_FALSE(hash.empty());

    std::atomic<bool> flooding{true};
    std::atomic<uint32> sent{0};
    std::thread flood([&] {
        // Bounded: at most ten minutes of it.
        for (uint32 n = 0; flooding && n < 36000; ++n) {
            for (uint32 r = 0; r < 20; ++r) {
                const uint32 i = n * 20 + r;
                // 127.7.0.1 on: one address each.
                AdmissionSendFrom((127u << 24) | (7u << 16) | ((i % 0xFFFE) + 1), uint16(port),
                                  {{AdmissionRequest(0x7E000000u + i, hash, 1), kNetworkDefaultKey}});
            }
            sent += 20;
            std::this_thread::sleep_for(16ms);
        }
    });
    EXPECT_TRUE(a.WithinTics(kTicsPerSecond, {}));
    const testing::AssertionResult connecting = Connect(b, port);
    ExpectJoined(a, b, 1);
    flooding = false;
    flood.join();
    ASSERT_TRUE(connecting);
    EXPECT_GT(sent.load(), 1000u);
    EXPECT_EQ(a.Count("player(s) joined"), size_t(1)) << AdmissionGame::Tail(a.Log());
    QuitBoth(a, b);
}

} // namespace
