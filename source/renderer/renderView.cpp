/*
 * Turns a camera's origin, rotation, field of view and viewport into matrices, culling planes,
 * corner rays and shader constants. SetViewport stores the aspect, SetFov derives the tangents
 * with it, SetupProjection and SetupViewMatrix fill their matrices, and UpdateFrustum multiplies
 * those into the clip matrix and cuts the planes from it. The frustum tests and ProjectPoint work
 * from these results, so after a camera change they answer for the old camera until the chain has
 * run again. UploadUniforms copies current and previous matrices into one static block shared by
 * every view.
 */
#include "renderer/renderView.h"

#include "core/cvar.h"
#include "framework/array.h"
#include "platform/platformApp.h"
#include "rhi/rhi.h"

#include <cmath>
#include <cstring>

// Read by the ship's camera when it fills a view; the range is kept but not applied.
ZAD_CVAR_DEFINE_RANGE(r_fov, "r_fov", "74.0", "Field of view", CVF_FLOAT | CVF_ARCHIVE | CVF_NORANGE, 45.0f, 120.0f);
ZAD_CVAR_DEFINE(r_zfarextent, "r_zfarextent", "0", "Extends z-far clipping in render view", CVF_FLOAT);

namespace {

// Shared by all views: each UploadUniforms overwrites the whole block, so shaders see the view
// uploaded last.
zadUniformBuffer<cUniformBufferRenderView> sRenderViewBlock("RenderView");

// The planes are not normalised, so the result is the distance scaled by the length of (a, b, c).
// TestBox uses nothing but its sign, which that scale leaves alone.
inline float Dist(const zadPlane& p, float x, float y, float z)
{
    return p.a * x + p.b * y + p.c * z + p.d;
}

// The 3x3 part transposed; row and column 3 unchanged.
zadMatrix Transposed3x3(const zadMatrix& m)
{
    // Copying the whole matrix first carries row and column 3 over, and reading from m rather than
    // out keeps the swap from using elements already overwritten.
    zadMatrix out = m;
    for (int32 r = 0; r < 3; ++r) {
        for (int32 c = 0; c < 3; ++c) {
            out.m[r][c] = m.m[c][r];
        }
    }
    return out;
}

// A NaN fails both comparisons and is returned as it is.
inline float ClampTo(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Window sizes as the view keeps them: at least one pixel, so the aspect stays finite.
float PixelSize(int32 size)
{
    return size < 1 ? 1.0f : float(size);
}

} // namespace

//--------------------------------------------------------------------------------------------
// Frustum tests
//--------------------------------------------------------------------------------------------

int32 zadFrustum::TestBox(const zadBBox& box) const
{
    // The corner that lies furthest along each plane's normal: when even it is outside, all
    // eight are. The choice goes by the coefficient's sign bit so that a zero coefficient picks
    // the product +0 where one exists, and the rounded sums keep the order of the exact ones:
    // the answer is the one of testing every corner.
    // All six planes without branching on the data: culling visits boxes in no particular
    // order, so a branch per plane would be mispredicted often.
    bool outside = false;
    for (const zadPlane& p : m_planes) {
        // For a plane with a = -1, b = c = 0, d = 5 (inside is x <= 5), the negative a picks
        // box.min.x. A box from x = 6 to 8 gives -6 + 5 = -1 and is outside; one from 4 to 8 gives
        // -4 + 5 = 1 and is kept.
        const float x = std::signbit(p.a) ? box.min.x : box.max.x;
        const float y = std::signbit(p.b) ? box.min.y : box.max.y;
        const float z = std::signbit(p.c) ? box.min.z : box.max.z;
        outside |= std::signbit(Dist(p, x, y, z));
    }
    return outside ? 0 : 1;
}

// A sphere that just touches a plane from outside (distance equal to -radius) is rejected. A NaN
// distance fails the comparison and so does not reject.
bool zadFrustum::TestSphere(const zadVec3& centre, float radius) const
{
    const float limit = -radius;
    bool outside = false;
    for (const zadPlane& p : m_planes) {
        outside |= p.Distance(centre) <= limit;
    }
    return !outside;
}

// Rejects only when a single plane has all three points outside. A triangle beyond a corner of the
// frustum, with its points outside different planes, still passes, so true means "may be visible".
bool zadFrustum::TestTriangle(const zadVec3& p0, const zadVec3& p1, const zadVec3& p2) const
{
    for (const zadPlane& p : m_planes) {
        if (std::signbit(p.Distance(p0)) && std::signbit(p.Distance(p1)) && std::signbit(p.Distance(p2))) {
            return false;
        }
    }
    return true;
}

bool zadFrustum::TestQuad(const zadVec3& p0, const zadVec3& p1, const zadVec3& p2, const zadVec3& p3) const
{
    for (const zadPlane& p : m_planes) {
        if (std::signbit(p.Distance(p0)) && std::signbit(p.Distance(p1)) && std::signbit(p.Distance(p2)) &&
            std::signbit(p.Distance(p3))) {
            return false;
        }
    }
    return true;
}

bool zadFrustum::TestBoxCorners(const zadVec3 corners[8]) const
{
    // The faces come as three opposite pairs. They fit corners numbered 0 to 3 around one side and
    // 4 to 7 in the same order around the other, so that 0 and 4 share an edge. The order inside a
    // row does not matter, because TestQuad treats its four points alike.
    static const int32 kFaces[6][4] = {{1, 2, 5, 6}, {0, 3, 4, 7}, {0, 1, 2, 3},
                                       {4, 5, 6, 7}, {0, 1, 4, 5}, {2, 3, 6, 7}};
    for (const auto& face : kFaces) {
        if (TestQuad(corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]])) {
            return true;
        }
    }
    return false;
}

bool zadFrustum::TestPointNear(const zadVec3& p) const
{
    // Unlike the sign-bit tests, this comparison accepts a distance of -0 as well as +0.
    return m_planes[FRUSTUM_NEAR].Distance(p) >= 0.0f;
}

uint32 zadFrustum::SpherePlaneMask(const zadVec3& centre, float radius) const
{
    uint32 mask = 0;
    for (int32 k = 0; k < FRUSTUM_PLANES; ++k) {
        // The negation of TestSphere's rejection, so the mask is 63 exactly when TestSphere
        // returns true. A sphere outside the far plane alone clears bit 4 and gives 63 - 16 = 47.
        if (!(m_planes[k].Distance(centre) <= -radius)) {
            mask |= 1u << k;
        }
    }
    return mask;
}

bool zadFrustum::TestBoxCentreNear(const zadBBox& box, float distance) const
{
    // The extent of the box plays no part: a box from (0, 0, 0) to (2, 4, 6) is judged by the
    // point (1, 2, 3) alone, and a centre exactly at the given distance fails.
    const zadVec3 centre = (box.min + box.max) * 0.5f;
    return m_planes[FRUSTUM_NEAR].Distance(centre) > distance;
}

//--------------------------------------------------------------------------------------------
// The view
//--------------------------------------------------------------------------------------------

zadRenderView::zadRenderView()
    : zadFrustum(), m_origin(0.0f, 0.0f, 0.0f), m_rotation(), m_fov(74.0f), m_zNear(0.1f), m_zFar(10000.0f)
{
    // The application object must exist before any view is constructed, since its window size is
    // read here. A height of 0 gives an aspect of 1 instead of a division by zero.
    m_viewportWidth = float(zadPlatform::cApp->m_width);
    m_viewportHeight = float(zadPlatform::cApp->m_height);
    m_aspect = m_viewportHeight != 0.0f ? m_viewportWidth / m_viewportHeight : 1.0f;
    // Half of the default 74 degrees is 37, or 0.6457718 rad, with a tangent of about 0.754. It
    // has to change together with the m_fov default above.
    m_tanHalfFovY = std::tan(0.6457718f);
    m_fovTangent = m_tanHalfFovY;
    m_tanHalfFovX = m_tanHalfFovY * m_aspect;
}

void zadRenderView::Assign(const zadRenderView& other)
{
    *this = other;
}

void zadRenderView::SetFov(float degrees)
{
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    // The old angle and tangents then stay in step.
    if (!(degrees > 0.0f && degrees < 180.0f)) {
        zadPlatform::cApp->Warning("zadRenderView::SetFov: %f is not a field of view; keeping %f\n", double(degrees),
                                   double(m_fov));
        return;
    }
    m_fov = degrees;
    const float t = std::tan(degrees * 0.017453292f * 0.5f);
    m_fovTangent = t;
    m_tanHalfFovY = t;
    // Uses the aspect as it is now; SetViewport does not refresh this value, so a later resize
    // needs another SetFov. At 90 degrees t is 1, and a 1920 by 1080 viewport makes the horizontal
    // tangent 1.778.
    m_tanHalfFovX = t * m_aspect;
}

void zadRenderView::SetViewportToWindow()
{
    SetViewport(zadPlatform::cApp->m_width, zadPlatform::cApp->m_height);
}

void zadRenderView::SetViewport(int32 width, int32 height)
{
    m_viewportWidth = PixelSize(width);
    m_viewportHeight = PixelSize(height);
    m_aspect = m_viewportWidth / m_viewportHeight;
}

void zadRenderView::SetupProjection()
{
    m_matrices.projection.SetIdentity();
    zadMatrix::Perspective(m_matrices.projection, m_aspect, m_fov, m_zNear, m_zFar);
}

void zadRenderView::SetupViewMatrix()
{
    zadMatrix& view = m_matrices.view;
    view.SetIdentity();
    zadMatrix r;
    r.FromQuat(m_rotation);
    for (int32 i = 0; i < 3; ++i) {
        for (int32 j = 0; j < 3; ++j) {
            // The transpose of a rotation is its inverse: the quaternion turns camera axes into
            // the world, while the view has to go from world to camera. This relies on m_rotation
            // being of unit length.
            view.m[i][j] = r.m[j][i];
        }
    }
    // The axis change (x, y, z) -> (x, z, -y): world +y ahead becomes camera -z, world +z up
    // becomes camera +y.
    view.RotateZ(3.1415927f);
    view.RotateX(1.5707964f);
    view.RotateZ(3.1415927f);
    // Copied before the translation is written below, so that this matrix turns directions without
    // moving them.
    m_matrices.rotation = view;

    // The translation is the negated origin carried through the rotation. With no rotation and the
    // origin at (0, 10, 0), row 1 is about (0, 0, -1), so row 3 becomes (0, 0, 10) and the eye's
    // own position maps to 0.
    const zadVec3 o = -m_origin;
    for (int32 j = 0; j < 3; ++j) {
        view.m[3][j] = o.x * view.m[0][j] + o.y * view.m[1][j] + o.z * view.m[2][j] + 2.0f * view.m[3][j];
    }

    // The heading of the rotated forward axis, as a turn about z.
    const float fx = r.m[1][0];
    // Row 1 is where the rotation sends world +y. Facing +y gives a yaw of 0 and facing +x gives
    // pi / 2; looking straight up or down leaves no horizontal part, and the heading is then taken
    // as 0.
    const float fy = r.m[1][1];
    const float yaw = (fx * fx + fy * fy) != 0.0f ? std::atan2(fx, fy) : 0.0f;
    // Half of the angle pi - yaw, as a quaternion needs it. An unrotated view gets a half turn (h
    // = pi / 2), and one facing +x a quarter turn (h = pi / 4).
    const float h = (zadMath::PI - yaw) * 0.5f;
    zadMatrix yawMatrix;
    yawMatrix.FromQuat(zadQuat::FromComponents(0.0f, 0.0f, std::sin(h), std::cos(h)));
    m_matrices.yaw = Transposed3x3(yawMatrix);

    // A half turn about z ahead of the view's rotation.
    const float s = std::sin(zadMath::HALF_PI);
    const float c = std::cos(zadMath::HALF_PI);
    const zadQuat& q = m_rotation;
    // The quaternion product (0, 0, s, c) * q written out. As s is 1 and c is nearly 0, it comes
    // to about (-y, x, w, -z): an identity rotation becomes (0, 0, 1, 0).
    const zadQuat turned =
        zadQuat::FromComponents(c * q.x - s * q.y, c * q.y + s * q.x, c * q.z + s * q.w, c * q.w - s * q.z);
    m_matrices.eye.FromQuat(turned);
}

// Leaves the clip matrix and planes untouched; UpdateFrustum must follow before culling or
// ProjectPoint.
void zadRenderView::SetupMatrices()
{
    SetupProjection();
    SetupViewMatrix();
}

void zadRenderView::UpdateFrustum()
{
    // Vectors are rows, so the view stands on the left and is applied first.
    const zadMatrix clip = zadMatrix::Multiply(m_matrices.view, m_matrices.projection);
    m_matrices.clip = clip;
    // Planes k = 2j and 2j + 1 are column 3 minus and plus column j.
    for (int32 k = 0; k < FRUSTUM_PLANES; ++k) {
        // For example, k = 5 gives j = 2 and s = 1, which is w + z >= 0, the near plane; k = 0
        // gives j = 0 and s = -1, which is w - x >= 0, the right plane.
        const int32 j = k / 2;
        const float s = (k & 1) != 0 ? 1.0f : -1.0f;
        zadPlane& p = m_planes[k];
        p.a = clip.m[0][3] + s * clip.m[0][j];
        p.b = clip.m[1][3] + s * clip.m[1][j];
        p.c = clip.m[2][3] + s * clip.m[2][j];
        p.d = clip.m[3][3] + s * clip.m[3][j];
    }
}

void zadRenderView::ProjectPoint(float out[3], const zadVec3& p) const
{
    const zadMatrix& m = m_matrices.clip;
    float cx = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    float cy = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    float cz = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    const float cw = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    // Behind the eye the divisor stays 0.1: the point lands far outside and is clamped.
    const float w = cw > 0.1f ? cw : 0.1f;
    cx /= w;
    cy /= w;
    cz /= w;
    // Clip x from -1 to 1 maps to 0 to the width, so 0 lands at 960 in a 1920-pixel viewport. The
    // y line subtracts instead, because clip y grows upward and window y downward.
    out[0] = ClampTo((cx * 0.5f + 0.5f) * m_viewportWidth, 0.0f, m_viewportWidth);
    out[1] = ClampTo((0.5f - cy * 0.5f) * m_viewportHeight, 0.0f, m_viewportHeight);
    out[2] = ClampTo((cz + 1.0f) * 0.5f, 0.0f, 1.0f);
}

void zadRenderView::ComputeFrustumPoints(const zadVec3& origin, const zadVec3& direction, float far)
{
    if (far <= 0.0f) {
        far = 1e30f;
    }
    // The direction must have unit length, since the distances below are multiplied by it, and
    // must not be parallel to world z, where this cross product is zero.
    zadVec3 right = direction.Cross(zadVec3(0.0f, 0.0f, 1.0f));
    right.Normalize();
    zadVec3 up = right.Cross(direction);
    up.Normalize();
    // At 74 degrees the half angle grows from 0.646 to 0.746 rad, and its tangent from about 0.754
    // to 0.924. The width follows through the aspect.
    const float g = std::tan((m_fov * 0.017453292f + 0.2f) * 0.5f);
    const float distances[2] = {m_zNear, far};
    for (int32 i = 0; i < 2; ++i) {
        const float k = distances[i];
        const zadVec3 centre = origin + direction * k;
        const float hh = g * k;
        const float hw = hh * m_aspect;
        // Entries 0 to 3 are the near corners and 4 to 7 the far ones, each in the order bottom
        // left, top left, top right, bottom right.
        zadVec3* points = &m_frustumPoints[i * 4];
        points[0] = centre - up * hh - right * hw;
        points[1] = centre + up * hh - right * hw;
        points[2] = centre + up * hh + right * hw;
        points[3] = centre - up * hh + right * hw;
    }
}

void zadRenderView::UploadUniforms()
{
    cUniformBufferRenderView block;

    const float th = m_tanHalfFovX;
    const float tv = m_tanHalfFovY;
    zadMatrix r;
    r.FromQuat(m_rotation);
    const float corners[4][2] = {{-th, tv}, {th, tv}, {-th, -tv}, {th, -tv}};
    for (int32 i = 0; i < 4; ++i) {
        // Each ray has length 1 along the forward axis, not unit length, so scaling it by a depth
        // along that axis gives the offset from the eye. Unrotated, with both tangents 1, the
        // top-left ray is (-1, 1, 1).
        const float x = corners[i][0];
        const float y = 1.0f;
        const float z = corners[i][1];
        m_cornerRays[i] =
            zadVec4(x * r.m[0][0] + y * r.m[1][0] + z * r.m[2][0], x * r.m[0][1] + y * r.m[1][1] + z * r.m[2][1],
                    x * r.m[0][2] + y * r.m[1][2] + z * r.m[2][2], 1.0f);
    }

    const zadViewMatrices& now = m_matrices;
    // Read only: whoever owns the view has to put last frame's matrices here before the upload.
    const zadViewMatrices& before = m_previousMatrices;
    block.uProjectionMatrix = now.projection;
    block.uModelViewMatrix = now.view;
    // zadMatrix::Invert inverts the 3x3 part and the translation row only: for the projection
    // and clip matrices, whose fourth column is not (0, 0, 0, 1), the block carries that
    // matrix, not their true inverse.
    block.uInverseProjectionMatrix = now.projection.Invert();
    block.uPrevProjection = before.projection;
    block.uInverseModelViewMatrix = now.view.Invert();
    block.uPrevModelView = before.view;
    block.uRotationMatrix = now.rotation;
    block.uInverseRotationMatrix = now.rotation.Invert();
    block.uTransposedRotationMatrix = Transposed3x3(now.rotation);
    block.uClipMatrix = now.clip;
    block.uInverseClipMatrix = now.clip.Invert();
    block.uPrevClipMatrix = before.clip;
    block.uNormalMatrix = zadMatrix::Multiply(Transposed3x3(now.view).Invert(), block.uTransposedRotationMatrix);
    block.uViewOrigin = m_origin;
    block.uViewWidth = m_viewportWidth;
    block.uViewHeight = m_viewportHeight;
    block.uZNear = m_zNear;
    block.uZFar = m_zFar;
    block.uInvFocalCoords[0] = th;
    block.uInvFocalCoords[1] = tv;
    for (int32 i = 0; i < 4; ++i) {
        block.uFrustumCorners[i] = m_cornerRays[i];
    }

    zadSharedPtr<zadRHIUniformBuffer>& buffer = sRenderViewBlock.m_pBuffer;
    ZAD_ASSERT(buffer.IsValid());
    // Without a buffer the upload is skipped, but the corner rays in the view have already been
    // refreshed.
    if (buffer.IsValid()) {
        buffer->Update(&block, 0, 0);
    }
}

//--------------------------------------------------------------------------------------------
// The uniform block
//--------------------------------------------------------------------------------------------

cUniformBufferRenderView::cUniformBufferRenderView()
{
    // The matrices construct as identities; everything after them starts at 0.
    const size_t tail = offsetof(cUniformBufferRenderView, uViewOrigin);
    // Clears the 112 bytes from offset 832 to 944, padding included, so no uninitialised bytes are
    // uploaded. Starting at 0 would wipe out the identities.
    std::memset(reinterpret_cast<uint8*>(this) + tail, 0, sizeof(*this) - tail);
}

void cUniformBufferRenderView::GetMembers(zadArray<zadRHIUniformMember>& members)
{
    RenderView_DescribeMembers(members);
}

// The pushes follow the declaration order of the struct and leave out padding0 and padding1: 13
// matrices, the origin, 4 floats, the focal pair and the corners make 20. A field added to the
// struct needs its entry at the same place here. The last number is 4 for uFrustumCorners, an
// array of four, and 1 for the rest.
void RenderView_DescribeMembers(zadArray<zadRHIUniformMember>& members)
{
    static const char* const kMatrices[] = {"uProjectionMatrix", "uModelViewMatrix",        "uInverseProjectionMatrix",
                                            "uPrevProjection",   "uInverseModelViewMatrix", "uPrevModelView",
                                            "uRotationMatrix",   "uInverseRotationMatrix",  "uTransposedRotationMatrix",
                                            "uClipMatrix",       "uInverseClipMatrix",      "uPrevClipMatrix",
                                            "uNormalMatrix"};
    for (const char* name : kMatrices) {
        members.Push(zadRHIUniformMember{name, 3, 16, 4, 4, 1});
    }
    members.Push(zadRHIUniformMember{"uViewOrigin", 3, 16, 3, 1, 1});
    for (const char* name : {"uViewWidth", "uViewHeight", "uZNear", "uZFar"}) {
        members.Push(zadRHIUniformMember{name, 3, 4, 1, 1, 1});
    }
    members.Push(zadRHIUniformMember{"uInvFocalCoords", 3, 8, 2, 1, 1});
    members.Push(zadRHIUniformMember{"uFrustumCorners", 3, 16, 4, 1, 4});
}

zadUniformBuffer<cUniformBufferRenderView>& Render_GetRenderViewResource()
{
    return sRenderViewBlock;
}

// The shared pointer in the block keeps ownership. Fetch the pointer again rather than store it,
// because a restart replaces the buffer.
zadRHIUniformBuffer* Render_GetRenderViewBuffer()
{
    return sRenderViewBlock.m_pBuffer.IsValid() ? sRenderViewBlock.m_pBuffer.Get() : nullptr;
}

//--------------------------------------------------------------------------------------------
// The title screen's view
//--------------------------------------------------------------------------------------------

zadRenderView& Render_GetTitleView()
{
    // Built on the first call, by which time the application object has to exist, and never
    // deleted, so no destructor runs at exit.
    static zadRenderView* view = new zadRenderView();
    return *view;
}

void Render_UnprojectTitleView(zadVec3& out, const zadVec3& windowPoint)
{
    const zadRenderView& view = Render_GetTitleView();
    // Uses the rotation instead of the full view, which keeps the origin out of the result.
    // SetupProjection and SetupViewMatrix must have run on the title view; UpdateFrustum is not
    // needed.
    const zadMatrix m = zadMatrix::Multiply(view.m_matrices.rotation, view.m_matrices.projection).Invert();
    const float nx = windowPoint.x / view.m_viewportWidth * 2.0f - 1.0f;
    // Flips y, as window y grows downward. In a 1280 by 720 viewport the window point (640, 180,
    // 0) becomes nx = 0, ny = 540 / 720 * 2 - 1 = 0.5 and nz = -1.
    const float ny = (view.m_viewportHeight - windowPoint.y) / view.m_viewportHeight * 2.0f - 1.0f;
    const float nz = windowPoint.z * 2.0f - 1.0f;
    const float X = nx * m.m[0][0] + ny * m.m[1][0] + nz * m.m[2][0] + m.m[3][0];
    const float Y = nx * m.m[0][1] + ny * m.m[1][1] + nz * m.m[2][1] + m.m[3][1];
    const float Z = nx * m.m[0][2] + ny * m.m[1][2] + nz * m.m[2][2] + m.m[3][2];
    const float W = nx * m.m[0][3] + ny * m.m[1][3] + nz * m.m[2][3] + m.m[3][3];
    out = zadVec3(X / W, Y / W, Z / W);
}
