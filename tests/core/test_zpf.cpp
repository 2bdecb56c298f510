// ctest-process: shared 2
// The package file system over real packages in a temporary base directory. Packages are made
// by Info-ZIP's zip and by Python's zipfile; the archive key is checked against an independent
// Python computation.
#include "core/zpf.h"

#include "core/cvar.h"
#include "core/taggedMemory.h"
#include "platform/platformApp.h"
#include "support/fileHelpers.h"
#include "support/recordingApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---- files and tools ------------------------------------------------------------------------

using filetest::Quote;
using filetest::RunCapture;
using filetest::TempDir;
using filetest::WriteFile;

// Text that deflates well.
std::string TextData(size_t size, unsigned seed)
{
    std::string out;
    for (unsigned line = 0; out.size() < size; ++line) {
        out += "line " + std::to_string(line * 7 + seed) + " of a definition file\n";
    }
    out.resize(size);
    return out;
}

// Each byte becomes two lowercase digits, high half first, so paths, names and data with quotes,
// zero bytes or newlines fit into a quoted Python literal. The loop variable must be unsigned: as
// a signed char, 0x89 would be negative and index in front of the digits instead of giving "89".
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// One member of a package made by Python: the name is given as raw bytes, the data as bytes.
struct Member {
    // MakePackage decodes this as latin-1, one character per byte. ASCII names are stored
    // unchanged; a byte above 0x7F becomes a non-ASCII character, which zipfile writes as UTF-8
    // with the matching flag bit.
    std::string name;
    std::string data;
    int method = 8; // 0 stored, 8 deflated
};

// Writes a package with Python's zipfile, members in the given order.
void MakePackage(const std::string& path, const std::vector<Member>& members)
{
    // Tests name packages in directories that do not exist yet, such as mods/sub, so the parents
    // are made here.
    fs::create_directories(fs::path(path).parent_path());
    // The zip reader looks for the end record after the first byte, so an archive without
    // members gets a few bytes in front of it (as a self-extracting stub would).
    std::string script = "import zipfile, binascii\n"
                         "p = binascii.unhexlify('" +
                         Hex(path) + "').decode()\n";
    // Mode 'a' on a file that is not a zip archive appends a new archive behind the existing
    // bytes. The four bytes of the stub stay in front, and closing writes an end record at byte 4
    // even though no member was added.
    if (members.empty()) {
        script += "open(p, 'wb').write(b'stub')\nz = zipfile.ZipFile(p, 'a')\n";
    } else {
        script += "z = zipfile.ZipFile(p, 'w')\n";
    }
    // The fixed date and time keep the central records independent of the clock, so equal members
    // give equal records and equal archive keys. The 10 seconds are even because the DOS time
    // format counts in steps of two seconds.
    for (const Member& m : members) {
        script += "i = zipfile.ZipInfo(binascii.unhexlify('" + Hex(m.name) +
                  "').decode('latin-1'), (2020, 5, 17, 12, 30, 10))\n";
        // Only method 0 stores the data; any other value of the field is written as deflated.
        script +=
            "i.compress_type = " + std::string(m.method == 0 ? "zipfile.ZIP_STORED" : "zipfile.ZIP_DEFLATED") + "\n";
        script += "z.writestr(i, binascii.unhexlify('" + Hex(m.data) + "'))\n";
    }
    script += "z.close()\n";
    std::string scriptPath = path + ".py";
    WriteFile(scriptPath, script);
    int code = 0;
    // The script goes through a file because the hex text of the members can be long: 700000 bytes
    // of data become 1400000 digits, far more than Linux accepts as a single command argument.
    RunCapture("/usr/bin/python3 " + Quote(scriptPath) + " 2>&1", &code);
    // A failed ASSERT returns from this helper only, so the calling test carries on, and the
    // script is left beside the package.
    ASSERT_EQ(code, 0) << script;
    fs::remove(scriptPath);
}

// Packs every file under stage with Info-ZIP's zip (directory entries included).
void ZipDirectory(const std::string& stage, const std::string& package)
{
    // The command changes into stage first, so the members get names relative to it, such as
    // defs/levels.txt. For the same reason package has to be an absolute path. An existing archive
    // would be updated by zip and keep its old members, so the package should not exist
    // beforehand.
    fs::create_directories(fs::path(package).parent_path());
    int code = 0;
    std::string out = RunCapture("cd " + Quote(stage) + " && zip -q -r " + Quote(package) + " . 2>&1", &code);
    ASSERT_EQ(code, 0) << out;
}

// The archive key of the packages in mount order, computed by Python alone: SHA-1 over the
// 56-byte records of every member (the 16-bit fields sign-extended).
std::string PythonArchiveKey(const std::vector<std::string>& packages)
{
    // The format packs fourteen 4-byte fields without padding, which makes the 56 bytes of a
    // record. wide() turns a 16-bit value of 0x8000 or more negative: 0x8000 becomes -32768 and is
    // packed as 00 80 FF FF. The date and time are put back into DOS form: 2020-05-17 12:30:10
    // gives 0x50B1 for the date and 0x63C5 for the time, together 0x50B163C5. The name is encoded
    // again as it was stored, so that its length counts bytes and not characters.
    std::string script = R"PY(import sys, zipfile, hashlib, struct
def wide(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v
h = hashlib.sha1()
for path in sys.argv[1:]:
    with zipfile.ZipFile(path) as z:
        for i in z.infolist():
            y, mo, d, hh, mi, ss = i.date_time
            dos = (((y - 1980) << 9 | mo << 5 | d) << 16) | (hh << 11 | mi << 5 | ss // 2)
            name = i.orig_filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')
            made = (i.create_system << 8) | i.create_version
            h.update(struct.pack('<IiIiIIiiiiiIii', i.compress_size, wide(i.compress_type), i.CRC,
                                 wide(i.volume), dos, i.external_attr, wide(i.flag_bits),
                                 wide(i.internal_attr), wide(len(name)), wide(len(i.comment)),
                                 wide(len(i.extra)), i.file_size, wide(made), wide(i.extract_version)))
print(h.hexdigest())
)PY";
    // The temporary directory is shared between processes, so the process id keeps tests running
    // side by side from overwriting each other's script.
    std::string scriptPath = fs::temp_directory_path() / ("zadzpf_key_" + std::to_string(getpid()) + ".py");
    WriteFile(scriptPath, script);
    std::string command = "/usr/bin/python3 " + Quote(scriptPath);
    // The script feeds the hash in argument order, so the caller has to list the packages in mount
    // order, the base package first.
    for (const std::string& p : packages) {
        command += " " + Quote(p);
    }
    int code = 0;
    std::string out = RunCapture(command + " 2>&1", &code);
    fs::remove(scriptPath);
    // A failed ASSERT needs a function returning void, so this is an EXPECT. When Python fails,
    // its error text is returned and cannot match a key.
    EXPECT_EQ(code, 0) << out;
    // Python's print ends the digest with a newline, which would spoil the comparison with the
    // key.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

// Patches 16-bit fields of every central record of a package made by Python.
void PatchCentralRecords(const std::string& path, uint16_t flags, uint16_t internalAttributes, uint16_t madeBy)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // A central record has 46 fixed bytes, so this bound keeps the writes below, up to offset 37,
    // inside the text, and a shorter file is left unchanged. The search goes byte by byte and
    // knows nothing of member data, so it suits packages whose data does not contain the
    // signature.
    for (size_t pos = 0; pos + 46 <= bytes.size(); ++pos) {
        if (bytes.compare(pos, 4, "PK\x01\x02", 4) == 0) {
            auto put16 = [&](size_t at, uint16_t v) {
                // Zip fields are little-endian: 0x9314 is written as 14 93.
                bytes[at] = static_cast<char>(v & 0xFF);
                bytes[at + 1] = static_cast<char>(v >> 8);
            };
            // Within a central record the version that made it is at offset 4, the flags at 8 and
            // the internal attributes at 36. The local headers are left as they are.
            put16(pos + 4, madeBy);
            put16(pos + 8, flags);
            put16(pos + 36, internalAttributes);
        }
    }
    WriteFile(path, bytes);
}

// ---- the service under test ---------------------------------------------------------------

zadPakFileLocal& Service()
{
    // The cast is unchecked and holds only while the global service is a zadPakFileLocal. It opens
    // the members the interface does not have to offer, such as the package list.
    return *static_cast<zadPakFileLocal*>(zad::cPakFile);
}

// A base directory with the base package, the command line and a fresh service per test.
class PakFileTest : public ::testing::Test {
protected:
    // The recording app is installed before the service is used, so that its messages land in the
    // log the tests search. Init is not called here: a test first writes its packages and then
    // calls Start.
    void SetUp() override
    {
        m_previousApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        // The cvars are global and outlive a test, so a value left by an earlier one would change
        // lookups or caching here.
        developer.Set("0");
        sys_zpfram.Set("0");
        m_base = m_dir / "game";
        fs::create_directories(m_base);
    }
    void TearDown() override
    {
        // Shutdown prints to the log, so it has to run while the recording app is still installed.
        // The command line is dropped because its texts belong to this fixture, and the previous
        // app is put back before m_app is destroyed. Tests that have shut the service down
        // themselves come through here again, so a second Shutdown has to be harmless.
        Service().Shutdown();
        developer.Set("0");
        sys_zpfram.Set("0");
        PakFile_SetCommandLine(0, nullptr);
        zadPlatform::cApp = m_previousApp;
    }

    // Init with "-basepath" and then the given arguments; the argument texts are kept here.
    void Start(std::vector<std::string> args = {})
    {
        // All texts are in m_args before the first pointer is taken, because a growing vector
        // moves its strings and would leave the pointers dangling. Start({"-file", "a.zpf"})
        // passes five arguments: the program name, "-basepath", the base directory and the two
        // given ones.
        m_args = {"corvath", "-basepath", m_base};
        m_args.insert(m_args.end(), args.begin(), args.end());
        m_argv.clear();
        for (const std::string& a : m_args) {
            m_argv.push_back(a.c_str());
        }
        // The command line must be set before Init, which takes the base path from it.
        PakFile_SetCommandLine(static_cast<int32>(m_argv.size()), m_argv.data());
        Service().Init();
    }

    // Mounting as the game does: the base package, then the mod packages.
    void MountAll()
    {
        // Lookups ask the package mounted last first, so the base package has to be mounted before
        // the mods for them to be able to replace its files.
        Service().LoadZipFile(zadPakFileLocal::kBasePackageName, true);
        Service().LoadModPackages();
    }

    // ReadFile into heap as a string; nullopt-like flag when absent.
    bool Read(const char* path, std::string& out, zadTaggedHeap& heap = zadTaggedMemory::StaticHeap,
              uint64 maxLength = kPakFileMaxData)
    {
        // The pointer starts out non-null so that the check for null on failure proves that
        // ReadFile cleared it.
        void* data = reinterpret_cast<void*>(1);
        int64 length = Service().ReadFile(path, &data, &heap, maxLength);
        if (length < 0) {
            EXPECT_TRUE(length == kPakFileNotFound || length == kPakFileUnreadable) << length;
            EXPECT_EQ(data, nullptr);
            return false;
        }
        EXPECT_NE(data, nullptr);
        // ReadFile puts a zero byte behind the data and does not count it in the length, so text
        // can be used as a C string, even when the file is empty.
        EXPECT_EQ(static_cast<char*>(data)[length], '\0');
        // The length is passed explicitly because the data may hold zero bytes. The buffer belongs
        // to the caller, so it is freed once it has been copied.
        out.assign(static_cast<char*>(data), static_cast<size_t>(length));
        ZAD_FREE(data);
        return true;
    }

    // The placeholder stands for any failure, whether the file is absent or no copy of it can be
    // read. Tests that need the difference call ReadFile themselves.
    std::string ReadOrMissing(const char* path)
    {
        std::string out;
        return Read(path, out) ? out : std::string("<missing>");
    }

    // This is ReadOrMissing for a reader with its own limit: a copy longer than maxLength is
    // passed over, so the result may come from an older package.
    std::string ReadOrMissingUpTo(const char* path, uint64 maxLength)
    {
        std::string out;
        return Read(path, out, zadTaggedMemory::StaticHeap, maxLength) ? out : std::string("<missing>");
    }

    std::vector<std::string> PackagePathsNewestFirst()
    {
        std::vector<std::string> paths;
        // The list head is the package mounted last, so the paths come out in the order in which
        // lookups ask the packages.
        for (const zadPakPackage* p = Service().GetPackages(); p; p = p->m_pNext) {
            paths.push_back(p->m_szPath);
        }
        return paths;
    }

    std::string Native(const std::string& enginePath)
    {
        // Backslashes become '/', so a comparison does not depend on which separator the stored
        // path uses.
        std::string p = enginePath;
        for (char& c : p) {
            if (c == '\\') {
                c = '/';
            }
        }
        return p;
    }

    RecordingApp m_app;
    zadPlatformApp* m_previousApp = nullptr;
    TempDir m_dir;
    std::string m_base;
    std::vector<std::string> m_args;
    // These pointers refer to the strings in m_args and hold only until that vector changes; Start
    // therefore fills both together.
    std::vector<const char*> m_argv;
};

// ---- mounting -------------------------------------------------------------------------------

TEST_F(PakFileTest, MountsBaseFilePackagesAndModsInOrderAndNewestShadows)
{
    // The base package made by Info-ZIP's zip, with directory entries.
    std::string stage = m_dir / "stage";
    WriteFile(stage + "/defs/levels.txt", "levels of the base");
    WriteFile(stage + "/defs/weapons.txt", "weapons of the base");
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. The mixed-case name is read back in lower case further down.
    WriteFile(stage + "/Textures/Ship.PNG", std::string("\x89PNG\0\0", 6));
    ZipDirectory(stage, m_base + "/CorvathTQ.zpf");
    MakePackage(m_base + "/a.zpf", {{"defs/levels.txt", "levels of a"}, {"defs/a.txt", "only a"}});
    MakePackage(m_base + "/b.zpf", {{"defs/weapons.txt", "weapons of b", 0}});
    MakePackage(m_base + "/mods/m1.zpf", {{"defs/levels.txt", "levels of m1"}});
    MakePackage(m_base + "/mods/sub/m2.zpf", {{"defs/m2.txt", "only m2"}});
    WriteFile(m_base + "/mods/readme.txt", "not a package");
    MakePackage(m_base + "/unnamed.zpf", {{"defs/levels.txt", "never mounted"}});

    // The list after "-file" ends at the next option, so unnamed.zpf, which follows "-window", is
    // not mounted although it lies in the base directory.
    Start({"-file", "a.zpf", "b.zpf", "-window", "unnamed.zpf"});
    MountAll();

    // Read from the end, this is the mount order: the base package, the -file packages as they
    // were named, then the packages found under mods, including its subdirectories. readme.txt is
    // passed over.
    std::vector<std::string> expected = {m_base + "/mods/sub/m2.zpf", m_base + "/mods/m1.zpf", m_base + "/b.zpf",
                                         m_base + "/a.zpf", m_base + "/CorvathTQ.zpf"};
    std::vector<std::string> got = PackagePathsNewestFirst();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], expected[i]) << "stored with '/' separators, none doubled";
    }
    EXPECT_TRUE(Service().ModsLoaded());

    // levels.txt is in the base package, a.zpf and m1.zpf, and m1.zpf was mounted last of the
    // three. weapons.txt is in the base package and b.zpf, so b.zpf answers.
    EXPECT_EQ(ReadOrMissing("defs/levels.txt"), "levels of m1");
    EXPECT_EQ(ReadOrMissing("defs/weapons.txt"), "weapons of b");
    EXPECT_EQ(ReadOrMissing("defs/a.txt"), "only a");
    EXPECT_EQ(ReadOrMissing("defs/m2.txt"), "only m2");
    EXPECT_EQ(ReadOrMissing("textures/ship.png"), std::string("\x89PNG\0\0", 6));

    zadStr mods;
    Service().GetModList(mods, '\n');
    // The list holds bare file names in mount order, the reverse of the package list. The base
    // package is not among them and no separator follows the last name.
    EXPECT_STREQ(mods.c_str(), "a.zpf\nb.zpf\nm1.zpf\nm2.zpf");
    EXPECT_TRUE(m_app.Contains("zadPakFileLocal::LoadZipFile: Loading "));
}

// The paths a Linux user reads in the log: '/' separators and no doubled separator, also when the
// base path ends with one; package lookups do not depend on the separator the base path uses.
TEST_F(PakFileTest, MountedPathsArePrintedWithSingleForwardSlashes)
{
    MakePackage(m_base + "/CorvathTQ.zpf", {{"defs/a.txt", "base"}});
    MakePackage(m_base + "/mods/m1.zpf", {{"defs/b.txt", "mod"}});
    // The base path ends in one slash, two slashes or a backslash, and all three must lead to the
    // same printed paths. The command line is set by hand because Start would pass m_base without
    // an ending.
    for (const std::string& base : {m_base + "/", m_base + "//", m_base + "\\"}) {
        SCOPED_TRACE(base);
        const char* argv[] = {"corvath", "-basepath", base.c_str()};
        PakFile_SetCommandLine(3, argv);
        Service().Init();
        // The log is emptied so that lines from the round before cannot satisfy the checks of this
        // one.
        m_app.log.clear();
        MountAll();
        EXPECT_TRUE(m_app.Contains("zadPakFileLocal::LoadZipFile: Loading " + m_base + "/CorvathTQ.zpf\n"));
        EXPECT_TRUE(m_app.Contains("zadPakFileLocal::LoadZipFile: Loading " + m_base + "/mods/m1.zpf\n"));
        EXPECT_EQ(MakeBasePath("shot000.png").c_str(), m_base + "/shot000.png");
        EXPECT_EQ(ReadOrMissing("defs/a.txt"), "base");
        EXPECT_EQ(ReadOrMissing("defs\\b.txt"), "mod");
        Service().Shutdown();
    }
}

TEST_F(PakFileTest, WithoutFileOptionArgumentsNamingZpfAreMountedByTheirOwnPath)
{
    MakePackage(m_base + "/CorvathTQ.zpf", {{"a.txt", "base"}});
    std::string elsewhere = m_dir / "elsewhere";
    MakePackage(elsewhere + "/upper.ZPF", {{"a.txt", "upper"}});
    MakePackage(elsewhere + "/lower.zpf", {{"b.txt", "lower"}});
    MakePackage(elsewhere + "/mixed.Zpf", {{"c.txt", "mixed"}});

    // Without "-file" an argument counts as a package by its ending alone, wherever it stands,
    // even behind "-window". The endings .zpf and .ZPF are accepted and the mixed .Zpf is not,
    // which leaves three packages. The last argument accepted is the newest package, so upper.ZPF
    // answers for a.txt.
    Start({elsewhere + "/lower.zpf", "-window", elsewhere + "/upper.ZPF", elsewhere + "/mixed.Zpf"});
    MountAll();

    std::vector<std::string> got = PackagePathsNewestFirst();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(Native(got[0]), elsewhere + "/upper.ZPF");
    EXPECT_EQ(Native(got[1]), elsewhere + "/lower.zpf");
    EXPECT_EQ(ReadOrMissing("a.txt"), "upper");
    EXPECT_EQ(ReadOrMissing("b.txt"), "lower");
    EXPECT_EQ(ReadOrMissing("c.txt"), "<missing>");
}

TEST_F(PakFileTest, NoModsLeavesTheFlagClearAndModListEmpty)
{
    MakePackage(m_base + "/CorvathTQ.zpf", {{"a.txt", "base"}});
    Start();
    MountAll();
    EXPECT_FALSE(Service().ModsLoaded());
    // The string starts with a text so that the check shows GetModList emptying it when there are
    // no mods.
    zadStr mods("stale");
    Service().GetModList(mods, ',');
    EXPECT_STREQ(mods.c_str(), "");
}

TEST_F(PakFileTest, ModListBeyondOneHundredCharactersIsReplaced)
{
    MakePackage(m_base + "/CorvathTQ.zpf", {{"a.txt", "base"}});
    // Each name has 40 + 1 + 4 = 45 characters, so three names with two separators come to 137,
    // beyond the limit of 100.
    std::string longName(40, 'x');
    for (int i = 0; i < 3; ++i) {
        MakePackage(m_base + "/mods/" + longName + std::to_string(i) + ".zpf", {{"a.txt", "mod"}});
    }
    Start();
    MountAll();
    zadStr mods;
    Service().GetModList(mods, ';');
    EXPECT_STREQ(mods.c_str(), "[MODLIST TOO LARGE]");
}

// A recording application that also writes warnings to stderr, where a death test sees them
// beside the fatal message.
class EchoingApp : public RecordingApp {
public:
    // Both ways of warning are overridden, and this one passes its arguments on to VWarning, so
    // each warning is written to stderr and recorded once by that single path.
    void Warning(const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        VWarning(fmt, args);
        va_end(args);
    }
    void VWarning(const char* fmt, va_list args) override
    {
        // An argument list can be walked only once, so printing uses a copy and the original stays
        // fresh for the recording.
        va_list copy;
        va_copy(copy, args);
        std::vfprintf(stderr, fmt, copy);
        va_end(copy);
        RecordingApp::VWarning(fmt, args);
    }
};

// The bytes of a package file.
std::string ReadBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty string and no failure.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Put16(std::string& bytes, size_t at, uint32_t value)
{
    // The low byte comes first: 40000, which is 0x9C40, is written as 40 9C. The text is
    // overwritten in place, so both positions must already exist.
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Damaged copies of a real package, as a download cut short or a bad copy leaves them.
struct DamagedPackage {
    const char* file;
    const char* reason; // in the warning
};

std::vector<DamagedPackage> WriteDamagedPackages(const std::string& package, const std::string& dir)
{
    std::string good = ReadBytes(package);
    // The end record is the last thing in the archive and is searched from the back; the first
    // central record is searched from the front. The offsets used below count from these two
    // positions.
    size_t end = good.rfind(std::string("PK\x05\x06", 4));
    size_t central = good.find(std::string("PK\x01\x02", 4));
    std::string offsetPastEnd = good;
    // The directory offset takes bytes 16 to 19 of the end record, the highest one last. 0x40
    // there puts the directory at 1 GiB or beyond, far outside this small file.
    offsetPastEnd[end + 19] = 0x40; // directory offset beyond the file
    std::string flipped = good;
    // The bit turns the 'K' of the signature (0x4B) into 'O' (0x4F), so the very first record is
    // no longer recognised.
    flipped[central + 1] ^= 0x04; // a flipped bit in the first central record
    std::string count = good;
    // The count for this disk, at offset 8, stays as it was. For the two-member packages used here
    // the end record then says 2 in one place and 7 in the other.
    Put16(count, end + 10, 7); // total entries differ from the entries on this disk
    std::string garbage;
    // A small generator with a fixed start value gives the same 5000 bytes in each run, so a
    // failure can be repeated. The arithmetic is unsigned and may wrap, and the top byte is taken
    // because the low bits of such a generator repeat after short periods.
    for (uint32_t x = 12345; garbage.size() < 5000;) {
        x = x * 1103515245u + 12345u;
        garbage += static_cast<char>(x >> 24);
    }
    const std::pair<DamagedPackage, std::string> all[] = {
        {{"empty.zpf", "not a zip archive"}, ""},
        {{"cut.zpf", "not a zip archive"}, good.substr(0, good.size() / 2)},
        {{"garbage.zpf", "not a zip archive"}, garbage},
        {{"flipped.zpf", "damaged central directory"}, flipped},
        {{"count.zpf", "entry counts differ"}, count},
        {{"offset.zpf", "lies beyond the end record"}, offsetPastEnd},
    };
    std::vector<DamagedPackage> out;
    for (const auto& [damaged, bytes] : all) {
        WriteFile(dir + "/" + damaged.file, bytes);
        out.push_back(damaged);
    }
    return out;
}

TEST_F(PakFileTest, DirectoryLinksUnderTheBaseMountEachPackageOnce)
{
    MakePackage(m_base + "/CorvathTQ.zpf", {{"a.txt", "base"}});
    MakePackage(m_base + "/mods/m.zpf", {{"b.txt", "mod"}});
    // A relative link target is resolved from the directory holding the link: "loop" leads back to
    // the base directory and "self" to mods. A search that followed them blindly would meet m.zpf
    // again at ever longer paths and mount it many times.
    fs::create_directory_symlink("..", m_base + "/mods/loop");
    fs::create_directory_symlink(".", m_base + "/mods/self");
    Start();
    MountAll();
    EXPECT_EQ(PackagePathsNewestFirst().size(), 2u);
    zadStr mods;
    Service().GetModList(mods, ',');
    EXPECT_STREQ(mods.c_str(), "m.zpf");
}

TEST_F(PakFileTest, MissingPackageIsFatal)
{
    Start();
    EchoingApp echo;
    // The statement runs in the child process of the death test, so the echoing app is installed
    // there only and this process keeps m_app. The pattern wants the reason as a warning first and
    // the fatal message after it, with other lines allowed between them.
    EXPECT_EXIT((zadPlatform::cApp = &echo, Service().LoadZipFile("CorvathTQ.zpf", true)), ::testing::ExitedWithCode(3),
                "CorvathTQ.zpf cannot be mounted: .*No such file or directory\n"
                "(.|\n)*zadPakFileLocal::LoadZipFile: Unable to find .*CorvathTQ.zpf");
}

TEST_F(PakFileTest, DamagedModPackagesAreLeftOutWithTheReason)
{
    MakePackage(m_base + "/CorvathTQ.zpf", {{"a.txt", "base"}});
    MakePackage(m_base + "/mods/good.zpf", {{"b.txt", "good mod"}});
    // The model lies outside the base directory, so it is not found as a mod itself. Its a.txt
    // would hide the base copy and its c.txt exists nowhere else, so reading either name shows
    // whether a damaged copy was mounted after all.
    MakePackage(m_dir / "model.zpf", {{"a.txt", "damaged mod"}, {"c.txt", "damaged mod"}});
    std::vector<DamagedPackage> damaged = WriteDamagedPackages(m_dir / "model.zpf", m_base + "/mods");

    Start();
    MountAll();
    EXPECT_EQ(PackagePathsNewestFirst().size(), 2u);
    for (const DamagedPackage& d : damaged) {
        SCOPED_TRACE(d.file);
        std::string line = "zadPakFileLocal::LoadModPackages: Leaving out ";
        size_t at = m_app.log.find(line);
        bool found = false;
        // There is one such line for each package left out, so the loop cuts them out one at a
        // time and looks for the one naming this file. The reason has to be on that same line,
        // which keeps another package's reason from passing for it.
        for (; at != std::string::npos; at = m_app.log.find(line, at + 1)) {
            std::string text = m_app.log.substr(at, m_app.log.find('\n', at) - at);
            if (text.find(std::string("mods") + (text.find('\\') != std::string::npos ? "\\" : "/") + d.file) !=
                std::string::npos) {
                EXPECT_NE(text.find(d.reason), std::string::npos) << text;
                found = true;
            }
        }
        EXPECT_TRUE(found) << m_app.log;
    }
    EXPECT_EQ(ReadOrMissing("a.txt"), "base");
    EXPECT_EQ(ReadOrMissing("b.txt"), "good mod");
    EXPECT_EQ(ReadOrMissing("c.txt"), "<missing>");
    EXPECT_TRUE(Service().ModsLoaded());
    zadStr mods;
    Service().GetModList(mods, ',');
    EXPECT_STREQ(mods.c_str(), "good.zpf");
    Service().BuildArchiveKey();
    // GetArchiveKey hands the caller a copy to free, and the cast only removes the const that
    // stands in the way of freeing it. The expected key lists just the two mounted packages: those
    // left out do not enter it.
    char* key = const_cast<char*>(Service().GetArchiveKey());
    EXPECT_EQ(std::string(key), PythonArchiveKey({m_base + "/CorvathTQ.zpf", m_base + "/mods/good.zpf"}));
    ZAD_FREE(key);
}

TEST_F(PakFileTest, OnlyDamagedModsLeaveTheModsFlagClear)
{
    MakePackage(m_base + "/CorvathTQ.zpf", {{"a.txt", "base"}});
    WriteFile(m_base + "/mods/2broken.zpf", "not a package");
    Start();
    MountAll();
    EXPECT_FALSE(Service().ModsLoaded());
    // Only the base package remains. The flag follows what was mounted, not what was found in the
    // mods directory.
    EXPECT_EQ(PackagePathsNewestFirst().size(), 1u);
}

TEST_F(PakFileTest, DamagedBaseOrNamedPackageIsFatalWithTheReason)
{
    MakePackage(m_dir / "model.zpf", {{"a.txt", "x"}, {"b.txt", "y"}});
    std::vector<DamagedPackage> damaged = WriteDamagedPackages(m_dir / "model.zpf", m_dir / "damaged");
    for (const DamagedPackage& d : damaged) {
        SCOPED_TRACE(d.file);
        // Each damaged copy takes the place of the base package in turn. Start and Shutdown
        // enclose the attempt, so each round begins with nothing mounted.
        fs::copy_file(m_dir / ("damaged/" + std::string(d.file)), m_base + "/CorvathTQ.zpf",
                      fs::copy_options::overwrite_existing);
        std::string expected = std::string("CorvathTQ.zpf cannot be mounted: .*") + d.reason +
                               ".*\n(.|\n)*zadPakFileLocal::LoadZipFile: Unable to find .*CorvathTQ.zpf";
        Start();
        EchoingApp echo;
        EXPECT_EXIT((zadPlatform::cApp = &echo, Service().LoadZipFile("CorvathTQ.zpf", true)),
                    ::testing::ExitedWithCode(3), expected);
        Service().Shutdown();
    }
    // A package named with -file.
    MakePackage(m_base + "/CorvathTQ.zpf", {{"a.txt", "base"}});
    fs::copy_file(m_dir / "damaged/cut.zpf", m_base + "/named.zpf");
    // A package named by the user is required, so the damage is fatal here, while the same file
    // under mods would only be left out with a warning. Both are loaded by the same
    // LoadModPackages call.
    Start({"-file", "named.zpf"});
    Service().LoadZipFile(zadPakFileLocal::kBasePackageName, true);
    EchoingApp echo;
    EXPECT_EXIT((zadPlatform::cApp = &echo, Service().LoadModPackages()), ::testing::ExitedWithCode(3),
                "named.zpf cannot be mounted: .*not a zip archive.*\n"
                "(.|\n)*zadPakFileLocal::LoadZipFile: Unable to find .*named.zpf");
}

TEST_F(PakFileTest, DirectoryThatBreaksOffKeepsTheMembersReadSoFar)
{
    MakePackage(m_base + "/CorvathTQ.zpf", {{"a.txt", "base"}});
    std::string mod = m_base + "/mods/partial.zpf";
    MakePackage(mod, {{"one.txt", "first"}, {"two.txt", "second", 0}, {"three.txt", "third"}});
    std::string bytes = ReadBytes(mod);
    size_t first = bytes.find(std::string("PK\x01\x02", 4));
    // Each search starts four bytes after the signature found before, since it would otherwise
    // find the same one again.
    size_t second = bytes.find(std::string("PK\x01\x02", 4), first + 4);
    size_t third = bytes.find(std::string("PK\x01\x02", 4), second + 4);
    ASSERT_NE(third, std::string::npos);
    // The byte 0x01 becomes 0x11, so reading stops at the third record while the end record still
    // promises three. The package stays mounted with the two members read before that point.
    bytes[third + 2] ^= 0x10; // the third record's signature
    WriteFile(mod, bytes);

    Start();
    MountAll();
    EXPECT_EQ(PackagePathsNewestFirst().size(), 2u);
    EXPECT_TRUE(m_app.Contains("breaks off after 2 of 3 entries")) << m_app.log;
    EXPECT_EQ(Service().GetPackages()->m_dwEntryCount, 2u);
    EXPECT_EQ(ReadOrMissing("one.txt"), "first");
    EXPECT_EQ(ReadOrMissing("two.txt"), "second");
    EXPECT_EQ(ReadOrMissing("three.txt"), "<missing>");
    zadStr mods;
    Service().GetModList(mods, ',');
    EXPECT_STREQ(mods.c_str(), "partial.zpf");

    // An entry count beyond what the directory holds reads every record there is.
    size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    // The same XOR a second time restores the signature, so all three records can be read again.
    bytes[third + 2] ^= 0x10;
    // Both counts are raised together, because a package whose two counts differ is refused as a
    // whole.
    Put16(bytes, end + 8, 40000);
    Put16(bytes, end + 10, 40000);
    WriteFile(mod, bytes);
    Service().Shutdown();
    m_app.log.clear();
    Start();
    MountAll();
    EXPECT_TRUE(m_app.Contains("breaks off after 3 of 40000 entries")) << m_app.log;
    EXPECT_EQ(ReadOrMissing("three.txt"), "third");
}

TEST_F(PakFileTest, EmptyPackageHasOneBucketAndNoMembers)
{
    // MakePackage writes a stub in front of an archive without members, so this package also shows
    // that the archive need not begin at the first byte.
    MakePackage(m_base + "/CorvathTQ.zpf", {});
    Start();
    MountAll();
    const zadPakPackage* package = Service().GetPackages();
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->m_dwEntryCount, 0u);
    EXPECT_EQ(package->m_dwBucketCount, 1u);
    EXPECT_FALSE(Service().FileExists("a.txt"));
}

TEST_F(PakFileTest, ManyMembersAreAllFoundAndTheTableStaysHalfEmpty)
{
    std::vector<Member> members;
    for (int i = 0; i < 3000; ++i) {
        // The names are stored in mixed case and looked up in lower case. Members with even
        // numbers are stored and those with odd numbers deflated, so both kinds are spread over
        // the whole table.
        members.push_back({"Defs/Group" + std::to_string(i % 17) + "/Item_" + std::to_string(i) + ".txt",
                           std::to_string(i), i % 2 == 0 ? 0 : 8});
    }
    MakePackage(m_base + "/CorvathTQ.zpf", members);
    Start();
    MountAll();
    // 4096 is the smallest power of two that holds 3000 members.
    EXPECT_EQ(Service().GetPackages()->m_dwBucketCount, 4096u);
    for (int i = 0; i < 3000; i += 1) {
        std::string name = "defs/group" + std::to_string(i % 17) + "/item_" + std::to_string(i) + ".txt";
        ASSERT_TRUE(Service().FileExists(name.c_str())) << name;
        // All names are looked up, but only each 97th member is read, from 0 to 2910, which keeps
        // the test to 31 reads.
        if (i % 97 == 0) {
            EXPECT_EQ(ReadOrMissing(name.c_str()), std::to_string(i));
        }
    }
    EXPECT_FALSE(Service().FileExists("defs/group0/item_3000.txt"));
}

// ---- lookups --------------------------------------------------------------------------------

TEST_F(PakFileTest, LookupIgnoresCaseAndSeparatorKind)
{
    // With its prefix and ending this name has 609 bytes, more than the 511 that are kept of a
    // stored name.
    std::string longName = "long/" + std::string(600, 'n') + ".txt";
    std::vector<Member> sized;
    for (size_t length : {1u, 15u, 16u, 17u, 31u, 32u, 47u, 48u, 49u, 64u, 200u}) {
        // The name is filled up to exactly the wanted length: for 17 it is "SizeD/" and eleven
        // letters. Lengths below 6 cut the prefix instead, so length 1 leaves just "S". The loop
        // further down builds the same names again.
        std::string name = "SizeD/" + std::string(length > 6 ? length - 6 : 0, 'Q');
        name.resize(length, 'q');
        sized.push_back({name, std::to_string(length)});
    }
    MakePackage(m_base + "/sized.zpf", sized);
    MakePackage(m_base + "/CorvathTQ.zpf", {{"defs/levels.txt", "levels"},
                                            {"Sounds/Shaders/Big.snd", "sound"},
                                            {"dup.txt", "first"},
                                            {"DUP.TXT", "second"},
                                            {longName, "long"}});
    Start({"-file", "sized.zpf"});
    MountAll();
    // Case and the kind of separator are evened out, and nothing else is. A blank at the end, a
    // doubled slash, a missing last letter or a bare directory name each make a different name
    // that is not found.
    struct Case {
        const char* path;
        bool found;
    } cases[] = {
        {"defs/levels.txt", true},         {"DEFS/LEVELS.TXT", true},  {"Defs/Levels.txt", true},
        {"defs\\levels.txt", true},        {"DEFS\\Levels.TXT", true}, {"sounds/shaders/big.snd", true},
        {"sounds\\SHADERS/big.SND", true}, {"defs/levels.tx", false},  {"defs/levels.txt ", false},
        {"defs//levels.txt", false},       {"levels.txt", false},      {"defs", false},
    };
    for (const Case& c : cases) {
        // FileExists and ReadFile are asked for the same path because both have to give the same
        // answer.
        EXPECT_EQ(Service().FileExists(c.path), c.found) << c.path;
        std::string data;
        EXPECT_EQ(Read(c.path, data), c.found) << c.path;
    }
    // Names around the block sizes of the lookup (16-byte blocks, 48 bytes held in a slot).
    for (size_t length : {1u, 15u, 16u, 17u, 31u, 32u, 47u, 48u, 49u, 64u, 200u}) {
        std::string name = "SizeD/" + std::string(length > 6 ? length - 6 : 0, 'Q');
        name.resize(length, 'q');
        std::string lowered = name;
        for (char& c : lowered) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_TRUE(Service().FileExists(lowered.c_str())) << length;
        EXPECT_FALSE(Service().FileExists((lowered + "x").c_str())) << length;
        std::string changed = lowered;
        changed[length - 1] = 'z'; // same length, last byte differs
        EXPECT_FALSE(Service().FileExists(changed.c_str())) << length;
        changed = lowered;
        changed[0] = 'z'; // same length, first byte differs
        EXPECT_FALSE(Service().FileExists(changed.c_str())) << length;
    }
    // Of two members with the same name the first in the directory wins.
    EXPECT_EQ(ReadOrMissing("Dup.txt"), "first");
    // Stored names are cut at 511 bytes: the cut name is what is found.
    EXPECT_TRUE(Service().FileExists(longName.substr(0, 511).c_str()));
    // The requested path is not cut as the stored name was: its 609 bytes are compared in full and
    // match nothing.
    EXPECT_FALSE(Service().FileExists(longName.c_str()));
}

TEST_F(PakFileTest, PathsThatAreAbsoluteOrClimbOutAreRefused)
{
    WriteFile(m_dir / "outside.txt", "secret");
    WriteFile(m_base + "/inside.txt", "loose");
    // These names are put into the archive as they stand. The first three must not be reachable,
    // while "..hidden.txt" merely begins with two dots and is an ordinary file name.
    MakePackage(m_base + "/CorvathTQ.zpf", {{"../evil.txt", "evil"},
                                            {"/abs.txt", "abs"},
                                            {"defs/../../up.txt", "up"},
                                            {"good/..hidden.txt", "dots are fine"},
                                            {"good/plain.txt", "plain"}});
    Start();
    MountAll();
    // With developer on, loose files are looked up too. Otherwise the paths to outside.txt would
    // fail simply because the disk is not asked, and the test would prove nothing about them.
    developer.Set("1");
    std::string absoluteOutside = m_dir / "outside.txt";
    const char* refused[] = {"../outside.txt",
                             "defs/../../outside.txt",
                             "..\\outside.txt",
                             "good/../../outside.txt",
                             absoluteOutside.c_str(),
                             "\\abs.txt",
                             "/abs.txt",
                             "C:\\outside.txt",
                             "c:/outside.txt",
                             "..",
                             "",
                             "../evil.txt",
                             "defs/../../up.txt"};
    for (const char* path : refused) {
        std::string data;
        EXPECT_FALSE(Read(path, data)) << path << " gave " << data;
        EXPECT_FALSE(Service().FileExists(path)) << path;
    }
    // This loose file is found, which shows that the disk was really being searched while the
    // other paths were refused.
    EXPECT_EQ(ReadOrMissing("inside.txt"), "loose");
    EXPECT_EQ(ReadOrMissing("good/..hidden.txt"), "dots are fine");
    EXPECT_EQ(ReadOrMissing("good/plain.txt"), "plain");
    EXPECT_TRUE(m_app.Contains("Ignoring member \"../evil.txt\""));

    // Refused members are never listed.
    zadArray<zadStr> list;
    Service().GetFileList(list, "", 0);
    // Five members went in and two are listed: the three with refused names cannot be found by
    // listing either.
    ASSERT_EQ(list.Length(), 2u);
    EXPECT_STREQ(list[0].c_str(), "good/..hidden.txt");
    EXPECT_STREQ(list[1].c_str(), "good/plain.txt");

    // The disk listing does not leave the base directory either.
    zadArray<zadStr> files;
    Service().GetDirectoryFiles(files, "../");
    EXPECT_EQ(files.Length(), 0u);
}

// ---- developer loose files ------------------------------------------------------------------

TEST_F(PakFileTest, LooseFilesWinOnlyWhileDeveloperIsOn)
{
    MakePackage(m_base + "/CorvathTQ.zpf", {{"defs/levels.txt", "base levels"}, {"defs/base.txt", "b"}});
    MakePackage(m_base + "/mods/m.zpf", {{"defs/levels.txt", "mod levels"}});
    WriteFile(m_base + "/defs/levels.txt", "loose levels");
    // An empty file tells "present with length 0" apart from "absent", both for FileExists and for
    // the read below.
    WriteFile(m_base + "/defs/loose.txt", "");
    Start();
    MountAll();

    // While developer is off the loose copy is ignored and the newest package answers. The cvar
    // takes effect with the next call, without mounting again.
    EXPECT_EQ(ReadOrMissing("defs/levels.txt"), "mod levels");
    EXPECT_FALSE(Service().FileExists("defs/loose.txt"));
    developer.Set("1");
    EXPECT_EQ(ReadOrMissing("defs/levels.txt"), "loose levels");
    // File names on Linux are case-sensitive, so the path must have been brought to lower case and
    // '/' before the disk was asked.
    EXPECT_EQ(ReadOrMissing("DEFS\\LEVELS.TXT"), "loose levels");
    EXPECT_TRUE(Service().FileExists("defs/loose.txt"));
    // The string starts out as "x", so an empty result can only come from a successful read.
    std::string empty = "x";
    EXPECT_TRUE(Read("defs/loose.txt", empty));
    EXPECT_EQ(empty, "");
    EXPECT_EQ(ReadOrMissing("defs/base.txt"), "b");
    developer.Set("0");
    EXPECT_EQ(ReadOrMissing("defs/levels.txt"), "mod levels");
}

TEST_F(PakFileTest, ListingsAreSortedAndLooseFilesComeFirstWithoutDuplicates)
{
    // The members are written out of order, so a sorted listing cannot come from the archive's own
    // order.
    MakePackage(m_base + "/CorvathTQ.zpf", {{"defs/zeta.txt", "z"},
                                            {"defs/alpha.txt", "a"},
                                            {"defs/", ""},
                                            {"defs/noext", "n"},
                                            {"defs/.hidden.txt", "h"},
                                            {"defs/mid.txt", "m"},
                                            {"other/alpha.txt", "o"},
                                            {".cfg/hidden.txt", "skipped: the name starts with '.'"}});
    MakePackage(m_base + "/mods/m.zpf", {{"defs/mid.txt", "m2"}, {"defs/beta.txt", "b"}});
    WriteFile(m_base + "/defs/loose.txt", "l");
    WriteFile(m_base + "/defs/alpha.txt", "la");
    Start();
    MountAll();

    auto Names = [](const zadArray<zadStr>& list) {
        std::vector<std::string> out;
        for (uint32 i = 0; i < list.Length(); ++i) {
            out.push_back(list[i].c_str());
        }
        return out;
    };
    zadArray<zadStr> list;
    Service().GetDirectoryFiles(list, "defs/");
    // Newest package first, each sorted by name; directory entries and names without a '.' are
    // not listed; without `developer` a name is listed once per package.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"defs/beta.txt", "defs/mid.txt", "defs/.hidden.txt",
                                                     "defs/alpha.txt", "defs/mid.txt", "defs/zeta.txt"}));

    developer.Set("1");
    zadArray<zadStr> dev;
    Service().GetDirectoryFiles(dev, "defs/");
    // Loose files lead, and a name already listed is not repeated: the packed alpha.txt gives way
    // to the loose one, and the base copy of mid.txt to that of the mod.
    EXPECT_EQ(Names(dev), (std::vector<std::string>{"defs/alpha.txt", "defs/loose.txt", "defs/beta.txt", "defs/mid.txt",
                                                    "defs/.hidden.txt", "defs/zeta.txt"}));

    zadArray<zadStr> matching;
    Service().GetMatchingFiles(matching, "alpha", 0);
    EXPECT_EQ(Names(matching), (std::vector<std::string>{"defs/alpha.txt", "other/alpha.txt"}));
    zadArray<zadStr> hidden;
    Service().GetMatchingFiles(hidden, "hidden", 0);
    // Only a '.' at the start of the whole member name hides it, as with .cfg/hidden.txt. One that
    // follows a directory does not.
    EXPECT_EQ(Names(hidden), (std::vector<std::string>{"defs/.hidden.txt"}));
    zadArray<zadStr> none;
    Service().GetMatchingFiles(none, "alpha", 2);
    EXPECT_TRUE(Names(none).empty());
}

// ---- reading --------------------------------------------------------------------------------

TEST_F(PakFileTest, EveryCallerOwnsItsBuffer)
{
    std::string big = TextData(200000, 3);
    MakePackage(m_base + "/CorvathTQ.zpf", {{"defs/big.txt", big}, {"defs/stored.bin", big.substr(0, 5000), 0}});
    Start();
    MountAll();

    // A read into "auto" is purged at the end of the frame; a second caller's copy stays.
    void* autoData = nullptr;
    void* staticData = nullptr;
    ASSERT_EQ(Service().ReadFile("defs/big.txt", &autoData, &zadTaggedMemory::AutoHeap, kPakFileMaxData),
              int64(big.size()));
    ASSERT_EQ(Service().ReadFile("defs/big.txt", &staticData, &zadTaggedMemory::StaticHeap, kPakFileMaxData),
              int64(big.size()));
    EXPECT_NE(autoData, staticData);
    // A block records the heap it was taken from, so this shows that each buffer came from the
    // heap its caller passed in.
    EXPECT_EQ(zadTaggedMemory::GetBlock(staticData, __FILE__, __LINE__)->m_pHeap, &zadTaggedMemory::StaticHeap);
    EXPECT_EQ(zadTaggedMemory::GetBlock(autoData, __FILE__, __LINE__)->m_pHeap, &zadTaggedMemory::AutoHeap);
    // The purge releases autoData, which must not be touched from here on. The static copy is
    // compared afterwards to show that the two shared no memory.
    PurgeAutoHeap();
    EXPECT_EQ(std::string(static_cast<char*>(staticData), big.size()), big);

    // Freeing one caller's buffer leaves the others and the next read alone.
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(Service().ReadFile("defs/stored.bin", &first, &zadTaggedMemory::StaticHeap, kPakFileMaxData), 5000);
    ASSERT_EQ(Service().ReadFile("defs/stored.bin", &second, &zadTaggedMemory::StaticHeap, kPakFileMaxData), 5000);
    EXPECT_NE(first, second);
    ZAD_FREE(first);
    // The second buffer is read after the first one was freed; had both callers been given the
    // same memory, this would no longer hold the data.
    EXPECT_EQ(std::string(static_cast<char*>(second), 5000), big.substr(0, 5000));
    EXPECT_EQ(ReadOrMissing("defs/stored.bin"), big.substr(0, 5000));
    ZAD_FREE(second);
    ZAD_FREE(staticData);
}

TEST_F(PakFileTest, ConcurrentReadersWithTheirOwnFreesAndPurges)
{
    std::string text = TextData(50000, 9);
    MakePackage(m_base + "/CorvathTQ.zpf", {{"a.txt", text}, {"b.bin", text.substr(100, 3000), 0}});
    Start();
    MountAll();
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i) {
                // Threads with even and odd numbers are out of step, so at the same i one kind
                // reads the deflated member and the other the stored one. That makes 240 reads in
                // all on one shared package.
                bool deflated = (i + t) % 2 != 0;
                const char* name = deflated ? "a.txt" : "B.BIN";
                void* data = nullptr;
                int64 length = Service().ReadFile(name, &data, &zadTaggedMemory::StaticHeap, kPakFileMaxData);
                std::string expect = deflated ? text : text.substr(100, 3000);
                // The length is checked first, so memcmp does not run on a null pointer or on a
                // buffer of another size.
                if (length != int64(expect.size()) || std::memcmp(data, expect.data(), expect.size()) != 0) {
                    ++bad;
                }
                if (data) {
                    ZAD_FREE(data);
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(PakFileTest, StoredAndDeflatedMembersOfAnySizeReadBack)
{
    std::vector<Member> members = {{"empty.txt", "", 8},
                                   {"empty.bin", "", 0},
                                   {"one.txt", "x", 8},
                                   {"text.txt", TextData(700000, 1), 8},
                                   {"raw.bin", TextData(300000, 2), 0}};
    MakePackage(m_base + "/CorvathTQ.zpf", members);
    Start();
    MountAll();
    for (const Member& m : members) {
        EXPECT_EQ(ReadOrMissing(m.name.c_str()), m.data) << m.name;
    }
    // The same after the packages are held in memory.
    sys_zpfram.Set("1");
    // The cvar has to be on before this call. Afterwards the archive no longer has an open file,
    // and the same members must read back unchanged from memory, the empty ones included.
    Service().LoadToRAM();
    EXPECT_TRUE(m_app.Contains("Caching ZPFs to RAM\n"));
    ASSERT_EQ(Service().GetPackages()->m_pArchive->stream.file, nullptr);
    for (const Member& m : members) {
        EXPECT_EQ(ReadOrMissing(m.name.c_str()), m.data) << m.name;
    }
}

TEST_F(PakFileTest, LoadToRAMDoesNothingWhileItsCvarIsOff)
{
    MakePackage(m_base + "/CorvathTQ.zpf", {{"a.txt", "a"}});
    Start();
    MountAll();
    Service().LoadToRAM();
    EXPECT_NE(Service().GetPackages()->m_pArchive->stream.file, nullptr);
    EXPECT_FALSE(m_app.Contains("Caching ZPFs to RAM"));
}

// Overwrites bytes of a member's data in the package file.
void Damage(const std::string& package, const std::string& content, size_t offsetInContent)
{
    // Opening for both reading and writing leaves the content in place, where opening for writing
    // alone would empty the file.
    std::fstream f(package, std::ios::binary | std::ios::in | std::ios::out);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The first match is taken, so content has to be distinctive enough not to appear earlier in
    // the file.
    size_t at = bytes.find(content);
    ASSERT_NE(at, std::string::npos);
    f.seekp(static_cast<std::streamoff>(at + offsetInContent));
    // The XOR with a value other than zero changes the byte whatever it was.
    char c = static_cast<char>(bytes[at + offsetInContent] ^ 0x5A);
    f.write(&c, 1);
}

TEST_F(PakFileTest, FailedReadsAreReportedAsFailures)
{
    std::string stored = "stored member bytes that will be damaged";
    std::string good = "an intact member";
    std::string text = TextData(100000, 4);
    std::string package = m_base + "/CorvathTQ.zpf";
    MakePackage(package, {{"stored.bin", stored, 0}, {"good.bin", good, 0}, {"text.txt", text, 8}});
    // Damage the stored member's data and the middle of the deflated member's stream.
    Damage(package, stored, 5);
    {
        std::ifstream in(package, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The first match is the local header, as the central directory comes later in the file.
        // The 8 bytes of the name are skipped, then 200 bytes of the deflated stream, and the 16
        // bytes found there tell Damage where to strike.
        size_t at = bytes.find("text.txt"); // the local header's name
        ASSERT_NE(at, std::string::npos);
        std::string slice = bytes.substr(at + 8 + 200, 16);
        in.close();
        Damage(package, slice, 3);
    }
    Start();
    MountAll();
    std::string data;
    EXPECT_FALSE(Read("stored.bin", data));
    EXPECT_FALSE(Read("stored.bin", data)) << "a failed member stays failed";
    EXPECT_FALSE(Read("text.txt", data));
    EXPECT_TRUE(m_app.Contains("zadPakFile::ReadFile: Unable to read stored.bin"));
    // Damage to one member does not spread: its neighbour in the same package is still delivered.
    EXPECT_EQ(ReadOrMissing("good.bin"), good);

    // A package cut short after mounting: its members can no longer be read.
    fs::resize_file(package, 40);
    // The 40 bytes left are the first member's local header and name, 30 + 10, so none of the data
    // remains, though the package is still mounted and the name is still known.
    EXPECT_FALSE(Read("good.bin", data));
}

TEST_F(PakFileTest, ForgedSizeIsRefusedWithoutAllocatingIt)
{
    std::string package = m_base + "/CorvathTQ.zpf";
    MakePackage(package, {{"small.txt", "tiny", 8}});
    {
        // Claim 3 GB of uncompressed data in both headers.
        std::fstream f(package, std::ios::binary | std::ios::in | std::ios::out);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        for (const char* sig : {"PK\x03\x04", "PK\x01\x02"}) {
            size_t at = bytes.find(sig, 0, 4);
            ASSERT_NE(at, std::string::npos);
            // The uncompressed size is at offset 22 in a local header and at 24 in a central
            // record; the third byte of the signature tells which one is in hand. Both are changed
            // so that they agree with each other.
            size_t field = at + (sig[2] == 3 ? 22 : 24);
            // The highest byte comes last, so this reads as 0xC0000000, which is 3221225472 bytes.
            const char huge[4] = {0, 0, 0, static_cast<char>(0xC0)};
            f.seekp(static_cast<std::streamoff>(field));
            f.write(huge, 4);
        }
    }
    Start();
    MountAll();
    std::string data;
    EXPECT_FALSE(Read("small.txt", data));
}

TEST_F(PakFileTest, CopyLongerThanItsReaderTakesIsRefusedAndTheOlderCopyAnswers)
{
    const std::string mod = m_base + "/mods/big.zpf";
    const std::string exact(1000, 'e');
    // The mod's copies are one byte over the limit of 1000, apart from exact.txt, which meets it.
    // The limit itself is therefore shown to be allowed. shared.txt has an older copy in the base
    // package, alone.txt has none.
    MakePackage(m_base + "/CorvathTQ.zpf", {{"defs/shared.txt", "the base copy"}});
    MakePackage(mod, {{"defs/shared.txt", std::string(1001, 's')},
                      {"defs/alone.txt", std::string(1001, 'a'), 0},
                      {"defs/exact.txt", exact}});
    Start();
    MountAll();

    struct Case {
        const char* path;
        uint64 maxLength;
        const char* expected; // null: refused with no other copy
        std::string member;   // the refused member, or "" when none is
    };
    const Case cases[] = {
        {"defs/exact.txt", 1000, nullptr, ""},
        {"defs/shared.txt", 1000, "the base copy", "defs/shared.txt"},
        {"defs/alone.txt", 1000, nullptr, "defs/alone.txt"},
        // Refused for one reader, the member still serves a reader that takes more.
        {"defs/alone.txt", 1001, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " up to " + std::to_string(c.maxLength));
        // The log is emptied for each case, since a refusal noted for an earlier one would upset
        // the check that nothing was refused.
        m_app.log.clear();
        std::string data;
        const bool read = Read(c.path, data, zadTaggedMemory::StaticHeap, c.maxLength);
        if (c.member.empty()) {
            ASSERT_TRUE(read);
            EXPECT_EQ(data.size(), std::string(c.path) == "defs/exact.txt" ? 1000u : 1001u);
            EXPECT_FALSE(m_app.Contains("Refused")) << m_app.log;
            continue;
        }
        const std::string reason = "the member is 1001 bytes, more than the 1000 bytes a reader of it takes";
        EXPECT_TRUE(m_app.Contains("zadPakFile::ReadFile: Refused " + c.member + " from " + mod + ": " + reason))
            << m_app.log;
        if (c.expected) {
            EXPECT_TRUE(read);
            EXPECT_EQ(data, c.expected);
            // The refusal was logged, but an older copy was delivered in the end, so no failure is
            // kept for the caller to read.
            EXPECT_STREQ(Service().GetReadFailure(), "");
        } else {
            EXPECT_FALSE(read);
            EXPECT_EQ(Service().GetReadFailure(), c.member + " in " + mod + ": " + reason);
        }
    }

    // A loose file is held to the same limit while `developer` is on.
    WriteFile(m_base + "/defs/loose.txt", std::string(1001, 'l'));
    developer.Set("1");
    void* data = reinterpret_cast<void*>(1);
    // The loose file exists but is too long, and no package has one of that name, so the result is
    // "unreadable" and not "not found".
    EXPECT_EQ(Service().ReadFile("defs/loose.txt", &data, &zadTaggedMemory::StaticHeap, 1000), kPakFileUnreadable);
    EXPECT_EQ(data, nullptr);
    EXPECT_NE(std::string(Service().GetReadFailure()).find("is 1001 bytes, more than the 1000 bytes"),
              std::string::npos)
        << Service().GetReadFailure();
    std::string loose;
    EXPECT_TRUE(Read("defs/loose.txt", loose, zadTaggedMemory::StaticHeap, 1001));
}

TEST_F(PakFileTest, DeflatedMemberOfAModIsBoundByItsKindOfReader)
{
    // 32 MiB of zeros deflate to some 32 KB: more than a text reader takes, within a level's.
    const std::string stage = m_dir / "stage";
    fs::create_directories(stage + "/defs");
    WriteFile(stage + "/defs/table.txt", std::string(size_t(32) << 20, '\0'));
    ZipDirectory(stage, m_base + "/mods/zeros.zpf");
    // The archive itself is below 1 MiB, so the refusal below can only come from the size after
    // inflating, 33554432 bytes.
    ASSERT_LT(fs::file_size(m_base + "/mods/zeros.zpf"), uintmax_t(1) << 20);
    MakePackage(m_base + "/CorvathTQ.zpf", {{"defs/table.txt", "the base table"}});
    Start();
    MountAll();
    // The same path is read twice with different limits: the text limit of 16777216 bytes passes
    // over the mod's copy and gets the base table, the data limit of 67108864 admits the mod's.
    EXPECT_EQ(ReadOrMissingUpTo("defs/table.txt", kPakFileMaxText), "the base table");
    EXPECT_TRUE(m_app.Contains("Refused defs/table.txt from " + m_base +
                               "/mods/zeros.zpf: the member is 33554432 "
                               "bytes, more than the 16777216 bytes"))
        << m_app.log;
    EXPECT_EQ(ReadOrMissingUpTo("defs/table.txt", kPakFileMaxData).size(), size_t(32) << 20);
}

// A reader that names no kind of file calls ReadFile with three arguments, through the interface
// and through the package class alike; it takes what a reader of general data takes.
TEST_F(PakFileTest, ReadWithoutABoundTakesWhatAGeneralDataReaderTakes)
{
    // Zeros deflate to little: the package stays small while its members are the bound's size.
    const std::string stage = m_dir / "stage";
    fs::create_directories(stage + "/levels");
    WriteFile(stage + "/levels/plain.txt", "a member of the package");
    // One file is exactly as long as the default limit and the next is one byte longer, so the two
    // together pin down where the limit lies.
    WriteFile(stage + "/levels/atBound.bin", std::string(size_t(kPakFileMaxData), '\0'));
    WriteFile(stage + "/levels/overBound.bin", std::string(size_t(kPakFileMaxData) + 1, '\0'));
    ZipDirectory(stage, m_base + "/CorvathTQ.zpf");
    fs::remove_all(stage);
    Start();
    MountAll();

    zadPakFileLocal& concrete = Service();
    // A default argument is chosen by the static type of the call, not by the object behind it.
    // The interface and the class could each have their own, so both are called and must give the
    // same results.
    zadPakFile& service = concrete;
    struct Case {
        const char* path;
        int64 expected; // the length, or kPakFileUnreadable
    };
    const Case cases[] = {
        {"levels/plain.txt", 23},
        {"levels/atBound.bin", int64(kPakFileMaxData)},
        {"levels/overBound.bin", kPakFileUnreadable},
        {"levels/absent.txt", kPakFileNotFound},
    };
    for (const Case& c : cases) {
        for (const bool throughInterface : {true, false}) {
            SCOPED_TRACE(std::string(c.path) + (throughInterface ? " through the interface" : " through the class"));
            m_app.log.clear();
            void* data = reinterpret_cast<void*>(1);
            const int64 length = throughInterface ? service.ReadFile(c.path, &data, &zadTaggedMemory::StaticHeap)
                                                  : concrete.ReadFile(c.path, &data, &zadTaggedMemory::StaticHeap);
            EXPECT_EQ(length, c.expected);
            if (c.expected == kPakFileUnreadable) {
                EXPECT_TRUE(m_app.Contains("Refused levels/overBound.bin from " + m_base +
                                           "/CorvathTQ.zpf: the member is 67108865 bytes, more than the 67108864 "
                                           "bytes"))
                    << m_app.log;
            }
            if (length < 0) {
                EXPECT_EQ(data, nullptr);
                continue;
            }
            ASSERT_NE(data, nullptr);
            if (c.expected == 23) {
                EXPECT_EQ(std::string(static_cast<const char*>(data), 23), "a member of the package");
            }
            EXPECT_EQ(static_cast<const char*>(data)[length], '\0');
            ZAD_FREE(data);
        }
    }
}

TEST_F(PakFileTest, LoadToRAMLeavesWhatGoesOverItsBudgetOnDisk)
{
    // A base package of more than all copies may take (a sparse run in front of its archive, as
    // a self-extracting stub would be), and a small mod.
    const std::string base = m_base + "/CorvathTQ.zpf";
    MakePackage(m_dir / "base.zpf", {{"defs/base.txt", "from the base"}});
    MakePackage(m_base + "/mods/small.zpf", {{"defs/mod.txt", "from the mod"}});
    {
        std::ofstream(base, std::ios::binary).close();
        // Growing the empty file leaves a run of zeros that takes up little disk space. With the
        // archive appended, the file is larger than the whole memory budget by the size of that
        // archive.
        fs::resize_file(base, kPakFileMaxInMemory);
        std::ofstream out(base, std::ios::binary | std::ios::app);
        const std::string archive = ReadBytes(m_dir / "base.zpf");
        out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    }
    Start();
    MountAll();
    sys_zpfram.Set("1");
    Service().LoadToRAM();
    const std::vector<std::string> paths = PackagePathsNewestFirst();
    ASSERT_EQ(paths.size(), 2u);
    const zadPakPackage* modPackage = Service().GetPackages();
    const zadPakPackage* basePackage = modPackage->m_pNext;
    // A null file means that the archive was taken into memory. The large base package is left out
    // on its own and does not keep the small mod from being cached.
    EXPECT_EQ(modPackage->m_pArchive->stream.file, nullptr) << "the mod fits and is held in memory";
    EXPECT_NE(basePackage->m_pArchive->stream.file, nullptr) << "the base package stays on disk";
    EXPECT_TRUE(m_app.Contains("zadPakFileLocal::LoadToRAM: " + base + " stays on disk: it is " +
                               std::to_string(fs::file_size(base)) + " bytes"))
        << m_app.log;
    // Both are read because one now comes from memory and the other from disk, and here also from
    // behind a long run of foreign bytes.
    EXPECT_EQ(ReadOrMissing("defs/base.txt"), "from the base");
    EXPECT_EQ(ReadOrMissing("defs/mod.txt"), "from the mod");
}

// Rewrites fields of one member's local header and central record in a package made by Python:
// each change is {offset in the local header, offset in the central record, width, value}.
struct FieldPatch {
    size_t local;
    size_t central;
    // The width is the number of bytes to write, lowest first, and the same value goes into both
    // headers: {8, 10, 2, 99} writes 63 00 at offset 8 of the local header and at offset 10 of the
    // central record.
    int width;
    uint32_t value;
};

void PatchMember(const std::string& package, const std::string& member, const std::vector<FieldPatch>& patches)
{
    std::string bytes = ReadBytes(package);
    // A signature counts only if the member's name follows the fixed part of the header, 30 bytes
    // for a local one and 46 for a central one. Only the length of member is compared, so a longer
    // name with the same beginning would match as well.
    auto headerOf = [&](const char* signature, size_t nameAt) {
        for (size_t at = bytes.find(signature, 0, 4); at != std::string::npos; at = bytes.find(signature, at + 1, 4)) {
            if (bytes.compare(at + nameAt, member.size(), member) == 0) {
                return at;
            }
        }
        ADD_FAILURE() << member << " not in " << package;
        return std::string::npos;
    };
    size_t local = headerOf("PK\x03\x04", 30);
    size_t central = headerOf("PK\x01\x02", 46);
    // The file is left untouched when a header was not found, as the offsets below would be
    // meaningless.
    if (local == std::string::npos || central == std::string::npos) {
        return;
    }
    for (const FieldPatch& p : patches) {
        for (size_t at : {local + p.local, central + p.central}) {
            for (int i = 0; i < p.width; ++i) {
                bytes[at + i] = static_cast<char>((p.value >> (8 * i)) & 0xFF);
            }
        }
    }
    WriteFile(package, bytes);
}

TEST_F(PakFileTest, UnreadableMemberOfAModIsPassedOverForTheOlderPackagesCopy)
{
    // Each way a mod's member can be unreadable while its package still mounts.
    struct Case {
        const char* what;
        std::vector<FieldPatch> patches;
        int method;
        const char* reason;
    };
    // The headers are changed and the data stays intact, so each case fails for its one reason.
    // The CRC case uses a stored member, whose bytes can be read in full and then fail only the
    // checksum. In the last case the data is still deflated while the headers call it stored.
    const Case cases[] = {
        {"bad compression method", {{8, 10, 2, 99}}, 8, "uses compression method 99"},
        {"sizes 0xFFFFFFFF", {{18, 20, 4, 0xFFFFFFFFu}, {22, 24, 4, 0xFFFFFFFFu}}, 8, "needs ZIP64"},
        {"wrong CRC-32", {{14, 16, 4, 0x12345678u}}, 0, "fails its CRC-32 check"},
        {"local header names another method", {{8, 10, 2, 0}}, 8, "stored member"},
    };
    const std::string shader = "progs/default.shader";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The digits in the names set the mount order: 2broken.zpf comes after 1older.zpf and is
        // asked first, which the check after mounting confirms.
        const std::string mod = m_base + "/mods/2broken.zpf";
        MakePackage(m_base + "/CorvathTQ.zpf", {{shader, "the base program"}, {"defs/only.txt", "base only"}});
        MakePackage(m_base + "/mods/1older.zpf", {{"defs/only.txt", "older mod"}});
        // The three names differ in where else they exist: the program only in the base package,
        // only.txt in both other packages, alone.txt in none. They show the search passing one
        // package, stopping at the nearest readable copy and ending without any.
        MakePackage(mod, {{shader, "the mod's program, unreadable", c.method},
                          {"defs/only.txt", "a damaged copy", c.method},
                          {"defs/alone.txt", "no other copy", c.method}});
        PatchMember(mod, shader, c.patches);
        PatchMember(mod, "defs/only.txt", c.patches);
        PatchMember(mod, "defs/alone.txt", c.patches);
        m_app.log.clear();
        Start();
        MountAll();
        ASSERT_EQ(PackagePathsNewestFirst().front(), mod) << "the damaged package still mounts";

        // The next package holding the name answers; the warning names member, package and reason.
        EXPECT_EQ(ReadOrMissing(shader.c_str()), "the base program");
        EXPECT_TRUE(m_app.Contains("Unable to read " + shader + " from " + mod + ": ")) << m_app.log;
        EXPECT_TRUE(m_app.Contains(c.reason)) << m_app.log;
        EXPECT_STREQ(Service().GetReadFailure(), "") << "a delivered file leaves no failure";
        // The older mod answers and not the base package: the search goes on with the next package
        // and does not jump to the base.
        EXPECT_EQ(ReadOrMissing("defs/only.txt"), "older mod");

        // With no readable copy the result says so, and why; it is never "not found".
        void* data = reinterpret_cast<void*>(1);
        EXPECT_EQ(Service().ReadFile("defs/alone.txt", &data, &zadTaggedMemory::StaticHeap, kPakFileMaxData),
                  kPakFileUnreadable);
        EXPECT_EQ(data, nullptr);
        const std::string failure = Service().GetReadFailure();
        // Searching backwards from position 0 can only match at the very start, so this checks
        // what the message begins with.
        EXPECT_EQ(failure.rfind("defs/alone.txt in " + mod + ": ", 0), 0u) << failure;
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
        EXPECT_EQ(Service().ReadFile("defs/absent.txt", &data, &zadTaggedMemory::StaticHeap, kPakFileMaxData),
                  kPakFileNotFound);
        // A path that is in no package also clears the text left by the failed read before it.
        EXPECT_STREQ(Service().GetReadFailure(), "");
        // The packages are unmounted before the next round writes new files under the same names.
        Service().Shutdown();
        PakFile_SetCommandLine(0, nullptr);
    }
}

TEST_F(PakFileTest, ReadBeforeInitAsserts)
{
    // This object has not been through Init, so it has no mutex yet, and the read stops at that
    // assertion before looking for a file.
    zadPakFileLocal fresh;
    void* data = nullptr;
    EXPECT_EXIT(fresh.ReadFile("a.txt", &data, &zadTaggedMemory::StaticHeap, kPakFileMaxData),
                ::testing::ExitedWithCode(3), "pMutex");
}

// ---- the archive key ------------------------------------------------------------------------

TEST_F(PakFileTest, ArchiveKeyMatchesAnIndependentComputation)
{
    std::string stage = m_dir / "stage";
    WriteFile(stage + "/defs/levels.txt", TextData(5000, 1));
    WriteFile(stage + "/readme", "x");
    ZipDirectory(stage, m_base + "/CorvathTQ.zpf");
    // The second member is refused for lookups because of its name, yet its record still counts
    // towards the key.
    MakePackage(m_base + "/a.zpf", {{"defs/a.txt", "a", 0}, {"../odd.txt", "still counted"}});
    MakePackage(m_base + "/mods/empty.zpf", {});
    MakePackage(m_base + "/mods/wide.zpf", {{"w.txt", "wide fields"}, {"v.txt", "", 0}});
    // 16-bit fields of 0x8000 and above enter sign-extended.
    PatchCentralRecords(m_base + "/mods/wide.zpf", 0x8000, 0x8001, 0x9314);

    Start({"-file", "a.zpf"});
    MountAll();
    // Before the key is built the result is an empty string, but it is still a block that the
    // caller has to free.
    char* before = const_cast<char*>(Service().GetArchiveKey());
    EXPECT_STREQ(before, "");
    ZAD_FREE(before);
    Service().BuildArchiveKey();
    char* key = const_cast<char*>(Service().GetArchiveKey());
    std::string expected = PythonArchiveKey(
        {m_base + "/CorvathTQ.zpf", m_base + "/a.zpf", m_base + "/mods/empty.zpf", m_base + "/mods/wide.zpf"});
    EXPECT_EQ(std::string(key), expected);
    // SHA-1 gives 20 bytes, which are 40 hex digits.
    EXPECT_EQ(std::strlen(key), 40u);
    EXPECT_TRUE(m_app.Contains("Archive key built " + expected + "\n"));
    ZAD_FREE(key);

    // Mounting after the key is built is fatal.
    EXPECT_EXIT(Service().LoadZipFile("a.zpf", true), ::testing::ExitedWithCode(3),
                "zadPakFileLocal::AddArchiveHash: Archive loading was already finished.");
}

TEST_F(PakFileTest, RenamingPackagesKeepsTheKeyAndMountOrderChangesIt)
{
    MakePackage(m_base + "/CorvathTQ.zpf", {{"a.txt", "a"}});
    MakePackage(m_base + "/one.zpf", {{"b.txt", "bb", 0}});
    MakePackage(m_base + "/two.zpf", {{"c.txt", "ccc"}});
    // Each call is a complete run from Start to Shutdown, so the keys cannot influence each other.
    // The text is copied before the key is freed.
    auto KeyFor = [&](std::vector<std::string> args) {
        Start(args);
        MountAll();
        Service().BuildArchiveKey();
        char* key = const_cast<char*>(Service().GetArchiveKey());
        std::string out = key;
        ZAD_FREE(key);
        Service().Shutdown();
        return out;
    };
    std::string forward = KeyFor({"-file", "one.zpf", "two.zpf"});
    std::string backward = KeyFor({"-file", "two.zpf", "one.zpf"});
    fs::copy_file(m_base + "/one.zpf", m_base + "/renamed.zpf");
    // one.zpf is still in the base directory, but it is not named and so not mounted. The key
    // covers the member records in mount order and not the file names, which is why the copy gives
    // the same key while swapping the packages does not.
    std::string renamed = KeyFor({"-file", "renamed.zpf", "two.zpf"});
    EXPECT_NE(forward, backward);
    EXPECT_EQ(forward, renamed);
    EXPECT_EQ(forward, PythonArchiveKey({m_base + "/CorvathTQ.zpf", m_base + "/one.zpf", m_base + "/two.zpf"}));
}

// ---- start-up -------------------------------------------------------------------------------

TEST_F(PakFileTest, InitTakesTheBasePathOptionOrTheExecutableDirectory)
{
    Start();
    EXPECT_STREQ(kf_basepath.GetString(), m_base.c_str());
    EXPECT_STREQ(MakeBasePath("defs/a.txt").c_str(), (m_base + "/defs/a.txt").c_str());
    EXPECT_STREQ(MakeBasePath("defs\\a.txt").c_str(), (m_base + "/defs/a.txt").c_str());
    EXPECT_TRUE(m_app.Contains("File System Initialized\n"));

    const char* argv[] = {"corvath", "-window"};
    PakFile_SetCommandLine(2, argv);
    // The command line has no "-basepath", so Init takes this directory. It is cleared again
    // below, after which the directory of the running executable is used.
    PakFile_SetExecutableDirectory("/opt/corvath/");
    Service().Init();
    EXPECT_STREQ(kf_basepath.GetString(), "/opt/corvath/");
    PakFile_SetExecutableDirectory(nullptr);

    // A "-basepath" without a value falls back as well.
    const char* dangling[] = {"corvath", "-BASEPATH"};
    PakFile_SetCommandLine(2, dangling);
    Service().Init();
    char exe[4096] = {};
    // readlink does not write a terminating zero. The buffer is zeroed and one byte is held back,
    // so the path ends properly even at full length.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    std::string exeDir = fs::path(exe).parent_path().string() + "/";
    EXPECT_EQ(std::string(kf_basepath.GetString()), exeDir);
}

TEST_F(PakFileTest, ShutdownUnmountsEverything)
{
    MakePackage(m_base + "/CorvathTQ.zpf", {{"a.txt", "a"}});
    Start();
    MountAll();
    EXPECT_TRUE(Service().FileExists("a.txt"));
    Service().Shutdown();
    EXPECT_TRUE(m_app.Contains("Shutting down file system\n"));
    // After Shutdown the package list is empty, a lookup still answers with false, and the file
    // heap holds no block, so all that mounting took from that heap has been given back.
    EXPECT_EQ(Service().GetPackages(), nullptr);
    EXPECT_FALSE(Service().FileExists("a.txt"));
    EXPECT_EQ(zadTaggedMemory::FileHeap.GetFirstBlock(), nullptr);
}

} // namespace
