// The lump tree: linking order, moves between parents, cycles, walks and look-ups.
#include "engine/content/lump/lump_TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using QV::Lump;

namespace {

std::string ChildNames(const Lump& parent) {
    std::string names;
    for (const Lump* child = parent.firstChild; child; child = child->nextSibling) names += child->name;
    return names;
}

// Every child's back-link points at the link that holds it, and its parent is the list's owner.
void ExpectLinksConsistent(const Lump& parent) {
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
    EXPECT_EQ(root.AttachChild(c), 0);
    EXPECT_EQ(ChildNames(root), "CAB");
    ExpectLinksConsistent(root);

    b->Detach();
    EXPECT_EQ(ChildNames(root), "CA");
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(b->prevLink, nullptr);
    ExpectLinksConsistent(root);
    c->Detach();
    EXPECT_EQ(ChildNames(root), "A");
    ExpectLinksConsistent(root);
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
    a->AppendChild(grandchild);

    struct Case {
        const char* what;
        int (Lump::*link)(Lump*);
        Lump* target;
        Lump* child;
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
    for (const Case& c : cases) {
        EXPECT_EQ((c.target->*c.link)(c.child), c.result) << c.what;
        EXPECT_EQ(ChildNames(root), "AB") << c.what;
        EXPECT_EQ(grandchild->parent, a) << c.what;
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
    moving->UpdateWorldMatrix();
    below->UpdateWorldMatrix();
    ASSERT_FALSE(moving->flags & Lump::WORLD_DIRTY);
    ASSERT_FALSE(below->flags & Lump::WORLD_DIRTY);

    EXPECT_EQ(second.AppendChild(moving), 0);
    EXPECT_EQ(ChildNames(first), "");
    EXPECT_EQ(ChildNames(second), "XM");
    ExpectLinksConsistent(second);
    EXPECT_TRUE(moving->flags & Lump::WORLD_DIRTY);
    EXPECT_TRUE(below->flags & Lump::WORLD_DIRTY);
}

TEST(LumpTree, TheDepthFirstWalkVisitsTheSubtreeOnceAndStaysInside) {
    // root has children a (a1, a2) and b (b1); outer holds root and a lump after it.
    Lump outer("outer");
    Lump* root = new Lump("root");
    outer.AppendChild(root);
    outer.AppendChild(new Lump("after"));
    Lump* a = new Lump("a");
    Lump* b = new Lump("b");
    root->AppendChild(a);
    root->AppendChild(b);
    a->AppendChild(new Lump("a1"));
    a->AppendChild(new Lump("a2"));
    b->AppendChild(new Lump("b1"));

    std::string order;
    for (Lump* lump = root; lump; lump = lump->NextInSubtree(root)) order += std::string(lump->name) + " ";
    EXPECT_EQ(order, "root a a1 a2 b b1 ");

    order.clear();
    for (Lump* lump = a; lump; lump = lump->NextInSubtree(a)) order += std::string(lump->name) + " ";
    EXPECT_EQ(order, "a a1 a2 ");

    EXPECT_EQ(a->NextSkippingChildren(root), b);
    EXPECT_EQ(b->NextSkippingChildren(root), nullptr);
    EXPECT_EQ(root->NextSkippingChildren(root), nullptr);

    EXPECT_EQ(Lump::GetSubtreeSize(root), 6);
    EXPECT_EQ(Lump::GetChildCount(a), 2);
    EXPECT_EQ(a->GetChild(1)->name, std::string("a2"));
    EXPECT_EQ(a->GetChild(2), nullptr);
    EXPECT_TRUE(Lump::IsDescendantOf(a->firstChild, root));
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
    root.firstChild->AppendChild(wheel);

    EXPECT_EQ(Lump::FindByName(&root, "wheel_fl"), wheel);
    EXPECT_EQ(Lump::FindByName(&root, "CAR"), &root);
    EXPECT_EQ(Lump::FindByName(&root, "wheel_fr"), nullptr);
    EXPECT_EQ(Lump::FindByName(nullptr, "car"), nullptr);
    EXPECT_EQ(Lump::FindByName(&root, nullptr), nullptr);
}
