/*
 * Extends the toolkit's check box with a textured check mark and with toggling through the
 * "*menu_select" key binding. Caption, state, measuring and basic drawing stay with the toolkit's
 * class, to which the draw and size functions forward. Each box holds one reference to the mark's
 * texture, taken in AG_ZadCheckboxNewS and given back in ZadCheckboxDestroy.
 */
#include "ui/uiCheckbox.h"

#include "core/actions.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "ui/ui.h"
#include "ui/uiDriver.h"

#include <cstdarg>
#include <cstdio>

namespace {

void ZadCheckboxKeyDown(AG_Event* event)
{
    AG_Checkbox* cb = static_cast<AG_Checkbox*>(AG_SELF());
    if (!AG_WidgetEnabled(cb)) {
        return;
    }
    if (Key_IsBoundTo(UI_AgarKeyToEngineKey(AG_INT(1)), "*menu_select")) {
        AG_CheckboxToggle(cb);
    }
}

void ZadCheckboxMouseDown(AG_Event* event)
{
    AG_Checkbox* cb = static_cast<AG_Checkbox*>(AG_SELF());
    if (AG_INT(1) == 1 && AG_WidgetEnabled(cb)) {
        AG_CheckboxToggle(cb);
    }
}

// Clears the texture first, so drawing and destruction can cope with a box that never received
// one.
void ZadCheckboxInit(void* p)
{
    ag_zad_checkbox* box = static_cast<ag_zad_checkbox*>(p);
    box->checkTexture = nullptr;
    AG_SetEvent(box, "key-down", ZadCheckboxKeyDown, nullptr);
}

void ZadCheckboxDestroy(void* p)
{
    ag_zad_checkbox* box = static_cast<ag_zad_checkbox*>(p);
    if (box->checkTexture != nullptr) {
        box->checkTexture->ReleaseRef();
        box->checkTexture = nullptr;
    }
}

void ZadCheckboxDraw(void* p)
{
    ag_zad_checkbox* box = static_cast<ag_zad_checkbox*>(p);
    // The toolkit's box goes first so that the mark lies on top of it.
    agCheckboxClass.draw(p);
    if (box->_inherit.state == 0 || box->checkTexture == nullptr) {
        return;
    }
    const AG_Widget* w = AGWIDGET(box);
    const AG_Font* font = AG_WidgetFont(box);
    const float x = float(w->rView.x1 + 2);
    const float y = float(w->rView.y1 + 2);
    const float width = float(w->w - 4);
    const float height = float((font != nullptr ? font->lineskip : w->h) - 4);
    // The lambda captures copied coordinates and a zadTextureRef, never the widget, so it does not
    // read the box when it runs.
    UI_RenderSide([ref = zadTextureRef(box->checkTexture), x, y, width, height] {
        ref->Bind();
        zadRHI::cShaders->BindDefaultShader();
        static const uint8 kWhite[4] = {255, 255, 255, 255};
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        batch.AddQuad(x, y, 0.0f, width, height, 0.0f, 0.0f, 1.0f, 1.0f, kWhite);
        batch.DrawTriangles();
    });
}

void ZadCheckboxSizeRequest(void* p, AG_SizeReq* r)
{
    agCheckboxClass.size_request(p, r);
}

// The toolkit's class may have no allocate function; 0 then reports success.
int ZadCheckboxSizeAllocate(void* p, const AG_SizeAlloc* a)
{
    return agCheckboxClass.size_allocate != nullptr ? agCheckboxClass.size_allocate(p, a) : 0;
}

} // namespace

AG_WidgetClass agZadCheckboxClass = {AG_ClassRecord("Agar(Widget:Checkbox:ZadCheckbox)", sizeof(ag_zad_checkbox),
                                                    ZadCheckboxInit, ZadCheckboxDestroy),
                                     ZadCheckboxDraw, ZadCheckboxSizeRequest, ZadCheckboxSizeAllocate};

ag_zad_checkbox* AG_ZadCheckboxNewS(void* parent, Uint flags, const char* label)
{
    ag_zad_checkbox* box =
        static_cast<ag_zad_checkbox*>(AG_ObjectNew(nullptr, "zadcheckbox", AGCLASS(&agZadCheckboxClass)));
    box->_inherit.flags |= flags;
    AG_SetEvent(box, "mouse-button-down", ZadCheckboxMouseDown, nullptr);
    if (label != nullptr && label[0] != '\0') {
        // The caption is the check box's own text (drawn and measured by the toolkit's check box).
        box->_inherit.label = AG_Strdup(label);
    }
    if ((flags & AG_CHECKBOX_SET) != 0) {
        // Set directly rather than toggled; AG_ZadCheckboxNewFn installs its handler only after
        // this.
        box->_inherit.state = 1;
    }
    box->checkTexture = zadRender::cTextureManager->LoadTexture("gfx/check.png", 1, 1);
    // A failed load is tolerated: the box still works but draws no textured mark.
    if (box->checkTexture != nullptr) {
        box->checkTexture->AddRef();
    }
    if (parent != nullptr) {
        AG_ObjectAttach(parent, box);
    }
    return box;
}

// Captions are cut to 1023 characters plus the terminator; an empty one leaves the box without a
// caption.
ag_zad_checkbox* AG_ZadCheckboxNew(void* parent, Uint flags, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return AG_ZadCheckboxNewS(parent, flags, text);
}

ag_zad_checkbox* AG_ZadCheckboxNewFn(void* parent, Uint flags, const char* label, AG_EventFn handler,
                                     const char* argFormat, ...)
{
    ag_zad_checkbox* box = AG_ZadCheckboxNewS(parent, flags, label);
    AG_Event* event = AG_SetEvent(box, "checkbox-changed", handler, nullptr);
    if (argFormat != nullptr) {
        va_list args;
        va_start(args, argFormat);
        AG_EventPushArgs(event, argFormat, args);
        va_end(args);
    }
    return box;
}

// Unlike the key and mouse handlers, this does not check whether the box is enabled.
void AG_ZadCheckboxToggle(ag_zad_checkbox* box)
{
    AG_CheckboxToggle(&box->_inherit);
}
