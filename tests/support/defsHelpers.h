// Helpers of the preprocessor and definition tests: real packages in a temporary base directory,
// made with Python's zipfile, mounted into the package file system, and a platform application
// that records warnings.
#pragma once

#include "core/cvar.h"
#include "core/parser.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/exception.h"
#include "platform/platformApp.h"
#include "support/recordingApp.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace defsTest {

namespace fs = std::filesystem;

inline bool AlwaysGameThread()
{
    return true;
}

inline void WriteFile(const std::string& path, const std::string& data)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

typedef std::vector<std::pair<std::string, std::string>> Members;

// Writes a zip package with Python's zipfile, members deflated and in the given order. A few
// members outside "defs/" are added so that no package is tiny.
inline void MakePackage(const std::string& path, const Members& members)
{
    fs::create_directories(fs::path(path).parent_path());
    Members all = members;
    for (int i = 0; i < 6; ++i) {
        all.push_back({"other/filler" + std::to_string(i) + ".dat", "filler"});
    }
    std::string script = "import zipfile, binascii\n"
                         "z = zipfile.ZipFile(binascii.unhexlify('" +
                         Hex(path) + "').decode(), 'w', zipfile.ZIP_DEFLATED)\n";
    for (const auto& m : all) {
        script += "z.writestr(binascii.unhexlify('" + Hex(m.first) + "').decode(), binascii.unhexlify('" +
                  Hex(m.second) + "'))\n";
    }
    script += "z.close()\n";
    const std::string scriptPath = path + ".py";
    WriteFile(scriptPath, script);
    const std::string command = "/usr/bin/python3 '" + scriptPath + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << script;
    fs::remove(scriptPath);
}

// A base directory whose packages are mounted in the order given (the last one wins), a fresh
// package service per test, warnings recorded and parse errors thrown.
class PackageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zaddefs-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        m_dir = made;
        m_previousApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        developer.Set("0");
        m_args = {"corvath", "-basepath", m_dir};
        m_argv.clear();
        for (const std::string& a : m_args) {
            m_argv.push_back(a.c_str());
        }
        PakFile_SetCommandLine(static_cast<int32>(m_argv.size()), m_argv.data());
        zad::cPakFile->Init();
        zadParser::SetGameThreadQuery(&AlwaysGameThread);
    }
    void TearDown() override
    {
        zadParser::SetGameThreadQuery(nullptr);
        zad::cPakFile->Shutdown();
        developer.Set("0");
        PakFile_SetCommandLine(0, nullptr);
        zadPlatform::cApp = m_previousApp;
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Makes and mounts a package.
    void Mount(const std::string& name, const Members& members)
    {
        const std::string path = m_dir + "/" + name;
        MakePackage(path, members);
        zad::cPakFile->LoadZipFile(path.c_str(), false);
        m_app.log.clear();
    }

    static int32 StaticBytes() { return zadTaggedMemory::StaticHeap.GetMemoryCounter(); }

    std::string m_dir;
    RecordingApp m_app;
    zadPlatformApp* m_previousApp = nullptr;
    std::vector<std::string> m_args;
    std::vector<const char*> m_argv;
};

} // namespace defsTest
