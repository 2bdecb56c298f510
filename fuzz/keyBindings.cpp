// Key bindings over arbitrary input. The input is cut at 0xFF bytes into pieces; each piece's
// first byte picks what happens with the rest: a "bind" command line through the executor, a
// text bound directly to a key (as the menus do), an unbind, or a key event. Then the bindings
// are written as configuration lines, every binding is removed, the lines are executed and
// written again: the second writing must equal the first, and executing the lines must not run
// any command but "bind".

#include "hermeticCommands.h"

#include "core/actions.h"
#include "core/cmd.h"
#include "framework/kstring.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"

#include <cstring>
#include <string>

namespace {

class QuietApp : public zadPlatformApp {
public:
    void OutputDebugText(const char*) override {}
    void LogOutput(const char*) override {}
};
QuietApp sQuietApp;

int gMarkerRuns = 0;
bool gReplaying = false;

void Marker()
{
    if (gReplaying) {
        ++gMarkerRuns;
    }
}

ZAD_CMD_DEFINE(cmdFuzzMarker, "fz", Marker);

void Setup()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    zadPlatform::cApp = &sQuietApp;
    // A bound key's text runs through the executor; only the commands under test may act.
    Fuzz_KeepOnlyCommands({"fz", "bind", "unbind"});
    const char* const actions[] = {"fireprimary", "forward", "+jump", "fz2"};
    for (int i = 0; i < 4; ++i) {
        Action_Register(uint8(i), actions[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup();
    Key_UnbindAll();
    Action_ClearStates();

    size_t pos = 0;
    while (pos < size) {
        size_t end = pos;
        while (end < size && data[end] != 0xFF) {
            ++end;
        }
        if (end > pos) {
            const uint8_t op = data[pos];
            const std::string rest(reinterpret_cast<const char*>(data + pos + 1), end - pos - 1);
            const int code = int(op) * 3 % K_NUM_KEYS;
            switch (op % 4) {
            case 0:
                Cmd_Execute(("bind " + rest).c_str());
                break;
            case 1:
                // Like the "bind" command, callers do not bind a text the key already has.
                if (!Key_IsBoundTo(code, rest.c_str())) {
                    Key_Bind(code, rest.c_str());
                }
                break;
            case 2:
                Cmd_Execute(("unbind " + rest).c_str());
                break;
            default:
                Key_HandleEvent(int(int8_t(op)) * 5, (op & 8) != 0, (op >> 4) % 9, (op >> 2) % MAX_SETS);
                for (int id = 0; id < 4; ++id) {
                    Action_GetState(id, (op >> 2) % MAX_SETS);
                }
                break;
            }
        }
        pos = end + 1;
    }

    zadStr first;
    Key_WriteBindingsToString(first);
    Key_UnbindAll();
    gMarkerRuns = 0;
    gReplaying = true;
    Cmd_Execute(first.c_str());
    gReplaying = false;
    zadStr second;
    Key_WriteBindingsToString(second);
    if (std::strcmp(first.c_str(), second.c_str()) != 0 || gMarkerRuns != 0) {
        __builtin_trap();
    }
    return 0;
}
