// The body form's physics templates: the reference frame, the upright body shapes and the body box.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/content/skin/qv_RootMotion.h"
#include "engine/content/skin/qv_SkeletonQueries.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "game/peds/CPedBodyForm.h"
#include "game/pedtypes/CLuaPedTypeParameters.h"

namespace {

// Every vertex that a bone moves at all counts for the bounds of the upright shapes.
constexpr float kAnyWeight = 1e-6f;
// How much of the height the rounding may take, and how far below the root the shape reaches.
constexpr float kRadiusShareOfHeight = 0.9f;
constexpr float kBelowRootShare = 0.6f;
// Used twice in the body box's bottom: it stands this far above the lump's lowest point, but no
// higher than this in model space. A lowest point of -0.05 gives 0.05; one of 0.3 gives 0.1, not
// 0.4.
constexpr float kBoxFloor = 0.1f;
constexpr float kPlateRadius = 0.1f;
constexpr float kPlateAbove = 0.4f;
constexpr float kPlateHeight = 0.6f;
constexpr float kPlateHalfLength = 0.8f;

// One inverted axis is enough. A flat box, with min equal to max, does not count as empty.
bool IsEmpty(const qvBox& b) { return b.min.x > b.max.x || b.min.y > b.max.y || b.min.z > b.max.z; }

// A new shape of one rounded form through the four points.
qvShape* RoundedShape(const qvV3 (&points)[4], float radius) {
    const int args[3] = {4, 0, 0};
    qvForm* form = qv_Form_Create(QV_FORM_ROUNDED_POLYHEDRON, args);
    if (!form) return nullptr;
    for (int i = 0; i < 4; ++i) form->poly.points[i] = points[i];
    form->poly.rounding = radius;
    // Must follow the points and the rounding, as the derived data is worked out from them.
    qv_Form_UpdateDerived(form);
    qvShape* shape = qv_Shape_CreateFromForm(form);
    form->Release();  // the shape holds it now
    // BuildBodyBox and PlateShape read the bounds of shapes made here, so they must be current on
    // return.
    if (shape) shape->RefreshBounds();
    return shape;
}

// The four points of an upright rounded shape over x0..x1, z0..z1 from low to top.
void UprightPoints(float low, float top, float radius, bool alongZ, float centre, qvV3 (&out)[4]) {
    // The points are inset by the radius because the rounding adds it back: low 0, top 1.8 and
    // radius 0.2 put them at heights 0.2 and 1.6. They lie one radius either side of zero along
    // the chosen axis; centre shifts only the other, thinner axis.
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

qvV3 CPedBodyForm::ToReferenceFrame(const qvV3& p) const {
    // Row 3 is the frame's origin and rows 0 to 2 are its axes. Taking off the origin and
    // projecting on each axis inverts the frame as long as the axes are unit length and at right
    // angles.
    const qvM34& f = m_referenceFrame;
    const qvV3 d{p.x - f.m[3][0], p.y - f.m[3][1], p.z - f.m[3][2]};
    return {d.x * f.m[0][0] + d.y * f.m[0][1] + d.z * f.m[0][2], d.x * f.m[1][0] + d.y * f.m[1][1] + d.z * f.m[1][2],
            d.x * f.m[2][0] + d.y * f.m[2][1] + d.z * f.m[2][2]};
}

qvBox CPedBodyForm::BoxInReferenceFrame(const qvBox& box) const {
    qvBox b{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    // The bits of c pick the corner: 5 is max x, min y, max z. All eight are needed because under
    // a rotation any corner can become an extreme; the result encloses the turned box and may be
    // larger than it.
    for (int c = 0; c < 8; ++c) {
        const qvV3 p = ToReferenceFrame({(c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y,
                                         (c & 4) ? box.max.z : box.min.z});
        b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
        b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
    }
    return b;
}

void CPedBodyForm::BuildPhysics(const CLuaPedTypeParameters& parameters) {
    // Built once per form: a later call with other parameters changes neither the mass nor the
    // shapes.
    if (m_physicsBuilt) return;
    m_physicsBuilt = true;
    if (m_model) {
        const auto name = [this](int slot) {
            const std::string& n = m_slotNames[static_cast<std::size_t>(slot)];
            return n.empty() ? nullptr : n.c_str();
        };
        // The frame has to be set first, since both builders below measure in it. An unnamed slot
        // is passed as null.
        qv_Skeleton_GetBoneFrame(&m_referenceFrame, m_model, {0.0f, 0.0f, 1.0f}, name(kTorsoSlots[0]), name(kTorsoSlots[1]),
                                 name(kTorsoSlots[2]), m_frameOffsets.data());
    }
    m_pedMass = parameters.PedMass;
    // The shapes come before the box, which may borrow the body shape's depth.
    BuildBodyShapes();
    BuildBodyBox();
    // left out(dynamics): the body's simple dynamic object (mass "PedMass", the body box, flag words 0x10 and
    // 0x20040, rest threshold 0.08, physics flag 4, collision parameter 2) and the body accessory type built
    // from it with pool flag 0x40000; the limb templates and the lower half's body and accessory type.
}

void CPedBodyForm::BuildBodyShapes() {
    const auto bone = [this](int slot) {
        const std::uint8_t b = m_slotBones[static_cast<std::size_t>(slot)];
        return b == kNoBone ? -1 : static_cast<int>(b);
    };
    // The order matters: the first two bones alone make the lower half, index 2 is the chest end
    // of the torso axis, and the optional bone stands last so that a count of 4 drops it.
    const int bones[5] = {bone(kPelvisSlot), bone(kTorsoSlots[0]), bone(kTorsoSlots[1]), bone(kHeadSlot),
                          bone(kTorsoSlots[2])};
    qvV3 pelvis{}, chest{};
    if (m_model && qv_Skeleton_GetBindPosition(&pelvis, bones[0], m_model) &&
        qv_Skeleton_GetBindPosition(&chest, bones[2], m_model)) {
        const qvV3 d{chest.x - pelvis.x, chest.y - pelvis.y, chest.z - pelvis.z};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // With pelvis and chest at the same point there is no direction, so the axis keeps its
        // earlier value.
        if (length > 0.0f) m_torsoAxis = {d.x / length, d.y / length, d.z / length};
    }
    if (m_bodyShape) m_bodyShape->Release();
    if (m_lowerHalfShape) m_lowerHalfShape->Release();
    m_bodyShape = BuildRoundedShape(bones, bones[4] >= 0 ? 5 : 4);
    m_lowerHalfShape = BuildRoundedShape(bones, 2);
    // left out(dynamics): the body's moments of inertia for 0.6 x "PedMass" (the shape's inertia routine).
}

qvShape* CPedBodyForm::BuildRoundedShape(const int* bones, int count) const {
    if (!m_model || count <= 0) return nullptr;
    std::vector<int> listed;
    // Slots without a bone are skipped, so the shape is built from those the skeleton does have;
    // with none there is no shape.
    for (int i = 0; i < count; ++i)
        if (bones[i] >= 0) listed.push_back(bones[i]);
    if (listed.empty()) return nullptr;
    qvBox model{};
    qv_Skeleton_GetBonesBox(&model, m_model, static_cast<int>(listed.size()), listed.data(), kAnyWeight);
    if (IsEmpty(model)) return nullptr;
    // The clamp to the model's bounds is done in model space, so it has to come before the change
    // to the reference frame.
    model.min = {std::max(model.min.x, m_model->boundMin.x), std::max(model.min.y, m_model->boundMin.y),
                 std::max(model.min.z, m_model->boundMin.z)};
    model.max = {std::min(model.max.x, m_model->boundMax.x), std::min(model.max.y, m_model->boundMax.y),
                 std::min(model.max.z, m_model->boundMax.z)};
    const qvBox b = BoxInReferenceFrame(model);
    qvV3 root{};
    qv_Skeleton_GetBindPosition(&root, 0, m_model);
    const float rootY = root.y - m_referenceFrame.m[3][1];
    const float halfX = (b.max.x - b.min.x) * 0.5f;
    const float halfZ = (b.max.z - b.min.z) * 0.5f;
    qvV3 points[4];
    float r = 0.0f;
    // The thinner horizontal axis sets the radius and the points spread along the other one; a tie
    // spreads them along z.
    if (halfX <= halfZ) {
        // The cap keeps the upper points above the lower ones on a squat box: height 1.0 and halfX
        // 0.6 give radius 0.45, not 0.6, so over 0 to 1.0 the points sit at 0.45 and 0.55.
        r = std::min(halfX, kRadiusShareOfHeight * (b.max.y - b.min.y) * 0.5f);
        // Reaches below the root even if the bones' vertices do not: root height 0, halfX 0.2 and
        // a box bottom of -0.05 give -0.12.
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
    // Cleared at once because the early return below would otherwise leave a released pointer for
    // PlateShape to use.
    m_bodyBox = nullptr;
    qvBox bounds{};
    if (!m_bodyLump || QV::Lump::GetHierarchyBounds(m_bodyLump, &bounds, nullptr) != 0 || IsEmpty(bounds)) return;
    const qvBox b = BoxInReferenceFrame(bounds);
    // The bottom is taken before the frame's height comes off (the feet stand at the model's floor).
    const float bottom = std::min(bounds.min.y + kBoxFloor, kBoxFloor) - m_referenceFrame.m[3][1];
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
        // True when the bounds reach more than twice as far to positive z as to negative: -0.2 to
        // 0.5 passes, as 0.5 is over 0.4. Depth and centre then come from the body shape, whose
        // bounds are in the same frame.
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
    // Made on first request and kept. Without a body box the answer is null and nothing is stored,
    // so a later call can still succeed. The member itself is returned, with no reference added
    // for the caller.
    if (m_plateShape || !m_bodyBox) return m_plateShape;
    // A copy, so that adding the plate leaves the body box as it was.
    m_plateShape = qv_Shape_Clone(m_bodyBox);
    if (!m_plateShape) return nullptr;
    // Heights count from the bottom of the body box: a bottom at -0.9 puts the plate's points at
    // -0.5 and 0.1.
    const float b = m_bodyBox->bounds.min.y + kPlateAbove;
    const float cz = (m_bodyBox->bounds.min.z + m_bodyBox->bounds.max.z) * 0.5f;
    const qvV3 points[4] = {{0.0f, b, cz + kPlateHalfLength},
                            {0.0f, b, cz - kPlateHalfLength},
                            {0.0f, b + kPlateHeight, cz + kPlateHalfLength},
                            {0.0f, b + kPlateHeight, cz - kPlateHalfLength}};
    const int args[3] = {4, 0, 0};
    // If the form can't be made, the result is a plain copy of the body box, and that is what
    // later calls get too.
    if (qvForm* plate = qv_Form_Create(QV_FORM_ROUNDED_POLYHEDRON, args)) {
        for (int i = 0; i < 4; ++i) plate->poly.points[i] = points[i];
        plate->poly.rounding = kPlateRadius;
        qv_Form_UpdateDerived(plate);
        m_plateShape->AppendForm(plate);
        plate->Release();
    }
    // Must come after the append for the bounds to take in the plate.
    m_plateShape->RefreshBounds();
    return m_plateShape;
}
