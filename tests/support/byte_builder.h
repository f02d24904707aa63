// A little-endian byte builder for tests that write file images field by field (object files, model
// files). Each call appends one field and answers the builder, so that a record reads as one chain:
// Bytes().U16(0x2345).U16(version). A test that needs a field of its own derives its builder from
// BasicBytes<ItsBuilder>, whose calls then answer the derived type.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qv_test {

template <typename Self>
struct BasicBytes {
    std::vector<std::uint8_t> b;

    Self& U8(std::uint8_t v) {
        b.push_back(v);
        return Me();
    }
    Self& U16(std::uint16_t v) { return U8(static_cast<std::uint8_t>(v)).U8(static_cast<std::uint8_t>(v >> 8)); }
    Self& U32(std::uint32_t v) { return U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16)); }
    Self& F32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    Self& V3(float x, float y, float z) { return F32(x).F32(y).F32(z); }
    // The text's bytes, then zeros up to width when the text is shorter.
    Self& Text(const std::string& text, std::size_t width = 0) {
        b.insert(b.end(), text.begin(), text.end());
        if (width > text.size()) b.insert(b.end(), width - text.size(), 0);
        return Me();
    }
    // A u32 length, the text, zeros up to a multiple of 4.
    Self& Counted(const std::string& text) {
        return U32(static_cast<std::uint32_t>(text.size())).Text(text).Zeros(-text.size() & 3u);
    }
    Self& Zeros(std::size_t n) {
        b.insert(b.end(), n, 0);
        return Me();
    }
    Self& Append(const BasicBytes& other) {
        b.insert(b.end(), other.b.begin(), other.b.end());
        return Me();
    }

private:
    Self& Me() { return static_cast<Self&>(*this); }
};

struct Bytes : BasicBytes<Bytes> {};

}  // namespace qv_test
