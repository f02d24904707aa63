// TDX texture files: the engine's ready-for-the-GPU texture format, and the table of image file types.
//
// A TDX image is a 16-byte header, an optional extra block, then either the texture's levels in a
// device format (uploaded by qv_TdxUpload.h) or a JPEG stream running to the end of the data.
//
//   header  0 u16 version (must be 512)   2 u16 width   4 u16 height   6 u16 levels stored
//           8 u8 flags 1   9 u8 flags 2   10 u16 not read   12 u32 format code (qv_TdxFormat.h)
//   flags 1 0x04 one-bit alpha (A 0x04)  0x08 has alpha (A 0x08)  0x10 alpha only (D 0x02)
//           0x40 A 0x40  0x80 A 0x80
//   flags 2 0x01 non-power-of-two allowed (B 0x02)  0x02 an extra block follows (u32 length, bytes)
//           0x04 no mips (B 0x08)  0x10 JPEG data  0x20 cube map (kind 7)  0x40 D 0x04  0x80 D 0x80
//
// A TDX image may sit in a container at the end of another buffer: the last 12 bytes are "TDX_DATA"
// and a u32 directory offset; the directory is a run of 16-byte entries (8-byte tag, u32 size, u32
// offset from the buffer's start), "TDX_PC00" being the PC texture and "TDX_DATA" ending the run.
//
// Outside input: every length, offset and count is checked against the data before it is used; a read
// that would run past the end fails (false) with nothing created.
#pragma once

#include <cstddef>
#include <cstdint>

class qvImage;
struct qvFileHandle;

namespace QV {
class DataStream;
class TdxSource;
}  // namespace QV

inline constexpr std::uint16_t kQvTdxVersion = 512;
inline constexpr std::size_t kQvTdxHeaderSize = 16;

// TDX header flags.
inline constexpr std::uint8_t kQvTdxFlags1_OneBitAlpha = 0x04;
inline constexpr std::uint8_t kQvTdxFlags1_HasAlpha = 0x08;
inline constexpr std::uint8_t kQvTdxFlags1_AlphaOnly = 0x10;
inline constexpr std::uint8_t kQvTdxFlags1_Flag40 = 0x40;
inline constexpr std::uint8_t kQvTdxFlags1_Flag80 = 0x80;
inline constexpr std::uint8_t kQvTdxFlags2_NonPowerOfTwoOk = 0x01;
inline constexpr std::uint8_t kQvTdxFlags2_ExtraBlock = 0x02;
inline constexpr std::uint8_t kQvTdxFlags2_NoMips = 0x04;
inline constexpr std::uint8_t kQvTdxFlags2_Jpeg = 0x10;
inline constexpr std::uint8_t kQvTdxFlags2_Cube = 0x20;
inline constexpr std::uint8_t kQvTdxFlags2_SRGB = 0x40;
inline constexpr std::uint8_t kQvTdxFlags2_Flag80 = 0x80;

// Load flags of the TDX readers (an image context's load flags).
inline constexpr std::uint32_t kQvTdxLoad_CpuOnly = 0x20;            // C 0x01: JPEG data into CPU pixels
inline constexpr std::uint32_t kQvTdxLoad_FullResolution = 0x400000; // B 0x02: never drop top levels

struct qvTextureHeader {
    std::uint16_t version;
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t levels;
    std::uint8_t flags1;
    std::uint8_t flags2;
    std::uint16_t unused;
    std::uint32_t formatCode;
};

// Parses 16 header bytes (little-endian, field by field).
qvTextureHeader qv_Tdx_ParseHeader(const std::uint8_t bytes[kQvTdxHeaderSize]);
// Writes a header's 16 bytes.
void qv_Tdx_WriteHeader(const qvTextureHeader& header, std::uint8_t bytes[kQvTdxHeaderSize]);

// The header's flags on the image: B 0x04 (from TDX), A 0x01 (GPU-only), C 0x01 for load flag 0x20,
// B 0x02 for load flag 0x400000, the flag bits above, the kind, and D 0x10 for a side that is not a
// power of two.
void qv_Tdx_ApplyHeader(qvImage* image, const qvTextureHeader& header, std::uint32_t loadFlags);

// Read a TDX image into an already allocated (named, listed) image and fill its texture. False, nothing
// made, for fewer than 17 bytes (quietly), a header whose sides do not fit the image, data cut short or a
// failed upload; a version other than 512 is the fatal error "Old tex file format %s" (false when fatal
// errors are configured to return).
bool qv_Tdx_ReadFromSource(qvImage* image, QV::TdxSource& source, std::uint32_t loadFlags);
// size bytes in memory; consumed (when given) receives the bytes read.
bool qv_Tdx_ReadFromMemory(qvImage* image, const void* data, std::size_t size, std::uint32_t loadFlags,
                           std::size_t* consumed = nullptr);
bool qv_Tdx_ReadFromFile(qvImage* image, qvFileHandle* file, std::uint32_t loadFlags);
bool qv_Tdx_ReadFromStream(qvImage* image, QV::DataStream& stream, std::uint32_t loadFlags);

// Decodes the JPEG stream that runs to the end of the source into the image (format QV_IMAGE_888, or
// QV_IMAGE_ALPHA for the header's code 50): a CPU-only image gets a buffer of 0xFFRRGGBB words, any other
// its texture. False for data that does not decode, or a picture of other sides than the header's.
bool qv_Tdx_ReadJpegPayload(qvImage* image, const qvTextureHeader& header, QV::TdxSource& source);

// The 4 bytes at the file's position as a little-endian u32 (0 when they cannot be read).
std::uint32_t qv_Tdx_FileReadU32(qvFileHandle* file);

// The "TDX_PC00" entry of a container at the end of data: true with its bytes; false when data is no
// container, or its directory or the entry lies outside the data.
bool qv_Tdx_FindInContainer(const void* data, std::size_t size, const std::uint8_t** entry, std::size_t* entrySize);

// Converts the 16 header bytes between byte orders in place: the 16-bit words at 0, 2, 4, 6 and 8 and the
// 32-bit word at 12 are swapped; bytes 10 and 11 stay.
void qv_Tdx_SwapHeader(std::uint8_t header[kQvTdxHeaderSize]);

std::uint32_t qv_SwapBytes32(std::uint32_t value);
std::uint16_t qv_SwapBytes16(std::uint16_t value);

// The extension of an image file type: 0 ".bmp", 1 ".jpg", 2 ".dds", 3 ".tga", 4 ".bmp", 5 ".png",
// 6 ".tif", 7 ".gif", 8 ".ico", any other ".bmp".
const char16_t* qv_ImageFileType_GetExtension(int type);
