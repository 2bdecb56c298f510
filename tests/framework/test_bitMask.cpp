// ctest-process: shared
// Bit masks in their byte and word forms.
#include "framework/bitMask.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

TEST(BitMaskTest, WordFormHoldsWholeWordsAndItsBitsAreIndependent)
{
    zadBitMask mask;
    mask.InitBits(100);
    // 100 bits round up to two 64-bit words, and Size() counts bytes.
    EXPECT_EQ(mask.Size(), 16u);
    mask.Set(5);
    EXPECT_TRUE(mask.Test(5));
    // 37 is 5 + 32, so a shift done in 32 bits would mix up these two bits of one word.
    EXPECT_FALSE(mask.Test(37));
    mask.Set(37);
    mask.Clear(5);
    EXPECT_FALSE(mask.Test(5));
    EXPECT_TRUE(mask.Test(37));
    EXPECT_EQ(mask.Word(0), uint64(1) << 37);
    mask.Word(1) = ~uint64(0);
    EXPECT_TRUE(mask.Test(64));
    EXPECT_TRUE(mask.Test(127)) << "the last word is whole, beyond the 100 bits asked for";
    EXPECT_FALSE(mask.Test(128));
    // Writes beyond the mask are dropped silently; the unchanged last word below confirms it.
    mask.Set(128);
    mask.Set(0xFFFFFFFFu);
    EXPECT_EQ(mask.Word(1), ~uint64(0));
}

TEST(BitMaskTest, ByteFormAndBitsBeyondTheMask)
{
    zadBitMask mask;
    mask.Init(3);
    EXPECT_EQ(mask.Size(), 3u);
    mask.Set(9);
    // Bit 9 is bit 1 of byte 1, counting from the lowest bit, hence 0x02. Bit 23 is the top bit of
    // byte 2, hence 0x80.
    EXPECT_EQ(mask.Bytes()[1], 0x02);
    mask.Set(23);
    EXPECT_EQ(mask.Bytes()[2], 0x80);
    // The first bit beyond three bytes.
    mask.Set(24);
    mask.Clear(24);
    EXPECT_FALSE(mask.Test(24));
    EXPECT_FALSE(mask.Test(4000000000u));
    mask.Init(1);
    EXPECT_EQ(mask.Size(), 1u);
    EXPECT_FALSE(mask.Test(9)) << "a new Init starts from a zero-filled mask";
}

// Random Set, Clear and Test, including bits beyond the mask, against std::vector<bool>.
TEST(BitMaskTest, RandomOperationsMatchAModel)
{
    std::mt19937 rng(11);
    for (int trial = 0; trial < 40; ++trial) {
        const bool words = trial % 2;
        // At least 1, because both Init and InitBits assert on zero.
        const uint64 n = 1 + rng() % 300;
        zadBitMask mask;
        uint64 bits;
        if (words) {
            mask.InitBits(n);
            // The model covers the whole words that are allocated: n = 100 gives 128 usable bits.
            bits = (n + 63) / 64 * 64;
        } else {
            mask.Init(n);
            bits = n * 8;
        }
        std::vector<bool> model(bits, false);
        for (int step = 0; step < 2000; ++step) {
            // Reaches up to 69 bits past the end, so each operation is also tried outside the
            // mask.
            const uint32 bit = uint32(rng() % (bits + 70));
            const bool inside = bit < bits;
            switch (rng() % 3) {
            case 0:
                mask.Set(bit);
                if (inside) {
                    model[bit] = true;
                }
                break;
            case 1:
                mask.Clear(bit);
                if (inside) {
                    model[bit] = false;
                }
                break;
            default:
                // Testing inside first keeps model[bit] within its range; beyond the mask the
                // expected answer is false.
                ASSERT_EQ(mask.Test(bit), inside && model[bit]) << "bit " << bit;
            }
        }
        for (uint64 b = 0; b < bits; ++b) {
            ASSERT_EQ(mask.Test(uint32(b)), model[b]);
            // Reads the bytes directly to pin the layout: bit b lies in byte b / 8 at position b %
            // 8. For the word form this holds on a little-endian machine.
            ASSERT_EQ(bool((mask.Bytes()[b / 8] >> (b % 8)) & 1), model[b]);
        }
    }
}

TEST(BitMaskDeathTest, AssertionsCarryTheirConditionTexts)
{
    struct Case {
        const char* condition;
        void (*run)();
    };
    const Case cases[] = {
        {"m_pMask",
         [] {
             // Without Init or InitBits there is no mask at all, which is an assertion, unlike a
             // bit beyond an existing mask.
             zadBitMask mask;
             mask.Set(1);
         }},
        {"m_pMask",
         [] {
             zadBitMask mask;
             (void)mask.Test(1);
         }},
        {"size > 0",
         [] {
             zadBitMask mask;
             mask.Init(0);
         }},
        {"count > 0",
         [] {
             zadBitMask mask;
             mask.InitBits(0);
         }},
        // The index counts words; the mask of 100 bits has two.
        {"index < m_size",
         [] {
             zadBitMask mask;
             mask.InitBits(100);
             // The last valid word, so the assertion has to come from the next line.
             mask.Word(1) = 1;
             mask.Word(2) = 1;
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(c.run(), testing::ExitedWithCode(3), std::string("Condition: ") + c.condition + "\n")
            << c.condition;
    }
}
