// Bytes as lower-case hex text, 32 bytes a line, for golden files of binary output that a diff
// can show.
#pragma once

#include <cstdio>
#include <string>

namespace zadTest {

inline std::string HexLines(const std::string& bytes)
{
    std::string out;
    char text[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(text, sizeof(text), "%02x", unsigned(static_cast<unsigned char>(bytes[i])));
        out += text;
        out += (i % 32 == 31) ? "\n" : "";
    }
    return out + "\n";
}

} // namespace zadTest
