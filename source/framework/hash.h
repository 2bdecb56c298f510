// Digest algorithms behind one interface: CRC-32, Adler-32, MD5 and SHA-1.
//
// The caller owns the running state (HashState), which names its algorithm by index, takes
// bytes in any number of pieces and is finished with Final. The algorithm objects hold no
// state and are shared by all threads.
#pragma once

#include "framework/types.h"

#include <cstddef>

struct HashState;

// Algorithm indexes of HashState.
enum : int32 { HASH_CRC32 = 0, HASH_ADLER32 = 1, HASH_MD5 = 2, HASH_SHA1 = 3, HASH_NUM_ALGORITHMS = 4 };

class HashAlgorithm {
public:
    virtual void Init(HashState& state) const = 0;
    virtual void Update(HashState& state, const uint8* data, size_t length) const = 0;
    virtual void Final(HashState& state) const = 0;
    // Digest length in 32-bit words.
    virtual int DigestWords() const = 0;

protected:
    constexpr HashAlgorithm() = default;
    ~HashAlgorithm() = default;
};

// CRC-32 of the reflected polynomial 0xEDB88320 (the zlib and PNG checksum). The digest word
// always holds the finished checksum of all bytes so far.
class CRC32Hash final : public HashAlgorithm {
public:
    constexpr CRC32Hash() = default;
    void Init(HashState& state) const override;
    void Update(HashState& state, const uint8* data, size_t length) const override;
    void Final(HashState& state) const override;
    int DigestWords() const override { return 1; }
};

// Adler-32 (RFC 1950). The digest word always holds the finished checksum.
class Adler32Hash final : public HashAlgorithm {
public:
    constexpr Adler32Hash() = default;
    void Init(HashState& state) const override;
    void Update(HashState& state, const uint8* data, size_t length) const override;
    void Final(HashState& state) const override;
    int DigestWords() const override { return 1; }
};

// MD5 (RFC 1321). After Final the four words, read as big-endian numbers, give the
// standard digest text.
class MD5Hash final : public HashAlgorithm {
public:
    constexpr MD5Hash() = default;
    void Init(HashState& state) const override;
    void Update(HashState& state, const uint8* data, size_t length) const override;
    void Final(HashState& state) const override;
    int DigestWords() const override { return 4; }
};

// SHA-1 (FIPS 180-1, RFC 3174).
class SHA1Hash final : public HashAlgorithm {
public:
    constexpr SHA1Hash() = default;
    void Init(HashState& state) const override;
    void Update(HashState& state, const uint8* data, size_t length) const override;
    void Final(HashState& state) const override;
    int DigestWords() const override { return 5; }
};

// The algorithm objects by index (HASH_CRC32 ... HASH_SHA1).
extern const HashAlgorithm* const g_hashAlgorithms[HASH_NUM_ALGORITHMS];

// Running state of one digest, held by the caller.
struct HashState {
    uint32 m_digest[5]; // result words: CRC-32/Adler-32 word 0, MD5 0..3, SHA-1 0..4
    uint64 m_bitCount;  // message length in bits (MD5 and SHA-1)
    uint8 m_block[64];  // message block being filled (MD5 and SHA-1)
    int32 m_blockIndex; // bytes in the block
    uint8 m_corrupted;  // set when the bit count would overflow; further input is ignored
    int32 m_algorithm;  // algorithm index

    explicit HashState(int algorithm);
    // The same, then Update with the data, then Final when finish is set.
    HashState(int algorithm, const uint8* data, size_t length, bool finish);

    void Update(const uint8* data, size_t length);
    void Final();

    // True when both use the same algorithm and all digest words of it are equal.
    bool Equals(const HashState& other) const;

    // Reads up to 40 hexadecimal digits into the digest words (eight per word, the first
    // digit in the top four bits); characters that are not hex digits count as 0.
    void FromHex(const char* text);

    const HashAlgorithm* Algorithm() const;
};

// Ready-made states for the two digests the engine uses most.
struct HashStateCRC32 : HashState {
    HashStateCRC32() : HashState(HASH_CRC32) {}
    HashStateCRC32(const uint8* data, size_t length, bool finish) : HashState(HASH_CRC32, data, length, finish) {}
};

struct HashStateSHA1 : HashState {
    HashStateSHA1() : HashState(HASH_SHA1) {}
    HashStateSHA1(const uint8* data, size_t length, bool finish) : HashState(HASH_SHA1, data, length, finish) {}
};

// The digest as lowercase hexadecimal text, 8 digits per digest word, most significant
// first. The text comes zero-filled from the foundation's allocator (the "static" tagged heap
// in the engine); release it with Foundation_Release.
char* Hash_DigestToHex(const HashState& state);

// SHA-1 compression of whole 64-byte blocks: the portable code, and the processor's SHA
// instructions (x86 SHA extensions) where SHA1_HardwareAvailable says it has them. Both give
// the same digests; SHA1Hash picks the faster one.
void SHA1_CompressPortable(uint32* digest, const uint8* data, size_t blocks);
void SHA1_CompressHardware(uint32* digest, const uint8* data, size_t blocks);
bool SHA1_HardwareAvailable();
