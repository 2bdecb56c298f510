// ctest-process: shared 8
// The zip reader over archives made at test time by Info-ZIP's zip and by Python's zipfile, in
// file mode and in memory mode, and over damaged and unsupported archives.
#include "framework/unzip.h"

#include "support/fileHelpers.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace filetest;

namespace {

// One attempt at one member, filled by ReadCurrent. A refused open leaves readCode at 0 and data
// empty, so a check of readCode means something only together with openCode or with the contents.
struct MemberRead {
    std::string name;
    Unzip_FileInfo info{};
    int32 openCode = 0;
    int32 readCode = 0; // 0 when the member was read to its end, else the negative result
    std::string data;
};

// Reads a whole member in one call, as the package file system does.
constexpr uint32 kWhole = 0;

// Opens and reads the current member in pieces of chunk bytes, or whole.
MemberRead ReadCurrent(Unzip_Archive* a, uint32 chunk = 1u << 20)
{
    MemberRead m;
    // The info call runs before the open, so name and info are filled in even for a member that is
    // then refused.
    char name[512];
    EXPECT_EQ(Unzip_GetCurrentFileInfo(a, &m.info, name, sizeof(name)), kUnzipOk);
    m.name = name;
    m.openCode = Unzip_OpenCurrentFile(a);
    // After a refused open no member is open, so there is nothing to close here: a close at this
    // point would give kUnzipBadArgument.
    if (m.openCode != kUnzipOk) {
        return m;
    }
    if (chunk == kWhole) {
        // The whole read wants room for the complete member before it starts. The size comes from
        // the info just fetched, so a member recorded as 18 bytes gets an 18-byte buffer.
        m.data.resize(m.info.uncompressedSize);
        // The last argument asks for the CRC-32 check. With false, changed bytes of a stored
        // member would come back as kUnzipOk.
        m.readCode = Unzip_ReadCurrentFileWhole(a, m.data.data(), m.data.size(), true);
        // The buffer was sized before the read, so after a failure it would still have the
        // member's full length. Clearing it keeps such bytes from passing as contents.
        if (m.readCode != kUnzipOk) {
            m.data.clear();
        }
        // The end-of-member state is promised here only for a successful whole read. It has to be
        // asked before the close, since without an open member Unzip_Eof gives kUnzipBadArgument.
        if (m.readCode == kUnzipOk) {
            EXPECT_EQ(Unzip_Eof(a), 1);
        }
        EXPECT_EQ(Unzip_CloseCurrentFile(a), kUnzipOk);
        return m;
    }
    // A chunk of 0 is kWhole and has been handled above. It must not get this far: a read of 0
    // bytes returns 0, which the loop would take for the end of the member.
    std::vector<char> buffer(chunk);
    for (;;) {
        int32 got = Unzip_ReadCurrentFile(a, buffer.data(), chunk);
        // A negative result ends the loop but keeps the bytes gathered so far, unlike the whole
        // read above, which drops them. Callers that expect a failure look at readCode, not at
        // data.
        if (got < 0) {
            m.readCode = got;
            break;
        }
        if (got == 0) {
            break;
        }
        // Just the count returned is valid, since the last piece is usually short. A 5000-byte
        // member read with chunk 4099 can come as 4099 bytes, then 901, then the 0 that ends the
        // loop.
        m.data.append(buffer.data(), static_cast<size_t>(got));
    }
    // The close is expected to succeed after a failed read as well; the damage tests come through
    // here with members whose read gave a negative code.
    EXPECT_EQ(Unzip_CloseCurrentFile(a), kUnzipOk);
    return m;
}

// Every member in directory order.
std::vector<MemberRead> ReadAll(Unzip_Archive* a, uint32 chunk = 1u << 20)
{
    std::vector<MemberRead> all;
    // Any code other than kUnzipOk ends the walk, so a broken directory record looks the same to
    // the caller as the end of the list. Tests that care compare the number of members or look at
    // the last error text. Each walk starts again at the first member, so one handle can be read
    // several times.
    for (int32 code = Unzip_GoToFirstFile(a); code == kUnzipOk; code = Unzip_GoToNextFile(a)) {
        all.push_back(ReadCurrent(a, chunk));
    }
    return all;
}

// The loose files that the archives are made from.
struct SourceTree {
    std::map<std::string, std::string> files; // archive name -> contents
    std::set<std::string> directories;        // archive names ending in '/'
};

// Writes the files below src/ in dir and returns the same names and contents for comparison. It
// has to run before InfoZipArchive or PythonArchive, which pack what they find in src/.
SourceTree MakeSourceTree(const TempDir& dir)
{
    SourceTree tree;
    tree.files["Readme.TXT"] = TextData(5000, 1);
    // With the default chunk of 1048576 bytes this size takes three full pieces and a rest of 123
    // bytes, so the reader has to carry its state across calls. The noise member below takes two
    // full pieces and a rest of 17.
    tree.files["data/Mixed/CaseName.Dat"] = TextData(3 * 1024 * 1024 + 123, 2); // several MiB, deflates
    tree.files["data/noise.bin"] = NoiseData(2 * 1024 * 1024 + 17, 3);          // several MiB, does not
    tree.files["data/empty.txt"] = "";
    // Both tools write directories as members of their own, with a trailing slash and no data.
    // They are listed here because they count towards the number of entries: four files and three
    // directories make seven.
    tree.directories = {"data/", "data/Mixed/", "emptyDir/"};
    for (const auto& [name, data] : tree.files) {
        WriteFile(dir / ("src/" + name), data);
    }
    // No file lies in emptyDir, so writing the files does not bring it into being; it has to be
    // made by itself.
    std::filesystem::create_directories(dir / "src/emptyDir");
    return tree;
}

// Packs src/ from inside it, so that member names start at Readme.TXT and data/ with no src/ in
// front. The option -n .bin stores files with that suffix uncompressed, which gives
// ExpectMatchesTree its stored member. The archive is written next to src/, not in it, so it does
// not pack itself.
std::string InfoZipArchive(const TempDir& dir)
{
    std::string path = dir / "infozip.zip";
    EXPECT_EQ(RunShell("cd " + Quote(dir / "src") + " && zip -q -r -n .bin " + Quote(path) + " ."), 0);
    return path;
}

// Must name the same members as MakeSourceTree. The directories are added one by one because
// z.write of a file adds no entry for the directories above it, and ExpectMatchesTree counts them.
const char* const kPythonTree = R"(
import zipfile
with zipfile.ZipFile('python.zip', 'w') as z:
    z.write('src/Readme.TXT', 'Readme.TXT', zipfile.ZIP_DEFLATED)
    z.mkdir('data/')
    z.mkdir('data/Mixed/')
    z.write('src/data/Mixed/CaseName.Dat', 'data/Mixed/CaseName.Dat', zipfile.ZIP_DEFLATED)
    z.write('src/data/noise.bin', 'data/noise.bin', zipfile.ZIP_STORED)
    z.write('src/data/empty.txt', 'data/empty.txt', zipfile.ZIP_DEFLATED)
    z.mkdir('emptyDir/')
)";

// The script uses relative paths: it reads src/ and leaves python.zip in dir, so MakeSourceTree
// must have filled the same dir before.
std::string PythonArchive(const TempDir& dir)
{
    EXPECT_EQ(RunPython(dir, kPythonTree), 0);
    return dir / "python.zip";
}

// Compares the result of one ReadAll with the source tree, in any order of members. It returns
// void because the ASSERT inside needs that; a failing ASSERT ends this function but not the test
// that called it.
void ExpectMatchesTree(const std::vector<MemberRead>& members, const SourceTree& tree)
{
    // Each name has to be known to the tree, so an equal count at the end means that no member is
    // missing. A name that came twice would not raise this count; the entryCount check in the tool
    // archive test covers that.
    std::set<std::string> seen;
    std::set<int32> methods;
    for (const MemberRead& m : members) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.openCode, kUnzipOk);
        EXPECT_EQ(m.readCode, 0);
        seen.insert(m.name);
        // A trailing slash marks a directory member. It is looked up in the set of directories and
        // leaves the loop early, as it has no contents to compare.
        if (!m.name.empty() && m.name.back() == '/') {
            EXPECT_TRUE(tree.directories.count(m.name));
            EXPECT_EQ(m.info.uncompressedSize, 0u);
            EXPECT_TRUE(m.data.empty());
            continue;
        }
        auto it = tree.files.find(m.name);
        // This has to stop the function, not merely record a failure, because the next lines go
        // through the iterator.
        ASSERT_NE(it, tree.files.end());
        EXPECT_EQ(m.data.size(), it->second.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of several
        // MiB. The size check before it gives the useful number.
        EXPECT_TRUE(m.data == it->second);
        EXPECT_EQ(m.info.uncompressedSize, it->second.size());
        EXPECT_EQ(m.info.nameLength, static_cast<int32>(m.name.size()));
        // Empty files are left out of the method count: they hold no data, so they would not show
        // that stored or deflated bytes were really read.
        if (!it->second.empty()) {
            methods.insert(m.info.compressionMethod);
        }
    }
    EXPECT_EQ(seen.size(), tree.files.size() + tree.directories.size());
    // Both kinds of member were exercised.
    EXPECT_TRUE(methods.count(0)) << "no stored member";
    EXPECT_TRUE(methods.count(8)) << "no deflated member";
}

// The parameter picks the mode: false reads the archive from disk, true from memory. Each test
// gets its own fixture and so its own m_dir, and file names such as text.txt can be used again
// from test to test.
class UnzipModeTest : public ::testing::TestWithParam<bool> {
protected:
    bool InMemory() const { return GetParam(); }
    TempDir m_dir;
};

// Googletest appends this to the test name, so a failure shows its mode. Names must be unique
// within the suite and made of letters, digits and underscores.
std::string ModeName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Memory" : "File";
}

// ---- archives from the real tools -------------------------------------------------------------

TEST_P(UnzipModeTest, ReadsEveryMemberOfToolArchives)
{
    SourceTree tree = MakeSourceTree(m_dir);
    // Both archives are made before the first pass of the loop, and the list keeps the two path
    // strings alive until the loop is done.
    for (const std::string& path : {InfoZipArchive(m_dir), PythonArchive(m_dir)}) {
        SCOPED_TRACE(path);
        Unzip_Archive* a = Unzip_Open(path.c_str(), InMemory());
        ASSERT_NE(a, nullptr) << Unzip_GetLastErrorText();
        Unzip_GlobalInfo global{};
        EXPECT_EQ(Unzip_GetGlobalInfo(a, &global), kUnzipOk);
        // For the source tree this is four files and three directories, seven entries, from either
        // tool.
        EXPECT_EQ(global.entryCount, static_cast<int32>(tree.files.size() + tree.directories.size()));
        EXPECT_EQ(global.commentLength, 0);
        ExpectMatchesTree(ReadAll(a), tree);
        // Small pieces and whole reads give the same bytes.
        ExpectMatchesTree(ReadAll(a, 4099), tree);
        // This is the third walk over the same handle, after pieces of 1 MiB and of 4099 bytes. It
        // also shows that a finished walk leaves nothing behind that stops the next one.
        ExpectMatchesTree(ReadAll(a, kWhole), tree);
        EXPECT_EQ(Unzip_Close(a), kUnzipOk);
    }
}

// The offsets recorded in the archive count from its own first byte. With 1000 bytes put in front,
// each one falls 1000 short of the real place, and bytesBefore has to hold that difference for the
// members to be found.
TEST_P(UnzipModeTest, ArchiveBehindOtherBytesIsReadThroughBytesBefore)
{
    SourceTree tree = MakeSourceTree(m_dir);
    std::string zip = PythonArchive(m_dir);
    std::string prefixed = m_dir / "prefixed.zip";
    WriteFile(prefixed, NoiseData(1000, 9) + ReadFile(zip));
    Unzip_Archive* a = Unzip_Open(prefixed.c_str(), InMemory());
    ASSERT_NE(a, nullptr) << Unzip_GetLastErrorText();
    EXPECT_EQ(a->bytesBefore, 1000u);
    ExpectMatchesTree(ReadAll(a), tree);
    Unzip_Close(a);
}

TEST_P(UnzipModeTest, LocatesMixedCaseNamesByCaseMode)
{
    // The returned tree is not needed, but the files must be on disk for zip to pack.
    MakeSourceTree(m_dir);
    std::string path = InfoZipArchive(m_dir);
    Unzip_Archive* a = Unzip_Open(path.c_str(), InMemory());
    ASSERT_NE(a, nullptr);
    // Nothing is current right after opening.
    EXPECT_EQ(Unzip_LocateFile(a, "Readme.TXT", 1), kUnzipEndOfList);
    // Moves to the second member, so that the position saved below is not the one a fresh walk
    // starts with. A search that failed and went back to the start would then be noticed.
    ASSERT_EQ(Unzip_GoToFirstFile(a), kUnzipOk);
    ASSERT_EQ(Unzip_GoToNextFile(a), kUnzipOk);
    uint32 before = 0;
    ASSERT_EQ(Unzip_GetFilePos(a, &before), kUnzipOk);
    // The number is saved next to the position because Unzip_GoToFilePos moves to a record without
    // setting memberNumber.
    int32 numberBefore = a->memberNumber;

    // Mode 1 tells upper from lower case, while modes 0 and 2 fold it. So "readme.txt" is missing
    // in mode 1 and found in mode 2.
    struct Case {
        const char* name;
        int32 mode;
        int32 code;
    } cases[] = {
        {"Readme.TXT", 1, kUnzipOk},
        {"readme.txt", 1, kUnzipEndOfList},
        {"readme.txt", 2, kUnzipOk},
        {"DATA/MIXED/casename.dat", 0, kUnzipOk},
        {"data/mixed/casename.dat", 1, kUnzipEndOfList},
        {"missing.txt", 2, kUnzipEndOfList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same second member, whatever the case before it located. The
        // number is put back by hand, as the jump does not do it.
        ASSERT_EQ(Unzip_GoToFilePos(a, before), kUnzipOk);
        a->memberNumber = numberBefore;
        EXPECT_EQ(Unzip_LocateFile(a, c.name, c.mode), c.code);
        if (c.code == kUnzipOk) {
            MemberRead m = ReadCurrent(a);
            // Reads the name back to make sure that the search stopped at the member asked for.
            // Mode 1 must match exactly, the other modes match with case folded.
            EXPECT_EQ(Unzip_CompareNames(m.name.c_str(), c.name, c.mode == 1 ? 1 : 0), 0);
            EXPECT_EQ(m.readCode, 0);
        } else {
            // A failed search leaves the previous member current.
            uint32 after = 0;
            EXPECT_EQ(Unzip_GetFilePos(a, &after), kUnzipOk);
            EXPECT_EQ(after, before);
            EXPECT_EQ(a->memberNumber, numberBefore);
        }
    }
    // A name of 256 characters is rejected as an argument, which is a different answer from a name
    // that was looked for and not found.
    EXPECT_EQ(Unzip_LocateFile(a, std::string(256, 'a').c_str(), 0), kUnzipBadArgument);
    Unzip_Close(a);
}

TEST_P(UnzipModeTest, DataDescriptorMembersWithZeroLocalSizesAreRead)
{
    const std::string text = TextData(300000, 4);
    const std::string noise = NoiseData(70000, 5);
    WriteFile(m_dir / "text.txt", text);
    WriteFile(m_dir / "noise.bin", noise);
    // Info-ZIP writing to a pipe cannot go back to the local headers.
    ASSERT_EQ(RunShell("cd " + Quote(m_dir.Path()) + " && zip -q - text.txt noise.bin | cat > infozip-dd.zip"), 0);
    // Python's zipfile writing to a stream that cannot seek leaves the local sizes zero.
    ASSERT_EQ(RunPython(m_dir, R"(
import io, zipfile
class Sink(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def write(self, b): self.data += b; return len(b)
sink = Sink()
with zipfile.ZipFile(sink, 'w') as z:
    z.write('text.txt', 'text.txt', zipfile.ZIP_DEFLATED)
    z.write('noise.bin', 'noise.bin', zipfile.ZIP_STORED)
open('python-dd.zip', 'wb').write(sink.data)
)"),
              0);
    // Each archive has to give the right bytes although its local headers may lack sizes and CRC.
    // The central records, written last, carry the real values.
    for (const char* name : {"infozip-dd.zip", "python-dd.zip"}) {
        SCOPED_TRACE(name);
        std::string path = m_dir / name;
        std::string bytes = ReadFile(path);
        // The first local header has flag bit 3; Python's carries zero sizes.
        ASSERT_GE(bytes.size(), 30u);
        // The flags stand at offset 6 of a local header, low byte first, so bit 3 is in this byte.
        // It says that sizes and CRC follow the data instead of standing in the header.
        EXPECT_TRUE(bytes[6] & 0x08);
        if (std::string(name) == "python-dd.zip") {
            // Offsets 18 and 22 hold the compressed and the uncompressed size, four bytes each.
            // This makes sure that the archive really has the zero sizes the test is about.
            EXPECT_EQ(bytes.substr(18, 8), std::string(8, '\0'));
        }
        Unzip_Archive* a = Unzip_Open(path.c_str(), InMemory());
        ASSERT_NE(a, nullptr) << Unzip_GetLastErrorText();
        std::vector<MemberRead> all = ReadAll(a);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_TRUE(all[0].info.flags & 0x08);
        EXPECT_EQ(all[0].readCode, 0);
        EXPECT_TRUE(all[0].data == text);
        // The second member starts after the first one's data and its descriptor, so reading it
        // correctly shows that the descriptor's length did not shift anything.
        EXPECT_EQ(all[1].readCode, 0);
        EXPECT_TRUE(all[1].data == noise);
        Unzip_Close(a);
    }
}

TEST_P(UnzipModeTest, StreamedMembersWithZip64LocalSizesAreReadFromTheCentralRecord)
{
    // Writers that do not know a member's size in advance put a ZIP64 block in its local header
    // while the central record holds plain 32-bit values: Info-ZIP reading from a pipe, Python's
    // zipfile with force_zip64 on a stream that cannot seek (flag bit 3) and on a file (local
    // sizes 0xFFFFFFFF, the real ones in the block).
    const std::string text = TextData(200000, 8);
    WriteFile(m_dir / "text.txt", text);
    std::string cd = "cd " + Quote(m_dir.Path()) + " && ";
    // The first dash sends the archive to standard output and the second takes the input from
    // standard input. The result has a single member, whereas the Python archives below have two.
    ASSERT_EQ(RunShell(cd + "zip -q - - < text.txt | cat > infozip-stdin.zip"), 0);
    ASSERT_EQ(RunPython(m_dir, R"(
import io, zipfile
class Sink(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def write(self, b): self.data += b; return len(b)
text = open('text.txt', 'rb').read()
sink = Sink()
for target in (sink, 'python-seek.zip'):
    with zipfile.ZipFile(target, 'w') as z:
        for member, method in (('text.txt', zipfile.ZIP_DEFLATED), ('stored.txt', zipfile.ZIP_STORED)):
            info = zipfile.ZipInfo(member)
            info.compress_type = method
            with z.open(info, 'w', force_zip64=True) as f:
                f.write(text)
open('python-stream.zip', 'wb').write(sink.data)
)"),
              0);
    for (const char* name : {"infozip-stdin.zip", "python-stream.zip", "python-seek.zip"}) {
        std::string path = m_dir / name;
        std::string bytes = ReadFile(path);
        // The first local header carries the ZIP64 block (id 1) and 0xFFFFFFFF sizes.
        ASSERT_GE(bytes.size(), 60u);
        // The low byte of the name length is enough for these short names. The extra field follows
        // the 30 fixed bytes and the name, so for text.txt it starts at 30 + 8 = 38.
        uint32 nameLength = static_cast<uint8>(bytes[26]);
        EXPECT_EQ(bytes.substr(18, 8), std::string(8, '\xFF')) << name;
        // The id is two bytes, low byte first. The length is passed to the string because the
        // second byte is zero and would otherwise end it.
        EXPECT_EQ(bytes.substr(30 + nameLength, 2), std::string("\x01\x00", 2)) << name;
        for (uint32 chunk : {1u << 20, kWhole}) {
            SCOPED_TRACE(std::string(name) + (chunk == kWhole ? ", whole" : ", pieces"));
            Unzip_Archive* a = Unzip_Open(path.c_str(), InMemory());
            ASSERT_NE(a, nullptr) << Unzip_GetLastErrorText();
            std::vector<MemberRead> all = ReadAll(a, chunk);
            // The number of members differs between the archives, one from zip and two from
            // Python, so the test asks for at least one. Without this check an empty list would
            // pass the loop below.
            ASSERT_FALSE(all.empty());
            for (const MemberRead& m : all) {
                EXPECT_EQ(m.openCode, kUnzipOk) << Unzip_GetLastErrorText();
                EXPECT_EQ(m.readCode, 0);
                EXPECT_TRUE(m.data == text);
            }
            Unzip_Close(a);
        }
    }

    // The local block's sizes are compared with the central record like plain ones.
    std::string bytes = ReadFile(m_dir / "python-seek.zip");
    // Bit 3 has to be clear here: the sizes in the local header are then final and can be held
    // against the central record.
    ASSERT_EQ(bytes[6] & 0x08, 0);
    uint32 nameLength = static_cast<uint8>(bytes[26]);
    // The block opens with two bytes of id and two of length, then comes the uncompressed size,
    // low byte first. For text.txt that is offset 30 + 8 + 4 = 42, and flipping the lowest bit
    // turns 200000 into 200001.
    bytes[30 + nameLength + 4] ^= 0x01; // the block's uncompressed size
    WriteFile(m_dir / "mismatch.zip", bytes);
    Unzip_Archive* a = Unzip_Open((m_dir / "mismatch.zip").c_str(), InMemory());
    ASSERT_NE(a, nullptr);
    // Moving to the member still works because the central record is untouched. The difference
    // shows when the open reads the local header.
    ASSERT_EQ(Unzip_GoToFirstFile(a), kUnzipOk);
    EXPECT_EQ(Unzip_OpenCurrentFile(a), kUnzipBadArchive);
    EXPECT_NE(std::strstr(Unzip_GetLastErrorText(), "does not match its central record"), nullptr);
    Unzip_Close(a);

    // A central record that does need ZIP64 is still refused.
    bytes = ReadFile(m_dir / "python-seek.zip");
    size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    // Offset 20 of a central record is the compressed size. The value 0xFFFFFFFF says that the
    // real size stands in a ZIP64 block.
    bytes.replace(central + 20, 4, std::string(4, '\xFF'));
    WriteFile(m_dir / "central64.zip", bytes);
    a = Unzip_Open((m_dir / "central64.zip").c_str(), InMemory());
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Unzip_GoToFirstFile(a), kUnzipOk);
    EXPECT_EQ(Unzip_OpenCurrentFile(a), kUnzipBadArchive);
    EXPECT_NE(std::strstr(Unzip_GetLastErrorText(), "needs ZIP64"), nullptr);
    Unzip_Close(a);
}

TEST_P(UnzipModeTest, EmptyArchiveIsRefusedUnlessBytesPrecedeIt)
{
    // Opening prefixed.zip in append mode keeps its 64 bytes and adds an end record on closing, so
    // that record starts at offset 64 instead of 0.
    ASSERT_EQ(RunPython(m_dir, R"(
import zipfile
zipfile.ZipFile('empty.zip', 'w').close()
with open('prefixed.zip', 'wb') as f:
    f.write(b'x' * 64)
with zipfile.ZipFile('prefixed.zip', 'a') as z:
    pass
)"),
              0);
    std::string empty = m_dir / "empty.zip";
    // The end record without a comment is 22 bytes long, so an archive of exactly that size
    // consists of nothing else.
    ASSERT_EQ(ReadFile(empty).size(), 22u);
    // The end record starts at the first byte, which the search does not accept.
    EXPECT_EQ(Unzip_Open(empty.c_str(), InMemory()), nullptr);
    EXPECT_NE(std::strstr(Unzip_GetLastErrorText(), "end-of-central-directory"), nullptr);

    std::string prefixed = m_dir / "prefixed.zip";
    Unzip_Archive* a = Unzip_Open(prefixed.c_str(), InMemory());
    ASSERT_NE(a, nullptr) << Unzip_GetLastErrorText();
    Unzip_GlobalInfo global{};
    Unzip_GetGlobalInfo(a, &global);
    EXPECT_EQ(global.entryCount, 0);
    // With no entries there is no first member, and so no current one either; that is why the open
    // below is a bad argument and not a bad archive.
    EXPECT_EQ(Unzip_GoToFirstFile(a), kUnzipEndOfList);
    EXPECT_EQ(Unzip_OpenCurrentFile(a), kUnzipBadArgument);
    Unzip_Close(a);
}

// The end record has to start within the last 65535 bytes. It is 22 bytes long without its
// comment, so a comment of 65513 gives 65535 and is found, while 65514 gives 65536 and is not. The
// format itself allows comments up to 65535, so the last two archives are valid but refused.
TEST_P(UnzipModeTest, ArchiveCommentsUpToTheSearchLimit)
{
    // The comment bytes run from 1 to 251 and are never zero, so the comment can be compared as a
    // C string below. The first two are 2 and 9. The loop that builds the expected text must use
    // the same formula.
    ASSERT_EQ(RunPython(m_dir, R"(
import zipfile
for n in (0, 100, 65513, 65514, 65535):
    with zipfile.ZipFile('comment%d.zip' % n, 'w') as z:
        z.writestr('a.txt', 'payload')
        z.comment = bytes((i * 7 + 1) % 251 + 1 for i in range(n))
)"),
              0);
    struct Case {
        int length;
        bool opens;
    } cases[] = {{0, true}, {100, true}, {65513, true}, {65514, false}, {65535, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string path = m_dir / ("comment" + std::to_string(c.length) + ".zip");
        Unzip_Archive* a = Unzip_Open(path.c_str(), InMemory());
        if (!c.opens) {
            EXPECT_EQ(a, nullptr);
            continue;
        }
        ASSERT_NE(a, nullptr) << Unzip_GetLastErrorText();
        Unzip_GlobalInfo global{};
        Unzip_GetGlobalInfo(a, &global);
        EXPECT_EQ(global.commentLength, c.length);
        std::string expected;
        for (int i = 0; i < c.length; ++i) {
            expected += static_cast<char>((i * 7 + 1) % 251 + 1);
        }
        // Larger than the longest comment and filled with a mark other than zero. The string made
        // from it ends in the right place only if a terminator was written after the comment, also
        // for the comment of length 0.
        std::vector<char> buffer(70000, '#');
        EXPECT_EQ(Unzip_GetGlobalComment(a, buffer.data(), buffer.size()), c.length);
        EXPECT_EQ(std::string(buffer.data()), expected);
        // A smaller buffer gets the first bytes, unterminated.
        char small[4] = {'#', '#', '#', '#'};
        // The result is the number of bytes copied, not the comment's full length: 4 for a comment
        // of 100 bytes, 0 for an empty one.
        EXPECT_EQ(Unzip_GetGlobalComment(a, small, sizeof(small)), c.length < 4 ? c.length : 4);
        ASSERT_EQ(Unzip_GoToFirstFile(a), kUnzipOk);
        // Fetching the comment moved the archive stream; the member must still be found and read
        // afterwards.
        EXPECT_EQ(ReadCurrent(a).data, "payload");
        Unzip_Close(a);
    }
}

TEST_P(UnzipModeTest, ReadingPastTheEndDeliversTheRestThenZero)
{
    ASSERT_EQ(RunPython(m_dir, R"(
import zipfile
with zipfile.ZipFile('small.zip', 'w') as z:
    z.writestr('s.txt', 'abcdefghij', zipfile.ZIP_STORED)
    z.writestr('d.txt', 'abcdefghij' * 50, zipfile.ZIP_DEFLATED)
    z.writestr('zero.txt', '', zipfile.ZIP_STORED)
)"),
              0);
    std::string path = m_dir / "small.zip";
    Unzip_Archive* a = Unzip_Open(path.c_str(), InMemory());
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Unzip_GoToFirstFile(a), kUnzipOk);
    // The sizes follow the order of the members: s.txt has 10 bytes stored, d.txt has 10 * 50 =
    // 500 deflated. The loop moves on by itself at its end, so after two rounds zero.txt is
    // current.
    for (uint32 size : {10u, 500u}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(Unzip_OpenCurrentFile(a), kUnzipOk);
        char buffer[1000];
        // Asking for nothing gives 0 without being at the end. A caller that uses 0 as its end
        // mark must therefore ask for at least one byte.
        EXPECT_EQ(Unzip_ReadCurrentFile(a, buffer, 0), 0);
        EXPECT_EQ(Unzip_ReadCurrentFile(a, buffer, 3), 3);
        EXPECT_EQ(Unzip_Tell(a), 3);
        EXPECT_EQ(Unzip_Eof(a), 0);
        // The request is for 997 bytes, but what is left is 7 in the first round and 497 in the
        // second. A request that is too large is cut to the rest and is no error.
        EXPECT_EQ(Unzip_ReadCurrentFile(a, buffer + 3, sizeof(buffer) - 3), static_cast<int32>(size - 3));
        EXPECT_EQ(Unzip_Eof(a), 1);
        EXPECT_EQ(Unzip_Tell(a), static_cast<int32>(size));
        EXPECT_EQ(Unzip_ReadCurrentFile(a, buffer, sizeof(buffer)), 0);
        // Shows that the pieces of 3 bytes and the rest join up, and that the read past the end
        // left the start of the buffer alone.
        EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
        EXPECT_EQ(Unzip_CloseCurrentFile(a), kUnzipOk);
        Unzip_GoToNextFile(a);
    }
    MemberRead zero = ReadCurrent(a);
    EXPECT_EQ(zero.name, "zero.txt");
    EXPECT_EQ(zero.readCode, 0);
    EXPECT_TRUE(zero.data.empty());
    // zero.txt is the last member. ReadCurrent has closed it again, so the calls below run with a
    // current member but without an open one.
    EXPECT_EQ(Unzip_GoToNextFile(a), kUnzipEndOfList);
    // Without an open member.
    char buffer[4];
    EXPECT_EQ(Unzip_ReadCurrentFile(a, buffer, 4), kUnzipBadArgument);
    EXPECT_EQ(Unzip_Tell(a), kUnzipBadArgument);
    EXPECT_EQ(Unzip_Eof(a), kUnzipBadArgument);
    EXPECT_EQ(Unzip_CloseCurrentFile(a), kUnzipBadArgument);
    EXPECT_EQ(Unzip_GetLocalExtraField(a, nullptr, 0), kUnzipBadArgument);
    Unzip_Close(a);
}

TEST_P(UnzipModeTest, OtherDirectoryWorkBetweenReadsDoesNotDisturbAMember)
{
    SourceTree tree = MakeSourceTree(m_dir);
    std::string path = PythonArchive(m_dir);
    Unzip_Archive* a = Unzip_Open(path.c_str(), InMemory());
    ASSERT_NE(a, nullptr);
    // A search before the first move finds nothing even though the name exists, because no member
    // is current yet. Hence the move to the first member before the search that counts.
    ASSERT_EQ(Unzip_LocateFile(a, "Readme.TXT", 1), kUnzipEndOfList);
    ASSERT_EQ(Unzip_GoToFirstFile(a), kUnzipOk);
    ASSERT_EQ(Unzip_LocateFile(a, "data/Mixed/CaseName.Dat", 1), kUnzipOk);
    ASSERT_EQ(Unzip_OpenCurrentFile(a), kUnzipOk);
    const std::string& expected = tree.files["data/Mixed/CaseName.Dat"];
    std::string got;
    // The member has 3145851 bytes, so a buffer of this size takes 31 full reads and one of 45851.
    // The calls in the loop get many chances to disturb the stream.
    std::vector<char> buffer(100000);
    char name[256];
    char comment[8];
    for (int32 n; (n = Unzip_ReadCurrentFile(a, buffer.data(), buffer.size())) > 0;) {
        // Must come before the calls below, since the extra field is fetched into the start of the
        // same buffer.
        got.append(buffer.data(), n);
        // These move the archive stream between two reads of the member.
        Unzip_GetCurrentFileInfo(a, nullptr, name, sizeof(name));
        Unzip_GetGlobalComment(a, comment, sizeof(comment));
        Unzip_GetLocalExtraField(a, buffer.data(), 4);
    }
    // Holds only if each read goes back to the member's own place in the archive instead of going
    // on from where the last call left the stream.
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(Unzip_Eof(a), 1);
    // Opening another member closes the first.
    ASSERT_EQ(Unzip_GoToFirstFile(a), kUnzipOk);
    ASSERT_EQ(Unzip_OpenCurrentFile(a), kUnzipOk);
    // The position counts within the newly opened member, so it starts at 0 although the one
    // before was read to its end and not closed by hand.
    EXPECT_EQ(Unzip_Tell(a), 0);
    // A member is still open here. Closing the archive must cope with that and report success.
    EXPECT_EQ(Unzip_Close(a), kUnzipOk);
}

TEST_P(UnzipModeTest, RefusesUnsupportedArchivesWithAReason)
{
    WriteFile(m_dir / "a.txt", TextData(3000, 6));
    WriteFile(m_dir / "noise.bin", NoiseData(300000, 7));
    std::string cd = "cd " + Quote(m_dir.Path()) + " && ";
    // The option -fz makes zip write ZIP64 records even for a tiny input, so no huge archive is
    // needed.
    ASSERT_EQ(RunShell(cd + "zip -q -fz zip64.zip a.txt"), 0);
    ASSERT_EQ(RunShell(cd + "zip -q -P secret encrypted.zip a.txt"), 0);
    // Noise does not shrink, so 300000 bytes do not fit into one part of 64k. The end record lies
    // in the last part, split.zip, which is the one opened below.
    ASSERT_EQ(RunShell(cd + "zip -q -s 64k split.zip noise.bin"), 0);
    // Makes sure that zip really split the archive; otherwise the refusal below would be tested on
    // an ordinary one.
    ASSERT_TRUE(std::filesystem::exists(m_dir / "split.z01"));
    ASSERT_EQ(RunPython(m_dir, R"(
import zipfile
with zipfile.ZipFile('bzip2.zip', 'w', zipfile.ZIP_BZIP2) as z:
    z.write('a.txt')
with zipfile.ZipFile('lzma.zip', 'w', zipfile.ZIP_LZMA) as z:
    z.write('a.txt')
)"),
              0);
    // ZIP64 and split archives are refused as a whole, by the open of the archive. Encryption and
    // other methods belong to a member, so the archive opens and the refusal comes with the
    // member. memberCode has no meaning where opens is false.
    struct Case {
        const char* file;
        bool opens; // the archive opens; the member is refused
        int32 memberCode;
        const char* reason;
    } cases[] = {
        {"zip64.zip", false, 0, "ZIP64"},
        {"split.zip", false, 0, "split"},
        {"encrypted.zip", true, kUnzipBadArchive, "encrypted"},
        {"bzip2.zip", true, kUnzipBadArchive, "compression method 12"},
        {"lzma.zip", true, kUnzipBadArchive, "compression method 14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = m_dir / c.file;
        Unzip_Archive* a = Unzip_Open(path.c_str(), InMemory());
        if (!c.opens) {
            EXPECT_EQ(a, nullptr);
            // No handle exists after a failed open, so the reason comes from a call that takes
            // none.
            EXPECT_NE(std::strstr(Unzip_GetLastErrorText(), c.reason), nullptr) << Unzip_GetLastErrorText();
            continue;
        }
        ASSERT_NE(a, nullptr) << Unzip_GetLastErrorText();
        ASSERT_EQ(Unzip_GoToFirstFile(a), kUnzipOk);
        EXPECT_EQ(Unzip_OpenCurrentFile(a), c.memberCode);
        EXPECT_NE(std::strstr(Unzip_GetLastErrorText(), c.reason), nullptr) << Unzip_GetLastErrorText();
        char buffer[16];
        // A refused member must not count as open, so a caller that overlooks the code gets an
        // error here and no bytes.
        EXPECT_EQ(Unzip_ReadCurrentFile(a, buffer, sizeof(buffer)), kUnzipBadArgument);
        Unzip_Close(a);
    }
}

// Runs each UnzipModeTest test twice, as Modes/UnzipModeTest.<test>/File and with the ending
// Memory.
INSTANTIATE_TEST_SUITE_P(Modes, UnzipModeTest, ::testing::Values(false, true), ModeName);

// ---- damaged archives -------------------------------------------------------------------------

// A small archive made by zipfile, with the offsets of its parts, for patching.
class UnzipDamageTest : public ::testing::TestWithParam<bool> {
protected:
    // Makes the archive and finds its parts. A failing ASSERT here keeps the test body from
    // running, so the tests can use the offsets without checking them again.
    void SetUp() override
    {
        ASSERT_EQ(RunPython(m_dir, R"(
import zipfile
with zipfile.ZipFile('base.zip', 'w') as z:
    i = zipfile.ZipInfo('stored.txt', (2020, 5, 17, 13, 45, 30))
    z.writestr(i, 'stored member text', zipfile.ZIP_STORED)
    z.writestr('deflated.txt', 'deflated member text ' * 40, zipfile.ZIP_DEFLATED)
)"),
                  0);
        m_base = ReadFile(m_dir / "base.zip");
        // Searched from the back because the end record is the last part. The archive has no
        // comment, so it is also the last 22 bytes.
        m_end = m_base.rfind(std::string("PK\x05\x06", 4));
        m_central = m_base.find(std::string("PK\x01\x02", 4));
        // The first local header is at offset 0; the search starts at 4 to step over its signature
        // and finds the one of deflated.txt.
        m_secondLocal = m_base.find(std::string("PK\x03\x04", 4), 4);
        ASSERT_NE(m_end, std::string::npos);
        ASSERT_NE(m_central, std::string::npos);
        ASSERT_NE(m_secondLocal, std::string::npos);
    }

    // Zip fields are little-endian: 0x1234 is written as 0x34, 0x12. Bits above the lowest 16 are
    // dropped, and both bytes must lie inside s.
    static void Put16(std::string& s, size_t at, uint32 v)
    {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    // Low half first, so 0x12345678 is written as 0x78, 0x56, 0x34, 0x12.
    static void Put32(std::string& s, size_t at, uint32 v)
    {
        Put16(s, at, v & 0xFFFF);
        Put16(s, at + 2, v >> 16);
    }

    // Writes bytes to the same path on each call, so the tests close one archive before they open
    // the next. The caller closes what it gets; null means that the archive was refused.
    Unzip_Archive* Open(const std::string& bytes)
    {
        std::string path = m_dir / "damaged.zip";
        WriteFile(path, bytes);
        return Unzip_Open(path.c_str(), GetParam());
    }

    TempDir m_dir;
    std::string m_base;
    size_t m_end = 0;
    size_t m_central = 0;
    size_t m_secondLocal = 0;
};

TEST_P(UnzipDamageTest, BaseArchiveReadsAndSplitsTheDate)
{
    Unzip_Archive* a = Open(m_base);
    ASSERT_NE(a, nullptr);
    std::vector<MemberRead> all = ReadAll(a);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].data, "stored member text");
    // The month counts from 0, so May is 4, while the day counts from 1 and the year is complete.
    // The zip format keeps seconds in steps of two, so the even value 30 survives exactly.
    const Unzip_Date& d = all[0].info.date;
    EXPECT_EQ(d.seconds, 30);
    EXPECT_EQ(d.minutes, 45);
    EXPECT_EQ(d.hours, 13);
    EXPECT_EQ(d.day, 17);
    EXPECT_EQ(d.month, 4);
    EXPECT_EQ(d.year, 2020);
    EXPECT_EQ(all[1].readCode, 0);
    Unzip_Close(a);
}

TEST_P(UnzipDamageTest, RefusesArchivesWhoseEndRecordDoesNotFit)
{
    // Each case changes one field of an otherwise good end record: 6 is the disk of the directory,
    // 8 the entries on this disk, 12 the directory's size, 16 its offset and 20 the comment's
    // length. For the first case the record says 1 entry on this disk but 2 in total.
    struct Case {
        const char* what;
        size_t at; // offset inside the end record
        int width;
        uint32 value;
    } cases[] = {
        {"entries on this disk differ", 8, 2, 1},
        {"directory offset beyond the file", 16, 4, 0x7FFFFFF0},
        {"directory offset wraps 32 bits", 16, 4, 0xFFFFFF00},
        {"directory size beyond the end record", 12, 4, 0x10000},
        {"comment beyond the end of the file", 20, 2, 0x8000},
        {"directory on another disk", 6, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = m_base;
        if (c.width == 2) {
            Put16(bytes, m_end + c.at, c.value);
        } else {
            Put32(bytes, m_end + c.at, c.value);
        }
        EXPECT_EQ(Open(bytes), nullptr);
        EXPECT_STRNE(Unzip_GetLastErrorText(), "");
    }
    // Cut inside the end record.
    EXPECT_EQ(Open(m_base.substr(0, m_end + 10)), nullptr);
    // Not a zip at all.
    EXPECT_EQ(Open(std::string(5000, 'z')), nullptr);
    // No bytes at all: shorter than the 22 bytes of an end record, and in memory mode a buffer of
    // length 0.
    EXPECT_EQ(Open(""), nullptr);
}

TEST_P(UnzipDamageTest, DirectoryThatBreaksOffKeepsTheRecordsBeforeTheBreak)
{
    // The search starts past the first record's signature, so it finds the record of deflated.txt.
    size_t secondCentral = m_base.find(std::string("PK\x01\x02", 4), m_central + 4);
    ASSERT_NE(secondCentral, std::string::npos);
    // A width of 0 stands for the case that patches both entry counts and does not use at and
    // value. In a central record offset 0 is the signature and 28 the length of the name.
    struct Case {
        const char* what;
        size_t at;
        int width;
        uint32 value;
        size_t members; // read before the walk ends
    } cases[] = {
        // Both entry counts of the end record claim more than the directory holds.
        {"entry count beyond the directory", 0, 0, 0, 2},
        {"second record's signature", secondCentral, 4, 0x12345678, 1},
        {"second record's name runs past the directory", secondCentral + 28, 2, 0x4000, 1},
        {"first record's signature", m_central, 4, 0x12345678, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = m_base;
        // Both counts get the same value, because an archive whose counts differ is refused on
        // opening and the walk would not be reached.
        if (c.width == 0) {
            Put16(bytes, m_end + 8, 0xFFFF);
            Put16(bytes, m_end + 10, 0xFFFF);
        } else if (c.width == 2) {
            Put16(bytes, c.at, c.value);
        } else {
            Put32(bytes, c.at, c.value);
        }
        Unzip_Archive* a = Open(bytes);
        ASSERT_NE(a, nullptr) << Unzip_GetLastErrorText();
        std::vector<MemberRead> all = ReadAll(a, kWhole);
        ASSERT_EQ(all.size(), c.members);
        for (const MemberRead& m : all) {
            EXPECT_EQ(m.readCode, 0) << m.name;
        }
        // With the first record broken the list is empty, so there is no element to look at.
        if (c.members > 0) {
            EXPECT_EQ(all[0].data, "stored member text");
        }
        // The walk stopped on a refusal, never on a read outside the directory.
        EXPECT_STRNE(Unzip_GetLastErrorText(), "");
        Unzip_Close(a);
    }
}

TEST_P(UnzipDamageTest, CentralRecordFieldsAreChecked)
{
    // A name length that runs past the directory.
    std::string bytes = m_base;
    Put16(bytes, m_central + 28, 0xFFF0);
    Unzip_Archive* a = Open(bytes);
    ASSERT_NE(a, nullptr);
    // The archive opened, so the directory's records are checked when the walk reaches them and
    // not in advance.
    EXPECT_EQ(Unzip_GoToFirstFile(a), kUnzipBadArchive);
    EXPECT_EQ(Unzip_OpenCurrentFile(a), kUnzipBadArgument);
    // A position outside the directory.
    EXPECT_EQ(Unzip_GoToFilePos(a, 0), kUnzipOk);
    // Unzip_GoToFilePos returned kUnzipOk for a place that holds no central record. Whether a
    // member is current afterwards is told by currentValid, not by the return code.
    EXPECT_EQ(a->currentValid, 0);
    EXPECT_EQ(Unzip_GoToFilePos(a, 0xFFFFFFF0u), kUnzipOk);
    EXPECT_EQ(a->currentValid, 0);
    Unzip_Close(a);

    // A wrong signature.
    bytes = m_base;
    bytes[m_central] = 'X';
    a = Open(bytes);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Unzip_GoToFirstFile(a), kUnzipBadArchive);
    // After a failed first step there is no current member to go on from, so the next step reports
    // the end of the list.
    EXPECT_EQ(Unzip_GoToNextFile(a), kUnzipEndOfList);
    Unzip_Close(a);

    // 16-bit fields with the top bit set: flags are held sign-extended, lengths are not.
    bytes = m_base;
    Put16(bytes, m_central + 8, 0x8000);
    a = Open(bytes);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Unzip_GoToFirstFile(a), kUnzipOk);
    // As a signed 16-bit number 0x8000 is -32768, which widened to 32 bits is 0xFFFF8000. Tests of
    // single low bits are not affected, but a comparison of the whole value is.
    EXPECT_EQ(static_cast<uint32>(a->currentInfo.flags), 0xFFFF8000u);
    Unzip_Close(a);
}

TEST_P(UnzipDamageTest, MemberOpenChecksEveryLocalField)
{
    // Offsets count from the start of the patched record. In the central record 8 is the flags, 10
    // the method, 20 and 24 the sizes, 34 the disk and 42 the local header's offset. In the local
    // header 8 is the method, 14 the CRC, 26 and 28 the lengths of name and extra field.
    struct Case {
        const char* what;
        bool central; // patch the first central record, else the first local header
        size_t at;
        int width;
        uint32 value;
    } cases[] = {
        {"local header offset beyond the data", true, 42, 4, 0x00FFFFFF},
        {"local header offset at the directory", true, 42, 4, 0}, // replaced below
        {"compressed size beyond the data", true, 20, 4, 0x00100000},
        {"stored sizes differ", true, 24, 4, 5},
        {"method 12 in both headers", true, 10, 2, 12},
        {"encrypted flag", true, 8, 2, 1},
        {"local signature", false, 0, 4, 0x12345678},
        {"local method differs", false, 8, 2, 8},
        {"local CRC differs", false, 14, 4, 0xDEADBEEF},
        {"local name length differs", false, 26, 2, 3},
        {"local extra runs past the data", false, 28, 2, 0xFFFF},
        {"starts on another disk", true, 34, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = m_base;
        // The first local header is the first thing in the archive, so its offsets need no base.
        size_t base = c.central ? m_central : 0;
        uint32 value = c.value;
        // The directory's offset is known only at run time, so it is put in here. The case is
        // found by its text, which must stay the same as in the table.
        if (std::string(c.what) == "local header offset at the directory") {
            value = static_cast<uint32>(m_central);
        }
        // Also changes the method in the local header at offset 8. With the central record alone
        // changed, the two would differ and the open could fail for that reason instead of the
        // unsupported method.
        if (std::string(c.what) == "method 12 in both headers") {
            Put16(bytes, 8, 12);
        }
        if (c.width == 2) {
            Put16(bytes, base + c.at, value);
        } else {
            Put32(bytes, base + c.at, value);
        }
        Unzip_Archive* a = Open(bytes);
        ASSERT_NE(a, nullptr);
        // Moving to the member succeeds in each case, including those that patch the central
        // record. The values are tested when the member is opened.
        ASSERT_EQ(Unzip_GoToFirstFile(a), kUnzipOk);
        EXPECT_EQ(Unzip_OpenCurrentFile(a), kUnzipBadArchive);
        EXPECT_STRNE(Unzip_GetLastErrorText(), "");
        Unzip_Close(a);
    }
}

TEST_P(UnzipDamageTest, RefusalsNameTheMemberReachedByItsDirectoryPosition)
{
    // The second member uses compression method 12 in both headers.
    std::string bytes = m_base;
    size_t secondCentral = bytes.find(std::string("PK\x01\x02", 4), m_central + 4);
    ASSERT_NE(secondCentral, std::string::npos);
    // Offset 10 is the method in a central record, 8 in a local header. Both are changed so that
    // the refusal is about the method and not about a difference between them.
    Put16(bytes, secondCentral + 10, 12);
    Put16(bytes, m_secondLocal + 8, 12);
    Unzip_Archive* a = Open(bytes);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Unzip_GoToFirstFile(a), kUnzipOk);
    ASSERT_EQ(Unzip_GoToNextFile(a), kUnzipOk);
    uint32 second = 0;
    ASSERT_EQ(Unzip_GetFilePos(a, &second), kUnzipOk);
    // Back to the first, then straight to the second: the member number stays 0.
    ASSERT_EQ(Unzip_GoToFirstFile(a), kUnzipOk);
    ASSERT_EQ(Unzip_GoToFilePos(a, second), kUnzipOk);
    EXPECT_EQ(Unzip_OpenCurrentFile(a), kUnzipBadArchive);
    // The member number still says 0, which is stored.txt. The message must take the name from the
    // current record, or it would blame the wrong member.
    EXPECT_NE(std::strstr(Unzip_GetLastErrorText(), "member \"deflated.txt\" uses compression method 12"), nullptr)
        << Unzip_GetLastErrorText();
    Unzip_Close(a);
}

TEST_P(UnzipDamageTest, DataThatFailsItsCrcIsAFailedRead)
{
    // A changed byte of the stored member's data.
    std::string bytes = m_base;
    // The stored member's text stands in the archive as it is, so it can be found by searching.
    // The deflated one could not be found this way.
    size_t data = bytes.find("stored member text");
    ASSERT_NE(data, std::string::npos);
    // Offset 3 is the r of stored; 0x72 with bit 0x20 flipped is 0x52, a capital R. The length
    // stays the same, so just the CRC can tell.
    bytes[data + 3] ^= 0x20;
    Unzip_Archive* a = Open(bytes);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Unzip_GoToFirstFile(a), kUnzipOk);
    MemberRead m = ReadCurrent(a);
    EXPECT_EQ(m.readCode, kUnzipDataMismatch);
    EXPECT_NE(std::strstr(Unzip_GetLastErrorText(), "CRC-32"), nullptr);
    // A failed member keeps failing.
    ASSERT_EQ(Unzip_OpenCurrentFile(a), kUnzipOk);
    // More than the member's 18 bytes, so a single read reaches the end, where the CRC of the
    // whole member can be judged.
    char buffer[64];
    EXPECT_EQ(Unzip_ReadCurrentFile(a, buffer, sizeof(buffer)), kUnzipDataMismatch);
    EXPECT_EQ(Unzip_ReadCurrentFile(a, buffer, sizeof(buffer)), kUnzipDataMismatch);
    // A whole read checks the CRC-32 unless the caller has verified the member before; it
    // cannot follow a piece read, and needs room for the whole member.
    ASSERT_EQ(Unzip_OpenCurrentFile(a), kUnzipOk);
    EXPECT_EQ(Unzip_ReadCurrentFileWhole(a, buffer, sizeof(buffer), true), kUnzipDataMismatch);
    EXPECT_NE(std::strstr(Unzip_GetLastErrorText(), "\"stored.txt\" fails its CRC-32"), nullptr)
        << Unzip_GetLastErrorText();
    ASSERT_EQ(Unzip_OpenCurrentFile(a), kUnzipOk);
    // A buffer of 5 bytes is too small for 18. The refusal leaves the member open and unread, so
    // the next call can repeat it with enough room and without another open.
    EXPECT_EQ(Unzip_ReadCurrentFileWhole(a, buffer, 5, false), kUnzipBadArgument);
    EXPECT_EQ(Unzip_ReadCurrentFileWhole(a, buffer, sizeof(buffer), false), kUnzipOk);
    // Without the check the bytes come back as stored, changed letter included.
    EXPECT_EQ(std::string(buffer, 18), "stoRed member text");
    // Opening again puts the position back to 0, which the whole read needs. The 4 bytes read next
    // are enough to rule it out.
    ASSERT_EQ(Unzip_OpenCurrentFile(a), kUnzipOk);
    EXPECT_EQ(Unzip_ReadCurrentFile(a, buffer, 4), 4);
    EXPECT_EQ(Unzip_ReadCurrentFileWhole(a, buffer, sizeof(buffer), false), kUnzipBadArgument);
    Unzip_Close(a);

    size_t secondCentral = m_base.find(std::string("PK\x01\x02", 4), m_central + 4);
    ASSERT_NE(secondCentral, std::string::npos);
    // Takes the low 16 bits of the uncompressed size, which is enough here: 21 characters * 40 =
    // 840 = 0x0348, stored as 0x48, 0x03.
    uint32 size =
        static_cast<uint8>(m_base[secondCentral + 24]) | (static_cast<uint8>(m_base[secondCentral + 25]) << 8);
    struct Case {
        const char* what;
        bool second;        // the damage is in the deflated member
        int32 code;         // 0: any negative code
        const char* reason; // of the whole read
    } cases[] = {
        {"recorded CRC changed in both headers", false, kUnzipDataMismatch, "CRC-32"},
        {"recorded size larger than the stream", true, kUnzipDataMismatch, "before its recorded size"},
        {"recorded size smaller than the stream", true, kUnzipDataMismatch, "more than its recorded size"},
        {"damaged deflate stream", true, 0, "damaged"},
    };
    for (const Case& c : cases) {
        bytes = m_base;
        std::string what = c.what;
        if (what == "recorded CRC changed in both headers") {
            // The CRC is at offset 14 of the local header and at 16 of the central record. Both
            // get the same wrong value, so the open finds no difference and the read has to notice
            // it.
            Put32(bytes, 14, 0x01020304);
            Put32(bytes, m_central + 16, 0x01020304);
        } else if (what == "damaged deflate stream") {
            // The stream follows the 30 fixed bytes and the name; this header has no extra field.
            // The lowest three bits of 0xFF announce a last block of type 3, which deflate does
            // not define, so decoding fails at the first block.
            size_t streamStart = m_secondLocal + 30 + std::strlen("deflated.txt");
            for (size_t i = 0; i < 6; ++i) {
                bytes[streamStart + i] = static_cast<char>(0xFF);
            }
        } else {
            // The real size is 840, so the record claims 940 or 740. Too large, the stream ends
            // early; too small, there is output left when the recorded size is reached.
            uint32 changed = what == "recorded size larger than the stream" ? size + 100 : size - 100;
            Put32(bytes, secondCentral + 24, changed);
            Put32(bytes, m_secondLocal + 22, changed);
        }
        // Damage has to surface however the member is read: in one piece that holds everything, in
        // many pieces of 7 bytes, and by the whole read.
        for (uint32 chunk : {1u << 20, 7u, kWhole}) {
            SCOPED_TRACE(std::string(c.what) + (chunk == kWhole ? ", whole" : ", pieces"));
            a = Open(bytes);
            ASSERT_NE(a, nullptr);
            ASSERT_EQ(Unzip_GoToFirstFile(a), kUnzipOk);
            if (c.second) {
                ASSERT_EQ(Unzip_GoToNextFile(a), kUnzipOk);
            }
            int32 code = ReadCurrent(a, chunk).readCode;
            if (c.code != 0) {
                EXPECT_EQ(code, c.code);
            } else {
                EXPECT_LT(code, 0);
            }
            if (chunk == kWhole) {
                // ReadCurrent has closed the member by now, so the error text must outlast a
                // successful close.
                EXPECT_NE(std::strstr(Unzip_GetLastErrorText(), c.reason), nullptr) << Unzip_GetLastErrorText();
            }
            Unzip_Close(a);
        }
    }
}

TEST_P(UnzipDamageTest, RandomDamageNeverCrashes)
{
    // Any outcome is fine as long as it is a result: the sanitizers watch the reads.
    uint64 x = 0x1234567;
    // The generator starts from a fixed value and runs on from round to round, so each run of the
    // test damages the archive in the same way and a failing round can be repeated.
    for (int round = 0; round < 300; ++round) {
        std::string bytes = m_base;
        // One to four changed bytes, by turns.
        int changes = 1 + round % 4;
        for (int i = 0; i < changes; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // The place comes from the low bits of x and the new value from bits 40 to 47, so the
            // two are not tied to each other.
            bytes[x % bytes.size()] = static_cast<char>(x >> 40);
        }
        // Every tenth round also cuts the archive. The remainder is smaller than the size, so at
        // least one byte goes, and the length can come down to 0.
        if (round % 10 == 0) {
            bytes.resize(x % bytes.size());
        }
        Unzip_Archive* a = Open(bytes);
        if (!a) {
            continue;
        }
        // Both ways of reading go over whatever members can still be reached. The results are not
        // compared, but the expectations inside ReadCurrent on the info call and on closing hold
        // for damaged members too.
        ReadAll(a, 7);
        ReadAll(a, kWhole);
        Unzip_Close(a);
    }
}

// The damage tests run in both modes as well, because file and memory reads have their own limits
// to keep.
INSTANTIATE_TEST_SUITE_P(Modes, UnzipDamageTest, ::testing::Values(false, true), ModeName);

// ---- handles ----------------------------------------------------------------------------------

TEST(Unzip, NullHandlesAndMissingFiles)
{
    // A path that does not exist gives null in both modes, as does a null path below.
    EXPECT_EQ(Unzip_Open("/nonexistent/dir/archive.zip", false), nullptr);
    EXPECT_EQ(Unzip_Open("/nonexistent/dir/archive.zip", true), nullptr);
    EXPECT_EQ(Unzip_Open(nullptr, false), nullptr);
    EXPECT_EQ(Unzip_Close(nullptr), kUnzipBadArgument);
    EXPECT_EQ(Unzip_GetGlobalInfo(nullptr, nullptr), kUnzipBadArgument);
    EXPECT_EQ(Unzip_GoToFirstFile(nullptr), kUnzipBadArgument);
    EXPECT_EQ(Unzip_OpenCurrentFile(nullptr), kUnzipBadArgument);
    // Only the sign of a comparison is specified.
    EXPECT_GT(Unzip_CompareNames("abc", "ABC", 1), 0);
    EXPECT_LT(Unzip_CompareNames("ABC", "abc", 1), 0);
    EXPECT_EQ(Unzip_CompareNames("abc", "ABC", 0), 0);
    // Mode 2 folds ab and AB to the same letters, so the last byte decides. 0xE9 and 0xC9 differ
    // by 0x20 like a lower and an upper case letter, but they lie outside ASCII and stay
    // different.
    EXPECT_GT(Unzip_CompareNames("ab\xe9", "AB\xc9", 2), 0); // only ASCII letters fold
    EXPECT_LT(Unzip_CompareNames("AB\xc9", "ab\xe9", 2), 0);
}

TEST(Unzip, BackslashPathsAndDuplicatesOpen)
{
    TempDir dir;
    ASSERT_EQ(RunPython(dir, R"(
import zipfile, os
os.makedirs('Sub', exist_ok=True)
with zipfile.ZipFile('Sub/Pack.ZPF', 'w') as z:
    z.writestr('x.txt', 'content of x', zipfile.ZIP_DEFLATED)
)"),
              0);
    // Engine paths with '\\' and a different case reach the file.
    std::string enginePath = dir.Path() + "\\sub\\pack.zpf";
    Unzip_Archive* a = Unzip_Open(enginePath.c_str(), false);
    ASSERT_NE(a, nullptr) << Unzip_GetLastErrorText();
    ASSERT_EQ(Unzip_GoToFirstFile(a), kUnzipOk);
    // The first archive already stands on its first member when it is duplicated, which the read
    // from b below relies on.
    Unzip_Archive* b = Unzip_Duplicate(enginePath.c_str(), a);
    ASSERT_NE(b, nullptr);
    // No move was made on b, so it took over the current member from a. Reading both in turn shows
    // that opening and closing a member on one handle leaves the other alone.
    EXPECT_EQ(ReadCurrent(b).data, "content of x");
    EXPECT_EQ(ReadCurrent(a).data, "content of x");
    // Each handle is closed by itself; closing the duplicate does not close the one it was made
    // from.
    Unzip_Close(b);
    Unzip_Close(a);
}

} // namespace
