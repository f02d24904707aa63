// Wheel blades and the extra wheels' own ground contact.
//
// Blades are collision forms (sphere-swept segments) added to the vehicle's collision shape that follow the
// wheels of an axle and can hit pedestrians, vehicles and accessories: either one set of three forms per
// wheel (distinct blades) or one set spanning the axle. Wheels beyond the dynamics vehicle's four that
// track the ground themselves cast their own rays against the faces gathered around the body, and a
// follower with its own contact may offer its ground to the engine wheel it follows.
//
// Threads: the blade set-up runs with the vehicle's set-up, the placing with the structure's collision-shape
// update; the contact casts run inside the dynamics vehicle's ground pass, under the vehicles lock.
#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/attachments/SuspensionParts.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

// Where a blade's first form starts before the wheels place it: ahead of the front axle or behind the
// rear one, at the height of the hubs.
constexpr float kQvBladeStartHeight = 0.2f;
constexpr float kQvBladeFrontZ = 1.5f;
constexpr float kQvBladeRearZ = -1.5f;
constexpr float kQvBladeInnerX = 1.0f;
constexpr float kQvBladeOuterX = 1.3f;
// A wheel's own ray starts at least this far above the body's lowest point, and may run to just above it.
constexpr float kQvOwnRayLift = 0.001f;
constexpr float kQvOwnRayMargin = 0.0001f;
constexpr float kQvOwnRayMiss = 1000.0f;
// Extra wheels without a face list to stand on report the dynamics' value for no ground.
constexpr float kQvOwnNoGround = 100.0f;

bool PointMoved(const qvV3& a, const qvV3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }

// The blade point: wheel space (negated for the even wheels, which face the other way) carried through
// the wheel part's matrix; stored as the wheel's last point.
bool BladePoint(CComplicatedWheel* wheel, const qvV3& local, int slot, qvV3* out) {
    qvV3 p = local;
    if (wheel->number % 2 == 0) p = {-p.x, -p.y, -p.z};
    qvV3 placed = p;
    if (wheel->part) qv_V3_MulM34To(&placed, p, VehiclePart_GetWorldMatrix(wheel->part));
    const bool moved = PointMoved(placed, wheel->bladeWorld[slot]);
    wheel->bladeWorld[slot] = placed;
    *out = placed;
    return moved;
}

void SetFormEnds(qvForm* form, const qvV3& a, const qvV3& b) {
    form->tictac.end0 = a;
    form->tictac.end1 = b;
    qv_Form_UpdateDerived(form);
}

// A blade form that takes no part in any collision keeps out of the shape's contacts; restored, it takes
// part in its use again.
void SetFormActive(qvForm* form, int index, bool on) {
    form->collision_member_flags = on ? kBladeFormFlags[index] : 0;
    form->disabled = on ? 0 : 1;
}

}  // namespace

bool CComplicatedWheel::BladeInnerPoint(qvV3* out) { return BladePoint(this, bladeInner, 0, out); }
bool CComplicatedWheel::BladeOuterPoint(qvV3* out) { return BladePoint(this, bladeOuter, 1, out); }

// ---- Set-up ----------------------------------------------------------------------------------------------

void CComplicatedWheels::SetUpBlades(qvShape* shape) {
    if (!shape) return;
    if (m_frontBladeKind == kBladeKind_Undecided) m_frontBladeKind = DecideBladeKind(shape, 0);
    if (m_rearBladeKind == kBladeKind_Undecided) m_rearBladeKind = DecideBladeKind(shape, 1);
}

std::int32_t CComplicatedWheels::DecideBladeKind(qvShape* shape, std::int32_t axle) {
    const std::int32_t w = 2 * axle;
    const CComplicatedWheel* first = FindWheel(w);
    if (!first || !first->parameters || !first->parameters->Blades) return kBladeKind_None;
    // left out(game/vehicles): the blade weapons of both wheels; nothing describes the weapon hit code that
    // asks the blades (BladeHitTest), so the blades' weapon lists stay empty.
    if (first->parameters->Blades_Distinct) {
        AddBladeForms(w, true, shape);
        AddBladeForms(w + 1, true, shape);
        return kBladeKind_Distinct;
    }
    AddBladeForms(w, false, shape);
    return kBladeKind_Axle;
}

void CComplicatedWheels::AddBladeForms(std::int32_t n, bool distinct, qvShape* shape) {
    const CComplicatedWheel* wheel = FindWheel(n);
    if (!shape || !wheel) return;
    const float z = (n == 0 || n == 1) ? kQvBladeFrontZ : kQvBladeRearZ;
    const float side = n % 2 == 1 ? 1.0f : -1.0f;
    const qvV3 a{distinct ? side * kQvBladeInnerX : -kQvBladeInnerX, kQvBladeStartHeight, z};
    const qvV3 b{distinct ? side * kQvBladeOuterX : kQvBladeInnerX, kQvBladeStartHeight, z};
    for (int i = 0; i < kBladeFormsPerBlade; ++i) {
        qvForm* form = qv_Form_Create(QV_FORM_TICTAC, nullptr);
        if (!form) return;
        form->tictac.radius = wheel->bladeRadius;
        form->label = Blade_GroupId(n);
        SetFormActive(form, i, true);
        SetFormEnds(form, a, b);
        shape->AppendForm(form);
        form->Release();  // the shape holds it now
    }
    shape->RefreshBounds();
}

qvForm* CComplicatedWheels::FindBladeForm(qvShape* shape, std::int32_t wheel, int index) {
    if (!shape) return nullptr;
    const std::int32_t group = Blade_GroupId(wheel);
    int seen = 0;
    for (qvForm* form = shape->forms; form; form = form->next) {
        if (form->type != QV_FORM_TICTAC || form->label != group) continue;
        if (seen++ == index) return form;
    }
    return nullptr;
}

// ---- Placing ---------------------------------------------------------------------------------------------

void CComplicatedWheels::PlaceBlades(qvShape* shape, std::int32_t axle) {
    if (!shape || axle < 0 || axle > 1) return;
    const std::int32_t kind = axle == 0 ? m_frontBladeKind : m_rearBladeKind;
    CComplicatedWheel* wheels[2] = {FindWheel(2 * axle), FindWheel(2 * axle + 1)};
    const auto out = [](const CComplicatedWheel* wheel) { return !wheel || wheel->IsWheelOut(); };
    const auto place = [&](std::int32_t owner_wheel, bool on, const qvV3& a, const qvV3& b) {
        for (int i = 0; i < kBladeFormsPerBlade; ++i) {
            qvForm* form = FindBladeForm(shape, owner_wheel, i);
            if (!form) continue;
            SetFormActive(form, i, on);
            if (on) SetFormEnds(form, a, b);
        }
    };
    if (kind == kBladeKind_Distinct) {
        for (CComplicatedWheel* wheel : wheels) {
            if (!wheel) continue;
            if (out(wheel)) {
                place(wheel->number, false, {}, {});
                continue;
            }
            qvV3 inner, outer;
            wheel->BladeInnerPoint(&inner);
            wheel->BladeOuterPoint(&outer);
            place(wheel->number, true, inner, outer);
        }
    } else if (kind == kBladeKind_Axle) {
        const bool gone0 = out(wheels[0]);
        const bool gone1 = out(wheels[1]);
        if (gone0 && gone1) {
            place(2 * axle, false, {}, {});
        } else if (!gone0 && !gone1) {
            qvV3 a, b;
            wheels[0]->BladeOuterPoint(&a);
            wheels[1]->BladeOuterPoint(&b);
            place(2 * axle, true, a, b);
        } else {
            CComplicatedWheel* left = gone0 ? wheels[1] : wheels[0];
            qvV3 inner, outer;
            left->BladeInnerPoint(&inner);
            left->BladeOuterPoint(&outer);
            place(2 * axle, true, inner, outer);
        }
    } else {
        return;
    }
    shape->RefreshBounds();
}

void CComplicatedWheels::PlaceAllBlades(qvShape* shape) {
    for (std::int32_t axle = 0; axle < 2; ++axle) {
        const std::int32_t kind = axle == 0 ? m_frontBladeKind : m_rearBladeKind;
        if (kind != kBladeKind_None) PlaceBlades(shape, axle);
    }
}

bool CComplicatedWheels::BladeHitTest(std::int32_t weapon_kind, BladeHitQuery* query) const {
    if (!query || weapon_kind < 0 || weapon_kind >= kBladeWeaponKinds) return false;
    const qvDynSimpleObject* body = m_vehicle ? Vehicle_Car(m_vehicle)->GetBody() : nullptr;
    qvShape* shape = body ? body->shape : nullptr;
    if (!shape) return false;
    std::int32_t tested[4];
    int count = 0;
    for (std::int32_t axle = 0; axle < 2; ++axle) {
        const std::int32_t kind = axle == 0 ? m_frontBladeKind : m_rearBladeKind;
        if (kind == kBladeKind_Distinct) {
            tested[count++] = 2 * axle;
            tested[count++] = 2 * axle + 1;
        } else if (kind == kBladeKind_Axle) {
            tested[count++] = 2 * axle;
        }
    }
    bool hit = false;
    for (int i = 0; i < count; ++i) {
        const CComplicatedWheel* wheel = FindWheel(tested[i]);
        if (!wheel || wheel->IsWheelOut()) continue;
        const qvForm* form = FindBladeForm(shape, tested[i], 0);
        if (!form) continue;
        const qvRay ray{query->start, query->direction, false};
        float t = 0.0f;
        qvV3 point{}, normal{};
        if (!qv_Form_RayIntersect(*form, ray, &t, &point, &normal)) continue;
        const std::vector<void*>& weapons = wheel->bladeWeapons[weapon_kind];
        if (!(t < query->distance) || weapons.empty()) continue;
        query->weapons = &weapons;
        query->point = point;
        query->distance = t;
        query->wheel = tested[i];
        hit = true;
    }
    return hit;
}

// ---- Own ground contact ----------------------------------------------------------------------------------

bool CComplicatedWheel::ContributeContact(std::int32_t e, float* best, qvDynWheelContact* record) {
    const qvDynVehicle* dyn = owner ? owner->GetDynamicsVehicle() : nullptr;
    if (!dyn || e < 0 || e >= kComplicatedDynamicsWheels) return false;
    bool taken = false;
    for (CComplicatedWheel* follower : gangedFollowers) {
        if (!follower->ownContact || follower->axleState == kAxle_WheelOff || !follower->part ||
            SuspensionPart_IsDetached(follower->part)) {
            continue;
        }
        const float v = dyn->wheels[e].position.y + follower->ownSuspension - VehiclePart_GetWorldMatrix(follower->part).m[3][1];
        if (!(v < *best) || !(v < dyn->wheels[e].top)) continue;
        *best = v;
        // The engine wheel stands on the follower's ground, and on its surface.
        *record = follower->ownContactRecord;
        taken = true;
    }
    return taken;
}

void CComplicatedWheels::OnPostCast(std::int32_t engine_wheel, float* best, qvDynWheelContact* record) {
    if (engine_wheel < 0) {
        UpdateOwnContacts();
        return;
    }
    if (CComplicatedWheel* wheel = FindWheel(engine_wheel)) wheel->ContributeContact(engine_wheel, best, record);
}

void CComplicatedWheels::UpdateOwnContacts() {
    std::vector<CComplicatedWheel*> casting;
    for (std::size_t n = kComplicatedDynamicsWheels; n < m_wheels.size(); ++n) {
        CComplicatedWheel* wheel = m_wheels[n].get();
        if (!wheel->ownContact || wheel->axleState == kAxle_WheelOff) continue;
        if (wheel->part && SuspensionPart_IsDetached(wheel->part)) continue;
        casting.push_back(wheel);
    }
    if (!casting.empty()) CastOwnContacts(casting);
}

void CComplicatedWheels::CastOwnContacts(const std::vector<CComplicatedWheel*>& wheels) {
    qv_DynVehicle_LockVehicles();
    struct Unlock {
        ~Unlock() { qv_DynVehicle_UnlockVehicles(); }
    } unlock;
    qvDynSimpleObject* body = m_vehicle ? Vehicle_Car(m_vehicle)->GetBody() : nullptr;
    qvFaceList* faces = nullptr;
    if (body && body->lump) qv_Lump_GetCacheFaces(body->lump, &faces);
    if (!body || !faces) {
        for (CComplicatedWheel* wheel : wheels) wheel->ownSuspension = kQvOwnNoGround;
        return;
    }
    const qvDynVehicle* dyn = GetDynamicsVehicle();
    const qvBox& box = body->collisionBox;
    const qvM34& m = body->worldMatrix;
    const qvV3 down{-m.m[1][0], -m.m[1][1], -m.m[1][2]};
    std::vector<qvFaceRayProbe> probes(wheels.size());
    std::vector<float> best(wheels.size(), kQvOwnRayMiss);
    std::vector<float> nearest(wheels.size(), kQvOwnRayMiss);
    std::vector<qvDynWheelContact> records(wheels.size());
    for (std::size_t i = 0; i < wheels.size(); ++i) {
        CComplicatedWheel* wheel = wheels[i];
        qvV3 start{};
        if (wheel->part) {
            const qvM34& placed = VehiclePart_GetWorldMatrix(wheel->part);
            start = {placed.m[3][0], placed.m[3][1], placed.m[3][2]};
        }
        start.y = std::max(start.y, box.min.y + kQvOwnRayLift);
        wheel->ownContactPoint = start;
        qv_V3_MulM34To(&probes[i].start, start, m);
        probes[i].length = start.y - box.min.y - kQvOwnRayMargin;
    }
    const bool hitSkipped = dyn && (dyn->flags & kQvVehHitSkipped);
    for (int f = 0; f < faces->count; ++f) {
        const qvFace* face = qv_FaceList_At(faces, f);
        if ((face->flags & kQvSkippedObject) && !hitSkipped) continue;
        // Every ray may reach the face; the nearest hit counts as the second value even when it does not
        // qualify.
        for (qvFaceRayProbe& probe : probes) probe.length = kQvOwnRayMiss;
        qv_Face_MultiRayTest(*face, down, probes.data(), static_cast<int>(probes.size()));
        for (std::size_t i = 0; i < wheels.size(); ++i) {
            const qvFaceRayProbe& probe = probes[i];
            if (!probe.hit) continue;
            const float g = probe.distance;
            nearest[i] = std::min(nearest[i], g);
            const float reach = wheels[i]->ownContactPoint.y - box.min.y - kQvOwnRayMargin;
            qvV3 local;
            qvV3 offset;
            qv_V3_SubTo(&offset, probe.point, {m.m[3][0], m.m[3][1], m.m[3][2]});
            qv_V3_MulM34RotationTransposedTo(&local, offset, m);
            const bool inside = local.x >= box.min.x && local.x <= box.max.x && local.y >= box.min.y &&
                                local.y <= box.max.y && local.z >= box.min.z && local.z <= box.max.z;
            if (g <= best[i] && g < reach && inside) {
                records[i] = probe.contact;
                best[i] = g;
            }
        }
    }
    for (std::size_t i = 0; i < wheels.size(); ++i) {
        CComplicatedWheel* wheel = wheels[i];
        float value = best[i];
        const std::int32_t s = wheel->suspensionSource;
        if (value < kQvOwnRayMiss && dyn && s >= 0 && s < kComplicatedDynamicsWheels) value += dyn->wheels[s].rayOffset;
        wheel->ownSuspension = value;
        wheel->ownSecondContact = nearest[i];
        wheel->ownContactRecord = records[i];
    }
}

// ---- The dynamics' post-cast call ---------------------------------------------------------------------------

namespace {

// The one post-cast call of the dynamics: each vehicle's complicated wheels adjust their engine wheels'
// contacts, then cast for their extra wheels; then the vehicle itself hears of the contacts (a wall
// climber is pulled to the surface).
class ComplicatedWheelsPostCast final : public qvIDynVehiclePostCastCallBack {
public:
    void OnWheelsCast(qvDynVehicle* vehicle, int count, const qvV3* origins, const qvV3& direction,
                      qvDynWheelContact* contacts, float* distances) override {
        (void)origins;
        (void)direction;
        CVehicle* owner = vehicle ? Lump_GetVehicle(vehicle->lump) : nullptr;
        if (!owner) return;
        CComplicatedWheels* wheels = Vehicle_Car(owner)->GetComplicatedWheels();
        if (wheels && wheels->GetDynamicsVehicle() == vehicle) {
            for (int e = 0; e < count && e < kComplicatedDynamicsWheels; ++e) wheels->OnPostCast(e, &distances[e], &contacts[e]);
            wheels->OnPostCast(-1, nullptr, nullptr);
        }
        Vehicle_Car(owner)->OnWheelsCast(vehicle, contacts, count);
    }
};

}  // namespace

void ComplicatedWheels_InstallPostCast(bool on) {
    static ComplicatedWheelsPostCast callback;
    qv_DynVehicle_SetPostCastCallBack(on ? &callback : nullptr);
}
