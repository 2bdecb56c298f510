/*
 * Builds, measures and draws a picture widget whose pixels come from a counted renderer texture or
 * from a bare device texture, the former winning when both are set. The constructor functions make
 * the widget detached, fill in scale, colour and texture, then attach it. The toolkit then calls
 * back through the class record for the size request, the size check and the draw. Drawing reads
 * the widget on the calling thread and passes copied values to UI_RenderSide, so a queued step
 * does not depend on the widget's later state.
 */
#include "ui/uiImage.h"

#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "ui/ui.h"
#include "ui/uiDriver.h"

#include <cstring>

namespace {

// The picture's size; made is false while a renderer texture has not been made yet (its sizes
// and pixels come with a render command). A texture's fields belong to the side that makes it:
// the widget reads what the texture published.
void ImagePictureSize(const ag_zad_image* image, int* tw, int* th, bool* made = nullptr)
{
    *tw = 0;
    *th = 0;
    // Starts true because a bare device texture has no published state to wait for; a widget with
    // no texture reports 0 x 0.
    bool ready = true;
    if (image->texture != nullptr) {
        int32 width = 0;
        int32 height = 0;
        image->texture->GetPublishedPicture(width, height, ready);
        *tw = width;
        *th = height;
    } else if (image->rhiTexture != nullptr && image->rhiTexture->Get2DTexture() != nullptr) {
        *tw = int(image->rhiTexture->Get2DTexture()->m_width);
        *th = int(image->rhiTexture->Get2DTexture()->m_height);
    }
    if (made != nullptr) {
        *made = ready;
    }
}

// Swaps the counted renderer texture; null just drops the old one. ImageInit must have nulled the
// field first, or a garbage pointer would be released here.
void ImageSetTexture(ag_zad_image* image, zadTextureRenderResource* texture)
{
    // The new reference is taken before the old one is dropped, so setting the texture already
    // held cannot free it in between.
    if (texture != nullptr) {
        texture->AddRef();
    }
    if (image->texture != nullptr) {
        image->texture->ReleaseRef();
    }
    image->texture = texture;
}

void ImageInit(void* p)
{
    ag_zad_image* image = static_cast<ag_zad_image*>(p);
    image->lPad = 4;
    image->rPad = 0;
    image->tPad = 4;
    image->bPad = 0;
    image->scale = 1.0f;
    image->colour[0] = image->colour[1] = image->colour[2] = image->colour[3] = 255;
    image->texture = nullptr;
    image->rhiTexture = nullptr;
}

// Gives back the counted reference; the device texture was never counted, so its pointer is simply
// cleared.
void ImageDestroy(void* p)
{
    ag_zad_image* image = static_cast<ag_zad_image*>(p);
    ImageSetTexture(image, nullptr);
    image->rhiTexture = nullptr;
}

void ImageSizeRequest(void* p, AG_SizeReq* r)
{
    ag_zad_image* image = static_cast<ag_zad_image*>(p);
    int tw = 0;
    int th = 0;
    ImagePictureSize(image, &tw, &th);
    // The scaled size is truncated before padding is added: a 256 x 128 texture at scale 1 in a
    // 1920 x 1080 window has factor 1.125 and requests 288 + 4 by 144 + 4.
    const float s = UI_ImageScaleFactor(zadPlatform::cApp->m_width, zadPlatform::cApp->m_height, image->scale);
    r->w = int(s * float(tw)) + image->lPad + image->rPad;
    r->h = int(s * float(th)) + image->tPad + image->bPad;
}

int ImageSizeAllocate(void*, const AG_SizeAlloc* a)
{
    return a->w >= 1 && a->h >= 1 ? 0 : -1;
}

void ImageDraw(void* p)
{
    ag_zad_image* image = static_cast<ag_zad_image*>(p);
    if (image->texture == nullptr && image->rhiTexture == nullptr) {
        return;
    }
    int tw = 0;
    int th = 0;
    bool made = false;
    ImagePictureSize(image, &tw, &th, &made);
    // A picture with a zero side has no aspect: nothing to draw.
    if (!made || tw <= 0 || th <= 0) {
        return;
    }
    const AG_Widget* w = AGWIDGET(image);
    const float aspect = float(tw) / float(th);
    const float width = float(w->rView.x2 - w->rView.x1);
    const float x = float(w->rView.x1 + image->lPad);
    const float y = float(w->rView.y1 + image->tPad);
    // The width loses both side pads, while the height derives from the full widget width. With
    // the default pads, a 100 wide widget and a 2:1 texture give a 96 x 50 quad, offset by 4 in
    // both directions.
    const float qw = width - float(image->lPad) - float(image->rPad);
    const float qh = width / aspect - float(image->bPad);
    uint8 colour[4];
    std::memcpy(colour, image->colour, 4);
    if (image->texture != nullptr) {
        // The captured zadTextureRef keeps the texture alive until a queued bind has run, even if
        // the widget switches texture or is destroyed first. The device texture in the other
        // branch is captured as a plain pointer, with no such hold.
        UI_RenderSide([ref = zadTextureRef(image->texture)] { ref->Bind(); });
    } else {
        UI_RenderSide([texture = image->rhiTexture] { zadRHI::cState->BindTexture(texture); });
    }
    // Must follow the bind, since this step draws with whatever texture is bound by then.
    UI_RenderSide([x, y, qw, qh, c0 = colour[0], c1 = colour[1], c2 = colour[2], c3 = colour[3]] {
        zadRHI::cShaders->BindDefaultShader();
        zadRHI::cState->EnableBlend(true);
        zadRHI::cState->SetBlendFunc(4, 5, 0, 0);
        const uint8 c[4] = {c0, c1, c2, c3};
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        batch.AddQuad(x, y, 0.0f, qw, qh, 0.0f, 0.0f, 1.0f, 1.0f, c);
        batch.DrawTriangles();
    });
}

ag_zad_image* ImageMake(float scale)
{
    ag_zad_image* image = static_cast<ag_zad_image*>(AG_ObjectNew(nullptr, "zadimage", AGCLASS(&agZadImageClass)));
    image->scale = scale;
    return image;
}

ag_zad_image* ImageAttach(void* parent, ag_zad_image* image)
{
    if (parent != nullptr) {
        AG_ObjectAttach(parent, image);
    }
    return image;
}

} // namespace

AG_WidgetClass agZadImageClass = {
    AG_ClassRecord("Agar(Widget:ZadImage)", sizeof(ag_zad_image), ImageInit, ImageDestroy), ImageDraw, ImageSizeRequest,
    ImageSizeAllocate};

float UI_ImageScaleFactor(int32 windowWidth, int32 windowHeight, float scale)
{
    // Compares width / height in 65536ths with 1.6, in 64 bits because the product passes 32 bits
    // at a width of 32768. Wider windows scale by height (1920 x 1080 gives 1.125), others by
    // width (1024 x 768 gives 0.8); at 4:3 both formulas agree. A zero height takes the width
    // formula and avoids the division.
    if (windowHeight > 0 && (int64(windowWidth) * 65536) / windowHeight >= 0x19999) {
        return float(windowHeight) * 0.25f * scale / 240.0f;
    }
    return float(windowWidth) * 0.25f * scale / 320.0f;
}

ag_zad_image* AG_ZadImageNew(void* parent, const char* textureName, float scale)
{
    ag_zad_image* image = ImageMake(scale);
    ImageSetTexture(image, zadRender::cTextureManager->LoadTexture(textureName, 1, 1));
    return ImageAttach(parent, image);
}

ag_zad_image* AG_ZadImageNewFromTexture(void* parent, zadTextureRenderResource* texture, float scale,
                                        const Uint8 colour[4])
{
    ag_zad_image* image = ImageMake(scale);
    if (colour != nullptr) {
        std::memcpy(image->colour, colour, 4);
    }
    ImageSetTexture(image, texture);
    return ImageAttach(parent, image);
}

ag_zad_image* AG_ZadImageNewFromRHITexture(void* parent, zadRHITexture* texture, float scale)
{
    ag_zad_image* image = ImageMake(scale);
    // Stored without a reference, so the caller keeps ownership and the texture must outlive its
    // use here.
    image->rhiTexture = texture;
    return ImageAttach(parent, image);
}

ag_zad_image* AG_ZadImageNewFromImage(void* parent, const zadImage& picture, const zadStr& name, float scale,
                                      const Uint8 colour[4])
{
    ag_zad_image* image = ImageMake(scale);
    if (colour != nullptr) {
        std::memcpy(image->colour, colour, 4);
    }
    ImageSetTexture(image, zadRender::cTextureManager->CreateTextureFromImage(picture, name, 1, 1));
    return ImageAttach(parent, image);
}

// Asks for no new layout: the widget keeps its allocated rectangle, and the next draw takes its
// height from the new texture's aspect.
void AG_ZadImageSetTexture(ag_zad_image* image, zadTextureRenderResource* texture)
{
    ImageSetTexture(image, texture);
}
