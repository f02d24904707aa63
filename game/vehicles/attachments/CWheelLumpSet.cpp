/*
 * Loads a wheel part's models as stages, puts them under one parent lump and gives them a cloned
 * tyre material. Load empties the set, adds the full stage, then makes the parent, measures the
 * stage and may load the material; later stages come through WheelPart_CreateWithMaterial, which
 * uses the material Load left behind. The selector and the holder point at the same parent lump,
 * so Destroy deletes it once and clears both.
 */
#include "game/vehicles/attachments/CWheelLumpSet.h"

#include <algorithm>
#include <cmath>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/CConfig.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

constexpr float kQvLumpSetFullStage = 100.0f;
const char* const kQvTyreMaterialExtensions[] = {"MT2", ""};
constexpr const char* kQvClonedTyreMaterial = "Cloned_Tyre_material";
// The layer of the tyre material whose texture coordinates follow the wheel's transform.
constexpr int kQvTyreTransformLayer = 0;

// Falls back to the empty string when the wheel, its owner or the vehicle is null, so the log line
// can still be printed.
const char* LumpSetVehicleName(const CComplicatedWheel* owner) {
    const CVehicle* vehicle = owner && owner->owner ? owner->owner->GetVehicle() : nullptr;
    return vehicle ? Vehicle_Car(vehicle)->GetVehicleName().c_str() : "";
}

void LumpSetTakeOff(QV::Lump* lump) {
    if (lump && lump->parent) lump->Detach();
}

}  // namespace

std::string WheelModels_FolderPath(const std::string& folder) { return "[Vehicles]\\WHEELS\\" + folder + "\\"; }

QV::Lump* LoadWheelLump(const std::string& folder, const char* name) {
    QV::LumpContext context;
    context.imageTag = Config_GetVramProfileInt("cars");
    const std::string path = WheelModels_FolderPath(folder) + name + ".CNT";
    return QV::Lump::LoadFromFile(path.c_str(), context);
}

QV::Lump* CWheelLumpSet::AddStage(const std::string& folder, const char* lump_name, const qvM34& matrix,
                                  float percentage) {
    QV::Lump* lump = LoadWheelLump(folder, lump_name);
    if (!lump) return nullptr;
    // The matrix from the file has to be saved here, because the next line replaces it in the lump
    // with the caller's.
    m_holder.SetBaseMatrix(lump->localMatrix);
    lump->SetMatrix(matrix);
    m_selector.AddEntry(lump, percentage);
    return lump;
}

QV::Lump* WheelPart_CreateWithMaterial(CWheelLumpSet& set, const std::string& folder, const char* name,
                                       const qvM34& transform, float value) {
    QV::Lump* lump = set.AddStage(folder, name, transform, value);
    // AddStage may have returned null; ApplyMaterial ignores a null lump, so no check is needed
    // between the two calls.
    set.ApplyMaterial(lump);
    return lump;
}

bool CWheelLumpSet::Load(CComplicatedWheel* owner, const std::string& folder_path, const std::string& folder,
                         const char* lump_name, const char* fallback, const qvM34& matrix, bool attach,
                         bool texture_transform, const std::string& material_name,
                         const std::string& fallback_material, float size) {
    // A set can be loaded again: the lumps and the material of the earlier load go first.
    Destroy();
    m_owner = owner;
    m_name = lump_name;
    QV::Lump* lump = AddStage(folder, lump_name, matrix, kQvLumpSetFullStage);
    if (!lump && fallback) lump = AddStage(folder, fallback, matrix, kQvLumpSetFullStage);
    if (!lump) {
        m_boundsMin = m_boundsMax = qvV3{};
        m_width = m_height = 0.0f;
        qv_Log("%s: Can't find wheel or tyre lump %s in %s", LumpSetVehicleName(owner), lump_name, folder_path.c_str());
        return false;
    }
    const std::string parent_name = "Part_parent_null_lump for " + m_name;
    QV::Lump* parent = new QV::Lump(parent_name.c_str());
    m_holder.Hold(parent);
    // With no transform the parent takes the base matrix, which AddStage saved above; the parent
    // can therefore only be placed after a stage has loaded.
    m_holder.Place(nullptr);
    m_selector.SetParent(parent);
    if (attach) parent->AttachChild(lump);

    qvBox bounds{};
    if (QV::Lump::GetHierarchyBounds(lump, &bounds, nullptr) != 0) {
        m_width = m_height = 0.0f;
    } else {
        m_boundsMin = bounds.min;
        m_boundsMax = bounds.max;
        // The extent is projected onto the matrix's first two columns. With an identity matrix an
        // extent of (0.2, 0.6, 0.6) gives width 0.2 and height 0.6; a non-zero size replaces the
        // height only.
        const qvV3 extent{bounds.max.x - bounds.min.x, bounds.max.y - bounds.min.y, bounds.max.z - bounds.min.z};
        const qvV3 x_column{matrix.m[0][0], matrix.m[1][0], matrix.m[2][0]};
        const qvV3 y_column{matrix.m[0][1], matrix.m[1][1], matrix.m[2][1]};
        m_width = std::fabs(extent.x * x_column.x + extent.y * x_column.y + extent.z * x_column.z);
        m_height = size != 0.0f ? size : std::fabs(extent.x * y_column.x + extent.y * y_column.y + extent.z * y_column.z);
    }
    if (texture_transform) LoadMaterial(folder_path, material_name, fallback_material, lump);
    // The first stage already hangs under the parent at this point, so the selector is told that
    // it is the current one.
    if (attach) m_selector.SetCurrentIndex(0);
    return true;
}

void CWheelLumpSet::LoadMaterial(const std::string& folder_path, const std::string& material_name,
                                 const std::string& fallback_material, QV::Lump* lump) {
    QV_ASSERT_MSG(lump, "LoadMaterial needs its lump");
    const std::string& name = material_name.empty() ? fallback_material : material_name;
    std::string folder = folder_path;
    // The folder path ends in a backslash; dropping it keeps the join below from doubling it, so
    // "WHEELS\a\" and "rubber" give "WHEELS\a\rubber".
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    std::string found;
    if (name.empty() || !qv_Content_FindFile("#MATERIAL", kQvTyreMaterialExtensions, folder + "\\" + name, found, true, nullptr)) {
        return;
    }
    QV::LumpContext context;
    context.imageTag = Config_GetVramProfileInt("cars");
    // The tyre material may name its textures relative to the wheel's own folder.
    context.SetCurrentCntFolder(folder.c_str());
    QV::Material* loaded = qv_Material_Load(found.c_str(), nullptr, 0, &context);
    if (!loaded) return;
    // The texture transform set below belongs to one wheel, so the set takes a clone instead of
    // changing the loaded material. The loaded one is released whether or not the clone succeeds;
    // without a clone the lumps keep the materials they came with.
    QV::Material* clone = QV::Material::Clone(loaded, kQvClonedTyreMaterial);
    qv_Material_Release(loaded);
    if (!clone) return;
    m_material = clone;
    lump->SetMaterialRecursive(clone);
    // Needs m_material, which is why the member is set before this call.
    UpdateTextureTransform();
    m_materialOverridden = 1;
}

void CWheelLumpSet::UpdateTextureTransform() {
    if (m_material && m_owner) qv_SetMaterialTransformPtr(m_material, kQvTyreTransformLayer, m_owner->tyreTextureTransform);
}

void CWheelLumpSet::ApplyMaterial(QV::Lump* lump) const {
    if (lump && m_material) lump->SetMaterialRecursive(m_material);
}

// Runs from the destructor and at the start of every Load. A second call finds no entries, no
// parent and no material, and so does nothing.
void CWheelLumpSet::Destroy() {
    for (const Entry& entry : m_selector.GetEntries()) {
        LumpSetTakeOff(entry.lump);
        delete entry.lump;
    }
    if (QV::Lump* parent = m_selector.GetParent()) {
        LumpSetTakeOff(parent);
        delete parent;
    }
    m_selector.Clear();
    m_holder.Hold(nullptr);
    if (m_material) qv_Material_Release(m_material);
    m_material = nullptr;
    m_materialOverridden = 0;
}
