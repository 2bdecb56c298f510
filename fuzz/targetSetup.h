// The set-up the fuzz targets share: an application that prints nothing (warnings about odd input
// are expected and would only slow the run), parser errors taken as game-thread errors (an
// exception the target catches, never a fatal end of the process), and a package file system
// mounted over a private temporary folder, the only place a target may write, removed at exit.
#pragma once

#include "core/cvar.h"
#include "core/parser.h"
#include "framework/exception.h"
#include "core/zpf.h"
#include "platform/platformApp.h"

#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <sys/stat.h>

namespace fuzzSetup {

class QuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
};

// Every parser call is taken as made on the game thread, where an error is an exception.
inline void ParseOnGameThread()
{
    zadParser::SetGameThreadQuery([] { return true; });
}

// The quiet application and game-thread parsing; called before each input.
inline void QuietParsing()
{
    static QuietApp sQuiet;
    zadPlatform::cApp = &sQuiet;
    ParseOnGameThread();
}

// Mounts the package file system over a new, empty folder under /tmp, once per process (later
// calls give the same folder), and removes the folder with all the target wrote into it at exit.
inline const std::string& MountTemporaryBase()
{
    static std::string sBase;
    if (sBase.empty()) {
        char pattern[] = "/tmp/zadfuzz-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::abort();
        }
        sBase = pattern;
        static const char* argv[] = {"fuzz", "-basepath", sBase.c_str()};
        PakFile_SetCommandLine(3, argv);
        zad::cPakFile->Init();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(sBase, ignored);
        });
    }
    return sBase;
}

// Writes size bytes at data as the loose file name under the mounted base folder.
inline void WriteLoose(const std::string& name, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen((MountTemporaryBase() + "/" + name).c_str(), "wb");
    if (f) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

// Makes the folder under the mounted base folder that loose files of one kind go in, and turns
// developer mode on: the package file system reads loose files only then.
inline void MakeLooseFolder(const char* folder)
{
    mkdir((MountTemporaryBase() + "/" + folder).c_str(), 0700);
    developer.Set("1");
}

// Writes the input as the loose file path and opens it through the preprocessor as the game does
// (mcpp's diagnostics taken as text); read gets the lexer, or is not called when the preprocessor
// refuses the file. The parser is freed afterwards.
template <typename Read>
void ReadPreprocessedLoose(const char* path, const uint8_t* data, size_t size, Read&& read)
{
    QuietParsing();
    WriteLoose(path, data, size);
    zadParser* parser = zadParser::Alloc();
    zadStr diagnostics;
    zadLexer* lexer = nullptr;
    try {
        lexer = parser->OpenPreprocessed(path, nullptr, &diagnostics);
    } catch (const zadException&) {
        lexer = nullptr;
    }
    if (lexer != nullptr) {
        read(lexer);
    }
    zadParser::Free(parser);
}

} // namespace fuzzSetup
