// Helpers of the level import's tests: a fixture that reads maps from a package held in memory
// and writes levels under a private temporary base folder, reads the written files back, and
// hands them to the real level loader; and a little-endian reader over written bytes.
#pragma once

#include "core/cvar.h"
#include "framework/kstring.h"
#include "support/basePath.h"
#include "support/levelHelpers.h"
#include "support/parallelJobsHelpers.h"
#include "support/workingFolder.h"
#include "tools/levelImport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern zadCvar jobs_enable;

namespace importtest {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian reads over a file's bytes; reading past the end fails the test and gives 0.
class Bytes {
public:
    explicit Bytes(std::string bytes) : m_bytes(std::move(bytes)) {}
    uint8 U8()
    {
        if (m_at >= m_bytes.size()) {
            ADD_FAILURE() << "read past the end at " << m_at;
            return 0;
        }
        return uint8(m_bytes[m_at++]);
    }
    uint16 U16()
    {
        const uint16 lo = U8();
        return uint16(lo | (U8() << 8));
    }
    int16 S16() { return int16(U16()); }
    uint32 U32()
    {
        const uint32 lo = U16();
        return lo | (uint32(U16()) << 16);
    }
    int32 S32() { return int32(U32()); }
    float F32()
    {
        const uint32 bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    std::string Text()
    {
        std::string s;
        for (char c = char(U8()); c != '\0' && !AtEnd(); c = char(U8())) {
            s += c;
        }
        return s;
    }
    void Skip(size_t n) { m_at += n; }
    bool AtEnd() const { return m_at >= m_bytes.size(); }
    size_t Offset() const { return m_at; }
    // "TYMO" and the version.
    int32 Header()
    {
        EXPECT_EQ(m_bytes.substr(0, 4), "TYMO");
        m_at = 4;
        return S32();
    }

private:
    std::string m_bytes;
    size_t m_at = 0;
};

class ImportTest : public zadTest::LevelFixtureTest {
protected:
    void SetUp() override
    {
        LevelFixtureTest::SetUp();
        char pattern[] = "/tmp/zadImportXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
        zadTest::UseBasePath(m_base.string());
        // The import writes "bspinfo.txt" into the working folder.
        m_inBase = std::make_unique<zadTest::ScopedWorkingFolder>(m_base);
        jobs_enable.SetInt(1);
        jobtest::UseWorkers(2);
    }
    void TearDown() override
    {
        SetBasePathProvider(nullptr);
        m_inBase.reset();
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
        LevelFixtureTest::TearDown();
    }

    // Puts the map text into the package as maps/<name>.map and imports it with the options.
    bool Import(const std::string& name, const std::string& text, const std::vector<std::string>& options = {})
    {
        m_pak->Add("maps/" + name + ".map", text);
        zadArray<zadStr> args;
        for (const std::string& o : options) {
            args.Push(zadStr(o.c_str()));
        }
        return Import_Level(("maps/" + name + ".map").c_str(), Import_ParseOptions(args));
    }

    fs::path LevelFolder(const std::string& name) const { return m_base / "levels" / name; }
    std::string Written(const std::string& name, const std::string& extension) const
    {
        return ReadBytes(LevelFolder(name) / (name + "." + extension));
    }
    bool Exists(const std::string& name, const std::string& extension) const
    {
        return fs::exists(LevelFolder(name) / (name + "." + extension));
    }
    // The extensions of the files in the level's folder, sorted.
    std::vector<std::string> WrittenExtensions(const std::string& name) const
    {
        std::vector<std::string> out;
        if (!fs::exists(LevelFolder(name))) {
            return out;
        }
        for (const auto& entry : fs::directory_iterator(LevelFolder(name))) {
            out.push_back(entry.path().extension().string().substr(1));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Copies the written level into the package under levels/<name>/ with a texture per name.
    void PackLevel(const std::string& name)
    {
        for (const auto& entry : fs::directory_iterator(LevelFolder(name))) {
            m_pak->AddFile("levels/" + name + "/" + entry.path().filename().string(), entry.path());
        }
    }

    fs::path m_base;
    std::unique_ptr<zadTest::ScopedWorkingFolder> m_inBase;
};

} // namespace importtest
