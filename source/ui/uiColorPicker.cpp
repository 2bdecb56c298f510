/*
 * Lets the user pick saturation and darkness from a field and turns them into an RGB colour. A
 * click only stores two fractions of the widget's size. The next draw copies them with the hue and
 * the rectangle into a functor for the render side, and afterwards converts them to `colour`, so
 * an owner sees the effect of a click only once the widget has been drawn. The functor takes over
 * viewport, scissor and projection, so the draw ends by asking the driver to begin rendering again
 * for the widgets that follow.
 */
#include "ui/uiColorPicker.h"

#include "geometry/color.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderResource.h"
#include "renderer/renderUtils.h"
#include "renderer/renderView.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "ui/ui.h"
#include "ui/uiDriver.h"

namespace {

// The RenderView block's viewport width and height.
constexpr uint32 kColorPickerViewWidthOffset = 844;
constexpr uint32 kColorPickerViewHeightOffset = 848;
constexpr float kColorPickerMarkerSide = 32.0f;

// The device buffer inside may not exist yet, so the draw checks it before each update.
zadUniformBuffer<cUniformBufferColorPickerParams> sColorPickerParams("ColorPickerParams");

void ColorPickerMouseDown(AG_Event* event)
{
    ag_zad_colorpicker* picker = static_cast<ag_zad_colorpicker*>(AG_SELF());
    AG_Widget* w = AGWIDGET(picker);
    if (!AG_WidgetIsFocused(w) || AG_WindowFindFocused() != w->window) {
        AG_WidgetFocus(w);
    }
    // Any button; widget-relative pixels. A widget without a size keeps its colour.
    if (w->w < 1 || w->h < 1) {
        return;
    }
    // Arguments 2 and 3 are the pointer's x and y. In a 200 x 100 widget a click at (50, 25) gives
    // saturation 0.25 and darkness 0.25; the casts keep the division from truncating to 0.
    picker->saturation = float(AG_INT(2)) / float(w->w);
    picker->darkness = float(AG_INT(3)) / float(w->h);
}

void ColorPickerInit(void* p)
{
    ag_zad_colorpicker* picker = static_cast<ag_zad_colorpicker*>(p);
    AGWIDGET(picker)->flags |= AG_WIDGET_FOCUSABLE;
    picker->reqWidth = picker->reqHeight = 100;
    picker->hue = 0.0f;
    picker->saturation = 0.0f;
    picker->darkness = 0.0f;
    for (Uint8& c : picker->colour) {
        c = 0;
    }
}

void ColorPickerSizeRequest(void* p, AG_SizeReq* r)
{
    const ag_zad_colorpicker* picker = static_cast<const ag_zad_colorpicker*>(p);
    r->w = picker->reqWidth;
    r->h = picker->reqHeight;
}

int ColorPickerSizeAllocate(void*, const AG_SizeAlloc* a)
{
    // Refuses an allocation without area.
    return a->w >= 1 && a->h >= 1 ? 0 : -1;
}

// A quad of the 2-D batch in the current projection, texture coordinates 0 at its top left.
void ColorPickerQuad(float x, float y, float w, float h, const uint8 colour[4])
{
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    // Indices count from the first pending vertex, so several quads can share one batch: the four
    // marker sides start at 0, 4, 8 and 12.
    const int32 base = batch.GetPendingVertexCount();
    batch.AddVertex(x, y, 0.0f, 0.0f, 0.0f, colour);
    batch.AddVertex(x + w, y, 0.0f, 1.0f, 0.0f, colour);
    batch.AddVertex(x, y + h, 0.0f, 0.0f, 1.0f, colour);
    batch.AddVertex(x + w, y + h, 0.0f, 1.0f, 1.0f, colour);
    batch.AddTriangle(base + 0, base + 2, base + 1);
    batch.AddTriangle(base + 1, base + 2, base + 3);
}

// The device side of a draw: every step keeps to the widget's rectangle (x, y bottom-up window
// pixels, width x height).
struct zadColorPickerDraw {
    // All values are copies, so the draw does not depend on the widget once the functor is made.
    float x, y, width, height, hue, saturation, darkness;

    void operator()() const
    {
        zadRHIState* state = zadRHI::cState;
        if (state == nullptr) {
            return;
        }
        // The driver's clip rectangle is switched off; from here the viewport, set to the widget's
        // rectangle, bounds the drawing.
        state->EnableScissorTest(false);
        state->SetViewport(int32(x), int32(y), int32(width), int32(height));
        // Only these two four-byte fields of the shared block are patched, so that they match the
        // narrowed viewport.
        if (zadRHIUniformBuffer* view = Render_GetRenderViewBuffer()) {
            view->Update(&width, kColorPickerViewWidthOffset, 4);
            view->Update(&height, kColorPickerViewHeightOffset, 4);
        }
        if (sColorPickerParams.m_pBuffer.IsValid()) {
            const cUniformBufferColorPickerParams params = {x, y, hue, 0.0f};
            sColorPickerParams.m_pBuffer->Update(&params, 0, 0);
        }
        state->EnableCull(false);
        state->EnableDepthTest(false);
        state->EnableBlend(false);
        // One unit is one pixel from the widget's own corner, so a quad of width x height fills
        // the viewport exactly.
        Render_SetOrtho(0.0f, 0.0f, width, height);
        static const uint8 kBlack[4] = {0, 0, 0, 255};
        static const uint8 kWhite[4] = {255, 255, 255, 255};
        if (zadTextureRenderResource* white = Render_GetWhiteTexture()) {
            white->Bind();
        }
        // The widget's backing, then the field over it.
        ColorPickerQuad(0.0f, 0.0f, width, height, kBlack);
        // The backing must be drawn before the program changes, or it would be drawn together with
        // the field by the field's program.
        Render_GetImmediateBatch().DrawTriangles();
        // If the program is not found, the black backing stays visible and the marker is still
        // drawn.
        zadRHIShader* shader = zadRHI::cShaders != nullptr ? zadRHI::cShaders->FindShader("progs/colorPicker") : nullptr;
        if (shader != nullptr) {
            shader->Bind();
            ColorPickerQuad(0.0f, 0.0f, width, height, kWhite);
            Render_GetImmediateBatch().DrawTriangles();
        }
        if (zadRHI::cShaders != nullptr) {
            zadRHI::cShaders->BindDefaultShader();
        }
        // The marker: a 32 x 32 outline, one pixel wide, centred on the chosen point.
        const float cx = width * saturation;
        // Darkness 0 is the top edge. At cx = 50 the outline runs from 34 to 66; near an edge the
        // viewport cuts off what lies outside the widget.
        const float cy = height * darkness;
        const float half = kColorPickerMarkerSide / 2.0f;
        ColorPickerQuad(cx - half, cy - half, kColorPickerMarkerSide, 1.0f, kWhite);
        ColorPickerQuad(cx - half, cy + half - 1.0f, kColorPickerMarkerSide, 1.0f, kWhite);
        ColorPickerQuad(cx - half, cy - half, 1.0f, kColorPickerMarkerSide, kWhite);
        ColorPickerQuad(cx + half - 1.0f, cy - half, 1.0f, kColorPickerMarkerSide, kWhite);
        Render_GetImmediateBatch().DrawTriangles();
        state->SetViewportToWindow();
    }
};

void ColorPickerDraw(void* p)
{
    ag_zad_colorpicker* picker = static_cast<ag_zad_colorpicker*>(p);
    AG_Widget* w = AGWIDGET(picker);
    // Converts the top-down lower edge to a bottom-up origin: on a display 600 high, y2 = 150
    // becomes y = 450.
    const int displayHeight = w->drv != nullptr ? int(AGDRIVER_SW(w->drv)->h) : w->h;
    UI_RenderSide(zadColorPickerDraw{float(w->rView.x1), float(displayHeight - w->rView.y2), float(w->w),
                                     float(w->h), picker->hue, picker->saturation, picker->darkness});
    Color_HSVToRGB(picker->colour, picker->hue, picker->saturation, 1.0f - picker->darkness);
    // Puts back the scissor test, default shader and window projection that the functor replaced.
    if (w->drv != nullptr && AGDRIVER_CLASS(w->drv)->beginRendering != nullptr) {
        AGDRIVER_CLASS(w->drv)->beginRendering(w->drv);
    }
}

} // namespace

// Describes the three floats the shader reads; the trailing `pad` only fills the block up to 16
// bytes and is not listed.
void cUniformBufferColorPickerParams::GetMembers(zadArray<zadRHIUniformMember>& members)
{
    members.Push(zadRHIUniformMember{"uScreenX", 3, 4, 1, 1, 1});
    members.Push(zadRHIUniformMember{"uScreenY", 3, 4, 1, 1, 1});
    members.Push(zadRHIUniformMember{"uHue", 3, 4, 1, 1, 1});
}

AG_WidgetClass agZadColorPickerClass = {
    AG_ClassRecord("Agar(Widget:ZadColorPicker)", sizeof(ag_zad_colorpicker), ColorPickerInit, nullptr),
    ColorPickerDraw, ColorPickerSizeRequest, ColorPickerSizeAllocate};

// `rgba` must point to four readable bytes. The colour is converted to HSV once here; afterwards
// the conversion runs the other way, from the stored fractions to `colour`.
ag_zad_colorpicker* AG_ZadColorPickerNew(void* parent, const Uint8* rgba)
{
    ag_zad_colorpicker* picker =
        static_cast<ag_zad_colorpicker*>(AG_ObjectNew(nullptr, "zadcolorpicker", AGCLASS(&agZadColorPickerClass)));
    AGWIDGET(picker)->flags |= AG_WIDGET_HFILL | AG_WIDGET_VFILL;
    // Handlers are set once the object exists (as the toolkit's own widgets do).
    AG_SetEvent(picker, "mouse-button-down", ColorPickerMouseDown, nullptr);
    for (int i = 0; i < 4; ++i) {
        picker->colour[i] = rgba[i];
    }
    float value = 0.0f;
    Color_RGBToHSV(picker->colour, &picker->hue, &picker->saturation, &value);
    // A value of 0.75 gives darkness 0.25, so the marker starts a quarter of the way down.
    picker->darkness = 1.0f - value;
    if (parent != nullptr) {
        AG_ObjectAttach(parent, picker);
    }
    return picker;
}

zadRHIUniformBuffer* UI_GetColorPickerParamsBuffer()
{
    return sColorPickerParams.m_pBuffer.Get();
}
