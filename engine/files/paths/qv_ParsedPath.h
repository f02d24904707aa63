// QV::ParsedPath: a narrow path split into its root, folders, file name, base name and extension, and
// rebuilt from them (with or without root or extension, as a dotted module name), or turned into the
// chain of folders it needs.
//
//   "C:/Game/Data/tex.png"   root "C:"  folders Game, Data  file "tex.png"  base "tex"  extension "png"
//   "\\server\share\x"       root "\\server"  folders share  file "x"
//   "a\b\"                    no root  folders a, b  no file name
//   "a.b\c"                   file "c" without extension (the dot is the folder's)
//
// "/" is read as "\"; rebuilt paths use "\". Empty runs between separators are no folders. A plain value:
// copy it freely; no thread rules beyond those of std::string.
#pragma once

#include <string>
#include <vector>

namespace QV {

class ParsedPath {
public:
    explicit ParsedPath(const std::string& path);

    // root + "\" (with a root) + every folder + "\" + file name.
    std::string GetFullPath() const;
    // As GetFullPath with the base name in place of the file name.
    std::string GetFullPathNoExtension() const;
    // root + "\" (with a root) + every folder + "\".
    std::string GetFullFolder() const;
    // Every folder + "\", without the root.
    std::string GetFolder() const;
    std::string GetPathNoExtension() const { return GetFolder() + m_baseName; }
    std::string GetPath() const { return GetFolder() + m_fileName; }
    // Every folder + ".", then the base name ("scripts\cheat_config.lua" gives "scripts.cheat_config").
    std::string GetDottedName() const;
    std::string GetDottedFileName() const;

    // Makes root (or "." without one) + "\" + first folder, then that + "\" + the next, and so on,
    // through the file layer (so "\" separators, any letter case and a drive root work as in every other
    // file access). A path that began with one separator starts at the file system's root instead of
    // ".": it names an absolute folder here, as it names the current drive's root on a drive-letter
    // system. Folders that exist are kept; failures are ignored: the write that needs the folder reports
    // them.
    void CreateFolders() const;

    // The file name becomes base name + "." + extension.
    void SetExtension(const std::string& extension);
    // Sets the file name and derives base name and extension from it.
    void SetFileName(const std::string& name);
    void SetRoot(const std::string& root) { m_root = root; }
    void AppendFolders(const ParsedPath& other);
    void AppendFolder(const std::string& name) { m_folders.push_back(name); }
    void PrependFolder(const std::string& name) { m_folders.insert(m_folders.begin(), name); }

    const std::string& GetFileName() const { return m_fileName; }
    const std::string& GetBaseName() const { return m_baseName; }
    const std::string& GetExtension() const { return m_extension; }
    const std::vector<std::string>& GetFolders() const { return m_folders; }
    const std::string& GetRoot() const { return m_root; }

private:
    void DeriveNameParts();
    std::string JoinFolders(char separator) const;

    std::string m_fileName;
    std::string m_baseName;
    std::string m_extension;
    std::vector<std::string> m_folders;
    std::string m_root;
    bool m_fromFileSystemRoot = false;  // no root, and the path began with one separator
};

}  // namespace QV
