// The XML readers: attribute lookup and the SAX reader over expat.
#include "engine/files/xml/qv_SAXReader.h"
#include "engine/files/xml/qv_XMLAttributeValue.h"
#include "engine/files/xml/qv_XMLHandler.h"

#include "files_test_support.h"
#include "xml_RecordingHandler.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Attribute lookup by name without regard to case, and the narrowing of the value it hands back.
namespace xml_attribute_value_test {

using Attributes = QV::SAX::Attributes<QV::XMLWString>;

// Append hands back the new entry by reference, so it is filled in place. Both names get the same
// text, as for an attribute without a prefix, and the entry's other members keep whatever Append
// gave them.
void AddAttribute(Attributes& attributes, const char16_t* name, const char16_t* value) {
    Attributes::Entry& entry = attributes.Append();
    entry.qName = name;
    entry.localName = name;
    entry.value = value;
}

// The wanted attribute is the second one, behind a name of the same length, so the lookup has to
// compare characters and go past the first entry. The sentinel "kept" shows that a failed lookup
// leaves the output string alone.
TEST(XmlAttributeValue, FindsTheNameWithoutRegardToCase) {
    Attributes attributes;
    AddAttribute(attributes, u"type", u"engine");
    AddAttribute(attributes, u"NAME", u"Bonnet");
    std::string out = "kept";
    EXPECT_TRUE(XML_FindAttributeValue(attributes, u"name", out));
    EXPECT_EQ(out, "Bonnet");
    // A longer or shorter name is another name: the end of the text takes part in the comparison.
    out = "kept";
    EXPECT_FALSE(XML_FindAttributeValue(attributes, u"nam", out));
    EXPECT_FALSE(XML_FindAttributeValue(attributes, u"names", out));
    EXPECT_EQ(out, "kept");
}

// One value covers the three ranges of a unit: 'A' and 'Z' pass through, U+00E9 fits a byte and
// becomes 0xE9, and U+4E2D does not fit and becomes 0xA4. Merely cutting off the high byte would
// have given 0x2D, a '-', so the test tells replacement from truncation.
TEST(XmlAttributeValue, NarrowsUnitsAbove255ToTheReplacementByte) {
    Attributes attributes;
    AddAttribute(attributes, u"name", u"A\u00e9\u4e2dZ");
    std::string out;
    ASSERT_TRUE(XML_FindAttributeValue(attributes, u"NaMe", out));
    EXPECT_EQ(out, std::string("A\xe9\xa4Z"));
    // The list holds one attribute, so index 5 is out of range. Unlike the failed lookup by name,
    // this call clears the output, which still held the value found above.
    XML_GetAttributeValue(attributes, 5, out);
    EXPECT_EQ(out, "");
}

TEST(XmlAttributeValue, NoAttributesFindNothing) {
    Attributes attributes;
    std::string out = "kept";
    EXPECT_FALSE(XML_FindAttributeValue(attributes, u"name", out));
    EXPECT_EQ(out, "kept");
}

}  // namespace xml_attribute_value_test

// The SAX reader over expat: names and namespaces, text decoding, lexical and declaration events,
// features, and the safety rules (no external fetches, bounded entity expansion, handler exceptions).
namespace xml_sax_test {

using qv_xml_test::RecordingHandler;
using WideHandler = RecordingHandler<QV::XMLWString>;
using NarrowHandler = RecordingHandler<QV::XMLString>;

// Runs the memory parse for either flavour and returns what was logged meanwhile. The capture must
// exist before the parse starts, or the lines would be missed. A return of 0 is expected for
// malformed documents too: tests detect faults through the events and the log. EXPECT is used
// because gtest's ASSERT macros need a function returning void.
template <class Handler>
std::string Parse(const std::string& document, Handler& handler) {
    qv_files_test::LogCapture log;
    EXPECT_EQ(ParseXmlFromMemory(document.data(), document.size(), &handler), 0);
    return log.Lines();
}

// Parses with a reader of the wide flavour set up by the test.
std::string ParseWith(QV::SAX::XMLReader<QV::XMLWString>& reader, const std::string& document, WideHandler& handler) {
    // One object serves all five handler roles, so lexical, declaration and DTD events land in the
    // same list as the content events and their relative order can be checked. Features have to be
    // set on the reader by the caller beforehand.
    reader.setContentHandler(&handler);
    reader.setErrorHandler(&handler);
    reader.setLexicalHandler(&handler);
    reader.setDeclHandler(&handler);
    reader.setDTDHandler(&handler);
    // The source is built on this stream, so the stream is declared first and outlives both the
    // source and the parse.
    std::istringstream stream(document);
    QV::SAX::InputSource<QV::XMLWString> source(stream);
    qv_files_test::LogCapture log;
    reader.parse(source);
    return log.Lines();
}

// The default namespace and the prefix ss are bound to the same URI. Elements written with and
// without the prefix therefore report an equal uri and differ only in their qualified name.
const char kSpreadsheetRow[] =
    "<?xml version=\"1.0\"?>\n"
    "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
    " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
    "<Row ss:Index=\"3\"><ss:Data a=\"1\">x</ss:Data></Row>"
    "</Workbook>";

TEST(XmlSax, NamesArriveWithPrefixInQNameAndWithoutInLocalName) {
    WideHandler handler;
    Parse(kSpreadsheetRow, handler);
    const std::string ns = "urn:schemas-microsoft-com:office:spreadsheet";
    // The default declaration has an empty prefix, hence "startPrefixMapping =" and the attribute
    // "[xmlns|=...]" with no local name. Mappings end in the reverse of the order they started,
    // after the element's end. The line "text \n\n" is one newline of text plus the newline that
    // Joined adds.
    EXPECT_EQ(handler.Joined(),
              "startDocument\n"
              "startPrefixMapping =" + ns + "\n"
              "startPrefixMapping ss=" + ns + "\n"
              "start Workbook local=Workbook uri=" + ns + " [xmlns|=" + ns + "] [xmlns:ss|ss=" + ns + "]\n"
              "text \n\n"
              "start Row local=Row uri=" + ns + " [ss:Index|Index=3]\n"
              "start ss:Data local=Data uri=" + ns + " [a|a=1]\n"
              "text x\n"
              "end ss:Data\n"
              "end Row\n"
              "end Workbook\n"
              "endPrefixMapping ss\n"
              "endPrefixMapping \n"
              "endDocument\n");

    // The narrow flavour carries the same names.
    NarrowHandler narrow;
    Parse(kSpreadsheetRow, narrow);
    // Index 6 follows startDocument, two prefix mappings, the Workbook start, the newline text and
    // the Row start.
    EXPECT_EQ(narrow.events[6], "start ss:Data local=Data uri=" + ns + " [a|a=1]");
}

// Names are split once and reused while they repeat: every change of name, namespace or attribute
// slot (a declaration takes the first slots) must still arrive as it is written.
TEST(XmlSax, RepeatedAndChangingNamesArriveAsWritten) {
    // The attribute p:x moves between slots: it is second in the root, behind the declaration,
    // second again in the two b elements that follow, second in p:b and first in the last b. The
    // prefix p is also rebound from u1 to u2 on p:b, whose own uri must already be u2.
    const std::string document =
        "<a xmlns:p=\"u1\" p:x=\"1\" y=\"2\"><b y=\"3\" p:x=\"4\"/><b y=\"5\" p:x=\"6\"/>"
        "<p:b xmlns:p=\"u2\" p:x=\"7\"/><b p:x=\"8\"/></a>";
    const std::vector<std::string> expected = {
        "start a local=a uri= [xmlns:p|p=u1] [p:x|x=1] [y|y=2]",
        "start b local=b uri= [y|y=3] [p:x|x=4]",
        "end b",
        "start b local=b uri= [y|y=5] [p:x|x=6]",
        "end b",
        "start p:b local=b uri=u2 [xmlns:p|p=u2] [p:x|x=7]",
        "end p:b",
        "start b local=b uri= [p:x|x=8]",
        "end b",
        "end a",
    };
    WideHandler wide;
    Parse(document, wide);
    NarrowHandler narrow;
    Parse(document, narrow);
    for (const auto* events : {&wide.events, &narrow.events}) {
        std::vector<std::string> elements;
        // The blank after "start" and "end" matters: it keeps element events and drops
        // startDocument, startPrefixMapping and their end counterparts.
        for (const std::string& event : *events)
            if (event.rfind("start ", 0) == 0 || event.rfind("end ", 0) == 0) elements.push_back(event);
        EXPECT_EQ(elements, expected);
    }
}

TEST(XmlSax, WideFlavourDecodesToSixteenBitUnitsAndNarrowKeepsUtf8) {
    // The text mixes raw UTF-8 with references. The bytes F0 9F 98 80 are U+1F600; less 0x10000
    // that is 0xF600, which splits into the surrogates D83D and DE00. The reference to 0x10000 is
    // the lowest code point that needs a pair, D800 DC00.
    const std::string document = "<r v=\"caf\xC3\xA9\">\xE2\x82\xAC \xF0\x9F\x98\x80 &#x10000;&amp;&lt;</r>";
    WideHandler wide;
    Parse(document, wide);
    EXPECT_EQ(wide.events[1], "start r local=r uri= [v|v=caf\\u00E9]");
    EXPECT_EQ(wide.events[2], "text \\u20AC \\uD83D\\uDE00 \\uD800\\uDC00&<");

    NarrowHandler narrow;
    Parse(document, narrow);
    // The narrow flavour passes the raw bytes on and encodes the character reference as UTF-8 as
    // well: U+10000 arrives as F0 90 80 80.
    EXPECT_EQ(narrow.events[2], "text \xE2\x82\xAC \xF0\x9F\x98\x80 \xF0\x90\x80\x80&<");

    // A UTF-16 document (with its byte-order mark) is read as well.
    const std::u16string utf16 = u"\uFEFF<r>\u00E9\u4E2D</r>";
    std::string bytes;
    // Writes each unit low byte first by shifting, so the bytes are little-endian on any host. The
    // mark U+FEFF comes out as FF FE, from which the parser learns the byte order.
    for (char16_t unit : utf16) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    WideHandler from_utf16;
    Parse(bytes, from_utf16);
    EXPECT_EQ(from_utf16.events[2], "text \\u00E9\\u4E2D");
}

TEST(XmlSax, LongTextSpanningReadChunksArrivesWhole) {
    std::string body;
    // The text cycles through the alphabet rather than repeating one letter, so a piece that is
    // lost, doubled or out of order normally shows up in the comparison and not just in the
    // length.
    for (int i = 0; i < 200000; ++i) body += static_cast<char>('a' + i % 26);
    WideHandler handler;
    Parse("<r>" + body + "</r>", handler);
    // Five events are the document and element pairs plus a single text. The handler joins
    // neighbouring pieces, so this checks that the content is complete and uninterrupted, not how
    // many calls delivered it.
    ASSERT_EQ(handler.events.size(), 5u);
    EXPECT_EQ(handler.events[2], "text " + body);
}

TEST(XmlSax, LexicalAndDeclarationEvents) {
    const std::string document =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE r [\n"
        "<!ELEMENT r (a|b)*>\n"
        "<!ELEMENT a (#PCDATA)>\n"
        "<!ELEMENT b EMPTY>\n"
        "<!ATTLIST r k CDATA #REQUIRED m CDATA \"d\">\n"
        "<!ENTITY e \"inner\">\n"
        "<!NOTATION n SYSTEM \"viewer\">\n"
        "<!ENTITY u SYSTEM \"pic.gif\" NDATA n>\n"
        "]>\n"
        "<r k=\"1\"><!--note--><?go now?><![CDATA[<raw>&]]>&e;</r>";
    WideHandler handler;
    const std::string log = Parse(document, handler);
    EXPECT_EQ(log, "");
    // Empty fields show up as blanks: the DTD has neither a public nor a system id, k has a mode
    // but no default, and m has a default but no mode, which gives two spaces before "d". The
    // start tag carries m=d although the document writes only k. The text "inner" from &e; stays
    // apart from the CDATA text because endCDATA lies between them.
    EXPECT_EQ(handler.Joined(),
              "startDocument\n"
              "startDTD r  \n"
              "elementDecl r (a|b)*\n"
              "elementDecl a (#PCDATA)\n"
              "elementDecl b EMPTY\n"
              "attributeDecl r k CDATA #REQUIRED \n"
              "attributeDecl r m CDATA  d\n"
              "internalEntityDecl e inner\n"
              "notationDecl n viewer\n"
              "unparsedEntityDecl u pic.gif n\n"
              "endDTD\n"
              "start r local=r uri= [k|k=1] [m|m=d]\n"
              "comment note\n"
              "pi go now\n"
              "startCDATA\n"
              "text <raw>&\n"
              "endCDATA\n"
              "text inner\n"
              "end r\n"
              "endDocument\n");
}

TEST(XmlSax, ExternalEntitiesAreReportedAndNeverFetched) {
    qv_files_test::TempFolder folder;
    const std::string secret = folder / "secret.txt";
    // The file really exists and can be read, so a missing "SECRET" in the events means the entity
    // was not fetched, not that the fetch failed.
    qv_files_test::WriteBytes(secret, "SECRET");
    const std::string document = "<!DOCTYPE r [\n<!ENTITY x SYSTEM \"file://" + secret +
                                 "\">\n<!ENTITY % p SYSTEM \"file://" + secret + "\">\n%p;\n]>\n<r>a&x;b</r>";

    QV::SAX::XMLReader<QV::XMLWString> reader;
    // Both features are switched on to show that even then external entities are only reported.
    // The reader still remembers the setting, as the getFeature check after the parse confirms.
    reader.setFeature(QV::SAX::kFeatureExternalGeneralEntities, true);
    reader.setFeature(QV::SAX::kFeatureExternalParameterEntities, true);
    WideHandler handler;
    ParseWith(reader, document, handler);
    EXPECT_TRUE(reader.getFeature(QV::SAX::kFeatureExternalGeneralEntities));
    const std::string events = handler.Joined();
    // The search is case-sensitive, so the file name "secret.txt", which may appear in a
    // declaration event, does not match.
    EXPECT_EQ(events.find("SECRET"), std::string::npos) << events;
    // The skipped reference splits the text in two: "a" and "b" are not joined because another
    // event stands between them.
    EXPECT_NE(events.find("text a\nskipped x\ntext b\n"), std::string::npos) << events;
    EXPECT_EQ(events.find("fatal"), std::string::npos) << events;

    // The loader's own set-up behaves the same.
    WideHandler loaded;
    Parse(document, loaded);
    EXPECT_EQ(loaded.Joined().find("SECRET"), std::string::npos);
    EXPECT_NE(loaded.Joined().find("skipped x"), std::string::npos);
}

TEST(XmlSax, ExponentialEntityExpansionEndsWithAFatalError) {
    // Each level refers ten times to the one below, so lol12 would expand to 10^12 copies of a
    // 15-character text, about 15 terabytes, from a document of very modest size. The parse can
    // only finish in reasonable time if expansion is cut short.
    std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol0 \"lollollollollol\">\n";
    for (int level = 1; level <= 12; ++level)
        document += "<!ENTITY lol" + std::to_string(level) + " \"" +
                    [&] {
                        std::string refs;
                        for (int i = 0; i < 10; ++i) refs += "&lol" + std::to_string(level - 1) + ";";
                        return refs;
                    }() +
                    "\">\n";
    document += "]>\n<lolz>&lol12;</lolz>";
    WideHandler handler;
    const std::string log = Parse(document, handler);
    // Guards the index size() - 2 below, which would wrap around if fewer than two events had
    // arrived.
    ASSERT_GE(handler.events.size(), 2u);
    EXPECT_EQ(handler.events.back(), "endDocument");
    const std::string& fatal = handler.events[handler.events.size() - 2];
    EXPECT_EQ(fatal.rfind("fatal ", 0), 0u) << fatal;
    EXPECT_NE(fatal.find("amplification"), std::string::npos) << fatal;
    EXPECT_EQ(log.rfind("XML: FATAL ERROR: ", 0), 0u) << log;
}

TEST(XmlSax, MalformedDocumentDeliversEventsUpToTheFault) {
    WideHandler handler;
    const std::string log = Parse("<a><b>text</b>\n<c></a>", handler);
    // The start of c is delivered but its end is not, and endDocument still follows the fatal
    // error. Columns count from 1: in "<c></a>" the closing tag opens at column 4 and its name,
    // where the mismatch is reported, is at column 6.
    EXPECT_EQ(handler.Joined(),
              "startDocument\n"
              "start a local=a uri=\n"
              "start b local=b uri=\n"
              "text text\n"
              "end b\n"
              "text \n\n"
              "start c local=c uri=\n"
              "fatal mismatched tag at line 2, column 6\n"
              "endDocument\n");
    EXPECT_EQ(log, "XML: FATAL ERROR: mismatched tag at line 2, column 6 ()\n");

    // An empty block is a document without an element.
    WideHandler empty;
    EXPECT_EQ(Parse("", empty), "XML: FATAL ERROR: no element found at line 1, column 1 ()\n");
}

// Faults of every kind end the parse with expat's own description and position, also those found
// only after the events before them went out (a duplicate attribute, an unbound prefix).
TEST(XmlSax, EveryKindOfFaultIsReportedWithItsPlace) {
    // The fatal text is only the description and the place; the loop adds the log's prefix and its
    // closing "()" itself.
    struct Case {
        const char* document;
        const char* fatal;
    };
    // The place depends on the kind of fault. A name written twice is reported at the second
    // attribute: in '<c x="1" x="2"/>' that is column 10. Two prefixes bound to the same URI clash
    // only once namespaces are resolved, and the report then points at the start of the tag,
    // column 28 in the second case.
    const Case cases[] = {
        {"<a><b/>\n<c x=\"1\" x=\"2\"/></a>", "duplicate attribute at line 2, column 10"},
        {"<a xmlns:p=\"u\" xmlns:q=\"u\"><b p:x=\"1\" q:x=\"2\"/></a>", "duplicate attribute at line 1, column 28"},
        {"<a>\n<p:b/></a>", "unbound prefix at line 2, column 1"},
        {"<r>&nope;</r>", "undefined entity at line 1, column 4"},
        {"<r>\x01</r>", "not well-formed (invalid token) at line 1, column 4"},
        {"<r>\xC3(</r>", "not well-formed (invalid token) at line 1, column 4"},
        {"<r/><s/>", "junk after document element at line 1, column 5"},
        {"<r/>x", "junk after document element at line 1, column 5"},
        {" <?xml version=\"1.0\"?><r/>", "XML or text declaration not at start of entity at line 1, column 2"},
        {"<r a=\"<\"/>", "not well-formed (invalid token) at line 1, column 7"},
        {"<r>]]></r>", "not well-formed (invalid token) at line 1, column 6"},
        {"<?xml version=\"1.0\" encodin=\"UTF-8\"?><r/>", "XML declaration not well-formed at line 1, column 21"},
        {"<a xmlns:--x=\"1\"/>", "not well-formed (invalid token) at line 1, column 10"},
        {"<?x:y?><r/>", "not well-formed (invalid token) at line 1, column 4"},
    };
    for (const Case& c : cases) {
        WideHandler handler;
        const std::string log = Parse(c.document, handler);
        EXPECT_EQ(log, std::string("XML: FATAL ERROR: ") + c.fatal + " ()\n") << c.document;
        ASSERT_GE(handler.events.size(), 2u);
        EXPECT_EQ(handler.events.back(), "endDocument");
    }

    // The events before a fault found late are all delivered, the fault's position shown by the locator.
    WideHandler late;
    // The tag with the fault gives no start event, while the newline text just before it does.
    Parse("<a><b/>\n<c x=\"1\" x=\"2\"/></a>", late);
    EXPECT_EQ(late.Joined(),
              "startDocument\n"
              "start a local=a uri=\n"
              "start b local=b uri=\n"
              "end b\n"
              "text \n\n"
              "fatal duplicate attribute at line 2, column 10\n"
              "endDocument\n");

    // expat reports text in pieces that end at line ends and references, and not the piece that holds
    // a "]]>"; an empty-element tag's declarations end before its fault.
    WideHandler text;
    // The "c" is missing from the result because it belongs to the same piece as the "]]>",
    // whereas "a", the line end, "b" and the resolved ampersand had already gone out.
    Parse("<r>a\nb&amp;c]]></r>", text);
    EXPECT_EQ(text.events[2], "text a\nb&");
    WideHandler declared;
    Parse("<a xmlns:y=\"1\" q:c=\"1\"/>", declared);
    EXPECT_EQ(declared.Joined(),
              "startDocument\n"
              "startPrefixMapping y=1\n"
              "endPrefixMapping y\n"
              "fatal unbound prefix at line 1, column 1\n"
              "endDocument\n");
}

// Comments, CDATA sections and processing instructions outside a DTD, with the text around them, and a
// declaration naming UTF-8 (a document in another encoding is decoded from it).
TEST(XmlSax, LexicalEventsWithoutADtd) {
    // The attribute holds a newline written as a reference, which survives, and a literal tab,
    // which attribute normalisation turns into a space. In the text, the pair \r\n becomes one \n.
    // An empty CDATA section still yields its start and end, and line breaks outside the root
    // element yield no text event.
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--before-->\n"
        "<r a=\"x&#10;y\tz\">t<!--c--><?go now?><![CDATA[<raw>&]]><![CDATA[]]>&amp;u\r\nv</r>\n<?after?>";
    WideHandler handler;
    EXPECT_EQ(Parse(document, handler), "");
    EXPECT_EQ(handler.Joined(),
              "startDocument\n"
              "comment before\n"
              "start r local=r uri= [a|a=x\ny z]\n"
              "text t\n"
              "comment c\n"
              "pi go now\n"
              "startCDATA\n"
              "text <raw>&\n"
              "endCDATA\n"
              "startCDATA\n"
              "endCDATA\n"
              "text &u\nv\n"
              "end r\n"
              "pi after \n"
              "endDocument\n");

    WideHandler latin;
    // The lone byte 0xE9 would be malformed UTF-8. It arrives as U+00E9 only if the declared
    // encoding is honoured.
    EXPECT_EQ(Parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>", latin), "");
    EXPECT_EQ(latin.events[2], "text \\u00E9");
}

TEST(XmlSax, HandlerExceptionStopsTheParseAndPropagates) {
    struct Throwing : WideHandler {
        void startElement(const QV::XMLWString& uri, const QV::XMLWString& local, const QV::XMLWString& qName,
                          const QV::SAX::Attributes<QV::XMLWString>& attributes) override {
            // The base class records the event before the throw, so the element that stops the
            // parse is still the last line in the list.
            WideHandler::startElement(uri, local, qName, attributes);
            if (qName == u"stop") throw std::runtime_error("handler gave up");
        }
    } handler;
    const std::string document = "<r><a/><stop/><after/></r>";
    EXPECT_THROW(ParseXmlFromMemory(document.data(), document.size(), &handler), std::runtime_error);
    // No end events, no fatal error and no endDocument follow: an exception from a handler leaves
    // the parse at once, unlike a fault in the document, which still ends with endDocument.
    EXPECT_EQ(handler.Joined(),
              "startDocument\n"
              "start r local=r uri=\n"
              "start a local=a uri=\n"
              "end a\n"
              "start stop local=stop uri=\n");
}

TEST(XmlSax, FeaturesByName) {
    QV::SAX::XMLReader<QV::XMLString> reader;
    EXPECT_TRUE(reader.getFeature(QV::SAX::kFeatureNamespaces));
    EXPECT_FALSE(reader.getFeature(QV::SAX::kFeatureNamespacePrefixes));
    // An unknown name is refused for reading and writing alike. Validation is a known name whose
    // value true is refused with a different exception, while false is accepted.
    EXPECT_THROW(reader.setFeature("http://xml.org/sax/features/unknown", true), QV::SAX::SAXNotRecognizedException);
    EXPECT_THROW(reader.getFeature("unknown"), QV::SAX::SAXNotRecognizedException);
    EXPECT_THROW(reader.setFeature(QV::SAX::kFeatureValidation, true), QV::SAX::SAXNotSupportedException);
    reader.setFeature(QV::SAX::kFeatureValidation, false);

    // Without namespace processing names arrive as written, with no local name, and an undeclared
    // prefix is no error.
    QV::SAX::XMLReader<QV::XMLWString> plain;
    plain.setFeature(QV::SAX::kFeatureNamespaces, false);
    WideHandler handler;
    ParseWith(plain, "<ss:Data xmlns:o=\"u\" ss:Index=\"2\"/>", handler);
    // The element comes directly after startDocument, so no prefix mapping was reported for
    // xmlns:o; the declaration is just another attribute.
    EXPECT_EQ(handler.events[1], "start ss:Data local= uri= [xmlns:o|=u] [ss:Index|=2]");

    // With it, an undeclared prefix is a fatal error of the document.
    QV::SAX::XMLReader<QV::XMLWString> strict;
    WideHandler unbound;
    ParseWith(strict, "<ss:Data/>", unbound);
    EXPECT_EQ(unbound.events[1].rfind("fatal unbound prefix", 0), 0u) << unbound.events[1];
}

TEST(XmlSax, LocatorFollowsTheParse) {
    struct Where : WideHandler {
        std::vector<int> lines;
        void startElement(const QV::XMLWString&, const QV::XMLWString&, const QV::XMLWString&,
                          const QV::SAX::Attributes<QV::XMLWString>&) override {
            lines.push_back(GetLocator()->getLineNumber());
        }
    } handler;
    EXPECT_EQ(handler.GetLocator(), nullptr);
    const std::string document = "<a>\n\n<b/>\n<c/></a>";
    ParseXmlFromMemory(document.data(), document.size(), &handler);
    EXPECT_EQ(handler.lines, (std::vector<int>{1, 3, 4}));
}

TEST(XmlSax, AttributesLookUpByQualifiedName) {
    struct Lookup : WideHandler {
        // The starting value -2 is neither a valid index nor the -1 SAX uses for "not found", so
        // it would reveal a callback that never ran. In the same way, "unset" shows that the
        // out-of-range getValue(7) really returned an empty string.
        int index = -2;
        QV::XMLWString value;
        QV::XMLWString missing = u"unset";
        QV::XMLWString type;
        void startElement(const QV::XMLWString&, const QV::XMLWString&, const QV::XMLWString&,
                          const QV::SAX::Attributes<QV::XMLWString>& attributes) override {
            index = attributes.getIndex(u"ss:Name");
            value = attributes.getValue(u"ss:Name");
            missing = attributes.getValue(7);
            type = attributes.getType(0);
        }
    } handler;
    const std::string document = "<w xmlns:ss=\"s\" a=\"1\" ss:Name=\"Sheet1\"/>";
    ParseXmlFromMemory(document.data(), document.size(), &handler);
    EXPECT_EQ(handler.index, 2);  // after the declaration and "a"
    EXPECT_EQ(handler.value, u"Sheet1");
    EXPECT_EQ(handler.missing, u"");
    EXPECT_EQ(handler.type, u"CDATA");
}

// Blank text between tags, comments, instructions and CDATA sections arrives as expat reports it, whichever
// parser reads the document: the plain UTF-8 reader finds it in the bytes between the tree's nodes, expat
// (made to read the same ASCII bytes as ISO-8859-1) as text. The lines of the start tags agree too.
TEST(XmlSax, BlankTextArrivesAsExpatReportsIt) {
    struct Lines : WideHandler {
        void startElement(const QV::XMLWString& uri, const QV::XMLWString& local, const QV::XMLWString& qName,
                          const QV::SAX::Attributes<QV::XMLWString>& attributes) override {
            // The base call has to come first: it appends the start line that the next statement
            // extends with the line number.
            WideHandler::startElement(uri, local, qName, attributes);
            events.back() += " @" + std::to_string(GetLocator()->getLineNumber());
        }
    };
    // The samples stress what a scan of the raw bytes could get wrong. In the third, "\r\r\n\r"
    // must arrive as three newlines; in the fifth, the ">" and "/>" inside quoted values must not
    // end the tag.
    const char* const documents[] = {
        "<a>\n  <b x=\"1\">t</b>\n  <c/>\n</a>",
        "<a> </a>",
        "<a>\t\r\n <b/>\r\r\n\r</a>",
        "<a>\n<!-- c -->\n<?p d?>\n<![CDATA[ x ]]>\n<![CDATA[]]> <!---->\t<?q?>\n</a>",
        "<a><b x=\"a>b\" y='q\"/>' />\n<c z=\"/\"></c >\n<d\n  w=\"2\"\n  >\n</d\n>  </a >",
        "<a xmlns:p=\"u\">\n <p:b p:x=\"1\"/> \n<p:c>\n</p:c></a>",
        "<a>&amp; \n<b/> x &#32;<c/>\n</a>",
        "<a><b><c>\n</c>\n</b>\n</a>\n",
        "\n<!--t-->\n<?xml-stylesheet href=\"s\"?>\n<a>\n</a>\n<!--u-->\n",
        "<?xml version=\"1.0\"?>\n<a><b/><c></c>  <d   /><e\t/></a>",
    };
    for (const char* document : documents) {
        Lines tree;
        Parse(document, tree);
        Lines expat;
        QV::SAX::XMLReader<QV::XMLWString> reader;
        reader.setFeature(QV::SAX::kFeatureNamespacePrefixes, true);  // as the memory parse sets it
        reader.setContentHandler(&expat);
        reader.setErrorHandler(&expat);
        reader.setLexicalHandler(&expat);
        std::istringstream stream(document);
        QV::SAX::InputSource<QV::XMLWString> source(stream);
        // The documents are pure ASCII, which reads the same in both encodings, so the override
        // changes the path taken but not the characters.
        source.setEncoding("ISO-8859-1");
        reader.parse(source);
        EXPECT_EQ(tree.Joined(), expat.Joined()) << document;
        // Two parses that failed alike would also compare equal, so a fatal error is ruled out
        // separately.
        EXPECT_EQ(tree.Joined().find("fatal"), std::string::npos) << document;
    }
}

}  // namespace xml_sax_test
