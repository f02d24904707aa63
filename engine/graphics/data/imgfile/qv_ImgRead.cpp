// The IMG reader: records, chains and cube faces from a buffer, with the TDX container and DDS fall-backs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Huffman.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_ImageOps.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/data/image/qv_PixelCoder.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/imgfile/qv_ImgRle.h"
#include "engine/graphics/data/texture/qv_TextureKit.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/platform/qv_PlatformUtils.h"
#include "engine/system/diag/qv_Debug.h"

namespace {

// Answered by qv_Img_ReadHeaderFromFile alone, as its return value; the buffer readers record
// their codes with qv_Image_SetError instead.
constexpr int kQvImgNoHeader = 15;        // the file's first bytes are no header
constexpr std::uint32_t kQvCheckerDark = 0xFF000000u;
constexpr std::uint32_t kQvCheckerLight = 0xFFFFFFFFu;
constexpr int kQvCheckerCells = 2;
constexpr std::uint32_t kQvCreateFromHeaderD80 = kQvImageCreate_Flag800000;

// The length test comes first, so a tail of fewer than 8 bytes matches no tag and is never
// compared past its end.
bool TagIs(const qvImgCursor& cursor, const char* tag) {
    return cursor.Remaining() >= kQvImgTagSize && std::memcmp(cursor.At(), tag, kQvImgTagSize) == 0;
}

// Fields are gathered in a local header, and both outputs are written only after the last check. A
// false answer therefore leaves header and cursor as they were, which lets callers try a tag and
// move on. Bytes 13 to 15 are stepped over without being looked at.
bool ParseHeader(qvImgCursor* cursor, qvImgHeader* header, const char* magic) {
    if (!TagIs(*cursor, magic) || cursor->Remaining() < kQvImgShortHeaderSize) return false;
    const std::uint8_t* p = cursor->At();
    qvImgHeader h{};
    std::memcpy(h.magic, p, kQvImgTagSize);
    h.version = QV::LittleEndian::ReadU16(p + 8);
    h.flagsA = p[10];
    h.flagsB = p[11];
    h.encoding = p[12];
    h.payloadSize = QV::LittleEndian::ReadU32(p + 16);
    h.width = QV::LittleEndian::ReadU16(p + 20);
    h.height = QV::LittleEndian::ReadU16(p + 22);
    std::size_t size = kQvImgShortHeaderSize;
    // The first test covered only 24 bytes. The long form needs four more, so a version-257 record
    // with 24 to 27 bytes left is refused here before the read at offset 24.
    if (h.version == kQvImgVersionLong) {
        if (cursor->Remaining() < kQvImgLongHeaderSize) return false;
        h.headerValue = QV::LittleEndian::ReadU32(p + 24);
        size = kQvImgLongHeaderSize;
    } else if (h.version == kQvImgVersionShort) {
        h.headerValue = kQvImgDefaultHeaderValue;
    } else {
        // The version decides the header's length, so with an unknown one there is no telling
        // where the palette or payload starts.
        return false;
    }
    *header = h;
    cursor->position += size;
    return true;
}

// The format a record's encoding reads as (0 outside the table).
int FormatFor(int encoding, bool forFlags) {
    // Planar encodings share the format of their interleaved partners, because decoding
    // interleaves the planes before any pixel is stored. forFlags changes the answer only for
    // encodings 0 and 5: qv_Img_ApplyHeaderFlags reports 888, while records are created as
    // X8R8G8B8.
    switch (encoding) {
        case kQvImgEncoding888: case kQvImgEncodingPlanar888: return forFlags ? QV_IMAGE_888 : QV_IMAGE_X8R8G8B8;
        case kQvImgEncoding8888: case kQvImgEncodingPlanar8888: return QV_IMAGE_8888;
        case kQvImgEncodingAlpha: return QV_IMAGE_ALPHA;
        case kQvImgEncodingClut4: return QV_IMAGE_CLUT4;
        case kQvImgEncodingClut8: return QV_IMAGE_CLUT8;
        case kQvImgEncoding88: return QV_IMAGE_88;
        default: return 0;
    }
}

// Translates header bits one by one into creation bits on top of extraFlags, which pass through
// untouched. The flags B 0x40 bit is not handled here; qv_Img_ReadRecord adds it itself.
std::uint32_t CreationFlags(const qvImgHeader& header, std::uint32_t extraFlags) {
    std::uint32_t flags = extraFlags;
    if (header.flagsA & kQvImgA_Flag80) flags |= kQvImageCreate_Flag8;
    if (header.flagsA & kQvImgA_KeepUncompressed) flags |= kQvImageCreate_KeepUncompressed;
    if (header.flagsA & kQvImgA_NoMips) flags |= kQvImageCreate_NoMips;
    if (header.flagsB & kQvImgB_FlagC08) flags |= kQvImageCreate_Flag200;
    if (header.flagsB & kQvImgB_FlagC10) flags |= kQvImageCreate_Flag400;
    if (header.flagsA & kQvImgA_CubeFace) flags |= kQvImageCreate_Cube;
    if (header.flagsB & kQvImgB_SRGB) flags |= kQvImageCreate_SRGB;
    return flags;
}

template <class Byte>
void SetBit(Byte& target, bool on, std::uint8_t bit) {
    // Complementing bit promotes it to int, so the cast brings the mask back to one byte: for 0x04
    // it is 0xFB, which clears that bit and keeps the other seven.
    if (on) target |= bit;
    else target &= static_cast<std::uint8_t>(~bit);
}

// The flag fix-ups a record applies to the image it made.
void ApplyRecordFlags(const qvImgHeader& header, qvImage* image) {
    // The two alpha bits are set or cleared explicitly, so the outcome does not depend on what
    // creation left in them. Encodings with real alpha end with exactly one of the pair: header
    // bit 0x04 on encoding 1 gives one-bit alpha and clears HasAlpha, and without it the reverse.
    // Palettes can only have the one-bit kind, and the remaining encodings have neither.
    const bool oneBit = (header.flagsA & kQvImgA_OneBitAlpha) != 0;
    switch (header.encoding) {
        case kQvImgEncodingClut4: case kQvImgEncodingClut8:
            SetBit(image->flagsA, false, kQvImageA_HasAlpha);
            SetBit(image->flagsA, oneBit, kQvImageA_OneBitAlpha);
            break;
        case kQvImgEncoding8888: case kQvImgEncodingAlpha: case kQvImgEncodingPlanar8888:
            SetBit(image->flagsA, !oneBit, kQvImageA_HasAlpha);
            SetBit(image->flagsA, oneBit, kQvImageA_OneBitAlpha);
            break;
        default:
            SetBit(image->flagsA, false, kQvImageA_HasAlpha);
            SetBit(image->flagsA, false, kQvImageA_OneBitAlpha);
            break;
    }
    // From here on bits are only added; a header bit that is clear leaves the image's bit as
    // creation set it.
    if (header.flagsA & kQvImgA_KeepUncompressed) image->flagsA |= kQvImageA_KeepUncompressed;
    if (header.flagsA & kQvImgA_Flag80) image->flagsA |= kQvImageA_Flag80;
    if (header.flagsA & kQvImgA_NonPowerOfTwoOk) image->flagsB |= kQvImageB_NonPowerOfTwoOk;
    if (header.flagsA & kQvImgA_NoMips) image->flagsB |= kQvImageB_NoMips;
    if (header.flagsB & kQvImgB_FlagC08) image->flagsC |= kQvImageC_Flag08;
    if (header.flagsB & kQvImgB_FlagC10) image->flagsC |= kQvImageC_Flag10;
    image->headerValue = header.headerValue;
}

// Bytes of the interleaved scratch payload of an encoding.
std::size_t ScratchBytes(int encoding, std::size_t pixels) {
    // CLUT4 rounds up because pixels are packed two to a byte across the whole image, not per row:
    // 3 x 3 is 9 pixels in 5 bytes. Planar payloads must be sized as encoding 8888, which the
    // caller passes for them.
    switch (encoding) {
        case kQvImgEncodingAlpha: case kQvImgEncodingClut8: return pixels;
        case kQvImgEncodingClut4: return (pixels + 1) / 2;
        case kQvImgEncoding88: return pixels * 2;
        default: return pixels * 4;
    }
}

// Unpack's loop for four-byte samples into pixels of one 32-bit word in ARGB order (the packer
// qv_Pack_ARGB or qv_Pack_OpaqueARGB and the writer qv_RunWriter_32 of four-byte pixels): the same words,
// packed and stored here rather than through the two calls per pixel.
template <bool kOpaque>
void UnpackArgb32(const std::uint8_t* scratch, std::size_t available, qvImage* image) {
    const std::size_t width = static_cast<std::size_t>(image->width);
    // The division drops an incomplete last pixel, so the inner loop needs no bounds check of its
    // own.
    const std::size_t whole = available / 4;  // the pixels whose four bytes are all there
    std::size_t i = 0;
    for (int y = 0; y < image->height; ++y) {
        // Each row starts from the pitch, which may exceed the bytes the pixels take, while i runs
        // on because the samples have no row padding.
        std::uint8_t* at = image->cpuPixels + static_cast<std::size_t>(y) * image->pitch;
        const std::size_t end = std::min(i + width, whole);
        for (; i < end; ++i, at += 4) {
            const std::uint8_t* p = scratch + 4 * i;
            const std::uint32_t alpha = kOpaque ? 0xFFu : p[0];
            const std::uint32_t word = alpha << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
            // Copied with memcpy so that the destination need not be aligned for a 32-bit store.
            std::memcpy(at, &word, 4);
        }
        // With width 4 and 26 bytes available, whole is 6: row 0 takes pixels 0 to 3, row 1 stops
        // after pixel 5, and 6 < 8 ends the work. The remaining pixels keep what they held.
        if (i < (static_cast<std::size_t>(y) + 1) * width) return;  // the samples ran out in this row
    }
}

// Writes the interleaved scratch bytes (available of them hold data) into the image's pixels.
void Unpack(const std::uint8_t* scratch, std::size_t available, int encoding, qvImage* image) {
    // The packer and writer are chosen by the image, not by the encoding, so the same samples can
    // be stored in whatever pixel format the image really has.
    const qvColourPacker pack = qv_Image_GetColourPacker(image);
    const qvRunWriter write = qv_Image_GetRunWriter(image);
    const bool fourBytes = encoding != kQvImgEncoding88 && encoding != kQvImgEncodingClut4 &&
                           encoding != kQvImgEncodingAlpha && encoding != kQvImgEncodingClut8;
    // The fast path is taken only when the image's own functions are the ones it imitates; a
    // change to either of them must be repeated in UnpackArgb32. The width test matters because
    // that function converts the width to an unsigned size, where a negative one would become
    // huge.
    if (fourBytes && write == qv_RunWriter_32 && image->bytesPerPixel == 4 && image->width > 0) {
        if (pack == qv_Pack_ARGB) return UnpackArgb32<false>(scratch, available, image);
        if (pack == qv_Pack_OpaqueARGB) return UnpackArgb32<true>(scratch, available, image);
    }
    const int width = image->width;
    const int height = image->height;
    // Counts pixels over the whole image and is not reset per row. Each case checks that its
    // sample is complete before reading it, and leaves the function at the first that is not, so
    // short data fills the top of the image and leaves the rest untouched.
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* at = image->cpuPixels + static_cast<std::size_t>(y) * image->pitch;
        for (int x = 0; x < width; ++x, ++i) {
            std::uint32_t value;
            switch (encoding) {
                case kQvImgEncoding88:
                    if (2 * i + 2 > available) return;
                    value = pack(scratch[2 * i], scratch[2 * i + 1], 0, 0);
                    break;
                case kQvImgEncodingClut4: {
                    // Even pixels take the high nibble and odd ones the low. In an image 3 wide,
                    // row 1 starts at pixel 3, the low nibble of byte 1, as rows are not aligned
                    // to bytes.
                    if (i / 2 >= available) return;
                    const std::uint8_t pair = scratch[i / 2];
                    value = pack((i & 1) ? (pair & 0x0F) : (pair >> 4), 0, 0, 0);
                    break;
                }
                case kQvImgEncodingAlpha: case kQvImgEncodingClut8:
                    if (i >= available) return;
                    value = pack(scratch[i], 0, 0, 0);
                    break;
                default:
                    if (4 * i + 4 > available) return;
                    value = pack(scratch[4 * i], scratch[4 * i + 1], scratch[4 * i + 2], scratch[4 * i + 3]);
                    break;
            }
            at = write(at, value, 1, image);
        }
    }
}

// Plane sizes at the start of a planar payload; false when they do not fit in it.
bool ReadPlaneSizes(const std::uint8_t* payload, std::size_t size, int count, std::size_t* offsets, std::size_t* sizes) {
    // The sizes stand together at the front, and the planes follow back to back in the same order.
    const std::size_t table = static_cast<std::size_t>(count) * 4;
    if (size < table) return false;
    std::size_t at = table;
    for (int k = 0; k < count; ++k) {
        sizes[k] = QV::LittleEndian::ReadU32(payload + 4 * k);
        // at never exceeds size, so the subtraction cannot wrap, whereas adding an untrusted
        // 32-bit size first might. For three planes in 40 bytes, sizes 10, 8 and 10 give offsets
        // 12, 22 and 30 and end exactly at 40; a last size of 11 is refused.
        if (sizes[k] > size - at) return false;
        offsets[k] = at;
        at += sizes[k];
    }
    return true;
}

// A planar payload into the scratch buffer; false when its table does not fit.
bool DecodePlanar(const std::uint8_t* payload, std::size_t size, int encoding, int method, std::size_t pixels,
                  std::size_t width, std::uint8_t* scratch) {
    // Run-length payloads carry an alpha plane even for encoding 5. For the other methods that
    // encoding has three planes, which start at byte 1 of each pixel; byte 0 is never written and
    // keeps the caller's 0xFF, so the pixels come out opaque.
    const bool fourPlanes = method == 0 || encoding == kQvImgEncodingPlanar8888;
    const int count = fourPlanes ? 4 : 3;
    const int first = fourPlanes ? 0 : 1;
    std::size_t offsets[4] = {};
    std::size_t sizes[4] = {};
    if (!ReadPlaneSizes(payload, size, count, offsets, sizes)) return false;
    for (int k = 0; k < count; ++k) {
        std::uint8_t* destination = scratch + first + k;
        const std::uint8_t* plane = payload + offsets[k];
        switch (method) {
            // The destination already starts first + k bytes into the scratch buffer, so the room
            // is shortened by as much: for 16 pixels, plane 2 of four may use 62 of the 64 bytes.
            // The Huffman and neighbour decoders are bounded by the pixel count and a step of 4
            // instead.
            case 0: qv_Rle_DecodePlane(destination, plane, sizes[k], pixels * 4 - static_cast<std::size_t>(first + k)); break;
            case 1: qv_Huffman_Decode(plane, sizes[k], destination, pixels, 4); break;
            // The neighbour decoder takes its input length in bits, hence the factor 8.
            case 2: qv_PixelCoder_Decode(plane, sizes[k] * 8, destination, pixels, width, 4); break;
            default: break;
        }
    }
    return true;
}

// Replaces the image's extra block with a copy of the one at the cursor. On failure the cursor and
// the old block are both kept, because the old one is freed only after the new one has been
// allocated and filled.
bool ReadExtraBlock(qvImgCursor* cursor, qvImage* image) {
    if (cursor->Remaining() < 4) return false;
    const std::uint32_t length = QV::LittleEndian::ReadU32(cursor->At());
    // The first test relies on the four length bytes being present, or the subtraction would wrap.
    // The second keeps the length inside the signed 32-bit extraSize.
    if (length > cursor->Remaining() - 4 || length > 0x7FFFFFFFu) return false;
    // An empty block still gets one byte, so extra is non-null and a present block of length 0 can
    // be told from none.
    void* block = qv_Mem_Alloc(length ? length : 1, 0);
    if (!block) return false;
    std::memcpy(block, cursor->At() + 4, length);
    qv_Mem_Free(image->extra);
    image->extra = block;
    image->extraSize = static_cast<std::int32_t>(length);
    cursor->position += 4 + static_cast<std::size_t>(length);
    return true;
}

// Fails a record: the image made for it is released, the code recorded.
qvImage* FailRecord(qvImage* made, int code) {
    // The code is set after the release, so nothing the release does to the error state can hide
    // the reason. Callers pass null for made when the image belongs to someone else.
    if (made) qv_Image_Release(made);
    qv_Image_SetError(code);
    return nullptr;
}

// Detaches every image after first and releases them (first and whatever owns it are left alone).
void ReleaseFollowers(qvImage* first) {
    qvImage* follower = first->next;
    if (!follower) return;
    // Both links are cut before the release, so that releasing the followers cannot reach first
    // through them.
    first->next = nullptr;
    follower->previous = nullptr;
    qv_Image_Release(follower);
}

// Expects previous to be the end of the chain, since its next pointer is overwritten.
void LinkAfter(qvImage* previous, qvImage* image) {
    previous->next = image;
    image->previous = previous;
    previous->flagsB |= kQvImageB_Chained;
    image->flagsB |= kQvImageB_Chained;
}

std::uint32_t ContextImageFlags(const QV::ImageContext* context) { return context ? context->GetImageFlags() : 0; }

// The most pixels a record's payload can fill, from what its densest code can give: a raw payload one
// pixel per sample it holds (two per byte for CLUT4); a run-length packet of two bytes (five for four-byte
// elements) stands for 127 elements; the Huffman and neighbour codes spend at least one bit on each byte
// they give (the writer's trees have no code of no bits); a method no decoder knows gives nothing. A
// header that claims more is refused before the image is made: a file of a hundred bytes must not cost
// an image of a gigabyte it could never fill.
std::uint64_t MostPixels(const qvImgHeader& header) {
    // Held in 64 bits, because 8 * size or 254 * (size / 2) can exceed 32 bits for a large payload
    // size.
    const std::uint64_t size = header.payloadSize;
    const int encoding = header.encoding;
    const bool planar = encoding == kQvImgEncodingPlanar888 || encoding == kQvImgEncodingPlanar8888;
    const bool bytes = encoding == kQvImgEncodingAlpha || encoding == kQvImgEncodingClut8;
    const bool nibbles = encoding == kQvImgEncodingClut4;
    const bool pairs = encoding == kQvImgEncoding88;
    constexpr std::uint64_t kRun = kQvRleMaxCount;
    // A raw payload of 100 bytes fills at most 100 ALPHA or CLUT8 pixels, 200 of CLUT4, 50 of
    // encoding 88 and 25 of the four-byte kinds.
    if (!(header.flagsA & kQvImgA_Compressed)) return bytes ? size : nibbles ? 2 * size : pairs ? size / 2 : size / 4;
    const int method = header.flagsB & kQvImgB_MethodMask;
    if (method > 2) return 0;
    if (planar) return method == 0 ? kRun * (size / 2) : 8 * size;  // each plane a byte per pixel
    // Encoding 88 falls under the four-byte bound here because qv_Img_ReadPixels sends it to the
    // 32-bit run-length decoder too. A change to that dispatch has to be matched in this line.
    if (method == 0) return bytes ? kRun * (size / 2) : nibbles ? 2 * kRun * (size / 2) : kRun * (size / 5);
    // Huffman and neighbour codes give the scratch bytes of the encoding.
    const std::uint64_t samples = 8 * size;
    // For 100 coded bytes there are at most 800 samples: 800 pixels of a byte each, 1,600 of
    // CLUT4, 400 of encoding 88 or 200 of four bytes.
    return bytes ? samples : nibbles ? 2 * samples : pairs ? samples / 2 : samples / 4;
}

// Entries of the palette that follows the header (0 for encodings without one).
std::size_t PaletteEntries(int encoding) {
    // These counts size both the early length check in qv_Img_ReadRecord and the read in
    // qv_Img_ReadPalette, and must not exceed the 256 colours that the latter has room for.
    if (encoding == kQvImgEncodingClut4) return 16;
    if (encoding == kQvImgEncodingClut8) return 256;
    return 0;
}

}  // namespace

bool qv_Img_ReadHeader(qvImgCursor* cursor, qvImgHeader* header) { return ParseHeader(cursor, header, "IMAGEMAP"); }

bool qv_Img_ReadNameHeader(qvImgCursor* cursor, qvImgHeader* header) { return ParseHeader(cursor, header, "IMG_NAME"); }

bool qv_Img_SkipNameRecord(const qvImage*, qvImgCursor* cursor) {
    QV_ASSERT_MSG(cursor, "qv_Img_SkipNameRecord needs its cursor");
    // Works on a copy, so a record whose name is cut short leaves the caller's cursor at its tag.
    qvImgCursor probe = *cursor;
    qvImgHeader header{};
    if (!qv_Img_ReadNameHeader(&probe, &header) || header.payloadSize > probe.Remaining()) return false;
    // The name is not used: no writer emits these records, and nothing reads them back.
    probe.position += header.payloadSize;
    *cursor = probe;
    return true;
}

bool qv_Img_ReadPalette(qvImgCursor* cursor, int encoding, qvImage* image) {
    const std::size_t entries = PaletteEntries(encoding);
    // An encoding without a palette counts as success and leaves the cursor alone, so callers need
    // not test for one first.
    if (entries == 0) return true;
    // Three planes of one byte per entry: 48 bytes for CLUT4, 768 for CLUT8.
    if (cursor->Remaining() < 3 * entries) return false;
    const std::uint8_t* red = cursor->At();
    const std::uint8_t* green = red + entries;
    const std::uint8_t* blue = green + entries;
    std::uint32_t colours[256];
    for (std::size_t i = 0; i < entries; ++i)
        colours[i] = std::uint32_t{red[i]} << 16 | std::uint32_t{green[i]} << 8 | blue[i];
    // The palette rule (opaque entries, white filler, entry 0 clear for one-bit alpha) is the image's.
    qv_Image_SetPalette(image, colours, static_cast<int>(entries));
    // The image having no palette afterwards is how a failed set shows; the cursor then stays
    // before the planes.
    if (!image->palette) return false;
    cursor->position += 3 * entries;
    return true;
}

bool qv_Img_ApplyHeaderFlags(const qvImgHeader& header, int mode, int* format, std::uint8_t flagRecord[5],
                             std::uint32_t* creationFlags) {
    // An unknown mode is turned away before any output is written. An unknown encoding is not: the
    // outputs are filled, with format 0, and only the result is false. Each output pointer may be
    // null.
    if (mode != kQvImgHeaderMode_ImageMap && mode != kQvImgHeaderMode_Compact) return false;
    const int read = FormatFor(header.encoding, true);
    if (format) *format = read;
    if (creationFlags) *creationFlags = CreationFlags(header, 0);
    if (flagRecord) {
        std::memset(flagRecord, 0, 5);
        if (mode == kQvImgHeaderMode_Compact) {
            // A compact header keeps its flags in the image's own byte layout; only the size is judged here.
            flagRecord[0] = header.flagsA;
            flagRecord[1] = header.flagsB;
            // Zero-filled above, so byte D holds nothing but this mark in compact mode.
            if (!qv_IsPowerOfTwo(header.width) || !qv_IsPowerOfTwo(header.height)) flagRecord[3] |= kQvImageD_NonPowerOfTwo;
            return read != 0;
        }
        if (header.flagsA & kQvImgA_OneBitAlpha) flagRecord[0] |= kQvImageA_OneBitAlpha;
        if (header.flagsA & kQvImgA_KeepUncompressed) flagRecord[0] |= kQvImageA_KeepUncompressed;
        if (header.flagsA & kQvImgA_Flag80) flagRecord[0] |= kQvImageA_Flag80;
        if (header.flagsA & kQvImgA_NonPowerOfTwoOk) flagRecord[1] |= kQvImageB_NonPowerOfTwoOk;
        if (header.flagsA & kQvImgA_NoMips) flagRecord[1] |= kQvImageB_NoMips;
        if (header.flagsB & kQvImgB_FlagC08) flagRecord[2] |= kQvImageC_Flag08;
        if (header.flagsB & kQvImgB_FlagC10) flagRecord[2] |= kQvImageC_Flag10;
        if (header.flagsB & kQvImgB_SRGB) flagRecord[3] |= kQvImageD_SRGB;
        if (header.flagsB & kQvImgB_FlagD80) flagRecord[3] |= kQvImageD_Flag80;
    }
    return read != 0;
}

bool qv_Img_ReadPixels(const qvImgHeader& header, qvImgCursor* cursor, qvImage* image) {
    QV_ASSERT_MSG(cursor, "qv_Img_ReadPixels needs its cursor");
    // Checked against the buffer before the cursor moves; everything below may then read size
    // bytes from payload freely.
    if (header.payloadSize > cursor->Remaining()) return false;
    const std::uint8_t* payload = cursor->At();
    const std::size_t size = header.payloadSize;
    cursor->position += size;
    // With no CPU pixels to fill, the payload still counts as read. The cursor has already passed
    // it, so the next record is found where it should be.
    if (!image->cpuPixels) return true;
    const std::size_t width = header.width;
    const std::size_t pixels = width * header.height;
    const int encoding = header.encoding;
    const bool planar = encoding == kQvImgEncodingPlanar888 || encoding == kQvImgEncodingPlanar8888;
    if (!(header.flagsA & kQvImgA_Compressed)) {
        Unpack(payload, size, encoding, image);
        return true;
    }
    // The header counts methods from 0, one less than the kQvImgMethod constants: 0 here is
    // run-length, which those call 1.
    const int method = header.flagsB & kQvImgB_MethodMask;
    // Interleaved run-length data is decoded straight into the image. The other combinations first
    // fill a scratch buffer with the raw layout and then share Unpack with uncompressed payloads.
    if (method == 0 && !planar) {
        switch (encoding) {
            case kQvImgEncodingAlpha: qv_Rle_DecodeAlpha(payload, size, image); break;
            case kQvImgEncodingClut4: qv_Rle_DecodeClut4(payload, size, image); break;
            case kQvImgEncodingClut8: qv_Rle_DecodeClut8(payload, size, image); break;
            default: qv_Rle_DecodeImage32(payload, size, image); break;
        }
        return true;
    }
    if (method > 2) return true;  // an unknown method decodes nothing
    const std::size_t bytes = ScratchBytes(planar ? kQvImgEncoding8888 : encoding, pixels);
    // The 0xFF fill decides what a short or damaged code leaves behind: samples the decoder never
    // reaches read as 255, and the absent alpha of a three-plane payload reads as opaque.
    std::vector<std::uint8_t> scratch(bytes, 0xFF);
    if (planar) {
        if (!DecodePlanar(payload, size, encoding, method, pixels, width, scratch.data())) return false;
    } else if (method == 1) {
        qv_Huffman_Decode(payload, size, scratch.data(), bytes, 1);
    } else {
        // The neighbour decoder wants its row length in scratch bytes. For a width of 64 that is
        // 32 for CLUT4, 256 for four-byte pixels, 128 for encoding 88 and 64 otherwise. A CLUT4
        // image one pixel wide would give 0, so at least 1 is passed.
        std::size_t rowLength = width;
        if (encoding == kQvImgEncodingClut4) rowLength = width / 2;
        else if (bytes == pixels * 4) rowLength = width * 4;
        else if (encoding == kQvImgEncoding88) rowLength = width * 2;
        qv_PixelCoder_Decode(payload, size * 8, scratch.data(), bytes, rowLength ? rowLength : 1, 1);
    }
    Unpack(scratch.data(), bytes, planar ? kQvImgEncoding8888 : encoding, image);
    return true;
}

qvImage* qv_Img_ReadRecord(const char* name, qvImgCursor* cursor, qvImage* existing, int face, std::uint32_t extraFlags,
                           bool reuse, bool checkerOnly) {
    QV_ASSERT_MSG(cursor, "qv_Img_ReadRecord needs its cursor");
    // All reading goes through this copy, and the caller's cursor moves only once the whole record
    // has succeeded.
    qvImgCursor at = *cursor;
    qvImgHeader header{};
    if (!qv_Img_ReadHeader(&at, &header)) return FailRecord(nullptr, kQvImageErrorUnrecognised);
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    // No payload may exceed four bytes per pixel, coded or not: a 2 x 2 image allows 16 bytes.
    if (header.payloadSize > pixels * 4) return FailRecord(nullptr, kQvImageErrorTooLarge);
    const int format = FormatFor(header.encoding, false);
    if (format == 0) return FailRecord(nullptr, kQvImageErrorNoImage);
    // A 4,096 x 4,096 run-length image of encoding 1 with a 100-byte payload is stopped here: it
    // claims 16,777,216 pixels, but 20 packets of 127 give at most 2,540.
    if (pixels > MostPixels(header)) return FailRecord(nullptr, kQvImageErrorTooLarge);
    // The palette and payload must be in the buffer before the image its header describes is made (or an
    // offered one reshaped): a short file must not cost an image of the size it claims.
    const std::size_t paletteBytes = 3 * PaletteEntries(header.encoding);
    // Must stay ahead of the payload test, whose subtraction would wrap if the palette did not
    // fit.
    if (paletteBytes > at.Remaining()) return FailRecord(nullptr, kQvImageErrorUnrecognised);
    if (header.payloadSize > at.Remaining() - paletteBytes) return FailRecord(nullptr, kQvImageErrorTooLarge);

    qvImage* image = nullptr;
    // Set only when this call created the image, and it is what FailRecord releases. An image
    // supplied by the caller, reused or a cube in assembly, is left to its owner on failure.
    qvImage* made = nullptr;
    if (face > 0) {
        // The next face of a cube being assembled: the same size and format as the first.
        if (!existing || !qv_Image_IsCube(existing) || face >= kQvImgCubeFaces || existing->width != header.width ||
            existing->height != header.height || existing->format != format)
            return FailRecord(nullptr, kQvImageErrorUnrecognised);
        image = existing;
    } else {
        // Header flags shape the image only on this path. Later cube faces add pixels, and a
        // palette or extra block if they have one, but keep the flags of the first face.
        std::uint32_t flags = CreationFlags(header, extraFlags);
        if (header.flagsB & kQvImgB_FlagD80) flags |= kQvCreateFromHeaderD80;
        // Checker-only loads keep CPU pixels of their own for the checkerboard; no texture is made.
        if (checkerOnly) flags |= kQvImageCreate_CpuOnly;
        image = qv_Image_Create(header.width, header.height, format, flags, name, reuse ? existing : nullptr);
        if (!image) return FailRecord(nullptr, kQvImageErrorNoImage);
        if (image != existing) made = image;
        ApplyRecordFlags(header, image);
    }
    if (!qv_Img_ReadPalette(&at, header.encoding, image)) return FailRecord(made, kQvImageErrorUnrecognised);

    if (checkerOnly) {
        if (header.payloadSize > at.Remaining()) return FailRecord(made, kQvImageErrorTooLarge);
        at.position += header.payloadSize;
        qv_Image_FillChecker(image, kQvCheckerDark, kQvCheckerLight, kQvCheckerCells, kQvCheckerCells);
    } else {
        const int lockFace = qv_Image_IsCube(image) ? face : -1;
        // A CPU-only image may go on after a failed lock, since its pixels are in memory already.
        // The unlock below is then skipped, as nothing was locked.
        const bool cpuOnly = (image->flagsC & kQvImageC_CpuOnly) != 0;
        const int lockCode = qv_Image_Lock(image, kQvImageLockWrite, lockFace);
        if (lockCode != 0 && !cpuOnly) return FailRecord(made, lockCode);
        const bool read = qv_Img_ReadPixels(header, &at, image);
        // Unlocked before the read result is judged, so a failed payload does not leave a caller's
        // image locked.
        const int unlockCode = lockCode == 0 ? qv_Image_Unlock(image, lockFace) : 0;
        if (!read) return FailRecord(made, kQvImageErrorTooLarge);
        // For a cube face the answer "not locked" is accepted and does not fail the record.
        if (unlockCode != 0 && !(unlockCode == kQvImageErrorNotLocked && lockFace >= 0)) return FailRecord(made, unlockCode);
    }
    // Comes last because the block lies behind the payload. On a cube, each face that has one
    // replaces the block before it.
    if ((header.flagsA & kQvImgA_ExtraBlock) && !ReadExtraBlock(&at, image)) return FailRecord(made, kQvImageErrorUnrecognised);
    *cursor = at;
    return image;
}

// Tries a TDX entry first if allowed, then walks records from the start of the buffer. Each image
// record joins the chain, except that those after a cube's first face fill its faces 1 to 5; the
// first unknown tag ends the walk, and what stands there decides between success, the DDS reader
// and failure.
qvImage* qv_Img_ReadBuffer(const char* name, const void* buffer, std::size_t size, const QV::ImageContext* context,
                           qvImage* existing, bool allowTdx) {
    if (!buffer) {
        qv_Image_SetError(kQvImageErrorNoImage);
        return nullptr;
    }
    const std::uint32_t loadFlags = ContextImageFlags(context);
    const std::uint8_t* entry = nullptr;
    std::size_t entrySize = 0;
    // The container takes precedence over any records, and its image is always a new one: existing
    // is not used on this path.
    if (allowTdx && qv_Tdx_FindInContainer(buffer, size, &entry, &entrySize)) {
        qvImage* image = qv_Image_Allocate(name);
        if (!image) return nullptr;
        if (!qv_Tdx_ReadFromMemory(image, entry, entrySize, loadFlags)) {
            qv_Image_Release(image);
            return nullptr;
        }
        return image;
    }

    const bool checkerOnly = (loadFlags & kQvImgLoad_CheckerOnly) != 0;
    // Of the context's load flags only this bit is handed to the records, directly as a creation
    // flag; the checker flag travels as a separate argument.
    const std::uint32_t extraFlags = loadFlags & kQvImgLoad_CpuOnly;
    qvImgCursor cursor{static_cast<const std::uint8_t*>(buffer), size, 0};
    qvImage* first = nullptr;
    qvImage* last = nullptr;
    qvImage* cube = nullptr;
    int facesRead = 0;
    int count = 0;
    // The code is saved and set again around the release, which might disturb it. When the chain
    // starts with the caller's existing image, only the images added behind it are released;
    // otherwise the chain belongs to this call and goes as a whole.
    auto fail = [&]() -> qvImage* {
        const int code = qv_Image_GetError();
        if (first && first == existing) ReleaseFollowers(first);
        else if (first) qv_Image_Release(first);
        qv_Image_SetError(code);
        return nullptr;
    };
    while (cursor.Remaining() > 0) {
        if (TagIs(cursor, "IMAGEMAP")) {
            if (cube && facesRead < kQvImgCubeFaces) {
                if (!qv_Img_ReadRecord(name, &cursor, cube, facesRead, extraFlags, false, checkerOnly)) return fail();
                ++facesRead;
                continue;
            }
            // Whatever follows the sixth face is not read, and the images gathered so far are the
            // answer.
            if (cube) return first;  // a record after the sixth face ends the cube map
            std::string memberName = name ? name : "";
            if (count > 0) {
                // Sixteen characters hold the blank, the hash sign, any int and the terminator.
                // Followers take the first image's own name when it has one: "sky", then "sky #1",
                // "sky #2".
                char suffix[16];
                std::snprintf(suffix, sizeof suffix, " #%d", count);
                memberName = std::string(first && first->name ? first->name : (name ? name : "")) + suffix;
            }
            // Only record 0 may reuse the offered image; passing it again would reshape the image
            // that already heads the chain.
            qvImage* image = qv_Img_ReadRecord(memberName.c_str(), &cursor, count == 0 ? existing : nullptr, 0, extraFlags,
                                               count == 0 && existing, checkerOnly);
            if (!image) return fail();
            if (!first) first = image;
            else LinkAfter(last, image);
            last = image;
            ++count;
            if (qv_Image_IsCube(image)) {
                cube = image;
                // The record that made the cube was face 0, so the next one is read as face 1.
                facesRead = 1;
            }
        } else if (TagIs(cursor, "IMG_NAME")) {
            if (!qv_Img_SkipNameRecord(last, &cursor)) {
                qv_Image_SetError(kQvImageErrorUnrecognised);
                return fail();
            }
        } else {
            break;
        }
    }
    // Bytes behind an end tag are ignored. A buffer that is empty or holds nothing but name
    // records is an error, since no image came of it.
    if (cursor.Remaining() == 0 || TagIs(cursor, "IMAGEEND")) {
        if (!first) qv_Image_SetError(kQvImageErrorUnrecognised);
        return first;
    }
    // Considered only while no image has been made, so DDS data behind a valid record counts as an
    // unknown tag and fails the whole read.
    if (!first && cursor.Remaining() >= 3 && std::memcmp(cursor.At(), "DDS", 3) == 0)
        return qv_Image_CreateFromDDSMemory(name, cursor.At(), cursor.Remaining());
    qv_Image_SetError(kQvImageErrorUnrecognised);
    return fail();
}

qvImage* qv_Img_ScrungeImage(const char* name, const void* data, std::size_t size, const QV::ImageContext*) {
    qv_DebugPrintf("Scrunging QV Image %s \n", name ? name : "");
    if (!data) return nullptr;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The sum is compared rather than size - 8, which would wrap for a buffer shorter than a tag.
    for (std::size_t offset = 0; offset + kQvImgTagSize <= size; ++offset) {
        if (std::memcmp(bytes + offset, "IMAGEMAP", kQvImgTagSize) != 0) continue;
        qvImgCursor cursor{bytes, size, offset};
        qvImgCursor probe = cursor;
        qvImgHeader header{};
        // The search ends at the first tag found: if the header there does not parse or announces
        // no extra block, the answer is null and later tags are not tried. The probe leaves cursor
        // at the tag, where qv_Img_ReadRecord needs it.
        if (!qv_Img_ReadHeader(&probe, &header) || !(header.flagsA & kQvImgA_ExtraBlock)) return nullptr;
        return qv_Img_ReadRecord(name, &cursor, nullptr, 0, kQvImgLoad_CpuOnly, false, false);
    }
    return nullptr;
}

int qv_Img_ReadHeaderFromFile(const char* path, qvImgHeader* header) {
    if (!path) return kQvImgErrorFile;
    qvFileHandle* file = qv_FOpen(path, "rb");
    if (!file) return kQvImgErrorFile;
    const std::uint64_t length = qv_FSize(file);
    int code = 0;
    std::uint8_t bytes[kQvImgLongHeaderSize];
    // The full 28 bytes are asked for before the version is known, so even a version-256 header of
    // 24 bytes needs four more behind it.
    if (length < kQvImgLongHeaderSize) {
        code = kQvImageErrorTooLarge;
    } else if (qv_FRead(file, bytes, sizeof bytes, false) != sizeof bytes) {
        code = kQvImgNoHeader;
    } else {
        qvImgCursor cursor{bytes, sizeof bytes, 0};
        qvImgHeader parsed{};
        code = qv_Img_ReadHeader(&cursor, &parsed) ? 0 : kQvImgNoHeader;
        // The caller's header is written only on success, and a null one turns the call into a
        // plain check. Every path after the open reaches the single close below.
        if (code == 0 && header) *header = parsed;
    }
    qv_FClose(file);
    return code;
}
