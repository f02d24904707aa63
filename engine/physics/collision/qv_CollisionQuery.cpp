// Collision geometry queries over lump hierarchies.
#include "engine/physics/collision/qv_CollisionQuery.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_FaceTests.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Gathers the triangles and vertices of a lump hierarchy that lie in a query box, and tests such
// gathered faces against triangles, forms and other hierarchies. The box and the pool lump test
// are per-thread state: the box must be set before a walk starts, and it stays until the next
// setting replaces it. A walk goes down from a root with a matrix into the query frame, hands
// lumps to an octree or to their model's triangles, and both routes end in AppendTriangle, which
// filters by material and fills the face list. Given a body, the walk also activates pool lumps it
// meets or stops at one. Octree walks can keep the list sorted by an order that does not depend on
// addresses.
constexpr float kDegenerateNormal = kQvEpsilonSquared;
// Bits of a triangle's own flags that reach the face, for triangles from a table and for the
// others. The back side bit lies outside both masks, so it steers the choice of substance but is
// not copied into the face.
constexpr std::uint32_t kTableFlagsMask = 0x9EEE;
constexpr std::uint32_t kIndexedFlagsMask = 0xEE;
constexpr std::uint32_t kBackSideFlag = 0x2000;

// A caller's veto over pool lumps. With a null test no lump is refused.
struct LumpTest {
    qvPoolLumpTest test = nullptr;
    void* user = nullptr;
};

// Starts unbounded and unplaced, so a walk on a thread that has set no box takes everything.
thread_local qvCollisionQueryBox g_tQueryBox = {{{-FLT_MAX, -FLT_MAX, -FLT_MAX}, {FLT_MAX, FLT_MAX, FLT_MAX}},
                                                {0.0f, 0.0f, 0.0f},
                                                FLT_MAX,
                                                {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}},
                                                {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}},
                                                false,
                                                false};
thread_local LumpTest g_tLumpTest;

// Axis 0 is x, 1 is y, and any other value reads z.
float Axis(const qvV3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
float& AxisRef(qvV3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Compares exactly, so a matrix off by one rounding step counts as no identity; that costs a
// needless transform but gives the same geometry.
bool IsIdentity(const qvM34& m) {
    return m.m[0][0] == 1.0f && m.m[1][1] == 1.0f && m.m[2][2] == 1.0f && m.m[0][1] == 0.0f && m.m[0][2] == 0.0f &&
           m.m[1][0] == 0.0f && m.m[1][2] == 0.0f && m.m[2][0] == 0.0f && m.m[2][1] == 0.0f && m.m[3][0] == 0.0f &&
           m.m[3][1] == 0.0f && m.m[3][2] == 0.0f;
}

// A mask and value of 0 admit every lump. A value with bits outside the mask admits none.
bool OwnerMatches(const QV::Lump* lump, std::uint32_t mask, std::uint32_t value) {
    return (lump->ownerType & mask) == value;
}

QV::Model* ModelOf(const QV::Lump* lump) { return lump && lump->object ? lump->object->GetModel() : nullptr; }

bool HasMesh(const QV::Model* model) { return model && qv_Model_GetFaceCount(model) > 0; }

bool UsesTable(const QV::Model* model) {
    return model->geometry && !model->geometry->faces.empty() && !model->geometry->positions.empty();
}

// The triangle must be a valid index, as no range is checked. A model with neither a table nor app
// data gives 0.
std::uint32_t OwnFlags(const QV::Model* model, int triangle) {
    const auto i = static_cast<std::size_t>(triangle);
    if (UsesTable(model)) return model->geometry->faces[i].flags;
    return model->appData ? model->appData->faces[i].flags : 0u;
}

qvBox ModelBox(const QV::Model* model) { return {model->boundMin, model->boundMax}; }

// The lump's frame (through toQuery) into the query box's frame.
void ToBoxFrame(qvM34* out, const qvM34& toQuery) {
    const qvCollisionQueryBox& q = g_tQueryBox;
    if (q.placed) {
        // Matrices act on row vectors with the translation in row 3, so the left factor applies
        // first: lump to query frame, then query to box frame.
        qv_M34_Mul(out, toQuery, q.inverse);
    } else {
        *out = toQuery;
    }
}

// A box of the lump's frame, carried into the box frame, meets the query box (closed intervals).
bool TouchesQueryBox(const qvBox& box, const qvM34& toQuery) {
    const qvCollisionQueryBox& q = g_tQueryBox;
    // Without bounds every box touches, even when a placement is set.
    if (!q.bounded) return true;
    qvM34 toBox;
    ToBoxFrame(&toBox, toQuery);
    qvBox placed;
    qv_Box_Transform(&placed, box, toBox);
    return qv_Box_OverlapsBox(placed, q.box);
}

// Gives a unit normal by the winding a, b, c: for (0,0,0), (2,0,0), (0,2,0) the cross product
// (0,0,4) has squared length 16 and is scaled by 0.25 to (0,0,1). A triangle of almost no area
// keeps its tiny unscaled product, so callers that need a unit vector must check the length.
void NormalOf(const qvV3& a, const qvV3& b, const qvV3& c, qvV3* n) {
    qvV3 e1, e2;
    qv_V3_SubTo(&e1, b, a);
    qv_V3_SubTo(&e2, c, a);
    *n = qv_V3_CrossOf(e1, e2);
    const float lengthSquared = qv_V3_LengthSquared(*n);
    if (lengthSquared > kDegenerateNormal) qv_V3_Scale(n, 1.0f / std::sqrt(lengthSquared));
}

// firstSpecial is a one-based position, with 0 for none. It has to be found again after each sort
// because the faces have moved; severalSpecial stays valid, since sorting does not change how many
// there are.
void FindFirstSpecial(qvFaceList* list) {
    list->firstSpecial = 0;
    for (int i = 0; i < list->count; ++i) {
        if (qv_FaceList_At(list, i)->flags & kQvFace_Special) {
            list->firstSpecial = static_cast<std::uint32_t>(i + 1);
            return;
        }
    }
}

// Appends one triangle of a model as a face of the query frame; 0 (also when filtered out) or 211.
int AppendTriangle(qvFaceList* list, QV::Lump* owner, const QV::Model* model, int triangle, const qvM34* toQuery,
                   QV::Material* defaultMaterial, std::uint32_t materialMask, std::uint32_t materialValue, bool table) {
    QV::Material* material = qv_Model_GetFaceMaterial(model, triangle);
    if (!material) material = defaultMaterial;
    // The filter applies to the face's material or, failing that, the default one. A triangle with
    // neither passes whatever the mask. A refused triangle returns 0 like an added one, so callers
    // go on.
    if (material && ((material->mRayFilter & materialMask) != materialValue || (material->mFlags & kQvMaterial_NoCollision))) {
        return 0;
    }
    // The zeroed face leaves surface at 0 when there is no material.
    qvFace face{};
    face.owner = owner;
    face.triangle = triangle;
    qv_Model_GetTriangleVertices(model, triangle, &face.vertices[0], &face.vertices[1], &face.vertices[2]);
    if (toQuery) {
        // Each vertex is copied first, so that the product does not read components it has already
        // overwritten.
        for (qvV3& v : face.vertices) qv_V3_MulM34To(&v, qvV3(v), *toQuery);
    }
    // Taken after the transform, so a scaled placement still gives a unit normal and a plane
    // distance in the query frame's units.
    NormalOf(face.vertices[0], face.vertices[1], face.vertices[2], &face.normal);
    // A degenerate triangle gets an arbitrary unit normal, which keeps its plane usable by code
    // that relies on the length being 1.
    if (qv_V3_LengthSquared(face.normal) <= kDegenerateNormal) face.normal = {1.0f, 0.0f, 0.0f};
    face.planeDistance = qv_V3_Dot(face.normal, face.vertices[0]);
    // Negating both keeps the same plane and swaps its sides: normal (0,0,1) with distance 3
    // becomes (0,0,-1) with distance -3.
    if (owner && (owner->flags & kQvQueryLump_Mirrored)) {
        qv_V3_Negate(&face.normal);
        face.planeDistance = -face.planeDistance;
    }
    const std::uint32_t own = OwnFlags(model, triangle);
    face.flags = own & (table ? kTableFlagsMask : kIndexedFlagsMask);
    face.material = material;
    if (material) {
        if (material->mFlags & QV::kMaterialFlag_DoubleSided) face.flags |= kQvFace_DoubleSided;
        face.surface = static_cast<std::uint32_t>((own & kBackSideFlag) ? material->mSubstance2 : material->mSubstance);
    }
    // A special face is one of a material marked special, or of a substance marked as a medium (the water
    // substance is: without this, no level's water surface was ever met as water).
    const bool special = table && material &&
                         ((material->mFlags & kQvMaterial_Special) || (qv_Substance_GetFlags(material->mSubstance) & kQvSubstanceMediumFlag));
    if (special) face.flags |= kQvFace_Special;
    // On a full list this leaves before the special bookkeeping, which would otherwise count a
    // face that was not stored.
    if (qv_FaceList_Append(list, face) != 0) return kQvFaceError_ListFull;
    if (special) {
        // After the append, count is the new face's one-based position: a special face stored
        // third gives 3. Later ones only raise severalSpecial.
        if (list->firstSpecial == 0) {
            list->firstSpecial = static_cast<std::uint32_t>(list->count);
        } else {
            list->severalSpecial = 1;
        }
    }
    return 0;
}

// ---- The hierarchy walk -----------------------------------------------------------------------------

struct Walk {
    // What stays the same through one walk. A null list gathers no faces and leaves only the pool
    // lumps to act on. The body has three cases: null, a real body that pool lumps are activated
    // for, or the AnyPoolLump marker, which makes the walk stop at the first pool lump accepted.
    qvFaceList* list;
    std::uint32_t ownerMask, ownerValue, materialMask, materialValue;
    qvPhysicsObject* body;
    bool ordered;
};

int WalkLump(QV::Lump* lump, const qvM34& toQuery, const Walk& walk);

// False when no activation service is installed. In an octree walk, true means the lump has been
// dealt with and its contents are not walked.
bool PoolActivate(QV::Lump* lump, qvPhysicsObject* body) {
    auto activate = qv_Physics_GetDynamicsServices().poolActivate;
    return activate && activate(lump, body);
}

bool LumpTestRefuses(QV::Lump* lump) {
    const LumpTest& test = g_tLumpTest;
    return test.test && !test.test(lump, test.user);
}

// One lump octree query.
struct OctreeWalk {
    // Faces from listStart up to sortedEnd are in order, and those after sortedEnd are new and
    // unsorted. Faces before listStart came from earlier parts of the walk and are not moved.
    const Walk* walk;
    const qvM34* toQuery;  // the octree lump's frame into the query frame; null: the identity
    QV::Lump* lump;
    int listStart;
    int sortedEnd;
    int result;
};

// Returns null to go on, or the walk record with the error stored in its result.
void* OctreeTriangle(qvOctreePart* part, int triangle, void* user) {
    auto* w = static_cast<OctreeWalk*>(user);
    qvM34 placed;
    const qvM34* toQuery = w->toQuery;
    // The part's placement leads into the octree lump's frame, so it is applied before the lump's
    // own matrix. An identity toQuery is passed as null and the product is saved.
    if (part->placement) {
        if (toQuery) {
            qv_M34_Mul(&placed, *part->placement, *toQuery);
            toQuery = &placed;
        } else {
            toQuery = part->placement;
        }
    }
    // A part without a lump of its own counts as the octree lump's, which then also supplies the
    // default material.
    QV::Lump* owner = part->lump ? part->lump : w->lump;
    const int error = AppendTriangle(w->walk->list, owner, part->model, triangle, toQuery, owner->material,
                                     w->walk->materialMask, w->walk->materialValue, true);
    if (error) {
        w->result = error;
        return w;
    }
    return nullptr;
}

// Sorts the faces added since the last merge and merges them into the sorted run before them.
void MergeNewRun(OctreeWalk* w) {
    qvFaceList* list = w->walk->list;
    if (list->count <= w->sortedEnd) return;
    // Direct access is valid only for lists that hold the faces themselves, which is why indirect
    // lists are not ordered.
    auto* faces = static_cast<qvFace*>(list->entries);
    const auto less = [](const qvFace& a, const qvFace& b) { return qv_FaceKey_Less(a, b); };
    // With listStart 10, sortedEnd 14 and count 17, this sorts 14 to 16 and merges them with 10 to
    // 13, after which 10 to 16 is one run. Sorting just the new faces avoids sorting the whole run
    // again after every cell.
    std::sort(faces + w->sortedEnd, faces + list->count, less);
    std::inplace_merge(faces + w->listStart, faces + w->sortedEnd, faces + list->count, less);
    w->sortedEnd = list->count;
    FindFirstSpecial(list);
}

void OctreeCellDone(std::uint32_t, std::uint32_t, void* user) { MergeNewRun(static_cast<OctreeWalk*>(user)); }

void* OctreeLump(qvOctreeItem* item, void* user) {
    auto* w = static_cast<OctreeWalk*>(user);
    QV::Lump* lump = item->lump;
    if (!lump) return nullptr;
    const Walk& walk = *w->walk;
    // In marker mode a pool lump is either refused by the test and passed over, or it ends the
    // query; its faces are not gathered in either case.
    if (walk.body == qv_CollisionQuery_AnyPoolLump() && lump->poolIndex) {
        if (LumpTestRefuses(lump)) return nullptr;
        w->result = kQvFaceError_QueryStopped;
        return w;
    }
    // The marker is not a body, so it is replaced by null before the service sees it.
    if (PoolActivate(lump, walk.body == qv_CollisionQuery_AnyPoolLump() ? nullptr : walk.body)) return nullptr;
    qvM34 inTree, toQuery;
    // An item without a stored placement has its matrix worked out from the hierarchy, relative to
    // the octree lump.
    if (item->placement) {
        inTree = *item->placement;
    } else {
        QV::Lump::GetRelativeMatrix(&inTree, lump, w->lump);
    }
    if (w->toQuery) {
        qv_M34_Mul(&toQuery, inTree, *w->toQuery);
    } else {
        toQuery = inTree;
    }
    const int result = WalkLump(lump, toQuery, walk);
    if (result) {
        w->result = result;
        return w;
    }
    return nullptr;
}

int QueryLumpOctree(QV::Lump* lump, const qvM34& toQuery, const Walk& walk) {
    const qvCollisionQueryBox& q = g_tQueryBox;
    OctreeWalk w{};
    w.walk = &walk;
    w.lump = lump;
    const bool identity = IsIdentity(toQuery);
    w.toQuery = identity ? nullptr : &toQuery;
    // Starting the run at the current count leaves faces gathered before this octree in place, so
    // the order holds within one octree and not across the whole list.
    w.listStart = w.sortedEnd = walk.list ? walk.list->count : 0;
    qvM34 toBox;
    ToBoxFrame(&toBox, toQuery);
    const bool ordering = walk.ordered && walk.list && !walk.list->indirect;
    // The null matrix tells the octree that its frame is already the box frame. Without a list
    // there is no triangle callback, and only the lumps are visited.
    qv_Octree_QueryBox(lump->octree, q.box, (identity && !q.placed) ? nullptr : &toBox, nullptr, nullptr,
                       walk.list ? OctreeTriangle : nullptr, ordering ? OctreeCellDone : nullptr, OctreeLump, &w,
                       walk.ownerMask, walk.ownerValue);
    // Takes in faces added since the last finished cell; with none it does nothing.
    if (ordering) MergeNewRun(&w);
    return w.result;
}

// Returns 0 to go on. Any other value passes straight up through the recursion and ends the whole
// walk, with the faces found so far still in the list.
int WalkLump(QV::Lump* lump, const qvM34& toQuery, const Walk& walk) {
    // The flag drops the lump together with everything below it.
    if (lump->flags & kQvQueryLump_Skip) return 0;
    // From here the octree decides what is visited; the lump's own model and its child list are
    // not walked.
    if ((lump->flags & kQvQueryLump_Octree) && lump->octree) return QueryLumpOctree(lump, toQuery, walk);
    QV::Model* model = ModelOf(lump);
    // With a body given, a pool lump is something to activate and not a source of faces. One that
    // already has a physics object is left out with its children.
    if (walk.body && lump->poolIndex) {
        if (lump->physicsObject) return 0;
        bool bounded = false;
        bool touched = false;
        if ((lump->flags & kQvQueryLump_Octree) && lump->octree) {
            bounded = true;
            touched = TouchesQueryBox(lump->octree->bounds, toQuery);
        }
        if (!touched && model) {
            bounded = true;
            touched = TouchesQueryBox(ModelBox(model), toQuery);
        }
        // A pool lump with bounds ends here, touched or not. One without any has nothing to test,
        // so the walk goes on to its children.
        if (bounded) {
            if (!touched) return 0;
            if (walk.body != qv_CollisionQuery_AnyPoolLump()) {
                PoolActivate(lump, walk.body);
            } else if (OwnerMatches(lump, walk.ownerMask, walk.ownerValue) && !LumpTestRefuses(lump)) {
                // Tells the caller that an accepted pool lump touches the box. Owner mismatch or a
                // refusal passes the lump over instead.
                return kQvFaceError_QueryStopped;
            }
            return 0;
        }
    }
    // The owner filter holds back this lump's own faces only; its children are still visited.
    // WalkVertices differs, as a mismatch there drops the whole branch.
    if (walk.list && HasMesh(model) && OwnerMatches(lump, walk.ownerMask, walk.ownerValue) &&
        TouchesQueryBox(ModelBox(model), toQuery)) {
        const bool identity = IsIdentity(toQuery);
        if (qv_Model_GatherFaces(walk.list, lump, identity ? nullptr : &toQuery, walk.materialMask, walk.materialValue,
                                 lump->material) != 0) {
            return kQvFaceError_ListFull;
        }
    }
    for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) {
        qvM34 childToQuery;
        // An absolute child's matrix already leads into the query frame, so the parent's must not
        // be applied as well.
        if (child->flags & kQvQueryLump_Absolute) {
            childToQuery = child->localMatrix;
        } else {
            qv_M34_Mul(&childToQuery, child->localMatrix, toQuery);
        }
        if (const int result = WalkLump(child, childToQuery, walk)) return result;
    }
    return 0;
}

// ---- Vertices and face-list contact -------------------------------------------------------------------

bool AddVertex(qvVertexList* list, QV::Lump* owner, int index, const qvV3& position) {
    // Growth is tried only when the list is full; if it fails, the vertices stored so far remain.
    if (list->count >= list->capacity && qv_VertexList_Grow(list) != 0) return false;
    list->entries[list->count++] = {owner, index, position};
    return true;
}

// False when the list became full.
bool WalkVertices(QV::Lump* lump, const qvM34& toQuery, qvVertexList* list, std::uint32_t mask, std::uint32_t value,
                  bool* found) {
    if (lump->flags & kQvQueryLump_Skip) return true;
    // A mismatch leaves out the children too, unlike in the face walk.
    if (!OwnerMatches(lump, mask, value)) return true;
    const qvCollisionQueryBox& q = g_tQueryBox;
    const QV::Model* model = ModelOf(lump);
    const int count = model ? qv_Model_GetVertexCount(model) : 0;
    if (count > 0 && TouchesQueryBox(ModelBox(model), toQuery)) {
        qvM34 toBox, fromBox;
        ToBoxFrame(&toBox, toQuery);
        // The query box as an axis-aligned box of the model's frame, used as a cheap first test on
        // untransformed vertices.
        qvBox local = q.box;
        if (q.bounded) {
            qv_M34_Invert(&fromBox, toBox);
            qv_Box_Transform(&local, q.box, fromBox);
        }
        for (int i = 0; i < count; ++i) {
            qvModelVertex vertex;
            qv_Model_GetVertex(model, i, &vertex);
            if (q.bounded && !qv_Box_ContainsPoint(local, vertex.position)) continue;
            qvV3 inBox;
            qv_V3_MulM34To(&inBox, vertex.position, toBox);
            // A turned box is larger once enclosed in the model's frame, so the first test lets
            // some outside points through. At 45 degrees about z, a half extent of 1 grows to
            // about 1.41: the point (1.3, 1.3, 0) passes, but lies 1.84 along one box axis and is
            // dropped here.
            if (q.bounded && !qv_Box_ContainsPoint(q.box, inBox)) continue;
            qvV3 inQuery;
            // The list receives positions in the query frame, not in the box frame used for the
            // test.
            qv_V3_MulM34To(&inQuery, vertex.position, toQuery);
            if (!AddVertex(list, lump, i, inQuery)) return false;
            *found = true;
        }
    }
    for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) {
        qvM34 childToQuery;
        if (child->flags & kQvQueryLump_Absolute) {
            childToQuery = child->localMatrix;
        } else {
            qv_M34_Mul(&childToQuery, child->localMatrix, toQuery);
        }
        if (!WalkVertices(child, childToQuery, list, mask, value, found)) return false;
    }
    return true;
}

// Tries every triangle of the hierarchy against every face and stops at the first contact, so the
// cost is the product of the two: 200 triangles and 50 faces can take 10000 tests. The query box
// plays no part.
bool HierarchyMeetsFaces(QV::Lump* lump, const qvM34& toList, const qvFaceList* list) {
    const QV::Model* model = ModelOf(lump);
    const int triangles = HasMesh(model) ? qv_Model_GetFaceCount(model) : 0;
    for (int t = 0; t < triangles; ++t) {
        qvV3 v[3];
        qv_Model_GetTriangleVertices(model, t, &v[0], &v[1], &v[2]);
        for (qvV3& p : v) qv_V3_MulM34To(&p, qvV3(p), toList);
        for (int f = 0; f < list->count; ++f) {
            if (qv_Triangle_MeetsFace(v, *qv_FaceList_At(list, f))) return true;
        }
    }
    for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) {
        qvM34 childToList;
        if (child->flags & kQvQueryLump_Absolute) {
            childToList = child->localMatrix;
        } else {
            qv_M34_Mul(&childToList, child->localMatrix, toList);
        }
        if (HierarchyMeetsFaces(child, childToList, list)) return true;
    }
    return false;
}

}  // namespace

// ---- The query box ------------------------------------------------------------------------------------

void qv_CollisionQuery_SetBox(const qvBox* box, const qvM34* placement) {
    // Replaces this thread's box as a whole. A null box removes the bounds, and a null placement
    // makes box frame and query frame the same.
    qvCollisionQueryBox& q = g_tQueryBox;
    if (box) {
        q.box = *box;
        q.bounded = true;
        q.centre = {(box->min.x + box->max.x) * 0.5f, (box->min.y + box->max.y) * 0.5f, (box->min.z + box->max.z) * 0.5f};
        const float dx = box->max.x - box->min.x;
        const float dy = box->max.y - box->min.y;
        const float dz = box->max.z - box->min.z;
        // Half the diagonal, the radius of the sphere about the centre that holds the box: sides
        // 2, 4 and 4 give half of 6, which is 3.
        q.radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    } else {
        q.box = {{-FLT_MAX, -FLT_MAX, -FLT_MAX}, {FLT_MAX, FLT_MAX, FLT_MAX}};
        q.bounded = false;
        q.centre = {0.0f, 0.0f, 0.0f};
        q.radius = FLT_MAX;
    }
    if (placement) {
        q.placement = *placement;
        // Kept with the placement because walks need the way back, from the query frame into the
        // box frame, for each lump they test.
        qv_M34_Invert(&q.inverse, *placement);
        q.placed = true;
    } else {
        qv_M34_SetIdentity(&q.placement);
        qv_M34_SetIdentity(&q.inverse);
        q.placed = false;
    }
}

const qvCollisionQueryBox& qv_CollisionQuery_GetBox() { return g_tQueryBox; }

// Holds for later walks on this thread until set again; a null test also clears the user pointer.
void qv_CollisionQuery_SetLumpTest(qvPoolLumpTest test, void* user) {
    g_tLumpTest.test = test;
    g_tLumpTest.user = test ? user : nullptr;
}

void qv_CollisionQuery_GetLumpTest(qvPoolLumpTest* test, void** user) {
    QV_ASSERT_MSG(test, "qv_CollisionQuery_GetLumpTest needs its test");
    *test = g_tLumpTest.test;
    *user = g_tLumpTest.user;
}

// ---- Walks ----------------------------------------------------------------------------------------------

int qv_Lump_QueryBox(QV::Lump* root, qvFaceList* list, const qvM34* matrix, std::uint32_t ownerMask,
                     std::uint32_t ownerValue, std::uint32_t materialMask, std::uint32_t materialValue,
                     qvPhysicsObject* body, bool ordered) {
    // -1 marks a missing root, apart from 0 for a finished walk and the positive error codes.
    if (!root) return -1;
    const Walk walk{list, ownerMask, ownerValue, materialMask, materialValue, body, ordered};
    qvM34 identity;
    qv_M34_SetIdentity(&identity);
    // The root's own localMatrix is not applied. Without a matrix, the query frame is therefore
    // the root's own frame.
    return WalkLump(root, matrix ? *matrix : identity, walk);
}

// Sets the box, then walks with no matrix, so the placement leads from the box's frame into the
// root's and the faces come out in the root's frame. A null list is allowed for walks that are
// after pool lumps alone.
int qv_CollisionQuery_GatherFaces(const qvBox* box, QV::Lump* root, const qvM34* placement, qvFaceList* list,
                                  std::uint32_t ownerMask, std::uint32_t ownerValue, std::uint32_t materialMask,
                                  std::uint32_t materialValue, qvPhysicsObject* body, bool ordered) {
    qv_CollisionQuery_SetBox(box, placement);
    if (list) qv_FaceList_BeginFill(list);
    const int result = qv_Lump_QueryBox(root, list, nullptr, ownerMask, ownerValue, materialMask, materialValue, body, ordered);
    // The fill is closed after an error as well, so a list that became full still ends up complete
    // for reading.
    if (list) qv_FaceList_EndFill(list);
    return result;
}

// Returns 1 when at least one vertex was stored, else 0. A list that became full along the way is
// not told apart, and a null root gives 0 with an empty list.
int qv_CollisionQuery_GatherVertices(const qvBox* box, QV::Lump* root, const qvM34* placement, qvVertexList* list,
                                     std::uint32_t ownerMask, std::uint32_t ownerValue) {
    QV_ASSERT_MSG(list, "qv_CollisionQuery_GatherVertices needs its list");
    qv_CollisionQuery_SetBox(box, placement);
    list->count = 0;
    if (!root) return 0;
    qvM34 identity;
    qv_M34_SetIdentity(&identity);
    bool found = false;
    WalkVertices(root, identity, list, ownerMask, ownerValue, &found);
    return found ? 1 : 0;
}

namespace {

// Carries the arguments of qv_Model_GatherFaces through the octree of a single model, where every
// triangle belongs to the one lump.
struct MeshOctreeWalk {
    qvFaceList* list;
    QV::Lump* lump;
    const qvM34* toQuery;
    QV::Material* defaultMaterial;
    std::uint32_t materialMask, materialValue;
    int result;
};

void* MeshOctreeTriangle(qvOctreePart* part, int triangle, void* user) {
    auto* w = static_cast<MeshOctreeWalk*>(user);
    w->result = AppendTriangle(w->list, w->lump, part->model, triangle, w->toQuery, w->defaultMaterial, w->materialMask,
                               w->materialValue, true);
    return w->result ? w : nullptr;
}

}  // namespace

int qv_Model_GatherFaces(qvFaceList* list, QV::Lump* lump, const qvM34* matrix, std::uint32_t materialMask,
                         std::uint32_t materialValue, QV::Material* defaultMaterial) {
    const QV::Model* model = ModelOf(lump);
    // An error and not an empty result; WalkLump checks for a mesh first, so there a non-zero
    // return means a full list.
    if (!HasMesh(model)) return kQvFaceError_NoModel;
    const qvCollisionQueryBox& q = g_tQueryBox;
    qvM34 toQuery;
    if (matrix) {
        toQuery = *matrix;
    } else {
        qv_M34_SetIdentity(&toQuery);
    }
    qvM34 toBox, fromBox;
    ToBoxFrame(&toBox, toQuery);
    qvBox local = q.box;
    qvV3 centre = q.centre;
    float radius = q.radius;
    if (q.bounded) {
        bool singular = false;
        // The absolute value keeps mirrored placements, whose determinant is negative. The negated
        // comparison also turns away a determinant that is not a number.
        const float determinant = std::fabs(qv_M34_Determinant(toBox, &singular));
        // A flattened placement has no model-frame box: the model is left out.
        if (singular || !(determinant > 0.0f)) return 0;
        qv_M34_Invert(&fromBox, toBox);
        qv_Box_Transform(&local, q.box, fromBox);
        qv_V3_MulM34To(&centre, q.centre, fromBox);
        // A placement that shrinks the model makes the box larger in the model's frame, so the
        // radius must grow. At a uniform scale of 0.5 the determinant is 0.125 and a radius of 3
        // becomes 24, more than the 6 needed, so the plane test below merely rejects fewer
        // triangles.
        if (determinant < 1.0f) radius /= determinant;
    }
    if (model->octree) {
        MeshOctreeWalk w{list, lump, matrix, defaultMaterial, materialMask, materialValue, 0};
        // The box is already in the model's frame, so no matrix is passed. The plane, outcode and
        // clip tests below are not applied on this route.
        qv_Octree_QueryBox(model->octree, local, nullptr, nullptr, nullptr, MeshOctreeTriangle, nullptr, nullptr, &w, 0, 0);
        return w.result;
    }
    const bool table = UsesTable(model);
    const int triangles = qv_Model_GetFaceCount(model);
    for (int t = 0; t < triangles; ++t) {
        qvV3 v[3];
        qv_Model_GetTriangleVertices(model, t, &v[0], &v[1], &v[2]);
        if (q.bounded) {
            qvV3 n, offset;
            NormalOf(v[0], v[1], v[2], &n);
            qv_V3_SubTo(&offset, v[0], centre);
            // The tests run from cheap to dear. This one drops a triangle whose plane passes the
            // box's sphere by; a degenerate triangle has a tiny normal and usually gets through to
            // the next tests.
            if (std::fabs(qv_V3_Dot(n, offset)) > radius) continue;
            // A bit common to all three outcodes means that all the vertices lie beyond the same
            // side, so no part of the triangle can reach the box.
            if (qv_Box_Outcode(local, v[0]) & qv_Box_Outcode(local, v[1]) & qv_Box_Outcode(local, v[2])) continue;
            qvV3 inBox[3];
            for (int k = 0; k < 3; ++k) qv_V3_MulM34To(&inBox[k], v[k], toBox);
            // The final test runs in the box frame, because the local box is wider than the real
            // one when the placement turns it.
            if (!qv_Triangle_SurvivesBoxClip(inBox[0], inBox[1], inBox[2], q.box)) continue;
        }
        if (const int error = AppendTriangle(list, lump, model, t, matrix, defaultMaterial, materialMask, materialValue, table)) {
            return error;
        }
    }
    return 0;
}

// ---- Clipping -------------------------------------------------------------------------------------------

namespace {

// Cuts a polygon against one axis plane, keeping points at or above the bound for kMin and at or
// below it otherwise. The result replaces the input and can have more points, so the caller's
// array needs room for kQvPolygonMaxPoints whatever the count passed in.
template <bool kMin>
void ClipPolygon(qvV3* polygon, int* count, float bound, int axis) {
    const int n = *count;
    if (n <= 0) return;
    qvV3 out[kQvPolygonMaxPoints + 1];
    int m = 0;
    const auto kept = [&](const qvV3& p) { return kMin ? Axis(p, axis) >= bound : Axis(p, axis) <= bound; };
    // Starting from the last point covers the closing edge as well.
    qvV3 previous = polygon[n - 1];
    bool previousKept = kept(previous);
    for (int i = 0; i < n; ++i) {
        const qvV3& current = polygon[i];
        const bool currentKept = kept(current);
        // The cut goes in before the current point, which keeps the points in order round the
        // outline.
        if (currentKept != previousKept && m < kQvPolygonMaxPoints) {
            const float a = Axis(previous, axis);
            // The ends lie on different sides of the bound, so the divisor is not 0. From 0 to 4
            // with a bound of 1, t is 0.25.
            const float t = (bound - a) / (Axis(current, axis) - a);
            qvV3 cut;
            qv_V3_Lerp(&cut, previous, current, t);
            // Set exactly, since a rounded result could fall just outside the bound it was cut to.
            AxisRef(cut, axis) = bound;
            out[m++] = cut;
        }
        if (currentKept && m < kQvPolygonMaxPoints) out[m++] = current;
        previous = current;
        previousKept = currentKept;
    }
    for (int i = 0; i < m; ++i) polygon[i] = out[i];
    *count = m;
}

}  // namespace

void qv_Polygon_ClipMin(qvV3* polygon, int* count, float bound, int axis) { ClipPolygon<true>(polygon, count, bound, axis); }
void qv_Polygon_ClipMax(qvV3* polygon, int* count, float bound, int axis) { ClipPolygon<false>(polygon, count, bound, axis); }

// Cuts the triangle by the six sides in turn and needs three points left. Touching counts: with a
// side at x = 0, the triangle (0,0,0), (-1,1,0), (-1,-1,0) leaves its first vertex and two cuts
// that coincide with it, three points in all.
bool qv_Triangle_SurvivesBoxClip(const qvV3& a, const qvV3& b, const qvV3& c, const qvBox& box) {
    qvV3 polygon[kQvPolygonMaxPoints] = {a, b, c};
    int count = 3;
    for (int axis = 0; axis < 3 && count >= 3; ++axis) {
        qv_Polygon_ClipMin(polygon, &count, Axis(box.min, axis), axis);
        if (count < 3) break;
        qv_Polygon_ClipMax(polygon, &count, Axis(box.max, axis), axis);
    }
    return count >= 3;
}

// ---- Face-list contact -----------------------------------------------------------------------------------

bool qv_Triangle_MeetsFace(const qvV3* triangle, const qvFace& face) {
    float d[3];
    for (int k = 0; k < 3; ++k) d[k] = qv_V3_Dot(face.normal, triangle[k]) - face.planeDistance;
    // Strict comparisons, so a triangle with a vertex exactly on the plane goes on to the full
    // test.
    if ((d[0] < 0.0f && d[1] < 0.0f && d[2] < 0.0f) || (d[0] > 0.0f && d[1] > 0.0f && d[2] > 0.0f)) return false;
    // The points where the triangle meets the plane: its vertices on it and its edges' crossings.
    qvV3 points[3];
    int n = 0;
    for (int k = 0; k < 3 && n < 3; ++k) {
        if (d[k] == 0.0f) points[n++] = triangle[k];
    }
    for (int k = 0; k < 3 && n < 3; ++k) {
        const int j = (k + 1) % 3;
        // Only strictly opposite signs count as a crossing. A vertex on the plane is thus not
        // added twice, and the divisor below cannot be 0: distances -1 and 3 give -1 / -4 = 0.25.
        if ((d[k] < 0.0f && d[j] > 0.0f) || (d[k] > 0.0f && d[j] < 0.0f)) {
            qv_V3_Lerp(&points[n++], triangle[k], triangle[j], d[k] / (d[k] - d[j]));
        }
    }
    // The segments to clip: one (or a point) when the triangle crosses, its three edges when it lies in the plane.
    qvV3 segments[3][2];
    int segmentCount = 0;
    // Three points arise only when all the vertices lie on the plane; a triangle that crosses
    // gives at most two.
    if (n == 3) {
        for (int k = 0; k < 3; ++k) {
            segments[k][0] = points[k];
            segments[k][1] = points[(k + 1) % 3];
        }
        segmentCount = 3;
    } else if (n > 0) {
        // With a single point both ends are the same, and the clipping below works as a point
        // test.
        segments[0][0] = points[0];
        segments[0][1] = points[n - 1];
        segmentCount = 1;
    }
    for (int s = 0; s < segmentCount; ++s) {
        qvV3 a = segments[s][0];
        qvV3 b = segments[s][1];
        bool inside = true;
        for (int e = 0; e < 3 && inside; ++e) {
            const qvV3& v = face.vertices[e];
            const qvV3& next = face.vertices[(e + 1) % 3];
            const qvV3& opposite = face.vertices[(e + 2) % 3];
            qvV3 edge, w, toOpposite;
            qv_V3_SubTo(&edge, next, v);
            qv_V3_SubTo(&toOpposite, opposite, v);
            // An edge without length has no direction to build a perpendicular from, so the
            // direction to the opposite vertex stands in for it.
            if (qv_V3_LengthSquared(edge) <= kDegenerateNormal) {
                w = toOpposite;
            } else {
                w = qv_V3_CrossOf(face.normal, edge);
                // Turning w towards the opposite vertex makes the test independent of the face's
                // winding and of a normal negated for a mirrored lump.
                if (qv_V3_Dot(w, toOpposite) < 0.0f) qv_V3_Negate(&w);
            }
            qvV3 pa, pb;
            qv_V3_SubTo(&pa, a, v);
            qv_V3_SubTo(&pb, b, v);
            const float da = qv_V3_Dot(w, pa);
            const float db = qv_V3_Dot(w, pb);
            // The segment is cut to the inner side of each edge in turn, and what remains after
            // three edges lies in the face. With da = -1 and db = 3 the start moves a quarter of
            // the way to the end. A distance of 0 counts as inside.
            if (da < 0.0f && db < 0.0f) {
                inside = false;
            } else if (da < 0.0f) {
                qv_V3_Lerp(&a, a, b, da / (da - db));
            } else if (db < 0.0f) {
                qv_V3_Lerp(&b, a, b, da / (da - db));
            }
        }
        if (inside) return true;
    }
    return false;
}

// The matrix leads from the lump's frame into the frame of the listed faces; null means they are
// the same. An empty list meets nothing.
bool qv_Lump_IntersectsFaceList(QV::Lump* lump, const qvFaceList* list, const qvM34* matrix) {
    if (!lump || !list || list->count == 0) return false;
    qvM34 toList;
    if (matrix) {
        toList = *matrix;
    } else {
        qv_M34_SetIdentity(&toList);
    }
    return HierarchyMeetsFaces(lump, toList, list);
}

// ---- Waking and ordering -----------------------------------------------------------------------------------

void qv_Dynamics_WakeLumpsInCaches(QV::Lump* lumps, qvDynCache* caches) {
    for (QV::Lump* lump = lumps; lump; lump = lump->listNext) {
        // Only pool lumps that have no physics object yet are candidates, and one without a model
        // has no box to test.
        if (!lump->poolIndex || lump->physicsObject) continue;
        const QV::Model* model = ModelOf(lump);
        if (!model) continue;
        qvM34 world;
        lump->GetWorldMatrix(&world);
        qvBox lumpBox;
        qv_Box_Transform(&lumpBox, ModelBox(model), world);
        for (qvDynCache* cache = caches; cache; cache = cache->next) {
            // Row 3 holds the translation, so this is the height at which the cache gathered. A
            // lump from 0 to 2 with a reach of 5 passes for heights from -5 to 7. Checking this
            // first spares the box transform for caches far above or below.
            const float height = cache->gatherPlacement.m[3][2];
            if (height < lumpBox.min.z - cache->verticalReach || height > lumpBox.max.z + cache->verticalReach) continue;
            qvBox gathered;
            qv_Box_Transform(&gathered, cache->gatherBox, cache->gatherPlacement);
            if (!qv_Box_OverlapsBox(gathered, lumpBox)) continue;
            PoolActivate(lump, nullptr);
            // One cache is enough; going on could activate the same lump again.
            break;
        }
    }
}

// Gathers the faces round the shape's grown bounds, then tests them form by form. The placement
// leads from the shape's frame into the lump's.
bool qv_Lump_ShapeTouchesHierarchy(QV::Lump* lump, const qvShape* shape, const qvM34& placement, float margin) {
    if (!lump || !shape || !shape->forms) return false;
    qvBox box = shape->bounds;
    qv_Box_Grow(&box, margin);
    // The extra bytes leave room to move the start of the list up to an aligned address.
    QV::CScratchBuffer scratch(qv_FaceList_SizeFor(kQvShapeQueryFaces) + alignof(qvFace));
    qvBumpBuffer buffer{static_cast<std::uint8_t*>(scratch.Data()), 0, scratch.Size()};
    qvFaceList* hits = scratch.Data() ? qv_FaceList_AllocFrom(&buffer, kQvShapeQueryFaces) : nullptr;
    // Without memory for the list the answer is no contact, the same as for a real miss.
    if (!hits) return false;
    // This overwrites the thread's query box, so a caller in the middle of its own query must set
    // its box again afterwards.
    qv_CollisionQuery_SetBox(&box, &placement);
    hits->count = 0;
    // A full list keeps its first 500 faces: the test goes on with them.
    qv_Lump_QueryBox(lump, hits, nullptr, 0, 0, 0, 0, nullptr, false);
    if (hits->count == 0) return false;
    qvM34 inverse;
    // The faces are in the lump's frame and the forms in the shape's, so the form test receives
    // the matrices of both directions.
    qv_M34_Invert(&inverse, placement);
    for (const qvForm* form = shape->forms; form; form = form->next) {
        if (FaceListToFormIntersectionMargin(hits, *form, inverse, placement, margin)) return true;
    }
    return false;
}

void qv_CollisionQuery_InstallLumpHooks() { qv_Lump_GetHooks().shapeOverlapsHierarchy = qv_Lump_ShapeTouchesHierarchy; }

namespace {

// A float's bits as an unsigned key in the floats' total order (every bit pattern has its place, so the
// order stays a strict one whatever a vertex holds).
std::uint32_t OrderedBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Negative values have all their bits flipped, since a larger magnitude must sort lower;
    // others just gain the top bit. -2, -1 and 1 become 0x3FFFFFFF, 0x407FFFFF and 0xBF800000, and
    // -0 comes directly before +0.
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// A missing lump or name compares as the empty string, so the result is defined for faces without
// an owner.
int CompareNames(const QV::Lump* a, const QV::Lump* b) {
    const char* na = a && a->name ? a->name : "";
    const char* nb = b && b->name ? b->name : "";
    return std::strcmp(na, nb);
}

}  // namespace

bool qv_FaceKey_Less(const qvFace& a, const qvFace& b) {
    // Within one lump the triangle number settles the order, and two entries of the same triangle
    // count as equal.
    if (a.owner == b.owner) return a.triangle < b.triangle;
    // Faces of other lumps are ordered by what every process that loads the same world shares, never by
    // an address: two machines of a network race, or a race run twice, must meet the same faces in the
    // same order, and where the heap put a lump or its owner differs between processes.
    const bool unownedA = !a.owner || !a.owner->owner;
    const bool unownedB = !b.owner || !b.owner->owner;
    // Faces whose lump has an owner come before those without.
    if (unownedA != unownedB) return unownedB;
    const std::uint32_t uidA = a.owner ? a.owner->uid : 0u;
    const std::uint32_t uidB = b.owner ? b.owner->uid : 0u;
    if (uidA != uidB) return uidA < uidB;
    if (const int names = CompareNames(a.owner, b.owner)) return names < 0;
    if (a.triangle != b.triangle) return a.triangle < b.triangle;
    // Lumps alike in all of that: by where their faces lie.
    for (int v = 0; v < 3; ++v) {
        const float ca[3] = {a.vertices[v].x, a.vertices[v].y, a.vertices[v].z};
        const float cb[3] = {b.vertices[v].x, b.vertices[v].y, b.vertices[v].z};
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t ka = OrderedBits(ca[c]);
            const std::uint32_t kb = OrderedBits(cb[c]);
            if (ka != kb) return ka < kb;
        }
    }
    // Equal faces must give false both ways, as std::sort and std::inplace_merge require of their
    // comparison.
    return false;
}
