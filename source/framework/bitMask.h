// zadBitMask: a set of bits in one zero-filled block.
//
// Two forms share the storage. The byte form (Init) is created with a size in bytes; bit n is
// bit n % 8 of byte n / 8. The word form (InitBits) is created with a number of bits and holds
// whole 64-bit words; bit n is bit n % 64 of word n / 64, and words are read and written whole
// (pools of slots search them for a free bit). A bit beyond the mask is ignored by Set and
// Clear and tests false.
#pragma once

#include "framework/types.h"

class zadBitMask {
public:
    zadBitMask() = default;
    ~zadBitMask();
    zadBitMask(const zadBitMask&) = delete;
    zadBitMask& operator=(const zadBitMask&) = delete;

    // Byte form of size bytes.
    void Init(uint64 size);
    // Word form of count bits: ceil(count / 64) words.
    void InitBits(uint64 count);

    void Set(uint32 bit);
    void Clear(uint32 bit);
    bool Test(uint32 bit) const;

    // Word form: the word at index.
    uint64& Word(uint32 index);

    // Bytes of the mask, and the bytes themselves (a mask loaded from a block archive is
    // created with Init and filled through Bytes).
    uint64 Size() const { return m_size; }
    uint8* Bytes() { return m_pMask; }
    const uint8* Bytes() const { return m_pMask; }

private:
    void Allocate(uint64 bytes, bool words);
    uint64* Words() const { return reinterpret_cast<uint64*>(m_pMask); }

    uint64 m_size = 0;
    uint8* m_pMask = nullptr;
    bool m_bWords = false;
};
