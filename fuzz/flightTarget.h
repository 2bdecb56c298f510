// What the restart-point, teleporter and external-force targets share: the trigger targets'
// quiet application and silent sounds, and a level of two empty groups for the records to lie in.
// Saved forms are read back from a copy of their bytes. Nothing is written anywhere.
#pragma once

#include "core/archive.h"
#include "triggerTarget.h"

#include <vector>

namespace fuzzFlight {

constexpr uint32 kGroups = 2;

inline zadCorvathLevel& Begin()
{
    zadCorvathLevel& level = fuzzTrigger::Begin();
    level.m_groups.Init(kGroups);
    return level;
}

// An archive over a copy of what writer holds, read from its start.
class Reader {
public:
    explicit Reader(const zadArchive& writer)
    {
        const void* base = nullptr;
        int32 total = 0;
        writer.GetData(&base, &total);
        m_bytes.assign(static_cast<const char*>(base), static_cast<const char*>(base) + total);
        m_archive = new zadArchive(m_bytes.data(), int32(m_bytes.size()));
    }
    ~Reader() { delete m_archive; }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    zadArchive& Get() { return *m_archive; }

private:
    std::vector<char> m_bytes;
    zadArchive* m_archive = nullptr;
};

// Points inside, outside and far away, for the crossing tests.
inline const zadVec3* Points(int& count)
{
    static const zadVec3 kPoints[] = {zadVec3(0, 0, 0), zadVec3(150, -20, 7), zadVec3(-1e6f, 3, 1e6f),
                                      zadVec3(40, 40, 40)};
    count = 4;
    return kPoints;
}

} // namespace fuzzFlight
