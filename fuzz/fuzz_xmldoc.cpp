// Fuzzes the XML readers with arbitrary bytes:
//   - the SAX layer's memory parse, in both flavours (16-bit and UTF-8 strings), into a handler that
//     reads every attribute of every start tag and asks the locator where it stands;
//   - the SAX spreadsheet workbook (parsed from memory), walked with its cursors;
//   - the light document reader, loaded from a file as the engine loads it, then walked node by node
//     (names, prefixes, attributes, texts, numbers, content walk, searches);
//   - the sheet reader over the document reader and the string table's spreadsheet reader, on the same
//     file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/xml/qv_XMLHandler.h"
#include "engine/files/xml/qv_XmlDoc.h"
#include "engine/files/sheets/qv_XmlSheet.h"
#include "engine/files/sheets/qv_XmlSheetStringTable.h"
#include "engine/files/sheets/qv_XmlSheetWorkbook.h"
#include "engine/system/text/qv_WStringPool.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// A handler that touches everything a start tag carries.
template <class S>
class QvFuzzXmlHandler : public QV::XMLHandler<S> {
public:
    // Adding up the sizes makes the handler use each string the parser hands over, so a bad
    // reference shows up here. With no attributes the loop still runs once, for index 0, which is
    // then the one past the end.
    void startElement(const S& uri, const S& local, const S& qualified, const QV::SAX::Attributes<S>& attributes) override {
        m_total += uri.size() + local.size() + qualified.size();
        for (int i = 0; i <= attributes.getLength(); ++i) {  // one past the end: an empty string
            m_total += attributes.getURI(i).size() + attributes.getLocalName(i).size() +
                       attributes.getQName(i).size() + attributes.getValue(i).size() + attributes.getType(i).size();
        }
        // Looks a value up by name as well as by index; the guard is there because the name is
        // taken from attribute 0.
        if (attributes.getLength() > 0) attributes.getValue(attributes.getQName(0));
        // The locator may be null. The base class depends on S, so its member is only found
        // through "this->".
        if (const QV::SAX::Locator<S>* locator = this->GetLocator())
            m_total += static_cast<std::size_t>(locator->getLineNumber() + locator->getColumnNumber());
    }
    void characters(const S& text) override { m_total += text.size(); }
    void processingInstruction(const S& target, const S& data) override { m_total += target.size() + data.size(); }
    void comment(const S& text) override { m_total += text.size(); }
    void skippedEntity(const S& name) override { m_total += name.size(); }

private:
    std::size_t m_total = 0;
};

std::int32_t QvFuzzXmlOnElement(qvXmlDoc*, qvXmlNode*, void*) { return 0; }
// The callback owns the string it is given and has to delete it, or each text run of the document
// would leak.
std::int32_t QvFuzzXmlOnText(qvXmlDoc*, std::u16string* text, void*) {
    qv_WString_Delete(text);
    return 0;
}

// Puts one node through the reader's calls. The buffer is reused for each result, so a value in it
// lasts only until the next call.
void QvFuzzXmlWalkNode(qvXmlDoc* doc, qvXmlNode* node) {
    char buffer[64];
    qv_XmlDoc_NameToBuffer(doc, node, buffer);
    qv_XmlDoc_PrefixToBuffer(doc, node, buffer, sizeof buffer);
    // Passing null asks for the first attribute, and passing an attribute asks for the one after
    // it, until null comes back.
    for (qvXmlAttr* attribute = qv_XmlDoc_NextAttribute(doc, node, nullptr); attribute;
         attribute = qv_XmlDoc_NextAttribute(doc, node, attribute)) {
        qv_XmlDoc_AttributeNameToBuffer(doc, attribute, buffer, sizeof buffer);
        qv_XmlDoc_AttributePrefixToBuffer(doc, attribute, buffer, sizeof buffer);
        qv_XmlDoc_AttributeValueToBuffer(doc, attribute, buffer, sizeof buffer);
        // Both conversions run on whatever text the value holds, so they meet words and empty
        // values as well as numbers.
        qv_XmlDoc_AttributeInt(doc, attribute);
        qv_XmlDoc_AttributeFloat(doc, attribute);
    }
    qv_XmlDoc_FindAttribute(doc, node, "ss", "Index");
    qv_XmlDoc_GetAttributeInt(doc, node, "Index");
    qv_XmlDoc_GetTextToBuffer(doc, node, buffer, sizeof buffer);
    // The returned string belongs to the caller, as does the one from the substring call below;
    // both are deleted at once.
    qv_WString_Delete(qv_XmlDoc_GetText(doc, node));
    std::int32_t number = 0;
    float real = 0.0f;
    qv_XmlDoc_GetTextInt(doc, node, number);
    qv_XmlDoc_GetTextFloat(doc, node, real);
    // Starting both at zero means the substring call gets the empty range 0 to 0 if no range is
    // filled in.
    std::int32_t start = 0;
    std::int32_t end = 0;
    qv_XmlDoc_TextRange(node, start, end);
    qv_WString_Delete(qv_XmlDoc_Substring(doc, start, end));
    qv_XmlDoc_ForEachContent(doc, node, nullptr, &QvFuzzXmlOnElement, &QvFuzzXmlOnText, nullptr);
}

void QvFuzzXmlDocument(const char* path) {
    qvXmlDoc* doc = qv_XmlDoc_Load(path);
    if (!doc) return;
    // Every node in document order (the tree's depth is bounded by the reader).
    int visited = 0;
    // Walks without recursion: down to the first child if there is one, otherwise up through the
    // parents until one has a next sibling. For a holding b and d, with c inside b, the order is
    // a, b, c, d. Climbing past the root gives null, which ends the loop.
    for (qvXmlNode* node = doc->root; node && visited < 100000; ++visited) {
        QvFuzzXmlWalkNode(doc, node);
        if (node->first_child) {
            node = node->first_child;
            continue;
        }
        while (node && !node->next) node = node->parent;
        if (node) node = node->next;
    }
    const std::u16string data_name = u"Data";
    qv_XmlDoc_FindElement(doc, nullptr, nullptr, &data_name, true);
    qv_XmlDoc_FindElementByName(doc, nullptr, "Row");
    // Comes last because the nodes and attributes used above are reached through the document.
    qv_XmlDoc_Free(doc);
}

// Tries the typed cell reads in turn on up to 64 rows, whatever the cells contain, so text meets
// the number readers too.
void QvFuzzXmlSheet(const char* path) {
    qvWorkbook* workbook = qv_Sheet_Load(path);
    if (!workbook) return;
    const int sheets = qv_Sheet_GetSheetCount(workbook);
    for (int s = 0; s < sheets && s < 8; ++s) qv_Sheet_GetSheetName(workbook, s);
    int columns = 0;
    int rows = 0;
    qv_Sheet_GetSize(workbook, &columns, &rows);
    char buffer[32];
    // Twelve floats hold the matrix as four rows of three, the shape the cast below gives them;
    // the vector read shares the same space.
    float values[12];
    std::int32_t number = 0;
    for (int row = 0; row < 64; ++row) {
        qv_Sheet_ReadCellText(workbook, buffer, sizeof buffer);
        qv_Sheet_ReadCellVec3(workbook, values);
        qv_Sheet_ReadCellInt(workbook, &number);
        qv_Sheet_ReadCellMatrix(workbook, reinterpret_cast<float(*)[3]>(values));
        if (!qv_Sheet_NextRow(workbook, false)) break;
    }
    qv_Sheet_Seek(workbook, 2, 2);
    // The first seed names its sheet "Text", so this selection has a sheet to find there.
    qv_Sheet_SelectSheet(workbook, "Text");
    qv_Sheet_Free(workbook);
}

// The result of the load is not looked at: the cursors are walked over whatever the parse left, an
// empty workbook included.
void QvFuzzXmlWorkbook(const std::uint8_t* data, std::size_t size) {
    QV::XMLSSWorkbook workbook;
    workbook.LoadMemory(data, size);
    const QV::XMLWString* text = nullptr;
    int column = 0;
    int row = 0;
    // The flag is true only on the first call, for the rows and again for the cells of each row,
    // which starts that walk afresh. The two caps allow at most 64 times 64, or 4096, cells.
    for (int r = 0; r < 64 && workbook.NextRow(r == 0); ++r) {
        for (int c = 0; c < 64 && workbook.NextCell(c == 0); ++c) workbook.GetCell(text);
        workbook.GetPosition(column, row);
    }
    workbook.Seek(3, 2);
    workbook.SelectCell(1);
}

// The first seed is a spreadsheet whose Index attributes skip ahead: its second row puts a cell in
// column 3 straight after column 1. The second brings entities, CDATA, a prefix and a two-byte
// UTF-8 letter. The third ends with four elements still open.
std::vector<std::string> QvFuzzXmlSeeds() {
    return {
        "<?xml version=\"1.0\"?>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
        " <Worksheet ss:Name=\"Text\">\n"
        "  <Table ss:ExpandedColumnCount=\"3\" ss:ExpandedRowCount=\"3\">\n"
        "   <Row><Cell><Data ss:Type=\"String\">TAG</Data></Cell><Cell><Data>English</Data></Cell></Row>\n"
        "   <Row ss:Index=\"2\"><Cell><Data>TITLE</Data></Cell><Cell ss:Index=\"3\"><Data>1.5</Data></Cell></Row>\n"
        "   <Row><Cell><Data>7</Data></Cell><Cell><Data>a &amp; b &lt;c&gt; &#65;&#x42;</Data></Cell></Row>\n"
        "  </Table>\n"
        " </Worksheet>\n"
        "</Workbook>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE root [<!ENTITY e \"entity text\"><!ENTITY ext SYSTEM \"other.xml\">]>\n"
        "<!-- comment --><root a='1' b=\"x &gt; y\"><?pi data?><child>t&e;<![CDATA[<raw>]]></child>"
        "<empty/><p:q xmlns:p=\"urn:p\" p:v=\"2\">caf\xC3\xA9</p:q>&ext;</root>\n",
        "<?xml version=\"1.0\"?><a><b><c><d>unclosed",
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzXmlSeeds());
    qv_File_Init();
    qv_fuzz::SilenceLog();
    // Set up once here, before any input is read, because the walks hand strings back through
    // qv_WString_Delete.
    qv_WString_PoolInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        // The same bytes go through both string flavours, each with its own handler. The block
        // ends the handlers' lives before the other readers run.
        QvFuzzXmlHandler<QV::XMLWString> wide;
        ParseXmlFromMemory(data, size, &wide);
        QvFuzzXmlHandler<QV::XMLString> narrow;
        ParseXmlFromMemory(data, size, &narrow);
    }
    QvFuzzXmlWorkbook(data, size);

    // The readers that take a path: the document reader loads "<path>.XML", found in any case.
    static const qv_fuzz::ScratchFile scratch(".xml");
    // Without the file the readers below have nothing to open; the memory parses above have
    // already run by then.
    if (!scratch.Write(data, size)) return 0;
    // Each reader opens the file for itself, so one that refuses it does not keep the next from
    // trying.
    QvFuzzXmlDocument(scratch.Path());
    QvFuzzXmlSheet(scratch.Path());
    qv_XmlSheet_LoadStringSheet(scratch.Path());
    return 0;
}
