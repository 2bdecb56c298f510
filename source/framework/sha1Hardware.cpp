// SHA-1 block compression with the x86 SHA extensions. Selected at run time where the
// processor has them; gives exactly the digests of the portable code.
#include "framework/hash.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

// Asks the processor through CPUID. The compression below needs SSSE3 for its byte shuffle and
// SSE4.1 for its final extract as well as the SHA instructions, so all three bits must be set.
bool SHA1_HardwareAvailable()
{
    // The first call runs the test and later calls return the kept answer; C++ runs this
    // initialisation once even when several threads arrive together.
    static const bool available = [] {
        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
            return false;
        }
        const bool ssse3 = (ecx & (1u << 9)) != 0;
        const bool sse41 = (ecx & (1u << 19)) != 0;
        // This call overwrites all four registers, which is why the two leaf 1 bits were taken out
        // of ecx before it. It returns 0 when the processor has no leaf 7.
        if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
            return false;
        }
        const bool sha = (ebx & (1u << 29)) != 0;
        return ssse3 && sse41 && sha;
    }();
    return available;
}

__attribute__((target("sha,sse4.1,ssse3"))) void SHA1_CompressHardware(uint32* digest, const uint8* data, size_t blocks)
{
    // Reverses all 16 bytes of a register. That turns the big-endian message words into native
    // ones and puts the first word in the top lane, where the SHA instructions expect it.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // 0x1B reverses the four words, so digest[0] lands in the top lane; the same shuffle undoes
    // this before the store.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digest)), 0x1B);
    __m128i e = _mm_set_epi32(static_cast<int>(digest[4]), 0, 0, 0);

    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcdStart = abcd;
        const __m128i eStart = e;
        __m128i msg[4];
        for (int i = 0; i < 4; ++i) {
            msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        }
        // Group 0 adds e as it stands. Later groups derive their e from the abcd of the group
        // before, which _mm_sha1nexte_epu32 rotates and adds to the message words.
        __m128i eSaved = e;
        // Twenty groups of four rounds; the schedule words of group g+4 are made from those of
        // groups g .. g+3 once group g has used its own.
#define ZAD_SHA1_GROUP(g, func)                                                                 \
    {                                                                                           \
        const __m128i cur = msg[(g)&3];                                                         \
        const __m128i wk = (g) == 0 ? _mm_add_epi32(e, cur) : _mm_sha1nexte_epu32(eSaved, cur); \
        eSaved = abcd;                                                                          \
        abcd = _mm_sha1rnds4_epu32(abcd, wk, func);                                             \
        if ((g) + 4 < 20) {                                                                     \
            __m128i next = _mm_sha1msg1_epu32(cur, msg[((g) + 1) & 3]);                         \
            next = _mm_xor_si128(next, msg[((g) + 2) & 3]);                                     \
            msg[(g)&3] = _mm_sha1msg2_epu32(next, msg[((g) + 3) & 3]);                          \
        }                                                                                       \
    }
        // The second argument picks the round function and constant. It changes every five groups,
        // that is every 20 rounds.
        ZAD_SHA1_GROUP(0, 0);
        ZAD_SHA1_GROUP(1, 0);
        ZAD_SHA1_GROUP(2, 0);
        ZAD_SHA1_GROUP(3, 0);
        ZAD_SHA1_GROUP(4, 0);
        ZAD_SHA1_GROUP(5, 1);
        ZAD_SHA1_GROUP(6, 1);
        ZAD_SHA1_GROUP(7, 1);
        ZAD_SHA1_GROUP(8, 1);
        ZAD_SHA1_GROUP(9, 1);
        ZAD_SHA1_GROUP(10, 2);
        ZAD_SHA1_GROUP(11, 2);
        ZAD_SHA1_GROUP(12, 2);
        ZAD_SHA1_GROUP(13, 2);
        ZAD_SHA1_GROUP(14, 2);
        ZAD_SHA1_GROUP(15, 3);
        ZAD_SHA1_GROUP(16, 3);
        ZAD_SHA1_GROUP(17, 3);
        ZAD_SHA1_GROUP(18, 3);
        ZAD_SHA1_GROUP(19, 3);
#undef ZAD_SHA1_GROUP
        // Rotates the last saved a into the final e and adds the block's starting e in one step.
        e = _mm_sha1nexte_epu32(eSaved, eStart);
        abcd = _mm_add_epi32(abcd, abcdStart);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digest), _mm_shuffle_epi32(abcd, 0x1B));
    digest[4] = static_cast<uint32>(_mm_extract_epi32(e, 3));
}

#else

bool SHA1_HardwareAvailable()
{
    return false;
}

// Has the same signature as the x86 function, so callers need no platform test.
void SHA1_CompressHardware(uint32* digest, const uint8* data, size_t blocks)
{
    SHA1_CompressPortable(digest, data, blocks);
}

#endif
