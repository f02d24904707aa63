/*
 * Turns bytes into Base64 text three at a time and back four characters at a time, using one
 * alphabet string and a reverse table built from it at compile time. Decoding makes two passes:
 * the first checks the characters and counts the padding, the second relies on that check and
 * writes the bytes. Both directions return a fresh engine-heap buffer that the caller frees.
 */
#include "engine/system/text/qv_Base64.h"

#include "engine/system/memory/qv_Memory.h"

#include <array>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kPad = 0xFE;
constexpr uint8_t kBad = 0xFF;

constexpr std::array<uint8_t, 256> MakeReverse() {
    std::array<uint8_t, 256> t{};
    // Slots start as kBad because a zero left here would read as 'A'.
    for (auto& v : t) v = kBad;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
    t['='] = kPad;
    return t;
}

constexpr std::array<uint8_t, 256> kReverse = MakeReverse();

}  // namespace

char* qv_Base64Encode(const void* bytes, uint32_t length) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    // Widened before the multiply, since length * 4 can pass 32 bits. The sum leaves room to
    // spare: 1 byte gives 16 / 3 + 1 = 6 for the 5 needed.
    const size_t size = (static_cast<size_t>(length) * 4 + 12) / 3 + 1;
    char* out = static_cast<char*>(qv_Mem_Alloc(size, 0));
    if (!out) return nullptr;
    char* p = out;
    for (uint32_t i = 0; i < length; i += 3) {
        const uint32_t have = length - i < 3 ? length - i : 3;
        // The single byte 0x4D gives group 0x4D0000, sextets 19 and 16, then two pads: "TQ==".
        const uint32_t group =
            (uint32_t{in[i]} << 16) | (have > 1 ? uint32_t{in[i + 1]} << 8 : 0) | (have > 2 ? in[i + 2] : 0);
        *p++ = kAlphabet[(group >> 18) & 63];
        *p++ = kAlphabet[(group >> 12) & 63];
        *p++ = have > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        *p++ = have > 2 ? kAlphabet[group & 63] : '=';
    }
    *p = 0;
    return out;
}

uint8_t* qv_Base64Decode(const char* text, uint32_t* length) {
    if (length) *length = 0;
    if (!text) return nullptr;
    const size_t n = std::strlen(text);
    if (n % 4 != 0) return nullptr;
    // Validate everything before allocating: padding only as the last one or two characters.
    size_t padding = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t v = kReverse[static_cast<unsigned char>(text[i])];
        if (v == kBad) return nullptr;
        if (v == kPad) {
            if (i + 2 < n) return nullptr;
            ++padding;
        } else if (padding) {
            return nullptr;  // a character after padding
        }
    }
    const size_t count = n / 4 * 3 - padding;
    // Empty text is valid: asking for one byte keeps its result non-null and distinct from a
    // refusal.
    auto* out = static_cast<uint8_t*>(qv_Mem_Alloc(count ? count : 1, 0));
    if (!out) return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < n; i += 4) {
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            const uint8_t v = kReverse[static_cast<unsigned char>(text[i + k])];
            group = (group << 6) | (v == kPad ? 0 : v);
        }
        const uint8_t bytes[3] = {static_cast<uint8_t>(group >> 16), static_cast<uint8_t>(group >> 8),
                                  static_cast<uint8_t>(group)};
        for (size_t k = 0; k < 3 && o < count; ++k) out[o++] = bytes[k];
    }
    if (length) *length = static_cast<uint32_t>(count);
    return out;
}
