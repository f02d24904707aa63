/*
 * Builds debug geometry under the target lump, either from the forms of its physics shape or from
 * the structure's driver boxes. Both show methods gather their pieces under a fresh display lump,
 * attach it to the target last and remember it for removal. They share one material set-up and
 * drop their own material reference once the pieces are built. The destructor hides whatever is
 * still shown.
 */
#include "game/vehicles/structure/shape/ShapeDiagnostic.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_FormLumps.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CDriverBox.h"

// Five whole faces of two triangles plus the four sides of the pyramid make 14. The triples all
// wind the same way round, which matters because the material is not double-sided: a reversed
// triple would face the other way.
const int kShapeDiagnosticBoxFaces[kShapeDiagnosticBoxTriangles][3] = {
    {6, 2, 3}, {3, 7, 6}, {1, 0, 4}, {4, 5, 1}, {0, 2, 6}, {6, 4, 0}, {1, 5, 7},
    {7, 3, 1}, {0, 1, 8}, {0, 8, 2}, {3, 8, 1}, {3, 2, 8}, {4, 6, 7}, {7, 5, 4},
};

namespace {

constexpr const char* kShapeDiagnosticMaterial = "shape_diagnostic.MTL";
constexpr float kShapeDiagnosticOpacity = 0.5f;
// Texture values of the triangles' corners (two sets of u, v per corner), alternating between even and odd
// triangles so that neighbouring faces show apart.
constexpr float kEvenCorners[12] = {0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1};
constexpr float kOddCorners[12] = {1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0};

// A lump of nine points as the 14 diagnostic triangles; null when the model cannot be made.
QV::Lump* BoxLump(const CDriverBox& box, QV::Material* material) {
    QV::Model* model = qv_Model_BeginBuild("Show Driver Box Shape Model", kShapeDiagnosticBoxPoints, kShapeDiagnosticBoxTriangles);
    if (!model) return nullptr;
    QV::ModelAppData& app = *model->appData;
    for (int i = 0; i < kShapeDiagnosticBoxPoints; ++i) {
        // Reads anchors 0 to 8 unchecked, so the caller must have made sure that the box has nine.
        app.vertices[static_cast<std::size_t>(i)].position = PartAnchor_GetPosition(&box.anchors[static_cast<std::size_t>(i)]);
    }
    for (int f = 0; f < kShapeDiagnosticBoxTriangles; ++f) {
        QV::ModelAppFace& face = app.faces[static_cast<std::size_t>(f)];
        for (int c = 0; c < 3; ++c) face.vertices[c] = kShapeDiagnosticBoxFaces[f][c];
        // Triangles 0 and 1 share corners 6 and 3; both tables give corner 6 the value 0, 0 and
        // corner 3 the value 1, 1, so the two halves meet on the texture.
        const float* uv = f % 2 ? kOddCorners : kEvenCorners;
        for (int k = 0; k < 12; ++k) face.uv[k] = uv[k];
        face.material = material;
    }
    qv_Model_FinishBuild(model);
    auto* lump = new QV::Lump("Show Driver Box Shape Lump - per box");
    lump->SetObject(model);
    model->Release();  // the lump holds it now
    return lump;
}

}  // namespace

QV::Material* ShapeDiagnostic_LoadMaterial() {
    QV::MaterialContext context;
    QV::Material* material = qv_Material_Load(kShapeDiagnosticMaterial, nullptr, 0, &context);
    if (!material) return nullptr;
    material->mFlags &= ~QV::kMaterialFlag_DoubleSided;
    material->mDiffuseColour[3] = kShapeDiagnosticOpacity;
    return material;
}

ShapeDiagnostic::~ShapeDiagnostic() { Hide(); }

void ShapeDiagnostic::RemoveLump() {
    if (!diagnosticLump) return;
    // Taken out of its parent before it is deleted, so the target keeps no pointer to it.
    diagnosticLump->Detach();
    delete diagnosticLump;
    diagnosticLump = nullptr;
}

void ShapeDiagnostic::Hide() {
    // Both pointers are needed, so hide before clearing the target.
    if (targetLump && diagnosticLump) RemoveLump();
}

void ShapeDiagnostic::ShowCollisionShape(std::uint16_t group) {
    const qvPhysicsObject* body = targetLump ? targetLump->physicsObject : nullptr;
    const qvShape* shape = body ? body->shape : nullptr;
    // Returns ahead of the removal, so a target without a shape keeps the display it had.
    // ShowDriverBoxes removes the old display before its own checks.
    if (!shape) return;
    RemoveLump();
    QV::Material* material = ShapeDiagnostic_LoadMaterial();
    auto* display = new QV::Lump("Show Collision Shape Lump");
    for (const qvForm* form = shape->forms; form; form = form->next) {
        // An equality test, not a bit test: for group 4, forms with 0 or 4 pass and one with 6
        // does not.
        if (form->collision_member_flags != 0 && form->collision_member_flags != group) continue;
        if (form->disabled) continue;
        QV::Lump* lump = qv_Lump_CreateFromForm(form);
        if (!lump) continue;
        lump->SetMaterial(material);
        display->AttachChild(lump);
    }
    if (material) qv_Material_Release(material);  // the form lumps hold theirs
    // Attached even when no form qualified; the display is then an empty lump.
    targetLump->AttachChild(display);
    diagnosticLump = display;
}

bool ShapeDiagnostic::ShowDriverBoxes(const CCarStructure* structure) {
    if (!targetLump) return false;
    RemoveLump();
    if (!structure || structure->driverBoxes.empty()) return false;
    // A cheap early exit on the first box before the material is loaded. The loop below tests each
    // box again.
    if (structure->driverBoxes.front()->anchors.size() != kShapeDiagnosticBoxPoints) return false;
    QV::Material* material = ShapeDiagnostic_LoadMaterial();
    if (!material) return false;
    // The boxes are drawn whole: only a box of nine points makes the pyramid face.
    auto* display = new QV::Lump("Show Driver Box Shape Lump");
    for (const auto& box : structure->driverBoxes) {
        QV::Lump* lump = box->anchors.size() == kShapeDiagnosticBoxPoints ? BoxLump(*box, material) : nullptr;
        if (!lump) {
            qv_Material_Release(material);
            // The display is not attached yet, so giving up here leaves nothing under the target.
            delete display;
            return false;
        }
        display->AttachChild(lump);
    }
    qv_Material_Release(material);  // the model's faces name it; the model holds its own references
    targetLump->AttachChild(display);
    diagnosticLump = display;
    return true;
}
