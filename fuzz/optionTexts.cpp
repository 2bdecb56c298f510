// The option screens' two readers of files: the change-log splitter and the check that a
// defaults file binds the menu keys. Any bytes: the splitter gives one line per line feed plus
// one, keeps every other byte but carriage returns (blanked), and the check only answers.

#include "game/menu/uiMenuOptionScreens.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) {
        return 0;
    }
    const char* text = reinterpret_cast<const char*>(data);
    zadArray<zadStr> lines(16);
    ChangeLog_SplitLines(text, size, lines);
    size_t feeds = 0;
    for (size_t i = 0; i < size; ++i) {
        feeds += data[i] == '\n' ? 1 : 0;
    }
    if (lines.Length() != feeds + 1) {
        __builtin_trap();
    }
    size_t kept = 0;
    for (uint32 i = 0; i < lines.Length(); ++i) {
        kept += size_t(lines[i].Length());
        if (std::memchr(lines[i].c_str(), '\r', size_t(lines[i].Length())) != nullptr) {
            __builtin_trap();
        }
    }
    // A NUL inside a line ends the stored text early; without one every byte but the feeds stays.
    if (std::memchr(data, 0, size) == nullptr && kept != size - feeds) {
        __builtin_trap();
    }
    const std::string terminated(text, size);
    (void)OptionBindings_DefaultsKeepMenuKeys(terminated.c_str());
    return 0;
}
