// The flag words of an image: the five flag bytes A to E of the image record, and the creation flags
// passed to qv_Image_Create. One constant per bit; "(file: X 0xNN)" names the IMG header bit that stores
// the flag. Bits named FlagNN are carried through creation, copies and files without a meaning of their
// own in the image code.
#pragma once

#include <cstdint>

// ---- Flag byte A --------------------------------------------------------------------------------
inline constexpr std::uint8_t kQvImageA_GpuOnly = 0x01;          // the texture holds the pixels; no CPU copy is uploaded
inline constexpr std::uint8_t kQvImageA_Locked = 0x02;           // locked for CPU access
inline constexpr std::uint8_t kQvImageA_OneBitAlpha = 0x04;      // one-bit alpha or palette format (file: A 0x04)
inline constexpr std::uint8_t kQvImageA_HasAlpha = 0x08;         // has alpha
inline constexpr std::uint8_t kQvImageA_BlockCompressed = 0x10;  // the hardware format is block-compressed
inline constexpr std::uint8_t kQvImageA_RenderTarget = 0x20;     // render target
inline constexpr std::uint8_t kQvImageA_KeepUncompressed = 0x40; // never block-compressed (file: A 0x01)
inline constexpr std::uint8_t kQvImageA_Flag80 = 0x80;           // (file: A 0x08)

// ---- Flag byte B --------------------------------------------------------------------------------
inline constexpr std::uint8_t kQvImageB_NoWriteBack = 0x01;      // cannot be written back to an IMG file
inline constexpr std::uint8_t kQvImageB_NonPowerOfTwoOk = 0x02;  // no non-power-of-two warning, top levels never dropped (file: A 0x20)
inline constexpr std::uint8_t kQvImageB_FromTdx = 0x04;          // loaded from a TDX file
inline constexpr std::uint8_t kQvImageB_NoMips = 0x08;           // no mip chain (file: A 0x40)
inline constexpr std::uint8_t kQvImageB_Chained = 0x10;          // member of a multi-image chain
inline constexpr std::uint8_t kQvImageB_Flag20 = 0x20;

// ---- Flag byte C --------------------------------------------------------------------------------
inline constexpr std::uint8_t kQvImageC_CpuOnly = 0x01;          // pixels in the CPU buffer, no GPU texture
inline constexpr std::uint8_t kQvImageC_Flag02 = 0x02;
inline constexpr std::uint8_t kQvImageC_Flag08 = 0x08;           // (file: B 0x08; selects the 28-byte IMG header)
inline constexpr std::uint8_t kQvImageC_Flag10 = 0x10;           // (file: B 0x10; selects the 28-byte IMG header)
inline constexpr std::uint8_t kQvImageC_Flag20 = 0x20;           // a GPU-only image that may still be locked for reading
inline constexpr std::uint8_t kQvImageC_RoundedToPow2 = 0x40;    // texture sides rounded up to powers of two
inline constexpr std::uint8_t kQvImageC_Ready = 0x80;            // no load or decode pending

// ---- Flag byte D --------------------------------------------------------------------------------
inline constexpr std::uint8_t kQvImageD_AlphaOnly = 0x02;        // alpha-only format
inline constexpr std::uint8_t kQvImageD_SRGB = 0x04;             // sRGB (file: B 0x20)
inline constexpr std::uint8_t kQvImageD_ShaderView = 0x08;       // has a shader view
inline constexpr std::uint8_t kQvImageD_NonPowerOfTwo = 0x10;    // a side is not a power of two
inline constexpr std::uint8_t kQvImageD_Flag20 = 0x20;           // (atlas views set it too)
inline constexpr std::uint8_t kQvImageD_Flag40 = 0x40;
inline constexpr std::uint8_t kQvImageD_Flag80 = 0x80;           // (file: B 0x40)

// ---- Flag byte E --------------------------------------------------------------------------------
inline constexpr std::uint8_t kQvImageE_Staging = 0x01;          // CPU-readable copy target (screenshots, cube dumps)
inline constexpr std::uint8_t kQvImageE_Flag02 = 0x02;
inline constexpr std::uint8_t kQvImageE_UploadPending = 0x04;    // a queued upload waits
inline constexpr std::uint8_t kQvImageE_AsyncPlaceholder = 0x08; // placeholder filled by an asynchronous load
inline constexpr std::uint8_t kQvImageE_Flag10 = 0x10;
inline constexpr std::uint8_t kQvImageE_Flag20 = 0x20;
inline constexpr std::uint8_t kQvImageE_Array = 0x40;            // array size taken from the description's depth

// ---- Creation flags (qv_Image_Create, qvTextureDesc::flags) -------------------------------------
inline constexpr std::uint32_t kQvImageCreate_GpuOnly = 0x1;           // A 0x01
inline constexpr std::uint32_t kQvImageCreate_NoMips = 0x2;            // B 0x08
inline constexpr std::uint32_t kQvImageCreate_KeepUncompressed = 0x4;  // A 0x40
inline constexpr std::uint32_t kQvImageCreate_Flag8 = 0x8;             // A 0x80
inline constexpr std::uint32_t kQvImageCreate_Flag10 = 0x10;           // B 0x20
inline constexpr std::uint32_t kQvImageCreate_CpuOnly = 0x20;          // C 0x01
inline constexpr std::uint32_t kQvImageCreate_Flag40 = 0x40;           // C 0x02
inline constexpr std::uint32_t kQvImageCreate_RenderTarget = 0x80;     // A 0x20
inline constexpr std::uint32_t kQvImageCreate_Flag200 = 0x200;         // C 0x08
inline constexpr std::uint32_t kQvImageCreate_Flag400 = 0x400;         // C 0x10
inline constexpr std::uint32_t kQvImageCreate_Flag800 = 0x800;         // A 0x01 and C 0x20
inline constexpr std::uint32_t kQvImageCreate_Cube = 0x2000;           // kind 7
inline constexpr std::uint32_t kQvImageCreate_SRGB = 0x4000;           // D 0x04
inline constexpr std::uint32_t kQvImageCreate_Flag10000 = 0x10000;     // D 0x20
inline constexpr std::uint32_t kQvImageCreate_Staging = 0x20000;       // E 0x01
inline constexpr std::uint32_t kQvImageCreate_Flag40000 = 0x40000;     // E 0x02
inline constexpr std::uint32_t kQvImageCreate_Flag80000 = 0x80000;     // E 0x10
inline constexpr std::uint32_t kQvImageCreate_Flag100000 = 0x100000;   // E 0x20
inline constexpr std::uint32_t kQvImageCreate_Array = 0x200000;        // E 0x40
inline constexpr std::uint32_t kQvImageCreate_Flag400000 = 0x400000;   // D 0x40
inline constexpr std::uint32_t kQvImageCreate_Flag800000 = 0x800000;   // D 0x80

// ---- Image kinds -----------------------------------------------------------------------------------
inline constexpr std::uint32_t kQvImageKind2D = 3;
inline constexpr std::uint32_t kQvImageKindCube = 7;
