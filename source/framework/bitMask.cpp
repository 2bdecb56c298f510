/*
 * Keeps a set of bits in zero-filled heap storage addressed either by bytes or by 64-bit words.
 * Both initialisers go through one allocation routine, which records the size in bytes and the
 * form. Setting, clearing and testing then choose their indexing by that form and compare against
 * that size before they touch the bits.
 */
#include "framework/bitMask.h"

#include "framework/assert.h"

zadBitMask::~zadBitMask()
{
    // The block was created as an array of uint64, so it must be deleted through that type.
    delete[] Words();
    m_pMask = nullptr;
    m_size = 0;
}

void zadBitMask::Allocate(uint64 bytes, bool words)
{
    delete[] Words();
    // Whole words are allocated for either form, so that the word form is aligned.
    m_pMask = reinterpret_cast<uint8*>(new uint64[(bytes + 7) / 8]());
    // Keeps the requested size, not the rounded one: Init(3) allocates 8 bytes but accepts only
    // bits 0 to 23.
    m_size = bytes;
    m_bWords = words;
}

void zadBitMask::Init(uint64 size)
{
    ZAD_ASSERT(size > 0);
    if (size == 0) {
        return;
    }
    Allocate(size, false);
}

void zadBitMask::InitBits(uint64 count)
{
    ZAD_ASSERT(count > 0);
    if (count == 0) {
        return;
    }
    // Rounds up to whole words, so InitBits(65) gives 16 bytes, and bits 65 to 127 can be set too.
    Allocate((count + 63) / 64 * 8, true);
}

void zadBitMask::Set(uint32 bit)
{
    ZAD_ASSERT(m_pMask);
    if (!m_pMask) {
        return;
    }
    if (m_bWords) {
        const uint64 word = bit / 64;
        if (word * 8 < m_size) {
            Words()[word] |= uint64(1) << (bit % 64);
        }
    } else {
        const uint64 byte = bit / 8;
        if (byte < m_size) {
            m_pMask[byte] = uint8(m_pMask[byte] | (1u << (bit % 8)));
        }
    }
}

void zadBitMask::Clear(uint32 bit)
{
    ZAD_ASSERT(m_pMask);
    if (!m_pMask) {
        return;
    }
    if (m_bWords) {
        const uint64 word = bit / 64;
        if (word * 8 < m_size) {
            Words()[word] &= ~(uint64(1) << (bit % 64));
        }
    } else {
        const uint64 byte = bit / 8;
        if (byte < m_size) {
            m_pMask[byte] = uint8(m_pMask[byte] & ~(1u << (bit % 8)));
        }
    }
}

bool zadBitMask::Test(uint32 bit) const
{
    ZAD_ASSERT(m_pMask);
    if (!m_pMask) {
        return false;
    }
    if (m_bWords) {
        const uint64 word = bit / 64;
        return word * 8 < m_size && (Words()[word] >> (bit % 64)) & 1;
    }
    const uint64 byte = bit / 8;
    return byte < m_size && (m_pMask[byte] >> (bit % 8)) & 1;
}

uint64& zadBitMask::Word(uint32 index)
{
    // The mask's size counts bytes; the index counts whole words within it.
    ZAD_ASSERT_MSG(m_pMask && uint64(index) * 8 < m_size, "index < m_size");
    return Words()[index];
}
