// The font system's process-wide record: the 32 font slots, the name and alias registries, the
// colour-set table, the default font and the fonts' thread. qv_Font_InitSystem fills it and
// qv_Font_ShutdownSystem resets it. It carries no lock: every font call comes from the fonts' thread,
// which qv_Font_State asserts.
#pragma once

#include <array>
#include <map>
#include <string>
#include <thread>

#include "engine/graphics/data/font/qv_Font.h"

struct qvFontSystem {
    bool initialised = false;
    std::thread::id owner;
    std::array<qvFont*, kQvFontSlotCount> slots{};
    std::map<std::string, qvFont*> names;    // upper-cased base name -> font
    std::map<std::string, qvFont*> aliases;  // upper-cased alias -> font
    std::array<qvFontColourSet, kQvFontColourSetCount> colourSets{};
    qvFont defaultFont;
};

// The record, after checking (under the engine assert switch) that the caller is the fonts' thread.
qvFontSystem& qv_Font_State();
