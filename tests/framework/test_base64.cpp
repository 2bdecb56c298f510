// ctest-process: shared
// Base64: the RFC 4648 vectors, agreement with OpenSSL, the decoder's rules for '=' and its
// refusal of malformed text.

#include "framework/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string Decode(const zadStr& text, bool* ok)
{
    size_t length = 12345;
    uint8* bytes = Base64_Decode(text, length);
    *ok = bytes != nullptr;
    std::string out(reinterpret_cast<const char*>(bytes), bytes ? length : 0);
    if (!bytes) {
        EXPECT_EQ(length, 0u);
    }
    delete[] bytes;
    return out;
}

zadStr Encode(const std::string& bytes)
{
    return Base64_Encode(reinterpret_cast<const uint8*>(bytes.data()), bytes.size());
}

TEST(Base64, RFC4648Vectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : cases) {
        const zadStr encoded = Encode(bytes);
        EXPECT_STREQ(encoded.c_str(), text.c_str());
        EXPECT_EQ(encoded.Length(), static_cast<int32>(text.size()));
        if (!text.empty()) {
            bool ok = false;
            EXPECT_EQ(Decode(zadStr(text.c_str()), &ok), bytes) << text;
            EXPECT_TRUE(ok) << text;
        }
    }
}

// Random bytes of every length 0..300 and a few large ones: the text equals OpenSSL's
// encoding and decodes back to the bytes.
TEST(Base64, RandomBytesMatchOpenSSLAndRoundTrip)
{
    std::mt19937 rng(7);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) {
        lengths.push_back(n);
    }
    lengths.insert(lengths.end(), {4096, 65537, 1000001});
    for (size_t n : lengths) {
        std::string bytes(n, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(rng());
        }
        const zadStr text = Encode(bytes);
        std::vector<unsigned char> peer(4 * ((n + 2) / 3) + 1);
        const int peerLength =
            EVP_EncodeBlock(peer.data(), reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(n));
        ASSERT_EQ(std::string(text.c_str(), text.Length()),
                  std::string(reinterpret_cast<const char*>(peer.data()), peerLength))
            << n;
        // The text grows in the string's steps of 32 bytes.
        EXPECT_EQ(text.Capacity(), n == 0 ? 32 : (text.Length() + 1 + 31) / 32 * 32) << n;
        if (n > 0) {
            bool ok = false;
            ASSERT_EQ(Decode(text, &ok), bytes) << n;
            EXPECT_TRUE(ok);
        }
    }
}

TEST(Base64, EncodeLengthsAndPadding)
{
    EXPECT_EQ(Base64_Encode(nullptr, 0).Length(), 0);
    const uint8 one[1] = {0xFF};
    const zadStr a = Base64_Encode(one, 1);
    EXPECT_STREQ(a.c_str(), "/w==");
    const uint8 three[3] = {0xFB, 0xEF, 0xBE};
    const zadStr b = Base64_Encode(three, 3);
    EXPECT_STREQ(b.c_str(), "++++");
}

TEST(Base64, MalformedTextGivesNull)
{
    const std::string cases[] = {
        "",            // empty
        "Zg=",         // three characters
        "Zm9",         // three characters, all in the alphabet
        "Zm=v",        // '=' in the middle
        "Z===",        // three '='
        "====",        // nothing but padding
        "=Zm9",        // '=' first
        "Zm9v=Zm9",    // '=' between groups
        "Zm9v Zm9v",   // space
        "Zm9vYg=\n",   // line break after the padding
        "Zm9v-_8=",    // the URL-safe alphabet
        "Zm9v\x80QQ=", // a byte above 127
        "Zg=A",        // '=' second to last without '=' after it
        "Zm9vY=g=",    // '=' third from last
    };
    for (const std::string& text : cases) {
        bool ok = true;
        Decode(zadStr(text.c_str()), &ok);
        EXPECT_FALSE(ok) << '"' << text << '"';
    }

    // A NUL byte inside the text is outside the alphabet as well.
    zadStr withNul;
    withNul.Assign("Zm\0vYmFy", 8);
    bool ok = true;
    Decode(withNul, &ok);
    EXPECT_FALSE(ok);
}

// The decoder reads whole groups of four: padding ends the output within the last group, and
// characters after the last full group are ignored.
TEST(Base64, GroupsAndPadding)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vY", "foo"}, // the fifth character stands outside a group
        {"Zm9vYm", "foo"},
        {"Zm9vYmE", "foo"},
        {"Zm9v=", "foo"}, // a closing '=' after a full group
        {"Zm9v==", "foo"},
        {"Zm9=", "fo"},
        {"Zm9==", "fo"}, // the group "Zm9=" ends after two bytes
        {"AAAA", std::string(3, '\0')},
    };
    for (const auto& [text, bytes] : cases) {
        bool ok = false;
        EXPECT_EQ(Decode(zadStr(text.c_str()), &ok), bytes) << text;
        EXPECT_TRUE(ok) << text;
    }
}

} // namespace
