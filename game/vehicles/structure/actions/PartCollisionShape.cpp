#include "game/vehicles/structure/actions/PartCollisionShape.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelShapes.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCollisionShapeTracker.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/shape/PartCrumple.h"
#include "game/vehicles/structure/model/PartFrames.h"

namespace {

// The part whose lumps the bounds filter is judging (the lump walk's filter takes no context).
thread_local CVehiclePart* t_filteredPart = nullptr;

bool FilteredLump(const QV::Lump* lump) { return Part_LumpBelongsToShape(t_filteredPart, lump); }

// One capsule form along the axis, between the box's faces on that axis through the box centre; null when
// the part's filtered lumps give no box (a failed capsule, which is not worth a log line).
qvShape* BuildCapsule(CVehiclePart* part, int axis) {
    qvBox box{};
    t_filteredPart = part;
    const int result = QV::Lump::GetHierarchyBounds(part->lump, &box, &FilteredLump);
    t_filteredPart = nullptr;
    if (result != 0) return nullptr;
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    float centre[3];
    for (int i = 0; i < 3; ++i) centre[i] = (lo[i] + hi[i]) * 0.5f;
    float end0[3] = {centre[0], centre[1], centre[2]};
    float end1[3] = {centre[0], centre[1], centre[2]};
    end0[axis] = lo[axis];
    end1[axis] = hi[axis];
    float cross = 0.0f;
    for (int i = 0; i < 3; ++i) {
        if (i != axis) cross += hi[i] - lo[i];
    }
    qvShape* shape = qv_Shape_Create(QV_FORM_TICTAC);
    qvForm* form = shape->forms;
    QV_ASSERT(form != nullptr && form->type == QV_FORM_TICTAC);
    form->tictac.bounds = box;
    form->tictac.end0 = {end0[0], end0[1], end0[2]};
    form->tictac.end1 = {end1[0], end1[1], end1[2]};
    form->tictac.radius = cross * kPartCapsuleRadiusShare;
    form->tictac.flag_ds = 0;
    return shape;
}

const char* VehicleName(const CVehiclePart* part) {
    return part->structure ? part->structure->name.c_str() : "";
}

}  // namespace

bool Part_LumpBelongsToShape(CVehiclePart* part, const QV::Lump* lump) {
    if (!part || !lump) return false;
    const auto& animated = part->animation.animatedLumps;
    if (std::find(animated.begin(), animated.end(), lump) != animated.end()) return false;
    if (lump->physicsObject && lump != part->lump) return false;
    // The lump's object answers its model through a non-const accessor; nothing is changed through it.
    QV::LumpObject* object = lump->object;
    const QV::Model* model = object ? object->GetModel() : nullptr;
    // Geometry is the render mesh, or the source vertices of a model not yet made renderable.
    const bool hasGeometry = model && (model->geometry || model->appData);
    if (!hasGeometry && !lump->firstChild) return false;
    if (lump == part->lump) return true;
    // The map also lists the unclaimed lumps below a part under that part: only another part's lump is left out.
    if (!part->structure) return true;
    const CVehiclePart* owner = part->structure->FindPartByLump(lump, false);
    return owner == nullptr || owner == part;
}

qvShape* Part_BuildShapeFromGeometry(CVehiclePart* part) {
    // A crushable part's shape is the hull of its crumple points, brought into the part's own frame.
    if (part->IsCrushable() && part->crumpleModel) {
        if (qvShape* shape = part->crumpleModel->BuildCollisionShape(&VehiclePart_GetInverseWorldMatrix(part))) {
            return shape;
        }
    }
    if (!part->lump || !part->structure) return nullptr;
    return qv_Shape_BuildFromLumpTree(part->lump, part->structure->shapeFrame,
                                      [part](const QV::Lump* lump) { return Part_LumpBelongsToShape(part, lump); });
}

qvShape* Part_GetCollisionShape(CVehiclePart* part) {
    QV_ASSERT(part != nullptr);
    CCollisionShapeTracker* tracker = &part->shapeTracker;
    if (tracker->shape) {
        if (part->IsCrushable()) {
            if (part->crumpleModel && part->crumpleModel->changed) {
                VehiclePart_UpdateCrushAmount(part, true);
                part->crumpleModel->SortByZ();
                part->crumpleModel->UpdatePartBounds();
            }
            CollisionShapeTracker_Update(tracker, true, nullptr, false, 0, nullptr);
        }
        return tracker->shape;
    }
    const std::int32_t type = part->parameters.ShapeType;
    const bool capsule = type >= kPartShape_CapsuleX && type <= kPartShape_CapsuleZ;
    qvShape* built = nullptr;
    if (capsule) {
        built = part->lump ? BuildCapsule(part, type - kPartShape_CapsuleX) : nullptr;
    } else {
        built = Part_BuildShapeFromGeometry(part);
    }
    if (built) {
        // left out(physics): a part whose parameters say its shape excludes opponents would keep its shape out of
        // other cars' contacts; while attached its forms are a piece of its car's one body, and the physics
        // filters forms only against the world's mask, while bodies are filtered by group words that no text
        // sets aside for vehicles (a part's own body carries its part index there), so nothing can tell an
        // opponent's body from any other.
        tracker->vehicle = nullptr;
        CollisionShapeTracker_Init(tracker, built, part->structure, nullptr, part, nullptr);
        built->Release();  // the tracker holds it
        tracker->shape->UpdateBounds(true);
        return tracker->shape;
    }
    // A wheel's shape is the wheel's own, and a capsule over nothing is not an art fault.
    if (part->wheelIndex < 0 && !capsule) {
        qv_Log("%s: Oh dear - couldn't create a collision shape for part %s even in its undamaged form",
               VehicleName(part), part->name.c_str());
    }
    CollisionShapeTracker_Reset(tracker, part->structure);
    return tracker->shape;
}
