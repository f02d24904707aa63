#include "engine/system/text/qv_UTF8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdint>
#include <cstring>

namespace {

constexpr bool qvUtf8IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }
constexpr bool qvUtf16IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool qvUtf16IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Number of continuation bytes a lead byte asks for, or -1 when it cannot start a well-formed sequence
// (a continuation byte, C0 and C1, which could only start over-long forms, and F5 to FF, which could
// only start values above U+10FFFF).
constexpr int qvUtf8TrailCount(unsigned char b0) {
    if (b0 < 0x80) return 0;
    if (b0 < 0xC2) return -1;
    if (b0 < 0xE0) return 1;
    if (b0 < 0xF0) return 2;
    if (b0 < 0xF5) return 3;
    return -1;
}

// The range the first continuation byte must fall in after lead byte b0. The narrower ranges after E0,
// ED, F0 and F4 shut out over-long forms, encoded surrogates and values above U+10FFFF.
constexpr bool qvUtf8SecondByteFits(unsigned char b0, unsigned char b1) {
    switch (b0) {
        case 0xE0:
            return b1 >= 0xA0 && b1 <= 0xBF;
        case 0xED:
            return b1 >= 0x80 && b1 <= 0x9F;
        case 0xF0:
            return b1 >= 0x90 && b1 <= 0xBF;
        case 0xF4:
            return b1 >= 0x80 && b1 <= 0x8F;
        default:
            return qvUtf8IsContinuation(b1);
    }
}

// Eight bytes at p, all below 0x80.
inline bool qvUtf8AllAscii8(const unsigned char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ull) == 0;
}

// The exact number of bytes qvUtf8EncodeUnits writes for count wide units: one a unit, one more from
// U+0080 and one more from U+0800 (a lone surrogate becomes the three bytes of U+FFFD), less two for each
// surrogate pair, whose six bytes as two lone halves are four as one character.
size_t qvUtf8EncodedLength(const char16_t* units, size_t count) {
    // Three bytes a unit, one less below U+0800 and one less again below U+0080.
    size_t length = 3 * count;
    size_t pairs = 0;
    size_t i = 0;
#if defined(__SSE2__)
    // Eight units at a time; the counts gather in 16-bit lanes, added up before they could overflow.
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i above_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i above_two = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate_bits = _mm_set1_epi16(static_cast<short>(0xFC00));
    const __m128i high_half = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i low_half = _mm_set1_epi16(static_cast<short>(0xDC00));
    __m128i smaller32 = zero;
    __m128i pairs32 = zero;
    // A unit's pair partner is the unit after it: nine units are read for eight.
    while (i + 9 <= count) {
        __m128i smaller16 = zero;
        __m128i pairs16 = zero;
        for (int round = 0; round < 4096 && i + 9 <= count; ++round, i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 1));
            // Each compare is -1 where it holds.
            smaller16 = _mm_add_epi16(smaller16, _mm_cmpeq_epi16(_mm_and_si128(v, above_ascii), zero));
            smaller16 = _mm_add_epi16(smaller16, _mm_cmpeq_epi16(_mm_and_si128(v, above_two), zero));
            const __m128i pair = _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(v, surrogate_bits), high_half),
                                               _mm_cmpeq_epi16(_mm_and_si128(next, surrogate_bits), low_half));
            pairs16 = _mm_sub_epi16(pairs16, pair);
        }
        smaller32 = _mm_add_epi32(smaller32, _mm_madd_epi16(smaller16, ones));
        pairs32 = _mm_add_epi32(pairs32, _mm_madd_epi16(pairs16, ones));
    }
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), smaller32);
    length -= static_cast<size_t>(-(static_cast<std::int64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3]));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), pairs32);
    pairs += static_cast<size_t>(static_cast<std::int64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3]);
#endif
    for (; i < count; ++i) {
        const unsigned u = units[i];
        length -= (u < 0x80) + (u < 0x800);
        if (i + 1 < count && qvUtf16IsHigh(u) && qvUtf16IsLow(units[i + 1])) ++pairs;
    }
    return length - 2 * pairs;
}

// Encodes count wide units at dst, which has room for exactly what they take (qvUtf8EncodedLength);
// returns the end.
char* qvUtf8EncodeUnits(char* dst, const char16_t* units, size_t count) {
    const char16_t* p = units;
    const char16_t* const end = units + count;
    while (p < end) {
#if defined(__SSE2__)
        // Eight units below U+0080 become eight bytes at once. Eight units take at least eight bytes, so
        // the eight-byte store stays inside the room even when only its first bytes are kept.
        const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        while (end - p >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const unsigned ascii = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high_bits), zero)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(v, v));
            if (ascii == 0xFFFFu) {
                p += 8;
                dst += 8;
                continue;
            }
            // The units before the first one at or above U+0080 were written.
            const unsigned leading = static_cast<unsigned>(__builtin_ctz(~ascii)) / 2;
            p += leading;
            dst += leading;
            break;
        }
#endif
        // Then units one at a time, until two ASCII units in a row start a run (a single space between
        // words of another script is not worth the eight-unit test).
        while (p < end) {
            const char32_t cp = *p++;
            if (cp < 0x80) {
                *dst++ = static_cast<char>(cp);
                if (p < end && *p < 0x80) break;
                continue;
            }
            if (cp < 0x800) {
                dst[0] = static_cast<char>(0xC0 | (cp >> 6));
                dst[1] = static_cast<char>(0x80 | (cp & 0x3F));
                dst += 2;
                continue;
            }
            if (cp < 0xD800 || cp > 0xDFFF) {
                dst[0] = static_cast<char>(0xE0 | (cp >> 12));
                dst[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                dst[2] = static_cast<char>(0x80 | (cp & 0x3F));
                dst += 3;
                continue;
            }
            if (qvUtf16IsHigh(cp) && p < end && qvUtf16IsLow(*p)) {
                const char32_t joined = 0x10000 + ((cp - 0xD800) << 10) + (*p++ - 0xDC00);
                dst[0] = static_cast<char>(0xF0 | (joined >> 18));
                dst[1] = static_cast<char>(0x80 | ((joined >> 12) & 0x3F));
                dst[2] = static_cast<char>(0x80 | ((joined >> 6) & 0x3F));
                dst[3] = static_cast<char>(0x80 | (joined & 0x3F));
                dst += 4;
                continue;
            }
            // A lone surrogate has no UTF-8 form.
            qv_UTF8_EncodeChar(&dst, cp);
        }
    }
    return dst;
}

}  // namespace

int qv_UTF8_EncodeChar(char** cursor, char32_t cp) {
    // Only scalar values are written: anything else would be text that no decoder accepts.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = QV_UTF8_REPLACEMENT;
    return qv_UTF8_Encode(cursor, cp);
}

int qv_UTF8_Encode(char** cursor, char32_t cp) {
    auto* p = reinterpret_cast<unsigned char*>(*cursor);
    int n;
    if (cp < 0x80) {
        p[0] = static_cast<unsigned char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        p[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        p[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp <= 0xFFFF) {
        p[0] = static_cast<unsigned char>(0xE0 | ((cp >> 12) & 0x0F));
        p[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        p[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        p[0] = static_cast<unsigned char>(0xF0 | ((cp >> 18) & 0x07));
        p[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        p[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        p[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    *cursor += n;
    return n;
}

char32_t qv_UTF8_Decode(const char** cursor) {
    const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
    const char32_t b0 = *p++;
    char32_t cp = 0;
    if (b0 < 0x80) {
        cp = b0;
    } else if (b0 >= 0xC0) {
        // The continuation bytes the lead byte asks for, each checked before the next is read.
        const int trail = b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
        char32_t bytes[3] = {};
        bool whole = true;
        for (int i = 0; i < trail; ++i) {
            if (*p == 0) {  // the terminator ends the text: it is not stepped over
                whole = false;
                break;
            }
            bytes[i] = *p++;
            if (!qvUtf8IsContinuation(static_cast<unsigned char>(bytes[i]))) {
                whole = false;
                break;
            }
        }
        if (whole) {
            if (trail == 1) {
                cp = ((b0 << 6) & 0x7FF) | (bytes[0] & 0x3F);
            } else if (trail == 2) {
                cp = ((b0 << 12) & 0xFFFF) | ((bytes[0] << 6) & 0xFFF) | (bytes[1] & 0x3F);
            } else {
                cp = ((b0 << 18) & 0x1FFFFF) | ((bytes[0] << 12) & 0x3FFFF) | ((bytes[1] << 6) & 0xFFF) |
                     (bytes[2] & 0x3F);
            }
        }
    }
    *cursor = reinterpret_cast<const char*>(p);
    return cp;
}

char32_t qv_UTF8_Prev(const char** cursor) {
    const char* start = qv_UTF8_StepBack(*cursor);
    const char* read = start;
    const char32_t cp = qv_UTF8_Decode(&read);
    *cursor = start;
    return cp;
}

const char* qv_UTF8_StepBack(const char* p) {
    do {
        --p;
    } while (qvUtf8IsContinuation(static_cast<unsigned char>(*p)));
    return p;
}

const char* qv_UTF8_StepForward(const char* p) {
    if (*p == 0) return p;
    const char* next = p;
    qv_UTF8_Decode(&next);
    return next;
}

char32_t qv_UTF16_Combine(char16_t low, char16_t high) {
    return (((static_cast<char32_t>(high) & 0x3FF) + 64) << 10) | (static_cast<char32_t>(low) & 0x3FF);
}

char16_t qv_UTF16_HighSurrogate(char32_t cp) { return static_cast<char16_t>((((cp >> 10) - 64) & 0x3FF) | 0xD800); }

char16_t qv_UTF16_LowSurrogate(char32_t cp) { return static_cast<char16_t>((cp & 0x3FF) | 0xDC00); }

int qv_WStringToUTF8Buffer(char* out, std::size_t size, const char16_t* text) {
    if (!out || size == 0) return 0;
    if (size < 5 || !text) {
        out[0] = 0;
        return 0;
    }
    // Three bytes a unit at most: while more than four remain, the unit and the terminator fit.
    char* cursor = out;
    int converted = 0;
    while (text[converted] && static_cast<std::size_t>(cursor - out) + 4 < size) {
        qv_UTF8_Encode(&cursor, text[converted]);
        ++converted;
    }
    *cursor = 0;
    return converted;
}

char32_t qv_UTF8_DecodeCharN(const char** cursor, const char* end) {
    const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
    const auto* e = reinterpret_cast<const unsigned char*>(end);
    const unsigned char b0 = *p++;
    const int trail = qvUtf8TrailCount(b0);
    if (trail <= 0) {
        *cursor = reinterpret_cast<const char*>(p);
        return trail == 0 ? char32_t(b0) : QV_UTF8_REPLACEMENT;
    }
    // Payload bits of the lead byte: 5, 4 or 3 of them.
    char32_t cp = b0 & (0x3F >> trail);
    for (int i = 0; i < trail; ++i) {
        if ((e && p >= e) || !(i == 0 ? qvUtf8SecondByteFits(b0, *p) : qvUtf8IsContinuation(*p))) {
            // Leave the offending byte (or the terminator) for the next character.
            *cursor = reinterpret_cast<const char*>(p);
            return QV_UTF8_REPLACEMENT;
        }
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    *cursor = reinterpret_cast<const char*>(p);
    return cp;
}

char32_t qv_UTF8_DecodeChar(const char** cursor) { return qv_UTF8_DecodeCharN(cursor, nullptr); }

namespace {

// Decodes n bytes into dst, which has room for n units (a character never takes more units than bytes);
// returns the units written. Runs of ASCII are copied eight bytes at a time.
size_t qvUtf8DecodeInto(char16_t* dst, const char* bytes, size_t n) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* const end = p + n;
    char16_t* const start = dst;
    while (p < end) {
        const unsigned char b0 = *p;
        if (b0 < 0x80) {
            *dst++ = b0;
            ++p;
            // More ASCII likely follows: sixteen bytes at a time, then eight.
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            while (end - p >= 16) {
                const __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                if (_mm_movemask_epi8(bytes16) != 0) break;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(bytes16, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi8(bytes16, zero));
                dst += 16;
                p += 16;
            }
#endif
            while (end - p >= 8 && qvUtf8AllAscii8(p)) {
                for (int k = 0; k < 8; ++k) dst[k] = p[k];
                dst += 8;
                p += 8;
            }
            continue;
        }
        // Well-formed two- and three-byte sequences in line; everything else through the step decoder.
        if (b0 >= 0xC2 && b0 < 0xE0 && end - p >= 2 && qvUtf8IsContinuation(p[1])) {
            *dst++ = static_cast<char16_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
            continue;
        }
        if (b0 >= 0xE0 && b0 < 0xF0 && end - p >= 3 && qvUtf8SecondByteFits(b0, p[1]) && qvUtf8IsContinuation(p[2])) {
            *dst++ = static_cast<char16_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
            continue;
        }
        const char* cursor = reinterpret_cast<const char*>(p);
        char32_t cp = qv_UTF8_DecodeCharN(&cursor, reinterpret_cast<const char*>(end));
        p = reinterpret_cast<const unsigned char*>(cursor);
        if (cp > 0xFFFF) {
            // Four bytes became two units.
            cp -= 0x10000;
            *dst++ = static_cast<char16_t>(0xD800 | (cp >> 10));
            *dst++ = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            *dst++ = static_cast<char16_t>(cp);
        }
    }
    return static_cast<size_t>(dst - start);
}

// out becomes the n bytes decoded: sized once for the worst case, written through a pointer, cut to size.
void qvUtf8AssignDecoded(std::u16string& out, const char* bytes, size_t n) {
    out.resize(n);
    out.resize(qvUtf8DecodeInto(out.data(), bytes, n));
}

}  // namespace

void qv_UTF8ToWString(std::u16string& out, const char* text) {
    if (!text) {
        out.clear();
        return;
    }
    // Decoding up to the terminator is decoding the bytes before it: a sequence the terminator cuts is
    // malformed either way.
    qvUtf8AssignDecoded(out, text, std::strlen(text));
}

std::u16string qv_UTF8ToWString(const char* text) {
    std::u16string out;
    qv_UTF8ToWString(out, text);
    return out;
}

void qv_UTF8BytesToWString(std::u16string& out, const char* bytes, uint32_t count) {
    if (!bytes) {
        out.clear();
        return;
    }
    qvUtf8AssignDecoded(out, bytes, count);
}

void qv_UTF8_AppendWide(std::string& out, const char16_t* units, size_t count) {
    // Sized exactly once, then written through a pointer.
    const size_t at = out.size();
    out.resize(at + qvUtf8EncodedLength(units, count));
    qvUtf8EncodeUnits(out.data() + at, units, count);
}

namespace {
// out becomes count units encoded. Its old bytes are written over rather than cleared first, so that a
// string used again for text of about the same length is not zero-filled before every conversion.
void qvUtf8AssignEncoded(std::string& out, const char16_t* units, size_t count) {
    out.resize(qvUtf8EncodedLength(units, count));
    qvUtf8EncodeUnits(out.data(), units, count);
}
}  // namespace

void qv_WStringToUTF8(std::string& out, const std::u16string& text) { qvUtf8AssignEncoded(out, text.data(), text.size()); }

std::string qv_WStringToUTF8(const std::u16string& text) {
    std::string out;
    qv_WStringToUTF8(out, text);
    return out;
}

void qv_WideToUTF8(std::string& out, const char16_t* text) {
    if (text)
        qvUtf8AssignEncoded(out, text, std::char_traits<char16_t>::length(text));
    else
        out.clear();
}

std::string qv_WideToUTF8(const char16_t* text) {
    std::string out;
    qv_WideToUTF8(out, text);
    return out;
}
