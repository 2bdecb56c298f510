// Two and three real game processes under one Xvfb on loopback UDP, driven by typing into their
// consoles: hosting and joining, leaving and the server's shutdown, a joiner with a mod package
// the host does not have, a host listed by the project's master-server stand-in, and a hostile
// peer flooding a host that keeps answering its console. Each game runs in folders of its own and
// writes its own log; the windows are placed side by side so that a click focuses the right one.
#include "support/processWatch.h"
#include "support/xvfb.h"

#include "network/networkKey.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kCorvath = ZAD_CORVATH_EXE;
using zadTest::Scaled;

zadTest::Xvfb sMultiXvfb;
std::string sMultiDisplay;

class MultiXvfbEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        sMultiDisplay = sMultiXvfb.Start("1600x560x24");
        ASSERT_FALSE(sMultiDisplay.empty()) << "Xvfb (package xvfb) is needed by these tests";
    }
    void TearDown() override { sMultiXvfb.Stop(); }
};

const testing::Environment* const sMultiEnv = testing::AddGlobalTestEnvironment(new MultiXvfbEnvironment);

std::string MultiReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

pid_t MultiSpawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                 const fs::path& dir, const fs::path& out, const fs::path& err)
{
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (env.find(entry.substr(0, entry.find('='))) == env.end()) {
            envText.push_back(entry);
        }
    }
    for (const auto& [name, value] : env) {
        envText.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argText = args;
    std::vector<char*> argv;
    for (std::string& a : argText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.empty() ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (!dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for a helper process (xdotool, import); kills it past the time-out. Its exit code, or -1.
int MultiWait(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + Scaled(timeout);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if ((r < 0 && errno != EINTR) || std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
}

bool MultiXdo(const std::vector<std::string>& args, std::string* output = nullptr, const fs::path& scratch = {})
{
    std::vector<std::string> full = {"xdotool"};
    full.insert(full.end(), args.begin(), args.end());
    const fs::path out = scratch.empty() ? fs::path() : scratch / "xdotool.out";
    const pid_t pid = MultiSpawn(full, {{"DISPLAY", sMultiDisplay}}, {}, out, {});
    if (pid < 0) {
        return false;
    }
    const int code = MultiWait(pid, 20s);
    if (output != nullptr && !out.empty()) {
        *output = MultiReadFile(out);
    }
    return code == 0;
}

// One game process with folders of its own.
class MultiGame {
public:
    MultiGame(const fs::path& root, const std::string& name, int x) : m_root(root / name), m_name(name), m_x(x)
    {
        m_work = m_root / "work";
        m_home = m_root / "home";
        m_base = m_root / "base";
        fs::create_directories(m_work);
        fs::create_directories(m_home / ".local" / "share" / "Oxbeam Studios" / "Corvath TQ");
        fs::create_directories(m_base);
        fs::create_symlink(fs::path(kCorvath).parent_path() / "CorvathTQ.zpf", m_base / "CorvathTQ.zpf");
    }
    ~MultiGame() { Kill(); }
    MultiGame(const MultiGame&) = delete;
    MultiGame& operator=(const MultiGame&) = delete;

    const fs::path& Base() const { return m_base; }
    pid_t Pid() const { return m_pid; }

    bool Start(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {kCorvath, "-basepath", m_base.string(), "+g_showintromovie", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::map<std::string, std::string> env = {
            {"DISPLAY", sMultiDisplay},
            {"HOME", m_home.string()},
            {"XDG_DATA_HOME", (m_home / ".local" / "share").string()},
            {"SDL_VIDEODRIVER", "x11"},
            {"ZAD_NONINTERACTIVE", "1"},
        };
        m_pid = MultiSpawn(args, env, m_work, m_root / "inherited.out", m_root / "inherited.err");
        return m_pid > 0;
    }

    std::string Log() const { return MultiReadFile(m_work / "stdout.txt"); }
    std::string Errors() const
    {
        return MultiReadFile(m_work / "stderr.txt") + MultiReadFile(m_root / "inherited.err");
    }

    // Waits until the log holds the text count times.
    testing::AssertionResult WaitForLog(const std::string& text, std::chrono::milliseconds timeout = 45s,
                                        size_t count = 1)
    {
        const auto end = std::chrono::steady_clock::now() + Scaled(timeout);
        for (;;) {
            const std::string log = Log();
            size_t found = 0;
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
                ++found;
            }
            if (found >= count) {
                return testing::AssertionSuccess();
            }
            if (zadTest::ProcessEnded(m_pid) || std::chrono::steady_clock::now() > end) {
                return testing::AssertionFailure() << m_name << ": \"" << text << "\" never appeared; the log ends:\n"
                                                   << Tail(log);
            }
            std::this_thread::sleep_for(100ms);
        }
    }

    // Finds the game's window, moves it to its place on the screen and opens the console.
    testing::AssertionResult OpenConsole()
    {
        if (testing::AssertionResult up = WaitForLog("Running game session", 90s); !up) {
            return up;
        }
        const auto end = std::chrono::steady_clock::now() + Scaled(45s);
        std::string ids;
        while (
            !MultiXdo({"search", "--all", "--onlyvisible", "--pid", std::to_string(m_pid), "--name", "^Corvath TQ - "},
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
        MultiXdo({"windowmove", m_window, std::to_string(m_x), "0"});
        if (!Focus() || !MultiXdo({"key", "grave"})) {
            return testing::AssertionFailure() << m_name << ": could not open the console";
        }
        return testing::AssertionSuccess();
    }

    // Raises the window, gives it the keyboard focus (no window manager runs) and clicks into it.
    bool Focus()
    {
        return MultiXdo({"windowraise", m_window}) && MultiXdo({"windowfocus", "--sync", m_window}) &&
               MultiXdo({"mousemove", "--window", m_window, "20", "20", "click", "1"});
    }

    testing::AssertionResult Type(const std::vector<std::string>& lines)
    {
        if (!Focus()) {
            return testing::AssertionFailure() << m_name << ": could not focus the window";
        }
        for (const std::string& line : lines) {
            if (!MultiXdo({"type", "--delay", "5", line}) || !MultiXdo({"key", "Return"})) {
                return testing::AssertionFailure() << m_name << ": could not type \"" << line << "\"";
            }
            // A command that changes the game's state (returntotitle) runs its change on the
            // next frames; the next line waits for them.
            std::this_thread::sleep_for(Scaled(700ms));
        }
        return testing::AssertionSuccess();
    }

    // Types "quit" and waits for the end; the exit code (-1 when it had to be killed).
    int Quit()
    {
        if (m_pid <= 0) {
            return -1;
        }
        Type({"quit"});
        const int code = MultiWait(m_pid, 60s);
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

    static std::string Tail(const std::string& log)
    {
        const size_t from = log.size() > 1500 ? log.size() - 1500 : 0;
        return log.substr(from);
    }

private:
    fs::path m_root, m_work, m_home, m_base;
    std::string m_name;
    int m_x;
    pid_t m_pid = -1;
    std::string m_window;
};

class Multiplayer : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(sMultiDisplay.empty());
        char pattern[] = "/tmp/corvath_mp_XXXXXX";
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

    // Hosts on A and returns the port it took.
    int Host(MultiGame& host)
    {
        EXPECT_TRUE(host.OpenConsole());
        EXPECT_TRUE(host.Type({"returntotitle", "spawnipserver"}));
        EXPECT_TRUE(host.WaitForLog("Server spawned on port "));
        return host.HostPort();
    }

    static void ExpectClean(const MultiGame& game)
    {
        const std::string errors = game.Errors();
        EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    }

    // The whole screen as the X server shows it, kept in the test's folder.
    void Screenshot(const std::string& name)
    {
        const pid_t pid = MultiSpawn({"import", "-window", "root", "PNG24:" + (m_root / (name + ".png")).string()},
                                     {{"DISPLAY", sMultiDisplay}}, {}, {}, {});
        if (pid > 0) {
            MultiWait(pid, 20s);
        }
    }

    fs::path m_root;
};

TEST_F(Multiplayer, JoinLeaveAndServerShutdown)
{
    MultiGame a(m_root, "a", 0);
    MultiGame b(m_root, "b", 800);
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    const int port = Host(a);
    ASSERT_GT(port, 0);
    // The first free port from 5029 on: 5029 unless another game on this machine hosts there.
    EXPECT_GE(port, int(kNetworkDefaultPort));

    ASSERT_TRUE(b.OpenConsole());
    ASSERT_TRUE(b.Type({"returntotitle", "connectip 127.0.0.1 " + std::to_string(port)}));
    EXPECT_TRUE(a.WaitForLog("Got new connect, node 1"));
    EXPECT_TRUE(b.WaitForLog("Connected!"));
    EXPECT_TRUE(b.WaitForLog("I am node 1"));
    // Both consoles, kept with a failed run's files.
    Screenshot("connected");

    // B leaves ("Left the game" is the reason A removes its player with; A prints nothing of it):
    // node 1 is free again, so B joining again is node 1 once more.
    ASSERT_TRUE(b.Type({"netshutdown"}));
    EXPECT_TRUE(b.WaitForLog("zadNetwork::Shutdown(): Network shutdown"));

    // B joins again and A ends the game: B is told.
    ASSERT_TRUE(b.Type({"connectip 127.0.0.1 " + std::to_string(port)}));
    EXPECT_TRUE(a.WaitForLog("Got new connect, node 1", 45s, 2));
    EXPECT_TRUE(b.WaitForLog("Connected!", 45s, 2));
    ASSERT_TRUE(a.Type({"netshutdown"}));
    EXPECT_TRUE(b.WaitForLog("Server shutdown"));

    EXPECT_EQ(b.Quit(), 0) << MultiGame::Tail(b.Log());
    EXPECT_EQ(a.Quit(), 0) << MultiGame::Tail(a.Log());
    ExpectClean(a);
    ExpectClean(b);
}

TEST_F(Multiplayer, AJoinerWithAModPackageIsRefused)
{
    MultiGame a(m_root, "a", 0);
    MultiGame b(m_root, "b", 800);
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
    ASSERT_TRUE(b.OpenConsole());
    ASSERT_TRUE(b.Type({"returntotitle", "connectip 127.0.0.1 " + std::to_string(port)}));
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
    const pid_t masterPid = MultiSpawn({master.string(), "0"}, {}, {}, masterOut, m_root / "master.err");
    ASSERT_GT(masterPid, 0);
    int masterPort = 0;
    for (int i = 0; i < 200 && masterPort == 0; ++i) {
        std::this_thread::sleep_for(50ms);
        const std::string text = MultiReadFile(masterOut);
        if (text.rfind("port ", 0) == 0) {
            masterPort = std::atoi(text.c_str() + 5);
        }
    }
    ASSERT_GT(masterPort, 0) << MultiReadFile(masterOut);
    const std::string masterAddress = "127.0.0.1:" + std::to_string(masterPort);

    MultiGame c(m_root, "c", 0);
    MultiGame b(m_root, "b", 800);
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
    EXPECT_TRUE(listed) << MultiGame::Tail(b.Log());
    EXPECT_EQ(b.Quit(), 0);
    EXPECT_EQ(c.Quit(), 0);
    kill(masterPid, SIGTERM);
    MultiWait(masterPid, 10s);
    ExpectClean(b);
    ExpectClean(c);
}

// A hostile peer on loopback: short, random, spoofed and flooding datagrams at a hosting game.
// The game keeps answering its console, and a real client still joins afterwards.
TEST_F(Multiplayer, AHostileFloodLeavesTheHostAnswering)
{
    MultiGame a(m_root, "a", 0);
    MultiGame b(m_root, "b", 800);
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
            const std::string text = MultiReadFile(entry.path());
            const std::vector<uint8_t> bytes(text.begin(), text.end());
            sendTo(sock, bytes);
            sendTo(sock, MultiFrame(bytes, kNetworkDefaultKey));
            ++seeds;
        }
    }
    EXPECT_GT(seeds, 10);

    // Eight peers of their own ports on one address ask to join (spoofed requests: nobody plays
    // behind them), each one five times: one new node a second per address, so one of them gets a
    // node. Then each sends a stray accept and acknowledgments far above anything the server sent,
    // under the key it asked for.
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
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(a.Log().find("Got new connect, node 2"), std::string::npos) << "two new nodes in one second";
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
    // and at most once a second (all of them arrive within a second or two).
    EXPECT_TRUE(a.WaitForLog("Illegal acknowledgment recieved (recv 2147483632, have ", 10s));
    std::this_thread::sleep_for(2s);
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
    for (int i = 0; i < 100000 && std::chrono::steady_clock::now() - started < 20s; ++i) {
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
    ASSERT_TRUE(b.OpenConsole());
    ASSERT_TRUE(b.Type({"returntotitle", "connectip 127.0.0.1 " + std::to_string(port)}));
    EXPECT_TRUE(b.WaitForLog("Connected!"));
    EXPECT_EQ(b.Quit(), 0);
    EXPECT_EQ(a.Quit(), 0);
    ExpectClean(a);
    ExpectClean(b);
}

} // namespace
