// Helpers for tests that work on real files: a temporary directory removed at the end, whole-file
// reads and writes, deterministic contents and running the archive tools and other commands.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace filetest {

class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/zadfiles-XXXXXX";
        char* made = mkdtemp(pattern.data());
        if (!made) {
            ADD_FAILURE() << "mkdtemp failed";
            return;
        }
        m_path = made;
    }
    ~TempDir()
    {
        if (!m_path.empty()) {
            std::error_code ec;
            std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                         ec);
            std::filesystem::remove_all(m_path, ec);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& data)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Text that deflates well: numbered lines.
inline std::string TextData(size_t size, uint32_t seed)
{
    std::string out;
    out.reserve(size + 64);
    for (uint32_t line = 0; out.size() < size; ++line) {
        out += "line " + std::to_string(line * 7 + seed) + " of the test text, mostly the same words\n";
    }
    out.resize(size);
    return out;
}

// Bytes that do not deflate: a 64-bit xorshift stream.
inline std::string NoiseData(size_t size, uint64_t seed)
{
    std::string out(size, '\0');
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = static_cast<char>(x >> 56);
    }
    return out;
}

// Runs a shell command; its exit code (-1 when it did not exit normally).
inline int RunShell(const std::string& command)
{
    int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

inline std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Runs a shell command and gives what it wrote to its standard output; exitCode (where given)
// receives its exit code (-1 when it could not be run or did not exit normally).
inline std::string RunCapture(const std::string& command, int* exitCode = nullptr)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (exitCode != nullptr) {
            *exitCode = -1;
        }
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        out.append(buffer, n);
    }
    const int status = pclose(pipe);
    if (exitCode != nullptr) {
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return out;
}

// Runs a Python 3 script with the directory as its working directory.
inline int RunPython(const TempDir& dir, const std::string& script)
{
    std::string path = dir / "make_archive.py";
    WriteFile(path, script);
    return RunShell("cd " + Quote(dir.Path()) + " && python3 " + Quote(path) + " >/dev/null");
}

} // namespace filetest
