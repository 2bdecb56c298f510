// A base directory in a temporary folder holding one package "CorvathTQ.zpf" made from the
// members given, mounted in the package file system for as long as the object lives. For
// benchmarks that read through the package service; members are deflated.
#pragma once

#include "core/zpf.h"
#include "support/zipWriter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace zadTest {

class MountedPackage {
public:
    typedef std::vector<std::pair<std::string, std::string>> Members;

    explicit MountedPackage(const Members& members)
    {
        char pattern[] = "/tmp/zad-package-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::fprintf(stderr, "cannot make a temporary folder\n");
            std::exit(1);
        }
        m_dir = pattern;
        ZipWriter zip;
        for (const auto& member : members) {
            zip.Add(member.first, 8, member.second, RawDeflate(member.second));
        }
        std::ofstream(m_dir + "/CorvathTQ.zpf", std::ios::binary) << zip.Bytes();
        m_args = {"corvath", "-basepath", m_dir};
        for (const std::string& a : m_args) {
            m_argv.push_back(a.c_str());
        }
        PakFile_SetCommandLine(static_cast<int32>(m_argv.size()), m_argv.data());
        zad::cPakFile->Init();
        zad::cPakFile->LoadZipFile("CorvathTQ.zpf", true);
    }
    ~MountedPackage()
    {
        zad::cPakFile->Shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    MountedPackage(const MountedPackage&) = delete;
    MountedPackage& operator=(const MountedPackage&) = delete;

private:
    std::string m_dir;
    std::vector<std::string> m_args;
    std::vector<const char*> m_argv;
};

} // namespace zadTest
