// QV::ParsedPath: splitting and rebuilding narrow paths.
#include "engine/files/paths/qv_ParsedPath.h"

#include <algorithm>

#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/files/paths/qv_PathStrings.h"

namespace {

constexpr char kQvPathSeparator = '\\';
constexpr char kQvPathDriveMark = ':';

// The root of a path whose separators are already "\": the drive up to its first ':', a network prefix
// ("\\server"), or nothing.
std::string RootOf(const std::string& path) {
    const std::size_t colon = path.find(kQvPathDriveMark);
    if (colon != std::string::npos) return path.substr(0, colon + 1);
    if (path.size() >= 2 && path[0] == kQvPathSeparator && path[1] == kQvPathSeparator)
        return path.substr(0, path.find(kQvPathSeparator, 2));
    return {};
}

}  // namespace

namespace QV {

ParsedPath::ParsedPath(const std::string& path) {
    std::string text(path);
    std::replace(text.begin(), text.end(), '/', kQvPathSeparator);

    const std::size_t lastSeparator = text.rfind(kQvPathSeparator);
    const std::size_t nameStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    m_fileName = text.substr(nameStart);
    DeriveNameParts();

    m_root = RootOf(text);
    std::size_t at = m_root.size();
    // One separator after the root (or a leading one without root) opens the folders.
    if (at < text.size() && text[at] == kQvPathSeparator) {
        m_fromFileSystemRoot = m_root.empty();
        ++at;
    }
    while (at < nameStart) {
        const std::size_t end = std::min(text.find(kQvPathSeparator, at), nameStart);
        if (end > at) m_folders.push_back(text.substr(at, end - at));
        at = end + 1;
    }
}

void ParsedPath::DeriveNameParts() {
    // The extension is what the engine's own extension cut removes from the canonical form of the name.
    std::string normalised(m_fileName);
    qv_Path_Normalise(normalised);
    m_baseName = normalised;
    qv_Path_RemoveExtensionStd(m_baseName);
    m_extension = m_baseName.size() < normalised.size() ? normalised.substr(m_baseName.size() + 1) : std::string();
}

std::string ParsedPath::JoinFolders(char separator) const {
    std::string out;
    for (const std::string& folder : m_folders) {
        out += folder;
        out += separator;
    }
    return out;
}

std::string ParsedPath::GetFolder() const { return JoinFolders(kQvPathSeparator); }

std::string ParsedPath::GetFullFolder() const {
    return m_root.empty() ? GetFolder() : m_root + kQvPathSeparator + GetFolder();
}

std::string ParsedPath::GetFullPath() const { return GetFullFolder() + m_fileName; }
std::string ParsedPath::GetFullPathNoExtension() const { return GetFullFolder() + m_baseName; }
std::string ParsedPath::GetDottedName() const { return JoinFolders('.') + m_baseName; }
std::string ParsedPath::GetDottedFileName() const { return JoinFolders('.') + m_fileName; }

void ParsedPath::SetExtension(const std::string& extension) { SetFileName(m_baseName + "." + extension); }

void ParsedPath::SetFileName(const std::string& name) {
    m_fileName = name;
    DeriveNameParts();
}

void ParsedPath::AppendFolders(const ParsedPath& other) {
    m_folders.insert(m_folders.end(), other.m_folders.begin(), other.m_folders.end());
}

}  // namespace QV
