// Content-source lists: the handler, the set's root folder and the mounting of the folders a list
// names.
#include "engine/content/tree/qv_ContentSourceList.h"

#include "engine/content/context/qv_ContentPath.h"
#include "engine/content/tree/qv_ContentDisk.h"
#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_PlatformName.h"
#include "engine/system/text/qv_StringConvert.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Reads an XML list of content folders and mounts the entries that apply to the running platform.
// While XML2_Load parses, the handler moves between its states and only collects the accepted
// entries and the ROOT value. LoadSourceList then sets the root path and hands the entries on in
// document order to AddDataFolderSource, which refuses a folder outside m_dataRoot. Paths are made
// absolute and normalised before they are compared, so both sides of a comparison have the same
// form.
std::string UpperNarrow(const QV::XMLWString& text) {
    std::string out = qv_WideToString(text.c_str());
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Falls back to the qualified name because a SAX parser working without namespaces may report an
// empty local name.
std::string ElementName(const QV::XMLWString& localName, const QV::XMLWString& qName) {
    return UpperNarrow(localName.empty() ? qName : localName);
}

// A whole decimal number that fits 32 bits; false for anything else (empty, trailing text, overflow).
bool ParseDecimal(const std::string& text, std::int32_t& value) {
    if (text.empty()) return false;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would make a good number fail.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // Text such as "12abc" stops at the 'a' and is refused. Where long has 64 bits, 3000000000
    // parses without error and only the range test refuses it. value stays untouched on failure.
    if (errno != 0 || end == text.c_str() || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<std::int32_t>(parsed);
    return true;
}

// True when path lies in folder or below it: compared without regard to case, on whole components.
bool IsInsideFolder(const std::string& path, const std::string& folder) {
    // Trailing separators are dropped so that "C:\Data\" and "C:\Data" name the same folder and
    // the component test below looks at the right character.
    std::string root = folder;
    while (!root.empty() && root.back() == '\\') root.pop_back();
    if (root.empty()) return true;
    if (path.size() < root.size() || strncasecmp(path.c_str(), root.c_str(), root.size()) != 0) return false;
    // A matching prefix is not enough: with root "C:\Data", "C:\Data\Maps" has a separator at
    // index 7 and passes, while "C:\Database" has a 'b' there and fails.
    return path.size() == root.size() || path[root.size()] == '\\';
}

}  // namespace

namespace QV {

bool qv_WADHeader_PlatformMatches(const char* value, const char* platform) {
    if (!value || !platform) return false;
    if (std::strcmp(value, platform) == 0 || std::strcmp(value, "ALL") == 0) return true;
    if (std::strcmp(value, "TOUCH") == 0) {
        return std::strcmp(platform, "IPAD") == 0 || std::strcmp(platform, "ANDROID") == 0 ||
               std::strcmp(platform, "IPHONE") == 0;
    }
    // This rule runs one way: a value of "IPHONE" does not match on "IPAD".
    return std::strcmp(value, "IPAD") == 0 && std::strcmp(platform, "IPHONE") == 0;
}

XMLWADHeaderHandler::XMLWADHeaderHandler(std::vector<XMLWADHeaderEntry>* entries, std::string* rootOut)
    : m_entries(entries), m_root(rootOut) {}

void XMLWADHeaderHandler::SetState(State state) {
    m_previousState = m_state;
    m_state = state;
}

void XMLWADHeaderHandler::startElement(const XMLWString&, const XMLWString& localName, const XMLWString& qName,
                                       const SAX::Attributes<XMLWString>& attributes) {
    const std::string name = ElementName(localName, qName);
    if (m_state == kOutside && name == "WAD_HEADER") {
        for (int i = 0; i < attributes.getLength(); ++i) {
            if (m_root && ElementName(attributes.getLocalName(i), attributes.getQName(i)) == "ROOT") {
                *m_root = qv_WideToString(attributes.getValue(i).c_str());
            }
        }
        SetState(kInList);
        return;
    }
    if (m_state != kInList || name != "ENTRY") return;
    // The state moves for refused entries too, since acceptance is known only after the attributes
    // have been read.
    SetState(kInEntry);
    const char* platform = qv_PlatformName();
    XMLWADHeaderEntry entry;
    bool accepted = false;
    for (int i = 0; i < attributes.getLength(); ++i) {
        const std::string attribute = ElementName(attributes.getLocalName(i), attributes.getQName(i));
        const std::string value = qv_WideToString(attributes.getValue(i).c_str());
        if (attribute == "PLATFORM") {
            accepted = accepted || qv_WADHeader_PlatformMatches(value.c_str(), platform);
        } else if (!accepted) {
            continue;
        } else if (attribute == "SOURCE") {
            entry.source = value;
        } else if (attribute == "ALIAS") {
            entry.alias = value;
        } else if (attribute == "ORDER") {
            std::int32_t order = 1;
            // The number is taken whole or not at all: "5x" gives 1, not 5.
            entry.order = ParseDecimal(value, order) ? order : 1;
        }
    }
    // An accepted entry without a SOURCE is stored as well; LoadSourceList logs and skips it.
    if (accepted && m_entries) m_entries->push_back(std::move(entry));
}

void XMLWADHeaderHandler::endElement(const XMLWString&, const XMLWString& localName, const XMLWString& qName) {
    const std::string name = ElementName(localName, qName);
    // State and name must both fit, so the end tags of unknown elements change nothing.
    if (m_state == kInEntry && name == "ENTRY") {
        SetState(kInList);
    } else if (m_state == kInList && name == "WAD_HEADER") {
        SetState(kOutside);
    }
}

// ---- The set's side -------------------------------------------------------------------------------

void ContentSource::SetRoot(const char* root, const char* listPath) {
    std::string folder;
    if (!qv_Path_MakeAbsolute(listPath, folder)) return;
    const std::size_t slash = folder.find_last_of('\\');
    // Cuts the list's file name but keeps the separator, so root is taken relative to the folder
    // that holds the list: "C:\Game\list.xml" leaves "C:\Game\".
    folder.erase(slash == std::string::npos ? 0 : slash + 1);
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    folder += root ? root : "";
    qv_ContentPath_Normalise(folder);
    SetRootPath(folder.c_str());
}

void ContentSource::SetDataRoot(const char* path) {
    m_dataRoot = path ? path : "";
    // Normalised like the folders in AddDataFolderSource, because IsInsideFolder compares plain
    // text.
    qv_ContentPath_Normalise(m_dataRoot);
}

int ContentSource::AddDataFolderSource(const char* folder, const char* alias, bool recursive, std::uint32_t order) {
    std::string absolute;
    if (!folder || !qv_Path_MakeAbsolute(folder, absolute)) return 30;
    // Must come before the folder test, which should judge the same spelling that is mounted.
    qv_ContentPath_Normalise(absolute);
    // Lists come with the data (and with mods): a folder they name must stay inside the data.
    if (!IsInsideFolder(absolute, m_dataRoot)) {
        qv_Log("Content: mount outside data root refused: \"%s\" (data root \"%s\")", absolute.c_str(), m_dataRoot.c_str());
        return 30;
    }
    CINodeTree* tree = GetMainTree();
    if (!tree) return 30;
    return tree->MountLooseFolder(absolute.c_str(), alias, recursive, order, nullptr);
}

void ContentSource::LoadSourceList(const char* path) {
    if (!path) return;
    std::vector<XMLWADHeaderEntry> entries;
    std::string root;
    XMLWADHeaderHandler handler(&entries, &root);
    XML2_Load(XMLPath(path), handler, false);
    // A missing or empty ROOT keeps the current root path. Otherwise the root is set before the
    // first source is made absolute.
    if (!root.empty()) SetRoot(root.c_str(), path);
    for (const XMLWADHeaderEntry& entry : entries) {
        if (entry.source.empty()) {
            // An empty folder made absolute would be the working folder itself.
            qv_Log("Content: an entry of \"%s\" names no source folder; skipped", path);
            continue;
        }
        std::string absolute;
        if (!qv_Path_MakeAbsolute(entry.source.c_str(), absolute)) continue;
        qv_ContentPath_Normalise(absolute);
        // The look-up needs the normalised path. When the name is already mounted, this entry's
        // alias and order are dropped.
        if (HasMountNamed(absolute.c_str())) continue;
        std::string alias = entry.alias;
        qv_ContentPath_Normalise(alias);
        // The result is not used, so a refused folder does not stop the entries after it.
        AddDataFolderSource(absolute.c_str(), alias.c_str(), true, static_cast<std::uint32_t>(entry.order));
    }
}

}  // namespace QV
