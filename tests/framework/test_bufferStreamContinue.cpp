// ctest-process: shared
// Byte streams when the user answers an assertion with Continue: the stream goes on without
// touching memory outside its buffer. Each test installs an assertion handler that counts the
// failures and returns.
#include "framework/bufferStream.h"

#include "framework/assert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
int sAssertions = 0;
std::string sLastCondition;

void CountAssertion(const char* condition, const char* file, int32 line)
{
    ++sAssertions;
    sLastCondition = condition ? condition : "";
}

class BufferStreamContinue : public ::testing::Test {
protected:
    void SetUp() override
    {
        sAssertions = 0;
        sLastCondition.clear();
        m_pPreviousHandler = Assert_SetHandler(CountAssertion);
    }
    void TearDown() override { Assert_SetHandler(m_pPreviousHandler); }

    zadAssertHandler m_pPreviousHandler = nullptr;
};

TEST_F(BufferStreamContinue, WritingPastTheEndKeepsTheLastByte)
{
    uint8 bytes[6] = {'a', 'b', 'c', 'd', 0, 0};
    // The stream covers the first four bytes only.
    zadBufferStreamDirect s(bytes, 4);
    s.Seek(3);
    s.WriteByte('Z');
    EXPECT_EQ(sAssertions, 0);
    s.WriteByte('X');
    s.WriteByte('Y');
    EXPECT_EQ(sAssertions, 2);
    EXPECT_EQ(sLastCondition, "m_dwReadOffset >= 0 && m_dwReadOffset < m_dwSize");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 6), std::string("abcZ\0\0", 6));
    EXPECT_EQ(s.Tell(), 6u);
}

TEST_F(BufferStreamContinue, ReadingPastTheEndGivesZero)
{
    uint8 bytes[3] = {1, 2, 3};
    zadBufferStreamDirect s(bytes, 2);
    s.Seek(2);
    EXPECT_EQ(s.ReadByte(), 0);
    s.Seek(1000000);
    EXPECT_EQ(s.ReadByte(), 0);
    EXPECT_EQ(s.ReadUInt32(), 0u);
    EXPECT_EQ(sAssertions, 6);
    EXPECT_FALSE(s.HasBytes(0));

    zadBufferStreamDirect none;
    EXPECT_EQ(none.ReadByte(), 0);
    none.WriteByte(1);
}

TEST_F(BufferStreamContinue, FileStreamsWithoutAHandleDoNothing)
{
    zadBufferStreamFileRead r;
    EXPECT_EQ(r.ReadByte(), 0);
    zadBufferStreamFileWrite w;
    w.WriteByte(5);
    EXPECT_EQ(w.ReadByte(), 0);
    EXPECT_GE(sAssertions, 3);
}

} // namespace
