// StatTexts: the text side of the statistics: value formatters for durations and distances, the converters
// that turn a stored favourite name into its display name, and the ticker makers of the statistics table
// (one sentence per statistic for the in-game ticker: the statistic's ticker template with every "%0"
// replaced by its value text).
//
// Every text comes from localisation tags. The makers read the local profile: the value under the
// statistic's key, or a favourite list under its name.
//
// Threads: the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "game/profile/StatObject.h"

// Days, hours and minutes ("TIME_DAYS", "TIME_HOURS", "TIME_MINUTES", or their "_SHORT" forms); the parts
// after the first carry ", " before their number, and the remaining seconds are dropped. The minutes are
// written when they are not 0, or when nothing was written before.
std::u16string FormatTimeDHM(std::int32_t seconds, bool shortForm);
// Hours, minutes and seconds, the same way; the seconds are written when not 0 or when nothing else was.
std::u16string FormatTimeHMS(std::int32_t seconds, bool shortForm);
// The stored kilometres as "DISTANCE_KM" or, with "preferred_speed_unit" 1, as whole miles
// ("DISTANCE_MILES"); upper picks the "_UCASE" tags.
std::u16string FormatDistance(std::int32_t kilometres, bool upper);

// "FE_VEHICLE_<car>_UCASE".
std::u16string VehicleDisplayName(const std::string& carName);
// "fe_game_type_<name>_ucase".
std::u16string GameModeDisplayName(const std::string& gameType);
// The stored tag itself.
std::u16string DifficultyDisplayName(const std::string& tag);
// The stored tag without its last character.
std::u16string PowerupDisplayName(const std::string& tag);
// A route is environment "$" level "$" race: the race configuration's display text of that race, else the
// literal "NO_TEXT" (fewer than two "$", or no such race).
std::u16string RouteDisplayName(const std::string& route);
// "<cars_unlocked_only>/<cars of the car showroom>".
std::string CarsUnlockedProgress();

// Ticker makers.
std::u16string CountTicker(StatObject& stat);
std::u16string PlayTimeTicker(StatObject& stat);
std::u16string FoxTimeTicker(StatObject& stat);
std::u16string DistanceTicker(StatObject& stat);
// The sum of the counts of the favourite list under the statistic's name.
std::u16string PurchaseTotalTicker(StatObject& stat);
// The converted name of the favourite with the highest count (the first of equal counts), or
// "FE_STATS_FAVOURITE_UNKNOWN" when the list has none.
StatTickerMaker FavouriteTicker(StatNameConverter converter);

// The sum of the counts of the favourite list stats.<name>.
std::int32_t GameStats_SumStatList(const std::string& name);
