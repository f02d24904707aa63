/*
 * Keeps track of which nested volume each member body is in and runs call-backs as that changes. A
 * link ties one body to one tree and sits in two lists at once, the tree's members and the body's
 * memberships. An update starts a link at its current volume, climbs until a volume holds the
 * body, then searches that volume's children. Call-backs may remove bodies, volumes and trees
 * meanwhile, so a walk count in the shared state puts off the frees. The link pool made by the
 * set-up has to exist before a body can join a tree.
 */
#include "engine/dynamics/volumes/qv_DynVolumes.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/volumes/qv_DynVolumeState.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormPair.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <new>

namespace {

constexpr int kLinksPerBunch = 16;
constexpr int kLinkBunches = 8;

qvDynVolumeState& State() { return qv_Dynamics_VolumeState(); }

// ---- Deferred frees ---------------------------------------------------------------------------------

// While a walk runs, what call-backs free is only marked; the outermost walk frees it at its end.
class WalkGuard {
public:
    // A count, not a flag, because a call-back may start an update of its own inside the running
    // one. The inner guard takes 2 back to 1 and frees nothing.
    WalkGuard() { ++State().walking; }
    ~WalkGuard();
    WalkGuard(const WalkGuard&) = delete;
    WalkGuard& operator=(const WalkGuard&) = delete;
};

void FreeLinkNow(qvDynVolumeLink* link) {
    qvDynVolumeState& s = State();
    if (s.linkPool) qv_MemPool_Free(s.linkPool, link);
}

// Clearing the pointer makes a second call harmless, which matters for a volume in borrowed
// memory: both the tree's destruction and the end of its memory block can come here.
void ReleaseVolumeShape(qvDynVolume* volume) {
    if (volume->shape) volume->shape->Release();
    volume->shape = nullptr;
}

void FreeVolumeNow(qvDynVolume* volume) {
    ReleaseVolumeShape(volume);
    // Borrowed memory belongs to a parent block or to the tree itself, so only the shape reference
    // is let go. Other volumes were built in place in allocated memory, hence the destructor call
    // by hand before the free.
    if (!(volume->flags & kQvVolumeBorrowedMemory)) {
        volume->~qvDynVolume();
        qv_Mem_Free(volume);
    }
}

void FreeTreeNow(qvDynVolumeTree* tree) {
    // The own root is a member of the tree, so its memory goes with the tree and only its shape
    // reference needs releasing.
    ReleaseVolumeShape(&tree->ownRoot);
    tree->~qvDynVolumeTree();
    qv_Mem_Free(tree);
}

WalkGuard::~WalkGuard() {
    qvDynVolumeState& s = State();
    if (--s.walking > 0) return;
    // Links first: a freed tree's links are among them.
    for (qvDynVolumeLink* link : s.deadLinks) FreeLinkNow(link);
    for (qvDynVolume* volume : s.deadVolumes) FreeVolumeNow(volume);
    for (qvDynVolumeTree* tree : s.deadTrees) FreeTreeNow(tree);
    s.deadLinks.clear();
    s.deadVolumes.clear();
    s.deadTrees.clear();
}

// ---- Links --------------------------------------------------------------------------------------------

qvDynVolumeLink*& BodyFirst(const QV::Lump* lump) { return State().bodyLinks[const_cast<QV::Lump*>(lump)]; }

// Looks up with find because the map's index operator would add an empty entry for each body
// merely asked about.
qvDynVolumeLink* BodyFirstOrNull(const QV::Lump* lump) {
    const auto& links = State().bodyLinks;
    const auto it = links.find(const_cast<QV::Lump*>(lump));
    return it == links.end() ? nullptr : it->second;
}

void RemoveLink(qvDynVolumeLink* link) {
    // The back pointer holds the address of whichever pointer leads here, the list head or the
    // previous link's next, so the first link and a middle one are taken out by the same code.
    if (link->treeBack) *link->treeBack = link->treeNext;
    if (link->treeNext) link->treeNext->treeBack = link->treeBack;
    if (link->bodyBack) *link->bodyBack = link->bodyNext;
    if (link->bodyNext) link->bodyNext->bodyBack = link->bodyBack;
    // Only the back pointers are cleared. If the next link is removed as well, it too keeps its
    // forward pointers, so a walk passes through a run of removed links to a live one or the end.
    link->treeBack = link->bodyBack = nullptr;
    // The entry goes with the body's last link. This has to follow the unlinking above, since the
    // first link's back pointer leads into the map's value.
    if (!BodyFirstOrNull(link->lump)) State().bodyLinks.erase(link->lump);
    qvDynVolumeState& s = State();
    if (s.walking > 0) {
        // A walk may hold it as its current or next link: it stays readable, still pointing on along both
        // lists, until the walk ends, so that the walk can step past it.
        link->dead = true;
        s.deadLinks.push_back(link);
    } else {
        FreeLinkNow(link);
    }
}

// ---- Volumes ------------------------------------------------------------------------------------------

const qvM34& PlacementOf(const qvDynVolume* volume) {
    // An unplaced volume is tested in world space, through the identity.
    return volume->unplaced ? *qv_M34_Identity() : volume->placement;
}

void ClearCurrentIn(qvDynVolumeTree* tree, const qvDynVolume* volume) {
    for (qvDynVolumeLink* link = tree->members; link; link = link->treeNext) {
        if (link->current == volume) link->current = nullptr;
    }
}

// A volume in no child list has no back link and is left as it was. Clearing both pointers makes a
// repeated call do nothing; the volume's own children stay attached.
void UnlinkSibling(qvDynVolume* volume) {
    if (volume->backLink) *volume->backLink = volume->nextSibling;
    if (volume->nextSibling) volume->nextSibling->backLink = volume->backLink;
    volume->nextSibling = nullptr;
    volume->backLink = nullptr;
}

// Each volume stores its tree to find the tree's call-backs, so the whole subtree has to be told.
// A null tree takes the subtree out.
void SetTreeBelow(qvDynVolume* volume, qvDynVolumeTree* tree) {
    volume->tree = tree;
    for (qvDynVolume* child = volume->firstChild; child; child = child->nextSibling) SetTreeBelow(child, tree);
}

// ---- The membership test -----------------------------------------------------------------------------

bool FormsTouch(const qvShape& volume_shape, const qvM34& placement, const qvShape& body_shape,
                const qvM34& body_matrix) {
    qvM34 inverse, body_in_volume;
    qv_M34_Invert(&inverse, placement);
    // Bringing the body into the volume's space once lets the pairs of forms share a single
    // matrix.
    qv_M34_Mul(&body_in_volume, body_matrix, inverse);
    for (const qvForm* g = volume_shape.forms; g; g = g->next) {
        for (const qvForm* f = body_shape.forms; f; f = f->next) {
            // The first touching pair settles it; 3 volume forms against 4 body forms cost at most
            // 12 tests. An empty list on either side means no touch.
            if (qv_Form_Intersects(*g, *f, body_in_volume)) return true;
        }
    }
    return false;
}

bool Inside(qvDynVolumeLink* link, const qvDynVolume* volume) {
    const qvPhysicsObject* body = link->lump->physicsObject;
    // A lump without a physics object is outside everything, so its next update makes it leave its
    // current volume and then each ancestor up to the root.
    if (!body) return false;
    const qvM34& placement = PlacementOf(volume);
    qvM34 inverse;
    qv_M34_Invert(&inverse, placement);
    qvV3 point = {body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
    // The origin, the matrix's translation row, is replaced by the centre of mass for that test
    // kind alone. The form and shape tests keep the origin as the point that may be stored below.
    if (link->kind == kQvVolumeTestCentreOfMass) qv_V3_MulM34To(&point, body->centreOfMass, body->worldMatrix);
    qv_V3_MulM34(&point, inverse);
    bool inside = false;
    // A volume without a shape holds any body that has a physics object, which is how a tree's own
    // root covers the whole world.
    if (!volume->shape) {
        inside = true;
    } else if (link->kind == kQvVolumeTestOrigin || link->kind == kQvVolumeTestCentreOfMass) {
        inside = qv_Shape_ContainsPoint(*volume->shape, point);
    } else if (link->kind == kQvVolumeTestForms) {
        // A body without a shape is outside for this test and the next, and an unknown test kind
        // also leaves the answer false.
        inside = body->shape && FormsTouch(*volume->shape, placement, *body->shape, body->worldMatrix);
    } else if (link->kind == kQvVolumeTestShapes) {
        inside = body->shape && qv_Shape_Intersects(*volume->shape, *body->shape, &placement, &body->worldMatrix);
    }
    // Stored in the volume's space and only on success, so after a failed test the link still has
    // the last position that was inside.
    if (inside && (volume->flags & kQvVolumeKeepPositions)) link->position = point;
    return inside;
}

// A volume's own call-back wins over the tree's. A volume in no tree has just its own, and null
// means nothing is called. The next two follow the same rule.
qvDynVolumeCallBack EnterOf(const qvDynVolume* v) { return v->enter ? v->enter : (v->tree ? v->tree->enter : nullptr); }
qvDynVolumeCallBack LeaveOf(const qvDynVolume* v) { return v->leave ? v->leave : (v->tree ? v->tree->leave : nullptr); }
qvDynVolumeStayCallBack StayOf(const qvDynVolume* v) { return v->stay ? v->stay : (v->tree ? v->tree->stay : nullptr); }

void RaiseEvent(QV::Lump* lump, int list) {
    // An event needs both a registered list and a dynamics element on the lump; without either it
    // is dropped silently.
    if (qv_DynCallbackRegistry_List(list) && lump->dynElement)
        qv_DynCallback_RunForTarget(qv_Physics_HolderOf(lump), qv_DynCallbackRegistry_List(list));
}

void Enter(qvDynVolumeLink* link, qvDynVolume* volume, int argument) {
    QV::Lump* lump = link->lump;
    if (qvDynVolumeCallBack enter = EnterOf(volume)) enter(lump, volume, argument);
    RaiseEvent(lump, kQvVolumeEnteredList);
}

void Leave(qvDynVolumeLink* link, qvDynVolume* volume, int argument) {
    QV::Lump* lump = link->lump;
    if (qvDynVolumeCallBack leave = LeaveOf(volume)) leave(lump, volume, argument);
    // Argument 1 means that a child volume took the body over while it is still inside this one,
    // so the left event is kept for a real exit.
    if (argument == 0) RaiseEvent(lump, kQvVolumeLeftList);
}

// True when the body ends inside the start volume (or, upward, some ancestor of it).
bool UpdateMembership(qvDynVolumeLink* link, qvDynVolume* volume, bool fresh) {
    // Example: root R has children A and B, and a body moves from A to B. A fails and is left with
    // argument 0, the climb reaches R, A fails again, B holds the body and is entered, then R is
    // left with argument 1 unless B carries the no-parent-leave flag.
    while (volume && !link->dead && !volume->dead) {
        if (!Inside(link, volume)) {
            // A fresh test comes from above, where the body was not yet counted as inside, so
            // failing it calls nothing and changes nothing.
            if (fresh) return false;
            // Cleared before the call-back, which therefore finds no current volume if it asks for
            // one.
            link->current = nullptr;
            Leave(link, volume, 0);
            // Read after the call-back. If that detached the volume, the parent is null, the climb
            // ends and the next update begins at the root.
            volume = volume->parent;
            continue;
        }
        // Set before the children are searched; a child that holds the body overwrites it, so the
        // innermost volume found is what remains.
        link->current = volume;
        const qvDynVolume* holding = nullptr;
        // Where siblings overlap, the first in the list that holds the body wins. AddChild puts
        // new volumes in front, so the latest one added that way is tested first.
        for (qvDynVolume* child = volume->firstChild; child && !link->dead;) {
            qvDynVolume* next = child->nextSibling;  // a call-back may take the child away
            if (!child->dead && UpdateMembership(link, child, true)) {
                holding = child;
                break;
            }
            child = next;
        }
        const bool deeper = holding && !(holding->flags & kQvVolumeNoParentLeave);
        if (deeper && !link->dead) Leave(link, volume, 1);
        // A call-back removed the membership, so no further call-back may run for it.
        if (link->dead) return true;
        // The children were searched first, so a child's enter call-back runs before its parent's.
        // The stay call-back goes only to a volume that was not newly entered and has no child
        // holding the body, including an ancestor the body has just climbed back to.
        if (fresh) {
            Enter(link, volume, deeper ? 1 : 0);
        } else if (!holding) {
            if (qvDynVolumeStayCallBack stay = StayOf(volume)) stay(link->lump, volume);
        }
        return true;
    }
    return false;
}

void UpdateLink(qvDynVolumeLink* link) {
    // A body whose medium is forced (in water, say) is put in it without testing the volumes.
    const qvDynVolumeState& s = State();
    if (link->tree == s.defaultTree && s.defaultTreeForcedStep && s.defaultTreeForcedStep(link->lump)) return;
    // Starting from the current volume saves the search from the root: a body that stays put costs
    // one test and those of the children. A tree without a root updates nothing.
    if (link->current) UpdateMembership(link, link->current, false);
    else if (link->tree->root) UpdateMembership(link, link->tree->root, true);
}

// Whether the tree is due now; moves its next due time on when it is. The trees are updated in the
// mechanics steps, by the step's time, so that a body enters its volumes at the same step whatever the
// frame rate.
bool TakeDue(qvDynVolumeTree* tree) {
    const float now = qv_Time_GetMechanicsSeconds();
    // A next due time of 0 means never scheduled, so the first update is due at once. An interval
    // of 0 makes the tree due on each call.
    if (tree->nextDue != 0.0f && tree->interval != 0.0f && tree->nextDue > now) return false;
    // Counted from the old due time, not from now, so late steps do not slow the rate. With an
    // interval of 0.1, a first update at 2.00 sets 2.10, and one at 2.11 then sets 2.20 rather
    // than 2.21.
    if (tree->interval != 0.0f) tree->nextDue = tree->nextDue == 0.0f ? now + tree->interval : tree->nextDue + tree->interval;
    return true;
}

void DestroyVolumesBelow(qvDynVolume* volume) {
    while (qvDynVolume* child = volume->firstChild) {
        DestroyVolumesBelow(child);
        // Unlinking moves the parent's first child on, which is what lets the loop end. Current
        // volumes of links are not cleared here, so the caller has to remove the tree's members
        // first.
        UnlinkSibling(child);
        child->tree = nullptr;
        child->parent = nullptr;
        if (State().walking > 0) {
            child->dead = true;
            State().deadVolumes.push_back(child);
        } else {
            FreeVolumeNow(child);
        }
    }
}

}  // namespace

// ---- Set-up --------------------------------------------------------------------------------------------------

int qv_DynVolume_Init() {
    qvDynVolumeState& s = State();
    // The slots are cleared without destroying what they hold, so earlier trees must have gone
    // through the shutdown first. An existing pool is kept.
    for (qvDynVolumeTree*& tree : s.trees) tree = nullptr;
    if (!s.linkPool) s.linkPool = qv_MemPool_Create(sizeof(qvDynVolumeLink), kLinksPerBunch, kLinkBunches);
    return s.linkPool ? 0 : qv_Error_Set(kQvVolumeErrPool);
}

void qv_DynVolume_Shutdown() {
    qvDynVolumeState& s = State();
    // The trees go before the pool because destroying them gives their links back to it.
    for (qvDynVolumeTree* tree : s.trees) {
        if (tree) qv_DynVolume_DestroyTree(tree);
    }
    s.defaultTree = nullptr;
    s.defaultTreeForcedStep = nullptr;
    if (s.linkPool) qv_MemPool_Destroy(s.linkPool);
    s.linkPool = 0;
    s.bodyLinks.clear();
}

// ---- Trees and volumes -----------------------------------------------------------------------------------------

qvDynVolumeTree* qv_DynVolume_CreateTree(qvDynVolume* root, bool make_root, qvDynVolumeCallBack enter,
                                         qvDynVolumeCallBack leave, qvDynVolumeStayCallBack stay,
                                         std::uint16_t label) {
    qvDynVolumeState& s = State();
    int slot = 0;
    while (slot < kQvVolumeTrees && s.trees[slot]) ++slot;
    // With no slot free the answer is null and no error is set.
    if (slot == kQvVolumeTrees) return nullptr;
    void* block = qv_Mem_Alloc(sizeof(qvDynVolumeTree), QV_MEM_ZERO);
    if (!block) return nullptr;
    auto* tree = new (block) qvDynVolumeTree{};
    // Counted from 1, so it is also the index at which the search for the following tree starts.
    tree->slot = slot + 1;
    tree->enabled = 1;
    tree->enter = enter;
    tree->leave = leave;
    tree->stay = stay;
    tree->label = label;
    if (root) {
        qv_DynVolume_SetTreeRoot(tree, root);
    } else if (make_root) {
        // This root has no shape and so holds every body with a physics object. Given neither a
        // root nor this one, the tree stays idle until a root is set.
        qvDynVolume& own = tree->ownRoot;
        own.unplaced = true;
        own.flags = kQvVolumeTreeRoot | kQvVolumeBorrowedMemory;
        qv_M34_SetIdentity(&own.placement);
        qv_DynVolume_SetTreeRoot(tree, &own);
    }
    s.trees[slot] = tree;
    return tree;
}

qvDynVolume* qv_DynVolume_CreateVolume(void* parent_block, const qvM34* placement, qvShape* shape) {
    void* block = qv_Mem_Alloc(sizeof(qvDynVolume), QV_MEM_ZERO);
    if (!block) return nullptr;
    auto* volume = new (block) qvDynVolume{};
    if (parent_block) {
        // Freed with the block; its shape reference goes with it.
        volume->flags |= kQvVolumeBorrowedMemory;
        qv_Mem_AddChild(parent_block, volume, 0, [](void* child) {
            ReleaseVolumeShape(static_cast<qvDynVolume*>(child));
        });
    }
    if (placement) volume->placement = *placement;
    else {
        volume->unplaced = true;
        qv_M34_SetIdentity(&volume->placement);
    }
    if (shape) {
        shape->UpdateBounds(false);
        // The volume holds its own reference, given back by ReleaseVolumeShape; the caller's
        // reference remains the caller's.
        shape->AddRef();
        volume->shape = shape;
    }
    return volume;
}

void qv_DynVolume_SetTreeRoot(qvDynVolumeTree* tree, qvDynVolume* volume) {
    if (!tree || !volume) return;
    // An existing root is never replaced: the volume becomes its child instead.
    if (tree->root) {
        qv_DynVolume_AddChild(tree->root, volume);
        return;
    }
    tree->root = volume;
    volume->parent = nullptr;
    SetTreeBelow(volume, tree);
}

void qv_DynVolume_AddChild(qvDynVolume* parent, qvDynVolume* volume) {
    if (!parent || !volume) return;
    volume->parent = parent;
    // The sibling pointers are overwritten without unlinking, so a volume that is already in a
    // child list has to be detached first.
    volume->nextSibling = parent->firstChild;
    if (parent->firstChild) parent->firstChild->backLink = &volume->nextSibling;
    parent->firstChild = volume;
    volume->backLink = &parent->firstChild;
    SetTreeBelow(volume, parent->tree);
}

void qv_DynVolume_InsertAfter(qvDynVolume* volume, qvDynVolume* added) {
    if (!volume || !added) return;
    // Placed behind its sibling, the new volume is also tested after it, whereas AddChild would
    // test it before the others.
    added->parent = volume->parent;
    // The volumes that followed stay in the list, behind the new one: dropping them would leave them
    // linked to nothing and pointing into the list.
    added->nextSibling = volume->nextSibling;
    if (added->nextSibling) added->nextSibling->backLink = &added->nextSibling;
    volume->nextSibling = added;
    added->backLink = &volume->nextSibling;
    SetTreeBelow(added, volume->tree);
}

void qv_DynVolume_Detach(qvDynVolume* volume) {
    if (!volume) return;
    // Remembered here because the subtree's tree pointers are cleared before the links are
    // searched.
    qvDynVolumeTree* tree = volume->tree;
    UnlinkSibling(volume);
    if (tree && tree->root == volume) tree->root = nullptr;
    volume->parent = nullptr;
    SetTreeBelow(volume, nullptr);
    // Bodies that were in this volume get no leave call-back; their next update searches afresh
    // from the root.
    if (tree) ClearCurrentIn(tree, volume);
}

void qv_DynVolume_Destroy(qvDynVolume* volume) {
    if (!volume) return;
    // Out of its parent's list too when it belongs to no tree, or the parent would keep a freed child.
    qv_DynVolume_Detach(volume);
    // The volume is out of the tree, but its memory and shape reference last until the block that
    // owns them goes.
    if (volume->flags & kQvVolumeBorrowedMemory) return;
    if (State().walking > 0) {
        volume->dead = true;
        State().deadVolumes.push_back(volume);
        return;
    }
    FreeVolumeNow(volume);
}

int qv_DynVolume_ForEach(qvDynVolume* volume, qvDynVolumeVisit visit, void* user) {
    if (!volume) return 0;
    // Children and later siblings come before the volume itself: root R with children A then B is
    // visited as B, A, R. Nothing is read from a volume after its visit. The first non-zero answer
    // stops the walk and is returned.
    if (const int r = qv_DynVolume_ForEach(volume->firstChild, visit, user)) return r;
    if (const int r = qv_DynVolume_ForEach(volume->nextSibling, visit, user)) return r;
    return visit(volume, user);
}

int qv_DynVolume_ForEachInTree(qvDynVolumeTree* tree, qvDynVolumeVisit visit, void* user) {
    return tree ? qv_DynVolume_ForEach(tree->root, visit, user) : 0;
}

qvDynVolume* qv_DynVolume_Parent(const qvDynVolume* volume) { return volume ? volume->parent : nullptr; }
qvDynVolume* qv_DynVolume_NextSibling(const qvDynVolume* volume) { return volume ? volume->nextSibling : nullptr; }
qvDynVolume* qv_DynVolume_FirstChild(const qvDynVolume* volume) { return volume ? volume->firstChild : nullptr; }
qvDynVolume* qv_DynVolume_PreviousSibling(const qvDynVolume* volume) {
    // The back link is the address of a pointer, not of a volume, so the previous sibling has to
    // be found by walking from the parent's first child.
    if (!volume || !volume->parent) return nullptr;
    qvDynVolume* previous = nullptr;
    for (qvDynVolume* at = volume->parent->firstChild; at && at != volume; at = at->nextSibling) previous = at;
    return previous;
}
const qvM34& qv_DynVolume_GetPlacement(const qvDynVolume* volume) { return PlacementOf(volume); }

qvDynVolumeTree* qv_DynVolume_FirstTree() { return qv_DynVolume_NextTree(nullptr); }
qvDynVolumeTree* qv_DynVolume_NextTree(const qvDynVolumeTree* tree) {
    // The tree in trees[4] has slot 5, so the search goes on at index 5; a null tree starts it at
    // 0.
    for (int slot = tree ? tree->slot : 0; slot < kQvVolumeTrees; ++slot) {
        if (State().trees[slot]) return State().trees[slot];
    }
    return nullptr;
}

std::uint16_t qv_DynVolume_GetTreeLabel(const qvDynVolumeTree* tree) { return tree ? tree->label : 0; }

void qv_DynVolume_SetTreeCallbacks(qvDynVolumeTree* tree, qvDynVolumeCallBack enter, qvDynVolumeCallBack leave,
                                   qvDynVolumeStayCallBack stay) {
    if (!tree) return;
    tree->enter = enter;
    tree->leave = leave;
    tree->stay = stay;
}

void qv_DynVolume_SetTreeInterval(qvDynVolumeTree* tree, float seconds) {
    // A due time already set stays: going from 1 second to 0.1 still waits for the old due time
    // first.
    if (tree) tree->interval = seconds;
}

int qv_DynVolume_CountFreeTrees() {
    int free = 0;
    for (const qvDynVolumeTree* tree : State().trees) free += tree ? 0 : 1;
    return free;
}

void qv_DynVolume_DestroyTree(qvDynVolumeTree* tree) {
    if (!tree) return;
    qvDynVolumeState& s = State();
    QV_ASSERT(tree->slot >= 1 && tree->slot <= kQvVolumeTrees && s.trees[tree->slot - 1] == tree);
    while (tree->members) RemoveLink(tree->members);
    if (qvDynVolume* root = tree->root) {
        DestroyVolumesBelow(root);
        tree->root = nullptr;
        // Cleared so that the destroy call below finds no tree to search. The members are already
        // gone, removed without leave call-backs.
        root->tree = nullptr;
        if (root != &tree->ownRoot) qv_DynVolume_Destroy(root);
    }
    // The slot is free at once, even when the tree's memory has to wait for the end of a walk.
    s.trees[tree->slot - 1] = nullptr;
    if (s.defaultTree == tree) s.defaultTree = nullptr;
    if (s.walking > 0) s.deadTrees.push_back(tree);
    else FreeTreeNow(tree);
}

// ---- Memberships ---------------------------------------------------------------------------------------------

qvDynVolumeLink* qv_DynVolume_AddToTree(qvDynVolumeTree* tree, QV::Lump* lump, int kind) {
    if (!tree || !lump) return nullptr;
    // Adding a body twice returns the first membership, and the new test kind is ignored.
    if (qvDynVolumeLink* existing = qv_DynVolume_FindMembership(tree, lump)) return existing;
    qvDynVolumeState& s = State();
    auto* link = s.linkPool ? static_cast<qvDynVolumeLink*>(qv_MemPool_Alloc(s.linkPool, QV_MEM_ZERO)) : nullptr;
    if (!link) {
        qv_Error_Set(kQvVolumeErrPool);
        return nullptr;
    }
    link->tree = tree;
    link->lump = lump;
    link->kind = kind;
    // New links go to the front of both lists, so a link added by a call-back is not met by a walk
    // already under way in that list.
    link->treeNext = tree->members;
    if (tree->members) tree->members->treeBack = &link->treeNext;
    tree->members = link;
    link->treeBack = &tree->members;
    qvDynVolumeLink*& first = BodyFirst(lump);
    link->bodyNext = first;
    if (first) first->bodyBack = &link->bodyNext;
    first = link;
    // The address of the map's value is kept, which holds because a rehash does not move the
    // elements of an unordered_map.
    link->bodyBack = &first;
    return link;
}

qvDynVolumeLink* qv_DynVolume_AddToDefaultTree(QV::Lump* lump) {
    return qv_DynVolume_AddToTree(State().defaultTree, lump, kQvVolumeTestOrigin);
}

int qv_DynVolume_RemoveFromTree(qvDynVolumeTree* tree, QV::Lump* lump) {
    // A null tree means whichever membership the body gained last, as that one is first in its
    // list.
    qvDynVolumeLink* link = tree ? qv_DynVolume_FindMembership(tree, lump) : qv_DynVolume_FirstMembership(lump);
    if (!link) return kQvVolumeErrNotMember;
    RemoveLink(link);
    return 0;
}

// Each removal brings the next link to the front, until the body has no entry left. No leave
// call-back runs.
void qv_DynVolume_RemoveFromAllTrees(QV::Lump* lump) {
    while (qvDynVolumeLink* link = BodyFirstOrNull(lump)) RemoveLink(link);
}

qvDynVolumeLink* qv_DynVolume_FindMembership(const qvDynVolumeTree* tree, const QV::Lump* lump) {
    for (qvDynVolumeLink* link = BodyFirstOrNull(lump); link; link = link->bodyNext) {
        if (link->tree == tree) return link;
    }
    return nullptr;
}

bool qv_DynVolume_IsMember(const qvDynVolumeTree* tree, const QV::Lump* lump) {
    return qv_DynVolume_FindMembership(tree, lump) != nullptr;
}

qvDynVolume* qv_DynVolume_GetCurrentVolume(const qvDynVolumeTree* tree, const QV::Lump* lump) {
    const qvDynVolumeLink* link = qv_DynVolume_FindMembership(tree, lump);
    // Null can mean no membership or a member that is in no volume; qv_DynVolume_IsMember tells
    // them apart.
    return link ? link->current : nullptr;
}

qvDynVolumeLink* qv_DynVolume_FirstMembership(const QV::Lump* lump) { return BodyFirstOrNull(lump); }
qvDynVolumeLink* qv_DynVolume_NextMembership(const qvDynVolumeLink* link) { return link ? link->bodyNext : nullptr; }
qvDynVolume* qv_DynVolume_GetLinkVolume(const qvDynVolumeLink* link) { return link ? link->current : nullptr; }

// ---- Updates ----------------------------------------------------------------------------------------------------

void qv_DynVolume_UpdateAll() {
    WalkGuard walk;
    for (int slot = 0; slot < kQvVolumeTrees; ++slot) {
        qvDynVolumeTree* tree = State().trees[slot];
        // The due test comes last because it moves the due time on, which a disabled tree must not
        // do.
        if (!tree || !tree->enabled || !TakeDue(tree)) continue;
        for (qvDynVolumeLink* link = tree->members; link;) {
            qvDynVolumeLink* next = link->treeNext;  // taken before the call-backs run
            if (!link->dead) UpdateLink(link);
            link = next;  // a removed link still points on (it is freed after the walk)
        }
    }
}

void qv_DynVolume_UpdateBody(QV::Lump* lump) {
    WalkGuard walk;
    for (qvDynVolumeLink* link = BodyFirstOrNull(lump); link;) {
        qvDynVolumeLink* next = link->bodyNext;
        if (!link->dead && link->tree->enabled && TakeDue(link->tree)) UpdateLink(link);
        link = next;
    }
}

// ---- The default tree -----------------------------------------------------------------------------------------

qvDynVolumeTree* qv_DynVolume_GetDefaultTree() { return State().defaultTree; }
// Only the pointer changes: the tree that was the default lives on with its members.
void qv_DynVolume_SetDefaultTree(qvDynVolumeTree* tree) { State().defaultTree = tree; }
void qv_DynVolume_SetDefaultTreeForcedStep(bool (*forced_step)(QV::Lump* lump)) {
    State().defaultTreeForcedStep = forced_step;
}
void qv_DynVolume_DestroyDefaultTree() { qv_DynVolume_DestroyTree(State().defaultTree); }
void qv_DynVolume_EnableDefaultTree() {
    if (qvDynVolumeTree* tree = State().defaultTree) tree->enabled = 1;
}

void qv_DynVolume_CheckIntegrity(const qvDynVolumeTree* tree) {
    if (!tree) return;
    for (const qvDynVolumeLink* link = tree->members; link; link = link->treeNext) {
        bool listed = false;
        // Checks one direction, that each of the tree's links is also found in its body's list,
        // and stops at the first mismatch.
        for (const qvDynVolumeLink* at = BodyFirstOrNull(link->lump); at && !listed; at = at->bodyNext) listed = at == link;
        if (!listed) {
            qv_SetErrorLocation("SOURCE\\COMMON\\DYNAMICS\\qv_DynVolumes", __LINE__);
            qv_FatalError("dynamics Volumes", "Volume does not match dynamics");
            return;
        }
    }
}
