// The lump tree: linking order, moves between parents, cycles, walks and look-ups.
#include "engine/content/lump/lump_TestSupport.h"

#include "engine/content/lump/qv_LumpValidate.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <string>

using QV::Lump;

namespace {

// Joins the names in list order, so one string comparison checks both which children are linked
// and in what order.
std::string ChildNames(const Lump& parent) {
    std::string names;
    for (const Lump* child = parent.firstChild; child; child = child->nextSibling) names += child->name;
    return names;
}

// Every child's back-link points at the link that holds it, and its parent is the list's owner.
void ExpectLinksConsistent(const Lump& parent) {
    // link is the address of the pointer that should hold the current child: &parent.firstChild
    // for the first, then &nextSibling of the child before. An empty list passes without a check.
    Lump* const* link = &parent.firstChild;
    for (const Lump* child = parent.firstChild; child; child = child->nextSibling) {
        EXPECT_EQ(child->prevLink, link) << child->name;
        EXPECT_EQ(child->parent, &parent) << child->name;
        link = &child->nextSibling;
    }
}

}  // namespace

TEST(LumpTree, AppendAddsAtTheEndAndAttachAtTheFront) {
    Lump root("root");
    Lump* a = new Lump("A");
    Lump* b = new Lump("B");
    Lump* c = new Lump("C");
    EXPECT_EQ(root.AppendChild(a), 0);
    EXPECT_EQ(root.AppendChild(b), 0);
    // A and B are appended, giving "AB"; C is then attached in front of both, giving "CAB".
    EXPECT_EQ(root.AttachChild(c), 0);
    EXPECT_EQ(ChildNames(root), "CAB");
    ExpectLinksConsistent(root);

    // B leaves from the end of the list and C, below, from the front. Only the second case has to
    // rewrite root.firstChild and give the new first child a new prevLink.
    b->Detach();
    EXPECT_EQ(ChildNames(root), "CA");
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(b->prevLink, nullptr);
    ExpectLinksConsistent(root);
    c->Detach();
    EXPECT_EQ(ChildNames(root), "A");
    ExpectLinksConsistent(root);
    // b and c have no parent once detached, so the test deletes them itself. a is still linked
    // under root and must not be deleted here.
    delete b;
    delete c;
}

TEST(LumpTree, RefusedAndRepeatedLinksChangeNothing) {
    Lump root("root");
    Lump* a = new Lump("A");
    Lump* b = new Lump("B");
    root.AppendChild(a);
    root.AppendChild(b);
    Lump* grandchild = new Lump("g");
    // The extra level makes root an ancestor of the grandchild and a its direct parent, which the
    // last two cases need.
    a->AppendChild(grandchild);

    struct Case {
        const char* what;
        // A pointer to member lets one loop put AppendChild and AttachChild through the same
        // checks.
        int (Lump::*link)(Lump*);
        Lump* target;
        Lump* child;
        // 0 means the child is under the target afterwards, even if it already was. 30 means the
        // link was refused: a null child, the target itself or one of its ancestors.
        int result;
    };
    const Case cases[] = {
        {"append null", &Lump::AppendChild, &root, nullptr, 30},
        {"attach null", &Lump::AttachChild, &root, nullptr, 30},
        {"append self", &Lump::AppendChild, &root, &root, 30},
        {"attach self", &Lump::AttachChild, a, a, 30},
        {"append existing child", &Lump::AppendChild, &root, a, 0},
        {"attach existing child", &Lump::AttachChild, &root, b, 0},
        {"append own ancestor", &Lump::AppendChild, grandchild, &root, 30},
        {"attach own parent", &Lump::AttachChild, grandchild, a, 30},
    };
    // The cases share one tree, so each must leave it as it found it. Relinking an existing child
    // would show: appending a again, or attaching b at the front, would turn "AB" into "BA".
    for (const Case& c : cases) {
        EXPECT_EQ((c.target->*c.link)(c.child), c.result) << c.what;
        EXPECT_EQ(ChildNames(root), "AB") << c.what;
        EXPECT_EQ(grandchild->parent, a) << c.what;
        // A parent on root would mean that an ancestor case had closed the tree into a cycle, on
        // which a walk need not end.
        EXPECT_EQ(root.parent, nullptr) << c.what;
    }
}

TEST(LumpTree, AChildOfAnotherParentMovesToTheEndWithItsSubtreeDirty) {
    Lump first("first");
    Lump second("second");
    Lump* moving = new Lump("M");
    Lump* below = new Lump("below");
    moving->AppendChild(below);
    first.AppendChild(moving);
    second.AppendChild(new Lump("X"));
    // Both lumps must be clean before the move, or the dirty checks at the end would pass without
    // the move having marked anything.
    moving->UpdateWorldMatrix();
    below->UpdateWorldMatrix();
    ASSERT_FALSE(moving->flags & Lump::WORLD_DIRTY);
    ASSERT_FALSE(below->flags & Lump::WORLD_DIRTY);

    // There is no Detach first: AppendChild itself takes the lump out of the old parent's list.
    EXPECT_EQ(second.AppendChild(moving), 0);
    EXPECT_EQ(ChildNames(first), "");
    EXPECT_EQ(ChildNames(second), "XM");
    ExpectLinksConsistent(second);
    EXPECT_TRUE(moving->flags & Lump::WORLD_DIRTY);
    // below was not relinked, but its world matrix depends on every lump above it, so the mark has
    // to reach the whole moved subtree.
    EXPECT_TRUE(below->flags & Lump::WORLD_DIRTY);
}

TEST(LumpTree, TheDepthFirstWalkVisitsTheSubtreeOnceAndStaysInside) {
    // root has children a (a1, a2) and b (b1); outer holds root and a lump after it.
    Lump outer("outer");
    Lump* root = new Lump("root");
    outer.AppendChild(root);
    // This lump is root's next sibling. A walk that climbed past root would add "after" to the
    // string.
    outer.AppendChild(new Lump("after"));
    Lump* a = new Lump("a");
    Lump* b = new Lump("b");
    root->AppendChild(a);
    root->AppendChild(b);
    a->AppendChild(new Lump("a1"));
    a->AppendChild(new Lump("a2"));
    b->AppendChild(new Lump("b1"));

    std::string order;
    // Each step passes the root of the walk again, because the lump alone does not tell where to
    // stop. A parent comes before its children, and null ends the walk.
    for (Lump* lump = root; lump; lump = lump->NextInSubtree(root)) order += std::string(lump->name) + " ";
    EXPECT_EQ(order, "root a a1 a2 b b1 ");

    order.clear();
    // a has a next sibling, b, so this walk has to end at a2 instead of going on to it.
    for (Lump* lump = a; lump; lump = lump->NextInSubtree(a)) order += std::string(lump->name) + " ";
    EXPECT_EQ(order, "a a1 a2 ");

    // From a the step passes over a1 and a2 to b. From b, the last child, it ends, and from root
    // it ends too, although root has a sibling outside the walk.
    EXPECT_EQ(a->NextSkippingChildren(root), b);
    EXPECT_EQ(b->NextSkippingChildren(root), nullptr);
    EXPECT_EQ(root->NextSkippingChildren(root), nullptr);

    // The subtree size includes the starting lump: root, a, a1, a2, b and b1 make 6. The child
    // count takes direct children only.
    EXPECT_EQ(Lump::GetSubtreeSize(root), 6);
    EXPECT_EQ(Lump::GetChildCount(a), 2);
    EXPECT_EQ(a->GetChild(1)->name, std::string("a2"));
    EXPECT_EQ(a->GetChild(2), nullptr);
    EXPECT_TRUE(Lump::IsDescendantOf(a->firstChild, root));
    // A lump counts as its own descendant, while null descends from nothing.
    EXPECT_TRUE(Lump::IsDescendantOf(root, root));
    EXPECT_FALSE(Lump::IsDescendantOf(root, a));
    EXPECT_FALSE(Lump::IsDescendantOf(nullptr, root));
    EXPECT_EQ(Lump::GetChildCount(nullptr), 0);
    EXPECT_EQ(Lump::GetSubtreeSize(nullptr), 0);
}

TEST(LumpTree, FindByNameIgnoresCaseAndSkipsNamelessLumps) {
    Lump root("Car");
    root.AppendChild(new Lump(nullptr));
    Lump* wheel = new Lump("Wheel_FL");
    // The wheel hangs below the nameless lump, so the search must pass over a null name and still
    // go down into that lump's children.
    root.firstChild->AppendChild(wheel);

    EXPECT_EQ(Lump::FindByName(&root, "wheel_fl"), wheel);
    // The starting lump is a candidate too, not only the lumps below it.
    EXPECT_EQ(Lump::FindByName(&root, "CAR"), &root);
    EXPECT_EQ(Lump::FindByName(&root, "wheel_fr"), nullptr);
    EXPECT_EQ(Lump::FindByName(nullptr, "car"), nullptr);
    EXPECT_EQ(Lump::FindByName(&root, nullptr), nullptr);
}

TEST(LumpTree, TheValidationWalkNamesEachBrokenLink) {
    Lump root("root");
    Lump* a = new Lump("A");
    Lump* b = new Lump("B");
    Lump* g = new Lump("g");
    root.AppendChild(a);
    root.AppendChild(b);
    a->AppendChild(g);
    // Linking and world updates keep the tree whole.
    EXPECT_EQ(qv_Lump_FindTreeFault(&root), "");
    root.UpdateWorldMatrix();
    a->UpdateWorldMatrix();
    EXPECT_EQ(qv_Lump_FindTreeFault(&root), "");
    EXPECT_EQ(qv_Lump_FindTreeFault(a), "");
    EXPECT_EQ(qv_Lump_FindTreeFault(nullptr), "");

    struct Case {
        const char* expected;
        // Each case carries its own undo, so the same tree serves them all.
        std::function<void()> breakIt, mend;
    };
    // Saved while the tree is whole. b follows a, so this is &a->nextSibling, the value the second
    // case puts back.
    Lump** b_link = b->prevLink;
    const Case cases[] = {
        {"a child does not name the lump whose list holds it", [&] { g->parent = b; }, [&] { g->parent = a; }},
        {"a child's prevLink is not the link that holds it (lump \"B\")", [&] { b->prevLink = &root.firstChild; },
         [&] { b->prevLink = b_link; }},
        {"a world-dirty lump has a child that is not (lump \"g\")",
         [&] {
             // The rule is that dirt reaches downwards, so a dirty parent over a clean child is a
             // fault. The mend marks g instead of cleaning a, which leaves both dirty and the tree
             // whole.
             a->flags |= Lump::WORLD_DIRTY;
             g->flags &= ~Lump::WORLD_DIRTY;
         },
         [&] { g->flags |= Lump::WORLD_DIRTY; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        c.breakIt();
        EXPECT_THAT(qv_Lump_FindTreeFault(&root), ::testing::HasSubstr(c.expected));
        c.mend();
        // An empty answer shows the mend worked, so the next case starts with no fault but its
        // own.
        EXPECT_EQ(qv_Lump_FindTreeFault(&root), "");
    }
    // A subtree's root must be held where its prevLink says.
    a->prevLink = &b->nextSibling;
    // b is the last child, so b->nextSibling is null and does not hold a. The fault lies above the
    // lump where this check starts, so it shows only through that lump's own prevLink.
    EXPECT_THAT(qv_Lump_FindTreeFault(a), ::testing::HasSubstr("not held by the link its prevLink names"));
    a->prevLink = &root.firstChild;
    EXPECT_EQ(qv_Lump_FindTreeFault(a), "");
}

TEST(LumpTree, UnlinkingABrokenLinkStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    // The tree is built inside the block, so the broken link exists only in the code that is
    // expected to stop.
    QV_EXPECT_FATAL_ERROR(
        {
            Lump root("root");
            Lump* a = new Lump("A");
            Lump* b = new Lump("B");
            root.AppendChild(a);
            root.AppendChild(b);
            b->prevLink = &root.firstChild;  // b claims the first link, which holds a
            b->Detach();
        },
        "a child is held by the link its prevLink names");
}
