// Lump matrices: dirty marking, top-down world matrices, relative matrices, absolute placement and
// handedness.
#include "engine/maths/maths_test_util.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/content/lump/lump_TestSupport.h"
#include "tests/support/content/scene_fixtures.h"

#include <gtest/gtest.h>

using QV::Lump;

namespace qv_lumpmatrix_test {

// Absorbs rounding in products and inverses; checks on values that are merely copied or reset pass
// 0 instead.
constexpr float kTolerance = 1e-5f;

using qv_test::At;
using qv_test::QuarterTurnY;

// Visits parents before children, because a world matrix is composed from the parent's; in the
// other order a child would be built on a stale one.
void UpdateTopDown(Lump* root) {
    for (Lump* lump = root; lump; lump = lump->NextInSubtree(root)) lump->UpdateWorldMatrix();
}


// Marking may stop at a dirty lump because whatever lies below it is normally dirty already. A
// clean lump is put under a dirty one by hand here, so that the early stop can be seen.
TEST(LumpMatrix, MarkingStopsAtSubtreesThatAreAlreadyDirty) {
    Lump root("root");
    Lump* dirtyChild = new Lump("dirty");
    Lump* cleanChild = new Lump("clean");
    Lump* underDirty = new Lump("under");
    root.AppendChild(dirtyChild);
    root.AppendChild(cleanChild);
    dirtyChild->AppendChild(underDirty);
    UpdateTopDown(&root);
    // Leave the dirty child's own child clean: marking must not reach it through the dirty child.
    dirtyChild->flags |= Lump::WORLD_DIRTY;
    // Cleared so that the last check can tell that marking leaves it alone: a stale world matrix
    // does not mean a changed local one.
    root.flags &= ~Lump::MATRIX_CHANGED;

    root.MarkMatrixDirty();
    EXPECT_TRUE(root.flags & Lump::WORLD_DIRTY);
    EXPECT_TRUE(cleanChild->flags & Lump::WORLD_DIRTY);
    EXPECT_FALSE(underDirty->flags & Lump::WORLD_DIRTY);
    EXPECT_FALSE(root.flags & Lump::MATRIX_CHANGED);
}

TEST(LumpMatrix, ResettingTheLocalMatrixMarksItChangedAndTheSubtreeDirty) {
    Lump root("root");
    root.SetMatrix(At(5, 0, 0));
    Lump* lump = new Lump("reset");
    Lump* child = new Lump("child");
    root.AppendChild(lump);
    lump->AppendChild(child);
    lump->SetMatrix(QuarterTurnY(1, 2, 3));
    child->SetMatrix(At(0, 1, 0));
    UpdateTopDown(&root);
    // Updating world matrices leaves this flag set, so the mark from SetMatrix has to go before
    // the reset can prove that it sets its own.
    lump->flags &= ~Lump::MATRIX_CHANGED;

    lump->ResetLocalMatrix();
    EXPECT_TRUE(QvMatrixNear(lump->localMatrix, *qv_M34_Identity(), 0.0f));
    EXPECT_TRUE(lump->flags & Lump::MATRIX_CHANGED);
    EXPECT_TRUE(lump->flags & Lump::WORLD_DIRTY);
    EXPECT_TRUE(child->flags & Lump::WORLD_DIRTY) << "the child's world matrix is stale too";
    // Marking goes down from the changed lump; the parent does not depend on it and stays clean.
    EXPECT_FALSE(root.flags & Lump::WORLD_DIRTY);
    UpdateTopDown(&root);
    EXPECT_TRUE(QvMatrixNear(lump->worldMatrix, At(5, 0, 0), kTolerance));
    EXPECT_TRUE(QvMatrixNear(child->worldMatrix, At(5, 1, 0), kTolerance));
}

TEST(LumpMatrix, WorldMatricesFollowTheParentAsTheFlagsSay) {
    struct Case {
        const char* what;
        std::uint32_t flags;
        qvM34 expected;
    };
    // The turn sends +X to -Z and +Z to +X. The local offset (1, 2, 3) becomes (3, 2, -1), and the
    // parent's 10 makes it (13, 2, -1) in the full product, against (11, 2, 3) with translation
    // only and (1, 2, 3) when absolute.
    const qvM34 parentMatrix = QuarterTurnY(10, 0, 0);
    const qvM34 local = At(1, 2, 3);
    qvM34 composed;
    // Vectors are rows, so the local matrix goes on the left; swapped, the child's offset would
    // not be turned.
    qv_M34_Mul(&composed, local, parentMatrix);
    qvM34 translatedOnly = local;
    translatedOnly.m[3][0] += 10;
    const Case cases[] = {
        {"inherits rotation and translation", 0, composed},
        {"translation only keeps its own orientation", Lump::TRANSLATION_ONLY, translatedOnly},
        {"world absolute ignores the parent", Lump::WORLD_ABSOLUTE, local},
    };
    for (const Case& c : cases) {
        Lump parent("parent");
        parent.SetMatrix(parentMatrix);
        Lump* child = new Lump("child");
        parent.AppendChild(child);
        child->SetMatrix(local);
        // Written directly, so it must be in place before the first update works out the world
        // matrix.
        child->flags |= c.flags;
        UpdateTopDown(&parent);
        EXPECT_TRUE(QvMatrixNear(child->worldMatrix, c.expected, kTolerance)) << c.what;
        EXPECT_FALSE(child->flags & Lump::WORLD_DIRTY) << c.what;
        EXPECT_TRUE(child->flags & Lump::MATRIX_CHANGED) << c.what;
        // The matrix built from local matrices agrees with the cache, dirty or not.
        qvM34 fromLocals;
        child->GetWorldMatrix(&fromLocals);
        // Translation only is the exception: GetWorldMatrix multiplies the whole local matrices
        // and gives (13, 2, -1), while the cache holds (11, 2, 3).
        EXPECT_TRUE(QvMatrixNear(fromLocals, c.flags & Lump::TRANSLATION_ONLY ? composed : c.expected, kTolerance)) << c.what;
    }
}

TEST(LumpMatrix, RelativeMatrices) {
    Lump world("ancestor");
    world.SetMatrix(QuarterTurnY(100, 0, 0));
    Lump* a = new Lump("a");
    Lump* b = new Lump("b");
    world.AppendChild(a);
    world.AppendChild(b);
    a->SetMatrix(At(1, 0, 0));
    b->SetMatrix(QuarterTurnY(0, 5, 0));
    Lump* absolute = new Lump("absolute");
    Lump* belowAbsolute = new Lump("below");
    b->AppendChild(absolute);
    absolute->AppendChild(belowAbsolute);
    absolute->flags |= Lump::WORLD_ABSOLUTE;
    absolute->SetMatrix(At(0, 0, 7));
    belowAbsolute->SetMatrix(At(0, 1, 0));

    qvM34 out;
    Lump::GetRelativeMatrix(&out, a, a);
    EXPECT_TRUE(QvMatrixNear(out, *qv_M34_Identity(), kTolerance));
    // Null stands for world space, so two nulls are again the same space on both sides.
    Lump::GetRelativeMatrix(&out, nullptr, nullptr);
    EXPECT_TRUE(QvMatrixNear(out, *qv_M34_Identity(), kTolerance));

    // From world space into b: the inverse of b's world matrix.
    qvM34 bWorld;
    b->GetWorldMatrix(&bWorld);
    qvM34 inverse;
    qv_M34_Invert(&inverse, bWorld);
    Lump::GetRelativeMatrix(&out, nullptr, b);
    EXPECT_TRUE(QvMatrixNear(out, inverse, kTolerance));

    // Siblings meet at their common ancestor, whose matrix drops out: a's local times inverse of b's.
    qvM34 bInverse;
    qv_M34_Invert(&bInverse, b->localMatrix);
    qvM34 expected;
    // In numbers, a's origin (1, 0, 0) lies (1, -5, 0) from b's, and undoing b's turn makes that
    // (0, -5, 1).
    qv_M34_Mul(&expected, a->localMatrix, bInverse);
    Lump::GetRelativeMatrix(&out, a, b);
    EXPECT_TRUE(QvMatrixNear(out, expected, kTolerance));

    // Below a world-absolute lump the chain stops there.
    qv_M34_Mul(&expected, belowAbsolute->localMatrix, absolute->localMatrix);
    // The turns of b and the ancestor are left out, so the offset is (0, 1, 0) plus (0, 0, 7), or
    // (0, 1, 7).
    Lump::GetRelativeMatrix(&out, belowAbsolute, nullptr);
    EXPECT_TRUE(QvMatrixNear(out, expected, kTolerance));
}

TEST(LumpMatrix, MakingAbsoluteAndBackRestoresTheLocalMatrixAndRecordsBothWays) {
    qv_lumptest::HookSpy spy;
    Lump parent("parent");
    parent.SetMatrix(QuarterTurnY(3, 4, 5));
    Lump* child = new Lump("child");
    parent.AppendChild(child);
    const qvM34 local = QuarterTurnY(1, 2, 3);
    child->SetMatrix(local);
    qvM34 worldBefore;
    child->GetWorldMatrix(&worldBefore);

    // The lump stays where it is, as its world matrix becomes the local one: (1, 2, 3) turns into
    // (3, 2, -1), and the parent's (3, 4, 5) makes it (6, 6, 4).
    child->MakeWorldAbsolute();
    EXPECT_TRUE(child->flags & Lump::WORLD_ABSOLUTE);
    EXPECT_TRUE(QvMatrixNear(child->localMatrix, worldBefore, kTolerance));
    // A repeated call changes nothing and reports nothing to the hook, which is why four calls in
    // all leave two records.
    child->MakeWorldAbsolute();
    EXPECT_TRUE(QvMatrixNear(child->localMatrix, worldBefore, kTolerance));

    child->MakeParentRelative();
    EXPECT_FALSE(child->flags & Lump::WORLD_ABSOLUTE);
    EXPECT_TRUE(QvMatrixNear(child->localMatrix, local, kTolerance));
    child->MakeParentRelative();

    ASSERT_EQ(spy.calls.size(), 2u);
    EXPECT_EQ(spy.calls[0], "MAKE_MATRIX_GLOBAL 1");
    EXPECT_EQ(spy.calls[1], "MAKE_MATRIX_GLOBAL 0");
}

// Mirror works on top of earlier calls and returns whether the determinant is now negative. One
// negated row gives -1, the other two keep it at -1, and negating all three again brings it back
// to +1.
TEST(LumpMatrix, HandednessIsTheDeterminantSignAgainstTheParent) {
    Lump parent("parent");
    Lump* child = new Lump("child");
    parent.AppendChild(child);
    qvM34 flipped = At(0, 0, 0);
    flipped.m[0][0] = -1.0f;

    EXPECT_TRUE(parent.Mirror(1));  // negated X row
    child->SetMatrix(flipped);
    EXPECT_FALSE(child->UpdateMirrored());  // mirrored twice
    EXPECT_FALSE(child->flags & Lump::MIRRORED);
    child->SetMatrix(At(1, 1, 1));
    // The child's own determinant is positive here, so the result comes from the mirrored parent
    // alone.
    EXPECT_TRUE(child->UpdateMirrored());
    EXPECT_TRUE(parent.Mirror(2 | 4));  // three negated rows: still negative
    EXPECT_FALSE(parent.Mirror(1 | 2 | 4));
}

TEST(LumpMatrix, PointsAndDirectionsCarriedToWorldStopAtAnAbsoluteLump) {
    Lump top("top");
    top.SetMatrix(At(100, 0, 0));
    Lump* absolute = new Lump("absolute");
    top.AppendChild(absolute);
    absolute->SetMatrix(QuarterTurnY(0, 10, 0));
    absolute->flags |= Lump::WORLD_ABSOLUTE;
    Lump* leaf = new Lump("leaf");
    absolute->AppendChild(leaf);
    leaf->SetMatrix(At(1, 0, 0));

    qvV3 point;
    // Null stands for the lump's own origin. Its (1, 0, 0) is turned to (0, 0, -1) and raised by
    // 10; carrying on to the top lump would add 100 to X.
    leaf->TransformPointToWorld(&point, nullptr);
    EXPECT_TRUE(QvV3Near(point, {0, 10, -1}, kTolerance));
    qvV3 direction;
    // A direction takes the turn but not the offset, so the 10 in Y does not appear.
    leaf->TransformDirectionToWorld(&direction, {1, 0, 0});
    EXPECT_TRUE(QvV3Near(direction, {0, 0, -1}, kTolerance));
}

TEST(LumpMatrix, SubtreeTranslationsAndRelativeWorldMatrices) {
    Lump root("root");
    root.SetMatrix(At(50, 50, 50));
    Lump* a = new Lump("a");
    Lump* b = new Lump("b");
    root.AppendChild(a);
    root.AppendChild(b);
    a->SetMatrix(At(2, 0, 0));
    b->SetMatrix(At(4, 2, 0));
    Lump* leaf = new Lump("leaf");
    b->AppendChild(leaf);
    leaf->SetMatrix(At(0, 0, 6));

    qvBox box;
    // The box covers the local translations as they stand, the root's included. Composed with its
    // parents, the leaf would lie at (54, 52, 56), outside it.
    root.GetTranslationBounds(&box);
    EXPECT_TRUE(QvV3Near(box.min, {0, 0, 0}, 0));
    EXPECT_TRUE(QvV3Near(box.max, {50, 50, 50}, 0));

    // The offsets (2, 0) and (4, 2) have their centre at (3, 1), which is taken from both. Deeper
    // levels are centred too, so the leaf's 6 in Z becomes 0.
    root.CentreChildren();
    EXPECT_TRUE(QvV3Near({a->localMatrix.m[3][0], a->localMatrix.m[3][1], 0}, {-1, -1, 0}, kTolerance));
    EXPECT_TRUE(QvV3Near({b->localMatrix.m[3][0], b->localMatrix.m[3][1], 0}, {1, 1, 0}, kTolerance));
    EXPECT_FLOAT_EQ(leaf->localMatrix.m[3][2], 0.0f);  // the only child sits on its parent

    // Each local offset in the subtree moves, so the shifts add up down the tree: b goes from 1 to
    // 2 in X and the leaf from 0 to 1.
    root.TranslateRecursive({1, 0, 0});
    EXPECT_FLOAT_EQ(root.localMatrix.m[3][0], 51.0f);
    EXPECT_FLOAT_EQ(a->localMatrix.m[3][0], 0.0f);

    root.ResetSubtreeWorldMatrices();
    EXPECT_TRUE(QvMatrixNear(root.worldMatrix, *qv_M34_Identity(), 0));
    // The root counts as identity, so its 51 drops out and the leaf is at b's (2, 1, 0) plus its
    // own (1, 0, 0).
    EXPECT_TRUE(QvV3Near({leaf->worldMatrix.m[3][0], leaf->worldMatrix.m[3][1], leaf->worldMatrix.m[3][2]}, {3, 1, 0}, kTolerance));
}

TEST(LumpMatrix, WorldBoundsComeFromTheObjectOrAreEmpty) {
    Lump lump("boxed");
    lump.UpdateWorldMatrix();
    // An empty box is inside out, with the largest float as its minimum, so the first box merged
    // into it replaces both ends.
    EXPECT_EQ(lump.worldBounds.min.x, 3.4028235e38f);
    EXPECT_EQ(lump.worldBounds.max.z, -3.4028235e38f);

    auto* object = new qv_lumptest::CountingObject();
    object->hasBox = true;
    for (int i = 0; i < 6; ++i) object->boxFloats[i] = static_cast<float>(i);
    lump.SetObject(object);
    object->Release();
    // The first update left the lump clean, so it is marked again to have its bounds worked out
    // from the new object.
    lump.MarkMatrixDirty();
    lump.UpdateWorldMatrix();
    EXPECT_TRUE(QvV3Near(lump.worldBounds.min, {0, 1, 2}, 0));
    EXPECT_TRUE(QvV3Near(lump.worldBounds.max, {3, 4, 5}, 0));
}

}  // namespace qv_lumpmatrix_test
