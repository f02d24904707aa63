/*
 * Builds a weighted list of powerup types from an XML file and draws from it. The reader passes
 * each inclusion text to the group, which only stores it. Resolve later looks the names up through
 * the manager and fills the entries, so it has to run after the types are loaded and before the
 * first draw. EntryFor walks those entries against the total weight that Append keeps in step.
 */
#include "game/powerups/groups/PowerupGroup.h"

#include <algorithm>

#include "engine/files/xml/qv_XMLHandler.h"
#include "engine/system/diag/qv_Log.h"
#include "game/levels/NameHashSet.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/general/CPowerupGeneralData.h"
#include "game/tuning/ParameterChunkRunner.h"

PowerupGroup::PowerupGroup(IPowerupGroupSource* manager) : m_manager(manager) {}

bool PowerupGroup::Load(float versionThreshold, const std::string& name, const std::string& path) {
    m_name = name;
    _PowerupGroupXMLHandler reader(versionThreshold, this);
    reader.SetSourceName(path);
    reader.SetObjectName(name);
    XML2_Load(QV::XMLPath(path), reader, false);
    return m_version > versionThreshold;
}

CPowerupGroupInclusion PowerupGroup::RunInclusion(const std::u16string& text) {
    CPowerupGroupInclusion inclusion;
    if (!text.empty()) {
        ParameterChunkRunner runner(CPowerupGroupInclusion::kClassName);
        runner.RunText(text, &inclusion);
    }
    return inclusion;
}

// The category exclusion is applied before the duplicate check, so two names replaced by the same
// substitute leave one pending inclusion, the first.
void PowerupGroup::AddTypeInclusion(const std::u16string& text) {
    CPowerupGroupInclusion inclusion = RunInclusion(text);
    std::string substitute = inclusion.Name;
    if (!inclusion.Name.empty() && Powerups_ApplyCategoryExclusion(inclusion.Name, substitute, kPowerupExcludeGroupsOnly)) {
        inclusion.Name = substitute;
        // The check below compares KeyName and not Name, so the inclusion has to be told of its
        // new name first.
        inclusion.Changed();
    }
    const bool listed = std::any_of(m_pendingTypes.begin(), m_pendingTypes.end(),
                                    [&](const CPowerupGroupInclusion& held) { return held.KeyName == inclusion.KeyName; });
    if (!listed) m_pendingTypes.push_back(inclusion);
}

// Repeated categories are not filtered here. A second one adds nothing in Resolve, where its types
// already have entries, so the first one's weight stands.
void PowerupGroup::AddCategoryInclusion(const std::u16string& text) { m_pendingCategories.push_back(RunInclusion(text)); }

bool PowerupGroup::Contains(const CPowerupType* type) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [type](const PowerupGroupEntry& e) { return e.type == type; });
}

// Every new entry goes through here so that the total grows with the list. It makes no check for
// duplicates.
void PowerupGroup::Append(CPowerupType* type, float weight) {
    m_entries.push_back({type, weight});
    m_totalWeight += weight;
}

void PowerupGroup::Resolve() {
    m_totalWeight = 0.0f;
    for (const PowerupGroupEntry& entry : m_entries) m_totalWeight += entry.weight;
    if (m_manager) {
        for (const CPowerupGroupInclusion& category : m_pendingCategories) {
            // The types list their categories as written: the key is the name's own, case kept.
            const std::uint32_t key = NameHashSet::KeyOf(category.Name);
            for (const auto& type : m_manager->GetTypes()) {
                if (type->IsInCategory(key) && !HasEntry(type.get())) Append(type.get(), category.Weighting);
            }
        }
    }
    bool resolvedType = false;
    for (const CPowerupGroupInclusion& inclusion : m_pendingTypes) {
        CPowerupType* type = m_manager ? m_manager->FindType(inclusion.Name) : nullptr;
        if (!type) {
            qv_Log("PowerupGroup:: PowerUp %s cannot be found.. ignoring", inclusion.Name.c_str());
            continue;
        }
        // Set before the duplicate check: a type that is known but already listed through a
        // category still keeps the fallback out.
        resolvedType = true;
        if (HasEntry(type)) {
            qv_Log("PowerupGroup:: Ignoring duplicate entry for PowerUp %s. This could be a problem if this powerup "
                   "wasn't actually added as a replacement of something else.",
                   inclusion.Name.c_str());
            continue;
        }
        Append(type, inclusion.Weighting);
    }
    if (!resolvedType && m_manager) {
        if (CPowerupType* fallback = m_manager->FindType(kFallbackType)) Append(fallback, kFallbackWeight);
    }
    // EntryFor depends on the order of the entries. Sorting makes a given draw independent of the
    // order in which the file names the types.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const PowerupGroupEntry& a, const PowerupGroupEntry& b) {
        const int order = a.type->GetName().compare(b.type->GetName());
        if (order != 0) return order < 0;
        return a.type->GetNetworkId() > b.type->GetNetworkId();
    });
    m_pendingTypes.clear();
    m_pendingCategories.clear();
}

// With weights 10, 30 and 60 the total is 100. Value 6553 gives r of about 20, and the running
// sums 10 and 40 pick the second entry. Value 16384 gives about 50 and picks the third.
const PowerupGroupEntry* PowerupGroup::EntryFor(std::int32_t value) const {
    const float r = static_cast<float>(value) * kRandomScale * m_totalWeight;
    float sum = 0.0f;
    for (const PowerupGroupEntry& entry : m_entries) {
        sum += entry.weight;
        if (sum >= r) return &entry;
    }
    return nullptr;
}

int PowerupGroup::GiveRandom(CVehicle* vehicle, const QV::CDataObject& data, CPowerupType** drawn) {
    if (drawn) *drawn = nullptr;
    // Without a manager the value is 0, so r is 0 and the first entry whose running sum is not
    // negative is taken.
    const std::int32_t value = m_manager ? m_manager->DrawRandom() : 0;
    const PowerupGroupEntry* entry = EntryFor(value);
    if (!entry) return -1;
    // Set before the offer, so the caller learns the type even when the vehicle refuses it.
    if (drawn) *drawn = entry->type;
    return entry->type->TryCollect(vehicle, data) ? 1 : 0;
}

// ---- The reader --------------------------------------------------------------------------------------------

_PowerupGroupXMLHandler::_PowerupGroupXMLHandler(float versionThreshold, PowerupGroup* group)
    : GameXMLHandler(versionThreshold), m_group(group) {}

void _PowerupGroupXMLHandler::ElementText(const String& element, const String& text) {
    if (!m_group) return;
    const std::u16string wide(text.begin(), text.end());
    if (NameIs(element, "POWERUP_INCLUSION")) {
        m_group->AddTypeInclusion(wide);
    } else if (NameIs(element, "CATEGORY_INCLUSION")) {
        m_group->AddCategoryInclusion(wide);
    }
}

// Without a group the version reads -1, which is below the 0 a new group starts with.
float _PowerupGroupXMLHandler::GetCurrentValue() { return m_group ? m_group->GetVersion() : -1.0f; }

void _PowerupGroupXMLHandler::SetCurrentValue(float value) {
    if (m_group) m_group->SetVersion(value);
}
