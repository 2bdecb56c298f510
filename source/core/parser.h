// zadParser: the text reader behind definition files, shader sources, scripts and the other
// text formats of the engine.
//
// A reader takes a parser from the process-wide pool (Alloc), opens a text with it, pulls
// tokens from the current lexer and gives the parser back (Free) on every way out, including
// the unwinding of a parse error. The parser keeps a stack of lexers, one per open text, with a
// matching stack of file names for messages, and the table of character classes its lexers use.
//
// A parser serves one reader on one thread at a time. Alloc and Free take no lock; Error and
// CloseAll are serialised by the process-wide parser mutex.
#pragma once

#include "core/lexer.h"
#include "framework/lockFreeList.h"
#include "framework/types.h"
#include "platform/thread.h"

class zadParser {
public:
    // Lexers that may be open at once, and the number of file-name slots.
    static constexpr int32 kMaxLexers = 128;
    // Size of a file-name slot, terminator included.
    static constexpr int32 kMaxFileNameLength = 512;
    // Size of a formatted error message, terminator included.
    static constexpr int32 kMaxErrorLength = 1024;

    // Empties both stacks and builds the character class table.
    zadParser();
    ~zadParser();

    zadParser(const zadParser&) = delete;
    zadParser& operator=(const zadParser&) = delete;

    // A parser from the pool; null only when memory runs out.
    static zadParser* Alloc();
    // Closes everything still open, returns the parser to the pool and nulls the pointer.
    static void Free(zadParser*& parser);

    // Reads the whole file through the package file system and pushes it. Null, with a warning,
    // when the file is not there.
    zadLexer* Open(const char* fileName);
    // Opens a file through the preprocessor with the given blank-separated defines.
    zadLexer* OpenPreprocessed(const char* fileName, const char* defines);
    // The same for texts that come from outside (shader sources of packages and mods): a
    // diagnostic of the preprocessor is stored in *diagnostics and the result is null, instead of
    // ending the run.
    zadLexer* OpenPreprocessed(const char* fileName, const char* defines, zadStr* diagnostics);
    // Reads a host file system path as it is. Null, silently, when the file cannot be opened,
    // is empty or cannot be read.
    zadLexer* OpenFromDisk(const char* path);
    // Pushes a lexer over buffer (a tagged-memory block the parser takes over in every case,
    // also when the push is refused) together with its file name; returns the new current lexer.
    zadLexer* PushFile(const char* fileName, char* buffer, int64 size);
    // Pushes a lexer over buffer (taken over in every case) without a file name.
    void PushLexer(const char* fileName, char* buffer, int64 size);
    // Destroys the current lexer and frees its buffer; nothing when none is open.
    void PopLexer();
    // Closes the text opened last; nothing when none is open.
    void Close();
    // Closes every open text, newest first.
    void CloseAll();
    // Reports a parse error with the current file, line and column (for a preprocessed text, the
    // file and line the text came from). Never returns: on the game
    // thread it throws zadException, on any other thread it is a fatal error.
    ZAD_NORETURN void Error(const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);

    // The file name pushed last; null when none.
    const char* GetFileName() const;
    // Some recorded file name equals name exactly.
    bool IsFileOpen(const char* name) const;
    void PushFileName(const char* name);
    void PopFileName();

    zadLexer* GetLexer() const { return m_pCurrentLexer; }
    int32 GetLexerCount() const { return m_iLexerCount; }
    int32 GetFileNameCount() const { return m_iFileNameCount; }
    uint8 GetCharClass(uint8 c) const { return m_charClasses[c]; }

    static int32 GetUsedCount();
    static int32 GetFreeCount();
    static zadLockFreeList<zadParser>& GetPool();
    // The process-wide parser mutex, created on first use.
    static zadMutexHandle GetMutex();

    // The engine tells the parser how to recognise the game thread, where parse errors are
    // thrown instead of ending the process. Until a query is set no thread is the game thread.
    typedef bool (*gameThreadQuery_t)();
    static void SetGameThreadQuery(gameThreadQuery_t query);
    // Readers of files that may come from mods, whose errors are warnings on every thread, make
    // Error throw zadException on any thread. Free clears it.
    void SetThrowErrors(bool on) { m_bThrowErrors = on; }

private:
    friend class zadLexer;

    zadLexer* m_pCurrentLexer;
    zadLexer* m_lexers[kMaxLexers];
    int32 m_iLexerCount;
    uint8 m_charClasses[256];
    char m_fileNames[kMaxLexers][kMaxFileNameLength];
    int32 m_iFileNameCount;
    bool m_bThrowErrors = false;
};

// Gives a parser back on every way out, a parse error thrown on the game thread included.
class zadScopedParser {
public:
    zadScopedParser() : m_pParser(zadParser::Alloc()) {}
    ~zadScopedParser() { zadParser::Free(m_pParser); }
    zadScopedParser(const zadScopedParser&) = delete;
    zadScopedParser& operator=(const zadScopedParser&) = delete;
    zadParser* operator->() const { return m_pParser; }
    zadParser* Get() const { return m_pParser; }

private:
    zadParser* m_pParser;
};
