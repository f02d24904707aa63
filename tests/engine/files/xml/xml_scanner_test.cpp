// The scanner behind the SAX reader's fast path: which documents it takes, what it decodes in place, and
// that the reader's events from it are expat's, one by one, for documents of every kind.
#include "engine/files/xml/qv_SAXReader.h"
#include "engine/files/xml/qv_XMLHandler.h"
#include "engine/files/xml/qv_XmlScanner.h"

#include "files_test_support.h"
#include "xml_RecordingHandler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace xml_scanner_test {

// The scanner's events as text, a line each (names and values as decoded, zero-ended ones read as such).
std::string ScanEvents(const std::string& document, bool namespaces, bool& taken) {
    std::vector<char> buffer(document.begin(), document.end());
    buffer.resize(document.size() + QV::kXmlScanPadding);
    QV::XmlScanner scanner;
    taken = scanner.Scan(buffer.data(), document.size(), namespaces);
    std::string out;
    if (!taken) return out;
    for (const QV::XmlScanEvent& event : scanner.Events()) {
        out += std::to_string(event.offset) + " ";
        switch (event.kind) {
            case QV::XmlScanEvent::kStart:
                out += "start " + std::string(event.text);
                for (const char** a = scanner.Attributes(event); *a; a += 2)
                    out += " [" + std::string(a[0]) + "=" + a[1] + "]";
                break;
            case QV::XmlScanEvent::kEnd: out += "end " + std::string(event.text); break;
            case QV::XmlScanEvent::kText: out += "text " + std::string(event.text, event.index); break;
            case QV::XmlScanEvent::kCdata: out += "cdata " + std::string(event.text, event.index); break;
            case QV::XmlScanEvent::kComment: out += "comment " + std::string(event.text); break;
            case QV::XmlScanEvent::kPi: out += "pi " + std::string(event.text) + "|" + event.data; break;
        }
        out += "\n";
    }
    return out;
}

TEST(XmlScanner, DecodesReferencesLineEndsAndValuesInPlace) {
    bool taken = false;
    const std::string events = ScanEvents(
        "\xEF\xBB\xBF<?xml version='1.0' encoding=\"utf-8\" standalone='no' ?>\r\n<!--c-->"
        "<r a=\"1&amp;&lt;&#65;&#x42;\" b='x\r\ny\tz\n&#10;&#13;' >t&gt;\r\n&apos;&quot;&#xE9;\rq]x"
        "<e/><![CDATA[a\r\nb]]><?go  now ?><?p?></r >\n<?tail?>",
        true, taken);
    ASSERT_TRUE(taken);
    EXPECT_EQ(events,
              "60 comment c\n"
              "68 start r [a=1&<AB] [b=x y z \n\r]\n"
              "120 text t>\n'\"\xC3\xA9\nq]x\n"
              "149 start e\n"
              "149 end e\n"
              "153 cdata a\nb\n"
              "169 pi go|now \n"
              "181 pi p|\n"
              "186 end r\n"
              "192 pi tail|\n");

    // Without namespaces, a colon is part of a name and "xmlns" an attribute like any other.
    EXPECT_EQ(ScanEvents("<p:a xmlns:p='u'><b:c/></p:a>", false, taken),
              "0 start p:a [xmlns:p=u]\n17 start b:c\n17 end b:c\n23 end p:a\n");
    EXPECT_TRUE(taken);
}

// Everything but the common case is refused, so that the reader's full parsers (with their messages) take it.
TEST(XmlScanner, RefusesWhatItDoesNotTake) {
    struct Case {
        const char* document;
        bool taken;
    };
    const Case cases[] = {
        {"<a/>", true},
        {"\n <!--x--> <?p d?> <a b='1' c=\"2\"/> <!--y-->\n", true},
        {"<a><b><c><d>deep</d></c></b></a>", true},
        {"", false},
        {"   ", false},
        {"<!--x-->", false},
        {"<!DOCTYPE a><a/>", false},
        {"<a/><b/>", false},
        {"<a/>x", false},
        {"x<a/>", false},
        {"<a>", false},
        {"<a>text", false},
        {"<a></b>", false},
        {"<a></ab>", false},
        {"<ab></a>", false},
        {"</a>", false},
        {"<a b='1' b='2'/>", false},
        {"<a b='1'c='2'/>", false},
        {"<a b=1/>", false},
        {"<a b='1/>", false},
        {"<a b='<'/>", false},
        {"<a b/>", false},
        {"<a / >", false},
        {"<1a/>", false},
        {"< a/>", false},
        {"<a>]]></a>", false},
        {"<a>x]]>y</a>", false},
        {"<a>]]</a>", true},
        {"<a><!-- a -- b --></a>", false},
        {"<a><!-- a ---></a>", false},
        {"<a><!-- a\r --></a>", true},
        {"<a><!-- a </a>", false},
        {"<a><![CDATA[x</a>", false},
        {"<![CDATA[x]]><a/>", false},
        {"<a><!ENTITY x></a>", false},
        {"<?xml version='1.0'?><a/>", true},
        {" <?xml version='1.0'?><a/>", false},
        {"<a/><?xml version='1.0'?>", false},
        {"<?xml version='1.1'?><a/>", false},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><a/>", false},
        {"<?xml version='1.0' standalone='maybe'?><a/>", false},
        {"<?xml version='1.0' encodin='UTF-8'?><a/>", false},
        {"<?xml version='1.0\"?><a/>", false},
        {"<?XmL x?><a/>", false},
        {"<?xml-stylesheet href='s'?><a/>", true},
        {"<?p", false},
        {"<?p?x?><a/>", false},
        {"<?p x\r?><a/>", true},
        {"<p:a/>", false},
        {"<a p:b='1'/>", false},
        {"<a xmlns='u'/>", false},
        {"<a xmlnsx='u'/>", false},
        {"<?p:q?><a/>", false},
        // The bytes: UTF-8 only in text, no control character, only the references a document without a DTD
        // may hold.
        {"<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>", true},
        {"<a>\xC3(</a>", false},
        {"<a>\xC0\x80</a>", false},
        {"<a>\xED\xA0\x80</a>", false},
        {"<a>\xEF\xBF\xBE</a>", false},
        {"<a>\xC3</a>", false},
        {"<a>\x01</a>", false},
        {"<a>x\x7F\x1F</a>", false},
        {"<a b='\xC3\xA9'/>", false},
        {"<a b='\x01'/>", false},
        {"<a><!-- \xC3\xA9 --></a>", false},
        {"<a><?p \x02?></a>", false},
        {"<a><![CDATA[\x03]]></a>", false},
        {"<a>&nope;</a>", false},
        {"<a>a & b</a>", false},
        {"<a b='&amp'/>", false},
        {"<a>&#0;</a>", false},
        {"<a>&#xD800;</a>", false},
        {"<a>&#x110000;</a>", false},
        {"<a>&#X41;</a>", false},
        {"<a>&#;</a>", false},
        {"<a>&#65;&#x41;&#x10FFFF;&lt;&gt;&amp;&apos;&quot;</a>", true},
    };
    for (const Case& c : cases) {
        bool taken = false;
        ScanEvents(c.document, true, taken);
        EXPECT_EQ(taken, c.taken) << c.document;
    }
    // A zero byte anywhere, and a document cut short anywhere.
    const std::string whole = "<?xml version='1.0'?><a b='1'>t&amp;<!--c--><?p d?><![CDATA[x]]></a>";
    for (std::size_t at = 0; at < whole.size(); ++at) {
        bool taken = true;
        ScanEvents(whole.substr(0, at) + '\0' + whole.substr(at), true, taken);
        EXPECT_FALSE(taken) << "zero at " << at;
        ScanEvents(whole.substr(0, at), true, taken);
        EXPECT_FALSE(taken) << "cut at " << at;
    }
}

// A handler that also records the locator's line at each start tag, as the game's readers use it.
struct LineHandler : qv_xml_test::RecordingHandler<QV::XMLWString> {
    void startElement(const QV::XMLWString& uri, const QV::XMLWString& local, const QV::XMLWString& qName,
                      const QV::SAX::Attributes<QV::XMLWString>& attributes) override {
        RecordingHandler::startElement(uri, local, qName, attributes);
        events.back() += " @" + std::to_string(GetLocator()->getLineNumber());
    }
};

// The document through the reader as the memory parse sets it up; forceExpat reads the (ASCII) document as
// ISO-8859-1, which only expat takes.
std::string ReaderEvents(const std::string& document, bool forceExpat, bool namespaces) {
    LineHandler handler;
    QV::SAX::XMLReader<QV::XMLWString> reader;
    reader.setFeature(QV::SAX::kFeatureNamespaces, namespaces);
    reader.setFeature(QV::SAX::kFeatureNamespacePrefixes, true);
    reader.setContentHandler(&handler);
    reader.setErrorHandler(&handler);
    reader.setLexicalHandler(&handler);
    QV::SAX::InputSource<QV::XMLWString> source;
    source.setBytes(document.data(), document.size());
    if (forceExpat) source.setEncoding("ISO-8859-1");
    qv_files_test::LogCapture log;
    reader.parse(source);
    return handler.Joined();
}

// Documents of every kind the scanner meets, taken or refused: the reader's events are expat's.
TEST(XmlScanner, ReaderEventsAreExpatsOneByOne) {
    const char* const documents[] = {
        // Taken.
        "<?xml version=\"1.0\"?>\n<r a=\"1\" b='2'>\n  <c>t &amp; &lt;u&gt; &#65;&#x3c;</c>\n</r>\n",
        "<r>\r\n<a x='1\r\n2'>\r\n\r\ntext\r\n</a>\r\r\n<b/>\r</r>\r\n",
        "<r><!-- c --><?p d ?><![CDATA[<&>\r\n]]><![CDATA[]]> &apos;&quot;</r>",
        "<r a=\"&#9;&#10;&#13;\t\n\" b=\"'\" c='\"'/>",
        "<a><b><c><d><e><f><g><h><i><j>deep</j></i></h></g></f></e></d></c></b></a>",
        "\n<!--x-->\n<?p?>\n<r>\n</r>\n<!--y-->\n<?q r?>\n",
        "<r>]] ] ]></r>",
        "<r><!-- a\r\nb\rc --><?p d\r\ne\rf\r?></r>\r<!--\r-->",
        "<r\n  a = \"1\"\n  b\t=\t'2'\n></r\n>",
        // Refused: the tree reader or expat, with their faults.
        "<r xmlns:p=\"u\"><p:a p:x=\"1\"/></r>",
        "<r xmlns:p=\"u\">\r<p:a/>\r\r\n<b/>\n\r</r>",
        "<r xmlns:p=\"u\"><!-- a\r\nb\rc --><?p d\r\ne\rf\r?></r>\r<!--\r-->",
        "<!DOCTYPE r [<!ENTITY e \"v\">]><r>&e;</r>",
        "<a><b>text</b>\n<c></a>",
        "<a><b/>\n<c x=\"1\" x=\"2\"/></a>",
        "<r>&nope;</r>",
        "<r/><s/>",
        "<r/>x",
        "<r a=\"<\"/>",
        "<r>a\nb]]></r>",
        "<r><!-- a -- b --></r>",
        "<r><![CDATA[x</r>",
        "<r a='1'b='2'/>",
        "<r a=1/>",
        "<r>\n<s>",
        "<r>\n<s>text",
        "<r",
        "",
        " <?xml version=\"1.0\"?><r/>",
        "<?xml version=\"1.0\" encodin=\"UTF-8\"?><r/>",
        "<?xml?><r/>",
        "<r><?xml v?></r>",
    };
    for (const char* document : documents) {
        for (const bool namespaces : {true, false}) {
            EXPECT_EQ(ReaderEvents(document, false, namespaces), ReaderEvents(document, true, namespaces))
                << document << (namespaces ? " (namespaces)" : "");
        }
    }
    // Cut short anywhere: the events up to the cut, then the fault, as expat gives them.
    const std::string whole = "<?xml version='1.0'?>\n<r a='1'>\n t&amp;<!--c--><?p d?><![CDATA[x]]><e/>\n</r>\n";
    for (std::size_t at = 0; at < whole.size(); ++at) {
        const std::string cut = whole.substr(0, at);
        EXPECT_EQ(ReaderEvents(cut, false, true), ReaderEvents(cut, true, true)) << cut;
    }
}

// Small edits of a document with every construct the scanner takes, made by a fixed sequence: whatever the
// scanner takes or refuses, the reader's events are expat's (a document the scanner takes wrongly would
// show here as events expat never gives, or a fault it misses).
TEST(XmlScanner, EditedDocumentsGiveExpatsEvents) {
    const std::string seed =
        "<?xml version='1.0'?>\n<r a=\"1&amp;&#65;\" b='x\r\ny'>\r\n t&lt;]<!--c--><?p d?>"
        "<![CDATA[<x>\r]]><e f='2'/>\n</r>\n";
    const char alphabet[] = "<>/?!-[]&;#x'\"= \r\n\tab:";
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    int taken = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string document = seed;
        for (std::uint32_t edit = 0, edits = 1 + next() % 3; edit < edits; ++edit) {
            const std::size_t at = next() % (document.size() + 1);
            if (next() % 2 == 0) document.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]);
            else if (at < document.size()) document.erase(at, 1 + next() % 2);
        }
        bool scanned = false;
        ScanEvents(document, true, scanned);
        taken += scanned ? 1 : 0;
        EXPECT_EQ(ReaderEvents(document, false, true), ReaderEvents(document, true, true)) << document;
    }
    // Both kinds were met.
    EXPECT_GT(taken, 100);
    EXPECT_LT(taken, 1400);
}

// Text above ASCII, which the ISO-8859-1 reading cannot stand in for: the fast path decodes it as expat does.
TEST(XmlScanner, TextAboveAsciiArrivesDecoded) {
    EXPECT_EQ(ReaderEvents("<r a=\"&#xE9;&#x1F600;\">\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80&#233;</r>", false, true),
              "startDocument\n"
              "start r local=r uri= [a|a=\\u00E9\\uD83D\\uDE00] @1\n"
              "text \\u00E9\\u20AC\\uD83D\\uDE00\\u00E9\n"
              "end r\n"
              "endDocument\n");
}

}  // namespace xml_scanner_test
