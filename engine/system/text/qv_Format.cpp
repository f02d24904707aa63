/*
 * Expands printf-like formats in two separate ways. FormatCore is a parser of its own: it walks
 * the format once, gathers a directive's flags, width and precision, pulls the matching argument
 * and writes through a sink, either a fixed array of 16-bit units or a growing string. The sink's
 * type also decides which argument types some conversions read. The bounded functions at the end
 * bypass it and hand the format to vsnprintf, so they follow the C library's rules instead.
 */
#include "engine/system/text/qv_Format.h"

#include "engine/system/text/qv_UTF8.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Output of the wide formatter: a fixed buffer, cut at its end.
class WideSink {
public:
    static constexpr bool kWide = true;
    using Unit = char16_t;

    void Put(char16_t c) {
        if (m_count < QV_WFORMAT_MAX_UNITS) m_buf[m_count++] = c;
    }
    void PutRepeat(char16_t c, size_t n) {
        // m_count never passes the maximum, which keeps this unsigned difference from wrapping; a
        // full buffer makes it 0 and the text is dropped.
        n = std::min(n, QV_WFORMAT_MAX_UNITS - m_count);
        for (size_t i = 0; i < n; ++i) m_buf[m_count++] = c;
    }
    // Bytes, each widened by its unsigned value.
    void PutBytes(const char* s, size_t n) {
        n = std::min(n, QV_WFORMAT_MAX_UNITS - m_count);
        // No UTF-8 decoding happens here: the two bytes C3 A9 become the two units 00C3 and 00A9.
        for (size_t i = 0; i < n; ++i) m_buf[m_count++] = static_cast<unsigned char>(s[i]);
    }
    void PutUnits(const char16_t* s, size_t n) {
        n = std::min(n, QV_WFORMAT_MAX_UNITS - m_count);
        std::memcpy(m_buf + m_count, s, n * sizeof(char16_t));
        m_count += n;
    }
    void AssignTo(std::u16string& out) const {
        size_t n = m_count;
        // A result cut at the buffer's end must not end in half a surrogate pair.
        if (n == QV_WFORMAT_MAX_UNITS && m_buf[n - 1] >= 0xD800 && m_buf[n - 1] <= 0xDBFF) --n;
        out.assign(m_buf, n);
    }

private:
    char16_t m_buf[QV_WFORMAT_MAX_UNITS];
    size_t m_count = 0;
};

// Output of the narrow formatter: a standard string.
class NarrowSink {
public:
    static constexpr bool kWide = false;
    using Unit = char;

    explicit NarrowSink(std::string& s) : m_s(s) {}
    void Put(char c) { m_s.push_back(c); }
    void PutRepeat(char c, size_t n) { m_s.append(n, c); }
    void PutBytes(const char* s, size_t n) { m_s.append(s, n); }
    void PutUnitsUTF8(const char16_t* s, size_t n) { qv_UTF8_AppendWide(m_s, s, n); }

private:
    std::string& m_s;
};

constexpr unsigned kMaxWidth = static_cast<unsigned>(QV_FORMAT_MAX_WIDTH);

// One more decimal digit of a precision written in the format. The value saturates far above the
// largest precision any conversion uses, so a long run of digits cannot overflow it.
inline int AddPrecisionDigit(int precision, int digit) {
    // The saturation test comes before the multiply, so the largest result is 99999 * 10 + 9 =
    // 999999. A negative start, meaning no precision yet, counts as 0.
    constexpr int kSaturated = 100000;
    const int p = precision < 0 ? 0 : precision;
    return p >= kSaturated ? kSaturated : p * 10 + digit;
}

// What one directive has collected so far, made fresh after its '%'. Once a '.' is seen, digits
// and '*' go to precision instead of width. A precision of -1 means none was given.
struct Directive {
    bool left = false;
    bool plus = false;
    bool blank = false;
    bool zero = false;
    bool precisionMode = false;
    unsigned width = 0;
    int precision = -1;
    enum class Size { Default, Short, LongHex, LongLong } size = Size::Default;
};

// Writes the sign part of a signed number: "-" for negatives, "+" above zero with the plus flag,
// then one blank when both plus and blank flags are set.
template <class Sink>
void PutSign(Sink& sink, const Directive& d, bool negative, bool positive) {
    // The sign is written ahead of the fill and is not counted in the width: -42 with width 5
    // gives '-', three blanks and "42", six characters in all. Zero gets no '+', and the blank
    // flag alone does nothing.
    if (negative) {
        sink.Put('-');
    } else if (d.plus) {
        if (positive) sink.Put('+');
        if (d.blank) sink.Put(' ');
    }
}

// Digits (already signed off) with the width fill of numbers.
template <class Sink>
void PutFilledDigits(Sink& sink, const Directive& d, const char* digits, size_t len) {
    const size_t pad = d.width > len ? d.width - len : 0;
    // Left alignment overrides the zero flag, as zeros after the digits would change the number.
    if (!d.left && pad) sink.PutRepeat(d.zero ? '0' : ' ', pad);
    sink.PutBytes(digits, len);
    if (d.left && pad) sink.PutRepeat(' ', pad);
}

// Decimal digits of v into the end of buf; returns the first digit.
inline char* DecimalDigits(uint64_t v, char* end) {
    // Digits come out lowest first, so they are stored backwards from the end; the do loop makes 0
    // print as one digit.
    char* p = end;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    return p;
}

inline char* HexDigits(uint64_t v, char* end) {
    static const char kHex[] = "0123456789abcdef";
    char* p = end;
    do {
        *--p = kHex[v & 15];
        v >>= 4;
    } while (v);
    return p;
}

template <class Sink>
void PutSigned(Sink& sink, const Directive& d, int64_t v) {
    // The magnitude of the most negative value is taken in unsigned arithmetic.
    const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = DecimalDigits(mag, end);
    PutSign(sink, d, v<0, v> 0);
    PutFilledDigits(sink, d, p, static_cast<size_t>(end - p));
}

template <class Sink>
void PutUnsigned(Sink& sink, const Directive& d, uint64_t v, bool hex, bool withSign) {
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = hex ? HexDigits(v, end) : DecimalDigits(v, end);
    if (withSign) PutSign(sink, d, false, v > 0);
    PutFilledDigits(sink, d, p, static_cast<size_t>(end - p));
}

// Fixed-point digits of a non-negative finite magnitude below 2^64, written into out (at least
// 21 + 1 + 255 characters); returns the length.
inline size_t FixedDigits(double mag, int precision, char* out) {
    // The cast drops the fraction and is defined only below 2^64, which PutFixed checks first.
    uint64_t ip = static_cast<uint64_t>(mag);
    char frac[256];
    if (precision > 0) {
        // Each place: scale the remainder by ten and take the last digit of its whole part; the
        // first dropped place rounds the printed number, the carry running into the integer part.
        double f = mag - static_cast<double>(ip);
        // f keeps its whole part between rounds, so fmod is needed to pick the newest digit: 0.375
        // goes to 3.75, then 37.5, giving 3 and 7.
        for (int i = 0; i < precision; ++i) {
            f *= 10.0;
            frac[i] = static_cast<char>('0' + static_cast<int>(std::fmod(std::trunc(f), 10.0)));
        }
        // Rounds half up: 0.375 at two places leaves 37.5, so the 7 becomes 8. Nines turn to zeros
        // as the carry moves left; 2.996 passes it on to ip and gives 3.00. That cannot overflow
        // ip, because a double with a fraction is below 2^53.
        if (f - std::trunc(f) >= 0.5) {
            int i = precision - 1;
            for (; i >= 0 && frac[i] == '9'; --i) frac[i] = '0';
            if (i >= 0) ++frac[i];
            else ++ip;
        }
    }
    char ibuf[24];
    char* iend = ibuf + sizeof ibuf;
    char* ip0 = DecimalDigits(ip, iend);
    size_t len = static_cast<size_t>(iend - ip0);
    std::memcpy(out, ip0, len);
    if (precision > 0) {
        out[len++] = '.';
        std::memcpy(out + len, frac, static_cast<size_t>(precision));
        len += static_cast<size_t>(precision);
    }
    return len;
}

template <class Sink>
void PutFixed(Sink& sink, const Directive& d, double v) {
    int precision = d.precision < 0 ? 6 : d.precision;
    // 255 digits fit frac, and scaling the remainder by 10 that many times stays well inside a
    // double's range.
    if (precision > 255) precision = 255;
    const double mag = std::fabs(v);
    // Large enough for 309 integer digits, the point and 255 fraction digits.
    char buf[600];
    size_t len;
    // The constant is 2^64, where the cast in FixedDigits would stop being defined.
    if (std::isfinite(mag) && mag < 18446744073709551616.0) {
        len = FixedDigits(mag, precision, buf);
    } else {
        // Beyond 64-bit integer parts (and for infinities and NaNs) the C library writes the digits.
        const int n = std::snprintf(buf, sizeof buf, "%.*f", precision, mag);
        // snprintf returns the length it wanted to write, which the min cuts to what the buffer
        // holds; a failure prints no digits.
        len = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof buf - 1);
    }
    // Both tests are false for NaN and for -0.0, so neither gets a '-' or a '+'.
    PutSign(sink, d, v<0, v> 0);
    PutFilledDigits(sink, d, buf, len);
}

// Blank fill of strings around `body`, which writes `len` characters.
template <class Sink, class Body>
void PutFilledText(Sink& sink, const Directive& d, size_t len, Body&& body) {
    // The width counts source units, so for 'S' it counts 16-bit units and not UTF-8 bytes: the
    // one unit U+00E9 in width 5 gets four blanks and two bytes. The zero flag and the precision
    // do not apply to text.
    const size_t pad = d.width > len ? d.width - len : 0;
    if (!d.left && pad) sink.PutRepeat(' ', pad);
    body();
    if (d.left && pad) sink.PutRepeat(' ', pad);
}

// The arguments must match the format in order and type: nothing here can check them, and va_arg
// with a wrong type is undefined. The inner loop keeps collecting flags, numbers and size letters
// until a character that is none of them ends the directive.
template <class Sink>
void FormatCore(Sink& sink, const char* fmt, va_list args) {
    using Unit = typename Sink::Unit;
    while (char c = *fmt) {
        if (c != '%') {
            // Copy the run of literal text in one go.
            const char* start = fmt;
            while (*fmt && *fmt != '%') ++fmt;
            sink.PutBytes(start, static_cast<size_t>(fmt - start));
            continue;
        }
        ++fmt;
        Directive d;
        bool directive = true;
        while (directive) {
            const char k = *fmt;
            if (k == 0) return;  // a "%" at the very end is dropped
            ++fmt;
            switch (k) {
                case '-':
                    d.left = true;
                    break;
                case '+':
                    d.plus = true;
                    break;
                case ' ':
                    d.blank = true;
                    break;
                case '#':
                    break;
                case '.':
                    d.precisionMode = true;
                    break;
                case '*': {
                    const int n = va_arg(args, int);
                    if (d.precisionMode) {
                        d.precision = n;
                    } else {
                        // The magnitude of INT_MIN is taken in unsigned arithmetic.
                        const unsigned magnitude = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
                        // A negative width argument means left alignment: -8 acts as '-' with
                        // width 8.
                        d.left = d.left || n < 0;
                        d.width = std::min(magnitude, kMaxWidth);
                    }
                    break;
                }
                case '0':
                    if (d.precisionMode) d.precision = AddPrecisionDigit(d.precision, 0);
                    else d.zero = true;
                    break;
                case '1':
                case '2':
                case '3':
                case '4':
                case '5':
                case '6':
                case '7':
                case '8':
                case '9':
                    if (d.precisionMode) d.precision = AddPrecisionDigit(d.precision, k - '0');
                    else d.width = std::min(d.width * 10u + static_cast<unsigned>(k - '0'), kMaxWidth);
                    break;
                case 'h':
                    d.size = Directive::Size::Short;
                    break;
                case 'L':
                    d.size = Directive::Size::LongLong;
                    break;
                // Among the integer conversions 'l' widens only 'x'. 'd', 'i' and 'u' still read
                // an int-sized argument, so a 64-bit one needs 'L'.
                case 'l':
                    d.size = Directive::Size::LongHex;
                    break;
                default:
                    directive = false;
                    switch (k) {
                        case '%':
                            sink.Put('%');
                            break;
                        case 'c':
                            sink.Put(static_cast<Unit>(static_cast<unsigned char>(va_arg(args, int))));
                            break;
                        // 'c' keeps only the low byte, while 'y' on the wide sink keeps a full
                        // 16-bit unit. Neither honours the width.
                        case 'y':
                            if constexpr (Sink::kWide) sink.Put(static_cast<char16_t>(va_arg(args, int)));
                            else sink.Put(static_cast<char>(va_arg(args, int)));
                            break;
                        case 'd':
                        case 'i': {
                            // Short arguments arrive promoted to int, so they are read as int and
                            // then cut: 70000 with 'h' prints 4464.
                            int64_t v;
                            if (d.size == Directive::Size::LongLong) v = va_arg(args, long long);
                            else if (d.size == Directive::Size::Short) v = static_cast<int16_t>(va_arg(args, int));
                            else v = va_arg(args, int);
                            PutSigned(sink, d, v);
                            break;
                        }
                        case 'u': {
                            uint64_t v;
                            if (d.size == Directive::Size::LongLong) v = va_arg(args, unsigned long long);
                            else if (d.size == Directive::Size::Short)
                                v = static_cast<uint16_t>(va_arg(args, unsigned));
                            else v = va_arg(args, unsigned);
                            PutUnsigned(sink, d, v, false, true);
                            break;
                        }
                        case 'x': {
                            uint64_t v;
                            if (d.size == Directive::Size::LongHex || d.size == Directive::Size::LongLong)
                                v = va_arg(args, unsigned long long);
                            else if (d.size == Directive::Size::Short)
                                v = static_cast<uint16_t>(va_arg(args, unsigned));
                            else v = va_arg(args, unsigned);
                            PutUnsigned(sink, d, v, true, false);
                            break;
                        }
                        case 'p':
                            PutUnsigned(sink, d, reinterpret_cast<uintptr_t>(va_arg(args, void*)), true, false);
                            break;
                        case 'f':
                            PutFixed(sink, d, va_arg(args, double));
                            break;
                        case 's': {
                            const char* s = va_arg(args, const char*);
                            // A null string prints nothing, not even its fill, but its argument is
                            // already taken, so the later ones stay in step.
                            if (s) {
                                const size_t n = std::strlen(s);
                                PutFilledText(sink, d, n, [&] { sink.PutBytes(s, n); });
                            }
                            break;
                        }
                        case 'S':
                            // On the wide sink 'S' takes no argument, so one passed for it would
                            // go to the next conversion.
                            if constexpr (!Sink::kWide) {
                                const char16_t* s = va_arg(args, const char16_t*);
                                if (s) {
                                    const size_t n = std::char_traits<char16_t>::length(s);
                                    PutFilledText(sink, d, n, [&] { sink.PutUnitsUTF8(s, n); });
                                }
                            }
                            break;
                        // Takes a pointer to a string object of the sink's own character type. The
                        // length comes from size(), so embedded zeros are copied, where 's' stops
                        // at the first.
                        case 'z':
                            if constexpr (Sink::kWide) {
                                const auto* s = va_arg(args, const std::u16string*);
                                if (s) PutFilledText(sink, d, s->size(), [&] { sink.PutUnits(s->data(), s->size()); });
                            } else {
                                const auto* s = va_arg(args, const std::string*);
                                if (s) PutFilledText(sink, d, s->size(), [&] { sink.PutBytes(s->data(), s->size()); });
                            }
                            break;
                        default:
                            break;  // not a conversion: the directive vanishes, no argument taken
                    }
                    break;
            }
        }
    }
}

}  // namespace

// out is written only after formatting ends, so arguments may point into its old text. A null
// format empties it, and the caller gets no sign that a long result was cut.
void qv_WFormatV(std::u16string& out, const char* format, va_list args) {
    WideSink sink;
    if (format) {
        // The copy leaves the caller's list unread, so the caller can still use it.
        va_list ap;
        va_copy(ap, args);
        FormatCore(sink, format, ap);
        va_end(ap);
    }
    sink.AssignTo(out);
}

void qv_WString_Printf(std::u16string& out, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    qv_WFormatV(out, format, ap);
    va_end(ap);
}

std::u16string qv_WString_Format(const char* format, ...) {
    std::u16string out;
    va_list ap;
    va_start(ap, format);
    qv_WFormatV(out, format, ap);
    va_end(ap);
    return out;
}

// Builds a fresh string and swaps it in last, so out itself may be one of the arguments. The
// result goes both into out and into the returned copy.
std::string qv_String_FormatV(std::string& out, const char* format, va_list args) {
    std::string text;
    text.reserve(1024);
    if (format) {
        NarrowSink sink(text);
        va_list ap;
        va_copy(ap, args);
        FormatCore(sink, format, ap);
        va_end(ap);
    }
    out.swap(text);
    return out;
}

std::string qv_String_Format(std::string& out, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string result = qv_String_FormatV(out, format, ap);
    va_end(ap);
    return result;
}

// va_start needs the last named parameter, here an int whose value is not used. Callers must still
// pass one, as the conversions read from the argument after it.
std::string qv_String_FormatToString(const char* format, int ignored, ...) {
    std::string temp;
    va_list ap;
    va_start(ap, ignored);
    std::string result = qv_String_FormatV(temp, format, ap);
    va_end(ap);
    return result;
}

namespace {
// Formats into a fixed buffer; -1 when the text does not fit (cut, or with empty_when_too_long made "")
// or the format is bad.
int FormatBounded(char* buffer, size_t size, bool empty_when_too_long, const char* format, va_list args) {
    const int needed = std::vsnprintf(buffer, size, format, args);
    if (needed < 0) {
        buffer[0] = '\0';
        return -1;
    }
    // needed leaves out the terminating zero, so it must be strictly below size: with size 8,
    // seven characters fit and eight give -1.
    if (static_cast<size_t>(needed) < size) return needed;
    if (empty_when_too_long) buffer[0] = '\0';
    return -1;
}
}  // namespace

// buffer must hold QV_FORMAT4096_CHARS characters. Text that is too long stays there, cut and
// terminated, yet the result is -1; a null format leaves the buffer untouched.
int qv_FormatString4096(char* buffer, const char* format, ...) {
    if (!buffer || !format) return -1;
    va_list args;
    va_start(args, format);
    const int written = FormatBounded(buffer, QV_FORMAT4096_CHARS, false, format, args);
    va_end(args);
    return written;
}

// buffer must hold QV_FORMAT256_CHARS characters. Here a text that is too long leaves an empty
// string, not a cut one, and so does a null format. The call uses up args.
int qv_FormatString256V(char* buffer, const char* format, va_list args) {
    if (!buffer) return -1;
    if (!format) {
        buffer[0] = '\0';
        return -1;
    }
    return FormatBounded(buffer, QV_FORMAT256_CHARS, true, format, args);
}

int qv_FormatString256(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = qv_FormatString256V(buffer, format, args);
    va_end(args);
    return written;
}

// Returns the full length of the text even when the buffer cuts it, so a result of size or more
// means it was cut.
int qv_FormatLength(char* buffer, size_t size, const char* format, va_list args) {
    if (!format) {
        if (buffer && size > 0) buffer[0] = '\0';
        return -1;
    }
    // A null buffer or a size of 0 ends up as null with 0, the form in which vsnprintf only
    // measures. Measuring uses up args, so writing afterwards needs a copy taken before.
    return std::vsnprintf(size > 0 ? buffer : nullptr, buffer ? size : 0, format, args);
}
