// ctest-process: shared
// Byte streams over memory and over real files.
#include "framework/bufferStream.h"

#include "support/fileHelpers.h"
#include "support/folderInTheWay.h"
#include "math/vector.h"

#include <cstring>
#include <functional>
#include <unistd.h>

using namespace filetest;

namespace {

// The first byte in memory is the lowest of the value, so 01 02 03 04 reads as 0x04030201.
// HasBytes compares with what is left: at the end one more byte is refused, while a request for
// zero bytes still succeeds.
TEST(BufferStreamDirect, ReadsLittleEndianValues)
{
    uint8 bytes[] = {0x01, 0x02, 0x03, 0x04};
    zadBufferStreamDirect s(bytes, sizeof(bytes));
    EXPECT_EQ(s.Size(), 4u);
    EXPECT_TRUE(s.HasBytes(4));
    EXPECT_FALSE(s.HasBytes(5));
    EXPECT_EQ(s.ReadUInt32(), 0x04030201u);
    EXPECT_TRUE(s.IsAtEnd());
    EXPECT_FALSE(s.HasBytes(1));
    EXPECT_TRUE(s.HasBytes(0));
    EXPECT_EQ(s.Tell(), 4u);
}

TEST(BufferStreamDirect, WritersAndReadersRoundTrip)
{
    // Sized to the byte: two integers and four floats take 24, then 'h', 'i', the terminator and
    // the 7 take 4. IsAtEnd after the last read therefore shows that writers and readers use the
    // same widths.
    uint8 bytes[28] = {};
    zadBufferStreamDirect out(bytes, sizeof(bytes));
    out.WriteUInt32(0xA1B2C3D4u);
    out.WriteInt32(-2);
    out.WriteFloat(1.5f);
    out.WriteFloat(-0.25f);
    out.WriteFloat(3.0f);
    out.WriteFloat(1e-3f);
    out.WriteByte('h');
    out.WriteByte('i');
    out.WriteByte(0);
    out.WriteByte(7);
    // Looking at raw memory keeps a byte order that is wrong in writer and reader alike from
    // cancelling out: the low byte D4 comes first, the high byte A1 fourth.
    EXPECT_EQ(bytes[0], 0xD4);
    EXPECT_EQ(bytes[3], 0xA1);

    zadBufferStreamDirect in(bytes, sizeof(bytes));
    EXPECT_EQ(in.ReadUInt32(), 0xA1B2C3D4u);
    EXPECT_EQ(in.ReadInt32(), -2);
    EXPECT_EQ(in.ReadFloat(), 1.5f);
    // Takes the three floats written singly after 1.5 as x, y and z, in that order.
    zadVec3 v = in.ReadVec3();
    EXPECT_EQ(v.x, -0.25f);
    EXPECT_EQ(v.y, 3.0f);
    EXPECT_EQ(v.z, 1e-3f);
    EXPECT_STREQ(in.ReadString().c_str(), "hi");
    // 24 bytes of numbers plus "hi" and its terminator make 27, which leaves just the 7.
    EXPECT_EQ(in.Tell(), 27u);
    EXPECT_EQ(in.ReadByte(), 7);
    EXPECT_TRUE(in.IsAtEnd());
}

TEST(BufferStreamDirect, ReadStringConsumesItsTerminator)
{
    uint8 bytes[] = {'a', 'b', 0, 'c'};
    zadBufferStreamDirect s(bytes, sizeof(bytes));
    EXPECT_STREQ(s.ReadString().c_str(), "ab");
    // Three, not two: the terminator is passed as well, so the next read would start at 'c'.
    EXPECT_EQ(s.Tell(), 3u);
    // A long text grows its string.
    std::string longText(100, 'q');
    std::vector<uint8> more(longText.begin(), longText.end());
    // Copying the range of a std::string leaves its terminator out, and ReadString needs one to
    // find the end of the text.
    more.push_back(0);
    zadBufferStreamDirect m(more.data(), more.size());
    EXPECT_EQ(std::string(m.ReadString().c_str()), longText);
}

TEST(BufferStreamDirect, BlocksAreTakenThroughTheCurrentPointer)
{
    uint8 bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
    zadBufferStreamDirect s(bytes, sizeof(bytes));
    EXPECT_EQ(s.GetBuffer(), bytes);
    s.ReadByte();
    // Taking the pointer does not move the position, so a caller that uses bytes through it must
    // seek past them itself. From position 1, skipping 5 lands on index 6, which holds 7.
    uint8* block = s.GetCurrentPointer();
    EXPECT_EQ(block, bytes + 1);
    s.Seek(s.Tell() + 5);
    EXPECT_EQ(s.ReadByte(), 7);
    EXPECT_TRUE(s.HasBytes(1));
}

TEST(BufferStreamDirect, SeekingBeyondTheEndLeavesNoBytes)
{
    uint8 bytes[4] = {};
    zadBufferStreamDirect s(bytes, sizeof(bytes));
    // Seek neither clamps nor asserts; the position stays at 10 and it is left to later calls to
    // notice.
    s.Seek(10);
    EXPECT_EQ(s.Tell(), 10u);
    EXPECT_TRUE(s.IsAtEnd());
    // size - position would wrap around; the stream still has no bytes to give.
    for (uint64 n : {0ull, 1ull, 4ull, 0xFFFFFFFFFFFFFFF0ull}) {
        SCOPED_TRACE(n);
        // With size 4 and position 10, an unsigned 64-bit 4 - 10 is 0xFFFFFFFFFFFFFFFA, which
        // would admit even the largest n here. Zero bytes are refused too, unlike at the exact
        // end, where position equals size.
        EXPECT_FALSE(s.HasBytes(n));
    }
    s.Seek(4);
    EXPECT_TRUE(s.HasBytes(0));
    EXPECT_FALSE(s.HasBytes(1));
}

TEST(BufferStreamDirect, DefaultStreamIsEmpty)
{
    zadBufferStreamDirect s;
    EXPECT_EQ(s.Size(), 0u);
    EXPECT_EQ(s.GetBuffer(), nullptr);
    EXPECT_TRUE(s.IsAtEnd());
}

TEST(BufferStreamDirectDeathTest, ReadingOrWritingAtTheEndAsserts)
{
    uint8 bytes[2] = {};
    // The statement runs in a child process, so the abort does not end the test program. Position
    // 2 is the first index past the two bytes, the smallest that breaks the upper bound.
    EXPECT_DEATH(
        {
            zadBufferStreamDirect s(bytes, sizeof(bytes));
            s.Seek(2);
            s.ReadByte();
        },
        "Condition: m_dwReadOffset >= 0 && m_dwReadOffset < m_dwSize");
    // Writing checks the same bound as reading, here with a position well beyond the end.
    EXPECT_DEATH(
        {
            zadBufferStreamDirect s(bytes, sizeof(bytes));
            s.Seek(7);
            s.WriteByte(1);
        },
        "Condition: m_dwReadOffset >= 0 && m_dwReadOffset < m_dwSize");
}

TEST(BufferStreamDirect, WriteToFileWritesTheWholeBufferWhateverThePosition)
{
    TempDir dir;
    uint8 bytes[] = {'w', 'h', 'o', 'l', 'e'};
    zadBufferStreamDirect s(bytes, sizeof(bytes));
    // Moved off the start so that a writer beginning at the current position would give "le" and
    // fail.
    s.Seek(3);
    std::string path = dir / "out.bin";
    EXPECT_TRUE(s.WriteToFile(path.c_str()));
    EXPECT_EQ(ReadFile(path), "whole");
    EXPECT_EQ(s.Tell(), 3u);
    // Missing parent folders are not created; the call returns false.
    EXPECT_FALSE(s.WriteToFile((dir / "missing/dir/out.bin").c_str()));
}

// ---- file streams -----------------------------------------------------------------------------

TEST(BufferStreamFile, ReadStreamMeasuresAndReadsEveryByte)
{
    TempDir dir;
    std::string path = dir / "ten.bin";
    WriteFile(path, "0123456789");
    zadBufferStreamFileRead s;
    EXPECT_FALSE(s.Open((dir / "missing.bin").c_str()));
    ASSERT_TRUE(s.Open(path.c_str()));
    EXPECT_EQ(s.Size(), 10u);
    EXPECT_EQ(s.Tell(), 0u);
    std::string got;
    for (int i = 0; i < 10; ++i) {
        got += static_cast<char>(s.ReadByte());
    }
    EXPECT_EQ(got, "0123456789");
    EXPECT_TRUE(s.IsAtEnd());
    // Reaching the end is not final: after a seek back, bytes 2 to 5 are the characters '2' to
    // '5', or 0x32 to 0x35, lowest first.
    s.Seek(2);
    EXPECT_EQ(s.ReadUInt32(), 0x35343332u);
    // No memory block stands behind a file stream, so code that takes blocks through the pointers
    // must check for null or use the read methods.
    EXPECT_EQ(s.GetBuffer(), nullptr);
    EXPECT_EQ(s.GetCurrentPointer(), nullptr);
}

TEST(BufferStreamFile, FailedReadGivesZeroAndAdvances)
{
    TempDir dir;
    std::string path = dir / "shrinks.bin";
    WriteFile(path, "abcdefghij");
    zadBufferStreamFileRead s;
    ASSERT_TRUE(s.Open(path.c_str()));
    // The file shrinks behind the open stream. The stream still goes by the size of 10 found at
    // opening, so position 7 passes the bounds check and it is the read itself that finds nothing.
    ASSERT_EQ(truncate(path.c_str(), 5), 0);
    s.Seek(7);
    EXPECT_EQ(s.ReadByte(), 0);
    EXPECT_EQ(s.Tell(), 8u);
    // The failure does not stick: a position inside the remaining five bytes reads normally again.
    s.Seek(1);
    EXPECT_EQ(s.ReadByte(), 'b');
}

TEST(BufferStreamFile, WriteStreamKeepsItsPositionAtZero)
{
    TempDir dir;
    std::string path = dir / "w.bin";
    zadBufferStreamFileWrite s;
    ASSERT_TRUE(s.Open(path.c_str()));
    // Written lowest byte first, this is the text "abcd".
    s.WriteUInt32(0x64636261u);
    s.WriteByte('!');
    // Neither Tell nor Size counts what was written, so a caller that needs the length must keep
    // its own count.
    EXPECT_EQ(s.Tell(), 0u);
    EXPECT_EQ(s.Size(), 0u);
    // Opening another path releases the first file, which then takes its place.
    EXPECT_FALSE(s.Open((dir / "no/such/dir.bin").c_str()));
    EXPECT_EQ(ReadFile(path), "abcd!");
}

TEST(BufferStreamFile, WriteStreamReplacesTheFileWholeWhenClosed)
{
    TempDir dir;
    std::string path = dir / "w.bin";
    WriteFile(path, "previous");
    zadBufferStreamFileWrite s;
    ASSERT_TRUE(s.Open(path.c_str()));
    // More than one buffer's worth, with the two-byte and two-float writers in it.
    const uint32 total = zadBufferStreamFileWrite::kBufferSize * 2 + 3;
    std::string expected;
    for (uint32 i = 0; i < total; ++i) {
        s.WriteByte(static_cast<uint8>(i * 7));
        expected.push_back(static_cast<char>(i * 7));
    }
    s.WriteUInt16(0x0201);
    const float pair[2] = {1.0f, -2.0f};
    s.WriteFloat2(pair);
    // The length is given because the literal holds zero bytes that would end it early. 01 02 is
    // 0x0201, 00 00 80 3f is 1.0 and 00 00 00 c0 is -2.0.
    expected += std::string("\x01\x02\x00\x00\x80\x3f\x00\x00\x00\xc0", 10);
    // Until it is closed, the old file stands.
    EXPECT_EQ(ReadFile(path), "previous");
    EXPECT_TRUE(s.Close());
    EXPECT_EQ(ReadFile(path), expected);
    // Closed twice, or never opened: nothing was written.
    EXPECT_FALSE(s.Close());
}

// Both file writers of the streams report a replacement that cannot take the old file's place (a
// folder put where the file was once it was opened), and leave no temporary file.
TEST(BufferStreamFile, AFileThatCannotBePutInPlaceIsReportedAsNotWritten)
{
    uint8 bytes[] = {'d', 'i', 'r', 'e', 'c', 't'};
    const struct {
        const char* what;
        std::function<bool(const std::string&)> write;
    } writers[] = {
        {"zadBufferStreamDirect::WriteToFile",
         [&bytes](const std::string& path) {
             zadBufferStreamDirect s(bytes, sizeof(bytes));
             return s.WriteToFile(path.c_str());
         }},
        {"zadBufferStreamFileWrite::Close",
         [](const std::string& path) {
             zadBufferStreamFileWrite s;
             // Writing without a valid handle asserts, so a failed Open has to leave before the
             // loop.
             if (!s.Open(path.c_str())) {
                 return false;
             }
             for (uint32 i = 0; i < zadBufferStreamFileWrite::kBufferSize + 5; ++i) {
                 s.WriteByte(uint8(i));
             }
             return s.Close();
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        TempDir dir;
        WriteFile(dir / "demo.dem", "old");
        // A first write with nothing in the way must succeed, so the failure below can be put down
        // to the folder.
        ASSERT_TRUE(w.write(dir / "demo.dem"));
        {
            zadTest::FolderInTheWayFiles blocked("demo.dem");
            EXPECT_FALSE(w.write(dir / "demo.dem"));
            // Without this count, a false result could come from some other failure before the
            // folder ever mattered.
            EXPECT_EQ(blocked.Blocked(), 1);
        }
        EXPECT_TRUE(std::filesystem::is_directory(dir / "demo.dem"));
        // The folder itself is the one entry expected; a leftover temporary file would make it
        // two.
        size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            (void)entry;
            ++entries;
        }
        EXPECT_EQ(entries, 1u) << "no temporary file is left";
    }
}

TEST(BufferStreamFileDeathTest, WrongDirectionsAndMissingHandlesAssert)
{
    TempDir dir;
    std::string path = dir / "ten.bin";
    WriteFile(path, "0123456789");
    // Ten reads use up the file and the eleventh asserts. This differs from a read that fails
    // inside the measured size, which gives zero.
    EXPECT_DEATH(
        {
            zadBufferStreamFileRead s;
            s.Open(path.c_str());
            for (int i = 0; i < 11; ++i) {
                s.ReadByte();
            }
        },
        "Condition: m_dwReadOffset >= 0 && m_dwReadOffset < m_dwSize");
    EXPECT_DEATH(
        {
            zadBufferStreamFileRead s;
            s.Open(path.c_str());
            s.WriteByte(1);
        },
        "Condition: 0 && \"zadBufferStreamFileRead does not support writing\"");
    EXPECT_DEATH(
        {
            zadBufferStreamFileWrite s;
            s.Open((dir / "w.bin").c_str());
            s.ReadByte();
        },
        "Condition: 0 && \"zadBufferStreamFileWrite does not support reading\"");
    // Open was never called, so the handle is invalid. The parentheses are escaped because the
    // expected text is a regular expression.
    EXPECT_DEATH(
        {
            zadBufferStreamFileWrite s;
            s.WriteByte(1);
        },
        "Condition: m_pHandle.IsValid\\(\\)");
}

} // namespace
