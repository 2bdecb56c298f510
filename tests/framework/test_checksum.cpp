// ctest-process: shared
// CRC-32, Adler-32, MD5 and SHA-1: known answers, agreement with zlib and OpenSSL over random
// buffers fed whole and in uneven pieces, the 64-bit length count, and the hex round trip.

#define OPENSSL_SUPPRESS_DEPRECATED
#include "core/taggedMemory.h"
#include "framework/checksum.h"
#include "framework/hash.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8> RandomBytes(size_t n, uint32 seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8> v(n);
    for (auto& b : v) {
        b = static_cast<uint8>(rng());
    }
    return v;
}

const uint8* Bytes(const std::string& s)
{
    return reinterpret_cast<const uint8*>(s.data());
}

// The digest text through Hash_DigestToHex, released again.
std::string Hex(const HashState& state)
{
    char* text = Hash_DigestToHex(state);
    std::string out(text);
    zadTaggedMemory::Free(text, __FILE__, __LINE__);
    return out;
}

std::string HexBytes(const unsigned char* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// OpenSSL's digest of a buffer as hex text.
std::string OpenSSLHex(const EVP_MD* md, const uint8* data, size_t n)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EXPECT_EQ(EVP_Digest(data, n, out, &len, md, nullptr), 1);
    return HexBytes(out, len);
}

std::string ZlibCrcHex(const uint8* data, size_t n)
{
    char text[9];
    std::snprintf(text, sizeof(text), "%08lx", crc32(0L, data, static_cast<uInt>(n)));
    return text;
}

std::string ZlibAdlerHex(const uint8* data, size_t n)
{
    char text[9];
    std::snprintf(text, sizeof(text), "%08lx", adler32(1L, data, static_cast<uInt>(n)));
    return text;
}

// The peer's answer for one of the four algorithms.
std::string PeerHex(int algorithm, const uint8* data, size_t n)
{
    switch (algorithm) {
    case HASH_CRC32:
        return ZlibCrcHex(data, n);
    case HASH_ADLER32:
        return ZlibAdlerHex(data, n);
    case HASH_MD5:
        return OpenSSLHex(EVP_md5(), data, n);
    default:
        return OpenSSLHex(EVP_sha1(), data, n);
    }
}

const char* const kAlgorithmNames[] = {"CRC-32", "Adler-32", "MD5", "SHA-1"};

// --------------------------------------------------------------------------------------

struct KnownAnswer {
    int algorithm;
    std::string input;
    const char* hex;
};

TEST(Hash, KnownAnswers)
{
    const std::string million(1000000, 'a');
    const KnownAnswer cases[] = {
        {HASH_CRC32, "", "00000000"},
        {HASH_CRC32, "123456789", "cbf43926"},
        {HASH_CRC32, "The quick brown fox jumps over the lazy dog", "414fa339"},
        {HASH_ADLER32, "", "00000001"},
        {HASH_ADLER32, "Wikipedia", "11e60398"},
        {HASH_ADLER32, "123456789", "091e01de"},
        {HASH_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {HASH_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {HASH_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {HASH_MD5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {HASH_MD5, million, "7707d6ae4e027c70eea2a935c2296f21"},
        {HASH_SHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {HASH_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {HASH_SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {HASH_SHA1, million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const KnownAnswer& c : cases) {
        SCOPED_TRACE(std::string(kAlgorithmNames[c.algorithm]) + " of " + std::to_string(c.input.size()) + " bytes");
        HashState state(c.algorithm, Bytes(c.input), c.input.size(), true);
        const std::string hex = Hex(state);
        EXPECT_EQ(hex, c.hex);
        EXPECT_EQ(hex.size(), 8u * g_hashAlgorithms[c.algorithm]->DigestWords());

        // The same bytes one at a time.
        HashState bytewise(c.algorithm);
        for (char ch : c.input.substr(0, 1000)) {
            bytewise.Update(reinterpret_cast<const uint8*>(&ch), 1);
        }
        if (c.input.size() > 1000) {
            bytewise.Update(Bytes(c.input) + 1000, c.input.size() - 1000);
        }
        bytewise.Final();
        EXPECT_EQ(Hex(bytewise), c.hex);
    }
}

TEST(Hash, DigestWordsAndReadyMadeStates)
{
    EXPECT_EQ(g_hashAlgorithms[HASH_CRC32]->DigestWords(), 1);
    EXPECT_EQ(g_hashAlgorithms[HASH_ADLER32]->DigestWords(), 1);
    EXPECT_EQ(g_hashAlgorithms[HASH_MD5]->DigestWords(), 4);
    EXPECT_EQ(g_hashAlgorithms[HASH_SHA1]->DigestWords(), 5);

    const std::string abc = "abc";
    HashStateSHA1 sha(Bytes(abc), abc.size(), true);
    EXPECT_EQ(sha.m_algorithm, HASH_SHA1);
    EXPECT_EQ(Hex(sha), "a9993e364706816aba3e25717850c26c9cd0d89d");

    HashStateCRC32 crc;
    EXPECT_EQ(crc.m_algorithm, HASH_CRC32);
    crc.Update(Bytes(abc), abc.size());
    EXPECT_EQ(crc.m_digest[0], 0x352441C2u);

    // Without finish the constructor leaves MD5's block open: the digest words are still the
    // initial ones and the bytes wait in the block.
    HashState open(HASH_MD5, Bytes(abc), abc.size(), false);
    EXPECT_EQ(open.m_digest[0], 0x67452301u);
    EXPECT_EQ(open.m_blockIndex, 3);
    EXPECT_EQ(open.m_bitCount, 24u);
    open.Final();
    EXPECT_EQ(Hex(open), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Hash, DigestTextComesFromTheStaticHeap)
{
    HashState state(HASH_MD5, nullptr, 0, true);
    char* text = Hash_DigestToHex(state);
    ASSERT_NE(text, nullptr);
    zadTaggedBlockHeader* block = zadTaggedMemory::GetBlock(text, __FILE__, __LINE__);
    EXPECT_EQ(block->m_pHeap, &zadTaggedMemory::StaticHeap);
    EXPECT_EQ(block->m_qwSize, 33u);
    EXPECT_EQ(std::strlen(text), 32u);
    zadTaggedMemory::Free(text, __FILE__, __LINE__);
}

TEST(Checksum, CRC32OfCheckString)
{
    const std::string check = "123456789";
    EXPECT_EQ(Checksum_CRC32(check.data(), 9, 0), 0xCBF43926u);
    for (int split = 0; split <= 9; ++split) {
        const uint32 first = Checksum_CRC32(check.data(), split, 0);
        EXPECT_EQ(Checksum_CRC32(check.data() + split, 9 - split, first), 0xCBF43926u) << split;
    }
    HashState state(HASH_CRC32, Bytes(check), 9, false);
    EXPECT_EQ(state.m_digest[0], 0xCBF43926u);

    // Nothing to do leaves the value alone.
    EXPECT_EQ(Checksum_CRC32(check.data(), 0, 0x1234u), 0x1234u);
    EXPECT_EQ(Checksum_CRC32(check.data(), -5, 0x1234u), 0x1234u);
    EXPECT_EQ(Checksum_CRC32(nullptr, 9, 0x1234u), 0x1234u);
}

// Checksum_CRC32 at every start alignment, every length 0..300 and a few large ones, whole
// and chained through the result, against zlib.
TEST(Checksum, CRC32MatchesZlib)
{
    const std::vector<uint8> data = RandomBytes((1 << 20) + 64, 1);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) {
        lengths.push_back(n);
    }
    // Around the 512-byte stretches that the main loop takes at a time.
    lengths.insert(lengths.end(), {511, 512, 513, 519, 520, 1023, 1024, 1031, 1543, 4096, 65537, (1u << 20) + 13});
    for (size_t n : lengths) {
        for (size_t offset = 0; offset < 8; ++offset) {
            if (n > 2000 && offset != 0 && offset != 3) {
                continue;
            }
            const uint8* p = data.data() + offset;
            const uint32 expected = static_cast<uint32>(crc32(0L, p, static_cast<uInt>(n)));
            ASSERT_EQ(Checksum_CRC32(p, static_cast<int>(n), 0), expected) << "length " << n << " offset " << offset;
            const size_t half = n / 3;
            const uint32 chained =
                Checksum_CRC32(p + half, static_cast<int>(n - half), Checksum_CRC32(p, static_cast<int>(half), 0));
            ASSERT_EQ(chained, expected) << "length " << n << " offset " << offset;
        }
    }
}

// Every algorithm over random buffers of every length 0..300 and a few large ones, fed whole
// and in uneven pieces, against zlib (CRC-32, Adler-32) and OpenSSL (MD5, SHA-1).
TEST(Hash, RandomBuffersMatchPeers)
{
    const std::vector<uint8> data = RandomBytes((3u << 20) + 100, 2);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) {
        lengths.push_back(n);
    }
    lengths.insert(lengths.end(), {4095, 4096, 4097, 100000, (1u << 20) + 7, (3u << 20) + 100});
    std::mt19937 rng(3);
    for (int alg = 0; alg < HASH_NUM_ALGORITHMS; ++alg) {
        for (size_t n : lengths) {
            SCOPED_TRACE(std::string(kAlgorithmNames[alg]) + ", length " + std::to_string(n));
            const std::string expected = PeerHex(alg, data.data(), n);

            HashState whole(alg, data.data(), n, true);
            ASSERT_EQ(Hex(whole), expected);

            // Uneven pieces: mostly short ones that straddle block edges, now and then a long
            // one that runs through whole blocks, and an empty update or two.
            HashState pieces(alg);
            size_t done = 0;
            while (done < n) {
                size_t piece = rng() % 8 == 0 ? rng() % 5000 : rng() % 130;
                if (piece > n - done) {
                    piece = n - done;
                }
                pieces.Update(data.data() + done, piece);
                done += piece;
            }
            pieces.Final();
            ASSERT_EQ(Hex(pieces), expected);
            EXPECT_TRUE(pieces.Equals(whole));
        }
    }
}

// Adler-32's sums reach their largest values with bytes of 0xFF; the deferred reduction must
// still match the reference over long runs.
TEST(Hash, Adler32OfLongRunsOfHighBytes)
{
    const std::vector<uint8> ones(3 * 5552 + 17, 0xFF);
    for (size_t n : {size_t(5551), size_t(5552), size_t(5553), ones.size()}) {
        HashState state(HASH_ADLER32, ones.data(), n, true);
        EXPECT_EQ(state.m_digest[0], static_cast<uint32>(adler32(1L, ones.data(), static_cast<uInt>(n)))) << n;
    }
}

// Our state and OpenSSL's context of one algorithm each take the first block of data, are given
// the bit count, then take the same tail of data; the digests must agree.
template <typename PeerContext>
void ExpectSameDigestAfterBitCount(int algorithm, const std::vector<uint8>& data, uint64 count, size_t tail,
                                   int (*peerInit)(PeerContext*), int (*peerUpdate)(PeerContext*, const void*, size_t),
                                   int (*peerFinal)(unsigned char*, PeerContext*), size_t digestSize)
{
    HashState ours(algorithm, data.data(), 64, false);
    ours.m_bitCount = count;
    ours.Update(data.data() + 64, tail);
    ours.Final();
    PeerContext peer;
    peerInit(&peer);
    peerUpdate(&peer, data.data(), 64);
    peer.Nl = static_cast<decltype(peer.Nl)>(count);
    peer.Nh = static_cast<decltype(peer.Nh)>(count >> 32);
    peerUpdate(&peer, data.data() + 64, tail);
    unsigned char peerOut[EVP_MAX_MD_SIZE];
    peerFinal(peerOut, &peer);
    EXPECT_EQ(Hex(ours), HexBytes(peerOut, digestSize));
    EXPECT_EQ(ours.m_corrupted, 0);
}

// The message length is a 64-bit count of bits, as the standards' length field holds. The
// compression state does not depend on the count, so a state that has taken one block is
// given the count of a long message at a block edge, both in ours and in OpenSSL's context,
// and both then take the same tail; the digests must agree, including across 2^32 bits
// (2^29 bytes), where a 32-bit count would wrap.
TEST(Hash, LengthFieldHoldsA64BitCount)
{
    const std::vector<uint8> data = RandomBytes(64 + 300, 4);
    const uint64 counts[] = {
        (uint64(1) << 32) - 512, // the tail crosses 2^32 bits
        uint64(1) << 32,         // exactly 2^29 bytes
        (uint64(1) << 35) + 512, // 4 GiB
        (uint64(1) << 61) - 512, // far beyond any 32-bit count
    };
    for (uint64 count : counts) {
        for (size_t tail : {size_t(0), size_t(1), size_t(55), size_t(56), size_t(64), size_t(300)}) {
            SCOPED_TRACE("bit count " + std::to_string(count) + ", tail " + std::to_string(tail));

            ExpectSameDigestAfterBitCount(HASH_MD5, data, count, tail, &MD5_Init, &MD5_Update, &MD5_Final,
                                          MD5_DIGEST_LENGTH);
            ExpectSameDigestAfterBitCount(HASH_SHA1, data, count, tail, &SHA1_Init, &SHA1_Update, &SHA1_Final,
                                          SHA_DIGEST_LENGTH);
        }
    }
}

// A real stream past 2^29 bytes (512 MiB), fed from one buffer, against OpenSSL.
TEST(Hash, StreamPast512MiBMatchesOpenSSL)
{
    const std::vector<uint8> chunk = RandomBytes(1 << 20, 5);
    const size_t chunks = 512;
    const std::string tail = "and a few bytes more";
    for (int alg : {HASH_MD5, HASH_SHA1}) {
        SCOPED_TRACE(kAlgorithmNames[alg]);
        HashState state(alg);
        EVP_MD_CTX* peer = EVP_MD_CTX_new();
        ASSERT_EQ(EVP_DigestInit_ex(peer, alg == HASH_MD5 ? EVP_md5() : EVP_sha1(), nullptr), 1);
        for (size_t i = 0; i < chunks; ++i) {
            state.Update(chunk.data(), chunk.size());
            EVP_DigestUpdate(peer, chunk.data(), chunk.size());
        }
        state.Update(Bytes(tail), tail.size());
        EVP_DigestUpdate(peer, tail.data(), tail.size());
        state.Final();
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(peer, out, &len);
        EVP_MD_CTX_free(peer);
        EXPECT_EQ(state.m_corrupted, 0);
        EXPECT_EQ(state.m_bitCount, (uint64(chunks) << 23) + 8 * tail.size());
        EXPECT_EQ(Hex(state), HexBytes(out, len));
    }
}

// Should the 64-bit count ever wrap, the byte that wraps it is the last one taken: the state
// is marked corrupted and ignores further input.
TEST(Hash, CountThatWouldWrapMarksTheStateCorrupted)
{
    const std::vector<uint8> data = RandomBytes(100, 6);
    for (int alg : {HASH_MD5, HASH_SHA1}) {
        HashState state(alg);
        state.m_bitCount = 0 - uint64(8 * 10); // room for ten more bytes
        state.Update(data.data(), 9);
        EXPECT_EQ(state.m_corrupted, 0);
        EXPECT_EQ(state.m_blockIndex, 9);
        state.Update(data.data() + 9, 20);
        EXPECT_EQ(state.m_corrupted, 1);
        EXPECT_EQ(state.m_bitCount, 0u);
        EXPECT_EQ(state.m_blockIndex, 10);
        EXPECT_EQ(std::memcmp(state.m_block, data.data(), 10), 0);

        const HashState before = state;
        state.Update(data.data(), 100);
        EXPECT_EQ(state.m_blockIndex, 10);
        EXPECT_EQ(std::memcmp(state.m_digest, before.m_digest, sizeof(state.m_digest)), 0);

        // A wrap on the last byte of a block compresses it, so Final stays inside the block.
        HashState full(alg, data.data(), 63, false);
        full.m_bitCount = 0 - uint64(8);
        full.Update(data.data(), 5);
        EXPECT_EQ(full.m_corrupted, 1);
        EXPECT_EQ(full.m_blockIndex, 0);
        full.Final();
    }
}

TEST(Hash, HexRoundTripAndEquals)
{
    const std::string input = "round trip";
    for (int alg = 0; alg < HASH_NUM_ALGORITHMS; ++alg) {
        SCOPED_TRACE(kAlgorithmNames[alg]);
        HashState state(alg, Bytes(input), input.size(), true);
        const std::string hex = Hex(state);

        HashState read(alg);
        read.FromHex(hex.c_str());
        EXPECT_TRUE(read.Equals(state));
        EXPECT_TRUE(state.Equals(read));
        EXPECT_EQ(Hex(read), hex);

        // Upper case reads the same.
        std::string upper = hex;
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        HashState readUpper(alg);
        readUpper.FromHex(upper.c_str());
        EXPECT_TRUE(readUpper.Equals(state));

        // Another algorithm never equals, even with the same words.
        HashState other((alg + 1) % HASH_NUM_ALGORITHMS);
        std::memcpy(other.m_digest, state.m_digest, sizeof(other.m_digest));
        EXPECT_FALSE(other.Equals(state));

        // One changed digit makes a difference.
        std::string changed = hex;
        changed[hex.size() - 1] = changed[hex.size() - 1] == '0' ? '1' : '0';
        HashState readChanged(alg);
        readChanged.FromHex(changed.c_str());
        EXPECT_FALSE(readChanged.Equals(state));
    }
}

TEST(Hash, FromHexDigitsAndLimits)
{
    struct Case {
        const char* text;
        uint32 words[5];
    };
    const Case cases[] = {
        {"", {0, 0, 0, 0, 0}},
        {"0123456789abcdefABCDEF", {0x01234567, 0x89abcdef, 0xabcdef00, 0, 0}},
        // Characters that are not hex digits count as 0, in place.
        {"zz12 -G9", {0x00120009, 0, 0, 0, 0}},
        // Reading stops after 40 digits.
        {"1111111122222222333333334444444455555555ffffffff",
         {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555}},
        {"f", {0xf0000000, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        HashState state(HASH_SHA1);
        state.FromHex(c.text);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(state.m_digest[i], c.words[i]) << c.text << " word " << i;
        }
    }
    HashState state(HASH_SHA1, nullptr, 0, true);
    state.FromHex(nullptr);
    EXPECT_EQ(state.m_digest[0], 0u);
}

TEST(HashDeathTest, AlgorithmIndexOutOfRangeAsserts)
{
    EXPECT_EXIT({ HashState state(HASH_NUM_ALGORITHMS); }, testing::ExitedWithCode(3), "Assertion failed");
    EXPECT_EXIT({ HashState state(-1); }, testing::ExitedWithCode(3), "Assertion failed");
}

} // namespace

TEST(Hash, SHA1HardwareAndPortableCompressionAgree)
{
    if (!SHA1_HardwareAvailable()) {
        GTEST_SKIP() << "no SHA instructions on this processor";
    }
    std::mt19937 rng(1234);
    std::vector<uint8> data(64 * 37);
    for (auto& b : data) {
        b = static_cast<uint8>(rng());
    }
    for (size_t blocks : {size_t(1), size_t(2), size_t(37)}) {
        uint32 portable[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
        uint32 hardware[5];
        std::memcpy(hardware, portable, sizeof(portable));
        SHA1_CompressPortable(portable, data.data(), blocks);
        SHA1_CompressHardware(hardware, data.data(), blocks);
        EXPECT_EQ(0, std::memcmp(portable, hardware, sizeof(portable))) << blocks << " blocks";
    }
}
