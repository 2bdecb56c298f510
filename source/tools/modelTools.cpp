// importobj2mx and exportmx2obj (see modelTools.h).
#include "tools/modelTools.h"

#include "core/lexer.h"
#include "core/parser.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/exception.h"
#include "framework/fileHandle.h"
#include "framework/hashTable.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "tools/modelBytes.h"
#include "tools/objModel.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32 kMaxCount = 32767; // the readers take a set high bit of a count as none

// Compares the whole token with its case, so "v" does not match "vt" or "vn" and the order of the
// tests does not matter.
bool Is(const zadLexer& lexer, const char* text)
{
    return std::strcmp(lexer.GetToken(), text) == 0;
}

// Both the import and the export go through this one conversion, for directions and normals as
// well as for positions.
zadVec3 ToWorld(const zadVec3& v)
{
    return Level_ToWorldPoint(v, zadCorvathGame::GetLevelAxisMatrix());
}

// Writes bytes to name (replaced whole, or left as it was on failure, with a warning).
bool WriteWhole(const char* name, const uint8* data, uint64 size)
{
    if (!zadPlatform::cFile->WriteWholeFile(name, data, size)) {
        zadPlatform::cApp->Warning("Could not write %s\n", name);
        return false;
    }
    return true;
}

// One face corner as the OBJ names it: numbers into the positions, texture coordinates and
// normals, counted from 1. The -1 defaults are therefore never valid numbers.
struct Corner {
    int32 v = -1, vt = -1, vn = -1;
};

// The faces that follow one usemtl line, three corners to a face in file order. A material named
// by two usemtl lines gets two groups.
struct MaterialGroup {
    zadStr name;
    zadArray<Corner> corners{64};
};

// The weld table's value: where the corner's vertex stands in the list of welded vertices.
struct Welded {
    uint32 index;
};

// One corner "v/vt/vn": a number, '/', a number, '/', a number.
Corner ReadCorner(zadParser& parser, zadLexer& lexer)
{
    // All three numbers are required. Nothing is range checked here, because the arrays may still
    // grow; Write checks once everything has been read.
    Corner c;
    c.v = lexer.GetNumber();
    lexer.ExpectNextToken(zadLexer::kTokenSlash);
    c.vt = lexer.GetNumber();
    lexer.ExpectNextToken(zadLexer::kTokenSlash);
    c.vn = lexer.GetNumber();
    (void)parser;
    return c;
}

// Turns one OBJ into MX bytes in two steps: Read gathers the raw arrays and the material groups,
// then Write checks, welds and emits them. Write may only follow a Read that returned true. The
// parser and the path are borrowed and must outlive the object.
class ObjImport {
public:
    ObjImport(zadParser& parser, const char* objPath) : m_parser(parser), m_objPath(objPath) {}

    // Reads the OBJ (and its library); false when the library is missing.
    bool Read()
    {
        zadLexer* lexer = m_parser.GetLexer();
        while (lexer->ReadToken()) {
            if (lexer->GetTokenType() == zadLexer::kTokenPound) {
                lexer->SkipRestOfLine();
                continue;
            }
            // Tokens that are not keywords, such as numbers left over on a line, are passed over.
            if (lexer->GetTokenType() != zadLexer::kTokenIdentifier) {
                continue;
            }
            if (Is(*lexer, "f")) {
                // Without a group, Length() - 1 below would wrap round to a huge index. Error has
                // to throw here.
                if (m_groups.Length() == 0) {
                    m_parser.Error("a face before the first usemtl");
                }
                // Exactly three corners per face: FaceCount and Write both divide the corner count
                // by 3.
                for (int32 k = 0; k < 3; ++k) {
                    m_groups[m_groups.Length() - 1].corners.Push(ReadCorner(m_parser, *lexer));
                }
            } else if (Is(*lexer, "mtllib")) {
                const zadStr name = lexer->GetRestOfLine();
                // The library is looked up in the OBJ's own directory; the bare name only serves
                // the warning.
                if (!ReadLibrary(name, ObjModel_DirectoryOf(m_objPath) + name)) {
                    return false;
                }
                // ReadLibrary opened and closed another file on the same parser, so the current
                // lexer is fetched again before reading goes on.
                lexer = m_parser.GetLexer();
            } else if (Is(*lexer, "usemtl")) {
                MaterialGroup* group = m_groups.Push(MaterialGroup());
                group->name = lexer->GetRestOfLine();
            } else if (Is(*lexer, "s")) {
                lexer->SkipRestOfLine();
            } else if (Is(*lexer, "v")) {
                zadVec3 p;
                // Only positions are scaled: 1.5 in the OBJ becomes 384. Texture coordinates and
                // normals are taken as written.
                p.x = lexer->GetFloat() * 256.0f;
                p.y = lexer->GetFloat() * 256.0f;
                p.z = lexer->GetFloat() * 256.0f;
                m_positions.Push(p);
            } else if (Is(*lexer, "vt")) {
                const float u = lexer->GetFloat();
                const float v = lexer->GetFloat();
                // Stored flat, two floats to a pair, so pair number n starts at 2 * (n - 1) and
                // the pair count is half the length.
                m_texCoords.Push(u);
                m_texCoords.Push(v);
            } else if (Is(*lexer, "vn")) {
                zadVec3 n;
                n.x = lexer->GetFloat();
                n.y = lexer->GetFloat();
                n.z = lexer->GetFloat();
                // These values are not written to the MX, which gets a computed normal per face.
                // Their numbers still matter: corners that differ only in the normal stay separate
                // vertices.
                m_normals.Push(n);
            }
        }
        return true;
    }

    // The triangles read, over every material group.
    uint32 FaceCount() const
    {
        uint32 corners = 0;
        for (uint32 g = 0; g < m_groups.Length(); ++g) {
            corners += m_groups[g].corners.Length();
        }
        return corners / 3;
    }

    // The MX bytes; a parse error (exception) when the input cannot be written.
    void Write(zadModelBytes& out)
    {
        // Only the totals are compared here; the lookup below finds the particular material that
        // lacks a map.
        if (m_materialNames.Length() != m_diffuseMaps.Length()) {
            m_parser.Error("the library has %u materials but %u map_Kd lines", m_materialNames.Length(),
                           m_diffuseMaps.Length());
        }
        out.Header();
        // One texture name per material group, not per material, so that group g can use g as its
        // texture index. A material used by two groups has its map written twice.
        out.U16(uint16(m_groups.Length()));
        for (uint32 g = 0; g < m_groups.Length(); ++g) {
            auto* node = m_diffuseMapOf.Find(m_groups[g].name);
            if (node == nullptr) {
                // The node is dereferenced right after this, so Error must not return.
                // Tools_ImportObj2MX turns on throwing for that reason.
                m_parser.Error("material %s has no map_Kd", m_groups[g].name.c_str());
            }
            out.Str(node->value.c_str());
        }
        // One group holding one list, then the list's kind and flags as zeros.
        // Tools_MarkMXTranslucent relies on this fixed shape to find the flags.
        out.U16(1);
        out.U16(1);
        out.Zero(4);
        // Welding.
        zadHashTable<zadStr, Welded> weldTable;
        // Each distinct v/vt/vn triple becomes one vertex, numbered in order of first use and
        // shared by all material groups. A square of two triangles has 6 corners, and if the two
        // on the diagonal match in all three numbers it ends up with 4 vertices.
        zadArray<Corner> welded(64);
        zadArray<zadArray<uint16>> groupIndices(16);
        for (uint32 g = 0; g < m_groups.Length(); ++g) {
            const MaterialGroup& group = m_groups[g];
            // The count is stored in 16 bits and read back as signed; 32768 would read as -32768
            // and the triangles would be dropped.
            if (group.corners.Length() / 3 > kMaxCount) {
                m_parser.Error("material group %s has more than %u triangles", group.name.c_str(), kMaxCount);
            }
            zadArray<uint16>* indices = groupIndices.Push(zadArray<uint16>(64));
            for (uint32 i = 0; i < group.corners.Length(); ++i) {
                const Corner& c = group.corners[i];
                // The test for values below 1 comes before the casts, since a negative number cast
                // to unsigned would turn into a large one. Everything after this loop indexes the
                // arrays with n - 1 and makes no further check.
                if (c.v < 1 || uint32(c.v) > m_positions.Length() || c.vt < 1 ||
                    uint32(c.vt) > m_texCoords.Length() / 2 || c.vn < 1 || uint32(c.vn) > m_normals.Length()) {
                    m_parser.Error("corner %d/%d/%d lies outside the %u positions, %u texture coordinates and %u "
                                   "normals read",
                                   c.v, c.vt, c.vn, m_positions.Length(), m_texCoords.Length() / 2, m_normals.Length());
                }
                // The slashes keep triples apart that would otherwise run together, such as 1/11/1
                // and 11/1/1.
                const zadStr key(zadStr::Format("%i/%i/%i", c.v, c.vt, c.vn));
                uint32 index;
                if (auto* node = weldTable.Find(key)) {
                    index = node->value.index;
                } else {
                    index = welded.Length();
                    // The highest index handed out is 32766, so the vertex count never passes
                    // 32767 and both stay positive as signed 16-bit numbers.
                    if (index >= kMaxCount) {
                        m_parser.Error("more than %u welded vertices", kMaxCount);
                    }
                    weldTable.Add(key, Welded{index});
                    welded.Push(c);
                }
                // Pushed for new and known vertices alike, so the indices keep three entries per
                // triangle in the order of the corners.
                indices->Push(uint16(index));
            }
        }
        out.U16(uint16(welded.Length()));
        static const uint8 kWhite[4] = {255, 255, 255, 255};
        for (uint32 i = 0; i < welded.Length(); ++i) {
            const zadVec3 p = ToWorld(m_positions[uint32(welded[i].v - 1)]);
            const float u = m_texCoords[2 * uint32(welded[i].vt - 1)];
            const float v = m_texCoords[2 * uint32(welded[i].vt - 1) + 1];
            // The v coordinate is flipped: 0.25 in the OBJ is stored as 0.75. The export flips it
            // back the same way.
            out.MXVertex(p.x, p.y, p.z, kWhite, u, 1.0f - v);
        }
        // One texture group per material group, in the order of the texture names written above.
        out.U16(uint16(m_groups.Length()));
        for (uint32 g = 0; g < m_groups.Length(); ++g) {
            const zadArray<uint16>& indices = groupIndices[g];
            const uint32 triangles = indices.Length() / 3;
            // Ten bytes of header: six reserved, the texture index, the triangle count.
            out.Zero(6);
            out.U16(uint16(g));
            out.U16(uint16(triangles));
            for (uint32 t = 0; t < triangles; ++t) {
                const uint16 a = indices[3 * t], b = indices[3 * t + 1], c = indices[3 * t + 2];
                // The corners go out in reverse, which turns the winding round. ExportModel::Read
                // reverses them again, so a model that is imported and exported keeps its corner
                // order.
                out.U16(c);
                out.U16(b);
                out.U16(a);
                out.Zero(2);
                const zadVec3& pa = m_positions[uint32(welded[a].v - 1)];
                const zadVec3& pb = m_positions[uint32(welded[b].v - 1)];
                const zadVec3& pc = m_positions[uint32(welded[c].v - 1)];
                // The product of the edges c to b and b to a, so the normal follows the reversed
                // winding. For a (0,0,0), b (1,0,0), c (0,1,0) the edges are (1,-1,0) and
                // (-1,0,0), which gives (0,0,-1).
                zadVec3 normal = (pb - pc).Cross(pa - pb);
                const float length = std::sqrt(normal.UnitSq());
                // A triangle whose corners lie on one line has no direction; its normal stays zero
                // instead of being divided by zero.
                if (length != 0.0f) {
                    normal = normal * (1.0f / length);
                }
                normal = ToWorld(normal);
                out.Vec3(normal.x, normal.y, normal.z);
            }
        }
        // The closing numbers as ExportModel::Read takes them: the animation layout, no
        // animations, and a zero meaning that no fire points or spot effects follow.
        out.U16(0);
        out.U16(0);
        out.U16(0);
    }

private:
    // Reads the material library on the same parser as the OBJ, nested inside Read's loop. It
    // fills the material names, the maps and the table from one to the other.
    bool ReadLibrary(const zadStr& name, const zadStr& path)
    {
        zadLexer* lexer = m_parser.Open(path.c_str());
        if (lexer == nullptr) {
            zadPlatform::cApp->Warning("%s not found\n", name.c_str());
            return false;
        }
        zadStr lastName;
        while (lexer->ReadToken()) {
            if (lexer->GetTokenType() == zadLexer::kTokenPound) {
                lexer->SkipRestOfLine();
            } else if (Is(*lexer, "newmtl")) {
                zadStr text = lexer->GetRestOfLine();
                // If the text still holds the keyword, only what follows its six letters is kept
                // as the name.
                const int at = text.IndexOf("newmtl");
                if (at >= 0) {
                    text = text.Mid(at + 6, text.Length() - at - 6);
                }
                m_materialNames.Push(text);
                // The map_Kd lines that follow belong to this material until the next newmtl.
                lastName = text;
            } else if (Is(*lexer, "map_Kd")) {
                lexer->ReadToken();
                const zadStr map = lexer->GetRestOfLine();
                m_diffuseMaps.Push(map);
                // The first map of a material wins. A second one is still counted in m_diffuseMaps
                // and so shows up in the total that Write compares.
                if (m_diffuseMapOf.Find(lastName) == nullptr) {
                    m_diffuseMapOf.Add(lastName, map);
                }
            }
        }
        // Has to happen before returning, so that the parser is back at the OBJ when Read asks for
        // its lexer.
        m_parser.Close();
        return true;
    }

    zadParser& m_parser;
    const char* m_objPath;
    zadArray<zadVec3> m_positions{64};
    zadArray<float> m_texCoords{64};
    zadArray<zadVec3> m_normals{64};
    // Of this array and the next only the lengths are used, for the comparison at the start of
    // Write; the names are looked up in m_diffuseMapOf.
    zadArray<zadStr> m_materialNames{16};
    zadArray<zadStr> m_diffuseMaps{16};
    zadHashTable<zadStr, zadStr> m_diffuseMapOf;
    // Faces are added to the last group only; Write's texture indices are positions in this array.
    zadArray<MaterialGroup> m_groups{16};
};

// ---- export -----------------------------------------------------------------------------------------------

struct ExportVertex {
    // The normal is not in the file's vertex; it starts at zero and is built up from the faces
    // that use the vertex.
    zadVec3 position;
    float u, v;
    zadVec3 normal;
};

// A run of triangles with one texture. Start and count are in entries of the group's index array,
// not in triangles, so count is a multiple of 3.
struct ExportTexGroup {
    uint32 texture;
    int32 start, count;
};

// One model group with the vertices of all its lists joined together; lists[l] holds the texture
// groups of list l.
struct ExportGroup {
    zadArray<ExportVertex> vertices{64};
    // Numbered over the whole group: the lists' bases add up past 16 bits.
    zadArray<uint32> indices{64};
    zadArray<zadArray<ExportTexGroup>> lists{8};
};

// The type is -1 when the model has no frame animation, since the file then stores no link number.
struct ExportFirePoint {
    int16 type;
    uint16 id;
    zadVec3 position, direction, up;
};

// The delays are already multiplied by 60 here, and the sound is a full path, or empty when the
// effect has none.
struct ExportSpotFx {
    uint16 type;
    zadVec3 position, direction, up;
    float startDelay, activeDelay, inactiveDelay;
    int32 primary, secondary, red, green, blue;
    zadStr sound;
    float volume, speed;
};

zadVec3 FastNormalised(const zadVec3& v)
{
    const float y = zadMath::InvSqrt(v.UnitSq());
    return v * y;
}

// Reads a signed 16-bit count. Zero and negative values mean none: 0xFFFF is -1 and gives 0.
// minBytes is the least one record takes in the file, such as 32 for a vertex.
uint32 CountOf(zadLevelReader& in, uint64 minBytes, const char* what)
{
    const int16 value = in.S16();
    return value <= 0 ? 0u : in.Count(uint32(value), minBytes, what);
}

// The parts of an MX file that the text outputs need. texturePaths and materials run in parallel:
// the same index names the same texture in both. Read goes through the file once from front to
// back, so blocks that are not exported must still be skipped by their exact size.
struct ExportModel {
    zadArray<zadStr> texturePaths{16};
    zadArray<zadStr> materials{16};
    zadArray<ExportGroup> groups{8};
    zadArray<ExportFirePoint> firePoints{16};
    zadArray<ExportSpotFx> spotFx{16};

    void Read(const char* path, const uint8* data, uint64 size)
    {
        zadLevelReader in(data, size);
        // The size is tested first, so the comparison never reads past a shorter file.
        if (size < 4 || std::memcmp(data, "TYMO", 4) != 0) {
            throw zadException(zadStr::Format("exportmx2obj - Incompatible MX file %s\n", path));
        }
        in.Skip(8);
        // The texture folder: the model's directories without the last one.
        zadStr folder;
        {
            zadArray<zadStr> parts(8);
            zadStr(path).Split(parts, '/');
            // Leaves out the last two parts, the file name and its directory:
            // models/props/crate.mx gives models/textures/. The signed cast makes a path with a
            // single part skip the loop.
            for (int32 i = 0; i + 2 < int32(parts.Length()); ++i) {
                folder += parts[uint32(i)] + "/";
            }
            folder += "textures/";
        }
        const int16 nTextures = in.S16();
        // A negative count reads no textures at all.
        for (int32 t = 0; t < nTextures; ++t) {
            const zadStr name = in.String();
            texturePaths.Push(folder + name);
            // The material is named after the texture without its extension, so wall.tga gives
            // wall. The MTL and the usemtl lines both use this name.
            zadStr material = name;
            material.StripExtension();
            materials.Push(material);
        }
        const uint32 nGroups = CountOf(in, 2, "group");
        for (uint32 g = 0; g < nGroups; ++g) {
            ExportGroup* group = groups.Push(ExportGroup());
            const uint32 nLists = CountOf(in, 6, "list");
            // Triangles number their vertices from their list's base, while the export numbers
            // them over the whole group. The base makes up the difference.
            uint32 base = 0;
            for (uint32 l = 0; l < nLists; ++l) {
                // The list's kind and flags.
                in.Skip(4);
                const uint32 nVerts = CountOf(in, 32, "vertex");
                for (uint32 v = 0; v < nVerts; ++v) {
                    ExportVertex vertex;
                    vertex.position = ToWorld(in.Vec3());
                    // Four reserved bytes, the colour and four more reserved bytes; the export
                    // carries no vertex colour.
                    in.Skip(12);
                    vertex.u = in.F32();
                    vertex.v = in.F32();
                    vertex.normal = zadVec3(0, 0, 0);
                    group->vertices.Push(vertex);
                }
                zadArray<ExportTexGroup>* list = group->lists.Push(zadArray<ExportTexGroup>(8));
                const uint32 nTGroups = CountOf(in, 10, "texture group");
                int32 largest = -1;
                for (uint32 t = 0; t < nTGroups; ++t) {
                    in.Skip(6);
                    uint32 texture = in.U16();
                    // Must come before the next statement, where Length() - 1 would wrap round for
                    // an empty array.
                    if (texturePaths.Length() == 0) {
                        zadLevelReader::Fail("names a texture but the model has none");
                    }
                    // An index past the end falls back to the last texture: with 3 textures, 7
                    // becomes 2.
                    texture = texture < texturePaths.Length() ? texture : texturePaths.Length() - 1;
                    const uint32 nTris = CountOf(in, 20, "triangle");
                    list->Push(ExportTexGroup{texture, int32(group->indices.Length()), int32(3 * nTris)});
                    for (uint32 tri = 0; tri < nTris; ++tri) {
                        int32 index[3];
                        for (int32& i : index) {
                            // The stored number is signed and counts from the base: with base 4, a
                            // stored 2 means vertex 6. The sum is checked against the vertices of
                            // this group read so far, because it indexes them below.
                            i = int32(int16(in.U16())) + int32(base);
                            if (i < 0 || uint32(i) >= group->vertices.Length()) {
                                zadLevelReader::Fail("a triangle names vertex %d of %u", i, group->vertices.Length());
                            }
                            largest = i > largest ? i : largest;
                        }
                        // Reversed, as in ObjImport::Write, which brings back the OBJ's corner
                        // order.
                        group->indices.Push(uint32(index[2]));
                        group->indices.Push(uint32(index[1]));
                        group->indices.Push(uint32(index[0]));
                        in.Skip(2);
                        const zadVec3 face = ToWorld(in.Vec3());
                        for (int32 i : index) {
                            ExportVertex& vertex = group->vertices[uint32(i)];
                            // The sum is brought back to unit length after every face, so later
                            // faces weigh more. Faces along x, y and z in turn give (1,0,0), then
                            // about (0.71,0.71,0), then about (0.5,0.5,0.71).
                            vertex.normal = FastNormalised(vertex.normal + face);
                        }
                    }
                }
                // The next list counts from one past the highest vertex this list's triangles
                // named: after vertices 0 to 3 the base is 4.
                base = largest < 0 ? 1u : uint32(largest) + 1;
            }
        }
        // Poly animations, skipped by their layout.
        const int16 layout = in.S16();
        const uint16 animCount = in.U16();
        const bool frames = layout == 2 && animCount != 0;
        if (frames) {
            // Every frame stores, for each texture group of the model, a count and that many
            // 32-byte vertex records. The walk depends on the groups read above, since the file
            // does not repeat their numbers here. The 64-bit factor keeps the product from
            // overflowing.
            for (uint32 f = 0; f < animCount; ++f) {
                for (uint32 g = 0; g < groups.Length(); ++g) {
                    for (uint32 l = 0; l < groups[g].lists.Length(); ++l) {
                        for (uint32 t = 0; t < groups[g].lists[l].Length(); ++t) {
                            in.Skip(32ull * in.U16());
                        }
                    }
                }
            }
        } else if (animCount != 0) {
            // A table with one entry per animation: four bytes, then a counted run of 16-bit
            // numbers.
            for (uint32 s = 0; s < animCount; ++s) {
                in.Skip(4);
                in.Skip(2ull * in.U16());
            }
            for (uint32 g = 0; g < groups.Length(); ++g) {
                for (uint32 l = 0; l < groups[g].lists.Length(); ++l) {
                    const uint32 m = in.U16();
                    for (uint32 a = 0; a < m; ++a) {
                        in.Skip(34);
                        const uint64 na = in.U16();
                        const uint64 nb = in.U16();
                        // The size depends on both counts: with na 4 and nb 3 it is 6 + 96, or 102
                        // bytes. They are held in 64 bits because the product of two full 16-bit
                        // counts times 8 does not fit in 32.
                        in.Skip(2 * nb + 8 * na * nb);
                    }
                }
            }
        }
        // A file that ends here and one with a zero here both have no fire points or spot effects;
        // neither is an error.
        if (in.Remaining() < 2 || in.U16() == 0) {
            return;
        }
        const uint32 nFire = in.U16();
        for (uint32 i = 0; i < nFire; ++i) {
            ExportFirePoint fp;
            // The link number is in the file only for models with frame animation, as
            // zadModelBytes::MXFirePoint writes it. Reading it in the other case would shift every
            // field after it by two bytes.
            fp.type = frames ? in.S16() : int16(-1);
            fp.id = in.U16();
            fp.position = ToWorld(in.Vec3());
            fp.direction = ToWorld(in.Vec3());
            fp.up = ToWorld(in.Vec3());
            firePoints.Push(fp);
        }
        const uint32 nSpot = in.U16();
        for (uint32 i = 0; i < nSpot; ++i) {
            ExportSpotFx fx;
            fx.type = in.U16();
            fx.position = ToWorld(in.Vec3());
            fx.direction = ToWorld(in.Vec3());
            fx.up = ToWorld(in.Vec3());
            // The three times are scaled by 60, so 0.5 in the file is exported as 30.
            fx.startDelay = in.F32() * 60.0f;
            fx.activeDelay = in.F32() * 60.0f;
            fx.inactiveDelay = in.F32() * 60.0f;
            // Only the low byte counts, and it is signed: 0x00FF gives -1 and 0x0105 gives 5.
            fx.primary = int32(int8(uint8(in.U16())));
            fx.secondary = int32(int8(uint8(in.U16())));
            // The file's order is blue, green, red, alpha; the alpha byte is skipped.
            fx.blue = in.U8();
            fx.green = in.U8();
            fx.red = in.U8();
            in.Skip(1);
            const zadStr sound = in.String();
            // A sound named spark becomes sounds/shaders/spark.zsnd. Without a name the field
            // stays empty, and the export leaves out the sfxFile line.
            if (sound.Length() != 0) {
                fx.sound = zadStr("sounds/shaders/") + sound + ".zsnd";
            }
            fx.volume = in.F32();
            fx.speed = in.F32();
            // A stored 0 is exported as speed 1.
            if (fx.speed == 0.0f) {
                fx.speed = 1.0f;
            }
            spotFx.Push(fx);
        }
    }
};

// A text output file; null (and nothing more written) when it cannot be opened.
// A text output of exportmx2obj, replaced whole when it is finished (warns when it cannot be made).
zadFileHandle* OpenText(const zadStr& name)
{
    // The caller owns the handle and must pass it to FinishExportText, which commits and deletes
    // it.
    zadFileHandle* file = zadPlatform::cFile->OpenFileWrite(name.c_str(), false);
    if (file == nullptr) {
        zadPlatform::cApp->Warning("Could not write %s\n", name.c_str());
    }
    return file;
}

// Finishes and deletes a text output: true when every line took the old file's place, otherwise
// a warning and the old file stays.
bool FinishExportText(zadFileHandle* file, const zadStr& name)
{
    // The result is taken before the handle is deleted, since it decides both the warning and the
    // return value.
    const bool written = file->Commit();
    delete file;
    if (!written) {
        zadPlatform::cApp->Warning("Could not write %s\n", name.c_str());
    }
    return written;
}

} // namespace

// The file name without directories and extension: models/crate.mx gives crate. The import and
// export build their output names from it, so these carry no directory of the source.
zadStr Tools_BaseName(const char* path)
{
    zadStr name(path);
    const int dot = name.LastIndexOf('.');
    const int slash = name.LastIndexOfAny("/\\");
    // A dot counts as an extension only after the last slash: in maps.v2/crate the dot belongs to
    // a directory and nothing is cut. With neither present both are -1 and the name stays whole.
    if (dot > slash) {
        name.Truncate(uint(dot));
    }
    name.StripPath();
    return name;
}

bool Tools_ImportObj2MX(const char* objPath, const char* materialPath)
{
    if (materialPath == nullptr || materialPath[0] == '\0') {
        zadPlatform::cApp->Warning("importobj2mx: the material path is empty\n");
        return false;
    }
    zadParser* parser = zadParser::Alloc();
    if (parser == nullptr) {
        return false;
    }
    // ObjImport relies on this: the code after its Error calls would go on with missing groups,
    // null nodes or numbers out of range if they returned.
    parser->SetThrowErrors(true);
    bool ok = false;
    try {
        if (parser->Open(objPath) != nullptr) {
            ObjImport import(*parser, objPath);
            if (!import.Read()) {
                // The library's warning says why.
            } else if (import.FaceCount() == 0) {
                // An empty, cut-short or vertex-only file would make a model with nothing in it
                // and take the place of a working one.
                zadPlatform::cApp->Warning("importobj2mx: %s has no faces: no model is written\n", objPath);
            } else {
                // The whole model is built in memory first. An error thrown halfway through Write
                // therefore leaves an existing MX file untouched.
                zadModelBytes bytes;
                import.Write(bytes);
                const zadStr name = Tools_BaseName(objPath) + ".mx";
                ok = WriteWhole(name.c_str(), bytes.Data(), bytes.Size());
            }
        }
    } catch (const zadException& error) {
        zadPlatform::cApp->Warning("importobj2mx: %s: %s\n", objPath, error.GetMessage());
    }
    // Reached after success, a failed read and a caught error alike. The ObjImport that refers to
    // the parser has gone out of scope by then.
    zadParser::Free(parser);
    return ok;
}

// Reads the model into an ExportModel, then writes up to four text files in order: materials,
// geometry, fire points, spot effects. The first one that fails ends the export with false, and
// the files finished before it stay.
bool Tools_ExportMX2Obj(const char* mxPath)
{
    void* data = nullptr;
    const int64 size = zad::cPakFile->ReadFile(mxPath, &data, &zadTaggedMemory::FileHeap, kPakFileMaxData);
    ExportModel model;
    try {
        if (size < 0) {
            throw zadException(zadStr::Format("exportmx2obj - Unable to open %s\n", mxPath));
        }
        model.Read(mxPath, static_cast<const uint8*>(data), uint64(size));
    } catch (const zadException& error) {
        // Passed as an argument rather than as the format, so a percent sign in the path is
        // printed as it is.
        zadPlatform::cApp->Warning("%s", error.GetMessage());
        if (data != nullptr) {
            ZAD_FREE(data);
        }
        return false;
    } catch (const zadLevelFormatError& error) {
        zadPlatform::cApp->Warning("exportmx2obj - %s is damaged: %s\n", mxPath, error.m_message.c_str());
        ZAD_FREE(data);
        return false;
    }
    // From here on the text is written from the model alone, so the file's bytes can go.
    if (data != nullptr) {
        ZAD_FREE(data);
    }

    const zadStr base = Tools_BaseName(mxPath);
    zadFileHandle* mtl = OpenText(base + ".mtl");
    if (mtl == nullptr) {
        return false;
    }
    // One material per texture. The lighting values are fixed; only the name and the map come from
    // the model.
    for (uint32 t = 0; t < model.texturePaths.Length(); ++t) {
        mtl->Printf("newmtl %s\n", model.materials[t].c_str());
        mtl->Printf("Ka 1.000000 1.000000 1.000000\n");
        mtl->Printf("Kd 0.640000 0.640000 0.640000\n");
        mtl->Printf("Ks 0.500000 0.500000 0.500000\n");
        mtl->Printf("Ke 0.000000 0.000000 0.000000\n");
        mtl->Printf("Ni 1.000000\n");
        mtl->Printf("d 1.000000\n");
        mtl->Printf("map_Kd %s\n\n", model.texturePaths[t].c_str());
    }
    if (!FinishExportText(mtl, base + ".mtl")) {
        return false;
    }
    zadFileHandle* obj = OpenText(base + ".obj");
    if (obj == nullptr) {
        return false;
    }
    obj->Printf("mtllib %s.mtl\n\n", base.c_str());
    // OBJ numbers start at 1 and run on through the whole file, while the indices of each group
    // start at 0. After a first group of 8 vertices, the second one starts at 9.
    uint32 first = 1;
    for (uint32 g = 0; g < model.groups.Length(); ++g) {
        const ExportGroup& group = model.groups[g];
        obj->Printf("##group %i\n\n", int(g));
        obj->Printf("g group_%i\n", int(g));
        for (uint32 v = 0; v < group.vertices.Length(); ++v) {
            const ExportVertex& vertex = group.vertices[v];
            // Each vertex writes one v, one vt and one vn line, so the three numbers of a corner
            // are always equal and the faces can be written as n/n/n.
            obj->Printf("v %f %f %f\n", double(vertex.position.x), double(vertex.position.y),
                        double(vertex.position.z));
            obj->Printf("vt %f %f\n", double(vertex.u), double(1.0f - vertex.v));
            obj->Printf("vn %f %f %f\n", double(vertex.normal.x), double(vertex.normal.y), double(vertex.normal.z));
        }
        obj->Printf("\n");
        for (uint32 l = 0; l < group.lists.Length(); ++l) {
            // Lines that start with a pound sign are skipped by ObjImport::Read, so these markers
            // do not disturb a later import.
            obj->Printf("##list %i\n\n", int(l));
            for (uint32 t = 0; t < group.lists[l].Length(); ++t) {
                const ExportTexGroup& tg = group.lists[l][t];
                obj->Printf("##texGroup %i\n\n", int(t));
                obj->Printf("o section_%i_%i_%i\n", int(g), int(l), int(t));
                obj->Printf("usemtl %s\n", model.materials[tg.texture].c_str());
                // Steps through whole triangles only: a count of 6 gives k 0 and 1.
                for (int32 k = 0; 3 * k + 2 < tg.count; ++k) {
                    const uint32 n0 = group.indices[uint32(tg.start + 3 * k)] + first;
                    const uint32 n1 = group.indices[uint32(tg.start + 3 * k + 1)] + first;
                    const uint32 n2 = group.indices[uint32(tg.start + 3 * k + 2)] + first;
                    obj->Printf("f %u/%u/%u %u/%u/%u %u/%u/%u\n", n0, n0, n0, n1, n1, n1, n2, n2, n2);
                }
            }
            obj->Printf("\n");
        }
        first += group.vertices.Length();
    }
    if (!FinishExportText(obj, base + ".obj")) {
        return false;
    }
    // Models without fire points get no such file, and the same goes for spot effects below.
    if (model.firePoints.Length() != 0) {
        zadFileHandle* file = OpenText(base + "_firepoints.txt");
        if (file == nullptr) {
            return false;
        }
        // The number of blocks in brackets, then one block in braces for each.
        file->Printf("[%i]\n", int(model.firePoints.Length()));
        for (uint32 i = 0; i < model.firePoints.Length(); ++i) {
            const ExportFirePoint& fp = model.firePoints[i];
            file->Printf("{\n");
            file->Printf("    type = %i\n", int(fp.type));
            file->Printf("    id = %i\n", int(fp.id));
            file->Printf("    position = \"%s\"\n", fp.position.ToString().c_str());
            file->Printf("    direction = \"%s\"\n", fp.direction.ToString().c_str());
            file->Printf("    up = \"%s\"\n", fp.up.ToString().c_str());
            file->Printf("}\n");
        }
        if (!FinishExportText(file, base + "_firepoints.txt")) {
            return false;
        }
    }
    if (model.spotFx.Length() != 0) {
        zadFileHandle* file = OpenText(base + "_spotfx.txt");
        if (file == nullptr) {
            return false;
        }
        file->Printf("[%i]\n", int(model.spotFx.Length()));
        for (uint32 i = 0; i < model.spotFx.Length(); ++i) {
            const ExportSpotFx& fx = model.spotFx[i];
            file->Printf("{\n");
            file->Printf("    type = %i\n", int(fx.type));
            file->Printf("    position = \"%s\"\n", fx.position.ToString().c_str());
            file->Printf("    direction = \"%s\"\n", fx.direction.ToString().c_str());
            file->Printf("    up = \"%s\"\n", fx.up.ToString().c_str());
            file->Printf("    startDelay = %f\n", double(fx.startDelay));
            file->Printf("    activeDelay = %f\n", double(fx.activeDelay));
            file->Printf("    inactiveDelay = %f\n", double(fx.inactiveDelay));
            file->Printf("    primary = %i\n", fx.primary);
            file->Printf("    secondary = %i\n", fx.secondary);
            file->Printf("    red = %i\n", fx.red);
            file->Printf("    green = %i\n", fx.green);
            file->Printf("    blue = %i\n", fx.blue);
            file->Printf("    sfxVolume = %f\n", double(fx.volume));
            file->Printf("    sfxSpeed = %f\n", double(fx.speed));
            if (fx.sound.Length() != 0) {
                file->Printf("    sfxFile = %s\n", fx.sound.c_str());
            }
            file->Printf("}\n");
        }
        if (!FinishExportText(file, base + "_spotfx.txt")) {
            return false;
        }
    }
    return true;
}

namespace {
// Little-endian and without a bounds check: bytes 34 12 give 0x1234. The caller must know that
// both bytes lie inside the data.
uint32 MarkU16At(const uint8* data, uint64 at)
{
    return uint32(data[at]) | (uint32(data[at + 1]) << 8);
}
} // namespace

// Sets the alpha of every vertex that the triangles of one texture group use, in place and without
// changing the size. A first pass walks and checks the whole layout; a second one writes. Vertices
// are shared between texture groups, so a corner that another group also uses takes the new alpha
// there too.
bool Tools_MarkMXTranslucent(uint8* data, uint64 size, uint32 group, uint8 alpha)
{
    // The layout importobj2mx writes: the 8-byte header, the texture names, one group of one list
    // (the group and list counts, the list's 2-byte kind and 2-byte flags), the list's vertices
    // of 32 bytes (the alpha at 19), its texture groups (10 bytes, the triangle count at 8) with
    // their triangles of 20 bytes (three vertex numbers first).
    constexpr uint64 kVertexBytes = 32;
    constexpr uint64 kTriangleBytes = 20;
    // The 8-byte header and the texture count must be there before anything is read.
    if (data == nullptr || size < 10) {
        return false;
    }
    uint64 at = 8;
    const uint32 nTextures = MarkU16At(data, at);
    at += 2;
    for (uint32 t = 0; t < nTextures; ++t) {
        // The search is limited to the bytes left, and a found NUL puts at no further than size.
        // The later subtractions from size depend on that, as they are unsigned.
        const void* end = std::memchr(data + at, 0, size_t(size - at));
        if (end == nullptr) {
            return false;
        }
        at = uint64(static_cast<const uint8*>(end) - data) + 1;
    }
    // Five 16-bit numbers: the group count, the list count, the kind, the flags and the vertex
    // count.
    if (size - at < 10) {
        return false;
    }
    const uint64 flagsAt = at + 6;
    at += 8;
    const uint32 nVerts = MarkU16At(data, at);
    const uint64 verticesAt = at + 2;
    // The division tests the fit before the subtraction, which could otherwise wrap round. The 2
    // bytes are for the texture group count: with 100 bytes left, 3 vertices take 96 and leave 4,
    // which is enough.
    if ((size - verticesAt) / kVertexBytes < nVerts || size - verticesAt - kVertexBytes * nVerts < 2) {
        return false;
    }
    at = verticesAt + kVertexBytes * nVerts;
    const uint32 nTGroups = MarkU16At(data, at);
    at += 2;
    if (group >= nTGroups) {
        return false;
    }
    // Everything is checked before a byte changes.
    uint64 groupAt = 0;
    uint32 groupTris = 0;
    for (uint32 t = 0; t < nTGroups; ++t) {
        if (size - at < 10) {
            return false;
        }
        const uint32 nTris = MarkU16At(data, at + 8);
        at += 10;
        if ((size - at) / kTriangleBytes < nTris) {
            return false;
        }
        for (uint32 tri = 0; tri < nTris; ++tri) {
            for (uint64 k = 0; k < 3; ++k) {
                // The vertex numbers of all groups are checked, not just those of the chosen one,
                // so a file damaged elsewhere is refused as well. The write below relies on this
                // to stay inside the vertices.
                if (MarkU16At(data, at + kTriangleBytes * tri + 2 * k) >= nVerts) {
                    return false;
                }
            }
        }
        // The position is already past the group's 10-byte header, at its first triangle.
        if (t == group) {
            groupAt = at;
            groupTris = nTris;
        }
        at += kTriangleBytes * nTris;
    }
    for (uint32 tri = 0; tri < groupTris; ++tri) {
        for (uint64 k = 0; k < 3; ++k) {
            const uint32 v = MarkU16At(data, groupAt + kTriangleBytes * tri + 2 * k);
            // A vertex used by several triangles is set several times to the same value, which
            // changes nothing.
            data[verticesAt + kVertexBytes * v + 19] = alpha;
        }
    }
    // Sets the lowest bit of the list's flags and keeps the others. The flags belong to the list,
    // so the bit applies to all its texture groups.
    data[flagsAt] = uint8(data[flagsAt] | 1);
    return true;
}
