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
#include "engine/system/diag/qv_Log.h"
#include "game/core/CConfig.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

constexpr float kQvLumpSetFullStage = 100.0f;
// SelectByDamage shows a stage a little ahead of the damage, so that the first dent already shows.
constexpr float kQvLumpSetDamageLead = 5.0f;
const char* const kQvTyreMaterialExtensions[] = {"MT2", ""};
constexpr const char* kQvClonedTyreMaterial = "Cloned_Tyre_material";
// The layer of the tyre material whose texture coordinates follow the wheel's transform.
constexpr int kQvTyreTransformLayer = 0;

const char* LumpSetVehicleName(const CComplicatedWheel* owner) {
    const CVehicle* vehicle = owner && owner->owner ? owner->owner->GetVehicle() : nullptr;
    return vehicle ? vehicle->GetVehicleName().c_str() : "";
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
    m_savedMatrix = lump->localMatrix;
    lump->SetMatrix(matrix);
    m_entries.push_back({lump, percentage});
    return lump;
}

bool CWheelLumpSet::Load(CComplicatedWheel* owner, const std::string& folder_path, const std::string& folder,
                         const char* lump_name, const char* fallback, const qvM34& matrix, bool attach,
                         bool texture_transform, const std::string& material_name,
                         const std::string& fallback_material, float size) {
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
    m_parent = new QV::Lump(parent_name.c_str());
    m_parent->SetMatrix(m_savedMatrix);
    if (attach) m_parent->AttachChild(lump);

    qvBox bounds{};
    if (QV::Lump::GetHierarchyBounds(lump, &bounds, nullptr) != 0) {
        m_width = m_height = 0.0f;
    } else {
        m_boundsMin = bounds.min;
        m_boundsMax = bounds.max;
        const qvV3 extent{bounds.max.x - bounds.min.x, bounds.max.y - bounds.min.y, bounds.max.z - bounds.min.z};
        const qvV3 x_column{matrix.m[0][0], matrix.m[1][0], matrix.m[2][0]};
        const qvV3 y_column{matrix.m[0][1], matrix.m[1][1], matrix.m[2][1]};
        m_width = std::fabs(extent.x * x_column.x + extent.y * x_column.y + extent.z * x_column.z);
        m_height = size != 0.0f ? size : std::fabs(extent.x * y_column.x + extent.y * y_column.y + extent.z * y_column.z);
    }
    if (texture_transform) LoadMaterial(folder_path, material_name, fallback_material, lump);
    if (attach) m_current = 0;
    return true;
}

void CWheelLumpSet::LoadMaterial(const std::string& folder_path, const std::string& material_name,
                                 const std::string& fallback_material, QV::Lump* lump) {
    const std::string& name = material_name.empty() ? fallback_material : material_name;
    std::string folder = folder_path;
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    std::string found;
    if (name.empty() || !qv_Content_FindFile("#MATERIAL", kQvTyreMaterialExtensions, folder + "\\" + name, found, true, nullptr)) {
        return;
    }
    QV::LumpContext context;
    context.imageTag = Config_GetVramProfileInt("cars");
    QV::Material* loaded = qv_Material_Load(found.c_str(), nullptr, 0, &context);
    if (!loaded) return;
    QV::Material* clone = QV::Material::Clone(loaded, kQvClonedTyreMaterial);
    qv_Material_Release(loaded);
    if (!clone) return;
    m_material = clone;
    lump->SetMaterialRecursive(clone);
    UpdateTextureTransform();
    m_materialOverridden = 1;
}

void CWheelLumpSet::UpdateTextureTransform() {
    if (m_material && m_owner) qv_SetMaterialTransformPtr(m_material, kQvTyreTransformLayer, m_owner->tyreTextureTransform);
}

void CWheelLumpSet::ApplyMaterial(QV::Lump* lump) const {
    if (lump && m_material) lump->SetMaterialRecursive(m_material);
}

void CWheelLumpSet::SelectByPercentage(float p) {
    if (m_entries.empty()) return;
    if (const Entry* current = GetCurrent()) LumpSetTakeOff(current->lump);
    std::size_t chosen = 0;
    for (std::size_t i = m_entries.size(); i-- > 0;) {
        if (m_entries[i].percentage <= p) {
            chosen = i;
            break;
        }
    }
    m_current = chosen;
    QV::Lump* lump = m_entries[chosen].lump;
    LumpSetTakeOff(lump);
    if (m_parent) m_parent->AttachChild(lump);
}

void CWheelLumpSet::SelectByDamage(float a, float b) {
    if (b == 0.0f) return;
    float p = std::min(kQvLumpSetFullStage - a / b * kQvLumpSetFullStage + kQvLumpSetDamageLead, kQvLumpSetFullStage);
    // A NaN (non-finite damage) shows the undamaged stage rather than an arbitrary one.
    if (std::isnan(p)) p = kQvLumpSetFullStage;
    SelectByPercentage(p < 0.0f ? 0.0f : p);
}

void CWheelLumpSet::SortStages() {
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& x, const Entry& y) { return x.percentage < y.percentage; });
    m_current = static_cast<std::size_t>(-1);
}

void CWheelLumpSet::Reattach() {
    const Entry* current = GetCurrent();
    if (!current || current->lump->parent || m_entries.empty() || !m_parent) return;
    QV::Lump* first = m_entries.front().lump;
    LumpSetTakeOff(first);
    m_parent->AttachChild(first);
}

void CWheelLumpSet::DetachParent() { LumpSetTakeOff(m_parent); }

void CWheelLumpSet::Destroy() {
    for (Entry& entry : m_entries) {
        LumpSetTakeOff(entry.lump);
        delete entry.lump;
    }
    m_entries.clear();
    if (m_parent) {
        LumpSetTakeOff(m_parent);
        delete m_parent;
        m_parent = nullptr;
    }
    if (m_material) qv_Material_Release(m_material);
    m_material = nullptr;
    m_materialOverridden = 0;
    m_current = static_cast<std::size_t>(-1);
}
