/*
 * Finds the part of a view's viewport that a box can cover by handling its six faces one at a
 * time. Each face gets its own rectangle, from its projected corners when they all lie in view,
 * otherwise from what frustum planes leave of it. The rectangles of the faces that pass the view's
 * quad test are then merged. Where a projection cannot be relied on, the code falls back to the
 * whole viewport, so doubt makes the result larger, not smaller.
 */
#include "renderer/screenRect.h"

#include "renderer/renderView.h"

namespace {

// A rectangle min x, min y, max x, max y.
struct Rect {
    float v[4];
};

// One face of the box being projected.
struct BoxFace {
    zadVec3 corners[4];
    zadVec3 eyeCorners[4];
    Rect rect;
};

BoxFace* FaceTable()
{
    // Made on the first call and reused by every call.
    static BoxFace faces[6] = {};
    static bool initialised = [] {
        for (BoxFace& face : faces) {
            // Minimums above maximums mean empty, so the first point merged in sets all four
            // values.
            face.rect = Rect{{1e30f, 1e30f, -1e30f, -1e30f}};
        }
        return true;
    }();
    (void)initialised;
    return faces;
}

inline float Min(float a, float b)
{
    return a < b ? a : b;
}

inline float Max(float a, float b)
{
    return a > b ? a : b;
}

// Rectangles that do not overlap leave a minimum above its maximum; nothing is corrected here.
void IntersectInto(Rect& q, const Rect& r)
{
    q.v[0] = Max(q.v[0], r.v[0]);
    q.v[1] = Max(q.v[1], r.v[1]);
    q.v[2] = Min(q.v[2], r.v[2]);
    q.v[3] = Min(q.v[3], r.v[3]);
}

void BoxFace_Init(BoxFace faces[6], const zadBBox& box)
{
    const float x0 = box.min.x, y0 = box.min.y, z0 = box.min.z;
    const float x1 = box.max.x, y1 = box.max.y, z1 = box.max.z;
    // The four corners of a face run around its edge, so neighbours in the list share an edge. The
    // clipping step depends on that order when it walks from corner i to i + 1.
    const zadVec3 table[6][4] = {
        {{x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}, {x1, y0, z0}},
        {{x0, y1, z1}, {x0, y0, z1}, {x0, y0, z0}, {x0, y1, z0}},
        {{x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}, {x0, y0, z1}},
        {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}},
        {{x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}, {x0, y0, z0}},
        {{x1, y1, z1}, {x0, y1, z1}, {x0, y1, z0}, {x1, y1, z0}},
    };
    for (int32 f = 0; f < 6; ++f) {
        for (int32 i = 0; i < 4; ++i) {
            faces[f].corners[i] = table[f][i];
        }
    }
}

// The corners in the eye frame: x >= 0 left of the view axis, z >= 0 above it.
void BoxFace_SetupEyeCorners(BoxFace& face, const zadRenderView& view)
{
    const zadMatrix& e = view.m_matrices.eye;
    for (int32 i = 0; i < 4; ++i) {
        const zadVec3 d = face.corners[i] - view.m_origin;
        // The first matrix index picks the eye component and the second the world component; row 3
        // is added afterwards. Only x and z are read later, to choose a side plane.
        face.eyeCorners[i] = zadVec3(d.x * e.m[0][0] + d.y * e.m[0][1] + d.z * e.m[0][2] + e.m[3][0],
                                     d.x * e.m[1][0] + d.y * e.m[1][1] + d.z * e.m[1][2] + e.m[3][1],
                                     d.x * e.m[2][0] + d.y * e.m[2][1] + d.z * e.m[2][2] + e.m[3][2]);
    }
}

// Cuts the face by one frustum plane and narrows q to the rectangle of what is left; false (q
// unchanged) when less than a triangle is left.
bool BoxFace_ClipAndProject(int32 plane, const BoxFace& face, Rect& q, const zadRenderView& view, float W, float H)
{
    const zadPlane& p = view.m_planes[plane];
    float d[4];
    for (int32 i = 0; i < 4; ++i) {
        d[i] = p.Distance(face.corners[i]);
    }
    zadVec3 points[8];
    int32 count = 0;
    // Kept corners come first and edge crossings after them, so the points are not in outline
    // order. That is enough for taking minimums and maximums.
    for (int32 i = 0; i < 4; ++i) {
        if (d[i] > 0.0f) {
            points[count++] = face.corners[i];
        }
    }
    for (int32 i = 0; i < 4; ++i) {
        const int32 j = (i + 1) & 3;
        // An edge crosses when exactly one end is strictly inside, so the divisor below cannot be
        // zero. Distances 3 and -1 put the crossing at 3 / 4 of the way from corner i to corner j.
        if ((d[i] > 0.0f) != (d[j] > 0.0f)) {
            const zadVec3& ci = face.corners[i];
            const zadVec3& cj = face.corners[j];
            points[count++] = ci + (cj - ci) * (d[i] / (d[i] - d[j]));
        }
    }
    if (count < 3) {
        return false;
    }

    Rect r{{1e30f, 1e30f, -1e30f, -1e30f}};
    bool behind = false;
    for (int32 i = 0; i < count; ++i) {
        float projected[3];
        view.ProjectPoint(projected, points[i]);
        // A point with no positive depth has no usable screen position, so this cut falls back to
        // the whole viewport and narrows nothing.
        if (projected[2] <= 0.0f) {
            behind = true;
            break;
        }
        r.v[0] = Min(r.v[0], projected[0]);
        r.v[1] = Min(r.v[1], projected[1]);
        r.v[2] = Max(r.v[2], projected[0]);
        r.v[3] = Max(r.v[3], projected[1]);
    }
    if (behind) {
        r = Rect{{0.0f, 0.0f, W, H}};
    } else {
        r.v[0] = Max(r.v[0], 0.0f);
    }
    r.v[2] = Min(r.v[2], W);
    r.v[1] = Max(r.v[1], 0.0f);
    r.v[3] = Min(r.v[3], H);
    // The visible part of the face lies inside every single-plane cut, so intersecting their
    // rectangles cannot lose any of it.
    IntersectInto(q, r);
    return true;
}

void BoxFace_ComputeRect(BoxFace& face, const zadRenderView& view, float W, float H)
{
    Rect result{{0.0f, 0.0f, W, H}};
    const zadPlane& nearPlane = view.m_planes[FRUSTUM_NEAR];
    bool allInFront = true;
    for (const zadVec3& corner : face.corners) {
        // Written as a negated test so that a NaN distance also takes the near-plane path.
        if (!(nearPlane.Distance(corner) >= 0.0f)) {
            allInFront = false;
        }
    }

    if (allInFront) {
        Rect acc{{0.0f, 0.0f, 0.0f, 0.0f}};
        Rect q{{0.0f, 0.0f, W, H}};
        for (int32 i = 0; i < 4; ++i) {
            // The small radius lets a corner lying just on a frustum plane count as inside.
            if (view.TestSphere(face.corners[i], 0.05f)) {
                float projected[3];
                view.ProjectPoint(projected, face.corners[i]);
                if (projected[2] <= 0.0f) {
                    acc = Rect{{0.0f, 0.0f, W, H}};
                    break;
                }
                if (i == 0) {
                    acc = Rect{{projected[0], projected[1], projected[0], projected[1]}};
                } else {
                    acc.v[0] = Min(acc.v[0], projected[0]);
                    acc.v[1] = Min(acc.v[1], projected[1]);
                    acc.v[2] = Max(acc.v[2], projected[0]);
                    acc.v[3] = Max(acc.v[3], projected[1]);
                }
            } else {
                // Outside the frustum: cut the face by the side plane the corner lies beyond.
                const float ex = face.eyeCorners[i].x;
                const float ez = face.eyeCorners[i].z;
                int32 plane;
                // The larger eye offset decides: x = -5, z = 2 picks the right plane. A less
                // fitting plane only leaves the rectangle larger than needed.
                if (zadMath::Fabs(ex) >= zadMath::Fabs(ez)) {
                    plane = ex >= 0.0f ? FRUSTUM_LEFT : FRUSTUM_RIGHT;
                } else {
                    plane = ez >= 0.0f ? FRUSTUM_TOP : FRUSTUM_BOTTOM;
                }
                // q is shared by all corners, so the cuts add up. If too little of the face is
                // left, q stays as it was and is still used.
                BoxFace_ClipAndProject(plane, face, q, view, W, H);
                acc = q;
                result = q;
            }
        }
        // With every corner inside, result is still the viewport and this trims it to the corners'
        // bounds. After a cut, acc started from q and only grew, so result stays q.
        IntersectInto(result, acc);
    } else {
        // A corner lies behind the near plane: cut by the near plane and the four sides.
        Rect q{{0.0f, 0.0f, W, H}};
        // The order of the planes does not affect the outcome, since each cut starts from the
        // whole face and the rectangles are intersected.
        static const int32 kPlanes[5] = {FRUSTUM_NEAR, FRUSTUM_TOP, FRUSTUM_RIGHT, FRUSTUM_LEFT, FRUSTUM_BOTTOM};
        for (int32 plane : kPlanes) {
            BoxFace_ClipAndProject(plane, face, q, view, W, H);
        }
        result = q;
    }

    // Every coordinate into 0..W and 0..H: a face that lies beyond the viewport's edge has a
    // minimum beyond it too, and the box's rectangle takes in both corners of each face rectangle.
    for (int32 i = 0; i < 4; ++i) {
        // Odd entries are y values, even ones x. With W = 800, a face spanning 900 to 800 after
        // trimming becomes 800 to 800.
        const float limit = (i & 1) != 0 ? H : W;
        result.v[i] = Min(Max(result.v[i], 0.0f), limit);
    }
    face.rect = result;
}

} // namespace

// Disjoint inputs give an empty result: x ranges 0..100 and 200..300 become 200..100. The limits
// of this rectangle are kept.
void zadScreenRect::Intersect(const zadScreenRect& other)
{
    minX = Max(minX, other.minX);
    minY = Max(minY, other.minY);
    maxX = Min(maxX, other.maxX);
    maxY = Min(maxY, other.maxY);
}

// The limits must be set beforehand; they start at 0 and the projection functions do not fill them
// in.
void zadScreenRect::ClampToLimits()
{
    minX = Max(minX, 0.0f);
    minY = Max(minY, 0.0f);
    maxX = Min(maxX, widthLimit);
    maxY = Min(maxY, heightLimit);
}

void Render_ProjectBoxToScreenRect(zadScreenRect& out, const zadRenderView& view, const zadBBox& box)
{
    BoxFace* faces = FaceTable();
    // If no face passes the quad test, out keeps these values and IsEmpty returns true.
    out.minX = 1e30f;
    out.minY = 1e30f;
    out.maxX = -1e30f;
    out.maxY = -1e30f;
    // The view's own pixels: ProjectPoint lands there, and a sub-view need not cover the window.
    const float W = view.m_viewportWidth;
    const float H = view.m_viewportHeight;

    BoxFace_Init(faces, box);
    for (int32 f = 0; f < 6; ++f) {
        BoxFace_SetupEyeCorners(faces[f], view);
        BoxFace_ComputeRect(faces[f], view, W, H);
    }
    for (int32 f = 0; f < 6; ++f) {
        const BoxFace& face = faces[f];
        if (!view.TestQuad(face.corners[0], face.corners[1], face.corners[2], face.corners[3])) {
            continue;
        }
        // Both ends of the face rectangle go into each minimum and maximum, so one whose ends are
        // swapped still counts in full: 300 to 200 widens out to cover 200..300.
        out.minX = Min(out.minX, Min(face.rect.v[0], face.rect.v[2]));
        out.minY = Min(out.minY, Min(face.rect.v[1], face.rect.v[3]));
        out.maxX = Max(out.maxX, Max(face.rect.v[0], face.rect.v[2]));
        out.maxY = Max(out.maxY, Max(face.rect.v[1], face.rect.v[3]));
    }
}

// For a rotated box the axis-aligned bounds are larger than the box itself, so the rectangle may
// be looser than its true outline.
void Render_ProjectCornersToScreenRect(zadScreenRect& out, const zadRenderView& view, const zadVec3 corners[8])
{
    zadBBox box(zadVec3(1e30f, 1e30f, 1e30f), zadVec3(-1e30f, -1e30f, -1e30f));
    for (int32 i = 0; i < 8; ++i) {
        box.min.x = Min(box.min.x, corners[i].x);
        box.min.y = Min(box.min.y, corners[i].y);
        box.min.z = Min(box.min.z, corners[i].z);
        box.max.x = Max(box.max.x, corners[i].x);
        box.max.y = Max(box.max.y, corners[i].y);
        box.max.z = Max(box.max.z, corners[i].z);
    }
    Render_ProjectBoxToScreenRect(out, view, box);
}
