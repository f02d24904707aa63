// TDX headers, the three readers, the container and the image file types.
#include "engine/graphics/data/texture/qv_Tdx.h"

#include <cstring>
#include <utility>

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_Jpeg.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/data/texture/qv_TdxFormat.h"
#include "engine/graphics/data/texture/qv_TdxSource.h"
#include "engine/graphics/data/texture/qv_TdxUpload.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_LittleEndian.h"

namespace {

constexpr const char* kQvTdxSourceFile = "SOURCE\\COMMON\\GRAPHICS\\DATA\\qvmulti_image";
constexpr int kQvTdxOldFormatLine = 302;
constexpr std::int32_t kQvTdxLargestSide = 0x7FFF;  // image sides are 16-bit
constexpr char kQvTdxContainerTag[] = "TDX_DATA";
constexpr char kQvTdxPcTag[] = "TDX_PC00";
// An 8-byte tag followed by the 32-bit directory offset.
constexpr std::size_t kQvTdxContainerTail = 12;
constexpr std::size_t kQvTdxDirectoryEntry = 16;


}  // namespace

// Decodes the whole stream into a temporary picture, prepares the image's storage, then copies
// pixel by pixel under the write lock. Once decoding has succeeded, each way out must free
// jpeg.pixels.
bool qv_Tdx_ReadJpegPayload(qvImage* image, const qvTextureHeader& header, QV::TdxSource& source) {
    std::size_t size = 0;
    bool owned = false;
    // The owned flag tells whether the returned bytes are a block this function must free or
    // memory that belongs to someone else.
    const std::uint8_t* data = source.TakeRest(&size, &owned);
    qvJpegImage jpeg{};
    char message[kQvJpegMessageChars] = {};
    const bool decoded = data && qv_Jpeg_Decode(data, size, &jpeg, message);
    // Released before the result is tested, so the returns below need not deal with the compressed
    // data.
    if (owned) qv_Mem_Free(const_cast<std::uint8_t*>(data));
    if (!decoded) return false;
    // A picture of another size than the header's would be written past the image.
    if (jpeg.width != header.width || jpeg.height != header.height || (jpeg.components != 3 && jpeg.components != 1)) {
        qv_Jpeg_Free(jpeg.pixels);
        return false;
    }
    // Flags and format are changed only after the picture has passed the checks, so a refused one
    // leaves them as they were.
    image->flagsB |= kQvImageB_NoWriteBack | kQvImageB_NonPowerOfTwoOk;
    image->flagsA |= static_cast<std::uint8_t>(kQvImageA_KeepUncompressed | kQvImageA_Flag80);
    // The header decides the format, not the JPEG's component count: a greyscale JPEG under
    // another code becomes a QV_IMAGE_888 image with equal channels.
    const bool alpha = header.formatCode == kQvTdxFormatL8;
    image->format = alpha ? QV_IMAGE_ALPHA : QV_IMAGE_888;

    bool ready = true;
    if (image->flagsC & kQvImageC_CpuOnly) {
        // The decoder writes 32-bit words whatever the format.
        const std::size_t bytes = static_cast<std::size_t>(jpeg.width) * jpeg.height * 4;
        auto* pixels = static_cast<std::uint8_t*>(qv_Mem_Alloc(bytes, 0));
        ready = pixels != nullptr;
        if (ready) {
            // The old buffer is freed only once the new one exists, so a failed allocation keeps
            // the previous pixels. A 64 x 32 picture gets a pitch of 256 and 8192 bytes.
            qv_Mem_Free(image->cpuPixels);
            image->cpuPixels = pixels;
            image->pitch = jpeg.width * 4;
            image->bytesPerPixel = 4;
        }
    } else {
        ready = qv_Image_CreateGpuTexture(image) == 0;
    }
    // The lock is tried only when the storage is ready; either failure ends here, with the decoded
    // picture freed.
    if (!ready || qv_Image_LockWhole(image, kQvImageLockWrite) != 0) {
        qv_Jpeg_Free(jpeg.pixels);
        return false;
    }
    const bool words = (image->flagsC & kQvImageC_CpuOnly) && image->bytesPerPixel == 4;
    for (std::uint32_t y = 0; y < jpeg.height; ++y) {
        // Decoded rows are packed without padding: at 100 pixels and 3 components, row 2 starts at
        // byte 600.
        const std::uint8_t* row = jpeg.pixels + static_cast<std::size_t>(y) * jpeg.width * jpeg.components;
        for (std::uint32_t x = 0; x < jpeg.width; ++x) {
            const std::uint8_t* p = row + static_cast<std::size_t>(x) * jpeg.components;
            const std::uint32_t r = p[0];
            // With one component the grey value is repeated, since p[1] and p[2] would belong to
            // the next pixels.
            const std::uint32_t g = jpeg.components == 3 ? p[1] : p[0];
            const std::uint32_t b = jpeg.components == 3 ? p[2] : p[0];
            if (words) {
                // Red 0x12, green 0x34 and blue 0x56 give 0xFF123456. An alpha image in this
                // layout also keeps its value in the three colour bytes, with the top byte at 255.
                const std::uint32_t word = 0xFF000000u | r << 16 | g << 8 | b;
                if (std::uint8_t* at = qv_Image_PixelAddress(image, static_cast<int>(x), static_cast<int>(y)))
                    std::memcpy(at, &word, 4);
            } else {
                // For an alpha image the decoded grey value goes in as alpha; other pictures are
                // opaque.
                qv_Image_SetPixel(image, static_cast<int>(x), static_cast<int>(y), alpha ? r : 255, r, g, b);
            }
        }
    }
    qv_Image_UnlockWhole(image);
    qv_Jpeg_Free(jpeg.pixels);
    return true;
}

// Reading each field at its fixed offset keeps the result independent of the host's byte order and
// of padding in the struct.
qvTextureHeader qv_Tdx_ParseHeader(const std::uint8_t bytes[kQvTdxHeaderSize]) {
    qvTextureHeader header{};
    header.version = QV::LittleEndian::ReadU16(bytes + 0);
    header.width = QV::LittleEndian::ReadU16(bytes + 2);
    header.height = QV::LittleEndian::ReadU16(bytes + 4);
    header.levels = QV::LittleEndian::ReadU16(bytes + 6);
    header.flags1 = bytes[8];
    header.flags2 = bytes[9];
    header.unused = QV::LittleEndian::ReadU16(bytes + 10);
    header.formatCode = QV::LittleEndian::ReadU32(bytes + 12);
    return header;
}

// The inverse of qv_Tdx_ParseHeader, unused field included, so parsing and writing gives back the
// same 16 bytes. Version 512 is stored as the bytes 0 and 2.
void qv_Tdx_WriteHeader(const qvTextureHeader& header, std::uint8_t bytes[kQvTdxHeaderSize]) {
    auto put16 = [bytes](std::size_t at, std::uint16_t v) {
        bytes[at] = static_cast<std::uint8_t>(v);
        bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(0, header.version);
    put16(2, header.width);
    put16(4, header.height);
    put16(6, header.levels);
    bytes[8] = header.flags1;
    bytes[9] = header.flags2;
    put16(10, header.unused);
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(header.formatCode >> (8 * i));
}

// Only sets flag bits and clears none, so bits already on the image stay. The kind, in contrast,
// is assigned on each call.
void qv_Tdx_ApplyHeader(qvImage* image, const qvTextureHeader& header, std::uint32_t loadFlags) {
    if (!image) return;
    image->flagsB |= kQvImageB_FromTdx;
    image->flagsA |= kQvImageA_GpuOnly;
    if (loadFlags & kQvTdxLoad_CpuOnly) image->flagsC |= kQvImageC_CpuOnly;
    if (loadFlags & kQvTdxLoad_FullResolution) image->flagsB |= kQvImageB_NonPowerOfTwoOk;
    if (header.flags1 & kQvTdxFlags1_OneBitAlpha) image->flagsA |= kQvImageA_OneBitAlpha;
    if (header.flags1 & kQvTdxFlags1_HasAlpha) image->flagsA |= kQvImageA_HasAlpha;
    if (header.flags1 & kQvTdxFlags1_AlphaOnly) image->flagsD |= kQvImageD_AlphaOnly;
    if (header.flags1 & kQvTdxFlags1_Flag40) image->flagsA |= kQvImageA_KeepUncompressed;
    if (header.flags1 & kQvTdxFlags1_Flag80) image->flagsA |= kQvImageA_Flag80;
    if (header.flags2 & kQvTdxFlags2_NonPowerOfTwoOk) image->flagsB |= kQvImageB_NonPowerOfTwoOk;
    if (header.flags2 & kQvTdxFlags2_NoMips) image->flagsB |= kQvImageB_NoMips;
    if (header.flags2 & kQvTdxFlags2_SRGB) image->flagsD |= kQvImageD_SRGB;
    if (header.flags2 & kQvTdxFlags2_Flag80) image->flagsD |= kQvImageD_Flag80;
    image->kind = (header.flags2 & kQvTdxFlags2_Cube) ? kQvImageKindCube : kQvImageKind2D;
    if (!qv_Tdx_IsPowerOfTwoSide(header.width) || !qv_Tdx_IsPowerOfTwoSide(header.height)) image->flagsD |= kQvImageD_NonPowerOfTwo;
}

// Handles the parts in stored order: header, optional extra block, then JPEG or device-format
// levels. The source only moves forward, so the extra block must be consumed before the payload is
// read.
bool qv_Tdx_ReadFromSource(qvImage* image, QV::TdxSource& source, std::uint32_t loadFlags) {
    // Exactly 16 bytes are refused too, because a header alone leaves no payload.
    if (!image || source.Remaining() <= kQvTdxHeaderSize) return false;
    std::uint8_t bytes[kQvTdxHeaderSize];
    if (!source.Read(bytes, sizeof bytes)) return false;
    const qvTextureHeader header = qv_Tdx_ParseHeader(bytes);
    // Tested before any other field is used; the return below matters when the fatal error comes
    // back to the caller.
    if (header.version != kQvTdxVersion) {
        qv_SetErrorLocation(kQvTdxSourceFile, kQvTdxOldFormatLine);
        qv_FatalError("qvImage", "Old tex file format %s", image->name ? image->name : "");
        return false;
    }
    if (header.width == 0 || header.height == 0 || header.width > kQvTdxLargestSide || header.height > kQvTdxLargestSide)
        return false;
    // qv_Tdx_ReadJpegPayload compares the picture with the header only, so the image must take the
    // header's sides before that call.
    image->width = static_cast<std::int16_t>(header.width);
    image->height = static_cast<std::int16_t>(header.height);
    if (header.flags2 & kQvTdxFlags2_ExtraBlock) {
        std::uint8_t lengthBytes[4];
        if (!source.Read(lengthBytes, 4)) return false;
        const std::uint32_t length = QV::LittleEndian::ReadU32(lengthBytes);
        // Checked against what is left before allocating. The second limit keeps the length within
        // the signed 32-bit extraSize.
        if (length > source.Remaining() || length > 0x7FFFFFFF) return false;
        void* block = qv_Mem_Alloc(length ? length : 1, 0);
        if (!block || !source.Read(block, length)) {
            qv_Mem_Free(block);
            return false;
        }
        // The previous block is dropped only after the new one has been read in full, so a short
        // read leaves it in place.
        qv_Mem_Free(image->extra);
        image->extra = block;
        image->extraSize = static_cast<std::int32_t>(length);
    }
    // Must come before the payload: the JPEG reader looks at kQvImageC_CpuOnly, which this call
    // may set, to choose between a CPU buffer and a texture.
    qv_Tdx_ApplyHeader(image, header, loadFlags);
    // The JPEG path sets the image's format itself, so it skips the format update that follows an
    // upload.
    if (header.flags2 & kQvTdxFlags2_Jpeg) return qv_Tdx_ReadJpegPayload(image, header, source);
    if (!qv_Image_BuildTexFromSource(image, header, source, loadFlags)) return false;
    qv_Image_UpdateFormatInfo(image);
    image->format = image->hardwareEngineFormat;
    return true;
}

bool qv_Tdx_ReadFromMemory(qvImage* image, const void* data, std::size_t size, std::uint32_t loadFlags,
                           std::size_t* consumed) {
    QV::TdxMemorySource source(data, size);
    const bool read = qv_Tdx_ReadFromSource(image, source, loadFlags);
    // Filled in after a failed read as well, with whatever the source had consumed by then.
    if (consumed) *consumed = source.Consumed();
    return read;
}

bool qv_Tdx_ReadFromFile(qvImage* image, qvFileHandle* file, std::uint32_t loadFlags) {
    QV::TdxFileSource source(file);
    return qv_Tdx_ReadFromSource(image, source, loadFlags);
}

bool qv_Tdx_ReadFromStream(qvImage* image, QV::DataStream& stream, std::uint32_t loadFlags) {
    QV::TdxStreamSource source(stream);
    return qv_Tdx_ReadFromSource(image, source, loadFlags);
}

std::uint32_t qv_Tdx_FileReadU32(qvFileHandle* file) {
    std::uint8_t bytes[4];
    // A short read gives 0, which a caller cannot tell from a stored value of 0.
    if (!file || qv_FRead(file, bytes, 4, false) != 4) return 0;
    return QV::LittleEndian::ReadU32(bytes);
}

// Finds the directory through the last 12 bytes, then walks its entries to the first PC one. The
// outputs are written only on success, and the entry points into data, so it lasts no longer than
// that buffer.
bool qv_Tdx_FindInContainer(const void* data, std::size_t size, const std::uint8_t** entry, std::size_t* entrySize) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (!bytes || size < kQvTdxContainerTail) return false;
    const std::uint8_t* tail = bytes + size - kQvTdxContainerTail;
    if (std::memcmp(tail, kQvTdxContainerTag, 8) != 0) return false;
    const std::size_t directory = QV::LittleEndian::ReadU32(tail + 8);
    // The directory lies before the tail; each entry is checked before it is read.
    for (std::size_t at = directory; at <= size - kQvTdxContainerTail && size - kQvTdxContainerTail - at >= kQvTdxDirectoryEntry;
         at += kQvTdxDirectoryEntry) {
        const std::uint8_t* record = bytes + at;
        // The closing tag ends the search before the bounds do.
        if (std::memcmp(record, kQvTdxContainerTag, 8) == 0) return false;
        if (std::memcmp(record, kQvTdxPcTag, 8) != 0) continue;
        const std::size_t length = QV::LittleEndian::ReadU32(record + 8);
        const std::size_t offset = QV::LittleEndian::ReadU32(record + 12);
        // The offset is tested first so that size - offset cannot wrap, and the length is compared
        // with that remainder so that no sum can overflow.
        if (offset > size || length > size - offset) return false;
        if (entry) *entry = bytes + offset;
        if (entrySize) *entrySize = length;
        return true;
    }
    return false;
}

// Applying it twice restores the header. The two flag bytes at 8 and 9 are swapped as one word, so
// they trade places.
void qv_Tdx_SwapHeader(std::uint8_t header[kQvTdxHeaderSize]) {
    if (!header) return;
    for (int at : {0, 2, 4, 6, 8}) std::swap(header[at], header[at + 1]);
    std::swap(header[12], header[15]);
    std::swap(header[13], header[14]);
}

std::uint32_t qv_SwapBytes32(std::uint32_t v) {
    // Each mask keeps one byte after its shift: 0x11223344 becomes 0x44332211.
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The shifts work on a promoted int, and the cast drops the excess: 0x1234 gives 0x123412, cut to
// 0x3412.
std::uint16_t qv_SwapBytes16(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }

// The results are string literals, so callers must not free them and may keep them.
const char16_t* qv_ImageFileType_GetExtension(int type) {
    switch (type) {
        case 1: return u".jpg";
        case 2: return u".dds";
        case 3: return u".tga";
        case 5: return u".png";
        case 6: return u".tif";
        case 7: return u".gif";
        case 8: return u".ico";
        default: return u".bmp";
    }
}
