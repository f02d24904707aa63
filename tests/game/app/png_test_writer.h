// Small PNG pictures for the splash tests, written with libpng.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qv_app_test {

// A PNG of the size, every pixel the given straight-alpha ARGB; empty when libpng refused.
inline std::vector<std::uint8_t> Png(std::uint32_t width, std::uint32_t height, std::uint32_t argb) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], &argb, 4);
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
    bytes.resize(size);
    return bytes;
}

}  // namespace qv_app_test
