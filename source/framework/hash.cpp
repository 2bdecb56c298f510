/*
 * Turns byte streams into checksums and digests through stateless algorithm objects chosen by
 * index. HashState sets up the running state and forwards Update and Final to its algorithm.
 * CRC-32 and Adler-32 keep a finished checksum in word 0, while MD5 and SHA-1 share one path that
 * buffers partial blocks, counts the bits and hands whole 64-byte blocks to a compression
 * function. For those two the digest words are chaining values until Final pads the message, so
 * Final has to run once, after the last Update, before the words are compared or printed.
 */
#include "framework/hash.h"

#include "framework/assert.h"
#include "framework/checksum.h"
#include "framework/hooks.h"

#include <bit>
#include <cstring>

namespace {

// constinit has these objects initialised at compile time, so a HashState built in another unit's
// static initialiser already finds them ready.
constinit const CRC32Hash s_crc32Hash;
constinit const Adler32Hash s_adler32Hash;
constinit const MD5Hash s_md5Hash;
constinit const SHA1Hash s_sha1Hash;

// The copy through memcpy lets p have any alignment. Bytes 01 02 03 04 give 0x04030201 on either
// kind of host.
inline uint32 LoadLE32(const uint8* p)
{
    uint32 v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap32(v);
    }
    return v;
}

// The big-endian counterpart for SHA-1: bytes 01 02 03 04 give 0x01020304.
inline uint32 LoadBE32(const uint8* p)
{
    uint32 v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) {
        v = __builtin_bswap32(v);
    }
    return v;
}

// ---------------------------------------------------------------------------------------
// MD5 compression of whole 64-byte blocks.

#define ZAD_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// F and G are both bitwise selections: in F a set bit of x takes y and a clear bit takes z; in G,
// z does the choosing between x and y.
#define ZAD_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define ZAD_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define ZAD_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements, so it must stand as a statement of its own and not as the body of an
// unbraced if or loop. Only the first argument changes; the other three are read.
#define ZAD_MD5_STEP(f, a, b, c, d, x, s, k) \
    a += f(b, c, d) + (x) + (k);             \
    a = std::rotl(a, s) + (b)

// Folds each block into the four chaining words. The words live in locals across all blocks and
// are written back once at the end, and with blocks at 0 the digest stays as it was. The data may
// be unaligned.
void MD5Compress(uint32* digest, const uint8* data, size_t blocks)
{
    uint32 a = digest[0];
    uint32 b = digest[1];
    uint32 c = digest[2];
    uint32 d = digest[3];
    for (; blocks > 0; --blocks, data += 64) {
        uint32 x[16];
        for (int i = 0; i < 16; ++i) {
            x[i] = LoadLE32(data + 4 * i);
        }
        // The values from before the block are kept because they are added back after the 64
        // steps.
        const uint32 aa = a, bb = b, cc = c, dd = d;

        // The variables are not shifted after a step; instead the arguments rotate, so the word
        // just written becomes the second argument of the next step. After every four steps the
        // names are back in place. This round reads the message words in order.
        ZAD_MD5_STEP(ZAD_MD5_F, a, b, c, d, x[0], 7, 0xd76aa478);
        ZAD_MD5_STEP(ZAD_MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756);
        ZAD_MD5_STEP(ZAD_MD5_F, c, d, a, b, x[2], 17, 0x242070db);
        ZAD_MD5_STEP(ZAD_MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee);
        ZAD_MD5_STEP(ZAD_MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf);
        ZAD_MD5_STEP(ZAD_MD5_F, d, a, b, c, x[5], 12, 0x4787c62a);
        ZAD_MD5_STEP(ZAD_MD5_F, c, d, a, b, x[6], 17, 0xa8304613);
        ZAD_MD5_STEP(ZAD_MD5_F, b, c, d, a, x[7], 22, 0xfd469501);
        ZAD_MD5_STEP(ZAD_MD5_F, a, b, c, d, x[8], 7, 0x698098d8);
        ZAD_MD5_STEP(ZAD_MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af);
        ZAD_MD5_STEP(ZAD_MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1);
        ZAD_MD5_STEP(ZAD_MD5_F, b, c, d, a, x[11], 22, 0x895cd7be);
        ZAD_MD5_STEP(ZAD_MD5_F, a, b, c, d, x[12], 7, 0x6b901122);
        ZAD_MD5_STEP(ZAD_MD5_F, d, a, b, c, x[13], 12, 0xfd987193);
        ZAD_MD5_STEP(ZAD_MD5_F, c, d, a, b, x[14], 17, 0xa679438e);
        ZAD_MD5_STEP(ZAD_MD5_F, b, c, d, a, x[15], 22, 0x49b40821);

        // The word index of step i in this round (i from 0) is (1 + 5i) mod 16: 1, 6, 11, 0 and so
        // on.
        ZAD_MD5_STEP(ZAD_MD5_G, a, b, c, d, x[1], 5, 0xf61e2562);
        ZAD_MD5_STEP(ZAD_MD5_G, d, a, b, c, x[6], 9, 0xc040b340);
        ZAD_MD5_STEP(ZAD_MD5_G, c, d, a, b, x[11], 14, 0x265e5a51);
        ZAD_MD5_STEP(ZAD_MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
        ZAD_MD5_STEP(ZAD_MD5_G, a, b, c, d, x[5], 5, 0xd62f105d);
        ZAD_MD5_STEP(ZAD_MD5_G, d, a, b, c, x[10], 9, 0x02441453);
        ZAD_MD5_STEP(ZAD_MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681);
        ZAD_MD5_STEP(ZAD_MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
        ZAD_MD5_STEP(ZAD_MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6);
        ZAD_MD5_STEP(ZAD_MD5_G, d, a, b, c, x[14], 9, 0xc33707d6);
        ZAD_MD5_STEP(ZAD_MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87);
        ZAD_MD5_STEP(ZAD_MD5_G, b, c, d, a, x[8], 20, 0x455a14ed);
        ZAD_MD5_STEP(ZAD_MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905);
        ZAD_MD5_STEP(ZAD_MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8);
        ZAD_MD5_STEP(ZAD_MD5_G, c, d, a, b, x[7], 14, 0x676f02d9);
        ZAD_MD5_STEP(ZAD_MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

        // Here the word index is (5 + 3i) mod 16: 5, 8, 11, 14, 1 and so on.
        ZAD_MD5_STEP(ZAD_MD5_H, a, b, c, d, x[5], 4, 0xfffa3942);
        ZAD_MD5_STEP(ZAD_MD5_H, d, a, b, c, x[8], 11, 0x8771f681);
        ZAD_MD5_STEP(ZAD_MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122);
        ZAD_MD5_STEP(ZAD_MD5_H, b, c, d, a, x[14], 23, 0xfde5380c);
        ZAD_MD5_STEP(ZAD_MD5_H, a, b, c, d, x[1], 4, 0xa4beea44);
        ZAD_MD5_STEP(ZAD_MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9);
        ZAD_MD5_STEP(ZAD_MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60);
        ZAD_MD5_STEP(ZAD_MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70);
        ZAD_MD5_STEP(ZAD_MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6);
        ZAD_MD5_STEP(ZAD_MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa);
        ZAD_MD5_STEP(ZAD_MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085);
        ZAD_MD5_STEP(ZAD_MD5_H, b, c, d, a, x[6], 23, 0x04881d05);
        ZAD_MD5_STEP(ZAD_MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039);
        ZAD_MD5_STEP(ZAD_MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5);
        ZAD_MD5_STEP(ZAD_MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8);
        ZAD_MD5_STEP(ZAD_MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665);

        // Here the word index is 7i mod 16: 0, 7, 14, 5 and so on.
        ZAD_MD5_STEP(ZAD_MD5_I, a, b, c, d, x[0], 6, 0xf4292244);
        ZAD_MD5_STEP(ZAD_MD5_I, d, a, b, c, x[7], 10, 0x432aff97);
        ZAD_MD5_STEP(ZAD_MD5_I, c, d, a, b, x[14], 15, 0xab9423a7);
        ZAD_MD5_STEP(ZAD_MD5_I, b, c, d, a, x[5], 21, 0xfc93a039);
        ZAD_MD5_STEP(ZAD_MD5_I, a, b, c, d, x[12], 6, 0x655b59c3);
        ZAD_MD5_STEP(ZAD_MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92);
        ZAD_MD5_STEP(ZAD_MD5_I, c, d, a, b, x[10], 15, 0xffeff47d);
        ZAD_MD5_STEP(ZAD_MD5_I, b, c, d, a, x[1], 21, 0x85845dd1);
        ZAD_MD5_STEP(ZAD_MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f);
        ZAD_MD5_STEP(ZAD_MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
        ZAD_MD5_STEP(ZAD_MD5_I, c, d, a, b, x[6], 15, 0xa3014314);
        ZAD_MD5_STEP(ZAD_MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1);
        ZAD_MD5_STEP(ZAD_MD5_I, a, b, c, d, x[4], 6, 0xf7537e82);
        ZAD_MD5_STEP(ZAD_MD5_I, d, a, b, c, x[11], 10, 0xbd3af235);
        ZAD_MD5_STEP(ZAD_MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
        ZAD_MD5_STEP(ZAD_MD5_I, b, c, d, a, x[9], 21, 0xeb86d391);

        // The sums wrap modulo 2^32, as MD5 requires, and become the chaining values of the next
        // block.
        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    digest[0] = a;
    digest[1] = b;
    digest[2] = c;
    digest[3] = d;
}

#undef ZAD_MD5_F
#undef ZAD_MD5_G
#undef ZAD_MD5_H
#undef ZAD_MD5_I
#undef ZAD_MD5_STEP

// ---------------------------------------------------------------------------------------
// SHA-1 compression of whole 64-byte blocks. The message schedule is kept in a ring of 16
// words, expanded as the rounds go.

#define ZAD_SHA1_W(i) (w[(i)&15] = std::rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
// Rounds 0 to 15 use the block's words as loaded, so w[i] is read without expansion. u receives
// the new value and x is rotated in place; v, y and z are only read.
#define ZAD_SHA1_R0(v, x, y, z, u, i)                                \
    u += ((x & (y ^ z)) ^ z) + w[i] + 0x5A827999u + std::rotl(v, 5); \
    x = std::rotl(x, 30)
// From round 16 on each word is expanded in place. Round 16 computes w[0] from w[13], w[8], w[2]
// and the old w[0], which are words t-3, t-8, t-14 and t-16. Because the expansion overwrites the
// ring, it must run exactly once per round and in ascending order.
#define ZAD_SHA1_R1(v, x, y, z, u, i)                                         \
    u += ((x & (y ^ z)) ^ z) + ZAD_SHA1_W(i) + 0x5A827999u + std::rotl(v, 5); \
    x = std::rotl(x, 30)
#define ZAD_SHA1_R2(v, x, y, z, u, i)                                 \
    u += (x ^ y ^ z) + ZAD_SHA1_W(i) + 0x6ED9EBA1u + std::rotl(v, 5); \
    x = std::rotl(x, 30)
// The bitwise majority of x, y and z: a result bit is set when at least two of the three are.
#define ZAD_SHA1_R3(v, x, y, z, u, i)                                               \
    u += (((x | y) & z) | (x & y)) + ZAD_SHA1_W(i) + 0x8F1BBCDCu + std::rotl(v, 5); \
    x = std::rotl(x, 30)
// Mixes with the same exclusive-or as R2; only the added constant differs.
#define ZAD_SHA1_R4(v, x, y, z, u, i)                                 \
    u += (x ^ y ^ z) + ZAD_SHA1_W(i) + 0xCA62C1D6u + std::rotl(v, 5); \
    x = std::rotl(x, 30)

} // namespace

// Folds each block into the five chaining words, held in locals until the last block is done. It
// has external linkage, unlike MD5Compress, because the header declares it beside the hardware
// variant.
void SHA1_CompressPortable(uint32* digest, const uint8* data, size_t blocks)
{
    uint32 a = digest[0];
    uint32 b = digest[1];
    uint32 c = digest[2];
    uint32 d = digest[3];
    uint32 e = digest[4];
    for (; blocks > 0; --blocks, data += 64) {
        uint32 w[16];
        for (int i = 0; i < 16; ++i) {
            w[i] = LoadBE32(data + 4 * i);
        }
        const uint32 aa = a, bb = b, cc = c, dd = d, ee = e;

        // The argument lists rotate by one place per round in place of moving five variables: e
        // receives the result of round 0 and is the first argument of round 1. As 80 is a multiple
        // of 5, the names line up again for the additions after the last round.
        ZAD_SHA1_R0(a, b, c, d, e, 0);
        ZAD_SHA1_R0(e, a, b, c, d, 1);
        ZAD_SHA1_R0(d, e, a, b, c, 2);
        ZAD_SHA1_R0(c, d, e, a, b, 3);
        ZAD_SHA1_R0(b, c, d, e, a, 4);
        ZAD_SHA1_R0(a, b, c, d, e, 5);
        ZAD_SHA1_R0(e, a, b, c, d, 6);
        ZAD_SHA1_R0(d, e, a, b, c, 7);
        ZAD_SHA1_R0(c, d, e, a, b, 8);
        ZAD_SHA1_R0(b, c, d, e, a, 9);
        ZAD_SHA1_R0(a, b, c, d, e, 10);
        ZAD_SHA1_R0(e, a, b, c, d, 11);
        ZAD_SHA1_R0(d, e, a, b, c, 12);
        ZAD_SHA1_R0(c, d, e, a, b, 13);
        ZAD_SHA1_R0(b, c, d, e, a, 14);
        ZAD_SHA1_R0(a, b, c, d, e, 15);
        ZAD_SHA1_R1(e, a, b, c, d, 16);
        ZAD_SHA1_R1(d, e, a, b, c, 17);
        ZAD_SHA1_R1(c, d, e, a, b, 18);
        ZAD_SHA1_R1(b, c, d, e, a, 19);

        ZAD_SHA1_R2(a, b, c, d, e, 20);
        ZAD_SHA1_R2(e, a, b, c, d, 21);
        ZAD_SHA1_R2(d, e, a, b, c, 22);
        ZAD_SHA1_R2(c, d, e, a, b, 23);
        ZAD_SHA1_R2(b, c, d, e, a, 24);
        ZAD_SHA1_R2(a, b, c, d, e, 25);
        ZAD_SHA1_R2(e, a, b, c, d, 26);
        ZAD_SHA1_R2(d, e, a, b, c, 27);
        ZAD_SHA1_R2(c, d, e, a, b, 28);
        ZAD_SHA1_R2(b, c, d, e, a, 29);
        ZAD_SHA1_R2(a, b, c, d, e, 30);
        ZAD_SHA1_R2(e, a, b, c, d, 31);
        ZAD_SHA1_R2(d, e, a, b, c, 32);
        ZAD_SHA1_R2(c, d, e, a, b, 33);
        ZAD_SHA1_R2(b, c, d, e, a, 34);
        ZAD_SHA1_R2(a, b, c, d, e, 35);
        ZAD_SHA1_R2(e, a, b, c, d, 36);
        ZAD_SHA1_R2(d, e, a, b, c, 37);
        ZAD_SHA1_R2(c, d, e, a, b, 38);
        ZAD_SHA1_R2(b, c, d, e, a, 39);

        ZAD_SHA1_R3(a, b, c, d, e, 40);
        ZAD_SHA1_R3(e, a, b, c, d, 41);
        ZAD_SHA1_R3(d, e, a, b, c, 42);
        ZAD_SHA1_R3(c, d, e, a, b, 43);
        ZAD_SHA1_R3(b, c, d, e, a, 44);
        ZAD_SHA1_R3(a, b, c, d, e, 45);
        ZAD_SHA1_R3(e, a, b, c, d, 46);
        ZAD_SHA1_R3(d, e, a, b, c, 47);
        ZAD_SHA1_R3(c, d, e, a, b, 48);
        ZAD_SHA1_R3(b, c, d, e, a, 49);
        ZAD_SHA1_R3(a, b, c, d, e, 50);
        ZAD_SHA1_R3(e, a, b, c, d, 51);
        ZAD_SHA1_R3(d, e, a, b, c, 52);
        ZAD_SHA1_R3(c, d, e, a, b, 53);
        ZAD_SHA1_R3(b, c, d, e, a, 54);
        ZAD_SHA1_R3(a, b, c, d, e, 55);
        ZAD_SHA1_R3(e, a, b, c, d, 56);
        ZAD_SHA1_R3(d, e, a, b, c, 57);
        ZAD_SHA1_R3(c, d, e, a, b, 58);
        ZAD_SHA1_R3(b, c, d, e, a, 59);

        ZAD_SHA1_R4(a, b, c, d, e, 60);
        ZAD_SHA1_R4(e, a, b, c, d, 61);
        ZAD_SHA1_R4(d, e, a, b, c, 62);
        ZAD_SHA1_R4(c, d, e, a, b, 63);
        ZAD_SHA1_R4(b, c, d, e, a, 64);
        ZAD_SHA1_R4(a, b, c, d, e, 65);
        ZAD_SHA1_R4(e, a, b, c, d, 66);
        ZAD_SHA1_R4(d, e, a, b, c, 67);
        ZAD_SHA1_R4(c, d, e, a, b, 68);
        ZAD_SHA1_R4(b, c, d, e, a, 69);
        ZAD_SHA1_R4(a, b, c, d, e, 70);
        ZAD_SHA1_R4(e, a, b, c, d, 71);
        ZAD_SHA1_R4(d, e, a, b, c, 72);
        ZAD_SHA1_R4(c, d, e, a, b, 73);
        ZAD_SHA1_R4(b, c, d, e, a, 74);
        ZAD_SHA1_R4(a, b, c, d, e, 75);
        ZAD_SHA1_R4(e, a, b, c, d, 76);
        ZAD_SHA1_R4(d, e, a, b, c, 77);
        ZAD_SHA1_R4(c, d, e, a, b, 78);
        ZAD_SHA1_R4(b, c, d, e, a, 79);

        // Adding the saved values makes the result depend on the previous blocks as well as on
        // this one; the sums wrap modulo 2^32.
        a += aa;
        b += bb;
        c += cc;
        d += dd;
        e += ee;
    }
    digest[0] = a;
    digest[1] = b;
    digest[2] = c;
    digest[3] = d;
    digest[4] = e;
}

#undef ZAD_SHA1_W
#undef ZAD_SHA1_R0
#undef ZAD_SHA1_R1
#undef ZAD_SHA1_R2
#undef ZAD_SHA1_R3
#undef ZAD_SHA1_R4

namespace {

// SHA-1 blocks go through the processor's SHA instructions where it has them.
void SHA1Compress(uint32* digest, const uint8* data, size_t blocks)
{
    // The choice is made once per call, not per block, and may differ between calls on one state
    // because both routines take and leave the same chaining words.
    if (SHA1_HardwareAvailable()) {
        SHA1_CompressHardware(digest, data, blocks);
    } else {
        SHA1_CompressPortable(digest, data, blocks);
    }
}

// The contract that lets MD5 and SHA-1 share the buffering code: digest is updated in place, and
// blocks counts whole 64-byte blocks at data.
typedef void (*CompressFunc)(uint32* digest, const uint8* data, size_t blocks);

// Shared input path of MD5 and SHA-1. The message length is counted in bits in 64 bits, as
// the standards' length field holds; a count that would wrap round marks the state
// corrupted (the byte that wraps it is still taken, as a byte-by-byte reader would) and
// later input is ignored.
void BlockUpdate(HashState& state, const uint8* data, size_t length, CompressFunc compress)
{
    if (length == 0 || data == nullptr || state.m_corrupted) {
        return;
    }
    // Bytes that can still be counted before the bit count wraps to 0. The count only ever
    // grows by 8, so it stays a multiple of 8.
    const uint64 room = state.m_bitCount == 0 ? (uint64(1) << 61) : (0 - state.m_bitCount) >> 3;
    // take is the number of bytes handled by the normal path; it shrinks as they are consumed.
    size_t take = length;
    bool wraps = false;
    // Equality counts as wrapping, since room bytes bring the count to exactly 2^64. With
    // m_bitCount at 2^64 - 16, room is 2: one byte still fits and the second wraps. take then
    // becomes 1, and the wrapping byte is handled at the end.
    if (uint64(take) >= room) {
        take = static_cast<size_t>(room - 1);
        wraps = true;
    }
    // The count has to be raised here, before the steps below reduce take.
    state.m_bitCount += uint64(take) << 3;

    size_t index = static_cast<size_t>(state.m_blockIndex);
    // A partly filled block must be completed first to keep the bytes in order. With 60 bytes held
    // and 10 arriving, 4 fill the block, it is compressed, and 6 remain for the code below.
    if (index > 0) {
        size_t n = 64 - index;
        if (n > take) {
            n = take;
        }
        std::memcpy(state.m_block + index, data, n);
        index += n;
        data += n;
        take -= n;
        if (index == 64) {
            compress(state.m_digest, state.m_block, 1);
            index = 0;
        }
    }
    // Whole blocks are compressed straight from the caller's buffer without a copy. The held block
    // is empty here, because bytes are left over from the step above only when that block was
    // filled.
    if (take >= 64) {
        const size_t blocks = take / 64;
        compress(state.m_digest, data, blocks);
        data += blocks * 64;
        take -= blocks * 64;
    }
    if (take > 0) {
        // Fewer than 64 bytes remain, and they start at index 0. Advancing data afterwards matters
        // when wraps is set, as it then points at the wrapping byte.
        std::memcpy(state.m_block + index, data, take);
        index += take;
        data += take;
    }
    if (wraps) {
        // index is at most 63 at this point, so the byte fits. The count is set to 0, the value it
        // wraps to, and the flag makes later calls return at the top.
        state.m_block[index++] = *data;
        state.m_bitCount = 0;
        state.m_corrupted = 1;
        if (index == 64) {
            compress(state.m_digest, state.m_block, 1);
            index = 0;
        }
    }
    // Between calls the index stays in 0..63, since a full block is compressed at once. FinalBlock
    // relies on this to have room for its 0x80 byte.
    state.m_blockIndex = static_cast<int32>(index);
}

// The last block of MD5 and SHA-1: 0x80 and zeros up to the length field (bytes 56..63),
// beginning a new block when fewer than 8 bytes remain, then the message length in bits
// (little-endian for MD5, big-endian for SHA-1), compressed.
void FinalBlock(HashState& state, CompressFunc compress, bool bigEndianLength)
{
    size_t index = static_cast<size_t>(state.m_blockIndex);
    state.m_block[index++] = 0x80;
    // After 55 message bytes index is 56 and the length still fits in this block. After 56 bytes
    // it is 57, so this block is zeroed to its end and compressed, and the length goes into a
    // second one.
    if (index > 56) {
        std::memset(state.m_block + index, 0, 64 - index);
        compress(state.m_digest, state.m_block, 1);
        index = 0;
    }
    std::memset(state.m_block + index, 0, 56 - index);
    const uint64 bits = state.m_bitCount;
    for (int i = 0; i < 8; ++i) {
        // A 3-byte message has 24 bits, 0x18: MD5 stores that byte at position 56 and SHA-1 at
        // position 63, with the other seven bytes 0.
        state.m_block[bigEndianLength ? 63 - i : 56 + i] = static_cast<uint8>(bits >> (8 * i));
    }
    compress(state.m_digest, state.m_block, 1);
    state.m_blockIndex = 0;
}

} // namespace

// Indexed by HashState::m_algorithm, so the order must match the HASH_ values, and a new algorithm
// needs an entry in the same position as its enum value.
const HashAlgorithm* const g_hashAlgorithms[HASH_NUM_ALGORITHMS] = {
    &s_crc32Hash,
    &s_adler32Hash,
    &s_md5Hash,
    &s_sha1Hash,
};

// ---------------------------------------------------------------------------------------
// CRC-32

void CRC32Hash::Init(HashState& state) const
{
    // 0 is the finished CRC-32 of an empty message; Update inverts it to the all-ones register the
    // calculation starts from.
    state.m_digest[0] = 0;
}

void CRC32Hash::Update(HashState& state, const uint8* data, size_t length) const
{
    if (data == nullptr) {
        return;
    }
    const uint32* table = g_crc32Tables.table[0];
    // The stored word is the finished, inverted checksum. Inverting it again recovers the running
    // register, which is why data may come in pieces and the result is still valid after each one.
    uint32 crc = ~state.m_digest[0];
    for (size_t i = 0; i < length; ++i) {
        // Consumes one byte per step: the low byte of the register, combined with the input byte,
        // picks the table entry, and the rest of the register moves down by 8 bits.
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    state.m_digest[0] = ~crc;
}

// Nothing is left to do, as Update stores the finished value each time.
void CRC32Hash::Final(HashState&) const {}

// ---------------------------------------------------------------------------------------
// Adler-32

void Adler32Hash::Init(HashState& state) const
{
    // Packs the two starting sums, a = 1 in the low half and b = 0 in the high half.
    state.m_digest[0] = 1;
}

void Adler32Hash::Update(HashState& state, const uint8* data, size_t length) const
{
    constexpr uint32 kBase = 65521;
    // The largest run of bytes whose sums cannot overflow 32 bits before the reduction.
    constexpr size_t kRun = 5552;
    if (data == nullptr) {
        return;
    }
    // Unpacks the two sums. For the single byte 0x61, a becomes 1 + 97 = 98 and b becomes 0 + 98 =
    // 98, giving 0x00620062.
    uint32 a = state.m_digest[0] & 0xFFFF;
    uint32 b = state.m_digest[0] >> 16;
    while (length > 0) {
        // Taking the remainder once per run rather than once per byte saves divisions; a longer
        // run could overflow b.
        size_t n = length < kRun ? length : kRun;
        length -= n;
        for (; n > 0; --n) {
            a += *data++;
            b += a;
        }
        // Both sums end below 65521, so each fits in its 16-bit half when they are packed, and the
        // next run starts from the bound that kRun assumes.
        a %= kBase;
        b %= kBase;
    }
    state.m_digest[0] = (b << 16) | a;
}

void Adler32Hash::Final(HashState&) const {}

// ---------------------------------------------------------------------------------------
// MD5

void MD5Hash::Init(HashState& state) const
{
    // Init sets the chaining words alone. The bit count, block index and corrupted flag come from
    // the HashState constructor, so calling Init on a used state does not restart it.
    state.m_digest[0] = 0x67452301u;
    state.m_digest[1] = 0xEFCDAB89u;
    state.m_digest[2] = 0x98BADCFEu;
    state.m_digest[3] = 0x10325476u;
}

void MD5Hash::Update(HashState& state, const uint8* data, size_t length) const
{
    BlockUpdate(state, data, length, MD5Compress);
}

void MD5Hash::Final(HashState& state) const
{
    FinalBlock(state, MD5Compress, false);
    // MD5's result is its words in little-endian byte order; reversed, they read as
    // big-endian numbers like SHA-1's.
    for (int i = 0; i < 4; ++i) {
        // A word 0x67452301 becomes 0x01234567. From here on the words are a result and no longer
        // chaining values, so more input cannot continue the same message.
        state.m_digest[i] = __builtin_bswap32(state.m_digest[i]);
    }
}

// ---------------------------------------------------------------------------------------
// SHA-1

void SHA1Hash::Init(HashState& state) const
{
    state.m_digest[0] = 0x67452301u;
    state.m_digest[1] = 0xEFCDAB89u;
    state.m_digest[2] = 0x98BADCFEu;
    state.m_digest[3] = 0x10325476u;
    state.m_digest[4] = 0xC3D2E1F0u;
}

void SHA1Hash::Update(HashState& state, const uint8* data, size_t length) const
{
    BlockUpdate(state, data, length, SHA1Compress);
}

void SHA1Hash::Final(HashState& state) const
{
    // SHA-1's words already read as big-endian numbers, so no byte swap follows.
    FinalBlock(state, SHA1Compress, true);
}

// ---------------------------------------------------------------------------------------
// HashState

HashState::HashState(int algorithm)
{
    // Everything is cleared first because Init fills in just the words its algorithm uses.
    // m_algorithm must be set before Algorithm() reads it. With an index out of range the digest
    // stays zero, and Update and Final do nothing.
    std::memset(m_digest, 0, sizeof(m_digest));
    m_bitCount = 0;
    std::memset(m_block, 0, sizeof(m_block));
    m_blockIndex = 0;
    m_corrupted = 0;
    m_algorithm = algorithm;
    if (const HashAlgorithm* alg = Algorithm()) {
        alg->Init(*this);
    }
}

// Null or empty data leaves the initial state, so with finish set the result is the digest of the
// empty message.
HashState::HashState(int algorithm, const uint8* data, size_t length, bool finish) : HashState(algorithm)
{
    Update(data, length);
    if (finish) {
        Final();
    }
}

const HashAlgorithm* HashState::Algorithm() const
{
    ZAD_ASSERT(m_algorithm >= 0 && m_algorithm < HASH_NUM_ALGORITHMS);
    // Repeats the asserted condition so that, if execution goes on past the assert, a bad index
    // yields null instead of a read outside the array. The callers in this file all test for that
    // null.
    if (m_algorithm < 0 || m_algorithm >= HASH_NUM_ALGORITHMS) {
        return nullptr;
    }
    return g_hashAlgorithms[m_algorithm];
}

void HashState::Update(const uint8* data, size_t length)
{
    if (const HashAlgorithm* alg = Algorithm()) {
        alg->Update(*this, data, length);
    }
}

void HashState::Final()
{
    if (const HashAlgorithm* alg = Algorithm()) {
        alg->Final(*this);
    }
}

// Compares digest words and nothing else. Two MD5 or SHA-1 states that still hold different
// buffered bytes can therefore compare equal, so both should be finished first. States with an
// index out of range are unequal to everything, themselves included.
bool HashState::Equals(const HashState& other) const
{
    if (m_algorithm != other.m_algorithm) {
        return false;
    }
    const HashAlgorithm* alg = Algorithm();
    if (alg == nullptr) {
        return false;
    }
    const int words = alg->DigestWords();
    for (int i = 0; i < words; ++i) {
        if (m_digest[i] != other.m_digest[i]) {
            return false;
        }
    }
    return true;
}

// Replaces the digest words and leaves the algorithm, bit count and block alone. It serves to load
// an expected digest for Equals, not to resume hashing. Null text gives an all-zero digest.
void HashState::FromHex(const char* text)
{
    std::memset(m_digest, 0, sizeof(m_digest));
    if (text == nullptr) {
        return;
    }
    // 40 digits fill the five words; text after that is ignored, and shorter text leaves the
    // remaining digits 0.
    for (int i = 0; i < 40 && text[i] != '\0'; ++i) {
        const char ch = text[i];
        // A character that is not a hex digit keeps this 0 but still uses up its position, so
        // separators would shift the digits after them.
        uint32 value = 0;
        if (ch >= '0' && ch <= '9') {
            value = static_cast<uint32>(ch - '0');
        } else if (ch >= 'a' && ch <= 'f') {
            value = static_cast<uint32>(ch - 'a' + 10);
        } else if (ch >= 'A' && ch <= 'F') {
            value = static_cast<uint32>(ch - 'A' + 10);
        }
        // Digit 0 goes to bits 28..31 of word 0; digit 9 goes to word 1 with a shift of 28 - 4 * 1
        // = 24.
        m_digest[i / 8] |= value << (28 - 4 * (i % 8));
    }
}

// The inverse of FromHex for the words the algorithm uses: 8 characters for the checksums, 32 for
// MD5 and 40 for SHA-1. The caller owns the text. MD5 and SHA-1 states need Final first, or the
// text shows intermediate chaining values.
char* Hash_DigestToHex(const HashState& state)
{
    static const char kDigits[] = "0123456789abcdef";
    const HashAlgorithm* alg = state.Algorithm();
    // An index out of range gives 0 words and so an empty string, not null.
    const int words = alg != nullptr ? alg->DigestWords() : 0;
    // The extra byte is the terminator. The loop below never writes it, so it depends on the
    // allocator returning zeroed memory.
    char* text = static_cast<char*>(Foundation_Allocate(static_cast<size_t>(8 * words + 1)));
    for (int i = 0; i < words; ++i) {
        const uint32 word = state.m_digest[i];
        for (int k = 0; k < 8; ++k) {
            // Shifts run from 28 down to 0, so the top four bits come first: 0x00620062 is written
            // as 00620062, leading zeros included.
            text[8 * i + k] = kDigits[(word >> (28 - 4 * k)) & 15];
        }
    }
    return text;
}
