// The default font: its glyph pictures, the generator that packs them into the atlas bitmap and the
// version-0 data block, and the font built from them.
#include "engine/graphics/data/font/qv_DefaultFont.h"

#include <array>

#include "engine/graphics/data/font/qv_FontData.h"
#include "engine/graphics/data/font/qv_FontSystem.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// Both ends are inclusive, so 126 - 32 + 1 gives 95 glyphs, and the picture table has to hold
// exactly that many rows in code order. A glyph's index is its character code minus 32.
constexpr int kDefaultFirstCode = 32;
constexpr int kDefaultLastCode = 126;
constexpr int kDefaultGlyphs = kDefaultLastCode - kDefaultFirstCode + 1;
constexpr int kDefaultCellWidth = 8;
// The pitch is one more than the cell width, which leaves an empty pixel column between
// neighbouring cells.
constexpr int kDefaultCellPitch = 9;
// 28 is the most that fits: the last cell of a row starts at 27 * 9 = 243 and ends at 251, while a
// 29th would end at 260, past the 256-pixel atlas.
constexpr int kDefaultCellsPerRow = 28;
constexpr int kDefaultWordsPerRow = kQvDefaultFontWidth / 32;

// The pictures: 5 x 7 dots per character, code 32 first. Each dot becomes one pixel wide and two high,
// one pixel in from the cell's left edge, so a glyph fills 14 of the cell's 15 rows.
constexpr const char* kDefaultPictures[kDefaultGlyphs][7] = {
    {".....", ".....", ".....", ".....", ".....", ".....", "....."},  // space
    {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."},  // !
    {".#.#.", ".#.#.", ".#.#.", ".....", ".....", ".....", "....."},  // "
    {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."},  // #
    {"..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."},  // $
    {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"},  // %
    {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"},  // &
    {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."},  // '
    {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."},  // (
    {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."},  // )
    {".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."},  // *
    {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."},  // +
    {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."},  // ,
    {".....", ".....", ".....", "#####", ".....", ".....", "....."},  // -
    {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."},  // .
    {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."},  // /
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},  // 0
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},  // 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},  // 2
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},  // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},  // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},  // 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},  // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},  // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},  // 8
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},  // 9
    {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."},  // :
    {".....", ".##..", ".##..", ".....", ".##..", "..#..", ".#..."},  // ;
    {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."},  // <
    {".....", ".....", "#####", ".....", "#####", ".....", "....."},  // =
    {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."},  // >
    {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."},  // ?
    {".###.", "#...#", "....#", ".##.#", "#.#.#", "#.#.#", ".###."},  // @
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},  // B
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},  // C
    {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."},  // D
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."},  // F
    {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"},  // G
    {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // H
    {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},  // I
    {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."},  // J
    {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"},  // K
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},  // L
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},  // M
    {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"},  // N
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // O
    {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."},  // P
    {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},  // Q
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
    {".####", "#....", "#....", ".###.", "....#", "....#", "####."},  // S
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // U
    {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // V
    {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."},  // W
    {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"},  // X
    {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."},  // Y
    {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"},  // Z
    {".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."},  // [
    {".....", "#....", ".#...", "..#..", "...#.", "....#", "....."},  // backslash
    {".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."},  // ]
    {"..#..", ".#.#.", "#...#", ".....", ".....", ".....", "....."},  // ^
    {".....", ".....", ".....", ".....", ".....", ".....", "#####"},  // _
    {".#...", "..#..", "...#.", ".....", ".....", ".....", "....."},  // `
    {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"},  // a
    {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."},  // b
    {".....", ".....", ".###.", "#....", "#....", "#...#", ".###."},  // c
    {"....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"},  // d
    {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."},  // e
    {"..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."},  // f
    {".....", ".####", "#...#", "#...#", ".####", "....#", ".###."},  // g
    {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"},  // h
    {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."},  // i
    {"...#.", ".....", "..##.", "...#.", "...#.", "#..#.", ".##.."},  // j
    {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."},  // k
    {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},  // l
    {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#...#", "#...#"},  // m
    {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"},  // n
    {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."},  // o
    {".....", ".....", "####.", "#...#", "####.", "#....", "#...."},  // p
    {".....", ".....", ".##.#", "#..##", ".####", "....#", "....#"},  // q
    {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."},  // r
    {".....", ".....", ".###.", "#....", ".###.", "....#", "####."},  // s
    {".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."},  // t
    {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"},  // u
    {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // v
    {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."},  // w
    {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"},  // x
    {".....", ".....", "#...#", "#...#", ".####", "....#", ".###."},  // y
    {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"},  // z
    {"...#.", "..#..", "..#..", ".#...", "..#..", "..#..", "...#."},  // {
    {"..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // |
    {".#...", "..#..", "..#..", "...#.", "..#..", "..#..", ".#..."},  // }
    {".....", ".....", ".#...", "#.#.#", "...#.", ".....", "....."},  // ~
};

// Both functions take the glyph index, not the character code. 'A' is code 65, index 33, so it
// sits in column 33 % 28 = 5 and row 33 / 28 = 1, with its cell at (45, 15). The bitmap and the
// data block both take their positions from here, so a picture and its recorded cell cannot drift
// apart.
constexpr int DefaultCellX(int index) { return (index % kDefaultCellsPerRow) * kDefaultCellPitch; }
constexpr int DefaultCellY(int index) { return (index / kDefaultCellsPerRow) * kQvDefaultFontLineHeight; }

// Packs the pictures into the atlas bitmap.
constexpr std::array<std::uint32_t, kQvDefaultFontHeight * kDefaultWordsPerRow> DefaultPackBitmap() {
    // Starts with every bit clear, because the loops below only ever set bits. Gaps between cells
    // and the rows under the last line of glyphs therefore stay empty.
    std::array<std::uint32_t, kQvDefaultFontHeight * kDefaultWordsPerRow> bits{};
    for (int index = 0; index < kDefaultGlyphs; ++index) {
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 5; ++column) {
                if (kDefaultPictures[index][row][column] != '#') continue;
                // The extra 1 keeps the cell's left column blank. The five dots take columns 1 to
                // 5 and columns 6 and 7 stay empty, which gives the letters their spacing.
                const int x = DefaultCellX(index) + 1 + column;
                // Doubles each dot vertically: picture row 6 lands on cell rows 12 and 13, and row
                // 14 stays blank between lines of text.
                for (int half = 0; half < 2; ++half) {
                    const int y = DefaultCellY(index) + 2 * row + half;
                    // Eight words make one pixel row, and bit 0 is the leftmost pixel of its word.
                    // The second dot of the top row of 'A' is at x = 45 + 1 + 1 = 47, y = 15, so
                    // it sets bit 47 % 32 = 15 of word 15 * 8 + 47 / 32 = 121. DefaultFillAtlas
                    // reads with the same formula, and the two must change together.
                    bits[static_cast<std::size_t>(y * kDefaultWordsPerRow + x / 32)] |= 1u << (x % 32);
                }
            }
        }
    }
    return bits;
}

// Writes the value one byte at a time, lowest byte first, so the block has the same layout
// whatever the byte order of the machine. The caller must keep at + 3 inside the array, as nothing
// is checked here.
void DefaultPutWord(std::array<std::uint8_t, 4 + 12 * 128>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The version-0 block: line height 15, the cell of every code 32..126, empty cells elsewhere.
std::array<std::uint8_t, 4 + 12 * 128> DefaultPackData() {
    // The zero fill is what makes the cells of codes 0 to 31 and 127 empty: the loop below never
    // reaches their records, so their position and width stay 0.
    std::array<std::uint8_t, 4 + 12 * 128> data{};
    DefaultPutWord(data, 0, static_cast<std::uint32_t>(kQvDefaultFontLineHeight));
    for (int index = 0; index < kDefaultGlyphs; ++index) {
        // Records are found by character code, not by glyph index, and follow the four-byte line
        // height at 12 bytes each. Space is at 4 + 12 * 32 = 388 and 'A' at 4 + 12 * 65 = 784.
        const std::size_t at = 4 + 12 * static_cast<std::size_t>(kDefaultFirstCode + index);
        DefaultPutWord(data, at, static_cast<std::uint32_t>(DefaultCellX(index)));
        DefaultPutWord(data, at + 4, static_cast<std::uint32_t>(DefaultCellY(index)));
        // The recorded width is the 8-pixel cell and not the 9-pixel pitch, so the separating
        // column is no part of a glyph.
        DefaultPutWord(data, at + 8, static_cast<std::uint32_t>(kDefaultCellWidth));
    }
    return data;
}

// Packed during compilation, so the bitmap costs no work at run time, and a picture that would
// write outside the array stops the build.
constexpr std::array<std::uint32_t, kQvDefaultFontHeight * kDefaultWordsPerRow> kDefaultBitmap = DefaultPackBitmap();
// The last index is 94, and 94 / 28 = 3 puts it at y = 45. Its cell ends at row 60, inside the 64
// rows of the atlas. Adding characters or changing the cells per row trips this check before
// glyphs can run off the bottom.
static_assert(DefaultCellY(kDefaultGlyphs - 1) == 45, "the last glyph sits in the fourth row");
static_assert(DefaultCellX(kDefaultCellsPerRow - 1) + kDefaultCellWidth <= kQvDefaultFontWidth, "a row of cells fits the atlas");

// Expands the one-bit bitmap into the image's pixels. The image must not be null, and its size
// must be that of the atlas constants, since the loops run over those and not over the image's own
// dimensions. When the lock fails nothing is drawn and no unlock is due.
void DefaultFillAtlas(qvImage* image) {
    if (qv_Image_LockWhole(image, 2) != 0) return;
    // Only the drawing depends on the pixel memory. The unlock stays outside this test so that
    // each successful lock is paired with one.
    if (image->cpuPixels) {
        for (int y = 0; y < kQvDefaultFontHeight; ++y) {
            for (int x = 0; x < kQvDefaultFontWidth; ++x) {
                const bool set = (kDefaultBitmap[static_cast<std::size_t>(y * kDefaultWordsPerRow + x / 32)] >> (x % 32)) & 1u;
                const std::uint32_t v = set ? 255u : 0u;
                // All four channels get the same value, so a set dot is full white with full alpha
                // and the rest is zero in colour and alpha alike.
                qv_Image_SetPixel(image, x, y, v, v, v, v);
            }
        }
    }
    qv_Image_UnlockWhole(image);
}

}  // namespace

// Points into static storage: the caller must not free it, and it stays valid for the whole run.
const std::uint32_t* qv_DefaultFont_Bitmap() { return kDefaultBitmap.data(); }

const std::uint8_t* qv_DefaultFont_Data(std::size_t* size) {
    // Built by the first call and kept for the process, so later calls return the same pointer.
    // The language makes this first initialisation happen once even when threads race for it.
    static const std::array<std::uint8_t, 4 + 12 * 128> data = DefaultPackData();
    // The size is optional. It is 4 + 12 * 128 = 1540 bytes.
    if (size) *size = data.size();
    return data.data();
}

// Fills the record inside the font state instead of allocating one, so the address returned is the
// same on each call. The caller gets no reference of its own.
qvFont* qv_Font_GetDefault() {
    qvFont* font = &qv_Font_State().defaultFont;
    // The atlas doubles as the mark that the font is built. While it is null every call runs the
    // whole set-up again, which is also how the font comes back after qv_Font_FreeDefault has
    // cleared the image.
    if (font->image) return font;
    font->image = qv_Image_Create(kQvDefaultFontWidth, kQvDefaultFontHeight, kQvDefaultFontFormat,
                                  kQvDefaultFontCreateFlags, "DefaultFont", nullptr);
    if (font->image) font->image->flagsB |= kQvImageB_NonPowerOfTwoOk;
    font->lineHeight = static_cast<float>(kQvDefaultFontLineHeight);
    font->colourIndex = 0;
    // Set 31 is the opaque black that qv_Font_InitSystem fills in for this font, and set 0 above
    // is white.
    font->shadowColourIndex = 31;
    for (std::uint32_t& c : font->colours) c = 0xFFFFFFFFu;
    font->blendMode = 0;
    font->horizontalScale = font->verticalScale = 1.0f;
    font->baseHorizontalScale = font->baseVerticalScale = 1.0f;
    // No slot in the font table belongs to this record, so it cannot be reached through
    // qv_Font_Get.
    font->slot = -1;
    // Equal to the line height, so lines follow one another without extra space.
    font->lineSpacing = static_cast<float>(kQvDefaultFontLineHeight);
    font->shadowOffset[0] = font->shadowOffset[1] = 2;
    // The cells are read against the atlas's size even when the atlas could not be made, so that
    // measuring text works without a device.
    std::size_t size = 0;
    const std::uint8_t* data = qv_DefaultFont_Data(&size);
    qv_Font_ReadCellData(font, data, size, static_cast<float>(kQvDefaultFontWidth), static_cast<float>(kQvDefaultFontHeight));
    if (font->image) DefaultFillAtlas(font->image);
    return font;
}
