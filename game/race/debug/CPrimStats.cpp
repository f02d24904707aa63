/*
 * Flattens a lump hierarchy into a vector of records, hands them out as text piece by piece, and
 * marks a chosen one in the scene. Sample fills the vector through Append and rewinds the cursor
 * that GetChunk advances, so it has to run before chunks or a selection can give anything. Select
 * turns an identity back into a lump and hangs the marker under it. Records, selection and marker
 * are bare pointers into a scene that can go away, so OnLumpDestroyed nulls those that point at a
 * dying lump.
 */
#include "game/race/debug/CPrimStats.h"

#include <cstdio>
#include <unordered_map>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/content/model/qv_Model.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/IGameApplication.h"
#include "game/graphics/CGraphics.h"

namespace {

constexpr const char* kMarkerName = "Marker";
constexpr const char* kMarkerMaterial = "MarkerMaterial";
constexpr std::uint32_t kMarkerMaterialFlags = 0x200001u;

// The low byte alone picks the name, so higher bits do not matter: 0x120 gives 0x20, which is 32,
// "VEHICLE".
const char* OwnerName(std::uint32_t ownerType) {
    switch (ownerType & 0xFF) {
    case 17: return "ACCESSORY";
    case 32: return "VEHICLE";
    case 48: return "PED";
    case 64: return "POWERUP";
    default: return "NONE";
    }
}

std::string PathOf(const QV::Lump* lump) {
    std::vector<const QV::Lump*> chain;
    for (const QV::Lump* each = lump; each; each = each->parent) chain.push_back(each);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const char* name = (*it)->GetName();
        path += name ? name : "NULL";
        path += '\\';
    }
    // The cut keeps the top of the hierarchy, so a very deep lump loses its own end of the path;
    // the record's name field still holds its name.
    if (path.size() > CPrimStats::kPathChars) path.resize(CPrimStats::kPathChars);
    return path;
}

QV::Lump* SceneRoot() {
    IGameApplication* application = IGameApplication::GetInstance();
    CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    return graphics ? graphics->GetSceneRootLump() : nullptr;
}

}  // namespace

CPrimStats::CPrimStats() {
    m_marker = new QV::Lump(kMarkerName);
    QV::Lump::AddLifeCycleListener(this);
    // Whichever call supplies the material, the destructor releases it.
    m_material = qv_Material_FindAndAddRef(kMarkerMaterial);
    if (!m_material) m_material = QV::Material::MaterialWithColour(kMarkerMaterial, 0xFFFFFFFFu);
    if (m_material) {
        m_material->SetFlag(kMarkerMaterialFlags, true);
        m_material->SetEffect("Debug_Highlight");
    }
    // left out(graphics/render): bit 0 of the highlight material's render-state word cleared: the
    // materials' descriptions give a material no render-state word of that form, so there is no bit to clear.
}

CPrimStats::~CPrimStats() {
    // Unregistering comes first, so that deleting the marker does not call back into an object
    // being destroyed.
    QV::Lump::RemoveLifeCycleListener(this);
    delete m_marker;
    if (m_material) qv_Material_Release(m_material);
}

void CPrimStats::Append(QV::Lump* lump, std::uint32_t parentIdentity) {
    QV_ASSERT_MSG(lump, "Append needs its lump");
    Record record;
    record.lump = lump;
    record.identity = static_cast<std::uint32_t>(m_records.size() + 1);
    record.parentIdentity = parentIdentity;
    record.ownerName = OwnerName(lump->ownerType);
    record.path = PathOf(lump);
    record.name = lump->GetName() ? lump->GetName() : "";
    QV::LumpObject* object = lump->GetObject();
    const QV::Model* model = object ? object->GetModel() : nullptr;
    if (model && model->geometry) {
        record.counts[0] = static_cast<std::uint32_t>(model->geometry->positions.size());
        record.counts[1] = static_cast<std::uint32_t>(model->geometry->faces.size());
        record.counts[2] = static_cast<std::uint32_t>(model->geometry->parts.size());
    }
    // left out(graphics/device): the byte sizes and counts of the textures the hierarchy's materials bind:
    // nothing describes how the device reckons a bound texture's size; both columns read 0.
    record.radius = QV::Lump::GetBoundingRadius(lump);
    // The index is read before push_back, so it is the slot the record is about to take, one less
    // than its identity.
    m_recordOf[lump] = m_records.size();
    m_records.push_back(std::move(record));
}

void CPrimStats::Sample(QV::Lump* root) {
    m_records.clear();
    m_recordOf.clear();
    m_cursor = 0;
    if (!root) root = SceneRoot();
    if (!root) return;
    // Depth first: a lump, then its children, then its next sibling; each parent's identity looked up as
    // its children are met (parents are always recorded first).
    std::unordered_map<const QV::Lump*, std::uint32_t> identities;
    // With A and B under root, and C under A, the order is root, A, C, B: identities 1, 2, 3, 4
    // with parents 0, 1, 2, 1.
    QV::Lump* lump = root;
    while (lump) {
        // Root gets parent 0 even when it hangs below other lumps; its path still begins at the
        // topmost parent.
        const auto parent = lump == root ? identities.end() : identities.find(lump->parent);
        Append(lump, parent == identities.end() ? 0 : parent->second);
        identities[lump] = m_records.back().identity;
        if (lump->firstChild) {
            lump = lump->firstChild;
            continue;
        }
        while (lump != root && !lump->nextSibling) lump = lump->parent;
        // The climb stops at root, so root's own siblings are not walked and the loop ends there.
        lump = lump == root ? nullptr : lump->nextSibling;
    }
}

std::string CPrimStats::GetChunk() {
    std::string text;
    const std::size_t end = std::min(m_records.size(), m_cursor + kChunkRecords);
    // The cursor lasts between calls: 1500 short records come as 1024, then 476, then an empty
    // text.
    while (m_cursor < end) {
        const Record& r = m_records[m_cursor];
        char numbers[160];
        std::snprintf(numbers, sizeof numbers, "%d,%d,%d,%d,%d,%.2f*", static_cast<int>(r.counts[0]),
                      static_cast<int>(r.counts[1]), static_cast<int>(r.counts[2]), static_cast<int>(r.textureBytes),
                      static_cast<int>(r.textureCountSum), static_cast<double>(r.radius));
        std::string line = std::to_string(static_cast<int>(r.identity)) + "," + std::to_string(static_cast<int>(r.parentIdentity)) +
                           "," + r.name + "," + r.path + "," + r.ownerName + "," + numbers;
        // A chunk that would outgrow its buffer ends early; the record comes first in the next one.
        if (text.size() + line.size() >= kChunkBytes) break;
        text += line;
        ++m_cursor;
    }
    return text;
}

void CPrimStats::OnLumpDestroyed(QV::Lump* lump) {
    // The marker can be destroyed from outside as well; Select makes another when it finds none.
    if (lump == m_marker) {
        m_marker = nullptr;
        return;
    }
    if (lump == m_selected) {
        // Detached while the selected lump still exists, so that the marker does not go down with
        // its parent.
        if (m_marker) m_marker->Detach();
        m_selected = nullptr;
    }
    const auto found = m_recordOf.find(lump);
    if (found == m_recordOf.end()) return;
    // The record stays because removing it would shift the indices held in m_recordOf; dropping
    // the map entry keeps a later lump at the same address from being taken for this one.
    m_records[found->second].lump = nullptr;
    m_recordOf.erase(found);
}

void CPrimStats::Select(std::uint32_t identity) {
    m_selected = nullptr;
    // Identity 0 matches nothing, and a record whose lump was destroyed yields null; both end with
    // no selection.
    for (const Record& record : m_records) {
        if (record.identity == identity) {
            m_selected = record.lump;
            break;
        }
    }
    if (!m_marker) m_marker = new QV::Lump(kMarkerName);
    if (m_highlight && m_selected) {
        qvBox bounds;
        QV::Lump::GetHierarchyBounds(m_selected, &bounds, nullptr);
        if (QV::Model* box = qv_Model_CreateBox(kMarkerName, bounds, 0, m_material)) {
            m_marker->SetObject(box);
            box->Release();  // the marker holds its own
        }
        m_marker->SetMaterial(m_material);
        m_selected->AttachChild(m_marker);
        m_marker->flags |= QV::Lump::ACTIVE;
    } else if (!m_highlight) {
        m_marker->flags &= ~QV::Lump::ACTIVE;
        m_marker->Detach();
    }
    // The focus switch: the camera inspects the selected lump, or leaves the inspection it is in.
    if (CGameCameraGrip* grip = m_camera ? m_camera() : nullptr) {
        // With focus on and nothing selected, neither call is made and the camera is left alone.
        if (m_focus && m_selected) {
            grip->FocusSubject(m_selected);
        } else if (!m_focus) {
            grip->LeaveLumpInspection();
        }
    }
}
