/*
 * Draws a 3-D view as a toolkit widget. The class record hands the toolkit the init, destroy,
 * sizing and draw callbacks, and the camera embedded in the widget is constructed and destroyed by
 * hand inside them. Each draw rebuilds that camera from the widget's field of view and angles,
 * then passes device work to UI_RenderSide in lambdas that capture plain values or a copy of the
 * camera, not the widget. The owner's draw event falls between the step that sets scissor and
 * uniforms and the step that undoes them.
 */
#include "ui/uiViewport.h"

#include "renderer/renderUtils.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "ui/ui.h"
#include "ui/uiDriver.h"

#include <cmath>
#include <new>

namespace {

constexpr float kViewportPi = 3.14159265358979323846f;

// Takes off or adds one full turn at most, so the result lies within -pi to pi only for inputs
// within three pi of zero.
float ViewportWrap(float a)
{
    if (a > kViewportPi) {
        a -= 2.0f * kViewportPi;
    } else if (a < -kViewportPi) {
        a += 2.0f * kViewportPi;
    }
    return a;
}

void ViewportInit(void* p)
{
    ag_zad_viewport* viewport = static_cast<ag_zad_viewport*>(p);
    // The toolkit allocates the widget as raw memory by the size in the class record, so the
    // camera's constructor has to be run in place before its members are set.
    new (&viewport->view) zadRenderView();
    viewport->view.m_origin = zadVec3(0.0f, 0.0f, 12.5f);
    viewport->view.m_zFar = 20000.0f;
    viewport->reqWidth = viewport->reqHeight = 100;
    AGWIDGET(viewport)->w = AGWIDGET(viewport)->h = 100;
    viewport->mode = 0;
    // The field of view is in degrees, while the three angles below are in radians.
    viewport->fov = 90.0f;
    viewport->pitch = viewport->yaw = viewport->roll = 0.0f;
    viewport->background[0] = viewport->background[1] = viewport->background[2] = 0;
    viewport->background[3] = 255;
    AGWIDGET(viewport)->flags |= AG_WIDGET_FOCUSABLE;
}

void ViewportDestroy(void* p)
{
    // Only the destructor runs here, since the memory belongs to the toolkit's object.
    static_cast<ag_zad_viewport*>(p)->view.~zadRenderView();
}

void ViewportSizeRequest(void* p, AG_SizeReq* r)
{
    const ag_zad_viewport* viewport = static_cast<const ag_zad_viewport*>(p);
    r->w = viewport->reqWidth;
    r->h = viewport->reqHeight;
}

int ViewportSizeAllocate(void*, const AG_SizeAlloc* a)
{
    return a->w >= 1 && a->h >= 1 ? 0 : -1;
}

void ViewportDraw(void* p)
{
    ag_zad_viewport* viewport = static_cast<ag_zad_viewport*>(p);
    AG_Widget* w = AGWIDGET(viewport);
    const int left = w->rView.x1;
    const int top = w->rView.y1;
    const int bottom = w->rView.y2;
    const int width = w->w;
    const int height = w->h;
    // The device counts rows from the bottom and the widget from the top: with a display 480 high
    // and a lower edge at 300, the viewport starts at row 180.
    const int displayHeight = w->drv != nullptr ? int(AGDRIVER_SW(w->drv)->h) : height;
    UI_RenderSide([left, bottom, width, height, displayHeight] {
        zadRHI::cState->SetViewport(left, displayHeight - bottom, width, height);
    });
    AG_ZadViewportSetupCamera(viewport, width, height);
    if (viewport->background[3] != 0) {
        AG_PushBlendingMode(viewport, AG_ALPHA_SRC, AG_ALPHA_ONE_MINUS_SRC);
        const uint8 r = viewport->background[0];
        const uint8 g = viewport->background[1];
        const uint8 b = viewport->background[2];
        const uint8 a = viewport->background[3];
        UI_RenderSide([left, top, width, height, r, g, b, a] {
            Render_GetWhiteTexture()->Bind();
            const uint8 colour[4] = {r, g, b, a};
            Render_DrawScreenQuad(float(left), float(top), float(width), float(height), colour);
        });
        AG_PopBlendingMode(viewport);
    }
    const int windowHeight = displayHeight;
    // The lambda owns its own copy of the camera, so later changes to the widget do not reach it.
    UI_RenderSide([view = zadSharedPtr<zadRenderView>(new zadRenderView(viewport->view)), left, bottom, width, height,
                   windowHeight] {
        view->UploadUniforms();
        zadRHI::cState->EnableScissorTest(true);
        zadRHI::cState->SetScissorRect(left, windowHeight - bottom, width, height);
    });
    AG_PostEvent(nullptr, viewport, "zad-viewport-draw", nullptr);
    UI_RenderSide([] {
        zadRHI::cState->EnableScissorTest(false);
        zadRHI::cState->SetViewportToWindow();
    });
    // The driver's optional start hook runs again in mid-frame to bring back its 2-D state, which
    // the camera uniforms and the owner's drawing have replaced.
    if (w->drv != nullptr && AGDRIVER_CLASS(w->drv)->beginRendering != nullptr) {
        AGDRIVER_CLASS(w->drv)->beginRendering(w->drv);
    }
}

} // namespace

AG_WidgetClass agZadViewportClass = {
    AG_ClassRecord("Agar(Widget:ZadViewport)", sizeof(ag_zad_viewport), ViewportInit, ViewportDestroy), ViewportDraw,
    ViewportSizeRequest, ViewportSizeAllocate};

ag_zad_viewport* AG_ZadViewportNew(void* parent)
{
    ag_zad_viewport* viewport =
        static_cast<ag_zad_viewport*>(AG_ObjectNew(nullptr, "zadviewport", AGCLASS(&agZadViewportClass)));
    AGWIDGET(viewport)->flags |= AG_WIDGET_HFILL | AG_WIDGET_VFILL;
    viewport->mode = 0;
    if (parent != nullptr) {
        AG_ObjectAttach(parent, viewport);
    }
    return viewport;
}

void AG_ZadViewportSetupCamera(ag_zad_viewport* viewport, int width, int height)
{
    zadRenderView& view = viewport->view;
    view.m_matrices.projection.SetIdentity();
    view.m_matrices.view.SetIdentity();
    view.SetViewport(width, height);
    view.m_fov = viewport->fov;
    // The angle is the vertical one: 90 degrees gives a tangent of 1, and an aspect of 4:3 then
    // gives 1.333 across. SetViewport comes first so that the aspect fits this size.
    const float tangent = std::tan(viewport->fov * kViewportPi / 180.0f / 2.0f);
    view.m_tanHalfFovX = tangent * view.m_aspect;
    view.m_tanHalfFovY = tangent;
    const float a = ViewportWrap(-viewport->pitch) / 2.0f;
    const float b = viewport->yaw / 2.0f;
    // Roll is offset by half a turn, so with all angles zero the quaternion is about (0, 0, 1, 0),
    // a half turn about z, and not the identity.
    const float c = ViewportWrap(viewport->roll + kViewportPi) / 2.0f;
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    const float sc = std::sin(c), cc = std::cos(c);
    zadQuat q;
    q.x = cb * sa * cc - sb * ca * sc;
    q.y = sb * ca * cc - cb * sa * sc;
    q.z = cb * ca * sc - sb * sa * cc;
    q.w = sb * sa * sc + cb * ca * cc;
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length != 0.0f) {
        q.x /= length;
        q.y /= length;
        q.z /= length;
        q.w /= length;
    }
    view.m_rotation = q;
    view.SetupProjection();
    view.SetupViewMatrix();
    view.UpdateFrustum();
}
