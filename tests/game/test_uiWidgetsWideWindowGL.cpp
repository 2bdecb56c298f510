// The menu widgets in a 1280 x 720 window (a wide mode) (see support/widgetGalleryGL.h): the gallery before and
// after its picture loads against the golden pictures, and the gallery and the confirm box in
// each language.
#include "support/widgetGalleryGL.h"

namespace {

using UIWidgetsWindowGLWide = UIWidgetsWindowGL<1280, 720>;

TEST_F(UIWidgetsWindowGLWide, GalleryBeforeAndAfterLoading)
{
    GalleryBeforeAndAfterLoading();
}
TEST_F(UIWidgetsWindowGLWide, EveryLanguage)
{
    EveryLanguage();
}

} // namespace
