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

// Encodes count wide units at dst (room for three bytes a unit); returns the end.
char* qvUtf8EncodeUnits(char* dst, const char16_t* units, size_t count) {
    size_t i = 0;
    while (i < count) {
        char32_t cp = units[i++];
        if (cp < 0x80) {
            *dst++ = static_cast<char>(cp);
            // More ASCII likely follows: eight units at a time.
            while (i + 8 <= count) {
                std::uint64_t a, b;
                std::memcpy(&a, units + i, sizeof a);
                std::memcpy(&b, units + i + 4, sizeof b);
                if (((a | b) & 0xFF80FF80FF80FF80ull) != 0) break;
                for (int k = 0; k < 8; ++k) dst[k] = static_cast<char>(units[i + k]);
                dst += 8;
                i += 8;
            }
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
        if (qvUtf16IsHigh(cp) && i < count && qvUtf16IsLow(units[i]))
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i++] - 0xDC00);
        qv_UTF8_EncodeChar(&dst, cp);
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
    // Sized once for the worst case (three bytes a unit), written through a pointer, cut to size.
    const size_t at = out.size();
    out.resize(at + 3 * count);
    char* const start = out.data() + at;
    out.resize(at + static_cast<size_t>(qvUtf8EncodeUnits(start, units, count) - start));
    // A long mostly-ASCII text would otherwise keep three times the room it needs.
    if (out.size() >= 65536 && out.capacity() > 2 * out.size()) out.shrink_to_fit();
}

void qv_WStringToUTF8(std::string& out, const std::u16string& text) {
    out.clear();
    qv_UTF8_AppendWide(out, text.data(), text.size());
}

std::string qv_WStringToUTF8(const std::u16string& text) {
    std::string out;
    qv_WStringToUTF8(out, text);
    return out;
}

void qv_WideToUTF8(std::string& out, const char16_t* text) {
    out.clear();
    if (text) qv_UTF8_AppendWide(out, text, std::char_traits<char16_t>::length(text));
}

std::string qv_WideToUTF8(const char16_t* text) {
    std::string out;
    qv_WideToUTF8(out, text);
    return out;
}
