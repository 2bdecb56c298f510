// zadArchive, the block archive, and zadChunkArray, a run of equal-sized records.
//
// Archive buffer (int32 fields, little-endian, offsets from the buffer start):
//   0          block count N
//   4 + 4i     offset of block i, i = 0 ... N-1
//   4 + 4N     total size of the buffer
//   8 + 4N     zero padding up to the header length H = (N + 2) * 4 rounded up to 8
//   H          block 0, block 1 ..., each padded with zeros to a multiple of 8
// A block's length is the next offset (the total size after the last block) minus its own
// offset, so it is always the padded length. An empty archive is the 8 bytes {0, 8}. Whole
// archives nest as blocks of other archives.
//
// Archives arrive from save files that players exchange, so a reader trusts nothing: an
// archive attached to a buffer of known size has its header checked against that size, every
// read checks that its block exists and is long enough for the value, and texts must end inside
// their block. A damaged archive or a failed read prints a warning naming the reading function
// and marks the archive as failed; from then on every read does nothing (values read as zero,
// texts as empty), so a loader reads everything and tests HasFailed() once at the end.
//
// Chunk array buffer: chunk size (int32), chunk count (int32), the chunks back to back.
#pragma once

#include <cstdarg>

#include "core/object.h"
#include "framework/kstring.h"
#include "framework/types.h"

class zadDict;
class zadBitMask;
class zadChunkArray;
class zadVec2;
class zadVec3;
class zadVec4;
class zadQuat;
class zadMatrix;
class zadBBox;

class zadArchive {
public:
    // No buffer; Create or attach one before use.
    zadArchive();
    // Attaches a buffer this process built itself (not owned). Its recorded total size is
    // trusted as the buffer's length; data from outside goes through the sized form.
    explicit zadArchive(void* data);
    // Attaches size bytes at data (not owned) and checks the header against them. A damaged
    // header is reported, and the archive then reads as failed until ByteSwapHeader fixes it.
    zadArchive(void* data, int32 size);
    // Copies the other's buffer (its total size) into an owned one, with its cursor.
    zadArchive(const zadArchive& other);
    zadArchive& operator=(const zadArchive& other);
    ~zadArchive();

    // A new owned empty buffer {0, 8}; any previous buffer is released.
    void Create();

    int32 GetBlockCount() const;
    int32 GetTotalSize() const;
    void SetTotalSize(int32 size);
    void GetData(const void** ptr, int32* size) const;

    // Offset of a block from the buffer start, and its padded length into *size; -1 for a
    // block that does not exist. Does not move the cursor.
    int32 GetBlock(int block, int32* size = nullptr) const;
    // base + the block's offset.
    const void* GetBlock(const void* base, int block) const;
    // Sets the cursor to the block and returns its address.
    const void* SeekBlock(int block, int32* size = nullptr);
    // Moves the cursor to the next block and returns its address (and padded length); null,
    // with the archive marked failed, when there is no next block.
    const void* NextBlock(int32* size = nullptr);
    int32 GetCursor() const { return m_iCursor; }

    // Appends a block; its number, or -1 when memory runs out (the archive is then unchanged).
    int32 AddBlock(const void* chunk, int32 size);
    // Appends a copy of another archive's block (padded length) and sets its cursor there.
    int32 AddBlockFrom(zadArchive& other, int block);

    // Typed writes, one block each.
    zadArchive& operator<<(bool value);
    zadArchive& operator<<(int8 value);
    zadArchive& operator<<(uint8 value);
    zadArchive& operator<<(int16 value);
    zadArchive& operator<<(uint16 value);
    zadArchive& operator<<(int32 value);
    zadArchive& operator<<(uint32 value);
    zadArchive& operator<<(float value);
    zadArchive& operator<<(int64 value);
    zadArchive& operator<<(uint64 value);
    zadArchive& operator<<(double value);
    zadArchive& operator<<(const zadVec2& value);
    zadArchive& operator<<(const zadVec3& value);
    zadArchive& operator<<(const zadVec4& value);
    zadArchive& operator<<(const zadQuat& value);
    zadArchive& operator<<(const zadBBox& value);
    zadArchive& operator<<(const zadMatrix& value);
    zadArchive& operator<<(const char* text);
    zadArchive& operator<<(const zadStr& text);
    zadArchive& operator<<(const zadArchive& nested);
    zadArchive& operator<<(const zadChunkArray& chunks);
    zadArchive& operator<<(const zadDict& dict);
    zadArchive& operator<<(const zadBitMask& mask);
    // The object as a nested archive: class name, type id, then what its Save writes.
    zadArchive& WriteObject(zadObject* obj);

    // Typed reads, each from the next block.
    zadArchive& operator>>(bool& value);
    zadArchive& operator>>(int8& value);
    zadArchive& operator>>(uint8& value);
    zadArchive& operator>>(int16& value);
    zadArchive& operator>>(uint16& value);
    zadArchive& operator>>(int32& value);
    zadArchive& operator>>(uint32& value);
    zadArchive& operator>>(float& value);
    zadArchive& operator>>(int64& value);
    zadArchive& operator>>(uint64& value);
    zadArchive& operator>>(double& value);
    zadArchive& operator>>(zadVec2& value);
    zadArchive& operator>>(zadVec3& value);
    zadArchive& operator>>(zadVec4& value);
    zadArchive& operator>>(zadQuat& value);
    zadArchive& operator>>(zadBBox& value);
    zadArchive& operator>>(zadMatrix& value);
    zadArchive& operator>>(zadStr& text);
    // The reads of values a loader places, moves, turns, scales or times something with: a value
    // any of whose numbers is a NaN or an infinity refuses the archive as Refuse does, reported as
    // "<name> is not a finite number" (the name formatted as printf formats), and reads as zero,
    // as a failed read does. Every float of a saved record goes through them, so that no
    // non-finite number reaches the world from a file.
    zadArchive& ReadFinite(float& value, const char* nameFormat, ...) ZAD_PRINTF_FMT(3, 4);
    zadArchive& ReadFinite(zadVec2& value, const char* nameFormat, ...) ZAD_PRINTF_FMT(3, 4);
    zadArchive& ReadFinite(zadVec3& value, const char* nameFormat, ...) ZAD_PRINTF_FMT(3, 4);
    zadArchive& ReadFinite(zadVec4& value, const char* nameFormat, ...) ZAD_PRINTF_FMT(3, 4);
    zadArchive& ReadFinite(zadQuat& value, const char* nameFormat, ...) ZAD_PRINTF_FMT(3, 4);
    zadArchive& ReadFinite(zadBBox& value, const char* nameFormat, ...) ZAD_PRINTF_FMT(3, 4);
    zadArchive& ReadFinite(zadMatrix& value, const char* nameFormat, ...) ZAD_PRINTF_FMT(3, 4);
    // The same test for floats read by other means (a raw block that holds them among other
    // fields, a value that must be finite only where it is used): false, and the archive refused
    // with the same report, when one of the count numbers is a NaN or an infinity.
    bool CheckFinite(const float* numbers, int32 count, const char* nameFormat, ...) ZAD_PRINTF_FMT(4, 5);
    // A nested archive copied into an owned one.
    zadArchive& operator>>(zadArchive& nested);
    zadArchive& operator>>(zadDict& dict);
    zadArchive& operator>>(zadBitMask& mask);
    // A nested archive attached in place (no copy; valid while this archive's buffer lives).
    zadArchive& ReadAttached(zadArchive& nested);
    // Re-creates an object written by WriteObject. Only a class that is, or derives from,
    // expected is created; otherwise, and for an unknown class name, the read fails and out
    // stays null. When the object's Load fails the object is deleted and out is null.
    zadArchive& ReadObject(zadObject*& out, const zadRuntimeClass& expected);
    zadArchive& ReadObject(zadObject*& out) { return ReadObject(out, zadObject::StaticClass()); }
    template <typename T>
    zadArchive& ReadObject(T*& out)
    {
        zadObject* obj = nullptr;
        ReadObject(obj, T::StaticClass());
        out = static_cast<T*>(obj);
        return *this;
    }

    // A read failed or the header is damaged.
    bool HasFailed() const { return m_bFailed; }
    // Marks the archive failed for a reader that found a value it cannot use; the message is
    // reported when it is the archive's first failure.
    void Refuse(const char* format, ...) ZAD_PRINTF_FMT(2, 3);

    // Converts a header written in the other byte order; block contents are not touched. The
    // header is then checked again.
    void ByteSwapHeader();

    // Writes the bare buffer to path (made absolute under the base directory when asked).
    bool WriteToFile(const zadStr& path, bool underBasePath) const;

private:
    // Null when size bytes at data hold a sound header, else what is wrong.
    static const char* CheckHeader(const uint8* data, int64 size);
    int32 Field(int32 index) const; // int32 number index of the buffer
    void SetField(int32 index, int32 value);
    void Release();
    void CopyFrom(const zadArchive& other);
    void AttachChecked(void* data, int32 size, const char* caller);
    // Marks the archive failed; the first failure is reported.
    void Fail(const char* format, ...) ZAD_PRINTF_FMT(2, 3);
    void VFail(const char* format, va_list args);
    // The next block when it holds at least width bytes; null (failed) otherwise.
    const uint8* NextBlockOf(int32 width, int32* size = nullptr);
    // The next block when it holds a valid archive, for the nested-archive reads (caller names
    // the reading function in the failure message); otherwise null, and nested is marked failed.
    const uint8* NextNestedBlock(zadArchive& nested, const char* caller, int32* length);
    void ReadFixed(void* value, int32 width);
    // The next block as count floats into value, all of them finite (see ReadFinite).
    void ReadFiniteFloats(void* value, int32 count, const char* nameFormat, va_list args);
    bool VCheckFinite(const float* numbers, int32 count, const char* nameFormat, va_list args);

    // While blocks are being appended the owned buffer is kept open: the offset table at the
    // front has room to grow, and the blocks start further on, at m_iBlocksAt, so an added block
    // moves nothing. The table then holds offsets from m_iBlocksAt (and the blocks' end after
    // the last). LayOut closes the gap and turns the table into the archive's own; every read
    // of the buffer lays it out first, which is why those members are mutable.
    void LayOut() const;
    // Makes the laid-out owned buffer open again with table room for at least entries offsets,
    // and capacity for extra bytes of blocks more; false (nothing changed) when memory runs out.
    bool Open(int64 entries, int64 extra);
    // Grows the owned buffer to hold at least bytes; false (nothing changed) when it cannot.
    bool Reserve(int64 bytes);

    uint8* m_pData;              // the buffer, null before one is set
    mutable int32 m_iBufferSize; // bytes known to be readable at m_pData
    int32 m_iCapacity;           // bytes allocated at m_pData when owned
    mutable int32 m_iBlocksAt;   // where the blocks start while open; 0 once laid out
    int32 m_iCursor;             // number of the block last read; -1 before the first
    bool m_bAllocated;           // the archive owns (and may grow) the buffer
    bool m_bDamaged;             // the header does not fit the buffer: no block is readable
    bool m_bFailed;              // a read failed (or the header is damaged)
};

class zadChunkArray {
public:
    struct NoBuffer {};
    static constexpr NoBuffer kNoBuffer{};

    // Owned buffer {0, 0} with a capacity of 8 bytes.
    zadChunkArray();
    // No buffer at all.
    explicit zadChunkArray(NoBuffer);
    // Owned buffer for count chunks of size bytes, header filled in, chunks uninitialised.
    zadChunkArray(int32 chunkSize, int32 chunkCount);
    // Attaches a buffer this process built itself (not owned).
    explicit zadChunkArray(void* data);
    // Attaches size bytes at data (not owned) when its header and chunks fit them; otherwise
    // reports it and keeps no buffer.
    zadChunkArray(void* data, uint32 size);
    zadChunkArray(const zadChunkArray&) = delete;
    zadChunkArray& operator=(const zadChunkArray& other);
    ~zadChunkArray();

    bool HasBuffer() const { return m_pData != nullptr; }
    int32 GetChunkSize() const;
    void SetChunkSize(int32 size);
    int32 GetChunkCount() const;
    void SetChunkCount(int32 count);
    int32 GetTotalSize() const;
    void GetData(const void** ptr, int32* size) const;
    // The first chunk (null without a buffer) and count * chunk size in size.
    void* GetChunks(int32& size) const;
    uint32 GetCapacity() const { return m_dwCapacity; }
    // Where an attached array's reading starts: the first chunk.
    const uint8* GetReadPosition() const { return m_pRead; }

    // Appends a chunk; its index, or -1 when memory runs out.
    int32 AddChunk(const void* chunk, int32 size);
    zadChunkArray& operator<<(const zadStr& text);
    zadChunkArray& operator<<(const zadArchive& archive);

    void ByteSwapHeader();
    bool WriteToFile(const zadStr& name) const;

private:
    void Release();

    uint8* m_pData;      // the buffer
    uint8* m_pRead;      // read position of an attached array
    uint32 m_dwCapacity; // bytes owned; 0 when attached
};
