// A picture in a menu ("Agar(Widget:ZadImage)"): a renderer texture (one counted reference) or a
// bare device texture, requesting a size that follows the window (so pictures keep their share
// of the screen) and drawn as one alpha-blended quad across the widget's width in the texture's
// aspect. A picture with a zero side draws nothing.
#pragma once

#include "framework/kstring.h"
#include "ui/toolkit/agGui.h"

class zadTextureRenderResource;
class zadRHITexture;
class zadImage;

struct ag_zad_image {
    AG_Widget _inherit;
    int lPad, rPad, tPad, bPad;
    float scale;
    Uint8 colour[4];
    zadTextureRenderResource* texture;
    zadRHITexture* rhiTexture;
};

extern AG_WidgetClass agZadImageClass;

ag_zad_image* AG_ZadImageNew(void* parent, const char* textureName, float scale);
ag_zad_image* AG_ZadImageNewFromTexture(void* parent, zadTextureRenderResource* texture, float scale,
                                        const Uint8 colour[4]);
ag_zad_image* AG_ZadImageNewFromRHITexture(void* parent, zadRHITexture* texture, float scale);
ag_zad_image* AG_ZadImageNewFromImage(void* parent, const zadImage& image, const zadStr& name, float scale,
                                      const Uint8 colour[4]);
// Shows another renderer texture (one counted reference taken, the old one's dropped); null
// shows nothing.
void AG_ZadImageSetTexture(ag_zad_image* image, zadTextureRenderResource* texture);
// The size factor of pictures for a window of w x h pixels.
float UI_ImageScaleFactor(int32 windowWidth, int32 windowHeight, float scale);
