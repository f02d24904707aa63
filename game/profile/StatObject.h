// StatObject: one player statistic of the statistics table: under which name its value lives in the
// profile's "stats" and is known to the platform, the key its texts and the value makers read, whether a
// recorded amount adds up or only a new best counts, its group on the statistics screen, and the two
// functions that turn the stored value into a ticker sentence and into a row of the front end's list.
//
// The texts are resolved once, when the record is made, in the language then active: displayName is
// "FE_STAT_<KEY>", tickerTemplate "FE_STAT_<KEY>_TICKER" when that tag exists (else empty). Making a
// record also registers the statistic with the platform's statistics service, when there is one.
//
// Threads: the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace QV {
class CLuaTable;
}

struct StatObject;

// Appends the statistic's row to a Lua list table (StatRows.h).
using StatRowMaker = std::function<void(QV::CLuaTable& list, StatObject& stat)>;
// The statistic's ticker sentence (StatTexts.h).
using StatTickerMaker = std::function<std::u16string(StatObject& stat)>;
// A stored favourite name to its display name (StatTexts.h).
using StatNameConverter = std::function<std::u16string(const std::string& name)>;

// The groups of the statistics screen; the last holds counters kept for the achievements only.
enum StatGroup : std::int32_t {
    kStatGroupGeneral = 0,
    kStatGroupPeds = 1,
    kStatGroupGameModes = 2,
    kStatGroupPowerups = 3,
    kStatGroupCareer = 4,
    kStatGroupMultiplayer = 5,
    kStatGroupAchievementCounters = 6,
};

// Text modes of a record: build both texts, or none.
inline constexpr std::int32_t kStatTextsBuilt = 0;
inline constexpr std::int32_t kStatNoTexts = 2;

struct StatObject {
    StatObject() = default;
    StatObject(std::int32_t textMode, bool cumulative, const std::string& key, std::int32_t id, std::int32_t group,
               std::string name, StatRowMaker rowMaker, StatTickerMaker tickerMaker);

    std::string name;               // the profile key under "stats", and the platform's name
    std::string key;                // the texts' tags, SetStatText's match and the value makers' profile key
    std::u16string displayName;     // "FE_STAT_<KEY>" localised; empty without texts
    std::u16string tickerTemplate;  // "FE_STAT_<KEY>_TICKER" when it exists; holds "%0"
    StatRowMaker rowMaker;          // may be empty
    StatTickerMaker tickerMaker;    // may be empty
    bool cumulative = false;        // true: amounts add up; false: a strictly larger amount replaces
    std::int32_t group = kStatGroupGeneral;
    std::int32_t id = -1;
};
