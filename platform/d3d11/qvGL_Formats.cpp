// The DXGI-to-GL format tables of the drawing back end.
#include "platform/d3d11/qvGL_Formats.h"

// GL_GLEXT_PROTOTYPES has to stand before glcorearb.h, which looks at it while it is being read.
// The code below calls no GL function and takes only constants from that header, so the tables can
// be asked for without a current GL context.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "platform/d3d11/qvD3D_Types.h"
#include "platform/d3d11/qvDXGI_FormatInfo.h"
#include "platform/d3d11/qvDXGI_Formats.h"

namespace {

// The block formats' GL names (extensions the core header leaves out).
constexpr std::uint32_t kGlBc1 = 0x83F1, kGlBc2 = 0x83F2, kGlBc3 = 0x83F3;
// The sRGB counterparts, in the same order as the line above. The hardware decodes texels of these
// formats to linear when sampling, so swapping one for its plain twin changes brightness without
// raising any GL error.
constexpr std::uint32_t kGlBc1Srgb = 0x8C4D, kGlBc2Srgb = 0x8C4E, kGlBc3Srgb = 0x8C4F;

// Builds one uncompressed table row. The integer flag is derived from the transfer format, so a
// row cannot contradict itself: GL_RED_INTEGER gives true, GL_RED gives false. Only the three
// *_INTEGER formats tested here count, so a new row using another one needs it added to the test.
qvGLFormat Colour(std::uint32_t internal, std::uint32_t format, std::uint32_t type) {
    qvGLFormat f;
    f.internalFormat = internal;
    f.format = format;
    f.type = type;
    f.integer = format == GL_RED_INTEGER || format == GL_RG_INTEGER || format == GL_RGBA_INTEGER;
    return f;
}

// Leaves format and type at 0, because GL moves block data by its internal format and a byte count
// rather than by a pixel format and type. Code that transfers texels has to look at compressed
// before it uses those two fields.
qvGLFormat Block(std::uint32_t internal) {
    qvGLFormat f;
    f.internalFormat = internal;
    f.compressed = true;
    return f;
}

// Goes through Colour for the common fields; the GL_DEPTH_* transfer formats are not integer ones,
// so integer stays false. Stencil is passed in because an internal format's number does not tell
// it.
qvGLFormat Depth(std::uint32_t internal, std::uint32_t format, std::uint32_t type, bool stencil) {
    qvGLFormat f = Colour(internal, format, type);
    f.depth = true;
    f.stencil = stencil;
    return f;
}

// The colour reading of a format (its typed meaning; typeless formats as their family's first member).
qvGLFormat ColourFormat(std::uint32_t dxgi) {
    // A typeless format shares the row of one typed member, which fixes the storage; other members
    // of the family are reached later through qvGL_ViewFormat. This works because GL lets a
    // texture view reinterpret formats of equal texel size, such as RGBA32F and RGBA32UI at 128
    // bits.
    switch (dxgi) {
        case QVDXGI_FORMAT_R32G32B32A32_TYPELESS:
        case QVDXGI_FORMAT_R32G32B32A32_FLOAT: return Colour(GL_RGBA32F, GL_RGBA, GL_FLOAT);
        case QVDXGI_FORMAT_R32G32B32A32_UINT: return Colour(GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT);
        case QVDXGI_FORMAT_R32G32B32_FLOAT: return Colour(GL_RGB32F, GL_RGB, GL_FLOAT);
        case QVDXGI_FORMAT_R16G16B16A16_TYPELESS:
        case QVDXGI_FORMAT_R16G16B16A16_FLOAT: return Colour(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT);
        case QVDXGI_FORMAT_R16G16B16A16_UNORM: return Colour(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT);
        case QVDXGI_FORMAT_R16G16B16A16_SNORM: return Colour(GL_RGBA16_SNORM, GL_RGBA, GL_SHORT);
        case QVDXGI_FORMAT_R32G32_TYPELESS:
        case QVDXGI_FORMAT_R32G32_FLOAT: return Colour(GL_RG32F, GL_RG, GL_FLOAT);
        case QVDXGI_FORMAT_R10G10B10A2_TYPELESS:
        // The _REV type puts the first component in the lowest bits: red in bits 0 to 9, green in
        // 10 to 19, blue in 20 to 29 and alpha in the top two, as DXGI packs it.
        case QVDXGI_FORMAT_R10G10B10A2_UNORM: return Colour(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV);
        case QVDXGI_FORMAT_R11G11B10_FLOAT: return Colour(GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV);
        case QVDXGI_FORMAT_R8G8B8A8_TYPELESS:
        case QVDXGI_FORMAT_R8G8B8A8_UNORM: return Colour(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
        case QVDXGI_FORMAT_R8G8B8A8_UNORM_SRGB: return Colour(GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE);
        case QVDXGI_FORMAT_R8G8B8A8_UINT: return Colour(GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE);
        case QVDXGI_FORMAT_R8G8B8A8_SNORM: return Colour(GL_RGBA8_SNORM, GL_RGBA, GL_BYTE);
        case QVDXGI_FORMAT_R16G16_TYPELESS:
        case QVDXGI_FORMAT_R16G16_FLOAT: return Colour(GL_RG16F, GL_RG, GL_HALF_FLOAT);
        case QVDXGI_FORMAT_R16G16_UNORM: return Colour(GL_RG16, GL_RG, GL_UNSIGNED_SHORT);
        case QVDXGI_FORMAT_R16G16_SNORM: return Colour(GL_RG16_SNORM, GL_RG, GL_SHORT);
        case QVDXGI_FORMAT_R32_TYPELESS:
        case QVDXGI_FORMAT_R32_FLOAT: return Colour(GL_R32F, GL_RED, GL_FLOAT);
        case QVDXGI_FORMAT_R32_UINT: return Colour(GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT);
        case QVDXGI_FORMAT_R8G8_TYPELESS:
        case QVDXGI_FORMAT_R8G8_UNORM: return Colour(GL_RG8, GL_RG, GL_UNSIGNED_BYTE);
        case QVDXGI_FORMAT_R16_TYPELESS:
        case QVDXGI_FORMAT_R16_FLOAT: return Colour(GL_R16F, GL_RED, GL_HALF_FLOAT);
        case QVDXGI_FORMAT_R16_UNORM: return Colour(GL_R16, GL_RED, GL_UNSIGNED_SHORT);
        case QVDXGI_FORMAT_R16_UINT: return Colour(GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
        case QVDXGI_FORMAT_R8_TYPELESS:
        case QVDXGI_FORMAT_R8_UNORM: return Colour(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
        case QVDXGI_FORMAT_R8_UINT: return Colour(GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE);
        // Core GL has no alpha-only format, so the byte is kept in red. Without alphaOnly a reader
        // of the texture could not tell this row from R8_UNORM, which has the same three GL
        // values, and would find the value in the wrong channel.
        case QVDXGI_FORMAT_A8_UNORM: {
            qvGLFormat f = Colour(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
            f.alphaOnly = true;
            return f;
        }
        // The type without _REV puts the first component in the highest bits, so GL_RGB leaves
        // blue in the lowest five, where the DXGI format has it: 0xF800 is full red and 0x001F
        // full blue.
        case QVDXGI_FORMAT_B5G6R5_UNORM: return Colour(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
        // Here GL_BGRA and a _REV type work together: blue takes the lowest five bits and alpha
        // the top one, so 0x7C00 is full red with alpha 0.
        case QVDXGI_FORMAT_B5G5R5A1_UNORM: return Colour(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
        // The same pairing with four bits each: 0x000F is full blue, 0x0F00 full red and 0xF000
        // full alpha.
        case QVDXGI_FORMAT_B4G4R4A4_UNORM: return Colour(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
        case QVDXGI_FORMAT_B8G8R8A8_TYPELESS:
        case QVDXGI_FORMAT_B8G8R8A8_UNORM:
        case QVDXGI_FORMAT_B8G8R8X8_TYPELESS:
        // Only the transfer order is BGRA; the storage is the same GL_RGBA8 as for R8G8B8A8, and
        // GL swaps the channels as the bytes go in or out.
        case QVDXGI_FORMAT_B8G8R8X8_UNORM: return Colour(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
        case QVDXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
        case QVDXGI_FORMAT_B8G8R8X8_UNORM_SRGB: return Colour(GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE);
        case QVDXGI_FORMAT_BC1_TYPELESS:
        case QVDXGI_FORMAT_BC1_UNORM: return Block(kGlBc1);
        case QVDXGI_FORMAT_BC1_UNORM_SRGB: return Block(kGlBc1Srgb);
        case QVDXGI_FORMAT_BC2_TYPELESS:
        case QVDXGI_FORMAT_BC2_UNORM: return Block(kGlBc2);
        case QVDXGI_FORMAT_BC2_UNORM_SRGB: return Block(kGlBc2Srgb);
        case QVDXGI_FORMAT_BC3_TYPELESS:
        case QVDXGI_FORMAT_BC3_UNORM: return Block(kGlBc3);
        case QVDXGI_FORMAT_BC3_UNORM_SRGB: return Block(kGlBc3Srgb);
        case QVDXGI_FORMAT_BC4_TYPELESS:
        case QVDXGI_FORMAT_BC4_UNORM: return Block(GL_COMPRESSED_RED_RGTC1);
        case QVDXGI_FORMAT_BC4_SNORM: return Block(GL_COMPRESSED_SIGNED_RED_RGTC1);
        case QVDXGI_FORMAT_BC5_TYPELESS:
        case QVDXGI_FORMAT_BC5_UNORM: return Block(GL_COMPRESSED_RG_RGTC2);
        case QVDXGI_FORMAT_BC5_SNORM: return Block(GL_COMPRESSED_SIGNED_RG_RGTC2);
        case QVDXGI_FORMAT_BC6H_TYPELESS:
        case QVDXGI_FORMAT_BC6H_UF16: return Block(GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT);
        case QVDXGI_FORMAT_BC6H_SF16: return Block(GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT);
        case QVDXGI_FORMAT_BC7_TYPELESS:
        case QVDXGI_FORMAT_BC7_UNORM: return Block(GL_COMPRESSED_RGBA_BPTC_UNORM);
        case QVDXGI_FORMAT_BC7_UNORM_SRGB: return Block(GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM);
        // Anything without a row gives an empty description, whose internalFormat of 0 the callers
        // test for.
        default: return {};
    }
}

// The depth reading of a depth family, when the texture is a depth target.
qvGLFormat DepthFormat(std::uint32_t dxgi) {
    // The family is looked up first, so a typeless or typed member that arrives with the depth
    // bind flag gets its family's depth storage.
    switch (qvDXGI_Family(dxgi)) {
        case QVDXGI_FORMAT_R24G8_TYPELESS:
            return Depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, true);
        case QVDXGI_FORMAT_R32G8X24_TYPELESS:
            return Depth(GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, true);
        case QVDXGI_FORMAT_R32_TYPELESS: return Depth(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false);
        case QVDXGI_FORMAT_R16_TYPELESS: return Depth(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false);
        default: break;
    }
    // Depth formats named directly, for those whose family is none of the four above. The storages
    // repeat the first switch and have to stay equal to it, or a typeless texture and its typed
    // twin would end up in different GL formats.
    switch (dxgi) {
        case QVDXGI_FORMAT_D24_UNORM_S8_UINT:
            return Depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, true);
        case QVDXGI_FORMAT_D32_FLOAT_S8X24_UINT:
            return Depth(GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, true);
        case QVDXGI_FORMAT_D32_FLOAT: return Depth(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false);
        case QVDXGI_FORMAT_D16_UNORM: return Depth(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false);
        // A format with no depth reading, such as an RGBA colour format bound as a depth target,
        // ends here with internalFormat 0; it does not fall back to its colour row.
        default: return {};
    }
}

}  // namespace

// Either condition alone selects depth storage. The flag matters for formats with two readings:
// R32_TYPELESS with the depth bind flag becomes GL_DEPTH_COMPONENT32F, while its colour row is
// GL_R32F.
qvGLFormat qvGL_TextureFormat(std::uint32_t dxgiFormat, std::uint32_t bindFlags) {
    if (qvDXGI_IsDepth(dxgiFormat) || (bindFlags & QVD3D11_BIND_DEPTH_STENCIL)) return DepthFormat(dxgiFormat);
    return ColourFormat(dxgiFormat);
}

qvGLFormat qvGL_ViewFormat(std::uint32_t viewFormat, const qvGLFormat& storage) {
    // GL cannot view depth storage through a colour format, so an R32_FLOAT view of a
    // GL_DEPTH_COMPONENT32F texture is answered with the depth format itself.
    if (storage.depth) return storage;
    qvGLFormat view = ColourFormat(viewFormat);
    // A view format without a colour row takes the storage's own format. Otherwise the view's row
    // wins: R8G8B8A8_UNORM_SRGB over GL_RGBA8 storage gives GL_SRGB8_ALPHA8. Whether the two are
    // compatible is not checked here, so the caller has to pass a view format that fits the
    // storage.
    return view.internalFormat ? view : storage;
}

// Each row fills size, type, normalized and integer in that order. Normalized and integer exclude
// each other: a UNORM byte of 255 reaches the shader as 1.0, a UINT byte of 255 as the integer
// 255, which GL delivers only through its separate integer attribute call.
qvGLVertexFormat qvGL_VertexFormat(std::uint32_t dxgi) {
    switch (dxgi) {
        case QVDXGI_FORMAT_R32G32B32A32_FLOAT: return {4, GL_FLOAT, false, false};
        case QVDXGI_FORMAT_R32G32B32_FLOAT: return {3, GL_FLOAT, false, false};
        case QVDXGI_FORMAT_R32G32_FLOAT: return {2, GL_FLOAT, false, false};
        case QVDXGI_FORMAT_R32_FLOAT: return {1, GL_FLOAT, false, false};
        case QVDXGI_FORMAT_R32G32B32A32_UINT: return {4, GL_UNSIGNED_INT, false, true};
        case QVDXGI_FORMAT_R32G32B32_UINT: return {3, GL_UNSIGNED_INT, false, true};
        case QVDXGI_FORMAT_R32G32_UINT: return {2, GL_UNSIGNED_INT, false, true};
        case QVDXGI_FORMAT_R32_UINT: return {1, GL_UNSIGNED_INT, false, true};
        case QVDXGI_FORMAT_R16G16B16A16_FLOAT: return {4, GL_HALF_FLOAT, false, false};
        case QVDXGI_FORMAT_R16G16_FLOAT: return {2, GL_HALF_FLOAT, false, false};
        case QVDXGI_FORMAT_R16G16B16A16_SNORM: return {4, GL_SHORT, true, false};
        case QVDXGI_FORMAT_R16G16_SNORM: return {2, GL_SHORT, true, false};
        case QVDXGI_FORMAT_R16G16B16A16_UNORM: return {4, GL_UNSIGNED_SHORT, true, false};
        case QVDXGI_FORMAT_R16G16_UNORM: return {2, GL_UNSIGNED_SHORT, true, false};
        case QVDXGI_FORMAT_R8G8B8A8_UNORM: return {4, GL_UNSIGNED_BYTE, true, false};
        case QVDXGI_FORMAT_R8G8B8A8_SNORM: return {4, GL_BYTE, true, false};
        case QVDXGI_FORMAT_R8G8B8A8_UINT: return {4, GL_UNSIGNED_BYTE, false, true};
        // GL takes GL_BGRA in place of a component count to swap red and blue during the fetch,
        // and accepts it with unsigned bytes only when the attribute is normalized. Size is
        // therefore not always a number to multiply by.
        case QVDXGI_FORMAT_B8G8R8A8_UNORM: return {GL_BGRA, GL_UNSIGNED_BYTE, true, false};
        // The packed type holds all four components in one 32-bit word, and GL requires a size of
        // 4 (or GL_BGRA) with it.
        case QVDXGI_FORMAT_R10G10B10A2_UNORM: return {4, GL_UNSIGNED_INT_2_10_10_10_REV, true, false};
        default: return {};
    }
}
