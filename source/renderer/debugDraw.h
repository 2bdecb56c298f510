// Debug drawing: shapes, lines, quads and labels that developer views draw into the 3-D scene.
// Boxes, cylinders, spheres, cones and arrow heads place the shared unit meshes of
// renderer/utilityMeshes.h with a model-view matrix (one draw call each); lines, axes and quads
// go through the immediate vertex batch and are drawn at once. The on-screen debug text stack
// (Render_PrintDebugText and friends) is declared in renderer/renderer.h.
//
// Every function runs on the thread that owns the graphics device, inside render commands. They
// draw with the program, blending, depth test and culling the caller has set, in the current
// projection and model-view matrices (zadRender::cRenderer), with world coordinates (z up) and
// angles in radians; the matrices are always restored. Functions that bind the white texture
// leave it bound. Colours are four bytes r, g, b, a.
#pragma once

#include "framework/types.h"
#include "math/matrix.h"

class zadBBox;
class zadVec3;

// From the unit meshes.
void Render_DrawBoxLines(const zadBBox& box, const uint8 rgba[4]);
void Render_DrawBox(const zadBBox& box, const uint8 rgba[4]);
// A wire cylinder standing on (x, y, z) along +z.
void Render_DrawCylinderLines(float x, float y, float z, float radius, float height, const uint8 rgba[4]);
// A cylinder side on origin along z turned by pitch (about x), then yaw (about z); with
// wireframe the strip is drawn as lines and the polygon mode is set back to fill.
void Render_DrawCylinder(const zadVec3& origin, float yaw, float pitch, float radius, float length, const uint8 rgba[4],
                         bool wireframe);
void Render_DrawSphereLines(float x, float y, float z, float radius, const uint8 rgba[4]);
// A solid opaque green cone side with its base on origin and its apex length along the turned z.
void Render_DrawCone(const zadVec3& origin, float yaw, float pitch, float radius, float length);
// A line from from to to with an arrow head of size units whose tip is at to.
void Render_DrawArrow(const zadVec3& from, const zadVec3& to, int size, const uint8 rgba[4]);

// Through the vertex batch (which must hold no pending vertices).
void Render_DrawLine(const zadVec3& a, const zadVec3& b, const uint8 rgba[4]);
// Red x, green y and blue z lines of the length from (x, y, z), in front of every surface; leaves
// the depth range at (0, 1) and the line width at 1.
void Render_DrawAxes(float x, float y, float z, float length);
void Render_DrawQuad(const zadVec3& p0, const zadVec3& p1, const zadVec3& p2, const zadVec3& p3, const uint8 rgba[4]);
// A vertical quad over the ground segment p1-p2 from height z0 to z1, with the bound texture.
void Render_DrawWallQuad(const float p1[2], const float p2[2], float z0, float z1, const uint8 rgba[4]);
void Render_DrawWallQuadUntextured(const float p1[2], const float p2[2], float z0, float z1, const uint8 rgba[4]);
// The six faces of the box of corners c0..c7, each textured 0..1 with the bound texture.
void Render_DrawQuadBox(const zadVec3 corners[8], const uint8 rgba[4]);

// A printf-style string (cut at 1023 characters) drawn with the debug-text font: its 2-D layout
// (x right, y down) is turned half a turn about z, stood up by a quarter turn about x, then
// turned by rotation, scaled by scale and moved to position.
void Render_DrawWorldText(const zadMatrix& rotation, float scale, const zadVec3& position, const uint8 rgba[4],
                          const char* fmt, ...) ZAD_PRINTF_FMT(5, 6);
