// ctest-process: shared
// The file service on real files in a temporary directory.
#include "platform/platformFile.h"
#include "platform/platformFileLinux.h"

#include "support/fileHelpers.h"
#include "support/folderInTheWay.h"
#include "support/recordingApp.h"

#include <sys/mount.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include <string>
#include <vector>

using namespace filetest;

namespace {

// Dereferences the global service pointer without a check, so zadPlatform::cFile has to be set
// before a test body runs.
zadPlatformFile& Files()
{
    return *zadPlatform::cFile;
}

// Copies the engine array into standard strings, so that gtest can compare whole lists, order
// included, and print both sides when they differ.
std::vector<std::string> ToVector(const zadArray<zadStr>& array)
{
    std::vector<std::string> out;
    for (uint32 i = 0; i < array.Length(); ++i) {
        out.push_back(array[i].c_str());
    }
    return out;
}

// Names directly inside dir, folders included, without descending. directory_iterator promises no
// order, so the sort is what makes comparison with a fixed list possible; it also leaves out "."
// and "..".
std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// gtest constructs a new fixture for each test, so m_dir is not shared between them and the same
// file names can be reused.
class PlatformFileTest : public ::testing::Test {
protected:
    std::string P(const std::string& name) const { return m_dir / name; }
    TempDir m_dir;
};

// ---- handles ----------------------------------------------------------------------------------

TEST_F(PlatformFileTest, HandlesReadWriteSeekAndMeasure)
{
    // The size is 3145733 bytes: three full steps and a remainder of 5, so both a whole step and a
    // short last one are exercised.
    const std::string data = NoiseData(3 * 1024 * 1024 + 5, 1); // several 1 MiB steps
    zadFileHandle* out = Files().OpenFileWrite(P("data.bin").c_str(), false);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->Write(data.data(), data.size()));
    EXPECT_EQ(out->Tell(), static_cast<int64>(data.size()));
    // Deleting the handle is what finishes the write; the file must not be opened for reading
    // before this.
    delete out;

    zadFileHandle* in = Files().OpenFileRead(P("data.bin").c_str(), false);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->Length(), static_cast<int64>(data.size()));
    EXPECT_EQ(in->Tell(), 0);
    std::string back(data.size(), '\0');
    EXPECT_TRUE(in->Read(back.data(), back.size()));
    // Compared as a bool on purpose: EXPECT_EQ would print megabytes of noise on a mismatch.
    EXPECT_TRUE(back == data);
    // Reading past the end fails.
    char byte;
    EXPECT_FALSE(in->Read(&byte, 1));
    EXPECT_TRUE(in->Seek(10));
    EXPECT_EQ(in->Tell(), 10);
    EXPECT_TRUE(in->Read(&byte, 1));
    EXPECT_EQ(byte, data[10]);
    // The offset is added to the length, so stepping back from the end takes a negative number:
    // 3145733 - 2 = 3145731.
    EXPECT_TRUE(in->SeekFromEnd(-2));
    EXPECT_EQ(in->Tell(), static_cast<int64>(data.size() - 2));
    EXPECT_FALSE(in->Seek(-1));
    // A read that runs into the end moves the bytes it could and fails.
    EXPECT_TRUE(in->Seek(static_cast<int64>(data.size() - 3)));
    // Three bytes are left and eight are asked for, so Read answers false while the first three
    // elements of tail hold valid data.
    char tail[8] = {};
    EXPECT_FALSE(in->Read(tail, sizeof(tail)));
    EXPECT_EQ(std::string(tail, 3), data.substr(data.size() - 3));
    // Length leaves the position where it was.
    EXPECT_TRUE(in->Seek(7));
    EXPECT_EQ(in->Length(), static_cast<int64>(data.size()));
    EXPECT_EQ(in->Tell(), 7);
    delete in;
}

TEST_F(PlatformFileTest, PrintfCutsAtItsBuffer)
{
    zadFileHandle* out = Files().OpenFileWrite(P("print.txt").c_str(), false);
    ASSERT_NE(out, nullptr);
    std::string longText(3000, 'p');
    // The cut is not reported: Printf returns true although 953 of the 3000 characters are
    // dropped. What survives is 2047 characters, a 2048-byte buffer less its terminator.
    EXPECT_TRUE(out->Printf("%s", longText.c_str()));
    // The next call continues right after the shortened text, so one cut does not disturb later
    // output.
    EXPECT_TRUE(out->Printf("|%d|", 42));
    delete out;
    EXPECT_EQ(ReadFile(P("print.txt")), std::string(2047, 'p') + "|42|");
}

TEST_F(PlatformFileTest, OpeningRefusesDirectoriesAndMissingFiles)
{
    std::filesystem::create_directories(P("folder"));
    EXPECT_EQ(Files().OpenFileRead(P("folder").c_str(), false), nullptr);
    EXPECT_EQ(Files().OpenFileRead(P("missing.txt").c_str(), true), nullptr);
    // The second argument chooses the mode: false replaces the contents, true appends. A directory
    // is refused in both.
    EXPECT_EQ(Files().OpenFileWrite(P("folder").c_str(), false), nullptr);
    EXPECT_EQ(Files().OpenFileWrite(P("folder").c_str(), true), nullptr);
    EXPECT_EQ(Files().OpenFileWrite(P("no/such/dir/file.txt").c_str(), false), nullptr);
    EXPECT_EQ(Files().OpenFileWrite("", false), nullptr);
}

TEST_F(PlatformFileTest, AppendCreatesAndWriteReplaces)
{
    zadFileHandle* a = Files().OpenFileWrite(P("log.txt").c_str(), true);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->Write("one", 3));
    delete a;
    a = Files().OpenFileWrite(P("log.txt").c_str(), true);
    ASSERT_NE(a, nullptr);
    // An append handle starts at the end of what is already there, so Tell counts the three bytes
    // of "one" before anything is written.
    EXPECT_EQ(a->Tell(), 3);
    EXPECT_TRUE(a->Write("two", 3));
    delete a;
    EXPECT_EQ(ReadFile(P("log.txt")), "onetwo");

    zadFileHandle* w = Files().OpenFileWrite(P("log.txt").c_str(), false);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Write("x", 1));
    delete w;
    EXPECT_EQ(ReadFile(P("log.txt")), "x");
    // Opening for replacement and closing without a write still commits: the new content is zero
    // bytes long and "x" is gone.
    w = Files().OpenFileWrite(P("log.txt").c_str(), false);
    delete w;
    EXPECT_EQ(ReadFile(P("log.txt")), "");
}

TEST_F(PlatformFileTest, RewritesGoThroughATemporaryFileInTheSameFolder)
{
    WriteFile(P("cfg/zadengine.cfg"), "old settings");
    // A newly created file would get 0644 under the common umask 022. Setting 0640 lets the check
    // further down show that the replacement takes over the old file's mode.
    ASSERT_EQ(chmod(P("cfg/zadengine.cfg").c_str(), 0640), 0);

    zadFileHandle* w = Files().OpenFileWrite(P("cfg/zadengine.cfg").c_str(), false);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Write("new settings", 12));
    // Until the handle closes the old file is whole, and the new bytes sit beside it.
    EXPECT_EQ(ReadFile(P("cfg/zadengine.cfg")), "old settings");
    // The target and its temporary file. Only the count is checked, so the temporary name is free
    // to change.
    EXPECT_EQ(FilesIn(P("cfg")).size(), 2u);
    delete w;
    EXPECT_EQ(ReadFile(P("cfg/zadengine.cfg")), "new settings");
    EXPECT_EQ(FilesIn(P("cfg")), std::vector<std::string>{"zadengine.cfg"});
    struct stat st;
    ASSERT_EQ(stat(P("cfg/zadengine.cfg").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // An abandoned rewrite leaves the previous file as it was.
    w = Files().OpenFileWrite(P("cfg/zadengine.cfg").c_str(), false);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Write("half", 4));
    // Has to come before the delete, because deleting a handle that was not abandoned puts the new
    // bytes in place, as seen above.
    w->Abandon();
    delete w;
    EXPECT_EQ(ReadFile(P("cfg/zadengine.cfg")), "new settings");
    EXPECT_EQ(FilesIn(P("cfg")), std::vector<std::string>{"zadengine.cfg"});
}

// Commit answers whether the replacement took the previous file's place; each writer that goes
// through it reports a rename that fails (a folder put where the file was after it was opened) and
// leaves no temporary file behind. An abandoned replacement commits nothing and keeps the old file.
TEST_F(PlatformFileTest, CommitTellsWhetherTheReplacementTookThePreviousFilesPlace)
{
    WriteFile(P("source.bin"), "copied bytes");
    const struct {
        const char* what;
        // The service is a parameter so that the same writer can run once on the real files and
        // once on the service that makes its rename fail.
        std::function<bool(zadPlatformFile&, const std::string&)> write;
        const char* written;
    } writers[] = {
        {"a handle committed",
         [](zadPlatformFile& files, const std::string& path) {
             zadFileHandle* file = files.OpenFileWrite(path.c_str(), false);
             // Commit is called explicitly because the delete that follows cannot return an
             // answer. The chain stops at the first failure, so a null handle is never used.
             const bool ok = file != nullptr && file->Write("handle", 6) && file->Commit();
             delete file;
             return ok;
         },
         "handle"},
        {"WriteWholeFile",
         [](zadPlatformFile& files, const std::string& path) { return files.WriteWholeFile(path.c_str(), "whole", 5); },
         "whole"},
        {"CopyFile",
         [this](zadPlatformFile& files, const std::string& path) {
             // The destination comes first and the source second.
             return files.CopyFile(path.c_str(), P("source.bin").c_str());
         },
         "copied bytes"},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        // The address difference is the row index, giving out_0, out_1 and out_2; it works only
        // because the loop takes rows by reference. Each writer needs its own folder, since its
        // target.txt ends up as a directory.
        const std::string folder = P(std::string("out_") + std::to_string(&w - writers));
        std::filesystem::create_directories(folder);
        WriteFile(folder + "/target.txt", "old");
        EXPECT_TRUE(w.write(Files(), folder + "/target.txt"));
        EXPECT_EQ(ReadFile(folder + "/target.txt"), w.written);
        {
            // Swaps a folder in at target.txt once the writer has opened it. A rename cannot put a
            // plain file over a directory, so the last step fails after all bytes were written.
            // Blocked() being 1 proves the failure came from there and not from an earlier step.
            zadTest::FolderInTheWayFiles blocked("target.txt");
            EXPECT_FALSE(w.write(blocked, folder + "/target.txt"));
            EXPECT_EQ(blocked.Blocked(), 1);
        }
        EXPECT_TRUE(std::filesystem::is_directory(folder + "/target.txt"));
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"target.txt"}) << "no temporary file is left";
    }

    WriteFile(P("kept.txt"), "old");
    zadFileHandle* file = Files().OpenFileWrite(P("kept.txt").c_str(), false);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Write("new", 3));
    file->Abandon();
    // Commit after Abandon is allowed and answers false; asking again neither changes the answer
    // nor brings the bytes back.
    EXPECT_FALSE(file->Commit());
    EXPECT_FALSE(file->Commit()) << "the answer stays";
    delete file;
    EXPECT_EQ(ReadFile(P("kept.txt")), "old");
    // Append handles answer Commit too. The result "old+" also shows that nothing of the abandoned
    // "new" reached the file.
    file = Files().OpenFileWrite(P("kept.txt").c_str(), true);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Write("+", 1));
    EXPECT_TRUE(file->Commit());
    delete file;
    EXPECT_EQ(ReadFile(P("kept.txt")), "old+");
}

// Runs body in a child process and returns what it wrote to its pipe (the child's verdict): the
// child may change what only it should see (its mounts, its user) and ends without running the
// parent's clean-ups.
std::string InChild(const std::function<std::string()>& body)
{
    int pipeFds[2];
    // This text does not start with "skip:", so the caller's comparison fails instead of the test
    // being skipped.
    if (pipe(pipeFds) != 0) {
        return "no pipe";
    }
    // If fork fails, pid is -1 and the parent's path runs: the read meets the end of the pipe at
    // once and the empty verdict matches no expectation.
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        // A gtest expectation failing in the child would not reach the parent's results, so the
        // body has to put everything it finds into the returned string.
        const std::string verdict = body();
        const ssize_t ignored = write(pipeFds[1], verdict.data(), verdict.size());
        (void)ignored;
        // Skips atexit handlers and destructors, including that of the child's copy of the
        // fixture, which still refers to the directory the parent is using.
        _exit(0);
    }
    // The parent must give up its own write end first. While it stays open, read never reports the
    // end of the pipe and the loop below would block forever.
    close(pipeFds[1]);
    std::string verdict;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;) {
        verdict.append(buffer, size_t(n));
    }
    close(pipeFds[0]);
    int status = 0;
    // Reaps the child once the pipe is drained. The status is not examined: a child that dies
    // early shows up as a missing verdict.
    waitpid(pid, &status, 0);
    return verdict;
}

// A replacement that cannot make its temporary file because the file system has no free inodes
// (a tmpfs of one file, mounted where only the child sees it) fails, with the old file whole:
// written in place, the file would be cut short by the write that no longer fits.
TEST_F(PlatformFileTest, ARewriteWithoutRoomForItsTemporaryFileFailsAndKeepsTheFile)
{
    const std::string folder = P("full");
    std::filesystem::create_directories(folder);
    const std::string verdict = InChild([&folder]() -> std::string {
        // The order matters: first a mount namespace of the child's own, then private propagation
        // for the whole tree so that mounts do not travel back to the parent, then the tmpfs.
        // These calls need privileges, so a refusal becomes a skip and not a failure. Of the two
        // inodes, the tmpfs root takes one and settings.cfg the other, which leaves none for a
        // temporary file.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("zadfull", folder.c_str(), "tmpfs", 0, "size=64k,nr_inodes=2") != 0) {
            return std::string("skip: cannot mount a tmpfs: ") + std::strerror(errno);
        }
        const std::string path = folder + "/settings.cfg";
        WriteFile(path, "old settings");
        // 256 KiB is four times the 64 KiB the tmpfs holds, so writing it in place could not
        // succeed.
        const std::string more(256 * 1024, 'x');
        std::string out;
        zadFileHandle* file = Files().OpenFileWrite(path.c_str(), false);
        out += file == nullptr ? "refused" : "opened";
        // The handle is null when the open was refused, and deleting null does nothing.
        delete file;
        out += Files().WriteWholeFile(path.c_str(), more.data(), more.size()) ? " written" : " not written";
        // Read here in the child, because the parent does not see this mount and would find an
        // empty folder.
        out += " [" + ReadFile(path) + "]";
        return out;
    });
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (verdict.rfind("skip:", 0) == 0) {
        GTEST_SKIP() << verdict;
    }
    EXPECT_EQ(verdict, "refused not written [old settings]");
}

// Only a folder that refuses new files to this user has its writable file rewritten in place, and
// the log says so; a file that does not exist there is not written. Run as an unprivileged user
// in a child (permissions do not bind root).
TEST_F(PlatformFileTest, AFolderThatRefusesNewFilesHasItsWritableFileRewrittenInPlace)
{
    const std::string folder = P("locked");
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/settings.cfg", "old settings");
    // The child gives up root below and must still be able to pass through the temporary directory
    // to reach the folder.
    ASSERT_EQ(chmod(m_dir.Path().c_str(), 0755), 0);
    // Without the write bit no name can be added to the folder, so a temporary file cannot be made
    // there. This has to follow the creation of settings.cfg.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    // After the switch of user the child is not the file's owner, so the write permission for
    // others is what lets it rewrite the file.
    ASSERT_EQ(chmod((folder + "/settings.cfg").c_str(), 0666), 0);
    const std::string verdict = InChild([&folder]() -> std::string {
        // The group is changed before the user: once root is given up, setgid would no longer be
        // permitted. A test run that is not root is already bound by permissions and skips the
        // switch.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            return std::string("skip: cannot become an unprivileged user: ") + std::strerror(errno);
        }
        // Stands in for the application so that the service's message lands in app.log. The old
        // pointer is restored before app goes out of scope.
        RecordingApp app;
        zadPlatformApp* saved = zadPlatform::cApp;
        zadPlatform::cApp = &app;
        std::string out =
            Files().WriteWholeFile((folder + "/settings.cfg").c_str(), "new", 3) ? "written" : "not written";
        out += " [" + ReadFile(folder + "/settings.cfg") + "]";
        // There is no file to rewrite here, and the folder takes no new one, so the in-place route
        // does not apply.
        out +=
            Files().WriteWholeFile((folder + "/other.cfg").c_str(), "new", 3) ? " other written" : " other not written";
        zadPlatform::cApp = saved;
        return out + " log: " + app.log;
    });
    // Makes the folder writable again so that its contents can be removed. It stands before the
    // skip because GTEST_SKIP leaves the test function.
    chmod(folder.c_str(), 0755);
    if (verdict.rfind("skip:", 0) == 0) {
        GTEST_SKIP() << verdict;
    }
    // The log holds a single line: the failed write of other.cfg adds none.
    EXPECT_EQ(verdict, "written [new] other not written log: " + folder +
                           "/settings.cfg is rewritten in place: its folder takes no new files\n");
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"settings.cfg"});
}

TEST_F(PlatformFileTest, ReadOnlyFilesAreNotOpenedForWriting)
{
    WriteFile(P("ro.txt"), "keep");
    EXPECT_FALSE(Files().IsReadOnly(P("ro.txt").c_str()));
    EXPECT_TRUE(Files().SetReadOnly(P("ro.txt").c_str(), true));
    EXPECT_TRUE(Files().IsReadOnly(P("ro.txt").c_str()));
    zadFileInfo info;
    EXPECT_TRUE(Files().GetFileInfo(info, P("ro.txt").c_str()).isReadOnly);
    // Refused in replace mode as well, though a rename over the file would need rights on the
    // folder only: the file's own read-only state decides.
    EXPECT_EQ(Files().OpenFileWrite(P("ro.txt").c_str(), false), nullptr);
    EXPECT_EQ(Files().OpenFileWrite(P("ro.txt").c_str(), true), nullptr);
    EXPECT_EQ(ReadFile(P("ro.txt")), "keep");
    EXPECT_TRUE(Files().SetReadOnly(P("ro.txt").c_str(), false));
    EXPECT_FALSE(Files().IsReadOnly(P("ro.txt").c_str()));
    delete Files().OpenFileWrite(P("ro.txt").c_str(), true);
    EXPECT_FALSE(Files().SetReadOnly(P("missing").c_str(), true));
    // A missing file is reported as not read-only, so a false here does not mean that the file
    // exists or can be written.
    EXPECT_FALSE(Files().IsReadOnly(P("missing").c_str()));
}

TEST_F(PlatformFileTest, AttributesOfFilesDirectoriesAndMissingPaths)
{
    WriteFile(P("f.bin"), std::string(1234, 'f'));
    std::filesystem::create_directories(P("d"));
    struct Case {
        const char* name;
        bool file;
        bool directory;
        uint64 size;
    } cases[] = {{"f.bin", true, false, 1234}, {"d", false, true, 0}, {"missing", false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = P(c.name);
        EXPECT_EQ(Files().FileExists(path.c_str()), c.file);
        EXPECT_EQ(Files().DirectoryExists(path.c_str()), c.directory);
        // Directories and missing paths both give 0, the same as an empty file, so size cannot
        // serve as a test for existence.
        EXPECT_EQ(Files().GetFileSize(path.c_str()), c.size);
        // Filled with wrong values first, so the checks below prove that GetFileInfo overwrites
        // each field even when the path is missing.
        zadFileInfo info{99, true, true};
        Files().GetFileInfo(info, path.c_str());
        EXPECT_EQ(info.size, c.size);
        EXPECT_EQ(info.isDirectory, c.directory);
        EXPECT_FALSE(info.isReadOnly);
    }
    // An empty path counts as an existing directory.
    EXPECT_TRUE(Files().DirectoryExists(""));
    EXPECT_TRUE(Files().DeleteFile(P("f.bin").c_str()));
    EXPECT_FALSE(Files().DeleteFile(P("f.bin").c_str()));
    EXPECT_FALSE(Files().DeleteFile(P("d").c_str()));
}

TEST_F(PlatformFileTest, DirectoriesAreCreatedAndRemoved)
{
    EXPECT_TRUE(Files().CreateDirectory(P("new").c_str()));
    EXPECT_TRUE(Files().CreateDirectory(P("new").c_str()));    // already there
    EXPECT_FALSE(Files().CreateDirectory(P("a/b/c").c_str())); // parents are not made
    WriteFile(P("plain"), "x");
    EXPECT_FALSE(Files().CreateDirectory(P("plain").c_str())); // a file holds the name
    WriteFile(P("new/inside.txt"), "x");
    // A folder that still has something in it is refused and left alone.
    EXPECT_FALSE(Files().RemoveDirectory(P("new").c_str()));
    EXPECT_TRUE(Files().DirectoryExists(P("new").c_str()));
    std::filesystem::remove(P("new/inside.txt"));
    EXPECT_TRUE(Files().RemoveDirectory(P("new").c_str()));
    EXPECT_FALSE(Files().DirectoryExists(P("new").c_str()));
    // Removing a folder that is not there counts as success, unlike DeleteFile, which answers
    // false for a file already gone.
    EXPECT_TRUE(Files().RemoveDirectory(P("never").c_str()));
}

// ---- the service's listing --------------------------------------------------------------------

TEST_F(PlatformFileTest, ListingIsSortedAndPositioned)
{
    // The names tell byte order from alphabetical order: capitals sort before "_" and "_" before
    // small letters, so "Sub" comes ahead of "_x" and "b.txt".
    for (const char* name : {"c.txt", "A.txt", "b.txt", "_x"}) {
        WriteFile(P(std::string("list/") + name), name);
    }
    std::filesystem::create_directories(P("list/Sub"));
    // The open listing and its position live in the service object, so the test uses its own
    // instance and leaves the shared one untouched.
    zadPlatformFileLinux files;
    EXPECT_EQ(files.TellDirectory(), -1);
    EXPECT_FALSE(files.CloseDirectory());
    ASSERT_TRUE(files.OpenDirectory(P("list").c_str()));
    EXPECT_STREQ(files.GetEntryName().c_str(), "");
    std::vector<std::string> names;
    while (files.NextDirectoryEntry()) {
        names.push_back(files.GetEntryName().c_str());
    }
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "A.txt", "Sub", "_x", "b.txt", "c.txt"}));
    // Running off the end puts the position back to -1, the value it has with nothing open; it
    // does not stay at the count of entries.
    EXPECT_EQ(files.TellDirectory(), -1);
    EXPECT_FALSE(files.NextDirectoryEntry());

    EXPECT_TRUE(files.RewindDirectory());
    EXPECT_EQ(files.TellDirectory(), 0);
    // A position is the number of entries already read, not an index. After ".", "..", "A.txt" and
    // "Sub" it is 4, so the current entry is "Sub" and the next read gives "_x".
    EXPECT_TRUE(files.SeekDirectory(4));
    EXPECT_EQ(files.TellDirectory(), 4);
    EXPECT_STREQ(files.GetEntryName().c_str(), "Sub");
    EXPECT_TRUE(files.NextDirectoryEntry());
    EXPECT_STREQ(files.GetEntryName().c_str(), "_x");
    // The listing has seven entries, so position 20 cannot be reached.
    EXPECT_FALSE(files.SeekDirectory(20));
    EXPECT_TRUE(files.SeekDirectory(-1));
    EXPECT_EQ(files.TellDirectory(), -1);
    // After the seek to -1 CloseDirectory answers false, just as it did before anything was
    // opened.
    EXPECT_FALSE(files.CloseDirectory());
    EXPECT_EQ(files.TellDirectory(), -1);

    // A file is not a directory; the listing can be opened again afterwards.
    EXPECT_FALSE(files.OpenDirectory(P("list/c.txt").c_str()));
    // The failed open above must not leave the listing marked as open, or this call would hit the
    // assertion against opening twice.
    EXPECT_TRUE(files.OpenDirectory(P("list/Sub").c_str()));
    files.CloseDirectory();
}

TEST_F(PlatformFileTest, ListingMisuseIsAnAssertion)
{
    std::filesystem::create_directories(P("d"));
    // EXPECT_DEATH runs the block in a separate process and matches its error output as a regular
    // expression, which is why the parentheses in the last pattern are escaped.
    EXPECT_DEATH(
        {
            zadPlatformFileLinux files;
            files.NextDirectoryEntry();
        },
        "Condition: m_bDirectoryOpened");
    EXPECT_DEATH(
        {
            zadPlatformFileLinux files;
            files.OpenDirectory(P("d").c_str());
            files.OpenDirectory(P("d").c_str());
        },
        "Condition: !m_bDirectoryOpened");
    EXPECT_DEATH(
        {
            zadFileHandleLinux invalid(-1, "", "");
            invalid.Tell();
        },
        "Condition: IsValid\\(\\)");
}

// ---- walks ------------------------------------------------------------------------------------

TEST_F(PlatformFileTest, FindFilesWalksBreadthFirstAndMatchesThePattern)
{
    for (const char* name : {"game/mods/a.zpf", "game/mods/sub/b.zpf", "game/readme.txt", "game/.git/mods/x.zpf",
                             "game/zzz/mods/c.zpf", "game/mods/sub/deeper/d.zpf"}) {
        WriteFile(P(name), "x");
    }
    struct Case {
        // Matched, with case, against the path relative to the root: "MODS/" finds nothing, and
        // neither does an empty pattern.
        const char* pattern;
        // 0 accepts the pattern anywhere in the relative path, 1 only at its start, and 2 finds
        // nothing. So "mods/" loses zzz/mods/c.zpf in mode 1, and "sub" loses all its matches
        // because they begin with "mods/".
        int mode;
        // Order counts: mods/a.zpf lies one folder down, mods/sub/b.zpf and zzz/mods/c.zpf two,
        // and mods/sub/deeper/d.zpf three, so it comes last. The file under .git appears in no
        // row, as folders starting with a dot are not entered.
        std::vector<std::string> expected;
    } cases[] = {
        {"mods/", 0, {"mods/a.zpf", "mods/sub/b.zpf", "zzz/mods/c.zpf", "mods/sub/deeper/d.zpf"}},
        {"mods/", 1, {"mods/a.zpf", "mods/sub/b.zpf", "mods/sub/deeper/d.zpf"}},
        {"sub", 1, {}},
        {"sub", 0, {"mods/sub/b.zpf", "mods/sub/deeper/d.zpf"}},
        {"readme", 0, {"readme.txt"}},
        {"", 0, {}},
        {"mods/", 2, {}},
        {"MODS/", 0, {}},
    };
    // A trailing slash or backslash on the root must not change the relative paths in the results.
    for (const std::string& root : {P("game"), P("game") + "/", P("game") + "\\"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(root + " " + c.pattern + " " + std::to_string(c.mode));
            zadArray<zadStr> out;
            Files().FindFiles(out, c.pattern, root.c_str(), c.mode);
            EXPECT_EQ(ToVector(out), c.expected);
        }
    }
}

TEST_F(PlatformFileTest, ListDirectoryRecursesDepthFirstSkippingDotFolders)
{
    for (const char* name : {"base/defs/weapons.txt", "base/defs/sub/x.txt", "base/defs/.git/y.txt",
                             "base/defs/sub/inner/z.txt", "base/other.txt"}) {
        WriteFile(P(name), "x");
    }
    zadArray<zadStr> out;
    Files().ListDirectory(out, "defs/", P("base").c_str());
    // sub is finished, with inner inside it, before weapons.txt is listed. Each result keeps the
    // "defs/" prefix, and base/other.txt stays out because it lies beside the listed folder.
    EXPECT_EQ(ToVector(out), (std::vector<std::string>{"defs/sub/inner/z.txt", "defs/sub/x.txt", "defs/weapons.txt"}));
    zadArray<zadStr> fromSlashRoot;
    Files().ListDirectory(fromSlashRoot, "defs/", (P("base") + "/").c_str());
    EXPECT_EQ(ToVector(fromSlashRoot), ToVector(out));
    zadArray<zadStr> missing;
    Files().ListDirectory(missing, "nothing/", P("base").c_str());
    // A missing folder gives an empty list.
    EXPECT_EQ(missing.Length(), 0u);
}

TEST_F(PlatformFileTest, WalksFollowDirectoryLinksButNeverIntoADirectoryAlreadyEntered)
{
    // Links to the root, to a folder's own parent and to itself add nothing; a link to a folder
    // elsewhere (a modder's work folder) is followed once.
    WriteFile(P("game/mods/a.zpf"), "x");
    WriteFile(P("game/defs/w.txt"), "x");
    WriteFile(P("work/b.zpf"), "x");
    std::filesystem::create_directory_symlink("..", P("game/mods/loop"));
    std::filesystem::create_directory_symlink(".", P("game/mods/self"));
    std::filesystem::create_directory_symlink(P("game"), P("game/mods/base"));
    std::filesystem::create_directory_symlink(P("work"), P("game/mods/linked"));
    // Both links lead to the same folder. "linked" sorts first and is entered, so b.zpf is
    // reported once, under that name.
    std::filesystem::create_directory_symlink(P("work"), P("game/mods/linkedAgain"));
    std::filesystem::create_directory_symlink("..", P("game/defs/up"));

    zadArray<zadStr> found;
    Files().FindFiles(found, "mods/", P("game").c_str(), 0);
    EXPECT_EQ(ToVector(found), (std::vector<std::string>{"mods/a.zpf", "mods/linked/b.zpf"}));

    zadArray<zadStr> listed;
    Files().ListDirectory(listed, "defs/", P("game").c_str());
    // This walk starts in defs, yet it does not follow defs/up to the root, so the root counts as
    // entered from the outset. Otherwise defs/up/mods/a.zpf would be listed too.
    EXPECT_EQ(ToVector(listed), (std::vector<std::string>{"defs/w.txt"}));
    zadArray<zadStr> mods;
    Files().ListDirectory(mods, "mods/", P("game").c_str());
    EXPECT_EQ(ToVector(mods), (std::vector<std::string>{"mods/a.zpf", "mods/linked/b.zpf"}));
}

TEST_F(PlatformFileTest, DeleteFilesInDirectoryLeavesFolders)
{
    WriteFile(P("clean/a.txt"), "a");
    WriteFile(P("clean/b.txt"), "b");
    WriteFile(P("clean/keep/c.txt"), "c");
    Files().DeleteFilesInDirectory(P("clean").c_str());
    EXPECT_EQ(FilesIn(P("clean")), std::vector<std::string>{"keep"});
    EXPECT_EQ(FilesIn(P("clean/keep")), std::vector<std::string>{"c.txt"});
}

// ---- whole files ------------------------------------------------------------------------------

TEST_F(PlatformFileTest, RenameRefusesToReplace)
{
    WriteFile(P("old.txt"), "old");
    WriteFile(P("taken.txt"), "taken");
    // The new name comes first and the old one second. A plain POSIX rename would silently replace
    // taken.txt, so the refusal has to come from the service.
    EXPECT_FALSE(Files().RenameFile(P("taken.txt").c_str(), P("old.txt").c_str()));
    EXPECT_EQ(ReadFile(P("taken.txt")), "taken");
    EXPECT_TRUE(Files().RenameFile(P("new.txt").c_str(), P("old.txt").c_str()));
    EXPECT_EQ(ReadFile(P("new.txt")), "old");
    EXPECT_FALSE(Files().FileExists(P("old.txt").c_str()));
    EXPECT_FALSE(Files().RenameFile(P("x.txt").c_str(), P("old.txt").c_str()));
}

TEST_F(PlatformFileTest, CopyFileInPieces)
{
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {{"big.bin", NoiseData(2 * 1024 * 1024 + 300, 2)}, {"empty.bin", ""}, {"small.txt", "small"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(P(c.name), c.data);
        std::string copy = P(std::string("copy-") + c.name);
        // The old content is longer than both "small" and the empty file, so any tail left from it
        // would show in the comparison.
        WriteFile(copy, "previous contents");
        EXPECT_TRUE(Files().CopyFile(copy.c_str(), P(c.name).c_str()));
        EXPECT_TRUE(ReadFile(copy) == c.data);
    }
    EXPECT_FALSE(Files().CopyFile(P("made.txt").c_str(), P("missing.txt").c_str()));
    // A copy whose source is missing must not leave an empty destination behind.
    EXPECT_FALSE(std::filesystem::exists(P("made.txt")));
}

TEST_F(PlatformFileTest, ReadFileAllocTerminatesTheBuffer)
{
    WriteFile(P("ten.txt"), "0123456789");
    WriteFile(P("empty.txt"), "");
    // A non-null start value shows that the call itself stores the pointer, including the null it
    // stores when there is nothing to return.
    char* buffer = reinterpret_cast<char*>(1);
    EXPECT_EQ(Files().ReadFileAlloc(P("ten.txt").c_str(), &buffer), 10);
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(buffer, "0123456789");
    // The terminator lies one past the returned length, so the buffer holds at least 11 bytes for
    // a file of 10.
    EXPECT_EQ(buffer[10], '\0');
    // The buffer belongs to the caller and is released with free, not delete.
    std::free(buffer);
    buffer = reinterpret_cast<char*>(1);
    EXPECT_EQ(Files().ReadFileAlloc(P("empty.txt").c_str(), &buffer), 0);
    // An empty file succeeds with length 0 but has no buffer, so callers must check the pointer
    // before using it as a string.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(Files().ReadFileAlloc(P("missing.txt").c_str(), &buffer), -1);
    EXPECT_EQ(buffer, nullptr);
}

// A limit refuses a longer file by its length on the open file, before anything is allocated: a
// sparse file of 4 TiB (which no allocation could hold) is refused as quickly as one byte too many.
TEST_F(PlatformFileTest, ReadFileAllocRefusesAFileLongerThanItsLimitWithoutReadingIt)
{
    WriteFile(P("ten.txt"), "0123456789");
    WriteFile(P("huge.cfg"), "bind x quit\n");
    // Extending the file leaves a hole that takes no disk space. The cast comes before the shift
    // because 4 << 40 does not fit an int.
    std::filesystem::resize_file(P("huge.cfg"), uintmax_t(4) << 40);
    struct Case {
        const char* name;
        // The limit is inclusive: ten bytes pass at 10 and are refused at 9. Zero is a real limit
        // too and does not mean unlimited.
        int64 limit;
        int64 expected;
    } cases[] = {
        {"ten.txt", 10, 10},
        {"ten.txt", 9, zadPlatformFile::kFileTooLarge},
        {"ten.txt", 0, zadPlatformFile::kFileTooLarge},
        {"huge.cfg", int64(1) << 20, zadPlatformFile::kFileTooLarge},
        {"missing.txt", 10, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at most " + std::to_string(c.limit));
        char* buffer = reinterpret_cast<char*>(1);
        EXPECT_EQ(Files().ReadFileAlloc(P(c.name).c_str(), &buffer, c.limit), c.expected);
        // Only the successful row expects a positive value, so this split relies on kFileTooLarge
        // not being positive.
        if (c.expected > 0) {
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(std::string(buffer), "0123456789");
        } else {
            EXPECT_EQ(buffer, nullptr);
        }
        // Runs for the refused rows as well, where free(nullptr) does nothing.
        std::free(buffer);
    }
}

// ---- engine paths -----------------------------------------------------------------------------

TEST_F(PlatformFileTest, EnginePathsUseEitherSeparatorAndAnyCase)
{
    WriteFile(P("Data/Sub/File.TXT"), "mixed");
    WriteFile(P("Data/Sub/exact.txt"), "lower");
    // Differs from the previous name only in case, so the test needs a file system that keeps the
    // two apart. Capital letters sort first, which makes this the one found for a spelling that
    // matches neither exactly.
    WriteFile(P("Data/Sub/EXACT.txt"), "upper");
    struct Case {
        std::string path;
        const char* contents; // null: not found
    } cases[] = {
        {P("Data/Sub/File.TXT"), "mixed"},    {P("data\\sub\\file.txt"), "mixed"},
        {P("DATA/SUB\\FILE.txt"), "mixed"},   {P("Data\\Sub\\exact.txt"), "lower"}, // the exact name wins
        {P("Data/Sub/EXACT.txt"), "upper"},   {P("data/sub/Exact.TXT"), "upper"}, // else the first match in name order
        {P("data/sub/missing.txt"), nullptr}, {P("data/none/file.txt"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Files().FileExists(c.path.c_str()), c.contents != nullptr);
        char* buffer = nullptr;
        int64 length = Files().ReadFileAlloc(c.path.c_str(), &buffer);
        if (c.contents) {
            EXPECT_EQ(length, static_cast<int64>(std::strlen(c.contents)));
            EXPECT_STREQ(buffer, c.contents);
        } else {
            EXPECT_EQ(length, -1);
        }
        std::free(buffer);
    }
    // Rewriting under another case replaces the existing file; a new name keeps its spelling.
    zadFileHandle* w = Files().OpenFileWrite(P("data\\SUB\\file.txt").c_str(), false);
    ASSERT_NE(w, nullptr);
    w->Write("rewritten", 9);
    delete w;
    EXPECT_EQ(ReadFile(P("Data/Sub/File.TXT")), "rewritten");
    // Opening and closing alone creates the file. The folder part is matched to the existing
    // Data/Sub, and only the last name is taken as written.
    delete Files().OpenFileWrite(P("data/sub/New.Txt").c_str(), false);
    EXPECT_TRUE(std::filesystem::exists(P("Data/Sub/New.Txt")));
    EXPECT_TRUE(Files().DirectoryExists(P("DATA\\sub").c_str()));

    char out[kPlatformMaxPath];
    // The path does not have to exist: parts that match nothing keep their spelling and only the
    // separators change.
    EXPECT_TRUE(Platform_ResolvePath("a\\b/c", out, sizeof(out)));
    EXPECT_STREQ(out, "a/b/c");
    EXPECT_TRUE(Platform_ResolvePath("", out, sizeof(out)));
    EXPECT_STREQ(out, "");
    // Four bytes hold three characters and the terminator. A path that does not fit is refused,
    // not cut, since a shortened path could name another file.
    EXPECT_FALSE(Platform_ResolvePath("abcdef", out, 4));
    EXPECT_FALSE(Platform_ResolvePath(std::string(kPlatformMaxPath + 10, 'x').c_str(), out, sizeof(out)));
}

} // namespace
