// The render walk of a lump subtree.
#include "engine/graphics/render/qv_LumpRenderWalk.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"

namespace {

using QV::Lump;

void UpdateFromParent(Lump* lump) {
    const Lump* parent = lump->parent;
    if (!parent) return;
    if (lump->flags & Lump::WORLD_ABSOLUTE) {
        lump->worldMatrix = lump->localMatrix;
    } else if (lump->flags & Lump::TRANSLATION_ONLY) {
        lump->worldMatrix = lump->localMatrix;
        for (int i = 0; i < 3; ++i) lump->worldMatrix.m[3][i] += parent->worldMatrix.m[3][i];
    } else {
        qvM34 world;
        qv_M34_Mul(&world, lump->localMatrix, parent->worldMatrix);
        lump->worldMatrix = world;
    }
    lump->flags |= Lump::MATRIX_CHANGED;
}

// The lump after `lump` in the walk when its children are not entered: its next sibling, or the next
// sibling of the nearest ancestor below start that has one; null when the subtree is done.
Lump* NextAfterSubtree(Lump* lump, const Lump* start) {
    while (lump && lump != start) {
        if (lump->nextSibling) return lump->nextSibling;
        lump = lump->parent;
    }
    return nullptr;
}

}  // namespace

Lump* qv_Lump_RenderWalk(Lump* start, QV::RenderContext* context, QV::Renderer* renderer, QV::LumpModelStep step) {
    if (!start) return nullptr;
    if (!(start->flags & Lump::ACTIVE)) return start;
    Lump* lump = start;
    while (lump) {
        if (!(lump->flags & Lump::ACTIVE)) {
            lump = NextAfterSubtree(lump, start);
            continue;
        }
        UpdateFromParent(lump);
        if (step && lump->object) {
            if (QV::Model* model = lump->object->GetModel()) step(model, lump, context, renderer);
        }
        lump = lump->firstChild ? lump->firstChild : NextAfterSubtree(lump, start);
    }
    return nullptr;
}
