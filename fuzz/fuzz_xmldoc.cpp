// Fuzzes the XML readers with arbitrary bytes: the document reader (loaded from a file, as the engine
// loads it, then walked: names, prefixes, attributes, texts, searches) and the SAX spreadsheet reader
// (parsed from memory).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/files/qv_FileIO.h"
#include "engine/files/qv_XmlDoc.h"
#include "engine/files/qv_XmlSheetWorkbook.h"
#include "engine/system/qv_WStringPool.h"

namespace {

// One file per fuzzing process, rewritten for every input.
const std::string& InputPath() {
    static const std::string path = "/tmp/qv_fuzz_xml_" + std::to_string(::getpid()) + ".xml";
    return path;
}

void WalkNode(qvXmlDoc* doc, qvXmlNode* node) {
    char buffer[64];
    qv_XmlDoc_NameToBuffer(doc, node, buffer);
    qv_XmlDoc_PrefixToBuffer(doc, node, buffer, sizeof buffer);
    for (qvXmlAttr* attribute = qv_XmlDoc_NextAttribute(doc, node, nullptr); attribute;
         attribute = qv_XmlDoc_NextAttribute(doc, node, attribute))
        qv_XmlDoc_AttributeValueToBuffer(doc, attribute, buffer, sizeof buffer);
    qv_XmlDoc_GetTextToBuffer(doc, node, buffer, sizeof buffer);
    qv_WString_Delete(qv_XmlDoc_GetText(doc, node));
    std::int32_t start = 0;
    std::int32_t end = 0;
    qv_XmlDoc_TextRange(node, start, end);
    qv_WString_Delete(qv_XmlDoc_Substring(doc, start, end));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = [] {
        qv_File_Init();
        qv_WString_PoolInit();
        return true;
    }();
    (void)started;

    QV::XMLSSWorkbook workbook;
    workbook.LoadMemory(data, size);

    if (std::FILE* file = std::fopen(InputPath().c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    qvXmlDoc* doc = qv_XmlDoc_Load(InputPath().c_str());
    if (!doc) return 0;
    // Every node in document order (the tree's depth is bounded by the reader).
    int visited = 0;
    for (qvXmlNode* node = doc->root; node && visited < 100000; ++visited) {
        WalkNode(doc, node);
        if (node->first_child) {
            node = node->first_child;
            continue;
        }
        while (node && !node->next) node = node->parent;
        if (node) node = node->next;
    }
    const std::u16string data_name = u"Data";
    qv_XmlDoc_FindElement(doc, nullptr, nullptr, &data_name, true);
    qv_XmlDoc_Free(doc);
    return 0;
}
