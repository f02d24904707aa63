// The B8G8R8X8 conversion and the TGA and DDS writers.
#include "platform/texconv/qvTex_Save.h"

#include <cstdio>
#include <vector>

#include "platform/d3d11/qvDXGI_FormatInfo.h"
#include "platform/d3d11/qvDXGI_Formats.h"

namespace qvTex {

namespace {

// Converts 8-bit colour images to B8G8R8X8 and writes single images as TGA or DDS files.
// ConvertToBGRX yields the format SaveToTGAFile asks for, while SaveToDDSFile takes any format the
// format table knows. Both writers check the image, build the complete file in a byte vector,
// header first and then the rows without their padding, and hand it to WriteFile, so a refused
// image never touches the disk.
constexpr std::size_t kTgaHeaderBytes = 18;
constexpr std::uint8_t kTgaTrueColour = 2;
// Says that the first stored row is the top one. Rows are written in memory order, so without this
// bit readers would show the picture upside down.
constexpr std::uint8_t kTgaTopLeft = 0x20;
// TGA keeps each side in 16 bits; 65536 would be stored as 0.
constexpr std::size_t kTgaLargestSide = 0xFFFF;

constexpr std::uint32_t kDdsMagic = 0x20534444;  // "DDS "
constexpr std::uint32_t kDdsHeaderBytes = 124;
constexpr std::uint32_t kDdsPixelFormatBytes = 32;
// Caps, height, width, pixel format and pitch are given.
constexpr std::uint32_t kDdsFlags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x8;
constexpr std::uint32_t kDdsFourCC = 0x4;
constexpr std::uint32_t kDdsDx10 = 0x30315844;  // "DX10"
constexpr std::uint32_t kDdsCapsTexture = 0x1000;
constexpr std::uint32_t kDdsDimension2D = 3;

// Low byte first, as both file formats want it; bits above the sixteenth are dropped, so callers
// check the range.
void PutU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// Writes the bytes whole or removes what was started.
qvHRESULT WriteFile(const char* path, const std::vector<std::uint8_t>& bytes) {
    if (!path || !*path) return QV_E_INVALIDARG;
    // Binary mode keeps Windows from expanding 0x0A bytes in the pixels into two.
    FILE* file = std::fopen(path, "wb");
    if (!file) return QV_E_FAIL;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closed on its own line so that it also happens after a failed write. Its result counts
    // because buffered bytes may reach the disk only now, and a full disk can show up here first.
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return QV_S_OK;
    std::remove(path);
    return QV_E_FAIL;
}

// The typeless member is not accepted here, though ConvertToBGRX takes it as a source.
bool IsBgrx(std::uint32_t format) {
    return format == QVDXGI_FORMAT_B8G8R8X8_UNORM || format == QVDXGI_FORMAT_B8G8R8X8_UNORM_SRGB;
}

}  // namespace

qvHRESULT ConvertToBGRX(const Image& image, ScratchImage& result) {
    // The old content goes before image is read, so image must not be one of result's own.
    result.Release();
    bool redFirst = false;
    switch (image.format) {
        case QVDXGI_FORMAT_R8G8B8A8_TYPELESS:
        case QVDXGI_FORMAT_R8G8B8A8_UNORM:
        case QVDXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
            redFirst = true;
            break;
        case QVDXGI_FORMAT_B8G8R8A8_TYPELESS:
        case QVDXGI_FORMAT_B8G8R8A8_UNORM:
        case QVDXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
        case QVDXGI_FORMAT_B8G8R8X8_TYPELESS:
        case QVDXGI_FORMAT_B8G8R8X8_UNORM:
        case QVDXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
            break;
        default:
            return QV_E_FAIL;
    }
    if (!image.pixels) return QV_E_INVALIDARG;
    // The result is plain UNORM even for an sRGB source: the bytes are reordered, not converted
    // between colour curves.
    const qvHRESULT made = result.Initialize2D(QVDXGI_FORMAT_B8G8R8X8_UNORM, image.width, image.height, 1, 1);
    if (qvD3D_Failed(made)) return made;
    const Image& out = *result.GetImage(0, 0, 0);
    for (std::size_t y = 0; y < image.height; ++y) {
        const std::uint8_t* from = image.pixels + y * image.rowPitch;
        std::uint8_t* to = out.pixels + y * out.rowPitch;
        for (std::size_t x = 0; x < image.width; ++x) {
            // A red-first texel 10, 20, 30, 40 becomes 30, 20, 10, 255; a blue-first one keeps its
            // order. In both cases the source's fourth byte is lost.
            to[4 * x + 0] = from[4 * x + (redFirst ? 2 : 0)];
            to[4 * x + 1] = from[4 * x + 1];
            to[4 * x + 2] = from[4 * x + (redFirst ? 0 : 2)];
            to[4 * x + 3] = 0xFF;
        }
    }
    return QV_S_OK;
}

qvHRESULT SaveToTGAFile(const Image& image, const char* path) {
    if (!IsBgrx(image.format) || !image.pixels || image.width == 0 || image.height == 0 ||
        image.width > kTgaLargestSide || image.height > kTgaLargestSide)
        return QV_E_INVALIDARG;
    std::vector<std::uint8_t> bytes;
    // Exactly the final size, so the vector does not grow while filling: 18 + 2 * 2 * 4 = 34 bytes
    // for a 2 x 2 image.
    bytes.reserve(kTgaHeaderBytes + image.width * image.height * 4);
    bytes.push_back(0);  // no identification text
    bytes.push_back(0);  // no colour map
    bytes.push_back(kTgaTrueColour);
    bytes.insert(bytes.end(), 5, 0);  // colour map description
    PutU16(bytes, 0);                 // origin
    PutU16(bytes, 0);
    PutU16(bytes, static_cast<std::uint32_t>(image.width));
    PutU16(bytes, static_cast<std::uint32_t>(image.height));
    bytes.push_back(32);
    bytes.push_back(kTgaTopLeft);
    for (std::size_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels + y * image.rowPitch;
        for (std::size_t x = 0; x < image.width; ++x) {
            // Copies blue, green and red only. The unused fourth byte may hold anything, and a
            // reader may take it for alpha, so 0xFF is written in its place.
            bytes.insert(bytes.end(), row + 4 * x, row + 4 * x + 3);
            bytes.push_back(0xFF);
        }
    }
    return WriteFile(path, bytes);
}

qvHRESULT SaveToDDSFile(const Image& image, const char* path) {
    if (!image.pixels || image.width == 0 || image.height == 0 || !qvDXGI_IsKnown(image.format)) return QV_E_INVALIDARG;
    std::size_t rowPitch = 0, slicePitch = 0;
    // Gives the pitches of tightly packed rows, which can be smaller than image.rowPitch.
    if (qvD3D_Failed(ComputePitch(image.format, image.width, image.height, rowPitch, slicePitch))) return QV_E_INVALIDARG;
    // In block-compressed formats a row is a row of 4 x 4 blocks, so 8 texels of height make 2
    // rows.
    const std::size_t rows = qvDXGI_RowCount(image.format, static_cast<std::uint32_t>(image.height));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(4 + kDdsHeaderBytes + 20 + slicePitch);
    PutU32(bytes, kDdsMagic);
    PutU32(bytes, kDdsHeaderBytes);
    PutU32(bytes, kDdsFlags);
    PutU32(bytes, static_cast<std::uint32_t>(image.height));
    PutU32(bytes, static_cast<std::uint32_t>(image.width));
    PutU32(bytes, static_cast<std::uint32_t>(rowPitch));
    PutU32(bytes, 0);  // depth
    PutU32(bytes, 1);  // levels
    // The header's reserved words. The counts of zeros here and below place the later fields: 7
    // words and these 11 bring the pixel format to offset 72.
    for (int i = 0; i < 11; ++i) PutU32(bytes, 0);
    PutU32(bytes, kDdsPixelFormatBytes);
    PutU32(bytes, kDdsFourCC);
    // This code announces the extension, so the format travels as its DXGI number and the bit
    // count and masks can stay 0.
    PutU32(bytes, kDdsDx10);
    for (int i = 0; i < 5; ++i) PutU32(bytes, 0);  // bit count and masks
    PutU32(bytes, kDdsCapsTexture);
    for (int i = 0; i < 4; ++i) PutU32(bytes, 0);  // caps2 .. unused
    // The 20-byte extension starts here, right after the 124-byte header.
    PutU32(bytes, image.format);
    PutU32(bytes, kDdsDimension2D);
    PutU32(bytes, 0);  // misc
    // Must not be 0, which LoadFromDDSMemory refuses.
    PutU32(bytes, 1);  // array size
    PutU32(bytes, 0);  // misc2
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint8_t* row = image.pixels + y * image.rowPitch;
        // Steps by the image's pitch but copies only the packed one, since a DDS file has no row
        // padding; image.rowPitch must be at least rowPitch.
        bytes.insert(bytes.end(), row, row + rowPitch);
    }
    return WriteFile(path, bytes);
}

}  // namespace qvTex
