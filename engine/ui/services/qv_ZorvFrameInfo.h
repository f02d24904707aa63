// CZorvFrameInfo: the record handed down the menu tree once per pass, and the frame data object it
// carries, which the menu system makes at set-up and deletes at shut-down.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Scratch that parts of the menu tree share within a frame: five lists and a name-to-number table, all
// empty when made. The menu system only makes, passes and deletes it.
struct CZorvFrameData {
    static constexpr int kListCount = 5;
    std::vector<void*> lists[kListCount];
    std::map<std::string, std::int32_t> numbers;
};

struct CZorvFrameInfo {
    std::uint32_t elapsedMs = 0;        // real time between the previous frame and this one
    CZorvFrameData* data = nullptr;
    bool changed = false;               // set by menus that changed during the pass
};
