/*
 * Packs bytes into five-bit characters and unpacks them again, through one alphabet and a reverse
 * table built from it at compile time. The byte-string and wide-string forms are wrappers round
 * the same encoding and decoding loops. Both direct decoders check the whole text with IsValid
 * before they decode, so DecodeInto never stops halfway there and its result can be ignored.
 */
#include "engine/system/text/qv_TextBase32.h"

#include "engine/system/memory/qv_Memory.h"

#include <array>
#include <cstring>

namespace {

constexpr char kBase32Alphabet[] = "0123456789BCDEFGHJKLMNPQRSTVWXYZ";
constexpr uint8_t kBase32Bad = 0xFF;

constexpr std::array<uint8_t, 256> MakeBase32Reverse() {
    std::array<uint8_t, 256> t{};
    // Zero is the value of the character '0', so unused entries need a mark of their own.
    for (auto& v : t) v = kBase32Bad;
    for (int i = 0; i < 32; ++i) {
        const char c = kBase32Alphabet[i];
        t[static_cast<unsigned char>(c)] = static_cast<uint8_t>(i);
        if (c >= 'A' && c <= 'Z') t[static_cast<unsigned char>(c - 'A' + 'a')] = static_cast<uint8_t>(i);
    }
    return t;
}

constexpr std::array<uint8_t, 256> kBase32Reverse = MakeBase32Reverse();

// Hands each whole decoded byte to put; false on a character outside the alphabet.
template <class Sink>
bool DecodeInto(const char* text, Sink&& put) {
    // Between characters held stays below 8, so at most 12 bits are in use. "12" gives 1 | 2 << 5
    // = 65 with 10 bits held: the byte 0x41 goes out and two spare bits remain.
    uint32_t bits = 0;
    int held = 0;
    for (const char* p = text; *p; ++p) {
        const uint8_t v = kBase32Reverse[static_cast<unsigned char>(*p)];
        if (v == kBase32Bad) return false;
        bits |= uint32_t{v} << held;
        held += 5;
        if (held >= 8) {
            put(static_cast<uint8_t>(bits & 0xFF));
            bits >>= 8;
            held -= 8;
        }
    }
    return true;
}

inline bool IsValid(const char* text) {
    for (const char* p = text; *p; ++p)
        if (kBase32Reverse[static_cast<unsigned char>(*p)] == kBase32Bad) return false;
    return true;
}

}  // namespace

void qv_Base32Encode(const void* bytes, uint32_t length, std::string& text) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    // An upper bound on the characters added, so the loop appends without reallocating.
    text.reserve(text.size() + (static_cast<size_t>(length) * 8 + 40) / 5 + 1);
    uint32_t bits = 0;
    int held = 0;
    for (uint32_t i = 0; i < length; ++i) {
        bits |= uint32_t{in[i]} << held;
        held += 8;
        // A byte can complete two characters: 0x41 gives '1' and leaves 3 bits, which become the
        // final '2'.
        while (held >= 5) {
            text.push_back(kBase32Alphabet[bits & 31]);
            bits >>= 5;
            held -= 5;
        }
    }
    if (held > 0) text.push_back(kBase32Alphabet[bits & 31]);
}

std::string qv_Base32EncodeString(const std::string& bytes) {
    std::string text;
    qv_Base32Encode(bytes.data(), static_cast<uint32_t>(bytes.size()), text);
    return text;
}

std::string qv_Base32EncodeWString(const std::u16string& wide) {
    std::string pairs;
    pairs.reserve(wide.size() * 2);
    for (char16_t u : wide) {
        pairs.push_back(static_cast<char>(u & 0xFF));
        pairs.push_back(static_cast<char>(u >> 8));
    }
    return qv_Base32EncodeString(pairs);
}

uint8_t* qv_Base32Decode(const char* text, uint32_t* length) {
    if (length) *length = 0;
    if (!text || !IsValid(text)) return nullptr;
    // Exactly the number of whole bytes DecodeInto hands over, so the unchecked writes stay inside
    // the block: 8 characters give 5 bytes.
    const size_t count = std::strlen(text) * 5 / 8;
    // A text too short for one byte still gets a block, which keeps null for failure alone.
    auto* out = static_cast<uint8_t*>(qv_Mem_Alloc(count ? count : 1, 0));
    if (!out) return nullptr;
    size_t o = 0;
    DecodeInto(text, [&](uint8_t b) { out[o++] = b; });
    if (length) *length = static_cast<uint32_t>(o);
    return out;
}

bool qv_Base32DecodeString(const char* text, std::string& out) {
    if (!text || !IsValid(text)) return false;
    std::string bytes;
    bytes.reserve(std::strlen(text) * 5 / 8);
    DecodeInto(text, [&](uint8_t b) { bytes.push_back(static_cast<char>(b)); });
    // Swapped in only when complete, so text may even point into out.
    out.swap(bytes);
    return true;
}

bool qv_Base32DecodeWString(const char* text, std::u16string& out) {
    std::string bytes;
    if (!qv_Base32DecodeString(text, bytes)) return false;
    std::u16string wide(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] =
            static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    out.swap(wide);
    return true;
}
