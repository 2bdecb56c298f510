// Console commands that look into the loaded level's geometry and take it out of the game:
// printvistree, exportleveltoobj, dumpgroupsounddistance and dumpdirectvisibility. They write
// text files in the working directory named after the map (whose name the level-change state
// has accepted, so it holds no folder) and change nothing in the level.
#include "core/cmd.h"
#include "framework/fileHandle.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"

#include <cstdlib>
#include <cstring>

namespace {

// Finishes a dump: true when all of it took the old file's place, otherwise a warning naming it
// (the old file stays).
bool LevelDebugFinish(zadFileHandle* out, const char* name)
{
    // The result is kept in a local because the handle is deleted on both outcomes; callers must
    // not touch it after this call.
    const bool written = out->Commit();
    delete out;
    if (!written) {
        zadPlatform::cApp->Warning("Could not write \"%s\"\n", name);
    }
    return written;
}

// A dump that could not even be opened.
void LevelDebugRefused(const char* name)
{
    zadPlatform::cApp->Warning("Could not write \"%s\"\n", name);
}

// Written through "%s", so its text is never read as a format string.
const char* const kRule = "----------------------------------------\n";

// Gives the loaded level or null. The warning is printed here, so callers just return on null.
zadCorvathLevel* LoadedLevel()
{
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr) {
        zadPlatform::cApp->Warning("No level is loaded\n");
    }
    return level;
}

// Writes a node before its children, one line per node, indented by one space per level: a root 3
// with child 5, which has child 7, gives "3", " 5", "  7". The recursion goes as deep as the tree,
// which the geometry reader limits to 1024 levels below the root.
void WriteVisNode(zadFileHandle& out, const zadCorvathVisNode& node, int32 depth)
{
    for (int32 i = 0; i < depth; ++i) {
        out.Printf(" ");
    }
    out.Printf("%i\n", int32(node.m_value));
    for (uint64 c = 0; c < node.m_children.Length(); ++c) {
        WriteVisNode(out, node.m_children[c], depth + 1);
    }
}

void Level_PrintVisTree_f()
{
    // The count includes the command's own name, so 2 means that one argument was given.
    if (Cmd_Argc() < 2) {
        zadPlatform::cApp->Print("printvistree group ID\n");
        return;
    }
    const zadCorvathLevel* level = LoadedLevel();
    if (level == nullptr) {
        return;
    }
    // A negative ID wraps to a huge unsigned value (-1 becomes 4294967295) and fails the range
    // test below. Text that is not a number reads as 0 and so dumps group 0.
    const uint32 group = uint32(std::atoi(Cmd_Argv(1)));
    if (group >= level->m_groups.Length()) {
        zadPlatform::cApp->Warning("Group ID out of range\n");
        return;
    }
    // The name is fixed, not taken from the map, so a dump of another group or level replaces the
    // previous one.
    zadFileHandle* out = zadPlatform::cFile->OpenFileWrite("vistreeoutput.txt", false);
    if (out == nullptr) {
        LevelDebugRefused("vistreeoutput.txt");
        return;
    }
    const zadCorvathGroup& g = level->m_groups[group];
    for (uint64 p = 0; p < g.m_portals.Length(); ++p) {
        out->Printf("---portal %i---\n", int32(p));
        WriteVisNode(*out, g.m_portals[p].m_root, 0);
    }
    if (LevelDebugFinish(out, "vistreeoutput.txt")) {
        zadPlatform::cApp->Print("Wrote \"vistreeoutput.txt\"\n");
    }
}

// Writes the material file first, then the geometry that refers to it. The material names gathered
// in the first half are looked up again for the "usemtl" lines, so both files spell them alike.
void Level_ExportLevelToObj_f()
{
    const zadCorvathLevel* level = LoadedLevel();
    if (level == nullptr) {
        return;
    }
    const zadStr mtlName = level->m_mapName + ".mtl";
    zadFileHandle* mtl = zadPlatform::cFile->OpenFileWrite(mtlName.c_str(), false);
    if (mtl == nullptr) {
        LevelDebugRefused(mtlName.c_str());
        return;
    }
    // Indexed like m_textureNames: one entry is pushed per texture, without skipping, because
    // texture groups look their material up by texture number.
    zadArray<zadStr> materials(64);
    for (uint32 t = 0; t < level->m_textureNames.Length(); ++t) {
        const zadStr& texture = level->m_textureNames[t];
        // The material drops the extension while "map_Kd" keeps it: "wall.tga" gives material
        // "wall" and image "textures/wall.tga".
        const int dot = texture.LastIndexOf('.');
        const zadStr material = dot >= 0 ? zadStr(texture, 0, dot) : texture;
        materials.Push(material);
        mtl->Printf("newmtl %s\n", material.c_str());
        mtl->Printf("Ka 1.000000 1.000000 1.000000\n");
        mtl->Printf("Kd 0.640000 0.640000 0.640000\n");
        mtl->Printf("Ks 0.500000 0.500000 0.500000\n");
        mtl->Printf("Ke 0.000000 0.000000 0.000000\n");
        mtl->Printf("Ni 1.000000\n");
        mtl->Printf("d 1.000000\n");
        mtl->Printf("map_Kd textures/%s\n\n", texture.c_str());
    }
    // Without its materials the geometry is not written either, so an earlier .obj stays as it
    // was.
    if (!LevelDebugFinish(mtl, mtlName.c_str())) {
        return;
    }

    const zadStr objName = level->m_mapName + ".obj";
    zadFileHandle* obj = zadPlatform::cFile->OpenFileWrite(objName.c_str(), false);
    if (obj == nullptr) {
        LevelDebugRefused(objName.c_str());
        return;
    }
    obj->Printf("mtllib %s.mtl\n\n", level->m_mapName.c_str());
    // Number of vertices written for the groups before this one. OBJ numbers vertices through the
    // whole file, whereas a group's indices start again at 0.
    uint32 offset = 0;
    for (uint64 g = 0; g < level->m_groups.Length(); ++g) {
        const zadCorvathGroup& group = level->m_groups[g];
        const zadCorvathLevelRenderResource* resource = group.m_renderResource.Get();
        obj->Printf("o %s\n", group.m_name.c_str());
        const uint32 vertexCount = resource != nullptr ? resource->m_vertices.Length() : 0;
        for (uint32 v = 0; v < vertexCount; ++v) {
            const zadCorvathLevelVertex& vertex = resource->m_vertices[v];
            // Scales by 1/256, so a loaded coordinate of 512 is written as 2.0.
            obj->Printf("v %f %f %f\n", double(vertex.m_position[0] * 0.00390625f),
                        double(vertex.m_position[1] * 0.00390625f), double(vertex.m_position[2] * 0.00390625f));
            // OBJ measures v from the bottom of the image, hence the flip: 0.25 becomes 0.75. The
            // coordinates are the loaded ones, with the reader's half-texel inset already applied.
            obj->Printf("vt %f %f\n", double(vertex.m_u), double(1.0f - vertex.m_v));
            obj->Printf("vn %f %f %f\n", double(vertex.m_normal[0]), double(vertex.m_normal[1]),
                        double(vertex.m_normal[2]));
        }
        obj->Printf("\n");
        for (uint64 c = 0; c < group.m_texGroupList.Length(); ++c) {
            const zadCorvathCellEntry& cell = group.m_texGroupList[c];
            for (uint64 t = 0; t < cell.m_texGroups.Length(); ++t) {
                const zadCorvathTexGroup& texGroup = cell.m_texGroups[t];
                // As unsigned, a negative texture number becomes a large one, so the single
                // comparison below covers both ends of the range.
                const uint32 texture = uint32(texGroup.m_iTexture);
                obj->Printf("usemtl %s\n", texture < materials.Length() ? materials[texture].c_str() : "");
                // Takes whole triangles only: with 7 indices, i stops after 0 and 3 and the last
                // index is left out.
                for (int32 i = 0; i + 2 < texGroup.m_nIndices; i += 3) {
                    uint32 corner[3];
                    for (int32 k = 0; k < 3; ++k) {
                        // The stored indices already count from the group's first vertex, so the
                        // cell's m_firstVertex must not be added again. OBJ counts from 1: after a
                        // first group of 4 vertices, index 2 of the next group becomes 4 + 2 + 1 =
                        // 7.
                        corner[k] = offset + resource->m_indices[uint32(texGroup.m_iFirstIndex + i + k)] + 1;
                    }
                    // One number serves position, texture coordinate and normal because the three
                    // lines are written together for each vertex. The corners keep the winding
                    // that the reader has reversed from the level file.
                    obj->Printf("f %i/%i/%i %i/%i/%i %i/%i/%i\n", corner[0], corner[0], corner[0], corner[1], corner[1],
                                corner[1], corner[2], corner[2], corner[2]);
                }
            }
        }
        obj->Printf("\n");
        // Every "v" line written counts, so the next group's faces always find their vertices.
        offset += vertexCount;
    }
    LevelDebugFinish(obj, objName.c_str());
}

// One block per group: its header, the rule, then one line per entry of what writeEntries gives.
template <typename WriteEntries>
void DumpPerGroup(const char* suffix, WriteEntries writeEntries)
{
    const zadCorvathLevel* level = LoadedLevel();
    if (level == nullptr) {
        return;
    }
    const zadStr name = level->m_mapName + suffix;
    zadFileHandle* out = zadPlatform::cFile->OpenFileWrite(name.c_str(), false);
    if (out == nullptr) {
        LevelDebugRefused(name.c_str());
        return;
    }
    for (uint64 g = 0; g < level->m_groups.Length(); ++g) {
        const zadCorvathGroup& group = level->m_groups[g];
        // Padded to at least two digits: 7 prints as "07", 123 in full.
        out->Printf("Group %02d\n", group.m_number);
        out->Printf("%s", kRule);
        // The callback also gets the level, since an entry may need the numbers of other groups.
        writeEntries(*out, *level, group);
        out->Printf("\n");
    }
    if (LevelDebugFinish(out, name.c_str())) {
        zadPlatform::cApp->Print("Wrote \"%s\"\n", name.c_str());
    }
}

// Writes a line for every group in every block, the block's own group included, so 20 groups give
// 400 distance lines.
void Level_DumpGroupSoundDistance_f()
{
    DumpPerGroup("_sounddistance.txt",
                 [](zadFileHandle& out, const zadCorvathLevel& level, const zadCorvathGroup& group) {
                     for (uint64 h = 0; h < level.m_groups.Length(); ++h) {
                         // A row shorter than the group list prints 0 for the missing entries,
                         // which keeps all blocks the same length.
                         const float distance = h < group.m_soundDistances.Length() ? group.m_soundDistances[h] : 0.0f;
                         out.Printf("    %02d: %f\n", level.m_groups[h].m_number, double(distance));
                     }
                 });
}

// Lists the stored group indices, which match the "Group" headers because the reader numbers
// groups by index. A group with an empty list gets just its header and rule.
void Level_DumpDirectVisibility_f()
{
    DumpPerGroup("_directvisibility.txt",
                 [](zadFileHandle& out, const zadCorvathLevel& level, const zadCorvathGroup& group) {
                     for (uint64 i = 0; i < group.m_directVisibility.Length(); ++i) {
                         out.Printf("    %02d\n", int32(group.m_directVisibility[i]));
                     }
                 });
}

// Not const and of static lifetime, because registration hands out pointers to these records.
// constinit has them filled in before any code runs.
constinit zadCmd sLevelDebugCommands[] = {
    {"printvistree", Level_PrintVisTree_f},
    {"exportleveltoobj", Level_ExportLevelToObj_f},
    {"dumpgroupsounddistance", Level_DumpGroupSoundDistance_f},
    {"dumpdirectvisibility", Level_DumpDirectVisibility_f},
};
} // namespace

void Level_RegisterDebugCommands()
{
    // Once per process: a record is linked into the command list only once.
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    // By reference: the address registered must be that of the array's record, not of a loop copy
    // that ends with the pass.
    for (zadCmd& cmd : sLevelDebugCommands) {
        Cmd_Register(&cmd, cmd.name, cmd.handler);
    }
    // Behind the same guard, so the camera commands are registered from here once as well.
    Camera_RegisterCommands();
}
