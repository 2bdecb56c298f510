// ctest-process: shared
// The WAVE reader over file images: usable files and the damaged ones it refuses, each with its
// reason. AddressSanitizer watches that no row reads outside its bytes (every image is copied
// into a block of exactly its size).
#include "audio/waveFile.h"
#include "support/waveWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace zadTest;

namespace {

// Runs the WAVE reader on file images built in memory and checks its verdict. ReadExact makes the
// call and gathers the result, the parsed format and the reason into one value. One table lists
// images that must be accepted, with the format and byte count expected; the other lists images
// that must be refused, with a piece of the expected reason. The image block is freed when
// ReadExact returns, so the tests compare the data pointer with null but do not read through it.
struct Read {
    bool ok;
    zadWaveInfo info;
    std::string reason;
};

// An empty image gets a one-byte block, but the reader is still told that the size is 0. The
// reason is turned into a string after success too, so the reader must leave it terminated in both
// cases.
Read ReadExact(const std::string& bytes)
{
    // A block of exactly the file's size, so any read past its end is caught.
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    Read r;
    char reason[kWaveReasonLength];
    r.ok = Snd_ReadWave(block.get(), int64(bytes.size()), r.info, reason);
    r.reason = reason;
    return r;
}

// Format tag 1, one channel, 22050 Hz, 16 bits: a frame is 2 bytes.
const std::string kFmt16 = WaveChunk("fmt ", WaveFormat(1, 1, 22050, 16));

} // namespace

TEST(WaveReader, ReadsPCMFormatsAndSkipsOtherChunks)
{
    struct Row {
        const char* name;
        std::string file;
        uint16 channels, bits;
        uint32 rate;
        int32 dataSize;
    };
    const std::string samples = SineSamples(440.0, 0.5, 22050, 100);
    // The 100 samples make 200 bytes. In the half-frame row the chunk states 199, which holds 99
    // whole frames of 2 bytes, so 198 is expected.
    const Row rows[] = {
        {"mono 16", WaveFile(kFmt16 + WaveChunk("data", samples)), 1, 16, 22050, 200},
        {"stereo 8",
         WaveFile(WaveChunk("fmt ", WaveFormat(1, 2, 8000, 8)) + WaveChunk("data", std::string(40, '\x80'))), 2, 8,
         8000, 40},
        {"LIST between fmt and data", WaveFile(kFmt16 + WaveChunk("LIST", "INFOabcd") + WaveChunk("data", samples)), 1,
         16, 22050, 200},
        // An odd byte count is cut to whole frames (the chunk keeps its stated size in the file).
        {"half a frame", WaveFile(kFmt16 + WaveChunk("data", samples.substr(0, 199) + '\0', 199)), 1, 16, 22050, 198},
        // A longer fmt reads its first 16 bytes.
        {"fmt of 20 bytes",
         WaveFile(WaveChunk("fmt ", WaveFormat(1, 1, 22050, 16) + std::string(4, '\0')) + WaveChunk("data", samples)),
         1, 16, 22050, 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Read r = ReadExact(row.file);
        ASSERT_TRUE(r.ok) << r.reason;
        EXPECT_EQ(r.info.channels, row.channels);
        EXPECT_EQ(r.info.bitsPerSample, row.bits);
        EXPECT_EQ(r.info.sampleRate, row.rate);
        EXPECT_EQ(r.info.dataSize, row.dataSize);
        ASSERT_NE(r.info.data, nullptr);
    }
}

TEST(WaveReader, RefusesDamagedFilesWithTheirReason)
{
    struct Row {
        const char* name;
        std::string file;
        const char* reason;
    };
    const std::string samples = SineSamples(440.0, 0.5, 22050, 100);
    const std::string good = WaveFile(kFmt16 + WaveChunk("data", samples));
    // The extra arguments replace only the sizes written in the headers; the bytes that follow
    // stay as they are, so each stated size runs far past the image.
    const std::string allHuge =
        WaveFile(WaveChunk("fmt ", WaveFormat(1, 1, 22050, 16), 0xFFFFFFFFu) + WaveChunk("data", samples, 0xFFFFFFFFu),
                 0xFFFFFFFFu);
    // Cutting at 24 bytes keeps the 12-byte RIFF header, the 8-byte fmt header and 4 of its 16
    // bytes. In the last row a RIFF size of 20 ends the file at byte 28, inside the fmt chunk,
    // which runs to 36; the data chunk lies beyond that end and is not found although its bytes
    // are present.
    const Row rows[] = {
        {"empty", "", "file too short"},
        {"only RIFF", "RIFF", "file too short"},
        {"truncated in the data", good.substr(0, good.size() - 50), "longer than the file"},
        {"truncated in fmt", good.substr(0, 24), "data header not found"},
        {"sizes 0xFFFFFFFF", allHuge, "longer than the file"},
        {"data size 0xFFFFFFFF", WaveFile(kFmt16 + WaveChunk("data", samples, 0xFFFFFFFFu)), "longer than the file"},
        {"12-byte fmt",
         WaveFile(WaveChunk("fmt ", WaveFormat(1, 1, 22050, 16).substr(0, 12)) + WaveChunk("data", samples)),
         "fmt chunk shorter than 16 bytes"},
        {"24-bit", WaveFile(WaveChunk("fmt ", WaveFormat(1, 1, 22050, 24)) + WaveChunk("data", samples)),
         "Unknown bits format - 24"},
        {"float", WaveFile(WaveChunk("fmt ", WaveFormat(3, 1, 22050, 32)) + WaveChunk("data", samples)),
         "format tag 3 is not PCM"},
        {"6 channels", WaveFile(WaveChunk("fmt ", WaveFormat(1, 6, 22050, 16)) + WaveChunk("data", samples)),
         "Unsupported number of channels - 6"},
        {"mu-law", WaveFile(WaveChunk("fmt ", WaveFormat(7, 1, 8000, 8)) + WaveChunk("data", samples)),
         "format tag 7 is not PCM"},
        {"rate 0", WaveFile(WaveChunk("fmt ", WaveFormat(1, 1, 0, 16)) + WaveChunk("data", samples)), "sample rate 0"},
        {"odd chunk before data", WaveFile(kFmt16 + WaveChunk("junk", "abc") + WaveChunk("data", samples)),
         "data header not found"},
        {"no RIFF", "RIFX" + good.substr(4), "RIFF header not found"},
        {"no WAVE", good.substr(0, 8) + "AVI " + good.substr(12), "WAVE header not found"},
        {"no fmt", WaveFile(WaveChunk("data", samples)), "fmt header not found"},
        {"RIFF size shorter than the chunks", WaveFile(kFmt16 + WaveChunk("data", samples), 20),
         "data header not found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Read r = ReadExact(row.file);
        EXPECT_FALSE(r.ok);
        // The reason is searched for the row's text, so a row may give just the telling part of
        // the message.
        EXPECT_NE(r.reason.find(row.reason), std::string::npos) << r.reason;
    }
}
