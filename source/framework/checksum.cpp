#include "framework/checksum.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr zadCrc32Tables BuildCrc32Tables()
{
    zadCrc32Tables tables{};
    for (uint32 i = 0; i < 256; ++i) {
        uint32 c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        }
        tables.table[0][i] = c;
    }
    for (uint32 i = 0; i < 256; ++i) {
        uint32 c = tables.table[0][i];
        for (int k = 1; k < 8; ++k) {
            c = tables.table[0][c & 0xFF] ^ (c >> 8);
            tables.table[k][i] = c;
        }
    }
    return tables;
}

static_assert(std::endian::native == std::endian::little, "the slicing-by-8 loop reads little-endian words");

} // namespace

alignas(64) constinit const zadCrc32Tables g_crc32Tables = BuildCrc32Tables();

static_assert(BuildCrc32Tables().table[0][1] == 0x77073096u, "CRC-32 table of the wrong polynomial");

namespace {

// The main loop runs kLanes independent slicing-by-8 chains over neighbouring stretches of
// kLaneBytes bytes, so that the processor overlaps their table lookups, and joins them with
// the zero-extension operator below.
constexpr size_t kLanes = 4;
constexpr size_t kLaneBytes = 128;

// Shifting a CRC register over kLaneBytes zero bytes is linear in the register: it is the XOR
// of one table entry per register byte.
struct ShiftTables {
    uint32 table[4][256];
};

constexpr ShiftTables BuildShiftTables()
{
    const zadCrc32Tables crc = BuildCrc32Tables();
    uint32 bits[32] = {};
    for (int b = 0; b < 32; ++b) {
        uint32 r = 1u << b;
        for (size_t i = 0; i < kLaneBytes; ++i) {
            r = crc.table[0][r & 0xFF] ^ (r >> 8);
        }
        bits[b] = r;
    }
    ShiftTables shift{};
    for (int k = 0; k < 4; ++k) {
        for (uint32 v = 0; v < 256; ++v) {
            uint32 r = 0;
            for (int b = 0; b < 8; ++b) {
                if (v & (1u << b)) {
                    r ^= bits[8 * k + b];
                }
            }
            shift.table[k][v] = r;
        }
    }
    return shift;
}

alignas(64) constinit const ShiftTables kShift = BuildShiftTables();

inline uint32 ShiftOverLane(uint32 r)
{
    return kShift.table[0][r & 0xFF] ^ kShift.table[1][(r >> 8) & 0xFF] ^ kShift.table[2][(r >> 16) & 0xFF] ^
           kShift.table[3][r >> 24];
}

// One slicing-by-8 step: eight bytes folded into the register through the eight tables.
// The bytes of the first word meet the running value; those of the second only meet the
// tables and are read straight from memory, which keeps the arithmetic units free for the
// first.
inline uint32 Step8(const uint32 (&t)[8][256], uint32 crc, const uint8* p)
{
    uint32 one;
    std::memcpy(&one, p, 4);
    one ^= crc;
    return t[7][one & 0xFF] ^ t[6][(one >> 8) & 0xFF] ^ t[5][(one >> 16) & 0xFF] ^ t[4][one >> 24] ^ t[3][p[4]] ^
           t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
}

} // namespace

uint32 Checksum_CRC32(const void* data, int length, uint32 crc)
{
    if (data == nullptr || length <= 0) {
        return crc;
    }
    const uint32(&t)[8][256] = g_crc32Tables.table;
    const uint8* p = static_cast<const uint8*>(data);
    size_t n = static_cast<size_t>(length);
    crc = ~crc;

    // Single bytes up to a 4-byte boundary, when more bytes remain than that.
    size_t misalign = (4 - (reinterpret_cast<std::uintptr_t>(p) & 3)) & 3;
    if (n > misalign) {
        for (; misalign > 0; --misalign, --n) {
            crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
        }
    }

    // Eight bytes per step in each lane. Lane 0 continues the running value, the others start
    // from 0; shifting each partial result over the lanes after it and adding them gives the
    // register of the whole stretch.
    while (n >= kLanes * kLaneBytes) {
        uint32 c[kLanes] = {};
        c[0] = crc;
        for (size_t i = 0; i < kLaneBytes; i += 8) {
            for (size_t lane = 0; lane < kLanes; ++lane) {
                c[lane] = Step8(t, c[lane], p + lane * kLaneBytes + i);
            }
        }
        crc = c[0];
        for (size_t lane = 1; lane < kLanes; ++lane) {
            crc = ShiftOverLane(crc) ^ c[lane];
        }
        p += kLanes * kLaneBytes;
        n -= kLanes * kLaneBytes;
    }

    while (n >= 8) {
        crc = Step8(t, crc, p);
        p += 8;
        n -= 8;
    }

    while (n > 0) {
        crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
        --n;
    }
    return ~crc;
}
