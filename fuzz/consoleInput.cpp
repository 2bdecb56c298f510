// Fuzz target: the console's line editor driven by arbitrary input events, as a player's typing,
// key repeat, history recall, scrolling and Tab completion reach it. Every event is offered to
// the console; Enter is replaced by another key so that no command runs (commands such as quit or
// exec act outside the console). The caret must stay inside the line, the line inside its 511
// characters, and no read or write may leave the console's buffers.
#include "core/console.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"

#include <cstdlib>
#include <cstring>

namespace {

class QuietApp : public zadPlatformApp {
public:
    void LogOutput(const char* text) override {}
};

QuietApp sQuiet;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zadPlatform::cApp = &sQuiet;
    if (size > 64 * 1024) {
        return 0;
    }
    zadConsole* console = new zadConsole();
    // Three bytes an event: type, key or character, and a tick flag.
    for (size_t i = 0; i + 3 <= size; i += 3) {
        zadInputEvent event;
        std::memset(&event, 0, sizeof(event));
        event.type = data[i] % 9;
        int32 key = data[i + 1] | ((data[i + 2] & 0x01) << 8);
        if (key == 13) {
            key = 8;
        }
        event.data1 = event.type == IE_CHAR ? int32(int8(data[i + 1])) : key;
        event.data5 = -1;
        console->ProcessInput(event);
        if (data[i + 2] & 0x02) {
            console->Tick();
        }
        if (data[i + 2] & 0x04) {
            console->Print(zadPlatformApp::kColorWhite, reinterpret_cast<const char*>(console->m_inputLine.c_str()));
        }
        if (console->m_cursorPos < 0 || console->m_cursorPos > console->m_inputLine.Length() ||
            console->m_inputLine.Length() > zadConsole::kMaxLineChars ||
            console->m_scrollOffset > console->m_numLines) {
            std::abort();
        }
    }
    delete console;
    return 0;
}
