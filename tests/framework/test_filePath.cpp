// ctest-process: shared
// Paths taken apart and rebuilt, and the paths the engine builds opened on this system.
#include "framework/filePath.h"

#include "support/fileHelpers.h"

#include <string>
#include <vector>

using namespace filetest;

namespace {

// Copies the directory names, outermost first, into plain strings so that a whole list can be
// compared at once.
std::vector<std::string> Directories(const zadFilePath& p)
{
    std::vector<std::string> out;
    for (int i = 0; i < p.GetNumDirectories(); ++i) {
        out.push_back(p.GetDirectory(static_cast<uint>(i)).c_str());
    }
    return out;
}

const std::string kGuid = "Volume{01234567-89ab-cdef-0123-456789abcdef}";

// One input text and what each accessor must return for it. hasExtension is kept apart from
// extension because "file." has an extension that is empty, while "c" has none.
struct ParseCase {
    std::string text;
    std::string volume;
    std::vector<std::string> directories;
    std::string name;
    std::string extension;
    bool hasExtension;
    bool relative;
    std::string fullPath;
    std::string slashPath;
};

TEST(FilePath, ParsesAndRebuildsPaths)
{
    // Some rows mark the borders of the rules. "D:file.txt" has a volume and is still relative,
    // "1:x" is a plain name because a digit is no drive letter, and a name that starts with its
    // only dot has no extension. Repeated separators collapse into one. SlashPath leaves out the
    // volume, and it uses forward slashes only for paths that have none.
    const ParseCase cases[] = {
        {"D:/dir/sub/file.txt",
         "D",
         {"dir", "sub"},
         "file",
         "txt",
         true,
         false,
         "D:\\dir\\sub\\file.txt",
         "\\dir\\sub\\file.txt"},
        {"dir/sub/file.txt", "", {"dir", "sub"}, "file", "txt", true, true, "dir\\sub\\file.txt", "dir/sub/file.txt"},
        {"dir\\sub\\file.txt", "", {"dir", "sub"}, "file", "txt", true, true, "dir\\sub\\file.txt", "dir/sub/file.txt"},
        {"/data/x.png", "", {"data"}, "x", "png", true, false, "\\data\\x.png", "/data/x.png"},
        {"//server/share/a.txt",
         "server",
         {"share"},
         "a",
         "txt",
         true,
         false,
         "\\\\server\\share\\a.txt",
         "\\share\\a.txt"},
        {"\\\\?\\" + kGuid + "\\dir\\f.txt",
         kGuid,
         {"dir"},
         "f",
         "txt",
         true,
         false,
         "\\\\?\\" + kGuid + "\\dir\\f.txt",
         "\\dir\\f.txt"},
        {"D:file.txt", "D", {}, "file", "txt", true, true, "D:file.txt", "file.txt"},
        {".hidden", "", {}, ".hidden", "", false, true, ".hidden", ".hidden"},
        {"dir/.hidden", "", {"dir"}, ".hidden", "", false, true, "dir\\.hidden", "dir/.hidden"},
        {"a.b/c", "", {"a.b"}, "c", "", false, true, "a.b\\c", "a.b/c"},
        {"file.", "", {}, "file", "", true, true, "file.", "file."},
        {"c:x", "c", {}, "x", "", false, true, "c:x", "x"},
        {"1:x", "", {}, "1:x", "", false, true, "1:x", "1:x"},
        {"/", "", {}, "", "", false, false, "\\", "/"},
        {"a//b///c.d", "", {"a", "b"}, "c", "d", true, true, "a\\b\\c.d", "a/b/c.d"},
        {"", "", {}, "", "", false, true, "", ""},
    };
    for (const ParseCase& c : cases) {
        // Adds the input text to any failure in this pass, since the line number alone would not
        // tell which row failed.
        SCOPED_TRACE(c.text);
        zadFilePath p{zadStr(c.text.c_str())};
        EXPECT_STREQ(p.Volume().c_str(), c.volume.c_str());
        EXPECT_EQ(Directories(p), c.directories);
        EXPECT_STREQ(p.Name().c_str(), c.name.c_str());
        EXPECT_STREQ(p.Extension().c_str(), c.extension.c_str());
        EXPECT_EQ(p.HasExtension(), c.hasExtension);
        EXPECT_EQ(p.IsRelative(), c.relative);
        // Absolute needs both a root and a volume. "/data/x.png" has a root but no volume, so it
        // is neither relative nor absolute, and the two accessors are not opposites.
        EXPECT_EQ(p.IsAbsolute(), !c.relative && !c.volume.empty());
        EXPECT_STREQ(p.FullPath().c_str(), c.fullPath.c_str());
        EXPECT_STREQ(p.SlashPath().c_str(), c.slashPath.c_str());
    }
}

TEST(FilePath, VolumeTexts)
{
    // The separators that parsing strips are put back: a drive gets its colon, a server its two
    // backslashes, and a path without a volume gives an empty text.
    struct Case {
        const char* path;
        std::string volumeText;
    } cases[] = {
        {"D:/x", "D:"},
        {"//server/share/x", "\\\\server"},
        {"dir/x", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(zadFilePath(c.path).VolumeText().c_str(), c.volumeText.c_str()) << c.path;
    }
    std::string guidPath = "\\\\?\\" + kGuid + "\\x";
    EXPECT_EQ(std::string(zadFilePath(guidPath.c_str()).VolumeText().c_str()), "\\\\?\\" + kGuid);
    EXPECT_TRUE(zadFilePath::IsVolumeGuidPath(zadStr(("\\\\?\\" + kGuid + "\\").c_str())));
    // The closing backslash after the brace is required; the bare volume name does not count as a
    // path.
    EXPECT_FALSE(zadFilePath::IsVolumeGuidPath(zadStr(("\\\\?\\" + kGuid).c_str())));
    // Exactly two leading separators, of either kind and even mixed, must be followed by something
    // else. A third separator or the end of the text fails.
    EXPECT_TRUE(zadFilePath::IsNetworkPath("//a"));
    EXPECT_TRUE(zadFilePath::IsNetworkPath("\\/a"));
    EXPECT_FALSE(zadFilePath::IsNetworkPath("///a"));
    EXPECT_FALSE(zadFilePath::IsNetworkPath("//"));
}

TEST(FilePath, BuildDirectoryFlags)
{
    zadFilePath relative("dir/sub/file.txt");
    zadFilePath withVolume("D:/dir/sub/file.txt");
    zadFilePath rooted("/dir/sub/file.txt");
    struct Case {
        const zadFilePath* path;
        int flags;
        const char* expected;
    } cases[] = {
        {&relative, 0, "dir\\sub"},         {&relative, 2, "dir\\sub\\"},
        {&relative, 8, "dir/sub"},          {&relative, 8 | 4, "dir\\sub"},
        {&relative, 1 | 2 | 8, "dir/sub/"}, {&withVolume, 8, "\\dir\\sub"},
        {&withVolume, 1, "D:\\dir\\sub"},   {&withVolume, 1 | 2 | 8, "D:\\dir\\sub\\"},
        {&rooted, 8 | 2, "/dir/sub/"},      {&rooted, 1, "\\dir\\sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_STREQ(c.path->BuildDirectory(c.flags).c_str(), c.expected);
    }
}

TEST(FilePath, SettersReplaceTheirParts)
{
    zadFilePath p;
    EXPECT_FALSE(p.IsSet());
    EXPECT_TRUE(p.IsRelative());

    p.SetDirectoryFile("D:/games/corvath", "profile.zdict");
    EXPECT_STREQ(p.FullPath().c_str(), "D:\\games\\corvath\\profile.zdict");
    EXPECT_TRUE(p.IsAbsolute());
    EXPECT_TRUE(p.IsSet());

    // Only the last part of the argument is used. The path keeps its own directories, and
    // "ignored/dir" is dropped.
    p.SetFileName("ignored/dir/save.sav");
    EXPECT_STREQ(p.FullPath().c_str(), "D:\\games\\corvath\\save.sav");
    // An empty extension is refused with false, yet the old "sav" is gone afterwards. Ending the
    // name in a bare dot takes the separate SetEmptyExtension call.
    EXPECT_FALSE(p.SetExtension(""));
    EXPECT_STREQ(p.FileName().c_str(), "save");
    p.SetEmptyExtension();
    EXPECT_STREQ(p.FileName().c_str(), "save.");
    EXPECT_TRUE(p.SetExtension("bak"));
    EXPECT_STREQ(p.FileName().c_str(), "save.bak");
    p.RemoveExtension();
    EXPECT_STREQ(p.FileName().c_str(), "save");

    p.SetFromDirectory("E:/mods/pack", "readme", "txt");
    EXPECT_STREQ(p.FullPath().c_str(), "E:\\mods\\pack\\readme.txt");
    // The final true keeps the dot for an empty extension, giving "alpha." instead of "alpha".
    p.SetParts("", "levels/alpha", "alpha", "", true);
    EXPECT_STREQ(p.SlashPath().c_str(), "levels/alpha/alpha.");
    p.SetParts("", "levels/alpha", "alpha", "mxv");
    EXPECT_STREQ(p.SlashPath().c_str(), "levels/alpha/alpha.mxv");

    // Replaces the directories and also clears the name left by the previous call.
    p.SetDirectory("saves");
    EXPECT_EQ(Directories(p), std::vector<std::string>{"saves"});
    EXPECT_STREQ(p.Name().c_str(), "");
    // A leading separator makes the path rooted, and an empty text makes it relative again with no
    // directories.
    p.SetDirectoryText("/a/b");
    EXPECT_FALSE(p.IsRelative());
    EXPECT_EQ(Directories(p), (std::vector<std::string>{"a", "b"}));
    p.SetDirectoryText("");
    EXPECT_TRUE(p.IsRelative());
    EXPECT_EQ(p.GetNumDirectories(), 0);

    p = zadStr("x/y.z");
    EXPECT_STREQ(p.SlashPath().c_str(), "x/y.z");
    p.Clear();
    EXPECT_FALSE(p.IsSet());
}

// The name argument of this constructor must hold no volume or directory, whereas SetFileName
// strips them. The second statement asks for index 5 of a path with the single directory "a". Each
// runs in a child process, and the parentheses are escaped because the expected message is a
// regular expression.
TEST(FilePathDeathTest, FileNameWithDirectoriesAsserts)
{
    EXPECT_DEATH(zadFilePath("dir", "sub/file.txt"), "Condition: voltmp.IsEmpty\\(\\) && pathtmp.IsEmpty\\(\\)");
    EXPECT_DEATH(zadFilePath("a/b").GetDirectory(5), "Condition: index < m_dwSize");
}

TEST(FilePath, DirectoriesAreAddedOnlyAsPlainNames)
{
    zadFilePath p;
    // Separators, a volume and an empty name are all refused, and the path stays unchanged in each
    // case.
    for (const char* bad : {"a/b", "c:", "", "x\\y"}) {
        EXPECT_FALSE(p.AddDirectory(bad)) << bad;
        EXPECT_FALSE(p.PrependDirectory(bad)) << bad;
    }
    EXPECT_EQ(p.GetNumDirectories(), 0);
    EXPECT_STREQ(p.GetLastDirectory().c_str(), "");
    // Removing from an empty list is allowed and leaves the path usable, as the next prepend
    // shows.
    p.RemoveLastDirectory();
    EXPECT_TRUE(p.PrependDirectory("first"));
    EXPECT_EQ(Directories(p), std::vector<std::string>{"first"});
    EXPECT_TRUE(p.AddDirectory("b"));
    EXPECT_TRUE(p.AddDirectory("c"));
    EXPECT_TRUE(p.PrependDirectory("zero"));
    EXPECT_EQ(Directories(p), (std::vector<std::string>{"zero", "first", "b", "c"}));
    EXPECT_STREQ(p.GetLastDirectory().c_str(), "c");
    // Indexes start at 0, so this removes "first" and closes the gap. An index past the end, such
    // as 10 below, is ignored, while GetDirectory asserts on one.
    p.RemoveDirectory(1);
    EXPECT_EQ(Directories(p), (std::vector<std::string>{"zero", "b", "c"}));
    p.RemoveLastDirectory();
    EXPECT_EQ(Directories(p), (std::vector<std::string>{"zero", "b"}));
    p.RemoveDirectory(10);
    EXPECT_EQ(p.GetNumDirectories(), 2);
}

TEST(FilePath, CopiesAreIndependentAndMovesEmptyTheSource)
{
    zadFilePath a("D:/one/two/three.txt");
    zadFilePath b(a);
    // Changes both the directory list and the extension of the copy, so storage shared with the
    // original would show in a's path.
    b.AddDirectory("four");
    b.SetExtension("bin");
    EXPECT_STREQ(a.FullPath().c_str(), "D:\\one\\two\\three.txt");
    EXPECT_STREQ(b.FullPath().c_str(), "D:\\one\\two\\four\\three.bin");
    zadFilePath c(static_cast<zadFilePath&&>(b));
    EXPECT_STREQ(c.FullPath().c_str(), "D:\\one\\two\\four\\three.bin");
    // After the move the source is an empty path again, not a second copy.
    EXPECT_FALSE(b.IsSet());
    a = c;
    EXPECT_STREQ(a.FullPath().c_str(), c.FullPath().c_str());
    a = zadFilePath("x");
    EXPECT_STREQ(a.FullPath().c_str(), "x");
}

TEST(FilePath, NormalizeResolvesDotsCaseAndBase)
{
    // In these rows 1 resolves dots, 2 lowers case and 4 completes the path from the base. A
    // rooted path drops a leading "..", while a relative one must keep it. Completion without a
    // base returns false and changes nothing. A rooted path takes only the volume from the base,
    // and one with its own volume ignores the base.
    struct Case {
        const char* directory; // set with SetDirectory
        int flags;
        const char* base;
        bool result;
        std::string volume;
        std::vector<std::string> directories;
        bool relative;
    } cases[] = {
        {"a/./b/../c", 1, "", true, "", {"a", "c"}, true},
        {"/../x", 1, "", true, "", {"x"}, false},
        {"../../x", 1, "", true, "", {"..", "..", "x"}, true},
        {"a/../../b", 1, "", true, "", {"..", "b"}, true},
        {"x/y", 4, "", false, "", {"x", "y"}, true},
        {"x/y", 4, "D:/base", true, "D", {"base", "x", "y"}, false},
        {"x/y", 4, "rel/base", true, "", {"rel", "base", "x", "y"}, true},
        {"/abs/p", 4, "D:/base", true, "D", {"abs", "p"}, false},
        {"E:/keep", 4, "D:/base", true, "E", {"keep"}, false},
        {"x/../..", 1 | 4, "D:/base/sub", true, "D", {"base"}, false},
        {"D:/Dir/MiXed", 2, "", true, "d", {"dir", "mixed"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.directory) + " " + std::to_string(c.flags) + " " + c.base);
        zadFilePath p;
        // SetDirectory treats the last component as a directory too, so the lists above include
        // it. The constructor used for "/../x" below takes that component as the name instead.
        p.SetDirectory(c.directory);
        EXPECT_EQ(p.Normalize(c.flags, c.base), c.result);
        EXPECT_STREQ(p.Volume().c_str(), c.volume.c_str());
        EXPECT_EQ(Directories(p), c.directories);
        EXPECT_EQ(p.IsRelative(), c.relative);
    }
    zadFilePath named("/../x");
    EXPECT_TRUE(named.Normalize(1, ""));
    EXPECT_EQ(named.GetNumDirectories(), 0);
    EXPECT_STREQ(named.SlashPath().c_str(), "/x");
    zadFilePath lower("Dir/NAME.TXT");
    // Lowering case reaches the name and extension as well as the directories.
    lower.Normalize(2, "");
    EXPECT_STREQ(lower.SlashPath().c_str(), "dir/name.txt");
}

TEST(FilePath, PathsBuiltByTheEngineOpenOnThisSystem)
{
    TempDir dir;
    WriteFile(dir / "Saves/Slot1/save_01.sav", "saved");
    zadFilePath file(zadStr((dir / "Saves/Slot1/save_01.sav").c_str()));
    EXPECT_TRUE(file.FileExists());
    EXPECT_FALSE(file.DirectoryExists());
    // FullPath carries backslashes; the file service turns them back.
    EXPECT_NE(std::string(file.FullPath().c_str()).find('\\'), std::string::npos);

    // Here "saves" is the file name, and what exists on disk is a directory, so FileExists must be
    // false.
    zadFilePath joined(zadStr(dir.Path().c_str()), zadStr("saves"));
    EXPECT_FALSE(joined.FileExists());
    // The case of each part differs from what was written to disk, so finding the file requires a
    // lookup that ignores case.
    joined.SetDirectoryFile(zadStr((dir / "saves/slot1").c_str()), "SAVE_01.SAV");
    EXPECT_TRUE(joined.FileExists());
    zadFilePath folder;
    folder.SetDirectory(zadStr((dir / "Saves").c_str()));
    EXPECT_TRUE(folder.DirectoryExists());
    // Changes the path object alone; nothing is created on disk, so the directory is still
    // reported as missing.
    folder.AddDirectory("Missing");
    EXPECT_FALSE(folder.DirectoryExists());
}

} // namespace
