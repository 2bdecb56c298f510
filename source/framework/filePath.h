// zadFilePath: a file path taken apart into a volume, a list of directories, a file name and an
// extension, so that one part can be replaced and the text rebuilt with either separator.
//
// Understands drive letters ("D:"), network paths (two separators, a server, a share),
// volume-GUID device paths ("\\?\Volume{...}\") and both '\\' and '/' as separators. Texts are
// built with '\\' for the operating system (the platform file service turns them into '/') and
// with '/' for paths inside packages.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"

class zadFilePath {
public:
    // Flags of BuildDirectory.
    static constexpr int kBuildVolume = 1;            // start with the volume text
    static constexpr int kBuildTrailingSeparator = 2; // a separator after the last directory
    static constexpr int kBuildBackslash = 4;         // '\\' even when kBuildForwardSlash is set
    static constexpr int kBuildForwardSlash = 8;      // '/' (paths with a volume keep '\\')

    // Flags of Normalize.
    static constexpr int kNormalizeDots = 1;      // resolve "." and ".."
    static constexpr int kNormalizeLowerCase = 2; // lower-case 'A' to 'Z' in every part
    static constexpr int kNormalizeBase = 4;      // resolve against the base directory text

    zadFilePath();
    // The directory text is a directory even without a final separator.
    zadFilePath(const zadStr& directory, const zadStr& fileName);
    zadFilePath(const zadStr& path);
    zadFilePath(const char* path);
    zadFilePath(const zadFilePath& other);
    zadFilePath(zadFilePath&& other) noexcept;
    ~zadFilePath();

    zadFilePath& Assign(const zadFilePath& other);
    zadFilePath& MoveAssign(zadFilePath&& other);
    zadFilePath& operator=(const zadFilePath& other) { return Assign(other); }
    zadFilePath& operator=(zadFilePath&& other) noexcept { return MoveAssign(static_cast<zadFilePath&&>(other)); }
    zadFilePath& operator=(const zadStr& path);

    // Setting.
    void Set(const zadStr& path);
    void SetDirectoryFile(const zadStr& directory, const zadStr& fileName);
    void SetDirectory(const zadStr& directory);
    void SetFromDirectory(const zadStr& directoryWithVolume, const zadStr& name, const zadStr& extension);
    void SetParts(const zadStr& volume, const zadStr& directory, const zadStr& name, const zadStr& extension,
                  bool hasExtension);
    void SetParts(const zadStr& volume, const zadStr& directory, const zadStr& name, const zadStr& extension);
    void SetDirectoryText(const zadStr& directory);
    // Name, extension and the extension flag from the text's last component.
    void SetFileName(const zadStr& text);
    bool SetExtension(const zadStr& ext);
    void SetEmptyExtension();
    void RemoveExtension();
    void Clear();

    // Directories. Only plain names (IsFileNameOnly) are added.
    bool AddDirectory(const zadStr& name);
    bool PrependDirectory(const zadStr& name);
    int GetNumDirectories() const;
    const zadStr& GetDirectory(uint index) const;
    zadStr GetLastDirectory() const;
    void RemoveDirectory(uint index);
    void RemoveLastDirectory();

    // Texts.
    zadStr VolumeText() const;
    zadStr BuildDirectory(int flags) const;
    zadStr FileName() const;
    zadStr FullPath() const;
    zadStr SlashPath() const;

    // Queries.
    bool IsSet() const;
    bool IsAbsolute() const;
    bool IsRelative() const { return m_bRelative; }
    bool HasExtension() const { return m_bHasExtension; }
    const zadStr& Volume() const { return m_sVolume; }
    const zadStr& Name() const { return m_sName; }
    const zadStr& Extension() const { return m_sExtension; }
    bool FileExists() const;
    bool DirectoryExists() const;

    bool Normalize(int flags, const zadStr& base);

    // Text helpers of the path parser.
    // Not empty and without ':', '\\' or '/'.
    static bool IsFileNameOnly(const zadStr& text);
    // Longer than 48 characters, begins with "\\?\Volume{" and has '\\' at index 48.
    static bool IsVolumeGuidPath(const zadStr& text);
    // Two separators followed by a character that is not one.
    static bool IsNetworkPath(const zadStr& text);
    static bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
    static void SplitVolume(const zadStr& text, zadStr& volume, zadStr& rest);
    static void SplitPath(const zadStr& text, zadStr& volume, zadStr& directory, zadStr& name, zadStr& extension,
                          bool& hasExtension);

private:
    void StoreDirectories(const zadStr& directory);

    zadStr m_sVolume;
    zadStr m_sName;
    zadStr m_sExtension;
    zadArray<zadStr> m_aDirectories;
    bool m_bHasExtension;
    bool m_bRelative;
};
