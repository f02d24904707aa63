// DDS reading from memory.
#include "platform/texconv/qvTex_DDS.h"

#include <cstring>

#include "platform/d3d11/qvDXGI_FormatInfo.h"
#include "platform/d3d11/qvDXGI_Formats.h"

namespace qvTex {

namespace {

// Turns a DDS file held in memory into a filled scratch image. LoadFromDDSMemory checks the magic
// and the fixed sizes, gathers a TexMetadata from the header and then settles the format in one of
// two ways: from the DX10 extension's own number, or through FormatOfPixelFormat and its tables.
// Only after that does it compare the pixel size with the bytes left, allocate and copy. A format
// of 0 means "no match" between the helpers and the loader.
constexpr std::uint32_t kQvDDSMagic = 0x20534444;  // "DDS "
constexpr std::size_t kQvDDSHeaderSize = 124;
constexpr std::size_t kQvDDSExtensionSize = 20;
constexpr std::uint32_t kQvDDPF_ALPHAPIXELS = 0x1;
constexpr std::uint32_t kQvDDPF_ALPHA = 0x2;
constexpr std::uint32_t kQvDDPF_FOURCC = 0x4;
constexpr std::uint32_t kQvDDPF_RGB = 0x40;
constexpr std::uint32_t kQvDDPF_LUMINANCE = 0x20000;
constexpr std::uint32_t kQvDDPF_BUMPDUDV = 0x80000;
constexpr std::uint32_t kQvDDSCAPS2_CUBEMAP = 0x200;
constexpr std::uint32_t kQvDDSCAPS2_ALLFACES = 0xFC00;
constexpr std::uint32_t kQvDDSCAPS2_VOLUME = 0x200000;
constexpr std::uint32_t kQvResourceDimension2D = 3;

// The first character lands in the lowest byte, so the result equals what U32 reads from the same
// four characters in the file: 'D','X','T','1' gives 0x31545844. It must stay constexpr because
// FormatOfFourCC uses it in case labels. The casts through uint8_t keep a negative char from
// spreading its sign into the higher bytes.
constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

// Assembled byte by byte, so p needs no alignment and the host's byte order does not matter. The
// caller must have made sure that four bytes are there.
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The fields stand in the order of the header's words from offset 76, because the loader fills
// them by position.
struct PixelFormat {
    std::uint32_t flags, fourCC, bits, r, g, b, a;
};

// One table row: the flag, bit count and masks a header must show, and the DXGI format they stand
// for.
struct MaskFormat {
    std::uint32_t flags, bits, r, g, b, a, format;
};

// The channel layouts the older header can name that need no conversion.
constexpr MaskFormat kQvDDSMaskFormats[] = {
    {kQvDDPF_RGB, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, QVDXGI_FORMAT_R8G8B8A8_UNORM},
    {kQvDDPF_RGB, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, QVDXGI_FORMAT_B8G8R8A8_UNORM},
    {kQvDDPF_RGB, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00000000, QVDXGI_FORMAT_B8G8R8X8_UNORM},
    {kQvDDPF_RGB, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000, QVDXGI_FORMAT_R10G10B10A2_UNORM},
    {kQvDDPF_RGB, 32, 0x0000FFFF, 0xFFFF0000, 0x00000000, 0x00000000, QVDXGI_FORMAT_R16G16_UNORM},
    {kQvDDPF_RGB, 32, 0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000000, QVDXGI_FORMAT_R32_FLOAT},
    {kQvDDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0x0000, QVDXGI_FORMAT_B5G6R5_UNORM},
    {kQvDDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, QVDXGI_FORMAT_B5G5R5A1_UNORM},
    {kQvDDPF_RGB, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, QVDXGI_FORMAT_B4G4R4A4_UNORM},
    {kQvDDPF_LUMINANCE, 8, 0xFF, 0, 0, 0, QVDXGI_FORMAT_R8_UNORM},
    {kQvDDPF_LUMINANCE, 16, 0xFFFF, 0, 0, 0, QVDXGI_FORMAT_R16_UNORM},
    {kQvDDPF_LUMINANCE, 16, 0x00FF, 0, 0, 0xFF00, QVDXGI_FORMAT_R8G8_UNORM},
    {kQvDDPF_ALPHA, 8, 0, 0, 0, 0xFF, QVDXGI_FORMAT_A8_UNORM},
};

std::uint32_t FormatOfFourCC(std::uint32_t code) {
    switch (code) {
        case FourCC('D', 'X', 'T', '1'): return QVDXGI_FORMAT_BC1_UNORM;
        // The second and third codes differ only in whether colour is premultiplied by alpha; the
        // blocks are the same, and the returned format does not record the difference. The fourth
        // and fifth pair up likewise.
        case FourCC('D', 'X', 'T', '2'): case FourCC('D', 'X', 'T', '3'): return QVDXGI_FORMAT_BC2_UNORM;
        case FourCC('D', 'X', 'T', '4'): case FourCC('D', 'X', 'T', '5'): return QVDXGI_FORMAT_BC3_UNORM;
        case FourCC('A', 'T', 'I', '1'): case FourCC('B', 'C', '4', 'U'): return QVDXGI_FORMAT_BC4_UNORM;
        case FourCC('B', 'C', '4', 'S'): return QVDXGI_FORMAT_BC4_SNORM;
        case FourCC('A', 'T', 'I', '2'): case FourCC('B', 'C', '5', 'U'): return QVDXGI_FORMAT_BC5_UNORM;
        case FourCC('B', 'C', '5', 'S'): return QVDXGI_FORMAT_BC5_SNORM;
        case FourCC('R', 'G', 'B', 'G'): return QVDXGI_FORMAT_R8G8_B8G8_UNORM;
        case FourCC('G', 'R', 'G', 'B'): return QVDXGI_FORMAT_G8R8_G8B8_UNORM;
        // Direct3D 9 format numbers stored as the code.
        case 36: return QVDXGI_FORMAT_R16G16B16A16_UNORM;
        // These small numbers cannot collide with the codes above, whose four printable characters
        // make far larger values.
        case 110: return QVDXGI_FORMAT_R16G16B16A16_SNORM;
        case 111: return QVDXGI_FORMAT_R16_FLOAT;
        case 112: return QVDXGI_FORMAT_R16G16_FLOAT;
        case 113: return QVDXGI_FORMAT_R16G16B16A16_FLOAT;
        case 114: return QVDXGI_FORMAT_R32_FLOAT;
        case 115: return QVDXGI_FORMAT_R32G32_FLOAT;
        case 116: return QVDXGI_FORMAT_R32G32B32A32_FLOAT;
        default: return 0;
    }
}

std::uint32_t FormatOfPixelFormat(const PixelFormat& pf) {
    // The code wins over bit count and masks: once this flag is set they are not looked at, even
    // when the code is unknown and the result is 0.
    if (pf.flags & kQvDDPF_FOURCC) return FormatOfFourCC(pf.fourCC);
    if (pf.flags & kQvDDPF_BUMPDUDV) return 0;
    for (const MaskFormat& m : kQvDDSMaskFormats) {
        // One shared flag bit is enough, so extra flags in the header do no harm; the bit count
        // must match exactly.
        if (!(pf.flags & m.flags) || pf.bits != m.bits) continue;
        // The alpha mask only counts when the header says the alpha channel is there.
        const std::uint32_t alpha = (pf.flags & (kQvDDPF_ALPHA | kQvDDPF_ALPHAPIXELS)) ? pf.a : 0;
        // With masks 0x00FF0000, 0x0000FF00, 0x000000FF and an alpha mask of 0xFF000000 but no
        // alpha flag, alpha becomes 0 and the B8G8R8X8 row matches instead of B8G8R8A8. The same
        // case with red in the low byte has no row and is refused.
        if (pf.r == m.r && pf.g == m.g && pf.b == m.b && alpha == m.a) return m.format;
    }
    return 0;
}

}  // namespace

qvHRESULT LoadFromDDSMemory(const void* data, std::size_t size, std::uint32_t /*flags*/, TexMetadata* metadataOut,
                            ScratchImage& image) {
    // Released before the first check, so data refused by the checks below leaves no earlier
    // picture in image.
    image.Release();
    // At least 128 bytes from here on, which covers each fixed header offset read below and keeps
    // size - offset from wrapping.
    if (!data || size < 4 + kQvDDSHeaderSize) return QV_E_DDS_INVALID_DATA;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (U32(bytes) != kQvDDSMagic) return QV_E_DDS_INVALID_DATA;
    const std::uint8_t* header = bytes + 4;
    if (U32(header) != kQvDDSHeaderSize || U32(header + 72) != 32) return QV_E_DDS_INVALID_DATA;

    const PixelFormat pf{U32(header + 76), U32(header + 80), U32(header + 84), U32(header + 88),
                         U32(header + 92), U32(header + 96), U32(header + 100)};
    TexMetadata metadata;
    metadata.height = U32(header + 8);
    metadata.width = U32(header + 12);
    const std::uint32_t mipCount = U32(header + 24);
    // A count of 0 means the writer gave none; the top level is still there, so it counts as 1.
    metadata.mipLevels = mipCount ? mipCount : 1;
    std::size_t offset = 4 + kQvDDSHeaderSize;

    if ((pf.flags & kQvDDPF_FOURCC) && pf.fourCC == FourCC('D', 'X', '1', '0')) {
        if (size - offset < kQvDDSExtensionSize) return QV_E_DDS_END_OF_DATA;
        const std::uint8_t* extension = bytes + offset;
        offset += kQvDDSExtensionSize;
        metadata.format = U32(extension);
        if (U32(extension + 4) != kQvResourceDimension2D) return QV_E_DDS_NOT_SUPPORTED;
        const std::uint32_t arraySize = U32(extension + 12);
        if (arraySize == 0) return QV_E_DDS_INVALID_DATA;
        // Checked before the multiplication by 6 below, which therefore cannot overflow.
        if (arraySize > 2048) return QV_E_DDS_NOT_SUPPORTED;
        metadata.arraySize = arraySize;
        if (U32(extension + 8) & TEX_MISC_TEXTURECUBE) {
            // The extension counts whole cubes while the metadata counts faces. 341 cubes make
            // 2046 items and pass; 342 would make 2052, over the limit of 2048.
            if (arraySize > 2048 / 6) return QV_E_DDS_NOT_SUPPORTED;
            metadata.miscFlags = TEX_MISC_TEXTURECUBE;
            metadata.arraySize *= 6;
        }
        // The low three bits hold the alpha mode; the rest is dropped.
        metadata.miscFlags2 = U32(extension + 16) & 0x7;
        // This number comes straight from the file, so it is checked before any size is worked out
        // from it. The other branch takes its format from the tables above.
        if (!qvDXGI_IsKnown(metadata.format)) return QV_E_DDS_NOT_SUPPORTED;
    } else {
        metadata.format = FormatOfPixelFormat(pf);
        if (!metadata.format) return QV_E_DDS_NOT_SUPPORTED;
        const std::uint32_t caps2 = U32(header + 108);
        // Volume and cube bits are read only for the older header; with the extension, its
        // resource dimension and misc flag decide.
        if (caps2 & kQvDDSCAPS2_VOLUME) return QV_E_DDS_NOT_SUPPORTED;
        if (caps2 & kQvDDSCAPS2_CUBEMAP) {
            // Cube maps without all six faces are not supported by Direct3D 10 and later.
            if ((caps2 & kQvDDSCAPS2_ALLFACES) != kQvDDSCAPS2_ALLFACES) return QV_E_DDS_NOT_SUPPORTED;
            metadata.miscFlags = TEX_MISC_TEXTURECUBE;
            metadata.arraySize = 6;
        }
    }
    if (metadata.width == 0 || metadata.height == 0) return QV_E_DDS_INVALID_DATA;
    // Direct3D requires square cube faces.
    if (metadata.IsCubemap() && metadata.width != metadata.height) return QV_E_DDS_INVALID_DATA;

    // The pixels the header claims must all be there before their block is allocated: a header alone may
    // claim gigabytes.
    std::size_t pixelBytes = 0;
    if (const qvHRESULT sized = ComputeScratchSize(metadata, pixelBytes); qvD3D_Failed(sized)) return sized;
    // Too few bytes is an error, extra bytes at the end are ignored. A single 4 x 4 BC1 level
    // needs 8 bytes, so 128 + 8 = 136 bytes pass and 135 do not.
    if (pixelBytes > size - offset) return QV_E_DDS_END_OF_DATA;
    if (const qvHRESULT made = image.Initialize(metadata); qvD3D_Failed(made)) return made;
    // One copy is enough because the scratch block keeps the file's order, item by item and
    // largest level first. A change to that order or to its row padding would need a copy per
    // level here.
    std::memcpy(image.GetPixels(), bytes + offset, image.GetPixelsSize());
    // Written on success only; after an error the caller's metadata is unchanged.
    if (metadataOut) *metadataOut = image.GetMetadata();
    return QV_S_OK;
}

}  // namespace qvTex
