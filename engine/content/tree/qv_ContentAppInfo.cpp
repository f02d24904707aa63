// The application-information file: folder sections and loose-folder sources described in XML.
//
//   <ApplicationInfo>
//     <ContentPath Name="[SCRIPTS]">
//       <Path Priority="1" Tag="Core">Data_Core/Content/Scripts</Path>
//     </ContentPath>
//     <ContentSource Root="..\..">
//       <Source Alias="Data_Core" Recursive="true" Order="2">Data_Core</Source>
//     </ContentSource>
//   </ApplicationInfo>
//
// A ContentPath rebuilds its section from scratch: the two "Default" entries every section starts
// with (the content root as "" and ".", order 255), then one entry per Path with text, in document
// order, "/" turned into "\". Element names are compared without regard to case, attribute names
// exactly. Texts are narrowed (characters from 255 up become spaces) and cut to 259 characters.
#include "engine/content/tree/qv_ContentSource.h"

#include "engine/content/tree/qv_ContentNode.h"
#include "engine/files/xml/qv_XmlDoc.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr std::int32_t kTextChars = 260;
constexpr std::int32_t kRecursiveChars = 64;

bool NameIs(qvXmlDoc* doc, qvXmlNode* node, const char* name) {
    char buffer[32];
    qv_XmlDoc_NameToBuffer(doc, node, buffer);
    return strcasecmp(buffer, name) == 0;
}

// The attribute's text, or fallback when the element has no such attribute.
std::string Attribute(qvXmlDoc* doc, qvXmlNode* node, const char* name, const char* fallback,
                      std::int32_t capacity = kTextChars) {
    qvXmlAttr* attribute = qv_XmlDoc_FindAttribute(doc, node, nullptr, name);
    if (!attribute) return fallback;
    char buffer[kTextChars];
    return qv_XmlDoc_AttributeValueToBuffer(doc, attribute, buffer, capacity);
}

// A decimal attribute; fallback when it is missing or not a whole number.
std::uint32_t NumberAttribute(qvXmlDoc* doc, qvXmlNode* node, const char* name, std::uint32_t fallback) {
    const std::string text = Attribute(doc, node, name, "");
    if (text.empty()) return fallback;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > static_cast<long>(UINT32_MAX)) return fallback;
    return static_cast<std::uint32_t>(value);
}

std::string Text(qvXmlDoc* doc, qvXmlNode* node) {
    char buffer[kTextChars];
    buffer[0] = '\0';
    qv_XmlDoc_GetTextToBuffer(doc, node, buffer, kTextChars);
    return buffer;
}

void ReadContentPath(qvXmlDoc* doc, qvXmlNode* element, QV::SectionList& sections) {
    std::string section = Attribute(doc, element, "Name", "");
    if (section.empty()) return;
    for (char& c : section) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    sections.RemoveSection(section.c_str());
    sections.AddEntry(section.c_str(), "", "Default", 255);
    sections.AddEntry(section.c_str(), ".", "Default", 255);
    for (qvXmlNode* path = qv_XmlDoc_NextChild(doc, element, nullptr); path; path = qv_XmlDoc_NextChild(doc, element, path)) {
        if (!NameIs(doc, path, "Path")) continue;
        std::string folder = Text(doc, path);
        if (folder.empty()) continue;
        for (char& c : folder) {
            if (c == '/') c = '\\';
        }
        const std::string tag = Attribute(doc, path, "Tag", "");
        sections.AddEntry(section.c_str(), folder.c_str(), tag.c_str(), NumberAttribute(doc, path, "Priority", 1));
    }
}

}  // namespace

namespace QV {

ContentNode* ContentSource::LoadAppInfo(const char* path, bool takeSources) {
    if (!path) return nullptr;
    if (qvXmlDoc* doc = qv_XmlDoc_Load(path)) {
        qvXmlNode* root = qv_XmlDoc_NextChild(doc, nullptr, nullptr);
        if (root && NameIs(doc, root, "ApplicationInfo")) {
            for (qvXmlNode* child = qv_XmlDoc_NextChild(doc, root, nullptr); child; child = qv_XmlDoc_NextChild(doc, root, child)) {
                if (NameIs(doc, child, "ContentPath")) {
                    ReadContentPath(doc, child, *m_sections);
                } else if (takeSources && NameIs(doc, child, "ContentSource")) {
                    if (qv_XmlDoc_FindAttribute(doc, child, nullptr, "Root")) {
                        SetRoot(Attribute(doc, child, "Root", "").c_str(), path);
                    }
                    for (qvXmlNode* source = qv_XmlDoc_NextChild(doc, child, nullptr); source;
                         source = qv_XmlDoc_NextChild(doc, child, source)) {
                        if (!NameIs(doc, source, "Source")) continue;
                        const std::string alias = Attribute(doc, source, "Alias", "");
                        const bool recursive =
                            strcasecmp(Attribute(doc, source, "Recursive", "", kRecursiveChars).c_str(), "true") == 0;
                        const std::uint32_t order = NumberAttribute(doc, source, "Order", 1);
                        const std::string text = Text(doc, source);
                        if (text.empty()) continue;
                        std::string folder = m_rootPath;
                        if (!folder.empty() && folder.back() != '\\') folder += '\\';
                        folder += text;
                        AddDataFolderSource(folder.c_str(), alias.c_str(), recursive, order);
                    }
                }
            }
        }
        qv_XmlDoc_Free(doc);
    }
    ContentNode* node = FindPath(path, nullptr, nullptr);
    if (!node) return nullptr;
    MarkNodeOpened(node);
    return node->IsMultiSource() ? nullptr : node;
}

}  // namespace QV
