// What the level-file targets share: a package file system that holds the fuzzed bytes under one
// name (and optional fixed files under others), the quiet application, no texture manager and no
// device, and a fresh level in the holder for each input. Nothing is written anywhere.
#pragma once

#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "targetSetup.h"

#include <cstring>
#include <map>
#include <string>

namespace fuzzLevel {

class BytesPak : public zadPakFile {
public:
    using zadPakFile::ReadFile;
    int64 ReadFile(const char* path, void** outData, zadTaggedHeap* heap, uint64 maxLength) override
    {
        *outData = nullptr;
        auto it = m_files.find(path);
        if (it == m_files.end()) {
            return -1;
        }
        // A block of exactly the file's size (the tagged heap takes no empty block), so a read
        // past its end is the sanitizer's to catch.
        const size_t size = it->second.size();
        char* data = static_cast<char*>(zadTaggedMemory::Malloc(size != 0 ? size : 1, *heap, __FILE__, __LINE__));
        std::memcpy(data, it->second.data(), size);
        *outData = data;
        return int64(it->second.size());
    }
    bool FileExists(const char* path) override { return m_files.count(path) != 0; }
    std::map<std::string, std::string> m_files;
};

// The pak, installed; the level holder holds a new, empty level.
inline BytesPak& Begin()
{
    static BytesPak sPak;
    fuzzSetup::QuietParsing();
    zad::cPakFile = &sPak;
    zadRender::cTextureManager = nullptr;
    zadRHI::cState = nullptr;
    sPak.m_files.clear();
    zadCorvathGame::CreateLevel();
    return sPak;
}

// Runs the queries over every tree the level holds.
inline void Query(const zadCorvathLevel& level)
{
    const zadVec3 points[] = {zadVec3(0, 0, 0), zadVec3(150, -20, 7), zadVec3(-1e6f, 3, 1e6f)};
    for (uint64 g = 0; g < level.m_bspTrees.Length(); ++g) {
        const zadCorvathBSPTree& tree = level.m_bspTrees[g];
        for (const zadVec3& p : points) {
            zadCorvathBSPTraceResult result;
            tree.Trace(result, zadVec3(1, 2, 3), p, 0.0f);
            tree.Trace(result, p, zadVec3(0, 0, 0), 2.0f);
            if (tree.Root() != nullptr) {
                (void)tree.Root()->ContainsPoint(p);
            }
        }
    }
    for (uint64 g = 0; g < level.m_portals.Length(); ++g) {
        const zadCorvathBSPPortalList& list = level.m_portals[g];
        for (uint64 p = 0; p < list.m_portals.Length(); ++p) {
            for (const zadVec3& q : points) {
                (void)list.m_portals[p].m_tree.Root()->ContainsPoint(q);
            }
        }
    }
    for (uint32 g = 0; g < level.GroupCount() + 1; ++g) {
        (void)level.PointInGroup(points[1], g);
        (void)level.IsGroupVisible(g, 0);
        (void)level.GetGroupSoundDistance(0, g);
    }
}

} // namespace fuzzLevel
