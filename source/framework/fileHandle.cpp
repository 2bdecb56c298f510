/*
 * Supplies the two handle operations that build on the others: formatted text goes out through
 * Write, and the length comes from seeking to the end and back.
 */
#include "framework/fileHandle.h"

#include <cstdarg>
#include <cstdio>

namespace {
// Several threads may print into files at once: each has its own formatting buffer.
thread_local char tPrintfBuffer[zadFileHandle::kPrintfBufferSize];
} // namespace

bool zadFileHandle::Printf(const char* format, ...)
{
    if (!format) {
        return false;
    }
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(tPrintfBuffer, sizeof(tPrintfBuffer), format, args);
    va_end(args);
    if (n < 0) {
        return false;
    }
    uint64 length = static_cast<uint64>(n);
    // vsnprintf reports the length of the whole text even when it was cut: 3000 is reduced to 2047
    // here.
    if (length >= sizeof(tPrintfBuffer)) {
        length = sizeof(tPrintfBuffer) - 1;
    }
    return Write(tPrintfBuffer, length);
}

int64 zadFileHandle::Length()
{
    int64 position = Tell();
    if (!SeekFromEnd(0)) {
        return -1;
    }
    int64 length = Tell();
    Seek(position);
    return length;
}
