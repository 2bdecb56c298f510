/*
 * Reads zip archives from a file or from a copy held in memory. Opening finds the end record and
 * works out where the central directory lies; the handle then steps through that directory,
 * keeping one current record. Opening a member checks its central record against its local header
 * before any data is read, and the data then comes either in pieces or in one whole read, with a
 * CRC-32 check. File access goes through the tracked stream functions, so the directory, member
 * and message code can share one file position. Refusals leave a text in a per-thread buffer.
 */
#include "framework/unzip.h"

#include "framework/hooks.h"

#include <zlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <initializer_list>

// Read state of the one open member of a handle.
struct Unzip_MemberState {
    uint8* buffer; // kInputBufferSize bytes of compressed input, made by the first read
    // For a stored member nothing is inflated, but next_in and avail_in still serve as the cursor
    // into the input buffer.
    z_stream inflater;
    // Tells FreeMember whether inflateEnd is due; it stays false for stored members and when
    // inflate could not be started.
    bool inflateStarted;
    int32 inflateResult;      // result of starting inflate (deflated members, at the first read)
    // Once set, a whole read is refused, because it must begin at the member's first byte.
    bool readStarted;         // a piece was read, or the member was read whole
    uint32 directoryPosition; // of the member's central record, to name it in messages
    uint32 compressedSize;
    uint64 dataPosition; // file position of the next compressed bytes (bytes before included)
    uint64 extraOffset;  // file position of the local extra field
    uint32 extraLength;
    // Bytes of the extra field already handed out, so successive calls continue where the last one
    // stopped.
    uint32 extraRead;
    // Bytes not yet taken from the stream. Bytes waiting in the input buffer are already
    // subtracted, so this can be 0 while data is still to be delivered.
    uint32 compressedRemaining;
    // Bytes not yet delivered to the caller; the read position and the end test are both derived
    // from it.
    uint32 uncompressedRemaining;
    uint32 uncompressedSize;
    uint32 crcExpected;
    uint32 crcRunning;
    // Keeps the check to one run per member, and is also set by a whole read, which does not feed
    // crcRunning.
    bool crcChecked;
    int32 failure;          // a read failure is kept: later reads return it again
    Unzip_Stream ownStream; // memory mode: the member's own read position
    Unzip_Stream* stream;   // the stream the member reads from
    int32 method;
    uint32 bytesBefore;
};

// The inflater and disk input buffer of whole-member reads, made by the first deflated one and
// kept with the handle until it is closed.
struct Unzip_WholeReader {
    z_stream inflater;
    // True once inflateInit2 succeeded: the next whole read then only resets the inflater, and
    // closing the handle must end it.
    bool ready;
    uint8* input; // kWholeInputChunk bytes (file mode only)
};

namespace {

constexpr uint32 kInputBufferSize = 64 * 1024;
// Compressed bytes read per step when a member is read whole from a file.
constexpr uint32 kWholeInputChunk = 256 * 1024;
// Deflate cannot expand data by more than this factor (plus a little per stream), so a member
// that claims more is damaged; refusing it keeps a forged size from asking for gigabytes.
constexpr uint64 kMaxInflateRatio = 1032;
// Signatures are compared as little-endian 32-bit values, so this one is the bytes 50 4B 01 02 in
// the file.
constexpr uint32 kCentralSignature = 0x02014B50;
constexpr uint32 kLocalSignature = 0x04034B50;
constexpr uint32 kZip64LocatorSignature = 0x07064B50;
constexpr uint32 kEndRecordSize = 22;
constexpr uint32 kCentralRecordSize = 46;
constexpr uint32 kLocalHeaderSize = 30;
constexpr uint32 kZip64LocatorSize = 20;
constexpr uint32 kMaxEndRecordSearch = 0xFFFF;
// Each search window is 4 bytes longer than this step, so neighbouring windows overlap and a
// signature across their border is still seen whole.
constexpr uint32 kSearchStep = 1024;
constexpr uint16 kZip64ExtraId = 0x0001;
constexpr int32 kFlagEncrypted = 0x0001;
constexpr int32 kFlagDataDescriptor = 0x0008;
constexpr int32 kMethodStored = 0;
constexpr int32 kMethodDeflated = 8;
// A 32-bit size or offset holding this value says that the real one is in a ZIP64 record.
constexpr uint32 kZip64Marker = 0xFFFFFFFFu;

// One text per thread, so a failure on one thread does not overwrite the message another thread is
// about to read.
thread_local char tLastError[512];

// Records why an operation was refused; returns code. The caller decides how to report it.
int32 Fail(int32 code, const char* function, const char* format, ...) ZAD_PRINTF_FMT(3, 4);
int32 Fail(int32 code, const char* function, const char* format, ...)
{
    // Both steps cut overlong text instead of overrunning their buffers. The message is formatted
    // here first, then joined to the function name in the thread's buffer.
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::snprintf(tLastError, sizeof(tLastError), "%s: %s", function, text);
    return code;
}

// Called when an archive or a member is opened. The other calls leave an older text in place, so
// the text means something only after a call that reported failure.
void ClearError()
{
    tLastError[0] = '\0';
}

void* Allocate(size_t size)
{
    return Foundation_Allocate(size);
}

void Release(void* ptr)
{
    Foundation_Release(ptr);
}

// ---- archive stream ---------------------------------------------------------------------------

int32 StreamSeek(Unzip_Stream& s, int64 offset, zadUnzipOrigin origin)
{
    uint64 base = 0;
    switch (origin) {
    case zadUnzipOrigin::Start:
        base = 0;
        break;
    case zadUnzipOrigin::Current:
        base = s.position;
        break;
    case zadUnzipOrigin::End:
        base = s.size;
        break;
    }
    // Both modes refuse positions outside the archive, so no read ever starts beyond it.
    uint64 target = 0;
    if (offset < 0) {
        // Negates without overflow even for the smallest int64, whose positive value does not fit:
        // for -5 this gives 4 + 1 = 5.
        uint64 back = static_cast<uint64>(-(offset + 1)) + 1;
        if (back > base) {
            return kUnzipErrno;
        }
        target = base - back;
    } else {
        uint64 forward = static_cast<uint64>(offset);
        // Compares with the room left instead of adding first, so a huge offset cannot wrap round.
        // Standing exactly at the end of the archive is allowed.
        if (base > s.size || forward > s.size - base) {
            return kUnzipErrno;
        }
        target = base + forward;
    }
    // The tracked position changes only after the file has really moved. In memory mode there is
    // nothing to move but that number.
    if (s.file && fseeko(s.file, static_cast<off_t>(target), SEEK_SET) != 0) {
        return kUnzipErrno;
    }
    s.position = target;
    return kUnzipOk;
}

// Reads exactly count bytes; a short read fails.
int32 StreamRead(Unzip_Stream& s, void* buffer, uint64 count)
{
    if (count == 0) {
        return kUnzipOk;
    }
    // A request that does not fit is refused before anything is read, and the position stays where
    // it was.
    if (s.position > s.size || count > s.size - s.position) {
        return kUnzipErrno;
    }
    if (s.file) {
        size_t got = std::fread(buffer, 1, count, s.file);
        // Counts the bytes actually read even when the read falls short, so that the tracked
        // position still follows the file's own.
        s.position += got;
        if (got != count) {
            return kUnzipErrno;
        }
    } else {
        std::memcpy(buffer, s.memory + s.position, count);
        s.position += count;
    }
    return kUnzipOk;
}

// Moves to position unless the stream already stands there.
int32 StreamSeekTo(Unzip_Stream& s, uint64 position)
{
    // Every access to the stream goes through these functions, so the tracked position is the
    // file's own and an unneeded seek can be left out.
    if (s.position == position) {
        return kUnzipOk;
    }
    if (position > static_cast<uint64>(INT64_MAX)) {
        return kUnzipErrno;
    }
    return StreamSeek(s, static_cast<int64>(position), zadUnzipOrigin::Start);
}

uint32 Get32(const uint8* p)
{
    // Each byte is widened before its shift; shifting a byte of 0x80 or more by 24 as a plain int
    // would reach the sign bit.
    return static_cast<uint32>(p[0]) | (static_cast<uint32>(p[1]) << 8) | (static_cast<uint32>(p[2]) << 16) |
           (static_cast<uint32>(p[3]) << 24);
}

// 16-bit fields are held sign-extended to 32 bits.
int32 Get16(const uint8* p)
{
    // 0xFFFF gives -1 here. Tests against 0, tests of low flag bits and comparisons between two
    // fields read this way still work; lengths and counts use Get16Unsigned instead.
    return static_cast<int32>(static_cast<int16>(static_cast<uint16>(p[0] | (p[1] << 8))));
}

uint16 Get16Unsigned(const uint8* p)
{
    return static_cast<uint16>(p[0] | (p[1] << 8));
}

// Frees whichever backing the stream has, the open file or the memory copy, and clears the pointer
// so that a second call does nothing.
void CloseStream(Unzip_Stream& s)
{
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    if (s.memory) {
        Release(s.memory);
        s.memory = nullptr;
    }
}

// ---- end record -------------------------------------------------------------------------------

// Position of the end-of-central-directory record, or 0 when none is found in the last 64 KiB.
uint64 FindEndRecord(Unzip_Stream& s)
{
    if (StreamSeek(s, 0, zadUnzipOrigin::End) != kUnzipOk) {
        return 0;
    }
    uint64 fileSize = s.position;
    // Limits the search to the end of the file, since only the archive comment may follow the
    // record. A file of 4 bytes or less skips the loop and gives 0.
    uint64 maxBack = fileSize < kMaxEndRecordSearch ? fileSize : kMaxEndRecordSearch;
    uint8* window = static_cast<uint8*>(Allocate(kSearchStep + 4));
    uint64 found = 0;
    uint64 back = 4;
    while (back < maxBack) {
        // For a 3000-byte file the first window covers bytes 1972 to 2999 and the second 948 to
        // 1975, each 1028 bytes long; the last window is pulled in to maxBack.
        back = (back + kSearchStep > maxBack) ? maxBack : back + kSearchStep;
        uint64 readPos = fileSize - back;
        uint64 readSize = (kSearchStep + 4 < fileSize - readPos) ? kSearchStep + 4 : fileSize - readPos;
        if (StreamSeekTo(s, readPos) != kUnzipOk || StreamRead(s, window, readSize) != kUnzipOk) {
            break;
        }
        // Starts at the last index where four bytes still fit and goes backwards, so the signature
        // nearest the end of the file wins.
        for (uint64 i = readSize - 3; i-- > 0;) {
            if (window[i] == 0x50 && window[i + 1] == 0x4B && window[i + 2] == 0x05 && window[i + 3] == 0x06) {
                found = readPos + i;
                break;
            }
        }
        // Position 0 doubles as the sign for nothing found, so a record at the very first byte
        // counts as missing.
        if (found != 0) {
            break;
        }
    }
    Release(window);
    return found;
}

// Reads the end record and fills the handle's directory fields; kUnzipOk or a refusal.
int32 ReadEndRecord(Unzip_Archive& a)
{
    static const char* const kFn = "Unzip_Open";
    Unzip_Stream& s = a.stream;
    uint64 end = FindEndRecord(s);
    if (end == 0) {
        return Fail(kUnzipBadArchive, kFn,
                    "not a zip archive: no end-of-central-directory record in the last 64 KiB "
                    "(or one at the first byte)");
    }
    // Positions are kept in 32-bit fields of the handle; this test is what makes the narrowing of
    // end further down lossless.
    if (end > 0xFFFFFFFFull) {
        return Fail(kUnzipBadArchive, kFn, "archive larger than 4 GiB needs ZIP64, which is not supported");
    }
    uint8 rec[kEndRecordSize];
    if (StreamSeekTo(s, end) != kUnzipOk || StreamRead(s, rec, sizeof(rec)) != kUnzipOk) {
        return Fail(kUnzipBadArchive, kFn, "end-of-central-directory record cut short by the end of the file");
    }
    int32 thisDisk = Get16(rec + 4);
    int32 directoryDisk = Get16(rec + 6);
    // Counts and lengths are unsigned: 0 to 65535.
    int32 entriesHere = Get16Unsigned(rec + 8);
    int32 entries = Get16Unsigned(rec + 10);
    uint32 directorySize = Get32(rec + 12);
    uint32 directoryOffset = Get32(rec + 16);
    int32 commentLength = Get16Unsigned(rec + 20);

    bool zip64 = directorySize == kZip64Marker || directoryOffset == kZip64Marker;
    // A ZIP64 locator, when present, stands directly before the end record. The size test keeps
    // the subtraction from wrapping in a very short archive.
    if (end >= kZip64LocatorSize) {
        uint8 sig[4];
        if (StreamSeekTo(s, end - kZip64LocatorSize) == kUnzipOk && StreamRead(s, sig, 4) == kUnzipOk &&
            Get32(sig) == kZip64LocatorSignature) {
            zip64 = true;
        }
    }
    if (zip64) {
        return Fail(kUnzipBadArchive, kFn, "ZIP64 archives are not supported");
    }
    if (thisDisk != 0 || directoryDisk != 0) {
        return Fail(kUnzipBadArchive, kFn,
                    "split or spanned archives are not supported (disk %d, directory on disk %d)", thisDisk,
                    directoryDisk);
    }
    // An archive on a single disk has the same count in both fields.
    if (entries != entriesHere) {
        return Fail(kUnzipBadArchive, kFn, "entry counts differ (%d in total, %d on this disk)", entries, entriesHere);
    }
    if (end + kEndRecordSize + static_cast<uint64>(commentLength) > s.size) {
        return Fail(kUnzipBadArchive, kFn, "archive comment runs past the end of the file");
    }
    // Added in 64 bits, because an offset and a size that each fit 32 bits can have a sum that
    // does not.
    uint64 directoryEnd = static_cast<uint64>(directoryOffset) + directorySize;
    if (end < directoryEnd) {
        return Fail(kUnzipBadArchive, kFn, "central directory (offset %u, size %u) lies beyond the end record",
                    directoryOffset, directorySize);
    }
    // An entry count the directory cannot hold is not refused here: the walk reads every record
    // within the directory's bounds and stops at the first that does not fit, so a directory
    // that breaks off keeps the members before the break.
    a.endRecordPosition = static_cast<uint32>(end);
    a.entryCount = entries;
    a.commentLength = commentLength;
    a.directorySize = directorySize;
    a.directoryOffset = directoryOffset;
    // The directory is taken to end right at the end record, so any surplus is data put in front
    // of the archive. With offset 1000, size 200 and the end record at 1500, 300 bytes come before
    // and the directory really starts at 1300.
    a.bytesBefore = static_cast<uint32>(end - directoryEnd);
    return kUnzipOk;
}

// ---- central records --------------------------------------------------------------------------

uint64 DirectoryStart(const Unzip_Archive& a)
{
    // Offsets stored in the archive do not count the bytes in front of it, so bytesBefore is added
    // wherever one becomes a file position.
    return static_cast<uint64>(a.directoryOffset) + a.bytesBefore;
}

uint64 DirectoryEnd(const Unzip_Archive& a)
{
    return DirectoryStart(a) + a.directorySize;
}

void SplitDosDate(uint32 v, Unzip_Date& d)
{
    // The low 16 bits hold the time and the high 16 the date. Seconds are stored halved, so 29
    // means 58.
    d.seconds = static_cast<int32>((v & 0x1F) * 2);
    d.minutes = static_cast<int32>((v >> 5) & 0x3F);
    d.hours = static_cast<int32>((v >> 11) & 0x1F);
    d.day = static_cast<int32>((v >> 16) & 0x1F);
    // Months come out counted from 0: a stored 3, March, becomes 2. A stored year of 40 becomes
    // 2020.
    d.month = static_cast<int32>((v >> 21) & 0xF) - 1;
    d.year = static_cast<int32>(v >> 25) + 1980;
}

// Reads the central record at the handle's directory position.
int32 ReadCentralRecord(Unzip_Archive& a, Unzip_FileInfo* infoOut, uint32* localOffsetOut, char* name, uint32 nameSize)
{
    static const char* const kFn = "Unzip_GetCurrentFileInfo";
    // directoryPosition is relative to the archive's own start, and a caller can set it to any
    // value through Unzip_GoToFilePos, so the bounds are tested on every read.
    uint64 pos = static_cast<uint64>(a.directoryPosition) + a.bytesBefore;
    uint64 dirStart = DirectoryStart(a);
    uint64 dirEnd = DirectoryEnd(a);
    if (pos < dirStart || pos + kCentralRecordSize > dirEnd) {
        return Fail(kUnzipBadArchive, kFn, "central record at %u lies outside the central directory",
                    a.directoryPosition);
    }
    uint8 rec[kCentralRecordSize];
    if (StreamSeekTo(a.stream, pos) != kUnzipOk) {
        return kUnzipErrno;
    }
    if (StreamRead(a.stream, rec, sizeof(rec)) != kUnzipOk) {
        return kUnzipErrno;
    }
    if (Get32(rec) != kCentralSignature) {
        return Fail(kUnzipBadArchive, kFn, "central record at %u has a wrong signature", a.directoryPosition);
    }
    // Collected in a local first: the caller's structure is written only when the whole record has
    // passed, so a failure leaves it as it was.
    Unzip_FileInfo info;
    info.versionMadeBy = Get16(rec + 4);
    info.versionNeeded = Get16(rec + 6);
    info.flags = Get16(rec + 8);
    info.compressionMethod = Get16(rec + 10);
    info.dosDate = Get32(rec + 12);
    info.crc = Get32(rec + 16);
    info.compressedSize = Get32(rec + 20);
    info.uncompressedSize = Get32(rec + 24);
    info.nameLength = Get16Unsigned(rec + 28);
    info.extraLength = Get16Unsigned(rec + 30);
    info.commentLength = Get16Unsigned(rec + 32);
    info.diskNumberStart = Get16(rec + 34);
    info.internalAttributes = Get16(rec + 36);
    info.externalAttributes = Get32(rec + 38);
    uint32 localOffset = Get32(rec + 42);
    SplitDosDate(info.dosDate, info.date);

    uint64 recordEnd = pos + kCentralRecordSize + static_cast<uint64>(info.nameLength) +
                       static_cast<uint64>(info.extraLength) + static_cast<uint64>(info.commentLength);
    // Name, extra field and comment must end inside the directory. Unzip_GoToNextFile relies on
    // this when it adds the three lengths to step to the next record.
    if (recordEnd > dirEnd) {
        return Fail(kUnzipBadArchive, kFn, "central record at %u runs past the central directory", a.directoryPosition);
    }
    // The name follows the fixed part directly, so the stream already stands on it. It gets a
    // terminator only when there is room: a name of 8 bytes fills a buffer of 8 without one, while
    // a buffer of 9 gets it at index 8.
    if (name && nameSize > 0) {
        uint32 copy = static_cast<uint32>(info.nameLength) < nameSize ? static_cast<uint32>(info.nameLength) : nameSize;
        if (StreamRead(a.stream, name, copy) != kUnzipOk) {
            return kUnzipErrno;
        }
        if (static_cast<uint32>(info.nameLength) < nameSize) {
            name[info.nameLength] = '\0';
        }
    }
    if (infoOut) {
        *infoOut = info;
    }
    if (localOffsetOut) {
        *localOffsetOut = localOffset;
    }
    return kUnzipOk;
}

// Re-reads the record at the directory position into the handle's current info.
int32 LoadCurrent(Unzip_Archive& a)
{
    int32 code = ReadCentralRecord(a, &a.currentInfo, &a.localHeaderOffset, nullptr, 0);
    // Other calls look at this flag before using currentInfo, which still describes the earlier
    // record after a failed load.
    a.currentValid = (code == kUnzipOk) ? 1 : 0;
    return code;
}

void FreeMember(Unzip_MemberState* m)
{
    if (!m) {
        return;
    }
    // inflateEnd may run only on an inflater that was started, and it must run before the memory
    // holding it goes.
    if (m->inflateStarted) {
        inflateEnd(&m->inflater);
    }
    Release(m->buffer);
    Release(m);
}

void FreeWholeReader(Unzip_WholeReader* w)
{
    if (!w) {
        return;
    }
    if (w->ready) {
        inflateEnd(&w->inflater);
    }
    Release(w->input);
    Release(w);
}

// Names a member in messages: its name as stored (cut to fit), or the offset of its central
// record when the name cannot be read. The member number is no guide, since a handle moved with
// Unzip_GoToFilePos keeps the number it had.
const char* MemberLabel(Unzip_Archive& a, uint32 directoryPosition, char* text, size_t size)
{
    uint8 rec[kCentralRecordSize];
    char name[128];
    // Reading the label moves the archive's stream. That is harmless to the callers, because each
    // data or directory read seeks to its own position first.
    uint64 pos = static_cast<uint64>(directoryPosition) + a.bytesBefore;
    if (pos + kCentralRecordSize <= DirectoryEnd(a) && StreamSeekTo(a.stream, pos) == kUnzipOk &&
        StreamRead(a.stream, rec, sizeof(rec)) == kUnzipOk) {
        uint32 length = Get16Unsigned(rec + 28);
        // At most 127 bytes are shown, leaving room for the terminator; a longer name is followed
        // by three dots in the message.
        uint32 copy = length < sizeof(name) - 1 ? length : static_cast<uint32>(sizeof(name) - 1);
        if (pos + kCentralRecordSize + length <= DirectoryEnd(a) && StreamRead(a.stream, name, copy) == kUnzipOk) {
            name[copy] = '\0';
            for (uint32 i = 0; i < copy; ++i) {
                if (static_cast<uint8>(name[i]) < 0x20) {
                    name[i] = '?'; // a control byte in a name is not printed
                }
            }
            std::snprintf(text, size, "\"%s\"%s", name, copy < length ? "..." : "");
            return text;
        }
    }
    std::snprintf(text, size, "at central-directory offset %u", directoryPosition);
    return text;
}

// The sizes a local header records. Sizes of 0xFFFFFFFF are taken from the header's ZIP64 extra
// block when it has one (uncompressed size first, then compressed size, each 8 bytes, present
// only for the fields that hold the marker); a size that does not fit 32 bits stays the marker.
int32 LocalSizes(Unzip_Stream& s, uint64 extraOffset, uint32 extraLength, uint32& compressedSize,
                 uint32& uncompressedSize)
{
    // Plain 32-bit sizes need no extra block, so the usual member costs no further read.
    if (compressedSize != kZip64Marker && uncompressedSize != kZip64Marker) {
        return kUnzipOk;
    }
    uint32 at = 0;
    // Walks the extra field as blocks of a 2-byte id, a 2-byte length and the data. Fewer than 4
    // bytes left over cannot hold another block and end the walk.
    while (at + 4 <= extraLength) {
        uint8 head[4];
        if (StreamSeekTo(s, extraOffset + at) != kUnzipOk || StreamRead(s, head, 4) != kUnzipOk) {
            return kUnzipErrno;
        }
        uint32 blockLength = Get16Unsigned(head + 2);
        if (Get16Unsigned(head) == kZip64ExtraId) {
            uint8 values[16];
            // The block's own length is not trusted: the read is cut to what the extra field still
            // holds and then to the 16 bytes of values.
            uint32 available = blockLength < extraLength - at - 4 ? blockLength : extraLength - at - 4;
            available = available < sizeof(values) ? available : static_cast<uint32>(sizeof(values));
            if (StreamRead(s, values, available) != kUnzipOk) {
                return kUnzipErrno;
            }
            uint32 used = 0;
            // Only marked fields take up 8 bytes. When both are marked the compressed size is at
            // offset 8; when it alone is marked, it is at offset 0.
            for (uint32* field : {&uncompressedSize, &compressedSize}) {
                if (*field != kZip64Marker) {
                    continue;
                }
                if (used + 8 > available) {
                    break;
                }
                uint64 value = Get32(values + used) | (static_cast<uint64>(Get32(values + used + 4)) << 32);
                if (value < kZip64Marker) {
                    *field = static_cast<uint32>(value);
                }
                used += 8;
            }
            return kUnzipOk;
        }
        // The 4 counts the block's header, so a block of length 0 still moves the walk forward.
        at += 4 + blockLength;
    }
    return kUnzipOk;
}

// Where a checked member's data and local extra field lie.
struct MemberPlace {
    uint64 dataPosition;
    uint64 extraOffset;
    uint32 extraLength;
};

// Checks the current member's central record and local header before any of its data is read;
// kUnzipOk with the member's place, or a refusal reported under the name fn.
int32 CheckMember(Unzip_Archive& a, const char* fn, MemberPlace& place)
{
    const Unzip_FileInfo& info = a.currentInfo;
    char label[200];
    // Called only while a refusal is being put together, so a member that passes costs no extra
    // read for its name.
    auto name = [&]() { return MemberLabel(a, a.directoryPosition, label, sizeof(label)); };

    // The tests on the central record come first, since they need no reading; the local header is
    // read only for a member that passes them.
    if (info.flags & kFlagEncrypted) {
        return Fail(kUnzipBadArchive, fn, "member %s is encrypted; encrypted members are not supported", name());
    }
    if (info.compressionMethod != kMethodStored && info.compressionMethod != kMethodDeflated) {
        return Fail(kUnzipBadArchive, fn,
                    "member %s uses compression method %d; only stored (0) and deflated (8) "
                    "are supported",
                    name(), info.compressionMethod);
    }
    // Only what the central record itself needs decides: a local header may carry a ZIP64 block
    // (writers that stream do) while the central record holds plain 32-bit values.
    if (info.compressedSize == kZip64Marker || info.uncompressedSize == kZip64Marker ||
        a.localHeaderOffset == kZip64Marker) {
        return Fail(kUnzipBadArchive, fn, "member %s needs ZIP64, which is not supported", name());
    }
    if (info.diskNumberStart != 0) {
        return Fail(kUnzipBadArchive, fn, "member %s starts on disk %d; split archives are not supported", name(),
                    info.diskNumberStart);
    }
    // Stored data is copied as it is, so the sizes must agree. Unzip_ReadCurrentFileWhole counts
    // on this when it reads the uncompressed size straight from the archive.
    if (info.compressionMethod == kMethodStored && info.compressedSize != info.uncompressedSize) {
        return Fail(kUnzipBadArchive, fn, "stored member %s has different sizes (%u and %u)", name(),
                    info.compressedSize, info.uncompressedSize);
    }
    // Worked out in 64 bits: 10 compressed bytes may claim at most 10 × 1032 + 1024 = 11344 bytes.
    if (info.compressionMethod == kMethodDeflated &&
        info.uncompressedSize > static_cast<uint64>(info.compressedSize) * kMaxInflateRatio + 1024) {
        return Fail(kUnzipBadArchive, fn,
                    "deflated member %s claims %u bytes, more than its %u compressed bytes "
                    "can hold",
                    name(), info.uncompressedSize, info.compressedSize);
    }

    // The local header.
    uint64 dirStart = DirectoryStart(a);
    uint64 headerPos = static_cast<uint64>(a.localHeaderOffset) + a.bytesBefore;
    // Members lie in front of the central directory, so a header that reaches into it is refused.
    if (headerPos + kLocalHeaderSize > dirStart) {
        return Fail(kUnzipBadArchive, fn, "local header of member %s lies outside the archive data", name());
    }
    uint8 head[kLocalHeaderSize];
    if (StreamSeekTo(a.stream, headerPos) != kUnzipOk || StreamRead(a.stream, head, sizeof(head)) != kUnzipOk) {
        return Fail(kUnzipErrno, fn, "local header of member %s cannot be read", name());
    }
    if (Get32(head) != kLocalSignature) {
        return Fail(kUnzipBadArchive, fn, "local header of member %s has a wrong signature", name());
    }
    int32 flags = Get16(head + 6);
    int32 method = Get16(head + 8);
    uint32 crc = Get32(head + 14);
    uint32 compressedSize = Get32(head + 18);
    uint32 uncompressedSize = Get32(head + 22);
    int32 nameLength = Get16Unsigned(head + 26);
    int32 extraLength = Get16Unsigned(head + 28);
    uint64 extraPos = headerPos + kLocalHeaderSize + static_cast<uint64>(nameLength);
    uint64 dataPos = extraPos + static_cast<uint64>(extraLength);
    // Keeps the extra field and all compressed bytes inside the archive. InflateWhole hands the
    // memory copy to zlib without another bounds test because of this.
    if (dataPos + info.compressedSize > dirStart) {
        return Fail(kUnzipBadArchive, fn, "data of member %s runs past the archive data", name());
    }
    if (flags & kFlagEncrypted) {
        return Fail(kUnzipBadArchive, fn, "member %s is encrypted; encrypted members are not supported", name());
    }
    if (method != info.compressionMethod) {
        return Fail(kUnzipBadArchive, fn, "local header of member %s names another compression method", name());
    }
    // With this flag the CRC and the sizes follow the data and the local header need not hold
    // them, so only the central record's values are used.
    if (!(flags & kFlagDataDescriptor)) {
        if (LocalSizes(a.stream, extraPos, static_cast<uint32>(extraLength), compressedSize, uncompressedSize) !=
            kUnzipOk) {
            return Fail(kUnzipErrno, fn, "local extra field of member %s cannot be read", name());
        }
        if (crc != info.crc || compressedSize != info.compressedSize || uncompressedSize != info.uncompressedSize) {
            return Fail(kUnzipBadArchive, fn, "local header of member %s does not match its central record", name());
        }
    }
    // The name itself is not compared, only its length.
    if (nameLength != info.nameLength) {
        return Fail(kUnzipBadArchive, fn, "local header of member %s has another name length", name());
    }
    place.dataPosition = dataPos;
    place.extraOffset = extraPos;
    place.extraLength = static_cast<uint32>(extraLength);
    return kUnzipOk;
}

int32 MemberFail(Unzip_MemberState* m, int32 code)
{
    // Makes the failure permanent for this opening of the member; opening it again starts with a
    // fresh state.
    m->failure = code;
    return code;
}

// Checks a member's data, read whole, against its recorded CRC-32.
int32 CheckCrc(Unzip_Archive& a, Unzip_MemberState* m, const char* fn, uint32 computed)
{
    if (computed == m->crcExpected) {
        return kUnzipOk;
    }
    char label[200];
    Fail(kUnzipDataMismatch, fn, "data of member %s fails its CRC-32 check (recorded %08X, computed %08X)",
         MemberLabel(a, m->directoryPosition, label, sizeof(label)), m->crcExpected, computed);
    return MemberFail(m, kUnzipDataMismatch);
}

} // namespace

// ---- opening and closing ----------------------------------------------------------------------

Unzip_Archive* Unzip_Open(const char* path, bool inMemory)
{
    static const char* const kFn = "Unzip_Open";
    ClearError();
    if (!path) {
        Fail(kUnzipBadArgument, kFn, "no path given");
        return nullptr;
    }
    char osPath[kFoundationMaxPath];
    if (!Foundation_Files().resolvePath(path, osPath, sizeof(osPath))) {
        Fail(kUnzipBadArgument, kFn, "path too long: %s", path);
        return nullptr;
    }
    // The path as given appears in the messages, the resolved one is used only for opening the
    // file.
    std::FILE* file = std::fopen(osPath, "rb");
    if (!file) {
        Fail(kUnzipErrno, kFn, "cannot open %s: %s", path, std::strerror(errno));
        return nullptr;
    }
    Unzip_Stream stream = {file, nullptr, 0, 0};
    if (fseeko(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        Fail(kUnzipErrno, kFn, "cannot seek in %s", path);
        return nullptr;
    }
    off_t size = ftello(file);
    // The file must be back at its start, because the stream's tracked position is 0 and
    // StreamSeekTo leaves out a seek to where it believes it stands.
    if (size < 0 || fseeko(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        Fail(kUnzipErrno, kFn, "cannot find the size of %s", path);
        return nullptr;
    }
    stream.size = static_cast<uint64>(size);
    if (inMemory) {
        uint8* copy = static_cast<uint8*>(Allocate(stream.size));
        // An empty file counts as read without calling fread; it is refused later, when no end
        // record is found.
        bool ok = stream.size == 0 || std::fread(copy, 1, stream.size, file) == stream.size;
        std::fclose(file);
        if (!ok) {
            Release(copy);
            Fail(kUnzipErrno, kFn, "cannot read %s", path);
            return nullptr;
        }
        // From here the stream has memory instead of a file, and this is what the other functions
        // test to tell the two modes apart.
        stream.file = nullptr;
        stream.memory = copy;
    }

    Unzip_Archive* a = static_cast<Unzip_Archive*>(Allocate(sizeof(Unzip_Archive)));
    std::memset(a, 0, sizeof(*a));
    a->stream = stream;
    // The handle already owns the file or the copy at this point, so a refusal has to release the
    // stream as well as the handle.
    if (ReadEndRecord(*a) != kUnzipOk) {
        CloseStream(a->stream);
        Release(a);
        return nullptr;
    }
    a->memberNumber = 0;
    a->directoryPosition = a->directoryOffset;
    // No member is current yet: Unzip_GoToFirstFile or Unzip_GoToFilePos has to come before a
    // member can be located or opened.
    a->currentValid = 0;
    a->openMember = nullptr;
    return a;
}

int32 Unzip_Close(Unzip_Archive* archive)
{
    if (!archive) {
        return kUnzipBadArgument;
    }
    // The member's state and the whole-read inflater hang on the handle, so both are released
    // before it.
    if (archive->openMember) {
        Unzip_CloseCurrentFile(archive);
    }
    FreeWholeReader(archive->wholeReader);
    CloseStream(archive->stream);
    Release(archive);
    return kUnzipOk;
}

// Makes a second handle with its own open file, so that two handles can read at different
// positions. The directory fields and the current member are copied instead of being read again,
// and the new handle works from the file even when the existing one is in memory.
Unzip_Archive* Unzip_Duplicate(const char* path, Unzip_Archive* existing)
{
    static const char* const kFn = "Unzip_Duplicate";
    if (!path || !existing) {
        return nullptr;
    }
    char osPath[kFoundationMaxPath];
    if (!Foundation_Files().resolvePath(path, osPath, sizeof(osPath))) {
        return nullptr;
    }
    std::FILE* file = std::fopen(osPath, "rb");
    if (!file) {
        Fail(kUnzipErrno, kFn, "cannot open %s", path);
        return nullptr;
    }
    off_t size = -1;
    if (fseeko(file, 0, SEEK_END) == 0) {
        size = ftello(file);
    }
    // The only match tested is the length: the file must reach at least the end of the directory
    // that was copied.
    if (size < 0 || fseeko(file, 0, SEEK_SET) != 0 || static_cast<uint64>(size) < DirectoryEnd(*existing)) {
        std::fclose(file);
        Fail(kUnzipBadArchive, kFn, "%s does not match the archive it duplicates", path);
        return nullptr;
    }
    Unzip_Archive* a = static_cast<Unzip_Archive*>(Allocate(sizeof(Unzip_Archive)));
    *a = *existing;
    // The copied stream, open member and inflater still belong to the existing handle. They are
    // replaced here, or closing both handles would release them twice.
    a->stream = {file, nullptr, static_cast<uint64>(size), 0};
    a->openMember = nullptr;
    a->wholeReader = nullptr;
    return a;
}

int32 Unzip_GetGlobalInfo(Unzip_Archive* archive, Unzip_GlobalInfo* info)
{
    if (!archive) {
        return kUnzipBadArgument;
    }
    if (info) {
        info->entryCount = archive->entryCount;
        info->commentLength = archive->commentLength;
    }
    return kUnzipOk;
}

// Returns the number of bytes copied, without the terminator. A comment of 5 bytes fills a buffer
// of 5 and is not terminated; a buffer of 6 also gets the zero.
int32 Unzip_GetGlobalComment(Unzip_Archive* archive, char* buffer, uint32 size)
{
    if (!archive) {
        return kUnzipBadArgument;
    }
    uint32 length = static_cast<uint32>(archive->commentLength);
    uint32 copy = length < size ? length : size;
    // The comment follows the end record's fixed 22 bytes.
    if (StreamSeekTo(archive->stream, static_cast<uint64>(archive->endRecordPosition) + kEndRecordSize) != kUnzipOk) {
        return kUnzipErrno;
    }
    if (copy > 0 && (!buffer || StreamRead(archive->stream, buffer, copy) != kUnzipOk)) {
        return kUnzipErrno;
    }
    if (buffer && length < size) {
        buffer[length] = '\0';
    }
    return static_cast<int32>(copy);
}

// ---- moving through the directory -------------------------------------------------------------

int32 Unzip_GoToFirstFile(Unzip_Archive* archive)
{
    if (!archive) {
        return kUnzipBadArgument;
    }
    archive->directoryPosition = archive->directoryOffset;
    archive->memberNumber = 0;
    // An archive without entries is a valid one; its walk ends before it starts.
    if (archive->entryCount <= 0) {
        archive->currentValid = 0;
        return kUnzipEndOfList;
    }
    return LoadCurrent(*archive);
}

int32 Unzip_GoToNextFile(Unzip_Archive* archive)
{
    if (!archive) {
        return kUnzipBadArgument;
    }
    // At the last member the handle does not move, and that member stays current. A record that
    // could not be loaded ends the walk too, since its lengths are not known.
    if (!archive->currentValid || archive->memberNumber + 1 >= archive->entryCount) {
        return kUnzipEndOfList;
    }
    const Unzip_FileInfo& info = archive->currentInfo;
    // With a name of 8 bytes and no extra field or comment, the next record starts 46 + 8 = 54
    // bytes further on.
    uint64 next = static_cast<uint64>(archive->directoryPosition) + kCentralRecordSize +
                  static_cast<uint64>(info.nameLength) + static_cast<uint64>(info.extraLength) +
                  static_cast<uint64>(info.commentLength);
    // The record was checked to lie inside the directory, so this stays within 32 bits.
    archive->directoryPosition = static_cast<uint32>(next);
    archive->memberNumber++;
    return LoadCurrent(*archive);
}

// Gives a position without the bytes in front of the archive, in the form Unzip_GoToFilePos takes,
// so a caller can note members and return to them without a search.
int32 Unzip_GetFilePos(Unzip_Archive* archive, uint32* directoryPosition)
{
    if (!archive || !directoryPosition) {
        return kUnzipBadArgument;
    }
    if (!archive->currentValid) {
        return kUnzipEndOfList;
    }
    *directoryPosition = archive->directoryPosition;
    return kUnzipOk;
}

int32 Unzip_GoToFilePos(Unzip_Archive* archive, uint32 directoryPosition)
{
    if (!archive) {
        return kUnzipBadArgument;
    }
    archive->directoryPosition = directoryPosition;
    // A position that holds no record does not show in the result; it clears currentValid, and
    // opening or asking for the member then refuses.
    LoadCurrent(*archive);
    return kUnzipOk;
}

int32 Unzip_GetCurrentFileInfo(Unzip_Archive* archive, Unzip_FileInfo* info, uint32* localHeaderOffset, char* name,
                               uint32 nameSize)
{
    if (!archive) {
        return kUnzipBadArgument;
    }
    if (!archive->currentValid) {
        return kUnzipEndOfList;
    }
    // Reads the record again instead of copying currentInfo, because the handle does not keep the
    // name.
    return ReadCentralRecord(*archive, info, localHeaderOffset, name, nameSize);
}

int32 Unzip_GetCurrentFileInfo(Unzip_Archive* archive, Unzip_FileInfo* info, char* name, uint32 nameSize)
{
    return Unzip_GetCurrentFileInfo(archive, info, nullptr, name, nameSize);
}

int32 Unzip_CompareNames(const char* a, const char* b, int32 caseMode)
{
    // Mode 1 compares bytes exactly. Any other value ignores case for the letters a to z only;
    // bytes outside ASCII must match as they are.
    if (caseMode == 1) {
        return std::strcmp(a, b);
    }
    for (;; ++a, ++b) {
        int ca = static_cast<unsigned char>(*a);
        int cb = static_cast<unsigned char>(*b);
        // Folds to upper case, which also decides the order: 'a' (97) becomes 'A' (65) and so
        // sorts before '_' (95), while in mode 1 it sorts after it.
        if (ca >= 'a' && ca <= 'z') {
            ca -= 'a' - 'A';
        }
        if (cb >= 'a' && cb <= 'z') {
            cb -= 'a' - 'A';
        }
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        if (ca == 0) {
            return 0;
        }
    }
}

// Searches from the first record whatever the current member is. The first match becomes current;
// without one the handle goes back to where it stood.
int32 Unzip_LocateFile(Unzip_Archive* archive, const char* name, int32 caseMode)
{
    if (!archive || !name || std::strlen(name) > static_cast<size_t>(kUnzipMaxLocateName)) {
        return kUnzipBadArgument;
    }
    if (!archive->currentValid) {
        return kUnzipEndOfList;
    }
    int32 savedNumber = archive->memberNumber;
    uint32 savedPosition = archive->directoryPosition;

    int32 code = Unzip_GoToFirstFile(archive);
    while (code == kUnzipOk) {
        char current[kUnzipMaxLocateName + 1];
        // The name may fill the buffer without a terminator, so one byte is held back and set to
        // zero on the next line.
        code = Unzip_GetCurrentFileInfo(archive, nullptr, nullptr, current, sizeof(current) - 1);
        current[sizeof(current) - 1] = '\0';
        if (code != kUnzipOk) {
            break;
        }
        if (Unzip_CompareNames(current, name, caseMode) == 0) {
            return kUnzipOk;
        }
        code = Unzip_GoToNextFile(archive);
    }
    // Reached both when the list ends and when a record cannot be read. The saved position is
    // restored and its record loaded again, as the walk replaced currentInfo.
    archive->memberNumber = savedNumber;
    archive->directoryPosition = savedPosition;
    LoadCurrent(*archive);
    return kUnzipEndOfList;
}

// ---- members ----------------------------------------------------------------------------------

int32 Unzip_OpenCurrentFile(Unzip_Archive* archive)
{
    static const char* const kFn = "Unzip_OpenCurrentFile";
    ClearError();
    if (!archive || !archive->currentValid) {
        return kUnzipBadArgument;
    }
    // A handle has one open member at a time, so an unfinished one is dropped, even if the new
    // member is then refused.
    if (archive->openMember) {
        Unzip_CloseCurrentFile(archive);
    }
    MemberPlace place = {};
    int32 code = CheckMember(*archive, kFn, place);
    if (code != kUnzipOk) {
        return code;
    }
    const Unzip_FileInfo& info = archive->currentInfo;
    // The input buffer and the inflater are made by the first piece read: a member read whole
    // needs neither.
    Unzip_MemberState* m = static_cast<Unzip_MemberState*>(Allocate(sizeof(Unzip_MemberState)));
    if (!m) {
        return kUnzipOutOfMemory;
    }
    // The zeroed state is relied on later: a null buffer means no piece read yet, and a failure of
    // 0 lets reads go on.
    std::memset(m, 0, sizeof(*m));
    m->method = info.compressionMethod;
    m->bytesBefore = archive->bytesBefore;
    m->directoryPosition = archive->directoryPosition;
    m->dataPosition = place.dataPosition;
    m->extraOffset = place.extraOffset;
    m->extraLength = place.extraLength;
    m->extraRead = 0;
    m->compressedSize = info.compressedSize;
    m->compressedRemaining = info.compressedSize;
    m->uncompressedRemaining = info.uncompressedSize;
    m->uncompressedSize = info.uncompressedSize;
    m->crcExpected = info.crc;
    // This call gives zlib's starting value, to which each piece read is added.
    m->crcRunning = static_cast<uint32>(crc32(0L, Z_NULL, 0));
    if (archive->stream.file) {
        // File mode: every read goes through the handle's stream, which tracks its position.
        m->stream = &archive->stream;
    } else {
        // A copy of the stream's fields, so reading the member and moving through the directory do
        // not disturb each other's position. The memory itself still belongs to the archive.
        m->ownStream = archive->stream;
        // Points into the state itself, so the state must not be copied or moved while the member
        // is open.
        m->stream = &m->ownStream;
    }
    archive->openMember = m;
    return kUnzipOk;
}

namespace {

// Makes the input buffer and, for a deflated member, starts inflate (raw, no zlib header); a
// failure to start shows as the result of the reads.
int32 StartPieceReads(Unzip_MemberState* m)
{
    // The buffer marks that this was done; later pieces go on with the same inflater and the same
    // waiting input.
    if (m->buffer) {
        return kUnzipOk;
    }
    m->buffer = static_cast<uint8*>(Allocate(kInputBufferSize));
    if (!m->buffer) {
        return kUnzipOutOfMemory;
    }
    if (m->method == kMethodDeflated) {
        m->inflater.zalloc = Z_NULL;
        m->inflater.zfree = Z_NULL;
        m->inflater.opaque = Z_NULL;
        m->inflater.next_in = Z_NULL;
        m->inflater.avail_in = 0;
        // The result is only noted here; Unzip_ReadCurrentFile returns it when it first needs the
        // inflater.
        m->inflateResult = inflateInit2(&m->inflater, -MAX_WBITS);
        m->inflateStarted = (m->inflateResult == Z_OK);
    }
    return kUnzipOk;
}

// The handle's whole-read inflater, reset for a new stream; null when zlib cannot start one.
Unzip_WholeReader* WholeReader(Unzip_Archive& a)
{
    Unzip_WholeReader* w = a.wholeReader;
    if (!w) {
        w = static_cast<Unzip_WholeReader*>(Allocate(sizeof(Unzip_WholeReader)));
        // Zeroing leaves ready false and input null, so each part is made when it is first needed;
        // memory mode never needs the input buffer.
        std::memset(w, 0, sizeof(*w));
        a.wholeReader = w;
    }
    if (!w->ready) {
        std::memset(&w->inflater, 0, sizeof(w->inflater));
        if (inflateInit2(&w->inflater, -MAX_WBITS) != Z_OK) {
            return nullptr;
        }
        // Set only after a successful start, so a failed one is tried again by the next whole read
        // and is not ended at closing.
        w->ready = true;
    } else if (inflateReset(&w->inflater) != Z_OK) {
        return nullptr;
    }
    return w;
}

// Inflates the open member's whole deflate stream into out, which holds exactly the member's
// uncompressed size; the stream must end there.
int32 InflateWhole(Unzip_Archive& a, Unzip_MemberState* m, uint8* out, const char* fn)
{
    char label[200];
    auto name = [&]() { return MemberLabel(a, m->directoryPosition, label, sizeof(label)); };
    Unzip_WholeReader* w = WholeReader(a);
    if (!w) {
        Fail(Z_MEM_ERROR, fn, "inflate could not be started for member %s", name());
        return MemberFail(m, Z_MEM_ERROR);
    }
    z_stream& z = w->inflater;
    uint8 spare = 0; // an empty member still gives inflate room, so an overlong stream shows
    z.next_out = m->uncompressedSize > 0 ? out : &spare;
    z.avail_out = m->uncompressedSize > 0 ? m->uncompressedSize : 1;
    Unzip_Stream& s = *m->stream;
    int result = Z_OK;
    if (!s.file) {
        // Memory mode: straight from the copy, whose bounds the member's checks established.
        z.next_in = s.memory + m->dataPosition;
        z.avail_in = m->compressedRemaining;
        m->compressedRemaining = 0;
        result = inflate(&z, Z_FINISH);
    } else {
        if (!w->input) {
            w->input = static_cast<uint8*>(Allocate(kWholeInputChunk));
        }
        while (result == Z_OK) {
            if (z.avail_in == 0) {
                if (m->compressedRemaining == 0) {
                    break; // the stream wants more than the member holds
                }
                uint32 step = m->compressedRemaining < kWholeInputChunk ? m->compressedRemaining : kWholeInputChunk;
                // Each step seeks to the member's own data position, since the handle's file
                // position may have been moved by other reads.
                if (StreamSeekTo(s, m->dataPosition) != kUnzipOk || StreamRead(s, w->input, step) != kUnzipOk) {
                    Fail(kUnzipErrno, fn, "data of member %s cannot be read", name());
                    return MemberFail(m, kUnzipErrno);
                }
                m->dataPosition += step;
                m->compressedRemaining -= step;
                z.next_in = w->input;
                z.avail_in = step;
            }
            // The result stays Z_OK while there is progress. When inflate can do nothing more
            // because the output is full, it returns another code, which ends the loop.
            result = inflate(&z, Z_NO_FLUSH);
        }
    }
    uint64 produced = z.total_out;
    // Both are needed: the stream's own end mark and exactly the recorded number of bytes.
    // total_out counts this member alone, because the inflater was reset for it.
    if (result == Z_STREAM_END && produced == m->uncompressedSize) {
        return kUnzipOk;
    }
    if (result == Z_STREAM_END) {
        Fail(kUnzipDataMismatch, fn, "deflated member %s ends %llu bytes before its recorded size", name(),
             static_cast<unsigned long long>(m->uncompressedSize - produced));
        return MemberFail(m, kUnzipDataMismatch);
    }
    if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR || result == Z_MEM_ERROR) {
        Fail(Z_DATA_ERROR, fn, "deflate data of member %s is damaged", name());
        // Lack of memory keeps its own code, since it says nothing about the data; the other three
        // are all reported as damaged data.
        return MemberFail(m, result == Z_MEM_ERROR ? Z_MEM_ERROR : Z_DATA_ERROR);
    }
    // Here the stream has not ended and zlib found no damage. Full output means there is more data
    // than recorded; room left means the input ran out first.
    if (z.avail_out == 0) {
        Fail(kUnzipDataMismatch, fn, "deflated member %s holds more than its recorded size", name());
    } else {
        Fail(kUnzipDataMismatch, fn, "deflate stream of member %s runs past its compressed size", name());
    }
    return MemberFail(m, kUnzipDataMismatch);
}

} // namespace

// Reads the open member with one call into a buffer of at least its full size. It works once per
// opening and only before any piece was read; afterwards the member stands at its end.
int32 Unzip_ReadCurrentFileWhole(Unzip_Archive* archive, void* buffer, uint64 capacity, bool checkCrc)
{
    static const char* const kFn = "Unzip_ReadCurrentFileWhole";
    if (!archive || !archive->openMember) {
        return kUnzipBadArgument;
    }
    Unzip_MemberState* m = archive->openMember;
    if (m->failure != kUnzipOk) {
        return m->failure;
    }
    // A null buffer is accepted for an empty member, since nothing will be written to it.
    if (m->readStarted || capacity < m->uncompressedSize || (!buffer && m->uncompressedSize > 0)) {
        return kUnzipBadArgument;
    }
    m->readStarted = true;
    uint8* out = static_cast<uint8*>(buffer);
    if (m->method == kMethodStored) {
        if (StreamSeekTo(*m->stream, m->dataPosition) != kUnzipOk ||
            StreamRead(*m->stream, out, m->uncompressedSize) != kUnzipOk) {
            char label[200];
            Fail(kUnzipErrno, kFn, "data of member %s cannot be read",
                 MemberLabel(*archive, m->directoryPosition, label, sizeof(label)));
            return MemberFail(m, kUnzipErrno);
        }
        // The uncompressed size serves for both counts here, since CheckMember made sure a stored
        // member has equal sizes.
        m->dataPosition += m->uncompressedSize;
        m->compressedRemaining = 0;
    } else {
        int32 code = InflateWhole(*archive, m, out, kFn);
        if (code != kUnzipOk) {
            return code;
        }
    }
    m->uncompressedRemaining = 0;
    // Set even when the caller wants no check. crcRunning has not seen these bytes, so a later
    // piece read at the end of the member must not compare it.
    m->crcChecked = true;
    if (checkCrc) {
        uint32 computed = static_cast<uint32>(crc32_z(crc32(0L, Z_NULL, 0), out, m->uncompressedSize));
        return CheckCrc(*archive, m, kFn, computed);
    }
    return kUnzipOk;
}

// Delivers up to length bytes from where the last call stopped and returns their number, or an
// error code. A member of 100 bytes read 60 at a time gives 60, then 40, then 0.
int32 Unzip_ReadCurrentFile(Unzip_Archive* archive, void* buffer, uint32 length)
{
    static const char* const kFn = "Unzip_ReadCurrentFile";
    if (!archive || !archive->openMember) {
        return kUnzipBadArgument;
    }
    Unzip_MemberState* m = archive->openMember;
    if (m->failure != kUnzipOk) {
        return m->failure;
    }
    if (length == 0) {
        return 0;
    }
    if (!buffer) {
        return kUnzipBadArgument;
    }
    if (StartPieceReads(m) != kUnzipOk) {
        return MemberFail(m, kUnzipOutOfMemory);
    }
    m->readStarted = true;
    // The count is returned as an int32, so one call delivers at most 0x7FFFFFFF bytes.
    uint32 want = length > 0x7FFFFFFFu ? 0x7FFFFFFFu : length;
    if (want > m->uncompressedRemaining) {
        want = m->uncompressedRemaining;
    }
    char label[200];
    auto name = [&]() { return MemberLabel(*archive, m->directoryPosition, label, sizeof(label)); };
    uint8* out = static_cast<uint8*>(buffer);
    uint32 delivered = 0;
    while (delivered < want) {
        // Refills only when the buffer is used up. 200 KiB of compressed data arrive as three
        // fills of 64 KiB and one of 8 KiB, spread over as many calls as the caller makes.
        if (m->inflater.avail_in == 0 && m->compressedRemaining > 0) {
            uint32 fill = m->compressedRemaining < kInputBufferSize ? m->compressedRemaining : kInputBufferSize;
            if (StreamSeekTo(*m->stream, m->dataPosition) != kUnzipOk ||
                StreamRead(*m->stream, m->buffer, fill) != kUnzipOk) {
                return MemberFail(m, kUnzipErrno);
            }
            m->dataPosition += fill;
            m->compressedRemaining -= fill;
            m->inflater.next_in = m->buffer;
            m->inflater.avail_in = fill;
        }
        uint32 produced = 0;
        if (m->method == kMethodStored) {
            uint32 n = want - delivered;
            if (n > m->inflater.avail_in) {
                n = m->inflater.avail_in;
            }
            // No input is left although the member still owes bytes. Without this test the loop
            // would go round forever.
            if (n == 0) {
                Fail(kUnzipDataMismatch, kFn, "stored member %s ends before its recorded size", name());
                return MemberFail(m, kUnzipDataMismatch);
            }
            std::memcpy(out + delivered, m->inflater.next_in, n);
            m->inflater.next_in += n;
            m->inflater.avail_in -= n;
            produced = n;
        } else {
            if (m->inflateResult != Z_OK) {
                return MemberFail(m, m->inflateResult < 0 ? m->inflateResult : Z_STREAM_ERROR);
            }
            m->inflater.next_out = out + delivered;
            m->inflater.avail_out = want - delivered;
            int err = inflate(&m->inflater, Z_SYNC_FLUSH);
            // What inflate wrote is the room it was given less the room left over. It can be 0
            // while inflate is still working through block headers.
            produced = (want - delivered) - m->inflater.avail_out;
            m->crcRunning = static_cast<uint32>(crc32(m->crcRunning, out + delivered, produced));
            delivered += produced;
            m->uncompressedRemaining -= produced;
            if (err == Z_STREAM_END) {
                // The end mark has to coincide with the recorded size; an earlier one means that
                // data is missing.
                if (m->uncompressedRemaining > 0) {
                    Fail(kUnzipDataMismatch, kFn, "deflated member %s ends %u bytes before its recorded size", name(),
                         m->uncompressedRemaining);
                    return MemberFail(m, kUnzipDataMismatch);
                }
                break;
            }
            if (err != Z_OK) {
                // Raw inflate never asks for a dictionary; any other positive code is corrupt data.
                return MemberFail(m, err < 0 ? err : Z_DATA_ERROR);
            }
            // The counters were already moved above, before the result was looked at, so the
            // common tail must be skipped or the bytes would count twice.
            continue;
        }
        m->crcRunning = static_cast<uint32>(crc32(m->crcRunning, out + delivered, produced));
        delivered += produced;
        m->uncompressedRemaining -= produced;
    }
    // Runs in the call that delivers the last byte, or in the first call for an empty member. On a
    // mismatch that call returns the error instead of its count, though the bytes are already in
    // the caller's buffer.
    if (m->uncompressedRemaining == 0 && !m->crcChecked) {
        m->crcChecked = true;
        if (CheckCrc(*archive, m, kFn, m->crcRunning) != kUnzipOk) {
            return m->failure;
        }
    }
    return static_cast<int32>(delivered);
}

int32 Unzip_Tell(Unzip_Archive* archive)
{
    if (!archive || !archive->openMember) {
        return kUnzipBadArgument;
    }
    const Unzip_MemberState* m = archive->openMember;
    // The position in uncompressed bytes: after 60 of 100 bytes it is 100 - 40 = 60. A successful
    // whole read takes it straight to the full size.
    return static_cast<int32>(m->uncompressedSize - m->uncompressedRemaining);
}

int32 Unzip_Eof(Unzip_Archive* archive)
{
    if (!archive || !archive->openMember) {
        return kUnzipBadArgument;
    }
    // An empty member stands at its end as soon as it is opened.
    return archive->openMember->uncompressedRemaining == 0 ? 1 : 0;
}

// Hands out the local header's extra field in pieces. Without a buffer it returns how many bytes
// are still to come, and nothing moves.
int32 Unzip_GetLocalExtraField(Unzip_Archive* archive, void* buffer, uint32 size)
{
    if (!archive || !archive->openMember) {
        return kUnzipBadArgument;
    }
    Unzip_MemberState* m = archive->openMember;
    uint32 remaining = m->extraLength - m->extraRead;
    if (!buffer) {
        return static_cast<int32>(remaining);
    }
    uint32 copy = size < remaining ? size : remaining;
    if (copy == 0) {
        return 0;
    }
    if (StreamSeekTo(*m->stream, m->extraOffset + m->extraRead) != kUnzipOk ||
        StreamRead(*m->stream, buffer, copy) != kUnzipOk) {
        // Not kept as the member's failure, so the member's data can still be read afterwards.
        return kUnzipErrno;
    }
    m->extraRead += copy;
    return static_cast<int32>(copy);
}

// May be called before the member was read to its end; the CRC-32 is then not checked. The
// whole-read inflater stays with the handle for the next member.
int32 Unzip_CloseCurrentFile(Unzip_Archive* archive)
{
    if (!archive || !archive->openMember) {
        return kUnzipBadArgument;
    }
    FreeMember(archive->openMember);
    archive->openMember = nullptr;
    return kUnzipOk;
}

const char* Unzip_GetLastErrorText()
{
    // The calling thread's own buffer: the next refusal on this thread overwrites it, so a caller
    // that wants to keep the text must copy it.
    return tLastError;
}
