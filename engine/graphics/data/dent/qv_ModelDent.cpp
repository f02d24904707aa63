// Model dents and their replay records.
#include "engine/graphics/data/dent/qv_ModelDent.h"
#include "engine/graphics/data/decal/qv_ArrayModels.h"

#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelHandles.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormClosest.h"
#include "engine/maths/forms/qv_FormPair.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_FormSweep.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/platform/qv_LittleEndian.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Dents shallower than this do nothing.
constexpr float kShallowest = 0.05f;
constexpr float kPi = 3.14159265f;
// The record's head: handle, direction, step; its size callback answers the vertex count + 23.
constexpr std::size_t kHeadBytes = 20;
// The 20 bytes of the head plus 3 more: 10 vertices fill 30 bytes, the size callback answers 33,
// and qv_Dent_Apply allocates 36.
constexpr int kSizeBeyondAmounts = 23;

// A wireframe is chosen by its point count, the other kinds by type from the table. The range
// check comes before the lookup because the type is used directly as an index. Null means the form
// cannot dent.
qvFormClosestPointFn ClosestPointOf(const qvForm& form) {
    if (form.type == QV_FORM_WIREFRAME) {
        if (form.poly.num_points == 2) return qv_Form_ClosestPointSegment;
        return form.poly.num_points >= 1 ? qv_Form_ClosestPointVertex : nullptr;
    }
    if (form.type < 0 || form.type >= kQvFormKinds) return nullptr;
    return qv_FormClosestPointTable[form.type];
}

float Axis(const qvV3& v, int i) { return qv_V3_Component(v, i); }

// The lowest value of the box along u, and the highest.
float Lowest(const qvBox& box, const qvV3& u) {
    float sum = 0.0f;
    // Each axis contributes the box face that makes the sum smallest, so one pass finds the
    // extreme corner. For u = (0, -1, 0) and y from 2 to 5 it takes the 5 and gives -5.
    for (int i = 0; i < 3; ++i) sum += Axis(u, i) * (Axis(u, i) > 0.0f ? Axis(box.min, i) : Axis(box.max, i));
    return sum;
}
float Highest(const qvBox& box, const qvV3& u) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) sum += Axis(u, i) * (Axis(u, i) > 0.0f ? Axis(box.max, i) : Axis(box.min, i));
    return sum;
}

// The same position always varies the same way: a hash of the raw bits of its coordinates.
float JitterOf(const qvV3& v) {
    std::uint32_t x, y, z;
    std::memcpy(&x, &v.x, 4);
    std::memcpy(&y, &v.y, 4);
    std::memcpy(&z, &v.z, 4);
    // Keeps 24 bits, which a float holds exactly, so the result runs from -1 for a hash of 0 to
    // just under 1.
    const std::uint32_t h = ((x ^ y ^ z) * 1664525u + 7271263u) & 0xFFFFFFu;
    return 2.0f * static_cast<float>(h) / 16777216.0f - 1.0f;
}

void WriteF32(std::uint8_t* at, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    QV::LittleEndian::WriteU32(at, bits);
}
float ReadF32(const std::uint8_t* at) {
    const std::uint32_t bits = QV::LittleEndian::ReadU32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int SizeCallback(const void* object, const void* payload) { return qv_Dent_RecordSize(object, payload); }
void PlayCallback(qvARSessionType*, const void* payload, const qvARBlendContext*, void*, float direction) {
    qv_Dent_Play(payload, direction);
}

}  // namespace

// A cheap test on boxes that lets qv_Dent_Apply skip the vertex loop. False only means that the
// dent could not be ruled out; the loop then decides for each vertex.
bool qv_Dent_IsOutOfReach(const qvDentDesc* desc, const qvBox& box, float reach, float radius) {
    QV_ASSERT_MSG(desc, "qv_Dent_IsOutOfReach needs its desc");
    const float a = reach == 0.0f ? desc->depth * desc->scale : reach;
    const qvForm& form = *desc->form;
    const qvV3& direction = *desc->direction;
    if (qv_Form_IsHalfSpace(form.type)) {
        qvPlane plane = form.half.plane;
        if (form.type == QV_FORM_ALIGNED_HALF_SPACE) qv_Plane_FromAligned(&plane, form.aligned.axis, form.aligned.offset);
        qvV3 corner;
        // Picks the box corner lowest along the plane's normal, the one closest to the half space
        // or deepest in it.
        for (int i = 0; i < 3; ++i) qv_V3_ComponentRef(corner, i) = Axis(plane.n, i) > 0.0f ? Axis(box.min, i) : Axis(box.max, i);
        // A point at height h above the plane lies h·(direction·n) in front of it along the
        // direction. With the direction equal to the normal, a corner 2 above and a reach of 0.5,
        // the box is out of reach.
        return a < qv_V3_Dot(direction, plane.n) * (qv_V3_Dot(plane.n, corner) - plane.d);
    }
    const qvBox* bounds = form.Bounds();
    if (!bounds) return false;
    // Compares the reach with the gap along the direction: a box starting at 3 and a form ending
    // at 2 leave a gap of 1, too far for a reach of 0.5.
    if (a < Lowest(box, direction) - Highest(*bounds, direction)) return true;
    const qvV3 offset = {(box.min.x + box.max.x - bounds->min.x - bounds->max.x) * 0.5f,
                         (box.min.y + box.max.y - bounds->min.y - bounds->max.y) * 0.5f,
                         (box.min.z + box.max.z - bounds->min.z - bounds->max.z) * 0.5f};
    qvV3 side;
    // What remains of the centre-to-centre offset is purely sideways and serves as the axis for
    // the lateral test.
    qv_V3_RemoveComponent(&side, offset, direction);
    const float length = qv_V3_Length(side);
    // Centres in line along the direction give no sideways axis to normalise, so the box counts as
    // reachable.
    if (!(length > 0.0f)) return false;
    qv_V3_Scale(&side, 1.0f / length);
    return Lowest(box, side) - Highest(*bounds, side) > radius;
}

// Works on the model's vertices when there is geometry, otherwise on the single free point. Bounds
// test, busy flag, record and flush apply to models only.
bool qv_Dent_Apply(qvDentDesc* desc, QV::Model* model, qvV3* point) {
    QV::ModelGeometry* geometry = model ? model->geometry : nullptr;
    if ((!geometry && !point) || !desc->form || !desc->direction) return false;
    const float a = desc->depth * desc->scale;
    // Written as a negation so that a NaN is turned away too. Passing it also means that depth and
    // scale are not zero, which the divisions below rely on.
    if (!(a >= kShallowest)) return false;
    // The closest-point functions receive only the output and the point; the form reaches them
    // through this scope, which must therefore outlive the loop.
    qvFormClosestPointScope scope(desc->form);
    desc->maxMoved = 0.0f;
    const qvFormClosestPointFn closest = ClosestPointOf(*desc->form);
    if (!closest) return false;

    qvV3* vertices = point;
    std::size_t count = 1;
    std::vector<std::uint8_t> record;
    std::uint8_t* amounts = nullptr;
    // Before jitter an amount is at most depth, and jitter adds at most jitter, so 255 steps span
    // the whole range. Depth 1 with jitter 0.275 gives steps of 0.005.
    const float step = (desc->jitter + desc->depth) / 255.0f;
    if (geometry) {
        if (qv_Dent_IsOutOfReach(desc, {model->boundMin, model->boundMax}, a, desc->radius)) {
            desc->outOfReach = 1;
            return false;
        }
        desc->outOfReach = 0;
        geometry->flags |= QV::kModelGeometry_Busy;
        vertices = geometry->positions.data();
        count = geometry->positions.size();
        if (desc->record) {
            // Room for the record as the replay copies it (its size rounded up to whole words).
            record.assign((count + kSizeBeyondAmounts + 3) & ~std::size_t{3}, 0);
            // The handle is taken out with the vertex count. The size callback and playback get
            // that count back from the handle, as the record does not store it.
            QV::LittleEndian::WriteU32(record.data(), qv_Model_GetLiveHandle(model, static_cast<std::uint32_t>(count)));
            WriteF32(record.data() + 4, desc->direction->x);
            WriteF32(record.data() + 8, desc->direction->y);
            WriteF32(record.data() + 12, desc->direction->z);
            WriteF32(record.data() + 16, step);
            amounts = record.data() + kHeadBytes;
        }
    }

    const qvV3& direction = *desc->direction;
    // Capped at 1 so that jitter can shrink a push to nothing but never reverse it. Jitter 0.2 at
    // depth 1 varies a push by up to 20 percent.
    const float spread = desc->jitter / desc->depth < 1.0f ? desc->jitter / desc->depth : 1.0f;
    desc->maxIndex = 0;
    for (std::size_t i = 0; i < count; ++i) {
        qvV3& v = vertices[i];
        qvV3 c;
        closest(&c, v);
        const qvV3 d = {v.x - c.x, v.y - c.y, v.z - c.z};
        float e = qv_V3_Dot(direction, d);
        if (e > a) continue;
        const float squared = qv_V3_Dot(d, d);
        // Pythagoras: an offset of length 5 with e = 3 lies 4 to the side. The comparison keeps
        // rounding from putting a negative number under the root.
        const float f = e * e >= squared ? 0.0f : std::sqrt(squared - e * e);
        if (f > desc->radius) continue;
        if (e < 0.0f) {
            if (e < -desc->backDepth) continue;
            // Comes after f is computed, which needs the true e. From here a vertex behind the
            // surface gets the full push for its lateral distance.
            e = 0.0f;
        }
        float falloff = 0.0f;
        // Gives 1 at the centre, 0.5 at half the radius and 0 at the radius. With a radius of 0
        // the fall-off stays 0 and nothing moves.
        if (desc->radius > 0.0f) falloff = (1.0f - std::sin((f / desc->radius - 0.5f) * kPi)) * 0.5f;
        if (falloff < 0.0f) falloff = 0.0f;
        // Dividing by scale keeps the largest push at depth, while scale stretches the reach.
        // Depth 1 and scale 2 reach 2 units, yet a vertex on the surface moves by 1.
        float m = (a - e) / desc->scale * falloff;
        // The hash must see the position before the push, so this precedes the move.
        if (spread != 0.0f) m += m * spread * JitterOf(v);
        if (amounts) {
            // Rounds to the nearest step: 0.012 with steps of 0.005 gives 2.4, stored as 2.
            const float steps = m / step + 0.5f;
            const std::uint32_t whole = steps >= 255.0f ? 255u : (steps > 0.0f ? static_cast<std::uint32_t>(steps) : 0u);
            amounts[i] = static_cast<std::uint8_t>(whole);
            // The model moves by the rounded amount, the same one the record holds, so that
            // playback repeats this dent and not a slightly different one.
            m = static_cast<float>(whole) * step;
        }
        if (m > desc->maxMoved) {
            desc->maxMoved = m;
            desc->maxIndex = static_cast<std::int32_t>(i);
        }
        qv_V3_AddScaled(&v, direction, m);
    }

    if (geometry) {
        // A dent that moved nothing leaves no record. Without a registered type the dent still
        // stays on the model, only unrecorded.
        if (amounts && desc->maxMoved > 0.0f) {
            if (qvARSessionType* type = qv_AR_GetDentType()) qv_AR_RecordEvent(type, nullptr, record.data());
        }
        // Runs even when no vertex moved, because the geometry was already flagged busy.
        qv_Model_FlushEdits(model);
    }
    return desc->maxMoved > 0.0f;
}

bool qv_Dent_Model(qvDentDesc* desc, QV::Model* model) { return qv_Dent_Apply(desc, model, nullptr); }
bool qv_Dent_Point(qvDentDesc* desc, qvV3* point) { return qv_Dent_Apply(desc, nullptr, point); }

void qv_Dent_LimitBySweep(qvDentDesc* desc, const qvShape* shape) {
    if (!shape || !desc->form || !desc->direction) return;
    // A one-form shape that borrows the form: neither linked into its list nor counted. The form's link
    // to the rest of its own shape is set aside meanwhile, so the borrowed shape holds the form alone.
    qvForm* form = const_cast<qvForm*>(desc->form);
    qvForm* const next = form->next;
    // The caller's form is changed here despite its const pointer: until the link is restored,
    // anything walking its own shape's list would find it ending at this form.
    form->next = nullptr;
    qvShape alone;
    alone.forms = form;
    alone.UpdateBounds(false);
    if (qv_Shape_Intersects(alone, *shape, nullptr, nullptr)) {
        // With no depth left, a following qv_Dent_Apply returns false at its shallowness check.
        desc->depth = 0.0f;
    } else {
        qvV3 move;
        qv_V3_ScaleTo(&move, *desc->direction, desc->scale * desc->depth);
        const float t = qv_Shape_SweepFraction(shape, &alone, move);
        // t is the part of the move made before contact: depth 2 with t = 0.25 becomes 0.5. A free
        // sweep leaves the depth alone.
        if (t < 1.0f) desc->depth *= t;
    }
    // Empties the temporary shape before it is destroyed, since the form belongs to the caller.
    alone.forms = nullptr;
    form->next = next;
}

qvARSessionType* qv_Dent_RegisterRecordType() {
    qvARSessionType* type = qv_AR_RegisterDentType();
    if (type) qv_AR_SetSessionTypeCallbacks(type, SizeCallback, nullptr, PlayCallback, nullptr);
    return type;
}

int qv_Dent_RecordSize(const void* /*object*/, const void* record) {
    std::uint32_t count = 0;
    qv_Model_FindLiveHandle(QV::LittleEndian::ReadU32(static_cast<const std::uint8_t*>(record)), &count);
    return static_cast<int>(count) + kSizeBeyondAmounts;
}

void qv_Dent_Play(const void* record, float factor) {
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    std::uint32_t count = 0;
    QV::Model* model = qv_Model_FindLiveHandle(QV::LittleEndian::ReadU32(bytes), &count);
    // A model gone, or remade with another vertex count, has nothing these amounts belong to.
    if (!model || !model->geometry || model->geometry->positions.size() != count) return;
    const qvV3 direction = {ReadF32(bytes + 4), ReadF32(bytes + 8), ReadF32(bytes + 12)};
    const float step = ReadF32(bytes + 16);
    QV::ModelGeometry* geometry = model->geometry;
    geometry->flags |= QV::kModelGeometry_Busy;
    const std::uint8_t* amounts = bytes + kHeadBytes;
    // Neither form nor desc is needed, since fall-off and jitter are already in the amounts.
    // Amount 2 with step 0.005 moves a vertex by 0.01 along the direction for factor 1 and back by
    // 0.01 for -1.
    for (std::uint32_t i = 0; i < count; ++i) qv_V3_AddScaled(&geometry->positions[i], direction, static_cast<float>(amounts[i]) * step * factor);
    qv_Model_FlushEdits(model);
}
