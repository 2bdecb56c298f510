// Fuzz target: the block archive reader over arbitrary bytes, as a save file from another
// player would reach it. The bytes are attached with their exact length and read in every way
// a loader reads: typed values, texts, nested archives in place and copied, dictionaries, bit
// masks, objects, block copies and a byte-swapped header. Any assertion, overrun or crash is a
// finding; a damaged archive must only end in HasFailed().
#include "core/archive.h"
#include "core/object.h"
#include "framework/bitMask.h"
#include "framework/dict.h"
#include "math/mathlib.h"
#include "platform/platformApp.h"

#include <cstdlib>
#include <cstring>

namespace {

// Refusals print warnings; the fuzzer does not need to see them.
class QuietApp : public zadPlatformApp {
public:
    void LogOutput(const char* text) override {}
};

QuietApp sQuiet;

// An object as a game class would load itself: values, a text and possibly a nested object.
class zadFuzzThing : public zadObject {
    ZAD_DECLARE_CLASS(zadFuzzThing)
public:
    ~zadFuzzThing() override { delete m_pChild; }
    void Load(zadArchive& archive) override
    {
        archive >> m_iValue >> m_strName >> m_vPosition;
        if (s_depth < 8) {
            ++s_depth;
            archive.ReadObject(m_pChild);
            --s_depth;
        }
    }
    int32 m_iValue;
    zadStr m_strName;
    zadVec3 m_vPosition;
    zadFuzzThing* m_pChild;
    static int s_depth;
};
int zadFuzzThing::s_depth = 0;
ZAD_IMPLEMENT_CLASS(zadFuzzThing, zadObject)

constexpr int32 kMaxBlocks = 512;
constexpr int kMaxDepth = 4;

int32 Blocks(const zadArchive& archive)
{
    const int32 count = archive.GetBlockCount();
    return count < kMaxBlocks ? count : kMaxBlocks;
}

void ReadNested(zadArchive& archive, int depth);

// Reads every block of a fresh reader of the same bytes in one way.
void ReadAll(const zadArchive& source, int way, int depth)
{
    zadArchive a(source);
    const int32 count = Blocks(a);
    for (int32 i = 0; i < count && !a.HasFailed(); ++i) {
        switch (way) {
        case 0: {
            zadStr text;
            a >> text;
            break;
        }
        case 1: {
            bool b;
            int64 v;
            zadVec3 p;
            zadMatrix m;
            if (i % 4 == 0) {
                a >> b;
            } else if (i % 4 == 1) {
                a >> v;
            } else if (i % 4 == 2) {
                a >> p;
            } else {
                a >> m;
            }
            break;
        }
        case 2: {
            zadDict dict;
            a >> dict;
            break;
        }
        case 3: {
            zadBitMask mask;
            a >> mask;
            break;
        }
        case 4: {
            zadObject* obj = nullptr;
            a.ReadObject(obj);
            delete obj;
            break;
        }
        case 5: {
            zadFuzzThing* thing = nullptr;
            a.ReadObject(thing);
            delete thing;
            break;
        }
        default:
            ReadNested(a, depth);
            break;
        }
    }
    // One read past the end.
    int32 tail;
    a >> tail;
}

void ReadNested(zadArchive& archive, int depth)
{
    zadArchive attached;
    archive.ReadAttached(attached);
    if (attached.HasFailed() || depth >= kMaxDepth) {
        return;
    }
    for (int way = 0; way <= 6; ++way) {
        ReadAll(attached, way, depth + 1);
    }
}

void Exercise(uint8* bytes, int32 size)
{
    zadArchive archive(bytes, size);
    for (int way = 0; way <= 6; ++way) {
        ReadAll(archive, way, 0);
    }
    if (!archive.HasFailed()) {
        // Block forms and copies into an owned archive.
        zadArchive owned;
        owned.Create();
        for (int32 i = 0; i < Blocks(archive); ++i) {
            int32 length = 0;
            archive.GetBlock(i, &length);
            archive.SeekBlock(i);
            owned.AddBlockFrom(archive, i);
        }
        zadArchive copy;
        copy = archive;
        int32 v;
        copy >> v;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zadPlatform::cApp = &sQuiet;
    if (size > (1u << 20)) {
        return 0;
    }
    // An exact-size copy, so that a read past the end is caught.
    uint8* bytes = static_cast<uint8*>(std::malloc(size));
    if (size) {
        std::memcpy(bytes, data, size);
    }
    Exercise(bytes, int32(size));

    // The same bytes as a header written in the other byte order.
    if (size) {
        std::memcpy(bytes, data, size);
    }
    zadArchive swapped(bytes, int32(size));
    swapped.ByteSwapHeader();
    ReadAll(swapped, 0, 0);
    ReadAll(swapped, 6, 0);

    // And as a chunk array.
    if (size) {
        std::memcpy(bytes, data, size);
    }
    zadChunkArray chunks(bytes, uint32(size));
    int32 chunkBytes = 0;
    const uint8* first = static_cast<const uint8*>(chunks.GetChunks(chunkBytes));
    volatile uint8 sink = 0;
    for (int32 i = 0; first && i < chunkBytes; i += 64) {
        sink = sink + first[i];
    }
    std::free(bytes);
    return 0;
}
