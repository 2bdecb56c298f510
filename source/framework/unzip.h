// Zip archive reader beneath the package files.
//
// Opens an archive in the zip format (end-of-central-directory record, central directory, local
// file headers) and delivers the bytes of one member at a time, stored or deflated. An archive
// is read either from its file or from a copy of the whole file held in memory; both modes share
// every algorithm. Handles, buffers and the memory copy come from the "static" tagged heap.
//
// Archives are outside input (mods): every field is checked against the file before it is
// used, and a member's CRC-32 is checked as its last byte is delivered. Archives this reader
// does not handle (ZIP64, split archives, encrypted members, compression methods other than
// stored and deflated) are refused with the result codes below; the reason of the last refusal
// on the calling thread is kept for Unzip_GetLastErrorText (the reader prints nothing; its
// caller reports the reason in its own words).
#pragma once

#include "framework/types.h"

#include <cstdio>

// Result codes. Inflate errors pass through as zlib's own negative codes.
constexpr int32 kUnzipOk = 0;
constexpr int32 kUnzipErrno = -1;         // a seek or read failed
constexpr int32 kUnzipEndOfList = -100;   // no further member, or no current member
constexpr int32 kUnzipBadArgument = -102; // null handle, no member open, name too long
constexpr int32 kUnzipBadArchive = -103;  // wrong structure, or a feature not supported
constexpr int32 kUnzipOutOfMemory = -104;
constexpr int32 kUnzipDataMismatch = -105; // member data does not match its CRC-32 or size

// Names longer than this are refused by Unzip_LocateFile.
constexpr int32 kUnzipMaxLocateName = 255;

// Origin of the archive stream's seeks.
enum class zadUnzipOrigin { Start, Current, End };

// The archive stream: the one input abstraction over a file or a memory copy.
struct Unzip_Stream {
    std::FILE* file; // null in memory mode
    uint8* memory;   // the memory copy ("static" heap); null in file mode
    uint64 size;     // bytes in the archive file
    uint64 position; // read position
};

// Date split from a member's DOS date and time.
struct Unzip_Date {
    int32 seconds;
    int32 minutes;
    int32 hours;
    int32 day;   // day of month
    int32 month; // 0 to 11
    int32 year;
};

// One member's central-directory record. The 16-bit lengths (name, extra field, comment) are
// held as unsigned values, 0 to 65535; the other 16-bit fields are held sign-extended to 32 bits
// (flags 0x8000 read 0xFFFF8000); the 32-bit fields are held as they are.
struct Unzip_FileInfo {
    int32 versionMadeBy;
    int32 versionNeeded;
    int32 flags;
    int32 compressionMethod;
    uint32 dosDate;
    uint32 crc;
    uint32 compressedSize;
    uint32 uncompressedSize;
    int32 nameLength;
    int32 extraLength;
    int32 commentLength;
    int32 diskNumberStart;
    int32 internalAttributes;
    uint32 externalAttributes;
    Unzip_Date date;
};

struct Unzip_GlobalInfo {
    int32 entryCount;    // 0 to 65535
    int32 commentLength; // 0 to 65535
};

struct Unzip_MemberState;
struct Unzip_WholeReader;

// An open archive.
struct Unzip_Archive {
    Unzip_Stream stream;
    int32 entryCount;
    int32 commentLength;
    uint32 bytesBefore;       // bytes in front of the archive proper, added to every offset
    int32 memberNumber;       // index of the current member
    uint32 directoryPosition; // offset of the current member's central record (without bytesBefore)
    int32 currentValid;       // 1 when the current member's record was read without error
    uint32 endRecordPosition;
    uint32 directorySize;
    uint32 directoryOffset;
    Unzip_FileInfo currentInfo;
    uint32 localHeaderOffset; // of the current member
    Unzip_MemberState* openMember;
    Unzip_WholeReader* wholeReader; // inflater kept for whole-member reads; made on first use
};

// Opens path ("rb"); with inMemory the whole file is read into the "static" heap and the file
// is closed. Null on any failure. No member is current afterwards.
Unzip_Archive* Unzip_Open(const char* path, bool inMemory);
// Closes an open member, the file or the memory copy, and frees the handle.
int32 Unzip_Close(Unzip_Archive* archive);
int32 Unzip_GetGlobalInfo(Unzip_Archive* archive, Unzip_GlobalInfo* info);
// Copies min(comment length, size) bytes of the archive comment; NUL-terminates when the comment
// is shorter than the buffer. Bytes copied, or a negative code.
int32 Unzip_GetGlobalComment(Unzip_Archive* archive, char* buffer, uint32 size);

int32 Unzip_GoToFirstFile(Unzip_Archive* archive);
int32 Unzip_GoToNextFile(Unzip_Archive* archive);
int32 Unzip_GetFilePos(Unzip_Archive* archive, uint32* directoryPosition);
int32 Unzip_GoToFilePos(Unzip_Archive* archive, uint32 directoryPosition);

// Reads the current member's central record. info, localHeaderOffset and name may be null; the
// name is cut to nameSize bytes and NUL-terminated when shorter than the buffer.
int32 Unzip_GetCurrentFileInfo(Unzip_Archive* archive, Unzip_FileInfo* info, uint32* localHeaderOffset, char* name,
                               uint32 nameSize);
int32 Unzip_GetCurrentFileInfo(Unzip_Archive* archive, Unzip_FileInfo* info, char* name, uint32 nameSize);

// Makes the first member called name current. caseMode 1 compares bytes; any other mode
// compares ASCII letters without case.
int32 Unzip_LocateFile(Unzip_Archive* archive, const char* name, int32 caseMode);
int32 Unzip_CompareNames(const char* a, const char* b, int32 caseMode);

// Checks the current member's central record and local header and opens it for reading. A
// member whose central record needs ZIP64 is refused; a ZIP64 block in the local header alone
// (as streaming writers make) is read and compared like the plain fields.
int32 Unzip_OpenCurrentFile(Unzip_Archive* archive);
// Bytes delivered, 0 at the member's end, or a negative code.
int32 Unzip_ReadCurrentFile(Unzip_Archive* archive, void* buffer, uint32 length);
// Reads the open member whole, before any piece of it was read, into buffer, which holds
// capacity bytes (at least the member's uncompressed size). The bytes go straight into buffer;
// a deflated member's stream must end exactly at its recorded size. With checkCrc the data must
// match the recorded CRC-32 (a caller that has verified the member once may leave it out).
// kUnzipOk, or a negative code with the reason kept for Unzip_GetLastErrorText; the member
// stays open and failed until it is closed.
int32 Unzip_ReadCurrentFileWhole(Unzip_Archive* archive, void* buffer, uint64 capacity, bool checkCrc);
int32 Unzip_Tell(Unzip_Archive* archive);
int32 Unzip_Eof(Unzip_Archive* archive);
// With a null buffer the remaining length of the local extra field; else copies up to size bytes.
int32 Unzip_GetLocalExtraField(Unzip_Archive* archive, void* buffer, uint32 size);
int32 Unzip_CloseCurrentFile(Unzip_Archive* archive);

// Opens path "rb" as a new handle that starts from the existing handle's directory state.
Unzip_Archive* Unzip_Duplicate(const char* path, Unzip_Archive* existing);

// Why the last open, member open or read on this thread was refused ("" when none was).
const char* Unzip_GetLastErrorText();
