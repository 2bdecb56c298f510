// The render view: one camera's matrices, frustum and viewport. The constructor makes an identity
// view of the window's size (74-degree field of view, near 0.1, far 10000); Assign copies a
// whole view, both matrix blocks included.
#pragma once

#include "geometry/plane.h"
#include "math/matrix.h"
#include "math/quaternion.h"
#include "math/vector.h"

// The matrices of a view: projection, model-view, their product, the inverses and the view
// rotation, all identities at construction.
struct zadViewMatrices {
    zadMatrix projection;
    zadMatrix modelView;
    zadMatrix modelViewProjection;
    zadMatrix inverseProjection;
    zadMatrix inverseModelView;
    zadMatrix rotation;
};

class zadRenderView {
public:
    zadRenderView();
    // Copies every field of other.
    void Assign(const zadRenderView& other);

    zadPlane m_frustumPlanes[6];
    zadVec3 m_frustumPoints[8];
    zadVec3 m_origin;
    zadViewMatrices m_matrices;
    zadViewMatrices m_previousMatrices;
    zadQuat m_rotation;
    float m_fov;
    float m_tanHalfFovY;
    float m_tanHalfFovX;
    float m_zNear;
    float m_zFar;
    float m_viewportWidth;
    float m_viewportHeight;
    float m_aspect;
    zadVec3 m_cornerRays[4];
};
