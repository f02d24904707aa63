// The sample font atlas: the checked-in file is what the generator makes, its glyphs carry their drop
// shadow inside their own cells, and fonts load from it by name (shared by base name, missing names,
// reloads) through the content system on the headless device.
#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_Material.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_FontData.h"
#include "engine/graphics/data/font/qv_FontLoad.h"
#include "engine/graphics/data/font/qv_FontMaterials.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/system/hash/qv_Hash.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tools/datagen/qv_SampleTextures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const std::string kSampleFontDataRoot = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content";

// The headless device, the content system over the content folder and the font system on this thread.
class SampleFont : public ::testing::Test {
protected:
    // The order matters to what follows: the content system is up and has the folder mounted
    // before the font system starts, so a test's first load by name can already find its file.
    // Tests that write their own folder fill it before they call this.
    void Mount(const std::string& root) {
        qv_File_Init();
        qv_PendingWork_Reset(std::this_thread::get_id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        ASSERT_EQ(qv_Content_AddLooseFolder(root.c_str(), "", true, 1), 0);
        qv_Font_InitSystem();
    }
    // Takes things down in the reverse of Mount's order, with the fonts going while the content
    // system is still up. The default-made thread id at the end names no thread, so this test's
    // thread does not stay on as the one set for pending work.
    void TearDown() override {
        qv_Font_ShutdownSystem();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
        qv_PendingWork_Reset(std::thread::id());
    }

    // As a member of the fixture it is made before the test body runs and destroyed after
    // TearDown, so the device outlasts every font and atlas image the test loads.
    qv_image_test::HeadlessGraphics graphics;
};

// What a font built from the sample atlas holds: the debug font's cells on its 256 x 64 page.
void ExpectSampleFont(const qvFont* font) {
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->image, nullptr);
    EXPECT_EQ(font->image->width, kQvDefaultFontWidth);
    EXPECT_EQ(font->image->height, kQvDefaultFontHeight);
    EXPECT_EQ(font->kind, kQvFontKind_Cells);
    EXPECT_EQ(font->lineHeight, static_cast<float>(kQvDefaultFontLineHeight));
    // Stops here on a wrong count, since the lines below index the table directly: 'A' is entry 65
    // and 127 is the last of the 128.
    ASSERT_EQ(font->glyphCount, 128);
    EXPECT_EQ(font->glyphs['A'].width, 8.0f);
    EXPECT_EQ(font->glyphs[127].width, 0.0f);
    EXPECT_GT(font->glyphs['A'].u1, font->glyphs['A'].u0);
}

TEST(SampleFontFile, CheckedInAtlasIsWhatTheGeneratorMakes) {
    qv_ImageMaps_Open();
    const std::vector<std::uint8_t> font = qv_Datagen_SampleFont();
    // Without this, an empty result from the generator would match an empty read of the checked-in
    // file and the comparison would pass on nothing.
    ASSERT_FALSE(font.empty());
    const std::string checkedIn = qv_files_test::ReadBytes(kSampleFontDataRoot + "/TEXTURES/sample_font.img");
    EXPECT_EQ(std::string(font.begin(), font.end()), checkedIn) << "run: datagen data/sample";
}

// Every glyph texel of the built-in font is white and opaque, with an opaque texel down and to the right
// of it (the shadow, or the glyph itself), and every black texel is the shadow of a glyph texel of its own
// cell: no shadow marks a neighbouring glyph or the space between the cells.
TEST(SampleFontFile, TheGlyphsCastTheirShadowInsideTheirCells) {
    qv_File_Init();
    qv_ImageMaps_Open();
    const std::vector<std::uint8_t> bytes = qv_Datagen_SampleFont();
    QV::ImageContext context(kQvImgLoad_CpuOnly);
    qv_image_test::ImageRef atlas(qv_Img_ReadBuffer("atlas", bytes.data(), bytes.size(), &context, nullptr, true));
    ASSERT_TRUE(atlas && atlas->cpuPixels);

    // The cell of each texel, from the font's data block (x, y, width per code; the line height tall).
    std::size_t size = 0;
    const std::uint8_t* data = qv_DefaultFont_Data(&size);
    // Puts a 32-bit number together from four bytes, lowest first, whatever the alignment: the
    // bytes 10, 1, 0, 0 give 10 + 256 = 266.
    const auto word = [data](std::size_t at) {
        return static_cast<int>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (data[at + 3] << 24));
    };
    const int lineHeight = word(0);
    // One entry per texel of the page, holding the character code whose cell covers it; -1 stays
    // where no cell does.
    std::vector<int> cellOf(static_cast<std::size_t>(kQvDefaultFontWidth * kQvDefaultFontHeight), -1);
    for (int code = 0; code < 128; ++code) {
        // The line height takes the first 4 bytes, then each code has three 4-byte numbers. Code
        // 65 ('A') starts at 4 + 12 * 65 = 784, with its x there, its y at 788 and its width at
        // 792.
        const std::size_t at = 4 + 12 * static_cast<std::size_t>(code);
        // A block with fewer than 128 records ends the walk here, and the codes left over get no
        // cell.
        if (at + 12 > size) break;
        const int x0 = word(at), y0 = word(at + 4), width = word(at + 8);
        // A code of zero width marks nothing, and a cell reaching past the page's right or bottom
        // edge is cut off there, so the writes stay inside cellOf.
        for (int y = y0; width > 0 && y < y0 + lineHeight && y < kQvDefaultFontHeight; ++y)
            for (int x = x0; x < x0 + width && x < kQvDefaultFontWidth; ++x) cellOf[y * kQvDefaultFontWidth + x] = code;
    }
    const std::uint32_t* bitmap = qv_DefaultFont_Bitmap();
    // The bitmap holds one bit per texel, 32 to a word, with the lowest bit leftmost. On a page
    // 256 wide a row is 8 words, so x = 37, y = 2 is bit 5 of word 2 * 8 + 1 = 17. Places off the
    // page count as empty, which lets the shadow check below ask about x - 1 or y - 1 at the
    // page's edge.
    const auto glyph = [bitmap](int x, int y) {
        return x >= 0 && y >= 0 && x < kQvDefaultFontWidth && y < kQvDefaultFontHeight &&
               ((bitmap[y * (kQvDefaultFontWidth / 32) + x / 32] >> (x % 32)) & 1u) != 0;
    };
    // Rows are stepped by the image's own pitch in bytes rather than by width * 4, as a row may be
    // padded. The four bytes are blue, green, red, alpha, so index 3 is the opacity.
    const auto texel = [&atlas](int x, int y) { return atlas->cpuPixels + y * atlas->pitch + x * 4; };
    int glyphTexels = 0, shadowTexels = 0;
    for (int y = 0; y < kQvDefaultFontHeight; ++y) {
        for (int x = 0; x < kQvDefaultFontWidth; ++x) {
            const std::uint8_t* bgra = texel(x, y);
            const int cell = cellOf[y * kQvDefaultFontWidth + x];
            if (glyph(x, y)) {
                ++glyphTexels;
                ASSERT_TRUE(bgra[0] == 255 && bgra[1] == 255 && bgra[2] == 255 && bgra[3] == 255) << x << "," << y;
                ASSERT_NE(cell, -1) << "a glyph texel outside every cell at " << x << "," << y;
                ASSERT_EQ(texel(x + 1, y + 1)[3], 255) << "no shadow below and right of " << x << "," << y;
                continue;
            }
            // What is left is not glyph: either fully transparent, which needs no check, or a
            // shadow that must be opaque black and accounted for.
            if (bgra[3] == 0) continue;
            ++shadowTexels;
            ASSERT_TRUE(bgra[0] == 0 && bgra[1] == 0 && bgra[2] == 0 && bgra[3] == 255) << x << "," << y;
            // Looks back along the three ways a shadow falls: the texel at (11, 20) may be cast
            // from (10, 19), (10, 20) or (11, 19). glyph() comes first in the test, so cellOf is
            // not read for a place off the page.
            bool cast = false;
            for (const auto& [dx, dy] : {std::pair{1, 1}, std::pair{1, 0}, std::pair{0, 1}})
                cast = cast || (glyph(x - dx, y - dy) && cellOf[(y - dy) * kQvDefaultFontWidth + x - dx] == cell);
            // The test against -1 is needed beside the match of cells, because two texels that
            // both lie outside every cell would compare as equal.
            ASSERT_TRUE(cast && cell != -1) << "a shadow texel at " << x << "," << y << " that no glyph of its cell casts";
        }
    }
    EXPECT_GT(glyphTexels, 0);
    // Guards against an atlas with hardly any shadow. The check below and right of each glyph
    // texel can also be met by the glyph itself, so it does not prove this alone.
    EXPECT_GT(shadowTexels, glyphTexels / 2);
}

TEST_F(SampleFont, LoadsByNameAndIsSharedByBaseName) {
    Mount(kSampleFontDataRoot);
    qvFont* font = qv_Font_Load(kQvSampleFontName, 3, 0);
    ExpectSampleFont(font);
    EXPECT_EQ(qv_Font_Get(3), font);
    // The lookup ignores both folder and case: this path's folder does not exist in the test, and
    // only the base name matches.
    EXPECT_EQ(qv_Font_FindByName("elsewhere/Sample_Font"), font);

    // Every way of asking for the same base name shares the one font.
    EXPECT_EQ(qv_Font_LoadW(u"TEXTURES/SAMPLE_FONT", 7, 0), font);
    EXPECT_EQ(qv_Font_GetOrLoad("textures\\sample_font", 9, 0), font);
    // One reference from the first load and one from each of the two calls that shared it. Sharing
    // does not put the font in the slot asked for, so slot 7 stays empty and the font remains in
    // slot 3.
    EXPECT_EQ(font->referenceCount, 3);
    EXPECT_EQ(qv_Font_Get(7), nullptr);
    // Three releases match the three references; the last one takes the font out of both the name
    // registry and slot 3.
    for (int i = 0; i < 3; ++i) qv_Font_Release(font);
    EXPECT_FALSE(qv_Font_IsRegistered(kQvSampleFontName));
    EXPECT_EQ(qv_Font_Get(3), nullptr);
}

TEST_F(SampleFont, TheDataManagersIndexTakesATableSlotOnlyBelowThirtyTwo) {
    Mount(kSampleFontDataRoot);
    qvFont* font = qv_Font_GetOrLoad(kQvSampleFontName, 40, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(qv_Font_IsRegistered(kQvSampleFontName)) << "registered by name";
    // Index 40 lies beyond the table, so the font must not turn up in another slot either.
    for (int slot = 0; slot < kQvFontSlotCount; ++slot) EXPECT_NE(qv_Font_Get(slot), font) << slot;
    // Drops the sole reference, so the next call finds no font of that base name to share and has
    // to go to the file.
    qv_Font_Release(font);
    font = qv_Font_GetOrLoad("Other\\Folder\\SAMPLE_FONT", 31, 0);  // not found there: a fresh load fails
    EXPECT_EQ(font, nullptr);
    font = qv_Font_GetOrLoad(kQvSampleFontName, 31, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(qv_Font_Get(31), font);
    // The path that failed above succeeds now, because the base name is registered and no file is
    // looked for.
    EXPECT_EQ(qv_Font_GetOrLoad("Other\\Folder\\SAMPLE_FONT", 5, 0), font) << "the same base name shares the font";
    EXPECT_EQ(font->referenceCount, 2);
    qv_Font_Release(font);
    qv_Font_Release(font);
}

TEST_F(SampleFont, AMissingNameGivesNullAndRegistersNothing) {
    Mount(kSampleFontDataRoot);
    // The cast gives the null the same type as the two strings, which the braced list needs for
    // its element type to be deduced.
    for (const char* name : {"TEXTURES\\no_such_font", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(qv_Font_Load(name, 4, 0), nullptr);
        EXPECT_EQ(qv_Font_Get(4), nullptr);
    }
    EXPECT_EQ(qv_Font_LoadW(u"TEXTURES\\no_such_font", 4, 0), nullptr);
    EXPECT_EQ(qv_Font_Clone("TEXTURES\\no_such_font", 4), nullptr);
    // Checked after all the failed calls, so a leftover entry from a load, a wide-character load
    // or a clone would show.
    EXPECT_TRUE(qv_Font_GetRegistered().empty());
}

TEST_F(SampleFont, CloningANameNotLoadedYetLoadsIt) {
    Mount(kSampleFontDataRoot);
    qvFont* font = qv_Font_Clone(kQvSampleFontName, 5);
    ExpectSampleFont(font);
    EXPECT_EQ(font->source, nullptr) << "a load, not a clone";
    EXPECT_EQ(qv_Font_FindByName(kQvSampleFontName), font);
    // The name is registered by now, so the same call makes a separate font whose source points at
    // the loaded one.
    qvFont* clone = qv_Font_Clone(kQvSampleFontName, 6);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->source, font);
    qv_Font_Release(clone);
    qv_Font_Release(font);
}

TEST_F(SampleFont, ALoadedFontsPagesGetTheMaterialOfItsNameElseTheSharedBase) {
    qv_ImageMaps_Open();
    qv_files_test::TempFolder folder;
    const std::vector<std::uint8_t> atlas = qv_Datagen_SampleFont();
    qv_files_test::WriteBytes(folder / "TEXTURES/sample_font.img", std::string(atlas.begin(), atlas.end()));
    qv_files_test::WriteBytes(folder / "font_base.MT2", "<Material><Effect Value=\"fx_base\"/></Material>");
    qv_files_test::WriteBytes(folder / "TEXTURES/sample_font.MT2", "<Material><Effect Value=\"fx_own\"/></Material>");
    // The same atlas under a name with no material file beside it, so only the material lookup
    // differs between the two fonts.
    qv_files_test::WriteBytes(folder / "Other/other_font.img", std::string(atlas.begin(), atlas.end()));
    Mount(folder.Path());

    qvFont* font = qv_Font_Load(kQvSampleFontName, 3, 0);
    ExpectSampleFont(font);
    QV::Material* own = qv_Font_GetPageMaterial(font, font->image);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetEffectName(), "fx_own");
    EXPECT_EQ(own->GetLightingTechniqueHash(), qv_HashName("Default")) << "the atlas has colour";

    qvFont* other = qv_Font_Load("Other\\other_font", 4, 0);
    ASSERT_NE(other, nullptr);
    QV::Material* base = qv_Font_GetPageMaterial(other, other->image);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetEffectName(), "fx_base") << "no material of its own name";

    // A reload drops the material sets and sets the pages of the new atlas up again.
    qv_Font_Reload(font);
    // The image is read from the font again, since the reload may have put a new one in place of
    // the old.
    ASSERT_NE(font->image, nullptr);
    QV::Material* reloaded = qv_Font_GetPageMaterial(font, font->image);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->GetEffectName(), "fx_own");
    // A single reference shows that the set dropped by the reload no longer holds the material.
    EXPECT_EQ(reloaded->GetRefCount(), 1);
    qv_Font_Release(other);
    qv_Font_Release(font);
}

TEST_F(SampleFont, ReloadRebuildsFromTheFileAndAGoneFileLeavesAnEmptyFont) {
    qv_files_test::TempFolder folder;
    const std::string atlas = folder.Path() + "/TEXTURES/sample_font.img";
    std::filesystem::create_directories(folder.Path() + "/TEXTURES");
    std::filesystem::copy_file(kSampleFontDataRoot + "/TEXTURES/sample_font.img", atlas);
    Mount(folder.Path());
    qvFont* font = qv_Font_Load(kQvSampleFontName, 3, 0);
    ExpectSampleFont(font);

    // Changes made since the load are replaced by what the file says.
    qvImage* first = font->image;
    // The test's own reference keeps the old atlas alive through the reload, so its address and
    // count can still be read afterwards.
    first->AddRef();
    // Both values are ones ExpectSampleFont checks (8 wide, the default line height), so it would
    // fail if either edit outlived the reload.
    font->glyphs['A'].width = 0.0f;
    font->lineHeight = 99.0f;
    qv_Font_ReloadAll();
    ExpectSampleFont(font);
    // If the reload came back with the same image object, the font and the test hold it, which
    // makes 2; if it made a new one, the test's reference is the only one left on the old.
    EXPECT_EQ(first->GetRefCount(), first == font->image ? 2 : 1) << "the old atlas reference was dropped";
    qv_Image_Release(first);
    EXPECT_EQ(font->referenceCount, 1);
    EXPECT_EQ(qv_Font_FindByName(kQvSampleFontName), font);

    std::filesystem::remove(atlas);
    qv_Font_Reload(font);
    EXPECT_EQ(font->image, nullptr);
    EXPECT_EQ(font->glyphs, nullptr);
    EXPECT_EQ(font->glyphCount, 0);
    EXPECT_EQ(qv_Font_FindByName(kQvSampleFontName), font) << "the font stays, empty";
    // A null font is accepted and leaves the emptied one as it was.
    qv_Font_Reload(nullptr);
    qv_Font_Release(font);
}

}  // namespace
