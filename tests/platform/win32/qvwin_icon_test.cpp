// Icon files and icon handles: what the writer makes reads back whole, the reader picks the image that
// fits, takes transparency from alpha or from the mask, and refuses what it cannot read with the reason.
#include "platform/win32/qvWin_Icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace qvwin_icon_test {

void U16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void U32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    U16(out, v & 0xFFFF);
    U16(out, v >> 16);
}

// One image of a hand-made file: its size and depth, the colour a pixel gets (0xAARRGGBB; at 24 bits the
// alpha is not stored) and where the mask marks it transparent (without one: where its alpha is 0).
struct Picture {
    int side;
    int bits;
    std::uint32_t (*colour)(int x, int y);
    bool (*clear)(int x, int y) = nullptr;
};

// The bitmap of one picture: header, colour rows and mask rows, bottom row first.
std::vector<std::uint8_t> Bitmap(const Picture& p) {
    std::vector<std::uint8_t> out;
    U32(out, 40);
    U32(out, static_cast<std::uint32_t>(p.side));
    U32(out, static_cast<std::uint32_t>(2 * p.side));
    U16(out, 1);
    U16(out, static_cast<std::uint32_t>(p.bits));
    for (int i = 0; i < 6; ++i) U32(out, 0);
    const int colourRow = ((p.side * p.bits + 31) / 32) * 4;
    const int maskRow = ((p.side + 31) / 32) * 4;
    for (int y = p.side - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < p.side; ++x) {
            const std::uint32_t c = p.colour(x, y);
            row.push_back(static_cast<std::uint8_t>(c));
            row.push_back(static_cast<std::uint8_t>(c >> 8));
            row.push_back(static_cast<std::uint8_t>(c >> 16));
            if (p.bits == 32) row.push_back(static_cast<std::uint8_t>(c >> 24));
        }
        row.resize(static_cast<std::size_t>(colourRow), 0);
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = p.side - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(maskRow), 0);
        for (int x = 0; x < p.side; ++x)
            if (p.clear ? p.clear(x, y) : (p.colour(x, y) >> 24) == 0) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

std::vector<std::uint8_t> IconFile(const std::vector<Picture>& pictures) {
    std::vector<std::uint8_t> out;
    U16(out, 0);
    U16(out, 1);
    U16(out, static_cast<std::uint32_t>(pictures.size()));
    std::vector<std::vector<std::uint8_t>> bitmaps;
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * pictures.size());
    for (const Picture& p : pictures) {
        bitmaps.push_back(Bitmap(p));
        out.push_back(static_cast<std::uint8_t>(p.side));
        out.push_back(static_cast<std::uint8_t>(p.side));
        out.push_back(0);
        out.push_back(0);
        U16(out, 1);
        U16(out, static_cast<std::uint32_t>(p.bits));
        U32(out, static_cast<std::uint32_t>(bitmaps.back().size()));
        U32(out, offset);
        offset += static_cast<std::uint32_t>(bitmaps.back().size());
    }
    for (const auto& b : bitmaps) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A left half transparent, a right half of a colour made of the place.
std::uint32_t HalfClear(int x, int y) {
    return x < 8 ? 0x00000000u : 0xFF000000u | static_cast<std::uint32_t>(x << 16 | y << 8 | 0x40);
}
std::uint32_t Grey(int, int) { return 0xFF808080u; }
std::uint32_t Red(int, int) { return 0xFFFF0000u; }
// Blue whose alpha is 0 everywhere, the mask marking only the top-left pixel transparent.
std::uint32_t NoAlphaBlue(int, int) { return 0x000000FFu; }
bool TopLeft(int x, int y) { return x == 0 && y == 0; }

qvWinIconImage Read(const std::vector<std::uint8_t>& file, int side, std::string* why = nullptr) {
    qvWinIconImage image;
    std::string reason;
    EXPECT_TRUE(qvWin_ReadIconFile(file.data(), file.size(), side, side, &image, &reason)) << reason;
    if (why) *why = reason;
    return image;
}

TEST(QvWinIcon, WhatTheWriterMakesReadsBackPixelForPixel) {
    qvWinIconImage image;
    image.width = 32;
    image.height = 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image.pixels.push_back((x + y) % 5 == 0 ? 0u : static_cast<std::uint32_t>((x * 8) << 24 | 0xFF | x << 16 | y << 8));
    const std::vector<std::uint8_t> file = qvWin_WriteIconFile(image);
    ASSERT_EQ(file.size(), 6u + 16u + 40u + 32u * 32u * 4u + 32u * 4u);
    const qvWinIconImage back = Read(file, 32);
    EXPECT_EQ(back.width, 32);
    EXPECT_EQ(back.height, 32);
    EXPECT_EQ(back.pixels, image.pixels);
    // A wrong pixel count, or a size an icon cannot have, makes no file.
    image.pixels.pop_back();
    EXPECT_TRUE(qvWin_WriteIconFile(image).empty());
    image.width = image.height = 0;
    image.pixels.clear();
    EXPECT_TRUE(qvWin_WriteIconFile(image).empty());
}

TEST(QvWinIcon, TheImageOfTheAskedSizeWithTheMostBitsIsChosenElseTheNearestScaled) {
    const std::vector<std::uint8_t> file = IconFile({{16, 32, Red}, {32, 24, Grey}, {16, 24, HalfClear}, {32, 32, Red}});
    const qvWinIconImage big = Read(file, 32);
    ASSERT_EQ(big.pixels.size(), 32u * 32u);
    EXPECT_EQ(big.pixels[0], 0xFFFF0000u) << "the 32-bit image of the size, not the 24-bit one";
    // Of the two 16-pixel images the 32-bit one; asked for 8, the same image halved.
    EXPECT_EQ(Read(file, 16).pixels[0], 0xFFFF0000u);
    const qvWinIconImage file16 = Read(IconFile({{16, 24, HalfClear}}), 16);
    const qvWinIconImage scaled = Read(IconFile({{16, 24, HalfClear}}), 8);
    ASSERT_EQ(scaled.width, 8);
    ASSERT_EQ(scaled.pixels.size(), 64u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(scaled.pixels[static_cast<std::size_t>(y * 8 + x)], file16.pixels[static_cast<std::size_t>(y * 2 * 16 + x * 2)]);
}

TEST(QvWinIcon, TransparencyComesFromAlphaOrFromTheMaskWhereThereIsNoAlpha) {
    // 24 bits: the mask alone; the rows are read bottom first into top-first pixels.
    const qvWinIconImage masked = Read(IconFile({{16, 24, HalfClear}}), 16);
    EXPECT_EQ(masked.pixels[0], 0x00000000u);
    EXPECT_EQ(masked.pixels[3 * 16 + 12], HalfClear(12, 3));
    // 32 bits without any alpha: opaque except where the mask says.
    const qvWinIconImage old = Read(IconFile({{16, 32, NoAlphaBlue, TopLeft}}), 16);
    EXPECT_EQ(old.pixels[0], 0x000000FFu);
    EXPECT_EQ(old.pixels[1], 0xFF0000FFu);
    EXPECT_EQ(old.pixels[15 * 16 + 15], 0xFF0000FFu);
}

TEST(QvWinIcon, WhatCannotBeReadIsRefusedWithTheReason) {
    const std::vector<std::uint8_t> good = IconFile({{16, 32, Red}});
    // The good file with the little-endian field of `width` bytes at `at` set to the value.
    const auto changed = [&](std::size_t at, std::uint32_t value, int width = 1) {
        std::vector<std::uint8_t> file = good;
        for (int i = 0; i < width; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        return file;
    };
    const auto cut = [&](std::size_t size) { return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)); };
    std::vector<std::uint8_t> png = good;
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::copy(std::begin(signature), std::end(signature), png.begin() + 22);
    std::vector<std::uint8_t> noImages = cut(6);
    noImages[4] = 0;
    const struct {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* reason;
    } cases[] = {
        {"empty", {}, "truncated: the file ends inside its header"},
        {"a cursor", changed(2, 2), "not an icon file"},
        {"no images", noImages, "the file holds no image"},
        {"cut in the directory", cut(15), "truncated: the file ends inside its directory of 1 images"},
        {"cut in the image", cut(good.size() - 1), "truncated: image 0 runs past the end of the file"},
        {"the image's size cut", changed(14, 30, 4), "truncated: image 0 ends inside its header"},
        {"the image's pixels past its size", changed(14, 100, 4), "truncated: image 0 ends inside its pixels"},
        {"stored as PNG", png, "image 0 is stored as PNG, which is not read"},
        {"a palette image", changed(22 + 14, 8), "image 0 has 8 bits a pixel (24 and 32 are read)"},
        {"compressed", changed(22 + 16, 1), "image 0 is not an uncompressed bitmap of one plane"},
        {"an odd doubled height", changed(22 + 8, 31), "image 0 is 16 x 31 (its height twice the picture's, at most 256 a side)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvWinIconImage image;
        std::string why;
        EXPECT_FALSE(qvWin_ReadIconFile(c.file.data(), c.file.size(), 16, 16, &image, &why));
        EXPECT_EQ(why, c.reason);
    }
}

TEST(QvWinIcon, AHandleKeepsACopyOfItsImageUntilItIsDestroyed) {
    qvWinIconImage image;
    image.width = 1;
    image.height = 2;
    image.pixels = {0xFF000001u, 0xFF000002u};
    const qvWinHICON icon = qvWin_CreateIcon(image);
    ASSERT_NE(icon, nullptr);
    image.pixels[0] = 0;
    qvWinIconImage kept;
    ASSERT_TRUE(qvWin_GetIconImage(icon, &kept));
    EXPECT_EQ(kept.pixels, (std::vector<std::uint32_t>{0xFF000001u, 0xFF000002u}));
    EXPECT_TRUE(qvWin_DestroyIcon(icon));
    EXPECT_FALSE(qvWin_GetIconImage(icon, &kept));
    EXPECT_FALSE(qvWin_DestroyIcon(icon));
    image.pixels.clear();
    EXPECT_EQ(qvWin_CreateIcon(image), nullptr) << "an image without pixels makes no icon";
}

}  // namespace qvwin_icon_test
