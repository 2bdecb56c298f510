// The guard in front of mcpp against mcpp itself: the input is a loose file (with `developer` on,
// the package file system reads loose files first) next to a header it may include; the guard
// reads its normalised text, mcpp runs over it, and every directive mcpp reads must be one the
// guard read on the same lines, every include one the guard saw written out
// (Parser_CompareDirectiveViews). A difference is a finding: the target traps. Refusals and
// mcpp's diagnostics are returned as text, never a fatal end.
#include "core/cvar.h"
#include "core/preprocess.h"
#include "framework/kstring.h"
#include "targetSetup.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

extern "C" const char* __asan_default_options()
{
    // mcpp's macro lookup compares names with memcmp over the longer length within its own block.
    return "strict_memcmp=0";
}

namespace {

std::string sBase;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16)) {
        return 0;
    }
    if (sBase.empty()) {
        fuzzSetup::QuietParsing();
        sBase = fuzzSetup::MountTemporaryBase();
        developer.Set("1");
        mkdir((sBase + "/defs").c_str(), 0700);
        static const char kHeader[] = "#define HEALTH 100\nheader\n";
        fuzzSetup::WriteLoose("defs/common.h", reinterpret_cast<const uint8_t*>(kHeader), sizeof(kHeader) - 1);
    }
    fuzzSetup::WriteLoose("defs/fuzz.txt", data, size);
    zadStr difference;
    if (!Parser_CompareDirectiveViews("defs/fuzz.txt", difference)) {
        std::fprintf(stderr, "%s\n", difference.c_str());
        __builtin_trap();
    }
    return 0;
}
