/*
 * Turns one image into the bytes of a picture file and puts them on disk. A save by name first
 * copies the texture's texels under the graphics lock, then lets the lock go before the slow part.
 * DDS takes the image as it stands; for the other kinds it is converted to 8-bit blue, green, red,
 * unused, and TGA is then left to the texture kit. The rest have one encoder each, which builds
 * the whole file in a byte vector, so the disk is touched only after encoding has succeeded. Empty
 * images are refused before any encoder runs.
 */
#include "engine/graphics/data/image/qv_TextureFile.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/graphics/data/image/qv_Jpeg.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "platform/texconv/qvTex_Save.h"
#include "platform/texconv/qvTex_Texture.h"

namespace {

constexpr int kJpegQuality = 90;
// An icon's entry gives each side a single byte, in which 0 stands for 256, so a longer side
// cannot be expressed.
constexpr std::size_t kIcoMaxSide = 256;
// The BMP header holds its sides as signed 32-bit numbers, and a negative height would mean rows
// from the top.
constexpr std::size_t kBmpMaxSide = 0x7FFFFFFF;
// TIFF offsets are 32 bits wide, so the directory at the file's end must still be within their
// reach.
constexpr std::size_t kTiffMaxBytes = 0xFFFFFFFF;
// LZW literals between clear codes: 256 colours start the table at 258 entries, and each literal after
// the first adds one; 254 of them stop one short of the 512 entries at which codes would grow to 10 bits.
constexpr int kGifLiteralsPerClear = 254;

using Bytes = std::vector<std::uint8_t>;

// Low byte first, whatever the machine's own byte order: 0x1234 goes out as 34 12. Bits above the
// sixteenth are dropped.
void Put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(Bytes& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// The B8G8R8X8 image's pixels as RGB rows, top to bottom.
Bytes RgbRows(const qvTex::Image& bgrx) {
    Bytes rgb(bgrx.width * bgrx.height * 3);
    for (std::size_t y = 0; y < bgrx.height; ++y) {
        // Source rows are found through rowPitch, which may be more than width x 4; the rows made
        // here are packed without gaps.
        const std::uint8_t* from = bgrx.pixels + y * bgrx.rowPitch;
        std::uint8_t* to = rgb.data() + y * bgrx.width * 3;
        for (std::size_t x = 0; x < bgrx.width; ++x) {
            to[3 * x + 0] = from[4 * x + 2];
            to[3 * x + 1] = from[4 * x + 1];
            to[3 * x + 2] = from[4 * x + 0];
        }
    }
    return rgb;
}

bool EncodeJpeg(const qvTex::Image& bgrx, Bytes& out) {
    if (bgrx.width > kQvJpegMaxSide || bgrx.height > kQvJpegMaxSide) return false;
    Bytes rgb = RgbRows(bgrx);
    // rgb is a named local because the image holds a bare pointer to its bytes, which must last
    // until the encoder returns.
    const qvJpegImage image{rgb.data(), static_cast<std::uint32_t>(bgrx.width), static_cast<std::uint32_t>(bgrx.height), 3};
    std::uint8_t* block = nullptr;
    std::size_t size = 0;
    char message[kQvJpegMessageChars] = {};
    if (!qv_Jpeg_EncodeScaled(&image, qv_Jpeg_QualityScale(kJpegQuality), &block, &size, message)) return false;
    // The encoder's block is copied and then given back through its own release function, so the
    // caller is left with plain vector storage.
    out.assign(block, block + size);
    qv_Jpeg_Free(block);
    return true;
}

// 24-bit BMP: the 14-byte file header, the 40-byte information header, then the rows from the bottom as
// blue, green, red, each padded to 4 bytes.
bool EncodeBmp(const qvTex::Image& bgrx, Bytes& out) {
    if (bgrx.width > kBmpMaxSide || bgrx.height > kBmpMaxSide) return false;
    // Rounds up to a multiple of 4: width 5 has 15 bytes of colour and takes 16, width 4 has 12
    // and needs no padding.
    const std::size_t rowBytes = (bgrx.width * 3 + 3) & ~std::size_t{3};
    const std::size_t imageBytes = rowBytes * bgrx.height;
    // The header's size field has 32 bits and counts the 54 header bytes as well as the rows.
    if (imageBytes + 54 > 0xFFFFFFFFu) return false;
    out.clear();
    out.reserve(54 + imageBytes);
    out.push_back('B');
    out.push_back('M');
    Put32(out, static_cast<std::uint32_t>(54 + imageBytes));
    Put32(out, 0);
    // The pixels start right behind both headers, 14 + 40 bytes in; the 40 that follows is the
    // information header's own size.
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(bgrx.width));
    // A positive height tells readers that the bottom row comes first, so the row loop below has
    // to run backwards.
    Put32(out, static_cast<std::uint32_t>(bgrx.height));
    Put16(out, 1);   // planes
    Put16(out, 24);  // bits per pixel
    Put32(out, 0);   // no compression
    Put32(out, static_cast<std::uint32_t>(imageBytes));
    Put32(out, 2835);  // 72 dots per inch, as pixels per metre
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    // The test comes before the decrement, so the unsigned y runs from height - 1 down to 0 and
    // the loop ends there.
    for (std::size_t y = bgrx.height; y-- > 0;) {
        const std::uint8_t* from = bgrx.pixels + y * bgrx.rowPitch;
        // The source already has blue, green, red in this order, so the first three of each four
        // bytes go over unchanged.
        for (std::size_t x = 0; x < bgrx.width; ++x) out.insert(out.end(), from + 4 * x, from + 4 * x + 3);
        out.resize(out.size() + rowBytes - bgrx.width * 3, 0);
    }
    return true;
}

// The library's write callback: its io pointer is the vector given to png_set_write_fn, and each
// piece goes at that vector's end.
void AppendPng(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// The rows are made before the library's jump point: nothing with a destructor is made after it.
bool EncodePngRows(const Bytes& rgb, std::size_t width, std::size_t height, Bytes& out) {
    // With null error handlers the library keeps its defaults, which report a fatal error by
    // jumping to the point set below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp answers 0 when it sets the point, so the block is passed over. A later library error
    // comes back here with a non-zero value and releases both structures, on the same path as a
    // failed creation. This relies on png and info not being changed after the point is set.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, AppendPng, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::size_t y = 0; y < height; ++y) png_write_row(png, rgb.data() + y * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// PNG holds its sides in 31 bits. The RGB rows are a temporary of this function, out of the jump's
// reach, and are released normally whether or not the library fails.
bool EncodePng(const qvTex::Image& bgrx, Bytes& out) {
    if (bgrx.width > PNG_UINT_31_MAX || bgrx.height > PNG_UINT_31_MAX) return false;
    out.clear();
    return EncodePngRows(RgbRows(bgrx), bgrx.width, bgrx.height, out);
}

// Baseline TIFF, little-endian: the header, the RGB strip, the three 8-bit sample sizes, then the image
// file directory of its ten entries.
bool EncodeTiff(const qvTex::Image& bgrx, Bytes& out) {
    const std::size_t stripBytes = bgrx.width * bgrx.height * 3;
    // The sum is the whole file: 8 header bytes, the strip, 6 bytes of sample sizes, the
    // directory's 2-byte count, its ten 12-byte entries and the 4-byte link to a next directory.
    if (stripBytes + 8 + 6 + 2 + 10 * 12 + 4 > kTiffMaxBytes || bgrx.width > 0xFFFFFFFFu || bgrx.height > 0xFFFFFFFFu)
        return false;
    const Bytes rgb = RgbRows(bgrx);
    // For a 4 x 2 image the strip takes 24 bytes, so the sample sizes stand at 32 and the
    // directory at 38.
    const std::uint32_t bitsOffset = static_cast<std::uint32_t>(8 + stripBytes);
    const std::uint32_t directoryOffset = bitsOffset + 6;
    out.clear();
    out.push_back('I');
    out.push_back('I');
    Put16(out, 42);
    Put32(out, directoryOffset);
    out.insert(out.end(), rgb.begin(), rgb.end());
    Put16(out, 8);
    Put16(out, 8);
    Put16(out, 8);
    // Writes one 12-byte entry. A short value belongs in the first two of the four value bytes; in
    // little-endian order that is the low half, so Put32 serves both types.
    const auto entry = [&out](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        Put16(out, tag);
        Put16(out, type);
        Put32(out, count);
        Put32(out, value);
    };
    constexpr std::uint16_t kShort = 3, kLong = 4;
    // This count must match the number of entries below, and TIFF wants their tags in ascending
    // order.
    Put16(out, 10);
    entry(256, kLong, 1, static_cast<std::uint32_t>(bgrx.width));   // width
    entry(257, kLong, 1, static_cast<std::uint32_t>(bgrx.height));  // length
    // Three shorts need 6 bytes, more than the entry's four, so it holds their offset instead.
    entry(258, kShort, 3, bitsOffset);                              // bits per sample
    entry(259, kShort, 1, 1);                                       // no compression
    entry(262, kShort, 1, 2);                                       // RGB
    entry(273, kLong, 1, 8);                                        // the strip's offset
    entry(277, kShort, 1, 3);                                       // samples per pixel
    entry(278, kLong, 1, static_cast<std::uint32_t>(bgrx.height));  // rows in the strip
    entry(279, kLong, 1, static_cast<std::uint32_t>(stripBytes));   // the strip's bytes
    entry(284, kShort, 1, 1);                                       // one plane, samples together
    Put32(out, 0);                                                  // no further directory
    return true;
}

// The GIF's packed codes, in sub-blocks of at most 255 bytes.
struct GifCodes {
    // A sub-block starts with its length, so its bytes wait here until it is full or the data
    // ends.
    Bytes block;
    Bytes& out;
    // Bits not yet sent, the oldest lowest. Fewer than 8 wait between calls, so a new 9-bit code
    // makes at most 16.
    std::uint32_t bits = 0;
    int count = 0;
    // Adds a 9-bit code above the waiting bits and sends each full byte. Clear code 256 sends 00
    // and leaves one bit set; literal 5 then makes 1 | 5 << 1 = 11 in ten bits, so 0B goes out and
    // two bits wait.
    void Put(std::uint32_t code) {
        bits |= code << count;
        count += 9;
        while (count >= 8) {
            Byte(static_cast<std::uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    void Byte(std::uint8_t value) {
        block.push_back(value);
        if (block.size() == 255) Flush();
    }
    // An empty block must write nothing: a length byte of 0 would end the picture's data early.
    void Flush() {
        if (block.empty()) return;
        out.push_back(static_cast<std::uint8_t>(block.size()));
        out.insert(out.end(), block.begin(), block.end());
        block.clear();
    }
    // Pads the last partial byte with zero bits, writes the open sub-block and ends the data with
    // an empty one. It belongs after the end code.
    void Finish() {
        if (count > 0) Byte(static_cast<std::uint8_t>(bits));
        bits = 0;
        count = 0;
        Flush();
        out.push_back(0);
    }
};

bool EncodeGif(const qvTex::Image& bgrx, Bytes& out) {
    if (bgrx.width > 0xFFFF || bgrx.height > 0xFFFF) return false;
    out.clear();
    out.insert(out.end(), {'G', 'I', 'F', '8', '9', 'a'});
    Put16(out, static_cast<std::uint32_t>(bgrx.width));
    Put16(out, static_cast<std::uint32_t>(bgrx.height));
    out.push_back(0xF7);  // a global table of 256 colours, 8 bits a channel
    out.push_back(0);     // background colour
    out.push_back(0);     // no aspect ratio
    // An index has red in its top three bits, green in the next three and blue in the low two, as
    // the pixel codes below are built. Index 0x24 is red 1, green 1, blue 0, which gives 36, 36,
    // 0.
    for (int index = 0; index < 256; ++index) {
        out.push_back(static_cast<std::uint8_t>(((index >> 5) & 7) * 255 / 7));
        out.push_back(static_cast<std::uint8_t>(((index >> 2) & 7) * 255 / 7));
        out.push_back(static_cast<std::uint8_t>((index & 3) * 255 / 3));
    }
    out.push_back(0x2C);  // the image descriptor: the whole screen, no local table
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(bgrx.width));
    Put16(out, static_cast<std::uint32_t>(bgrx.height));
    out.push_back(0);
    out.push_back(8);  // the minimum code size
    constexpr std::uint32_t kClear = 256, kEnd = 257;
    // The codes go straight into out, so nothing else may be added to it until Finish has run.
    GifCodes codes{{}, out};
    // Starting at the limit makes the first pixel send a clear code ahead of its literal.
    int literals = kGifLiteralsPerClear;
    for (std::size_t y = 0; y < bgrx.height; ++y) {
        const std::uint8_t* row = bgrx.pixels + y * bgrx.rowPitch;
        for (std::size_t x = 0; x < bgrx.width; ++x) {
            if (literals == kGifLiteralsPerClear) {
                codes.Put(kClear);
                literals = 0;
            }
            // Rounded to the nearest of each channel's levels.
            const std::uint32_t red = (row[4 * x + 2] * 7u + 127u) / 255u;
            // Green 18 gives (126 + 127) / 255 = 0 and green 19 gives (133 + 127) / 255 = 1.
            const std::uint32_t green = (row[4 * x + 1] * 7u + 127u) / 255u;
            const std::uint32_t blue = (row[4 * x + 0] * 3u + 127u) / 255u;
            codes.Put((red << 5) | (green << 2) | blue);
            ++literals;
        }
    }
    codes.Put(kEnd);
    codes.Finish();
    out.push_back(0x3B);
    return true;
}

// An icon file of one picture, PNG-coded: the 6-byte header, the 16-byte entry (a side of 256 is 0), the PNG.
bool EncodeIco(const qvTex::Image& bgrx, Bytes& out) {
    if (bgrx.width > kIcoMaxSide || bgrx.height > kIcoMaxSide) return false;
    // Encoded apart from out, because the picture's size has to be written in the entry before it.
    Bytes png;
    if (!EncodePng(bgrx, png)) return false;
    out.clear();
    Put16(out, 0);
    Put16(out, 1);  // an icon
    Put16(out, 1);  // one picture
    out.push_back(static_cast<std::uint8_t>(bgrx.width & 0xFF));
    out.push_back(static_cast<std::uint8_t>(bgrx.height & 0xFF));
    out.push_back(0);  // no palette
    out.push_back(0);
    Put16(out, 1);   // planes
    Put16(out, 32);  // bits per pixel
    Put32(out, static_cast<std::uint32_t>(png.size()));
    // The picture's offset: the 6-byte header and the 16-byte entry come first.
    Put32(out, 22);
    out.insert(out.end(), png.begin(), png.end());
    return true;
}

// The bytes go to a neighbour with ".part" added, and path itself is left alone until that file is
// complete.
bool WriteWhole(const char* path, const Bytes& bytes) {
    const std::string part = std::string(path) + ".part";
    FILE* file = std::fopen(part.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is asked first so that the file is closed even after a short write; its result counts
    // because buffered bytes may fail to reach the disk only then.
    if (std::fclose(file) == 0 && written && std::rename(part.c_str(), path) == 0) return true;
    std::remove(part.c_str());
    return false;
}

}  // namespace

// The table is indexed by kind, so its order must follow the kQvTextureFile constants. The save
// functions also use the null answer as their test for an unknown kind.
const char* qv_Texture_FileExtension(int kind) {
    static const char* const kExtensions[] = {".tga", ".jpg", ".dds", ".tga", ".bmp", ".png", ".tif", ".gif", ".ico"};
    if (kind < 0 || kind >= static_cast<int>(sizeof kExtensions / sizeof kExtensions[0])) return nullptr;
    return kExtensions[kind];
}

bool qv_Texture_WriteImage(const qvTex::Image& image, const char* path, int kind) {
    if (!path || !*path || !qv_Texture_FileExtension(kind) || !image.pixels || image.width == 0 || image.height == 0)
        return false;
    // Taken before the conversion, since this kind keeps the image's own format.
    if (kind == kQvTextureFileDds) return qvTex::SaveToDDSFile(image, path) == QV_S_OK;
    qvTex::ScratchImage colour;
    if (qvD3D_Failed(qvTex::ConvertToBGRX(image, colour))) return false;
    // Only a reference, so colour has to stay alive until the encoders are done.
    const qvTex::Image& bgrx = *colour.GetImage(0, 0, 0);
    if (kind == kQvTextureFileTga || kind == kQvTextureFileTgaAlso) return qvTex::SaveToTGAFile(bgrx, path) == QV_S_OK;
    Bytes bytes;
    bool encoded = false;
    switch (kind) {
        case kQvTextureFileJpg: encoded = EncodeJpeg(bgrx, bytes); break;
        case kQvTextureFileBmp: encoded = EncodeBmp(bgrx, bytes); break;
        case kQvTextureFilePng: encoded = EncodePng(bgrx, bytes); break;
        case kQvTextureFileTif: encoded = EncodeTiff(bgrx, bytes); break;
        case kQvTextureFileGif: encoded = EncodeGif(bgrx, bytes); break;
        case kQvTextureFileIco: encoded = EncodeIco(bgrx, bytes); break;
        default: break;
    }
    return encoded && WriteWhole(path, bytes);
}

bool qv_Texture_SaveToFile(qvD3D11Texture2D* texture, const char* name, int kind) {
    if (!texture || !name || !*name || !qv_Texture_FileExtension(kind)) return false;
    QV::Graphics::RenderDevice* device = qv_GraphicSystem_GetDevice();
    if (!device || !device->GetDevice()) return false;
    qvTex::ScratchImage texels;
    {
        // The lock covers just the read-back through the immediate context; encoding and writing
        // work on the copy in texels.
        qvGraphicsLockScope lock;
        if (qvD3D_Failed(qvTex::CaptureTexture(device->GetDevice(), device->GetImmediateContext(), texture, texels)))
            return false;
    }
    const qvTex::Image* image = texels.GetImage(0, 0, 0);
    if (!image) return false;
    return qv_Texture_WriteImage(*image, (std::string(name) + qv_Texture_FileExtension(kind)).c_str(), kind);
}

bool qv_Graphics_SaveScreenshot(const char* name, int kind) {
    // The guard is held until the file is written, as the back buffer comes from this system's
    // display target. A null back buffer is refused by qv_Texture_SaveToFile.
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use) return false;
    return qv_Texture_SaveToFile(use->GetDisplayTarget().GetBackBuffer(), name, kind);
}

bool qv_Graphics_SaveScreenshotTGA(const char* name) {
    // qv_Texture_SaveToFile takes this lock again while it is held here, so it has to be one that
    // a thread can nest.
    qvGraphicsLockScope lock;
    return qv_Graphics_SaveScreenshot(name, kQvTextureFileTga);
}
