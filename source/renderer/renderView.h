// The render view: one camera's eye, orientation, field of view, depth range and viewport, the
// matrices derived from them, the six frustum planes and the world rays through the picture's
// corners, and the "RenderView" uniform block that every 3-D shader reads.
//
// Game code fills a view (origin, rotation, SetFov, near, far, SetViewport) and calls
// SetupProjection, SetupViewMatrix and UpdateFrustum in that order; the frustum tests and
// ProjectPoint may then run on the thread that owns the view. UploadUniforms and the uniform
// block belong to the thread that owns the graphics device (inside render commands).
//
// Matrices are row-vector (translation in row 3); the world is z-up and the camera's forward axis
// before rotation is world +y. Clip space looks down -z with depth -1 at the near plane and +1 at
// the far plane; window positions have their origin at the top left with y down.
#pragma once

#include "geometry/boundingBox.h"
#include "geometry/plane.h"
#include "math/matrix.h"
#include "math/quaternion.h"
#include "math/vector.h"
#include "renderer/renderResource.h"

class zadRHIUniformBuffer;

// Plane order of a frustum: the clip-space combinations w - x, w + x, w - y, w + y, w - z, w + z.
enum EnumFrustumPlane {
    FRUSTUM_RIGHT = 0,
    FRUSTUM_LEFT = 1,
    FRUSTUM_TOP = 2,
    FRUSTUM_BOTTOM = 3,
    FRUSTUM_FAR = 4,
    FRUSTUM_NEAR = 5,
    FRUSTUM_PLANES = 6
};

// Six planes taken from a clip matrix, not normalised. A point is on the inner side of a plane
// when its distance (zadPlane::Distance) is >= 0; the "all outside" tests look at the sign bit,
// so a distance of -0 counts as outside and +0 as inside.
class zadFrustum {
public:
    zadPlane m_planes[FRUSTUM_PLANES];

    // 0 when all eight corners of the box lie outside one plane, else 1.
    int32 TestBox(const zadBBox& box) const;
    // False when the centre lies at -radius or further outside one plane.
    bool TestSphere(const zadVec3& centre, float radius) const;
    // False when all points lie outside one plane.
    bool TestTriangle(const zadVec3& p0, const zadVec3& p1, const zadVec3& p2) const;
    bool TestQuad(const zadVec3& p0, const zadVec3& p1, const zadVec3& p2, const zadVec3& p3) const;
    // The eight corners (in the caller's order) as six faces; true when one face passes TestQuad.
    bool TestBoxCorners(const zadVec3 corners[8]) const;
    // Distance to the near plane >= 0.
    bool TestPointNear(const zadVec3& p) const;
    // Bit k set unless the sphere lies wholly outside plane k (bits 6 and 7 are 0).
    uint32 SpherePlaneMask(const zadVec3& centre, float radius) const;
    // The box centre's distance to the near plane is greater than distance.
    bool TestBoxCentreNear(const zadBBox& box, float distance) const;
};

// The matrices of one view state.
struct zadViewMatrices {
    zadMatrix projection;
    zadMatrix view;     // world to camera (the model-view matrix of the shaders)
    zadMatrix rotation; // the view without its translation
    zadMatrix clip;     // view x projection
    zadMatrix yaw;      // the heading alone, as a turn about z
    zadMatrix eye;      // world directions into the eye frame of the box projection
};

// A view; the frustum is its first part, so the frustum tests take the view itself.
struct zadRenderView : public zadFrustum {
    // An identity view of the window's size: field of view 74, near 0.1, far 10000.
    zadRenderView();
    // Copies every field of other, both matrix blocks included.
    void Assign(const zadRenderView& other);

    // Field of view in degrees (vertical); the tangents follow. Callers set the aspect first.
    // A value that is not finite or not inside (0, 180) is refused with a warning.
    void SetFov(float degrees);
    // Viewport from the window, or from the sizes; aspect = width / height. Sizes below one
    // pixel count as one.
    void SetViewportToWindow();
    void SetViewport(int32 width, int32 height);

    void SetupProjection();
    void SetupViewMatrix();
    void SetupMatrices();
    void UpdateFrustum();

    // out = window x, window y (clamped to the viewport) and depth 0..1 of a world point.
    void ProjectPoint(float out[3], const zadVec3& p) const;
    // The near and far corners of the view volume along direction from origin, the half angle
    // widened by 0.1 rad; far <= 0 means 1e30.
    void ComputeFrustumPoints(const zadVec3& origin, const zadVec3& direction, float far);

    // Fills the whole "RenderView" block from this view (the corner rays are written into the
    // view on the way) and uploads it. Graphics-device thread; the block must exist.
    void UploadUniforms();

    zadVec3 m_frustumPoints[8];
    zadVec3 m_origin;
    float m_tanHalfFovX;
    float m_tanHalfFovY;
    zadViewMatrices m_matrices;
    zadViewMatrices m_previousMatrices;
    zadQuat m_rotation;
    float m_fov;
    float m_fovTangent;
    float m_zNear;
    float m_zFar;
    float m_viewportWidth;
    float m_viewportHeight;
    float m_aspect;
    zadVec4 m_cornerRays[4]; // top-left, top-right, bottom-left, bottom-right; w = 1
};

// The "RenderView" uniform block, byte for byte as the shaders of every back end read it.
struct cUniformBufferRenderView {
    zadMatrix uProjectionMatrix;
    zadMatrix uModelViewMatrix;
    zadMatrix uInverseProjectionMatrix;
    zadMatrix uPrevProjection;
    zadMatrix uInverseModelViewMatrix;
    zadMatrix uPrevModelView;
    zadMatrix uRotationMatrix;
    zadMatrix uInverseRotationMatrix;
    zadMatrix uTransposedRotationMatrix;
    zadMatrix uClipMatrix;
    zadMatrix uInverseClipMatrix;
    zadMatrix uPrevClipMatrix;
    zadMatrix uNormalMatrix;
    zadVec3 uViewOrigin;
    float uViewWidth;
    float uViewHeight;
    float uZNear;
    float uZFar;
    float padding0;
    float uInvFocalCoords[2];
    float padding1[2];
    zadVec4 uFrustumCorners[4];

    // Identity matrices, everything else 0.
    cUniformBufferRenderView();
    // The twenty member descriptions in block order.
    static void GetMembers(zadArray<zadRHIUniformMember>& members);
};

static_assert(sizeof(cUniformBufferRenderView) == 944, "the RenderView block is 944 bytes");
static_assert(offsetof(cUniformBufferRenderView, uViewOrigin) == 832, "uViewOrigin at 832");
static_assert(offsetof(cUniformBufferRenderView, uInvFocalCoords) == 864, "uInvFocalCoords at 864");
static_assert(offsetof(cUniformBufferRenderView, uFrustumCorners) == 880, "uFrustumCorners at 880");

// Adds the block's member descriptions (what the back ends emulate the block with).
void RenderView_DescribeMembers(zadArray<zadRHIUniformMember>& members);

// Byte offsets of the two matrices that 2-D drawing and the scoped matrices replace.
constexpr uint32 RENDERVIEW_PROJECTION_OFFSET = 0;
constexpr uint32 RENDERVIEW_MODELVIEW_OFFSET = 64;

// The "RenderView" resource; its RHI buffer exists between the renderer's start-up and shutdown
// (and is made again after a video restart).
zadUniformBuffer<cUniformBufferRenderView>& Render_GetRenderViewResource();
// The resource's RHI buffer, or null while none exists.
zadRHIUniformBuffer* Render_GetRenderViewBuffer();

// The title screen's view (owned and set up by the title screen).
zadRenderView& Render_GetTitleView();
// A window point (x, y, depth 0..1) of the title view turned back into a position relative to
// the view origin in world orientation.
void Render_UnprojectTitleView(zadVec3& out, const zadVec3& windowPoint);
