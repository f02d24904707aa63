// qv_SaveType: the four-character save types that name the chunks of object files.
#pragma once

#include <cstdint>

// A four-character save type as the word whose bytes, in file order, are its characters ("MODL" is the
// bytes 4D 4F 44 4C).
constexpr std::uint32_t qv_SaveType(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[3])) << 24);
}
