// The OBJ and MTL reader of the content tools (see objModel.h).
#include "tools/objModel.h"

#include "core/lexer.h"
#include "core/parser.h"
#include "framework/exception.h"
#include "platform/platformApp.h"

#include <cstring>

namespace {

// The whole token is compared, case included, so "v" does not match "vt" or "vn" and the tests in
// Load can stand in any order.
bool ObjIs(const zadLexer& lexer, const char* text)
{
    return std::strcmp(lexer.GetToken(), text) == 0;
}

} // namespace

// Both slash forms count and the last one wins. The length includes the slash, so a file name can
// be appended directly: for "models/a.obj" last is at offset 6 and seven characters, "models/",
// are kept.
zadStr ObjModel_DirectoryOf(const char* path)
{
    const char* last = nullptr;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            last = p;
        }
    }
    zadStr dir;
    if (last != nullptr) {
        dir.Assign(path, int(last - path + 1));
    }
    return dir;
}

namespace {

// A 1-based index of an element list of count entries, as an array index; a parse error when it
// lies outside.
uint32 ElementIndex(zadParser& parser, int32 index, uint32 count, const char* what)
{
    // Relies on the throwing mode set in Load: Error has to leave the function, since an index of
    // 0 would otherwise come back as 4294967295. With a count of 8, indices 1 to 8 pass and become
    // 0 to 7. The sign is tested first, so the cast never sees a negative number.
    if (index < 1 || uint32(index) > count) {
        parser.Error("%s index %d outside the %u read", what, index, count);
    }
    return uint32(index - 1);
}

} // namespace

zadObjModel::zadObjModel(const char* path)
{
    Load(path);
}

zadObjMaterial* zadObjModel::FindMaterial(const zadStr& name)
{
    auto* node = materials.Find(name);
    return node != nullptr ? &node->value : nullptr;
}

// The table owns the material. Load and the meshes keep the returned pointer, so entries have to
// stay at their address while later ones are added; the same holds for meshes and groups.
zadObjMaterial* zadObjModel::FindOrAddMaterial(const zadStr& name)
{
    if (zadObjMaterial* found = FindMaterial(name)) {
        return found;
    }
    return &materials.Add(name, zadObjMaterial())->value;
}

zadObjMesh* zadObjModel::FindOrAddMesh(const zadStr& key)
{
    if (auto* node = meshTable.Find(key)) {
        return &node->value;
    }
    return &meshTable.Add(key, zadObjMesh())->value;
}

zadObjGroup* zadObjModel::FindOrAddGroup(const zadStr& name)
{
    if (auto* node = groupTable.Find(name)) {
        return &node->value;
    }
    return &groupTable.Add(name, zadObjGroup())->value;
}

// Works on the caller's parser, so a malformed library throws into Load's handler. current is
// Load's own material variable and keeps the last "newmtl" read: after a library with red and then
// blue, faces ahead of the first "usemtl" get blue.
void zadObjModel::ReadMaterialLibrary(zadParser& parser, const zadStr& path, zadObjMaterial*& current)
{
    zadLexer* lexer = parser.Open(path.c_str());
    if (lexer == nullptr) {
        // A missing library is only a warning. Its materials stay unknown, and a later "usemtl"
        // naming one of them yields null.
        zadPlatform::cApp->Warning("%s not found\n", path.c_str());
        return;
    }
    while (lexer->ReadToken()) {
        if (lexer->GetTokenType() == zadLexer::kTokenPound) {
            lexer->SkipRestOfLine();
        } else if (ObjIs(*lexer, "newmtl")) {
            const zadStr name = lexer->GetRestOfLine();
            // A name defined twice reuses its entry, so a later "map_Kd" replaces the earlier
            // text.
            current = FindOrAddMaterial(name);
            current->name = name;
        } else if (ObjIs(*lexer, "map_Kd")) {
            const zadStr map = lexer->GetRestOfLine();
            if (current != nullptr) {
                current->diffuseMap = map;
            }
        }
    }
    parser.Close();
}

// Reads the file twice with one lexer: the first pass counts the elements to size the arrays, the
// second stores them and builds groups, meshes and polygons. The float arrays are local, so
// polygons get their corner values from them and keep no indices.
void zadObjModel::Load(const char* path)
{
    zadParser* parser = zadParser::Alloc();
    if (parser == nullptr) {
        return;
    }
    parser->SetThrowErrors(true);
    zadArray<float> positions(64), texCoords(64), normals(64);
    try {
        zadLexer* lexer = parser->Open(path);
        if (lexer == nullptr) {
            zadParser::Free(parser);
            return;
        }
        // Counting pass.
        uint32 nPositions = 0, nTexCoords = 0, nNormals = 0;
        while (lexer->ReadToken()) {
            const bool v = ObjIs(*lexer, "v"), vt = ObjIs(*lexer, "vt"), vn = ObjIs(*lexer, "vn");
            if (v || vt || vn) {
                nPositions += v ? 1 : 0;
                nTexCoords += vt ? 1 : 0;
                nNormals += vn ? 1 : 0;
                lexer->SkipRestOfLine();
            }
        }
        // Values are pushed afterwards and Length() / 3 serves as the number of positions read, so
        // Resize must only reserve room and leave the length alone. Eight positions reserve 25
        // floats.
        positions.Resize(3 * nPositions + 1);
        texCoords.Resize(2 * nTexCoords + 1);
        normals.Resize(3 * nNormals + 1);
        lexer->Reset();

        zadObjGroup* group = nullptr;
        zadObjMaterial* material = nullptr;
        while (lexer->ReadToken()) {
            if (lexer->GetTokenType() == zadLexer::kTokenPound) {
                lexer->SkipRestOfLine();
                continue;
            }
            // Surplus numbers end up here and are dropped, such as the third value of a "vt" line
            // or a fourth on a "v" line.
            if (lexer->GetTokenType() != zadLexer::kTokenIdentifier) {
                continue;
            }
            if (ObjIs(*lexer, "mtllib")) {
                // Library names are relative to the OBJ file: "mtllib a.mtl" in "models/a.obj"
                // opens "models/a.mtl".
                const zadStr library = ObjModel_DirectoryOf(path) + lexer->GetRestOfLine();
                ReadMaterialLibrary(*parser, library, material);
                // The library was opened and closed on the same parser, so the current lexer is
                // asked for again rather than taken from the old pointer.
                lexer = parser->GetLexer();
            } else if (ObjIs(*lexer, "usemtl")) {
                // An unknown name gives null, and the faces that follow go to the "_nomaterial"
                // mesh of their group.
                material = FindMaterial(lexer->GetRestOfLine());
            } else if (ObjIs(*lexer, "o")) {
                const zadStr name = lexer->GetRestOfLine();
                group = FindOrAddGroup(name);
                group->name = name;
                ObjModel_AddUnique(groups, group);
            } else if (ObjIs(*lexer, "g") || ObjIs(*lexer, "s") || ObjIs(*lexer, "l")) {
                lexer->SkipRestOfLine();
            } else if (ObjIs(*lexer, "v")) {
                for (int32 k = 0; k < 3; ++k) {
                    const float value = lexer->GetFloat() * 256.0f;
                    // The number is read before this test, so the lexer moves on even when the
                    // value is not stored.
                    if (numVertices < nPositions) {
                        positions.Push(value);
                    }
                }
                ++numVertices;
            } else if (ObjIs(*lexer, "vt")) {
                for (int32 k = 0; k < 2; ++k) {
                    const float value = lexer->GetFloat();
                    if (numTexCoords < nTexCoords) {
                        texCoords.Push(value);
                    }
                }
                ++numTexCoords;
            } else if (ObjIs(*lexer, "vn")) {
                for (int32 k = 0; k < 3; ++k) {
                    const float value = lexer->GetFloat();
                    if (numNormals < nNormals) {
                        normals.Push(value);
                    }
                }
                ++numNormals;
            } else if (ObjIs(*lexer, "f")) {
                zadArray<zadPolygonVertex> corners(8);
                // A face ends at the first token that is not a number, not at the line end. That
                // token is put back because it is usually the keyword the outer loop needs next.
                for (;;) {
                    if (!lexer->ReadToken()) {
                        break;
                    }
                    if (lexer->GetTokenType() != zadLexer::kTokenNumber) {
                        lexer->UnreadToken();
                        break;
                    }
                    // The token was read only to learn its type; GetNumber has to read it again
                    // from its start.
                    lexer->UnreadToken();
                    const int32 vIndex = lexer->GetNumber();
                    lexer->ExpectNextToken(zadLexer::kTokenSlash);
                    const int32 tIndex = lexer->GetNumber();
                    lexer->ExpectNextToken(zadLexer::kTokenSlash);
                    (void)lexer->GetNumber();
                    // The count covers the positions stored so far, so a face can refer only to
                    // vertices that stand above it in the file.
                    const uint32 p = ElementIndex(*parser, vIndex, positions.Length() / 3, "position");
                    const uint32 t = ElementIndex(*parser, tIndex, texCoords.Length() / 2, "texture coordinate");
                    zadPolygonVertex corner;
                    // Three floats per position: OBJ index 3 becomes p = 2 and takes floats 6, 7
                    // and 8.
                    corner.point = zadVec3(positions[3 * p], positions[3 * p + 1], positions[3 * p + 2]);
                    corner.s = texCoords[2 * t];
                    corner.t = texCoords[2 * t + 1];
                    corners.Push(corner);
                }
                if (group == nullptr) {
                    group = FindOrAddGroup(zadStr("_defaultObject"));
                    group->name = "_defaultObject";
                }
                // Material and group together choose the mesh: "red" in group "door" gives
                // "reddoor". Returning to the same pair later in the file continues the same mesh.
                const zadStr key = (material != nullptr ? material->name : zadStr("_nomaterial")) + group->name;
                zadObjMesh* mesh = FindOrAddMesh(key);
                mesh->polygons.Push(zadSharedPtr<zadPolygon>(new zadPolygon(corners)));
                mesh->material = material;
                ObjModel_AddUnique(meshes, mesh);
                // material can be null here, so users of this list must expect a null entry.
                ObjModel_AddUnique(usedMaterials, material);
                ObjModel_AddUnique(group->meshes, mesh);
                // Counted last: a face whose corner throws adds neither a polygon nor a count.
                ++numFaces;
            }
        }
    } catch (const zadException& error) {
        zadPlatform::cApp->Warning("zadObjModel: %s\n", error.GetMessage());
    }
    // Reached after a normal end and after a caught error alike; only the early return for an
    // unopened file frees the parser itself.
    zadParser::Free(parser);
}
