// The text graphic part: its text (copied, whatever it came from) and settings, the text image replaced on
// every text and alignment, the mask's references, the quad drawn once the image has a size, and the
// method table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvMIPFrame.h"
#include "engine/ui/parts/qv_ZorvMIPTextGraphic.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"
#include "engine/ui/services/qv_ZorvImageReleaseQueue.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/engine/scripting/lua_test_support.h"

namespace qv_text_graphic_test {
namespace {

// Runs a text graphic part against real image entries: two small image files are written to a
// temporary folder, mounted as loose content and reached through the graphics interface. The tests
// drive the part from Lua as the global tg and read the result back through its C++ getters. The
// part is held by a unique_ptr so that a test, or TearDown, can destroy it while the graphics
// interface still exists.
class TextGraphic : public qv_luatest::LuaTest {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_GraphicsData_Startup();
        qv_files_test::WriteBytes(dir / "ui/m.img", qv_image_test::ImgFile(4, 4));
        qv_files_test::WriteBytes(dir / "ui/a1.img", qv_image_test::ImgFile(4, 4));
        ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
        CZorvGFXInterface::Create();
        CZorvMIPTextGraphic::Register(L());
        CZorvMIPFrame::Register(L());
        CZorvMIPTextGraphic::Push(L(), part.get());
        lua_setglobal(L(), "tg");
    }
    void TearDown() override {
        // The part goes first because it may still hold a mask reference, and the interface whose
        // entries are counted is destroyed next. The release queue is drained before the content
        // system shuts down. The Lua global tg stays set, so no script may use it from here on.
        part.reset();
        CZorvGFXInterface::Destroy();
        CZorvImageReleaseQueue::Get().Drain();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    // The references on the entry beyond the list's own bookkeeping (null: the list has no entry).
    static std::int32_t Held(const char* name) {
        const CZorvImageEntry* entry = CZorvGFXInterface::FindEntry(name);
        // A missing entry and an entry with no references both give 0, so a result of 0 does not
        // show whether the entry still exists.
        return entry ? entry->referenceCount.load() : 0;
    }

    qv_image_test::HeadlessGraphics graphics;
    qv_files_test::TempFolder dir;
    std::unique_ptr<CZorvMIPTextGraphic> part = std::make_unique<CZorvMIPTextGraphic>();
};

TEST_F(TextGraphic, WithoutTextThereIsNoImageAndNothingToDraw) {
    PartDescription description;
    part->GetDescription(description);
    EXPECT_EQ(description.kind, "Part Text graphic");
    EXPECT_EQ(description.detail, "");
    EXPECT_EQ(part->GetTextImage(), nullptr);
    EXPECT_EQ(Eval("tg:get_text()"), "nil");
    CZorvGraphicQuad quad;
    EXPECT_FALSE(part->BuildTextQuad(CZorvDrawState(), quad));
    // An alignment alone makes no image.
    ASSERT_EQ(Run("tg:set_text_alignment(2)"), "");
    EXPECT_EQ(part->GetTextImage(), nullptr);
    EXPECT_EQ(part->GetTextAlignment(), 2);
}

TEST_F(TextGraphic, TextsAreCopiedAndEachTextOrAlignmentGivesANewImage) {
    ASSERT_EQ(Run("tg:set_text('abc') tg:set_font('Body') tg:set_font_size(18)"), "");
    EXPECT_EQ(part->GetText(), u"abc");
    EXPECT_EQ(part->GetFontName(), u"Body");
    EXPECT_FLOAT_EQ(part->GetFontSize(), 18.0f);
    EXPECT_EQ(Eval("tg:get_text() ~= nil"), "true");
    // The part's own text goes back in through the script value, so the setter has to cope with a
    // source that belongs to the part it is changing.
    ASSERT_EQ(Run("tg:set_text(tg:get_text())"), "");
    EXPECT_EQ(part->GetText(), u"abc");
    ASSERT_EQ(Run("tg:set_text(42)"), "");
    EXPECT_EQ(part->GetText(), u"42");

    // The same alignment again still replaces the image: the old one is kept alive here so the new one
    // cannot take its address.
    qvImage* before = qv_Image_TryAddRef(part->GetTextImage());
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(Run("tg:set_text_alignment(0)"), "");
    EXPECT_NE(part->GetTextImage(), nullptr);
    EXPECT_NE(part->GetTextImage(), before);
    qv_Image_Release(before);
}

TEST_F(TextGraphic, ANonTextArgumentOnlyDeletesTheSubParts) {
    ASSERT_EQ(Run("tg:set_text('keep')"), "");
    qvImage* image = part->GetTextImage();
    part->AddSubPart(new CZorvMIPFrame);
    part->AddSubPart(new CZorvMIPFrame);
    // The table raises no error: Run returns an empty string, both sub-parts are gone, and the
    // text and its image stay as they were.
    ASSERT_EQ(Run("tg:set_text({})"), "");
    EXPECT_EQ(part->GetSubPartCount(), 0u);
    EXPECT_EQ(part->GetText(), u"keep");
    EXPECT_EQ(part->GetTextImage(), image);
}

TEST_F(TextGraphic, MasksHoldOneReferenceAndPatternsHoldNone) {
    // The name is unescaped twice, by C++ and then by Lua, so the part receives ui\m with a single
    // backslash. That is the same name Held looks up below.
    ASSERT_EQ(Run("tg:set_mask('ui\\\\m')"), "");
    ASSERT_NE(part->GetTextMask(), nullptr);
    EXPECT_EQ(Held("ui\\m"), 1);
    // Setting the same mask again, now by the async method, must leave the count at 1 rather than
    // add a second reference.
    ASSERT_EQ(Run("tg:set_mask_async('ui\\\\m')"), "");
    EXPECT_EQ(Held("ui\\m"), 1);
    // The folder holds a1, which this pattern would match, yet the part ends up with no mask and
    // has dropped its reference on the old one.
    ASSERT_EQ(Run("tg:set_mask('ui\\\\a*')"), "");
    EXPECT_EQ(part->GetTextMask(), nullptr);
    EXPECT_EQ(Held("ui\\m"), 0);
    ASSERT_EQ(Run("tg:set_mask('ui\\\\m')"), "");
    // Destroying the part must give the mask back. TearDown resets the pointer again, which does
    // nothing on a null unique_ptr.
    part.reset();
    EXPECT_EQ(Held("ui\\m"), 0);
}

TEST_F(TextGraphic, AnImageWithASizeDrawsLikeAGraphic) {
    ASSERT_EQ(Run("tg:set_text('go') tg:set_size(100, 50) tg:set_crop(0.5, 0, 1, 1) tg:set_uv(0, 0, 0.5, 1)"), "");
    CZorvGraphicQuad quad;
    EXPECT_FALSE(part->BuildTextQuad(CZorvDrawState(), quad));  // the image has no size yet
    // The size is written straight into the image, which is enough for the quad to be built.
    part->GetTextImage()->width = 64;
    part->GetTextImage()->height = 32;
    CZorvDrawState state;
    state.blendMode = kQvZorvBlendNone;
    state.colour = 0x80FF0000u;
    ASSERT_TRUE(part->BuildTextQuad(state, quad));
    // The crop starts at half the width: 0.5 * 100 = 50, and ends at 1 * 100 = 100. The same crop
    // is applied inside the UV range 0 to 0.5, so u runs from 0.5 * 0.5 = 0.25 to 0.5.
    EXPECT_FLOAT_EQ(quad.points[0].x, 50.0f);
    EXPECT_FLOAT_EQ(quad.points[3].x, 100.0f);
    EXPECT_FLOAT_EQ(quad.uvs[0].x, 0.25f);
    EXPECT_FLOAT_EQ(quad.uvs[1].x, 0.5f);
    EXPECT_EQ(quad.image, part->GetTextImage());
    EXPECT_EQ(quad.colour, 0x80FF0000u);
    // A state that asks for no blending still gives a quad with normal blending.
    EXPECT_EQ(quad.blend, static_cast<std::uint32_t>(kQvZorvBlendNormal));
    EXPECT_EQ(quad.target, nullptr);
}

TEST(TextGraphicTable, RowsAndIdMap) {
    int rows = 0;
    std::set<std::string> names;
    for (; CZorvMIPTextGraphic::kLuaMethods[rows].name; ++rows) names.insert(CZorvMIPTextGraphic::kLuaMethods[rows].name);
    EXPECT_EQ(rows, 84);
    // The set drops duplicates, so an equal size proves that no method name appears twice in the
    // table.
    EXPECT_EQ(names.size(), 84u);
    // The map turns a method id into a row index of the table, with -1 for an id this part has no
    // method for.
    const CZorvMethodIdMap& map = CZorvMIPTextGraphic::GetMethodIdMap();
    EXPECT_STREQ(CZorvMIPTextGraphic::kLuaMethods[map[26]].name, "set_text_alignment");
    EXPECT_STREQ(CZorvMIPTextGraphic::kLuaMethods[map[82]].name, "set_crop");
    EXPECT_EQ(map[11], -1);  // no set_image
}

}  // namespace
}  // namespace qv_text_graphic_test
