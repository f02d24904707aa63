/*
 * Turns stored numbers and names into localised text. The duration formatters split a value into
 * parts and join them through AppendPart, while the ticker makers read the profile, format the
 * value and put it into the statistic's ticker template with GameStats_Fill. The row makers call
 * the same formatters with true for the short or upper case forms; the tickers pass false.
 */
#include "game/profile/StatTexts.h"

#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/profile/GameStatsProfile.h"
#include "game/profile/IProgressionHost.h"

namespace {

// "preferred_speed_unit" 1 shows distances in miles.
constexpr std::int32_t kQvSpeedUnitMiles = 1;
constexpr float kQvMilesPerKilometre = 0.6213712f;

constexpr const char* kQvCarsUnlockedStat = "cars_unlocked_only";

// One part of a duration: its tag is appended with "%0" replaced by the number, preceded by ", " when
// something was written before.
void AppendPart(std::u16string& text, bool& written, const char* tag, const char* shortTag, bool shortForm,
                std::int32_t value) {
    std::u16string number = GameStats_Decimal(value);
    // The separator is joined to the number, not to the text, so it appears where the tag has its
    // "%0"; a tag with words before "%0" would show the comma after them.
    if (written) number = u", " + number;
    text += GameStats_Fill(GameStats_Localise(shortForm ? shortTag : tag), number);
    written = true;
}

// Copies one byte to one char16_t without decoding, so it suits ASCII names only.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

std::u16string FormatTimeDHM(std::int32_t seconds, bool shortForm) {
    std::u16string text;
    bool written = false;
    // 93784 seconds give 1 day with 7384 left, then 2 hours with 184 left, then 3 minutes; the
    // last 4 seconds are dropped.
    if (const std::int32_t days = seconds / 86400; days != 0) {
        AppendPart(text, written, "TIME_DAYS", "TIME_DAYS_SHORT", shortForm, days);
        seconds %= 86400;
    }
    if (const std::int32_t hours = seconds / 3600; hours != 0) {
        AppendPart(text, written, "TIME_HOURS", "TIME_HOURS_SHORT", shortForm, hours);
        seconds %= 3600;
    }
    const std::int32_t minutes = seconds / 60;
    // 86400 gives the days part alone, while 59 gives 0 minutes, so the result always has at least
    // one part.
    if (text.empty() || minutes != 0) AppendPart(text, written, "TIME_MINUTES", "TIME_MINUTES_SHORT", shortForm, minutes);
    return text;
}

std::u16string FormatTimeHMS(std::int32_t seconds, bool shortForm) {
    std::u16string text;
    bool written = false;
    if (const std::int32_t hours = seconds / 3600; hours != 0)
        AppendPart(text, written, "TIME_HOURS", "TIME_HOURS_SHORT", shortForm, hours);
    // The operators run left to right: 3725 % 3600 is 125, and 125 / 60 is 2 minutes. With the
    // hour before and the 5 seconds after, all three parts are written.
    if (const std::int32_t minutes = seconds % 3600 / 60; minutes != 0)
        AppendPart(text, written, "TIME_MINUTES", "TIME_MINUTES_SHORT", shortForm, minutes);
    const std::int32_t rest = seconds % 60;
    if (text.empty() || rest != 0) AppendPart(text, written, "TIME_SECONDS", "TIME_SECONDS_SHORT", shortForm, rest);
    return text;
}

std::u16string FormatDistance(std::int32_t kilometres, bool upper) {
    std::int32_t value = kilometres;
    const char* tag = upper ? "DISTANCE_KM_UCASE" : "DISTANCE_KM";
    if (GameSetup_ReadS32(SettingKeys::preferred_speed_unit()) == kQvSpeedUnitMiles) {
        // The cast cuts the fraction off: 10 km is 6.21 miles and shows as 6, and 1 km shows as 0.
        value = static_cast<std::int32_t>(static_cast<float>(kilometres) * kQvMilesPerKilometre);
        tag = upper ? "DISTANCE_MILES_UCASE" : "DISTANCE_MILES";
    }
    return GameStats_Fill(GameStats_Localise(tag), GameStats_Decimal(value));
}

std::u16string VehicleDisplayName(const std::string& carName) {
    return GameStats_Localise("FE_VEHICLE_" + carName + "_UCASE");
}

std::u16string GameModeDisplayName(const std::string& gameType) {
    return GameStats_Localise("fe_game_type_" + gameType + "_ucase");
}

std::u16string DifficultyDisplayName(const std::string& tag) { return GameStats_Localise(tag); }

std::u16string PowerupDisplayName(const std::string& tag) {
    // The length is checked first because size() - 1 would wrap around on an empty tag.
    return GameStats_Localise(tag.empty() ? tag : tag.substr(0, tag.size() - 1));
}

std::u16string RouteDisplayName(const std::string& route) {
    const std::size_t first = route.find('$');
    const std::size_t second = first == std::string::npos ? std::string::npos : route.find('$', first + 1);
    if (second != std::string::npos) {
        std::u16string text;
        IProgressionHost* host = PlayerProfile_GetProgressionHost();
        // For "docks$2$sprint" the marks are at 5 and 7, which gives "docks", "2" and "sprint". A
        // further "$" stays in the race part.
        if (host && host->GetRaceDisplayText(route.substr(0, first), route.substr(first + 1, second - first - 1),
                                             route.substr(second + 1), &text))
            return text;
    }
    // A missing progression host ends here too, as does a host that returns false.
    return u"NO_TEXT";
}

std::string CarsUnlockedProgress() {
    IProgressionHost* host = PlayerProfile_GetProgressionHost();
    // Without a host the total reads 0, so 12 unlocked cars show as "12/0".
    return std::to_string(GameStats_ReadStat(kQvCarsUnlockedStat)) + "/" + std::to_string(host ? host->CountCars() : 0);
}

std::int32_t GameStats_SumStatList(const std::string& name) {
    std::int32_t total = 0;
    for (const StatListEntry& entry : GameStats_ReadStatList(name)) total += entry.count;
    return total;
}

std::u16string CountTicker(StatObject& stat) {
    return GameStats_Fill(stat.tickerTemplate, GameStats_Decimal(GameStats_ReadStat(stat.key)));
}

std::u16string PlayTimeTicker(StatObject& stat) {
    return GameStats_Fill(stat.tickerTemplate, FormatTimeDHM(GameStats_ReadStat(stat.key), false));
}

std::u16string FoxTimeTicker(StatObject& stat) {
    return GameStats_Fill(stat.tickerTemplate, FormatTimeHMS(GameStats_ReadStat(stat.key), false));
}

std::u16string DistanceTicker(StatObject& stat) {
    return GameStats_Fill(stat.tickerTemplate, FormatDistance(GameStats_ReadStat(stat.key), false));
}

std::u16string PurchaseTotalTicker(StatObject& stat) {
    // Reads a list under the name, where the tickers above read a single value under the key.
    return GameStats_Fill(stat.tickerTemplate, GameStats_Decimal(GameStats_SumStatList(stat.name)));
}

StatTickerMaker FavouriteTicker(StatNameConverter converter) {
    return [converter = std::move(converter)](StatObject& stat) {
        const StatMenuLock lock;
        const std::vector<StatListEntry> entries = GameStats_ReadStatList(stat.name);
        const StatListEntry* best = GameStats_PickFavourite(entries);
        // This text is returned as it is, without the ticker template. The lambda's return type is
        // deduced, so both returns must have the same type.
        if (!best) return GameStats_Localise("FE_STATS_FAVOURITE_UNKNOWN");
        // Without a converter the stored name itself goes into the sentence.
        return GameStats_Fill(stat.tickerTemplate, converter ? converter(best->name) : Widen(best->name));
    };
}
