/*
 * Builds the table of ped groups and draws type names from it by weight. Pending groups are
 * entered by name and version, type definitions then join the groups of their categories, and
 * resolving drops dead entries and sums the weights. A draw relies on those sums, so it has to
 * come after linking. Names are upper-cased for the table, which makes lookups independent of
 * ASCII case.
 */
#include "game/pedtypes/CPedGroups.h"

#include <strings.h>

#include "engine/system/diag/qv_Log.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/IPedRandom.h"

namespace {

// A hair below the total, so that the largest draw still falls inside the last entry. The draw is made in
// double: in float the margin vanishes against a total of 2 or more.
constexpr double kPickMargin = 1.1920929e-7;

bool HasDefinition(const PedTypeList& definitions, const std::string& name) {
    for (const auto& definition : definitions)
        if (definition && strcasecmp(definition->Name.c_str(), name.c_str()) == 0) return true;
    return false;
}

}  // namespace

std::string PedGroup_UpperName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// ---- The group ------------------------------------------------------------------------------------------

void CPedGroup::AddType(float weight, const std::string& typeName) {
    if (typeName.empty()) return;
    // A type that joins with weight 0 can still be drawn; a 0 assigned by a script does not pass
    // through here and stays 0.
    if (weight == 0.0f) weight = 1.0f;
    const std::string name = PedGroup_UpperName(typeName);
    for (std::size_t i = 0; i < Group.Size(); ++i) {
        if (Group[i].Name != name) continue;
        Group[i].Weight = weight;
        return;
    }
    CLuaTypeWeightDef entry;
    entry.Name = name;
    entry.Weight = weight;
    entry.IsGroup = false;
    Group.Append(entry);
}

void CPedGroup::Resolve(const CPedGroups& groups, const PedTypeList& definitions) {
    // Removal comes before the sum: the weight of a dropped entry would otherwise widen the draw
    // range with a stretch that no entry covers.
    Group.RemoveIf([&](const CLuaTypeWeightDef& entry) {
        return entry.IsGroup ? groups.Find(entry.Name.c_str()) == nullptr : !HasDefinition(definitions, entry.Name);
    });
    for (std::size_t i = 0; i < Group.Size(); ++i) {
        if (SameWeights) Group[i].Weight = 1.0f;
        // This adds to whatever TotalWeight holds, so the caller must have set it to 0, as
        // LinkTypes does.
        TotalWeight += Group[i].Weight;
    }
}

bool CPedGroup::PickTypeName(IPedRandom& random, const CPedGroups& groups, std::string& typeName, int depth) const {
    const CPedGroup* group = this;
    for (;;) {
        // With weights 1 and 3 the total is 4: step 8191 gives about 0.9999 and picks the first
        // entry, step 8192 gives about 1.00003 and picks the second, and step 32767 stays just
        // under 4.
        const double a = (static_cast<double>(group->TotalWeight) - kPickMargin) * random.Step() / 32767.0;
        const CLuaTypeWeightDef* chosen = nullptr;
        double sum = 0.0;
        for (std::size_t i = 0; i < group->Group.Size(); ++i) {
            const CLuaTypeWeightDef& entry = group->Group[i];
            sum += entry.Weight;
            // When all weights are 0 the margin makes the draw slightly negative, which is below a
            // sum of 0; the weight test keeps such an entry from being chosen.
            if (a < sum && entry.Weight != 0.0f) {
                chosen = &entry;
                break;
            }
        }
        if (!chosen) {
            qv_Log("Ped group  %s was empty - nothing could be spawned", group->Name.c_str());
            return false;
        }
        if (!chosen->IsGroup) {
            typeName = chosen->Name;
            return !typeName.empty();
        }
        // The depth limit also ends the walk when groups name each other in a circle. With depth 1
        // one nested group may be entered, and a group drawn inside that one fails.
        const CPedGroup* nested = depth > 0 ? groups.Find(chosen->Name.c_str()) : nullptr;
        if (!nested) {
            qv_Log("Too many ped groups within groups called");
            return false;
        }
        group = nested;
        --depth;
    }
}

// ---- The collection ---------------------------------------------------------------------------------------

CPedGroup& CPedGroups::AddPending(const std::string& moduleName) {
    // "a.b.street" and "street" both give "STREET".
    const std::size_t dot = moduleName.find_last_of('.');
    auto group = std::make_unique<CPedGroup>();
    group->Name = PedGroup_UpperName(dot == std::string::npos ? moduleName : moduleName.substr(dot + 1));
    m_pending.push_back(std::move(group));
    // The vector holds pointers, so this reference stays valid while further groups are added.
    return *m_pending.back();
}

void CPedGroups::CommitPending() {
    for (std::unique_ptr<CPedGroup>& group : m_pending) {
        auto found = m_groups.find(group->Name);
        if (found == m_groups.end()) {
            const std::string name = group->Name;
            m_groups.emplace(name, std::move(group));
        } else if (group->Version > found->second->Version) {
            // The old group must be moved out before its slot is overwritten, since the assignment
            // would destroy it while its script's metatable still points to it. For versions 1, 3
            // and 3 in this order, the second group ends up entered and the other two are kept
            // here.
            m_replaced.push_back(std::move(found->second));
            found->second = std::move(group);
        } else {
            m_replaced.push_back(std::move(group));
        }
    }
    m_pending.clear();
}

void CPedGroups::LinkTypes(const PedTypeList& definitions) {
    // All types join before any group is resolved, because this pass may create a group that
    // another group's entry names. It should follow CommitPending: a group created here has
    // version 0 and would win the tie against a script's group that left its version at 0.
    for (const auto& definition : definitions) {
        if (!definition) continue;
        for (std::size_t i = 0; i < definition->Category.Size(); ++i) {
            const CLuaCategoryWeight& category = definition->Category[i];
            FindOrCreate(category.Group.c_str()).AddType(category.Weight, definition->Name);
        }
    }
    // A second linking would otherwise count every weight twice.
    for (auto& [name, group] : m_groups) group->TotalWeight = 0.0f;
    // Resolve looks only at whether a target group exists, not at its entries or total, so the
    // order of groups does not affect the outcome. A group left without entries still counts as
    // existing.
    for (auto& [name, group] : m_groups) group->Resolve(*this, definitions);
}

CPedGroup* CPedGroups::Find(const char* name) const {
    if (!name) return nullptr;
    auto found = m_groups.find(PedGroup_UpperName(name));
    return found == m_groups.end() ? nullptr : found->second.get();
}

CPedGroup& CPedGroups::FindOrCreate(const char* name) {
    // A null name is treated as the empty name, so it yields a group stored under "", whereas Find
    // answers null for it.
    const std::string upper = PedGroup_UpperName(name ? name : "");
    std::unique_ptr<CPedGroup>& slot = m_groups[upper];
    if (!slot) {
        slot = std::make_unique<CPedGroup>();
        slot->Name = upper;
    }
    return *slot;
}

// This also destroys the replaced groups, so no script table bound to any of these groups may be
// used afterwards.
void CPedGroups::Clear() {
    m_groups.clear();
    m_pending.clear();
    m_replaced.clear();
}
