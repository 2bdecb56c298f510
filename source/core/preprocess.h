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
// Reads the whole file through the package file system into a "static" block of its own and
// returns a memory stream over it; null (with a warning while `developer` is on) when absent.
mcpp_stream* Parser_OpenPreprocessorFile(const char* name, const char* mode);
// Frees a non-null tagged block.
void Parser_FreePreprocessorBuffer(void* buffer);
// Whether mcpp may be given the text of the file name: false, with the reason naming the file
// and line, for a line longer than 32 767 bytes, parentheses nested more than 256 deep, or an
// #include whose name is not written out as "name" or <name> (mcpp mishandles all three). A file
// refused by the open callback ends the run with "zadParser::OpenPreprocessed: Refused <reason>".
bool Parser_CheckPreprocessorText(const char* name, const char* text, size_t length, zadStr& reason);

// The argument vector of one run over fileName with the blank-separated defines (null for
// none): "mcpp.exe", "-P", fileName, "-Y", "-e", "utf8", then "-D <name>" for every define and
// for ZAD_WIN32 last; with lineMarkers the "-P" is left out, so that mcpp writes its line
// markers. Each text is a "static" block; count receives the number of arguments.
char** Parser_MakePreprocessorArguments(const char* fileName, const char* defines, int32& count,
                                        bool lineMarkers = false);
// Runs mcpp over fileName with the blank-separated defines, as zadParser::OpenPreprocessed does,
// and gives its output text (no terminator). With lines, mcpp writes its line markers and they
// are taken out of the text into lines; the text is the same with and without. A refused file
// or any diagnostic of mcpp ends the process; false, with no text, when there is no text.
// A caller that passes diagnostics gets mcpp's diagnostics there (and false) instead of the
// fatal end a diagnostic otherwise brings.
bool Parser_PreprocessText(const char* fileName, const char* defines, zadArray<char>& text, zadLineMap* lines,
                           zadStr* diagnostics = nullptr);
// Frees the texts and the vector.
void Parser_FreePreprocessorArguments(char** arguments, int32 count);
