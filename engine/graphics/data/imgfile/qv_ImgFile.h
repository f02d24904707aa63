// IMG image files: a run of IMAGEMAP records, each one image (or one face of a cube map) with an optional
// palette, a pixel payload stored raw or compressed (qv_ImgRle.h, qv_Huffman.h, qv_PixelCoder.h) and an
// optional extra block. Several records form a chain (frames) or the six faces of a cube map; an
// "IMAGEEND" tag may end the file. All values are little-endian and read field by field.
//
//   record header (24 bytes, version 256; 28 bytes, version 257)
//     0 8  magic "IMAGEMAP" ("IMG_NAME": a name record, payload size = name length, name bytes follow)
//     8 2  version        10 1 flags A     11 1 flags B     12 1 encoding    13 3 zero
//     16 4 payload size   20 2 width       22 2 height      24 4 header value (257 only; 100 otherwise)
//   then the palette (encodings 3 and 4: all reds, then greens, then blues; 16 or 256 entries), the
//   payload (payload-size bytes), and with flags A 0x10 the extra block (u32 length, bytes).
//
//   encoding  written for        read as        raw payload per pixel
//     0       888, 565, 332      X8R8G8B8       alpha, red, green, blue
//     1       4444, 8888, 1555   8888           alpha, red, green, blue
//     2       ALPHA              ALPHA          alpha
//     3       CLUT4              CLUT4          a nibble (high first; an odd last pixel in a high nibble)
//     4       CLUT8              CLUT8          index
//     5, 6    planar 0 and 1     as 0 and 1     u32 plane sizes, then coded planes (alpha, red, green, blue;
//                                               three planes red, green, blue for 0 unless run-length)
//     9       -                  88             two bytes
//
// Outside input: every size, count and offset is checked against the buffer before anything is read;
// a record that fails releases what it made, and the whole read answers null with the image error code
// (qv_ImageErrors.h): 24 no image or an unknown encoding, 30 cannot be written, 41 a payload larger than
// the image, running past the buffer, or too small to fill the image its header claims however densely
// it is coded, 59 an unrecognised tag or a block cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class qvImage;
struct qvFileHandle;
namespace QV {
class ImageContext;
namespace Graphics {
class GpuResource;
}
}  // namespace QV

inline constexpr std::uint16_t kQvImgVersionShort = 256;  // 24-byte header
inline constexpr std::uint16_t kQvImgVersionLong = 257;   // 28-byte header with the header value
inline constexpr std::size_t kQvImgShortHeaderSize = 24;
inline constexpr std::size_t kQvImgLongHeaderSize = 28;
inline constexpr std::size_t kQvImgTagSize = 8;
inline constexpr std::uint32_t kQvImgDefaultHeaderValue = 100;  // what a version-256 record reads as
inline constexpr int kQvImgCubeFaces = 6;
inline constexpr int kQvImgErrorFile = 20;  // a file that cannot be opened, read or written

// ---- Flags A of a record -------------------------------------------------------------------------
inline constexpr std::uint8_t kQvImgA_KeepUncompressed = 0x01;  // image A 0x40
inline constexpr std::uint8_t kQvImgA_Compressed = 0x02;        // method in flags B bits 0-2
inline constexpr std::uint8_t kQvImgA_OneBitAlpha = 0x04;       // image A 0x04
inline constexpr std::uint8_t kQvImgA_Flag80 = 0x08;            // image A 0x80
inline constexpr std::uint8_t kQvImgA_ExtraBlock = 0x10;        // an extra block follows the payload
inline constexpr std::uint8_t kQvImgA_NonPowerOfTwoOk = 0x20;   // image B 0x02
inline constexpr std::uint8_t kQvImgA_NoMips = 0x40;            // image B 0x08
inline constexpr std::uint8_t kQvImgA_CubeFace = 0x80;          // one face of a cube map

// ---- Flags B of a record -------------------------------------------------------------------------
inline constexpr std::uint8_t kQvImgB_MethodMask = 0x07;        // 0 run-length, 1 Huffman, 2 neighbour coding
inline constexpr std::uint8_t kQvImgB_FlagC08 = 0x08;           // image C 0x08
inline constexpr std::uint8_t kQvImgB_FlagC10 = 0x10;           // image C 0x10
inline constexpr std::uint8_t kQvImgB_SRGB = 0x20;              // image D 0x04
inline constexpr std::uint8_t kQvImgB_FlagD80 = 0x40;           // image D 0x80

// ---- Payload encodings ---------------------------------------------------------------------------
inline constexpr std::uint8_t kQvImgEncoding888 = 0;
inline constexpr std::uint8_t kQvImgEncoding8888 = 1;
inline constexpr std::uint8_t kQvImgEncodingAlpha = 2;
inline constexpr std::uint8_t kQvImgEncodingClut4 = 3;
inline constexpr std::uint8_t kQvImgEncodingClut8 = 4;
inline constexpr std::uint8_t kQvImgEncodingPlanar888 = 5;
inline constexpr std::uint8_t kQvImgEncodingPlanar8888 = 6;
inline constexpr std::uint8_t kQvImgEncoding88 = 9;

// Compression methods as qv_Img_CompressPlane and qv_Img_SetMethod count them (0: none or try all).
inline constexpr int kQvImgMethodNone = 0;
inline constexpr int kQvImgMethodRle = 1;
inline constexpr int kQvImgMethodHuffman = 2;
inline constexpr int kQvImgMethodNeighbour = 3;

// Load flags of an image context that the reader honours.
inline constexpr std::uint32_t kQvImgLoad_CpuOnly = 0x20;          // records read as CPU-only images
inline constexpr std::uint32_t kQvImgLoad_CheckerOnly = 0x200000;  // a 2 x 2 checkerboard, payload skipped

struct qvImgHeader {
    char magic[kQvImgTagSize];
    std::uint16_t version;
    std::uint8_t flagsA;
    std::uint8_t flagsB;
    std::uint8_t encoding;
    std::uint32_t payloadSize;
    std::uint16_t width;
    std::uint16_t height;
    std::uint32_t headerValue;
};

// A bounded read position in an IMG buffer.
struct qvImgCursor {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
    std::size_t Remaining() const { return position < size ? size - position : 0; }
    const std::uint8_t* At() const { return data + position; }
};

// ---- Writing -------------------------------------------------------------------------------------------
// One image's records (six for a cube map); empty with the image error code set (24 no image, 30 an
// image that cannot be written, or the lock's code).
std::vector<std::uint8_t> qv_Img_SerialiseImage(qvImage* image);
// Serialises the image into the open file: 0, or the error code (20 when the file takes fewer bytes).
int qv_Img_WriteImageToFile(qvImage* image, qvFileHandle* file);
// Writes the image to path + ".img": 0, the error code, or 20 when the file cannot be opened.
int qv_Img_SaveImage(qvImage* image, const char* path);
// Writes the image and every image after it in its chain into one file (path as given when it has an
// extension, else path + ".img"): 0 when the last was written, else the failing image's code; 20 when
// the file cannot be opened.
int qv_Img_SaveChain(qvImage* image, const char* path);
// The object-file writer's image hook: an image (nothing for another resource, or an unnamed image) is
// written to folder + the file name of its name + ".img": 0 or the writer's code.
int qv_Img_SaveForObjectFile(QV::Graphics::GpuResource* resource, const char* folder);
// Codes one plane of length bytes into output (length bytes): the method used (1 run-length, 2 Huffman,
// 3 neighbour coding) with its size in outSize, or 0. Method 0 tries run-length, neighbour coding and
// Huffman and keeps the smallest output strictly smaller than the input; 1..3 try only that method.
// wordCoder picks the 32-bit run-length form; rowLength is the neighbour coder's elements per row.
int qv_Img_CompressPlane(const std::uint8_t* plane, std::size_t length, std::uint8_t* output, std::size_t* outSize,
                         int method, bool wordCoder, std::size_t rowLength);
// 257 with a 28-byte header when image flag C 0x08 or C 0x10 is set, else 256 with 24.
int qv_Img_GetHeaderKind(const qvImage* image, std::size_t* headerSize);
// Records the method (0 none, 1..3 as above) and the payload size in a header.
void qv_Img_SetMethod(int method, qvImgHeader* header, std::uint32_t size);
// Bytes a file of the image would take at most (0 for formats IMG does not write); the chain's sum when
// wholeChain is set.
std::uint32_t qv_Img_EstimateSize(const qvImage* image);
std::uint32_t qv_Img_EstimateChainSize(const qvImage* image, bool wholeChain);

// ---- Reading ------------------------------------------------------------------------------------------
// The first image of the chain in the buffer (named name; followers "name #1", "name #2"...), or null
// with the error code set. existing is offered for the first record. With allowTdx, a TDX container at
// the end of the buffer is read instead when it holds a "TDX_PC00" entry; a buffer of DDS data goes to
// the DDS reader.
qvImage* qv_Img_ReadBuffer(const char* name, const void* buffer, std::size_t size, const QV::ImageContext* context,
                           qvImage* existing, bool allowTdx);
// The image of the record at the cursor (advanced past it). face > 0 reads that face into existing (a
// cube being assembled); otherwise existing (when reuse is set) or a new image named name is set up.
qvImage* qv_Img_ReadRecord(const char* name, qvImgCursor* cursor, qvImage* existing, int face, std::uint32_t extraFlags,
                           bool reuse, bool checkerOnly);
// An IMAGEMAP (or IMG_NAME) header at the cursor, advanced past it; false (cursor unchanged) when the
// magic differs or the header is cut short.
bool qv_Img_ReadHeader(qvImgCursor* cursor, qvImgHeader* header);
bool qv_Img_ReadNameHeader(qvImgCursor* cursor, qvImgHeader* header);
// Steps over an IMG_NAME record; false when it is cut short.
bool qv_Img_SkipNameRecord(const qvImage* image, qvImgCursor* cursor);
// The palette planes of encodings 3 and 4 into the image's 256-entry palette; false when cut short.
bool qv_Img_ReadPalette(qvImgCursor* cursor, int encoding, qvImage* image);
// The creation flags and format a header asks for, and the image flag bytes A..E it sets
// (flagRecord[0..4]). Mode 0 reads an IMAGEMAP header's flag bits; mode 1 a compact header, whose flag
// bytes already follow the image's A and B layout, and marks D 0x10 for a side that is not a power of
// two. False for an encoding outside the table (format 0) or another mode.
inline constexpr int kQvImgHeaderMode_ImageMap = 0;
inline constexpr int kQvImgHeaderMode_Compact = 1;
bool qv_Img_ApplyHeaderFlags(const qvImgHeader& header, int mode, int* format, std::uint8_t flagRecord[5],
                             std::uint32_t* creationFlags);
// The payload into the locked (or CPU-only) image, decoding when flagged; the cursor advances by the
// payload size. False when the payload runs past the buffer.
bool qv_Img_ReadPixels(const qvImgHeader& header, qvImgCursor* cursor, qvImage* image);
// The first IMAGEMAP record (at any offset) that carries an extra block, as a CPU-only image.
qvImage* qv_Img_ScrungeImage(const char* name, const void* data, std::size_t size, const QV::ImageContext* context);
// Reads the first record header of the file at path: 0; 41 a file shorter than 28 bytes; 15 bytes that
// are no header; 20 a path that cannot be opened.
int qv_Img_ReadHeaderFromFile(const char* path, qvImgHeader* header);
