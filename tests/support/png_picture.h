// PNG files made by the tests with libpng, in any colour type, depth and layout, so that a reader can be
// given exactly the picture a case needs (16-bit samples, a palette, a transparency chunk, interlacing).
#pragma once

#include <png.h>

#include <cstdint>
#include <vector>

namespace qv_test {

struct PngPicture {
    std::uint32_t width = 2, height = 2;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    std::vector<std::uint8_t> samples;  // rows packed as the colour type and depth say (16-bit big-endian)
    std::vector<png_color> palette;
    std::vector<png_byte> transparency;
    bool interlaced = false;
};

// The picture as a PNG file's bytes, with no chunk beyond the header, palette and transparency; empty
// when libpng refuses it.
std::vector<std::uint8_t> EncodePng(const PngPicture& picture);

}  // namespace qv_test
