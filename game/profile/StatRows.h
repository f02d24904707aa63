// StatRows: the row makers of the statistics table. A row maker appends one row describing its statistic
// to a Lua list table, at index n + 1 where n is the number of entries the list holds already; a row is a
// new table {text = displayName (wide), value = the value in display form, stat_group = group}. The front
// end's statistics screen lists these rows; the challenges and achievements read a row's "value".
//
// Threads: the main thread. Each maker holds the lock of the menus' Lua state while it builds its row, and
// the list must belong to that state (or to one the caller holds).
#pragma once

#include <functional>
#include <string>

#include "game/profile/StatObject.h"

namespace QV {
class CLuaTable;
}

// The value under the key, in decimal digits (a string).
void CountRow(QV::CLuaTable& list, StatObject& stat);
// FormatTimeDHM of the value, short (wide).
void PlayTimeRow(QV::CLuaTable& list, StatObject& stat);
// FormatTimeHMS of the value, short (wide).
void FoxTimeRow(QV::CLuaTable& list, StatObject& stat);
// FormatDistance of the value, upper case (wide).
void DistanceRow(QV::CLuaTable& list, StatObject& stat);
// The sum of the counts of the favourite list under the name (a number; 0 for an empty list).
void PurchaseTotalRow(QV::CLuaTable& list, StatObject& stat);
// The number of entries of the favourite list under the key (a number); no row for an empty list.
void DistinctEntriesRow(QV::CLuaTable& list, StatObject& stat);
// The converted name of the favourite with the highest count, or "UI_FE_UNKNOWN_UCASE" (wide).
StatRowMaker FavouriteRow(StatNameConverter converter);
// The producer's text (a string).
StatRowMaker ProgressRow(std::function<std::string()> producer);

// Runs the statistic's row maker on a new table of the menus' Lua state and reads the "value" of the first
// row as an integer; 0 without a UI host, a row maker or a row. The menus' lock is held throughout.
std::int32_t GameStats_RowValue(StatObject& stat);
