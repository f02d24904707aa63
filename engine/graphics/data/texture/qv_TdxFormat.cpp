// The TDX format-code table.
#include "engine/graphics/data/texture/qv_TdxFormat.h"

#include "platform/d3d11/qvDXGI_Formats.h"

namespace {

// One row per code. The byte counts describe the data in the file, while the two hardware formats
// describe the texture made from it; 0 there means no such format.
struct qvTdxFormatRow {
    std::uint32_t code;
    std::uint32_t bytesPerPixel;   // plain codes: bytes per pixel; 0 for block codes
    std::uint32_t bytesPerBlock;   // block codes: bytes per 4 x 4 block
    std::uint32_t minimumSide;
    std::uint32_t bitsPerPixel;
    std::uint32_t linear;
    std::uint32_t srgb;
};

// Codes must be unique, since the lookup stops at the first match. The 16-bit rows pair 2 bytes
// per pixel with 32-bit hardware formats because the upload widens their pixels after reading.
constexpr qvTdxFormatRow kQvTdxFormats[] = {
    {kQvTdxFormatA8R8G8B8, 4, 0, 1, 32, QVDXGI_FORMAT_R8G8B8A8_UNORM, QVDXGI_FORMAT_B8G8R8A8_UNORM_SRGB},
    {kQvTdxFormatX8R8G8B8, 4, 0, 1, 32, QVDXGI_FORMAT_B8G8R8X8_UNORM, QVDXGI_FORMAT_B8G8R8X8_UNORM_SRGB},
    {kQvTdxFormatR5G6B5, 2, 0, 1, 16, QVDXGI_FORMAT_B8G8R8X8_UNORM, QVDXGI_FORMAT_B8G8R8X8_UNORM_SRGB},
    {kQvTdxFormatA4R4G4B4, 2, 0, 1, 16, QVDXGI_FORMAT_B8G8R8A8_UNORM, QVDXGI_FORMAT_R8G8B8A8_UNORM_SRGB},
    {kQvTdxFormatA8, 1, 0, 1, 8, QVDXGI_FORMAT_A8_UNORM, 0},
    {kQvTdxFormatA8L8, 2, 0, 1, 16, QVDXGI_FORMAT_R8G8B8A8_UNORM, QVDXGI_FORMAT_R8G8B8A8_UNORM_SRGB},
    {kQvTdxFormatDXT1, 0, 8, 4, 4, QVDXGI_FORMAT_BC1_UNORM, QVDXGI_FORMAT_BC1_UNORM_SRGB},
    {kQvTdxFormatDXT2, 0, 16, 4, 8, QVDXGI_FORMAT_BC2_UNORM, QVDXGI_FORMAT_BC2_UNORM_SRGB},
    {kQvTdxFormatDXT3, 0, 16, 4, 8, QVDXGI_FORMAT_BC2_UNORM, QVDXGI_FORMAT_BC2_UNORM_SRGB},
    {kQvTdxFormatDXT4, 0, 16, 4, 8, QVDXGI_FORMAT_BC3_UNORM, QVDXGI_FORMAT_BC3_UNORM_SRGB},
    {kQvTdxFormatDXT5, 0, 16, 4, 8, QVDXGI_FORMAT_BC3_UNORM, QVDXGI_FORMAT_BC3_UNORM_SRGB},
    {kQvTdxFormatATI2, 0, 16, 1, 8, QVDXGI_FORMAT_BC5_UNORM, 0},
    {kQvTdxFormatDX4U, 0, 8, 8, 4, QVDXGI_FORMAT_BC4_UNORM, 0},
    {kQvTdxFormatDX7U, 0, 16, 1, 8, QVDXGI_FORMAT_BC7_UNORM, QVDXGI_FORMAT_BC7_UNORM_SRGB},
};

// The pointer leads into the constant table, so it stays valid and is not freed; null means an
// unknown code.
const qvTdxFormatRow* Find(std::uint32_t code) {
    for (const qvTdxFormatRow& row : kQvTdxFormats)
        if (row.code == code) return &row;
    return nullptr;
}

}  // namespace

std::uint32_t qv_TdxFormat_ToHardwareFormat(std::uint32_t code) {
    const qvTdxFormatRow* row = Find(code);
    return row ? row->linear : 0;
}

// Also 0 for known codes without an sRGB format, such as A8 and ATI2; the upload then logs an
// error and builds no texture for an sRGB image.
std::uint32_t qv_TdxFormat_ToHardwareFormatSRGB(std::uint32_t code) {
    const qvTdxFormatRow* row = Find(code);
    return row ? row->srgb : 0;
}

// Sides are widened to 64 bits before multiplying, so large levels do not wrap. Block codes round
// up to whole blocks: DXT1 at 10 x 6 is 3 x 2 blocks, 48 bytes. A8L8 at the same size is 120
// bytes.
std::uint64_t qv_TdxFormat_LevelSize(std::uint32_t code, std::uint32_t width, std::uint32_t height) {
    const qvTdxFormatRow* row = Find(code);
    if (!row) return 0;
    if (row->bytesPerBlock) {
        const std::uint64_t blocksWide = (static_cast<std::uint64_t>(width) + 3) / 4;
        const std::uint64_t blocksHigh = (static_cast<std::uint64_t>(height) + 3) / 4;
        // A side of 0 still counts as one block, whereas a plain code gives 0 bytes for it.
        return row->bytesPerBlock * (blocksWide ? blocksWide : 1) * (blocksHigh ? blocksHigh : 1);
    }
    return static_cast<std::uint64_t>(width) * height * row->bytesPerPixel;
}

void qv_TdxFormat_BlockInfo(std::uint32_t code, std::uint32_t* bitsPerPixel, std::uint32_t* minimumSide) {
    const qvTdxFormatRow* row = Find(code);
    if (bitsPerPixel) *bitsPerPixel = row ? row->bitsPerPixel : 0;
    // A minimum of 1 for an unknown code puts no real floor under the side when levels are
    // dropped.
    if (minimumSide) *minimumSide = row ? row->minimumSide : 1;
}

bool qv_TdxFormat_IsBlockCompressed(std::uint32_t code) {
    switch (code) {
        case kQvTdxFormatDXT1: case kQvTdxFormatDXT2: case kQvTdxFormatDXT3: case kQvTdxFormatDXT4:
        case kQvTdxFormatDXT5: case kQvTdxFormatATI2:
            return true;
        default:
            return false;
    }
}

// The upload cannot copy these codes straight into the texture block; it reads them into a
// temporary buffer and widens each pixel first.
bool qv_TdxFormat_IsExpanded(std::uint32_t code) {
    return code == kQvTdxFormatR5G6B5 || code == kQvTdxFormatA4R4G4B4 || code == kQvTdxFormatA8L8;
}
