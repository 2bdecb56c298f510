/*
 * Takes a path text apart into volume, directories, name and extension, and joins the parts into
 * text again. Set and SetDirectoryFile split with SplitPath, which takes the volume off through
 * SplitVolume; the directory text then goes through StoreDirectories to SetDirectoryText, which
 * fills the list and the relative flag. The volume is stored without its punctuation, which
 * VolumeText restores. FullPath and SlashPath combine BuildDirectory with FileName, while
 * Normalize rewrites the stored parts in place.
 */
#include "framework/filePath.h"

#include "framework/assert.h"
#include "framework/hooks.h"

#include <cstring>
#include <utility>

namespace {

const char kVolumeGuidPrefix[] = "\\\\?\\Volume{";
// The prefix takes 11 characters, the GUID 36 and the closing brace 1, which puts the next
// separator at index 48.
constexpr int kVolumeGuidSeparatorIndex = 48;

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int LastSeparator(const zadStr& text)
{
    for (int i = text.Length() - 1; i >= 0; --i) {
        if (zadFilePath::IsPathSeparator(text.c_str()[i])) {
            return i;
        }
    }
    return -1;
}

int FirstSeparator(const zadStr& text)
{
    for (int i = 0; i < text.Length(); ++i) {
        if (zadFilePath::IsPathSeparator(text.c_str()[i])) {
            return i;
        }
    }
    return -1;
}

void LowerAscii(zadStr& text)
{
    char* p = text.Data();
    if (!p) {
        return;
    }
    for (int i = 0; i < text.Length(); ++i) {
        if (p[i] >= 'A' && p[i] <= 'Z') {
            p[i] = static_cast<char>(p[i] - 'A' + 'a');
        }
    }
}

// The text with its first character dropped when it is a network path longer than 3 characters.
zadStr DirectoryRule(const zadStr& directory)
{
    // SetDirectoryText looks for a volume again and would take the first name after two separators
    // for a server, so "\\a\b" becomes "\a\b". "\\a" can stay: SplitVolume wants at least 4
    // characters.
    if (directory.Length() > 3 && zadFilePath::IsNetworkPath(directory)) {
        return directory.Substr(1);
    }
    return directory;
}

const zadStr& EmptyText()
{
    static const zadStr empty;
    return empty;
}

} // namespace

// ---- text helpers -----------------------------------------------------------------------------

bool zadFilePath::IsFileNameOnly(const zadStr& text)
{
    if (text.IsEmpty()) {
        return false;
    }
    for (int i = 0; i < text.Length(); ++i) {
        char c = text.c_str()[i];
        if (c == ':' || c == '\\' || c == '/') {
            return false;
        }
    }
    return true;
}

bool zadFilePath::IsVolumeGuidPath(const zadStr& text)
{
    return text.Length() > kVolumeGuidSeparatorIndex &&
           std::strncmp(text.c_str(), kVolumeGuidPrefix, sizeof(kVolumeGuidPrefix) - 1) == 0 &&
           text.c_str()[kVolumeGuidSeparatorIndex] == '\\';
}

bool zadFilePath::IsNetworkPath(const zadStr& text)
{
    const char* p = text.c_str();
    return text.Length() >= 3 && IsPathSeparator(p[0]) && IsPathSeparator(p[1]) && !IsPathSeparator(p[2]);
}

// Brings each volume form to "volume:rest" in a copy and cuts at the first colon, which goes to
// neither part: "D:\a" gives "D" and "\a". Without a volume the whole text is the rest.
void zadFilePath::SplitVolume(const zadStr& text, zadStr& volume, zadStr& rest)
{
    zadStr copy(text);
    volume = "";
    bool hasVolume = false;
    if (IsVolumeGuidPath(copy)) {
        // The separator becomes the colon and a new one goes in behind it, so the rest still
        // starts at the root. Without the leading "\\?\" this reads "Volume{...}:\dir", a volume
        // of 44 characters and "\dir".
        copy.Data()[kVolumeGuidSeparatorIndex] = ':';
        copy.Insert("\\", kVolumeGuidSeparatorIndex + 1);
        copy.Erase(0, 4);
        hasVolume = true;
    } else if (copy.Length() >= 4 && IsNetworkPath(copy)) {
        // "\\server\share\x" becomes "server:\share\x": the server is the volume and the share is
        // the first directory.
        copy.Erase(0, 2);
        int sep = FirstSeparator(copy);
        if (sep >= 0) {
            copy.Data()[sep] = ':';
            copy.Insert("\\", sep + 1);
        }
        hasVolume = true;
    } else if (copy.IndexOf(':') == 1 && IsAsciiLetter(copy.c_str()[0])) {
        hasVolume = true;
    }
    if (!hasVolume) {
        rest = copy;
        return;
    }
    int colon = copy.IndexOf(':');
    if (colon < 0) {
        // A network path without a share.
        rest = copy;
        return;
    }
    volume = copy.Left(static_cast<uint>(colon));
    rest = copy.Substr(static_cast<uint>(colon + 1));
}

// "D:\a\b.txt" gives "D", "\a", "b" and "txt". After a final separator the name is empty, so the
// last component counts as a directory.
void zadFilePath::SplitPath(const zadStr& text, zadStr& volume, zadStr& directory, zadStr& name, zadStr& extension,
                            bool& hasExtension)
{
    zadStr rest;
    SplitVolume(text, volume, rest);
    int dot = rest.LastIndexOf('.');
    int sep = LastSeparator(rest);
    bool startsExtension = dot >= 0;
    // A dot starts an extension only inside the last component and not as its first character:
    // ".cfg" and "a\.cfg" have none, and the dot of "a.b\c" belongs to a directory.
    if (dot == 0 || (dot > 0 && IsPathSeparator(rest.c_str()[dot - 1])) || (dot >= 0 && dot < sep)) {
        startsExtension = false;
    }
    if (sep < 0) {
        directory = "";
    } else if (sep == 0) {
        // The root separator is kept because SetDirectoryText recognises an absolute directory by
        // it; "\x.txt" would otherwise become relative.
        directory = rest.Left(1);
    } else {
        directory = rest.Left(static_cast<uint>(sep));
    }
    int nameStart = sep + 1;
    int nameEnd = startsExtension ? dot : rest.Length();
    name = rest.Mid(nameStart, nameEnd - nameStart);
    if (startsExtension) {
        extension = rest.Substr(static_cast<uint>(dot + 1));
        // The flag tells "name.", whose extension is empty, from "name", which has none.
        hasExtension = true;
    } else {
        extension = "";
        hasExtension = false;
    }
}

// ---- construction -----------------------------------------------------------------------------

zadFilePath::zadFilePath() : m_bHasExtension(false), m_bRelative(true)
{
    Clear();
}

zadFilePath::zadFilePath(const zadStr& directory, const zadStr& fileName) : m_bHasExtension(false), m_bRelative(true)
{
    SetDirectoryFile(directory, fileName);
}

zadFilePath::zadFilePath(const zadStr& path) : m_bHasExtension(false), m_bRelative(true)
{
    Set(path);
}

zadFilePath::zadFilePath(const char* path) : m_bHasExtension(false), m_bRelative(true)
{
    Set(zadStr(path));
}

zadFilePath::zadFilePath(const zadFilePath& other) : m_bHasExtension(false), m_bRelative(true)
{
    Assign(other);
}

zadFilePath::zadFilePath(zadFilePath&& other) noexcept : m_bHasExtension(false), m_bRelative(true)
{
    MoveAssign(static_cast<zadFilePath&&>(other));
}

zadFilePath::~zadFilePath() = default;

zadFilePath& zadFilePath::Assign(const zadFilePath& other)
{
    if (this != &other) {
        m_sVolume = other.m_sVolume;
        m_sName = other.m_sName;
        m_sExtension = other.m_sExtension;
        m_aDirectories = other.m_aDirectories;
        m_bHasExtension = other.m_bHasExtension;
        m_bRelative = other.m_bRelative;
    }
    return *this;
}

zadFilePath& zadFilePath::MoveAssign(zadFilePath&& other)
{
    // Without this test, moving a path onto itself would end with its parts cleared.
    if (this != &other) {
        m_sVolume = std::move(other.m_sVolume);
        m_sName = std::move(other.m_sName);
        m_sExtension = std::move(other.m_sExtension);
        m_aDirectories = other.m_aDirectories;
        other.m_aDirectories.Clear();
        m_bHasExtension = other.m_bHasExtension;
        m_bRelative = other.m_bRelative;
        // The source is left as an empty path.
        other.m_sVolume = "";
        other.m_sName = "";
        other.m_sExtension = "";
        other.m_bHasExtension = false;
        other.m_bRelative = true;
    }
    return *this;
}

zadFilePath& zadFilePath::operator=(const zadStr& path)
{
    Set(path);
    return *this;
}

// ---- setting ----------------------------------------------------------------------------------

void zadFilePath::Clear()
{
    m_sVolume = "";
    m_sName = "";
    m_sExtension = "";
    m_aDirectories.Clear();
    m_bHasExtension = false;
    m_bRelative = true;
}

void zadFilePath::StoreDirectories(const zadStr& directory)
{
    SetDirectoryText(DirectoryRule(directory));
}

void zadFilePath::Set(const zadStr& path)
{
    zadStr volume, directory, name, extension;
    bool hasExtension = false;
    SplitPath(path, volume, directory, name, extension, hasExtension);
    // Must come before the volume is stored: SetDirectoryText writes m_sVolume when the directory
    // text holds a volume of its own, and the one split from the whole path has to win.
    StoreDirectories(directory);
    m_sVolume = volume;
    m_sName = name;
    m_sExtension = extension;
    m_bHasExtension = hasExtension;
}

void zadFilePath::SetDirectoryFile(const zadStr& directory, const zadStr& fileName)
{
    zadStr dirText(directory);
    // The final separator keeps SplitPath from taking the last component for a name, as it would
    // the "a" of "D:\a". An empty directory gets none, or it would become the root.
    if (!dirText.IsEmpty() && !IsPathSeparator(dirText.c_str()[dirText.Length() - 1])) {
        dirText += '\\';
    }
    zadStr voltmp, pathtmp, name, extension;
    bool hasExtension = false;
    SplitPath(fileName, voltmp, pathtmp, name, extension, hasExtension);
    ZAD_ASSERT(voltmp.IsEmpty() && pathtmp.IsEmpty());

    zadStr volume, dir, nametmp, exttmp;
    bool dirHasExtension = false;
    SplitPath(dirText, volume, dir, nametmp, exttmp, dirHasExtension);
    ZAD_ASSERT(nametmp.IsEmpty() && exttmp.IsEmpty());

    StoreDirectories(dir);
    m_sVolume = volume;
    m_sName = name;
    m_sExtension = extension;
    m_bHasExtension = hasExtension;
}

void zadFilePath::SetDirectory(const zadStr& directory)
{
    SetDirectoryFile(directory, zadStr());
}

void zadFilePath::SetFromDirectory(const zadStr& directoryWithVolume, const zadStr& name, const zadStr& extension)
{
    zadStr volume, rest;
    SplitVolume(directoryWithVolume, volume, rest);
    // The rest is passed on whole, so its last component stays a directory even without a final
    // separator, unlike in Set.
    SetParts(volume, rest, name, extension);
}

void zadFilePath::SetParts(const zadStr& volume, const zadStr& directory, const zadStr& name, const zadStr& extension,
                           bool hasExtension)
{
    StoreDirectories(directory);
    m_sVolume = volume;
    m_sExtension = extension;
    m_sName = name;
    m_bHasExtension = hasExtension;
}

// An empty extension means no extension here; only the overload with the flag can ask for "name.".
void zadFilePath::SetParts(const zadStr& volume, const zadStr& directory, const zadStr& name, const zadStr& extension)
{
    SetParts(volume, directory, name, extension, !extension.IsEmpty());
}

// Replaces the list and the relative flag, but the stored volume only when the text brings one.
// Callers that already know the volume therefore store it afterwards.
void zadFilePath::SetDirectoryText(const zadStr& directory)
{
    m_aDirectories.Clear();
    if (directory.IsEmpty()) {
        m_bRelative = true;
        return;
    }
    zadStr volume, rest;
    SplitVolume(directory, volume, rest);
    if (!volume.IsEmpty()) {
        m_sVolume = volume;
        // A volume alone, such as "D:", counts as absolute. When text follows, its first character
        // decides instead, so "D:a" is relative.
        m_bRelative = false;
    }
    if (rest.IsEmpty()) {
        return;
    }
    m_bRelative = !IsPathSeparator(rest.c_str()[0]);
    const char* p = rest.c_str();
    int start = 0;
    // Runs one step past the last character so that the end of the text closes a component as a
    // separator does. Empty pieces are skipped: "\a\\b\" gives "a" and "b".
    for (int i = 0; i <= rest.Length(); ++i) {
        if (i == rest.Length() || IsPathSeparator(p[i])) {
            if (i > start) {
                m_aDirectories.Push(rest.Mid(start, i - start));
            }
            start = i + 1;
        }
    }
}

void zadFilePath::SetFileName(const zadStr& text)
{
    zadStr volume, directory, name, extension;
    bool hasExtension = false;
    SplitPath(text, volume, directory, name, extension, hasExtension);
    m_sName = name;
    m_sExtension = extension;
    m_bHasExtension = hasExtension;
}

// Expects the text without its dot, which FileName adds: ".txt" would give "name..txt". An empty
// text removes the extension and returns false.
bool zadFilePath::SetExtension(const zadStr& ext)
{
    m_sExtension = ext;
    m_bHasExtension = !ext.IsEmpty();
    return m_bHasExtension;
}

void zadFilePath::SetEmptyExtension()
{
    m_sExtension = "";
    m_bHasExtension = true;
}

void zadFilePath::RemoveExtension()
{
    m_sExtension = "";
    m_bHasExtension = false;
}

// ---- directories ------------------------------------------------------------------------------

bool zadFilePath::AddDirectory(const zadStr& name)
{
    // A text with separators would put several components into one entry. "." and ".." pass and
    // stay in the list until Normalize resolves them.
    if (!IsFileNameOnly(name)) {
        return false;
    }
    m_aDirectories.Push(name);
    return true;
}

bool zadFilePath::PrependDirectory(const zadStr& name)
{
    if (!IsFileNameOnly(name)) {
        return false;
    }
    zadArray<zadStr> directories;
    directories.Push(name);
    for (uint32 i = 0; i < m_aDirectories.Length(); ++i) {
        directories.Push(m_aDirectories[i]);
    }
    m_aDirectories = directories;
    return true;
}

int zadFilePath::GetNumDirectories() const
{
    return static_cast<int>(m_aDirectories.Length());
}

const zadStr& zadFilePath::GetDirectory(uint index) const
{
    // Checked against the directories in use: slots beyond them hold no text.
    ZAD_ASSERT_MSG(index < m_aDirectories.Length(), "index < m_dwSize");
    if (index >= m_aDirectories.Length()) {
        return EmptyText();
    }
    return m_aDirectories[index];
}

zadStr zadFilePath::GetLastDirectory() const
{
    if (m_aDirectories.Length() == 0) {
        return zadStr();
    }
    return m_aDirectories.Last();
}

void zadFilePath::RemoveDirectory(uint index)
{
    if (index < m_aDirectories.Length()) {
        m_aDirectories.RemoveIndex(index);
    }
}

void zadFilePath::RemoveLastDirectory()
{
    // On an empty list Length() - 1 would not be a valid index.
    if (m_aDirectories.Length() > 0) {
        m_aDirectories.RemoveIndex(m_aDirectories.Length() - 1);
    }
}

// ---- texts ------------------------------------------------------------------------------------

zadStr zadFilePath::VolumeText() const
{
    if (m_sVolume.IsEmpty()) {
        return zadStr();
    }
    if (m_sVolume.Length() == 1) {
        return m_sVolume + ":";
    }
    // Puts back the prefix and the separator that SplitVolume took off, so that the same test
    // recognises the volume.
    if (IsVolumeGuidPath(zadStr("\\\\?\\") + m_sVolume + "\\")) {
        return zadStr("\\\\?\\") + m_sVolume;
    }
    return zadStr("\\\\") + m_sVolume;
}

zadStr zadFilePath::BuildDirectory(int flags) const
{
    // Needed even without kBuildVolume, because the presence of a volume also decides the
    // separator below.
    zadStr volume = VolumeText();
    zadStr out;
    if (flags & kBuildVolume) {
        out += volume;
    }
    char sep = ((flags & kBuildForwardSlash) && !(flags & kBuildBackslash)) ? '/' : '\\';
    if (!volume.IsEmpty()) {
        sep = '\\';
    }
    // The root separator is written here and trailing ones only after a directory, so a root
    // without directories gives one separator, not two.
    if (!m_bRelative) {
        out += sep;
    }
    uint32 count = m_aDirectories.Length();
    for (uint32 i = 0; i < count; ++i) {
        out += m_aDirectories[i];
        if (i + 1 < count || (flags & kBuildTrailingSeparator)) {
            out += sep;
        }
    }
    return out;
}

zadStr zadFilePath::FileName() const
{
    zadStr out(m_sName);
    if (m_bHasExtension) {
        out += '.';
        out += m_sExtension;
    }
    return out;
}

zadStr zadFilePath::FullPath() const
{
    return BuildDirectory(kBuildVolume | kBuildTrailingSeparator) + FileName();
}

zadStr zadFilePath::SlashPath() const
{
    // The volume is left out but still forces the backslash: "a\b.txt" gives "a/b.txt", while
    // "D:\a\b.txt" gives "\a\b.txt".
    return BuildDirectory(kBuildTrailingSeparator | kBuildForwardSlash) + FileName();
}

// ---- queries ----------------------------------------------------------------------------------

bool zadFilePath::IsSet() const
{
    // A volume alone does not count, so a path set from "D:" is still not set.
    return m_aDirectories.Length() > 0 || !m_sName.IsEmpty() || !m_sExtension.IsEmpty() || m_bHasExtension ||
           !m_bRelative;
}

bool zadFilePath::IsAbsolute() const
{
    // "\x" lacks the volume and "D:x" the root, so neither is absolute; "\x" is not relative
    // either.
    return !m_bRelative && !m_sVolume.IsEmpty();
}

bool zadFilePath::FileExists() const
{
    return Foundation_Files().fileExists(FullPath().c_str());
}

bool zadFilePath::DirectoryExists() const
{
    return Foundation_Files().directoryExists(FullPath().c_str());
}

// The order matters: the base is joined before dots are resolved, so a leading ".." can climb into
// it, and "..\x" on "D:\a\b" becomes "D:\a\x". False comes back only when a needed base is empty,
// before anything has changed.
bool zadFilePath::Normalize(int flags, const zadStr& base)
{
    zadArray<zadStr> directories(m_aDirectories);
    // Only what is lacking comes from the base: "\a" on "D:\x" takes the volume and gives "D:\a",
    // while "D:a" on "C:\x" takes the directories and gives "D:\x\a".
    if ((flags & kNormalizeBase) && (m_bRelative || m_sVolume.IsEmpty())) {
        if (base.IsEmpty()) {
            return false;
        }
        zadFilePath basePath;
        basePath.SetDirectory(base);
        if (basePath.IsSet()) {
            if (m_sVolume.IsEmpty()) {
                m_sVolume = basePath.m_sVolume;
            }
            if (m_bRelative) {
                zadArray<zadStr> joined(basePath.m_aDirectories);
                for (uint32 i = 0; i < directories.Length(); ++i) {
                    joined.Push(directories[i]);
                }
                directories = joined;
                // On a relative base the result stays relative.
                if (!basePath.m_bRelative) {
                    m_bRelative = false;
                }
            }
        }
    }

    m_aDirectories.Clear();
    for (uint32 i = 0; i < directories.Length(); ++i) {
        const zadStr& entry = directories[i];
        if (flags & kNormalizeDots) {
            if (!entry.Differs(".")) {
                continue;
            }
            if (!entry.Differs("..")) {
                // ".." removes the entry before it unless that is a ".." kept earlier. With
                // nothing to remove, it is dropped at the root and kept in a relative path:
                // "\a\..\..\b" gives "\b", but "a\..\..\b" gives "..\b".
                uint32 kept = m_aDirectories.Length();
                if (kept > 0 && m_aDirectories[kept - 1].Differs("..")) {
                    m_aDirectories.RemoveIndex(kept - 1);
                    continue;
                }
                if (kept == 0 && !m_bRelative) {
                    continue;
                }
            }
        }
        m_aDirectories.Push(entry);
    }

    if (flags & kNormalizeLowerCase) {
        LowerAscii(m_sVolume);
        LowerAscii(m_sName);
        LowerAscii(m_sExtension);
        for (uint32 i = 0; i < m_aDirectories.Length(); ++i) {
            LowerAscii(m_aDirectories[i]);
        }
    }
    return true;
}
