// The light XML document reader: the character reader, the tree build, attributes and element text.
#include "engine/files/xml/qv_XmlDoc.h"

#include <algorithm>
#include <atomic>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/xml/qv_XmlKeptString.h"
#include "engine/files/xml/qv_XmlState.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_StringConvert.h"
#include "engine/system/text/qv_UTF8.h"
#include "engine/system/text/qv_WStringPool.h"

namespace {

constexpr std::size_t kSubstringMax = 1024;
constexpr std::size_t kNumberBuffer = 64;
constexpr std::size_t kNameBuffer = 32;

using Byte = unsigned char;

void SetQuoteRuns(qvXmlDocState& xml, bool on) {
    xml.doubleQuoteRuns.store(on, std::memory_order_relaxed);
    xml.singleQuoteRuns.store(on, std::memory_order_relaxed);
}

void SetQuoteRuns(bool on) { SetQuoteRuns(qv_Files_XmlState().doc, on); }

// ---- The text's bytes and its 16-bit characters ----

// The character at p (a byte of 0x80 or above) as the whole-text UTF-8 decoder reads it: its code point
// (U+FFFD for a malformed sequence, whose offending byte starts the next character); p moves past it.
char32_t DecodeAt(const Byte*& p, const Byte* end) {
    const char* c = reinterpret_cast<const char*>(p);
    const char32_t code = qv_UTF8_DecodeCharN(&c, reinterpret_cast<const char*>(end));
    p = reinterpret_cast<const Byte*>(c);
    return code;
}

char16_t HighSurrogate(char32_t code) { return static_cast<char16_t>(0xD800 | ((code - 0x10000) >> 10)); }
char16_t LowSurrogate(char32_t code) { return static_cast<char16_t>(0xDC00 | ((code - 0x10000) & 0x3FF)); }

// The first byte at or after p, before end, of 0x80 or above; end when there is none.
const Byte* FindHighByte(const Byte* p, const Byte* end) {
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const int bits = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (bits) return p + __builtin_ctz(static_cast<unsigned>(bits));
    }
#endif
    while (p < end && *p < 0x80) ++p;
    return p;
}

// The 16-bit characters the bytes [from, to) decode to (both ends on character boundaries).
std::int32_t UnitsIn(const Byte* from, const Byte* to, const Byte* end) {
    std::int32_t units = 0;
    for (const Byte* p = from;;) {
        const Byte* high = FindHighByte(p, to);
        units += static_cast<std::int32_t>(high - p);
        if (high >= to) return units;
        p = high;
        units += DecodeAt(p, end) > 0xFFFF ? 2 : 1;
    }
}

// The map from character positions to bytes (qvXmlUnitMap, in the header): one entry after each character
// that is not ASCII, in order.
struct UnitMapBuilder {
    std::vector<qvXmlUnitMark> marks;
    std::int32_t units = 0;  // of the whole text

    void Scan(const Byte* text, const Byte* end) {
        const Byte* p = FindHighByte(text, end);
        if (p == end) {
            units = static_cast<std::int32_t>(end - text);
            return;
        }
        std::int32_t delta = 0;  // bytes minus characters before p
        while (p < end) {
            const auto start = static_cast<std::int32_t>(p - text);
            const char32_t code = DecodeAt(p, end);
            const std::int32_t unit = start - delta;
            if (code > 0xFFFF) {
                // The second half of the pair begins inside the character's bytes.
                marks.push_back({unit + 1, start, 1});
                delta += static_cast<std::int32_t>(p - text) - start - 2;
            } else {
                delta += static_cast<std::int32_t>(p - text) - start - 1;
            }
            marks.push_back({static_cast<std::int32_t>(p - text) - delta, static_cast<std::int32_t>(p - text), 0});
            p = FindHighByte(p, end);
        }
        units = static_cast<std::int32_t>(end - text) - delta;
    }
};

// Where character position unit lies in the bytes: the byte its character starts at, and whether the
// position is the second half of a surrogate pair (the first half then lies at the same bytes).
struct BytePlace {
    std::int32_t byte;
    bool low;
};

BytePlace PlaceOf(const qvXmlDoc* doc, std::int32_t unit) {
    const qvXmlUnitMap* map = doc->map;
    if (!map || map->count == 0 || unit < map->marks[0].unit) return {unit, false};
    // The last mark at or before the position.
    const qvXmlUnitMark* first = map->marks;
    const qvXmlUnitMark* last = map->marks + map->count;
    const qvXmlUnitMark* at =
        std::upper_bound(first, last, unit, [](std::int32_t u, const qvXmlUnitMark& m) { return u < m.unit; }) - 1;
    if (at->low && unit == at->unit) return {at->byte, true};
    return {at->byte + (unit - at->unit), false};
}

// One pass over the text, reading it as 16-bit characters from its UTF-8 bytes: a character outside
// ASCII is decoded as it is met, a pair of surrogates handed out one half at a time, and the position
// kept in characters (what every recorded position counts).
struct Cursor {
    const Byte* text = nullptr;
    const Byte* at = nullptr;
    const Byte* end = nullptr;  // the text's terminator (a zero byte)
    qvXmlDocState* xml = nullptr;
    std::int32_t delta = 0;  // bytes minus characters before at
    char16_t low = 0;        // the second half of a pair still to come (its bytes are passed)
    bool inCdata = false;
    bool fromEntity = false;  // the character just returned came from a reference
    // Where the character just returned begins (its "&" for a reference, its quote for a quoted run):
    // comments, CDATA markers and processing instructions passed over before it lie before this.
    std::int32_t charStart = 0;

    // The position of the next character.
    std::int32_t Index() const { return static_cast<std::int32_t>(at - text) - delta - (low ? 1 : 0); }
    // The byte at the cursor, or 0x80 while half a pair is still to come (any byte no scan stops for
    // by itself).
    Byte Peek() const { return low ? 0x80 : *at; }
    // Moves past the bytes up to p, which lies on a character boundary, counting their characters.
    void PassTo(const Byte* p) {
        delta += static_cast<std::int32_t>(p - at) - UnitsIn(at, p, end);
        at = p;
    }
};

Cursor MakeCursor(const qvXmlDoc* doc, std::int32_t unit) {
    Cursor cursor;
    cursor.text = reinterpret_cast<const Byte*>(doc->text);
    cursor.end = cursor.text + doc->bytes;
    cursor.xml = &qv_Files_XmlState().doc;
    if (unit < 0) unit = 0;
    if (unit > doc->length) unit = doc->length;
    const BytePlace place = PlaceOf(doc, unit);
    cursor.at = cursor.text + place.byte;
    cursor.delta = place.byte - unit;
    if (place.low) {
        // Past the character; its second half is the next to read.
        const Byte* p = cursor.at;
        const char32_t code = DecodeAt(p, cursor.end);
        cursor.delta += static_cast<std::int32_t>(p - cursor.at) - 1;
        cursor.at = p;
        cursor.low = LowSurrogate(code);
    }
    return cursor;
}

bool IsSpace(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

// True when the text at p begins with the zero-terminated ASCII pattern (never reads past a mismatch, so
// never past the text's terminator).
bool StartsWith(const Byte* p, const char* pattern) {
    for (; *pattern; ++p, ++pattern)
        if (*p != static_cast<Byte>(*pattern)) return false;
    return true;
}

// Moves the cursor just past the next occurrence of the terminator at or after from, or to the end. The
// terminator is ASCII, and no byte of a character outside ASCII is, so the bytes can be searched as they
// lie.
void SkipPast(Cursor& cursor, const Byte* from, const char* terminator) {
    const Byte* p = from;
    while (*p && !StartsWith(p, terminator)) ++p;
    if (*p) p += std::strlen(terminator);
    cursor.PassTo(p);
}

int DigitValue(Byte c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < base ? value : -1;
}

// The cursor stands after "&". Decodes a character or named reference into out (true), or skips an
// unknown reference through its ";" (false).
bool ReadReference(Cursor& cursor, char16_t& out) {
    const Byte* p = cursor.at;
    bool known = true;
    if (*p == '#') {
        ++p;
        int base = 10;
        if (*p == 'x') {
            base = 16;
            ++p;
        }
        std::uint32_t code = 0;
        for (; *p && *p != ';'; ++p) {
            const int digit = DigitValue(*p, base);
            if (digit >= 0 && code <= 0x10FFFF) code = code * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
        }
        if (*p == ';') ++p;
        // One 16-bit unit is returned: a character it cannot hold, and the terminator, become U+FFFD.
        out = (code == 0 || code > 0xFFFF) ? u'\uFFFD' : static_cast<char16_t>(code);
    } else {
        static const struct {
            const char* name;
            char16_t value;
        } kNamed[] = {{"amp;", u'&'}, {"lt;", u'<'}, {"gt;", u'>'}, {"apos;", u'\''}, {"quot;", u'"'}};
        known = false;
        for (const auto& named : kNamed) {
            if (StartsWith(p, named.name)) {
                p += std::strlen(named.name);
                out = named.value;
                known = true;
                break;
            }
        }
        if (!known) {
            while (*p && *p != ';') ++p;
            if (*p) ++p;
        }
    }
    // Digits and names may hold characters outside ASCII: the bytes passed are counted.
    cursor.PassTo(p);
    return known;
}

char16_t ReadCharFull(Cursor& cursor, bool quote_runs);

constexpr std::uint64_t Bit(char16_t c) { return std::uint64_t{1} << c; }
constexpr std::uint64_t kNameEnds = Bit(u'\t') | Bit(u'\n') | Bit(u'\r') | Bit(u' ') | Bit(u':') | Bit(u'/') | Bit(u'>');
constexpr std::uint64_t kTagEnds = Bit(u'/') | Bit(u'>');

bool Stops(Byte b, std::uint64_t mask) { return b < 64 && ((mask >> b) & 1); }

// The long-run part of SkipInert: from the cursor, which is not at a stop, on to the first stop. A
// character outside ASCII is never a stop: it is decoded and passed as the run goes.
__attribute__((noinline)) void SkipInertRun(Cursor& cursor, std::uint64_t mask) {
    const Byte* p = cursor.at;
    const Byte* const end = cursor.end;
#if defined(__SSE2__)
    // Sixteen bytes at a time while sixteen are left before the terminator, compared with every stop
    // byte at once; a byte of 0x80 or above ends the block run too.
    __m128i stops_v[8];
    int count = 0;
    for (std::uint64_t bits = mask; bits; bits &= bits - 1) {
        if (count < 8) stops_v[count] = _mm_set1_epi8(static_cast<char>(__builtin_ctzll(bits)));
        ++count;
    }
    if (count <= 8) {
        for (;;) {
            for (; end - p >= 16; p += 16) {
                const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                __m128i hit = _mm_cmpeq_epi8(chars, stops_v[0]);
                for (int i = 1; i < count; ++i) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(chars, stops_v[i]));
                const int bits = _mm_movemask_epi8(hit) | _mm_movemask_epi8(chars);
                if (bits) {
                    p += __builtin_ctz(static_cast<unsigned>(bits));
                    break;
                }
            }
            if (*p < 0x80) break;
            // A character outside ASCII: passed, and the block run goes on.
            const Byte* start = p;
            const char32_t code = DecodeAt(p, end);
            cursor.delta += static_cast<std::int32_t>(p - start) - (code > 0xFFFF ? 2 : 1);
        }
    }
#endif
    for (;;) {
        const Byte b = *p;
        if (b < 0x80) {
            if (Stops(b, mask)) break;
            ++p;
            continue;
        }
        const Byte* start = p;
        const char32_t code = DecodeAt(p, end);
        cursor.delta += static_cast<std::int32_t>(p - start) - (code > 0xFFFF ? 2 : 1);
    }
    cursor.at = p;
}

// Passes, in one tight loop, the characters that the character reader would return unchanged and that
// the caller has no use for: it stops before the terminator, "<", "&", a quote whose run is on (with
// quote_runs), and every character below 64 whose bit is set in stops. Nothing is passed inside CDATA or
// while half a pair is still to come. Every character that matters is 63 or below, so most characters
// cost one comparison. The short runs (names, the gaps inside tags) end in the caller's own loop; a long
// one goes on in SkipInertRun.
inline void SkipInert(Cursor& cursor, std::uint64_t stops, bool quote_runs) {
    if (cursor.inCdata || cursor.low) return;
    const qvXmlDocState& xml = *cursor.xml;
    std::uint64_t mask = stops | Bit(0) | Bit(u'<') | Bit(u'&');
    if (quote_runs && xml.doubleQuoteRuns.load(std::memory_order_relaxed)) mask |= Bit(u'"');
    if (quote_runs && xml.singleQuoteRuns.load(std::memory_order_relaxed) &&
        xml.singleQuotesOn.load(std::memory_order_relaxed))
        mask |= Bit(u'\'');
    const Byte* p = cursor.at;
    for (int i = 0; i < 16; ++i, ++p) {
        const Byte b = *p;
        if (b >= 0x80) break;  // the run's own loop decodes it
        if (Stops(b, mask)) {
            cursor.at = p;
            return;
        }
    }
    cursor.at = p;
    SkipInertRun(cursor, mask);
}

// The cursor stands after an opening quote: passes the run through its closing quote. Inside the run a
// quote of the other kind is an ordinary character.
void PassQuotedRun(Cursor& cursor, char16_t quote) {
    for (;;) {
        SkipInert(cursor, Bit(quote), false);
        const char16_t c = ReadCharFull(cursor, false);
        if (c == 0 || (c == quote && !cursor.fromEntity)) break;
    }
    cursor.fromEntity = false;
}

// The next character outside ASCII (the cursor stands on its first byte), or the second half of a pair.
char16_t ReadWide(Cursor& cursor) {
    if (cursor.low) {
        const char16_t c = cursor.low;
        cursor.low = 0;
        return c;
    }
    const Byte* start = cursor.at;
    const char32_t code = DecodeAt(cursor.at, cursor.end);
    if (code > 0xFFFF) {
        cursor.delta += static_cast<std::int32_t>(cursor.at - start) - 2;
        cursor.low = LowSurrogate(code);
        return HighSurrogate(code);
    }
    cursor.delta += static_cast<std::int32_t>(cursor.at - start) - 1;
    return static_cast<char16_t>(code);
}

// The character reader in full (ReadChar below takes the common characters itself).
char16_t ReadCharFull(Cursor& cursor, bool quote_runs) {
    const qvXmlDocState& xml = *cursor.xml;
    cursor.fromEntity = false;
    for (;;) {
        cursor.charStart = cursor.Index();
        if (cursor.low || *cursor.at >= 0x80) return ReadWide(cursor);
        const Byte c = *cursor.at;
        if (c == 0) return 0;
        if (cursor.inCdata) {
            if (StartsWith(cursor.at, "]]>")) {
                cursor.at += 3;
                cursor.inCdata = false;
                continue;
            }
            ++cursor.at;
            return c;
        }
        const std::int32_t start = cursor.charStart;
        switch (c) {
            case '"':
                ++cursor.at;
                if (quote_runs && xml.doubleQuoteRuns.load(std::memory_order_relaxed)) PassQuotedRun(cursor, u'"');
                cursor.charStart = start;
                return c;
            case '\'':
                ++cursor.at;
                if (quote_runs && xml.singleQuoteRuns.load(std::memory_order_relaxed) &&
                    xml.singleQuotesOn.load(std::memory_order_relaxed))
                    PassQuotedRun(cursor, u'\'');
                cursor.charStart = start;
                return c;
            case '&': {
                ++cursor.at;
                char16_t decoded = 0;
                if (!ReadReference(cursor, decoded)) continue;
                cursor.fromEntity = true;
                return decoded;
            }
            case '<':
                if (StartsWith(cursor.at + 1, "!--")) {
                    SkipPast(cursor, cursor.at + 4, "-->");
                    continue;
                }
                if (StartsWith(cursor.at + 1, "![CDATA[")) {
                    cursor.at += 9;
                    cursor.inCdata = true;
                    continue;
                }
                if (cursor.at[1] == '!' || cursor.at[1] == '?') {
                    SkipPast(cursor, cursor.at + 2, ">");
                    continue;
                }
                ++cursor.at;
                return c;
            default:
                ++cursor.at;
                return c;
        }
    }
}

// Characters the reader does not return as they stand: the terminator, quotes, "&" and "<".
constexpr std::uint64_t kSpecial = Bit(0) | Bit(u'"') | Bit(u'&') | Bit(u'\'') | Bit(u'<');

// Returns the next character and advances, or 0 at the end of the text. quote_runs false reads every
// quote as an ordinary character whatever the switches say. Most characters, and a "<" that opens no
// comment, CDATA section or instruction, come back straight from here.
inline char16_t ReadChar(Cursor& cursor, bool quote_runs) {
    const Byte c = cursor.Peek();
    if (!cursor.inCdata && c < 0x80 &&
        (c >= 64 || !((kSpecial >> c) & 1) || (c == '<' && cursor.at[1] != '!' && cursor.at[1] != '?'))) {
        cursor.fromEntity = false;
        cursor.charStart = cursor.Index();
        ++cursor.at;
        return c;
    }
    return ReadCharFull(cursor, quote_runs);
}

char16_t ReadText(Cursor& cursor) { return ReadChar(cursor, true); }

// ---- Strings cut from the text ----

// The characters [start, end) as they stand (no references decoded), appended to out; a range outside the
// text is cut to it.
void AppendUnits(const qvXmlDoc* doc, std::int32_t start, std::int32_t end, std::u16string& out) {
    if (start < 0) start = 0;
    if (end > doc->length) end = doc->length;
    if (end <= start) return;
    const Byte* text = reinterpret_cast<const Byte*>(doc->text);
    const Byte* const stop = text + doc->bytes;
    const BytePlace place = PlaceOf(doc, start);
    const Byte* p = text + place.byte;
    std::int32_t left = end - start;
    out.reserve(out.size() + static_cast<std::size_t>(left));
    if (place.low) {
        out.push_back(LowSurrogate(DecodeAt(p, stop)));
        --left;
    }
    while (left > 0) {
        if (*p < 0x80) {
            out.push_back(*p++);
            --left;
            continue;
        }
        const char32_t code = DecodeAt(p, stop);
        if (code > 0xFFFF) {
            out.push_back(HighSurrogate(code));
            if (--left > 0) {
                out.push_back(LowSurrogate(code));
                --left;
            }
        } else {
            out.push_back(static_cast<char16_t>(code));
            --left;
        }
    }
}

// A kept string of the characters [start, end), cut as a substring of the decoded text is: a position
// below 0 reads as one past its end.
std::u16string* CutKept(qvXmlDoc* doc, void* owner, std::int32_t start, std::int32_t end) {
    std::u16string* text = qv_WString_NewEmpty();
    if (text && start >= 0) AppendUnits(doc, start, end < 0 ? doc->length : end, *text);
    return qv_Xml_KeepWith(owner, text);
}

// Decodes [start, end) with the character reader, at most limit characters.
void DecodeRange(const qvXmlDoc* doc, std::int32_t start, std::int32_t end, std::size_t limit, std::u16string& out) {
    out.clear();
    if (!doc || !doc->text) return;
    if (start < 0) start = 0;
    if (end > doc->length) end = doc->length;
    Cursor cursor = MakeCursor(doc, start < doc->length ? start : doc->length);
    while (cursor.Index() < end && out.size() < limit) {
        const char16_t c = ReadText(cursor);
        // A run that ends in a comment, CDATA section or processing instruction: the reader has passed
        // over it to the end tag's "<", which is not part of the text.
        if (c == 0 || cursor.charStart >= end) break;
        out.push_back(c);
    }
}

std::u16string* DecodeRangeNew(const qvXmlDoc* doc, std::int32_t start, std::int32_t end, std::size_t limit) {
    std::u16string decoded;
    DecodeRange(doc, start, end, limit, decoded);
    return qv_WString_NewCopy(decoded);
}

// ---- Building ----

struct BuildState {
    qvXmlDoc* doc;
    const char* path;
    Cursor cursor;
    std::int32_t tagStart = 0;  // the "<" of the last tag met
    bool ended = false;          // the text (or the build) came to an end
    qvXmlNode* page = nullptr;   // the next free element of the current page
    std::int32_t pageSize = 0;   // elements in the current page
    std::int32_t pageLeft = 0;   // elements of it still free
};

// Elements are carved from pages, each a child block of the document: the first holds this
// many elements, each later one twice the last up to the largest. A small document takes a small page; a
// large one pays one allocation per thousands of elements instead of one per element.
constexpr std::int32_t kFirstNodePage = 16;
constexpr std::int32_t kLargestNodePage = 4096;

qvXmlNode* NewNode(BuildState& state) {
    if (state.pageLeft == 0) {
        const std::int32_t count = state.pageSize ? (state.pageSize < kLargestNodePage ? state.pageSize * 2 : state.pageSize)
                                                  : kFirstNodePage;
        void* page = qv_Mem_Alloc(static_cast<std::size_t>(count) * sizeof(qvXmlNode), QV_MEM_PARENT, state.doc);
        if (!page) {
            qv_Log("qv_XmlDoc_Load : out of memory building %s", state.path);
            state.ended = true;
            return nullptr;
        }
        state.page = static_cast<qvXmlNode*>(page);
        state.pageSize = count;
        state.pageLeft = count;
    }
    --state.pageLeft;
    ++state.doc->node_count;
    // Cleared as it is handed out, while it is about to be written anyway.
    qvXmlNode* node = state.page++;
    *node = qvXmlNode{};
    return node;
}

// Reads through the ">" that ends an end tag.
void PassEndTag(Cursor& cursor) {
    for (;;) {
        SkipInert(cursor, Bit(u'>'), true);
        const char16_t c = ReadText(cursor);
        if (c == 0 || (c == u'>' && !cursor.fromEntity)) return;
    }
}

// Builds the elements of one level, from the cursor up to the end tag of the parent (or the end of the
// text); returns the first of them.
qvXmlNode* BuildNodes(BuildState& state, qvXmlNode* parent, int depth) {
    if (depth >= kQvXmlDocMaxDepth) {
        qv_Log("qv_XmlDoc_Load : elements nested deeper than %d in %s", kQvXmlDocMaxDepth, state.path);
        state.ended = true;
        return nullptr;
    }
    Cursor& cursor = state.cursor;
    qvXmlNode* first = nullptr;
    qvXmlNode* last = nullptr;
    qvXmlNode* open = nullptr;  // the start tag being read
    bool name_ended = false;
    for (;;) {
        SkipInert(cursor, !open ? 0 : (name_ended ? kTagEnds : kNameEnds), true);
        char16_t c = ReadText(cursor);
        if (c == 0) break;
        std::int32_t at = cursor.Index() - 1;
        if (!open) {
            if (c != u'<' || cursor.fromEntity || cursor.inCdata) continue;  // text builds nothing
            SetQuoteRuns(*cursor.xml, true);
            state.tagStart = at;
            c = ReadText(cursor);
            if (c == 0) break;
            if (c == u'/' && !cursor.fromEntity) return first;  // the parent's end tag
            qvXmlNode* node = NewNode(state);
            if (!node) return first;
            (last ? last->next : first) = node;
            last = node;
            node->parent = parent;
            node->element_start = at;
            at = cursor.Index() - 1;
            node->name_start = at;
            open = node;
            name_ended = false;
        }
        if (!name_ended) {
            if (IsSpace(c) || ((c == u'/' || c == u'>') && !cursor.fromEntity)) {
                open->name_end = at;
                name_ended = true;
            } else {
                if (c == u':') {
                    open->prefix_start = open->name_start;
                    open->prefix_end = at;
                    open->name_start = at + 1;
                }
                continue;
            }
        }
        if (c == u'>' && !cursor.fromEntity) {
            open->content_start = at + 1;
            SetQuoteRuns(*cursor.xml, false);
            open->first_child = BuildNodes(state, open, depth + 1);
            if (state.ended) {
                // No end tag: the element runs to the end of the text.
                open->content_end = state.doc->length;
                open->element_end = state.doc->length;
                return first;
            }
            SetQuoteRuns(*cursor.xml, true);
            open->content_end = state.tagStart;
            PassEndTag(cursor);
            open->element_end = cursor.Index();
            SetQuoteRuns(*cursor.xml, false);
            open = nullptr;
        } else if (c == u'/' && !cursor.fromEntity) {
            c = ReadText(cursor);
            if (c == 0) break;
            if (c == u'>' && !cursor.fromEntity) {
                SetQuoteRuns(*cursor.xml, false);
                open->element_end = cursor.Index();
                open = nullptr;
            }
        }
    }
    state.ended = true;
    if (open) {
        const std::int32_t end = state.doc->length - 2;
        open->element_end = end > open->element_start ? end : open->element_start;
    }
    return first;
}

// ---- Comparisons ----

// True when the text range [start, end) holds exactly the units of the string.
bool RangeEquals(const qvXmlDoc* doc, std::int32_t start, std::int32_t end, const std::u16string& text) {
    if (end - start != static_cast<std::int32_t>(text.size())) return false;
    if (start < 0 || end > doc->length) return false;
    if (!doc->map) {
        // A text of ASCII only: its characters are its bytes.
        const Byte* p = reinterpret_cast<const Byte*>(doc->text) + start;
        for (const char16_t c : text)
            if (*p++ != c) return false;
        return true;
    }
    thread_local std::u16string range;
    range.clear();
    AppendUnits(doc, start, end, range);
    return range == text;
}

bool PrefixMatches(const qvXmlDoc* doc, const qvXmlNode* node, const std::u16string* prefix) {
    if (!prefix) return true;
    return node->prefix_start != 0 && RangeEquals(doc, node->prefix_start, node->prefix_end, *prefix);
}

bool NameMatches(const qvXmlDoc* doc, const qvXmlNode* node, const std::u16string* name) {
    if (!name) return true;
    return node->name_end != 0 && RangeEquals(doc, node->name_start, node->name_end, *name);
}

// A wide string against narrow text widened byte by byte.
bool EqualsNarrow(const std::u16string* wide, const char* narrow) {
    if (!wide || !narrow) return false;
    const std::size_t length = std::strlen(narrow);
    if (wide->size() != length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if ((*wide)[i] != static_cast<unsigned char>(narrow[i])) return false;
    return true;
}

// ---- Numbers ("%d" and "%f" of a text) ----

bool ScanInt(const char* text, std::int32_t& value) {
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (end == text) return false;
    value = parsed > INT32_MAX ? INT32_MAX : parsed < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(parsed);
    return true;
}

bool ScanFloat(const char* text, float& value) {
    char* end = nullptr;
    const float parsed = std::strtof(text, &end);
    if (end == text) return false;
    value = parsed;
    return true;
}

char* StringToBuffer(const std::u16string* text, char* buffer, std::int32_t capacity) {
    if (!buffer || capacity <= 0) return buffer;
    if (!text) {
        buffer[0] = '\0';
        return buffer;
    }
    return qv_WStringToBuffer(*text, buffer, static_cast<std::uint32_t>(capacity));
}

}  // namespace

// ---- Loading and navigation ---------------------------------------------------------------------

qvXmlDoc* qv_XmlDoc_Load(const char* path) {
    if (!path) return nullptr;
    qvFileHandle* file = qv_FOpenWithExtension(path, ".XML", "rb");
    if (!file) return nullptr;
    // The document and everything hung on it go if the read raises; the file is closed either way.
    struct Hold {
        qvFileHandle* file;
        qvXmlDoc* doc = nullptr;
        ~Hold() {
            qv_FClose(file);
            qv_XmlDoc_Free(doc);
        }
    } hold{file};
    const std::uint64_t size = qv_FSize(file);
    // Positions are 32-bit: a larger file is not a document this reader can hold.
    if (size >= static_cast<std::uint64_t>(INT32_MAX)) return nullptr;
    hold.doc = static_cast<qvXmlDoc*>(qv_Mem_Alloc(sizeof(qvXmlDoc), QV_MEM_ZERO));
    if (!hold.doc) return nullptr;
    qvXmlDoc* doc = hold.doc;
    // The bytes as they lie, and a zero after them that ends every scan.
    auto* text = static_cast<char*>(qv_Mem_Alloc(static_cast<std::size_t>(size) + 1, QV_MEM_PARENT, doc));
    if (!text) return nullptr;
    const std::size_t read = size > 0 ? qv_FRead(file, text, static_cast<std::size_t>(size), true) : 0;
    if (read < size) return nullptr;
    text[size] = '\0';
    doc->text = text;
    doc->bytes = static_cast<std::int32_t>(size);
    // "<?xml" in any case at the very first character.
    const auto* start = reinterpret_cast<const Byte*>(text);
    if (!StartsWith(start, "<?")) return nullptr;
    for (int i = 2; i < 5; ++i) {
        const Byte c = start[i] >= 'a' && start[i] <= 'z' ? static_cast<Byte>(start[i] - 32) : start[i];
        if (c != static_cast<Byte>("<?XML"[i])) return nullptr;
    }
    // The characters the text decodes to, and where those outside ASCII lie (none for ASCII text).
    {
        UnitMapBuilder units;
        units.Scan(start, start + size);
        doc->length = units.units;
        if (!units.marks.empty()) {
            const std::size_t count = units.marks.size();
            auto* map = static_cast<qvXmlUnitMap*>(
                qv_Mem_Alloc(sizeof(qvXmlUnitMap) + count * sizeof(qvXmlUnitMark), QV_MEM_PARENT, doc));
            if (!map) return nullptr;
            map->count = static_cast<std::int32_t>(count);
            map->marks = reinterpret_cast<qvXmlUnitMark*>(map + 1);
            std::memcpy(map->marks, units.marks.data(), count * sizeof(qvXmlUnitMark));
            doc->map = map;
        }
    }
    BuildState state{doc, path, MakeCursor(doc, 0)};
    doc->root = BuildNodes(state, nullptr, 0);
    hold.doc = nullptr;
    return doc;
}

int qv_XmlDoc_Free(qvXmlDoc* doc) {
    if (!doc) return 0;
    // The element pages, the attribute records and every string the document kept are its children.
    qv_Mem_Free(doc);
    return 0;
}

qvXmlNode* qv_XmlDoc_NextChild(qvXmlDoc* doc, qvXmlNode* parent, qvXmlNode* current) {
    if (parent) return current ? current->next : parent->first_child;
    if (!doc || current) return nullptr;
    return doc->root;
}

qvXmlNode* qv_XmlDoc_FindElement(qvXmlDoc* doc, qvXmlNode* parent, const std::u16string* prefix,
                                 const std::u16string* name, bool recursive) {
    if (!doc) return nullptr;
    // Depth first in document order, without recursion: the tree may be deep.
    qvXmlNode* node = parent ? parent->first_child : doc->root;
    while (node) {
        if (PrefixMatches(doc, node, prefix) && NameMatches(doc, node, name)) return node;
        if (recursive && node->first_child) {
            node = node->first_child;
            continue;
        }
        while (node) {
            if (node->parent == parent) {
                // Back on the starting level; without a parent only the root is searched.
                node = parent ? node->next : nullptr;
                break;
            }
            if (node->next) {
                node = node->next;
                break;
            }
            node = node->parent;
        }
    }
    return nullptr;
}

qvXmlNode* qv_XmlDoc_FindElementByName(qvXmlDoc* doc, qvXmlNode* parent, const char* name) {
    if (!name) return qv_XmlDoc_FindElement(doc, parent, nullptr, nullptr, true);
    const std::u16string wide = qv_CStrToWString(name);
    return qv_XmlDoc_FindElement(doc, parent, nullptr, &wide, true);
}

std::u16string* qv_XmlDoc_GetName(qvXmlDoc* doc, qvXmlNode* node) {
    if (!doc || !node) return nullptr;
    if (!node->name && node->name_start && node->name_end)
        node->name = CutKept(doc, doc, node->name_start, node->name_end);
    return node->name;
}

std::u16string* qv_XmlDoc_GetPrefix(qvXmlDoc* doc, qvXmlNode* node) {
    if (!doc || !node) return nullptr;
    if (!node->prefix && node->prefix_start && node->prefix_end)
        node->prefix = CutKept(doc, doc, node->prefix_start, node->prefix_end);
    return node->prefix;
}

void qv_XmlDoc_NameToBuffer(qvXmlDoc* doc, qvXmlNode* node, char* buffer) {
    StringToBuffer(qv_XmlDoc_GetName(doc, node), buffer, static_cast<std::int32_t>(kNameBuffer));
}

void qv_XmlDoc_PrefixToBuffer(qvXmlDoc* doc, qvXmlNode* node, char* buffer, std::int32_t capacity) {
    StringToBuffer(qv_XmlDoc_GetPrefix(doc, node), buffer, capacity);
}

// ---- Attributes ---------------------------------------------------------------------------------

void qv_XmlDoc_ParseAttributes(qvXmlDoc* doc, qvXmlNode* node) {
    if (!doc || !node || node->first_attribute || !node->name_end) return;
    // The attributes stand between the name and the ">" (or the "/" of "/>").
    const std::int32_t end = node->content_start ? node->content_start - 1 : node->element_end - 2;
    Cursor cursor = MakeCursor(doc, node->name_end);
    qvXmlAttr* last = nullptr;
    qvXmlAttr* open = nullptr;
    std::int32_t name_start = 0;
    std::int32_t value_start = 0;
    bool has_name = false;
    char16_t quote = 0;
    while (cursor.Index() < end) {
        // Quotes are single characters here: the values are cut by their positions.
        const char16_t c = ReadChar(cursor, false);
        if (c == 0) break;
        const std::int32_t at = cursor.Index() - 1;
        if (!open) {
            if (IsSpace(c) || c == u'=') continue;
            open = static_cast<qvXmlAttr*>(qv_Mem_Alloc(sizeof(qvXmlAttr), QV_MEM_ZERO | QV_MEM_PARENT, doc));
            if (!open) return;
            (last ? last->next : node->first_attribute) = open;
            last = open;
            open->owner = node;
            name_start = at;
            has_name = false;
            quote = 0;
            continue;
        }
        if (quote == 0) {
            const bool real_quote = (c == u'"' || c == u'\'') && !cursor.fromEntity;
            if (!has_name && (IsSpace(c) || c == u'=' || real_quote)) {
                open->name = CutKept(doc, open, name_start, at);
                has_name = true;
            } else if (!has_name && c == u':') {
                open->prefix = CutKept(doc, open, name_start, at);
                name_start = at + 1;
            }
            if (real_quote) {
                quote = c;
                value_start = at + 1;
            }
            continue;
        }
        if (c == quote && !cursor.fromEntity) {
            open->value = CutKept(doc, open, value_start, at);
            open = nullptr;
        }
    }
    // A last attribute cut off by the end of the tag keeps what it has.
    if (open && !has_name) open->name = CutKept(doc, open, name_start, end);
}

qvXmlAttr* qv_XmlDoc_NextAttribute(qvXmlDoc* doc, qvXmlNode* node, qvXmlAttr* current) {
    if (current) return current->next;
    qv_XmlDoc_ParseAttributes(doc, node);
    return node ? node->first_attribute : nullptr;
}

qvXmlAttr* qv_XmlDoc_FindAttribute(qvXmlDoc* doc, qvXmlNode* node, const char* prefix, const char* name) {
    if (!name) return nullptr;
    for (qvXmlAttr* attribute = qv_XmlDoc_NextAttribute(doc, node, nullptr); attribute; attribute = attribute->next) {
        if (!EqualsNarrow(attribute->name, name)) continue;
        if (prefix && !EqualsNarrow(attribute->prefix, prefix)) continue;
        return attribute;
    }
    return nullptr;
}

qvXmlAttr* qv_XmlDoc_FindAttributeW(qvXmlDoc* doc, qvXmlNode* node, const std::u16string* prefix,
                                    const std::u16string* name) {
    if (!name) return nullptr;
    for (qvXmlAttr* attribute = qv_XmlDoc_NextAttribute(doc, node, nullptr); attribute; attribute = attribute->next) {
        if (!attribute->name || *attribute->name != *name) continue;
        if (prefix && (!attribute->prefix || *attribute->prefix != *prefix)) continue;
        return attribute;
    }
    return nullptr;
}

std::int32_t qv_XmlDoc_AttributeInt(qvXmlDoc*, qvXmlAttr* attribute) {
    std::int32_t value = 0;
    if (!attribute || !attribute->value) return 0;
    char buffer[kNumberBuffer];
    qv_WStringToBuffer(*attribute->value, buffer, sizeof buffer);
    return ScanInt(buffer, value) ? value : 0;
}

float qv_XmlDoc_AttributeFloat(qvXmlDoc*, qvXmlAttr* attribute) {
    float value = 0.0f;
    if (!attribute || !attribute->value) return 0.0f;
    char buffer[kNumberBuffer];
    qv_WStringToBuffer(*attribute->value, buffer, sizeof buffer);
    return ScanFloat(buffer, value) ? value : 0.0f;
}

std::int32_t qv_XmlDoc_GetAttributeInt(qvXmlDoc* doc, qvXmlNode* node, const char* name) {
    return qv_XmlDoc_AttributeInt(doc, qv_XmlDoc_FindAttribute(doc, node, nullptr, name));
}

float qv_XmlDoc_GetAttributeFloat(qvXmlDoc* doc, qvXmlNode* node, const char* name) {
    return qv_XmlDoc_AttributeFloat(doc, qv_XmlDoc_FindAttribute(doc, node, nullptr, name));
}

std::u16string* qv_XmlDoc_AttributeName(qvXmlDoc*, qvXmlAttr* attribute) { return attribute ? attribute->name : nullptr; }

std::u16string* qv_XmlDoc_AttributePrefix(qvXmlDoc*, qvXmlAttr* attribute) {
    return attribute ? attribute->prefix : nullptr;
}

std::u16string* qv_XmlDoc_AttributeValue(qvXmlDoc*, qvXmlAttr* attribute) {
    return attribute ? attribute->value : nullptr;
}

char* qv_XmlDoc_AttributeNameToBuffer(qvXmlDoc* doc, qvXmlAttr* attribute, char* buffer, std::int32_t capacity) {
    return StringToBuffer(qv_XmlDoc_AttributeName(doc, attribute), buffer, capacity);
}

char* qv_XmlDoc_AttributePrefixToBuffer(qvXmlDoc* doc, qvXmlAttr* attribute, char* buffer, std::int32_t capacity) {
    return StringToBuffer(qv_XmlDoc_AttributePrefix(doc, attribute), buffer, capacity);
}

char* qv_XmlDoc_AttributeValueToBuffer(qvXmlDoc* doc, qvXmlAttr* attribute, char* buffer, std::int32_t capacity) {
    return StringToBuffer(qv_XmlDoc_AttributeValue(doc, attribute), buffer, capacity);
}

// ---- Element text -------------------------------------------------------------------------------

void qv_XmlDoc_TextRange(const qvXmlNode* node, std::int32_t& start, std::int32_t& end) {
    start = end = 0;
    if (!node || node->content_start == 0) return;
    std::int32_t from = node->content_start;
    for (const qvXmlNode* child = node->first_child; child; child = child->next) {
        if (child->element_start > from) {
            start = from;
            end = child->element_start;
            return;
        }
        from = child->element_end;
    }
    start = from;
    end = node->content_end > from ? node->content_end : from;
}

std::u16string* qv_XmlDoc_GetText(qvXmlDoc* doc, qvXmlNode* node) {
    if (!doc || !node || node->content_start == 0) return nullptr;
    std::int32_t start = 0;
    std::int32_t end = 0;
    qv_XmlDoc_TextRange(node, start, end);
    return DecodeRangeNew(doc, start, end, SIZE_MAX);
}

bool qv_XmlDoc_GetTextToBuffer(qvXmlDoc* doc, qvXmlNode* node, char* buffer, std::int32_t capacity) {
    if (!buffer || capacity <= 0) return false;
    std::int32_t start = 0;
    std::int32_t end = 0;
    qv_XmlDoc_TextRange(node, start, end);
    std::u16string text;
    DecodeRange(doc, start, end, static_cast<std::size_t>(capacity), text);
    const std::size_t room = static_cast<std::size_t>(capacity) - 1;
    const std::size_t count = text.size() < room ? text.size() : room;
    for (std::size_t i = 0; i < count; ++i) buffer[i] = qv_Char_WideToNarrow(text[i]);
    buffer[count] = '\0';
    return text.size() <= room;
}

bool qv_XmlDoc_GetTextInt(qvXmlDoc* doc, qvXmlNode* node, std::int32_t& value) {
    char buffer[kNumberBuffer];
    value = 0;
    qv_XmlDoc_GetTextToBuffer(doc, node, buffer, sizeof buffer);
    if (ScanInt(buffer, value)) return true;
    value = 0;
    return false;
}

bool qv_XmlDoc_GetTextFloat(qvXmlDoc* doc, qvXmlNode* node, float& value) {
    char buffer[kNumberBuffer];
    value = 0.0f;
    qv_XmlDoc_GetTextToBuffer(doc, node, buffer, sizeof buffer);
    if (ScanFloat(buffer, value)) return true;
    value = 0.0f;
    return false;
}

std::u16string* qv_XmlDoc_Substring(qvXmlDoc* doc, std::int32_t start, std::int32_t end) {
    if (!doc) return nullptr;
    return DecodeRangeNew(doc, start, end, kSubstringMax);
}

std::int32_t qv_XmlDoc_ForEachContent(qvXmlDoc* doc, qvXmlNode* node, const std::u16string* prefix,
                                      qvXmlElementCallback on_element, qvXmlTextCallback on_text, void* user) {
    if (!doc || !node || node->content_start == 0) return 0;
    const auto emit_text = [&](std::int32_t start, std::int32_t end) -> std::int32_t {
        if (end <= start || !on_text) return 0;
        std::u16string* text = DecodeRangeNew(doc, start, end, SIZE_MAX);
        if (!text) return 0;
        if (text->empty()) {
            qv_WString_Delete(text);
            return 0;
        }
        return on_text(doc, text, user);
    };
    std::int32_t from = node->content_start;
    for (qvXmlNode* child = node->first_child; child; child = child->next) {
        if (const std::int32_t result = emit_text(from, child->element_start)) return result;
        if (on_element && PrefixMatches(doc, child, prefix))
            if (const std::int32_t result = on_element(doc, child, user)) return result;
        from = child->element_end;
    }
    return emit_text(from, node->content_end);
}

// ---- Switches -----------------------------------------------------------------------------------

void qv_XmlDoc_QuoteRunsOn() { SetQuoteRuns(true); }
void qv_XmlDoc_QuoteRunsOff() { SetQuoteRuns(false); }
void qv_XmlDoc_SingleQuotesOn() { qv_Files_XmlState().doc.singleQuotesOn.store(true, std::memory_order_relaxed); }
void qv_XmlDoc_SingleQuotesOff() { qv_Files_XmlState().doc.singleQuotesOn.store(false, std::memory_order_relaxed); }
