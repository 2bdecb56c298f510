// ctest-process: shared
#include "core/archive.h"
#include "framework/bitMask.h"
#include "framework/dict.h"
#include "geometry/boundingBox.h"
#include "math/mathlib.h"
#include "platform/platformFile.h"
#include "support/folderInTheWay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks the archive and chunk array formats byte by byte, and how reading behaves on sound and
// damaged data. An archive is a block count, one offset per block and the total size, padded to 8
// bytes and followed by blocks that are each padded to 8. The tests build the expected bytes by
// hand or with LaidOut and compare them with the real buffer. Reads go through a cursor that steps
// to the next block before each read, so after SeekBlock(0) the next value comes from block 1.
// Once an archive has failed, later reads yield zero without further messages, and the damage
// tests check both that and the first message by capturing standard output.
typedef std::vector<uint8> Bytes;

// Copies the whole buffer, so the result stays valid when the archive grows or is destroyed
// afterwards.
Bytes BytesOf(const zadArchive& archive)
{
    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    const uint8* p = static_cast<const uint8*>(data);
    return Bytes(p, p + size);
}

// Little-endian int32 words as bytes.
Bytes Words(std::initializer_list<int32> words)
{
    Bytes out;
    for (int32 w : words) {
        for (int i = 0; i < 4; ++i) {
            // The cast to uint32 makes the shift well defined for negative words: -1 becomes four
            // 0xFF bytes, and 0x01020304 becomes 4, 3, 2, 1.
            out.push_back(uint8(uint32(w) >> (8 * i)));
        }
    }
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The length is the padded one, so a block of 1 byte reports 8. Starting from -1 makes a length
// that was never filled in stand out from an empty block's 0.
int32 BlockLength(const zadArchive& archive, int block)
{
    int32 length = -1;
    archive.GetBlock(block, &length);
    return length;
}

// Runs fn with standard output captured; returns what it printed.
template <typename Fn>
std::string Printed(Fn fn)
{
    // gtest allows one capture of standard output at a time, so calls to this helper must not be
    // nested.
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST(ArchiveLayout, AnEmptyArchiveIsEightBytes)
{
    zadArchive archive;
    archive.Create();
    // The count 0 and the total size 8; with no blocks there are no offsets between them.
    EXPECT_EQ(BytesOf(archive), (Bytes{0, 0, 0, 0, 8, 0, 0, 0}));
    EXPECT_EQ(archive.GetBlockCount(), 0);
    EXPECT_EQ(archive.GetTotalSize(), 8);
}

TEST(ArchiveLayout, OneByteBlockPadsHeaderAndBlock)
{
    zadArchive archive;
    archive.Create();
    const uint8 value = 0xAB;
    EXPECT_EQ(archive.AddBlock(&value, 1), 0);
    // Count, one offset and the total take 12 bytes, padded to 16, so the block starts at 16. The
    // single byte is padded to 8, which makes the total 24.
    EXPECT_EQ(BytesOf(archive), Concat({Words({1, 16, 24, 0}), Bytes{0xAB, 0, 0, 0, 0, 0, 0, 0}}));
    // The original length of 1 isn't stored anywhere; a reader sees just the padded 8.
    EXPECT_EQ(BlockLength(archive, 0), 8);
    EXPECT_EQ(archive.GetBlock(0), 16);
}

// A header has count + 2 words: 16 bytes for two blocks, but 20 for three, padded to 24. So each
// second added block moves all the data by 8 bytes, and a pointer or offset taken before an add
// can't be used after it.
TEST(ArchiveLayout, TheHeaderGrowsEveryOtherBlockAndShiftsOffsets)
{
    zadArchive archive;
    archive.Create();
    const uint8 a = 1, c = 3;
    const uint16 b = 0x0202;
    archive.AddBlock(&a, 1);
    archive.AddBlock(&b, 2);
    // Two blocks still fit a 16-byte header.
    EXPECT_EQ(BytesOf(archive),
              Concat({Words({2, 16, 24, 32}), Bytes{1, 0, 0, 0, 0, 0, 0, 0}, Bytes{2, 2, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(archive.AddBlock(&c, 1), 2);
    // Three need 24: every earlier offset moves by 8.
    EXPECT_EQ(BytesOf(archive), Concat({Words({3, 24, 32, 40, 48, 0}), Bytes{1, 0, 0, 0, 0, 0, 0, 0},
                                        Bytes{2, 2, 0, 0, 0, 0, 0, 0}, Bytes{3, 0, 0, 0, 0, 0, 0, 0}}));
}

TEST(ArchiveLayout, ZeroLengthBlocksAndBlockForms)
{
    zadArchive archive;
    archive.Create();
    const char nothing = 0;
    const int32 number = 77;
    // An empty block takes no room, so it shares its offset with the next one. Only the length
    // tells them apart.
    archive.AddBlock(&nothing, 0);
    archive << number;
    EXPECT_EQ(archive.GetBlock(0), archive.GetBlock(1));
    EXPECT_EQ(BlockLength(archive, 0), 0);
    EXPECT_EQ(BlockLength(archive, 1), 8);

    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    // This form works on the raw buffer and adds the stored offset to its address. The header for
    // two blocks is 16 bytes and block 0 is empty, so block 1 starts at 16.
    EXPECT_EQ(archive.GetBlock(data, 1), static_cast<const uint8*>(data) + 16);
    int32 length = 0;
    const void* block = archive.SeekBlock(1, &length);
    EXPECT_EQ(archive.GetCursor(), 1);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(std::memcmp(block, &number, 4), 0);
    // GetBlock with an explicit number leaves the cursor alone.
    archive.GetBlock(0);
    EXPECT_EQ(archive.GetCursor(), 1);
}

TEST(ArchiveLayout, AddBlockFromCopiesThePaddedBlock)
{
    zadArchive source;
    source.Create();
    source << zadStr("abc") << int32(5);
    zadArchive target;
    target.Create();
    // Copying by number also moves the source's cursor to that block, which the next check pins.
    // The 4-byte integer arrives as its padded 8 bytes.
    EXPECT_EQ(target.AddBlockFrom(source, 1), 0);
    EXPECT_EQ(source.GetCursor(), 1);
    EXPECT_EQ(BlockLength(target, 0), 8);
    int32 value = 0;
    target >> value;
    EXPECT_EQ(value, 5);
}

TEST(ArchiveLayout, CopiesOwnTheirBuffer)
{
    zadArchive original;
    original.Create();
    original << int32(1) << int32(2);
    // Steps onto block 0. The copy made next takes this cursor over, so its first read would give
    // block 1.
    original.NextBlock();
    zadArchive copy(original);
    EXPECT_EQ(BytesOf(copy), BytesOf(original));
    EXPECT_EQ(copy.GetCursor(), 0);
    copy << int32(3); // an owned copy may grow
    // Still two blocks: the third one went into the copy's own buffer.
    EXPECT_EQ(original.GetBlockCount(), 2);

    zadArchive assigned;
    assigned = copy;
    EXPECT_EQ(BytesOf(assigned), BytesOf(copy));
    const Bytes before = BytesOf(assigned);
    // Self-assignment must leave the contents alone; freeing the old buffer before copying would
    // destroy the source.
    const zadArchive& same = assigned;
    assigned = same;
    EXPECT_EQ(BytesOf(assigned), before);
    // An archive attached to the same buffer changes nothing either.
    Bytes bytes = BytesOf(copy);
    // Both archives below refer to `bytes`, which therefore has to outlive them. Assigning one to
    // the other has the same memory on both sides.
    zadArchive attached(bytes.data(), int32(bytes.size()));
    zadArchive sharing(bytes.data());
    attached = sharing;
    EXPECT_EQ(attached.GetBlockCount(), 3);
}

// The archive layout built the plain way: header, offsets, total, padding, padded blocks.
Bytes LaidOut(const std::vector<Bytes>& blocks)
{
    const size_t count = blocks.size();
    // The count, one offset per block and the total: count + 2 words, rounded up to a multiple of
    // 8. Three blocks need 20 bytes and get 24.
    const size_t header = ((count + 2) * 4 + 7) & ~size_t(7);
    Bytes out(header, 0);
    size_t offset = header;
    // One pass more than there are blocks: the last one stores the end of the final block, which
    // is the total size.
    for (size_t i = 0; i <= count; ++i) {
        const int32 word = int32(offset);
        std::memcpy(&out[4 + 4 * i], &word, 4);
        if (i < count) {
            // Adding 7 and clearing the low three bits rounds up to 8, so a size of 9 becomes 16,
            // while 0 and 8 stay as they are.
            offset += (blocks[i].size() + 7) & ~size_t(7);
        }
    }
    for (const Bytes& block : blocks) {
        out.insert(out.end(), block.begin(), block.end());
        // The header already ends on a multiple of 8, so rounding the whole size pads just the
        // block added last, with zeros.
        out.resize((out.size() + 7) & ~size_t(7), 0);
    }
    const int32 word = int32(count);
    std::memcpy(&out[0], &word, 4);
    return out;
}

// Thousands of blocks of every padding, with reads, copies, blocks of its own and the whole
// archive added to itself along the way: the bytes are always those of the plain layout.
TEST(ArchiveLayout, ALargeArchiveKeepsThePlainLayout)
{
    zadArchive archive;
    archive.Create();
    std::vector<Bytes> blocks;
    // A fixed seed gives the same sequence on each run, so a failure can be repeated. The unsigned
    // arithmetic below wraps by definition.
    uint32 seed = 12345;
    for (int step = 0; step < 5000; ++step) {
        seed = seed * 1664525u + 1013904223u;
        // True at steps 996, 1993, 2990, 3987 and 4984. Each time the archive roughly doubles,
        // because all it holds so far is added as one block.
        if (step % 997 == 996) {
            // The whole archive so far as one block of itself.
            blocks.push_back(LaidOut(blocks));
            archive << archive;
        } else if (step % 331 == 330) {
            // One of its own blocks again, padded.
            const int source = int(seed % uint32(blocks.size()));
            Bytes padded = blocks[size_t(source)];
            // The archive knows just the padded length of its blocks, so a block copied from it
            // comes back with its padding.
            padded.resize((padded.size() + 7) & ~size_t(7), 0);
            blocks.push_back(padded);
            EXPECT_EQ(archive.AddBlockFrom(archive, source), int32(blocks.size() - 1));
        } else {
            // Shifting by 27 leaves the top five bits, hence 0 to 31 bytes and all the paddings
            // that can occur.
            Bytes block(seed >> 27, 0); // 0 ... 31 bytes
            for (size_t i = 0; i < block.size(); ++i) {
                block[i] = uint8(seed >> (i % 24));
            }
            blocks.push_back(block);
            // An empty vector's data() may be null, so a real address goes in together with the
            // length 0.
            const uint8 none = 0;
            const uint8* bytes = block.empty() ? &none : block.data();
            EXPECT_EQ(archive.AddBlock(bytes, int32(block.size())), int32(blocks.size() - 1));
        }
        // Count and size are known while blocks are added; now and then the bytes are read.
        ASSERT_EQ(archive.GetBlockCount(), int32(blocks.size()));
        // Reading the bytes in the middle of the adds checks that the archive can be laid out and
        // then go on growing.
        if (step % 401 == 0) {
            const Bytes expected = LaidOut(blocks);
            ASSERT_EQ(archive.GetTotalSize(), int32(expected.size()));
            ASSERT_EQ(BytesOf(archive), expected) << "after block " << blocks.size();
        }
    }
    const Bytes expected = LaidOut(blocks);
    EXPECT_EQ(archive.GetTotalSize(), int32(expected.size()));
    EXPECT_EQ(BytesOf(archive), expected);
    zadArchive copy(archive);
    EXPECT_EQ(BytesOf(copy), expected);

    // Nested in another archive, the laid-out bytes are what goes in.
    zadArchive outer;
    outer.Create();
    outer << int32(7) << archive;
    // Block 0 is the integer, block 1 the complete inner archive with its own header.
    EXPECT_EQ(BytesOf(outer), LaidOut({Words({7}), expected}));
}

// A released archive's buffer is used again by the next archive made on the thread (the largest
// kept one first): it starts empty and holds only its own blocks, never the bytes left in it.
TEST(ArchiveLayout, ReleasedBuffersAreUsedAgainAsEmptyArchives)
{
    // Kept for comparing addresses only; it must not be read through once `big` is gone.
    const void* released = nullptr;
    {
        zadArchive big;
        big.Create();
        // The filler isn't zero, so old bytes left in the reused buffer would show up in the
        // padding or the header of the next archive.
        const Bytes filler(1000, 0xab);
        for (int32 i = 0; i < 1500; ++i) { // about 1.5 MiB
            big.AddBlock(filler.data(), int32(filler.size()));
        }
        int32 size = 0;
        big.GetData(&released, &size);
    }
    zadArchive next;
    next.Create();
    EXPECT_EQ(BytesOf(next), Words({0, 8}));
    next << int32(5) << int32(6);
    const void* data = nullptr;
    int32 size = 0;
    next.GetData(&data, &size);
    // The same address as the released buffer, which shows that it was reused and not newly
    // allocated.
    EXPECT_EQ(data, released);
    EXPECT_EQ(BytesOf(next), LaidOut({Words({5}), Words({6})}));
    int32 value = 0;
    // The cursor now stands on block 0, so the read that follows steps to block 1 and gives 6.
    next.SeekBlock(0);
    next >> value;
    EXPECT_EQ(value, 6);

    // Made again, it starts empty once more.
    next.Create();
    EXPECT_EQ(BytesOf(next), Words({0, 8}));
    next << int32(9);
    next.GetData(&data, &size);
    // Calling Create again empties the archive but keeps its buffer.
    EXPECT_EQ(data, released);
    EXPECT_EQ(BytesOf(next), LaidOut({Words({9})}));
}

TEST(ArchiveLayout, ByteSwapHeaderRestoresTheNativeHeader)
{
    zadArchive archive;
    archive.Create();
    archive << int32(0x01020304) << zadStr("text") << uint8(9);
    const Bytes native = BytesOf(archive);
    Bytes swapped = native;
    // Header words: count, three offsets, total.
    for (int word = 0; word < 5; ++word) {
        // Reverses the four bytes of a header word. Five words are 20 bytes of the 24-byte header;
        // the last four are padding.
        std::swap(swapped[4 * word], swapped[4 * word + 3]);
        std::swap(swapped[4 * word + 1], swapped[4 * word + 2]);
    }
    std::string out = Printed([&] {
        // The archive is attached to `swapped`, so the swap below changes the vector itself. Both
        // forms depend on that when they compare it with `native`.
        zadArchive foreign(swapped.data(), int32(swapped.size()));
        EXPECT_TRUE(foreign.HasFailed()); // not readable before the swap
        // The failure found on attaching is lifted once the swapped header passes the checks.
        foreign.ByteSwapHeader();
        EXPECT_FALSE(foreign.HasFailed());
    });
    EXPECT_EQ(swapped, native); // block contents untouched
    // The trusted form swaps the same way.
    for (int word = 0; word < 5; ++word) {
        std::swap(swapped[4 * word], swapped[4 * word + 3]);
        std::swap(swapped[4 * word + 1], swapped[4 * word + 2]);
    }
    // Without a size there is no buffer end to check against, so this form relies on the caller
    // for a complete archive. The swap still happens in place.
    zadArchive trusted(swapped.data());
    trusted.ByteSwapHeader();
    EXPECT_EQ(swapped, native);
    int32 value = 0;
    trusted >> value;
    EXPECT_EQ(value, 0x01020304);
}

// ---------------------------------------------------------------------------------------------
// Values

TEST(ArchiveValues, FixedWidthValuesRoundTripWithTheirWidths)
{
    const zadVec2 v2(1.5f, -2.0f);
    const zadVec3 v3(1.0f, 2.0f, 3.0f);
    const zadVec4 v4(4.0f, 5.0f, 6.0f, 7.0f);
    zadQuat q;
    q.x = 0.5f;
    q.y = -0.5f;
    q.z = 0.25f;
    q.w = 0.75f;
    const zadBBox box(zadVec3(-1.0f, -2.0f, -3.0f), zadVec3(1.0f, 2.0f, 3.0f));
    zadMatrix m;
    // Fills the matrix through its 16 floats with different values, so swapped rows or columns
    // would be noticed.
    for (int i = 0; i < 16; ++i) {
        reinterpret_cast<float*>(&m)[i] = float(i) * 0.25f;
    }

    zadArchive archive;
    archive.Create();
    archive << true << int8(-5) << uint8(250) << int16(-30000) << uint16(60000) << int32(-123456) << uint32(4000000000u)
            << 3.25f << int64(-9000000000000ll) << uint64(18000000000000000000ull) << 2.5e100 << v2 << v3 << v4 << q
            << box << m << "literal" << zadStr("") << zadStr("sixteen chars!!!");
    // Padded lengths: the values up to the 2-float vector take 8 bytes, 12 bytes become 16, and
    // texts count their terminator. "literal" is exactly 8 with it, an empty text 1 and so 8, and
    // the 16 characters of the last text make 17 and so 24.
    const int32 widths[] = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 16, 16, 16, 24, 64, 8, 8, 24};
    ASSERT_EQ(archive.GetBlockCount(), int32(std::size(widths)));
    for (int32 i = 0; i < archive.GetBlockCount(); ++i) {
        EXPECT_EQ(BlockLength(archive, i), widths[i]) << "block " << i;
    }

    bool b = false;
    int8 i8 = 0;
    uint8 u8 = 0;
    int16 i16 = 0;
    uint16 u16 = 0;
    int32 i32 = 0;
    uint32 u32 = 0;
    float f = 0;
    int64 i64 = 0;
    uint64 u64 = 0;
    double d = 0;
    zadVec2 r2;
    zadVec3 r3;
    zadVec4 r4;
    zadQuat rq;
    zadBBox rbox;
    zadMatrix rm;
    // s2 starts with a text so that reading an empty one must really replace it.
    zadStr s1, s2("not empty"), s3;
    // Blocks carry no type, so the reads have to follow the order and the types of the writes.
    archive >> b >> i8 >> u8 >> i16 >> u16 >> i32 >> u32 >> f >> i64 >> u64 >> d >> r2 >> r3 >> r4 >> rq >> rbox >>
        rm >> s1 >> s2 >> s3;
    EXPECT_FALSE(archive.HasFailed());
    EXPECT_TRUE(b);
    EXPECT_EQ(i8, -5);
    EXPECT_EQ(u8, 250);
    EXPECT_EQ(i16, -30000);
    EXPECT_EQ(u16, 60000);
    EXPECT_EQ(i32, -123456);
    EXPECT_EQ(u32, 4000000000u);
    EXPECT_EQ(f, 3.25f);
    EXPECT_EQ(i64, -9000000000000ll);
    EXPECT_EQ(u64, 18000000000000000000ull);
    EXPECT_EQ(d, 2.5e100);
    // Comparing memory checks the exact bits, which a comparison with a tolerance would not.
    EXPECT_EQ(std::memcmp(&r2, &v2, sizeof(v2)), 0);
    EXPECT_EQ(std::memcmp(&r3, &v3, sizeof(v3)), 0);
    EXPECT_EQ(std::memcmp(&r4, &v4, sizeof(v4)), 0);
    EXPECT_EQ(std::memcmp(&rq, &q, sizeof(q)), 0);
    EXPECT_EQ(std::memcmp(&rbox, &box, sizeof(box)), 0);
    EXPECT_EQ(std::memcmp(&rm, &m, sizeof(m)), 0);
    EXPECT_STREQ(s1.c_str(), "literal");
    EXPECT_STREQ(s2.c_str(), "");
    EXPECT_STREQ(s3.c_str(), "sixteen chars!!!");
}

TEST(ArchiveValues, NestedArchivesReadTheSameAttachedOrCopied)
{
    zadArchive inner;
    inner.Create();
    inner << int32(11) << zadStr("nested");
    zadArchive outer;
    outer.Create();
    outer << int32(1) << inner << int32(2);

    zadArchive copied, attached;
    int32 first = 0, last = 0;
    // This read gives the nested archive a copy of its block.
    outer >> first >> copied;
    // Goes back to block 0 so that the next read takes the nested archive in block 1 again.
    // ReadAttached returns the outer archive, so the chain goes on with block 2.
    outer.SeekBlock(0);
    outer.ReadAttached(attached) >> last;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    EXPECT_EQ(BytesOf(copied), BytesOf(inner));
    EXPECT_EQ(BytesOf(attached), BytesOf(inner));
    // The attached one reads in place; the copy has a buffer of its own.
    const void* outerData = nullptr;
    const void* attachedData = nullptr;
    const void* copiedData = nullptr;
    int32 size = 0;
    outer.GetData(&outerData, &size);
    attached.GetData(&attachedData, &size);
    copied.GetData(&copiedData, &size);
    // The attached archive points straight into the outer buffer, so it is valid only as long as
    // that buffer stays in place.
    EXPECT_EQ(attachedData, outer.GetBlock(outerData, 1));
    EXPECT_NE(copiedData, attachedData);
    for (zadArchive* a : {&copied, &attached}) {
        int32 n = 0;
        zadStr text;
        *a >> n >> text;
        EXPECT_EQ(n, 11);
        EXPECT_STREQ(text.c_str(), "nested");
        EXPECT_FALSE(a->HasFailed());
    }
}

TEST(ArchiveValues, DictionariesWriteOneChunkArrayPerKeyAndValue)
{
    zadDict one;
    one.Add("a", "bc");
    zadArchive archive;
    archive.Create();
    archive << one;
    zadArchive nested;
    archive.ReadAttached(nested);
    // Two blocks: {2, 1, "a\0"} and {3, 1, "bc\0"}, each padded to 16.
    EXPECT_EQ(BytesOf(nested), Concat({Words({2, 16, 32, 48}), Words({2, 1}), Bytes{'a', 0, 0, 0, 0, 0, 0, 0},
                                       Words({3, 1}), Bytes{'b', 'c', 0, 0, 0, 0, 0, 0}}));

    zadDict many;
    for (int i = 0; i < 100; ++i) {
        many.Add(zadStr::Format("key%d", i), zadStr::Format("value %d", i * i));
    }
    // An empty key and an empty value are ordinary entries and must survive as well.
    many.Add("", "empty key");
    many.Add("empty value", "");
    zadArchive big;
    big.Create();
    big << many << int32(5);
    zadDict back;
    // Reading adds to what the dictionary already holds, hence the count of one more below.
    back.Add("existing", "kept");
    int32 after = 0;
    big >> back >> after;
    EXPECT_FALSE(big.HasFailed());
    // The whole dictionary is a single block of the outer archive, so the next read gets the
    // integer behind it.
    EXPECT_EQ(after, 5);
    EXPECT_EQ(back.Count(), many.Count() + 1);
    for (int i = 0; i < 100; ++i) {
        zadStr value;
        EXPECT_TRUE(back.GetString(zadStr::Format("key%d", i), value));
        EXPECT_STREQ(value.c_str(), zadStr::Format("value %d", i * i));
    }
    zadStr value;
    EXPECT_TRUE(back.GetString("", value));
    EXPECT_STREQ(value.c_str(), "empty key");
}

TEST(ArchiveValues, AnEmptyDictionaryIsAnEmptyNestedArchive)
{
    zadDict empty;
    zadArchive archive;
    archive.Create();
    archive << empty;
    EXPECT_EQ(BlockLength(archive, 0), 8);
    // The outer header takes 16 bytes, and the nested archive is just its count 0 and size 8, so
    // the total is 24.
    EXPECT_EQ(BytesOf(archive), Concat({Words({1, 16, 24, 0}), Words({0, 8})}));
    zadDict target;
    archive >> target;
    EXPECT_EQ(target.Count(), 0u);
    EXPECT_FALSE(archive.HasFailed());
}

TEST(ArchiveValues, BitMasksReadBackPaddedOrNotAtAll)
{
    zadBitMask mask;
    // Init counts bytes: 13 bytes are bits 0 to 103. Bit 99 lies in byte 12, the last one, so
    // losing the end of the mask would be noticed.
    mask.Init(13);
    mask.Set(0);
    mask.Set(99);
    zadBitMask none;
    zadArchive archive;
    archive.Create();
    archive << mask << none;

    zadBitMask back;
    archive >> back;
    // The size comes back as 16 because only the padded length of the block is known. The extra
    // bytes hold no set bits of the original.
    EXPECT_EQ(back.Size(), 16u);
    EXPECT_TRUE(back.Test(0));
    EXPECT_TRUE(back.Test(99));
    EXPECT_FALSE(back.Test(98));
    EXPECT_EQ(std::memcmp(back.Bytes(), mask.Bytes(), 13), 0);

    EXPECT_EQ(BlockLength(archive, 1), 8); // an empty nested archive
    zadBitMask untouched;
    // An empty mask is written as a nested archive without blocks, and reading it leaves the
    // target as it was: still 2 bytes with bit 3 set.
    untouched.Init(2);
    untouched.Set(3);
    archive >> untouched;
    EXPECT_EQ(untouched.Size(), 2u);
    EXPECT_TRUE(untouched.Test(3));
    EXPECT_FALSE(archive.HasFailed());
}

// ---------------------------------------------------------------------------------------------
// Chunk arrays

TEST(ChunkArray, GrowthDoublesTheCapacity)
{
    zadChunkArray chunks;
    // The 8 bytes are the header, chunk size and chunk count. They belong to the capacity and to
    // the total size.
    EXPECT_EQ(chunks.GetCapacity(), 8u);
    EXPECT_EQ(chunks.GetTotalSize(), 8);
    const char* texts[] = {"abcd", "efgh", "ijkl"};
    // Needed sizes are 13, 18 and 23 bytes. The capacity doubles from 8 to 16 and then 32, and the
    // third chunk still fits.
    const uint32 capacities[] = {16, 32, 32};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(chunks.AddChunk(texts[i], 5), i);
        EXPECT_EQ(chunks.GetCapacity(), capacities[i]);
    }
    EXPECT_EQ(chunks.GetTotalSize(), 23);
    EXPECT_EQ(chunks.GetChunkSize(), 5);
    EXPECT_EQ(chunks.GetChunkCount(), 3);
    int32 size = 0;
    const char* first = static_cast<const char*>(chunks.GetChunks(size));
    // The chunks lie directly behind each other without padding: three times 5 bytes.
    EXPECT_EQ(size, 15);
    EXPECT_EQ(std::memcmp(first, "abcd\0efgh\0ijkl\0", 15), 0);
}

TEST(ChunkArray, FormsAssignmentAndByteSwap)
{
    // Room for three chunks of 4 bytes is made at once: 8 + 12 = 20, not a power of two.
    zadChunkArray sized(4, 3);
    EXPECT_EQ(sized.GetTotalSize(), 20);
    EXPECT_EQ(sized.GetCapacity(), 20u);
    zadChunkArray none(zadChunkArray::kNoBuffer);
    EXPECT_FALSE(none.HasBuffer());

    zadChunkArray texts;
    texts << zadStr("xy") << zadStr("zw");
    zadChunkArray copy;
    copy = texts;
    EXPECT_EQ(copy.GetTotalSize(), 14);
    // A copy gets exactly the 8 + 2 * 3 bytes in use, while the growing original would have 16.
    EXPECT_EQ(copy.GetCapacity(), 14u);

    Bytes raw = Concat({Words({3, 2}), Bytes{'a', 'b', 0, 'c', 'd', 0}});
    zadChunkArray attached(raw.data());
    // Capacity 0 marks a buffer that belongs to someone else. Reading starts right behind the
    // 8-byte header.
    EXPECT_EQ(attached.GetCapacity(), 0u);
    EXPECT_EQ(attached.GetReadPosition(), raw.data() + 8);
    EXPECT_EQ(attached.GetChunkCount(), 2);
    attached.ByteSwapHeader();
    // Just the two header words are reversed, in place in `raw`. The chunk bytes have no known
    // type and stay as they are.
    EXPECT_EQ(raw, Concat({Words({3 << 24, 2 << 24}), Bytes{'a', 'b', 0, 'c', 'd', 0}}));

    zadArchive archive;
    archive.Create();
    archive << texts;
    // The 14 bytes of the chunk array are padded to 16 as a block.
    EXPECT_EQ(BlockLength(archive, 0), 16);
    zadChunkArray holder;
    holder << archive;
    EXPECT_EQ(holder.GetChunkSize(), 32); // 16-byte header and the 16-byte block
}

TEST(ChunkArray, CheckedAttachRefusesChunksPastTheBuffer)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool fits;
    };
    const Case cases[] = {
        {"exact", Concat({Words({3, 2}), Bytes(6, 1)}), true},
        {"one byte short", Concat({Words({3, 2}), Bytes(5, 1)}), false},
        {"negative size", Concat({Words({-3, 2}), Bytes(6, 1)}), false},
        {"huge count", Concat({Words({0x10000, 0x10000}), Bytes(6, 1)}), false},
        {"header only part", Bytes{1, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.bytes;
        const std::string out = Printed([&] {
            zadChunkArray chunks(bytes.data(), uint32(bytes.size()));
            // A refused array ends up without a buffer, so HasBuffer tells the caller whether the
            // attach worked.
            EXPECT_EQ(chunks.HasBuffer(), c.fits);
        });
        EXPECT_EQ(out.find("zadChunkArray::zadChunkArray: damaged chunk array") != std::string::npos, !c.fits);
    }
}

// The first chunk sets the size for the whole array, since chunks are found by multiplying. Here 4
// is set and 3 is refused.
TEST(ChunkArrayDeathTest, ChunksOfAnotherSizeAreRefused)
{
    zadChunkArray chunks;
    chunks.AddChunk("abc", 4);
    EXPECT_EXIT(chunks.AddChunk("ab", 3), testing::ExitedWithCode(3), "Condition: GetChunkSize\\(\\) == size");
}

TEST(ArchiveDeathTest, AnAttachedArchiveCannotGrow)
{
    Bytes bytes = Words({0, 8});
    zadArchive attached(bytes.data(), int32(bytes.size()));
    const int32 value = 1;
    // The attached buffer is the caller's memory, which the archive can't enlarge. The assertion
    // ends the child process with code 3.
    EXPECT_EXIT(attached.AddBlock(&value, 4), testing::ExitedWithCode(3), "Condition: m_bAllocated");
}

// ---------------------------------------------------------------------------------------------
// Files

class ArchiveFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zadArchiveXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_dir = pattern;
        // A lambda without captures can be passed as a plain function, which is why s_dir is
        // static. It returns a pointer into s_dir, so the string must not change while the
        // provider is set.
        SetBasePathProvider([]() -> const char* { return s_dir.c_str(); });
    }
    void TearDown() override
    {
        // The provider goes first, so the base path never names a folder that has already been
        // deleted.
        SetBasePathProvider(nullptr);
        std::filesystem::remove_all(s_dir);
    }
    // The file reader hands over a buffer that is freed here with std::free, which also accepts
    // null. A missing or empty file gives an empty vector.
    static Bytes ReadBack(const std::string& path)
    {
        char* data = nullptr;
        const int64 length = zadPlatform::cFile->ReadFileAlloc(path.c_str(), &data);
        Bytes out;
        if (length > 0) {
            out.assign(data, data + length);
        }
        std::free(data);
        return out;
    }
    static std::string s_dir;
};
std::string ArchiveFileTest::s_dir;

TEST_F(ArchiveFileTest, WriteToFileHoldsTheBareBuffer)
{
    zadArchive archive;
    archive.Create();
    archive << zadStr("saved") << int32(3);
    const std::string path = s_dir + "/plain.sav";
    // With `false` the path is used as given; with `true`, as further down, it is taken relative
    // to the base path.
    EXPECT_TRUE(archive.WriteToFile(zadStr(path.c_str()), false));
    Bytes bytes = ReadBack(path);
    EXPECT_EQ(bytes, BytesOf(archive));

    // Read back by attaching the whole file.
    zadArchive loaded(bytes.data(), int32(bytes.size()));
    zadStr text;
    int32 n = 0;
    loaded >> text >> n;
    EXPECT_STREQ(text.c_str(), "saved");
    EXPECT_EQ(n, 3);

    // Writing doesn't create missing folders; it reports failure.
    EXPECT_TRUE(archive.WriteToFile("under/base.sav", true) == false); // no such folder
    EXPECT_TRUE(archive.WriteToFile("base.sav", true));
    EXPECT_EQ(ReadBack(s_dir + "/base.sav"), BytesOf(archive));

    zadChunkArray chunks;
    chunks << zadStr("chunk");
    EXPECT_TRUE(chunks.WriteToFile("chunks.bin"));
    // "chunk" with its terminator is one chunk of 6 bytes. The file has just the 8-byte header
    // before it and no padding.
    EXPECT_EQ(ReadBack(s_dir + "/chunks.bin"), Concat({Words({6, 1}), Bytes{'c', 'h', 'u', 'n', 'k', 0}}));
}

// An archive or chunk array whose file cannot take the old one's place (a folder put there once it
// was opened, as a shader archive build may meet) is reported as not written, and no temporary
// file is left.
TEST_F(ArchiveFileTest, AFileThatCannotBePutInPlaceIsReportedAsNotWritten)
{
    // The three ways of writing end at the same path, so the checks below can be shared.
    const struct {
        const char* what;
        std::function<bool()> write;
    } writers[] = {
        {"zadArchive under the base path",
         [] {
             zadArchive archive;
             archive.Create();
             archive << zadStr("programs") << int32(7);
             return archive.WriteToFile("shaders.bin", true);
         }},
        {"zadArchive at a path",
         [] {
             zadArchive archive;
             archive.Create();
             archive << int32(7);
             return archive.WriteToFile(zadStr((s_dir + "/shaders.bin").c_str()), false);
         }},
        {"zadChunkArray",
         [] {
             zadChunkArray chunks;
             chunks << zadStr("chunk");
             return chunks.WriteToFile("shaders.bin");
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        // The previous writer's round leaves a folder at this path, which would make the next
        // first write fail.
        std::filesystem::remove_all(s_dir + "/shaders.bin");
        // Shows that the writer works when nothing is in the way, so the failure below can only
        // come from the folder.
        ASSERT_TRUE(w.write());
        {
            zadTest::FolderInTheWayFiles blocked("shaders.bin");
            EXPECT_FALSE(w.write());
            // Exactly one file was blocked, so the failure was met where the test meant it to be.
            EXPECT_EQ(blocked.Blocked(), 1);
        }
        EXPECT_TRUE(std::filesystem::is_directory(s_dir + "/shaders.bin"));
        size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(s_dir)) {
            (void)entry;
            ++entries;
        }
        // The one entry is the folder itself, so a leftover temporary file would make it two.
        EXPECT_EQ(entries, 1u) << "no temporary file is left";
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged input: a load failure with a message, never an assertion or an overrun.

TEST(ArchiveDamage, HeadersAreCheckedAgainstTheBuffer)
{
    struct Case {
        const char* name;
        Bytes bytes;
        const char* problem; // null: sound
    };
    // The byte lists are minimal archives with a single thing wrong. In the case of the total
    // inside the header, one block needs a 16-byte header but the total says 8. In the case of the
    // backwards offsets, block 0 starts at 24 and block 1 at 16.
    const Case cases[] = {
        {"empty archive", Words({0, 8}), nullptr},
        {"trailing bytes", Concat({Words({0, 8}), Bytes(8, 0)}), nullptr},
        {"shorter than a header", Bytes{0, 0, 0, 0}, "shorter than an empty archive"},
        {"nothing at all", Bytes{}, "shorter than an empty archive"},
        {"negative count", Words({-1, 8}), "negative block count"},
        {"count past the buffer", Words({1000, 8}), "header longer than the buffer"},
        {"total past the buffer", Words({0, 16}), "total size outside the buffer"},
        {"total inside the header", Words({1, 16, 8, 0}), "total size outside the buffer"},
        {"unaligned total", Concat({Words({0, 12}), Bytes(4, 0)}), "total size outside the buffer"},
        {"offset inside the header", Concat({Words({1, 8, 24, 0}), Bytes(8, 0)}), "block offsets out of order"},
        {"offsets backwards", Concat({Words({2, 24, 16, 32}), Bytes(16, 0)}), "block offsets out of order"},
        {"offset past the total", Concat({Words({1, 32, 24, 0}), Bytes(16, 0)}), "block offsets out of order"},
        {"unaligned offset", Concat({Words({1, 20, 24, 0}), Bytes(8, 0)}), "block offsets out of order"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.bytes;
        bytes.reserve(bytes.size() + 1); // keep data() valid for the empty case
        const std::string out = Printed([&] {
            // An empty vector may have a null data pointer, so some other valid address is passed
            // together with the length 0; with that length it must not be read.
            zadArchive archive(bytes.empty() ? static_cast<void*>(&bytes) : bytes.data(), int32(bytes.size()));
            EXPECT_EQ(archive.HasFailed(), c.problem != nullptr);
            if (c.problem) {
                EXPECT_EQ(archive.GetBlockCount(), 0);
                // Both variables start with something else, so the zero and the empty text must
                // come from the failed read.
                int32 value = 7;
                zadStr text("x");
                archive >> value >> text;
                EXPECT_EQ(value, 0);
                EXPECT_TRUE(text.IsEmpty());
                // A copy takes the failure over and doesn't pass for an empty but sound archive.
                zadArchive copy(archive);
                EXPECT_TRUE(copy.HasFailed());
                EXPECT_EQ(copy.GetBlockCount(), 0);
            }
        });
        if (c.problem) {
            EXPECT_NE(out.find(std::string("zadArchive::zadArchive: damaged archive")), std::string::npos) << out;
            EXPECT_NE(out.find(c.problem), std::string::npos) << out;
        } else {
            // Sound archives must not print anything, even with unused bytes behind the total
            // size.
            EXPECT_EQ(out, "");
        }
    }
}

TEST(ArchiveDamage, ReadsCheckTheBlockCountAndLength)
{
    zadArchive archive;
    archive.Create();
    const uint8 one = 1;
    const char nothing = 0;
    // Block 0 holds an integer, block 1 a single byte and block 2 nothing; the cases below refer
    // to these.
    archive << int32(5);
    archive.AddBlock(&one, 1);
    archive.AddBlock(&nothing, 0);

    struct Case {
        const char* name;
        void (*read)(zadArchive&);
        const char* message;
    };
    const Case cases[] = {
        {"padded byte read as int64",
         [](zadArchive& a) {
             // Stands on block 0, so the read takes block 1. Its single byte was padded to 8,
             // which is enough for an int64, so this is no error.
             a.NextBlock();
             int64 v;
             a >> v;
         },
         nullptr},
        {"vector from an 8-byte block",
         [](zadArchive& a) {
             // The vector needs 12 bytes, and even the padded block has just 8.
             a.NextBlock();
             zadVec3 v;
             a >> v;
         },
         "block 1 holds 8 bytes, 12 expected"},
        {"int32 from an empty block",
         [](zadArchive& a) {
             a.SeekBlock(1);
             int32 v;
             a >> v;
         },
         "block 2 holds 0 bytes, 4 expected"},
        {"text from an empty block",
         [](zadArchive& a) {
             a.SeekBlock(1);
             zadStr v;
             a >> v;
         },
         "the text of block 2 is not terminated"},
        {"past the last block",
         [](zadArchive& a) {
             a.SeekBlock(2);
             int32 v;
             a >> v;
         },
         "zadArchive::NextBlock: no block 3, the archive has 3"},
        {"nested archive from a value",
         [](zadArchive& a) {
             // The integer 5 with its padding reads as an archive of 5 blocks, whose header would
             // not fit into the 8 bytes.
             zadArchive n;
             a >> n;
         },
         "damaged archive in block 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own copy, since a failure would silence the cases after it.
        zadArchive reader(archive);
        const std::string out = Printed([&] { c.read(reader); });
        EXPECT_EQ(reader.HasFailed(), c.message != nullptr);
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        }
    }

    // After a failure every read is quiet and yields zero.
    zadArchive reader(archive);
    std::string out = Printed([&] {
        reader.SeekBlock(2);
        int32 a = 1, b = 2;
        float f = 3;
        reader >> a >> b >> f;
        EXPECT_EQ(a, 0);
        EXPECT_EQ(b, 0);
        EXPECT_EQ(f, 0.0f);
    });
    // Three reads fail but one line is printed: the first failure reports, the others stay quiet.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

// The finite reads, over every kind of value and each of its numbers: a NaN or an infinity
// refuses the archive with the value's formatted name, reads as zero, and leaves the later reads
// quiet; the finite extremes (largest, smallest subnormal, negative zero) read back bit for bit;
// a short block fails as any read does, with no finite-number message.
template <typename T>
void ArchiveExpectFiniteReads(const char* kind)
{
    SCOPED_TRACE(kind);
    // Treats the type as a plain run of floats, 3 for zadVec3 and 16 for zadMatrix, so it may be
    // used only with types that hold nothing else.
    constexpr size_t kNumbers = sizeof(T) / sizeof(float);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (size_t at = 0; at < kNumbers; ++at) {
        for (const float value : bad) {
            SCOPED_TRACE(testing::Message() << "number " << at << " = " << value);
            float numbers[kNumbers];
            for (size_t i = 0; i < kNumbers; ++i) {
                // The other numbers are finite and not zero (1.5, 2.5 and so on), so zeros after
                // the read come from the refusal.
                numbers[i] = float(i) + 1.5f;
            }
            numbers[at] = value;
            zadArchive archive;
            archive.Create();
            archive.AddBlock(numbers, int32(sizeof(numbers)));
            archive << 7.25f;
            zadArchive reader(archive);
            T read;
            // Fills the target with a pattern that isn't zero, so a number the read leaves
            // untouched would be found.
            std::memset(static_cast<void*>(&read), 0x55, sizeof(read));
            float after = 1.0f;
            const std::string out = Printed([&] {
                // The second read is chained to the failed one. It must give 0 and must not add a
                // line of its own.
                reader.ReadFinite(read, "zadTest: the %s of record %d", "value", 3).ReadFinite(after, "the next");
            });
            EXPECT_TRUE(reader.HasFailed());
            // One line (after the time of day), the value named.
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
            EXPECT_NE(out.find("zadTest: the value of record 3 is not a finite number\n"), std::string::npos) << out;
            float readNumbers[kNumbers];
            std::memcpy(readNumbers, &read, sizeof(read));
            for (size_t i = 0; i < kNumbers; ++i) {
                // One bad number clears the whole value, so a caller never gets a mix of good and
                // zeroed parts.
                EXPECT_EQ(readNumbers[i], 0.0f) << i;
            }
            EXPECT_EQ(after, 0.0f);
        }
    }
    // Finite values, extremes included, read back bit for bit.
    float numbers[kNumbers];
    const float extremes[] = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::denorm_min(), -0.0f, 1.0f};
    // The extremes are dealt out in turn, so a matrix gets all five and a single float just the
    // first, the largest value.
    for (size_t i = 0; i < kNumbers; ++i) {
        numbers[i] = extremes[i % std::size(extremes)];
    }
    zadArchive archive;
    archive.Create();
    archive.AddBlock(numbers, int32(sizeof(numbers)));
    // One float less, rounded down to a multiple of 8 so that padding can't bring it back to full
    // size: 12 bytes become 8, 64 become 56, and a lone float leaves an empty block.
    archive.AddBlock(numbers, int32((sizeof(numbers) - sizeof(float)) & ~size_t(7))); // short, padded too
    zadArchive reader(archive);
    T read{};
    const std::string quiet = Printed([&] { reader.ReadFinite(read, "the value"); });
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(quiet, "");
    // Comparing bytes tells -0.0 from 0.0, which the == operator would not.
    EXPECT_EQ(std::memcmp(&read, numbers, sizeof(numbers)), 0);
    // A block too short for the value fails as a short block.
    const std::string shortBlock = Printed([&] { reader.ReadFinite(read, "the value"); });
    // The cursor has moved on to the short second block.
    EXPECT_TRUE(reader.HasFailed());
    EXPECT_NE(shortBlock.find("holds"), std::string::npos) << shortBlock;
    EXPECT_EQ(shortBlock.find("finite"), std::string::npos) << shortBlock;
}

TEST(ArchiveDamage, FiniteReadsRefuseANaNOrAnInfinityAndNameTheValue)
{
    ArchiveExpectFiniteReads<float>("float");
    ArchiveExpectFiniteReads<zadVec2>("zadVec2");
    ArchiveExpectFiniteReads<zadVec3>("zadVec3");
    ArchiveExpectFiniteReads<zadVec4>("zadVec4");
    ArchiveExpectFiniteReads<zadQuat>("zadQuat");
    ArchiveExpectFiniteReads<zadBBox>("zadBBox");
    ArchiveExpectFiniteReads<zadMatrix>("zadMatrix");

    // The same test for floats read by other means.
    zadArchive archive;
    archive.Create();
    // Negative zero and the largest float are finite, so the check must let them through.
    const float finite[3] = {1.0f, -0.0f, std::numeric_limits<float>::max()};
    const float notFinite[3] = {1.0f, 2.0f, -std::numeric_limits<float>::infinity()};
    std::string out = Printed([&] { EXPECT_TRUE(archive.CheckFinite(finite, 3, "the %s", "block")); });
    EXPECT_FALSE(archive.HasFailed());
    EXPECT_EQ(out, "");
    // Only the last of the three numbers is bad, so the check has to look at all of them. Its
    // failure marks the archive as failed, just as a read would.
    out = Printed([&] { EXPECT_FALSE(archive.CheckFinite(notFinite, 3, "the %s", "block")); });
    EXPECT_TRUE(archive.HasFailed());
    EXPECT_NE(out.find("the block is not a finite number\n"), std::string::npos) << out;
}

TEST(ArchiveDamage, BooleansAcceptAnyByte)
{
    const uint8 two = 2;
    zadArchive archive;
    archive.Create();
    // The byte 2 is neither of the values a bool is written as, but reading it must give a proper
    // `true`.
    archive.AddBlock(&two, 1);
    bool b = false;
    archive >> b;
    EXPECT_TRUE(b);
}

// An archive whose block 0 holds a nested archive of the given blocks.
Bytes NestedBlock(const std::vector<Bytes>& blocks)
{
    // The blocks go in unchanged, so a test can put damaged dictionary entries inside a sound
    // archive.
    zadArchive nested;
    nested.Create();
    for (const Bytes& b : blocks) {
        nested.AddBlock(b.data(), int32(b.size()));
    }
    zadArchive outer;
    outer.Create();
    outer << nested;
    return BytesOf(outer);
}

TEST(ArchiveDamage, DictionaryTextsMustEndInsideTheirBlocks)
{
    // Each text is a chunk array of one chunk: size 2, count 1, then the letter and its
    // terminator.
    const Bytes goodKey = Concat({Words({2, 1}), Bytes{'k', 0}});
    const Bytes goodValue = Concat({Words({2, 1}), Bytes{'v', 0}});
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    // Keys and values alternate, so blocks 2 and 3 form entry 1, and a third block without a
    // partner is ignored. The unterminated texts are 8 and 16 characters long: with the 8-byte
    // header they fill their blocks exactly, so no padding zero ends them by chance.
    const Case cases[] = {
        {"sound", NestedBlock({goodKey, goodValue}), nullptr},
        {"odd block ignored", NestedBlock({goodKey, goodValue, goodKey}), nullptr},
        {"unterminated value", NestedBlock({goodKey, goodValue, goodKey, Concat({Words({8, 1}), Bytes(8, 'x')})}),
         "dictionary entry 1 is damaged"},
        {"unterminated key", NestedBlock({Concat({Words({16, 1}), Bytes(16, 'k')}), goodValue}),
         "dictionary entry 0 is damaged"},
        {"block shorter than a chunk header", NestedBlock({Bytes{'a', 0}, goodValue}), "dictionary entry 0 is damaged"},
        {"not an archive", Concat({Words({1, 16, 24, 0}), Words({-4, 8})}), "damaged archive in block 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.bytes;
        zadArchive archive(bytes.data(), int32(bytes.size()));
        zadDict dict;
        const std::string out = Printed([&] { archive >> dict; });
        EXPECT_EQ(archive.HasFailed(), c.message != nullptr);
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            // In the case with the unterminated value, entry 0 is sound and still must not be in
            // the dictionary: either all entries arrive or none.
            EXPECT_EQ(dict.Count(), 0u); // nothing half-loaded
        } else {
            zadStr value;
            EXPECT_TRUE(dict.GetString("k", value));
            EXPECT_STREQ(value.c_str(), "v");
        }
    }
}

TEST(ArchiveDamage, AnEmptyBitMaskBlockFailsTheRead)
{
    const char nothing = 0;
    zadArchive nested;
    nested.Create();
    // One block of length 0 is not the same as a nested archive without blocks. The latter stands
    // for an empty mask and is accepted, while this one fails the read.
    nested.AddBlock(&nothing, 0);
    zadArchive archive;
    archive.Create();
    archive << nested;
    zadBitMask mask;
    const std::string out = Printed([&] { archive >> mask; });
    EXPECT_TRUE(archive.HasFailed());
    EXPECT_NE(out.find("the bit mask of block 0 is empty"), std::string::npos) << out;
    EXPECT_EQ(mask.Size(), 0u);
}

TEST(ArchiveDamage, ByteSwappingAGarbageCountStaysInsideTheBuffer)
{
    Bytes bytes = Words({0, 8});
    // The count word is now 0x10000000, which reverses to 0x10. Sixteen blocks would need a header
    // of 72 bytes, but the buffer has 8, so the swap must not go by the count it finds.
    bytes[3] = 0x10; // swapped, the count is 16
    zadArchive archive(bytes.data(), int32(bytes.size()));
    const std::string out = Printed([&] { archive.ByteSwapHeader(); });
    EXPECT_TRUE(archive.HasFailed());
    EXPECT_NE(out.find("zadArchive::ByteSwapHeader: damaged archive"), std::string::npos) << out;
    EXPECT_EQ(archive.GetBlockCount(), 0);

    // A buffer too short to hold a count is left alone.
    Bytes tiny{1, 2, 3};
    // Three bytes don't even hold the count word, so swapping would already touch memory behind
    // the vector.
    Printed([&] {
        zadArchive small(tiny.data(), int32(tiny.size()));
        small.ByteSwapHeader();
        EXPECT_TRUE(small.HasFailed());
    });
    EXPECT_EQ(tiny, (Bytes{1, 2, 3}));
}

} // namespace
