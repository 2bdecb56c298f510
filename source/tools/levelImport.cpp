// The level import: the pipeline, the geometry file with its light grid and texture animations,
// and the object files.
#include "tools/levelImport.h"

#include "framework/bufferStream.h"
#include "framework/exception.h"
#include "framework/hashTable.h"
#include "framework/uniquePtr.h"
#include "game/corvathGame.h"
#include "game/level/corvathBSPCompiler.h"
#include "game/level/corvathLevel.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "platform/timer.h"
#include "tools/importGeometry.h"
#include "tools/mapReader.h"
#include "tools/visCompiler.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns a parsed map into the files of one level folder, going from shared import tables and
// groups to binary output. Import_Level reads the map, has an Importer write everything into a
// staging folder, and swaps that folder in once the run has ended without an error. Importer sorts
// faces by texture, feeds the BSP and visibility compilers, then writes the geometry file and
// after it the object files. That order matters, because later writers use indices, bounds,
// animated faces and messages gathered by earlier ones. Errors inside the run are thrown as
// ImportError and caught in Import_Level, which removes the staging folder.
const char* const kImportUsage = "importrl2tomxl <level.rl2> (optional params:) <novis> <forcesplitsize num> "
                                 "<polygonsplitthickness num> <minplanedistance num>\n";

namespace {

// Edge length of a light-grid cell, in level units. It sets the cell count in BuildGrid and is
// also written to the geometry file, so both follow a change here.
constexpr float kCellSize = 256.0f;
// Each cell is widened by this much on every side when vertices are assigned, so that float
// rounding at a shared border can't leave a vertex outside both cells.
constexpr float kCellOverlap = 0.0125f;
constexpr uint32 kMaxFileCount = 0x7FFF; // counts are read as signed 16-bit values
// Replaces the map's own vertex alpha in the transparent section of a group; solid sections keep
// the alpha they were given.
constexpr int32 kTransparentAlpha = 127;
// Command codes whose text is a time in seconds; CommandValues turns that time into a scaled
// integer instead of reading it with atoi.
constexpr int32 kSecondsCode = 0x8001;
constexpr int32 kSecondsCode2 = 0x8002;

// Results of the latest import, kept at file level so the two accessors can hand out references
// after the Importer is gone. Import_Level resets both at its start, so a failed run leaves
// partial or empty values, and a reference taken earlier shows the newer run.
zadImportTimes sTimes;
zadArray<zadBBox> sVisBounds(16);

// Ends the import with a message.
struct ImportError {
    zadStr message;
};

// Formats a message and throws it as an ImportError, so it does not return and callers need no
// code after it. Text beyond 1023 characters is cut by vsnprintf. It is meant for code that runs
// under the try block around Importer::Run and SwapIn in Import_Level, where the handler cleans up
// the staging folder.
[[noreturn]] void Fail(const char* format, ...) ZAD_PRINTF_FMT(1, 2);
void Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    throw ImportError{zadStr(text)};
}

// Narrows a count to 16 bits or ends the import. The limit is 32767, not 65535, so 32768 already
// fails. Counts come in as 64-bit values so that a sum can't wrap before it is tested. An empty
// group name selects the message without a group.
uint16 Count16(uint64 count, const char* what, const zadStr& group)
{
    if (count > kMaxFileCount) {
        if (group.IsEmpty()) {
            Fail("%llu %s are more than the level files can hold (%u)", static_cast<unsigned long long>(count), what,
                 kMaxFileCount);
        }
        Fail("group \"%s\" has %llu %s, more than the level files can hold (%u)", group.c_str(),
             static_cast<unsigned long long>(count), what, kMaxFileCount);
    }
    return uint16(count);
}

// Changes a map point to level-file axes. Directions go through it as well, and polygons handed to
// the BSP and visibility compilers stay in map axes, so keep track of which space a value is in.
zadVec3 Convert(const zadVec3& p)
{
    return Level_ToWorldPoint(p, zadCorvathGame::GetLevelAxisMatrix());
}

// Crosses the edges p1-p2 and p2-p3 and scales the result to length 1. The order of the points
// sets the side it faces: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1), and swapping two of them flips
// it. Points on one line give the zero vector, which is returned as it is to avoid a division by
// zero.
zadVec3 UnitNormal(const zadVec3& p1, const zadVec3& p2, const zadVec3& p3)
{
    const zadVec3 a = p2 - p1;
    const zadVec3 b = p3 - p2;
    zadVec3 n(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length != 0.0f) {
        n = zadVec3(n.x / length, n.y / length, n.z / length);
    }
    return n;
}

// Maps 0..1 to 0..255, cutting off the fraction, so 0.5 becomes 127. The negated test sends NaN to
// 0 together with zero and negative input; converting any of the out-of-range values straight to
// uint8 would be undefined.
uint8 ColourByte(float channel)
{
    const float scaled = channel * 255.0f;
    if (!(scaled > 0.0f)) {
        return 0;
    }
    return scaled >= 255.0f ? 255 : uint8(scaled);
}

// Decides by the texture name alone. Faces it accepts are given to the BSP compiler as portals and
// are kept out of the texture list, the drawn vertices and the visibility faces.
bool IsPortalTexture(const zadStr& texture)
{
    return texture.Contains("_portal");
}

// ---- one output file ----

class LevelFile {
public:
    LevelFile(const zadStr& folder, const zadStr& name, const char* extension)
        : m_path(JoinPath(folder.c_str(), (name + "." + extension).c_str()))
    {
        if (!m_stream.Open(m_path.c_str())) {
            Fail("Unable to write %s", m_path.c_str());
        }
    }
    // Starts a file with the four tag bytes T, Y, M, O and a 32-bit version. The version differs
    // from file to file and belongs to the layout that follows it.
    void Header(int32 version)
    {
        for (const char c : {'T', 'Y', 'M', 'O'}) {
            U8(uint8(c));
        }
        I32(version);
    }
    void Close()
    {
        if (!m_stream.Close()) {
            Fail("Unable to write %s", m_path.c_str());
        }
    }
    void U8(uint8 v) { m_stream.WriteByte(v); }
    void U16(uint16 v) { m_stream.WriteUInt16(v); }
    void U32(uint32 v) { m_stream.WriteUInt32(v); }
    void I32(int32 v) { m_stream.WriteInt32(v); }
    void F32(float v) { m_stream.WriteFloat(v); }
    void Vec(const zadVec3& v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    // A position or direction of the map, in level-file axes.
    void Point(const zadVec3& v) { Vec(Convert(v)); }
    // Writes the characters and a closing zero byte without a length in front, so a reader finds
    // the end by the zero. An empty string is one zero byte.
    void Text(const zadStr& s)
    {
        for (int32 i = 0; i < s.Length(); ++i) {
            U8(uint8(s.c_str()[i]));
        }
        U8(0);
    }
    // The count is 64 bits wide so that products such as 16 bytes per group can be passed without
    // wrapping.
    void Zeros(uint64 n)
    {
        for (uint64 i = 0; i < n; ++i) {
            U8(0);
        }
    }
    // Stores a colour as blue, green, red and a fixed alpha of 255. Pure red (1, 0, 0) is
    // therefore written as 0, 0, 255, 255.
    void Colour(float r, float g, float b)
    {
        U8(ColourByte(b));
        U8(ColourByte(g));
        U8(ColourByte(r));
        U8(255);
    }
    const zadStr& Path() const { return m_path; }

private:
    zadStr m_path;
    zadBufferStreamFileWrite m_stream;
};

// ---- the import ----

struct Bucket {
    zadStr texture;
    bool bPortal = false;
    // Stays -1 for a portal bucket, whose texture never enters the list.
    int32 iSlot = -1; // position in the texture list
    // Set by WriteSections to the section being written when the bucket has a face in it. The
    // sections go in order, so a texture found in both ends with 1. It is -1 until then.
    int32 iSection = -1;
    zadArray<uint32> faces; // indices into the group's faces
    zadArray<zadPolygonPtr> polygons;
    // Per polygon: whether the compilers take it (zadCorvathBSPCompiler::IsUsable).
    zadArray<uint8> usable;
};

// What the import works out for one group, at the same index as the group itself. BuildBuckets
// makes the buckets and the empty index lists, WriteSections fills the index lists and the section
// arrays, and the light grid and the animations read them afterwards.
struct GroupWork {
    zadArray<Bucket> buckets;
    // One section holds everything unless a face is transparent; then section 0 takes the solid
    // faces and section 1 the transparent ones.
    uint32 nSections = 1;
    // Per face: the section-local index of each written vertex, and the polygon's index list.
    zadArray<zadArray<uint16>> faceIndices;
    // Holds 3 indices for a triangle and 4 for any larger face, so a face with five vertices keeps
    // its first four. Faces that are not drawn keep an empty list.
    zadArray<zadArray<uint16>> polygonIndices;
    // Per section: converted positions and colours (r, g, b, a) of its vertices.
    zadArray<zadVec3> sectionPositions[2];
    zadArray<uint32> sectionColours[2];
};

// A drawn face with a complete animation: instance, command list and frame table were all found.
// The pointers lead into the import tables, which therefore have to stay filled until the trigger
// file is written.
struct AnimatedFace {
    uint32 nGroup;
    uint32 nSection;
    uint32 nNumber; // within its section
    uint32 nFace;
    const zadImportAnimInst* pInstance;
    const zadImportAnimCmds* pCommands;
    const zadImportAnimDef* pFrames;
    int32 iCommandList;
};

// Runs one import into the given folder. It keeps references to the options, the groups and the
// global import tables, so these have to outlive it. It is made for a single Run, since its arrays
// are filled by pushing and are not cleared in between.
class Importer {
public:
    Importer(const zadImportOptions& options, zadArray<zadImportGroup>& groups, const char* mapPath, const zadStr& name,
             const zadStr& folder)
        : m_options(options), m_groups(groups), m_tables(ImportTables()), m_mapPath(mapPath), m_name(name),
          m_folder(folder)
    {
    }

    // Steps depend on each other. BuildBSP needs the buckets, FillVis needs the portals of the BSP
    // compiler, the writers need the bounds from BuildGroupTables, and the trigger file needs the
    // animated faces that WriteGeometry collects. BuildBSP also runs when just the object files
    // are wanted, because it gathers the solid polygons used for linking path nodes.
    void Run()
    {
        const double start = Now();
        BuildBuckets();
        BuildBSP();
        // BSP-only wins when both switches are set: the tree is compiled and written and the run
        // ends here. With actors-only alone the compiler has its polygons but is not run.
        if (!m_options.bActorsOnly || m_options.bBSPOnly) {
            m_pBSP->Compile();
            m_pBSP->WriteInfo();
            const zadStr bsp = JoinPath(m_folder.c_str(), (m_name + ".bsp").c_str());
            const zadStr pbs = JoinPath(m_folder.c_str(), (m_name + ".pbs").c_str());
            if (!m_pBSP->WriteBSP(bsp.c_str())) {
                Fail("Unable to write %s", bsp.c_str());
            }
            if (!m_pBSP->WritePortals(pbs.c_str())) {
                Fail("Unable to write %s", pbs.c_str());
            }
            if (m_options.bBSPOnly) {
                sTimes.compilers = Now() - start;
                return;
            }
        }
        m_pVis.Reset(new zadVisCompiler(m_groups.Length()));
        if (!m_options.bActorsOnly) {
            // Filled even without visibility compilation, since this also records the bounds that
            // Import_LastVisibilityBounds returns.
            FillVis();
            if (!m_options.bNoVis) {
                m_pVis->Compile();
            }
        }
        BuildGroupTables();
        const double compiled = Now();
        sTimes.compilers = compiled - start;
        if (!m_options.bActorsOnly) {
            WriteGeometry();
        }
        const double geometry = Now();
        sTimes.geometry = geometry - compiled;
        WriteActors();
        sTimes.actors = Now() - geometry;
    }

private:
    static double Now() { return zadPlatform::cTimer != nullptr ? zadPlatform::cTimer->GetSeconds() : 0.0; }

    // ---- model ----

    void BuildBuckets()
    {
        zadHashTable<zadStr, int32> textureSlots;
        // Resize sets aside room here; the entries come from the pushes that follow. All of them
        // exist before the main loop takes a reference into the array.
        m_work.Resize(m_groups.Length());
        for (uint32 g = 0; g < m_groups.Length(); ++g) {
            m_work.Push(GroupWork());
        }
        for (uint32 g = 0; g < m_groups.Length(); ++g) {
            const zadImportGroup& group = m_groups[g];
            GroupWork& work = m_work[g];
            zadHashTable<zadStr, int32> bucketOf;
            work.faceIndices.Resize(group.faces.Length());
            work.polygonIndices.Resize(group.faces.Length());
            for (uint32 f = 0; f < group.faces.Length(); ++f) {
                work.faceIndices.Push(zadArray<uint16>());
                work.polygonIndices.Push(zadArray<uint16>());
                const zadImportFace& face = group.faces[f];
                if (face.transparent) {
                    work.nSections = 2;
                }
                const bool portal = IsPortalTexture(face.texture);
                auto* found = bucketOf.Find(face.texture);
                int32 b;
                if (found == nullptr) {
                    b = int32(work.buckets.Length());
                    bucketOf.Add(face.texture, b);
                    Bucket bucket;
                    bucket.texture = face.texture;
                    bucket.bPortal = portal;
                    if (!portal) {
                        auto* slot = textureSlots.Find(face.texture);
                        if (slot == nullptr) {
                            slot = textureSlots.Add(face.texture, int32(m_textures.Length()));
                            m_textures.Push(face.texture);
                        }
                        bucket.iSlot = slot->value;
                    }
                    work.buckets.Push(bucket);
                } else {
                    b = found->value;
                }
                // Taken after the push above, since growing the array could move the buckets and
                // leave an earlier reference dangling.
                Bucket& bucket = work.buckets[uint32(b)];
                zadArray<zadVec3> points;
                for (uint32 v = 0; v < face.vertices.Length(); ++v) {
                    points.Push(zadVec3(face.vertices[v].x, face.vertices[v].y, face.vertices[v].z));
                }
                zadPolygonPtr polygon(new zadPolygon());
                if (points.Length() != 0) { // a face without vertices stays an empty polygon
                    polygon->FromPoints(points.Data(), points.Length());
                }
                bucket.faces.Push(f);
                bucket.polygons.Push(polygon);
            }
        }
        // Checked once for the whole run. From here on group numbers and texture slots fit in 16
        // bits, which the plain uint16 casts in the writers depend on.
        Count16(m_textures.Length(), "textures", zadStr());
        Count16(m_groups.Length(), "groups", zadStr());
    }

    // Hands usable solid faces to the BSP compiler and leaves out those marked nonSolid. A portal
    // face is added twice, as a portal and as a polygon, and within its bucket the portals go
    // first. m_solids gets the polygons without portals for WritePathNodes.
    void BuildBSP()
    {
        m_pBSP.Reset(new zadCorvathBSPCompiler(int32(m_groups.Length())));
        m_pBSP->forceSplitSize = m_options.iForceSplitSize;
        m_pBSP->polygonSplitThickness = m_options.fPolygonSplitThickness;
        m_pBSP->minPlaneDistance = m_options.fMinPlaneDistance;
        // Needs the compiler object made above, whose IsUsable decides, and has to come before the
        // loops below, which read the usable flags.
        MarkUsableFaces();
        for (uint32 g = 0; g < m_groups.Length(); ++g) {
            const zadImportGroup& group = m_groups[g];
            for (uint32 b = 0; b < m_work[g].buckets.Length(); ++b) {
                const Bucket& bucket = m_work[g].buckets[b];
                for (uint32 p = 0; p < bucket.polygons.Length(); ++p) {
                    if (bucket.usable[p] && bucket.bPortal && !group.faces[bucket.faces[p]].nonSolid) {
                        m_pBSP->AddPortal(g, bucket.polygons[p]);
                    }
                }
                for (uint32 p = 0; p < bucket.polygons.Length(); ++p) {
                    if (bucket.usable[p] && !group.faces[bucket.faces[p]].nonSolid) {
                        m_pBSP->AddPolygon(g, bucket.polygons[p]);
                        if (!bucket.bPortal) {
                            m_solids.Push(bucket.polygons[p]);
                        }
                    }
                }
            }
        }
    }

    // Marks the faces both compilers leave out (a zero normal, fewer than 3 vertices, a tiny or
    // non-finite one: the BSP compiler's test), and warns once for the map with the first of them.
    void MarkUsableFaces()
    {
        uint32 unusable = 0;
        uint32 firstGroup = 0, firstFace = 0;
        for (uint32 g = 0; g < m_groups.Length(); ++g) {
            for (uint32 b = 0; b < m_work[g].buckets.Length(); ++b) {
                Bucket& bucket = m_work[g].buckets[b];
                bucket.usable.Clear();
                for (uint32 p = 0; p < bucket.polygons.Length(); ++p) {
                    const bool usable = m_pBSP->IsUsable(*bucket.polygons[p]);
                    bucket.usable.Push(usable ? 1 : 0);
                    if (usable) {
                        continue;
                    }
                    // The first in map order: faces are bucketed by texture.
                    if (unusable == 0 || g < firstGroup || (g == firstGroup && bucket.faces[p] < firstFace)) {
                        // With bad faces 5 in the first bucket and 1 in the second, 5 is noted
                        // first and then replaced by 1, so the warning names the face that comes
                        // first in the map.
                        firstGroup = g;
                        firstFace = bucket.faces[p];
                    }
                    ++unusable;
                }
            }
        }
        if (unusable != 0) {
            zadPlatform::cApp->Warning("importrl2tomxl: %s: face %u of group %u (\"%s\") is left out of the BSP and "
                                       "the visibility (fewer than 3 vertices, no normal, a tiny edge or a "
                                       "non-finite point); %u such faces in all\n",
                                       m_mapPath, firstFace, firstGroup, m_groups[firstGroup].name.c_str(), unusable);
        }
    }

    // Gives the visibility compiler the faces that block sight: portals, transparent faces and
    // faces marked unusable are passed over. The bounds come from the same faces and are in map
    // axes, unlike m_bounds. A group without such a face keeps its cleared box but still gets an
    // entry, so entry g of sVisBounds belongs to group g.
    void FillVis()
    {
        for (uint32 g = 0; g < m_groups.Length(); ++g) {
            zadVisCompiler::Group& record = m_pVis->groups[g];
            record.cBounds.Clear();
            for (uint32 b = 0; b < m_work[g].buckets.Length(); ++b) {
                const Bucket& bucket = m_work[g].buckets[b];
                if (bucket.bPortal) {
                    continue;
                }
                for (uint32 p = 0; p < bucket.polygons.Length(); ++p) {
                    if (!bucket.usable[p] || m_groups[g].faces[bucket.faces[p]].transparent) {
                        continue;
                    }
                    zadVisCompiler::Face face;
                    face.polygon = bucket.polygons[p];
                    face.cPlane = face.polygon->GetPlane();
                    record.faces.Push(face);
                    const zadBBox bounds = face.polygon->GetBounds();
                    record.cBounds.AddPoint(bounds.min);
                    record.cBounds.AddPoint(bounds.max);
                }
            }
            record.InitPortals(int32(g), m_pBSP->groupPortals[g]);
            sVisBounds.Push(record.cBounds);
        }
    }

    // Builds the name lookup and the boxes that GroupOf uses, so it has to run before any record
    // is written. The boxes are in level-file axes and cover every vertex of a group, portal and
    // transparent faces included.
    void BuildGroupTables()
    {
        for (uint32 g = 0; g < m_groups.Length(); ++g) {
            const zadImportGroup& group = m_groups[g];
            // When two groups share a name, the first one keeps it, and records naming that group
            // go to the lower index.
            if (m_groupIndex.Find(group.name) == nullptr) {
                m_groupIndex.Add(group.name, int32(g));
            }
            zadBBox box;
            box.Clear();
            for (uint32 f = 0; f < group.faces.Length(); ++f) {
                for (uint32 v = 0; v < group.faces[f].vertices.Length(); ++v) {
                    const zadImportVertex& vertex = group.faces[f].vertices[v];
                    box.AddPoint(Convert(zadVec3(vertex.x, vertex.y, vertex.z)));
                }
            }
            m_bounds.Push(box);
        }
    }

    // Finds the group a record belongs to. The name counts when it is given and known; otherwise
    // the group nearest to the record's origin is taken, so a misspelt name is not an error. The
    // origin is converted first because m_bounds is in level-file axes.
    uint16 GroupOf(const zadStr& name, const zadVec3& origin) const
    {
        if (!name.IsEmpty()) {
            const auto* found = m_groupIndex.Find(name);
            if (found != nullptr) {
                return uint16(found->value);
            }
        }
        const zadVec3 p = Convert(origin);
        const float point[3] = {p.x, p.y, p.z};
        return FindNearestGroup(point, m_bounds);
    }

    // Gives the position of a slot's first modifier in the trigger file, or 0xFFFF for none.
    // Without a trigger file there is nothing to refer to, so every slot gives 0xFFFF. Files that
    // store these numbers therefore have to be written after WriteTriggers.
    uint16 ModIndex(const zadImportTriggerModSlot& slot) const
    {
        if (!m_bTriggerFileWritten || slot.mods.Length() == 0) {
            return 0xFFFF;
        }
        const int32 at = Import_IndexOfRecord(m_tables.triggerModList, slot.mods[0]);
        return at < 0 ? 0xFFFF : uint16(at);
    }

    // ---- geometry file ----

    bool FaceInSection(const GroupWork& work, const zadImportFace& face, uint32 section) const
    {
        return work.nSections == 1 || face.transparent == (section == 1);
    }

    // Writes the sections of a group, each as a vertex list followed by the triangles per texture.
    // The vertex pass also stores every face's indices and the converted positions and colours.
    // The light grid and the animations use these later, so this has to run for all groups before
    // them.
    void WriteSections(LevelFile& out, uint32 g)
    {
        const zadImportGroup& group = m_groups[g];
        GroupWork& work = m_work[g];
        out.U16(uint16(work.nSections));
        for (uint32 s = 0; s < work.nSections; ++s) {
            zadArray<zadVec3>& positions = work.sectionPositions[s];
            zadArray<uint32>& colours = work.sectionColours[s];
            const bool seeThrough = work.nSections == 2 && s == 1;
            struct Written {
                zadVec3 p;
                uint8 bgra[4];
                float u, v;
            };
            zadArray<Written> vertices;
            for (uint32 b = 0; b < work.buckets.Length(); ++b) {
                const Bucket& bucket = work.buckets[b];
                if (bucket.bPortal) {
                    continue;
                }
                for (uint32 i = 0; i < bucket.faces.Length(); ++i) {
                    const zadImportFace& face = group.faces[bucket.faces[i]];
                    // The same two conditions guard the triangle pass below. A face skipped here
                    // has no stored indices, and reading its first index there would fail.
                    if (!FaceInSection(work, face, s) || face.vertices.Length() < 3) {
                        continue;
                    }
                    zadArray<uint16>& indices = work.faceIndices[bucket.faces[i]];
                    for (uint32 v = 0; v < face.vertices.Length(); ++v) {
                        const zadImportVertex& source = face.vertices[v];
                        Written w;
                        w.p = Convert(zadVec3(source.x, source.y, source.z));
                        const uint8 alpha = seeThrough ? uint8(kTransparentAlpha) : source.a;
                        w.bgra[0] = source.b;
                        w.bgra[1] = source.g;
                        w.bgra[2] = source.r;
                        w.bgra[3] = alpha;
                        w.u = source.u;
                        // The vertical texture coordinate is turned over: 0.25 in the map becomes
                        // 0.75 in the file. WriteAnimatedFace does the same, so animated and still
                        // coordinates match.
                        w.v = 1.0f - source.v;
                        // Vertices are not shared between faces, so a face's indices are
                        // consecutive and the triangle pass needs just the first. The cast could
                        // wrap in a huge section, but Count16 below ends the import past 32767
                        // vertices, before an index is used.
                        indices.Push(uint16(vertices.Length()));
                        vertices.Push(w);
                        positions.Push(w.p);
                        // Packs red into the lowest byte for BuildGrid, which shifts by 8 per
                        // channel: red 255, green 128, blue 0, alpha 255 gives 0xFF0080FF. It
                        // keeps the map's alpha even where the written vertex gets the fixed one.
                        colours.Push(uint32(source.r) | (uint32(source.g) << 8) | (uint32(source.b) << 16) |
                                     (uint32(source.a) << 24));
                    }
                }
            }
            // An empty section also can't be given a light grid, since BuildGrid starts its box
            // from the first position.
            if (vertices.Length() == 0) {
                Fail("group \"%s\" has nothing to draw in its %s faces (only portal or only transparent faces); the "
                     "level loader needs at least one",
                     group.name.c_str(), s == 0 ? "solid" : "transparent");
            }
            out.U8(0);
            out.U8(0);
            out.U8(seeThrough ? 1 : 0);
            out.U8(0);
            out.U16(Count16(vertices.Length(), "vertices in a section", group.name));
            for (uint32 i = 0; i < vertices.Length(); ++i) {
                out.Vec(vertices[i].p);
                out.U32(0);
                for (uint8 c : vertices[i].bgra) {
                    out.U8(c);
                }
                out.U32(0xFFFFFFFFu);
                out.F32(vertices[i].u);
                out.F32(vertices[i].v);
            }
            // Texture groups.
            uint32 texGroups = 0;
            // Marks the buckets of this section and counts those that will be written. The count
            // goes out before the groups, so this loop and the next have to select the same
            // buckets: not a portal, and iSection equal to s.
            for (uint32 b = 0; b < work.buckets.Length(); ++b) {
                Bucket& bucket = work.buckets[b];
                bool holds = false;
                for (uint32 i = 0; i < bucket.faces.Length() && !holds; ++i) {
                    holds = FaceInSection(work, group.faces[bucket.faces[i]], s);
                }
                if (holds) {
                    bucket.iSection = int32(s);
                    texGroups += bucket.bPortal ? 0 : 1;
                }
            }
            out.U16(Count16(texGroups, "texture groups in a section", group.name));
            for (uint32 b = 0; b < work.buckets.Length(); ++b) {
                const Bucket& bucket = work.buckets[b];
                if (bucket.bPortal || bucket.iSection != int32(s)) {
                    continue;
                }
                // A face with n vertices makes n - 2 triangles, so a quad adds 2 and a pentagon 3.
                // The sum has 64 bits so that Count16 sees the true number.
                uint64 triangles = 0;
                for (uint32 i = 0; i < bucket.faces.Length(); ++i) {
                    const zadImportFace& face = group.faces[bucket.faces[i]];
                    if (FaceInSection(work, face, s) && face.vertices.Length() >= 3) {
                        triangles += face.vertices.Length() - 2;
                    }
                }
                out.Zeros(6);
                out.U16(uint16(bucket.iSlot));
                out.U16(Count16(triangles, "triangles of one texture", group.name));
                for (uint32 i = 0; i < bucket.faces.Length(); ++i) {
                    const zadImportFace& face = group.faces[bucket.faces[i]];
                    if (!FaceInSection(work, face, s) || face.vertices.Length() < 3) {
                        continue;
                    }
                    const uint32 first = work.faceIndices[bucket.faces[i]][0];
                    const uint32 n = face.vertices.Length();
                    // Splits the face into a fan around its first vertex, in reversed order. For a
                    // quad starting at 10 the triangles are 12, 11, 10 and 13, 12, 10. The normal
                    // is taken from the same three points in the same order, so it turns with the
                    // winding.
                    for (uint32 j = 0; j + 2 < n; ++j) {
                        const uint32 a = first + j + 2, c = first + j + 1;
                        out.U16(uint16(a));
                        out.U16(uint16(c));
                        out.U16(uint16(first));
                        out.U16(0);
                        out.Vec(UnitNormal(positions[a], positions[c], positions[first]));
                    }
                    zadArray<uint16>& list = work.polygonIndices[bucket.faces[i]];
                    const uint32 kept = n == 3 ? 3 : 4;
                    for (uint32 k = 0; k < kept; ++k) {
                        list.Push(uint16(first + k));
                    }
                }
            }
        }
    }

    // Writes the groups' names, boxes and portals, then the links, the visibility lists and the
    // sound distances. There are no offsets between the blocks, so their order and the zero-filled
    // stretches are part of the layout. It needs the compiled portals, the boxes in m_bounds and,
    // unless visibility is off, the compiled visible groups.
    void WritePortalData(LevelFile& out)
    {
        const uint32 G = m_groups.Length();
        out.U16(2);
        for (uint32 g = 0; g < G; ++g) {
            const zadImportGroup& group = m_groups[g];
            const zadBBox& box = m_bounds[g];
            out.Text(group.name);
            // The box is stored as its centre and half its size: from 0 to 10 along an axis gives
            // 5 and 5.
            out.Vec((box.min + box.max) * 0.5f);
            out.Vec((box.max - box.min) * 0.5f);
            const zadArray<zadCorvathBSPCompiler::Portal>& portals = m_pBSP->groupPortals[g];
            out.U16(Count16(portals.Length(), "portals", group.name));
            for (uint32 p = 0; p < portals.Length(); ++p) {
                const zadPolygon& polygon = *portals[p].polygon;
                const uint32 n = polygon.NumPoints();
                zadArray<zadVec3> points;
                out.U16(uint16(n));
                for (uint32 i = 0; i < n; ++i) {
                    points.Push(Convert(polygon[i].point));
                    out.Vec(points[i]);
                }
                // The count is unsigned, so n - 2 would wrap for fewer than two points; such a
                // portal gets 0 triangles. The loop condition m + 2 < n avoids the same trap.
                out.U16(uint16(n >= 2 ? n - 2 : 0));
                for (uint32 m = 0; m + 2 < n; ++m) {
                    const zadVec3& p1 = points[m + 2];
                    const zadVec3& p2 = points[m + 1];
                    const zadVec3& p3 = points[0];
                    const zadVec3 normal = UnitNormal(p1, p2, p3);
                    const int32 axis = normal.MajorAxis();
                    out.U8(uint8(axis * 2));
                    out.Zeros(3);
                    out.Vec(normal);
                    // The plane constant is chosen so that normal · p + d is 0 for points on the
                    // plane. With the normal (0, 0, 1) and a point at z = 5 it is -5.
                    out.F32(-(normal.x * p1.x + normal.y * p1.y + normal.z * p1.z));
                    // Projects the triangle to two dimensions by dropping the normal's main axis:
                    // axis 0 keeps y and z, axis 1 keeps x and z, axis 2 keeps x and y. Dropping
                    // the largest component keeps the flattened triangle from collapsing to a
                    // line.
                    for (const zadVec3* q : {&p1, &p2, &p3}) {
                        out.F32(axis == 0 ? q->y : q->x);
                        out.F32(axis == 2 ? q->y : q->z);
                    }
                    out.F32(0.0f);
                    out.F32(0.0f);
                }
            }
        }
        for (uint32 g = 0; g < G; ++g) {
            const zadArray<zadCorvathBSPCompiler::Portal>& portals = m_pBSP->groupPortals[g];
            for (uint32 p = 0; p < portals.Length(); ++p) {
                out.U16(uint16(portals[p].pLinkedPortal->nGroup));
                out.U16(0);
            }
        }
        out.Zeros(16ull * G);
        for (uint32 g = 0; g < G; ++g) {
            const zadArray<zadCorvathBSPCompiler::Portal>& portals = m_pBSP->groupPortals[g];
            out.U16(uint16(portals.Length()));
            for (uint32 p = 0; p < portals.Length(); ++p) {
                out.U16(uint16(portals[p].pLinkedPortal->nGroup));
            }
        }
        out.Zeros(16ull * G);
        for (uint32 g = 0; g < G; ++g) {
            // Without visibility data every group lists all groups, itself included, so nothing is
            // hidden.
            if (m_options.bNoVis) {
                out.U16(uint16(G));
                for (uint32 h = 0; h < G; ++h) {
                    out.U16(uint16(h));
                }
                continue;
            }
            // Works on a copy, adding the groups behind this group's own portals. The compiler's
            // set is left as it was, because ComputeSoundDistances below receives the same groups.
            zadVisCompiler::GroupSet set;
            const zadVisCompiler::GroupSet& visible = m_pVis->groups[g].visibleGroups;
            for (uint32 i = 0; i < visible.Length(); ++i) {
                set.Insert(visible[i]);
            }
            const zadArray<zadCorvathBSPCompiler::Portal>& portals = m_pBSP->groupPortals[g];
            for (uint32 p = 0; p < portals.Length(); ++p) {
                set.Insert(portals[p].pLinkedPortal->nGroup);
            }
            out.U16(uint16(set.Length()));
            for (uint32 i = 0; i < set.Length(); ++i) {
                out.U16(uint16(set[i]));
            }
        }
        out.Zeros(16ull * G);
        out.Zeros(2ull * G);
        // A null pointer tells ComputeSoundDistances that there is no compiled visibility to use.
        const zadFixedArray<zadVisCompiler::Group>* vis = m_options.bNoVis ? nullptr : &m_pVis->groups;
        for (uint32 w = 0; w < G; ++w) {
            zadArray<float> distances;
            ComputeSoundDistances(distances, w, m_bounds, *m_pBSP.Get(), vis, G);
            for (uint32 h = 0; h < G; ++h) {
                // One row of G values per group, scaled by the factor of the row's group. The
                // distance from w to h can therefore differ from that from h to w.
                out.F32(distances[h] * m_groups[w].soundDistanceScale);
            }
        }
    }

    // The light grid of one section; the cell colours for the group's first section.
    struct Grid {
        zadVec3 min;
        uint32 n[3] = {1, 1, 1};
        zadArray<uint16> indices;
        zadArray<uint16> cellCounts, cellStarts;
        zadArray<uint8> colours; // r, g, b, a per cell
    };

    static bool InSpan(const zadVec3& p, const zadVec3& lo, const zadVec3& hi)
    {
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
    }

    // Divides the box around a section's vertices into cells and lists the vertices of each cell.
    // The vertex numbers of all cells lie in one array, and a cell is a start and a count into it.
    // Colours, when asked for, are averaged per cell and blank cells are filled afterwards. At
    // least one position is needed.
    static void BuildGrid(Grid& grid, const zadArray<zadVec3>& positions, const zadArray<uint32>& colours,
                          bool withColours)
    {
        zadVec3 max;
        grid.min = positions[0];
        max = positions[0];
        for (uint32 i = 1; i < positions.Length(); ++i) {
            for (int32 k = 0; k < 3; ++k) {
                grid.min[k] = positions[i][k] < grid.min[k] ? positions[i][k] : grid.min[k];
                max[k] = positions[i][k] > max[k] ? positions[i][k] : max[k];
            }
        }
        for (int32 k = 0; k < 3; ++k) {
            // The number of started cells plus one at an exact multiple: an extent of 600 gives 2
            // + 1 = 3 cells, 256 gives 2, and a flat section still gives 1.
            grid.n[k] = uint32((max[k] - grid.min[k]) * (1.0f / kCellSize)) + 1;
        }
        const uint32 nx = grid.n[0], ny = grid.n[1], nz = grid.n[2];
        const uint64 cells = uint64(nx) * ny * nz;
        if (cells > 0xFFFF) {
            Fail("a section spans %llu light-grid cells, more than a level file can hold",
                 static_cast<unsigned long long>(cells));
        }
        zadArray<uint8> taken;
        taken.Resize(positions.Length());
        for (uint32 i = 0; i < positions.Length(); ++i) {
            taken.Push(0);
        }
        if (withColours) {
            grid.colours.Resize(uint32(cells * 4));
        }
        for (uint32 z = 0; z < nz; ++z) {
            for (uint32 y = 0; y < ny; ++y) {
                for (uint32 x = 0; x < nx; ++x) {
                    const zadVec3 lo = grid.min + zadVec3(kCellSize * x, kCellSize * y, kCellSize * z) -
                                       zadVec3(kCellOverlap, kCellOverlap, kCellOverlap);
                    const zadVec3 hi = grid.min +
                                       zadVec3(kCellSize * (x + 1), kCellSize * (y + 1), kCellSize * (z + 1)) +
                                       zadVec3(kCellOverlap, kCellOverlap, kCellOverlap);
                    const uint32 start = grid.indices.Length();
                    for (uint32 i = 0; i < positions.Length(); ++i) {
                        // Spans overlap slightly, so a vertex on a border lies in two cells. The
                        // taken flag gives it to the one reached first, going by x, then y, then
                        // z, and so each vertex is listed at most once.
                        if (taken[i] == 0 && InSpan(positions[i], lo, hi)) {
                            taken[i] = 1;
                            grid.indices.Push(uint16(i));
                        }
                    }
                    // The start fits in 16 bits because a vertex is listed at most once and a
                    // section has at most 32767 of them.
                    grid.cellStarts.Push(uint16(start));
                    grid.cellCounts.Push(uint16(grid.indices.Length() - start));
                    if (!withColours) {
                        continue;
                    }
                    const zadVec3 wide(kCellSize, kCellSize, kCellSize);
                    float sum[3] = {0.0f, 0.0f, 0.0f};
                    float total = 0.0f;
                    for (uint32 i = 0; i < positions.Length(); ++i) {
                        // For the colour the cell is widened by a full cell on every side, and
                        // taken vertices count again. A cell can thus have a colour although it
                        // lists no vertex.
                        if (!InSpan(positions[i], lo - wide, hi + wide)) {
                            continue;
                        }
                        const zadVec3 d = positions[i] - grid.min;
                        const float distance = zadMath::Sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                        float w = kCellSize / (distance > 1.0f ? distance : 1.0f);
                        w = w < 1.0f ? w : 1.0f;
                        w = w * w;
                        for (int32 k = 0; k < 3; ++k) {
                            sum[k] += float((colours[i] >> (8 * k)) & 0xFF) * w;
                        }
                        total += w;
                    }
                    for (int32 k = 0; k < 3; ++k) {
                        // The divisor is never below 1, so a small total weight darkens the cell
                        // rather than being scaled up: a channel of 100 with weight 0.25 sums to
                        // 25 and stays 25. It also avoids dividing by zero when no vertex was in
                        // reach.
                        const float c = sum[k] / (total > 1.0f ? total : 1.0f);
                        grid.colours.Push(c >= 255.0f ? 255 : uint8(c));
                    }
                    grid.colours.Push(255);
                }
            }
        }
        if (!withColours) {
            return;
        }
        // Cells that took no vertex and stayed black take the average of their neighbours.
        for (uint32 z = 0; z < nz; ++z) {
            for (uint32 y = 0; y < ny; ++y) {
                for (uint32 x = 0; x < nx; ++x) {
                    const uint32 cell = x + nx * (y + ny * z);
                    uint8* c = &grid.colours[cell * 4];
                    if (grid.cellCounts[cell] != 0 || c[0] != 0 || c[1] != 0 || c[2] != 0) {
                        continue;
                    }
                    float a = 0.0f, rgb[3] = {0.0f, 0.0f, 0.0f};
                    bool any = false;
                    // Looks up to 8 cells away in each direction. The arithmetic is signed and 64
                    // bits wide because the sum can go below zero: in cell 0 the offset dx = -1
                    // gives -1, which the test rejects.
                    for (int32 dz = -8; dz <= 8; ++dz) {
                        for (int32 dy = -8; dy <= 8; ++dy) {
                            for (int32 dx = -8; dx <= 8; ++dx) {
                                if (dx == 0 && dy == 0 && dz == 0) {
                                    continue;
                                }
                                const int64 at =
                                    (int64(x) + dx) + int64(nx) * ((int64(y) + dy) + int64(ny) * (int64(z) + dz));
                                if (at < 0 || uint64(at) >= cells) {
                                    continue;
                                }
                                const uint8* n = &grid.colours[uint32(at) * 4];
                                a += float(n[3]) / 255.0f;
                                for (int32 k = 0; k < 3; ++k) {
                                    rgb[k] += float(n[k]) / 255.0f;
                                }
                                any = true;
                            }
                        }
                    }
                    if (!any) {
                        continue;
                    }
                    uint8 average[4];
                    for (int32 k = 0; k < 3; ++k) {
                        // Each cell's alpha is 255 at this point and adds 1, so dividing by a
                        // gives the mean over the cells visited. Results are stored in place, so a
                        // cell filled here counts with its new colour for the cells after it.
                        const float v = 255.0f * rgb[k] / (a > 1.0f ? a : 1.0f);
                        average[k] = v >= 255.0f ? 255 : uint8(v);
                    }
                    // Alpha is left out of the addition and set to 255 afterwards, which keeps it
                    // equal in all cells for the sums above and for WriteLightGrid.
                    average[3] = 0;
                    AddColorSaturated(c, average);
                    c[3] = 255;
                }
            }
        }
    }

    // Writes a grid for each section of each group, and after a group's sections the cell colours
    // of its first grid. It reads the positions and colours that WriteSections stored.
    void WriteLightGrid(LevelFile& out)
    {
        out.U16(1);
        out.F32(kCellSize);
        for (uint32 g = 0; g < m_groups.Length(); ++g) {
            GroupWork& work = m_work[g];
            out.U16(uint16(work.nSections));
            Grid first;
            for (uint32 s = 0; s < work.nSections; ++s) {
                Grid second;
                Grid& grid = s == 0 ? first : second;
                BuildGrid(grid, work.sectionPositions[s], work.sectionColours[s], s == 0);
                out.Vec(grid.min);
                for (uint32 k = 0; k < 3; ++k) {
                    out.U16(uint16(grid.n[k]));
                }
                out.U16(uint16(grid.indices.Length()));
                for (uint32 i = 0; i < grid.indices.Length(); ++i) {
                    out.U16(grid.indices[i]);
                }
                for (uint32 i = 0; i < grid.cellCounts.Length(); ++i) {
                    out.U16(grid.cellCounts[i]);
                    out.U16(grid.cellStarts[i]);
                }
            }
            const uint32 nx = first.n[0], ny = first.n[1], nz = first.n[2];
            // Colours are written with y as the outer loop and z inside it, while the array is
            // laid out with z outermost, so the index is worked out per cell. Reading the array
            // straight through would swap the two axes.
            for (uint32 y = 0; y < ny; ++y) {
                for (uint32 z = 0; z < nz; ++z) {
                    for (uint32 x = 0; x < nx; ++x) {
                        const uint8* c = &first.colours[(x + nx * (y + ny * z)) * 4];
                        // Channels go out inverted, blue first. A cell of red 255, green 128, blue
                        // 0 is written as 255, 127, 0. Alpha is 255 in every cell, and adding 1
                        // wraps it to 0.
                        out.U8(uint8(255 - c[2]));
                        out.U8(uint8(255 - c[1]));
                        out.U8(uint8(255 - c[0]));
                        out.U8(uint8(c[3] + 1));
                    }
                }
            }
        }
    }

    // The 16-bit values of a command list.
    static void CommandValues(const zadImportAnimCmds& list, zadArray<uint16>& values)
    {
        for (uint32 i = 0; i < list.cmds.Length(); ++i) {
            const zadImportAnimCmd& cmd = list.cmds[i];
            if (cmd.code != zadImportAnimCmds::kFrameCode) {
                values.Push(uint16(cmd.code));
            }
            if (cmd.text.IsEmpty()) {
                continue;
            }
            if (cmd.text.IndexOf(';') >= 0) {
                zadArray<zadStr> pieces;
                cmd.text.Split(pieces, ';');
                for (uint32 p = 0; p < pieces.Length(); ++p) {
                    values.Push(uint16(std::atoi(pieces[p].c_str())));
                }
            } else if (cmd.code == kSecondsCode || cmd.code == kSecondsCode2) {
                const double seconds = std::strtod(cmd.text.c_str(), nullptr);
                // The two factors multiply to about 1000, so 0.5 seconds becomes 500. The fraction
                // is cut off.
                values.Push(uint16(int32(float(seconds) * 16.666668f * 60.0f)));
            } else {
                values.Push(uint16(std::atoi(cmd.text.c_str())));
            }
        }
    }

    // The animated faces of a section, in bucket and face order.
    void CollectAnimatedFaces(uint32 g, uint32 s, zadArray<AnimatedFace>& faces)
    {
        const zadImportGroup& group = m_groups[g];
        const GroupWork& work = m_work[g];
        for (uint32 b = 0; b < work.buckets.Length(); ++b) {
            const Bucket& bucket = work.buckets[b];
            if (bucket.bPortal || bucket.iSection != int32(s)) {
                continue;
            }
            for (uint32 i = 0; i < bucket.faces.Length(); ++i) {
                const zadImportFace& face = group.faces[bucket.faces[i]];
                if (face.animInst.IsEmpty() || !FaceInSection(work, face, s) || face.vertices.Length() < 3) {
                    continue;
                }
                const int32 inst = m_tables.animInstIndex.IndexOf(face.animInst);
                if (inst < 0) {
                    continue;
                }
                const auto* instance = static_cast<const zadImportAnimInst*>(m_tables.animInstIndex[uint32(inst)]);
                const int32 cmds = m_tables.animCmdsIndex.IndexOf(instance->animationCommands);
                const int32 defs = m_tables.animDefIndex.IndexOf(instance->animationDefs);
                if (cmds < 0 || defs < 0) {
                    continue;
                }
                // WriteSections keeps at most four indices per face, and the frame coordinates in
                // WriteAnimatedFace have four corners, so a larger face would read past both.
                if (face.vertices.Length() > 4) {
                    Fail("group \"%s\": the animated face of instance \"%s\" has %u vertices; an animated face may "
                         "have at most 4",
                         group.name.c_str(), face.animInst.c_str(), face.vertices.Length());
                }
                AnimatedFace animated;
                animated.nGroup = g;
                animated.nSection = s;
                // Taken before the push, so it is the face's position within the list of this
                // section, counted from 0.
                animated.nNumber = faces.Length();
                animated.nFace = bucket.faces[i];
                animated.pInstance = instance;
                animated.pCommands = static_cast<const zadImportAnimCmds*>(m_tables.animCmdsIndex[uint32(cmds)]);
                animated.pFrames = static_cast<const zadImportAnimDef*>(m_tables.animDefIndex[uint32(defs)]);
                animated.iCommandList = Import_IndexOfRecord(ListOf(m_tables.animCmdsList), animated.pCommands);
                faces.Push(animated);
            }
        }
    }

    template <typename T>
    static zadArray<T*> ListOf(const zadImportList<T>& list)
    {
        zadArray<T*> out;
        for (uint32 i = 0; i < list.Length(); ++i) {
            out.Push(list[i]);
        }
        return out;
    }

    // Writes the command lists, the animated faces of every section and a closing summary. The
    // faces are also added to m_animatedFaces in file order; their position there is the number
    // the trigger file uses for them. Without command lists a single 0 is written and the array
    // stays empty.
    void WriteAnimations(LevelFile& out)
    {
        const zadImportList<zadImportAnimCmds>& lists = m_tables.animCmdsList;
        if (lists.Length() == 0) {
            out.U16(0);
        } else {
            out.U16(1);
            out.U16(Count16(lists.Length(), "animation command lists", zadStr()));
            for (uint32 i = 0; i < lists.Length(); ++i) {
                zadArray<uint16> values;
                CommandValues(*lists[i], values);
                out.U16(lists[i]->CountCommands());
                out.U16(1);
                out.U16(Count16(values.Length(), "animation command values", zadStr()));
                for (uint32 v = 0; v < values.Length(); ++v) {
                    out.U16(values[v]);
                }
            }
            for (uint32 g = 0; g < m_groups.Length(); ++g) {
                for (uint32 s = 0; s < m_work[g].nSections; ++s) {
                    zadArray<AnimatedFace> faces;
                    CollectAnimatedFaces(g, s, faces);
                    out.U16(uint16(faces.Length()));
                    for (uint32 a = 0; a < faces.Length(); ++a) {
                        WriteAnimatedFace(out, faces[a]);
                        m_animatedFaces.Push(faces[a]);
                    }
                }
            }
        }
        // No group colours; then the animation summary.
        out.U16(0);
        if (m_tables.animInstList.Length() == 0) {
            out.U16(0);
            return;
        }
        out.U16(1);
        out.U16(uint16(m_animatedFaces.Length()));
        for (uint32 a = 0; a < m_animatedFaces.Length(); ++a) {
            const AnimatedFace& face = m_animatedFaces[a];
            out.U16(uint16(face.nGroup));
            out.U16(uint16(face.nSection));
            out.U16(uint16(face.nNumber));
            out.U16(uint16(face.pInstance->animState));
            out.U8(255);
            out.U8(255);
        }
    }

    // Writes the face's vertex indices and one set of texture coordinates per frame named by its
    // command list. CollectAnimatedFaces has limited the face to four vertices, and WriteSections
    // has stored that many indices.
    void WriteAnimatedFace(LevelFile& out, const AnimatedFace& animated)
    {
        const zadImportGroup& group = m_groups[animated.nGroup];
        const zadImportFace& face = group.faces[animated.nFace];
        const zadArray<uint16>& indices = m_work[animated.nGroup].polygonIndices[animated.nFace];
        zadArray<int32> frames;
        animated.pCommands->CountCommands(&frames);
        const uint32 n = face.vertices.Length();
        out.U16(uint16(animated.iCommandList));
        out.U16(uint16(frames.Length()));
        out.U16(uint16(n));
        for (uint32 k = 0; k < n; ++k) {
            out.U16(indices[k]);
        }
        for (uint32 f = 0; f < frames.Length(); ++f) {
            // The frame number comes from the map's text, so it is checked before it is used as an
            // index; a negative one is tested first because the unsigned cast would hide it.
            if (frames[f] < 0 || uint32(frames[f]) >= animated.pFrames->defs.Length()) {
                Fail("animation \"%s\" names frame %d, but its frame table \"%s\" has %u",
                     animated.pCommands->name.c_str(), frames[f], animated.pFrames->name.c_str(),
                     animated.pFrames->defs.Length());
            }
            const float* e = animated.pFrames->defs[uint32(frames[f])].v;
            for (uint32 k = 0; k < n; ++k) {
                const float u = face.vertices[k].u;
                const float v = 1.0f - face.vertices[k].v;
                // Each frame holds two u offsets, e[0] and e[2], and two v offsets, e[1] and e[3],
                // combined to the four corners in order. The values {0.5, 0, 0.5, 0} move every
                // corner by 0.5 in u. A triangle uses the first three rows.
                const float pairs[4][2] = {
                    {u + e[0], v + e[1]}, {u + e[2], v + e[1]}, {u + e[2], v + e[3]}, {u + e[0], v + e[3]}};
                out.F32(pairs[k][0]);
                out.F32(pairs[k][1]);
            }
        }
    }

    // Writes the geometry file from start to end. The sections of all groups come first because
    // the light grid and the animations use what WriteSections stores, and the animations come
    // last and leave m_animatedFaces for the trigger events.
    void WriteGeometry()
    {
        LevelFile out(m_folder, m_name, "mxv");
        out.Header(3);
        out.U16(uint16(m_textures.Length()));
        for (uint32 i = 0; i < m_textures.Length(); ++i) {
            out.Text(m_textures[i]);
        }
        out.U16(uint16(m_groups.Length()));
        for (uint32 g = 0; g < m_groups.Length(); ++g) {
            WriteSections(out, g);
        }
        WritePortalData(out);
        WriteLightGrid(out);
        const zadImportList<zadImportStartPoint>& starts = m_tables.playerStartList;
        out.U16(Count16(starts.Length(), "player starts", zadStr()));
        for (uint32 i = 0; i < starts.Length(); ++i) {
            WriteFrame(out, *starts[i]);
            out.U16(GroupOf(starts[i]->group, starts[i]->origin));
            out.U16(0);
        }
        out.U16(1);
        for (uint32 g = 0; g < m_groups.Length(); ++g) {
            out.Point(m_groups[g].orientation);
        }
        WriteAnimations(out);
        out.Close();
    }

    template <typename T>
    static void WriteFrame(LevelFile& out, const T& record)
    {
        out.Point(record.origin);
        out.Point(record.direction);
        out.Point(record.upVector);
    }

    // ---- object files ----

    void WriteActors()
    {
        const zadImportTables& t = m_tables;
        if (t.restartPointList.Length() != 0) {
            LevelFile out(m_folder, m_name, "stp");
            out.Header(1);
            out.U16(Count16(t.restartPointList.Length(), "restart points", zadStr()));
            for (uint32 i = 0; i < t.restartPointList.Length(); ++i) {
                const zadImportStartPoint& r = *t.restartPointList[i];
                WriteFrame(out, r);
                out.U16(GroupOf(r.group, r.origin));
                out.U16(0);
            }
            out.Close();
        }
        if (t.spotFxList.Length() != 0) {
            LevelFile out(m_folder, m_name, "fx");
            out.Header(4);
            out.U32(t.spotFxList.Length());
            for (uint32 i = 0; i < t.spotFxList.Length(); ++i) {
                const zadImportSpotFx& r = *t.spotFxList[i];
                out.U16(uint16(r.type));
                out.U16(GroupOf(r.group, r.origin));
                out.Colour(r.red, r.green, r.blue);
                WriteFrame(out, r);
                out.F32(r.activeDelay);
                out.F32(r.inactiveDelay);
                out.U16(uint16(r.genType));
                out.F32(r.genDelay);
                out.U16(uint16(r.primaryID));
                out.U16(uint16(r.secondaryID));
                out.Text(r.SFX);
                out.F32(r.volume);
                out.F32(r.speed);
                out.U16(uint16(r.sfxType));
            }
            out.Close();
        }
        if (t.lightList.Length() != 0) {
            WriteLights();
        }
        // All four lists have to hold something, otherwise no trigger file is made and modifier
        // slots in the later files are written as 0xFFFF. The event list may be empty.
        if (t.triggerVarList.Length() != 0 && t.triggerList.Length() != 0 && t.triggerModList.Length() != 0 &&
            t.conditionList.Length() != 0) {
            WriteTriggers();
        }
        if (t.pickupList.Length() != 0) {
            LevelFile out(m_folder, m_name, "pic");
            out.Header(1);
            out.U16(Count16(t.pickupList.Length(), "pickups", zadStr()));
            for (uint32 i = 0; i < t.pickupList.Length(); ++i) {
                const zadImportPickup& r = *t.pickupList[i];
                out.U16(uint16(r.genType));
                out.U16(uint16(r.regenType));
                out.F32(r.generationDelay);
                out.F32(r.lifeSpan);
                out.Point(r.origin);
                out.U16(GroupOf(r.group, r.origin));
                out.U16(uint16(r.type));
                out.U16(ModIndex(r.triggerMod[0]));
            }
            out.Close();
        }
        if (t.bgObjectList.Length() != 0) {
            WriteBGObjects();
        }
        if (t.zoneAreaList.Length() != 0) {
            WriteZones();
        }
        if (t.pathNodeList.Length() != 0) {
            WritePathNodes();
        }
        if (t.enemyList.Length() != 0) {
            LevelFile out(m_folder, m_name, "nme");
            out.Header(3);
            out.U16(Count16(t.enemyList.Length(), "enemies", zadStr()));
            for (uint32 i = 0; i < t.enemyList.Length(); ++i) {
                const zadImportEnemy& r = *t.enemyList[i];
                out.U16(GroupOf(r.group, r.origin));
                out.U16(uint16(r.nmeType));
                out.U16(uint16(r.genType));
                WriteFrame(out, r);
                out.U16(ModIndex(r.triggerMod[0]));
                out.I32(r.nmeNetwork);
                out.U16(uint16(r.dropPickup));
                // An enemy whose formation link is not found gives -1, stored as 65535.
                out.U16(uint16(t.enemyIndex.IndexOf(r.formationLink)));
                out.F32(r.genDelay);
            }
            out.Close();
        }
        if (t.waterList.Length() != 0) {
            WriteWater();
        }
        if (t.extForceList.Length() != 0) {
            WriteForces();
        }
        if (t.cameraList.Length() != 0) {
            LevelFile out(m_folder, m_name, "cam");
            out.Header(1);
            out.U32(t.cameraList.Length());
            for (uint32 i = 0; i < t.cameraList.Length(); ++i) {
                const zadImportCamera& r = *t.cameraList[i];
                out.U16(GroupOf(r.group, r.origin));
                WriteFrame(out, r);
            }
            out.Close();
        }
    }

    // Each light starts with the same fields and ends with a tail that depends on its type. Types
    // 0 to 3 have tails of different length and other types have none, so a reader has to look at
    // the type to find the next light. Colours are stored as floats here, not as bytes.
    void WriteLights()
    {
        const zadImportList<zadImportLight>& list = m_tables.lightList;
        LevelFile out(m_folder, m_name, "rtl");
        out.Header(2);
        out.U16(Count16(list.Length(), "lights", zadStr()));
        for (uint32 i = 0; i < list.Length(); ++i) {
            const zadImportLight& r = *list[i];
            out.U16(uint16(r.type));
            out.U16(GroupOf(r.group, r.origin));
            out.Point(r.origin);
            out.F32(r.range);
            out.F32(r.red);
            out.F32(r.green);
            out.F32(r.blue);
            out.U16(uint16(r.genType));
            out.F32(r.generationDelay);
            switch (r.type) {
            case 0:
                out.U16(uint16(r.onType));
                out.U16(uint16(r.offType));
                out.F32(r.onTime);
                out.F32(r.offTime);
                break;
            case 1:
                out.U16(uint16(r.pulseType));
                out.F32(r.onTime);
                out.F32(r.stayOnTime);
                out.F32(r.offTime);
                out.F32(r.stayOffTime);
                break;
            case 2:
                out.F32(r.stayOnChance);
                out.F32(r.stayOffChance);
                out.F32(r.stayOnTime);
                out.F32(r.stayOffTime);
                break;
            case 3:
                out.Point(r.direction);
                out.Point(r.upVector);
                out.F32(r.cone);
                out.F32(r.rotationPeriod);
                break;
            default:
                break;
            }
        }
        out.Close();
    }

    // The number of the first animated face whose instance bears name; the last one when none
    // does; -1 when there is none.
    int32 AnimatedFaceNumber(const zadStr& name) const
    {
        for (uint32 a = 0; a < m_animatedFaces.Length(); ++a) {
            if (!m_animatedFaces[a].pInstance->name.Differs(name)) {
                return int32(a);
            }
        }
        return int32(m_animatedFaces.Length()) - 1;
    }

    // Turns the first parameter of an event into a number, usually the position of the named
    // record in the table that fits the event's kind. Unknown names give -1. Message events add
    // their text to m_messages, so it has to be called exactly once per event and in file order,
    // or the message numbers shift.
    int32 EventTarget(const zadImportEvent& event)
    {
        const zadImportTables& t = m_tables;
        const zadStr& name = event.params[0];
        switch (event.event) {
        case 0:
            return t.pickupIndex.IndexOf(name);
        case 1:
        case 27:
            return t.enemyIndex.IndexOf(name);
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 29:
            return t.bgObjectIndex.IndexOf(name);
        case 8:
        case 9:
            return AnimatedFaceNumber(name);
        case 10:
        case 11:
            return t.extForceIndex.IndexOf(name);
        case 16:
        case 17:
            return t.spotFxIndex.IndexOf(name);
        case 18:
            m_messages.Push(name);
            return int32(m_messages.Length()) - 1;
        case 19:
        case 20:
            return t.lightIndex.IndexOf(name);
        case 21:
        case 22:
            return t.zoneAreaIndex.IndexOf(name);
        case 23:
        case 24:
            return t.cameraIndex.IndexOf(name);
        case 25:
        case 26:
            return t.pathNodeIndex.IndexOf(name);
        default:
            // Other events take the parameter as a plain number; text that is not a number gives
            // 0.
            return std::atoi(name.c_str());
        }
    }

    // Writes variables, triggers, modifiers, events and conditions, which refer to each other by
    // number, with -1 for a missing partner. The five counts stand at the start, before any
    // record. If events brought message texts, the two message files follow.
    void WriteTriggers()
    {
        const zadImportTables& t = m_tables;
        LevelFile out(m_folder, m_name, "trg");
        // From here on ModIndex gives real positions, for the files that WriteActors writes next.
        m_bTriggerFileWritten = true;
        out.Header(1);
        out.U32(t.triggerVarList.Length());
        out.U32(t.triggerList.Length());
        out.U32(t.triggerModList.Length());
        out.U32(t.eventList.Length());
        out.U32(t.conditionList.Length());
        // Each trigger's variable is looked up once by name. The result serves the trigger lists
        // of the variables and the trigger records below.
        zadArray<int32> triggerVariable;
        for (uint32 i = 0; i < t.triggerList.Length(); ++i) {
            triggerVariable.Push(t.triggerVarIndex.IndexOf(t.triggerList[i]->variable));
        }
        for (uint32 v = 0; v < t.triggerVarList.Length(); ++v) {
            const zadImportTriggerVar& var = *t.triggerVarList[v];
            // A fixed field of 32 bytes, zero-filled; a name of 32 bytes or more fills it whole.
            char name[32] = {};
            std::memcpy(name, var.name.c_str(), std::min(std::strlen(var.name.c_str()), sizeof(name)));
            for (const char c : name) {
                out.U8(uint8(c));
            }
            out.I32(var.initialValue);
            zadArray<int32> triggers;
            for (uint32 i = 0; i < triggerVariable.Length(); ++i) {
                // The stored number counts in triggerVarIndex while v counts in triggerVarList, so
                // the two are matched by the record's address rather than by number.
                if (triggerVariable[i] >= 0 && t.triggerVarIndex[uint32(triggerVariable[i])] == &var) {
                    triggers.Push(int32(i));
                }
            }
            out.U32(triggers.Length());
            for (uint32 i = 0; i < triggers.Length(); ++i) {
                out.I32(triggers[i]);
            }
        }
        for (uint32 i = 0; i < t.triggerList.Length(); ++i) {
            const zadImportTrigger& trigger = *t.triggerList[i];
            out.U8(uint8(trigger.compare));
            out.I32(triggerVariable[i]);
            out.I32(trigger.value);
            out.U32(trigger.conditions.Length());
            for (uint32 c = 0; c < trigger.conditions.Length(); ++c) {
                out.I32(t.conditionIndex.IndexOf(trigger.conditions[c]));
            }
        }
        for (uint32 i = 0; i < t.triggerModList.Length(); ++i) {
            const zadImportTriggerMod& mod = *t.triggerModList[i];
            out.I32(mod.operand);
            const int32 var = t.triggerVarIndex.IndexOf(mod.variable);
            out.I32(var);
            out.I32(mod.value);
            out.F32(mod.delay);
            // Modifiers form chains through next, stored as the position of the following one; -1
            // ends the chain.
            out.I32(mod.next != nullptr ? Import_IndexOfRecord(t.triggerModList, mod.next) : -1);
        }
        for (uint32 i = 0; i < t.eventList.Length(); ++i) {
            const zadImportEvent& event = *t.eventList[i];
            out.U8(uint8(event.event));
            out.U16(uint16(EventTarget(event)));
            // Parameter 0 has gone through EventTarget already. The other 31 are written for every
            // event, missing ones as 0, so each event takes the same 65 bytes.
            for (uint32 p = 1; p < 32; ++p) {
                int32 value = std::atoi(event.params[p].c_str());
                if (event.event == 27 && p == 2) {
                    // This one parameter is a time with a fraction and is multiplied by 60 before
                    // it is cut to an integer: 1.5 becomes 90. With atoi the fraction would be
                    // lost.
                    value = int32(float(std::strtod(event.params[p].c_str(), nullptr)) * 60.0f);
                }
                out.U16(uint16(value));
            }
        }
        for (uint32 i = 0; i < t.conditionList.Length(); ++i) {
            const zadImportCondition& condition = *t.conditionList[i];
            out.U32(condition.triggers.Length());
            for (uint32 k = 0; k < condition.triggers.Length(); ++k) {
                out.I32(t.triggerIndex.IndexOf(condition.triggers[k]));
            }
            out.U32(condition.events.Length());
            for (uint32 k = 0; k < condition.events.Length(); ++k) {
                out.I32(Import_IndexOfRecord(t.eventList, condition.events[k]));
            }
        }
        out.Close();
        // Known after the event loop, since EventTarget collects the texts during it.
        if (m_messages.Length() == 0) {
            return;
        }
        // One message per line, in the order EventTarget numbered them, so message n of the
        // trigger file is line n counted from 0. The file has no header, unlike the others. The
        // second file holds the count and two zero bytes per message.
        LevelFile text(m_folder, m_name, "txt");
        for (uint32 i = 0; i < m_messages.Length(); ++i) {
            for (int32 c = 0; c < m_messages[i].Length(); ++c) {
                text.U8(uint8(m_messages[i].c_str()[c]));
            }
            text.U8('\r');
            text.U8('\n');
        }
        text.Close();
        LevelFile info(m_folder, m_name, "msg");
        info.Header(1);
        info.U16(Count16(m_messages.Length(), "message texts", zadStr()));
        info.Zeros(2ull * m_messages.Length());
        info.Close();
    }

    // Writes the common fields of each object and then a tail chosen by its type; types other than
    // 1 to 4 have none.
    void WriteBGObjects()
    {
        const zadImportList<zadImportBGObject>& list = m_tables.bgObjectList;
        LevelFile out(m_folder, m_name, "bgo");
        out.Header(3);
        out.U16(Count16(list.Length(), "background objects", zadStr()));
        for (uint32 i = 0; i < list.Length(); ++i) {
            const zadImportBGObject& r = *list[i];
            out.Text(r.cobFile);
            out.U16(uint16(r.type));
            out.U16(GroupOf(r.group, r.origin));
            WriteFrame(out, r);
            switch (r.type) {
            case 1:
                for (uint32 s = 0; s < 4; ++s) {
                    out.U16(ModIndex(r.triggerMod[s]));
                }
                out.I32(r.requirePickup);
                out.U16(uint16(r.openedBy));
                out.U16(uint16(r.locked));
                out.U16(uint16(r.doorSFXType));
                break;
            case 2:
                // Type 2 has no modifiers of its own, but three slots are filled with the value
                // for none, where types 3 and 4 have theirs.
                out.U16(0xFFFF);
                out.U16(0xFFFF);
                out.U16(0xFFFF);
                out.U16(uint16(r.genType));
                out.F32(r.delay);
                break;
            case 3:
                for (uint32 s = 0; s < 3; ++s) {
                    out.U16(ModIndex(r.triggerMod[s]));
                }
                out.U16(uint16(r.destroyAtEnd));
                out.U16(uint16(r.openedBy));
                out.U16(uint16(r.intervals));
                out.F32(r.damagePerInterval);
                break;
            case 4:
                for (uint32 s = 0; s < 3; ++s) {
                    out.U16(ModIndex(r.triggerMod[s]));
                }
                out.U16(uint16(r.genType));
                out.F32(r.delay);
                out.U16(uint16(r.destroyAtEnd));
                break;
            default:
                break;
            }
        }
        out.Close();
    }

    // The box around the converted points of a geometry value; empty geometry gives a point box
    // at the origin.
    static zadBBox GeometryBox(const zadImportGeometry& geometry)
    {
        zadBBox box;
        box.Clear();
        for (uint32 p = 0; p < geometry.Length(); ++p) {
            for (uint32 i = 0; i < geometry[p]->NumPoints(); ++i) {
                box.AddPoint(Convert((*geometry[p])[i].point));
            }
        }
        // A minimum above the maximum means that no point was added since Clear, so the box can't
        // be used for sizes.
        if (box.min.x > box.max.x) {
            box = zadBBox(zadVec3(), zadVec3());
        }
        return box;
    }

    // Writes the planes of an area's polygons. The normal is turned to level-file axes and the
    // distance goes out unchanged, which holds as long as that conversion keeps lengths and the
    // origin.
    static void WritePlanes(LevelFile& out, const zadImportGeometry& geometry)
    {
        out.U16(Count16(geometry.Length(), "polygons of an area", zadStr()));
        for (uint32 p = 0; p < geometry.Length(); ++p) {
            const zadPlane plane = geometry[p]->GetPlane();
            out.Point(plane.Normal());
            out.F32(plane.d);
        }
    }

    // Writes the areas with half the size of the box around their geometry. An area of type 0 is
    // described by the box alone; other types add the planes of their polygons. Eight modifier
    // slots follow in two sets of four, the first closed by the player fields and the second by
    // the enemy fields.
    void WriteZones()
    {
        const zadImportList<zadImportZoneArea>& list = m_tables.zoneAreaList;
        LevelFile out(m_folder, m_name, "zon");
        out.Header(2);
        out.U16(Count16(list.Length(), "trigger areas", zadStr()));
        for (uint32 i = 0; i < list.Length(); ++i) {
            const zadImportZoneArea& r = *list[i];
            out.U16(GroupOf(r.group, r.origin));
            out.U16(uint16(r.genType));
            out.F32(r.genDelay);
            out.U16(uint16(r.type));
            out.Point(r.origin);
            const zadBBox box = GeometryBox(r.geometry);
            out.Vec((box.max - box.min) * 0.5f);
            if (r.type != 0) {
                WritePlanes(out, r.geometry);
            }
            for (uint32 s = 0; s < 4; ++s) {
                out.U16(ModIndex(r.triggerMod[s]));
            }
            out.U16(uint16(r.playerPrimary));
            out.U16(uint16(r.playerSecondary));
            for (uint32 s = 4; s < 8; ++s) {
                out.U16(ModIndex(r.triggerMod[s]));
            }
            out.U16(uint16(r.enemyPrimary));
            out.U16(uint16(r.enemySecondary));
        }
        out.Close();
    }

    // Nodes that come without links get them from LinkPathNodes, which works on the solid polygons
    // gathered by BuildBSP; links given in the map are kept. This is done before writing, since
    // each node is stored with its link count. Links are names and are written as positions in the
    // node table.
    void WritePathNodes()
    {
        const zadImportList<zadImportPathNode>& list = m_tables.pathNodeList;
        zadArray<zadImportPathNode*> unlinked;
        for (uint32 i = 0; i < list.Length(); ++i) {
            if (list[i]->links.Length() == 0) {
                unlinked.Push(list[i]);
            }
        }
        if (unlinked.Length() != 0) {
            LinkPathNodes(m_solids, unlinked);
        }
        LevelFile out(m_folder, m_name, "nod");
        out.Header(1);
        out.U32(list.Length());
        for (uint32 i = 0; i < list.Length(); ++i) {
            const zadImportPathNode& r = *list[i];
            out.U16(GroupOf(r.group, r.origin));
            out.Point(r.origin);
            out.F32(r.radius);
            out.I32(r.netMask);
            out.U16(uint16(r.pathFlags));
            out.U16(Count16(r.links.Length(), "links of a path node", zadStr()));
            for (uint32 k = 0; k < r.links.Length(); ++k) {
                out.I32(m_tables.pathNodeIndex.IndexOf(r.links[k]));
            }
        }
        out.Close();
    }

    // Writes one texture for the whole level, the water type and caustic colour of every group,
    // and then the water records. It reads the first record for the texture, so the list may not
    // be empty; WriteActors calls it under that condition.
    void WriteWater()
    {
        const zadImportList<zadImportWater>& list = m_tables.waterList;
        LevelFile out(m_folder, m_name, "wat");
        out.Header(1);
        out.U16(Count16(list.Length(), "water records", zadStr()));
        out.Text(list[0]->waterTexture);
        out.U16(uint16(m_groups.Length()));
        for (uint32 g = 0; g < m_groups.Length(); ++g) {
            const zadImportGroup& group = m_groups[g];
            out.U16(uint16(group.waterType));
            out.Colour(group.caustics[0], group.caustics[1], group.caustics[2]);
        }
        for (uint32 i = 0; i < list.Length(); ++i) {
            const zadImportWater& r = *list[i];
            out.U16(GroupOf(r.group, r.origin));
            out.Point(r.origin);
            for (float size : {r.sizeX, r.sizeY, r.sizeU1, r.sizeV1, r.sizeU2, r.sizeV2}) {
                out.F32(size);
            }
            out.Colour(r.red, r.green, r.blue);
            // The level reader takes the maximum first (offset 42), then the minimum (46).
            out.F32(r.watMaxLevel);
            out.F32(r.watMinLevel);
            // Fill rate, drain rate and damage are multiplied by 60 on the way out. Damage is then
            // cut to an integer, so 0.25 is stored as 15.
            out.F32(r.watFillRate * 60.0f);
            out.F32(r.watDrainRate * 60.0f);
            out.F32(r.watDensity);
            out.F32(r.watMaxWaveSize);
            out.U16(ModIndex(r.triggerMod[0]));
            out.U16(ModIndex(r.triggerMod[1]));
            out.U16(uint16(int32(r.watDamage * 60.0f)));
        }
        out.Close();
    }

    // Writes the force fields. Their geometry gives a box in level-file axes, from which both a
    // round and a boxed size are stored. Fields of a type other than 0 add their planes at the end
    // of the record.
    void WriteForces()
    {
        const zadImportList<zadImportExtForce>& list = m_tables.extForceList;
        LevelFile out(m_folder, m_name, "gf");
        out.Header(2);
        out.U32(list.Length());
        for (uint32 i = 0; i < list.Length(); ++i) {
            const zadImportExtForce& r = *list[i];
            out.U16(uint16(r.active));
            out.U16(uint16(r.forceType));
            out.U16(GroupOf(r.group, r.origin));
            WriteFrame(out, r);
            out.F32(r.minForce);
            out.F32(r.maxForce);
            const zadBBox box = GeometryBox(r.geometry);
            const zadVec3 size = box.max - box.min;
            // The diagonal of the box in x and y, followed by its height in z: sides of 300 and
            // 400 give 500.
            out.F32(zadMath::Sqrt(size.x * size.x + size.y * size.y));
            out.F32(size.z);
            out.F32(r.range);
            out.U16(uint16(r.type));
            out.Vec((box.min + box.max) * 0.5f);
            out.Vec(size * 0.5f);
            if (r.type != 0) {
                WritePlanes(out, r.geometry);
            }
        }
        out.Close();
    }

    const zadImportOptions& m_options;
    zadArray<zadImportGroup>& m_groups;
    zadImportTables& m_tables;
    const char* m_mapPath;
    zadStr m_name;
    zadStr m_folder;
    zadArray<zadStr> m_textures;
    zadArray<GroupWork> m_work;
    zadArray<zadPolygonPtr> m_solids;
    zadUniquePtr<zadCorvathBSPCompiler> m_pBSP;
    zadUniquePtr<zadVisCompiler> m_pVis;
    zadHashTable<zadStr, int32> m_groupIndex;
    zadArray<zadBBox> m_bounds;
    zadArray<AnimatedFace> m_animatedFaces;
    zadArray<zadStr> m_messages;
    bool m_bTriggerFileWritten = false;
};

// Does nothing when the folder is missing, so it can be called before a run as well as after one.
// The files are deleted first so that the folder is empty when it is removed.
void RemoveFolder(const zadStr& folder)
{
    if (zadPlatform::cFile->DirectoryExists(folder.c_str())) {
        zadPlatform::cFile->DeleteFilesInDirectory(folder.c_str());
        zadPlatform::cFile->RemoveDirectory(folder.c_str());
    }
}

// Puts the complete set in staging where the level's folder is.
void SwapIn(const zadStr& staging, const zadStr& folder, const zadStr& previous)
{
    // Clears what an interrupted run may have left, so that the name is free for the move below.
    RemoveFolder(previous);
    const bool had = zadPlatform::cFile->DirectoryExists(folder.c_str());
    if (had && !zadPlatform::cFile->RenameFile(previous.c_str(), folder.c_str())) {
        Fail("Unable to move %s aside", folder.c_str());
    }
    if (!zadPlatform::cFile->RenameFile(folder.c_str(), staging.c_str())) {
        if (had) {
            zadPlatform::cFile->RenameFile(folder.c_str(), previous.c_str());
        }
        Fail("Unable to move the new files into %s", folder.c_str());
    }
    RemoveFolder(previous);
}

} // namespace

// Reads the options word by word. Unknown words are passed over without a message. An option with
// a value takes the next word and skips it; as the last word it reads an empty string, which gives
// 0 instead of the default.
zadImportOptions Import_ParseOptions(const zadArray<zadStr>& args)
{
    zadImportOptions options;
    for (uint32 i = 0; i < args.Length(); ++i) {
        const zadStr& arg = args[i];
        const char* value = i + 1 < args.Length() ? args[i + 1].c_str() : "";
        if (!arg.Differs("novis")) {
            options.bNoVis = true;
        } else if (!arg.Differs("bsponly")) {
            options.bBSPOnly = true;
        } else if (!arg.Differs("actorsonly")) {
            options.bActorsOnly = true;
        } else if (!arg.Differs("forcesplitsize")) {
            options.iForceSplitSize = std::atoi(value);
            ++i;
        } else if (!arg.Differs("polygonsplitthickness")) {
            options.fPolygonSplitThickness = float(std::strtod(value, nullptr));
            ++i;
        } else if (!arg.Differs("minplanedistance")) {
            options.fMinPlaneDistance = float(std::strtod(value, nullptr));
            ++i;
        }
    }
    return options;
}

// Takes the level name from the map's path, so "maps/dock-2.rl2" gives "dock-2". An empty result
// means that the name can't be used. Allowing just letters, digits, '_' and '-' keeps separators
// and dots out of the folder and file names built from it.
zadStr Import_LevelName(const char* mapPath)
{
    zadStr name(mapPath);
    const int dot = name.LastIndexOf('.');
    if (dot >= 0) {
        name.Truncate(uint(dot));
    }
    name.StripPath();
    if (name.IsEmpty()) {
        return zadStr();
    }
    for (int32 i = 0; i < name.Length(); ++i) {
        const char c = name.c_str()[i];
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) {
            return zadStr();
        }
    }
    return name;
}

// Refers to the static record that the next import resets; copy it to keep the values.
const zadImportTimes& Import_LastTimes()
{
    return sTimes;
}

// One box per group, in map axes. It is empty after an import that ended before the visibility
// step, and also after a BSP-only or actors-only run.
const zadArray<zadBBox>& Import_LastVisibilityBounds()
{
    return sVisBounds;
}

// Runs a whole import and returns whether the level's folder was replaced. The name is checked
// first, then the map is read into groups and the shared import tables, and only then are folders
// touched. All output goes to a staging folder, so an error during the import leaves the existing
// level as it was.
bool Import_Level(const char* mapPath, const zadImportOptions& options)
{
    sTimes = zadImportTimes();
    sVisBounds.Clear();
    const double start = zadPlatform::cTimer != nullptr ? zadPlatform::cTimer->GetSeconds() : 0.0;
    const zadStr name = Import_LevelName(mapPath);
    if (name.IsEmpty()) {
        zadPlatform::cApp->Warning("importrl2tomxl: \"%s\" does not name a level (letters, digits, '_' and '-' "
                                   "only)\n",
                                   mapPath);
        return false;
    }
    zadArray<zadImportGroup> groups;
    try {
        if (!ReadCorvathMapTextFile(mapPath, groups)) {
            return false;
        }
    } catch (const zadException& error) {
        zadPlatform::cApp->Warning("importrl2tomxl: %s\n", error.GetMessage());
        // The reader may have filled part of the shared tables before it threw; clearing them
        // keeps those records out of a later import.
        ImportTables().Clear();
        return false;
    }
    sTimes.read = (zadPlatform::cTimer != nullptr ? zadPlatform::cTimer->GetSeconds() : 0.0) - start;
    if (groups.Length() == 0) {
        zadPlatform::cApp->Warning("importrl2tomxl: %s holds no group\n", mapPath);
        return false;
    }

    const zadStr levels = MakeBasePath("levels/");
    const zadStr folder = JoinPath(levels.c_str(), name.c_str());
    // Both helper folders start with a dot, which Import_LevelName does not allow, so they can't
    // clash with the folder of another level. They lie next to the level's folder, so swapping is
    // a matter of renaming.
    const zadStr staging = JoinPath(levels.c_str(), ("." + name + ".new").c_str());
    const zadStr previous = JoinPath(levels.c_str(), ("." + name + ".old").c_str());
    // A run that was cut short may have left files here, and they would be moved into the level
    // along with the new ones.
    RemoveFolder(staging);
    if (!zadPlatform::cFile->CreateDirectory(levels.c_str()) || !zadPlatform::cFile->CreateDirectory(staging.c_str())) {
        zadPlatform::cApp->Warning("importrl2tomxl: Unable to create %s\n", staging.c_str());
        return false;
    }
    try {
        Importer importer(options, groups, mapPath, name, staging);
        importer.Run();
        SwapIn(staging, folder, previous);
    } catch (const ImportError& error) {
        // By now the importer and any LevelFile it had in use have been destroyed by the
        // unwinding, and the half-written set can be deleted.
        RemoveFolder(staging);
        zadPlatform::cApp->Warning("importrl2tomxl: %s: %s; nothing was changed\n", mapPath, error.message.c_str());
        return false;
    }
    zadPlatform::cApp->Print("importrl2tomxl: wrote %s\n", folder.c_str());
    return true;
}
