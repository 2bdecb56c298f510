// Fixed-size integer names used throughout the engine.
#pragma once

#include <cstddef>
#include <cstdint>

typedef std::int8_t int8;
typedef std::uint8_t uint8;
typedef std::int16_t int16;
typedef std::uint16_t uint16;
typedef std::int32_t int32;
typedef std::uint32_t uint32;
typedef std::int64_t int64;
typedef std::uint64_t uint64;
typedef unsigned int uint;
// A plain integer type, distinct from std::byte.
typedef std::uint8_t byte;

#if defined(__GNUC__) || defined(__clang__)
// Both indexes count from 1: format text third and first value fourth gives (3, 4).
#define ZAD_PRINTF_FMT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#define ZAD_NORETURN [[noreturn]]
#else
// Expands to nothing, so declarations that carry it still compile.
#define ZAD_PRINTF_FMT(fmtIndex, firstArg)
#define ZAD_NORETURN [[noreturn]]
#endif
