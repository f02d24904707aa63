// The lump tree: linking, unlinking and depth-first walks.
#include "engine/content/lump/qv_Lump.h"
#include "engine/system/diag/qv_Assert.h"

#include <strings.h>

namespace QV {

// Puts the child in front of whatever the link holds: firstChild makes it the first, a null end
// link the last. With children A and B, linking C at A's nextSibling gives A, C, B, and B's
// prevLink then names C's nextSibling. Marking the matrix dirty is left to the callers.
void Lump::LinkChild(Lump* child, Lump** link) {
    QV_ASSERT_MSG(!child->parent && !child->prevLink, "a lump is linked under a parent only once detached");
    QV_ASSERT_MSG(!*link || ((*link)->parent == this && (*link)->prevLink == link),
                  "the lump a link holds names the link and the parent it is linked under");
    child->nextSibling = *link;
    if (*link) (*link)->prevLink = &child->nextSibling;
    *link = child;
    child->prevLink = link;
    child->parent = this;
}

// Returns 30 when the link is refused and 0 otherwise. A lump that is already a child here keeps
// its place and is not moved to the end.
int Lump::AppendChild(Lump* child) {
    if (!child || child == this) return 30;
    if (child->parent == this) return 0;
    // Linking an ancestor below its own descendant would make a cycle that every walk follows forever.
    if (IsDescendantOf(this, child)) return 30;
    child->Detach();
    Lump** link = &firstChild;
    while (*link) link = &(*link)->nextSibling;
    LinkChild(child, link);
    // The world placement now hangs on a new parent. Detach marks nothing for a lump that had no
    // parent, so the mark is needed here too.
    child->MarkMatrixDirty();
    return 0;
}

// Same refusals as AppendChild, but the child becomes the first, which spares the walk to the end
// of the list.
int Lump::AttachChild(Lump* child) {
    if (!child || child == this) return 30;
    if (child->parent == this) return 0;
    if (IsDescendantOf(this, child)) return 30;
    child->Detach();
    LinkChild(child, &firstChild);
    child->MarkMatrixDirty();
    return 0;
}

// The lump's own children stay linked below it, so the whole subtree comes away.
void Lump::Detach() {
    if (!parent) return;
    QV_ASSERT_MSG(prevLink && *prevLink == this, "a child is held by the link its prevLink names");
    QV_ASSERT_MSG(!nextSibling || (nextSibling->prevLink == &nextSibling && nextSibling->parent == parent),
                  "a child's next sibling names it as its previous link and shares its parent");
    *prevLink = nextSibling;
    // The next sibling takes over the link that held this lump, which closes the gap without
    // searching the list.
    if (nextSibling) nextSibling->prevLink = prevLink;
    nextSibling = nullptr;
    prevLink = nullptr;
    parent = nullptr;
    MarkMatrixDirty();
}

// Climbs until a lump has a next sibling. Under root R with children A and B, where A holds A1,
// the step from A1 climbs to A and gives B; from B it reaches R and ends. Testing for root before
// its sibling keeps the walk from leaving the subtree.
Lump* Lump::NextSkippingChildren(const Lump* root) const {
    for (const Lump* lump = this; lump && lump != root; lump = lump->parent) {
        if (lump->nextSibling) return lump->nextSibling;
    }
    return nullptr;
}

Lump* Lump::NextInSubtree(const Lump* root) const {
    if (firstChild) return firstChild;
    return NextSkippingChildren(root);
}

// Gives the first match in depth-first order, parents before children, ignoring case. Lumps
// without a name are passed over.
Lump* Lump::FindByName(Lump* root, const char* text) {
    if (!text) return nullptr;
    for (Lump* lump = root; lump; lump = lump->NextInSubtree(root)) {
        if (lump->name && strcasecmp(lump->name, text) == 0) return lump;
    }
    return nullptr;
}

// A lump counts as its own descendant, since the walk up starts at the lump itself.
bool Lump::IsDescendantOf(const Lump* lump, const Lump* ancestor) {
    if (!ancestor) return false;
    for (; lump; lump = lump->parent) {
        if (lump == ancestor) return true;
    }
    return false;
}

int Lump::GetChildCount(const Lump* lump) {
    int count = 0;
    if (lump) {
        for (const Lump* child = lump->firstChild; child; child = child->nextSibling) ++count;
    }
    return count;
}

Lump* Lump::GetChild(int index) const {
    if (index < 0) return nullptr;
    Lump* child = firstChild;
    for (; child && index > 0; --index) child = child->nextSibling;
    return child;
}

// Counts the lump itself, so a leaf gives 1 and null gives 0.
int Lump::GetSubtreeSize(const Lump* lump) {
    int count = 0;
    for (const Lump* each = lump; each; each = each->NextInSubtree(lump)) ++count;
    return count;
}

}  // namespace QV
