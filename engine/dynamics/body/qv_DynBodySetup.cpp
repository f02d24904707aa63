// Bodies from shapes: mass from volume and density, box inertia, and making lumps dynamic.
#include "engine/dynamics/body/qv_DynBodySetup.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelShapes.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

constexpr float kQvOneTwelfth = 0.083333336f;
constexpr float kQvOneSixth = 0.16666667f;
// A hollow body keeps at least this share of its solid mass.
constexpr float kQvLeastFill = 0.01f;
// No moment may be smaller than this share of another: very thin bodies would otherwise spin wildly.
constexpr float kQvMomentRatioCap = 1000.0f;
// The reciprocal of the cap: a moment found too small is raised to a thousandth of the larger one,
// which brings the pair back to about the allowed ratio.
constexpr float kQvMomentRatioFloor = 0.001f;

// The fill is a triangle over hollowness: 1 at 0.5, falling in a straight line to both ends, so
// 0.25 and 0.75 both give 0.5. At 0 and 1, and outside that range, the floor of 0.01 applies, so
// the factor is never zero or negative.
float BodyFillFactor(float h) {
    const float fill = h < 0.5f ? 2.0f * h : 2.0f * (1.0f - h);
    return fill < kQvLeastFill ? kQvLeastFill : fill;
}

float BodySquare(float v) { return v * v; }
float BodyCube(float v) { return v * v * v; }

// The moments of a thin shell over the box's surface, of mass m.
qvV3 BodyShellMoments(float x, float y, float z, float m) {
    const float area = 2.0f * (x * y + y * z + z * x);
    // A box with no surface has no shell to blend with: its solid moments are all there is.
    if (!(area > 0.0f)) return {0.0f, 0.0f, 0.0f};
    const float sigma = m / area;
    const float sx = sigma * ((x / 6.0f) * (3.0f * BodySquare(y) * z + BodyCube(z) + BodyCube(y) + 3.0f * y * BodySquare(z)) +
                              (BodyCube(y) * z + y * BodyCube(z)) / 12.0f);
    const float sy = sigma * ((y / 6.0f) * (3.0f * x * BodySquare(z) + BodyCube(x) + BodyCube(z) + 3.0f * BodySquare(x) * z) +
                              (BodyCube(x) * z + x * BodyCube(z)) / 12.0f);
    const float sz = sigma * ((z / 6.0f) * (3.0f * BodySquare(x) * y + BodyCube(y) + BodyCube(x) + 3.0f * x * BodySquare(y)) +
                              (BodyCube(x) * y + x * BodyCube(y)) / 12.0f);
    return {sx, sy, sz};
}

// Drops the sign, since the callers only square the result, and limits the offset to a sixth of
// the edge. At that limit the shift takes m * (y * y + z * z) / 36 off a solid moment of m * (y *
// y + z * z) / 12, a third of it, so the moment stays positive.
float BodyCapped(float offset, float extent) {
    const float a = offset < 0.0f ? -offset : offset;
    const float cap = extent * kQvOneSixth;
    return a > cap ? cap : a;
}

// k runs from 0 to 2. Below 1 it only scales the moment down; from 1 to 2 it fades into the
// shell's, so 1.5 takes half of each and 2 is pure shell. Both branches meet at k = 1, with no
// jump.
float BodyBlend(float moment, float shell, float k) {
    return k < 1.0f ? k * moment : (2.0f - k) * moment + (k - 1.0f) * shell;
}

}  // namespace

float qv_Mass_FromVolume(float volume, float density, float hollowness) {
    return volume * density * BodyFillFactor(hollowness);
}

// Reads the bounds as they stand, so they must be up to date before the call. Two unit cubes in
// the same place sum to a volume of 2, but their box cuts that to 1. A null shape, or one without
// forms, weighs 0.
float qv_Shape_MassFromDensity(const qvShape* shape, float density, float hollowness) {
    if (!shape) return 0.0f;
    float volume = 0.0f;
    for (const qvForm* form = shape->forms; form; form = form->next) volume += qv_Form_Volume(*form);
    const qvBox& b = shape->bounds;
    const float box = (b.max.x - b.min.x) * (b.max.y - b.min.y) * (b.max.z - b.min.z);
    // Overlapping forms count their shared space twice: the box bounds what the body can hold.
    if (volume > box) volume = box;
    return qv_Mass_FromVolume(volume, density, hollowness);
}

// Takes full edge lengths, not half extents, and gives the moments about the box's middle. Mass 12
// with edges 1, 2 and 3 makes k about 1 and the moments about 13, 10 and 5.
void qv_Inertia_SolidBox(qvV3* out, float x, float y, float z, float mass) {
    QV_ASSERT_MSG(out, "qv_Inertia_SolidBox needs its vector");
    const float k = mass * kQvOneTwelfth;
    *out = {k * (y * y + z * z), k * (x * x + z * z), k * (x * x + y * y)};
}

// Works in a fixed order: solid box, shift to the centre of mass, hollowness blend, then the ratio
// floor, which has to come last because the earlier steps can shrink one moment far more than
// another. A null centre or hollowness skips its step.
int qv_Inertia_Box(qvV3* out, const qvShape* shape, float mass, const qvV3* centre, const qvV3* hollowness) {
    QV_ASSERT_MSG(out, "qv_Inertia_Box needs its vector");
    // Without a shape the body counts as a unit cube around the origin.
    qvV3 e{1.0f, 1.0f, 1.0f};
    qvV3 middle{0.0f, 0.0f, 0.0f};
    if (shape) {
        const qvBox& b = shape->bounds;
        e = {b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z};
        middle = {(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f};
    }
    qvV3 moments;
    qv_Inertia_SolidBox(&moments, e.x, e.y, e.z, mass);
    if (centre) {
        const float ox = BodyCapped(centre->x - middle.x, e.x);
        const float oy = BodyCapped(centre->y - middle.y, e.y);
        const float oz = BodyCapped(centre->z - middle.z, e.z);
        // Parallel-axis shift from the box's middle to the centre of mass: each moment loses mass
        // times the squared distance between the two parallel axes.
        moments.x -= mass * (oy * oy + oz * oz);
        moments.y -= mass * (ox * ox + oz * oz);
        moments.z -= mass * (ox * ox + oy * oy);
    }
    if (hollowness) {
        const qvV3 shell = BodyShellMoments(e.x, e.y, e.z, mass);
        // Hollowness 0 gives k = 2, the pure shell; 0.5 gives 0.5, half the moment; 1 gives 0.
        const float kx = 2.0f * BodySquare(1.0f - hollowness->x);
        const float ky = 2.0f * BodySquare(1.0f - hollowness->y);
        const float kz = 2.0f * BodySquare(1.0f - hollowness->z);
        moments = {BodyBlend(moments.x, shell.x, kx), BodyBlend(moments.y, shell.y, ky), BodyBlend(moments.z, shell.z, kz)};
    }
    float* m[3] = {&moments.x, &moments.y, &moments.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Moments of 1, 5000 and 5000 become about 5, 5000 and 5000. A zero moment beside a
            // positive one divides to infinity and is raised too; if all are zero, the comparison
            // with NaN is false and they stay zero.
            if (j != i && *m[j] / *m[i] > kQvMomentRatioCap) *m[i] = *m[j] * kQvMomentRatioFloor;
        }
    }
    *out = moments;
    return 0;
}

// Mass and centre of mass are read back from the body, so they must be set before this call.
int qv_Lump_SetBoxInertia(QV::Lump* lump, const qvV3& hollowness) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return kQvPhysErrNoBody;
    void* holder = qv_Physics_HolderOf(lump);
    float mass = 0.0f;
    qvV3 centre{0.0f, 0.0f, 0.0f};
    qv_DynController_ReadAttribute(holder, kQvAttrMass, &mass);
    qv_DynController_ReadAttribute(holder, kQvAttrCentreOfMass, &centre);
    qvV3 moments;
    if (const int code = qv_Inertia_Box(&moments, body->shape, mass, &centre, &hollowness)) return code;
    qv_DynController_SetAttribute(holder, kQvAttrInertia, &moments, 0, 0, nullptr);
    return 0;
}

QV::Lump* qv_Lump_MakeDynamic(QV::Lump* lump, qvShape* shape, float mass, std::int32_t substance, float hollowness,
                              const qvV3* centre) {
    if (!lump) return nullptr;
    // A lump that already has a body keeps it (and its shape): a second one would orphan the first.
    if (!lump->physicsObject && !qv_Lump_CreatePhysics(lump, shape, nullptr)) return nullptr;
    if (!lump->physicsObject) return nullptr;
    // The mass and inertia steps below both measure the bounds.
    if (shape) shape->UpdateBounds(true);
    float density = 0.0f;
    if (substance) {
        if (const qvSubstance* record = qv_Substance_Get(substance)) density = record->density;
    }
    // A mass of exactly 0 asks for one derived from the shape. With no substance the density is 0,
    // so the derived mass is 0 as well.
    if (mass == 0.0f && shape) mass = qv_Shape_MassFromDensity(shape, density, hollowness);
    qv_Physics_SetMass(lump, substance, mass, density, centre, nullptr, false);
    if (hollowness != 0.0f && mass != 0.0f && shape) qv_Lump_SetBoxInertia(lump, {hollowness, hollowness, hollowness});
    return lump;
}

// A null result does not mean an untouched lump: when adding to the world fails, the lump keeps
// the body it was just given.
QV::Lump* qv_Lump_MakeDynamicInWorld(const qvV3* position, QV::Lump* lump, const qvV3* velocity, qvShape* shape,
                                     std::int32_t substance, float mass, float hollowness, const qvV3* centre,
                                     std::uint32_t flags, qvPhysicsWorld* world) {
    if (!qv_Lump_MakeDynamic(lump, shape, mass, substance, hollowness, centre)) return nullptr;
    qvPhysicsWorld* into = world ? world : qv_Physics_GetDefaultWorld();
    if (!into || qv_Physics_AddToWorld(into, lump, position, nullptr, flags) != 0) return nullptr;
    if (velocity) qv_DynController_SetAttribute(qv_Physics_HolderOf(lump), kQvAttrVelocity, velocity, 0, 0, nullptr);
    return lump;
}

QV::Lump* qv_Lump_MakeDynamicFromModel(const qvV3* position, QV::Lump* lump, const qvV3* velocity, int shape_method,
                                       std::int32_t substance, float hollowness, std::uint32_t flags,
                                       qvPhysicsWorld* world) {
    QV::LumpObject* object = lump ? lump->GetObject() : nullptr;
    const QV::Model* model = object ? object->GetModel() : nullptr;
    if (!model) return nullptr;
    qvShape* shape = qv_Shape_CreateFromModel(model, shape_method);
    if (!shape) return nullptr;
    shape->UpdateBounds(true);
    // Stays in force when the substance is 0 or has no record.
    float density = kQvDefaultModelDensity;
    if (substance) {
        if (const qvSubstance* record = qv_Substance_Get(substance)) density = record->density;
    }
    const qvBox& b = shape->bounds;
    const qvV3 centre{(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f};
    // Worked out here because qv_Lump_MakeDynamic would start from density 0, not the model
    // default, when there is no substance.
    const float mass = qv_Shape_MassFromDensity(shape, density, hollowness);
    QV::Lump* made = qv_Lump_MakeDynamicInWorld(position, lump, velocity, shape, substance, mass, hollowness, &centre,
                                                flags, world);
    shape->Release();  // the body holds its own reference
    return made;
}

// The body has no shape, no mass and no world yet; the caller owns the returned lump.
QV::Lump* qv_Lump_CreateEmptyBody() {
    auto* lump = new QV::Lump();
    if (!qv_Lump_MakeDynamic(lump, nullptr, 0.0f, 0, 0.0f, nullptr)) {
        delete lump;
        return nullptr;
    }
    return lump;
}
