// A base directory in a temporary folder holding one package "CorvathTQ.zpf" made from the
// members given, mounted in the package file system for as long as the object lives. For
// benchmarks that read through the package service; members are deflated. BaseAndModPackages
// adds a mod package beside it, for what depends on which package a file comes from.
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

// A base package "CorvathTQ.zpf" and, when asked, a mod package "mods/mod.zpf" under a folder the
// caller names, written with stored members and mounted as the game does (the base package, then
// LoadModPackages). Mount may be called again with other members; the mount is left to the
// caller's own clean-up (zad::cPakFile->Shutdown), and the object must outlive it.
class BaseAndModPackages {
public:
    typedef MountedPackage::Members Members;

    explicit BaseAndModPackages(const std::string& dir)
        : m_dir(dir), m_args{"corvath", "-basepath", dir}, m_argv{m_args[0].c_str(), m_args[1].c_str(),
                                                                  m_args[2].c_str()}
    {
    }

    // Mounts the base package with base and, unless mod is empty, the mod package with mod.
    void Mount(const Members& base, const Members& mod)
    {
        zad::cPakFile->Shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir + "/mods", ignored);
        Write(BasePackage(), base);
        if (!mod.empty()) {
            Write(ModPackage(), mod);
        }
        PakFile_SetCommandLine(static_cast<int32>(m_argv.size()), m_argv.data());
        zad::cPakFile->Init();
        zad::cPakFile->LoadZipFile(zadPakFileLocal::kBasePackageName, true);
        zad::cPakFile->LoadModPackages();
    }
    std::string BasePackage() const { return m_dir + "/" + zadPakFileLocal::kBasePackageName; }
    std::string ModPackage() const { return m_dir + "/mods/mod.zpf"; }

private:
    static void Write(const std::string& path, const Members& members)
    {
        ZipWriter zip;
        for (const auto& member : members) {
            zip.AddStored(member.first, member.second);
        }
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << zip.Bytes();
    }

    std::string m_dir;
    std::vector<std::string> m_args;
    std::vector<const char*> m_argv;
};

} // namespace zadTest
