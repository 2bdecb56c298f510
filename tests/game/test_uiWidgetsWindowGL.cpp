// The menu widgets in a 640 x 480 window (see support/widgetGalleryGL.h): the gallery before and
// after its picture loads against the golden pictures, and the gallery and the confirm box in
// each language.
#include "support/widgetGalleryGL.h"

namespace {

using UIWidgetsWindowGL640 = UIWidgetsWindowGL<640, 480>;

TEST_F(UIWidgetsWindowGL640, GalleryBeforeAndAfterLoading)
{
    GalleryBeforeAndAfterLoading();
}
TEST_F(UIWidgetsWindowGL640, EveryLanguage)
{
    EveryLanguage();
}

} // namespace
