// Standalone CRC-32 over a byte block (the checksum of zlib and PNG: reflected polynomial
// 0xEDB88320, initial value and final value inverted).
#pragma once

#include "framework/types.h"

// CRC-32 of length bytes at data, continuing from crc: pass 0 for a new checksum and the
// previous result to continue over further bytes. A null pointer or a length of 0 or less
// leaves crc unchanged.
uint32 Checksum_CRC32(const void* data, int length, uint32 crc);

// The slicing-by-8 tables of the polynomial, constant data. table[0] is the classic
// byte-at-a-time table; table[k] gives the effect of a byte followed by k zero bytes.
struct zadCrc32Tables {
    uint32 table[8][256];
};
extern const zadCrc32Tables g_crc32Tables;
