// QV::TexCoordSource: the coordinate animation of one material texture slot, as material files describe
// it (scrolling, rotation, waving, flip books). The renderer turns one into a 2x3 transform at a time.
#pragma once

#include <cstdint>
#include <cstring>

namespace QV {

// Mode bits.
inline constexpr std::uint8_t kTexCoordMode_FlipBook = 0x01;
inline constexpr std::uint8_t kTexCoordMode_FlipBookSelect = 0x02;
inline constexpr std::uint8_t kTexCoordMode_Scrolling = 0x04;
inline constexpr std::uint8_t kTexCoordMode_UsesTransformMatrix = 0x08;
inline constexpr std::uint8_t kTexCoordMode_Rotating = 0x10;
inline constexpr std::uint8_t kTexCoordMode_Waving = 0x20;

struct TexCoordSource {
    std::int32_t reserved0 = 0;
    float scrollX = 0.0f;
    float scrollY = 0.0f;
    float rotateOffsetU = 0.5f;
    float rotateOffsetV = 0.5f;
    float rotationSpeed = 0.0f;  // revolutions per minute times -6 (degrees per second, turning forward)
    float waveFrequencyU = 1.0f;
    float waveFrequencyV = 1.0f;
    float waveAmplitudeU = 1.0f;
    float waveAmplitudeV = 1.0f;
    float frameRate = 0.0f;
    std::int32_t flipBookSelectFrame = 0;
    std::uint8_t reserved1 = 0;
    std::uint8_t framesX = 1;
    std::uint8_t framesY = 1;
    std::uint8_t modes = 0;
};

static_assert(sizeof(TexCoordSource) == 13 * 4, "thirteen words, no padding");

}  // namespace QV

// Two records compared byte by byte over the whole record.
inline bool qv_TexCoordSource_Equal(const QV::TexCoordSource& a, const QV::TexCoordSource& b) {
    return std::memcmp(&a, &b, sizeof(QV::TexCoordSource)) == 0;
}
inline bool qv_TexCoordSource_NotEqual(const QV::TexCoordSource& a, const QV::TexCoordSource& b) {
    return !qv_TexCoordSource_Equal(a, b);
}
