// Part geometry and drawing: the local transform (origin, scale, skew, rotation, registration, anchors),
// colour and blend mode down the tree, what draws and what is culled, hit tests, outlines and the
// listing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_ScaleTranslation.h"
#include "engine/maths/vector/qv_Vector2.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"
#include "engine/ui/services/qv_ZorvScreenLayout.h"
#include "tests/engine/scripting/lua_test_support.h"

namespace {

// The state's values are copied at the time of the call, while the pointer serves only to tell
// which part was drawn.
struct Drawn {
    const CZorvMenuItemPart* part;
    std::uint32_t colour;
    std::int32_t blend;
};

// Records every Draw call it gets, in order, into a shared log.
class DrawingPart : public CZorvMenuItemPart {
public:
    explicit DrawingPart(std::vector<Drawn>* log) : m_log(log) {}
    void Draw(const CZorvDrawState& state) override { m_log->push_back({this, state.colour, state.blendMode}); }

private:
    std::vector<Drawn>* m_log;
};

// Takes a point from the part's space to the screen with the transform stored by its latest
// render, so the part has to be rendered first. The point is a copy, which leaves the caller's
// value alone.
qvV2 Map(const CZorvMenuItemPart& part, qvV2 p) {
    qv_V2_MulM23(&p, part.GetDrawState().screenTransform);
    return p;
}

class PartDrawing : public ::testing::Test {
protected:
    // The target is set here because a state without one draws nothing, and each test would see an
    // empty log.
    PartDrawing() { root.target = &screen; }
    // A part of the log's kind, owned by the test (or by the part it is added to).
    DrawingPart* Make() {
        // The fixture keeps ownership, so these parts must not be given to a parent, which would
        // delete them too.
        owned.push_back(std::make_unique<DrawingPart>(&drawn));
        return owned.back().get();
    }
    // Here the parent owns the part, which is why it is not put in the owned list.
    DrawingPart* Adopt(CZorvMenuItemPart* parent) {
        auto* part = new DrawingPart(&drawn);
        parent->AddSubPart(part);
        return part;
    }
    CZorvDrawTarget screen{1920, 1080};
    CZorvDrawState root;
    // Declared before the owned parts and so destroyed after them, since each part points to this
    // log.
    std::vector<Drawn> drawn;
    std::vector<std::unique_ptr<DrawingPart>> owned;
};

// Alphas multiply on the scale of 255: 128 * 128 / 255 = 64.25, cut to 64. For blend modes the
// outermost one that is not 9, the "none" mode, wins, so a child's mode counts only below a parent
// without one.
TEST_F(PartDrawing, ColourAndBlendModeComposeDownTheTree) {
    struct Case {
        const char* what;
        std::uint32_t parentAlpha, childAlpha;
        std::int32_t parentBlend, childBlend;
        bool childDrawn;
        std::uint32_t childAlphaDrawn;
        std::int32_t childBlendDrawn;
    };
    const Case cases[] = {
        {"parent alpha 128", 128, 255, 9, 9, true, 128, 9},
        {"both 128", 128, 128, 9, 9, true, 64, 9},
        {"the parent's mode holds", 255, 255, 1, 2, true, 255, 1},
        {"the child's mode below none", 255, 255, 9, 2, true, 255, 2},
        {"a transparent parent hides its subtree", 0, 255, 9, 9, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drawn.clear();
        DrawingPart* parent = Make();
        DrawingPart* child = Adopt(parent);
        parent->SetAlpha(static_cast<float>(c.parentAlpha), 0, 0);
        child->SetAlpha(static_cast<float>(c.childAlpha), 0, 0);
        parent->SetBlendMode(c.parentBlend);
        child->SetBlendMode(c.childBlend);
        // The parent draws before its sub-parts, which makes the child the second entry in the
        // log.
        parent->Render(root, false);
        const std::size_t expected = c.parentAlpha == 0 ? 0u : (c.childDrawn ? 2u : 1u);
        ASSERT_EQ(drawn.size(), expected);
        if (!c.childDrawn) continue;
        EXPECT_EQ(drawn[1].part, child);
        EXPECT_EQ(drawn[1].colour >> 24, c.childAlphaDrawn);
        EXPECT_EQ(drawn[1].blend, c.childBlendDrawn);
    }
}

// Transparency from the state differs from transparency of the part itself. With its own alpha at
// 0 a part draws nothing, as the last case of the test above shows; with the state's alpha at 0 it
// still gets its Draw call, and the walk stops below it.
TEST_F(PartDrawing, AStateWithoutAlphaDrawsThePartButNotItsSubParts) {
    DrawingPart* part = Make();
    Adopt(part);
    CZorvDrawState clear = root;
    clear.colour = 0x00FFFFFFu;
    part->Render(clear, false);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].part, part);
    EXPECT_EQ(drawn[0].colour >> 24, 0u);

    // Hidden, or skipped itself: the root of an item draws only its sub-parts.
    drawn.clear();
    // The second argument leaves out the part's own Draw and goes on to its sub-parts, while a
    // hidden part, tested next, takes its whole subtree with it.
    part->Render(root, true);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_NE(drawn[0].part, part);
    drawn.clear();
    part->SetVisible(false);
    part->Render(root, false);
    EXPECT_TRUE(drawn.empty());
}

// Parts are 10 by 10 here. One spanning -20 to -10 is wholly off the left side, one spanning -5 to
// 5 overlaps it and must be drawn, and one starting at 1081 lies below the 1080 high target.
TEST_F(PartDrawing, PartsOffTheTargetAreCulled) {
    DrawingPart* parent = Make();
    DrawingPart* off = Adopt(parent);
    DrawingPart* edge = Adopt(parent);
    DrawingPart* beyond = Adopt(parent);
    off->SetPosition(-20.0f, 0.0f, 0, 0);   // right edge at -10
    edge->SetPosition(-5.0f, 0.0f, 0, 0);   // right edge at 5
    beyond->SetPosition(0.0f, 1081.0f, 0, 0);
    // The parent's own Draw is skipped, so the log holds sub-parts only.
    parent->Render(root, true);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].part, edge);

    CZorvDrawState nowhere = root;
    nowhere.target = nullptr;
    drawn.clear();
    edge->Render(nowhere, false);
    EXPECT_TRUE(drawn.empty()) << "nothing to draw into";
}

// Each row maps one point through a new part, so no setting carries over from the row before.
TEST_F(PartDrawing, TheLocalTransformAppliesOriginScaleSkewRotationAndPosition) {
    struct Case {
        const char* what;
        float x, y, origin, scale, skewX, rotation;
        qvV2 in, out;
    };
    // The origin comes off before the scale and the position goes on last: (0 - 5) * 2 + 100 = 90,
    // and 50 - 10 = 40. A positive rotation turns the x axis towards y. Skew turns the y axis by
    // its angle without stretching it: 10 units at 30 degrees become -10 * sin 30 = -5 and 10 *
    // cos 30 = 8.66, where a tangent shear would keep y at 10.
    const Case cases[] = {
        {"origin, scale and position", 100, 50, 5, 2, 0, 0, {0, 0}, {90, 40}},
        {"rotation 90", 0, 0, 0, 1, 0, 90, {10, 0}, {0, 10}},
        {"skew x 30", 0, 0, 0, 1, 30, 0, {0, 10}, {-5, 8.660254f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawingPart* part = Make();
        part->SetPosition(c.x, c.y, 0, 0);
        part->SetOrigin(c.origin, c.origin, 0, 0);
        part->SetScale(c.scale, 0, 0);
        part->SetSkewX(c.skewX, 0, 0);
        part->SetRotation(c.rotation, 1, 0, 0);
        part->Render(root, false);
        const qvV2 mapped = Map(*part, c.in);
        // A tolerance is needed because sine and cosine do not come out exact.
        EXPECT_NEAR(mapped.x, c.out.x, 1e-4f);
        EXPECT_NEAR(mapped.y, c.out.y, 1e-4f);
    }
}

TEST_F(PartDrawing, RegistrationFollowsTheSizeAndSubPartsHangFromThePartOrigin) {
    DrawingPart* part = Make();
    part->SetSize(100.0f, 50.0f, 0, 0);
    // The registration is kept as a rule and not turned into fixed numbers once: the origin is
    // half of 100 by 50 now, and the width change below moves it to 100 with no further call.
    part->SetRegistration(CZorvScreenLayout::kCentre);
    EXPECT_EQ(part->GetOriginX(), 50.0f);
    EXPECT_EQ(part->GetOriginY(), 25.0f);
    part->SetWidth(200.0f, 0, 0);
    EXPECT_EQ(part->GetOriginX(), 100.0f);
    EXPECT_EQ(part->GetOriginY(), 25.0f);

    // The part origin goes to the far corner, 200 and 50. The origin is then counted from there,
    // so the centre at 100 becomes 100 - 200 = -100.
    part->SetOrigination(CZorvScreenLayout::kBottomRight);
    EXPECT_EQ(part->GetPartOriginX(), 200.0f);
    EXPECT_EQ(part->GetPartOriginY(), 50.0f);
    EXPECT_EQ(part->GetOriginX(), -100.0f) << "registration counts from the part origin";

    DrawingPart* child = Adopt(part);
    part->SetPosition(300.0f, 200.0f, 0, 0);
    part->Render(root, false);
    // The sub-part's own zero point lies at the parent's part origin, 200 and 50 away from the
    // parent's zero point. Nothing is scaled, so screen distances equal the part's units.
    const qvV2 childOrigin = Map(*child, {0.0f, 0.0f});
    const qvV2 partOrigin = Map(*part, {0.0f, 0.0f});
    EXPECT_FLOAT_EQ(childOrigin.x, partOrigin.x + 200.0f);
    EXPECT_FLOAT_EQ(childOrigin.y, partOrigin.y + 50.0f);
}

// Adds a real layout to the drawing fixture: 1280 by 720 units shown on 1920 by 1080 pixels, so
// one unit is 1.5 pixels.
class AnchoredDrawing : public PartDrawing {
protected:
    void SetUp() override {
        // The resolution has to be set before the layout is refreshed, because the refresh works
        // out its scale from it. The release in TearDown pairs with this acquire.
        CZorvDisplayInfoService::Acquire()->SetAuthoredResolution(1280.0f, 720.0f);
        std::array<float, 2> origin{0.0f, 0.0f};
        layout.Refresh(origin, CZorvViewport{1920, 1080, 1920.0f / 1080.0f}, false, false);
        root.layout = &layout;
        root.screenTransform = layout.GetTransform(CZorvScreenLayout::kIsomorphic);
    }
    void TearDown() override { CZorvDisplayInfoService::Release(); }
    CZorvScreenLayout layout;
};

// The child hangs from the screen's bottom right corner: -10 units are -15 pixels, giving 1905 and
// 1065, with no trace of the parent's position of 100.
TEST_F(AnchoredDrawing, AScreenAnchorIgnoresTheParentUnlessRelative) {
    DrawingPart* parent = Make();
    parent->SetPosition(100.0f, 100.0f, 0, 0);
    DrawingPart* child = Adopt(parent);
    child->SetAnchor(CZorvScreenLayout::kBottomRight);
    child->SetPosition(-10.0f, -10.0f, 0, 0);
    parent->Render(root, false);
    qvV2 corner = Map(*child, {0.0f, 0.0f});
    EXPECT_FLOAT_EQ(corner.x, 1920.0f - 15.0f) << "layout units scaled by 1.5 from the screen's corner";
    EXPECT_FLOAT_EQ(corner.y, 1080.0f - 15.0f);

    // Now the parent's 100 units add 150 pixels, which puts the child at x 2055, beyond the
    // target. Its new transform can still be read, so a part's transform is stored even when the
    // part is culled.
    child->SetScreenAnchorRelative(true);
    parent->Render(root, false);
    corner = Map(*child, {0.0f, 0.0f});
    EXPECT_FLOAT_EQ(corner.x, 1920.0f - 15.0f + 150.0f) << "the parent's position, scaled, comes too";
    EXPECT_FLOAT_EQ(corner.y, 1080.0f - 15.0f + 150.0f);
}

TEST_F(AnchoredDrawing, AnAnchorPartPlacesThePartInItsSpace) {
    DrawingPart* box = Make();
    box->SetSize(40.0f, 20.0f, 0, 0);
    box->SetScale(2.0f, 0, 0);
    box->SetPosition(100.0f, 100.0f, 0, 0);
    DrawingPart* label = Make();
    label->SetAnchorPart(box);
    label->SetAnchor(CZorvScreenLayout::kCentre);
    // The box has to be rendered first, because the label is placed with the transform the box got
    // from its latest render. In layout units the centre is 100 + 20 * 2 = 140 across and 100 + 10
    // * 2 = 120 down.
    box->Render(root, false);
    label->Render(root, false);
    const qvV2 mapped = Map(*label, {0.0f, 0.0f});
    const qvV2 centre = Map(*box, {20.0f, 10.0f});
    EXPECT_FLOAT_EQ(mapped.x, centre.x);
    EXPECT_FLOAT_EQ(mapped.y, centre.y);
}

TEST(PartShapes, HitTestsIncludeTheEdgesAndMirroredPartsStillMapThePointer) {
    CZorvMenuItemPart* part = new CZorvMenuItemPart;
    std::unique_ptr<CZorvMenuItemPart> owner(part);
    // Position less origin gives the box: x from 5 to 15 and y from 15 to 25, with the default
    // size of 10. The points lie on its corners and just beyond its edges.
    part->SetPosition(10.0f, 20.0f, 0, 0);
    part->SetOrigin(5.0f, 5.0f, 0, 0);
    const struct {
        float x, y;
        bool hit;
    } points[] = {{5, 15, true}, {15, 25, true}, {15, 15, true}, {4.9f, 20, false}, {10, 25.1f, false}};
    for (const auto& p : points) EXPECT_EQ(part->HitTest(p.x, p.y), p.hit) << p.x << ", " << p.y;

    CZorvDrawState mirrored;
    part->SetPosition(0.0f, 0.0f, 0, 0);
    part->SetOrigin(0.0f, 0.0f, 0, 0);
    part->SetScaleX(-1.0f, 0, 0);
    // The state has no target, so nothing is drawn, but the render still stores the transform that
    // ScreenToLocal needs.
    part->Render(mirrored, false);
    qvV2 local{};
    // A mirrored part has a negative determinant, which must not be taken for a collapsed one:
    // dividing by the scale of -1 turns -3 into 3.
    ASSERT_TRUE(part->ScreenToLocal(&local, {-3.0f, 4.0f}));
    EXPECT_FLOAT_EQ(local.x, 3.0f);
    EXPECT_FLOAT_EQ(local.y, 4.0f);
    part->SetScale(0.0f, 0, 0);
    part->Render(mirrored, false);
    EXPECT_FALSE(part->ScreenToLocal(&local, {1.0f, 1.0f})) << "a collapsed part has no local point";

    qvM23 identity;
    qv_Affine2D_SetIdentity(&identity);
    qvV2 outline[5];
    CZorvMenuItemPart::BuildOutline(identity, 10.0f, 4.0f, outline);
    // The outline runs through the last pixel inside the part, so 10 by 4 ends at 9 and 3. The
    // fifth point repeats the first to close the line.
    const qvV2 expected[5] = {{0, 0}, {9, 0}, {9, 3}, {0, 3}, {0, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(outline[i].x, expected[i].x) << i;
        EXPECT_EQ(outline[i].y, expected[i].y) << i;
    }
}

TEST(PartShapes, StatesMapPointsThroughTheTargetInForce) {
    CZorvDrawState state;
    qv_Affine2D_SetScale(&state.screenTransform, 2.0f, 3.0f);
    qv_Affine2D_SetTranslationMatrix(&state.targetTransform, 100.0f, 0.0f);
    qvV2 corners[4];
    // The rectangle is given as x, y, width and height, and corner 3 is the far one: (1 + 2, 1 +
    // 1) = (3, 2), scaled by 2 and 3 to (6, 6).
    state.TransformRect(1.0f, 1.0f, 2.0f, 1.0f, corners);
    EXPECT_EQ(corners[3].x, 6.0f);
    EXPECT_EQ(corners[3].y, 6.0f);
    state.offscreenTarget = reinterpret_cast<qvImage*>(&state);  // only its presence counts
    // The same corner (3, 2) now goes through the target transform, which only shifts x by 100.
    state.TransformRect(1.0f, 1.0f, 2.0f, 1.0f, corners);
    EXPECT_EQ(corners[3].x, 103.0f) << "an offscreen target draws through its own transform";
    EXPECT_EQ(corners[3].y, 2.0f);
    // The offscreen target is still set here, which is what shows that sizes ignore it: 2 * 2 = 4
    // and 1 * 3 = 3.
    state.TransformSize(2.0f, 1.0f, corners);
    EXPECT_EQ(corners[3].x, 4.0f) << "sizes always go through the screen transform";
    EXPECT_EQ(corners[3].y, 3.0f);

    // Moving a state puts the move in the part's own space.
    state.MoveBy(1.0f, 0.0f);
    qvV2 origin{0.0f, 0.0f};
    qv_V2_MulM23(&origin, state.screenTransform);
    EXPECT_EQ(origin.x, 2.0f);
}

// Render builds the part's state from its parent's and its own settings, while RenderWithState
// takes the given one as final. The position and alpha set here exist only to show that they are
// ignored.
TEST_F(PartDrawing, AStateHandedInWholeIsDrawnAsItIs) {
    DrawingPart* part = Make();
    part->SetPosition(500.0f, 500.0f, 0, 0);
    part->SetAlpha(128.0f, 0, 0);
    CZorvDrawState state = root;
    part->RenderWithState(state);
    EXPECT_TRUE(drawn.empty()) << "a state without a layout draws nothing";

    // A layout fresh from its constructor is enough: what counts for the call is that the pointer
    // is set.
    CZorvScreenLayout layout;
    state.layout = &layout;
    part->RenderWithState(state);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].colour, 0xFFFFFFFFu) << "not composed: the part's own alpha is not applied";
    EXPECT_EQ(part->GetDrawState().screenTransform.m[2][0], 0.0f) << "nor its position";
}

TEST(PartShapes, BlendModesAndAnchorFractionsHaveTheirNames) {
    EXPECT_STREQ(qv_ZorvBlend_GetName(9), "QV_BLEND_MODE_NONE");
    EXPECT_STREQ(qv_ZorvBlend_GetName(6), "QV_BLEND_MODE_MODULATEX2");
    EXPECT_STREQ(qv_ZorvBlend_GetName(4), "UNKNOWN");
    // Valid modes are not one unbroken range, so a plain check of the lower and upper bound would
    // let 4, 5, 7 and 8 through.
    for (std::int32_t mode : {4, 5, 7, 8, 10, -1}) EXPECT_FALSE(qv_ZorvBlend_IsValid(mode)) << mode;
    // The start values are not possible results, so an anchor that left them unset would fail the
    // checks. Anchor 9 gives 0 for both, and 16 gives the middle of the width and the full height.
    float fx = -1.0f;
    float fy = -1.0f;
    AnchorFraction(9, &fx, &fy);
    EXPECT_EQ(fx + fy, 0.0f);
    AnchorFraction(16, &fx, &fy);
    EXPECT_EQ(fx, 0.5f);
    EXPECT_EQ(fy, 1.0f);
}

// Adds nothing to the Lua fixture; it is needed only to give these tests a state whose printed
// text can be read.
class PartListing : public qv_luatest::LuaTest {};

TEST_F(PartListing, DumpPrintsTheSixLinesOfAPartWithoutSubParts) {
    CZorvMenuItemPart part;
    QV::CLuaStack stack(L());
    part.ListToLua(stack);
    EXPECT_EQ(qv_luatest::Printed(),
              "PART\n"
              "Part ROOT\t\n"
              "Blendmode :\tQV_BLEND_MODE_NONE\n"
              " x:0.00 y:0.00 w:10.00 h:10.00 ox:0.00 oy:0.00 pox:0.00 poy:0.00 sx:1.00 sy:1.00 sqx:0.00 "
              "sqy:0.00 c:0xffffffff a:255\n"
              "SUB PARTS\n"
              "       none\n");

    // The printed text piles up over calls, so it is emptied before the second listing.
    qv_luatest::Printed().clear();
    auto* sub = new CZorvMenuItemPart;
    sub->SetVisible(false);
    part.AddSubPart(sub);
    part.ListToLua(stack);
    const std::string printed = qv_luatest::Printed();
    // Only fragments are compared, because this listing also holds the parent's lines. The first
    // sub-part is shown as number 1, while GetSubPart counts from 0.
    EXPECT_NE(printed.find(" \t      \tIDX:\t1\tPart ROOT\t\t x:0.00"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Part Flags : \n\t v - visible\n"), std::string::npos) << printed;
}

}  // namespace
