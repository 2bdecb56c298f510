// ctest-process: shared
// The stored-value store: the Vulkan SDK found through $VULKAN_SDK or the shader compiler on
// PATH, and the key/value file in the per-user folder.
#include "platform/platformApp.h"
#include "platform/platformFileLinux.h"
#include "platform/process.h"
#include "support/folderInTheWay.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

class FolderApp : public zadPlatformApp {
public:
    // Ignores both names and hands out the test's folder. Tests can therefore change prefPath to
    // move the store, and find the file at pref/registry.txt.
    zadStr& GetPrefPath(zadStr& out, const char* organisation, const char* product) override
    {
        out = prefPath.c_str();
        return out;
    }
    void PrintColor(const uint8 rgba[4], const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        char buffer[4096];
        std::vsnprintf(buffer, sizeof(buffer), fmt, args);
        va_end(args);
        printed.push_back(buffer);
    }
    void VWarning(const char* fmt, va_list args) override
    {
        char buffer[4096];
        std::vsnprintf(buffer, sizeof(buffer), fmt, args);
        warnings.push_back(buffer);
    }

    std::string prefPath;
    std::vector<std::string> printed;
    std::vector<std::string> warnings;
};

// Saves an environment variable and puts it back afterwards.
class EnvGuard {
public:
    // Reads the value at construction, so the guard must exist before the test changes the
    // variable. The name is kept as a bare pointer and has to outlive the guard; the fixture
    // passes literals.
    explicit EnvGuard(const char* name) : m_name(name)
    {
        if (const char* v = std::getenv(name)) {
            m_value = v;
        }
    }
    ~EnvGuard()
    {
        // An unset variable and an empty one are different states: no value means unset, while an
        // empty string is put back as an empty string.
        if (m_value) {
            setenv(m_name, m_value->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_value;
};

class RegistryTest : public ::testing::Test {
protected:
    // Clears what an earlier run with the same process id may have left, since a stored value from
    // it would be found by these tests. The final slash on prefPath is needed because the
    // fixture's folder is given as a prefix for file names.
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("zad_registry_" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "pref");
        m_app.prefPath = (m_dir / "pref").string() + "/";
        m_saved = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
    }
    void TearDown() override
    {
        zadPlatform::cApp = m_saved;
        fs::remove_all(m_dir);
    }

    // A fake compiler at dir/bin/glslangValidator.
    void MakeCompiler(const fs::path& dir)
    {
        fs::create_directories(dir / "bin");
        std::ofstream(dir / "bin" / "glslangValidator") << "#!/bin/sh\nexit 0\n";
        fs::permissions(dir / "bin" / "glslangValidator", fs::perms::owner_all);
    }

    // Asks for the one key under which the SDK is looked up in the system as well as in the store.
    // The cases below show the order: VULKAN_SDK, then PATH, then a stored value.
    static bool ReadSdk(zadStr& value)
    {
        return zadWindowsRegistry::GetStoredValue(zadRegistryRoot::LocalMachine, "LunarG", "VulkanSDK", "VK_SDK_PATHs",
                                                  value);
    }

    FolderApp m_app;
    zadPlatformApp* m_saved = nullptr;
    fs::path m_dir;
    // As members the guards save both variables before SetUp and restore them after TearDown, also
    // when an ASSERT leaves the test early.
    EnvGuard m_sdkGuard{"VULKAN_SDK"};
    EnvGuard m_pathGuard{"PATH"};
};

// The Linux file service, except that a file called name reads as a disk that fails part-way
// does: its first goodBytes bytes come from the file, and the read that goes past them fails
// (errno EIO) after delivering what it could. The service is zadPlatform::cFile while the object
// lives.
class FailingReadFiles : public zadPlatformFileLinux {
public:
    // Remembers the current service and takes its place, so objects of this type must end in the
    // reverse order of their creation. Copies are deleted because a second object would restore
    // the service a second time.
    FailingReadFiles(std::string name, int64 goodBytes)
        : m_name(std::move(name)), m_goodBytes(goodBytes), m_saved(zadPlatform::cFile)
    {
        zadPlatform::cFile = this;
    }
    ~FailingReadFiles() override { zadPlatform::cFile = m_saved; }
    FailingReadFiles(const FailingReadFiles&) = delete;
    FailingReadFiles& operator=(const FailingReadFiles&) = delete;

    // Compares the file name alone, without its folder. A file that failed to open or has another
    // name is passed on unchanged and not counted; the matching one is wrapped in a handle that
    // takes ownership of it.
    zadFileHandle* OpenFileRead(const char* path, bool shareWrite) override
    {
        zadFileHandle* file = zadPlatformFileLinux::OpenFileRead(path, shareWrite);
        if (file == nullptr || fs::path(path).filename() != m_name) {
            return file;
        }
        ++m_opened;
        return new FailingHandle(file, m_goodBytes);
    }

    // The reads of the file begun so far.
    int Opened() const { return m_opened; }

private:
    // Passes position calls through to the real handle, so a reader that asks for the size by
    // seeking gets the true one. The failure shows up in Read.
    class FailingHandle : public zadFileHandle {
    public:
        FailingHandle(zadFileHandle* file, int64 goodBytes) : m_pFile(file), m_iGoodBytes(goodBytes) {}
        ~FailingHandle() override { delete m_pFile; }
        int64 Tell() override { return m_pFile->Tell(); }
        bool Seek(int64 offset) override { return m_pFile->Seek(offset); }
        bool SeekFromEnd(int64 offset) override { return m_pFile->SeekFromEnd(offset); }
        // Decides by the current position. With 10 good bytes, a read of 4 at offset 6 ends at 10
        // and succeeds; a read of 4 at offset 8 would end at 12, so it delivers 2 bytes, sets EIO
        // and returns false.
        bool Read(void* buffer, uint64 size) override
        {
            const int64 at = m_pFile->Tell();
            if (at >= 0 && at + static_cast<int64>(size) <= m_iGoodBytes) {
                return m_pFile->Read(buffer, size);
            }
            if (at >= 0 && at < m_iGoodBytes) {
                m_pFile->Read(buffer, static_cast<uint64>(m_iGoodBytes - at));
            }
            // Set after the inner read, which could change errno itself.
            errno = EIO;
            return false;
        }

    private:
        zadFileHandle* m_pFile;
        int64 m_iGoodBytes;
    };

    std::string m_name;
    int64 m_goodBytes;
    zadPlatformFile* m_saved;
    int m_opened = 0;
};

// The reader's value: the text and one counted NUL.
std::string Text(const zadStr& value)
{
    return std::string(value.c_str(), static_cast<size_t>(value.Length()));
}
} // namespace

TEST_F(RegistryTest, KeyPathTurnsSlashesIntoBackslashes)
{
    EXPECT_STREQ(zadWindowsRegistry::KeyPath("LunarG", "VulkanSDK").c_str(), "Software\\LunarG\\VulkanSDK");
    // A slash inside a name becomes a separator as well, so "A/B" yields two levels of the key.
    EXPECT_STREQ(zadWindowsRegistry::KeyPath("A/B", "C").c_str(), "Software\\A\\B\\C");
}

TEST_F(RegistryTest, SdkComesFromTheEnvironmentThenFromThePath)
{
    const fs::path envSdk = m_dir / "envsdk";
    const fs::path pathSdk = m_dir / "pathsdk";
    const fs::path noCompiler = m_dir / "empty";
    MakeCompiler(envSdk);
    MakeCompiler(pathSdk);
    // A bin folder that exists but holds no compiler: the search has to look for the program, not
    // just for the folder.
    fs::create_directories(noCompiler / "bin");
    const std::string pathBin = (pathSdk / "bin").string();

    struct Case {
        const char* what;
        std::optional<std::string> sdk; // VULKAN_SDK, unset when empty
        std::string path;
        std::optional<std::string> expected;
    };
    // Results are the folder above bin: pathsdk/bin on PATH gives pathsdk, with or without a slash
    // at the end of the entry. A VULKAN_SDK that is empty or has no compiler does not stop the
    // search, and the empty entries in "bin::" find nothing.
    const Case cases[] = {
        {"environment wins", envSdk.string(), pathBin, envSdk.string()},
        {"environment without a compiler falls to PATH", noCompiler.string(), pathBin, pathSdk.string()},
        {"unset environment, PATH", std::nullopt, noCompiler.string() + "/bin:" + pathBin + "/", pathSdk.string()},
        {"empty environment, PATH", std::string(""), pathBin, pathSdk.string()},
        {"a compiler outside a bin folder is not an SDK", std::nullopt, (pathSdk / "bin").string() + "/..",
         std::nullopt},
        {"nothing anywhere", std::nullopt, noCompiler.string() + "/bin::", std::nullopt},
        {"empty PATH", std::nullopt, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // nullopt removes the variable while an empty string sets it to empty; both states have
        // their own case.
        if (c.sdk) {
            setenv("VULKAN_SDK", c.sdk->c_str(), 1);
        } else {
            unsetenv("VULKAN_SDK");
        }
        setenv("PATH", c.path.c_str(), 1);
        zadStr value("untouched");
        const bool found = ReadSdk(value);
        EXPECT_EQ(found, c.expected.has_value());
        if (c.expected) {
            // The value counts its terminator, so a path of 20 characters has a Length() of 21.
            EXPECT_EQ(Text(value), *c.expected + std::string(1, '\0'));
            EXPECT_EQ(value.Length(), static_cast<int32>(c.expected->size() + 1));
        } else {
            // A failed lookup must leave the caller's string alone, so a default put there
            // beforehand survives.
            EXPECT_STREQ(value.c_str(), "untouched");
        }
    }
}

TEST_F(RegistryTest, TheInstalledCompilerIsFoundAndCompilesAShaderAsAChild)
{
    unsetenv("VULKAN_SDK");
    // A fixed PATH makes the result independent of the caller's environment; its first entry does
    // not exist and must simply be passed over.
    setenv("PATH", "/nonexistent:/usr/local/bin:/usr/bin:/bin", 1);
    zadStr sdk;
    ASSERT_TRUE(ReadSdk(sdk)) << "glslangValidator (glslang-tools) is not installed";
    const std::string compiler = std::string(sdk.c_str()) + "/bin/glslangValidator";
    ASSERT_EQ(access(compiler.c_str(), X_OK), 0);

    const fs::path source = m_dir / "plain.frag";
    const fs::path output = m_dir / "plain.frag.spv";
    std::ofstream(source) << "#version 450\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(1.0); }\n";
    // The call returns after the compiler has ended, so the output file can be read straight away.
    // The quotes keep each path one argument even if the temporary folder's name has a space.
    ASSERT_TRUE(zadPlatform::cProcess->CreateChildProcess(
        (compiler + " -V \"" + source.string() + "\" -o \"" + output.string() + "\"").c_str()));
    std::ifstream spv(output, std::ios::binary);
    // Starts at 0 because a missing file leaves it untouched, and the comparison with the SPIR-V
    // magic number then fails.
    uint32 magic = 0;
    spv.read(reinterpret_cast<char*>(&magic), 4);
    EXPECT_EQ(magic, 0x07230203u);
    EXPECT_FALSE(m_app.printed.empty()); // the compiler names the file it compiled
}

TEST_F(RegistryTest, ValuesAreStoredReadAndDeletedInThePerUserFile)
{
    using zadWindowsRegistry::DeleteStoredValue;
    using zadWindowsRegistry::GetStoredValue;
    using zadWindowsRegistry::SetStoredValue;
    const zadRegistryRoot user = zadRegistryRoot::CurrentUser;

    zadStr value("untouched");
    EXPECT_FALSE(GetStoredValue(user, "Oxbeam Studios", "Corvath TQ", "Missing", value));
    EXPECT_STREQ(value.c_str(), "untouched");

    // Tab, line feed and backslash have a meaning in the store's own format of tab-separated
    // lines, so they must be escaped on writing and restored on reading, as must the carriage
    // return. The equals sign is ordinary text.
    const std::string odd = "tab\there\nnew line\\back\rslash=eq";
    ASSERT_TRUE(SetStoredValue(user, "Oxbeam Studios", "Corvath TQ", "Odd", odd.c_str()));
    ASSERT_TRUE(SetStoredValue(user, "Oxbeam Studios", "Corvath TQ", "Plain", "one"));
    // The same value name under another organisation is a separate entry; the changes to "Plain"
    // below must not touch it.
    ASSERT_TRUE(SetStoredValue(user, "Other", "Corvath TQ", "Plain", "elsewhere"));
    ASSERT_TRUE(SetStoredValue(user, "Oxbeam Studios", "Corvath TQ", "plain", "two")); // same name, any case
    EXPECT_TRUE(fs::exists(m_dir / "pref" / "registry.txt"));

    // The reader reads whatever root it is given.
    ASSERT_TRUE(GetStoredValue(zadRegistryRoot::LocalMachine, "Oxbeam Studios", "Corvath TQ", "Odd", value));
    EXPECT_EQ(Text(value), odd + std::string(1, '\0'));
    ASSERT_TRUE(GetStoredValue(user, "oxbeam studios", "corvath tq", "PLAIN", value));
    // The length 4 takes the literal's own NUL along: three letters and the counted terminator.
    // The text is "two" because "plain" replaced "Plain" instead of adding a second entry.
    EXPECT_EQ(Text(value), std::string("two", 4));
    ASSERT_TRUE(GetStoredValue(user, "Other", "Corvath TQ", "Plain", value));
    EXPECT_EQ(Text(value), std::string("elsewhere", 10));

    EXPECT_TRUE(DeleteStoredValue(user, "Oxbeam Studios", "Corvath TQ", "Plain"));
    // Deleting what is no longer there fails, so the result tells whether an entry was removed.
    EXPECT_FALSE(DeleteStoredValue(user, "Oxbeam Studios", "Corvath TQ", "Plain"));
    EXPECT_FALSE(DeleteStoredValue(user, "Nobody", "Nothing", "Plain"));
    // The string still holds "elsewhere" from the last read and needs a known text to show that
    // the failed read leaves it alone.
    value = "untouched";
    EXPECT_FALSE(GetStoredValue(user, "Oxbeam Studios", "Corvath TQ", "Plain", value));
    EXPECT_STREQ(value.c_str(), "untouched");
    // The delete rewrites the store, so the entries it was not asked about are read again.
    EXPECT_TRUE(GetStoredValue(user, "Other", "Corvath TQ", "Plain", value));
    EXPECT_TRUE(GetStoredValue(user, "Oxbeam Studios", "Corvath TQ", "Odd", value));
    EXPECT_TRUE(m_app.warnings.empty());
}

TEST_F(RegistryTest, StoredSdkValueIsUsedWhenTheSystemHasNone)
{
    unsetenv("VULKAN_SDK");
    // A PATH with one missing folder leaves the system search without a result, so the answer can
    // come from the store alone.
    setenv("PATH", (m_dir / "nothing").string().c_str(), 1);
    zadStr value;
    EXPECT_FALSE(ReadSdk(value));
    ASSERT_TRUE(zadWindowsRegistry::SetStoredValue(zadRegistryRoot::LocalMachine, "LunarG", "VulkanSDK", "VK_SDK_PATHs",
                                                   "/opt/sdk"));
    ASSERT_TRUE(ReadSdk(value));
    EXPECT_EQ(Text(value), std::string("/opt/sdk", 9));
}

TEST_F(RegistryTest, DamagedStoreLinesAreSkipped)
{
    // Four lines that carry no entry come first: no tab, one tab, empty, and tabs with nothing
    // between them. In the file the key's backslashes are doubled, as the store writes them. The
    // "kept" line ends in a lone backslash with nothing to escape, and the last line has no line
    // break.
    std::ofstream(m_dir / "pref" / "registry.txt", std::ios::binary)
        << "no tabs at all\nonly\tone tab\n\n\t\t\nSoftware\\\\A\\\\B\tName\tkept\\\nSoftware\\\\A\\\\B\tEnd\tlast";
    zadStr value;
    ASSERT_TRUE(zadWindowsRegistry::GetStoredValue(zadRegistryRoot::CurrentUser, "A", "B", "Name", value));
    // The lone backslash stays part of the value: five characters and the NUL make 6.
    EXPECT_EQ(Text(value), std::string("kept\\", 6));
    ASSERT_TRUE(zadWindowsRegistry::GetStoredValue(zadRegistryRoot::CurrentUser, "A", "B", "End", value));
    EXPECT_EQ(Text(value), std::string("last", 5));
    // Adding a value writes the store anew, so the odd lines have to survive being read and
    // written back, and the unended last line must not run into the new entry.
    ASSERT_TRUE(zadWindowsRegistry::SetStoredValue(zadRegistryRoot::CurrentUser, "A", "B", "New", "v"));
    ASSERT_TRUE(zadWindowsRegistry::GetStoredValue(zadRegistryRoot::CurrentUser, "A", "B", "Name", value));
}

TEST_F(RegistryTest, UnwritableFolderGivesAWarningWithTheSystemError)
{
    // The parent folder does not exist either, so the store cannot be created and the system
    // reports ENOENT, the code 2 in the warning.
    m_app.prefPath = (m_dir / "missing" / "folder").string() + "/";
    EXPECT_FALSE(zadWindowsRegistry::SetStoredValue(zadRegistryRoot::CurrentUser, "A", "B", "Name", "v"));
    ASSERT_EQ(m_app.warnings.size(), 1u);
    EXPECT_EQ(m_app.warnings[0], "zadWindowsRegistry::SetStoredValue: Could not store value for 'Name' - Error code 2: "
                                 "No such file or directory\n");
    EXPECT_FALSE(zadWindowsRegistry::DeleteStoredValue(zadRegistryRoot::CurrentUser, "A", "B", "Name"));
}

TEST_F(RegistryTest, OverlongStoreIsNeitherReadNorReplaced)
{
    // A store past the reader's limit (1 MiB): a good line first, then a long sparse tail.
    const fs::path store = m_dir / "pref" / "registry.txt";
    std::ofstream(store, std::ios::binary) << "Software\\\\A\\\\B\tName\tkept\n";
    // 1048576 + 1 bytes, one more than the reader takes. The good first line shows that the size
    // alone turns the store down.
    const uintmax_t size = (uintmax_t(1) << 20) + 1;
    fs::resize_file(store, size);
    using zadWindowsRegistry::DeleteStoredValue;
    using zadWindowsRegistry::GetStoredValue;
    using zadWindowsRegistry::SetStoredValue;
    const zadRegistryRoot user = zadRegistryRoot::CurrentUser;

    zadStr value("untouched");
    EXPECT_FALSE(GetStoredValue(user, "A", "B", "Name", value));
    EXPECT_STREQ(value.c_str(), "untouched");
    // Storing and deleting read the store before they rewrite it. Going on without its contents
    // would replace everything in it with the one new value.
    EXPECT_FALSE(SetStoredValue(user, "A", "B", "New", "v"));
    EXPECT_FALSE(DeleteStoredValue(user, "A", "B", "Name"));
    EXPECT_EQ(fs::file_size(store), size) << "the store is left as it was";
    // One warning for each of the three calls: the read, the store and the delete.
    ASSERT_EQ(m_app.warnings.size(), 3u);
    for (const std::string& warning : m_app.warnings) {
        EXPECT_EQ(warning,
                  "Warning: " + store.string() + " is not read: the stored values may take at most 1048576 bytes\n");
    }

    // At the limit it is read as before.
    fs::resize_file(store, size - 1);
    ASSERT_TRUE(GetStoredValue(user, "A", "B", "Name", value));
    EXPECT_EQ(Text(value), std::string("kept", 5));
}

// The store is replaced through the file service's commit: a store that cannot take the old one's
// place (a folder put there once it was opened) fails with a warning, never as stored.
TEST_F(RegistryTest, AStoreThatCannotBePutInPlaceIsNotStored)
{
    // Creates the store first, so that the blocked call below has an existing file to replace.
    ASSERT_TRUE(zadWindowsRegistry::SetStoredValue(zadRegistryRoot::CurrentUser, "A", "B", "Name", "v"));
    {
        zadTest::FolderInTheWayFiles blocked("registry.txt");
        EXPECT_FALSE(zadWindowsRegistry::SetStoredValue(zadRegistryRoot::CurrentUser, "A", "B", "Name", "w"));
        EXPECT_EQ(blocked.Blocked(), 1);
    }
    ASSERT_EQ(m_app.warnings.size(), 1u);
    // rfind with position 0 tests the beginning only, since the rest of the message depends on the
    // system's error text.
    EXPECT_EQ(m_app.warnings[0].rfind("zadWindowsRegistry::SetStoredValue: Could not store value for 'Name'", 0), 0u)
        << m_app.warnings[0];
    EXPECT_TRUE(fs::is_directory(m_dir / "pref" / "registry.txt"));
}

// A store whose read fails part-way (as a failing disk's does) is neither read as the part that
// came nor replaced: every call fails with a warning that names it, and once it reads again every
// value is there as it was.
TEST_F(RegistryTest, AStoreWhoseReadFailsPartWayIsNeitherReadNorReplaced)
{
    using zadWindowsRegistry::DeleteStoredValue;
    using zadWindowsRegistry::GetStoredValue;
    using zadWindowsRegistry::SetStoredValue;
    const zadRegistryRoot user = zadRegistryRoot::CurrentUser;
    const fs::path store = m_dir / "pref" / "registry.txt";
    ASSERT_TRUE(SetStoredValue(user, "A", "B", "First", "one"));
    ASSERT_TRUE(SetStoredValue(user, "A", "B", "Second", "two"));
    ASSERT_TRUE(SetStoredValue(user, "A", "B", "Third", "three"));
    std::ifstream in(store, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Makes sure there is enough text for the cuts below to matter; a nearly empty store would
    // make the halfway read pointless.
    ASSERT_GT(before.size(), 40u);

    // The read breaks at the very start, in the middle and one byte before the end. The last is
    // the hardest to notice, as nearly the whole text has arrived and would still parse.
    for (const int64 goodBytes : {int64(0), int64(before.size() / 2), int64(before.size() - 1)}) {
        SCOPED_TRACE("the read fails after " + std::to_string(goodBytes) + " bytes");
        // Emptied for each pass, so the count of 4 below belongs to this pass alone.
        m_app.warnings.clear();
        {
            // Lives in its own block so that the normal file service is back before the store is
            // compared and, after the loop, read again.
            FailingReadFiles failing("registry.txt", goodBytes);
            zadStr value("untouched");
            EXPECT_FALSE(GetStoredValue(user, "A", "B", "First", value));
            EXPECT_STREQ(value.c_str(), "untouched");
            EXPECT_FALSE(SetStoredValue(user, "A", "B", "New", "v"));
            // Changing an existing value is tried besides adding one, because both would write
            // back a store that lacks the unread part.
            EXPECT_FALSE(SetStoredValue(user, "A", "B", "First", "changed"));
            EXPECT_FALSE(DeleteStoredValue(user, "A", "B", "Second"));
            // Four calls, four openings: each call goes to the file itself, and none answers from
            // contents kept from the earlier successful calls.
            EXPECT_EQ(failing.Opened(), 4);
        }
        std::ifstream after(store, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), before)
            << "the store is left as it was";
        ASSERT_EQ(m_app.warnings.size(), 4u);
        for (const std::string& warning : m_app.warnings) {
            EXPECT_EQ(warning, "Warning: " + store.string() + " is not read: it could not be read whole\n");
        }
    }

    zadStr value;
    ASSERT_TRUE(GetStoredValue(user, "A", "B", "First", value));
    EXPECT_EQ(Text(value), std::string("one", 4));
    ASSERT_TRUE(GetStoredValue(user, "A", "B", "Third", value));
    EXPECT_EQ(Text(value), std::string("three", 6));
    // Neither refused store left a trace: "New" is absent, just as "First" still reads "one".
    EXPECT_FALSE(GetStoredValue(user, "A", "B", "New", value));
}

// The kernel's attribute files claim a page and deliver a few bytes: a store that is one (here
// through a link) reads short for real, and is not replaced by the one value a store would add.
// The attribute is one that its owner may write, so that only the short read keeps the store in
// place; nothing is ever written to it (a replacement would take the link's place, and the
// attribute refuses any text but its own words).
TEST_F(RegistryTest, AStoreThatReadsShortIsNotReplaced)
{
    const fs::path attribute = "/sys/kernel/mm/transparent_hugepage/enabled";
    std::error_code sizeError, statusError;
    // The overloads with an error code do not throw when the attribute is missing; the test is
    // then skipped instead of failing.
    const uintmax_t claimed = fs::file_size(attribute, sizeError);
    const fs::perms mode = fs::status(attribute, statusError).permissions();
    std::ifstream in(attribute, std::ios::binary);
    const std::string delivered((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The test makes sense only where the claimed size exceeds what a read delivers and the owner
    // may write. Without the first there is no short read; without the second the missing
    // permission could be what protects the store.
    if (sizeError || statusError || !in.is_open() || claimed <= delivered.size() ||
        (mode & fs::perms::owner_write) == fs::perms::none) {
        GTEST_SKIP() << attribute << " does not read short here";
    }
    const fs::path store = m_dir / "pref" / "registry.txt";
    fs::create_symlink(attribute, store);

    zadStr value("untouched");
    EXPECT_FALSE(zadWindowsRegistry::GetStoredValue(zadRegistryRoot::CurrentUser, "A", "B", "Name", value));
    EXPECT_FALSE(zadWindowsRegistry::SetStoredValue(zadRegistryRoot::CurrentUser, "A", "B", "Name", "v"));
    EXPECT_FALSE(zadWindowsRegistry::DeleteStoredValue(zadRegistryRoot::CurrentUser, "A", "B", "Name"));
    // symlink_status looks at the link itself. A replaced store would be a regular file in the
    // link's place, which a status that follows links could not tell apart.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(store))) << "the store is left as it was";
    EXPECT_EQ(fs::read_symlink(store), attribute);
    ASSERT_EQ(m_app.warnings.size(), 3u);
    EXPECT_EQ(m_app.warnings[0], "Warning: " + store.string() + " is not read: it could not be read whole\n");
}
