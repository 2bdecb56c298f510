// A package file system held in memory for tests of code that reads files by name: files are
// added as bytes (or copied from a folder) and looked up without regard to case or separator,
// as the package file system does. Counts reads per name. Install it with ScopedMemoryPak.
#pragma once

#include "core/taggedMemory.h"
#include "core/zpf.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zadTest {

class MemoryPak : public zadPakFile {
public:
    static std::string Key(const char* path)
    {
        std::string key(path ? path : "");
        for (char& c : key) {
            c = c == '\\' ? '/' : (c >= 'A' && c <= 'Z' ? char(c + 32) : c);
        }
        return key;
    }
    void Add(const std::string& name, const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files[Key(name.c_str())] = bytes;
    }
    void Remove(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.erase(Key(name.c_str()));
    }
    // Adds a file of the disk under a package name.
    void AddFile(const std::string& name, const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        Add(name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    // Adds every file under a folder of the disk (its subfolders too) by its path in the folder,
    // as the data build packs its staged folder; false when the folder cannot be read.
    bool AddFolder(const std::filesystem::path& folder)
    {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file()) {
                AddFile(std::filesystem::relative(it->path(), folder).generic_string(), it->path());
            }
        }
        return !error;
    }
    // Off at first: GetDirectoryFiles lists nothing, so a reader of a whole folder (the numbered
    // definition blocks of "defs/") finds none of the files added. On: it lists the names under
    // the folder in name order, as the package does.
    void ServeDirectoryListings(bool on)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bListDirectories = on;
    }
    using zadPakFile::ReadFile;
    int64 ReadFile(const char* path, void** outData, zadTaggedHeap* heap, uint64 maxLength) override
    {
        *outData = nullptr;
        std::string bytes;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_reads[Key(path)];
            m_order.push_back(path ? path : "");
            auto it = m_files.find(Key(path));
            if (it == m_files.end()) {
                return -1;
            }
            bytes = it->second;
        }
        char* data = static_cast<char*>(zadTaggedMemory::Malloc(bytes.size() + 1, *heap, __FILE__, __LINE__));
        std::memcpy(data, bytes.data(), bytes.size());
        data[bytes.size()] = '\0';
        *outData = data;
        return int64(bytes.size());
    }
    bool FileExists(const char* path) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_files.count(Key(path)) != 0;
    }
    // Names starting with (mode 1) or containing (mode 0) pattern, in name order.
    void GetMatchingFiles(zadArray<zadStr>& out, const char* pattern, int mode) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string key = Key(pattern);
        for (const auto& file : m_files) {
            const size_t at = file.first.find(key);
            if (!key.empty() && (mode == 1 ? at == 0 : at != std::string::npos)) {
                out.Push(zadStr(file.first.c_str()));
            }
        }
    }
    void GetDirectoryFiles(zadArray<zadStr>& out, const char* dir) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_bListDirectories) {
                return;
            }
        }
        GetMatchingFiles(out, dir, 1);
    }
    int Reads(const char* path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads[Key(path)];
    }
    // Every path ReadFile was asked for, as given, in the order asked.
    std::vector<std::string> ReadOrder()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_order;
    }
    void ClearReadOrder()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_order.clear();
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
    std::map<std::string, int> m_reads;
    std::vector<std::string> m_order;
    bool m_bListDirectories = false;
};

// Installs a memory package file system for its scope.
class ScopedMemoryPak {
public:
    ScopedMemoryPak() : m_saved(zad::cPakFile) { zad::cPakFile = &m_pak; }
    ~ScopedMemoryPak() { zad::cPakFile = m_saved; }
    ScopedMemoryPak(const ScopedMemoryPak&) = delete;
    ScopedMemoryPak& operator=(const ScopedMemoryPak&) = delete;
    MemoryPak* operator->() { return &m_pak; }
    MemoryPak& Get() { return m_pak; }

private:
    MemoryPak m_pak;
    zadPakFile* m_saved;
};

} // namespace zadTest
