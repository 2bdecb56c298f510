// Cmd_Execute over arbitrary text. The commands named "fz" that the executor runs must be
// exactly those of a plain reference reading of the same text, every argument must fit its
// buffer and hold only bytes the executor stores, and nothing may be read or written out of
// bounds. Then the text as a whole is quoted with Cmd_QuoteArgument: when the quoting accepts
// it, executing the quoted line must give the text back as one argument.

#include "hermeticCommands.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "framework/kstring.h"
#include "platform/platformApp.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

class QuietApp : public zadPlatformApp {
public:
    void OutputDebugText(const char*) override {}
    void LogOutput(const char*) override {}
};
QuietApp sQuietApp;

std::vector<Args> gRuns;

void RecordRun()
{
    const int argc = Cmd_Argc();
    if (argc < 1 || argc > kCmdMaxArgs) {
        __builtin_trap();
    }
    Args args;
    int stored = 0;
    for (int i = 0; i < argc; ++i) {
        const char* arg = Cmd_Argv(i);
        const size_t len = strnlen(arg, kCmdArgBufferSize);
        if (len == 0 || len >= static_cast<size_t>(kCmdArgBufferSize)) {
            __builtin_trap();
        }
        for (size_t j = 0; j < len; ++j) {
            const unsigned char c = static_cast<unsigned char>(arg[j]);
            if (c < 0x20 || c >= 0x80 || c == '"') {
                __builtin_trap();
            }
        }
        stored += static_cast<int>(len);
        args.emplace_back(arg, len);
    }
    if (stored >= kCmdMaxChars) {
        __builtin_trap();
    }
    gRuns.push_back(args);
}

ZAD_CMD_DEFINE(cmdFuzzProbe, "fz", RecordRun);

bool IsProbe(const Args& args)
{
    return !args.empty() && !zadStr::ICompare(args[0].c_str(), "fz");
}

// The executor's reading of a text, written as plainly as possible: the commands it runs, in
// order (only those named "fz" are kept).
std::vector<Args> ReferenceRuns(const std::string& text)
{
    std::vector<Args> runs;
    std::vector<std::string> all; // every argument, also past the 64th
    bool inQuote = false;
    bool started = false;
    int chars = 0;
    auto finish = [&]() {
        Args kept(all.begin(), all.begin() + std::min<size_t>(all.size(), kCmdMaxArgs));
        if (IsProbe(kept)) {
            runs.push_back(kept);
        }
        all.clear();
        started = false;
        chars = 0;
    };
    for (size_t i = 0; i <= text.size(); ++i) {
        const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
        if (c == 0) {
            if (!inQuote && !all.empty()) {
                finish();
            }
            return runs;
        }
        if (c == '\n') {
            if (inQuote) {
                return runs;
            }
            finish();
        } else if (c == ';' && !inQuote) {
            finish();
        } else if (c == '"') {
            inQuote = !inQuote;
        } else if (c == ' ' && !inQuote) {
            started = false;
        } else if (c >= 0x20 && c < 0x80) {
            if (++chars >= kCmdMaxChars) {
                return runs;
            }
            if (!started) {
                all.emplace_back();
                started = true;
            }
            all.back() += static_cast<char>(c);
        }
    }
    return runs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) {
        return 0;
    }
    zadPlatform::cApp = &sQuietApp;
    static const bool sHermetic = (Fuzz_KeepOnlyCommands({"fz"}), true);
    (void)sHermetic;
    // The text ends at its first NUL, as a C string does.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));

    gRuns.clear();
    Cmd_Execute(text.c_str(), 0);
    std::vector<Args> probes;
    for (const Args& run : gRuns) {
        if (IsProbe(run)) {
            probes.push_back(run);
        }
    }
    if (probes != ReferenceRuns(text)) {
        __builtin_trap();
    }
    if (Cmd_Argc() != 0) {
        __builtin_trap();
    }

    zadStr line("fz ");
    if (Cmd_QuoteArgument(line, text.c_str())) {
        gRuns.clear();
        Cmd_Execute(line.c_str(), 0);
        const Args expected = text.empty() ? Args{"fz"} : Args{"fz", text};
        if (gRuns.size() != 1 || gRuns[0] != expected) {
            __builtin_trap();
        }
    } else if (std::strcmp(line.c_str(), "fz ") != 0) {
        __builtin_trap();
    }
    return 0;
}
