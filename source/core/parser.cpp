#include "core/parser.h"

#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/exception.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// How the engine recognises the game thread; null until the engine sets it.
std::atomic<zadParser::gameThreadQuery_t> sGameThreadQuery{nullptr};

// The parser mutex and the spin flag that guards its creation.
std::atomic<int32> sMutexSpin{0};
zadMutexHandle sMutex = nullptr;

// Size of the buffer the error report is formatted into before it becomes an exception.
constexpr int32 kReportBufferSize = 4096;

// Shown in error reports when no file name has been pushed.
constexpr const char* kNoFileName = "(no file)";

// Reads a whole file through the package file system into a "static" block that belongs to the
// caller alone. The lexer frees its buffer when it is closed, so a block the package service still
// holds (one with a registered owner) is copied rather than handed over; otherwise two opens of one
// file could free the same block twice. Returns the length, or ReadFile's negative result (and
// null).
int64 ReadPackageText(const char* fileName, char** outText)
{
    *outText = nullptr;
    void* data = nullptr;
    const int64 length = zad::cPakFile->ReadFile(fileName, &data, &zadTaggedMemory::StaticHeap, kPakFileMaxText);
    if (length < 0) {
        return length;
    }
    if (data && zadTaggedMemory::GetOwnerPointer(data, __FILE__, __LINE__)) {
        char* copy = static_cast<char*>(ZAD_CALLOC(static_cast<size_t>(length) + 1, zadTaggedMemory::StaticHeap));
        std::memcpy(copy, data, static_cast<size_t>(length));
        data = copy;
    }
    *outText = static_cast<char*>(data);
    return length;
}

} // namespace

zadParser::zadParser() : m_pCurrentLexer(nullptr), m_iLexerCount(0), m_iFileNameCount(0)
{
    for (int32 i = 0; i < kMaxLexers; ++i) {
        m_lexers[i] = nullptr;
    }
    for (int c = 0; c < 256; ++c) {
        uint8 cls = zadLexer::kClassSkip;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
            cls = zadLexer::kClassNumber;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
            cls = zadLexer::kClassIdentifier;
        } else if (c == '"') {
            cls = zadLexer::kClassQuote;
        } else if (c >= 33 && c <= 126) {
            cls = zadLexer::kClassSymbol;
        } else if (c == '\r') {
            cls = zadLexer::kClassCarriageReturn;
        } else if (c == '\n') {
            cls = zadLexer::kClassLineFeed;
        } else if (c == ' ') {
            cls = zadLexer::kClassSpace;
        } else if (c == '\t') {
            cls = zadLexer::kClassTab;
        } else if (c == 127) {
            cls = zadLexer::kClassDelete;
        }
        m_charClasses[c] = cls;
    }
}

zadParser::~zadParser()
{
    // Free closes everything before a parser goes back to the pool; this only guards against a
    // parser destroyed some other way.
    while (m_iLexerCount > 0 || m_iFileNameCount > 0) {
        PopLexer();
        PopFileName();
    }
}

zadLockFreeList<zadParser>& zadParser::GetPool()
{
    static zadLockFreeList<zadParser> sPool;
    return sPool;
}

zadParser* zadParser::Alloc()
{
    return GetPool().Alloc();
}

void zadParser::Free(zadParser*& parser)
{
    if (!parser) {
        return;
    }
    parser->CloseAll();
    parser->m_bThrowErrors = false;
    GetPool().Free(parser);
    parser = nullptr;
}

int32 zadParser::GetUsedCount()
{
    return GetPool().UsedCount();
}

int32 zadParser::GetFreeCount()
{
    return GetPool().FreeCount();
}

zadMutexHandle zadParser::GetMutex()
{
    int32 expected = 0;
    while (!sMutexSpin.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        expected = 0;
    }
    if (!sMutex) {
        sMutex = zadPlatform::cThread->CreateMutex();
    }
    zadMutexHandle mutex = sMutex;
    sMutexSpin.exchange(0, std::memory_order_release);
    return mutex;
}

void zadParser::SetGameThreadQuery(gameThreadQuery_t query)
{
    sGameThreadQuery.store(query);
}

zadLexer* zadParser::Open(const char* fileName)
{
    char* text = nullptr;
    const int64 length = fileName ? ReadPackageText(fileName, &text) : kPakFileNotFound;
    if (length == kPakFileUnreadable) {
        zadPlatform::cApp->Warning("zadParser::Open: %s cannot be read: %s\n", fileName,
                                   zad::cPakFile->GetReadFailure());
        return nullptr;
    }
    if (length < 0) {
        zadPlatform::cApp->Warning("zadParser::Open: %s not found\n", fileName ? fileName : "");
        return nullptr;
    }
    return PushFile(fileName, text, length);
}

// OpenPreprocessed runs mcpp; it lives with the preprocessor (core/preprocess.cpp).

zadLexer* zadParser::OpenFromDisk(const char* path)
{
    if (!path) {
        return nullptr;
    }
    zadFileHandle* file = zadPlatform::cFile->OpenFileRead(path, false);
    if (!file) {
        return nullptr;
    }
    const int64 first = file->Tell();
    file->SeekFromEnd(0);
    const int64 length = file->Tell();
    file->Seek(first);
    if (first < 0 || length <= 0) {
        delete file;
        return nullptr;
    }
    char* buffer = static_cast<char*>(ZAD_CALLOC(static_cast<size_t>(length) + 1, zadTaggedMemory::StaticHeap));
    const bool read = file->Read(buffer, static_cast<uint64>(length));
    delete file;
    if (!read) {
        ZAD_FREE(buffer);
        return nullptr;
    }
    return PushFile(path, buffer, length);
}

zadLexer* zadParser::PushFile(const char* fileName, char* buffer, int64 size)
{
    const char* name = fileName ? fileName : "";
    const size_t nameLength = std::strlen(name);
    // Refuse before anything is pushed, so that the lexer and file-name stacks stay in step.
    if (nameLength >= static_cast<size_t>(kMaxFileNameLength)) {
        if (buffer) {
            ZAD_FREE(buffer);
        }
        Error("file name is too long (%i characters): %.64s...", static_cast<int>(nameLength), name);
    }
    if (m_iFileNameCount >= kMaxLexers) {
        if (buffer) {
            ZAD_FREE(buffer);
        }
        Error("Reached max number of nested lexers (%i)", m_iFileNameCount);
    }
    PushLexer(fileName, buffer, size);
    PushFileName(name);
    // The lexer names its text by the parser's own copy, which lives exactly as long as the
    // lexer, so a caller's temporary name never dangles.
    m_pCurrentLexer->m_szFileName = m_fileNames[m_iFileNameCount - 1];
    m_pCurrentLexer->m_pParser = this;
    return m_pCurrentLexer;
}

void zadParser::PushLexer(const char* fileName, char* buffer, int64 size)
{
    if (m_iLexerCount >= kMaxLexers) {
        // The buffer was handed over with the call: it is freed here, since no lexer takes it.
        if (buffer) {
            ZAD_FREE(buffer);
        }
        Error("Reached max number of nested lexers (%i)", m_iLexerCount);
    }
    zadLexer* lexer = new zadLexer(this, fileName, buffer, size);
    m_lexers[m_iLexerCount++] = lexer;
    m_pCurrentLexer = lexer;
}

void zadParser::PopLexer()
{
    if (m_iLexerCount <= 0) {
        return;
    }
    --m_iLexerCount;
    delete m_lexers[m_iLexerCount];
    m_lexers[m_iLexerCount] = nullptr;
    m_pCurrentLexer = m_iLexerCount > 0 ? m_lexers[m_iLexerCount - 1] : nullptr;
}

void zadParser::Close()
{
    PopLexer();
    PopFileName();
}

void zadParser::CloseAll()
{
    zadScopedLock lock(GetMutex());
    while (m_iLexerCount > 0 || m_iFileNameCount > 0) {
        PopLexer();
        PopFileName();
    }
}

const char* zadParser::GetFileName() const
{
    return m_iFileNameCount > 0 ? m_fileNames[m_iFileNameCount - 1] : nullptr;
}

bool zadParser::IsFileOpen(const char* name) const
{
    if (!name) {
        return false;
    }
    for (int32 i = 0; i < m_iFileNameCount; ++i) {
        if (std::strcmp(m_fileNames[i], name) == 0) {
            return true;
        }
    }
    return false;
}

void zadParser::PushFileName(const char* name)
{
    if (!name) {
        name = "";
    }
    const size_t length = std::strlen(name);
    if (length >= static_cast<size_t>(kMaxFileNameLength)) {
        Error("file name is too long (%i characters): %.64s...", static_cast<int>(length), name);
    }
    if (m_iFileNameCount >= kMaxLexers) {
        Error("Reached max number of nested lexers (%i)", m_iFileNameCount);
    }
    std::memcpy(m_fileNames[m_iFileNameCount], name, length + 1);
    ++m_iFileNameCount;
}

void zadParser::PopFileName()
{
    if (m_iFileNameCount <= 0) {
        return;
    }
    --m_iFileNameCount;
    std::memset(m_fileNames[m_iFileNameCount], 0, kMaxFileNameLength);
}

void zadParser::Error(const char* fmt, ...)
{
    zadScopedLock lock(GetMutex());

    char message[kMaxErrorLength];
    message[0] = '\0';
    if (fmt) {
        va_list args;
        va_start(args, fmt);
        const int written = std::vsnprintf(message, sizeof(message), fmt, args);
        va_end(args);
        if (written < 0) {
            message[0] = '\0';
        }
    }
    message[kMaxErrorLength - 1] = '\0';

    const char* fileName = GetFileName();
    if (!fileName) {
        fileName = kNoFileName;
    }
    int32 line = 0;
    int32 column = 0;
    if (m_pCurrentLexer) {
        line = m_pCurrentLexer->m_iLine;
        column = m_pCurrentLexer->m_iColumn;
        // A preprocessed text names the file and line the modder wrote.
        if (m_pCurrentLexer->m_pLineMap) {
            m_pCurrentLexer->GetSourcePosition(m_pCurrentLexer->m_iLine, fileName, line);
        }
    }

    const gameThreadQuery_t inGameThread = sGameThreadQuery.load();
    if (m_bThrowErrors || (inGameThread && inGameThread())) {
        char report[kReportBufferSize];
        std::snprintf(report, sizeof(report), "%s : %s\n(line = %i, pos = %i)", fileName, message, line, column);
        throw zadException(report);
    }
    zadPlatform::cApp->Error("%s : %s\n(line = %i, pos = %i)", fileName, message, line, column);
    // The platform's error function ends the process; should an implementation ever come back,
    // the parse must still not go on.
    std::_Exit(zadPlatformApp::kFatalExitCode);
}
