/*
 * Turns stored statistics into rows of a Lua list. A maker reads a value or a favourite list from
 * the profile, formats it and passes it to one of three small helpers, which differ only in the
 * Lua type they write and share AppendRow for the rest. GameStats_RowValue goes the other way: it
 * runs a maker on a scratch list and reads the value back.
 */
#include "game/profile/StatRows.h"

#include <lua.hpp>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/system/diag/qv_Log.h"
#include "game/profile/GameStatsProfile.h"
#include "game/profile/StatTexts.h"

namespace {

// Appends {text, value, stat_group} at the list's next index; set writes the value.
template <class SetValue>
void AppendRow(QV::CLuaTable& list, const StatObject& stat, SetValue set) {
    QV::CLuaStack stack(list.GetState());
    QV::CLuaTable row(stack);
    row["text"] = stat.displayName.c_str();
    // The iterator stands for the row's "value" slot, so an assignment made through it by the
    // callback lands in the table; the callbacks take it by reference for that.
    QV::CLuaTableIterator value = row["value"];
    set(value);
    row["stat_group"] = static_cast<qvS32>(stat.group);
    list[list.Count() + 1] = row;
}

void AppendText(QV::CLuaTable& list, const StatObject& stat, const std::string& text) {
    AppendRow(list, stat, [&](QV::CLuaTableIterator& value) { value = text.c_str(); });
}

void AppendWide(QV::CLuaTable& list, const StatObject& stat, const std::u16string& text) {
    AppendRow(list, stat, [&](QV::CLuaTableIterator& value) { value = text.c_str(); });
}

void AppendNumber(QV::CLuaTable& list, const StatObject& stat, std::int32_t number) {
    AppendRow(list, stat, [&](QV::CLuaTableIterator& value) { value = static_cast<qvS32>(number); });
}

}  // namespace

void CountRow(QV::CLuaTable& list, StatObject& stat) {
    const StatMenuLock lock;
    AppendText(list, stat, std::to_string(GameStats_ReadStat(stat.key)));
}

void PlayTimeRow(QV::CLuaTable& list, StatObject& stat) {
    const StatMenuLock lock;
    AppendWide(list, stat, FormatTimeDHM(GameStats_ReadStat(stat.key), true));
}

void FoxTimeRow(QV::CLuaTable& list, StatObject& stat) {
    const StatMenuLock lock;
    AppendWide(list, stat, FormatTimeHMS(GameStats_ReadStat(stat.key), true));
}

void DistanceRow(QV::CLuaTable& list, StatObject& stat) {
    const StatMenuLock lock;
    AppendWide(list, stat, FormatDistance(GameStats_ReadStat(stat.key), true));
}

void PurchaseTotalRow(QV::CLuaTable& list, StatObject& stat) {
    const StatMenuLock lock;
    AppendNumber(list, stat, GameStats_SumStatList(stat.name));
}

void DistinctEntriesRow(QV::CLuaTable& list, StatObject& stat) {
    const StatMenuLock lock;
    const std::size_t count = GameStats_ReadStatList(stat.key).size();
    // The list stays untouched when there are no entries, which GameStats_RowValue then reads as
    // 0.
    if (count > 0) AppendNumber(list, stat, static_cast<std::int32_t>(count));
}

StatRowMaker FavouriteRow(StatNameConverter converter) {
    return [converter = std::move(converter)](QV::CLuaTable& list, StatObject& stat) {
        const StatMenuLock lock;
        // The named local keeps the entries alive for as long as best is used.
        const std::vector<StatListEntry> entries = GameStats_ReadStatList(stat.name);
        const StatListEntry* best = GameStats_PickFavourite(entries);
        if (best && converter) {
            AppendWide(list, stat, converter(best->name));
        } else {
            // Also reached when there is a favourite but no converter; FavouriteTicker shows the
            // stored name in that case.
            AppendWide(list, stat, GameStats_Localise("UI_FE_UNKNOWN_UCASE"));
        }
    };
}

StatRowMaker ProgressRow(std::function<std::string()> producer) {
    return [producer = std::move(producer)](QV::CLuaTable& list, StatObject& stat) {
        const StatMenuLock lock;
        // Calling an empty std::function would throw, so a missing producer gives a row with an
        // empty text.
        const std::string text = producer ? producer() : std::string();
        AppendText(list, stat, text);
    };
}

std::int32_t GameStats_RowValue(StatObject& stat) {
    // The makers take this lock again while it is held here, so StatMenuLock must allow nesting on
    // one thread.
    const StatMenuLock lock;
    if (!lock.GetState()) return 0;
    if (!stat.rowMaker) {
        // Calling an empty maker would throw through the Lua frames above us.
        qv_Log("GameStats: statistic %d has no row maker; its value reads 0", stat.id);
        return 0;
    }
    // Declared after the lock, so the stack and the table are destroyed before the lock is
    // released.
    QV::CLuaStack stack(lock.GetState());
    QV::CLuaTable list(stack);
    stat.rowMaker(list, stat);
    if (list.Count() == 0 && list.Length() == 0) return 0;
    QV::CLuaTableIterator first = list.Begin();
    if (first == list.End() || !first.IsTable()) return 0;
    QV::CLuaTable row(first);
    QV::CLuaTableIterator value = row["value"];
    // A value that IsNumber rejects reads 0, the same as a missing row, so the caller can't tell
    // the two apart.
    return value.Exists() && value.IsNumber() ? static_cast<std::int32_t>(value.GetS32()) : 0;
}
