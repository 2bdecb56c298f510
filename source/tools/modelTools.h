// The model tools behind the console commands importobj2mx and exportmx2obj.
//
// importobj2mx reads a triangulated OBJ file and its MTL library in one pass and writes one MX
// model named after it ("<name>.mx") in the working directory: every "usemtl" section becomes a
// texture group of one vertex list, identical corners (same v/vt/vn indices) are welded, the
// texture names are the materials' "map_Kd" texts. Input the format cannot hold is refused with a
// message and leaves no file: an OBJ without a face (empty, only vertices, or cut short before its
// faces), a missing MTL library, faces before the first "usemtl", a corner without its three
// indices, indices outside the elements read, a material without exactly one "map_Kd", more than
// 32767 welded vertices or triangles in a section (the reader takes a set high bit of those counts
// as none).
//
// exportmx2obj reads an MX model and writes "<name>.mtl", "<name>.obj" and, when the model has
// them, "<name>_firepoints.txt" and "<name>_spotfx.txt" in the working directory, with per-vertex
// normals rebuilt from the face normals. A missing, foreign or damaged model is reported and
// nothing is written; the reading stops at the end of the data.
//
// Both report errors as messages and return false: nothing ends the run.
#pragma once

#include "framework/kstring.h"

// The OBJ file (package path) to "<name>.mx"; false with a message when refused.
bool Tools_ImportObj2MX(const char* objPath, const char* materialPath);
// The MX file (package path) to its OBJ text files; false with a message when refused.
bool Tools_ExportMX2Obj(const char* mxPath);
// The output base name of a tool: the path without its directory and extension.
zadStr Tools_BaseName(const char* path);
// The build's edit of a model importobj2mx wrote (one group of one vertex list), in place: sets
// bit 0 of the list's flags and the alpha of every vertex that a triangle of texture group group
// uses. False, with the bytes unchanged, when the group is not in the model or a count or vertex
// number runs past the data.
bool Tools_MarkMXTranslucent(uint8* data, uint64 size, uint32 group, uint8 alpha);
