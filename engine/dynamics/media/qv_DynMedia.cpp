/*
 * Decides how gravity, drag and buoyancy act on bodies in air, water or another medium. A tree of
 * volumes calls back when a body enters or stays in one; the volume's medium is stored in the
 * body's settings and turned into up to three kept forces (gravity, linear drag, angular drag) on
 * the physics object. Media, volume pairs, body settings, gravity and drag scale share one state
 * record. qv_DynMedium_Init must run before volumes are added under the default one, and the
 * shut-down frees the tree before the pairs that point into it.
 */
#include "engine/dynamics/media/qv_DynMedia.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/media/qv_DynMediumState.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The minus sign turns gravity into lift: buoyancy 1 in a medium with gravity factor 0.2 gives 1 *
// -5 * 0.2 = -1, an upward pull as strong as normal gravity.
constexpr float kBuoyancyLift = -5.0f;
constexpr float kBuoyantAngularDrag = 0.11111111f;
constexpr float kBuoyantLinearDrag = 0.1f;
constexpr float kRisingDamping = 0.9f;
constexpr float kRightingShallow = 0.3f;
constexpr float kRightingShallowRate = 0.33333334f;
constexpr float kRightingRate = 0.1f;
constexpr float kAngularDragCap = 0.3f;
constexpr float kGameDragScale = 0.5f;

// The values are indices into the body's keptForces, so they must match the slots that array has
// for the medium.
enum Node { kGravityNode = 0, kLinearDragNode = 1, kAngularDragNode = 2 };

qvDynMediumState& State() { return qv_Dynamics_MediumState(); }

float Dot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const qvV3& v) { return std::sqrt(Dot(v, v)); }
qvV3 Scaled(const qvV3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
bool IsZero(const qvV3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Sets a medium node's vector: a zero vector removes the node (waking the body).
void SetNode(QV::Lump* lump, Node node, const qvV3& vector) {
    qvPhysicsObject* body = lump->physicsObject;
    auto* force = static_cast<qvAppliedForce*>(body->keptForces[node]);
    if (IsZero(vector)) {
        if (force) qv_Physics_RemoveForceAndWake(lump, force);
        body->keptForces[node] = nullptr;
        return;
    }
    // An existing force is updated in place, so repeated calls leave one force per slot instead of
    // adding up.
    if (force) {
        qv_Physics_SetForceVector(force, vector);
        return;
    }
    if (node == kGravityNode) force = qv_Physics_AddAcceleration(lump, vector);
    else if (node == kLinearDragNode) force = qv_Physics_AddBrake(lump, vector);
    else force = qv_Physics_AddAngularBrake(lump, vector);
    body->keptForces[node] = force;
}

void RemoveNodes(QV::Lump* lump) {
    // Zero vectors take the removing path of SetNode, which wakes the body if it held a node;
    // DropNodesQuietly is the variant that lets it sleep.
    for (Node node : {kGravityNode, kLinearDragNode, kAngularDragNode}) SetNode(lump, node, {0.0f, 0.0f, 0.0f});
}

// A body the medium does not move: asleep (come to rest, or parked out of the world), carried by its
// owner's animation (a walking pedestrian's body follows its steps, not gravity), or out of the world's
// reach ("ignore_world").
bool MediumLeavesAlone(const qvPhysicsObject* body) {
    return body->frozen || body->motionMode == kQvMotionAnimated || (body->stateFlags & kQvStateHeldByCache) != 0;
}

// Such a body's nodes go without waking it: it sleeps until something touches it, and a body parked out
// of the world stays parked (woken, the medium's gravity would pull it down again at its next step).
void DropNodesQuietly(QV::Lump* lump) {
    qvPhysicsObject* body = lump->physicsObject;
    for (Node node : {kGravityNode, kLinearDragNode, kAngularDragNode}) {
        if (auto* force = static_cast<qvAppliedForce*>(body->keptForces[node])) qv_Physics_RemoveForce(force);
        body->keptForces[node] = nullptr;
    }
}

// The immersion measured at the centre of mass against the water plane: half at the plane, from the
// lowest corner of the shape box below it to the highest above it.
float CentreImmersion(const qvPhysicsObject* body, float fallback) {
    const qvV4& plane = body->waterPlane;
    // Without a usable water plane or a shape there is nothing to measure, and the caller's
    // immersion is kept.
    if (plane.y == 0.0f || !body->shape) return fallback;
    const qvV3 n = {plane.x, plane.y, plane.z};
    qvV3 centre;
    qv_V3_MulM34To(&centre, body->centreOfMass, body->worldMatrix);
    const float d = Dot(n, centre) - plane.w;
    float lo = 0.0f, hi = 0.0f;
    const qvBox& box = body->shape->bounds;
    // The bits of i choose min or max on x, y and z. All eight corners are needed because in a
    // turned body any of them can be the lowest or highest.
    for (int i = 0; i < 8; ++i) {
        const qvV3 corner = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                             (i & 4) ? box.max.z : box.min.z};
        qvV3 world;
        qv_V3_MulM34To(&world, corner, body->worldMatrix);
        const float s = Dot(n, world) - plane.w;
        lo = i == 0 ? s : std::min(lo, s);
        hi = i == 0 ? s : std::max(hi, s);
    }
    // Example: a centre 1 below the plane with the top corner 1 above gives 0.5 + 0.5 / 2 = 0.75;
    // a centre 1 above with the lowest corner 1 below gives 0.5 / 2 = 0.25. Both formulas meet at
    // 0.5 on the plane, and a zero divisor falls back.
    if (d < 0.0f) return hi - d != 0.0f ? 0.5f + (-d * 0.5f) / (hi - d) : fallback;
    return d - lo != 0.0f ? (-lo * 0.5f) / (d - lo) : fallback;
}

void Rules(QV::Lump* lump, const qvDynMedium& medium, std::uint32_t mode, const qvDynMediumBody& settings) {
    qvPhysicsObject* body = lump->physicsObject;
    const qvDynMediumState& s = State();
    const float w = body->submerged;
    // f weighs gravity and righting and may be replaced by the centre-based immersion; w, the
    // body's submerged share, keeps weighing the drag.
    float f = w;
    float g = medium.gravityFactor;
    float l = medium.dragFactor;
    float a = l;
    const bool buoyant = (medium.flags & kQvMediumFloats) && (settings.flags & kQvMediumBodyBuoyant);
    if (buoyant) {
        if (settings.flags & kQvMediumBodyCentreRelative) f = CentreImmersion(body, f);
        g = settings.buoyancy * kBuoyancyLift * g;
        // Inertia and mass are multiplied in here because the drag nodes below divide by them:
        // fully immersed, a buoyant body's linear drag no longer depends on its mass.
        a = l * (body->inertia.x + body->inertia.y + body->inertia.z) * kBuoyantAngularDrag;
        l = body->mass * kBuoyantLinearDrag * l;
        // The product is positive when the body already moves the way this pull acts, as when lift
        // meets a rising body; the pull then loses a tenth.
        if (Dot(body->velocity, s.gravity) * g > 0.0f) g *= kRisingDamping;
    }
    // A partly immersed body gets a mix with the surrounding medium, one level out only. With
    // gravity factor 0.2 inside, 1 outside and a quarter immersed, g = 0.75 * 1 + 0.25 * 0.2 =
    // 0.8. With a lift of -1 and half immersed, g is 0, so the body hangs at the surface.
    if (const qvDynMedium* outer = medium.outer; outer && w < 1.0f) {
        const float m = (1.0f - w) * outer->dragFactor;
        g = (1.0f - f) * outer->gravityFactor + f * g;
        l = w * l + m;
        a = w * a + m;
    }
    if (mode & kQvMediumGravity) SetNode(lump, kGravityNode, Scaled(s.gravity, g));
    if (buoyant) {
        const qvM34& m = body->worldMatrix;
        const qvV3 up = {m.m[0][1], m.m[1][1], m.m[2][1]};
        // The rate climbs with immersion and joins the fixed one without a jump: 0.15 gives 0.05,
        // and 0.3 gives 0.1.
        float turn = f < kRightingShallow ? kRightingShallowRate * f : kRightingRate;
        if (Dot(settings.buoyancyAxis, up) >= 0.0f) turn = -turn;
        // The cross product shrinks to zero as the two directions line up, so the turn fades out
        // by itself.
        const qvV3 axis = qv_V3_CrossOf(up, settings.buoyancyAxis);
        // This changes the spin directly and not through a node, whatever the mode bits say, so a
        // second call in the same step adds the turn again.
        body->omega = {body->omega.x + turn * axis.x, body->omega.y + turn * axis.y, body->omega.z + turn * axis.z};
    }
    if (mode & kQvMediumDrag) {
        // In plain air a vehicle body keeps no linear drag node.
        if (l == 1.0f && (body->stateFlags & kQvStateVehicle)) {
            SetNode(lump, kLinearDragNode, {0.0f, 0.0f, 0.0f});
        } else {
            // Multiplying the velocity by its own length makes drag grow with the square of speed.
            // At speed 10, factor 1, scale 0.5 and mass 1000, k is 0.005 and the vector 0.05 long.
            // Zero mass gives k = 0, which removes the node.
            const float k = body->mass != 0.0f ? Length(body->velocity) * l * s.dragScale / body->mass : 0.0f;
            SetNode(lump, kLinearDragNode, Scaled(body->velocity, k));
        }
        // The cap limits the factor after scaling, so a fast spin or a small inertia cannot make
        // the brake exceed 0.3 of the spin. Only inertia.x divides.
        const float k = body->inertia.x != 0.0f
                            ? std::min(Length(body->omega) * a * s.dragScale / body->inertia.x, kAngularDragCap)
                            : 0.0f;
        SetNode(lump, kAngularDragNode, Scaled(body->omega, k));
    }
}

qvDynMedium* MediumOf(const qvDynVolume* volume) {
    // The cast is unchecked: owner must be null or the pair that Track put there. A volume without
    // a pair counts as air.
    const auto* pair = static_cast<const qvDynMediumVolume*>(volume ? volume->owner : nullptr);
    return pair ? pair->medium : &State().air;
}

void PutInMedium(QV::Lump* lump, qvDynMedium* medium, bool tell) {
    qvDynMediumBody& settings = qv_DynMedium_BodySettings(lump);
    qvDynMedium* old = settings.medium;
    settings.medium = medium;
    // Kind 1 passes the medium down to the child bodies as well; the other kinds touch this body
    // alone.
    qv_DynMedium_ApplyForces(lump, medium, settings.mode, false, settings.kind == 1);
    // The hook runs last, when the new medium is stored and its forces are set, and only for a
    // real change.
    if (tell && old != medium && State().changeHook) State().changeHook(lump, old, medium);
}

void OnEnter(QV::Lump* lump, qvDynVolume* volume, int inside_child) {
    // With inside_child equal to 1 the call is ignored and the body keeps the medium it has.
    if (inside_child != 1) PutInMedium(lump, MediumOf(volume), true);
}
// Leaving changes nothing: the last medium holds until another call sets one.
void OnLeave(QV::Lump*, qvDynVolume*, int) {}
// The forces are worked out again while the body stays, because drag and immersion change with its
// motion; the hook stays silent.
void OnStay(QV::Lump* lump, qvDynVolume* volume) { PutInMedium(lump, MediumOf(volume), false); }

qvDynMediumVolume* Track(qvDynVolume* volume, qvDynMedium* medium) {
    // Each pair has its own heap block, so the pointer in volume->owner stays good when the list
    // grows. The medium is held by address and must outlive the pair.
    auto pair = std::make_unique<qvDynMediumVolume>(qvDynMediumVolume{volume, medium});
    volume->owner = pair.get();
    volume->enter = OnEnter;
    volume->leave = OnLeave;
    volume->stay = OnStay;
    State().volumes.push_back(std::move(pair));
    return State().volumes.back().get();
}

void Untrack(const qvDynMediumVolume* pair) {
    auto& volumes = State().volumes;
    // Erasing the list entry deletes the pair, so the caller's pointer is dead afterwards.
    volumes.erase(std::remove_if(volumes.begin(), volumes.end(), [&](const auto& p) { return p.get() == pair; }),
                  volumes.end());
}

bool Tracked(const qvDynMediumVolume* pair) {
    const auto& volumes = State().volumes;
    // Only addresses are compared, so the pointer is not read before it is known to be in the
    // list.
    return std::any_of(volumes.begin(), volumes.end(), [&](const auto& p) { return p.get() == pair; });
}

// Frees a medium volume whose children are gone (the walk visits children before their parent); the
// default volume stays.
int DestroyChildless(qvDynVolume* volume, void*) {
    auto* pair = static_cast<qvDynMediumVolume*>(volume->owner);
    if (pair && pair != State().defaultVolume && !volume->firstChild && Tracked(pair)) qv_DynMedium_DestroyVolume(pair);
    return 0;
}

// Forgets medium volumes whose volumes were freed with the tree.
void UntrackAll() { State().volumes.clear(); }

}  // namespace

int qv_DynMedium_Init() {
    qvDynMediumState& s = State();
    s.air = {0.0f, 1.0f, 1.0f, nullptr, 0};
    // Water names air as its outer medium, which is what Rules mixes in for a partly immersed
    // body; air has none, so there the mixing ends.
    s.water = {1000.0f, 0.2f, 50.0f, &s.air, 7};
    s.gravity = {0.0f, -9.80665f, 0.0f};
    qvDynVolumeTree* tree = qv_DynVolume_CreateTree(nullptr, true, OnEnter, OnLeave, OnStay, kQvMediumTreeLabel);
    // On this failure the media and gravity are already set, but there is no default volume.
    if (!tree) return 14;
    qvDynVolume* root = tree->root;
    root->flags &= ~kQvVolumeTreeRoot;
    s.defaultVolume = Track(root, &s.air);
    qv_DynVolume_SetDefaultTree(tree);
    qv_DynVolume_SetDefaultTreeForcedStep(qv_DynMedium_ForcedStep);
    return 0;
}

void qv_DynMedium_Shutdown() {
    // The order matters: the forced step is unhooked before the tree goes, and the pairs are
    // dropped after it because volumes point to them as owner. The default volume was one of those
    // pairs, so its pointer is cleared too.
    qv_DynVolume_SetDefaultTreeForcedStep(nullptr);
    qv_DynVolume_DestroyDefaultTree();
    UntrackAll();
    qvDynMediumState& s = State();
    s.defaultVolume = nullptr;
    s.bodies.clear();
}

qvDynMedium* qv_DynMedium_Air() { return &State().air; }
qvDynMedium* qv_DynMedium_Water() { return &State().water; }
qvDynMediumVolume* qv_DynMedium_GetDefaultVolume() { return State().defaultVolume; }
qvDynVolumeTree* qv_DynMedium_GetDefaultTree() { return qv_DynVolume_GetDefaultTree(); }

// Asking here creates an entry for an unknown lump; qv_DynMedium_FindBody looks without creating
// one.
qvDynMediumBody& qv_DynMedium_BodySettings(QV::Lump* lump) { return State().bodies[lump]; }
const qvDynMediumBody* qv_DynMedium_FindBody(const QV::Lump* lump) {
    const auto& bodies = State().bodies;
    const auto it = bodies.find(const_cast<QV::Lump*>(lump));
    return it == bodies.end() ? nullptr : &it->second;
}

void qv_DynMedium_SetMode(QV::Lump* lump, std::uint32_t mode, int kind, bool include_siblings) {
    // The walk moves to the next sibling only when asked and only for a body with a parent, so the
    // siblings of a top body are left out.
    for (QV::Lump* at = lump; at; at = include_siblings && at->physicsObject && at->physicsObject->parentLump
                                           ? at->physicsObject->nextLump
                                           : nullptr) {
        if (!at->physicsObject) break;
        qv_DynVolume_AddToDefaultTree(at);
        qvDynMediumBody& settings = qv_DynMedium_BodySettings(at);
        settings.mode = mode;
        settings.kind = kind;
        settings.medium = &State().air;
        // Kind 2 gives each descendant its own tree entry and settings, whereas kind 1 leaves the
        // children to follow the parent's medium.
        if (kind == 2 && at->physicsObject->firstChildLump) {
            qv_DynMedium_SetMode(at->physicsObject->firstChildLump, mode, 2, true);
        }
    }
}

void qv_DynMedium_SetModeForHierarchy(QV::Lump* lump, std::uint32_t mode, int kind) {
    if (!lump || !lump->physicsObject) return;
    // Mode 0 means gravity and drag together. Child bodies are enrolled only for kind 2, since
    // siblings are off and SetMode does the descent.
    qv_DynMedium_SetMode(lump, mode != 0 ? mode : kQvMediumGravity | kQvMediumDrag, kind, false);
}

std::uint32_t qv_DynMedium_GetMode(const QV::Lump* lump) {
    const qvDynMediumBody* settings = qv_DynMedium_FindBody(lump);
    return settings ? settings->mode : 0;
}

void qv_DynMedium_RemoveBody(QV::Lump* lump) {
    if (!lump) return;
    // The lump leaves the tree before its settings go, because a later enter or stay call would
    // create them again.
    qv_DynVolume_RemoveFromTree(qv_DynVolume_GetDefaultTree(), lump);
    if (lump->physicsObject) RemoveNodes(lump);
    State().bodies.erase(lump);
}

qvDynMediumVolume* qv_DynMedium_CreateVolume(const qvM34* placement, qvShape* shape, qvDynMedium* medium) {
    qvDynVolume* volume = qv_DynVolume_CreateVolume(nullptr, placement, shape);
    return volume ? Track(volume, medium) : nullptr;
}

qvDynMediumVolume* qv_DynMedium_AddShapeVolume(qvShape* shape, qvDynMediumVolume* parent, const qvM34* placement,
                                               qvDynMedium* medium) {
    qvDynMediumVolume* pair = qv_DynMedium_CreateVolume(placement, shape, medium);
    qvDynMediumVolume* under = parent ? parent : State().defaultVolume;
    // Without a parent the volume goes under the default one; if that is missing too, it is
    // returned unattached.
    if (pair && under) qv_DynVolume_AddChild(under->volume, pair->volume);
    return pair;
}

qvDynMediumVolume* qv_DynMedium_AddBoxVolume(const qvBox& box, qvDynMediumVolume* parent, const qvM34* placement,
                                             qvDynMedium* medium) {
    qvForm* form = qv_Form_CreateBoxFromBounds(box);
    if (!form) return nullptr;
    qvShape* shape = qv_Shape_CreateFromForm(form);
    // Released before the null check, so the form is let go even when no shape was made.
    form->Release();
    if (!shape) return nullptr;
    qvDynMediumVolume* pair = qv_DynMedium_AddShapeVolume(shape, parent, placement, medium);
    shape->Release();  // the volume holds it now
    return pair;
}

int qv_DynMedium_DestroyVolume(qvDynMediumVolume* pair) {
    if (!pair) return 0;
    // Children must go first; nothing has changed when this error returns.
    if (pair->volume->firstChild) return kQvMediumErrHasChildren;
    // The volume is destroyed while the pair can still be read, as Untrack deletes the pair.
    qv_DynVolume_Destroy(pair->volume);
    Untrack(pair);
    return 0;
}

void qv_DynMedium_DestroyVolumes(qvDynMediumVolume* pair) {
    if (pair) {
        // Children are visited before their parent, so a whole branch, the given volume included,
        // can empty in one walk. A volume that still has a child is kept.
        qv_DynVolume_ForEach(pair->volume, DestroyChildless, nullptr);
    } else if (const qvDynMediumVolume* root = State().defaultVolume) {
        qv_DynVolume_ForEach(root->volume->firstChild, DestroyChildless, nullptr);
    }
}

void qv_DynMedium_CopyMedium(qvDynMedium* out, const qvDynMedium& medium) {
    if (out) *out = medium;
}

void qv_DynMedium_StoreMedium(qvDynMedium* medium, const qvDynMedium& values) {
    if (medium) *medium = values;
}

std::unique_ptr<qvDynMedium> qv_DynMedium_DuplicateMedium(const qvDynMedium& medium) {
    // The copy keeps the same outer pointer, so the surrounding medium is shared and must outlive
    // both.
    return std::make_unique<qvDynMedium>(medium);
}

float qv_DynMedium_GetGravity() { return -State().gravity.y; }
// Takes a positive downward strength and clears any sideways part; bodies feel it the next time
// their forces are worked out.
void qv_DynMedium_SetGravity(float g) { State().gravity = {0.0f, -g, 0.0f}; }
void qv_DynMedium_SetDragScale() { State().dragScale = kGameDragScale; }
float qv_DynMedium_GetDragScale() { return State().dragScale; }
void qv_DynMedium_SetChangeHook(qvDynMediumChangeHook hook) { State().changeHook = hook; }

void qv_DynMedium_ApplyForces(QV::Lump* lump, qvDynMedium* medium, std::uint32_t mode, bool include_siblings,
                              bool include_children) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body || !medium) return;
    const qvDynMediumBody* settings = qv_DynMedium_FindBody(lump);
    // A lump without settings is handled with default ones, and no entry is made for it.
    const qvDynMediumBody none;
    if (MediumLeavesAlone(body)) {
        DropNodesQuietly(lump);
    } else if (!((settings ? settings->flags : 0) & kQvMediumBodyExempt)) {
        Rules(lump, *medium, mode, settings ? *settings : none);
    }
    if (include_siblings && body->parentLump && body->nextLump) {
        // The whole chain gets the same medium and mode, but each body is judged by its own
        // settings, immersion and sleep state.
        qv_DynMedium_ApplyForces(body->nextLump, medium, mode, true, true);
    }
    if (include_children && body->firstChildLump) qv_DynMedium_ApplyForces(body->firstChildLump, medium, mode, true, true);
}

bool qv_DynMedium_ForcedStep(QV::Lump* lump) {
    const qvDynMediumBody* settings = qv_DynMedium_FindBody(lump);
    // A forced medium replaces whatever the volumes would give; true tells the caller that the
    // body has been dealt with.
    if (!settings || !settings->forced) return false;
    PutInMedium(lump, settings->forced, true);
    return true;
}
