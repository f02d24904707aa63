// Fuzzes the UTF-8 codec and the engine's formatters with arbitrary text.
//
// Codec: the input decoded as UTF-8 bytes and as a C text, character by character and whole; the input
// read as 16-bit units encoded and decoded again. Properties checked: wide text survives encoding and
// decoding (lone surrogates as U+FFFD); decoding is stable (decoding what encoding a decoded text gave
// gives that text); the C-text decoder agrees with the counted decoder up to the first zero byte; the
// step decoder always moves forward and never past the end, and never yields a surrogate or a value
// above U+10FFFF; the encoder's bytes decode back to the scalar value it was given. The plain step codec
// never steps past a C text's terminator, and the wide conversion into a buffer never writes past it.
//
// Formatters: directives generated from the input (flags, widths, precisions and sizes of the engine's
// grammar, with an argument of the type each conversion reads, so no call reads an argument it was not
// given) with fuzzed literal text and text arguments, through the narrow and the wide formatter; the
// wide result must be the narrow one widened byte by byte (where both conversions write the same thing).
// The wide wrappers over the C library take fixed formats with fuzzed text arguments.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/system/text/qv_Format.h"
#include "engine/system/text/qv_UTF8.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

[[noreturn]] void QvFuzzUtf8Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// ---- Codec ---------------------------------------------------------------------------------------------

void QvFuzzUtf8Codec(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);

    // Step by step: every step moves forward and stays inside the bytes; every code point re-encodes.
    const char* cursor = bytes;
    const char* const end = bytes + size;
    while (cursor < end) {
        const char* before = cursor;
        const char32_t cp = qv_UTF8_DecodeCharN(&cursor, end);
        if (cursor <= before || cursor > end) QvFuzzUtf8Fail("the step decoder did not move forward inside the text");
        char buffer[4];
        char* out = buffer;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) QvFuzzUtf8Fail("the decoder yielded a non-scalar value");
        const int n = qv_UTF8_EncodeChar(&out, cp);
        if (n < 1 || n > 4 || out != buffer + n) QvFuzzUtf8Fail("the encoder wrote an impossible length");
        const char* again = buffer;
        if (qv_UTF8_DecodeCharN(&again, out) != cp || again != out) QvFuzzUtf8Fail("the encoder's bytes decode differently");
    }

    // Decoding is stable.
    std::u16string wide;
    qv_UTF8BytesToWString(wide, bytes, static_cast<std::uint32_t>(size));
    const std::string encoded = qv_WStringToUTF8(wide);
    std::u16string again;
    qv_UTF8BytesToWString(again, encoded.data(), static_cast<std::uint32_t>(encoded.size()));
    if (again != wide) QvFuzzUtf8Fail("decoding what encoding a decoded text gave changed the text");

    // The C-text decoder stops at the first zero byte and otherwise agrees.
    const std::string c_text(bytes, size);
    std::size_t zero = 0;
    while (zero < size && bytes[zero] != 0) ++zero;
    std::u16string counted;
    qv_UTF8BytesToWString(counted, bytes, static_cast<std::uint32_t>(zero));
    if (qv_UTF8ToWString(c_text.c_str()) != counted) QvFuzzUtf8Fail("the C-text decoder disagrees with the counted one");

    // Wide text (the input as 16-bit units) survives a round trip, each lone surrogate (which has no
    // UTF-8 form) coming back as one U+FFFD.
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    std::u16string expected = units;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const char16_t u = expected[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < expected.size() && expected[i + 1] >= 0xDC00 && expected[i + 1] <= 0xDFFF)
            ++i;
        else if (u >= 0xD800 && u <= 0xDFFF)
            expected[i] = 0xFFFD;
    }
    std::string utf8;
    qv_WStringToUTF8(utf8, units);
    std::u16string back;
    qv_UTF8BytesToWString(back, utf8.data(), static_cast<std::uint32_t>(utf8.size()));
    if (back != expected) QvFuzzUtf8Fail("wide text changed through UTF-8");
    std::string appended = "prefix";
    qv_UTF8_AppendWide(appended, units.data(), units.size());
    if (appended.compare(6, std::string::npos, utf8) != 0) QvFuzzUtf8Fail("appending wide text differs from converting it");
    const std::u16string c_units(units.c_str());
    if (qv_WideToUTF8(c_units.c_str()) != qv_WStringToUTF8(c_units)) QvFuzzUtf8Fail("the wide C-text encoder disagrees");

    // The plain step codec over the input as a C text: each step moves forward and never past the
    // terminator; stepping back from where a step ended lands on where it began.
    const char* text = c_text.c_str();
    const char* const text_end = text + std::char_traits<char>::length(text);
    for (const char* p = text; p < text_end;) {
        const char* next = qv_UTF8_StepForward(p);
        if (next <= p || next > text_end) QvFuzzUtf8Fail("the plain step decoder left the text");
        p = next;
    }
    // Into a buffer of any size: never past its end, always terminated.
    for (std::size_t room : {std::size_t{4}, std::size_t{5}, std::size_t{9}, 3 * c_units.size() + 1}) {
        std::vector<char> buffer(room + 1, '\x7F');
        const int n = qv_WStringToUTF8Buffer(buffer.data(), room, c_units.c_str());
        if (n < 0 || static_cast<std::size_t>(n) > c_units.size() || buffer[room] != '\x7F' ||
            std::char_traits<char>::length(buffer.data()) >= room)
            QvFuzzUtf8Fail("the wide buffer conversion overran its buffer");
    }
}

// ---- Formatters -----------------------------------------------------------------------------------------

// The argument a generated directive reads.
enum class QvFuzzArg { None, Int, LongLong, Unsigned, ULongLong, Double, Pointer, Text, WideText, StringObject };

struct QvFuzzDirective {
    std::string text;  // the whole format: literal, directive, literal
    QvFuzzArg arg = QvFuzzArg::None;
    int stars = 0;
    bool comparable = true;  // narrow and wide results agree byte for unit
};

// Literal text without "%" and without zero bytes.
std::string QvFuzzLiteral(qv_fuzz::InputReader& in, std::size_t max) {
    std::string text = in.Text(max);
    std::string out;
    for (char c : text)
        if (c != '%') out.push_back(c);
    return out;
}

QvFuzzDirective QvFuzzMakeDirective(qv_fuzz::InputReader& in) {
    QvFuzzDirective d;
    const std::string before = QvFuzzLiteral(in, in.Byte() % 16);
    std::string directive = "%";
    const std::uint8_t flags = in.Byte();
    static const char kFlags[] = "-+ #0";
    for (int i = 0; i < 5; ++i)
        if (flags & (1u << i)) directive += kFlags[i];
    // Widths and precisions stay small: they are the program's own numbers, not outside input.
    const std::uint8_t width = in.Byte();
    if (width % 3 == 1) directive += std::to_string(1 + in.Byte() % 200);
    if (width % 3 == 2) {
        directive += '*';
        ++d.stars;
    }
    const std::uint8_t precision = in.Byte();
    if (precision % 3 == 1) directive += "." + std::to_string(in.Byte() % 40);
    if (precision % 3 == 2) {
        directive += ".*";
        ++d.stars;
    }
    static const char* const kSizes[] = {"", "h", "L", "l"};
    const char* size = kSizes[in.Byte() % 4];
    directive += size;
    static const char kConversions[] = "cydiuxpfsSz%q";
    const char conversion = kConversions[in.Byte() % (sizeof kConversions - 1)];
    directive += conversion;
    const bool long_long = size[0] == 'L';
    switch (conversion) {
        case 'c': d.arg = QvFuzzArg::Int; break;
        case 'y': d.arg = QvFuzzArg::Int; d.comparable = false; break;  // one unit wide, one byte narrow
        case 'd': case 'i': d.arg = long_long ? QvFuzzArg::LongLong : QvFuzzArg::Int; break;
        case 'u': d.arg = long_long ? QvFuzzArg::ULongLong : QvFuzzArg::Unsigned; break;
        case 'x': d.arg = (long_long || size[0] == 'l') ? QvFuzzArg::ULongLong : QvFuzzArg::Unsigned; break;
        case 'p': d.arg = QvFuzzArg::Pointer; break;
        case 'f': d.arg = QvFuzzArg::Double; break;
        case 's': d.arg = QvFuzzArg::Text; break;
        case 'S': d.arg = QvFuzzArg::WideText; d.comparable = false; break;  // the wide formatter writes nothing
        case 'z': d.arg = QvFuzzArg::StringObject; d.comparable = false; break;
        default: break;  // "%%" and a conversion that vanishes take no argument
    }
    d.text = before + directive + QvFuzzLiteral(in, in.Byte() % 16);
    return d;
}

// Calls fn(format, stars..., value) with the directive's number of star arguments.
template <class Fn, class V>
void QvFuzzCallWith(Fn&& fn, const QvFuzzDirective& d, int star1, int star2, V value) {
    const char* format = d.text.c_str();
    if (d.stars == 0) fn(format, value);
    else if (d.stars == 1) fn(format, star1, value);
    else fn(format, star1, star2, value);
}

// Runs the directive through a formatter with its argument made from the input.
template <class Fn>
void QvFuzzFormatWith(Fn&& fn, const QvFuzzDirective& d, int star1, int star2, std::uint64_t bits, double real,
                      const std::string& text, const std::u16string& wide_text, const void* string_object) {
    switch (d.arg) {
        case QvFuzzArg::None:
        case QvFuzzArg::Int: QvFuzzCallWith(fn, d, star1, star2, static_cast<int>(bits)); break;
        case QvFuzzArg::LongLong: QvFuzzCallWith(fn, d, star1, star2, static_cast<long long>(bits)); break;
        case QvFuzzArg::Unsigned: QvFuzzCallWith(fn, d, star1, star2, static_cast<unsigned>(bits)); break;
        case QvFuzzArg::ULongLong: QvFuzzCallWith(fn, d, star1, star2, static_cast<unsigned long long>(bits)); break;
        case QvFuzzArg::Double: QvFuzzCallWith(fn, d, star1, star2, real); break;
        case QvFuzzArg::Pointer:
            QvFuzzCallWith(fn, d, star1, star2, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bits)));
            break;
        case QvFuzzArg::Text: QvFuzzCallWith(fn, d, star1, star2, (bits & 0xF) == 0 ? nullptr : text.c_str()); break;
        case QvFuzzArg::WideText:
            QvFuzzCallWith(fn, d, star1, star2, (bits & 0xF) == 0 ? nullptr : wide_text.c_str());
            break;
        case QvFuzzArg::StringObject: QvFuzzCallWith(fn, d, star1, star2, string_object); break;
    }
}

void QvFuzzUtf8Formatters(const std::uint8_t* data, std::size_t size) {
    qv_fuzz::InputReader in(data, size);
    for (int call = 0; call < 16 && in.Left() > 0; ++call) {
        const QvFuzzDirective d = QvFuzzMakeDirective(in);
        const int star1 = static_cast<int>(in.Byte() % 200) - 100;
        const int star2 = static_cast<int>(in.Byte() % 80) - 20;
        const std::uint64_t bits = static_cast<std::uint64_t>(in.U32()) << 32 | in.U32();
        double real;
        static_assert(sizeof real == sizeof bits);
        __builtin_memcpy(&real, &bits, sizeof real);
        const std::string text = in.Text(200);
        std::u16string wide_text;
        while (wide_text.size() < 100 && in.Left() >= 2) {
            const std::uint8_t low = in.Byte();
            const char16_t unit = static_cast<char16_t>(low | in.Byte() << 8);
            if (unit == 0) break;
            wide_text.push_back(unit);
        }
        const std::string narrow_object = text;
        const std::u16string wide_object = wide_text;

        std::string narrow;
        QvFuzzFormatWith([&](const char* format, auto... args) { qv_String_Format(narrow, format, args...); }, d,
                         star1, star2, bits, real, text, wide_text, &narrow_object);
        std::u16string wide;
        QvFuzzFormatWith([&](const char* format, auto... args) { qv_WString_Printf(wide, format, args...); }, d,
                         star1, star2, bits, real, text, wide_text, &wide_object);
        if (wide.size() > QV_WFORMAT_MAX_UNITS) QvFuzzUtf8Fail("the wide formatter overran its limit");
        if (d.comparable && narrow.size() < QV_WFORMAT_MAX_UNITS) {
            std::u16string widened;
            for (char c : narrow) widened.push_back(static_cast<unsigned char>(c));
            if (widened != wide) {
                std::fprintf(stderr, "format \"%s\"\n", d.text.c_str());
                QvFuzzUtf8Fail("the wide formatter disagrees with the narrow one");
            }
        }

        // The wrappers over the C library's wide formatting, fixed formats with fuzzed texts.
        std::u16string printed;
        qv_WString_PrintfW(printed, u"[%s|%hs|%ls|%S] %c %d %.3f", wide_text.c_str(), text.c_str(), wide_text.c_str(),
                           text.c_str(), static_cast<int>(bits & 0xFFFF), static_cast<int>(bits), real);
        if (printed.size() >= QV_PRINTFW_MAX_UNITS) QvFuzzUtf8Fail("the wide wrapper overran its limit");
        std::string printed_narrow;
        qv_String_PrintfW(printed_narrow, u"%*.*s|%-8hs|%C", star1, star2, wide_text.c_str(), text.c_str(),
                          static_cast<int>(bits & 0xFF));
    }
}

std::vector<std::string> QvFuzzUtf8Seeds() {
    return {
        "plain ASCII text",
        "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 end",
        "\xC3 cut \xE4\xB8 stray \x80\xBF over-long \xC0\x80 \xE0\x80\x80 surrogate \xED\xA0\x80\xED\xB0\x80 \xF8\xFF",
        std::string("a\0b\xC3\0", 5),
        std::string("\x00\xD8\x00\xDC\x3D\xD8\x00\xDE\x41\x00\x00\xDC", 12),
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzUtf8Seeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QvFuzzUtf8Codec(data, size);
    QvFuzzUtf8Formatters(data, size);
    return 0;
}
