// Body tree walks, links, carrying, images and the box radius.
#include "engine/physics/core/qv_PhysObjectTree.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>

namespace {

// The larger of min² and max² (min² only when strictly larger).
float FartherSquared(float lo, float hi) {
    // Squaring drops the sign, so whichever side lies farther from the origin wins: an axis
    // running from -3 to 2 gives 9, not 4.
    const float a = lo * lo;
    const float b = hi * hi;
    return a > b ? a : b;
}

// Image is const for a restore and mutable for a save, so both use one walk and agree on which
// record belongs to which body. The image cursor is passed by reference so that nested calls
// advance the same one, while the remaining count comes back as the result.
template <typename Image, typename Copy>
std::int32_t WalkImages(qvPhysicsObject* body, Image*& images, std::int32_t count, Copy copy) {
    for (qvPhysicsObject* b = body; b; b = b->activeNext) {
        if (count == 0) break;  // every later body of this forest is skipped as well
        copy(b, images);
        ++images;
        --count;
        // The child link is read after the copy, as is activeNext in the loop header, so a restore
        // descends through links that it has just written.
        if (b->activeFirstChild) count = WalkImages(b->activeFirstChild, images, count, copy);
    }
    return count;
}

}  // namespace

std::int32_t qv_PhysObject_VisitDescendants(qvPhysicsObject* body, qvPhysObjectVisit visit, void* user) {
    QV_ASSERT_MSG(body, "qv_PhysObject_VisitDescendants needs its body");
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        // The next sibling is read from the child after its visit, so a callback must leave the
        // link of the body it is given intact. Unlinking that body clears activeNext and would end
        // this list early.
        if (const std::int32_t answer = qv_PhysObject_VisitTree(child, visit, user)) return answer;
    }
    return 0;
}

std::int32_t qv_PhysObject_VisitTree(qvPhysicsObject* body, qvPhysObjectVisit visit, void* user) {
    if (const std::int32_t answer = visit(body, user)) return answer;
    return qv_PhysObject_VisitDescendants(body, visit, user);
}

bool qv_PhysObject_Unlink(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_PhysObject_Unlink needs its body");
    qvPhysicsObject* parent = body->activeParent;
    if (!parent) return false;
    // Holding the address of the link rather than the previous body lets the first child and later
    // siblings be taken out by the same assignment.
    qvPhysicsObject** at = &parent->activeFirstChild;
    while (*at && *at != body) at = &(*at)->activeNext;
    // A body its parent does not list: walking on would leave the list.
    if (!*at) return false;
    *at = body->activeNext;
    body->activeNext = nullptr;
    body->activeParent = nullptr;
    return true;
}

// The chain must end in null. Putting A, B before a parent's existing child C gives A, B, C and
// answers B.
qvPhysicsObject* qv_PhysObject_LinkChain(qvPhysicsObject* parent, qvPhysicsObject* first) {
    QV_ASSERT_MSG(parent, "qv_PhysObject_LinkChain needs its parent");
    if (!first) return nullptr;
    qvPhysicsObject* last = first;
    for (qvPhysicsObject* b = first; b; b = b->activeNext) {
        b->activeParent = parent;
        last = b;
    }
    // Splicing waits until the loop is over, because the chain's closing null is what stops the
    // loop. It also has to read the parent's old head before the next line replaces it.
    last->activeNext = parent->activeFirstChild;
    parent->activeFirstChild = first;
    return last;
}

// The body's own activeNext is overwritten, so a body still listed elsewhere must be unlinked
// first, or the rest of that list is lost.
void qv_PhysObject_LinkChild(qvPhysicsObject* parent, qvPhysicsObject* body) {
    QV_ASSERT_MSG(parent && body, "qv_PhysObject_LinkChild needs its parent and body");
    body->activeNext = parent->activeFirstChild;
    parent->activeFirstChild = body;
    body->activeParent = parent;
}

void qv_PhysObject_CarryTree(qvPhysicsObject* body, const qvM34* transform) {
    qvM34 move;
    const qvM34* carry = transform;
    if (!transform) {
        // A root without a lump has no move to carry.
        if (!body->targetMatrix) return;
        qvM34 inverse;
        // Undoing the stored world matrix and then applying the lump matrix leaves just the move
        // made since the last store. The root's world matrix is refreshed at the end, so a second
        // call straight away carries no move.
        qv_M34_InvertOrthonormal(&inverse, body->worldMatrix);
        qv_M34_Mul(&move, inverse, *body->targetMatrix);
        carry = &move;
    } else if (body->targetMatrix) {
        // Descendants arrive here with the root's move. The lump is marked dirty because its
        // matrix is written directly through targetMatrix.
        if (body->matrixLump) body->matrixLump->MarkMatrixDirty();
        qv_M34_Mul(body->targetMatrix, body->worldMatrix, *transform);
    }
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) qv_PhysObject_CarryTree(child, carry);
    // The world matrix is overwritten last because it is an input to the products above. Root and
    // descendants both pass here, which leaves lump and world matrices equal.
    if (body->targetMatrix) body->worldMatrix = *body->targetMatrix;
}

std::int32_t qv_PhysObject_SaveTreeStates(qvPhysicsObject* body, qvPhysicsObject* images, std::int32_t count) {
    return WalkImages(body, images, count, [](qvPhysicsObject* b, qvPhysicsObject* image) { *image = *b; });
}

std::int32_t qv_PhysObject_RestoreTreeStates(qvPhysicsObject* body, const qvPhysicsObject* images, std::int32_t count) {
    return WalkImages(body, images, count, [](qvPhysicsObject* b, const qvPhysicsObject* image) { *b = *image; });
}

void qv_PhysObject_SetBoxRadius(qvPhysicsObject* body) {
    if (!body->shape) return;
    const qvBox& box = body->shape->bounds;
    // Each axis picks its farther side on its own, and together they name the farthest corner. A
    // box from (-1, -2, 0) to (3, 1, 2) gives 9 + 4 + 4 = 17, a radius of about 4.12.
    const float squared = FartherSquared(box.min.x, box.max.x) + FartherSquared(box.min.y, box.max.y) +
                          FartherSquared(box.min.z, box.max.z);
    body->boundRadiusSquared = squared;
    body->boundRadius = std::sqrt(squared);
}
