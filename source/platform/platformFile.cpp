/*
 * Supplies the platform-neutral half of the file service: empty answers for two queries, and
 * whole-file copy, write and read built from the open operations a derived class overrides. Each
 * whole-file call opens a handle, moves the bytes and deletes the handle itself. The two that
 * write take their verdict from Commit, and mark the handle with Abandon first when a step failed,
 * so that a partial result is not committed.
 */
#include "platform/platformFile.h"

#include "framework/assert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

zadFileInfo& zadPlatformFile::GetFileInfo(zadFileInfo& out, const char* path)
{
    out.size = 0;
    out.isDirectory = false;
    out.isReadOnly = false;
    return out;
}

zadStr zadPlatformFile::GetEntryName()
{
    return zadStr();
}

bool zadPlatformFile::CopyFile(const char* destination, const char* source)
{
    zadFileHandle* in = OpenFileRead(source, false);
    if (!in) {
        return false;
    }
    zadFileHandle* out = OpenFileWrite(destination, false);
    if (!out) {
        delete in;
        return false;
    }
    int64 length = in->Length();
    bool ok = true;
    if (length < 0) {
        ok = false;
    } else if (length > 0) {
        uint64 remaining = static_cast<uint64>(length);
        // The buffer is the smaller of the file and one transfer. A file of two and a half times
        // kMaxTransfer goes through it in three rounds, the last one half full.
        uint64 pieceSize = remaining < zadFileHandle::kMaxTransfer ? remaining : zadFileHandle::kMaxTransfer;
        void* pScratch = std::malloc(pieceSize);
        ZAD_ASSERT(pScratch);
        if (!pScratch) {
            ok = false;
        }
        while (ok && remaining > 0) {
            uint64 piece = remaining < pieceSize ? remaining : pieceSize;
            ok = in->Read(pScratch, piece) && out->Write(pScratch, piece);
            remaining -= piece;
        }
        std::free(pScratch);
    }
    delete in;
    if (!ok) {
        // A failed copy leaves the previous destination in place.
        out->Abandon();
    }
    // Commit stands before the && so that it also runs after Abandon.
    ok = out->Commit() && ok;
    delete out;
    return ok;
}

bool zadPlatformFile::WriteWholeFile(const char* path, const void* data, uint64 size)
{
    zadFileHandle* file = OpenFileWrite(path, false);
    if (!file) {
        return false;
    }
    if (!file->Write(data, size)) {
        file->Abandon();
    }
    const bool written = file->Commit();
    delete file;
    return written;
}

int64 zadPlatformFile::ReadFileAlloc(const char* path, char** ppDest, int64 maxLength)
{
    *ppDest = nullptr;
    zadFileHandle* file = OpenFileRead(path, false);
    if (!file) {
        return -1;
    }
    int64 length = -1;
    int64 start = file->Tell();
    if (file->SeekFromEnd(0)) {
        length = file->Tell();
        file->Seek(start);
    }
    // The length comes from the open handle and is checked before anything is allocated. With
    // maxLength 10, a file of 11 bytes gives kFileTooLarge.
    if (length > maxLength) {
        delete file;
        return kFileTooLarge;
    }
    int64 result = length;
    if (length != 0 && length != -1) {
        // The extra byte, zeroed below, terminates the text.
        char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
        *ppDest = buffer;
        ZAD_ASSERT(*ppDest);
        if (buffer) {
            std::memset(buffer, 0, static_cast<size_t>(length) + 1);
            if (!file->Read(buffer, static_cast<uint64>(length))) {
                result = -1;
            }
        } else {
            result = -1;
        }
    }
    delete file;
    return result;
}
