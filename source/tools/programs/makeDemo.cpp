// makeDemo: writes a demo file from its text description at build time, through the recorder's
// own writer (the demo service's record encoding and its buffered file stream).
//
//   makeDemo <input.txt> <output.demo>
//
// The text: "map <name>", "seed <number>", then "run <tics> [action ...] [look <x> <y>]" lines
// (action names as bound to keys, "-" for none); "//" starts a comment. The hold counters count
// the consecutive tics an action is held, as the input sampler does. Ends with 1 (and leaves no
// output) when the text is refused, so that a bad description fails the build.
#include "framework/bufferStream.h"
#include "game/corvathDemo.h"
#include "game/gameState/gameState.h"
#include "game/player/playerCmd.h"
#include "platform/platformApp.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parses the whole text description into a map name, a seed and a list of runs, and only then
// opens the output and writes it. MakeDemoParse works line by line, turning action names into bits
// and look values into floats, and a refusal goes through MakeDemoFail, which prints the position
// and yields false. The main function writes a header first, then expands each run into one
// encoded command per tic. The command and the tic number are carried from run to run, so the
// order of the runs decides the hold counters.
int32 MakeDemoAction(const std::string& name)
{
    // The index found here becomes the bit number in MakeDemoRun::actions, so the order of
    // kPlayerCmdActionNames fixes which bit a name sets.
    for (int32 i = 0; i < NUMINPUTACTIONS; ++i) {
        if (name == kPlayerCmdActionNames[i]) {
            return i;
        }
    }
    return -1;
}

bool MakeDemoFail(const char* file, int32 line, const std::string& why)
{
    zadPlatform::cApp->Print("makeDemo: %s:%d: %s\n", file, line, why.c_str());
    return false;
}

bool MakeDemoNumber(const std::string& text, float& out)
{
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // The whole word must be used up, so "0.5x" is refused; infinities and NaN are refused too,
    // while -1 and 1 themselves pass. On failure out keeps its value.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || std::fabs(value) > 1.0f) {
        return false;
    }
    out = value;
    return true;
}

// One "run" line: the same actions and look for tics commands in a row. Bit n of actions stands
// for action index n, which leaves room for indexes 0 to 15.
struct MakeDemoRun {
    uint32 tics = 0;
    uint16 actions = 0;
    float lookX = 0.0f;
    float lookY = 0.0f;
};

bool MakeDemoParse(const char* file, std::string& map, uint64& seed, std::vector<MakeDemoRun>& runs)
{
    std::ifstream in(file);
    if (!in) {
        return MakeDemoFail(file, 0, "cannot be read");
    }
    std::string text;
    bool haveSeed = false;
    for (int32 line = 1; std::getline(in, text); ++line) {
        // The comment is cut off before the words are split, so a line holding only a comment
        // counts as blank. Blank lines still advance the line number used in messages.
        const size_t comment = text.find("//");
        if (comment != std::string::npos) {
            text.resize(comment);
        }
        std::istringstream words(text);
        std::string word;
        if (!(words >> word)) {
            continue;
        }
        std::vector<std::string> args;
        for (std::string arg; words >> arg;) {
            args.push_back(arg);
        }
        if (word == "map") {
            // A non-empty map doubles as the mark that a map line was already seen; the seed needs
            // its own flag because 0 is a valid seed.
            if (args.size() != 1 || !zadChangeCorvathLevel::IsValidMapName(args[0].c_str()) || !map.empty()) {
                return MakeDemoFail(file, line, "expected one \"map <name>\" of letters, digits, '_' and '-'");
            }
            map = args[0];
        } else if (word == "seed") {
            char* end = nullptr;
            // strtoull reports overflow only through errno and never clears it. It also accepts a
            // minus sign and wraps the value around, hence the separate test of the first
            // character below.
            errno = 0;
            const unsigned long long value =
                args.size() == 1 ? std::strtoull(args[0].c_str(), &end, 10) : 0;
            if (args.size() != 1 || end == args[0].c_str() || *end != '\0' || errno != 0 || args[0][0] == '-' ||
                haveSeed) {
                return MakeDemoFail(file, line, "expected one \"seed <number>\"");
            }
            seed = uint64(value);
            haveSeed = true;
        } else if (word == "run") {
            MakeDemoRun run;
            char* end = nullptr;
            const long tics = args.empty() ? 0 : std::strtol(args[0].c_str(), &end, 10);
            // An empty argument list is tested first because end is still null then. A number too
            // large for long is clamped by strtol and so fails the range test.
            if (args.empty() || *end != '\0' || tics < 1 || tics > 100000) {
                return MakeDemoFail(file, line, "expected \"run <tics 1-100000> ...\"");
            }
            run.tics = uint32(tics);
            for (size_t i = 1; i < args.size(); ++i) {
                if (args[i] == "-") {
                    continue;
                }
                if (args[i] == "look") {
                    // Both numbers must exist: in "run 10 look 0.5 -1" the word sits at index 1 of
                    // 4 arguments, so index 3 is the last one needed. A later "look" on the same
                    // line replaces an earlier one.
                    if (i + 2 >= args.size() || !MakeDemoNumber(args[i + 1], run.lookX) || !MakeDemoNumber(args[i + 2], run.lookY)) {
                        return MakeDemoFail(file, line, "\"look\" takes two numbers from -1 to 1");
                    }
                    i += 2;
                    continue;
                }
                const int32 action = MakeDemoAction(args[i]);
                if (action < 0) {
                    return MakeDemoFail(file, line, "unknown action \"" + args[i] + "\"");
                }
                run.actions = uint16(run.actions | (1u << action));
            }
            runs.push_back(run);
        } else {
            return MakeDemoFail(file, line, "unknown word \"" + word + "\"");
        }
    }
    if (map.empty() || !haveSeed || runs.empty()) {
        return MakeDemoFail(file, 0, "needs a map, a seed and at least one run");
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "C");
    if (argc != 3) {
        zadPlatform::cApp->Print("makeDemo <input.txt> <output.demo>\n");
        return 2;
    }
    std::string map;
    uint64 seed = 0;
    std::vector<MakeDemoRun> runs;
    if (!MakeDemoParse(argv[1], map, seed, runs)) {
        return 1;
    }
    zadBufferStreamFileWrite out;
    if (!out.Open(argv[2])) {
        zadPlatform::cApp->Print("makeDemo: cannot create %s\n", argv[2]);
        return 1;
    }
    const uint8 magic[8] = {'Z', 'D', 'M', 'O', 2, 0, 0, 0};
    for (uint8 byte : magic) {
        out.WriteByte(byte);
    }
    for (char c : map) {
        out.WriteByte(uint8(c));
    }
    out.WriteByte(0);
    // Lowest byte first, whatever the machine's own byte order: seed 258 is written as 2, 1 and
    // six zeros.
    for (int32 i = 0; i < 8; ++i) {
        out.WriteByte(uint8(seed >> (8 * i)));
    }
    zadPlayerCmd cmd;
    uint32 tic = 0;
    uint8 record[kDemoRecordBytes];
    for (const MakeDemoRun& run : runs) {
        for (uint32 t = 0; t < run.tics; ++t, ++tic) {
            cmd.m_wActions = run.actions;
            for (int32 a = 0; a < NUMINPUTACTIONS; ++a) {
                const bool held = (run.actions & (1u << a)) != 0;
                // A counter standing at 3 goes to 4 while the action stays held, even across the
                // border between two runs, and drops to 0 on the first tic without it. It stops at
                // 65535 instead of wrapping to 0.
                cmd.m_wHoldTics[a] = held ? uint16(cmd.m_wHoldTics[a] < 0xffff ? cmd.m_wHoldTics[a] + 1 : 0xffff) : 0;
            }
            cmd.m_fLookX = run.lookX;
            cmd.m_fLookY = run.lookY;
            cmd.m_dwTic = tic;
            zadCorvathDemoLocal::EncodeCommand(cmd, record);
            for (uint8 byte : record) {
                out.WriteByte(byte);
            }
        }
    }
    if (!out.Close()) {
        zadPlatform::cApp->Print("makeDemo: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
