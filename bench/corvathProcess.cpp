// Whole-process figures of the game executable on a private X server: start-up to the first frame,
// shutdown, the main thread's CPU use while the game idles on two cores, and its resident memory.
// The peer for start-up, shutdown and memory is the least a game needs: a bare SDL program that
// opens a window of the same kind and closes it again (this program, started with --sdl-window).
//
// Every corvath run gets a fresh temporary home, so each is a first run (no zadengine.cfg).
#include "support/xvfb.h"

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

zadTest::Xvfb sXvfb;
std::string sSelf;

const std::string& Display()
{
    if (sXvfb.Display().empty()) {
        sXvfb.Start("1280x720x24");
    }
    return sXvfb.Display();
}

// A fresh temporary home and working directory.
struct RunFolder {
    RunFolder()
    {
        char pattern[] = "/tmp/corvath_bench_XXXXXX";
        root = mkdtemp(pattern);
        fs::create_directories(root / "home" / ".local" / "share");
        fs::create_directories(root / "work");
    }
    ~RunFolder()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

// Starts argv with stdout on a pipe (read end in *out) in the run folder's environment.
pid_t Spawn(const std::vector<std::string>& args, const RunFolder& folder, int* out, bool twoCores)
{
    // The X server starts first, so that it does not inherit the pipe.
    const std::string display = Display();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    std::vector<std::string> env = {"DISPLAY=" + display,
                                    "HOME=" + (folder.root / "home").string(),
                                    "XDG_DATA_HOME=" + (folder.root / "home" / ".local" / "share").string(),
                                    "SDL_VIDEODRIVER=x11",
                                    "ZAD_NONINTERACTIVE=1",
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> full = args;
    std::vector<char*> argv;
    for (std::string& a : full) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string work = (folder.root / "work").string();
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    if (twoCores) {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        CPU_SET(0, &cores);
        CPU_SET(1, &cores);
        sched_setaffinity(pid, sizeof(cores), &cores);
    }
    *out = fds[0];
    return pid;
}

// Reads the child's output until a line contains marker; false at end of output.
bool WaitForLine(int fd, const char* marker)
{
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.find(marker) != std::string::npos) {
            return true;
        }
        line.clear();
    }
    return false;
}

void Drain(int fd)
{
    char buffer[4096];
    while (read(fd, buffer, sizeof(buffer)) > 0) {
    }
    close(fd);
}

const char* CorvathPath()
{
    return ZAD_CORVATH_EXE;
}

// One program's start-up (spawn -> the line marker on its output) or shutdown (SIGTERM, the
// window-close path -> exit), per iteration.
void StartAndStop(benchmark::State& state, const std::vector<std::string>& args, const char* marker, bool shutdown)
{
    for (auto _ : state) {
        RunFolder folder;
        int out = -1;
        const auto t0 = Clock::now();
        const pid_t pid = Spawn(args, folder, &out, false);
        if (pid < 0 || !WaitForLine(out, marker)) {
            state.SkipWithError("the program did not start");
            break;
        }
        const auto t1 = Clock::now();
        kill(pid, SIGTERM);
        int status = 0;
        Drain(out);
        waitpid(pid, &status, 0);
        const auto t2 = Clock::now();
        const auto span = shutdown ? t2 - t1 : t1 - t0;
        state.SetIterationTime(std::chrono::duration<double>(span).count());
    }
}

// corvath: "Archive key built" is printed as the main loop starts the game, right before the
// game thread and the first frame.
void Corvath_StartUpToFirstFrame(benchmark::State& state, bool shutdown)
{
    StartAndStop(state, {CorvathPath(), "-stdout"}, "Archive key built", shutdown);
}

// The peer: a bare SDL program opening a window and closing it.
void Peer_SdlWindow(benchmark::State& state, bool shutdown)
{
    StartAndStop(state, {sSelf, "--sdl-window"}, "window shown", shutdown);
}

// Sends SIGTERM and waits up to timeout for the child to end; past it the child is killed.
// Whether it ended by itself.
bool EndWithin(pid_t pid, std::chrono::seconds timeout)
{
    kill(pid, SIGTERM);
    const auto end = Clock::now() + timeout;
    int status = 0;
    while (Clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

// CPU time (user + system) of one thread of pid, in clock ticks.
long ThreadTicks(pid_t pid, pid_t tid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::atol(field.c_str());
        } else if (i == 15) {
            stime = std::atol(field.c_str());
        }
    }
    return utime + stime;
}

// The main thread's share of one core while the game idles, on two cores (the main thread's id
// is the process id).
void Corvath_IdleMainThreadCpu(benchmark::State& state)
{
    const bool threaded = state.range(0) != 0;
    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    for (auto _ : state) {
        RunFolder folder;
        int out = -1;
        const pid_t pid = Spawn(
            {CorvathPath(), "-stdout", "+r_gameThreadRenderCommands", threaded ? "1" : "0", "+cl_engineFPS", "60"},
            folder, &out, true);
        if (pid < 0 || !WaitForLine(out, "Archive key built")) {
            state.SkipWithError("corvath did not start");
            break;
        }
        std::thread drain([out] { Drain(out); });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long before = ThreadTicks(pid, pid);
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const long after = ThreadTicks(pid, pid);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!EndWithin(pid, std::chrono::seconds(30))) {
            state.SkipWithError("corvath did not end on SIGTERM");
        }
        drain.join();
        state.SetIterationTime(seconds);
        state.counters["main_thread_core_percent"] = 100.0 * double(after - before) / ticksPerSecond / seconds;
    }
}

// Resident memory of a process in kB (VmRSS of /proc/<pid>/status), 0 when not readable.
long ResidentKilobytes(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

// The resident memory of an idle game at the title screen (argument 0), and of one hosting a
// network game (argument 1: the session's rings exist only while a session runs), with the bare
// SDL window program's figure beside it. Measured 3 s after the first frame.
void Corvath_IdleResidentMemory(benchmark::State& state)
{
    const bool hosting = state.range(0) != 0;
    for (auto _ : state) {
        // Without the start-up movies: the figure is the title screen's (or the session's).
        std::vector<std::string> args = {CorvathPath(), "-stdout", "+g_showintromovie", "0"};
        if (hosting) {
            args.insert(args.end(), {"+spawnipserver"});
        }
        RunFolder folder;
        int out = -1;
        const auto t0 = Clock::now();
        const pid_t pid = Spawn(args, folder, &out, false);
        if (pid < 0 || !WaitForLine(out, "Archive key built")) {
            state.SkipWithError("corvath did not start");
            break;
        }
        std::thread drain([out] { Drain(out); });
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const long game = ResidentKilobytes(pid);
        if (!EndWithin(pid, std::chrono::seconds(30))) {
            state.SkipWithError("corvath did not end on SIGTERM");
        }
        drain.join();
        int status = 0;

        RunFolder peerFolder;
        int peerOut = -1;
        const pid_t peer = Spawn({sSelf, "--sdl-window"}, peerFolder, &peerOut, false);
        long window = 0;
        if (peer > 0 && WaitForLine(peerOut, "window shown")) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            window = ResidentKilobytes(peer);
        }
        if (peer > 0) {
            kill(peer, SIGTERM);
            Drain(peerOut);
            waitpid(peer, &status, 0);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        state.counters["corvath_rss_MB"] = double(game) / 1024.0;
        state.counters["sdl_window_rss_MB"] = double(window) / 1024.0;
    }
}

int RunSdlWindow()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                                          SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL);
    if (window == nullptr) {
        return 1;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    SDL_PumpEvents();
    std::printf("window shown\n");
    std::fflush(stdout);
    for (;;) {
        SDL_Event event;
        if (SDL_WaitEvent(&event) && event.type == SDL_QUIT) {
            break;
        }
    }
    if (context) {
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

} // namespace

BENCHMARK_CAPTURE(Corvath_StartUpToFirstFrame, corvath, false)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer_SdlWindow, start_sdl_window, false)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Corvath_StartUpToFirstFrame, shutdown_corvath, true)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer_SdlWindow, shutdown_sdl_window, true)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Corvath_IdleResidentMemory)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Corvath_IdleMainThreadCpu)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    sSelf = fs::canonical("/proc/self/exe").string();
    if (argc > 1 && std::strcmp(argv[1], "--sdl-window") == 0) {
        return RunSdlWindow();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sXvfb.Stop();
    return 0;
}
