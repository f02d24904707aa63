// The lump tree validation walk.
#include "engine/content/lump/qv_LumpValidate.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// More lumps than a scene holds: a walk this long has met a loop.
constexpr long kQvLumpWalkLimit = 1L << 24;

std::string Described(const char* rule, const QV::Lump* lump) {
    return std::string(rule) + " (lump \"" + ((lump && lump->name) ? lump->name : "") + "\")";
}

}  // namespace

std::string qv_Lump_FindTreeFault(const QV::Lump* root) {
    if (!root) return {};
    // The loop below checks lumps only as children of a visited lump, so the root's own link needs
    // its own test.
    if (root->parent && (!root->prevLink || *root->prevLink != root)) {
        return Described("the lump is not held by the link its prevLink names", root);
    }
    long walked = 0;
    // Each lump's child list is checked before the walk steps down into it.
    for (const QV::Lump* lump = root; lump; lump = lump->NextInSubtree(root)) {
        if (++walked > kQvLumpWalkLimit) return Described("the tree loops", root);
        QV::Lump* const* link = &lump->firstChild;
        for (const QV::Lump* child = lump->firstChild; child; child = child->nextSibling) {
            if (child->parent != lump) return Described("a child does not name the lump whose list holds it", child);
            // Compares addresses of links, not what they hold: the first child must name the
            // parent's firstChild, the second the first child's nextSibling. A sibling list that
            // loops also fails here, because a child met again cannot name two links at once.
            if (child->prevLink != link) return Described("a child's prevLink is not the link that holds it", child);
            if ((lump->flags & QV::Lump::WORLD_DIRTY) && !(child->flags & QV::Lump::WORLD_DIRTY)) {
                return Described("a world-dirty lump has a child that is not", child);
            }
            link = &child->nextSibling;
        }
    }
    return {};
}

void qv_Lump_ValidateTree(const QV::Lump* root) {
#if QV_ASSERTS_ENABLED
    // The string is kept in a local so that the text handed to the assert stays alive while it is
    // used.
    const std::string fault = qv_Lump_FindTreeFault(root);
    QV_ASSERT_TEXT(fault.empty(), fault.c_str());
#else
    (void)root;
#endif
}
