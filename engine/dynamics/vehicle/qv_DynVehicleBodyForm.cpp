// The dynamics vehicle's fitted body form.
#include "engine/dynamics/vehicle/qv_DynVehicleBodyForm.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Cut lowerings before the roof falls back to the span between the front and rear limits (a model with
// no vertex between them, such as a plain box, never widens the roof).
constexpr int kQvRoofTries = 16;
// Six profile corners, placed once on the low-x side and once on the high-x side.
constexpr int kQvBodyPoints = 12;

// A text shorter than the prefix fails at its own terminator, so nothing past its end is read; an
// empty prefix matches.
bool QvStartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    }
    return true;
}

// The prefix test must come first: once it holds, a has at least as many characters as b and the
// index stays in bounds.
bool QvEqualsNoCase(const char* a, const char* b) { return QvStartsWithNoCase(a, b) && a[std::strlen(b)] == 0; }

// What the vertex visit gathers, in the car's space.
struct QvBodyExtent {
    // The ranges start inverted, so a minimum above its maximum means that no vertex was found;
    // the build relies on this test.
    float lowMinX = kQvFloatMax, lowMaxX = -kQvFloatMax, lowMinZ = kQvFloatMax, lowMaxZ = -kQvFloatMax;
    // These have no start value: the build sets both to the box floor before a visit, because the
    // visit just takes maxima.
    float bonnet, boot;
    float roofMinZ = kQvFloatMax, roofMaxZ = -kQvFloatMax;
};

void QvVisitVertices(QV::Lump* car, float cut, float front, float rear, QvBodyExtent* out) {
    for (QV::Lump* each = car; each; each = each->NextInSubtree(car)) {
        if (!qv_DynVehicle_IsBodyPart(each) || !QV::Lump::HasModel(each)) continue;
        QV::Model* model = each->object->GetModel();
        if (!model) continue;
        qvM34 to_car;
        QV::Lump::GetRelativeMatrix(&to_car, each, car);
        // The render positions when the model has been built for drawing, else its source vertices.
        std::vector<qvV3> source;
        const std::vector<qvV3>* positions = model->geometry ? &model->geometry->positions : nullptr;
        if ((!positions || positions->empty()) && model->appData) {
            source.reserve(model->appData->vertices.size());
            for (const QV::ModelAppVertex& vertex : model->appData->vertices) source.push_back(vertex.position);
            // source is declared outside this block, so the pointer stays valid for the vertex
            // loop below.
            positions = &source;
        }
        if (!positions) continue;
        for (const qvV3& local : *positions) {
            qvV3 p;
            qv_V3_MulM34To(&p, local, to_car);
            if (p.y < cut) {
                out->lowMinX = std::min(out->lowMinX, p.x);
                out->lowMaxX = std::max(out->lowMaxX, p.x);
                out->lowMinZ = std::min(out->lowMinZ, p.z);
                out->lowMaxZ = std::max(out->lowMaxZ, p.z);
            }
            // This is separate from the cut test above, so one vertex can count twice. In a box
            // from z -2 to 2 the front limit is 1.8: a vertex at z 1.9, y 0.7 raises the bonnet
            // and, with the cut at 0.9, also widens the lower body.
            if (p.z > front) out->bonnet = std::max(out->bonnet, p.y);
            else if (p.z < rear) out->boot = std::max(out->boot, p.y);
            else if (p.y > cut) {
                out->roofMinZ = std::min(out->roofMinZ, p.z);
                out->roofMaxZ = std::max(out->roofMaxZ, p.z);
            }
        }
    }
}

}  // namespace

bool qv_DynVehicle_IsBodyPart(const QV::Lump* lump) {
    QV_ASSERT_MSG(lump, "qv_DynVehicle_IsBodyPart needs its lump");
    const char* name = lump->GetName();
    // This comes before the joint and model tests, so a missing name settles the answer by itself.
    if (!name) return true;
    if (lump->physicsObject && lump->physicsObject->parentLump) return false;
    if (!QV::Lump::HasModel(lump) && !lump->firstChild) return false;
    if (QvStartsWithNoCase(name, "LIT") || QvStartsWithNoCase(name, "spoiler")) return false;
    if (QvEqualsNoCase(name, "nose") || QvEqualsNoCase(name, "driver")) return false;
    if (QvStartsWithNoCase(name, "flame") || QvStartsWithNoCase(name, "flare")) return false;
    return true;
}

qvForm* qv_DynVehicle_BuildBodyForm(QV::Lump* lump, float wheel_height, int kind) {
    qvBox box;
    if (QV::Lump::GetHierarchyBounds(lump, &box, qv_DynVehicle_IsBodyPart) != 0) return nullptr;
    const float length = box.max.z - box.min.z;
    const float front = box.min.z + 0.95f * length, rear = box.min.z + 0.05f * length;
    float cut = box.min.y + 0.9f * (box.max.y - box.min.y);
    QvBodyExtent extent;
    for (int attempt = 0;; ++attempt) {
        // Start afresh on each try, or vertices taken under the higher cut would stay in the lower
        // body's range.
        extent = QvBodyExtent{};
        extent.bonnet = extent.boot = box.min.y;
        QvVisitVertices(lump, cut, front, rear, &extent);
        if (extent.roofMinZ <= extent.roofMaxZ) break;
        if (attempt == kQvRoofTries) {
            extent.roofMinZ = rear;
            extent.roofMaxZ = front;
            break;
        }
        // The cut drops by a tenth of its height above the floor: for a box 1 high it goes 0.9,
        // 0.81, 0.729 and so on.
        cut = box.min.y + 0.9f * (cut - box.min.y);
    }
    // The width comes from the lower body alone, while the length can just grow. With no vertex
    // below the cut the box stays as it was.
    if (extent.lowMinX <= extent.lowMaxX) {
        box.min.x = extent.lowMinX;
        box.max.x = extent.lowMaxX;
        box.min.z = std::min(box.min.z, extent.lowMinZ);
        box.max.z = std::max(box.max.z, extent.lowMaxZ);
    }
    if (box.min.y < wheel_height) box.min.y = wheel_height;
    // A car 4 long with wheel_height 0.3 gets min(0.225, 0.2) = 0.2; from a length of 2.5 the
    // second term stays at 0.2.
    float radius = std::min(0.75f * wheel_height, 2.0f * std::min(0.04f * length, 0.1f));
    // The radius also carries the kind: the builder below picks the sharp form when it is exactly
    // 0.
    if (kind == QV_FORM_POLYHEDRON) radius = 0.0f;
    return qv_DynVehicle_MakeBodyForm(box, extent.roofMinZ, extent.roofMaxZ, extent.bonnet, extent.boot, radius);
}

qvForm* qv_DynVehicle_MakeBodyForm(const qvBox& box, float roof_rear_z, float roof_front_z, float bonnet_height,
                                   float boot_height, float radius) {
    const float r = radius;
    // The bonnet stands at least 0.5 above the floor before the inset: floor 0.3, bonnet 0.6 and
    // radius 0.2 give 0.8 - 0.2 = 0.6.
    const float bonnet = std::max(bonnet_height, box.min.y + 0.5f) - r;
    // Pairs of height and z, going round from the boot over the roof and bonnet to the underside.
    // The corners are drawn in by the radius that the form later gets as its rounding.
    const qvV2 profile[6] = {{boot_height - r, box.min.z + r}, {box.max.y - r, roof_rear_z},
                             {box.max.y - r, roof_front_z},    {bonnet, box.max.z - r},
                             {box.min.y + r, box.max.z - r},   {box.min.y + r, box.min.z + r}};
    const int kind = r == 0.0f ? QV_FORM_POLYHEDRON : QV_FORM_ROUNDED_POLYHEDRON;
    const int args[3] = {kQvBodyPoints, 0, 0};
    qvForm* form = qv_Form_Create(kind, args);
    if (!form) return nullptr;
    for (int i = 0; i < 6; ++i) {
        form->poly.points[i] = {box.min.x + r, profile[i].x, profile[i].y};
        form->poly.points[i + 6] = {box.max.x - r, profile[i].x, profile[i].y};
    }
    form->poly.rounding = r;
    // The derived data must be made after the points and the rounding are set.
    if (qv_Form_UpdateDerived(form) != 0) {
        form->Release();  // count 0: deletes it
        return nullptr;
    }
    return form;
}
