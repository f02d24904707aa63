// The push a part gets when it is blown off the car: a random spin and a random throw away from the car's
// centre and upwards, scaled by the strength the blast had where the part was. Every random value comes
// from the part's own generator in a fixed order (the three spins, then the two spreads, then the upward
// fraction), so every machine of a race throws the part the same way.
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/model/PartList.h"

namespace {

// Where the values sit in the explosion record (words 0 and 1, 8 and 9 to 13 and 15 are the caller's).
constexpr std::size_t kExplosionSpreadA = 2;
constexpr std::size_t kExplosionUp = 3;
constexpr std::size_t kExplosionSpreadB = 4;
constexpr std::size_t kExplosionSpin = 5;
constexpr std::size_t kExplosionStrength = 14;

float ExplosionWord(const PartDetachImpulse& record, std::size_t index) {
    float value = 0.0f;
    std::memcpy(&value, &record.words[index], sizeof value);
    return value;
}

float ExplosionUnit(CVehiclePart* part) { return static_cast<float>(VehiclePart_Draw(part)) / kPartDrawMax; }

// A random amount between half and all of the value.
float ExplosionHalfToAll(CVehiclePart* part, float value) { return value * (0.5f + 0.5f * ExplosionUnit(part)); }

qvV3 ExplosionTranslation(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

// The level direction from the car's root lump out to the part, unit length; when the two coincide, the
// direction to the middle of the part's own model. Zero when neither gives one.
qvV3 ExplosionOutward(const QV::Lump* lump, const QV::Lump* root, const qvM34& part_world) {
    qvM34 root_world{};
    if (root) {
        root->GetWorldMatrix(&root_world);
    } else {
        root_world = part_world;
    }
    qvV3 d = ExplosionTranslation(part_world);
    const qvV3 origin = ExplosionTranslation(root_world);
    d = {d.x - origin.x, 0.0f, d.z - origin.z};
    if (d.x == 0.0f && d.z == 0.0f) {
        qvBox bounds{};
        if (QV::Lump::GetHierarchyBounds(lump, &bounds, nullptr) == 0) {
            const qvV3 c{(bounds.min.x + bounds.max.x) * 0.5f, (bounds.min.y + bounds.max.y) * 0.5f,
                         (bounds.min.z + bounds.max.z) * 0.5f};
            const qvM34& m = part_world;
            d = {c.x * m.m[0][0] + c.y * m.m[1][0] + c.z * m.m[2][0], 0.0f,
                 c.x * m.m[0][2] + c.y * m.m[1][2] + c.z * m.m[2][2]};
        }
    }
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    if (!(length > 0.0f)) return {};
    return {d.x / length, 0.0f, d.z / length};
}

}  // namespace

void VehiclePart_ApplyExplosionImpulse(CVehiclePart* part, const PartDetachImpulse& record) {
    QV_ASSERT_MSG(part, "VehiclePart_ApplyExplosionImpulse needs its part");
    QV::Lump* lump = part->lump;
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return;
    const float strength = ExplosionWord(record, kExplosionStrength);
    float spin[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float value = ExplosionWord(record, kExplosionSpin + static_cast<std::size_t>(axis));
        spin[axis] = value * (2.0f * ExplosionUnit(part) - 1.0f) * strength;
    }
    body->omega = {body->omega.x + spin[0], body->omega.y + spin[1], body->omega.z + spin[2]};

    qvM34 world{};
    lump->GetWorldMatrix(&world);
    const QV::Lump* root = part->structure ? part->structure->modelRoot : nullptr;
    const float spreadA = ExplosionWord(record, kExplosionSpreadA);
    const float spreadB = ExplosionWord(record, kExplosionSpreadB);
    const float a = ExplosionHalfToAll(part, spreadA);
    const float b = ExplosionHalfToAll(part, spreadB);
    qvV3 push{};
    if (spreadA == spreadB) {
        const qvV3 d = ExplosionOutward(lump, root, world);
        push = {a * d.x, 0.0f, b * d.z};
    } else {
        // Two different spreads throw along the car's own sideways and lengthways axes.
        qvM34 car{};
        if (root) {
            root->GetWorldMatrix(&car);
        } else {
            car = world;
        }
        push = {a * car.m[0][0] + b * car.m[2][0], a * car.m[0][1] + b * car.m[2][1],
                a * car.m[0][2] + b * car.m[2][2]};
    }
    push.y += ExplosionWord(record, kExplosionUp) * ExplosionUnit(part);
    body->velocity = {body->velocity.x + push.x * strength, body->velocity.y + push.y * strength,
                      body->velocity.z + push.z * strength};
}
