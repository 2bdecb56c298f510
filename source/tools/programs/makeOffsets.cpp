// makeOffsets: writes a sprite offset file (".off") from its text description at build time.
//
//   makeOffsets <input.txt> <output.off>
//
// Ends with 1 (and writes nothing) when the text is refused, so that a bad description fails the
// build.
#include "framework/array.h"
#include "platform/platformFile.h"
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
    // Forced to the disk before it takes the old file's place; the old file stays on failure.
    if (!zadPlatform::cFile->WriteWholeFile(argv[2], bytes.Data(), uint64(bytes.Length()))) {
        std::fprintf(stderr, "makeOffsets: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
