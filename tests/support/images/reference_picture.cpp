/*
 * Stores RGBA pictures as PNG files and checks a drawn picture against a stored one. The check
 * first looks at the environment: when regenerating, it writes the picture and compares nothing.
 * Otherwise it reads the reference, requires equal dimensions, and then counts the pixels that
 * differ too much.
 */
#include "tests/support/images/reference_picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace qv_test {

bool WritePng(const std::string& path, const Picture& p) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error in any later call jumps back here, so this one branch frees the structs and
    // closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < p.height; ++y) png_write_row(png, p.rgba.data() + 4 * y * p.width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered bytes, so a late write error still makes the result false.
    return std::fclose(file) == 0;
}

bool ReadPng(const std::string& path, Picture* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out->width = image.width;
    out->height = image.height;
    // PNG_IMAGE_SIZE depends on image.format, which must therefore be set first.
    out->rgba.assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

void ExpectMatchesReference(const Picture& picture, const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name + ".png";
    // Only presence counts: any value, even 0, regenerates.
    if (std::getenv("QV_REGENERATE_IMAGES")) {
        ASSERT_TRUE(WritePng(path, picture)) << path;
        return;
    }
    Picture reference;
    ASSERT_TRUE(ReadPng(path, &reference)) << "no reference picture " << path;
    ASSERT_EQ(reference.width, picture.width) << name;
    ASSERT_EQ(reference.height, picture.height) << name;
    // The loop indexes both buffers with one offset, so their sizes must agree before it starts.
    ASSERT_EQ(reference.rgba.size(), picture.rgba.size()) << name;
    std::size_t outliers = 0;
    int worst = 0;
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
        int difference = 0;
        for (int c = 0; c < 4; ++c) difference = std::max(difference, std::abs(picture.rgba[i + c] - reference.rgba[i + c]));
        worst = std::max(worst, difference);
        // A pixel counts once, by its worst channel: 100 against 103 passes, 100 against 104 is an
        // outlier.
        outliers += difference > kQvPictureTolerance;
    }
    EXPECT_LE(outliers, kQvPictureOutliers) << name << ": " << outliers << " pixels differ by more than "
                                            << kQvPictureTolerance << " (worst " << worst << ")";
}

}  // namespace qv_test
