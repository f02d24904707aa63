// The DXGI format table of the headless device.
#include "platform/d3d11/qvDXGI_FormatInfo.h"

#include "platform/d3d11/qvD3D_Types.h"
#include "platform/d3d11/qvDXGI_Formats.h"

namespace {

// The kind selects the pitch rule and the default support bits. Typeless covers block and
// non-block formats alike, so size calculations must ask IsBlockSized instead of testing for
// Block.
enum class qvFormatKind : std::uint8_t { Unknown, Plain, Integer, Typeless, Depth, Block, Packed, OneBit };

// The largest values stored are 128 bits and family 115, so a byte holds either one. Family is
// itself a format number, which lets IsBlockSized compare it with format constants.
struct qvFormatRow {
    std::uint8_t bits;
    std::uint8_t family;
    qvFormatKind kind;
};

using K = qvFormatKind;
// One row per format 0..99, in numbering order.
constexpr qvFormatRow kQvDXGIRows[100] = {
    {0, 0, K::Unknown},
    {128, 1, K::Typeless}, {128, 1, K::Plain}, {128, 1, K::Integer}, {128, 1, K::Integer},
    {96, 5, K::Typeless}, {96, 5, K::Plain}, {96, 5, K::Integer}, {96, 5, K::Integer},
    {64, 9, K::Typeless}, {64, 9, K::Plain}, {64, 9, K::Plain}, {64, 9, K::Integer}, {64, 9, K::Plain}, {64, 9, K::Integer},
    {64, 15, K::Typeless}, {64, 15, K::Plain}, {64, 15, K::Integer}, {64, 15, K::Integer},
    {64, 19, K::Typeless}, {64, 19, K::Depth}, {64, 19, K::Plain}, {64, 19, K::Integer},
    {32, 23, K::Typeless}, {32, 23, K::Plain}, {32, 23, K::Integer},
    {32, 26, K::Plain},
    {32, 27, K::Typeless}, {32, 27, K::Plain}, {32, 27, K::Plain}, {32, 27, K::Integer}, {32, 27, K::Plain}, {32, 27, K::Integer},
    {32, 33, K::Typeless}, {32, 33, K::Plain}, {32, 33, K::Plain}, {32, 33, K::Integer}, {32, 33, K::Plain}, {32, 33, K::Integer},
    {32, 39, K::Typeless}, {32, 39, K::Depth}, {32, 39, K::Plain}, {32, 39, K::Integer}, {32, 39, K::Integer},
    {32, 44, K::Typeless}, {32, 44, K::Depth}, {32, 44, K::Plain}, {32, 44, K::Integer},
    {16, 48, K::Typeless}, {16, 48, K::Plain}, {16, 48, K::Integer}, {16, 48, K::Plain}, {16, 48, K::Integer},
    {16, 53, K::Typeless}, {16, 53, K::Plain}, {16, 53, K::Depth}, {16, 53, K::Plain}, {16, 53, K::Integer}, {16, 53, K::Plain}, {16, 53, K::Integer},
    {8, 60, K::Typeless}, {8, 60, K::Plain}, {8, 60, K::Integer}, {8, 60, K::Plain}, {8, 60, K::Integer},
    {8, 65, K::Plain},
    {1, 66, K::OneBit},
    {32, 67, K::Plain},
    {16, 68, K::Packed}, {16, 69, K::Packed},
    {4, 70, K::Typeless}, {4, 70, K::Block}, {4, 70, K::Block},
    {8, 73, K::Typeless}, {8, 73, K::Block}, {8, 73, K::Block},
    {8, 76, K::Typeless}, {8, 76, K::Block}, {8, 76, K::Block},
    {4, 79, K::Typeless}, {4, 79, K::Block}, {4, 79, K::Block},
    {8, 82, K::Typeless}, {8, 82, K::Block}, {8, 82, K::Block},
    {16, 85, K::Plain}, {16, 86, K::Plain},
    {32, 90, K::Plain}, {32, 92, K::Plain}, {32, 89, K::Plain},
    {32, 90, K::Typeless}, {32, 90, K::Plain}, {32, 92, K::Typeless}, {32, 92, K::Plain},
    {8, 94, K::Typeless}, {8, 94, K::Block}, {8, 94, K::Block},
    {8, 97, K::Typeless}, {8, 97, K::Block}, {8, 97, K::Block},
};

// The single lookup behind the table queries. Numbers from 100 up bypass the array, and those
// without a row of their own get an all-zero Unknown row, so callers need no range check.
qvFormatRow Row(std::uint32_t format) {
    if (format < 100) return kQvDXGIRows[format];
    if (format == QVDXGI_FORMAT_B4G4R4A4_UNORM) return {16, 115, K::Plain};
    return {0, 0, K::Unknown};
}

// Typeless block formats count as block formats for sizes.
bool IsBlockSized(std::uint32_t format) {
    // Two family ranges are needed because the 32-bit typeless families 90 and 92 lie between the
    // BC5 and BC6H families. One range from BC1 upward would treat those as blocks.
    const qvFormatRow row = Row(format);
    return row.kind == K::Block || (row.kind == K::Typeless && row.family >= QVDXGI_FORMAT_BC1_TYPELESS &&
                                    row.family <= QVDXGI_FORMAT_BC5_TYPELESS) ||
           (row.kind == K::Typeless && row.family >= QVDXGI_FORMAT_BC6H_TYPELESS);
}

}  // namespace

// These queries read one field of the row, so an unknown format yields 0 or false without a
// special case.
std::uint32_t qvDXGI_BitsPerPixel(std::uint32_t format) { return Row(format).bits; }
std::uint32_t qvDXGI_Family(std::uint32_t format) { return Row(format).family; }
bool qvDXGI_IsKnown(std::uint32_t format) { return Row(format).kind != K::Unknown; }
// This can be true together with qvDXGI_IsTypeless: format 70 is both a typeless format and stored
// in blocks.
bool qvDXGI_IsBlockCompressed(std::uint32_t format) { return IsBlockSized(format); }
bool qvDXGI_IsTypeless(std::uint32_t format) { return Row(format).kind == K::Typeless; }
// Only the depth member of a family answers true. Format 40 does, while its typeless parent 39
// does not, although both share family 39.
bool qvDXGI_IsDepth(std::uint32_t format) { return Row(format).kind == K::Depth; }

// The table does not mark sRGB formats, since they share the Plain or Block kind with their linear
// partners. A new sRGB format must therefore be added to this list as well as to the table.
bool qvDXGI_IsSRGB(std::uint32_t format) {
    switch (format) {
        case QVDXGI_FORMAT_R8G8B8A8_UNORM_SRGB: case QVDXGI_FORMAT_BC1_UNORM_SRGB: case QVDXGI_FORMAT_BC2_UNORM_SRGB:
        case QVDXGI_FORMAT_BC3_UNORM_SRGB: case QVDXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
        case QVDXGI_FORMAT_B8G8R8X8_UNORM_SRGB: case QVDXGI_FORMAT_BC7_UNORM_SRGB:
            return true;
        default:
            return false;
    }
}

std::uint32_t qvDXGI_BlockBytes(std::uint32_t format) {
    if (!IsBlockSized(format)) return 0;
    // A block has 16 pixels, so 4 bits per pixel make 8 bytes and 8 bits make 16.
    return Row(format).bits == 4 ? 8 : 16;
}

// Works out bytes per row and number of rows in 64 bits, then narrows them. Either output pointer
// may be null, and neither is written when the result is false.
bool qvDXGI_ComputePitch(std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint32_t* rowPitch,
                         std::uint32_t* slicePitch) {
    const qvFormatRow row = Row(format);
    if (row.kind == K::Unknown) return false;
    std::uint64_t rowBytes = 0;
    std::uint64_t rows = height;
    if (IsBlockSized(format)) {
        // Partial blocks are rounded up and a zero side counts as one block. A 10 x 10 level at 4
        // bits per pixel is 3 blocks wide and 3 high, giving a row pitch of 24 and a slice pitch
        // of 72.
        const std::uint64_t blocksWide = width ? (static_cast<std::uint64_t>(width) + 3) / 4 : 1;
        rows = height ? (static_cast<std::uint64_t>(height) + 3) / 4 : 1;
        rowBytes = (blocksWide ? blocksWide : 1) * qvDXGI_BlockBytes(format);
    } else if (row.kind == K::Packed) {
        // Two pixels share 4 bytes, so an odd width pays for a full pair: width 5 takes 3 pairs,
        // or 12 bytes.
        rowBytes = ((static_cast<std::uint64_t>(width) + 1) >> 1) * 4;
    } else if (row.kind == K::OneBit) {
        // Eight pixels share a byte, so width 10 takes 2 bytes.
        rowBytes = (static_cast<std::uint64_t>(width) + 7) / 8;
    } else {
        rowBytes = (static_cast<std::uint64_t>(width) * row.bits + 7) / 8;
    }
    const std::uint64_t slice = rowBytes * rows;
    // The test comes before the outputs are written, so an oversized slice is refused instead of
    // being truncated.
    if (slice > 0xFFFFFFFFull) return false;
    if (rowPitch) *rowPitch = static_cast<std::uint32_t>(rowBytes);
    if (slicePitch) *slicePitch = static_cast<std::uint32_t>(slice);
    return true;
}

// Follows the same block rounding as qvDXGI_ComputePitch: block height 10 gives 3 rows and height
// 0 gives 1. An unknown format is not refused here; its height comes back unchanged.
std::uint32_t qvDXGI_RowCount(std::uint32_t format, std::uint32_t height) {
    if (!IsBlockSized(format)) return height;
    const std::uint32_t rows = (height + 3) / 4;
    return rows ? rows : 1;
}

// Support depends on the kind alone, so formats of one kind report the same bits. Adding a kind
// means adding a case here, or it falls through to 0.
std::uint32_t qvDXGI_DefaultSupport(std::uint32_t format) {
    constexpr std::uint32_t kShapes = QVD3D11_FORMAT_SUPPORT_TEXTURE1D | QVD3D11_FORMAT_SUPPORT_TEXTURE2D |
                                      QVD3D11_FORMAT_SUPPORT_TEXTURE3D | QVD3D11_FORMAT_SUPPORT_TEXTURECUBE;
    constexpr std::uint32_t kReadable = QVD3D11_FORMAT_SUPPORT_SHADER_LOAD | QVD3D11_FORMAT_SUPPORT_MIP |
                                        QVD3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
    switch (Row(format).kind) {
        case K::Unknown:
            return 0;
        case K::Typeless:
            // No sampling, shader load or render target bits: a typeless format reports storage
            // abilities only.
            return kShapes | QVD3D11_FORMAT_SUPPORT_MIP | QVD3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
        case K::Depth:
            // Depth formats leave out 3D textures, CPU locking and the shader bits.
            return QVD3D11_FORMAT_SUPPORT_TEXTURE1D | QVD3D11_FORMAT_SUPPORT_TEXTURE2D | QVD3D11_FORMAT_SUPPORT_TEXTURECUBE |
                   QVD3D11_FORMAT_SUPPORT_MIP | QVD3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
        case K::Block:
            return QVD3D11_FORMAT_SUPPORT_TEXTURE2D | QVD3D11_FORMAT_SUPPORT_TEXTURE3D |
                   QVD3D11_FORMAT_SUPPORT_TEXTURECUBE | QVD3D11_FORMAT_SUPPORT_SHADER_SAMPLE | kReadable;
        case K::Packed:
        case K::OneBit:
            return QVD3D11_FORMAT_SUPPORT_TEXTURE2D | QVD3D11_FORMAT_SUPPORT_TEXTURECUBE |
                   QVD3D11_FORMAT_SUPPORT_SHADER_SAMPLE | kReadable;
        case K::Integer:
            // Unlike Plain, integer formats can be loaded and rendered to but are not reported as
            // sampled, blendable or able to generate mips.
            return kShapes | kReadable | QVD3D11_FORMAT_SUPPORT_RENDER_TARGET;
        case K::Plain:
            return kShapes | kReadable | QVD3D11_FORMAT_SUPPORT_SHADER_SAMPLE | QVD3D11_FORMAT_SUPPORT_MIP_AUTOGEN |
                   QVD3D11_FORMAT_SUPPORT_RENDER_TARGET | QVD3D11_FORMAT_SUPPORT_BLENDABLE;
    }
    return 0;
}
