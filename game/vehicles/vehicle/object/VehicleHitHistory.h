// VehicleHitHistory: the hits of the last 60 mechanics steps: a ring of entries, each the time of its step
// and the ids of what hit the vehicle in it. The race opens the next entry at the start of every step.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct VehicleHitHistory {
    static constexpr int kEntries = 60;
    struct Entry {
        std::int32_t time = 0;
        std::vector<std::int32_t> hits;
    };
    // Moves to the next entry (after the last, the first), stamped with now and emptied.
    void Advance(std::int32_t now) {
        count = count + 1 >= kEntries ? 0 : count + 1;
        time = now;
        entries[count].time = now;
        entries[count].hits.clear();
    }
    std::int32_t count = 0;  // the current entry
    std::int32_t time = 0;   // the current entry's step time (mechanics ms)
    std::array<Entry, kEntries> entries{};
};
