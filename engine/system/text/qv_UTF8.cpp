#include "engine/system/text/qv_UTF8.h"

namespace {

constexpr bool qvUtf8IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }
constexpr bool qvUtf16IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool qvUtf16IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Number of continuation bytes a lead byte asks for, or -1 when it cannot start a well-formed sequence
// (a continuation byte, C0 and C1, which could only start over-long forms, and F5 to FF, which could
// only start values above U+10FFFF).
constexpr int qvUtf8TrailCount(unsigned char b0)
{
    if (b0 < 0x80) return 0;
    if (b0 < 0xC2) return -1;
    if (b0 < 0xE0) return 1;
    if (b0 < 0xF0) return 2;
    if (b0 < 0xF5) return 3;
    return -1;
}

// The range the first continuation byte must fall in after lead byte b0. The narrower ranges after E0,
// ED, F0 and F4 shut out over-long forms, encoded surrogates and values above U+10FFFF.
constexpr bool qvUtf8SecondByteFits(unsigned char b0, unsigned char b1)
{
    switch (b0) {
    case 0xE0: return b1 >= 0xA0 && b1 <= 0xBF;
    case 0xED: return b1 >= 0x80 && b1 <= 0x9F;
    case 0xF0: return b1 >= 0x90 && b1 <= 0xBF;
    case 0xF4: return b1 >= 0x80 && b1 <= 0x8F;
    default: return qvUtf8IsContinuation(b1);
    }
}

// Appends one code point as UTF-16: a pair above U+FFFF, U+FFFD beyond U+10FFFF.
void qvUtf16Append(std::u16string& out, char32_t cp)
{
    if (cp <= 0xFFFF) {
        out.push_back(static_cast<char16_t>(cp));
    } else if (cp <= 0x10FFFF) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(QV_UTF8_REPLACEMENT));
    }
}

} // namespace

int qv_UTF8_EncodeChar(char** cursor, char32_t cp)
{
    // Only scalar values are written: anything else would be text that no decoder accepts.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = QV_UTF8_REPLACEMENT;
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

char32_t qv_UTF8_DecodeCharN(const char** cursor, const char* end)
{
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

char32_t qv_UTF8_DecodeChar(const char** cursor)
{
    return qv_UTF8_DecodeCharN(cursor, nullptr);
}

void qv_UTF8ToWString(std::u16string& out, const char* text)
{
    out.clear();
    if (!text) return;
    while (*text)
        qvUtf16Append(out, qv_UTF8_DecodeChar(&text));
}

std::u16string qv_UTF8ToWString(const char* text)
{
    std::u16string out;
    qv_UTF8ToWString(out, text);
    return out;
}

void qv_UTF8BytesToWString(std::u16string& out, const char* bytes, uint32_t count)
{
    out.clear();
    if (!bytes) return;
    const char* end = bytes + count;
    while (bytes < end)
        qvUtf16Append(out, qv_UTF8_DecodeCharN(&bytes, end));
}

void qv_UTF8_AppendWide(std::string& out, const char16_t* units, size_t count)
{
    char buf[4];
    for (size_t i = 0; i < count; ++i) {
        char32_t cp = units[i];
        if (qvUtf16IsHigh(cp) && i + 1 < count && qvUtf16IsLow(units[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        char* p = buf;
        const int n = qv_UTF8_EncodeChar(&p, cp);
        out.append(buf, static_cast<size_t>(n));
    }
}

void qv_WStringToUTF8(std::string& out, const std::u16string& text)
{
    out.clear();
    qv_UTF8_AppendWide(out, text.data(), text.size());
}

std::string qv_WStringToUTF8(const std::u16string& text)
{
    std::string out;
    qv_WStringToUTF8(out, text);
    return out;
}

void qv_WideToUTF8(std::string& out, const char16_t* text)
{
    out.clear();
    if (text)
        qv_UTF8_AppendWide(out, text, std::char_traits<char16_t>::length(text));
}

std::string qv_WideToUTF8(const char16_t* text)
{
    std::string out;
    qv_WideToUTF8(out, text);
    return out;
}
