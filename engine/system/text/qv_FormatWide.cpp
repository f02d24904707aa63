// The wide-format wrappers over the C library's wide formatting (see qv_Format.h).
//
// The engine's wide text is UTF-16, the C library's wchar_t is UTF-32 here, and the C library reads
// "%s" in a wide format as a narrow multibyte text. So the format is walked directive by directive:
// literal text is copied across, and each directive is rebuilt for the C library with its string and
// character arguments converted (wide texts to UTF-32, narrow texts widened byte by byte) and passed
// as "%ls"/"%lc", then formatted on its own with swprintf. The result goes back to UTF-16.
#include "engine/system/text/qv_Format.h"

#include "engine/system/text/qv_StringConvert.h"

#include <cstdint>
#include <cwchar>
#include <string>

namespace {

// Result builder limited to QV_PRINTFW_MAX_UNITS - 1 UTF-16 units (pairs never split).
class Utf16Out {
public:
    void PutCodePoint(char32_t cp) {
        if (m_full) return;
        const size_t need = cp > 0xFFFF ? 2 : 1;
        if (m_text.size() + need > QV_PRINTFW_MAX_UNITS - 1) {
            m_full = true;
            return;
        }
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            m_text.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
            m_text.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            m_text.push_back(static_cast<char16_t>(cp));
        }
    }
    void PutWide(const wchar_t* s, size_t n) {
        for (size_t i = 0; i < n; ++i) PutCodePoint(static_cast<char32_t>(s[i]));
    }
    std::u16string& Text() { return m_text; }

private:
    std::u16string m_text;
    bool m_full = false;
};

// Reads one code point from UTF-16 text, joining a valid surrogate pair.
inline char32_t NextCodePoint(const char16_t*& p) {
    char32_t c = *p++;
    if (c >= 0xD800 && c <= 0xDBFF && *p >= 0xDC00 && *p <= 0xDFFF)
        c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
    return c;
}

inline std::wstring WideToUtf32(const char16_t* s) {
    std::wstring w;
    if (s)
        while (*s) w.push_back(static_cast<wchar_t>(NextCodePoint(s)));
    return w;
}

inline std::wstring NarrowToUtf32(const char* s) {
    std::wstring w;
    if (s)
        for (; *s; ++s) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*s)));
    return w;
}

template <class T>
void FormatOne(Utf16Out& out, const std::wstring& directive, T value) {
    wchar_t buf[QV_PRINTFW_MAX_UNITS];
    const int n = std::swprintf(buf, QV_PRINTFW_MAX_UNITS, directive.c_str(), value);
    if (n > 0) out.PutWide(buf, static_cast<size_t>(n));
}

inline bool IsFlag(char16_t c) { return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0'; }
inline bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

void FormatWide(Utf16Out& out, const char16_t* f, va_list args) {
    while (*f) {
        if (*f != u'%') {
            out.PutCodePoint(NextCodePoint(f));
            continue;
        }
        ++f;
        // Rebuild the directive for the C library: flags, width and precision ("*" resolved now).
        std::wstring directive = L"%";
        while (IsFlag(*f)) directive.push_back(static_cast<wchar_t>(*f++));
        if (*f == u'*') {
            directive += std::to_wstring(va_arg(args, int));
            ++f;
        } else {
            while (IsDigit(*f)) directive.push_back(static_cast<wchar_t>(*f++));
        }
        if (*f == u'.') {
            directive.push_back(L'.');
            ++f;
            if (*f == u'*') {
                // A negative precision from the arguments counts as no precision at all.
                const int p = va_arg(args, int);
                if (p < 0) directive.pop_back();
                else directive += std::to_wstring(p);
                ++f;
            } else {
                while (IsDigit(*f)) directive.push_back(static_cast<wchar_t>(*f++));
            }
        }
        // Size: h, hh, l, ll, L, w (wide), I32, I64.
        enum { kNone, kShort, kChar, kLong, kLongLong, kLongDouble, kWideText } size = kNone;
        for (bool more = true; more;) {
            switch (*f) {
                case u'h':
                    size = size == kShort ? kChar : kShort;
                    ++f;
                    break;
                case u'l':
                    size = size == kLong ? kLongLong : kLong;
                    ++f;
                    break;
                case u'L':
                    size = kLongDouble;
                    ++f;
                    break;
                case u'w':
                    size = kWideText;
                    ++f;
                    break;
                case u'I':
                    if (f[1] == u'6' && f[2] == u'4') {
                        size = kLongLong;
                        f += 3;
                    } else if (f[1] == u'3' && f[2] == u'2') {
                        size = kNone;
                        f += 3;
                    } else more = false;
                    break;
                default:
                    more = false;
                    break;
            }
        }
        const char16_t conv = *f;
        if (conv == 0) break;
        ++f;
        switch (conv) {
            case u'%':
                out.PutCodePoint(U'%');
                break;
            case u'd':
            case u'i':
                if (size == kLongLong) FormatOne(out, directive + L"lld", va_arg(args, long long));
                else if (size == kLong) FormatOne(out, directive + L"ld", va_arg(args, long));
                else if (size == kShort) FormatOne(out, directive + L"hd", va_arg(args, int));
                else if (size == kChar) FormatOne(out, directive + L"hhd", va_arg(args, int));
                else FormatOne(out, directive + L"d", va_arg(args, int));
                break;
            case u'u':
            case u'x':
            case u'X':
            case u'o': {
                const wchar_t c = static_cast<wchar_t>(conv);
                if (size == kLongLong) FormatOne(out, directive + L"ll" + c, va_arg(args, unsigned long long));
                else if (size == kLong) FormatOne(out, directive + L"l" + c, va_arg(args, unsigned long));
                else if (size == kShort) FormatOne(out, directive + L"h" + c, va_arg(args, unsigned));
                else if (size == kChar) FormatOne(out, directive + L"hh" + c, va_arg(args, unsigned));
                else FormatOne(out, directive + c, va_arg(args, unsigned));
                break;
            }
            case u'e':
            case u'E':
            case u'f':
            case u'F':
            case u'g':
            case u'G':
            case u'a':
            case u'A': {
                const wchar_t c = static_cast<wchar_t>(conv);
                if (size == kLongDouble) FormatOne(out, directive + L"L" + c, va_arg(args, long double));
                else FormatOne(out, directive + c, va_arg(args, double));
                break;
            }
            case u'p':
                FormatOne(out, directive + L"p", va_arg(args, void*));
                break;
            case u's':
            case u'S': {
                // Wide-format convention: "%s" is wide text unless "h" makes it narrow; "%S" the reverse.
                const bool narrow = conv == u'S' ? size != kLong && size != kWideText : size == kShort;
                const std::wstring text =
                    narrow ? NarrowToUtf32(va_arg(args, const char*)) : WideToUtf32(va_arg(args, const char16_t*));
                FormatOne(out, directive + L"ls", text.c_str());
                break;
            }
            case u'c':
            case u'C': {
                const bool narrow = conv == u'C' ? size != kLong && size != kWideText : size == kShort;
                const int v = va_arg(args, int);
                const wint_t c = narrow ? static_cast<wint_t>(static_cast<unsigned char>(v))
                                        : static_cast<wint_t>(static_cast<char16_t>(v));
                FormatOne(out, directive + L"lc", c);
                break;
            }
            case u'n':
                (void)va_arg(args, void*);
                break;  // writing through an argument is not supported
            default:
                break;  // unknown conversion: dropped, no argument taken
        }
    }
}

}  // namespace

void qv_WString_PrintfW(std::u16string& out, const char16_t* format, ...) {
    Utf16Out result;
    if (format) {
        va_list ap;
        va_start(ap, format);
        FormatWide(result, format, ap);
        va_end(ap);
    }
    out.swap(result.Text());
}

std::string qv_String_PrintfW(std::string& out, const char16_t* format, ...) {
    Utf16Out result;
    if (format) {
        va_list ap;
        va_start(ap, format);
        FormatWide(result, format, ap);
        va_end(ap);
    }
    qv_WideToString(out, result.Text().c_str());
    return out;
}
