// One tag of a loaded sound as a fixed-size record: what the tag reader hands to whoever asked for a
// sound's tags (the music player's now-playing text).
#pragma once

#include <cstdint>

namespace QV {

struct SoundTagValue {
    enum Kind : std::uint32_t { kInteger = 1, kFloat = 2, kText = 3, kWideText = 4 };
    static constexpr int kTextCapacity = 1024;     // bytes of text, terminator included
    static constexpr int kWideCapacity = 512;      // UTF-16 units, terminator included
    static constexpr int kNameCapacity = 256;

    std::uint32_t kind = kInteger;
    union Value {
        std::int32_t integer;
        float real;
        char text[kTextCapacity];
        char16_t wide[kWideCapacity];
    } value{};
    char name[kNameCapacity] = {};  // empty when the record was made without a name

    explicit SoundTagValue(std::int32_t integer);
    explicit SoundTagValue(float real);
    explicit SoundTagValue(const char* text);
    explicit SoundTagValue(const char16_t* wide);
    SoundTagValue(const char* name, std::int32_t integer);
    SoundTagValue(const char* name, float real);
    SoundTagValue(const char* name, const char* text);
    SoundTagValue(const char* name, const char16_t* wide);
};

}  // namespace QV
