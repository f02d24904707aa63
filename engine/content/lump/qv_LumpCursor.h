// qvLumpCursor: a bounds-checked reading position in the bytes of an object file.
//
// Object-file chunks are read from a block in memory; every read checks the bytes left, so a truncated
// or lying file ends the read with a failure instead of reading past the block. Values are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct qvLumpCursor {
    const std::uint8_t* at = nullptr;
    const std::uint8_t* end = nullptr;

    std::size_t Remaining() const { return at && end > at ? static_cast<std::size_t>(end - at) : 0; }
    bool Skip(std::size_t bytes) {
        if (bytes > Remaining()) return false;
        at += bytes;
        return true;
    }
    bool ReadBytes(void* out, std::size_t bytes) {
        if (bytes > Remaining()) return false;
        std::memcpy(out, at, bytes);
        at += bytes;
        return true;
    }
    bool ReadU8(std::uint8_t* out) { return ReadBytes(out, 1); }
    bool ReadU16(std::uint16_t* out) {
        std::uint8_t b[2];
        if (!ReadBytes(b, 2)) return false;
        *out = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool ReadU32(std::uint32_t* out) {
        std::uint8_t b[4];
        if (!ReadBytes(b, 4)) return false;
        *out = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        return true;
    }
    bool ReadF32(float* out) {
        std::uint32_t bits;
        if (!ReadU32(&bits)) return false;
        std::memcpy(out, &bits, 4);
        return true;
    }
};

// A four-character save type as the word whose bytes, in file order, are its characters ("MODL" is the
// bytes 4D 4F 44 4C).
constexpr std::uint32_t qv_SaveType(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[3])) << 24);
}
