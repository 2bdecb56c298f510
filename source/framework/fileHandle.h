// One open file: the handle through which every layer reads and writes a file. The platform
// file service (platform/platformFile.h) creates handles for the disk; the foundation reaches
// files through the file access its hooks provide (framework/hooks.h). Handles are owned by
// the caller, who deletes them (often through a zadSharedPtr).
#pragma once

#include "framework/types.h"

class zadFileHandle {
public:
    // Read and Write move at most this many bytes per system call.
    static constexpr uint64 kMaxTransfer = 0x100000;
    // Printf formats into a buffer of this size; longer results are cut to one byte less.
    static constexpr int32 kPrintfBufferSize = 2048;

    zadFileHandle() = default;
    zadFileHandle(const zadFileHandle&) = delete;
    zadFileHandle& operator=(const zadFileHandle&) = delete;
    virtual ~zadFileHandle() = default;

    // Position, -1 on error.
    virtual int64 Tell() { return -1; }
    // From the start of the file.
    virtual bool Seek(int64 offset) { return false; }
    // Relative to the end of the file.
    virtual bool SeekFromEnd(int64 offset) { return false; }
    // Fail as soon as a step fails or moves fewer bytes than asked; bytes moved before stay moved.
    virtual bool Read(void* buffer, uint64 size) { return false; }
    virtual bool Write(const void* buffer, uint64 size) { return false; }
    // Formats into a per-thread buffer of kPrintfBufferSize bytes and writes the text without
    // its terminator; Write's result.
    virtual bool Printf(const char* format, ...) ZAD_PRINTF_FMT(2, 3);
    // Tell, SeekFromEnd(0), Tell is the length, Seek back to the first position.
    virtual int64 Length();
    // Gives up a replacement that is being written (OpenFileWrite without append): when the
    // handle is deleted the previous file stays as it was.
    virtual void Abandon() {}
    // Finishes the file and answers whether all of it is kept. A replacement that is being
    // written (OpenFileWrite without append) is forced to the disk, closed and renamed over the
    // previous file; false when a write failed, it was abandoned or one of those steps failed,
    // and the previous file then stays as it was. Any other file is closed. Only deleting the
    // handle may follow. Deleting a handle that was not committed commits it without a result:
    // a writer that must know whether its file took the old one's place calls Commit.
    virtual bool Commit() { return true; }
};
