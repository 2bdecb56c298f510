// ctest-processors: 2
// The dedicated console as a player uses it: the game started with "-stdout" from a pipe copies
// its lines into that pipe and runs the command lines written into its standard input, one a
// frame, while the game goes on. The game runs under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathRun.h"

#include <gtest/gtest.h>

const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

class DedicatedConsoleTest : public CorvathTest {
protected:
    void TearDown() override
    {
        if (m_input >= 0) {
            close(m_input);
        }
        if (m_pump.joinable()) {
            // A test that stopped early leaves the game running: the pump ends with it.
            if (m_pid > 0 && !zadTest::ProcessEnded(m_pid)) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
            m_pump.join();
        }
        CorvathTest::TearDown();
    }

    // Starts the game as Start does, but with pipes for its standard input and output; what the
    // game writes to its output is copied into "stdout.txt" as it comes, where the fixture's waits
    // read it.
    pid_t StartPiped(const std::vector<std::string>& args)
    {
        std::vector<std::string> full = {kCorvath, "+cl_logTics", std::to_string(kTicLogInterval)};
        full.insert(full.end(), args.begin(), args.end());
        full.insert(full.end(), {"+g_showintromovie", "0"});
        const std::map<std::string, std::string> env = {
            {"DISPLAY", sDisplay},      {"HOME", m_home.string()},   {"XDG_DATA_HOME", m_dataHome.string()},
            {"SDL_VIDEODRIVER", "x11"}, {"ZAD_NONINTERACTIVE", "1"},
        };
        int output = -1;
        m_pid = zadTest::SpawnProcess(full, env, m_work, {}, m_root / "inherited.err", &m_input, &output);
        if (m_pid <= 0) {
            return m_pid;
        }
        const fs::path log = m_work / "stdout.txt";
        m_pump = std::thread([output, log] {
            const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            char buffer[4096];
            for (;;) {
                const ssize_t n = read(output, buffer, sizeof(buffer));
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    break;
                }
                if (file >= 0 && write(file, buffer, size_t(n)) != n) {
                    break;
                }
            }
            close(output);
            if (file >= 0) {
                close(file);
            }
        });
        m_game = GameWatch{};
        m_game.progress = zadTest::ProcessWatch(m_pid, {log, m_root / "inherited.err"});
        m_game.started = std::chrono::steady_clock::now();
        return m_pid;
    }

    // Writes the text into the game's standard input.
    bool Type(const std::string& text)
    {
        signal(SIGPIPE, SIG_IGN); // a game that has ended reports a failed write, not our end
        return write(m_input, text.data(), text.size()) == ssize_t(text.size());
    }

    std::string Log() const { return ReadFile(m_work / "stdout.txt"); }

    int m_input = -1;
    pid_t m_pid = -1;
    std::thread m_pump;
};

TEST_F(DedicatedConsoleTest, LinesWrittenToStandardInputRunAsConsoleCommandsWhileTheGameGoesOn)
{
    ASSERT_GT(StartPiped({"-stdout"}), 0);
    ASSERT_TRUE(WaitForStartUp());
    ASSERT_TRUE(WaitTics(10));
    // The pipe is the console: the game's lines come through it, and no "stdout.txt" of its own
    // is written (ours is the pump's copy).
    EXPECT_NE(Log().find("Dedicated console initialized"), std::string::npos);

    // A command line: it runs within a few frames (the unknown name is reported).
    const std::string probe = "Unknown command: stdin_probe";
    EXPECT_EQ(Log().find(probe), std::string::npos);
    ASSERT_TRUE(Type("stdin_probe\n"));
    ASSERT_TRUE(WaitTics(30));
    EXPECT_NE(Log().find(probe), std::string::npos) << LastLogLines();

    // An unfinished line waits for its end and the game goes on meanwhile.
    ASSERT_TRUE(Type("qu"));
    ASSERT_TRUE(WaitTics(30));
    ASSERT_TRUE(Type("it\n"));
    const GameRun run = Collect(m_pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    m_pump.join();
    const std::string log = Log();
    EXPECT_NE(log.find("Shutting down SDL"), std::string::npos) << log;
    ExpectCleanRun(run);
}

} // namespace
