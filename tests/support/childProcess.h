// What every app test that starts programs of its own needs: a program started with its output in
// files and a whole file read back as text. support/corvathRun.h (one game under its fixture) and
// support/corvathMultiplayer.h (several games side by side) both start their children here.
#pragma once

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h> // environ (a GNU extension, declared with _GNU_SOURCE, which g++ and clang++ define)
#include <vector>

namespace zadTest {

// A whole file as text ("" when it cannot be read).
inline std::string ReadTextFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts a program with the given additions to this process's environment; its standard input is
// /dev/null, its output and errors go to the files (or /dev/null), its working directory is dir
// (this one's when empty). The child's id, or -1.
// With input given, the child's standard input is a pipe instead and *input is the end this
// process writes to; with output given, its standard output is a pipe (out is not used) and
// *output is the end this process reads from. The ends are close-on-exec, and this process closes
// them; they are -1 when the child could not be started.
inline pid_t SpawnProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                          const std::filesystem::path& dir, const std::filesystem::path& out,
                          const std::filesystem::path& err, int* input = nullptr, int* output = nullptr)
{
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    if ((input && pipe2(inPipe, O_CLOEXEC) != 0) || (output && pipe2(outPipe, O_CLOEXEC) != 0)) {
        for (int fd : {inPipe[0], inPipe[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return -1;
    }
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
    if (input) {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err.empty() ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (!dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are its own now; ours stay open only for a child that runs.
    for (int fd : {inPipe[0], outPipe[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (rc != 0) {
        for (int fd : {inPipe[1], outPipe[0]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        inPipe[1] = outPipe[0] = -1;
    }
    if (input) {
        *input = inPipe[1];
    }
    if (output) {
        *output = outPipe[0];
    }
    return rc == 0 ? pid : -1;
}

} // namespace zadTest
