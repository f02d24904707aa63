// The reviewed reference pictures of the image tests: a drawn frame is compared with <dir>/<name>.png
// within a small per-pixel tolerance (software rasterisers differ in the last bit between versions), or,
// with QV_REGENERATE_IMAGES=1 in the environment, written there instead (scripts/regen-image-refs.sh).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv_test {

// 8-bit RGBA rows, top row first.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const { return rgba.data() + 4 * (y * width + x); }
};

// The largest difference of one channel allowed against a reference, and how many pixels may exceed it
// (edges rasterised a little differently).
inline constexpr int kQvPictureTolerance = 3;
inline constexpr std::size_t kQvPictureOutliers = 8;

bool WritePng(const std::string& path, const Picture& picture);
bool ReadPng(const std::string& path, Picture* out);
// Compares with dir/name.png (a GoogleTest failure naming the picture when it differs), or writes it
// when regenerating.
void ExpectMatchesReference(const Picture& picture, const std::string& dir, const std::string& name);

}  // namespace qv_test
