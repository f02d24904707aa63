// Screen layouts: the named transforms for each fit mode, the anchors with the safe border and pillar
// boxing, refresh detection, colour substitutions, and the menu system's use of them in its passes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/ui/qv_Zorv.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"
#include "engine/ui/qv_ZorvFolderMacros.h"
#include "engine/ui/services/qv_ZorvScreenLayout.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"

namespace {

using Affine = std::array<float, 6>;  // a, b, c, d, tx, ty

// The third row of the matrix holds the translation, so elements 4 and 5 are tx and ty and a point
// is multiplied as a row vector from the left.
Affine Of(const qvM23& m) { return {m.m[0][0], m.m[0][1], m.m[1][0], m.m[1][1], m.m[2][0], m.m[2][1]}; }

// A tolerance of 0 makes the comparison exact; the tests use it where a value must be set or kept
// and not merely computed closely.
void ExpectNear(const Affine& actual, const Affine& expected, float tolerance = 1e-4f) {
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

std::array<float, 2> Translation(const CZorvScreenLayout& layout, std::uint32_t index) {
    const qvM23& m = layout.GetTransform(index);
    return {m.m[2][0], m.m[2][1]};
}

class ScreenLayout : public ::testing::Test {
protected:
    void SetUp() override {
        display = CZorvDisplayInfoService::Acquire();
        display->SetAuthoredResolution(1280.0f, 720.0f);
        // The platform and the aspect factor are global and may be left over from another test.
        // They are reset before Init, because Init takes its safe border from the platform.
        qv_Zorv_ResetPlatform();
        qv_SetAspectFactor(1.0f);
        layout.Init();
    }
    void TearDown() override {
        qv_Zorv_ResetPlatform();
        qv_SetAspectFactor(1.0f);
        CZorvDisplayInfoService::Release();
    }
    void Refresh(std::uint32_t width, std::uint32_t height, bool fitWidth = false, bool fitHeight = false) {
        // The aspect is worked out by dividing by the height, so the height must not be 0. The
        // zero-size test builds its viewport by hand for that reason.
        CZorvViewport viewport{width, height, static_cast<float>(width) / static_cast<float>(height)};
        // Refresh may write to the origin it is given, so the member can hold another value
        // afterwards.
        layout.Refresh(origin, viewport, fitWidth, fitHeight);
    }
    CZorvDisplayInfo* display = nullptr;
    CZorvScreenLayout layout;
    std::array<float, 2> origin{10.0f, 20.0f};
};

TEST_F(ScreenLayout, TheIsomorphicTransformScalesCentresAndInvertsForEachFitMode) {
    struct Case {
        const char* what;
        std::uint32_t width, height;
        bool fitWidth, fitHeight;
        float aspectFactor;
        Affine isomorphic;
    };
    // The origin (10, 20) is scaled too. At 2560 x 1080 the scale is 1080 / 720 = 1.5 and the
    // picture 1920 wide, so half of the spare 640 gives 15 + 320. Fitting the width instead scales
    // by 2, and the 1440 high picture overhangs by 360, hence 40 - 180. With an aspect factor of 2
    // the x scale halves to 0.75: the picture is 960 wide, and half of the spare 960 is 480.
    const Case cases[] = {
        {"matching aspect", 1920, 1080, false, false, 1.0f, {1.5f, 0, 0, 1.5f, 15.0f, 30.0f}},
        {"wider screen: pillarboxed", 2560, 1080, false, false, 1.0f, {1.5f, 0, 0, 1.5f, 15.0f + 320.0f, 30.0f}},
        {"wider screen, fit width", 2560, 1080, true, false, 1.0f, {2.0f, 0, 0, 2.0f, 20.0f, 40.0f - 180.0f}},
        {"taller screen, fit height", 1280, 1080, false, true, 1.0f,
         {1.5f, 0, 0, 1.5f, 15.0f + (1280.0f - 1920.0f) * 0.5f, 30.0f}},
        {"pixels twice as wide: centred in x", 1920, 1080, false, false, 2.0f, {0.75f, 0, 0, 1.5f, 7.5f + 480.0f, 30.0f}},
        {"a non-positive aspect factor counts as 1", 1920, 1080, false, false, 0.0f, {1.5f, 0, 0, 1.5f, 15.0f, 30.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv_SetAspectFactor(c.aspectFactor);
        origin = {10.0f, 20.0f};
        Refresh(c.width, c.height, c.fitWidth, c.fitHeight);
        const Affine& expected = c.isomorphic;
        ExpectNear(Of(layout.GetTransform(CZorvScreenLayout::kIsomorphic)), expected);
        qvM23 product;
        // A transform times its inverse must give the identity, so the inverse is checked without
        // writing out its numbers for each case.
        qv_Affine2D_Mul(&product, layout.GetTransform(CZorvScreenLayout::kIsomorphic),
                        layout.GetTransform(CZorvScreenLayout::kInverseIsomorphic));
        ExpectNear(Of(product), {1, 0, 0, 1, 0, 0}, 1e-6f);
        // The anamorphic transform stays exactly the identity in all these cases, whatever the
        // screen or fit mode.
        ExpectNear(Of(layout.GetTransform(CZorvScreenLayout::kAnamorphic)), {1, 0, 0, 1, 0, 0}, 0.0f);
        // The scale transform has the same two factors as the isomorphic one but no translation,
        // so neither the origin nor the centring enters it.
        ExpectNear(Of(layout.GetTransform(CZorvScreenLayout::kScale)),
                   {expected[0], 0, 0, expected[3], 0, 0});
        EXPECT_EQ(origin, (std::array<float, 2>{10.0f, 20.0f})) << "the origin is the caller's with autoscale";
    }
}

TEST_F(ScreenLayout, WithoutAutoscaleTheOriginIsTheScreenCentreAndWrittenBack) {
    // With autoscale off nothing is scaled. The caller's (10, 20) is ignored and replaced by half
    // of 1920 x 1080, which is why the fixture's origin changes.
    display->SetAutoscale(false);
    Refresh(1920, 1080);
    EXPECT_EQ(origin, (std::array<float, 2>{960.0f, 540.0f}));
    ExpectNear(Of(layout.GetTransform(CZorvScreenLayout::kIsomorphic)), {1, 0, 0, 1, 960.0f, 540.0f}, 0.0f);
    ExpectNear(Of(layout.GetTransform(CZorvScreenLayout::kInverseIsomorphic)), {1, 0, 0, 1, -960.0f, -540.0f}, 0.0f);
    ExpectNear(Of(layout.GetTransform(CZorvScreenLayout::kScale)), {1, 0, 0, 1, 0, 0}, 0.0f);
}

TEST_F(ScreenLayout, AnchorsFollowTheSafeBorderInsideTheAuthoredAspect) {
    Refresh(1920, 1080);
    // The border is set after the refresh, and the anchors move at once without another one. 5% of
    // 1920 is 96 and 5% of 1080 is 54, so the far corner is at 1920 - 96 = 1824 and 1080 - 54 =
    // 1026.
    layout.SetSafeBorderAll(0.05f);
    EXPECT_EQ(Translation(layout, CZorvScreenLayout::kTopLeft), (std::array<float, 2>{96.0f, 54.0f}));
    EXPECT_EQ(Translation(layout, CZorvScreenLayout::kCentre), (std::array<float, 2>{960.0f, 540.0f}));
    EXPECT_EQ(Translation(layout, CZorvScreenLayout::kBottomRight), (std::array<float, 2>{1824.0f, 1026.0f}));
    // The rectangle holds the inset from each edge, not coordinates: its right is 96, whereas the
    // right-hand anchor is at 1824.
    const CZorvSafeRect rect = layout.GetSafeRect();
    EXPECT_EQ((std::array<int, 4>{rect.left, rect.top, rect.right, rect.bottom}), (std::array<int, 4>{96, 54, 96, 54}));

    // A wider screen: the anchor columns span the fitted 1920 pixels, offset by 320.
    layout.SetSafeBorderAll(0.0f);
    Refresh(2560, 1080);
    EXPECT_EQ(Translation(layout, CZorvScreenLayout::kTopLeft), (std::array<float, 2>{320.0f, 0.0f}));
    // The middle column is 320 + 1920 / 2 = 1280 and the right one 320 + 1920 = 2240, so the bars
    // at the sides hold no anchor.
    EXPECT_EQ(Translation(layout, CZorvScreenLayout::kBottom), (std::array<float, 2>{1280.0f, 1080.0f}));
    EXPECT_EQ(Translation(layout, CZorvScreenLayout::kRight), (std::array<float, 2>{2240.0f, 540.0f}));
    // The fraction is taken of the fitted 1920 pixels, not of the full 2560: 0.1 gives 192, and
    // the 320 wide bar is added to it.
    layout.SetSafeBorder(0.1f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(layout.GetSafeRect().left, 192 + 320);
}

TEST_F(ScreenLayout, AZeroSizeViewportKeepsTheInversesAndPutsTheAnchorsAtZero) {
    // A normal refresh comes first, so that there are proper inverses whose survival can be seen.
    Refresh(1920, 1080);
    const Affine inverse = Of(layout.GetTransform(CZorvScreenLayout::kInverseIsomorphic));
    const Affine inverseScale = Of(layout.GetTransform(CZorvScreenLayout::kInverseScale));
    // A scale of 0 has no inverse. The layout keeps the last usable ones unchanged, here those of
    // the 1920 x 1080 screen, so code that maps back from the screen never gets infinite values.
    layout.Refresh(origin, CZorvViewport{0, 0, 0.0f}, false, false);
    ExpectNear(Of(layout.GetTransform(CZorvScreenLayout::kInverseIsomorphic)), inverse, 0.0f);
    ExpectNear(Of(layout.GetTransform(CZorvScreenLayout::kInverseScale)), inverseScale, 0.0f);
    // Walking from the first anchor to the last relies on the anchors having consecutive indices.
    for (std::uint32_t anchor = CZorvScreenLayout::kTopLeft; anchor <= CZorvScreenLayout::kBottomRight; ++anchor) {
        EXPECT_EQ(Translation(layout, anchor), (std::array<float, 2>{0.0f, 0.0f})) << "anchor " << anchor;
    }
    const CZorvSafeRect rect = layout.GetSafeRect();
    EXPECT_EQ(rect.left + rect.top + rect.right + rect.bottom, 0);
}

TEST_F(ScreenLayout, InitTakesThePlatformsSafeBorder) {
    struct Case {
        const char* platform;
        float expected;
    };
    // 0.3 is set before each Init and is no platform's own value. A known platform therefore shows
    // that Init wrote the border, 0 included, while the unknown name shows that Init leaves the
    // present border alone.
    const Case cases[] = {{"X360", 0.05f}, {"PS3", 0.075f}, {"PS4", 0.05f}, {"PC", 0.0f}, {"IPHONE", 0.0f},
                          {"a platform nobody knows", 0.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        layout.SetSafeBorderAll(0.3f);
        qv_Zorv_SetPlatformName(c.platform);
        layout.Init();
        const CZorvSafeBorder border = layout.GetSafeBorder();
        EXPECT_EQ((std::array<float, 4>{border.left, border.top, border.right, border.bottom}),
                  (std::array<float, 4>{c.expected, c.expected, c.expected, c.expected}));
    }
}

TEST_F(ScreenLayout, ARefreshIsNeededOnlyWhenTheViewportOriginAutoscaleOrAuthoredResolutionChanged) {
    const CZorvViewport hd{1920, 1080, 1.7777778f};
    // SetUp has only called Init, so there is no earlier refresh to compare with and the first
    // answer is true.
    EXPECT_TRUE(layout.NeedsRefresh(origin, hd)) << "the first check (nothing visible yet)";
    layout.Refresh(origin, hd, false, false);
    EXPECT_FALSE(layout.NeedsRefresh(origin, hd));
    // The origin is compared with the one given to the last Refresh. Asking doesn't store the new
    // origin, so the later checks with the old one aren't disturbed.
    EXPECT_TRUE(layout.NeedsRefresh({0.0f, 0.0f}, hd)) << "a new origin";
    // Asking is not free of effects: the first check hands the new aspect to the display, so the
    // same question answers false the second time even though no Refresh ran in between. A caller
    // must act on a true answer, for it may not be repeated.
    EXPECT_TRUE(layout.NeedsRefresh(origin, CZorvViewport{1920, 1080, 1.5f})) << "a new aspect";
    EXPECT_FALSE(layout.NeedsRefresh(origin, CZorvViewport{1920, 1080, 1.5f})) << "the display took it";
    display->SetAutoscale(false);
    EXPECT_TRUE(layout.NeedsRefresh(origin, CZorvViewport{1920, 1080, 1.5f})) << "autoscale flipped";
    display->SetAutoscale(true);
    // Refreshing with the first viewport sets a new baseline, so the next true answer can only
    // come from the authored resolution.
    layout.Refresh(origin, hd, false, false);
    display->SetAuthoredResolution(960.0f, 540.0f);
    EXPECT_TRUE(layout.NeedsRefresh(origin, hd)) << "menus authored for another screen";
    layout.Refresh(origin, hd, false, false);
    EXPECT_FALSE(layout.NeedsRefresh(origin, hd));
    // 1080 / 540 gives a scale of 2, which shows that the refresh used the new authored height and
    // not the 720 of SetUp.
    EXPECT_FLOAT_EQ(layout.GetTransform(CZorvScreenLayout::kScale).m[1][1], 2.0f) << "540 high drawn 1080 high";
}

TEST_F(ScreenLayout, SubstitutionsMatchAnyAlphaAndKeepTheDrawnAlpha) {
    EXPECT_EQ(layout.SubstituteColour(0x80FF0000u), 0x80FF0000u) << "no table";
    // The alpha of both colours is dropped. The key is stored as FFFF0000, so 80FF0000 and
    // 10FF0000 both find it. The result joins the drawn alpha to the new colour: 10 with 00FF00
    // gives 1000FF00, and the FF of the replacement isn't used.
    layout.SetSubstituteColour(0x80FF0000u, 0xFF00FF00u);
    EXPECT_EQ(layout.GetSubstitutions().count(0xFFFF0000u), 1u);
    EXPECT_EQ(layout.SubstituteColour(0x80FF0000u), 0x8000FF00u);
    EXPECT_EQ(layout.SubstituteColour(0x10FF0000u), 0x1000FF00u);
    EXPECT_EQ(layout.SubstituteColour(0x80FF0001u), 0x80FF0001u) << "another colour";
}

TEST(ScreenLayoutNames, AreListedPaddedAndUnknownOutOfRange) {
    // The names are filled with spaces to 23 characters, so that they line up in a list. Valid
    // indices are 0 to 17; the answer for 18 is a fixed text without padding, not a null pointer.
    EXPECT_STREQ(CZorvScreenLayout::GetTransformName(0), "none / parent_relative ");
    EXPECT_STREQ(CZorvScreenLayout::GetTransformName(8), "inverse_scale          ");
    EXPECT_STREQ(CZorvScreenLayout::GetTransformName(17), "bottom_right           ");
    EXPECT_STREQ(CZorvScreenLayout::GetTransformName(18), "UNKNOWN!");
}

// The menu system object refreshes its screens' layouts from the back buffer in its post-update pass,
// and rebuilds its folder macros exactly when a layout changed.
class MenuSystemLayout : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_Display_SetBackBufferSize(1920, 1080);
        qv_Display_SetAspectRatio(1920.0f / 1080.0f);
        zorv.SetAuthoredResolution(1280, 720);
        // One null target gives the menu system a single screen, number 0, whose size then follows
        // the back buffer.
        qvRenderTarget* targets[1] = {nullptr};
        zorv.SetScreens(targets, 1);
        qv_Content_GetOrAddSection(kQvZorvAssetSource);
        // Both folders are offered as sources for the same macro. Which of them reaches the asset
        // folders depends on the screen's height, and that is how the tests recognise a rebuild
        // for a new size.
        qv_Content_AddSectionEntry(kQvZorvAssetSource, "ui\\h720", "resolution");
        qv_Content_AddSectionEntry(kQvZorvAssetSource, "ui\\h1080", "resolution");
    }
    void TearDown() override {
        qv_Display_SetBackBufferSize(0, 0);
        qv_Display_SetAspectRatio(1.0f);
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    // Leaves a marker in the asset folders that only a rebuild removes.
    void Stamp() { qv_Content_AddSectionEntry(kQvZorvAssetFolders, "stamp", "old"); }
    // The paths come back in the section's order, so a surviving stamp shows up behind the rebuilt
    // folder. A missing section reads as an empty list.
    std::vector<std::string> Folders() {
        QV::SectionList::Section section;
        std::vector<std::string> paths;
        if (!qv_Content_FindSection(kQvZorvAssetFolders, &section)) return {};
        for (std::uint32_t i = 0; i < section.count; ++i) paths.emplace_back(section.entries[i].path);
        return paths;
    }
    CZorv zorv;
};

TEST_F(MenuSystemLayout, PostUpdateRefreshesTheLayoutsAndFolderMacrosOnlyOnAChange) {
    // The first pass always has a layout to refresh, so it also builds the folders: 1080 lines
    // select h1080, and 1920 / 1280 gives the scale of 1.5.
    zorv.PostUpdate();
    EXPECT_EQ(Folders(), std::vector<std::string>{"ui\\h1080"});
    CZorvScreenRegion region = zorv.GetScreenRegion(0, CZorvScreenLayout::kScale);
    EXPECT_EQ(region.m[0], 1.5f);
    EXPECT_EQ(region.m[3], 1.5f);

    Stamp();
    // The stamp is still there afterwards, so this pass rebuilt nothing.
    zorv.PostUpdate();
    EXPECT_EQ(Folders(), (std::vector<std::string>{"ui\\h1080", "stamp"})) << "nothing changed";

    qv_Display_SetBackBufferSize(1280, 720);
    qv_Display_SetAspectRatio(1280.0f / 720.0f);
    zorv.PostUpdate();
    EXPECT_EQ(Folders(), std::vector<std::string>{"ui\\h720"});
    region = zorv.GetScreenRegion(0, CZorvScreenLayout::kScale);
    EXPECT_EQ(region.m[0], 1.0f);

    Stamp();
    // The screen keeps its size, so the folder would be h720 either way. Only the missing stamp
    // proves that the new origin caused a rebuild. At scale 1 the origin (4, 2) appears unscaled
    // as the translation.
    zorv.SetScreenOrigin(0, 4, 2);
    zorv.PostUpdate();
    EXPECT_EQ(Folders(), std::vector<std::string>{"ui\\h720"}) << "a new origin";
    region = zorv.GetScreenRegion(0, CZorvScreenLayout::kIsomorphic);
    EXPECT_EQ(region.m[4], 4.0f);
    EXPECT_EQ(region.m[5], 2.0f);
}

TEST_F(MenuSystemLayout, TheSafeBorderMovesScreenZerosAnchorsAndRegionsAreOneRecordEach) {
    zorv.PostUpdate();
    // The border takes effect at once. The anchor is read without another PostUpdate, and it is
    // already at 0.05 of 1920 and of 1080.
    zorv.SetSafeBorder(0.05f, 0.05f, 0.05f, 0.05f);
    const CZorvScreenRegion topLeft = zorv.GetScreenRegion(0, CZorvScreenLayout::kTopLeft);
    EXPECT_EQ(topLeft.m[4], 96.0f);
    EXPECT_EQ(topLeft.m[5], 54.0f);
    // The wrapper's game region is the inverse scale.
    const CZorvScreenRegion inverseScale = zorv.GetScreenRegion(0, 8);
    EXPECT_FLOAT_EQ(inverseScale.m[0], 1.0f / 1.5f);
    // Only screen 0 was set up, so asking for screen 1 gives an identity region and not an error.
    const CZorvScreenRegion unknown = zorv.GetScreenRegion(1, 2);
    EXPECT_EQ(unknown.m[0], 1.0f);
    EXPECT_EQ(unknown.m[3], 1.0f);
    EXPECT_EQ(unknown.m[4], 0.0f);
}

// Records the state it is drawn with, and the width of the target it draws into (the target lives only
// for the draw).
class FloatingPart : public CZorvMenuItemPart {
public:
    // The state is copied for later checks, but its target pointer is no use after the draw, so
    // the width is read now. A draw without a target is recorded as width 0.
    void Draw(const CZorvDrawState& state) override {
        drawn.push_back(state);
        targetWidths.push_back(state.target ? state.target->width : 0u);
    }
    std::vector<CZorvDrawState> drawn;
    std::vector<std::uint32_t> targetWidths;
};

TEST_F(MenuSystemLayout, FloatingPartsDrawOnScreenZeroThroughItsLayoutWithTheTint) {
    FloatingPart first;
    FloatingPart second;
    // At a scale of 1.5 the 100 authored units become the 150 pixels expected below.
    first.SetPosition(100.0f, 10.0f, 0, 0);
    zorv.AddFloatingPart(2, &second);
    zorv.AddFloatingPart(1, &first);
    // This pass has to come before Draw, because it is what gives the layout the size of the back
    // buffer.
    zorv.PostUpdate();
    zorv.Draw();
    ASSERT_EQ(first.drawn.size(), 1u);
    ASSERT_EQ(second.drawn.size(), 1u);
    EXPECT_EQ(first.drawn[0].colour, CZorv::kFloatingPartTint);
    EXPECT_EQ(first.drawn[0].screenTransform.m[2][0], 150.0f) << "authored units scaled to the screen";
    EXPECT_EQ(first.targetWidths[0], 1920u);
    std::vector<CZorvMenuItemPart*> removed;
    // The parts were added by pointer and live on this test's stack, so they are taken out again
    // before they go out of scope, each under the number it was added with.
    zorv.RemoveFloatingParts(1, removed);
    zorv.RemoveFloatingParts(2, removed);
}

}  // namespace
