// engine/graphics/data/font: fonts. A font is an atlas image of one or more pages and a table of glyph
// records saying where each character sits on the atlas and how far the pen moves; the text paths draw
// with them.
//
// qvFont: one font. Its kind decides how glyphs are found and which text path draws it:
//   kind 0, 1, 2  table fonts: the glyph of code c is slot c (128 or 256 slots); kind 2 also carries
//                 four vertical metrics (the metric-font path);
//   kind 3        sorted fonts: any number of glyphs sorted by code, found by binary search;
//   kind 4        as kind 3, glyphs inserted at run time; the advance adds the glyph's bearing.
// Codes at or above a table font's glyph count have no glyph there.
//
// Life and ownership. A font lives in one of 32 numbered slots with a reference count of 1 and is found
// again by its base name (the font name registry) or an alias; the last qv_Font_Release frees it. The
// count is plain: fonts, the registries and the colour-set table belong to the thread that initialised
// the font system (the drawing thread), which an assert checks; image and material references taken
// here are those objects' own thread-safe counts. The default font is a record of the font system that
// lives for the process.
//
// A clone shares its source's image (one reference of its own) and names, and holds one reference on the
// source. It keeps its own copy of the glyph table: a table shared by pointer would dangle as soon as
// the source grew its table or was reloaded.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class qvImage;
namespace QV {
class Material;
}

inline constexpr int kQvFontSlotCount = 32;
inline constexpr int kQvFontColourSetCount = 32;
inline constexpr int kQvFontMaterialSetCount = 5;

// Error codes of the font code (the engine's last-error value).
inline constexpr int kQvFontError_NoFont = 106;        // a font argument was missing
inline constexpr int kQvFontError_BadFontData = 281;   // "Fonts: Bad font data": no image, or no usable block

// Glyph flags.
inline constexpr std::uint32_t kQvGlyphFlag_Inserted = 0x1;  // inserted at run time

// Font kinds.
inline constexpr std::int32_t kQvFontKind_Table = 0;
inline constexpr std::int32_t kQvFontKind_Cells = 1;
inline constexpr std::int32_t kQvFontKind_Metric = 2;
inline constexpr std::int32_t kQvFontKind_Sorted = 3;
inline constexpr std::int32_t kQvFontKind_Runtime = 4;

// One glyph; ten 32-bit fields. The integer part of v0 is the atlas page, its fraction the coordinate on
// that page. A table slot is empty when u0 equals u1.
struct qvFontGlyph {
    float u0, u1;
    float v0, v1;
    float width;           // the advance before spacing and scales; <= 0 is not drawn by the bitmap path
    float drawnWidth;      // width of the quad the bitmap path draws
    float bearing;         // horizontal offset of the quad from the pen
    float verticalOffset;  // from the glyph's top to the baseline
    std::uint32_t flags;   // kQvGlyphFlag_ bits
    std::uint32_t code;    // UTF-16 code unit
};

// Four ARGB corner colours (top-left, top-right, bottom-left, bottom-right) and a 2D blend mode.
struct qvFontColourSet {
    std::uint32_t colours[4];
    std::uint32_t blendMode;
};

// Maps an atlas page to the material that draws it; each entry holds one material reference.
using qvFontMaterialMap = std::map<const qvImage*, QV::Material*>;

struct qvFontBlock;

struct qvFont {
    std::int32_t kind = kQvFontKind_Table;
    float lineHeight = 0.0f;    // 0: computed from the glyphs on first use
    float heightA = 0.0f;       // reference heights above the baseline and the descent below it
    float heightB = 0.0f;
    float descent = 0.0f;
    float heightC = 0.0f;
    float widestDigit = 0.0f;   // 0: computed
    float widestGlyph = 0.0f;   // 0: computed
    std::uint32_t spare[2] = {0, 0};  // kept for scripts and tools; the text code never reads them
    qvImage* image = nullptr;   // first atlas page (one reference on the chain's root)
    std::int32_t colourIndex = 0;        // colour-set index of the text, -1: the own colours
    std::int32_t shadowColourIndex = 4;  // colour-set index of the drop shadow, -1: the own colours
    std::uint32_t colours[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::uint32_t blendMode = 0;
    float letterSpacing = 0.0f;
    float horizontalScale = 1.0f;
    float lineSpacing = 0.0f;
    float verticalScale = 1.0f;
    float baselineOffset = 0.0f;
    // Set when the program sets the value before the image is ready; a later build keeps a marked value.
    std::uint8_t letterSpacingMark = 0;
    std::uint8_t lineSpacingMark = 0;
    std::uint8_t baselineOffsetMark = 0;
    float baseHorizontalScale = 1.0f;
    float baseVerticalScale = 1.0f;
    std::int32_t slot = -1;
    std::int32_t shadowOffset[2] = {6, 6};
    std::int32_t widestLine = 0;  // largest pen end x of the bitmap path since the last draw began
    std::int32_t lastPenX = 0;
    qvFont* source = nullptr;     // a clone's source (one reference)
    qvFontGlyph* glyphs = nullptr;  // engine heap
    std::int32_t glyphCount = 0;
    std::int32_t glyphCapacity = 0;
    std::string name;             // as given, upper-cased
    std::string baseName;         // after the last '\' or '/', upper-cased: the registry key
    std::int32_t referenceCount = 1;
    qvFont* rubyFont = nullptr;
    float rubyHorizontalScale = 0.0f;
    float rubyVerticalScale = 0.0f;
    float rubyRaise = 0.0f;
    std::int32_t materialSet = 0;
    std::array<std::unique_ptr<qvFontMaterialMap>, kQvFontMaterialSetCount> materialSets;
    qvFontBlock* blocks = nullptr;  // the Unicode block statistics (qv_FontBlocks.h); engine heap
};

// ---- The font system ---------------------------------------------------------------------------------

// Once until the next shut-down: empties the slots and both registries, fills the colour-set table and
// clears the default font. The calling thread becomes the fonts' thread.
void qv_Font_InitSystem();
// Releases the default font's image and glyph table (when initialised).
void qv_Font_FreeDefault();
// Clears the built-in font record: what it holds (atlas, glyph table, material sets, blocks) is given back
// first (a record cleared with its image still in it would lose that reference), then the record starts
// afresh; the next use of the default font builds it again.
void qv_Font_ClearDefaultRecord();
// Shut-down: frees the default font and forgets the slots, registries and the fonts' thread. Fonts still
// held stay with their holders.
void qv_Font_ShutdownSystem();
bool qv_Font_IsSystemInitialised();
// Whether the font system runs and the calling thread is the one that started it (the only thread that
// may make, load or release fonts).
bool qv_Font_IsOwnerThread();

// ---- Creation, lookup and lifetime ----------------------------------------------------------------------

// A kind-4 font with the defaults in the first empty slot; null when all 32 are taken.
qvFont* qv_Font_Create();
// A font with the defaults in slot (stored in the table when 0..31, replacing an occupant), with a zeroed
// table of glyphCount glyphs when glyphCount >= 1; kind 0. Null (last error 14) when memory runs out.
qvFont* qv_Font_CreateInSlot(int slot, int glyphCount);
qvFont* qv_Font_Get(int slot);
void qv_Font_MarkRuntime(qvFont* font);
// Drops one reference; the last frees the font (its materials, glyphs and image, its slot and its
// registry entry).
void qv_Font_Release(qvFont* font);
// Stores name (upper-cased) and its base name; null clears both. 0, or 106 for a null font.
int qv_Font_SetName(qvFont* font, const char* name);
void qv_Font_Register(qvFont* font);
void qv_Font_Unregister(qvFont* font);
// The font registered under path's base name (upper-cased); a registered clone answers with its source.
// A base name of 260 characters or more finds nothing.
qvFont* qv_Font_FindByName(const char* path);
qvFont* qv_Font_FindByBaseName(const char* baseName);
bool qv_Font_IsRegistered(const char* path);
bool qv_Font_IsRegisteredBaseName(const char* baseName);
// Enters alias (upper-cased) for the font registered as fileName; false when there is none.
bool qv_Font_AddAlias(const char* alias, const char* fileName);
qvFont* qv_Font_FindByAlias(const char* alias);
void qv_Font_ClearAliases();
// The fonts of the name registry, in base-name order (a snapshot).
std::vector<qvFont*> qv_Font_GetRegistered();

// The 32-entry colour-set table.
const qvFontColourSet& qv_Font_GetColourSet(int index);
void qv_Font_SetColourSet(int index, std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3,
                          std::uint32_t blendMode);

// The record of the default font without building it (its image is null until qv_Font_GetDefault).
qvFont* qv_Font_DefaultRecord();
