// The body form's physics templates: the reference frame, the upright body shapes and the body box, and the
// jointed limb templates that rag-dolls and torn-off limbs are made of.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/body/qv_DynBodySetup.h"
#include "engine/dynamics/joints/qv_DynJointLimits.h"
#include "engine/dynamics/joints/qv_DynJoints.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/content/skin/qv_RootMotion.h"
#include "engine/content/skin/qv_SkeletonQueries.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/system/diag/qv_Log.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/pedtypes/CLuaPedTypeParameters.h"

namespace {

// Every vertex that a bone moves at all counts for the bounds of the upright shapes.
constexpr float kAnyWeight = 1e-6f;
// How much of the height the rounding may take, and how far below the root the shape reaches.
constexpr float kRadiusShareOfHeight = 0.9f;
constexpr float kBelowRootShare = 0.6f;
constexpr float kBoxFloor = 0.1f;
constexpr float kPlateRadius = 0.1f;
constexpr float kPlateAbove = 0.4f;
constexpr float kPlateHeight = 0.6f;
constexpr float kPlateHalfLength = 0.8f;

// The body templates: the squared speed below which a body may come to rest, its share of the ped mass (the
// upright body carries all of it, the lower half a quarter; a body that falls takes half, and its inertia
// is that of 0.6 of it), and the lump mark of a lower half.
constexpr float kRestThreshold = 0.08f;
constexpr float kLowerHalfMassShare = 0.25f;
constexpr float kFallingMassShare = 0.5f;
constexpr float kInertiaMassShare = 0.6f;
constexpr std::uint32_t kLowerHalfLumpFlag = 0x40;
// The upright body pairs with nothing of its own kind and comes to rest at once; it collides with what it
// does not share a group bit with.
constexpr std::uint32_t kBodyStateFlags = kQvStateNoPairWithLike;
constexpr std::uint32_t kBodyStateFlags2 = kQvState2CollisionNote3 | kQvState2RestsAtOnce;
static_assert(kBodyStateFlags == 0x10 && kBodyStateFlags2 == 0x20040);

// A copy of the body lump with a simple dynamic object of the mass and shape, taken out of the world (a
// template is never simulated), adopted by a new accessory type on the default body pool whose entries are
// recorded. Null when the pool had no entry for it (the adoption logs it).
qvDynAccessoryType* BuildTemplateType(const QV::Lump& bodyLump, const char* name, float mass, qvShape* shape,
                                      bool upright) {
    QV::Lump* copy = QV::Lump::CloneConstruct(bodyLump);
    if (!upright) copy->flags |= kLowerHalfLumpFlag;
    auto* object = new qvDynSimpleObject();
    qv_DynSimpleObject_Attach(object, mass, copy, shape);
    if (copy->physicsObject != object) {
        delete object;
        delete copy;
        return nullptr;
    }
    // Leaving the world clears the dynamics flag word; the template's flags are set after it.
    qv_Physics_RemoveFromWorld(copy, ~0u);
    object->restAngularThreshold = kRestThreshold;
    if (upright) {
        object->stateFlags |= kBodyStateFlags;
        object->stateFlags2 |= kBodyStateFlags2;
        object->flags |= kQvPhysTorqueFree;
        SetCollisionParameter(kQvCollisionParameter_IgnoreMask, copy, static_cast<qvCollisionValue>(~object->stateFlags));
    }
    auto* type = new qvDynAccessoryType();
    type->typeName = name;
    if (!type->AdoptTemplate(copy, 0)) {
        type->Release();  // takes the copy and its body with it
        return nullptr;
    }
    type->AddPoolFlags(kQvPoolEntryRecorded);
    return type;
}

// The shape as a body's own, the previous one let go.
void GiveShape(qvPhysicsObject* body, qvShape* shape) {
    if (!shape || body->shape == shape) return;
    shape->AddRef();
    if (body->shape) body->shape->Release();
    body->shape = shape;
}

bool IsEmpty(const qvBox& b) { return b.min.x > b.max.x || b.min.y > b.max.y || b.min.z > b.max.z; }

// A new shape of one rounded form through the four points.
qvShape* RoundedShape(const qvV3 (&points)[4], float radius) {
    const int args[3] = {4, 0, 0};
    qvForm* form = qv_Form_Create(QV_FORM_ROUNDED_POLYHEDRON, args);
    if (!form) return nullptr;
    for (int i = 0; i < 4; ++i) form->poly.points[i] = points[i];
    form->poly.rounding = radius;
    qv_Form_UpdateDerived(form);
    qvShape* shape = qv_Shape_CreateFromForm(form);
    form->Release();  // the shape holds it now
    if (shape) shape->RefreshBounds();
    return shape;
}

// The four points of an upright rounded shape over x0..x1, z0..z1 from low to top.
void UprightPoints(float low, float top, float radius, bool alongZ, float centre, qvV3 (&out)[4]) {
    if (alongZ) {
        out[0] = {centre, top - radius, radius};
        out[1] = {centre, low + radius, radius};
        out[2] = {centre, low + radius, -radius};
        out[3] = {centre, top - radius, -radius};
    } else {
        out[0] = {radius, top - radius, centre};
        out[1] = {radius, low + radius, centre};
        out[2] = {-radius, low + radius, centre};
        out[3] = {-radius, top - radius, centre};
    }
}

}  // namespace

qvV3 CPedBodyForm::ToBodyFrame(const qvV3& p) const {
    const qvM34& f = m_referenceFrame;
    const qvV3 d{p.x - f.m[3][0], p.y - f.m[3][1], p.z - f.m[3][2]};
    return {d.x * f.m[0][0] + d.y * f.m[0][1] + d.z * f.m[0][2] + f.m[3][0],
            d.x * f.m[1][0] + d.y * f.m[1][1] + d.z * f.m[1][2] + f.m[3][1],
            d.x * f.m[2][0] + d.y * f.m[2][1] + d.z * f.m[2][2] + f.m[3][2]};
}

qvBox CPedBodyForm::BoxInBodyFrame(const qvBox& box) const {
    qvBox b{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    for (int c = 0; c < 8; ++c) {
        const qvV3 p = ToBodyFrame({(c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y,
                                   (c & 4) ? box.max.z : box.min.z});
        b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
        b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
    }
    return b;
}

void CPedBodyForm::BuildPhysics(const CLuaPedTypeParameters& parameters, int piecesPool) {
    if (m_physicsBuilt) return;
    m_physicsBuilt = true;
    if (m_model) {
        const auto name = [this](int slot) {
            const std::string& n = m_slotNames[static_cast<std::size_t>(slot)];
            return n.empty() ? nullptr : n.c_str();
        };
        qv_Skeleton_GetBoneFrame(&m_referenceFrame, m_model, {0.0f, 0.0f, 1.0f}, name(kTorsoSlots[0]), name(kTorsoSlots[1]),
                                 name(kTorsoSlots[2]), m_frameOffsets.data());
    }
    m_pedMass = parameters.PedMass;
    BuildBodyShapes();
    BuildBodyBox();
    if (!m_bodyLump) return;
    m_bodyType = BuildTemplateType(*m_bodyLump, "Ped body", m_pedMass, m_bodyBox, true);
    // A limb that has no part model can never come off, so it needs no template.
    const auto hasModel = [this](int limb) { return FindPartModel(LimbMask(limb)) != nullptr; };
    if (hasModel(kLeftLeg)) m_limbTypes[0] = BuildLeg(piecesPool, 6, 0, parameters.MakeNoLegs);
    if (hasModel(kRightLeg)) m_limbTypes[1] = BuildLeg(piecesPool, 7, 1, parameters.MakeNoLegs);
    if (hasModel(kLeftArm)) m_limbTypes[2] = BuildArm(piecesPool, 4, 0);
    if (hasModel(kRightArm)) m_limbTypes[3] = BuildArm(piecesPool, 5, 1);
    if (hasModel(kHead)) m_limbTypes[4] = BuildHead(piecesPool);
    m_lowerHalfType =
        BuildTemplateType(*m_bodyLump, "Ped lower half", kLowerHalfMassShare * m_pedMass, m_lowerHalfShape, false);
}

void CPedBodyForm::ApplyBodyPhysics(QV::Lump* body) const {
    qvPhysicsObject* object = body ? body->physicsObject : nullptr;
    if (!object) return;
    GiveShape(object, m_bodyShape);
    if (object->shape) object->centreOfMass.y = (object->shape->bounds.min.y + object->shape->bounds.max.y) * 0.5f;
    object->mass = kFallingMassShare * m_pedMass;
    object->inverseMass = object->mass > 0.0f ? 1.0f / object->mass : 0.0f;
    qv_Physics_SetInertia(object, m_bodyInertia);
    const qvV3& i = m_bodyInertia;
    object->inverseInertia = {i.x > 0.0f ? 1.0f / i.x : 0.0f, i.y > 0.0f ? 1.0f / i.y : 0.0f, i.z > 0.0f ? 1.0f / i.z : 0.0f};
    object->flags &= ~kQvPhysTorqueFree;
}

void CPedBodyForm::ApplyPlateShape(QV::Lump* body) {
    qvPhysicsObject* object = body ? body->physicsObject : nullptr;
    if (!object) return;
    GiveShape(object, PlateShape());
}

void CPedBodyForm::BuildBodyShapes() {
    const auto bone = [this](int slot) {
        const std::uint8_t b = m_slotBones[static_cast<std::size_t>(slot)];
        return b == kNoBone ? -1 : static_cast<int>(b);
    };
    const int bones[5] = {bone(kPelvisSlot), bone(kTorsoSlots[0]), bone(kTorsoSlots[1]), bone(kHeadSlot),
                          bone(kTorsoSlots[2])};
    qvV3 pelvis{}, chest{};
    if (m_model && qv_Skeleton_GetBindPosition(&pelvis, bones[0], m_model) &&
        qv_Skeleton_GetBindPosition(&chest, bones[2], m_model)) {
        const qvV3 d{chest.x - pelvis.x, chest.y - pelvis.y, chest.z - pelvis.z};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (length > 0.0f) m_torsoAxis = {d.x / length, d.y / length, d.z / length};
    }
    if (m_bodyShape) m_bodyShape->Release();
    if (m_lowerHalfShape) m_lowerHalfShape->Release();
    m_bodyShape = BuildRoundedShape(bones, bones[4] >= 0 ? 5 : 4);
    m_lowerHalfShape = BuildRoundedShape(bones, 2);
    m_bodyInertia = {};
    if (m_bodyShape) qv_Inertia_Box(&m_bodyInertia, m_bodyShape, kInertiaMassShare * m_pedMass, nullptr, nullptr);
}

qvShape* CPedBodyForm::BuildRoundedShape(const int* bones, int count) const {
    if (!m_model || count <= 0) return nullptr;
    std::vector<int> listed;
    for (int i = 0; i < count; ++i)
        if (bones[i] >= 0) listed.push_back(bones[i]);
    if (listed.empty()) return nullptr;
    qvBox model{};
    qv_Skeleton_GetBonesBox(&model, m_model, static_cast<int>(listed.size()), listed.data(), kAnyWeight);
    if (IsEmpty(model)) return nullptr;
    model.min = {std::max(model.min.x, m_model->boundMin.x), std::max(model.min.y, m_model->boundMin.y),
                 std::max(model.min.z, m_model->boundMin.z)};
    model.max = {std::min(model.max.x, m_model->boundMax.x), std::min(model.max.y, m_model->boundMax.y),
                 std::min(model.max.z, m_model->boundMax.z)};
    const qvBox b = BoxInBodyFrame(model);
    qvV3 root{};
    qv_Skeleton_GetBindPosition(&root, 0, m_model);
    const float rootY = ToBodyFrame(root).y;
    const float halfX = (b.max.x - b.min.x) * 0.5f;
    const float halfZ = (b.max.z - b.min.z) * 0.5f;
    qvV3 points[4];
    float r = 0.0f;
    if (halfX <= halfZ) {
        r = std::min(halfX, kRadiusShareOfHeight * (b.max.y - b.min.y) * 0.5f);
        const float low = std::min(b.min.y, rootY - kBelowRootShare * halfX);
        UprightPoints(low, b.max.y, r, true, (b.min.x + b.max.x) * 0.5f, points);
    } else {
        r = halfZ;
        const float low = std::min(b.min.y, rootY - kBelowRootShare * halfZ);
        UprightPoints(low, b.max.y, r, false, (b.min.z + b.max.z) * 0.5f, points);
    }
    return RoundedShape(points, r);
}

void CPedBodyForm::BuildBodyBox() {
    if (m_bodyBox) m_bodyBox->Release();
    m_bodyBox = nullptr;
    qvBox bounds{};
    if (!m_bodyLump || QV::Lump::GetHierarchyBounds(m_bodyLump, &bounds, nullptr) != 0 || IsEmpty(bounds)) return;
    const qvBox b = BoxInBodyFrame(bounds);
    // The bottom sits just above the model's floor, where the feet stand.
    const float bottom = std::min(bounds.min.y + kBoxFloor, kBoxFloor);
    const float top = b.max.y;
    const float halfX = (b.max.x - b.min.x) * 0.5f;
    float halfZ = (b.max.z - b.min.z) * 0.5f;
    qvV3 points[4];
    float r = 0.0f;
    if (halfX <= halfZ) {
        r = halfX;
        UprightPoints(bottom, top, r, true, (b.min.x + b.max.x) * 0.5f, points);
    } else {
        float cz = (b.min.z + b.max.z) * 0.5f;
        if (b.max.z > -2.0f * b.min.z && m_bodyShape) {
            halfZ = (m_bodyShape->bounds.max.z - m_bodyShape->bounds.min.z) * 0.5f;
            cz = (m_bodyShape->bounds.max.z + m_bodyShape->bounds.min.z) * 0.5f;
        }
        r = halfZ;
        UprightPoints(bottom, top, r, false, cz, points);
    }
    m_bodyBox = RoundedShape(points, r);
}

qvShape* CPedBodyForm::PlateShape() {
    if (m_plateShape || !m_bodyBox) return m_plateShape;
    m_plateShape = qv_Shape_Clone(m_bodyBox);
    if (!m_plateShape) return nullptr;
    const float b = m_bodyBox->bounds.min.y + kPlateAbove;
    const float cz = (m_bodyBox->bounds.min.z + m_bodyBox->bounds.max.z) * 0.5f;
    const qvV3 points[4] = {{0.0f, b, cz + kPlateHalfLength},
                            {0.0f, b, cz - kPlateHalfLength},
                            {0.0f, b + kPlateHeight, cz + kPlateHalfLength},
                            {0.0f, b + kPlateHeight, cz - kPlateHalfLength}};
    const int args[3] = {4, 0, 0};
    if (qvForm* plate = qv_Form_Create(QV_FORM_ROUNDED_POLYHEDRON, args)) {
        for (int i = 0; i < 4; ++i) plate->poly.points[i] = points[i];
        plate->poly.rounding = kPlateRadius;
        qv_Form_UpdateDerived(plate);
        m_plateShape->AppendForm(plate);
        plate->Release();
    }
    m_plateShape->RefreshBounds();
    return m_plateShape;
}

// ---- Limb templates ------------------------------------------------------------------------------------------

namespace {

// Every limb piece: the mass shares of the ped mass, the joints' limits and their fallbacks (degrees).
constexpr float kLegPieceMassShare = 0.125f;
constexpr float kSmallPieceMassShare = 0.05f;
constexpr float kHipLimit = 90.0f;
constexpr float kShoulderLimit = 90.0f;
constexpr float kHeadLimit = 45.0f;
constexpr float kKneeLimit = 35.0f;
// The knee bends backwards only: the shin's down axis stays within its limit of this direction of the thigh.
constexpr qvV3 kKneeDirection{0.0f, -0.82903755f, -0.5591929f};
// How much of a shin's mass sits towards the knee.
constexpr float kShinMassAtKnee = 0.8f;
// A thigh keeps this far inside the body's outline; arms and heads without firmly weighted vertices get
// this radius.
constexpr float kThighClearance = 0.02f;
constexpr float kDefaultLimbRadius = 0.05f;
constexpr float kEmptyExtent = 100.0f;
constexpr float kMinLimbRadius = 1e-4f;
constexpr float kHeadTopGap = 0.025f;
constexpr float kArmAngleOffset = 70.0f;
constexpr float kFirmWeight = 0.5f;
// The pieces' second flag word: reported collisions of the third kind and rest at once; no spin scaling.
constexpr std::uint32_t kPieceStateSet = kQvState2CollisionNote3 | kQvState2RestsAtOnce;
constexpr std::uint32_t kPieceStateCleared = kQvState2ScaleSpin;
static_assert(kPieceStateSet == 0x20040 && kPieceStateCleared == 0x8);

qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Length(const qvV3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
qvV3 Unit(const qvV3& v) {
    const float l = Length(v);
    return l > 0.0f ? qvV3{v.x / l, v.y / l, v.z / l} : qvV3{0.0f, -1.0f, 0.0f};
}
qvV3 Cross(const qvV3& a, const qvV3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The engine's chain bounds hold the bones' own positions too, so a chain without firmly weighted vertices
// gives a box without depth rather than an empty one: either way the piece takes the default radius.
bool HasDepth(float halfDepth) { return halfDepth > kMinLimbRadius && std::fabs(halfDepth) <= kEmptyExtent; }

qvShape* CapsuleShape(const qvV3& a, const qvV3& b, float radius) {
    qvForm* form = qv_Form_Create(QV_FORM_TICTAC, nullptr);
    if (!form) return nullptr;
    form->tictac.end0 = a;
    form->tictac.end1 = b;
    form->tictac.radius = radius;
    qv_Form_UpdateDerived(form);
    qvShape* shape = qv_Shape_CreateFromForm(form);
    form->Release();  // the shape holds it now
    if (shape) shape->RefreshBounds();
    return shape;
}

// A new piece under parent (which has a body) with a capsule body of the mass about centre, jointed to the
// parent's body by a ball joint (the caller sets its kind); the piece's tag in its lump's tag byte and its
// body's marker. Null when no body could be made (nothing is left under parent then).
QV::Lump* MakePiece(QV::Lump* parent, const char* name, const qvV3& a, const qvV3& b, float radius, float mass,
                    const qvV3& centre, std::uint8_t tag) {
    qvShape* shape = CapsuleShape(a, b, radius);
    if (!shape) return nullptr;
    auto* lump = new QV::Lump(name);
    parent->AppendChild(lump);
    auto* object = new qvDynSimpleObject();
    qv_DynSimpleObject_Attach(object, mass, lump, shape);
    shape->Release();  // the body holds it
    if (lump->physicsObject != object) {
        delete object;
        delete lump;
        return nullptr;
    }
    qv_Physics_SetMass(lump, object->substance, mass, 0.0f, &centre, nullptr, false);
    // A jointed child joins its parent's world through the joint, not on its own.
    qv_Physics_RemoveFromWorld(lump, 0u);
    qv_Physics_AttachChild(parent, lump, &a, &a, 0, kQvJointTypeBall);
    lump->ownerType = (lump->ownerType & ~0xFF00u) | (static_cast<std::uint32_t>(tag) << 8);
    object->stateMarker = tag;
    return lump;
}

// A ball joint with two angle ranges (min..max twice) about the piece's two axes; when the engine cannot
// make it, one limit of `fallback` degrees between the piece's first axis and the parent's.
void SetTwoRangeJoint(QV::Lump* piece, QV::Lump* parent, const qvV3& anchor, const qvV3& axis2, const qvV3& axis1,
                      const qvV3* parentAxis, float range, float fallback) {
    const qvRangedBallAxes axes{&axis2, &axis1, parentAxis, nullptr};
    const qvRangedBallAngles angles{fallback, -range, range, -range, range};
    if (qv_Physics_SetRangedBallJoint(piece, parent, &anchor, &anchor, axes, angles) == 0) return;
    qv_Physics_SetLimitedJoint(piece, parent, &anchor, &anchor, parentAxis, &axis2, &axis2, parentAxis, fallback);
}

}  // namespace

int CPedBodyForm::OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float limit,
                          const qvHierarchyRowDescription* rows) {
    (void)body, (void)other, (void)angular, (void)limit, (void)rows;
    return kQvConstraintKeep;
}

void CPedBodyForm::BoneChainBounds(int slot, qvBox& bounds, std::vector<int>& bones) const {
    bones.clear();
    bounds = {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    const std::uint8_t root = SlotBone(slot);
    if (!m_model || root == kNoBone) return;
    for (int b = root; b >= 0; b = qv_Skeleton_NextInSubtree(m_model, b, root)) bones.push_back(b);
    qv_Skeleton_GetBonesBox(&bounds, m_model, static_cast<int>(bones.size()), bones.data(), kFirmWeight);
}

namespace {

// The building of one limb template: a holder standing for the body while the pieces are jointed to it,
// then the finished pieces made the template of a type on the ped pieces' pool.
class LimbBuild {
public:
    explicit LimbBuild(qvShape* bodyShape) : m_holder(new QV::Lump("ped limb holder")) {
        // The holder only needs a body to joint to; without the body's shape a small capsule stands in.
        qvShape* own = bodyShape ? nullptr : CapsuleShape({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, kDefaultLimbRadius);
        auto* object = new qvDynSimpleObject();
        qv_DynSimpleObject_Attach(object, 1.0f, m_holder, bodyShape ? bodyShape : own);
        if (m_holder->physicsObject != object) delete object;
        if (own) own->Release();  // the body holds it
    }
    ~LimbBuild() {
        // The holder's body, and those of any piece still under it (a build that failed half-way), are
        // deleted with their lumps, deepest first; a lump does not delete its body itself.
        std::vector<QV::Lump*> lumps;
        for (QV::Lump* l = m_holder; l; l = l->NextInSubtree(m_holder)) lumps.push_back(l);
        for (auto it = lumps.rbegin(); it != lumps.rend(); ++it) {
            if (!(*it)->physicsObject) continue;
            qv_Physics_RemoveFromWorld(*it, ~0u);
            qv_Lump_DestroyPhysics(*it, true);
        }
        delete m_holder;
    }
    LimbBuild(const LimbBuild&) = delete;
    LimbBuild& operator=(const LimbBuild&) = delete;

    QV::Lump* Holder() const { return m_holder->physicsObject ? m_holder : nullptr; }

    // Takes the pieces out of the world (deepest first, so that their joints keep their kinds), gives them
    // the piece flags, detaches the root from the holder and makes it the template of a new type on the
    // pool (each piece with its own entry). Null, deleting the pieces, when an entry cannot be had.
    qvDynAccessoryType* Finish(QV::Lump* root, const char* name, int pool) {
        std::vector<QV::Lump*> pieces;
        for (QV::Lump* l = root; l; l = l->NextInSubtree(root)) pieces.push_back(l);
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) qv_Physics_RemoveFromWorld(*it, ~0u);
        for (QV::Lump* l : pieces) {
            qvPhysicsObject* body = l->physicsObject;
            if (!body) continue;
            body->stateFlags2 = (body->stateFlags2 | kPieceStateSet) & ~kPieceStateCleared;
            body->restAngularThreshold = kRestThreshold;
        }
        root->Detach();
        QV::Lump::SetOwnerTypeRecursive(root, CPedBodyForm::kLimbGroup);
        auto* type = new qvDynAccessoryType();
        type->typeName = name;
        bool bound = type->AdoptTemplate(root, pool);
        for (std::size_t i = 1; bound && i < pieces.size(); ++i)
            if (pieces[i]->physicsObject) bound = type->AdoptTemplateChild(pieces[i], pool);
        if (!bound) {
            type->Release();  // the template and its entries go with it
            return nullptr;
        }
        root->flags |= CPedBodyForm::kLimbTemplateLumpFlag;
        type->AddPoolFlags(kQvPoolEntryRecorded);
        return type;
    }

private:
    QV::Lump* m_holder;
};

const char* BoneName(const QV::Model* model, int bone) {
    const QV::ModelSkeleton* skeleton = model ? qv_Model_GetSkeleton(model) : nullptr;
    return skeleton && bone >= 0 && bone < static_cast<int>(skeleton->bones.size())
               ? skeleton->bones[static_cast<std::size_t>(bone)].name
               : "";
}

}  // namespace

qvDynAccessoryType* CPedBodyForm::BuildLeg(int pool, int slot, int side, bool noLegs) {
    const int hip = SlotBone(slot) == kNoBone ? -1 : SlotBone(slot);
    if (!m_model || pool < 0 || hip < 0 || !m_bodyShape || !m_bodyShape->forms) return nullptr;
    const int knee = qv_Skeleton_GetFirstChild(m_model, hip);
    const int ankle = knee >= 0 ? qv_Skeleton_GetFirstChild(m_model, knee) : -1;
    qvV3 hipAt{}, kneeAt{}, ankleAt{};
    if (knee < 0 || !qv_Skeleton_GetBindPosition(&hipAt, hip, m_model) || !qv_Skeleton_GetBindPosition(&kneeAt, knee, m_model)) {
        qv_Log("PEDS: leg bone %s has no knee below it: no leg template", BoneName(m_model, hip));
        return nullptr;
    }
    const float thighLength = Length(Sub(kneeAt, hipAt));
    float shinLength = thighLength;
    if (ankle >= 0 && qv_Skeleton_GetBindPosition(&ankleAt, ankle, m_model)) shinLength = Length(Sub(ankleAt, kneeAt));
    float radius = m_bodyShape->forms->poly.rounding * 0.5f;
    const float reach = std::max(std::fabs(hipAt.x), std::fabs(hipAt.z));
    if (reach < radius + kThighClearance) radius = reach - kThighClearance;
    const qvV3 top = ToBodyFrame(hipAt);
    const qvV3 middle{top.x, top.y - thighLength, top.z};
    const qvV3 bottom{middle.x, middle.y - shinLength, middle.z};
    const float mass = kLegPieceMassShare * m_pedMass;

    LimbBuild build(m_bodyShape);
    QV::Lump* holder = build.Holder();
    if (!holder) return nullptr;
    const std::uint8_t s = static_cast<std::uint8_t>(side);
    const qvV3 thighCentre{top.x, (top.y + middle.y) * 0.5f, top.z};
    QV::Lump* thigh = MakePiece(holder, BoneName(m_model, hip), top, middle, radius, mass, thighCentre,
                                static_cast<std::uint8_t>(kThighTag + s));
    if (!thigh) return nullptr;
    const qvV3 hipParentAxis = Unit({0.0f, -1.0f, 0.2f});
    SetTwoRangeJoint(thigh, holder, top, {0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, &hipParentAxis, kHipLimit, kHipLimit);
    const qvV3 shinCentre{middle.x, kShinMassAtKnee * middle.y + (1.0f - kShinMassAtKnee) * bottom.y, middle.z};
    QV::Lump* shin = MakePiece(thigh, kShinName, middle, bottom, radius, mass, shinCentre, static_cast<std::uint8_t>(kShinTag + s));
    if (!shin) return nullptr;
    const qvV3 hinge{1.0f, 0.0f, 0.0f};
    const qvV3 down{0.0f, -1.0f, 0.0f};
    qv_Physics_SetLimitedJoint(shin, thigh, &middle, &middle, &hinge, &hinge, &down, &kKneeDirection, kKneeLimit);
    const float weakness = SlotWeakness(slot);
    if (weakness > 0.0f) qv_JointWeakness_SetForce(noLegs ? shin : thigh, noLegs ? thigh : holder, weakness, this);
    return build.Finish(thigh, side == 0 ? "Ped left leg" : "Ped right leg", pool);
}

qvDynAccessoryType* CPedBodyForm::BuildArm(int pool, int slot, int side) {
    const int shoulder = SlotBone(slot) == kNoBone ? -1 : SlotBone(slot);
    if (!m_model || pool < 0 || shoulder < 0) return nullptr;
    const int elbow = qv_Skeleton_GetFirstChild(m_model, shoulder);
    const int hand = elbow >= 0 ? qv_Skeleton_GetFirstChild(m_model, elbow) : -1;
    qvV3 shoulderAt{}, handAt{};
    if (hand < 0 || !qv_Skeleton_GetBindPosition(&shoulderAt, shoulder, m_model) ||
        !qv_Skeleton_GetBindPosition(&handAt, hand, m_model)) {
        qv_Log("PEDS: arm bone %s has no hand two bones below it: no arm template", BoneName(m_model, shoulder));
        return nullptr;
    }
    // Both arms take the right arm's thickness.
    qvBox chain{};
    std::vector<int> bones;
    BoneChainBounds(5, chain, bones);
    float radius = (chain.max.z - chain.min.z) * 0.5f;
    if (!HasDepth(radius)) radius = kDefaultLimbRadius;
    const qvV3 a = ToBodyFrame(shoulderAt);
    const qvV3 b = ToBodyFrame(handAt);
    const qvV3 d = Sub(b, a);
    const float across = std::sqrt(d.x * d.x + d.z * d.z);
    float elevation = 0.0f;
    if (across < 1e-6f) {
        elevation = d.y >= 0.0f ? 90.0f : -90.0f;
    } else {
        elevation = std::atan2(d.y, across) * 57.29578f;
    }
    m_armAngle = elevation + kArmAngleOffset;

    LimbBuild build(m_bodyShape);
    QV::Lump* holder = build.Holder();
    if (!holder) return nullptr;
    const qvV3 centre{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
    QV::Lump* arm = MakePiece(holder, BoneName(m_model, shoulder), a, b, radius, kSmallPieceMassShare * m_pedMass, centre,
                              static_cast<std::uint8_t>(kArmTag + side));
    if (!arm) return nullptr;
    const qvV3 along = Unit(d);
    qvV3 across1 = Cross(along, {0.0f, 1.0f, 0.0f});
    if (Length(across1) < 1e-4f) across1 = Cross(along, {1.0f, 0.0f, 0.0f});
    SetTwoRangeJoint(arm, holder, a, along, Unit(across1), nullptr, kShoulderLimit, kShoulderLimit);
    const float weakness = SlotWeakness(slot);
    if (weakness > 0.0f) qv_JointWeakness_SetForce(arm, holder, weakness, this);
    return build.Finish(arm, side == 0 ? "Ped left arm" : "Ped right arm", pool);
}

qvDynAccessoryType* CPedBodyForm::BuildHead(int pool) {
    const int head = SlotBone(kHeadSlot) == kNoBone ? -1 : SlotBone(kHeadSlot);
    qvV3 headAt{};
    if (!m_model || pool < 0 || head < 0 || !qv_Skeleton_GetBindPosition(&headAt, head, m_model)) return nullptr;
    qvBox chain{};
    std::vector<int> bones;
    BoneChainBounds(kHeadSlot, chain, bones);
    const qvV3 headInFrame = ToBodyFrame(headAt);
    qvV3 a{}, b{};
    float radius = kDefaultLimbRadius;
    if (IsEmpty(chain) || !HasDepth((chain.max.z - chain.min.z) * 0.5f)) {
        // No vertex belongs firmly to the head: a small capsule standing on the head bone.
        a = {headInFrame.x, headInFrame.y + radius, headInFrame.z};
        b = {headInFrame.x, headInFrame.y + 3.0f * radius, headInFrame.z};
    } else {
        const qvBox box = BoxInBodyFrame(chain);
        radius = (box.max.z - box.min.z) * 0.5f;
        const float cx = (box.min.x + box.max.x) * 0.5f;
        const float cz = (box.min.z + box.max.z) * 0.5f;
        const float top = box.max.y - radius;
        const float low = std::min(std::max(box.min.y, headInFrame.y) + radius, top - kHeadTopGap);
        a = {cx, low, cz};
        b = {cx, top, cz};
    }

    LimbBuild build(m_bodyShape);
    QV::Lump* holder = build.Holder();
    if (!holder) return nullptr;
    const qvV3 centre{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
    QV::Lump* piece = MakePiece(holder, BoneName(m_model, head), a, b, radius, kSmallPieceMassShare * m_pedMass, centre, kHeadTag);
    if (!piece) return nullptr;
    const qvV3 up{0.0f, 1.0f, 0.0f};
    SetTwoRangeJoint(piece, holder, headInFrame, up, {0.0f, 0.0f, 1.0f}, &up, kHeadLimit, kHeadLimit);
    const float weakness = SlotWeakness(kHeadSlot);
    if (weakness > 0.0f) qv_JointWeakness_SetForce(piece, holder, weakness, this);
    return build.Finish(piece, "Ped head", pool);
}

qvDynAccessoryType* CPedBodyForm::BuildSegment(int pool, int slot, int childSlot, int side) {
    const int from = SlotBone(slot) == kNoBone ? -1 : SlotBone(slot);
    const int to = SlotBone(childSlot) == kNoBone ? -1 : SlotBone(childSlot);
    qvV3 fromAt{}, toAt{};
    if (!m_model || pool < 0 || from < 0 || to < 0 || !m_bodyShape || !m_bodyShape->forms ||
        !qv_Skeleton_GetBindPosition(&fromAt, from, m_model) || !qv_Skeleton_GetBindPosition(&toAt, to, m_model))
        return nullptr;
    const qvV3 a = ToBodyFrame(fromAt);
    const qvV3 b = ToBodyFrame(toAt);
    LimbBuild build(m_bodyShape);
    QV::Lump* holder = build.Holder();
    if (!holder) return nullptr;
    const qvV3 centre{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
    QV::Lump* piece = MakePiece(holder, BoneName(m_model, from), a, b, m_bodyShape->forms->poly.rounding * 0.5f,
                                kSmallPieceMassShare * m_pedMass, centre, static_cast<std::uint8_t>(kShinTag + side));
    if (!piece) return nullptr;
    const qvV3 hinge{1.0f, 0.0f, 0.0f};
    const qvV3 down{0.0f, -1.0f, 0.0f};
    qv_Physics_SetLimitedJoint(piece, holder, &a, &a, &hinge, &hinge, &down, &kKneeDirection, kKneeLimit);
    const float weakness = SlotWeakness(6 + side);
    if (weakness > 0.0f) qv_JointWeakness_SetForce(piece, holder, weakness, this);
    return build.Finish(piece, "Ped segment", pool);
}
