// Menu widgets showing a background-loaded picture (asyncImage.h):
// "Agar(Widget:ZadAsyncImage)" owns a file image, "Agar(Widget:ZadSocialProfileImage)" a social
// profile image. Their requested size follows the window height (a picture at its own size in a
// 1080-pixel-high window at scale 1); until the texture exists they use the default size given
// at construction, and they ask for a new layout once the real size is known. A texture of a
// zero side (an unreadable file) keeps the default size and draws nothing.
#pragma once

#include "framework/sharedPtr.h"
#include "game/menu/widgets/asyncImage.h"
#include "ui/toolkit/agGui.h"

struct ag_zad_asyncImage {
    AG_Widget _inherit;
    int defaultWidth, defaultHeight;
    int lPad, rPad, tPad, bPad;
    float scale;
    bool sizeKnown;
    Uint8 colour[4];
    zadSharedPtr<zadAsyncImage> image;
};

extern AG_WidgetClass agZadAsyncImageClass;
extern AG_WidgetClass agZadSocialProfileImageClass;

ag_zad_asyncImage* AG_ZadAsyncImageNew(void* parent, const char* file, int defaultWidth, int defaultHeight,
                                       float scale);
ag_zad_asyncImage* AG_ZadSocialProfileImageNew(void* parent, float scale);
