/*
 * Reads and updates statistics held as children of the player node's "stats" table. Reads go
 * through FindStat and leave the tree unchanged, while writes go through
 * PlayerProfile_GetStatSection, which makes what is absent.
 */
#include "game/profile/PlayerProfileStats.h"

#include <cstdint>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/diag/qv_Log.h"
#include "game/profile/CTutorialProgress.h"

namespace {

constexpr const char* kStats = "stats";

// Gives null when either "stats" or the named entry is absent.
QV::CDataObject* FindStat(QV::CDataObject& playerNode, const std::string& name) {
    QV::CDataObject* stats = playerNode.FindNamed(kStats, false);
    return stats ? stats->FindNamed(name, false) : nullptr;
}

}  // namespace

std::int32_t PlayerProfile_GetStatValue(QV::CDataObject& playerNode, const std::string& name) {
    const QV::CDataObject* stat = FindStat(playerNode, name);
    return stat ? stat->GetInt() : 0;
}

void PlayerProfile_SetStatValue(QV::CDataObject& playerNode, const std::string& name, std::int32_t value) {
    PlayerProfile_GetStatSection(playerNode, name).SetInt(value);
}

std::int32_t PlayerProfile_AddStatText(QV::CDataObject& playerNode, const std::string& name, const std::string& text) {
    const QV::CDataObject* existing = FindStat(playerNode, name);
    // This test must come before PlayerProfile_GetStatSection and the append below.
    if (existing && !existing->IsTable()) {
        // Giving the value a child would turn it into a table and lose it.
        qv_Log("ERROR: PlayerProfile: statistic '%s' holds a value, not a list: '%s' is not counted", name.c_str(),
               text.c_str());
        return 0;
    }
    QV::CDataObject& list = PlayerProfile_GetStatSection(playerNode, name);
    const QV::CDataObject probe(text);
    // The match is the node that holds the text, so its parent is the list element whose "count"
    // belongs to it.
    if (const QV::CDataObject* found = list.FindEqual(probe); found && found->GetParent()) {
        QV::CDataObject* count = found->GetParent()->FindNamed("count", true);
        const std::int32_t before = count->GetInt();
        // The count stops at INT32_MAX, as a further addition would overflow a signed integer.
        const std::int32_t counted = before < INT32_MAX ? before + 1 : before;
        count->SetInt(counted);
        return counted;
    }
    QV::CDataObject* entry = PlayerProfile_AppendElement(list);
    // No element could be appended, so nothing was counted.
    if (!entry) return 0;
    entry->FindNamed("name", true)->SetString(text);
    entry->FindNamed("count", true)->SetInt(1);
    return 1;
}

QV::CDataObject& PlayerProfile_GetStatSection(QV::CDataObject& playerNode, const std::string& name) {
    return *playerNode.FindNamed(kStats, true)->FindNamed(name, true);
}
