// Preprocessing of text files with mcpp, entirely in memory.
//
// zadParser::OpenPreprocessed runs a file through mcpp in library mode. mcpp reads the file and
// every file it includes through the small stream layer declared here, whose open callback
// reads from the package file system, so includes resolve inside the packages exactly like any
// other game file. mcpp's output is taken through its output functions and handed to a lexer;
// the line markers mcpp writes are taken out of the text into the lexer's line map (see
// zadLineMap), so the lexer reads the same text as without them while messages name the file
// and line the text was written in.
//
// mcpp is linked as the distribution's static library. Its own calls to the C library that open
// and inspect files (fopen, fgets, ferror, fseek, ftell, stat, readlink, getcwd) are redirected
// at link time into this layer; the redirection is active only on the thread running mcpp and
// only while mcpp itself runs, so every other caller of those functions gets the C library.
// During a run nothing of the host file system is read or written on mcpp's behalf.
#pragma once

#include "framework/types.h"

class zadLineMap;
class zadStr;
template <typename T>
class zadArray;

#include <cstddef>
#include <cstdio>

// One open file as mcpp sees it; a plain record from the process heap.
struct mcpp_stream {
    FILE* file;     // the C library's file of a file stream; a memory stream leaves it null
    int32 standard; // 1 for the standard-input stream, which close leaves open
    char* base;     // memory stream: start of the data
    char* current;  // memory stream: next byte to read or write
    char* end;      // memory stream: one past the last byte
    // Moves the position; the new position, or -1.
    long (*seek)(mcpp_stream* stream, long offset, int whence);
    // Whole elements read.
    size_t (*read)(mcpp_stream* stream, void* dst, size_t elementSize, size_t count);
    // One line into buf (at most n - 1 characters and a NUL), or null at the end.
    char* (*gets)(char* buf, int n, mcpp_stream* stream);
    // Whole elements written.
    size_t (*write)(mcpp_stream* stream, const void* src, size_t elementSize, size_t count);
    // Closes and frees the record.
    int (*close)(mcpp_stream* stream);
    // Non-zero after a read error.
    int (*error)(mcpp_stream* stream);
};

typedef mcpp_stream* (*mcpp_open_callback_t)(const char* name, const char* mode);
typedef void (*mcpp_free_callback_t)(void* base);

// The open callback when one is set, otherwise a file stream.
mcpp_stream* mcpp_fopen(const char* name, const char* mode);
// A stream over a host file opened with the C library; null when it does not open.
mcpp_stream* mcpp_open_file_stream(const char* name, const char* mode);
// A stream over size bytes at data. The stream takes data over: when it is closed, data goes to
// the free callback (when one is set), so data must be a block of the caller's own that nothing
// else frees.
mcpp_stream* mcpp_open_mem_stream(char* data, size_t size);
// One static record over the process's standard input.
mcpp_stream* mcpp_stdin_stream();
void mcpp_setopencallback(mcpp_open_callback_t callback);
void mcpp_setfreecallback(mcpp_free_callback_t callback);

// Installs Parser_OpenPreprocessorFile and Parser_FreePreprocessorBuffer as the stream layer's
// callbacks. Runs once during static initialisation.
void Parser_InstallPreprocessorCallbacks();
// Reads the whole file through the package file system into a "static" block of its own,
// normalises it (Parser_NormalisePreprocessorText), checks that text and returns a memory stream
// over it, so mcpp reads exactly the bytes that were checked; null (with a warning while
// `developer` is on) when absent or refused.
mcpp_stream* Parser_OpenPreprocessorFile(const char* name, const char* mode);
// Frees a non-null tagged block.
void Parser_FreePreprocessorBuffer(void* buffer);
// Takes every carriage return out of text (mcpp's line reader drops them), in place; the new
// length.
size_t Parser_NormalisePreprocessorText(char* text, size_t length);

// One directive as the guard reads it: the physical lines its logical line spans and whether it
// includes a file.
struct zadPreprocessorDirective {
    int32 iFirstLine;
    int32 iLastLine;
    bool bInclude;
    // A #line directive (or '#' and a number), after which mcpp counts lines from its number.
    bool bLine;
};
// What the guard keeps across the files of one run, and what it read of one text.
struct zadPreprocessorView {
    // #define directives of the run so far; the check adds those of its text.
    int32 nMacros = 0;
    // When set, receives every directive of the text.
    zadArray<zadPreprocessorDirective>* pDirectives = nullptr;
};
// Most #define directives one run may read (mcpp's macro table slows with every definition).
constexpr int32 kMaxPreprocessorMacros = 16384;
// Whether mcpp may be given the normalised text of the file name: false, with the reason naming
// the file and line, for a NUL byte (mcpp's line reader ends a line there) or another control
// character but the blanks and the line feed (mcpp drops them, carriage returns included), a
// line longer than 32 767 bytes, parentheses nested
// more than 256 deep, an #include whose name is not written out as "name" or <name> (mcpp
// mishandles all of these), or more than kMaxPreprocessorMacros #define directives in the run
// ("too many macros"). A file refused by the open callback ends the run with
// "zadParser::OpenPreprocessed: Refused <reason>".
bool Parser_CheckPreprocessorText(const char* name, const char* text, size_t length, zadStr& reason,
                                  zadPreprocessorView* view = nullptr);

// Receives every directive mcpp reads (line is mcpp's line count when it starts on it) and every
// include it performs, with the package path of the file it reads them in; for the tests that
// hold the guard's view against mcpp's. Null (the default) for none.
typedef void (*Parser_DirectiveObserver)(const char* file, int32 line, bool include);
void Parser_SetDirectiveObserver(Parser_DirectiveObserver observer);
// Holds the guard's view of the directives of fileName against mcpp's: the guard reads the
// normalised text, mcpp runs over the file (its diagnostics taken, never fatal), and every
// directive mcpp reads in that file must be one the guard read on the same lines, an include
// only where the guard saw an include (after a #line renumbers mcpp's lines: each include mcpp
// performs one of the guard's includes, in order). The
// guard may read more: forms mcpp takes for text (digraphs, a directive-like line inside a macro
// call). True when they agree or the guard refuses the file; otherwise false with the first
// difference.
bool Parser_CompareDirectiveViews(const char* fileName, zadStr& difference);
// Most large work buffers (one per macro replacement, a quarter of a megabyte each) mcpp may ask
// for in one run; beyond it the run ends with "macro expansion too large".
constexpr int32 kMaxPreprocessorExpansions = 4096;
// Sets that bound (kMaxPreprocessorExpansions unless a test sets a smaller one); 0 or less puts
// the default back.
void Parser_SetPreprocessorExpansionLimit(int32 limit);

// The argument vector of one run over fileName with the blank-separated defines (null for
// none): "mcpp.exe", "-P", fileName, "-Y", "-e", "utf8", then "-D <name>" for every define and
// for ZAD_WIN32 last; with lineMarkers the "-P" is left out, so that mcpp writes its line
// markers. Each text is a "static" block; count receives the number of arguments.
char** Parser_MakePreprocessorArguments(const char* fileName, const char* defines, int32& count,
                                        bool lineMarkers = false);
// Runs mcpp over fileName with the blank-separated defines, as zadParser::OpenPreprocessed does,
// and gives its output text (no terminator). With lines, mcpp writes its line markers and they
// are taken out of the text into lines; the text is the same with and without. A refused file,
// a run beyond the bounds ("<file>, line <n>: macro expansion too large", "too many macros") or
// any diagnostic of mcpp ends the process, also when mcpp wrote no text; false, with no text,
// when the file is missing or gives no text without a diagnostic. A caller that passes
// diagnostics gets the refusal or mcpp's diagnostics there (and false) instead of the fatal end.
bool Parser_PreprocessText(const char* fileName, const char* defines, zadArray<char>& text, zadLineMap* lines,
                           zadStr* diagnostics = nullptr);
// Frees the texts and the vector.
void Parser_FreePreprocessorArguments(char** arguments, int32 count);
