// Water contact and immersion: the immersion update of the in-water list, the clearing of a body's water
// state, the touch of a floating body, and the water contact types with their per-body records.
#include "engine/dynamics/media/qv_DynWater.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/dynamics/labels/qv_DynLabels.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/media/qv_DynMediumState.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_FaceTests.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_IslandGather.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_WaterRecords.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

// Below this share of its height under the plane, a body must also touch a water face to count as in it.
constexpr float kQvWaterSureDepth = 0.98f;
// A body whose top is within this of the lost plane stays fully immersed.
constexpr float kQvWaterLostPlaneReach = 0.1f;
// The "DynamicsWater" record of a cleared state.
constexpr int kQvWaterClearRecord = 3;
// The pending-call-back list that runs after the world steps.
constexpr int kQvWaterStepList = 2;
constexpr int kQvTextBuffer = 64;
constexpr const char* kQvWaterTypeName = "water";

qvDynWaterState& WaterState() { return qv_Dynamics_MediumState().waterState; }

void WaterSetMedium(qvPhysicsObject* body, qvDynMedium* medium) {
    if (!body->lump) return;
    auto& bodies = qv_Dynamics_MediumState().bodies;
    if (medium) {
        bodies[body->lump].forced = medium;
    } else if (auto it = bodies.find(body->lump); it != bodies.end()) {
        it->second.forced = nullptr;
    }
}

// The body's plane and water word, as the cleared-state record carries them.
void WaterRecordCleared(qvPhysicsObject* body) {
    qvARSessionType* type = qv_Physics_GetWaterRecordType(kQvWaterClearRecord);
    if (!type || !body->lump || !qv_AR_IsRecording()) return;
    std::uint8_t payload[20];
    std::memcpy(payload, &body->waterPlane, 16);
    std::memcpy(payload + 16, &body->waterData, 4);
    qv_AR_RecordEvent(type, body->lump, payload);
}

void WaterClear(qvPhysicsObject* body) {
    body->submerged = 0.0f;
    body->inWater = 0;
    WaterSetMedium(body, nullptr);
}

// The lowest and highest heights of the body's shape box along the plane normal.
void WaterSpan(const qvPhysicsObject* body, const qvV3& n, float* lowest, float* highest) {
    const qvBox& box = body->shape->bounds;
    qvV3 corner;
    qv_V3_MulM34To(&corner, box.min, body->worldMatrix);
    float lo = qv_V3_Dot(n, corner);
    float hi = lo;
    const float extents[3] = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    for (int i = 0; i < 3; ++i) {
        const qvV3 axis{body->worldMatrix.m[i][0], body->worldMatrix.m[i][1], body->worldMatrix.m[i][2]};
        const float step = qv_V3_Dot(n, axis) * extents[i];
        if (step >= 0.0f) {
            hi += step;
        } else {
            lo += step;
        }
    }
    *lowest = lo;
    *highest = hi;
}

// Whether one of the faces the body's cache holds is of the substance "WATER" and meets its shape box.
bool WaterFaceTouches(qvPhysicsObject* body, qvDynCache* cache) {
    if (!cache->valid) qv_Physics_RefreshCollisionCache(body, false);
    const qvFaceList* faces = qv_DynCache_GetFaces(cache);
    if (!faces) return false;
    for (int i = 0; i < faces->count; ++i) {
        const qvFace* face = qv_FaceList_At(faces, i);
        if (face && face->surface == static_cast<std::uint32_t>(kQvSubstanceWater) &&
            qv_Face_IntersectsBox(*face, body->shape->bounds, body->worldMatrix)) {
            return true;
        }
    }
    return false;
}

void WaterUpdateList(bool replay) {
    for (qvPhysicsObject* body = qv_Physics_GetInWaterList(); body;) {
        qvPhysicsObject* next = body->waterNext;
        // Held by its collision cache while it is being placed: the immersion update leaves it alone.
        if (!replay && body->placementState != 0 && (body->stateFlags & kQvStateRegatherOnAccept)) {
            body = next;
            continue;
        }
        qv_Water_UpdateBody(body);
        body->delegate->OnImpact(body, body->submerged, replay ? 1 : 0);
        body = next;
    }
}

// ---- Water types ----

void WaterNothing(qvWaterType*, qvPhysicsObject*) {}

std::vector<qvWaterTypeRecord>* WaterRecordsOf(const QV::Lump* lump) {
    auto& records = WaterState().records;
    auto it = lump ? records.find(lump) : records.end();
    return it == records.end() ? nullptr : &it->second;
}

// The interval of one form along a direction of the body's frame: spheres and capsules exactly, the other
// kinds by their points or bounds.
void WaterFormSpan(const qvForm& form, const qvV3& dir, float* lo, float* hi) {
    if (form.type == QV_FORM_SPHERE) {
        const float c = qv_V3_Dot(dir, form.sphere.centre);
        *lo = c - form.sphere.radius;
        *hi = c + form.sphere.radius;
    } else if (form.type == QV_FORM_TICTAC) {
        const float a = qv_V3_Dot(dir, form.tictac.end0), b = qv_V3_Dot(dir, form.tictac.end1);
        *lo = std::min(a, b) - form.tictac.radius;
        *hi = std::max(a, b) + form.tictac.radius;
    } else {
        qv_Form_ExtentAlong(lo, hi, dir, form);
    }
}

// The finer test behind the box test: the side of the surface the body's forms are on. Outside (above) or
// submerged (below) when every form lies wholly on that side; 0 when a form reaches across the surface or the forms lie
// on both sides of it (the body is at the surface). A form without an extent (a half-space) is passed over.
std::int32_t WaterFormsSide(const qvPhysicsObject* body, const qvV3& n, float height) {
    // The normal in the body's frame; heights along it are offset by the body's position.
    qvV3 local;
    qv_V3_MulM34RotationTransposedTo(&local, n, body->worldMatrix);
    const float base = n.x * body->worldMatrix.m[3][0] + n.y * body->worldMatrix.m[3][1] + n.z * body->worldMatrix.m[3][2];
    bool above = false, below = false;
    for (const qvForm* form = body->shape->forms; form; form = form->next) {
        float lo = 0.0f, hi = 0.0f;
        WaterFormSpan(*form, local, &lo, &hi);
        if (lo > hi) continue;
        if (base + lo > height) {
            above = true;
        } else if (base + hi < height) {
            below = true;
        } else {
            return 0;
        }
    }
    if (above == below) return 0;
    return above ? kQvWaterOutside : kQvWaterSubmerged;
}

// The state a body's shape is in against a water surface, with its fraction.
std::int32_t WaterContactState(const qvPhysicsObject* body, const qvWaterType& type, const qvV4& plane, float* fraction) {
    const qvV3 n{plane.x, plane.y, plane.z};
    const qvV3 position{body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
    const float g = qv_V3_Dot(n, position) - plane.w;
    const qvBox& box = body->shape->bounds;
    const float mins[3] = {box.min.x, box.min.y, box.min.z};
    const float maxs[3] = {box.max.x, box.max.y, box.max.z};
    float r2 = 0.0f;
    for (int i = 0; i < 3; ++i) r2 += std::max(mins[i] * mins[i], maxs[i] * maxs[i]);
    *fraction = 0.0f;
    if (g * g > r2) {
        if (g > 0.0f) return kQvWaterOutside;
        *fraction = 1.0f;
        return kQvWaterSubmerged;
    }
    if (!(type.flags & kQvWaterTypeNoBoxTest)) {
        float lo = 0.0f;
        float hi = 0.0f;
        WaterSpan(body, n, &lo, &hi);
        if (lo > plane.w) return kQvWaterOutside;
        if (hi < plane.w) {
            *fraction = 1.0f;
            return kQvWaterSubmerged;
        }
    }
    // The box reaches across the surface (or was not asked): the forms themselves may still lie on one side,
    // as a turned sphere's box pokes out of the water while the sphere does not.
    if (!(type.flags & kQvWaterTypeNoShapeTest)) {
        const std::int32_t side = WaterFormsSide(body, n, plane.w);
        if (side == kQvWaterOutside) return kQvWaterOutside;
        if (side == kQvWaterSubmerged) {
            *fraction = 1.0f;
            return kQvWaterSubmerged;
        }
    }
    *fraction = r2 > 0.0f ? 0.5f - g / (2.0f * std::sqrt(r2)) : 0.5f;
    return kQvWaterSurface;
}

}  // namespace

// Reports what changed since the last pass to the types' call-backs: the per-frame pass of the physics.
void qv_Dyn_UpdateVolumeTransitions(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Dyn_UpdateVolumeTransitions needs its body");
    std::vector<qvWaterTypeRecord>* records = WaterRecordsOf(body->lump);
    if (!records) {
        body->waterRecords = nullptr;
        return;
    }
    // The body's world position, not its lump's local translation: the surface plane is in world space, and
    // a body whose lump hangs under another would otherwise be tested at an offset from its parent.
    const qvV3 position{body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
    // By index, and the list looked up again after each record's call-backs, which may add records.
    for (std::size_t i = 0; i < records->size(); ++i) {
        qvWaterTypeRecord& r = (*records)[i];
        const qvV3 n{r.plane.x, r.plane.y, r.plane.z};
        if (r.previousState > kQvWaterOutside && r.state <= kQvWaterOutside && qv_V3_Dot(n, position) < r.plane.w) {
            // Lost from the contacts while still under its surface: it stays under.
            r.state = kQvWaterSubmerged;
            r.fraction = 1.0f;
        }
        const std::int32_t before = r.previousState;
        const std::int32_t now = r.state;
        r.previousState = now;
        if (now == before) continue;
        qvWaterType* type = r.type;
        if (before == kQvWaterUntouched && type->enter) type->enter(type, body);
        if ((now == kQvWaterSurface || now == kQvWaterSubmerged) && before != kQvWaterSurface && type->surface) {
            type->surface(type, body);
        }
        if (now == kQvWaterSubmerged && type->submerge) type->submerge(type, body);
        if (before == kQvWaterSubmerged && now <= kQvWaterSurface && type->emerge) type->emerge(type, body);
        records = WaterRecordsOf(body->lump);
        if (!records) return;
    }
}

namespace {

// Two triangles of one water surface give one contact: planes this close are the same surface (the
// tolerance the collision step uses to keep an unchanged water plane).
bool WaterSamePlane(const qvV4& a, const qvV4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz <= 1e-8f && std::fabs(a.w - b.w) <= 0.001f;
}

// The water type of a face: its material's, else its substance's.
qvWaterType* WaterTypeOfFace(const qvFace& face) {
    if (face.material && face.material->mWaterType) return const_cast<qvWaterType*>(face.material->mWaterType);
    return qv_WaterType_OfSubstance(static_cast<int>(face.surface));
}

// The water volumes around a body: the faces its collision cache gathered (its parent's, for a body that
// shares it) whose material or substance has a water type, one contact per type and surface plane.
void WaterGatherContacts(const qvPhysicsObject* body, std::vector<qvWaterContact>& out) {
    out.clear();
    const auto* cache = static_cast<const qvDynCache*>(body->collisionCache);
    const qvFaceList* faces = cache ? qv_DynCache_GetFaces(cache) : nullptr;
    if (!faces) return;
    for (int i = 0; i < faces->count; ++i) {
        const qvFace* face = qv_FaceList_At(faces, i);
        qvWaterType* type = face ? WaterTypeOfFace(*face) : nullptr;
        if (!type) continue;
        const qvV4 plane{face->normal.x, face->normal.y, face->normal.z, face->planeDistance};
        const bool listed = std::any_of(out.begin(), out.end(), [&](const qvWaterContact& c) {
            return c.type == type && WaterSamePlane(c.plane, plane);
        });
        if (!listed) out.push_back({type, plane});
    }
}

// One body's water type pass: its records from the water volumes its cache met this step, and their
// call-backs at once, so that a frame of several steps loses no transition.
void WaterTypeVisit(QV::Lump* lump, void*) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body || !body->waterRecords) return;
    std::vector<qvWaterContact>& contacts = WaterState().contacts;
    WaterGatherContacts(body, contacts);
    qv_WaterType_UpdateBody(body, contacts.data(), static_cast<int>(contacts.size()));
    qv_Dyn_UpdateVolumeTransitions(body);
}

bool WaterStepRun(void*, qvDynCallbackClass*, qvDynPendingList*, void*) {
    qv_Water_UpdateAll();
    qv_Water_UpdateTypes();
    return false;  // every step, until the water layer ends
}

}  // namespace

// ---- Immersion ------------------------------------------------------------------------------------------------

void qv_Water_UpdateBody(qvPhysicsObject* body) {
    if (!body || !body->lump || !body->shape || body->frozen || (body->stateFlags & kQvStateHeldByCache)) return;
    const qvV3 n{body->waterPlane.x, body->waterPlane.y, body->waterPlane.z};
    const float height = body->waterPlane.w;
    float lowest = 0.0f;
    float highest = 0.0f;
    WaterSpan(body, n, &lowest, &highest);
    auto* cache = static_cast<qvDynCache*>(body->collisionCache);
    if (!cache || !cache->firstSpecial) {
        // The water plane is gone: a body that was in water and still nearly under it stays immersed.
        WaterRecordCleared(body);
        qv_Water_UnlinkBody(body);
        if (cache && cache->wakeOnly) return;
        if (height - highest > -kQvWaterLostPlaneReach && body->submerged != 0.0f) {
            body->submerged = 1.0f;
            body->inWater = 1;
            WaterSetMedium(body, qv_DynMedium_Water());
        } else {
            WaterClear(body);
        }
        return;
    }
    const float depth = height - lowest;
    const float span = highest - lowest;
    if (depth <= 0.0f) {
        body->submerged = 0.0f;
        body->inWater = 0;
    } else {
        if (depth < span * kQvWaterSureDepth && !qv_AR_IsPlayingBack() && !WaterFaceTouches(body, cache)) {
            WaterClear(body);
            return;
        }
        body->inWater = 1;
        body->submerged = span > 0.0f ? depth / span : 1.0f;
    }
    body->submerged = std::min(body->submerged, 1.0f);
    WaterSetMedium(body, body->submerged > 0.0f ? qv_DynMedium_Water() : nullptr);
}

void qv_Water_UpdateAll() { WaterUpdateList(false); }

void qv_Water_UpdateTypes() { qv_Physics_ForEachBody(WaterTypeVisit, nullptr, 0); }

void qv_Water_UpdateAllForReplay() { WaterUpdateList(true); }

void qv_Physics_ClearFrameState(qvPhysicsObject* body) {
    if (!body) return;
    if (body->waterLink || body->inWater) {
        WaterRecordCleared(body);
        qv_Water_UnlinkBody(body);
    }
    WaterClear(body);
    body->waterData = 0;
    for (QV::Lump* child = body->firstChildLump; child; child = child->physicsObject ? child->physicsObject->nextLump : nullptr) {
        qv_Physics_ClearFrameState(child->physicsObject);
    }
}

void qv_Water_TouchFromBody(QV::Lump* target, QV::Lump* water_body, float height) {
    qvPhysicsObject* body = target ? target->physicsObject : nullptr;
    const qvPhysicsObject* water = water_body ? water_body->physicsObject : nullptr;
    if (!body || !water || !body->shape || water->submerged == 0.0f) return;
    const qvBox& box = body->shape->bounds;
    const qvV3 local{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    qvV3 centre;
    qv_V3_MulM34To(&centre, local, body->worldMatrix);
    if (!(centre.y < height)) return;
    const qvV4& plane = water->waterPlane;
    if (plane.y != 0.0f) {
        const float smallest = std::min({box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z});
        const float distance = qv_V3_Dot(qvV3{plane.x, plane.y, plane.z}, centre) - plane.w;
        if (std::fabs(distance) > smallest * 0.5f) return;
    }
    body->submerged = 1.0f;
    body->waterPlane = plane;
    WaterSetMedium(body, qv_Water_GetMedium(water));
    if (const auto quantise = WaterState().quantise) {
        quantise(body, qv_Time_GetMechanicsMs() - qv_Time_GetMechanicsStepMs());
    }
}

bool qv_Water_IsBodyLinked(const qvPhysicsObject* body) { return body && body->waterLink; }

qvPhysicsObject* qv_Water_NextBody(const qvPhysicsObject* body) {
    return body ? body->waterNext : qv_Physics_GetInWaterList();
}

qvDynMedium* qv_Water_GetMedium(const qvPhysicsObject* body) {
    const qvDynMediumBody* settings = body ? qv_DynMedium_FindBody(body->lump) : nullptr;
    return settings ? settings->forced : nullptr;
}

bool qv_Text_IsTrue(const char* text) {
    if (!text) return false;
    char buffer[kQvTextBuffer];
    std::strncpy(buffer, text, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    return strcasecmp(buffer, "true") == 0;
}

// ---- Water contact types --------------------------------------------------------------------------------------

qvWaterType* qv_WaterType_CreateWater() {
    qvDynWaterState& w = WaterState();
    auto type = std::make_unique<qvWaterType>();
    type->label = qv_DynLabel_FindOrRegister(kQvWaterTypeName);
    type->name = kQvWaterTypeName;
    type->surface = WaterNothing;
    type->submerge = WaterNothing;
    type->emerge = WaterNothing;
    type->next = w.first;
    w.first = type.get();
    w.current = type.get();
    w.types.push_back(std::move(type));
    return w.first;
}

qvWaterType* qv_WaterType_Current() { return WaterState().current; }

qvWaterType* qv_WaterType_First() { return WaterState().first; }

void qv_WaterType_AssignToSubstance(int substance) {
    qvDynWaterState& w = WaterState();
    if (substance < 0 || substance >= kQvSubstanceSlots || !w.current) return;
    w.substanceTypes[static_cast<std::size_t>(substance)] = w.current;
    if (!(w.current->flags & kQvWaterTypeNotSpecial)) qv_Substance_SetFlagBit1(substance);
}

void qv_WaterType_Bind(const qvWaterType* type, QV::Material* material) {
    if (!material) return;
    material->mWaterType = type;
    if (type && !(type->flags & kQvWaterTypeNotSpecial)) material->mFlags |= kQvMaterial_Special;
}

qvWaterType* qv_WaterType_OfSubstance(int substance) {
    if (substance < 0 || substance >= kQvSubstanceSlots) return nullptr;
    return WaterState().substanceTypes[static_cast<std::size_t>(substance)];
}

qvWaterTypeRecord* qv_WaterType_AddBodyRecord(qvPhysicsObject* body) {
    qvWaterType* type = WaterState().current;
    if (!body || !body->lump || !type) return nullptr;
    if (qvWaterTypeRecord* found = qv_WaterType_FindBodyRecord(body, type)) return found;
    std::vector<qvWaterTypeRecord>& records = WaterState().records[body->lump];
    qvWaterTypeRecord record;
    record.type = type;
    records.insert(records.begin(), record);
    body->waterRecords = &records;
    return &records.front();
}

qvWaterTypeRecord* qv_WaterType_FindBodyRecord(const qvPhysicsObject* body, const qvWaterType* type) {
    std::vector<qvWaterTypeRecord>* records = body ? WaterRecordsOf(body->lump) : nullptr;
    if (!records) return nullptr;
    for (qvWaterTypeRecord& r : *records) {
        if (r.type == type) return &r;
    }
    return nullptr;
}

bool qv_WaterType_GetBodyState(const QV::Lump* lump, const qvWaterType* type, std::int32_t* state, float* fraction,
                               qvV4* plane) {
    const qvWaterTypeRecord* r = lump ? qv_WaterType_FindBodyRecord(lump->physicsObject, type) : nullptr;
    if (!r) return false;
    if (state) *state = r->state;
    if (fraction) *fraction = r->fraction;
    if (plane) *plane = r->plane;
    return true;
}

void qv_WaterType_UpdateBody(qvPhysicsObject* body, const qvWaterContact* contacts, int count) {
    std::vector<qvWaterTypeRecord>* records = body ? WaterRecordsOf(body->lump) : nullptr;
    if (!records) return;
    qv_Dyn_ShiftVolumeStates(body);
    if (!body->shape) return;
    for (int i = 0; i < count; ++i) {
        const qvWaterContact& contact = contacts[i];
        qvWaterTypeRecord* r = contact.type ? qv_WaterType_FindBodyRecord(body, contact.type) : nullptr;
        if (!r) continue;
        float fraction = 0.0f;
        const std::int32_t state = WaterContactState(body, *contact.type, contact.plane, &fraction);
        const bool may_submerge = (contact.type->flags & kQvWaterTypeSubmergeWins) || state != kQvWaterSubmerged ||
                                  r->previousState == kQvWaterSurface;
        if (state > r->state && may_submerge) {
            r->state = state;
            r->fraction = fraction;
            r->plane = contact.plane;
        }
    }
}

void qv_Dyn_ShiftVolumeStates(qvPhysicsObject* body) {
    std::vector<qvWaterTypeRecord>* records = body ? WaterRecordsOf(body->lump) : nullptr;
    if (!records) return;
    for (qvWaterTypeRecord& r : *records) {
        r.previousState = r.state;
        r.state = kQvWaterUntouched;
    }
}

void qv_Dyn_VolumeStateVisitor(QV::Lump* lump, void* parameters) {
    auto* walk = static_cast<const qvVolumeStateWalk*>(parameters);
    const qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    const qvWaterTypeRecord* r = body ? qv_WaterType_FindBodyRecord(body, walk->type) : nullptr;
    if (r && r->state >= walk->minimum) walk->visit(lump, walk->minimum);
}

void qv_Dyn_ForEachBodyInVolumeState(const qvWaterType* type, std::int32_t minimum, qvVolumeStateVisit visit) {
    if (!type || !visit) return;
    qvVolumeStateWalk walk{type, minimum, visit};
    qv_Physics_ForEachBody(qv_Dyn_VolumeStateVisitor, &walk, 0);
}

void qv_Water_ForgetLump(const QV::Lump* lump) {
    if (!lump) return;
    WaterState().records.erase(lump);
    if (lump->physicsObject) lump->physicsObject->waterRecords = nullptr;
}

int qv_Water_Startup() {
    qvDynWaterState& w = WaterState();
    if (!w.first) qv_WaterType_CreateWater();
    qv_WaterType_AssignToSubstance(kQvSubstanceWater);
    qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    services.clearFrameState = qv_Physics_ClearFrameState;
    services.updateWaterRecords = qv_Dyn_UpdateVolumeTransitions;
    qvDynPendingList* list = qv_DynCallbackRegistry_List(kQvWaterStepList);
    if (!list || w.stepRecord) return 0;
    if (!w.stepClass) w.stepClass = qv_DynCallbackClass_Create(nullptr, nullptr, WaterStepRun, 0);
    const std::uintptr_t always = 1;  // the list's filter word: run whatever the target
    w.stepRecord = w.stepClass ? qv_DynCallback_Queue(nullptr, list, w.stepClass, false,
                                                      reinterpret_cast<const void*>(always), nullptr)
                               : nullptr;
    return w.stepRecord ? 0 : kQvWaterErrNoMemory;
}

void qv_Water_Shutdown() {
    qvDynWaterState& w = WaterState();
    qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    services.clearFrameState = nullptr;
    services.updateWaterRecords = nullptr;
    if (w.stepRecord && qv_DynCallback_PoolsExist()) qv_DynCallback_Release(w.stepRecord);
    w.stepRecord = nullptr;
    if (w.stepClass) qv_DynCallbackClass_Destroy(w.stepClass);
    w.stepClass = nullptr;
    w.records.clear();
    w.substanceTypes.fill(nullptr);
    w.current = w.first = nullptr;
    w.types.clear();
}
