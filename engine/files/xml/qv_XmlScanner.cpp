// The scanner of plain UTF-8 documents (see the header for what it takes): a loop over the markup, each
// construct read by a step of its own that decodes in place and says no to anything outside the common case.
#include "engine/files/xml/qv_XmlScanner.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <climits>
#include <cstring>

namespace {

// Character classes of the ASCII that markup holds (the byte check let no byte above ASCII into markup).
enum : std::uint8_t {
    kClassBlank = 1,      // space, tab, line feed, carriage return
    kClassNameStart = 2,  // a name's first character, the colon aside
    kClassName = 4,       // a name's later characters, the colon aside
    kClassColon = 8,
    kClassTextStop = 16,  // '<', '&', '\r', ']': where a run of text stops
    kClassOther = 32,     // a control character other than the blanks, or a byte above ASCII
};

constexpr std::array<std::uint8_t, 256> MakeClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t bits = 0;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') bits |= kClassBlank;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') bits |= kClassNameStart | kClassName;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') bits |= kClassName;
        if (c == ':') bits |= kClassColon;
        if (c == '<' || c == '&' || c == '\r' || c == ']') bits |= kClassTextStop;
        if ((c < 0x20 && !(bits & kClassBlank)) || c >= 0x80) bits |= kClassOther;
        classes[static_cast<std::size_t>(c)] = bits;
    }
    return classes;
}

constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

// The lists' first sizes: an event in about as many bytes of a document, an attribute pointer in these.
constexpr std::size_t kBytesPerEvent = 24;
constexpr std::size_t kBytesPerAttribute = 16;

inline bool Is(char c, std::uint8_t bits) { return (kClasses[static_cast<unsigned char>(c)] & bits) != 0; }
inline bool ScanBlank(char c) { return Is(c, kClassBlank); }

// Past the name at p (its first character checked): without namespaces a colon is a name character.
inline char* NameEnd(char* p, std::uint8_t nameBits) {
    while (Is(*p, nameBits)) ++p;
    return p;
}

// The first '<', '&', '\r', ']', other control character or byte above ASCII at or after p, or end: what a
// run of text stops at. The buffer reads on sixteen bytes past end, so every run goes by whole blocks.
inline char* ScanTextStop(char* p, char* end) {
#if defined(__SSE2__)
    const __m128i less = _mm_set1_epi8('<');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i bracket = _mm_set1_epi8(']');
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; p < end; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed: bytes above ASCII compare below the space as well; tabs and line feeds are text.
        const __m128i low = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, lf)),
                                             _mm_cmplt_epi8(bytes, space));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, less), _mm_cmpeq_epi8(bytes, amp)),
                                         _mm_or_si128(low, _mm_cmpeq_epi8(bytes, bracket)));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) {
            char* const stop = p + __builtin_ctz(static_cast<unsigned>(mask));
            return stop < end ? stop : end;
        }
    }
    return end;
#else
    for (; p < end; ++p)
        if (Is(*p, kClassTextStop | kClassOther)) return p;
    return end;
#endif
}

// The reference at p (its '&'), which the byte check let through: one of the five predefined entities or a
// character reference to an allowed character. Writes its UTF-8 at to and returns past its ';'; to moves on.
char* ScanReference(char* p, char*& to) {
    if (p[1] == '#') {
        const bool hex = p[2] == 'x';
        char* digit = p + (hex ? 3 : 2);
        std::uint32_t code = 0;
        for (; *digit != ';'; ++digit) {
            const char c = *digit;
            std::uint32_t value = 0;
            if (c >= '0' && c <= '9') value = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') value = static_cast<std::uint32_t>(c - 'a' + 10);
            else value = static_cast<std::uint32_t>(c - 'A' + 10);
            code = code * (hex ? 16 : 10) + value;
        }
        if (code < 0x80) {
            *to++ = static_cast<char>(code);
        } else if (code < 0x800) {
            *to++ = static_cast<char>(0xC0 | (code >> 6));
            *to++ = static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *to++ = static_cast<char>(0xE0 | (code >> 12));
            *to++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *to++ = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *to++ = static_cast<char>(0xF0 | (code >> 18));
            *to++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *to++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *to++ = static_cast<char>(0x80 | (code & 0x3F));
        }
        return digit + 1;
    }
    switch (p[1]) {
        case 'l': *to++ = '<'; return p + 4;   // &lt;
        case 'g': *to++ = '>'; return p + 4;   // &gt;
        case 'q': *to++ = '"'; return p + 6;   // &quot;
        default: break;
    }
    if (p[2] == 'm') {
        *to++ = '&';  // &amp;
        return p + 5;
    }
    *to++ = '\'';  // &apos;
    return p + 6;
}

inline bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

inline bool ScanSameNoCase(const char* a, std::size_t length, const char* lower) {
    for (std::size_t i = 0; i < length; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i] || !lower[i]) return false;
    }
    return lower[length] == '\0';
}

}  // namespace

namespace QV {

// The length of the well-formed UTF-8 sequence at p (its first byte 0x80 or above) when its character is
// allowed in a document; 0 otherwise (overlong forms, surrogates, a truncated sequence included).
std::size_t qv_Xml_AllowedUtf8(const unsigned char* p, const unsigned char* end) {
    const unsigned lead = p[0];
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    return code >= least && IsXmlChar(code) ? length : 0;
}

// Past the reference at p (its '&') when a document without a DTD may hold it: one of the five predefined
// entities, or a character reference to an allowed character. Null otherwise.
const unsigned char* qv_Xml_AllowedReference(const unsigned char* p, const unsigned char* end) {
    constexpr std::size_t kLongest = 16;  // longer forms (many leading zeros) are left to expat
    const std::size_t window =
        static_cast<std::size_t>(end - p) < kLongest ? static_cast<std::size_t>(end - p) : kLongest;
    const auto* semi = static_cast<const unsigned char*>(std::memchr(p, ';', window));
    if (!semi) return nullptr;
    const unsigned char* name = p + 1;
    const auto length = static_cast<std::size_t>(semi - name);
    if (length >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x';
        const unsigned char* digit = name + (hex ? 2 : 1);
        if (digit == semi) return nullptr;
        char32_t code = 0;
        for (; digit < semi; ++digit) {
            const unsigned c = *digit;
            unsigned value = 0;
            if (c >= '0' && c <= '9') value = c - '0';
            else if (hex && c >= 'a' && c <= 'f') value = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') value = c - 'A' + 10;
            else return nullptr;
            code = code * (hex ? 16 : 10) + value;
            if (code > 0x10FFFF) return nullptr;
        }
        return IsXmlChar(code) ? semi + 1 : nullptr;
    }
    static constexpr const char* kPredefined[] = {"lt", "gt", "amp", "apos", "quot"};
    for (const char* entity : kPredefined)
        if (std::strlen(entity) == length && std::memcmp(entity, name, length) == 0) return semi + 1;
    return nullptr;
}

bool XmlScanner::Reference(const char* p) const {
    return qv_Xml_AllowedReference(reinterpret_cast<const unsigned char*>(p),
                                   reinterpret_cast<const unsigned char*>(m_end)) != nullptr;
}

char* XmlScanner::PlainMarkup(char* from, char* to) {
    char* out = from;
    for (char* p = from; p < to;) {
        if (Is(*p, kClassOther)) return nullptr;
        if (*p == '\r') {
            *out++ = '\n';
            p += p + 1 < to && p[1] == '\n' ? 2 : 1;
        } else {
            *out++ = *p++;
        }
    }
    return out;
}

bool XmlScanner::Scan(char* buffer, std::size_t size, bool namespaces) {
    m_events.clear();
    m_attributes.clear();
    m_lengths.clear();
    m_open.clear();
    // Offsets and lengths are kept in 32 bits.
    if (size == 0 || size >= static_cast<std::size_t>(INT_MAX)) return false;
    // Sized for a document of short elements (a start tag, a text and an end tag in every thirty bytes or
    // so), so that the lists seldom move while they grow.
    m_events.reserve(size / kBytesPerEvent + 16);
    m_attributes.reserve(size / kBytesPerAttribute + 16);
    m_lengths.reserve(size / kBytesPerAttribute + 16);
    m_begin = buffer;
    m_p = buffer;
    m_end = buffer + size;
    // A stop for every byte-wise loop (a zero in the document is refused where it stands).
    std::memset(m_end, 0, kXmlScanPadding);
    m_namespaces = namespaces;
    m_nameStart = namespaces ? kClassNameStart : kClassNameStart | kClassColon;
    m_nameBits = namespaces ? kClassName : kClassName | kClassColon;
    m_rootDone = false;
    if (size >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0) m_p += 3;
    if (m_end - m_p >= 6 && std::memcmp(m_p, "<?xml", 5) == 0 && ScanBlank(m_p[5]) && !Declaration()) return false;
    while (m_p < m_end) {
        if (*m_p != '<') {
            if (!Text()) return false;
            continue;
        }
        bool ok = false;
        switch (m_p[1]) {
            case '/': ok = EndTag(); break;
            case '?': ok = Instruction(); break;
            case '!':
                if (m_end - m_p >= 4 && m_p[2] == '-' && m_p[3] == '-') ok = Comment();
                else if (!m_open.empty() && m_end - m_p >= 9 && std::memcmp(m_p, "<![CDATA[", 9) == 0) ok = Cdata();
                break;
            default: ok = !m_rootDone && StartTag(); break;
        }
        if (!ok) return false;
    }
    return m_rootDone;
}

void XmlScanner::Push(XmlScanEvent::Kind kind, const char* at, const char* text, std::uint32_t index,
                      const char* data, std::size_t length) {
    XmlScanEvent& event = m_events.emplace_back();
    event.kind = kind;
    event.offset = static_cast<std::uint32_t>(at - m_begin);
    event.text = text;
    event.data = data;
    event.index = index;
    event.length = static_cast<std::uint32_t>(length);
}

// "<?xml" version [encoding] [standalone] "?>", each pseudo-attribute quoted either way.
bool XmlScanner::Declaration() {
    char* p = m_p + 5;
    struct Pseudo {
        const char* name;
        bool required;
    };
    static constexpr Pseudo kPseudo[] = {{"version", true}, {"encoding", false}, {"standalone", false}};
    for (const Pseudo& pseudo : kPseudo) {
        char* at = p;
        while (ScanBlank(*at)) ++at;
        const std::size_t length = std::strlen(pseudo.name);
        if (at == p || static_cast<std::size_t>(m_end - at) < length || std::memcmp(at, pseudo.name, length) != 0) {
            if (pseudo.required) return false;
            continue;
        }
        at += length;
        while (ScanBlank(*at)) ++at;
        if (*at++ != '=') return false;
        while (ScanBlank(*at)) ++at;
        const char quote = *at++;
        if (quote != '"' && quote != '\'') return false;
        char* value = at;
        while (at < m_end && *at != quote && *at != '?' && *at != '<') ++at;
        if (at >= m_end || *at != quote) return false;
        const auto valueLength = static_cast<std::size_t>(at - value);
        const bool good = pseudo.name[0] == 'v'   ? valueLength == 3 && std::memcmp(value, "1.0", 3) == 0
                          : pseudo.name[0] == 'e' ? ScanSameNoCase(value, valueLength, "utf-8")
                                                  : (valueLength == 3 && std::memcmp(value, "yes", 3) == 0) ||
                                                        (valueLength == 2 && std::memcmp(value, "no", 2) == 0);
        if (!good) return false;
        p = at + 1;
    }
    while (ScanBlank(*p)) ++p;
    if (m_end - p < 2 || p[0] != '?' || p[1] != '>') return false;
    m_p = p + 2;
    return true;
}

// Text up to the next '<': blank outside the root element (and no event), decoded in place inside it.
bool XmlScanner::Text() {
    char* const start = m_p;
    if (m_open.empty()) {
        char* p = start;
        while (p < m_end && ScanBlank(*p)) ++p;
        if (p < m_end && *p != '<') return false;
        m_p = p;
        return true;
    }
    char* p = start;
    char* to = start;
    for (;;) {
        char* stop = ScanTextStop(p, m_end);
        if (to != p) std::memmove(to, p, static_cast<std::size_t>(stop - p));
        to += stop - p;
        p = stop;
        if (p >= m_end || *p == '<') break;
        if (*p == '&') {
            if (!Reference(p)) return false;
            p = ScanReference(p, to);
        } else if (*p == '\r') {
            *to++ = '\n';
            p += p + 1 < m_end && p[1] == '\n' ? 2 : 1;
        } else if (*p == ']') {
            // "]]>" may not stand in text.
            if (m_end - p >= 3 && p[1] == ']' && p[2] == '>') return false;
            *to++ = *p++;
        } else {
            // A character above ASCII, which must be allowed UTF-8, or a control character, never allowed.
            const std::size_t length = qv_Xml_AllowedUtf8(reinterpret_cast<const unsigned char*>(p),
                                                           reinterpret_cast<const unsigned char*>(m_end));
            if (length == 0) return false;
            std::memmove(to, p, length);
            to += length;
            p += length;
        }
    }
    // The document may not end inside an element.
    if (p >= m_end) return false;
    Push(XmlScanEvent::kText, start, start, static_cast<std::uint32_t>(to - start));
    m_p = p;
    return true;
}

// A quoted value at m_p (past its opening quote), decoded in place and ended with a zero.
bool XmlScanner::Value(char quote) {
    char* p = m_p;
    char* to = p;
    for (;;) {
        const char c = *p;
        if (c == quote) break;
        // The end of the buffer, a '<' expat refuses, a control character; a byte above ASCII is the full
        // parsers' (the name classes of the characters around it decide whether expat takes it).
        if (c == '<' || Is(c, kClassOther)) return false;
        if (c == '&') {
            if (!Reference(p)) return false;
            p = ScanReference(p, to);
        } else if (c == '\r') {
            *to++ = ' ';
            p += p[1] == '\n' ? 2 : 1;
        } else {
            *to++ = c == '\n' || c == '\t' ? ' ' : c;
            ++p;
        }
    }
    *to = '\0';
    m_p = p + 1;
    return true;
}

bool XmlScanner::StartTag() {
    char* const tag = m_p;
    char* p = tag + 1;
    if (!Is(*p, m_nameStart)) return false;
    char* const name = p;
    p = NameEnd(p, m_nameBits);
    char* const nameEnd = p;
    // With namespaces, a colon is the reader's to split (or to refuse): such names go to it.
    if (*p == ':') return false;
    const auto first = static_cast<std::uint32_t>(m_attributes.size());
    bool empty = false;
    for (;;) {
        const char* const before = p;
        while (ScanBlank(*p)) ++p;
        if (*p == '>') {
            ++p;
            break;
        }
        if (*p == '/') {
            if (p[1] != '>') return false;
            p += 2;
            empty = true;
            break;
        }
        // An attribute, after a blank.
        if (p == before || !Is(*p, m_nameStart)) return false;
        char* const attribute = p;
        p = NameEnd(p, m_nameBits);
        char* const attributeEnd = p;
        const auto length = static_cast<std::size_t>(attributeEnd - attribute);
        if (*p == ':' || (m_namespaces && length >= 5 && std::memcmp(attribute, "xmlns", 5) == 0)) return false;
        while (ScanBlank(*p)) ++p;
        if (*p != '=') return false;
        ++p;
        *attributeEnd = '\0';
        while (ScanBlank(*p)) ++p;
        const char quote = *p;
        if (quote != '"' && quote != '\'') return false;
        char* const value = p + 1;
        m_p = value;
        if (!Value(quote)) return false;
        p = m_p;
        // A duplicate is a fault.
        for (std::size_t i = first; i < m_attributes.size(); i += 2)
            if (std::strcmp(m_attributes[i], attribute) == 0) return false;
        m_attributes.push_back(attribute);
        m_attributes.push_back(value);
        m_lengths.push_back(static_cast<std::uint32_t>(length));
        m_lengths.push_back(0);
    }
    m_attributes.push_back(nullptr);
    m_lengths.push_back(0);
    // Every byte of the tag has been read: its name ends where its delimiter stood.
    *nameEnd = '\0';
    const auto nameLength = static_cast<std::size_t>(nameEnd - name);
    Push(XmlScanEvent::kStart, tag, name, first, nullptr, nameLength);
    if (empty) {
        Push(XmlScanEvent::kEnd, tag, name, 0, nullptr, nameLength);
        if (m_open.empty()) m_rootDone = true;
    } else {
        m_open.push_back({name, nameLength});
    }
    m_p = p;
    return true;
}

// "</" name blanks ">", naming the element open last.
bool XmlScanner::EndTag() {
    if (m_open.empty()) return false;
    char* const tag = m_p;
    const Open open = m_open.back();
    char* p = tag + 2;
    if (static_cast<std::size_t>(m_end - p) < open.length || std::memcmp(p, open.name, open.length) != 0) return false;
    p += open.length;
    if (Is(*p, kClassName | kClassColon)) return false;
    while (ScanBlank(*p)) ++p;
    if (*p != '>') return false;
    m_open.pop_back();
    Push(XmlScanEvent::kEnd, tag, open.name, 0, nullptr, open.length);
    if (m_open.empty()) m_rootDone = true;
    m_p = p + 1;
    return true;
}

// "<!--" text "-->": the first "--" must end it.
bool XmlScanner::Comment() {
    char* const tag = m_p;
    char* const text = tag + 4;
    auto* dashes = static_cast<char*>(::memmem(text, static_cast<std::size_t>(m_end - text), "--", 2));
    if (!dashes || dashes + 2 >= m_end || dashes[2] != '>') return false;
    char* const textEnd = PlainMarkup(text, dashes);
    if (!textEnd) return false;
    *textEnd = '\0';
    Push(XmlScanEvent::kComment, tag, text, 0);
    m_p = dashes + 3;
    return true;
}

// "<![CDATA[" content "]]>", inside the root element; line ends read as one '\n' each.
bool XmlScanner::Cdata() {
    char* const tag = m_p;
    char* const content = tag + 9;
    auto* close = static_cast<char*>(::memmem(content, static_cast<std::size_t>(m_end - content), "]]>", 3));
    if (!close) return false;
    char* to = content;
    for (char* p = content; p < close;) {
        if (Is(*p, kClassOther)) return false;
        if (*p == '\r') {
            *to++ = '\n';
            p += p + 1 < close && p[1] == '\n' ? 2 : 1;
        } else {
            *to++ = *p++;
        }
    }
    Push(XmlScanEvent::kCdata, tag, content, static_cast<std::uint32_t>(to - content));
    m_p = close + 3;
    return true;
}

// "<?" target [blanks data] "?>"; the target is never "xml" in any case (nor holds a colon with namespaces).
bool XmlScanner::Instruction() {
    static const char kNoData[] = "";
    char* const tag = m_p;
    char* p = tag + 2;
    if (!Is(*p, m_nameStart)) return false;
    char* const target = p;
    p = NameEnd(p, m_nameBits);
    char* const targetEnd = p;
    const auto length = static_cast<std::size_t>(targetEnd - target);
    if (*p == ':' || ScanSameNoCase(target, length, "xml")) return false;
    const char* data = kNoData;
    char* close = nullptr;
    if (m_end - p >= 2 && p[0] == '?' && p[1] == '>') {
        close = p;
    } else {
        if (!ScanBlank(*p)) return false;
        while (ScanBlank(*p)) ++p;
        close = static_cast<char*>(::memmem(p, static_cast<std::size_t>(m_end - p), "?>", 2));
        if (!close) return false;
        char* const dataEnd = PlainMarkup(p, close);
        if (!dataEnd) return false;
        data = p;
        *dataEnd = '\0';
    }
    *targetEnd = '\0';
    Push(XmlScanEvent::kPi, tag, target, 0, data);
    m_p = close + 2;
    return true;
}

}  // namespace QV
