#include "game/levels/accessories/CGameTrackAccessoryTypes.h"

#include "engine/navigation/qv_NavObstacles.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/CConfig.h"
#include "game/levels/data/LevelDataNames.h"

namespace {

// The texture profile accessories load with.
constexpr const char* kQvAccessoryTextureProfile = "acc";
// Marker types (spawn points and the like): their folder names start so, and they load as octree
// accessories (a lump of their own, no object file).
constexpr char kQvMarkerPrefix = '_';

void ReleaseType(CGameTrackAccessoryType* type) {
    if (type) type->Release();
}

}  // namespace

CGameTrackAccessoryTypes::~CGameTrackAccessoryTypes() { ReleaseAll(); }

CGameTrackAccessoryType* CGameTrackAccessoryTypes::Find(const std::string& typeName) const {
    const auto found = m_types.find(typeName);
    return found == m_types.end() ? nullptr : found->second;
}

CGameTrackAccessoryType* CGameTrackAccessoryTypes::Load(const std::string& typeName, bool reload) {
    QV::LumpContext context;
    context.imageTag = Config_GetVramProfileInt(kQvAccessoryTextureProfile);
    const auto known = m_types.find(typeName);
    if (known != m_types.end()) {
        if (!reload) return known->second;
        // Instances of the old type may still stand in the level: it stays referenced until ReleaseAll.
        if (known->second) m_retired.push_back(known->second);
        known->second = nullptr;
    }
    if (typeName.empty()) {
        qv_Log("Could not load accessory: a placement names no type");
        return nullptr;
    }
    if (!Level_CheckDataName("Accessory type", typeName)) return nullptr;

    auto* type = new CGameTrackAccessoryType();
    ++m_loadCount;
    const std::string folder = std::string(kQvAccessoriesFolder) + typeName;
    if (type->LoadDescription(folder.c_str(), nullptr, typeName[0] == kQvMarkerPrefix, context) != 0) {
        m_types[typeName] = nullptr;
        delete type;
        qv_Log("Could not load accessory %s", typeName.c_str());
        return nullptr;
    }
    PrepareLoaded(type);
    m_types[typeName] = type;
    if (!type->customType) type->SetCustomType(kQvStandardAccessoryClass);
    // The template is marked for the renderer: static templates, and the category of the whole hierarchy.
    QV::Lump* root = type->templateLump;
    if (root) {
        const qvPhysicsObject* body = root->physicsObject;
        const bool staticRoot = !body || (body->stateFlags2 & kQvState2PartOfWorld);
        const std::uint8_t category = (root->ownerType & 0xFFu) == kQvSpecialTemplateGroup ? kQvTemplateCategorySpecial
                                                                                          : kQvTemplateCategoryNormal;
        for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
            if (staticRoot) at->flags |= kQvTemplateMark;
            at->category = category;
        }
    }
    return type;
}

void CGameTrackAccessoryTypes::PrepareLoaded(CGameTrackAccessoryType* type) {
    QV_ASSERT_MSG(type, "PrepareLoaded needs its type");
    type->AddPoolFlags(kQvAccessoryEntryRecorded);
    type->SetActivation(this);
    // A lump that comes to life leaves the obstacles it stood among; one that settles again stands at its new
    // place. The queues are applied by the level's navigation map once per step.
    type->activateCallback = qv_Nav_QueueObstacleRemoval;
    type->deactivateCallback = qv_Nav_QueueObstacleAddition;
}

void CGameTrackAccessoryTypes::ReleaseAll() {
    for (auto& [name, type] : m_types) ReleaseType(type);
    m_types.clear();
    for (CGameTrackAccessoryType* type : m_retired) ReleaseType(type);
    m_retired.clear();
}
