// zadObjModel: a Wavefront OBJ file with the MTL libraries it names, read into named groups
// ("o" lines), per-material meshes of polygons (one polygon per face, not triangulated) and
// materials with their diffuse texture ("map_Kd"). Positions are multiplied by 256 as they are
// read; texture coordinates stay as written. A self-contained loader of the content tools.
//
// Files are read through the package file system with the engine's parser in its throwing mode:
// a malformed number, a corner without its two '/' separators or an index outside the elements
// the file has (zero, negative or too large) stops the reading with a warning and leaves the
// model as far as it was read; nothing is read outside the arrays.
#pragma once

#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "framework/sharedPtr.h"
#include "framework/types.h"
#include "geometry/polygon.h"

class zadLexer;
class zadParser;

// One face corner: the position (already scaled) and the texture coordinate.
struct zadObjVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float u = 0.0f, v = 0.0f;
};

struct zadObjMaterial {
    zadStr diffuseMap; // the text of its "map_Kd" line, empty when none
    zadStr name;
};

// All faces of one material within one group.
struct zadObjMesh {
    zadArray<zadSharedPtr<zadPolygon>> polygons{64};
    zadObjMaterial* material = nullptr; // null for faces without material
};

struct zadObjGroup {
    zadArray<zadObjMesh*> meshes{64};
    zadStr name;
};

class zadObjModel {
public:
    // Builds the empty model and loads path.
    explicit zadObjModel(const char* path);
    zadObjModel(const zadObjModel&) = delete;
    zadObjModel& operator=(const zadObjModel&) = delete;

    void Load(const char* path);
    bool IsValid() const { return numVertices > 0 && numFaces > 0; }
    zadObjMaterial* FindMaterial(const zadStr& name);
    zadObjMaterial* FindOrAddMaterial(const zadStr& name);
    zadObjMesh* FindOrAddMesh(const zadStr& key);
    zadObjGroup* FindOrAddGroup(const zadStr& name);

    zadHashTable<zadStr, zadObjMaterial> materials;
    zadHashTable<zadStr, zadObjMesh> meshTable;
    zadHashTable<zadStr, zadObjGroup> groupTable;
    zadArray<zadObjMesh*> meshes{64};
    zadArray<zadObjMaterial*> usedMaterials{64};
    zadArray<zadObjGroup*> groups{64};
    uint32 numVertices = 0;
    uint32 numTexCoords = 0;
    uint32 numNormals = 0;
    uint32 numFaces = 0;

private:
    void ReadMaterialLibrary(zadParser& parser, const zadStr& path, zadObjMaterial*& current);
};

// The directory part of path, up to and including its last '/' or '\\'; empty without one.
zadStr ObjModel_DirectoryOf(const char* path);

// Adds value to the list unless it is there already; true when it was added.
template <typename T>
bool ObjModel_AddUnique(zadArray<T>& list, const T& value)
{
    if (list.Find(value) != zadArray<T>::kNotFound) {
        return false;
    }
    list.Push(value);
    return true;
}
