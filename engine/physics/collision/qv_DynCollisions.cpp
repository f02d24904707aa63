// Collision parameters of bodies and worlds, and the body side of collision caches.
#include "engine/physics/collision/qv_DynCollisions.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <cmath>
#include <cstring>

namespace {

// Added on every side, so a box made from the shape is 0.03 wider than its bounds along each axis.
constexpr float kBoxGrowth = 0.015f;
// Half the side of the margin box that parameter 14 falls back to when its value is zero.
constexpr float kMarginHalf = 0.099999994f;

// A null lump and a lump without physics give the same null, which most callers answer with
// kQvCollisionNoBody.
qvPhysicsObject* Body(QV::Lump* lump) { return lump ? lump->physicsObject : nullptr; }
qvDynCache* Cache(const qvPhysicsObject* body) { return static_cast<qvDynCache*>(body->collisionCache); }

// The collision flag word is the body's stateFlags: a parameter sets or reads one of its bits.
void SetFlagBit(qvPhysicsObject* body, std::uint32_t bit, qvCollisionValue value) {
    // Only the lowest bit of the value counts: 1 and 3 set the flag, 0 and 2 clear it.
    if (value & 1) {
        body->stateFlags |= bit;
    } else {
        body->stateFlags &= ~bit;
    }
}

// Answers 1 or 0 rather than the masked bit, so a value that was read can be given back to
// SetFlagBit unchanged.
qvCollisionValue FlagBit(const qvPhysicsObject* body, std::uint32_t bit) { return (body->stateFlags & bit) ? 1u : 0u; }

// The squared distance from p to the triangle abc (its nearest point may lie inside it, on an edge or at a
// corner).
float SquaredDistanceToTriangle(const qvV3& p, const qvV3& a, const qvV3& b, const qvV3& c) {
    const auto sub = [](const qvV3& u, const qvV3& v) { return qvV3{u.x - v.x, u.y - v.y, u.z - v.z}; };
    const auto dot = [](const qvV3& u, const qvV3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
    const auto along = [&](const qvV3& from, const qvV3& edge, float t) {
        return qvV3{from.x + edge.x * t, from.y + edge.y * t, from.z + edge.z * t};
    };
    const qvV3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    // Corner a stays the answer when p lies behind it along both edges, that is, when d1 and d2
    // are both zero or less.
    qvV3 nearest = a;
    if (d1 > 0.0f || d2 > 0.0f) {
        const qvV3 bp = sub(p, b), cp = sub(p, c);
        const float d3 = dot(ab, bp), d4 = dot(ac, bp), d5 = dot(ab, cp), d6 = dot(ac, cp);
        // These are the unscaled weights of c, b and a. A weight of zero or less puts p on or
        // beyond the edge opposite that corner, so the corners are tested first, then the edges,
        // and the inside is what remains.
        const float vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
        if (d3 >= 0.0f && d4 <= d3) {
            nearest = b;
        } else if (d6 >= 0.0f && d5 <= d6) {
            nearest = c;
        } else if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
            // The fraction of the way from a to b: with ab = (4, 0, 0) and p at x = 1, d1 is 4 and
            // d3 is -12, so t = 4 / 16 = 0.25.
            nearest = along(a, ab, d1 / (d1 - d3));
        } else if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
            nearest = along(a, ac, d2 / (d2 - d6));
        } else if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
            nearest = along(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
        } else {
            const float sum = va + vb + vc;
            // For a = (0, 0, 0), b = (4, 0, 0), c = (0, 4, 0) and p = (1, 1, 3) the weights are va
            // 128, vb 64 and vc 64, so v = w = 0.25, the nearest point is (1, 1, 0) and the result
            // 9. A triangle without area can make the sum zero; corner a is then used instead of
            // dividing.
            const float v = sum != 0.0f ? vb / sum : 0.0f, w = sum != 0.0f ? vc / sum : 0.0f;
            nearest = qvV3{a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w};
        }
    }
    const qvV3 d = sub(p, nearest);
    return dot(d, d);
}

// Shared by the body and world functions, so the message names SetCollisionParameter even when a
// value was being read.
int UnknownParameter() {
    qv_FatalError("SetCollisionParameter", "Unknown parameter");
    return 0;
}

// The body and, depth first, every jointed child below it.
template <typename Fn>
void ForJointedChildren(qvPhysicsObject* body, Fn fn) {
    // fn is called for the children only; the callers treat the body itself first. The link to the
    // next sibling is read after fn and the child's subtree are done, so fn must leave the child's
    // body and its nextLump in place.
    for (QV::Lump* child = body->firstChildLump; child; child = child->physicsObject ? child->physicsObject->nextLump : nullptr) {
        qvPhysicsObject* childBody = child->physicsObject;
        if (!childBody) break;
        fn(child);
        ForJointedChildren(childBody, fn);
    }
}

// Makes a jointed body borrow the cache of the topmost body above it, or give it up again.
// kQvStateParentCache marks the pointer as borrowed, and qv_Physics_FreeCollisionCache relies on
// that mark to leave the cache to its owner.
void ShareRootCache(QV::Lump* lump, qvPhysicsObject* body, qvCollisionValue value) {
    if (value) {
        if (body->collisionCache && !(body->stateFlags & kQvStateParentCache)) {
            // Owning a cache already: the own cache is kept and the share refused (replacing the pointer
            // would lose the cache).
            qv_FatalError("Can't use parents cache", "Object already has a cache");
        } else {
            QV::Lump* root = lump;
            while (root->physicsObject && root->physicsObject->parentLump) root = root->physicsObject->parentLump;
            // The pointer is null while the root has no cache; qv_Physics_RefreshCollisionCache
            // fetches it again from the active parent.
            body->collisionCache = root->physicsObject ? root->physicsObject->collisionCache : nullptr;
            body->stateFlags |= kQvStateParentCache;
        }
    } else if (body->stateFlags & kQvStateParentCache) {
        // Reached only with a borrowed pointer, so an own cache is never lost by switching sharing
        // off.
        body->collisionCache = nullptr;
        body->stateFlags &= ~kQvStateParentCache;
    }
    // Reading parameter 12 answers 1 for either bit. A leftover motion bit on a child would make
    // it read 1 after sharing was switched off.
    body->stateFlags &= ~kQvStateCacheWithoutMotion;
}

void ShapeBox(const qvPhysicsObject* body, qvBox* out) {
    // Without a shape the box is all zeros and isn't grown. With one, bounds from -1 to 1 become
    // -1.015 to 1.015.
    if (!body->shape) {
        *out = {};
        return;
    }
    const qvBox& b = body->shape->bounds;
    *out = {{b.min.x - kBoxGrowth, b.min.y - kBoxGrowth, b.min.z - kBoxGrowth},
            {b.max.x + kBoxGrowth, b.max.y + kBoxGrowth, b.max.z + kBoxGrowth}};
}

}  // namespace

// Applies a value without marking it as the body's own, so that world values can come through here
// too; qv_Lump_OverrideCollisionParameter adds the mark. Depending on n the value is a number or a
// pointer carried as an integer. Cache parameters 3 to 6, 14 and 15 do nothing on a body without a
// cache.
int SetCollisionParameter(int n, QV::Lump* lump, qvCollisionValue value) {
    if (n < 0 || n >= kQvCollisionParameters) return UnknownParameter();
    qvPhysicsObject* body = Body(lump);
    if (!body) return kQvCollisionNoBody;
    qvDynCache* cache = Cache(body);
    const auto v32 = static_cast<std::uint32_t>(value);
    switch (n) {
    case 0: SetFlagBit(body, kQvStateHeldByCache, value); break;
    case 1: body->groupMasks[0] = v32; break;
    // Stored inverted, and inverted back when read: 0x0000000F is kept as 0xFFFFFFF0.
    case 2: body->groupMasks[1] = ~v32; break;
    case 3:
        // Mask and value are set by one call, so the half that isn't changing is passed again as
        // it stands. Parameters 4 to 6 do the same.
        if (cache) qv_DynCache_SetMaterialFilter(cache, v32, cache->materialValue);
        break;
    case 4:
        if (cache) qv_DynCache_SetMaterialFilter(cache, cache->materialMask, v32);
        break;
    case 5:
        if (cache) qv_DynCache_SetOwnerFilter(cache, v32, cache->ownerValue);
        break;
    case 6:
        if (cache) qv_DynCache_SetOwnerFilter(cache, cache->ownerMask, v32);
        break;
    case 7:
        // Naming a root creates the cache it needs. A zero value doesn't: it only clears the root
        // of a cache that exists.
        if (!cache && value) cache = qv_Lump_CreateCollisionCache(lump);
        if (cache) qv_DynCache_SetRoot(cache, reinterpret_cast<QV::Lump*>(value));
        break;
    case 8: break;
    case 9: SetFlagBit(body, kQvStateLockRotation, value); break;
    case 10: SetFlagBit(body, kQvStateLockTranslation, value); break;
    case 11: body->worldContact = static_cast<std::uint8_t>(value); break;
    case 12:
        // The parameter has two meanings: a jointed child borrows the root's cache, while a body
        // without a parent has its cache gathered for the start pose alone.
        if (body->parentLump) {
            ShareRootCache(lump, body, value);
        } else {
            body->stateFlags &= ~kQvStateParentCache;
            SetFlagBit(body, kQvStateCacheWithoutMotion, value);
        }
        break;
    case 13:
        if (value) {
            // The box is copied, so the caller's needn't outlive the call. Zero takes the shape's
            // grown bounds as they are now.
            std::memcpy(&body->collisionBox, reinterpret_cast<const qvBox*>(value), sizeof(qvBox));
        } else {
            ShapeBox(body, &body->collisionBox);
        }
        break;
    case 14:
        if (cache) {
            qvBox margin{{-kMarginHalf, -kMarginHalf, -kMarginHalf}, {kMarginHalf, kMarginHalf, kMarginHalf}};
            if (value) std::memcpy(&margin, reinterpret_cast<const qvBox*>(value), sizeof(qvBox));
            qv_DynCache_SetMargin(cache, margin);
        }
        break;
    case 15:
        if (cache && cache->faces) {
            // Changing the page gathers nothing by itself. The list and the cache are both marked
            // stale so that faces gathered earlier aren't taken as current.
            cache->faces->page = reinterpret_cast<qvFaceList*>(value);
            qv_FaceList_Invalidate(cache->faces);
            cache->valid = 0;
        }
        break;
    case 16: SetFlagBit(body, kQvStateNeverRests, value); break;
    case 17: SetFlagBit(body, kQvStateNoCollide, value); break;
    default: break;
    }
    return 0;
}

// The value is zeroed before any check, so a refused number or a lump without a body leaves 0 and
// not an old value. Parameters 13 and 14 answer with a pointer into the body or its cache, which
// follows later changes and lasts only as long as its owner.
int GetCollisionParameter(int n, QV::Lump* lump, qvCollisionValue* out) {
    QV_ASSERT_MSG(out, "GetCollisionParameter needs its collision value");
    *out = 0;
    if (n < 0 || n >= kQvCollisionParameters) return UnknownParameter();
    qvPhysicsObject* body = Body(lump);
    if (!body) return kQvCollisionNoBody;
    qvDynCache* cache = Cache(body);
    switch (n) {
    case 0: *out = FlagBit(body, kQvStateHeldByCache); break;
    case 1: *out = body->groupMasks[0]; break;
    // The cast to 32 bits keeps the upper half zero where qvCollisionValue is wider.
    case 2: *out = static_cast<std::uint32_t>(~body->groupMasks[1]); break;
    case 3: *out = cache ? cache->materialMask : 0; break;
    case 4: *out = cache ? cache->materialValue : 0; break;
    case 5: *out = cache ? cache->ownerMask : 0; break;
    case 6: *out = cache ? cache->ownerValue : 0; break;
    case 7: *out = cache ? reinterpret_cast<qvCollisionValue>(qv_DynCache_GetRoot(cache)) : 0; break;
    case 8: break;
    case 9: *out = FlagBit(body, kQvStateLockRotation); break;
    case 10: *out = FlagBit(body, kQvStateLockTranslation); break;
    case 11: *out = body->worldContact; break;
    case 12: *out = (body->stateFlags & (kQvStateCacheWithoutMotion | kQvStateParentCache)) ? 1 : 0; break;
    case 13:
        // A box the body doesn't own is brought up to date first: a world value of zero makes it
        // the shape's present bounds, grown. Reading can therefore change the body.
        if (!qv_Bit_IsSet(body->overriddenParameters, 13) && body->shape) qv_Lump_UseWorldCollisionParameter(13, lump);
        *out = reinterpret_cast<qvCollisionValue>(&body->collisionBox);
        break;
    case 14: *out = cache ? reinterpret_cast<qvCollisionValue>(&cache->margin) : 0; break;
    case 15: *out = cache && cache->faces ? reinterpret_cast<qvCollisionValue>(cache->faces->page) : 0; break;
    case 16: *out = FlagBit(body, kQvStateNeverRests); break;
    case 17: *out = FlagBit(body, kQvStateNoCollide); break;
    default: break;
    }
    return 0;
}

// The range test comes before the shift because shifting a 32-bit word by a negative count or by
// 32 and more is undefined. Numbers outside the range read as not set.
bool qv_Bit_IsSet(std::uint32_t word, int n) { return n >= 0 && n < 32 && ((word >> n) & 1u); }

void qv_Bit_Set(std::uint32_t* word, int n) {
    if (n >= 0 && n < 32) *word |= 1u << n;
}

// The mark is what makes qv_Lump_FollowWorldCollisionParameter pass this body by when the world's
// value changes later.
int qv_Lump_OverrideCollisionParameter(QV::Lump* lump, int n, qvCollisionValue value) {
    qvPhysicsObject* body = Body(lump);
    if (!body) return kQvCollisionNoBody;
    qv_Bit_Set(&body->overriddenParameters, n);
    return SetCollisionParameter(n, lump, value);
}

// A null root counts as the body's own choice too, so the world's default root no longer reaches
// it.
int qv_Lump_SetCollisionCacheRoot(QV::Lump* lump, QV::Lump* root) {
    return qv_Lump_OverrideCollisionParameter(lump, 7, reinterpret_cast<qvCollisionValue>(root));
}
// A null box fixes the shape's grown bounds of this moment: once the parameter is overridden,
// reading the box no longer refreshes it.
int qv_Lump_SetCollisionBox(QV::Lump* lump, const qvBox* box) {
    return qv_Lump_OverrideCollisionParameter(lump, 13, reinterpret_cast<qvCollisionValue>(box));
}
// A null margin selects the default box of kMarginHalf on every side.
int qv_Lump_SetCacheMargin(QV::Lump* lump, const qvBox* margin) {
    return qv_Lump_OverrideCollisionParameter(lump, 14, reinterpret_cast<qvCollisionValue>(margin));
}
int qv_Lump_SetCachePage(QV::Lump* lump, qvFaceList* page) {
    return qv_Lump_OverrideCollisionParameter(lump, 15, reinterpret_cast<qvCollisionValue>(page));
}

// The answer is the body's own; results from the children are dropped. Each child is marked as
// overridden, just like the body.
int qv_Lump_OverrideCollisionParameterTree(QV::Lump* lump, int n, qvCollisionValue value) {
    qvPhysicsObject* body = Body(lump);
    if (!body) return kQvCollisionNoBody;
    const int result = qv_Lump_OverrideCollisionParameter(lump, n, value);
    ForJointedChildren(body, [n, value](QV::Lump* child) { qv_Lump_OverrideCollisionParameter(child, n, value); });
    return result;
}

// For parameters 13 and 14 the value is a pointer to a box kept in the world, or 0. On failure the
// output isn't written.
int qv_World_GetCollisionParameter(const qvPhysicsWorld* world, int n, qvCollisionValue* out) {
    if (!world) return -1;
    if (n < 0 || n >= kQvCollisionParameters) return UnknownParameter();
    *out = reinterpret_cast<qvCollisionValue>(world->parameters[n]);
    return 0;
}

// Applies the world's value even where the body has its own, and leaves the override mark alone.
// Callers that must respect the mark go through qv_Lump_FollowWorldCollisionParameter. A body
// outside a world keeps what it has.
int qv_Lump_UseWorldCollisionParameter(int n, QV::Lump* lump) {
    qvPhysicsObject* body = Body(lump);
    if (!body) return kQvCollisionNoBody;
    if (!body->world) return 0;
    qvCollisionValue value = 0;
    qv_World_GetCollisionParameter(body->world, n, &value);
    return SetCollisionParameter(n, lump, value);
}

int qv_Lump_FollowWorldCollisionParameter(QV::Lump* lump, int n) {
    qvPhysicsObject* body = Body(lump);
    if (!body) return kQvCollisionNoBody;
    if (qv_Bit_IsSet(body->overriddenParameters, n)) return 0;
    return qv_Lump_UseWorldCollisionParameter(n, lump);
}

// A value the source owns becomes the destination's own. One it merely follows isn't copied: the
// destination takes the value of its own world, which may be a different one.
int qv_Lump_CopyCollisionParameter(QV::Lump* source, int n, QV::Lump* destination) {
    qvPhysicsObject* from = Body(source);
    qvPhysicsObject* to = Body(destination);
    if (!from || !to) return kQvCollisionNoBody;
    if (qv_Bit_IsSet(from->overriddenParameters, n)) {
        qvCollisionValue value = 0;
        GetCollisionParameter(n, source, &value);
        return qv_Lump_OverrideCollisionParameter(destination, n, value);
    }
    return qv_Lump_UseWorldCollisionParameter(n, destination);
}

int qv_Lump_ApplyWorldCollisionDefaults(QV::Lump* lump) {
    qvPhysicsObject* body = Body(lump);
    if (!body) return kQvCollisionNoBody;
    if (!body->world) return 0;
    // Parameters 3 to 6 come before 7, which may be the one that creates the cache. They find no
    // cache on their turn then, and qv_Lump_CreateCollisionCache applies them itself.
    for (int n = 0; n < kQvCollisionParameters; ++n) qv_Lump_FollowWorldCollisionParameter(lump, n);
    return 0;
}

// Gives a copy of the box, after the same refresh that reading parameter 13 does.
int qv_Lump_GetCollisionBox(QV::Lump* lump, qvBox* out) {
    QV_ASSERT_MSG(out, "qv_Lump_GetCollisionBox needs its box");
    qvPhysicsObject* body = Body(lump);
    if (!body) return kQvCollisionNoBody;
    if (!qv_Bit_IsSet(body->overriddenParameters, 13) && body->shape) qv_Lump_UseWorldCollisionParameter(13, lump);
    *out = body->collisionBox;
    return 0;
}

int qv_Lump_ReleaseCollisionCacheRoot(QV::Lump* lump, QV::Lump* root) {
    qvPhysicsObject* body = Body(lump);
    if (!body) return kQvCollisionNoBody;
    qvDynCache* cache = Cache(body);
    // A cache that has moved on to another root is left alone, so a late release can't undo a
    // newer choice.
    if (!cache || cache->root != root) return 0;
    qvCollisionValue fallback = 0;
    if (body->world) qv_World_GetCollisionParameter(body->world, 7, &fallback);
    // The world's default may be the very root being released; falling back to it would keep the
    // reference, so the cache ends up without a root.
    if (fallback == reinterpret_cast<qvCollisionValue>(root)) fallback = 0;
    return qv_Lump_OverrideCollisionParameter(lump, 7, fallback);
}

int qv_World_SetCollisionParameter(int n, qvPhysicsWorld* world, qvCollisionValue value) {
    if (n < 0 || n >= kQvCollisionParameters) return UnknownParameter();
    if (!world) return 0;
    // The world keeps its own copy of a box. The stored pointer is handed out long after this
    // call, when the caller's box may be gone.
    if ((n == 13 || n == 14) && value) {
        qvBox* storage = n == 13 ? &world->box13 : &world->box14;
        std::memcpy(storage, reinterpret_cast<const qvBox*>(value), sizeof(qvBox));
        value = reinterpret_cast<qvCollisionValue>(storage);
    }
    // Stored before the walk, because each body reads its value from here.
    world->parameters[n] = reinterpret_cast<void*>(value);
    // Visits the world's top bodies and the children jointed below them; bodies with their own
    // value for n keep it.
    for (QV::Lump* lump = world->bodies; lump; lump = lump->physicsObject ? lump->physicsObject->nextLump : nullptr) {
        qvPhysicsObject* body = lump->physicsObject;
        if (!body) break;
        qv_Lump_FollowWorldCollisionParameter(lump, n);
        ForJointedChildren(body, [n](QV::Lump* child) { qv_Lump_FollowWorldCollisionParameter(child, n); });
    }
    return 0;
}

int qv_World_SetDefaultCollisionRoot(qvPhysicsWorld* world, QV::Lump* root) {
    return qv_World_SetCollisionParameter(7, world, reinterpret_cast<qvCollisionValue>(root));
}

// Without a default world this changes nothing and answers 0.
int qv_World_SetDefaultCachePage(qvFaceList* page) {
    return qv_World_SetCollisionParameter(15, qv_Physics_GetDefaultWorld(), reinterpret_cast<qvCollisionValue>(page));
}

qvFaceList* qv_World_GetDefaultCachePage() {
    const qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    return world ? static_cast<qvFaceList*>(world->parameters[15]) : nullptr;
}

// A page that was already chosen is kept.
void qv_World_EnsureDefaultCachePage() {
    if (qv_Physics_GetDefaultWorld() && !qv_World_GetDefaultCachePage()) qv_World_SetDefaultCachePage(qv_DynCache_GetDefaultPage());
}

// Returns the cache the body already has, borrowed ones included, so calling it again is harmless
// to the settings. A new one takes its page from the world if that names one, otherwise the
// default page.
qvDynCache* qv_Lump_CreateCollisionCache(QV::Lump* lump) {
    qvPhysicsObject* body = Body(lump);
    if (!body) return nullptr;
    if (body->collisionCache) return Cache(body);
    qvPhysicsWorld* world = body->world;
    qvFaceList* page = world ? static_cast<qvFaceList*>(world->parameters[15]) : nullptr;
    qvDynCache* cache = qv_DynCache_CreateOnPage(nullptr, page ? page : qv_DynCache_GetDefaultPage());
    if (!cache) return nullptr;
    // Attached before the parameters are applied, since SetCollisionParameter finds the cache
    // through the body and would skip them otherwise.
    body->collisionCache = cache;
    body->stateFlags &= ~kQvStateParentCache;
    if (world) {
        // Parameter 7 isn't in the list: when it is the one that asked for the cache, it sets the
        // root on the pointer returned here.
        for (int n : {14, 15, 5, 6, 3, 4}) qv_Lump_UseWorldCollisionParameter(n, lump);
    }
    return cache;
}

qvDynCache* qv_Lump_GetCollisionCache(QV::Lump* lump) {
    qvPhysicsObject* body = Body(lump);
    return body ? Cache(body) : nullptr;
}

QV::Lump* qv_Lump_GetCollisionCacheRoot(QV::Lump* lump) {
    qvDynCache* cache = qv_Lump_GetCollisionCache(lump);
    return cache ? qv_DynCache_GetRoot(cache) : nullptr;
}

// Success means only that there is a cache. Its face list may still be null, so the caller has to
// check both the answer and the pointer.
int qv_Lump_GetCacheFaces(QV::Lump* lump, qvFaceList** out) {
    qvDynCache* cache = qv_Lump_GetCollisionCache(lump);
    *out = cache ? cache->faces : nullptr;
    return cache ? 0 : kQvFaceError_NoCache;
}

int qv_Lump_GetCacheSubList(QV::Lump* lump, qvFaceList** out) {
    qvDynCache* cache = qv_Lump_GetCollisionCache(lump);
    *out = cache ? cache->subList : nullptr;
    return cache ? 0 : kQvFaceError_NoCache;
}

int qv_Lump_InvalidateCache(QV::Lump* lump) {
    qvDynCache* cache = qv_Lump_GetCollisionCache(lump);
    if (!cache) return kQvFaceError_NoCache;
    qv_DynCache_Invalidate(cache);
    return 0;
}

// Places the gather region at the body's present pose, without motion, and marks the cache stale
// so that the next sweep gathers there.
void qv_Physics_RestartCollisionCache(qvPhysicsObject* body) {
    qvDynCache* cache = body ? Cache(body) : nullptr;
    if (!cache) return;
    // A cache shared with the root is the root's to place.
    if (body->stateFlags & kQvStateParentCache) {
        // Invalidating is enough: moving the region to this body's pose would misplace it for the
        // root.
        qv_DynCache_Invalidate(cache);
        return;
    }
    // The collision box as it stands: reading it through the lump would bring it up to date with the shape
    // here, while the first run of the step that follows brings it up to date only where it reads it.
    const qvBox box = body->collisionBox;
    qv_DynCache_SetGatherRegion(cache, box, body->worldMatrix, nullptr, nullptr);
    // The sublist keeps a box and placement of its own, which would go on describing the old pose.
    if (cache->subList) {
        cache->subListBox = box;
        cache->subListPlacement = body->worldMatrix;
    }
    qv_DynCache_Invalidate(cache);
}

void qv_Physics_FreeCollisionCache(qvPhysicsObject* body) {
    // The flag has to be tested before it is cleared below: a borrowed cache is still in use by
    // its owner, so only the pointer is dropped.
    if (!(body->stateFlags & kQvStateParentCache)) qv_DynCache_Free(Cache(body));
    body->collisionCache = nullptr;
    body->stateFlags &= ~kQvStateParentCache;
}

// Brings the cache up to date for the coming motion and passes on the answer of
// qv_DynCache_Update, which the refresh compares with kQvCacheBlocked. Without a cache, or for a
// held body, the answer is 0.
int qv_Physics_SweepCollisionCache(qvPhysicsObject* body, const qvV3& vector, bool held, bool still) {
    qvDynCache* cache = Cache(body);
    if (!cache) return 0;
    if (held) {
        // A held body keeps no faces: nothing of the level reaches it this step.
        if (cache->faces) cache->faces->count = 0;
        // Marking the cache stale makes the first sweep after the hold gather again instead of
        // taking the emptied list as current.
        qv_DynCache_Invalidate(cache);
        return 0;
    }
    qvBox box{};
    // Reading the box through the lump also refreshes it; a body without a lump falls back on its
    // shape.
    if (!body->lump || qv_Lump_GetCollisionBox(body->lump, &box) != 0) ShapeBox(body, &box);
    // The gather region spans the start pose and the step's motion (a still body: its start pose alone).
    // A body whose box at the end of the motion leaves the region gathers again, even while its start pose
    // is still inside it: a region gathered for a slower step would miss what the body reaches now.
    if (!still && qv_DynCache_IsCurrent(cache)) {
        // The end pose is the start pose shifted by the motion, with the rotation unchanged: a
        // body at x = 10 with vector.x = 2 is tested at x = 12.
        qvM34 end = body->worldMatrix;
        end.m[3][0] += vector.x;
        end.m[3][1] += vector.y;
        end.m[3][2] += vector.z;
        if (qv_DynCache_NeedsGather(cache, box, end)) qv_DynCache_Invalidate(cache);
    }
    int refreshed = 0;
    // The faces in their fixed order, whatever region gathered them: a body's contacts come out in the
    // order of its faces, and two gathers of one place from other regions (a machine that re-runs a
    // step after a rewind, another that ran it once) must give the step the same contacts in the same
    // order, or the two step it a little apart.
    return qv_DynCache_Update(cache, box, body->worldMatrix, nullptr, still ? nullptr : &vector, body, &refreshed, true);
}

// Finds the special face nearest to the centre of the body's bounds. On false, plane and data are
// left as they were.
bool qv_Physics_NearestSurface(qvPhysicsObject* body, qvV4* plane, std::uint32_t* data) {
    QV_ASSERT_MSG(plane && data, "qv_Physics_NearestSurface needs its plane and numbers");
    const qvDynCache* cache = body ? Cache(body) : nullptr;
    // firstSpecial counts from one, so that 0 can mean that there is none: 3 stands for index 2.
    if (!cache || cache->firstSpecial == 0 || !body->shape) return false;
    const qvFaceList* faces = qv_DynCache_GetFaces(cache);
    if (!faces) return false;
    const qvBox& bounds = body->shape->bounds;
    const qvV3 local{(bounds.min.x + bounds.max.x) * 0.5f, (bounds.min.y + bounds.max.y) * 0.5f, (bounds.min.z + bounds.max.z) * 0.5f};
    qvV3 centre{};
    qv_V3_MulM34To(&centre, local, body->worldMatrix);
    const qvFace* best = nullptr;
    float bestDistance = 0.0f;
    // The first special face the gather recorded, and every special face listed after it.
    for (int i = static_cast<int>(cache->firstSpecial) - 1; i < faces->count; ++i) {
        const qvFace* face = qv_FaceList_At(faces, i);
        // The recorded first face is taken without testing its flag; later ones need
        // kQvFace_Special.
        if (!face || (i != static_cast<int>(cache->firstSpecial) - 1 && !(face->flags & kQvFace_Special))) continue;
        const float distance = SquaredDistanceToTriangle(centre, face->vertices[0], face->vertices[1], face->vertices[2]);
        // Squared distances order the faces as well as true ones would, without a root. On a tie
        // the face listed first wins.
        if (!best || distance < bestDistance) {
            best = face;
            bestDistance = distance;
        }
    }
    if (!best) return false;
    *plane = qvV4{best->normal.x, best->normal.y, best->normal.z, best->planeDistance};
    // The water word: the face's substance.
    *data = best->surface;
    return true;
}

// ---- The step's refresh of a body's cache -------------------------------------------------------------

namespace {
// The deferred list (after the step) on which a body's collisions come back.
constexpr int kQvGatherDeferredList = 2;

// Runs after the step, when the lump or its body may be gone, so both are looked up again from the
// holder.
bool qvGatherDeferredClear(void* target, qvDynPendingList*) {
    QV::Lump* lump = qv_Physics_LumpOfHolder(target);
    if (lump && lump->physicsObject) lump->physicsObject->stateFlags &= ~kQvStateNoCollide;
    return true;
}
}  // namespace

// Brings a body to rest at its start pose when its faces couldn't be gathered. It acts only at
// network session state 3 and above; below that the body goes on as it was.
void qv_Physics_StopBlockedBody(qvPhysicsObject* body) {
    qvPhysicsInstalled& installed = qv_Physics_State().installed;
    if (qv_Physics_NetworkSessionState() < 3) return;
    body->velocity = body->omega = body->omegaBefore = {0.0f, 0.0f, 0.0f};
    // The target is where the step would take the body, so clearing the velocities alone would
    // still leave it a pose to move to.
    if (body->targetMatrix) *body->targetMatrix = body->worldMatrix;
    if (body->matrixLump) body->matrixLump->MarkMatrixDirty();
    body->stateFlags |= kQvStateHeld;
    if (installed.cacheHooks.reset) installed.cacheHooks.reset(body);
    qv_Physics_CollisionsOffForStep(body);
}

void qv_Physics_CollisionsOffForStep(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_CollisionsOffForStep needs its body");
    // A body whose collisions are already off is left alone. Queuing the callback for it would
    // switch them back on after the step, even where parameter 17 had turned them off for good.
    if (body->stateFlags & kQvStateNoCollide) return;
    body->stateFlags |= kQvStateNoCollide;
    // Collisions come back once the step is over (the deferred calls run after it).
    if (body->lump && qv_DynCallbackRegistry_List(kQvGatherDeferredList) && qv_DynCallbackRegistry_StageClass(4)) {
        // The holder of the lump is queued, not the body, and qvGatherDeferredClear finds the body
        // from it again.
        qv_DynCallback_Queue(qv_Physics_HolderOf(body->lump), qv_DynCallbackRegistry_List(kQvGatherDeferredList),
                             qv_DynCallbackRegistry_StageClass(4), true,
                             reinterpret_cast<const void*>(std::uintptr_t{1}),
                             reinterpret_cast<const void*>(&qvGatherDeferredClear));
    }
}

// Refreshes the faces a body may touch until its next refresh, deals with a gather that is
// blocked, and then updates the body's water plane from the result.
void qv_Physics_RefreshCollisionCache(qvPhysicsObject* body, bool held) {
    QV_ASSERT_MSG(body, "qv_Physics_RefreshCollisionCache needs its body");
    qvPhysicsInstalled& installed = qv_Physics_State().installed;
    // The hooks and the delegate called below get the body and could lead back here; the mark
    // turns such a nested call away.
    if (body->busy) return;
    if ((body->stateFlags & kQvStateParentCache) && body->activeParent) {
        // Fetched anew each time, since the parent's cache may have been created or replaced in
        // the meantime. The parent's own refresh fills it.
        body->collisionCache = body->activeParent->collisionCache;
        return;
    }
    if (!installed.cacheHooks.sweep) return;
    body->busy = 1;
    const bool still = (body->stateFlags & kQvStateCacheWithoutMotion) != 0;
    // The region has to cover the motion of all the steps counted down. With a countdown of 3, a
    // step of 0.02 and a speed of 10, that is 0.6 along the velocity.
    const float reach = body->stepCountdown * qv_Time_GetMechanicsStep();
    qvV3 vector{body->velocity.x * reach, body->velocity.y * reach, body->velocity.z * reach};
    int answer = installed.cacheHooks.sweep(body, vector, held, still);
    // A blocked gather is tried once more without motion, which needs a smaller region. The
    // countdown goes to zero with it, because faces gathered for the start pose don't cover later
    // steps.
    if (answer == kQvCacheBlocked && body->stepCountdown > 0.0f) {
        body->stepCountdown = 0.0f;
        answer = installed.cacheHooks.sweep(body, qvV3{0.0f, 0.0f, 0.0f}, held, still);
    }
    // The delegate is asked first, and the body is stopped only when it doesn't take the failure
    // on itself.
    if (answer == kQvCacheBlocked && !body->delegate->OnStepFailed(body)) qv_Physics_StopBlockedBody(body);

    qvV4 plane;
    std::uint32_t data = 0;
    if (installed.cacheHooks.surface && installed.cacheHooks.surface(body, &plane, &data)) {
        const float dx = plane.x - body->waterPlane.x, dy = plane.y - body->waterPlane.y, dz = plane.z - body->waterPlane.z;
        // The limit applies to a squared length, so the normal may differ by 0.0001 and the
        // plane's distance by 0.001 before the plane counts as a new one.
        const bool same = body->waterLink && dx * dx + dy * dy + dz * dz <= 1e-8f &&
                          std::fabs(plane.w - body->waterPlane.w) <= 0.001f;
        // An unchanged plane spares the relinking only below session state 3; from 3 on, the plane
        // is stored and linked at every refresh.
        if (!(same && qv_Physics_NetworkSessionState() < 3)) {
            body->waterPlane = plane;
            body->waterData = data;
            qv_Water_LinkBody(body);
        }
    }
    if (installed.cacheHooks.sortEntry) installed.cacheHooks.sortEntry(body);
    // Every path since the mark was set has to arrive here. A return in between would leave the
    // body busy, and later refreshes would skip it.
    body->busy = 0;
}
