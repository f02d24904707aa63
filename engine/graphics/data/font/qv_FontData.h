// Font data: the block an atlas image carries as its extra block, in nine versions, and building fonts
// from it (loading by name, clones, rebuilds).
//
// The block is little-endian 32-bit words, floats IEEE single. Word 0 is the version word: bits 16..31
// the version (signed), bits 0..15 the line height of versions 0 and 1.
//
//   version  kind  glyphs   record (from offset 4 unless noted)                      trailer
//   0, 1     1     128      int32 x, y, width of the cell of code c (12 bytes)        -
//   2        *     128      u0 u1 v0 v1 width drawnWidth (24)                          @3076 lineHeight widestDigit widestGlyph
//   3        *     128      u0 u1 v0 v1 width drawnWidth bearing (28)                  @3588 the same
//   4        *     128      as 3                                                       @3588 the same + letterSpacing
//   5        *     256      as 3                                                       @7172 as 4
//   6        2     256      u0 u1 v0 v1 width bearing verticalOffset (28)              @7172 widestDigit widestGlyph
//                                                                                       letterSpacing lineSpacing
//                                                                                       heightA heightB descent heightC
//   7        3     N @16    @20 widestDigit widestGlyph letterSpacing lineSpacing heightA heightB descent heightC,
//                           then N records from 52
//   8        3|4   N @16    @20 as 7 with baselineOffset before heightB, N records from 56
//   (* the kind is left as it was)
// Records of versions 7 and 8 (36 bytes): u0 u1 v0 v1 width bearing verticalOffset, uint32 code, flags.
//
// A block shorter than its version needs (or with a negative N) is refused as a whole with last error
// 281: no font is made and a given font keeps every value. The integer part of a v coordinate selects
// the page of a multi-page atlas.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/graphics/data/font/qv_Font.h"

class qvImage;

inline constexpr int kQvFontDataLastVersion = 8;

// The version of a block (bits 16..31 of word 0, signed); -1 when the block is shorter than a word.
int qv_Font_DataVersion(const void* data, std::size_t size);
// Whether the block holds everything its version reads.
bool qv_Font_DataFits(const void* data, std::size_t size);

// The readers. Each checks the block first and returns false (last error 281, font unchanged) when it
// is too short; versions 0 and 1 also need the font's image for the page size.
bool qv_Font_ReadDataV0(qvFont* font, const void* data, std::size_t size);
// The cells of a version 0 or 1 block on a page of the given size.
bool qv_Font_ReadCellData(qvFont* font, const void* data, std::size_t size, float pageWidth, float pageHeight);
bool qv_Font_ReadDataV2(qvFont* font, const void* data, std::size_t size);
bool qv_Font_ReadDataV3(qvFont* font, const void* data, std::size_t size);
bool qv_Font_ReadDataV4(qvFont* font, const void* data, std::size_t size);
bool qv_Font_ReadDataV5(qvFont* font, const void* data, std::size_t size);
bool qv_Font_ReadDataV6(qvFont* font, const void* data, std::size_t size);
bool qv_Font_ReadDataV7(qvFont* font, const void* data, std::size_t size);
bool qv_Font_ReadDataV8(qvFont* font, const void* data, std::size_t size);

// Builds font (a new one in slot when null) from the image's font data block and gives its pages their
// default material (qv_Font_SetupMaterials); the font takes the caller's image reference. Null when the image has no block, the version is outside 0..8 or the block
// is too short: the image reference is released and a given font is left as it was.
qvFont* qv_Font_BuildFromImage(int slot, qvImage* image, qvFont* font);
// The steps of a load once its image is there: a new font in slot named fileName and registered, built
// at once or, while the image's upload is pending, queued on the deferred graphics work. Takes the
// caller's image reference.
qvFont* qv_Font_LoadFromImage(const char* fileName, int slot, qvImage* image);
// A font sharing the registered font fileName's image and glyphs, holding a reference on it (not
// registered itself); when fileName is not loaded yet, it is loaded instead (qv_Font_Load, no image
// flags) and that font is returned.
qvFont* qv_Font_Clone(const char* fileName, int slot);
// Installs the deferred graphics work's font builder (the font system's start-up does it).
void qv_Font_InstallSetupBuilder();
