// The SAX reader: one parse session per parse() call, which parses with the engine's scanner, pugixml or
// expat, turns their results into handler events and converts their UTF-8 into the reader's string type.
#include "engine/files/xml/qv_SAXReader.h"

#include <expat.h>
#include <pugixml.hpp>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "engine/files/xml/qv_XmlScanner.h"
#include "engine/system/text/qv_UTF8.h"

namespace {

// Separates namespace URI, local name and prefix in expat's names. U+0001 is not allowed anywhere in an
// XML 1.0 document, so it can never be part of a URI or a name.
constexpr XML_Char kNamespaceSeparator = '\x01';
constexpr std::size_t kReadChunk = 64 * 1024;
// Content models nested deeper than this are shown as "(...)" to elementDecl.
constexpr int kMaxModelDepth = 256;

// ---- UTF-8 into the reader's string type ----

// Sized, then copied: cheaper than assign's general replace, which allows for overlapping text.
inline void AssignUtf8(QV::XMLString& out, const char* text, std::size_t length) {
    out.resize(length);
    if (length) std::memcpy(out.data(), text, length);
}

// The character at from, which is not ASCII, as one unit or a surrogate pair; both move past it.
inline void DecodeWide(const char*& from, const char* end, char16_t*& to) {
    char32_t code = qv_UTF8_DecodeCharN(&from, end);
    if (code > 0xFFFF) {
        code -= 0x10000;
        *to++ = static_cast<char16_t>(0xD800 + (code >> 10));
        *to++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
        *to++ = static_cast<char16_t>(code);
    }
}

// Decodes into 16-bit units; a code point above U+FFFF becomes a surrogate pair. Never more units than
// bytes, so the string is sized once. ASCII, most of what documents hold, is widened sixteen bytes at a
// time, then eight, up to the first byte above it; the last bytes of a text that is ASCII up to them go as
// the sixteen that end it. A block's units past such a byte are written again as the decode goes on (the
// units never run ahead of the bytes, so every block ends inside the string). Fewer than eight bytes
// left go a byte at a time.
inline void AssignUtf8(QV::XMLWString& out, const char* text, std::size_t length) {
    out.resize(length);
    char16_t* const first = out.data();
    char16_t* to = first;
    const char* from = text;
    const char* const end = text + length;
#if defined(__SSE2__)
    bool ascii = true;  // every byte before from (a malformed byte decodes to one unit as well)
    const __m128i zero = _mm_setzero_si128();
    while (from < end) {
        const std::ptrdiff_t left = end - from;
        if (left >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(bytes, zero));
            const std::ptrdiff_t plain = high ? __builtin_ctz(high) : 16;
            from += plain;
            to += plain;
            if (!high) continue;
        } else if (length >= 16 && ascii) {
            // Every byte before from is ASCII: the block that ends the text puts its units at their bytes'
            // offsets, and its first byte above ASCII lies at from or after it.
            const char* const block = end - 16;
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
            const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(first + length - 16), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(first + length - 8), _mm_unpackhi_epi8(bytes, zero));
            if (!high) {
                from = end;
                to = first + length;
                break;
            }
            from = block + __builtin_ctz(high);
            to = first + (from - text);
        } else if (left >= 8) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
            const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, zero));
            const std::ptrdiff_t plain = high ? __builtin_ctz(high) : 8;
            from += plain;
            to += plain;
            if (!high) continue;
        } else {
            break;
        }
        // from stands on a byte above ASCII.
        ascii = false;
        DecodeWide(from, end, to);
    }
#endif
    while (from < end) {
        const auto byte = static_cast<unsigned char>(*from);
        if (byte < 0x80) {
            *to++ = byte;
            ++from;
        } else {
            DecodeWide(from, end, to);
        }
    }
    out.resize(static_cast<std::size_t>(to - first));
}

template <class S>
void AssignUtf8(S& out, const char* text) {
    if (!text) {
        out.clear();
        return;
    }
    AssignUtf8(out, text, std::strlen(text));
}

template <class S>
S FromUtf8(const char* text) {
    S converted;
    AssignUtf8(converted, text);
    return converted;
}

inline std::uint64_t Load64(const char* p) {
    std::uint64_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

inline std::uint32_t Load32(const char* p) {
    std::uint32_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// True when raw holds the length bytes of text. Names in a namespace all begin with its URI and differ
// at their end: the last bytes are compared first, so that a different name costs one comparison. Names
// of up to sixteen bytes (most element and attribute names) are compared in two overlapping words
// without a call.
inline bool SameText(const std::string& raw, const char* text, std::size_t length) {
    if (raw.size() != length) return false;
    const char* const held = raw.data();
    if (length >= 8) {
        if (Load64(held + length - 8) != Load64(text + length - 8)) return false;
        if (length <= 16) return Load64(held) == Load64(text);
        return std::memcmp(held, text, length - 8) == 0;
    }
    if (length >= 4) return Load32(held) == Load32(text) && Load32(held + length - 4) == Load32(text + length - 4);
    for (std::size_t i = 0; i < length; ++i)
        if (held[i] != text[i]) return false;
    return true;
}

// ---- Content models as DTD text ----

void AppendQuantifier(std::string& out, XML_Content_Quant quant) {
    switch (quant) {
        case XML_CQUANT_OPT: out += '?'; break;
        case XML_CQUANT_REP: out += '*'; break;
        case XML_CQUANT_PLUS: out += '+'; break;
        default: break;
    }
}

void AppendModel(std::string& out, const XML_Content& model, int depth) {
    switch (model.type) {
        case XML_CTYPE_EMPTY: out += "EMPTY"; return;
        case XML_CTYPE_ANY: out += "ANY"; return;
        case XML_CTYPE_MIXED:
            out += "(#PCDATA";
            for (unsigned i = 0; i < model.numchildren; ++i) {
                out += '|';
                if (model.children[i].name) out += model.children[i].name;
            }
            out += ')';
            if (model.numchildren > 0) out += '*';
            return;
        case XML_CTYPE_NAME:
            if (model.name) out += model.name;
            break;
        case XML_CTYPE_CHOICE:
        case XML_CTYPE_SEQ:
            if (depth >= kMaxModelDepth) {
                out += "(...)";
                break;
            }
            out += '(';
            for (unsigned i = 0; i < model.numchildren; ++i) {
                if (i > 0) out += model.type == XML_CTYPE_CHOICE ? '|' : ',';
                AppendModel(out, model.children[i], depth + 1);
            }
            out += ')';
            break;
    }
    AppendQuantifier(out, model.quant);
}

// ---- Which documents the tree reader takes ----
//
// pugixml parses faster than expat but checks less: it passes bytes that are not UTF-8, references to
// entities nobody declared, control characters, text outside the root element. The reader hands it only
// documents these checks pass, before a single event is delivered; any other document (another encoding,
// a DTD, a fault of any kind) goes to expat from its first byte, which reports it as it always has.

// True when every byte is allowed UTF-8 text, every '&' an allowed reference, and no character above
// ASCII stands inside markup (pugixml takes any such character in a name, expat only those of the name
// classes: a tag with one is left to expat, which also takes the few values that hold one). Runs of plain
// ASCII, nearly all of a document, are passed sixteen bytes at a time.
bool PlainBytes(const char* data, std::size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = p + size;
    // Whether the last '<' or '>' before searched was a '<'; every byte before searched has been looked at
    // once, so that the search back from each character above ASCII stays linear over the document.
    const unsigned char* searched = p;
    bool inMarkup = false;
    while (p < end) {
#if defined(__SSE2__)
        const __m128i space = _mm_set1_epi8(' ');
        const __m128i amp = _mm_set1_epi8('&');
        const __m128i tab = _mm_set1_epi8('\t');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // Signed: bytes of 0x80 and above compare below the space as well.
            const __m128i low = _mm_cmplt_epi8(bytes, space);
            const __m128i allowed = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, lf)),
                                                 _mm_cmpeq_epi8(bytes, cr));
            const __m128i flagged = _mm_or_si128(_mm_andnot_si128(allowed, low), _mm_cmpeq_epi8(bytes, amp));
            if (_mm_movemask_epi8(flagged) != 0) break;
            p += 16;
        }
        if (p >= end) break;
#endif
        const unsigned c = *p;
        if (c >= 0x80) {
            const std::size_t length = QV::qv_Xml_AllowedUtf8(p, end);
            if (length == 0) return false;
            for (const unsigned char* back = p; back > searched;) {
                --back;
                if (*back == '<' || *back == '>') {
                    inMarkup = *back == '<';
                    break;
                }
            }
            if (inMarkup) return false;
            p += length;
            searched = p;
        } else if (c == '&') {
            p = QV::qv_Xml_AllowedReference(p, end);
            if (!p) return false;
        } else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            return false;
        } else {
            ++p;
        }
    }
    return true;
}

// The tree's names and texts lie in the parsed copy, zero-ended: these scans read them sixteen bytes at a
// time while the bytes lie within [begin, end), and text elsewhere (pugixml's own empty string) a byte at a
// time. Cheaper than the C library's calls for the short names and texts that documents mostly hold.

// The first c (not zero) in the text at p, or null: strchr over the copy.
inline const char* FindInCopy(const char* p, char c, const char* begin, const char* end) {
#if defined(__SSE2__)
    if (p >= begin && p <= end) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i needle = _mm_set1_epi8(c);
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i found = _mm_or_si128(_mm_cmpeq_epi8(bytes, zero), _mm_cmpeq_epi8(bytes, needle));
            const int stop = _mm_movemask_epi8(found);
            if (stop != 0) {
                p += __builtin_ctz(static_cast<unsigned>(stop));
                return *p == c ? p : nullptr;
            }
            p += 16;
        }
    }
#endif
    for (; *p; ++p)
        if (*p == c) return p;
    return nullptr;
}

// The length of the text at p (strlen over the copy); seen is set when c stands in it.
inline std::size_t LengthInCopy(const char* text, char c, bool& seen, const char* begin, const char* end) {
    const char* p = text;
#if defined(__SSE2__)
    if (p >= begin && p <= end) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i needle = _mm_set1_epi8(c);
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
            const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, needle)));
            if (zeros != 0) {
                const unsigned at = static_cast<unsigned>(__builtin_ctz(zeros));
                if (hits & ((1u << at) - 1u)) seen = true;
                return static_cast<std::size_t>(p - text) + at;
            }
            if (hits != 0) seen = true;
            p += 16;
        }
    }
#endif
    for (; *p; ++p)
        if (*p == c) seen = true;
    return static_cast<std::size_t>(p - text);
}

inline bool SameAsciiNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a;
        char y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

// Two names in expat's namespace form ("uri SEP local SEP prefix") naming the same attribute: the same URI
// and local name, whatever their prefixes.
inline bool SameExpandedName(const char* a, const char* b) {
    const char* aEnd = std::strrchr(a, '\x01');
    const char* bEnd = std::strrchr(b, '\x01');
    if (!aEnd || !bEnd || aEnd == std::strchr(a, '\x01') || bEnd == std::strchr(b, '\x01'))
        return std::strcmp(a, b) == 0;
    return aEnd - a == bEnd - b && std::memcmp(a, b, static_cast<std::size_t>(aEnd - a)) == 0;
}

// A qualified name as namespaces need it: no colon at its start or end, at most one, and a name's first
// character after it (names above ASCII never get here: see PlainBytes).
inline bool IsQualifiedName(const char* name, const char* colon) {
    if (!colon) return true;
    if (colon == name || std::strchr(colon + 1, ':')) return false;
    const char first = colon[1];
    return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_';
}

// "xmlns" or "xmlns:...": a namespace declaration (when namespaces are processed).
inline bool IsDeclaration(const char* name) {
    return name[0] == 'x' && std::strncmp(name, "xmlns", 5) == 0 && (!name[5] || name[5] == ':');
}

inline bool IsBlankText(const char* text) {
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
    return true;
}

constexpr const char* kXmlNamespaceUri = "http://www.w3.org/XML/1998/namespace";
constexpr const char* kXmlnsNamespaceUri = "http://www.w3.org/2000/xmlns/";
// Everything pugixml can report; checks the tree reader cannot make from the tree are made on the bytes.
// Text of nothing but blanks gets no node of its own (a node each would cost the parse and the walk as
// much as an element): the walk finds it in the bytes between the tree's nodes and tags (TreeGap).
constexpr unsigned kTreeOptions = pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi | pugi::parse_escapes |
                                  pugi::parse_eol | pugi::parse_wconv_attribute | pugi::parse_doctype |
                                  pugi::parse_declaration | pugi::parse_fragment;

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ---- One parse ----

template <class S>
class TreeWalker;

template <class S>
class ParseSession final : public QV::SAX::Locator<S> {
    friend class TreeWalker<S>;

public:
    ParseSession(const QV::SAX::XMLReader<S>& reader, const QV::SAX::InputSource<S>& source)
        : m_source(source),
          m_namespaces(reader.getFeature(QV::SAX::kFeatureNamespaces)),
          m_namespacePrefixes(reader.getFeature(QV::SAX::kFeatureNamespacePrefixes)),
          m_dtd(reader.getDTDHandler()),
          m_content(reader.getContentHandler()),
          m_errors(reader.getErrorHandler()),
          m_lexical(reader.getLexicalHandler()),
          m_decl(reader.getDeclHandler()) {
        m_attributes.SetDecoder([](S& out, const char* utf8) { AssignUtf8(out, utf8); });
    }
    ~ParseSession() override {
        if (m_parser) XML_ParserFree(m_parser);
    }
    ParseSession(const ParseSession&) = delete;
    ParseSession& operator=(const ParseSession&) = delete;

    void Run();

    S getPublicId() const override { return m_source.getPublicId(); }
    S getSystemId() const override { return m_source.getSystemId(); }
    int getLineNumber() const override {
        if (m_parser) return static_cast<int>(XML_GetCurrentLineNumber(m_parser));
        if (m_faultLine) return m_faultLine;
        return m_treeBytes ? TreeLine() : 1;
    }
    int getColumnNumber() const override {
        if (m_parser) return static_cast<int>(XML_GetCurrentColumnNumber(m_parser)) + 1;
        if (m_faultLine) return m_faultColumn;
        return m_treeBytes ? TreeColumn() : 1;
    }

private:
    struct ExternalEntity {
        std::string systemId;
        std::string publicId;
        S name;
    };

    void CreateParser();
    void ParseBytes(const char* bytes, std::size_t size);
    void ReportFatal(const std::string& message);
    void ReportExpatError();

    // Runs one event; an exception stops expat and is kept for parse() to raise after expat returned.
    template <class F>
    void Guard(F&& event) {
        if (m_failure) return;
        try {
            event();
        } catch (...) {
            m_failure = std::current_exception();
            if (m_parser) XML_StopParser(m_parser, XML_FALSE);
        }
    }

    void SplitName(const char* name, S& uri, S& localName, S& qName);
    // SplitName, skipped when name is the same text as last time for these strings (raw holds it): an
    // attribute slot mostly holds the same attribute element after element.
    void SplitNameCached(const char* name, std::string& raw, S& uri, S& localName, S& qName) {
        SplitNameCached(name, NameLength(name), raw, uri, localName, qName);
    }
    void SplitNameCached(const char* name, std::size_t length, std::string& raw, S& uri, S& localName, S& qName);

    // The scanner first: a document it takes (see qv_XmlScanner.h) is delivered from its events, in
    // expat's order with expat's texts; any other goes to the tree reader, then expat, from its first byte,
    // before any event.
    void ParsePlain(const char* bytes, std::size_t size);
    void DeliverScanned();
    // The tree reader: pugixml parses the whole document, then a walk of its tree feeds the same
    // call-backs expat would, in the same order. False when the document is not one it takes (see
    // PlainBytes); nothing has been delivered then. copy: the document's bytes as checked, one zero past
    // them, which the parse changes.
    bool ParseTree(const char* bytes, std::size_t size, char* copy);
    bool TreeTopLevel(const pugi::xml_node& document) const;
    void WalkTree(const pugi::xml_node& document);
    bool TreeStart(const pugi::xml_node& element);
    void TreeFault();
    bool RawHas(const char* value, const char* what, char end) const;
    bool EmptyElementTag(const char* elementName) const;
    std::size_t TextBeforeFault(const char* value) const;
    // A fault in a start tag after its namespace declarations were reported: expat reports their end
    // (the last first) before the fault when the tag is an empty-element tag ("<a/>"), and so does the
    // walk. Always false.
    bool AbandonTag(const char* elementName) {
        const std::size_t scope = m_scopes.back().bindings;
        m_scopes.pop_back();
        if (m_bindings.size() == scope || !EmptyElementTag(elementName)) return false;
        while (m_bindings.size() > scope) {
            const Binding binding = m_bindings.back();
            m_bindings.pop_back();
            OnEndNamespace(this, binding.prefixLength ? binding.prefix : nullptr);
        }
        return false;
    }
    void TreeEnd();
    bool TreeNode(const pugi::xml_node& node, int depth);
    // The blank text between the last place the walk passed (m_rawPos) and the offset to, reported as
    // text inside the root element (line ends read as expat reads them); the walk then stands at to.
    void TreeGap(std::size_t to);
    // Offsets in the bytes of the parsed copy's text (the same in the given bytes).
    std::size_t Offset(const char* text) const { return static_cast<std::size_t>(text - m_copyBase); }
    // Just past the first what (ASCII) at or after offset from of the given bytes, or their end.
    std::size_t RawPast(std::size_t from, const char* what) const;
    // Just past the start tag of the element (the walk has checked it): its '>', and whether it ends "/>".
    std::size_t StartTagEnd(const char* elementName, bool& empty) const;
    // name in expat's namespace form ("uri SEP local SEP prefix") in out, or name itself; false for an
    // unbound prefix or a name that is not a qualified name.
    // colon: the name's first colon, or null.
    bool ExpandName(const char* name, const char* colon, bool element, std::string& out, const char*& expanded) const;
    const char* BoundUri(const char* prefix, std::size_t length) const;
    int TreeLine() const;
    // The event at text of the copy: an empty text is pugixml's own, and leaves the position as it is.
    void MoveTo(const char* text) {
        if (text >= m_copyBase && text < m_copyBase + m_treeSize)
            m_eventOffset = static_cast<std::size_t>(text - m_copyBase);
    }
    int TreeColumn() const;
    // strchr and strlen over the parsed copy (see FindInCopy).
    const char* Find(const char* text, char c) const {
        return FindInCopy(text, c, m_copyBase, m_copyBase + m_treeSize + 1);
    }
    std::size_t Length(const char* text, char c, bool& seen) const {
        return LengthInCopy(text, c, seen, m_copyBase, m_copyBase + m_treeSize + 1);
    }
    // strlen of a name: the copy's own scan for the tree's names, the C library's for expat's.
    std::size_t NameLength(const char* name) const {
        if (!m_copyBase || name < m_copyBase || name > m_copyBase + m_treeSize) return std::strlen(name);
        bool seen = false;
        return Length(name, '\0', seen);
    }

    // expat call-backs: the user data is the session.
    static ParseSession& Self(void* user) { return *static_cast<ParseSession*>(user); }
    static void OnStartElement(void* user, const XML_Char* name, const XML_Char** attributes);
    // A start tag from the scanner, whose names' lengths it knows; it has no namespace declarations.
    void OnScannedStart(const QV::XmlScanEvent& event);
    static void OnEndElement(void* user, const XML_Char* name);
    static void OnCharacters(void* user, const XML_Char* text, int length);
    static void OnProcessingInstruction(void* user, const XML_Char* target, const XML_Char* data);
    static void OnComment(void* user, const XML_Char* text);
    static void OnStartCdata(void* user);
    static void OnEndCdata(void* user);
    static void OnStartNamespace(void* user, const XML_Char* prefix, const XML_Char* uri);
    static void OnEndNamespace(void* user, const XML_Char* prefix);
    static void OnStartDoctype(void* user, const XML_Char* name, const XML_Char* systemId, const XML_Char* publicId,
                               int hasInternalSubset);
    static void OnEndDoctype(void* user);
    static void OnElementDecl(void* user, const XML_Char* name, XML_Content* model);
    static void OnAttlistDecl(void* user, const XML_Char* elementName, const XML_Char* attributeName,
                              const XML_Char* type, const XML_Char* defaultValue, int isRequired);
    static void OnEntityDecl(void* user, const XML_Char* name, int isParameterEntity, const XML_Char* value,
                             int valueLength, const XML_Char* base, const XML_Char* systemId,
                             const XML_Char* publicId, const XML_Char* notationName);
    static void OnNotationDecl(void* user, const XML_Char* name, const XML_Char* base, const XML_Char* systemId,
                               const XML_Char* publicId);
    static void OnSkippedEntity(void* user, const XML_Char* name, int isParameterEntity);
    static int OnExternalEntityRef(XML_Parser parser, const XML_Char* context, const XML_Char* base,
                                   const XML_Char* systemId, const XML_Char* publicId);

    const QV::SAX::InputSource<S>& m_source;
    const bool m_namespaces;
    const bool m_namespacePrefixes;
    QV::SAX::DTDHandler<S>* const m_dtd;
    QV::SAX::ContentHandler<S>* const m_content;
    QV::SAX::ErrorHandler<S>* const m_errors;
    QV::SAX::LexicalHandler<S>* const m_lexical;
    QV::SAX::DeclHandler<S>* const m_decl;

    XML_Parser m_parser = nullptr;
    std::exception_ptr m_failure;
    QV::SAX::Attributes<S> m_attributes;
    // Namespace declarations of the coming start tag, reported among its attributes.
    std::vector<typename QV::SAX::Attributes<S>::Entry> m_declarations;
    std::vector<ExternalEntity> m_externalEntities;
    // Reused event strings, so that steady parsing allocates nothing per event.
    S m_text;
    S m_other;
    // The last namespace URI met: its bytes and its value.
    std::string m_uriBytes;
    S m_uriValue;
    // Element names as split lately, by expat's text of them: a document uses few element names, and an
    // end tag repeats its start tag's, so nearly every element finds its name here and hands the
    // handler these strings as they are. Replaced in turn; an empty raw text matches no name.
    struct SplitNames {
        std::string raw;
        S uri;
        S localName;
        S qName;
    };
    static constexpr int kElementNames = 8;
    SplitNames m_elementNames[kElementNames];
    int m_nextElementName = 0;
    int m_lastElementName = 0;  // the slot found or filled last
    const SplitNames& ElementNames(const char* name) { return ElementNames(name, NameLength(name)); }
    const SplitNames& ElementNames(const char* name, std::size_t length);
    // The expat name last split into each attribute slot (empty when the slot holds something else).
    std::vector<std::string> m_attributeRaw;

    // The tree reader's state. A namespace binding of an open element; prefix length 0 is the default
    // namespace, an empty URI none.
    struct Binding {
        const char* prefix;
        std::size_t prefixLength;
        const char* uri;
    };
    std::vector<Binding> m_bindings;
    struct RawAttribute {
        const char* name;
        const char* value;
        const char* colon;  // the name's first colon (namespaces only), or null
        std::size_t length;  // of the value as decoded (no longer than as written)
    };
    std::vector<RawAttribute> m_rawAttributes;
    // Each open element: m_bindings' size at its start, and its name as its end tag reports it when that
    // is pugixml's text of it (null: it is expanded again).
    struct Scope {
        std::size_t bindings;
        const char* endName;
        const char* name;  // pugixml's text of the name
        bool emptyTag;     // written "<a/>": no end tag follows
    };
    std::vector<Scope> m_scopes;
    std::string m_elementName;
    std::vector<std::string> m_treeAttributeNames;
    std::vector<const XML_Char*> m_treeAttributes;
    QV::XmlScanner m_scanner;
    // The document's bytes as given (pugixml parses a copy in place and keeps the offsets), the offset
    // of the event being delivered, and the line counted up to a cursor that only moves forward.
    const char* m_treeBytes = nullptr;
    const char* m_copyBase = nullptr;
    std::size_t m_treeSize = 0;
    // Where expat put a fault found late (TreeFault), which the locator shows while it is reported.
    int m_faultLine = 0;
    int m_faultColumn = 0;
    std::size_t m_eventOffset = 0;
    // The offset just past the last node or tag the walk passed: blank text up to the next one is a gap.
    std::size_t m_rawPos = 0;
    std::string m_gapText;  // a gap whose line ends were rewritten
    mutable std::size_t m_lineCursor = 0;
    mutable int m_lineAtCursor = 1;
};

template <class S>
void ParseSession<S>::SplitName(const char* name, S& uri, S& localName, S& qName) {
    if (!m_namespaces) {
        uri.clear();
        localName.clear();
        AssignUtf8(qName, name);
        return;
    }
    // "uri SEP local SEP prefix", "uri SEP local" or "local". The URI is the same for most names of a
    // document: it is compared before it is copied.
    const char* first = std::strchr(name, kNamespaceSeparator);
    if (!first) {
        uri.clear();
        AssignUtf8(localName, name);
        qName = localName;
        return;
    }
    // Most names of a document share one namespace URI: narrow, it is only compared with what the string
    // holds; wide, it is decoded once and copied after that.
    const auto uri_length = static_cast<std::size_t>(first - name);
    if constexpr (std::is_same_v<S, QV::XMLString>) {
        if (uri.size() != uri_length || std::memcmp(uri.data(), name, uri_length) != 0) uri.assign(name, uri_length);
    } else {
        if (m_uriBytes.size() != uri_length || std::memcmp(m_uriBytes.data(), name, uri_length) != 0) {
            m_uriBytes.assign(name, uri_length);
            AssignUtf8(m_uriValue, name, uri_length);
        }
        uri = m_uriValue;
    }
    // Local names are short: one pass finds the separator before a prefix, or the end.
    const char* local = first + 1;
    const char* second = local;
    while (*second && *second != kNamespaceSeparator) ++second;
    AssignUtf8(localName, local, static_cast<std::size_t>(second - local));
    if (!*second) {
        qName = localName;
        return;
    }
    AssignUtf8(qName, second + 1);
    qName.push_back(':');
    qName += localName;
}

template <class S>
void ParseSession<S>::SplitNameCached(const char* name, std::size_t length, std::string& raw, S& uri, S& localName,
                                      S& qName) {
    if (SameText(raw, name, length)) return;
    raw.assign(name, length);
    SplitName(name, uri, localName, qName);
}

template <class S>
const typename ParseSession<S>::SplitNames& ParseSession<S>::ElementNames(const char* name, std::size_t length) {
    // An end tag mostly names the element that started last.
    if (SameText(m_elementNames[m_lastElementName].raw, name, length)) return m_elementNames[m_lastElementName];
    for (int i = 0; i < kElementNames; ++i) {
        if (!SameText(m_elementNames[i].raw, name, length)) continue;
        m_lastElementName = i;
        return m_elementNames[i];
    }
    m_lastElementName = m_nextElementName;
    SplitNames& names = m_elementNames[m_nextElementName];
    m_nextElementName = (m_nextElementName + 1) % kElementNames;
    names.raw.assign(name, length);
    SplitName(name, names.uri, names.localName, names.qName);
    return names;
}

template <class S>
void ParseSession<S>::CreateParser() {
    const char* encoding = m_source.getEncoding().empty() ? nullptr : m_source.getEncoding().c_str();
    m_parser = m_namespaces ? XML_ParserCreateNS(encoding, kNamespaceSeparator) : XML_ParserCreate(encoding);
    if (!m_parser) throw std::bad_alloc();
    if (m_namespaces) XML_SetReturnNSTriplet(m_parser, 1);
    XML_SetUserData(m_parser, this);
    // Never read the external DTD subset or external parameter entities.
    XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(m_parser, OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(m_parser, OnCharacters);
    XML_SetProcessingInstructionHandler(m_parser, OnProcessingInstruction);
    XML_SetCommentHandler(m_parser, OnComment);
    XML_SetCdataSectionHandler(m_parser, OnStartCdata, OnEndCdata);
    if (m_namespaces) XML_SetNamespaceDeclHandler(m_parser, OnStartNamespace, OnEndNamespace);
    XML_SetDoctypeDeclHandler(m_parser, OnStartDoctype, OnEndDoctype);
    if (m_decl) {
        // With this handler set, every content model must be freed by the application.
        XML_SetElementDeclHandler(m_parser, OnElementDecl);
        XML_SetAttlistDeclHandler(m_parser, OnAttlistDecl);
    }
    XML_SetEntityDeclHandler(m_parser, OnEntityDecl);
    XML_SetNotationDeclHandler(m_parser, OnNotationDecl);
    XML_SetSkippedEntityHandler(m_parser, OnSkippedEntity);
    // An external entity is reported, never fetched.
    XML_SetExternalEntityRefHandler(m_parser, OnExternalEntityRef);
}

template <class S>
void ParseSession<S>::Run() {
    if (m_content) {
        m_content->setDocumentLocator(*this);
        m_content->startDocument();
    }
    // A stream is read whole: both parsers take the document as one block.
    std::string streamed;
    const char* bytes = static_cast<const char*>(m_source.getBytes());
    std::size_t size = m_source.getByteCount();
    if (!bytes) {
        std::istream* in = m_source.getByteStream();
        if (!in) {
            ReportFatal("no byte stream to parse");
            if (m_content) m_content->endDocument();
            return;
        }
        for (;;) {
            const std::size_t had = streamed.size();
            streamed.resize(had + kReadChunk);
            in->read(streamed.data() + had, static_cast<std::streamsize>(kReadChunk));
            const auto got = static_cast<std::size_t>(in->gcount());
            streamed.resize(had + got);
            if (got < kReadChunk) break;
        }
        bytes = streamed.data();
        size = streamed.size();
    }
    ParsePlain(bytes, size);
    if (m_failure) std::rethrow_exception(m_failure);
    if (m_content) m_content->endDocument();
}

template <class S>
void ParseSession<S>::ParsePlain(const char* bytes, std::size_t size) {
    const std::string& encoding = m_source.getEncoding();
    const bool utf8 = encoding.empty() || SameAsciiNoCase(encoding.c_str(), "UTF-8");
    if (utf8 && size > 0) {
        // Both fast parsers work in place: their names and texts stay at their offsets in the copy, so an
        // event's position in the given bytes is its pointer's offset in the copy. The copy has bytes to
        // spare for the zero each ends its buffer with, which the scanner reads on past (kXmlScanPadding).
        // The scanner checks the bytes as it reads them; the tree reader's check reads the copy, which
        // pugixml then finds in the cache.
        std::unique_ptr<char[]> copy(new char[size + QV::kXmlScanPadding]);
        std::memcpy(copy.get(), bytes, size);
        if (m_scanner.Scan(copy.get(), size, m_namespaces)) {
            m_treeBytes = bytes;
            m_treeSize = size;
            m_copyBase = copy.get();
            DeliverScanned();
            m_copyBase = nullptr;
            return;
        }
        // The scan changed the copy in place.
        std::memcpy(copy.get(), bytes, size);
        copy[size] = '\0';
        if (PlainBytes(copy.get(), size) && ParseTree(bytes, size, copy.get())) return;
    }
    CreateParser();
    ParseBytes(bytes, size);
}

template <class S>
void ParseSession<S>::DeliverScanned() {
    for (const QV::XmlScanEvent& event : m_scanner.Events()) {
        m_eventOffset = event.offset;
        switch (event.kind) {
            case QV::XmlScanEvent::kStart: OnScannedStart(event); break;
            case QV::XmlScanEvent::kEnd:
                if (m_content) Guard([&] {
                    const SplitNames& names = ElementNames(event.text, event.length);
                    m_content->endElement(names.uri, names.localName, names.qName);
                });
                break;
            case QV::XmlScanEvent::kText: OnCharacters(this, event.text, static_cast<int>(event.index)); break;
            case QV::XmlScanEvent::kCdata:
                OnStartCdata(this);
                if (event.index) OnCharacters(this, event.text, static_cast<int>(event.index));
                OnEndCdata(this);
                break;
            case QV::XmlScanEvent::kComment: OnComment(this, event.text); break;
            case QV::XmlScanEvent::kPi: OnProcessingInstruction(this, event.text, event.data); break;
        }
        if (m_failure) return;
    }
}

template <class S>
bool ParseSession<S>::ParseTree(const char* bytes, std::size_t size, char* copy) {
    pugi::xml_document document;
    if (!document.load_buffer_inplace(copy, size + 1, kTreeOptions, pugi::encoding_utf8)) return false;
    m_copyBase = copy;
    if (!TreeTopLevel(document)) {
        // The copy goes with the caller's frame: nothing may take expat's names for text in it.
        m_copyBase = nullptr;
        return false;
    }
    m_treeBytes = bytes;
    m_treeSize = size;
    WalkTree(document);
    m_copyBase = nullptr;
    return true;
}

// One root element; around it only blank text, comments and processing instructions; no DTD (its
// declarations and entities are expat's); an XML declaration only at the very start, naming UTF-8 if it
// names an encoding.
template <class S>
bool ParseSession<S>::TreeTopLevel(const pugi::xml_node& document) const {
    int elements = 0;
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        switch (node.type()) {
            case pugi::node_element: ++elements; break;
            case pugi::node_pcdata:
                if (!IsBlankText(node.value())) return false;
                break;
            case pugi::node_comment:
            case pugi::node_pi: break;
            case pugi::node_declaration: {
                // "<?xml" first of all, after a byte-order mark at most.
                const std::ptrdiff_t at = node.name() - m_copyBase;
                if (node != document.first_child() || (at != 2 && at != 5)) return false;
                // version, then encoding and standalone if given, nothing else.
                pugi::xml_attribute a = node.first_attribute();
                if (!a || std::strcmp(a.name(), "version") != 0 || std::strcmp(a.value(), "1.0") != 0) return false;
                a = a.next_attribute();
                if (a && std::strcmp(a.name(), "encoding") == 0) {
                    if (!SameAsciiNoCase(a.value(), "UTF-8")) return false;
                    a = a.next_attribute();
                }
                if (a && std::strcmp(a.name(), "standalone") == 0) {
                    if (std::strcmp(a.value(), "yes") != 0 && std::strcmp(a.value(), "no") != 0) return false;
                    a = a.next_attribute();
                }
                if (a) return false;
                break;
            }
            default: return false;
        }
    }
    return elements == 1;
}

template <class S>
const char* ParseSession<S>::BoundUri(const char* prefix, std::size_t length) const {
    if (length == 3 && std::memcmp(prefix, "xml", 3) == 0) return kXmlNamespaceUri;
    for (auto binding = m_bindings.rbegin(); binding != m_bindings.rend(); ++binding)
        if (binding->prefixLength == length && std::memcmp(binding->prefix, prefix, length) == 0) return binding->uri;
    return nullptr;
}

template <class S>
bool ParseSession<S>::ExpandName(const char* name, const char* colon, bool element, std::string& out,
                                 const char*& expanded) const {
    expanded = name;
    if (!m_namespaces) return true;
    if (!colon) {
        // Only elements take the default namespace.
        const char* uri = element ? BoundUri(name, 0) : nullptr;
        if (uri && *uri) {
            out.assign(uri);
            out += kNamespaceSeparator;
            out += name;
            expanded = out.c_str();
        }
        return true;
    }
    if (colon == name || !colon[1] || std::strchr(colon + 1, ':')) return false;
    const auto prefixLength = static_cast<std::size_t>(colon - name);
    const char* uri = BoundUri(name, prefixLength);
    if (!uri || !*uri) return false;
    out.assign(uri);
    out += kNamespaceSeparator;
    out += colon + 1;
    out += kNamespaceSeparator;
    out.append(name, prefixLength);
    expanded = out.c_str();
    return true;
}

// Checks the start tag for what expat rejects and pugixml does not, binds and reports its namespace
// declarations and reports the tag, in expat's order: a fault ends the tag where expat would end it (the
// declarations before it reported). False at a fault.
template <class S>
bool ParseSession<S>::TreeStart(const pugi::xml_node& element) {
    // The names and values, read out of the tree once.
    m_rawAttributes.clear();
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
        m_rawAttributes.push_back({a.name(), a.value(), nullptr, 0});
    const std::size_t total = m_rawAttributes.size();
    const char* const elementName = element.name();
    // What expat finds while it reads the tag, before it reports anything of it: a '<' written as it is
    // (not as a reference) in a value, a name that is not a qualified name.
    const char* const elementColon = m_namespaces ? Find(elementName, ':') : nullptr;
    if (!IsQualifiedName(elementName, elementColon)) return false;
    for (RawAttribute& attribute : m_rawAttributes) {
        bool less = false;
        attribute.length = Length(attribute.value, '<', less);
        if (less && RawHas(attribute.value, "<", attribute.value[-1])) return false;
        if (!m_namespaces) continue;
        attribute.colon = Find(attribute.name, ':');
        if (!IsQualifiedName(attribute.name, attribute.colon)) return false;
    }
    // Then, attribute by attribute as expat goes: a duplicate ends the tag; a namespace declaration is
    // bound and reported at once, unless it declares a reserved prefix, binds a reserved URI or unbinds a
    // prefix.
    m_scopes.push_back({m_bindings.size(), nullptr, elementName, false});
    bool declares = false;
    for (std::size_t i = 0; i < total; ++i) {
        const char* name = m_rawAttributes[i].name;
        for (std::size_t j = 0; j < i; ++j)
            if (std::strcmp(m_rawAttributes[j].name, name) == 0) return AbandonTag(elementName);
        if (!m_namespaces || !IsDeclaration(name)) continue;
        declares = true;
        const char* uri = m_rawAttributes[i].value;
        const bool xmlUri = std::strcmp(uri, kXmlNamespaceUri) == 0;
        if (std::strcmp(uri, kXmlnsNamespaceUri) == 0) return AbandonTag(elementName);
        if (!name[5]) {
            if (xmlUri) return AbandonTag(elementName);
            m_bindings.push_back({name, 0, uri});
            OnStartNamespace(this, nullptr, *uri ? uri : nullptr);
        } else {
            const char* prefix = name + 6;
            const bool xmlPrefix = std::strcmp(prefix, "xml") == 0;
            if (!*uri || xmlPrefix != xmlUri || std::strcmp(prefix, "xmlns") == 0) return AbandonTag(elementName);
            m_bindings.push_back({prefix, std::strlen(prefix), uri});
            OnStartNamespace(this, prefix, uri);
        }
        if (m_failure) return true;
    }
    // Sized first: the pointers taken into these names must stay where they are for the whole tag.
    if (m_treeAttributeNames.size() < total) m_treeAttributeNames.resize(total);
    if (m_treeAttributes.size() < 2 * total + 1) m_treeAttributes.resize(2 * total + 1);
    std::size_t count = 0;
    for (const RawAttribute& attribute : m_rawAttributes) {
        const char* name = attribute.name;
        if (declares && IsDeclaration(name)) continue;
        const char* expanded = nullptr;
        bool bound = ExpandName(name, attribute.colon, false, m_treeAttributeNames[count], expanded);
        // Two prefixes bound to one URI make two attributes of one name.
        for (std::size_t i = 0; bound && expanded != name && i < count; ++i)
            bound = !SameExpandedName(m_treeAttributes[2 * i], expanded);
        if (!bound) return AbandonTag(elementName);
        m_treeAttributes[2 * count] = expanded;
        m_treeAttributes[2 * count + 1] = attribute.value;
        ++count;
    }
    m_treeAttributes[2 * count] = nullptr;
    const char* expanded = nullptr;
    if (!ExpandName(elementName, elementColon, true, m_elementName, expanded)) return AbandonTag(elementName);
    MoveTo(elementName - 1);
    if (expanded == elementName) m_scopes.back().endName = expanded;
    OnStartElement(this, expanded, m_treeAttributes.data());
    return true;
}

// True when the value's text as written (the given bytes at its offset, up to end, a quote or '<') holds
// what; pugixml decodes references in place, and "&lt;" is no fault where "<" is.
template <class S>
bool ParseSession<S>::RawHas(const char* value, const char* what, char end) const {
    const char* raw = m_treeBytes + (value - m_copyBase);
    const char* const last = m_treeBytes + m_treeSize;
    const std::size_t length = std::strlen(what);
    for (const char* p = raw; p < last && *p != end; ++p) {
        if (static_cast<std::size_t>(last - p) >= length && std::memcmp(p, what, length) == 0) return true;
    }
    return false;
}

// The length of the decoded text that expat reports before it stops at a "]]>" in this text: its pieces end
// at line ends and references, and the piece that holds the "]]>" is not reported. Counted over the text
// as written, each reference and line end as the units it decodes to.
template <class S>
std::size_t ParseSession<S>::TextBeforeFault(const char* value) const {
    const char* p = m_treeBytes + (value - m_copyBase);
    const char* const last = m_treeBytes + m_treeSize;
    std::size_t decoded = 0;
    std::size_t reported = 0;
    while (p < last && *p != '<') {
        if (last - p >= 3 && std::memcmp(p, "]]>", 3) == 0) break;
        if (*p == '&') {
            const auto* end = QV::qv_Xml_AllowedReference(reinterpret_cast<const unsigned char*>(p),
                                               reinterpret_cast<const unsigned char*>(last));
            if (!end) break;  // PlainBytes let none but allowed references through
            const char* const after = reinterpret_cast<const char*>(end);
            char32_t code = 1;  // a predefined entity: one unit
            if (p[1] == '#') {
                const bool hex = p[2] == 'x';
                code = static_cast<char32_t>(std::strtoul(p + (hex ? 3 : 2), nullptr, hex ? 16 : 10));
            }
            decoded += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
            reported = decoded;
            p = after;
        } else if (*p == '\r' || *p == '\n') {
            p += *p == '\r' && last - p >= 2 && p[1] == '\n' ? 2 : 1;
            reported = ++decoded;
        } else {
            ++p;
            ++decoded;
        }
    }
    return reported;
}

// True when the start tag of the element with that name (pugixml's text of it) is written "<a ... />".
template <class S>
bool ParseSession<S>::EmptyElementTag(const char* elementName) const {
    const char* p = m_treeBytes + (elementName - m_copyBase);
    const char* const last = m_treeBytes + m_treeSize;
    for (char quote = 0; p < last; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == '>') {
            return p[-1] == '/';
        }
    }
    return false;
}

template <class S>
std::size_t ParseSession<S>::RawPast(std::size_t from, const char* what) const {
    const std::size_t length = std::strlen(what);
    if (from >= m_treeSize) return m_treeSize;
    const void* found = ::memmem(m_treeBytes + from, m_treeSize - from, what, length);
    if (!found) return m_treeSize;
    return static_cast<std::size_t>(static_cast<const char*>(found) - m_treeBytes) + length;
}

// After the last attribute's value (its closing quote is the first of its kind after it: a value holds
// none) or the name, only blanks stand before the "/>" or ">".
template <class S>
std::size_t ParseSession<S>::StartTagEnd(const char* elementName, bool& empty) const {
    std::size_t p = 0;
    if (!m_rawAttributes.empty()) {
        // The quote stands where the decoded value ends, or a few bytes on for a value with references.
        const RawAttribute& last = m_rawAttributes.back();
        const char quote = last.value[-1];
        p = Offset(last.value) + last.length;
        while (p < m_treeSize && m_treeBytes[p] != quote) ++p;
        ++p;
    } else {
        bool seen = false;
        p = Offset(elementName) + Length(elementName, '\0', seen);
    }
    while (p < m_treeSize && IsBlank(m_treeBytes[p])) ++p;
    empty = p < m_treeSize && m_treeBytes[p] == '/';
    if (empty) ++p;
    return p < m_treeSize ? p + 1 : m_treeSize;
}

template <class S>
void ParseSession<S>::TreeGap(std::size_t to) {
    const std::size_t from = m_rawPos;
    // Every node's text lies in the copy; a place outside it is never passed to.
    if (to > m_treeSize) return;
    m_rawPos = to;
    if (to <= from || m_scopes.empty() || m_failure) return;
    const char* text = m_treeBytes + from;
    const std::size_t length = to - from;
    MoveTo(m_copyBase + from);
    bool lineEnds = false;
    for (std::size_t i = 0; i < length; ++i) lineEnds |= text[i] == '\r';
    if (!lineEnds) {
        OnCharacters(this, text, static_cast<int>(length));
        return;
    }
    // "\r\n" and a lone "\r" are one line end, as expat reports them.
    m_gapText.clear();
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != '\r') {
            m_gapText += text[i];
            continue;
        }
        m_gapText += '\n';
        if (i + 1 < length && text[i + 1] == '\n') ++i;
    }
    OnCharacters(this, m_gapText.data(), static_cast<int>(m_gapText.size()));
}

// Reports the blank text before the end tag, the end tag, then the end of the element's namespace
// bindings, the last declared first.
template <class S>
void ParseSession<S>::TreeEnd() {
    if (!m_scopes.back().emptyTag) {
        // Only blanks stand between the last node inside the element and its end tag.
        std::size_t tag = m_rawPos;
        while (tag < m_treeSize && IsBlank(m_treeBytes[tag])) ++tag;
        TreeGap(tag);
        while (tag < m_treeSize && m_treeBytes[tag] != '>') ++tag;
        m_rawPos = tag < m_treeSize ? tag + 1 : m_treeSize;
    }
    const char* expanded = m_scopes.back().endName;
    if (!expanded) {
        const char* name = m_scopes.back().name;
        ExpandName(name, Find(name, ':'), true, m_elementName, expanded);
    }
    OnEndElement(this, expanded);
    const std::size_t scope = m_scopes.back().bindings;
    m_scopes.pop_back();
    while (m_bindings.size() > scope) {
        const Binding binding = m_bindings.back();
        m_bindings.pop_back();
        if (m_failure) continue;
        OnEndNamespace(this, binding.prefixLength ? binding.prefix : nullptr);
    }
}

// A start tag failed the check after events were delivered. expat stops at such a tag with the events
// before it the same as these: its error and position come from a quiet expat parse of the whole document.
// The few tags the check refuses and expat takes (the xml prefix declared with its own URI) end the parse
// with an error of the reader's own.
template <class S>
void ParseSession<S>::TreeFault() {
    XML_Parser quiet = m_namespaces ? XML_ParserCreateNS(nullptr, kNamespaceSeparator) : XML_ParserCreate(nullptr);
    if (!quiet) throw std::bad_alloc();
    XML_SetParamEntityParsing(quiet, XML_PARAM_ENTITY_PARSING_NEVER);
    char message[256];
    if (m_treeSize <= static_cast<std::size_t>(INT_MAX) &&
        XML_Parse(quiet, m_treeBytes, static_cast<int>(m_treeSize), XML_TRUE) != XML_STATUS_OK) {
        const char* text = XML_ErrorString(XML_GetErrorCode(quiet));
        m_faultLine = static_cast<int>(XML_GetCurrentLineNumber(quiet));
        m_faultColumn = static_cast<int>(XML_GetCurrentColumnNumber(quiet)) + 1;
        std::snprintf(message, sizeof message, "%s at line %d, column %d", text ? text : "parse error", m_faultLine,
                      m_faultColumn);
    } else {
        m_faultLine = TreeLine();
        m_faultColumn = TreeColumn();
        std::snprintf(message, sizeof message, "start tag the reader does not take at line %d, column %d",
                      m_faultLine, m_faultColumn);
    }
    XML_ParserFree(quiet);
    Guard([&] { ReportFatal(message); });
}

// The tree in document order. pugixml's own walk goes without recursion (a document may nest deeper than the
// stack goes) and with one call per node, where a walk through the node accessors makes five or more: an
// element ends when the walk reaches a node no deeper than it, or the end.
template <class S>
class TreeWalker final : public pugi::xml_tree_walker {
public:
    explicit TreeWalker(ParseSession<S>& session) : m_session(session) {}
    bool for_each(pugi::xml_node& node) override { return m_session.TreeNode(node, depth()); }

private:
    ParseSession<S>& m_session;
};

template <class S>
void ParseSession<S>::WalkTree(const pugi::xml_node& document) {
    m_bindings.clear();
    m_scopes.clear();
    m_rawPos = 0;
    TreeWalker<S> walker(*this);
    pugi::xml_node root = document;  // traverse() is not const
    if (!root.traverse(walker)) return;  // a fault or a handler's exception
    while (!m_scopes.empty() && !m_failure) TreeEnd();
}

// One node at that depth (0 outside the root element); false stops the walk.
template <class S>
bool ParseSession<S>::TreeNode(const pugi::xml_node& node, int depth) {
    while (m_scopes.size() > static_cast<std::size_t>(depth)) {
        TreeEnd();
        if (m_failure) return false;
    }
    const pugi::xml_node_type type = node.type();
    if (type == pugi::node_element) {
        const char* name = node.name();
        TreeGap(Offset(name) - 1);
        if (m_failure) return false;
        if (!TreeStart(node)) {
            TreeFault();
            return false;
        }
        if (m_failure) return false;
        bool empty = false;
        m_rawPos = StartTagEnd(name, empty);
        m_scopes.back().emptyTag = empty;
        return true;
    }
    const char* value = node.value();
    switch (type) {
        case pugi::node_pcdata: {
            // Blank text outside the root element is no event; text runs up to the next '<', and
            // decodes to no more bytes than it is written in.
            MoveTo(value);
            bool bracket = false;
            const std::size_t length = Length(value, ']', bracket);
            std::size_t next = Offset(value) + length;
            while (next < m_treeSize && m_treeBytes[next] != '<') ++next;
            m_rawPos = next;
            if (m_scopes.empty()) break;
            // "]]>" may not be written in text, only as "]]&gt;".
            if (bracket && RawHas(value, "]]>", '<')) {
                // expat has reported the text before the run of characters that holds it.
                const std::size_t before = TextBeforeFault(value);
                if (before) OnCharacters(this, value, static_cast<int>(before));
                TreeFault();
                return false;
            }
            OnCharacters(this, value, static_cast<int>(length));
            break;
        }
        case pugi::node_cdata: {
            // "<![CDATA[" before the value, "]]>" after it (the first: a section holds none).
            TreeGap(Offset(value) - 9);
            if (m_failure) return false;
            MoveTo(value);
            const std::size_t length = std::strlen(value);
            m_rawPos = RawPast(Offset(value) + length, "]]>");
            OnStartCdata(this);
            if (length) OnCharacters(this, value, static_cast<int>(length));
            OnEndCdata(this);
            break;
        }
        case pugi::node_comment: {
            TreeGap(Offset(value) - 4);
            if (m_failure) return false;
            MoveTo(value);
            // No "--" in a comment, and none before its closing "-->".
            const std::size_t length = std::strlen(value);
            m_rawPos = RawPast(Offset(value) + length, "-->");
            if (std::strstr(value, "--") || (length && value[length - 1] == '-')) {
                TreeFault();
                return false;
            }
            OnComment(this, value);
            break;
        }
        case pugi::node_pi: {
            const char* target = node.name();
            TreeGap(Offset(target) - 2);
            if (m_failure) return false;
            MoveTo(target);
            // The data cannot hold "?>": the first after the target ends the instruction.
            m_rawPos = RawPast(Offset(target) + std::strlen(target), "?>");
            // The target is a name without a colon (with namespaces), and never "xml" in any case.
            if ((m_namespaces && std::strchr(target, ':')) || SameAsciiNoCase(target, "xml")) {
                TreeFault();
                return false;
            }
            // pugixml leaves an instruction's line ends as written: expat reads each as one '\n'.
            if (std::strchr(value, '\r')) {
                m_gapText.clear();
                for (const char* p = value; *p; ++p) {
                    if (*p != '\r') {
                        m_gapText += *p;
                        continue;
                    }
                    m_gapText += '\n';
                    if (p[1] == '\n') ++p;
                }
                value = m_gapText.c_str();
            }
            OnProcessingInstruction(this, target, value);
            break;
        }
        default:
            // An XML declaration anywhere but at the start (which TreeTopLevel checked).
            if (m_scopes.empty()) break;
            TreeFault();
            return false;
    }
    return !m_failure;
}

template <class S>
int ParseSession<S>::TreeLine() const {
    if (m_eventOffset > m_lineCursor) {
        // A line ends at "\r\n", '\n' or a lone '\r', as expat counts them: most documents hold no '\r'.
        const char* const from = m_treeBytes + m_lineCursor;
        const char* const to = m_treeBytes + m_eventOffset;
        if (!std::memchr(from, '\r', static_cast<std::size_t>(to - from))) {
            m_lineAtCursor += static_cast<int>(std::count(from, to, '\n'));
        } else {
            for (const char* p = from; p < to; ++p)
                if (*p == '\r' || (*p == '\n' && (p == m_treeBytes || p[-1] != '\r'))) ++m_lineAtCursor;
        }
        m_lineCursor = m_eventOffset;
    }
    return m_lineAtCursor;
}

template <class S>
int ParseSession<S>::TreeColumn() const {
    std::size_t start = m_eventOffset;
    while (start > 0 && m_treeBytes[start - 1] != '\n' && m_treeBytes[start - 1] != '\r') --start;
    return static_cast<int>(m_eventOffset - start) + 1;
}

template <class S>
void ParseSession<S>::ParseBytes(const char* bytes, std::size_t size) {
    // expat counts in int: a block beyond that goes in pieces.
    constexpr std::size_t kPiece = 1u << 30;
    do {
        const std::size_t piece = size < kPiece ? size : kPiece;
        const bool last = piece == size;
        if (XML_Parse(m_parser, bytes, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            if (!m_failure) ReportExpatError();
            return;
        }
        bytes += piece;
        size -= piece;
    } while (size > 0);
}

template <class S>
void ParseSession<S>::ReportExpatError() {
    const XML_Error code = XML_GetErrorCode(m_parser);
    const char* text = XML_ErrorString(code);
    char message[256];
    std::snprintf(message, sizeof message, "%s at line %d, column %d", text ? text : "parse error", getLineNumber(),
                  getColumnNumber());
    ReportFatal(message);
}

template <class S>
void ParseSession<S>::ReportFatal(const std::string& message) {
    if (!m_errors) return;
    const QV::SAX::SAXParseException<S> problem(message, m_source.getPublicId(), m_source.getSystemId(),
                                                getLineNumber(), getColumnNumber());
    m_errors->fatalError(problem);
}

// ---- call-backs ----

template <class S>
void ParseSession<S>::OnStartElement(void* user, const XML_Char* name, const XML_Char** attributes) {
    ParseSession& self = Self(user);
    self.Guard([&] {
        self.m_attributes.Clear();
        std::size_t slot = 0;
        for (const auto& declaration : self.m_declarations) {
            self.m_attributes.Append() = declaration;  // decoded already (no raw value)
            if (slot < self.m_attributeRaw.size()) self.m_attributeRaw[slot].clear();
            ++slot;
        }
        self.m_declarations.clear();
        if (!self.m_content) return;
        for (const XML_Char** at = attributes; at[0]; at += 2, ++slot) {
            auto& entry = self.m_attributes.Append();
            if (slot >= self.m_attributeRaw.size()) self.m_attributeRaw.resize(slot + 1);
            self.SplitNameCached(at[0], self.m_attributeRaw[slot], entry.uri, entry.localName, entry.qName);
            // Decoded only if the handler reads it (expat's text lives while the tag is reported).
            entry.rawValue = at[1];
        }
        const SplitNames& names = self.ElementNames(name);
        self.m_content->startElement(names.uri, names.localName, names.qName, self.m_attributes);
    });
}

template <class S>
void ParseSession<S>::OnScannedStart(const QV::XmlScanEvent& event) {
    if (!m_content) return;
    Guard([&] {
        m_attributes.Clear();
        const char** at = m_scanner.Attributes(event);
        const std::uint32_t* lengths = m_scanner.AttributeNameLengths(event);
        for (std::size_t slot = 0; at[0]; at += 2, lengths += 2, ++slot) {
            auto& entry = m_attributes.Append();
            if (slot >= m_attributeRaw.size()) m_attributeRaw.resize(slot + 1);
            SplitNameCached(at[0], *lengths, m_attributeRaw[slot], entry.uri, entry.localName, entry.qName);
            entry.rawValue = at[1];
        }
        const SplitNames& names = ElementNames(event.text, event.length);
        m_content->startElement(names.uri, names.localName, names.qName, m_attributes);
    });
}

template <class S>
void ParseSession<S>::OnEndElement(void* user, const XML_Char* name) {
    ParseSession& self = Self(user);
    if (!self.m_content) return;
    self.Guard([&] {
        const SplitNames& names = self.ElementNames(name);
        self.m_content->endElement(names.uri, names.localName, names.qName);
    });
}

template <class S>
void ParseSession<S>::OnCharacters(void* user, const XML_Char* text, int length) {
    ParseSession& self = Self(user);
    if (!self.m_content) return;
    self.Guard([&] {
        AssignUtf8(self.m_text, text, static_cast<std::size_t>(length));
        self.m_content->characters(self.m_text);
    });
}

template <class S>
void ParseSession<S>::OnProcessingInstruction(void* user, const XML_Char* target, const XML_Char* data) {
    ParseSession& self = Self(user);
    if (!self.m_content) return;
    self.Guard([&] {
        AssignUtf8(self.m_other, target);
        AssignUtf8(self.m_text, data);
        self.m_content->processingInstruction(self.m_other, self.m_text);
    });
}

template <class S>
void ParseSession<S>::OnComment(void* user, const XML_Char* text) {
    ParseSession& self = Self(user);
    if (!self.m_lexical) return;
    self.Guard([&] {
        AssignUtf8(self.m_text, text);
        self.m_lexical->comment(self.m_text);
    });
}

template <class S>
void ParseSession<S>::OnStartCdata(void* user) {
    ParseSession& self = Self(user);
    if (self.m_lexical) self.Guard([&] { self.m_lexical->startCDATA(); });
}

template <class S>
void ParseSession<S>::OnEndCdata(void* user) {
    ParseSession& self = Self(user);
    if (self.m_lexical) self.Guard([&] { self.m_lexical->endCDATA(); });
}

template <class S>
void ParseSession<S>::OnStartNamespace(void* user, const XML_Char* prefix, const XML_Char* uri) {
    ParseSession& self = Self(user);
    self.Guard([&] {
        const S prefixText = FromUtf8<S>(prefix);
        const S uriText = FromUtf8<S>(uri);
        if (self.m_namespacePrefixes) {
            typename QV::SAX::Attributes<S>::Entry declaration;
            declaration.qName = FromUtf8<S>(prefix ? "xmlns:" : "xmlns");
            declaration.qName += prefixText;
            declaration.localName = prefixText;
            declaration.value = uriText;
            self.m_declarations.push_back(std::move(declaration));
        }
        if (self.m_content) self.m_content->startPrefixMapping(prefixText, uriText);
    });
}

template <class S>
void ParseSession<S>::OnEndNamespace(void* user, const XML_Char* prefix) {
    ParseSession& self = Self(user);
    if (!self.m_content) return;
    self.Guard([&] { self.m_content->endPrefixMapping(FromUtf8<S>(prefix)); });
}

template <class S>
void ParseSession<S>::OnStartDoctype(void* user, const XML_Char* name, const XML_Char* systemId,
                                     const XML_Char* publicId, int) {
    ParseSession& self = Self(user);
    if (!self.m_lexical) return;
    self.Guard([&] { self.m_lexical->startDTD(FromUtf8<S>(name), FromUtf8<S>(publicId), FromUtf8<S>(systemId)); });
}

template <class S>
void ParseSession<S>::OnEndDoctype(void* user) {
    ParseSession& self = Self(user);
    if (self.m_lexical) self.Guard([&] { self.m_lexical->endDTD(); });
}

template <class S>
void ParseSession<S>::OnElementDecl(void* user, const XML_Char* name, XML_Content* model) {
    ParseSession& self = Self(user);
    self.Guard([&] {
        std::string text;
        if (model) AppendModel(text, *model, 0);
        self.m_decl->elementDecl(FromUtf8<S>(name), FromUtf8<S>(text.c_str()));
    });
    if (model) XML_FreeContentModel(self.m_parser, model);
}

template <class S>
void ParseSession<S>::OnAttlistDecl(void* user, const XML_Char* elementName, const XML_Char* attributeName,
                                    const XML_Char* type, const XML_Char* defaultValue, int isRequired) {
    ParseSession& self = Self(user);
    self.Guard([&] {
        const char* mode = "";
        if (!defaultValue) mode = isRequired ? "#REQUIRED" : "#IMPLIED";
        else if (isRequired) mode = "#FIXED";
        self.m_decl->attributeDecl(FromUtf8<S>(elementName), FromUtf8<S>(attributeName), FromUtf8<S>(type),
                                   FromUtf8<S>(mode), FromUtf8<S>(defaultValue));
    });
}

template <class S>
void ParseSession<S>::OnEntityDecl(void* user, const XML_Char* name, int isParameterEntity, const XML_Char* value,
                                   int valueLength, const XML_Char*, const XML_Char* systemId,
                                   const XML_Char* publicId, const XML_Char* notationName) {
    ParseSession& self = Self(user);
    self.Guard([&] {
        S entityName = FromUtf8<S>(isParameterEntity ? "%" : "");
        entityName += FromUtf8<S>(name);
        if (value) {
            if (!self.m_decl) return;
            S text;
            AssignUtf8(text, value, static_cast<std::size_t>(valueLength));
            self.m_decl->internalEntityDecl(entityName, text);
            return;
        }
        if (notationName) {
            if (self.m_dtd)
                self.m_dtd->unparsedEntityDecl(entityName, FromUtf8<S>(publicId), FromUtf8<S>(systemId),
                                               FromUtf8<S>(notationName));
            return;
        }
        if (!isParameterEntity)
            self.m_externalEntities.push_back({systemId ? systemId : "", publicId ? publicId : "", entityName});
        if (self.m_decl) self.m_decl->externalEntityDecl(entityName, FromUtf8<S>(publicId), FromUtf8<S>(systemId));
    });
}

template <class S>
void ParseSession<S>::OnNotationDecl(void* user, const XML_Char* name, const XML_Char*, const XML_Char* systemId,
                                     const XML_Char* publicId) {
    ParseSession& self = Self(user);
    if (!self.m_dtd) return;
    self.Guard([&] { self.m_dtd->notationDecl(FromUtf8<S>(name), FromUtf8<S>(publicId), FromUtf8<S>(systemId)); });
}

template <class S>
void ParseSession<S>::OnSkippedEntity(void* user, const XML_Char* name, int isParameterEntity) {
    ParseSession& self = Self(user);
    if (!self.m_content) return;
    self.Guard([&] {
        S entityName = FromUtf8<S>(isParameterEntity ? "%" : "");
        entityName += FromUtf8<S>(name);
        self.m_content->skippedEntity(entityName);
    });
}

template <class S>
int ParseSession<S>::OnExternalEntityRef(XML_Parser parser, const XML_Char*, const XML_Char*,
                                         const XML_Char* systemId, const XML_Char* publicId) {
    ParseSession& self = Self(XML_GetUserData(parser));
    if (!self.m_content) return XML_STATUS_OK;
    self.Guard([&] {
        const std::string system = systemId ? systemId : "";
        const std::string pub = publicId ? publicId : "";
        for (const ExternalEntity& entity : self.m_externalEntities) {
            if (entity.systemId == system && entity.publicId == pub) {
                self.m_content->skippedEntity(entity.name);
                return;
            }
        }
        self.m_content->skippedEntity(FromUtf8<S>(systemId));
    });
    return XML_STATUS_OK;
}

}  // namespace

namespace QV::SAX {

template <class S>
S Attributes<S>::getType(int) const {
    return FromUtf8<S>("CDATA");
}

template <class S>
int Attributes<S>::getIndex(const S& qName) const {
    for (std::size_t i = 0; i < m_count; ++i)
        if (m_entries[i].qName == qName) return static_cast<int>(i);
    return -1;
}

template <class S>
typename Attributes<S>::Entry& Attributes<S>::Append() {
    if (m_count == m_entries.size()) m_entries.emplace_back();
    Entry& entry = m_entries[m_count++];
    entry.rawValue = nullptr;
    return entry;
}

template <class S>
XMLReader<S>::XMLReader() = default;

template <class S>
XMLReader<S>::~XMLReader() = default;

template <class S>
void XMLReader<S>::setFeature(const std::string& name, bool value) {
    if (m_parsing) throw SAXNotSupportedException("Cannot change feature " + name + " during a parse");
    if (name == kFeatureNamespaces) {
        m_namespaces = value;
    } else if (name == kFeatureNamespacePrefixes) {
        m_namespacePrefixes = value;
    } else if (name == kFeatureExternalGeneralEntities) {
        m_externalGeneral = value;
    } else if (name == kFeatureExternalParameterEntities) {
        m_externalParameter = value;
    } else if (name == kFeatureValidation) {
        if (value) throw SAXNotSupportedException("Feature not supported: " + name);
    } else {
        throw SAXNotRecognizedException("Feature not recognized: " + name);
    }
}

template <class S>
bool XMLReader<S>::getFeature(const std::string& name) const {
    if (name == kFeatureNamespaces) return m_namespaces;
    if (name == kFeatureNamespacePrefixes) return m_namespacePrefixes;
    if (name == kFeatureExternalGeneralEntities) return m_externalGeneral;
    if (name == kFeatureExternalParameterEntities) return m_externalParameter;
    if (name == kFeatureValidation) return false;
    throw SAXNotRecognizedException("Feature not recognized: " + name);
}

template <class S>
void XMLReader<S>::parse(InputSource<S>& source) {
    struct ParsingFlag {
        bool& flag;
        explicit ParsingFlag(bool& f) : flag(f) { flag = true; }
        ~ParsingFlag() { flag = false; }
    } parsing(m_parsing);
    ParseSession<S> session(*this, source);
    session.Run();
}

template class Attributes<XMLString>;
template class Attributes<XMLWString>;
template class XMLReader<XMLString>;
template class XMLReader<XMLWString>;

}  // namespace QV::SAX
