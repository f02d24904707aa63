// Lump hierarchy bounds, bounding radius, ray casts and octree slots.
//
// A ray cast walks the hierarchy depth first carrying M, the transform from the visited lump's space to
// the starting lump's space; the ray is carried into each lump's space through M's inverse. Lumps that
// are not ACTIVE or are NO_RAY_CAST are skipped with their subtree; a lump with its own octree answers
// for its whole subtree. The nearest hit so far is the limit later hits must beat.
#include "engine/content/lump/qv_Lump.h"

#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/lump/qv_LumpState.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>

namespace {

// Starting limit of an infinite ray: the largest finite float, so a hit at a smaller parameter
// beats it. RayIntersect also reports it as the distance of a miss.
constexpr float kRayLimit = 3.4028235e38f;
constexpr float kSegmentLimit = 1.00001f;
// Smallest size of the dot product between face normal and ray direction that still counts as
// crossing the face. It also keeps the division by that product in TestFace away from zero.
constexpr float kFacing = kQvEpsilon;
// Lets a point a hair outside a triangle count, so rounding cannot slip a ray between two faces
// sharing an edge: a weight of -0.00005 passes, -0.0002 does not.
constexpr float kInsideSlack = 0.0001f;

// The running result of one cast, passed by reference through the whole walk. A recorded hit
// updates limit, lump, face and matrix together; a hit that is turned down must leave all of them
// alone.
struct CastState {
    const QV::LumpRay* ray;  // in the starting lump's space
    const QV::LumpRayFilter* filter;
    // A ray parameter in units of the direction vector, not a length. It only shrinks during a
    // cast.
    float limit;
    QV::Lump* hitLump = nullptr;
    int face = 0;
    // Meaningful only while face is zero or more; shape and box hits leave older weights standing.
    float weights[2] = {};
    qvM34 hitMatrix{};
    bool hit = false;
    // Set only under the first-hit filter bit. The loops and Visit check it to unwind the walk
    // early.
    bool done = false;
};

// Texture coordinates at barycentric weights (u toward corner 1, v toward corner 2).
qvV2 HitUV(const QV::Model* model, int face, float u, float v) {
    const qvV2 a = qv_Model_GetCornerUV(model, face, 0);
    const qvV2 b = qv_Model_GetCornerUV(model, face, 1);
    const qvV2 c = qv_Model_GetCornerUV(model, face, 2);
    // Weights (0, 0) give corner 0, (1, 0) corner 1 and (0, 1) corner 2.
    return {a.x + (b.x - a.x) * u + (c.x - a.x) * v, a.y + (b.y - a.y) * u + (c.y - a.y) * v};
}

// No filter reads as mode 0. A set mode bit therefore proves that the filter exists, which is why
// callers read its masks behind a bit test without another null check.
std::uint32_t Mode(const CastState& state) { return state.filter ? state.filter->mode : 0; }

// The ray carried into a lump's space; false when the transform cannot be inverted.
bool RayInLump(const QV::LumpRay& ray, const qvM34& toStart, QV::LumpRay* out) {
    bool singular = false;
    qv_M34_Determinant(toStart, &singular);
    // A zero scale leaves nothing to invert. Visit then drops the subtree too, which loses
    // nothing: matrices below are products with this one and just as singular.
    if (singular) return false;
    qvM34 inverse;
    qv_M34_Invert(&inverse, toStart);
    qv_V3_MulM34To(&out->origin, ray.origin, inverse);
    // The direction is not normalised again, so a parameter means the same point in every lump's
    // space and hits compare directly. Under a lump scaled by 2, direction (0, 0, 10) becomes (0,
    // 0, 5); a hit 5 units along is 2.5 units in the lump, and t is 0.5 in both.
    qv_V3_MulM34RotationTo(&out->direction, ray.direction, inverse);
    out->infinite = ray.infinite;
    return true;
}

// With the cull bit set the filter alone decides and the material's flag is ignored; without it
// the both-sides bit has no effect. A face without a material is then one-sided.
bool FaceCountsFromBothSides(const CastState& state, const QV::Material* material) {
    const std::uint32_t mode = Mode(state);
    if (mode & QV::kRayFilter_CullByFilter) return (mode & QV::kRayFilter_BothSides) != 0;
    return material && (material->mFlags & QV::kMaterialFlag_DoubleSided);
}

// Tests face f of a model against the ray (in the model's space); records a nearer hit, and says whether
// it did.
bool TestFace(CastState& state, QV::Lump* lump, const QV::Model* model, const QV::LumpRay& ray, const qvM34& toStart,
              int f) {
    const QV::LumpRayHitHook& hitHook = qv_Content_LumpState().rayHitHook;
    const QV::Material* material = qv_Model_GetFaceMaterial(model, f);
    // Applies whatever the filter says. A face without a material passes this test and the next.
    if (material && (material->mFlags & QV::kMaterialFlag_Unpickable)) return false;
    // With mask 0x0F and value 0x05, a material word of 0x35 passes and 0x36 is ignored.
    if ((Mode(state) & QV::kRayFilter_Material) && material &&
        (material->mRayFilter & state.filter->materialMask) != state.filter->materialValue) {
        return false;
    }
    qvV3 a, b, c;
    qv_Model_GetTriangleVertices(model, f, &a, &b, &c);
    qvV3 ab, ac;
    qv_V3_SubTo(&ab, b, a);
    qv_V3_SubTo(&ac, c, a);
    // The normal from these corners: while a skinned figure is cast against, the mesh's positions already
    // hold its pose, and the posing face-plane reader would pose them a second time.
    qvV3 n = qv_V3_CrossOf(ab, ac);
    const float lengthSquared = qv_V3_LengthSquared(n);
    // A triangle with next to no area has no usable normal, and scaling would divide by almost
    // nothing. It gets +X instead; if its corners also fall on one line in the y-z projection, the
    // zero determinant below turns it down.
    if (lengthSquared <= kQvEpsilonSquared) {
        n = {1.0f, 0.0f, 0.0f};
    } else {
        qv_V3_Scale(&n, 1.0f / std::sqrt(lengthSquared));
    }
    // Negative when the ray runs against the normal, that is, meets the front. One-sided faces
    // need it at or below -kFacing; two-sided ones only need the ray not to run along the plane.
    const float denominator = qv_V3_Dot(n, ray.direction);
    if (FaceCountsFromBothSides(state, material)) {
        if (std::fabs(denominator) < kFacing) return false;
    } else if (denominator > -kFacing) {
        return false;
    }
    qvV3 toOrigin;
    qv_V3_SubTo(&toOrigin, ray.origin, a);
    // With a at the origin, n = (0, 0, 1), the ray starting at z = 10 and direction (0, 0, -20),
    // the product is 10 and the denominator -20, so t = 0.5.
    const float t = -qv_V3_Dot(toOrigin, n) / denominator;
    // Written as negated comparisons so that a NaN is turned down as well. An origin exactly on
    // the plane counts (t = 0), and of two faces at the same t the one tested first stays.
    if (!(t >= 0.0f) || !(t < state.limit)) return false;
    const qvV3 point{ray.origin.x + ray.direction.x * t, ray.origin.y + ray.direction.y * t,
                     ray.origin.z + ray.direction.z * t};
    // Barycentric weights on the plane of the two axes other than the normal's largest.
    int i0 = 1, i1 = 2;
    // Dropping the normal's largest axis keeps the projected triangle as wide as possible. A
    // normal of (0, 1, 0) works in x and z; ties favour y, then z, then x.
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ay >= ax && ay >= az) {
        i0 = 0;
        i1 = 2;
    } else if (az >= ax && az >= ay) {
        i0 = 0;
        i1 = 1;
    }
    const auto axis = [](const qvV3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); };
    qvV3 ap;
    qv_V3_SubTo(&ap, point, a);
    // Solves ap = u * ab + v * ac in the two kept axes by Cramer's rule; det is twice the signed
    // projected area.
    const float det = axis(ab, i0) * axis(ac, i1) - axis(ab, i1) * axis(ac, i0);
    if (det == 0.0f) return false;
    const float u = (axis(ap, i0) * axis(ac, i1) - axis(ap, i1) * axis(ac, i0)) / det;
    const float v = (axis(ab, i0) * axis(ap, i1) - axis(ab, i1) * axis(ap, i0)) / det;
    if (u < -kInsideSlack || v < -kInsideSlack || u + v > 1.0f + kInsideSlack) return false;
    // Asked last, so the hook only sees hits that would otherwise be recorded. It gets a copy of
    // the matrix, so its writes do not reach the cast, and a veto leaves the limit alone so that a
    // farther face can still win.
    if (hitHook) {
        const qvV2 uv = HitUV(model, f, u, v);
        qvM34 matrix = toStart;
        if (!hitHook(lump, f, t, point, &matrix, uv)) return false;
    }
    state.limit = t;
    state.hitLump = lump;
    state.face = f;
    state.weights[0] = u;
    state.weights[1] = v;
    state.hitMatrix = toStart;
    state.hit = true;
    if (Mode(state) & QV::kRayFilter_FirstHit) state.done = true;
    return true;
}

// Tests every face of a model against the ray (in the model's space); records nearer hits.
void TestTriangles(CastState& state, QV::Lump* lump, const QV::Model* model, const QV::LumpRay& ray, const qvM34& toStart) {
    const int faces = qv_Model_GetFaceCount(model);
    for (int f = 0; f < faces && !state.done; ++f) TestFace(state, lump, model, ray, toStart, f);
}

// A model with its own octree: the faces the tree puts along the ray get the same face test.
struct TreeSearch {
    // These point at TestObject's locals and parameters, so a TreeSearch must not outlive the tree
    // search call it is passed to.
    CastState* state;
    QV::Lump* lump;
    const QV::Model* model;
    const qvM34* toStart;
};

// Callback for the model tree search; user must be a TreeSearch. TestFace records the hit in the
// cast state, and the shortened limit is copied back so the search can work with it.
bool TreeFace(void* user, const QV::LumpRay& ray, int face, float* limit) {
    auto* search = static_cast<TreeSearch*>(user);
    if (!TestFace(*search->state, search->lump, search->model, ray, *search->toStart, face)) return false;
    *limit = search->state->limit;
    return true;
}


// Tests one lump's own object and not its children, so a lump turned down here still has its
// children visited. The cheap rejections come first, then shape or box, and the faces last.
void TestObject(CastState& state, QV::Lump* lump, const QV::LumpRay& ray, const qvM34& toStart) {
    if (!lump->object || (lump->flags & QV::Lump::RAY_SKIP_OBJECT)) return;
    const QV::Model* model = (lump->flags & QV::Lump::RAY_SKIP_MODEL) ? nullptr : lump->object->GetModel();
    if (!model) return;
    const std::uint32_t mode = Mode(state);
    // With mask 0xF0 and value 0x20, owner type 0x25 is tested and 0x35 is not.
    if ((mode & QV::kRayFilter_Owner) && (lump->ownerType & state.filter->ownerMask) != state.filter->ownerValue) return;
    const qvBox box{model->boundMin, model->boundMax};
    const qvRay asRay{ray.origin, ray.direction, ray.infinite != 0};
    // A matching lump answers with its shape or box and never reaches its faces. Lumps that do not
    // match go on to the face test even though the shape bit is set.
    if ((mode & QV::kRayFilter_Shape) && (lump->ownerType & state.filter->shapeOwnerMask) == state.filter->shapeOwnerValue) {
        float t = state.limit;
        qvV3 normal{};
        const qvLumpHooks& hooks = qv_Lump_GetHooks();
        // Once the pool shape has been asked its answer is final: a miss does not fall back to the
        // model box.
        if (lump->poolIndex && hooks.poolShapeRayIntersect) {
            if (hooks.poolShapeRayIntersect(lump, ray, &t, &normal) && t < state.limit) {
                state.limit = t;
                state.hitLump = lump;
                state.face = -1;
                state.hitMatrix = toStart;
                state.hit = true;
            }
        } else {
            float boxT = 0.0f;
            const int code = qv_Ray_IntersectBox(box, asRay, &boxT, nullptr, nullptr);
            // Only codes 1 to 6 name a box face; others record nothing.
            if (code >= 1 && code <= 6 && boxT < state.limit) {
                state.limit = boxT;
                state.hitLump = lump;
                // Negated so that box faces cannot be confused with triangle indices, which start
                // at 0: code 5 is stored as -5, the -Y face.
                state.face = -code;
                state.hitMatrix = toStart;
                state.hit = true;
            }
        }
        // Under the first-hit bit an earlier hit would already have ended the walk, so a hit seen
        // here is this lump's own.
        if (state.hit && (mode & QV::kRayFilter_FirstHit)) state.done = true;
        return;
    }
    // A model with its own octree is searched through it; any other is tested against its box first.
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    // Without the search hook a model with an octree is treated like any other and has its faces
    // tested one by one.
    const bool tree = model->octree && hooks.modelTreeSearch;
    if (!tree) {
        float boxT = 0.0f;
        const int code = qv_Ray_IntersectBox(box, asRay, &boxT, nullptr, nullptr);
        // A box that starts beyond the nearest hit cannot hold a nearer face.
        if (code == 0 || boxT > state.limit) return;
    }
    // A skinned figure is tested in its current pose: its mesh's positions are skinned for the test.
    QV::Model* skinnedMesh = lump->object->AsSkinnedModel() && model->geometry && model->geometry->skeleton ? lump->object->GetModel() : nullptr;
    // Must be matched by EndSkinnedVertices below, because the mesh itself holds the pose
    // meanwhile. Do not add a return between the two.
    if (skinnedMesh) QV::Lump::BeginSkinnedVertices(lump, skinnedMesh);
    if (tree) {
        TreeSearch search{&state, lump, model, &toStart};
        // A separate copy for the search; TestFace moves state.limit itself. The search's return
        // value is not needed, since TreeFace has already recorded the hits.
        float limit = state.limit;
        hooks.modelTreeSearch(model->octree, ray, (mode & QV::kRayFilter_FirstHit) != 0, &limit, TreeFace, &search);
    } else {
        TestTriangles(state, lump, model, ray, toStart);
    }
    if (skinnedMesh) QV::Lump::EndSkinnedVertices(skinnedMesh);
}

// Visits a lump, then its children, depth first. The starting lump obeys the ACTIVE and
// NO_RAY_CAST flags too, but needs no inversion because its matrix is the identity.
void Visit(CastState& state, QV::Lump* lump, const qvM34& toStart, bool isStart) {
    if (state.done) return;
    if (!(lump->flags & QV::Lump::ACTIVE) || (lump->flags & QV::Lump::NO_RAY_CAST)) return;
    QV::LumpRay ray = *state.ray;
    // Always starts from the original ray, not the parent's, because toStart already covers the
    // whole way up to the starting lump.
    if (!isStart && !RayInLump(*state.ray, toStart, &ray)) return;
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    // With the no-octrees bit the subtree is walked lump by lump instead. Both the flag and the
    // pointer are required.
    if ((lump->flags & QV::Lump::HAS_OCTREE) && lump->octree && !(Mode(state) & QV::kRayFilter_NoOctrees)) {
        // The octree answers for the whole subtree, hit or not.
        if (hooks.octreeRayCast) {
            float limit = state.limit;
            QV::Lump* hitLump = nullptr;
            int face = 0;
            float weights[2] = {};
            if (hooks.octreeRayCast(lump->octree, ray, state.filter, &limit, &hitLump, &face, weights) && limit < state.limit) {
                state.limit = limit;
                // A hit reported without a lump is credited to the lump that owns the octree.
                state.hitLump = hitLump ? hitLump : lump;
                state.face = face;
                state.weights[0] = weights[0];
                state.weights[1] = weights[1];
                // The filed lump's placement relative to this lump, then on to the starting lump.
                qvM34 hitToLump;
                QV::Lump::GetRelativeMatrix(&hitToLump, state.hitLump, lump);
                qv_M34_Mul(&state.hitMatrix, hitToLump, toStart);
                state.hit = true;
                if (Mode(state) & QV::kRayFilter_FirstHit) state.done = true;
            }
        }
        return;
    }
    TestObject(state, lump, ray, toStart);
    for (QV::Lump* child = lump->firstChild; child && !state.done; child = child->nextSibling) {
        qvM34 childToLump;
        // Such a child's local matrix is not relative to its parent, so the relation has to be
        // worked out.
        if (child->flags & QV::Lump::WORLD_ABSOLUTE) {
            QV::Lump::GetRelativeMatrix(&childToLump, child, lump);
        } else {
            childToLump = child->localMatrix;
        }
        qvM34 childToStart;
        // Vectors are rows, so the left matrix applies first: child to lump, then lump to start.
        // Swapping the factors would misplace every child that is rotated or scaled.
        qv_M34_Mul(&childToStart, childToLump, toStart);
        Visit(state, child, childToStart, false);
    }
}

// The box of one lump's hierarchy in its own space; false when nothing was found. Filter is a plain
// predicate or a function object (either may be empty: every lump accepted).
template <class Filter>
bool HierarchyBox(const QV::Lump* lump, const Filter& filter, qvBox* out) {
    bool found = false;
    // A filter that rejects the starting lump removes only that lump's own box; its children are
    // still gathered.
    if (lump->object && (!filter || filter(lump))) {
        if (const QV::Model* model = lump->object->GetModel()) {
            *out = {model->boundMin, model->boundMax};
            found = true;
        }
    }
    for (const QV::Lump* child = lump->firstChild; child; child = child->nextSibling) {
        // A rejected child takes its whole subtree with it. An accepted child with an object is
        // asked about again inside the recursion, so the filter must answer the same both times.
        if (filter && !filter(child)) continue;
        qvBox childBox;
        if (!HierarchyBox(child, filter, &childBox)) continue;
        qvM34 childToLump;
        if (child->flags & QV::Lump::WORLD_ABSOLUTE) {
            QV::Lump::GetRelativeMatrix(&childToLump, child, lump);
        } else {
            childToLump = child->localMatrix;
        }
        qvBox carried;
        qv_Box_Transform(&carried, childBox, childToLump);
        // Until something is found, out holds no valid box, so the first one is copied and only
        // later ones are merged.
        if (found) {
            qv_Box_Union(out, carried);
        } else {
            *out = carried;
            found = true;
        }
    }
    return found;
}

}  // namespace

namespace QV {

// Gives 0 with the box in the lump's own space, or 78 with an empty box when the lump is null or
// nothing in it contributed a model.
int Lump::GetHierarchyBounds(const Lump* lump, qvBox* out, LumpPredicate filter) {
    if (lump && HierarchyBox(lump, filter, out)) return 0;
    qv_Box_SetEmpty(out);
    return 78;
}

// Same contract as GetHierarchyBounds, for filters that carry captured state.
int Lump::GetHierarchyBoundsWith(const Lump* lump, qvBox* out, const std::function<bool(const Lump*)>& filter) {
    if (lump && HierarchyBox(lump, filter, out)) return 0;
    qv_Box_SetEmpty(out);
    return 78;
}

int Lump::GetHierarchyBoundsInParent(const Lump* lump, qvBox* out, LumpPredicate filter) {
    QV_ASSERT_MSG(lump, "GetHierarchyBoundsInParent needs its lump");
    qvBox own;
    const int result = GetHierarchyBounds(lump, &own, filter);
    // On failure the empty box is handed on as it is, without being transformed.
    if (result != 0) {
        *out = own;
        return result;
    }
    qv_Box_Transform(out, own, lump->localMatrix);
    return 0;
}

int Lump::GetRayCastBounds(const Lump* lump, qvBox* out) {
    // Looks at NO_RAY_CAST only; lumps that are not ACTIVE still count towards the box.
    return GetHierarchyBounds(lump, out, [](const Lump* each) { return !(each->flags & NO_RAY_CAST); });
}

// ---- Collision bounds ------------------------------------------------------------------------------

namespace {

const qvShape* BodyShapeOf(const Lump* lump) {
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    return lump->physicsObject && hooks.bodyShape ? hooks.bodyShape(lump->physicsObject) : nullptr;
}

const qvShape* PoolShapeOf(const Lump* lump) {
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    return lump->poolIndex && hooks.poolShape ? hooks.poolShape(lump) : nullptr;
}

// Stays at the identity when no hook supplies the body's matrix. Callers check physicsObject
// first.
qvM34 BodyWorldOf(const Lump* lump) {
    qvM34 world = *qv_M34_Identity();
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    if (hooks.bodyWorldMatrix) hooks.bodyWorldMatrix(lump->physicsObject, &world);
    return world;
}

// Merges into out, which must already be a valid box; callers set it to empty beforehand.
void AddCarried(qvBox* out, const qvBox& box, const qvM34& m) {
    qvBox carried;
    qv_Box_Transform(&carried, box, m);
    qv_Box_Union(out, carried);
}

}  // namespace

// Points into the shape rather than at a copy, so it lasts no longer than the shape. The box is in
// the shape's own space. A lump whose body has no shape still gets its pool shape's box here.
const qvBox* Lump::GetCollisionShapeBounds(const Lump* lump) {
    if (!lump) return nullptr;
    if (const qvShape* shape = BodyShapeOf(lump)) return &shape->bounds;
    if (const qvShape* shape = PoolShapeOf(lump)) return &shape->bounds;
    return nullptr;
}

// Returns 0 in every case, null lump included; an empty box is the sign that nothing was found.
// Bodies are placed by the dynamics side's matrix, pool shapes by the lump's own.
int Lump::GetCollisionBoundsWorld(const Lump* lump, qvBox* out) {
    qv_Box_SetEmpty(out);
    if (!lump) return 0;
    for (const Lump* each = lump; each; each = each->NextInSubtree(lump)) {
        if (each->physicsObject) {
            // A body without a shape adds nothing, and its pool shape is not asked for.
            if (const qvShape* shape = BodyShapeOf(each)) AddCarried(out, shape->bounds, BodyWorldOf(each));
        } else if (const qvShape* shape = PoolShapeOf(each)) {
            qvM34 world;
            GetRelativeMatrix(&world, each, nullptr);
            AddCarried(out, shape->bounds, world);
        }
    }
    return 0;
}

int Lump::GetCollisionBoundsLocal(const Lump* lump, qvBox* out) {
    qv_Box_SetEmpty(out);
    if (!lump) return 0;
    // Taken without a transform, as it already is in the frame wanted. The walk below therefore
    // starts after the lump itself.
    if (const qvBox* own = GetCollisionShapeBounds(lump)) *out = *own;
    // The lump's frame as the bodies below see it: its body's world matrix, else its local matrix; bodies
    // are rigid, so the inverse is the transposed rotation.
    qvM34 frameInverse;
    qv_M34_InvertOrthonormal(&frameInverse, lump->physicsObject ? BodyWorldOf(lump) : lump->localMatrix);
    for (const Lump* each = lump->NextInSubtree(lump); each; each = each->NextInSubtree(lump)) {
        if (each->physicsObject) {
            if (const qvShape* shape = BodyShapeOf(each)) {
                qvM34 relative;
                // Body to world, then world to frame: without rotation, a body at x = 12 seen from
                // a frame at x = 10 lands at x = 2.
                qv_M34_Mul(&relative, BodyWorldOf(each), frameInverse);
                AddCarried(out, shape->bounds, relative);
            }
        } else if (const qvShape* shape = PoolShapeOf(each)) {
            qvM34 relative;
            GetRelativeMatrix(&relative, each, lump);
            AddCarried(out, shape->bounds, relative);
        }
    }
    return 0;
}

// Largest reach of any model from the lump's origin. It overwrites the world matrices of the whole
// subtree as if the lump sat at the origin and does not restore them, so do not rely on those
// matrices afterwards.
float Lump::GetBoundingRadius(Lump* lump) {
    if (!lump) return 0.0f;
    lump->SetWorldIdentity();
    float radius = 0.0f;
    for (Lump* each = lump; each; each = each->NextInSubtree(lump)) {
        if (each != lump) {
            qvM34 world;
            // Relies on the walk reaching parents before children, since it reads the parent's
            // freshly written matrix.
            qv_M34_Mul(&world, each->localMatrix, each->parent->worldMatrix);
            each->SetWorldMatrix(world);
        }
        const Model* model = each->object ? each->object->AsModel() : nullptr;
        if (!model) continue;
        const qvV3 t{each->worldMatrix.m[3][0], each->worldMatrix.m[3][1], each->worldMatrix.m[3][2]};
        // A model placed at (3, 4, 0) with radius 2 reaches 5 + 2 = 7.
        radius = std::fmax(radius, qv_V3_Length(t) + model->boundRadius);
    }
    return radius;
}

// Takes a world start point and the vector to the end, not the end point. The result suits a cast
// starting at the same lump, and its parameter also holds along the world segment.
LumpRay Lump::WorldSegment(const Lump* lump, const qvV3& start, const qvV3& segment) {
    QV_ASSERT_MSG(lump, "WorldSegment needs its lump");
    qvM34 world{};
    lump->GetWorldMatrix(&world);
    qvM34 inverse{};
    qv_M34_Invert(&inverse, world);
    LumpRay ray{};
    qv_V3_MulM34To(&ray.origin, start, inverse);
    qv_V3_MulM34RotationTo(&ray.direction, segment, inverse);
    ray.infinite = 0;
    return ray;
}

// Distance is the ray parameter, so for a segment it is a fraction of its length. A miss gives the
// starting limit, null lump, face 0 and a zero point, but leaves matrix and uv untouched. Each
// output may be null.
bool Lump::RayIntersect(Lump* lump, const LumpRay& ray, const LumpRayFilter* filter, float* distance, Lump** hitLump,
                        int* face, qvV3* point, qvM34* matrix, qvV2* uv) {
    const float limit = ray.infinite ? kRayLimit : kSegmentLimit;
    if (distance) *distance = limit;
    if (hitLump) *hitLump = nullptr;
    if (face) *face = 0;
    if (point) *point = {0.0f, 0.0f, 0.0f};
    if (!lump) return false;
    CastState state{&ray, filter, limit};
    Visit(state, lump, *qv_M34_Identity(), true);
    if (!state.hit) return false;
    if (distance) *distance = state.limit;
    if (hitLump) *hitLump = state.hitLump;
    if (face) *face = state.face;
    // The point is in the starting lump's space, like the ray; matrix leads there from the hit
    // lump's space.
    if (point) {
        *point = {ray.origin.x + ray.direction.x * state.limit, ray.origin.y + ray.direction.y * state.limit,
                  ray.origin.z + ray.direction.z * state.limit};
    }
    if (matrix) *matrix = state.hitMatrix;
    // Shape and box hits have no triangle, so uv keeps whatever the caller put there.
    if (uv && state.face >= 0 && state.hitLump && state.hitLump->object) {
        if (const Model* model = state.hitLump->object->GetModel()) *uv = HitUV(model, state.face, state.weights[0], state.weights[1]);
    }
    return true;
}

bool Lump::ShapeOverlapsHierarchy(Lump* lump, const qvShape* shape, const qvM34& placement, float margin,
                                  std::uint32_t /*flags*/) {
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    return lump && shape && hooks.shapeOverlapsHierarchy && hooks.shapeOverlapsHierarchy(lump, shape, placement, margin);
}

// On a miss only distance is written and hit keeps its old contents. A null hit asks just for the
// yes or no and the distance.
bool Lump::RayIntersectDetailed(Lump* lump, const LumpRay& ray, const LumpRayFilter* filter, LumpRayHit* hit,
                                float* distance) {
    Lump* hitLump = nullptr;
    int face = 0;
    qvV3 point{};
    qvM34 matrix;
    float t = 0.0f;
    if (!RayIntersect(lump, ray, filter, &t, &hitLump, &face, &point, &matrix, nullptr)) {
        if (distance) *distance = t;
        return false;
    }
    if (distance) *distance = t;
    if (!hit) return true;
    hit->lump = hitLump;
    hit->face = face;
    if (face < 0) {
        // Face -5 gives code 5, sign -1 and axis (5 - 1) % 3 = 1, hence -Y.
        const int code = -face;
        qvV3 axis{0.0f, 0.0f, 0.0f};
        const float sign = code <= 3 ? 1.0f : -1.0f;
        const int which = (code - 1) % 3;
        (which == 0 ? axis.x : which == 1 ? axis.y : axis.z) = sign;
        qv_V3_MulM34RotationTo(&hit->normal, axis, matrix);
        const float length = qv_V3_Length(hit->normal);
        if (length > 0.0f) qv_V3_Scale(&hit->normal, 1.0f / length);
        hit->material = nullptr;
        hit->planeDistance = 0.0f;
        // With no triangle to report, all three points carry the hit point.
        for (qvV3& p : hit->points) p = point;
        return true;
    }
    const Model* model = hitLump->object->GetModel();
    qvV3 corners[3];
    qv_Model_GetTriangleVertices(model, face, &corners[0], &corners[1], &corners[2]);
    for (int k = 0; k < 3; ++k) qv_V3_MulM34To(&hit->points[k], corners[k], matrix);
    hit->material = qv_Model_GetFaceMaterial(model, face);
    qvPlane plane;
    qv_Model_GetFacePlane(model, face, &plane, hitLump);
    // Normals go through the inverse transpose of the rotation.
    qvM33 inverse;
    qv_M33_InvertUnchecked(&inverse, matrix);
    // Multiplying by the plain matrix would tilt normals under uneven scale. With scale (2, 1, 1),
    // normal (0.707, 0.707, 0) becomes (0.354, 0.707, 0), then (0.447, 0.894, 0) after
    // normalising.
    const qvV3 n{plane.n.x * inverse.m[0][0] + plane.n.y * inverse.m[0][1] + plane.n.z * inverse.m[0][2],
                 plane.n.x * inverse.m[1][0] + plane.n.y * inverse.m[1][1] + plane.n.z * inverse.m[1][2],
                 plane.n.x * inverse.m[2][0] + plane.n.y * inverse.m[2][1] + plane.n.z * inverse.m[2][2]};
    const float length = qv_V3_Length(n);
    hit->normal = length > 0.0f ? qvV3{n.x / length, n.y / length, n.z / length} : plane.n;
    // Measured again from a carried corner, because the model's own plane distance does not
    // survive scaling or moving.
    hit->planeDistance = qv_V3_Dot(hit->normal, hit->points[0]);
    return true;
}

// One hook serves all casts. The previous one is returned so that a caller can put it back; null
// removes the veto.
LumpRayHitHook Lump::SetRayHitHook(LumpRayHitHook hook) {
    LumpRayHitHook& installed = qv_Content_LumpState().rayHitHook;
    const LumpRayHitHook previous = installed;
    installed = hook;
    return previous;
}

LumpRayHitHook Lump::GetRayHitHook() { return qv_Content_LumpState().rayHitHook; }

void Lump::ReleaseOctree() {
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    // The hook receives the lump and not the tree, so the pointer is cleared only afterwards. A
    // second call finds it null and skips the hook.
    if (octree && hooks.releaseOctree) hooks.releaseOctree(this);
    octree = nullptr;
    flags &= ~HAS_OCTREE;
}

void Lump::BuildOctree() {
    // The old tree goes first, so if no new one is built the lump is left without an octree and
    // casts walk its subtree.
    ReleaseOctree();
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    if (!hooks.octreeBuildFromLump) return;
    if (qvOctree* built = hooks.octreeBuildFromLump(this)) {
        octree = built;
        flags |= HAS_OCTREE;
    }
}

}  // namespace QV
