// Screen rectangles of boxes: the window rectangle that an axis-aligned box (or a box given by
// eight corners) can cover in a view, for scissoring or skipping work outside it. Faces wholly
// outside the frustum are dropped, the rest are projected with zadRenderView::ProjectPoint; a face
// that reaches outside the frustum or behind the near plane is first cut by frustum planes. The
// result is conservative (never smaller than the box's outline inside the view) and lies within
// the view's viewport, 0..m_viewportWidth x 0..m_viewportHeight, whatever the window's size (a
// mirror or an inset is smaller than the window).
//
// The view must be set up (SetupProjection, SetupViewMatrix, UpdateFrustum). The face records are
// one shared table: calls must not overlap (the world renderer calls from one thread).
#pragma once

#include "geometry/boundingBox.h"
#include "math/vector.h"

struct zadRenderView;

// Viewport pixels, origin top left, y down. Empty: (1e30, 1e30, -1e30, -1e30); callers test
// max < min themselves.
struct zadScreenRect {
    float minX = 1e30f;
    float minY = 1e30f;
    float maxX = -1e30f;
    float maxY = -1e30f;
    float widthLimit = 0.0f;
    float heightLimit = 0.0f;

    // Larger minimums, smaller maximums.
    void Intersect(const zadScreenRect& other);
    // Minimums raised to 0, maximums lowered to the limits.
    void ClampToLimits();
    bool IsEmpty() const { return maxX < minX || maxY < minY; }
};

// Writes min and max of out (the limits are not used).
void Render_ProjectBoxToScreenRect(zadScreenRect& out, const zadRenderView& view, const zadBBox& box);
// The box through the corners' axis-aligned bounds, then as above.
void Render_ProjectCornersToScreenRect(zadScreenRect& out, const zadRenderView& view, const zadVec3 corners[8]);
