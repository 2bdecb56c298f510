// Preprocessing the game's whole "defs/" and "progs/" set (every file of data/defs and
// data/progs, the programs once for each stage, as the shader loader asks) through mcpp, from the
// package file system:
//  - Bounded: what the game does now (zadParser::OpenPreprocessed's path, Parser_PreprocessText):
//    the open callback normalises each file once, checks that text (control characters, macro
//    count) and hands it to mcpp, whose macro replacement is counted against its bound;
//  - Previous: the same runs with the open callback the game had before, kept here: the file as
//    read, checked by the previous guard (kept below as it was), handed to mcpp's line reader,
//    which dropped carriage returns itself.
// The link-time wrappers of mcpp's allocator and directive reader are in both arms (they cannot
// be taken out of one program); each costs one test of a thread-local flag per call.
#include "core/cvar.h"
#include "core/preprocess.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/array.h"
#include "framework/kstring.h"
#include "platform/platformApp.h"
#include "support/mountedPackage.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class QuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void DevPrint(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
};
QuietApp sQuiet;

// ---- the previous guard, as it was ----------------------------------------------------------

constexpr size_t kMaxPreprocessorLine = 32767;
constexpr int32 kMaxPreprocessorNesting = 256;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r';
}

bool IsIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool PreviousCheck(const char* name, const char* text, size_t length, zadStr& reason)
{
    if (!text) {
        return true;
    }
    const char* fileName = name ? name : "";
    // Logical lines: a backslash before a line break joins two physical lines, as mcpp reads
    // them; comments count as a blank; string and character literals end at their quote or at
    // the end of the logical line. The line of a message is the physical line a logical one
    // starts on.
    size_t pos = 0;
    int32 physical = 1;
    int32 depth = 0;
    bool inBlockComment = false;
    while (pos < length) {
        const int32 lineNumber = physical;
        size_t lineLength = 0;
        // The line's significant characters up to the directive's name and its first operand.
        char head[1024];
        size_t headLength = 0;
        bool headDone = false;
        char quote = 0;
        bool lineComment = false;
        for (; pos < length; ++pos) {
            char c = text[pos];
            if (c == '\\' && pos + 1 < length &&
                (text[pos + 1] == '\n' || (text[pos + 1] == '\r' && pos + 2 < length && text[pos + 2] == '\n'))) {
                pos += text[pos + 1] == '\n' ? 1 : 2;
                ++physical;
                lineLength += 2;
                continue;
            }
            if (c == '\n') {
                ++physical;
                ++pos;
                break;
            }
            ++lineLength;
            if (lineLength > kMaxPreprocessorLine) {
                reason = zadStr::Format("%s, line %d: a line longer than %u bytes", fileName, lineNumber,
                                        static_cast<unsigned>(kMaxPreprocessorLine));
                return false;
            }
            char significant = 0; // a character outside comments (a blank for a comment)
            if (inBlockComment) {
                if (c == '*' && pos + 1 < length && text[pos + 1] == '/') {
                    inBlockComment = false;
                    ++pos;
                    ++lineLength;
                    significant = ' ';
                }
            } else if (lineComment) {
                // up to the end of the line
            } else if (quote) {
                if (c == '\\' && pos + 1 < length && text[pos + 1] != '\n') {
                    ++pos;
                    ++lineLength;
                } else if (c == quote) {
                    quote = 0;
                }
                significant = c;
            } else if (c == '/' && pos + 1 < length && text[pos + 1] == '*') {
                inBlockComment = true;
                ++pos;
                ++lineLength;
            } else if (c == '/' && pos + 1 < length && text[pos + 1] == '/') {
                lineComment = true;
            } else {
                if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '(') {
                    if (++depth > kMaxPreprocessorNesting) {
                        reason = zadStr::Format("%s, line %d: parentheses nested more than %d deep", fileName,
                                                lineNumber, kMaxPreprocessorNesting);
                        return false;
                    }
                } else if (c == ')' && depth > 0) {
                    --depth;
                }
                significant = c;
            }
            if (significant && !headDone) {
                if (headLength + 1 < sizeof(head)) {
                    head[headLength++] = significant;
                } else {
                    headDone = true;
                }
            }
        }
        head[headLength] = '\0';
        // A directive: '#' (or its digraph "%:" or trigraph "??=") first, then the name.
        const char* p = head;
        while (IsBlank(*p)) {
            ++p;
        }
        bool directive = false;
        if (p[0] == '#') {
            directive = true;
            p += 1;
        } else if (p[0] == '%' && p[1] == ':') {
            directive = true;
            p += 2;
        } else if (p[0] == '?' && p[1] == '?' && p[2] == '=') {
            directive = true;
            p += 3;
        }
        if (directive) {
            // mcpp drops some control characters from a directive, so "#in\x19clude" would be
            // an include this check does not see: refuse them in directives.
            for (const char* c = head; *c != '\0'; ++c) {
                const unsigned char u = static_cast<unsigned char>(*c);
                if ((u < 0x20 && u != '\t' && u != '\v' && u != '\f' && u != '\r') || u == 0x7F) {
                    reason = zadStr::Format("%s, line %d: a directive holds the control character 0x%02X", fileName,
                                            lineNumber, u);
                    return false;
                }
            }
            while (IsBlank(*p)) {
                ++p;
            }
            const char* nameStart = p;
            while (IsIdentifierChar(*p)) {
                ++p;
            }
            const size_t nameLength = static_cast<size_t>(p - nameStart);
            const bool include = (nameLength == 7 && std::strncmp(nameStart, "include", 7) == 0) ||
                                 (nameLength == 12 && std::strncmp(nameStart, "include_next", 12) == 0) ||
                                 (nameLength == 6 && std::strncmp(nameStart, "import", 6) == 0);
            if (include) {
                while (IsBlank(*p)) {
                    ++p;
                }
                const char close = *p == '"' ? '"' : *p == '<' ? '>' : 0;
                if (!close || (!headDone && !std::strchr(p + 1, close))) {
                    reason = zadStr::Format("%s, line %d: only #include \"name\" and #include <name> with the name "
                                            "written out are accepted",
                                            fileName, lineNumber);
                    return false;
                }
            }
        }
    }
    return true;
}

// The previous open callback: the file as read, checked, then a memory stream over it.
mcpp_stream* PreviousOpen(const char* name, const char*)
{
    void* data = nullptr;
    const int64 length =
        name ? zad::cPakFile->ReadFile(name, &data, &zadTaggedMemory::StaticHeap, kPakFileMaxText) : -1;
    if (length < 0) {
        return nullptr;
    }
    zadStr refusal;
    if (!PreviousCheck(name, static_cast<const char*>(data), static_cast<size_t>(length), refusal)) {
        if (!zadTaggedMemory::GetOwnerPointer(data, __FILE__, __LINE__)) {
            ZAD_FREE(data);
        }
        return nullptr;
    }
    if (!data || zadTaggedMemory::GetOwnerPointer(data, __FILE__, __LINE__)) {
        char* copy = static_cast<char*>(ZAD_CALLOC(static_cast<size_t>(length) + 1, zadTaggedMemory::StaticHeap));
        if (data) {
            std::memcpy(copy, data, static_cast<size_t>(length));
        }
        data = copy;
    }
    mcpp_stream* stream = mcpp_open_mem_stream(static_cast<char*>(data), static_cast<size_t>(length));
    if (!stream) {
        ZAD_FREE(data);
    }
    return stream;
}

// ---- the set ---------------------------------------------------------------------------------

struct Run {
    std::string name;
    const char* defines;
};

struct GameSet {
    std::vector<Run> runs;
    size_t bytes = 0;
    zadTest::MountedPackage* package = nullptr;
};

GameSet& Set()
{
    static GameSet set = [] {
        GameSet made;
        zadPlatform::cApp = &sQuiet;
        namespace fs = std::filesystem;
        zadTest::MountedPackage::Members members;
        const fs::path data = fs::path(ZAD_SOURCE_DIR) / "data";
        for (const char* folder : {"defs", "progs"}) {
            for (const auto& entry : fs::recursive_directory_iterator(data / folder)) {
                const std::string ext = entry.path().extension().string();
                if (!entry.is_regular_file() || (ext != ".txt" && ext != ".shader" && ext != ".h")) {
                    continue;
                }
                std::ifstream in(entry.path(), std::ios::binary);
                members.push_back(
                    {fs::relative(entry.path(), data).string(),
                     std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())});
                made.bytes += members.back().second.size();
                if (ext == ".txt") {
                    made.runs.push_back({members.back().first, nullptr});
                } else if (ext == ".shader") {
                    made.runs.push_back({members.back().first, "SHADER_VERTEX"});
                    made.runs.push_back({members.back().first, "SHADER_PIXEL"});
                }
            }
        }
        made.package = new zadTest::MountedPackage(members);
        return made;
    }();
    return set;
}

void PreprocessAll(benchmark::State& state, mcpp_open_callback_t open)
{
    GameSet& set = Set();
    mcpp_setopencallback(open);
    size_t outputBytes = 0;
    for (auto _ : state) {
        for (const Run& run : set.runs) {
            zadArray<char> text;
            zadStr diagnostics;
            if (!Parser_PreprocessText(run.name.c_str(), run.defines, text, nullptr, &diagnostics)) {
                state.SkipWithError((run.name + " gave no text: " + diagnostics.c_str()).c_str());
                break;
            }
            outputBytes += text.Length();
            benchmark::DoNotOptimize(text.Data());
        }
    }
    Parser_InstallPreprocessorCallbacks();
    state.counters["runs"] = double(set.runs.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.bytes));
    benchmark::DoNotOptimize(outputBytes);
}

void BM_Bounded(benchmark::State& state)
{
    PreprocessAll(state, Parser_OpenPreprocessorFile);
}

void BM_Previous(benchmark::State& state)
{
    PreprocessAll(state, PreviousOpen);
}

// Interleaved, so that both arms see the same state of the machine.
BENCHMARK(BM_Previous)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Bounded)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Previous)->Unit(benchmark::kMillisecond)->Repetitions(5)->Name("BM_Previous/again");
BENCHMARK(BM_Bounded)->Unit(benchmark::kMillisecond)->Repetitions(5)->Name("BM_Bounded/again");

} // namespace

BENCHMARK_MAIN();
