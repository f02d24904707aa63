// CarDataTables: per-car numbers from two spreadsheets outside the vehicles' folders, loaded once at game
// start and read-only afterwards.
//
// "Car_Stats.xml" gives four multipliers per car (one car per row: the name, then numbers in columns 2, 4,
// 6 and 8) that the car structure applies when a car is built. "Car_Tiers.xml" gives lists of integers
// per car, one value per tier (one car per column, the tier numbers down column 1), that the car lot reads.
// Car names are keys in upper case.
//
// The application owns the object; while it lives it is the tables the vehicles find (Current).
//
// Threads: loaded on the loader thread before any vehicle is built; read from any thread afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct qvWorkbook;

inline constexpr const char* kCarStatsFile = "Data_Core\\Content\\Scripts\\Car_Stats.xml";
inline constexpr const char* kCarTiersFile = "Data_Core\\Content\\Scripts\\Car_Tiers.xml";

class CarDataTables {
public:
    using Stats = std::array<float, 4>;
    using TierList = std::vector<std::int32_t>;

    CarDataTables();
    ~CarDataTables();
    CarDataTables(const CarDataTables&) = delete;
    CarDataTables& operator=(const CarDataTables&) = delete;

    // The tables of the application, or null while none lives.
    static CarDataTables* Current();

    // Each file's first worksheet into its map; a missing or unreadable file leaves the map unchanged.
    void LoadCarStats() { LoadCarStats(kCarStatsFile); }
    void LoadCarTiers() { LoadCarTiers(kCarTiersFile); }
    void LoadCarStats(const char* path);
    void LoadCarTiers(const char* path);

    // The car's four multipliers {m0, m1, m2, m3} (the name in any case); false for a car not in the table.
    bool FindCarStats(const std::string& name, Stats* out) const;
    // Zeroes the five outputs; for a car with lists, the list of the index (clamped to the last) gives its
    // first five values (as many as it has). Whether a list was found.
    bool GetCarTierColumn(const std::string& name, int list, std::int32_t out[5]) const;
    // The value of the car's list (the index clamped) at the tier (0 the first); 0 for a car without
    // lists or a tier beyond the list's end.
    std::int32_t GetCarTierValue(const std::string& name, int list, int tier) const;

    const std::map<std::string, Stats>& GetStats() const { return m_stats; }
    const std::map<std::string, std::vector<TierList>>& GetTiers() const { return m_tiers; }

    // The key of a car name: at most 255 characters, each through toupper.
    static std::string Key(const std::string& name);

private:
    void ReadStats(qvWorkbook* workbook);
    void ReadTiers(qvWorkbook* workbook);
    const std::vector<TierList>* FindLists(const std::string& name) const;

    std::map<std::string, Stats> m_stats;
    std::map<std::string, std::vector<TierList>> m_tiers;
};
