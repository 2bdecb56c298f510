// The UI toolkit's stylesheet parser over arbitrary text: parsed or refused with an error, and a
// refused text leaves the sheet's previous entries in place.
#include "ui/toolkit/agGui.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AG_StyleSheet css;
    AG_InitStyleSheet(&css);
    const char* known = "AG_Label { color: #ffffff; }";
    if (AG_ParseStyleSheet(&css, known, std::strlen(known)) != 0) {
        std::abort();
    }
    if (AG_ParseStyleSheet(&css, reinterpret_cast<const char*>(data), size) != 0) {
        const char* value = AG_LookupStyleSheet(&css, "AG_Label", "color");
        if (value == nullptr || std::strcmp(value, "#ffffff") != 0) {
            std::abort(); // a refused text changed the sheet
        }
    } else {
        for (uint32 i = 0; i < css.pEntries->Length(); ++i) {
            AG_Color c;
            AG_ParseColor((*css.pEntries)[i].value, &c);
        }
    }
    AG_DestroyStyleSheet(&css);
    return 0;
}
