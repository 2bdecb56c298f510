/*
 * Shows a picture that loads in the background inside a menu, through two widget classes that
 * share one struct and the same init, destroy and size callbacks but have different draw
 * callbacks. A constructor makes the widget with its default size, stores the image and attaches
 * the widget last; from then on the toolkit drives it through the class tables. The size request
 * uses the texture's size once that is published and the default until then, and the file image's
 * draw callback asks for one new layout when the texture has been made.
 */
#include "game/menu/widgets/asyncImageWidget.h"

#include "platform/platformApp.h"
#include "renderer/texture.h"
#include "ui/ui.h"

#include <new>

namespace {

// The picture's size: the texture's once it has one of no zero side, else the default; true once
// the texture has been made. A texture's fields belong to the side that makes it (often a render
// command on the main thread): the widget reads what the texture published.
bool AsyncImageWidgetSize(const ag_zad_asyncImage* widget, int* w, int* h)
{
    *w = widget->defaultWidth;
    *h = widget->defaultHeight;
    // The pointer is empty from the init callback until a constructor has stored an image; the
    // default size answers for that time too.
    const zadTextureRenderResource* texture = widget->image.IsValid() ? widget->image->GetTexture() : nullptr;
    if (texture == nullptr) {
        return false;
    }
    int32 width = 0;
    int32 height = 0;
    bool made = false;
    texture->GetPublishedPicture(width, height, made);
    if (made && width > 0 && height > 0) {
        *w = width;
        *h = height;
    }
    return made;
}

void AsyncImageWidgetInit(void* p)
{
    ag_zad_asyncImage* widget = static_cast<ag_zad_asyncImage*>(p);
    // The toolkit allocates the widget as plain bytes of the size in its class record, so the
    // shared pointer is constructed in place here and destroyed by hand in
    // AsyncImageWidgetDestroy.
    new (&widget->image) zadSharedPtr<zadAsyncImage>();
    widget->defaultWidth = widget->defaultHeight = 0;
    widget->lPad = 4;
    widget->rPad = 0;
    widget->tPad = 4;
    widget->bPad = 0;
    widget->scale = 1.0f;
    widget->sizeKnown = false;
    widget->colour[0] = widget->colour[1] = widget->colour[2] = widget->colour[3] = 255;
}

void AsyncImageWidgetDestroy(void* p)
{
    // The last reference destroys the image (a running load is waited for).
    static_cast<ag_zad_asyncImage*>(p)->image.~zadSharedPtr<zadAsyncImage>();
}

void AsyncImageWidgetSizeRequest(void* p, AG_SizeReq* r)
{
    ag_zad_asyncImage* widget = static_cast<ag_zad_asyncImage*>(p);
    // In a 720-pixel-high window at scale 1, s is 0.667, so a picture 64 wide asks for int(42.67)
    // + 4 + 0 = 46 pixels. The padding is added after scaling and keeps its pixel size.
    const float s = float(zadPlatform::cApp->m_height) / 1080.0f * widget->scale;
    int w = 0;
    int h = 0;
    AsyncImageWidgetSize(widget, &w, &h);
    r->w = int(float(w) * s) + widget->lPad + widget->rPad;
    r->h = int(float(h) * s) + widget->tPad + widget->bPad;
}

int AsyncImageWidgetSizeAllocate(void*, const AG_SizeAlloc* a)
{
    return a->w >= 1 && a->h >= 1 ? 0 : -1;
}

void AsyncImageWidgetDrawWith(ag_zad_asyncImage* widget, int a, int b)
{
    const AG_Widget* w = AGWIDGET(widget);
    const float width = float(w->rView.x2 - w->rView.x1);
    if (a <= 0 || b <= 0) {
        return;
    }
    // The height follows from the allotted width and the ratio of b to a, not from the allotted
    // height: a view 104 wide with a 200 x 100 picture draws 100 wide and 104 * 100 / 200 = 52
    // high.
    widget->image->Draw(float(w->rView.x1 + widget->lPad), float(w->rView.y1 + widget->tPad),
                        width - float(widget->lPad) - float(widget->rPad),
                        width * float(b) / float(a) - float(widget->bPad), widget->colour);
}

void AsyncImageWidgetDraw(void* p)
{
    ag_zad_asyncImage* widget = static_cast<ag_zad_asyncImage*>(p);
    int a = widget->defaultWidth;
    int b = widget->defaultHeight;
    // The layout is asked for again once the texture has been made (its command may run a frame
    // after the load's completion).
    if (widget->image->IsLoaded() && widget->image->GetTexture() != nullptr && AsyncImageWidgetSize(widget, &a, &b)) {
        // The flag limits this to one layout request per widget; without it every drawn frame
        // would ask again.
        if (!widget->sizeKnown) {
            widget->sizeKnown = true;
            if (AGWIDGET(widget)->window != nullptr) {
                AG_WindowUpdate(AGWIDGET(widget)->window);
            }
        }
    }
    AsyncImageWidgetDrawWith(widget, a, b);
}

void SocialProfileImageDraw(void* p)
{
    ag_zad_asyncImage* widget = static_cast<ag_zad_asyncImage*>(p);
    if (widget->image->IsDrawable()) {
        // The ratio comes from the default size even when the texture has another one, and this
        // class does not ask for a new layout.
        AsyncImageWidgetDrawWith(widget, widget->defaultWidth, widget->defaultHeight);
    }
}

ag_zad_asyncImage* AsyncImageWidgetMake(AG_WidgetClass* cls, int defaultWidth, int defaultHeight, float scale)
{
    ag_zad_asyncImage* widget = static_cast<ag_zad_asyncImage*>(AG_ObjectNew(nullptr, "zadasyncimage", AGCLASS(cls)));
    widget->scale = scale;
    widget->defaultWidth = defaultWidth;
    widget->defaultHeight = defaultHeight;
    return widget;
}

} // namespace

AG_WidgetClass agZadAsyncImageClass = {AG_ClassRecord("Agar(Widget:ZadAsyncImage)", sizeof(ag_zad_asyncImage),
                                                      AsyncImageWidgetInit, AsyncImageWidgetDestroy),
                                       AsyncImageWidgetDraw, AsyncImageWidgetSizeRequest, AsyncImageWidgetSizeAllocate};
AG_WidgetClass agZadSocialProfileImageClass = {
    AG_ClassRecord("Agar(Widget:ZadSocialProfileImage)", sizeof(ag_zad_asyncImage), AsyncImageWidgetInit,
                   AsyncImageWidgetDestroy),
    SocialProfileImageDraw, AsyncImageWidgetSizeRequest, AsyncImageWidgetSizeAllocate};

ag_zad_asyncImage* AG_ZadAsyncImageNew(void* parent, const char* file, int defaultWidth, int defaultHeight,
                                       float scale)
{
    ag_zad_asyncImage* widget = AsyncImageWidgetMake(&agZadAsyncImageClass, defaultWidth, defaultHeight, scale);
    zadSharedPtr<zadAsyncFileImage> image;
    zadAsyncFileImage::Create(file, image);
    // The draw callbacks use the image without testing the pointer, so it has to be in place
    // before the widget is attached and can be drawn.
    widget->image = image;
    if (parent != nullptr) {
        AG_ObjectAttach(parent, widget);
    }
    return widget;
}

ag_zad_asyncImage* AG_ZadSocialProfileImageNew(void* parent, float scale)
{
    ag_zad_asyncImage* widget = AsyncImageWidgetMake(&agZadSocialProfileImageClass, 64, 64, scale);
    zadSharedPtr<zadAsyncSocialProfileImage> image;
    zadAsyncSocialProfileImage::Create(image);
    widget->image = image;
    if (parent != nullptr) {
        AG_ObjectAttach(parent, widget);
    }
    return widget;
}
