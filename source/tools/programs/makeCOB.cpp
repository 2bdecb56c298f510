// makeCOB: writes a componented-object file from its text description at build time.
//
//   makeCOB <input.cobtext> <output.cob>
//
// Ends with 1 (and writes nothing) when the text is refused, so that a bad description fails the
// build.
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "tools/cobText.h"
#include "tools/modelBytes.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        zadPlatform::cApp->Print("makeCOB <input.cobtext> <output.cob>\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        zadPlatform::cApp->Print("makeCOB: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), in)) != 0;) {
        text.append(buffer, n);
    }
    std::fclose(in);
    zadModelBytes bytes;
    zadStr error;
    if (!Tools_WriteCOB(text.c_str(), bytes, error)) {
        zadPlatform::cApp->Print("makeCOB: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Forced to the disk before it takes the old file's place; the old file stays on failure.
    if (!zadPlatform::cFile->WriteWholeFile(argv[2], bytes.Data(), bytes.Size())) {
        zadPlatform::cApp->Print("makeCOB: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
