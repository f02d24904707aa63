/*
 * Gives the statistics code null-tolerant access to the local profile, the content state, the
 * string table and the menus' Lua state. Profile reads all start from the same look-up of player
 * 0's active profile, and a missing link in that chain ends in a null, zero or empty result
 * instead of a failure. Text helpers build the localised strings, and the lock class guards Lua
 * work for as long as its object lives.
 */
#include "game/profile/GameStatsProfile.h"

#include <cstdint>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_StringUtil.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/content/CContent.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/PlayerProfileStats.h"

PlayerProfile::CProfile* GameStats_LocalProfile() {
    IGameApplication* application = IGameApplication::GetInstance();
    PlayerProfile::CManager* manager = application ? application->GetProfileManager() : nullptr;
    return manager ? manager->FindActiveProfile(0) : nullptr;
}

QV::CDataObject* GameStats_LocalProfileNode() {
    PlayerProfile::CProfile* profile = GameStats_LocalProfile();
    return profile ? &profile->GetPlayerNode() : nullptr;
}

// A result of 0 does not tell a missing profile from a statistic that is really 0.
std::int32_t GameStats_ReadStat(const std::string& name) {
    QV::CDataObject* node = GameStats_LocalProfileNode();
    return node ? PlayerProfile_GetStatValue(*node, name) : 0;
}

std::vector<StatListEntry> GameStats_ReadStatList(const std::string& name) {
    std::vector<StatListEntry> entries;
    QV::CDataObject* node = GameStats_LocalProfileNode();
    // Both look-ups pass false, so asking for a list that was never recorded leaves the profile
    // unchanged.
    QV::CDataObject* stats = node ? node->FindNamed("stats", false) : nullptr;
    const QV::CDataObject* list = stats ? stats->FindNamed(name, false) : nullptr;
    if (!list || !list->IsTable()) return entries;
    const auto& elements = list->GetListedChildren();
    // Lists start at element 1; element 0 is not an entry.
    for (std::size_t i = 1; i < elements.size(); ++i) {
        QV::CDataObject* element = elements[i].get();
        // Elements that are not tables are left out, so positions in the result can differ from
        // those in the list.
        if (!element || !element->IsTable()) continue;
        StatListEntry entry;
        // A missing name or count keeps the entry's default, an empty text or 0; the entry is
        // still returned.
        if (const QV::CDataObject* text = element->FindNamed("name", false)) entry.name = text->GetString();
        if (const QV::CDataObject* count = element->FindNamed("count", false)) entry.count = count->GetInt();
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The result points into the caller's vector and is valid only while that vector lives unchanged.
const StatListEntry* GameStats_PickFavourite(const std::vector<StatListEntry>& entries) {
    const StatListEntry* best = nullptr;
    std::int32_t bestCount = 0;
    for (const StatListEntry& entry : entries) {
        // Strictly greater, so the earlier entry wins a tie: counts 3, 7, 7 pick the second entry.
        // Starting from 0 keeps out entries that were never counted.
        if (entry.count > bestCount) {
            best = &entry;
            bestCount = entry.count;
        }
    }
    return best;
}

bool GameStats_IsRecordingSuspended() {
    IGameApplication* application = IGameApplication::GetInstance();
    CContent* content = application ? application->GetContent() : nullptr;
    // Without an application or content this is false, so recording counts as allowed.
    return content && (content->IsModified() || content->IsModMode());
}

std::u16string GameStats_Localise(const std::string& tag) {
    QV::StringTable* table = QV::StringTable::GetInstance();
    return table ? table->GetStringFromLocTag(tag.c_str()) : std::u16string();
}

std::u16string GameStats_Decimal(std::int32_t value) {
    const std::string digits = std::to_string(value);
    // Widening char by char is enough because to_string yields only ASCII digits and a minus sign:
    // -12 becomes u"-12".
    return std::u16string(digits.begin(), digits.end());
}

std::u16string GameStats_Fill(std::u16string text, const std::u16string& value) {
    // Every "%0" of the text, however many.
    qv_WString_Replace(text, u"%0", value, INT32_MAX);
    return text;
}

StatMenuLock::StatMenuLock() {
    CGameUI* ui = GameUI_Get();
    QV::CLua* lua = ui ? ui->GetLuaContext() : nullptr;
    // Leaves before either member is set, so a non-null state from GetState means that the lock is
    // held.
    if (!lua || !lua->GetLuaLock()) return;
    // The lock is taken before the state is fetched, and the member releases it when the object is
    // destroyed.
    m_lock = std::unique_lock<QV::CLuaLock>(*lua->GetLuaLock());
    m_state = lua->GetLuaState();
}
