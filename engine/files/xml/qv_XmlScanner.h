// QV::XmlScanner: the fast path of the XML readers, a scanner of plain UTF-8 documents that turns their
// bytes, in place, into a flat list of events (start tag, end tag, text, CDATA section, comment,
// processing instruction) with no tree.
//
// It takes only the common case and says no to everything else, so that the caller hands such a document
// to its full parser from the first byte, before any event went out: a byte order mark and an XML
// declaration (version 1.0, UTF-8, standalone) at most, no DOCTYPE, one root element with blank text,
// comments and instructions around it, ASCII names (none with a colon or an "xmlns" attribute when
// namespaces are processed), no duplicate attribute, no "]]>" in text, no "--" in a comment. It checks the bytes as it goes: UTF-8 that is well formed and
// allowed only in text, no control character, only the predefined entities and character references to
// allowed characters, ASCII everywhere else.
//
// In place. Names, values, comments and instruction parts are ended with a zero where their delimiter
// stood; references and line ends are decoded where they lie (a decoded text is never longer than as
// written): a text without either is left as it is. The line ends of a text, a CDATA section, a comment
// or an instruction read as one '\n' each; in a value,
// line ends, tabs and newlines read as one space each, while character references keep what they name.
// The events point into the buffer, which must outlive them; each has the offset of its first byte
// ('<' of a tag) in the document, which is also its offset in the caller's unmodified bytes.
//
// Cost: one pass over the bytes, runs of text found sixteen bytes at a time; the lists keep their storage
// from one scan to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QV {

// The length of the well-formed UTF-8 sequence at p (its first byte 0x80 or above) when its character is
// allowed in a document; 0 otherwise (overlong forms, surrogates, a truncated sequence included).
std::size_t qv_Xml_AllowedUtf8(const unsigned char* p, const unsigned char* end);
// Past the reference at p (its '&') when a document without a DTD may hold it: one of the five predefined
// entities, or a character reference to an allowed character. Null otherwise.
const unsigned char* qv_Xml_AllowedReference(const unsigned char* p, const unsigned char* end);

// The bytes a scanned buffer holds past the document: runs of text are read in whole blocks of sixteen.
inline constexpr std::size_t kXmlScanPadding = 16;

struct XmlScanEvent {
    enum Kind : std::uint8_t {
        kStart,    // text, length: the name; index: its first name/value pair in Attributes(), ended by a null
        kEnd,      // text, length: the name (the start tag's)
        kText,     // text, length: the decoded text (not zero-ended)
        kCdata,    // text, length: the section's content
        kComment,  // text: zero-ended
        kPi,       // text: the target, data: the rest, both zero-ended
    };
    const char* text = nullptr;
    const char* data = nullptr;
    std::uint32_t offset = 0;
    std::uint32_t index = 0;  // kStart: attribute index; kText, kCdata: length
    std::uint32_t length = 0;  // kStart, kEnd: the name's
    Kind kind = kText;
};

class XmlScanner {
public:
    // Scans the size bytes at buffer, which holds kXmlScanPadding more writable bytes past them. False when the
    // document is not one the scanner takes (nothing is told apart: the caller's full parser says why);
    // the buffer is changed either way.
    bool Scan(char* buffer, std::size_t size, bool namespaces);

    const std::vector<XmlScanEvent>& Events() const { return m_events; }
    // The start tag's attributes: name, value, name, value, ..., null.
    // (Not const pointers: expat's call-backs, which the SAX reader feeds, take them so.)
    const char** Attributes(const XmlScanEvent& start) { return m_attributes.data() + start.index; }
    // Beside each name of Attributes(), its length.
    const std::uint32_t* AttributeNameLengths(const XmlScanEvent& start) const {
        return m_lengths.data() + start.index;
    }

private:
    struct Open {
        const char* name;
        std::size_t length;
    };
    bool Declaration();
    bool StartTag();
    bool EndTag();
    bool Comment();
    bool Cdata();
    bool Instruction();
    bool Text();
    bool Value(char quote);
    // Whether the reference at p (its '&') is one a document without a DTD may hold.
    bool Reference(const char* p) const;
    // A comment's or instruction's text [from, to) with its line ends read as one '\n' each, in place: its
    // new end, or null when it holds a control character or a byte above ASCII.
    static char* PlainMarkup(char* from, char* to);
    void Push(XmlScanEvent::Kind kind, const char* at, const char* text, std::uint32_t index,
              const char* data = nullptr, std::size_t length = 0);

    char* m_begin = nullptr;
    char* m_p = nullptr;
    char* m_end = nullptr;
    bool m_namespaces = true;
    std::uint8_t m_nameStart = 0;  // the character classes of a name's first and later characters
    std::uint8_t m_nameBits = 0;
    bool m_rootDone = false;
    std::vector<XmlScanEvent> m_events;
    std::vector<const char*> m_attributes;
    std::vector<std::uint32_t> m_lengths;  // beside m_attributes: a name's length, 0 beside the rest
    std::vector<Open> m_open;
};

}  // namespace QV
