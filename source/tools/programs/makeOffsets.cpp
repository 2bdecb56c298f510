// makeOffsets: writes a sprite offset file (".off") from its text description at build time.
//
//   makeOffsets <input.txt> <output.off>
//
// Ends with 1 (and writes nothing) when the text is refused, so that a bad description fails the
// build.
#include "framework/array.h"
#include "tools/offText.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "makeOffsets <input.txt> <output.off>\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "makeOffsets: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), in)) != 0;) {
        text.append(buffer, n);
    }
    std::fclose(in);
    zadArray<uint8> bytes;
    zadStr error;
    if (!OffText_Write(text.c_str(), bytes, error)) {
        std::fprintf(stderr, "makeOffsets: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string temp = std::string(argv[2]) + ".tmp";
    FILE* out = std::fopen(temp.c_str(), "wb");
    const bool written = out != nullptr && std::fwrite(&bytes[0], 1, bytes.Length(), out) == bytes.Length();
    if (out != nullptr && std::fclose(out) != 0) {
        std::remove(temp.c_str());
        return 1;
    }
    if (!written || std::rename(temp.c_str(), argv[2]) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "makeOffsets: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
