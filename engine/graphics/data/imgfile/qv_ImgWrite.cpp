// The IMG writer: one record per image (six per cube map), each payload stored with the smallest of the
// raw bytes, the three coders, and the planar forms of the 32-bit encodings.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Huffman.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/data/image/qv_PixelCoder.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/imgfile/qv_ImgRle.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "platform/d3d11/qvDXGI_Formats.h"

namespace {

constexpr int kQvImgPlanes = 4;                // alpha, red, green, blue
constexpr std::uint32_t kQvImgEstimateOverhead = 56;

// The encoding a format is written with, or -1.
int EncodingFor(unsigned format) {
    // Packed formats are widened on the way out: 565 and 332 are written as 888, 4444 and 1555 as
    // 8888. For any other format the -1 makes BuildRecord stop with kQvImageErrorInvalid.
    switch (format) {
        case QV_IMAGE_888: case QV_IMAGE_565: case QV_IMAGE_332: return kQvImgEncoding888;
        case QV_IMAGE_4444: case QV_IMAGE_8888: case QV_IMAGE_1555: return kQvImgEncoding8888;
        case QV_IMAGE_ALPHA: return kQvImgEncodingAlpha;
        case QV_IMAGE_CLUT4: return kQvImgEncodingClut4;
        case QV_IMAGE_CLUT8: return kQvImgEncodingClut8;
        default: return -1;
    }
}

// Both encodings hold four bytes per pixel in the raw payload, 888 included, so this test picks
// the 32-bit run-length form and allows the planar trials.
bool IsWordEncoding(int encoding) { return encoding == kQvImgEncoding888 || encoding == kQvImgEncoding8888; }

// The device formats whose staging copy the writer can read.
bool IsWritableTextureFormat(std::uint32_t format) {
    // Asked only for images that are not CPU-only. A format outside this list makes
    // qv_Img_SerialiseImage refuse the image before it takes a lock.
    switch (format) {
        case QVDXGI_FORMAT_R8G8B8A8_UNORM: case QVDXGI_FORMAT_A8_UNORM: case QVDXGI_FORMAT_B5G6R5_UNORM:
        case QVDXGI_FORMAT_B5G5R5A1_UNORM: case QVDXGI_FORMAT_B8G8R8A8_UNORM: case QVDXGI_FORMAT_B8G8R8X8_UNORM:
            return true;
        default:
            return false;
    }
}

// The raw payload of the locked image (or face).
std::vector<std::uint8_t> RawPayload(const qvImage* image, int encoding) {
    // Pixels are fetched through the image accessors, so the caller must hold the read lock;
    // BuildRecord runs between lock and unlock for that reason. Rows follow each other without
    // padding, whatever the pitch of the locked memory.
    const int width = image->width;
    const int height = image->height;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> raw;
    switch (encoding) {
        case kQvImgEncodingAlpha:
            raw.resize(pixels);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    qv_Image_GetPixel(image, x, y, &raw[static_cast<std::size_t>(y) * width + x], nullptr, nullptr, nullptr);
            break;
        case kQvImgEncodingClut8:
            raw.resize(pixels);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) qv_Image_ReadByte(x, image, y, &raw[static_cast<std::size_t>(y) * width + x]);
            break;
        case kQvImgEncodingClut4: {
            // The count is rounded up, so 3 x 3 pixels take 5 bytes and the last low nibble stays
            // 0. The bytes must start at zero because the nibbles are ORed in.
            raw.assign((pixels + 1) / 2, 0);
            // The index runs on across rows, so with an odd width every second row starts in the
            // low nibble of a byte.
            std::size_t i = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x, ++i) {
                    std::uint8_t index = 0;
                    qv_Image_ReadByte(x, image, y, &index);
                    // Even pixels take the high nibble, as the decoder expects: indices 5 and 10
                    // give 0x5A.
                    raw[i / 2] |= static_cast<std::uint8_t>((index & 0x0F) << ((i & 1) ? 0 : 4));
                }
            break;
        }
        default: {
            raw.resize(pixels * 4);
            std::uint8_t* out = raw.data();
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x, out += 4) qv_Image_GetPixel(image, x, y, out, out + 1, out + 2, out + 3);
            break;
        }
    }
    return raw;
}

// The neighbour coder's elements per row for an interleaved payload.
std::size_t RowLength(int encoding, int width) {
    // These are bytes, not pixels: a word image 64 pixels wide gives 256, a CLUT4 one gives 32. A
    // CLUT4 image one pixel wide gives 0, which makes TryMethod skip the neighbour coder.
    if (encoding == kQvImgEncodingClut4) return static_cast<std::size_t>(width) / 2;
    if (IsWordEncoding(encoding)) return static_cast<std::size_t>(width) * 4;
    return static_cast<std::size_t>(width);
}

// A candidate for the record's payload. Method and encoding describe how bytes was made and must
// change together with it, since BuildRecord copies both into the header.
struct Payload {
    std::vector<std::uint8_t> bytes;
    int method = kQvImgMethodNone;
    int encoding = 0;
};

// Tries one method on a plane: the coded size, or 0.
std::size_t TryMethod(int method, const std::uint8_t* plane, std::size_t length, std::uint8_t* output, bool wordCoder,
                      std::size_t rowLength) {
    // The output must hold length bytes. The wordCoder flag matters to the run-length coder only,
    // and rowLength to the neighbour coder only. A result of 0 means the method cannot be used
    // here, and callers keep what they had.
    switch (method) {
        case kQvImgMethodRle:
            return wordCoder ? qv_Rle_Encode32(plane, output, length / 4) : qv_Rle_Encode8(plane, output, length);
        case kQvImgMethodHuffman: return qv_Huffman_Encode(plane, output, length);
        case kQvImgMethodNeighbour: return rowLength ? qv_PixelCoder_Encode(plane, output, length, rowLength) : 0;
        default: return 0;
    }
}

// The planar form with one method, when every plane codes and the whole (size table included) is no
// larger than best; the size table's bytes are counted so a planar payload never outgrows the raw one,
// which readers refuse.
bool TryPlanar(const std::vector<std::uint8_t>& raw, int encoding, int method, int width, Payload* best) {
    // Splits the four-byte pixels into one plane per channel and codes each plane alone. On a
    // false return best is untouched, so the caller can try method after method on the same
    // Payload.
    const std::size_t pixels = raw.size() / 4;
    std::vector<std::uint8_t> planes[kQvImgPlanes];
    std::vector<std::uint8_t> coded[kQvImgPlanes];
    std::size_t sizes[kQvImgPlanes] = {};
    for (int k = 0; k < kQvImgPlanes; ++k) {
        planes[k].resize(pixels);
        for (std::size_t i = 0; i < pixels; ++i) planes[k][i] = raw[4 * i + static_cast<std::size_t>(k)];
        coded[k].resize(pixels);
        // A plane has one byte per pixel, so its row is width bytes long, not the width x 4 of the
        // interleaved form, and the byte form of the run-length coder applies.
        sizes[k] = TryMethod(method, planes[k].data(), pixels, coded[k].data(), false, static_cast<std::size_t>(width));
        // The record names one method for all its planes, so a single plane that does not code
        // rules out the whole form.
        if (sizes[k] == 0) return false;
    }
    // An 888 image leaves out its alpha plane with the Huffman and neighbour coders, but writes
    // all four planes with the run-length coder.
    const int first = (method == kQvImgMethodRle || encoding == kQvImgEncoding8888) ? 0 : 1;
    // Four bytes of size table per stored plane. Three planes coded to 100, 120 and 90 bytes give
    // 12 + 310 = 322.
    std::size_t total = static_cast<std::size_t>(kQvImgPlanes - first) * 4;
    for (int k = first; k < kQvImgPlanes; ++k) total += sizes[k];
    // Equal size is accepted, so on a tie the planar form replaces the payload found before it.
    if (total > best->bytes.size()) return false;
    best->bytes.assign(total, 0);
    std::uint8_t* out = best->bytes.data();
    // The loop leaves out just behind the size table, which is where the first plane has to start.
    for (int k = first; k < kQvImgPlanes; ++k, out += 4) QV::LittleEndian::WriteU32(out, static_cast<std::uint32_t>(sizes[k]));
    for (int k = first; k < kQvImgPlanes; ++k) {
        std::memcpy(out, coded[k].data(), sizes[k]);
        out += sizes[k];
    }
    best->method = method;
    best->encoding = encoding == kQvImgEncoding888 ? kQvImgEncodingPlanar888 : kQvImgEncodingPlanar8888;
    return true;
}

// Starts from the raw bytes, so a payload that no coder shrinks is stored as it is with
// kQvImgMethodNone. The interleaved trials come first, and the planar ones then compete with their
// winner.
Payload ChoosePayload(std::vector<std::uint8_t> raw, int encoding, int width) {
    Payload best;
    best.encoding = encoding;
    const std::size_t length = raw.size();
    std::vector<std::uint8_t> output(length);
    const bool word = IsWordEncoding(encoding);
    const std::size_t rowLength = RowLength(encoding, width);
    best.bytes = raw;
    for (const int method : {kQvImgMethodRle, kQvImgMethodNeighbour, kQvImgMethodHuffman}) {
        const std::size_t size = TryMethod(method, raw.data(), length, output.data(), word, rowLength);
        // Strictly smaller, so on a tie the method tried earlier stays.
        if (size != 0 && size < best.bytes.size()) {
            best.bytes.assign(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(size));
            best.method = method;
        }
    }
    if (word)
        for (const int method : {kQvImgMethodRle, kQvImgMethodHuffman, kQvImgMethodNeighbour})
            TryPlanar(raw, encoding, method, width, &best);
    return best;
}

// Places each field by its byte offset and in little-endian order, so the file does not depend on
// the struct's padding or the host. Bytes 13 to 15 are not set and stay zero.
void PutHeader(const qvImgHeader& header, std::size_t headerSize, std::vector<std::uint8_t>* out) {
    std::uint8_t bytes[kQvImgLongHeaderSize] = {};
    std::memcpy(bytes, header.magic, kQvImgTagSize);
    QV::LittleEndian::WriteU16(bytes + 8, header.version);
    bytes[10] = header.flagsA;
    bytes[11] = header.flagsB;
    bytes[12] = header.encoding;
    QV::LittleEndian::WriteU32(bytes + 16, header.payloadSize);
    QV::LittleEndian::WriteU16(bytes + 20, header.width);
    QV::LittleEndian::WriteU16(bytes + 22, header.height);
    QV::LittleEndian::WriteU32(bytes + 24, header.headerValue);
    // The buffer has room for the long header; with the short one only its leading bytes are
    // appended.
    out->insert(out->end(), bytes, bytes + headerSize);
}

// Translates image flags into file flags one by one, because the two sets are separate constants
// and one file byte gathers bits from both flagsA and flagsB of the image.
std::uint8_t RecordFlagsA(const qvImage* image) {
    std::uint8_t a = 0;
    if (image->flagsA & kQvImageA_OneBitAlpha) a |= kQvImgA_OneBitAlpha;
    if (image->flagsA & kQvImageA_KeepUncompressed) a |= kQvImgA_KeepUncompressed;
    if (image->flagsA & kQvImageA_Flag80) a |= kQvImgA_Flag80;
    if (image->flagsB & kQvImageB_NonPowerOfTwoOk) a |= kQvImgA_NonPowerOfTwoOk;
    if (image->flagsB & kQvImageB_NoMips) a |= kQvImgA_NoMips;
    // Needs both a pointer and a positive size. BuildRecord relies on this bit alone when it reads
    // the extra block.
    if (image->extra && image->extraSize > 0) a |= kQvImgA_ExtraBlock;
    return a;
}

std::uint8_t RecordFlagsB(const qvImage* image) {
    std::uint8_t b = 0;
    // This flag and the next are also the ones that make qv_Img_GetHeaderKind choose the long
    // header.
    if (image->flagsC & kQvImageC_Flag08) b |= kQvImgB_FlagC08;
    if (image->flagsC & kQvImageC_Flag10) b |= kQvImgB_FlagC10;
    if (image->flagsD & kQvImageD_SRGB) b |= kQvImgB_SRGB;
    if (image->flagsD & kQvImageD_Flag80) b |= kQvImgB_FlagD80;
    return b;
}

// One record of the locked image (or face) appended to out; 0 or the error code.
int BuildRecord(const qvImage* image, bool cubeFace, std::vector<std::uint8_t>* out) {
    // Appends header, palette, payload and extra block in that order. The format is checked before
    // anything is appended, so an error leaves out as it was.
    const int encoding = EncodingFor(image->format);
    if (encoding < 0) return kQvImageErrorInvalid;
    std::size_t headerSize = 0;
    qvImgHeader header{};
    std::memcpy(header.magic, "IMAGEMAP", kQvImgTagSize);
    header.version = static_cast<std::uint16_t>(qv_Img_GetHeaderKind(image, &headerSize));
    // The header keeps the sides in 16 bits, so width and height must not exceed 65535.
    header.width = static_cast<std::uint16_t>(image->width);
    header.height = static_cast<std::uint16_t>(image->height);
    header.headerValue = image->headerValue;
    header.flagsA = static_cast<std::uint8_t>(RecordFlagsA(image) | (cubeFace ? kQvImgA_CubeFace : 0));
    header.flagsB = RecordFlagsB(image);
    // The payload is settled before the header is written, because the header carries its
    // encoding, method and size.
    const Payload payload = ChoosePayload(RawPayload(image, encoding), encoding, image->width);
    header.encoding = static_cast<std::uint8_t>(payload.encoding);
    // Must follow the two flag assignments above: they set whole bytes, while this call changes
    // only the compression bits inside them.
    qv_Img_SetMethod(payload.method, &header, static_cast<std::uint32_t>(payload.bytes.size()));
    PutHeader(header, headerSize, out);
    if (encoding == kQvImgEncodingClut4 || encoding == kQvImgEncodingClut8) {
        const int entries = encoding == kQvImgEncodingClut4 ? 16 : 256;
        // The palette is stored as three planes, first bits 16 to 23 of all entries, then bits 8
        // to 15, then the low byte. That is 48 bytes for CLUT4 and 768 for CLUT8; without a
        // palette the same number of zeros keeps the layout.
        for (const int shift : {16, 8, 0})
            for (int i = 0; i < entries; ++i)
                out->push_back(image->palette ? static_cast<std::uint8_t>(image->palette[i] >> shift) : 0);
    }
    out->insert(out->end(), payload.bytes.begin(), payload.bytes.end());
    // The extra block is preceded by its length in four bytes. In a cube map each face record
    // carries its own copy, since every face passes through here.
    if (header.flagsA & kQvImgA_ExtraBlock) {
        std::uint8_t length[4];
        QV::LittleEndian::WriteU32(length, static_cast<std::uint32_t>(image->extraSize));
        out->insert(out->end(), length, length + 4);
        const auto* extra = static_cast<const std::uint8_t*>(image->extra);
        out->insert(out->end(), extra, extra + image->extraSize);
    }
    return 0;
}

int WriteBlock(const std::vector<std::uint8_t>& block, qvFileHandle* file) {
    return qv_FWrite(file, block.data(), block.size()) == block.size() ? 0 : kQvImgErrorFile;
}

// Only a dot after the last separator of either kind counts: "maps.v2/sky" has no extension,
// "maps/sky.img" has one.
bool HasExtension(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot) return false;
    const char* slash = std::strrchr(path, '\\');
    const char* forward = std::strrchr(path, '/');
    if (forward > slash) slash = forward;
    return !slash || dot > slash;
}

}  // namespace

// An empty result means failure, with the code left in qv_Image_SetError; qv_Img_WriteImageToFile
// depends on that pairing.
std::vector<std::uint8_t> qv_Img_SerialiseImage(qvImage* image) {
    std::vector<std::uint8_t> block;
    if (!image) {
        qv_Image_SetError(kQvImageErrorNoImage);
        return block;
    }
    const bool cpuOnly = (image->flagsC & kQvImageC_CpuOnly) != 0;
    const bool readableTexture = image->kind == kQvImageKind2D && qv_Image_IsCpuReadableTexture(image) &&
                                 IsWritableTextureFormat(image->hardwareFormat);
    // The NoWriteBack flag refuses even a CPU-only image. Otherwise pixels must be reachable,
    // either in CPU memory or in a readable 2D texture of a listed format.
    if ((image->flagsB & kQvImageB_NoWriteBack) || (!cpuOnly && !readableTexture)) {
        qv_Image_SetError(kQvImageErrorInvalid);
        return block;
    }
    const bool cube = qv_Image_IsCube(image);
    const int faces = cube ? kQvImgCubeFaces : 1;
    for (int face = 0; face < faces; ++face) {
        const int lockFace = cube ? face : -1;
        int code = qv_Image_Lock(image, kQvImageLockRead, lockFace);
        if (code == 0) {
            code = BuildRecord(image, cube, &block);
            // Unlocks before the code is looked at, so a failed BuildRecord still releases the
            // face. When the lock itself failed there is nothing to undo.
            qv_Image_Unlock(image, lockFace);
        }
        if (code != 0) {
            qv_Image_SetError(code);
            // Faces already built are dropped, so a cube map is returned with all its faces or not
            // at all.
            return {};
        }
    }
    return block;
}

int qv_Img_WriteImageToFile(qvImage* image, qvFileHandle* file) {
    const std::vector<std::uint8_t> block = qv_Img_SerialiseImage(image);
    if (block.empty()) return qv_Image_GetError();
    return WriteBlock(block, file);
}

int qv_Img_SaveImage(qvImage* image, const char* path) {
    if (!path) return kQvImgErrorFile;
    // The extension is added even when the path has one: "sky.tga" is saved as "sky.tga.img".
    // qv_Img_SaveChain adds it only when it is absent.
    const std::string file = std::string(path) + ".img";
    qvFileHandle* handle = qv_FOpen(file.c_str(), "wb");
    if (!handle) return kQvImgErrorFile;
    const int code = qv_Img_WriteImageToFile(image, handle);
    qv_FClose(handle);
    return code;
}

int qv_Img_SaveChain(qvImage* image, const char* path) {
    if (!path) return kQvImgErrorFile;
    const std::string file = HasExtension(path) ? std::string(path) : std::string(path) + ".img";
    qvFileHandle* handle = qv_FOpen(file.c_str(), "wb");
    if (!handle) return kQvImgErrorFile;
    int code = image ? 0 : kQvImageErrorNoImage;
    // Records of the chain follow one another in the file. The first failure ends the loop, and
    // the records before it remain written.
    for (qvImage* member = image; member && code == 0; member = member->next) code = qv_Img_WriteImageToFile(member, handle);
    qv_FClose(handle);
    return code;
}

// Returns the method really used. kQvImgMethodNone with a size of 0 tells the caller to keep the
// plane raw; passing kQvImgMethodNone as method asks for the smallest result of the three coders.
int qv_Img_CompressPlane(const std::uint8_t* plane, std::size_t length, std::uint8_t* output, std::size_t* outSize,
                         int method, bool wordCoder, std::size_t rowLength) {
    if (outSize) *outSize = 0;
    if (!plane || !output || length == 0) return kQvImgMethodNone;
    if (method != kQvImgMethodNone) {
        const std::size_t size = TryMethod(method, plane, length, output, wordCoder, rowLength);
        if (size == 0 || size >= length) return kQvImgMethodNone;
        if (outSize) *outSize = size;
        return method;
    }
    // Trials go to a buffer of their own, so output only ever receives a result that beats the
    // ones before it.
    std::vector<std::uint8_t> trial(length);
    std::size_t best = length;
    int chosen = kQvImgMethodNone;
    for (const int candidate : {kQvImgMethodRle, kQvImgMethodNeighbour, kQvImgMethodHuffman}) {
        const std::size_t size = TryMethod(candidate, plane, length, trial.data(), wordCoder, rowLength);
        if (size != 0 && size < best) {
            best = size;
            chosen = candidate;
            std::memcpy(output, trial.data(), size);
        }
    }
    if (chosen != kQvImgMethodNone && outSize) *outSize = best;
    return chosen;
}

// A null image counts as one without the two flags and gets the short header. The headerSize
// pointer may be null.
int qv_Img_GetHeaderKind(const qvImage* image, std::size_t* headerSize) {
    const bool longHeader = image && (image->flagsC & (kQvImageC_Flag08 | kQvImageC_Flag10)) != 0;
    if (headerSize) *headerSize = longHeader ? kQvImgLongHeaderSize : kQvImgShortHeaderSize;
    return longHeader ? kQvImgVersionLong : kQvImgVersionShort;
}

void qv_Img_SetMethod(int method, qvImgHeader* header, std::uint32_t size) {
    QV_ASSERT_MSG(header, "qv_Img_SetMethod needs its header");
    // Old compression bits are cleared first, so a header can be given a new method without
    // keeping traces of the last.
    header->flagsA = static_cast<std::uint8_t>(header->flagsA & ~kQvImgA_Compressed);
    header->flagsB = static_cast<std::uint8_t>(header->flagsB & ~kQvImgB_MethodMask);
    if (method >= kQvImgMethodRle && method <= kQvImgMethodNeighbour) {
        header->flagsA |= kQvImgA_Compressed;
        // Stored as method - 1, so method 1 is written as 0 and only the compressed bit tells it
        // from a raw payload.
        header->flagsB = static_cast<std::uint8_t>(header->flagsB | (method - 1));
    }
    header->payloadSize = size;
}

// Counts uncompressed pixels, so no coder is run. A 64 x 32 image in 888 with a four-letter name
// and no extra block gives 4 + 6144 + 56 = 6204. A null image or a format not listed gives 0.
std::uint32_t qv_Img_EstimateSize(const qvImage* image) {
    if (!image) return 0;
    std::uint32_t bytes = 0;
    switch (image->format) {
        case QV_IMAGE_888: bytes = 3; break;
        case QV_IMAGE_4444: bytes = 2; break;
        case QV_IMAGE_8888: bytes = 4; break;
        case QV_IMAGE_ALPHA: case QV_IMAGE_CLUT4: case QV_IMAGE_CLUT8:
            bytes = (image->flagsA & kQvImageA_OneBitAlpha) ? 2 : 1;
            break;
        default: return 0;
    }
    const std::uint32_t nameLength = image->name ? static_cast<std::uint32_t>(std::strlen(image->name)) : 0;
    const std::uint32_t extra = image->extraSize > 0 ? static_cast<std::uint32_t>(image->extraSize) : 0;
    return nameLength + static_cast<std::uint32_t>(image->width) * static_cast<std::uint32_t>(image->height) * bytes + extra +
           kQvImgEstimateOverhead;
}

std::uint32_t qv_Img_EstimateChainSize(const qvImage* image, bool wholeChain) {
    std::uint32_t total = 0;
    // Without wholeChain the loop ends after the first image.
    for (const qvImage* member = image; member; member = wholeChain ? member->next : nullptr) total += qv_Img_EstimateSize(member);
    return total;
}
