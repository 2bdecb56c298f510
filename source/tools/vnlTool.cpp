// The vertex-normal tool (generateVNLData, generateVNLDataForAllLevels).
#include "tools/vnlTool.h"

#include "core/engine.h"
#include "core/parallelJobs.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/fileHandle.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "tools/modelTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The largest number of vertices of a group the level reader takes.
constexpr uint64 kVNLMaxGroupVertices = 65536;

// A position with a NaN equals nothing under ==, so the bit keys and the == scan would disagree
// about which corners meet; such values are refused while reading. The failure leaves as an
// exception that VNL_ReadGeometry catches and turns into a false return.
void VNL_RequireFinite(const zadVec3& v, const char* what, uint32 group)
{
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
        zadLevelReader::Fail("group %u has a %s that is not a number", group, what);
    }
}

// The sign is tested before the cast, since -1 would otherwise become 4294967295. minBytes is the
// least room one item takes in the data, which callers add up from what they read per item.
uint32 VNL_SignedCount(zadLevelReader& in, uint64 minBytes, const char* what)
{
    const int16 count = in.S16();
    if (count < 0) {
        zadLevelReader::Fail("%s count %d is negative", what, int(count));
    }
    return in.Count(uint32(count), minBytes, what);
}

// A position's exact bits (-0 taken as 0, as == does).
struct VNLPositionKey {
    uint32 x, y, z;
};

// The bits serve for equality and for order, so both zeros need one pattern: -0.0f is 0x80000000
// and 0.0f is 0, but both pass the test below and come out as 0. Without it, corners at -0 and 0
// would get separate normals although == takes them as one position.
uint32 VNL_Bits(float f)
{
    if (f == 0.0f) {
        f = 0.0f;
    }
    uint32 bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

VNLPositionKey VNL_KeyOf(const zadVec3& p)
{
    return VNLPositionKey{VNL_Bits(p.x), VNL_Bits(p.y), VNL_Bits(p.z)};
}

// A strict order for sorting and binary search, not a numeric one: the bits compare as unsigned,
// so 1.0f (0x3F800000) comes before -1.0f (0xBF800000). The sort and the lookup must both use this
// function.
bool VNL_Less(const VNLPositionKey& a, const VNLPositionKey& b)
{
    if (a.x != b.x) {
        return a.x < b.x;
    }
    if (a.y != b.y) {
        return a.y < b.y;
    }
    return a.z < b.z;
}

bool VNL_Same(const VNLPositionKey& a, const VNLPositionKey& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// One face corner, in the order of the all-faces scan (seq).
struct VNLCorner {
    VNLPositionKey key;
    // Breaks ties between corners at one position. Float addition depends on order, so this fixes
    // the order in which the normals are summed, whatever std::sort does with equal keys.
    uint64 seq;
    // Points into the level's own faces, so no face may be added or moved while corners are in
    // use.
    const zadVec3* normal;
};

// A run of corners at one position: its normal (every vertex there takes it).
struct VNLPositionClass {
    VNLPositionKey key;
    zadVec3 normal;
};

// What one group's job reads: the level and the position classes, sorted by position.
struct VNLGroupJob {
    zadVNLLevel* level;
    // Shared by all the jobs and read only; it must stay in place until the last job has ended.
    const zadArray<VNLPositionClass>* classes;
    uint32 group;
};

// Looks up each vertex's position among the sorted classes and writes the normals of its own group
// alone, so the jobs of different groups share nothing that is written.
void VNL_RunGroupJob(void* data)
{
    const VNLGroupJob& job = *static_cast<const VNLGroupJob*>(data);
    zadVNLGroup& group = job.level->groups[job.group];
    const zadArray<VNLPositionClass>& classes = *job.classes;
    // With no triangles in the level there are no classes; both ends are then null, the search
    // returns last, and every vertex gets the zero normal.
    const VNLPositionClass* const first = classes.Length() != 0 ? &classes[0] : nullptr;
    const VNLPositionClass* const last = first + classes.Length();
    group.normals.Clear();
    for (uint32 v = 0; v < group.positions.Length(); ++v) {
        const VNLPositionKey key = VNL_KeyOf(group.positions[v]);
        const VNLPositionClass* at =
            std::lower_bound(first, last, key, [](const VNLPositionClass& c, const VNLPositionKey& k) {
                return VNL_Less(c.key, k);
            });
        // A vertex no triangle touches is in no class.
        group.normals.Push(at != last && VNL_Same(at->key, key) ? at->normal : zadVec3(0.0f, 0.0f, 0.0f));
    }
}

// Lowest byte first whatever the machine's byte order: 1 is pushed as 01 00 00 00.
void VNL_PutU32(zadArray<uint8>& out, uint32 value)
{
    for (int i = 0; i < 4; ++i) {
        out.Push(uint8(value >> (8 * i)));
    }
}

// Copies the float's bit pattern without rounding: 1.0f is 0x3F800000, pushed as 00 00 80 3F.
void VNL_PutF32(zadArray<uint8>& out, float value)
{
    uint32 bits;
    std::memcpy(&bits, &value, 4);
    VNL_PutU32(out, bits);
}

// The two failures are kept apart because Tools_GenerateVNLForAllLevels stops at a refused input
// but goes on to the next level after a failed output.
enum class VNLResult { kWritten, kInputRefused, kOutputFailed };

// The input is read and checked in full before the output is opened, so a refused level leaves an
// existing .vnl file untouched.
VNLResult VNL_GenerateForLevel(const char* path)
{
    void* data = nullptr;
    const int64 size = zad::cPakFile->ReadFile(path, &data, &zadTaggedMemory::FileHeap, kPakFileMaxData);
    if (size < 0 || data == nullptr) {
        zadPlatform::cApp->Warning("GenerateVNLForLevel - Unable to open %s\n", path);
        return VNLResult::kInputRefused;
    }
    const uint8* bytes = static_cast<const uint8*>(data);
    if (size < 4 || std::memcmp(bytes, "TYMO", 4) != 0) {
        ZAD_FREE(data);
        zadPlatform::cApp->Warning("GenerateVNLForLevel - Incompatible MXV file %s\n", path);
        return VNLResult::kInputRefused;
    }
    zadVNLLevel level;
    zadStr error;
    const bool read = VNL_ReadGeometry(bytes, uint64(size), level, error);
    // The level holds its own copies of positions and normals, so the file's bytes can go before
    // the result is tested, which covers success and failure with one call.
    ZAD_FREE(data);
    if (!read) {
        zadPlatform::cApp->Warning("GenerateVNLForLevel - Damaged MXV file %s: %s\n", path, error.c_str());
        return VNLResult::kInputRefused;
    }
    const zadStr name = Tools_BaseName(path) + ".vnl";
    zadFileHandle* file = zadPlatform::cFile->OpenFileWrite(name.c_str(), false);
    if (file == nullptr) {
        zadPlatform::cApp->Print("GenerateVNLForLevel - Couldn't open %s for writing\n", name.c_str());
        return VNLResult::kOutputFailed;
    }
    zadPlatform::cApp->Print("GenerateVNLForLevel - Writing %s\n", name.c_str());
    if (zad::cEngine != nullptr) {
        zad::cEngine->RunSingleFrame();
    }
    VNL_ComputeNormals(level, true);
    zadArray<uint8> out;
    VNL_Write(level, out);
    // VNL_Write puts out at least its 12-byte header, even for a level without groups. After a
    // failed write the handle is abandoned, and the Commit below still decides the outcome
    // reported.
    if (!file->Write(out.Length() != 0 ? &out[0] : nullptr, out.Length())) {
        file->Abandon();
    }
    // The file takes the old one's place only now; a failure here keeps the old file.
    const bool ok = file->Commit();
    delete file;
    if (!ok) {
        zadPlatform::cApp->Warning("GenerateVNLForLevel - Could not write %s\n", name.c_str());
        return VNLResult::kOutputFailed;
    }
    zadPlatform::cApp->Print("Done\n");
    return VNLResult::kWritten;
}

} // namespace

// Walks the file in order: texture names, then per group its cells, each with vertices followed by
// triangles. A failure at any depth lands in the one catch at the end, which empties the level, so
// the caller sees a whole level or none.
bool VNL_ReadGeometry(const uint8* data, uint64 size, zadVNLLevel& out, zadStr& error)
{
    out.groups.Clear();
    try {
        zadLevelReader in(data, size);
        in.Skip(8); // the magic and the version
        const zadMatrix& axes = zadCorvathGame::GetLevelAxisMatrix();
        // The second argument here and below is the smallest encoded item: 2 for a group (its cell
        // count), 6 for a cell (4 skipped bytes and a vertex count), 10 for a texture group (8
        // skipped bytes and a triangle count).
        const uint32 textures = VNL_SignedCount(in, 1, "texture");
        for (uint32 i = 0; i < textures; ++i) {
            in.String();
        }
        const uint32 groupCount = VNL_SignedCount(in, 2, "group");
        out.groups.Resize(groupCount);
        // All groups are added before the first is filled, because the loop below holds a
        // reference into the array that a later Push could leave dangling.
        for (uint32 g = 0; g < groupCount; ++g) {
            out.groups.Push(zadVNLGroup());
        }
        for (uint32 g = 0; g < groupCount; ++g) {
            zadVNLGroup& group = out.groups[g];
            const uint32 lists = in.Count(in.U16(), 6, "cell");
            uint32 base = 0;
            for (uint32 l = 0; l < lists; ++l) {
                in.Skip(4);
                const int16 nVerts = in.S16();
                // Zero is refused here, unlike for textures, texture groups and triangles, where
                // an empty list is accepted.
                if (nVerts <= 0) {
                    zadLevelReader::Fail("group %u cell %u has %d vertices", g, l, int(nVerts));
                }
                in.Count(uint32(nVerts), 32, "vertex");
                // Checked before the cell's vertices are stored. With 65000 vertices already in
                // the group, a cell of 536 still fits and one of 537 is refused.
                if (uint64(base) + uint64(nVerts) > kVNLMaxGroupVertices) {
                    zadLevelReader::Fail("group %u has more than %llu vertices", g,
                                         static_cast<unsigned long long>(kVNLMaxGroupVertices));
                }
                for (int16 v = 0; v < nVerts; ++v) {
                    const uint8* record = in.Take(32);
                    const zadVec3 p = Level_ToWorldPoint(zadLevelReader::LoadVec3(record), axes);
                    VNL_RequireFinite(p, "vertex position", g);
                    group.positions.Push(p);
                }
                const uint32 texGroups = VNL_SignedCount(in, 10, "texture group");
                for (uint32 t = 0; t < texGroups; ++t) {
                    in.Skip(8);
                    const uint32 triangles = VNL_SignedCount(in, 20, "triangle");
                    for (uint32 k = 0; k < triangles; ++k) {
                        const uint8* record = in.Take(20);
                        zadVNLFace face;
                        for (int c = 0; c < 3; ++c) {
                            const uint32 index = zadLevelReader::LoadU16(record + 2 * c);
                            // Indices count from the start of their own cell, so the bound is this
                            // cell's vertex count; an index that would reach into another cell is
                            // refused.
                            if (index >= uint32(nVerts)) {
                                zadLevelReader::Fail("group %u cell %u: triangle %u names vertex %u of %d", g, l, k,
                                                     index, int(nVerts));
                            }
                            // Turns the cell's index into the group's. After a first cell of 4
                            // vertices, index 2 of the second cell becomes 4 + 2 = 6.
                            face.corners[c] = base + index;
                        }
                        // The three 16-bit indices take bytes 0 to 5 of the record, bytes 6 and 7
                        // are passed over, and the normal fills bytes 8 to 19.
                        face.normal = zadLevelReader::LoadVec3(record + 8);
                        zadCorvathGame::LevelVectorToWorld(face.normal);
                        VNL_RequireFinite(face.normal, "face normal", g);
                        group.faces.Push(face);
                    }
                }
                // Moves on only after the cell's triangles are read, since their indices still
                // need the old base.
                base += uint32(nVerts);
            }
        }
    } catch (const zadLevelFormatError& failure) {
        error = failure.m_message;
        out.groups.Clear();
        return false;
    }
    return true;
}

// Approximates 1 / sqrt(s) from the float's bits and refines it with one Newton step. For a mean
// of (0, 0, 2), s is 4, the first guess about 0.483 and the refined value about 0.499, giving (0,
// 0, 0.998), so lengths are close to 1 but not exact. Normals that cancel out give s = 0 and a
// zero vector, because the guess stays finite.
zadVec3 VNL_Normalise(const zadVec3& sum, uint32 count)
{
    if (count == 0) {
        return zadVec3(0.0f, 0.0f, 0.0f);
    }
    const float n = float(count);
    const zadVec3 mean(sum.x / n, sum.y / n, sum.z / n);
    const float s = mean.x * mean.x + mean.y * mean.y + mean.z * mean.z;
    uint32 bits;
    std::memcpy(&bits, &s, 4);
    bits = 0x5F375A86u - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, 4);
    y = y * (1.5f - 0.5f * s * y * y);
    return zadVec3(mean.x * y, mean.y * y, mean.z * y);
}

// Collects every face corner, sorts them by position, sums each run of equal positions into a
// class, then lets VNL_RunGroupJob look the vertices up. This replaces the scan's pass over the
// whole level for each vertex by one sort and a binary search per vertex.
void VNL_ComputeNormals(zadVNLLevel& level, bool jobs)
{
    zadArray<VNLCorner> corners;
    uint64 seq = 0;
    for (uint32 g = 0; g < level.groups.Length(); ++g) {
        const zadVNLGroup& group = level.groups[g];
        for (uint32 f = 0; f < group.faces.Length(); ++f) {
            const zadVNLFace& face = group.faces[f];
            for (int c = 0; c < 3; ++c) {
                corners.Push(VNLCorner{VNL_KeyOf(group.positions[face.corners[c]]), seq++, &face.normal});
            }
        }
    }
    if (corners.Length() != 0) {
        std::sort(&corners[0], &corners[0] + corners.Length(), [](const VNLCorner& a, const VNLCorner& b) {
            return VNL_Less(a.key, b.key) || (VNL_Same(a.key, b.key) && a.seq < b.seq);
        });
    }
    // Every class's sum adds its corners in the scan's order, as the scan does for each of its
    // vertices.
    zadArray<VNLPositionClass> classes;
    // The outer loop has no step of its own: the inner one moves i past the run, at least by the
    // corner the key came from. Sorted corners give sorted classes, which the binary search
    // depends on.
    for (uint32 i = 0; i < corners.Length();) {
        const VNLPositionKey key = corners[i].key;
        zadVec3 sum(0.0f, 0.0f, 0.0f);
        uint32 count = 0;
        for (; i < corners.Length() && VNL_Same(corners[i].key, key); ++i) {
            sum.x += corners[i].normal->x;
            sum.y += corners[i].normal->y;
            sum.z += corners[i].normal->z;
            ++count;
        }
        classes.Push(VNLPositionClass{key, VNL_Normalise(sum, count)});
    }
    const uint32 groupCount = level.groups.Length();
    zadArray<VNLGroupJob> records;
    // All records are in the array before the address of one is taken for a job, since a Push may
    // move them.
    for (uint32 g = 0; g < groupCount; ++g) {
        records.Push(VNLGroupJob{&level, &classes, g});
    }
    // Without worker threads, with a single group or when no list can be had, the plain loop at
    // the end does the same work with the same result.
    if (jobs && groupCount > 1 && zad::cParallelJobManager != nullptr && zad::cParallelJobManager->GetNumThreads() > 0) {
        zadParallelJobList* list = zad::cParallelJobManager->AllocJobList(2, 2, groupCount, 0);
        if (list != nullptr) {
            for (uint32 g = 0; g < groupCount; ++g) {
                list->AddJob(&VNL_RunGroupJob, &records[g]);
            }
            list->Submit();
            // The jobs point at records and classes, both locals, so the function must not return
            // before they have finished.
            list->Wait();
            zad::cParallelJobManager->FreeJobList(list);
            return;
        }
    }
    for (uint32 g = 0; g < groupCount; ++g) {
        VNL_RunGroupJob(&records[g]);
    }
}

// Costs one pass over all corners of the level per vertex. It adds in the order that seq records
// and ends in the same VNL_Normalise, so its results can be compared with those of
// VNL_ComputeNormals.
void VNL_ComputeNormalsByScan(zadVNLLevel& level)
{
    for (uint32 vg = 0; vg < level.groups.Length(); ++vg) {
        zadVNLGroup& own = level.groups[vg];
        own.normals.Clear();
        for (uint32 v = 0; v < own.positions.Length(); ++v) {
            const zadVec3& p = own.positions[v];
            zadVec3 sum(0.0f, 0.0f, 0.0f);
            uint32 count = 0;
            for (uint32 g = 0; g < level.groups.Length(); ++g) {
                const zadVNLGroup& group = level.groups[g];
                for (uint32 f = 0; f < group.faces.Length(); ++f) {
                    const zadVNLFace& face = group.faces[f];
                    for (int c = 0; c < 3; ++c) {
                        const zadVec3& q = group.positions[face.corners[c]];
                        if ((g == vg && face.corners[c] == v) || (q.x == p.x && q.y == p.y && q.z == p.z)) {
                            sum.x += face.normal.x;
                            sum.y += face.normal.y;
                            sum.z += face.normal.z;
                            ++count;
                        }
                    }
                }
            }
            own.normals.Push(VNL_Normalise(sum, count));
        }
    }
}

// Expects the normals to be computed already, as it writes however many each group holds. A level
// with one group of 3 vertices gives 12 header bytes, 4 for the count and 36 for the normals, 52
// in all.
void VNL_Write(const zadVNLLevel& level, zadArray<uint8>& out)
{
    out.Clear();
    out.Push('T');
    out.Push('Y');
    out.Push('M');
    out.Push('O');
    VNL_PutU32(out, 1);
    VNL_PutU32(out, level.groups.Length());
    for (uint32 g = 0; g < level.groups.Length(); ++g) {
        const zadVNLGroup& group = level.groups[g];
        VNL_PutU32(out, group.normals.Length());
        for (uint32 v = 0; v < group.normals.Length(); ++v) {
            VNL_PutF32(out, group.normals[v].x);
            VNL_PutF32(out, group.normals[v].y);
            VNL_PutF32(out, group.normals[v].z);
        }
    }
}

bool Tools_GenerateVNLForLevel(const char* path)
{
    return VNL_GenerateForLevel(path) == VNLResult::kWritten;
}

void Tools_GenerateVNLForAllLevels()
{
    zadArray<zadStr> names;
    zad::cPakFile->GetDirectoryFiles(names, "levels/");
    for (uint32 i = 0; i < names.Length(); ++i) {
        const char* name = names[i].c_str();
        // Looks for the text anywhere in the name and knows just these two spellings, so "a.Mxv"
        // is passed over.
        if (std::strstr(name, ".mxv") == nullptr && std::strstr(name, ".MXV") == nullptr) {
            continue;
        }
        if (VNL_GenerateForLevel(name) == VNLResult::kInputRefused) {
            break; // a level that cannot be read ends the walk
        }
        if (zad::cEngine != nullptr) {
            zad::cEngine->RunSingleFrame();
        }
    }
}
